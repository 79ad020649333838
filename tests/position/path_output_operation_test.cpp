// Whole operations through the output: a raster of passes projected over a
// plate with a boss and a pocket, written with placeholder links and cut
// transitions as a strategy writes them, finished by PathOutputAddLeadMoves
// and PathOutputOperation for every lead kind, with projected links on and
// off. Every move the output put between passes is judged against the
// brute-force tool height under it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/ProjContext.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_writer.h"
#include "tests/support/drop_reference.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_fixtures.h"

namespace {

struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;

constexpr double kTol = 0.01;            // inside and outside
constexpr double kMargin = 4 * kTol;     // 2 x (inside + outside)
constexpr double kClearance = 12.0;
constexpr double kSample = 0.05;

double Ground(double x, double y) {
  if (x >= 0 && x <= 10 && y >= 0 && y <= 10) return 5.0;       // boss
  if (x >= -21 && x <= -9 && y >= -15 && y <= 6) return -4.0;   // pocket
  return 0.0;
}

// A height field over [-30, 30]^2 with a step of 3: the boss and the
// pocket get walls one step wide.
meshtest::GeomPtr PlateWithBossAndPocket() {
  const int n = 20;
  const double step = 60.0 / n;
  meshtest::MeshPtr m = meshtest::NewMesh(4 * n * n);
  auto P = [&](int i, int j) {
    const double x = -30 + i * step, y = -30 + j * step;
    return Vec3_t{x, y, Ground(x, y)};
  };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      meshtest::AddTri(m.get(), P(i, j), P(i + 1, j), P(i + 1, j + 1));
      meshtest::AddTri(m.get(), P(i, j), P(i + 1, j + 1), P(i, j + 1));
    }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

struct Raster {
  ClsDocPtr doc;
  std::vector<Vec3_t> passPoints;
};

// Passes along X at y = -24, -18, ..., 24; between passes 2k and 2k + 1 a
// CUT_TRANSITION straight across at the pass end, between the others a
// placeholder link (RETRACT up, TRANSFER across, ENGAGE down) from one side
// of the part to the other, over the boss or the pocket.
Raster WriteRaster(ProjSetup_t* setup) {
  Raster out;
  out.doc = NewDoc();
  ClsDocument_t* doc = out.doc.get();
  EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  Array_t* positions = nullptr;
  EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 500, 500, &positions), ERR_OK);
  ProjContext_t* ctx = nullptr;
  EXPECT_EQ(ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &ctx), ERR_OK);
  int pass = 0;
  for (double y = -24; y <= 24.5; y += 6, ++pass) {
    const bool forward = pass % 4 == 0 || pass % 4 == 3;
    Vec3_t a{forward ? -25.0 : 25.0, y, 0}, b{forward ? 25.0 : -25.0, y, 0};
    EXPECT_EQ(ArrayClear(positions), ERR_OK);
    EXPECT_EQ(ProjContextSetSegment(&a, &b, ctx), ERR_OK);
    EXPECT_EQ(ProjContextProject(ctx), ERR_OK);
    std::vector<Vec3_t> pts;
    for (int i = 0; i < positions->count; ++i) {
      const auto* r = static_cast<const TposResult_t*>(ArrayAt(positions, i));
      if (TposIsValid(r)) pts.push_back(r->toolPosition);
    }
    if (pass > 0) {
      const Vec3_t last = out.passPoints.back();
      if (pass % 2 == 1) {
        EXPECT_EQ(ClsAddMarker(CLS_MK_CUT_TRANSITION, doc), ERR_OK);
      } else {
        const Vec3_t up{last.x, last.y, last.z + 3}, over{pts.front().x, pts.front().y, last.z + 3};
        EXPECT_EQ(ClsAddMoveKindMarker(CLS_MOVE_RETRACT, doc), ERR_OK);
        EXPECT_EQ(ClsAddGoto(&up, &TOOL_AXIS, doc), ERR_OK);
        EXPECT_EQ(ClsAddMoveKindMarker(CLS_MOVE_TRANSFER, doc), ERR_OK);
        EXPECT_EQ(ClsAddGoto(&over, &TOOL_AXIS, doc), ERR_OK);
        EXPECT_EQ(ClsAddMoveKindMarker(CLS_MOVE_ENGAGE, doc), ERR_OK);
      }
    }
    EXPECT_EQ(ClsAddMarker(CLS_MK_CUT, doc), ERR_OK);
    for (const Vec3_t& p : pts) {
      EXPECT_EQ(ClsAddGoto(&p, &TOOL_AXIS, doc), ERR_OK);
      out.passPoints.push_back(p);
    }
  }
  ProjContextFree(&ctx);
  ArrayFree(positions);
  return out;
}

struct Case {
  const char* name;
  int32_t leadKind;  // engage and retract type
  int32_t transitionKind;
  int32_t projected;
};

MopEngageRetract_t Leads(const Case& c) {
  MopEngageRetract_t er{};
  er.engageType = er.retractType = c.leadKind;
  er.engageLength = er.retractLength = 2;
  er.engageAngle = er.retractAngle = 30;
  er.engageRadius = er.retractRadius = er.retractSideArcRadius = 2;
  er.engageDiagonalLength = er.retractDiagonalLength = 2;
  er.transitionLeadKind = c.transitionKind;
  er.transitionLeadAngle = 45;
  er.transitionLeadLength = 1.5;
  er.transitionLeadRadius = 1.5;
  return er;
}

TEST(PathOutputOperation, RasterLinksNeverRunThroughThePart) {
  meshtest::GeomPtr part = PlateWithBossAndPocket();
  MillSize s;
  s.diameter = 6;
  s.corner = 3;
  MToolPtr judgeTool = MakeMill(s);
  const ref::Profile profile = ref::ProfileOf(*judgeTool);
  ProjSetup_t* raw = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, MakeMill(s).release(), part.get(), &raw),
            ERR_OK);
  SetupPtr setup(raw);
  const Case cases[] = {
      {"plain, lines, projected", 0, 1, 1},    {"plain, arcs, at clearance", 0, 2, 0},
      {"angled, lines, projected", 2, 1, 1},   {"vertical arcs, arcs, projected", 3, 2, 1},
      {"diagonal, lines, at clearance", 4, 1, 0}, {"side arcs, arcs, projected", 5, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raster raster = WriteRaster(setup.get());
    ClsDocument_t* doc = raster.doc.get();
    const MopEngageRetract_t er = Leads(c);
    MopClearance_t cl{};
    cl.projectedLinks = c.projected;
    ASSERT_EQ(PathOutputAddLeadMoves(nullptr, setup.get(), &er, kClearance, doc), ERR_OK);
    ASSERT_EQ(PathOutputOperation(nullptr, setup.get(), &er, &cl, kClearance, doc), ERR_OK);
    auto nearPass = [&](double x, double y) {
      for (const Vec3_t& p : raster.passPoints)
        if (std::hypot(p.x - x, p.y - y) <= kMargin) return true;
      return false;
    };
    auto isPassPoint = [&](const Vec3_t& q) {
      for (const Vec3_t& p : raster.passPoints)
        if (p.x == q.x && p.y == q.y && p.z == q.z) return true;
      return false;
    };
    std::vector<Vec3_t> moves;
    for (CLSToolOp_t* r : Records(doc))
      if (ClsIsLinearType(r->type)) moves.push_back(*ClsMovePoint(r));
    ASSERT_GT(moves.size(), raster.passPoints.size());
    int judged = 0, worst = 0;
    double worstDepth = 0;
    Vec3_t worstAt{};
    for (size_t i = 0; i < moves.size(); ++i) {
      EXPECT_LE(moves[i].z, kClearance + 1e-9) << "move " << i;
      if (i == 0 || (isPassPoint(moves[i - 1]) && isPassPoint(moves[i]))) continue;
      const Vec3_t a = moves[i - 1], b = moves[i];
      const double len = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
      const int n = std::max(1, static_cast<int>(std::ceil(len / kSample)));
      // Under the sanitizers every stride-th sample of each move, and its end.
      const int stride = testsupport::JudgeStride();
      for (int k = 0; k <= n; k = (k < n && k + stride > n) ? n : k + stride) {
        const double t = static_cast<double>(k) / n;
        const Vec3_t p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
        if (nearPass(p.x, p.y)) continue;
        const ref::Drop d = ref::BruteDrop(profile, part.get(), p.x, p.y);
        if (!d.found) continue;
        ++judged;
        if (d.tip - p.z > worstDepth) {
          worstDepth = d.tip - p.z;
          worst = static_cast<int>(i);
          worstAt = p;
        }
      }
    }
    EXPECT_GT(judged, 100);
    EXPECT_LE(worstDepth, kMargin) << "deepest at (" << worstAt.x << ", " << worstAt.y << ", " << worstAt.z
                                   << ") on the move to " << worst << " (" << moves[worst].x << ", " << moves[worst].y
                                   << ", " << moves[worst].z << ")";
  }
}

}  // namespace

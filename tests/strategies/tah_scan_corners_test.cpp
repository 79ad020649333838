// Corner restoration of level contours: the flat tool's waterline in a
// square pocket (the inset square with sharp corners) from a scan, and
// hand-built chamfers in the same pocket that must stay as they are: right
// turns, spikes, slight turns, long chamfers, probes that find no level.
#include "strategies/TAHScanCorners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "buffers/Sbuff.h"
#include "buffers/SbuffScan.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "regions/TAH.h"
#include "strategies/TAHScanContours.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_height_part.h"

namespace {

constexpr double kCornerTol = 0.01;
constexpr double kPocketHalf = 6, kPocketTop = 5, kFlatRadius = 2;
constexpr double kInset = kPocketHalf - kFlatRadius;

struct PocketScene {
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  PocketScene() {
    meshtest::MeshPtr m = meshtest::NewMesh(256);
    levelparts::AddPocketBlock(m.get(), 15, kPocketHalf, kPocketTop);
    EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    geom = meshtest::GeomOf(std::move(m));
    MToolPtr tool = toolpart::Flat(2 * kFlatRadius);
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kCornerTol, kCornerTol, 0.0, tool.release(), geom.get(), &setup),
              ERR_OK);
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &positions), ERR_OK);
    EXPECT_EQ(ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);
  }
  ~PocketScene() {
    ProjContextFree(&context);
    ArrayFree(positions);
    ProjSetupFree(&setup);
  }
  PocketScene(const PocketScene&) = delete;
  PocketScene& operator=(const PocketScene&) = delete;
};

struct LevelsOwner {
  TahLevel_t* list = nullptr;
  ~LevelsOwner() { TahFreeLevels(&list); }
};

TEST(TahScanRestoreCorners, SquarePocketGetsItsSharpCornersBack) {
  PocketScene s;
  const Box_t box{{-12, -12, 0}, {12, 12, 0}};
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  LevelsOwner levels;
  for (double z : {kPocketTop + 1, kPocketTop, 3.0, 1.0, 0.0, -1.0}) BsListAppendTyped(TahLevelCreate(z), &levels.list);
  TahScanFillContext ctx{1, nullptr, 0.0};
  double spacing = 0.0;
  ASSERT_EQ(SbuffScanSpacing(s.setup, 0.5, 1.0, &box, &spacing), ERR_OK);
  ASSERT_EQ(TahScanLevelContours(nullptr, 0.5, 1.0, &box, s.setup, buf, &ctx, levels.list), ERR_OK);
  SbuffFree(&buf);
  const TahLevel_t* level = levels.list;
  do {
    const std::string what = "pocket at z " + std::to_string(level->z);
    const bool inside = level->z >= 0 && level->z < kPocketTop;
    std::vector<levelparts::Curve> curves;
    if (inside) curves.push_back(levelparts::Square(kInset));
    if (level->traces != nullptr) {
      ASSERT_EQ(TahScanRestoreCorners(spacing, s.positions, s.context, level->traces), ERR_OK) << what;
    }
    levelparts::ExpectContoursMatch(level->traces, level->z, curves, inside ? 1 : 0, kCornerTol, spacing, what);
    if (inside && level->traces != nullptr) {
      // Each corner itself is a vertex again, within the tolerance sum.
      for (double cx : {-kInset, kInset})
        for (double cy : {-kInset, kInset}) {
          double best = 1e300;
          const RingNode_t* n = level->traces->trace->nodes;
          do {
            const TraceVertex_t* v = TraceNodeVertex(n);
            best = std::min(best, std::hypot(v->x - cx, v->y - cy));
            n = RingNodeNext(n);
          } while (n != level->traces->trace->nodes);
          EXPECT_LE(best, 2 * kCornerTol) << what << " corner (" << cx << ", " << cy << ")";
        }
    }
    level = TahLevelNext(level);
  } while (level != levels.list);
}

// A closed trace through the points at height z.
Trace_t* Polygon(const std::vector<Vec3_t>& pts, double z) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (size_t k = 0; k <= pts.size(); ++k) {
    TraceVertex_t v{};
    v.x = pts[k % pts.size()].x;
    v.y = pts[k % pts.size()].y;
    v.z = z;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// The inset square, counter-clockwise, each corner cut by a 45-degree
// chamfer whose legs are `leg` long.
std::vector<Vec3_t> ChamferedSquare(double h, double leg) {
  return {{-h + leg, -h, 0}, {h - leg, -h, 0}, {h, -h + leg, 0}, {h, h - leg, 0},
          {h - leg, h, 0},   {-h + leg, h, 0}, {-h, h - leg, 0}, {-h, -h + leg, 0}};
}

int RestoredCount(PocketScene& s, const std::vector<Vec3_t>& pts, double z, double cell) {
  TraceListNode_t* list = nullptr;
  EXPECT_EQ(TraceListAppend(Polygon(pts, z), &list), ERR_OK);
  const int before = RingCount(list->trace);
  EXPECT_EQ(TahScanRestoreCorners(cell, s.positions, s.context, list), ERR_OK);
  const int added = RingCount(list->trace) - before;
  TraceFreeList(&list);
  return added;
}

TEST(TahScanRestoreCorners, OnlyChamfersOfRealCornersTurningLeft) {
  PocketScene s;
  const double cell = 0.2;
  struct Row {
    const char* name;
    std::vector<Vec3_t> pts;
    double z;
    int added;
  };
  std::vector<Vec3_t> cw = ChamferedSquare(kInset, 0.15);
  std::reverse(cw.begin(), cw.end());
  // Starting on a chamfer, its joint doubled a hair apart (as a traced
  // contour closed after its placement ends): the near copy gives no
  // direction, and the chamfer at the joint is a corner like the others.
  std::vector<Vec3_t> doubled = ChamferedSquare(kInset, 0.15);
  std::rotate(doubled.begin(), doubled.begin() + 7, doubled.end());
  doubled.push_back({doubled[0].x + 1e-7, doubled[0].y, 0});
  const std::vector<Row> rows = {
      {"chamfers of the inset square", ChamferedSquare(kInset, 0.15), 2.0, 4},
      {"the same turning right", cw, 2.0, 0},
      {"the joint on a chamfer, doubled", doubled, 2.0, 4},
      {"chamfers longer than 2 sqrt(2) cells", ChamferedSquare(kInset, 0.6), 2.0, 0},
      {"no level crossed beyond the chamfers", ChamferedSquare(kInset, 0.15), kPocketTop + 1, 0},
      // An edge turning by 2 degrees at a short segment, on the floor.
      {"a turn below 5 degrees",
       {{-3, -3, 0}, {0, -3, 0}, {0.2, -3 + 0.2 * std::tan(M_PI / 90), 0}, {3, -3 + 3 * std::tan(M_PI / 90), 0}, {0, 3, 0}},
       2.0, 0},
      // A spike: incoming and outgoing 150 degrees apart.
      {"a spike over 120 degrees",
       {{kInset - 3, -kInset, 0}, {kInset - 0.1, -kInset, 0},
        {kInset - 0.1 - 0.15 * std::cos(M_PI * 5 / 6) + 0.05, -kInset + 0.05, 0},
        {kInset - 0.1 + 3 * std::cos(M_PI * 5 / 6), -kInset + 3 * std::sin(M_PI * 5 / 6), 0}},
       2.0, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(RestoredCount(s, r.pts, r.z, cell), r.added) << r.name;
}

TEST(TahScanRestoreCorners, MissingTracesOrContextAreBadArguments) {
  PocketScene s;
  EXPECT_EQ(TahScanRestoreCorners(0.2, s.positions, s.context, nullptr), ERR_BAD_ARG);
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(Polygon(ChamferedSquare(kInset, 0.15), 2.0), &list), ERR_OK);
  EXPECT_EQ(TahScanRestoreCorners(0.2, s.positions, nullptr, list), ERR_BAD_ARG);
  TraceFreeList(&list);
}

// One vertex, repeated vertices and arcs are examined without harm.
TEST(TahScanRestoreCorners, DegenerateTracesAreLeftAlone) {
  PocketScene s;
  TraceListNode_t* list = nullptr;
  Trace_t* one = nullptr;
  ASSERT_EQ(TraceCreate(&one), ERR_OK);
  TraceVertex_t v{};
  v.x = 1;
  ASSERT_EQ(TraceAddVertex(one, &v), ERR_OK);
  ASSERT_EQ(TraceListAppend(one, &list), ERR_OK);
  Trace_t* same = nullptr;
  ASSERT_EQ(TraceCreate(&same), ERR_OK);
  for (int k = 0; k < 4; ++k) ASSERT_EQ(TraceAddVertex(same, &v), ERR_OK);
  ASSERT_EQ(TraceListAppend(same, &list), ERR_OK);
  Trace_t* arc = Polygon({{-1, 0, 0}, {0, 1, 0}, {1, 0, 0}}, 2.0);
  TraceNodeVertex(RingNodeNext(arc->nodes))->flags |= TRACE_VF_ARC;
  ASSERT_EQ(TraceListAppend(arc, &list), ERR_OK);
  EXPECT_EQ(TahScanRestoreCorners(0.2, s.positions, s.context, list), ERR_OK);
  EXPECT_EQ(RingCount(list->trace), 1);
  EXPECT_EQ(RingCount(TraceListNext(list)->trace), 4);
  TraceFreeList(&list);
}

}  // namespace

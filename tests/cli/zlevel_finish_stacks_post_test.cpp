// Z-level finishing contours of a hemisphere and of a stepped boss (the
// ball's analytic waterlines at ten levels) stacked across levels, linked
// down the wall and written with arc leads, then posted with the LinuxCNC
// example definition and run through LinuxCNC's interpreter. Judged knowing
// nothing of the kernel's positioning: the analytic waterlines, the
// brute-force drop of the positioning tests, and the distance from the
// ball's centre to the part's triangles measured here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "regions/TAH.h"
#include "strategies/TAHScanNest.h"
#include "strategies/TAHScanOutput.h"
#include "strategies/TAHScanStacks.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_writer.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/surface_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kTol = 0.01;
constexpr double kBall = 3.0;
constexpr double kLeadRadius = 1.5;
constexpr double kClearance = 40.0;
// The example definition writes four decimals.
constexpr double kUnit = 1e-4;

struct FinishPart {
  const char* name;
  std::vector<levelparts::RZ> profile;  // revolved about the Z axis, on a plate
  std::vector<double> levels;
  std::function<double(double)> waterline;  // the ball's waterline radius at a tip height
};

std::vector<FinishPart> Parts() {
  const double rs = 20.0;
  FinishPart hemi{"hemisphere", levelparts::HemisphereProfile(rs, 48), {}, [rs](double z) {
                    return std::sqrt((rs + kBall) * (rs + kBall) - (z + kBall) * (z + kBall));
                  }};
  for (int i = 0; i < 10; ++i) hemi.levels.push_back(16.0 - 1.7 * i);
  // Drafted walls (0.02 a millimetre, as cast) of radius 15 up to 6 and 8
  // up to 12: a wall, a shoulder the ball rolls over, a second wall. The
  // ball's centre stands off a wall along its normal.
  const double k = 0.02, s = std::sqrt(1 + k * k);
  FinishPart boss{"stepped boss", {{15 + 6 * k, 0}, {15, 6}, {8 + 6 * k, 6}, {8, 12}, {0, 12}},
                  {8.6, 7.9, 7.2, 6.5, 5.0, 4.0, 2.6, 1.9, 1.2, 0.5}, [k, s](double z) {
                    const double zc = z + kBall, contact = zc - kBall * k / s;
                    if (z >= 6.0) return 8 + 12 * k - k * contact + kBall / s;
                    if (contact <= 6.0) return 15 + 6 * k - k * contact + kBall / s;
                    return 15.0 + std::sqrt(kBall * kBall - (zc - 6.0) * (zc - 6.0));
                  }};
  return {hemi, boss};
}

meshtest::GeomPtr PartMesh(const FinishPart& p) {
  meshtest::MeshPtr m = meshtest::NewMesh(8192);
  levelparts::AddRevolution(m.get(), p.profile, 180, 0, 0);
  levelparts::AddPlate(m.get(), -40, 40);
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// The triangles of the part in an XY grid, and the distance from a point to
// the nearest one within reach (closest point on a triangle, by regions).
class MeshDistance {
 public:
  MeshDistance(const Geom_t* geom, double reach) {
    ref::ForEachMesh(geom, [&](Mesh_t* mesh) {
      for (int32_t i = 0; i < mesh->triangleCount; ++i) {
        MeshVertex_t* v[3];
        if (MeshTriangleVertices(&mesh->triangles[i], v) != ERR_OK) continue;
        tris_.push_back({MeshVertexPoint(v[0]), MeshVertexPoint(v[1]), MeshVertexPoint(v[2])});
        const auto& t = tris_.back();
        const Vec3_t c{(t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3, (t[0].z + t[1].z + t[2].z) / 3};
        double r = 0;
        for (const Vec3_t& q : t) r = std::max(r, std::sqrt(Dot(Sub(q, c), Sub(q, c))));
        spheres_.push_back({c, r});
      }
    });
    cells_.assign(kCells * kCells, {});
    for (size_t t = 0; t < tris_.size(); ++t) {
      double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
      for (const Vec3_t& p : tris_[t]) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
      }
      for (int i = Cell(x0 - reach); i <= Cell(x1 + reach); ++i)
        for (int j = Cell(y0 - reach); j <= Cell(y1 + reach); ++j) cells_[i * kCells + j].push_back(t);
    }
  }
  // The distance to the nearest triangle, or a bound above `within` when
  // none lies within it (triangles beyond it by their bounding spheres are
  // not measured).
  double Distance(const Vec3_t& p, double within) const {
    double best = DBL_MAX;
    for (size_t t : cells_[Cell(p.x) * kCells + Cell(p.y)]) {
      const Vec3_t d = Sub(p, spheres_[t].first);
      const double far = within + spheres_[t].second;
      if (Dot(d, d) > far * far) continue;
      best = std::min(best, PointTriangle(p, tris_[t]));
    }
    return best;
  }

 private:
  static constexpr int kCells = 100;
  static constexpr double kLo = -45, kHi = 45;
  int Cell(double v) const {
    return std::clamp(static_cast<int>((v - kLo) / (kHi - kLo) * kCells), 0, kCells - 1);
  }
  static Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  static double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static double PointTriangle(const Vec3_t& p, const std::array<Vec3_t, 3>& t) {
    const Vec3_t &a = t[0], &b = t[1], &c = t[2];
    const Vec3_t ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
    auto dist = [&](const Vec3_t& q) { return std::sqrt(Dot(Sub(p, q), Sub(p, q))); };
    auto at = [&](double v, double w) {
      return Vec3_t{a.x + v * ab.x + w * ac.x, a.y + v * ab.y + w * ac.y, a.z + v * ab.z + w * ac.z};
    };
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return dist(a);
    const Vec3_t bp = Sub(p, b);
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return dist(b);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return dist(at(d1 / (d1 - d3), 0));
    const Vec3_t cp = Sub(p, c);
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return dist(c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return dist(at(0, d2 / (d2 - d6)));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
      const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
      return dist(Vec3_t{b.x + w * (c.x - b.x), b.y + w * (c.y - b.y), b.z + w * (c.z - b.z)});
    }
    const double denom = 1.0 / (va + vb + vc);
    return dist(at(vb * denom, vc * denom));
  }
  std::vector<std::array<Vec3_t, 3>> tris_;
  std::vector<std::vector<size_t>> cells_;
  std::vector<std::pair<Vec3_t, double>> spheres_;
};

// The ball's waterline at each level as a closed polygon of chords much
// finer than the tolerance, its start turned from level to level.
TahLevel_t* WaterlineLevels(const FinishPart& p) {
  TahLevel_t* levels = nullptr;
  for (size_t i = 0; i < p.levels.size(); ++i) {
    const double z = p.levels[i], r = p.waterline(z);
    TahLevel_t* level = TahLevelCreate(z);
    Trace_t* t = nullptr;
    EXPECT_EQ(TraceCreate(&t), ERR_OK);
    const int n = 1200;
    for (int k = 0; k <= n; ++k) {
      const double a = 0.7 * static_cast<double>(i) + 2 * M_PI * (k % n) / n;
      TraceVertex_t v{};
      v.flags = TRACE_VF_KIND1;
      TraceVertexSetPos(&v, Vec3_t{r * std::cos(a), r * std::sin(a), z});
      EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
    }
    EXPECT_EQ(TraceListAppend(t, &level->traces), ERR_OK);
    BsListAppendTyped(level, &levels);
  }
  return levels;
}

class ZLevelFinishStacksPost : public ::testing::TestWithParam<int> {};

TEST_P(ZLevelFinishStacksPost, LinkedLeadInContoursPostedAndJudged) {
  const FinishPart part = Parts()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(part.name);
  const meshtest::GeomPtr geom = PartMesh(part);
  MillSize ball;
  ball.diameter = 2 * kBall;
  ball.corner = kBall;
  ball.total = 80;
  MToolPtr mill = MakeMill(ball);
  ASSERT_NE(mill, nullptr);
  const surfacejudge::SurfaceJudge judge(*mill, geom.get());
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, mill.release(), geom.get(), &setup), ERR_OK);
  Array_t* positions = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TposResult_t), 500, 500, &positions), ERR_OK);
  ProjContext_t* context = nullptr;
  ASSERT_EQ(ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);

  // Stacked, merged, sorted, aligned, linked and written.
  TahLevel_t* levels = WaterlineLevels(part);
  TraceNestNode_t* stacks = nullptr;
  ASSERT_EQ(TahScanNestLevelsAll(levels, &stacks), ERR_OK);
  ASSERT_EQ(TahScanMergeStacks(&stacks), ERR_OK);
  BsListNode_t* head = stacks;
  ASSERT_EQ(BsListSort(TahScanCompareStacksByBox, &head), ERR_OK);
  stacks = static_cast<TraceNestNode_t*>(head);
  ASSERT_EQ(TahScanAlignStackStarts(stacks), ERR_OK);
  ASSERT_EQ(TahScanLinkStacks(0, kTol, positions, context, stacks), ERR_OK);
  ClsOperationFixture op;
  SetPostedJob("PART", "ZFINISH", &op);
  ClsDocument_t* doc = op.doc.get();
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  // The machine at the clearance height, as the drivers leave it before a
  // toolpath.
  const Vec3_t home{0, 0, kClearance};
  ASSERT_EQ(ClsAddMoveKindMarker(CLS_MOVE_TRANSFER, doc), ERR_OK);
  ASSERT_EQ(ClsAddGoto(&home, nullptr, doc), ERR_OK);
  MopEngageRetract_t er{};
  er.engageType = 5;
  er.engageRadius = kLeadRadius;
  er.retractType = 5;
  er.retractRadius = kLeadRadius;
  ASSERT_EQ(TahScanClearVisitMarks(nullptr, stacks), ERR_OK);
  const TraceNestNode_t* previous = nullptr;
  int nodes = 0;
  for (TraceNestNode_t* root = stacks;;) {
    ASSERT_EQ(TahScanOutputStack(kTol, 0, &er, kClearance, context, positions, previous, root, doc), ERR_OK);
    for (TraceNestNode_t* n = root; n != nullptr; n = n->children) {
      previous = n;
      ++nodes;
    }
    root = TraceNestNext(root);
    if (root == stacks) break;
  }
  ASSERT_EQ(TahScanClearVisitMarks(nullptr, stacks), ERR_OK);
  TraceNestFree(&stacks);
  TahFreeLevels(&levels);
  ProjContextFree(&context);
  ArrayFree(positions);
  ProjSetupFree(&setup);
  ASSERT_EQ(nodes, static_cast<int>(part.levels.size()));

  // In the CL document: one ZLEVEL per node; every contour cut on its
  // level's waterline; every step link on the wall, at the larger of the
  // drop and its lower end, a feed move.
  const std::vector<CLSToolOp_t*> records = Records(doc);
  int zlevels = 0, links = 0;
  int32_t marker = 0;
  std::vector<TraceListNode_t*> cutsByLevel(part.levels.size(), nullptr);
  std::vector<Vec3_t> link;
  auto endLink = [&]() {
    if (link.size() >= 2) {
      ++links;
      const double low = std::min(link.front().z, link.back().z);
      EXPECT_LT(std::hypot(link.back().x - link.front().x, link.back().y - link.front().y), 2 * kBall);
      for (size_t i = 1; i + 1 < link.size(); ++i) {
        const ref::Drop d = judge.Drop(link[i].x, link[i].y);
        ASSERT_TRUE(d.found);
        EXPECT_NEAR(link[i].z, std::max(d.tip, low), kTol) << link[i].x << "," << link[i].y;
      }
    }
    link.clear();
  };
  Trace_t* cut = nullptr;
  auto endCut = [&]() {
    if (cut == nullptr) return;
    const double z = TraceFirstVertex(cut)->z;
    size_t li = 0;
    while (li < part.levels.size() && std::fabs(part.levels[li] - z) > 1e-9) ++li;
    if (li == part.levels.size()) {
      ADD_FAILURE() << "a cut at no level: " << z;
      RingDestroy(&cut);
    } else {
      EXPECT_EQ(TraceListAppend(cut, &cutsByLevel[li]), ERR_OK);
      cut = nullptr;
    }
  };
  for (const CLSToolOp_t* r : records) {
    if (r->type == CLS_REC_MARKER) {
      endLink();
      endCut();
      marker = r->marker;
      if (marker == CLS_MK_ZLEVEL) ++zlevels;
      continue;
    }
    EXPECT_NE(r->type, CLS_REC_RAPID);
    if (r->type != CLS_REC_GOTO) continue;
    const Vec3_t p = *ClsMovePoint(r);
    if (marker == CLS_MK_FEEDFACTOR_CUT) link.push_back(p);
    if (marker == CLS_MK_CUT) {
      const double z = p.z;
      EXPECT_NEAR(std::hypot(p.x, p.y), part.waterline(z), kTol) << p.x << "," << p.y << "," << z;
      TraceVertex_t v{};
      TraceVertexSetPos(&v, p);
      if (cut == nullptr) {
        EXPECT_EQ(TraceCreate(&cut), ERR_OK);
      }
      EXPECT_EQ(TraceAddVertex(cut, &v), ERR_OK);
    }
  }
  endLink();
  endCut();
  EXPECT_EQ(zlevels, nodes);
  EXPECT_GT(links, 3);
  for (size_t li = 0; li < part.levels.size(); ++li) {
    const double z = part.levels[li];
    levelparts::ExpectContoursMatch(cutsByLevel[li], z, {levelparts::Circle(0, 0, part.waterline(z))}, 1, kTol,
                                    kTol, part.name + std::string(" level ") + std::to_string(z));
    TraceFreeList(&cutsByLevel[li]);
  }

  // Posted and run.
  testsupport::ScratchDir dir;
  const ToolPtr tool = LoadMillNumberOne(ball, &op, doc);
  ASSERT_NE(tool, nullptr);
  std::string canon;
  ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
  if (canon.empty()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos);
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
  ASSERT_FALSE(moves.empty());
  const MeshDistance mesh(geom.get(), kBall);
  int arcs = 0;
  double nearest = DBL_MAX;
  Vec3_t nearestAt{};
  size_t nearestMove = 0;
  const size_t stride = static_cast<size_t>(testsupport::JudgeStride());
  // The first move starts where the interpreter assumes the machine to be,
  // not at a programmed point.
  for (size_t i = 1; i < moves.size(); ++i) {
    const posting_test::CanonMove& m = moves[i];
    const Vec3_t a{m.start.x, m.start.y, m.start.z}, b{m.end.x, m.end.y, m.end.z};
    const double length = std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
    if (m.arc) {
      ++arcs;
      EXPECT_EQ(m.plane, 0);
      EXPECT_NEAR(std::hypot(m.start.x - m.centre.x, m.start.y - m.centre.y), kLeadRadius, 3 * kUnit);
      EXPECT_NEAR(std::hypot(m.end.x - m.centre.x, m.end.y - m.centre.y), kLeadRadius, 3 * kUnit);
    }
    if (!m.feed) {
      // Rapids stay above the part.
      const int n = std::max(1, static_cast<int>(std::ceil(length / (0.1 * kBall))));
      for (int k = 0; k <= n; ++k) {
        const double s = static_cast<double>(k) / n;
        const Vec3_t p{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)};
        const ref::Drop d = judge.Drop(p.x, p.y);
        if (d.found) {
        EXPECT_GE(p.z, d.tip - kUnit) << "rapid through the part at " << p.x << "," << p.y;
      }
      }
      continue;
    }
    // On a vertical wall the drop jumps at the waterline itself: the end
    // holds its tolerance across the wall, so the lowest drop within the
    // tolerance of it in XY bounds it.
    double lowest = DBL_MAX;
    for (int k = -1; k < 8 && !(lowest <= b.z + kTol + kUnit); ++k) {
      const double a8 = k * M_PI / 4, rr = k < 0 ? 0.0 : kTol;
      const ref::Drop d = judge.Drop(b.x + rr * std::cos(a8), b.y + rr * std::sin(a8));
      if (d.found) lowest = std::min(lowest, d.tip);
    }
    if (lowest < DBL_MAX) {
      EXPECT_GE(b.z, lowest - kTol - kUnit) << b.x << "," << b.y << "," << b.z;
    }
    if (i % stride != 0) continue;
    // The ball's centre along the move (arcs through chord points within a
    // tenth of the output's unit) at a tenth of the tolerance, measured
    // normal to the surface.
    Vec3_t from = a;
    for (const posting_test::CanonPoint& q : posting_test::CanonChordPoints(m, 0.1 * kUnit)) {
      const Vec3_t to{q.x, q.y, q.z};
      const double piece = std::hypot(to.x - from.x, to.y - from.y, to.z - from.z);
      const int n = std::max(1, static_cast<int>(std::ceil(piece / (0.1 * kTol))));
      for (int k = 0; k <= n; ++k) {
        const double s = static_cast<double>(k) / n;
        const Vec3_t c{from.x + s * (to.x - from.x), from.y + s * (to.y - from.y),
                       from.z + s * (to.z - from.z) + kBall};
        const double d = mesh.Distance(c, kBall);
        if (d < nearest) {
          nearest = d;
          nearestAt = c;
          nearestMove = i;
        }
      }
      from = to;
    }
  }
  EXPECT_GE(arcs, 2);
  EXPECT_GE(nearest, kBall - kTol - kUnit) << "gouge at " << nearestAt.x << "," << nearestAt.y << ","
                                           << nearestAt.z - kBall << " in move " << nearestMove << " from " << moves[nearestMove].start.x << ","
                                           << moves[nearestMove].start.y << "," << moves[nearestMove].start.z
                                           << " to " << moves[nearestMove].end.x << "," << moves[nearestMove].end.y
                                           << "," << moves[nearestMove].end.z << (moves[nearestMove].arc ? " arc" : "");
}

INSTANTIATE_TEST_SUITE_P(HemisphereAndSteppedBoss, ZLevelFinishStacksPost, ::testing::Range(0, 2));

}  // namespace

// Parallel lines laid into a region tree over a hemisphere on a plate,
// projected onto the part with a ball by the region-tree projection into a
// step-down record of three levels, written as CL text, posted with the
// LinuxCNC example definition and run through LinuxCNC's interpreter. The
// CL document must hold the three levels in order, each cutting no higher
// than the level before it; the machine must not gouge (feed ends against
// the brute-force drop of the surface judge, feed moves sampled densely
// against the mesh itself with the ball's centre), must leave no more than
// the tolerance where a pass runs on the surface, must lay the passes one
// step apart, and must never traverse through the part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/array.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/Proj.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisRegionTree.h"
#include "tests/support/cls_writer.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/path_output_fixture.h"
#include "tests/support/position_parts.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/surface_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"

namespace {

constexpr double kSphere = 20.0;  // hemisphere radius, centred on the origin
constexpr double kBall = 3.0;     // ball radius
constexpr double kTol = 0.01;     // inside and outside tolerance
constexpr double kThin = 0.1 * kTol;  // the thinning of the projected passes
constexpr double kStep = 1.0;
constexpr double kClearance = 30.0;
// The example definition writes four decimals.
constexpr double kUnit = 1e-4;

using posting_test::CanonMove;
using posting_test::CanonPoint;

// The closest point of triangle abc to p (real-time collision detection's
// region walk), as its distance.
double PointTriangleDistance(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  auto sub = [](const Vec3_t& u, const Vec3_t& v) { return Vec3_t{u.x - v.x, u.y - v.y, u.z - v.z}; };
  auto dot = [](const Vec3_t& u, const Vec3_t& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
  auto along = [](const Vec3_t& o, const Vec3_t& d, double t) { return Vec3_t{o.x + t * d.x, o.y + t * d.y, o.z + t * d.z}; };
  auto dist = [&](const Vec3_t& q) { return std::sqrt(dot(sub(p, q), sub(p, q))); };
  const Vec3_t ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return dist(a);
  const Vec3_t bp = sub(p, b);
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return dist(b);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return dist(along(a, ab, d1 / (d1 - d3)));
  const Vec3_t cp = sub(p, c);
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return dist(c);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return dist(along(a, ac, d2 / (d2 - d6)));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    return dist(along(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  }
  const double denom = 1.0 / (va + vb + vc);
  const double v = vb * denom, w = vc * denom;
  return dist(Vec3_t{a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w});
}

// The distance of the ball's centre over a tip point to the mesh, from the
// triangles the grid files near it, up to the grid's reach (beyond it the
// reach itself): a triangle whose XY box, or whose top, is farther from the
// centre than the nearest found so far is not measured.
double CentreClearance(const surfacejudge::TriangleGrid& grid, const CanonPoint& tip) {
  const Vec3_t centre{tip.x, tip.y, tip.z + kBall};
  const std::vector<surfacejudge::TriangleGrid::Entry>* near = grid.Near(tip.x, tip.y);
  double best = grid.Reach();
  if (near == nullptr) return best;
  for (const auto& e : *near) {
    const double dx = e.x0 > centre.x ? e.x0 - centre.x : (centre.x > e.x1 ? centre.x - e.x1 : 0.0);
    const double dy = e.y0 > centre.y ? e.y0 - centre.y : (centre.y > e.y1 ? centre.y - e.y1 : 0.0);
    if (dx >= best || dy >= best || dx * dx + dy * dy >= best * best || e.top <= centre.z - best) continue;
    MeshVertex_t* v[3];
    if (MeshTriangleVertices(e.triangle, v) != ERR_OK) continue;
    best = std::min(best, PointTriangleDistance(centre, MeshVertexPoint(v[0]), MeshVertexPoint(v[1]),
                                                MeshVertexPoint(v[2])));
  }
  return best;
}

TEST(RegionTreeProjectionPost, ParallelLinesOverAHemisphereInThreeLevels) {
  // The hemisphere on a plate at z 0 over [-30, 30]^2, vertices on the sphere.
  const meshtest::GeomPtr part = parts::HemispherePlate(120, 30.0, kSphere);
  testsupport::ScratchDir dir;
  MillSize dims;
  dims.diameter = 2 * kBall;
  dims.corner = kBall;
  dims.total = 80;
  MToolPtr mill = MakeMill(dims);
  ASSERT_NE(mill, nullptr);
  const surfacejudge::SurfaceJudge judge(*mill, part.get());
  const surfacejudge::TriangleGrid near(part.get(), kBall + kTol);
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, mill.release(), part.get(), &setup), ERR_OK);

  // One region holding one pass group: lines along x at every step, in
  // zigzag, a vertex every 2.
  path_output_test::OwnedNest tree;
  TraceNestNode_t* node = path_output_test::AddNode(&tree.nest, nullptr);
  TraceListNode_t* passes = nullptr;
  int row = 0;
  for (double y = -28.0; y <= 28.0 + 1e-9; y += kStep, ++row) {
    std::vector<path_output_test::V> v;
    for (int i = 0; i <= 28; ++i) {
      const double x = -28.0 + 2.0 * i;
      v.push_back({row % 2 == 0 ? x : -x, y, 0});
    }
    path_output_test::AddPass(&passes, path_output_test::MakeTrace(v), 101);
  }
  path_output_test::AddHolder(&node->traceLists, passes);

  ClsOperationFixture op;
  op.feeds.spindleSpeed = 6000;
  op.feeds.cutFeed = 1200;
  op.feeds.plungeFeed = 300;
  op.feeds.engageFeed = 300;
  op.feeds.retractFeed = 2000;
  op.feeds.transferFeed = 3000;
  ClsDocument_t* doc = op.doc.get();
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);

  MopGlobalParams_t g;
  std::memset(&g, 0, sizeof g);
  g.stepDownSwitch = 1;
  g.stepDownType = 0;  // a count of levels
  g.stepDownCount = 3;
  Path3AxisStepDown_t* sd = nullptr;
  ASSERT_EQ(Path3AxisStepDownCreate(&g, kSphere, 0.0, kBall, doc, &sd), ERR_OK);
  ASSERT_EQ(ArrayCount(sd->levels), 3);
  std::vector<double> levels;
  for (int l = 0; l < 3; ++l) levels.push_back(*static_cast<const double*>(ArrayAt(sd->levels, l)));
  int32_t done = 0;
  ErrorKind rc = Path3AxisProjectRegionPasses(nullptr, setup, kClearance, nullptr, tree.nest, nullptr, &done, sd);
  if (rc == ERR_OK) rc = Path3AxisStepDownOutput(sd);
  Path3AxisStepDownFree(&sd);
  // The last step of every driver that projects region trees: the links the
  // levels were appended with (at the higher of their ends) become links at
  // the clearance, the entry and exit are added.
  MopEngageRetract_t er{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = kClearance;
  if (rc == ERR_OK) rc = PathOutputOperation(nullptr, setup, &er, &clearance, kClearance, doc);
  ProjSetupFree(&setup);
  ASSERT_EQ(rc, ERR_OK);
  EXPECT_EQ(done, 1);

  // The CL document: three ZLEVEL markers; the cut moves after each at or
  // below the level before it.
  {
    int level = -1;
    bool inCut = false;
    std::vector<int> cutsPerLevel(3, 0);
    for (const CLSToolOp_t* r : Records(doc)) {
      if (r->type == CLS_REC_MARKER) {
        if (r->marker == CLS_MK_ZLEVEL) {
          ++level;
          ASSERT_LT(level, 3);
        }
        inCut = r->marker >= CLS_MK_CUT && r->marker <= CLS_MK_CUT_TRANSITION_REGION;
        continue;
      }
      if (!inCut || ClsIsLinearType(r->type) == 0 || level < 0) continue;
      const double z = ClsMovePoint(r)->z;
      ++cutsPerLevel[static_cast<size_t>(level)];
      EXPECT_GE(z, levels[static_cast<size_t>(level)] - 1e-9) << "level " << level;
      if (level > 0) {
        EXPECT_LE(z, levels[static_cast<size_t>(level) - 1] + 1e-9) << "level " << level;
      }
    }
    EXPECT_EQ(level, 2);
    for (int n : cutsPerLevel) EXPECT_GT(n, 50);
  }

  // Posted and interpreted.
  const ToolPtr tool = LoadMillNumberOne(dims, &op, doc);
  ASSERT_NE(tool, nullptr);
  std::string canon;
  ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
  if (canon.empty()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  ASSERT_NE(canon.find("PROGRAM_END()"), std::string::npos);
  const std::vector<CanonMove> moves = posting_test::CanonMoves(canon);
  ASSERT_GT(moves.size(), 500u);
  const double d = kUnit;
  auto atLevel = [&](double z) {
    for (double l : levels)
      if (std::fabs(z - l) <= d) return true;
    return false;
  };

  // Feed ends: never below the drop by more than the tolerance; on the drop
  // within it unless a link end at the clearance or a position raised onto
  // its level's floor (it stands above the part there by design). The move
  // from the interpreter's origin is not the program's.
  int64_t onSurface = 0;
  std::vector<double> rows;
  const int stride = testsupport::JudgeStride();
  for (size_t i = 1; i < moves.size(); i += static_cast<size_t>(stride)) {
    const CanonMove& m = moves[i];
    if (!m.feed) continue;
    const ref::Drop drop = judge.Drop(m.end.x, m.end.y);
    if (!drop.found) continue;
    EXPECT_GE(m.end.z, drop.tip - kTol - d) << "gouge at " << m.end.x << "," << m.end.y << "," << m.end.z;
    if (std::fabs(m.end.z - kClearance) <= d || atLevel(m.end.z)) continue;
    EXPECT_LE(m.end.z, drop.tip + kTol + d) << "left at " << m.end.x << "," << m.end.y << "," << m.end.z;
    ++onSurface;
  }
  EXPECT_GT(onSurface, 200);
  // The last level's passes, over the hemisphere, one step apart.
  for (const CanonMove& m : moves)
    if (m.feed && std::fabs(m.end.z - levels[2]) > d && std::hypot(m.end.x, m.end.y) < kSphere - 1)
      rows.push_back(m.end.y);
  std::sort(rows.begin(), rows.end());
  ASSERT_FALSE(rows.empty());
  EXPECT_LE(rows.front(), -kSphere + 1 + kStep);
  EXPECT_GE(rows.back(), kSphere - 1 - kStep);
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i] - rows[i - 1], kStep + d);

  // Between the ends: the feed moves over the hemisphere (every one, every
  // eighth under the sanitizers) keep the ball's centre its radius from the
  // mesh, less the tolerance, the thinning and the rounding (measured normal
  // to the surface: the thinning keeps its tolerance in 3D). They are
  // sampled at a tenth of the tolerance where the centre comes near that
  // bound; farther from it a step of the centre's clearance over the bound
  // cannot pass a point under it (the distance to the mesh changes no faster
  // than the point moves).
  const double bound = kBall - kTol - kThin - d;
  double closest = DBL_MAX;
  CanonPoint closestAt{};
  int64_t samples = 0, flankMoves = 0;
  for (size_t i = 1; i < moves.size(); i += static_cast<size_t>(stride)) {
    const CanonMove& m = moves[i];
    const double r0 = std::hypot(m.start.x, m.start.y), r1 = std::hypot(m.end.x, m.end.y);
    if (!m.feed || r0 >= kSphere + kBall || r1 >= kSphere + kBall || atLevel(m.start.z) || atLevel(m.end.z)) continue;
    ++flankMoves;
    const double len = std::sqrt((m.end.x - m.start.x) * (m.end.x - m.start.x) +
                                 (m.end.y - m.start.y) * (m.end.y - m.start.y) +
                                 (m.end.z - m.start.z) * (m.end.z - m.start.z));
    for (double s = 0;;) {
      const double t = len > 0 ? std::min(1.0, s / len) : 1.0;
      const CanonPoint p{m.start.x + t * (m.end.x - m.start.x), m.start.y + t * (m.end.y - m.start.y),
                         m.start.z + t * (m.end.z - m.start.z)};
      const double c = CentreClearance(near, p);
      ++samples;
      if (c < closest) {
        closest = c;
        closestAt = p;
      }
      if (t >= 1.0) break;
      s += std::max(kTol / 10, c - bound);
    }
  }
  EXPECT_GT(flankMoves, 500 / stride);
  EXPECT_GT(samples, 1000);
  EXPECT_GE(closest, bound) << "at " << closestAt.x << "," << closestAt.y << "," << closestAt.z;
  // The vertical gouge along the moves, for the record: where the path
  // steepens a vertical measure magnifies the thinning's 3D tolerance.
  const surfacejudge::Verdict v = surfacejudge::JudgeMoves(judge, moves, kTol, 0.0, 0.5, stride);
  RecordProperty("vertical_gouge", std::to_string(v.deepestGouge));
  std::printf("vertical gouge along the moves %.5f at %.3f,%.3f,%.3f; closest centre %.5f\n", v.deepestGouge,
              v.gougeAt.x, v.gougeAt.y, v.gougeAt.z, closest);

  // Traverses, and the feed moves of the links (those with an end at the
  // clearance: retract, transfer, engage), sampled at a tenth of the tool
  // radius never pass below the reference drop: a traverse by no more than
  // the rounding, a feed link by no more than its end on a pass may.
  int64_t links = 0;
  for (size_t i = 1; i < moves.size(); i += static_cast<size_t>(stride)) {
    const CanonMove& m = moves[i];
    if (m.feed && std::fabs(m.start.z - kClearance) > d && std::fabs(m.end.z - kClearance) > d) continue;
    ++links;
    const double below = m.feed ? kTol + d : d;
    const double len = std::hypot(m.end.x - m.start.x, m.end.y - m.start.y);
    const int n = std::max(1, static_cast<int>(std::ceil(len / (kBall / 10))));
    for (int j = 0; j <= n; ++j) {
      const double t = static_cast<double>(j) / n;
      const double x = m.start.x + t * (m.end.x - m.start.x), y = m.start.y + t * (m.end.y - m.start.y);
      const double z = m.start.z + t * (m.end.z - m.start.z);
      const ref::Drop drop = judge.Drop(x, y);
      if (drop.found) {
        EXPECT_GE(z, drop.tip - below) << "link " << i << " at " << x << "," << y << "," << z;
      }
    }
  }
  EXPECT_GT(links, 50 / stride);
}

}  // namespace

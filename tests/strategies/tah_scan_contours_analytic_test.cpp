// Level contours from one scan of a part, against the exact sections of
// parts whose tool offsets are known in closed form: a ball over a
// hemisphere and over a torus, a flat tool over a cone, all standing on a
// plate that covers the scan box; and the same over a box of 3 tiles.
#include "strategies/TAHScanContours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "buffers/Sbuff.h"
#include "buffers/SbuffScan.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/level_contour_scene.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_height_part.h"

namespace {

using levelparts::Curve;

// Holds one part, tool and box with the closed-form answer to judge the scan by. RunScanCase
// builds the mesh, scans the box once for the whole list of levels, then calls curves with each
// level's height; the size of the returned vector is also the number of loops expected, so an
// empty vector demands a level without contours. The lambdas capture the test's locals by
// reference, so a case must be run before its test returns.
struct ScanCase {
  const char* name;
  double tol;                       // inside = outside tolerance of the set-up
  std::function<void(Mesh_t*)> build;
  bool ball;
  double toolRadius;
  Box_t box;
  double maxSpacing;
  std::vector<double> levels;
  // The curves and closed-loop count expected at a level.
  std::function<std::vector<Curve>(double)> curves;
};

// Frees the levels, with the contours the scan hung on them, also when a failed ASSERT returns
// early.
struct LevelsOwner {
  TahLevel_t* list = nullptr;
  ~LevelsOwner() { TahFreeLevels(&list); }
};

// Runs the scan over the case and judges every level.
void RunScanCase(const ScanCase& c) {
  meshtest::MeshPtr m = meshtest::NewMesh(4096);
  c.build(m.get());
  // The topology is built while the mesh is still held here, because the next line moves it into
  // the geometry.
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  meshtest::GeomPtr geom = meshtest::GeomOf(std::move(m));
  MToolPtr tool = c.ball ? toolpart::Ball(2 * c.toolRadius) : toolpart::Flat(2 * c.toolRadius);
  ProjSetup_t* setup = nullptr;
  // release() gives up the tool to the set-up, while the geometry is only lent: geom stays owned
  // by this function and outlives the ProjSetupFree at the end.
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, c.tol, c.tol, 0.0, tool.release(), geom.get(), &setup), ERR_OK);
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  LevelsOwner levels;
  for (double z : c.levels) BsListAppendTyped(TahLevelCreate(z), &levels.list);
  TahScanFillContext ctx{1, nullptr, 0.0};
  double spacing = 0.0;
  // Asks for the spacing with the same arguments as the scan below, because the lines may lie
  // closer than maxSpacing and the contours are judged by the spacing really used.
  ASSERT_EQ(SbuffScanSpacing(setup, c.maxSpacing, 1.0, &c.box, &spacing), ERR_OK);
  // EXPECT rather than ASSERT, so that a failing scan still reaches the two frees at the end.
  EXPECT_EQ(TahScanLevelContours(nullptr, c.maxSpacing, 1.0, &c.box, setup, buf, &ctx, levels.list), ERR_OK);
  const TahLevel_t* level = levels.list;
  // The level list is circular and the loop tests at its foot, so a case needs at least one level.
  do {
    const std::vector<Curve> curves = c.curves(level->z);
    levelparts::ExpectContoursMatch(level->traces, level->z, curves, static_cast<int>(curves.size()), c.tol,
                                    spacing, std::string(c.name) + " at z " + std::to_string(level->z));
    levelparts::ExpectCounterClockwise(level->traces, std::string(c.name) + " at z " + std::to_string(level->z));
    level = TahLevelNext(level);
  } while (level != levels.list);
  SbuffFree(&buf);
  ProjSetupFree(&setup);
}

// Only x and y bound the scan; both heights stay 0.
Box_t SquareBox(double h) { return Box_t{{-h, -h, 0}, {h, h, 0}}; }

constexpr double kTol = 0.01;
// At 0.001 the facets stray from the true surface by little against the tolerance of 0.01, so the
// closed-form curves can stand for the mesh.
constexpr double kChord = kTol / 10;

// With its tip at z the ball's centre is at z + 1 and moves on a sphere of radius 6, so at z 4 the
// circle has radius sqrt(36 - 25) = 3.317. The plate reaches 10, beyond the box side of 8 plus the
// ball's radius, so the tool does not hang over its edge.
TEST(TahScanLevelContoursAnalytic, BallOverHemisphereOnPlate) {
  const double rs = 5, r = 1;
  ScanCase c{"ball over hemisphere", kTol,
             [&](Mesh_t* m) {
               levelparts::AddPlate(m, -10, 10);
               levelparts::AddRevolution(m, levelparts::HemisphereProfile(rs, levelparts::SegmentsFor(rs, kChord) / 4),
                                         levelparts::SegmentsFor(rs, kChord), 0, 0);
             },
             true, r, SquareBox(8), 0.5, {rs + 1, 4.0, 2.5, 1.0, 0.0, -1.0},
             [&](double z) -> std::vector<Curve> {
               // Level 0 lies on the plate itself and still has a circle, sqrt(35) = 5.916,
               // because heights at the level next to higher ones count as a crossing. From z 5 up
               // nothing is higher than the level.
               if (z < 0 || z >= rs) return {};
               return {levelparts::Circle(0, 0, std::sqrt((rs + r) * (rs + r) - (z + r) * (z + r)))};
             }};
  RunScanCase(c);
}

// The cone narrows upwards, so the rim of the flat tool touches it first and the offset is the
// cone's section at the tip height plus the tool radius: at z 3 that is 4 * 0.5 + 1.5 = 3.5.
TEST(TahScanLevelContoursAnalytic, FlatToolOverCone) {
  const double b = 4, h = 6, r = 1.5;
  ScanCase c{"flat tool over cone", kTol,
             [&](Mesh_t* m) {
               levelparts::AddPlate(m, -10, 10);
               levelparts::AddRevolution(m, levelparts::ConeProfile(b, h), levelparts::SegmentsFor(b, kChord), 0, 0);
             },
             false, r, SquareBox(8), 0.5, {h + 0.5, 5.0, 3.0, 1.2, 0.4, -0.5},
             [&](double z) -> std::vector<Curve> {
               if (z <= 0 || z >= h) return {};
               return {levelparts::Circle(0, 0, b * (1 - z / h) + r)};
             }};
  RunScanCase(c);
}

TEST(TahScanLevelContoursAnalytic, BallOverTorusLyingOnPlate) {
  const double a = 6, tube = 1.5, r = 1;  // a > tube + r: the ball fits in the hole
  ScanCase c{"ball over torus", kTol,
             [&](Mesh_t* m) {
               levelparts::AddPlate(m, -12, 12);
               levelparts::AddRevolution(m, levelparts::TorusProfile(a, tube, levelparts::SegmentsFor(tube, kChord)),
                                         levelparts::SegmentsFor(a + tube, kChord), 0, 0);
             },
             true, r, SquareBox(10), 0.5, {2 * tube + 1, 2.5, 1.5, 0.5, -1},
             [&](double z) -> std::vector<Curve> {
               if (z <= 0 || z >= 2 * tube) return {};
               const double s = std::sqrt((tube + r) * (tube + r) - (z + r - tube) * (z + r - tube));
               return {levelparts::Circle(0, 0, a + s), levelparts::Circle(0, 0, a - s)};
             }};
  RunScanCase(c);
}

}  // namespace

// The plate with a boss and a pocket frame: at every contour vertex the
// level runs within a few tolerances, as the brute-force drop of every
// triangle sees it on both sides of the contour.
namespace {

TEST(TahScanLevelContoursJudge, BruteForceDropStraddlesTheLevelAtEveryVertex) {
  levelscene::Scene s;
  const Box_t box{{-25, -25, 0}, {35, 25, 0}};
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  LevelsOwner levels;
  for (double z : {4.0, 2.5, 1.0}) BsListAppendTyped(TahLevelCreate(z), &levels.list);
  TahScanFillContext ctx{1, nullptr, 0.0};
  ASSERT_EQ(TahScanLevelContours(nullptr, 0.5, 1.0, &box, s.setup, buf, &ctx, levels.list), ERR_OK);
  // The contours belong to the levels, so the buffer can go before they are judged.
  SbuffFree(&buf);
  const double tol = 0.01, across = 3 * tol;
  const int stride = testsupport::JudgeStride();
  const TahLevel_t* level = levels.list;
  do {
    ASSERT_NE(level->traces, nullptr) << "z " << level->z;
    int judged = 0, k = 0;
    const TraceListNode_t* n = level->traces;
    do {
      const Trace_t* t = n->trace;
      const RingNode_t* node = t->nodes;
      // Stops at the last vertex, so the step from there back to the first is not taken for a
      // segment.
      while (RingNodeNext(node) != t->nodes) {
        const TraceVertex_t *a = TraceNodeVertex(node), *b = TraceNodeVertex(RingNodeNext(node));
        node = RingNodeNext(node);
        const double l = std::hypot(b->x - a->x, b->y - a->y);
        // A segment of no length has no normal to probe along. The test on l comes first, so
        // skipped segments do not advance the stride count.
        if (l < 1e-6 || k++ % stride != 0) continue;
        // The segment's unit normal scaled to 0.03: for a segment along +x the probes lie 0.03
        // above and below its first vertex in y.
        const double nx = -(b->y - a->y) / l * across, ny = (b->x - a->x) / l * across;
        const double left = s.Drop(a->x + nx, a->y + ny), right = s.Drop(a->x - nx, a->y - ny);
        // The lower side must not be above the level and the higher side not below it, each within
        // 0.01. Taking min and max leaves open on which side the material lies.
        EXPECT_LE(std::min(left, right), level->z + tol) << "z " << level->z << " at (" << a->x << ", " << a->y << ")";
        EXPECT_GE(std::max(left, right), level->z - tol) << "z " << level->z << " at (" << a->x << ", " << a->y << ")";
        ++judged;
      }
      n = TraceListNext(n);
    } while (n != level->traces);
    // Keeps the test from passing on next to no probes; multiplying by the stride makes the bound
    // hold for thinned runs too.
    EXPECT_GT(judged * stride, 20) << "z " << level->z;
    level = TahLevelNext(level);
  } while (level != levels.list);
}

}  // namespace

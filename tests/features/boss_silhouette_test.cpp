// Boss and silhouette features: the boss's top boundary, cylinder test, Z
// range, display curves and wall mesh; the silhouette's outline against
// Clipper's PolyTree of the same flattened traces; both in rotated frames;
// and their records.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "features/Mach3DPocketFeature.h"
#include "features/MachBossFeature.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "features/MachSilhouetteFeature.h"
#include "features/MopMachFeature.h"
#include "mesh/mesh.h"
#include "tests/support/clipper_util.h"
#include "tests/support/feature_record_bytes.h"
#include "tests/support/geom_test_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_area.h"
#include "tests/support/memory_archive.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/traceTransform.h"

namespace {

// Chord tolerance for the flattening, display curve and mesh calls. The allowed errors in radius
// and area and the side count of the fine polygon are derived from it too, so changing it moves
// both the input and the expectations.
constexpr double kBossChord = 1e-3;

// The last point repeats the first, which is what closes the trace; a run of corners without that
// repeat serves as the open case further down.
Trace_t* BossSquareCw() { return PolylineTrace({{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}}); }

// The corners are listed counter-clockwise, which holds only for x0 < x1 and y0 < y1. Both ends of
// the run are the same point, so reversing it flips the direction but keeps the start at (x0, y0).
Trace_t* BossSquareAt(double x0, double y0, double x1, double y1, double z, bool ccw) {
  PointRun pts{{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}};
  if (!ccw) std::reverse(pts.begin(), pts.end());
  return PolylineTrace(pts);
}

// The nodes form a ring with no end marker, so the walk stops when it is back at the first node.
// The condition is tested after the step because it already holds at the start; the trace must
// therefore have at least one node.
std::vector<Vec3_t> BossVertices(const Trace_t* t) {
  std::vector<Vec3_t> out;
  RingNode_t* n = t->nodes;
  do {
    out.push_back(TraceVertexPos(TraceNodeVertex(n)));
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

// Gives 1 for counter-clockwise and -1 for clockwise. Starting from 0 means that a call which
// fails without writing its output matches neither.
int BossOrientation(const Trace_t* t) {
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  return o;
}

// Every vertex of a has a vertex of b within eps, and the counts agree.
void ExpectSameVertexSet(const Trace_t* a, const Trace_t* b, double eps) {
  const std::vector<Vec3_t> va = BossVertices(a), vb = BossVertices(b);
  // A fatal failure leaves only this helper, not the test that called it, so the caller carries on
  // with its later checks.
  ASSERT_EQ(va.size(), vb.size());
  for (const Vec3_t& p : va) {
    // Order and start vertex do not count, so a reversed trace still matches. The tolerance
    // applies to each coordinate by itself, and because the comparison is <=, an eps of 0 demands
    // equal coordinates.
    const bool found = std::any_of(vb.begin(), vb.end(), [&](const Vec3_t& q) {
      return std::fabs(p.x - q.x) <= eps && std::fabs(p.y - q.y) <= eps && std::fabs(p.z - q.z) <= eps;
    });
    EXPECT_TRUE(found) << p.x << " " << p.y << " " << p.z;
  }
}

CvFrame_t BossRandomFrame(std::mt19937& rng) {
  CvFrame_t f{};
  const Vec3_t z = RandomUnit(rng);
  EXPECT_EQ(Mat3FromZAxis(&z, &f.axes), ERR_OK);
  std::uniform_real_distribution<double> o(-20, 20);
  // Braced initialisers are evaluated left to right, so the three draws land in x, y, z in that
  // order and a seeded generator gives the same frame on each run.
  f.origin = {o(rng), o(rng), o(rng)};
  return f;
}

using featuretest::FeatureOwner;

std::string BossWritten(CMachFeature* f) {
  // Starts as a failure so that the check below passes only if the writer really reports success.
  ErrorKind rc = ERR_FAILED;
  std::string bytes = featuretest::TypedBytes(f, &rc);
  EXPECT_EQ(rc, ERR_OK);
  return bytes;
}

// ---- Boss ----------------------------------------------------------------------

TEST(BossFeature, ClockwiseSquareTopIsCounterClockwiseAtItsHeight) {
  const Vec3_t up{0, 0, 1};
  CMachBossFeature boss(BossSquareCw(), 5.0, &up);
  Trace_t* top = nullptr;
  // A null frame asks for world coordinates. The result is a new trace that the caller destroys,
  // while the square given to the constructor stays with the boss and is not destroyed here.
  ASSERT_EQ(boss.GetTopBoundary(nullptr, &top), ERR_OK);
  EXPECT_EQ(BossOrientation(top), 1);
  for (const Vec3_t& p : BossVertices(top)) EXPECT_DOUBLE_EQ(p.z, 5.0);
  Trace_t* expected = BossSquareAt(0, 0, 10, 10, 5, true);
  ExpectSameVertexSet(top, expected, 1e-12);
  RingDestroy(&expected);
  RingDestroy(&top);
  // The boss's own boundary keeps its direction and height.
  EXPECT_EQ(BossOrientation(boss.boundary), -1);
  EXPECT_DOUBLE_EQ(TraceVertexPos(TraceFirstVertex(boss.boundary)).z, 0.0);

  double bottom = -1, topZ = -1;
  ASSERT_EQ(boss.GetZRange(nullptr, &bottom, &topZ), ERR_OK);
  EXPECT_DOUBLE_EQ(bottom, 0.0);
  EXPECT_DOUBLE_EQ(topZ, 5.0);
  EXPECT_DOUBLE_EQ(boss.GetDepth(), 5.0);
  double r = -1, h = -1;
  // A refusal must leave the outputs alone, which the -1 in r shows.
  EXPECT_FALSE(boss.GetCylinder(1e-6, &r, &h));
  EXPECT_EQ(r, -1);
  EXPECT_EQ(boss.GetType(), MACHFEATURE_BOSS);
  EXPECT_EQ(boss.GetCategory(), 1);
  Vec3_t a{};
  boss.GetAxis(&a);
  ExpectPoint(a, 0, 0, 1);
}

TEST(BossFeature, RefusedInputGivesTheCodes) {
  const Vec3_t up{0, 0, 1};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    bool hasBoundary;
    double height;
    Vec3_t axis;
    ErrorKind top;
    bool mesh;
  };
  const Case cases[] = {
      {"no boundary", false, 5, up, ERR_EMPTY, false},
      {"height NaN", true, nan, up, ERR_BAD_ARG, false},
      {"height infinite", true, inf, up, ERR_BAD_ARG, false},
      {"axis NaN", true, 5, {nan, 0, 1}, ERR_BAD_ARG, false},
      {"axis of no length", true, 5, {0, 0, 0}, ERR_BAD_ARG, false},
      {"sound", true, 5, up, ERR_OK, true},
  };
  // The Z range depends on the boundary alone, so a NaN height or a useless axis still gives
  // ERR_OK there while the top boundary and the mesh are refused. A null output pointer is
  // reported as ERR_BAD_ARG in each row, even in the one without a boundary, where ERR_EMPTY would
  // otherwise be the answer.
  for (const Case& c : cases) {
    CMachBossFeature boss(c.hasBoundary ? BossSquareCw() : nullptr, c.height, &c.axis);
    Trace_t* top = nullptr;
    EXPECT_EQ(boss.GetTopBoundary(nullptr, &top), c.top) << c.name;
    EXPECT_EQ(top != nullptr, c.top == ERR_OK) << c.name;
    RingDestroy(&top);
    EXPECT_EQ(boss.GetTopBoundary(nullptr, nullptr), ERR_BAD_ARG) << c.name;
    EXPECT_EQ(boss.GetBodyMesh(kBossChord) != nullptr, c.mesh) << c.name;
    double b = 0, t = 0;
    EXPECT_EQ(boss.GetZRange(nullptr, &b, &t), c.hasBoundary ? ERR_OK : ERR_EMPTY) << c.name;
  }
}

TEST(BossFeature, TiltedCircleOfRadiusThreeIsACylinder) {
  const Vec3_t c{4, -2, 7};
  Vec3_t n{0.3, -0.4, 0.8};
  const double len = std::sqrt(Dot3(n, n));
  n = {n.x / len, n.y / len, n.z / len};
  // An x axis in the tilted plane.
  Vec3_t x = Cross3(n, Vec3_t{0, 0, 1});
  // The cross product is perpendicular to n but not of unit length: its length is the sine of the
  // angle between n and world z, here about 0.53. An n along z would give zero and nothing to
  // divide by.
  const double xl = std::sqrt(Dot3(x, x));
  x = {x.x / xl, x.y / xl, x.z / xl};
  Trace_t* circle = nullptr;
  ASSERT_EQ(TraceCircleCreate(&c, 3.0, &x, &n, &circle), ERR_OK);
  CMachBossFeature boss(circle, 12.5, &n);
  // Taken before the query and compared with plain equality afterwards, because a boundary turned
  // into the axis frame and back would differ in its last bits, which a tolerance would hide.
  const std::vector<Vec3_t> before = BossVertices(boss.boundary);
  double r = 0, h = 0;
  ASSERT_TRUE(boss.GetCylinder(1e-6, &r, &h));
  EXPECT_NEAR(r, 3.0, 1e-9);
  EXPECT_DOUBLE_EQ(h, 12.5);
  // The query leaves the boundary exactly as it was.
  const std::vector<Vec3_t> after = BossVertices(boss.boundary);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].x, after[i].x);
    EXPECT_EQ(before[i].y, after[i].y);
    EXPECT_EQ(before[i].z, after[i].z);
  }
}

// Places count corners on an ellipse with half axes rx along x and ry along n cross x,
// counter-clockwise about n. Equal radii give a regular polygon. x and n must be perpendicular
// unit vectors for the radii to come out true.
Trace_t* BossPolygon(const Vec3_t& c, const Vec3_t& x, const Vec3_t& n, double rx, double ry, int count) {
  const Vec3_t y = Cross3(n, x);
  PointRun pts;
  for (int i = 0; i <= count; ++i) {
    // The remainder sends the last point, i == count, back to angle 0, so it equals the first bit
    // for bit and closes the trace. Using the full turn instead would leave a sine of about 1e-16
    // rather than 0.
    const double a = kTwoPi * (i % count) / count;
    const double u = rx * std::cos(a), v = ry * std::sin(a);
    pts.push_back({c.x + u * x.x + v * y.x, c.y + u * x.y + v * y.y, c.z + u * x.z + v * y.z});
  }
  return PolylineTrace(pts);
}

TEST(BossFeature, CylinderTestJudgedOnShapesOfKnownKind) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> radius(1, 25), ratio(0.3, 0.9), coin(0, 1);
  const int cases = testsupport::JudgeCases(60);
  for (int i = 0; i < cases; ++i) {
    const Vec3_t n = RandomUnit(rng);
    Mat3_t axes{};
    ASSERT_EQ(Mat3FromZAxis(&n, &axes), ERR_OK);
    const Vec3_t x{axes.m[0], axes.m[1], axes.m[2]};
    std::uniform_real_distribution<double> o(-50, 50);
    const Vec3_t c{o(rng), o(rng), o(rng)};
    const double r = radius(rng);
    // The fewest sides whose sagitta r (1 - cos(pi / n)) is within the chord
    // tolerance, and some more.
    const int fine = static_cast<int>(std::ceil(kPi / std::acos(1.0 - kBossChord / r)));
    // For radius 1 the formula gives 71 sides and for radius 25 it gives 352; the random part adds
    // 0 to 39 more. All of these polygons must therefore pass as circles.
    const int sides = std::max(12, fine + static_cast<int>(coin(rng) * 40));
    struct Shape {
      const char* name;
      Trace_t* trace;
      bool cylinder;
    };
    Trace_t* full = nullptr;
    ASSERT_EQ(TraceCircleCreate(&c, r, &x, &n, &full), ERR_OK);
    Trace_t* arc = nullptr;
    const Vec3_t y = Cross3(n, x);
    const Vec3_t a0{c.x + r * x.x, c.y + r * x.y, c.z + r * x.z};
    const Vec3_t a1{c.x + r * y.x, c.y + r * y.y, c.z + r * y.z};
    const Vec3_t a2{c.x - r * x.x, c.y - r * x.y, c.z - r * x.z};
    // The three points lie at 0, 90 and 180 degrees, so the arc has the radius of a true cylinder
    // and fails only because it is open.
    ASSERT_EQ(TraceArcCreate(&a0, &a1, &a2, &arc), ERR_OK);
    // The shapes that must fail are clearly wrong. With a ratio of at most 0.9, the ellipse's
    // short half axis is at least 0.1 smaller than the long one, a hundred times the chord
    // tolerance. The square's corners lie exactly on the circle, so a test of corner distances
    // alone would accept it; at radius 1 the middles of its sides run 0.29 inside.
    Shape shapes[] = {
        {"full circle", full, true},
        {"fine polygon", BossPolygon(c, x, n, r, r, sides), true},
        {"ellipse", BossPolygon(c, x, n, r, r * ratio(rng), std::max(sides, 64)), false},
        {"square", BossPolygon(c, x, n, r, r, 4), false},
        {"open arc", arc, false},
    };
    for (Shape& s : shapes) {
      CMachBossFeature boss(s.trace, 3.0, &n);
      double got = 0, h = 0;
      const bool is = boss.GetCylinder(1e-6, &got, &h);
      EXPECT_EQ(is, s.cylinder) << s.name << " r " << r << " sides " << sides;
      // The radius is compared only when both sides agree on a cylinder, as got is still 0 after a
      // refusal. The chord tolerance is the margin because the polygon only approximates its
      // circle.
      if (is && s.cylinder) {
        EXPECT_NEAR(got, r, kBossChord) << s.name;
        EXPECT_DOUBLE_EQ(h, 3.0);
      }
    }
  }
}

TEST(BossFeature, CoarseAndDegenerateBoundariesAreNoCylinders) {
  const Vec3_t c{0, 0, 0}, x{1, 0, 0}, n{0, 0, 1};
  struct Case {
    const char* name;
    Trace_t* trace;
  };
  // The sides of the 11-gon run 3 (1 - cos(pi / 11)) = 0.12 inside the circle and those of the
  // 12-gon 0.10, both far more than a chord tolerance of 0.001 allows. One more corner than eleven
  // must not be enough by itself.
  const Case cases[] = {
      {"two vertices", PolylineTrace({{0, 0, 0}, {5, 0, 0}})},
      {"11-gon of radius 3", BossPolygon(c, x, n, 3, 3, 11)},
      {"12-gon of radius 3", BossPolygon(c, x, n, 3, 3, 12)},
      {"self-crossing", PolylineTrace({{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}})},
      {"open", PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}})},
  };
  for (const Case& k : cases) {
    CMachBossFeature boss(k.trace, 2.0, &n);
    // The value -7 could not be a radius, so finding it again proves that the refused query wrote
    // nothing.
    double r = -7, h = -7;
    EXPECT_FALSE(boss.GetCylinder(1e-6, &r, &h)) << k.name;
    EXPECT_EQ(r, -7) << k.name;
  }
  CMachBossFeature none(nullptr, 2.0, &n);
  double r = 0, h = 0;
  EXPECT_FALSE(none.GetCylinder(1e-6, &r, &h));
}

TEST(BossFeature, TopBoundaryInARotatedFrameIsTheWorldOneMappedThere) {
  std::mt19937 rng(77);
  for (int i = 0; i < 20; ++i) {
    const CvFrame_t f = BossRandomFrame(rng);
    const Vec3_t axis = RandomUnit(rng);
    Mat3_t axes{};
    ASSERT_EQ(Mat3FromZAxis(&axis, &axes), ERR_OK);
    const Vec3_t x{axes.m[0], axes.m[1], axes.m[2]};
    const Vec3_t c{1, 2, 3};
    CMachBossFeature boss(BossPolygon(c, x, axis, 6, 4, 7), 4.0, &axis);
    Trace_t* world = nullptr;
    Trace_t* local = nullptr;
    ASSERT_EQ(boss.GetTopBoundary(nullptr, &world), ERR_OK);
    ASSERT_EQ(boss.GetTopBoundary(&f, &local), ERR_OK);
    // Mode 0 maps world coordinates into the frame, and mode 1, used for the silhouettes below,
    // maps the other way. Mapping the world result must agree with the one the boss computes in
    // the frame directly.
    TraceTransform(0, &f, world);
    ExpectSameVertexSet(local, world, 1e-9);
    // Axis and frame are drawn independently, so the axis may point downwards in the frame. The
    // local top must be counter-clockwise even then, and the vertex comparison above would not
    // notice a wrong direction.
    EXPECT_EQ(BossOrientation(local), 1);
    double bottom = 0, top = 0;
    ASSERT_EQ(boss.GetZRange(&f, &bottom, &top), ERR_OK);
    Vec3_t start{};
    // In a frame the bottom is the local z of the boundary's first vertex, and the top is that
    // value plus the full height of 4. The height is not shortened by the tilt of the axis against
    // the frame.
    const Vec3_t p = TraceVertexPos(TraceFirstVertex(boss.boundary));
    FrameToLocal(&p, &f, &start);
    EXPECT_NEAR(bottom, start.z, 1e-12);
    EXPECT_NEAR(top, start.z + 4.0, 1e-12);
    RingDestroy(&world);
    RingDestroy(&local);
  }
}

TEST(BossFeature, DisplayCurvesAreFootAndTop) {
  const Vec3_t up{0, 0, 1};
  CMachBossFeature boss(BossSquareCw(), 5.0, &up);
  // The list stays with the boss and is not freed here. The foot comes first, then the top.
  TraceListNode_t* curves = boss.GetDisplayCurves(kBossChord);
  ASSERT_NE(curves, nullptr);
  ASSERT_EQ(BsListCount(curves), 2);
  const Trace_t* foot = curves->trace;
  const Trace_t* top = TraceListNext(curves)->trace;
  ExpectSameVertexSet(foot, boss.boundary, 0);
  EXPECT_EQ(BossOrientation(top), 1);
  for (const Vec3_t& p : BossVertices(top)) EXPECT_DOUBLE_EQ(p.z, 5.0);
}

TEST(BossFeature, WallMeshOfABoundaryWithArcsIsItsPolylineSwept) {
  const Vec3_t up{0, 0, 1};
  Trace_t* circle = TwoArcCircleTrace(0, 0, 4, 1);
  Trace_t* poly = nullptr;
  ASSERT_EQ(TraceToPolyline(kBossChord, circle, &poly), ERR_OK);
  // The count includes the repeated closing vertex, so there is one edge less than corners: a
  // square has 5 nodes, 4 edges and hence 8 wall triangles. This polyline serves only for the
  // count and is destroyed, whereas the circle goes to the boss.
  const int32_t corners = RingCount(poly);
  RingDestroy(&poly);
  CMachBossFeature boss(circle, 6.0, &up);
  Mesh_t* mesh = boss.GetBodyMesh(kBossChord);
  ASSERT_NE(mesh, nullptr);
  // Two triangles per polyline edge, every vertex at the foot or the top, no
  // vertex off the circle by more than the chord.
  EXPECT_EQ(mesh->triangleCount, 2 * (corners - 1));
  double zmin = 1e9, zmax = -1e9;
  for (int32_t t = 0; t < mesh->triangleCount; ++t) {
    MeshVertex_t* v[3];
    ASSERT_EQ(MeshTriangleVertices(&mesh->triangles[t], v), ERR_OK);
    for (MeshVertex_t* mv : v) {
      const Vec3_t p = MeshVertexPoint(mv);
      zmin = std::min(zmin, p.z);
      zmax = std::max(zmax, p.z);
      EXPECT_NEAR(std::hypot(p.x, p.y), 4.0, kBossChord + 1e-5);
    }
  }
  // The circle lies at z 1 and the boss is 6 high, so the wall has to reach from 1 to 7.
  EXPECT_NEAR(zmin, 1.0, 1e-6);
  EXPECT_NEAR(zmax, 7.0, 1e-6);
  // Kept whatever the tolerance.
  EXPECT_EQ(boss.GetBodyMesh(0.5), mesh);
}

// ---- Silhouette -----------------------------------------------------------------

TraceListNode_t* SilhouetteList(std::vector<Trace_t*> traces) {
  TraceListNode_t* list = nullptr;
  // The list keeps the order given and takes the traces over; the tests hand it to a feature and
  // free neither.
  for (Trace_t* t : traces) EXPECT_EQ(TraceListAppend(t, &list), ERR_OK);
  return list;
}

TEST(SilhouetteFeature, TwoNestedSquaresGiveTheOuterCounterClockwise) {
  const Vec3_t up{0, 0, 1};
  CMachSilhouetteFeature sil(
      SilhouetteList({BossSquareAt(2, 2, 8, 8, 3, true), BossSquareAt(0, 0, 10, 10, 3, false)}), 3.0, &up);
  Trace_t* outline = nullptr;
  // The inner square comes first in the list and is already counter-clockwise, while the outer one
  // is clockwise. Taking the first trace, or the first one with the right direction, would thus
  // give the wrong square.
  ASSERT_EQ(sil.GetOutline(nullptr, &outline), ERR_OK);
  Trace_t* expected = BossSquareAt(0, 0, 10, 10, 3, true);
  ExpectSameVertexSet(outline, expected, 1e-9);
  EXPECT_EQ(BossOrientation(outline), 1);
  RingDestroy(&expected);
  RingDestroy(&outline);
  double bottom = 0, top = 0;
  ASSERT_EQ(sil.GetZRange(nullptr, &bottom, &top), ERR_OK);
  EXPECT_DOUBLE_EQ(top, 3.0);
  // The traces of a silhouette mark its top and the height goes downwards: 3 - 3 = 0. A boss is
  // the reverse, with its boundary at the foot and the height going up.
  EXPECT_DOUBLE_EQ(bottom, 0.0);
  EXPECT_EQ(sil.GetType(), MACHFEATURE_SILHOUETTE);
  EXPECT_EQ(sil.GetCategory(), 1);

  TraceListNode_t* curves = sil.GetDisplayCurves(kBossChord);
  ASSERT_NE(curves, nullptr);
  // The outline at the top comes first and its copy at the bottom second, the opposite order to
  // the boss's foot and top.
  ASSERT_EQ(BsListCount(curves), 2);
  for (const Vec3_t& p : BossVertices(curves->trace)) EXPECT_NEAR(p.z, 3.0, 1e-12);
  for (const Vec3_t& p : BossVertices(TraceListNext(curves)->trace)) EXPECT_NEAR(p.z, 0.0, 1e-12);
}

TEST(SilhouetteFeature, RefusedInputGivesTheCodes) {
  const Vec3_t up{0, 0, 1};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    TraceListNode_t* list;
    Vec3_t axis;
    ErrorKind rc;
  };
  const Case cases[] = {
      {"no traces", nullptr, up, ERR_EMPTY},
      {"only open traces", SilhouetteList({PolylineTrace({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}})}), up, ERR_FAILED},
      {"axis NaN", SilhouetteList({BossSquareAt(0, 0, 1, 1, 0, true)}), {0, nan, 1}, ERR_BAD_ARG},
      {"axis of no length", SilhouetteList({BossSquareAt(0, 0, 1, 1, 0, true)}), {0, 0, 0}, ERR_BAD_ARG},
      {"one trace", SilhouetteList({BossSquareAt(0, 0, 1, 1, 0, false)}), up, ERR_OK},
  };
  // An empty list and a list without a closed trace are told apart, as ERR_EMPTY and ERR_FAILED.
  // The wall mesh is built from the outline, so it exists exactly in the rows where the outline
  // does, and a null output is refused before the list is looked at.
  for (const Case& c : cases) {
    CMachSilhouetteFeature sil(c.list, 2.0, &c.axis);
    Trace_t* outline = nullptr;
    EXPECT_EQ(sil.GetOutline(nullptr, &outline), c.rc) << c.name;
    EXPECT_EQ(outline != nullptr, c.rc == ERR_OK) << c.name;
    if (outline != nullptr) {
      EXPECT_EQ(BossOrientation(outline), 1) << c.name;
    }
    RingDestroy(&outline);
    EXPECT_EQ(sil.GetOutline(nullptr, nullptr), ERR_BAD_ARG) << c.name;
    EXPECT_EQ(sil.GetBodyMesh(kBossChord) != nullptr, c.rc == ERR_OK) << c.name;
  }
}

TEST(SilhouetteFeature, DisjointAndCrossingTracesGiveAClosedOuterTrace) {
  const Vec3_t up{0, 0, 1};
  // Disjoint: the first in nest order; crossing: one of the two.
  CMachSilhouetteFeature disjoint(
      SilhouetteList({BossSquareAt(0, 0, 4, 4, 0, false), BossSquareAt(10, 0, 14, 4, 0, true)}), 1.0, &up);
  CMachSilhouetteFeature crossing(
      SilhouetteList({BossSquareAt(0, 0, 4, 4, 0, true), BossSquareAt(2, 2, 6, 6, 0, true)}), 1.0, &up);
  for (CMachSilhouetteFeature* sil : {&disjoint, &crossing}) {
    Trace_t* outline = nullptr;
    ASSERT_EQ(sil->GetOutline(nullptr, &outline), ERR_OK);
    EXPECT_TRUE(TraceIsClosed(outline));
    EXPECT_EQ(BossOrientation(outline), 1);
    double area = 0;
    ASSERT_EQ(TraceArea(outline, &area), ERR_OK);
    // Each square has an area of 4 x 4 = 16. The union of the crossing pair would have 16 + 16 - 4
    // = 28, so this value shows that the outline is one of the given traces and not a merged
    // contour.
    EXPECT_NEAR(area, 16.0, 1e-9);
    RingDestroy(&outline);
  }
}

// An outer star with holes and islands in the holes, in random order and
// orientation, at height z.
std::vector<Trace_t*> SilhouetteNest(std::mt19937& rng, double z) {
  std::vector<Trace_t*> out;
  // At least eight corners of radii 30 to 60: no edge comes nearer the
  // centre than 22, clear of the holes, which reach 15.5 out.
  RandomStarShape shape;
  shape.minCorners = 8;
  Trace_t* outer = RandomStarTrace(rng, shape);
  TraceScale(outer, 6.0);
  out.push_back(outer);
  std::uniform_int_distribution<int> holes(0, 5);
  const int count = holes(rng);
  for (int i = 0; i < count; ++i) {
    // The centres sit on a circle of radius 11 in steps of 60 degrees, so neighbours are 11 apart.
    // Holes reaching 4.5 each take up 9 of that and cannot touch. With at most five holes, one of
    // the six places stays free.
    const double a = kTwoPi * i / 6.0;
    const double cx = 11 * std::cos(a), cy = 11 * std::sin(a);
    out.push_back(RandomStarIsland(rng, cx, cy, 4.5, 0));
    if (rng() % 2 == 0) out.push_back(RandomStarIsland(rng, cx, cy, 1.5, 0));
  }
  for (Trace_t* t : out) {
    RingNode_t* n = t->nodes;
    do {
      // The heights are set once all traces exist, because the islands are built at 0 while the
      // whole nest has to lie in one plane.
      TraceNodeVertex(n)->z = z;
      n = RingNodeNext(n);
    } while (n != t->nodes);
    // Random directions and the shuffle below keep the expected result from depending on how or in
    // which order the traces were made.
    if (rng() % 2 == 0) RingReverse(t);
  }
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

TEST(SilhouetteFeature, OutlineIsTheOuterContourOfClippersPolyTree) {
  std::mt19937 rng(4242);
  const Vec3_t up{0, 0, 1};
  const int cases = testsupport::JudgeCases(80);
  for (int i = 0; i < cases; ++i) {
    std::vector<Trace_t*> traces = SilhouetteNest(rng, 2.5);
    ClipperLib::Paths paths;
    for (const Trace_t* t : traces) paths.push_back(ClipperPathOf(kBossChord, t));
    ClipperLib::Clipper clip;
    clip.AddPaths(paths, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    // With the even-odd rule the random directions of the traces do not matter. The holes lie
    // strictly inside the star, so the tree has a single top contour, and that is the star's own
    // outline.
    ASSERT_TRUE(clip.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd));
    ASSERT_EQ(tree.ChildCount(), 1);
    const ClipperLib::Path& outer = tree.Childs[0]->Contour;
    // Clipper works in scaled integers, so an area carries the scale twice and is divided by its
    // square. Its sign depends on direction, hence the absolute value.
    const double expected = std::fabs(ClipperLib::Area(outer)) / (kClipperScale * kClipperScale);
    const double perimeter = ClipperPathPerimeter(outer);

    CMachSilhouetteFeature sil(SilhouetteList(traces), 4.0, &up);
    Trace_t* outline = nullptr;
    ASSERT_EQ(sil.GetOutline(nullptr, &outline), ERR_OK) << i;
    EXPECT_EQ(BossOrientation(outline), 1) << i;
    double area = 0;
    ASSERT_EQ(TraceArea(outline, &area), ERR_OK);
    // A border shifted by up to the chord tolerance all the way round changes the area by about
    // tolerance times perimeter, and twice that is allowed. A perimeter of 300 gives a margin of
    // 0.6.
    EXPECT_NEAR(area, expected, 2 * kBossChord * perimeter) << i;
    // The outline stays at the height of its traces; the feature's height of 4 is not applied to
    // it.
    EXPECT_NEAR(TraceVertexPos(TraceFirstVertex(outline)).z, 2.5, 1e-9);
    RingDestroy(&outline);
  }
}

TEST(SilhouetteFeature, OutlineInARotatedFrameIsTheWorldOneMappedThere) {
  std::mt19937 rng(99);
  for (int i = 0; i < 12; ++i) {
    const CvFrame_t f = BossRandomFrame(rng);
    const Vec3_t axis = RandomUnit(rng);
    CvFrame_t plane{};
    ASSERT_EQ(Mat3FromZAxis(&axis, &plane.axes), ERR_OK);
    plane.origin = {3, -1, 2};
    std::vector<Trace_t*> traces = SilhouetteNest(rng, 0);
    // The nest is made flat at z 0 and then carried from the plane's frame into the world, so that
    // the plane's normal is the axis given to the silhouette. This has to happen before the
    // feature takes the traces.
    for (Trace_t* t : traces) TraceTransform(1, &plane, t);
    CMachSilhouetteFeature sil(SilhouetteList(traces), 2.0, &axis);
    Trace_t* world = nullptr;
    Trace_t* local = nullptr;
    ASSERT_EQ(sil.GetOutline(nullptr, &world), ERR_OK);
    ASSERT_EQ(sil.GetOutline(&f, &local), ERR_OK);
    TraceTransform(0, &f, world);
    ExpectSameVertexSet(local, world, 1e-9);
    RingDestroy(&world);
    RingDestroy(&local);
  }
}

TEST(SilhouetteFeature, WallMeshStandsBelowTheOutline) {
  const Vec3_t up{0, 0, 1};
  CMachSilhouetteFeature sil(SilhouetteList({TwoArcCircleTrace(0, 0, 5, 10), BossSquareAt(-1, -1, 1, 1, 10, true)}),
                             4.0, &up);
  Mesh_t* mesh = sil.GetBodyMesh(kBossChord);
  ASSERT_NE(mesh, nullptr);
  ASSERT_GT(mesh->triangleCount, 0);
  // The traces lie at z 10 and the height is 4, so the wall runs from 10 down to 6. The small
  // square's corners are only 1.41 from the centre; a vertex near them would mean that the inner
  // trace had got a wall too.
  for (int32_t t = 0; t < mesh->triangleCount; ++t) {
    MeshVertex_t* v[3];
    ASSERT_EQ(MeshTriangleVertices(&mesh->triangles[t], v), ERR_OK);
    for (MeshVertex_t* mv : v) {
      const Vec3_t p = MeshVertexPoint(mv);
      EXPECT_TRUE(std::fabs(p.z - 6.0) < 1e-5 || std::fabs(p.z - 10.0) < 1e-5) << p.z;
      EXPECT_NEAR(std::hypot(p.x, p.y), 5.0, 2 * kBossChord);
    }
  }
  EXPECT_EQ(sil.GetBodyMesh(1.0), mesh);
}

// ---- Records and accessors -------------------------------------------------------

TEST(BossSilhouetteRecords, RoundTripsAndDamagedRecords) {
  const Vec3_t n{0, 0.6, 0.8};
  std::vector<FeatureOwner> features;
  features.emplace_back(new CMachBossFeature(TwoArcCircleTrace(1, 2, 3, 4), 7.5, &n));
  features.emplace_back(new CMachBossFeature(nullptr, 1.0, &n));
  features.emplace_back(new CMachSilhouetteFeature(
      SilhouetteList({BossSquareAt(0, 0, 10, 10, 3, true), TwoArcCircleTrace(5, 5, 2, 3)}), 2.0, &n));
  features.emplace_back(new CMachSilhouetteFeature(nullptr, 0.0, &n));
  // Each kind appears once with geometry and once without, so the record of a missing boundary or
  // list goes through the same checks as a full one.
  for (FeatureOwner& f : features) {
    const std::string bytes = BossWritten(f.get());
    FeatureOwner back;
    size_t used = 0;
    ASSERT_EQ(featuretest::ReadTypedBytes(bytes, &back, &used), ERR_OK);
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(back->GetType(), f->GetType());
    // The bytes are compared whole, and the object read back need not have the serial id of the
    // first, so the id is copied over before writing.
    back->serialId = f->serialId;
    EXPECT_EQ(BossWritten(back.get()), bytes);
    // Cut at every byte: a failure, nothing leaked.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      FeatureOwner part;
      EXPECT_NE(featuretest::ReadTypedBytes(bytes.substr(0, cut), &part), ERR_OK) << cut;
      EXPECT_EQ(part, nullptr);
    }
    // Class versions other than 1: refused before the base record.
    for (int32_t version : {0, 2, 3}) {
      std::string other = bytes;
      const std::string word = [&] {
        std::string w;
        PutBytesI32(&w, version);
        return w;
      }();
      // A typed record starts with a four-byte type code followed by a four-byte class version, so
      // this replaces the version alone. The reader must stop right after these 8 bytes.
      other.replace(4, 4, word);
      FeatureOwner refused;
      size_t at = 0;
      EXPECT_EQ(featuretest::ReadTypedBytes(other, &refused, &at), ERR_FAILED) << version;
      EXPECT_EQ(at, 8u) << version;
    }
  }
  auto* boss = static_cast<CMachBossFeature*>(features[0].get());
  FeatureOwner back;
  ASSERT_EQ(featuretest::ReadTypedBytes(BossWritten(boss), &back), ERR_OK);
  auto* bossBack = static_cast<CMachBossFeature*>(back.get());
  // Equal bytes alone would not reveal a field that both writing and reading leave out, so the
  // fields are also compared directly.
  EXPECT_EQ(bossBack->height, 7.5);
  ExpectPoint(bossBack->axis, 0, 0.6, 0.8, 0);
  ExpectSameVertexSet(bossBack->boundary, boss->boundary, 0);
}

std::string BossBaseBytes(CMachFeature* f) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  // The qualified call bypasses the virtual Write and puts out the base class part alone. The
  // output is caught by the installed archive, which has to stay in place during the call.
  EXPECT_EQ(f->CMachFeature::Write(nullptr), ERR_OK);
  return archive.bytes();
}

TEST(BossSilhouetteRecords, FieldsAreLaidOutInTheirOrder) {
  const Vec3_t n{0.0, -1.0, 0.0};
  CMachBossFeature boss(nullptr, 2.25, &n);
  // The base part is taken from the same object, so this pins only what the derived class adds: a
  // zero for the missing boundary, the height and then the axis as x, y, z. The axis has its one
  // nonzero value in the middle, which would expose swapped components.
  std::string expected;
  PutBytesI32(&expected, 5);  // type code
  PutBytesI32(&expected, 1);  // class version
  expected += BossBaseBytes(&boss);
  PutBytesI32(&expected, 0);  // no boundary
  PutBytesF64(&expected, 2.25);
  PutBytesF64(&expected, 0.0);
  PutBytesF64(&expected, -1.0);
  PutBytesF64(&expected, 0.0);
  EXPECT_EQ(BossWritten(&boss), expected);

  CMachSilhouetteFeature sil(nullptr, 4.5, &n);
  std::string silExpected;
  // Same layout with type code 12, where the zero after the base part stands for the empty trace
  // list.
  PutBytesI32(&silExpected, 12);
  PutBytesI32(&silExpected, 1);
  silExpected += BossBaseBytes(&sil);
  PutBytesI32(&silExpected, 0);
  PutBytesF64(&silExpected, 4.5);
  PutBytesF64(&silExpected, 0.0);
  PutBytesF64(&silExpected, -1.0);
  PutBytesF64(&silExpected, 0.0);
  EXPECT_EQ(BossWritten(&sil), silExpected);
}

TEST(BossSilhouetteRecords, TypedAccessorsAnswerForTheirOwnCodeOnly) {
  // Codes for which no feature is created are skipped, but the three kinds tested here must exist,
  // or the loop could pass without checking them.
  for (int32_t code = 1; code <= 12; ++code) {
    FeatureOwner f(MachFeatureCreateByType(code));
    if (code == MACHFEATURE_BOSS || code == MACHFEATURE_SILHOUETTE || code == MACHFEATURE_3D_POCKET) {
      ASSERT_NE(f, nullptr) << code;
    }
    if (f == nullptr) continue;
    CMopMachFeature ref;
    // The reference only points at the feature; f remains its owner and deletes it.
    ref.feature = f.get();
    EXPECT_EQ(ref.GetBossFeature() != nullptr, code == MACHFEATURE_BOSS) << code;
    EXPECT_EQ(ref.GetSilhouetteFeature() != nullptr, code == MACHFEATURE_SILHOUETTE) << code;
    EXPECT_EQ(ref.Get3DPocketFeature() != nullptr, code == MACHFEATURE_3D_POCKET) << code;
    EXPECT_EQ(f->classVersion, MachFeatureTypeInfo(code)->recordVersion) << code;
  }
  CMopMachFeature empty;
  empty.feature = nullptr;
  EXPECT_EQ(empty.GetBossFeature(), nullptr);
  EXPECT_EQ(empty.GetSilhouetteFeature(), nullptr);
  EXPECT_EQ(empty.Get3DPocketFeature(), nullptr);
}

}  // namespace

namespace {

std::string BossRecordData(const std::string& file) {
  // Binary mode keeps the bytes as they are, without newline translation. A file that cannot be
  // opened fails the check and gives an empty string.
  std::ifstream in(std::string(QUENLOW_TEST_DATA) + "/features/" + file, std::ios::binary);
  EXPECT_TRUE(in.good()) << file;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The typed record of the file, read whole; null when it does not read.
FeatureOwner ReadScriptRecord(const std::string& bytes) {
  FeatureOwner f;
  size_t used = 0;
  EXPECT_EQ(featuretest::ReadTypedBytes(bytes, &f, &used), ERR_OK);
  // The whole record has to be consumed; leftover bytes would mean that reader and script disagree
  // about the layout.
  EXPECT_EQ(used, bytes.size());
  return f;
}

// Records laid out by tests/data/features/make_records.py from the record
// layouts: read, checked field by field, and written again byte for byte.
TEST(BossSilhouetteRecords, RecordsLaidOutByTheScriptReadAndWriteBack) {
  {
    const std::string bytes = BossRecordData("boss_typed.bin");
    const FeatureOwner f = ReadScriptRecord(bytes);
    CMopMachFeature ref;
    ref.feature = f.get();
    CMachBossFeature* boss = ref.GetBossFeature();
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->height, 5.0);
    ExpectPoint(boss->axis, 0, 0, 1, 0);
    ASSERT_NE(boss->boundary, nullptr);
    // Four corners and the repeated closing one.
    EXPECT_EQ(RingCount(boss->boundary), 5);
    EXPECT_EQ(BossOrientation(boss->boundary), -1);
    double bottom = 0, top = 0;
    ASSERT_EQ(boss->GetZRange(nullptr, &bottom, &top), ERR_OK);
    EXPECT_EQ(bottom, 0.0);
    EXPECT_EQ(top, 5.0);
    // The written bytes can equal the file only with the serial id the script stored, so it is set
    // by hand before the comparison.
    boss->serialId = 45;
    EXPECT_EQ(BossWritten(boss), bytes);
  }
  {
    const std::string bytes = BossRecordData("silhouette_typed.bin");
    const FeatureOwner f = ReadScriptRecord(bytes);
    CMopMachFeature ref;
    ref.feature = f.get();
    CMachSilhouetteFeature* sil = ref.GetSilhouetteFeature();
    ASSERT_NE(sil, nullptr);
    EXPECT_EQ(sil->height, 2.0);
    ExpectPoint(sil->axis, 0, -1, 0, 0);
    ASSERT_EQ(BsListCount(sil->traces), 2);
    sil->serialId = 45;
    EXPECT_EQ(BossWritten(sil), bytes);
  }
  {
    const std::string bytes = BossRecordData("pocket3d_typed.bin");
    const FeatureOwner f = ReadScriptRecord(bytes);
    CMopMachFeature ref;
    ref.feature = f.get();
    CMach3DPocketFeature* pocket = ref.Get3DPocketFeature();
    ASSERT_NE(pocket, nullptr);
    EXPECT_TRUE(pocket->widensFace);
    ExpectPoint(pocket->axis, 0, 0, 1, 0);
    ASSERT_NE(pocket->boundary, nullptr);
    EXPECT_EQ(pocket->boundary->parts.size(), 2u);
    ASSERT_NE(pocket->openingTrace, nullptr);
    Mesh_t* mesh = nullptr;
    ASSERT_EQ(pocket->BuildMesh(kBossChord, &mesh), ERR_OK);
    EXPECT_NEAR(meshtest::VisibleArea(mesh), 100.0, 1e-4);
    // BuildMesh hands its mesh to the caller, who frees it, unlike GetBodyMesh, whose mesh the
    // feature keeps and returns again.
    MeshFree(&mesh);
    pocket->serialId = 45;
    EXPECT_EQ(BossWritten(pocket), bytes);
  }
}

}  // namespace

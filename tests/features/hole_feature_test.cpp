// The hole feature's constructors, circles and centre points at a depth, Z
// range, axis, first-segment queries and display curves.
#include "features/MachHoleFeature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/vec.h"
#include "mesh/mesh.h"
#include "trace/trace.h"
#include "tests/support/closed_mesh_judge.h"
#include "tests/support/hole_profile.h"
#include "tests/support/judge_depth.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

// Most geometry checks below reduce to this one distance: a point is right when it lies the
// expected radius away from an expected centre, whichever way the hole is tilted.
double HoleDist(const Vec3_t& a, const Vec3_t& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

using featuretest::HoleProfileTrace;

// A hole at the origin with its axis up has its top at height 0 and its bottom at -10, so heights
// run negative while GetDepth gives the positive 10.
TEST(HoleFeature, StraightHoleQueries) {
  const Vec3_t centre{0, 0, 0};
  const Vec3_t axis{0, 0, 1};
  CMachHoleFeature hole(&centre, &axis, 5.0, 10.0);
  EXPECT_EQ(hole.classVersion, 1);
  EXPECT_EQ(hole.tag, 1);
  EXPECT_DOUBLE_EQ(hole.GetDepth(), 10.0);
  EXPECT_DOUBLE_EQ(hole.GetRadiusAtDepth(0, -4.0), 5.0);
  EXPECT_DOUBLE_EQ(hole.GetRadiusAtDepth(1, -2.0), 5.0);
  double bottom = 0.0, top = 0.0;
  ASSERT_EQ(hole.GetZRange(nullptr, &bottom, &top), ERR_OK);
  EXPECT_DOUBLE_EQ(bottom, -10.0);
  EXPECT_DOUBLE_EQ(top, 0.0);
  EXPECT_EQ(hole.GetCategory(), 1);
  // Starts as zeros, so the 1 found in z below must have been written by GetAxis.
  Vec3_t got{};
  hole.GetAxis(&got);
  EXPECT_EQ(got.z, 1.0);

  struct Row {
    const char* name;
    double d;
    double radius;
    // The circle's height is -|d| below a top at 0: -6 for both d = -6 and d = +6, and -25 for a
    // depth past the bottom, which is not clamped to -10.
    double centreZ;
  };
  // d = +6 lies at the height of d = -6 but takes the radius at the clamped
  // height 0; on a straight hole both are 5.
  for (const Row& r : {Row{"at -6", -6.0, 5.0, -6.0}, Row{"at +6", 6.0, 5.0, -6.0}, Row{"top", 0.0, 5.0, 0.0},
                       Row{"below the bottom", -25.0, 5.0, -25.0}}) {
    SCOPED_TRACE(r.name);
    OwnedTraceList circles;
circles.l = hole.GetTracesAtDepth(nullptr, r.d);
    const std::vector<PointRun> traces = ListPoints(circles.l);
    // One placement gives one circle. The size is asserted, not just expected, because traces[0]
    // is read straight after.
    ASSERT_EQ(traces.size(), 1u);
    const PointRun& pts = traces[0];
    // A circle comes back as four vertices, so checking each one's distance from the centre covers
    // the whole trace.
    ASSERT_EQ(pts.size(), 4u);
    const Vec3_t c{0, 0, r.centreZ};
    for (const Vec3_t& p : pts) EXPECT_NEAR(HoleDist(p, c), r.radius, 1e-12);
    EXPECT_NEAR(pts[0].x, r.radius, 1e-12);  // starts on the placement's X axis
  }
  OwnedTraceList points;
// A positive depth is taken downwards here too: 10.0 gives the point at z = -10, the same one
// -10.0 would name by its size.
points.l = hole.GetCenterPointsAtDepth(nullptr, 10.0);
  const std::vector<PointRun> pointTraces = ListPoints(points.l);
  ASSERT_EQ(pointTraces.size(), 1u);
  const PointRun& p = pointTraces[0];
  ASSERT_EQ(p.size(), 1u);
  EXPECT_NEAR(HoleDist(p[0], Vec3_t{0, 0, -10}), 0.0, 1e-12);

  // Depths far outside the hole still give its radius, far down the axis.
  for (const double far : {1e300, -1e300}) {
    OwnedTraceList distant;
    distant.l = hole.GetTracesAtDepth(nullptr, far);
    const std::vector<PointRun> rings = ListPoints(distant.l);
    ASSERT_EQ(rings.size(), 1u);
    for (const Vec3_t& q : rings[0]) {
      // At a depth of 1e300 a fixed tolerance on z means nothing, so z need merely be finite. The
      // radius is measured in x and y alone, which the huge height must not disturb.
      EXPECT_TRUE(std::isfinite(q.z));
      EXPECT_NEAR(std::hypot(q.x, q.y), 5.0, 1e-12);
    }
  }
  // Depths that are not numbers find nothing.
  EXPECT_EQ(hole.GetTracesAtDepth(nullptr, std::nan("")), nullptr);
  // Infinity is refused like a value that is no number, while the finite 1e300 above is accepted.
  EXPECT_EQ(hole.GetTracesAtDepth(nullptr, HUGE_VAL), nullptr);
  EXPECT_EQ(hole.GetCenterPointsAtDepth(nullptr, -HUGE_VAL), nullptr);
}

// Covers a hole that lacks its profile, its placements or both. Queries with an error code answer
// ERR_EMPTY and those returning a list answer null, so a caller must expect either form.
TEST(HoleFeature, WithoutProfileOrPlacement) {
  CMachHoleFeature empty;
  double bottom = 0.0, top = 0.0;
  EXPECT_EQ(empty.GetZRange(nullptr, &bottom, &top), ERR_EMPTY);
  EXPECT_EQ(empty.GetTracesAtDepth(nullptr, -1.0), nullptr);
  EXPECT_EQ(empty.GetCenterPointsAtDepth(nullptr, 1.0), nullptr);
  // Filled with ones so that the zeros expected below show GetAxis overwriting its output even
  // when there is no placement to take an axis from.
  Vec3_t axis{1, 1, 1};
  empty.GetAxis(&axis);
  EXPECT_EQ(axis.x, 0.0);
  EXPECT_EQ(axis.z, 0.0);
  Vec3_t point{};
  EXPECT_EQ(empty.GetFirstPlacementPoint(&point), ERR_EMPTY);
  EXPECT_EQ(empty.BuildCurves(0.01), ERR_EMPTY);

  // An axis of no length gives no placement; sizes that are not finite and
  // positive give no profile.
  const Vec3_t centre{1, 2, 3};
  const Vec3_t none{0, 0, 0};
  const Vec3_t up{0, 0, 1};
  // Profile and placement are built independently in this constructor: the zero axis costs the
  // placement but the profile is still made. GetZRange needs both, hence ERR_EMPTY.
  CMachHoleFeature noAxis(&centre, &none, 5.0, 10.0);
  EXPECT_TRUE(noAxis.placements.empty());
  EXPECT_NE(noAxis.profile, nullptr);
  EXPECT_EQ(noAxis.GetZRange(nullptr, &bottom, &top), ERR_EMPTY);
  // The same four sizes are tried as radius and as depth. Each leaves the profile null while the
  // placement, which depends on centre and axis alone, is still added.
  for (const double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    CMachHoleFeature noRadius(&centre, &up, bad, 10.0);
    EXPECT_EQ(noRadius.profile, nullptr) << bad;
    EXPECT_EQ(noRadius.placements.size(), 1u);
    CMachHoleFeature noDepth(&centre, &up, 5.0, bad);
    EXPECT_EQ(noDepth.profile, nullptr) << bad;
    EXPECT_EQ(noDepth.GetTracesAtDepth(nullptr, -1.0), nullptr);
  }
}

// The three placements share one profile and one axis direction, so results can be matched to them
// by index. Both the circles and the display curves must follow the order in which placements were
// added.
TEST(HoleFeature, ThreePlacementsInOrderWithCurves) {
  const Vec3_t centre{0, 0, 0};
  const Vec3_t axis{0, 0, 1};
  CMachHoleFeature hole(&centre, &axis, 3.0, 8.0);
  const Vec3_t second{10, 0, 0};
  const Vec3_t third{0, 20, 5};
  ASSERT_EQ(hole.AddPlacementAt(&second), ERR_OK);
  ASSERT_EQ(hole.AddPlacementAt(&third), ERR_OK);
  OwnedTraceList circles;
circles.l = hole.GetTracesAtDepth(nullptr, -2.0);
  const std::vector<PointRun> traces = ListPoints(circles.l);
  ASSERT_EQ(traces.size(), 3u);
  // Depth counts from each placement's own top: the third stands at z = 5, so depth 2 puts its
  // circle at 5 - 2 = 3.
  const Vec3_t centres[3] = {{0, 0, -2}, {10, 0, -2}, {0, 20, 3}};
  for (int i = 0; i < 3; ++i) {
    for (const Vec3_t& p : traces[i]) EXPECT_NEAR(HoleDist(p, centres[i]), 3.0, 1e-12) << i;
  }
  // Display curves: the top circles, then the bottom ones.
  ASSERT_EQ(hole.BuildCurves(0.01), ERR_OK);
  // BuildCurves leaves its result in the hole's own field, unlike GetTracesAtDepth, which returns
  // a list to the caller.
  const std::vector<PointRun> curves = ListPoints(hole.curves);
  // Three placements times two ends of the hole make six curves.
  ASSERT_EQ(curves.size(), 6u);
  const Vec3_t tops[3] = {{0, 0, 0}, {10, 0, 0}, {0, 20, 5}};
  for (int i = 0; i < 3; ++i) {
    for (const Vec3_t& p : curves[i]) EXPECT_NEAR(HoleDist(p, tops[i]), 3.0, 1e-12);
    // Curve i + 3 is the bottom circle of placement i. For the third placement that is a height of
    // 5 - 8 = -3.
    const Vec3_t low{tops[i].x, tops[i].y, tops[i].z - 8.0};
    for (const Vec3_t& p : curves[i + 3]) EXPECT_NEAR(HoleDist(p, low), 3.0, 1e-12);
  }
}

// Three queries look at the first profile segment, and they must agree on whether it slopes. A
// slope counts once the radius changes by more than the tolerance: 5 to 5.0005 is a change of
// 0.0005, under the 0.001 used here.
TEST(HoleFeature, FirstSegment) {
  struct Row {
    const char* name;
    std::vector<std::pair<double, double>> profile;
    bool has;
    // Height of the segment's lower end, the radii at its upper and lower ends, and its angle. For
    // the countersink (6, 0) to (3, -3) the angle is atan((6 - 3) / -3) = atan(-1), or -45
    // degrees.
    double lowerZ, upper, lower, degrees;
  };
  const std::vector<Row> rows = {
      {"45-degree countersink", {{6, 0}, {3, -3}, {3, -10}}, true, -3, 6, 3, -45},
      {"straight hole", {{5, 0}, {5, -10}}, false, 0, 0, 0, 0},
      {"one vertex", {{5, 0}}, false, 0, 0, 0, 0},
      {"slope within the tolerance", {{5, 0}, {5.0005, -10}}, false, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Without a frame and an origin the hole gets a profile but no placement, which is enough for
    // these queries because they read the profile alone.
    CMachHoleFeature hole(HoleProfileTrace(r.profile), nullptr, nullptr);
    // No row expects 99, so a match below proves the output was written.
    double lowerZ = 99, upper = 99, lower = 99, degrees = 99;
    EXPECT_EQ(hole.HasRadius(0.001), r.has);
    EXPECT_EQ(hole.GetFirstSegment(0.001, &lowerZ, &upper, &lower), r.has);
    EXPECT_EQ(hole.GetFirstSegmentAngle(0.001, &degrees), r.has);
    // Rows without a sloping segment stop here. Nothing is required of the outputs when a query
    // answers false.
    if (!r.has) continue;
    EXPECT_DOUBLE_EQ(lowerZ, r.lowerZ);
    EXPECT_DOUBLE_EQ(upper, r.upper);
    EXPECT_DOUBLE_EQ(lower, r.lower);
    // atan((x0 - x1) / z1): a cone widening upwards over a negative z1.
    EXPECT_NEAR(degrees, r.degrees, 1e-12);
  }
}

// Checks two constructors: one takes a ready profile with a frame and an origin, the other a
// centre, an axis and sizes.
TEST(HoleFeature, ConstructorsPlaceTheHole) {
  // Profile and frame: the profile moves by -origin, the placement takes the
  // frame's axes and the origin, and the serial id is renewed.
  CMachHoleFeature before;
  // The frame's own origin stays zero; the 3.0 expected in the placement below comes from the
  // separate origin argument.
  CvFrame_t frame{};
  const Vec3_t z{0, 0, 1};
  ASSERT_EQ(Mat3FromZAxis(&z, &frame.axes), ERR_OK);
  const Vec3_t origin{1, 2, 3};
  CMachHoleFeature moved(HoleProfileTrace({{5, 3}, {5, -7}}), &frame, &origin);
  EXPECT_NE(moved.serialId, before.serialId);
  // Subtracting (1, 2, 3) from the first vertex (5, 0, 3) gives (4, -2, 0). The radius coordinate
  // x moves too, not just the height.
  const std::vector<Vec3_t> profile = TracePoints(moved.profile);
  ASSERT_EQ(profile.size(), 2u);
  EXPECT_DOUBLE_EQ(profile[0].x, 4.0);
  EXPECT_DOUBLE_EQ(profile[0].y, -2.0);
  EXPECT_DOUBLE_EQ(profile[0].z, 0.0);
  ASSERT_EQ(moved.placements.size(), 1u);
  EXPECT_EQ(moved.placements[0]->frame.origin.z, 3.0);

  // Centre and a tilted axis: the hole stands at the centre, down the axis.
  const Vec3_t centre{10, -4, 7};
  // The vector (1, 2, 2) has length 3, so the unit axis is (1/3, 2/3, 2/3), with every component
  // in play.
  Vec3_t tilted{1, 2, 2};
  ASSERT_EQ(VecNormalize(&tilted), ERR_OK);
  CMachHoleFeature hole(&centre, &tilted, 2.0, 6.0);
  Vec3_t at{};
  ASSERT_EQ(hole.GetFirstPlacementPoint(&at), ERR_OK);
  EXPECT_NEAR(HoleDist(at, centre), 0.0, 1e-12);
  Vec3_t axis{};
  hole.GetAxis(&axis);
  EXPECT_NEAR(HoleDist(axis, tilted), 0.0, 1e-12);
  OwnedTraceList points;
points.l = hole.GetCenterPointsAtDepth(nullptr, 6.0);
  const std::vector<PointRun> pointTraces = ListPoints(points.l);
  ASSERT_EQ(pointTraces.size(), 1u);
  // Six units down the tilted axis from (10, -4, 7) is (10 - 2, -4 - 4, 7 - 4) = (8, -8, 3).
  const Vec3_t bottom{centre.x - 6 * tilted.x, centre.y - 6 * tilted.y, centre.z - 6 * tilted.z};
  EXPECT_NEAR(HoleDist(pointTraces[0][0], bottom), 0.0, 1e-12);
}

// A random unit vector, drawn one number to a statement.
Vec3_t HoleRandomUnit(std::mt19937_64* gen) {
  // Independent normal coordinates, once normalised, favour no direction on the sphere, which
  // uniform coordinates from a cube would.
  std::normal_distribution<double> n(0.0, 1.0);
  Vec3_t v{};
  do {
    // Separate statements fix the order in which the generator is used. As arguments of one call
    // the three draws could be evaluated in any order.
    v.x = n(*gen);
    v.y = n(*gen);
    v.z = n(*gen);
  } while (VecNormalize(&v) != ERR_OK);
  return v;
}

// The circles of random profiles at random depths for placements with random
// tilted frames, against the placement rule M^T (o - |d| z) and a linear
// interpolation of the profile written here, away from the shoulders.
TEST(HoleFeature, CirclesAgainstDirectInterpolation) {
  // The fixed seed makes a failing case number from the trace reproducible with the same standard
  // library.
  std::mt19937_64 gen(121);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int cases = testsupport::JudgeCases(300, 40);
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    // A profile from the top down, radii between 0.5 and 10, heights falling.
    const int count = 2 + static_cast<int>(gen() % 7);
    std::vector<std::pair<double, double>> xz;
    double z = 0.0;
    for (int i = 0; i < count; ++i) {
      const double x = 0.5 + 9.5 * unit(gen);
      xz.emplace_back(x, z);
      // A drop of at least 0.5 keeps each segment from being flat, so the interpolation below can
      // divide by the height difference.
      const double drop = 0.5 + 4.0 * unit(gen);
      z -= drop;
    }
    CMachHoleFeature hole(HoleProfileTrace(xz), nullptr, nullptr);
    const int placementCount = 1 + static_cast<int>(gen() % 3);
    for (int p = 0; p < placementCount; ++p) {
      CvFrame_t frame{};
      const Vec3_t a = HoleRandomUnit(&gen);
      ASSERT_EQ(Mat3FromZAxis(&a, &frame.axes), ERR_OK);
      Vec3_t o{};
      o.x = 100.0 * (unit(gen) - 0.5);
      o.y = 100.0 * (unit(gen) - 0.5);
      o.z = 100.0 * (unit(gen) - 0.5);
      ASSERT_EQ(hole.AddPlacement(&frame, &o), ERR_OK);
    }
    // A height inside a segment, at least 0.05 from its ends.
    const int seg = static_cast<int>(gen() % static_cast<uint64_t>(count - 1));
    const double zTop = xz[seg].second;
    const double zLow = xz[seg + 1].second;
    // A fraction of the segment between 0.05 and 0.95. It keeps d off the shoulders, where two
    // segments meet and the choice of segment would matter.
    const double t = 0.05 + 0.9 * unit(gen);
    const double d = zTop + t * (zLow - zTop);
    // With radii 4 and 2 at heights -2 and -4, a height of -3 is halfway down and gives radius 4 +
    // 0.5 * (2 - 4) = 3.
    const double radius = xz[seg].first + (d - zTop) / (zLow - zTop) * (xz[seg + 1].first - xz[seg].first);
    const bool inFrame = gen() % 2 == 0;
    CvFrame_t view{};
    // Drawn whether or not the view is used, so the generator advances alike in both kinds of
    // case.
    const Vec3_t viewAxis = HoleRandomUnit(&gen);
    ASSERT_EQ(Mat3FromZAxis(&viewAxis, &view.axes), ERR_OK);
    view.origin = Vec3_t{3.0, -7.0, 11.0};

    OwnedTraceList circles;
circles.l = hole.GetTracesAtDepth(inFrame ? &view : nullptr, d);
    const std::vector<PointRun> traces = ListPoints(circles.l);
    ASSERT_EQ(traces.size(), static_cast<size_t>(placementCount));
    for (int p = 0; p < placementCount; ++p) {
      const Mat3_t& m = hole.placements[p]->frame.axes;
      const Vec3_t& o = hole.placements[p]->frame.origin;
      // The placement stores its origin in its own axes, not in world coordinates, so going down
      // the hole is a plain subtraction from z.
      const Vec3_t local{o.x, o.y, o.z - std::fabs(d)};
      // The rows of m are the placement's axes in world coordinates. Multiplying by the transpose
      // therefore takes the local point out to the world.
      Vec3_t centre{m.m[0] * local.x + m.m[3] * local.y + m.m[6] * local.z,
                    m.m[1] * local.x + m.m[4] * local.y + m.m[7] * local.z,
                    m.m[2] * local.x + m.m[5] * local.y + m.m[8] * local.z};
      Vec3_t xAxis{m.m[0], m.m[1], m.m[2]};
      if (inFrame) {
        const Vec3_t rel{centre.x - view.origin.x, centre.y - view.origin.y, centre.z - view.origin.z};
        const Mat3_t& f = view.axes;
        // The opposite direction to the placement rule: the view's origin is a world point,
        // subtracted first, and the rows then project the remainder onto the view's axes.
        centre = Vec3_t{f.m[0] * rel.x + f.m[1] * rel.y + f.m[2] * rel.z,
                        f.m[3] * rel.x + f.m[4] * rel.y + f.m[5] * rel.z,
                        f.m[6] * rel.x + f.m[7] * rel.y + f.m[8] * rel.z};
      }
      const PointRun& pts = traces[p];
      ASSERT_EQ(pts.size(), 4u);
      // Looser than the 1e-12 used for upright holes, since tilted frames and origins up to 50
      // along each axis bring more rounding.
      for (const Vec3_t& q : pts) EXPECT_NEAR(HoleDist(q, centre), radius, 1e-9);
      // The start point is compared in world coordinates alone, because xAxis is not turned into
      // the view.
      if (!inFrame) {
        // The circle starts on the placement's own X axis.
        const Vec3_t start{centre.x + radius * xAxis.x, centre.y + radius * xAxis.y, centre.z + radius * xAxis.z};
        EXPECT_NEAR(HoleDist(pts[0], start), 0.0, 1e-9);
      }
    }
  }
}

// Checks the sector count for a chord tolerance and a radius, including both clamps and the error
// codes. A bad tolerance is ERR_BAD_ARG, a missing radius ERR_EMPTY.
TEST(HoleFeature, SectorCounts) {
  struct Row {
    const char* name;
    double tolerance, radius;
    ErrorKind rc;
    int32_t count;
  };
  // In the usual row acos(1 - 0.001 / 5) is about 0.02, and 6.2832 / 0.02 gives 314 after
  // truncation. A tolerance of 30 on radius 5 would ask for acos(-5), which does not exist, so the
  // minimum count is returned instead.
  const Row rows[] = {
      {"tolerance 0", 0.0, 5.0, ERR_BAD_ARG, 0},
      {"negative tolerance", -1.0, 5.0, ERR_BAD_ARG, 0},
      {"tolerance not a number", std::nan(""), 5.0, ERR_BAD_ARG, 0},
      {"no radius", 0.01, 0.0, ERR_EMPTY, 0},
      {"no-radius value", 0.01, kMachHoleNoRadiusLargest, ERR_EMPTY, 0},
      {"tolerance beyond the diameter", 30.0, 5.0, ERR_OK, kMachHoleMinSectors},
      {"tiny tolerance capped", 1e-12, 5.0, ERR_OK, kMachHoleMaxSectors},
      {"usual", 0.001, 5.0, ERR_OK, static_cast<int32_t>(6.283185307179586 / std::acos(1.0 - 0.001 / 5.0))},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int32_t count = -1;
    EXPECT_EQ(HoleSectorCount(r.tolerance, r.radius, &count), r.rc);
    // Error rows carry a count of 0 merely as a filler; the count is compared on success.
    if (r.rc == ERR_OK) {
      EXPECT_EQ(count, r.count);
    }
  }
}

// The inscribed solid of a profile revolved in n sectors: frusta of regular
// n-gons, written here from the profile alone.
double HolePolygonVolume(const std::vector<std::pair<double, double>>& xz, int n) {
  // Area of a regular n-gon per squared circumradius. For n = 4 this is 0.5 * 4 * sin(90 degrees)
  // = 2, and a square inscribed in radius r does have area 2r².
  const double k = 0.5 * n * std::sin(6.283185307179586 / n);
  double v = 0.0;
  for (size_t i = 1; i < xz.size(); ++i) {
    const double a1 = k * xz[i - 1].first * xz[i - 1].first;
    const double a2 = k * xz[i].first * xz[i].first;
    // The frustum formula covers each segment kind: a wall with a1 = a2 gives height times area, a
    // shoulder of height 0 adds nothing, and a point with a2 = 0 gives a third of the prism.
    v += std::fabs(xz[i - 1].second - xz[i].second) / 3.0 * (a1 + a2 + std::sqrt(a1 * a2));
  }
  return v;
}

// The volume with true circles instead of polygons, an upper bound for the inscribed mesh. Radius
// 5 and depth 10 give about 785.4.
double HoleRevolvedVolume(const std::vector<std::pair<double, double>>& xz) {
  double v = 0.0;
  for (size_t i = 1; i < xz.size(); ++i) {
    const double r1 = xz[i - 1].first, r2 = xz[i].first;
    v += 3.141592653589793 * std::fabs(xz[i - 1].second - xz[i].second) * (r1 * r1 + r1 * r2 + r2 * r2) / 3.0;
  }
  return v;
}

// Closed meshes of the hole shapes users have, each at three placements (one
// on a tilted axis): watertight, no degenerate triangle, admesh mends nothing,
// and the volume of the inscribed polygonal solid. The mesh keeps its
// vertices in single precision, so the volume agrees to that precision.
TEST(HoleFeature, ClosedMeshesAreWatertightWithTheInscribedVolume) {
  // Half the point angle is 59 degrees, so a cone closing from radius 4 falls 4 / tan(59 degrees),
  // about 2.403.
  const double drop = 4.0 / std::tan(59.0 * 3.141592653589793 / 180.0);  // 118-degree point
  struct Shape {
    const char* name;
    std::vector<std::pair<double, double>> profile;
  };
  const std::vector<Shape> shapes = {
      {"through hole", {{5, 0}, {5, -10}}},
      {"counterbore", {{5, 0}, {5, -4}, {3, -4}, {3, -10}}},
      {"countersink", {{6, 0}, {3, -3}, {3, -10}}},
      {"drill point", {{4, 0}, {4, -10}, {0, -10 - drop}}},
  };
  testsupport::ScratchDir dir;
  for (const double tolerance : {0.01, 0.001}) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(tolerance));
      // Starts without a placement, so the three added below are the whole set and the volume can
      // be compared with three times one hole.
      CMachHoleFeature hole(HoleProfileTrace(shape.profile), nullptr, nullptr);
      const Vec3_t at[2] = {{0, 0, 0}, {30, -5, 2}};
      for (const Vec3_t& o : at) ASSERT_EQ(hole.AddPlacementAt(&o), ERR_OK);
      CvFrame_t tilted{};
      Vec3_t axis{1, -2, 3};
      ASSERT_EQ(VecNormalize(&axis), ERR_OK);
      ASSERT_EQ(Mat3FromZAxis(&axis, &tilted.axes), ERR_OK);
      const Vec3_t o{-12, 7, 20};
      ASSERT_EQ(hole.AddPlacement(&tilted, &o), ERR_OK);

      Mesh_t* mesh = nullptr;
      ASSERT_EQ(hole.BuildClosedMesh(tolerance, &mesh), ERR_OK);
      ASSERT_NE(mesh, nullptr);
      const testsupport::ClosedMeshSolid solid = testsupport::JudgeClosedMesh(mesh);
      EXPECT_GT(solid.triangles, 0);
      // Zero unpaired edges is what separates this mesh from the bare walls of GetBodyMesh, which
      // a later test expects to be open.
      EXPECT_EQ(solid.unpaired, 0);
      EXPECT_EQ(solid.repeated, 0);
      EXPECT_EQ(solid.degenerate, 0);
      int32_t sectors = 0;
      // The expected volume must use the same sector count as the mesh. It comes from the first
      // radius, which in these four shapes is also the largest, and serves the whole profile.
      ASSERT_EQ(HoleSectorCount(tolerance, shape.profile.front().first, &sectors), ERR_OK);
      const double inscribed = 3.0 * HolePolygonVolume(shape.profile, sectors);
      EXPECT_NEAR(solid.volume, inscribed, inscribed * 1e-6);
      // Strictly less, because a polygon with its corners on the circle leaves out the slivers
      // outside its sides.
      EXPECT_LT(solid.volume, 3.0 * HoleRevolvedVolume(shape.profile));
      testsupport::ExpectAdmeshMendsNothing(mesh, dir.file("hole.stl"));
      // The caller owns the mesh from BuildClosedMesh and has to free it in each round.
      MeshFree(&mesh);
    }
  }
}

// Failures must leave the output mesh null, so a caller may test the pointer as well as the error
// code.
TEST(HoleFeature, MeshBadInputGivesACleanError) {
  const Vec3_t centre{0, 0, 0};
  const Vec3_t up{0, 0, 1};
  CMachHoleFeature hole(&centre, &up, 5.0, 10.0);
  for (const double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    Mesh_t* mesh = nullptr;
    EXPECT_EQ(hole.BuildClosedMesh(bad, &mesh), ERR_BAD_ARG) << bad;
    EXPECT_EQ(mesh, nullptr);
    // The same tolerance through GetBodyMesh, which has no error code and reports the refusal as
    // null.
    EXPECT_EQ(hole.GetBodyMesh(bad), nullptr);
  }
  EXPECT_EQ(hole.BuildClosedMesh(0.01, nullptr), ERR_BAD_ARG);
  CMachHoleFeature empty;
  Mesh_t* mesh = nullptr;
  EXPECT_EQ(empty.BuildClosedMesh(0.01, &mesh), ERR_EMPTY);
  EXPECT_EQ(mesh, nullptr);
  // Passing an origin without a frame gives each odd hole below a placement, so what fails is the
  // profile and not a missing place.
  const Vec3_t o{0, 0, 0};
  struct Row {
    const char* name;
    std::vector<std::pair<double, double>> profile;
    ErrorKind rc;
  };
  // The codes separate two kinds of profile: a radius that is negative or no number is
  // ERR_BAD_ARG, while well-formed vertices that enclose nothing are ERR_EMPTY.
  const std::vector<Row> rows = {
      {"not a number", {{5, 0}, {std::nan(""), -5}, {5, -10}}, ERR_BAD_ARG},
      {"behind the axis", {{5, 0}, {-1, -5}, {5, -10}}, ERR_BAD_ARG},
      {"radius 0 all the way", {{0, 0}, {0, -10}}, ERR_EMPTY},
      {"one vertex", {{5, 0}}, ERR_EMPTY},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CMachHoleFeature odd(HoleProfileTrace(r.profile), nullptr, &o);
    Mesh_t* out = nullptr;
    EXPECT_EQ(odd.BuildClosedMesh(0.01, &out), r.rc);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(odd.GetPlacementMesh(0.01, odd.GetFirstPlacement()), nullptr);
  }
  // A profile climbing back up still revolves into a closed mesh.
  CMachHoleFeature climbing(HoleProfileTrace({{5, 0}, {4, -6}, {3, -2}, {2, -10}}), nullptr, &o);
  Mesh_t* out = nullptr;
  ASSERT_EQ(climbing.BuildClosedMesh(0.01, &out), ERR_OK);
  // Closedness alone is checked here. HolePolygonVolume adds absolute height differences, so for a
  // wall that climbs from -6 to -2 it would not give the enclosed volume.
  EXPECT_EQ(testsupport::JudgeClosedMesh(out).unpaired, 0);
  MeshFree(&out);
}

// Contrasts three meshes of one hole: the walls, kept per tolerance; the top, built anew for the
// caller; and a mesh per placement, kept whatever the tolerance.
TEST(HoleFeature, BodyTopAndPlacementMeshes) {
  const Vec3_t centre{0, 0, 0};
  const Vec3_t up{0, 0, 1};
  CMachHoleFeature hole(&centre, &up, 5.0, 10.0);
  Mesh_t* body = hole.GetBodyMesh(0.01);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(hole.GetBodyMesh(0.01 + 5e-15), body);  // within 1e-14: kept
  // Copied as a number because the next GetBodyMesh call, with another tolerance, may replace the
  // mesh that body points to.
  const int32_t coarse = body->triangleCount;
  Mesh_t* finer = hole.GetBodyMesh(0.001);
  ASSERT_NE(finer, nullptr);
  EXPECT_GT(finer->triangleCount, coarse);
  // The walls alone are open at the top and the bottom.
  EXPECT_GT(testsupport::JudgeClosedMesh(finer).unpaired, 0);

  // This mesh goes to the caller, who frees it below; the body and placement meshes stay with the
  // hole and are not freed here.
  Mesh_t* top = nullptr;
  ASSERT_EQ(hole.BuildMesh(0.01, &top), ERR_OK);
  ASSERT_NE(top, nullptr);
  EXPECT_GT(top->triangleCount, 0);
  for (int32_t v = 0; v < top->vertexCount; ++v) EXPECT_EQ(top->vertices[v].z, 0.0);
  MeshFree(&top);

  // A placement mesh serves every tolerance while its placement stays; after
  // the placement is deleted and a new one appended, the new one gets a mesh
  // of its own position.
  MachFeaturePlacement* first = hole.GetFirstPlacement();
  Mesh_t* placed = hole.GetPlacementMesh(0.01, first);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(hole.GetPlacementMesh(0.5, first), placed);
  // The pointer must not be used after this. A new placement may even get the same address, so a
  // mesh still filed under it would belong to the old position.
  hole.DeletePlacement(first);
  const Vec3_t far{100, 0, 0};
  ASSERT_EQ(hole.AddPlacementAt(&far), ERR_OK);
  Mesh_t* moved = hole.GetPlacementMesh(0.01, hole.GetFirstPlacement());
  ASSERT_NE(moved, nullptr);
  ASSERT_GT(moved->vertexCount, 0);
  // A hole of radius 5 at x = 100 reaches from 95 to 105 and the deleted one from -5 to 5, so a
  // limit of 90 tells them apart.
  for (int32_t v = 0; v < moved->vertexCount; ++v) EXPECT_GT(moved->vertices[v].x, 90.0);
  EXPECT_EQ(hole.GetPlacementMesh(0.01, nullptr), nullptr);
}

}  // namespace

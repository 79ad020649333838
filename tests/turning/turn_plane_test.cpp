// Profiles drawn in part space carried into the turning plane: every vertex
// checked against (Z - d, X, Y) worked out here from the frame by plain
// arithmetic, on random frames, reference points and traces of both kinds
// (in a plane y = constant, starting on the axis) and mixed lists.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/geom_test_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/trace_list_fixtures.h"
#include "turning/TurnAxes.h"

namespace {

// Values here stay in the low hundreds, where neighbouring doubles lie less than 6e-14 apart, so
// 1e-12 leaves room for a few roundings and nothing more.
constexpr double kEps = 1e-12;

// A frame of random origin and orthonormal axes.
CvFrame_t RandomFrame(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-50, 50);
  const Vec3_t x = RandomUnit(rng);
  // The cross product is square to x but shorter than a unit vector unless the two directions are
  // square to each other, so it is normalised. The later cross product z then needs no scaling and
  // completes a right-handed set.
  Vec3_t y = Cross3(RandomUnit(rng), x);
  const double l = std::sqrt(Dot3(y, y));
  y = Vec3_t{y.x / l, y.y / l, y.z / l};
  const Vec3_t z = Cross3(x, y);
  // The axes are stored one after the other: X in m[0..2], Y in m[3..5], Z in m[6..8].
  // OffsetAlongZ relies on that order.
  return CvFrame_t{{u(rng), u(rng), u(rng)}, {{x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z}}};
}

// Points of a trace lying in the plane y = c.
PointRun InPlaneY(std::mt19937& rng, int n) {
  // One height c is drawn and shared by all the points, so the trace is planar whatever x and z
  // turn out to be.
  std::uniform_real_distribution<double> u(-40, 40);
  const double c = u(rng);
  PointRun p;
  for (int i = 0; i < n; ++i) p.push_back({u(rng), c, u(rng)});
  return p;
}

// Points of a planar trace starting on y = 0, its plane well away from any
// plane y = constant.
PointRun StartingOnAxis(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> u(-40, 40), w(-10, 10);
  for (;;) {
    const Vec3_t a = RandomUnit(rng), b = RandomUnit(rng);
    const Vec3_t normal = Cross3(a, b);
    const double l = std::sqrt(Dot3(normal, normal));
    // l is the sine of the angle between a and b: under 0.3 (about 17 degrees) they span the plane
    // poorly. A normal within about 26 degrees of the y axis is drawn again too, as such a plane
    // would come close to the other kind of trace and blur which offset rule applies.
    if (l < 0.3 || std::fabs(normal.y) / l > 0.9) continue;
    const Vec3_t s{u(rng), 0.0, u(rng)};
    PointRun p{s};
    for (int i = 1; i < n; ++i) {
      // Each later vertex is s plus a mix of a and b, so it stays in the plane through s up to
      // rounding, while only the first vertex is bound to y = 0.
      const double sa = w(rng), sb = w(rng);
      p.push_back({s.x + sa * a.x + sb * b.x, s.y + sa * a.y + sb * b.y, s.z + sa * a.z + sb * b.z});
    }
    return p;
  }
}

// The expected d: the way from the reference point to the frame origin, measured along the frame's
// Z axis. With origin (1, 2, 3), reference (0, 0, 0) and Z = (0, 0, 1) it is 3, and a point (1, 3,
// 2) should map to (2 - 3, 1, 3) = (-1, 1, 3).
double OffsetAlongZ(const CvFrame_t& f, const Vec3_t& r) {
  if (f.origin.x == r.x && f.origin.y == r.y && f.origin.z == r.z) return 0.0;
  return (f.origin.x - r.x) * f.axes.m[6] + (f.origin.y - r.y) * f.axes.m[7] + (f.origin.z - r.z) * f.axes.m[8];
}

TEST(TurnProfilesToPlane, EveryVertexIsZMinusDThenXThenY) {
  std::mt19937 rng(9101);
  // At least two traces per list, so that a mixed list holds both kinds: index 0 in a plane y =
  // constant, index 1 starting on the axis. At least three points per trace, because two-point
  // lines have tests of their own below.
  std::uniform_int_distribution<int> count(2, 9), kinds(0, 2), sizes(3, 12);
  const int cases = testsupport::JudgeCases(400);
  // Counts the lists of each kind, so that the check at the end fails if the random draw left one
  // of them out.
  int listsOfEach[3] = {0, 0, 0};
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    const CvFrame_t frame = RandomFrame(rng);
    // Every fifth case takes the frame origin itself as reference point.
    const Vec3_t reference =
        c % 5 == 0 ? frame.origin : Vec3_t{frame.origin.x + 3.0 * (c % 7), frame.origin.y - 2.0, frame.origin.z + 11.0};
    // 0: all in planes y = constant, 1: all starting on the axis, 2: mixed.
    const int kind = kinds(rng);
    ++listsOfEach[kind];
    OwnedTraceList list;
    std::vector<PointRun> inputs;
    bool anyInPlaneY = false;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
      const bool planeY = kind == 0 || (kind == 2 && i % 2 == 0);
      anyInPlaneY = anyInPlaneY || planeY;
      inputs.push_back(planeY ? InPlaneY(rng, sizes(rng)) : StartingOnAxis(rng, sizes(rng)));
      AppendPolyline(inputs.back(), &list.l);
    }
    OwnedTraceList out;
    CvFrame_t plane{};
    ASSERT_EQ(TurnProfilesToPlane(&frame, &reference, list.l, &out.l, &plane), ERR_OK);
    // The offset belongs to the whole list: a single trace in a plane y = constant makes d apply
    // to the traces starting on the axis as well. Without one, d is 0 whatever the frame and
    // reference are.
    const double d = anyInPlaneY ? OffsetAlongZ(frame, reference) : 0.0;
    EXPECT_NEAR(plane.origin.x, 0.0, 0.0);
    EXPECT_NEAR(plane.origin.y, 0.0, 0.0);
    EXPECT_NEAR(plane.origin.z, d, kEps);
    // The plane's X axis is part Z, its Y axis part X and its Z axis part Y. Measured from the
    // origin (0, 0, d), a part point p therefore has the coordinates (p.z - d, p.x, p.y), which is
    // what the vertices are checked against.
    const double axes[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(plane.axes.m[k], axes[k]);
    const std::vector<PointRun> got = ListPoints(out.l);
    ASSERT_EQ(got.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      PointRun want;
      for (const Vec3_t& p : inputs[i]) want.push_back({p.z - d, p.x, p.y});
      ExpectPoints(got[i], want, kEps);
    }
    // The input list is not changed.
    const std::vector<PointRun> again = ListPoints(list.l);
    for (size_t i = 0; i < inputs.size(); ++i) ExpectPoints(again[i], inputs[i], 0.0);
  }
  for (int k = 0; k < 3; ++k) EXPECT_GT(listsOfEach[k], 0);
}

TEST(TurnProfilesToPlane, CopiesAreAppendedAfterWhatTheOutListHolds) {
  OwnedTraceList list, out;
  AppendPolyline({{0, 0, 1}, {2, 1, 3}, {4, 3, 2}}, &list.l);
  AppendPolyline({{7, 7, 7}, {8, 8, 8}}, &out.l);
  const CvFrame_t frame{{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  // Applied by mistake, this reference would give d = 0 - 5 = -5 and move the first vertex to (6,
  // 0, 0) instead of the expected (1, 0, 0).
  const Vec3_t reference{0, 0, 5};
  CvFrame_t plane{};
  ASSERT_EQ(TurnProfilesToPlane(&frame, &reference, list.l, &out.l, &plane), ERR_OK);
  const std::vector<PointRun> got = ListPoints(out.l);
  ASSERT_EQ(got.size(), 2u);
  ExpectPoints(got[0], {{7, 7, 7}, {8, 8, 8}}, 0.0);
  // Every trace starts on the axis: d stays 0.
  ExpectPoints(got[1], {{1, 0, 0}, {3, 2, 1}, {2, 4, 3}}, 0.0);
  EXPECT_EQ(plane.origin.z, 0.0);
}

TEST(TurnProfilesToPlane, RefusedListsLeaveTheOutListAlone) {
  const CvFrame_t frame{{1, 2, 3}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  // The third axis is all zeros, which leaves no direction to measure the offset along.
  const CvFrame_t noZ{{1, 2, 3}, {{1, 0, 0, 0, 1, 0, 0, 0, 0}}};
  const CvFrame_t nanOrigin{{NAN, 2, 3}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  const Vec3_t reference{0, 0, 0};
  struct Row {
    const char* name;
    std::vector<PointRun> traces;
    const CvFrame_t* frame;
    ErrorKind rc;
  };
  // Lies in y = 3 and so needs the offset, which is why the rows with a bad or absent frame use
  // it.
  const PointRun inPlaneY{{1, 3, 2}, {4, 3, 5}, {2, 3, 8}};
  // Valid by itself. Placed ahead of a bad trace, it shows that nothing is appended to the out
  // list when a later trace is refused.
  const PointRun onAxis{{0, 0, 1}, {2, 1, 3}, {4, 3, 2}};
  const Row rows[] = {
      {"starts off the axis", {inPlaneY, {{0, 1, 1}, {2, 2, 3}, {4, 4, 2}}}, &frame, TURN_ERR_PLANE},
      {"a line off the axis", {{{0, 1, 1}, {2, 2, 3}}}, &frame, TURN_ERR_PLANE},
      {"not planar", {onAxis, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}}, &frame, ERR_NOT_ORTHOGONAL},
      {"not a number", {{{0, 0, 0}, {NAN, 1, 0}, {1, 1, 1}}}, &frame, ERR_BAD_ARG},
      {"an infinity", {{{0, 0, 0}, {INFINITY, 1, 0}, {1, 1, 1}}}, &frame, ERR_BAD_ARG},
      {"frame without a Z axis", {inPlaneY}, &noZ, ERR_BAD_ARG},
      {"frame origin not a number", {inPlaneY}, &nanOrigin, ERR_BAD_ARG},
      {"no frame", {inPlaneY}, nullptr, ERR_BAD_ARG},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    OwnedTraceList list, out;
    for (const PointRun& t : r.traces) AppendPolyline(t, &list.l);
    AppendPolyline({{7, 7, 7}, {8, 8, 8}}, &out.l);
    // A successful call sets the origin's x to 0, so a 5 still there afterwards shows that the
    // refusal did not write the plane.
    CvFrame_t plane{{5, 5, 5}, {{0, 0, 0, 0, 0, 0, 0, 0, 0}}};
    EXPECT_EQ(TurnProfilesToPlane(r.frame, &reference, list.l, &out.l, &plane), r.rc);
    ASSERT_EQ(ListPoints(out.l).size(), 1u);
    EXPECT_EQ(plane.origin.x, 5.0);
  }
  // A list of lines on the axis needs no frame.
  OwnedTraceList lines, out;
  AppendPolyline({{0, 0, 1}, {2, 1, 3}}, &lines.l);
  CvFrame_t plane{};
  EXPECT_EQ(TurnProfilesToPlane(nullptr, nullptr, lines.l, &out.l, &plane), ERR_OK);
  ExpectPoints(ListPoints(out.l).at(0), {{1, 0, 0}, {3, 2, 1}}, 0.0);
  // The list, the out list and the plane are required even where the frame is not.
  // TurnPointToPlane differs: it accepts a null plane.
  EXPECT_EQ(TurnProfilesToPlane(&frame, &reference, nullptr, &out.l, &plane), ERR_BAD_ARG);
  EXPECT_EQ(TurnProfilesToPlane(&frame, &reference, lines.l, nullptr, &plane), ERR_BAD_ARG);
  EXPECT_EQ(TurnProfilesToPlane(&frame, &reference, lines.l, &out.l, nullptr), ERR_BAD_ARG);
}

// Failures of the plane mapping leave a trace each, like every other
// failure of the kernel.
std::vector<std::pair<int32_t, std::string>>& Traced() {
  // The hook below captures nothing and reaches this list through the function. The list outlives
  // each test row, so it has to be cleared before every recorded call.
  static std::vector<std::pair<int32_t, std::string>> traced;
  return traced;
}

TEST(TurnProfilesToPlane, RefusalsAreTraced) {
  const CvFrame_t frame{{1, 2, 3}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  const Vec3_t reference{0, 0, 0};
  struct Row {
    const char* name;
    PointRun trace;
    ErrorKind rc;
  };
  const Row rows[] = {
      {"starts off the axis", {{0, 1, 1}, {2, 2, 3}, {4, 4, 2}}, TURN_ERR_PLANE},
      {"not planar", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, ERR_NOT_ORTHOGONAL},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    OwnedTraceList list, out;
    AppendPolyline(r.trace, &list.l);
    CvFrame_t plane{};
    Traced().clear();
    // The hook is in place for this one call only and is removed before the checks. The source
    // text is copied into a string, so the entry does not depend on the caller's pointer.
    ErrorTraceSetHook([](int32_t code, const char* source, int32_t) { Traced().emplace_back(code, source); });
    const ErrorKind rc = TurnProfilesToPlane(&frame, &reference, list.l, &out.l, &plane);
    ErrorTraceSetHook(nullptr);
    EXPECT_EQ(rc, r.rc);
    bool found = false;
    // One entry with the returned code and this source is enough; further entries are allowed.
    for (const auto& [code, source] : Traced()) found = found || (code == r.rc && source == "src/TurnAxes");
    EXPECT_TRUE(found);
  }
}

// A single point has no kind to decide by, so here the offset is applied in every case, unlike for
// the lists. Every fourth case uses the frame origin as reference, giving d = 0.
TEST(TurnPointToPlane, PointAndFrameFromTheReferenceOffset) {
  std::mt19937 rng(9111);
  std::uniform_real_distribution<double> u(-100, 100);
  for (int c = 0; c < 200; ++c) {
    const CvFrame_t frame = RandomFrame(rng);
    const Vec3_t reference = c % 4 == 0 ? frame.origin : Vec3_t{u(rng), u(rng), u(rng)};
    const Vec3_t p{u(rng), u(rng), u(rng)};
    const double d = OffsetAlongZ(frame, reference);
    Vec3_t out{};
    CvFrame_t plane{};
    TurnPointToPlane(&frame, &reference, &p, &out, &plane);
    ExpectPoint(out, p.z - d, p.x, p.y, kEps);
    EXPECT_NEAR(plane.origin.z, d, kEps);
    EXPECT_EQ(plane.axes.m[2], 1.0);
    // Leaving out the plane must not change the point, hence the comparison without tolerance.
    Vec3_t alone{};
    TurnPointToPlane(&frame, &reference, &p, &alone, nullptr);
    ExpectPoint(alone, out.x, out.y, out.z, 0.0);
  }
  // The reference a hair from the frame origin counts as the origin.
  const CvFrame_t frame{{1, 2, 3}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  // The difference lies along X while the frame's Z axis is (0, 0, 1), so d is exactly 0 and (4,
  // 5, 6) becomes (6, 4, 5).
  const Vec3_t near{1 + 1e-15, 2, 3};
  const Vec3_t p{4, 5, 6};
  Vec3_t out{};
  TurnPointToPlane(&frame, &near, &p, &out, nullptr);
  ExpectPoint(out, 6, 4, 5, 0.0);
  // Without frame and reference d is 0 as well, so the coordinates are only reordered.
  TurnPointToPlane(nullptr, nullptr, &p, &out, nullptr);
  ExpectPoint(out, 6, 4, 5, 0.0);
  // A null point or a null result must simply return; there is no error code to check.
  TurnPointToPlane(&frame, &near, nullptr, &out, nullptr);
  TurnPointToPlane(&frame, &near, &p, nullptr, nullptr);
}

}  // namespace

/*
 * Checks the axis-aligned box functions and the oriented-box separation test, first on small boxes
 * with hand-worked answers and then on random poses. Results come back through out parameters,
 * which many cases preset to -1 so that a call that writes nothing shows up as a mismatch. The
 * random tests take the axis number the separation test returns, rebuild that axis from a table,
 * and project both boxes onto it. The order of those tables is therefore part of the contract: 1
 * to 6 are face axes of A and B interleaved, 7 to 15 are cross products. Fixed seeds keep the
 * random runs repeatable.
 */
#include "base/box.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "base/vec.h"
#include "tests/support/geom_test_util.h"

namespace {

// Corners are stored as given, with no sorting, so the first three values must be the minima for
// the result to be a proper box.
Box_t MakeBox(double x0, double y0, double z0, double x1, double y1, double z1) {
  return Box_t{{x0, y0, z0}, {x1, y1, z1}};
}

// An empty box must take its first point as both corners. If the reset left zeros instead, adding
// (1, 2, 3) would give a box stretching from the origin rather than a single point. Such a point
// box has no volume and still counts as set.
TEST(Box, RecordAndGrowth) {
  Box_t b;
  BoxInitEmpty(&b);
  EXPECT_EQ(BoxIsSet(&b), 0);
  b.min[0] = 0;
  b.max[0] = 1;
  EXPECT_EQ(BoxIsSet(&b), 0);  // one axis set by hand is not enough
  BoxInitEmpty(&b);
  const Vec3_t p{1, 2, 3};
  BoxAddPoint(&p, &b);
  EXPECT_EQ(BoxIsSet(&b), 1);
  const Box_t point = MakeBox(1, 2, 3, 1, 2, 3);
  EXPECT_EQ(BoxEqual(&b, &point, 0.0), 1);

  // The union takes the smaller minimum and larger maximum per axis: x gives min(0, -1) = -1 and
  // max(1, 0.5) = 1, z gives 0 and max(1, 3) = 3. Each input supplies some of the bounds, so
  // returning either one unchanged would fail.
  const Box_t a = MakeBox(0, 0, 0, 1, 1, 1), c = MakeBox(-1, 0.5, 0, 0.5, 2, 3);
  Box_t u;
  BoxUnion(&a, &c, &u);
  const Box_t expected = MakeBox(-1, 0, 0, 1, 2, 3);
  EXPECT_EQ(BoxEqual(&u, &expected, 0.0), 1);
  // Growing moves both sides outward by the margin of that axis: y runs from 0 - 2 to 1 + 2. The
  // uniform growth then adds to the result already in u, so z min goes from -3 to -3.5 and x max
  // from 2 to 2.5.
  BoxCopy(&a, &u);
  const Vec3_t m{1, 2, 3};
  BoxGrow(&u, &m);
  const Box_t grown = MakeBox(-1, -2, -3, 2, 3, 4);
  EXPECT_EQ(BoxEqual(&u, &grown, 0.0), 1);
  BoxGrowBy(&u, 0.5);
  EXPECT_EQ(u.min[2], -3.5);
  EXPECT_EQ(u.max[0], 2.5);
}

TEST(Box, OverlapAndContainment) {
  const Box_t a = MakeBox(0, 0, 0, 1, 1, 1);
  // The comparison is exact, with closed bounds: a gap of 1e-12 already separates the boxes. The
  // 2D variant ignores z, which is why the box at z 5 to 6 overlaps in plan and not in space.
  const struct {
    Box_t b;
    int32_t overlap, overlap2d;
  } cases[] = {
      {MakeBox(1, 0, 0, 2, 1, 1), 1, 1},                  // touching faces overlap
      {MakeBox(1 + 1e-12, 0, 0, 2, 1, 1), 0, 0},
      {MakeBox(0.2, 0.2, 5, 0.4, 0.4, 6), 0, 1},          // apart in z only
      {MakeBox(-1, -1, -1, 2, 2, 2), 1, 1},
  };
  for (const auto& c : cases) {
    int32_t out = -1;
    EXPECT_EQ(BoxOverlap(&a, &c.b, &out), ERR_OK);
    EXPECT_EQ(out, c.overlap);
    EXPECT_EQ(BoxOverlap2D(&a, &c.b, &out), ERR_OK);
    EXPECT_EQ(out, c.overlap2d);
  }
  int32_t in = -1;
  const Vec3_t onFace{1, 0.5, 0.5}, outside{1.1, 0.5, 0.5};
  BoxContainsPoint(&onFace, &a, &in);
  EXPECT_EQ(in, 1);
  BoxContainsPoint(&outside, &a, &in);
  EXPECT_EQ(in, 0);
  // The tolerance is slightly above 0.1 because 1.1 - 1 in double arithmetic comes out a little
  // larger than 0.1, so a tolerance of exactly 0.1 would make the answer depend on rounding.
  BoxContainsPointTol(&outside, &a, 0.1000001, &in);
  EXPECT_EQ(in, 1);
  const double p2[2] = {0.5, 1.0};
  BoxContainsPoint2D(p2, &a, &in);
  EXPECT_EQ(in, 1);

  // Both boxes have the same plan outline and differ in height. The top at 1.0 lies on the outer
  // box's face and counts as inside; the top at 1.5 fails in 3D, passes in 2D, and passes again
  // with tolerance 0.5, since 1.0 + 0.5 reaches it exactly.
  const Box_t inner = MakeBox(0.1, 0.1, 0.1, 0.9, 0.9, 1.0), tall = MakeBox(0.1, 0.1, 0.1, 0.9, 0.9, 1.5);
  BoxInsideBox(&inner, &a, &in);
  EXPECT_EQ(in, 1);
  BoxInsideBox(&tall, &a, &in);
  EXPECT_EQ(in, 0);
  BoxInsideBox2D(&tall, &a, &in);
  EXPECT_EQ(in, 1);
  BoxInsideBoxTol(&tall, &a, 0.5, &in);
  EXPECT_EQ(in, 1);
}

TEST(Box, SplitTransformAndDistance) {
  const Box_t b = MakeBox(0, 0, 0, 2, 2, 2);
  Box_t lo, hi;
  const double at2[3] = {2, 0, 0}, at3[3] = {3, 0, 0};
  // A cut exactly on the upper face is legal: the lower part is the whole box and the upper part
  // is a face of zero thickness at x = 2. A cut at 3 is outside the range 0 to 2, and axis 3 does
  // not exist because axes count from 0.
  ASSERT_EQ(BoxSplit(at2, 0, &b, &lo, &hi), ERR_OK);
  EXPECT_EQ(BoxEqual(&lo, &b, 0.0), 1);
  const Box_t face = MakeBox(2, 0, 0, 2, 2, 2);
  EXPECT_EQ(BoxEqual(&hi, &face, 0.0), 1);
  EXPECT_EQ(BoxSplit(at3, 0, &b, &lo, &hi), ERR_OUTSIDE_BOX);
  EXPECT_EQ(BoxSplit(at2, 3, &b, &lo, &hi), ERR_BAD_ARG);

  const Box_t unit = MakeBox(0, 0, 0, 1, 1, 1);
  // Read by rows this gives x' = -y and y' = x, so x spans -1 to 0 and the shift by 5 makes it 4
  // to 5. Applying the transposed matrix would give 5 to 6, so the expected box also fixes the row
  // and column convention.
  const double rot[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  const Vec3_t t{5, 0, 0};
  Box_t out;
  EXPECT_EQ(BoxTransform(&unit, rot, &t, &out), ERR_OK);
  const Box_t expected = MakeBox(4, 0, 0, 5, 1, 1);
  EXPECT_EQ(BoxEqual(&out, &expected, 0.0), 1);

  const Vec3_t margin{0, 0, 1}, origin{0, 0, 0}, zdir{0, 0, 1};
  double d = -1;
  // Along z the farthest corner is (1, 1) in plan, giving the square root of 2. The margin acts in
  // z here and so cannot change the distance.
  BoxMaxDistanceToLine(&unit, &margin, &origin, &zdir, &d);
  EXPECT_NEAR(d, std::sqrt(2.0), 1e-12);
  // Only the top is raised: a line through the box's bottom along x sees z = 2
  // as the farthest height.
  const Vec3_t xdir{1, 0, 0};
  BoxMaxDistanceToLine(&unit, &margin, &origin, &xdir, &d);
  EXPECT_NEAR(d, std::sqrt(1.0 + 4.0), 1e-12);
  // Without a box the distance is written as 0, replacing the value left in d by the previous
  // call.
  BoxMaxDistanceToLine(nullptr, &margin, &origin, &xdir, &d);
  EXPECT_EQ(d, 0.0);
}

TEST(Box, RayEntersBox) {
  const Box_t unit = MakeBox(0, 0, 0, 1, 1, 1);
  // The hit is the first point on the ray within the box, so a start inside returns the start
  // itself. A box behind the start is a miss. The diagonal ray enters the x and y ranges at the
  // same moment and touches the edge at (0, 0, 0.5), which counts as a hit.
  const struct {
    Vec3_t origin, dir;
    int32_t hit;
    Vec3_t point;
  } cases[] = {
      {{-1, 0.5, 0.5}, {1, 0, 0}, 1, {0, 0.5, 0.5}},
      {{-1, 2, 0.5}, {1, 0, 0}, 0, {}},
      {{0.5, 0.5, 0.5}, {1, 0, 0}, 1, {0.5, 0.5, 0.5}},
      {{-1, 0.5, 0.5}, {-1, 0, 0}, 0, {}},
      {{-1, -1, 0.5}, {1, 1, 0}, 1, {0, 0, 0.5}},
  };
  for (const auto& c : cases) {
    int32_t hit = -1;
    Vec3_t p{};
    BoxRayHit(&unit, &c.origin, &c.dir, &hit, &p);
    EXPECT_EQ(hit, c.hit);
    if (c.hit) ExpectPoint(p, c.point.x, c.point.y, c.point.z);
  }
}

TEST(Box, SegmentCrossesOutline) {
  const Box_t unit = MakeBox(0, 0, 0, 1, 1, 1);
  // The segment ends before it reaches the box, yet two crossings are expected: the whole line
  // through a and b is cut, and the parameters tell where. With a step of 0.5 in x, x = 1 is at (1
  // + 1) / 0.5 = 4 and x = 0 is at 1 / 0.5 = 2. The crossings are not sorted by parameter.
  const Vec3_t a{-1, 0.5, 0}, b{-0.5, 0.5, 0};
  Vec3_t x1{}, x2{};
  double t1 = 0, t2 = 0;
  int32_t count = -1;
  BoxSegmentCross2D(&unit, &a, &b, &x1, &t1, &x2, &t2, &count);
  ASSERT_EQ(count, 2);
  EXPECT_NEAR(x1.x, 1.0, 1e-14);
  EXPECT_NEAR(x1.y, 0.5, 1e-14);
  EXPECT_NEAR(t1, 4.0, 1e-12);
  EXPECT_NEAR(x2.x, 0.0, 1e-14);
  EXPECT_NEAR(t2, 2.0, 1e-12);
  const Vec3_t c{-1, 5, 0}, d{2, 5, 0};
  BoxSegmentCross2D(&unit, &c, &d, &x1, &t1, &x2, &t2, &count);
  EXPECT_EQ(count, 0);
}

TEST(Box, ObbSeparatingAxes) {
  const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const Vec3_t half{0.5, 0.5, 0.5};
  // T is the centre of B seen from A. Both half sizes are 0.5, so the boxes part once a distance
  // exceeds 1: 1.5 does and 0.9 does not. With parallel boxes A's axis is reported ahead of B's
  // equal one, hence 3 for y.
  const struct {
    Vec3_t T;
    int32_t axis;
  } cases[] = {{{1.5, 0, 0}, 1}, {{0.9, 0, 0}, 0}, {{0, 1.5, 0}, 3}, {{0, 0, -1.5}, 4}, {{0, 0, 0}, 0}};
  for (const auto& c : cases) EXPECT_EQ(BoxObbDisjoint(I, &c.T, &half, &half), c.axis);

  // B turned 45 degrees about z reaches 0.5 + sqrt(0.5) along x.
  const double s = std::sqrt(0.5);
  // The reach of A plus B along x is about 1.2071, so a centre distance of 1.2 still overlaps and
  // 1.3 is apart.
  const double R[3][3] = {{s, -s, 0}, {s, s, 0}, {0, 0, 1}};
  const Vec3_t T1{1.2, 0, 0};
  EXPECT_EQ(BoxObbDisjoint(R, &T1, &half, &half), 0);
  const Vec3_t T2{1.3, 0, 0};
  EXPECT_EQ(BoxObbDisjoint(R, &T2, &half, &half), 1);
  // Along B's x axis (the diagonal) only B's own axis sees the gap first.
  const Vec3_t T3{0.9, 0.9, 0};
  EXPECT_EQ(BoxObbDisjoint(R, &T3, &half, &half), 2);
}

// A reported axis must truly separate the boxes: project all corners.
TEST(Box, ObbReportedAxisSeparates) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int separated = 0, overlapping = 0;
  for (int iter = 0; iter < 2000; ++iter) {
    Vec3_t k{u(rng), u(rng), u(rng)};
    if (VecNormalize(&k) != ERR_OK) continue;
    Mat3_t R;
    const double angle = 3 * u(rng);
    Mat3FromAxisAngle(std::cos(angle), std::sin(angle), &k, &R);
    // Re-orthonormalise through a frame so B is a proper rotation.
    Vec3_t x{R.m[0], R.m[3], R.m[6]}, z{R.m[2], R.m[5], R.m[8]};
    Mat3_t F;
    if (Mat3FromXZAxes(&x, &z, &F) != ERR_OK) continue;
    double B[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) B[i][j] = F.m[3 * j + i];  // columns are B's axes
    const Vec3_t a{0.2 + std::fabs(u(rng)), 0.2 + std::fabs(u(rng)), 0.2 + std::fabs(u(rng))};
    const Vec3_t b{0.2 + std::fabs(u(rng)), 0.2 + std::fabs(u(rng)), 0.2 + std::fabs(u(rng))};
    const Vec3_t T{3 * u(rng), 3 * u(rng), 3 * u(rng)};
    const int32_t axis = BoxObbDisjoint(B, &T, &a, &b);
    if (axis == 0) {
      ++overlapping;
      continue;
    }
    ++separated;
    const Vec3_t Ax[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const Vec3_t Bx[3] = {{B[0][0], B[1][0], B[2][0]}, {B[0][1], B[1][1], B[2][1]}, {B[0][2], B[1][2], B[2][2]}};
    auto cross = [](const Vec3_t& p, const Vec3_t& q) {
      return Vec3_t{p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};
    };
    // The order must match the returned numbers, since axis - 1 is the index. Number 2 is B's x
    // axis and number 7 is the cross product of both x axes.
    const Vec3_t axes[15] = {Ax[0], Bx[0], Ax[1], Ax[2], Bx[1], Bx[2],
                             cross(Ax[0], Bx[0]), cross(Ax[0], Bx[1]), cross(Ax[0], Bx[2]),
                             cross(Ax[1], Bx[0]), cross(Ax[1], Bx[1]), cross(Ax[1], Bx[2]),
                             cross(Ax[2], Bx[0]), cross(Ax[2], Bx[1]), cross(Ax[2], Bx[2])};
    const Vec3_t L = axes[axis - 1];
    auto dot = [](const Vec3_t& p, const Vec3_t& q) { return p.x * q.x + p.y * q.y + p.z * q.z; };
    double aMin = DBL_MAX, aMax = -DBL_MAX, bMin = DBL_MAX, bMax = -DBL_MAX;
    // The three low bits of c pick the corner's signs: c = 5 gives +x, -y, +z.
    for (int c = 0; c < 8; ++c) {
      const double sx = (c & 1) ? 1 : -1, sy = (c & 2) ? 1 : -1, sz = (c & 4) ? 1 : -1;
      const Vec3_t pa{sx * a.x, sy * a.y, sz * a.z};
      const Vec3_t pb{T.x + sx * b.x * Bx[0].x + sy * b.y * Bx[1].x + sz * b.z * Bx[2].x,
                      T.y + sx * b.x * Bx[0].y + sy * b.y * Bx[1].y + sz * b.z * Bx[2].y,
                      T.z + sx * b.x * Bx[0].z + sy * b.y * Bx[1].z + sz * b.z * Bx[2].z};
      aMin = std::fmin(aMin, dot(pa, L));
      aMax = std::fmax(aMax, dot(pa, L));
      bMin = std::fmin(bMin, dot(pb, L));
      bMax = std::fmax(bMax, dot(pb, L));
    }
    // The axis need not have unit length, as both ranges scale alike. The strict comparison also
    // rejects a zero cross product from parallel axes, where all projections would be 0.
    EXPECT_TRUE(aMax < bMin || bMax < aMin) << "axis " << axis << " iteration " << iter;
  }
  // Without a fair number of both outcomes, the loop could pass while hardly checking anything.
  EXPECT_GT(separated, 100);
  EXPECT_GT(overlapping, 100);
}

// Direction parts are compared with a tolerance that accepts 4e-7, while a point difference of
// 1e-15 already makes the records unequal.
TEST(Box, PointDirectionRecords) {
  const double r1[6] = {1, 2, 3, 0, 0, 1};
  const double r2[6] = {1, 2, 3, 0, 0, 1 + 4e-7};
  const double r3[6] = {1, 2, 3 + 1e-15, 0, 0, 1};
  EXPECT_EQ(CvPointDirEqual(r1, r2), 1);
  EXPECT_EQ(CvPointDirEqual(r1, r3), 0);  // points must be identical
  EXPECT_EQ(CvPointDirEqual(r1, nullptr), 0);
}

}  // namespace

// A separating axis reported by the oriented-box test really separates the
// boxes, and boxes that share a point are never reported apart.
TEST(BoxObbProperties, ObbSeparationIsReal) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int apart = 0, together = 0;
  for (int i = 0; i < 20000; ++i) {
    const Vec3_t k = RandomUnit(rng);
    const double angle = kTwoPi * u(rng);
    Mat3_t R{};
    Mat3FromAxisAngle(std::cos(angle), std::sin(angle), &k, &R);
    double B[3][3];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) B[r][c] = R.m[3 * c + r];  // B's axes as columns
    }
    const Vec3_t a{0.1 + u(rng), 0.1 + u(rng), 0.1 + u(rng)}, b{0.1 + u(rng), 0.1 + u(rng), 0.1 + u(rng)};
    const Vec3_t T{6 * u(rng) - 3, 6 * u(rng) - 3, 6 * u(rng) - 3};
    const int32_t axis = BoxObbDisjoint(B, &T, &a, &b);
    const Vec3_t bx{B[0][0], B[1][0], B[2][0]}, by{B[0][1], B[1][1], B[2][1]}, bz{B[0][2], B[1][2], B[2][2]};
    const Vec3_t ax{1, 0, 0}, ay{0, 1, 0}, az{0, 0, 1};
    const Vec3_t* As[3] = {&ax, &ay, &az};
    const Vec3_t* Bs[3] = {&bx, &by, &bz};
    if (axis != 0) {
      ++apart;
      Vec3_t L{};
      if (axis <= 6) {
        const Vec3_t* order[6] = {&ax, &bx, &ay, &az, &by, &bz};
        L = *order[axis - 1];
      } else {
        // Cross products are numbered row by row: axis 12 gives ia = 5 / 3 = 1 and ib = 5 % 3 = 2,
        // so A's y axis with B's z axis.
        const int ia = (axis - 7) / 3, ib = (axis - 7) % 3;
        L = Cross3(*As[ia], *Bs[ib]);
      }
      // Half the width of a box's shadow on L is the sum of its half sizes times the absolute dot
      // products. The boxes are apart when the centre distance along L exceeds both half widths
      // together, which needs no corner loop.
      const double ra = a.x * std::fabs(Dot3(ax, L)) + a.y * std::fabs(Dot3(ay, L)) + a.z * std::fabs(Dot3(az, L));
      const double rb = b.x * std::fabs(Dot3(bx, L)) + b.y * std::fabs(Dot3(by, L)) + b.z * std::fabs(Dot3(bz, L));
      EXPECT_GT(std::fabs(Dot3(T, L)), ra + rb) << "axis " << axis;
    } else {
      ++together;
    }
    // The centre of B inside A, or A's centre inside B: they share a point.
    const Vec3_t Tl{Dot3(T, bx), Dot3(T, by), Dot3(T, bz)};
    const bool bCentreInA = std::fabs(T.x) <= a.x && std::fabs(T.y) <= a.y && std::fabs(T.z) <= a.z;
    const bool aCentreInB = std::fabs(Tl.x) <= b.x && std::fabs(Tl.y) <= b.y && std::fabs(Tl.z) <= b.z;
    // A centre inside the other box is sufficient for overlap but not necessary, so the check runs
    // in this direction alone; overlapping boxes with both centres outside are merely counted.
    if (bCentreInA || aCentreInB) {
      EXPECT_EQ(axis, 0);
    }
  }
  EXPECT_GT(apart, 2000);
  EXPECT_GT(together, 1000);
}

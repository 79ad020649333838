/*
 * Checks the vector, matrix and frame routines on small inputs whose results can be worked out by
 * hand. Many calls hand their result back through an output pointer and return a status or a 0/1
 * answer, and the tests look at both, in places also at what a refused call leaves in its output.
 * ExpectVec compares components, and ExpectRows passes a matrix's rows through it, so rows are
 * read as the x, y and z axes. One piece of state outlives a test: the metric mode set by
 * TolSetMetric.
 */
#include "base/vec.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/tol.h"

namespace {

const double kEps = 1e-12;

// The tolerance is absolute and applies to each component separately. Passing 0 demands exact
// values, which is how a test shows that a vector was left untouched.
void ExpectVec(const Vec3_t& v, double x, double y, double z, double eps = kEps) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

void ExpectRows(const Mat3_t& m, const Vec3_t& x, const Vec3_t& y, const Vec3_t& z) {
  Vec3_t rx, ry, rz;
  Mat3GetRows(&m, &rx, &ry, &rz);
  ExpectVec(rx, x.x, x.y, x.z);
  ExpectVec(ry, y.x, y.y, y.z);
  ExpectVec(rz, z.x, z.y, z.z);
}

TEST(VecCompare, ToleranceTests) {
  const Vec3_t a{1, 2, 3}, b{1, 2, 3 + 1e-15}, c{1, 2, 3.1};
  EXPECT_EQ(VecEqual(&a, &b), 1);
  EXPECT_EQ(VecEqual(&a, &c), 0);
  EXPECT_EQ(VecEqualTol(&a, &c, 0.2), 1);
  EXPECT_EQ(VecCoincidentTol(&a, &c, 0.05), 0);
  EXPECT_EQ(VecDistanceWithin(0.1000001, &a, &c), 1);
  const Vec3_t z{1e-15, 0, -1e-15};
  EXPECT_EQ(VecIsZero(&z), 1);

  // These two cannot be const: VecParallelTol scales both to unit length in place, so the
  // direction checks below run on (1,0,0) and (-1,0,0). Opposite vectors count as parallel.
  Vec3_t p{2, 0, 0}, q{-3, 0, 0};
  EXPECT_EQ(VecParallelTol(&p, &q, 1e-9), 1);
  ExpectVec(p, 1, 0, 0);  // left normalised
  ExpectVec(q, -1, 0, 0);
  EXPECT_EQ(VecOppositeDirectionTol(&p, &q, 1e-9), 1);
  EXPECT_EQ(VecSameDirectionTol(&p, &q, 1e-9), 0);
  Vec3_t r{0, 5, 0};
  EXPECT_EQ(VecPerpendicularTol(&p, &r, 1e-9), 1);
}

// The length treated as zero depends on the metric mode. In mode 0 a length of 1e-7 is refused and
// 2e-6 accepted, while in mode 1 even 5e-6 is refused.
TEST(VecNormalize, ZeroLengthFromToleranceTable) {
  TolSetMetric(0);
  Vec3_t tiny{1e-7, 0, 0};
  EXPECT_EQ(VecNormalize(&tiny), ERR_DEGENERATE);
  ExpectVec(tiny, 1e-7, 0, 0, 0);
  Vec3_t small{2e-6, 0, 0};
  EXPECT_EQ(VecNormalize(&small), ERR_OK);
  ExpectVec(small, 1, 0, 0, 0);
  // In millimetre mode the zero length is ten times larger.
  TolSetMetric(1);
  Vec3_t mm{5e-6, 0, 0};
  EXPECT_EQ(VecNormalize(&mm), ERR_DEGENERATE);
  // The mode would otherwise carry over into later tests. The checks above are EXPECTs, which do
  // not return early, so this line runs even when one of them fails.
  TolSetMetric(0);
}

TEST(VecPoints, CollinearTurnNormal) {
  const Vec3_t o{0, 0, 0}, x{1, 0, 0}, half{0.5, 0, 0}, xy{1, 1, 0};
  int32_t out = -5;
  EXPECT_EQ(VecCollinear3Points(&o, &x, &half, &out), ERR_OK);
  EXPECT_EQ(out, 1);  // turning back counts as collinear
  EXPECT_EQ(VecCollinear3Points(&o, &x, &xy, &out), ERR_OK);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(VecCollinear3Points(&o, &o, &xy, &out), ERR_DEGENERATE);
  EXPECT_EQ(out, 1);

  // The answer is the sign of the cross product of the two steps in the XY plane: (1,0) then (0,1)
  // gives +1, a left turn, and (1,0) then (0,-1) gives -1.
  EXPECT_EQ(VecTurnDirectionXY(&o, &x, &xy, &out), ERR_OK);
  EXPECT_EQ(out, 1);
  const Vec3_t down{1, -1, 0};
  EXPECT_EQ(VecTurnDirectionXY(&o, &x, &down, &out), ERR_OK);
  EXPECT_EQ(out, -1);

  Vec3_t n;
  VecNormalFrom3Points(&o, &x, &xy, &n);
  ExpectVec(n, 0, 0, 1);
  VecNormalFrom3Points(&o, &x, &half, &n);
  ExpectVec(n, 0, 0, 0, 0);
}

TEST(VecAngles, WorkedExamples) {
  const Vec3_t x{1, 0, 0}, y{0, 1, 0}, negz{0, 0, -1}, nx{-1, 0, 0}, almost{1, 1e-8, 0};
  double a = -1;
  EXPECT_EQ(VecAngleBetween(&x, &y, nullptr, &a), ERR_OK);
  EXPECT_NEAR(a, kPi / 2, kEps);
  // With a reference normal the angle is measured by the right-hand rule about it: x to y is a
  // quarter turn about +z, hence three quarters about -z.
  EXPECT_EQ(VecAngleBetween(&x, &y, &negz, &a), ERR_OK);
  EXPECT_NEAR(a, 3 * kPi / 2, kEps);
  EXPECT_EQ(VecAngleBetween(&x, &almost, nullptr, &a), ERR_OK);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(VecAngleBetween(&x, &nx, nullptr, &a), ERR_OK);
  EXPECT_NEAR(a, kPi, kEps);
  const Vec3_t tiny{1e-7, 0, 0};
  EXPECT_EQ(VecAngleBetween(&x, &tiny, nullptr, &a), ERR_DEGENERATE);
  EXPECT_EQ(a, 0.0);

  const Vec3_t a3{1, 0, 5}, b3{0, -1, 0}, vertical{0, 0, 1};
  double s = 0, c = 0, d = 0;
  // The z components are ignored, so a3 counts as (1,0). From there to (0,-1) the sine is 1*(-1) -
  // 0*0 = -1 and the cosine 0, reported as 270 degrees and not as -90.
  EXPECT_EQ(VecAngleXYDeg(&a3, &b3, &s, &c, &d), ERR_OK);
  EXPECT_NEAR(d, 270.0, 1e-12);
  EXPECT_EQ(s, -1.0);
  EXPECT_EQ(c, 0.0);
  EXPECT_EQ(VecAngleXYDeg(&vertical, &b3, nullptr, nullptr, &d), ERR_OK);
  EXPECT_EQ(d, 0.0);

  const struct {
    double in, out;
  } norm[] = {{-1e-15, 0.0}, {kTwoPi, kTwoPi}, {7.0, 7.0 - kTwoPi}, {-kPi / 2, 3 * kPi / 2}, {1.0, 1.0}};
  for (const auto& n : norm) EXPECT_NEAR(AngleNormalize2Pi(n.in), n.out, 1e-15) << n.in;
  const double far = AngleNormalize2Pi(1e12);  // many turns away, still finite work
  EXPECT_GE(far, 0.0);
  EXPECT_LE(far, kTwoPi);

  EXPECT_EQ(AngleFromSagitta(1.0, 1.0, &a), ERR_OK);
  EXPECT_NEAR(a, kPi, kEps);
  EXPECT_EQ(AngleFromSagitta(1.0, 2.0, &a), ERR_BAD_ARG);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(AngleFromSagitta(1.0, -0.5, &a), ERR_BAD_ARG);
  EXPECT_NEAR(AngleRadToDeg(AngleDegToRad(33.0)), 33.0, 1e-12);

  double ax, ay, az;
  const Vec3_t dir{0, 1, 0};
  VecDirectionAngles(&dir, &ax, &ay, &az);
  EXPECT_NEAR(ax, -kPi / 2, kEps);
  EXPECT_EQ(ay, 0.0);
  EXPECT_NEAR(az, kPi / 2, kEps);
}

TEST(VecBisector, HalvesTheAngle) {
  const Vec3_t x{1, 0, 0}, y2{0, 2, 0}, x3{3, 0, 0};
  Vec3_t out;
  ASSERT_EQ(VecBisector(&x, &y2, &out), ERR_OK);
  ExpectVec(out, std::sqrt(0.5), std::sqrt(0.5), 0);
  EXPECT_EQ(VecBisector(&x, &x3, &out), ERR_DEGENERATE);
  const Vec3_t a{0, 0, 1}, b{0, 1, 0};
  ASSERT_EQ(VecBisector(&a, &b, &out), ERR_OK);
  ExpectVec(out, 0, std::sqrt(0.5), std::sqrt(0.5));
}

TEST(VecRotation, RightHandRuleAndProperties) {
  const Vec3_t x{1, 0, 0}, z{0, 0, 1};
  Vec3_t out;
  VecRotate(&x, &z, kPi / 2, &out);
  ExpectVec(out, 0, 1, 0);
  const Vec3_t q{1, 1, 0};
  const Vec3_t p{2, 1, 0};
  // Seen from q the point sits at (1,0); half a turn makes that (-1,0), and adding q back gives
  // (0,1). The next call turns about the origin instead and takes (2,1) to (-1,2).
  VecRotateAboutLine(&p, &q, &z, kPi, &out);
  ExpectVec(out, 0, 1, 0);
  VecRotatePointAboutAxis(&p, &z, kPi / 2, &out);
  ExpectVec(out, -1, 2, 0);
  // A direction does not move with the line's position.
  Vec3_t d1, d2;
  const Vec3_t far{100, -50, 3};
  ASSERT_EQ(VecRotateDirectionAboutLine(&x, &q, &z, 0.3, &d1), ERR_OK);
  ASSERT_EQ(VecRotateDirectionAboutLine(&x, &far, &z, 0.3, &d2), ERR_OK);
  ExpectVec(d1, d2.x, d2.y, d2.z);

  // Rotation keeps lengths and rotating back restores the point.
  const Vec3_t k{1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};
  for (double angle = -7.0; angle < 7.0; angle += 0.37) {
    const Vec3_t v{0.3, -2.0, 5.5};
    Vec3_t r, back;
    VecRotate(&v, &k, angle, &r);
    VecRotate(&r, &k, -angle, &back);
    ExpectVec(back, v.x, v.y, v.z, 1e-12);
    EXPECT_NEAR(std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z), std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1e-12);
  }

  CvFrame_t f{{1, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  CvFrame_t rf;
  const Vec3_t origin{0, 0, 0};
  ASSERT_EQ(FrameRotateAboutLine(&f, &origin, &z, kPi / 2, &rf), ERR_OK);
  ExpectVec(rf.origin, 0, 1, 0);
  ExpectRows(rf.axes, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
}

TEST(Mat3Frames, FromAxes) {
  Mat3_t m;
  const struct {
    Vec3_t dir;
    Vec3_t x, y, z;
  } zcases[] = {
      {{0, 0, 5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
  };
  // One direction leaves the turn about it free, so these cases fix which frame the function
  // picks. For +y the rows satisfy x cross y = (0,0,-1) cross (-1,0,0) = (0,1,0).
  for (const auto& c : zcases) {
    ASSERT_EQ(Mat3FromZAxis(&c.dir, &m), ERR_OK);
    ExpectRows(m, c.x, c.y, c.z);
  }
  Mat3_t untouched{{9, 9, 9, 9, 9, 9, 9, 9, 9}};
  const Vec3_t tiny{0, 0, 1e-7};
  EXPECT_EQ(Mat3FromZAxis(&tiny, &untouched), ERR_DEGENERATE);
  EXPECT_EQ(untouched.m[0], 9.0);

  const Vec3_t ex{1, 0, 0}, ez{0, 0, 1};
  ASSERT_EQ(Mat3FromXAxis(&ex, &m), ERR_OK);
  ExpectRows(m, {1, 0, 0}, {0, 0, -1}, {0, 1, 0});

  // Every one-axis frame is orthonormal and right-handed.
  const Vec3_t dirs[] = {{1, 2, 3}, {0, -1, 0}, {0, 0.95, 0.1}, {-4, 0, 0.001}, {0, 0, -2}};
  for (const auto& d : dirs) {
    for (auto* make : {Mat3FromXAxis, Mat3FromYAxis, Mat3FromZAxis}) {
      ASSERT_EQ(make(&d, &m), ERR_OK);
      CvFrame_t f{{0, 0, 0}, m};
      // The product of m and its transpose, compared below, holds the dot products of the rows, so
      // the identity means unit, perpendicular axes. A mirrored frame would pass that as well,
      // hence this separate check.
      EXPECT_EQ(FrameIsRightHanded(&f), 1);
      Mat3_t prod;
      Mat3MultiplyByTransposed(&m, &m, &prod);
      const Mat3_t id{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
      EXPECT_EQ(Mat3EqualTol(1e-12, &prod, &id), 1);
    }
  }

  // y1 and y2 lie about 1e-3 radians from -x and +x, so a dot product near -1 must be caught as
  // well as one near +1. y3 is perpendicular with length 2 and is accepted.
  const Vec3_t y1{-1, 1e-3, 0}, y2{1, 1e-3, 0}, y3{0, 2, 0};
  EXPECT_EQ(Mat3FromAxes(&ex, &y1, &ez, &m), ERR_NOT_ORTHOGONAL);
  EXPECT_EQ(Mat3FromAxes(&ex, &y2, &ez, &m), ERR_NOT_ORTHOGONAL);
  ASSERT_EQ(Mat3FromAxes(&ex, &y3, &ez, &m), ERR_OK);
  ExpectRows(m, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  EXPECT_EQ(Mat3FromAxes(&ex, &tiny, &ez, &m), ERR_DEGENERATE);

  const Vec3_t a{2, 0, 0}, b{0, 3, 0};
  ASSERT_EQ(Mat3FromXYAxes(&a, &b, &m), ERR_OK);
  ExpectRows(m, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  EXPECT_EQ(Mat3FromXYAxes(&a, &a, &m), ERR_DEGENERATE);
  ASSERT_EQ(Mat3FromXZAxes(&a, &ez, &m), ERR_OK);
  ExpectRows(m, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
}

TEST(Mat3Frames, ProductsAndFrameInverse) {
  const Mat3_t a{{1, 2, 3, 4, 5, 6, 7, 8, 10}};
  const Mat3_t b{{0, 1, 0, -1, 0, 0, 0, 0, 1}};
  Mat3_t ab, atb, abt, at = a;
  Mat3Multiply(&a, &b, &ab);
  // Entries are stored row by row: entry 0 is (1,2,3) dot (0,-1,0) = -2 and entry 1 is (1,2,3) dot
  // (1,0,0) = 1.
  EXPECT_EQ(ab.m[0], -2.0);
  EXPECT_EQ(ab.m[1], 1.0);
  Mat3Transpose(&at);
  EXPECT_EQ(at.m[1], 4.0);
  Mat3MultiplyTransposed(&a, &b, &atb);
  Mat3_t ref;
  Mat3Multiply(&at, &b, &ref);
  EXPECT_EQ(Mat3EqualTol(0.0, &atb, &ref), 1);
  Mat3MultiplyByTransposed(&a, &b, &abt);
  Mat3_t bt = b;
  Mat3Transpose(&bt);
  Mat3Multiply(&a, &bt, &ref);
  EXPECT_EQ(Mat3EqualTol(0.0, &abt, &ref), 1);
  Mat3_t self = a;
  Mat3Multiply(&self, &b, &self);  // output aliasing an input
  EXPECT_EQ(Mat3EqualTol(0.0, &self, &ab), 1);

  // World -> local -> world is the identity, within the 8-decimal rounding.
  Mat3_t axes;
  const Vec3_t n{1, -2, 0.5};
  ASSERT_EQ(Mat3FromZAxis(&n, &axes), ERR_OK);
  const CvFrame_t f{{3, -1, 2}, axes};
  const Vec3_t p{0.25, 7.5, -3.125};
  Vec3_t local, world;
  FrameToLocal(&p, &f, &local);
  FrameToWorld(&local, &f, &world);
  // Rounding shifts each local coordinate by at most 5e-9, which after turning back is at most
  // about 8.7e-9 in one component, inside the 2e-8 allowed.
  ExpectVec(world, p.x, p.y, p.z, 2e-8);
  const CvFrame_t id{{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  EXPECT_EQ(FrameIsIdentity(&id), 1);
  EXPECT_EQ(FrameIsIdentity(&f), 0);
  EXPECT_EQ(FrameEqualTol(1e-12, &f, &f), 1);
  const Vec3_t q{0.123456789, 0, 0};
  FrameToLocal(&q, &id, &local);
  EXPECT_DOUBLE_EQ(local.x, 0.12345679);
  const CvFrame_t left{{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, -1}}};
  EXPECT_EQ(FrameIsRightHanded(&left), 0);
}

TEST(VecValueOps, KinematicAxis) {
  Vec3_t v, w;
  EXPECT_EQ(VecInitXYZ(&v, 3, 0, 4), &v);
  EXPECT_EQ(VecInitCopy(&w, &v), &w);
  ExpectVec(w, 3, 0, 4, 0);
  // The return value is the length before scaling, here sqrt(9 + 16) = 5. The vector of length
  // 1e-11 below also gets its length returned, but is not scaled.
  EXPECT_EQ(VecUnitize(&w), 5.0);
  ExpectVec(w, 0.6, 0, 0.8);
  Vec3_t t{1e-11, 0, 0};
  EXPECT_EQ(VecUnitize(&t), 1e-11);
  EXPECT_EQ(t.x, 1e-11);
  VecScaleBy(&v, 2);
  ExpectVec(v, 6, 0, 8, 0);
  VecSetX(&v, 1);
  VecSetY(&v, 2);
  VecSetZ(&v, 3);
  ExpectVec(v, 1, 2, 3, 0);
  EXPECT_EQ(VecAssign(&v, &v), &v);
  VecInitZero(&v);
  ExpectVec(v, 0, 0, 0, 0);
  VecSetXYZ(&v, 4, 5, 6);
  VecRelease(&v);
  ExpectVec(v, 4, 5, 6, 0);

  const Vec3_t p{0, 0, 0}, d{1, 0, 0}, n{0, 0, 1}, above_behind{-1, 0, 1}, ahead{1, 0, 1};
  // above_behind lies at -1 along d and is rejected, while ahead lies at +1 and passes. A
  // direction parallel to the normal, or a point equal to p, also gives 0.
  EXPECT_EQ(VecPointNotBehindAbove(&p, &d, &above_behind, &n), 0);
  EXPECT_EQ(VecPointNotBehindAbove(&p, &d, &ahead, &n), 1);
  EXPECT_EQ(VecPointNotBehindAbove(&p, &n, &ahead, &n), 0);
  EXPECT_EQ(VecPointNotBehindAbove(&p, &d, &p, &n), 0);
}

}  // namespace

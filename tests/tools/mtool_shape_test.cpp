// Shape queries of milling tools: radius at a height by formula and from the
// outline, the shoulder rule, height at a radius, cut widths, and the radii
// the positioning code reads.
#include "tools/mtoolShape.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/tol.h"
#include "tests/support/tool_fixtures.h"

namespace {

const double kDeg = M_PI / 180.0;

// r starts at -1, so a call that fails and leaves it alone gives back a radius no expected value
// matches. The status check is an EXPECT because a gtest ASSERT cannot be used in a function that
// returns a value.
double RadiusAt(const MTool_t* t, double h, int32_t shankOnly = 0) {
  double r = -1;
  EXPECT_EQ(MToolRadiusAtHeight(t, h, &r, shankOnly), ERR_OK) << "height " << h;
  return r;
}

// The tolerance is read when the test runs, so the width expectations follow the current setting
// instead of a number copied into the test.
double ChordTol() {
  double t = 0;
  TolGet(TOL_SLOT_CHORD, &t);
  return t;
}

// With radius 5 the formula is sqrt(25 - (5 - h)^2): at height 1 that is sqrt(25 - 16) = 3.
// Heights at or below the tip give 0, and from height 5 up the radius stays 5.
TEST(MToolRadiusAtHeight, BallTool) {
  MillSize s;
  s.corner = 5;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  struct Row {
    double h, r;
  };
  const Row rows[] = {{0, 0}, {-1, 0}, {1, 3}, {5, 5}, {12, 5}, {19.9, 5}};
  for (const Row& row : rows) EXPECT_NEAR(RadiusAt(t.get(), row.h), row.r, 1e-12) << row.h;
}

// The flat bottom reaches out to 5 - 1 = 4 and the corner arc adds the rest. At height 0.5 the arc
// adds sqrt(1 - 0.25), about 0.866, and from height 1 the full radius 5 holds.
TEST(MToolRadiusAtHeight, CornerRadiusTool) {
  MillSize s;
  s.corner = 1;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  EXPECT_NEAR(RadiusAt(t.get(), 0), 4, 1e-15);
  EXPECT_NEAR(RadiusAt(t.get(), 0.5), 4 + std::sqrt(0.75), 1e-15);
  EXPECT_NEAR(RadiusAt(t.get(), 1), 5, 1e-15);
  EXPECT_NEAR(RadiusAt(t.get(), 3), 5, 1e-15);
}

TEST(MToolRadiusAtHeight, TaperedKinds) {
  MillSize s;
  s.diameter = 4;
  s.corner = 1;
  s.taper = 10;
  MToolPtr crad = MakeMill(s);
  ASSERT_NE(crad, nullptr);
  ASSERT_EQ(crad->kind, TOOL_TAPER_CRAD);
  // At the tip the radius equals the limit of the arc formula.
  EXPECT_EQ(RadiusAt(crad.get(), 0), 2.0);
  // The arc leaves the tip very steeply: at height h it has already gained about sqrt(2h), here
  // 1.4e-5. That is why the tolerance is 1e-4 and not near rounding error.
  EXPECT_NEAR(RadiusAt(crad.get(), 1e-10), 2.0, 1e-4);
  const double tsh = crad->taperStartHeight;
  // Above the taper start the side is a straight cone, so two units of height add 2 x tan 10
  // degrees to the start radius.
  EXPECT_NEAR(RadiusAt(crad.get(), tsh + 2), crad->taperStartRadius + 2 * std::tan(10 * kDeg), 1e-13);

  MillSize v;
  v.kind = TOOL_VEE;
  v.diameter = 0;
  v.taper = 30;
  MToolPtr vee = MakeMill(v);
  ASSERT_NE(vee, nullptr);
  // A diameter of 0 makes the cone start in a point, so the radius is height x tan of the taper
  // alone: about 1.732 at height 3.
  EXPECT_NEAR(RadiusAt(vee.get(), 3), 3 * std::tan(30 * kDeg), 1e-14);
  double r = -1;
  ASSERT_EQ(MToolTaperRadiusAtHeight(vee.get(), 3, &r), ERR_OK);
  EXPECT_NEAR(r, 3 * std::tan(30 * kDeg), 1e-14);
  // Above the shoulder the taper function still answers the cone.
  ASSERT_EQ(MToolTaperRadiusAtHeight(vee.get(), 40, &r), ERR_OK);
  EXPECT_NEAR(r, 40 * std::tan(30 * kDeg), 1e-12);

  MillSize b;
  b.diameter = 0;
  b.corner = 2;
  b.taper = 20;
  MToolPtr tball = MakeMill(b);
  ASSERT_NE(tball, nullptr);
  ASSERT_EQ(tball->kind, TOOL_TAPER_BALL);
  EXPECT_EQ(RadiusAt(tball.get(), 0), 0.0);
  // The ball of radius 2 has its centre at height 2. Height 0.5 lies 1.5 below it, which gives
  // sqrt(4 - 2.25), about 1.323.
  EXPECT_NEAR(RadiusAt(tball.get(), 0.5), std::sqrt(4 - 1.5 * 1.5), 1e-15);
  ASSERT_EQ(MToolTaperRadiusAtHeight(tball.get(), 0.5, &r), ERR_OK);
  EXPECT_NEAR(r, std::sqrt(4 - 1.5 * 1.5), 1e-15);

  MillSize f;
  MToolPtr flat = MakeMill(f);
  // The taper function answers tapered kinds only; a flat mill is refused with the same code as a
  // null tool.
  EXPECT_EQ(MToolTaperRadiusAtHeight(flat.get(), 1, &r), ERR_BAD_ARG);
  EXPECT_EQ(MToolTaperRadiusAtHeight(nullptr, 1, &r), ERR_BAD_ARG);
  // The assignment compiles only while the function matches the callback type, so a changed
  // signature breaks the build here.
  const MToolRadiusFunction fn = MToolTaperRadiusAtHeight;
  EXPECT_EQ(fn(vee.get(), 0, &r), ERR_OK);
}

// From the shoulder up the shank decides the radius. Exactly at the shoulder the wider of shank
// and cutter counts unless shankOnly is set: a shank of 6 has radius 3, so the cutter's 5 wins
// with the flag at 0 and the 3 comes back with it at 1. Below the shoulder the flag changes
// nothing.
TEST(MToolRadiusAtHeight, ShoulderRule) {
  struct Row {
    const char* what;
    double shank;
    double h;
    int32_t shankOnly;
    double radius;
  };
  const Row rows[] = {
      {"wide shank at the shoulder", 20, 25, 0, 10},
      {"wide shank above", 20, 40, 1, 10},
      {"narrow shank at the shoulder compares the radius below", 6, 25, 0, 5},
      {"narrow shank, shank only", 6, 25, 1, 3},
      {"within the zero tolerance of the shoulder", 6, 25 - 1e-15, 1, 3},
      {"below the shoulder", 6, 24, 1, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MillSize s;
    s.shankDiameter = r.shank;
    s.shoulderHeight = 25;
    MToolPtr t = MakeMill(s);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(RadiusAt(t.get(), r.h, r.shankOnly), r.radius);
  }
}

TEST(MToolRadiusAtHeight, KindsWithoutShape) {
  MillSize s;
  s.kind = TOOL_THREAD;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  double r = -1;
  EXPECT_EQ(MToolRadiusAtHeight(t.get(), 5, &r, 0), ERR_BAD_ARG);
  // A refused query must not write its output, so the -1 set before the call is still there.
  EXPECT_EQ(r, -1);
  s.kind = 0;
  MToolPtr none = MakeMill(s);
  EXPECT_EQ(MToolRadiusAtHeight(none.get(), 5, &r, 0), ERR_BAD_ARG);
  EXPECT_EQ(MToolRadiusAtHeight(nullptr, 5, &r, 0), ERR_BAD_ARG);
}

// These kinds are answered from the outline built with the tool, so the expected radii are worked
// out from the drawn shape.
TEST(MToolRadiusAtHeight, FromTheOutline) {
  MillSize face;
  face.kind = TOOL_FACE;
  face.shoulderDiameter = 14;
  face.shankDiameter = 20;
  face.shoulderHeight = 30;
  MToolPtr f = MakeMill(face);
  ASSERT_NE(f, nullptr);
  EXPECT_NEAR(RadiusAt(f.get(), 10), 5, 1e-12);
  // Height 25 lies above the flutes and below the shoulder height of 30, so half the shoulder
  // diameter of 14 is expected.
  EXPECT_NEAR(RadiusAt(f.get(), 25), 7, 1e-12);  // the shoulder above the flutes

  MillSize dove;
  dove.kind = TOOL_DOVETAIL;
  dove.diameter = 20;
  dove.flute = 5;
  dove.taper = 45;
  MToolPtr d = MakeMill(dove);
  ASSERT_NE(d, nullptr);
  // A dovetail narrows upwards: from radius 10 at the tip, two units at 45 degrees take off 2 and
  // leave 8.
  EXPECT_NEAR(RadiusAt(d.get(), 2), 8, 1e-12);

  MillSize lolli;
  lolli.kind = TOOL_LOLLIPOP;
  lolli.diameter = 10;
  lolli.flute = 12;
  lolli.shoulderDiameter = 6;
  lolli.shoulderHeight = 30;
  MToolPtr l = MakeMill(lolli);
  ASSERT_NE(l, nullptr);
  // Through the chords of the sphere: close to the circle.
  EXPECT_NEAR(RadiusAt(l.get(), 5), 5, 2e-3);
  // The sphere of radius 5 has its centre at height 5. Height 3 is 2 below it, so the circle gives
  // sqrt(25 - 4); the outline's chords run slightly inside the circle, hence the wide tolerance.
  EXPECT_NEAR(RadiusAt(l.get(), 3), std::sqrt(21.0), 2e-3);
  // The sphere alone would give sqrt(25 - 4.5^2), about 2.18, which is less than the neck's 3.
  EXPECT_NEAR(RadiusAt(l.get(), 9.5), 3, 1e-12);  // the neck is wider than the sphere there
}

TEST(MToolRadiusAtHeight, FormKindsAtTheTipSkipTheOutline) {
  MillSize face;
  face.kind = TOOL_FACE;
  face.shoulderDiameter = 14;
  MToolPtr f = MakeMill(face);
  ASSERT_NE(f, nullptr);
  // With the outline gone, an answer at height 0 can only come from the tool's own sizes. The
  // query at height 1 then fails, which shows the shortcut covers just the tip.
  RingDestroy(&f->profile);
  EXPECT_EQ(RadiusAt(f.get(), 0), 5.0);
  double r = -1;
  EXPECT_EQ(MToolRadiusAtHeight(f.get(), 1, &r, 0), ERR_BAD_ARG);  // no outline to ask
}

// Unlike the face mill above, a drawn tool has no shortcut at the tip: once its outline is
// destroyed, even height 0 is refused.
TEST(MToolRadiusAtHeight, UserDefinedAlwaysAsksTheOutline) {
  Trace_t* drawn = nullptr;
  ASSERT_EQ(TraceCreate(&drawn), ERR_OK);
  const double pts[][2] = {{0, 0}, {4, 0}, {4, 25}};
  for (const auto& p : pts) {
    TraceVertex_t v{};
    v.x = p[0];
    v.y = p[1];
    ASSERT_EQ(TraceAddVertex(drawn, &v), ERR_OK);
  }
  MillSize s;
  s.kind = TOOL_USER_DEFINED;
  s.flute = 25;
  s.total = 25;
  s.shoulderHeight = 25;
  s.outline = drawn;
  MToolPtr t = MakeMill(s);
  // The drawn trace is released as soon as the tool is built, and before the null check so that a
  // failed build does not leak it. The queries below must therefore work without it.
  RingDestroy(&drawn);
  ASSERT_NE(t, nullptr);
  EXPECT_NEAR(RadiusAt(t.get(), 10), 4, 1e-12);
  RingDestroy(&t->profile);
  double r = -1;
  EXPECT_EQ(MToolRadiusAtHeight(t.get(), 0, &r, 0), ERR_BAD_ARG);
}

// The inverse of the radius query. For the corner radius 1, radius 4.5 lies 0.5 outside the arc
// centre at 4, so the height is 1 - sqrt(0.75), about 0.134. Radii on the flat bottom give 0, and
// radii at or beyond the cutter give the height where the arc ends.
TEST(MToolHeightAtRadius, PlainAndTaperedKinds) {
  MillSize s;
  s.corner = 1;
  MToolPtr crad = MakeMill(s);
  double h = -1;
  ASSERT_EQ(MToolHeightAtRadius(crad.get(), 4.5, &h), ERR_OK);
  EXPECT_NEAR(h, 1 - std::sqrt(0.75), 1e-15);
  ASSERT_EQ(MToolHeightAtRadius(crad.get(), 5, &h), ERR_OK);
  EXPECT_EQ(h, 1.0);
  ASSERT_EQ(MToolHeightAtRadius(crad.get(), 6, &h), ERR_OK);
  EXPECT_EQ(h, 1.0);
  ASSERT_EQ(MToolHeightAtRadius(crad.get(), 3, &h), ERR_OK);
  EXPECT_EQ(h, 0.0);

  s.corner = 5;
  MToolPtr ball = MakeMill(s);
  ASSERT_EQ(MToolHeightAtRadius(ball.get(), 3, &h), ERR_OK);
  EXPECT_NEAR(h, 1, 1e-15);
  ASSERT_EQ(MToolHeightAtRadius(ball.get(), 7, &h), ERR_OK);
  EXPECT_EQ(h, 5.0);

  MillSize c;
  c.kind = TOOL_CHAMFER;
  c.diameter = 2;
  c.taper = 45;
  MToolPtr chamfer = MakeMill(c);
  // The chamfer starts at tip radius 1, so reaching radius 3 at 45 degrees takes 2 of height. The
  // vee below starts at 0 and needs 3.
  ASSERT_EQ(MToolHeightAtRadius(chamfer.get(), 3, &h), ERR_OK);
  EXPECT_NEAR(h, 2, 1e-14);
  c.diameter = 0;
  c.kind = TOOL_VEE;
  MToolPtr vee = MakeMill(c);
  ASSERT_EQ(MToolHeightAtRadius(vee.get(), 3, &h), ERR_OK);
  EXPECT_NEAR(h, 3, 1e-14);

  MillSize f;
  MToolPtr flat = MakeMill(f);
  ASSERT_EQ(MToolHeightAtRadius(flat.get(), 2, &h), ERR_OK);
  EXPECT_EQ(h, 0.0);

  f.kind = TOOL_FACE;
  f.shoulderDiameter = 12;
  MToolPtr face = MakeMill(f);
  // Kinds whose radius comes from the outline have no inverse here and are refused.
  EXPECT_EQ(MToolHeightAtRadius(face.get(), 2, &h), ERR_BAD_ARG);
}

TEST(MToolHeightAtRadius, TaperedCornerRadius) {
  MillSize s;
  s.diameter = 4;
  s.corner = 1;
  s.taper = 10;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  const double a = 10 * kDeg;
  double h = -1;
  // The arc centre sits at radius 2 - cos 10 degrees, about 1.015. A radius just inside it is
  // still on the flat bottom, so the height is exactly 0.
  ASSERT_EQ(MToolHeightAtRadius(t.get(), 2 - std::cos(a) - 0.01, &h), ERR_OK);
  EXPECT_EQ(h, 0.0);
  ASSERT_EQ(MToolHeightAtRadius(t.get(), 1.5, &h), ERR_OK);
  EXPECT_NEAR(h, 1 - std::sqrt(1 - (-0.5 + std::cos(a)) * (-0.5 + std::cos(a))), 1e-15);
  ASSERT_EQ(MToolHeightAtRadius(t.get(), 3, &h), ERR_OK);
  // The arc ends at radius 2 and height 1 - sin 10 degrees, about 0.826. The cone needs another 1
  // / tan 10 degrees, about 5.671, to gain the last unit, so the sum is about 6.498.
  EXPECT_NEAR(h, 1 / std::tan(a) + 1 - std::sin(a), 1e-13);
}

TEST(MToolCutWidth, ByKind) {
  double w = -1;
  MillSize s;
  MToolPtr flat = MakeMill(s);
  ASSERT_EQ(MToolCutWidthAtDepth(1, flat.get(), &w), ERR_OK);
  EXPECT_NEAR(w, 9.99, 1e-12);

  s.kind = TOOL_VEE;
  s.diameter = 0;
  s.taper = 30;
  MToolPtr vee = MakeMill(s);
  for (double d : {0.0, 1.0, 5.0}) {
    ASSERT_EQ(MToolCutWidthAtDepth(d, vee.get(), &w), ERR_OK);
    // The width does not grow with the depth: all three depths give the same tenth of the chord
    // tolerance, and exactly so.
    EXPECT_EQ(w, 0.1 * ChordTol());
  }

  MillSize b;
  b.corner = 5;
  MToolPtr ball = MakeMill(b);
  ASSERT_EQ(MToolCutWidthAtDepth(1, ball.get(), &w), ERR_OK);
  EXPECT_NEAR(w, 6, 1e-12);
  ASSERT_EQ(MToolCutWidthAtDepth(0, ball.get(), &w), ERR_OK);
  // Depth 0 would give no width at all, so a depth of 0.001 is used instead: 5 - 0.001 = 4.999,
  // for a width of about 0.2.
  EXPECT_NEAR(w, 2 * std::sqrt(25 - 4.999 * 4.999), 1e-12);
  ASSERT_EQ(MToolCutWidthAtDepth(6, ball.get(), &w), ERR_OK);
  // Past the ball's centre the width must not shrink again. The chord at depth 6 would be about
  // 9.80, but the answer stays at 9.99.
  EXPECT_NEAR(w, 9.99, 1e-12);
  // A depth above the tip gives a negative radicand: no width, not NaN.
  ASSERT_EQ(MToolCutWidthAtDepth(-1, ball.get(), &w), ERR_OK);
  EXPECT_EQ(w, 0.0);

  MillSize c;
  c.corner = 1;
  MToolPtr crad = MakeMill(c);
  ASSERT_EQ(MToolCutWidthAtDepth(0.5, crad.get(), &w), ERR_OK);
  EXPECT_NEAR(w, 2 * (std::sqrt(0.75) + 4), 1e-12);
  ASSERT_EQ(MToolCutWidthAtDepth(-1, crad.get(), &w), ERR_OK);
  // Above the tip the arc adds nothing and only the flat bottom counts, 2 x 4 = 8.
  EXPECT_EQ(w, 8.0);

  MillSize f;
  f.kind = TOOL_FACE;
  f.shoulderDiameter = 12;
  MToolPtr face = MakeMill(f);
  w = -1;
  EXPECT_EQ(MToolCutWidthAtDepth(1, face.get(), &w), ERR_BAD_ARG);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(MToolCutWidthAtDepth(1, nullptr, &w), ERR_BAD_ARG);
}

// The two functions take tool and depth in opposite order and refuse a null tool with different
// codes, ERR_EMPTY and ERR_BAD_ARG. Both give 2 x sqrt(25 - 16) = 6 at depth 1.
TEST(MToolCutWidth, BallWidths) {
  MillSize b;
  b.corner = 5;
  MToolPtr ball = MakeMill(b);
  double w = -1;
  ASSERT_EQ(MToolBallCutWidth(ball.get(), 1, &w), ERR_OK);
  EXPECT_NEAR(w, 6, 1e-12);
  ASSERT_EQ(MToolBallCutWidth(ball.get(), 11, &w), ERR_OK);  // beyond the ball
  // At depth 11 the radicand is 25 - 36, below zero, so the width is 0 and the call still
  // succeeds.
  EXPECT_EQ(w, 0.0);
  EXPECT_EQ(MToolBallCutWidth(nullptr, 1, &w), ERR_EMPTY);

  const double t = ChordTol();
  ASSERT_EQ(MToolBallCutWidthFloor(1, ball.get(), &w), ERR_OK);
  EXPECT_NEAR(w, 6, 1e-12);
  ASSERT_EQ(MToolBallCutWidthFloor(5, ball.get(), &w), ERR_OK);
  EXPECT_NEAR(w, 9.99, 1e-12);
  ASSERT_EQ(MToolBallCutWidthFloor(0, ball.get(), &w), ERR_OK);
  EXPECT_NEAR(w, 2 * std::sqrt(25 - (5 - t) * (5 - t)), 1e-12);
  ASSERT_EQ(MToolBallCutWidthFloor(-3, ball.get(), &w), ERR_OK);
  // Depth -3 gives the radicand 25 - 64 and so no width; this variant then answers a tenth of the
  // chord tolerance instead of 0.
  EXPECT_EQ(w, 0.1 * t);  // raised to the floor
  EXPECT_EQ(MToolBallCutWidthFloor(1, nullptr, &w), ERR_BAD_ARG);
}

TEST(MToolRadii, MaxEffectiveAndShank) {
  MillSize s;
  s.shankDiameter = 12;
  MToolPtr flat = MakeMill(s);
  // The first argument is an allowance added to the tool's largest radius, here the shank's: 6 +
  // 0.5. Without a tool only the allowance is left.
  EXPECT_EQ(MToolMaxRadius(0.5, flat.get()), 6.5);
  EXPECT_EQ(MToolMaxRadius(0.5, nullptr), 0.5);
  EXPECT_EQ(MToolEffectiveRadius(flat.get()), 5.0);
  EXPECT_EQ(MToolShankWithinCutter(flat.get()), 0);
  s.shankDiameter = 10.000001;
  MToolPtr same = MakeMill(s);
  // The shank is wider than the cutter by a millionth, which still counts as within it.
  EXPECT_EQ(MToolShankWithinCutter(same.get()), 1);

  MillSize v;
  v.kind = TOOL_VEE;
  v.diameter = 0;
  v.taper = 45;
  v.flute = 8;
  MToolPtr vee = MakeMill(v);
  ASSERT_NE(vee, nullptr);
  EXPECT_NEAR(MToolMaxRadius(0, vee.get()), 8, 1e-12);
  // The tip radius is 0, so a quarter of the top radius 8 stands in for it.
  EXPECT_NEAR(MToolEffectiveRadius(vee.get()), 2, 1e-12);
  EXPECT_EQ(MToolShankWithinCutter(vee.get()), 1);
  vee->taperAngle = -5;
  vee->radius = 1;
  EXPECT_EQ(MToolEffectiveRadius(vee.get()), 1.0);
  EXPECT_EQ(MToolEffectiveRadius(nullptr), 0.0);
  EXPECT_EQ(MToolShankWithinCutter(nullptr), 0);
}

// The step is the larger of the cutting radius and a quarter of the top radius. For the vee that
// is 8 / 4 = 2 over a tip of 0, and a radius of 3 then beats the 2. With the taper set below zero
// the quarter is ignored and the smaller radius 1 is returned.
TEST(MToolWalkStep, CuttingRadiusOrAQuarterOfTheTop) {
  MillSize s;
  MToolPtr flat = MakeMill(s);
  EXPECT_EQ(MToolWalkStep(flat.get()), flat->radius);
  MillSize v;
  v.kind = TOOL_VEE;
  v.diameter = 0;
  v.taper = 45;
  v.flute = 8;
  MToolPtr vee = MakeMill(v);
  ASSERT_NE(vee, nullptr);
  EXPECT_NEAR(MToolWalkStep(vee.get()), vee->topRadius / 4, 1e-12);  // the tip radius 0 is smaller
  vee->radius = 3;
  EXPECT_EQ(MToolWalkStep(vee.get()), 3.0);
  vee->taperAngle = -5;  // only a taper above zero counts
  vee->radius = 1;
  EXPECT_EQ(MToolWalkStep(vee.get()), 1.0);
  EXPECT_EQ(MToolWalkStep(nullptr), 0.0);
}

TEST(MToolRadii, TaperTopDiameter) {
  // Radius 1 without a corner grows by 10 x tan 45 degrees to 11, and the result is a diameter,
  // 22.
  EXPECT_NEAR(MToolTaperTopDiameter(1, 0, 45, 10), 22, 1e-12);
  // With a corner it matches the top radius of the tapered corner-radius
  // shape: taper start radius + taper length x tan.
  MillSize s;
  s.diameter = 4;
  s.corner = 1;
  s.taper = 10;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  EXPECT_NEAR(MToolTaperTopDiameter(2, 1, 10, 20), 2 * t->topRadius, 1e-12);
}

}  // namespace

// Outlines of milling tools, vertex by vertex: the shank head, the flat,
// ball, corner, face, dovetail, fillet and lollipop outlines, inserts, the
// chord replacement of arcs, and user-defined outlines.
#include "tools/mtoolProfile.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/tool_fixtures.h"
#include "tools/mtool.h"

namespace {

// cos 45 and sin 45 are both 0.7071, so this one factor gives the middle of a quarter arc and both
// parts of its normal. For centre (0, 3) and radius 3 the point is (-2.121, 0.879).
const double kR2 = 1.0 / std::sqrt(2.0);
const int32_t kTop = TRACE_VF_FLUTE_TOP;
const int32_t kArc = TRACE_VF_ARC;

// Builds the seven vertices that open the outline of a tool with a shank, from the axis at the top
// down to the start of the body wall. A row holds x, z, the normal's x and z, and the flags. The
// profile lies on the negative x side, so radii are negated. A sharp corner takes two rows at one
// point, one for the normal of each adjoining face. The tests below rely on the count: index 7 is
// the first vertex after the head.
std::vector<OutlineRow> Head(double total, double shank, double shoulder, double body, double shoulderNz) {
  return {{0, total, 0, 1, 0},           {-shank, total, 0, 1, 0},          {-shank, total, -1, 0, 0},
          {-shank, shoulder, -1, 0, 0},  {-shank, shoulder, 0, shoulderNz, 0}, {-body, shoulder, 0, shoulderNz, 0},
          {-body, shoulder, -1, 0, 0}};
}

// Takes the first list by value, so it can grow and be returned while the second stays untouched.
// Outlines run from the top of the tool to its tip, so the head must be the first argument.
std::vector<OutlineRow> Join(std::vector<OutlineRow> a, const std::vector<OutlineRow>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Tests the bit instead of comparing the whole field, so a vertex carrying further flags still
// counts once.
int CountFlag(const Trace_t* t, int32_t flag) {
  int n = 0;
  for (const TraceVertex_t& v : OutlineVertices(t)) n += (v.flags & flag) != 0 ? 1 : 0;
  return n;
}

// Shank and body share radius 5, so the shoulder ring has no width, yet its vertices stay in the
// outline with a downward normal. The layout therefore does not shrink when radii coincide: 7 head
// rows and 4 more.
TEST(MToolProfile, FlatToolVertexByVertex) {
  MillSize s;
  s.diameter = 10;
  s.flute = 20;
  s.total = 50;
  s.shankDiameter = 10;
  s.shoulderHeight = 20;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  const auto rows = Join(Head(50, 5, 20, 5, -1), {{-5, 20, -1, 0, kTop},
                                                   {-5, 0, -1, 0, 0},
                                                   {-5, 0, 0, -1, 0},
                                                   {0, 0, 0, -1, 0}});
  ExpectOutline(t->profile, rows);
  ExpectOutline(t->exactProfile, rows);
  // Without an arc to replace, the two outlines agree in content, but they must still be separate
  // traces and not one trace held by two fields.
  EXPECT_NE(t->profile, t->exactProfile);
}

// The shank radius 3 is smaller than the body radius 5, so the step at height 25 widens downwards
// and its normal is +1 instead of -1. The flutes still end at 20, which leaves 5 of plain body
// wall between shoulder and flute top.
TEST(MToolProfile, NarrowShankTurnsTheShoulderUp) {
  MillSize s;
  s.shankDiameter = 6;
  s.shoulderHeight = 25;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  ExpectOutline(t->exactProfile, Join(Head(50, 3, 25, 5, 1), {{-5, 20, -1, 0, kTop},
                                                              {-5, 0, -1, 0, 0},
                                                              {-5, 0, 0, -1, 0},
                                                              {0, 0, 0, -1, 0}}));
}

// The insert covers radii 5 to 4 at height 0. Its inner wall faces the axis, hence the normal +1
// in x, and rises by the insert width 1, so the centre of the tool is a flat at height 1 and never
// reaches the tip plane.
TEST(MToolProfile, InsertRingRecessesTheCentre) {
  MillSize s;
  s.inserts = 1;
  s.insertWidth = 1;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  ExpectOutline(t->exactProfile, Join(Head(50, 5, 20, 5, -1), {{-5, 20, -1, 0, kTop},
                                                               {-5, 0, -1, 0, 0},
                                                               {-5, 0, 0, -1, 0},
                                                               {-4, 0, 0, -1, 0},
                                                               {-4, 0, 1, 0, 0},
                                                               {-4, 1, 1, 0, 0},
                                                               {-4, 1, 0, -1, 0},
                                                               {0, 1, 0, -1, 0}}));
}

// With a tip radius of 0 the lower end of the flank and both ends of the bottom flat fall on the
// axis. The three vertices are kept, so the count is 11 as for a flat tool, and their x must be
// exactly 0.
TEST(MToolProfile, VeeToolEndsInItsPoint) {
  MillSize s;
  s.kind = TOOL_VEE;
  s.diameter = 0;
  s.taper = 45;
  s.flute = 5;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  const std::vector<TraceVertex_t> v = OutlineVertices(t->exactProfile);
  ASSERT_EQ(v.size(), 11u);
  EXPECT_NEAR(v[7].x, -5.0, 1e-12);  // top radius 5 tan 45
  for (size_t i = 8; i < 11; ++i) EXPECT_EQ(v[i].x, 0.0) << i;
}

// The corner radius equals the tool radius, so the cylinder meets the arc at height 3 and no
// bottom flat follows. One flagged vertex between the arc's two ends is enough to describe it.
TEST(MToolProfile, BallArcPoint) {
  MillSize s;
  s.diameter = 6;
  s.corner = 3;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->kind, TOOL_BALL);
  ExpectOutline(t->exactProfile, Join(Head(50, 3, 20, 3, -1), {{-3, 20, -1, 0, kTop},
                                                               {-3, 3, -1, 0, 0},
                                                               {-3 * kR2, 3 - 3 * kR2, -kR2, -kR2, kArc},
                                                               {0, 0, 0, -1, 0}}),
                1e-12);
  EXPECT_EQ(CountFlag(t->exactProfile, kArc), 1);
  EXPECT_EQ(CountFlag(t->profile, kArc), 0);
  // The chords replace the arc by points on it, each with its radial
  // direction.
  const std::vector<TraceVertex_t> chords = OutlineVertices(t->profile);
  // The exact outline has 11 vertices: 7 of the head, flute top, tangent point, arc point and tip.
  // Chords must add to that.
  EXPECT_GT(chords.size(), 11u);
  // Starts after the tangent point at index 8 and stops before the tip, so just the inserted
  // points are measured against the circle about (0, 3).
  for (size_t i = 9; i + 1 < chords.size(); ++i) {
    const TraceVertex_t& v = chords[i];
    EXPECT_NEAR(std::hypot(v.x, v.z - 3), 3.0, 1e-9) << i;
    EXPECT_NEAR(std::hypot(v.auxDir0.x, v.auxDir0.z), 1.0, 1e-9) << i;
  }
}

// At 60 degrees and radius 2 the flank touches the ball at (-1, 0.268). Seen from the centre that
// is -120 degrees and the tip is -90, so the arc point belongs at -105. This catches an arc point
// taken on the wrong side of the circle.
TEST(MToolProfile, TaperedBallArcPointLiesBetweenTangentPointAndTip) {
  MillSize s;
  s.diameter = 0;
  s.corner = 2;
  s.taper = 60;
  s.flute = 4;
  s.shoulderDiameter = 40;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->kind, TOOL_TAPER_BALL);
  const std::vector<TraceVertex_t> v = OutlineVertices(t->exactProfile);
  ASSERT_EQ(v.size(), 11u);
  const double a = 60 * M_PI / 180;
  EXPECT_NEAR(v[8].x, -2 * std::cos(a), 1e-12);
  EXPECT_NEAR(v[8].z, 2 - 2 * std::sin(a), 1e-12);
  EXPECT_EQ(v[9].flags, kArc);
  // Angles about the centre (0, 2): the arc point halves the turn from the
  // tangent point to the tip.
  const double tangent = std::atan2(v[8].z - 2, v[8].x);
  const double mid = std::atan2(v[9].z - 2, v[9].x);
  EXPECT_NEAR(std::hypot(v[9].x, v[9].z - 2), 2.0, 1e-12);
  EXPECT_LT(tangent, mid);
  EXPECT_LT(mid, -M_PI / 2);
  EXPECT_NEAR(mid, (tangent - M_PI / 2) / 2, 1e-12);
}

// The arc's centre is (-4, 1), one corner radius in from the wall and up from the bottom. Wall and
// bottom run tangentially into the arc, so its ends need no second vertex for another normal.
TEST(MToolProfile, CornerRadiusTool) {
  MillSize s;
  s.corner = 1;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  ExpectOutline(t->exactProfile, Join(Head(50, 5, 20, 5, -1), {{-5, 20, -1, 0, kTop},
                                                               {-5, 1, -1, 0, 0},
                                                               {-4 - kR2, 1 - kR2, -kR2, -kR2, kArc},
                                                               {-4, 0, 0, -1, 0},
                                                               {0, 0, 0, -1, 0}}),
                1e-12);
}

// The insert width 2 is twice the corner radius, so the lower edge is a half circle about (-4, 1)
// from (-5, 1) to (-3, 1). Its arc point is the lowest one, (-4, 0), and the centre of the tool is
// recessed to height 1.
TEST(MToolProfile, CornerRadiusInserts) {
  MillSize s;
  s.corner = 1;
  s.inserts = 1;
  s.insertWidth = 2;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  ExpectOutline(t->exactProfile, Join(Head(50, 5, 20, 5, -1), {{-5, 20, -1, 0, kTop},
                                                               {-5, 1, -1, 0, 0},
                                                               {-4, 0, 0, -1, kArc},
                                                               {-3, 1, 1, 0, 0},
                                                               {-3, 1, 0, -1, 0},
                                                               {0, 1, 0, -1, 0}}),
                1e-12);
}

TEST(MToolProfile, FaceMill) {
  MillSize s;
  s.kind = TOOL_FACE;
  s.shoulderDiameter = 14;
  s.shankDiameter = 20;
  s.shoulderHeight = 30;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  // The shoulder diameter gives the body radius 7, which is wider than the cutting radius 5. The
  // body runs down to the flute height 20 and steps in to the cutter there.
  ExpectOutline(t->exactProfile, Join(Head(50, 10, 30, 7, -1), {{-7, 20, -1, 0, kTop},
                                                                {-7, 20, 0, 1, 0},
                                                                {-5, 20, 0, 1, 0},
                                                                {-5, 20, -1, 0, 0},
                                                                {-5, 0, -1, 0, 0},
                                                                {-5, 0, 0, -1, 0},
                                                                {0, 0, 0, -1, 0}}));
}

// The flank narrows upwards: 10 - 5 tan 45 leaves a neck radius of 5 at the flute top. No shoulder
// height is set, so the shoulder falls on the flute height 5 and the neck wall has no length.
TEST(MToolProfile, DovetailWithoutCorner) {
  MillSize s;
  s.kind = TOOL_DOVETAIL;
  s.diameter = 20;
  s.flute = 5;
  s.taper = 45;
  s.shankDiameter = 10;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  ExpectOutline(t->exactProfile, Join(Head(50, 5, 5, 5, -1), {{-5, 5, -1, 0, kTop},
                                                              {-5, 5, -kR2, kR2, 0},
                                                              {-10, 0, -kR2, kR2, 0},
                                                              {-10, 0, 0, -1, 0},
                                                              {0, 0, 0, -1, 0}}),
                1e-12);
}

// Here 10 - 20 tan 45 gives a neck radius of -10, so no outline can be drawn. The creation as a
// whole must fail and hand out no half-built tool.
TEST(MToolProfile, DovetailWithoutNeckFails) {
  MillSize s;
  s.kind = TOOL_DOVETAIL;
  s.diameter = 20;
  s.flute = 20;
  s.taper = 45;
  MTool_t* t = nullptr;
  EXPECT_EQ(CreateMill(s, &t), ERR_FAILED);
  EXPECT_EQ(t, nullptr);
}

// The corner radius adds to the tip radius, so the body radius is 3 + 2 = 5. The arc is centred
// outside the tool at (-5, 0) and runs from (-5, 2) to (-3, 0).
TEST(MToolProfile, FilletTool) {
  MillSize s;
  s.kind = TOOL_FILLET;
  s.diameter = 6;
  s.corner = 2;
  s.flute = 5;
  s.shankDiameter = 16;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  const double ux = 1 / std::sqrt(2.0);
  ExpectOutline(t->exactProfile, Join(Head(50, 8, 5, 5, -1), {{-5, 2, -1, 0, kTop},
                                                              {-5, 2, 0, 1, 0},
                                                              {-5 + 2 * ux, 2 * ux, ux, ux, kArc},
                                                              {-3, 0, -1, 0, 0},
                                                              {-3, 0, 0, -1, kTop},
                                                              {0, 0, 0, -1, 0}}),
                1e-12);
}

// The sphere of radius 5 is centred at (0, 5). A neck of radius 3 meets it at 5 + sqrt(25 - 9) =
// 9, where the sphere's normal is (-3, 4) / 5. The arc point is the equator, not the middle of the
// turn.
TEST(MToolProfile, LollipopMeetsItsNeck) {
  MillSize s;
  s.kind = TOOL_LOLLIPOP;
  s.diameter = 10;
  s.flute = 12;
  s.shoulderDiameter = 6;
  s.shankDiameter = 6;
  s.shoulderHeight = 30;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  ExpectOutline(t->exactProfile, Join(Head(50, 3, 30, 3, -1), {{-3, 9, -1, 0, kTop},
                                                               {-3, 9, -0.6, 0.8, 0},
                                                               {-5, 5, -1, 0, kArc},
                                                               {0, 0, 0, -1, 0}}),
                1e-12);
}

// Flutes that end below the neck joint split the sphere into two arcs at the flute height. Vertex
// 10 is the split and carries the flute flag, with one arc point on either side of it, hence 13
// vertices instead of 11.
TEST(MToolProfile, LollipopWithFlutesEndingOnTheSphere) {
  MillSize s;
  s.kind = TOOL_LOLLIPOP;
  s.diameter = 10;
  s.flute = 5;  // the equator
  s.shoulderDiameter = 6;
  s.shoulderHeight = 30;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  const std::vector<TraceVertex_t> v = OutlineVertices(t->exactProfile);
  ASSERT_EQ(v.size(), 13u);
  EXPECT_EQ(v[7].flags, 0);  // the neck lies above the flutes
  EXPECT_NEAR(v[10].x, -5, 1e-12);
  EXPECT_NEAR(v[10].z, 5, 1e-12);
  EXPECT_EQ(v[10].flags, kTop);
  for (int i : {9, 11}) {
    EXPECT_EQ(v[i].flags, kArc);
    EXPECT_NEAR(std::hypot(v[i].x, v[i].z - 5), 5.0, 1e-12);
  }
}

// The drawing uses x as radius and y as height; the profile needs negative x and z, running from
// the top down. A user outline describes the tool completely, so no shank head is added.
TEST(MToolProfile, UserOutlineTurnedIntoTheProfilePlane) {
  Trace_t* drawn = nullptr;
  ASSERT_EQ(TraceCreate(&drawn), ERR_OK);
  const double pts[][2] = {{0, 0}, {5, 0}, {5, 20}};
  for (const auto& p : pts) {
    TraceVertex_t v{};
    v.x = p[0];
    v.y = p[1];
    ASSERT_EQ(TraceAddVertex(drawn, &v), ERR_OK);
  }
  // The second pass feeds the same points in the opposite order and expects identical results, so
  // the direction of drawing must not matter. It also needs the first creation to have left the
  // drawing intact.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    if (reversed) RingReverse(drawn);
    MillSize s;
    s.kind = TOOL_USER_DEFINED;
    s.flute = 20;
    s.total = 20;  // allowed with an outline
    s.outline = drawn;
    MToolPtr t = MakeMill(s);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->totalLength, 20.0);
    ExpectOutline(t->profile,
                  {{-5, 20, -1, 0, kTop}, {-5, 0, -1, 0, 0}, {-5, 0, 0, -1, 0}, {0, 0, 0, -1, 0}});
    // The exact outline is the user's drawing, from its lower end.
    const std::vector<TraceVertex_t> exact = OutlineVertices(t->exactProfile);
    ASSERT_EQ(exact.size(), 3u);
    EXPECT_EQ(exact[0].y, 0.0);
    EXPECT_EQ(exact[0].x, 0.0);
    EXPECT_EQ(exact[2].y, 20.0);
  }
  RingDestroy(&drawn);
}

TEST(MToolProfile, UserOutlineFailures) {
  struct Row {
    const char* what;
    std::vector<Vec3_t> points;
    ErrorKind rc;
  };
  // The first outline ends on its starting point. In the second, three points fix the plane z = 0
  // and the fourth lies 4 above it.
  const Row rows[] = {
      {"closed", {{0, 0, 0}, {5, 0, 0}, {5, 20, 0}, {0, 0, 0}}, ERR_TOOL_CLOSED_OUTLINE},
      {"off a common plane", {{0, 0, 0}, {5, 0, 0}, {5, 20, 0}, {3, 25, 4}}, ERR_FAILED},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Trace_t* drawn = nullptr;
    ASSERT_EQ(TraceCreate(&drawn), ERR_OK);
    for (const Vec3_t& p : r.points) {
      TraceVertex_t v{};
      TraceVertexSetPos(&v, p);
      ASSERT_EQ(TraceAddVertex(drawn, &v), ERR_OK);
    }
    MillSize s;
    s.kind = TOOL_USER_DEFINED;
    s.outline = drawn;
    MTool_t* t = nullptr;
    EXPECT_EQ(CreateMill(s, &t), r.rc);
    EXPECT_EQ(t, nullptr);
    RingDestroy(&drawn);
  }
}

TEST(MToolProfile, StraightUserOutlineIsACone) {
  // Collinear points have no plane normal of their own but lie in every
  // plane through them: a one-line outline draws a cone.
  Trace_t* drawn = nullptr;
  ASSERT_EQ(TraceCreate(&drawn), ERR_OK);
  for (const Vec3_t& p : {Vec3_t{0, 0, 0}, Vec3_t{4, 20, 0}}) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, p);
    ASSERT_EQ(TraceAddVertex(drawn, &v), ERR_OK);
  }
  MillSize s;
  s.kind = TOOL_USER_DEFINED;
  s.flute = 20;
  s.total = 20;
  s.outline = drawn;
  MToolPtr t = MakeMill(s);
  // The drawing is destroyed before the tool is examined, so the profile must not depend on the
  // caller's trace.
  RingDestroy(&drawn);
  ASSERT_NE(t, nullptr);
  // The flank runs from (-4, 20) down to the tip; its outward normal points
  // away from the axis and down.
  const double l = std::sqrt(416.0);
  ExpectOutline(t->profile, {{-4, 20, -20 / l, -4 / l, TRACE_VF_FLUTE_TOP}, {0, 0, -20 / l, -4 / l, 0}}, 1e-12);
  EXPECT_EQ(t->totalLength, 20.0);
}

// A missing outline is no error for this kind: the tool is created with both profile fields null,
// so users of the profile have to allow for that.
TEST(MToolProfile, UserDefinedWithoutOutlineHasNone) {
  MillSize s;
  s.kind = TOOL_USER_DEFINED;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->profile, nullptr);
  EXPECT_EQ(t->exactProfile, nullptr);
}

// Both pointers are null, so this call does not show which of them causes the refusal.
TEST(MToolProfile, NullRecord) { EXPECT_EQ(MToolBuildProfile(0.001, nullptr, nullptr), ERR_BAD_ARG); }

}  // namespace

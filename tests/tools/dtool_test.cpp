// Hole-making tools: the kind from tip angle, pitch and tip diameter,
// creation checks and defaults, the change stamp across refills, copies, the
// legacy upgrade, the outline of every kind, and the ball cut width.
#include "tools/DTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/support/tool_fixtures.h"

namespace {

// The tests create hole-making tools from a set of sizes and compare the stored values and the
// outline with numbers worked out by hand. An expected outline is a list of rows holding x,
// height, the two parts of the normal and a flag, running from the top of the axis down the
// negative x side to the tip. A sharp corner appears as two rows at one point with different
// normals. The remaining tests follow a tool through refill, copy, comparison, the legacy upgrade
// and lists, where the change stamp tells whether a tool has changed.
const double kDeg = M_PI / 180.0;
// In the outlines below this flag marks one vertex, the one where the fluted part begins; the
// other rows carry 0.
const int32_t kTop = TRACE_VF_FLUTE_TOP;

// Builds the upper seven rows shared by most kinds: the top face, the shank side and the step at
// the shoulder. Shank and body are radii. The shoulder normal is 1 where a narrow shank meets a
// wider body and -1 where the shank is wider or equal.
std::vector<OutlineRow> Head(double total, double shank, double shoulder, double body, double shoulderNz) {
  return {{0, total, 0, 1, 0},          {-shank, total, 0, 1, 0},           {-shank, total, -1, 0, 0},
          {-shank, shoulder, -1, 0, 0}, {-shank, shoulder, 0, shoulderNz, 0}, {-body, shoulder, 0, shoulderNz, 0},
          {-body, shoulder, -1, 0, 0}};
}

// The first list is taken by value, so it can be extended and returned without changing the
// caller's rows.
std::vector<OutlineRow> Join(std::vector<OutlineRow> a, const std::vector<OutlineRow>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A tip angle above 0 means a drill, or a centre drill when a tip diameter is given as well. With
// no tip angle the pitch decides: 0, -1 and -2 are codes for three kinds, and other values mean a
// tap. The code is matched exactly, so -1.0000001 is already a tap.
TEST(DToolKind, FromTipAnglePitchAndTipDiameter) {
  struct Row {
    double tipAngle, tipDiameter, pitch;
    int32_t kind;
  };
  const Row rows[] = {
      {118, 0, 0, TOOL_DRILL},   {118, 0, 1.5, TOOL_DRILL},         {118, 2, 0, TOOL_CENTER_DRILL},
      {0, 0, 0, TOOL_BORE},      {0, 3, -1, TOOL_RBORE},            {0, 0, -2, TOOL_REAMER},
      {0, 0, 1.5, TOOL_TAP},     {0, 0, -1.0000001, TOOL_TAP},      {0, 0, -3, TOOL_TAP},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.tipAngle << " " << r.tipDiameter << " " << r.pitch);
    EXPECT_EQ(DToolKindOf(r.tipAngle, r.tipDiameter, r.pitch), r.kind);
    DrillSize s;
    s.tipAngle = r.tipAngle;
    s.tipDiameter = r.tipDiameter;
    s.pitch = r.pitch;
    // The same sizes go through creation too, which must store the same kind and build an outline
    // for each of them.
    DToolPtr t = MakeDrill(s);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, r.kind);
    EXPECT_NE(t->profile, nullptr);
  }
}

// Sizes left open are derived from the others: the shank takes the tool diameter, 10, and the
// shoulder height the flute length, 30. A shoulder diameter that was given, here 4, is kept for a
// plain drill.
TEST(DToolCreate, ValuesAndDefaults) {
  DrillSize s;
  s.shoulderDiameter = 4;
  DToolPtr t = MakeDrill(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->radius, 5.0);
  EXPECT_EQ(t->bodyRadius, 5.0);
  EXPECT_EQ(t->bottomRadius, 5.0);
  EXPECT_EQ(t->cornerRadius, 0.0);
  EXPECT_EQ(t->shankDiameter, 10.0);
  EXPECT_EQ(t->shoulderDiameter, 4.0);
  EXPECT_EQ(t->shoulderHeight, 30.0);
  EXPECT_EQ(t->direction, 1);
  EXPECT_EQ(std::u16string(t->name), u"Drill");

  // The sizes still ask for a shoulder of 4, so the 10 below shows that the request is overridden
  // for this kind and not merely filled in.
  s.tipDiameter = 2;  // a centre drill's shoulder is the tool diameter
  t = MakeDrill(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->shoulderDiameter, 10.0);
}

// The flutes must be shorter than the whole tool and not negative, while a flute length of 0 is
// allowed. NaN needs a row of its own because it fails no ordinary comparison.
TEST(DToolCreate, LengthChecks) {
  struct Row {
    const char* what;
    double flute, total;
    ErrorKind rc;
  };
  const Row rows[] = {
      {"flutes as long as the tool", 60, 60, ERR_BAD_ARG},
      {"no total length", 0, 0, ERR_BAD_ARG},
      {"negative flutes", -1, 60, ERR_BAD_ARG},
      {"not a number", std::nan(""), 60, ERR_BAD_ARG},
      {"no flutes", 0, 60, ERR_OK},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DrillSize s;
    s.flute = r.flute;
    s.total = r.total;
    DTool_t* t = nullptr;
    EXPECT_EQ(CreateDrill(s, &t), r.rc);
    // The holder takes over whatever was created, so the accepted row does not leak its tool; in
    // the refused rows it holds nothing.
    DToolPtr held(t);
  }
  DrillSize s;
  s.diameter = std::nan("");
  DTool_t* t = nullptr;
  EXPECT_EQ(CreateDrill(s, &t), ERR_BAD_ARG);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(CreateDrill(DrillSize{}, nullptr), ERR_BAD_ARG);
}

// A refill with unchanged values must keep the stamp, otherwise reading a record back would make
// the tool look modified. A real change must raise it.
TEST(DToolUpdate, StampIsRenewedOnlyWhenSomethingChanged) {
  DrillSize s;
  DToolPtr t = MakeDrill(s);
  ASSERT_NE(t, nullptr);
  const int32_t stamp = t->changeStamp;
  // The record's own values, as the archive readers pass them.
  s.shankDiameter = t->shankDiameter;
  s.shoulderDiameter = t->shoulderDiameter;
  s.shoulderHeight = t->shoulderHeight;
  ASSERT_EQ(UpdateDrill(s, t.get()), ERR_OK);
  EXPECT_EQ(t->changeStamp, stamp);
  s.diameter = 12;
  ASSERT_EQ(UpdateDrill(s, t.get()), ERR_OK);
  EXPECT_GT(t->changeStamp, stamp);
  EXPECT_EQ(t->radius, 6.0);
  EXPECT_EQ(UpdateDrill(s, nullptr), ERR_BAD_ARG);
}

// The corner radius is not part of the sizes passed to a refill, so it is set directly on the
// tool. The refill also turns the drill into a tap, and the radius must survive even that.
TEST(DToolUpdate, KeepsTheCornerRadius) {
  DrillSize s;
  DToolPtr t = MakeDrill(s);
  t->cornerRadius = 0.4;
  s.pitch = 1.25;
  s.tipAngle = 0;
  ASSERT_EQ(UpdateDrill(s, t.get()), ERR_OK);
  EXPECT_EQ(t->cornerRadius, 0.4);
  EXPECT_EQ(t->kind, TOOL_TAP);
}

TEST(DToolOutline, DrillPoint) {
  DrillSize s;
  s.shankDiameter = 10;
  DToolPtr t = MakeDrill(s);
  ASSERT_NE(t, nullptr);
  // The tip angle of 118 degrees leaves 59 on each side of the axis, so the cone rises at 90 - 59
  // = 31 degrees from the horizontal: 5 x tan 31 is about 3.004. The cone's normal is at right
  // angles to that slope, hence the cosine and sine of 59.
  const double hc = 5 * std::tan(31 * kDeg);
  // Shank and body both have radius 5 here, so the shoulder step has no width, yet its vertices
  // are still part of the outline.
  ExpectOutline(t->profile, Join(Head(60, 5, 30, 5, -1), {{-5, 30, -1, 0, kTop},
                                                          {-5, hc, -1, 0, 0},
                                                          {-5, hc, -std::cos(59 * kDeg), -std::sin(59 * kDeg), 0},
                                                          {0, 0, 0, -1, 0}}),
                1e-12);
}

// A pitch of 1.5 gives a tap and -2 a reamer. Both have a flat end at height 0, so the same rows
// serve for the two kinds.
TEST(DToolOutline, TapAndReamer) {
  for (double pitch : {1.5, -2.0}) {
    DrillSize s;
    s.tipAngle = 0;
    s.pitch = pitch;
    s.shankDiameter = 8;  // narrower than the body: the shoulder faces up
    DToolPtr t = MakeDrill(s);
    ASSERT_NE(t, nullptr);
    ExpectOutline(t->profile, Join(Head(60, 4, 30, 5, 1), {{-5, 30, -1, 0, kTop},
                                                           {-5, 0, -1, 0, 0},
                                                           {-5, 0, 0, -1, 0},
                                                           {0, 0, 0, -1, 0}}));
  }
}

// The shoulder diameter of 6 becomes a neck of radius 3 between the shank and the cutting part. At
// the flute height of 30 the outline steps outwards from 3 to the cutting radius 5, with an upward
// normal on that ring.
TEST(DToolOutline, BoringBar) {
  DrillSize s;
  s.tipAngle = 0;
  s.pitch = -1;
  s.shoulderDiameter = 6;
  s.shankDiameter = 12;
  s.shoulderHeight = 40;
  DToolPtr t = MakeDrill(s);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->kind, TOOL_RBORE);
  ExpectOutline(t->profile, Join(Head(60, 6, 40, 3, -1), {{-3, 30, -1, 0, kTop},
                                                          {-3, 30, 0, 1, 0},
                                                          {-5, 30, 0, 1, 0},
                                                          {-5, 30, -1, 0, 0},
                                                          {-5, 0, -1, 0, 0},
                                                          {-5, 0, 0, -1, 0},
                                                          {0, 0, 0, -1, 0}}));
}

// The tip diameter of 2 gives a pilot of radius 1 below the body. The body ends at the flute
// length of 3, and the flag sits at the top of the pilot instead of at the shoulder. The point is
// 1 x tan 31, about 0.601 high.
TEST(DToolOutline, CentreDrill) {
  DrillSize s;
  s.tipAngle = 118;
  s.tipDiameter = 2;
  s.flute = 3;
  s.shankDiameter = 10;
  s.shoulderHeight = 20;
  DToolPtr t = MakeDrill(s);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->kind, TOOL_CENTER_DRILL);
  const double hc = 1 * std::tan(31 * kDeg);
  ExpectOutline(t->profile, {{0, 60, 0, 1, 0},
                             {-5, 60, 0, 1, 0},
                             {-5, 60, -1, 0, 0},
                             {-5, 20, -1, 0, 0},
                             {-5, 20, 0, -1, 0},
                             {-5, 20, 0, -1, 0},
                             {-5, 20, -1, 0, 0},
                             {-5, 3, -1, 0, 0},
                             {-5, 3, 0, -1, 0},
                             {-1, 3, 0, -1, 0},
                             {-1, 3, -1, 0, kTop},
                             {-1, hc, -1, 0, 0},
                             {-1, hc, -std::cos(59 * kDeg), -std::sin(59 * kDeg), 0},
                             {0, 0, 0, -1, 0}},
                1e-12);
}

// The half angle is 30 degrees, so the point alone is tan 60, about 1.732 high, more than the
// flute length of 1. The body's lower edge and the pilot's top are raised to that height, so the
// outline does not turn back on itself.
TEST(DToolOutline, CentreDrillPilotReachesThePointTop) {
  DrillSize s;
  s.tipAngle = 60;  // a long point: 1 x tan 60 degrees over the flutes
  s.tipDiameter = 2;
  s.flute = 1;
  DToolPtr t = MakeDrill(s);
  ASSERT_NE(t, nullptr);
  const std::vector<TraceVertex_t> v = OutlineVertices(t->profile);
  ASSERT_EQ(v.size(), 14u);
  const double hc = std::tan(60 * kDeg);
  // Positions 7 to 10 are the lower end of the body and the top of the pilot, in the same order of
  // rows as in the test above.
  for (int i : {7, 8, 9, 10}) EXPECT_NEAR(v[i].z, hc, 1e-12) << i;
  EXPECT_EQ(v[10].flags, kTop);
}

// The two tools start as different kinds, a drill and a bore, so their equality afterwards comes
// from the copy. The target needs an outline of its own, since each tool frees its outline, and it
// does not take over the stamp of the source.
TEST(DToolCopy, CopyOwnsItsOutline) {
  DrillSize s;
  DToolPtr a = MakeDrill(s);
  s.tipAngle = 0;
  DToolPtr b = MakeDrill(s);
  ASSERT_EQ(DToolCopy(a.get(), b.get()), ERR_OK);
  EXPECT_NE(a->profile, b->profile);
  EXPECT_EQ(RingCount(a->profile), RingCount(b->profile));
  EXPECT_GT(b->changeStamp, a->changeStamp);
  EXPECT_EQ(DToolEqual(a.get(), b.get()), 1);
  EXPECT_EQ(DToolCopy(nullptr, b.get()), ERR_BAD_ARG);
}

TEST(DToolEqual, ComparesGeometryNotTexts) {
  DrillSize s;
  DToolPtr a = MakeDrill(s);
  s.name = u"Other";
  s.tipLength = 4;
  DToolPtr b = MakeDrill(s);
  b->toolNumber = 3;
  EXPECT_EQ(DToolEqual(a.get(), b.get()), 1);
  using Mutator = void (*)(DTool_t*);
  // Each entry changes a single field, so a field left out of the comparison fails under its own
  // number. The lambdas capture nothing and therefore convert to plain function pointers.
  const Mutator compared[] = {
      [](DTool_t* t) { t->direction = 2; },        [](DTool_t* t) { t->kind = TOOL_TAP; },
      [](DTool_t* t) { t->radius += 1; },          [](DTool_t* t) { t->cornerRadius += 1; },
      [](DTool_t* t) { t->fluteLength += 1; },     [](DTool_t* t) { t->totalLength += 1; },
      [](DTool_t* t) { t->taperAngle += 1; },      [](DTool_t* t) { t->tipAngle += 1; },
      [](DTool_t* t) { t->threadPitch += 1; },     [](DTool_t* t) { t->fluteCount += 1; },
      [](DTool_t* t) { t->tipDiameter += 1; },     [](DTool_t* t) { t->shoulderDiameter += 1; },
      [](DTool_t* t) { t->shoulderHeight += 1; },  [](DTool_t* t) { t->shankDiameter += 1; },
  };
  for (size_t i = 0; i < std::size(compared); ++i) {
    // This is a plain copy of the record that shares the outline pointer. It serves only to put
    // the fields back, so that changes do not add up from one round to the next.
    DTool_t copy = *b;
    compared[i](b.get());
    EXPECT_EQ(DToolEqual(a.get(), b.get()), 0) << "mutation " << i;
    *b = copy;
  }
  EXPECT_EQ(DToolEqual(nullptr, b.get()), 0);
}

// Kinds 10 to 13 move up by 10, to 20 to 23, while 24 is already in the new range and stays. In
// both cases direction, coolant and tip sizes are reset and the shoulder diameter becomes twice
// the radius, 2 x 2 = 4.
TEST(DToolUtilities, LegacyUpgrade) {
  for (int32_t kind : {10, 11, 12, 13, 24}) {
    DTool_t t{};
    t.kind = kind;
    t.radius = 2;
    t.direction = 2;
    t.coolant = COOLANT_FLOOD;
    t.tipDiameter = 1;
    t.tipLength = 3;
    DToolLegacyUpgrade(&t);
    EXPECT_EQ(t.kind, kind <= 13 ? kind + 10 : kind);
    EXPECT_EQ(t.direction, 1);
    EXPECT_EQ(t.coolant, COOLANT_NONE);
    EXPECT_EQ(t.tipDiameter, 0.0);
    EXPECT_EQ(t.tipLength, 0.0);
    EXPECT_EQ(t.shoulderDiameter, 4.0);
  }
}

// Clearing stores 0, and a refill reads 0 as not given. The cleared values have to be passed back
// in, as the sizes still hold 14 and 45, which would otherwise return.
TEST(DToolUtilities, ClearShankGivesDefaultsOnRefill) {
  DrillSize s;
  s.shankDiameter = 14;
  s.shoulderHeight = 45;
  DToolPtr t = MakeDrill(s);
  DToolClearShank(t.get());
  EXPECT_EQ(t->shankDiameter, 0.0);
  EXPECT_EQ(t->shoulderHeight, 0.0);
  s.shankDiameter = t->shankDiameter;
  s.shoulderHeight = t->shoulderHeight;
  ASSERT_EQ(UpdateDrill(s, t.get()), ERR_OK);
  EXPECT_EQ(t->shankDiameter, 10.0);
  EXPECT_EQ(t->shoulderHeight, 30.0);
}

// At depth 1 the ball of radius 5 is cut 4 above its centre, so the half width is the root of 25 -
// 16, which is 3, and the width is 6. At depth 5 the full diameter is reached.
TEST(DToolUtilities, BallCutWidth) {
  DrillSize s;
  DToolPtr t = MakeDrill(s);
  double w = -1;
  ASSERT_EQ(DToolBallCutWidth(t.get(), 1, &w), ERR_OK);
  EXPECT_NEAR(w, 2 * std::sqrt(25.0 - 16.0), 1e-15);
  ASSERT_EQ(DToolBallCutWidth(t.get(), 5, &w), ERR_OK);
  EXPECT_EQ(w, 10.0);
  ASSERT_EQ(DToolBallCutWidth(t.get(), 11, &w), ERR_OK);  // outside the ball
  EXPECT_EQ(w, 0.0);
  EXPECT_EQ(DToolBallCutWidth(nullptr, 1, &w), ERR_EMPTY);
}

TEST(DToolUtilities, ListMaxStampAndListFree) {
  EXPECT_EQ(DToolListMaxStamp(nullptr), -1);
  DToolListNode_t* list = nullptr;
  int32_t best = -1;
  for (int i = 0; i < 3; ++i) {
    auto* node = static_cast<DToolListNode_t*>(std::calloc(1, sizeof(DToolListNode_t)));
    // A new node is linked to itself as a ring of one before it is appended.
    node->next = node->prev = node;
    // The first node gets no tool, so both list functions must cope with an empty entry. Stamps
    // grow with each creation, so the last tool made holds the largest.
    if (i != 0) {
      ASSERT_EQ(CreateDrill(DrillSize{}, &node->tool), ERR_OK);
      best = node->tool->changeStamp;
    }
    BsListAppendTyped(node, &list);
  }
  EXPECT_EQ(DToolListMaxStamp(list), best);
  EXPECT_EQ(DToolListFree(&list), ERR_OK);
  EXPECT_EQ(list, nullptr);
}

}  // namespace

/*
 * Checks the projection of a plan segment onto a mesh part: where a milling tool comes to rest
 * along the segment, and where its contact changes. A Scene ties part, set-up, context and result
 * array together; setting a segment and projecting it sends positions through the context's sink
 * into that array, which the tests copy out. Heights are judged against a brute-force drop of the
 * same tool profile at the same plan point. Many tests run twice, with a shank inside the cutter
 * (strip) and with a wider one (segment grid), as the context keeps different structures for the
 * two. The point and bisection calls need a segment to be set and prepared first.
 */
#include "position/ProjContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/tol.h"
#include "tests/support/contact_tools.h"
#include "tests/support/drop_reference.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tools/mtoolShape.h"

namespace {

using meshtest::GeomPtr;

using SetupPtr = ProjSetupPtr;
using ContextPtr = ProjContextPtr;
using ArrayPtr = ResultArrayPtr;

// EXPECT is used because ASSERT can't stand in a function that returns a value, so a failed
// creation still returns, then with whatever pointer the call left.
ArrayPtr NewPositions() {
  Array_t* a = nullptr;
  EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &a), ERR_OK);
  return ArrayPtr(a);
}

// Copies the elements out, so the result outlives the next segment, which by default clears the
// array.
std::vector<TposResult_t> Positions(const Array_t* a) {
  std::vector<TposResult_t> out;
  for (int k = 0; k < ArrayCount(a); ++k) out.push_back(*static_cast<const TposResult_t*>(ArrayAt(a, k)));
  return out;
}

// A part, a set-up over it and a context whose sink fills an array.
struct Scene {
  // Members are destroyed in reverse order: the context goes before the array and the set-up it
  // was created with, and the set-up before the geometry it was given by raw pointer. Keep this
  // order when adding members.
  GeomPtr geom;
  SetupPtr setup;
  ArrayPtr positions = NewPositions();
  ContextPtr context;
  ref::Profile profile;
  Scene(GeomPtr g, MToolPtr tool, double insideTol = 0.01, double outsideTol = 0.01, int32_t mode = PROJ_MODE_GRID,
        ProjFilter_t filter = nullptr)
      : geom(std::move(g)) {
    // Must come before the set-up is created: tool.release() below gives the tool away, and the
    // profile is what the brute force drops.
    profile = ref::ProfileOf(*tool);
    ProjSetup_t* s = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, mode, insideTol, outsideTol, 0.0, tool.release(), geom.get(), &s), ERR_OK);
    setup.reset(s);
    ProjContext_t* c = nullptr;
    // The null sink selects the default that appends to the array, and the null segment-start
    // callback makes the next segment clear it.
    EXPECT_EQ(ProjContextCreate(s, nullptr, filter, positions.get(), nullptr, nullptr, &c), ERR_OK);
    context.reset(c);
  }
  // The points are taken by value because setting a segment rounds its arguments in place; the
  // caller's points keep their digits. The array is copied out even when a call fails, so check
  // the return code before trusting the result.
  ErrorKind Project(Vec3_t a, Vec3_t b, std::vector<TposResult_t>* out) {
    ErrorKind rc = ProjContextSetSegment(&a, &b, context.get());
    if (rc == ERR_OK) rc = ProjContextProject(context.get());
    *out = Positions(positions.get());
    return rc;
  }
  ref::Drop Judge(double x, double y) const { return ref::BruteDrop(profile, geom.get(), x, y); }
  // The mean of the two tolerances is what the tests take as the walk's working tolerance: 0.01
  // and 0.03 give 0.02.
  double Tol() const { return (setup->insideTol + setup->outsideTol) / 2.0; }
};

// Projects the plan offset from a onto the direction of the segment, ignoring z. For a = (0, 0), b
// = (3, 4) and a point at b this is (9 + 16) / 5 = 5. A segment of zero plan length would divide
// by zero, so such segments must not come here.
double Along(const TposResult_t& r, Vec3_t a, Vec3_t b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return ((r.pathPoint.x - a.x) * dx + (r.pathPoint.y - a.y) * dy) / std::sqrt(dx * dx + dy * dy);
}

// Gives a position with a plan point but no height; tests that need a height have it positioned
// afterwards.
TposResult_t At(double x, double y) {
  TposResult_t r;
  TposReset(&r);
  r.pathPoint = Vec3_t{x, y, 0};
  r.status = TPOS_STATUS_POINT;
  return r;
}

// Uses the stock ball when the radius matches it exactly, otherwise builds a mill whose corner
// radius is half its diameter, which makes the end a full ball.
MToolPtr Ball(double radius, bool wideShank = false) {
  MToolPtr t = MakeContactTool(TOOL_BALL, wideShank);
  if (radius != t->radius) {
    MillSize s;
    s.diameter = 2 * radius;
    s.corner = radius;
    t = MakeMill(s);
    if (wideShank) {
      // The shank stands out 5 beyond the cutter on either side, which selects the segment-grid
      // path.
      t->shankDiameter = 2 * radius + 10.0;
      t->shoulderHeight = t->fluteLength + 5.0;
    }
  }
  return t;
}

// ---- Creating and setting segments --------------------------------------------

TEST(ProjContextCreate, PathsAndRefusals) {
  {
    // With the shank inside the cutter, the work arrays of the strip path exist as soon as the
    // context does, before any segment is set.
    Scene sc(parts::SteppedBlock(), MakeContactTool(TOOL_BALL, false));
    ProjContext_t* c = sc.context.get();
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->gridPieces, nullptr);
    EXPECT_NE(c->tipSegments, nullptr);
    EXPECT_NE(c->pending, nullptr);
    EXPECT_EQ(c->sink, ProjSinkAppend);  // the default sink
    EXPECT_EQ(c->maximumStep, 0.0);
    EXPECT_EQ(c->toleranceOverride, 0.0);
  }
  {
    // A shank wider than the cutter takes the segment-grid path, which has no use for the strip's
    // work arrays.
    Scene sc(parts::SteppedBlock(), MakeContactTool(TOOL_BALL, true));
    EXPECT_EQ(sc.context->gridPieces, nullptr);
    EXPECT_EQ(sc.context->tipSegments, nullptr);
  }
  Scene sc(parts::SteppedBlock(), MakeContactTool(TOOL_BALL, false));
  // Stays null through the refused calls below, which the check after them relies on: a refusal
  // must not write the output pointer.
  ProjContext_t* c = nullptr;
  EXPECT_EQ(ProjContextCreate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &c), ERR_BAD_ARG);
  EXPECT_EQ(ProjContextCreate(sc.setup.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), ERR_BAD_ARG);
  // Fields are nulled in a copy, so the scene's own set-up stays whole and is still freed
  // properly. The copy is renewed before the next case to leave one defect at a time.
  ProjSetup_t bare = *sc.setup;
  // Grid and box model are removed together, since the refusal tested here is for a set-up with
  // neither of them.
  bare.grid = nullptr;
  bare.boxModel = nullptr;
  EXPECT_EQ(ProjContextCreate(&bare, nullptr, nullptr, nullptr, nullptr, nullptr, &c), ERR_BAD_ARG);
  bare = *sc.setup;
  bare.tool = nullptr;
  EXPECT_EQ(ProjContextCreate(&bare, nullptr, nullptr, nullptr, nullptr, nullptr, &c), ERR_BAD_ARG);
  bare = *sc.setup;
  bare.part = nullptr;
  EXPECT_EQ(ProjContextCreate(&bare, nullptr, nullptr, nullptr, nullptr, nullptr, &c), ERR_BAD_ARG);
  EXPECT_EQ(c, nullptr);
  ProjContextFree(nullptr);
  // Freeing takes the address of the pointer; both a null address and the address of a null
  // pointer must be accepted.
  ProjContextFree(&c);
}

TEST(ProjContextSetSegment, RoundsInPlaceAndStoresZZero) {
  for (bool wide : {false, true}) {
    Scene sc(parts::SteppedBlock(), MakeContactTool(TOOL_BALL, wide));
    // The 4e-9 in b.x is below half of the eighth decimal, so it rounds to exactly 4.0. The z
    // values differ from zero to show that the caller's z is kept while the context stores 0.
    Vec3_t a{1.123456789, -2.987654321, 7.5}, b{4.000000004, 3.5, -1.25};
    ASSERT_EQ(ProjContextSetSegment(&a, &b, sc.context.get()), ERR_OK);
    EXPECT_NEAR(a.x, 1.12345679, 1e-15);
    EXPECT_NEAR(a.y, -2.98765432, 1e-15);
    EXPECT_EQ(a.z, 7.5);
    EXPECT_EQ(b.x, 4.0);
    EXPECT_EQ(a.x, MathRoundDecimals(1.123456789, 8));
    EXPECT_EQ(sc.context->start->pathPoint.x, a.x);
    EXPECT_EQ(sc.context->start->pathPoint.y, a.y);
    EXPECT_EQ(sc.context->start->pathPoint.z, 0.0);
    EXPECT_EQ(sc.context->end->pathPoint.z, 0.0);
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    // The length is taken between the rounded ends, so the expected value is computed from a and b
    // after the call has changed them.
    EXPECT_DOUBLE_EQ(sc.context->length, len);
    EXPECT_NEAR(sc.context->direction.x, (b.x - a.x) / len, 1e-15);
    EXPECT_NEAR(sc.context->direction.y, (b.y - a.y) / len, 1e-15);
    EXPECT_EQ(sc.context->direction.z, 0.0);
    // Setting the segment builds exactly one of the two structures: the strip for the narrow
    // shank, the segment grid for the wide one.
    EXPECT_EQ(wide ? sc.context->strip == nullptr : sc.context->strip != nullptr, true);
    EXPECT_EQ(wide ? sc.context->segmentGrid != nullptr : sc.context->segmentGrid == nullptr, true);
  }
}

TEST(ProjContextSetSegment, StripBinsAndReuse) {
  // A ball of radius 0.5: the set-up's grid cells are 0.5.
  struct Case {
    double length;
    double bin;
  };
  // In a fresh context the bin length is a 150th of the segment, but at least 0.05: 300 / 150 =
  // 2.0, while 3 / 150 = 0.02 is raised to 0.05. 7.5 lands exactly on the limit and 7.6 just above
  // it, at about 0.0507.
  const Case cases[] = {{300.0, 2.0}, {3.0, 0.05}, {7.5, 0.05}, {7.6, 7.6 / 150}};
  for (const Case& k : cases) {
    // A new scene per case is needed, since a context that already holds a strip may reuse it or
    // choose the bin length differently.
    Scene sc(parts::SteppedBlock(), Ball(0.5));
    ASSERT_DOUBLE_EQ(sc.setup->grid->cellSize, 0.5);
    Vec3_t a{-5, 1, 0}, b{-5 + k.length, 1, 0};
    ASSERT_EQ(ProjContextSetSegment(&a, &b, sc.context.get()), ERR_OK);
    ASSERT_NE(sc.context->strip, nullptr);
    EXPECT_DOUBLE_EQ(sc.context->strip->binLength, k.bin) << k.length;
  }
  Scene sc(parts::SteppedBlock(), Ball(0.5));
  Vec3_t a{-15, 0, 0}, b{15, 0, 0};
  ASSERT_EQ(ProjContextSetSegment(&a, &b, sc.context.get()), ERR_OK);
  ASSERT_EQ(ProjContextProject(sc.context.get()), ERR_OK);
  TposStrip_t* first = sc.context->strip;
  // Without this the emptiness checks after the next segment could pass on arrays that were never
  // filled.
  EXPECT_GT(ArrayCount(sc.context->tipSegments), 0);
  // No longer: the same strip, its bins and both arrays emptied.
  a = Vec3_t{-15, 2, 0};
  b = Vec3_t{15, 2, 0};
  ASSERT_EQ(ProjContextSetSegment(&a, &b, sc.context.get()), ERR_OK);
  EXPECT_EQ(sc.context->strip, first);
  for (int32_t k = 0; k < first->binCount; ++k) EXPECT_EQ(ArrayPtrCount(first->bins[k]), 0);
  EXPECT_EQ(ArrayCount(sc.context->gridPieces), 0);
  EXPECT_EQ(ArrayCount(sc.context->tipSegments), 0);
  // Emptied in place: every slot of their grown buffers reads zero again.
  for (const Array_t* work : {sc.context->gridPieces, sc.context->tipSegments}) {
    // Covers the whole capacity rather than the count, so stale elements beyond the end are caught
    // too.
    const size_t bytes = static_cast<size_t>(work->capacity) * static_cast<size_t>(work->elemSize);
    EXPECT_TRUE(std::all_of(work->data, work->data + bytes, [](uint8_t v) { return v == 0; }));
  }
  std::vector<TposResult_t> out;
  // Length 20 after 30 still reuses the strip, and it makes 20 the previous length for the next
  // step.
  ASSERT_EQ(sc.Project({-15, 3, 0}, {5, 3, 0}, &out), ERR_OK);
  EXPECT_EQ(sc.context->strip, first);
  // Longer than the previous segment: a new strip with the cell size as bin length.
  a = Vec3_t{-15, 4, 0};
  b = Vec3_t{10, 4, 0};
  // Length 25 is shorter than the 30 the strip was first made for but longer than the last
  // segment's 20, so the comparison is with the previous segment and not with the longest one. The
  // bin is then the cell size 0.5, not 25 / 150.
  ASSERT_EQ(ProjContextSetSegment(&a, &b, sc.context.get()), ERR_OK);
  EXPECT_DOUBLE_EQ(sc.context->strip->binLength, 0.5);
  EXPECT_DOUBLE_EQ(sc.context->length, 25.0);
}

TEST(ProjContextSetSegment, RefusesPointsThatAreNotFinite) {
  for (bool wide : {false, true}) {
    Scene sc(parts::SteppedBlock(), MakeContactTool(TOOL_BALL, wide));
    Vec3_t a{-5, 1, 0}, b{5, 1, 0};
    ASSERT_EQ(ProjContextSetSegment(&a, &b, sc.context.get()), ERR_OK);
    // The structures' addresses are kept to show that a refused segment neither rebuilds nor drops
    // them.
    const TposStrip_t* strip = sc.context->strip;
    const MeshGrid_t* grid = sc.context->segmentGrid;
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
      // The x has more than 8 decimals on purpose: if rounding ran before the check for finite
      // values, it would change p.x even though the call refuses.
      Vec3_t p{1.123456789, bad, 0}, q{2, 2, 0};
      EXPECT_EQ(ProjContextSetSegment(&p, &q, sc.context.get()), ERR_BAD_ARG);
      // The bad point is tried at both ends, since a check of the start alone would pass the call
      // above.
      EXPECT_EQ(ProjContextSetSegment(&q, &p, sc.context.get()), ERR_BAD_ARG);
      EXPECT_EQ(p.x, 1.123456789);  // not rounded
      EXPECT_EQ(sc.context->start->pathPoint.x, -5.0);
      EXPECT_EQ(sc.context->end->pathPoint.x, 5.0);
      EXPECT_EQ(sc.context->length, 10.0);
      EXPECT_EQ(sc.context->strip, strip);
      EXPECT_EQ(sc.context->segmentGrid, grid);
    }
    EXPECT_EQ(ProjContextSetSegment(nullptr, &b, sc.context.get()), ERR_BAD_ARG);
    EXPECT_EQ(ProjContextSetSegment(&a, &b, nullptr), ERR_BAD_ARG);
    // The context still walks its segment.
    ASSERT_EQ(ProjContextProject(sc.context.get()), ERR_OK);
    EXPECT_GE(ArrayCount(sc.positions.get()), 2);
  }
}

// The callback is a plain function, so it counts in a global; reset it before the calls to be
// counted.
int segmentStarts = 0;
// Reports failure on purpose: setting the segment must still succeed, which shows that the
// callback's result doesn't stop it.
ErrorKind CountStart(void* data, TposResult_t* start) {
  ++segmentStarts;
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(start->pathPoint.z, 0.0);
  return ERR_FAILED;  // not examined
}

TEST(ProjContextSetSegment, SegmentStartCallbackOrClearedSink) {
  Scene sc(parts::SteppedBlock(), MakeContactTool(TOOL_BALL, false));
  std::vector<TposResult_t> out;
  ASSERT_EQ(sc.Project({-10, 0, 0}, {10, 0, 0}, &out), ERR_OK);
  // The array must hold something here, or the check that the next segment clears it would prove
  // nothing.
  ASSERT_GT(out.size(), 2u);
  // Without a callback the sink's array is cleared by the next segment.
  Vec3_t a{-10, 1, 0}, b{10, 1, 0};
  ASSERT_EQ(ProjContextSetSegment(&a, &b, sc.context.get()), ERR_OK);
  EXPECT_EQ(ArrayCount(sc.positions.get()), 0);
  // With one, the callback is called and the array kept.
  ProjContext_t* c = nullptr;
  // A second context over the same set-up and the same array, so that the array's content can be
  // watched while this one sets its segment.
  ASSERT_EQ(ProjContextCreate(sc.setup.get(), nullptr, nullptr, sc.positions.get(), ProjSinkAppend, CountStart, &c),
            ERR_OK);
  ContextPtr owner(c);
  // The first context still holds the segment set above, so projecting it again refills the array
  // that setting it had cleared.
  ASSERT_EQ(ProjContextProject(sc.context.get()), ERR_OK);
  const int held = ArrayCount(sc.positions.get());
  segmentStarts = 0;
  ASSERT_EQ(ProjContextSetSegment(&a, &b, c), ERR_OK);
  EXPECT_EQ(segmentStarts, 1);
  EXPECT_EQ(ArrayCount(sc.positions.get()), held);
  // ProjSinkClear does what the default does.
  EXPECT_EQ(ProjSinkClear(sc.positions.get(), c->start), ERR_OK);
  EXPECT_EQ(ArrayCount(sc.positions.get()), 0);
  // A null sink is accepted when clearing but refused when appending, where a position would be
  // lost.
  EXPECT_EQ(ProjSinkClear(nullptr, c->start), ERR_OK);
  TposResult_t r = At(1, 1);
  EXPECT_EQ(ProjSinkAppend(nullptr, &r), ERR_BAD_ARG);
  EXPECT_EQ(ProjSinkAppend(sc.positions.get(), &r), ERR_OK);
  EXPECT_EQ(ArrayCount(sc.positions.get()), 1);
}

// ---- Walks against the brute force ----------------------------------------------

struct WalkCase {
  std::string name;
  // A function rather than a mesh, so the case table holds no geometry and each test builds its
  // own part.
  GeomPtr (*part)();
  Vec3_t a, b;
};

GeomPtr Block() { return parts::SteppedBlock(); }
// Binds the dome's argument so that it fits the pointer in WalkCase, which takes none.
GeomPtr CoarseDome() { return parts::Dome(16); }

// Ordered positions, heights never above the brute force, step pairs across
// a change of the brute force's contact, and between two valid positions
// without a step pair the part within the tolerance of the chord.
void CheckWalk(Scene& sc, const WalkCase& c, double below, double chordSlack) {
  std::vector<TposResult_t> out;
  // A failed ASSERT leaves this function but not the test that called it, so callers carry on with
  // whatever the walk produced.
  ASSERT_EQ(sc.Project(c.a, c.b, &out), ERR_OK);
  ASSERT_GE(out.size(), 2u);
  const double tol = sc.Tol();
  // Both ends of the segment must be in the result, whether or not the tool finds contact there.
  EXPECT_NEAR(Along(out.front(), c.a, c.b), 0.0, 1e-9);
  EXPECT_NEAR(Along(out.back(), c.a, c.b), std::hypot(c.b.x - c.a.x, c.b.y - c.a.y), 1e-9);
  int pairs = 0;
  for (size_t k = 0; k < out.size(); ++k) {
    if (k + 1 < out.size()) {
      // Strictly less, so two positions at the same place along the segment fail as well.
      EXPECT_LT(Along(out[k], c.a, c.b), Along(out[k + 1], c.a, c.b)) << k;
    }
    if (!TposIsValid(&out[k])) continue;
    const ref::Drop judge = sc.Judge(out[k].pathPoint.x, out[k].pathPoint.y);
    ASSERT_TRUE(judge.found) << k;
    EXPECT_LE(out[k].toolPosition.z, judge.tip + 1e-9) << k;
    // The walk may rest lower than the brute force by up to "below"; the bound above has no such
    // allowance, just 1e-9 for rounding.
    EXPECT_GE(out[k].toolPosition.z, judge.tip - below) << k;
    // A step pair must be two neighbours in the list, both valid and nearer than the tolerance,
    // with a real change between them: another mesh element, or a contact that moved in plan by
    // more than the tolerance.
    if (out[k].status == TPOS_STATUS_STEP_BEFORE) {
      ASSERT_LT(k + 1, out.size());
      ASSERT_EQ(out[k + 1].status, TPOS_STATUS_STEP_AFTER) << k;
      EXPECT_EQ(TposIsValid(&out[k + 1]), 1);
      EXPECT_EQ(ProjPositionsNearPair(&out[k], &out[k + 1], tol), 1) << k;
      const ref::Drop after = sc.Judge(out[k + 1].pathPoint.x, out[k + 1].pathPoint.y);
      const double moved = std::hypot(after.contact.x - judge.contact.x, after.contact.y - judge.contact.y);
      EXPECT_TRUE(after.element != judge.element || moved > tol) << k;
      ++pairs;
    }
  }
  for (size_t k = 0; k + 1 < out.size(); ++k) {
    const TposResult_t& p = out[k];
    const TposResult_t& q = out[k + 1];
    // A gap that ends in STEP_AFTER is the jump itself, where a straight chord says nothing about
    // the part. Gaps with an end off the part have no chord.
    if (!TposIsValid(&p) || !TposIsValid(&q) || q.status == TPOS_STATUS_STEP_AFTER) continue;
    const double len = std::hypot(q.pathPoint.x - p.pathPoint.x, q.pathPoint.y - p.pathPoint.y);
    // Samples lie a fifth of the tolerance apart: with 0.01, a gap of length 1 gives n = 500 and
    // samples 1 to 499. Below two such spacings n is at most 1, the loop doesn't run, and so n = 0
    // is never divided by.
    const int n = static_cast<int>(len / (0.2 * tol));
    // Under the sanitizers every stride-th sample, from a first that moves
    // along from one pair of positions to the next.
    const int stride = testsupport::JudgeStride();
    // With a stride of 5, pair 0 takes samples 1, 6, 11 and pair 1 takes 2, 7, 12; after five
    // pairs the first sample is 1 again. A stride of 1 takes them all.
    for (int i = 1 + static_cast<int>(k % static_cast<size_t>(stride)); i < n; i += stride) {
      const double t = static_cast<double>(i) / n;
      const ref::Drop under = sc.Judge(p.pathPoint.x + t * (q.pathPoint.x - p.pathPoint.x),
                                       p.pathPoint.y + t * (q.pathPoint.y - p.pathPoint.y));
      if (!under.found) continue;
      const double chord = p.toolPosition.z + t * (q.toolPosition.z - p.toolPosition.z);
      // For strips chordSlack adds the mean tolerance again, because the heights at the two ends
      // may already lie that far under the brute force.
      EXPECT_LE(std::fabs(under.tip - chord), tol + chordSlack) << "between " << k << " and " << k + 1 << " at " << t;
    }
  }
  // Tied to the case's name: "block" must show at least one step pair. Renaming that case would
  // silently drop the check.
  if (c.name == "block") {
    EXPECT_GE(pairs, 1);
  }
}

// One walk per case and path, each its own test (the chord check drops the
// brute force every fifth of the tolerance).
struct WalkParam {
  int part;  // index into kWalkCases
  bool wide; // the same cutter with a shank wider than it: the segment-grid path
};

// The order matters: WalkParam::part indexes this table, and WalkName has a list of its own in the
// same order.
const WalkCase kWalkCases[] = {{"block", Block, {-15, -3, 0}, {15, 4, 0}},
                               {"block along a wall", Block, {-15, 10, 0}, {15, 10, 0}},
                               {"dome", CoarseDome, {-11, -2, 0}, {3, 1, 0}}};

class ProjContextWalk : public ::testing::TestWithParam<WalkParam> {};

TEST_P(ProjContextWalk, AgreesWithTheBruteForce) {
  const WalkCase& c = kWalkCases[GetParam().part];
  const bool wide = GetParam().wide;
  SCOPED_TRACE(c.name + (wide ? " segment grid" : " strip"));
  Scene sc(c.part(), MakeContactTool(TOOL_BALL, wide));
  // Structures depend on the segment, so neither exists until CheckWalk sets one; the matching
  // check after the walk looks for the right one.
  EXPECT_EQ(sc.context->strip == nullptr && sc.context->segmentGrid == nullptr, true);
  // The strip drops through offsets made within the mean tolerance.
  const double below = wide ? 1e-6 : sc.Tol();
  CheckWalk(sc, c, below, wide ? 0.0 : sc.Tol());
  EXPECT_EQ(wide ? sc.context->segmentGrid != nullptr : sc.context->strip != nullptr, true);
}

std::string WalkName(const ::testing::TestParamInfo<WalkParam>& info) {
  // GoogleTest wants parameter names without spaces, so the case names can't be used as they are.
  // A new entry in kWalkCases needs one here too. {1, true} becomes "BlockAlongAWallSegmentGrid".
  const char* names[] = {"Block", "BlockAlongAWall", "Dome"};
  return std::string(names[info.param.part]) + (info.param.wide ? "SegmentGrid" : "Strip");
}

INSTANTIATE_TEST_SUITE_P(Parts, ProjContextWalk,
                         ::testing::Values(WalkParam{0, false}, WalkParam{0, true}, WalkParam{1, false},
                                           WalkParam{1, true}, WalkParam{2, false}, WalkParam{2, true}),
                         WalkName);

// A pass that grazes the block's corner: a flat cutter touches the corner
// over about 2 of the pass, less than the walk's half step (its radius 5
// over two), and the corner's stretch lies between the drops at 5 and 7.5
// along, the tool on the plate at both. The walk still lifts the tool onto
// the block's top there.
TEST(ProjContextProject, LiftsOverACornerGrazedBetweenSteps) {
  Scene sc(parts::SteppedBlock(), MakeContactTool(TOOL_FLAT, false));
  // The sine and cosine of 45 degrees. With R = 5 the pass runs 4.9 from the corner, so the flat
  // covers it over 2 * sqrt(25 - 24.01), about 1.99: from 5.255 to 7.245 along a pass of 12.5,
  // inside the gap between 5 and 7.5.
  const double R = sc.setup->tool->radius, half = std::sqrt(0.5);
  // The pass runs square to the corner's bisector, 0.98 R out from it.
  const Vec3_t q{-0.98 * R * half, -10.0 - 0.98 * R * half, 0.0};
  const Vec3_t u{half, -half, 0.0};
  // The ends as the context keeps them, rounded to 8 decimals.
  auto at = [&](double t) {
    // Rounding can move an end by up to 5e-9, more than the 1e-9 CheckWalk allows for the first
    // and last position, so the case must hold the rounded ends.
    return Vec3_t{std::round((q.x + t * u.x) * 1e8) / 1e8, std::round((q.y + t * u.y) * 1e8) / 1e8, 0.0};
  };
  const WalkCase c{"grazed corner", Block, at(-6.25), at(6.25)};
  CheckWalk(sc, c, sc.Tol(), sc.Tol());
  EXPECT_NE(sc.context->strip, nullptr);
  const std::vector<TposResult_t> out = Positions(sc.positions.get());
  bool onTop = false;
  // 3.0 is the tip height with the flat cutter on the block's top. A walk that missed the corner
  // would have no such position.
  for (const TposResult_t& r : out) onTop = onTop || (TposIsValid(&r) && std::fabs(r.toolPosition.z - 3.0) < 1e-6);
  EXPECT_TRUE(onTop);
}

TEST(ProjContextProject, ShankRestsOnTheBlockOnTheSegmentGridPath) {
  MToolPtr tool = MakeContactTool(TOOL_FLAT, true);
  tool->shoulderHeight = 1.0;  // the shank comes down on the block while the cutter is beside it
  Scene sc(parts::SteppedBlock(), std::move(tool));
  // Guards the premise: if the shank fitted within the cutter, the walk would take the strip path
  // and the test would miss its subject.
  ASSERT_EQ(MToolShankWithinCutter(sc.setup->tool), 0);
  // Named "block", so CheckWalk also demands a step pair on this pass.
  const WalkCase c{"block", Block, {-18, 1, 0}, {-1, 1, 0}};
  CheckWalk(sc, c, 1e-6, 0.0);
  // Somewhere the tool hangs on its shank: the brute force's tip is below the block's top by the shoulder.
  std::vector<TposResult_t> out = Positions(sc.positions.get());
  bool onShank = false;
  // The block's top is at 3.0 and the shoulder 1.0 above the tip, so a tool held up by its shank
  // has its tip at 2.0.
  for (const TposResult_t& r : out) onShank = onShank || (TposIsValid(&r) && std::fabs(r.toolPosition.z - 2.0) < 1e-6);
  EXPECT_TRUE(onShank);
}

TEST(ProjContextProject, ToleranceOverrideAndMaximumStep) {
  // At the plate's edge the last gap is between a tenth and a fifth of the walk's tolerance.
  struct Case {
    double override;
    double tolerance;
  };
  // The override can only tighten: the mean of 0.01 and 0.03 is 0.02, which 0.005 replaces, while
  // the larger 0.05 is ignored. Zero, negative and NaN values leave the mean in force too.
  const Case cases[] = {{0.0, 0.02}, {0.005, 0.005}, {0.05, 0.02}, {-1.0, 0.02}, {std::nan(""), 0.02}};
  for (bool wide : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::to_string(k.override) + (wide ? " segment grid" : " strip"));
      Scene sc(parts::Plate(-20, -20, 5, 20, 1), MakeContactTool(TOOL_BALL, wide), 0.01, 0.03);
      sc.context->toleranceOverride = k.override;
      std::vector<TposResult_t> out;
      ASSERT_EQ(sc.Project({0, 0, 0}, {30, 0, 0}, &out), ERR_OK);
      size_t j = 0;
      while (j + 1 < out.size() && TposIsValid(&out[j + 1])) ++j;
      // The valid run must be followed by a position without contact, or there would be no edge
      // gap to measure.
      ASSERT_LT(j + 1, out.size());
      const double gap = out[j + 1].pathPoint.x - out[j].pathPoint.x;
      // Halving a gap until it is below a fifth of the tolerance leaves at least a tenth, as the
      // gap before the last halving was still a fifth or more. For 0.02 that is 0.002 to 0.004,
      // for 0.005 it is 0.0005 to 0.001, so the gap tells which tolerance was used.
      EXPECT_GE(gap, 0.1 * k.tolerance - 1e-12);
      EXPECT_LT(gap, 0.2 * k.tolerance + 1e-12);
    }
  }
  // A maximum step of 2 over a level plate: one position every 2.
  Scene sc(parts::Plate(-20, -20, 40, 20, 1), MakeContactTool(TOOL_FLAT, false), 0.01, 0.03);
  sc.context->maximumStep = 2.0;
  std::vector<TposResult_t> out;
  ASSERT_EQ(sc.Project({0, 10, 0}, {10, 10, 0}, &out), ERR_OK);
  ASSERT_EQ(out.size(), 6u);
  for (size_t k = 0; k < out.size(); ++k) EXPECT_NEAR(out[k].pathPoint.x, 2.0 * k, 1e-9);
}

TEST(ProjContextProject, FilterRefusingEveryPairGivesNoStepStatuses) {
  // Captures nothing, so it converts to the plain function pointer that the filter parameter
  // takes.
  auto never = [](void*, const TposResult_t*, const TposResult_t*) -> int32_t { return 0; };
  for (bool wide : {false, true}) {
    Scene sc(parts::SteppedBlock(), MakeContactTool(TOOL_FLAT, wide), 0.01, 0.01, PROJ_MODE_GRID, never);
    std::vector<TposResult_t> out;
    ASSERT_EQ(sc.Project({-15, 0, 0}, {19, 0, 0}, &out), ERR_OK);
    ASSERT_GT(out.size(), 4u);
    // The pass climbs the block, where contact changes would otherwise be marked; with the filter
    // refusing each pair, the plain status must remain throughout.
    for (const TposResult_t& r : out) EXPECT_EQ(r.status, TPOS_STATUS_POINT);
  }
}

TEST(ProjContextProject, ShortFarAndLongSegments) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "segment grid" : "strip");
    Scene sc(parts::SteppedBlock(), MakeContactTool(TOOL_BALL, wide));
    std::vector<TposResult_t> out;
    // Zero length and shorter than 1e-6: start and end, both on the part.
    for (double len : {0.0, 5e-7, 2e-4}) {
      // 5e-7 survives the rounding to 8 decimals, so it tests a tiny but non-zero length. The
      // order along the segment isn't checked here, as Along would divide by zero for the first
      // case.
      ASSERT_EQ(sc.Project({3, 2, 0}, {3 + len, 2, 0}, &out), ERR_OK);
      ASSERT_GE(out.size(), 2u) << len;
      for (const TposResult_t& r : out) {
        ASSERT_EQ(TposIsValid(&r), 1) << len;
        EXPECT_NEAR(r.toolPosition.z, sc.Judge(r.pathPoint.x, r.pathPoint.y).tip, sc.Tol()) << len;
      }
    }
    // Far off the part: every position without contact.
    ASSERT_EQ(sc.Project({500, 500, 0}, {600, 520, 0}, &out), ERR_OK);
    // Both ends are reported even where nothing is touched, marked as not valid.
    ASSERT_GE(out.size(), 2u);
    for (const TposResult_t& r : out) EXPECT_EQ(TposIsValid(&r), 0);
    // Crossing the part from far away: ordered, and the heights agree.
    const Vec3_t a{-5000, 1, 0}, b{5000, 2, 0};
    ASSERT_EQ(sc.Project(a, b, &out), ERR_OK);
    int valid = 0;
    for (size_t k = 0; k < out.size(); ++k) {
      if (k + 1 < out.size()) {
        EXPECT_LT(Along(out[k], a, b), Along(out[k + 1], a, b));
      }
      if (!TposIsValid(&out[k])) continue;
      ++valid;
      const ref::Drop judge = sc.Judge(out[k].pathPoint.x, out[k].pathPoint.y);
      EXPECT_LE(out[k].toolPosition.z, judge.tip + 1e-9);
      EXPECT_GE(out[k].toolPosition.z, judge.tip - sc.Tol());
    }
    // The part takes up a tiny share of the 10000 long segment, so this shows that the walk
    // doesn't step across it.
    EXPECT_GT(valid, 10);
  }
}

TEST(ProjContextProjectStep, FixedStepThroughTheContext) {
  for (bool wide : {false, true}) {
    Scene sc(parts::Plate(-20, -20, 20, 20, 1), MakeContactTool(TOOL_FLAT, wide));
    Vec3_t a{0, 0, 0}, b{10, 0, 0};
    ASSERT_EQ(ProjContextSetSegment(&a, &b, sc.context.get()), ERR_OK);
    ASSERT_EQ(ProjContextProjectStep(3.0, sc.context.get()), ERR_OK);
    const std::vector<TposResult_t> out = Positions(sc.positions.get());
    // Whole steps of 3 from the start, then the end itself, which makes the last step 1 long.
    const double want[] = {0, 3, 6, 9, 10};
    ASSERT_EQ(out.size(), 5u);
    for (size_t k = 0; k < out.size(); ++k) {
      EXPECT_NEAR(out[k].pathPoint.x, want[k], 1e-12);
      ASSERT_EQ(TposIsValid(&out[k]), 1);
      EXPECT_NEAR(out[k].toolPosition.z, 1.0, 1e-9);
    }
    // A step of zero would never advance, and NaN compares false with everything; both are refused
    // before the walk.
    EXPECT_EQ(ProjContextProjectStep(0.0, sc.context.get()), ERR_BAD_ARG);
    EXPECT_EQ(ProjContextProjectStep(std::nan(""), sc.context.get()), ERR_BAD_ARG);
  }
}

// ---- Single points --------------------------------------------------------------

TEST(ProjContextPositionPoint, WithoutStructuresLeavesThePositionUnpositioned) {
  Scene sc(parts::SteppedBlock(), MakeContactTool(TOOL_BALL, false));
  TposResult_t r = At(3, 3);
  // A stale valid flag and step status are put in first, to show that the call resets both
  // although it has nothing to drop onto and still returns ERR_OK.
  r.flags = TPOS_F_VALID;
  r.status = TPOS_STATUS_STEP_AFTER;
  EXPECT_EQ(ProjContextPositionPoint(sc.context.get(), &r), ERR_OK);
  EXPECT_EQ(r.status, TPOS_STATUS_POINT);
  EXPECT_EQ(TposIsValid(&r), 0);
  EXPECT_EQ(ProjContextPositionPoint(nullptr, &r), ERR_BAD_ARG);
  // Before any segment neither start nor project has anything to prepare.
  EXPECT_EQ(ProjContextPositionStart(sc.context.get()), ERR_BAD_ARG);
  EXPECT_EQ(ProjContextProject(sc.context.get()), ERR_BAD_ARG);
  EXPECT_EQ(ProjContextPositionStart(nullptr), ERR_BAD_ARG);
}

TEST(ProjContextPositionStart, GivesTheBruteForcePositionAndNothingToTheSink) {
  // The fixed seed gives the same points on each run, so an index printed by a failure can be
  // found again.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-14.0, 14.0);
  for (bool wide : {false, true}) {
    Scene sc(parts::Dome(16), MakeContactTool(TOOL_BALL, wide));
    for (int i = 0; i < 20; ++i) {
      // Braced initialisers are evaluated left to right, which keeps the order of the random draws
      // fixed.
      Vec3_t a{u(rng), u(rng), 0}, b{u(rng), u(rng), 0};
      ASSERT_EQ(ProjContextSetSegment(&a, &b, sc.context.get()), ERR_OK);
      ASSERT_EQ(ProjContextPositionStart(sc.context.get()), ERR_OK);
      // The result goes into the context's start position alone; the sink gets it only when the
      // segment is projected.
      EXPECT_EQ(ArrayCount(sc.positions.get()), 0);
      const TposResult_t& s = *sc.context->start;
      EXPECT_EQ(s.pathPoint.x, a.x);
      EXPECT_EQ(s.pathPoint.y, a.y);
      const ref::Drop judge = sc.Judge(a.x, a.y);
      // Where the brute force finds no contact the start must be invalid too, so misses are
      // compared as well as heights.
      ASSERT_EQ(TposIsValid(&s), judge.found ? 1 : 0) << i;
      if (!judge.found) continue;
      EXPECT_LE(s.toolPosition.z, judge.tip + 1e-9) << i;
      EXPECT_GE(s.toolPosition.z, judge.tip - (wide ? 1e-6 : sc.Tol())) << i;
    }
  }
}

TEST(ProjPositionAtPoint, AgreesWithTheBruteForce) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-14.0, 14.0);
  for (bool wide : {false, true}) {
    Scene sc(parts::Dome(16), MakeContactTool(TOOL_BALL, wide));
    // The last two directions have no length in plan; a position must come out all the same. The
    // 24 points use each direction six times.
    const Vec3_t directions[] = {{1, 0, 0}, {0.6, 0.8, 0}, {0, 0, 0}, {0, 0, 1}};
    for (int i = 0; i < 24; ++i) {
      const Vec3_t p{u(rng), u(rng), 2.0};
      TposResult_t r;
      TposReset(&r);
      // Set beforehand so that a miss has to clear the flag rather than leave it as it was.
      r.flags = TPOS_F_VALID;
      ASSERT_EQ(ProjPositionAtPoint(sc.setup.get(), &p, &directions[i % 4], &r), ERR_OK);
      // Exact equality with a random x: the point is not rounded to 8 decimals as the ends of a
      // segment are.
      EXPECT_EQ(r.pathPoint.x, p.x);
      const ref::Drop judge = sc.Judge(p.x, p.y);
      ASSERT_EQ(TposIsValid(&r), judge.found ? 1 : 0) << i;
      if (!judge.found) continue;
      // The strip interpolates along tip segments cut by a segment of twice the tolerance.
      EXPECT_LE(r.toolPosition.z, judge.tip + 1e-8) << i;
      EXPECT_GE(r.toolPosition.z, judge.tip - (wide ? 1e-6 : sc.Tol())) << i;
    }
    TposResult_t r;
    const Vec3_t p{0, 0, 0}, d{1, 0, 0};
    EXPECT_EQ(ProjPositionAtPoint(nullptr, &p, &d, &r), ERR_BAD_ARG);
  }
}

// ---- Bisections ------------------------------------------------------------------

TEST(ProjContextFindValidLimit, EndsAtThePlateEdgeWithinTheTolerance) {
  for (bool wide : {false, true}) {
    Scene sc(parts::Plate(-20, -20, 5, 20, 1), MakeContactTool(TOOL_BALL, wide));
    const double reach = 5.0 + ContactReach(*sc.setup->tool);  // the brute force's last valid x
    // Confirms the expected edge with the brute force on both sides, so a wrong reach is told
    // apart from a wrong bisection.
    ASSERT_TRUE(sc.Judge(reach - 1e-4, 0).found);
    ASSERT_FALSE(sc.Judge(reach + 1e-4, 0).found);
    Vec3_t a{-10, 0, 0}, b{30, 0, 0};
    ASSERT_EQ(ProjContextSetSegment(&a, &b, sc.context.get()), ERR_OK);
    // Projecting does this by itself; tests that position single points or bisect must ask for it
    // after setting the segment.
    ASSERT_EQ(ProjContextPrepare(sc.context.get()), ERR_OK);
    TposResult_t valid = At(0, 0), out;
    ASSERT_EQ(ProjContextPositionPoint(sc.context.get(), &valid), ERR_OK);
    ASSERT_EQ(TposIsValid(&valid), 1);
    // Starts at neither 0 nor 1, so a call that forgets to write it fails the check.
    int32_t found = -1;
    for (double tol : {0.01, 0.001}) {
      // The first argument chooses the direction: 1 searches towards the segment's end, 0 towards
      // its start. The result is the last valid side of the edge, hence at most the reach and less
      // than the tolerance short of it.
      ProjContextFindValidLimit(1, tol, sc.context.get(), &valid, &out, &found);
      ASSERT_EQ(found, 1);
      EXPECT_EQ(TposIsValid(&out), 1);
      EXPECT_LE(out.pathPoint.x, reach + 1e-9);
      EXPECT_GT(out.pathPoint.x, reach - tol);
    }
    // Towards the start, which is valid itself: nothing found, out = valid.
    ProjContextFindValidLimit(0, 0.01, sc.context.get(), &valid, &out, &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(out.pathPoint.x, 0.0);
    // The end nearer than the tolerance: nothing more.
    TposResult_t near = At(30 - 0.005, 0);
    // Only 0.005 of the segment remains beyond this point, less than the tolerance of 0.01, so the
    // search gives the point back.
    ProjContextFindValidLimit(1, 0.01, sc.context.get(), &near, &out, &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(out.pathPoint.x, near.pathPoint.x);
  }
}

// Counts as a change when the tip heights differ by more than 1, enough to tell the plate from the
// block's top at 3; the user data isn't read.
int32_t HeightJump(void*, const TposResult_t* a, const TposResult_t* b) {
  return std::fabs(a->toolPosition.z - b->toolPosition.z) > 1.0 ? 1 : 0;
}
int32_t NoChange(void*, const TposResult_t*, const TposResult_t*) { return 0; }

TEST(ProjContextBisectChange, FindsTheFootOfAStep) {
  for (bool wide : {false, true}) {
    Scene sc(parts::SteppedBlock(), MakeContactTool(TOOL_FLAT, wide));
    Vec3_t a{-15, 0, 0}, b{5, 0, 0};
    ASSERT_EQ(ProjContextSetSegment(&a, &b, sc.context.get()), ERR_OK);
    ASSERT_EQ(ProjContextPrepare(sc.context.get()), ERR_OK);
    TposResult_t A = At(-12, 0), B = At(2, 0);
    // Both ends need their heights before the bisection, since HeightJump compares them.
    ASSERT_EQ(ProjContextPositionPoint(sc.context.get(), &A), ERR_OK);
    ASSERT_EQ(ProjContextPositionPoint(sc.context.get(), &B), ERR_OK);
    int32_t found = -1;
    // A and B are moved in place, with the change kept between them. Halving the 14 from -12 to 2
    // falls below 0.001 at the fourteenth step: 14 / 16384 is about 0.00085.
    ASSERT_EQ(ProjContextBisectChange(0.001, sc.context.get(), nullptr, HeightJump, &A, &B, &found), ERR_OK);
    ASSERT_EQ(found, 1);
    // The flat of radius 5 climbs onto the block at x = -5.
    EXPECT_LT(std::hypot(B.pathPoint.x - A.pathPoint.x, B.pathPoint.y - A.pathPoint.y), 0.001);
    // The order of the ends is kept: A stays before the step and B beyond it, so x = -5 lies
    // between them to within rounding.
    EXPECT_LE(A.pathPoint.x, -5.0 + 1e-9);
    EXPECT_GE(B.pathPoint.x, -5.0 - 1e-9);
    EXPECT_NEAR(A.toolPosition.z, sc.Judge(A.pathPoint.x, 0).tip, 1e-6);
    EXPECT_NEAR(B.toolPosition.z, sc.Judge(B.pathPoint.x, 0).tip, 1e-6);
    // A change that vanishes: found 0.
    A = At(-12, 0);
    B = At(2, 0);
    // The previous call moved both ends, so they are set back and positioned again.
    ASSERT_EQ(ProjContextPositionPoint(sc.context.get(), &A), ERR_OK);
    ASSERT_EQ(ProjContextPositionPoint(sc.context.get(), &B), ERR_OK);
    ASSERT_EQ(ProjContextBisectChange(0.001, sc.context.get(), nullptr, NoChange, &A, &B, &found), ERR_OK);
    EXPECT_EQ(found, 0);
    // A midpoint without contact: found 0.
    A = At(-12, 0);
    B = At(80, 0);
    // The first midpoint is x = 34, off the part, so the search ends without a result. B itself
    // has not been positioned.
    ASSERT_EQ(ProjContextBisectChange(0.001, sc.context.get(), nullptr, HeightJump, &A, &B, &found), ERR_OK);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(ProjContextBisectChange(0.001, sc.context.get(), nullptr, nullptr, &A, &B, &found), ERR_BAD_ARG);
  }
}

TEST(ProjContextBisectLevel, FindsWhereTheToolCrossesALevel) {
  const double level = 2.0;
  for (bool wide : {false, true}) {
    Scene sc(parts::Slope(0.5), MakeContactTool(TOOL_BALL, wide));
    Vec3_t a{-10, 0, 0}, b{10, 0, 0};
    ASSERT_EQ(ProjContextSetSegment(&a, &b, sc.context.get()), ERR_OK);
    ASSERT_EQ(ProjContextPrepare(sc.context.get()), ERR_OK);
    // Run with the low end first and then with the high end first: the crossing must be found
    // whichever way the heights go from A to B.
    for (auto ends : {std::pair<double, double>{-8, 9}, {9, -8}}) {
      TposResult_t A = At(ends.first, 0), B = At(ends.second, 0);
      int32_t found = -1;
      // Unlike the bisection of a change, this one is given ends without heights and has to
      // position them itself.
      ASSERT_EQ(ProjContextBisectLevel(level, 0.001, sc.context.get(), &A, &B, &found), ERR_OK);
      ASSERT_EQ(found, 1);
      EXPECT_LT(std::fabs(A.pathPoint.x - B.pathPoint.x), 0.001);
      // The brute force crosses the level between the two.
      const double za = sc.Judge(A.pathPoint.x, 0).tip, zb = sc.Judge(B.pathPoint.x, 0).tip;
      // The tolerance is allowed because strip heights may lie under the brute force; the strict
      // test of opposite sides below uses the context's own heights.
      EXPECT_LE(std::min(za, zb), level + sc.Tol());
      EXPECT_GE(std::max(za, zb), level - sc.Tol());
      EXPECT_TRUE((A.toolPosition.z > level) != (B.toolPosition.z > level));
    }
    // Both ends above the level: no crossing, nothing found.
    TposResult_t A = At(8, 0), B = At(9, 0);
    int32_t found = -1;
    ASSERT_EQ(ProjContextBisectLevel(level, 0.001, sc.context.get(), &A, &B, &found), ERR_OK);
    EXPECT_EQ(found, 0);
    A = At(-8, 0);
    B = At(-3, 0);
    ASSERT_EQ(ProjContextBisectLevel(level, 0.001, sc.context.get(), &A, &B, &found), ERR_OK);
    // Both ends lie below the level here and above it in the case before; neither has a crossing
    // to bracket.
    EXPECT_EQ(found, 0);
    // Neither end on the part: nothing found.
    A = At(100, 0);
    B = At(120, 0);
    ASSERT_EQ(ProjContextBisectLevel(level, 0.001, sc.context.get(), &A, &B, &found), ERR_OK);
    EXPECT_EQ(found, 0);
  }
}

TEST(ProjContextBisectLevel, ValidAgainstInvalidEnd) {
  // A plate at z 1 up to x 5: the ball reaches to x 10; a level below the
  // plate is crossed where the contact ends.
  Scene sc(parts::Plate(-20, -20, 5, 20, 1), MakeContactTool(TOOL_BALL, false));
  Vec3_t a{-10, 0, 0}, b{30, 0, 0};
  ASSERT_EQ(ProjContextSetSegment(&a, &b, sc.context.get()), ERR_OK);
  ASSERT_EQ(ProjContextPrepare(sc.context.get()), ERR_OK);
  // A level below every valid height. Valid A, invalid B: the midpoints
  // without contact replace B; at the end A is made a copy of the invalid B
  // and found is 1 (kept as it stands).
  const double level = -10.0;
  TposResult_t A = At(0, 0), B = At(20, 0);
  int32_t found = -1;
  ASSERT_EQ(ProjContextBisectLevel(level, 0.01, sc.context.get(), &A, &B, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(TposIsValid(&A), 0);
  EXPECT_EQ(A.pathPoint.x, B.pathPoint.x);
  // Invalid A, valid B: found stays 0.
  A = At(20, 0);
  B = At(0, 0);
  ASSERT_EQ(ProjContextBisectLevel(level, 0.01, sc.context.get(), &A, &B, &found), ERR_OK);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(TposIsValid(&B), 1);
  // B was narrowed down to the edge of contact, 5 plus the radius, although found is 0. A caller
  // must not read 0 as "ends unchanged".
  EXPECT_NEAR(B.pathPoint.x, 5.0 + sc.setup->tool->radius, 0.02);
}

// ---- Pairs ------------------------------------------------------------------------

TEST(ProjPositionsNearPair, StatusesValidityAndDistance) {
  struct Case {
    int32_t s1, s2;
    bool v1, v2;
    // Shift of the second position in x. The 0.25 row is exact in binary, so 1.25 - 1 equals the
    // distance precisely and shows that the comparison is strict: a gap equal to the distance is
    // no pair.
    double dx;
    double distance;
    int32_t want;
  };
  const Case cases[] = {
      {TPOS_STATUS_STEP_BEFORE, TPOS_STATUS_STEP_AFTER, true, true, 0.005, 0.01, 1},
      {TPOS_STATUS_STEP_AFTER, TPOS_STATUS_STEP_BEFORE, true, true, 0.005, 0.01, 1},
      {TPOS_STATUS_STEP_BEFORE, TPOS_STATUS_STEP_BEFORE, true, true, 0.005, 0.01, 0},
      {TPOS_STATUS_STEP_AFTER, TPOS_STATUS_STEP_AFTER, true, true, 0.005, 0.01, 0},
      {TPOS_STATUS_POINT, TPOS_STATUS_STEP_AFTER, true, true, 0.005, 0.01, 0},
      {TPOS_STATUS_STEP_AFTER, TPOS_STATUS_STEP_BEFORE, true, true, 0.25, 0.25, 0},  // exactly the distance
      {TPOS_STATUS_STEP_BEFORE, TPOS_STATUS_STEP_AFTER, false, true, 0.005, 0.01, 0},
      {TPOS_STATUS_STEP_BEFORE, TPOS_STATUS_STEP_AFTER, true, false, 0.005, 0.01, 0},
  };
  for (const Case& k : cases) {
    TposResult_t a = At(1, 2), b = At(1 + k.dx, 2);
    a.status = k.s1;
    b.status = k.s2;
    // Validity is set through the flags directly, with no tool or part involved, since the
    // function looks at the two positions alone.
    a.flags = k.v1 ? uint32_t{TPOS_F_VALID} : 0u;
    b.flags = k.v2 ? uint32_t{TPOS_F_VALID} : 0u;
    EXPECT_EQ(ProjPositionsNearPair(&a, &b, k.distance), k.want) << k.s1 << " " << k.s2 << " " << k.dx;
  }
  // In 3D: a z difference counts.
  TposResult_t a = At(0, 0), b = At(0, 0);
  a.status = TPOS_STATUS_STEP_BEFORE;
  b.status = TPOS_STATUS_STEP_AFTER;
  a.flags = b.flags = TPOS_F_VALID;
  // Same plan point, but 0.02 apart in z against a distance of 0.01, so the two are too far from
  // each other.
  b.pathPoint.z = 0.02;
  EXPECT_EQ(ProjPositionsNearPair(&a, &b, 0.01), 0);
  // A null position gives 0, the same answer as two positions that don't pair, not an error code.
  EXPECT_EQ(ProjPositionsNearPair(nullptr, &b, 0.01), 0);
}

}  // namespace

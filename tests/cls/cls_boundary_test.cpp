/*
 * Checks how the places where a tool path enters and leaves a boundary are found, paired and then
 * used to cut the path up. A test writes GOTO and CIRCLE records into a fresh document, and a
 * search fills a ring with events, a record and a point apiece, that bound the stretches inside.
 * The record is the one the crossed move starts from, or the CIRCLE itself when the crossing lies
 * on an arc. The filled ring then goes to the splitter, which edits the document, or to the trace
 * builder, so a search or hand-added events must come first. ClsSplitAtTrace takes the boundary
 * directly and needs no ring.
 */
#include "cls/ClsBoundary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_describe.h"
#include "trace/traceMeasure.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

// Builds a closed trace of five vertices, counter-clockwise, the last repeating the first. The
// caller owns the result until it is appended to a list, which TraceFreeList then frees whole. The
// checks are EXPECT because gtest's ASSERT returns without a value, which a function with a result
// cannot do.
Trace_t* Square(double x0, double y0, double x1, double y1) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), 0);
  const double xs[] = {x0, x1, x1, x0, x0}, ys[] = {y0, y0, y1, y1, y0};
  for (int i = 0; i < 5; ++i) {
    TraceVertex_t v{};
    v.x = xs[i];
    v.y = ys[i];
    EXPECT_EQ(TraceAddVertex(t, &v), 0);
  }
  return t;
}

// Gives a test its own document, an empty ring sized for crossings and the square from (0, 0) to
// (10, 10). TearDown frees these and the trace list, so tests free only the nest lists they build
// themselves.
class ClsBoundary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ClsCreate(&doc_), 0);
    ASSERT_EQ(RingCreate(static_cast<int>(sizeof(ClsCrossing_t)), &ring_), 0);
    square_ = Square(0, 0, 10, 10);
  }
  void TearDown() override {
    ClsDestroy(&doc_);
    RingDestroy(&ring_);
    RingDestroy(&square_);
    TraceFreeList(&traces_);
  }
  // A failed ASSERT here leaves this helper only, not the calling test, which goes on with the
  // record missing.
  void Goto(double x, double y, double z) {
    const Vec3_t p = P(x, y, z);
    ASSERT_EQ(ClsAddGoto(&p, nullptr, doc_), 0);
  }
  // Looks the record up afresh by its place in the document, commands and circles counted too, so
  // an index means another record once a split has inserted GOTOs. An index past the end throws.
  CLSToolOp_t* At(size_t i) { return Records(doc_).at(i); }
  const ClsCrossing_t& Event(int i) { return *static_cast<const ClsCrossing_t*>(RingDataAt(ring_, i)); }
  // The arc from (-1, -4) clockwise over (5, 2) to (11, -4): it enters the
  // square through its bottom edge at x = 5 - sqrt(20) and leaves at
  // x = 5 + sqrt(20).
  void ArcBelowTheSquare() {
    // With the centre at (5, -4) and radius 6, the bottom edge y = 0 lies 4 above the centre, so
    // the half chord is sqrt(36 - 16) = sqrt(20), about 4.47. The crossings at about 0.53 and 9.47
    // both fall on the edge. The axis along -z sends the arc over the top; +z would take it
    // underneath, clear of the square.
    Goto(-1, -4, 0);
    const Vec3_t c = P(5, -4, 0), axis = P(0, 0, -1);
    ASSERT_EQ(ClsAddCircleCentre(&c, &axis, 6, doc_, nullptr), 0);
    Goto(11, -4, 0);
  }
  ClsDocument_t* doc_ = nullptr;
  Ring_t* ring_ = nullptr;
  Trace_t* square_ = nullptr;
  TraceListNode_t* traces_ = nullptr;
};

// Neither end is inside, so the two crossings alone make the pair. Both lie on the one move and
// carry the record it starts from.
TEST_F(ClsBoundary, OutsideToOutsideAcrossTheSquareGivesTwoEventsOnTheStartRecord) {
  Goto(-5, 5, 1);
  Goto(15, 5, 1);
  ASSERT_EQ(ClsCrossingsWithTrace(square_, doc_, nullptr, nullptr, ring_), 0);
  ASSERT_EQ(RingCount(ring_), 2);
  EXPECT_EQ(Event(0).record, At(0));
  EXPECT_EQ(Event(1).record, At(0));
  EXPECT_NEAR(Event(0).point.x, 0, 1e-12);
  EXPECT_NEAR(Event(1).point.x, 10, 1e-12);
  EXPECT_NEAR(Event(0).point.z, 1, 1e-12);
}

// An end of the path that lies inside counts as an event, so events still come in pairs: (5, 5) to
// the right edge, then from the edge back in to (5, 6).
TEST_F(ClsBoundary, InsideToInsideGivesStartCrossingsAndEnd) {
  Goto(5, 5, 0);
  Goto(15, 5, 0);
  Goto(5, 6, 0);
  ASSERT_EQ(ClsCrossingsWithTrace(square_, doc_, nullptr, nullptr, ring_), 0);
  ASSERT_EQ(RingCount(ring_), 4);
  EXPECT_EQ(Event(0).record, At(0));
  EXPECT_EQ(Event(0).point.x, 5);
  EXPECT_EQ(Event(1).record, At(0));
  EXPECT_NEAR(Event(1).point.x, 10, 1e-12);
  EXPECT_EQ(Event(2).record, At(1));
  EXPECT_NEAR(Event(2).point.x, 10, 1e-12);
  EXPECT_EQ(Event(3).record, At(2));
}

// Projection callback: the boundary is tested against the point written here. The data pointer
// must be a double, the shift along x.
void DropZ(const Vec3_t* world, void* data, TraceVertex_t* out) {
  const double shift = *static_cast<const double*>(data);
  out->x = world->x + shift;
  out->y = world->y;
  out->z = 0;
}

TEST_F(ClsBoundary, TheProjectionPicksThePointsToTest) {
  Goto(-5, 5, 3);
  Goto(5, 5, 3);
  double shift = 20;  // the whole path lands right of the square
  ASSERT_EQ(ClsCrossingsWithTrace(square_, doc_, &shift, DropZ, ring_), 0);
  EXPECT_EQ(RingCount(ring_), 0);
  shift = 0;
  ASSERT_EQ(ClsCrossingsWithTrace(square_, doc_, &shift, DropZ, ring_), 0);
  ASSERT_EQ(RingCount(ring_), 2);  // the crossing and the end inside
  EXPECT_NEAR(Event(0).point.x, 0, 1e-12);
  EXPECT_EQ(Event(1).record, At(1));
}

TEST_F(ClsBoundary, CrossingsOnAnArcCarryTheCircleRecord) {
  ArcBelowTheSquare();
  ASSERT_EQ(ClsCrossingsWithTrace(square_, doc_, nullptr, nullptr, ring_), 0);
  ASSERT_EQ(RingCount(ring_), 2);
  // The crossing belongs to the CIRCLE, not to the GOTO before it, so that a later split knows it
  // has an arc to divide.
  EXPECT_EQ(Event(0).record, At(1));
  EXPECT_EQ(Event(1).record, At(1));
  // Points on the chords of the samples: on the edge, near the circle.
  EXPECT_NEAR(Event(0).point.y, 0, 1e-12);
  EXPECT_NEAR(Event(0).point.x, 5 - std::sqrt(20.0), 0.05);
  EXPECT_NEAR(Event(1).point.x, 5 + std::sqrt(20.0), 0.05);
}

TEST_F(ClsBoundary, ArcCrossedTwiceSplitsIntoThreeArcs) {
  ArcBelowTheSquare();
  ASSERT_EQ(ClsCrossingsWithTrace(square_, doc_, nullptr, nullptr, ring_), 0);
  // The points are copied before the split, which rewrites the events. The later comparison is
  // exact because the inserted GOTOs must take the event's point unchanged.
  const double x0 = Event(0).point.x, x1 = Event(1).point.x;
  ASSERT_EQ(ClsSplitAtCrossings(ring_, doc_), 0);
  const std::vector<CLSToolOp_t*> recs = Records(doc_);
  ASSERT_EQ(recs.size(), 7u);
  const int32_t types[] = {CLS_REC_GOTO, CLS_REC_CIRCLE, CLS_REC_GOTO, CLS_REC_CIRCLE,
                           CLS_REC_GOTO, CLS_REC_CIRCLE, CLS_REC_GOTO};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(recs[i]->type, types[i]) << i;
  // Both inserted GOTOs and the three arcs that replace the original are flagged; the GOTO the
  // path started with is not.
  for (size_t i = 1; i < 6; ++i) EXPECT_EQ(recs[i]->flags & CLS_FLAG_SPLIT, CLS_FLAG_SPLIT) << i;
  EXPECT_EQ(recs[0]->flags & CLS_FLAG_SPLIT, 0);
  EXPECT_EQ(ClsMovePoint(recs[2])->x, x0);
  EXPECT_EQ(ClsMovePoint(recs[4])->x, x1);
  // The middle arc keeps the original radius, although its end points come from sample chords and
  // so lie slightly off the circle.
  EXPECT_EQ(static_cast<ClsCircle_t*>(recs[3]->payload)->radius, 6);
  // The events now name the GOTOs inserted at their points, so the ring can still be used on the
  // changed document.
  EXPECT_EQ(Event(0).record, recs[2]);
  EXPECT_EQ(Event(1).record, recs[4]);
  EXPECT_EQ(Pool(doc_).size(), 1u);  // the original arc
}

TEST_F(ClsBoundary, SplitAtCrossingsPassesOverEventsAtTheRecordsOwnPoint) {
  Goto(0, 0, 0);
  Goto(10, 0, 0);
  // Three events share one record. The first sits on the record's own point and needs no new GOTO;
  // the other two must go in as 3 then 6, so the one at 6 has to follow the GOTO just inserted at
  // 3.
  const Vec3_t own = P(0, 0, 0), a = P(3, 0, 0), b = P(6, 0, 0);
  ASSERT_EQ(ClsCrossingAdd(At(0), &own, ring_), 0);
  ASSERT_EQ(ClsCrossingAdd(At(0), &a, ring_), 0);
  ASSERT_EQ(ClsCrossingAdd(At(0), &b, ring_), 0);
  ASSERT_EQ(ClsSplitAtCrossings(ring_, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(0,0,0) G(3,0,0) G(6,0,0) G(10,0,0)");
  EXPECT_EQ(Event(0).record, At(0));
  EXPECT_EQ(Event(1).record, At(1));
  EXPECT_EQ(Event(2).record, At(2));
  EXPECT_EQ(At(1)->flags, CLS_FLAG_SPLIT);
}

TEST_F(ClsBoundary, PairOnOneMoveBecomesAStraightTrace) {
  Goto(-5, 5, 0);
  Goto(15, 5, 0);
  ASSERT_EQ(ClsCrossingsWithTrace(square_, doc_, nullptr, nullptr, ring_), 0);
  ASSERT_EQ(ClsCrossingPairsToTraces(nullptr, ring_, &traces_), 0);
  ASSERT_NE(traces_, nullptr);
  // The list is circular, so a node that is its own successor means exactly one trace.
  EXPECT_EQ(TraceListNext(traces_), traces_);
  ASSERT_EQ(RingCount(traces_->trace), 2);
  EXPECT_NEAR(TraceFirstVertex(traces_->trace)->x, 0, 1e-12);
  EXPECT_NEAR(TraceLastVertex(traces_->trace)->x, 10, 1e-12);
}

// The path runs along y = 0, round a half circle of radius 5 about (10, 5), and back along y = 10.
// The pair starts on record 0 and ends on record 3, so the trace takes in the whole arc between
// them.
TEST_F(ClsBoundary, PairOverSeveralRecordsFollowsTheMovesAndArcs) {
  Goto(0, 0, 0);
  Goto(10, 0, 0);
  const Vec3_t c = P(10, 5, 0), z = P(0, 0, 1);
  ASSERT_EQ(ClsAddCircleCentre(&c, &z, 5, doc_, nullptr), 0);
  Goto(10, 10, 0);
  Goto(0, 10, 0);
  const Vec3_t a = P(2, 0, 0), b = P(4, 10, 0);
  ASSERT_EQ(ClsCrossingAdd(At(0), &a, ring_), 0);
  ASSERT_EQ(ClsCrossingAdd(At(3), &b, ring_), 0);
  const CvFrame_t up{P(0, 0, 7), Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  ASSERT_EQ(ClsCrossingPairsToTraces(&up, ring_, &traces_), 0);
  ASSERT_NE(traces_, nullptr);
  Trace_t* t = traces_->trace;
  ASSERT_EQ(RingCount(t), 5);
  // The arc adds one vertex, its middle point (15, 5) flagged as an arc point, between its two
  // plain ends (10, 0) and (10, 10).
  const double xs[] = {2, 10, 15, 10, 4}, ys[] = {0, 0, 5, 10, 10};
  for (int i = 0; i < 5; ++i) {
    const TraceVertex_t* v = TraceNodeVertex(RingNodeAt(t, i));
    EXPECT_NEAR(v->x, xs[i], 1e-9) << i;
    EXPECT_NEAR(v->y, ys[i], 1e-9) << i;
    EXPECT_NEAR(v->z, 7, 1e-12) << i;  // mapped out of the frame
    EXPECT_EQ(v->flags, i == 2 ? TRACE_VF_ARC : 0) << i;
  }
}

// The path at y = 5 meets the outer square at 0 and 10 and the island at 4 and 6, giving two
// stretches with the island left out. The short first move stays outside, so the events must carry
// record 1.
TEST_F(ClsBoundary, NestWithAnIslandAndAFrame) {
  Goto(-5, 5, 0);
  Goto(-4, 5, 0);
  Goto(15, 5, 0);
  // Boundaries and path are both taken into the frame, whose origin lies
  // far off: the crossings do not depend on it.
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(Square(0, 0, 10, 10), &list), 0);
  ASSERT_EQ(TraceListAppend(Square(4, 4, 6, 6), &list), 0);
  const double k = 1 / std::sqrt(2.0);
  const CvFrame_t frame{P(-100, 30, 0), Mat3_t{{k, k, 0, -k, k, 0, 0, 0, 1}}};
  const CvFrame_t* f = &frame;
  // Kept to show that the search returns the boundaries to their place. The later check allows a
  // tolerance because turning there and back rounds.
  const double x0 = TraceFirstVertex(list->trace)->x;
  int32_t index = 0;
  ASSERT_EQ(ClsCrossingsWithNest(f, list, doc_, ring_, &index), 0);
  ASSERT_EQ(RingCount(ring_), 4);
  const double xs[] = {0, 4, 6, 10};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Event(i).record, At(1)) << i;
    EXPECT_NEAR(Event(i).point.x, xs[i], 1e-9) << i;
  }
  EXPECT_EQ(index, 1);
  EXPECT_NEAR(TraceFirstVertex(list->trace)->x, x0, 1e-12);  // the boundaries are back
  TraceFreeList(&list);
}

// The nest search treats an arc as the straight line between its ends, here from (-1, -4) to (11,
// -4), while ClsCrossingsWithTrace samples the same arc and finds two crossings.
TEST_F(ClsBoundary, NestSearchTestsArcsByTheirChords) {
  ArcBelowTheSquare();
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(Square(0, 0, 10, 10), &list), 0);
  int32_t index = 0;
  ASSERT_EQ(ClsCrossingsWithNest(nullptr, list, doc_, ring_, &index), 0);
  EXPECT_EQ(RingCount(ring_), 0);  // the chord at y = -4 stays outside
  TraceFreeList(&list);
}

// Search callback that reports where a move meets the plane x = 5, with the hit's distance from y
// = 0 as its value. A move ending exactly on the plane is a hit, as the product is then zero. The
// test for equal x keeps the division below from dividing by zero.
int32_t CrossesXFive(const Vec3_t* a, const Vec3_t* b, Vec3_t* hit, double* value, void*) {
  if ((a->x - 5) * (b->x - 5) > 0 || a->x == b->x) return 0;
  // From (0, 1) to (10, 1) this is 5 / 10 = 0.5, which puts the hit at (5, 1).
  const double t = (5 - a->x) / (b->x - a->x);
  *hit = Vec3_t{5, a->y + t * (b->y - a->y), a->z + t * (b->z - a->z)};
  *value = std::fabs(hit->y);
  return 1;
}

TEST_F(ClsBoundary, CallbackHitsBecomeEmptyPairs) {
  Goto(0, 1, 0);
  Goto(10, 1, 0);
  Goto(10, 3, 0);
  ASSERT_EQ(ClsCrossingsByCallback(doc_, nullptr, CrossesXFive, ring_), 0);
  // The first move hits once and the second, at x = 10 throughout, not at all. The single hit is
  // stored as two equal events, so the ring still holds pairs.
  ASSERT_EQ(RingCount(ring_), 2);
  EXPECT_EQ(Event(0).record, At(0));
  EXPECT_EQ(Event(1).record, At(0));
  EXPECT_EQ(Event(0).point.x, 5);
  EXPECT_EQ(Event(1).point.y, 1);
}

// The arc meets x = 5 at its top, (5, 2). Should a sample fall exactly there, the chords on both
// sides would report it, yet one pair must result. A height near 2 also shows that the arc was
// sampled, since the line between its ends passes x = 5 at y = -4.
TEST_F(ClsBoundary, CallbackOnAnArcKeepsTheBestHit) {
  ArcBelowTheSquare();
  ASSERT_EQ(ClsCrossingsByCallback(doc_, nullptr, CrossesXFive, ring_), 0);
  ASSERT_EQ(RingCount(ring_), 2);
  EXPECT_EQ(Event(0).record, At(1));
  EXPECT_NEAR(Event(0).point.y, 2, 0.05);  // the top of the arc
}

TEST_F(ClsBoundary, SplitAtTraceInsertsGotosAtTheCrossings) {
  Goto(-5, 5, 0);
  Goto(15, 5, 0);
  Goto(15, -4, 0);
  ArcBelowTheSquare();  // crosses the square, but arcs are not split
  ASSERT_EQ(ClsSplitAtTrace(nullptr, square_, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(-5,5,0) G(0,5,0) G(10,5,0) G(15,5,0) G(15,-4,0) G(-1,-4,0) C G(11,-4,0)");
  EXPECT_EQ(At(1)->flags, CLS_FLAG_SPLIT);
  EXPECT_EQ(At(2)->flags, CLS_FLAG_SPLIT);
}

TEST_F(ClsBoundary, SplitAtTraceInAFrame) {
  Goto(-5, 5, 0);
  Goto(15, 5, 0);
  // Boundary and moves are both taken into the frame: the split points do
  // not depend on it, and the boundary comes back where it was.
  const double k = 1 / std::sqrt(2.0);
  const CvFrame_t turned{P(-2, 7, 1), Mat3_t{{k, -k, 0, k, k, 0, 0, 0, 1}}};
  ASSERT_EQ(ClsSplitAtTrace(&turned, square_, doc_), 0);
  const std::vector<CLSToolOp_t*> recs = Records(doc_);
  // Two GOTOs were added to the two written, at the left and right edges.
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_NEAR(ClsMovePoint(recs[1])->x, 0, 1e-9);
  EXPECT_NEAR(ClsMovePoint(recs[2])->x, 10, 1e-9);
  EXPECT_NEAR(ClsMovePoint(recs[2])->y, 5, 1e-12);
  EXPECT_NEAR(TraceNodeVertex(RingNodeAt(square_, 2))->x, 10, 1e-12);
  EXPECT_NEAR(TraceNodeVertex(RingNodeAt(square_, 2))->y, 10, 1e-12);
}

TEST_F(ClsBoundary, EndsAndRangeEnds) {
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc_), 0);
  Goto(0, 0, 0);
  const Vec3_t c = P(5, 0, 0), z = P(0, 0, 1);
  ASSERT_EQ(ClsAddCircleCentre(&c, &z, 5, doc_, nullptr), 0);
  Goto(10, 0, 0);
  ASSERT_EQ(ClsAddCommand(u"END", u"", doc_), 0);
  // The two calls differ on a null document: this one answers ERR_EMPTY, the range form
  // ERR_BAD_ARG.
  EXPECT_EQ(ClsCrossingAddEnds(nullptr, ring_), ERR_EMPTY);
  // The START and END commands have no point, so the ends are the first and last moves, records 1
  // and 3 of the five.
  ASSERT_EQ(ClsCrossingAddEnds(doc_, ring_), 0);
  ASSERT_EQ(RingCount(ring_), 2);
  EXPECT_EQ(Event(0).record, At(1));
  EXPECT_EQ(Event(1).record, At(3));
  RingClear(ring_);
  // A range that starts and ends on the CIRCLE: the moves around it.
  ASSERT_EQ(ClsCrossingAddRangeEnds(doc_, 2, 1, ring_), 0);
  ASSERT_EQ(RingCount(ring_), 2);
  EXPECT_EQ(Event(0).record, At(1));
  EXPECT_EQ(Event(1).record, At(3));
  EXPECT_EQ(Event(1).point.x, 10);
  RingClear(ring_);
  // The range is a first index and a count. Records 0 and 1 hold a single move, which therefore
  // serves as both start and end.
  ASSERT_EQ(ClsCrossingAddRangeEnds(doc_, 0, 2, ring_), 0);
  ASSERT_EQ(RingCount(ring_), 2);
  EXPECT_EQ(Event(0).record, At(1));
  EXPECT_EQ(Event(1).record, At(1));
  RingClear(ring_);
  // In turn a negative start, an empty range, one running past the five records, and a count whose
  // sum with the start overflows 32 bits. Such ranges succeed and add nothing.
  const int32_t outside[][2] = {{-1, 2}, {0, 0}, {3, 3}, {4, 0x7fffffff}};
  for (const auto& range : outside) {
    ASSERT_EQ(ClsCrossingAddRangeEnds(doc_, range[0], range[1], ring_), 0);
    EXPECT_EQ(RingCount(ring_), 0) << range[0] << " " << range[1];
  }
  ASSERT_EQ(ClsCrossingAddRangeEnds(doc_, 4, 1, ring_), 0);  // only a command
  EXPECT_EQ(RingCount(ring_), 0);
  EXPECT_EQ(ClsCrossingAddRangeEnds(nullptr, 0, 1, ring_), ERR_BAD_ARG);
}

TEST_F(ClsBoundary, AddPairWidensTheStretch) {
  for (int i = 0; i < 5; ++i) Goto(i, 0, 0);
  const Vec3_t mid1 = P(1.5, 0, 0), mid2 = P(2.5, 0, 0);
  ASSERT_EQ(ClsCrossingAdd(At(1), &mid1, ring_), 0);
  ASSERT_EQ(ClsCrossingAdd(At(2), &mid2, ring_), 0);
  // B after S: (S, B).
  ASSERT_EQ(ClsCrossingAddPair(doc_, ring_, At(0), At(4)), 0);
  // The start stays on record 1 but moves from 1.5 back to that record's own point, 1, so the
  // widened pair begins and ends on whole records.
  EXPECT_EQ(Event(0).record, At(1));
  EXPECT_EQ(Event(0).point.x, 1);
  EXPECT_EQ(Event(1).record, At(4));
  // B not after S but A before E: (A, E).
  ASSERT_EQ(ClsCrossingAddPair(doc_, ring_, At(0), At(0)), 0);
  EXPECT_EQ(Event(0).record, At(0));
  EXPECT_EQ(Event(1).record, At(4));
  // The pair now spans records 0 to 4. B at 0 is not after S, and A at 4 is not before E, so
  // neither rule applies.
  EXPECT_EQ(ClsCrossingAddPair(doc_, ring_, At(4), At(0)), ERR_BAD_ARG);
  const Vec3_t p = P(0, 0, 0);
  ASSERT_EQ(ClsCrossingAdd(At(0), &p, ring_), 0);
  EXPECT_EQ(ClsCrossingAddPair(doc_, ring_, At(0), At(4)), ERR_BAD_ARG);  // three events
}

TEST_F(ClsBoundary, AVertexOnTheBoundaryIsOneCrossing) {
  Goto(-5, 5, 0);
  Goto(0, 5, 0);  // on the left edge
  Goto(5, 5, 0);
  Goto(15, 5, 0);
  ASSERT_EQ(ClsCrossingsWithTrace(square_, doc_, nullptr, nullptr, ring_), 0);
  // The point (0, 5) ends one move and starts the next. Counted twice, it would pair with itself
  // and put the stretches out of step.
  ASSERT_EQ(RingCount(ring_), 2);
  EXPECT_EQ(Event(0).record, At(1));
  EXPECT_EQ(Event(0).point.x, 0);
  EXPECT_EQ(Event(1).record, At(2));
  EXPECT_NEAR(Event(1).point.x, 10, 1e-12);
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(Square(0, 0, 10, 10), &list), 0);
  ASSERT_EQ(ClsCrossingsWithNest(nullptr, list, doc_, ring_, nullptr), 0);
  // The ring already held two events, so a count of two shows that the search starts the ring anew
  // instead of adding to it. The index output may be null.
  EXPECT_EQ(RingCount(ring_), 2);
  TraceFreeList(&list);
  // Splitting at the trace adds no GOTO where a move already ends on it.
  ASSERT_EQ(ClsSplitAtTrace(nullptr, square_, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(-5,5,0) G(0,5,0) G(5,5,0) G(10,5,0) G(15,5,0)");
}

// The crossing at (10, 5) and the end of the path fall together; reporting both would leave an odd
// number of events.
TEST_F(ClsBoundary, PathEndingOnTheBoundaryEndsWithOneEvent) {
  Goto(5, 5, 0);
  Goto(10, 5, 0);
  ASSERT_EQ(ClsCrossingsWithTrace(square_, doc_, nullptr, nullptr, ring_), 0);
  ASSERT_EQ(RingCount(ring_), 2);  // start inside, end on the boundary
  EXPECT_EQ(Event(1).record, At(1));
}

// A missing document counts as an empty path, so searches and the split succeed, but adding an
// event without a record is an error.
TEST_F(ClsBoundary, NullDocumentsFindNothing) {
  EXPECT_EQ(ClsCrossingsWithTrace(square_, nullptr, nullptr, nullptr, ring_), 0);
  EXPECT_EQ(ClsCrossingsByCallback(nullptr, nullptr, CrossesXFive, ring_), 0);
  EXPECT_EQ(ClsSplitAtTrace(nullptr, square_, nullptr), 0);
  EXPECT_EQ(ClsCrossingsWithNest(nullptr, nullptr, nullptr, ring_, nullptr), 0);
  EXPECT_EQ(ClsCrossingAdd(nullptr, nullptr, ring_), ERR_BAD_ARG);
}

}  // namespace

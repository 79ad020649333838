/*
 * Tests reading a CL document as a path: finding corners, walking distances, measuring arcs,
 * looking up records and splitting an event ring into runs. A cursor ties a document to its first,
 * last and current record, and the walking functions start from the current one. Arc functions
 * take the start and end of a circle from its neighbouring records or from points passed in. The
 * corner feed test also changes the document and undoes the change.
 */
#include "cls/ClsWalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "tests/support/cls_describe.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

class ClsWalk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ClsCreate(&doc_), 0); }
  void TearDown() override { ClsDestroy(&doc_); }
  // An ASSERT that fails in here ends only this helper, not the test that called it.
  void Path(const std::vector<Vec3_t>& points) {
    for (const Vec3_t& p : points) ASSERT_EQ(ClsAddGoto(&p, nullptr, doc_), 0);
  }
  // The record before the first one is used as the last, since the records form a ring. The cursor
  // stores plain record pointers, so build it after the path is complete.
  ClsCursor_t Cursor(CLSToolOp_t* current) { return ClsCursor_t{doc_, doc_->records, ClsPrev(doc_->records), current}; }
  CLSToolOp_t* At(size_t i) { return Records(doc_)[i]; }
  static ClsCornerFeedParams_t Window(double angleLimit) {
    ClsCornerFeedParams_t w{};
    w.enabled = 1;
    w.angleLimit = angleLimit;
    w.window = 0.1;
    w.maxWindow = 1.0;
    return w;
  }
  // The list holds pointers to records that still belong to the document, so they are copied out
  // before the list itself is freed.
  std::vector<CLSToolOp_t*> Sharp(double angleLimit) {
    ArrayPtr_t* list = nullptr;
    std::vector<CLSToolOp_t*> out;
    if (ArrayPtrCreate(4, 4, &list) != ERR_OK) return out;
    const ClsCursor_t c = Cursor(doc_->records);
    const ClsCornerFeedParams_t w = Window(angleLimit);
    EXPECT_EQ(ClsFindSharpCorners(&c, &w, list), 0);
    for (int i = 0; i < ArrayPtrCount(list); ++i) out.push_back(static_cast<CLSToolOp_t*>(ArrayPtrAt(list, i)));
    ArrayPtrFree(list);
    return out;
  }
  ClsDocument_t* doc_ = nullptr;
};

TEST_F(ClsWalk, StraightPathHasNoSharpCornersButAShortStepIsOne) {
  Path({P(0, 0, 0), P(1, 0, 0), P(2, 0, 0), P(3, 0, 0)});
  EXPECT_TRUE(Sharp(90).empty());
  ASSERT_EQ(ClsClear(doc_), 0);
  // The path is straight, yet the steps of 0.05 are shorter than the window of 0.1, and the middle
  // point at 1.05 is reported whatever its angle.
  Path({P(0, 0, 0), P(1, 0, 0), P(1.05, 0, 0), P(1.1, 0, 0), P(2, 0, 0)});
  const auto sharp = Sharp(90);
  ASSERT_EQ(sharp.size(), 1u);
  EXPECT_EQ(sharp[0], At(2));
}

// The angle is the one between the two legs, so smaller means sharper. The limit itself still
// counts as sharp: 90 is found with a limit of 90 and not with 89.
TEST_F(ClsWalk, RightAngleIsSharpUpToItsLimit) {
  Path({P(0, 0, 0), P(1, 0, 0), P(1, 1, 0)});
  const ClsCursor_t c = Cursor(At(1));
  const ClsCornerFeedParams_t w = Window(90);
  EXPECT_NEAR(ClsCursorCornerAngle(&c, &w), 90, 1e-9);
  EXPECT_EQ(Sharp(90).size(), 1u);
  EXPECT_TRUE(Sharp(89).empty());
}

TEST_F(ClsWalk, TurningBackIsAngleZero) {
  Path({P(0, 0, 0), P(1, 0, 0), P(0, 0, 0)});
  const ClsCursor_t c = Cursor(At(1));
  const ClsCornerFeedParams_t w = Window(10);
  EXPECT_NEAR(ClsCursorCornerAngle(&c, &w), 0, 1e-6);
}

TEST_F(ClsWalk, WalkDistanceBothWays) {
  Path({P(0, 0, 0), P(1, 0, 0), P(2, 0, 0), P(3, 0, 0)});
  ClsCursor_t c = Cursor(At(1));
  // No record lies exactly 1.5 ahead of x = 1, so the walk goes on to x = 3 and writes back the
  // distance really covered, 2. A negative distance walks backwards and comes back negative.
  double d = 1.5;
  EXPECT_EQ(ClsCursorWalkDistance(&c, &d), At(3));
  EXPECT_EQ(d, 2);
  // Only 2 units of path are left ahead, so 5 cannot be reached and the result is null.
  d = 5;
  EXPECT_EQ(ClsCursorWalkDistance(&c, &d), nullptr);
  c.current = At(3);
  d = -1.5;
  EXPECT_EQ(ClsCursorWalkDistance(&c, &d), At(1));
  EXPECT_EQ(d, -2);
  EXPECT_EQ(ClsCursorSkipAhead(&c, 1e-14), At(3));
  c.current = At(0);
  // Skipping stops before the distance is exceeded: from x = 0 with 2.5 it ends at x = 2, where
  // the walk above would have gone on to x = 3.
  EXPECT_EQ(ClsCursorSkipAhead(&c, 2.5), At(2));
}

// Neighbouring corners are closer than minGap, 1 against 2, so the four share one slow zone
// instead of getting a pair of feed changes each. It runs from 5 - 0.5 = 4.5 to 6 + 0.5 = 6.5;
// factor 0.4 opens it and 1.0 restores the feed.
TEST_F(ClsWalk, CornerFeedsShareAZoneAndComeOutAgain) {
  // A zigzag with corners 1.0 apart.
  Path({P(0, 0, 0), P(5, 0, 0), P(5, 1, 0), P(6, 1, 0), P(6, 0, 0), P(11, 0, 0)});
  const std::string before = ClsDescribe(doc_);
  ClsCornerFeedParams_t params = Window(100);
  params.before = 0.5;
  params.after = 0.5;
  params.minGap = 2.0;
  params.factor = 0.4;
  const ClsCursor_t c = Cursor(doc_->records);
  ASSERT_EQ(ClsCursorInsertCornerFeeds(&c, &params), 0);
  std::vector<double> factors;
  for (CLSToolOp_t* r : Records(doc_))
    if (r->type == CLS_REC_FEED_CHANGE) factors.push_back(static_cast<ClsFeedChange_t*>(r->payload)->factor);
  ASSERT_EQ(factors.size(), 2u);
  EXPECT_EQ(factors[0], 0.4);
  EXPECT_EQ(factors[1], 1.0);
  const std::string s = ClsDescribe(doc_);
  // T25: the feed changes, half a unit before the first corner and after
  // the last.
  EXPECT_EQ(s, "G(0,0,0) G(4.5,0,0) T25 G(5,0,0) G(5,1,0) G(6,1,0) G(6,0,0) G(6.5,0,0) T25 G(11,0,0)");
  // Removal has to take out the points inserted at 4.5 and 6.5 as well as the two feed changes, or
  // the description would differ.
  ASSERT_EQ(ClsRemoveCornerFeeds(doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), before);
}

// Switched off is a normal case that returns success, while missing parameters are an error.
TEST_F(ClsWalk, DisabledCornerFeedsChangeNothing) {
  Path({P(0, 0, 0), P(1, 0, 0), P(1, 1, 0)});
  ClsCornerFeedParams_t params = Window(100);
  params.enabled = 0;
  const ClsCursor_t c = Cursor(doc_->records);
  ASSERT_EQ(ClsCursorInsertCornerFeeds(&c, &params), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(0,0,0) G(1,0,0) G(1,1,0)");
  EXPECT_EQ(ClsCursorInsertCornerFeeds(&c, nullptr), ERR_BAD_ARG);
}

TEST_F(ClsWalk, CircleLengthAndTangents) {
  Path({P(2, 0, 0)});
  const Vec3_t c = P(0, 0, 0), z = P(0, 0, 1);
  ASSERT_EQ(ClsAddCircleCentre(&c, &z, 2, doc_, nullptr), 0);
  // Taken now, while the circle is still the last record; the next Path call adds its end point
  // behind it.
  CLSToolOp_t* circle = ClsPrev(doc_->records);
  Path({P(0, 2, 0)});
  // A quarter of a circle of radius 2 is 2 * pi * 2 / 4 = pi long. The start and end come from the
  // records on either side of the circle.
  EXPECT_NEAR(ClsCircleLength(circle), kPi, 1e-12);
  Vec3_t s{}, e{};
  ASSERT_EQ(ClsCircleTangents(circle, &s, &e), 0);
  EXPECT_NEAR(s.y, 1, 1e-12);
  EXPECT_NEAR(e.x, -1, 1e-12);
  // The box holds the three minimums first and then the three maximums, so index 3 is the largest
  // x and index 4 the largest y.
  double box[6];
  ASSERT_EQ(ClsCircleBox(nullptr, circle, box), 0);
  EXPECT_NEAR(box[0], 0, 1e-12);
  EXPECT_NEAR(box[3], 2, 1e-12);
  EXPECT_NEAR(box[4], 2, 1e-12);
  ASSERT_EQ(ClsCircleBox(nullptr, doc_->records, box), 0);
  EXPECT_GT(box[0], box[3]);  // inverted for another record
  // Moving the end onto the start turns the arc into a full circle, 2 * pi * 2 = 4 * pi, and not
  // into one of length zero.
  static_cast<ClsGoto_t*>(ClsPrev(doc_->records)->payload)->point = P(2, 0, 0);
  EXPECT_NEAR(ClsCircleLength(circle), 4 * kPi, 1e-12);
}

TEST_F(ClsWalk, SearchesAndMarkerFeeds) {
  ASSERT_EQ(ClsAddCommand(u"COOLANT", u"ON", doc_), 0);
  Path({P(1, 0, 0)});
  ASSERT_EQ(ClsAddCommand(u"SPINDL", u"ON", doc_), 0);
  EXPECT_EQ(ClsFindCommand(doc_, nullptr, u"SPINDL"), ClsPrev(doc_->records));
  // The whole command word has to match; the start of a word is not enough.
  EXPECT_EQ(ClsFindCommand(doc_, nullptr, u"SPIN"), nullptr);
  EXPECT_EQ(ClsFindPrevOfType(doc_, ClsPrev(doc_->records), CLS_REC_COMMAND), doc_->records);
  // The search begins before the given record and does not run round the ring from the first
  // record to the last.
  EXPECT_EQ(ClsFindPrevOfType(doc_, doc_->records, CLS_REC_COMMAND), nullptr);
  const ClsCursor_t c = Cursor(doc_->records);
  EXPECT_EQ(ClsCursorNextMove(&c), At(1));
  ToolFeedsSpeeds_t feeds{};
  feeds.cutFeed = 100;
  feeds.plungeFeed = 20;
  EXPECT_EQ(ClsMarkerFeed(CLS_MK_FEEDFACTOR_CUT, &feeds), 100);
  EXPECT_EQ(ClsMarkerFeed(CLS_MK_PLUNGE, &feeds), 20);
  const double keys[] = {1.0, 2.0};
  EXPECT_EQ(ClsCompareSortKey(&keys[0], &keys[1]), -1);
  EXPECT_EQ(ClsCompareSortKey(&keys[1], &keys[0]), 1);
  EXPECT_EQ(ClsCompareSortKey(&keys[0], &keys[0]), 0);
}

}  // namespace

namespace {

TEST(ClsWalkArcs, CircleThroughThreePoints) {
  const Vec3_t a{2, 0, 0}, b{0, 2, 0}, c{-2, 0, 0};
  Vec3_t centre{}, normal{};
  double r = 0;
  ASSERT_EQ(ClsCircleFrom3Points(&a, &b, &c, &centre, &normal, &r), 0);
  EXPECT_NEAR(centre.x, 0, 1e-12);
  EXPECT_NEAR(centre.y, 0, 1e-12);
  EXPECT_NEAR(normal.z, 1, 1e-12);
  EXPECT_NEAR(r, 2, 1e-12);
  // The same points in the opposite order give the same circle with its normal turned over, so the
  // normal tells the direction of travel.
  ASSERT_EQ(ClsCircleFrom3Points(&c, &b, &a, &centre, &normal, &r), 0);
  EXPECT_NEAR(normal.z, -1, 1e-12);
  const Vec3_t d{4, 0, 0};
  // These three points lie on one line, so no circle passes through them and the call must fail.
  EXPECT_NE(ClsCircleFrom3Points(&a, &c, &d, &centre, &normal, &r), 0);
}

// Percentages of 0.05 and 250 both give factor 1 instead of 0.0005 or 2.5, so values outside the
// accepted range leave the feed unchanged. The same goes for a missing feed table.
TEST(ClsWalkArcs, PercentFactors) {
  ToolFeedsSpeeds_t feeds{};
  feeds.firstCutPercent = 0.05;
  feeds.feedFactorPercent = -50;
  EXPECT_EQ(ClsPercentFactorA(34, &feeds), 1);
  EXPECT_EQ(ClsPercentFactorB(34, &feeds), 0.5);
  EXPECT_EQ(ClsPercentFactorB(100, &feeds), 1);  // hole making
  EXPECT_EQ(ClsPercentFactorB(34, nullptr), 1);
  feeds.firstCutPercent = 250;
  EXPECT_EQ(ClsPercentFactorA(34, &feeds), 1);
}

}  // namespace

namespace {

struct MidPointCase {
  const char* name;
  Vec3_t centre, axis, start, end;
  Vec3_t mid;
};

// The axis sets the direction by the right-hand rule: the same two ends give (h,h,0) about +Z and
// the far side (-h,-h,0) about -Z. Equal ends mean a full turn, so the middle lies opposite the
// start. On a helix the rise is halved too, 4 becoming 2.
TEST(ClsWalkArcs, CircleMidPointIsHalfWayAboutTheAxis) {
  const double h = 10 / std::sqrt(2.0), k = 5 / std::sqrt(2.0);
  const MidPointCase cases[] = {
      {"quarter turn", P(0, 0, 0), P(0, 0, 1), P(10, 0, 0), P(0, 10, 0), P(h, h, 0)},
      {"same ends, the long way", P(0, 0, 0), P(0, 0, -1), P(10, 0, 0), P(0, 10, 0), P(-h, -h, 0)},
      {"three quarters", P(0, 0, 0), P(0, 0, 1), P(10, 0, 0), P(0, -10, 0), P(-h, h, 0)},
      {"half circle", P(0, 0, 0), P(0, 0, 1), P(10, 0, 0), P(-10, 0, 0), P(0, 10, 0)},
      {"half circle clockwise", P(0, 0, 0), P(0, 0, -1), P(10, 0, 0), P(-10, 0, 0), P(0, -10, 0)},
      {"full turn", P(0, 0, 0), P(0, 0, 1), P(10, 0, 0), P(10, 0, 0), P(-10, 0, 0)},
      {"helical quarter", P(0, 0, 0), P(0, 0, 1), P(10, 0, 0), P(0, 10, 4), P(h, h, 2)},
      {"helical half", P(0, 0, 0), P(0, 0, 1), P(10, 0, 0), P(-10, 0, 4), P(0, 10, 2)},
      {"off the origin about X", P(1, 2, 3), P(2, 0, 0), P(1, 7, 3), P(1, 2, 8), P(1, 2 + k, 3 + k)},
  };
  for (const MidPointCase& t : cases) {
    SCOPED_TRACE(t.name);
    ClsCircle_t circle{};
    circle.centre = t.centre;
    circle.axis = t.axis;
    // The last case keeps this 10 although its start lies 5 from the centre, and its middle is
    // expected at 5. The distance of the start point therefore counts, not this field; that case
    // also shows that the axis need not have unit length.
    circle.radius = 10;
    Vec3_t mid{};
    ASSERT_EQ(ClsCircleMidPoint(&t.start, &circle, &t.end, &mid), ERR_OK);
    EXPECT_NEAR(mid.x, t.mid.x, 1e-9);
    EXPECT_NEAR(mid.y, t.mid.y, 1e-9);
    EXPECT_NEAR(mid.z, t.mid.z, 1e-9);
  }
}

// Both ends lie 5 from the centre, so the middle must too. The same arc is measured once through
// the record's neighbours and once from points passed in, and the two answers must agree.
TEST_F(ClsWalk, CircleMidPointAgreesWithTheRecordsMidPoint) {
  Path({P(3, 4, 0)});
  const Vec3_t c = P(0, 0, 0), z = P(0, 0, 1);
  ASSERT_EQ(ClsAddCircleCentre(&c, &z, 5, doc_, nullptr), 0);
  CLSToolOp_t* circle = ClsPrev(doc_->records);
  Path({P(-4, -3, 0)});
  Vec3_t fromRecord{}, mid{};
  ASSERT_EQ(ClsArcMidPoint(circle, &fromRecord), ERR_OK);
  ASSERT_EQ(ClsCircleMidPoint(ClsMovePoint(At(0)), static_cast<const ClsCircle_t*>(circle->payload),
                              ClsMovePoint(At(2)), &mid),
            ERR_OK);
  EXPECT_NEAR(mid.x, fromRecord.x, 1e-9);
  EXPECT_NEAR(mid.y, fromRecord.y, 1e-9);
  EXPECT_NEAR(std::hypot(mid.x, mid.y), 5, 1e-9);
}

TEST(ClsWalkArcs, CircleMidPointRefusesBadInput) {
  ClsCircle_t circle{};
  circle.axis = P(0, 0, 1);
  circle.radius = 10;
  // This point is on the axis, within 5e-7 of the centre, so it gives no direction from the centre
  // and no angle can be measured. As a start it is reported with a different error code than as an
  // end.
  const Vec3_t start = P(10, 0, 0), end = P(0, 10, 0), onCentre = P(0, 0, 5e-7);
  Vec3_t mid = P(7, 7, 7);
  EXPECT_EQ(ClsCircleMidPoint(nullptr, &circle, &end, &mid), ERR_BAD_ARG);
  EXPECT_EQ(ClsCircleMidPoint(&start, nullptr, &end, &mid), ERR_BAD_ARG);
  EXPECT_EQ(ClsCircleMidPoint(&start, &circle, nullptr, &mid), ERR_BAD_ARG);
  EXPECT_EQ(ClsCircleMidPoint(&start, &circle, &end, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(ClsCircleMidPoint(&onCentre, &circle, &end, &mid), ERR_FAILED);
  EXPECT_EQ(ClsCircleMidPoint(&start, &circle, &onCentre, &mid), ERR_DEGENERATE);
  circle.axis = P(0, 0, 0);
  EXPECT_EQ(ClsCircleMidPoint(&start, &circle, &end, &mid), ERR_DEGENERATE);
  // A failed call leaves the output as it was.
  EXPECT_EQ(mid.x, 7);
  EXPECT_EQ(mid.z, 7);
}

// A crossing event as the boundary searches keep them: the record first.
struct Event {
  // The run search is not told where the record pointer sits in an element, so it must stay the
  // first member.
  const void* record;
  double x, y, z;
};

class ClsListRuns : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RingCreate(static_cast<int>(sizeof(Event)), &ring_), ERR_OK); }
  void TearDown() override { RingDestroy(&ring_); }
  // Keys are indexes into records_ and must be 0 to 3. An element's identity is the address it
  // points to; x holds its position, so elements of one run still differ in their other data.
  void Add(const std::vector<int>& keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
      const Event e{&records_[keys[i]], static_cast<double>(i), 0, 0};
      ASSERT_EQ(RingAdd(ring_, &e), ERR_OK);
    }
  }
  // Each run as (first index, last index), read until the end.
  std::vector<std::pair<int, int>> Runs() {
    std::vector<std::pair<int, int>> runs;
    int32_t index = 0;
    RingNode_t* first = nullptr;
    RingNode_t* last = nullptr;
    // The index is carried from call to call: each run ends at last and the next search starts at
    // last + 1. At the end both nodes are cleared and the index equals the element count.
    while (ClsListNextRun(ring_, &first, &last, &index) == 1) {
      runs.emplace_back(RingIndexOfNode(first, ring_), RingIndexOfNode(last, ring_));
      EXPECT_EQ(index, runs.back().second + 1);
      // Stops the loop if the index ever fails to advance, so a broken search fails the test
      // instead of hanging it.
      if (runs.size() > 32) break;
    }
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(last, nullptr);
    EXPECT_EQ(index, RingCount(ring_));
    return runs;
  }
  Ring_t* ring_ = nullptr;
  int records_[4] = {};
};

TEST_F(ClsListRuns, RunsOfTheSameRecord) {
  using Runs_t = std::vector<std::pair<int, int>>;
  Add({0, 0, 1, 2, 2, 2});
  EXPECT_EQ(Runs(), (Runs_t{{0, 1}, {2, 2}, {3, 5}}));
  ASSERT_EQ(RingClear(ring_), ERR_OK);
  // A record met again later starts a run of its own, and a single element
  // at the end is a run.
  Add({0, 0, 1, 0, 3});
  EXPECT_EQ(Runs(), (Runs_t{{0, 1}, {2, 2}, {3, 3}, {4, 4}}));
  ASSERT_EQ(RingClear(ring_), ERR_OK);
  Add({3, 3, 3});
  EXPECT_EQ(Runs(), (Runs_t{{0, 2}}));
}

// Index 2 is in the middle of the run from 1 to 3. The search does not look back, so the run found
// is 2 to 3 and the index moves on to 4.
TEST_F(ClsListRuns, StartsAtTheIndexGiven) {
  Add({0, 1, 1, 1});
  int32_t index = 2;
  RingNode_t* first = nullptr;
  RingNode_t* last = nullptr;
  ASSERT_EQ(ClsListNextRun(ring_, &first, &last, &index), 1);
  EXPECT_EQ(first, RingNodeAt(ring_, 2));
  EXPECT_EQ(last, RingNodeAt(ring_, 3));
  EXPECT_EQ(index, 4);
}

TEST_F(ClsListRuns, EndOfRingAndBadArgumentsFindNothing) {
  RingNode_t* first = nullptr;
  RingNode_t* last = nullptr;
  int32_t index = 0;
  EXPECT_EQ(ClsListNextRun(ring_, &first, &last, &index), 0);  // empty
  EXPECT_EQ(ClsListNextRun(nullptr, &first, &last, &index), 0);
  EXPECT_EQ(index, 0);
  Add({0, 1});
  EXPECT_EQ(ClsListNextRun(ring_, &first, &last, nullptr), 0);
  EXPECT_EQ(ClsListNextRun(ring_, nullptr, &last, &index), 0);
  EXPECT_EQ(ClsListNextRun(ring_, &first, nullptr, &index), 0);
  for (int32_t bad : {-1, 2, 100}) {
    index = bad;
    // Both start as real nodes, so finding null afterwards proves that the call cleared them. The
    // index is left as it was, whether it is negative, just past the end or far beyond it.
    first = last = RingFirstNode(ring_);
    EXPECT_EQ(ClsListNextRun(ring_, &first, &last, &index), 0);
    EXPECT_EQ(index, bad);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(last, nullptr);
  }
}

}  // namespace

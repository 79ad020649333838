// Region outputs of the pass output: a region with two islands written as a
// tree top-down and bottom-up, pass lists, forests, level nests and the
// contour ramp, judged on the document: every pass once and in order, each
// ramp on the contour nearest to its pass and descending into the pass
// start, links exactly where the distance rules ask.
#include "regions/PathOutputRegions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "regions/TAHCutPattern.h"
#include "tests/support/cls_writer.h"
#include "tests/support/path_output_fixture.h"
#include "trace/traceHandle.h"

namespace {

using namespace path_output_test;

// With kRampLength and kRampAngle a full ramp climbs 4 x sin(0.1), about 0.4, so from kZ it tops
// out near -1.6, far below this height. The cap at kHeight therefore never shortens the ramps
// expected here.
constexpr double kHeight = 10.0;
constexpr double kZ = -2.0;
constexpr double kRampLength = 4.0;
constexpr double kRampAngle = 0.1;  // radians
constexpr double kToolValue = 0.01;

// Closed and counter-clockwise, starting and ending at (x0, y0). A pass along it leaves the tool
// where it began, which is what the link distances and end positions expected below are worked out
// from.
Trace_t* Square(double x0, double y0, double x1, double y1, double z = kZ) {
  return MakeTrace({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}});
}

// A pass as the document shows it: the link before it (or none), the points
// of its moves after its CUT marker.
struct PassRun {
  // Set when a retract marker stood between the previous CUT marker, or the start of the document,
  // and this one.
  bool linked = false;
  std::vector<Vec3_t> points;
};

// Walks the records as a small state machine. A retract marker closes the current run and is
// remembered until the next CUT marker, which opens a new run and takes the flag over. Other
// markers change nothing, so a ramp's moves and its pass's moves land in the same run as long as
// no second CUT marker parts them; ExpectRun relies on that.
std::vector<PassRun> Runs(const ClsDocument_t* doc) {
  std::vector<PassRun> runs;
  bool linked = false, inRun = false;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_MARKER) {
      if (r->marker == CLS_MK_RETRACT) {
        linked = true;
        // Moves between a retract and the next CUT belong to the link, so they must not be counted
        // as points of the pass before it.
        inRun = false;
      } else if (r->marker == CLS_MK_CUT) {
        runs.push_back(PassRun{linked, {}});
        linked = false;
        inRun = true;
      }
    } else if (ClsIsLinearType(r->type) != 0 && inRun) {
      runs.back().points.push_back(*ClsMovePoint(r));
    }
  }
  return runs;
}

// Projects p on the segment and clamps the foot to its ends. For a (0, 0) and b (100, 0), p (50,
// 3) gives t 0.5 and distance 3, while p (104, 3) gives t 1.04, clamped to 1, and distance 5. A
// segment of no length takes t = 0, the distance to a, instead of dividing by zero.
double SegmentDistanceXY(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::fmax(0.0, std::fmin(1.0, t));
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Takes the trace as straight segments between its points. With fewer than two points the result
// stays 1e300, so the caller's closeness check fails rather than passing by accident. The loop
// tests i + 1 because size() - 1 would wrap on an empty run.
double DistanceToTraceXY(const Vec3_t& p, const Trace_t* trace) {
  const PointRun pts = TracePoints(trace);
  double best = 1e300;
  for (size_t i = 0; i + 1 < pts.size(); ++i) best = std::fmin(best, SegmentDistanceXY(p, pts[i], pts[i + 1]));
  return best;
}

// The run is the pass's vertices, after a ramp (when one is expected) that
// lies on the contour, never rises, stays at or below the height and ends at
// the pass start.
void ExpectRun(const PassRun& run, const Trace_t* pass, const Trace_t* contour, bool ramp, bool linked) {
  EXPECT_EQ(run.linked, linked);
  const PointRun want = TracePoints(pass);
  // Guards the unsigned subtraction below, which would wrap for a run shorter than its pass. A
  // failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_GE(run.points.size(), want.size());
  // Whatever exceeds the pass's own points is taken as the ramp. A run of 8 points for a closed
  // square of 5 has a ramp of 3, and points 3 to 7 are compared with the square. The pass start
  // appears twice, as the ramp's last point and as the pass's first.
  const size_t rampCount = run.points.size() - want.size();
  for (size_t i = 0; i < want.size(); ++i) {
    const Vec3_t& g = run.points[rampCount + i];
    EXPECT_NEAR(g.x, want[i].x, 1e-9) << i;
    EXPECT_NEAR(g.y, want[i].y, 1e-9) << i;
    EXPECT_NEAR(g.z, want[i].z, 1e-9) << i;
  }
  // Returns before the contour is read, so callers expecting no ramp may pass nullptr for it.
  if (!ramp) {
    EXPECT_EQ(rampCount, 0u);
    return;
  }
  // Also keeps rampCount - 1 below from wrapping when there is no ramp.
  ASSERT_GE(rampCount, 2u) << "no ramp";
  for (size_t i = 0; i < rampCount; ++i) {
    const Vec3_t& p = run.points[i];
    EXPECT_LT(DistanceToTraceXY(p, contour), 1e-9) << "ramp point " << i << " off the contour";
    EXPECT_LE(p.z, kHeight + 1e-9);
    if (i > 0) {
      EXPECT_LE(p.z, run.points[i - 1].z + 1e-9) << "ramp rises at " << i;
    }
  }
  const Vec3_t& end = run.points[rampCount - 1];
  EXPECT_NEAR(end.x, want[0].x, 1e-9);
  EXPECT_NEAR(end.y, want[0].y, 1e-9);
  EXPECT_NEAR(end.z, want[0].z, 1e-9);
  // The ramp climbs by its length at its angle.
  EXPECT_GT(run.points[0].z, want[0].z + 0.5 * kRampLength * std::sin(kRampAngle));
}

// One region with two islands, all hung in nest; the three node pointers only look into it. The
// tool waits above the region's first corner. The output calls take current, state and direction
// by address and update them, so a test making a second call starts from what the first one left
// unless it resets them.
class PathOutputRegionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outer = AddNode(&nest.nest, Square(0, 0, 100, 100));
    island1 = AddNode(&outer->children, Square(20, 20, 40, 40));
    island2 = AddNode(&outer->children, Square(60, 60, 80, 80));
    current = Position(0, 0, kHeight);
  }
  ClsDocPtr doc = NewDoc();
  OwnedNest nest;
  TraceNestNode_t* outer = nullptr;
  TraceNestNode_t* island1 = nullptr;
  TraceNestNode_t* island2 = nullptr;
  TposResult_t current{};
  // With this start value the first run is expected without a link, even where the tool is not
  // near its start.
  int32_t state = PATH_LINK_NONE;
  Vec3_t direction{};
};

TEST_F(PathOutputRegionsTest, TreeTopDownWritesTheRegionThenItsIslandsWithRampsAlongTheirContours) {
  ASSERT_EQ(PathOutputRegionTreeTopDown(kToolValue, outer, 5, kHeight, 1, kRampLength, kRampAngle, &current, &state,
                                        &direction, doc.get()),
            ERR_OK);
  const std::vector<PassRun> runs = Runs(doc.get());
  ASSERT_EQ(runs.size(), 3u) << Describe(doc.get());
  ExpectRun(runs[0], outer->boundary, outer->boundary, true, false);
  // The region ends at (0, 0) and this island starts at (20, 20), about 28.3 away and beyond
  // sqrt(2) x 5, about 7.07, so a link is due. The next island is about 56.6 further on.
  ExpectRun(runs[1], island1->boundary, island1->boundary, true, true);
  ExpectRun(runs[2], island2->boundary, island2->boundary, true, true);
  // The second island is written last and is closed, so the tool ends at its first corner.
  EXPECT_NEAR(current.toolPosition.x, 60, 1e-12);
  EXPECT_NEAR(current.toolPosition.y, 60, 1e-12);
  EXPECT_EQ(state, PATH_LINK_WRITTEN);
}

TEST_F(PathOutputRegionsTest, TreeTopDownStepsToANearFirstChildWithoutLink) {
  // The first island starts 3 from the end of the region: within sqrt(2) x 5.
  TraceNestNode_t* near = nullptr;
  TraceNestNode_t* ring = nullptr;
  near = AddNode(&ring, Square(3, 0, 10, 10));
  // Joins the fixture's region in the same ring. Only two runs are expected below, so the tree
  // call must write its node and the children, not the node's siblings.
  TraceNestNode_t* region = AddNode(&nest.nest, Square(-50, 0, 0, 50));
  // The region ends at (-50, 0); move its start so that it ends at (0, 0).
  RingDestroy(&region->boundary);
  // An open trace, so that its end can be placed 3 from the child's start at (3, 0).
  region->boundary = MakeTrace({{-50, 50, kZ}, {-50, 0, kZ}, {0, 0, kZ}});
  region->children = ring;
  ASSERT_EQ(PathOutputRegionTreeTopDown(kToolValue, region, 5, kHeight, 0, 0, 0, &current, &state, &direction,
                                        doc.get()),
            ERR_OK);
  const std::vector<PassRun> runs = Runs(doc.get());
  ASSERT_EQ(runs.size(), 2u) << Describe(doc.get());
  ExpectRun(runs[0], region->boundary, nullptr, false, false);
  ExpectRun(runs[1], near->boundary, nullptr, false, false);
}

TEST_F(PathOutputRegionsTest, TreeBottomUpWritesIslandsFirstAndLinksTheRegionWithTwoChildren) {
  ASSERT_EQ(PathOutputRegionTreeBottomUp(kToolValue, outer, 5, kHeight, 1, kRampLength, kRampAngle, &current, &state,
                                         &direction, doc.get()),
            ERR_OK);
  const std::vector<PassRun> runs = Runs(doc.get());
  ASSERT_EQ(runs.size(), 3u) << Describe(doc.get());
  ExpectRun(runs[0], island1->boundary, island1->boundary, true, false);
  ExpectRun(runs[1], island2->boundary, island2->boundary, true, true);
  // From the end of the second island at (60, 60) back to the region's start at (0, 0) is about
  // 84.9, well beyond the 7.07 limit.
  ExpectRun(runs[2], outer->boundary, outer->boundary, true, true);
  // Unlike the top-down tree, which ends with PATH_LINK_WRITTEN, this one leaves a link due before
  // whatever follows.
  EXPECT_EQ(state, PATH_LINK_NEEDED);
}

TEST_F(PathOutputRegionsTest, TreeBottomUpWithOneNearChildDoesNotLink) {
  TraceNestNode_t* ring = nullptr;
  // Both traces are open so that their ends can be set freely: the child ends at (0, 1) and the
  // region starts at (1, 0), about 1.41 apart and within 7.07.
  TraceNestNode_t* region = AddNode(&ring, MakeTrace({{1, 0, kZ}, {50, 0, kZ}}));
  TraceNestNode_t* child = AddNode(&region->children, MakeTrace({{0, 10, kZ}, {0, 1, kZ}}));
  OwnedNest owned;
  owned.nest = ring;
  ASSERT_EQ(PathOutputRegionTreeBottomUp(kToolValue, region, 5, kHeight, 0, 0, 0, &current, &state, &direction,
                                         doc.get()),
            ERR_OK);
  const std::vector<PassRun> runs = Runs(doc.get());
  ASSERT_EQ(runs.size(), 2u) << Describe(doc.get());
  ExpectRun(runs[0], child->boundary, nullptr, false, false);
  ExpectRun(runs[1], region->boundary, nullptr, false, false);
}

TEST_F(PathOutputRegionsTest, TreesRefuseANullNodeAndSkipANodeWithoutTrace) {
  EXPECT_EQ(PathOutputRegionTreeTopDown(kToolValue, nullptr, 5, kHeight, 1, kRampLength, kRampAngle, &current, &state,
                                        &direction, doc.get()),
            ERR_EMPTY);
  EXPECT_EQ(PathOutputRegionTreeBottomUp(kToolValue, nullptr, 5, kHeight, 1, kRampLength, kRampAngle, &current,
                                         &state, &direction, doc.get()),
            ERR_EMPTY);
  OwnedNest empty;
  // A node with a null boundary is not an error, whereas a null node is refused with ERR_EMPTY.
  TraceNestNode_t* bare = AddNode(&empty.nest, nullptr);
  EXPECT_EQ(PathOutputRegionTreeTopDown(kToolValue, bare, 5, kHeight, 1, kRampLength, kRampAngle, &current, &state,
                                        &direction, doc.get()),
            ERR_OK);
  // Covers all three calls: the two refused ones must have written nothing either.
  EXPECT_EQ(Describe(doc.get()), "");
}

TEST_F(PathOutputRegionsTest, PassListRampsOnEntryAndAfterEveryPassAlongTheNearestContour) {
  TraceListNode_t* passes = nullptr;
  // Beside island 1 and beside island 2: each ramps along its nearest island.
  AddPass(&passes, MakeTrace({{40, 30, kZ}, {50, 30, kZ}}));
  AddPass(&passes, MakeTrace({{60, 70, kZ}, {55, 70, kZ}}));
  outer->traceLists = nullptr;
  AddHolder(&outer->traceLists, passes);
  // The third argument is the mode; 0 writes the region's pass lists. The region's own boundary is
  // not written, hence two runs and not three.
  ASSERT_EQ(PathOutputRegionNode(kToolValue, 5, 0, 1, outer, kHeight, 1, kRampLength, kRampAngle, &current, &state,
                                 &direction, doc.get()),
            ERR_OK);
  const std::vector<PassRun> runs = Runs(doc.get());
  ASSERT_EQ(runs.size(), 2u) << Describe(doc.get());
  ExpectRun(runs[0], passes->trace, island1->boundary, true, false);
  ExpectRun(runs[1], TraceListNext(passes)->trace, island2->boundary, true, true);
  EXPECT_EQ(state, PATH_LINK_NEEDED);
}

TEST_F(PathOutputRegionsTest, PassListAfterAWrittenPassContinuesWithoutRampOrLink) {
  OwnedTraceList passes;
  AddPass(&passes.l, MakeTrace({{40, 30, kZ}, {50, 30, kZ}}));
  // Tells the call that the tool is already down after a written pass, and the position below is
  // the start of the next one. Although ramps are switched on in the call, none may appear.
  state = PATH_LINK_WRITTEN;
  current = Position(40, 30, kZ);
  ASSERT_EQ(PathOutputRegionPassList(kToolValue, passes.l, outer, kHeight, 1, kRampLength, kRampAngle, &current,
                                     &state, &direction, doc.get()),
            ERR_OK);
  EXPECT_EQ(Describe(doc.get()), "M101 G(40,30,-2) G(50,30,-2)");
  EXPECT_EQ(state, PATH_LINK_NEEDED);
}

TEST_F(PathOutputRegionsTest, RegionNodeOfInnerNestsAndForestOfEverySecondLevel) {
  // mode 1: the inner nest of the region, top-down, a link after each.
  OwnedNest inner;
  TraceNestNode_t* a = AddNode(&inner.nest, Square(10, 10, 15, 15));
  TraceNestNode_t* b = AddNode(&inner.nest, Square(16, 10, 18, 15));
  outer->innerNest = inner.nest;
  inner.nest = nullptr;  // the region owns it now
  ASSERT_EQ(PathOutputRegionForest(kToolValue, 5, 1, 1, nest.nest, kHeight, 0, 0, 0, &current, &state, &direction,
                                   doc.get()),
            ERR_OK);
  std::vector<PassRun> runs = Runs(doc.get());
  ASSERT_EQ(runs.size(), 2u) << Describe(doc.get());
  ExpectRun(runs[0], a->boundary, nullptr, false, false);
  // The first square ends at (10, 10), only 6 from this one's start and within the 7.07 limit, yet
  // a link is expected: in this mode nearness does not spare it.
  ExpectRun(runs[1], b->boundary, nullptr, false, true);
  // A region inside island 1 (two levels down) is written too.
  ASSERT_EQ(ClsClear(doc.get()), ERR_OK);
  TraceNestNode_t* deep = AddNode(&island1->children, Square(25, 25, 35, 35));
  deep->innerNest = nullptr;
  TraceListNode_t* passes = nullptr;
  AddPass(&passes, MakeTrace({{26, 26, kZ}, {34, 26, kZ}}));
  AddHolder(&deep->traceLists, passes);
  TraceListNode_t* islandPasses = nullptr;
  AddPass(&islandPasses, MakeTrace({{21, 21, kZ}, {39, 21, kZ}}));
  AddHolder(&island1->traceLists, islandPasses);
  // The call before left its own state behind; without this reset the single run below could come
  // out linked.
  state = PATH_LINK_NONE;
  // The region at the top has no pass lists here and island 1 lies one level down, so only the
  // passes of the region two levels down remain.
  ASSERT_EQ(PathOutputRegionForest(kToolValue, 5, 0, 1, nest.nest, kHeight, 0, 0, 0, &current, &state, &direction,
                                   doc.get()),
            ERR_OK);
  runs = Runs(doc.get());
  ASSERT_EQ(runs.size(), 1u) << Describe(doc.get());  // the island's own passes are not written
  ExpectRun(runs[0], passes->trace, nullptr, false, false);
  // Other modes write nothing.
  ASSERT_EQ(ClsClear(doc.get()), ERR_OK);
  ASSERT_EQ(PathOutputRegionNode(kToolValue, 5, 2, 1, outer, kHeight, 0, 0, 0, &current, &state, &direction,
                                 doc.get()),
            ERR_OK);
  EXPECT_EQ(Describe(doc.get()), "");
}

TEST_F(PathOutputRegionsTest, LevelNestsAlternatingReverseTheRegionAndKeepItsIslands) {
  TahLevel_t level{};
  // A level linked to itself is a ring of one. It only borrows the regions, which stay with the
  // fixture's nest.
  level.next = &level;
  level.prev = &level;
  level.regions = nest.nest;
  ASSERT_EQ(PathOutputLevelNestsAlternating(&level, 0, 5, kHeight, &current, &state, &direction, doc.get()), ERR_OK);
  const std::vector<PassRun> runs = Runs(doc.get());
  ASSERT_EQ(runs.size(), 3u) << Describe(doc.get());
  ExpectRun(runs[0], island1->boundary, nullptr, false, false);
  ExpectRun(runs[1], island2->boundary, nullptr, false, true);
  // The region reversed, and turned back after.
  Trace_t* reversed = nullptr;
  // The expected order is made on a copy, because the region's own boundary must be back in its
  // first order when the call returns.
  ASSERT_EQ(TraceCopy(outer->boundary, &reversed), ERR_OK);
  RingReverse(reversed);
  ExpectRun(runs[2], reversed, nullptr, false, true);
  RingDestroy(&reversed);
  // A boundary left reversed would fail at the second point, where another corner would stand.
  ExpectPoints(TracePoints(outer->boundary), {{0, 0, kZ}, {100, 0, kZ}, {100, 100, kZ}, {0, 100, kZ}, {0, 0, kZ}});
}

TEST(PathOutputRampThenContour, RampIsWrittenAsARampPassEndingAtTheStart) {
  ClsDocPtr doc = NewDoc();
  TraceOwner contour(Square(0, 0, 100, 100));
  // Lies in the middle of the bottom edge, not on a corner, so the ramp has to start its way back
  // from within a segment.
  const Vec3_t start{50, 0, kZ};
  // The angle here is in degrees, as the run length checked below shows, while the tree and pass
  // list calls take kRampAngle in radians.
  ASSERT_EQ(PathOutputRampThenContour(kToolValue, 5.0, 1.0, kHeight, &start, contour.trace, doc.get()), ERR_OK);
  const std::vector<CLSToolOp_t*> records = Records(doc.get());
  // Two markers and at least two moves, so that the first and last moves read below are different
  // records.
  ASSERT_GE(records.size(), 4u);
  EXPECT_EQ(records[0]->marker, CLS_MK_CUT);
  EXPECT_EQ(records[1]->marker, CLS_MK_PATHRAMP_ENGAGE);
  const Vec3_t* first = ClsMovePoint(records[2]);
  const Vec3_t* last = ClsMovePoint(records.back());
  EXPECT_NEAR(first->z - start.z, 1.0, 1e-6);  // climbs by the ramp height
  EXPECT_NEAR(last->x, 50, 1e-9);
  EXPECT_NEAR(last->z, kZ, 1e-9);
  EXPECT_NEAR(first->y, 0, 1e-9);  // along the bottom edge, backwards
  // A climb of 1 at 5 degrees needs 1 / tan(5 degrees), about 11.43, so the ramp begins near x =
  // 38.57. That is still on the bottom edge, which is why y stays 0.
  EXPECT_NEAR(start.x - first->x, 1.0 / std::tan(5.0 * kPi / 180.0), 1e-6);
}

TEST(PathOutputRampThenContour, RefusesRampsWithoutAngleOrHeight) {
  ClsDocPtr doc = NewDoc();
  TraceOwner contour(Square(0, 0, 100, 100));
  const Vec3_t start{50, 0, kZ};
  // NaN compares false with everything, so a plain test for values at or below zero would let it
  // through. 1e-7 is positive but still counts as no ramp. Each value is tried once as the angle
  // and once as the height, with the other argument valid.
  for (double bad : {0.0, -1.0, std::nan(""), 1e-7}) {
    EXPECT_EQ(PathOutputRampThenContour(kToolValue, bad, 1.0, kHeight, &start, contour.trace, doc.get()), ERR_FAILED);
    EXPECT_EQ(PathOutputRampThenContour(kToolValue, 5.0, bad, kHeight, &start, contour.trace, doc.get()), ERR_FAILED);
  }
  // After eight refusals the document is still empty, so the arguments must be checked before the
  // first marker is written.
  EXPECT_EQ(Describe(doc.get()), "");
}

}  // namespace

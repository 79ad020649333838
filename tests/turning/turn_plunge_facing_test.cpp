// Turning plunge lines and facing passes: the plunge angle each side writes
// into the block, the three plunge step modes and the two start patterns;
// facing passes one way or both, the direction taken from the region's
// first wall run against the cut direction, the boundary reversed only for
// the reversed one-way code, and the step by count from the box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/error.h"
#include "cls/MopRecord.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/turned_shaft.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"
#include "turning/TurnPasses.h"

namespace turn_plunge_facing_test {
namespace {

// A closed ring, counterclockwise from (x0, y0), with the first point repeated at the end.
PointRun PlungeRect(double x0, double y0, double x1, double y1) {
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

// The plunge direction of each side: towards the part.
Vec3_t PlungeTravel(int32_t side) {
  // Outside plunges run down in y, inside ones up, and any other side is treated as the face,
  // running down in x.
  if (side == TURN_SIDE_OUTSIDE) return {0, -1, 0};
  if (side == TURN_SIDE_INSIDE) return {0, 1, 0};
  return {-1, 0, 0};
}

TEST(TurnPlungeLinePasses, AngleStepAndStartBySide) {
  struct Row {
    int32_t side;
    double angle;
  };
  // The angle written into the block points against the plunge: 90 degrees is +y while the outside
  // plunge travels along -y, 270 is -y for the inside, and 0 is +x for the face.
  const Row rows[] = {{TURN_SIDE_OUTSIDE, 90}, {TURN_SIDE_INSIDE, 270}, {TURN_SIDE_FACE, 0}};
  TTool_t groove{};
  groove.kind = TOOL_GROOVE;
  groove.insertWidth = 4.0;
  for (const Row& r : rows) {
    std::vector<std::vector<PointRun>> byFlag;
    for (const int32_t flag : {0, 1}) {
      // The three step modes all asking for a step of 3 (the box is 12 by 12).
      std::vector<std::vector<PointRun>> byMode;
      // 0 takes a share of the insert width, 1 a distance, 2 a count. With the values below these
      // are 75% of 4, 3 itself and 12 / 4, so each gives 3.
      for (const int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "side " << r.side << " flag " << flag << " mode " << mode);
        // A new region for each run, since the passes are stored on its node. The owner is
        // declared before the node that uses its trace and therefore outlives it.
        TraceOwner region(PolylineTrace(PlungeRect(0, 10, 12, 22)));
        BorrowedRegionNode regionNode(region.trace);
        MopTurnParams_t p{};
        p.side = r.side;
        // None of the expected angles is -1, so the check after the call proves that the angle was
        // written.
        p.patternAngle = -1;
        p.grooveStepMode = mode;
        p.grooveStepPercent = 75;
        p.grooveStepDistance = 3;
        p.grooveCount = 4;
        ASSERT_EQ(TurnPlungeLinePasses(&p, &groove, flag, regionNode.node), ERR_OK);
        EXPECT_EQ(p.patternAngle, r.angle);
        const std::vector<PointRun> passes = GroupPassPoints(regionNode.node->traceLists);
        // A width of 12 in steps of 3 has four gaps, hence five lines with one on each edge of the
        // box.
        ASSERT_EQ(passes.size(), 5u);
        const Vec3_t t = PlungeTravel(r.side);
        for (const PointRun& pass : passes) {
          ASSERT_EQ(pass.size(), 2u);
          // Signed differences, so a pass of the right length running away from the part fails
          // too.
          const double dx = pass.back().x - pass.front().x, dy = pass.back().y - pass.front().y;
          EXPECT_NEAR(dx, t.x * 12, 1e-6);
          EXPECT_NEAR(dy, t.y * 12, 1e-6);
        }
        for (size_t i = 1; i < passes.size(); ++i) {
          // Face plunges run along x and are stepped in y; the others run along y and are stepped
          // in x. The sign is dropped because the start pattern decides which end comes first.
          const double d = r.side == TURN_SIDE_FACE ? passes[i].front().y - passes[i - 1].front().y
                                                    : passes[i].front().x - passes[i - 1].front().x;
          EXPECT_NEAR(std::fabs(d), 3.0, 1e-5);
        }
        byMode.push_back(passes);
      }
      for (size_t m = 1; m < byMode.size(); ++m) {
        for (size_t i = 0; i < byMode[0].size(); ++i) ExpectPoints(byMode[m][i], byMode[0][i], 1e-9);
      }
      // The modes have just been shown to agree, so the first one stands for this flag.
      byFlag.push_back(byMode[0]);
    }
    // The two start patterns plunge the same lines from opposite ends of the row.
    ASSERT_EQ(byFlag[0].size(), byFlag[1].size());
    const size_t n = byFlag[0].size();
    // With five passes, pass 0 of one pattern is pass 4 of the other. Only the order of the lines
    // is turned round: each line still runs from its own start to its own end.
    for (size_t i = 0; i < n; ++i) ExpectPoints(byFlag[1][n - 1 - i], byFlag[0][i], 1e-5);
  }
}

// A step that is zero, negative or not a number would never get across the region, so it must be
// refused. Only the value chosen by the mode counts, and an unknown side is refused even with a
// usable step.
TEST(TurnPlungeLinePasses, StepsThatCannotEndAndUnknownSides) {
  struct Row {
    int32_t side;
    int32_t mode;
    int32_t count;
    double distance;
    double percent;
    ErrorKind expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {TURN_SIDE_OUTSIDE, 2, 0, 1, 50, TURN_ERR_STEP},   {TURN_SIDE_OUTSIDE, 2, -3, 1, 50, TURN_ERR_STEP},
      {TURN_SIDE_INSIDE, 1, 1, 0, 50, TURN_ERR_STEP},    {TURN_SIDE_INSIDE, 1, 1, nan, 50, TURN_ERR_STEP},
      {TURN_SIDE_FACE, 1, 1, -1, 50, TURN_ERR_STEP},     {TURN_SIDE_FACE, 0, 1, 1, 0, TURN_ERR_STEP},
      {TURN_SIDE_OUTSIDE, 0, 0, 0, 50, ERR_OK},  // the count is not used by the width's share
      {4, 1, 1, 1, 50, ERR_BAD_ARG},
  };
  TTool_t groove{};
  groove.kind = TOOL_GROOVE;
  groove.insertWidth = 4.0;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "side " << r.side << " mode " << r.mode);
    TraceOwner region(PolylineTrace(PlungeRect(0, 10, 12, 22)));
    BorrowedRegionNode regionNode(region.trace);
    MopTurnParams_t p{};
    p.side = r.side;
    // A value no side writes, so that the unknown side can be seen to leave the angle as it was.
    p.patternAngle = 45;
    p.grooveStepMode = r.mode;
    p.grooveCount = r.count;
    p.grooveStepDistance = r.distance;
    p.grooveStepPercent = r.percent;
    EXPECT_EQ(TurnPlungeLinePasses(&p, &groove, 0, regionNode.node), r.expected);
    if (r.side == 4) {
      EXPECT_EQ(p.patternAngle, 45);
    }
  }
  // Without a tool the width is 0: no step.
  TraceOwner region(PolylineTrace(PlungeRect(0, 10, 12, 22)));
  BorrowedRegionNode regionNode(region.trace);
  // Mode 0 from the zeroed block: 50% of a width of 0 is a step of 0.
  MopTurnParams_t p{};
  p.grooveStepPercent = 50;
  EXPECT_EQ(TurnPlungeLinePasses(&p, nullptr, 0, regionNode.node), TURN_ERR_STEP);
  // Without a node there is nothing to fill, so the call succeeds although the same block and
  // absent tool were refused just above. A null block is an error.
  EXPECT_EQ(TurnPlungeLinePasses(&p, nullptr, 0, nullptr), ERR_OK);
  EXPECT_EQ(TurnPlungeLinePasses(nullptr, nullptr, 0, regionNode.node), ERR_BAD_ARG);
}

// A rectangle region whose vertices carry edge kinds: the wall run is the
// bottom edge with its two sides (S.x < E.x), the top edge with its two
// sides (S.x > E.x), or, without kinds, the whole closed boundary (S = E).
Trace_t* FacingRegion(int which) {
  const int32_t k1 = TRACE_VF_KIND1, k2 = TRACE_VF_KIND2;
  int32_t f[4] = {0, 0, 0, 0};
  if (which == 1) {
    f[0] = k1, f[1] = k1, f[2] = k2, f[3] = k2;
  } else if (which == 2) {
    f[0] = k2, f[1] = k2, f[2] = k1, f[3] = k1;
  }
  // The closing vertex repeats the first one together with its flags, so the ring carries the same
  // edge kind at both ends of the seam.
  return TraceFromVertices({ShaftVertex(0, 10, f[0]), ShaftVertex(12, 10, f[1]), ShaftVertex(12, 22, f[2]),
                            ShaftVertex(0, 22, f[3]), ShaftVertex(0, 10, f[0])});
}

// For the outside, region 1 is reversed at cut direction 0 and region 2 at direction 1. The closed
// run of region 0 is reversed at direction 1. The face does not follow the outside rule: region 1
// at direction 1 is reversed for it but not for the outside.
TEST(TurnFacingPasses, DirectionFromTheFirstWallRunAndTheBoundaryReversedOnlyForIt) {
  struct Row {
    int which;  // FacingRegion
    int32_t side;
    int32_t cutDirection;
    int32_t zigzag;
    // False in every zigzag row, even where the same row one way is true. It is false for side 7
    // as well, which facing accepts without an error.
    bool reversed;
  };
  const Row rows[] = {
      {1, TURN_SIDE_OUTSIDE, 0, 0, true},  {1, TURN_SIDE_OUTSIDE, 1, 0, false}, {2, TURN_SIDE_OUTSIDE, 0, 0, false},
      {2, TURN_SIDE_OUTSIDE, 1, 0, true},  {0, TURN_SIDE_INSIDE, 0, 0, false},  {0, TURN_SIDE_INSIDE, 1, 0, true},
      {0, TURN_SIDE_FACE, 0, 0, false},    {0, TURN_SIDE_FACE, 1, 0, true},     {1, TURN_SIDE_FACE, 1, 0, true},
      {1, TURN_SIDE_OUTSIDE, 0, 1, false}, {2, TURN_SIDE_OUTSIDE, 1, 1, false}, {0, TURN_SIDE_FACE, 1, 1, false},
      {1, 7, 0, 0, false},                 {0, 7, 1, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "region " << r.which << " side " << r.side << " direction " << r.cutDirection
                                    << " zigzag " << r.zigzag);
    TraceOwner region(FacingRegion(r.which));
    // Copied before the call, because the node refers to this same trace and a reversal happens in
    // place.
    const PointRun before = TracePoints(region.trace);
    BorrowedRegionNode regionNode(region.trace);
    MopTurnParams_t p{};
    p.side = r.side;
    p.cutDirection = r.cutDirection;
    p.facingZigzag = r.zigzag;
    p.stepMode = 1;
    p.stepDistance = 3;
    ASSERT_EQ(TurnFacingPasses(0.01, nullptr, &p, regionNode.node), ERR_OK);
    EXPECT_FALSE(GroupPassPoints(regionNode.node->traceLists).empty());
    const PointRun after = TracePoints(region.trace);
    ASSERT_EQ(after.size(), before.size());
    // The ring starts and ends at (0, 10) either way, so the direction shows in the points
    // between: second comes (12, 10) as drawn, (0, 22) when reversed.
    PointRun backwards(before.rbegin(), before.rend());
    if (r.reversed) {
      ExpectPoints(after, backwards);
    } else {
      ExpectPoints(after, before);
    }
  }
}

// The box measures 12 both ways, so counts of 4, 6 and 3 mean steps of 3, 2 and 4. Running the
// same region with that distance must give the same passes.
TEST(TurnFacingPasses, StepByCountFromTheBox) {
  struct Row {
    int32_t side;
    int32_t count;
    double distance;  // the same step by distance
  };
  const Row rows[] = {{TURN_SIDE_OUTSIDE, 4, 3.0}, {TURN_SIDE_INSIDE, 6, 2.0}, {TURN_SIDE_FACE, 4, 3.0},
                      {TURN_SIDE_FACE, 3, 4.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "side " << r.side << " count " << r.count);
    std::vector<std::vector<PointRun>> got;
    for (const bool byCount : {true, false}) {
      TraceOwner region(FacingRegion(0));
      BorrowedRegionNode regionNode(region.trace);
      MopTurnParams_t p{};
      p.side = r.side;
      // The mode numbers are not those of the plunge: here 0 is the count and 1 the distance. Both
      // values are filled in each time, so only the mode decides which is used.
      p.stepMode = byCount ? 0 : 1;
      p.stepCount = r.count;
      p.stepDistance = r.distance;
      ASSERT_EQ(TurnFacingPasses(0.01, nullptr, &p, regionNode.node), ERR_OK);
      got.push_back(GroupPassPoints(regionNode.node->traceLists));
    }
    // Two empty results would agree as well, so passes must exist before they are compared.
    ASSERT_FALSE(got[0].empty());
    ASSERT_EQ(got[0].size(), got[1].size());
    for (size_t i = 0; i < got[0].size(); ++i) ExpectPoints(got[0][i], got[1][i], 1e-9);
  }
}

// The step has to be checked before the boundary is touched, since a refused call must leave
// neither a reversed boundary nor any passes. A positive step can be refused too: 1e-9 across a
// box of 12 would ask for some 12 billion passes.
TEST(TurnFacingPasses, RefusalsLeaveTheBoundary) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    int32_t side;
    int32_t stepMode;
    int32_t count;
    double distance;
    double tolerance;
    ErrorKind expected;
  };
  const Row rows[] = {
      {TURN_SIDE_OUTSIDE, 0, 0, 1, 0.01, TURN_ERR_STEP}, {TURN_SIDE_OUTSIDE, 0, -3, 1, 0.01, TURN_ERR_STEP},
      {TURN_SIDE_FACE, 1, 1, 0, 0.01, TURN_ERR_STEP},    {TURN_SIDE_FACE, 1, 1, nan, 0.01, TURN_ERR_STEP},
      {TURN_SIDE_INSIDE, 1, 1, 1e-9, 0.01, TURN_ERR_STEP}, {7, 0, 0, 1, 0.0, TURN_ERR_STEP},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "side " << r.side << " count " << r.count << " distance " << r.distance);
    TraceOwner region(FacingRegion(0));
    const PointRun before = TracePoints(region.trace);
    BorrowedRegionNode regionNode(region.trace);
    MopTurnParams_t p{};
    p.side = r.side;
    p.cutDirection = 1;  // would reverse the closed boundary
    p.stepMode = r.stepMode;
    p.stepCount = r.count;
    p.stepDistance = r.distance;
    EXPECT_EQ(TurnFacingPasses(r.tolerance, nullptr, &p, regionNode.node), r.expected);
    ExpectPoints(TracePoints(region.trace), before);
    EXPECT_EQ(regionNode.node->traceLists, nullptr);
  }
  MopTurnParams_t p{};
  // This zeroed block asks for a step by a count of 0, which is refused when there is a region.
  // With no node the call returns before that matters.
  EXPECT_EQ(TurnFacingPasses(0.01, nullptr, &p, nullptr), ERR_OK);
  TraceOwner region(FacingRegion(0));
  BorrowedRegionNode regionNode(region.trace);
  EXPECT_EQ(TurnFacingPasses(0.01, nullptr, nullptr, regionNode.node), ERR_BAD_ARG);
}

}  // namespace
}  // namespace turn_plunge_facing_test

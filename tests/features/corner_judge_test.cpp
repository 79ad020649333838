// Corner curves judged by Clipper on generated strips: closed corners along
// random star loops (the upper loop the star scaled, given in random
// directions, cut into parts) and open corners along random polylines with
// arcs. The edge curves run alike (Clipper's orientation of closed loops
// agrees; the upper start of open curves lies on the lower curve's side 1),
// the plan outline has Clipper's area of the strip (open) or of the longer
// loop (closed), and the offset edge curves have the area of Clipper's
// round-join offset of the same loops on their right.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "base/error.h"
#include "base/ring.h"
#include "features/MachChamferFeature.h"
#include "features/MachCornerFeature.h"
#include "features/MachFilletFeature.h"
#include "tests/support/clipper_util.h"
#include "tests/support/corner_shapes.h"
#include "tests/support/judge_depth.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/traceSide.h"

namespace {

constexpr double kCornerChord = 1e-3;
constexpr Vec3_t kJudgeUp{0, 0, 1};

double PathArea(const ClipperLib::Path& p) { return std::fabs(ClipperLib::Area(p)) / (kClipperScale * kClipperScale); }

// The loop the test built itself (not through the corner), flattened.
ClipperLib::Path OwnLoop(const cornertest::CornerStrip& s, bool upper) {
  TraceOwner t(cornertest::CornerRun(s.lower, 0, s.lower.size() - 1, upper ? s.upperScale : 1, 0, 0, 0, false));
  return ClipperPathOf(kCornerChord, t.trace);
}

std::unique_ptr<CMachCornerFeature> StripCorner(const cornertest::CornerStrip& s, int pieces, bool fillet,
                                                std::mt19937& rng) {
  std::vector<CMachCornerFeaturePart*> parts = cornertest::CornerParts(s, pieces, fillet, rng);
  if (fillet) return std::make_unique<CMachFilletFeature>(1, &parts, kJudgeUp, 1e-6);
  return std::make_unique<CMachChamferFeature>(&parts, kJudgeUp, 1e-6);
}

TEST(CornerJudges, ClosedCornersAlongStarsRunAlikeAndOutlineTheLongerLoop) {
  std::mt19937 rng(124124);
  std::uniform_real_distribution<double> scale(0.7, 1.3), height(0.5, 4);
  std::uniform_int_distribution<int> pieces(1, 6);
  const int cases = testsupport::JudgeCases(80);
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    cornertest::CornerStrip s;
    TraceOwner star(RandomStarTrace(rng, RandomStarShape{}));
    s.lower = cornertest::CornerVertices(star.trace);
    s.upperScale = scale(rng);
    s.height = height(rng);
    auto corner = StripCorner(s, pieces(rng), c % 2 == 0, rng);
    TraceOwner lower, upper;
    ASSERT_EQ(corner->GetEdgeCurves(nullptr, &lower.trace, &upper.trace, c % 3 == 0), ERR_OK);
    const ClipperLib::Path lo = ClipperPathOf(kCornerChord, lower.trace);
    const ClipperLib::Path up = ClipperPathOf(kCornerChord, upper.trace);
    EXPECT_EQ(ClipperLib::Orientation(lo), ClipperLib::Orientation(up));
    // Counter-clockwise exactly when the lower loop is the longer.
    const ClipperLib::Path ownLower = OwnLoop(s, false), ownUpper = OwnLoop(s, true);
    EXPECT_EQ(ClipperLib::Orientation(lo), ClipperPathPerimeter(ownLower) > ClipperPathPerimeter(ownUpper));
    TraceOwner plan;
    ASSERT_EQ(corner->GetPlanOutline(nullptr, &plan.trace), ERR_OK);
    const ClipperLib::Path longer =
        ClipperPathPerimeter(ownLower) > ClipperPathPerimeter(ownUpper) ? ownLower : ownUpper;
    const double perimeter = ClipperPathPerimeter(longer);
    EXPECT_NEAR(PathArea(ClipperPathOf(kCornerChord, plan.trace)), PathArea(longer), 2 * kCornerChord * perimeter);
  }
}

TEST(CornerJudges, OpenCornersRunAlikeAndOutlineTheStrip) {
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> side(0.5, 3), height(0.5, 4);
  std::uniform_int_distribution<int> corners(3, 12), pieces(1, 5), coin(0, 1);
  const int cases = testsupport::JudgeCases(80);
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    cornertest::CornerStrip s;
    s.lower = cornertest::CornerOpenPolyline(rng, corners(rng));
    s.upperDy = side(rng) * (coin(rng) == 1 ? 1 : -1);
    s.height = height(rng);
    auto corner = StripCorner(s, pieces(rng), c % 2 == 0, rng);
    TraceOwner lower, upper;
    ASSERT_EQ(corner->GetEdgeCurves(nullptr, &lower.trace, &upper.trace, true), ERR_OK);
    const Vec3_t ls = TraceVertexPos(TraceFirstVertex(lower.trace));
    const Vec3_t us = TraceVertexPos(TraceFirstVertex(upper.trace));
    const Vec3_t ue = TraceVertexPos(TraceLastVertex(upper.trace));
    EXPECT_LT(std::hypot(us.x - ls.x, us.y - ls.y), std::hypot(ue.x - ls.x, ue.y - ls.y));
    EXPECT_EQ(TracePointSide(&us, lower.trace), 1);
    // The strip between the two curves as the test builds it: the lower
    // polyline, then the moved one backwards.
    TraceOwner strip(cornertest::CornerRun(s.lower, 0, s.lower.size() - 1, 1, 0, 0, 0, false));
    TraceOwner back(cornertest::CornerRun(s.lower, 0, s.lower.size() - 1, 1, s.upperDx, s.upperDy, 0, true));
    ClipperLib::Path own = ClipperPathOf(kCornerChord, strip.trace);
    {
      // An open trace's path keeps all but its last point: add it back.
      const TraceVertex_t* last = TraceLastVertex(strip.trace);
      own.push_back(ClipperPoint(last->x, last->y));
    }
    ClipperLib::Path backPath = ClipperPathOf(kCornerChord, back.trace);
    const TraceVertex_t* backLast = TraceLastVertex(back.trace);
    backPath.push_back(ClipperPoint(backLast->x, backLast->y));
    own.insert(own.end(), backPath.begin(), backPath.end());
    TraceOwner plan;
    ASSERT_EQ(corner->GetPlanOutline(nullptr, &plan.trace), ERR_OK);
    EXPECT_NE(TraceIsClosed(plan.trace), 0);
    const double perimeter = ClipperPathPerimeter(own);
    EXPECT_NEAR(PathArea(ClipperPathOf(kCornerChord, plan.trace)), PathArea(own), 2 * kCornerChord * perimeter);
  }
}

// Clipper's round-join offset of the closed path on its right by d: +d for a
// counter-clockwise path, -d for a clockwise one.
ClipperLib::Paths RightOffset(const ClipperLib::Path& path, double d) {
  ClipperLib::ClipperOffset offset;
  offset.ArcTolerance = kCornerChord * kClipperScale;
  offset.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  offset.Execute(out, (ClipperLib::Orientation(path) ? d : -d) * kClipperScale);
  return out;
}

TEST(CornerJudges, OffsetEdgeCurvesMatchClippersRoundOffsetOnTheRight) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> scale(0.7, 1.3), distance(0.5, 3);
  std::uniform_int_distribution<int> pieces(1, 4);
  const int cases = testsupport::JudgeCases(60);
  int compared = 0, refused = 0;
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    cornertest::CornerStrip s;
    TraceOwner star(RandomStarTrace(rng, RandomStarShape{}));
    s.lower = cornertest::CornerVertices(star.trace);
    s.upperScale = scale(rng);
    s.height = 2;
    auto corner = StripCorner(s, pieces(rng), true, rng);
    const bool upperToo = c % 2 == 1;
    corner->parts[0]->upperSideFlag = upperToo;
    const double d = distance(rng);
    TraceOwner edgeLower, edgeUpper;
    ASSERT_EQ(corner->GetEdgeCurves(nullptr, &edgeLower.trace, &edgeUpper.trace, false), ERR_OK);
    const ClipperLib::Paths lowerJudge = RightOffset(ClipperPathOf(kCornerChord, edgeLower.trace), d);
    const ClipperLib::Paths upperJudge = RightOffset(ClipperPathOf(kCornerChord, edgeUpper.trace), d);
    TraceOwner lower, upper;
    const ErrorKind rc = corner->GetOffsetEdgeCurves(nullptr, &lower.trace, &upper.trace, d, kCornerChord);
    if (lowerJudge.size() != 1 || (upperToo && upperJudge.size() != 1)) {
      // Clipper's offset falls apart (or vanishes): the corner refuses it.
      EXPECT_EQ(rc, ERR_FAILED);
      EXPECT_EQ(lower.trace, nullptr);
      ++refused;
      continue;
    }
    ASSERT_EQ(rc, ERR_OK);
    ++compared;
    const ClipperLib::Path got = ClipperPathOf(kCornerChord, lower.trace);
    const double perimeter = ClipperPathPerimeter(lowerJudge[0]);
    EXPECT_NEAR(PathArea(got), PathArea(lowerJudge[0]), 2 * kCornerChord * perimeter);
    const ClipperLib::Path gotUpper = ClipperPathOf(kCornerChord, upper.trace);
    const ClipperLib::Path wantUpper = upperToo ? upperJudge[0] : ClipperPathOf(kCornerChord, edgeUpper.trace);
    EXPECT_NEAR(PathArea(gotUpper), PathArea(wantUpper), 2 * kCornerChord * ClipperPathPerimeter(wantUpper));
  }
  EXPECT_EQ(compared + refused, cases);
  EXPECT_GT(compared, cases / 2);
}

TEST(CornerJudges, APinchedLoopWhoseOffsetFallsApartIsRefused) {
  // Two 4 x 4 squares joined by a neck 1 wide; the upper loop is the longer,
  // so both run clockwise and their right is inside: at 0.8 the neck closes.
  cornertest::CornerStrip s;
  const double pts[][2] = {{0, 0}, {4, 0}, {4, 1.5}, {6, 1.5}, {6, 0}, {10, 0}, {10, 4},
                           {6, 4}, {6, 2.5}, {4, 2.5}, {4, 4}, {0, 4}, {0, 0}};
  for (const auto& p : pts) {
    TraceVertex_t v{};
    v.x = p[0];
    v.y = p[1];
    s.lower.push_back(v);
  }
  s.upperScale = 1.2;
  s.height = 2;
  std::mt19937 rng(5);
  auto corner = StripCorner(s, 3, true, rng);
  TraceOwner edgeLower, edgeUpper;
  ASSERT_EQ(corner->GetEdgeCurves(nullptr, &edgeLower.trace, &edgeUpper.trace, false), ERR_OK);
  const ClipperLib::Path loop = ClipperPathOf(kCornerChord, edgeLower.trace);
  EXPECT_FALSE(ClipperLib::Orientation(loop));
  EXPECT_EQ(RightOffset(loop, 0.8).size(), 2u);
  Trace_t* lower = nullptr;
  Trace_t* upper = nullptr;
  EXPECT_EQ(corner->GetOffsetEdgeCurves(nullptr, &lower, &upper, 0.8, kCornerChord), ERR_FAILED);
  EXPECT_EQ(lower, nullptr);
  EXPECT_EQ(upper, nullptr);
  // At 0.3 the neck stays open: one loop of Clipper's area.
  ASSERT_EQ(RightOffset(loop, 0.3).size(), 1u);
  ASSERT_EQ(corner->GetOffsetEdgeCurves(nullptr, &lower, &upper, 0.3, kCornerChord), ERR_OK);
  EXPECT_NEAR(PathArea(ClipperPathOf(kCornerChord, lower)), PathArea(RightOffset(loop, 0.3)[0]), 2 * kCornerChord * 40);
  RingDestroy(&lower);
  RingDestroy(&upper);
}

}  // namespace

// The turning offset engine case by case: the direction rule, the loops of
// one raw offset and their keep rules (area floor, contact with the source),
// the retry schedule and the Voronoi fallback of closed profiles, the open
// offsets without caps or return half, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/tol.h"
#include "tests/support/tol_slot_guard.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "turning/TurnOffset.h"

namespace turn_offset_test {
namespace {

// Serves both as the tolerance handed to the offset calls and, in the convex L-shape test, as the
// allowed error of each result point's distance to the profile.
constexpr double kTol = 1e-3;

// Counts the direct attempts (and notes the vertex counts of their sources);
// with `empty` every attempt comes out empty.
struct LoopsCounter {
  int calls = 0;
  bool empty = false;
  std::vector<int> sourceVertices;
  // The hook sees the result list before the engine does anything further with it. Freeing the
  // list here is what turns a successful attempt into an empty one, so the retry path can be
  // forced with an ordinary profile.
  static void Hook(void* context, const Trace_t* source, TraceListNode_t** out) {
    auto* self = static_cast<LoopsCounter*>(context);
    ++self->calls;
    self->sourceVertices.push_back(RingCount(source));
    if (self->empty) TraceFreeList(out);
  }
  // The hook keeps the address of this object, so the destructor has to clear it before the object
  // goes away. Copying is deleted because a copy's destructor would clear the hook while the
  // original is still counting.
  LoopsCounter() { TurnOffsetSetLoopsHook(&Hook, this); }
  ~LoopsCounter() { TurnOffsetSetLoopsHook(nullptr, nullptr); }
  LoopsCounter(const LoopsCounter&) = delete;
  LoopsCounter& operator=(const LoopsCounter&) = delete;
};

// Counts the kernel's engine runs of TraceOffsetAttempt by engine.
struct EngineCounter {
  int direct = 0, voronoi = 0;
  static void Hook(void* context, int32_t engine, TraceListNode_t**) {
    // Any engine value other than the Voronoi one counts as direct, so the two counts together
    // cover every run reported.
    auto* self = static_cast<EngineCounter*>(context);
    (engine == TRACE_OFFSET_ENGINE_VORONOI ? self->voronoi : self->direct)++;
  }
  EngineCounter() { TraceOffsetSetAttemptHook(&Hook, this); }
  ~EngineCounter() { TraceOffsetSetAttemptHook(nullptr, nullptr); }
  EngineCounter(const EngineCounter&) = delete;
  EngineCounter& operator=(const EngineCounter&) = delete;
};

// The distance from p to the segment ab in XY.
double PointSegment(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  // Projects p onto the line through a and b and clamps the parameter to the segment. With a =
  // (0,0), b = (10,0) and p = (12,3), t is 1.2, clamped to 1, and the distance is hypot(2,3),
  // about 3.61. A segment of zero length keeps t at 0, so the distance to a comes back instead of
  // a division by zero.
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

double PointPolyline(const Vec3_t& p, const PointRun& run) {
  // A run of fewer than two points has no segment and returns this huge value, which makes a
  // closeness check against it fail.
  double best = 1e300;
  for (size_t i = 0; i + 1 < run.size(); ++i) best = std::min(best, PointSegment(p, run[i], run[i + 1]));
  return best;
}

int ListCount(const TraceListNode_t* list) { return static_cast<int>(ListPoints(list).size()); }

double ListArea(const TraceListNode_t* list) {
  double sum = 0.0;
  // The list is circular and the loop below tests its end only after a step, so an empty list must
  // leave here, with area 0.
  if (list == nullptr) return sum;
  const TraceListNode_t* n = list;
  do {
    double a = 0.0;
    EXPECT_EQ(TraceArea(n->trace, &a), ERR_OK);
    sum += a;
    n = TraceListNext(n);
  } while (n != list);
  return sum;
}

// ---- Direction --------------------------------------------------------------------

TEST(TurnOffsetDirection, TopSegmentRule) {
  // Each row pins which segment decides and what its heading gives: towards +x gives 1, towards -x
  // gives 0. In the row that goes down to the axis, the segment from (4,8) to (4,0) starts highest
  // but is passed over, and the run from (4,2) to (0,2) gives 0.
  struct Case {
    const char* name;
    PointRun profile;
    int32_t flag;
  } cases[] = {
      {"horizontal top towards +x", {{0, 5, 0}, {10, 5, 0}, {10, 0, 0}}, 1},
      {"horizontal top towards -x", {{10, 0, 0}, {10, 5, 0}, {0, 5, 0}}, 0},
      {"only top segment runs straight down", {{0, 5, 0}, {0, 0, 0}}, 0},
      {"top segment runs straight up", {{3, 1, 0}, {3, 6, 0}}, 1},
      // Equal heights: the first segment picked wins.
      {"tie, first towards -x", {{10, 5, 0}, {5, 5, 0}, {0, 5, 0}}, 0},
      {"down to the axis skipped, then towards -x", {{4, 8, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}}, 0},
      {"closed clockwise", {{0, 0, 0}, {0, 5, 0}, {5, 5, 0}, {5, 0, 0}, {0, 0, 0}}, 1},
      {"closed counter-clockwise", {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 5, 0}, {0, 0, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceOwner p(PolylineTrace(c.profile));
    // Neither valid answer is 7, so a call that returned without writing the flag would fail the
    // comparison.
    int32_t flag = 7;
    ASSERT_EQ(TurnOffsetDirection(p.trace, &flag), ERR_OK);
    EXPECT_EQ(flag, c.flag);
  }
  int32_t flag = 7;
  // A null profile is an error for this function, yet the flag is still written: it goes from 7 to
  // 0.
  EXPECT_EQ(TurnOffsetDirection(nullptr, &flag), ERR_EMPTY);
  EXPECT_EQ(flag, 0);
  TraceOwner p(PolylineTrace({{0, 5, 0}, {10, 5, 0}}));
  TolSlotGuard chord(TOL_SLOT_CHORD, 1e-7);
  EXPECT_EQ(TurnOffsetDirection(p.trace, &flag), ERR_TOL_TOO_SMALL);
}

// An arc takes part through its chords at the chord tolerance: the highest
// chord start decides, and an arc after the first segment starts its chords
// where the segment before it ends.
TEST(TurnOffsetDirection, ArcsByTheirChords) {
  // The arc mark sits on the middle one of three vertices, a point the arc passes through between
  // its neighbours. (0,0), (5,5) marked and (10,0) describe the half circle of radius 5 about
  // (5,0).
  struct Point {
    double x, y;
    bool arc;
  };
  struct Case {
    const char* name;
    std::vector<Point> profile;
    int32_t flag;
  } cases[] = {
      {"two lines meeting at a peak, towards +x", {{0, 0, false}, {5, 5, false}, {10, 0, false}}, 1},
      {"arc over its chord towards +x, arc point marked", {{0, 0, false}, {5, 5, true}, {10, 0, false}}, 1},
      {"arc over its chord towards -x", {{10, 0, false}, {5, 5, true}, {0, 0, false}}, 0},
      {"arc from the top of a line, towards -x", {{10, -1, false}, {5, 5, false}, {2, 4, true}, {0, 0, false}}, 0},
      {"arc from the top of a line, towards +x", {{0, -1, false}, {5, 5, false}, {8, 4, true}, {10, 0, false}}, 1},
      {"line above an arc, towards -x", {{0, 0, false}, {3, 2, true}, {6, 0, false}, {6, 9, false}, {1, 9, false}}, 0},
  };
  // In the last row the arc peaks at y = 2 while the line from (6,9) to (1,9) lies higher, so the
  // line decides and its run towards -x gives 0. In the two rows before it, the arc begins at the
  // top of the line, (5,5), and its first chord starts at that height.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace_t* t = nullptr;
    ASSERT_EQ(TraceCreate(&t), ERR_OK);
    TraceOwner p(t);
    for (const Point& q : c.profile) {
      TraceVertex_t v{};
      v.x = q.x;
      v.y = q.y;
      v.flags = q.arc ? TRACE_VF_ARC : 0;
      ASSERT_EQ(TraceAddVertex(t, &v), ERR_OK);
    }
    int32_t flag = 7;
    ASSERT_EQ(TurnOffsetDirection(t, &flag), ERR_OK);
    EXPECT_EQ(flag, c.flag);
  }
}

// ---- One raw offset into loops ----------------------------------------------------------

TEST(TurnOffsetLoops, KeepRules) {
  // A clockwise square: side 0 offsets to its left, outwards.
  const PointRun cw{{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}};
  TraceOwner square(PolylineTrace(cw));
  {
    OwnedTraceList out;
    ASSERT_EQ(TurnOffsetLoops(0, 0, 1.0, kTol, square.trace, &out.l), ERR_OK);
    ASSERT_EQ(ListCount(out.l), 1);
    // The 10 x 10 square gives 100, the four side strips of width 1 give 40, and the four rounded
    // corners together make one circle of radius 1, which is pi. The margin of 0.05 leaves room
    // for corners made of short chords.
    EXPECT_NEAR(ListArea(out.l), 100 + 40 + M_PI, 0.05);
  }
  {
    // Large, but within 1e-6 of the source everywhere: dropped.
    OwnedTraceList out;
    ASSERT_EQ(TurnOffsetLoops(0, 0, 5e-7, kTol, square.trace, &out.l), ERR_OK);
    EXPECT_EQ(out.l, nullptr);
  }
  {
    // Side 1 with skipOpen set makes no raw offset.
    OwnedTraceList out;
    ASSERT_EQ(TurnOffsetLoops(1, 1, 1.0, kTol, square.trace, &out.l), ERR_OK);
    EXPECT_EQ(out.l, nullptr);
  }
  {
    // A source with a single point and a null source are both accepted: the call reports success
    // and leaves the list empty.
    TraceOwner one(PolylineTrace({{1, 1, 0}}));
    OwnedTraceList out;
    ASSERT_EQ(TurnOffsetLoops(0, 0, 1.0, kTol, one.trace, &out.l), ERR_OK);
    EXPECT_EQ(out.l, nullptr);
    ASSERT_EQ(TurnOffsetLoops(0, 0, 1.0, kTol, nullptr, &out.l), ERR_OK);
    EXPECT_EQ(out.l, nullptr);
  }
}

TEST(TurnOffsetLoops, ALoopWhoseAreaEqualsTheFloorIsDropped) {
  const PointRun cw{{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}};
  TraceOwner square(PolylineTrace(cw));
  double area = 0.0;
  {
    OwnedTraceList out;
    ASSERT_EQ(TurnOffsetLoops(0, 0, 1.0, kTol, square.trace, &out.l), ERR_OK);
    ASSERT_EQ(ListCount(out.l), 1);
    // The area is measured from a real result, not taken from the formula, because the boundary
    // check below needs the exact bits the engine works with.
    area = ListArea(out.l);
  }
  // A zero length whose ten-fold is the loop's area to the bit.
  double slot = area / 10.0;
  // Dividing by 10 and multiplying back can miss the area by a rounding step. The loop moves the
  // slot one representable value at a time towards the match, at most 64 times, and the assertion
  // after it stops the test if no value fits.
  for (int k = 0; k < 64 && 10.0 * slot != area; ++k) slot = std::nextafter(slot, 10.0 * slot < area ? 1e300 : 0.0);
  ASSERT_EQ(10.0 * slot, area);
  {
    // With this slot the floor of ten zero lengths equals the loop's area exactly, about 143. The
    // loop must then be dropped, so only an area strictly above the floor is kept.
    TolSlotGuard guard(TOL_SLOT_LENGTH, slot);
    OwnedTraceList out;
    ASSERT_EQ(TurnOffsetLoops(0, 0, 1.0, kTol, square.trace, &out.l), ERR_OK);
    EXPECT_EQ(out.l, nullptr);
  }
  {
    TolSlotGuard guard(TOL_SLOT_LENGTH, std::nextafter(slot, 0.0));
    OwnedTraceList out;
    ASSERT_EQ(TurnOffsetLoops(0, 0, 1.0, kTol, square.trace, &out.l), ERR_OK);
    EXPECT_EQ(ListCount(out.l), 1);
  }
}

// ---- Closed profiles ----------------------------------------------------------------------

TEST(TurnOffsetClosed, AreaBelowTheFloorMakesNoAttempt) {
  LoopsCounter counter;
  // 1e-3 x 1e-3: area 1e-6 below 10 x slot 1.
  TraceOwner tiny(SquareTrace(0, 0, 1e-3, 1e-3));
  OwnedTraceList out;
  ASSERT_EQ(TurnOffsetClosed(1, 0, 0.1, 0.0, nullptr, kTol, nullptr, tiny.trace, &out.l), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  // The call count is what tells this apart from attempts that ran and found nothing, which would
  // also give success and an empty list but would count four calls.
  EXPECT_EQ(counter.calls, 0);
}

TEST(TurnOffsetClosed, FirstAttemptServesWithoutTheKernelEngines) {
  LoopsCounter loops;
  EngineCounter engines;
  TraceOwner square(SquareTrace(0, 0, 10, 10));  // counter-clockwise
  // keepDirection 1: left of the direction of travel, inwards.
  OwnedTraceList in, out;
  ASSERT_EQ(TurnOffsetClosed(1, 0, 1.0, 0.0, nullptr, kTol, nullptr, square.trace, &in.l), ERR_OK);
  ASSERT_EQ(ListCount(in.l), 1);
  // Each side moves in by 1, leaving 8 x 8 = 64. Inward corners stay sharp and need no chords, so
  // the margin can be far tighter than for the outward offset below.
  EXPECT_NEAR(ListArea(in.l), 64.0, 1e-6);
  // keepDirection 0: outwards, running like the profile.
  ASSERT_EQ(TurnOffsetClosed(0, 0, 1.0, 0.0, nullptr, kTol, nullptr, square.trace, &out.l), ERR_OK);
  ASSERT_EQ(ListCount(out.l), 1);
  // 100 for the square, 40 for the side strips and pi for the four quarter circles, as in the
  // outward offset of the clockwise square.
  EXPECT_NEAR(ListArea(out.l), 140 + M_PI, 0.05);
  int32_t orientation = 0;
  ASSERT_EQ(TraceOrientation(out.l->trace, &orientation), ERR_OK);
  EXPECT_EQ(orientation, 1);
  // One attempt for each of the two calls: a first attempt that yields a loop ends the schedule,
  // and the kernel engines are not run.
  EXPECT_EQ(loops.calls, 2);
  EXPECT_EQ(engines.direct + engines.voronoi, 0);
}

TEST(TurnOffsetClosed, EmptyDirectAttemptsReachTheVoronoiOffsetAfterFour) {
  // A sliver outline with fine steps along its long sides: each retry
  // simplifies it further.
  PointRun pts;
  // The outline has 41 points along the bottom, 41 back along the top and a closing point, 83 in
  // all. Every second point is raised by 0.002, which is more than the first three simplification
  // steps, 0.0001, 0.0003 and 0.0009, can remove.
  for (int i = 0; i <= 40; ++i) pts.push_back({0.5 * i, (i % 2) * 0.002, 0});
  for (int i = 40; i >= 0; --i) pts.push_back({0.5 * i, 3.0 + (i % 2) * 0.002, 0});
  pts.push_back(pts.front());
  TraceOwner sliver(PolylineTrace(pts));
  LoopsCounter loops;
  loops.empty = true;
  EngineCounter engines;
  OwnedTraceList out;
  ASSERT_EQ(TurnOffsetClosed(1, 0, 0.5, 0.0, nullptr, 1e-4, nullptr, sliver.trace, &out.l), ERR_OK);
  EXPECT_EQ(loops.calls, 4);
  ASSERT_EQ(loops.sourceVertices.size(), 4u);
  // g, 3g, 9g, 27g: the steps of 0.002 go at 27 g = 0.0027.
  EXPECT_EQ(loops.sourceVertices[0], static_cast<int>(pts.size()));
  // At the fourth step, 0.0027, the raised points fall within the tolerance and little more than
  // the rectangle's corners remains. The bound is loose so that the exact choice of surviving
  // points does not matter.
  EXPECT_LT(loops.sourceVertices[3], 10);
  EXPECT_EQ(engines.voronoi, 1);
  EXPECT_EQ(engines.direct, 0);
  // The Voronoi offset inwards by 0.5 of the 20 x 3 outline.
  ASSERT_EQ(ListCount(out.l), 1);
  // The outline shrinks by 0.5 on every side, from 20 x 3 to 19 x 2, an area of 38. The margin
  // absorbs the small steps along the long sides.
  EXPECT_NEAR(ListArea(out.l), 19.0 * 2.0, 0.2);
}

TEST(TurnOffsetClosed, OpenProfileWithSkipOpenMakesFourEmptyAttempts) {
  LoopsCounter loops;
  TraceOwner line(PolylineTrace({{0, 5, 0}, {10, 5, 0}}));
  OwnedTraceList out;
  ASSERT_EQ(TurnOffsetClosed(1, 1, 1.0, 0.0, nullptr, kTol, nullptr, line.trace, &out.l), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  // skipOpen does not end the schedule early: an open source yields no raw offset, and each of the
  // four attempts still runs and is counted.
  EXPECT_EQ(loops.calls, 4);
}

// ---- Open profiles --------------------------------------------------------------------

TEST(TurnOffsetOpen, SingleLineGivesOneParallelLineWithoutCaps) {
  TraceOwner line(PolylineTrace({{0, 5, 0}, {10, 5, 0}}));
  for (const int32_t keep : {1, 0}) {
    SCOPED_TRACE(keep);
    OwnedTraceList out;
    ASSERT_EQ(TurnOffsetOpen(keep, 0, 1.0, 0.0, nullptr, kTol, nullptr, line.trace, &out.l), ERR_OK);
    const std::vector<PointRun> got = ListPoints(out.l);
    ASSERT_EQ(got.size(), 1u);
    // The profile runs towards +x, so its left is up: keep 1 gives y = 5 + 1 and keep 0 gives y =
    // 5 - 1. The x bounds below make sure that no cap reaches past the ends.
    const double y = keep == 1 ? 6.0 : 4.0;
    for (const Vec3_t& p : got[0]) {
      EXPECT_NEAR(p.y, y, 1e-9);
      EXPECT_GE(p.x, -1e-9);
      EXPECT_LE(p.x, 10 + 1e-9);
    }
    EXPECT_FALSE(TraceIsClosedXY(out.l->trace));
    // It runs like the profile.
    EXPECT_LT(got[0].front().x, got[0].back().x);
  }
}

TEST(TurnOffsetOpen, LShapeToItsConvexSideKeepsTheRoundedCorner) {
  const PointRun l{{0, 5, 0}, {10, 5, 0}, {10, 0, 0}};
  TraceOwner profile(PolylineTrace(l));
  OwnedTraceList out;
  ASSERT_EQ(TurnOffsetOpen(1, 0, 1.0, 0.0, nullptr, kTol, nullptr, profile.trace, &out.l), ERR_OK);
  const std::vector<PointRun> got = ListPoints(out.l);
  ASSERT_EQ(got.size(), 1u);
  int onCorner = 0;
  for (const Vec3_t& p : got[0]) {
    // Points on the straight parts and on the corner must all lie 1 away from the profile. Around
    // the corner that means a circle of radius 1 about (10,5), and a mitred corner at (11,6) would
    // be about 1.41 away and fail.
    EXPECT_NEAR(PointPolyline(p, l), 1.0, kTol);
    EXPECT_TRUE(p.y > 5 - 1e-9 || p.x > 10 - 1e-9) << p.x << " " << p.y;  // the convex side
    // Only points beyond both lines of the L belong to the rounding, so at least one of them shows
    // that the corner survived when the caps and the return half were cut off.
    if (p.x > 10 + 1e-6 && p.y > 5 + 1e-6) ++onCorner;
  }
  EXPECT_GT(onCorner, 0);
  EXPECT_NEAR(got[0].front().x, 0.0, 1e-9);
  EXPECT_NEAR(got[0].front().y, 6.0, 1e-9);
  EXPECT_NEAR(got[0].back().x, 11.0, 1e-9);
  EXPECT_NEAR(got[0].back().y, 0.0, 1e-9);
}

TEST(TurnOffsetOpen, LShapeToItsConcaveSide) {
  const PointRun l{{0, 5, 0}, {10, 5, 0}, {10, 0, 0}};
  TraceOwner profile(PolylineTrace(l));
  OwnedTraceList out;
  ASSERT_EQ(TurnOffsetOpen(0, 0, 1.0, 0.0, nullptr, kTol, nullptr, profile.trace, &out.l), ERR_OK);
  const std::vector<PointRun> got = ListPoints(out.l);
  ASSERT_EQ(got.size(), 1u);
  // On the concave side the two parallel lines, y = 4 and x = 9, cross at (9,4). What extends past
  // the crossing is gone, and no rounding is added, so exactly three points remain.
  ExpectPoints(got[0], {{0, 4, 0}, {9, 4, 0}, {9, 0, 0}}, 1e-9);
}

TEST(TurnOffsetOpen, SkipOpenMakesFourEmptyAttempts) {
  LoopsCounter loops;
  TraceOwner line(PolylineTrace({{0, 5, 0}, {10, 5, 0}}));
  OwnedTraceList out;
  ASSERT_EQ(TurnOffsetOpen(1, 1, 1.0, 0.0, nullptr, kTol, nullptr, line.trace, &out.l), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  EXPECT_EQ(loops.calls, 4);
}

// ---- Bad input --------------------------------------------------------------------------

TEST(TurnOffsetBadInput, ArgumentsRefusedBeforeAnyWork) {
  TraceOwner square(SquareTrace(0, 0, 10, 10));
  TraceOwner line(PolylineTrace({{0, 5, 0}, {10, 5, 0}}));
  const double nan = std::nan(""), inf = HUGE_VAL, dev = 0.01, badDev = nan;
  struct Case {
    const char* name;
    double distance, tolerance;
    const double* deviation;
  } cases[] = {
      {"distance NaN", nan, kTol, nullptr},   {"distance infinite", inf, kTol, nullptr},
      {"tolerance NaN", 1.0, nan, nullptr},   {"tolerance 0", 1.0, 0.0, nullptr},
      {"tolerance -1", 1.0, -1.0, nullptr},   {"tolerance infinite", 1.0, inf, nullptr},
      {"deviation NaN", 1.0, kTol, &badDev},
  };
  LoopsCounter loops;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Trace_t* p : {square.trace, line.trace}) {
      // The output starts as a non-null pointer that is not a list, so the check for null shows
      // that a refused call still resets it. The callee must overwrite the value without reading
      // or freeing it.
      TraceListNode_t* out = reinterpret_cast<TraceListNode_t*>(&loops);
      EXPECT_EQ(TurnOffsetClosed(1, 0, c.distance, 0.0, nullptr, c.tolerance, c.deviation, p, &out), ERR_BAD_ARG);
      EXPECT_EQ(out, nullptr);
      out = reinterpret_cast<TraceListNode_t*>(&loops);
      EXPECT_EQ(TurnOffsetOpen(1, 0, c.distance, 0.0, nullptr, c.tolerance, c.deviation, line.trace, &out),
                ERR_BAD_ARG);
      EXPECT_EQ(out, nullptr);
    }
    // TurnOffsetLoops takes no deviation argument, so the row with the bad deviation does not
    // apply to it.
    if (c.deviation == nullptr) {
      TraceListNode_t* out = nullptr;
      EXPECT_EQ(TurnOffsetLoops(0, 0, c.distance, c.tolerance, square.trace, &out), ERR_BAD_ARG);
    }
  }
  EXPECT_EQ(loops.calls, 0);
  (void)dev;
  TraceListNode_t* out = nullptr;
  // The open offset refuses a closed profile, whereas the closed offset accepts an open one, as
  // the cases with skipOpen show.
  EXPECT_EQ(TurnOffsetOpen(1, 0, 1.0, 0.0, nullptr, kTol, nullptr, square.trace, &out), ERR_BAD_ARG);
  TraceOwner nanProfile(PolylineTrace({{0, 5, 0}, {nan, 5, 0}, {10, 0, 0}}));
  EXPECT_EQ(TurnOffsetClosed(1, 0, 1.0, 0.0, nullptr, kTol, nullptr, nanProfile.trace, &out), ERR_BAD_ARG);
  // Unlike TurnOffsetDirection, which reports a null profile as ERR_EMPTY, the closed offset
  // treats it as nothing to do and succeeds with an empty list.
  EXPECT_EQ(TurnOffsetClosed(1, 0, 1.0, 0.0, nullptr, kTol, nullptr, nullptr, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  {
    // A length slot this small is refused by all three entry points, although the arguments
    // themselves are valid.
    TolSlotGuard slot1(TOL_SLOT_LENGTH, 1e-7);
    EXPECT_EQ(TurnOffsetClosed(1, 0, 1.0, 0.0, nullptr, kTol, nullptr, square.trace, &out), ERR_TOL_TOO_SMALL);
    EXPECT_EQ(TurnOffsetOpen(1, 0, 1.0, 0.0, nullptr, kTol, nullptr, line.trace, &out), ERR_TOL_TOO_SMALL);
    EXPECT_EQ(TurnOffsetLoops(0, 0, 1.0, kTol, square.trace, &out), ERR_TOL_TOO_SMALL);
  }
  {
    TolSlotGuard slot7(TOL_SLOT_CHORD, 1e-7);
    EXPECT_EQ(TurnOffsetOpen(1, 0, 1.0, 0.0, nullptr, kTol, nullptr, line.trace, &out), ERR_TOL_TOO_SMALL);
  }
}

// Odd profiles and distances: a result or an empty one, bounded work, the
// caller's profile unchanged.
TEST(TurnOffsetBadInput, OddProfilesAndDistances) {
  const std::vector<PointRun> profiles{
      {{1, 1, 0}},
      {{0, 5, 0}, {10, 5, 0}},
      {{0, 5, 0}, {5, 5, 0}, {5, 5, 0}, {10, 5, 0}, {10, 0, 0}},     // zero-length segment
      {{0, 0, 0}, {4, 4, 0}, {0, 4, 0}, {4, 0, 0}, {0, 0, 0}},       // self-crossing
      {{0, 0, 0}, {10, 0, 0}, {10, 1e-5, 0}, {0, 1e-5, 0}, {0, 0, 0}},  // sliver below the tolerance
      {{0, 0, 0}, {10, 0, 0}, {0, 0, 0}},                            // closed, zero area
      {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}},
  };
  for (size_t i = 0; i < profiles.size(); ++i) {
    for (const double d : {0.0, 1e-9, 1.0, 1e6, -1.0}) {
      // Seven profiles, five distances and two directions make 70 runs. A zero or negative
      // distance counts as valid here and must succeed like the others; only non-finite distances
      // are refused.
      for (const int32_t keep : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "profile " << i << " distance " << d << " keep " << keep);
        TraceOwner p(PolylineTrace(profiles[i]));
        OwnedTraceList out;
        // A coarse tolerance keeps the corner fills of the far offset short.
        const ErrorKind rc = TurnOffsetClosed(keep, 0, d, 0.0, nullptr, 0.05, nullptr, p.trace, &out.l);
        EXPECT_EQ(rc, ERR_OK);
        // The comparison has zero tolerance: simplification and retries must work on a copy,
        // leaving the caller's points unchanged to the last bit.
        ExpectPoints(TracePoints(p.trace), profiles[i], 0.0);
      }
    }
  }
  // Three collinear points flagged as an arc.
  Trace_t* arc = nullptr;
  ASSERT_EQ(TraceCreate(&arc), ERR_OK);
  TraceOwner arcOwner(arc);
  for (const double x : {0.0, 5.0, 10.0}) {
    TraceVertex_t w{};
    w.x = x;
    w.y = 5.0;
    // No finite circle passes through three points on one line, so the arc has no usable centre or
    // radius. The test asks only for success and does not check the shape of the result.
    if (x == 5.0) w.flags = TRACE_VF_ARC;
    ASSERT_EQ(TraceAddVertex(arc, &w), ERR_OK);
  }
  OwnedTraceList out;
  EXPECT_EQ(TurnOffsetClosed(1, 0, 1.0, 0.0, nullptr, kTol, nullptr, arc, &out.l), ERR_OK);
}

}  // namespace
}  // namespace turn_offset_test

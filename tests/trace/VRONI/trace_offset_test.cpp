// Offsetting through the entry point: engine choice and fallback, closed and
// open traces, small traces, the orientation forms and lists.
#include "trace/VRONI/traceOffset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/progressMonitor.h"
#include "base/tol.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "tests/trace/traceOffset_test_util.h"

namespace {

// The geometric tolerance handed to the offset calls below. Expected areas and distances allow for
// it because round corners come back as chords, whose midpoints lie slightly inside the true arc.
constexpr double kTol = 0.01;

// Records the engine runs and empties those of the muted engine.
struct EngineLog {
  // Engines in the order they were tried. An empty list after a call means that the engine choice
  // was never reached.
  std::vector<int32_t> runs;
  // The value -1 stands for no muted engine, so that by default the hook records without changing
  // a result.
  int32_t muted = -1;
  bool muteAll = false;
  // Static, so that it can be installed as a plain function pointer; the log it writes to travels
  // in the context argument. Freeing the list makes a successful run look empty to the caller,
  // which is what sets off the fallback to the other engine.
  static void Hook(void* context, int32_t engine, TraceListNode_t** out) {
    auto* self = static_cast<EngineLog*>(context);
    // Recorded before the muting, so a muted run still counts. The fallback test relies on this
    // when it expects two entries.
    self->runs.push_back(engine);
    if (self->muteAll || engine == self->muted) TraceFreeList(out);
  }
};

// Installs the engine log for the length of a test.
struct HookedTest : ::testing::Test {
  EngineLog log;
  // The hook keeps a pointer to the log inside this fixture, so it must not outlive the test.
  void SetUp() override { TraceOffsetSetAttemptHook(&EngineLog::Hook, &log); }
  // Removes the hook before the fixture and its log are destroyed. Otherwise the next offset call
  // in another test would write through a dangling pointer.
  void TearDown() override { TraceOffsetSetAttemptHook(nullptr, nullptr); }
};

// A regular polygon of n corners about the origin, counter-clockwise.
Trace_t* RegularPolygon(int n, double radius) {
  // Holds n different corners without repeating the first. The radius runs to the corners, so the
  // sides lie nearer: for 17 corners and radius 10 at 10 * cos(pi / 17), about 9.83.
  std::vector<Vec3_t> pts;
  for (int i = 0; i < n; ++i) {
    const double a = kTwoPi * i / n;
    pts.push_back({radius * std::cos(a), radius * std::sin(a), 0});
  }
  return MakeClosedPolygon(pts);
}

// The largest XY distance of a vertex of the trace from the source.
double FarthestVertex(const Trace_t* t, const Trace_t* source) {
  // Looks at the vertices alone, not at points between them, so a chord that sags towards the
  // source is not noticed here. It gives an upper bound on the distance and says nothing about
  // vertices that lie too close.
  double worst = 0;
  for (const TraceVertex_t& v : Vertices(t)) {
    const Vec3_t p{v.x, v.y, v.z};
    double d = 0;
    TraceNearestPointXY(&p, source, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    worst = std::max(worst, d);
  }
  return worst;
}

using TraceOffsetTraceTest = HookedTest;

TEST_F(TraceOffsetTraceTest, SquareInwardsAndOutwards) {
  TraceHandle square(MakeRect(0, 0, 10, 10));
  TraceListHandle in;
  // Side 1 moves a counter-clockwise trace inwards. Each side of the square moves by 1, leaving 8
  // by 8, hence the area 64 with straight sides and no chord error.
  ASSERT_EQ(TraceOffsetTrace(1, 1.0, kTol, nullptr, square.get(), in.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(in.l), 1);
  EXPECT_NEAR(AreaOf(in.l->trace), 64.0, 1e-9);
  EXPECT_EQ(OrientationOf(in.l->trace), 1);
  Box_t box = BoxOfVertices(in.l->trace);
  EXPECT_NEAR(box.min[0], 1, 1e-9);
  EXPECT_NEAR(box.max[1], 9, 1e-9);

  TraceListHandle outside;
  ASSERT_EQ(TraceOffsetTrace(0, 1.0, kTol, nullptr, square.get(), outside.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(outside.l), 1);
  EXPECT_EQ(OrientationOf(outside.l->trace), 1);
  // Outwards the area is 100 for the square, plus 4 strips of 10 by 1, plus four quarter circles
  // of radius 1 that add up to pi. The chords of those corners cause the small allowance.
  EXPECT_NEAR(AreaOf(outside.l->trace), 140.0 + kPi, 4 * kTol * 2 * kPi);
  box = BoxOfVertices(outside.l->trace);
  EXPECT_NEAR(box.min[0], -1, 1e-9);
  EXPECT_NEAR(box.max[0], 11, 1e-9);
  EXPECT_NEAR(box.min[1], -1, 1e-9);
  EXPECT_NEAR(box.max[1], 11, 1e-9);
  // The source is left as it was.
  EXPECT_EQ(OrientationOf(square.get()), 1);
  // Four corners and the closing point that repeats the first.
  EXPECT_EQ(RingCount(square.get()), 5);
}

struct EngineCase {
  const char* name;
  int corners;
  int32_t first;
  int32_t second;
};

TEST_F(TraceOffsetTraceTest, EngineChoiceAndFallback) {
  // The corner counts 16 and 17 stand on either side of the switch: up to 16 the direct engine
  // goes first, from 17 the Voronoi engine does. Moving that limit means changing these rows.
  const EngineCase cases[] = {{"square", 4, TRACE_OFFSET_ENGINE_DIRECT, TRACE_OFFSET_ENGINE_VORONOI},
                              {"16-gon", 16, TRACE_OFFSET_ENGINE_DIRECT, TRACE_OFFSET_ENGINE_VORONOI},
                              {"17-gon", 17, TRACE_OFFSET_ENGINE_VORONOI, TRACE_OFFSET_ENGINE_DIRECT}};
  for (const EngineCase& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(RegularPolygon(c.corners, 10));
    const double expectArea = AreaOf(t.get());
    // The first pass mutes nothing and shows the preferred engine. The second mutes that engine,
    // so the other one has to deliver the result.
    for (int mute : {-1, static_cast<int>(c.first)}) {
      SCOPED_TRACE(mute);
      // The fixture, and so the log, is shared by all passes of the loop; without clearing it,
      // runs[0] would still be the engine of an earlier pass.
      log.runs.clear();
      log.muted = mute;
      TraceListHandle out;
      ASSERT_EQ(TraceOffsetTrace(1, 1.0, kTol, nullptr, t.get(), out.addr()), ERR_OK);
      ASSERT_FALSE(log.runs.empty());
      EXPECT_EQ(log.runs[0], c.first);
      if (mute == -1) {
        EXPECT_EQ(log.runs.size(), 1u);
      } else {
        ASSERT_EQ(log.runs.size(), 2u);
        EXPECT_EQ(log.runs[1], c.second);
      }
      // Either engine gives the polygon moved in by 1.
      ASSERT_EQ(BsListCount(out.l), 1);
      EXPECT_EQ(OrientationOf(out.l->trace), 1);
      EXPECT_LT(AreaOf(out.l->trace), expectArea);
      double fromSource = 0;
      // One vertex is enough here: together with the smaller area it shows that the trace moved
      // inwards by the distance asked for.
      const Vec3_t v = TraceVertexPos(TraceFirstVertex(out.l->trace));
      TraceNearestPointXY(&v, t.get(), nullptr, &fromSource, nullptr, nullptr, nullptr, nullptr, nullptr);
      EXPECT_NEAR(fromSource, 1.0, kTol);
    }
  }
}

TEST_F(TraceOffsetTraceTest, BothEnginesEmptyGiveNothing) {
  TraceHandle t(MakeRect(0, 0, 10, 10));
  log.muteAll = true;
  TraceListHandle out;
  EXPECT_EQ(TraceOffsetTrace(1, 1.0, kTol, nullptr, t.get(), out.addr()), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  // An empty result makes the entry point try the second engine, and two empty results are a valid
  // answer with ERR_OK, not a failure.
  EXPECT_EQ(log.runs.size(), 2u);
}

TEST_F(TraceOffsetTraceTest, TooWideIsEmpty) {
  struct Case {
    const char* name;
    // A bare pointer that the loop below wraps in a handle. Each row must be visited exactly once,
    // or its trace leaks or is freed twice.
    Trace_t* trace;
    double distance;
  };
  // Every distance exceeds the largest inner radius of its shape: 5 for the square, about 9.83 for
  // the 17-gon, 5 for the circle and 1 for the rectangle of height 2.
  const Case cases[] = {{"square", MakeRect(0, 0, 10, 10), 5.5},
                        {"17-gon", RegularPolygon(17, 10), 10.5},
                        {"circle", MakeCircle(0, 0, 5), 6.0},
                        {"thin rectangle", MakeRect(0, 0, 10, 2), 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(c.trace);
    TraceListHandle out;
    EXPECT_EQ(TraceOffsetTrace(1, c.distance, kTol, nullptr, t.get(), out.addr()), ERR_OK);
    EXPECT_EQ(out.l, nullptr);
  }
}

struct CancelAlways : CProgressMonitor {
  int calls = 0;
  // Asks for cancellation at the first poll and counts the polls, so the test can tell when the
  // offset stopped.
  int IsCancelled() override {
    ++calls;
    return 1;
  }
};

TEST_F(TraceOffsetTraceTest, CancelBeforeTheFirstAttempt) {
  TraceHandle t(MakeRect(0, 0, 10, 10));
  CancelAlways monitor;
  TraceListHandle out;
  EXPECT_EQ(TraceOffsetTrace(1, 1.0, kTol, nullptr, t.get(), out.addr(), &monitor), ERR_CANCELLED);
  EXPECT_EQ(out.l, nullptr);
  // Exactly one poll and an empty engine log place the check ahead of the first engine run.
  EXPECT_EQ(monitor.calls, 1);
  EXPECT_TRUE(log.runs.empty());
}

TEST_F(TraceOffsetTraceTest, NullTraceAndNullOutput) {
  TraceListHandle out;
  // No trace means nothing to offset and succeeds with an empty list, whereas a missing output
  // pointer is an error of the caller.
  EXPECT_EQ(TraceOffsetTrace(1, 1.0, kTol, nullptr, nullptr, out.addr()), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  TraceHandle t(MakeRect(0, 0, 10, 10));
  EXPECT_EQ(TraceOffsetTrace(1, 1.0, kTol, nullptr, t.get(), nullptr), ERR_BAD_ARG);
}

TEST_F(TraceOffsetTraceTest, SmallTraceTakesTheDirectPathOnly) {
  // Far below the zero area: offset outwards, it becomes a small loop of
  // radius about 1, made by the direct engine without the engine choice.
  TraceHandle t(MakeRect(0, 0, 0.001, 0.001));
  TraceListHandle out;
  ASSERT_EQ(TraceOffsetTrace(0, 1.0, kTol, nullptr, t.get(), out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  EXPECT_TRUE(log.runs.empty());
  // The exact outline would have the area pi + 4 * 0.001 + 0.000001, so the source adds almost
  // nothing; the allowance of 0.1 is mainly for the chords.
  EXPECT_NEAR(AreaOf(out.l->trace), kPi, 0.1);
  EXPECT_EQ(OrientationOf(out.l->trace), 1);
  EXPECT_LT(FarthestVertex(out.l->trace, t.get()), 1.0 + kTol);
}

TEST_F(TraceOffsetTraceTest, MaximumDeviation) {
  // A larger maximum deviation is cut to the tolerance.
  TraceHandle square(MakeRect(0, 0, 10, 10));
  const double large = 5.0;
  TraceListHandle out;
  // If the deviation of 5 were used as given, it could flatten a square of side 10. The exact area
  // of 64 shows that it was not.
  ASSERT_EQ(TraceOffsetTrace(1, 1.0, kTol, &large, square.get(), out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  EXPECT_NEAR(AreaOf(out.l->trace), 64.0, 1e-9);
  // A sliver that simplification flattens below the result floor: nothing.
  TraceHandle sliver(MakeTrace({{0, 0, 0}, {10, 0, 0}, {5, 0.002, 0}, {0, 0, 0}}));
  TraceListHandle none;
  // The sliver is 0.002 high, below the tolerance of 0.01 to which the deviation is cut. Even
  // outwards, where a result would otherwise grow, the list stays empty.
  EXPECT_EQ(TraceOffsetTrace(0, 1.0, kTol, &large, sliver.get(), none.addr()), ERR_OK);
  EXPECT_EQ(none.l, nullptr);
}

// Outside input that is no geometry: no crash and no loop from nothing.
TEST_F(TraceOffsetTraceTest, DegenerateInputFailsCleanly) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
    double distance;
    ErrorKind expect;
  };
  const std::vector<Case> cases = {
      {"not a number in a vertex", {{0, 0, 0}, {10, 0, 0}, {nan, 10, 0}, {0, 10, 0}, {0, 0, 0}}, 1.0, ERR_BAD_ARG},
      {"infinite vertex", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, INFINITY}, {0, 0, 0}}, 1.0, ERR_BAD_ARG},
      {"not a number as distance", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, nan, ERR_BAD_ARG},
      {"zero distance", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, 0.0, ERR_BAD_ARG},
      {"all points equal", {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}}, 1.0, ERR_OK},
      {"one point", {{1, 1, 0}}, 1.0, ERR_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vs));
    // Both sides run, since outwards a degenerate trace might otherwise grow into a loop: a single
    // point must not turn into a circle.
    for (int side : {0, 1}) {
      TraceListHandle out;
      EXPECT_EQ(TraceOffsetTrace(side, c.distance, kTol, nullptr, t.get(), out.addr()), c.expect);
      EXPECT_EQ(out.l, nullptr);
    }
  }
}

// A closed trace of no area, a segment there and back, is offset as the
// small trace it is: the outline around the segment.
TEST_F(TraceOffsetTraceTest, ThereAndBackIsOutlined) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {10, 0, 0}, {0, 0, 0}}));
  // A trace without an inside gives the same outline for both sides.
  for (int side : {0, 1}) {
    SCOPED_TRACE(side);
    TraceListHandle out;
    ASSERT_EQ(TraceOffsetTrace(side, 1.0, kTol, nullptr, t.get(), out.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    // Two strips of 10 by 1 and two half circles of radius 1 give 20 + pi.
    EXPECT_NEAR(AreaOf(out.l->trace), 20.0 + kPi, 2 * kTol * 2 * kPi);
    EXPECT_TRUE(log.runs.empty());
  }
}

TEST(TraceOffsetOpen, StraightTraceGivesOneStraightPiece) {
  TraceHandle line(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  for (int side : {1, 0}) {
    SCOPED_TRACE(side);
    // Side 1 lies to the left of the direction of travel. The line runs towards positive x, so its
    // left is y = 1 and its right y = -1.
    const double y = side == 1 ? 1.0 : -1.0;
    TraceListHandle out;
    ASSERT_EQ(TraceOffsetOpen(side, 1.0, kTol, nullptr, line.get(), out.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    const std::vector<TraceVertex_t> vs = Vertices(out.l->trace);
    ASSERT_GE(vs.size(), 2u);
    // Without caps the piece ends level with the ends of the line, at x = 0 and x = 10.
    EXPECT_NEAR(vs.front().x, 0, 1e-9);
    EXPECT_NEAR(vs.back().x, 10, 1e-9);
    for (const TraceVertex_t& v : vs) EXPECT_NEAR(v.y, y, 1e-9);
    // The entry point takes the same path for an open trace.
    TraceListHandle viaEntry;
    ASSERT_EQ(TraceOffsetTrace(side, 1.0, kTol, nullptr, line.get(), viaEntry.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(viaEntry.l), 1);
    EXPECT_NEAR(TraceFirstVertex(viaEntry.l->trace)->y, y, 1e-9);
  }
  TraceHandle square(MakeRect(0, 0, 10, 10));
  TraceListHandle out;
  // A closed trace has no ends, so both open forms refuse it instead of treating it as a loop.
  EXPECT_EQ(TraceOffsetOpen(1, 1.0, kTol, nullptr, square.get(), out.addr()), ERR_BAD_ARG);
  EXPECT_EQ(TraceOffsetOpenOneSide(1, 1.0, kTol, nullptr, square.get(), out.addr()), ERR_BAD_ARG);
}

TEST(TraceOffsetOpen, OneSideAddsTheEndCaps) {
  TraceHandle line(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  TraceListHandle out;
  ASSERT_EQ(TraceOffsetOpenOneSide(1, 1.0, kTol, nullptr, line.get(), out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  Trace_t* t = out.l->trace;
  EXPECT_FALSE(TraceIsClosedXY(t));
  const Box_t box = BoxOfVertices(t);
  // The caps reach 1 beyond each end of the line. In x the top of a cap may fall between two chord
  // vertices, hence the wider tolerance; in y the extremes are the ends of the half circles and
  // are exact.
  EXPECT_NEAR(box.min[0], -1, kTol);
  EXPECT_NEAR(box.max[0], 11, kTol);
  EXPECT_NEAR(box.max[1], 1, 1e-9);
  EXPECT_NEAR(box.min[1], -1, 1e-9);
  // Every point lies at the distance from the line.
  EXPECT_LT(FarthestVertex(t, line.get()), 1.0 + 1e-9);
  for (const TraceVertex_t& v : Vertices(t)) {
    const Vec3_t p{v.x, v.y, 0};
    double d = 0;
    TraceNearestPointXY(&p, line.get(), nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(d, 1.0, kTol);
  }
  double length = 0;
  ASSERT_EQ(TraceLength(t, &length), ERR_OK);
  // The straight piece and two half circles, cut by chords.
  EXPECT_NEAR(length, 10 + 2 * kPi, 0.05);
}

TEST(TraceOffsetOpen, PiecesLieAtTheDistance) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
  };
  const std::vector<Case> cases = {
      {"line", {{0, 0, 0}, {10, 0, 0}}},
      {"L", {{0, 0, 0}, {10, 0, 0}, {10, 6, 0}}},
      {"zigzag", {{0, 0, 0}, {4, 3, 0}, {8, 0, 0}, {12, 3, 0}}},
      {"arc", {{0, 0, 0}, {5, 5, 0, TRACE_VF_ARC}, {10, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vs));
    for (int side : {1, 0}) {
      SCOPED_TRACE(side);
      for (bool caps : {false, true}) {
        SCOPED_TRACE(caps);
        TraceListHandle out;
        ASSERT_EQ(caps ? TraceOffsetOpenOneSide(side, 1.0, kTol, nullptr, t.get(), out.addr())
                       : TraceOffsetOpen(side, 1.0, kTol, nullptr, t.get(), out.addr()),
                  ERR_OK);
        // Without caps the number of pieces is left free, since corners may split the offset.
        ASSERT_GE(BsListCount(out.l), 1);
        for (Trace_t* piece : ListTraces(out.l)) {
          EXPECT_FALSE(TraceIsClosedXY(piece));
          for (const TraceVertex_t& v : Vertices(piece)) {
            const Vec3_t p{v.x, v.y, 0};
            double d = 0;
            TraceNearestPointXY(&p, t.get(), nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
            EXPECT_NEAR(d, 1.0, kTol);
          }
        }
        // With the caps one piece goes around both ends: two half circles.
        double pieceLength = 0;
        if (caps) {
          ASSERT_EQ(BsListCount(out.l), 1);
          ASSERT_EQ(TraceLength(out.l->trace, &pieceLength), ERR_OK);
          // Two half circles of radius 1 measure 2 * pi; the factor 0.9 leaves room for chords,
          // giving a lower limit of about 5.65.
          EXPECT_GT(pieceLength, 2 * kPi * 0.9);
        }
      }
    }
  }
}

TEST(TraceOffsetOpen, ClosedLoopAroundTheTrace) {
  TraceHandle line(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  TraceListHandle out;
  // Takes no side, because the loop runs along both sides of the line and around its ends.
  ASSERT_EQ(TraceOffsetOpenClosedLoop(1.0, kTol, nullptr, line.get(), out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  EXPECT_TRUE(TraceIsClosedXY(out.l->trace));
  EXPECT_NEAR(AreaOf(out.l->trace), 20.0 + kPi, 2 * kTol * 2 * kPi);
}

TEST(TraceOffsetOrientationForms, AsCcwAndAsCwFirstKeepTheSourceDirection) {
  for (bool ccw : {true, false}) {
    SCOPED_TRACE(ccw);
    TraceHandle square(MakeRect(0, 0, 10, 10, ccw));
    const int orientation = ccw ? 1 : -1;
    TraceListHandle inner;
    // Gives the inner offset for either direction of the source, and the result runs the way the
    // source does. A clockwise square therefore yields a clockwise 8 by 8 square.
    ASSERT_EQ(TraceOffsetAsCcw(1.0, kTol, nullptr, square.get(), inner.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(inner.l), 1);
    EXPECT_NEAR(AreaOf(inner.l->trace), 64.0, 1e-9);
    EXPECT_EQ(OrientationOf(inner.l->trace), orientation);
    EXPECT_EQ(OrientationOf(square.get()), orientation);

    TraceHandle outer;
    // Hands back a single trace instead of a list. Its area has to exceed 140, the square and its
    // four strips, by what the round corners add.
    ASSERT_EQ(TraceOffsetAsCwFirst(1.0, kTol, nullptr, square.get(), outer.addr()), ERR_OK);
    ASSERT_NE(outer.get(), nullptr);
    EXPECT_GT(AreaOf(outer.get()), 140.0);
    EXPECT_EQ(OrientationOf(outer.get()), orientation);
    EXPECT_EQ(OrientationOf(square.get()), orientation);
  }
  TraceHandle open(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  TraceListHandle out;
  Trace_t* first = nullptr;
  // Inside and outside need a closed trace, so an open one is refused and the output stays null.
  EXPECT_EQ(TraceOffsetAsCcw(1.0, kTol, nullptr, open.get(), out.addr()), ERR_BAD_ARG);
  EXPECT_EQ(TraceOffsetAsCwFirst(1.0, kTol, nullptr, open.get(), &first), ERR_BAD_ARG);
  EXPECT_EQ(first, nullptr);
}

TEST(TraceOffsetList, ResultsInListOrder) {
  TraceListHandle list;
  Append(list, MakeRect(0, 0, 10, 10));
  Append(list, MakeRect(20, 0, 24, 4));
  Append(list, MakeRect(30, 0, 31, 1));  // too narrow: no offset
  TraceListHandle out;
  // The 4 by 4 square shrinks to 2 by 2, area 4. The 1 by 1 square vanishes at distance 1, yet it
  // neither fails the call nor leaves an empty entry in the list.
  ASSERT_EQ(TraceOffsetList(1, 1.0, kTol, nullptr, list.l, out.addr()), ERR_OK);
  const std::vector<Trace_t*> results = ListTraces(out.l);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_NEAR(AreaOf(results[0]), 64.0, 1e-9);
  EXPECT_NEAR(AreaOf(results[1]), 4.0, 1e-9);
}

}  // namespace

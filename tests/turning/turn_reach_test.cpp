// The worked cases of the unreachable-region fills and the tool-angle trims:
// which vertices the walks take, where their fill paths run, the wrappers'
// orders and boxes, the passed-over segments of the trims, the caller's
// trace after a failure and bad input.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/box.h"
#include "base/tol.h"
#include "tests/support/clipper_util.h"
#include "tests/support/tol_slot_guard.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/turned_shaft.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceResample.h"
#include "turning/TurnFill.h"
#include "turning/TurnTool.h"
#include "turning/TurnTrim.h"
#include "turning/internal/TurnTrimSplit.h"

namespace turn_reach_test {
namespace {

using V = std::vector<TraceVertex_t>;

double Area(const Trace_t* t) {
  double a = 0;
  EXPECT_EQ(TraceArea(t, &a), ERR_OK);
  return std::fabs(a);
}

int32_t Orientation(const Trace_t* t) {
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  return o;
}

bool Inside(const Trace_t* t, double x, double y) {
  const Vec3_t p{x, y, 0};
  int32_t state = TRACE_NEST_OUTSIDE;
  EXPECT_EQ(TraceContainsPoint(&p, t, &state), ERR_OK);
  return state == TRACE_NEST_INSIDE;
}

double Chord() {
  double t = 0;
  EXPECT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  return t;
}

// The shoelace area of a polygon given by its corners.
double PolygonArea(const std::vector<std::pair<double, double>>& p) {
  double twice = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto& a = p[i];
    const auto& b = p[(i + 1) % p.size()];
    twice += a.first * b.second - b.first * a.second;
  }
  return std::fabs(twice) / 2;
}

V Closed(V vs) {
  vs.push_back(vs.front());
  return vs;
}

// An insert of the kinds the angle fill reads: hand from the orientation
// code, `edgeAngle` the first edge's angle, `trailAngle` the second's.
TTool_t Insert(double edge, double trail, int32_t hand) {
  TTool_t tool{};
  tool.kind = TOOL_DIAMOND;
  tool.orientationAngle = edge;
  tool.includedAngle = trail - edge;
  tool.orientationCode = hand;
  return tool;
}

// ---- Fills ---------------------------------------------------------------------

// A profile closed through the origin, counter-clockwise, whose top at
// y = 5 falls at (3, 5) along `theta` degrees (walked clockwise, from the
// face towards +x) by 3 and goes on level for 3 before dropping to the axis.
V StepDown(double theta) {
  const double r = theta * M_PI / 180;
  const double dx = 3 + 3 * std::cos(r), dy = 5 + 3 * std::sin(r);
  return Closed({ShaftVertex(0, 0), ShaftVertex(dx + 3, 0), ShaftVertex(dx + 3, dy), ShaftVertex(dx, dy),
                 ShaftVertex(3, 5), ShaftVertex(0, 5)});
}

TEST(TurnFillAngleRight, FillsBelowAVertexWhoseNextEdgeFallsBetween269DegreesAndTheFillDirection) {
  struct Case {
    double theta, angle;
    bool filled;
  };
  // A probe just under the fill line from (3, 5): inside the result only
  // when that vertex was filled.
  const Case cases[] = {
      {268.5, 30, false},  // a wall leaning back by more than a degree
      {269.5, 30, true},   // up to a degree still counts as falling
      {300, 30, true},  {300, 59, true}, {300, 60, false},  // 300 < 360 - angle
      {350, 5, true},   {350, 15, false},
      {350, 0, false},  // at angle 0 no fill line is drawn
      {300, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("theta " + std::to_string(c.theta) + ", angle " + std::to_string(c.angle));
    TraceOwner profile(TraceFromVertices(StepDown(c.theta)));
    TraceOwner filled;
    ASSERT_EQ(TurnFillAngleRight(c.angle, 0, nullptr, 0, profile.trace, &filled.trace), ERR_OK);
    // A probe off the profile, between the falling edge and the fill line
    // from (3, 5) when that is the steeper (a fill covers it), else between
    // the edge and the level.
    const double line = 360 - (c.angle > 0 ? c.angle : 30);
    const double r = (c.theta < line ? (c.theta + line) / 2 : (c.theta + 360) / 2) * M_PI / 180;
    const double px = 3 + 0.5 * std::cos(r), py = 5 + 0.5 * std::sin(r);
    ASSERT_FALSE(Inside(profile.trace, px, py));
    EXPECT_EQ(Inside(filled.trace, px, py), c.filled);
    EXPECT_GE(Area(filled.trace), Area(profile.trace) - 1e-9);
    if (c.angle == 0) {
      EXPECT_NEAR(Area(filled.trace), Area(profile.trace), 1e-9);
    }
  }
}

TEST(TurnFillAngleRight, AVertexWithinTheChordToleranceOfTheLastFillVertexMakesNoSecondFill) {
  TraceOwner profile(TraceFromVertices(StepDown(300)));
  const Vec3_t near{3 + Chord() / 2, 5, 0}, far{1, 5, 0};
  TraceOwner repeated, fresh;
  ASSERT_EQ(TurnFillAngleRight(30, 0, &near, 1, profile.trace, &repeated.trace), ERR_OK);
  ASSERT_EQ(TurnFillAngleRight(30, 0, &far, 1, profile.trace, &fresh.trace), ERR_OK);
  // (3, 5) is passed over next to the last fill vertex; the right end is
  // filled all the same.
  EXPECT_FALSE(Inside(repeated.trace, 3.1, 4.9));
  EXPECT_TRUE(Inside(fresh.trace, 3.1, 4.9));
  EXPECT_GT(Area(repeated.trace), Area(profile.trace));
  EXPECT_EQ(TurnFillAngleRight(30, 0, nullptr, 1, profile.trace, &fresh.trace), ERR_BAD_ARG);
}

TEST(TurnFillAngleLeft, AFillLineLeavingThroughTheFaceRunsDownTheFaceToTheOrigin) {
  // Counter-clockwise: along the axis, up the right end, back over the top
  // to (3, 5), down a wall at 240 degrees to a lower step at the face.
  const double wx = 3 + 2 * std::cos(240 * M_PI / 180), wy = 5 + 2 * std::sin(240 * M_PI / 180);
  TraceOwner profile(TraceFromVertices(Closed({ShaftVertex(0, 0), ShaftVertex(10, 0), ShaftVertex(10, 5),
                                               ShaftVertex(3, 5), ShaftVertex(wx, wy), ShaftVertex(0, wy)})));
  TraceOwner filled;
  ASSERT_EQ(TurnFillAngleLeft(10, 0, nullptr, 0, profile.trace, &filled.trace), ERR_OK);
  // The line at 190 degrees from (3, 5) meets the face at y = 5 - 3 tan 10;
  // the fill closes down the face to the lower step.
  const double face = 5 - 3 * std::tan(10 * M_PI / 180);
  const double added = PolygonArea({{3, 5}, {0, face}, {0, wy}, {wx, wy}});
  EXPECT_NEAR(Area(filled.trace) - Area(profile.trace), added, 1e-6);
  EXPECT_TRUE(Inside(filled.trace, 0.05, face - 0.1));
  EXPECT_EQ(Orientation(filled.trace), 1) << "walked counter-clockwise";
}

TEST(TurnFillYExtrema, APeakWhoseLineToTheFaceEndsInsideFillsOnlyTheHollowBeforeIt) {
  // A collar at the face higher than the peak: (0, 6) lies inside.
  TraceOwner profile(TraceFromVertices(Closed({ShaftVertex(0, 0), ShaftVertex(10, 0), ShaftVertex(10, 4),
                                               ShaftVertex(7, 4), ShaftVertex(6, 6), ShaftVertex(5, 4),
                                               ShaftVertex(2, 4), ShaftVertex(2, 8), ShaftVertex(0, 8)})));
  TraceOwner filled;
  ASSERT_EQ(TurnFillYExtrema(1, 0, profile.trace, &filled.trace), ERR_OK);
  EXPECT_NEAR(Area(filled.trace) - Area(profile.trace), PolygonArea({{6, 6}, {5, 4}, {2, 4}, {2, 6}}), 1e-6);
  for (const Vec3_t& p : TracePoints(filled.trace)) EXPECT_FALSE(p.x == 0 && p.y == 6) << "a run to the origin";

  // Without the collar the line ends outside, and the fill runs on down
  // the face to the origin.
  TraceOwner low(TraceFromVertices(Closed({ShaftVertex(0, 0), ShaftVertex(10, 0), ShaftVertex(10, 4),
                                           ShaftVertex(7, 4), ShaftVertex(6, 6), ShaftVertex(5, 4),
                                           ShaftVertex(0, 4)})));
  TraceOwner lowFilled;
  ASSERT_EQ(TurnFillYExtrema(1, 0, low.trace, &lowFilled.trace), ERR_OK);
  EXPECT_NEAR(Area(lowFilled.trace) - Area(low.trace), PolygonArea({{6, 6}, {5, 4}, {0, 4}, {0, 6}}), 1e-6);
}

// A profile without a vertex any walk takes: a rectangle on the axis.
V Bar() { return Closed({ShaftVertex(10, 5), ShaftVertex(0, 5), ShaftVertex(0, 0), ShaftVertex(10, 0)}); }

TEST(TurnFillWalks, WithoutAFillVertexTheProfileComesBackStartedNearestTheOriginInTheWalkedOrientation) {
  TraceOwner profile(TraceFromVertices(Bar()));
  ASSERT_EQ(Orientation(profile.trace), 1);
  struct Case {
    const char* name;
    std::function<ErrorKind(const Trace_t*, Trace_t**)> run;
    int32_t orientation;
  };
  const Case cases[] = {
      {"valleys", [](const Trace_t* p, Trace_t** o) { return TurnFillYExtrema(0, 0, p, o); }, -1},
      {"peaks", [](const Trace_t* p, Trace_t** o) { return TurnFillYExtrema(1, 0, p, o); }, 1},
      {"right angle 90", [](const Trace_t* p, Trace_t** o) { return TurnFillAngleRight(90, 0, nullptr, 0, p, o); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceOwner out;
    ASSERT_EQ(c.run(profile.trace, &out.trace), ERR_OK);
    EXPECT_EQ(Orientation(out.trace), c.orientation);
    const Vec3_t first = TraceVertexPos(TraceFirstVertex(out.trace));
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.y, 0);
    EXPECT_NEAR(Area(out.trace), 50, 1e-9);
  }
  // The angle wrapper gives the result the input's orientation back.
  TraceOwner shadow;
  ASSERT_EQ(TraceCopy(profile.trace, &shadow.trace), ERR_OK);
  ASSERT_EQ(TurnFillAngleShadow(TURN_HAND_SECOND, 0, 90, &shadow.trace), ERR_OK);
  EXPECT_EQ(Orientation(shadow.trace), 1);
  EXPECT_NEAR(Area(shadow.trace), 50, 1e-9);
}

TEST(TurnFillXMaxima, AShaftRisingToTheRightIsKeptAndAHigherCollarIsFilledToTheBox) {
  TraceOwner rising(TraceFromVertices(Closed({ShaftVertex(0, 0), ShaftVertex(9, 0), ShaftVertex(9, 6),
                                              ShaftVertex(6, 6), ShaftVertex(6, 4), ShaftVertex(3, 4),
                                              ShaftVertex(3, 2), ShaftVertex(0, 2)})));
  Box_t box{};
  TraceOwner out;
  ASSERT_EQ(TurnFillXMaxima(&box, 0, rising.trace, &out.trace), ERR_OK);
  EXPECT_NEAR(Area(out.trace), Area(rising.trace), 1e-9);
  EXPECT_EQ(box.max[1], 6);

  TraceOwner collar(TraceFromVertices(Closed({ShaftVertex(0, 0), ShaftVertex(9, 0), ShaftVertex(9, 3),
                                              ShaftVertex(6, 3), ShaftVertex(6, 7), ShaftVertex(3, 7),
                                              ShaftVertex(3, 3), ShaftVertex(0, 3)})));
  TraceOwner filled;
  ASSERT_EQ(TurnFillXMaxima(&box, 0, collar.trace, &filled.trace), ERR_OK);
  EXPECT_NEAR(Area(filled.trace), 9 * 7, 1e-6) << "filled to the whole box";
  EXPECT_EQ(box.max[1], 7);
}

TEST(TurnFillWalks, AnOpenProfileFailsWhereAFillIsNeededAndNotElsewhere) {
  // The stepped profile without its closing run along the axis.
  V open = StepDown(300);
  open.pop_back();
  TraceOwner profile(TraceFromVertices(open));
  TraceOwner out;
  EXPECT_EQ(TurnFillAngleRight(30, 0, nullptr, 0, profile.trace, &out.trace), ERR_FAILED);
  EXPECT_EQ(out.trace, nullptr);
  TraceOwner bar(TraceFromVertices(V{ShaftVertex(0, 5), ShaftVertex(10, 5)}));
  EXPECT_EQ(TurnFillYExtrema(1, 0, bar.trace, &out.trace), ERR_OK);
}

TEST(TurnFillAngleShadow, CodesForHandsAnglesHandlesAndTheTolerance) {
  TraceOwner profile(TraceFromVertices(StepDown(300)));
  const PointRun given = TracePoints(profile.trace);
  EXPECT_EQ(TurnFillAngleShadow(TURN_HAND_NONE, 0, 30, &profile.trace), ERR_FAILED);
  EXPECT_EQ(TurnFillAngleShadow(3, 0, 30, &profile.trace), ERR_FAILED);
  EXPECT_EQ(TurnFillAngleShadow(TURN_HAND_SECOND, 0, std::nan(""), &profile.trace), ERR_BAD_ARG);
  EXPECT_EQ(TurnFillAngleShadow(TURN_HAND_FIRST, 0, std::numeric_limits<double>::infinity(), &profile.trace),
            ERR_BAD_ARG);
  EXPECT_EQ(TurnFillAngleShadow(TURN_HAND_SECOND, 0, 30, nullptr), ERR_EMPTY);
  Trace_t* none = nullptr;
  EXPECT_EQ(TurnFillAngleShadow(TURN_HAND_SECOND, 0, 30, &none), ERR_OK);
  EXPECT_EQ(none, nullptr);
  {
    TolSlotGuard slot7(TOL_SLOT_CHORD, 1e-7);
    EXPECT_EQ(TurnFillAngleShadow(TURN_HAND_SECOND, 0, 30, &profile.trace), ERR_TOL_TOO_SMALL);
    TraceOwner out;
    EXPECT_EQ(TurnFillYExtrema(0, 0, profile.trace, &out.trace), ERR_TOL_TOO_SMALL);
  }
  ExpectPoints(TracePoints(profile.trace), given, 0.0);
  TraceOwner out;
  EXPECT_EQ(TurnFillYExtrema(0, 0, nullptr, &out.trace), ERR_EMPTY);
  EXPECT_EQ(TurnFillYExtrema(2, 0, profile.trace, &out.trace), ERR_BAD_ARG);
  EXPECT_EQ(TurnFillXMaxima(nullptr, 0, profile.trace, &out.trace), ERR_BAD_ARG);
}

// Odd profiles every walk must end on, with a result or a code, the
// caller's trace as it was.
TEST(TurnFillWalks, OddProfilesEndWithAResultOrACodeAndKeepTheCallersTrace) {
  const double t = Chord();
  const std::vector<std::pair<std::string, V>> shapes = {
      {"coincident vertices", Closed({ShaftVertex(0, 0), ShaftVertex(6, 0), ShaftVertex(6, 0), ShaftVertex(6, 4),
                                      ShaftVertex(4, 4), ShaftVertex(4, 4), ShaftVertex(3, 2), ShaftVertex(2, 4),
                                      ShaftVertex(0, 4)})},
      {"a notch thinner than the tolerance",
       Closed({ShaftVertex(0, 0), ShaftVertex(6, 0), ShaftVertex(6, 4), ShaftVertex(3 + t / 4, 4),
               ShaftVertex(3, 1), ShaftVertex(3 - t / 4, 4), ShaftVertex(0, 4)})},
      {"clockwise with an arc", Closed({ShaftVertex(0, 0), ShaftVertex(0, 4), ShaftVertex(2, 4),
                                        ShaftVertex(3, 5, TRACE_VF_ARC), ShaftVertex(4, 4), ShaftVertex(7, 4),
                                        ShaftVertex(7, 0)})},
      {"a point on the origin only", Closed({ShaftVertex(0, 0), ShaftVertex(5, 3), ShaftVertex(2, 6)})},
  };
  for (const auto& [name, vertices] : shapes) {
    TraceOwner profile(TraceFromVertices(vertices));
    const PointRun given = TracePoints(profile.trace);
    const std::vector<std::function<ErrorKind(const Trace_t*, Trace_t**)>> walks = {
        [](const Trace_t* p, Trace_t** o) { return TurnFillAngleLeft(30, 0, nullptr, 0, p, o); },
        [](const Trace_t* p, Trace_t** o) { return TurnFillAngleRight(0, 0, nullptr, 0, p, o); },
        [](const Trace_t* p, Trace_t** o) { return TurnFillAngleRight(45, 0, nullptr, 0, p, o); },
        [](const Trace_t* p, Trace_t** o) { return TurnFillYExtrema(0, 0, p, o); },
        [](const Trace_t* p, Trace_t** o) { return TurnFillYExtrema(1, 0, p, o); },
        [](const Trace_t* p, Trace_t** o) { return TurnFillXExtremaToAxis(0, 0, p, o); },
        [](const Trace_t* p, Trace_t** o) { return TurnFillXExtremaToAxis(1, 0, p, o); },
    };
    for (size_t i = 0; i < walks.size(); ++i) {
      SCOPED_TRACE(name + ", walk " + std::to_string(i));
      TraceOwner out;
      const ErrorKind rc = walks[i](profile.trace, &out.trace);
      EXPECT_TRUE(rc == ERR_OK || rc == ERR_FAILED) << rc;
      if (rc == ERR_OK) {
        EXPECT_GE(Area(out.trace), Area(profile.trace) - 2 * t * 30);
      }
      ExpectPoints(TracePoints(profile.trace), given, 0.0);
    }
  }
}

// ---- Wrappers --------------------------------------------------------------------

TEST(TurnFillWrappers, RunTheirFillsInTheirOrderAndGiveBackTheProfilesOrientation) {
  // A shaft with a valley under a peak and bumps both ways: every fill has
  // something to do. Counter-clockwise from the origin.
  const V shape = Closed({ShaftVertex(0, 0), ShaftVertex(12, 0), ShaftVertex(12, 3), ShaftVertex(10, 3),
                          ShaftVertex(11, 6), ShaftVertex(8, 5), ShaftVertex(7, 7), ShaftVertex(6, 4),
                          ShaftVertex(4, 6), ShaftVertex(2, 4), ShaftVertex(1, 5), ShaftVertex(0, 5)});
  using Walk = std::function<ErrorKind(const Trace_t*, Trace_t**)>;
  struct Case {
    const char* name;
    std::function<ErrorKind(Trace_t**)> wrapper;
    std::vector<Walk> order;
  };
  const Walk valleys = [](const Trace_t* p, Trace_t** o) { return TurnFillYExtrema(0, 0, p, o); };
  const Walk peaks = [](const Trace_t* p, Trace_t** o) { return TurnFillYExtrema(1, 0, p, o); };
  const Walk right = [](const Trace_t* p, Trace_t** o) { return TurnFillXExtremaToAxis(0, 0, p, o); };
  const Walk left = [](const Trace_t* p, Trace_t** o) { return TurnFillXExtremaToAxis(1, 0, p, o); };
  Box_t written{}, given{};
  given.max[1] = 9;
  const Walk toTop = [&written](const Trace_t* p, Trace_t** o) { return TurnFillXMaxima(&written, 0, p, o); };
  const Walk toBox = [&given](const Trace_t* p, Trace_t** o) { return TurnFillXMaximaInBox(&given, 0, p, o); };
  Box_t wrapperBox{};
  const Case cases[] = {
      {"valleys then peaks", TurnFillValleysPeaks, {valleys, peaks}},
      {"bumps to the axis, right then left", TurnFillBumpsToAxis, {right, left}},
      {"right bumps to the top", [&wrapperBox](Trace_t** p) { return TurnFillRightBumps(&wrapperBox, p); }, {toTop}},
      {"valleys, peaks, bumps to the box", [&given](Trace_t** p) { return TurnFillValleysPeaksRight(&given, p); },
       {valleys, peaks, toBox}},
  };
  const double t = Chord();
  for (const bool reversed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (reversed ? ", clockwise" : ", counter-clockwise"));
      TraceOwner profile(TraceFromVertices(shape));
      if (reversed) RingReverse(profile.trace);
      const int32_t orientation = Orientation(profile.trace);
      TraceOwner expected;
      ASSERT_EQ(TraceCopy(profile.trace, &expected.trace), ERR_OK);
      for (const Walk& w : c.order) {
        TraceOwner next;
        ASSERT_EQ(w(expected.trace, &next.trace), ERR_OK);
        std::swap(expected.trace, next.trace);
      }
      // The last fill's result, turned and simplified as the wrappers do.
      if (Orientation(expected.trace) == -orientation) RingReverse(expected.trace);
      ASSERT_EQ(TraceRemoveVertices(kTurnFillSimplify, nullptr, nullptr, expected.trace), ERR_OK);
      ASSERT_EQ(c.wrapper(&profile.trace), ERR_OK);
      EXPECT_EQ(Orientation(profile.trace), orientation);
      ExpectPoints(TracePoints(profile.trace), TracePoints(expected.trace), 0.0);
      EXPECT_LE(ClipperXorArea({ClipperPathOf(t, profile.trace)}, {ClipperPathOf(t, expected.trace)}), 1e-6);
    }
  }
  // The box the wrapper passed on holds the top of the last repetition.
  EXPECT_EQ(wrapperBox.max[1], written.max[1]);
  EXPECT_EQ(wrapperBox.max[1], 7);
  Trace_t* none = nullptr;
  EXPECT_EQ(TurnFillValleysPeaks(&none), ERR_OK);
  EXPECT_EQ(TurnFillBumpsToAxis(nullptr), ERR_EMPTY);
  EXPECT_EQ(TurnFillValleysPeaksRight(&given, nullptr), ERR_EMPTY);
}

TEST(TurnFillToolShadow, FillsForTheFirstAndSecondHandAndLeavesTheProfileForNoAngleOrNoHand) {
  TraceOwner profile(TraceFromVertices(StepDown(300)));
  const PointRun given = TracePoints(profile.trace);
  struct Case {
    double edge;
    int32_t kind, hand;
    bool changes;
  };
  const Case cases[] = {
      {30, TOOL_DIAMOND, 1, true},   // the second hand: the right fill
      {0, TOOL_DIAMOND, 1, false},   // no angle
      {30, TOOL_GROOVE, 0, false},   // a grooving insert has no hand
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.edge) + " kind " + std::to_string(c.kind));
    TTool_t tool = Insert(c.edge, c.edge + 35, c.hand);
    tool.kind = c.kind;
    TraceOwner work;
    ASSERT_EQ(TraceCopy(profile.trace, &work.trace), ERR_OK);
    ASSERT_EQ(TurnFillToolShadow(&tool, &work.trace), ERR_OK);
    if (c.changes) {
      EXPECT_GT(Area(work.trace), Area(profile.trace) + 1);
    } else {
      ExpectPoints(TracePoints(work.trace), given, 0.0);
    }
  }
  const TTool_t tool = Insert(30, 65, 1);
  EXPECT_EQ(TurnFillToolShadow(nullptr, &profile.trace), ERR_BAD_ARG);
  EXPECT_EQ(TurnFillToolShadow(&tool, nullptr), ERR_BAD_ARG);
  TTool_t nan = tool;
  nan.orientationAngle = std::nan("");
  EXPECT_EQ(TurnFillToolShadow(&nan, &profile.trace), ERR_BAD_ARG);
  ExpectPoints(TracePoints(profile.trace), given, 0.0);
}

// Inserts at every angle a tool record may hold, on shafts with notches,
// dovetails and arcs: the fill and the trims end with a result or -1, the
// fill's result holds the profile, and a failure leaves the caller's trace
// as it was.
TEST(TurnReachToolAngles, EveryEdgeAngleEndsWithAResultOrAFailureThatKeepsTheProfile) {
  const double t = Chord();
  std::mt19937 rng(1580);
  GrooveKinds kinds;
  kinds.dovetail = true;
  kinds.notch = true;
  std::vector<V> outlines = {GroovedShaftOutline(rng, kinds), GroovedShaftOutline(rng, kinds),
                             {ShaftVertex(0, 4), ShaftVertex(2, 4), ShaftVertex(3, 5, TRACE_VF_ARC), ShaftVertex(4, 4),
                              ShaftVertex(5, 2), ShaftVertex(7, 4), ShaftVertex(7, 0)}};
  for (const V& outline : outlines) {
    V closed = outline;
    closed.push_back(ShaftVertex(0, 0));
    closed.push_back(closed.front());
    TraceOwner profile(TraceFromVertices(closed)), open(TraceFromVertices(outline));
    const double area = Area(profile.trace);
    for (const double edge : {5.0, 45.0, 90.0, 180.0, 270.0, 359.9}) {
      for (const int32_t hand : {0, 1}) {
        SCOPED_TRACE("edge " + std::to_string(edge) + ", hand " + std::to_string(hand));
        const TTool_t tool = Insert(edge, edge + 35, hand);
        TraceOwner filled;
        ASSERT_EQ(TraceCopy(profile.trace, &filled.trace), ERR_OK);
        const ErrorKind rc = TurnFillToolShadow(&tool, &filled.trace);
        EXPECT_TRUE(rc == ERR_OK || rc == ERR_FAILED) << rc;
        if (rc == ERR_OK) {
          EXPECT_GE(Area(filled.trace), area - 2 * t * 100);
        } else {
          ExpectPoints(TracePoints(filled.trace), TracePoints(profile.trace), 0.0);
        }
        for (const bool isEdge : {true, false}) {
          TraceOwner trimmed;
          ASSERT_EQ(TraceCopy(open.trace, &trimmed.trace), ERR_OK);
          const ErrorKind trc = isEdge ? TurnTrimEdgeAngle(open.trace, &tool, -1, &trimmed.trace)
                                       : TurnTrimTrailAngle(open.trace, &tool, 0, &trimmed.trace);
          EXPECT_TRUE(trc == ERR_OK || trc == ERR_FAILED) << trc;
          if (trc != ERR_OK) ExpectPoints(TracePoints(trimmed.trace), TracePoints(open.trace), 0.0);
        }
      }
    }
  }
}

// ---- Trims -----------------------------------------------------------------------

// An open top running towards -x with a V notch: falling into it at F
// (6, 5) is a left turn, climbing out at (5, 3) a right turn.
V NotchTowardsFace() {
  return {ShaftVertex(10, 5), ShaftVertex(6, 5), ShaftVertex(5, 3), ShaftVertex(4, 5), ShaftVertex(0, 5)};
}

TEST(TurnTrimEdgeAngle, PassesOverSegmentsWithNoLineToDraw) {
  struct Case {
    const char* name;
    V profile;
    double edge;
    bool changes;
  };
  const Case cases[] = {
      // The limiting line of the left turn at 10 degrees runs at 5.
      {"a notch at 10 degrees", NotchTowardsFace(), 10, true},
      // At 5 degrees it would be level and never reach the axis.
      {"a notch at 5 degrees", NotchTowardsFace(), 5, false},
      // Steeper than the wall: nothing to trim.
      {"a notch at 70 degrees", NotchTowardsFace(), 70, false},
      // Straight on from the start: no turn to take a line from.
      {"a straight falling run", {ShaftVertex(0, 10), ShaftVertex(1, 9), ShaftVertex(2, 8), ShaftVertex(5, 8)}, 30,
       false},
      // Nothing runs towards the axis.
      {"a rising run", {ShaftVertex(0, 2), ShaftVertex(3, 4), ShaftVertex(6, 4)}, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceOwner profile(TraceFromVertices(c.profile));
    const TTool_t tool = Insert(c.edge, c.edge + 35, 1);
    for (const int32_t reverseFirst : {0, -1}) {
      TraceOwner work;
      ASSERT_EQ(TraceCopy(profile.trace, &work.trace), ERR_OK);
      if (reverseFirst != 0) RingReverse(work.trace);
      const PointRun given = TracePoints(work.trace);
      ASSERT_EQ(TurnTrimEdgeAngle(profile.trace, &tool, reverseFirst, &work.trace), ERR_OK);
      // Unchanged, in the direction it was given.
      if (c.changes) {
        const PointRun got = TracePoints(work.trace);
        EXPECT_FALSE(got.size() == given.size() && std::equal(got.begin(), got.end(), given.begin(), [](const Vec3_t& a, const Vec3_t& b) { return a.x == b.x && a.y == b.y; }));
      } else {
        ExpectPoints(TracePoints(work.trace), given, 0.0);
      }
    }
  }
}

TEST(TurnTrimEdgeAngle, TheLimitingLineRunsFromTheNotchAtItsSlope) {
  TraceOwner profile(TraceFromVertices(NotchTowardsFace()));
  const TTool_t tool = Insert(10, 45, 1);
  TraceOwner work;
  ASSERT_EQ(TraceCopy(profile.trace, &work.trace), ERR_OK);
  ASSERT_EQ(TurnTrimEdgeAngle(profile.trace, &tool, 0, &work.trace), ERR_OK);
  // From F = (6, 5) at 5 degrees down towards -x to the rising wall
  // (5, 3)-(4, 5): the notch below the line is gone.
  const double k = std::tan(5 * M_PI / 180);
  const double x = (6 * k - 5 + 13) / (k + 2), y = 5 - (6 - x) * k;  // on y = 13 - 2x
  const PointRun got = TracePoints(work.trace);
  ExpectPoints(got, {{10, 5, 0}, {6, 5, 0}, {x, y, 0}, {4, 5, 0}, {0, 5, 0}}, 1e-9);
}

TEST(TurnTrimTrailAngle, ANotchFallenIntoOnALeftTurnIsNotTrimmedForANonNegativeTrailAngle) {
  TraceOwner profile(TraceFromVertices(NotchTowardsFace()));
  for (const double trail : {0.0, 30.0, 60.0, 120.0}) {
    SCOPED_TRACE(trail);
    const TTool_t tool = Insert(0, trail, 1);
    TraceOwner work;
    ASSERT_EQ(TraceCopy(profile.trace, &work.trace), ERR_OK);
    ASSERT_EQ(TurnTrimTrailAngle(profile.trace, &tool, 0, &work.trace), ERR_OK);
    const PointRun got = TracePoints(work.trace);
    bool wallKept = false;
    for (size_t i = 0; i + 1 < got.size(); ++i) {
      wallKept = wallKept || (got[i].x == 6 && got[i].y == 5 && got[i + 1].x == 5 && got[i + 1].y == 3);
    }
    EXPECT_TRUE(wallKept);
  }
}

// A split step that fails as an allocation inside the kernel's would,
// releasing the list it was handed.
ErrorKind FailingSplit(void* calls, TraceListNode_t** list) {
  ++*static_cast<int*>(calls);
  TraceFreeList(list);
  return ERR_NO_MEMORY;
}

TEST(TurnTrimEdgeAngle, AFailedSplitLeavesTheCallersProfileAsGiven) {
  TraceOwner profile(TraceFromVertices(NotchTowardsFace()));
  const TTool_t tool = Insert(10, 45, 1);
  for (const int32_t reverseFirst : {0, -1}) {
    TraceOwner work;
    ASSERT_EQ(TraceCopy(profile.trace, &work.trace), ERR_OK);
    const PointRun given = TracePoints(work.trace);
    int calls = 0;
    EXPECT_EQ(TurnTrimEdgeAngleWith(FailingSplit, &calls, profile.trace, &tool, reverseFirst, &work.trace),
              ERR_NO_MEMORY);
    EXPECT_GE(calls, 1);
    ExpectPoints(TracePoints(work.trace), given, 0.0);
  }
}

TEST(TurnTrims, CodesForNullEmptyAndNonFiniteInput) {
  TraceOwner profile(TraceFromVertices(NotchTowardsFace()));
  const PointRun given = TracePoints(profile.trace);
  const TTool_t tool = Insert(10, 45, 1);
  Trace_t* none = nullptr;
  for (const auto trim : {TurnTrimEdgeAngle, TurnTrimTrailAngle}) {
    EXPECT_EQ(trim(profile.trace, &tool, 0, nullptr), ERR_EMPTY);
    EXPECT_EQ(trim(profile.trace, &tool, 0, &none), ERR_EMPTY);
    EXPECT_EQ(trim(nullptr, &tool, 0, &profile.trace), ERR_EMPTY);
    EXPECT_EQ(trim(profile.trace, nullptr, 0, &profile.trace), ERR_EMPTY);
    TTool_t nan = tool;
    nan.orientationAngle = std::nan("");
    EXPECT_EQ(trim(profile.trace, &nan, 0, &profile.trace), ERR_BAD_ARG);
    TolSlotGuard slot7(TOL_SLOT_CHORD, 1e-7);
    EXPECT_EQ(trim(profile.trace, &tool, 0, &profile.trace), ERR_TOL_TOO_SMALL);
  }
  ExpectPoints(TracePoints(profile.trace), given, 0.0);
}

}  // namespace
}  // namespace turn_reach_test

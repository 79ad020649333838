// Threading pass geometry on an M20 x 2.5 thread (60 degrees, 1.53 deep,
// eight passes of decreasing depth): infeed positions along either flank,
// alternating and radial, outside and inside; the taper tilt and shift of a
// 1.79 degree pipe taper; the pull-out leaving the thread at its length;
// axial pass lines at a radius offset to the material side, with the side
// flipped by traces running against the line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/tol.h"
#include "cls/MopRecord.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "turning/TurnCodes.h"
#include "turning/TurnThread.h"

namespace turn_thread_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;
constexpr double kMajor = 10.0;   // M20: the outside thread's crest radius
constexpr double kDepth = 1.53;   // thread depth of a 2.5 pitch
constexpr double kBore = 8.647;   // the nut's bore radius
constexpr int kPasses = 8;

std::vector<std::pair<int32_t, const char*>>& ThreadTraces() {
  static std::vector<std::pair<int32_t, const char*>> traced;
  return traced;
}

// Runs f with the failure traces recorded.
template <typename F>
ErrorKind Traced(F f) {
  ThreadTraces().clear();
  ErrorTraceSetHook([](int32_t code, const char* source, int32_t) { ThreadTraces().emplace_back(code, source); });
  const ErrorKind rc = f();
  ErrorTraceSetHook(nullptr);
  return rc;
}

// Depth of pass k of n: equal chip areas, each pass shallower than the one
// before.
double PassDepth(int k, int n) { return kDepth * std::sqrt(static_cast<double>(k) / n); }

MopTurnParams_t ThreadBlock(int32_t side, int32_t infeed) {
  MopTurnParams_t p{};
  p.side = side;
  p.infeedType = infeed;
  p.threadAngle = 60;
  p.threadDepth = kDepth;
  p.threadLength = 30;
  p.threadDirection = 1;
  return p;
}

// The pass at full depth along the thread from x = 0 to 30: outside at the
// root below the crest, inside above the bore.
Trace_t* FullDepthPass(int32_t side) {
  const double y = side == TURN_SIDE_INSIDE ? kBore + kDepth : kMajor - kDepth;
  return PolylineTrace({{0, y, 0}, {15, y, 0}, {30, y, 0}});
}

TEST(TurnThreadInfeed, PassesOfAnM20Thread) {
  struct Row {
    const char* name;
    int32_t side, infeed, count;
  };
  const Row rows[] = {
      {"outside, flank 1", TURN_SIDE_OUTSIDE, 1, kPasses},  {"outside, flank 2", TURN_SIDE_OUTSIDE, 2, kPasses},
      {"outside, alternating, even count", TURN_SIDE_OUTSIDE, 3, kPasses},
      {"outside, alternating, odd count", TURN_SIDE_OUTSIDE, 3, kPasses - 1},
      {"outside, radial", TURN_SIDE_OUTSIDE, 0, kPasses},   {"inside, flank 1", TURN_SIDE_INSIDE, 1, kPasses},
      {"inside, flank 2", TURN_SIDE_INSIDE, 2, kPasses},    {"inside, alternating is radial", TURN_SIDE_INSIDE, 3, kPasses},
  };
  const double half = std::tan(30.0 * kPi / 180.0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const MopTurnParams_t p = ThreadBlock(r.side, r.infeed);
    const double out = r.side == TURN_SIDE_INSIDE ? -1.0 : 1.0;  // out of the thread
    TraceOwner full(FullDepthPass(r.side));
    const PointRun base = TracePoints(full.trace);
    for (int k = 1; k <= r.count; ++k) {
      SCOPED_TRACE(k);
      const double depth = PassDepth(k, r.count), before = PassDepth(k - 1, r.count);
      TraceOwner pass(FullDepthPass(r.side));
      ASSERT_EQ(TurnThreadInfeed(k, r.count, depth, before, &p, pass.trace), ERR_OK);
      const PointRun got = TracePoints(pass.trace);
      ASSERT_EQ(got.size(), base.size());
      const double dx = got[0].x - base[0].x, dy = got[0].y - base[0].y;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x - base[i].x, dx, 1e-12) << "the pass moves as a whole";
        EXPECT_NEAR(got[i].y - base[i].y, dy, 1e-12);
      }
      // The pass lies `depth` into the material: below the crest outside,
      // above the bore inside.
      const double surface = r.side == TURN_SIDE_INSIDE ? kBore : kMajor;
      EXPECT_NEAR(out * (surface - got[0].y), depth, 1e-12);
      if (k == r.count) {
        EXPECT_NEAR(dx, 0, 1e-12) << "the last pass stays where the full depth is";
        EXPECT_NEAR(dy, 0, 1e-12);
        continue;
      }
      EXPECT_GT(out * dy, 0);
      if (r.infeed == 1 || r.infeed == 2) {
        // On one line through the full-depth pass at half the thread angle
        // from the radial direction, flank 1 towards -x, flank 2 towards +x.
        EXPECT_NEAR(std::atan2(std::fabs(dx), out * dy) * 180 / kPi, 30, 1e-9);
        EXPECT_EQ(dx > 0, r.infeed == 2);
      } else if (r.infeed == 3 && r.side == TURN_SIDE_OUTSIDE && k % 2 == 1) {
        // Odd passes step along the flank by their own increment.
        EXPECT_NEAR(dx, -half * (depth - before), 1e-12);
        EXPECT_LT(dx, 0);
      } else {
        EXPECT_EQ(dx, 0) << "a radial pass";
      }
    }
  }
}

// The angle's extremes, a pass deeper than the thread, the side refusal
// (untraced, nothing moved) and values that are not finite (traced).
TEST(TurnThreadInfeed, ExtremesAndRefusals) {
  MopTurnParams_t p = ThreadBlock(TURN_SIDE_OUTSIDE, 1);
  // threadAngle 0: no flank to follow, every infeed radial.
  p.threadAngle = 0;
  {
    TraceOwner pass(FullDepthPass(TURN_SIDE_OUTSIDE));
    ASSERT_EQ(TurnThreadInfeed(1, 8, 0.5, 0, &p, pass.trace), ERR_OK);
    ExpectPoints(TracePoints(pass.trace), {{0, kMajor - 0.5, 0}, {15, kMajor - 0.5, 0}, {30, kMajor - 0.5, 0}}, 1e-12);
  }
  // threadAngle 180: the flank lies along the axis; the last pass still
  // stays, an earlier one moves by a finite amount.
  p.threadAngle = 180;
  {
    TraceOwner pass(FullDepthPass(TURN_SIDE_OUTSIDE));
    ASSERT_EQ(TurnThreadInfeed(8, 8, kDepth, 1.4, &p, pass.trace), ERR_OK);
    EXPECT_NEAR(TracePoints(pass.trace)[0].x, 0, 1e-12);
    ASSERT_EQ(TurnThreadInfeed(1, 8, 0.5, 0, &p, pass.trace), ERR_OK);
    EXPECT_TRUE(std::isfinite(TracePoints(pass.trace)[0].x));
  }
  // A pass deeper than the thread goes below the root by the excess.
  p.threadAngle = 60;
  {
    TraceOwner pass(FullDepthPass(TURN_SIDE_OUTSIDE));
    ASSERT_EQ(TurnThreadInfeed(9, 9, kDepth + 0.2, kDepth, &p, pass.trace), ERR_OK);
    EXPECT_NEAR(TracePoints(pass.trace)[0].y, kMajor - kDepth - 0.2, 1e-12);
  }
  // The face is no threading side: -1, untraced, nothing moved.
  p.side = TURN_SIDE_FACE;
  {
    TraceOwner pass(FullDepthPass(TURN_SIDE_OUTSIDE));
    EXPECT_EQ(Traced([&] { return TurnThreadInfeed(1, 8, 0.5, 0, &p, pass.trace); }), ERR_FAILED);
    EXPECT_TRUE(ThreadTraces().empty());
    EXPECT_NEAR(TracePoints(pass.trace)[0].y, kMajor - kDepth, 0);
  }
  p.side = TURN_SIDE_OUTSIDE;
  EXPECT_EQ(TurnThreadInfeed(1, 8, 0.5, 0, &p, nullptr), ERR_OK);
  TraceOwner pass(FullDepthPass(TURN_SIDE_OUTSIDE));
  EXPECT_EQ(TurnThreadInfeed(1, 8, 0.5, 0, nullptr, pass.trace), ERR_BAD_ARG);
  for (int field = 0; field < 4; ++field) {
    SCOPED_TRACE(field);
    MopTurnParams_t q = p;
    double depth = 0.5, before = 0.0;
    if (field == 0) q.threadAngle = kNaN;
    if (field == 1) q.threadDepth = kNaN;
    if (field == 2) depth = kNaN;
    if (field == 3) before = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Traced([&] { return TurnThreadInfeed(1, 8, depth, before, &q, pass.trace); }), ERR_BAD_ARG);
    EXPECT_FALSE(ThreadTraces().empty());
    EXPECT_NEAR(TracePoints(pass.trace)[0].y, kMajor - kDepth, 0) << "moved on failure";
  }
}

TEST(TurnThreadTaper, APipeTaperTiltsAndShiftsEveryPass) {
  const double taper = 1.79;
  const double slope = std::tan(taper * kPi / 180.0);
  struct Row {
    const char* name;
    int32_t side;
    PointRun pass;
  };
  const double y = kMajor - kDepth;
  const std::vector<Row> rows = {
      {"outside, towards +x", TURN_SIDE_OUTSIDE, {{0, y, 0}, {30, y, 0}}},
      {"outside, towards -x", TURN_SIDE_OUTSIDE, {{30, y, 0}, {12, y, 0}, {0, y, 0}}},
      {"inside, towards +x", TURN_SIDE_INSIDE, {{0, y, 0}, {30, y, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MopTurnParams_t p = ThreadBlock(r.side, 0);
    p.taperAngle = taper;
    TraceOwner pass(PolylineTrace(r.pass));
    ASSERT_EQ(TurnThreadTaper(&p, pass.trace), ERR_OK);
    const PointRun got = TracePoints(pass.trace);
    ASSERT_EQ(got.size(), r.pass.size());
    // Tilted by the taper in degrees, its end turning towards +y, every
    // vertex on the tilted line, the length kept.
    const Vec3_t s = got.front(), e = got.back();
    EXPECT_NEAR((e.y - s.y) / std::fabs(e.x - s.x), slope, 1e-12);
    EXPECT_NEAR(std::hypot(e.x - s.x, e.y - s.y), std::fabs(r.pass.back().x - r.pass.front().x), 1e-12);
    for (const Vec3_t& v : got) EXPECT_NEAR((v.y - s.y) - slope * std::fabs(v.x - s.x), 0, 1e-12);
    // The start moved by tan(taper) x length towards the axis outside, away
    // from it inside.
    EXPECT_NEAR(s.x, r.pass.front().x, 1e-12);
    EXPECT_NEAR(s.y - r.pass.front().y, (r.side == TURN_SIDE_INSIDE ? 1 : -1) * slope * 30, 1e-12);
  }
  // No taper: the pass stays exactly where it is.
  MopTurnParams_t p = ThreadBlock(TURN_SIDE_OUTSIDE, 0);
  p.taperAngle = 0;
  TraceOwner flat(PolylineTrace({{0, y, 0}, {30, y, 0}}));
  ASSERT_EQ(TurnThreadTaper(&p, flat.trace), ERR_OK);
  ExpectPoints(TracePoints(flat.trace), {{0, y, 0}, {30, y, 0}}, 0);
  // Nearly square: finite.
  p.taperAngle = 89.9;
  ASSERT_EQ(TurnThreadTaper(&p, flat.trace), ERR_OK);
  for (const Vec3_t& v : TracePoints(flat.trace)) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

TEST(TurnThreadTaper, Refusals) {
  const double y = kMajor - kDepth;
  MopTurnParams_t p = ThreadBlock(TURN_SIDE_FACE, 0);
  p.taperAngle = 1.79;
  // The face: tilted, not moved, -1 without a trace.
  TraceOwner pass(PolylineTrace({{0, y, 0}, {30, y, 0}}));
  EXPECT_EQ(Traced([&] { return TurnThreadTaper(&p, pass.trace); }), ERR_FAILED);
  EXPECT_TRUE(ThreadTraces().empty());
  EXPECT_NEAR(TracePoints(pass.trace)[0].y, y, 1e-12);
  EXPECT_NEAR(TracePoints(pass.trace)[1].y - y, 30 * std::sin(1.79 * kPi / 180), 1e-12);
  p.side = TURN_SIDE_OUTSIDE;
  EXPECT_EQ(TurnThreadTaper(&p, nullptr), ERR_OK);
  EXPECT_EQ(TurnThreadTaper(nullptr, pass.trace), ERR_BAD_ARG);
  struct Row {
    const char* name;
    double taper, length;
    PointRun pass;
  };
  const std::vector<Row> rows = {
      {"taper NaN", kNaN, 30, {{0, y, 0}, {30, y, 0}}},
      {"length NaN", 1.79, kNaN, {{0, y, 0}, {30, y, 0}}},
      {"ends that coincide", 1.79, 30, {{0, y, 0}, {5, y + 1, 0}, {0, y, 0}}},
      {"a radial pass", 1.79, 30, {{5, y, 0}, {5, y + 2, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    p.taperAngle = r.taper;
    p.threadLength = r.length;
    TraceOwner t(PolylineTrace(r.pass));
    EXPECT_EQ(Traced([&] { return TurnThreadTaper(&p, t.trace); }), ERR_BAD_ARG);
    EXPECT_FALSE(ThreadTraces().empty());
    ExpectPoints(TracePoints(t.trace), r.pass, 0);
  }
}

TEST(TurnThreadPullOut, LeavesTheThreadAtItsLength) {
  const double y = kMajor - kDepth;
  struct Row {
    const char* name;
    int32_t side, direction;
    PointRun line;
    PointRun want;
  };
  const double yi = kBore + kDepth;
  const std::vector<Row> rows = {
      {"outside towards +x", TURN_SIDE_OUTSIDE, 1, {{0, y, 0}, {30, y, 0}},
       {{0, y, 0}, {27, y, 0}, {30, kMajor, 0}}},
      {"outside towards -x, direction -1", TURN_SIDE_OUTSIDE, -1, {{30, y, 0}, {0, y, 0}},
       {{30, y, 0}, {3, y, 0}, {0, kMajor, 0}}},
      {"inside towards +x", TURN_SIDE_INSIDE, 1, {{0, yi, 0}, {30, yi, 0}},
       {{0, yi, 0}, {27, yi, 0}, {30, kBore, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MopTurnParams_t p = ThreadBlock(r.side, 0);
    p.threadDirection = r.direction;
    p.pullOut = 3;
    TraceOwner line(PolylineTrace(r.line)), out;
    ASSERT_EQ(TurnThreadPullOut(&p, line.trace, &out.trace), ERR_OK);
    const PointRun got = TracePoints(out.trace);
    ExpectPoints(got, r.want, 1e-12);
    // The pull-out: pullOut along the axis, the thread depth out of it.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(std::fabs(got[2].x - got[1].x), 3, 1e-12);
    EXPECT_NEAR(std::fabs(got[2].y - got[1].y), kDepth, 1e-12);
  }
  // A pull-out as long as the thread or longer: the line as it is.
  MopTurnParams_t p = ThreadBlock(TURN_SIDE_OUTSIDE, 0);
  const PointRun line = {{0, y, 0}, {10, y, 0}, {30, y, 0}};
  for (const double pullOut : {30.0, 45.0}) {
    p.pullOut = pullOut;
    for (const int32_t side : {TURN_SIDE_OUTSIDE, TURN_SIDE_FACE}) {
      p.side = side;
      TraceOwner l(PolylineTrace(line)), out;
      ASSERT_EQ(TurnThreadPullOut(&p, l.trace, &out.trace), ERR_OK);
      ExpectPoints(TracePoints(out.trace), line, 0);
    }
  }
  // No pull-out: straight out at the end.
  p.side = TURN_SIDE_OUTSIDE;
  p.pullOut = 0;
  TraceOwner l(PolylineTrace(line)), out;
  ASSERT_EQ(TurnThreadPullOut(&p, l.trace, &out.trace), ERR_OK);
  ExpectPoints(TracePoints(out.trace), {{0, y, 0}, {30, y, 0}, {30, kMajor, 0}}, 1e-12);
}

TEST(TurnThreadPullOut, Refusals) {
  const double y = kMajor - kDepth;
  MopTurnParams_t p = ThreadBlock(TURN_SIDE_FACE, 0);
  p.pullOut = 3;
  TraceOwner line(PolylineTrace({{0, y, 0}, {30, y, 0}}));
  Trace_t* sentinel = line.trace;
  Trace_t* out = sentinel;
  EXPECT_EQ(Traced([&] { return TurnThreadPullOut(&p, line.trace, &out); }), ERR_FAILED);
  EXPECT_TRUE(ThreadTraces().empty());
  EXPECT_EQ(out, sentinel);
  p.side = TURN_SIDE_OUTSIDE;
  EXPECT_EQ(TurnThreadPullOut(&p, nullptr, &out), ERR_OK);
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(TurnThreadPullOut(nullptr, line.trace, &out), ERR_BAD_ARG);
  EXPECT_EQ(TurnThreadPullOut(&p, line.trace, nullptr), ERR_BAD_ARG);
  struct Row {
    const char* name;
    double pullOut, length, depth;
    PointRun line;
  };
  const std::vector<Row> rows = {
      {"pull-out NaN", kNaN, 30, kDepth, {{0, y, 0}, {30, y, 0}}},
      {"negative pull-out", -1, 30, kDepth, {{0, y, 0}, {30, y, 0}}},
      {"length NaN", 3, kNaN, kDepth, {{0, y, 0}, {30, y, 0}}},
      {"depth NaN", 3, 30, kNaN, {{0, y, 0}, {30, y, 0}}},
      {"a line of no length", 3, 30, kDepth, {{4, y, 0}, {4, y, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    p.pullOut = r.pullOut;
    p.threadLength = r.length;
    p.threadDepth = r.depth;
    TraceOwner t(PolylineTrace(r.line));
    EXPECT_EQ(Traced([&] { return TurnThreadPullOut(&p, t.trace, &out); }), ERR_BAD_ARG);
    EXPECT_FALSE(ThreadTraces().empty());
    EXPECT_EQ(out, sentinel);
  }
}

// The offsets of an axial line: every vertex depth + allowance from the
// line's radius on one side, spanning the line's length.
struct AxialResult {
  double y0, y1, x0, x1;
};

std::vector<AxialResult> AxialResults(const TraceListNode_t* out) {
  std::vector<AxialResult> r;
  for (const PointRun& run : ListPoints(out)) {
    AxialResult a{1e300, -1e300, 1e300, -1e300};
    for (const Vec3_t& v : run) {
      a.y0 = std::fmin(a.y0, v.y);
      a.y1 = std::fmax(a.y1, v.y);
      a.x0 = std::fmin(a.x0, v.x);
      a.x1 = std::fmax(a.x1, v.x);
    }
    r.push_back(a);
  }
  return r;
}

// One node per trace: runs along +x (forward) or back.
void AppendRun(bool forward, TraceListNode_t** list) {
  if (forward) {
    AppendPolyline({{-5, 8, 0}, {40, 8, 0}}, list);
  } else {
    AppendPolyline({{40, 8, 0}, {-5, 8, 0}}, list);
  }
}

TEST(TurnAxialLines, RadiusSideAndOffset) {
  double t = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  struct Row {
    const char* name;
    int32_t radiusMode, side, direction;
    std::vector<bool> forward;  // the nodes' traces
    std::vector<double> sign;   // of each node's offset: +1 above the line
    double y;
  };
  const std::vector<Row> rows = {
      {"radius zero, running with the trace", 0, 1, 1, {true}, {1}, 8.47},
      {"radius one", 1, 1, 1, {true}, {1}, 9.2},
      {"keepDirection 0", 0, 0, 1, {true}, {-1}, 8.47},
      {"towards -x", 0, 1, -1, {false}, {-1}, 8.47},
      {"the flag flips against the trace and carries over", 0, 1, 1, {true, false, false, true}, {1, -1, 1, 1},
       8.47},
  };
  const double x0 = 0, length = 30, depth = 0.4, allowance = 0.1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    OwnedTraceList list, out;
    for (const bool f : r.forward) AppendRun(f, &list.l);
    ASSERT_EQ(TurnAxialLines(r.radiusMode, nullptr, r.side, r.direction, t, depth, allowance, length, &x0, 9.2, 8.47,
                             list.l, &out.l),
              ERR_OK);
    const std::vector<AxialResult> got = AxialResults(out.l);
    ASSERT_EQ(got.size(), r.forward.size());
    const double lo = r.direction == 1 ? x0 : x0 - length, hi = lo + length;
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(got[i].y0, r.y + r.sign[i] * (depth + allowance), 1e-9);
      EXPECT_NEAR(got[i].y1, got[i].y0, 1e-9) << "a straight line along the axis";
      EXPECT_NEAR(got[i].x0, lo, 1e-9);
      EXPECT_NEAR(got[i].x1, hi, 1e-9);
    }
  }
  // No offset: the line itself.
  OwnedTraceList list, out;
  AppendRun(true, &list.l);
  ASSERT_EQ(TurnAxialLines(0, nullptr, 1, 1, t, 0.0, 0.0, length, &x0, 9.2, 8.47, list.l, &out.l), ERR_OK);
  ASSERT_EQ(ListPoints(out.l).size(), 1u);
  ExpectPoints(ListPoints(out.l)[0], {{0, 8.47, 0}, {30, 8.47, 0}}, 0);
}

// A zero line (direction 0, or a radiusMode that takes the line before on
// the first node) is refused at its node; the results of the nodes before a
// failing node stay.
TEST(TurnAxialLines, FailingNodes) {
  double t = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  const double x0 = 0;
  struct Row {
    const char* name;
    int32_t radiusMode, direction;
    bool secondBroken;
    ErrorKind want;
    size_t kept;
  };
  const Row rows[] = {
      {"direction 0", 0, 0, false, ERR_FAILED, 0},
      {"radiusMode 2 on the first node", 2, 1, false, ERR_FAILED, 0},
      {"a second node without a segment", 0, 1, true, ERR_BAD_ARG, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    OwnedTraceList list, out;
    AppendRun(true, &list.l);
    if (r.secondBroken) {
      AppendPolyline({{3, 8, 0}}, &list.l);
    } else {
      AppendRun(true, &list.l);
    }
    EXPECT_EQ(Traced([&] {
                return TurnAxialLines(r.radiusMode, nullptr, 1, r.direction, t, 0.5, 0, 30, &x0, 9.2, 8.47, list.l,
                                      &out.l);
              }),
              r.want);
    bool ours = false;
    for (const auto& [code, source] : ThreadTraces()) ours = ours || (code == r.want && std::string(source) == "src/TurnThread");
    EXPECT_TRUE(ours) << "the failure is traced";
    EXPECT_EQ(ListPoints(out.l).size(), r.kept);
  }
  OwnedTraceList list, out;
  AppendRun(true, &list.l);
  EXPECT_EQ(TurnAxialLines(0, nullptr, 1, 1, t, 0.5, 0, 30, &x0, 9.2, 8.47, nullptr, &out.l), ERR_BAD_ARG);
  EXPECT_EQ(TurnAxialLines(0, nullptr, 1, 1, t, 0.5, 0, 30, nullptr, 9.2, 8.47, list.l, &out.l), ERR_BAD_ARG);
  EXPECT_EQ(TurnAxialLines(0, nullptr, 1, 1, t, 0.5, 0, 30, &x0, 9.2, 8.47, list.l, nullptr), ERR_BAD_ARG);
  const double bad = kNaN;
  EXPECT_EQ(TurnAxialLines(0, nullptr, 1, 1, t, kNaN, 0, 30, &x0, 9.2, 8.47, list.l, &out.l), ERR_BAD_ARG);
  EXPECT_EQ(TurnAxialLines(0, nullptr, 1, 1, t, 0.5, 0, kNaN, &x0, 9.2, 8.47, list.l, &out.l), ERR_BAD_ARG);
  EXPECT_EQ(TurnAxialLines(0, nullptr, 1, 1, t, 0.5, 0, 30, &bad, 9.2, 8.47, list.l, &out.l), ERR_BAD_ARG);
  EXPECT_EQ(TurnAxialLines(0, nullptr, 1, 1, t, 0.5, 0, 30, &x0, 9.2, kNaN, list.l, &out.l), ERR_BAD_ARG);
  EXPECT_EQ(out.l, nullptr);
}

}  // namespace
}  // namespace turn_thread_test

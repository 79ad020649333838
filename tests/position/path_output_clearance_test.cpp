#include "position/PathOutputClearance.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/contact_tools.h"
#include "tests/support/drop_reference.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_parts.h"
#include "tests/support/recording_display_hooks.h"
#include "trace/traceHandle.h"

namespace {

using meshtest::GeomPtr;

struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
struct ContextDeleter {
  void operator()(ProjContext_t* c) const { ProjContextFree(&c); }
};
struct ArrayDeleter {
  void operator()(Array_t* a) const { ArrayFree(a); }
};

// A part with a ball of radius 5 over it (tolerances 0.01 and 0.01: margin
// 0.04), a context and its sink array.
struct Scene {
  GeomPtr geom;
  std::unique_ptr<ProjSetup_t, SetupDeleter> setup;
  std::unique_ptr<Array_t, ArrayDeleter> positions;
  std::unique_ptr<ProjContext_t, ContextDeleter> context;
  ref::Profile profile;
  explicit Scene(GeomPtr g, bool wideShank = false, int32_t kind = TOOL_BALL) : geom(std::move(g)) {
    MToolPtr tool = MakeContactTool(kind, wideShank);
    profile = ref::ProfileOf(*tool);
    ProjSetup_t* s = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, tool.release(), geom.get(), &s), ERR_OK);
    setup.reset(s);
    Array_t* a = nullptr;
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 500, 500, &a), ERR_OK);
    positions.reset(a);
    ProjContext_t* c = nullptr;
    EXPECT_EQ(ProjContextCreate(s, nullptr, nullptr, a, ProjSinkAppend, nullptr, &c), ERR_OK);
    context.reset(c);
  }
  double Margin() const { return 2.0 * (setup->insideTol + setup->outsideTol); }
  int32_t Blocked(int32_t ignoreNearStart, std::vector<Vec3_t> pts, ErrorKind* rc = nullptr) {
    Array_t* a = nullptr;
    EXPECT_EQ(ArrayCreate(sizeof(Vec3_t), 8, 8, &a), ERR_OK);
    for (const Vec3_t& p : pts) EXPECT_EQ(ArrayAdd(&p, a), ERR_OK);
    int32_t blocked = -1;
    const ErrorKind r = PathOutputLinkBlocked(ignoreNearStart, a, context.get(), positions.get(), &blocked);
    if (rc != nullptr) *rc = r;
    EXPECT_EQ(r, ERR_OK);
    ArrayFree(a);
    return blocked;
  }
};

// The tip height of the ball at distance d (< 5) from the boss's top edge.
double OverEdge(double d) { return 5.0 - 5.0 + std::sqrt(25.0 - d * d); }

TEST(PathOutputLinkBlocked, OverAndBesideTheBoss) {
  for (bool wide : {false, true}) {
    Scene sc(parts::PlateWithBoss(), wide);
    EXPECT_EQ(sc.Blocked(0, {{-20, 5, 1}, {20, 5, 1}}), 1);
    EXPECT_EQ(sc.Blocked(0, {{-20, -15, 1}, {20, -15, 1}}), 0);
    // Over the boss high enough, and a polyline that climbs over it.
    EXPECT_EQ(sc.Blocked(0, {{-20, 5, 6}, {20, 5, 6}}), 0);
    EXPECT_EQ(sc.Blocked(0, {{-20, 5, 1}, {-10, 5, 6}, {20, 5, 6}}), 0);
    EXPECT_EQ(sc.Blocked(0, {{-20, 5, 1}, {-4, 5, 1}, {20, 5, 6}}), 1);
    // A vertical two-point list: not blocked, even inside the boss.
    EXPECT_EQ(sc.Blocked(0, {{5, 5, 1}, {5, 5, 20}}), 0);
  }
}

TEST(PathOutputLinkBlocked, MarginIsInclusive) {
  Scene sc(parts::PlateWithBoss());
  const double m = sc.Margin();
  EXPECT_DOUBLE_EQ(m, 0.04);
  // Over the plate (tool height 0) beside the boss.
  EXPECT_EQ(sc.Blocked(0, {{-20, -15, -m + 1e-9}, {20, -15, -m + 1e-9}}), 0);
  EXPECT_EQ(sc.Blocked(0, {{-20, -15, -m - 1e-6}, {20, -15, -m - 1e-6}}), 1);
  // The line between the points' heights: from above the margin to below it.
  EXPECT_EQ(sc.Blocked(0, {{-20, -15, 0}, {20, -15, -2 * m - 1e-3}}), 1);
}

TEST(PathOutputLinkBlocked, NearStartIgnoredOnlyOnRequest) {
  Scene sc(parts::PlateWithBoss());
  // From just inside the ball's reach of the boss's edge away from it: the
  // first 0.01 sees the edge (up to 0.316), beyond it the plate.
  const double x0 = -5.0 + 0.01;
  ASSERT_GT(OverEdge(5.0 - 0.01), 0.3);
  const std::vector<Vec3_t> link = {{x0, 5, 0.1}, {-20, 5, 0.1}};
  EXPECT_EQ(sc.Blocked(0, link), 1);
  EXPECT_EQ(sc.Blocked(1, link), 0);
  // Beyond the margin the edge blocks also with the exception.
  EXPECT_EQ(sc.Blocked(1, {{-20, 5, 0.1}, {x0, 5, 0.1}}), 1);
}

TEST(PathOutputLinkBlocked, MissingListsAndRoundedPoints) {
  Scene sc(parts::PlateWithBoss());
  int32_t blocked = -1;
  EXPECT_EQ(PathOutputLinkBlocked(0, nullptr, sc.context.get(), sc.positions.get(), &blocked), ERR_OK);
  EXPECT_EQ(blocked, 1);
  Array_t* a = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(Vec3_t), 4, 4, &a), ERR_OK);
  EXPECT_EQ(PathOutputLinkBlocked(0, a, sc.context.get(), sc.positions.get(), &blocked), ERR_OK);
  EXPECT_EQ(blocked, 1);
  // One point: no pair to test.
  const Vec3_t p{-20.123456789, -15, 1}, q{20, -15.987654321, 1};
  ASSERT_EQ(ArrayAdd(&p, a), ERR_OK);
  EXPECT_EQ(PathOutputLinkBlocked(0, a, sc.context.get(), sc.positions.get(), &blocked), ERR_OK);
  EXPECT_EQ(blocked, 0);
  // The points come back rounded to 8 decimals.
  ASSERT_EQ(ArrayAdd(&q, a), ERR_OK);
  EXPECT_EQ(PathOutputLinkBlocked(0, a, sc.context.get(), sc.positions.get(), &blocked), ERR_OK);
  EXPECT_EQ(blocked, 0);
  EXPECT_NEAR(static_cast<Vec3_t*>(ArrayAt(a, 0))->x, -20.12345679, 1e-14);
  EXPECT_NEAR(static_cast<Vec3_t*>(ArrayAt(a, 1))->y, -15.98765432, 1e-14);
  // A point that is not finite: the list is blocked.
  for (double bad : {std::nan(""), HUGE_VAL}) {
    for (const Vec3_t& q : {Vec3_t{bad, 0, 1}, Vec3_t{0, bad, 1}, Vec3_t{0, 0, bad}}) {
      ASSERT_EQ(ArrayAdd(&q, a), ERR_OK);
      EXPECT_EQ(PathOutputLinkBlocked(0, a, sc.context.get(), sc.positions.get(), &blocked), ERR_OK);
      EXPECT_EQ(blocked, 1);
      ASSERT_EQ(ArrayTruncate(a, 2), ERR_OK);
    }
  }
  ArrayFree(a);
  EXPECT_EQ(PathOutputLinkBlocked(0, nullptr, sc.context.get(), sc.positions.get(), nullptr), ERR_BAD_ARG);
}

// A random link over the boss against the brute force: blocked exactly when
// the brute-force height along it (every 0.005) rises above the link by more
// than the margin, away from the borderline (the ball's height climbs
// steeply where it first touches an edge, so a sampled judge keeps off).
TEST(PathOutputLinkBlocked, AgreesWithTheBruteForce) {
  Scene sc(parts::PlateWithBoss());
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-20.0, 30.0), z(-1.0, 7.0);
  int decided = 0;
  for (int i = 0; i < 40; ++i) {
    const Vec3_t a{u(rng), u(rng), z(rng)}, b{u(rng), u(rng), z(rng)};
    const double L = std::hypot(b.x - a.x, b.y - a.y);
    double worst = -DBL_MAX;  // the largest excess of the brute force over the link
    const int n = static_cast<int>(L / 0.005) + 1;
    // Under the sanitizers every stride-th sample, and the link's end.
    const int stride = testsupport::JudgeStride();
    for (int k = 0; k <= n; k = (k < n && k + stride > n) ? n : k + stride) {
      const double t = static_cast<double>(k) / n;
      const ref::Drop d = ref::BruteDrop(sc.profile, sc.geom.get(), a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
      if (d.found) worst = std::max(worst, d.tip - (a.z + t * (b.z - a.z)));
    }
    const double m = sc.Margin();
    if (std::fabs(worst - m) < 0.25) continue;  // too near the borderline for a sampled judge
    ++decided;
    EXPECT_EQ(sc.Blocked(0, {a, b}), worst > m ? 1 : 0) << i;
  }
  EXPECT_GT(decided, 30);
}

TEST(PathOutputTraceBlocked, LinesAndArcsThroughTheirPolyline) {
  Scene sc(parts::PlateWithBoss());
  int32_t blocked = -1;
  TraceOwner t;
  // An arc at height 1 over the boss, and one beside it.
  Vec3_t a{-10, 5, 1}, mid{5, 12, 1}, b{20, 5, 1};
  ASSERT_EQ(TraceArcCreate(&a, &mid, &b, &t.trace), ERR_OK);
  ASSERT_EQ(PathOutputTraceBlocked(t.trace, sc.context.get(), sc.positions.get(), &blocked), ERR_OK);
  EXPECT_EQ(blocked, 1);
  TraceOwner beside;
  a = Vec3_t{-20, -25, 1};
  mid = Vec3_t{5, -12, 1};
  b = Vec3_t{25, -25, 1};
  ASSERT_EQ(TraceArcCreate(&a, &mid, &b, &beside.trace), ERR_OK);
  ASSERT_EQ(PathOutputTraceBlocked(beside.trace, sc.context.get(), sc.positions.get(), &blocked), ERR_OK);
  EXPECT_EQ(blocked, 0);
  // The arc's chord passes the boss, the arc itself crosses it: the polyline is tested, not the chord.
  TraceOwner bulge;
  a = Vec3_t{-10, -10, 1};
  mid = Vec3_t{5, 5, 1};
  b = Vec3_t{20, -10, 1};
  ASSERT_EQ(TraceArcCreate(&a, &mid, &b, &bulge.trace), ERR_OK);
  ASSERT_EQ(PathOutputTraceBlocked(bulge.trace, sc.context.get(), sc.positions.get(), &blocked), ERR_OK);
  EXPECT_EQ(blocked, 1);
  // Lines: the vertices come back rounded.
  TraceOwner line;
  a = Vec3_t{-20.123456789, -15, 1};
  b = Vec3_t{20, -15, 1};
  ASSERT_EQ(TraceLineCreate(&a, &b, &line.trace), ERR_OK);
  ASSERT_EQ(PathOutputTraceBlocked(line.trace, sc.context.get(), sc.positions.get(), &blocked), ERR_OK);
  EXPECT_EQ(blocked, 0);
  RingNode_t* cursor = nullptr;
  TraceSegment_t s;
  ASSERT_EQ(TraceNextSegment(line.trace, &cursor, &s), 1);
  EXPECT_NEAR(s.vertex[0]->x, -20.12345679, 1e-14);
  // A vertex that is not a number: blocked.
  s.vertex[1]->z = std::nan("");
  ASSERT_EQ(PathOutputTraceBlocked(line.trace, sc.context.get(), sc.positions.get(), &blocked), ERR_OK);
  EXPECT_EQ(blocked, 1);
  // No trace: blocked.
  ASSERT_EQ(PathOutputTraceBlocked(nullptr, sc.context.get(), sc.positions.get(), &blocked), ERR_OK);
  EXPECT_EQ(blocked, 1);
}

TEST(PathOutputTraceBlockedAwayFromEnd, IgnoresThreeMarginsNearItsReference) {
  Scene sc(parts::PlateWithBoss());
  const double x0 = -5.0 + 0.01;  // the ball sees the boss's edge for the first 0.01
  struct Case {
    int32_t atStart;
    bool reversed;  // the trace runs towards the edge
    int32_t want;
  };
  const Case cases[] = {{1, false, 0}, {0, false, 1}, {0, true, 0}, {1, true, 1}};
  for (const Case& k : cases) {
    TraceOwner t;
    Vec3_t a{x0, 5, 0.1}, b{-20, 5, 0.1};
    if (k.reversed) std::swap(a, b);
    ASSERT_EQ(TraceLineCreate(&a, &b, &t.trace), ERR_OK);
    int32_t blocked = -1;
    ASSERT_EQ(PathOutputTraceBlockedAwayFromEnd(k.atStart, t.trace, sc.context.get(), sc.positions.get(), &blocked),
              ERR_OK);
    EXPECT_EQ(blocked, k.want) << k.atStart << " " << k.reversed;
  }
  // The allowance is two margins: a position 0.06 above the line does not block.
  TraceOwner t;
  Vec3_t a{-20, -15, -0.06}, b{20, -15, -0.06};
  ASSERT_EQ(TraceLineCreate(&a, &b, &t.trace), ERR_OK);
  int32_t blocked = -1;
  ASSERT_EQ(PathOutputTraceBlockedAwayFromEnd(1, t.trace, sc.context.get(), sc.positions.get(), &blocked), ERR_OK);
  EXPECT_EQ(blocked, 0);
  ASSERT_EQ(PathOutputTraceBlocked(t.trace, sc.context.get(), sc.positions.get(), &blocked), ERR_OK);
  EXPECT_EQ(blocked, 1);
}

TEST(PathOutputHighestAlongSegment, IsTheBruteForceHighest) {
  for (bool wide : {false, true}) {
    Scene sc(parts::Dome(12), wide);
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> u(-14.0, 14.0);
    for (int i = 0, segments = testsupport::JudgeCases(4, 1); i < segments; ++i) {
      Vec3_t a{u(rng), u(rng), 0}, b{u(rng), u(rng), 0};
      double highest = 0;
      ASSERT_EQ(PathOutputHighestAlongSegment(&a, &b, nullptr, sc.context.get(), nullptr, nullptr, &highest), ERR_OK);
      double judge = -DBL_MAX;
      const int n = static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 0.005) + 1;
      for (int k = 0; k <= n; ++k) {
        const double t = static_cast<double>(k) / n;
        const ref::Drop d = ref::BruteDrop(sc.profile, sc.geom.get(), a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
        if (d.found) judge = std::max(judge, d.tip);
      }
      // Within the walk's tolerance (and the strip's offsets below the part);
      // the judge samples every 0.005 and may miss a crest by a little.
      EXPECT_LE(highest, judge + 0.003) << i;
      EXPECT_GE(highest, judge - 2 * 0.01) << i;
    }
    // Far off the part: no valid position.
    Vec3_t a{100, 100, 0}, b{120, 100, 0};
    double highest = 0;
    ASSERT_EQ(PathOutputHighestAlongSegment(&a, &b, nullptr, sc.context.get(), nullptr, nullptr, &highest), ERR_OK);
    EXPECT_EQ(highest, -DBL_MAX);
  }
}

TEST(PathOutputProbeSide, TurnsAwayFromAWallOnEitherSide) {
  InstalledRecordingHooks hooks;
  Scene sc(parts::PlateWithBoss());
  // Just inside the ball's reach of the boss's left wall.
  const Vec3_t P{-4.99, 5, 0};
  struct Case {
    Vec3_t D;
    int32_t side;
  };
  // Moving +Y the left (TOOL_AXIS x D = -X) is away from the boss.
  const Case cases[] = {{{0, 1, 0}, 0}, {{0, -1, 0}, 1}};
  for (const Case& k : cases) {
    int32_t side = -1;
    ASSERT_EQ(PathOutputProbeSide(&P, &k.D, sc.context.get(), sc.positions.get(), &side), ERR_OK);
    EXPECT_EQ(side, k.side);
  }
  // The right-hand probe line is drawn in colour 4.
  ASSERT_FALSE(hooks.log.empty());
  EXPECT_EQ(hooks.log.front().rfind("line 4 ", 0), 0u);
}

TEST(PathOutputProbeSide, TieSettledByTheContactDirection) {
  // On a ridge under P the left probe touches the ridge to its right
  // (against the left): right; in a groove it touches the left wall: left.
  struct Case {
    bool groove;
    int32_t side;
  };
  for (const Case& k : {Case{false, 1}, Case{true, 0}}) {
    Scene sc(parts::Roof(k.groove));
    const Vec3_t P{0, 0, 0}, D{0, 1, 0};
    int32_t side = -1;
    ASSERT_EQ(PathOutputProbeSide(&P, &D, sc.context.get(), sc.positions.get(), &side), ERR_OK);
    EXPECT_EQ(side, k.side) << k.groove;
  }
}

TEST(PathOutputProbeDirection, TurnsAwayFromAWallAndSettlesTies) {
  Scene sc(parts::PlateWithBoss());
  const Vec3_t P{-4.99, 5, 0};
  struct Case {
    Vec3_t dir;
    double wantX;
  };
  for (const Case& k : {Case{{1, 0, 0}, -1}, Case{{-1, 0, 0}, -1}}) {
    Vec3_t d = k.dir;
    ASSERT_EQ(PathOutputProbeDirection(&P, nullptr, sc.context.get(), sc.positions.get(), &d), ERR_OK);
    EXPECT_EQ(d.x, k.wantX);
  }
  // Ties: on a ridge the probe's contact lies behind it (reversed), in a groove ahead (kept).
  for (bool groove : {false, true}) {
    Scene roof(parts::Roof(groove));
    for (double dx : {1.0, -1.0}) {
      Vec3_t d{dx, 0, 0};
      const Vec3_t O{0, 0, 0};
      ASSERT_EQ(PathOutputProbeDirection(&O, nullptr, roof.context.get(), roof.positions.get(), &d), ERR_OK);
      EXPECT_EQ(d.x, groove ? dx : -dx) << groove;
    }
  }
  // A flat at the edge of its reach over a plate: equal heights on both
  // sides, one probe ends off the part; the direction is turned towards it.
  Scene plate(parts::Plate(-20, -20, 5, 20, 0), false, TOOL_FLAT);
  const Vec3_t E{9.97, 0, 0};
  for (double dx : {1.0, -1.0}) {
    Vec3_t d{dx, 0, 0};
    ASSERT_EQ(PathOutputProbeDirection(&E, nullptr, plate.context.get(), plate.positions.get(), &d), ERR_OK);
    EXPECT_EQ(d.x, 1.0) << dx;
  }
}

}  // namespace

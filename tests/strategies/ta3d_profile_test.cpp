// Profile 3D offsets: on a level plate every offset of level k lies k d
// from the curve (brute-force distance to the curve), on the side asked
// for; the order of a group (one way, zigzag, reversed), its links, a
// count of one, no room beside the curve, open ends, and the refusals.
#include "strategies/TA3D.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "buffers/LevelRecord.h"
#include "tests/support/gbuffer_fixture.h"
#include "tests/support/offset3d_scene.h"
#include "trace/traceMeasure.h"
#include "trace/traceSide.h"

using namespace offset3dtest;
using sbufftest::Plate;
using sbufftest::TraceListPtr;

namespace {

constexpr double kTol = 0.01;

struct GroupsDeleter {
  void operator()(TraceListListNode_t* g) const { TraceListListFree(&g); }
};
using GroupsPtr = std::unique_ptr<TraceListListNode_t, GroupsDeleter>;

struct Pass {
  int32_t code;
  std::vector<Vec3_t> points;
};

std::vector<std::vector<Pass>> Groups(const TraceListListNode_t* groups) {
  std::vector<std::vector<Pass>> out;
  if (groups == nullptr) return out;
  const TraceListListNode_t* g = groups;
  do {
    std::vector<Pass> passes;
    for (const TraceListNode_t* n = g->traces; n != nullptr;) {
      passes.push_back({n->segmentCode, Points(n->trace)});
      n = TraceListNext(n);
      if (n == g->traces) break;
    }
    out.push_back(passes);
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != groups);
  return out;
}

std::vector<Vec3_t> Square(double x0, double y0, double x1, double y1) {
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

struct Plan {
  int32_t zigzag = 0, firstSide = 1, bothSides = 1, reverse = 0;
  double d = 1.0;
  int32_t count = 2;
};

// The profile offsets of the curves over a plate of [-20, 20]^2 with a ball
// of radius 1.
struct ProfileRun {
  meshtest::GeomPtr part = Plate(-20, -20, 20, 20, 0.0);
  sbufftest::SetupPtr setup = sbufftest::MakeSetup(part.get(), 1.0, kTol);
  GroupsPtr groups;
  ErrorKind rc = ERR_OK;
  ProfileRun(const Plan& p, const std::vector<std::vector<Vec3_t>>& curves, CProgressMonitor* monitor = nullptr) {
    TraceListNode_t* list = nullptr;
    for (const auto& c : curves) EXPECT_EQ(TraceListAppend(Polyline(c), &list), ERR_OK);
    TraceListPtr owned(list);
    TraceListListNode_t* out = nullptr;
    rc = Ta3dProfileOffsets(monitor, p.zigzag, p.firstSide, p.bothSides, p.reverse, 1, kTol, setup.get(), 0.1, p.d,
                            p.count, list, &out);
    groups.reset(out);
    // The caller's curves stay as they were.
    size_t k = 0;
    for (const Trace_t* t : sbufftest::Traces(list)) {
      const std::vector<Vec3_t> pts = Points(t);
      EXPECT_EQ(pts.size(), curves[k].size());
      ++k;
    }
  }
};

TEST(Ta3dProfileOffsets, EveryLevelLiesItsStepoversFromTheCurveOnItsSide) {
  // A counter-clockwise square with a notch: left is inside.
  const std::vector<Vec3_t> curve = {{-8, -8, 0}, {8, -8, 0},  {8, 8, 0},  {1.5, 8, 0}, {1.5, 3, 0},
                                     {-1.5, 3, 0}, {-1.5, 8, 0}, {-8, 8, 0}, {-8, -8, 0}};
  Plan plan;
  plan.count = 3;
  ProfileRun run(plan, {curve});
  ASSERT_EQ(run.rc, ERR_OK);
  const auto groups = Groups(run.groups.get());
  ASSERT_EQ(groups.size(), 1u);
  Trace_t* source = Polyline(curve);
  // Left levels outermost first, the curve, the right levels: the passes'
  // distances from the curve (0 for the curve) with their sides.
  std::vector<double> levels;
  for (const Pass& p : groups[0]) {
    if (p.code != 0) continue;
    double lo = DBL_MAX, hi = 0;
    int left = 0, right = 0;
    for (const Vec3_t& q : p.points) {
      const double dist = DistanceToPolyline(q, curve);
      lo = std::min(lo, dist);
      hi = std::max(hi, dist);
      const int s = TracePointSide(&q, source);
      left += s == 1;
      right += s == -1;
    }
    EXPECT_LE(hi - lo, 0.3);
    const double level = std::round(hi / plan.d);
    EXPECT_NEAR(hi, level * plan.d, 0.3);
    levels.push_back(left > right ? level : -level);
  }
  EXPECT_EQ(levels, (std::vector<double>{3, 2, 1, 0, -1, -2, -3}));
  RingDestroy(&source);
}

TEST(Ta3dProfileOffsets, SidesCountsAndRoom) {
  struct Case {
    const char* name;
    Plan plan;
    std::vector<Vec3_t> curve;
    size_t passes;  // code 0
    int inside;     // of them strictly inside the curve's box
  };
  Plan one;
  one.count = 1;
  Plan leftOnly;
  leftOnly.bothSides = 0;
  leftOnly.count = 3;
  Plan rightOnly = leftOnly;
  rightOnly.firstSide = 0;
  Plan noRoom = leftOnly;
  const std::vector<Case> cases = {
      {"count 1 gives one offset a side", one, Square(-5, -5, 5, 5), 3, 1},
      {"first side only: inside a counter-clockwise curve", leftOnly, Square(-5, -5, 5, 5), 4, 3},
      {"second side only: outside", rightOnly, Square(-5, -5, 5, 5), 4, 0},
      {"no room beside the curve: the curve alone", noRoom, Square(-0.5, -0.5, 0.5, 0.5), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileRun run(c.plan, {c.curve});
    ASSERT_EQ(run.rc, ERR_OK);
    const auto groups = Groups(run.groups.get());
    ASSERT_EQ(groups.size(), 1u);
    size_t passes = 0;
    int inside = 0;
    for (const Pass& p : groups[0]) {
      if (p.code != 0) {
        EXPECT_TRUE(p.code == PATH_SEG_TRANSITION || p.code == PATH_SEG_CUT) << p.code;
        continue;
      }
      ++passes;
      const Vec3_t& q = p.points[0];
      const double half = std::fabs(c.curve[0].x);
      inside += std::max(std::fabs(q.x), std::fabs(q.y)) < half - 1e-6 ? 1 : 0;
    }
    EXPECT_EQ(passes, c.passes);
    EXPECT_EQ(inside, c.inside);
  }
}

TEST(Ta3dProfileOffsets, OneWayZigzagAndReverseOrderAndLinkThePasses) {
  // An open curve along x: its offsets run beside it and end at its end
  // planes. One way, every pass runs like the curve and ends far from the
  // next one's start: nothing is linked. Zigzag, neighbours run against each
  // other, the passes next to the curve against it, and each end is close
  // to the next start: every pair is linked.
  const std::vector<Vec3_t> curve = {{-8, 2, 0}, {0, 2, 0}, {8, 2, 0}};
  struct Case {
    int32_t zigzag, reverse;
    std::vector<double> ys;      // of the code-0 passes in order
    std::vector<int> direction;  // +1 along x, -1 against
    size_t links;
  };
  const std::vector<Case> cases = {
      {0, 0, {4, 3, 2, 1, 0}, {1, 1, 1, 1, 1}, 0},
      {1, 0, {4, 3, 2, 1, 0}, {1, -1, 1, -1, 1}, 4},
      {1, 1, {0, 1, 2, 3, 4}, {-1, 1, -1, 1, -1}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zigzag " << c.zigzag << " reverse " << c.reverse);
    Plan plan;
    plan.zigzag = c.zigzag;
    plan.reverse = c.reverse;
    ProfileRun run(plan, {curve});
    ASSERT_EQ(run.rc, ERR_OK);
    const auto groups = Groups(run.groups.get());
    ASSERT_EQ(groups.size(), 1u);
    std::vector<double> ys;
    std::vector<int> direction;
    size_t links = 0;
    for (const Pass& p : groups[0]) {
      if (p.code != 0) {
        ++links;
        continue;
      }
      ys.push_back(p.points.front().y);
      direction.push_back(p.points.back().x > p.points.front().x ? 1 : -1);
      // Open ends stop at the end planes, at most a line spacing short.
      EXPECT_LE(std::fabs(std::fabs(p.points.front().x) - 8.0), 0.5);
      EXPECT_LE(std::fabs(std::fabs(p.points.back().x) - 8.0), 0.5);
      for (const Vec3_t& q : p.points) EXPECT_LE(std::fabs(q.x), 8.0 + 1e-6);
    }
    ASSERT_EQ(ys.size(), c.ys.size());
    for (size_t k = 0; k < ys.size(); ++k) EXPECT_NEAR(ys[k], c.ys[k], 1e-6);
    EXPECT_EQ(direction, c.direction);
    EXPECT_EQ(links, c.links);
  }
}

TEST(Ta3dProfileOffsets, OneGroupPerCurveInCurveOrder) {
  Plan plan;
  plan.count = 1;
  ProfileRun run(plan, {Square(-15, -15, -5, -5), Square(5, 5, 15, 15)});
  ASSERT_EQ(run.rc, ERR_OK);
  const auto groups = Groups(run.groups.get());
  ASSERT_EQ(groups.size(), 2u);
  // Each curve's offsets see the whole part again: both groups are whole.
  for (size_t g = 0; g < 2; ++g) {
    size_t passes = 0;
    for (const Pass& p : groups[g]) {
      if (p.code != 0) continue;
      ++passes;
      EXPECT_EQ(p.points[0].x < 0, g == 0);
    }
    EXPECT_EQ(passes, 3u);
  }
}

TEST(Ta3dProfileOffsets, NothingToDoRefusalsAndCancel) {
  meshtest::GeomPtr part = Plate(-20, -20, 20, 20, 0.0);
  sbufftest::SetupPtr setup = sbufftest::MakeSetup(part.get(), 1.0, kTol);
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(Polyline(Square(-5, -5, 5, 5)), &list), ERR_OK);
  TraceListPtr owned(list);
  TraceListListNode_t* out = nullptr;
  EXPECT_EQ(Ta3dProfileOffsets(nullptr, 0, 1, 1, 0, 1, kTol, nullptr, 0.1, 1.0, 2, list, &out), ERR_OK);
  EXPECT_EQ(Ta3dProfileOffsets(nullptr, 0, 1, 1, 0, 1, kTol, setup.get(), 0.1, 1.0, 2, nullptr, &out), ERR_OK);
  EXPECT_EQ(Ta3dProfileOffsets(nullptr, 0, 1, 1, 0, 1, kTol, setup.get(), 0.1, 1e-7, 2, list, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Ta3dProfileOffsets(nullptr, 0, 1, 1, 0, 1, kTol, setup.get(), 0.1, NAN, 2, list, &out), ERR_BAD_ARG);
  EXPECT_EQ(Ta3dProfileOffsets(nullptr, 0, 1, 1, 0, 1, kTol, setup.get(), NAN, 1.0, 2, list, &out), ERR_BAD_ARG);
  EXPECT_EQ(Ta3dProfileOffsets(nullptr, 0, 1, 1, 0, 1, kTol, setup.get(), 0.1, 1.0, -1, list, &out), ERR_BAD_ARG);
  gbuffertest::CancelAfter cancel(0);
  EXPECT_EQ(Ta3dProfileOffsets(&cancel, 0, 1, 1, 0, 1, kTol, setup.get(), 0.1, 1.0, 2, list, &out), ERR_CANCELLED);
  EXPECT_EQ(out, nullptr);
  // The ordering alone: both level arrays missing.
  Trace_t* curve = Polyline(Square(0, 0, 1, 1));
  EXPECT_EQ(Ta3dOrderProfilePasses(0, 0, 1.0, curve, nullptr, nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
}

}  // namespace

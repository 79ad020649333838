// Cut levels down to a floor found under the tool: pocket levels over the
// floor of a region, profile levels over the floor beside a profile, and
// the profile's floor probe itself, on a block standing on a plate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "base/bslist.h"
#include "regions/TAH.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_height_part.h"
#include "trace/tracenest.h"

namespace {

struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;

// Ball of radius 2, inside and outside tolerance 0.01 each.
SetupPtr BallSetup(Geom_t* part) {
  ProjSetup_t* raw = nullptr;
  EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, toolpart::Ball(4).release(), part, &raw),
            ERR_OK);
  return SetupPtr(raw);
}

Trace_t* Polyline(std::vector<Vec3_t> p) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const Vec3_t& q : p) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, q);
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// The rectangle (x0, y0)-(x1, y1), counter-clockwise or reversed.
Trace_t* Rect(double x0, double y0, double x1, double y1, bool clockwise) {
  std::vector<Vec3_t> p{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
  if (clockwise) std::reverse(p.begin(), p.end());
  return Polyline(p);
}

std::vector<double> Heights(const TahLevel_t* list) {
  std::vector<double> z;
  for (const TahLevel_t* l = list; l != nullptr;) {
    z.push_back(l->z);
    l = TahLevelNext(l);
    if (l == list) break;
  }
  return z;
}

void ExpectLevels(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << what << " level " << i;
}

// A region node over its own trace (freed with the node's list).
struct Region {
  TraceListNode_t* traces = nullptr;
  TraceNestNode_t* ring = nullptr;
  explicit Region(Trace_t* t) {
    EXPECT_EQ(TraceListAppend(t, &traces), ERR_OK);
    EXPECT_EQ(TraceNestFromList(traces, &ring), ERR_OK);
  }
  ~Region() {
    TraceNestFree(&ring);
    TraceFreeList(&traces);
  }
};

TEST(TahPocketLevels, DepthDownToTheFloorUnderTheTool) {
  meshtest::GeomPtr geom = parts::SteppedBlock();  // plate z 0, block z 3 over [0, 10] x [-10, 10]
  SetupPtr setup = BallSetup(geom.get());
  const struct {
    const char* what;
    double x0, y0, x1, y1;  // the region
    double top, roughStep, finishDepth, finishStep;
    bool withSetup;
    std::vector<double> want;
  } cases[] = {
      {"plate: rough then finish", -15, -5, -6, 5, 5, 2, 0.5, 0.25, true, {3.5, 2, 0.5, 0.25, 0}},
      {"block: one rough step", 1, -8, 9, 8, 5, 2, 0.5, 0.25, true, {3.5, 3.25, 3}},
      {"block: depth within the finish depth", 1, -8, 9, 8, 3.3, 2, 0.5, 0.25, true, {3.15, 3}},
      {"plate: no rough step leaves the rough part out", -15, -5, -6, 5, 5, 0, 0.5, 0.25, true, {0.25, 0}},
      {"plate: no steps at all", -15, -5, -6, 5, 5, 0, 0.5, 0, true, {5}},
      {"top on the floor", 1, -8, 9, 8, 3, 2, 0.5, 0.25, true, {3}},
      {"no set-up: no depth", -15, -5, -6, 5, 5, 2, 0.5, 0.25, false, {5}},
  };
  for (const auto& c : cases) {
    Region r(Rect(c.x0, c.y0, c.x1, c.y1, false));
    TahLevel_t* list = nullptr;
    ASSERT_EQ(TahPocketLevels(1e-5, c.top, c.roughStep, c.finishDepth, c.finishStep, nullptr, r.ring,
                              c.withSetup ? setup.get() : nullptr, &list),
              ERR_OK)
        << c.what;
    ExpectLevels(Heights(list), c.want, c.what);
    TahFreeLevels(&list);
  }
  // Extra levels: one on a computed level replaces it, one between is added,
  // both raised by the offset; the caller's array holds the raised values.
  Region r(Rect(-15, -5, -6, 5, false));
  Array_t* extra = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(double), 4, 4, &extra), ERR_OK);
  for (double e : {2.0, 1.0}) ASSERT_EQ(ArrayAdd(&e, extra), ERR_OK);
  TahLevel_t* list = nullptr;
  ASSERT_EQ(TahPocketLevels(1e-5, 5, 2, 0.5, 0.25, extra, r.ring, setup.get(), &list), ERR_OK);
  ExpectLevels(Heights(list), {3.5, 2.00001, 1.00001, 0.5, 0.25, 0}, "extra levels");
  EXPECT_DOUBLE_EQ(*static_cast<double*>(ArrayAt(extra, 1)), 1.00001);
  TahFreeLevels(&list);
  ArrayFree(extra);
  EXPECT_EQ(TahPocketLevels(1e-5, std::nan(""), 2, 0.5, 0.25, nullptr, r.ring, setup.get(), &list), ERR_BAD_ARG);
  EXPECT_EQ(TahPocketLevels(1e-5, 5, 2, 0.5, 0.25, nullptr, r.ring, setup.get(), nullptr), ERR_BAD_ARG);
  for (double bad : {std::nan(""), -1.0}) {
    EXPECT_EQ(TahPocketLevels(1e-5, 5, bad, 0.5, 0.25, nullptr, r.ring, setup.get(), &list), ERR_BAD_ARG) << bad;
    EXPECT_EQ(TahPocketLevels(1e-5, 5, 2, 0.5, bad, nullptr, r.ring, setup.get(), &list), ERR_BAD_ARG) << bad;
  }
  EXPECT_EQ(list, nullptr);
}

// Against the floor known from the part: descending levels that end on the
// floor, no step longer than asked, the top never a level, and as many
// levels as the rough and finish divisions give.
TEST(TahPocketLevels, StepsEndOnTheFloorForGeneratedSettings) {
  meshtest::GeomPtr geom = parts::SteppedBlock();
  SetupPtr setup = BallSetup(geom.get());
  std::mt19937_64 rng(71);
  std::uniform_real_distribution<double> u(0, 1);
  for (int k = 0; k < 60; ++k) {
    const bool onBlock = k % 2 == 1;
    const double floor = onBlock ? 3 : 0;
    const double top = floor + 0.01 + 8 * u(rng);
    const double roughStep = 0.2 + 2.5 * u(rng), finishDepth = 0.8 * u(rng), finishStep = 0.05 + 0.4 * u(rng);
    Region r(onBlock ? Rect(1, -8, 9, 8, k % 4 == 1) : Rect(-15, -5, -6, 5, k % 4 == 0));
    TahLevel_t* list = nullptr;
    ASSERT_EQ(TahPocketLevels(1e-5, top, roughStep, finishDepth, finishStep, nullptr, r.ring, setup.get(), &list),
              ERR_OK);
    const std::vector<double> z = Heights(list);
    TahFreeLevels(&list);
    SCOPED_TRACE(testing::Message() << "top " << top << " floor " << floor << " rough " << roughStep << " finish "
                                    << finishDepth << "/" << finishStep);
    const double depth = top - floor;
    const double finish = std::min(depth, finishDepth);
    const size_t want = static_cast<size_t>(std::ceil((depth - finish) / roughStep - 1e-9)) +
                        static_cast<size_t>(std::ceil(finish / finishStep - 1e-9));
    ASSERT_FALSE(z.empty());
    EXPECT_NEAR(z.back(), floor, 1e-9);
    EXPECT_LT(z.front(), top);
    double prev = top;
    for (double h : z) {
      EXPECT_LT(h, prev);
      const double step = h < floor + finish - 1e-9 ? finishStep : roughStep;
      EXPECT_LE(prev - h, step + 1e-9);
      prev = h;
    }
    // Rounding of ceil on a depth that divides exactly may add one.
    EXPECT_GE(z.size() + 1, want);
    EXPECT_LE(z.size(), want + 1);
  }
}

struct Probe {
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  explicit Probe(ProjSetup_t* setup) {
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &positions), ERR_OK);
    EXPECT_EQ(ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);
  }
  ~Probe() {
    ProjContextFree(&context);
    ArrayFree(positions);
  }
};

TEST(TahProfileFloorProbe, BesideTheLongestSideOnItsLeft) {
  meshtest::GeomPtr geom = parts::SteppedBlock();
  SetupPtr setup = BallSetup(geom.get());
  Probe p(setup.get());
  const double r = 2;
  // The block's outline: counter-clockwise its first longest side is x = 10
  // running +y, whose left is the block top (x 9 to 7); clockwise it is
  // x = 0 running +y, whose left lies off the block (x -1 to -3), where the
  // ball comes down to the plate 2 away from the wall.
  const struct {
    const char* what;
    Trace_t* trace;
    double want;
  } cases[] = {
      {"outline counter-clockwise", Rect(0, -10, 10, 10, false), 3},
      {"outline clockwise", Rect(0, -10, 10, 10, true), 0},
      {"open line on the plate", Polyline({{-15, 5, 0}, {-15, -5, 0}}), 0},
      {"open line along the block's foot, block on the left", Polyline({{11, -5, 0}, {11, 5, 0}}), 3},
  };
  for (const auto& c : cases) {
    double h = 0;
    ASSERT_EQ(TahProfileFloorProbe(r, c.trace, p.context, p.positions, &h), ERR_OK) << c.what;
    EXPECT_NEAR(h, c.want, 1e-6) << c.what;
    EXPECT_GT(ArrayCount(p.positions), 1) << c.what;
    RingDestroy(const_cast<Trace_t**>(&c.trace));
  }
  // A circle (arcs) of radius 3 on the block, counter-clockwise: its chords'
  // left lies towards the centre, on the block.
  Trace_t* circle = nullptr;
  const Vec3_t centre{5, 0, 0}, xAxis{1, 0, 0}, normal{0, 0, 1};
  ASSERT_EQ(TraceCircleCreate(&centre, 3, &xAxis, &normal, &circle), ERR_OK);
  double h = 0;
  ASSERT_EQ(TahProfileFloorProbe(r, circle, p.context, p.positions, &h), ERR_OK);
  EXPECT_NEAR(h, 3, 1e-6);
  RingDestroy(&circle);
  // Errors: a longest side of no length, no part, no context.
  Trace_t* dot = Polyline({{1, 1, 0}, {1, 1, 0}});
  EXPECT_EQ(TahProfileFloorProbe(r, dot, p.context, p.positions, &h), ERR_BAD_ARG);
  RingDestroy(&dot);
  Trace_t* line = Polyline({{-15, 5, 0}, {-15, -5, 0}});
  EXPECT_EQ(TahProfileFloorProbe(r, line, nullptr, p.positions, &h), ERR_BAD_ARG);
  ProjSetup_t* partOf = p.context->setup;
  ProjSetup_t bare = *partOf;
  bare.part = nullptr;
  p.context->setup = &bare;
  EXPECT_EQ(TahProfileFloorProbe(r, line, p.context, p.positions, &h), ERR_BAD_ARG);
  p.context->setup = partOf;
  RingDestroy(&line);
}

TEST(TahProfileLevels, DepthRulesBesideTheProfile) {
  meshtest::GeomPtr geom = parts::SteppedBlock();
  SetupPtr setup = BallSetup(geom.get());
  Probe p(setup.get());
  const double r = 2;
  Trace_t* outline = Rect(0, -10, 10, 10, true);  // floor 0 beside it
  TraceListNode_t* profile = nullptr;
  ASSERT_EQ(TraceListAppend(outline, &profile), ERR_OK);
  // A list node without trace.
  TraceListNode_t* empty = static_cast<TraceListNode_t*>(calloc(1, sizeof(TraceListNode_t)));
  ASSERT_NE(empty, nullptr);
  empty->next = empty->prev = empty;
  const struct {
    const char* what;
    const TraceListNode_t* node;
    double top, roughStep, finishDepth, finishStep;
    std::vector<double> want;
  } cases[] = {
      {"rough then finish to the floor", profile, 5, 2, 0.5, 0.25, {3.5, 2, 0.5, 0.25, 0}},
      // Unlike pockets, a depth within the finish depth takes the whole
      // finish depth from the top.
      {"depth within the finish depth", profile, 0.3, 2, 0.5, 0.25, {0.05, -0.2}},
      {"top on the floor", profile, 0, 2, 0.5, 0.25, {0}},
      {"node without trace: the part's lowest z", empty, 5, 2, 0.5, 0.25, {3.5, 2, 0.5, 0.25, 0}},
      {"no profile: no depth", nullptr, 5, 2, 0.5, 0.25, {5}},
  };
  for (const auto& c : cases) {
    TahLevel_t* list = nullptr;
    ASSERT_EQ(TahProfileLevels(r, c.top, c.roughStep, c.finishDepth, c.finishStep, c.node, setup.get(), p.context,
                               p.positions, &list),
              ERR_OK)
        << c.what;
    ExpectLevels(Heights(list), c.want, c.what);
    TahFreeLevels(&list);
  }
  TahLevel_t* list = nullptr;
  EXPECT_EQ(TahProfileLevels(r, 5, 2, 0.5, 0.25, profile, setup.get(), nullptr, p.positions, &list), ERR_BAD_ARG);
  EXPECT_EQ(TahProfileLevels(r, std::nan(""), 2, 0.5, 0.25, profile, setup.get(), p.context, p.positions, &list),
            ERR_BAD_ARG);
  EXPECT_EQ(TahProfileLevels(r, 5, std::nan(""), 0.5, 0.25, profile, setup.get(), p.context, p.positions, &list),
            ERR_BAD_ARG);
  double h = 0;
  EXPECT_EQ(TahProfileFloorProbe(std::nan(""), outline, p.context, p.positions, &h), ERR_BAD_ARG);
  EXPECT_EQ(list, nullptr);
  TraceFreeList(&profile);
  TraceFreeList(&empty);
}

}  // namespace

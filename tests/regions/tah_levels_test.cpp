// Cut levels: the makers' rules as tables from worked examples, extra
// levels, the even levels with a zero or infinite step, flat, trace and
// island levels, face levels over a rasterised part, bad input, and freeing
// every field of a level list.
#include "regions/TAH.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "buffers/GBUFF.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/traceMaintain.h"

using namespace meshtest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Levels {
  TahLevel_t* l = nullptr;
  ~Levels() { TahFreeLevels(&l); }
  std::vector<double> Z() const {
    std::vector<double> out;
    const TahLevel_t* level = l;
    while (level != nullptr) {
      out.push_back(level->z);
      level = TahLevelNext(level);
      if (level == l) break;
    }
    return out;
  }
};

struct DoubleArray {
  Array_t* a = nullptr;
  explicit DoubleArray(std::vector<double> values = {}) {
    ArrayCreate(sizeof(double), 25, 25, &a);
    for (double v : values) ArrayAdd(&v, a);
  }
  ~DoubleArray() { ArrayFree(a); }
  std::vector<double> Values() const {
    std::vector<double> out;
    for (int i = 0; i < ArrayCount(a); ++i) out.push_back(*static_cast<double*>(ArrayAt(a, i)));
    return out;
  }
};

void ExpectHeights(const std::vector<double>& got, const std::vector<double>& want, double eps = 1e-12) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], eps) << "level " << i;
}

TEST(TahCutLevels, ExamplesOfTheRules) {
  struct Case {
    const char* what;
    double top, roughDepth, roughStep, finishDepth, finishStep;
    std::vector<double> want;
  };
  const std::vector<Case> cases = {
      {"rough 10 by 3", 0, 10, 3, 0, 0, {-2.5, -5, -7.5, -10}},
      {"no steps: the top", 7, 10, 0, 2, 0, {7}},
      {"depth 5 step 5.000009: one step (1e-5 rule)", 0, 5, 5.000009, 0, 0, {-5}},
      {"depth 5 step 5.00002: ceil gives one step", 0, 5, 5.00002, 0, 0, {-5}},
      {"depth 5 step 2: three steps", 0, 5, 2, 0, 0, {-5.0 / 3, -10.0 / 3, -5}},
      {"rough then finish", 10, 4, 2, 1, 0.5, {8, 6, 5.5, 5}},
      {"finish only", 10, 0, 0, 1, 0.5, {9.5, 9}},
  };
  for (const Case& c : cases) {
    Levels levels;
    ASSERT_EQ(TahCutLevels(1e-5, c.top, c.roughDepth, c.roughStep, c.finishDepth, c.finishStep, nullptr, &levels.l),
              ERR_OK)
        << c.what;
    SCOPED_TRACE(c.what);
    ExpectHeights(levels.Z(), c.want, 1e-9);
  }
}

TEST(TahCutLevels, ExtraLevelsReplaceOrJoinAndAreRaisedInTheCallersArray) {
  Levels levels;
  DoubleArray extra({-5.0000005, -3.2});
  ASSERT_EQ(TahCutLevels(1e-5, 0, 10, 2.5, 0, 0, extra.a, &levels.l), ERR_OK);
  ExpectHeights(levels.Z(), {-2.5, -3.2 + 1e-5, -5 + 1e-5 - 5e-7, -7.5, -10}, 1e-9);
  ExpectHeights(extra.Values(), {-5.0000005 + 1e-5, -3.2 + 1e-5}, 1e-12);
  // The maker appends to what the list holds.
  ASSERT_EQ(TahCutLevels(1e-5, -20, 0, 0, 0, 0, nullptr, &levels.l), ERR_OK);
  EXPECT_EQ(levels.Z().size(), 6u);
  EXPECT_EQ(levels.Z().back(), -20);
}

TEST(TahCutLevels, BadInputIsAClearError) {
  struct Case {
    double top, roughDepth, roughStep;
  };
  for (const Case c : {Case{kNaN, 10, 1}, Case{0, kNaN, 1}, Case{0, 10, kNaN}, Case{0, -10, 1}, Case{0, 10, -1},
                       Case{kInf, 10, 1}, Case{0, 1e7, 1e-3}, Case{0, 10, 1e-300}}) {
    Levels levels;
    EXPECT_EQ(TahCutLevels(1e-5, c.top, c.roughDepth, c.roughStep, 0, 0, nullptr, &levels.l), ERR_BAD_ARG)
        << c.top << " " << c.roughDepth << " " << c.roughStep;
    EXPECT_EQ(levels.l, nullptr);
  }
  // An infinite step divides nothing: the top alone.
  Levels levels;
  ASSERT_EQ(TahCutLevels(1e-5, 3, 10, kInf, 0, 0, nullptr, &levels.l), ERR_OK);
  ExpectHeights(levels.Z(), {3});
  // Ten thousand extra levels.
  std::vector<double> many;
  for (int i = 0; i < 10000; ++i) many.push_back(-0.001 * i);
  DoubleArray extra(many);
  Levels big;
  ASSERT_EQ(TahCutLevels(1e-5, 0, 10, 1, 0, 0, extra.a, &big.l), ERR_OK);
  EXPECT_GT(big.Z().size(), 9000u);
}

TEST(TahVCarveLevels, BothFloors) {
  {
    Levels levels;
    ASSERT_EQ(TahVCarveLevels(1e-5, 0, 1, 0.3, 0.5, 0.25, -1.4, nullptr, &levels.l), ERR_OK);
    ExpectHeights(levels.Z(), {-0.25, -0.5, -0.75, -1.0, -1.25});
  }
  {
    Levels levels;
    ASSERT_EQ(TahVCarveLevels(1e-5, 0, 1, 0.3, 0.5, 0.25, -0.6, nullptr, &levels.l), ERR_OK);
    ExpectHeights(levels.Z(), {-0.25, -0.5, -0.6});
  }
  {
    // No steps at all: the top; extra levels below the floor are not added.
    Levels levels;
    DoubleArray extra({-3, -0.1});
    ASSERT_EQ(TahVCarveLevels(1e-5, 0, 0, 0, 0, 0, -1, extra.a, &levels.l), ERR_OK);
    ExpectHeights(levels.Z(), {0, -0.1 + 1e-5});
    ExpectHeights(extra.Values(), {-3 + 1e-5, -0.1 + 1e-5});
  }
}

TEST(TahEvenLevels, StepsZeroStepsAndExtraLevels) {
  struct Case {
    const char* what;
    double top, bottom, step;
    std::vector<double> extra;
    ErrorKind rc;
    std::vector<double> want;
  };
  const std::vector<Case> cases = {
      {"10 to 0 by 3: step 2.5", 10, 0, 3, {}, ERR_OK, {7.5, 5, 2.5, 0}},
      {"exact division", 10, 0, 2.5, {}, ERR_OK, {7.5, 5, 2.5, 0}},
      {"top equal to bottom, step 0", 4, 4, 0, {}, ERR_OK, {4}},
      {"top below bottom", 1, 4, 1, {}, ERR_OK, {4}},
      {"zero step, stepped", 10, 0, 0, {}, ERR_BAD_ARG, {}},
      {"step 1e-300, stepped", 10, 0, 1e-300, {}, ERR_BAD_ARG, {}},
      {"NaN step, stepped", 10, 0, kNaN, {}, ERR_BAD_ARG, {}},
      {"zero step with extra levels", 10, 0, 0, {6, 3}, ERR_BAD_ARG, {}},
      {"negative step", 10, 0, -1, {}, ERR_BAD_ARG, {}},
      {"infinite step: the bottom", 10, 0, kInf, {}, ERR_OK, {0}},
      {"NaN top", kNaN, 0, 1, {}, ERR_BAD_ARG, {}},
      {"too many levels", 1e7, 0, 1, {}, ERR_BAD_ARG, {}},
      {"extra levels taken where they fall", 10, 0, 4, {8, 7.9, 1}, ERR_OK, {8, 7.9, 3.9, 1, 0}},
  };
  for (const Case& c : cases) {
    DoubleArray out({99});
    DoubleArray extra(c.extra);
    EXPECT_EQ(TahEvenLevels(c.top, c.bottom, c.step, c.extra.empty() ? nullptr : extra.a, out.a), c.rc) << c.what;
    SCOPED_TRACE(c.what);
    if (c.rc == ERR_OK) ExpectHeights(out.Values(), c.want, 1e-9);
  }
  EXPECT_EQ(TahEvenLevels(1, 0, 1, nullptr, nullptr), ERR_BAD_ARG);
}

TEST(TahTraceLevels, StartHeightsDistinctWithinAMillimetreThousandth) {
  OwnedTraceList traces;
  TraceListAppend(PolylineTrace({{0, 0, 1.0}, {1, 0, 1.0}}), &traces.l);
  TraceListAppend(PolylineTrace({{0, 0, 1.0005}, {1, 0, 5}}), &traces.l);
  TraceListAppend(PolylineTrace({{0, 0, 3}, {1, 0, 3}}), &traces.l);
  DoubleArray out({42});
  ASSERT_EQ(TahTraceLevels(traces.l, 0.5, out.a), ERR_OK);
  ExpectHeights(out.Values(), {3.5, 1.5});
  EXPECT_EQ(TahTraceLevels(traces.l, 0, nullptr), ERR_BAD_ARG);
}

TEST(TahRegionTreeLevels, IslandTopsAtOddDepths) {
  auto square = [](double x0, double x1, double z) {
    return PolylineTrace({{x0, x0, z}, {x1, x0, z}, {x1, x1, z}, {x0, x1, z}, {x0, x0, z}});
  };
  // Outer region (z 0) with an island (z 5) that holds a pocket (z 2) with an
  // island (z 4); the pocket's height is not an island top.
  NestRegion region({square(0, 100, 0), square(10, 90, 5), square(20, 80, 2), square(30, 70, 4)});
  DoubleArray out({4.0005});
  ASSERT_EQ(TahRegionTreeLevels(region.nest, out.a), ERR_OK);
  ExpectHeights(out.Values(), {5, 4.0005});
}

struct GeomDel {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using GeomHandle = std::unique_ptr<Geom_t, GeomDel>;

// A block 0..10 x 0..10 up to z 2 with a step up to z 5 over x 5..10.
GeomHandle SteppedPart() {
  Geom_t* g = nullptr;
  GeomCreate(1, GEOM_SRC_BUILT, &g);
  GeomAddMesh(BuiltBox({0, 0, 0}, {5, 10, 2}).release(), g);
  GeomAddMesh(BuiltBox({5, 0, 0}, {10, 10, 5}).release(), g);
  return GeomHandle(g);
}

TEST(TahFlatLevels, FlatAreasBelowTheTopRaisedByTheAllowance) {
  GeomHandle part = SteppedPart();
  DoubleArray out;
  TraceListNode_t* boundaries = nullptr;
  ASSERT_EQ(TahFlatLevels(0.01, part.get(), 10, 0.5, out.a, &boundaries), ERR_OK);
  ExpectHeights(out.Values(), {5.5 + 1e-5, 2.5 + 1e-5, 0.5 + 1e-5});
  EXPECT_NE(boundaries, nullptr);
  TraceFreeList(&boundaries);
  // The top limit: flat areas at the top (within the tolerance) or above it
  // are left out.
  ASSERT_EQ(TahFlatLevels(0.01, part.get(), 5.005, 0, out.a, nullptr), ERR_OK);
  ExpectHeights(out.Values(), {2 + 1e-5, 1e-5});
  EXPECT_EQ(TahFlatLevels(0.01, nullptr, 10, 0, out.a, nullptr), ERR_BAD_ARG);
}

// The stepped part's undersides (both blocks' bottoms at 0) face down and
// make no level: only the tops, under the limit as before.
TEST(TahUpwardFlatLevels, OnlyTheAreasFacingUp) {
  GeomHandle part = SteppedPart();
  DoubleArray out;
  TraceListNode_t* boundaries = nullptr;
  ASSERT_EQ(TahUpwardFlatLevels(0.01, part.get(), 10, 0.5, out.a, &boundaries), ERR_OK);
  ExpectHeights(out.Values(), {5.5 + 1e-5, 2.5 + 1e-5});
  ASSERT_NE(boundaries, nullptr);
  EXPECT_EQ(TraceListCount(boundaries), 2);
  TraceFreeList(&boundaries);
  ASSERT_EQ(TahUpwardFlatLevels(0.01, part.get(), 5.005, 0, out.a, nullptr), ERR_OK);
  ExpectHeights(out.Values(), {2 + 1e-5});
  EXPECT_EQ(TahUpwardFlatLevels(0.01, nullptr, 10, 0, out.a, nullptr), ERR_BAD_ARG);
}

TEST(TahFaceLevels, DepthFromTheRasterisedPartInsideTheRegion) {
  GeomHandle part = SteppedPart();
  Gbuff_t* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  const GbuffRange_t r{-2, 12, -2, 12, -1, 6};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, part.get(), &r, -1, 0.25, 1e-3, gb), ERR_OK);
  {
    // A region over the high step only: the part reaches 5; top 8, finish 1.
    NestRegion region({SquareTrace(6, 1, 9, 9)});
    Levels levels;
    ASSERT_EQ(TahFaceLevels(1e-5, 8, 1, 1, 0.5, nullptr, region.nest, gb, &levels.l), ERR_OK);
    ExpectHeights(levels.Z(), {7, 6, 5.5, 5}, 1e-6);
  }
  {
    // Over both steps the floor is 2; a depth below the finish depth gives
    // finish levels down to the part only.
    NestRegion region({SquareTrace(1, 1, 9, 9)});
    Levels levels;
    ASSERT_EQ(TahFaceLevels(1e-5, 2.6, 1, 1, 0.25, nullptr, region.nest, gb, &levels.l), ERR_OK);
    ExpectHeights(levels.Z(), {2.4, 2.2, 2.0}, 1e-6);  // 0.6 in three equal finish steps
  }
  {
    // The part reaches the top: one level at the top.
    NestRegion region({SquareTrace(6, 1, 9, 9)});
    Levels levels;
    ASSERT_EQ(TahFaceLevels(1e-5, 5, 1, 1, 0.5, nullptr, region.nest, gb, &levels.l), ERR_OK);
    ExpectHeights(levels.Z(), {5});
    // No buffer: no depth.
    Levels none;
    ASSERT_EQ(TahFaceLevels(1e-5, 5, 1, 1, 0.5, nullptr, region.nest, nullptr, &none.l), ERR_OK);
    ExpectHeights(none.Z(), {5});
  }
  GbuffFree(&gb);
}

TEST(TahFreeLevels, EveryFieldIsReleased) {
  TahLevel_t* list = nullptr;
  ASSERT_EQ(TahCutLevels(1e-5, 0, 3, 1, 0, 0, nullptr, &list), ERR_OK);
  TahLevel_t* level = list;
  do {
    TraceListAppend(SquareTrace(0, 0, 5, 5), &level->traces);
    TraceListAppend(SquareTrace(1, 1, 2, 2), &level->traces);
    TraceNestFromList(level->traces, &level->regions);
    TraceNestBuild(&level->regions);
    TraceListAppend(SquareTrace(0, 0, 1, 1), &level->auxTraces);
    TraceListAppend(SquareTrace(0, 0, 2, 1), &level->sourceTraces);
    // regionCopies: nest nodes holding their own copies of the traces.
    TraceListNode_t* copies = nullptr;
    TraceListCopy(level->traces, &copies);
    TraceNestFromList(copies, &level->regionCopies);
    TraceNestBuild(&level->regionCopies);
    // The nest owns the copies from here; the list nodes go.
    while (copies != nullptr) {
      TraceListNode_t* n = nullptr;
      BsListPopFirstTyped(&copies, &n);
      free(n);
    }
    level = TahLevelNext(level);
  } while (level != list);
  ASSERT_EQ(TahFreeLevelContents(list), ERR_OK);
  level = list;
  do {
    EXPECT_EQ(level->traces, nullptr);
    EXPECT_EQ(level->regions, nullptr);
    EXPECT_EQ(level->regionCopies, nullptr);
    EXPECT_EQ(level->auxTraces, nullptr);
    EXPECT_EQ(level->sourceTraces, nullptr);
    level = TahLevelNext(level);
  } while (level != list);
  ASSERT_EQ(TahFreeLevels(&list), ERR_OK);  // LeakSanitizer judges the release
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(TahFreeLevels(&list), ERR_OK);
  EXPECT_EQ(TahFreeLevels(nullptr), ERR_OK);
}

TEST(TahLevelCompare, DescendingOrder) {
  const double a = 1, b = 2;
  EXPECT_EQ(TahLevelCompare(&b, &a), -1);
  EXPECT_EQ(TahLevelCompare(&a, &b), 1);
  EXPECT_EQ(TahLevelCompare(&a, &a), 0);
}

}  // namespace

// The cut heights of the Z-level strategies, against a table computed here
// from the rules with plain loops over doubles, and the flat levels of a
// stepped block built in the test.
#include "strategies/TAHScanLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "regions/TAH.h"
#include "tests/support/mesh_fixtures.h"

namespace {

// The regular levels from top down to bottom by the step, written from the
// rules: never the top, a level within 1e-6 of the bottom put at it, the
// bottom last, and the bottom alone when nothing else was made.
std::vector<double> ZRefLevels(double top, double bottom, double step) {
  std::vector<double> out;
  double z = top;
  if (top > bottom + 1e-6) {
    while (true) {
      const double next = z - step;
      if (next <= bottom - 1e-6) break;
      z = std::fabs(next - bottom) <= 1e-6 ? bottom : next;
      out.push_back(z);
      if (!(z > bottom + 1e-6)) break;
    }
    if (z > bottom + 1e-6) out.push_back(bottom);
  }
  if (out.empty()) out.push_back(bottom);
  return out;
}

std::vector<double> ZHeights(const TahLevel_t* ring) {
  std::vector<double> out;
  const TahLevel_t* l = ring;
  if (l == nullptr) return out;
  do {
    out.push_back(l->z);
    l = TahLevelNext(l);
  } while (l != ring);
  return out;
}

void ZExpectHeights(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << what << " level " << i;
}

// A block over 0..10 x 0..10: z 0..2 for x below 5, 0..5 above.
meshtest::GeomPtr ZSteppedBlock() {
  std::vector<meshtest::MeshPtr> meshes;
  meshes.push_back(meshtest::BuiltBox({0, 0, 0}, {5, 10, 2}));
  meshes.push_back(meshtest::BuiltBox({5, 0, 0}, {10, 10, 5}));
  return meshtest::GeomOf(std::move(meshes));
}

MTool_t ZFlatTool(double radius) {
  MTool_t t{};
  t.kind = 1;
  t.radius = radius;
  return t;
}

struct ZOut {
  TahLevel_t* levels = reinterpret_cast<TahLevel_t*>(&levels);  // any non-null value: must be reset
  TahLevel_t* flats = reinterpret_cast<TahLevel_t*>(&flats);
  double step = -1.0;
  ZOut() = default;
  ZOut(const ZOut&) = delete;
  ZOut& operator=(const ZOut&) = delete;
  void Release() {
    if (levels != reinterpret_cast<TahLevel_t*>(&levels)) TahFreeLevels(&levels);
    if (flats != reinterpret_cast<TahLevel_t*>(&flats)) TahFreeLevels(&flats);
  }
  ~ZOut() { Release(); }
};

struct ZCase {
  const char* what;
  MopGlobalParams_t params;
  double topAllowance;
  bool wantFlats;
  ErrorKind rc;
  // Expected, when rc is 0: the regular levels by the reference (top,
  // bottom, step), or none; the step written.
  bool levelsNull = false;
  double refTop = 0, refBottom = 0, refStep = 0;
  double stepOut = -1.0;
};

MopGlobalParams_t ZParams(int32_t type, double dist, double pct, int32_t count) {
  MopGlobalParams_t g{};
  g.stepDownType = type;
  g.stepDownDist = dist;
  g.stepDownPercentDia = pct;
  g.stepDownCount = count;
  return g;
}

MopGlobalParams_t ZUser(MopGlobalParams_t g, int useTop, double top, int useBottom, double bottom, int flats = 0) {
  g.useTop = useTop;
  g.top = top;
  g.useBottom = useBottom;
  g.bottom = bottom;
  g.flatLevels = flats;
  return g;
}

TEST(TahScanBuildZLevels, LevelTablesFollowTheRules) {
  meshtest::GeomPtr part = ZSteppedBlock();  // z 0..5
  const MTool_t tool = ZFlatTool(2);
  const double nan = std::nan("");
  const MopGlobalParams_t dist10 = ZParams(TVTAX_STEPDOWNDIST, 10, 0, 0);
  const MopGlobalParams_t count4 = ZParams(TVTAX_STEPDOWNNUM, 0, 0, 4);
  const double tricky = 3.3333335;  // lands 5e-7 below the bottom on the third step
  const ZCase cases[] = {
      {"user top and bottom equal", ZUser(dist10, 1, 7, 1, 7), 0, false, ERR_OK, false, 7, 7, 1e9, -1.0},
      {"distance 10 over 25", ZUser(dist10, 1, 25, 1, 0), 0, false, ERR_OK, false, 25, 0, 10, 10},
      {"four equal steps of the part", count4, 0, false, ERR_OK, false, 5, 0, 1.25, 1.25},
      {"the allowance raises the top", count4, 3, false, ERR_OK, false, 8, 0, 2, 2},
      {"a negative allowance counts as 0", count4, -3, false, ERR_OK, false, 5, 0, 1.25, 1.25},
      {"the user's top takes no allowance", ZUser(count4, 1, 6, 0, 0), 3, false, ERR_OK, false, 6, 0, 1.5, 1.5},
      {"snap to the bottom", ZUser(ZParams(TVTAX_STEPDOWNDIST, tricky, 0, 0), 1, 10, 1, 0), 0, false, ERR_OK, false,
       10, 0, 10 / (10 / tricky), 10 / (10 / tricky)},
      {"a step longer than the range", ZUser(dist10, 1, 4, 1, 1), 0, false, ERR_OK, false, 4, 1, 10, 10},
      {"distance 0 with flat levels, none asked for", ZUser(ZParams(TVTAX_STEPDOWNDIST, 0, 0, 0), 0, 0, 0, 0, 1), 0,
       false, ERR_OK, false, 5, 0, HUGE_VAL, 0.0},
      {"distance 0 with flat levels asked for", ZUser(ZParams(TVTAX_STEPDOWNDIST, 0, 0, 0), 0, 0, 0, 0, 1), 0, true,
       ERR_OK, true, 0, 0, 0, -1.0},
      {"distance 0 without flat levels", ZParams(TVTAX_STEPDOWNDIST, 0, 0, 0), 0, false, ERR_BAD_ARG},
      {"step-down kind 3", ZParams(3, 1, 0, 0), 0, false, ERR_BAD_ARG},
      {"step-down kind -1", ZParams(-1, 1, 0, 0), 0, false, ERR_BAD_ARG},
      {"a negative count", ZParams(TVTAX_STEPDOWNNUM, 0, 0, -2), 0, false, ERR_BAD_ARG},
      {"a count above the limit", ZParams(TVTAX_STEPDOWNNUM, 0, 0, 2000000), 0, false, ERR_BAD_ARG},
      {"a distance too small for the range", ZParams(TVTAX_STEPDOWNDIST, 2e-6, 0, 0), 0, false, ERR_BAD_ARG},
      {"bottom above top", ZUser(count4, 0, 0, 1, 9), 0, false, ERR_BOTTOM_ABOVE_TOP},
      {"a top that is not a number", ZUser(count4, 1, nan, 0, 0), 0, false, ERR_BAD_ARG},
      {"an infinite bottom", ZUser(count4, 0, 0, 1, -HUGE_VAL), 0, false, ERR_BAD_ARG},
      {"an allowance that is not a number", count4, nan, false, ERR_BAD_ARG},
      {"a distance that is not a number", ZParams(TVTAX_STEPDOWNDIST, nan, 0, 0), 0, false, ERR_BAD_ARG},
  };
  for (const ZCase& c : cases) {
    ZOut out;
    const ErrorKind rc = TahScanBuildZLevels(nullptr, 0.01, &c.params, nullptr, part.get(), &tool, c.topAllowance,
                                             &out.levels, &out.step, c.wantFlats ? &out.flats : nullptr);
    ASSERT_EQ(rc, c.rc) << c.what;
    if (!c.wantFlats) out.flats = nullptr;
    if (rc != ERR_OK) {
      EXPECT_EQ(out.levels, nullptr) << c.what;
      EXPECT_EQ(out.step, -1.0) << c.what;
      continue;
    }
    EXPECT_TRUE(std::isfinite(out.step)) << c.what;
    EXPECT_EQ(out.step, c.stepOut) << c.what;
    if (c.levelsNull) {
      EXPECT_EQ(out.levels, nullptr) << c.what;
      continue;
    }
    const std::vector<double> want =
        c.refTop == c.refBottom ? std::vector<double>{c.refTop} : ZRefLevels(c.refTop, c.refBottom, c.refStep);
    ZExpectHeights(ZHeights(out.levels), want, c.what);
  }
}

TEST(TahScanBuildZLevels, TheWrittenEdgeCases) {
  meshtest::GeomPtr part = ZSteppedBlock();
  const MTool_t tool = ZFlatTool(2);
  {
    ZOut out;
    const MopGlobalParams_t g = ZUser(ZParams(TVTAX_STEPDOWNDIST, 10, 0, 0), 1, 25, 1, 0);
    ASSERT_EQ(TahScanBuildZLevels(nullptr, 0.01, &g, nullptr, part.get(), &tool, 0, &out.levels, nullptr, nullptr),
              ERR_OK);
    ZExpectHeights(ZHeights(out.levels), {15, 5, 0}, "distance 10 over 25");
  }
  {
    // 10 / 3.3333335 steps: 6.6666665, 3.333333, then 5e-7 under the bottom,
    // put at it; no further bottom level.
    ZOut out;
    const MopGlobalParams_t g = ZUser(ZParams(TVTAX_STEPDOWNDIST, 3.3333335, 0, 0), 1, 10, 1, 0);
    ASSERT_EQ(TahScanBuildZLevels(nullptr, 0.01, &g, nullptr, part.get(), &tool, 0, &out.levels, nullptr, nullptr),
              ERR_OK);
    const std::vector<double> z = ZHeights(out.levels);
    ASSERT_EQ(z.size(), 3u);
    EXPECT_EQ(z[2], 0.0);
  }
  {
    // The bounding geometry's box wins over the part's.
    meshtest::GeomPtr bounds = meshtest::GeomOf(meshtest::BuiltBox({0, 0, -1}, {1, 1, 9}));
    ZOut out;
    const MopGlobalParams_t g = ZParams(TVTAX_STEPDOWNNUM, 0, 0, 2);
    ASSERT_EQ(TahScanBuildZLevels(nullptr, 0.01, &g, bounds.get(), part.get(), &tool, 0, &out.levels, &out.step,
                                  nullptr),
              ERR_OK);
    ZExpectHeights(ZHeights(out.levels), {4, -1}, "bounds");
    EXPECT_EQ(out.step, 5.0);
  }
}

TEST(TahScanBuildZLevels, PercentOfATaperedToolsNominalDiameter) {
  meshtest::GeomPtr part = ZSteppedBlock();
  MTool_t tool = ZFlatTool(1);
  tool.kind = 5;
  tool.taperAngle = 5;
  tool.topRadius = 4;
  tool.allowance = 0.5;  // an enlarged copy: the nominal top radius is 3.5
  const MopGlobalParams_t g = ZUser(ZParams(TVTAX_STEPDOWNPERCENTDIA, 0, 50, 0), 1, 14, 1, 0);
  ZOut out;
  ASSERT_EQ(TahScanBuildZLevels(nullptr, 0.01, &g, nullptr, part.get(), &tool, 0, &out.levels, &out.step, nullptr),
            ERR_OK);
  EXPECT_NEAR(out.step, 3.5, 1e-12);
  ZExpectHeights(ZHeights(out.levels), ZRefLevels(14, 0, 3.5), "tapered");
  // Untapered: the radius itself.
  tool.taperAngle = 0;
  tool.allowance = 0;
  out.Release();
  ASSERT_EQ(TahScanBuildZLevels(nullptr, 0.01, &g, nullptr, part.get(), &tool, 0, &out.levels, &out.step, nullptr),
            ERR_OK);
  EXPECT_NEAR(out.step, 1.0, 1e-12);
  EXPECT_EQ(ZHeights(out.levels).size(), 14u);
}

// The boundaries a flat level holds all start on its flat area, the level
// lying the raise above it.
void ZExpectBoundariesAt(const TahLevel_t* level, double raise) {
  const TraceListNode_t* n = level->traces;
  ASSERT_NE(n, nullptr) << level->z;
  do {
    EXPECT_NEAR(TraceFirstVertex(n->trace)->z + raise, level->z, 1e-6);
    n = TraceListNext(n);
  } while (n != level->traces);
}

TEST(TahScanBuildZLevels, FlatLevelsHoldTheBoundariesAtTheirHeight) {
  meshtest::GeomPtr part = ZSteppedBlock();
  const MTool_t tool = ZFlatTool(2);
  const double raise = 1e-5;  // flat levels lie this far over their area
  {
    ZOut out;
    const MopGlobalParams_t g = ZUser(ZParams(TVTAX_STEPDOWNNUM, 0, 0, 2), 0, 0, 0, 0, 1);
    ASSERT_EQ(
        TahScanBuildZLevels(nullptr, 0.01, &g, nullptr, part.get(), &tool, 0, &out.levels, &out.step, &out.flats),
        ERR_OK);
    // The block's bottom at 0 faces down: no level.
    ZExpectHeights(ZHeights(out.flats), {5 + raise, 2 + raise}, "flats");
    const TahLevel_t* l = out.flats;
    do {
      EXPECT_EQ(l->flatLevel, 1);
      ZExpectBoundariesAt(l, raise);
      l = TahLevelNext(l);
    } while (l != out.flats);
    // The regular levels start from the top raised by 2 x tol and carry no
    // flat mark.
    ZExpectHeights(ZHeights(out.levels), ZRefLevels(5.02, 0, 2.51), "regular");
    EXPECT_EQ(out.levels->flatLevel, 0);
  }
  {
    // An enlarged tool copy: the flat levels lie its allowance higher and
    // still find their boundaries.
    MTool_t grown = ZFlatTool(2.5);
    grown.allowance = 0.5;
    ZOut out;
    const MopGlobalParams_t g = ZUser(ZParams(TVTAX_STEPDOWNNUM, 0, 0, 2), 0, 0, 0, 0, 1);
    ASSERT_EQ(
        TahScanBuildZLevels(nullptr, 0.01, &g, nullptr, part.get(), &grown, 1, &out.levels, &out.step, &out.flats),
        ERR_OK);
    ZExpectHeights(ZHeights(out.flats), {5.5 + raise, 2.5 + raise}, "grown flats");
    const TahLevel_t* l = out.flats;
    do {
      ZExpectBoundariesAt(l, 0.5 + raise);
      l = TahLevelNext(l);
    } while (l != out.flats);
  }
  {
    // Flat areas over the user's raised top or under the bottom make none.
    ZOut out;
    const MopGlobalParams_t g = ZUser(ZParams(TVTAX_STEPDOWNNUM, 0, 0, 2), 1, 4, 1, 1, 1);
    ASSERT_EQ(
        TahScanBuildZLevels(nullptr, 0.01, &g, nullptr, part.get(), &tool, 0, &out.levels, &out.step, &out.flats),
        ERR_OK);
    ZExpectHeights(ZHeights(out.flats), {2 + raise}, "flats within");
  }
  {
    // Flat levels set but none asked for: no flat list, the top not raised.
    ZOut out;
    const MopGlobalParams_t g = ZUser(ZParams(TVTAX_STEPDOWNNUM, 0, 0, 2), 0, 0, 0, 0, 1);
    ASSERT_EQ(TahScanBuildZLevels(nullptr, 0.01, &g, nullptr, part.get(), &tool, 0, &out.levels, &out.step, nullptr),
              ERR_OK);
    out.flats = nullptr;
    ZExpectHeights(ZHeights(out.levels), {2.5, 0}, "no flats");
  }
}

TEST(TahScanBuildZLevels, MissingInputs) {
  meshtest::GeomPtr part = ZSteppedBlock();
  const MTool_t tool = ZFlatTool(2);
  const MopGlobalParams_t g = ZParams(TVTAX_STEPDOWNNUM, 0, 0, 2);
  ZOut out;
  EXPECT_EQ(TahScanBuildZLevels(nullptr, 0.01, &g, nullptr, nullptr, &tool, 0, &out.levels, nullptr, &out.flats),
            ERR_BAD_ARG);
  EXPECT_EQ(out.levels, nullptr);
  EXPECT_EQ(out.flats, nullptr);
  EXPECT_EQ(TahScanBuildZLevels(nullptr, 0.01, &g, nullptr, part.get(), nullptr, 0, &out.levels, nullptr, nullptr),
            ERR_BAD_ARG);
  EXPECT_EQ(TahScanBuildZLevels(nullptr, 0.01, nullptr, nullptr, part.get(), &tool, 0, &out.levels, nullptr, nullptr),
            ERR_BAD_ARG);
  EXPECT_EQ(TahScanBuildZLevels(nullptr, 0.01, &g, nullptr, part.get(), &tool, 0, nullptr, nullptr, nullptr),
            ERR_BAD_ARG);
}

TEST(TahScanShiftLevels, EveryLevelOfTheRing) {
  TahLevel_t* one = TahLevelCreate(3.0);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(TahScanShiftLevels(0.25, one), ERR_OK);
  EXPECT_EQ(one->z, 3.25);
  TahLevel_t* two = TahLevelCreate(1.0);
  ASSERT_NE(two, nullptr);
  BsListAppendTyped(two, &one);
  EXPECT_EQ(TahScanShiftLevels(-1.0, one), ERR_OK);
  ZExpectHeights(ZHeights(one), {2.25, 0.0}, "shifted");
  EXPECT_EQ(TahScanShiftLevels(1.0, nullptr), ERR_BAD_ARG);
  TahFreeLevels(&one);
}

}  // namespace

// Horizontal Finish and Horizontal Finish Hill: the levels handed to the
// finishing-contour builders (step-down levels with the flat heights, only
// flat levels, the clearance raised to the first level, the stepover when
// flats are cleared), the machining regions and Hill's steep areas handed
// over one by one with the levels emptied in between, the write-backs (the
// engage and retract types, Hill's ordering switch, the rebuilt set-up),
// bad input, cancels, and the banners on every way out. The builders are
// watched through spies that record each call and either write a stand-in
// cut or run the real builder.
#include "strategies/Path3AxisHorizontalFinish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/box.h"
#include "base/bslist.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/vec.h"
#include "buffers/LevelRecord.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsQuery.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "strategies/TAHScanLevels.h"
#include "strategies/internal/Path3AxisFrame.h"
#include "surface/Geom.h"
#include "tests/support/cancel_monitor.h"
#include "tests/support/hfinish_part.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/scratch_log.h"
#include "tests/support/tool_height_part.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/traceSide.h"
#include "tools/mtool.h"
#include "tools/mtoolShape.h"
#include "trace/tracenest.h"

namespace {

using hfinishpart::HfpScene;

constexpr double kHfTol = 0.01;
constexpr double kHfRadius = 3.0;
constexpr double kHfStepDown = 2.0;
constexpr double kHfStep = 1.5;
constexpr double kHfSpacing = 0.5;
constexpr double kHfCoarseChord = 0.05;

// One builder call as the spy saw it.
struct HfCall {
  bool heightBuffer = false;
  bool contained = false;
  Box_t region{};  // the containment's boundary box
  int holes = 0;   // the containment's children
  std::vector<double> levelZ;
  int tracesAtEntry = 0;
  double clearanceZ = 0;
  double step = 0;
  // Where the containment (with its holes) holds the probe points.
  std::vector<bool> holds;
};

std::vector<HfCall> gHfCalls;
bool gHfRunReal = false;
std::vector<Vec3_t> gHfProbes;

int HfCountTraces(const TahLevel_t* levels) {
  int n = 0;
  const TahLevel_t* l = levels;
  if (l == nullptr) return 0;
  do {
    if (l->traces != nullptr) n += BsListCount(l->traces);
    l = TahLevelNext(l);
  } while (l != levels);
  return n;
}

bool HfInside(const Trace_t* t, const Vec3_t& p) {
  int32_t inside = 0;
  EXPECT_EQ(TracePointInsideBySide(&p, t, &inside), ERR_OK);
  return inside > 0;
}

// The containment holds p: inside its boundary and in none of its holes.
bool HfHolds(const TraceNestNode_t* region, const Vec3_t& p) {
  if (!HfInside(region->boundary, p)) return false;
  const TraceNestNode_t* c = region->children;
  if (c == nullptr) return true;
  do {
    if (HfInside(c->boundary, p)) return false;
    c = TraceNestNext(c);
  } while (c != region->children);
  return true;
}

HfCall HfRecord(bool heightBuffer, TraceNestNode_t* containment, TahLevel_t* levels, double clearanceZ,
                double step) {
  HfCall c;
  c.heightBuffer = heightBuffer;
  c.contained = containment != nullptr;
  if (containment != nullptr) {
    TraceBox(containment->boundary, &c.region);
    c.holes = containment->children == nullptr ? 0 : BsListCount(containment->children);
    for (const Vec3_t& p : gHfProbes) c.holds.push_back(HfHolds(containment, p));
  }
  const TahLevel_t* l = levels;
  if (l != nullptr) {
    do {
      c.levelZ.push_back(l->z);
      l = TahLevelNext(l);
    } while (l != levels);
  }
  c.tracesAtEntry = HfCountTraces(levels);
  c.clearanceZ = clearanceZ;
  c.step = step;
  return c;
}

// A stand-in cut at the highest level, and one trace put into it, as a
// builder leaves contours in the levels: the driver's freeing is seen.
void HfStandIn(TahLevel_t* levels, ClsDocument_t* cl) {
  const Vec3_t p{30, 20, levels != nullptr ? levels->z : 0.0}, up{0, 0, 1};
  EXPECT_EQ(ClsAddGoto(&p, &up, cl), ERR_OK);
  if (levels == nullptr) return;
  AppendPolyline({{0, 0, levels->z}, {1, 0, levels->z}, {1, 1, levels->z}}, &levels->traces);
}

ErrorKind HfHeightSpy(CProgressMonitor* progress, const void* unused, const MopGlobalParams_t* global,
                      const MopEngageRetract_t* engageRetract, double clearanceZ, double stepover, ProjSetup_t* setup,
                      double cellSize, TraceNestNode_t* containment, TahLevel_t* levels, ClsDocument_t* cl) {
  gHfCalls.push_back(HfRecord(true, containment, levels, clearanceZ, stepover));
  if (!gHfRunReal) {
    HfStandIn(levels, cl);
    return ERR_OK;
  }
  return TahScanFinishLevelsFromHeightBuffer(progress, unused, global, engageRetract, clearanceZ, stepover, setup,
                                             cellSize, containment, levels, cl);
}

ErrorKind HfScanSpy(CProgressMonitor* progress, const void* unused, const MopGlobalParams_t* global,
                    const MopEngageRetract_t* engageRetract, double clearanceZ, double stepover, ProjSetup_t* setup,
                    double maxSpacing, Sbuff_t* sbuff, TraceNestNode_t* containment, TahLevel_t* levels,
                    ClsDocument_t* cl) {
  gHfCalls.push_back(HfRecord(false, containment, levels, clearanceZ, stepover));
  if (!gHfRunReal) {
    HfStandIn(levels, cl);
    return ERR_OK;
  }
  return TahScanBuildFinishContours(progress, unused, global, engageRetract, clearanceZ, stepover, setup, maxSpacing,
                                    sbuff, containment, levels, cl);
}

// The spies in the builders' table for a test's length.
struct HfSpies {
  explicit HfSpies(bool real = false) {
    gHfCalls.clear();
    gHfProbes.clear();
    gHfRunReal = real;
    Path3AxisFinishBuilders_t* b = Path3AxisFinishBuildersForTests();
    b->heightBuffer = &HfHeightSpy;
    b->scanBuffer = &HfScanSpy;
  }
  ~HfSpies() {
    Path3AxisFinishBuildersResetForTests();
    gHfCalls.clear();
    gHfProbes.clear();
  }
};

int HfRecords(const ClsDocument_t* cl) { return cl->records == nullptr ? 0 : BsListCount(cl->records); }

void HfAddSquare(TraceListNode_t** list, double x0, double y0, double x1, double y1, int32_t flags = 0) {
  AppendPolyline({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}}, list);
  TraceListPrev(*list)->regionFlags = flags;
}

struct HfRun : HfpScene {
  // The test part with coarse round faces by default: the driver's
  // bookkeeping is tested here, not the finish.
  explicit HfRun(meshtest::GeomPtr part = nullptr)
      : HfpScene(kHfRadius, kHfTol, kHfStepDown, kHfStep,
                 part != nullptr ? std::move(part) : meshtest::GeomOf(hfinishpart::HfpMesh(kHfCoarseChord))) {
    engage.engageType = 3;
    engage.retractType = 4;
    meshes = GeomMeshCount(this->part.get());
  }
  int32_t meshes = 0;
  ErrorKind Finish(int32_t byHeightBuffer = 0, const TraceListNode_t* regions = nullptr,
                   CProgressMonitor* monitor = nullptr) {
    return Path3AxisHorizontalFinish(monitor, &stock, byHeightBuffer, setup, kHfSpacing, sbuff, &global, &engage,
                                     &clearance, regions, cl);
  }
  ErrorKind Hill(const MTool_t* finishTool = nullptr, const TraceListNode_t* regions = nullptr,
                 CProgressMonitor* monitor = nullptr) {
    return Path3AxisHorizontalFinishHill(monitor, &stock, &setup, kHfSpacing, sbuff, finishTool, &global, &engage,
                                         &clearance, regions, cl);
  }
};

// The cone's surface alone: no flat area anywhere.
meshtest::GeomPtr HfConeOnly() {
  meshtest::MeshPtr m = meshtest::NewMesh(4096);
  levelparts::AddRevolution(m.get(), levelparts::ConeProfile(10, 10), 64, 20, 20);
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// A small plate with a cone: the cancel questions of a whole run stay few.
meshtest::GeomPtr HfCancelPart() {
  meshtest::MeshPtr m = meshtest::NewMesh(2048);
  meshtest::AddBox(m.get(), {0, 0, -2}, {24, 24, 0});
  levelparts::AddRevolution(m.get(), levelparts::ConeProfile(8, 8), 32, 12, 12);
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

void HfExpectBanners(Path3AxisDriver d, const testsupport::ScratchLog& log) {
  const std::vector<std::string> lines = log.Texts();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(UStrToUtf8(Path3AxisBannerText(d, PATH3AXIS_STARTING).c_str()), lines.front());
  EXPECT_EQ(UStrToUtf8(Path3AxisBannerText(d, PATH3AXIS_ENDING).c_str()), lines.back());
}

// ---- Levels -----------------------------------------------------------------------------------

// Step-down levels of the distance from the part's top (20) to its bottom
// (-5), the flat heights (the pad's top, the plate's top, the plate's
// underside, each a hair over its face) inserted; the first level raises
// the clearance; the step handed on is the depth over the level count.
TEST(HorizontalFinish, EvenLevelsTakeTheFlatHeightsAndRaiseTheClearance) {
  HfSpies spies;
  HfRun s;
  s.clearance.absoluteZ = 5.0;
  ASSERT_EQ(s.Finish(), ERR_OK);
  ASSERT_EQ(gHfCalls.size(), 1u);
  const HfCall& c = gHfCalls[0];
  EXPECT_FALSE(c.contained);
  EXPECT_FALSE(c.heightBuffer);
  ASSERT_GE(c.levelZ.size(), 13u);
  EXPECT_TRUE(std::is_sorted(c.levelZ.rbegin(), c.levelZ.rend()));
  EXPECT_NEAR(c.levelZ.front(), 20.0 - kHfStepDown, 1e-9);
  EXPECT_NEAR(c.levelZ.back(), -5.0, 1e-9);
  for (double flat : {3.0, 0.0}) {
    EXPECT_TRUE(std::any_of(c.levelZ.begin(), c.levelZ.end(),
                            [&](double z) { return z > flat && z < flat + 1e-4; }))
        << "no level just over the flat at " << flat;
  }
  for (size_t i = 1; i < c.levelZ.size(); ++i) EXPECT_LE(c.levelZ[i - 1] - c.levelZ[i], kHfStepDown + 1e-9);
  EXPECT_DOUBLE_EQ(c.step, 25.0 / (25.0 / kHfStepDown));
  EXPECT_DOUBLE_EQ(c.clearanceZ, c.levelZ.front());
  // The engage and retract types are given back.
  EXPECT_EQ(s.engage.engageType, 3);
  EXPECT_EQ(s.engage.retractType, 4);
}

// The level count by the step-down type: a count, a distance, a percentage
// of the cutting diameter; the user's top and bottom limit the range.
TEST(HorizontalFinish, TheStepDownTypesAndLimitsGiveTheLevelCount) {
  struct Case {
    const char* what;
    std::function<void(MopGlobalParams_t*)> set;
    size_t levels;
  };
  const std::vector<Case> cases = {
      {"five steps", [](MopGlobalParams_t* g) { g->stepDownType = 0, g->stepDownCount = 5; }, 5},
      {"distance 5", [](MopGlobalParams_t* g) { g->stepDownDist = 5; }, 5},
      {"50 percent of 6", [](MopGlobalParams_t* g) { g->stepDownType = 2, g->stepDownPercentDia = 50; }, 9},
      {"top 10, bottom 2",
       [](MopGlobalParams_t* g) { g->useTop = 1, g->top = 10, g->useBottom = 1, g->bottom = 2, g->stepDownDist = 4; },
       2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    HfSpies spies;
    HfRun s;
    s.global.flatLevels = 0;
    k.set(&s.global);
    ASSERT_EQ(s.Finish(), ERR_OK);
    ASSERT_EQ(gHfCalls.size(), 1u);
    EXPECT_EQ(gHfCalls[0].levelZ.size(), k.levels);
  }
}

// No step-down level and the flat levels on: the flat heights alone are the
// levels (the floor laid under the part for the run is not one), and the
// value handed on as the step is the clearance plane; with flats cleared it
// is the stepover.
TEST(HorizontalFinish, OnlyFlatLevelsHandOnTheClearanceOrTheStepover) {
  for (int clearFlats : {0, 1}) {
    SCOPED_TRACE(clearFlats);
    HfSpies spies;
    HfRun s;
    s.global.stepDownType = 0;
    s.global.stepDownCount = 0;
    s.global.radialWord = clearFlats;
    ASSERT_EQ(s.Finish(1), ERR_OK);
    ASSERT_EQ(gHfCalls.size(), 1u);
    const HfCall& c = gHfCalls[0];
    EXPECT_TRUE(c.heightBuffer);
    ASSERT_EQ(c.levelZ.size(), 3u);  // the pad, the plate's top, its underside
    EXPECT_NEAR(c.levelZ[0], 3.0, 1e-4);
    EXPECT_NEAR(c.levelZ[1], 0.0, 1e-4);
    EXPECT_NEAR(c.levelZ[2], -5.0, 1e-4);
    EXPECT_DOUBLE_EQ(c.step, clearFlats != 0 ? kHfStep : s.clearance.absoluteZ);
  }
}

// The stepover replaces the step whenever flats are cleared.
TEST(HorizontalFinish, ClearingFlatsHandsOnTheStepover) {
  HfSpies spies;
  HfRun s;
  s.global.radialWord = 1;
  ASSERT_EQ(s.Finish(), ERR_OK);
  ASSERT_EQ(gHfCalls.size(), 1u);
  EXPECT_DOUBLE_EQ(gHfCalls[0].step, kHfStep);
}

// A part with no flat area, no step-down level and the flat levels on:
// success with nothing written and no builder called.
TEST(HorizontalFinish, NoLevelAndNoFlatAreaWritesNothing) {
  HfSpies spies;
  HfRun s(HfConeOnly());
  s.global.stepDownType = 0;
  s.global.stepDownCount = 0;
  const int before = HfRecords(s.cl);
  testsupport::ScratchLog log;
  EXPECT_EQ(s.Finish(), ERR_OK);
  EXPECT_EQ(HfRecords(s.cl), before);
  EXPECT_TRUE(gHfCalls.empty());
  HfExpectBanners(PATH3AXIS_HORIZONTAL_FINISH, log);
}

// ---- Regions ----------------------------------------------------------------------------------

// Two regions, the second with a region inside it: the first, the second
// with the inner one as its hole, then the inner one by itself; the levels
// emptied before every call.
TEST(HorizontalFinish, EachRegionThenEachOfItsChildrenIsAContainment) {
  HfSpies spies;
  HfRun s;
  OwnedTraceList regions;
  HfAddSquare(&regions.l, 5, 5, 45, 45);
  HfAddSquare(&regions.l, 55, 5, 95, 52);
  HfAddSquare(&regions.l, 60, 10, 75, 25);
  gHfProbes = {{20, 20, 0}, {85, 45, 0}, {68, 18, 0}};
  ASSERT_EQ(s.Finish(0, regions.l), ERR_OK);
  ASSERT_EQ(gHfCalls.size(), 3u);
  for (const HfCall& c : gHfCalls) {
    EXPECT_TRUE(c.contained);
    EXPECT_EQ(c.tracesAtEntry, 0);
  }
  EXPECT_EQ(gHfCalls[0].holds, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(gHfCalls[1].holds, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(gHfCalls[1].holes, 1);
  EXPECT_EQ(gHfCalls[2].holds, (std::vector<bool>{false, false, true}));
  // The caller's regions are left as they were.
  EXPECT_EQ(BsListCount(regions.l), 3);
}

// The real builders within machining regions: each region's contours stay
// inside it (the tool's centre within the region grown by nothing more
// than the tolerance), and both builders answer with a finished document.
TEST(HorizontalFinish, TheRealBuildersKeepEachRegionsContoursInsideIt) {
  for (int32_t byHeightBuffer : {0, 1}) {
    SCOPED_TRACE(byHeightBuffer);
    HfSpies spies(true);
    HfRun s;
    s.global.stepDownDist = 5;
    s.global.stacking = 1;
    OwnedTraceList regions;
    HfAddSquare(&regions.l, 5, 5, 45, 45);
    HfAddSquare(&regions.l, 55, 5, 95, 52);
    ASSERT_EQ(s.Finish(byHeightBuffer, regions.l), ERR_OK);
    ASSERT_EQ(gHfCalls.size(), 2u);
    EXPECT_GT(ClsCountMoves(s.cl), 0);
    // Every cut (not the links at the clearance) lies in one of the squares.
    int outside = 0;
    const CLSToolOp_t* r = s.cl->records;
    ASSERT_NE(r, nullptr);
    do {
      if (ClsIsLinearType(r->type) != 0) {
        const Vec3_t p = *ClsMovePoint(r);
        const bool cut = p.z < s.clearance.absoluteZ - 1e-6;
        const bool inA = p.x >= 5 - kHfTol && p.x <= 45 + kHfTol && p.y >= 5 - kHfTol && p.y <= 45 + kHfTol;
        const bool inB = p.x >= 55 - kHfTol && p.x <= 95 + kHfTol && p.y >= 5 - kHfTol && p.y <= 52 + kHfTol;
        outside += cut && !inA && !inB ? 1 : 0;
      }
      r = ClsNext(r);
    } while (r != s.cl->records);
    EXPECT_EQ(outside, 0);
  }
}

// ---- Horizontal Finish Hill -------------------------------------------------------------------

// The steep areas are the containments, one region with its holes at a
// time: a point on the hemisphere's flank and on the cone is held, a point
// on the pad's top and on the open plate never; the ordering switch is set.
TEST(HorizontalFinishHill, TheSteepAreasAreTheContainmentsAndNeverAFlat) {
  HfSpies spies;
  HfRun s;
  s.global.hillSlopeLimit = 40;
  gHfProbes = {{25 + 15, 25, 0}, {68 + 7, 18, 0}, {75, 45, 0}, {50, 5, 0}};
  ASSERT_EQ(s.Hill(), ERR_OK);
  EXPECT_EQ(s.global.orderingSwitch, 1);
  ASSERT_FALSE(gHfCalls.empty());
  std::vector<int> held(gHfProbes.size(), 0);
  for (const HfCall& c : gHfCalls) {
    EXPECT_TRUE(c.contained);
    EXPECT_FALSE(c.heightBuffer);
    EXPECT_EQ(c.tracesAtEntry, 0);
    for (size_t k = 0; k < c.holds.size(); ++k) held[k] += c.holds[k] ? 1 : 0;
  }
  EXPECT_EQ(held, (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(s.engage.engageType, 3);
  EXPECT_EQ(s.engage.retractType, 4);
}

// The slope limit is held to 1 .. 89 degrees: 0.2 finds what 1 finds, 95
// what 89 finds.
TEST(HorizontalFinishHill, TheSlopeLimitIsHeldToOneToEightyNineDegrees) {
  auto calls = [](double limit) {
    HfSpies spies;
    HfRun s;
    s.global.hillSlopeLimit = limit;
    gHfProbes = {{25 + 15, 25, 0}, {25 + 1, 25, 0}, {75, 45, 0}};
    EXPECT_EQ(s.Hill(), ERR_OK);
    std::vector<std::vector<bool>> out;
    for (const HfCall& c : gHfCalls) out.push_back(c.holds);
    return out;
  };
  EXPECT_EQ(calls(0.2), calls(1.0));
  EXPECT_EQ(calls(95.0), calls(89.0));
}

// With a finishing tool the set-up is built again for it and handed back;
// a tool the set-up refuses leaves the handle null (never a freed set-up)
// and fails with an empty document.
TEST(HorizontalFinishHill, TheFinishToolsSetupIsHandedBackAndAFailedBuildLeavesNull) {
  {
    HfSpies spies;
    HfRun s;
    s.global.hillSlopeLimit = 40;
    const MToolPtr finish = toolpart::Ball(4.0);
    const ProjSetup_t* before = s.setup;
    ASSERT_EQ(s.Hill(finish.get()), ERR_OK);
    ASSERT_NE(s.setup, nullptr);
    EXPECT_NE(s.setup, before);
    EXPECT_NEAR(MToolMaxRadius(0.0, s.setup->tool), 2.0, 1e-9);
    EXPECT_EQ(GeomMeshCount(s.part.get()), s.meshes);
  }
  {
    HfSpies spies;
    HfRun s;
    s.global.hillSlopeLimit = 40;
    MToolPtr bad = toolpart::Ball(4.0);
    bad->radius = 0.0;
    testsupport::ScratchLog log;
    EXPECT_NE(s.Hill(bad.get()), ERR_OK);
    EXPECT_EQ(s.setup, nullptr);
    EXPECT_EQ(HfRecords(s.cl), 0);
    EXPECT_TRUE(gHfCalls.empty());
    EXPECT_EQ(s.engage.engageType, 3);
    HfExpectBanners(PATH3AXIS_HORIZONTAL_FINISH_HILL, log);
  }
}

// ---- Bad input, write-backs and banners -----------------------------------------------------

struct HfBadCase {
  const char* what;
  int driver;  // 0 Horizontal Finish, 1 Hill
  ErrorKind want;
  std::function<void(HfRun*, TraceListNode_t**)> spoil;
};

const std::vector<HfBadCase>& HfBadCases() {
  static const std::vector<HfBadCase> cases = {
      {"no set-up", 0, ERR_BAD_ARG, [](HfRun* s, TraceListNode_t**) { ProjSetupFree(&s->setup); }},
      {"no set-up", 1, ERR_BAD_ARG, [](HfRun* s, TraceListNode_t**) { ProjSetupFree(&s->setup); }},
      {"no scan buffer", 0, ERR_BAD_ARG, [](HfRun* s, TraceListNode_t**) { SbuffFree(&s->sbuff); }},
      {"no scan buffer", 1, ERR_BAD_ARG, [](HfRun* s, TraceListNode_t**) { SbuffFree(&s->sbuff); }},
      {"tolerance", 0, ERR_TOL_TOO_SMALL,
       [](HfRun* s, TraceListNode_t**) { s->setup->insideTol = s->setup->outsideTol = 1e-7; }},
      {"tolerance", 1, ERR_TOL_TOO_SMALL,
       [](HfRun* s, TraceListNode_t**) { s->setup->insideTol = s->setup->outsideTol = 1e-7; }},
      {"top under the part", 0, ERR_BOTTOM_ABOVE_TOP,
       [](HfRun* s, TraceListNode_t**) { s->global.useTop = 1, s->global.top = -6; }},
      {"bottom over the top", 0, ERR_BOTTOM_ABOVE_TOP,
       [](HfRun* s, TraceListNode_t**) { s->global.useBottom = 1, s->global.bottom = 25; }},
      {"step-down type", 0, ERR_BAD_ARG, [](HfRun* s, TraceListNode_t**) { s->global.stepDownType = 3; }},
      {"zero distance", 0, ERR_BAD_ARG, [](HfRun* s, TraceListNode_t**) { s->global.stepDownDist = 0; }},
      {"zero percentage", 0, ERR_BAD_ARG,
       [](HfRun* s, TraceListNode_t**) { s->global.stepDownType = 2, s->global.stepDownPercentDia = 0; }},
      {"negative count", 0, ERR_BAD_ARG,
       [](HfRun* s, TraceListNode_t**) { s->global.stepDownType = 0, s->global.stepDownCount = -1; }},
      {"zero count without flat levels", 0, ERR_BAD_ARG,
       [](HfRun* s, TraceListNode_t**) {
         s->global.stepDownType = 0, s->global.stepDownCount = 0, s->global.flatLevels = 0;
       }},
      {"a billion levels", 0, ERR_BAD_ARG, [](HfRun* s, TraceListNode_t**) { s->global.stepDownDist = 2.5e-8; }},
      {"distance not a number", 0, ERR_BAD_ARG, [](HfRun* s, TraceListNode_t**) { s->global.stepDownDist = NAN; }},
      {"infinite top", 0, ERR_BAD_ARG,
       [](HfRun* s, TraceListNode_t**) { s->global.useTop = 1, s->global.top = INFINITY; }},
      {"slope limit not a number", 1, ERR_BAD_ARG,
       [](HfRun* s, TraceListNode_t**) { s->global.hillSlopeLimit = NAN; }},
      {"only avoid regions", 0, ERR_NOTHING_TO_CUT,
       [](HfRun*, TraceListNode_t** r) { HfAddSquare(r, 0, 0, 100, 55, REGION_AVOID); }},
      {"only avoid regions", 1, ERR_NOTHING_TO_CUT,
       [](HfRun*, TraceListNode_t** r) { HfAddSquare(r, 0, 0, 100, 55, REGION_AVOID); }},
  };
  return cases;
}

// Each refusal: its code, an empty document, the engage and retract types
// as they were, the part's meshes as before, no builder called, both
// banners.
TEST(HorizontalFinish, BadInputIsRefusedWithAnEmptyDocumentAndBothBanners) {
  for (const HfBadCase& bc : HfBadCases()) {
    SCOPED_TRACE(std::string(bc.what) + (bc.driver == 0 ? " (Horizontal Finish)" : " (Hill)"));
    HfSpies spies;
    HfRun s;
    OwnedTraceList regions;
    bc.spoil(&s, &regions.l);
    testsupport::ScratchLog log;
    const ErrorKind rc = bc.driver == 0 ? s.Finish(0, regions.l) : s.Hill(nullptr, regions.l);
    EXPECT_EQ(rc, bc.want);
    EXPECT_EQ(HfRecords(s.cl), 0);
    EXPECT_TRUE(gHfCalls.empty());
    EXPECT_EQ(s.engage.engageType, 3);
    EXPECT_EQ(s.engage.retractType, 4);
    EXPECT_EQ(GeomMeshCount(s.part.get()), s.meshes);
    HfExpectBanners(bc.driver == 0 ? PATH3AXIS_HORIZONTAL_FINISH : PATH3AXIS_HORIZONTAL_FINISH_HILL, log);
  }
}

// A builder that writes nothing leaves the output no motion: the failure
// comes back, the document is empty and the types are given back.
ErrorKind HfNothingSpy(CProgressMonitor*, const void*, const MopGlobalParams_t*, const MopEngageRetract_t*, double,
                       double, ProjSetup_t*, double, Sbuff_t*, TraceNestNode_t*, TahLevel_t*, ClsDocument_t*) {
  return ERR_OK;
}

TEST(HorizontalFinish, AFailedOutputGivesTheTypesBackAndEmptiesTheDocument) {
  for (int driver : {0, 1}) {
    HfSpies spies;
    Path3AxisFinishBuildersForTests()->scanBuffer = &HfNothingSpy;
    HfRun s;
    s.global.hillSlopeLimit = 40;
    EXPECT_NE(driver == 0 ? s.Finish() : s.Hill(), ERR_OK);
    EXPECT_EQ(HfRecords(s.cl), 0);
    EXPECT_EQ(s.engage.engageType, 3);
    EXPECT_EQ(s.engage.retractType, 4);
    EXPECT_EQ(GeomMeshCount(s.part.get()), s.meshes);
  }
}

// A cancel at every question the drivers and the real builders ask: -20,
// an empty document, the types given back, the Ending banner.
TEST(HorizontalFinish, ACancelAtEveryStageGivesCancelledAndAnEmptyDocument) {
  for (int driver : {0, 1}) {
    int questions = 0;
    {
      HfSpies spies(true);
      HfRun s(HfCancelPart());
      s.global.cancelCheck = 1;
      s.global.stepDownDist = 5;
      s.global.hillSlopeLimit = 40;
      testsupport::CancelAfter never(1 << 30);
      ASSERT_EQ(driver == 0 ? s.Finish(0, nullptr, &never) : s.Hill(nullptr, nullptr, &never), ERR_OK);
      questions = never.calls;
      EXPECT_GT(ClsCountMoves(s.cl), 0);
    }
    ASSERT_GT(questions, 1);
    const int stride = std::max(1, questions / testsupport::JudgeCases(10, 3));
    for (int n = 0; n < questions; n += stride) {
      SCOPED_TRACE(std::to_string(driver) + " cancel after " + std::to_string(n));
      HfSpies spies(true);
      HfRun s(HfCancelPart());
      s.global.cancelCheck = 1;
      s.global.stepDownDist = 5;
      s.global.hillSlopeLimit = 40;
      testsupport::CancelAfter cancel(n);
      testsupport::ScratchLog log;
      EXPECT_EQ(driver == 0 ? s.Finish(0, nullptr, &cancel) : s.Hill(nullptr, nullptr, &cancel), ERR_CANCELLED);
      EXPECT_EQ(HfRecords(s.cl), 0);
      EXPECT_EQ(s.engage.engageType, 3);
      EXPECT_EQ(GeomMeshCount(s.part.get()), s.meshes);
      const std::vector<std::string> lines = log.Texts();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().rfind("Ending ", 0), 0u) << lines.back();
    }
  }
}

TEST(HorizontalFinish, TheBannersAreTheTablesLinesOnSuccess) {
  for (int driver : {0, 1}) {
    HfSpies spies;
    HfRun s;
    s.global.hillSlopeLimit = 40;
    testsupport::ScratchLog log;
    ASSERT_EQ(driver == 0 ? s.Finish() : s.Hill(), ERR_OK);
    const std::vector<std::string> lines = log.Texts();
    ASSERT_GE(lines.size(), 2u);
    const std::string name = driver == 0 ? "Horizontal Finish" : "Horizontal Finish Hill";
    EXPECT_EQ(lines.front().rfind("Starting " + name, 0), 0u) << lines.front();
    EXPECT_EQ(lines.back().rfind("Ending " + name, 0), 0u) << lines.back();
    EXPECT_EQ(lines.front().substr(lines.front().size() - 35), std::string(35, '*'));
    HfExpectBanners(driver == 0 ? PATH3AXIS_HORIZONTAL_FINISH : PATH3AXIS_HORIZONTAL_FINISH_HILL, log);
  }
}

}  // namespace

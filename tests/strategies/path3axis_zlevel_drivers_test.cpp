// Horizontal Roughing and Clear Flats: which engine runs for the flat levels
// (the environment switch), the flat levels' heights, the machining regions
// handed to the engines one by one, the start points, the flat levels
// emptied between regions, the engage and retract block written back, the
// step-down check, bad input and cancels (an empty document), and the
// banners on every way out. The engines are watched through spies that
// record each call and either answer at once or run the real engine.
#include "strategies/Path3AxisClearFlats.h"
#include "strategies/Path3AxisHorizontalRoughing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/box.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "buffers/LevelRecord.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "regions/TAH.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisZRough.h"
#include "strategies/TAHScanLevels.h"
#include "strategies/internal/Path3AxisFrame.h"
#include "strategies/internal/ZLevelDrivers.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_log.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/zlevel_rough_part.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

namespace {

constexpr double kZdTol = 0.01;
constexpr double kZdRadius = 4.0;
constexpr double kZdAllowance = 0.5;
constexpr double kZdStepDown = 2.0;
constexpr double kZdStep = 3.0;
constexpr const char* kZdSwitch = "BRANNOVALE_CLEARFLATS_2014";

enum ZdEngine { ZD_HEIGHT, ZD_SCAN, ZD_PATTERNED };

// One engine call as the spy saw it.
struct ZdCall {
  ZdEngine engine;
  bool contained = false;
  Box_t region{};                // the containment's boundary box
  std::vector<double> levelZ;    // the levels' heights
  int tracesAtEntry = 0;         // traces the levels held when called
  int startPoints = 0;
  int shift = 0;                 // removeVertices or shiftByAllowance
  int aboveTraces = -1;          // traces of the levels bounding the flat engine's; -1 for none given
};

std::vector<ZdCall> gZdCalls;
bool gZdRunReal = false;

int ZdCountTraces(const TahLevel_t* levels) {
  int n = 0;
  const TahLevel_t* l = levels;
  if (l == nullptr) return 0;
  do {
    if (l->traces != nullptr) n += BsListCount(l->traces);
    l = TahLevelNext(l);
  } while (l != levels);
  return n;
}

// What a spy writes in place of an engine's passes: one cut at the
// highest level over the middle of the part.
void ZdWriteStandIn(const TahLevel_t* levels, ClsDocument_t* cl) {
  const Vec3_t p{30, 20, levels != nullptr ? levels->z : 0.0}, up{0, 0, 1};
  EXPECT_EQ(ClsAddGoto(&p, &up, cl), ERR_OK);
}

ZdCall ZdRecord(ZdEngine engine, TraceNestNode_t* containment, TahLevel_t* levels) {
  ZdCall c;
  c.engine = engine;
  c.contained = containment != nullptr;
  if (containment != nullptr) TraceBox(containment->boundary, &c.region);
  const TahLevel_t* l = levels;
  if (l != nullptr) {
    do {
      c.levelZ.push_back(l->z);
      l = TahLevelNext(l);
    } while (l != levels);
  }
  c.tracesAtEntry = ZdCountTraces(levels);
  return c;
}

ErrorKind ZdHeightSpy(CProgressMonitor* monitor, TraceNestNode_t* containment, double cellSize,
                      const MopGlobalParams_t* global, const MopEngageRetract_t* engageRetract, const Stock_t* stock,
                      ProjSetup_t* setup, double clearanceZ, const TahLevel_t* above, TahLevel_t* levels,
                      ClsDocument_t* cl) {
  ZdCall c = ZdRecord(ZD_HEIGHT, containment, levels);
  if (above != nullptr) c.aboveTraces = ZdCountTraces(above);
  gZdCalls.push_back(c);
  if (!gZdRunReal) {
    ZdWriteStandIn(levels, cl);
    return ERR_OK;
  }
  return Path3AxisRoughLevelsFromHeightBuffer(monitor, containment, cellSize, global, engageRetract, stock, setup,
                                              clearanceZ, above, levels, cl);
}

ErrorKind ZdScanSpy(CProgressMonitor* monitor, TraceNestNode_t* containment, int32_t shift, double maxSpacing,
                    const MopGlobalParams_t* global, const MopEngageRetract_t* engageRetract, const Stock_t* stock,
                    ProjSetup_t* setup, Sbuff_t* sbuff, double clearanceZ, const TahLevel_t* above, TahLevel_t* levels,
                    ClsDocument_t* cl) {
  ZdCall c = ZdRecord(ZD_SCAN, containment, levels);
  c.shift = shift;
  if (above != nullptr) c.aboveTraces = ZdCountTraces(above);
  gZdCalls.push_back(c);
  if (!gZdRunReal) {
    ZdWriteStandIn(levels, cl);
    return ERR_OK;
  }
  return Path3AxisRoughLevelsFromScanBuffer(monitor, containment, shift, maxSpacing, global, engageRetract, stock,
                                            setup, sbuff, clearanceZ, above, levels, cl);
}

// Stands in for the patterned engine: records the call and puts one trace
// into each level, as a region builder would, so that the driver's freeing
// between regions is seen.
ErrorKind ZdPatternedSpy(CProgressMonitor*, TraceNestNode_t* containment, int32_t removeVertices, double,
                         const MopGlobalParams_t*, const MopEngageRetract_t*, const Stock_t*, ProjSetup_t*, Sbuff_t*,
                         ProjSetup_t*, Sbuff_t*, double, TraceListNode_t* startPoints, TahLevel_t* levels,
                         ClsDocument_t* cl) {
  ZdCall c = ZdRecord(ZD_PATTERNED, containment, levels);
  c.startPoints = startPoints == nullptr ? 0 : BsListCount(startPoints);
  c.shift = removeVertices;
  gZdCalls.push_back(c);
  ZdWriteStandIn(levels, cl);
  TahLevel_t* l = levels;
  do {
    AppendPolyline({{0, 0, l->z}, {1, 0, l->z}, {1, 1, l->z}, {0, 0, l->z}}, &l->traces);
    l = TahLevelNext(l);
  } while (l != levels);
  return ERR_OK;
}

// Spies in place for one test; the linked engines back afterwards.
struct ZdSpies {
  explicit ZdSpies(bool runReal = false, bool withPatterned = true) {
    gZdCalls.clear();
    gZdRunReal = runReal;
    Path3AxisZLevelEngines_t* e = Path3AxisZLevelEnginesForTests();
    e->heightBuffer = &ZdHeightSpy;
    e->scanBuffer = &ZdScanSpy;
    e->patterned = withPatterned ? &ZdPatternedSpy : nullptr;
  }
  ~ZdSpies() {
    Path3AxisZLevelEnginesResetForTests();
    gZdCalls.clear();
  }
  ZdSpies(const ZdSpies&) = delete;
  ZdSpies& operator=(const ZdSpies&) = delete;
  static int Count(ZdEngine engine) {
    int n = 0;
    for (const ZdCall& c : gZdCalls) n += c.engine == engine ? 1 : 0;
    return n;
  }
};

struct ZdScene : zlevelpart::ZlevelScene {
  ZdScene() : ZlevelScene(kZdRadius, kZdTol, kZdAllowance, kZdStepDown, kZdStep) {}
  // The roughing part in another box stock.
  explicit ZdScene(const Box_t& stockBox)
      : ZlevelScene(meshtest::GeomOf(zlevelpart::PartMesh()), stockBox, kZdRadius, kZdTol, kZdAllowance, kZdStepDown,
                    kZdStep) {}
  ErrorKind Rough(const TraceListNode_t* regions = nullptr, CProgressMonitor* monitor = nullptr, int32_t shift = 0) {
    return Path3AxisHorizontalRoughing(monitor, shift, tool.get(), &stock, 0.5, partSetup, partSbuff, stockSetup,
                                       stockSbuff, &global, &engage, &clearance, regions, cl);
  }
  ErrorKind Flats(const TraceListNode_t* regions = nullptr, CProgressMonitor* monitor = nullptr) {
    return Path3AxisClearFlats(monitor, tool.get(), &stock, 0.5, partSetup, partSbuff, &global, &engage, &clearance,
                               regions, cl);
  }
  int Records() const { return cl->records == nullptr ? 0 : BsListCount(cl->records); }
};

// The flat levels TahScanBuildZLevels gives the scene, as the drivers ask.
std::vector<double> ZdBuiltFlatHeights(ZdScene& s) {
  TahLevel_t* levels = nullptr;
  TahLevel_t* flats = nullptr;
  EXPECT_EQ(TahScanBuildZLevels(nullptr, kZdTol, &s.global, nullptr, s.partSetup->part, s.partSetup->tool,
                                s.partSetup->stock, &levels, nullptr, &flats),
            ERR_OK);
  std::vector<double> out;
  if (flats != nullptr) {
    const TahLevel_t* l = flats;
    do {
      out.push_back(l->z);
      l = TahLevelNext(l);
    } while (l != flats);
  }
  TahFreeLevels(&levels);
  TahFreeLevels(&flats);
  return out;
}

void ZdAddSquare(TraceListNode_t** list, double x0, double y0, double x1, double y1, int32_t flags) {
  AppendPolyline({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}}, list);
  TraceListPrev(*list)->regionFlags = flags;
}

// ---- Engine choice -------------------------------------------------------------------

struct ZdSwitchCase {
  const char* value;  // null: unset
  ZdEngine engine;
};

const ZdSwitchCase kZdSwitchCases[] = {
    {"1", ZD_HEIGHT}, {"10", ZD_HEIGHT}, {"1abc", ZD_HEIGHT}, {"0", ZD_SCAN},
    {"01", ZD_SCAN},  {"", ZD_SCAN},     {" 1", ZD_SCAN},     {nullptr, ZD_SCAN},
};

TEST(ZLevelDrivers, TheSwitchPicksTheFlatEngineInBothDrivers) {
  for (const ZdSwitchCase& sc : kZdSwitchCases) {
    SCOPED_TRACE(sc.value == nullptr ? "unset" : sc.value);
    testsupport::ScopedEnv env(kZdSwitch, sc.value);
    const ZdEngine other = sc.engine == ZD_HEIGHT ? ZD_SCAN : ZD_HEIGHT;
    {
      ZdSpies spies;
      ZdScene s;
      ASSERT_EQ(s.Flats(), ERR_OK);
      EXPECT_EQ(ZdSpies::Count(sc.engine), 1);
      EXPECT_EQ(ZdSpies::Count(other), 0);
    }
    {
      ZdSpies spies;
      ZdScene s;
      ASSERT_EQ(s.Rough(), ERR_OK);
      EXPECT_EQ(ZdSpies::Count(ZD_PATTERNED), 1);
      EXPECT_EQ(ZdSpies::Count(sc.engine), 1);
      EXPECT_EQ(ZdSpies::Count(other), 0);
      // The flats come after the regular levels.
      ASSERT_FALSE(gZdCalls.empty());
      EXPECT_EQ(gZdCalls.front().engine, ZD_PATTERNED);
    }
  }
}

// ---- Flat levels -----------------------------------------------------------------------

TEST(ZLevelDrivers, FlatLevelsAreClearedJustUnderTheirHeights) {
  ZdSpies spies;
  ZdScene s;
  const std::vector<double> built = ZdBuiltFlatHeights(s);
  // The boss top, plateau B, plateau A and the plate, each raised by the
  // allowance; not the plate's underside, which faces down.
  ASSERT_EQ(built.size(), 4u);
  const double tops[] = {8, 6, 4, 0};
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(built[i], tops[i] + kZdAllowance, 1e-4);
  for (int driver = 0; driver < 2; ++driver) {
    SCOPED_TRACE(driver == 0 ? "Clear Flats" : "Horizontal Roughing");
    gZdCalls.clear();
    ZdScene run;
    ASSERT_EQ(driver == 0 ? run.Flats() : run.Rough(), ERR_OK);
    const ZdCall* flat = nullptr;
    for (const ZdCall& c : gZdCalls)
      if (c.engine != ZD_PATTERNED) flat = &c;
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(flat->levelZ.size(), built.size());
    for (size_t i = 0; i < built.size(); ++i) EXPECT_EQ(flat->levelZ[i], built[i] - 9.999999999999999e-6);
    // Neither driver has the scan engine lower the regions by the allowance:
    // the levels already lie the allowance over their flats.
    EXPECT_EQ(flat->shift, 0);
    // The engine starts from empty levels: the flat-area boundaries the
    // level maker leaves in them lie under the level and are no regions.
    EXPECT_EQ(flat->tracesAtEntry, 0);
  }
}

// The real flat engine under both drivers: every move at or under the
// highest flat level lies at a flat level (the patterned spy writes above
// them), and each level is cut. Neither the flat-area boundaries (at the
// areas' own heights, an allowance under their levels) nor regions lowered
// by the allowance may be cut, nor the plate's underside.
TEST(ZLevelDrivers, EveryFlatCutLiesAtAFlatLevel) {
  for (int run = 0; run < 4; ++run) {
    const int driver = run % 2;
    // The scan-buffer engine, then the height-buffer engine.
    testsupport::ScopedEnv env(kZdSwitch, run < 2 ? nullptr : "1");
    SCOPED_TRACE(std::string(driver == 0 ? "Clear Flats" : "Horizontal Roughing") +
                 (run < 2 ? ", scan buffer" : ", height buffer"));
    ZdSpies spies(true, true);
    ZdScene s;
    ASSERT_EQ(driver == 0 ? s.Flats() : s.Rough(), ERR_OK);
    ASSERT_FALSE(gZdCalls.empty());
    const std::vector<double> levels = gZdCalls.back().levelZ;
    ASSERT_EQ(levels.size(), 4u);
    std::vector<int> cuts(levels.size(), 0);
    const CLSToolOp_t* r = s.cl->records;
    ASSERT_NE(r, nullptr);
    do {
      if (ClsIsLinearType(r->type) != 0) {
        const Vec3_t p = *ClsMovePoint(r);
        bool atLevel = false;
        for (size_t k = 0; k < levels.size(); ++k) {
          if (std::fabs(p.z - levels[k]) < 1e-6) {
            ++cuts[k];
            atLevel = true;
          }
        }
        EXPECT_TRUE(atLevel || p.z > levels.front() + 1e-6) << p.x << "," << p.y << "," << p.z;
      }
      r = ClsNext(r);
    } while (r != s.cl->records);
    for (size_t k = 0; k < levels.size(); ++k) EXPECT_GT(cuts[k], 0) << levels[k];
  }
}

// A bull-nose cuts the floor to the scallop of its stepover only within its
// flat and the low part of its corner (radius 4, corner 3, stepover 3: 1.56
// from its axis). Clear Flats by offset loops, which meet farther apart
// than that between the boss, the plateaus and the stock's sides, clears
// the plate so that every tool centre on it, well away from the walls, lies
// that near a cut at the plate's level.
TEST(ZLevelDrivers, ABullNoseClearsThePlateWithinItsFloorRadiusOfEveryCentre) {
  constexpr double kCorner = 3.0;
  ZdSpies spies(true, true);
  ZdScene s;
  s.tool = toolpart::Bull(2 * kZdRadius, kCorner);
  ProjSetupFree(&s.partSetup);
  ASSERT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kZdTol, kZdTol, kZdAllowance, s.tool.get(), s.part.get(),
                            &s.partSetup),
            ERR_OK);
  s.global.machineControl = 1;  // offset loops
  s.global.lineMode = 0;        // without their leftover passes
  ASSERT_EQ(s.Flats(), ERR_OK);
  ASSERT_FALSE(gZdCalls.empty());
  const double plate = gZdCalls.back().levelZ.back();
  // The corner's height at the middle between passes a stepover apart, with
  // the tolerance: the floor radius is where the corner rises that high.
  const double flat = kZdRadius - kCorner, beyond = kZdStep / 2 - flat;
  const double h = kCorner - std::sqrt(kCorner * kCorner - beyond * beyond) + kZdTol;
  const double floorRadius = flat + std::sqrt(2 * kCorner * h - h * h);
  std::vector<std::pair<Vec3_t, Vec3_t>> cuts;
  const CLSToolOp_t* r = s.cl->records;
  ASSERT_NE(r, nullptr);
  bool havePrevious = false;
  Vec3_t previous{};
  do {
    if (ClsIsMotionType(r->type) != 0) {
      const Vec3_t p = *ClsMovePoint(r);
      if (havePrevious && std::fabs(p.z - plate) < 1e-6 && std::fabs(previous.z - plate) < 1e-6)
        cuts.push_back({previous, p});
      previous = p;
      havePrevious = true;
    }
    r = ClsNext(r);
  } while (r != s.cl->records);
  ASSERT_FALSE(cuts.empty());
  // Centres on the plate farther than the tool and a margin from the boss's
  // fillet, the plateaus and the stock's sides.
  const double clear = kZdRadius + kZdAllowance + 1.0;
  double worst = 0;
  Vec3_t worstAt{};
  for (double x = 0.5; x < 60; x += 0.5)
    for (double y = 0.5; y < 40; y += 0.5) {
      if (std::hypot(x - zlevelpart::kBossX, y - zlevelpart::kBossY) < zlevelpart::kBossR + zlevelpart::kFillet + clear)
        continue;
      bool nearWall = x < 1.0 || y < 1.0 || x > 59.0 || y > 39.0;
      for (const Box_t& b : {zlevelpart::kPlateauA, zlevelpart::kPlateauB})
        nearWall = nearWall || (x > b.min[0] - clear && x < b.max[0] + clear && y > b.min[1] - clear &&
                                y < b.max[1] + clear);
      if (nearWall) continue;
      double nearest = HUGE_VAL;
      for (const auto& [a, b] : cuts) {
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
        nearest = std::fmin(nearest, std::hypot(a.x + t * dx - x, a.y + t * dy - y));
      }
      if (nearest > worst) worst = nearest, worstAt = Vec3_t{x, y, plate};
    }
  EXPECT_LE(worst, floorRadius + 0.1) << "a centre at " << worstAt.x << "," << worstAt.y << " lies " << worst
                                      << " from the nearest cut; floor radius " << floorRadius;
}

TEST(ZLevelDrivers, APlateauAtTenIsClearedAtTenLessTheDrop) {
  ZdSpies spies;
  // A stock over the plateau: at the stock's top its level would cut air.
  ZdScene s(Box_t{{0, 0, -5}, {60, 40, 12}});
  // No allowance: the plateau's level is its own height raised by the flat raise.
  const Box_t tall{{42, 24, 0}, {56, 36, 10}};
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  zlevelpart::AddBoxOf(m.get(), tall);
  zlevelpart::AddBoxOf(m.get(), zlevelpart::kPlate);
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  meshtest::GeomPtr part = meshtest::GeomOf(std::move(m));
  ProjSetupFree(&s.partSetup);
  ASSERT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kZdTol, kZdTol, 0.0, s.tool.get(), part.get(), &s.partSetup),
            ERR_OK);
  ASSERT_EQ(s.Flats(), ERR_OK);
  ASSERT_EQ(gZdCalls.size(), 1u);
  ASSERT_FALSE(gZdCalls[0].levelZ.empty());
  EXPECT_EQ(gZdCalls[0].levelZ[0], 10.0 + kTahFlatRaise - 9.999999999999999e-6);
  EXPECT_NEAR(gZdCalls[0].levelZ[0], 10.0, 1e-12);
  // The set-up goes before the part it reads.
  ProjSetupFree(&s.partSetup);
}

TEST(ZLevelDrivers, WithoutRegularLevelsTheFlatsAreStillClearedWithoutContainment) {
  ZdSpies spies;
  ZdScene s;
  // No step-down level asked for: only the flat levels are made.
  s.global.stepDownType = 0;
  s.global.stepDownCount = 0;
  OwnedTraceList regions;
  ZdAddSquare(&regions.l, 2, 2, 58, 38, 0);
  const ErrorKind rc = s.Rough(regions.l);
  ASSERT_EQ(rc, ERR_OK);
  EXPECT_EQ(ZdSpies::Count(ZD_PATTERNED), 0);
  ASSERT_EQ(ZdSpies::Count(ZD_SCAN), 1);
  EXPECT_FALSE(gZdCalls.back().contained);
}

TEST(ZLevelDrivers, ClearFlatsWithoutFlatLevelsFailsBeforeAnyRegionWork) {
  {
    ZdSpies spies;
    ZdScene s;
    s.global.flatLevels = 0;
    OwnedTraceList regions;
    ZdAddSquare(&regions.l, 2, 2, 58, 38, 0);
    EXPECT_EQ(s.Flats(regions.l), ERR_NO_FLAT_LEVEL);
    EXPECT_TRUE(gZdCalls.empty());
    EXPECT_EQ(s.Records(), 0);
  }
  {
    // A part without a flat area: a cone.
    ZdSpies spies;
    ZdScene s;
    meshtest::MeshPtr m = meshtest::NewMesh(4096);
    levelparts::AddRevolution(m.get(), levelparts::ConeProfile(20, 10), 64, 30, 20);
    ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    meshtest::GeomPtr cone = meshtest::GeomOf(std::move(m));
    ProjSetupFree(&s.partSetup);
    ASSERT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kZdTol, kZdTol, 0.0, s.tool.get(), cone.get(), &s.partSetup),
              ERR_OK);
    EXPECT_EQ(s.Flats(), ERR_NO_FLAT_LEVEL);
    EXPECT_TRUE(gZdCalls.empty());
    ProjSetupFree(&s.partSetup);
  }
}

TEST(ZLevelDrivers, ShiftedLevelsAreRaisedByTheToleranceAndOnlyTheRegularOnes) {
  std::vector<double> plain, flatsPlain;
  for (int32_t shift = 0; shift < 2; ++shift) {
    ZdSpies spies;
    ZdScene s;
    ASSERT_EQ(s.Rough(nullptr, nullptr, shift), ERR_OK);
    ASSERT_EQ(gZdCalls.size(), 2u);
    const ZdCall& rough = gZdCalls[0];
    const ZdCall& flats = gZdCalls[1];
    EXPECT_EQ(rough.shift, shift);
    if (shift == 0) {
      plain = rough.levelZ;
      flatsPlain = flats.levelZ;
      // From just under the stock's top (10) down to the part's bottom, a
      // step-down apart (the depth shared evenly among the whole steps that
      // fit: up to a tolerance more).
      ASSERT_FALSE(plain.empty());
      EXPECT_LT(plain.front(), 10.0);
      for (size_t i = 1; i < plain.size(); ++i) EXPECT_LE(plain[i - 1] - plain[i], kZdStepDown + kZdTol);
      continue;
    }
    ASSERT_EQ(rough.levelZ.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_DOUBLE_EQ(rough.levelZ[i], plain[i] + kZdTol);
    EXPECT_EQ(flats.levelZ, flatsPlain);
  }
}

// ---- Regions -----------------------------------------------------------------------------

bool ZdSameBox(const Box_t& a, double x0, double y0, double x1, double y1) {
  return std::fabs(a.min[0] - x0) < 0.05 && std::fabs(a.min[1] - y0) < 0.05 && std::fabs(a.max[0] - x1) < 0.05 &&
         std::fabs(a.max[1] - y1) < 0.05;
}

// The flat levels are built apart from the regular ones, on a grid of
// their own: Horizontal Roughing hands either flat engine the regular
// levels, still holding their regions: the scan engine keeps the flat
// levels' regions within them, the height engine then searches no patch
// between its grid's nodes (one the regular levels lack would be taken in
// one feed). With machining regions the regular levels are emptied region
// by region and none are handed; Clear Flats has none.
TEST(ZLevelDrivers, TheFlatLevelsAreBoundedByTheRegularLevelsRoughed) {
  const std::pair<const char*, ZdEngine> engines[] = {{nullptr, ZD_SCAN}, {"1", ZD_HEIGHT}};
  for (const auto& [value, engine] : engines) {
    SCOPED_TRACE(engine == ZD_SCAN ? "scan engine" : "height engine");
    testsupport::ScopedEnv env(kZdSwitch, value);
    {
      ZdSpies spies;
      ZdScene s;
      ASSERT_EQ(s.Rough(), ERR_OK);
      ASSERT_EQ(gZdCalls.size(), 2u);
      EXPECT_EQ(gZdCalls[1].engine, engine);
      EXPECT_GT(gZdCalls[1].aboveTraces, 0);
    }
    {
      ZdSpies spies;
      ZdScene s;
      OwnedTraceList regions;
      ZdAddSquare(&regions.l, 0, 0, 25, 40, 0);
      ASSERT_EQ(s.Rough(regions.l, nullptr, 1), ERR_OK);
      ASSERT_EQ(gZdCalls.size(), 2u);
      EXPECT_EQ(gZdCalls[1].engine, engine);
      EXPECT_EQ(gZdCalls[1].aboveTraces, -1);
    }
    {
      ZdSpies spies;
      ZdScene s;
      ASSERT_EQ(s.Flats(), ERR_OK);
      ASSERT_EQ(gZdCalls.size(), 1u);
      EXPECT_EQ(gZdCalls[0].aboveTraces, -1);
    }
  }
}

TEST(ZLevelDrivers, TwoRegionsAreRoughedAndClearedInTurnWithTheStartPoints) {
  ZdSpies spies;
  ZdScene s;
  OwnedTraceList regions;
  ZdAddSquare(&regions.l, 0, 0, 25, 40, 0);
  ZdAddSquare(&regions.l, 35, 0, 60, 40, 0);
  // A start point curve among the regions.
  AppendPolyline({{10, 10, 0}, {11, 10, 0}}, &regions.l);
  TraceListPrev(regions.l)->regionFlags = REGION_START;
  const std::vector<PointRun> before = ListPoints(regions.l);
  ASSERT_EQ(s.Rough(regions.l, nullptr, 1), ERR_OK);
  // The caller's regions are untouched.
  ASSERT_EQ(ListPoints(regions.l).size(), before.size());
  ASSERT_EQ(gZdCalls.size(), 4u);
  const std::vector<double> flats = gZdCalls[2].levelZ;
  for (int k = 0; k < 2; ++k) {
    const ZdCall& rough = gZdCalls[static_cast<size_t>(k)];
    const ZdCall& flat = gZdCalls[static_cast<size_t>(k + 2)];
    EXPECT_EQ(rough.engine, ZD_PATTERNED);
    EXPECT_EQ(flat.engine, ZD_SCAN);
    ASSERT_TRUE(rough.contained);
    ASSERT_TRUE(flat.contained);
    const double x0 = k == 0 ? 0 : 35, x1 = k == 0 ? 25 : 60;
    EXPECT_TRUE(ZdSameBox(rough.region, x0, 0, x1, 40)) << k;
    EXPECT_TRUE(ZdSameBox(flat.region, x0, 0, x1, 40)) << k;
    EXPECT_EQ(rough.startPoints, 1);
    EXPECT_EQ(rough.shift, 1);
    // Each region starts from empty regular levels.
    EXPECT_EQ(rough.tracesAtEntry, 0);
    // The same flat heights for both regions.
    EXPECT_EQ(flat.levelZ, flats);
  }
  // The second region's flat levels hold nothing of the first's.
  EXPECT_EQ(gZdCalls[3].tracesAtEntry, 0);
}

TEST(ZLevelDrivers, ClearFlatsTakesTheRegionsOneByOneAndKeepsTheCallersAvoidRegions) {
  ZdSpies spies;
  ZdScene s;
  OwnedTraceList regions;
  ZdAddSquare(&regions.l, 0, 0, 25, 40, 0);
  ZdAddSquare(&regions.l, 35, 0, 60, 40, 0);
  ZdAddSquare(&regions.l, 40, 10, 45, 15, REGION_AVOID);
  ASSERT_EQ(s.Flats(regions.l), ERR_OK);
  EXPECT_EQ(BsListCount(regions.l), 3);
  ASSERT_EQ(gZdCalls.size(), 2u);
  EXPECT_TRUE(ZdSameBox(gZdCalls[0].region, 0, 0, 25, 40));
  EXPECT_TRUE(ZdSameBox(gZdCalls[1].region, 35, 0, 60, 40));
  EXPECT_EQ(gZdCalls[0].levelZ, gZdCalls[1].levelZ);
}

// The real scan-buffer engine under two regions: every flat cut of the
// document inside one of them, each ZLEVEL section in one region only, and
// the second region's flat levels empty when its pass begins (the first
// region's regions are not cut again under the second).
struct ZdRect {
  double x0, y0, x1, y1;
  bool Holds(const Vec3_t& p, double grow) const {
    return p.x >= x0 - grow && p.x <= x1 + grow && p.y >= y0 - grow && p.y <= y1 + grow;
  }
};

TEST(ZLevelDrivers, RegionOnesFlatPassesAreNotRepeatedUnderRegionTwo) {
  ZdSpies spies(true, true);
  ZdScene s;
  const ZdRect one{0, 21, 25, 40}, two{35, 0, 60, 40};
  OwnedTraceList regions;
  ZdAddSquare(&regions.l, one.x0, one.y0, one.x1, one.y1, 0);
  ZdAddSquare(&regions.l, two.x0, two.y0, two.x1, two.y1, 0);
  ASSERT_EQ(s.Rough(regions.l), ERR_OK);
  ASSERT_EQ(ZdSpies::Count(ZD_SCAN), 2);
  EXPECT_EQ(gZdCalls[3].tracesAtEntry, 0);
  // Flat cuts lie at a flat level (the patterned spy writes only at the
  // regular levels' top).
  const std::vector<double> flats = gZdCalls[2].levelZ;
  auto atFlat = [&](double z) {
    for (double f : flats)
      if (std::fabs(z - f) < 1e-6) return true;
    return false;
  };
  int inOne = 0, inTwo = 0, flatCuts = 0;
  bool sectionOne = false, sectionTwo = false;
  auto close = [&]() {
    EXPECT_FALSE(sectionOne && sectionTwo) << "a section runs in both regions";
    inOne += sectionOne ? 1 : 0;
    inTwo += sectionTwo ? 1 : 0;
    sectionOne = sectionTwo = false;
  };
  const CLSToolOp_t* r = s.cl->records;
  ASSERT_NE(r, nullptr);
  do {
    if (r->type == CLS_REC_MARKER && r->marker == kPath3AxisZLevelMarker) close();
    if (ClsIsLinearType(r->type) != 0) {
      const Vec3_t p = *ClsMovePoint(r);
      if (atFlat(p.z)) {
        ++flatCuts;
        const bool a = one.Holds(p, kZdTol), b = two.Holds(p, kZdTol);
        EXPECT_TRUE(a || b) << p.x << "," << p.y << "," << p.z;
        sectionOne = sectionOne || a;
        sectionTwo = sectionTwo || b;
      }
    }
    r = ClsNext(r);
  } while (r != s.cl->records);
  close();
  EXPECT_GT(flatCuts, 10);
  EXPECT_GE(inOne, 1);
  EXPECT_GE(inTwo, 1);
}

// A containment that cuts across the plate's flat level beside plateau A:
// the scan-buffer engine's regions there met the containment's outline in a
// sliver and crossed themselves, and the pattern refused them (-2).
// With either engine every flat cut stays in the containment, and plateau
// A's level and the plate's are cut.
TEST(ZLevelDrivers, AContainmentBesidePlateauAStillClearsItsFlats) {
  const ZdRect box{0, 0, 25, 40};
  for (const char* value : {static_cast<const char*>(nullptr), "1"}) {
    SCOPED_TRACE(value == nullptr ? "scan buffer" : "height buffer");
    testsupport::ScopedEnv env(kZdSwitch, value);
    ZdSpies spies(true, true);
    ZdScene s;
    OwnedTraceList regions;
    ZdAddSquare(&regions.l, box.x0, box.y0, box.x1, box.y1, 0);
    ASSERT_EQ(s.Flats(regions.l), ERR_OK);
    ASSERT_FALSE(gZdCalls.empty());
    const std::vector<double> levels = gZdCalls.back().levelZ;
    ASSERT_EQ(levels.size(), 4u);
    int plateauA = 0, plate = 0;
    const CLSToolOp_t* r = s.cl->records;
    ASSERT_NE(r, nullptr);
    do {
      if (ClsIsLinearType(r->type) != 0) {
        const Vec3_t p = *ClsMovePoint(r);
        if (p.z < levels.front() + 1e-6) {
          EXPECT_TRUE(box.Holds(p, kZdTol)) << p.x << "," << p.y << "," << p.z;
        }
        plateauA += std::fabs(p.z - levels[2]) < 1e-6 ? 1 : 0;
        plate += std::fabs(p.z - levels[3]) < 1e-6 ? 1 : 0;
      }
      r = ClsNext(r);
    } while (r != s.cl->records);
    EXPECT_GT(plateauA, 0);
    EXPECT_GT(plate, 0);
  }
}

// ---- The engage and retract block ------------------------------------------------------------

TEST(ZLevelDrivers, TheEngageAndRetractBlockIsRewrittenForTheOutput) {
  struct Values {
    double lift, approach, depart;
  };
  const Values cases[] = {{3, 1, 2}, {1, 3, 2}, {1, 2, 3}, {0, 0, 0}};
  for (const Values& v : cases) {
    for (int driver = 0; driver < 2; ++driver) {
      ZdSpies spies;
      ZdScene s;
      s.engage.engageType = 2;
      s.engage.retractType = 3;
      s.engage.engageLiftFlag = 0;
      s.engage.retractLiftFlag = 0;
      s.engage.levelLiftHeight = v.lift;
      s.engage.pocketEntryValue152 = v.approach;
      s.engage.pocketDepartHeight = v.depart;
      MopEngageRetract_t before = s.engage;
      ASSERT_EQ(driver == 0 ? s.Flats() : s.Rough(), ERR_OK);
      const MopEngageRetract_t& e = s.engage;
      EXPECT_EQ(e.engageType, 0);
      EXPECT_EQ(e.retractType, 0);
      EXPECT_EQ(e.engageLiftFlag, 1);
      EXPECT_EQ(e.retractLiftFlag, 1);
      EXPECT_EQ(e.engageDistance, std::max(v.lift, v.approach));
      EXPECT_EQ(e.engageLiftHeight, std::max(v.lift, v.approach));
      EXPECT_EQ(e.retractDistance, std::max(v.lift, v.depart));
      EXPECT_EQ(e.retractLiftHeight, std::max(v.lift, v.depart));
      // Nothing else of the block changes.
      before.engageType = e.engageType;
      before.retractType = e.retractType;
      before.engageLiftFlag = e.engageLiftFlag;
      before.retractLiftFlag = e.retractLiftFlag;
      before.engageDistance = e.engageDistance;
      before.engageLiftHeight = e.engageLiftHeight;
      before.retractDistance = e.retractDistance;
      before.retractLiftHeight = e.retractLiftHeight;
      EXPECT_EQ(std::memcmp(&before, &e, sizeof e), 0);
    }
  }
}

// ---- Step-down check ---------------------------------------------------------------------------

TEST(ZLevelDrivers, TheStepDownCheckKeepsItsFourTypeRules) {
  struct Case {
    int32_t type;
    int32_t count;
    double dist, percent;
    ErrorKind want;
  };
  const Case cases[] = {
      {0, 1, 0, 0, ERR_OK},          {0, 5, 0, 0, ERR_OK},          {0, 0, 1, 1, ERR_BAD_ARG},
      {0, -3, 1, 1, ERR_BAD_ARG},    {1, 0, 1e-14, 0, ERR_OK},      {1, 0, 0.5, 0, ERR_OK},
      {1, 5, 9e-15, 5, ERR_BAD_ARG}, {1, 5, NAN, 5, ERR_BAD_ARG},   {2, 0, 0, 1e-14, ERR_OK},
      {2, 0, 0, 25, ERR_OK},         {2, 5, 5, 0, ERR_BAD_ARG},     {2, 5, 5, -1, ERR_BAD_ARG},
      {3, 5, 5, 5, ERR_BAD_ARG},     {-1, 5, 5, 5, ERR_BAD_ARG},
  };
  for (const Case& c : cases) {
    MopGlobalParams_t g{};
    g.stepDownType = c.type;
    g.stepDownCount = c.count;
    g.stepDownDist = c.dist;
    g.stepDownPercentDia = c.percent;
    EXPECT_EQ(Path3AxisCheckStepDown(&g), c.want) << c.type << " " << c.count << " " << c.dist << " " << c.percent;
  }
  EXPECT_EQ(Path3AxisCheckStepDown(nullptr), ERR_BAD_ARG);
}

// ---- Bad input, cancels and banners --------------------------------------------------------------

// Cancels from the n-th question on.
class ZdCancelAt : public CProgressMonitor {
 public:
  explicit ZdCancelAt(int n) : n_(n) {}
  int IsCancelled() override { return ++asked_ >= n_ ? 1 : 0; }
  int asked() const { return asked_; }

 private:
  int n_;
  int asked_ = 0;
};

struct ZdBadCase {
  const char* what;
  int driver;  // 0 Clear Flats, 1 Horizontal Roughing
  ErrorKind want;
  void (*spoil)(ZdScene*, TraceListNode_t** regions);
};

const ZdBadCase kZdBadCases[] = {
    {"no tool", 1, ERR_BAD_ARG, [](ZdScene* s, TraceListNode_t**) { s->tool.reset(); }},
    {"no stock scan buffer", 1, ERR_BAD_ARG, [](ZdScene* s, TraceListNode_t**) { SbuffFree(&s->stockSbuff); }},
    {"no part set-up, no regions", 1, ERR_NO_PART_SETUP,
     [](ZdScene* s, TraceListNode_t**) { ProjSetupFree(&s->partSetup); }},
    {"no part scan buffer, no regions", 1, ERR_NO_PART_SETUP,
     [](ZdScene* s, TraceListNode_t**) { SbuffFree(&s->partSbuff); }},
    {"only start points for regions, no part scan buffer", 1, ERR_NO_PART_SETUP,
     [](ZdScene* s, TraceListNode_t** r) {
       SbuffFree(&s->partSbuff);
       AppendPolyline({{10, 10, 0}, {11, 10, 0}}, r);
       TraceListPrev(*r)->regionFlags = REGION_START;
     }},
    {"no part set-up with regions", 1, ERR_BAD_ARG,
     [](ZdScene* s, TraceListNode_t** r) {
       ProjSetupFree(&s->partSetup);
       ZdAddSquare(r, 0, 0, 30, 40, 0);
     }},
    {"no stock set-up with regions", 1, ERR_BAD_ARG,
     [](ZdScene* s, TraceListNode_t** r) {
       ProjSetupFree(&s->stockSetup);
       ZdAddSquare(r, 0, 0, 30, 40, 0);
     }},
    {"tolerance too small", 1, ERR_TOL_TOO_SMALL,
     [](ZdScene* s, TraceListNode_t**) { s->partSetup->insideTol = s->partSetup->outsideTol = 5e-7; }},
    {"tolerance too small", 0, ERR_TOL_TOO_SMALL,
     [](ZdScene* s, TraceListNode_t**) { s->partSetup->insideTol = s->partSetup->outsideTol = 5e-7; }},
    {"regions all avoided", 1, ERR_NOTHING_TO_CUT,
     [](ZdScene*, TraceListNode_t** r) {
       ZdAddSquare(r, 10, 10, 20, 20, 0);
       ZdAddSquare(r, 0, 0, 60, 40, REGION_AVOID);
     }},
    {"regions all avoided", 0, ERR_NOTHING_TO_CUT,
     [](ZdScene*, TraceListNode_t** r) {
       ZdAddSquare(r, 10, 10, 20, 20, 0);
       ZdAddSquare(r, 0, 0, 60, 40, REGION_AVOID);
     }},
    {"clearance mode 7", 1, ERR_CLEARANCE_MODE, [](ZdScene* s, TraceListNode_t**) { s->clearance.mode = 7; }},
    {"clearance mode 7", 0, ERR_CLEARANCE_MODE, [](ZdScene* s, TraceListNode_t**) { s->clearance.mode = 7; }},
    {"no stepover", 1, ERR_STEPOVER, [](ZdScene* s, TraceListNode_t**) { s->global.stepDist = 0; }},
    {"no stepover", 0, ERR_STEPOVER, [](ZdScene* s, TraceListNode_t**) { s->global.stepDist = 0; }},
    {"no set-up", 0, ERR_BAD_ARG, [](ZdScene* s, TraceListNode_t**) { ProjSetupFree(&s->partSetup); }},
    {"no tool", 0, ERR_BAD_ARG, [](ZdScene* s, TraceListNode_t**) { s->tool.reset(); }},
};

// ---- A stock that leaves nothing to cut -------------------------------------------------------

// A stock wholly under the part leaves the real engines nothing to cut:
// both drivers answer ERR_NOTHING_TO_CUT (Horizontal Roughing once answered
// the output's "no motion", -1301, a code it does not name) with an empty
// document and both banners.
TEST(ZLevelDrivers, AStockUnderThePartLeavesNothingToCut) {
  for (const Box_t& stock : {Box_t{{0, 0, -30}, {60, 40, -20}}, Box_t{{0, 0, -30}, {60, 40, -5}}}) {
    for (int driver : {0, 1}) {
      SCOPED_TRACE(std::string("stock top ") + std::to_string(stock.max[2]) +
                   (driver == 0 ? " (Clear Flats)" : " (Horizontal Roughing)"));
      ZdScene s(stock);
      testsupport::ScratchLog log;
      EXPECT_EQ(driver == 0 ? s.Flats() : s.Rough(), ERR_NOTHING_TO_CUT);
      EXPECT_EQ(s.Records(), 0);
      const Path3AxisDriver d = driver == 0 ? PATH3AXIS_CLEAR_FLATS : PATH3AXIS_HORIZONTAL_ROUGHING;
      const std::vector<std::string> lines = log.Texts();
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(UStrToUtf8(Path3AxisBannerText(d, PATH3AXIS_STARTING).c_str()), lines.front());
      EXPECT_EQ(UStrToUtf8(Path3AxisBannerText(d, PATH3AXIS_ENDING).c_str()), lines.back());
    }
  }
}

// A stock flush with the boss's top (8): the boss's flat level, the
// allowance over it, cuts air and is not written (Clear Flats once cut
// the air over a block's top); the plateaus' and the plate's levels under
// the stock's top are cut. Both drivers, both flat engines.
TEST(ZLevelDrivers, NoFlatLevelIsClearedOverTheStocksTop) {
  for (const char* value : {static_cast<const char*>(nullptr), "1"}) {
    testsupport::ScopedEnv env(kZdSwitch, value);
    for (int driver : {0, 1}) {
      SCOPED_TRACE(std::string(value == nullptr ? "scan buffer" : "height buffer") +
                   (driver == 0 ? " (Clear Flats)" : " (Horizontal Roughing)"));
      ZdScene s(Box_t{{0, 0, -5}, {60, 40, zlevelpart::kBossTop}});
      ASSERT_EQ(driver == 0 ? s.Flats() : s.Rough(), ERR_OK);
      int overTop = 0, onPlateauB = 0;
      const CLSToolOp_t* r = s.cl->records;
      ASSERT_NE(r, nullptr);
      do {
        if (ClsIsLinearType(r->type) != 0) {
          const Vec3_t p = *ClsMovePoint(r);
          // Links run at the clearance (20); every cut lies under the top.
          overTop += p.z > zlevelpart::kBossTop - kZdTol && p.z < s.clearance.absoluteZ - 1e-6 ? 1 : 0;
          onPlateauB += std::fabs(p.z - (zlevelpart::kPlateauB.max[2] + kZdAllowance)) < 1e-4 ? 1 : 0;
        }
        r = ClsNext(r);
      } while (r != s.cl->records);
      EXPECT_EQ(overTop, 0);
      EXPECT_GT(onPlateauB, 0);
    }
  }
}

TEST(ZLevelDrivers, BadInputIsRefusedWithAnEmptyDocumentAndBothBanners) {
  for (const ZdBadCase& bc : kZdBadCases) {
    SCOPED_TRACE(std::string(bc.what) + (bc.driver == 0 ? " (Clear Flats)" : " (Horizontal Roughing)"));
    ZdSpies spies;
    ZdScene s;
    OwnedTraceList regions;
    bc.spoil(&s, &regions.l);
    testsupport::ScratchLog log;
    const ErrorKind rc = bc.driver == 0 ? s.Flats(regions.l) : s.Rough(regions.l);
    EXPECT_EQ(rc, bc.want);
    const Path3AxisDriver d = bc.driver == 0 ? PATH3AXIS_CLEAR_FLATS : PATH3AXIS_HORIZONTAL_ROUGHING;
    const std::vector<std::string> lines = log.Texts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(UStrToUtf8(Path3AxisBannerText(d, PATH3AXIS_STARTING).c_str()), lines.front());
    EXPECT_EQ(UStrToUtf8(Path3AxisBannerText(d, PATH3AXIS_ENDING).c_str()), lines.back());
    if (rc != ERR_OK) {
      EXPECT_EQ(s.Records(), 0);
      EXPECT_TRUE(gZdCalls.empty());
    }
  }
}

TEST(ZLevelDrivers, TheBannersAreTheExactLinesOnSuccess) {
  const std::string stars(35, '*');
  {
    ZdSpies spies;
    ZdScene s;
    testsupport::ScratchLog log;
    ASSERT_EQ(s.Rough(), ERR_OK);
    const std::vector<std::string> lines = log.Texts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Starting Horizontal Roughing   " + stars);
    EXPECT_EQ(lines.back(), "Ending Horizontal Roughing     " + stars);
  }
  {
    ZdSpies spies;
    ZdScene s;
    testsupport::ScratchLog log;
    ASSERT_EQ(s.Flats(), ERR_OK);
    const std::vector<std::string> lines = log.Texts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Starting Clear Flats   " + stars);
    EXPECT_EQ(lines.back(), "Ending Clear Flats     " + stars);
  }
}

TEST(ZLevelDrivers, WithoutAPatternedEngineRegularLevelsFailAndLeaveNothing) {
  ZdSpies spies(false, false);
  ZdScene s;
  EXPECT_EQ(s.Rough(), ERR_FAILED);
  EXPECT_EQ(s.Records(), 0);
  EXPECT_TRUE(gZdCalls.empty());
}

// A cancel at every question the drivers and the real engines ask: -20, an
// empty document, the Ending banner.
TEST(ZLevelDrivers, ACancelAtEveryStageGivesCancelledAndAnEmptyDocument) {
  for (int driver = 0; driver < 2; ++driver) {
    int questions = 0;
    {
      ZdSpies spies(true, true);
      ZdScene s;
      s.global.cancelCheck = 1;
      ZdCancelAt never(1 << 30);
      ASSERT_EQ(driver == 0 ? s.Flats(nullptr, &never) : s.Rough(nullptr, &never), ERR_OK);
      questions = never.asked();
      EXPECT_GT(s.Records(), 0);
    }
    ASSERT_GT(questions, 1);
    // Twelve places spread over the run; a quarter of them under the sanitizers.
    const int stride = std::max(1, questions / testsupport::JudgeCases(12, 3));
    for (int n = 1; n <= questions; n += stride) {
      SCOPED_TRACE(std::to_string(driver) + " cancel at " + std::to_string(n));
      ZdSpies spies(true, true);
      ZdScene s;
      s.global.cancelCheck = 1;
      ZdCancelAt cancel(n);
      testsupport::ScratchLog log;
      EXPECT_EQ(driver == 0 ? s.Flats(nullptr, &cancel) : s.Rough(nullptr, &cancel), ERR_CANCELLED);
      EXPECT_EQ(s.Records(), 0);
      const std::vector<std::string> lines = log.Texts();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().rfind("Ending ", 0), 0u) << lines.back();
    }
  }
}

}  // namespace

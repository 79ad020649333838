// The T-slot operation: its step rule as a table of cases, the straight end
// pieces of open centre curves, and the driver on a neck wall given as a
// curve (levels and their order, pass distances from the wall, the CUTDIR
// command, what it writes back into the caller's blocks) and on bad input
// (tool kind, a disc too thick, sizes that are not numbers, a missing
// block), each failure leaving the document empty.
#include "strategies/Path2AxisTSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "features/MachTSlotFeature.h"
#include "operations/MopMachFeatures.h"
#include "position/Proj.h"
#include "strategies/Path2Axis.h"
#include "strategies/PathEntryExit.h"
#include "strategies/TASlot.h"
#include "regions/TAvoid.h"
#include "tests/support/cls_records.h"
#include "tests/support/path_output_fixture.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tools/Tool.h"
#include "trace/trace.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Cut levels stand within the level tolerance of their nominal heights.
constexpr double kLevelTol = 2 * kPath2AxisLevelTol;

// ---- The step rule ------------------------------------------------------------

struct StepCase {
  const char* what;
  double radius;
  int32_t stepTypes;  // low word roughing, high word finishing
  double roughDistance, roughPercent, finishDistance, finishPercent;
  double overhang, top, stock, bottom;
  double roughStep;
  int32_t roughCount;
  double wallStep;
  int32_t wallCount;
  double topStep;
  int32_t topCount;
  double bottomStep;
  int32_t bottomCount;
};

TEST(Path2AxisTSlotSteps, WidthsAndStepsTable) {
  const StepCase cases[] = {
      // w = 4.5 at most 2: n = 3, step 1.5, the pass at the wall makes 4.
      {"overhang 5, allowance 0.5, step 2", 10, 1 | (1 << 16), 2, 0, 1, 0, 5, 0.5, 0.5, 0.5, 1.5, 4, 0.5, 2, 1.0, 6,
       1.0, 6},
      // Percentages of a fifth of the radius: 0.2 x 10 x 50% = 1 rough,
      // 0.2 x 10 x 25% = 0.5 finish.
      {"steps as percentages", 10, 2 | (2 << 16), 9, 50, 9, 25, 4, 0.2, 0.4, 0.3, 0.9, 5, 0.4, 2, 0.5, 9, 0.5, 9},
      {"no stock allowance: no wall passes", 10, 1 | (1 << 16), 2, 0, 1, 0, 4, 0.5, 0.0, 0.5, 2.0, 3, 0.0, 0, 1.0, 5,
       1.0, 5},
      {"no top allowance: no top passes", 10, 1 | (1 << 16), 2, 0, 1, 0, 4, 0.0, 0.5, 0.5, 1.75, 3, 0.5, 2, 0.0, 0,
       1.0, 5},
      {"allowances at the threshold count as none", 10, 1 | (1 << 16), 2, 0, 1, 0, 4, 1e-6, 1e-6, 1e-6, (4 - 1e-6) / 2, 3,
       0.0, 0, 0.0, 0, 0.0, 0},
      {"a zero step gives no passes", 10, 1 | (1 << 16), 0, 0, 0, 0, 4, 0.5, 0.5, 0.5, 0.0, 0, 0.0, 0, 0.0, 0, 0.0,
       0},
      {"nothing to rough keeps the step, one pass", 10, 1 | (1 << 16), 2, 0, 1, 0, 0.5, 0, 0.5, 0, 2.0, 1, 0.5, 2,
       0.0, 0, 0.0, 0},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    MTool_t tool{};
    tool.radius = c.radius;
    tool.fluteLength = 5;
    MopGlobalParams_t g{};
    g.stepType = c.stepTypes;
    g.stepDist = c.roughDistance;
    g.stepPercentDia = c.roughPercent;
    g.profilePassSpacing = c.finishDistance;
    g.profileWidth = c.finishPercent;
    g.stepDownType = 1;
    g.stepDownDist = 1.25;
    double down = -1, rough = -1, wall = -1, top = -1, bottom = -1;
    int32_t nRough = -1, nWall = -1, nTop = -1, nBottom = -1;
    ASSERT_EQ(Path2AxisTSlotSteps(&tool, &g, c.overhang, c.top, c.stock, c.bottom, &down, &rough, &nRough, &wall,
                                  &nWall, &top, &nTop, &bottom, &nBottom),
              ERR_OK);
    EXPECT_EQ(down, 1.25);
    EXPECT_NEAR(rough, c.roughStep, 1e-12);
    EXPECT_EQ(nRough, c.roughCount);
    EXPECT_NEAR(wall, c.wallStep, 1e-12);
    EXPECT_EQ(nWall, c.wallCount);
    EXPECT_NEAR(top, c.topStep, 1e-12);
    EXPECT_EQ(nTop, c.topCount);
    EXPECT_NEAR(bottom, c.bottomStep, 1e-12);
    EXPECT_EQ(nBottom, c.bottomCount);
  }
}

TEST(Path2AxisTSlotSteps, StepDownByPercentOfTheFluteAndBadInput) {
  MTool_t tool{};
  tool.radius = 10;
  tool.fluteLength = 6;
  MopGlobalParams_t g{};
  g.stepType = 1;
  g.stepDist = 1;
  g.stepDownType = 2 | (7 << 16);  // only the low word counts
  g.stepDownPercentDia = 50;
  double d = 0, s[4] = {};
  int32_t n[4] = {};
  ASSERT_EQ(Path2AxisTSlotSteps(&tool, &g, 4, 0, 0, 0, &d, &s[0], &n[0], &s[1], &n[1], &s[2], &n[2], &s[3], &n[3]),
            ERR_OK);
  EXPECT_EQ(d, 3.0);
  EXPECT_EQ(Path2AxisTSlotSteps(&tool, &g, kNan, 0, 0, 0, &d, &s[0], &n[0], &s[1], &n[1], &s[2], &n[2], &s[3], &n[3]),
            ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisTSlotSteps(&tool, &g, 4, 0, kNan, 0, &d, &s[0], &n[0], &s[1], &n[1], &s[2], &n[2], &s[3], &n[3]),
            ERR_BAD_ARG);
  // An absurd width against its step is refused, not counted into an overflow.
  EXPECT_EQ(Path2AxisTSlotSteps(&tool, &g, 1e300, 0, 0, 0, &d, &s[0], &n[0], &s[1], &n[1], &s[2], &n[2], &s[3],
                                &n[3]),
            ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisTSlotSteps(nullptr, &g, 4, 0, 0, 0, &d, &s[0], &n[0], &s[1], &n[1], &s[2], &n[2], &s[3], &n[3]),
            ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisTSlotSteps(&tool, &g, 4, 0, 0, 0, nullptr, &s[0], &n[0], &s[1], &n[1], &s[2], &n[2], &s[3],
                                &n[3]),
            ERR_BAD_ARG);
}

// ---- End pieces of open centre curves -------------------------------------------

TEST(TaSlotExtendEnds, StraightPiecesAlongTheEndTangents) {
  struct Row {
    int32_t flags;
    PointRun want;
  };
  const PointRun bend{{0, 0, 1}, {10, 0, 1}, {10, 10, 1}};
  for (const Row& r : std::vector<Row>{
           {kSlotExtendStart | kSlotExtendEnd, {{-3, 0, 1}, {0, 0, 1}, {10, 0, 1}, {10, 10, 1}, {10, 13, 1}}},
           {kSlotExtendStart, {{-3, 0, 1}, {0, 0, 1}, {10, 0, 1}, {10, 10, 1}}},
           {kSlotExtendEnd, {{0, 0, 1}, {10, 0, 1}, {10, 10, 1}, {10, 13, 1}}},
           {0, bend}}) {
    SCOPED_TRACE(r.flags);
    OwnedTraceList l;
    AppendPolyline(bend, &l.l);
    ASSERT_EQ(TaSlotExtendEnds(r.flags, 3.0, l.l->trace), ERR_OK);
    const std::vector<PointRun> got = ListPoints(l.l);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), r.want.size());
    for (size_t i = 0; i < r.want.size(); ++i) {
      EXPECT_NEAR(got[0][i].x, r.want[i].x, 1e-12) << i;
      EXPECT_NEAR(got[0][i].y, r.want[i].y, 1e-12) << i;
      EXPECT_NEAR(got[0][i].z, r.want[i].z, 1e-12) << i;
    }
    if (r.flags != 0) {
      for (const TraceVertex_t* v : {TraceFirstVertex(l.l->trace), TraceLastVertex(l.l->trace)}) {
        EXPECT_EQ(v->flags, 0);
      }
    }
  }
}

TEST(TaSlotExtendEnds, ClosedDegenerateAndMissingTraces) {
  OwnedTraceList closed;
  const PointRun square{{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 5, 0}, {0, 0, 0}};
  AppendPolyline(square, &closed.l);
  ASSERT_EQ(TaSlotExtendEnds(3, 2.0, closed.l->trace), ERR_OK);
  const std::vector<PointRun> kept = ListPoints(closed.l);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].size(), square.size());
  // A curve of zero length has no tangent: nothing becomes a NaN.
  Trace_t* point = nullptr;
  ASSERT_EQ(TraceCreate(&point), ERR_OK);
  TraceVertex_t v{};
  v.x = v.y = 4;
  ASSERT_EQ(TraceAddVertex(point, &v), ERR_OK);
  ASSERT_EQ(TraceAddVertex(point, &v), ERR_OK);
  OwnedTraceList degenerate;
  ASSERT_EQ(TraceListAppend(point, &degenerate.l), ERR_OK);
  ASSERT_EQ(TaSlotExtendEnds(3, 2.0, point), ERR_OK);
  const TraceVertex_t* first = TraceFirstVertex(point);
  const TraceVertex_t* last = TraceLastVertex(point);
  for (const TraceVertex_t* e : {first, last}) {
    EXPECT_TRUE(std::isfinite(e->x) && std::isfinite(e->y) && std::isfinite(e->z));
  }
  EXPECT_EQ(TaSlotExtendEnds(3, 1.0, nullptr), ERR_BAD_ARG);
  OwnedTraceList line;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &line.l);
  EXPECT_EQ(TaSlotExtendEnds(3, kNan, line.l->trace), ERR_BAD_ARG);
}

// ---- The driver on a neck wall given as a curve ---------------------------------

// A T-slot cutter: disc of diameter 16, thickness 4, on a neck of diameter 6.
MillSize Cutter(int32_t kind = TOOL_FACE, double flute = 4.0) {
  MillSize s;
  s.kind = kind;
  s.diameter = 16;
  s.flute = flute;
  s.shoulderDiameter = 6;
  s.shankDiameter = 6;
  s.shoulderHeight = flute;
  s.total = 60;
  return s;
}

// A neck wall along x from 60 to 0 at y = 0, its top at z 20 (the neck
// left of the wall, y > 0, with cut side 0, which turns the curve round):
// neck depth 6, T height 10, overhang 4; allowances 0.5 top and bottom,
// 0.2 stock; roughing step 1.5, finishing step 0.5, step-down 2.
struct TSlotJob {
  MToolPtr tool;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  OwnedTraceList curves;
  ClsDocument_t* doc = nullptr;
  ProjSetup_t* setup = nullptr;
  explicit TSlotJob(const MillSize& size = Cutter()) {
    tool = MakeMill(size);
    global.intol = 0.01;
    global.outol = 0.01;
    global.stock = 0.2;
    global.cutDirection = 0;
    global.stepType = 1 | (1 << 16);
    global.stepDist = 1.5;
    global.profilePassSpacing = 0.5;
    global.stepDownType = 1;
    global.stepDownDist = 2.0;
    MopSetSlotNeckDepth(&global, 6.0);
    MopSetSlotHeight(&global, 10.0);
    MopSetSlotDepth(&global, 4.0);
    global.flatSlopeLimit = 0.5;  // top allowance
    global.hillSlopeLimit = 0.5;  // bottom allowance
    clearance.mode = 3;
    clearance.absoluteZ = 40.0;
    EXPECT_EQ(ClsCreate(&doc), ERR_OK);
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
    AppendPolyline({{60, 0, 20}, {0, 0, 20}}, &curves.l);
  }
  ~TSlotJob() {
    ClsDestroy(&doc);
    ProjSetupFree(&setup);
  }
  TSlotJob(const TSlotJob&) = delete;
  TSlotJob& operator=(const TSlotJob&) = delete;
  ErrorKind Run(const CMopMachFeatures* features = nullptr, int32_t type = kPath2AxisTSlotType) {
    return Path2AxisTSlot(nullptr, type, nullptr, nullptr, nullptr, nullptr, tool.get(), &global, &engage, &clearance,
                          &setup, features != nullptr ? nullptr : curves.l, features, doc);
  }
};

std::vector<std::string> Commands(const ClsDocument_t* doc) {
  std::vector<std::string> out;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type != CLS_REC_COMMAND) continue;
    const auto* c = static_cast<const ClsCommand_t*>(r->payload);
    out.push_back(path_output_test::Narrow(c->major) + ":" + path_output_test::Narrow(c->minor));
  }
  return out;
}

// The distinct y of the cut points of a level (the passes run along x),
// rounded to 1e-6.
std::vector<double> PassOffsets(const std::vector<Vec3_t>& points) {
  std::vector<double> ys;
  for (const Vec3_t& p : points) {
    const double y = std::round(p.y * 1e6) / 1e6;
    if (std::find(ys.begin(), ys.end(), y) == ys.end()) ys.push_back(y);
  }
  std::sort(ys.begin(), ys.end());
  return ys;
}

TEST(Path2AxisTSlot, RoughingLevelsAndPassesFromANeckWall) {
  TSlotJob job;
  job.global.parallelOptions = 1;  // roughing only
  ASSERT_EQ(job.Run(), ERR_OK);
  const auto levels = ClsCutPointsByLevel(job.doc);
  // Disc tips from 20 - 6 - 0.5 - 4 = 9.5 down to 20 - 6 - 10 + 0.5 = 4.5 in
  // steps of at most 2.
  std::vector<double> zs;
  for (const auto& l : levels) {
    ASSERT_FALSE(l.empty());
    zs.push_back(l.front().z);
    for (const Vec3_t& p : l) EXPECT_NEAR(p.z, l.front().z, 1e-9);
  }
  ASSERT_EQ(zs.size(), 4u);
  EXPECT_NEAR(zs[0], 9.5, kLevelTol);
  EXPECT_NEAR(zs[3], 4.5, kLevelTol);
  for (size_t i = 1; i < zs.size(); ++i) EXPECT_LE(zs[i - 1] - zs[i], 2.0 + 1e-9);
  // Across the overhang less the stock allowance (3.8) in steps of at most
  // 1.5: the disc's reach beyond the wall 3.8, 2.53, 1.27, 0; the centre at
  // radius - reach inside the neck.
  for (const auto& l : levels) {
    const std::vector<double> ys = PassOffsets(l);
    ASSERT_EQ(ys.size(), 4u);
    const double reach[] = {3.8, 3.8 - 3.8 / 3, 3.8 - 2 * 3.8 / 3, 0.0};
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(ys[i], 8.0 - reach[i], 1e-3) << i;
  }
}

// The finishing levels 10, 8, 6, 4 run 10, 4, 8, 6: the top face, the
// bottom face, then the wall from the top down; the faces at the full
// overhang, the wall over the stock allowance.
TEST(Path2AxisTSlot, FinishingLevelsTopBottomThenTheWallFromTheTop) {
  TSlotJob job;
  job.global.parallelOptions = 2;  // finishing only
  ASSERT_EQ(job.Run(), ERR_OK);
  const auto levels = ClsCutPointsByLevel(job.doc);
  std::vector<double> zs;
  for (const auto& l : levels) {
    ASSERT_FALSE(l.empty());
    zs.push_back(l.front().z);
  }
  ASSERT_EQ(zs.size(), 4u);
  const double order[] = {10, 4, 8, 6};
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(zs[i], order[i], kLevelTol) << i;
  // Top and bottom faces: reach 4 down to 0 in steps of 0.5 (9 passes);
  // the wall: reach 4 and 3.8 (the stock allowance in one step).
  for (size_t i = 0; i < 4; ++i) {
    const std::vector<double> ys = PassOffsets(levels[i]);
    ASSERT_EQ(ys.size(), i < 2 ? 9u : 2u) << i;
    EXPECT_NEAR(ys.front(), 4.0, 1e-3) << i;
    EXPECT_NEAR(ys.back(), i < 2 ? 8.0 : 4.2, 1e-3) << i;
  }
}

TEST(Path2AxisTSlot, FacesWithoutAllowanceAndAOneLevelT) {
  {
    SCOPED_TRACE("top allowance 0: the top level gets no passes");
    TSlotJob job;
    job.global.parallelOptions = 2;
    job.global.flatSlopeLimit = 0.0;
    ASSERT_EQ(job.Run(), ERR_OK);
    const auto levels = ClsCutPointsByLevel(job.doc);
    std::vector<double> zs;
    for (const auto& l : levels)
      if (!l.empty()) zs.push_back(std::round(l.front().z * 1e3) / 1e3);
    EXPECT_EQ(zs, (std::vector<double>{4, 8, 6}));
  }
  {
    SCOPED_TRACE("stock allowance 0: the wall levels still get their pass");
    TSlotJob job;
    job.global.parallelOptions = 2;
    job.global.stock = 0.0;
    ASSERT_EQ(job.Run(), ERR_OK);
    const auto levels = ClsCutPointsByLevel(job.doc);
    ASSERT_EQ(levels.size(), 4u);
    for (size_t i = 2; i < 4; ++i) {
      const std::vector<double> ys = PassOffsets(levels[i]);
      ASSERT_EQ(ys.size(), 1u);
      EXPECT_NEAR(ys[0], 4.0, 1e-3);
    }
  }
  {
    // The disc fills the T's height, so both allowances must be 0: one
    // roughing level, and one finishing level, the top face without
    // passes. Finishing alone then has nothing to cut.
    SCOPED_TRACE("T height equal to the flute length: one level");
    TSlotJob job(Cutter(TOOL_FACE, 10.0));
    job.global.flatSlopeLimit = 0.0;
    job.global.hillSlopeLimit = 0.0;
    ASSERT_EQ(job.Run(), ERR_OK);
    std::vector<double> zs;
    for (const auto& l : ClsCutPointsByLevel(job.doc))
      if (!l.empty()) zs.push_back(l.front().z);
    ASSERT_EQ(zs.size(), 1u);
    EXPECT_NEAR(zs[0], 4.0, kLevelTol);
    job.global.parallelOptions = 2;
    EXPECT_EQ(job.Run(), ERR_NOTHING_TO_CUT);
    EXPECT_EQ(job.doc->records, nullptr);
  }
}

TEST(Path2AxisTSlot, CutDirectionCommandAndWhatItWritesBack) {
  for (int32_t side : {0, 1}) {
    SCOPED_TRACE(side);
    TSlotJob job;
    job.global.cutDirection = side;
    job.engage.engageType = 1;
    job.engage.retractType = 1;
    const PointRun before = ListPoints(job.curves.l)[0];
    ASSERT_EQ(job.Run(), ERR_OK);
    const std::vector<std::string> commands = Commands(job.doc);
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], side == 1 ? "CUTDIR:LEFT" : "CUTDIR:RIGHT");
    EXPECT_EQ(commands[1], "MOTION:START");
    // The engage block asks for lead moves on every level; its engage and
    // retract types are restored; the caller's curves are as they were.
    EXPECT_EQ(MopEveryLevel(&job.engage), 1);
    EXPECT_EQ(job.engage.entryMode, 1);
    EXPECT_EQ(job.engage.exitMode, 1);
    EXPECT_EQ(job.engage.engageType, 1);
    EXPECT_EQ(job.engage.retractType, 1);
    const PointRun after = ListPoints(job.curves.l)[0];
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].x, before[i].x);
    // Cut side 0 turns the wall round: its passes lie at y > 0; cut side 1
    // keeps it, and they lie at y < 0.
    const auto levels = ClsCutPointsByLevel(job.doc);
    ASSERT_FALSE(levels.empty());
    for (const Vec3_t& p : levels[0]) EXPECT_EQ(p.y > 0, side == 0) << p.x << " " << p.y;
  }
}

// A T-slot feature: the centre curve offset to both neck walls, the open
// curve extended by the cutter's radius at both ends, the feature's sizes
// written into the block (they replace the operation's own).
TEST(Path2AxisTSlot, FeatureNeckWallsAndExtendedEnds) {
  TSlotJob job;
  job.global.parallelOptions = 1;
  MopSetSlotHeight(&job.global, 99.0);
  CMachTSlotFeature tslot({0, 0, 1}, PolylineTrace({{0, 10, 20}, {60, 10, 20}}), nullptr, 12.0, 6.0, 20.0, 10.0,
                          true, true);
  CMopMachFeatures features;
  features.AddFeature(&tslot, 0);
  ASSERT_EQ(job.Run(&features), ERR_OK);
  EXPECT_EQ(MopSlotHeight(&job.global), 10.0);
  EXPECT_EQ(MopSlotDepth(&job.global), 4.0);
  EXPECT_EQ(MopSlotNeckDepth(&job.global), 6.0);
  const auto levels = ClsCutPointsByLevel(job.doc);
  ASSERT_FALSE(levels.empty());
  double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
  for (const auto& l : levels)
    for (const Vec3_t& p : l) {
      xMin = std::min(xMin, p.x), xMax = std::max(xMax, p.x);
      yMin = std::min(yMin, p.y), yMax = std::max(yMax, p.y);
    }
  EXPECT_NEAR(xMin, -8.0, 1e-3);
  EXPECT_NEAR(xMax, 68.0, 1e-3);
  // Both walls (y 4 and 16): from each the disc reaches from 3.8 beyond
  // it (centres at y 8.2 and 11.8) back to the wall itself (the centre 8
  // inside it, at y 12 and 8).
  EXPECT_NEAR(yMin, 8.0, 1e-3);
  EXPECT_NEAR(yMax, 12.0, 1e-3);
  std::vector<double> ys;
  for (const auto& l : levels)
    for (double y : PassOffsets(l)) ys.push_back(y);
  for (double want : {4.0 + 8.0 - 3.8, 16.0 - 8.0 + 3.8}) {
    EXPECT_NE(std::find_if(ys.begin(), ys.end(), [&](double y) { return std::fabs(y - want) < 1e-3; }), ys.end())
        << want;
  }
}

struct Refusal {
  const char* what;
  void (*change)(TSlotJob*);
  MillSize cutter;
  ErrorKind expected;
};

TEST(Path2AxisTSlot, RefusalsLeaveTheDocumentEmpty) {
  const Refusal cases[] = {
      {"flat end mill", [](TSlotJob*) {}, Cutter(TOOL_FLAT), ERR_TSLOT_TOOL_KIND},
      {"disc thicker than the T less the allowances", [](TSlotJob*) {}, Cutter(TOOL_FACE, 9.5), ERR_TSLOT_TOO_HIGH},
      {"T height below the flute length", [](TSlotJob* j) { MopSetSlotHeight(&j->global, 3.0); }, Cutter(),
       ERR_TSLOT_TOO_HIGH},
      {"overhang beyond the disc's reach", [](TSlotJob* j) { MopSetSlotDepth(&j->global, 9.0); }, Cutter(),
       ERR_TSLOT_TOO_DEEP},
      {"NaN overhang", [](TSlotJob* j) { MopSetSlotDepth(&j->global, kNan); }, Cutter(), ERR_BAD_ARG},
      {"NaN T height", [](TSlotJob* j) { MopSetSlotHeight(&j->global, kNan); }, Cutter(), ERR_BAD_ARG},
      {"NaN top allowance", [](TSlotJob* j) { j->global.flatSlopeLimit = kNan; }, Cutter(), ERR_BAD_ARG},
      {"NaN neck depth", [](TSlotJob* j) { MopSetSlotNeckDepth(&j->global, kNan); }, Cutter(), ERR_BAD_ARG},
      {"tolerance too small", [](TSlotJob* j) { j->global.intol = 1e-7; }, Cutter(), ERR_TOL_TOO_SMALL},
      {"tolerance not a number", [](TSlotJob* j) { j->global.intol = kNan; }, Cutter(), ERR_TOL_TOO_SMALL},
      {"only avoid curves", [](TSlotJob* j) { TAvoidMarkAll(j->curves.l); }, Cutter(), ERR_NOTHING_TO_CUT},
      {"neither roughing nor finishing", [](TSlotJob* j) { j->global.parallelOptions = 3; }, Cutter(),
       ERR_NOTHING_TO_CUT},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    TSlotJob job(c.cutter);
    c.change(&job);
    EXPECT_EQ(job.Run(), c.expected);
    EXPECT_EQ(job.doc->records, nullptr);
    EXPECT_EQ(job.setup, nullptr);
  }
  TSlotJob job;
  EXPECT_EQ(job.Run(nullptr, 52), ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisTSlot(nullptr, kPath2AxisTSlotType, nullptr, nullptr, nullptr, nullptr, job.tool.get(),
                           &job.global, nullptr, &job.clearance, &job.setup, job.curves.l, nullptr, job.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisTSlot(nullptr, kPath2AxisTSlotType, nullptr, nullptr, nullptr, nullptr, job.tool.get(),
                           &job.global, &job.engage, &job.clearance, nullptr, job.curves.l, nullptr, job.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisTSlot(nullptr, kPath2AxisTSlotType, nullptr, nullptr, nullptr, nullptr, job.tool.get(),
                           &job.global, &job.engage, &job.clearance, &job.setup, nullptr, nullptr, job.doc),
            ERR_BAD_ARG);
}

}  // namespace

// The pattern finishing drivers: the step table over drivers and step
// types; bad input, cancels and the caller's records; Radial and Spiral
// Finish over a hemisphere plate with and without a region (rays equally
// spaced about the centre at the angular step, turns the step apart, every
// cut point on the brute-force drop); Between 2 Curves on a saddle between
// two edges; Curve Finish of a closed and an open curve by its three kinds;
// Toolpath Project of a raster document; and the cross strokes along
// guide curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/tol.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisContour.h"
#include "strategies/Path3AxisPattern.h"
#include "strategies/TA2Curves.h"
#include "strategies/TAFTrace.h"
#include "tests/support/judge_depth.h"
#include "tests/support/parallel_scene.h"
#include "tests/support/position_parts.h"
#include "tests/support/tol_slot_guard.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"

namespace {

using namespace parallelscene;

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- Step table -----------------------------------------------------------------------

struct StepRow {
  const char* name;
  Path3AxisPatternStepKind kind;
  int32_t type;
  double value;  // the count, distance, percentage or scallop height of the type
  ErrorKind rc;
  double want;  // the angle (radial count), count (spiral count) or step
};

void SetStepValue(int32_t type, double value, MopGlobalParams_t* g) {
  g->stepType = type;
  switch (type) {
    case 0: g->stepCount = static_cast<int32_t>(value); break;
    case 1: g->stepDist = value; break;
    case 2: g->stepPercentDia = value; break;
    case 3: g->scallopHeight = value; break;
    default: break;
  }
}

TEST(PatternStepTable, EveryDriverAndStepTypeWithTheMendedZeroSteps) {
  constexpr auto R = PATH3AXIS_PATTERN_RADIAL;
  constexpr auto S = PATH3AXIS_PATTERN_SPIRAL;
  constexpr auto B = PATH3AXIS_PATTERN_BETWEEN_CURVES;
  constexpr auto C = PATH3AXIS_PATTERN_CURVE;
  // A ball of radius 3 cuts 2 sqrt(2 r h - h^2) wide at scallop h.
  const double scallopWidth = 2.0 * std::sqrt(2.0 * 3.0 * 0.01 - 0.01 * 0.01);
  const std::vector<StepRow> rows = {
      {"radial count 1", R, 0, 1, ERR_OK, kPi},
      {"radial count 2", R, 0, 2, ERR_OK, 2 * kPi},
      {"radial count 3", R, 0, 3, ERR_OK, kPi},
      {"radial count 37", R, 0, 37, ERR_OK, 2 * kPi / 36},
      {"radial count 0", R, 0, 0, ERR_OK, kPi},
      {"radial count -4", R, 0, -4, ERR_OK, kPi},
      {"radial count too many", R, 0, 100001, ERR_STEPOVER, 0},
      {"spiral count 0", S, 0, 0, ERR_OK, 1},
      {"spiral count 12", S, 0, 12, ERR_OK, 12},
      {"spiral count too many", S, 0, 100001, ERR_STEPOVER, 0},
      {"between count 4", B, 0, 4, ERR_OK, 2.5},
      {"between count 0", B, 0, 0, ERR_BAD_ARG, 0},
      {"curve count 5", C, 0, 5, ERR_OK, 2.0},
      {"curve count -1", C, 0, -1, ERR_BAD_ARG, 0},
      {"between count 200,000 (a fine step, no pass limit of its own)", B, 0, 200000, ERR_OK, 5e-5},
      {"curve count too fine for the step", C, 0, 20000000, ERR_BAD_ARG, 0},
      {"radial distance", R, 1, 0.5, ERR_OK, 0.5},
      {"spiral distance", S, 1, 0.5, ERR_OK, 0.5},
      {"between distance", B, 1, 0.5, ERR_OK, 0.5},
      {"curve distance", C, 1, 0.5, ERR_OK, 0.5},
      {"radial percent", R, 2, 10, ERR_OK, 0.6},
      {"spiral percent", S, 2, 10, ERR_OK, 0.6},
      {"between percent", B, 2, 10, ERR_OK, 0.6},
      {"curve percent", C, 2, 10, ERR_OK, 0.6},
      {"radial scallop", R, 3, 0.01, ERR_OK, scallopWidth},
      {"spiral scallop", S, 3, 0.01, ERR_OK, scallopWidth},
      {"between scallop", B, 3, 0.01, ERR_OK, scallopWidth},
      {"curve scallop", C, 3, 0.01, ERR_BAD_ARG, 0},
      {"radial type 4", R, 4, 1, ERR_STEPOVER, 0},
      {"spiral type 4", S, 4, 1, ERR_STEPOVER, 0},
      {"between type 4", B, 4, 1, ERR_BAD_ARG, 0},
      {"curve type 4", C, 4, 1, ERR_BAD_ARG, 0},
  };
  // Values refused by type: negative, 0, tiny, not a number; each refused
  // with the code of a negative value (the scallop row's code for type 3).
  const ErrorKind refused[4][4] = {
      // distance, percent, scallop, (unused)
      {ERR_STEPOVER, ERR_BAD_ARG, ERR_STEPOVER, 0},
      {ERR_STEPOVER, ERR_STEPOVER, ERR_STEPOVER, 0},
      {ERR_BAD_ARG, ERR_BAD_ARG, ERR_STEPOVER, 0},
      {ERR_BAD_ARG, ERR_BAD_ARG, ERR_BAD_ARG, 0},
  };
  std::vector<StepRow> all = rows;
  for (auto kind : {R, S, B, C})
    for (int32_t type = 1; type <= 3; ++type)
      for (double v : {-1.0, 0.0, type == 3 ? 1e-15 : 1e-7, kNaN, std::numeric_limits<double>::infinity()})
        all.push_back({"refused", kind, type, type == 2 ? v * 100.0 : v, refused[kind][type - 1], 0});
  // A count over a depth of 0 gives no step.
  all.push_back({"between count over no depth", B, 0, 4, ERR_BAD_ARG, 0});
  MToolPtr ball = BallOf(3.0);
  for (size_t i = 0; i < all.size(); ++i) {
    const StepRow& row = all[i];
    SCOPED_TRACE(std::string(row.name) + " kind " + std::to_string(row.kind) + " type " + std::to_string(row.type) +
                 " value " + std::to_string(row.value));
    MopGlobalParams_t g;
    std::memset(&g, 0, sizeof g);
    SetStepValue(row.type, row.value, &g);
    g.depth = i + 1 == all.size() ? 0.0 : 10.0;
    MopGlobalParams_t before = g;
    Path3AxisPatternStep_t step{};
    ASSERT_EQ(Path3AxisPatternStep(row.kind, &g, ball.get(), 3.0, &step), row.rc);
    // The one write-back: Radial's count below 1 becomes 1.
    if (row.kind == R && row.type == 0 && row.value < 1) before.stepCount = 1;
    EXPECT_EQ(std::memcmp(&g, &before, sizeof g), 0);
    if (row.rc != ERR_OK) continue;
    if (row.kind == R && row.type == 0) {
      EXPECT_EQ(step.hasAngle, 1);
      EXPECT_NEAR(step.angle, row.want, 1e-12);
    } else if (row.kind == S && row.type == 0) {
      EXPECT_EQ(step.hasCount, 1);
      EXPECT_EQ(step.count, static_cast<int32_t>(row.want));
    } else {
      EXPECT_EQ(step.hasAngle + step.hasCount, 0);
      EXPECT_NEAR(step.step, row.want, 1e-9);
    }
  }
}

// ---- Scenes --------------------------------------------------------------------------

enum class Driver { kRadial, kSpiral, kBetween, kCurve, kProject };

// A hemisphere of radius 20 on a 50 x 50 plate about the origin, ball of 3.
ParallelScene HemiScene() { return ParallelScene(parts::HemispherePlate(60, 25.0, 20.0), BallOf(3.0)); }

// A saddle z = (x^2 - y^2) / 40 over [-20, 20]^2.
ParallelScene SaddleScene() {
  return ParallelScene(parts::HeightField(40, -20.0, 20.0, [](double x, double y) { return (x * x - y * y) / 40.0; }),
                       BallOf(3.0));
}

// Runs a driver into the scene's document (MOTION START first); a failure
// must leave the document empty and the caller's block as it was.
ErrorKind RunDriver(Driver d, ParallelScene* sc, const TraceListNode_t* curves, ClsDocument_t* source = nullptr,
                    CProgressMonitor* monitor = nullptr) {
  ClsClear(sc->cl.get());
  EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", sc->cl.get()), ERR_OK);
  const MopGlobalParams_t before = sc->globals;
  ErrorKind rc = ERR_OK;
  switch (d) {
    case Driver::kRadial:
      rc = Path3AxisRadialFinish(monitor, nullptr, sc->setup.get(), &sc->globals, &sc->engage, &sc->clearance, curves,
                                 sc->cl.get());
      break;
    case Driver::kSpiral:
      rc = Path3AxisSpiralFinish(monitor, nullptr, sc->setup.get(), &sc->globals, &sc->engage, &sc->clearance, curves,
                                 sc->cl.get());
      break;
    case Driver::kBetween:
      rc = Path3AxisBetween2Curves(monitor, nullptr, sc->setup.get(), &sc->globals, &sc->engage, &sc->clearance,
                                   curves, sc->cl.get());
      break;
    case Driver::kCurve:
      rc = Path3AxisCurveFinish(monitor, nullptr, sc->setup.get(), &sc->globals, &sc->engage, &sc->clearance, curves,
                                sc->cl.get());
      break;
    case Driver::kProject:
      rc = Path3AxisToolpathProject(monitor, source, sc->setup.get(), &sc->globals, &sc->engage, &sc->clearance,
                                    nullptr, sc->cl.get());
      break;
  }
  MopGlobalParams_t expected = before;
  if (d == Driver::kRadial && before.stepType == 0 && before.stepCount < 1 && rc == ERR_OK) expected.stepCount = 1;
  // The count may be written before a later failure too: only that field.
  if (d == Driver::kRadial && before.stepType == 0 && before.stepCount < 1) expected.stepCount = sc->globals.stepCount;
  EXPECT_EQ(std::memcmp(&expected, &sc->globals, sizeof expected), 0);
  if (rc != ERR_OK) {
    EXPECT_EQ(ParallelRecords(sc->cl.get()).size(), 0u);
  }
  return rc;
}

// The cut points (GOTOs under the CUT marker), passes split at any other
// record.
std::vector<std::vector<Vec3_t>> CutPasses(const ClsDocument_t* doc) {
  std::vector<std::vector<Vec3_t>> passes;
  int32_t marker = 0;
  bool open = false;
  for (const CLSToolOp_t* r : ParallelRecords(doc)) {
    if (r->type == CLS_REC_MARKER) {
      marker = r->marker;
      open = false;
      continue;
    }
    if (r->type != CLS_REC_GOTO || marker != CLS_MK_CUT) {
      open = false;
      continue;
    }
    if (!open) passes.emplace_back();
    passes.back().push_back(*ClsMovePoint(r));
    open = true;
  }
  return passes;
}

std::vector<Vec3_t> CutPoints(const ClsDocument_t* doc) {
  std::vector<Vec3_t> out;
  for (const auto& p : CutPasses(doc)) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Every cut point on the brute-force drop: at most `above` above it, at most
// the inside tolerance below it.
void ExpectOnDrop(const ParallelScene& sc, const std::vector<Vec3_t>& pts, const char* name, double above = 1e-6) {
  ASSERT_FALSE(pts.empty()) << name;
  const size_t stride = std::max<size_t>(1, pts.size() / 400) * static_cast<size_t>(testsupport::JudgeStride());
  for (size_t i = 0; i < pts.size(); i += stride) {
    const Vec3_t& p = pts[i];
    const double tip = sc.Tip(p.x, p.y);
    EXPECT_LE(p.z - tip, above) << name << " at " << p.x << "," << p.y << "," << p.z;
    EXPECT_GE(p.z - tip, -kParTol - 1e-6) << name << " at " << p.x << "," << p.y << "," << p.z;
  }
}

// ---- Bad input -------------------------------------------------------------------------

struct CurvesFixture {
  OwnedTraceList two, three, chained, openClosed, apart, avoidOnly, empty;
  CurvesFixture() {
    AppendPolyline({{-15, -10, 0}, {15, -10, 0}}, &two.l);
    AppendPolyline({{-15, 10, 0}, {15, 10, 0}}, &two.l);
    AppendPolyline({{-15, -10, 0}, {15, -10, 0}}, &three.l);
    AppendPolyline({{-15, 0, 0}, {15, 0, 0}}, &three.l);
    AppendPolyline({{-15, 10, 0}, {15, 10, 0}}, &three.l);
    AppendPolyline({{-15, -10, 0}, {0, -10, 0}}, &chained.l);
    AppendPolyline({{0, -10, 0}, {15, -10, 0}}, &chained.l);
    AppendPolyline({{-15, -10, 0}, {15, -10, 0}}, &openClosed.l);
    EXPECT_EQ(TraceListAppend(SquareTrace(-5, 0, 5, 10), &openClosed.l), ERR_OK);
    EXPECT_EQ(TraceListAppend(SquareTrace(-15, -5, -5, 5), &apart.l), ERR_OK);
    EXPECT_EQ(TraceListAppend(SquareTrace(5, -5, 15, 5), &apart.l), ERR_OK);
    EXPECT_EQ(TraceListAppend(SquareTrace(-15, -15, 15, 15), &avoidOnly.l), ERR_OK);
    avoidOnly.l->regionFlags = REGION_AVOID;
  }
};

TEST(PatternDrivers, BadInputGivesTheCodesAndLeavesNothing) {
  ParallelScene sc = HemiScene();
  CurvesFixture f;
  sc.globals.stepType = 1;
  sc.globals.stepDist = 2.0;
  sc.globals.depth = 2.0;
  struct Row {
    const char* name;
    Driver driver;
    void (*change)(MopGlobalParams_t*);
    const TraceListNode_t* curves;
    ErrorKind rc;
  };
  auto none = [](MopGlobalParams_t*) {};
  auto tol0 = [](MopGlobalParams_t* g) { g->intol = g->outol = 0.0; };
  auto tolNaN = [](MopGlobalParams_t* g) { g->intol = g->outol = kNaN; };
  auto centreNaN = [](MopGlobalParams_t* g) { g->patternCentre.x = kNaN; };
  auto kind1 = [](MopGlobalParams_t* g) { g->machineControl = 1; g->stepDist = 3.0; };
  auto kind2NoDepth = [](MopGlobalParams_t* g) { g->machineControl = 2; g->depth = 0.0; };
  auto kind1NoDepth = [](MopGlobalParams_t* g) { g->machineControl = 1; g->depth = -1.0; };
  auto stepZero = [](MopGlobalParams_t* g) { g->stepDist = 0.0; };
  auto tooManyRays = [](MopGlobalParams_t* g) { g->stepDist = 1e-5; };
  const std::vector<Row> rows = {
      {"radial tolerance 0", Driver::kRadial, tol0, nullptr, ERR_TOL_TOO_SMALL},
      {"spiral tolerance NaN", Driver::kSpiral, tolNaN, nullptr, ERR_TOL_TOO_SMALL},
      {"between tolerance 0", Driver::kBetween, tol0, f.two.l, ERR_TOL_TOO_SMALL},
      {"curve tolerance NaN", Driver::kCurve, tolNaN, f.two.l, ERR_TOL_TOO_SMALL},
      {"project tolerance 0", Driver::kProject, tol0, nullptr, ERR_TOL_TOO_SMALL},
      {"radial centre NaN", Driver::kRadial, centreNaN, nullptr, ERR_BAD_ARG},
      {"spiral centre NaN", Driver::kSpiral, centreNaN, nullptr, ERR_BAD_ARG},
      {"radial avoid regions only", Driver::kRadial, none, f.avoidOnly.l, ERR_NOTHING_TO_CUT},
      {"spiral avoid regions only", Driver::kSpiral, none, f.avoidOnly.l, ERR_NOTHING_TO_CUT},
      {"curve avoid regions only", Driver::kCurve, none, f.avoidOnly.l, ERR_NOTHING_TO_CUT},
      {"radial step 0", Driver::kRadial, stepZero, nullptr, ERR_STEPOVER},
      {"spiral step 0", Driver::kSpiral, stepZero, nullptr, ERR_STEPOVER},
      {"between step 0", Driver::kBetween, stepZero, f.two.l, ERR_BAD_ARG},
      {"curve step 0", Driver::kCurve, stepZero, f.two.l, ERR_BAD_ARG},
      {"radial too many rays", Driver::kRadial, tooManyRays, nullptr, ERR_STEPOVER},
      {"spiral too many turns", Driver::kSpiral, tooManyRays, nullptr, ERR_STEPOVER},
      {"between no curves", Driver::kBetween, none, nullptr, ERR_TWO_CURVES_COUNT},
      {"between three curves", Driver::kBetween, none, f.three.l, ERR_TWO_CURVES_COUNT},
      {"between two chaining into one", Driver::kBetween, none, f.chained.l, ERR_TWO_CURVES_COUNT},
      {"between open and closed", Driver::kBetween, none, f.openClosed.l, -76},
      {"between two closed apart", Driver::kBetween, none, f.apart.l, -78},
      {"curve no curves", Driver::kCurve, none, nullptr, ERR_PATTERN_NO_CURVES},
      {"curve offsets wider than the depth", Driver::kCurve, kind1, f.two.l, ERR_STEPOVER},
      {"curve offsets without depth", Driver::kCurve, kind1NoDepth, f.two.l, ERR_STEPOVER},
      {"curve strokes without depth", Driver::kCurve, kind2NoDepth, f.two.l, ERR_STEPOVER},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const MopGlobalParams_t saved = sc.globals;
    row.change(&sc.globals);
    EXPECT_EQ(RunDriver(row.driver, &sc, row.curves), row.rc);
    sc.globals = saved;
  }
  // Missing blocks and a set-up without tool: -2 for every driver.
  for (Driver d : {Driver::kRadial, Driver::kSpiral, Driver::kBetween, Driver::kCurve, Driver::kProject}) {
    SCOPED_TRACE(static_cast<int>(d));
    ClsDocPtr cl = NewDoc();
    MopGlobalParams_t* g = &sc.globals;
    const TraceListNode_t* c = f.two.l;
    ProjSetup_t* s = sc.setup.get();
    const MopEngageRetract_t* e = &sc.engage;
    const MopClearance_t* k = &sc.clearance;
    for (int miss = 0; miss < 4; ++miss) {
      ProjSetup_t* s1 = miss == 0 ? nullptr : s;
      MopGlobalParams_t* g1 = miss == 1 ? nullptr : g;
      const MopEngageRetract_t* e1 = miss == 2 ? nullptr : e;
      const MopClearance_t* k1 = miss == 3 ? nullptr : k;
      ErrorKind rc = ERR_OK;
      switch (d) {
        case Driver::kRadial: rc = Path3AxisRadialFinish(nullptr, nullptr, s1, g1, e1, k1, nullptr, cl.get()); break;
        case Driver::kSpiral: rc = Path3AxisSpiralFinish(nullptr, nullptr, s1, g1, e1, k1, nullptr, cl.get()); break;
        case Driver::kBetween: rc = Path3AxisBetween2Curves(nullptr, nullptr, s1, g1, e1, k1, c, cl.get()); break;
        case Driver::kCurve: rc = Path3AxisCurveFinish(nullptr, nullptr, s1, g1, e1, k1, c, cl.get()); break;
        case Driver::kProject: rc = Path3AxisToolpathProject(nullptr, cl.get(), s1, g1, e1, k1, nullptr, cl.get()); break;
      }
      EXPECT_EQ(rc, ERR_BAD_ARG) << "missing block " << miss;
    }
    MTool_t* tool = s->tool;
    s->tool = nullptr;
    EXPECT_EQ(RunDriver(d, &sc, c, cl.get()), ERR_BAD_ARG);
    s->tool = tool;
  }
}

TEST(PatternDrivers, ToolpathProjectWithoutDocumentEndsAtOnceWithZero) {
  ParallelScene sc = HemiScene();
  ClsDocPtr source = NewDoc();
  EXPECT_EQ(Path3AxisToolpathProject(nullptr, source.get(), sc.setup.get(), &sc.globals, &sc.engage, &sc.clearance,
                                     nullptr, nullptr),
            ERR_OK);
}

// A cancel at every poll: -20 and an empty document each time, until the
// run polls no more and finishes.
TEST(PatternDrivers, CancelAtEveryPollLeavesNothing) {
  for (Driver d : {Driver::kRadial, Driver::kSpiral, Driver::kBetween, Driver::kCurve, Driver::kProject}) {
    SCOPED_TRACE(static_cast<int>(d));
    ParallelScene sc = HemiScene();
    CurvesFixture f;
    sc.globals.stepType = 1;
    sc.globals.stepDist = 6.0;
    sc.globals.cancelCheck = 1;
    const TraceListNode_t* curves = d == Driver::kBetween || d == Driver::kCurve ? f.two.l : nullptr;
    ClsDocPtr source = NewDoc();
    const Vec3_t axis{0, 0, 1};
    for (int j = 0; j < 6; ++j) {
      const Vec3_t a{j % 2 == 0 ? -20.0 : 20.0, -15.0 + 6 * j, 0}, b{j % 2 == 0 ? 20.0 : -20.0, -15.0 + 6 * j, 0};
      ASSERT_EQ(ClsAddGoto(&a, &axis, source.get()), ERR_OK);
      ASSERT_EQ(ClsAddGoto(&b, &axis, source.get()), ERR_OK);
    }
    CountingMonitor full;
    full.cancelAt = std::numeric_limits<int>::max();
    ASSERT_EQ(RunDriver(d, &sc, curves, source.get(), &full), ERR_OK);
    const int polls = full.polls;
    ASSERT_GT(polls, 0);
    const int stride = std::max(1, polls / testsupport::JudgeCases(24, 6));
    for (int at = 0; at < polls; at += stride) {
      CountingMonitor m;
      m.cancelAt = at;
      EXPECT_EQ(RunDriver(d, &sc, curves, source.get(), &m), ERR_CANCELLED) << "cancel at poll " << at;
    }
  }
}

// ---- Radial and Spiral Finish over the hemisphere ----------------------------------------

// The distinct angles (radians, [0, 2 pi)) of the points, merged where
// closer than the gap.
std::vector<double> RayAngles(const std::vector<Vec3_t>& pts, const Vec3_t& c, double minRadius, double gap) {
  std::vector<double> a;
  for (const Vec3_t& p : pts) {
    const double r = std::hypot(p.x - c.x, p.y - c.y);
    if (r < minRadius) continue;
    double t = std::atan2(p.y - c.y, p.x - c.x);
    if (t < 0) t += 2 * kPi;
    a.push_back(t);
  }
  std::sort(a.begin(), a.end());
  std::vector<double> rays;
  for (double t : a)
    if (rays.empty() || t - rays.back() > gap) rays.push_back(t);
  if (rays.size() > 1 && rays.front() + 2 * kPi - rays.back() <= gap) rays.pop_back();
  return rays;
}

// The XY distance from the point to the nearest ray of the set.
double DistanceToRays(const Vec3_t& p, const Vec3_t& c, const std::vector<double>& rays) {
  double best = DBL_MAX;
  for (double t : rays) {
    const double ux = std::cos(t), uy = std::sin(t);
    const double along = (p.x - c.x) * ux + (p.y - c.y) * uy;
    const double across = std::fabs(-(p.x - c.x) * uy + (p.y - c.y) * ux);
    best = std::min(best, along >= 0 ? across : std::hypot(p.x - c.x, p.y - c.y));
  }
  return best;
}

struct RadialCase {
  const char* name;
  bool region;
  int32_t stepType;  // 0 a count of 25 (15 degrees), 1 a distance
  Vec3_t centre;
};

TEST(PatternDrivers, RadialRaysAboutTheCentreAtTheAngularStep) {
  const std::vector<RadialCase> cases = {
      {"count, no region", false, 0, {0, 0, 0}},
      {"count, square region", true, 0, {0, 0, 0}},
      {"distance, off-centre, region", true, 1, {4, -3, 0}},
  };
  for (const RadialCase& rc : cases) {
    SCOPED_TRACE(rc.name);
    ParallelScene sc = HemiScene();
    sc.globals.stepType = rc.stepType;
    sc.globals.stepCount = 25;
    sc.globals.stepDist = 2.0;
    sc.globals.patternCentre = rc.centre;
    sc.globals.patternOption = 1;
    sc.globals.cutType = 0;
    OwnedTraceList region;
    if (rc.region) {
      EXPECT_EQ(TraceListAppend(SquareTrace(-18, -16, 17, 19), &region.l), ERR_OK);
    }
    ASSERT_EQ(RunDriver(Driver::kRadial, &sc, region.l), ERR_OK);
    std::vector<Vec3_t> pts = CutPoints(sc.cl.get());
    ExpectOnDrop(sc, pts, rc.name);
    // Inside the region grown by the tolerance; away from its boundary
    // (where the zig-zag links run) only ray points are judged.
    const PointRun square{{-18, -16, 0}, {17, -16, 0}, {17, 19, 0}, {-18, 19, 0}, {-18, -16, 0}};
    std::vector<Vec3_t> inner;
    for (const Vec3_t& p : pts) {
      if (rc.region) {
        const bool inside = p.x > -18 && p.x < 17 && p.y > -16 && p.y < 19;
        EXPECT_TRUE(inside || PolylineDistanceXY(p, square) <= kParTol) << p.x << "," << p.y;
        if (PolylineDistanceXY(p, square) <= kParTol + 3.0) continue;
      }
      inner.push_back(p);
    }
    ASSERT_GT(inner.size(), 100u);
    const std::vector<double> rays = RayAngles(inner, rc.centre, 8.0, 0.02);
    ASSERT_GT(rays.size(), 3u);
    // The rays equally spaced, no farther apart than the angular step (15
    // degrees; with a distance, the step over the farthest region vertex).
    const double want = rc.stepType == 0 ? 2 * kPi / 24 : 2.0 / std::hypot(18 + 4, 19 + 3);
    std::vector<double> gaps;
    for (size_t i = 0; i < rays.size(); ++i)
      gaps.push_back(i + 1 < rays.size() ? rays[i + 1] - rays[i] : rays[0] + 2 * kPi - rays[i]);
    const double g0 = *std::min_element(gaps.begin(), gaps.end());
    for (double g : gaps) {
      EXPECT_LE(g, want + 1e-3);
      EXPECT_NEAR(std::fmod(g + 1e-3, g0), 1e-3, 2e-3) << "rays not equally spaced";
    }
    if (!rc.region) {
      EXPECT_NEAR(*std::max_element(gaps.begin(), gaps.end()), g0, 2e-3) << "a ray missing";
    }
    for (const Vec3_t& p : inner) EXPECT_LE(DistanceToRays(p, rc.centre, rays), kParTol) << p.x << "," << p.y;
  }
}

TEST(PatternDrivers, RadialCountBelowOneIsWrittenBackAsOne) {
  ParallelScene sc = HemiScene();
  sc.globals.stepType = 0;
  sc.globals.stepCount = 0;
  sc.globals.patternOption = 1;
  ASSERT_EQ(RunDriver(Driver::kRadial, &sc, nullptr), ERR_OK);
  EXPECT_EQ(sc.globals.stepCount, 1);
  // An angular step of pi gives three rays 120 degrees apart.
  const std::vector<double> rays = RayAngles(CutPoints(sc.cl.get()), Vec3_t{0, 0, 0}, 8.0, 0.02);
  ASSERT_EQ(rays.size(), 3u);
  EXPECT_NEAR(rays[1] - rays[0], 2 * kPi / 3, 1e-3);
}

// Without regions the pattern covers a circle of twice the part's diagonal
// about the centre, wherever the centre lies: a centre at the part's corner
// still reaches the far corner.
TEST(PatternDrivers, WithoutRegionsTheCoveringCircleReachesThePartFromAnyCentre) {
  for (Driver d : {Driver::kRadial, Driver::kSpiral}) {
    SCOPED_TRACE(static_cast<int>(d));
    ParallelScene sc = HemiScene();
    sc.globals.stepType = 1;
    sc.globals.stepDist = 3.0;
    sc.globals.patternOption = 1;
    sc.globals.patternCentre = Vec3_t{-25, -25, 0};
    ASSERT_EQ(RunDriver(d, &sc, nullptr), ERR_OK);
    double far = 0;
    for (const Vec3_t& p : CutPoints(sc.cl.get())) far = std::max(far, std::hypot(p.x + 25, p.y + 25));
    EXPECT_GT(far, std::hypot(50, 50) - 3.0);
  }
}

// The spiral: the XY radius less s x step x angle / 2 pi is the same value
// modulo the step at every cut point away from the centre, the region
// boundary and the hemisphere's foot; at the foot a pass runs round the ring
// where the ball of 3 touches both the hemisphere of 20 and the plate.
TEST(PatternDrivers, SpiralTurnsTheStepApartAboutTheCentre) {
  const double kFootRing = std::sqrt(23.0 * 23.0 - 3.0 * 3.0);
  for (bool withRegion : {false, true}) {
    SCOPED_TRACE(withRegion ? "region" : "no region");
    ParallelScene sc = HemiScene();
    const double step = 1.5;
    sc.globals.stepType = 1;
    sc.globals.stepDist = step;
    sc.globals.patternOption = 1;
    sc.globals.patternCentre = Vec3_t{1, 2, 0};
    sc.globals.cutDirection = withRegion ? 1 : 0;
    OwnedTraceList region;
    if (withRegion) {
      EXPECT_EQ(TraceListAppend(SquareTrace(-15, -12, 16, 14), &region.l), ERR_OK);
    }
    ASSERT_EQ(RunDriver(Driver::kSpiral, &sc, region.l), ERR_OK);
    const std::vector<std::vector<Vec3_t>> passes = CutPasses(sc.cl.get());
    ASSERT_FALSE(passes.empty());
    std::vector<Vec3_t> pts;
    for (const auto& p : passes) pts.insert(pts.end(), p.begin(), p.end());
    ExpectOnDrop(sc, pts, "spiral");
    // The passes continuous: no jump between neighbouring cut points (the
    // thinned chords of a turn are far shorter than the step's ring).
    for (const auto& pass : passes)
      for (size_t i = 1; i < pass.size(); ++i)
        EXPECT_LE(std::hypot(pass[i].x - pass[i - 1].x, pass[i].y - pass[i - 1].y), 4.0)
            << pass[i].x << "," << pass[i].y;
    const PointRun square{{-15, -12, 0}, {16, -12, 0}, {16, 14, 0}, {-15, 14, 0}, {-15, -12, 0}};
    auto spread = [&](double s) {
      std::vector<double> v;
      for (const Vec3_t& p : pts) {
        const double dx = p.x - 1, dy = p.y - 2, r = std::hypot(dx, dy);
        if (r < 2 * step) continue;
        if (withRegion && PolylineDistanceXY(p, square) <= kParTol + 3.0) continue;
        // The ring where the ball touches both the hemisphere and the plate:
        // the turns run along that corner, and a pass joins them on it.
        const double foot = std::hypot(p.x, p.y) - kFootRing;
        if (foot >= -step && foot <= step / 2) continue;
        double t = std::atan2(dy, dx);
        if (t < 0) t += 2 * kPi;
        double m = std::fmod(r - s * step * t / (2 * kPi), step);
        if (m < 0) m += step;
        v.push_back(m);
      }
      EXPECT_GT(v.size(), 100u);
      // The values on a circle of circumference step: the widest spread
      // about any one of them.
      double best = DBL_MAX;
      for (size_t i = 0; i < v.size(); i += std::max<size_t>(1, v.size() / 50)) {
        double worst = 0;
        for (double w : v) {
          double d = std::fabs(w - v[i]);
          worst = std::max(worst, std::min(d, step - d));
        }
        best = std::min(best, worst);
      }
      return best;
    };
    EXPECT_LE(std::min(spread(1.0), spread(-1.0)), 3 * kParTol);
  }
}

// ---- Walls along the passes -----------------------------------------------------------

// A plate at z 0 over [-45, 45]^2 with a block 8 high over [w, w + 12] x
// [-15, 15]: its wall at x = w faces the floor on its left, and is taller
// than the ball of 3 is wide, so that the tool beside it either stands on
// the floor or rides on the wall's edge. A wall leaning back (slope under
// 90 degrees) is a ramp from its foot at x = w up to the block's top: the
// ball beside it rolls up the ramp from the fold where it touches both.
ParallelScene WallScene(double w, double slope = 90.0) {
  meshtest::MeshPtr m = meshtest::NewMesh(256);
  meshtest::AddQuad(m.get(), {-45, -45, 0}, {90, 0, 0}, {0, 90, 0});
  if (slope >= 90.0) {
    meshtest::AddBox(m.get(), {w, -15, 0}, {w + 12, 15, 8});
  } else {
    const double run = 8.0 / std::tan(slope * kPi / 180.0);
    meshtest::AddQuad(m.get(), {w, -15, 0}, {run, 0, 8}, {0, 30, 0});
    meshtest::AddQuad(m.get(), {w + run, -15, 8}, {12 - run, 0, 0}, {0, 30, 0});
  }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return ParallelScene(meshtest::GeomOf(std::move(m)), BallOf(3.0));
}

// The most the stock stands, over the floor beside the wall at x = w (its
// middle stretch, from a sixth of the ball's radius out to the radius),
// above the lowest the ball reaches there: the cut moves swept as balls,
// the floor reached by the ball touching the wall (its centre `fold` from
// the wall's foot: the radius for an upright wall, less for a ramp).
double WorstBesideWall(const ClsDocument_t* doc, double w, Vec3_t* at, double fold = 3.0) {
  const double R = 3.0;
  std::vector<Vec3_t> sweep;
  auto near = [&](const Vec3_t& p) { return p.x > w - 2 * R - 1 && p.x < w + R + 1 && std::fabs(p.y) < 10 + R + 1; };
  for (const auto& pass : CutPasses(doc)) {
    for (size_t i = 0; i < pass.size(); ++i) {
      if (near(pass[i])) sweep.push_back(pass[i]);
      if (i == 0) continue;
      const Vec3_t &a = pass[i - 1], &b = pass[i];
      const int n = static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.05));
      for (int k = 1; k < n; ++k) {
        const double t = static_cast<double>(k) / n;
        const Vec3_t q{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
        if (near(q)) sweep.push_back(q);
      }
    }
  }
  double worst = -DBL_MAX;
  for (double y = -10; y <= 10; y += 0.5) {
    for (double gap = 0.5; gap < R; gap += 0.25) {
      const double x = w - gap;
      double left = DBL_MAX;
      for (const Vec3_t& p : sweep) {
        const double d = std::hypot(p.x - x, p.y - y);
        if (d < R) left = std::min(left, p.z + R - std::sqrt(R * R - d * d));
      }
      const double reach = gap < fold ? R - std::sqrt(R * R - (fold - gap) * (fold - gap)) : 0.0;
      if (left - reach > worst) worst = left - reach, *at = Vec3_t{x, y, left};
    }
  }
  return worst;
}

struct WallCase {
  const char* name;
  bool contour;   // Contour Finish's lines along y, else the driver
  Driver driver;
  double wall;    // the wall's x
  Vec3_t centre;  // of the driver's pattern
  double slope = 90.0;  // of the wall, degrees
};

// Between 2 Curves' interpolated passes between two straight curves across
// y = -40 and y = 40, from x = x0 to x0 + 76: at the step of 2 the rungs
// along y lie 76 / 39 apart, at x0 + k x 76 / 39.
void BetweenLines(double x0, ParallelScene* sc, OwnedTraceList* curves) {
  sc->globals.machineControl = 2;
  sc->globals.cutType = 1;
  AppendPolyline({{x0, -40, 0}, {x0 + 76, -40, 0}}, &curves->l);
  AppendPolyline({{x0, 40, 0}, {x0 + 76, 40, 0}}, &curves->l);
}

// Passes laid at a step of 2 along a wall (Contour Finish's lines, a spiral
// turn touching it, rays from a centre below it) meet the strip of the floor
// the ball reaches only when it touches the wall; wherever the step puts
// them, that strip is cut to within the scallop of the step (0.17 here),
// not left standing up to the wall's edge. Beside a ramp of 60 degrees the
// ball reaches the floor at the ramp's foot only from the fold 1.73 out,
// and the pass beside the fold on the floor or up the ramp leaves it up to
// 1.3 above that: the same holds there.
TEST(PatternDrivers, TheFloorBesideAWallAlongThePassesIsCut) {
  const std::vector<WallCase> cases = {
      {"contour, wall at 0", true, Driver::kRadial, 0.0, {0, 0, 0}},
      {"contour, wall at 0.7", true, Driver::kRadial, 0.7, {0, 0, 0}},
      {"contour, wall at 1.4", true, Driver::kRadial, 1.4, {0, 0, 0}},
      {"spiral, turn along the wall", false, Driver::kSpiral, 0.0, {-25, 0, 0}},
      {"spiral, turn beside the wall", false, Driver::kSpiral, 0.0, {-25.9, 0, 0}},
      {"radial, rays along the wall", false, Driver::kRadial, 0.0, {-3.5, -40, 0}},
      // Rungs at 76 / 39 x k - 38: the 20th at 0.974 rides on the wall's
      // edge, 0.05 nearer than the ball touching it, the 19th a step away.
      {"between curves, rungs along the wall", false, Driver::kBetween, 3.924, {0, 0, 0}},
      {"contour, ramp at 0", true, Driver::kRadial, 0.0, {0, 0, 0}, 60.0},
      {"contour, ramp at 0.7", true, Driver::kRadial, 0.7, {0, 0, 0}, 60.0},
      {"contour, ramp at 1.4", true, Driver::kRadial, 1.4, {0, 0, 0}, 60.0},
      {"spiral, turn along the ramp's foot", false, Driver::kSpiral, 0.0, {-25, 0, 0}, 60.0},
      {"spiral, turn beside the ramp's fold", false, Driver::kSpiral, 0.0, {-23.3, 0, 0}, 60.0},
      {"spiral, turn up the ramp", false, Driver::kSpiral, 0.0, {-24.2, 0, 0}, 60.0},
      {"radial, rays along the ramp", false, Driver::kRadial, 0.0, {-3.5, -40, 0}, 60.0},
      {"between curves, rungs along the ramp", false, Driver::kBetween, 3.924, {0, 0, 0}, 60.0},
  };
  for (const WallCase& c : cases) {
    SCOPED_TRACE(c.name);
    ParallelScene sc = WallScene(c.wall, c.slope);
    sc.globals.stepType = 1;
    sc.globals.stepDist = 2.0;
    sc.globals.cutAngle = 90.0;
    sc.globals.patternOption = 1;
    sc.globals.patternCentre = c.centre;
    OwnedTraceList region;
    EXPECT_EQ(TraceListAppend(SquareTrace(-40, -40, 40, 40), &region.l), ERR_OK);
    if (c.contour) {
      ClsClear(sc.cl.get());
      EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", sc.cl.get()), ERR_OK);
      ASSERT_EQ(Path3AxisContourFinish(nullptr, nullptr, nullptr, sc.setup.get(), &sc.globals, &sc.engage,
                                       &sc.clearance, region.l, nullptr, nullptr, nullptr, sc.cl.get()),
                ERR_OK);
    } else if (c.driver == Driver::kBetween) {
      OwnedTraceList curves;
      BetweenLines(-38, &sc, &curves);
      ASSERT_EQ(RunDriver(c.driver, &sc, curves.l), ERR_OK);
    } else {
      ASSERT_EQ(RunDriver(c.driver, &sc, region.l), ERR_OK);
    }
    ExpectOnDrop(sc, CutPoints(sc.cl.get()), c.name);
    Vec3_t at{};
    const double fold = 3.0 * std::tan(0.5 * c.slope * kPi / 180.0);
    EXPECT_LE(WorstBesideWall(sc.cl.get(), c.wall, &at, fold), 0.5) << "at " << at.x << "," << at.y << "," << at.z;
  }
}

// A floor at z 0 between walls 8 high: to the south (y < 0), to the east
// (x > 10), and a block's corner at (4, 5) reaching west and north. A flat
// tool of radius 3 reaches the floor there only from centres in a window
// 0.76 wide at y = 3 closing at y = 5 (y >= 3, x <= 7, 3 from the corner),
// narrower than the step both ways; the rungs at 5.5 and 7.45 beside it ride
// on the walls' edges all along. The floor under the window is cut.
TEST(PatternDrivers, BetweenTwoCurvesReachesAFloorWindowBetweenItsRungs) {
  meshtest::MeshPtr m = meshtest::NewMesh(256);
  meshtest::AddQuad(m.get(), {-45, -45, 0}, {90, 0, 0}, {0, 90, 0});
  meshtest::AddBox(m.get(), {-30, -30, 0}, {30, 0, 8});
  meshtest::AddBox(m.get(), {10, 0, 0}, {30, 30, 8});
  meshtest::AddBox(m.get(), {-30, 5, 0}, {4, 30, 8});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  MillSize flat;
  flat.diameter = 6.0;
  flat.corner = 0.0;
  ParallelScene sc(meshtest::GeomOf(std::move(m)), MakeMill(flat));
  OwnedTraceList curves;
  // The rungs at 5.5 - 22 x 76 / 39 + k x 76 / 39: the 22nd at 5.5.
  BetweenLines(5.5 - 22 * 76.0 / 39, &sc, &curves);
  ASSERT_EQ(RunDriver(Driver::kBetween, &sc, curves.l), ERR_OK);
  const std::vector<Vec3_t> pts = CutPoints(sc.cl.get());
  ExpectOnDrop(sc, pts, "window");
  int onFloor = 0;
  for (const Vec3_t& p : pts)
    if (p.z < kParTol && p.y > 3 - kParTol && p.y < 5 && p.x > 6.2 && p.x < 7 + kParTol) ++onFloor;
  EXPECT_GT(onFloor, 0);
}

// ---- Between 2 Curves on a saddle ---------------------------------------------------------

TEST(PatternDrivers, BetweenTwoCurvesOnASaddle) {
  for (int32_t kind : {2, 0}) {
    SCOPED_TRACE(kind);
    ParallelScene sc = SaddleScene();
    sc.globals.stepType = 1;
    sc.globals.stepDist = 1.0;
    sc.globals.machineControl = kind;
    OwnedTraceList curves;
    AppendPolyline({{-12, -10, 0}, {12, -10, 0}}, &curves.l);
    AppendPolyline({{-12, 10, 0}, {12, 10, 0}}, &curves.l);
    ASSERT_EQ(RunDriver(Driver::kBetween, &sc, curves.l), ERR_OK);
    const std::vector<Vec3_t> pts = CutPoints(sc.cl.get());
    // The passes along the band are blended from projected rungs: their
    // points lie on the rungs' chords, within the tolerance of the drop.
    ExpectOnDrop(sc, pts, "between", kind == 2 ? 1e-6 : kParTol);
    // Kind 2: rungs across the band, at x = -12 + k (the interpolated
    // passes at the step); the others: passes along it, y at most a step
    // apart between the curves.
    std::vector<double> across;
    for (const Vec3_t& p : pts) {
      EXPECT_GE(p.x, -12 - kParTol);
      EXPECT_LE(p.x, 12 + kParTol);
      EXPECT_GE(p.y, -10 - kParTol);
      EXPECT_LE(p.y, 10 + kParTol);
      // The zig-zag's connecting lines run along the curves.
      if (kind == 2 && std::fabs(std::fabs(p.y) - 10) > kParTol) {
        across.push_back(p.x);
      } else if (kind != 2) {
        across.push_back(p.y);
      }
    }
    std::sort(across.begin(), across.end());
    ASSERT_FALSE(across.empty());
    const double lo = kind == 2 ? -12 : -10, hi = kind == 2 ? 12 : 10;
    EXPECT_LE(across.front(), lo + 1.0 + kParTol);
    EXPECT_GE(across.back(), hi - 1.0 - kParTol);
    for (size_t i = 1; i < across.size(); ++i) EXPECT_LE(across[i] - across[i - 1], 1.0 + 2 * kParTol);
    if (kind != 2) continue;
    // The rungs equally spaced: every point within the tolerance of one of
    // the lines x = -12 + k x 24 / n, n the count of rungs less one.
    std::vector<double> lines;
    for (double x : across)
      if (lines.empty() || x - lines.back() > 0.1) lines.push_back(x);
    ASSERT_GT(lines.size(), 20u);
    const double pitch = 24.0 / static_cast<double>(lines.size() - 1);
    EXPECT_LE(pitch, 1.0 + 1e-9);
    for (double x : across) {
      const double k = (x + 12) / pitch;
      EXPECT_NEAR((k - std::round(k)) * pitch, 0.0, kParTol) << x;
    }
  }
}

// Passes along the band over a block on a plate: the rungs beside the
// block's walls at x 0 and 10 run along them, so that neighbouring rungs,
// one over the block and one beside it, differ in length by the block's
// height and their k-th points lie apart across the wall. Every cut point
// stays on the brute-force drop, and no straight feed between two of them
// takes the ball into the part by more than the tolerance (measured along
// the surface's normal: the ball less the tolerance, its centre kept, clears
// the part), both ways of linking.
TEST(PatternDrivers, BetweenTwoCurvesAlongTheBandNeverEntersABlock) {
  for (int32_t cutType : {0, 1}) {
    SCOPED_TRACE(cutType);
    ParallelScene sc(parts::SteppedBlock(), BallOf(3.0));
    const ParallelScene inner(parts::SteppedBlock(), BallOf(3.0 - kParTol));
    sc.globals.stepType = 1;
    sc.globals.stepDist = 1.5;
    sc.globals.machineControl = 0;
    sc.globals.cutType = cutType;
    OwnedTraceList curves;
    AppendPolyline({{-8, -14, 0}, {16, -14, 0}}, &curves.l);
    AppendPolyline({{-8, 14, 0}, {16, 14, 0}}, &curves.l);
    ASSERT_EQ(RunDriver(Driver::kBetween, &sc, curves.l), ERR_OK);
    const std::vector<std::vector<Vec3_t>> passes = CutPasses(sc.cl.get());
    std::vector<Vec3_t> pts;
    for (const auto& p : passes) pts.insert(pts.end(), p.begin(), p.end());
    ExpectOnDrop(sc, pts, "between along the band", kParTol);
    // The feeds sampled every 0.2 mm and at their middles (a share of them
    // under the sanitizers).
    const int stride = testsupport::JudgeStride();
    double worst = DBL_MAX;
    Vec3_t worstAt{0, 0, 0};
    int judged = 0;
    for (const auto& pass : passes)
      for (size_t i = 1; i < pass.size(); i += static_cast<size_t>(stride)) {
        const Vec3_t a = pass[i - 1], b = pass[i];
        const int n = std::max(2, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.2)));
        for (int k = 1; k < n; ++k) {
          const double t = static_cast<double>(k) / n;
          const Vec3_t q{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
          const double gap = q.z + kParTol - inner.Tip(q.x, q.y);
          ++judged;
          if (gap < worst) worst = gap, worstAt = q;
        }
      }
    EXPECT_GT(judged, 100);
    EXPECT_GE(worst, -1e-6) << "a feed into the block at " << worstAt.x << "," << worstAt.y << ","
                                      << worstAt.z;
  }
}

// ---- Curve Finish --------------------------------------------------------------------------

TEST(PatternDrivers, CurveFinishAlongClosedAndOpenCurvesByKind) {
  const PointRun open{{-15, -5, 0}, {0, 8, 0}, {15, -5, 0}};
  const PointRun closed{{-8, -8, 0}, {8, -8, 0}, {8, 8, 0}, {-8, 8, 0}, {-8, -8, 0}};
  for (const PointRun* curve : {&open, &closed}) {
    for (int32_t kind : {0, 1, 2}) {
      SCOPED_TRACE(std::string(curve == &open ? "open" : "closed") + " kind " + std::to_string(kind));
      ParallelScene sc = HemiScene();
      sc.globals.stepType = 1;
      sc.globals.stepDist = 1.0;
      sc.globals.depth = 3.0;
      sc.globals.machineControl = kind;
      sc.globals.parallelOptions = 1;  // both sides
      OwnedTraceList curves;
      AppendPolyline(*curve, &curves.l);
      ASSERT_EQ(RunDriver(Driver::kCurve, &sc, curves.l), ERR_OK);
      const std::vector<Vec3_t> pts = CutPoints(sc.cl.get());
      ExpectOnDrop(sc, pts, "curve");
      double far = 0;
      size_t atSteps = 0;
      for (const Vec3_t& p : pts) {
        const double d = PolylineDistanceXY(p, *curve);
        far = std::max(far, d);
        // Kind 0 on the curve; the strokes and offsets within the width.
        EXPECT_LE(d, (kind == 0 ? 0.0 : 3.0) + kParTol) << p.x << "," << p.y;
        if (std::fabs(d - std::round(d)) <= 2 * kParTol) ++atSteps;
      }
      if (kind != 0) {
        EXPECT_GT(far, 3.0 - 0.1);
      }
      // The offsets at whole steps from the curve; only the joins from one
      // level to the next run across the distances.
      if (kind == 1) {
        EXPECT_GE(atSteps, pts.size() * 8 / 10);
      }
    }
  }
}

// ---- Toolpath Project ----------------------------------------------------------------------

TEST(PatternDrivers, ToolpathProjectDropsARasterOntoThePart) {
  ParallelScene sc = HemiScene();
  ClsDocPtr source = NewDoc();
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", source.get()), ERR_OK);
  const Vec3_t axis{0, 0, 1};
  std::vector<double> rows;
  for (int j = 0; j <= 10; ++j) {
    const double y = -20 + 4 * j;
    rows.push_back(y);
    const Vec3_t a{j % 2 == 0 ? -20.0 : 20.0, y, 0}, b{j % 2 == 0 ? 20.0 : -20.0, y, 0};
    ASSERT_EQ(ClsAddGoto(&a, &axis, source.get()), ERR_OK);
    ASSERT_EQ(ClsAddGoto(&b, &axis, source.get()), ERR_OK);
  }
  ASSERT_EQ(RunDriver(Driver::kProject, &sc, nullptr, source.get()), ERR_OK);
  const std::vector<Vec3_t> pts = CutPoints(sc.cl.get());
  ASSERT_GT(pts.size(), 50u);
  ExpectOnDrop(sc, pts, "project");
  // On the raster in XY: on a row, or on a step between two rows at x = +-20.
  for (const Vec3_t& p : pts) {
    double d = DBL_MAX;
    for (double y : rows) d = std::min(d, std::fabs(p.y - y));
    d = std::min(d, std::min(std::fabs(p.x - 20), std::fabs(p.x + 20)));
    EXPECT_LE(d, kParTol) << p.x << "," << p.y;
  }
  // Every row reached across the hemisphere's top.
  for (double y : rows) {
    bool found = false;
    for (const Vec3_t& p : pts) found = found || (std::fabs(p.y - y) < 1e-6 && std::fabs(p.x) < 5);
    EXPECT_TRUE(found) << "row " << y;
  }
}

// A source with an arc, a hole cycle and a long run of short moves
// (200,000 in an optimised build, 30,000 under the sanitizers; a million
// took 24 s of an optimised build here, too long for the suite): the arc
// followed on its circle, the cycle passed over, every move dropped
// onto the part.
TEST(PatternDrivers, ToolpathProjectTakesArcsCyclesAndLongRunsOfMoves) {
  ParallelScene sc = HemiScene();
  ClsDocPtr source = NewDoc();
  const Vec3_t axis{0, 0, 1}, centre{0, 0, 0};
  const Vec3_t a{10, 0, 0}, b{-10, 0, 0};
  ASSERT_EQ(ClsAddGoto(&a, &axis, source.get()), ERR_OK);
  ASSERT_EQ(ClsAddCircleCentre(&centre, &axis, 10.0, source.get(), nullptr), ERR_OK);
  ASSERT_EQ(ClsAddGoto(&b, &axis, source.get()), ERR_OK);
  ASSERT_EQ(ClsAddCycle(100, 0, 0, 5.0, 0.0, 100.0, 2.0, 0.0, 0.0, 0.0, source.get()), ERR_OK);
  const Vec3_t hole{-10, 0, 0};
  ASSERT_EQ(ClsAddGoto(&hole, &axis, source.get()), ERR_OK);
  ASSERT_EQ(ClsAddCommand(u"CYCLE", u"OFF", source.get()), ERR_OK);
  // Rows 40 long at y = 12 + 0.25 k, in moves of 0.04.
  const int moves = testsupport::FullJudges() ? 200000 : 30000;
  const int perRow = 1000;
  for (int i = 0; i < moves; ++i) {
    const int row = i / perRow, k = i % perRow;
    const double x = row % 2 == 0 ? -20 + 0.04 * (k + 1) : 20 - 0.04 * (k + 1);
    const Vec3_t p{x, 12 + 0.25 * (row % 40), 0};
    ASSERT_EQ(ClsAddGoto(&p, &axis, source.get()), ERR_OK);
  }
  ASSERT_EQ(RunDriver(Driver::kProject, &sc, nullptr, source.get()), ERR_OK);
  const std::vector<Vec3_t> pts = CutPoints(sc.cl.get());
  ExpectOnDrop(sc, pts, "project");
  // The half circle followed: points of radius 10 on both sides of the Y axis.
  int onArc = 0;
  for (const Vec3_t& p : pts)
    if (std::fabs(std::hypot(p.x, p.y) - 10.0) <= kParTol && std::fabs(p.y) > 5.0) ++onArc;
  EXPECT_GT(onArc, 3);
}

// ---- Cross strokes ---------------------------------------------------------------------------

struct StrokeList {
  TraceListNode_t* l = nullptr;
  ~StrokeList() { TraceFreeList(&l); }
};

TEST(CurveCrossStrokes, EdgeCases) {
  struct Row {
    const char* name;
    int32_t zigzag, side, both;
    double width, step;
    std::vector<PointRun> curves;
    std::vector<PointRun> want;
  };
  const std::vector<Row> rows = {
      {"a curve shorter than a step: the last vertex alone", 0, 1, 1, 1.0, 5.0, {{{0, 0, 2}, {3, 0, 2}}},
       {{{3, 0, 2}, {3, 0, 2}}}},
      {"one side, to the left", 0, 1, 0, 1.0, 2.0, {{{0, 0, 1}, {5, 0, 1}}},
       {{{2, 1, 1}, {2, 0, 1}}, {{4, 1, 1}, {4, 0, 1}}, {{5, 0, 1}, {5, 0, 1}}}},
      {"one side, to the right, both ways", 0, 0, 1, 0.5, 2.0, {{{0, 0, 0}, {0, 5, 0}}},
       {{{0.5, 2, 0}, {-0.5, 2, 0}}, {{0.5, 4, 0}, {-0.5, 4, 0}}, {{0, 5, 0}, {0, 5, 0}}}},
      {"a step landing on the last vertex keeps its leg's direction", 0, 1, 0, 1.0, 2.0, {{{0, 0, 0}, {4, 0, 0}}},
       {{{2, 1, 0}, {2, 0, 0}}, {{4, 1, 0}, {4, 0, 0}}}},
      {"zigzag: left, point, point, left", 1, 1, 0, 1.0, 1.0, {{{0, 0, 0}, {3.5, 0, 0}}},
       {{{1, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {3, 1, 0}, {3, 0, 0}, {3.5, 0, 0}, {3.5, 0, 0}}}},
      {"zigzag carried over to the next curve", 1, 1, 1, 1.0, 2.0,
       {{{0, 0, 0}, {2.5, 0, 0}}, {{0, 5, 0}, {2.5, 5, 0}}},
       {{{2, 1, 0}, {2, -1, 0}, {2.5, 0, 0}, {2.5, 0, 0}}, {{2, 6, 0}, {2, 4, 0}, {2.5, 5, 0}, {2.5, 5, 0}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedTraceList curves;
    for (const PointRun& c : row.curves) AppendPolyline(c, &curves.l);
    StrokeList out;
    ASSERT_EQ(TafTraceCurveCrossStrokes(row.zigzag, row.side, row.both, row.width, row.step, curves.l, &out.l),
              ERR_OK);
    const std::vector<PointRun> got = ListPoints(out.l);
    ASSERT_EQ(got.size(), row.want.size());
    for (size_t i = 0; i < got.size(); ++i) ExpectPoints(got[i], row.want[i], 1e-12);
    for (const TraceListNode_t* n = out.l; n != nullptr;) {
      for (int32_t flags : TraceVertexFlagRun(n->trace)) EXPECT_EQ(flags, 0);
      n = TraceListNext(n) == out.l ? nullptr : TraceListNext(n);
    }
  }
}

TEST(CurveCrossStrokes, ArcsGiveTheStrokesOfTheirPolyline) {
  double chord = 0.0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  const Vec3_t a{10, 0, 1}, m{0, 10, 1}, b{-10, 0, 1};
  Trace_t* arc = nullptr;
  ASSERT_EQ(TraceArcCreate(&a, &m, &b, &arc), ERR_OK);
  Trace_t* poly = nullptr;
  ASSERT_EQ(TraceToPolyline(chord, arc, &poly), ERR_OK);
  OwnedTraceList arcs, polys;
  ASSERT_EQ(TraceListAppend(arc, &arcs.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(poly, &polys.l), ERR_OK);
  for (int32_t zigzag : {0, 1}) {
    StrokeList x, y;
    ASSERT_EQ(TafTraceCurveCrossStrokes(zigzag, 1, 1, 0.5, 0.7, arcs.l, &x.l), ERR_OK);
    ASSERT_EQ(TafTraceCurveCrossStrokes(zigzag, 1, 1, 0.5, 0.7, polys.l, &y.l), ERR_OK);
    const std::vector<PointRun> px = ListPoints(x.l), py = ListPoints(y.l);
    ASSERT_EQ(px.size(), py.size());
    ASSERT_GT(px.size(), 0u);
    for (size_t i = 0; i < px.size(); ++i) ExpectPoints(px[i], py[i], 0.0);
    // Every stroke point at the curve's height, within the width of the
    // circle in XY.
    for (const PointRun& s : px)
      for (const Vec3_t& p : s) {
        EXPECT_EQ(p.z, 1.0);
        EXPECT_LE(std::fabs(std::hypot(p.x, p.y) - 10.0), 0.5 + chord + 1e-9);
      }
  }
}

TEST(CurveCrossStrokes, RefusedWidthsAndSteps) {
  OwnedTraceList curves;
  AppendPolyline({{0, 0, 0}, {10, 0, 0}}, &curves.l);
  for (auto [width, step] : std::vector<std::pair<double, double>>{
           {0.0, 1.0}, {1.0, 0.0}, {kNaN, 1.0}, {1.0, kNaN}, {1e-10, 1.0}, {1.0, -1.0},
           {1.0, std::numeric_limits<double>::infinity()}, {1.0, 1e-8}}) {
    StrokeList out;
    EXPECT_EQ(TafTraceCurveCrossStrokes(0, 1, 1, width, step, curves.l, &out.l), ERR_BAD_ARG)
        << width << " " << step;
    EXPECT_EQ(out.l, nullptr);
  }
  StrokeList none;
  EXPECT_EQ(TafTraceCurveCrossStrokes(0, 1, 1, 1.0, 1.0, nullptr, &none.l), ERR_OK);
  EXPECT_EQ(none.l, nullptr);
}

}  // namespace

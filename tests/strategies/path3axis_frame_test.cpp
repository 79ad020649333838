// The driver frame: banner lines through the log, the tolerance rules, the
// regions step, the parameter dump, and a small driver written from the
// frame calls to show the exit rules (first failure kept, -20 on cancel even
// after success, the caller's document cleared on failure, "Ending" last).
#include "strategies/internal/Path3AxisFrame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/error.h"
#include "base/log.h"
#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "strategies/Path3Axis.h"
#include "tests/support/file_text.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scratch_log.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"

namespace {

using testsupport::ScratchLog;

const std::string kStars(35, '*');

struct BannerCase {
  Path3AxisDriver driver;
  const char* name;
  int starting;
  int ending;
};

const BannerCase kBannerCases[] = {
    {PATH3AXIS_POCKET_MACHINE, "3Ax Pocket Machine", 8, 6},
    {PATH3AXIS_BETWEEN_CURVES, "Between 2 Curves", 5, 5},
    {PATH3AXIS_CLEAR_FLATS, "Clear Flats", 3, 5},
    {PATH3AXIS_CURVE_FINISH, "Curve Finish", 10, 10},
    {PATH3AXIS_CONTOUR_FINISH_FLAT, "Contour Finish Flat", 1, 3},
    {PATH3AXIS_CONTOUR_HILL, "Contour Hill", 1, 3},
    {PATH3AXIS_CONTOUR_FINISH, "Contour Finish", 1, 1},
    {PATH3AXIS_RADIAL_FINISH, "Radial Finish", 9, 11},
    {PATH3AXIS_SPIRAL_FINISH, "Spiral Finish", 9, 11},
    {PATH3AXIS_TABLE_ROTATE, "4thAxisTableRotate", 1, 1},
    {PATH3AXIS_CONTACT_BOUNDARIES, "Contact Boundaries Regions", 1, 3},
    {PATH3AXIS_HORIZONTAL_FINISH, "Horizontal Finish", 3, 5},
    {PATH3AXIS_HORIZONTAL_FINISH_HILL, "Horizontal Finish Hill", 0, 2},
    {PATH3AXIS_HORIZONTAL_ROUGHING, "Horizontal Roughing", 3, 5},
    {PATH3AXIS_PENCIL_TRACE, "Pencil Trace", 1, 3},
    {PATH3AXIS_PLUNGE_ROUGHING, "Plunge Roughing", 7, 6},
    {PATH3AXIS_OFFSETS_POCKET_MACHINE, "3D Offsets Pocket Machine", 8, 6},
    {PATH3AXIS_PROFILE_OFFSETS_MACHINE, "Profile 3D Offsets Machine", 8, 6},
    {PATH3AXIS_TOOLPATH_PROJECT, "Toolpath Project", 7, 7},
    {PATH3AXIS_VALLEY_REMACHINE, "Valley Remachine", 1, 3},
};

TEST(Path3AxisBanners, EveryDriverWritesItsExactLinesThroughTheLog) {
  static_assert(sizeof(kBannerCases) / sizeof(kBannerCases[0]) == PATH3AXIS_DRIVER_COUNT);
  ScratchLog log;
  for (const BannerCase& c : kBannerCases) {
    Path3AxisWriteBanner(c.driver, PATH3AXIS_STARTING);
    Path3AxisWriteBanner(c.driver, PATH3AXIS_ENDING);
  }
  const std::vector<std::string> texts = log.Texts();
  ASSERT_EQ(texts.size(), 2 * std::size(kBannerCases));
  for (size_t i = 0; i < std::size(kBannerCases); ++i) {
    const BannerCase& c = kBannerCases[i];
    EXPECT_EQ(texts[2 * i], "Starting " + std::string(c.name) + std::string(c.starting, ' ') + kStars);
    EXPECT_EQ(texts[2 * i + 1], "Ending " + std::string(c.name) + std::string(c.ending, ' ') + kStars);
  }
  // The two lines quoted for horizontal roughing and the hill finish, as
  // they stand.
  EXPECT_EQ(texts[2 * PATH3AXIS_HORIZONTAL_ROUGHING],
            "Starting Horizontal Roughing   ***********************************");
  EXPECT_EQ(texts[2 * PATH3AXIS_HORIZONTAL_ROUGHING + 1],
            "Ending Horizontal Roughing     ***********************************");
  EXPECT_EQ(texts[2 * PATH3AXIS_HORIZONTAL_FINISH_HILL],
            "Starting Horizontal Finish Hill***********************************");
  EXPECT_EQ(texts[2 * PATH3AXIS_HORIZONTAL_FINISH_HILL + 1],
            "Ending Horizontal Finish Hill  ***********************************");
  EXPECT_TRUE(Path3AxisBannerText(PATH3AXIS_DRIVER_COUNT, PATH3AXIS_STARTING).empty());
}

TEST(Path3AxisTolerance, EachRuleRefusesTolerancesBelowAMillionthAndNaN) {
  struct Case {
    double in, out;
    ErrorKind global;  // both of the global parameters below 1e-6 fail
    ErrorKind mean;    // the mean of the setup's two below 1e-6 fails
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0.01, 0.01, ERR_OK, ERR_OK},
      {0.0, 0.0, ERR_TOL_TOO_SMALL, ERR_TOL_TOO_SMALL},
      {1e-7, 1e-7, ERR_TOL_TOO_SMALL, ERR_TOL_TOO_SMALL},
      {0.0, 0.01, ERR_OK, ERR_OK},
      {1.5e-6, 0.0, ERR_OK, ERR_TOL_TOO_SMALL},
      {nan, nan, ERR_TOL_TOO_SMALL, ERR_TOL_TOO_SMALL},
      {nan, 0.01, ERR_OK, ERR_TOL_TOO_SMALL},
  };
  for (const Case& c : cases) {
    MopGlobalParams_t g{};
    g.intol = c.in;
    g.outol = c.out;
    ProjSetup_t setup{};
    setup.insideTol = c.in;
    setup.outsideTol = c.out;
    EXPECT_EQ(Path3AxisCheckTolerance(PATH3AXIS_TOL_GLOBAL, &g, nullptr), c.global) << c.in << " " << c.out;
    EXPECT_EQ(Path3AxisCheckTolerance(PATH3AXIS_TOL_SETUP_MEAN, nullptr, &setup), c.mean) << c.in << " " << c.out;
  }
  EXPECT_EQ(Path3AxisCheckTolerance(PATH3AXIS_TOL_GLOBAL, nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisCheckTolerance(PATH3AXIS_TOL_SETUP_MEAN, nullptr, nullptr), ERR_BAD_ARG);
}

// A square region, flagged as the test says.
void AddSquare(TraceListNode_t** list, double x0, double y0, double size, int32_t flags) {
  AppendPolyline({{x0, y0, 0}, {x0 + size, y0, 0}, {x0 + size, y0 + size, 0}, {x0, y0 + size, 0}, {x0, y0, 0}},
                 list);
  TraceListPrev(*list)->regionFlags = flags;
}

TEST(Path3AxisRegions, AvoidRegionsAloneOrCoveringEverythingLeaveNothingToCut) {
  {
    OwnedTraceList regions;
    AddSquare(&regions.l, 0, 0, 10, REGION_AVOID);
    TraceListNode_t* out = nullptr;
    EXPECT_EQ(Path3AxisPrepareRegions(&regions.l, 0.01, kPath3AxisRegionModeDefault, &out), ERR_NOTHING_TO_CUT);
    EXPECT_EQ(out, nullptr);
  }
  {
    // The avoid region covers the only machining region.
    OwnedTraceList regions;
    AddSquare(&regions.l, 2, 2, 4, 0);
    AddSquare(&regions.l, 0, 0, 10, REGION_AVOID);
    TraceListNode_t* out = nullptr;
    EXPECT_EQ(Path3AxisPrepareRegions(&regions.l, 0.01, kPath3AxisRegionModeDefault, &out), ERR_NOTHING_TO_CUT);
    EXPECT_EQ(out, nullptr);
  }
  {
    // An avoid region inside a machining region becomes its hole; the
    // caller's list keeps the machining region only.
    OwnedTraceList regions;
    AddSquare(&regions.l, 0, 0, 10, 0);
    AddSquare(&regions.l, 4, 4, 2, REGION_AVOID);
    OwnedTraceList out;
    ASSERT_EQ(Path3AxisPrepareRegions(&regions.l, 0.01, kPath3AxisRegionModeDefault, &out.l), ERR_OK);
    EXPECT_EQ(ListPoints(regions.l).size(), 1u);
    const std::vector<PointRun> traces = ListPoints(out.l);
    ASSERT_EQ(traces.size(), 2u);
    for (const PointRun& t : traces) {
      for (const Vec3_t& p : t) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
  }
}

// Cancels at the n-th question (counting from 1), and counts its starts.
class CancelAt : public CProgressMonitor {
 public:
  explicit CancelAt(int n) : n_(n) {}
  void Start() override { ++starts; }
  int IsCancelled() override { return ++asked_ >= n_ ? 1 : 0; }
  int starts = 0;

 private:
  int n_;
  int asked_ = 0;
};

// A small driver written from the frame calls: checks, two stages with a
// cancel question between them, motion written, the single exit.
ErrorKind TinyDriver(CProgressMonitor* monitor, const MopGlobalParams_t* global, ErrorKind stageFailure,
                     ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_CONTOUR_FINISH, PATH3AXIS_STARTING);
  ErrorKind rc = global == nullptr || cl == nullptr ? ErrorFail(ERR_BAD_ARG, "tests/tiny") : ERR_OK;
  if (rc == ERR_OK) Path3AxisStartMonitor(monitor);
  if (rc == ERR_OK) rc = Path3AxisCheckTolerance(PATH3AXIS_TOL_GLOBAL, global, nullptr);
  if (rc == ERR_OK) {
    const Vec3_t a{0, 0, 1}, up{0, 0, 1};
    rc = ClsAddGoto(&a, &up, cl);
  }
  if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ErrorFail(ERR_CANCELLED, "tests/tiny");
  if (rc == ERR_OK && stageFailure != ERR_OK) rc = ErrorFail(stageFailure, "tests/tiny");
  return Path3AxisExit(PATH3AXIS_CONTOUR_FINISH, monitor, 1, rc, cl);
}

struct Doc {
  ClsDocument_t* d = nullptr;
  Doc() { ClsCreate(&d); }
  ~Doc() { ClsDestroy(&d); }
  int Records() const {
    int n = 0;
    if (d->records != nullptr) {
      const CLSToolOp_t* r = d->records;
      do {
        ++n;
        r = ClsNext(r);
      } while (r != d->records);
    }
    return n;
  }
};

TEST(Path3AxisSkeleton, ExitKeepsTheFirstFailureCancelsEvenAfterSuccessAndClearsTheCallersDocument) {
  ScratchLog log;
  MopGlobalParams_t g{};
  g.intol = g.outol = 0.01;
  const std::string ending = "Ending Contour Finish " + kStars;
  {
    Doc doc;
    const Vec3_t before{5, 5, 5}, up{0, 0, 1};
    ASSERT_EQ(ClsAddGoto(&before, &up, doc.d), ERR_OK);
    EXPECT_EQ(TinyDriver(nullptr, &g, ERR_OK, doc.d), ERR_OK);
    EXPECT_EQ(doc.Records(), 2);
  }
  {
    // A failing stage: the first failure comes back unchanged, and the
    // caller's own records go with the driver's.
    Doc doc;
    const Vec3_t before{5, 5, 5}, up{0, 0, 1};
    ASSERT_EQ(ClsAddGoto(&before, &up, doc.d), ERR_OK);
    EXPECT_EQ(TinyDriver(nullptr, &g, ERR_STEPOVER, doc.d), ERR_STEPOVER);
    EXPECT_EQ(doc.Records(), 0);
    MopGlobalParams_t tiny = g;
    tiny.intol = tiny.outol = 1e-7;
    ASSERT_EQ(ClsAddGoto(&before, &up, doc.d), ERR_OK);
    EXPECT_EQ(TinyDriver(nullptr, &tiny, ERR_STEPOVER, doc.d), ERR_TOL_TOO_SMALL);
    EXPECT_EQ(doc.Records(), 0);
    EXPECT_EQ(TinyDriver(nullptr, nullptr, ERR_OK, doc.d), ERR_BAD_ARG);
  }
  // A monitor cancelling at every question in turn: the first question
  // stops the work, the second (at the exit, after success) still turns the
  // result into -20; a monitor that never cancels lets it pass.
  for (int n = 1; n <= 3; ++n) {
    Doc doc;
    CancelAt monitor(n);
    const ErrorKind rc = TinyDriver(&monitor, &g, ERR_OK, doc.d);
    EXPECT_EQ(monitor.starts, 1) << n;
    if (n <= 2) {
      EXPECT_EQ(rc, ERR_CANCELLED) << n;
      EXPECT_EQ(doc.Records(), 0) << n;
    } else {
      EXPECT_EQ(rc, ERR_OK) << n;
      EXPECT_EQ(doc.Records(), 1) << n;
    }
  }
  // Every run, failing or cancelled, wrote "Ending" as its last line and
  // one "Starting" before it.
  const std::vector<std::string> texts = log.Texts();
  ASSERT_EQ(texts.size(), 2u * 7u);
  for (size_t i = 0; i < texts.size(); i += 2) {
    EXPECT_EQ(texts[i], "Starting Contour Finish " + kStars);
    EXPECT_EQ(texts[i + 1], ending);
  }
}

TEST(Path3AxisParameterDump, WritesTheNamedSettingsAndAnEmptyMeshFileInTheWorkingFolder) {
  testsupport::ScratchDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  MopGlobalParams_t g{};
  g.intol = 0.01;
  g.outol = 0.02;
  g.cutType = 1;
  g.stepType = 1;
  g.stepDist = 2.5;
  g.stepDownType = 1;
  g.stepDownDist = 0.75;
  MopEngageRetract_t e{};
  e.engageType = 2;
  e.retractType = 1;
  Path3AxisWriteParameterDump(nullptr, &g, &e);
  std::filesystem::current_path(before);
  const std::string text = testfiles::ReadFile(dir.file("TVParameterDebugInfo.txt"));
  for (const char* expected : {"0.010000", "0.020000", "TVTAX_ZIG\n", "TVTAX_STEPDIST, value = 2.500000",
                               "TVTAX_STEPDOWNDIST, value = 0.750000", "Engage type = TVTAX_ENGRET_RAMP",
                               "Retract type = TVTAX_ENGET_VERTICAL"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("TVMeshDebugInfo.sla")));
  EXPECT_EQ(std::filesystem::file_size(dir.file("TVMeshDebugInfo.sla")), 0u);
}

}  // namespace

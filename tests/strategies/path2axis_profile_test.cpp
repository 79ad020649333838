// The profile driver from curves: a rectangle and a disc cut at three levels
// with rough and finish pass sets, the record sequence it writes (CUTDIR,
// ZLEVEL per level, passes), every cut point at the pass distances from the
// wall, the caller's blocks as they were after success, failure and
// cancellation, and the bad inputs of the driver frame.
#include "strategies/Path2Axis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "features/MachHoleFeature.h"
#include "operations/Mop.h"
#include "operations/MopMachFeatures.h"
#include "position/Proj.h"
#include "surface/Geom.h"
#include "tests/support/cls_records.h"
#include "tests/support/path_output_fixture.h"
#include "tests/support/profile_job.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/traceRegions.h"

namespace {

constexpr double kProfTol = 0.01;

template <typename T>
void ProfWrite(void* block, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(block) + offset, &value, sizeof(T));
}

// Distance in XY from p to the axis-aligned rectangle's outline.
double RectDistance(double x0, double y0, double x1, double y1, const Vec3_t& p) {
  const double dx = std::max({x0 - p.x, 0.0, p.x - x1}), dy = std::max({y0 - p.y, 0.0, p.y - y1});
  if (dx > 0 || dy > 0) return std::hypot(dx, dy);
  return std::min({p.x - x0, x1 - p.x, p.y - y0, y1 - p.y});
}

// A profile job with an allowance of 0.5 and two rough passes 4 apart.
struct ProfileJob : ProfileJobBlocks {
  explicit ProfileJob(double diameter = 10.0) : ProfileJobBlocks(Size(diameter)) {
    global.stock = 0.5;
    global.stepDownPercentDia = 0.0;
    ProfWrite(&global, 120, 4.0);  // rough width
    ProfWrite(&global, 128, 4.0);  // rough step: two passes
  }
  static MillSize Size(double diameter) {
    MillSize s;
    s.diameter = diameter;
    s.flute = 30;
    s.total = 60;
    return s;
  }
  ErrorKind Run(CProgressMonitor* monitor = nullptr) {
    return Path2AxisProfile(monitor, 0, nullptr, nullptr, nullptr, tool.get(), &global, &engage, &clearance, &setup,
                            contours, nullptr, doc);
  }
};

// Leads of the given type (4 a line, 5 an arc), 4 long or of radius 4, on
// the way in and out of the first and the last level.
void SetLeads(ProfileJob* job, int32_t type) {
  job->engage.entryMode = 1;
  job->engage.exitMode = 1;
  job->engage.engageType = job->engage.retractType = type;
  job->engage.engageLength = job->engage.retractLength = 4.0;
  job->engage.engageRadius = job->engage.retractRadius = 4.0;
}

Trace_t* ProfRect(double x0, double y0, double x1, double y1, double z) {
  return PolylineTrace({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}});
}

std::vector<std::string> Commands(const ClsDocument_t* doc) {
  std::vector<std::string> out;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type != CLS_REC_COMMAND) continue;
    const auto* c = static_cast<const ClsCommand_t*>(r->payload);
    out.push_back(path_output_test::Narrow(c->major) + ":" + path_output_test::Narrow(c->minor));
  }
  return out;
}

TEST(Path2AxisProfile, RectangleAtThreeLevelsWithTwoRoughPasses) {
  ProfileJob job;
  job.Add(ProfRect(0, 0, 100, 50, 0.0));
  ASSERT_EQ(job.Run(), ERR_OK);
  const std::vector<std::string> commands = Commands(job.doc);
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[0], "CUTDIR:RIGHT");
  EXPECT_EQ(commands[1], "MOTION:START");
  const auto levels = ClsCutPointsByLevel(job.doc);
  ASSERT_EQ(levels.size(), 3u);
  const double wanted[] = {-2.0, -4.0, -6.0};
  for (size_t l = 0; l < levels.size(); ++l) {
    SCOPED_TRACE(l);
    ASSERT_FALSE(levels[l].empty());
    std::set<long> distances;
    for (const Vec3_t& p : levels[l]) {
      EXPECT_NEAR(p.z, wanted[l], 2e-5);
      const double d = RectDistance(0, 0, 100, 50, p);
      // Every cut point lies on one of the two passes, 5.5 and 9.5 off the
      // wall; the link between them runs straight across.
      const bool onPass = std::fabs(d - 5.5) <= kProfTol || std::fabs(d - 9.5) <= kProfTol;
      if (onPass) distances.insert(std::lround(d * 10));
      EXPECT_TRUE(onPass || (d > 5.5 && d < 9.5)) << p.x << " " << p.y << " at " << d;
    }
    EXPECT_EQ(distances, (std::set<long>{55, 95}));
  }
  EXPECT_EQ(job.engage.engageType, 4);
  EXPECT_EQ(job.engage.retractType, 4);
}

TEST(Path2AxisProfile, SharpOutsideCornersReachTheMitredCornersOfTheFirstPass) {
  // Outside corner kind 1 over 260 to 280 degrees: the first pass (5.5 off
  // the wall) runs into each corner of the rectangle's mitred offset; kind
  // 0 rounds them and stays 5.5 (sqrt 2 - 1) away.
  const Vec3_t mitred[] = {{-5.5, -5.5, 0}, {105.5, -5.5, 0}, {105.5, 55.5, 0}, {-5.5, 55.5, 0}};
  for (const int32_t kind : {0, 1}) {
    SCOPED_TRACE(kind);
    ProfileJob job;
    MopParamsSetCornerModeA(&job.global, kind);
    MopParamsSetCornerAMin(&job.global, 260.0);
    MopParamsSetCornerAMax(&job.global, 280.0);
    job.Add(ProfRect(0, 0, 100, 50, 0.0));
    ASSERT_EQ(job.Run(), ERR_OK);
    const auto levels = ClsCutPointsByLevel(job.doc);
    ASSERT_EQ(levels.size(), 3u);
    for (const auto& level : levels) {
      for (const Vec3_t& corner : mitred) {
        double nearest = std::numeric_limits<double>::max();
        for (const Vec3_t& p : level) nearest = std::min(nearest, std::hypot(p.x - corner.x, p.y - corner.y));
        if (kind == 1) {
          EXPECT_LT(nearest, kProfTol) << corner.x << " " << corner.y;
        } else {
          EXPECT_GT(nearest, 5.5 * (std::sqrt(2.0) - 1.0) - kProfTol) << corner.x << " " << corner.y;
        }
      }
      for (const Vec3_t& p : level) EXPECT_GE(RectDistance(0, 0, 100, 50, p), 5.5 - kProfTol);
    }
  }
}

TEST(Path2AxisProfile, StepCountsCutSideAndOrdering) {
  // Rough width 10 at step 3: four steps of 2.5, five passes; the passes
  // lie outside with cut side 0 or 2 (the contour run clockwise), inside
  // with cut side 1; CUTDIR says which.
  const struct {
    int32_t cutSide;
    const char* cutdir;
    std::set<long> distances;
  } cases[] = {
      {0, "CUTDIR:RIGHT", {55, 80, 105, 130, 155}},
      {2, "CUTDIR:RIGHT", {55, 80, 105, 130, 155}},
      {1, "CUTDIR:LEFT", {55, 80, 105, 130, 155}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cutSide);
    ProfileJob job;
    job.global.cutDirection = c.cutSide;
    job.global.orderingSwitch = 0;  // one contour: by region all the same
    ProfWrite(&job.global, 120, 10.0);
    ProfWrite(&job.global, 128, 3.0);
    job.Add(ProfRect(0, 0, 100, 80, 0.0));
    ASSERT_EQ(job.Run(), ERR_OK);
    const std::vector<std::string> commands = Commands(job.doc);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0], c.cutdir);
    const auto levels = ClsCutPointsByLevel(job.doc);
    ASSERT_EQ(levels.size(), 3u);
    std::set<long> onPass;
    for (const Vec3_t& p : levels[0]) {
      const double d = RectDistance(0, 0, 100, 80, p);
      const bool inside = p.x > 0 && p.x < 100 && p.y > 0 && p.y < 80;
      EXPECT_EQ(inside, c.cutSide == 1) << p.x << " " << p.y;
      const long tenth = std::lround(d * 10);
      if (std::fabs(d - tenth / 10.0) <= kProfTol) onPass.insert(tenth);
    }
    EXPECT_EQ(onPass, c.distances);
  }
}

TEST(Path2AxisProfile, FinishPassesLastComeAfterTheRoughPassesOfEveryLevel) {
  ProfileJob job;
  ProfWrite(&job.global, 116, int32_t{1});  // finish passes last
  ProfWrite(&job.global, 120, 4.0);         // rough width and step: two passes
  ProfWrite(&job.global, 128, 4.0);
  ProfWrite(&job.global, 136, 1.0);  // finish width 1 at step 1: two passes
  ProfWrite(&job.global, 144, 1.0);
  job.Add(ProfRect(0, 0, 100, 50, 0.0));
  ASSERT_EQ(job.Run(), ERR_OK);
  const auto levels = ClsCutPointsByLevel(job.doc);
  // Three rough levels, then the three finishing levels.
  ASSERT_EQ(levels.size(), 6u);
  for (size_t l = 0; l < levels.size(); ++l) {
    SCOPED_TRACE(l);
    std::set<long> onPass;
    for (const Vec3_t& p : levels[l]) {
      const double d = RectDistance(0, 0, 100, 50, p);
      const long tenth = std::lround(d * 10);
      if (std::fabs(d - tenth / 10.0) <= kProfTol) onPass.insert(tenth);
      EXPECT_GE(d, 5.5 - kProfTol);
    }
    // Rough passes start a finish step beyond the last finish pass.
    EXPECT_EQ(onPass, l < 3 ? (std::set<long>{75, 115}) : (std::set<long>{55, 65}));
    EXPECT_NEAR(levels[l][0].z, -2.0 * (l % 3 + 1), 2e-5);
  }
}

// A monitor that cancels at its n-th cancel query.
class CancelAt : public CProgressMonitor {
 public:
  explicit CancelAt(int n) : n_(n) {}
  int IsCancelled() override { return ++polls_ >= n_ ? 1 : 0; }
  void Start() override { ++starts_; }
  int polls() const { return polls_; }
  int starts() const { return starts_; }

 private:
  int n_;
  int polls_ = 0;
  int starts_ = 0;
};

TEST(Path2AxisProfile, CancelAtEveryPollLeavesNothingAndRestoresTheBlocks) {
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE(n);
    ProfileJob job;
    ProfWrite(&job.global, 416, int32_t{1});  // cancel check after the output
    job.Add(ProfRect(0, 0, 40, 30, 0.0));
    job.Add(ProfRect(60, 0, 100, 30, 0.0));
    CancelAt monitor(n);
    const MopGlobalParams_t global = job.global;
    const ErrorKind rc = job.Run(&monitor);
    EXPECT_EQ(monitor.starts(), 1);
    EXPECT_EQ(job.engage.engageType, 4);
    EXPECT_EQ(job.engage.retractType, 4);
    EXPECT_EQ(std::memcmp(&global, &job.global, sizeof global), 0);
    if (rc == ERR_OK) break;
    ASSERT_EQ(rc, ERR_CANCELLED);
    EXPECT_EQ(job.doc->records, nullptr);
    ASSERT_LT(n, 100);
  }
  // Two contours at three levels: one poll per contour and level, one
  // after the output.
  EXPECT_EQ(n, 8);
}

TEST(Path2AxisProfile, BadInputFailsWithItsCodeAndAnEmptyDocument) {
  const struct {
    const char* what;
    void (*change)(ProfileJob*);
    ErrorKind expected;
  } cases[] = {
      {"inside tolerance below 1e-6", [](ProfileJob* j) { j->global.intol = 9e-7; }, ERR_TOL_TOO_SMALL},
      {"inside tolerance NaN", [](ProfileJob* j) { j->global.intol = std::numeric_limits<double>::quiet_NaN(); },
       ERR_TOL_TOO_SMALL},
      {"no tool", [](ProfileJob* j) { j->tool.reset(); }, ERR_BAD_ARG},
      {"no contour", [](ProfileJob* j) { TraceFreeList(&j->contours); }, ERR_BAD_ARG},
      {"part orientation without a set-up", [](ProfileJob* j) { j->global.flatRegionSwitch = 1; }, ERR_BAD_ARG},
      {"level step NaN", [](ProfileJob* j) { j->global.stepDownDist = std::numeric_limits<double>::quiet_NaN(); },
       ERR_BAD_ARG},
      {"more than a million levels", [](ProfileJob* j) { j->global.stepDownDist = 1e-7; }, ERR_BAD_ARG},
      {"no MOTION/START to enter after", [](ProfileJob* j) { ClsClear(j->doc); }, ERR_BAD_ARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProfileJob job;
    job.Add(ProfRect(0, 0, 100, 50, 0.0));
    c.change(&job);
    EXPECT_EQ(job.Run(), c.expected);
    EXPECT_EQ(job.doc->records, nullptr);
    EXPECT_EQ(job.engage.engageType, 4);
    EXPECT_EQ(job.engage.retractType, 4);
  }
  ProfileJob job;
  job.Add(ProfRect(0, 0, 100, 50, 0.0));
  EXPECT_EQ(Path2AxisProfile(nullptr, 0, nullptr, nullptr, nullptr, job.tool.get(), &job.global, &job.engage,
                             &job.clearance, nullptr, job.contours, nullptr, job.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisProfile(nullptr, 0, nullptr, nullptr, nullptr, job.tool.get(), nullptr, &job.engage,
                             &job.clearance, &job.setup, job.contours, nullptr, job.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisProfile(nullptr, 0, nullptr, nullptr, nullptr, job.tool.get(), &job.global, nullptr,
                             &job.clearance, &job.setup, job.contours, nullptr, job.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisProfile(nullptr, 0, nullptr, nullptr, nullptr, job.tool.get(), &job.global, &job.engage,
                             nullptr, &job.setup, job.contours, nullptr, job.doc),
            ERR_BAD_ARG);
}

TEST(Path2AxisProfile, ASelfCrossingContourIsRefusedByBothProfileDrivers) {
  // A figure-eight contour (a bow tie), alone or beside a sound one: no
  // side of it is outside, and nothing is written.
  for (const bool beside : {false, true}) {
    SCOPED_TRACE(beside);
    for (const bool features : {false, true}) {
      SCOPED_TRACE(features);
      ProfileJob job;
      if (beside) job.Add(ProfRect(200, 0, 260, 40, 0.0));
      job.Add(PolylineTrace({{0, 0, 0}, {100, 50, 0}, {100, 0, 0}, {0, 50, 0}, {0, 0, 0}}));
      const ErrorKind rc =
          features ? Path2AxisProfileFeatures(nullptr, 35, nullptr, nullptr, nullptr, nullptr, job.tool.get(),
                                              &job.global, &job.engage, &job.clearance, &job.setup, &job.contours,
                                              nullptr, job.doc)
                   : job.Run();
      EXPECT_EQ(rc, ERR_SELF_INTERSECTING);
      EXPECT_EQ(job.doc->records, nullptr);
      EXPECT_EQ(job.engage.engageType, 4);
    }
  }
}

TEST(Path2AxisProfile, AHoleFeatureIsCutAtTheHoleDepthOnTheCutSide) {
  // A hole of radius 12 at (50, 30), its top at 0, 8 deep; taken at the hole
  // depth 2 (the circle at z -2) and cut from -4 to -8 below it. Without a
  // projection set-up the cut side chooses inside (left of the circle's
  // counter-clockwise run) or outside; the passes lie 5.5 and 9.5 from the
  // wall on that side.
  const Vec3_t centre{50, 30, 0}, axis{0, 0, 1};
  struct Case {
    int32_t cutSide;
    double sign;  // of the pass distance from the wall: -1 inside
  };
  for (const Case& c : {Case{1, -1.0}, Case{0, 1.0}}) {
    SCOPED_TRACE(c.cutSide);
    ProfileJob job;
    job.global.cutDirection = c.cutSide;
    job.global.featureTop = 2.0;  // the hole depth
    job.global.roughDepth = 6.0;
    ProfWrite(&job.global, 120, 1.0);  // rough width: passes 5.5 and 6.5 off the wall
    ProfWrite(&job.global, 128, 1.0);
    CMopMachFeatures features;
    auto* hole = new CMachHoleFeature(&centre, &axis, 12.0, 8.0);
    features.AddFeature(hole, 0);
    const MopGlobalParams_t before = job.global;
    ASSERT_EQ(Path2AxisProfile(nullptr, 0, nullptr, nullptr, nullptr, job.tool.get(), &job.global, &job.engage,
                               &job.clearance, &job.setup, nullptr, &features, job.doc),
              ERR_OK);
    // The part-orientation flag went on the driver's copy only.
    EXPECT_EQ(std::memcmp(&before, &job.global, sizeof before), 0);
    const auto levels = ClsCutPointsByLevel(job.doc);
    ASSERT_EQ(levels.size(), 3u);
    for (size_t l = 0; l < levels.size(); ++l) {
      ASSERT_FALSE(levels[l].empty());
      std::set<long> distances;
      for (const Vec3_t& p : levels[l]) {
        EXPECT_NEAR(p.z, -4.0 - 2.0 * static_cast<double>(l), 2e-5);
        const double d = c.sign * (std::hypot(p.x - 50, p.y - 30) - 12.0);
        const bool onPass = std::fabs(d - 5.5) <= kProfTol || std::fabs(d - 6.5) <= kProfTol;
        if (onPass) distances.insert(std::lround(d * 10));
        EXPECT_TRUE(onPass || (d > 5.5 && d < 6.5)) << p.x << " " << p.y << " at " << d;
      }
      EXPECT_EQ(distances, (std::set<long>{55, 65}));
    }
    delete hole;
  }
}

TEST(Path2AxisProfile, AHoleFeatureWithoutCirclesOrTwoFeaturesAreRefused) {
  const Vec3_t centre{50, 30, 0}, axis{0, 0, 1};
  ProfileJob job;
  CMopMachFeatures features;
  auto* hole = new CMachHoleFeature(&centre, &axis, std::numeric_limits<double>::quiet_NaN(), 8.0);
  features.AddFeature(hole, 0);
  EXPECT_EQ(Path2AxisProfile(nullptr, 0, nullptr, nullptr, nullptr, job.tool.get(), &job.global, &job.engage,
                             &job.clearance, &job.setup, nullptr, &features, job.doc),
            ERR_FAILED);
  EXPECT_EQ(job.doc->records, nullptr);
  auto* second = new CMachHoleFeature(&centre, &axis, 5.0, 8.0);
  features.AddFeature(second, 0);
  ProfileJob other;
  EXPECT_EQ(Path2AxisProfile(nullptr, 0, nullptr, nullptr, nullptr, other.tool.get(), &other.global, &other.engage,
                             &other.clearance, &other.setup, nullptr, &features, other.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(other.doc->records, nullptr);
  features.ClearFirst();
  delete hole;
  delete second;
}

TEST(Path2AxisProfile, AStepDownOfZeroCutsTheTopLevelAlone) {
  ProfileJob job;
  job.global.stepDownDist = 0.0;
  job.Add(ProfRect(0, 0, 100, 50, 1.5));
  ASSERT_EQ(job.Run(), ERR_OK);
  const auto levels = ClsCutPointsByLevel(job.doc);
  ASSERT_EQ(levels.size(), 1u);
  ASSERT_FALSE(levels[0].empty());
  for (const Vec3_t& p : levels[0]) EXPECT_NEAR(p.z, 1.5, 2e-5);
}

TEST(Path2AxisProfile, AnOpenCurveIsCutAlongOneSideAtThePassDistances) {
  // An open curve is a wall of its own: its passes run beside it on one
  // side, every cut point at 5.5 to 9.5 from it (the two pass distances and
  // the link between them), none nearer.
  ProfileJob job;
  job.Add(PolylineTrace({{0, 0, 0}, {50, 0, 0}, {50, 20, 0}}));
  ASSERT_EQ(job.Run(), ERR_OK);
  const auto levels = ClsCutPointsByLevel(job.doc);
  ASSERT_EQ(levels.size(), 3u);
  const PointRun wall{{0, 0, 0}, {50, 0, 0}, {50, 20, 0}};
  int below = 0, above = 0;
  for (const auto& level : levels) {
    ASSERT_FALSE(level.empty());
    for (const Vec3_t& p : level) {
      const double d = PolylineDistanceXY(p, wall);
      EXPECT_GE(d, 5.5 - kProfTol) << p.x << " " << p.y;
      EXPECT_LE(d, 9.5 + kProfTol) << p.x << " " << p.y;
      // One side only: below the first leg or right of the second.
      (p.y < 0 || p.x > 50 ? below : above) += 1;
    }
  }
  EXPECT_GT(below, 0);
  EXPECT_EQ(above, 0);
}

TEST(Path2AxisProfile, TheCallersSetupIsFreedAndItsPointerCleared) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    ProfileJob job;
    job.Add(ProfRect(0, 0, 100, 50, 0.0));
    Geom_t* part = nullptr;
    ASSERT_EQ(Path2AxisGeomFromCurves(job.contours, &part), ERR_OK);
    MTool_t* copy = nullptr;
    ASSERT_EQ(MToolOffsetCopy(job.tool.get(), 0.0, &copy), ERR_OK);
    ASSERT_EQ(ProjSetupCreate(nullptr, 0, kProfTol, kProfTol, 0.0, copy, part, &job.setup), ERR_OK);
    if (fail) job.global.intol = 0.0;
    EXPECT_EQ(job.Run(), fail ? ERR_TOL_TOO_SMALL : ERR_OK);
    EXPECT_EQ(job.setup, nullptr);
    GeomFree(&part);
  }
}


// Every feed point at the height z (leads among them), with the CL records'
// linear moves.
std::vector<Vec3_t> FeedPointsAt(const ClsDocument_t* doc, double z) {
  std::vector<Vec3_t> out;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (ClsIsLinearType(r->type) == 0) continue;
    const Vec3_t* p = ClsMovePoint(r);
    if (std::fabs(p->z - z) <= 1e-6) out.push_back(*p);
  }
  return out;
}

TEST(Path2AxisProfile, TheLastLevelsLeadOutsKeepWithinThePassesBetweenCloseParts) {
  // Two parts 5 apart, closer than the tool's passes (5.5 and 9.5 off the
  // walls): the passes between them are cut into pieces, and each piece
  // has its leads. The leads come on the first and the last level only:
  // the levels above the last cut nothing beyond the outer pass (9.5), so
  // a lead-out of the last level that goes farther out takes the whole
  // depth (6) in one feed.
  struct Lead {
    const char* name;
    int32_t type;
  };
  const Lead leads[] = {{"line", 4}, {"arc", 5}};
  for (const Lead& lead : leads) {
    SCOPED_TRACE(lead.name);
    ProfileJob job;
    SetLeads(&job, lead.type);
    job.Add(ProfRect(0, 0, 40, 20, 0.0));
    job.Add(ProfRect(45, 0, 85, 20, 0.0));
    ASSERT_EQ(job.Run(), ERR_OK);
    const std::vector<Vec3_t> last = FeedPointsAt(job.doc, -6.0);
    ASSERT_FALSE(last.empty());
    double farthest = 0;
    Vec3_t at{};
    for (const Vec3_t& p : last) {
      const double d = std::min(RectDistance(0, 0, 40, 20, p), RectDistance(45, 0, 85, 20, p));
      if (d > farthest) farthest = d, at = p;
    }
    EXPECT_LE(farthest, 9.5 + kProfTol) << "at " << at.x << " " << at.y;
  }
}

// The level moves of a document in their order as polylines: each linear
// move at one height from the point before it, an arc walked in steps of at
// most one degree.
std::vector<std::vector<Vec3_t>> LevelMoves(const ClsDocument_t* doc) {
  std::vector<std::vector<Vec3_t>> out;
  const ClsCircle_t* circle = nullptr;
  bool have = false;
  Vec3_t s{};
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_CIRCLE) circle = static_cast<const ClsCircle_t*>(r->payload);
    if (ClsIsLinearType(r->type) == 0) continue;
    const Vec3_t e = *ClsMovePoint(r);
    if (have && std::fabs(s.z - e.z) <= 1e-9) {
      const double z = s.z;
      std::vector<Vec3_t> move{s};
      if (circle != nullptr) {
        const double a0 = std::atan2(s.y - circle->centre.y, s.x - circle->centre.x);
        double sweep = std::atan2(e.y - circle->centre.y, e.x - circle->centre.x) - a0;
        if (circle->axis.z > 0 && sweep <= 1e-12) sweep += 2 * M_PI;
        if (circle->axis.z < 0 && sweep >= -1e-12) sweep -= 2 * M_PI;
        const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 180))));
        for (int k = 1; k < n; ++k) {
          const double a = a0 + sweep * k / n;
          move.push_back({circle->centre.x + circle->radius * std::cos(a), circle->centre.y + circle->radius * std::sin(a), z});
        }
      }
      move.push_back(e);
      out.push_back(move);
    }
    circle = nullptr;
    s = e, have = true;
  }
  return out;
}

double SegmentDistanceXY(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// The first point of the tool's disc (radius r) somewhere along the moves
// `cut` that lies farther than r + slack from all of the moves `swept`:
// stock the swept moves left, which the cut takes; false when there is none.
bool CutBeyondSwept(const std::vector<std::vector<Vec3_t>>& cut, const std::vector<std::vector<Vec3_t>>& swept,
                    double r, double slack, Vec3_t* where) {
  auto covered = [&](const Vec3_t& x) {
    for (const auto& m : swept)
      for (size_t k = 1; k < m.size(); ++k)
        if (SegmentDistanceXY(x, m[k - 1], m[k]) <= r + slack) return true;
    return false;
  };
  for (const auto& m : cut) {
    for (size_t k = 1; k < m.size(); ++k) {
      const double len = std::hypot(m[k].x - m[k - 1].x, m[k].y - m[k - 1].y);
      const int steps = std::max(1, static_cast<int>(std::ceil(len / (r / 8))));
      for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const Vec3_t q{m[k - 1].x + t * (m[k].x - m[k - 1].x), m[k - 1].y + t * (m[k].y - m[k - 1].y), 0};
        // On a swept move the disc lies within the swept band.
        bool onSwept = false;
        for (const auto& w : swept)
          for (size_t j = 1; j < w.size() && !onSwept; ++j) onSwept = SegmentDistanceXY(q, w[j - 1], w[j]) <= slack;
        if (onSwept) continue;
        for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
          const int around = f == 0.0 ? 1 : 180;
          for (int a = 0; a < around; ++a) {
            const double ang = 2 * M_PI * a / around;
            const Vec3_t x{q.x + f * r * std::cos(ang), q.y + f * r * std::sin(ang), 0};
            if (!covered(x)) return *where = x, true;
          }
        }
      }
    }
  }
  return false;
}

TEST(Path2AxisProfile, TheLastLevelCutsOnlyWhereTheLevelAboveSwept) {
  // Leads come on the first and the last level only: every feed of the
  // last level (-6) sweeps only where the level above (-4) swept, else it
  // takes the whole depth down from the top at once. Where a piece of the
  // passes ends beside a neighbour (an island standing on the pocket's
  // wall, a part nearer than the tool), the band the level above swept
  // ends in the discs of the passes' last points with a cusp of stock
  // between each two; a lead-out across those ends cuts the cusp.
  struct Layout {
    const char* name;
    std::vector<Trace_t* (*)()> contours;
  };
  const Layout layouts[] = {
      {"island on the wall",
       {[] { return PolylineTrace({{0, 0, 0}, {0, 60, 0}, {100, 60, 0}, {100, 0, 0}, {0, 0, 0}}); },
        [] { return ProfRect(50, 0, 65, 15, 0.0); }}},
      {"close parts", {[] { return ProfRect(0, 0, 40, 20, 0.0); }, [] { return ProfRect(45, 0, 85, 20, 0.0); }}},
  };
  struct Lead {
    const char* name;
    int32_t type;
  };
  const Lead leads[] = {{"line", 4}, {"arc", 5}};
  for (const Layout& layout : layouts) {
    for (const Lead& lead : leads) {
      SCOPED_TRACE(std::string(layout.name) + ", " + lead.name);
      ProfileJob job;
      SetLeads(&job, lead.type);
      for (auto* make : layout.contours) job.Add(make());
      ASSERT_EQ(job.Run(), ERR_OK);
      // Each move of the last level against the moves at -4 and below
      // before it.
      const auto moves = LevelMoves(job.doc);
      std::vector<std::vector<Vec3_t>> swept;
      int lastMoves = 0;
      for (const auto& m : moves) {
        if (m[0].z > -4.0 + 1e-6) continue;
        if (m[0].z < -6.0 + 1e-6) {
          ++lastMoves;
          Vec3_t at{};
          const bool beyond = CutBeyondSwept({m}, swept, 5.0, 2 * kProfTol, &at);
          EXPECT_FALSE(beyond) << "the move from " << m.front().x << " " << m.front().y << " to " << m.back().x << " "
                               << m.back().y << " cuts stock at " << at.x << " " << at.y;
          if (beyond) break;
        }
        swept.push_back(m);
      }
      EXPECT_GT(lastMoves, 0);
    }
  }
}


}  // namespace

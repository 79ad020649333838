// The remachining driver: its refusals, the rest by pattern code, the level
// tops by top mode, the region orders, the entry kinds, the link check and
// a cancel at every poll.
#include "strategies/Path2AxisReMachining.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "strategies/Path2AxisPocket.h"
#include "surface/Geom.h"
#include "tests/support/cls_records.h"
#include "tests/support/judge_depth.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"

namespace {

constexpr double kRmTol = 0.01;

// An L-shaped pocket: 0..80 x 0..30 and 0..30 x 0..80, counter-clockwise
// at z, its inside corner at (30, 30).
Trace_t* RmL(double dx = 0.0, double z = 0.0) {
  return PolylineTrace({{dx + 0, 0, z},
                        {dx + 80, 0, z},
                        {dx + 80, 30, z},
                        {dx + 30, 30, z},
                        {dx + 30, 80, z},
                        {dx + 0, 80, z},
                        {dx + 0, 0, z}});
}
Trace_t* RmRect(double x0, double y0, double x1, double y1, double z = 0.0) {
  return PolylineTrace({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}});
}
// A circle of radius r about (cx, cy) as a fine polygon.
Trace_t* RmCircle(double cx, double cy, double r, double z = 0.0) {
  PointRun pts;
  for (int i = 0; i <= 256; ++i) {
    const double a = 2.0 * M_PI * (i % 256) / 256.0;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a), z});
  }
  return PolylineTrace(pts);
}

// A remachining job: a 6 mm tool after a 20 mm one, two levels 2 deep.
struct RmJob {
  MToolPtr tool;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  TraceListNode_t* regions = nullptr;
  ClsDocument_t* doc = nullptr;
  ProjSetup_t* setup = nullptr;
  explicit RmJob(double diameter = 6.0) {
    MillSize s;
    s.diameter = diameter;
    tool = MakeMill(s);
    global.intol = kRmTol;
    global.outol = kRmTol;
    global.stepType = 2;
    global.stepPercentDia = 50.0;
    global.stepDownDist = 2.0;
    global.roughDepth = 4.0;
    global.orderingSwitch = 1;
    MopSetPreviousToolDiameter(&global, 20.0);
    MopSetPocketPattern(&global, 1);
    engage.engageType = 4;
    engage.retractType = 4;
    clearance.mode = 3;
    clearance.absoluteZ = 20.0;
    EXPECT_EQ(ClsCreate(&doc), ERR_OK);
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  }
  ~RmJob() {
    TraceFreeList(&regions);
    ClsDestroy(&doc);
    ProjSetupFree(&setup);
  }
  RmJob(const RmJob&) = delete;
  RmJob& operator=(const RmJob&) = delete;
  void Add(Trace_t* t, int32_t flags = 0) {
    ASSERT_EQ(TraceListAppend(t, &regions), ERR_OK);
    TraceListPrev(regions)->regionFlags = flags;
  }
  ErrorKind Run(CProgressMonitor* monitor = nullptr) {
    return Path2AxisReMachining(monitor, nullptr, nullptr, nullptr, tool.get(), &global, &engage, &clearance, &setup,
                                regions, doc);
  }
};

// The feed moves of the document as points.
std::vector<Vec3_t> RmCutPoints(const ClsDocument_t* doc) {
  std::vector<Vec3_t> out;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (ClsIsLinearType(r->type) != 0 && r->type != CLS_REC_RAPID) out.push_back(*ClsMovePoint(r));
  }
  return out;
}

// The height of the first feed point below -0.5 after each ZLEVEL marker.
std::vector<double> RmLevelHeights(const ClsDocument_t* doc) {
  std::vector<double> out;
  bool open = false;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_MARKER && r->marker == CLS_MK_ZLEVEL) {
      out.push_back(std::numeric_limits<double>::quiet_NaN());
      open = true;
    } else if (open && ClsIsLinearType(r->type) != 0 && std::isnan(out.back()) && ClsMovePoint(r)->z < -0.5) {
      out.back() = ClsMovePoint(r)->z;
    }
  }
  return out;
}

// Feed points below the top that lie within d (XY) of the L's inside
// corner at (20, 20), and those farther than the reach r of every corner.
struct RmWhere {
  int nearInside = 0;
  int farFromCorners = 0;
  int total = 0;
};
RmWhere RmClassify(const ClsDocument_t* doc, double dx, double reach) {
  const double corners[][2] = {{0, 0}, {80, 0}, {80, 30}, {30, 80}, {0, 80}};
  RmWhere w;
  for (const Vec3_t& p : RmCutPoints(doc)) {
    if (p.z > -0.5) continue;
    ++w.total;
    double nearest = 1e9;
    for (const auto& c : corners) nearest = std::fmin(nearest, std::hypot(p.x - (c[0] + dx), p.y - c[1]));
    if (std::hypot(p.x - (30 + dx), p.y - 30) < reach) ++w.nearInside;
    if (nearest > reach) ++w.farFromCorners;
  }
  return w;
}

class RmCancelAt : public CProgressMonitor {
 public:
  explicit RmCancelAt(int n) : n_(n) {}
  int IsCancelled() override { return ++polls_ >= n_ ? 1 : 0; }
  void Start() override { ++starts_; }
  int starts() const { return starts_; }

 private:
  int n_;
  int polls_ = 0;
  int starts_ = 0;
};

TEST(Path2AxisReMachining, BadInputFailsWithItsCodeAndClearsTheDocument) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    int breakWhat;
    double previous;
    double toolDiameter;
    ErrorKind want;
  } cases[] = {
      {"no tool", 1, 20.0, 6.0, ERR_BAD_ARG},
      {"no global block", 2, 20.0, 6.0, ERR_BAD_ARG},
      {"no engage block", 3, 20.0, 6.0, ERR_BAD_ARG},
      {"no clearance block", 4, 20.0, 6.0, ERR_BAD_ARG},
      {"previous diameter NaN", 0, nan, 6.0, ERR_BAD_ARG},
      {"previous diameter 0", 0, 0.0, 6.0, ERR_BAD_ARG},
      {"previous diameter negative", 0, -20.0, 6.0, ERR_BAD_ARG},
      {"tool larger than the previous one", 0, 20.0, 20.5, ERR_REMACHINING_TOOL_LARGER},
      {"no regions", 5, 20.0, 6.0, ERR_BAD_ARG},
      {"tolerance too small", 6, 20.0, 6.0, ERR_TOL_TOO_SMALL},
      {"only an avoid region", 7, 20.0, 6.0, ERR_NOTHING_TO_CUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RmJob job(c.toolDiameter);
    MopSetPreviousToolDiameter(&job.global, c.previous);
    if (c.breakWhat == 7) {
      job.Add(RmL(), 1);
    } else if (c.breakWhat != 5) {
      job.Add(RmL());
    }
    if (c.breakWhat == 6) {
      job.global.intol = 1e-7;
      job.global.outol = 1e-7;
    }
    const Vec3_t at{1, 2, 3}, axis{0, 0, 1};
    ASSERT_EQ(ClsAddGoto(&at, &axis, job.doc), ERR_OK);
    const ErrorKind rc = Path2AxisReMachining(
        nullptr, nullptr, nullptr, nullptr, c.breakWhat == 1 ? nullptr : job.tool.get(),
        c.breakWhat == 2 ? nullptr : &job.global, c.breakWhat == 3 ? nullptr : &job.engage,
        c.breakWhat == 4 ? nullptr : &job.clearance, &job.setup, job.regions, job.doc);
    EXPECT_EQ(rc, c.want);
    EXPECT_EQ(job.doc->records, nullptr);
    EXPECT_EQ(job.engage.engageType, 4);
  }
}

TEST(Path2AxisReMachining, AToolOfThePreviousDiameterRunsAndCutsNothingTheOtherLeft) {
  RmJob job(20.0);
  job.Add(RmL());
  ASSERT_EQ(job.Run(), ERR_OK);
  EXPECT_EQ(RmClassify(job.doc, 0.0, 1e9).total, 0);
}

TEST(Path2AxisReMachining, ARegionThePreviousToolClearedWholeGetsNoPasses) {
  RmJob job;
  job.Add(RmCircle(50, 50, 30));
  ASSERT_EQ(job.Run(), ERR_OK);
  EXPECT_EQ(RmClassify(job.doc, 0.0, 1e9).total, 0);
}

// Codes 1 and 2 clear what the previous tool left in the L's five square
// corners, nothing elsewhere (its inside corner it reached); code 0 takes
// the rest from the previous tool's passes and may find none; any other
// code cuts nothing and still succeeds.
TEST(Path2AxisReMachining, TheRestByPatternCode) {
  const struct {
    int32_t code;
    int cuts;  // 1 must cut, 0 must not, -1 may
  } cases[] = {{0, -1}, {1, 1}, {2, 1}, {3, 0}, {7, 0}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    RmJob job;
    job.Add(RmL());
    MopSetPocketPattern(&job.global, c.code);
    ASSERT_EQ(job.Run(), ERR_OK);
    // The previous tool (radius 10) leaves a cusp in a square corner that
    // reaches 10 along each wall; the new tool's centre stays within its
    // radius (3) of it.
    const RmWhere w = RmClassify(job.doc, 0.0, 10.0 + 3.0 + 0.1);
    EXPECT_EQ(w.farFromCorners, 0);
    if (c.cuts == 0) {
      EXPECT_EQ(w.total, 0);
    }
    if (c.cuts == 1) {
      EXPECT_GT(w.total, 0);
      EXPECT_EQ(w.nearInside, 0);
    }
  }
}

// Top mode 2 starts every region at the absolute top; mode 1 at the top
// its boundaries get (the top offset above them); mode 0 at the region's
// own top (the boundaries of closed regions all at the list's highest z).
TEST(Path2AxisReMachining, LevelTopsByTopMode) {
  const struct {
    int32_t mode;
    std::vector<double> want;  // the level heights, both regions
  } cases[] = {
      {0, {3.0, 1.0}},
      {1, {3.5, 1.5}},
      {2, {-1.0, -3.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    RmJob job;
    job.Add(RmL(0.0, 0.0));
    job.Add(RmL(100.0, 5.0));
    job.global.useTop = c.mode;
    job.global.top = 1.0;    // absolute top
    job.global.depth = 0.5;  // top offset
    ASSERT_EQ(job.Run(), ERR_OK);
    std::vector<double> heights;
    for (const Vec3_t& p : RmCutPoints(job.doc)) {
      bool seen = false;
      for (double h : heights) seen = seen || std::fabs(h - p.z) < 1e-6;
      if (!seen && p.z < 4.9) heights.push_back(p.z);
    }
    std::vector<double> want = c.want;
    std::sort(want.begin(), want.end());
    std::sort(heights.begin(), heights.end());
    ASSERT_EQ(heights.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(heights[i], want[i], 1e-6);
  }
}

// Ordering 0 cuts level by level (every rest region of a level before the
// next level); any other value region by region, each rest region down
// through its levels before the next one goes back up.
TEST(Path2AxisReMachining, RegionOrderingLevelByLevelOrRegionByRegion) {
  for (int32_t ordering : {0, 1}) {
    SCOPED_TRACE(ordering);
    RmJob job;
    job.Add(RmL(0.0));
    job.global.orderingSwitch = ordering;
    ASSERT_EQ(job.Run(), ERR_OK);
    const std::vector<double> heights = RmLevelHeights(job.doc);
    ASSERT_GT(heights.size(), 4u);
    int rises = 0;
    double last = 1e9;
    for (double h : heights) {
      if (std::isnan(h)) continue;
      if (h > last + 1e-9) ++rises;
      last = h;
    }
    if (ordering == 0) {
      EXPECT_EQ(rises, 0);
    } else {
      EXPECT_GT(rises, 0);
    }
  }
}

// Pocket entry kinds 2, 7 and 8 give every region entry and exit moves;
// other kinds none: their documents are the one kind 0 gives.
TEST(Path2AxisReMachining, OnlyEntryKindsTwoSevenAndEightAddLeadMoves) {
  auto cut = [](int32_t kind) {
    RmJob job;
    job.Add(RmL());
    job.engage.pocketEntryType = kind;
    // The face record's entry: a ramp of 10 degrees 1 high.
    job.engage.entryMode = 2;
    job.engage.rampAngle = 10.0;
    job.engage.rampHeight = 1.0;
    EXPECT_EQ(job.Run(), ERR_OK);
    return RmCutPoints(job.doc);
  };
  const std::vector<Vec3_t> plain = cut(0);
  ASSERT_FALSE(plain.empty());
  auto same = [&](const std::vector<Vec3_t>& other) {
    if (other.size() != plain.size()) return false;
    for (size_t i = 0; i < plain.size(); ++i) {
      if (std::fabs(other[i].x - plain[i].x) + std::fabs(other[i].y - plain[i].y) +
              std::fabs(other[i].z - plain[i].z) >
          1e-9)
        return false;
    }
    return true;
  };
  for (int32_t kind : {1, 3, 4, 9}) EXPECT_TRUE(same(cut(kind))) << kind;
  for (int32_t kind : {2, 7, 8}) EXPECT_FALSE(same(cut(kind))) << kind;
}

// With the link check on, a set-up in the caller's slot is used and freed
// (the slot cleared); without a slot the links go unchecked; both run.
TEST(Path2AxisReMachining, LinkCheckWithAndWithoutASetUp) {
  {
    RmJob job;
    job.Add(RmL());
    job.clearance.relinkFlag = 1;
    EXPECT_EQ(Path2AxisReMachining(nullptr, nullptr, nullptr, nullptr, job.tool.get(), &job.global, &job.engage,
                                   &job.clearance, nullptr, job.regions, job.doc),
              ERR_OK);
    EXPECT_GT(RmCutPoints(job.doc).size(), 0u);
  }
  {
    RmJob job;
    job.Add(RmL());
    job.clearance.relinkFlag = 1;
    ASSERT_EQ(job.Run(), ERR_OK);
    EXPECT_EQ(job.setup, nullptr);
    EXPECT_GT(RmCutPoints(job.doc).size(), 0u);
  }
}

TEST(Path2AxisReMachining, AvoidRegionsStayInTheCallersListAndTrimTheRest) {
  RmJob job;
  job.Add(RmL());
  job.Add(RmRect(10, 10, 30, 30), 1);
  ASSERT_EQ(job.Run(), ERR_OK);
  ASSERT_NE(job.regions, nullptr);
  EXPECT_EQ(TraceListNext(job.regions)->regionFlags, 1);
  // The avoid region covers the inside corner: nothing is cut there.
  for (const Vec3_t& p : RmCutPoints(job.doc)) {
    if (p.z > -0.5) continue;
    EXPECT_FALSE(p.x > 10.5 && p.x < 29.5 && p.y > 10.5 && p.y < 29.5) << p.x << " " << p.y;
  }
}

TEST(Path2AxisReMachining, CancelAtEveryPollLeavesNothingAndRestoresTheBlocks) {
  // Every poll; under the sanitizers every JudgeStride-th.
  int n = 1;
  for (;; n += testsupport::JudgeStride()) {
    SCOPED_TRACE(n);
    RmJob job;
    job.global.cancelCheck = 1;
    job.Add(RmL(0.0));
    job.Add(RmL(100.0));
    RmCancelAt monitor(n);
    const MopGlobalParams_t before = job.global;
    const ErrorKind rc = job.Run(&monitor);
    EXPECT_EQ(monitor.starts(), 1);
    EXPECT_EQ(job.engage.engageType, 4);
    EXPECT_EQ(std::memcmp(&before, &job.global, sizeof before), 0);
    if (rc == ERR_OK) break;
    ASSERT_EQ(rc, ERR_CANCELLED);
    EXPECT_EQ(job.doc->records, nullptr);
    ASSERT_LT(n, 200);
  }
  EXPECT_GT(n, 4);
}

TEST(Path2AxisReMachining, AThousandRegionsAreEachRemachined) {
  // A thousand squares; under the sanitizers the first rows of them.
  const int regions = testsupport::JudgeCases(1000);
  RmJob job;
  job.global.roughDepth = 2.0;
  for (int i = 0; i < regions; ++i) {
    const double x = (i % 40) * 30.0, y = (i / 40) * 30.0;
    job.Add(RmRect(x, y, x + 24, y + 24));
  }
  ASSERT_EQ(job.Run(), ERR_OK);
  // Every square's four corners are left by the previous tool.
  std::vector<int> cut(static_cast<size_t>(regions), 0);
  for (const Vec3_t& p : RmCutPoints(job.doc)) {
    if (p.z > -0.5) continue;
    const int i = static_cast<int>(std::floor(p.x / 30.0)) + 40 * static_cast<int>(std::floor(p.y / 30.0));
    ASSERT_GE(i, 0);
    ASSERT_LT(i, regions);
    cut[static_cast<size_t>(i)] = 1;
  }
  int count = 0;
  for (int c : cut) count += c;
  EXPECT_EQ(count, regions);
}

}  // namespace

namespace {

// Islands in the pocket: no tool centre comes nearer a wall or an island
// than the tool's radius.
TEST(Path2AxisReMachining, RestAroundIslandsKeepsTheToolOffWallsAndIslands) {
  for (int32_t code : {1, 2}) {
    SCOPED_TRACE(code);
    RmJob job;
    job.Add(RmRect(0, 0, 100, 60));
    job.Add(PolylineTrace({{30, 20, 0}, {30, 40, 0}, {45, 40, 0}, {45, 20, 0}, {30, 20, 0}}));
    job.Add(PolylineTrace({{60, 0, 0}, {60, 25, 0}, {75, 25, 0}, {75, 0, 0}, {60, 0, 0}}));
    MopSetPocketPattern(&job.global, code);
    ASSERT_EQ(job.Run(), ERR_OK);
    int below = 0;
    for (const Vec3_t& p : RmCutPoints(job.doc)) {
      if (p.z > -0.5) continue;
      ++below;
      const double wall = std::fmin(std::fmin(p.x, 100.0 - p.x), std::fmin(p.y, 60.0 - p.y));
      auto boxGap = [&](double x0, double y0, double x1, double y1) {
        const double dx = std::fmax(std::fmax(x0 - p.x, p.x - x1), 0.0);
        const double dy = std::fmax(std::fmax(y0 - p.y, p.y - y1), 0.0);
        return std::hypot(dx, dy);
      };
      const double gap = std::fmin(wall, std::fmin(boxGap(30, 20, 45, 40), boxGap(60, -1, 75, 25)));
      EXPECT_GE(gap, 3.0 - 0.02) << p.x << " " << p.y << " " << p.z;
    }
    EXPECT_GT(below, 0);
  }
}

}  // namespace

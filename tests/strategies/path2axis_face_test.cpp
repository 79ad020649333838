// The face driver: its refusals, the line angle and pass-link mode of the
// line pattern, the corner radius handed on, the first offset pass alone,
// the stock outline open all round, open curves closed by an open edge,
// the link-check part and a cancel at every poll.
#include "strategies/Path2AxisFace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsQuery.h"
#include "cls/MopRecord.h"
#include "operations/Mop.h"
#include "position/Proj.h"
#include "simulation/Stock.h"
#include "strategies/Path2Axis.h"
#include "surface/Geom.h"
#include "tests/support/cls_records.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kFcTol = 0.01;

Trace_t* FcRect(double x0, double y0, double x1, double y1, double z = 0.0) {
  return PolylineTrace({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}});
}

struct FcStockRelease {
  void operator()(Stock_t* s) const { StockFree(&s); }
};
using FcStockPtr = std::unique_ptr<Stock_t, FcStockRelease>;

FcStockPtr FcBoxStock(double x1, double y1, double z0, double z1) {
  const Box_t box{{0, 0, z0}, {x1, y1, z1}};
  const Vec3_t none{0, 0, 0};
  Stock_t* s = nullptr;
  EXPECT_EQ(StockCreate(1, 1, &box, &none, nullptr, nullptr, nullptr, nullptr, u"Block", &s), ERR_OK);
  return FcStockPtr(s);
}

// A face job: a 10 mm mill, stepover 40 %, one level 1 deep.
struct FcJob {
  MToolPtr tool;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  TraceListNode_t* regions = nullptr;
  ClsDocument_t* doc = nullptr;
  ProjSetup_t* setup = nullptr;
  FcJob() {
    MillSize s;
    s.diameter = 10.0;
    tool = MakeMill(s);
    global.intol = kFcTol;
    global.outol = kFcTol;
    global.stepType = 2;
    global.stepPercentDia = 40.0;
    global.stepDownDist = 1.0;
    global.roughDepth = 1.0;
    global.passMode = 0;
    MopSetFacePattern(&global, kFacePatternLines);
    engage.engageType = 4;
    engage.retractType = 4;
    clearance.mode = 3;
    clearance.absoluteZ = 20.0;
    EXPECT_EQ(ClsCreate(&doc), ERR_OK);
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  }
  ~FcJob() {
    TraceFreeList(&regions);
    ClsDestroy(&doc);
    ProjSetupFree(&setup);
  }
  FcJob(const FcJob&) = delete;
  FcJob& operator=(const FcJob&) = delete;
  void Add(Trace_t* t, int32_t flags = 0) {
    ASSERT_EQ(TraceListAppend(t, &regions), ERR_OK);
    TraceListPrev(regions)->regionFlags = flags;
  }
  ErrorKind Run(CProgressMonitor* monitor = nullptr, const Stock_t* stock = nullptr) {
    return Path2AxisFace(monitor, stock, nullptr, nullptr, tool.get(), &global, &engage, &clearance, &setup, nullptr,
                         regions != nullptr ? &regions : nullptr, nullptr, doc);
  }
};

// The feed moves at the level (below -0.5) as segments.
struct FcSeg {
  Vec3_t a, b;
};
std::vector<FcSeg> FcLevelCuts(const ClsDocument_t* doc) {
  std::vector<FcSeg> out;
  const Vec3_t* last = nullptr;
  bool lastFeed = false;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (ClsIsLinearType(r->type) == 0) continue;
    const Vec3_t* p = ClsMovePoint(r);
    const bool feed = r->type != CLS_REC_RAPID;
    if (last != nullptr && feed && p->z < -0.5 && last->z < -0.5) out.push_back({*last, *p});
    last = p;
    lastFeed = feed;
  }
  (void)lastFeed;
  return out;
}

// Lengths of the cuts running along X and along Y (within 1e-6).
void FcAxisLengths(const std::vector<FcSeg>& cuts, double* alongX, double* alongY) {
  *alongX = *alongY = 0.0;
  for (const FcSeg& s : cuts) {
    const double dx = std::fabs(s.b.x - s.a.x), dy = std::fabs(s.b.y - s.a.y);
    if (dy < 1e-6) *alongX += dx;
    if (dx < 1e-6) *alongY += dy;
  }
}

class FcCancelAt : public CProgressMonitor {
 public:
  explicit FcCancelAt(int n) : n_(n) {}
  int IsCancelled() override { return ++polls_ >= n_ ? 1 : 0; }
  void Start() override { ++starts_; }
  int starts() const { return starts_; }

 private:
  int n_;
  int polls_ = 0;
  int starts_ = 0;
};

TEST(Path2AxisFace, BadInputFailsWithItsCodeAndClearsTheDocument) {
  const double nan = std::nan("");
  const struct {
    const char* what;
    int breakWhat;
    ErrorKind want;
  } cases[] = {
      {"no tool", 1, ERR_BAD_ARG},
      {"no global block", 2, ERR_BAD_ARG},
      {"no engage block", 3, ERR_BAD_ARG},
      {"no clearance block", 4, ERR_BAD_ARG},
      {"tolerance too small", 5, ERR_TOL_TOO_SMALL},
      {"neither regions nor features nor a stock to face", 6, ERR_NOTHING_TO_CUT},
      {"a stock with geometry, face-the-stock off", 7, ERR_NOTHING_TO_CUT},
      {"only an avoid region", 8, ERR_NOTHING_TO_CUT},
      {"line angle not a number", 9, ERR_BAD_ARG},
      {"a stock geometry of no extent", 10, ERR_BAD_ARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FcJob job;
    FcStockPtr stock;
    Stock_t bare{};
    const Stock_t* useStock = nullptr;
    if (c.breakWhat <= 5 || c.breakWhat == 9) job.Add(FcRect(0, 0, 50, 30));
    if (c.breakWhat == 5) job.global.intol = 1e-7;
    if (c.breakWhat == 7) {
      stock = FcBoxStock(50, 30, -5, 0);
      useStock = stock.get();
    }
    if (c.breakWhat == 8) job.Add(FcRect(0, 0, 50, 30), 1);
    if (c.breakWhat == 9) MopSetLineAngle(&job.global, nan);
    Geom_t* empty = nullptr;
    if (c.breakWhat == 10) {
      ASSERT_EQ(GeomCreate(0, 0, &empty), ERR_OK);
      bare.geometry = empty;
      useStock = &bare;
      MopSetFaceTheStock(&job.global, 1);
    }
    const Vec3_t at{1, 2, 3}, axis{0, 0, 1};
    ASSERT_EQ(ClsAddGoto(&at, &axis, job.doc), ERR_OK);
    const ErrorKind rc = Path2AxisFace(
        nullptr, useStock, nullptr, nullptr, c.breakWhat == 1 ? nullptr : job.tool.get(),
        c.breakWhat == 2 ? nullptr : &job.global, c.breakWhat == 3 ? nullptr : &job.engage,
        c.breakWhat == 4 ? nullptr : &job.clearance, &job.setup, nullptr,
        job.regions != nullptr ? &job.regions : nullptr, nullptr, job.doc);
    EXPECT_EQ(rc, c.want);
    EXPECT_EQ(job.doc->records, nullptr);
    EXPECT_EQ(job.engage.engageType, 4);
    GeomFree(&empty);
  }
}

// Lines at 0 degrees run along X, at 90 along Y.
TEST(Path2AxisFace, LineAngleTurnsTheLines) {
  for (double angle : {0.0, 90.0}) {
    SCOPED_TRACE(angle);
    FcJob job;
    job.Add(FcRect(0, 0, 80, 50));
    MopSetLineAngle(&job.global, angle);
    ASSERT_EQ(job.Run(), ERR_OK);
    double alongX = 0.0, alongY = 0.0;
    FcAxisLengths(FcLevelCuts(job.doc), &alongX, &alongY);
    if (angle == 0.0) {
      EXPECT_GT(alongX, 2.0 * alongY);
    } else {
      EXPECT_GT(alongY, 2.0 * alongX);
    }
  }
}

// The pass-link mode decides how the lines are linked: one of modes 0 and
// 2 enters every line from the clearance plane, the other chains them into
// one run (the line generator makes mode 2 the chained one).
TEST(Path2AxisFace, PassLinkModeChainsTheLinesOrEntersEachOne) {
  auto retracts = [](int32_t mode) {
    FcJob job;
    job.Add(FcRect(0, 0, 80, 50));
    job.global.passMode = mode;
    EXPECT_EQ(job.Run(), ERR_OK);
    EXPECT_FALSE(FcLevelCuts(job.doc).empty());
    int count = 0;
    bool up = true;
    for (const CLSToolOp_t* r : Records(job.doc)) {
      if (ClsIsLinearType(r->type) == 0) continue;
      const bool high = ClsMovePoint(r)->z > 10.0;
      if (high && !up) ++count;
      up = high;
    }
    return count;
  };
  const int zero = retracts(0), two = retracts(2);
  // 50 wide at a stepover of 4: 13 lines or more.
  EXPECT_EQ(std::min(zero, two), 1);
  EXPECT_GE(std::max(zero, two), 13);
}

// The corner radius handed on is at most half the stepover: radius 5 with
// stepover 4 cuts as radius 2 does, and unlike radius 1.
TEST(Path2AxisFace, RoundingRadiusIsAtMostHalfTheStepover) {
  auto cut = [](double radius) {
    FcJob job;
    job.Add(FcRect(0, 0, 80, 50));
    MopSetFacePattern(&job.global, kFacePatternFacing);
    job.global.stepType = 1;
    job.global.stepDist = 4.0;
    job.global.cornerRadiusLimit = radius;
    MopParamsSetRoundCorners(&job.global, 1);
    EXPECT_EQ(job.Run(), ERR_OK);
    std::vector<Vec3_t> pts;
    for (const CLSToolOp_t* r : Records(job.doc))
      if (ClsIsLinearType(r->type) != 0) pts.push_back(*ClsMovePoint(r));
    return pts;
  };
  auto same = [](const std::vector<Vec3_t>& a, const std::vector<Vec3_t>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::fabs(a[i].x - b[i].x) + std::fabs(a[i].y - b[i].y) + std::fabs(a[i].z - b[i].z) > 1e-9) return false;
    return true;
  };
  const std::vector<Vec3_t> five = cut(5.0), two = cut(2.0), one = cut(1.0);
  ASSERT_FALSE(five.empty());
  EXPECT_TRUE(same(five, two));
  EXPECT_FALSE(same(five, one));
}

// Face pattern 3: only the first offset pass of every level is cut: every
// feed point at a level lies on one loop about the rectangle, the
// rectangle open all round taking the tool beyond it by its radius less the
// stepover (5 - 4).
TEST(Path2AxisFace, PatternThreeCutsTheFirstOffsetPassAlone) {
  FcJob job;
  job.Add(FcRect(0, 0, 80, 50));
  MopSetFacePattern(&job.global, 3);
  job.global.roughDepth = 2.0;
  ASSERT_EQ(job.Run(), ERR_OK);
  const std::vector<FcSeg> cuts = FcLevelCuts(job.doc);
  ASSERT_FALSE(cuts.empty());
  double length = 0.0;
  for (const FcSeg& s : cuts) {
    for (const Vec3_t& p : {s.a, s.b}) {
      const double d = std::fmin(std::fmin(p.x, 80.0 - p.x), std::fmin(p.y, 50.0 - p.y));
      EXPECT_NEAR(d, -1.0, 0.05) << p.x << " " << p.y;
    }
    length += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
  }
  // One loop of 2 x (82 + 52) at each of two levels.
  EXPECT_NEAR(length, 2 * 268.0, 6.0);  // corners rounded
}

// The stock outline, open all round: the passes run over its edges (tool
// centres beyond the outline) and the level is the part's top, else the
// stock's; facing a box stock needs no region.
TEST(Path2AxisFace, TheStockOutlineIsOpenAllRound) {
  for (int32_t pattern : {kFacePatternLines, kFacePatternFacing}) {
    SCOPED_TRACE(pattern);
    FcJob job;
    FcStockPtr stock = FcBoxStock(60, 40, -10, 0);
    ASSERT_NE(stock, nullptr);
    MopSetFaceTheStock(&job.global, 1);
    MopSetFacePattern(&job.global, pattern);
    ASSERT_EQ(job.Run(nullptr, stock.get()), ERR_OK);
    const std::vector<FcSeg> cuts = FcLevelCuts(job.doc);
    ASSERT_FALSE(cuts.empty());
    bool beyond = false;
    for (const FcSeg& s : cuts) {
      EXPECT_NEAR(s.a.z, -1.0, 1e-6);
      for (const Vec3_t& p : {s.a, s.b}) beyond = beyond || p.x < 0.0 || p.x > 60.0 || p.y < 0.0 || p.y > 40.0;
    }
    EXPECT_TRUE(beyond);
  }
}

// A closed region without an open edge is faced as open all round too; its
// islands stay closed: no cut comes nearer an island than the tool radius.
TEST(Path2AxisFace, IslandsStayClosedWhileTheOutlineIsOverrun) {
  FcJob job;
  job.Add(FcRect(0, 0, 80, 50));
  job.Add(PolylineTrace({{30, 20, 0}, {30, 30, 0}, {50, 30, 0}, {50, 20, 0}, {30, 20, 0}}));
  MopSetFacePattern(&job.global, kFacePatternFacing);
  ASSERT_EQ(job.Run(), ERR_OK);
  const std::vector<FcSeg> cuts = FcLevelCuts(job.doc);
  ASSERT_FALSE(cuts.empty());
  bool beyond = false;
  for (const FcSeg& s : cuts) {
    for (const Vec3_t& p : {s.a, s.b}) {
      beyond = beyond || p.x < 0.0 || p.x > 80.0 || p.y < 0.0 || p.y > 50.0;
      const double dx = std::fmax(std::fmax(30.0 - p.x, p.x - 50.0), 0.0);
      const double dy = std::fmax(std::fmax(20.0 - p.y, p.y - 30.0), 0.0);
      EXPECT_GE(std::hypot(dx, dy), 5.0 - 0.02) << p.x << " " << p.y;
    }
  }
  EXPECT_TRUE(beyond);
}

// An open curve is closed by its closing segment, an open edge: the cut
// runs over that segment only.
TEST(Path2AxisFace, AnOpenCurveIsOverrunOnlyAcrossItsClosingSegment) {
  FcJob job;
  // A U: the side y = 50 is the closing segment.
  job.Add(PolylineTrace({{0, 50, 0}, {0, 0, 0}, {80, 0, 0}, {80, 50, 0}}));
  ASSERT_EQ(job.Run(), ERR_OK);
  const std::vector<FcSeg> cuts = FcLevelCuts(job.doc);
  ASSERT_FALSE(cuts.empty());
  double maxY = -1e9;
  for (const FcSeg& s : cuts) {
    for (const Vec3_t& p : {s.a, s.b}) {
      maxY = std::fmax(maxY, p.y);
      EXPECT_GE(p.y, 5.0 - 0.02);
      // Away from the open side the closed walls keep the tool off.
      if (p.y > 50.0 - 5.0) continue;
      EXPECT_GE(p.x, 5.0 - 0.02) << p.y;
      EXPECT_LE(p.x, 75.0 + 0.02) << p.y;
    }
  }
  EXPECT_GT(maxY, 50.0 - 5.0 + 0.02);
}

// The link-check part of a face region: the region and the band beyond the
// lead around it; a null ring is refused.
TEST(Path2AxisFace, LinkGeometryAroundTheFaceRegions) {
  Geom_t* geom = nullptr;
  EXPECT_EQ(Path2AxisFaceLinkGeom(kFcTol, 5.0, 2.0, nullptr, &geom), ERR_BAD_ARG);
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(FcRect(0, 0, 40, 20, -1.0), &list), ERR_OK);
  TraceNestNode_t* ring = nullptr;
  ASSERT_EQ(TraceNestFromList(list, &ring), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&ring), ERR_OK);
  for (double lead : {0.0, 2.0}) {
    SCOPED_TRACE(lead);
    ASSERT_EQ(Path2AxisFaceLinkGeom(kFcTol, 5.0, lead, ring, &geom), ERR_OK);
    ASSERT_NE(geom, nullptr);
    Box_t box{};
    ASSERT_EQ(GeomGetBox(geom, &box), ERR_OK);
    EXPECT_NEAR(box.min[0], -(5.0 + lead), 1e-6);
    EXPECT_NEAR(box.max[0], 40.0 + 5.0 + lead, 1e-6);
    EXPECT_NEAR(box.max[2], -1.0, 1e-9);
    GeomFree(&geom);
  }
  TraceNestFree(&ring);
  TraceFreeList(&list);
}

TEST(Path2AxisFace, LinkCheckOverTheMadePartOrTheCallersSetUp) {
  FcJob job;
  job.Add(FcRect(0, 0, 80, 50));
  job.clearance.relinkFlag = 1;
  ASSERT_EQ(job.Run(), ERR_OK);
  EXPECT_FALSE(FcLevelCuts(job.doc).empty());
  EXPECT_EQ(job.setup, nullptr);
}

TEST(Path2AxisFace, CancelAtEveryPollLeavesNothingAndRestoresTheBlocks) {
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE(n);
    FcJob job;
    job.global.cancelCheck = 1;
    job.global.roughDepth = 2.0;
    job.Add(FcRect(0, 0, 40, 30));
    job.Add(FcRect(60, 0, 100, 30));
    FcCancelAt monitor(n);
    const MopGlobalParams_t before = job.global;
    const ErrorKind rc = job.Run(&monitor);
    EXPECT_EQ(monitor.starts(), 1);
    EXPECT_EQ(job.engage.engageType, 4);
    EXPECT_EQ(std::memcmp(&before, &job.global, sizeof before), 0);
    if (rc == ERR_OK) break;
    ASSERT_EQ(rc, ERR_CANCELLED);
    EXPECT_EQ(job.doc->records, nullptr);
    ASSERT_LT(n, 100);
  }
  // Two regions at two levels, one poll after each level and one after the
  // output: the sixth run is the first to finish.
  EXPECT_EQ(n, 6);
}

}  // namespace

namespace {

TEST(Path2AxisFace, AThousandRegionsAreEachFaced) {
  FcJob job;
  MopSetFacePattern(&job.global, 3);
  for (int i = 0; i < 1000; ++i) {
    const double x = (i % 40) * 30.0, y = (i / 40) * 30.0;
    job.Add(FcRect(x, y, x + 20, y + 20));
  }
  ASSERT_EQ(job.Run(), ERR_OK);
  std::vector<int> cut(1000, 0);
  for (const FcSeg& s : FcLevelCuts(job.doc)) {
    const double x = 0.5 * (s.a.x + s.b.x), y = 0.5 * (s.a.y + s.b.y);
    const int i = static_cast<int>(std::floor((x + 5.0) / 30.0)) + 40 * static_cast<int>(std::floor((y + 5.0) / 30.0));
    ASSERT_GE(i, 0);
    ASSERT_LT(i, 1000);
    cut[static_cast<size_t>(i)] = 1;
  }
  int count = 0;
  for (int c : cut) count += c;
  EXPECT_EQ(count, 1000);
}

}  // namespace

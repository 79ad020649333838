// V-carving: the cut levels of the three drivers (top offset 0, levels
// stopped at the flute length), the offsets of a level at the tool's radius
// for its depth on the cut side, the depth of every carving point against a
// brute-force distance to the outline, the refusals and codes of bad input,
// the caller's curves left as they were, two letters as one set or two, and
// the Voronoi edges and the split-and-keep step on their own.
#include "strategies/Path2AxisVCarve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/tol.h"
#include "mesh/GeomRecord.h"
#include "mesh/MeshMeasure.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"
#include "position/Proj.h"
#include "tests/support/mesh_area.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "tests/support/cls_records.h"
#include "tests/support/judge_depth.h"
#include "tests/support/rect_trace.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/vcarve_outlines.h"
#include "tests/support/zmap_reference.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "base/ring.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kVcTol = 0.01;
constexpr double kVcClearance = 10.0;

using VCarveDriver = ErrorKind (*)(CProgressMonitor*, const Stock_t*, Geom_t*, const GeomSet_t*, const Tool_t*,
                                   const MopGlobalParams_t*, MopEngageRetract_t*, const MopClearance_t*,
                                   const TraceListNode_t*, ClsDocument_t*);

struct NamedDriver {
  const char* name;
  VCarveDriver run;
};
const NamedDriver kDrivers[] = {{"VCarving", Path2AxisVCarving},
                                {"VCarveMachining", Path2AxisVCarveMachining},
                                {"VCarveMachine", Path2AxisVCarveMachine}};

// A V-carving job: a 90-degree vee of the given flute length (slope 1),
// blocks as a user leaves them, the outlines and a started document.
struct VCarveJob {
  ToolPtr tool;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  OwnedTraceList curves;
  ClsDocument_t* doc = nullptr;
  explicit VCarveJob(double flute = 30.0, double taper = 45.0, int32_t kind = TOOL_VEE, double diameter = 0.0) {
    MillSize s;
    s.name = u"Vee";
    s.diameter = diameter;
    s.flute = flute;
    s.total = flute + 20;
    s.taper = taper;
    s.kind = kind;
    tool.reset(WrapMill(s));
    global.intol = kVcTol;
    global.outol = kVcTol;
    global.depth = 1.0;  // top offset not 0: the rough and finish steps
    global.useTop = 0;
    global.roughDepth = 3.0;
    global.stepDownDist = 1.0;
    global.stepType = 1;  // a stepover of 0.5 for Path2AxisVCarveMachine's check
    global.stepDist = 0.5;
    clearance.mode = 3;
    clearance.absoluteZ = kVcClearance;
    EXPECT_EQ(ClsCreate(&doc), ERR_OK);
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  }
  ~VCarveJob() { ClsDestroy(&doc); }
  VCarveJob(const VCarveJob&) = delete;
  VCarveJob& operator=(const VCarveJob&) = delete;
  ErrorKind Run(VCarveDriver driver) {
    return driver(nullptr, nullptr, nullptr, nullptr, tool.get(), &global, &engage, &clearance, curves.l, doc);
  }
};

// Every linear move of the document.
std::vector<Vec3_t> MovePoints(const ClsDocument_t* doc) {
  std::vector<Vec3_t> out;
  for (const CLSToolOp_t* r : Records(doc))
    if (ClsIsLinearType(r->type) != 0) out.push_back(*ClsMovePoint(r));
  return out;
}

double LowestZ(const std::vector<Vec3_t>& points) {
  double z = std::numeric_limits<double>::max();
  for (const Vec3_t& p : points) z = std::min(z, p.z);
  return z;
}

int CountAt(const std::vector<Vec3_t>& points, double z, double eps = 1e-6) {
  int n = 0;
  for (const Vec3_t& p : points) n += std::fabs(p.z - z) <= eps ? 1 : 0;
  return n;
}

// The cut levels: the offsets of a wide square sit at every level, and
// nothing goes below the lowest one.
TEST(Path2AxisVCarve, LevelsOfTheDriversAsATable) {
  struct Row {
    const char* what;
    double topOffset;
    double flute;
    std::vector<double> carving, machining;  // Path2AxisVCarving, the other two
  };
  const Row rows[] = {
      {"top offset 0: one level at the flute length", 0.0, 5.0, {-5.0}, {-5.0}},
      {"rough 3 by 1, flute 2.5", 1.0, 2.5, {-1.0, -2.0, -3.0}, {-1.0, -2.0, -2.5}},
  };
  for (const Row& row : rows) {
    for (const NamedDriver& d : kDrivers) {
      SCOPED_TRACE(std::string(row.what) + " / " + d.name);
      VCarveJob job(row.flute);
      job.global.depth = row.topOffset;
      TraceListAppend(ClosedRectTrace(0, 0, 20, 20, 0), &job.curves.l);
      ASSERT_EQ(job.Run(d.run), ERR_OK);
      const std::vector<Vec3_t> moves = MovePoints(job.doc);
      const std::vector<double>& want = d.run == Path2AxisVCarving ? row.carving : row.machining;
      for (double z : want) EXPECT_GE(CountAt(moves, z), 4) << "level " << z;
      EXPECT_NEAR(LowestZ(moves), want.back(), 1e-6);
    }
  }
}

// A 90-degree vee with a sharp tip: the level 0.5 below the top is the
// outline's offset by 0.5, inside for cut side 0 and outside for cut side 1.
TEST(Path2AxisVCarve, LevelOffsetLiesAtTheToolRadiusOnTheCutSide) {
  for (int32_t side : {0, 1}) {
    SCOPED_TRACE(side);
    VCarveJob job;
    job.global.roughDepth = 0.5;
    job.global.stepDownDist = 0.5;
    job.global.cutDirection = side;
    const testsupport::VCarveShape shape = testsupport::RectShape(0, 0, 10, 6);
    testsupport::AppendShapeTraces(shape, 0.0, &job.curves.l);
    ASSERT_EQ(job.Run(Path2AxisVCarveMachining), ERR_OK);
    int atLevel = 0;
    for (const Vec3_t& p : MovePoints(job.doc)) {
      if (std::fabs(p.z + 0.5) > 1e-9) continue;
      ++atLevel;
      EXPECT_NEAR(testsupport::ShapeDistance(shape, p.x, p.y), 0.5, kVcTol) << p.x << " " << p.y;
      EXPECT_EQ(testsupport::ShapeInside(shape, p.x, p.y), side == 0) << p.x << " " << p.y;
    }
    EXPECT_GE(atLevel, 4);
  }
}

// The depth rule, judged on the document against a brute-force distance:
// no point cuts deeper than the flanks allow, and the points on the medial
// edges lie at the depth their distance gives.
void ExpectDepthRule(const testsupport::VCarveShape& shape, VCarveJob* job, int* onAxis) {
  const double slope = 1.0;  // 90 degrees
  *onAxis = 0;
  for (const Vec3_t& p : MovePoints(job->doc)) {
    if (p.z >= -1e-6) continue;  // on the wall at the top
    ASSERT_TRUE(testsupport::ShapeInside(shape, p.x, p.y)) << p.x << " " << p.y << " " << p.z;
    const double d = testsupport::ShapeDistance(shape, p.x, p.y);
    EXPECT_LE(-p.z, (d + kVcTol) * slope + 1e-3) << p.x << " " << p.y << " " << p.z;
    if (d >= 0.3 && d * slope < job->global.roughDepth && testsupport::ShapeOnMedialAxis(shape, p.x, p.y, 2 * kVcTol)) {
      ++*onAxis;
      EXPECT_NEAR(-p.z, d * slope, 1e-3) << p.x << " " << p.y;
    }
  }
}

TEST(Path2AxisVCarve, CarvingDepthFollowsTheDistanceToTheOutline) {
  struct Shape {
    const char* name;
    testsupport::VCarveShape shape;
  };
  const Shape shapes[] = {{"10 x 2 rectangle", testsupport::RectShape(0, 0, 10, 2)},
                          {"QLW", testsupport::QlwShape()}};
  for (const Shape& s : shapes) {
    for (const NamedDriver& d : kDrivers) {
      SCOPED_TRACE(std::string(s.name) + " / " + d.name);
      VCarveJob job;
      testsupport::AppendShapeTraces(s.shape, 0.0, &job.curves.l);
      ASSERT_EQ(job.Run(d.run), ERR_OK);
      int onAxis = 0;
      ExpectDepthRule(s.shape, &job, &onAxis);
      EXPECT_GT(onAxis, 0);
    }
  }
}

// The narrow rectangle's skeleton runs its length at the depth of half its
// width.
TEST(Path2AxisVCarve, NarrowStrokeIsCarvedAlongItsLength) {
  VCarveJob job;
  TraceListAppend(ClosedRectTrace(0, 0, 10, 2, 0), &job.curves.l);
  ASSERT_EQ(job.Run(Path2AxisVCarving), ERR_OK);
  double lo = 1e9, hi = -1e9;
  for (const Vec3_t& p : MovePoints(job.doc)) {
    if (std::fabs(p.z + 1.0) > 2e-3 || std::fabs(p.y - 1.0) > 2e-3) continue;
    lo = std::min(lo, p.x);
    hi = std::max(hi, p.x);
  }
  EXPECT_NEAR(lo, 1.0, 0.05);
  EXPECT_NEAR(hi, 9.0, 0.05);
}

TEST(Path2AxisVCarve, BadInputGetsItsCodeAndAnEmptyDocument) {
  struct Row {
    const char* what;
    std::function<void(VCarveJob*)> spoil;
    ErrorKind want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {"no global block", [](VCarveJob* j) { (void)j; }, ERR_BAD_ARG},
      {"no curves", [](VCarveJob* j) { TraceFreeList(&j->curves.l); }, ERR_BAD_ARG},
      {"NaN rough depth", [nan](VCarveJob* j) { j->global.roughDepth = nan; }, ERR_BAD_ARG},
      {"NaN step", [nan](VCarveJob* j) { j->global.stepDownDist = nan; }, ERR_BAD_ARG},
      {"only avoid curves", [](VCarveJob* j) { j->curves.l->regionFlags |= REGION_AVOID; }, ERR_NOTHING_TO_CUT},
  };
  for (const NamedDriver& d : kDrivers) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + " / " + d.name);
      VCarveJob job;
      TraceListAppend(ClosedRectTrace(0, 0, 10, 2, 0), &job.curves.l);
      row.spoil(&job);
      const bool noGlobal = std::string(row.what) == "no global block";
      const ErrorKind rc = noGlobal ? d.run(nullptr, nullptr, nullptr, nullptr, job.tool.get(), nullptr, &job.engage,
                                            &job.clearance, job.curves.l, job.doc)
                                    : job.Run(d.run);
      EXPECT_EQ(rc, row.want);
      EXPECT_TRUE(MovePoints(job.doc).empty());
    }
  }
}

// Malformed outlines as users draw them: a figure eight crossing itself, a
// letter drawn twice on top of itself, a sliver thinner than the tolerance,
// letters at two heights. Each driver answers with a result or a clear code:
// a result stays within the outlines' box and no deeper than the rough
// depth, a refusal leaves the document empty (the sanitizers see every kit
// and list freed on the way out).
TEST(Path2AxisVCarve, MalformedOutlinesGetAResultOrACode) {
  struct Row {
    const char* what;
    std::vector<PointRun> outlines;
  };
  const PointRun square{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  const Row rows[] = {
      {"figure eight", {{{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}}}},
      {"duplicated contour", {square, square}},
      {"sliver", {{{0, 0, 0}, {10, 0, 0}, {10, 0.001, 0}, {0, 0, 0}}}},
      {"sliver beside a letter", {square, {{12, 0, 0}, {20, 0, 0}, {20, 0.001, 0}, {12, 0, 0}}}},
      {"two heights", {square, {{12, 0, 2}, {20, 0, 2}, {20, 8, 2}, {12, 8, 2}, {12, 0, 2}}}},
  };
  for (const NamedDriver& d : kDrivers) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + " / " + d.name);
      VCarveJob job;
      double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300, lowestTop = 1e300;
      for (const PointRun& o : row.outlines) {
        AppendPolyline(o, &job.curves.l);
        for (const Vec3_t& p : o)
          x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y),
          lowestTop = std::min(lowestTop, p.z);
      }
      const ErrorKind rc = job.Run(d.run);
      const std::vector<Vec3_t> moves = MovePoints(job.doc);
      if (rc != ERR_OK) {
        EXPECT_TRUE(rc == ERR_BAD_ARG || rc == ERR_NOTHING_TO_CUT || rc == ERR_FAILED) << rc;
        EXPECT_TRUE(moves.empty());
        continue;
      }
      for (const Vec3_t& p : moves) {
        if (p.z >= kVcClearance - 1e-6) continue;
        EXPECT_GE(p.x, x0 - kVcTol);
        EXPECT_LE(p.x, x1 + kVcTol);
        EXPECT_GE(p.y, y0 - kVcTol);
        EXPECT_LE(p.y, y1 + kVcTol);
        EXPECT_GE(p.z, lowestTop - job.global.roughDepth - kVcTol);
      }
    }
  }
}

// Tools: a flat end mill has no tapered radius (-2 at the first offsets);
// a flute length of 0 or a taper that is not a number is refused.
TEST(Path2AxisVCarve, ToolsWithoutATaperRuleAreRefused) {
  for (const NamedDriver& d : kDrivers) {
    SCOPED_TRACE(d.name);
    VCarveJob flat(30.0, 0.0, TOOL_FLAT, 6.0);
    TraceListAppend(ClosedRectTrace(0, 0, 10, 2, 0), &flat.curves.l);
    EXPECT_EQ(flat.Run(d.run), ERR_BAD_ARG);
    EXPECT_TRUE(MovePoints(flat.doc).empty());
    VCarveJob noFlute;
    ToolMillRecord(noFlute.tool.get())->fluteLength = 0.0;
    TraceListAppend(ClosedRectTrace(0, 0, 10, 2, 0), &noFlute.curves.l);
    EXPECT_EQ(noFlute.Run(d.run), ERR_BAD_ARG);
    VCarveJob nanSlope;
    ToolMillRecord(nanSlope.tool.get())->taperTan = std::numeric_limits<double>::quiet_NaN();
    TraceListAppend(ClosedRectTrace(0, 0, 10, 2, 0), &nanSlope.curves.l);
    EXPECT_EQ(nanSlope.Run(d.run), ERR_BAD_ARG);
  }
}

// The caller's list keeps its nodes, traces and vertices, avoid curves
// included.
TEST(Path2AxisVCarve, CallersCurvesStayAsTheyWere) {
  for (const NamedDriver& d : kDrivers) {
    SCOPED_TRACE(d.name);
    VCarveJob job;
    TraceListAppend(ClosedRectTrace(0, 0, 10, 4, 0), &job.curves.l);
    TraceListAppend(ClosedRectTrace(8, -1, 4, 6, 0), &job.curves.l);
    TraceListNext(job.curves.l)->regionFlags |= REGION_AVOID;
    const TraceListNode_t* first = job.curves.l;
    const Trace_t* firstTrace = first->trace;
    const int vertices = RingCount(firstTrace);
    ASSERT_EQ(job.Run(d.run), ERR_OK);
    ASSERT_EQ(job.curves.l, first);
    EXPECT_EQ(BsListCount(job.curves.l), 2);
    EXPECT_EQ(job.curves.l->trace, firstTrace);
    EXPECT_EQ(RingCount(firstTrace), vertices);
    // The avoid curve keeps the carving out of x > 8.
    for (const Vec3_t& p : MovePoints(job.doc)) {
      if (p.z < -1e-9) {
        EXPECT_LE(p.x, 8.0 + kVcTol) << p.x << " " << p.y;
      }
    }
  }
}

// Two letters side by side: carved by all three drivers, both letters get
// their carving.
TEST(Path2AxisVCarve, TwoLettersAreBothCarved) {
  for (const NamedDriver& d : kDrivers) {
    SCOPED_TRACE(d.name);
    VCarveJob job;
    TraceListAppend(ClosedRectTrace(0, 0, 2, 8, 0), &job.curves.l);
    TraceListAppend(ClosedRectTrace(5, 0, 2, 8, 0), &job.curves.l);
    ASSERT_EQ(job.Run(d.run), ERR_OK);
    int left = 0, right = 0;
    for (const Vec3_t& p : MovePoints(job.doc)) {
      if (p.z > -0.5) continue;
      (p.x < 3.5 ? left : right) += 1;
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
  }
}

// Levels cut from the top down, judged on the stock: a pocket with an
// island 5 from its wall (the rings round the wall and round the island lie
// apart 1 and 2 down and merge into one 3 down) carved 3 deep in steps of 1
// by a 90-degree vee, the stock swept move by move by the reference Z-map
// cutter.
// A ring runs where the groove of the ring above left its flank, so it takes
// at most two steps (min(h_k, 2 (h_k - h_(k-1))) at depth h_k); the deepest
// ring round the island written before the rings above it there takes its
// whole depth.
// The grid the pocket-with-island jobs are swept on: the 30 x 20 pocket and
// a margin of 1.
constexpr double kCell = 0.2, kX0 = -1.0, kY0 = -1.0;
constexpr int kNx = 161, kNy = 111;

// The stock heights after the document's moves, swept one by one by the
// reference Z-map cutter of the job's tool; *bite the most one move took
// off any cell (at the end of the move *biteAt), *lowest the lowest move.
struct SweptStock {
  std::vector<double> heights;
  double bite = 0.0;
  double lowest = 0.0;
  Vec3_t biteAt{};
};
SweptStock SweepDocument(const VCarveJob& job) {
  const zmapref::RefTool vee = zmapref::RefToolOf(job.tool.get());
  SweptStock out;
  out.heights.assign(static_cast<size_t>(kNx) * kNy, 0.0);
  const std::vector<Vec3_t> moves = MovePoints(job.doc);
  for (size_t i = 1; i < moves.size(); ++i) {
    const Vec3_t& a = moves[i - 1];
    const Vec3_t& b = moves[i];
    out.lowest = std::min(out.lowest, b.z);
    if (std::min(a.z, b.z) >= 0.0) continue;  // above the stock
    std::vector<double> after = out.heights;
    zmapref::Sweep(vee, a, b, kX0, kY0, kCell, kNx, kNy, &after);
    for (size_t k = 0; k < after.size(); ++k) {
      if (out.heights[k] - after[k] > out.bite) out.bite = out.heights[k] - after[k], out.biteAt = b;
    }
    out.heights.swap(after);
  }
  return out;
}

TEST(Path2AxisVCarve, NoMoveBitesMoreThanTwoStepsBesideAnIslandNearTheWall) {
  // Under the sanitizers a share of the drivers: each sweep is a search per
  // node under the tool.
  const int drivers = testsupport::JudgeCases(3, 1);
  for (int di = 0; di < drivers; ++di) {
    const NamedDriver& d = kDrivers[di];
    SCOPED_TRACE(d.name);
    VCarveJob job(3.5);
    TraceListAppend(ClosedRectTrace(0, 0, 30, 20, 0), &job.curves.l);
    Trace_t* island = ClosedRectTrace(8, 5, 6, 5, 0);
    RingReverse(island);  // clockwise, as a hole is drawn
    TraceListAppend(island, &job.curves.l);
    ASSERT_EQ(job.Run(d.run), ERR_OK);
    const SweptStock swept = SweepDocument(job);
    for (const CLSToolOp_t* r : Records(job.doc)) EXPECT_NE(r->type, CLS_REC_CIRCLE);
    EXPECT_NEAR(swept.lowest, -3.0, 1e-6);
    EXPECT_LE(swept.bite, 2.0 * job.global.stepDownDist + kVcTol)
        << "by the move to " << swept.biteAt.x << " " << swept.biteAt.y << " " << swept.biteAt.z;
  }
}

// The direction a user draws an outline in does not change what is carved:
// the pocket and its island drawn every way round leave the stock the
// reference Z-map cutter sweeps as the pocket drawn counter-clockwise with a
// clockwise island does, cell by cell.
TEST(Path2AxisVCarve, OutlineDirectionDoesNotChangeTheCarving) {
  struct Drawing {
    const char* name;
    bool reverseWall;
    bool reverseIsland;
  };
  // The first is the reference: counter-clockwise wall, clockwise island.
  const Drawing drawings[] = {{"island clockwise", false, true},
                              {"island counter-clockwise", false, false},
                              {"wall clockwise, island counter-clockwise", true, false},
                              {"both clockwise", true, true}};
  // Under the sanitizers the first driver, the reference and the
  // counter-clockwise island.
  const int drivers = testsupport::JudgeCases(3, 1);
  const int drawn = testsupport::JudgeCases(4, 2);
  for (int di = 0; di < drivers; ++di) {
    const NamedDriver& d = kDrivers[di];
    std::vector<double> reference;
    for (int wi = 0; wi < drawn; ++wi) {
      const Drawing& w = drawings[wi];
      SCOPED_TRACE(std::string(d.name) + " / " + w.name);
      VCarveJob job(3.5);
      Trace_t* wall = ClosedRectTrace(0, 0, 30, 20, 0);
      if (w.reverseWall) RingReverse(wall);
      TraceListAppend(wall, &job.curves.l);
      Trace_t* island = ClosedRectTrace(8, 5, 6, 5, 0);
      if (w.reverseIsland) RingReverse(island);
      TraceListAppend(island, &job.curves.l);
      ASSERT_EQ(job.Run(d.run), ERR_OK);
      const SweptStock swept = SweepDocument(job);
      EXPECT_NEAR(swept.lowest, -3.0, 1e-6);
      if (reference.empty()) {
        reference = swept.heights;
        continue;
      }
      double worst = 0.0;
      size_t worstAt = 0;
      for (size_t k = 0; k < reference.size(); ++k) {
        if (std::fabs(swept.heights[k] - reference[k]) > worst) worst = std::fabs(swept.heights[k] - reference[k]), worstAt = k;
      }
      EXPECT_LE(worst, 2.0 * kVcTol) << "at " << kX0 + kCell * static_cast<double>(worstAt % kNx) << " "
                                     << kY0 + kCell * static_cast<double>(worstAt / kNx) << ": "
                                     << swept.heights[worstAt] << " against " << reference[worstAt];
    }
  }
}

// The flat part the steps project onto: the regions themselves, or for cut
// side 1 the rectangle grown by twice the tool's effective radius less the
// regions; the set-up is made over it.
TEST(Path2AxisVCarve, ProjectionPartIsTheRegionsOrTheMarginLessThem) {
  MillSize s;
  s.diameter = 0.0;
  s.flute = 1.5;  // effective (top) radius 1.5
  s.total = 20;
  s.taper = 45;
  s.kind = TOOL_VEE;
  const MToolPtr vee = MakeMill(s);
  ASSERT_NE(vee, nullptr);
  const double r = vee->topRadius;
  ASSERT_NEAR(r, 1.5, 1e-9);
  OwnedTraceList regions;
  TraceListAppend(ClosedRectTrace(0, 0, 10, 2, 0), &regions.l);
  TraceListAppend(ClosedRectTrace(20, 0, 4, 4, 0), &regions.l);
  const double regionArea = 20 + 16;
  const double margin = (24 + 4 * r) * (4 + 4 * r);
  for (int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    Geom_t* part = nullptr;
    ProjSetup_t* setup = nullptr;
    ASSERT_EQ(Path2AxisVCarveProjectionPart(nullptr, mode, kVcTol, kVcTol, 0.0, 2.0, vee.get(), regions.l, &part,
                                            &setup),
              ERR_OK);
    ASSERT_NE(part, nullptr);
    EXPECT_NE(setup, nullptr);
    double area = 0;
    RingNode_t* n = part->meshes->nodes;
    do {
      const Mesh_t* mesh = *static_cast<Mesh_t* const*>(n->payload);
      area += meshtest::VisibleArea(mesh);
      Box_t box{};
      ASSERT_EQ(MeshGetBox(mesh, &box), ERR_OK);
      EXPECT_NEAR(box.max[2], 2.0, 1e-9);
      EXPECT_NEAR(box.min[2], 2.0, 1e-9);
      n = RingNodeNext(n);
    } while (n != part->meshes->nodes);
    EXPECT_NEAR(area, mode == 1 ? margin - regionArea : regionArea, 1e-6);
    ProjSetupFree(&setup);
    GeomFree(&part);
  }
  Geom_t* part = nullptr;
  ProjSetup_t* setup = nullptr;
  EXPECT_EQ(Path2AxisVCarveProjectionPart(nullptr, 0, kVcTol, kVcTol, 0.0, 0.0, vee.get(), nullptr, &part, &setup),
            ERR_BAD_ARG);
}

// Lines across a square split at its wall: the pieces inside (flag 0) or
// outside (flag 1) stay, with their lengths adding up to the part of the
// lines on that side.
TEST(Path2AxisVCarve, SplitKeepSideKeepsThePiecesOnOneSide) {
  OwnedTraceList square;
  TraceListAppend(ClosedRectTrace(0, 0, 4, 4, 0), &square.l);
  struct Row {
    int32_t keepOutside;
    double length;  // of the kept pieces
    int count;
  };
  const Row rows[] = {{0, 4 + 4, 2}, {1, 2 + 2 + 1 + 3, 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keepOutside);
    OwnedTraceList lines;
    AppendPolyline({{-2, 1, 0}, {6, 1, 0}}, &lines.l);   // 2 out, 4 in, 2 out
    AppendPolyline({{2, -1, 0}, {2, 7, 0}}, &lines.l);   // 1 out, 4 in, 3 out
    ASSERT_EQ(Path2AxisVCarveSplitKeepSide(row.keepOutside, square.l, &lines.l), ERR_OK);
    ASSERT_NE(lines.l, nullptr);
    EXPECT_EQ(BsListCount(lines.l), row.count);
    double total = 0;
    TraceListNode_t* n = lines.l;
    do {
      double length = 0;
      ASSERT_EQ(TraceLength(n->trace, &length), ERR_OK);
      total += length;
      n = TraceListNext(n);
    } while (n != lines.l);
    EXPECT_NEAR(total, row.length, 1e-9);
  }
  // Nothing to split against, or nothing to split: left alone.
  OwnedTraceList lines;
  AppendPolyline({{-2, 1, 0}, {6, 1, 0}}, &lines.l);
  EXPECT_EQ(Path2AxisVCarveSplitKeepSide(0, nullptr, &lines.l), ERR_OK);
  EXPECT_EQ(BsListCount(lines.l), 1);
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(Path2AxisVCarveSplitKeepSide(0, square.l, &none), ERR_OK);
  EXPECT_EQ(none, nullptr);
}

}  // namespace

// Engraving: the tool centre on the curves at each level, step-downs,
// alternating and one-way levels, ramp entries and their fall-back, hole
// centre points, the caller's blocks after success and failure, bad curves;
// the drag knife: its stand-in tool, the knife record handed to the
// conversion, and a square passed by the offset at every corner.
#include "strategies/Path2Axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/tol.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsDragKnife.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "features/MachHoleFeature.h"
#include "operations/MopMachFeatures.h"
#include "regions/TAvoid.h"
#include "tests/support/cls_describe.h"
#include "tests/support/cls_records.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tools/KnifeTool.h"
#include "tools/Tool.h"
#include "trace/trace.h"

namespace {

// Runs the engraving and drag-knife entry points on small curves and checks the documents they
// write. EngraveJob supplies tool, blocks, curves and document, and a test adjusts its fields and
// adds curves before it runs the job. EngRuns then splits the written records into runs by marker,
// and EngCuts and EngCount reduce those runs to cut paths and marker counts. The knife tests reuse
// the job's blocks and curves but call the knife entry directly, and compare its document as text
// with one converted step by step. Blocks are copied before a run and compared afterwards, because
// the entries receive them by address.
constexpr double kEngTol = 0.01;
// Height of the clearance plane in Z. The ramp test looks for moves at this height, and the knife
// test passes it on as the expected lift height.
constexpr double kEngClearance = 20.0;

// An engraving job: a 0.5 mm flat tool, blocks as a user leaves them, the
// curves and a document holding its MOTION/START command.
struct EngraveJob {
  ToolPtr tool;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  OwnedTraceList curves;
  // Owned by the job: created in the constructor and destroyed in the destructor, which is why
  // copying is deleted. A copy would destroy the same document twice.
  ClsDocument_t* doc = nullptr;
  EngraveJob() {
    MillSize s;
    s.diameter = 0.5;
    s.flute = 5;
    s.total = 40;
    tool.reset(WrapMill(s));
    global.intol = kEngTol;
    global.outol = kEngTol;
    global.cutType = 1;
    global.stepDownDist = 0.5;
    global.roughDepth = 1.0;  // levels 0, -0.5, -1 below a curve at 0
    engage.engageType = 4;
    engage.retractType = 4;
    clearance.mode = 3;
    clearance.absoluteZ = kEngClearance;
    // EXPECT rather than ASSERT, because the ASSERT macros return from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(ClsCreate(&doc), ERR_OK);
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  }
  ~EngraveJob() { ClsDestroy(&doc); }
  EngraveJob(const EngraveJob&) = delete;
  EngraveJob& operator=(const EngraveJob&) = delete;
  void Add(const PointRun& points) { AppendPolyline(points, &curves.l); }
  // Passes the blocks by address, so anything the call wrote into them would be visible in the job
  // afterwards. Without features the curves are the only geometry given.
  ErrorKind Run(const CMopMachFeatures* features = nullptr) {
    return Path2AxisEngrave(nullptr, nullptr, nullptr, nullptr, tool.get(), &global, &engage, &clearance, curves.l,
                            features, doc);
  }
};

// Repeats the first corner as the fifth point, which closes the curve. EngSquare(20, 0, 10) runs
// counter-clockwise from (20, 0) through (30, 0), (30, 10) and (20, 10) back to (20, 0).
PointRun EngSquare(double x0, double y0, double side) {
  return {{x0, y0, 0}, {x0 + side, y0, 0}, {x0 + side, y0 + side, 0}, {x0, y0 + side, 0}, {x0, y0, 0}};
}

// One run of moves under one marker: the marker code and its linear moves.
struct EngRun {
  int32_t marker;
  PointRun points;
};

// Each marker opens a new run, even when the same code comes twice in a row. Linear moves before
// the first marker are dropped and other records, arcs among them, are skipped, so the points are
// not the full path when a document holds arcs.
std::vector<EngRun> EngRuns(const ClsDocument_t* doc) {
  std::vector<EngRun> out;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_MARKER) {
      out.push_back({r->marker, {}});
    } else if (ClsIsLinearType(r->type) != 0 && !out.empty()) {
      out.back().points.push_back(*ClsMovePoint(r));
    }
  }
  return out;
}

// Counts markers, not moves: a marker with no move after it still counts.
int EngCount(const std::vector<EngRun>& runs, int32_t marker) {
  int n = 0;
  for (const EngRun& r : runs) n += r.marker == marker ? 1 : 0;
  return n;
}

// Compares axis by axis with a strict bound, so a coordinate that is not a number makes the points
// differ.
bool EngSame(const Vec3_t& a, const Vec3_t& b, double eps = 1e-9) {
  return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

// The cut runs (CUT marker) with at least one move.
std::vector<PointRun> EngCuts(const ClsDocument_t* doc) {
  std::vector<PointRun> out;
  for (const EngRun& r : EngRuns(doc)) {
    if (r.marker == CLS_MK_CUT && !r.points.empty()) out.push_back(r.points);
  }
  return out;
}

TEST(Path2AxisEngrave, ClosedCurveStepsDownWhereItStandsAtEveryTolerance) {
  // Levels -0.5, -1, -1.5; the second and third start where the first ends.
  for (double intol : {kEngTol, 0.0}) {
    SCOPED_TRACE(intol);
    EngraveJob job;
    // The second pass sets the inner tolerance to zero while the outer one stays at 0.01. The same
    // levels and step-downs are expected from both.
    job.global.intol = intol;
    job.global.roughDepth = 1.5;
    job.Add(EngSquare(0, 0, 10));
    ASSERT_EQ(job.Run(), ERR_OK);
    const std::vector<EngRun> runs = EngRuns(job.doc);
    // Three levels need two step-downs, since the first level is reached by the entry instead.
    ASSERT_EQ(EngCount(runs, CLS_MK_FEEDFACTOR_CUT), 2);
    int steps = 0;
    for (const EngRun& r : runs) {
      if (r.marker != CLS_MK_FEEDFACTOR_CUT) continue;
      ++steps;
      ASSERT_EQ(r.points.size(), 1u);
      // Each step-down is one move straight down at the start corner. Step 1 ends at -0.5 - 0.5 =
      // -1 and step 2 at -1.5, the depths of the second and third levels.
      EXPECT_TRUE(EngSame(r.points[0], Vec3_t{0, 0, -0.5 - 0.5 * steps}));
    }
    const std::vector<PointRun> cuts = EngCuts(job.doc);
    ASSERT_EQ(cuts.size(), 3u);
    for (size_t k = 0; k < cuts.size(); ++k) {
      for (const Vec3_t& p : cuts[k]) EXPECT_DOUBLE_EQ(p.z, -0.5 * static_cast<double>(k + 1));
    }
    // No lift between the first cut and the last: one way down, one way up.
    EXPECT_EQ(EngCount(runs, CLS_MK_TRANSFER), 2);
  }
}

TEST(Path2AxisEngrave, OpenCurveAlternatesWithCutTypeZeroAndLinksBackWithOne) {
  struct Case {
    int32_t cutType;
    std::vector<double> startX;  // of each level's cut
    int steps;                   // FEEDFACTOR_CUT step-downs
  };
  for (const Case& c : std::vector<Case>{{0, {20, 30, 20}, 2}, {1, {20, 20, 20}, 0}}) {
    SCOPED_TRACE(c.cutType);
    EngraveJob job;
    job.global.cutType = c.cutType;
    job.global.roughDepth = 1.5;
    job.Add({{20, 0, 0}, {30, 0, 0}});
    ASSERT_EQ(job.Run(), ERR_OK);
    const std::vector<PointRun> cuts = EngCuts(job.doc);
    ASSERT_EQ(cuts.size(), c.startX.size());
    for (size_t k = 0; k < cuts.size(); ++k) {
      EXPECT_DOUBLE_EQ(cuts[k].front().x, c.startX[k]);
      // The curve runs from x = 20 to x = 30, so the two ends add up to 50: a cut that starts at
      // 20 must end at 30, and one that starts at 30 must end at 20.
      EXPECT_DOUBLE_EQ(cuts[k].back().x, 50.0 - c.startX[k]);
    }
    EXPECT_EQ(EngCount(EngRuns(job.doc), CLS_MK_FEEDFACTOR_CUT), c.steps);
    // One-way levels climb out and back between levels; alternating ones
    // only come out after the last.
    EXPECT_EQ(EngCount(EngRuns(job.doc), CLS_MK_TRANSFER), c.cutType == 1 ? 2 + 2 * 2 : 2);
  }
}

TEST(Path2AxisEngrave, RampEntriesAndTheirFallBackKeepTheCallersEngageType) {
  struct Case {
    double rampHeight;
    bool ramped;
  };
  // Entry mode and ramp angle are the same in both cases. A ramp height of zero alone must make
  // the entry fall back to one without a ramp.
  for (const Case& c : std::vector<Case>{{0.0, false}, {0.3, true}}) {
    SCOPED_TRACE(c.rampHeight);
    EngraveJob job;
    job.engage.entryMode = 2;
    job.engage.rampAngle = 5.0;
    job.engage.rampHeight = c.rampHeight;
    job.Add(EngSquare(0, 0, 10));
    job.Add(EngSquare(20, 0, 10));
    // Taken after the ramp fields are set, so the comparison after the run shows changes made by
    // the run alone.
    const MopEngageRetract_t before = job.engage;
    ASSERT_EQ(job.Run(), ERR_OK);
    EXPECT_EQ(std::memcmp(&before, &job.engage, sizeof before), 0);
    const std::vector<EngRun> runs = EngRuns(job.doc);
    EXPECT_EQ(EngCount(runs, CLS_MK_PATHRAMP_ENGAGE) > 0, c.ramped);
    // Every curve and level is cut whole.
    const std::vector<PointRun> cuts = EngCuts(job.doc);
    // Two squares at two levels each, -0.5 and -1, give four cuts as the lower bound.
    ASSERT_GE(cuts.size(), 4u);
    // Without a ramp the second square is reached through the clearance
    // plane straight above its start.
    bool high = false;
    // Passing the point's own z into the reference point cancels the height comparison, so EngSame
    // tests x and y here and the height is tested separately.
    for (const EngRun& r : runs)
      for (const Vec3_t& p : r.points) high = high || (EngSame(p, Vec3_t{20, 0, p.z}) && p.z >= kEngClearance - 1e-9);
    if (!c.ramped) {
      EXPECT_TRUE(high);
    }
  }
}

TEST(Path2AxisEngrave, LinksCheckedAgainstTheCurvesKeepEveryCutOnItsCurve) {
  // With the link check on, the links are tested against the curves
  // extruded; the cuts themselves are those of the unchecked run.
  std::vector<PointRun> unchecked;
  // The unchecked run has to come first, because it fills the reference that the checked run is
  // compared with.
  for (int32_t check : {0, 1}) {
    SCOPED_TRACE(check);
    EngraveJob job;
    job.clearance.relinkFlag = check;
    job.Add(EngSquare(0, 0, 10));
    job.Add(EngSquare(20, 0, 10));
    ASSERT_EQ(job.Run(), ERR_OK);
    const std::vector<PointRun> cuts = EngCuts(job.doc);
    // Two squares at two levels each. A different count would also make the index comparison below
    // meaningless.
    ASSERT_EQ(cuts.size(), 4u);
    if (check == 0) {
      unchecked = cuts;
      continue;
    }
    ASSERT_EQ(cuts.size(), unchecked.size());
    for (size_t k = 0; k < cuts.size(); ++k) {
      ASSERT_EQ(cuts[k].size(), unchecked[k].size());
      for (size_t i = 0; i < cuts[k].size(); ++i) EXPECT_TRUE(EngSame(cuts[k][i], unchecked[k][i]));
    }
  }
}

TEST(Path2AxisEngrave, CallerBlocksStayAsTheyWereAfterSuccessAndFailure) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    EngraveJob job;
    job.engage.entryMode = 2;
    job.engage.rampAngle = 5.0;
    job.engage.rampHeight = 0.3;
    job.Add(EngSquare(0, 0, 10));
    // The bad curve joins a good square, so one bad point must fail the whole run and leave no
    // records of the square.
    if (fail) job.Add({{0, 0, 0}, {std::numeric_limits<double>::quiet_NaN(), 1, 0}});
    const MopGlobalParams_t global = job.global;
    const MopEngageRetract_t engage = job.engage;
    EXPECT_EQ(job.Run(), fail ? ERR_BAD_ARG : ERR_OK);
    EXPECT_EQ(std::memcmp(&global, &job.global, sizeof global), 0);
    EXPECT_EQ(std::memcmp(&engage, &job.engage, sizeof engage), 0);
    // The flag doubles as the expected value: the records are empty exactly when the run was meant
    // to fail.
    EXPECT_EQ(Records(job.doc).empty(), fail);
  }
}

TEST(Path2AxisEngrave, BadCurvesGiveTheirCodeAndAnEmptyDocument) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing and work
    // through the job they are given.
    void (*fill)(EngraveJob*);
    ErrorKind want;
  };
  const std::vector<Case> cases = {
      {"a point that is not a number",
       [](EngraveJob* j) { j->Add({{0, 0, 0}, {1, std::numeric_limits<double>::infinity(), 0}}); }, ERR_BAD_ARG},
      {"every curve an avoid region",
       [](EngraveJob* j) {
         // The curve goes in before the marking, which works on the list as it stands at that
         // moment.
         j->Add(EngSquare(0, 0, 10));
         TAvoidMarkAll(j->curves.l);
       },
       ERR_NOTHING_TO_CUT},
      {"no curves", [](EngraveJob*) {}, ERR_BAD_ARG},
      {"no tool",
       [](EngraveJob* j) {
         // A valid curve is present, so the missing tool is the one thing left to refuse.
         j->Add(EngSquare(0, 0, 10));
         j->tool.reset();
       },
       ERR_BAD_ARG},
      {"zero-length segments and a crossing", [](EngraveJob* j) { j->Add({{0, 0, 0}, {0, 0, 0}, {5, 5, 0}, {5, 5, 0},
                                                                         {5, 0, 0}, {0, 5, 0}}); },
       ERR_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngraveJob job;
    c.fill(&job);
    EXPECT_EQ(job.Run(), c.want);
    EXPECT_EQ(Records(job.doc).empty(), c.want != ERR_OK);
  }
}

TEST(Path2AxisEngrave, ManyTinySegmentsAreFollowed) {
  EngraveJob job;
  job.global.roughDepth = 0.0;  // the curve's own level
  PointRun points;
  constexpr int kSegments = 100000;
  // The loop includes kSegments itself, which adds the closing point at a full turn. Each segment
  // is about 0.0025 long, shorter than the 0.01 tolerance, and a chord's middle lies only about
  // 2e-8 inside the circle, well within the 1e-6 allowed below.
  for (int i = 0; i <= kSegments; ++i) {
    const double a = 2.0 * 3.141592653589793 * i / kSegments;
    points.push_back({40.0 * std::cos(a), 40.0 * std::sin(a), 0.0});
  }
  job.Add(points);
  ASSERT_EQ(job.Run(), ERR_OK);
  // Every move at the cut lies on the circle.
  for (const PointRun& cut : EngCuts(job.doc))
    for (const Vec3_t& p : cut) EXPECT_NEAR(std::hypot(p.x, p.y), 40.0, 1e-6);
}

// No curve is added, so the features alone supply the geometry. The centre lies at z = 0 and the
// depth is 3, so the first cut point must be (5, 7, -3).
TEST(Path2AxisEngrave, HoleFeatureGivesItsCentreAtTheHoleDepth) {
  EngraveJob job;
  job.global.roughDepth = 0.0;
  job.global.featureTop = 3.0;  // the hole depth
  const Vec3_t centre{5, 7, 0}, axis{0, 0, 1};
  CMopMachFeatures features;
  CMachHoleFeature* hole = new CMachHoleFeature(&centre, &axis, 2.0, 4.0);
  features.AddFeature(hole, 0);
  const MopGlobalParams_t global = job.global;
  ASSERT_EQ(job.Run(&features), ERR_OK);
  EXPECT_EQ(std::memcmp(&global, &job.global, sizeof global), 0);
  const std::vector<PointRun> cuts = EngCuts(job.doc);
  ASSERT_FALSE(cuts.empty());
  EXPECT_TRUE(EngSame(cuts.front().front(), Vec3_t{5, 7, -3}));
  // The test frees the hole itself, after the run that reads it through the feature list.
  delete hole;
}

TEST(Path2AxisEngrave, HoleWithoutPointsFails) {
  EngraveJob job;
  const Vec3_t centre{5, 7, 0}, axis{0, 0, 1};
  CMopMachFeatures features;
  CMachHoleFeature* hole = new CMachHoleFeature(&centre, &axis, std::numeric_limits<double>::quiet_NaN(), 4.0);
  features.AddFeature(hole, 0);
  // A hole that yields no point gives ERR_FAILED, unlike a curve point that is not a number, which
  // gives ERR_BAD_ARG.
  EXPECT_EQ(job.Run(&features), ERR_FAILED);
  EXPECT_TRUE(Records(job.doc).empty());
  delete hole;
}

// ---- Drag knife ----

ToolPtr EngKnife(double width, double length, double offset) {
  auto* knife = new CKnifeTool();
  knife->Reset(1);
  knife->SetBladeWidth(width);
  knife->SetBladeLength(length);
  knife->SetOffset(offset);
  Tool_t* t = nullptr;
  EXPECT_EQ(ToolCreate(TOOL_FAMILY_SPECIFIC, static_cast<CSpecificTool*>(knife), 8.0, 30.0, &t), ERR_OK);
  return ToolPtr(t);
}

TEST(Path2AxisKnifeEngrave, StandInIsAVeeOfTheBladeInTheKnifesHolder) {
  const ToolPtr knife = EngKnife(2.0, 10.0, 1.0);
  Tool_t* standIn = nullptr;
  ASSERT_EQ(Path2AxisKnifeStandIn(knife.get(), &standIn), ERR_OK);
  const ToolPtr owner(standIn);
  const MTool_t* m = ToolMillRecord(standIn);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->kind, TOOL_VEE);
  EXPECT_DOUBLE_EQ(m->fluteLength, 5.0);
  EXPECT_DOUBLE_EQ(m->totalLength, 10.0);
  EXPECT_DOUBLE_EQ(m->taperAngle, 0.5);
  EXPECT_DOUBLE_EQ(standIn->holderDiameter, 8.0);
  EXPECT_DOUBLE_EQ(standIn->holderLength, 30.0);
}

TEST(Path2AxisKnifeEngrave, UnusableKnivesAreRefused) {
  EngraveJob job;
  job.Add(EngSquare(0, 0, 10));
  MillSize s;
  // A usable mill, refused because it is not a knife.
  const ToolPtr mill(WrapMill(s));
  const ToolPtr noBlade = EngKnife(0.0, 10.0, 1.0);
  Tool_t empty{};
  // The family says specific tool, but the record behind it is null from the zero initialisation.
  // That counts as empty, like a null tool, rather than as a bad argument.
  empty.family = TOOL_FAMILY_SPECIFIC;
  struct Case {
    const Tool_t* tool;
    ErrorKind want;
  };
  for (const Case& c : std::vector<Case>{{nullptr, ERR_EMPTY}, {mill.get(), ERR_BAD_ARG},
                                         {&empty, ERR_EMPTY}, {noBlade.get(), ERR_BAD_ARG}}) {
    EXPECT_EQ(Path2AxisKnifeEngrave(nullptr, nullptr, nullptr, nullptr, c.tool, &job.global, &job.engage,
                                    &job.clearance, job.curves.l, nullptr, job.doc),
              c.want);
  }
}

// The knife's document against the engraving with the stand-in at the top
// offset, converted by hand with the record the knife entry must fill.
std::string EngKnifeExpected(EngraveJob* job, const Tool_t* knife, double liftHeight) {
  Tool_t* standIn = nullptr;
  EXPECT_EQ(Path2AxisKnifeStandIn(knife, &standIn), ERR_OK);
  const ToolPtr owner(standIn);
  MopGlobalParams_t copy = job->global;
  // The depth is replaced in a copy, because the caller's block must stay unchanged and is read
  // again below for the swivel limit.
  copy.roughDepth = MopTopOffset(&job->global);
  ClsDocument_t* doc = nullptr;
  EXPECT_EQ(ClsCreate(&doc), ERR_OK);
  EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  EXPECT_EQ(Path2AxisEngrave(nullptr, nullptr, nullptr, nullptr, standIn, &copy, &job->engage, &job->clearance,
                             job->curves.l, nullptr, doc),
            ERR_OK);
  const auto* k = static_cast<const CKnifeTool*>(ToolSpecificRecord(knife));
  const ClsKnifeParams_t params{k->GetOffset(), liftHeight, MopKnifeValue(&job->global), 0.035, 0.07};
  EXPECT_EQ(ClsKnifeCompensate(doc, &params), ERR_OK);
  std::string out = ClsDescribe(doc);
  ClsDestroy(&doc);
  return out;
}

TEST(Path2AxisKnifeEngrave, SquarePassesEveryCornerByTheOffset) {
  struct Case {
    double offset;
    double swivelLimit;
  };
  for (const Case& c : std::vector<Case>{{1.0, 100.0}, {1.0, 45.0}, {0.0, 100.0}}) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.swivelLimit);
    EngraveJob job;
    job.global.depth = 0.5;  // the top offset: the knife's cut depth
    // Writes the limit by its byte position in the block. The check on the next line reads it back
    // through MopKnifeValue, so a change of layout stops the test here instead of showing up as a
    // wrong path later.
    std::memcpy(reinterpret_cast<uint8_t*>(&job.global) + 1104, &c.swivelLimit, sizeof(double));
    ASSERT_DOUBLE_EQ(MopKnifeValue(&job.global), c.swivelLimit);
    job.Add(EngSquare(0, 0, 10));
    const ToolPtr knife = EngKnife(2.0, 10.0, c.offset);
    const MopGlobalParams_t global = job.global;
    ASSERT_EQ(Path2AxisKnifeEngrave(nullptr, nullptr, nullptr, nullptr, knife.get(), &job.global, &job.engage,
                                    &job.clearance, job.curves.l, nullptr, job.doc),
              ERR_OK);
    EXPECT_EQ(std::memcmp(&global, &job.global, sizeof global), 0);
    // Without a stock the lift height is the clearance block's absolute Z.
    EXPECT_EQ(ClsDescribe(job.doc), EngKnifeExpected(&job, knife.get(), kEngClearance));
    // The square's corners, each with the direction the blade arrives in.
    const std::vector<std::pair<Vec3_t, Vec3_t>> corners = {
        {{10, 0, 0}, {1, 0, 0}}, {{10, 10, 0}, {0, 1, 0}}, {{0, 10, 0}, {-1, 0, 0}}};
    std::vector<Vec3_t> moves;
    for (const CLSToolOp_t* r : Records(job.doc))
      if (ClsIsLinearType(r->type) != 0) moves.push_back(*ClsMovePoint(r));
    for (const auto& [corner, in] : corners) {
      bool passed = false, reached = false;
      for (const Vec3_t& p : moves) {
        // The tool centre must overrun the corner along the direction of arrival. At (10, 0),
        // reached along +x with offset 1, a move must end at (11, 0); height is ignored.
        passed = passed || (std::fabs(p.x - (corner.x + c.offset * in.x)) < 1e-6 &&
                            std::fabs(p.y - (corner.y + c.offset * in.y)) < 1e-6);
        reached = reached || (std::fabs(p.x - corner.x) < 1e-6 && std::fabs(p.y - corner.y) < 1e-6);
      }
      EXPECT_TRUE(passed) << corner.x << "," << corner.y;
      // With a zero offset the overrun point is the corner itself, so this check applies to a
      // positive offset only.
      if (c.offset > 0) {
        EXPECT_FALSE(reached) << corner.x << "," << corner.y;
      }
    }
    int circles = 0;
    for (const CLSToolOp_t* r : Records(job.doc)) {
      if (r->type != CLS_REC_CIRCLE) continue;
      ++circles;
      const auto* arc = static_cast<const ClsCircle_t*>(r->payload);
      // While the blade swivels, the centre circles the corner at the distance of the offset, so
      // each arc must have that radius.
      EXPECT_NEAR(arc->radius, c.offset, 1e-9);
    }
    // Gentle turns swivel in the material: an arc about every corner.
    if (c.offset > 0 && c.swivelLimit > 90) {
      EXPECT_GE(circles, 3);
    }
    if (c.offset == 0) {
      EXPECT_EQ(circles, 0);
    }
  }
}

}  // namespace

// Hole pocketing and hole profiling: the holes each driver takes or skips,
// the HELIX and SPIRAL records it writes around its helix and spiral passes
// (in order, with the pitch, depth, centre, axis and radius of the passes
// they stand for), the helix diameter narrowed for one hole only, and the
// settings refused before anything is cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsQuery.h"
#include "cls/MopRecord.h"
#include "features/MachHoleFeature.h"
#include "operations/MopMachFeatures.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path3Axis.h"
#include "strategies/TAHHolePocket.h"
#include "tests/support/clipper_util.h"
#include "tests/support/cls_records.h"
#include "tests/support/hole_patterns.h"
#include "tests/support/tool_fixtures.h"
#include "trace/trace.h"

namespace {

constexpr double kTol = 0.01;

// Writes a double into the engage block at a byte the record has no field
// for (the helix settings), as the operation's editor stores them.
void PutAt(MopEngageRetract_t* e, size_t at, const void* v, size_t n) {
  std::memcpy(reinterpret_cast<uint8_t*>(e) + at, v, n);
}

// A hole job as a user leaves it: a Ø6 flat mill, holes 4 deep, the
// diameter field 10, spiral step 1, step-down 2, a given helix pitch of 1 on
// a Ø6 helix, the clearance plane at 20, no link check.
struct HoleJob {
  MToolPtr tool;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  TraceListNode_t* curves = nullptr;
  ClsDocument_t* doc = nullptr;
  HoleJob() {
    MillSize size;
    size.diameter = 6.0;
    tool = MakeMill(size);
    global.intol = kTol;
    global.outol = kTol;
    global.stepType = 1;
    global.stepDist = 1.0;
    global.stepDownType = 1;
    global.stepDownDist = 2.0;
    MopSetHoleOperationDepth(&global, 4.0);
    MopSetEdgeWidth(&global, 10.0);  // the hole diameter
    SetHelix(1, 1.0, 0.0, 6.0);
    clearance.mode = 3;
    clearance.absoluteZ = 20.0;
    EXPECT_EQ(ClsCreate(&doc), ERR_OK);
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  }
  ~HoleJob() {
    TraceFreeList(&curves);
    ClsDestroy(&doc);
  }
  HoleJob(const HoleJob&) = delete;
  HoleJob& operator=(const HoleJob&) = delete;
  void SetHelix(int32_t pitchGiven, double pitch, double rampAngle, double diameter) {
    PutAt(&engage, kMopHelixPitchGivenAt, &pitchGiven, sizeof pitchGiven);
    PutAt(&engage, kMopHelixPitchAt, &pitch, sizeof pitch);
    PutAt(&engage, kMopHelixRampAngleAt, &rampAngle, sizeof rampAngle);
    MopSetHelixDiameter(&engage, diameter);
  }
  void Add(Trace_t* t) { ASSERT_EQ(TraceListAppend(t, &curves), ERR_OK); }
  ErrorKind Pocket(const CMopMachFeatures* features = nullptr, CProgressMonitor* monitor = nullptr) {
    ProjSetup_t* setup = nullptr;
    return Path2AxisHolePocket(monitor, nullptr, nullptr, nullptr, tool.get(), &global, &engage, &clearance, &setup,
                               curves, features, doc);
  }
  ErrorKind Profile(const CMopMachFeatures* features = nullptr, CProgressMonitor* monitor = nullptr) {
    ProjSetup_t* setup = nullptr;
    return Path2AxisHoleProfile(monitor, nullptr, nullptr, nullptr, tool.get(), &global, &engage, &clearance,
                                &setup, curves, features, doc);
  }
};

Trace_t* Point(double x, double y, double z) {
  Trace_t* t = nullptr;
  const Vec3_t p{x, y, z};
  EXPECT_EQ(TraceAddPoint(&p, &t), ERR_OK);
  return t;
}

Trace_t* Polyline(const std::vector<Vec3_t>& points) {
  Trace_t* t = nullptr;
  for (const Vec3_t& p : points) EXPECT_EQ(TraceAddPoint(&p, &t), ERR_OK);
  return t;
}

std::string Word(const char16_t* w) {
  std::string s;
  for (; w != nullptr && *w != 0; ++w) s.push_back(static_cast<char>(*w));
  return s;
}

// The helix and spiral records of the document in order, as words: the
// commands as "HELIX START", the records by their names.
std::vector<std::string> HelixWords(const ClsDocument_t* doc) {
  std::vector<std::string> out;
  for (const CLSToolOp_t* r : Records(doc)) {
    switch (r->type) {
      case CLS_REC_COMMAND: {
        const auto* c = static_cast<const ClsCommand_t*>(r->payload);
        const std::string major = Word(c->major);
        if (major == "HELIX" || major == "SPIRAL") out.push_back(major + " " + Word(c->minor));
        break;
      }
      case CLS_REC_HELIX: out.push_back("HELIX"); break;
      case CLS_REC_SPIRAL: out.push_back("SPIRAL"); break;
      case CLS_REC_HPARMS: out.push_back("HPARMS"); break;
      case CLS_REC_SPARMS: out.push_back("SPARMS"); break;
      default: break;
    }
  }
  return out;
}

std::vector<const CLSToolOp_t*> OfType(const ClsDocument_t* doc, int32_t type) {
  std::vector<const CLSToolOp_t*> out;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == type) out.push_back(r);
  }
  return out;
}

// The linear moves between each HELIX START and its HELIX END.
std::vector<std::vector<Vec3_t>> HelixMoves(const ClsDocument_t* doc) {
  std::vector<std::vector<Vec3_t>> out;
  bool in = false;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_COMMAND) {
      const auto* c = static_cast<const ClsCommand_t*>(r->payload);
      if (Word(c->major) == "HELIX") {
        in = Word(c->minor) == "START";
        if (in) out.emplace_back();
      }
    } else if (in && ClsIsLinearType(r->type) != 0) {
      out.back().push_back(*ClsMovePoint(r));
    }
  }
  return out;
}

class CancelAtOnce : public CProgressMonitor {
 public:
  int IsCancelled() override { return 1; }
};

TEST(Path2AxisHolePocket, WritesEachHelixAndSpiralBetweenItsCommands) {
  HoleJob job;
  MopSetEdgeWidth(&job.global, 20.0);  // h = 14: a spiral out from the Ø6 helix
  job.Add(TwoArcCircleTrace(0, 0, 10, 0));
  ASSERT_EQ(job.Pocket(), ERR_OK);
  const std::vector<std::string> words = HelixWords(job.doc);
  // Two levels (4 deep, step 2): per level a helix and a spiral.
  const std::vector<std::string> level = {"HELIX START", "HELIX",  "HPARMS",      "HELIX END",
                                          "SPIRAL START", "SPIRAL", "SPARMS", "SPIRAL END"};
  std::vector<std::string> want = level;
  want.insert(want.end(), level.begin(), level.end());
  EXPECT_EQ(words, want);
  for (const CLSToolOp_t* r : OfType(job.doc, CLS_REC_HPARMS)) {
    const auto* c = static_cast<const ClsCircle_t*>(r->payload);
    EXPECT_NEAR(c->centre.x, 0.0, kTol);  // the centre of the circle's chords
    EXPECT_NEAR(c->centre.y, 0.0, kTol);
    EXPECT_NEAR(c->axis.z, 1.0, 1e-12);  // counter-clockwise
    EXPECT_NEAR(c->radius, 3.0, 1e-12);
  }
  for (const CLSToolOp_t* r : OfType(job.doc, CLS_REC_SPARMS)) {
    const auto* c = static_cast<const ClsCircle_t*>(r->payload);
    EXPECT_NEAR(c->radius, 7.0, 1e-12);
  }
  for (const CLSToolOp_t* r : OfType(job.doc, CLS_REC_SPIRAL)) {
    const auto* s = static_cast<const ClsHelix_t*>(r->payload);
    EXPECT_NEAR(s->lead, 1.0, 1e-12);   // the stepover
    EXPECT_NEAR(s->total, 4.0, 1e-12);  // (h - helix diameter) / 2
  }
  // Each HELIX record carries its pass's depth and the pitch; the pass
  // runs on the helix radius about the centre.
  const auto helices = OfType(job.doc, CLS_REC_HELIX);
  const auto params = OfType(job.doc, CLS_REC_HPARMS);
  const auto moves = HelixMoves(job.doc);
  ASSERT_EQ(helices.size(), moves.size());
  ASSERT_EQ(params.size(), moves.size());
  for (size_t i = 0; i < helices.size(); ++i) {
    const auto* h = static_cast<const ClsHelix_t*>(helices[i]->payload);
    const auto* c = static_cast<const ClsCircle_t*>(params[i]->payload);
    ASSERT_GE(moves[i].size(), 2u);
    EXPECT_NEAR(h->lead, 1.0, 1e-12);
    EXPECT_NEAR(h->total, moves[i].front().z - moves[i].back().z, 1e-9);
    // The helix's points within the chord tolerance of its circle.
    for (const Vec3_t& p : moves[i]) EXPECT_NEAR(std::hypot(p.x - c->centre.x, p.y - c->centre.y), 3.0, kTol);
  }
  // Nothing below the bottom.
  for (const CLSToolOp_t* r : Records(job.doc)) {
    if (ClsIsLinearType(r->type) != 0) {
      EXPECT_GE(ClsMovePoint(r)->z, -4.0 - 1e-9);
    }
  }
}

TEST(Path2AxisHolePocket, ANarrowHoleNarrowsTheHelixForItselfOnly) {
  HoleJob job;  // Ø10 with a Ø6 tool: h = 4, the Ø6 helix narrowed to Ø4
  job.Add(TwoArcCircleTrace(0, 0, 5, 0));
  ASSERT_EQ(job.Pocket(), ERR_OK);
  EXPECT_EQ(MopHelixDiameter(&job.engage), 6.0);
  const auto hparms = OfType(job.doc, CLS_REC_HPARMS);
  ASSERT_FALSE(hparms.empty());
  for (const CLSToolOp_t* r : hparms) EXPECT_NEAR(static_cast<const ClsCircle_t*>(r->payload)->radius, 2.0, 1e-12);
  // A wide hole after it in the same run keeps the Ø6 helix.
  HoleJob two;
  two.global.flatRegionSwitch = 1;  // diameters from the curves
  two.Add(TwoArcCircleTrace(0, 0, 5, 0));
  two.Add(TwoArcCircleTrace(40, 0, 10, 0));
  ASSERT_EQ(two.Pocket(), ERR_OK);
  std::vector<double> radii;
  for (const CLSToolOp_t* r : OfType(two.doc, CLS_REC_HPARMS))
    radii.push_back(static_cast<const ClsCircle_t*>(r->payload)->radius);
  ASSERT_FALSE(radii.empty());
  EXPECT_NEAR(radii.front(), 2.0, kTol);  // the area of the circle's chords
  EXPECT_NEAR(radii.back(), 3.0, 1e-12);
  EXPECT_EQ(MopHelixDiameter(&two.engage), 6.0);
}

TEST(Path2AxisHolePocket, CornerRoundingWritesThePassesWithoutCommands) {
  HoleJob job;
  MopSetEdgeWidth(&job.global, 20.0);
  job.global.packedOptions = 1;
  job.Add(TwoArcCircleTrace(0, 0, 10, 0));
  ASSERT_EQ(job.Pocket(), ERR_OK);
  EXPECT_TRUE(HelixWords(job.doc).empty());
  // The helix still descends to the bottom as plain moves.
  double lowest = 1e9;
  for (const CLSToolOp_t* r : Records(job.doc))
    if (ClsIsLinearType(r->type) != 0) lowest = std::fmin(lowest, ClsMovePoint(r)->z);
  EXPECT_NEAR(lowest, -4.0, 1e-9);
}

TEST(Path2AxisHolePocket, LevelsFromTheStepDown) {
  struct Case {
    const char* what;
    int32_t type;
    int32_t count;
    double distance;
    size_t helices;
  };
  const Case cases[] = {
      {"count 0: one level at the bottom", 0, 0, 0.0, 1},
      {"count 4", 0, 4, 0.0, 4},
      {"distance 2 over 4", 1, 0, 2.0, 2},
      {"distance 3 over 4: two even steps", 1, 0, 3.0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HoleJob job;
    MopSetEdgeWidth(&job.global, 20.0);
    job.global.stepDownType = c.type;
    job.global.stepDownCount = c.count;
    job.global.stepDownDist = c.distance;
    job.Add(TwoArcCircleTrace(0, 0, 10, 0));
    ASSERT_EQ(job.Pocket(), ERR_OK);
    EXPECT_EQ(OfType(job.doc, CLS_REC_HELIX).size(), c.helices);
    const auto moves = HelixMoves(job.doc);
    ASSERT_FALSE(moves.empty());
    EXPECT_NEAR(moves.back().back().z, -4.0, 1e-9);
  }
}

TEST(Path2AxisHolePocket, AnOpenCurveIsAHoleAtItsStart) {
  HoleJob job;  // pocketing: the start point is the centre, the diameter field the size
  job.Add(Polyline({{30, 10, 0}, {40, 10, 0}, {40, 20, 0}}));
  ASSERT_EQ(job.Pocket(), ERR_OK);
  const auto hparms = OfType(job.doc, CLS_REC_HPARMS);
  ASSERT_FALSE(hparms.empty());
  const auto* c = static_cast<const ClsCircle_t*>(hparms.front()->payload);
  EXPECT_NEAR(c->centre.x, 30.0, 1e-9);
  EXPECT_NEAR(c->centre.y, 10.0, 1e-9);
  // Profiling has no wall to follow on it.
  HoleJob profile;
  profile.Add(Polyline({{30, 10, 0}, {40, 10, 0}, {40, 20, 0}}));
  EXPECT_EQ(profile.Profile(), ERR_NO_HOLE);
}

TEST(Path2AxisHoleProfile, APointIsTheCentreOfAHoleOfTheDiameterField) {
  HoleJob job;
  MopSetEdgeWidth(&job.global, 8.0);  // h = 2: the pass on radius 1
  job.Add(Point(5, 5, 0));
  ASSERT_EQ(job.Profile(), ERR_OK);
  const auto hparms = OfType(job.doc, CLS_REC_HPARMS);
  ASSERT_EQ(hparms.size(), 1u);
  const auto* c = static_cast<const ClsCircle_t*>(hparms.front()->payload);
  EXPECT_NEAR(c->radius, 1.0, 1e-12);
  // Every move on the wall's pass lies one unit from the point, down to
  // the bottom, and the last full circle is at the bottom.
  double lowest = 1e9;
  for (const auto& moves : HelixMoves(job.doc)) {
    for (const Vec3_t& p : moves) EXPECT_NEAR(std::hypot(p.x - 5, p.y - 5), 1.0, kTol);
  }
  for (const CLSToolOp_t* r : Records(job.doc))
    if (ClsIsLinearType(r->type) != 0) lowest = std::fmin(lowest, ClsMovePoint(r)->z);
  EXPECT_NEAR(lowest, -4.0, 1e-9);
  EXPECT_TRUE(OfType(job.doc, CLS_REC_SPIRAL).empty());
}

TEST(Path2AxisHoleProfile, TheWallIsFollowedAtThePassRadius) {
  HoleJob job;
  MopSetEdgeWidth(&job.global, 16.0);
  job.global.passMode = 1;  // clockwise: the axis points down
  job.Add(TwoArcCircleTrace(10, 0, 8, 0));
  ASSERT_EQ(job.Profile(), ERR_OK);
  EXPECT_EQ(HelixWords(job.doc), (std::vector<std::string>{"HELIX START", "HELIX", "HPARMS", "HELIX END"}));
  const auto* c = static_cast<const ClsCircle_t*>(OfType(job.doc, CLS_REC_HPARMS).front()->payload);
  EXPECT_NEAR(c->radius, 5.0, 1e-12);
  EXPECT_NEAR(c->axis.z, -1.0, 1e-12);
  EXPECT_NEAR(c->centre.x, 10.0, 1e-9);
  // The pass at radius 5 turns clockwise seen from above.
  const auto moves = HelixMoves(job.doc);
  ASSERT_EQ(moves.size(), 1u);
  ASSERT_GE(moves[0].size(), 3u);
  const Vec3_t a = moves[0][0], b = moves[0][1];
  EXPECT_LT((a.x - 10) * (b.y) - (a.y) * (b.x - 10), 0.0);
}

TEST(Path2AxisHoles, FeatureHolesNarrowerThanTheToolAreSkipped) {
  // Radius 5 and radius 3 holes 4 deep; with a Ø6 tool the second is no hole.
  auto wide = holepattern::HoleAt({{5, 0}, {5, -4}}, {{0, 0, 0}});
  auto narrow = holepattern::HoleAt({{3, 0}, {3, -4}}, {{30, 0, 0}});
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(narrow, nullptr);
  CMopMachFeatures both;
  both.AddFeature(narrow.get(), 0);
  both.AddFeature(wide.get(), 0);
  HoleJob job;
  ASSERT_EQ(job.Pocket(&both), ERR_OK);
  const auto hparms = OfType(job.doc, CLS_REC_HPARMS);
  ASSERT_FALSE(hparms.empty());
  for (const CLSToolOp_t* r : hparms) {
    const auto* c = static_cast<const ClsCircle_t*>(r->payload);
    EXPECT_NEAR(c->centre.x, 0.0, 1e-9);
    EXPECT_NEAR(c->radius, 2.0, 1e-12);  // h = 4 narrows the Ø6 helix
  }
  for (const CLSToolOp_t* r : Records(job.doc)) {
    if (ClsIsLinearType(r->type) != 0) {
      EXPECT_GE(ClsMovePoint(r)->z, -4.0 - 1e-9);
    }
  }
  // Alone, the narrow hole leaves nothing to cut.
  CMopMachFeatures one;
  one.AddFeature(narrow.get(), 0);
  HoleJob alone;
  EXPECT_EQ(alone.Profile(&one), ERR_NO_HOLE);
  EXPECT_EQ(Records(alone.doc).size(), 0u);
}

TEST(Path2AxisHoles, HolesAtTwoHeightsAreEachCutFromTheirOwnTop) {
  for (int profile = 0; profile < 2; ++profile) {
    SCOPED_TRACE(profile != 0 ? "profiling" : "pocketing");
    HoleJob job;
    MopSetEdgeWidth(&job.global, 20.0);
    job.Add(TwoArcCircleTrace(0, 0, 10, 0));
    job.Add(TwoArcCircleTrace(40, 0, 10, -5));
    ASSERT_EQ(profile != 0 ? job.Profile() : job.Pocket(), ERR_OK);
    double lowest[2] = {1e9, 1e9}, highestCut[2] = {-1e9, -1e9};
    for (const CLSToolOp_t* r : Records(job.doc)) {
      if (ClsIsLinearType(r->type) == 0) continue;
      const Vec3_t* p = ClsMovePoint(r);
      if (p->z > 10.0) continue;  // the clearance plane
      const int k = p->x > 20.0 ? 1 : 0;
      lowest[k] = std::fmin(lowest[k], p->z);
      highestCut[k] = std::fmax(highestCut[k], p->z);
    }
    EXPECT_NEAR(lowest[0], -4.0, 1e-9);
    EXPECT_NEAR(lowest[1], -9.0, 1e-9);
    EXPECT_LE(highestCut[1], -5.0 + 1.0 + 1e-9);  // from its own top (an approach of at most 1 above)
  }
}

TEST(Path2AxisHoles, RefusedSettings) {
  struct Case {
    const char* what;
    void (*set)(HoleJob*);
    ErrorKind pocket, profile;
  };
  const Case cases[] = {
      {"tolerances below 1e-6", [](HoleJob* j) { j->global.intol = j->global.outol = 1e-7; }, ERR_TOL_TOO_SMALL,
       ERR_TOL_TOO_SMALL},
      {"diameter field not wider than the tool", [](HoleJob* j) { MopSetEdgeWidth(&j->global, 6.0); },
       ERR_HOLE_DIAMETER, ERR_HOLE_DIAMETER},
      {"diameter field not a number", [](HoleJob* j) { MopSetEdgeWidth(&j->global, std::nan("")); }, ERR_BAD_ARG,
       ERR_BAD_ARG},
      {"a count of spiral passes", [](HoleJob* j) { j->global.stepType = 0; }, ERR_STEPOVER, ERR_OK},
      {"a spiral step of 0", [](HoleJob* j) { j->global.stepDist = 0.0; }, ERR_STEPOVER, ERR_OK},
      {"depth 0", [](HoleJob* j) { MopSetHoleOperationDepth(&j->global, 0.0); }, ERR_HOLE_DEPTH, ERR_HOLE_DEPTH},
      {"pitch given as 0", [](HoleJob* j) { j->SetHelix(1, 0.0, 0.0, 6.0); }, ERR_HOLE_PITCH, ERR_HOLE_PITCH},
      {"pitch not a number", [](HoleJob* j) { j->SetHelix(1, std::nan(""), 0.0, 6.0); }, ERR_BAD_ARG, ERR_BAD_ARG},
      {"ramp angle 90", [](HoleJob* j) { j->SetHelix(0, 0.0, 90.0, 6.0); }, ERR_OK, ERR_OK},
      {"ramp angle 90.000001", [](HoleJob* j) { j->SetHelix(0, 0.0, 90.000001, 6.0); }, ERR_HOLE_PITCH,
       ERR_HOLE_PITCH},
      {"ramp angle 0", [](HoleJob* j) { j->SetHelix(0, 0.0, 0.0, 6.0); }, ERR_HOLE_PITCH, ERR_HOLE_PITCH},
      {"step-down distance 0", [](HoleJob* j) { j->global.stepDownDist = 0.0; }, ERR_BAD_ARG, ERR_OK},
      {"a negative level count", [](HoleJob* j) { j->global.stepDownType = 0, j->global.stepDownCount = -1; },
       ERR_BAD_ARG, ERR_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int profile = 0; profile < 2; ++profile) {
      HoleJob job;
      MopSetEdgeWidth(&job.global, 20.0);
      job.Add(TwoArcCircleTrace(0, 0, 10, 0));
      c.set(&job);
      const ErrorKind rc = profile != 0 ? job.Profile() : job.Pocket();
      EXPECT_EQ(rc, profile != 0 ? c.profile : c.pocket) << (profile != 0 ? "profiling" : "pocketing");
      if (rc != ERR_OK) {
        EXPECT_EQ(Records(job.doc).size(), 0u);
      }
    }
  }
}

TEST(Path2AxisHoles, MissingInputs) {
  HoleJob job;
  job.Add(TwoArcCircleTrace(0, 0, 10, 0));
  ProjSetup_t* setup = nullptr;
  EXPECT_EQ(Path2AxisHolePocket(nullptr, nullptr, nullptr, nullptr, nullptr, &job.global, &job.engage,
                                &job.clearance, &setup, job.curves, nullptr, job.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisHolePocket(nullptr, nullptr, nullptr, nullptr, job.tool.get(), &job.global, nullptr,
                                &job.clearance, &setup, job.curves, nullptr, job.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisHoleProfile(nullptr, nullptr, nullptr, nullptr, job.tool.get(), &job.global, &job.engage,
                                 &job.clearance, &setup, job.curves, nullptr, nullptr),
            ERR_BAD_ARG);
  CMopMachFeatures none;
  EXPECT_EQ(Path2AxisHoleProfile(nullptr, nullptr, nullptr, nullptr, job.tool.get(), &job.global, &job.engage,
                                 &job.clearance, &setup, nullptr, &none, job.doc),
            ERR_BAD_ARG);
}

TEST(Path2AxisHoles, ACancelledRunLeavesNothing) {
  for (int profile = 0; profile < 2; ++profile) {
    HoleJob job;
    MopSetEdgeWidth(&job.global, 20.0);
    job.Add(TwoArcCircleTrace(0, 0, 10, 0));
    CancelAtOnce cancel;
    EXPECT_EQ(profile != 0 ? job.Profile(nullptr, &cancel) : job.Pocket(nullptr, &cancel), ERR_CANCELLED);
    EXPECT_EQ(Records(job.doc).size(), 0u);
  }
}

TEST(Path2AxisHoles, ManyHolesEachCutOnce) {
  HoleJob job;
  MopSetEdgeWidth(&job.global, 12.0);
  constexpr int kSide = 30;  // 900 holes
  for (int i = 0; i < kSide; ++i)
    for (int k = 0; k < kSide; ++k) job.Add(Point(20.0 * i, 20.0 * k, 0.0));
  ASSERT_EQ(job.Pocket(), ERR_OK);
  // Two levels a hole.
  EXPECT_EQ(OfType(job.doc, CLS_REC_HELIX).size(), static_cast<size_t>(2 * kSide * kSide));
}

}  // namespace

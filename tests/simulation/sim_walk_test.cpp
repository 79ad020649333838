// CL motion stepping seen from outside: the tool drawn at the current pose
// through the display hooks, CL text as users' files spell it, the spun
// X axes of the 3-axis ROTAXIS moves, the poses of tool-axis moves against
// poses written by hand, and circles at the edges of the arc expansion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/tol.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsCycleExpand.h"
#include "cls/ClsLinearize.h"
#include "cls/MopRecord.h"
#include "simulation/Sim.h"
#include "tests/support/cls_text.h"
#include "tests/support/recording_display_hooks.h"
#include "tests/support/tool_fixtures.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "trace/trace.h"

namespace {

struct SwDocDeleter {
  void operator()(ClsDocument_t* d) const { ClsDestroy(&d); }
};
using SwDocPtr = std::unique_ptr<ClsDocument_t, SwDocDeleter>;
struct SwToolDeleter {
  void operator()(Tool_t* t) const { ToolFree(&t); }
};
using SwToolPtr = std::unique_ptr<Tool_t, SwToolDeleter>;

SwDocPtr SwDoc() {
  ClsDocument_t* d = nullptr;
  EXPECT_EQ(ClsCreate(&d), ERR_OK);
  return SwDocPtr(d);
}

double SwDist(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }
double SwDot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3_t SwSub(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3_t SwRow(const Mat3_t& m, int r) { return Vec3_t{m.m[3 * r], m.m[3 * r + 1], m.m[3 * r + 2]}; }

// A motion state over one operation (type, CL data, tool) of its own ring.
struct SwWalk {
  Mop_t* op = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  Ring_t* ring = nullptr;
  SimMotion_t* motion = nullptr;
  SwWalk(ClsDocument_t* cl, int32_t type, Tool_t* tool) {
    op->cl = cl;
    op->type = type;
    op->tool = tool;
    EXPECT_EQ(RingCreate(sizeof(Mop_t*), &ring), ERR_OK);
    EXPECT_EQ(RingAdd(ring, &op), ERR_OK);
    EXPECT_EQ(SimMotionCreate(ring, nullptr, nullptr, 1, &motion), ERR_OK);
  }
  ~SwWalk() {
    SimMotionFree(&motion);
    RingDestroy(&ring);
    std::free(op);
  }
  SwWalk(const SwWalk&) = delete;
  SwWalk& operator=(const SwWalk&) = delete;
  // One step; false at the end of the walk.
  bool Step() {
    int32_t end = 0;
    EXPECT_EQ(ClSimStep(motion, &end), ERR_OK);
    return end == 0;
  }
};

SwToolPtr SwMill(double diameter, double corner) {
  MillSize s;
  s.diameter = diameter;
  s.corner = corner;
  s.flute = 2 * diameter;
  s.total = 4 * diameter;
  return SwToolPtr(WrapMill(s));
}

struct SwLine {
  Vec3_t a, b;
};

// The lines of a recording (coordinates truncated to integers).
std::vector<SwLine> SwLines(const std::vector<std::string>& log) {
  std::vector<SwLine> out;
  for (const std::string& s : log) {
    SwLine l{};
    if (std::sscanf(s.c_str(), "line %lf,%lf,%lf %lf,%lf,%lf", &l.a.x, &l.a.y, &l.a.z, &l.b.x, &l.b.y, &l.b.z) ==
        6) {
      out.push_back(l);
    }
  }
  return out;
}

TEST(SimWalkDraw, ToolOutlineTurnedAboutTheAxisInTwentyCopies) {
  // A tilted tool axis in a document frame turned a quarter about Z and
  // moved: the drawing is in world coordinates. Sizes are large so that
  // the recording's truncation to integers stays far below them.
  auto d = SwDoc();
  d->origin = Vec3_t{500, 0, 0};
  d->axes = Mat3_t{{0, 1, 0, -1, 0, 0, 0, 0, 1}};
  const Vec3_t local{1000, 2000, 300}, axis{0, 1, 1};
  ASSERT_EQ(ClsAddGotoAxis(&local, &axis, d.get()), ERR_OK);
  auto tool = SwMill(400, 5);
  ASSERT_NE(tool, nullptr);
  SwWalk w(d.get(), 0, tool.get());
  int32_t drawn = -1;
  {
    // Not started: nothing drawn.
    InstalledRecordingHooks rec;
    ASSERT_EQ(SimDrawTool(w.motion, 1, 2, 3, &drawn), ERR_OK);
    EXPECT_EQ(drawn, 0);
    EXPECT_TRUE(rec.log.empty());
  }
  ASSERT_TRUE(w.Step());
  // World: the local x along world +Y, local y along world -X.
  const Vec3_t base{500 - 2000, 1000, 300};
  const double s = 1 / std::sqrt(2.0);
  const Vec3_t worldAxis{-s, 0, s};
  const Trace_t* outline = ToolMillRecord(tool.get())->profile;
  std::vector<Vec3_t> verts;
  for (const TraceVertex_t& v : OutlineVertices(outline)) verts.push_back(TraceVertexPos(&v));
  ASSERT_GE(verts.size(), 3u);
  InstalledRecordingHooks rec;
  ASSERT_EQ(SimDrawTool(w.motion, 1, 2, 3, &drawn), ERR_OK);
  EXPECT_EQ(drawn, 1);
  const auto lines = SwLines(rec.log);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kSimToolDrawSteps) * (2 * verts.size() - 1));
  // Each end lies at the height along the axis and the distance from it of
  // an outline vertex; a link joins copies 18 degrees apart.
  constexpr double kTrunc = 2.0;
  const auto height = [&](const Vec3_t& p) { return SwDot(SwSub(p, base), worldAxis); };
  const auto radial = [&](const Vec3_t& p) {
    const Vec3_t r = SwSub(p, base);
    const double h = SwDot(r, worldAxis);
    return Vec3_t{r.x - h * worldAxis.x, r.y - h * worldAxis.y, r.z - h * worldAxis.z};
  };
  int links = 0;
  for (const SwLine& l : lines) {
    for (const Vec3_t& e : {l.a, l.b}) {
      bool matched = false;
      for (const Vec3_t& v : verts) {
        const Vec3_t r = radial(e);
        matched = matched || (std::fabs(height(e) - v.z) < kTrunc &&
                              std::fabs(std::sqrt(SwDot(r, r)) - std::hypot(v.x, v.y)) < kTrunc);
      }
      EXPECT_TRUE(matched) << e.x << " " << e.y << " " << e.z;
    }
    const Vec3_t ra = radial(l.a), rb = radial(l.b);
    const double la = std::sqrt(SwDot(ra, ra)), lb = std::sqrt(SwDot(rb, rb));
    if (std::fabs(height(l.a) - height(l.b)) < kTrunc && la > 100 && std::fabs(la - lb) < kTrunc &&
        SwDist(l.a, l.b) > 4 * kTrunc) {
      const double angle = std::acos(std::min(1.0, SwDot(ra, rb) / (la * lb))) * 180 / kPi;
      EXPECT_NEAR(angle, 360.0 / kSimToolDrawSteps, 1.5);
      ++links;
    }
  }
  EXPECT_GE(links, kSimToolDrawSteps);
  // No hooks: nothing to draw with, still drawn.
  DisplayHooksResetForTests();
  drawn = 0;
  ASSERT_EQ(SimDrawTool(w.motion, 0, 0, 0, &drawn), ERR_OK);
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(SimDrawTool(nullptr, 0, 0, 0, &drawn), ERR_BAD_ARG);
  EXPECT_EQ(SimDrawTool(w.motion, 0, 0, 0, nullptr), ERR_BAD_ARG);
}

// The ClsStepper_t walk's points with consecutive repeats dropped.
std::vector<Vec3_t> SwStepperPoints(ClsStepper_t* s) {
  std::vector<Vec3_t> out;
  Vec3_t p{};
  int32_t flag = -1;
  while (out.size() < 100000 && ClsStepperStep(s, &p, &flag) == 1) {
    EXPECT_EQ(flag, 0);
    if (out.empty() || SwDist(out.back(), p) > 0) out.push_back(p);
  }
  return out;
}

TEST(SimWalkText, StepperOverIndentedClTextGivesMoveEndsAndChordPoints) {
  // Spelt as users' files are: indents, tabs, blanks around "/" and the
  // commas, a CR LF line end, header and comment lines between the moves.
  const std::string text =
      "TOOL PATH/ROUGH,TOOL,EM10\n"
      "  CUTTER/10.000000,0.000000,5.000000,5.000000,0.000000,0.000000,50.000000\n"
      "  PPRINT/POCKET 1\n"
      "\tGOTO / 0.000000, 0.000000, 10.000000\n"
      "   GOTO/10.000000,0.000000,10.000000\r\n"
      "PAINT/COLOR,6\n"
      "  CIRCLE/15.000000,0.000000,10.000000,0.000000,0.000000,1.000000,5.000000\n"
      "  GOTO/20.000000,0.000000,10.000000\n"
      "\tGOTO/ 20.000000 , 10.000000 , 10.000000\n"
      "  PAINT/COLOR,2\n"
      "  GOTO/20.000000,10.000000,0.000000\n";
  ErrorKind rc = ERR_BAD_ARG;
  SwDocPtr d(ReadString(text, &rc));
  ASSERT_EQ(rc, ERR_OK);
  ASSERT_NE(d, nullptr);
  int gotos = 0, circles = 0;
  const CLSToolOp_t* circle = nullptr;
  const CLSToolOp_t* r = d->records;
  do {
    gotos += r->type == CLS_REC_GOTO ? 1 : 0;
    if (r->type == CLS_REC_CIRCLE) {
      ++circles;
      circle = r;
    }
    r = ClsNext(r);
  } while (r != d->records);
  ASSERT_EQ(gotos, 5);
  ASSERT_EQ(circles, 1);
  // The judge: the move ends, the arc as ClsArcToPoints's chord points at
  // the same tolerance, consecutive repeats dropped.
  double chord = 0;
  TolGet(TOL_SLOT_CHORD, &chord);
  Array_t* arc = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(Vec3_t), 16, 16, &arc), ERR_OK);
  const Vec3_t start{10, 0, 10}, end{20, 0, 10};
  ASSERT_EQ(ClsArcToPoints(chord, static_cast<const ClsCircle_t*>(circle->payload), &start, &end, arc), ERR_OK);
  std::vector<Vec3_t> want{{0, 0, 10}, start};
  for (int i = 0; i < ArrayCount(arc); ++i) want.push_back(*static_cast<const Vec3_t*>(ArrayAt(arc, i)));
  ArrayFree(arc);
  for (const Vec3_t& p : {end, Vec3_t{20, 10, 10}, Vec3_t{20, 10, 0}}) want.push_back(p);
  std::vector<Vec3_t> judge;
  for (const Vec3_t& p : want) {
    if (judge.empty() || SwDist(judge.back(), p) > 0) judge.push_back(p);
  }
  ClsStepper_t* raw = nullptr;
  ASSERT_EQ(ClsStepperCreate(d.get(), &raw), ERR_OK);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const auto got = SwStepperPoints(raw);
    ASSERT_EQ(got.size(), judge.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_LT(SwDist(got[i], judge[i]), 1e-12) << i;
    ClsStepperReset(raw);  // the second pass walks again from the start
  }
  ClsStepperDestroy(&raw);
  EXPECT_EQ(raw, nullptr);
}

TEST(SimWalkRotAxis, SpunMovesTurnTheirXAxisByTheRotAxisInForce) {
  auto d = SwDoc();
  const auto rot = [&](double degrees) {
    ASSERT_EQ(ClsAddRotAxis(0, u"C", degrees, 0, nullptr, 0, 0, 0, d.get(), nullptr), ERR_OK);
  };
  const auto go = [&](double x, double y, double z) {
    const Vec3_t p{x, y, z};
    ASSERT_EQ(ClsAddGoto(&p, nullptr, d.get()), ERR_OK);
  };
  go(0, 0, 5);  // before any ROTAXIS: angle 0
  rot(30);
  go(10, 0, 5);
  go(10, 10, 5);
  rot(90);
  go(0, 10, 5);
  rot(-45);
  go(0, 0, 5);
  const double want[] = {0, 30, 30, 90, -45};
  for (int32_t type : {291, 0}) {
    SCOPED_TRACE(type);
    SwWalk w(d.get(), type, nullptr);
    int k = 0;
    while (w.Step()) {
      ASSERT_LT(k, 5);
      const double a = (type == 291 ? want[k] : 0.0) * kPi / 180;
      const Vec3_t x = SwRow(w.motion->currentFrame, 0), z = SwRow(w.motion->currentFrame, 2);
      EXPECT_LT(SwDist(x, Vec3_t{std::cos(a), std::sin(a), 0}), 1e-12) << k;
      EXPECT_LT(SwDist(z, Vec3_t{0, 0, 1}), 1e-12) << k;
      ++k;
    }
    EXPECT_EQ(k, 5);
  }
}

TEST(SimWalkRotAxis, SpunArcTurnsItsXAxisFromStartToEnd) {
  // A quarter arc whose end move comes after a ROTAXIS of 90 degrees: the
  // chord points' X axes turn steadily from the start's 0 to the end's 90.
  auto d = SwDoc();
  const Vec3_t a{10, 0, 0}, centre{0, 0, 0}, up{0, 0, 1}, e{0, 10, 0};
  ASSERT_EQ(ClsAddRotAxis(0, u"C", 0, 0, nullptr, 0, 0, 0, d.get(), nullptr), ERR_OK);
  ASSERT_EQ(ClsAddGoto(&a, nullptr, d.get()), ERR_OK);
  ASSERT_EQ(ClsAddCircleCentre(&centre, &up, 10, d.get(), nullptr), ERR_OK);
  ASSERT_EQ(ClsAddRotAxis(0, u"C", 90, 0, nullptr, 0, 0, 0, d.get(), nullptr), ERR_OK);
  ASSERT_EQ(ClsAddGoto(&e, nullptr, d.get()), ERR_OK);
  SwWalk w(d.get(), 291, nullptr);
  std::vector<double> angles;
  while (w.Step() && angles.size() < 100000) {
    const Vec3_t x = SwRow(w.motion->currentFrame, 0);
    EXPECT_NEAR(x.z, 0, 1e-12);
    EXPECT_NEAR(std::hypot(x.x, x.y), 1, 1e-12);
    angles.push_back(std::atan2(x.y, x.x) * 180 / kPi);
  }
  ASSERT_GT(angles.size(), 5u);
  EXPECT_NEAR(angles.front(), 0, 1e-9);
  EXPECT_NEAR(angles.back(), 90, 1e-9);
  for (size_t i = 1; i < angles.size(); ++i) {
    EXPECT_GE(angles[i], angles[i - 1] - 1e-9) << i;
    EXPECT_LE(angles[i] - angles[i - 1], 45.0) << i;  // no jump across the arc
  }
  EXPECT_GT(angles[angles.size() / 2], 1.0);
  EXPECT_LT(angles[angles.size() / 2], 89.0);
}

TEST(SimWalkPoses, ToolAxisMovesGiveTheHandWrittenFrames) {
  auto d = SwDoc();
  const Vec3_t p0{1, 2, 3}, p1{4, 5, 6}, p2{7, 8, 9}, p3{10, 11, 12}, p4{13, 14, 15};
  const Vec3_t scaledZ{0, 0, 2}, tiltXZ{1, 0, 1}, tiltYZ{0, 1, 1};
  ASSERT_EQ(ClsAddGoto(&p0, nullptr, d.get()), ERR_OK);
  ASSERT_EQ(ClsAddGotoAxis(&p1, &scaledZ, d.get()), ERR_OK);
  ASSERT_EQ(ClsAddGotoAxis(&p2, &tiltXZ, d.get()), ERR_OK);
  ASSERT_EQ(ClsAddGotoMultiAxis(&p3, &tiltYZ, &p3, &tiltYZ, 0.5, 1, 0.25, -1, d.get()), ERR_OK);
  ASSERT_EQ(ClsAddGoto(&p4, nullptr, d.get()), ERR_OK);
  const double h = 1 / std::sqrt(2.0);
  struct Pose {
    Vec3_t point, x, y, z;
  };
  // X is (1, 0, 0) made perpendicular to the tool axis, Y = Z x X.
  const Pose poses[] = {
      {p0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {p1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {p2, {h, 0, -h}, {0, 1, 0}, {h, 0, h}},
      {p3, {1, 0, 0}, {0, h, -h}, {0, h, h}},
      {p4, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  SwWalk w(d.get(), 0, nullptr);
  Vec3_t lastPoint{};
  Mat3_t lastFrame{};
  int k = 0;
  while (w.Step()) {
    ASSERT_LT(k, 5);
    const Pose& p = poses[k];
    const Mat3_t& f = w.motion->currentFrame;
    EXPECT_LT(SwDist(w.motion->currentPoint, p.point), 1e-12) << k;
    EXPECT_LT(SwDist(SwRow(f, 0), p.x), 1e-12) << k;
    EXPECT_LT(SwDist(SwRow(f, 1), p.y), 1e-12) << k;
    EXPECT_LT(SwDist(SwRow(f, 2), p.z), 1e-12) << k;
    if (k > 0) {
      EXPECT_EQ(SwDist(w.motion->previousPoint, lastPoint), 0) << k;
      for (int i = 0; i < 9; ++i) EXPECT_EQ(w.motion->previousFrame.m[i], lastFrame.m[i]) << k;
    }
    lastPoint = w.motion->currentPoint;
    lastFrame = f;
    ++k;
  }
  EXPECT_EQ(k, 5);
  // A NaN tool axis: a code, no pose from it.
  auto bad = SwDoc();
  const Vec3_t nanAxis{std::nan(""), 0, 1};
  ASSERT_EQ(ClsAddGoto(&p0, nullptr, bad.get()), ERR_OK);
  ASSERT_EQ(ClsAddGotoMultiAxis(&p1, &nanAxis, &p1, &nanAxis, 0, 1, 0, 1, bad.get()), ERR_OK);
  SwWalk b(bad.get(), 0, nullptr);
  ASSERT_TRUE(b.Step());
  int32_t end = 0;
  EXPECT_NE(ClSimStep(b.motion, &end), ERR_OK);
  EXPECT_LT(SwDist(b.motion->currentPoint, p0), 1e-12);
}

// Sets the table's chord tolerance for a test and puts it back.
struct SwChord {
  double saved = 0;
  explicit SwChord(double value) {
    TolGet(TOL_SLOT_CHORD, &saved);
    EXPECT_EQ(TolSet(TOL_SLOT_CHORD, value), ERR_OK);
  }
  ~SwChord() { TolSet(TOL_SLOT_CHORD, saved); }
  SwChord(const SwChord&) = delete;
  SwChord& operator=(const SwChord&) = delete;
};

TEST(SimWalkCircles, FullCircleGoesOnceRoundOnTheCircle) {
  auto d = SwDoc();
  const Vec3_t a{10, 0, 0}, b{0, 10, 0}, c{-10, 0, 0};
  ASSERT_EQ(ClsAddGoto(&a, nullptr, d.get()), ERR_OK);
  ASSERT_EQ(ClsAddFullCircle(&a, &b, &c, d.get()), ERR_OK);
  ASSERT_EQ(ClsAddGoto(&a, nullptr, d.get()), ERR_OK);
  double chord = 0;
  TolGet(TOL_SLOT_CHORD, &chord);
  ClsStepper_t* raw = nullptr;
  ASSERT_EQ(ClsStepperCreate(d.get(), &raw), ERR_OK);
  const auto pts = SwStepperPoints(raw);
  ClsStepperDestroy(&raw);
  ASSERT_GT(pts.size(), 8u);
  EXPECT_LT(SwDist(pts.front(), a), 1e-12);
  EXPECT_LT(SwDist(pts.back(), a), 1e-9);
  // Every point on the circle, the turns all one way and adding up to one
  // full turn. The chords keep near the circle: the expansion rounds its
  // segment count down, so a chord may bulge past the tolerance by the
  // rounding of a count of at least 3 (at most (4/3)^2 of it).
  double turned = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    EXPECT_NEAR(std::hypot(pts[i].x, pts[i].y), 10, 1e-9) << i;
    EXPECT_NEAR(pts[i].z, 0, 1e-12);
    if (i == 0) continue;
    const Vec3_t mid{(pts[i - 1].x + pts[i].x) / 2, (pts[i - 1].y + pts[i].y) / 2, 0};
    EXPECT_LE(10 - std::hypot(mid.x, mid.y), chord * 16 / 9 + 1e-12) << i;
    const double step = std::atan2(pts[i - 1].x * pts[i].y - pts[i - 1].y * pts[i].x,
                                   pts[i - 1].x * pts[i].x + pts[i - 1].y * pts[i].y);
    EXPECT_GT(step, 0) << i;
    turned += step;
  }
  EXPECT_NEAR(turned, kTwoPi, 1e-9);
}

TEST(SimWalkCircles, HugeRadiusAtAFineToleranceStaysBounded) {
  // A half circle of radius 1e9 at a chord tolerance of 1e-9 would need
  // about 1e9 chords; the expansion's cap bounds the walk.
  SwChord fine(1e-9);
  auto d = SwDoc();
  const double r = 1e9;
  const Vec3_t a{r, 0, 0}, centre{0, 0, 0}, up{0, 0, 1}, e{-r, 0, 0};
  ASSERT_EQ(ClsAddGoto(&a, nullptr, d.get()), ERR_OK);
  ASSERT_EQ(ClsAddCircleCentre(&centre, &up, r, d.get(), nullptr), ERR_OK);
  ASSERT_EQ(ClsAddGoto(&e, nullptr, d.get()), ERR_OK);
  SwWalk w(d.get(), 0, nullptr);
  size_t steps = 0;
  double worst = 0;
  bool upper = true;
  while (w.Step()) {
    ++steps;
    ASSERT_LE(steps, static_cast<size_t>(kClsMaxArcSegments) + 8);
    const Vec3_t& p = w.motion->currentPoint;
    worst = std::max(worst, std::fabs(std::hypot(p.x, p.y) - r));
    upper = upper && p.y >= -1e-6;
  }
  EXPECT_GT(steps, static_cast<size_t>(kClsMaxArcSegments) / 2);
  EXPECT_LT(worst, 1e-6);  // on the circle to the rounding of 1e9
  EXPECT_TRUE(upper);      // counter-clockwise from +X: through y > 0
  EXPECT_LT(SwDist(w.motion->currentPoint, e), 1e-6);
}

// A cycle without moves of its own opens a run of holes (the moves after it)
// that the next CYCLE record ends: one ended before any move, and one as the
// last record, have no hole to drill.
TEST(SimWalkCycles, EmptyOrMissingCycleDocumentsAreSteppedOver) {
  auto d = SwDoc();
  const auto go = [&](double x) {
    const Vec3_t p{x, 0, 5};
    ASSERT_EQ(ClsAddGoto(&p, nullptr, d.get()), ERR_OK);
  };
  go(0);
  ASSERT_EQ(ClsAddCycle(100, 0, 0, 5, 0, 100, 2, 0, 0, 0, d.get()), ERR_OK);  // no cycle document
  CLSToolOp_t* off = nullptr;  // CYCLE/OFF
  ASSERT_EQ(ClsNewRecord(CLS_REC_CYCLE, d.get(), &off), ERR_OK);
  ASSERT_EQ(ClsAppendRecord(d.get(), off), ERR_OK);
  go(1);
  ASSERT_EQ(ClsAddCycle(100, 0, 0, 5, 0, 100, 2, 0, 0, 0, d.get()), ERR_OK);
  ClsDocument_t* empty = nullptr;
  ASSERT_EQ(ClsCreate(&empty), ERR_OK);
  static_cast<ClsCycle_t*>(ClsPrev(d->records)->payload)->nested = empty;  // owned by the record
  go(2);
  ASSERT_EQ(ClsAddCycle(100, 0, 0, 5, 0, 100, 2, 0, 0, 0, d.get()), ERR_OK);  // the last record
  // Record mode: a CYCLE is a step of its own; with nothing to append it
  // leaves both poses as they were.
  {
    SwWalk w(d.get(), 0, nullptr);
    std::vector<double> xs;
    Vec3_t before[2]{};
    while (w.Step() && xs.size() < 100) {
      xs.push_back(w.motion->currentPoint.x);
      if (w.motion->record->type == CLS_REC_CYCLE) {
        EXPECT_EQ(SwDist(w.motion->previousPoint, before[0]), 0);
        EXPECT_EQ(SwDist(w.motion->currentPoint, before[1]), 0);
      }
      before[0] = w.motion->previousPoint;
      before[1] = w.motion->currentPoint;
    }
    EXPECT_EQ(w.motion->started, 0);
    EXPECT_EQ(xs, (std::vector<double>{0, 0, 0, 1, 1, 2, 2}));
  }
  // Fixed length: the cycles add no path; the steps run on to the end.
  SwWalk w(d.get(), 0, nullptr);
  ASSERT_EQ(SimStepModeOn(w.motion, 0.25), ERR_OK);
  std::vector<double> xs;
  while (w.Step() && xs.size() < 100) xs.push_back(w.motion->currentPoint.x);
  EXPECT_EQ(w.motion->started, 0);
  ASSERT_EQ(xs.size(), 9u) << ::testing::PrintToString(xs);
  for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], 0.25 * i, 1e-12) << i;
}

// ---- Helices and spirals ---------------------------------------------------------------

// The walk's points after a HELIX or SPIRAL turn about the arc's centre as
// often as the posted helix block asks of the control: the revolutions
// total / lead rounded up, the last ending at the CL end point. Judged on the
// points themselves: the angle swept (unwrapped), and the height and the
// distance from the centre changing in proportion to it.
TEST(SimWalkHelix, ArcsTurnAsOftenAsTheirHelixOrSpiralAsks) {
  struct Row {
    const char* what;
    const char* turns;   // the HELIX or SPIRAL line, "" for none
    double cx, cy;       // the arc's centre (at z 0 in the CIRCLE)
    int sense;           // +1 counter-clockwise about +Z, -1 clockwise
    Vec3_t start, end;
    double sweep;        // the angle the walk must turn, radians
  };
  const double kTwoPiTurn = 2 * kPi;
  const Row rows[] = {
      {"a bore of three turns", "HELIX/2,6", 85, 30, 1, {88, 30, 20.5}, {88, 30, 14.5}, 3 * kTwoPiTurn},
      {"two turns and a third", "HELIX/1,2.3", 30, 30, 1, {35, 30, 3},
       {30 + 5 * std::cos(0.3 * kTwoPiTurn), 30 + 5 * std::sin(0.3 * kTwoPiTurn), 0.7}, 2.3 * kTwoPiTurn},
      {"a quarter", "HELIX/1,0.25", 30, 30, 1, {35, 30, 3}, {30, 35, 2.75}, 0.25 * kTwoPiTurn},
      {"clockwise, two turns", "HELIX/1.5,3", 0, 0, -1, {4, 0, 10}, {4, 0, 7}, 2 * kTwoPiTurn},
      {"a whole number to within rounding", "HELIX/0.1,0.3000000000001", 0, 0, 1, {2, 0, 1}, {2, 0, 0.7},
       3 * kTwoPiTurn},
      {"no lead: the arc alone", "HELIX/0,4", 0, 0, 1, {3, 0, 5}, {0, 3, 4}, 0.25 * kTwoPiTurn},
      {"a plain full circle", "", 0, 0, 1, {3, 0, 5}, {3, 0, 5}, kTwoPiTurn},
      {"a spiral out over three turns", "SPIRAL/1,3", 50, 50, 1, {52, 50, 4}, {55, 50, 4}, 3 * kTwoPiTurn},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    char text[512];
    std::snprintf(text, sizeof text, "GOTO/%.12g,%.12g,%.12g\n%s%sCIRCLE/%g,%g,0,0,0,%d,%g\nGOTO/%.12g,%.12g,%.12g\n",
                  r.start.x, r.start.y, r.start.z, r.turns, r.turns[0] != 0 ? "\n" : "", r.cx, r.cy, r.sense,
                  std::hypot(r.end.x - r.cx, r.end.y - r.cy), r.end.x, r.end.y, r.end.z);
    ErrorKind rc = ERR_BAD_ARG;
    SwDocPtr d(ReadString(text, &rc));
    ASSERT_EQ(rc, ERR_OK);
    ClsStepper_t* raw = nullptr;
    ASSERT_EQ(ClsStepperCreate(d.get(), &raw), ERR_OK);
    const std::vector<Vec3_t> got = SwStepperPoints(raw);
    ClsStepperDestroy(&raw);
    ASSERT_GE(got.size(), 4u);
    EXPECT_LT(SwDist(got.front(), r.start), 1e-9);
    EXPECT_LT(SwDist(got.back(), r.end), 1e-9);
    const double r0 = std::hypot(r.start.x - r.cx, r.start.y - r.cy), r1 = std::hypot(r.end.x - r.cx, r.end.y - r.cy);
    double swept = 0;
    for (size_t i = 1; i < got.size(); ++i) {
      const double a0 = std::atan2(got[i - 1].y - r.cy, got[i - 1].x - r.cx);
      const double a1 = std::atan2(got[i].y - r.cy, got[i].x - r.cx);
      double step = (a1 - a0) * r.sense;
      while (step < -kPi) step += 2 * kPi;
      while (step > kPi) step -= 2 * kPi;
      ASSERT_GT(step, 0) << "point " << i << " turns back";
      swept += step;
      const double f = swept / r.sweep;
      EXPECT_NEAR(got[i].z, r.start.z + (r.end.z - r.start.z) * f, 1e-9) << "point " << i;
      EXPECT_NEAR(std::hypot(got[i].x - r.cx, got[i].y - r.cy), r0 + (r1 - r0) * f, 1e-9) << "point " << i;
    }
    EXPECT_NEAR(swept, r.sweep, 1e-9);
  }
}

TEST(SimWalkHelix, MoreTurnsThanChordsCanHoldStopTheWalk) {
  SwDocPtr d(ReadString("GOTO/3,0,5\nHELIX/1e-5,1e3\nCIRCLE/0,0,0,0,0,1,3\nGOTO/3,0,4\n"));
  ASSERT_NE(d, nullptr);
  SwWalk w(d.get(), 0, nullptr);
  ASSERT_TRUE(w.Step());
  for (int again = 0; again < 2; ++again) {
    int32_t end = 0;
    EXPECT_EQ(ClSimStep(w.motion, &end), ERR_BAD_ARG);
    EXPECT_EQ(end, 0);
  }
}

// ---- Hole cycles of CL text -------------------------------------------------------------

// The walk of a document read from CL text drills every hole of its hole
// cycles with no call from the host: it steps through the same points as
// the walk of the same document after ClsCycleExpandHoles (the host's call
// of old), in both stepping modes. A hole as the file's first move, which
// that walk passed over, is drilled too.
TEST(SimWalkCycles, HoleCyclesOfClTextAreDrilledWithoutAHostCall) {
  const char* texts[] = {
      // Two holes from above, as a drilling job's file gives them.
      "GOTO/8,31,30\nCYCLE/DRILL,15,CLEAR,2,IPM,100\nGOTO/8,31,20\nGOTO/52,31,20\nCYCLE/OFF\nGOTO/52,31,30\n",
      // Pecks, then a second cycle taking over without an OFF.
      "GOTO/0,0,30\nCYCLE/DRILL,DEEP,10,INCR,3,CLEAR,1\nGOTO/5,5,0\nCYCLE/DRILL,BRKCHP,6,INCR,2,CLEAR,1\n"
      "GOTO/9,5,0\nGOTO/13,5,0\nCYCLE/OFF\nGOTO/13,5,30\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    SwDocPtr plain(ReadString(text)), expanded(ReadString(text));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(expanded, nullptr);
    ASSERT_EQ(ClsCycleExpandHoles(expanded.get()), ERR_OK);
    for (double stepLength : {0.0, 0.7}) {
      std::vector<Vec3_t> walked[2];
      ClsDocument_t* docs[2] = {plain.get(), expanded.get()};
      for (int k = 0; k < 2; ++k) {
        SwWalk w(docs[k], 0, nullptr);
        if (stepLength > 0) {
          ASSERT_EQ(SimStepModeOn(w.motion, stepLength), ERR_OK);
        }
        while (walked[k].size() < 1000 && w.Step()) walked[k].push_back(w.motion->currentPoint);
      }
      ASSERT_EQ(walked[0].size(), walked[1].size()) << "step " << stepLength;
      for (size_t i = 0; i < walked[0].size(); ++i) {
        EXPECT_LT(SwDist(walked[0][i], walked[1][i]), 1e-12) << "step " << stepLength << ", point " << i;
      }
    }
  }
  // Down to the depth below each hole point, from and back to the R plane
  // above it.
  struct Drilled {
    const char* text;
    std::vector<Vec3_t> points;
  };
  const Drilled drilled[] = {
      {texts[0],
       {{8, 31, 30}, {8, 31, 22}, {8, 31, 5}, {8, 31, 22}, {52, 31, 22}, {52, 31, 5}, {52, 31, 22}, {52, 31, 30}}},
      {"CYCLE/DRILL,5,CLEAR,1\nGOTO/1,1,0\nGOTO/3,1,0\nCYCLE/OFF\nGOTO/3,1,10\n",
       {{1, 1, 1}, {1, 1, -5}, {1, 1, 1}, {3, 1, 1}, {3, 1, -5}, {3, 1, 1}, {3, 1, 10}}},
  };
  for (const Drilled& c : drilled) {
    SCOPED_TRACE(c.text);
    SwDocPtr d(ReadString(c.text));
    ClsStepper_t* raw = nullptr;
    ASSERT_EQ(ClsStepperCreate(d.get(), &raw), ERR_OK);
    const std::vector<Vec3_t> got = SwStepperPoints(raw);
    ClsStepperDestroy(&raw);
    ASSERT_EQ(got.size(), c.points.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_LT(SwDist(got[i], c.points[i]), 1e-12) << i;
  }
}

// A hole cycle the walk cannot drill stops it at the hole, for good.
TEST(SimWalkCycles, CyclesTheWalkCannotDrillStopIt) {
  const char* texts[] = {
      "GOTO/0,0,10\nCYCLE/REAM,X,IPM,30\nGOTO/1,1,0\nCYCLE/OFF\n",              // a kind the reader did not know
      "GOTO/0,0,10\nCYCLE/DRILL,DEEP,1e9,INCR,1e-3\nGOTO/1,1,0\nCYCLE/OFF\n",  // more pecks than can be held
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    SwDocPtr d(ReadString(text));
    SwWalk w(d.get(), 0, nullptr);
    ASSERT_TRUE(w.Step());  // the first move
    ASSERT_TRUE(w.Step());  // the cycle, which has no moves of its own
    for (int again = 0; again < 2; ++again) {
      int32_t end = 0;
      EXPECT_EQ(ClSimStep(w.motion, &end), ERR_BAD_ARG);
      EXPECT_EQ(end, 0);
      EXPECT_LT(SwDist(w.motion->currentPoint, Vec3_t{0, 0, 10}), 1e-12);
    }
  }
}

// ---- Lines the reader could not read -----------------------------------------------------

// A line of CL text the reader could not read (a move, arc or cycle whose
// numbers are missing or none) stops the walk there: the moves before it
// are walked, the step that would pass it fails, and fails again.
TEST(SimWalkText, UnreadableLinesStopTheWalk) {
  struct Row {
    const char* text;
    int steps;  // steps walked before the line
  };
  const Row rows[] = {
      {"GOTO/0,0,10\nGOTO/10,0,10\nGOTO/20,10\n", 2},
      {"GOTO/0,0,10\nGOTO/10,0,10\nGOTO/20,10,\n", 2},
      {"GOTO/0,0,10\nGOTO/3,0,10\nCIRCLE/0,0,10,0,0,1\nGOTO/0,3,10\n", 2},
      {"GOTO/0,0,10\nCYCLE/DRILL,12,IPM\nGOTO/5,5,0\nCYCLE/OFF\n", 1},
      {"GOTO/0,0,10\nGOTO/5,5,nan\nGOTO/5,5,0\n", 1},
      {"GOTO/5,5,nan\nGOTO/0,0,10\nGOTO/5,5,0\n", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    ErrorKind rc = ERR_BAD_ARG;
    SwDocPtr d(ReadString(r.text, &rc));
    ASSERT_EQ(rc, ERR_OK);
    SwWalk w(d.get(), 0, nullptr);
    for (int i = 0; i < r.steps; ++i) ASSERT_TRUE(w.Step()) << i;
    const Vec3_t at = w.motion->currentPoint;
    for (int again = 0; again < 2; ++again) {
      int32_t end = 0;
      EXPECT_EQ(ClSimStep(w.motion, &end), ERR_BAD_ARG);
      EXPECT_EQ(end, 0);
      EXPECT_LT(SwDist(w.motion->currentPoint, at), 1e-12);
    }
  }
}

}  // namespace

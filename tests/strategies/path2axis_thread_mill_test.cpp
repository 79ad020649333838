// Thread milling: the pitch and depth of a thread, its radial passes, the
// direction and sense of its helices, the arc radii of its leads, and the
// HELIX records around each helix pass; the settings refused before a move
// is made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsQuery.h"
#include "cls/MopRecord.h"
#include "strategies/Path2Axis.h"
#include "strategies/TAHHolePocket.h"
#include "tests/support/cls_records.h"
#include "tests/support/tool_fixtures.h"
#include "trace/trace.h"

namespace {

// Copies the bytes of v to byte offset at within the parameter block, for fields reached by
// offset. T sets how many bytes are written, so callers name it explicitly: a plain 0 meant for a
// double field would otherwise be deduced as int and fill only four of its eight bytes. Nothing
// checks the offset or the field's type.
template <typename T>
void Put(MopGlobalParams_t* g, size_t at, T v) {
  std::memcpy(reinterpret_cast<uint8_t*>(g) + at, &v, sizeof v);
}

// An internal M20x1.5 thread 12 deep milled with a Ø8 mill from a point at
// the hole's centre, thread sense 1 (counter-clockwise), one radial pass,
// lead offset 2, arc leads.
struct ThreadJob {
  MToolPtr tool;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  // Owned by the job, like doc. The destructor frees only the list, so the centre trace appended
  // to it is not freed separately.
  TraceListNode_t* curves = nullptr;
  ClsDocument_t* doc = nullptr;
  // Builds settings that run without error, so that a test changes only what it is about. The
  // numbers the tests expect follow from here: the pass radius is 20 / 2 - 8 / 2 = 6, and 12 deep
  // at pitch 1.5 is 8 turns.
  ThreadJob() {
    MillSize size;
    size.diameter = 8.0;
    tool = MakeMill(size);
    global.intol = 0.01;
    global.outol = 0.01;
    global.roughDepth = 20.0;
    // The turn count must not be 0 even when a pitch is given: RefusedSettings expects an error
    // for it with the pitch flag still set.
    Put<int32_t>(&global, kMopThreadTurnsAt, 1);
    Put<int32_t>(&global, kMopThreadSenseAt, 1);
    Put<int32_t>(&global, kMopThreadPitchGivenAt, 1);
    Put<double>(&global, kMopThreadPitchAt, 1.5);
    // A whole number of pitches (8 x 1.5), so the rounding of the depth leaves it at 12.
    MopSetHoleOperationDepth(&global, 12.0);
    engage.engageType = 5;
    engage.retractType = 5;
    engage.engageDistance = 2.0;  // the lead offset
    clearance.mode = 3;
    clearance.absoluteZ = 20.0;
    // A constructor cannot use the ASSERT macros, which return from the function, so the setup
    // steps report with EXPECT and carry on.
    EXPECT_EQ(ClsCreate(&doc), ERR_OK);
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
    Trace_t* centre = nullptr;
    const Vec3_t p{0, 0, 0};
    EXPECT_EQ(TraceAddPoint(&p, &centre), ERR_OK);
    EXPECT_EQ(TraceListAppend(centre, &curves), ERR_OK);
  }
  ~ThreadJob() {
    TraceFreeList(&curves);
    ClsDestroy(&doc);
  }
  // A copy would hold the same raw curves and doc pointers, and both destructors would free them.
  ThreadJob(const ThreadJob&) = delete;
  ThreadJob& operator=(const ThreadJob&) = delete;
  // The blocks are passed by address and the run writes into them: the tests read the rounded
  // depth from global and the lead arc radii from engage afterwards.
  ErrorKind Run() {
    return Path2AxisThreadMill(nullptr, nullptr, nullptr, nullptr, tool.get(), &global, &engage, &clearance, curves,
                               nullptr, doc);
  }
};

// The pointers refer to records of doc, so they may be used only while the job that owns it lives.
std::vector<const CLSToolOp_t*> OfType(const ClsDocument_t* doc, int32_t type) {
  std::vector<const CLSToolOp_t*> out;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == type) out.push_back(r);
  }
  return out;
}

// The moves of each helix, between its HELIX START and END.
std::vector<std::vector<Vec3_t>> HelixMoves(const ClsDocument_t* doc) {
  std::vector<std::vector<Vec3_t>> out;
  bool in = false;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_COMMAND) {
      const auto* c = static_cast<const ClsCommand_t*>(r->payload);
      // Only first letters are compared: H for the major word, S for START. An H command with
      // another minor word ends the collecting.
      if (c->major[0] == u'H') {
        in = c->minor[0] == u'S';
        if (in) out.emplace_back();
      }
    } else if (in && ClsIsLinearType(r->type) != 0) {
      // The flag is set only where a new run is added just after it, so out.back() exists here.
      out.back().push_back(*ClsMovePoint(r));
    }
  }
  return out;
}

// The turn of the helix seen from above: +1 counter-clockwise.
int Turn(const std::vector<Vec3_t>& m) {
  // Sums twice the signed area of the triangles between the origin, which is the hole's centre,
  // and each move. From (6, 0) to (0, 6) the term is 6 x 6 - 0 x 0 = 36, positive for
  // counter-clockwise. An empty run or a zero area gives -1.
  double area = 0;
  for (size_t i = 1; i < m.size(); ++i) area += m[i - 1].x * m[i].y - m[i].x * m[i - 1].y;
  return area > 0 ? 1 : -1;
}

TEST(Path2AxisThreadMill, AGivenPitchRoundsTheDepthToWholePitches) {
  ThreadJob job;
  // 10 / 1.5 is 6.67 pitches; the depth goes down to 6 whole ones, 6 x 1.5 = 9, and is written
  // back to the block.
  MopSetHoleOperationDepth(&job.global, 10.0);
  ASSERT_EQ(job.Run(), ERR_OK);
  EXPECT_DOUBLE_EQ(MopHoleOperationDepth(&job.global), 9.0);
  const auto helix = OfType(job.doc, CLS_REC_HELIX);
  ASSERT_EQ(helix.size(), 1u);
  EXPECT_NEAR(static_cast<const ClsHelix_t*>(helix[0]->payload)->lead, 1.5, 1e-12);
  EXPECT_NEAR(static_cast<const ClsHelix_t*>(helix[0]->payload)->total, 9.0, 1e-12);
  const auto moves = HelixMoves(job.doc);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_NEAR(moves[0].front().z - moves[0].back().z, 9.0, 1e-9);
  // Running it again changes nothing more.
  ThreadJob again;
  again.global = job.global;
  ASSERT_EQ(again.Run(), ERR_OK);
  EXPECT_DOUBLE_EQ(MopHoleOperationDepth(&again.global), 9.0);
}

TEST(Path2AxisThreadMill, WithoutAPitchTheTurnsShareTheDepth) {
  ThreadJob job;
  Put<int32_t>(&job.global, kMopThreadPitchGivenAt, 0);
  // Here the pitch comes from the depth and the count: 12 / 8 = 1.5. The depth needs no rounding
  // and stays 12.
  Put<int32_t>(&job.global, kMopThreadTurnsAt, 8);
  ASSERT_EQ(job.Run(), ERR_OK);
  const auto helix = OfType(job.doc, CLS_REC_HELIX);
  ASSERT_EQ(helix.size(), 1u);
  EXPECT_NEAR(static_cast<const ClsHelix_t*>(helix[0]->payload)->lead, 1.5, 1e-12);
  EXPECT_DOUBLE_EQ(MopHoleOperationDepth(&job.global), 12.0);
}

TEST(Path2AxisThreadMill, OnePassAtTheWallLessTheTool) {
  ThreadJob job;
  ASSERT_EQ(job.Run(), ERR_OK);
  const auto hparms = OfType(job.doc, CLS_REC_HPARMS);
  ASSERT_EQ(hparms.size(), 1u);
  const auto* c = static_cast<const ClsCircle_t*>(hparms[0]->payload);
  EXPECT_NEAR(c->radius, 6.0, 1e-12);
  EXPECT_NEAR(c->axis.z, 1.0, 1e-12);  // sense 1: counter-clockwise
  // The arc radius of an internal lead is the pass radius less the lead offset: 6 - 2 = 4.
  EXPECT_NEAR(job.engage.engageRadius, 4.0, 1e-12);
  EXPECT_NEAR(job.engage.retractRadius, 4.0, 1e-12);
  const auto moves = HelixMoves(job.doc);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(Turn(moves[0]), 1);
  EXPECT_GT(moves[0].front().z, moves[0].back().z);  // down the hole
  // The moves are chords of the circle, so they may leave it by the tolerance of 0.01.
  for (const Vec3_t& p : moves[0]) EXPECT_NEAR(std::hypot(p.x, p.y), 6.0, 0.01);
  // The leads stay inside the pass circle: no move reaches past the wall
  // less the tool.
  for (const CLSToolOp_t* r : Records(job.doc)) {
    if (ClsIsLinearType(r->type) != 0) {
      const Vec3_t* p = ClsMovePoint(r);
      EXPECT_LE(std::hypot(p->x, p->y), 6.0 + 1e-6);
    }
  }
}

TEST(Path2AxisThreadMill, SenseAndDirectionGiveTheTurnAndTheWay) {
  struct Case {
    const char* what;
    int32_t sense, direction;
    int turn;      // +1 counter-clockwise
    // True in the rows where sense and direction are equal.
    bool upward;   // run from the bottom up
  };
  const Case cases[] = {
      {"sense 0, direction 0: clockwise, upward", 0, 0, -1, true},
      {"sense 0, direction 1: clockwise, downward", 0, 1, -1, false},
      {"sense 1, direction 0: counter-clockwise, downward", 1, 0, 1, false},
      {"sense 1, direction 1: counter-clockwise, upward", 1, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreadJob job;
    Put<int32_t>(&job.global, kMopThreadSenseAt, c.sense);
    job.global.passMode = c.direction;
    ASSERT_EQ(job.Run(), ERR_OK);
    const auto moves = HelixMoves(job.doc);
    ASSERT_EQ(moves.size(), 1u);
    // Reversed, a clockwise helix turns the other way; the axis of its
    // HPARMS follows the turn the pass makes.
    const int turn = Turn(moves[0]);
    // The moves come in the order they are run, and turn in the table is that of the downward
    // helix. For sense 0, direction 0 the table has -1, but the run goes upward, so +1 is
    // expected.
    EXPECT_EQ(turn, c.upward ? -c.turn : c.turn);
    EXPECT_EQ(moves[0].front().z < moves[0].back().z, c.upward);
    const auto* p = static_cast<const ClsCircle_t*>(OfType(job.doc, CLS_REC_HPARMS)[0]->payload);
    EXPECT_EQ(p->axis.z > 0 ? 1 : -1, turn);
  }
}

TEST(Path2AxisThreadMill, RadialPassesStepToTheWall) {
  struct Case {
    const char* what;
    double percent;
    std::vector<double> radii;
  };
  // The percentage is taken of the radial depth 1.2. 30 % is 0.36, which needs 3.33 steps, so four
  // equal ones of 0.3; 25 % is 0.3 and fits four times without an extra pass. The first radius is
  // 6 - 1.2 + 0.3 = 5.1 and the last is the wall pass.
  const Case cases[] = {
      {"30 %: four passes", 30.0, {5.1, 5.4, 5.7, 6.0}},
      {"25 %: exactly four", 25.0, {5.1, 5.4, 5.7, 6.0}},
      {"50 %: two", 50.0, {5.4, 6.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreadJob job;
    job.global.cutType = 1;
    job.global.stepType = 4;
    job.global.stepPercentDia = c.percent;
    Put<double>(&job.global, kMopThreadRadialDepthAt, 1.2);
    ASSERT_EQ(job.Run(), ERR_OK);
    std::vector<double> radii;
    for (const CLSToolOp_t* r : OfType(job.doc, CLS_REC_HPARMS))
      radii.push_back(static_cast<const ClsCircle_t*>(r->payload)->radius);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(radii.size(), c.radii.size());
    for (size_t i = 0; i < radii.size(); ++i) EXPECT_NEAR(radii[i], c.radii[i], 1e-12);
    // The last pass's leads: arc radii of the wall pass.
    EXPECT_NEAR(job.engage.engageRadius, 4.0, 1e-12);
  }
}

TEST(Path2AxisThreadMill, CornerRoundingWritesTheHelixAsMoves) {
  ThreadJob job;
  job.global.packedOptions = 1;
  ASSERT_EQ(job.Run(), ERR_OK);
  EXPECT_TRUE(OfType(job.doc, CLS_REC_HELIX).empty());
  EXPECT_TRUE(OfType(job.doc, CLS_REC_HPARMS).empty());
  // Starts far above the part, so a document without linear moves fails the check below.
  double lowest = 1e9;
  for (const CLSToolOp_t* r : Records(job.doc)) {
    if (ClsIsLinearType(r->type) != 0) lowest = std::fmin(lowest, ClsMovePoint(r)->z);
  }
  EXPECT_NEAR(lowest, -12.0, 1e-9);
}

TEST(Path2AxisThreadMill, AnExternalThreadRunsOutsideTheDiameter) {
  ThreadJob job;
  Put<int32_t>(&job.global, kMopThreadOutsideAt, 1);
  job.engage.engageLiftFlag = 3;  // approach and departure lines
  ASSERT_EQ(job.Run(), ERR_OK);
  const auto* c = static_cast<const ClsCircle_t*>(OfType(job.doc, CLS_REC_HPARMS)[0]->payload);
  // Outside, the tool's radius is added: 20 / 2 + 8 / 2 = 14. The lead offset is added too, giving
  // arcs of 14 + 2 = 16.
  EXPECT_NEAR(c->radius, 14.0, 1e-12);
  EXPECT_NEAR(job.engage.engageRadius, 16.0, 1e-12);
  EXPECT_EQ(MopApproachAngle(&job.engage), 0.0);
  EXPECT_EQ(MopDepartAngle(&job.engage), 0.0);
  for (const CLSToolOp_t* r : Records(job.doc)) {
    // Only moves below the top of the thread at z 0 are held to the circle; those at or above it
    // may cross it.
    if (ClsIsLinearType(r->type) != 0 && ClsMovePoint(r)->z < 0.0) {
      EXPECT_GE(std::hypot(ClsMovePoint(r)->x, ClsMovePoint(r)->y), 14.0 - 0.01);
    }
  }
}

TEST(Path2AxisThreadMill, RefusedSettings) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. Each one changes a
    // fresh job, so no case affects the next.
    void (*set)(ThreadJob*);
    ErrorKind rc;
  };
  const Case cases[] = {
      {"tolerances below 1e-6", [](ThreadJob* j) { j->global.intol = j->global.outol = 1e-7; }, ERR_TOL_TOO_SMALL},
      {"a diameter not wider than the tool", [](ThreadJob* j) { j->global.roughDepth = 8.0; }, ERR_HOLE_DIAMETER},
      {"turn count 0", [](ThreadJob* j) { Put<int32_t>(&j->global, kMopThreadTurnsAt, 0); }, ERR_HOLE_DIAMETER},
      {"depth 0", [](ThreadJob* j) { MopSetHoleOperationDepth(&j->global, 0.0); }, ERR_HOLE_DEPTH},
      {"pitch given as 0", [](ThreadJob* j) { Put<double>(&j->global, kMopThreadPitchAt, 0.0); }, ERR_HOLE_PITCH},
      {"pitch not a number", [](ThreadJob* j) { Put<double>(&j->global, kMopThreadPitchAt, std::nan("")); },
       ERR_BAD_ARG},
      {"outside flag 2", [](ThreadJob* j) { Put<int32_t>(&j->global, kMopThreadOutsideAt, 2); }, ERR_BAD_ARG},
      {"radial depth beyond the cut diameter",
       [](ThreadJob* j) {
         j->global.cutType = 1;
         // 13 exceeds 12, the diameter of the pass circle (20 - 8).
         Put<double>(&j->global, kMopThreadRadialDepthAt, 13.0);
       },
       ERR_HOLE_DIAMETER},
      {"2,000,000 turns", [](ThreadJob* j) { Put<double>(&j->global, kMopThreadPitchAt, 12.0 / 2e6); }, ERR_BAD_ARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreadJob job;
    c.set(&job);
    EXPECT_EQ(job.Run(), c.rc);
    // The constructor has already added MOTION START, so an empty document means that a refused
    // run removes that record as well.
    EXPECT_EQ(Records(job.doc).size(), 0u);
  }
}

// A helix is at least fifteen chords a turn, and the ramp builder holds a
// pass to 200,000 vertices: ten thousand turns run; a hundred thousand are
// refused whole, the document left empty.
TEST(Path2AxisThreadMill, FineThreadsRunUpToTheRampCap) {
  struct Case {
    double turns;
    ErrorKind rc;
  };
  for (const Case c : {Case{1e4, ERR_OK}, Case{1e5, ERR_BAD_ARG}}) {
    SCOPED_TRACE(c.turns);
    ThreadJob job;
    job.global.intol = job.global.outol = 1.0;  // coarse chords: the turn count is the point
    // The turns are set through the pitch: 12 / 10,000 = 0.0012. At fifteen chords a turn that
    // makes 150,000 vertices, under the cap, while 100,000 turns would need 1,500,000.
    Put<double>(&job.global, kMopThreadPitchAt, 12.0 / c.turns);
    ASSERT_EQ(job.Run(), c.rc);
    const auto helix = OfType(job.doc, CLS_REC_HELIX);
    if (c.rc != ERR_OK) {
      EXPECT_EQ(Records(job.doc).size(), 0u);
      continue;
    }
    ASSERT_EQ(helix.size(), 1u);
    const auto* h = static_cast<const ClsHelix_t*>(helix[0]->payload);
    // Total over lead gives back the turn count. A depth rounded one pitch short would show as
    // 9,999 and fail.
    EXPECT_NEAR(h->total / h->lead, c.turns, 1e-3);
  }
}

}  // namespace

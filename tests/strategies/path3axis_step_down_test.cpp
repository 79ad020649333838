// The step-down record (levels of a multi-level run and their documents),
// its output behind ZLEVEL markers, the pass list that turns projected
// positions into passes, and the table-rotation driver, down to the CL text
// it writes and reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/ring.h"
#include "base/error.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsTextRead.h"
#include "cls/ClsTextWrite.h"
#include "cls/MopRecord.h"
#include "operations/Mop.h"
#include "position/Tpos.h"
#include "strategies/Path3Axis.h"
#include "tests/support/file_text.h"
#include "tests/support/judge_depth.h"
#include "tests/support/scratch_dir.h"
#include "trace/trace.h"

namespace {

// Frees the record when the scope ends, so an ASSERT that returns early from a test still releases
// it. Declare it after the document the record points to: destruction runs in reverse, and the
// record then goes first.
struct StepDownOwner {
  Path3AxisStepDown_t* sd = nullptr;
  ~StepDownOwner() { Path3AxisStepDownFree(&sd); }
};

// Stands in for the operation's document. Its frame is neither at the origin nor aligned with the
// axes, so a level document left with a default frame is told apart from one that took this frame
// over.
struct OperationDoc {
  ClsDocument_t* d = nullptr;
  OperationDoc() {
    ClsCreate(&d);
    d->origin = Vec3_t{1, 2, 3};
    // A quarter turn about z. The entries 1 and -1 differ in sign, so a transposed copy would show
    // as well as a missing one.
    d->axes = Mat3_t{{0, 1, 0, -1, 0, 0, 0, 0, 1}};
  }
  ~OperationDoc() { ClsDestroy(&d); }
};

// Copies the heights out in stored order. A record whose level array is null gives an empty
// vector, which is how the table below writes "no levels".
std::vector<double> Levels(const Path3AxisStepDown_t* sd) {
  std::vector<double> out;
  for (int i = 0; sd->levels != nullptr && i < ArrayCount(sd->levels); ++i)
    out.push_back(*static_cast<const double*>(ArrayAt(sd->levels, i)));
  return out;
}

// Puts the value into the one field that the type reads: 0 the count, 1 the distance, 2 the
// percentage. Another type, such as 3, leaves all three at zero. Both limits stay off until a test
// sets them.
MopGlobalParams_t StepDownParams(int32_t type, double value) {
  MopGlobalParams_t g{};
  g.stepDownSwitch = 1;
  g.stepDownType = type;
  if (type == 0) g.stepDownCount = static_cast<int32_t>(value);
  if (type == 1) g.stepDownDist = value;
  if (type == 2) g.stepDownPercentDia = value;
  return g;
}

// Runs each row of the table on a fresh document and checks the return code, the heights and the
// level documents. The null arguments follow after the loop.
TEST(Path3AxisStepDown, LevelsFollowTheSettingTheLimitsAndTheSwitch) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    MopGlobalParams_t g;
    double top, bottom;
    ErrorKind rc;
    std::vector<double> levels;  // expected heights; empty: none
  };
  // The limit lowers the start from 10 to 8. The expected heights then go down from just under 8
  // by the full 3 to about 5 and 2, and a shorter last step ends on the bottom at 0.
  MopGlobalParams_t topLimit = StepDownParams(1, 3.0);
  topLimit.useTop = 1;
  topLimit.top = 8.0;
  // The limit at 12 lies above the top at 10, so no depth is left to divide. That counts as
  // success without levels, not as a bad argument.
  MopGlobalParams_t bottomAbove = StepDownParams(1, 3.0);
  bottomAbove.useBottom = 1;
  bottomAbove.bottom = 12.0;
  // The limit raises the bottom from 0 to 4. Two levels share the depth of 6, so they lie 3 apart
  // at 7 and 4.
  MopGlobalParams_t bottomLimit = StepDownParams(0, 2);
  bottomLimit.useBottom = 1;
  bottomLimit.bottom = 4.0;
  MopGlobalParams_t switchedOff = StepDownParams(0, 4);
  switchedOff.stepDownSwitch = 0;
  MopGlobalParams_t limitNotOne = StepDownParams(0, 2);
  limitNotOne.useTop = 2;  // only 1 switches a limit on
  limitNotOne.top = 5.0;
  // Without a top limit the first level lies one step below the top and the last on the bottom: 10
  // to 0 with count 4 gives steps of 2.5. A distance of 3 does not divide 10, so four even steps
  // of 2.5 replace it. Settings that merely leave nothing to divide, such as count 0 or a distance
  // above the depth, succeed without levels. Unusable distances, percentages, types and non-finite
  // heights are refused.
  const std::vector<Case> cases = {
      {"count 4", StepDownParams(0, 4), 10, 0, ERR_OK, {7.5, 5, 2.5, 0}},
      {"distance 2.5", StepDownParams(1, 2.5), 10, 0, ERR_OK, {7.5, 5, 2.5, 0}},
      {"distance 3, evened to 2.5", StepDownParams(1, 3), 10, 0, ERR_OK, {7.5, 5, 2.5, 0}},
      {"percent 50 of diameter 4", StepDownParams(2, 50), 10, 0, ERR_OK, {8, 6, 4, 2, 0}},
      {"top limit below the top", topLimit, 10, 0, ERR_OK, {8 - 1e-13, 5 - 1e-13, 2 - 1e-13, 0}},
      {"bottom limit above the top", bottomAbove, 10, 0, ERR_OK, {}},
      {"bottom limit", bottomLimit, 10, 0, ERR_OK, {7, 4}},
      {"limit word 2 is off", limitNotOne, 10, 0, ERR_OK, {5, 0}},
      {"switch off", switchedOff, 10, 0, ERR_OK, {}},
      {"count 0", StepDownParams(0, 0), 10, 0, ERR_OK, {}},
      {"count -3", StepDownParams(0, -3), 10, 0, ERR_OK, {}},
      {"distance above the depth", StepDownParams(1, 20), 10, 0, ERR_OK, {}},
      {"top below bottom", StepDownParams(0, 3), 0, 10, ERR_OK, {}},
      {"type 3", StepDownParams(3, 1), 10, 0, ERR_BAD_ARG, {}},
      {"distance 0", StepDownParams(1, 0), 10, 0, ERR_BAD_ARG, {}},
      {"distance NaN", StepDownParams(1, nan), 10, 0, ERR_BAD_ARG, {}},
      {"distance -1", StepDownParams(1, -1), 10, 0, ERR_BAD_ARG, {}},
      {"distance 1e-13: 1e14 levels", StepDownParams(1, 1e-13), 10, 0, ERR_BAD_ARG, {}},
      {"percent 0", StepDownParams(2, 0), 10, 0, ERR_BAD_ARG, {}},
      {"top NaN", StepDownParams(0, 3), nan, 0, ERR_BAD_ARG, {}},
      {"bottom infinite", StepDownParams(0, 3), 10, -std::numeric_limits<double>::infinity(), ERR_BAD_ARG, {}},
  };
  for (const Case& c : cases) {
    OperationDoc op;
    StepDownOwner owner;
    // The 2.0 is the tool radius: the row with 50 percent expects steps of 2, half of the diameter
    // 4.
    ASSERT_EQ(Path3AxisStepDownCreate(&c.g, c.top, c.bottom, 2.0, op.d, &owner.sd), c.rc) << c.what;
    if (c.rc != ERR_OK) {
      // A refused call must leave the caller's pointer null, so there is no half-built record to
      // free.
      EXPECT_EQ(owner.sd, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(owner.sd, nullptr) << c.what;
    const std::vector<double> levels = Levels(owner.sd);
    // Has to be fatal, because the loop below indexes both vectors with the same counter.
    ASSERT_EQ(levels.size(), c.levels.size()) << c.what;
    for (size_t i = 0; i < levels.size(); ++i) {
      // This tolerance is ten times the 1e-13 offset under a top limit, so it cannot tell 8 from 8
      // - 1e-13. The strict comparison further down does that.
      EXPECT_NEAR(levels[i], c.levels[i], 1e-12) << c.what << " level " << i;
      if (i > 0) {
        EXPECT_LT(levels[i], levels[i - 1]) << c.what;
      }
    }
    // The level just under a top limit lies 1e-13 under it, not at it.
    if (std::string(c.what) == "top limit below the top") {
      EXPECT_LT(levels[0], 8.0);
      // The record keeps the limit itself as its top; only the level is shifted down.
      EXPECT_DOUBLE_EQ(owner.sd->top, 8.0);
    }
    // One document per level, each empty, in the operation's frame.
    const int docs = owner.sd->documents != nullptr ? owner.sd->documents->count : 0;
    ASSERT_EQ(docs, static_cast<int>(levels.size())) << c.what;
    for (int i = 0; i < docs; ++i) {
      const auto* doc = static_cast<const ClsDocument_t*>(ArrayPtrAt(owner.sd->documents, i));
      ASSERT_NE(doc, nullptr);
      EXPECT_EQ(doc->records, nullptr);
      EXPECT_EQ(doc->name[0], u'\0');
      EXPECT_EQ(doc->toolName[0], u'\0');
      EXPECT_EQ(doc->origin.y, 2.0);
      EXPECT_EQ(doc->axes.m[1], 1.0);
      EXPECT_EQ(doc->axes.m[3], -1.0);
    }
    // The record holds the address of the operation's document, not a copy, so that document has
    // to outlive it.
    EXPECT_EQ(owner.sd->operation, op.d);
  }
  OperationDoc op;
  Path3AxisStepDown_t* sd = nullptr;
  const MopGlobalParams_t g = StepDownParams(0, 3);
  EXPECT_EQ(Path3AxisStepDownCreate(nullptr, 10, 0, 2, op.d, &sd), ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisStepDownCreate(&g, 10, 0, 2, nullptr, &sd), ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisStepDownCreate(&g, 10, 0, 2, op.d, nullptr), ERR_BAD_ARG);
  // The refused calls left sd null, so this frees a null record, and the next line passes no
  // address at all. Both must be harmless.
  Path3AxisStepDownFree(&sd);
  Path3AxisStepDownFree(nullptr);
}

// Adds moves along x at one height, starting at x 0. It returns void because gtest's ASSERT macros
// need that, and a failure in here ends only this helper, not the calling test.
void AddMoves(ClsDocument_t* doc, double z, int count) {
  const Vec3_t up{0, 0, 1};
  for (int i = 0; i < count; ++i) {
    const Vec3_t p{static_cast<double>(i), 0, z};
    ASSERT_EQ(ClsAddGoto(&p, &up, doc), ERR_OK);
  }
}

// The heights of the GOTOs after each ZLEVEL marker, marker by marker.
std::vector<std::vector<double>> HeightsAfterLevelMarkers(const ClsDocument_t* doc) {
  std::vector<std::vector<double>> out;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return out;
  // The records form a ring, so the walk ends on returning to the first one. An empty document has
  // no first record and has to be caught before the loop.
  do {
    // Each marker opens a new group. Moves ahead of the first marker belong to no level and are
    // dropped.
    if (r->type == CLS_REC_MARKER && r->marker == CLS_MK_ZLEVEL) out.emplace_back();
    if (r->type == CLS_REC_GOTO && !out.empty()) out.back().push_back(ClsMovePoint(r)->z);
    r = ClsNext(r);
  } while (r != doc->records);
  return out;
}

// Three levels with the middle one left empty: the output must hold two level markers instead of
// three, and the link between the filled levels must stay high.
TEST(Path3AxisStepDown, OutputSkipsALevelWithoutMotionAndAppendsTheLevelsBelowIt) {
  OperationDoc op;
  StepDownOwner owner;
  const MopGlobalParams_t g = StepDownParams(0, 3);
  // Depth 9 in three levels gives the heights 6, 3 and 0, which the indices 0, 1 and 2 below refer
  // to.
  ASSERT_EQ(Path3AxisStepDownCreate(&g, 9, 0, 2, op.d, &owner.sd), ERR_OK);
  ASSERT_EQ(owner.sd->documents->count, 3);
  auto level = [&](int i) { return static_cast<ClsDocument_t*>(ArrayPtrAt(owner.sd->documents, i)); };
  AddMoves(level(0), 6, 3);
  AddMoves(level(2), 0, 2);
  ASSERT_EQ(Path3AxisStepDownOutput(owner.sd), ERR_OK);
  const std::vector<std::vector<double>> heights = HeightsAfterLevelMarkers(op.d);
  ASSERT_EQ(heights.size(), 2u);
  // The first level's three moves, then the link to the next level (at or
  // above the first's height) and its two moves.
  ASSERT_GE(heights[0].size(), 3u);
  // The link down is written after the second marker, so the first group holds cutting moves
  // alone, all exactly at 6.
  for (double z : heights[0]) EXPECT_EQ(z, 6.0);
  ASSERT_GE(heights[1].size(), 2u);
  EXPECT_EQ(heights[1][heights[1].size() - 1], 0.0);
  EXPECT_EQ(heights[1][heights[1].size() - 2], 0.0);
  // Apart from the cuts at 0, whatever is in this group has to be at 6 or higher. A link move at
  // 3, for instance, would fail here.
  for (double z : heights[1]) EXPECT_TRUE(z == 0.0 || z >= 6.0) << z;
  // A record without levels appends nothing.
  OperationDoc other;
  StepDownOwner none;
  MopGlobalParams_t off = g;
  off.stepDownSwitch = 0;
  ASSERT_EQ(Path3AxisStepDownCreate(&off, 9, 0, 2, other.d, &none.sd), ERR_OK);
  EXPECT_EQ(Path3AxisStepDownOutput(none.sd), ERR_OK);
  EXPECT_EQ(other.d->records, nullptr);
  EXPECT_EQ(Path3AxisStepDownOutput(nullptr), ERR_BAD_ARG);
}

// The list is held by value, so what is released is its contents. Clearing at scope end also
// covers tests that stop early or have already cleared it.
struct PassListOwner {
  Path3AxisPassList_t list{};
  ~PassListOwner() { Path3AxisClearPassList(&list); }
};

// The contact point is offset from the tool point by 0.5 in x and -0.25 in z, so mixing up the two
// shows in the vertex. The normal has unit length (0.36 + 0.64 = 1). An invalid position still
// carries ordinary coordinates, so only the flag marks it.
TposResult_t Projected(double x, double y, double z, bool valid) {
  TposResult_t p{};
  p.toolPosition = Vec3_t{x, y, z};
  p.contactPoint = Vec3_t{x + 0.5, y, z - 0.25};
  p.contactNormal = Vec3_t{0.6, 0, 0.8};
  p.flags = valid ? TPOS_F_VALID : 0u;
  return p;
}

// Counts the nodes of the pass ring; a null list has none.
int PassCount(const TraceListNode_t* passes) {
  int n = 0;
  if (passes == nullptr) return 0;
  const TraceListNode_t* node = passes;
  do {
    ++n;
    node = TraceListNext(node);
  } while (node != passes);
  return n;
}

TEST(Path3AxisPassList, AGapOfInvalidPositionsStartsANewPassWithTheListsCode) {
  PassListOwner owner;
  owner.list.segmentCode = 103;
  // The invalid third position splits the stream into a pass with x 0 and 1 and a pass with x 3
  // alone. Its z of -9 must not turn up in either.
  const std::vector<TposResult_t> stream = {Projected(0, 0, -1, true), Projected(1, 0, -1.5, true),
                                            Projected(2, 0, -9, false), Projected(3, 0, -2, true)};
  for (const TposResult_t& p : stream) ASSERT_EQ(Path3AxisPassListAddPoint(&owner.list, &p), ERR_OK);
  ASSERT_EQ(PassCount(owner.list.passes), 2);
  const TraceListNode_t* first = owner.list.passes;
  const TraceListNode_t* second = TraceListNext(first);
  EXPECT_EQ(first->segmentCode, 103);
  EXPECT_EQ(second->segmentCode, 103);
  ASSERT_EQ(RingCount(first->trace), 2);
  ASSERT_EQ(RingCount(second->trace), 1);
  // The last vertex of the first pass is the position at x 1. The tool point becomes the vertex
  // itself, the contact point goes to auxPoint0 (1 + 0.5 = 1.5 and -1.5 - 0.25 = -1.75), and the
  // contact normal to auxDir0.
  const TraceVertex_t* v = TraceLastVertex(first->trace);
  EXPECT_EQ(v->x, 1.0);
  EXPECT_EQ(v->y, 0.0);
  EXPECT_EQ(v->z, -1.5);
  EXPECT_EQ(v->auxPoint0.x, 1.5);
  EXPECT_EQ(v->auxPoint0.z, -1.75);
  EXPECT_EQ(v->auxDir0.x, 0.6);
  EXPECT_EQ(v->auxDir0.z, 0.8);
  EXPECT_EQ(v->flags, 0);
  EXPECT_EQ(v->auxIndex0, 0);
  EXPECT_EQ(TraceFirstVertex(second->trace)->x, 3.0);
  EXPECT_EQ(owner.list.open, 1);
  // A valid position whose tool point is not a number is refused, and the
  // pass it would have extended ends there.
  TposResult_t bad = Projected(4, 0, std::numeric_limits<double>::quiet_NaN(), true);
  EXPECT_EQ(Path3AxisPassListAddPoint(&owner.list, &bad), ERR_BAD_ARG);
  EXPECT_EQ(RingCount(second->trace), 1);
  const TposResult_t after = Projected(5, 0, -2, true);
  ASSERT_EQ(Path3AxisPassListAddPoint(&owner.list, &after), ERR_OK);
  // No invalid position came in between, so the third pass shows that the refused one closed the
  // pass before it.
  EXPECT_EQ(PassCount(owner.list.passes), 3);
  EXPECT_EQ(Path3AxisPassListAddPoint(nullptr, &after), ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisPassListAddPoint(&owner.list, nullptr), ERR_BAD_ARG);
  Path3AxisClearPassList(&owner.list);
  // Clearing also resets the open mark. If it stayed set, the list would claim an open pass that
  // no longer exists.
  EXPECT_EQ(owner.list.passes, nullptr);
  EXPECT_EQ(owner.list.open, 0);
}

TEST(Path3AxisPassList, ALongStreamWithEveryThirdPositionInvalidBecomesPassesOfTwo) {
  // LeakSanitizer checks that clearing frees every node.
  const int n = testsupport::JudgeCases(1000000, 30000);
  PassListOwner owner;
  owner.list.segmentCode = 101;
  int valid = 0;
  for (int i = 0; i < n; ++i) {
    // Two valid positions are followed by an invalid one, so a pass starts at every index
    // divisible by 3.
    const TposResult_t p = Projected(i, 0, -1, i % 3 != 2);
    valid += i % 3 != 2 ? 1 : 0;
    ASSERT_EQ(Path3AxisPassListAddPoint(&owner.list, &p), ERR_OK);
  }
  int passes = 0, vertices = 0;
  const TraceListNode_t* node = owner.list.passes;
  do {
    ++passes;
    vertices += RingCount(node->trace);
    EXPECT_LE(RingCount(node->trace), 2);
    node = TraceListNext(node);
  } while (node != owner.list.passes);
  // Rounds up, because a stream that ends partway through a group of three still opens a pass: n =
  // 4 has valid positions 0, 1 and 3, which makes (4 + 2) / 3 = 2 passes.
  EXPECT_EQ(passes, (n + 2) / 3);
  EXPECT_EQ(vertices, valid);
}

// ---- Table rotation ------------------------------------------------------------

struct Doc {
  ClsDocument_t* d = nullptr;
  Doc() { ClsCreate(&d); }
  ~Doc() { ClsDestroy(&d); }
};

// Named apart from Records of tests/support/cls_records.h, which a file
// compiled in the same unit may bring in: the call would be ambiguous.
std::vector<const CLSToolOp_t*> DocRecords(const ClsDocument_t* doc) {
  std::vector<const CLSToolOp_t*> out;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return out;
  do {
    out.push_back(r);
    r = ClsNext(r);
  } while (r != doc->records);
  return out;
}

// Checks the record's fields for each combination of switches, then the moves written for an
// approach point, then the failures.
TEST(Path3AxisTableRotate, TheRecordTakesAxisPointAngleDirectionAndTheAbsoluteRule) {
  struct Case {
    int32_t reverse, mode, steps;
    int32_t absolute, clockwise;
  };
  // With mode 0 the rotation is absolute whatever steps holds; with mode on, steps decides. A
  // nonzero reverse, 3 as well as 1, is stored as clockwise 1.
  const Case cases[] = {
      {0, 0, 0, 1, 0},  // mode switch off: always absolute
      {1, 0, 0, 1, 1},
      {0, 1, 0, 0, 0},  // mode on: the block's absolute flag
      {3, 1, 1, 1, 1},
  };
  const Vec3_t point{10, 20, 30};
  for (const Case& c : cases) {
    Doc doc;
    MopRotate_t rotate{};
    rotate.reverse = c.reverse;
    rotate.mode = c.mode;
    rotate.steps = c.steps;
    rotate.angle = 37.5;
    ASSERT_EQ(Path3AxisTableRotate(nullptr, 1, &point, &rotate, doc.d), ERR_OK);
    const std::vector<const CLSToolOp_t*> records = DocRecords(doc.d);
    // Without an approach point, the rotation record is the only one written.
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0]->type, CLS_REC_ROTABL);
    const auto* r = static_cast<const ClsRotabl_t*>(records[0]->payload);
    EXPECT_EQ(r->axis, 1);
    EXPECT_EQ(r->point.z, 30.0);
    EXPECT_EQ(r->angle, 37.5);
    EXPECT_EQ(r->absolute, c.absolute) << c.mode << " " << c.steps;
    EXPECT_EQ(r->clockwise, c.clockwise) << c.reverse;
  }
  // An approach point: a transfer marker and its GOTO come first.
  Doc doc;
  MopRotate_t rotate{};
  rotate.angle = 90;
  const Vec3_t approach{0, 0, 100};
  ASSERT_EQ(Path3AxisTableRotate(&approach, 0, &point, &rotate, doc.d), ERR_OK);
  const std::vector<const CLSToolOp_t*> records = DocRecords(doc.d);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]->type, CLS_REC_MARKER);
  EXPECT_EQ(records[0]->marker, CLS_MK_TRANSFER);
  ASSERT_EQ(records[1]->type, CLS_REC_GOTO);
  EXPECT_EQ(ClsMovePoint(records[1])->z, 100.0);
  EXPECT_EQ(records[2]->type, CLS_REC_ROTABL);
  // A failing builder (no point for the record) clears what was written.
  EXPECT_EQ(Path3AxisTableRotate(&approach, 0, nullptr, &rotate, doc.d), ERR_BAD_ARG);
  EXPECT_EQ(doc.d->records, nullptr);
  EXPECT_EQ(Path3AxisTableRotate(&approach, 0, &point, nullptr, doc.d), ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisTableRotate(&approach, 0, &point, &rotate, nullptr), ERR_BAD_ARG);
}

// Follows a rotation through all its stages: block, record, text line, and the record the reader
// builds from that text.
TEST(Path3AxisTableRotate, ARotationOperationWritesAROTABLLineTheCLReaderReadsBack) {
  struct Case {
    int32_t axis;
    int32_t reverse, mode, steps;
    double angle;
    const char* line;
    const char16_t* axisWord;
    const char16_t* modeWord;
    const char16_t* directionWord;
  };
  // The text has six decimals, so 12.345678 uses every digit and 45 is padded with zeros.
  const Case cases[] = {
      {0, 1, 0, 0, 45.0, "ROTABL/AAXIS,ABS,45.000000,CLW", u"AAXIS", u"ABS", u"CLW"},
      {0, 0, 1, 1, 12.345678, "ROTABL/AAXIS,ABS,12.345678,CCLW", u"AAXIS", u"ABS", u"CCLW"},
  };
  for (const Case& c : cases) {
    MopRotate_t rotate{};
    rotate.reverse = c.reverse;
    rotate.mode = c.mode;
    rotate.steps = c.steps;
    rotate.angle = c.angle;
    Mop_t* mop = nullptr;
    ASSERT_EQ(MopCreateRotate(101, u"INDEX", &rotate, nullptr, &mop), ERR_OK);
    ASSERT_NE(mop->rotate, nullptr);
    // The rotation needs a document to write into, so one is created if the operation came without
    // it.
    if (mop->cl == nullptr) {
      ASSERT_EQ(ClsCreate(&mop->cl), ERR_OK);
    }
    const Vec3_t point{0, 0, 0};
    ASSERT_EQ(Path3AxisTableRotate(nullptr, c.axis, &point, mop->rotate, mop->cl), ERR_OK);

    testsupport::ScratchDir dir;
    const std::string path = dir.file("rotate.cl");
    // Binary mode keeps line ends as written, so the search for the line with its "\n" works on
    // every platform.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Not fatal, so that the file is still closed when writing fails.
    EXPECT_EQ(ClsWriteText(0, 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, mop, f), ERR_OK);
    ASSERT_EQ(std::fclose(f), 0);
    // The operation is gone before the file is read, so what is compared below can only come from
    // the text.
    MopFree(&mop);
    const std::string text = testfiles::ReadFile(path);
    // The line break in the search text makes the line end right after the direction word;
    // anything appended to it would fail.
    EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << text;

    f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ClsDocument_t* read = nullptr;
    const ErrorKind rc = ClsReadText(f, &read);
    // Closes the file before the result is checked, since a failed ASSERT would return with it
    // still open.
    std::fclose(f);
    ASSERT_EQ(rc, ERR_OK) << text;
    int found = 0;
    for (const CLSToolOp_t* r : DocRecords(read)) {
      // The reader returns a different record type from the one written: it keeps the words of the
      // line where the written record has an axis number and flags.
      if (r->type != CLS_REC_ROTABL_TEXT) continue;
      ++found;
      const auto* t = static_cast<const ClsRotablText_t*>(r->payload);
      EXPECT_EQ(std::u16string(t->axisWord), c.axisWord);
      EXPECT_EQ(std::u16string(t->secondWord), c.modeWord);
      // Half a unit of the sixth decimal, the most that rounding to the printed text can change
      // the angle.
      EXPECT_NEAR(t->angle, c.angle, 5e-7);
      EXPECT_EQ(std::u16string(t->directionWord), c.directionWord);
    }
    // Without this count the loop would pass on a document that holds no rotation at all.
    EXPECT_EQ(found, 1) << text;
    ClsDestroy(&read);
  }
}

}  // namespace

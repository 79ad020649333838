// Canned cycles: cycle kinds, cycle variables and step drilling, cycle
// points with their repeat form, cycle end, the optimising look-ahead, the
// text filters and thread cycles.
#include <cmath>
#include <set>
#include <string>

#include "cls/ClsBuild.h"
#include "cls/ClsCycles.h"
#include "post/PostCycle.h"
#include "post/internal/PostFormatter.h"
#include "post/PostOwners.h"
#include "post/PostRun.h"
#include "post/internal/QlwCycles.h"
#include "post/qlw.h"
#include "tests/support/posting_fixture.h"

namespace posting_test {
namespace {

using PostingCycle = MillFixture;
using quenlow_examples::SetLines;
using quenlow_examples::SetText;

ClsCycle_t Drill(double depth, double clearance, double feed) {
  ClsCycle_t c{};
  c.code = 100;
  c.variant = 1;
  c.onFlag = 1;
  c.depth = depth;
  c.clearance = clearance;
  c.feed = feed;
  return c;
}

TEST_F(PostingCycle, CycleKindByVariantDwellOrientAndTapKind) {
  struct Case {
    int code, variant, tapKind;
    double dwell, orient;
    int type;
  } cases[] = {
      {100, 1, 0, 1, 0, 1},    {100, 1, 0, 0, 0, 2},    {100, 13, 0, 0, 0, 2},  {100, -1, 0, 0, 0, 2},
      {100, 2, 0, 0, 0, 3},    {100, 4, 0, 0, 0, 4},    {100, 3, 0, 0, 0, 5},   {120, 5, 0, 1, 0, 6},
      {120, 5, 0, 0, 0, 7},    {120, 6, 0, 1, 1, 8},    {120, 6, 0, 1, 0, 9},   {120, 6, 0, 0, 1, 10},
      {120, 6, 0, 0, 0, 11},   {120, 7, 0, 1, 0, 12},   {120, 7, 0, 0, 0, 13},  {130, 8, 0, 1, 0, 14},
      {130, 8, 0, 0, 0, 15},   {110, 9, 0, 0, 0, 16},   {110, 9, 24, 0, 0, 38}, {110, 10, 0, 0, 0, 17},
      {110, 10, 24, 0, 0, 39}, {100, 11, 0, 0, 0, 18},  {100, 21, 0, 0, 0, 21}, {110, 14, 0, 0, 0, 22},
      {110, 23, 0, 0, 0, 25},  {120, 18, 0, 0, 0, 26},  {120, 19, 0, 0, 0, 27}, {130, 16, 0, 0, 0, 28},
      {130, 17, 0, 0, 0, 29},  {110, -1, 0, 0, 0, 0},   {-1, 1, 0, 0, 0, 0},
  };
  OpenMill();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.variant));
    ClsCycle_t r{};
    r.code = c.code;
    r.variant = c.variant;
    r.tapKind = c.tapKind;
    r.dwell = c.dwell;
    r.orient = c.orient;
    PostLineList* lines = nullptr;
    EXPECT_EQ(PostCycleType(&r, Def(), nullptr, &lines), c.type);
    EXPECT_EQ(lines, PostCycleLines(c.type, Def()));
  }
}

TEST_F(PostingCycle, StepDrillingCountsAndFirstDepth) {
  struct Case {
    double depth, increment;
    int steps;
    double start;
  } cases[] = {{10, 3, 4, 3}, {10, 10, 1, 0}, {10, 12, 1, 10}, {10, 0, 0, 0}, {10, 1e-9, 1000000, 0}};
  OpenMill();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.increment);
    ClsCycle_t r = Drill(c.depth, 2, 100);
    r.variant = 2;
    r.increment = c.increment;
    ASSERT_EQ(PostSetCycle(&r, Def(), nullptr, nullptr), 1);
    EXPECT_EQ(Var(TABSLOT_CYCL_NUM_STEPS)->IntValue, c.steps);
    EXPECT_NEAR(Var(TABSLOT_STEP_START_DEPTH)->DoubleValue, c.start, 1e-9);
  }
}

TEST_F(PostingCycle, CycleVariablesAndDwellDecimals) {
  OpenMill([](PostDefinition_t* d) { d->Cycles.ScaleFactor = 1000; });
  ClsCycle_t r = Drill(5, 2, 2000000);  // a feed beyond the limit is clamped silently
  r.dwell = 1.23456;
  int active = 0;
  ASSERT_EQ(PostSetCycle(&r, Def(), nullptr, &active), 1);
  EXPECT_EQ(active, 1);
  EXPECT_EQ(Var(TABSLOT_CYCL_TYPE)->IntValue, 1);
  EXPECT_EQ(Text(TABSLOT_CYCL_CODE), "G82");
  EXPECT_EQ(Text(TABSLOT_G_CODE), "[CYCL_CODE]");
  EXPECT_EQ(Text(TABSLOT_CYCL_DWELL), "1.23");
  EXPECT_EQ(Text(TABSLOT_CYCL_SCALED_DWELL), "1234.56");
  EXPECT_DOUBLE_EQ(Var(TABSLOT_CYCL_IPM)->DoubleValue, 10000.0);
  EXPECT_DOUBLE_EQ(Var(TABSLOT_FEEDRATE)->DoubleValue, 10000.0);
  EXPECT_DOUBLE_EQ(Var(TABSLOT_CYCL_CLEAR_PLUS_DEPTH)->DoubleValue, 7.0);
  EXPECT_DOUBLE_EQ(Var(TABSLOT_CYCL_NEG_CLEAR_PLUS_DEPTH)->DoubleValue, -7.0);
  EXPECT_EQ(Warnings(), 0);
}

TEST_F(PostingCycle, CyclePointsRepeatFormAndCycleEnd) {
  OpenMill();
  Emit([&](FILE* program, FILE* listing) {
    Move(10, 20, 0, 0);
    const ClsCycle_t r = Drill(5, 2, 100);
    PostSetCycle(&r, Def(), listing, nullptr);
    EXPECT_EQ(PostEmitCyclePoint(0, Def(), &session_.Variables, program, listing), 0);
    // Nothing but the motion code's modal rule for the next hole.
    Move(30, 20, 0);
    PostEmitMotionBlock(Def(), &session_.Variables, program, listing);  // "[CYCL_CODE]": nothing
    PostEmitCyclePoint(0, Def(), &session_.Variables, program, listing);
    // A repeated cycle point keeps only the position words.
    Move(50, 20, 0);
    PostEmitCyclePoint(1, Def(), &session_.Variables, program, listing);
    SetText(Def()->Cycles.OptCycleCoordBlk, u"[NEXT_X] [NEXT_Y] (REPEAT)");
    Move(70, 25, 0);
    PostEmitCyclePoint(1, Def(), &session_.Variables, program, listing);
    ClsCycle_t off{};
    PostSetCycle(&off, Def(), listing, nullptr);
    EXPECT_EQ(Var(TABSLOT_CYCL_TYPE)->IntValue, POST_CYCLE_OFF_PENDING);
    EXPECT_EQ(PostEmitCyclePoint(0, Def(), &session_.Variables, program, listing), -1);
    EXPECT_EQ(PostEmitCycleOff(Def(), &session_.Variables, program, listing), 1);
    EXPECT_EQ(Var(TABSLOT_CYCL_TYPE)->IntValue, POST_CYCLE_NONE);
    EXPECT_EQ(Text(TABSLOT_BEF_URMODE), "[LINEAR]");
    Move(70, 25, 10);
    PostEmitMotionBlock(Def(), &session_.Variables, program, listing);
    // A second CYCLE/OFF finds no cycle.
    PostSetCycle(&off, Def(), listing, nullptr);
  });
  const std::vector<std::string> expected = {
      "G98 G81 X10. Y20. Z-5. R2. F100.0",  // the cycle feed shows its decimals
      "G98 X30. Z-5. R2. F100.0",
      "X50.",
      "X70. Y25. (REPEAT)",
      "G80",
      "G01 Z10. F100.",  // after the cycle the feed is written again
  };
  EXPECT_EQ(Blocks(), expected);
  EXPECT_NE(Listing().find("Previous cycle code was not found\n\n"), std::string::npos);
}

TEST_F(PostingCycle, CycleWithoutCodeOrOfNoKnownKindIsReported) {
  OpenMill();
  Emit([&](FILE*, FILE* listing) {
    SetText(Def()->Cycles.BreakChip, u"");
    ClsCycle_t r = Drill(5, 2, 100);
    r.variant = 4;  // chip breaking: the definition has no code for it
    int active = 1;
    EXPECT_EQ(PostSetCycle(&r, Def(), listing, &active), -3);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(Var(TABSLOT_CYCL_TYPE)->IntValue, POST_CYCLE_NONE);
    r.code = 110;
    r.variant = -1;
    active = 1;
    EXPECT_EQ(PostSetCycle(&r, Def(), listing, &active), -2);
    EXPECT_EQ(active, 0);
  });
  EXPECT_EQ(Warnings(), 1);
  EXPECT_EQ(Errors(), 1);
  EXPECT_NE(Listing().find("This cycle operation is not effective.\n\n"), std::string::npos);
  EXPECT_NE(Listing().find("Error: CYCLE not posted"), std::string::npos);
}

struct LookAheadCase {
  const char* name;
  const char* cl;
  int result;
  int left;  // records left in the document
};

TEST_F(PostingCycle, LookAheadFindsRepeatedCyclePoints) {
  const LookAheadCase cases[] = {
      {"rapid between holes", "RAPID\nGOTO/30,20,0\n", 0, 1},
      {"feed between holes stays", "FEDRAT/200\nGOTO/30,20,0\n", -1, 2},
      {"other depth", "GOTO/30,20,-3\n", -1, 1},
      {"same cycle again", "CYCLE/OFF\nCYCLE/DRILL,5,CLEAR,2,IPM,100\nGOTO/30,20,0\n", 0, 1},
      {"other kind", "CYCLE/OFF\nCYCLE/DRILL,DEEP,5,INCR,1,CLEAR,2,IPM,100\nGOTO/30,20,0\n", -1, 3},
      {"other feed", "CYCLE/OFF\nCYCLE/DRILL,5,CLEAR,2,IPM,150\nGOTO/30,20,0\n", -1, 3},
      {"other clearance", "CYCLE/OFF\nCYCLE/DRILL,5,CLEAR,3,IPM,100\nGOTO/30,20,0\n", -1, 3},
      {"off without a new cycle", "CYCLE/OFF\nGOTO/30,20,0\n", -1, 2},
      {"end of the document", "", 0, 0},
  };
  OpenMill();
  Move(10, 20, 0, 0);
  const ClsCycle_t r = Drill(5, 2, 100);
  PostSetCycle(&r, Def(), nullptr, nullptr);
  for (const LookAheadCase& c : cases) {
    SCOPED_TRACE(c.name);
    posting_test::WriteFile(dir_ / "la.cl", c.cl);
    ClsDocument_t* doc = PostOpenClFile(posting_test::Wide((dir_ / "la.cl").string()).c_str());
    ASSERT_NE(doc, nullptr);
    const int before = BsListCount(doc->records);
    CLSToolOp_t* first = doc->records;
    EXPECT_EQ(PostCycleLookAhead(Def(), doc, nullptr), c.result);
    EXPECT_EQ(BsListCount(doc->records), c.left);
    if (c.result != 0) {
      EXPECT_EQ(doc->records, first);  // as it was, in order
    } else if (c.left > 0) {
      EXPECT_EQ(doc->records->type, CLS_REC_GOTO);
    }
    EXPECT_EQ(BsListCount(doc->pool), before - c.left);
    ClsDestroy(&doc);
  }
}

TEST_F(PostingCycle, LookAheadComparesHoleDepthsAsTheMovesWriteThem) {
  OpenMill();
  TabSetDouble(Var(TABSLOT_TOOL_ZOFFSET), 5.0);
  Move(10, 20, 0, 0);  // written at Z 5
  const ClsCycle_t r = Drill(5, 2, 100);
  PostSetCycle(&r, Def(), nullptr, nullptr);
  posting_test::WriteFile(dir_ / "la.cl", "GOTO/30,20,5\n");  // Z 10 once offset
  ClsDocument_t* doc = PostOpenClFile(posting_test::Wide((dir_ / "la.cl").string()).c_str());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(PostCycleLookAhead(Def(), doc, nullptr), -1);
  ClsDestroy(&doc);
}

TEST(PostingCycleFilters, RepeatFilterAndFeedStrip) {
  struct Case {
    const char16_t* in;
    const char16_t* repeat;
    const char16_t* strip;
  } cases[] = {
      {u"[SEQ_PRECHAR][SEQNUM] G98 [G_CODE] X[NEXT_X] Y[NEXT_Y] Z[CYCL_Z-DEPTH] F[CYCL_IPM] (C)",
       u"[SEQ_PRECHAR][SEQNUM] X[NEXT_X] Y[NEXT_Y]",
       u"[SEQ_PRECHAR][SEQNUM] G98 [G_CODE] X[NEXT_X] Y[NEXT_Y] Z[CYCL_Z-DEPTH] F[CYCL_IPM] (C)"},
      {u"G32 [NEXT_NONMDL_X] W[NEXT_Z] F[FEEDRATE];", u"G32 [NEXT_NONMDL_X]", u"[NEXT_NONMDL_X][NEXT_Z]"},
      {u"[FEEDRATE_BLK] no more [", u"", u""},
      {u"plain text", u"", u"plain text"},
  };
  for (const Case& c : cases) {
    char16_t a[POST_LINE_SIZE], b[POST_LINE_SIZE];
    UStrCopyBounded(a, POST_LINE_SIZE, c.in);
    UStrCopyBounded(b, POST_LINE_SIZE, c.in);
    PostFilterCycleRepeat(a);
    PostStripFeedWords(b);
    EXPECT_EQ(std::u16string(a), std::u16string(c.repeat));
    EXPECT_EQ(std::u16string(b), std::u16string(c.strip));
  }
}

ClsThread_t Thread(int mode) {
  ClsThread_t t{};
  t.mode = mode;
  t.hand = 1;
  t.pitch = 1.5;
  t.angle = 60;
  t.depth = 0.92;
  t.firstCutDepth = 0.3;
  t.finishZ = -20;
  return t;
}

TEST_F(PostingCycle, ThreadCycleTheDefinitionCannotExpressIsReportedAndConsumed) {
  OpenMill();
  posting_test::WriteFile(dir_ / "t.cl",
                          "GOTO/20,0,5\nCYCLE/ON\nGOTO/19,0,-20\nCYCLE/THREAD,END\nGOTO/9,9,9\n");
  ClsDocument_t* doc = PostOpenClFile(posting_test::Wide((dir_ / "t.cl").string()).c_str());
  ASSERT_NE(doc, nullptr);
  const ClsThread_t t = Thread(3);  // double-block thread cycle
  int line = 7;
  PostThreadContext_t context{&line, nullptr, nullptr, nullptr};
  Emit([&](FILE* program, FILE* listing) {
    EXPECT_EQ(PostSetThreadCycle(&context, doc, &t, Def(), &session_.Variables, program, listing), -2);
  });
  EXPECT_EQ(line, 11);
  EXPECT_EQ(BsListCount(doc->records), 1);
  EXPECT_EQ(Program(), "");
  EXPECT_EQ(Errors(), 1);
  EXPECT_NE(Listing().find("Error: thread CYCLE not posted"), std::string::npos);
  EXPECT_NE(Listing().find("10\t"), std::string::npos);
  ClsDestroy(&doc);
}

TEST_F(PostingCycle, BoxThreadCycleWritesEachPassAndItsVariables) {
  OpenMill([](PostDefinition_t* d) {
    SetText(d->Cycles.TurnCycleThreadBoxCycle, u"G92");
    SetLines(d->Cycles.TurnCycleThreadBoxCycleCode, {u"[SEQ_PRECHAR][SEQNUM] [G_CODE] [NEXT_X] [NEXT_Z] F[FEEDRATE]"});
    d->Cycles.NumOfDecimalPlacesForThreadFirstDepth = 0;
  });
  posting_test::WriteFile(dir_ / "t.cl",
                          "GOTO/20,0,5\nCYCLE/ON\nGOTO/19,0,-20\nGOTO/18.5,0,-20\nCYCLE/OFF\nGOTO/25,0,5\n"
                          "CYCLE/THREAD,END\nGOTO/9,9,9\n");
  ClsDocument_t* doc = PostOpenClFile(posting_test::Wide((dir_ / "t.cl").string()).c_str());
  ASSERT_NE(doc, nullptr);
  const ClsThread_t t = Thread(1);
  int notFirst = 0;
  PostThreadContext_t context{nullptr, &notFirst, nullptr, nullptr};
  Emit([&](FILE* program, FILE* listing) {
    EXPECT_EQ(PostSetThreadCycle(&context, doc, &t, Def(), &session_.Variables, program, listing), 1);
  });
  EXPECT_EQ(notFirst, 1);
  EXPECT_EQ(BsListCount(doc->records), 1);
  // Later passes are written without the feed and the literal text.
  const std::vector<std::string> expected = {"G92 X19. Z-20. F1.", "X18.5"};
  EXPECT_EQ(Blocks(), expected);
  EXPECT_EQ(Text(TABSLOT_THREAD_ANGLE), "60");
  EXPECT_EQ(Text(TABSLOT_THREAD_FIRST_DEPTH), "3000");
  EXPECT_EQ(Text(TABSLOT_THREAD_FINISH_Z), "-20.");
  EXPECT_EQ(Var(TABSLOT_THREAD_DIR)->IntValue, 1);
  PostResetCycle(Def(), &session_.Variables);
  EXPECT_EQ(Var(TABSLOT_CYCL_TYPE)->IntValue, POST_CYCLE_NONE);
  EXPECT_EQ(Text(TABSLOT_G_CODE), "[LINEAR]");
  ClsDestroy(&doc);
}

// The definition keys of the cycles are each one setting of the CYCLES
// section, no two rows share one, and every row has a default code.
TEST(PostingCycleTable, KeysAreUniqueSettingsAndEveryRowHasADefault) {
  std::set<std::string> keys;
  for (int32_t i = 0; i < kClsCycleCount; ++i) {
    const QlwCycleRow_t& row = kQlwCycles[i];
    EXPECT_EQ(row.id, i);
    EXPECT_TRUE(keys.insert(row.codeKey).second) << row.codeKey;
    EXPECT_TRUE(keys.insert(row.linesKey).second) << row.linesKey;
    EXPECT_GE(QlwSettingIndex("CYCLES", row.codeKey), 0) << row.codeKey;
    EXPECT_GE(QlwSettingIndex("CYCLES", row.linesKey), 0) << row.linesKey;
    EXPECT_NE(row.defaultCode, nullptr) << row.codeKey;
  }
}

// Every row of the cycle table names a code text and block lines of the
// definition, and a new definition holds the table's default codes.
TEST(PostingCycleTable, EveryRowReachesItsDefinitionFieldsAndDefault) {
  const PostDefinitionPtr owned = PostMakeDefinition();
  ASSERT_NE(owned, nullptr);
  PostDefinition_t* def = owned.get();
  QlwSetDefaults(def);
  std::set<const void*> fields;
  for (int32_t i = 0; i < kClsCycleCount; ++i) {
    SCOPED_TRACE(kQlwCycles[i].codeKey);
    const char16_t* code = PostCycleCodeText(static_cast<const PostDefinition_t*>(def), i);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(std::u16string(code), std::u16string(kQlwCycles[i].defaultCode));
    EXPECT_EQ(PostCycleCodeText(def, i), code);
    PostLineList* lines = PostCycleRowLines(def, i);
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(fields.insert(code).second);
    EXPECT_TRUE(fields.insert(lines).second);
    if (kClsCycles[i].kind > 0) {
      EXPECT_EQ(PostCycleLines(kClsCycles[i].kind, def), lines);
    }
  }
  EXPECT_EQ(std::u16string(def->Cycles.DrillDwell), u"G82");
  EXPECT_EQ(PostCycleCodeText(def, -1), nullptr);
  EXPECT_EQ(PostCycleCodeText(def, kClsCycleCount), nullptr);
  EXPECT_EQ(PostCycleRowLines(def, kClsCycleCount), nullptr);
  EXPECT_EQ(PostCycleRowLines(nullptr, 0), nullptr);
  EXPECT_EQ(PostCycleLines(POST_CYCLE_OFF_PENDING, def), nullptr);
}

}  // namespace
}  // namespace posting_test

// Canned cycles in a run: a hole's block carries the cycle's code whatever
// motion code the records between the holes left behind.
namespace posting_test {
namespace {

// A RAPID between two holes of one cycle must not turn the next hole's block
// into a rapid plunge to the hole's depth ("G00 ... Z-5."): the hole is drilled
// by the cycle, whose positioning is rapid already.
TEST_F(PostingCycle, RapidBetweenHolesKeepsTheCycleCode) {
  OpenMill();
  ASSERT_EQ(Post("RAPID\nGOTO/10,20,10\nCYCLE/DRILL,5,CLEAR,2,IPM,100\nGOTO/10,20,0\nRAPID\nGOTO/30,20,0\n"
                 "GOTO/50,20,0\nCYCLE/OFF\n"),
            0);
  const std::vector<std::string> expected = {
      "G00 X10. Y20. Z10.",
      "G98 G81 Z-5. R2. F100.0",
      "G98 X30. Z-5. R2. F100.0",
      "G98 X50. Z-5. R2. F100.0",
      "G80",
  };
  EXPECT_EQ(Blocks(), expected);
  EXPECT_EQ(Errors(), 0);
}

// The drilling driver ends each hole's cycle with the command CYCLE/OFF, which
// the text CL file spells as the CYCLE/OFF record: both end the cycle, so the
// move to the next hole's retract point is not drilled as a hole.
TEST_F(PostingCycle, CycleOffCommandEndsTheCycleAsTheRecordDoes) {
  OpenMill();
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreate(&doc), ERR_OK);
  const Vec3_t up = {0, 0, 1};
  const Vec3_t start = {10, 0, 10}, hole = {10, 0, 0}, next = {30, 0, 10};
  ASSERT_EQ(ClsAddGoto(&start, &up, doc), ERR_OK);
  ASSERT_EQ(ClsAddCycle(100, 0, 0, 5, 0, 100, 2, 0, 0, 0, doc), ERR_OK);
  ASSERT_EQ(ClsAddGotoFlagged(2, &hole, &up, doc), ERR_OK);
  ASSERT_EQ(ClsAddCommand(u"CYCLE", u"OFF", doc), ERR_OK);
  ASSERT_EQ(ClsAddGoto(&next, &up, doc), ERR_OK);
  ASSERT_EQ(PostDocument(doc), 0);
  const std::vector<std::string> blocks = Blocks();
  ASSERT_EQ(blocks.size(), 4u) << Program();
  EXPECT_EQ(blocks[1], "G98 G81 Z-5. R2. F100.0");
  EXPECT_EQ(blocks[2], "G80");
  EXPECT_EQ(blocks[3].rfind("G01 X30. Z10.", 0), 0u) << blocks[3];
  EXPECT_EQ(Errors(), 0);
}

// The hole position after a CYCLE record is drilled even when the tool is
// there already: a second cycle at the same hole (spot drill, then drill) is
// not dropped for want of a changed coordinate.
TEST_F(PostingCycle, SecondCycleAtTheSameHoleIsDrilled) {
  OpenMill();
  ASSERT_EQ(Post("RAPID\nGOTO/10,20,10\nCYCLE/DRILL,2,CLEAR,2,IPM,100\nGOTO/10,20,0\nCYCLE/OFF\n"
                 "CYCLE/DRILL,8,CLEAR,2,IPM,100\nGOTO/10,20,0\nCYCLE/OFF\nGOTO/10,20,0\n"),
            0);
  const std::vector<std::string> expected = {
      "G00 X10. Y20. Z10.", "G98 G81 Z-2. R2. F100.0", "G80", "G98 G81 Z-8. R2. F100.0", "G80",
  };
  EXPECT_EQ(Blocks(), expected);  // the GOTO after the cycle moves nowhere and writes nothing
  EXPECT_EQ(Errors(), 0);
}

// After CYCLE/OFF the control has cancelled the cycle: the next cycle's
// block must carry its code again even when it is the same code as before,
// else "G98 X60. Z-8. R2." moves in G00 to the hole depth. The move after a
// cycle end writes its motion code again too.
TEST_F(PostingCycle, CycleCodeIsWrittenAgainAfterTheCycleEnd) {
  OpenMill();
  ASSERT_EQ(Post("RAPID\nGOTO/50,10,20\nCYCLE/DRILL,5,CLEAR,2,IPM,100\nGOTO/50,10,0\nCYCLE/OFF\n"
                 "CYCLE/DRILL,8,CLEAR,2,IPM,100\nGOTO/60,10,0\nCYCLE/OFF\nFEDRAT/MMPM,300\nGOTO/60,10,20\n"),
            0);
  const std::vector<std::string> expected = {
      "G00 X50. Y10. Z20.", "G98 G81 Z-5. R2. F100.0", "G80", "G98 G81 X60. Z-8. R2. F100.0", "G80",
      "G01 Z20. F300.",
  };
  EXPECT_EQ(Blocks(), expected);
}

}  // namespace
}  // namespace posting_test

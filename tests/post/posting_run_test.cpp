// Posting runs end to end: CL text in, program and listing out.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "post/internal/PostArc.h"
#include "post/PostCycle.h"
#include "post/internal/PostMachine.h"
#include "post/PostMove.h"
#include "tests/post/posting_table_trace.h"
#include "tests/support/posting_fixture.h"
#include "tests/support/posting_moves.h"

namespace posting_test {
namespace {

using PostingRun = PostingFixture;

// Numbered blocks N10, N20 ...; tool change macros that name the tool.
void Mill(PostDefinition_t* d) {
  // None of these startup lines names [SEQNUM], so they come out unnumbered. Numbering belongs to
  // the templates here, not to every line written, which is why the first number in the program
  // falls on the T3 M06 line.
  quenlow_examples::SetLines(d->StartupProgramCode, {u"%", u"G21 G90"});
  // The first tool loaded uses this macro and a later change uses Macro, which stops the spindle
  // with M05 first. The comment line takes no number, so "(FIRST TOOL)" is followed by N10, not
  // N20.
  quenlow_examples::SetLines(d->ToolChange.FirstMacro, {u"(FIRST TOOL)", u"[SEQ_PRECHAR][SEQNUM] T[TOOL_NUM] M06"});
  quenlow_examples::SetLines(d->ToolChange.Macro, {u"[SEQ_PRECHAR][SEQNUM] M05", u"[SEQ_PRECHAR][SEQNUM] T[TOOL_NUM] M06"});
  quenlow_examples::SetLines(d->EndProgramCode, {u"M30", u"%"});
  // The number of the FOFFSET record is put behind this text, so FOFFSET/ON,4 gives G54.
  quenlow_examples::SetText(d->Misc.WorkOffset, u"G5");
}

// Two repeats are deliberate: the point 10,0,-1 is given twice and tool 3 is loaded twice.
// Dropping either would lose the check that a repeat writes no move, or no macro.
const char* kTwoTools =
    "LOADTL/3,LENGTH,40\n"
    "SPINDL/RPM,1500,CLW\n"
    "COOLNT/FLOOD\n"
    "RAPID\n"
    "GOTO/0,0,10\n"
    "FEDRAT/MMPM,300\n"
    "GOTO/0,0,-1\n"
    "GOTO/10,0,-1\n"
    "GOTO/10,0,-1\n"
    "PPRINT/SECOND TOOL\n"
    "LOADTL/3,LENGTH,40\n"
    "GOTO/10,5,-1\n"
    "LOADTL/7,LENGTH,55\n"
    "SPINDL/RPM,2000,CCLW\n"
    "COOLNT/MIST,NEXT\n"
    "RAPID\n"
    "GOTO/20,5,10\n";

// The expected blocks do not simply follow the record order. For tool 7 the CL gives spindle and
// then coolant, yet M07 comes out before S2000 M04. For tool 3 the spindle block comes first and
// M08 after it.
TEST_F(PostingRun, ToolChangesSpindleCoolantAndModalMoves) {
  ASSERT_EQ(Open(WriteDefinition(Mill)), 0);
  ASSERT_EQ(Post(kTwoTools), 0);
  // With null for both files the end code goes nowhere, so M30 and % are absent below and the last
  // expected block is N130.
  PostEmitProgramEnd(session_.Definition, &session_.Variables, nullptr, nullptr);
  const std::vector<std::string> expected = {
      "%",
      "G21 G90",
      "(FIRST TOOL)",
      "N10 T3 M06",
      "N20 S1500 M03",
      "N30 M08",
      "N40 G00 X0. Y0. Z10.",
      "N50 G01 Z-1. F300.",
      "N60 X10.",
      // The repeated point writes nothing. The same tool loaded again writes
      // no macro, but the spindle block and every coordinate come again.
      "(SECOND TOOL)",
      "N70 S1500 M03",
      "N80 X10. Y5. Z-1.",
      "N90 M05",
      "N100 T7 M06",
      "N110 M07",
      "N120 S2000 M04",
      "N130 G00 X20. Y5. Z10.",
  };
  EXPECT_EQ(Lines(Program()), expected) << Program();
  EXPECT_EQ(Errors(), 0);
}

// The listing numbers CL records from 0 and echoes what a record caused beneath it, indented by
// two tabs. Those numbers are independent of the N numbers: record 3 produces block N20.
TEST_F(PostingRun, ListingNumbersEchoesBlocksAndCounts) {
  ASSERT_EQ(Open(WriteDefinition(Mill)), 0);
  // Post() returns 0 although the last GOTO is refused, since a refused record does not fail the
  // run. It shows in Errors() and in the value Close() returns, both 1 here. The feed of 20000 is
  // clamped to 10000 and the next cutting move carries the clamped value.
  ASSERT_EQ(Post("RAPID\nGOTO/1,2,3\nFEDRAT/MMPM,20000\nGOTO/1,2,0\nDWELL/2\nGOTO/1,2,0,0,0,1\n"), 0);
  EXPECT_EQ(Errors(), 1);
  EXPECT_EQ(Warnings(), 2);
  EXPECT_EQ(Close(), 1);
  const std::vector<std::string> expected = {
      "0\tRAPID",
      "\t\tNote: RAPID stays in force until the next FEDRAT",
      "1\tGOTO/1.000000,2.000000,3.000000",
      "\t\tN10 G00 X1. Y2. Z3.",
      "2\tFEDRAT/MMPM,20000.000000",
      "Feedrate Value 20000.000000 -> 10000.000000",
      "",
      "Angular Feedrate Value 20000.000000 -> 10000.000000",
      "",
      "3\tGOTO/1.000000,2.000000,0.000000",
      "\t\tN20 G01 Z0. F10000.",
      "4\tDWELL/2.000000",
      "\t\tWarning: DWELL not posted",
      "5\tGOTO/1.000000,2.000000,0.000000,0.000000,0.000000,1.000000",
      "\t\tError: GOTO with tool axis not posted: the CL document has no rotary axis (a text CL file gives none: "
      "write tool-axis moves as GOTO4AX or GOTO5AX under a ROT4AXIS or ROT5AXIS set-up)",
      "# of error is 1",
      "# of warning is 2",
      "",
  };
  EXPECT_EQ(Lines(Listing()), expected) << Listing();
}

// The warning count is compared exactly, so a warning raised by SPINDL/OFF would make it 3 and
// fail the test.
TEST_F(PostingRun, SpindleOffChangesNoSpeedAndCountsNoWarning) {
  ASSERT_EQ(Open(WriteDefinition(Mill)), 0);
  ASSERT_EQ(Post("SPINDL/RPM,1500,CLW\nSPINDL/OFF\nSPINDL/RPM,20000\n"), 0);
  EXPECT_EQ(Warnings(), 2);  // 20000 is above the highest speed: speed and maximum clamped
  EXPECT_EQ(std::u16string(Var(TABSLOT_SPINDLE_SPD)->ValueText), u"12000");
}

// The feed and the motion code are both modal here. The second FEDRAT repeats 100 and writes
// nothing, and the later moves carry just the coordinate that changed.
TEST_F(PostingRun, FeedBlockOfItsOwnAndModalFeed) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) {
              // With 0 the feed gets a block of its own ahead of the move. The tests that leave
              // this setting alone find F at the end of the G01 block instead.
              d->Feedrate.OutputPlace = 0;
              d->General.UseSequencNo = 0;
            })),
            0);
  ASSERT_EQ(Post("FEDRAT/MMPM,100\nGOTO/0,0,0\nFEDRAT/MMPM,100\nGOTO/1,0,0\nFEDRAT/MMPM,150\nGOTO/2,0,0\n"), 0);
  const std::vector<std::string> expected = {"F100.", "G01 X0. Y0. Z0.", "X1.", "F150.", "X2."};
  EXPECT_EQ(Lines(Program()), expected) << Program();
}

// RAPID holds for both following moves, so the second one is just X3. under the same G00. The
// FEDRAT then brings back G01.
TEST_F(PostingRun, RapidThenFeedRestoresTheLinearCode) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) { d->General.UseSequencNo = 0; })), 0);
  ASSERT_EQ(Post("FEDRAT/MMPM,100\nGOTO/0,0,0\nRAPID\nGOTO/0,0,5\nGOTO/3,0,5\nFEDRAT/MMPM,100\nGOTO/3,0,0\n"), 0);
  // After the rapid feed the programmed feed is written again.
  const std::vector<std::string> expected = {"G01 X0. Y0. Z0. F100.", "G00 Z5.", "X3.", "G01 Z0. F100."};
  EXPECT_EQ(Lines(Program()), expected) << Program();
}

TEST_F(PostingRun, IncrementalMode) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) {
              d->General.UseSequencNo = 0;
              // Mode 1 writes distances from the previous point. The first move counts from zero
              // and writes all three axes; the second writes 12.5 - 10 = 2.5.
              d->General.Mode = 1;
            })),
            0);
  ASSERT_EQ(Post("FEDRAT/MMPM,100\nGOTO/10,0,0\nGOTO/12.5,0,0\n"), 0);
  const std::vector<std::string> expected = {"G01 X10. Y0. Z0. F100.", "X2.5"};
  EXPECT_EQ(Lines(Program()), expected) << Program();
  // The table keeps the absolute position even when the program is incremental. The next distance
  // is taken from it, so storing 2.5 here would put later moves out.
  EXPECT_EQ(Var(TABSLOT_NEXT_ABS_X)->DoubleValue, 12.5);
}

TEST_F(PostingRun, ZScaleAndToolLengthFromTheEnvironment) {
  // The loaded tool's length is added to Z: 5 + 100 gives the Z105. looked for below.
  PostEnvSet(u"QJPOST_ZOFFSETBYTOOLLENGTH", u"1");
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) { d->General.UseSequencNo = 0; })), 0);
  ASSERT_EQ(Post("LOADTL/1,LENGTH,100\nFEDRAT/MMPM,100\nGOTO/0,0,5\n"), 0);
  EXPECT_NE(Program().find("Z105."), std::string::npos) << Program();
  ASSERT_EQ(Close(), 0);

  // Clears the length setting, so that the second half tests the scale factor by itself.
  PostEnvReset();
  // The factor applies to Z and leaves X and Y alone: -2.5 becomes -5 while X1. and Y1. stay as
  // given.
  PostEnvSet(u"QJPOST_ZSCALEFACTOR", u"2");
  // The second half compares the whole program, so blocks of the first half must not still be in
  // the file.
  std::filesystem::remove(dir_ / "out.nc");
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) { d->General.UseSequencNo = 0; })), 0);
  ASSERT_EQ(Post("FEDRAT/MMPM,100\nGOTO/1,1,-2.5\n"), 0);
  EXPECT_EQ(Lines(Program()), std::vector<std::string>{"G01 X1. Y1. Z-5. F100."}) << Program();
}

// After the offset block the same point is written again in full, because its coordinates now mean
// another place. This happens once: the third GOTO to that point writes nothing. G01 and F stay in
// force and are not repeated.
TEST_F(PostingRun, WorkOffsetForcesEveryCoordinate) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) {
              // Mill() has to run first, since the two settings after it replace values it has
              // set. In the other order its startup lines would return and head the program.
              Mill(d);
              d->General.UseSequencNo = 0;
              quenlow_examples::SetLines(d->StartupProgramCode, {});
            })),
            0);
  ASSERT_EQ(Post("FEDRAT/MMPM,100\nGOTO/1,2,3\nFOFFSET/ON,4\nGOTO/1,2,3\nGOTO/1,2,3\n"), 0);
  const std::vector<std::string> expected = {"G01 X1. Y2. Z3. F100.", "G54", "X1. Y2. Z3."};
  EXPECT_EQ(Lines(Program()), expected) << Program();
}

TEST_F(PostingRun, CommentsAndCoolantWithTheNextMove) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) {
              d->General.UseSequencNo = 0;
              quenlow_examples::SetText(d->General.CommentStartChar, u"; ");
              quenlow_examples::SetText(d->General.CommentEndChar, u"");
            })),
            0);
  // NEXT holds the coolant code back and puts M08 inside the block of the following move. A PPRINT
  // text that begins with $ is written as a plain program line without the comment characters, so
  // $M00 becomes M00.
  ASSERT_EQ(Post("PPRINT/ROUGHING\nCOOLNT/FLOOD,NEXT\nFEDRAT/MMPM,100\nGOTO/1,0,0\nPPRINT/$M00\n"), 0);
  const std::vector<std::string> expected = {"; ROUGHING", "G01 X1. Y0. Z0. M08 F100.", "M00"};
  EXPECT_EQ(Lines(Program()), expected) << Program();
}

// INVTFEED/ON writes nothing until a move follows, and the second move does not repeat G93.
// INVTFEED/OFF needs no move after it: G94 is written although the CL ends there.
TEST_F(PostingRun, InverseTimeOnBeforeTheFirstMoveOnly) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) {
              d->General.UseSequencNo = 0;
              quenlow_examples::SetText(d->Feedrate.InverseTimeFeedRateOn, u"G93");
              quenlow_examples::SetText(d->Feedrate.InverseTimeFeedRateOff, u"G94");
            })),
            0);
  ASSERT_EQ(Post("FEDRAT/MMPM,100\nINVTFEED/ON\nGOTO/1,0,0\nGOTO/2,0,0\nINVTFEED/OFF\n"), 0);
  const std::vector<std::string> expected = {"G93", "G01 X1. Y0. Z0. F100.", "X2.", "G94"};
  EXPECT_EQ(Lines(Program()), expected) << Program();
}

// The PAINT records alone drive the macros; the CL holds no GOTO. The comparison fixes that each
// macro is written once and in which order, but not at which of the four changes of kind it
// appears.
TEST_F(PostingRun, CutMotionMacrosOnMoveKindChanges) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) {
              d->General.UseSequencNo = 0;
              d->Motion.OutputCutMacroBeforePlunge = 1;
              quenlow_examples::SetLines(d->CutMotionStartupCode, {u"(START CUT)"});
              quenlow_examples::SetLines(d->CutMotionEndCode, {u"(END CUT)"});
            })),
            0);
  // TRANSFER, PLUNGE, CUT, RETRACT, TRANSFER as PAINT colours 4, 6, 3, 7, 4.
  ASSERT_EQ(Post("PAINT/COLOR,4\nPAINT/COLOR,6\nPAINT/COLOR,3\nPAINT/COLOR,7\nPAINT/COLOR,4\n"), 0);
  EXPECT_EQ(Lines(Program()), (std::vector<std::string>{"(START CUT)", "(END CUT)"})) << Program();
}

TEST_F(PostingRun, RecordsOfLaterBuildersAreReportedNotSilentlyDropped) {
  ASSERT_EQ(Open(WriteDefinition(Mill)), 0);
  // A record that cannot be posted is counted and listed, and the run goes on to the next one, so
  // Post() still returns 0. The GOTO5AX adds two of the three errors because it arrives while the
  // drilling cycle is in force.
  ASSERT_EQ(Post("GOTO/1,2,3,0,0,1\nCYCLE/DRILL,2.5,CLEAR,0.1\nGOTO5AX/1,2,3,10,CLW,20,CCLW\n"
                 "ROTABL/AAXIS,ABS,90,CLW,0\nROT4AXIS/30,CLW\n",
                 2),
            0);
  // The tool-axis move without a rotary axis, the cycle point (the five-axis
  // move) without a cycle block and the five-axis move without a block.
  EXPECT_EQ(Errors(), 3);
  EXPECT_EQ(Warnings(), 1);  // ROTABL; the set-up waits for a move that does not come
  const std::string listing = Listing();
  EXPECT_NE(listing.find("Error: GOTO with tool axis not posted"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Error: CYCLE not posted"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Warning: ROTABL not posted"), std::string::npos) << listing;
}

// The documents of one run share the modal state and the record numbers. The first document has
// records 0 and 1, so the second starts at 2, and its move is just X2. because Y, Z, G01 and the
// feed still hold.
TEST_F(PostingRun, TwoDocumentsNumberTheListingOnAndKnowTheNextTool) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) { d->General.UseSequencNo = 0; })), 0);
  auto a = dir_ / "a.cl";
  auto b = dir_ / "b.cl";
  WriteFile(a, "FEDRAT/MMPM,100\nGOTO/1,0,0\n");
  WriteFile(b, "GOTO/2,0,0\n");
  ClsDocument_t* da = PostOpenClFile(Wide(a.string()).c_str());
  ClsDocument_t* db = PostOpenClFile(Wide(b.string()).c_str());
  ASSERT_NE(da, nullptr);
  ASSERT_NE(db, nullptr);
  UStrCopyBounded(da->toolName, kClsToolNameCapacity, u"EM6");
  UStrCopyBounded(db->toolName, kClsToolNameCapacity, u"DR3");
  // The files are opened and closed here because PostRun() is called directly with several
  // documents, without going through Post().
  FILE* program = UStrOpenFile(session_.Names->Name[POST_NAME_PROGRAM], u"a");
  FILE* listing = UStrOpenFile(session_.Names->Name[POST_NAME_LISTING], u"a");
  ArrayPtr_t* docs = nullptr;
  ArrayPtrCreate(2, 2, &docs);
  ArrayPtrAdd(da, docs);
  ArrayPtrAdd(db, docs);
  EXPECT_EQ(PostRun(&session_, docs, 0, 0, session_.Definition, &session_.Variables, program, listing), 0);
  // Closing flushes the buffered text. It must come before Program() and Listing() read the files
  // back.
  std::fclose(program);
  std::fclose(listing);
  // After the run the table holds the tool name of the last document posted.
  EXPECT_EQ(std::u16string(Var(TABSLOT_TOOL_NAME)->ValueText), u"DR3");
  EXPECT_EQ(da->records, nullptr);  // posting consumes the records
  EXPECT_EQ(db->records, nullptr);
  // ... into the documents' pools, in order, for the next build to reuse.
  ASSERT_EQ(BsListCount(da->pool), 2);
  EXPECT_EQ(BsListCount(db->pool), 1);
  EXPECT_EQ(da->pool->type, CLS_REC_FEDRAT);
  EXPECT_EQ(ClsNext(da->pool)->type, CLS_REC_GOTO);
  // Keeps the address of the first pooled record, to prove below that a new record takes that one
  // instead of fresh memory.
  const CLSToolOp_t* pooled = da->pool;
  CLSToolOp_t* reused = nullptr;
  // The pool's head was a FEDRAT record and is handed out as a COMMAND, so a reused record changes
  // type. The pool shrinks from two records to one.
  ASSERT_EQ(ClsNewRecord(CLS_REC_COMMAND, da, &reused), ERR_OK);
  EXPECT_EQ(reused, pooled);
  EXPECT_EQ(BsListCount(da->pool), 1);
  ClsSetCommandTexts(static_cast<ClsCommand_t*>(reused->payload), u"PPRINT", u"AGAIN");
  // A record taken from the pool is in no list. Appending it puts it back in the document before
  // the document is destroyed.
  ClsAppendRecord(da, reused);
  // The array holds pointers to the documents and does not own them, so it is freed by itself and
  // each document is destroyed separately.
  ArrayPtrFree(docs);
  ClsDestroy(&da);
  ClsDestroy(&db);
  EXPECT_NE(Listing().find("2\tGOTO/2.000000"), std::string::npos) << Listing();
  EXPECT_EQ(Lines(Program()), (std::vector<std::string>{"G01 X1. Y0. Z0. F100.", "X2."}));
  // Without a document array the run is refused with -2, and the null files do no harm.
  EXPECT_EQ(PostRun(&session_, nullptr, 0, 0, session_.Definition, &session_.Variables, nullptr, nullptr), -2);
}

TEST_F(PostingRun, ToolListAsComments) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) {
              d->ToolChange.OutputToolListAsComments = 1;
              quenlow_examples::SetLines(d->StartupProgramCode, {u"%"});
            })),
            0);
  // The name must be added after Open() and before the first Post(), because the list is written
  // once at the head of the program, behind the startup code.
  PostSessionAddToolName(&session_, u"EM10 FLAT");
  // The PPRINT is just there to start the program. Its text stands directly inside the comment
  // characters as "(X)", whereas the lines of the tool list have a blank on either side.
  ASSERT_EQ(Post("PPRINT/X\n"), 0);
  const std::vector<std::string> expected = {"%", "( BEGIN TOOL LIST )", "( EM10 FLAT )", "( ENDOF TOOL LIST )",
                                             "(X)"};
  EXPECT_EQ(Lines(Program()), expected) << Program();
}

}  // namespace
}  // namespace posting_test

namespace posting_test {
namespace {

TEST_F(PostingRun, StockBoxToolChangePointAndExtrusion) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) {
              d->PrintingSectionsRead = 1;  // the writer writes the printing sections
              d->Extrusion.NumOfDecimalPlaces = 3;
            })),
            0);
  // The two corners also give the box size: the length in Z is 0.5 - (-3) = 3.5. The texts are in
  // program format, which keeps the decimal point and drops trailing zeros, so -2 reads "-2.".
  const double lo[3] = {-1, -2, -3};
  const double hi[3] = {10, 20, 0.5};
  PostSetStockBox(lo, hi, session_.Definition);
  EXPECT_EQ(std::u16string(Var(TABSLOT_STOCK_MIN_Y)->ValueText), u"-2.");
  EXPECT_EQ(std::u16string(Var(TABSLOT_STOCK_LENGTH_Z)->ValueText), u"3.5");
  ASSERT_EQ(Post("TLCHPT/1,2,300\nFEDRAT/MMPM,100\nGOTO/0,0,0\n"), 0);
  EXPECT_EQ(std::u16string(Var(TABSLOT_TOOL_CHG_PT_Z)->ValueText), u"300.");
  EXPECT_NE(Listing().find("TLCHPT/1.000000,2.000000,300.000000"), std::string::npos) << Listing();

  // Rounded to the three decimals set above, 0.12345 becomes 0.123.
  ClsExtrusion_t e{{0.12345, 0, 0, 0}};
  EXPECT_EQ(PostSetExtrusion(&e, session_.Definition), 1);
  EXPECT_EQ(std::u16string(Var(TABSLOT_EXTRUSION)->ValueText), u"0.123");
  EXPECT_EQ(Var(TABSLOT_EXTRUSION_BLK)->Info, TAB_INFO_DUE);
  // An amount of zero must not leave a block waiting. The entry goes from due back to written, so
  // the extrusion block is no longer owed to the program.
  e.values[0] = 0;
  PostSetExtrusion(&e, session_.Definition);
  EXPECT_EQ(Var(TABSLOT_EXTRUSION_BLK)->Info, TAB_INFO_WRITTEN);

  PostSetTimeStamp();
  // The time differs from run to run, so the test looks for the separator between the parts of the
  // text and not for a fixed value.
  EXPECT_NE(std::u16string(Var(TABSLOT_TIME_STAMP)->ValueText).find(u", "), std::u16string::npos);
}

TEST_F(PostingRun, ZFirstBlockWritesZBeforeXAndY) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) {
              d->General.UseSequencNo = 0;
              quenlow_examples::SetText(d->Motion.BlockPrefix, u"");
              quenlow_examples::SetText(d->Motion.BlockPostfix, u"");
            })),
            0);
  const Vec3_t p = {1, 2, 3};
  // Sets the move directly in the table, without a CL file. No feed is set, so the blocks carry no
  // F word.
  PostSetLinearMove(&p, nullptr, nullptr, 0, session_.Definition, nullptr);
  FILE* program = UStrOpenFile(session_.Names->Name[POST_NAME_PROGRAM], u"a");
  // One call writes two lines, Z first and then X and Y. G01 stands in the first line and is
  // already in force for the second.
  EXPECT_EQ(PostEmitZFirstBlock(session_.Definition, &session_.Variables, program, nullptr), 1);
  std::fclose(program);
  EXPECT_EQ(Lines(Program()), (std::vector<std::string>{"G01Z3.", "X1.Y2."})) << Program();
}

}  // namespace
}  // namespace posting_test

// Posting runs with arcs, cycles, thread cycles and rotary moves: the run
// hands each record to its builder and writes the blocks in the order the
// motion sequence gives.
namespace posting_test {
namespace {

using PostingRunOnMill = MillFixture;
using quenlow_examples::SetLines;
using quenlow_examples::SetText;

// An optimised cycle writes its full block once and then just the coordinates that change. A feed
// record in between ends the short form: the next hole repeats depth, clearance and feed, but not
// G81, which is still active.
TEST_F(PostingRunOnMill, OptimisedCyclesShortenRepeatedHolesAndKeepFeeds) {
  OpenMill([](PostDefinition_t* d) {
    d->Cycles.Optimize = 1;
    // This template is used for the repeated holes. It names X and Y alone, so a hole that differs
    // in depth could not be expressed by it.
    SetText(d->Cycles.OptCycleCoordBlk, u"[SEQ_PRECHAR][SEQNUM] [NEXT_X] [NEXT_Y]");
  });
  // For the first hole Z-5. is 0 - 5 and R2. is 0 + 2. The block has no X or Y because the rapid
  // already stands over 10,20. G80 appears for the last CYCLE/OFF alone, since the earlier one is
  // followed by an identical cycle.
  ASSERT_EQ(Post("RAPID\nGOTO/10,20,10\nCYCLE/DRILL,5,CLEAR,2,IPM,100\nGOTO/10,20,0\nRAPID\nGOTO/30,20,0\n"
                 "CYCLE/OFF\nCYCLE/DRILL,5,CLEAR,2,IPM,100\nGOTO/50,20,0\nFEDRAT/MMPM,200\nGOTO/70,20,0\n"
                 "CYCLE/OFF\n"),
            0);
  const std::vector<std::string> expected = {
      "G00 X10. Y20. Z10.",
      "G98 G81 Z-5. R2. F100.0",
      "X30.",  // the rapid between the holes is not written
      "X50.",  // nor the cycle that ends and starts again alike
      "G98 X70. Z-5. R2. F100.0",  // after the feed record the full block again
      "G80",
  };
  EXPECT_EQ(Blocks(), expected);
  EXPECT_NE(Listing().find("FEDRAT/MMPM,200"), std::string::npos) << Listing();
  EXPECT_EQ(Errors(), 0);
}

TEST_F(PostingRunOnMill, StepDrillingWritesALinePerStep) {
  OpenMill([](PostDefinition_t* d) {
    // The first line is the approach and comes out once; the line that names STEP_NEXT_Z is
    // repeated per step.
    SetLines(d->Cycles.DeepCode, {u"[SEQ_PRECHAR][SEQNUM] G00 [NEXT_X] [NEXT_Y]", u"G01 Z[STEP_NEXT_Z]"});
  });
  // With depth 10 and increment 3 the lines go to 6, 9 and then 12, which is cut back to the depth
  // of 10. The hole point is at Z0, so these read Z-6., Z-9. and Z-10.
  ASSERT_EQ(Post("GOTO/0,0,5\nCYCLE/DRILL,DEEP,10,INCR,3,CLEAR,2,IPM,100\nGOTO/10,0,0\nCYCLE/OFF\n"), 0);
  // Four steps: three lines at min(depth, i * incr + start) below the hole.
  const std::vector<std::string> expected = {"G01 X0. Y0. Z5.", "G00 X10.", "G01 Z-6.", "G01 Z-9.", "G01 Z-10.",
                                             "G80"};
  EXPECT_EQ(Blocks(), expected);
}

TEST_F(PostingRunOnMill, RadiusFormArcs) {
  OpenMill([](PostDefinition_t* d) {
    // Format 0 goes with the template below, which names the radius instead of the centre.
    d->Circle.Format = 0;
    SetLines(d->Circle.BlockXY, {u"[CIR_PLANE] [G_CODE] [NEXT_X] [NEXT_Y] [NEXT_R]"});
  });
  // The first arc is a quarter turn about 0,0; its axis points up (k = 1), which gives G03 and
  // R10. The second is a half turn from 0,10 to 0,0 about 0,5 with the axis down, which gives G02
  // and R5. X stays 0 there and G17 still holds, so neither is repeated.
  ASSERT_EQ(Post("GOTO/10,0,0\nCIRCLE/0,0,0,0,0,1,10\nGOTO/0,10,0\nCIRCLE/0,5,0,0,0,-1,5\nGOTO/0,0,0\n"), 0);
  const std::vector<std::string> expected = {"G01 X10. Y0. Z0.", "G17 G03 X0. Y10. R10.", "G02 Y0. R5."};
  EXPECT_EQ(Blocks(), expected);
}

// The drill point has the same X and Y as the rapid before it. The tool change makes every
// coordinate due again, so the cycle block must name X10. Y20. once more. The cycle itself stays
// in force across the LOADTL.
TEST_F(PostingRunOnMill, HoleRightAfterAToolChangeIsStillDrilled) {
  OpenMill([](PostDefinition_t* d) { SetLines(d->ToolChange.FirstMacro, {u"T[TOOL_NUM] M6"}); });
  ASSERT_EQ(Post("RAPID\nGOTO/10,20,10\nCYCLE/DRILL,5,CLEAR,2,IPM,100\nLOADTL/2\nGOTO/10,20,0\nCYCLE/OFF\n"), 0);
  const std::vector<std::string> blocks = Blocks();
  // An assertion, so that the indexes below cannot run past the end. More blocks may follow, such
  // as the one that ends the cycle.
  ASSERT_GE(blocks.size(), 4u) << Program();
  EXPECT_EQ(blocks[1], "T2 M6");
  EXPECT_EQ(blocks[3], "G98 G81 X10. Y20. Z-5. R2. F100.0");  // after the tool change's spindle block
}

TEST_F(PostingRunOnMill, FullCircleIsWrittenAlthoughItEndsWhereItStarts) {
  OpenMill();
  ASSERT_EQ(Post("GOTO/10,0,0\nCIRCLE/0,0,0,0,0,1,10\nGOTO/10,0,0\n"), 0);
  const std::vector<std::string> expected = {"G01 X10. Y0. Z0.", "G17 G03 I-10. J0."};
  EXPECT_EQ(Blocks(), expected);
}

TEST_F(PostingRunOnMill, ArcLimitSplitsAFullCircleInTheRun) {
  OpenMill([](PostDefinition_t* d) {
    d->Circle.LimitArcs = 1;
    // A full turn of 360 degrees is over the limit of 180 and becomes two half turns.
    d->Circle.LimitAngle = 180;
  });
  ASSERT_EQ(Post("GOTO/10,0,0\nCIRCLE/0,0,0,0,0,-1,10\nGOTO/10,0,0\nGOTO/20,0,0\n"), 0);
  // The first half runs from X10 to X-10 with I = 0 - 10. The second starts at X-10, so its centre
  // offset changes sign: I = 0 - (-10) = 10. Leaving the centre words out as unchanged would be
  // wrong for split arcs, because they count from each new start.
  const std::vector<std::string> expected = {"G01 X10. Y0. Z0.", "G17 G02 X-10. I-10. J0.",
                                             "X10. I10. J0.", "G01 X20."};
  EXPECT_EQ(Blocks(), expected);
}

TEST_F(PostingRunOnMill, BoxThreadCycleConsumesItsRecords) {
  OpenMill([](PostDefinition_t* d) {
    SetText(d->Cycles.TurnCycleThreadBoxCycle, u"G92");
    SetLines(d->Cycles.TurnCycleThreadBoxCycleCode, {u"[SEQ_PRECHAR][SEQNUM] [G_CODE] [NEXT_X] [NEXT_Z] F[THREAD_PITCH]"});
  });
  // In this form each pass is a GOTO between CYCLE/ON and CYCLE/THREAD,END and writes a line of
  // its own. The point before CYCLE/ON repeats the start and writes nothing. F1.5 is the pitch,
  // the sixth number of the record.
  ASSERT_EQ(Post("GOTO/25,0,5\n"
                 "CYCLE/THREAD,BOXCYCLE,OD,20,17,30,0,60,1.5,0,0.92,0.3,RIGHT,CCLW,1,0.1,0.05,0\n"
                 "GOTO/25,0,5\nCYCLE/ON\nGOTO/19,0,-30\nGOTO/18.5,0,-30\nCYCLE/THREAD,END\nGOTO/40,0,40\n"),
            0);
  const std::vector<std::string> blocks = Blocks();
  ASSERT_EQ(blocks.size(), 4u) << Program();
  EXPECT_EQ(blocks[1], "G92 X19. Z-30. F1.5");
  // G92 and Z-30. are still in force and are left out, but the pitch word comes again with the
  // second pass.
  EXPECT_EQ(blocks[2], "X18.5 F1.5");
  // Finding the text at position 0 compares the beginning of the block, so words after the
  // coordinates are left open.
  EXPECT_EQ(blocks[3].rfind("G01 X40. Z40.", 0), 0u) << blocks[3];
  // Every record of the cycle is numbered in the listing.
  const std::string listing = Listing();
  for (int n = 0; n <= 7; ++n) EXPECT_NE(listing.find(std::to_string(n) + "\t"), std::string::npos) << n;
  EXPECT_EQ(Errors(), 0);
}

// Unlike the box cycle, a single line stands for the whole thread. It takes its end point from the
// GOTO before CYCLE/ON, 19,0,-30; the GOTO to X18 inside the cycle writes nothing.
TEST_F(PostingRunOnMill, AutomaticThreadCycleWritesItsCodeOnceAtTheStart) {
  OpenMill([](PostDefinition_t* d) {
    SetText(d->Cycles.TurnCycleThreadAutomatic, u"G76");
    SetLines(d->Cycles.TurnCycleThreadAutomaticCode, {u"[SEQ_PRECHAR][SEQNUM] [G_CODE] [NEXT_X] [NEXT_Z] P[THREAD_PITCH]"});
  });
  ASSERT_EQ(Post("GOTO/25,0,5\n"
                 "CYCLE/THREAD,AUTOMATIC,OD,20,17,30,0,60,1.5,0,0.92,0.3,RIGHT,CCLW,1,0.1,0.05,0\n"
                 "GOTO/19,0,-30\nCYCLE/ON\nGOTO/18,0,-30\nCYCLE/OFF\nGOTO/40,0,40\n"),
            0);
  const std::vector<std::string> blocks = Blocks();
  ASSERT_EQ(blocks.size(), 3u) << Program();
  EXPECT_EQ(blocks[1], "G76 X19. Z-30. P1.5");
  EXPECT_EQ(blocks[2].rfind("G01 X40. Z40.", 0), 0u) << blocks[2];
}

TEST_F(PostingRunOnMill, RotarySetupBeforeOrAfterTheToolChange) {
  // Shared by both halves, so the environment setting is the one difference between the two runs.
  auto build = [](PostDefinition_t* d) {
    quenlow_examples::SetArcsCyclesRotary(d);
    SetLines(d->ToolChange.FirstMacro, {u"T[TOOL_NUM] M6"});
  };
  OpenMill(build);
  // By default the tool change and its spindle block come first and the rotary angle after them,
  // directly before the move.
  ASSERT_EQ(Post("LOADTL/1\nROT4AXIS/30,CLW\nGOTO/1,2,3\n", 1), 0);
  EXPECT_EQ(Blocks(), (std::vector<std::string>{"T1 M6", "S10 M3", "A30.", "G01 X1. Y2. Z3."}));
  Close();
  std::filesystem::remove(dir_ / "out.nc");
  // Setting this variable moves the rotary block ahead of the tool change. The records and the
  // other blocks stay the same.
  PostEnvSet(u"ZELTPOST_SETUPBEFORETOOLCHANGE", u"");
  OpenMill(build);
  ASSERT_EQ(Post("LOADTL/1\nROT4AXIS/30,CLW\nGOTO/1,2,3\n", 1), 0);
  EXPECT_EQ(Blocks(), (std::vector<std::string>{"A30.", "T1 M6", "S10 M3", "G01 X1. Y2. Z3."}));
}

TEST_F(PostingRunOnMill, FourAxisMovesAboutTheDocumentsRotaryAxisWithModalAngles) {
  OpenMill([](PostDefinition_t* d) { quenlow_examples::SetArcsCyclesRotary(d); });
  // With modal angles a rotary word is written when the angle changes. The third point has the
  // same tool axis as the second, so its block is X7. without A90.
  PostEnvSet(u"QJPOST_ANGLE_MODAL", u"1");
  posting_test::WriteFile(dir_ / "w.cl", "GOTO/5,0,10,0,0,1\nGOTO/6,10,0,0,1,0\nGOTO/7,10,0,0,1,0\n");
  ClsDocument_t* doc = PostOpenClFile(posting_test::Wide((dir_ / "w.cl").string()).c_str());
  ASSERT_NE(doc, nullptr);
  // A text CL file gives no rotary axis, and tool-axis moves are refused without one, so it is set
  // on the opened document before posting. About X, turning the tool axis 0,1,0 upright takes 90
  // degrees and carries Y10 Z0 to Y0 Z10. That is where the first move already stands, so the
  // second block names just X and A.
  doc->rotaryAxis = {1, 0, 0};
  ASSERT_EQ(PostDocument(doc, 1), 0);
  const std::vector<std::string> expected = {"G01 X5. Z10.", "X6. A90.", "X7."};
  EXPECT_EQ(Blocks(), expected);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(PostingRunOnMill, RotarySetupBlockBeforeTheNextMoveWithEveryCoordinate) {
  OpenMill([](PostDefinition_t* d) { quenlow_examples::SetArcsCyclesRotary(d); });
  // The set-up waits for the next move. It then makes every coordinate due, so the same point is
  // written in full behind A30. although nothing in it has changed.
  ASSERT_EQ(Post("GOTO/1,2,3\nROT4AXIS/30,CLW\nGOTO/1,2,3\n", 1), 0);
  const std::vector<std::string> expected = {"G01 X1. Y2. Z3.", "A30.", "X1. Y2. Z3."};
  EXPECT_EQ(Blocks(), expected);
  // Without a rotary mode the set-up is ignored: the first move of the run
  // comes without a rotary word.
  ASSERT_EQ(Post("ROT4AXIS/45,CLW\nGOTO/1,2,3\n", 0), 0);
  // The program grows over both Post() calls: the first three blocks are from the run above and
  // just the last one is new.
  const std::vector<std::string> again = {"G01 X1. Y2. Z3.", "A30.", "X1. Y2. Z3.", "X1. Y2. Z3."};
  EXPECT_EQ(Blocks(), again);
}

}  // namespace
}  // namespace posting_test

// The short way of plain moves (a GOTO while nothing of the run waits for a
// move) against the general way, on generated runs of every kind of record
// the run posts between the moves: tool changes, spindle, coolant now and
// with the next move, inverse time, feeds, work offsets, comments that read
// the cycle heights, rapids, arcs, drilling and tapping cycles and a cycle
// the definition has no code for, rotary set-ups; posted a few statements at
// a time, with the due blocks, the cycle's values and Z written from outside
// between the parts: the program, the listing and the whole table after
// every part are the same both ways.
namespace posting_test {
namespace {

// A run of n statements of every kind.
std::string MakeMixedRun(unsigned seed, int n) {
  // The generator's sequence is fixed by the C++ standard, and the draws use plain remainders
  // instead of library distributions, whose results may differ between libraries. A seed named in
  // a failure therefore gives the same run elsewhere.
  std::mt19937 rng(seed);
  std::string cl = kRunStart;
  // The current point, carried from statement to statement so that each new one continues from
  // where the last ended.
  double p[3] = {2.0, 1.0, 5.0};
  char buf[200];
  for (int i = 0; i < n; ++i) {
    // Of the 40 values, 0 to 19 give line moves, 20 to 31 give one kind of record each, and the
    // remaining eight repeat the point. Half of the run is thus plain moves, with other records
    // scattered between them.
    const unsigned k = rng() % 40;
    if (k < 20) {
      AppendLineMove(rng, cl, p, rng() % 9);
    } else if (k == 20) {
      AppendQuarterCircle(rng, cl, p);
    } else if (k == 21) {
      AppendRapid(cl, p);
    } else if (k == 22) {
      AppendDrillCycle(rng, cl, p);
    } else if (k == 23) {
      // A tapping cycle, and a cycle the definition has no code for: their
      // holes follow.
      // Depths of more decimals than the program's round when they settle.
      static const char* const kCycles[] = {"CYCLE/TAP,2.34567,CLEAR,0.500,IPM,100\n",
                                            "CYCLE/DRILL,1.23456,CLEAR,0.12345,IPM,100\n",
                                            "CYCLE/CSINK,2.000,CLEAR,0.500,IPM,100\n"};
      cl += kCycles[rng() % 3];
      for (int h = 0; h < 2; ++h) {
        p[0] += 2.0;
        AppendGoto(cl, p);
      }
      // Ends the cycle, so that the moves drawn next are not taken as further holes.
      cl += "CYCLE/OFF\n";
    } else if (k == 24) {
      // Three tool numbers make loading the same tool again common. The two numbers are drawn in
      // separate statements because the order in which call arguments are evaluated is not fixed,
      // and a swap would change the run.
      const unsigned tool = 1 + static_cast<unsigned>(rng() % 3);
      const unsigned length = 40 + static_cast<unsigned>(rng() % 20);
      std::snprintf(buf, sizeof buf, "LOADTL/%u,LENGTH,%u\n", tool, length);
      cl += buf;
    } else if (k == 25) {
      static const char* const kSpindle[] = {"SPINDL/RPM,1500,CLW\n", "SPINDL/RPM,2500,CCLW\n", "SPINDL/OFF\n"};
      cl += kSpindle[rng() % 3];
    } else if (k == 26) {
      static const char* const kCoolant[] = {"COOLNT/FLOOD\n", "COOLNT/MIST,NEXT\n", "COOLNT/FLOOD,NEXT\n",
                                             "COOLNT/OFF\n"};
      cl += kCoolant[rng() % 4];
    } else if (k == 27) {
      cl += rng() % 2 == 0 ? "INVTFEED/ON\n" : "INVTFEED/OFF\n";
    } else if (k == 28) {
      std::snprintf(buf, sizeof buf, "FEDRAT/MMPM,%u\n", 100 + 50 * static_cast<unsigned>(rng() % 5));
      cl += buf;
    } else if (k == 29) {
      std::snprintf(buf, sizeof buf, "FOFFSET/ON,%u\n", 1 + static_cast<unsigned>(rng() % 3));
      cl += buf;
    } else if (k == 30) {
      // The text is filled in from the table, so a cycle height or Z that one way leaves out of
      // date shows up in the program itself.
      cl += "PPRINT/H [CYCL_Z_PLUS_DEPTH] [CYCL_DEPTH] [NEXT_Z]\n";
    } else if (k == 31) {
      std::snprintf(buf, sizeof buf, "ROT4AXIS/%u,CLW\n", 15 * static_cast<unsigned>(rng() % 6));
      cl += buf;
    } else {
      // The same point again: a move that changes nothing.
      AppendGoto(cl, p);
    }
  }
  cl += "FINI\n";
  return cl;
}

// Writes from outside between the parts: a due block, a cycle selected or
// its clearance changed without a CYCLE record, Z moved.
void WriteRunStateFromOutside(std::mt19937& rng, const PostDefinition_t* def) {
  // A slot without an entry is skipped, here and in the writes below.
  auto set = [](int slot, int value) {
    if (TabEntry_t* e = PostSessionSlot(slot)) TabSetInt(e, value);
  };
  // Changes the state of the entry and not its value: the block is owed again with what it already
  // holds.
  auto due = [](int slot) {
    if (TabEntry_t* e = PostSessionSlot(slot)) e->Info = TAB_INFO_DUE;
  };
  // Seven cases of equal weight: 0 to 5 by number and 6 in the default branch, which moves Z to a
  // value from 0 down to -1.75 in steps of 0.25.
  switch (rng() % 7) {
    case 0: due(TABSLOT_TOOL_NUM); break;
    case 1: due(TABSLOT_SPINDLE_BLK); break;
    case 2: set(TABSLOT_COOLANT_MODE, 3); break;
    case 3: set(TABSLOT_INV_TIME_FEEDRATE_FLAG, 1); break;
    case 4: set(TABSLOT_CYCL_TYPE, rng() % 2 == 0 ? 1 : POST_CYCLE_NONE); break;
    case 5:
      if (TabEntry_t* e = PostSessionSlot(TABSLOT_CYCL_CLEAR)) TabSetDouble(e, (rng() % 4) * 0.5);
      break;
    default:
      if (TabEntry_t* e = PostSessionSlot(TABSLOT_NEXT_Z)) PostSetCoordinate(e, (rng() % 8) * -0.25, def);
      break;
  }
}

class PostingPlainMoves : public PostingFixture {
 protected:
  // The switch is not part of the session, so it would carry over into later tests. It is turned
  // back on here even when a test stops at a failed assertion.
  void TearDown() override {
    PostSetPlainMoves(1);
    PostingFixture::TearDown();
  }

  // All that one way of posting leaves behind. tables and results have one entry per part, which
  // lets a difference be traced to the part where it began.
  struct Posted {
    std::vector<std::string> tables;
    std::vector<int> results;
    std::string program;
    std::string listing;
  };

  // plain: the short way on; optimize: CYCLES_Optimize, and the linear
  // block names a cycle height; outside: writes from outside between the
  // parts.
  Posted PostWay(const std::vector<std::string>& statements, unsigned seed, bool plain, bool optimize,
                 bool outside) {
    Posted p;
    // Both ways write to the same file names, so the output of the way before has to go first.
    std::filesystem::remove(dir_ / "out.nc");
    std::filesystem::remove(dir_ / "out.lis");
    EXPECT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) {
                quenlow_examples::BuildFanucMill(d);
                d->Cycles.Optimize = optimize ? 1 : 0;
                if (optimize) {
                  // Every linear block now shows a cycle height, so a value the short way fails to
                  // bring up to date alters the program as well as the table.
                  UStrCopyBounded(d->Motion.LinearBlock, POST_TEXT_SIZE,
                                  u"[G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] (D[CYCL_Z_PLUS_DEPTH])");
                }
              })),
              0);
    PostSetPlainMoves(plain ? 1 : 0);
    // Seeded alike for both ways, so that the parts and the writes from outside fall in the same
    // places. Drawing from it in a way that depends on plain would make the two runs incomparable.
    std::mt19937 rng(seed);
    PostInParts(
        statements, rng, 10, [&](const std::string& part) { p.results.push_back(Post(part, 1)); },
        [&](std::mt19937& r) {
          // Nothing is drawn when outside is off. That keeps the runs in step, because both ways
          // are called with the same value.
          if (outside && r() % 2 == 0) WriteRunStateFromOutside(r, session_.Definition);
          // The trace is taken after the write from outside, so it covers the very state the next
          // part starts from.
          p.tables.push_back(TableTrace(session_.Variables));
        });
    p.program = Program();
    p.listing = Listing();
    ResetSession();
    return p;
  }

  void Judge(unsigned seed, bool optimize, bool outside) {
    SCOPED_TRACE("seed " + std::to_string(seed) + (optimize ? ", optimised cycles" : "") +
                 (outside ? ", written from outside" : ""));
    const std::vector<std::string> statements = Statements(MakeMixedRun(seed, 300));
    const Posted general = PostWay(statements, seed, false, optimize, outside);
    const Posted plain = PostWay(statements, seed, true, optimize, outside);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(plain.tables.size(), general.tables.size());
    for (size_t i = 0; i < general.tables.size(); ++i) {
      // A fatal check, so the report names the first part that differs and not all the parts that
      // differ as a result of it.
      ASSERT_EQ(TraceDifference(plain.tables[i], general.tables[i]), "") << "after part " << i;
    }
    EXPECT_EQ(plain.results, general.results);
    EXPECT_EQ(TraceDifference(plain.program, general.program), "");
    EXPECT_EQ(TraceDifference(plain.listing, general.listing), "");
    // Guards against an empty success: two programs that both stopped early would also be equal.
    EXPECT_GT(Lines(general.program).size(), size_t(200));
  }
};

TEST_F(PostingPlainMoves, WriteWhatTheGeneralWayWritesBetweenEveryKindOfRecord) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    // The fatal checks in Judge() leave just that function, so this wrapper is what ends the loop.
    // Even seeds run with optimised cycles and odd ones without.
    ASSERT_NO_FATAL_FAILURE(Judge(seed, seed % 2 == 0, false));
  }
}

TEST_F(PostingPlainMoves, WriteWhatTheGeneralWayWritesAfterWritesFromOutside) {
  for (unsigned seed = 5; seed <= 10; ++seed) {
    ASSERT_NO_FATAL_FAILURE(Judge(seed, seed % 2 == 0, true));
  }
}

// A program written to a full disk: the write that fails stops the run
// before the next record both ways, with the same listing, table and result,
// the records posted in the document's pool and the rest still in it.
TEST_F(PostingPlainMoves, AFailedWriteStopsTheRunAtTheSameRecord) {
  std::string cl = kRunStart;
  double p[3] = {0.0, 0.0, -1.0};
  for (int i = 0; i < 400; ++i) {
    // Rows of 50 points in X, from 0 to 49 * 0.013 = 0.637, with Y raised by 0.5 at the start of
    // each row. No point equals the one before it, so every GOTO has a block to write.
    p[0] = (i % 50) * 0.013;
    if (i % 50 == 0) p[1] += 0.5;
    AppendGoto(cl, p);
    if (i % 97 == 0) cl += "PPRINT/ROW\n";
  }
  std::string listings[2];
  std::string tables[2];
  int results[2] = {0, 0};
  int left[2] = {0, 0};    // records still in the document
  int posted[2] = {0, 0};  // records given to its pool
  for (int plain = 0; plain < 2; ++plain) {
    std::filesystem::remove(dir_ / "out.lis");
    ASSERT_EQ(Open(WriteDefinition(quenlow_examples::BuildLinuxCnc)), 0);
    PostSetPlainMoves(plain);
    WriteFile(dir_ / "in.cl", cl);
    // Owned by a smart pointer, so the document is released when an assertion or the skip below
    // leaves the test early. The array made later holds a plain pointer to it and goes first.
    const ClsDocumentPtr doc(PostOpenClFile(Wide((dir_ / "in.cl").string()).c_str()));
    ASSERT_NE(doc, nullptr);
    // Counted before the run, which moves the records out of the document as it posts them.
    const int records = BsListCount(doc->records);
    // A Linux device that can be opened but refuses what is written with "no space left". Where it
    // does not exist the test is skipped.
    FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    // A small buffer: the first flush, a few blocks in, fails.
    char buffer[256];
    // Has to be called before anything is written to the stream. The buffer must also outlive it,
    // which holds because the stream is closed within the same pass of the loop.
    std::setvbuf(full, buffer, _IOFBF, sizeof buffer);
    FILE* listing = UStrOpenFile(session_.Names->Name[POST_NAME_LISTING], u"a");
    ArrayPtr_t* made = nullptr;
    ArrayPtrCreate(1, 1, &made);
    const ArrayPtrPtr docs(made);
    ArrayPtrAdd(doc.get(), docs.get());
    results[plain] =
        PostRun(&session_, docs.get(), 0, 0, session_.Definition, &session_.Variables, full, listing);
    EXPECT_NE(std::ferror(full), 0);
    left[plain] = BsListCount(doc->records);
    posted[plain] = BsListCount(doc->pool);
    // No record is lost or counted twice when the run breaks off: it is either still in the
    // document or in the pool.
    EXPECT_EQ(left[plain] + posted[plain], records);
    std::fclose(full);
    if (listing != nullptr) std::fclose(listing);
    // Read after the listing file is closed, so that the buffered lines are in it.
    listings[plain] = Listing();
    tables[plain] = TableTrace(session_.Variables);
    ResetSession();
  }
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(left[1], left[0]);
  EXPECT_EQ(posted[1], posted[0]);
  EXPECT_EQ(TraceDifference(listings[1], listings[0]), "");
  EXPECT_EQ(TraceDifference(tables[1], tables[0]), "");
  // The run stopped early: far fewer records echoed than the CL holds.
  const size_t echoed = Lines(listings[0]).size();
  // The lower bound shows that the run did start; the upper one shows that it did not go through
  // all 400 moves.
  EXPECT_GT(echoed, size_t(3));
  EXPECT_LT(echoed, size_t(100));
}

}  // namespace
}  // namespace posting_test

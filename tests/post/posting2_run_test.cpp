// Posting runs with arcs, cycles, thread cycles and rotary moves: the run
// hands each record to its builder and writes the blocks in the order the
// motion sequence gives.
#include "post/PostArc.h"
#include "post/PostCycle.h"
#include "tests/post/posting2_util.h"

namespace posting2_test {
namespace {

using PostingRun2 = Posting2Fixture;
using quenlow_examples::SetLines;
using quenlow_examples::SetText;

// A hole that repeats the running cycle gets the short coordinate block. The first CYCLE/OFF
// writes no G80, because the cycle that follows is the same; only the last one does. The hole at
// X70. still drills at the cycle's own 100, not at the 200 of the feed record.
TEST_F(PostingRun2, OptimisedCyclesShortenRepeatedHolesAndKeepFeeds) {
  OpenMill([](PostDefinition_t* d) {
    d->Cycles.Optimize = 1;
    // This block has no cycle code, depth or feed, so it relies on the control still holding the
    // cycle. Y stays at 20 and drops out, which leaves X30. alone.
    SetText(d->Cycles.OptCycleCoordBlk, u"[SEQ_PRECHAR][SEQNUM] [NEXT_X] [NEXT_Y]");
  });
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
  // The feed record writes no block of its own here, so the listing is where it can be seen to
  // have been handled.
  EXPECT_NE(Listing().find("FEDRAT/MMPM,200"), std::string::npos) << Listing();
  EXPECT_EQ(Errors(), 0);
}

// The positioning line is written once and the line with the step depth is repeated. With
// increment 3 and start 3, i = 1, 2 and 3 give 6, 9 and 12, and the depth of 10 caps the last.
TEST_F(PostingRun2, StepDrillingWritesALinePerStep) {
  OpenMill([](PostDefinition_t* d) {
    // G00 and G01 are plain text in these lines, so they appear each time, unlike [G_CODE], which
    // stays out while unchanged.
    SetLines(d->Cycles.DeepCode, {u"[SEQ_PRECHAR][SEQNUM] G00 [NEXT_X] [NEXT_Y]", u"G01 Z[STEP_NEXT_Z]"});
  });
  ASSERT_EQ(Post("GOTO/0,0,5\nCYCLE/DRILL,DEEP,10,INCR,3,CLEAR,2,IPM,100\nGOTO/10,0,0\nCYCLE/OFF\n"), 0);
  // Four steps: three lines at min(depth, i * incr + start) below the hole.
  const std::vector<std::string> expected = {"G01 X0. Y0. Z5.", "G00 X10.", "G01 Z-6.", "G01 Z-9.", "G01 Z-10.",
                                             "G80"};
  EXPECT_EQ(Blocks(), expected);
}

TEST_F(PostingRun2, RadiusFormArcs) {
  OpenMill([](PostDefinition_t* d) {
    d->Circle.Format = 0;
    // The mill's own XY block has centre words and no radius word, so the format change needs a
    // new block as well.
    SetLines(d->Circle.BlockXY, {u"[CIR_PLANE] [G_CODE] [NEXT_X] [NEXT_Y] [NEXT_R]"});
  });
  ASSERT_EQ(Post("GOTO/10,0,0\nCIRCLE/0,0,0,0,0,1,10\nGOTO/0,10,0\nCIRCLE/0,5,0,0,0,-1,5\nGOTO/0,0,0\n"), 0);
  // The second arc runs clockwise from (0, 10) about (0, 5) to (0, 0): X and the plane are
  // unchanged and stay out, and the radius is 5.
  const std::vector<std::string> expected = {"G01 X10. Y0. Z0.", "G17 G03 X0. Y10. R10.", "G02 Y0. R5."};
  EXPECT_EQ(Blocks(), expected);
}

// The tool already stands at X10. Y20., yet the hole's block repeats both words, because the tool
// change makes the coordinates due again.
TEST_F(PostingRun2, HoleRightAfterAToolChangeIsStillDrilled) {
  OpenMill([](PostDefinition_t* d) { SetLines(d->ToolChange.FirstMacro, {u"T[TOOL_NUM] M6"}); });
  ASSERT_EQ(Post("RAPID\nGOTO/10,20,10\nCYCLE/DRILL,5,CLEAR,2,IPM,100\nLOADTL/2\nGOTO/10,20,0\nCYCLE/OFF\n"), 0);
  const std::vector<std::string> blocks = Blocks();
  ASSERT_GE(blocks.size(), 4u) << Program();
  EXPECT_EQ(blocks[1], "T2 M6");
  EXPECT_EQ(blocks[3], "G98 G81 X10. Y20. Z-5. R2. F100.0");  // after the tool change's spindle block
}

TEST_F(PostingRun2, FullCircleIsWrittenAlthoughItEndsWhereItStarts) {
  OpenMill();
  ASSERT_EQ(Post("GOTO/10,0,0\nCIRCLE/0,0,0,0,0,1,10\nGOTO/10,0,0\n"), 0);
  const std::vector<std::string> expected = {"G01 X10. Y0. Z0.", "G17 G03 I-10. J0."};
  EXPECT_EQ(Blocks(), expected);
}

TEST_F(PostingRun2, ArcLimitSplitsAFullCircleInTheRun) {
  OpenMill([](PostDefinition_t* d) {
    d->Circle.LimitArcs = 1;
    d->Circle.LimitAngle = 180;
  });
  ASSERT_EQ(Post("GOTO/10,0,0\nCIRCLE/0,0,0,0,0,-1,10\nGOTO/10,0,0\nGOTO/20,0,0\n"), 0);
  const std::vector<std::string> expected = {"G01 X10. Y0. Z0.", "G17 G02 X-10. I-10. J0.",
                                             "X10. I10. J0.", "G01 X20."};
  EXPECT_EQ(Blocks(), expected);
}

// Between the THREAD record and its END, only the positions after CYCLE/ON become blocks; the GOTO
// before it writes nothing. The second pass changes only X, so G92 and Z stay out, while F is
// plain text in the block and comes again.
TEST_F(PostingRun2, BoxThreadCycleConsumesItsRecords) {
  OpenMill([](PostDefinition_t* d) {
    SetText(d->Cycles.TurnCycleThreadBoxCycle, u"G92");
    SetLines(d->Cycles.TurnCycleThreadBoxCycleCode, {u"[SEQ_PRECHAR][SEQNUM] [G_CODE] [NEXT_X] [NEXT_Z] F[THREAD_PITCH]"});
  });
  ASSERT_EQ(Post("GOTO/25,0,5\n"
                 "CYCLE/THREAD,BOXCYCLE,OD,20,17,30,0,60,1.5,0,0.92,0.3,RIGHT,CCLW,1,0.1,0.05,0\n"
                 "GOTO/25,0,5\nCYCLE/ON\nGOTO/19,0,-30\nGOTO/18.5,0,-30\nCYCLE/THREAD,END\nGOTO/40,0,40\n"),
            0);
  const std::vector<std::string> blocks = Blocks();
  ASSERT_EQ(blocks.size(), 4u) << Program();
  EXPECT_EQ(blocks[1], "G92 X19. Z-30. F1.5");
  EXPECT_EQ(blocks[2], "X18.5 F1.5");
  // Finding the text at position 0 checks only how the block begins; what follows the coordinates
  // is left open.
  EXPECT_EQ(blocks[3].rfind("G01 X40. Z40.", 0), 0u) << blocks[3];
  // Every record of the cycle is numbered in the listing.
  const std::string listing = Listing();
  // The run has eight records, numbered from 0 to 7, including those that write no block.
  for (int n = 0; n <= 7; ++n) EXPECT_NE(listing.find(std::to_string(n) + "\t"), std::string::npos) << n;
  EXPECT_EQ(Errors(), 0);
}

// The control makes the passes itself, so only the first position after the cycle record is
// written. The GOTO to X18. inside the cycle is consumed, which leaves three blocks.
TEST_F(PostingRun2, AutomaticThreadCycleWritesItsCodeOnceAtTheStart) {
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

TEST_F(PostingRun2, RotarySetupBeforeOrAfterTheToolChange) {
  // Both sessions use this same definition, so the environment variable alone accounts for the
  // different order.
  auto build = [](PostDefinition_t* d) {
    quenlow_examples::SetArcsCyclesRotary(d);
    SetLines(d->ToolChange.FirstMacro, {u"T[TOOL_NUM] M6"});
  };
  OpenMill(build);
  ASSERT_EQ(Post("LOADTL/1\nROT4AXIS/30,CLW\nGOTO/1,2,3\n", 1), 0);
  EXPECT_EQ(Blocks(), (std::vector<std::string>{"T1 M6", "S10 M3", "A30.", "G01 X1. Y2. Z3."}));
  Close();
  // With the first program gone, the second comparison can see only blocks of the second session.
  std::filesystem::remove(dir_ / "out.nc");
  PostEnvSet(u"ZELTPOST_SETUPBEFORETOOLCHANGE", u"");
  OpenMill(build);
  ASSERT_EQ(Post("LOADTL/1\nROT4AXIS/30,CLW\nGOTO/1,2,3\n", 1), 0);
  EXPECT_EQ(Blocks(), (std::vector<std::string>{"A30.", "T1 M6", "S10 M3", "G01 X1. Y2. Z3."}));
}

// Turning the tool axis from Z to Y about X takes 90 degrees. The same turn brings (6, 10, 0) to
// (6, 0, 10), so Z keeps its 10 and only X6. A90. is written. The third move has the same angle,
// which as a modal word stays out.
TEST_F(PostingRun2, FourAxisMovesAboutTheDocumentsRotaryAxisWithModalAngles) {
  OpenMill([](PostDefinition_t* d) { quenlow_examples::SetArcsCyclesRotary(d); });
  PostEnvSet(u"QJPOST_ANGLE_MODAL", u"1");
  posting_test::WriteFile(dir_ / "w.cl", "GOTO/5,0,10,0,0,1\nGOTO/6,10,0,0,1,0\nGOTO/7,10,0,0,1,0\n");
  ClsDocument_t* doc = PostOpenClFile(posting_test::Wide((dir_ / "w.cl").string()).c_str());
  ASSERT_NE(doc, nullptr);
  // The CL text does not give the rotary axis, so it is set on the document before posting; X
  // makes the angle an A word.
  doc->rotaryAxis = {1, 0, 0};
  ASSERT_EQ(PostDocument(doc, 1), 0);
  const std::vector<std::string> expected = {"G01 X5. Z10.", "X6. A90.", "X7."};
  EXPECT_EQ(Blocks(), expected);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(PostingRun2, RotarySetupBlockBeforeTheNextMoveWithEveryCoordinate) {
  OpenMill([](PostDefinition_t* d) { quenlow_examples::SetArcsCyclesRotary(d); });
  ASSERT_EQ(Post("GOTO/1,2,3\nROT4AXIS/30,CLW\nGOTO/1,2,3\n", 1), 0);
  const std::vector<std::string> expected = {"G01 X1. Y2. Z3.", "A30.", "X1. Y2. Z3."};
  EXPECT_EQ(Blocks(), expected);
  // Without a rotary mode the set-up is ignored: the first move of the run
  // comes without a rotary word.
  ASSERT_EQ(Post("ROT4AXIS/45,CLW\nGOTO/1,2,3\n", 0), 0);
  // The second run adds to the same program, so the first run's three blocks come first. Its own
  // block has no G01, because the motion code is still in force from the run before.
  const std::vector<std::string> again = {"G01 X1. Y2. Z3.", "A30.", "X1. Y2. Z3.", "X1. Y2. Z3."};
  EXPECT_EQ(Blocks(), again);
}

}  // namespace
}  // namespace posting2_test

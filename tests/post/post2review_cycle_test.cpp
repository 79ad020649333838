// Canned cycles in a run: a hole's block carries the cycle's code whatever
// motion code the records between the holes left behind.
#include "cls/ClsBuild.h"
#include "post/PostCycle.h"
#include "tests/post/posting2_util.h"

namespace posting2_test {
namespace {

using Post2ReviewCycle = Posting2Fixture;

// A RAPID between two holes of one cycle must not turn the next hole's block
// into a rapid plunge to the hole's depth ("G00 ... Z-5."): the hole is drilled
// by the cycle, whose positioning is rapid already.
TEST_F(Post2ReviewCycle, RapidBetweenHolesKeepsTheCycleCode) {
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
TEST_F(Post2ReviewCycle, CycleOffCommandEndsTheCycleAsTheRecordDoes) {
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
TEST_F(Post2ReviewCycle, SecondCycleAtTheSameHoleIsDrilled) {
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
TEST_F(Post2ReviewCycle, CycleCodeIsWrittenAgainAfterTheCycleEnd) {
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
}  // namespace posting2_test

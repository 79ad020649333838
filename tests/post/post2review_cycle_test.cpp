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

}  // namespace
}  // namespace posting2_test

// Canned cycles in a run: a hole's block carries the cycle's code whatever
// motion code the records between the holes left behind.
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

}  // namespace
}  // namespace posting2_test

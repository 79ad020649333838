// Arcs in a run: helix and spiral flags before one CIRCLE.
#include "post/PostArc.h"
#include "tests/post/posting2_util.h"

namespace posting2_test {
namespace {

using Post2ReviewArc = Posting2Fixture;

// The run keeps the helix and spiral flags as bits: a SPIRAL after a HELIX
// adds its flag to the helix's instead of replacing it, so the arc is the
// helix (its codes and block) and the spiral values are set as well.
TEST_F(Post2ReviewArc, HelixAndSpiralFlagsAddUp) {
  OpenMill();
  ASSERT_EQ(Post("GOTO/35,30,5\nHELIX/2,2\nSPIRAL/1,4\nCIRCLE/30,30,5,0,0,1,5\nGOTO/35,30,3\n"), 0);
  const std::vector<std::string> expected = {"G01 X35. Y30. Z5.", "G17 G03 Z3. I-5. J0."};
  EXPECT_EQ(Blocks(), expected);
  EXPECT_EQ(Text(TABSLOT_HELIX_ANGLE), "360.");
  EXPECT_EQ(Text(TABSLOT_SPIRAL_START_RADIUS), "4.");
  EXPECT_EQ(Errors(), 0);
}

}  // namespace
}  // namespace posting2_test

// Incremental moves that repeat a coordinate: the increment written for an
// axis that did not move is 0, never the increment of the move before.
#include "post/PostMove.h"
#include "tests/support/posting_fixture.h"

namespace posting_test {
namespace {

using PostingMove = PostingFixture;

void Incremental(PostDefinition_t* d) {
  d->General.UseSequencNo = 0;
  d->General.Mode = 1;
  quenlow_examples::SetText(d->Misc.WorkOffset, u"G5");
}

TEST_F(PostingMove, ForcedAxisThatDidNotMoveWritesAZeroIncrement) {
  ASSERT_EQ(Open(WriteDefinition(Incremental)), 0);
  // After the work offset every coordinate is written again; X and Z stay
  // where they are, so their increments are 0 (X2.5 would move 2.5 again).
  ASSERT_EQ(Post("FEDRAT/MMPM,100\nGOTO/10,0,-1\nGOTO/12.5,0,-3\nFOFFSET/ON,4\nGOTO/12.5,1,-3\n"), 0);
  const std::vector<std::string> expected = {"G01 X10. Y0. Z-1. F100.", "X2.5 Z-2.", "G54", "X0. Y1. Z0."};
  EXPECT_EQ(Lines(Program()), expected) << Program();
  EXPECT_EQ(Var(TABSLOT_NEXT_ABS_X)->DoubleValue, 12.5);
  EXPECT_EQ(Var(TABSLOT_NEXT_ABS_Z)->DoubleValue, -3.0);
}

TEST_F(PostingMove, NonModalValueOfAnAxisThatDidNotMoveIsAZeroIncrement) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) {
              Incremental(d);
              quenlow_examples::SetText(d->Motion.LinearBlock,
                                        u"[G_CODE][DELIMITER]X[NEXT_NONMDL_X] Y[NEXT_NONMDL_Y] Z[NEXT_NONMDL_Z]");
            })),
            0);
  ASSERT_EQ(Post("FEDRAT/MMPM,100\nGOTO/10,0,0\nGOTO/12.5,0,0\nGOTO/12.5,4,0\n"), 0);
  const std::vector<std::string> expected = {"G01 X10. Y0. Z0. F100.", "X2.5 Y0. Z0.", "X0. Y4. Z0."};
  EXPECT_EQ(Lines(Program()), expected) << Program();
}

TEST_F(PostingMove, AbsoluteModeKeepsTheLastPositionOfAnAxisThatDidNotMove) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) {
              Incremental(d);
              d->General.Mode = 0;
            })),
            0);
  ASSERT_EQ(Post("FEDRAT/MMPM,100\nGOTO/10,0,-1\nFOFFSET/ON,4\nGOTO/10,2,-1\n"), 0);
  const std::vector<std::string> expected = {"G01 X10. Y0. Z-1. F100.", "G54", "X10. Y2. Z-1."};
  EXPECT_EQ(Lines(Program()), expected) << Program();
}

}  // namespace
}  // namespace posting_test

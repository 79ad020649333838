// Machine-state blocks from commands: cutter compensation.
#include "post/internal/PostMachine.h"
#include "tests/support/posting_fixture.h"

namespace posting_test {
namespace {

using PostingMachine = PostingFixture;

void CutterComp(PostDefinition_t* d) {
  d->General.UseSequencNo = 0;
  quenlow_examples::SetLines(d->ToolChange.CutComLeft, {u"G41 D[TOOL_ADJST_REG]"});
  quenlow_examples::SetLines(d->ToolChange.CutComRight, {u"G42 D[TOOL_ADJST_REG]"});
  quenlow_examples::SetLines(d->ToolChange.CutComOff, {u"G40"});
}

TEST_F(PostingMachine, CutterCompensationSideIsTheFirstWordOfTheCommand) {
  ASSERT_EQ(Open(WriteDefinition(CutterComp)), 0);
  // The kernel writes the side alone; APT files often name the plane or the
  // register after it. Either way the side word decides: a LEFT that came out
  // as G40 would cut the part one tool radius off its contour.
  ASSERT_EQ(Post("LOADTL/2,ADJUST,12\n"
                 "CUTCOM/LEFT\nCUTCOM/OFF\n"
                 "CUTCOM/LEFT,XYPLAN\nCUTCOM/OFF\n"
                 "CUTCOM/RIGHT,12\nCUTCOM/OFF,XYPLAN\n"
                 "CUTCOM/ON\n"),
            0);
  // No move follows the tool change: its spindle block is written at the end.
  const std::vector<std::string> expected = {"G41 D12", "G40", "G41 D12", "G40", "G42 D12", "G40", "S10 M3"};
  EXPECT_EQ(Lines(Program()), expected) << Program();
}

}  // namespace
}  // namespace posting_test

namespace posting_test {
namespace {

TEST_F(PostingMachine, SpindleOffWritesTheOffCodeBeforeTheNextMove) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) { d->General.UseSequencNo = 0; })), 0);
  ASSERT_EQ(Post("SPINDL/RPM,1000,CLW\nFEDRAT/MMPM,100\nGOTO/1,0,0\n"
                 "SPINDL/OFF\nGOTO/2,0,0\n"
                 "SPINDL/OFF\nGOTO/3,0,0\n"  // already off: nothing again
                 "SPINDL/RPM,1000,CCLW\nGOTO/4,0,0\n"
                 "SPINDL/OFF\nSPINDL/RPM,1000,CCLW\nGOTO/5,0,0\n"),  // off and on again: on
            0);
  const std::vector<std::string> expected = {"S1000 M03", "G01 X1. Y0. Z0. F100.", "S1000 M05", "X2.", "X3.",
                                             "S1000 M04", "X4.", "S1000 M04", "X5."};
  EXPECT_EQ(Lines(Program()), expected) << Program();
  EXPECT_EQ(Warnings(), 0);
}

}  // namespace
}  // namespace posting_test

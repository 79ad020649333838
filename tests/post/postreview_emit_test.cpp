// Numbers that round to zero: never a sign without a digit ("Y-.") and no
// "-0." in a block.
#include "post/PostEmit.h"
#include "post/PostMove.h"
#include "tests/post/posting_fixture.h"

namespace posting_test {
namespace {

using PostreviewEmit = PostingFixture;

// The offsets are below what the expected blocks show, so -0.0001 has to come out as "Y0." or,
// with leading zeros off, as "Y0" without the point.
TEST_F(PostreviewEmit, CoordinatesThatRoundToZeroAreWrittenWithoutASign) {
  struct Case {
    int leadingZeros;
    std::vector<std::string> program;
  } cases[] = {
      {1, {"G01 X1. Y0. Z0. F100.", "X0. Y-0.5", "X2. Z5."}},
      {0, {"G01 X1. Y0 Z0 F100.", "X0 Y-.5", "X2. Z5."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leadingZeros);
    ASSERT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) {
                d->General.UseSequencNo = 0;
                d->General.XYZShowLeadingZeros = c.leadingZeros;
              })),
              0);
    // The second GOTO moves Z from -0.0004 to -0.0003. Both are written as zero, so the expected
    // block has no Z word; the third likewise leaves out the unchanged Y.
    ASSERT_EQ(Post("FEDRAT/MMPM,100\nGOTO/1,-0.0001,-0.0004\nGOTO/-0.0002,-0.5,-0.0003\nGOTO/2,-0.5,5\n"), 0);
    EXPECT_EQ(Lines(Program()), c.program) << Program();
    EXPECT_EQ(Close(), 0);
    // Both cases post into the same folder, so the second must start without the first one's
    // output.
    std::filesystem::remove(dir_ / "out.nc");
  }
}

TEST_F(PostreviewEmit, LeadingZeroRemovalLeavesADigit) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) { d->General.XYZShowLeadingZeros = 0; })), 0);
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {{u"-0.", u"0"}, {u"+0.", u"0"}, {u"-0.5", u"-.5"}, {u"+0.25", u"+.25"}, {u"0.", u"0"},
               {u"0.5", u".5"}, {u"-10.5", u"-10.5"}};
  for (const Case& c : cases) {
    char16_t v[32] = {};
    UStrCopyBounded(v, 32, c.in);
    // The text is edited in place, hence the writable copy. "-0." must lose sign and point along
    // with the rest, while "-10.5" stays because its first digit is not zero.
    PostStripLeadingZero(session_.Definition, v);
    EXPECT_EQ(std::u16string(v), std::u16string(c.out));
  }
}

}  // namespace
}  // namespace posting_test

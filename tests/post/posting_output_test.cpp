// What reaches the control: the feed after a rapid, numbers that round to
// zero, the program file's name, and the example programs as a machinist
// reads them.
#include <cstring>
#include <string>

#include "post/internal/PostExpr.h"
#include "post/internal/PostMachine.h"
#include "post/Tab.h"
#include "tests/support/posting_fixture.h"

namespace posting_test {
namespace {

std::string Narrow(const char16_t* t) {
  std::string s;
  for (; *t != 0; ++t) s.push_back(static_cast<char>(*t));
  return s;
}

// "-0." or "-0" as a whole number in a block.
bool NegativeZero(const std::string& line) {
  for (size_t i = line.find("-0"); i != std::string::npos; i = line.find("-0", i + 1)) {
    size_t j = i + 2;
    if (j < line.size() && line[j] == '.') ++j;
    while (j < line.size() && line[j] == '0') ++j;
    if (j >= line.size() || !(line[j] >= '1' && line[j] <= '9')) return true;
  }
  return false;
}

using PostingOutput = PostingFixture;

TEST_F(PostingOutput, FirstFeedMoveAfterARapidWritesItsFeed) {
  // The rapid block writes no F, so the control still has F300 when the feed
  // move at the high value comes: F10000 must be written before it moves.
  for (int place : {0, 1}) {
    SCOPED_TRACE(place);
    ASSERT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) {
                d->General.UseSequencNo = 0;
                d->Feedrate.OutputPlace = place;
              })),
              0);
    ASSERT_EQ(Post("FEDRAT/MMPM,300\nGOTO/0,0,0\n"
                   "RAPID\nGOTO/0,0,10\n"
                   "FEDRAT/MMPM,10000\nGOTO/0,0,-1\nGOTO/5,0,-1\n"),
              0);
    const std::vector<std::string> expected =
        place == 1 ? std::vector<std::string>{"G01 X0. Y0. Z0. F300.", "G00 Z10.", "G01 Z-1. F10000.", "X5."}
                   : std::vector<std::string>{"F300.", "G01 X0. Y0. Z0.", "G00 Z10.", "F10000.", "G01 Z-1.", "X5."};
    EXPECT_EQ(Lines(Program()), expected) << Program();
    Close();
    std::filesystem::remove(dir_ / "out.nc");
  }
}

TEST(PostingNumberFormat, ValuesRoundingToZeroHaveNoSign) {
  struct Case {
    double x;
    int decimalPoint, trailingZeros, decimals, plusSign;
    const char* formatted;
    const char* point;
  } cases[] = {
      {-0.0, 1, 0, 3, 0, "0.", "0."},
      {-0.0, 1, 1, 3, 0, "0.000", "0.000"},
      {-0.0, 0, 0, 0, 0, "0", "0"},
      {-1e-9, 1, 0, 3, 1, "0.", "0."},
      {-1e-9, 3, 1, 3, 0, "0.000", "0.000"},
      {-0.001, 1, 0, 3, 0, "-0.001", "-0.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formatted);
    TabEntry_t e;
    std::memset(&e, 0, sizeof e);
    TabSetDoubleFormatted(&e, c.x, c.decimalPoint, c.trailingZeros, c.decimals, c.plusSign);
    EXPECT_EQ(Narrow(e.ValueText), c.formatted);
    TabSetDoubleFormattedPoint(&e, c.x, c.decimalPoint, c.trailingZeros, c.decimals, c.plusSign);
    EXPECT_EQ(Narrow(e.ValueText), c.point);
  }
}

TEST(PostingNumberFormat, ExpressionResultsRoundingToZeroHaveNoSign) {
  EXPECT_EQ(PostExprFormatFixed(-0.0001, 3), u"0.000");
  EXPECT_EQ(PostExprFormatFixed(-0.0, 2), u"0.00");
  EXPECT_EQ(PostExprFormatFixed(-0.0006, 3), u"-0.001");
  EXPECT_EQ(PostExprFormatFixed(-0.4, 0), u"0");
  EXPECT_EQ(PostExprFormatFixed(-2.5, 1), u"-2.5");
}

TEST_F(PostingOutput, CycleValueThatRoundsToZeroHasNoSign) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) {
              d->General.UseSequencNo = 0;
              quenlow_examples::SetText(d->Cycles.DrillNoDwell, u"G81");
              quenlow_examples::SetText(d->Cycles.CycleOff, u"G80");
              quenlow_examples::SetLines(d->Cycles.DrillNoDwellCode,
                                         {u"[G_CODE] [NEXT_X] [NEXT_Y] W[CYCL_NEG_CLEAR+DEPTH] F[CYCL_IPM]"});
              quenlow_examples::SetLines(d->Cycles.CycleOffCode, {u"[G_CODE]"});
            })),
            0);
  ASSERT_EQ(Post("FEDRAT/MMPM,100\nGOTO/0,0,10\nCYCLE/DRILL,5,CLEAR,-5,IPM,100\nGOTO/10,0,0\nCYCLE/OFF\n"), 0);
  const std::string program = Program();
  EXPECT_FALSE(NegativeZero(program)) << program;
  EXPECT_NE(program.find("W0."), std::string::npos) << program;
}

TEST_F(PostingOutput, PointInAFolderNameAddsNothingToTheProgramName) {
  const auto definition = WriteDefinition([](PostDefinition_t* d) { d->General.UseSequencNo = 0; });
  const auto folder = dir_ / "x.v2";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(guard_.CreateNames(), 0);
  UStrCopyBounded(session_.Names->Name[POST_NAME_DEFINITION], POST_NAME_SIZE, Wide(definition.string()).c_str());
  UStrCopyBounded(session_.Names->Name[POST_NAME_PROGRAM], POST_NAME_SIZE, Wide((folder / "part").string()).c_str());
  ASSERT_EQ(guard_.Open(), 0);
  EXPECT_EQ(Narrow(session_.Names->Name[POST_NAME_PROGRAM]), (folder / "part").string());
  ASSERT_EQ(Post("FEDRAT/MMPM,100\nGOTO/1,2,3\n"), 0);
  EXPECT_EQ(Close(), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "part"));
  EXPECT_FALSE(std::filesystem::exists(folder / "part."));
}

// The example programs as a machinist checks them.
class PostingExamples : public PostingFixture,
                        public ::testing::WithParamInterface<void (*)(PostDefinition_t*)> {};

TEST_P(PostingExamples, ProgramsReadCleanly) {
  ASSERT_EQ(Open(WriteDefinition(GetParam())), 0);
  const std::filesystem::path examples = std::filesystem::path(QUENLOW_SOURCE_DIR) / "examples";
  // Its GOTO4AX moves need the four-axis mode the poster takes for it.
  ASSERT_EQ(Post(ReadFile(examples / "arc_cycle_4axis.cl"), 1), 0);
  ASSERT_EQ(Post(ReadFile(examples / "pocket.cl")), 0);
  const std::vector<std::string> lines = Lines(Program());
  bool rotaryFeed = false;
  int coolantOff = -1;
  int secondTool = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    SCOPED_TRACE(l);
    EXPECT_EQ(l.find("  "), std::string::npos);
    EXPECT_FALSE(NegativeZero(l));
    if (l.find("A45.") != std::string::npos) rotaryFeed = l.find("F300") != std::string::npos;
    if (l.find("M09") != std::string::npos || l.find("M9") != std::string::npos) coolantOff = static_cast<int>(i);
    if (l.find("T2 M") != std::string::npos) secondTool = static_cast<int>(i);
  }
  // The rotary feed move must not run at the tap cycle's F1500.
  EXPECT_TRUE(rotaryFeed) << Program();
  // Coolant goes off before the tool change, not after it.
  ASSERT_GT(secondTool, 0) << Program();
  bool offBefore = false;
  for (int i = secondTool - 1; i >= 0 && i >= secondTool - 5; --i) {
    const std::string& l = lines[static_cast<size_t>(i)];
    if (l.find("M09") != std::string::npos || l.find("M9") != std::string::npos) offBefore = true;
  }
  EXPECT_TRUE(offBefore) << Program();
  EXPECT_GE(coolantOff, 0);
  EXPECT_EQ(Errors(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothControls, PostingExamples,
                         ::testing::Values(&quenlow_examples::BuildFanucMill, &quenlow_examples::BuildLinuxCnc));

// A posting test leaves nothing in the temporary folder, whatever its name:
// a parameterised test's name holds a '/'. The fixture's folder, and every
// folder above it up to the temporary folder, is gone once the fixture is.
class PostingScratch : public PostingFixture, public ::testing::WithParamInterface<int> {};

TEST_P(PostingScratch, FolderIsRemovedWithTheFixture) {
  struct Probe : PostingFixture {
    void TestBody() override {}
    using PostingFixture::dir_;
    using PostingFixture::Open;
    using PostingFixture::Post;
    using PostingFixture::Program;
    using PostingFixture::SetUp;
    using PostingFixture::TearDown;
    using PostingFixture::WriteDefinition;
  };
  std::filesystem::path made;
  {
    Probe probe;
    probe.SetUp();
    made = probe.dir_;
    ASSERT_TRUE(std::filesystem::is_directory(made));
    // A test that posts: its definition, CL and program files are in the folder.
    ASSERT_EQ(probe.Open(probe.WriteDefinition([](PostDefinition_t*) {})), 0);
    ASSERT_EQ(probe.Post("FEDRAT/MMPM,100\nGOTO/1,2,3\n"), 0);
    EXPECT_FALSE(probe.Program().empty());
    probe.TearDown();
  }
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  ASSERT_NE(made.lexically_relative(temp).string().rfind("..", 0), 0u) << made;
  for (std::filesystem::path p = made; p != temp && p.has_relative_path(); p = p.parent_path()) {
    EXPECT_FALSE(std::filesystem::exists(p)) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(TwoRuns, PostingScratch, ::testing::Values(0, 1));

}  // namespace
}  // namespace posting_test

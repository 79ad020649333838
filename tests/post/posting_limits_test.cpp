// Settings read from a definition file are outside input: a decimal count
// as large as an int can hold, or a file whose lines a reader cannot tell
// apart, must neither overflow the rounding nor post defaults as settings.
#include <climits>

#include "post/PostOwners.h"
#include "tests/support/posting_fixture.h"

namespace posting_test {
namespace {

using PostingLimits = PostingFixture;

// Every count of decimal places in the file.
void HugeDecimalCounts(PostDefinition_t* d) {
  for (int32_t* n : {&d->Motion.NumOfDecimalPlaces, &d->Feedrate.NumOfDecimalPlaces,
                     &d->Feedrate.FeedNumOfDecimalPlaces, &d->Spindle.NumOfDecimalPlaces,
                     &d->AxisMotion.NumOfDecimalPlaces, &d->Cycles.NumOfDecimalPlacesForDwell}) {
    *n = INT_MAX;
  }
}

TEST_F(PostingLimits, DecimalCountsReadFromAFileAreKeptToWhatADoubleShows) {
  const auto path = WriteDefinition(HugeDecimalCounts);
  const PostDefinitionPtr owned = PostMakeDefinition();
  ASSERT_NE(owned, nullptr);
  PostDefinition_t* def = owned.get();
  QlwSetDefaults(def);
  ASSERT_EQ(QlwReadDefinition(Wide(path.string()).c_str(), 1, def), QLW_READ_CURRENT);
  EXPECT_EQ(def->Motion.NumOfDecimalPlaces, 15);
  EXPECT_EQ(def->Feedrate.NumOfDecimalPlaces, 15);
  EXPECT_EQ(def->Feedrate.FeedNumOfDecimalPlaces, 15);
  EXPECT_EQ(def->Spindle.NumOfDecimalPlaces, 15);
  EXPECT_EQ(def->AxisMotion.NumOfDecimalPlaces, 15);
  EXPECT_EQ(def->Cycles.NumOfDecimalPlacesForDwell, 15);

  // Rapid and feed moves post with the kept counts.
  ASSERT_EQ(Open(path), 0);
  EXPECT_EQ(Post("RAPID\nGOTO/1.5,2,3\nFEDRAT/MMPM,250\nGOTO/4,5,6\n"), 0);
  EXPECT_NE(Program().find("X1.5"), std::string::npos) << Program();
  EXPECT_NE(Program().find("X4."), std::string::npos) << Program();
  EXPECT_EQ(Errors(), 0);
}

TEST_F(PostingLimits, NegativeDecimalCountsReadAsNone) {
  const auto path = WriteDefinition([](PostDefinition_t* d) { d->Motion.NumOfDecimalPlaces = -5; });
  const PostDefinitionPtr owned = PostMakeDefinition();
  ASSERT_NE(owned, nullptr);
  PostDefinition_t* def = owned.get();
  QlwSetDefaults(def);
  ASSERT_EQ(QlwReadDefinition(Wide(path.string()).c_str(), 1, def), QLW_READ_CURRENT);
  EXPECT_EQ(def->Motion.NumOfDecimalPlaces, 0);
}

// A file that passes the header check but holds no setting opens no session.
TEST_F(PostingLimits, ADefinitionWithoutASettingOpensNoSession) {
  const auto path = dir_ / "header.spm";
  WriteFile(path, "//This file is Brannovale Post-Processor Macro File\nVersion 12\nno settings\n");
  EXPECT_NE(Open(path), 0);
  const PostDefinitionPtr owned = PostMakeDefinition();
  ASSERT_NE(owned, nullptr);
  PostDefinition_t* def = owned.get();
  int32_t settings = -1;
  EXPECT_EQ(QlwReadDefinitionCounted(Wide(path.string()).c_str(), 1, def, &settings), QLW_READ_OLD_VERSION);
  EXPECT_EQ(settings, 0);
}

// Lines ended by a CR alone are lines, as those ended by LF or CR LF.
TEST_F(PostingLimits, CrOnlyLineEndsReadAsLineEnds) {
  const auto lfPath = WriteDefinition([](PostDefinition_t* d) { quenlow_examples::SetText(d->Motion.LinearMotionCode, u"G1"); });
  std::string text = ReadFile(lfPath), cr;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    cr += text[i] == '\n' ? '\r' : text[i];
  }
  const auto crPath = dir_ / "cr.spm";
  WriteFile(crPath, cr);
  const PostDefinitionPtr owned = PostMakeDefinition();
  ASSERT_NE(owned, nullptr);
  PostDefinition_t* def = owned.get();
  QlwSetDefaults(def);
  int32_t settings = 0;
  EXPECT_EQ(QlwReadDefinitionCounted(Wide(crPath.string()).c_str(), 1, def, &settings), QLW_READ_CURRENT);
  EXPECT_GT(settings, 100);
  EXPECT_EQ(std::u16string(def->Motion.LinearMotionCode), u"G1");
  ASSERT_EQ(Open(crPath), 0);
  EXPECT_EQ(Post("FEDRAT/MMPM,250\nGOTO/4,5,6\n"), 0);
  EXPECT_NE(Program().find("G1 X4."), std::string::npos) << Program();
}

}  // namespace
}  // namespace posting_test

// The editor's samples against what posting writes: the linear block of the
// editor's refresh is the block a run posts for a move to the origin (behind
// its sequence number), under every number format of the definition.
#include <gtest/gtest.h>

#include <string>

#include "post/PostExpand.h"
#include "post/PostMove.h"
#include "tests/support/posting_fixture.h"
#include "variables_util.h"

namespace {

using posting_test::Lines;
using posting_test::PostingFixture;

// The editor's view of a definition: its variables, refreshed as the sheet
// does before it draws a sample.
std::u16string EditorSample(PostDefinition_t* def, const std::u16string& tmpl) {
  vartest::Table table;
  TabSlots_t slots{};
  EXPECT_EQ(QlwTabUtilRegisterVariables(def, &table.tab, slots), 1);
  EXPECT_EQ(QlwTabUtilUpdateVariables(def, QLW_UPDATE_EDITOR, &table.tab), 1);
  // The Motion page pins [G_CODE] to the template's own motion code.
  if (TabEntry_t* g = table.Find(u"[G_CODE]")) TabSetText(g, def->Motion.LinearMotionCode);
  std::u16string buffer(POST_EXPAND_SIZE, u'\0');
  buffer.replace(0, tmpl.size(), tmpl);
  char16_t* p = buffer.data();
  PostExpandVariables(&p, table.tab);
  return std::u16string(buffer.c_str());
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class EditorSampleNumbersTest : public PostingFixture {};

TEST_F(EditorSampleNumbersTest, LinearSampleIsTheBlockPostingWritesForTheSameValues) {
  const struct {
    int decimals;
    int trailingZeros;
    int plusSign;
  } cases[] = {
      {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {4, 0, 0}, {4, 1, 0}, {3, 1, 1}, {0, 1, 1}, {6, 1, 0}, {8, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("decimals " + std::to_string(c.decimals) + ", trailing zeros " + std::to_string(c.trailingZeros) +
                 ", plus sign " + std::to_string(c.plusSign));
    const auto path = WriteDefinition([&](PostDefinition_t* d) {
      d->Motion.NumOfDecimalPlaces = c.decimals;
      d->Motion.ShowMotionTrailingZeros = c.trailingZeros;
      d->General.OutputPlusSign = c.plusSign;
    });
    ASSERT_EQ(Open(path), 0);
    ASSERT_EQ(Post("LOADTL/1\nFEDRAT/MMPM,100\nGOTO/0,0,0\n"), 0);
    const std::string sample = Narrow(EditorSample(session_.Definition, session_.Definition->Motion.LinearBlock));
    ASSERT_FALSE(sample.empty());
    // The block of the move: the one that holds the X word.
    std::string posted;
    for (const std::string& line : Lines(Program()))
      if (line.find(" X") != std::string::npos) posted = line;
    ASSERT_FALSE(posted.empty()) << Program();
    // "N20 " before it, the feed word (added after the motion) behind it.
    const size_t at = posted.find(' ');
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(posted.substr(at + 1, sample.size()), sample) << "posted: " << posted;
    // The sample's numbers are not the one-decimal start form, unless that is the format.
    if (!(c.decimals == 1 && c.trailingZeros == 1)) {
      EXPECT_EQ(sample.find("X0.0 "), std::string::npos) << sample;
    }
    ResetSession();
    std::filesystem::remove(dir_ / "out.nc");
    std::filesystem::remove(dir_ / "out.lis");
  }
}

// Centres, radii, angles and the rotation feed of the samples take the
// engine's own formatting of the same value; the refresh keeps them due.
TEST_F(EditorSampleNumbersTest, CentresRadiiAndAnglesTakeTheEngineFormat) {
  const struct {
    int motionDecimals;
    int motionZeros;
    int angleDecimals;
    int angleZeros;
    int feedDecimals;
    int feedZeros;
  } cases[] = {{4, 0, 3, 0, 2, 0}, {3, 1, 2, 1, 1, 1}, {0, 0, 0, 0, 0, 0}, {2, 1, 0, 1, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.motionDecimals) + "/" + std::to_string(c.angleDecimals) + "/" +
                 std::to_string(c.feedDecimals));
    vartest::Definition d;
    d.def->Motion.NumOfDecimalPlaces = c.motionDecimals;
    d.def->Motion.ShowMotionTrailingZeros = c.motionZeros;
    d.def->AxisMotion.NumOfDecimalPlaces = c.angleDecimals;
    d.def->AxisMotion.ShowTrailingZeros = c.angleZeros;
    d.def->Feedrate.FeedNumOfDecimalPlaces = c.feedDecimals;
    d.def->Feedrate.FeedShowTrailingZeros = c.feedZeros;
    vartest::Table table;
    TabSlots_t slots{};
    ASSERT_EQ(QlwTabUtilRegisterVariables(d.def, &table.tab, slots), 1);
    ASSERT_EQ(QlwTabUtilUpdateVariables(d.def, QLW_UPDATE_EDITOR, &table.tab), 1);

    TabEntry_t judge{};
    PostSetCoordinate(&judge, 0.0, d.def);
    const std::u16string zero(judge.ValueText);
    EXPECT_EQ(table.Text(u"[NEXT_I]"), std::u16string(d.def->Circle.IRegister) + zero);
    EXPECT_EQ(table.Text(u"[NEXT_R]"), std::u16string(d.def->Circle.RRegister) + zero);
    EXPECT_EQ(table.Text(u"[NEXT_Z]"), std::u16string(d.def->General.ZRegister) + zero);
    EXPECT_EQ(table.Text(u"[CURR_Z]"), zero);
    EXPECT_EQ(table.Find(u"[NEXT_I]")->Info, TAB_INFO_DUE);
    EXPECT_EQ(table.Find(u"[NEXT_X]")->Info, TAB_INFO_DUE);

    TabSetDoubleFormattedPoint(&judge, 0.0, c.angleDecimals, c.angleZeros, c.angleDecimals, 0);
    EXPECT_EQ(table.Text(u"[ANGLE]"), std::u16string(judge.ValueText));
    EXPECT_EQ(table.Text(u"[ANGLE_SECONDARY]"), std::u16string(judge.ValueText));
    TabSetDoubleFormattedPoint(&judge, 0.0, c.feedDecimals, c.feedZeros, c.feedDecimals, 0);
    EXPECT_EQ(table.Text(u"[ROTATION_FEEDVALUE]"), std::u16string(judge.ValueText));
  }
}

// Posting itself still starts from the one-decimal form: a block written
// before the first move shows it, as it always has.
TEST_F(EditorSampleNumbersTest, PostingStartValuesAreUnchanged) {
  vartest::Definition d;
  d.def->Motion.NumOfDecimalPlaces = 4;
  vartest::Table table;
  TabSlots_t slots{};
  ASSERT_EQ(QlwTabUtilRegisterVariables(d.def, &table.tab, slots), 1);
  ASSERT_EQ(QlwTabUtilRegisterRuntimeVariables(d.def, &table.tab, slots), 1);
  ASSERT_EQ(QlwTabUtilUpdateVariables(d.def, QLW_UPDATE_POST_START, &table.tab), 1);
  EXPECT_EQ(table.Text(u"[NEXT_X]"), u"0.0");
  EXPECT_EQ(table.Text(u"[NEXT_I]"), u"0");
}

}  // namespace

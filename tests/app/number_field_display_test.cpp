// Number and template fields as the pages fill them: a field shows the start
// of its text, and a number is shown with the digits that read back as the
// value the setting holds, however narrow its field.
#include <gtest/gtest.h>

#include <charconv>

#include "sheet_fixture.h"

namespace {

double ReadBack(const QString& text) {
  const std::string s = text.toStdString();
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  EXPECT_TRUE(ec == std::errc() && end == s.data() + s.size()) << s;
  return value;
}

class NumberFieldDisplayTest : public apptest::SheetFixture {};

// After switching General from metric to inch the feed limits are
// 10000 / 25.4 and 1 / 25.4: both fields show their numbers from the first digit on, and the
// texts read back as the very values the page holds.
TEST_F(NumberFieldDisplayTest, FeedLimitsInInchShowTheirFirstDigitsAndReadBackExactly) {
  Open({{"GENERAL_Units = 0", "GENERAL_Units = 1"}, {"FEEDRATE_LowValue = 100.000000", "FEEDRATE_LowValue = 1.000000"}});
  Activate(apptest::kPageGeneral);
  Click(apptest::kPageGeneral, 1018);  // "Zoll"
  Activate(apptest::kPageFeedRate);
  const PPFeedRateModel& feed = sheet_->m_FeedRate.m_model;
  EXPECT_NEAR(feed.HighValue, 10000.0 / 25.4, 1e-9);
  const struct {
    int id;
    double value;
  } fields[] = {{1068, feed.HighValue}, {1014, feed.LowValue}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.id);
    auto* edit = C<QLineEdit>(apptest::kPageFeedRate, f.id);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(ReadBack(edit->text()), f.value) << edit->text().toStdString();
    EXPECT_EQ(edit->cursorPosition(), 0);
    EXPECT_TRUE(edit->text().startsWith(f.id == 1068 ? QStringLiteral("393.7") : QStringLiteral("0.0393")))
        << edit->text().toStdString();
  }
}

// Fields filled from the file: the Multi Axis Motion scale factor and the
// Motion page's linear template, both longer than their fields.
TEST_F(NumberFieldDisplayTest, FieldsFilledFromTheFileShowTheirStart) {
  Open({{"MOTION_LinearBlock = ", "MOTION_LinearBlock = [N_BLOCK_NUMBER] [G_CODE] [X_VALUE] [Y_VALUE] "
                                  "[Z_VALUE] [F_VALUE] [S_VALUE] [M_CODE] "}});
  const struct {
    int page;
    int id;
    const char* start;
  } cases[] = {
      {apptest::kPageAxisMotion, 1187, "57.295779513082"},
      {apptest::kPageMotion, 1140, "[N_BLOCK_NUMBER] [G_CODE]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Activate(c.page);
    auto* edit = C<QLineEdit>(c.page, c.id);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->text().startsWith(QString::fromLatin1(c.start))) << edit->text().toStdString();
    EXPECT_EQ(edit->cursorPosition(), 0);
  }
  EXPECT_EQ(ReadBack(C<QLineEdit>(apptest::kPageAxisMotion, 1187)->text()), sheet_->m_4AxisMotion.m_model.ScaleFactor);
}

}  // namespace

// Samples whose output depends on settings of other pages: a page shows the
// sample that its settings produce as they stand when it is shown, the same
// sample a sheet freshly opened on the saved file shows.
#include <gtest/gtest.h>

#include "sheet_fixture.h"

namespace {

class PageSampleTest : public apptest::SheetFixture {};

TEST_F(PageSampleTest, SampleFollowsTheGeneralPageWhenShownAgain) {
  const struct {
    const char* what;
    int page;
    int sample;
    int generalControl;  // clicked on the General page
  } cases[] = {
      {"metric units", apptest::kPageFeedRate, 1102, 1019},
      {"always a sign", apptest::kPageSpindle, 1103, 1021},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    Activate(c.page);
    const QString before = Text(c.page, c.sample);
    Activate(apptest::kPageGeneral);
    Click(apptest::kPageGeneral, c.generalControl);
    Activate(c.page);
    const QString shown = Text(c.page, c.sample);
    EXPECT_NE(shown, before);

    QTest::mouseClick(sheet_->Button(QLW_SHEET_SAVE), Qt::LeftButton);
    auto fresh = OpenSheet(path_);
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(fresh->SetActivePage(c.page));
    QWidget* freshSample = fresh->GetPage(c.page)->Control(c.sample);
    ASSERT_NE(freshSample, nullptr);
    const QString expected = qobject_cast<QLineEdit*>(freshSample)
                                 ? qobject_cast<QLineEdit*>(freshSample)->text()
                                 : qobject_cast<QPlainTextEdit*>(freshSample)->toPlainText();
    EXPECT_EQ(shown, expected);
    fresh->done(0);
    sheet_->done(0);
    sheet_.reset();
  }
}

}  // namespace

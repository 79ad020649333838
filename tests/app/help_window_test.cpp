// The sheet's help as a user reaches it: the Help button's text from the
// string table, and a help window that comes up in front of the modal sheet,
// which stays on top of other windows, and takes the input beside it.
#include <gtest/gtest.h>

#include "app/Help.h"
#include "app/QuenlowApp.h"
#include "sheet_fixture.h"

namespace {

using apptest::OnNextModal;

class HelpWindowTest : public apptest::SheetFixture {};

TEST_F(HelpWindowTest, HelpComesUpInFrontOfTheModalSheetAndTakesTheInput) {
  Open();
  ASSERT_TRUE(QFileInfo::exists(QlwProgramHelpFilePath()));
  ASSERT_TRUE(sheet_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  sheet_->hide();
  bool active = false, onTop = false, visible = false;
  OnNextModal([&](QWidget* w) {
    auto* sheet = qobject_cast<CQLWPropertySheet*>(w);
    ASSERT_NE(sheet, nullptr);
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QTest::mouseClick(sheet->Button(QLW_SHEET_HELP), Qt::LeftButton);
    QWidget* help = QlwHelpWindowOf(sheet);
    ASSERT_NE(help, nullptr);
    visible = help->isVisible();
    onTop = help->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    active = QTest::qWaitForWindowActive(help);
    help->close();
    sheet->done(0);
  });
  sheet_->DoModal();
  EXPECT_TRUE(visible);
  EXPECT_TRUE(onTop);
  EXPECT_TRUE(active);
}

TEST_F(HelpWindowTest, HelpButtonTextComesFromTheStringTable) {
  Open();
  EXPECT_EQ(sheet_->Button(QLW_SHEET_HELP)->text(), QStringLiteral("Hilfe"));
  EXPECT_EQ(sheet_->Button(QLW_SHEET_HELP)->text(), QlwString(127));
  sheet_->done(0);
  sheet_.reset();

  // A satellite's text replaces it.
  CQuenlowApp app;
  ASSERT_TRUE(app.LoadLanguageLibrary(QString::fromUtf8(QUENLOW_TEST_SATELLITE_DIR), QStringLiteral("ENU")));
  {
    CQLWPropertySheet sheet(nullptr);
    EXPECT_EQ(sheet.Button(QLW_SHEET_HELP)->text(), QStringLiteral("Help"));
  }
  app.ExitInstance();
}

}  // namespace

// The block-template edits as a user types into them: Tab moves on instead
// of typing a tab character, and a line longer than the definition reader
// keeps is refused when the page is left or saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QLineEdit>

#include "app/MyEdit.h"
#include "sheet_fixture.h"

namespace {

using apptest::OnNextModal;

class TemplateEditTest : public apptest::SheetFixture {
 protected:
  void ActivateWindow() {
    sheet_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet_.get()));
  }
};

// Every template edit of every page, multi-line or not, hands the focus on at Tab and
// keeps its text as it was.
TEST_F(TemplateEditTest, TabMovesTheFocusOutOfEveryTemplate) {
  Open();
  ActivateWindow();
  QStringList tested;
  for (int index = 0; index < sheet_->GetPageCount(); ++index) {
    CQLWPropertyPage* page = Activate(index);
    ASSERT_NE(page, nullptr);
    for (QWidget* edit : page->findChildren<QWidget*>()) {
      auto* plain = qobject_cast<CMyEdit*>(edit);
      auto* line = qobject_cast<CMyLineEdit*>(edit);
      if ((!plain && !line) || !edit->isVisible() || !edit->isEnabled()) continue;
      SCOPED_TRACE(QStringLiteral("dialog %1 edit %2").arg(page->DialogId()).arg(edit->objectName()).toStdString());
      auto text = [plain, line] { return plain ? plain->toPlainText() : line->text(); };
      edit->setFocus(Qt::MouseFocusReason);
      ASSERT_TRUE(edit->hasFocus());
      const QString before = text();
      if (plain) plain->moveCursor(QTextCursor::End);
      else line->end(false);
      QTest::keyClick(edit, Qt::Key_Tab);
      EXPECT_EQ(text(), before);
      EXPECT_FALSE(text().contains(u'\t'));
      EXPECT_FALSE(edit->hasFocus());
      tested << QStringLiteral("%1/%2").arg(page->DialogId()).arg(edit->objectName());
    }
  }
  // Among them both templates of the Motion page and those of the Circle,
  // Helix/Spiral and Multi Axis Motion pages.
  for (const char* expected : {"108/1140", "108/1142", "159/1140", "174/1140", "172/1198", "172/1144"})
    EXPECT_TRUE(tested.contains(QString::fromLatin1(expected))) << expected << " in " << tested.join(u' ').toStdString();
}

// Passing through a template with the keyboard, without typing, changes
// nothing: the sheet counts no change and Save stays disabled.
TEST_F(TemplateEditTest, TabbingThroughATemplateCountsNoChange) {
  Open();
  ActivateWindow();
  for (int index = 0; index < sheet_->GetPageCount(); ++index) {
    CQLWPropertyPage* page = Activate(index);
    ASSERT_NE(page, nullptr);
    for (QWidget* edit : page->findChildren<QWidget*>()) {
      if ((!qobject_cast<CMyEdit*>(edit) && !qobject_cast<CMyLineEdit*>(edit)) || !edit->isVisible() ||
          !edit->isEnabled())
        continue;
      SCOPED_TRACE(QStringLiteral("dialog %1 edit %2").arg(page->DialogId()).arg(edit->objectName()).toStdString());
      edit->setFocus(Qt::MouseFocusReason);
      ASSERT_TRUE(edit->hasFocus());
      const int before = sheet_->m_nModified;
      QTest::keyClick(edit, Qt::Key_Tab);
      EXPECT_EQ(sheet_->m_nModified, before);
    }
  }
  EXPECT_EQ(sheet_->m_nModified, 0);
}

// The longest line the definition reader keeps.
constexpr int kLongestLine = 1023;

struct LongLineCase {
  int page;
  int edit;
};

class TemplateLineLengthTest : public TemplateEditTest, public ::testing::WithParamInterface<LongLineCase> {};

// A line one character too long stays on its page with the length message,
// neither the page change nor Save goes through, and the file keeps its
// old contents; at the longest length the line is taken and saved whole.
TEST_P(TemplateLineLengthTest, LineLongerThanTheReaderKeepsIsRefused) {
  const LongLineCase c = GetParam();
  Open();
  Activate(c.page);
  QWidget* edit = sheet_->GetPage(c.page)->Control(c.edit);
  ASSERT_NE(edit, nullptr);
  const QByteArray before = apptest::ReadAll(path_);
  const QString tooLong = QStringLiteral("G01 X[NEXT_X]") + QString(kLongestLine - 12, u'0');
  ASSERT_EQ(tooLong.size(), kLongestLine + 1);
  auto put = [edit](const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(edit)) {
      line->setFocus();
      line->setText(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
      plain->setFocus();
      plain->setPlainText(QStringLiteral("N10\n") + text);
    }
  };
  put(tooLong);

  QStringList messages;
  auto answer = [&](QWidget* box) {
    messages << box->windowTitle() + u':' + apptest::BoxText(box);
    apptest::PressBox(box, QMessageBox::Ok);
  };
  OnNextModal(answer);
  const int other = c.page == apptest::kPageGeneral ? apptest::kPageStartEnd : apptest::kPageGeneral;
  EXPECT_FALSE(sheet_->SetActivePage(other));
  EXPECT_EQ(sheet_->GetActivePage(), sheet_->GetPage(c.page));
  OnNextModal(answer);
  QTest::mouseClick(sheet_->Button(QLW_SHEET_SAVE), Qt::LeftButton);
  EXPECT_EQ(apptest::ReadAll(path_), before);
  const QString expected =
      QStringLiteral("Quenlow:Geben Sie nicht mehr als %1 Zeichen in einer Zeile ein.").arg(kLongestLine);
  EXPECT_EQ(messages, (QStringList{expected, expected}));

  const QString longest = tooLong.left(kLongestLine);
  put(longest);
  EXPECT_TRUE(sheet_->SetActivePage(other));
  QTest::mouseClick(sheet_->Button(QLW_SHEET_SAVE), Qt::LeftButton);
  EXPECT_TRUE(apptest::ReadAll(path_).contains(longest.toLatin1()));
}

INSTANTIATE_TEST_SUITE_P(BlockEdits, TemplateLineLengthTest,
                         ::testing::Values(LongLineCase{apptest::kPageMotion, 1142},
                                           LongLineCase{apptest::kPageStartEnd, 1002},
                                           LongLineCase{apptest::kPageSpindle, 1140}));

}  // namespace

// A one-line template reached with Tab shows the start of its text, with
// nothing selected, as it does when its page opens.
TEST_F(TemplateEditTest, TabIntoALineTemplateShowsItsStart) {
  const QByteArray text =
      "[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z][DELIMITER][FEEDRATE_BLK][DELIMITER]"
      "[COOLANT_CODE_INSERT]";
  Open({{"MOTION_LinearBlock = \r\n", "MOTION_LinearBlock = " + text + "\r\n"}});
  ActivateWindow();
  for (int index = 0; index < sheet_->GetPageCount(); ++index) {
    CQLWPropertyPage* page = sheet_->GetPage(index);
    if (page->DialogId() != 108) continue;
    Activate(index);
    auto* line = qobject_cast<QLineEdit*>(page->Control(1140));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->text().toUtf8(), text);
    EXPECT_EQ(line->cursorPosition(), 0);
    for (Qt::FocusReason reason : {Qt::TabFocusReason, Qt::BacktabFocusReason}) {
      line->clearFocus();
      line->setFocus(reason);
      QCoreApplication::processEvents();
      EXPECT_TRUE(line->hasFocus());
      EXPECT_FALSE(line->hasSelectedText());
      EXPECT_EQ(line->cursorPosition(), 0) << "focus reason " << reason;
    }
    return;
  }
  FAIL() << "no Motion page";
}

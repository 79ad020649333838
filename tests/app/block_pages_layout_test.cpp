// The Spindle, Cycles, Misc, macro block and Variables pages as a user meets
// them: every text readable, "Standard" always counted, and no message while
// a number is being typed (the message comes when the page is left).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/QLWPropertySheet.h"
#include "app/QLWTreeNavigator.h"
#include "app/Resources.h"
#include "app_test_util.h"

namespace {

// Answers every message box that opens while it lives with OK and keeps
// its text, so that no test waits on a modal window.
class MessageWatch {
 public:
  MessageWatch()
      : answer_([this](QWidget* w) {
          auto* box = qobject_cast<QMessageBox*>(w);
          ASSERT_NE(box, nullptr);
          texts_ << box->text();
          box->done(QMessageBox::Ok);
        }) {}
  const QStringList& Texts() const { return texts_; }
  void Clear() { texts_.clear(); }

 private:
  QStringList texts_;
  apptest::ModalAnswer answer_;
};

class BlockPagesLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QlwResReset();
  }
  void TearDown() override { apptest::CancelPendingModals(); }

  std::unique_ptr<CQLWPropertySheet> Open() {
    const QString path = apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm"));
    auto sheet = CQLWPropertySheet::Create(path);
    EXPECT_TRUE(sheet->Load());
    sheet->FromRecord();
    sheet->show();
    return sheet;
  }

  static void Activate(CQLWPropertySheet* sheet, CQLWPropertyPage* page) {
    ASSERT_TRUE(sheet->SetActivePage(sheet->GetPageIndex(page)));
    QApplication::processEvents();
  }

  QTemporaryDir dir_;
};

// A caption that the control's width cuts off shows the user half a word.
TEST_F(BlockPagesLayout, EveryCaptionIsShownWhole) {
  auto sheet = Open();
  for (CQLWPropertyPage* page :
       std::initializer_list<CQLWPropertyPage*>{&sheet->m_Spindle, &sheet->m_Cycles, &sheet->m_Miscellaneous,
                                                &sheet->m_StartEnd, &sheet->m_ToolChange, &sheet->m_Setup,
                                                &sheet->m_CutterComp, &sheet->m_CutMotionStartEnd}) {
    SCOPED_TRACE(page->Caption().toStdString());
    Activate(sheet.get(), page);
    for (QWidget* w : page->Dialog()->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty()) continue;
        if (label->wordWrap()) {
          EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
        } else {
          EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        }
      } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (!button->text().isEmpty()) {
          EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
        }
      }
    }
  }
  sheet->done(0);
}

// "Standard" puts its template into a single-line edit, which always reports
// the new text: the reset counts as a change even when the template was the
// default already.
TEST_F(BlockPagesLayout, SpindleStandardCountsAlsoWhenTheTemplateWasTheDefault) {
  auto sheet = Open();
  CPPSpindle& page = sheet->m_Spindle;
  Activate(sheet.get(), &page);
  auto* block = page.ControlAs<QLineEdit>(1140);
  block->setText(QStringLiteral("[SPINDLE_CODE][SPINDLE_SPD][SPINDLE_ARC]"));
  sheet->m_nModified = 0;
  sheet->EnableSaveButton(false);
  QTest::mouseClick(page.ControlAs<QPushButton>(1141), Qt::LeftButton);
  EXPECT_EQ(sheet->m_nModified, 1);
  EXPECT_TRUE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());
  EXPECT_EQ(page.ControlAs<QLineEdit>(1103)->text(), QStringLiteral("S100.{M03/M04}"));
  sheet->done(0);
}

// Emptying a whole-number field to type a new value is part of typing: no
// message then; the page refuses the empty field only when it is left.
TEST_F(BlockPagesLayout, EmptiedWholeNumberFieldsWaitForTheUserToLeave) {
  auto sheet = Open();
  const struct {
    CQLWPropertyPage* page;
    int edit;
    const char* typed;
    int decimals;  // what the model holds afterwards
  } cases[] = {
      {&sheet->m_Spindle, 1051, "3", 3},
      {&sheet->m_Cycles, 1151, "4", 4},
      {&sheet->m_Cycles, 1234, "5", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    if (c.edit == 1234) sheet->Navigator()->setCurrentItem(sheet->Navigator()->topLevelItem(12)->child(34));
    Activate(sheet.get(), c.page);
    auto* edit = c.page->ControlAs<QLineEdit>(c.edit);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled());
    MessageWatch messages;
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(messages.Texts().join(u'|').toStdString(), "");
    // Another control's change still reaches the model meanwhile.
    if (c.page == &sheet->m_Spindle) {
      QTest::mouseClick(c.page->ControlAs<QAbstractButton>(1164), Qt::LeftButton);
      EXPECT_EQ(sheet->m_Spindle.m_model.ShowSpindleTrailingZeros, 1);
      EXPECT_EQ(messages.Texts().join(u'|').toStdString(), "");
    }

    messages.Clear();
    EXPECT_FALSE(c.page->OnKillActive());
    EXPECT_EQ(messages.Texts().join(u'|').toStdString(), "Geben Sie eine ganze Zahl zwischen 0 und 8 ein.");

    QTest::keyClicks(edit, QString::fromLatin1(c.typed));
    EXPECT_TRUE(c.page->OnKillActive());
    const int held = c.page == &sheet->m_Spindle ? sheet->m_Spindle.m_model.NumOfDecimalPlaces
                     : c.edit == 1151          ? sheet->m_Cycles.m_model.NumOfDecimalPlacesForDwell
                                               : sheet->m_Cycles.m_model.NumOfDecimalPlacesForThreadFirstDepth;
    EXPECT_EQ(held, c.decimals);
  }
  sheet->done(0);
}

// The first-depth scale factor is single precision on the page: visiting the
// page and saving must give the file back the value it held, whatever its
// digits.
TEST_F(BlockPagesLayout, FirstDepthScaleFactorSurvivesAVisitUnchanged) {
  for (const char* value : {"12345.250000", "0.039370", "1234567.500000", "10000.000000"}) {
    SCOPED_TRACE(value);
    const QString path = apptest::CopyDefinition(dir_.path(), QStringLiteral("f.spm"));
    QByteArray bytes = apptest::ReadAll(path);
    const QByteArray key = "CYCLES_ScaleFactorThreadFirstDepth = ";
    const qsizetype at = bytes.indexOf(key);
    ASSERT_GE(at, 0);
    bytes.replace(at + key.size(), bytes.indexOf("\r\n", at) - at - key.size(), value);
    ASSERT_TRUE(apptest::WriteAll(path, bytes));
    auto sheet = CQLWPropertySheet::Create(path);
    ASSERT_TRUE(sheet->Load());
    sheet->FromRecord();
    sheet->show();
    sheet->Navigator()->setCurrentItem(sheet->Navigator()->topLevelItem(12)->child(34));
    ASSERT_EQ(sheet->GetActivePage(), &sheet->m_Cycles);
    ASSERT_TRUE(sheet->SetActivePage(sheet->GetPageIndex(&sheet->m_Motion)));
    sheet->Save();
    sheet->done(0);
    const QByteArray saved = apptest::ReadAll(path);
    EXPECT_TRUE(saved.contains(key + value + "\r\n")) << saved.mid(saved.indexOf(key), 60).toStdString();
  }
}

// Closing the sheet while a block edit holds the focus: the edit loses the
// focus inside the destruction of its page, whose model is gone by then, and
// nothing of the page may run.
TEST_F(BlockPagesLayout, ClosingWithTheFocusInABlockEditTouchesNoPage) {
  const struct {
    const char* page;
    int edit;
  } cases[] = {{"Tool Change", 1088}, {"Tool Change", 1089}, {"Cutter Compensation", 1091},
               {"Start/End", 1132},   {"Setup", 1218},       {"Cut Motion Start/End", 1150},
               {"Spindle", 1140},     {"Cycles", 1112}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    auto sheet = Open();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    CQLWPropertyPage* page = apptest::PageCaptioned(sheet.get(), c.page);
    ASSERT_NE(page, nullptr);
    Activate(sheet.get(), page);
    QWidget* edit = page->Control(c.edit);
    ASSERT_NE(edit, nullptr);
    edit->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(edit->hasFocus());
    // Long enough to live outside the string object itself.
    QTest::keyClicks(edit, QString(60, u'M'));
    sheet.reset();
  }
}

}  // namespace

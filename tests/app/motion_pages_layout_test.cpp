// The General, Motion, Circle, Helical/Spiral, Multi Axis Motion and Feed
// Rate pages as a user meets them on the sheet: every text readable at the
// sheet's size and a tab order that follows the layout.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/QLWPropertySheet.h"
#include "app/QLWTreeNavigator.h"
#include "app/Resources.h"
#include "app_test_util.h"

namespace {

struct PageCase {
  int index;  // position in the sheet
  int dialogId;
};
// The pages in the sheet's order: General, Feed Rate, Motion, Circle,
// Helical/Spiral, Multi Axis Motion.
constexpr PageCase kPages[] = {{0, 107}, {5, 110}, {6, 108}, {7, 159}, {8, 174}, {9, 172}};

class MotionPagesLayout : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QlwResReset();
  }
  void TearDown() override {
    apptest::CancelPendingModals();
    if (sheet_) sheet_->done(0);
  }

  void Open() {
    path_ = apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm"));
    sheet_ = CQLWPropertySheet::Create(path_);
    ASSERT_TRUE(sheet_->Load());
    sheet_->FromRecord();
    sheet_->show();
  }
  CQLWPropertyPage* Activate(int index) {
    EXPECT_TRUE(sheet_->SetActivePage(index));
    QApplication::processEvents();
    return sheet_->GetPage(index);
  }
  // The page's controls in the order Tab visits them.
  static QStringList TabOrder(CQLWPropertyPage* page) {
    QStringList order;
    QWidget* start = page->window();
    QWidget* w = start->nextInFocusChain();
    for (int guard = 0; w != start && guard < 100000; ++guard, w = w->nextInFocusChain())
      if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
        order << w->objectName();
    return order;
  }

  QTemporaryDir dir_;
  QString path_;
  std::unique_ptr<CQLWPropertySheet> sheet_;
};

// Every caption, label and button text is shown whole at the size the sheet
// opens with.
TEST_F(MotionPagesLayout, TextsAreShownWholeAtTheSheetsSize) {
  Open();
  for (const PageCase& c : kPages) {
    CQLWPropertyPage* page = Activate(c.index);
    ASSERT_EQ(page->DialogId(), c.dialogId);
    for (QWidget* w : page->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      QString text;
      if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
      if (text.isEmpty()) continue;
      if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap()) {
        EXPECT_GE(w->height(), label->heightForWidth(w->width()))
            << "dialog " << c.dialogId << ": \"" << text.toStdString() << "\" is cut off";
        continue;
      }
      EXPECT_GE(w->width(), w->sizeHint().width())
          << "dialog " << c.dialogId << ": \"" << text.toStdString() << "\" is cut off";
    }
  }
}

// Tab goes through the controls as they are laid out (a template edit before
// its "Standard" button) and never stops in the text field of an arrow pair,
// where a typed digit would count as an arrow press.
TEST_F(MotionPagesLayout, TabOrderFollowsTheLayout) {
  Open();
  const struct {
    int index;
    const char* order;
  } cases[] = {
      {0, "1035 1037 1004 1005 1008 1017 1010 1012 1014 1015 1141 1016 1018 1137 1019 1133 1134 1135 1136 1028 1026 "
          "1027 1029 1033 1021 1174"},
      {6, "1036 1140 1141 1103 1169 1038 1142 1143 1104 1200 1060 1063 1051 1167"},
      {7, "1058 1061 1060 1125 1126 1127 1131 1213 1094 1096 1095 1097 1174 1054 1056 1210 1140 1141 1103"},
      {8, "1209 1054 1056 1210 1140 1141 1103"},
      {9, "1182 1183 1184 1187 1189 1191 1185 1186 1231 1198 1193 1199 1144 1143 1105"},
  };
  for (const auto& c : cases) {
    CQLWPropertyPage* page = Activate(c.index);
    EXPECT_EQ(TabOrder(page).join(u' ').toStdString(), c.order) << page->DialogId();
  }
  for (const PageCase& c : kPages) {
    CQLWPropertyPage* page = Activate(c.index);
    for (auto* spin : page->findChildren<QAbstractSpinBox*>())
      for (QWidget* w : spin->findChildren<QWidget*>())
        EXPECT_FALSE(w->focusPolicy() & Qt::TabFocus) << page->DialogId() << " spin " << spin->objectName().toStdString();
  }
}

int SelectedRow(QTreeWidget* list) {
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->isSelected()) return i;
  return -1;
}

// A click beside the rows of a choosing list leaves a row highlighted, and it
// is the row whose values the page shows: row 0 on the Helical/Spiral page,
// the plane chosen before on the Circle page.
TEST_F(MotionPagesLayout, ClickBesideTheRowsLeavesTheShownRowSelected) {
  const struct {
    int index;
    int list;
    int rowAfter;
  } cases[] = {{8, 1210, 0}, {8, 1209, 0}, {7, 1210, 2}};
  Open();
  for (const auto& c : cases) {
    CQLWPropertyPage* page = Activate(c.index);
    auto* list = page->ControlAs<QTreeWidget>(c.list);
    ASSERT_NE(list, nullptr);
    const int last = list->topLevelItemCount() - 1;
    const QPoint onLastRow(5, list->visualItemRect(list->topLevelItem(last)).center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onLastRow);
    ASSERT_EQ(SelectedRow(list), last) << page->DialogId() << " list " << c.list;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 3));
    EXPECT_EQ(SelectedRow(list), c.rowAfter) << page->DialogId() << " list " << c.list;
  }
  EXPECT_EQ(sheet_->m_HelixSpiral.m_model.SelectedPlane, 0);
  EXPECT_EQ(sheet_->m_HelixSpiral.m_model.SelectedType, 0);
  EXPECT_EQ(sheet_->m_Circle.m_model.SwitchPlanes, 2);
}

// "Standard" on the Feed Rate page puts the default into the template edit,
// which counts as an edit also when the edit already held that text.
TEST_F(MotionPagesLayout, FeedStandardCountsAlsoWhenTheTemplateWasTheDefault) {
  Open();
  CQLWPropertyPage* page = Activate(5);
  auto* block = page->ControlAs<QLineEdit>(1140);
  auto* standard = page->ControlAs<QAbstractButton>(1141);
  ASSERT_TRUE(block && standard);
  standard->click();
  EXPECT_EQ(block->text().toStdString(), "[FEEDRATE_CODE][FEEDRATE]");
  EXPECT_EQ(sheet_->m_nModified, 1);
  standard->click();
  EXPECT_EQ(block->text().toStdString(), "[FEEDRATE_CODE][FEEDRATE]");
  EXPECT_EQ(sheet_->m_nModified, 2);
  EXPECT_TRUE(sheet_->Button(QLW_SHEET_SAVE)->isEnabled());
  EXPECT_EQ(page->ControlAs<QLineEdit>(1102)->text().toStdString(), "F100.");
}

// A radio button chosen while another field of the page holds a value its
// check refuses (a half-typed number) takes effect at once, with what hangs
// on it: the feed limits follow the units, the code edits their buttons, the
// Circle templates and centre buttons the output format. Taking the choice
// only later, with the next edit, would leave the feed limits unconverted.
TEST_F(MotionPagesLayout, RadioChoiceCountsWhileAnotherFieldIsHalfTyped) {
  Open();
  CQLWPropertyPage* general = Activate(0);
  general->ControlAs<QLineEdit>(1008)->setText(QString());  // "Inkrement" emptied to retype it
  const int counted = sheet_->m_nModified;
  auto click = [](CQLWPropertyPage* page, int id) {
    auto* button = page->ControlAs<QAbstractButton>(id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
  };
  click(general, 1019);  // "Metrisch"
  EXPECT_EQ(sheet_->m_General.m_model.Units, 1);
  EXPECT_EQ(sheet_->m_FeedRate.m_model.HighValue, 254000.0);
  EXPECT_EQ(sheet_->m_FeedRate.m_model.LowValue, 2540.0);
  EXPECT_TRUE(general->ControlAs<QLineEdit>(1138)->isEnabled());
  EXPECT_FALSE(general->ControlAs<QLineEdit>(1137)->isEnabled());
  click(general, 1016);  // "Inkremental"
  EXPECT_TRUE(general->ControlAs<QLineEdit>(1142)->isEnabled());
  click(general, 1029);  // "Benutzerdefiniert"
  EXPECT_TRUE(general->ControlAs<QLineEdit>(1030)->isEnabled());
  EXPECT_EQ(sheet_->m_nModified, counted + 3);
  // Typing the increment again takes nothing twice.
  QTest::keyClicks(general->ControlAs<QLineEdit>(1008), QStringLiteral("5"));
  EXPECT_EQ(sheet_->m_General.m_model.Increment, 5);
  EXPECT_EQ(sheet_->m_FeedRate.m_model.HighValue, 254000.0);

  CQLWPropertyPage* circle = Activate(7);
  click(circle, 1174);
  circle->ControlAs<QLineEdit>(1145)->setText(QStringLiteral("400"));  // beyond 360, refused
  click(circle, 1127);  // "Nur Radius"
  EXPECT_EQ(sheet_->m_Circle.m_model.Format, 2);
  EXPECT_EQ(sheet_->m_Circle.m_model.BlockXY, u"[CIR_PLANE]\r\n[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_R]");
  for (int id : {1094, 1095, 1096, 1097}) EXPECT_FALSE(circle->ControlAs<QAbstractButton>(id)->isEnabled()) << id;
}

// The Circle page's arc-angle limit can be cleared and typed anew: a value
// its range refuses while it is typed stays in the edit as typed.
TEST_F(MotionPagesLayout, CircleAngleCanBeRetyped) {
  Open();
  CQLWPropertyPage* circle = Activate(7);
  auto* limit = circle->ControlAs<QAbstractButton>(1174);
  QTest::mouseClick(limit, Qt::LeftButton, {}, QPoint(8, limit->height() / 2));
  auto* angle = circle->ControlAs<QLineEdit>(1145);
  ASSERT_TRUE(angle->isEnabled());
  angle->setFocus();
  angle->end(false);
  for (int i = 0; i < 3; ++i) QTest::keyClick(angle, Qt::Key_Backspace);
  EXPECT_EQ(angle->text(), QString());
  QTest::keyClicks(angle, QStringLiteral("90"));
  EXPECT_EQ(angle->text(), QStringLiteral("90"));
  EXPECT_EQ(sheet_->m_Circle.m_model.LimitAngle, 90.0);
  QTest::keyClicks(angle, QStringLiteral("0"));  // 900: refused, left as typed
  EXPECT_EQ(angle->text(), QStringLiteral("900"));
  EXPECT_EQ(sheet_->m_Circle.m_model.LimitAngle, 90.0);
  // The check box still rules the edit while the edit's value is refused.
  QTest::mouseClick(limit, Qt::LeftButton, {}, QPoint(8, limit->height() / 2));
  EXPECT_EQ(sheet_->m_Circle.m_model.LimitArcs, 0);
  EXPECT_FALSE(angle->isEnabled());
}

// Closing the sheet while a block template has the keyboard focus: the
// template's focus loss on the way out reaches no page that is gone.
TEST_F(MotionPagesLayout, SheetClosesWithTheFocusInATemplate) {
  const struct {
    int index;
    int edit;
  } cases[] = {{4, 1140}, {5, 1140}, {6, 1142}, {7, 1140}, {8, 1140}, {9, 1198}};
  for (const auto& c : cases) {
    Open();
    sheet_->activateWindow();
    CQLWPropertyPage* page = Activate(c.index);
    QWidget* edit = page->Control(c.edit);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(edit->hasFocus()) << c.edit;
    sheet_.reset();  // destroyed while shown, the focus still inside
  }
}

}  // namespace

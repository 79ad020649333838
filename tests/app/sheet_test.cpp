// The property sheet: page tree, Save, Save As, Close, variables list.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "app/MyEdit.h"
#include "app/QLWPropertySheet.h"
#include "app/QLWTreeNavigator.h"
#include "app/Resources.h"
#include "app/VariablesListDlg.h"
#include "app/pages/PPExchange.h"
#include "app_test_util.h"
#include "sheet_fixture.h"
#include "post/qlw.h"
#include "post/PostOwners.h"

namespace {

using apptest::OnNextModal;

// Drives the property sheet on definition files in a temporary folder, from the page tree through
// saving and closing to the marks for unreadable numbers and the variables list. Open follows the
// order of start-up: Create, then Load, which reads the file and may raise a box, then FromRecord,
// which fills the pages. The change count m_nModified links the tests of saving and closing, and
// some of them set it directly. A modal box holds up the call that raises it, so its handler has
// to be set with OnNextModal before that call; TearDown drops a handler left unused.
class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The texts compared below are German, so a satellite left over from elsewhere must not answer
    // the lookups.
    QlwResReset();
  }
  void TearDown() override { apptest::CancelPendingModals(); }

  // A sheet on `path`, built as start-up builds it, loaded and filled.
  std::unique_ptr<CQLWPropertySheet> Open(const QString& path) {
    auto sheet = CQLWPropertySheet::Create(path);
    // A failed load is recorded as a test failure but does not stop the filling or the return of
    // the sheet.
    EXPECT_TRUE(sheet->Load());
    sheet->FromRecord();
    return sheet;
  }

  // Googletest builds a new fixture for each test, so each one starts with an empty folder that is
  // removed with its files afterwards.
  QTemporaryDir dir_;
};

TEST_F(SheetTest, PageTreeHasFifteenPagesAndTheCycles) {
  auto sheet = Open(apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm")));
  sheet->show();
  CQLWTreeNavigator* tree = sheet->Navigator();
  const QStringList expected = {"General", "Start/End", "Tool Change", "Setup", "Spindle",
                                "Feed Rate", "Motion", "Circle", "Helical/Spiral", "Multi Axis Motion",
                                "Cutter Compensation", "Cut Motion Start/End", "Cycles", "Misc", "Variables"};
  ASSERT_EQ(tree->topLevelItemCount(), expected.size());
  for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(tree->topLevelItem(i)->text(0), expected[i]);
  // Item 12 is the Cycles page, the one item with children: 41 of them, at indexes 0 to 40.
  QTreeWidgetItem* cycles = tree->topLevelItem(12);
  ASSERT_EQ(cycles->childCount(), 41);
  EXPECT_EQ(cycles->child(0)->text(0), QStringLiteral("Zyklus aus "));
  EXPECT_EQ(cycles->child(3)->text(0), QStringLiteral("Tief "));
  EXPECT_EQ(cycles->child(40)->text(0), QStringLiteral("Maschinensteuerung Zyklus 4"));
  for (int i = 0; i < 15; ++i) {
    if (i == 12) continue;
    EXPECT_EQ(tree->topLevelItem(i)->childCount(), 0);
  }

  // Width: the widest visible text plus 75 pixels, collapsed and expanded.
  const QFontMetrics metrics(tree->font());
  // The widths are measured with the tree's own font, so the expected values hold whichever font
  // the machine supplies.
  int widestCaption = 0, widestCycle = 0;
  for (const QString& caption : expected) widestCaption = std::max(widestCaption, metrics.horizontalAdvance(caption));
  for (int i = 0; i < 41; ++i) widestCycle = std::max(widestCycle, metrics.horizontalAdvance(cycles->child(i)->text(0)));
  // While the item is collapsed only the page captions count. Expanding it lets a wider cycle name
  // set the width, and collapsing it must bring the first width back.
  EXPECT_EQ(tree->width(), widestCaption + 75);
  tree->expandItem(cycles);
  EXPECT_EQ(tree->width(), std::max(widestCaption, widestCycle) + 75);
  tree->collapseItem(cycles);
  EXPECT_EQ(tree->width(), widestCaption + 75);
  sheet->done(0);
}

TEST_F(SheetTest, CycleChildrenReachTheirCycle) {
  auto sheet = Open(apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm")));
  sheet->show();
  CQLWTreeNavigator* tree = sheet->Navigator();
  QTreeWidgetItem* cycles = tree->topLevelItem(12);
  EXPECT_EQ(sheet->GetActivePage(), &sheet->m_General);
  EXPECT_EQ(sheet->m_nHelpId, 107);

  // Selecting a child both activates the Cycles page and hands it the child's index, so child 3
  // gives CurrentCycle 3. The help id follows the page, from 107 to 135.
  tree->setCurrentItem(cycles->child(3));  // "Tief "
  EXPECT_EQ(sheet->GetActivePage(), &sheet->m_Cycles);
  EXPECT_EQ(sheet->m_Cycles.m_model.CurrentCycle, 3);
  EXPECT_EQ(sheet->m_nHelpId, 135);
  // Activating the page must not move the selection from the child up to the Cycles item.
  EXPECT_EQ(tree->currentItem(), cycles->child(3));

  tree->setCurrentItem(cycles->child(5));  // another cycle of the same page
  // The page is already active here, so the new cycle has to arrive without a change of page.
  EXPECT_EQ(sheet->m_Cycles.m_model.CurrentCycle, 5);
  tree->setCurrentItem(cycles->child(20));
  EXPECT_EQ(sheet->m_Cycles.m_model.CurrentCycle, 20);

  // Leaves the page with cycle 20 chosen, so that coming back through the parent item can show
  // that the choice was kept.
  tree->setCurrentItem(tree->topLevelItem(6));  // Motion
  EXPECT_EQ(sheet->GetActivePage(), &sheet->m_Motion);
  EXPECT_EQ(sheet->m_nHelpId, 108);
  // The Cycles item itself shows the Cycles page at the cycle chosen last.
  tree->setCurrentItem(cycles);
  EXPECT_EQ(sheet->GetActivePage(), &sheet->m_Cycles);
  EXPECT_EQ(sheet->m_Cycles.m_model.CurrentCycle, 20);
  sheet->done(0);
}

TEST_F(SheetTest, SaveWritesTheRecordAndClearsTheCounter) {
  const QString path = apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm"));
  auto sheet = Open(path);
  sheet->show();
  EXPECT_FALSE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());
  // Two model fields are set, yet the count ends at 1: it comes from the CountChange call, not
  // from writes to the models.
  sheet->m_Spindle.m_model.Code = u"S";
  sheet->m_StartEnd.m_model.StartupProgramCode = u"%\r\nO1000\r\n";
  sheet->m_General.CountChange();
  EXPECT_EQ(sheet->m_nModified, 1);
  EXPECT_TRUE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());
  sheet->Save();
  EXPECT_EQ(sheet->m_nModified, 0);
  EXPECT_FALSE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());

  const QByteArray saved = apptest::ReadAll(path);
  // The CR LF on both sides ties the match to a whole line, so a longer setting name or value
  // would not pass.
  EXPECT_TRUE(saved.contains("\r\nINFORMATION_Version = 12.000\r\n"));
  EXPECT_TRUE(saved.contains("\r\nSPINDLE_Code = S\r\n"));
  // The edited block is one element with its line ends inside; the writer
  // writes each of its lines with one CR LF.
  EXPECT_TRUE(saved.contains("\r\nSTARTUP_ProgramCodeStart\r\n%\r\nO1000\r\nSTARTUP_ProgramCodeEnd\r\n"))
      << saved.mid(saved.indexOf("STARTUP_ProgramCodeStart"), 60).toPercentEncoding().toStdString();
  EXPECT_FALSE(saved.contains("\r\r")) << "no CR CR LF";
  // An empty block stays empty.
  EXPECT_TRUE(saved.contains("\r\nEND_ProgramCodeStart\r\nEND_ProgramCodeEnd\r\n"));
  sheet->done(0);

  // Saving again what was saved gives the same bytes.
  auto again = Open(path);
  again->show();
  // The block comes back as one text with both of its line ends, just as it was set before the
  // first save.
  EXPECT_EQ(again->m_StartEnd.m_model.StartupProgramCode, u"%\r\nO1000\r\n");
  again->Save();
  EXPECT_EQ(apptest::ReadAll(path), saved);
  again->done(0);
}

TEST_F(SheetTest, SaveFailureKeepsTheCounterAndShowsTheWriteError) {
  const QString path = apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm"));
  auto sheet = Open(path);
  sheet->show();
  // A count of 2, set by hand, shows that a failed save neither clears nor lowers it.
  sheet->m_nModified = 2;
  // The folder in this path does not exist, so the write fails, and the message must name this
  // path rather than the one the sheet was loaded from.
  sheet->m_strFilePath = dir_.filePath(QStringLiteral("no-such-folder/a.spm"));
  QString text, caption;
  OnNextModal([&](QWidget* box) {
    // The box is read inside the handler, while it still exists; the checks run once Save has
    // returned.
    text = apptest::BoxText(box);
    caption = box->windowTitle();
    apptest::PressBox(box, QMessageBox::Ok);
  });
  sheet->Save();
  EXPECT_EQ(text, QStringLiteral("Schreibfehler!!\n") + sheet->m_strFilePath);
  EXPECT_EQ(caption, QStringLiteral("Datei speichern"));
  EXPECT_EQ(sheet->m_nModified, 2);
  EXPECT_TRUE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());
  sheet->done(0);
}

TEST_F(SheetTest, SaveAsWritesUnderANewNameAndRetitles) {
  const QString path = apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm"));
  const QString target = dir_.filePath(QStringLiteral("b.spm"));
  auto sheet = Open(path);
  sheet->show();
  sheet->m_nModified = 1;
  QString dialogTitle;
  OnNextModal([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    dialogTitle = dialog->windowTitle();
    dialog->selectFile(target);
    // QFileDialog::accept is protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  sheet->SaveAs();
  EXPECT_EQ(dialogTitle, QStringLiteral("Ausgabe Spm Dateiname"));
  EXPECT_TRUE(QFile::exists(target));
  EXPECT_EQ(sheet->m_strFilePath, target);
  // After Save As the title carries the file name alone, while a sheet that has just been opened
  // shows the whole path.
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Post-Prozessor Generator   b.spm"));
  EXPECT_EQ(sheet->m_nModified, 0);
  // The first file still equals the default definition byte for byte, so only the new name was
  // written.
  EXPECT_EQ(apptest::ReadAll(path), apptest::ReadAll(apptest::DefaultDefinitionPath()));
  sheet->done(0);
}

TEST_F(SheetTest, SaveAsAsksBeforeReplacingAFile) {
  const QString path = apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm"));
  const QString existing = dir_.filePath(QStringLiteral("b.spm"));
  apptest::WriteAll(existing, "keep me");
  auto sheet = Open(path);
  sheet->show();
  bool asked = false;
  OnNextModal([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    // The question comes up from within accept, so its handler has to be in place before accept is
    // called below.
    OnNextModal([&](QWidget* box) {
      asked = true;
      apptest::PressBox(box, QMessageBox::No);
      // After No the file dialog is still open and would keep SaveAs from returning. The zero
      // timer rejects it from the event loop, once this handler is done.
      QTimer::singleShot(0, dialog, &QFileDialog::reject);
    });
    dialog->selectFile(existing);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  sheet->SaveAs();
  EXPECT_TRUE(asked);
  EXPECT_EQ(apptest::ReadAll(existing), QByteArray("keep me"));
  EXPECT_EQ(sheet->m_strFilePath, path);
  sheet->done(0);
}

TEST_F(SheetTest, CloseAsksOnlyWithChanges) {
  auto sheet = Open(apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm")));
  sheet->show();
  sheet->m_nModified = 1;
  QString text;
  OnNextModal([&](QWidget* box) {
    text = apptest::BoxText(box);
    apptest::PressBox(box, QMessageBox::Cancel);
  });
  sheet->CloseSheet();
  EXPECT_EQ(text, QStringLiteral("Daten wurden geändert.\nMöchten Sie beenden?"));
  EXPECT_TRUE(sheet->isVisible());

  // Cancel left the sheet open with its change still counted, so the question is expected again,
  // and this time Ok closes the sheet.
  OnNextModal([&](QWidget* box) { apptest::PressBox(box, QMessageBox::Ok); });
  sheet->CloseSheet();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), QDialog::Accepted);

  auto unchanged = Open(apptest::CopyDefinition(dir_.path(), QStringLiteral("b.spm")));
  unchanged->show();
  bool asked = false;
  // Should a box come up after all, this handler notes it and closes it, so the test fails instead
  // of hanging.
  OnNextModal([&](QWidget* w) {
    asked = true;
    apptest::PressBox(w, QMessageBox::Ok);
  });
  unchanged->CloseSheet();
  // Gives a box that opens late 50 ms to appear before the flag is checked.
  QTest::qWait(50);
  EXPECT_FALSE(asked);
  EXPECT_FALSE(unchanged->isVisible());
}

// Opening a definition and saving it without an edit writes the file it was:
// the example definitions (written by the definition writer), blank lines in
// macro blocks, a blank last line and empty blocks included.
TEST_F(SheetTest, SavingWithoutEditsWritesTheFileAsItWas) {
  const QString examples = QString::fromUtf8(QUENLOW_TEST_DATA) + QStringLiteral("/../../examples/");
  for (const char* name : {"linuxcnc_mill.spm", "fanuc_mill.spm"}) {
    const QByteArray original = apptest::ReadAll(examples + QString::fromLatin1(name));
    // An empty original would make the comparison below prove nothing.
    ASSERT_FALSE(original.isEmpty()) << name;
    const QString path = dir_.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(apptest::WriteAll(path, original));
    auto sheet = Open(path);
    sheet->show();
    sheet->Save();
    sheet->done(0);
    const QByteArray saved = apptest::ReadAll(path);
    EXPECT_FALSE(saved.contains("\r\r")) << name;
    EXPECT_EQ(saved, original) << name;
  }

  QByteArray blanks = apptest::ReadAll(apptest::DefaultDefinitionPath());
  const QByteArray start = "STARTUP_ProgramCodeStart\r\n";
  const qsizetype at = blanks.indexOf(start);
  ASSERT_GE(at, 0);
  // The search begins at the start marker, so the end marker found belongs to the same block.
  const qsizetype end = blanks.indexOf("STARTUP_ProgramCodeEnd\r\n", at);
  ASSERT_GT(end, at);
  // Replaces everything up to, but not including, the end marker. The start marker is put back,
  // followed by a block with one blank line after "%" and another as its last line.
  blanks.replace(at, end - at, start + "%\r\n\r\nO1000\r\n\r\n");
  const QString path = dir_.filePath(QStringLiteral("blanks.spm"));
  ASSERT_TRUE(apptest::WriteAll(path, blanks));
  auto sheet = Open(path);
  sheet->show();
  sheet->Save();
  sheet->done(0);
  const QByteArray saved = apptest::ReadAll(path);
  // Both blank lines must survive the trip through the edit, each as a single CR LF.
  EXPECT_TRUE(saved.contains("\r\nSTARTUP_ProgramCodeStart\r\n%\r\n\r\nO1000\r\n\r\nSTARTUP_ProgramCodeEnd\r\n"))
      << saved.mid(saved.indexOf("STARTUP_ProgramCodeStart"), 80).toPercentEncoding().toStdString();
}

// A numeric setting that does not read as a number the setting can mean is
// named when the file opens (the reader holds a stand-in for it); a file
// whose numbers read opens without a box.
TEST_F(SheetTest, UnreadableNumberIsNamedWhenTheFileOpens) {
  // The cases differ in kind: "abc" is no number, "0" reads as a number but is refused for this
  // scale factor, and NaN is not a usable value.
  const struct {
    QByteArray from;
    QByteArray to;
    const char* named;
  } cases[] = {{"MOTION_ScaleFactorX = 1.000000", "MOTION_ScaleFactorX = abc", "'abc' der Einstellung MOTION_ScaleFactorX"},
               {"MOTION_ScaleFactorZ = 1.000000", "MOTION_ScaleFactorZ = 0", "'0' der Einstellung MOTION_ScaleFactorZ"},
               {"FEEDRATE_ScaleFactor = 1.000000", "FEEDRATE_ScaleFactor = NaN", "'NaN' der Einstellung FEEDRATE_ScaleFactor"}};
  for (const auto& c : cases) {
    QByteArray bytes = apptest::ReadAll(apptest::DefaultDefinitionPath());
    ASSERT_TRUE(bytes.contains(c.from)) << c.from.toStdString();
    bytes.replace(c.from, c.to);
    const QString path = dir_.filePath(QStringLiteral("bad.spm"));
    ASSERT_TRUE(apptest::WriteAll(path, bytes));
    const auto sheet = CQLWPropertySheet::Create(path);
    QString text;
    OnNextModal([&](QWidget* box) {
      text = apptest::BoxText(box);
      apptest::PressBox(box, QMessageBox::Ok);
    });
    // Load still returns true after the box: an unreadable number is reported and the file opens,
    // whereas a wrong header makes Load return false.
    EXPECT_TRUE(sheet->Load());
    EXPECT_TRUE(text.startsWith(path + QStringLiteral("   Zeile "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.named))) << text.toStdString();
    // Drops a handler that no box has used, since it refers to this round's variables and must not
    // run in the next one.
    apptest::CancelPendingModals();
  }
  const auto good = CQLWPropertySheet::Create(apptest::CopyDefinition(dir_.path(), QStringLiteral("good.spm")));
  EXPECT_TRUE(good->Load());
}

// The control of the setting is marked on its page, and the sheet opens on
// that page; the user's first edit of the control takes the mark away.
TEST_F(SheetTest, UnreadableSettingIsMarkedOnItsPage) {
  const struct {
    QByteArray from;
    QByteArray to;
    int page;
    int control;
    const char* typed;  // into a line edit; null for a check box (clicked)
  } cases[] = {
      {"MOTION_ScaleFactorX = 1.000000", "MOTION_ScaleFactorX = abc", apptest::kPageMotion, 1200, "2"},
      {"MOTION_NumOfDecimalPlaces = 6", "MOTION_NumOfDecimalPlaces = NaN", apptest::kPageMotion, 1051, "3"},
      {"FEEDRATE_ScaleFactor = 1.000000", "FEEDRATE_ScaleFactor = NaN", apptest::kPageFeedRate, 1049, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to.toStdString());
    QByteArray bytes = apptest::ReadAll(apptest::DefaultDefinitionPath());
    ASSERT_TRUE(bytes.contains(c.from)) << c.from.toStdString();
    bytes.replace(c.from, c.to);
    const QString path = dir_.filePath(QStringLiteral("bad.spm"));
    ASSERT_TRUE(apptest::WriteAll(path, bytes));
    auto sheet = CQLWPropertySheet::Create(path);
    OnNextModal([](QWidget* box) { apptest::PressBox(box, QMessageBox::Ok); });
    ASSERT_TRUE(sheet->Load());
    sheet->FromRecord();
    sheet->show();
    // The bad setting decides the first page: with MOTION_ScaleFactorX unreadable the sheet opens
    // on Motion instead of General.
    EXPECT_EQ(sheet->GetActivePage(), sheet->GetPage(c.page));
    QWidget* control = sheet->GetPage(c.page)->Control(c.control);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->property(ppx::kUnreadableProperty).toBool());
    // Takes the name up to the first blank: "MOTION_ScaleFactorX = abc" gives
    // "MOTION_ScaleFactorX".
    const QString setting = QString::fromUtf8(c.to.left(c.to.indexOf(' ')));
    EXPECT_TRUE(control->toolTip().contains(setting)) << control->toolTip().toStdString();
    // No other control of the page carries the mark.
    int marked = 0;
    // The search covers the whole sheet, so a stray mark on another page would also raise the
    // count above 1.
    for (QWidget* w : sheet->findChildren<QWidget*>()) marked += w->property(ppx::kUnreadableProperty).toBool() ? 1 : 0;
    EXPECT_EQ(marked, 1);

    auto* edit = qobject_cast<QLineEdit*>(control);
    ASSERT_NE(edit, nullptr);
    // With everything selected, the first key typed replaces the bad text.
    edit->selectAll();
    // Key events stand for a user's edit; QLineEdit emits textEdited for typing but not for
    // setText.
    QTest::keyClicks(edit, QString::fromUtf8(c.typed));
    EXPECT_FALSE(control->property(ppx::kUnreadableProperty).toBool());
    EXPECT_TRUE(control->toolTip().isEmpty());
    // UnreadableMember takes no sheet, so its state is shared by them all and has to be null again
    // before the next round.
    EXPECT_EQ(ppx::UnreadableMember(), nullptr);
    sheet->done(0);
    apptest::CancelPendingModals();
  }
  // A good file marks nothing and opens on the first page.
  OnNextModal([](QWidget*) { ADD_FAILURE() << "a box for a good file"; });
  auto good = Open(apptest::CopyDefinition(dir_.path(), QStringLiteral("good.spm")));
  good->show();
  EXPECT_EQ(good->GetActivePage(), good->GetPage(apptest::kPageGeneral));
  EXPECT_EQ(ppx::UnreadableMember(), nullptr);
}

// A sheet closed with its mark still on takes the mark with it.
TEST_F(SheetTest, UnreadableMarkGoesWithItsSheet) {
  QByteArray bytes = apptest::ReadAll(apptest::DefaultDefinitionPath());
  // 1e999 is written like a number but lies beyond the largest double, about 1.8e308, so it counts
  // as unreadable.
  bytes.replace("MOTION_ScaleFactorY = 1.000000", "MOTION_ScaleFactorY = 1e999");
  const QString path = dir_.filePath(QStringLiteral("bad.spm"));
  ASSERT_TRUE(apptest::WriteAll(path, bytes));
  {
    auto sheet = CQLWPropertySheet::Create(path);
    OnNextModal([](QWidget* box) { apptest::PressBox(box, QMessageBox::Ok); });
    ASSERT_TRUE(sheet->Load());
    // FromRecord has not run, so Load alone is enough to set the member.
    EXPECT_NE(ppx::UnreadableMember(), nullptr);
  }
  // The sheet was destroyed at the end of the block without a call to done, so its destruction has
  // to clear the member.
  EXPECT_EQ(ppx::UnreadableMember(), nullptr);
}

TEST_F(SheetTest, WrongHeaderRefusesToLoad) {
  const QString path = dir_.filePath(QStringLiteral("x.spm"));
  apptest::WriteAll(path, "not a definition\r\n");
  const auto sheet = CQLWPropertySheet::Create(path);
  QString text;
  OnNextModal([&](QWidget* box) {
    text = apptest::BoxText(box);
    apptest::PressBox(box, QMessageBox::Ok);
  });
  EXPECT_FALSE(sheet->Load());
  EXPECT_EQ(text, path + QStringLiteral("   ist getrennt"));
}

TEST_F(SheetTest, OpenGivesAFilledSheetOrNoneAfterTheMessage) {
  const QString good = apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm"));
  const auto sheet = CQLWPropertySheet::Open(good);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->m_strFilePath, good);
  EXPECT_EQ(sheet->windowTitle(), QlwString(QLW_STR_SHEET_CAPTION) + good);
  EXPECT_NE(sheet->Navigator(), nullptr);
  EXPECT_EQ(sheet->GetPageCount(), 15);
  EXPECT_EQ(sheet->m_nModified, 0);

  const QString bad = dir_.filePath(QStringLiteral("x.spm"));
  apptest::WriteAll(bad, "not a definition\r\n");
  QString text;
  OnNextModal([&](QWidget* box) {
    text = apptest::BoxText(box);
    apptest::PressBox(box, QMessageBox::Ok);
  });
  // Open creates, loads and fills in one call; where Load would return false it gives null, after
  // the same message.
  EXPECT_EQ(CQLWPropertySheet::Open(bad), nullptr);
  EXPECT_EQ(text, bad + QStringLiteral("   ist getrennt"));
}

TEST_F(SheetTest, RightClickOpensTheSortedListAndInsertsAtTheCaret) {
  auto sheet = Open(apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm")));
  sheet->show();
  auto* edit = new CMyEdit(sheet->m_General.Dialog());
  edit->setPlainText(QStringLiteral("G01 X"));
  edit->show();
  QTextCursor cursor = edit->textCursor();
  // Position 3 lies between "G01" and the blank, so the name must land there and give
  // "G01[SPINDLE_SPD] X".
  cursor.setPosition(3);
  edit->setTextCursor(cursor);

  QStringList names;
  QString description;
  OnNextModal([&](QWidget* w) {
    auto* list = qobject_cast<CVariablesListDlg*>(w);
    ASSERT_NE(list, nullptr);
    QTableWidget* table = list->List();
    for (int r = 0; r < table->rowCount(); ++r) names << table->item(r, 0)->text();
    const int row = static_cast<int>(names.indexOf(QStringLiteral("[SPINDLE_SPD]")));
    ASSERT_GE(row, 0);
    description = table->item(row, 1)->text();
    // A row scrolled out of sight has its rectangle outside the viewport, and the click would miss
    // it.
    table->scrollToItem(table->item(row, 0));
    const QRect rect = table->visualItemRect(table->item(row, 0));
    QTest::mouseMove(table->viewport(), rect.center());
    table->selectRow(row);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
  });
  // The list is modal, so the click returns after it has closed and the variables filled by the
  // handler can be checked. The click lands near the left edge, yet the insertion must go to the
  // caret.
  QTest::mouseClick(edit->viewport(), Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(names.size(), 197);
  QStringList sorted = names;
  // A stable sort keeps names that differ only in case in the order the list had them, so such
  // pairs cannot fail the comparison.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  EXPECT_EQ(names, sorted);
  EXPECT_EQ(description, QStringLiteral("Spindel Drehzahl"));
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("G01[SPINDLE_SPD] X"));
  // One undo takes the whole name out again, so the insertion has to be a single undo step.
  edit->undo();
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("G01 X"));

  // Closing the list leaves the edit as it was.
  OnNextModal([&](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  QTest::mouseClick(edit->viewport(), Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("G01 X"));
  sheet->done(0);
}

TEST_F(SheetTest, ShortListShrinksToItsRows) {
  // Declared before the list, so the table is freed after the dialog that was given its raw
  // pointer.
  const TabPtr owned = PostMakeTab();
  ASSERT_NE(owned, nullptr);
  Tab_t* tab = owned.get();
  // A plain comparison of character codes would give [B], [C], [a]; the expected [a], [B], [C]
  // shows that case is ignored.
  for (const char16_t* name : {u"[B]", u"[a]", u"[C]"}) {
    TabEntry_t entry{};
    // copy writes no terminator. The entry starts out zeroed and its last element is left alone,
    // so even a name of full length would end in a zero.
    std::u16string(name).copy(entry.Keyword, TAB_KEYWORD_SIZE - 1);
    TabSetText(&entry, u"x");
    ASSERT_EQ(TabInsert(tab, &entry), ERR_OK);
  }
  QLineEdit target;
  target.setText(QStringLiteral("AB"));
  target.setCursorPosition(1);
  CVariablesListDlg list(nullptr);
  list.SetVariableTable(tab);
  list.SetTargetEdit(&target);
  // Taken before the list is shown, as the measure for the shrinking that happens when it opens.
  const int fullHeight = list.height();
  QStringList rows;
  int shownHeight = 0;
  OnNextModal([&](QWidget* w) {
    auto* dialog = static_cast<CVariablesListDlg*>(w);
    for (int r = 0; r < dialog->List()->rowCount(); ++r) rows << dialog->List()->item(r, 0)->text();
    shownHeight = dialog->height();
    dialog->List()->selectRow(2);  // the last row
    // Row 2 is [C] after sorting, and the target's cursor is at 1, so the text "AB" becomes
    // "A[C]B".
    dialog->OnClickList();
  });
  list.exec();
  EXPECT_EQ(rows, (QStringList{"[a]", "[B]", "[C]"}));
  EXPECT_LT(shownHeight, fullHeight);
  EXPECT_EQ(target.text(), QStringLiteral("A[C]B"));
}

TEST_F(SheetTest, DescriptionsComeFromTheStringTable) {
  auto sheet = Open(apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm")));
  const struct {
    const char16_t* name;
    QString text;
  } cases[] = {
      {u"[SEQNUM]", QStringLiteral("Sequenznummer")},
      {u"[FEEDRATE_UNITS_CODE]", QStringLiteral("Umkehr Zeit Vorschubrate an")},
      {u"[INV_TIME_FEEDRATE_OFF]", QStringLiteral("Vorschub Code (Lineare Einheiten pro Minute/Umdrehung)")},
      {u"[EXTRUSION]", QStringLiteral("Unbekannt!")},
      {u"[NEXT_NONMDL_R]", QStringLiteral("Unbekannt!")},
  };
  for (const auto& c : cases) {
    TabEntry_t* entry = nullptr;
    ASSERT_EQ(TabFind(sheet->m_pDescriptionTab, c.name, &entry), 1) << QString::fromUtf16(c.name).toStdString();
    // [NEXT_NONMDL_R] maps to string 655, which the German table lacks, so its entry shows the
    // text of string 652, "Unbekannt!".
    EXPECT_EQ(QString::fromUtf16(entry->ValueText), c.text);
  }
  EXPECT_EQ(CQLWPropertySheet::GetVariableDescriptionId(QStringLiteral("[delimiter]")), 502);
  // A name without a description of its own gets 652, the id of "Unbekannt!".
  EXPECT_EQ(CQLWPropertySheet::GetVariableDescriptionId(QStringLiteral("[INPUTFILE_NAME]")), 652);
}

}  // namespace

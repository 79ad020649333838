// The Spindle, Cycles, Misc, macro block and Variables pages, driven through
// their real controls inside a loaded sheet: what the user sees, the Save
// button, and the one line of the file each edit changes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "app/MyEdit.h"
#include "app/QLWPropertySheet.h"
#include "app/QLWTreeNavigator.h"
#include "app/Resources.h"
#include "app_test_util.h"

namespace {

using apptest::OnNextModal;

// Reads both kinds of edit the pages use. A null widget ends in the marker too, because
// qobject_cast gives null for null, so a wrong control id shows up as "<no edit>" in the failure.
// The text of a multi-line edit has LF between its lines, while the models hold CR LF.
QString Text(QWidget* w) {
  if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText();
  return QStringLiteral("<no edit>");
}

// Splits at LF only, so a line of a CR LF file keeps its CR. That is why the expected lines in the
// tests end in "\r".
QList<QByteArray> Lines(const QByteArray& bytes) { return bytes.split('\n'); }

// Tests that check the file follow one path: WrittenCopy makes the file and the baseline, Open
// puts a sheet on it, the test edits through the controls and saves, and ChangedLines compares the
// result with the baseline.
class BlockPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QlwResReset();
  }
  // Runs after a failed test as well, so an answer that was waiting for a message box does not
  // stay behind for the next test.
  void TearDown() override { apptest::CancelPendingModals(); }

  // A sheet on `path`, built as start-up builds it, loaded, filled and shown.
  std::unique_ptr<CQLWPropertySheet> Open(const QString& path) {
    auto sheet = CQLWPropertySheet::Create(path);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand in
    // a function that returns one.
    EXPECT_TRUE(sheet->Load());
    sheet->FromRecord();
    sheet->show();
    return sheet;
  }

  // A copy of the default definition as the writer writes it, so that a
  // later save differs from it only by what the test changed.
  QString WrittenCopy(const QByteArray& bytes = QByteArray()) {
    // The counter gives t1.spm, t2.spm and so on, so a test that calls this in a loop gets a new
    // file for each case.
    const QString path = apptest::CopyDefinition(dir_.path(), QStringLiteral("t%1.spm").arg(++files_));
    // Without bytes of its own the caller gets the default definition.
    if (!bytes.isEmpty()) apptest::WriteAll(path, bytes);
    auto sheet = Open(path);
    sheet->Save();
    sheet->done(0);
    // Must be read after the save, because the writer's form of the file is what a later save is
    // compared with. The next call overwrites it, so ChangedLines fits only the path returned
    // last.
    baseline_ = apptest::ReadAll(path);
    return path;
  }

  // The lines of the saved file that differ from the baseline. A setting
  // changes its line, so the file keeps its number of lines; a line typed
  // into an empty block is one line more (an empty block has no line).
  QList<QByteArray> ChangedLines(const QString& path, qsizetype added = 0) {
    const QList<QByteArray> before = Lines(baseline_), after = Lines(apptest::ReadAll(path));
    EXPECT_EQ(after.size(), before.size() + added);
    // What lies between the lines both files share at the start and at the end.
    const qsizetype shorter = std::min(before.size(), after.size());
    // With A B C before and A X C after, head and tail are both 1 and the result is X. With A C
    // before and A X C after they are 1 and 1 again, and the added X is the result. Two changes
    // far apart would also bring the equal lines between them.
    qsizetype head = 0;
    while (head < shorter && before[head] == after[head]) ++head;
    // The limit keeps the tail from running into the head. If A becomes A A, head is 1 and no line
    // is left for the tail, so the second A is reported; without the limit it would be counted
    // from both ends and the result would be empty.
    qsizetype tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    return after.mid(head, after.size() - head - tail);
  }

  // A failed ASSERT in here leaves only this function; the calling test records the failure and
  // runs on.
  static void Activate(CQLWPropertySheet* sheet, CQLWPropertyPage* page) {
    ASSERT_TRUE(sheet->SetActivePage(sheet->GetPageIndex(page)));
  }

  // gtest builds a new fixture for each test, so each has a directory of its own, which
  // QTemporaryDir removes with its contents.
  QTemporaryDir dir_;
  // The bytes of the file that WrittenCopy made last, as they were before the test's own edits.
  QByteArray baseline_;
  int files_ = 0;
};

// ---- Dialogs -----------------------------------------------------------------

TEST_F(BlockPagesTest, DialogsCarryEveryControlWithItsTexts) {
  auto sheet = Open(apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm")));
  // Control ids are unique only within a page: 1145, for one, stands on Cycles, Misc and Cut
  // Motion Start/End. A lookup therefore has to go through the page and not through the sheet.
  const struct {
    CQLWPropertyPage* page;
    QString title;
    std::vector<int> controls;
    std::vector<int> templates;  // edits that offer the variables list
  } cases[] = {
      {&sheet->m_Spindle, QStringLiteral("Spindel"),
       {1070, 1062, 1063, 1072, 1061, 1066, 1141, 1103, 1068, 1069, 1014, 1015, 1049, 1050, 1051, 1052, 1164},
       {1140}},
      {&sheet->m_Cycles, QStringLiteral("Zyklen"), {1052, 1174, 1228, 1145, 1050, 1151, 1158, 1146, 1232, 1234, 1233},
       {1112, 1150}},
      {&sheet->m_Miscellaneous, QStringLiteral("Verschiedenes"),
       {1039, 1043, 1049, 1041, 1042, 1047, 1046, 1050, 1051, 1145, 1053}, {}},
      {&sheet->m_StartEnd, QStringLiteral("Anfang / Ende"), {}, {1132, 1002}},
      {&sheet->m_ToolChange, QStringLiteral("Werkzeugwechsel"), {1174, 1175}, {1089, 1088}},
      {&sheet->m_Setup, QStringLiteral("Konfiguration"), {1220}, {1218, 1219}},
      {&sheet->m_CutterComp, QStringLiteral("Werkzeugkompensation"), {}, {1090, 1092, 1091}},
      {&sheet->m_CutMotionStartEnd, QStringLiteral("Schnittbewegung Start / Ende"), {}, {1145, 1150}},
      {&sheet->m_Variable, QStringLiteral("Variable"), {1001}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    Activate(sheet.get(), c.page);
    ASSERT_NE(c.page->Dialog(), nullptr);
    EXPECT_EQ(c.page->Dialog()->windowTitle(), c.title);
    for (int id : c.controls) EXPECT_NE(c.page->Control(id), nullptr) << id;
    for (int id : c.templates) {
      QWidget* edit = c.page->Control(id);
      // Either class will do, multi-line or single-line. The casts also fail for a null pointer,
      // so a missing control is caught here without a check of its own.
      EXPECT_TRUE(qobject_cast<CMyEdit*>(edit) || qobject_cast<CMyLineEdit*>(edit)) << id;
    }
  }
  // Having visited the nine pages in turn must not count as a change.
  EXPECT_EQ(sheet->m_nModified, 0);
  sheet->done(0);
}

// ---- Spindle ----------------------------------------------------------------

TEST_F(BlockPagesTest, SpindleStandardShowsTheDefaultSampleAndEnablesSave) {
  auto sheet = Open(apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm")));
  CPPSpindle& page = sheet->m_Spindle;
  Activate(sheet.get(), &page);
  // Opening the page is no change.
  EXPECT_EQ(sheet->m_nModified, 0);
  EXPECT_FALSE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());
  EXPECT_EQ(sheet->m_nHelpId, 109);
  // The template of the default definition has a literal S, whereas "Standard" uses
  // [SPINDLE_CODE]. Both give the same sample as long as the code is "S", so the sample alone
  // would not show that the button did anything.
  EXPECT_EQ(Text(page.Control(1140)), QStringLiteral("S[SPINDLE_SPD][SPINDLE_ARC]"));
  EXPECT_EQ(Text(page.Control(1103)), QStringLiteral("S100.{M03/M04}"));
  EXPECT_EQ(Text(page.Control(1070)), QStringLiteral("S"));
  EXPECT_EQ(Text(page.Control(1068)), QStringLiteral("10000"));

  QTest::mouseClick(page.ControlAs<QPushButton>(1141), Qt::LeftButton);
  EXPECT_EQ(Text(page.Control(1140)), QStringLiteral("[SPINDLE_CODE][SPINDLE_SPD][SPINDLE_ARC]"));
  EXPECT_EQ(Text(page.Control(1103)), QStringLiteral("S100.{M03/M04}"));
  EXPECT_GT(sheet->m_nModified, 0);
  EXPECT_TRUE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());

  // The sample follows every keystroke of the settings it shows.
  QTest::keyClick(page.Control(1070), Qt::Key_End);  // the caret after the code, as a click there puts it
  QTest::keyClicks(page.Control(1070), QStringLiteral("X"));
  // This works only after "Standard": the template now names [SPINDLE_CODE], so "SX" reaches the
  // sample. The literal S of the earlier template would have stayed "S".
  EXPECT_EQ(Text(page.Control(1103)), QStringLiteral("SX100.{M03/M04}"));
  QTest::mouseClick(page.ControlAs<QCheckBox>(1164), Qt::LeftButton);
  // Ticking the box turns "100." into "100.00".
  EXPECT_EQ(Text(page.Control(1103)), QStringLiteral("SX100.00{M03/M04}"));

  // An empty template shows an empty sample.
  page.ControlAs<QLineEdit>(1140)->clear();
  EXPECT_EQ(Text(page.Control(1103)), QString());
  sheet->done(0);
}

TEST_F(BlockPagesTest, SpindleHalfTypedNumbersAreNoChange) {
  auto sheet = Open(apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm")));
  CPPSpindle& page = sheet->m_Spindle;
  Activate(sheet.get(), &page);
  auto* high = page.ControlAs<QLineEdit>(1068);
  high->clear();
  // A lone minus sign is the start of a number but not one yet. Neither it nor the emptied field
  // may count as a change or enable Save.
  QTest::keyClicks(high, QStringLiteral("-"));
  EXPECT_EQ(sheet->m_nModified, 0);
  EXPECT_FALSE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());
  QTest::keyClicks(high, QStringLiteral("5"));
  EXPECT_EQ(sheet->m_nModified, 1);
  // "-5" is a number, so it counts once and reaches the model although it lies below the permitted
  // 0. The range is checked when the page is left, not while typing.
  EXPECT_EQ(page.m_model.HighValue, -5.0);

  // Leaving the page with a lone minus sign shows the number message and
  // keeps the page.
  high->setText(QStringLiteral("-"));
  QString message;
  // The answer has to be set up before the call that opens the box, because a modal box holds that
  // call until someone closes it. The lambda fills the local message by reference, which is still
  // alive when the box opens.
  OnNextModal([&](QWidget* box) {
    message = apptest::BoxText(box);
    apptest::PressBox(box, QMessageBox::Ok);
  });
  // SetActivePage returns false when the current page refuses to be left. The Spindle page then
  // stays active with the text still in the edit, so the user can correct it.
  EXPECT_FALSE(sheet->SetActivePage(sheet->GetPageIndex(&sheet->m_Motion)));
  EXPECT_EQ(message, QStringLiteral("Geben Sie eine Zahl zwischen 0 und 10000000 ein."));
  EXPECT_EQ(sheet->GetActivePage(), &page);
  high->setText(QStringLiteral("9000"));
  EXPECT_TRUE(sheet->SetActivePage(sheet->GetPageIndex(&sheet->m_Motion)));
  EXPECT_EQ(page.m_model.HighValue, 9000.0);
  sheet->done(0);
}

TEST_F(BlockPagesTest, SpindleDecimalsArrowsAndLimits) {
  auto sheet = Open(apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm")));
  CPPSpindle& page = sheet->m_Spindle;
  Activate(sheet.get(), &page);
  // The check box follows the number of decimals at once, without the page being left: 0 leaves no
  // place for a trailing zero and disables it, 3 enables it again.
  auto* decimals = page.ControlAs<QLineEdit>(1051);
  QWidget* zeros = page.Control(1164);
  EXPECT_TRUE(zeros->isEnabled());
  decimals->setText(QStringLiteral("0"));
  EXPECT_FALSE(zeros->isEnabled());
  decimals->setText(QStringLiteral("3"));
  EXPECT_TRUE(zeros->isEnabled());

  // The scale factor arrows step by 0.0001 and stop at 0.1.
  auto* scale = page.ControlAs<QLineEdit>(1049);
  auto* scaleSpin = page.ControlAs<QSpinBox>(1050);
  ASSERT_NE(scaleSpin, nullptr);
  EXPECT_EQ(scale->text(), QStringLiteral("1"));
  // The spin box supplies only the arrows; the value lives in the edit next to it, which is why
  // the edit's text is checked. Up raises the value here, while the model's StepScaleFactor takes
  // -1 for the same step.
  scaleSpin->stepUp();
  EXPECT_EQ(scale->text(), QStringLiteral("1.0001"));
  scale->setText(QStringLiteral("0.1"));
  // 0.1 less 0.0001 would be 0.0999, so the floor puts 0.1 back.
  scaleSpin->stepDown();
  EXPECT_EQ(scale->text(), QStringLiteral("0.1"));

  // The speed arrows write whole numbers.
  auto* high = page.ControlAs<QLineEdit>(1068);
  high->setText(QStringLiteral("10000.5"));
  page.ControlAs<QSpinBox>(1069)->stepUp();
  // From 10000.5 one step up reads 10001: the fraction is dropped and not rounded up to 10002.
  EXPECT_EQ(high->text(), QStringLiteral("10001"));

  // Nine decimals are refused when the page is left.
  decimals->setText(QStringLiteral("9"));
  QString message;
  OnNextModal([&](QWidget* box) {
    message = apptest::BoxText(box);
    apptest::PressBox(box, QMessageBox::Ok);
  });
  // Called directly, this is the check the sheet makes before it changes pages. False means that
  // the page refuses to be left; 9 is the first whole number above the limit of 8.
  EXPECT_FALSE(page.OnKillActive());
  EXPECT_EQ(message, QStringLiteral("Geben Sie eine ganze Zahl zwischen 0 und 8 ein."));
  sheet->done(0);
}

// ---- Cycles -----------------------------------------------------------------

// The code and block settings of the 41 cycles in the page tree's order.
const char* const kCycleKeys[41][2] = {
    {"CycleOff", "CycleOffCode"},
    {"DrillNoDwell", "DrillNoDwellCode"},
    {"DrillDwell", "DrillDwellCode"},
    {"Deep", "DeepCode"},
    {"BreakChip", "BreakChipCode"},
    {"CounterSink", "CounterSinkCode"},
    {"TapClockwise", "TapCWCode"},
    {"TapCClockwise", "TapCCWode"},
    {"PeckTapClockwise", "PeckTapCWCode"},
    {"PeckTapCClockwise", "PeckTapCCWCode"},
    {"RigidTapClockwise", "RigidTapClockwiseCode"},
    {"RigidTapCClockwise", "RigidTapCClockwiseCode"},
    {"BoreDragNoDwell", "BoreDragNoDwellCode"},
    {"BoreDragDwell", "BoreDragDwellCode"},
    {"BoreNoDragNoDwellOrient", "BoreNoDragNDOCode"},
    {"BoreNoDragDwellOrient", "BoreNoDragDOCode"},
    {"BoreNoDragNoDwellNoOrient", "BoreNoDragNDNOCode"},
    {"BoreNoDragDwellNoOrient", "BoreNoDragDNOCode"},
    {"BoreManualNoDwell", "BoreManualNoDwellCode"},
    {"BoreManualDwell", "BoreManualDwellCode"},
    {"BoreReverseNoDwell", "BoreReverseNoDwellCode"},
    {"BoreReverseDwell", "BoreReverseDwellCode"},
    {"UDDrill01", "UDDrill01Code"},
    {"UDDrill02", "UDDrill02Code"},
    {"UDDrill03", "UDDrill03Code"},
    {"UDDrill04", "UDDrill04Code"},
    {"UDTap01", "UDTap01Code"},
    {"UDTap02", "UDTap02Code"},
    {"UDTap03", "UDTap03Code"},
    {"UDTap04", "UDTap04Code"},
    {"UDBore01", "UDBore01Code"},
    {"UDBore02", "UDBore02Code"},
    {"UDRBore01", "UDRBore01Code"},
    {"UDRBore02", "UDRBore02Code"},
    {"TurnCycleThreadAutomatic", "TurnCycleThreadAutomaticCode"},
    {"TurnCycleThreadBoxCycle", "TurnCycleThreadBoxCycleCode"},
    {"TurnCycleThreadSingleBlock", "TurnCycleThreadSingleBlockCode"},
    {"MachineControlCycle1", "MachControlCycle1Code"},
    {"MachineControlCycle2", "MachControlCycle2Code"},
    {"MachineControlCycle3", "MachControlCycle3Code"},
    {"MachineControlCycle4", "MachControlCycle4Code"},
};

// The default definition with a code "C<i>" and a two-line block for every
// cycle i.
QByteArray CycleFixture() {
  QByteArray bytes = apptest::ReadAll(apptest::DefaultDefinitionPath());
  for (int i = 0; i < 41; ++i) {
    const QByteArray code = QByteArray("CYCLES_") + kCycleKeys[i][0] + " = ";
    // The CR LF in front ties the key to the start of a line, and the " = " behind it keeps a key
    // from matching a longer one that begins the same way. The position found is that of the CR,
    // hence the + 2 in the next two steps.
    const qsizetype at = bytes.indexOf("\r\n" + code);
    EXPECT_GE(at, 0) << kCycleKeys[i][0];
    const qsizetype end = bytes.indexOf("\r\n", at + 2);
    // Replaces the line without its CR LF, so the line structure stays as it is. For i = 3 the
    // line becomes "CYCLES_Deep = C3".
    bytes.replace(at + 2, end - at - 2, code + "C" + QByteArray::number(i));
    const QByteArray block = QByteArray("CYCLES_") + kCycleKeys[i][1];
    // An empty block is its Start line followed directly by its End line. The replacement finds
    // nothing if the default definition has text in between, which the check below reports.
    const QByteArray empty = block + "Start\r\n" + block + "End\r\n";
    EXPECT_TRUE(bytes.contains(empty)) << kCycleKeys[i][1];
    // For i = 3 the lines "B3 one" and "B3 two" go between the markers, so the number in a code or
    // block tells which cycle it belongs to.
    bytes.replace(empty, block + "Start\r\nB" + QByteArray::number(i) + " one\r\nB" + QByteArray::number(i) +
                             " two\r\n" + block + "End\r\n");
  }
  return bytes;
}

TEST_F(BlockPagesTest, EveryCycleChildShowsItsOwnCodeAndBlock) {
  const QString path = dir_.filePath(QStringLiteral("cycles.spm"));
  ASSERT_TRUE(apptest::WriteAll(path, CycleFixture()));
  auto sheet = Open(path);
  CPPCycles& page = sheet->m_Cycles;
  // The branch of the cycles in the page tree. Its children stand in the order of kCycleKeys, so a
  // child's position is also the index of its cycle in the model.
  QTreeWidgetItem* cycles = sheet->Navigator()->topLevelItem(12);
  ASSERT_EQ(cycles->childCount(), 41);
  for (int i = 0; i < 41; ++i) {
    // Selecting a child does two things: it brings up the Cycles page and makes that cycle the
    // current one.
    sheet->Navigator()->setCurrentItem(cycles->child(i));
    ASSERT_EQ(sheet->GetActivePage(), &page);
    EXPECT_EQ(page.m_model.CurrentCycle, i);
    EXPECT_EQ(Text(page.Control(1052)), QStringLiteral("C%1").arg(i)) << i;
    // arg() replaces both places of %1, so i = 3 gives "B3 one\nB3 two\n". The CR LF of the file
    // has become LF in the edit.
    EXPECT_EQ(Text(page.Control(1112)), QStringLiteral("B%1 one\nB%1 two\n").arg(i)) << i;
    // The four controls of the first thread depth are enabled for the cycles 34 to 36, the rule
    // the model keeps in FirstDepthEnabled().
    const bool thread = i >= 34 && i <= 36;
    for (int id : {1146, 1232, 1234, 1233}) EXPECT_EQ(page.Control(id)->isEnabled(), thread) << i << " " << id;
  }
  // The two children that read alike show their own cycles.
  EXPECT_EQ(cycles->child(18)->text(0), cycles->child(20)->text(0));
  // Children 18 and 20 have the same text, and a selection by name would end at the later one, 20.
  // "C18" shows that the tree selects by position.
  sheet->Navigator()->setCurrentItem(cycles->child(18));
  EXPECT_EQ(Text(page.Control(1052)), QStringLiteral("C18"));
  // Showing cycles is no change.
  EXPECT_EQ(sheet->m_nModified, 0);
  EXPECT_FALSE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());
  sheet->done(0);
}

TEST_F(BlockPagesTest, CycleEditsSurviveSwitchingCyclesAndPages) {
  const QString path = dir_.filePath(QStringLiteral("cycles.spm"));
  ASSERT_TRUE(apptest::WriteAll(path, CycleFixture()));
  auto sheet = Open(path);
  CPPCycles& page = sheet->m_Cycles;
  CQLWTreeNavigator* tree = sheet->Navigator();
  QTreeWidgetItem* cycles = tree->topLevelItem(12);
  tree->setCurrentItem(cycles->child(3));  // "Tief "
  auto* block = page.ControlAs<QPlainTextEdit>(1112);
  // The block ends in a line break, so the end of the text is an empty third line and "G80"
  // becomes a line of its own.
  block->moveCursor(QTextCursor::End);
  QTest::keyClicks(block, QStringLiteral("G80"));
  // Three keys, three changes: the counter goes up with each keystroke and not once per edit.
  EXPECT_EQ(sheet->m_nModified, 3);
  QTest::keyClick(page.Control(1052), Qt::Key_End);  // the caret after the code, as a click there puts it
  QTest::keyClicks(page.Control(1052), QStringLiteral(".1"));

  // Changing the child has to store the texts of cycle 3 before those of cycle 18 take their place
  // in the same two edits. The return to child 3 below shows that nothing was lost.
  tree->setCurrentItem(cycles->child(18));
  QTest::keyClick(page.Control(1052), Qt::Key_End);  // the caret after the code, as a click there puts it
  QTest::keyClicks(page.Control(1052), QStringLiteral("X"));
  tree->setCurrentItem(cycles->child(5));  // "Senken "
  EXPECT_EQ(Text(page.Control(1112)), QStringLiteral("B5 one\nB5 two\n"));
  tree->setCurrentItem(cycles->child(3));
  EXPECT_EQ(Text(page.Control(1112)), QStringLiteral("B3 one\nB3 two\nG80"));
  EXPECT_EQ(Text(page.Control(1052)), QStringLiteral("C3.1"));
  tree->setCurrentItem(tree->topLevelItem(6));  // Motion
  // The parent item stands for no cycle of its own, so coming back through it shows the one
  // selected last, cycle 3.
  tree->setCurrentItem(cycles);
  EXPECT_EQ(page.m_model.CurrentCycle, 3);
  EXPECT_EQ(Text(page.Control(1112)), QStringLiteral("B3 one\nB3 two\nG80"));

  sheet->Save();
  sheet->done(0);
  auto again = Open(path);
  // "G80" was typed without a Return behind it, yet it comes back with CR LF: a block read from
  // the file ends each line that way, the last one too.
  EXPECT_EQ(again->m_Cycles.m_model.Block[3], u"B3 one\r\nB3 two\r\nG80\r\n");
  EXPECT_EQ(again->m_Cycles.m_model.Code[3], u"C3.1");
  EXPECT_EQ(again->m_Cycles.m_model.Code[18], u"C18X");
  // Cycle 20 shares its name with cycle 18 and must not have received the X typed there.
  EXPECT_EQ(again->m_Cycles.m_model.Code[20], u"C20");
  EXPECT_EQ(again->m_Cycles.m_model.Block[5], u"B5 one\r\nB5 two\r\n");
  again->done(0);
}

TEST_F(BlockPagesTest, OptimizeSwitchEmptiesAndDisablesTheCoordinateBlock) {
  auto sheet = Open(apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm")));
  CPPCycles& page = sheet->m_Cycles;
  Activate(sheet.get(), &page);
  auto* optimize = page.ControlAs<QCheckBox>(1174);
  auto* coord = page.ControlAs<QLineEdit>(1150);
  EXPECT_FALSE(optimize->isChecked());
  EXPECT_FALSE(coord->isEnabled());
  // Control 1228 goes with the coordinate block: the same switch enables it.
  EXPECT_FALSE(page.Control(1228)->isEnabled());

  // The click reaches the model at once and counts as one change. The edit has to be enabled by it
  // before the keys below can do anything.
  optimize->click();
  EXPECT_EQ(page.m_model.Optimize, 1);
  EXPECT_TRUE(coord->isEnabled());
  EXPECT_TRUE(page.Control(1228)->isEnabled());
  EXPECT_EQ(sheet->m_nModified, 1);
  QTest::keyClicks(coord, QStringLiteral("X[NEXT_X]"));
  EXPECT_EQ(page.m_model.OptCycleCoordBlk, u"X[NEXT_X]");

  // Switching off empties model and edit together. If the edit kept its text, the page would show
  // a block that the model no longer has.
  optimize->click();
  EXPECT_EQ(page.m_model.Optimize, 0);
  EXPECT_EQ(page.m_model.OptCycleCoordBlk, u"");
  EXPECT_EQ(coord->text(), QString());
  EXPECT_FALSE(coord->isEnabled());

  // Switching on again enables an empty field; the text typed before does not return.
  optimize->click();
  EXPECT_TRUE(coord->isEnabled());
  EXPECT_EQ(coord->text(), QString());
  sheet->done(0);
}

TEST_F(BlockPagesTest, CycleScaleFactorsStepAndHalfTypedNumbersWait) {
  auto sheet = Open(apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm")));
  CPPCycles& page = sheet->m_Cycles;
  Activate(sheet.get(), &page);
  auto* scale = page.ControlAs<QLineEdit>(1145);
  EXPECT_EQ(scale->text(), QStringLiteral("1"));
  // One step is 0.1 on this page, where the Spindle page's scale factor moves by 0.0001.
  page.ControlAs<QSpinBox>(1050)->stepUp();
  EXPECT_EQ(scale->text(), QStringLiteral("1.1"));
  // Taken after the step, which counts as a change itself. What follows must leave the number
  // alone, the emptied field as well as the lone minus sign.
  const int counted = sheet->m_nModified;
  scale->clear();
  QTest::keyClicks(scale, QStringLiteral("-"));
  EXPECT_EQ(sheet->m_nModified, counted);
  scale->clear();
  // The typing passes through "2.". If the page wrote the model's value back at that moment, the
  // point would be gone and the 5 would make it "25".
  QTest::keyClicks(scale, QStringLiteral("2.5"));
  // The typed text stays as typed ("2." is not turned into "2").
  EXPECT_EQ(scale->text(), QStringLiteral("2.5"));
  EXPECT_EQ(page.m_model.ScaleFactor, 2.5);

  // Child 35 is one of the three thread cycles. For a cycle outside 34 to 36 the first-depth
  // controls would be disabled.
  sheet->Navigator()->setCurrentItem(sheet->Navigator()->topLevelItem(12)->child(35));
  auto* depth = page.ControlAs<QLineEdit>(1146);
  EXPECT_EQ(depth->text(), QStringLiteral("10000"));
  depth->setText(QStringLiteral("0.2"));
  page.ControlAs<QSpinBox>(1232)->stepDown();
  // The model holds a float, and the edit must show it as "0.1", without the further digits that
  // 0.1f has when written out as a double.
  EXPECT_EQ(depth->text(), QStringLiteral("0.1"));
  EXPECT_EQ(page.m_model.ScaleFactorThreadFirstDepth, 0.1f);

  // A code of 32 characters can be typed but not kept when the page is left.
  auto* code = page.ControlAs<QLineEdit>(1052);
  code->setText(QString(32, u'G'));
  // The model takes the 32 characters while they are being typed, under index 35 because that
  // cycle is still selected. The limit is applied when the page is left.
  EXPECT_EQ(page.m_model.Code[35], std::u16string(32, u'G'));
  QString message;
  OnNextModal([&](QWidget* box) {
    message = apptest::BoxText(box);
    apptest::PressBox(box, QMessageBox::Ok);
  });
  EXPECT_FALSE(sheet->SetActivePage(sheet->GetPageIndex(&sheet->m_Motion)));
  EXPECT_EQ(message, QStringLiteral("Geben Sie nicht mehr als 31 Zeichen ein."));
  // 31 characters are the longest code that is accepted, so the page can now be left.
  code->setText(QString(31, u'G'));
  EXPECT_TRUE(sheet->SetActivePage(sheet->GetPageIndex(&sheet->m_Motion)));
  sheet->done(0);
}

// ---- Macro blocks -------------------------------------------------------------

TEST_F(BlockPagesTest, ThreeLineStartBlockRoundTripsByteForByte) {
  const QString path = WrittenCopy();
  auto sheet = Open(path);
  CPPStartEnd& page = sheet->m_StartEnd;
  Activate(sheet.get(), &page);
  EXPECT_EQ(sheet->m_nModified, 0);
  auto* start = page.ControlAs<QPlainTextEdit>(1132);
  start->clear();
  EXPECT_EQ(sheet->m_nModified, 1);
  // Return follows the last line too, so the block ends in a line break and the model holds three
  // lines, each closed by CR LF.
  for (const char* line : {"%", "O1000", "G90 G40 G17"}) {
    QTest::keyClicks(start, QString::fromLatin1(line));
    QTest::keyClick(start, Qt::Key_Return);
  }
  EXPECT_EQ(page.m_model.StartupProgramCode, u"%\r\nO1000\r\nG90 G40 G17\r\n");
  sheet->Save();
  sheet->done(0);
  // Kept for the end of the test, where loading and saving without an edit must give exactly these
  // bytes again.
  const QByteArray first = apptest::ReadAll(path);
  // The block is written as the writer writes an edited block: one CR LF
  // for each of its lines.
  EXPECT_TRUE(first.contains(
      "\r\nSTARTUP_ProgramCodeStart\r\n%\r\nO1000\r\nG90 G40 G17\r\nSTARTUP_ProgramCodeEnd\r\n"))
      << first.mid(first.indexOf("STARTUP_ProgramCodeStart"), 80).toPercentEncoding().toStdString();

  auto again = Open(path);
  Activate(again.get(), &again->m_StartEnd);
  // The edit shows LF for the CR LF of the file. The conversion back on saving must neither add
  // nor lose a line break, or the last comparison fails.
  EXPECT_EQ(Text(again->m_StartEnd.Control(1132)), QStringLiteral("%\nO1000\nG90 G40 G17\n"));
  // Filling the edit from the file must not be taken for typing.
  EXPECT_EQ(again->m_nModified, 0);
  again->Save();
  again->done(0);
  EXPECT_EQ(apptest::ReadAll(path), first);
}

TEST_F(BlockPagesTest, EachMacroPageWritesTheLineTypedIntoIt) {
  const struct {
    const char* page;
    int edit;
    const char* changed;
  } cases[] = {
      {"Start/End", 1002, "M30"},
      {"Tool Change", 1089, "T[TOOL_NUM] M06"},
      {"Tool Change", 1088, "M06"},
      {"Setup", 1218, "G54"},
      {"Setup", 1219, "G55"},
      {"Cutter Compensation", 1090, "G41 D[TOOL_NUM]"},
      {"Cutter Compensation", 1092, "G42"},
      {"Cutter Compensation", 1091, "G40"},
      {"Cut Motion Start/End", 1145, "M08"},
      {"Cut Motion Start/End", 1150, "M09"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    // A new file and baseline for each case, so the line found belongs to this edit and not to the
    // case before.
    const QString path = WrittenCopy();
    auto sheet = Open(path);
    CQLWPropertyPage* page = apptest::PageCaptioned(sheet.get(), c.page);
    ASSERT_NE(page, nullptr);
    Activate(sheet.get(), page);
    EXPECT_FALSE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());
    QTest::keyClicks(page->Control(c.edit), QString::fromLatin1(c.changed));
    EXPECT_TRUE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());
    // Saves by the button, so the click is tested along with the writing; it works only because
    // the typing has enabled it.
    QTest::mouseClick(sheet->Button(QLW_SHEET_SAVE), Qt::LeftButton);
    // Each of these blocks is empty in the default definition.
    EXPECT_EQ(ChangedLines(path, 1), QList<QByteArray>{QByteArray(c.changed) + "\r"});
    sheet->done(0);
  }
}

TEST_F(BlockPagesTest, ToolChangeSwitchIsWritten) {
  const QString path = WrittenCopy();
  auto sheet = Open(path);
  Activate(sheet.get(), &sheet->m_ToolChange);
  QTest::mouseClick(sheet->m_ToolChange.ControlAs<QCheckBox>(1174), Qt::LeftButton);
  EXPECT_TRUE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());
  sheet->Save();
  // The switch has its line in the file already, so the number of lines stays the same and the
  // default of no added line applies.
  EXPECT_EQ(ChangedLines(path), QList<QByteArray>{"TOOLCHANGE_Use2DigitFormat = 1\r"});
  sheet->done(0);
}

TEST_F(BlockPagesTest, TabbingIntoABlockEditSelectsAsTheDialogDoes) {
  auto sheet = Open(apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm")));
  sheet->activateWindow();
  // A widget reports the focus only in an active window, so the checks below would fail before the
  // window system has activated the sheet.
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
  CPPToolChange& page = sheet->m_ToolChange;
  Activate(sheet.get(), &page);
  auto* first = page.ControlAs<QPlainTextEdit>(1089);
  auto* macro = page.ControlAs<QPlainTextEdit>(1088);
  first->setPlainText(QStringLiteral("T1\nM06\n"));
  macro->setPlainText(QStringLiteral("T2\nM06\n"));
  // A reason other than Tab, so that this first step does not set off the selection the test is
  // about.
  first->setFocus(Qt::OtherFocusReason);
  // Tab moves on to the next edit here instead of typing a tab character into the block.
  QTest::keyClick(first, Qt::Key_Tab);
  ASSERT_TRUE(macro->hasFocus());
  // Tabbing in selects the whole text. QTextCursor gives a line break in a selection as U+2029 and
  // not as LF, the one at the end included.
  EXPECT_EQ(macro->textCursor().selectedText(), QStringLiteral("T2\u2029M06\u2029"));
  QTest::keyClick(macro, Qt::Key_Backtab);
  ASSERT_TRUE(first->hasFocus());
  // Lets queued events run first, so that a selection made late would still be seen. Going back
  // with Shift+Tab must leave none.
  QApplication::processEvents();
  EXPECT_FALSE(first->textCursor().hasSelection());
  sheet->done(0);
}

// ---- Misc and Variables ---------------------------------------------------------

TEST_F(BlockPagesTest, MiscEditsCoolantAndCarriesCompensationUnchanged) {
  const QString path = WrittenCopy();
  auto sheet = Open(path);
  CPPMiscellaneous& page = sheet->m_Miscellaneous;
  Activate(sheet.get(), &page);
  // The compensation codes are shown here but cannot be edited. The comparison at the end of the
  // test also proves that saving does not alter them.
  const struct {
    int id;
    const char* text;
  } compensation[] = {{1046, "G40"}, {1051, "G41"}, {1050, "G42"}, {1145, "G43"}};
  for (const auto& c : compensation) {
    EXPECT_EQ(Text(page.Control(c.id)), QString::fromLatin1(c.text));
    EXPECT_FALSE(page.Control(c.id)->isEnabled());
  }
  EXPECT_EQ(Text(page.Control(1039)), QStringLiteral("M09"));
  EXPECT_FALSE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());
  QTest::keyClick(page.Control(1039), Qt::Key_End);  // the caret after the code, as a click there puts it
  QTest::keyClicks(page.Control(1039), QStringLiteral("X"));
  EXPECT_TRUE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());

  // 32 characters are refused when the page is left.
  page.ControlAs<QLineEdit>(1053)->setText(QString(32, u'G'));
  QString message;
  OnNextModal([&](QWidget* box) {
    message = apptest::BoxText(box);
    apptest::PressBox(box, QMessageBox::Ok);
  });
  // The box opens inside this call, so message is filled by the time it returns.
  EXPECT_FALSE(page.OnKillActive());
  EXPECT_EQ(message, QStringLiteral("Geben Sie nicht mehr als 31 Zeichen ein."));
  // Puts back the "G" the setting had before, so that the coolant code remains the one difference
  // in the file.
  page.ControlAs<QLineEdit>(1053)->setText(QStringLiteral("G"));
  sheet->Save();
  EXPECT_EQ(ChangedLines(path), QList<QByteArray>{"MISCELLANEOUS_CoolantOff = M09X\r"});
  sheet->done(0);
}

TEST_F(BlockPagesTest, EachCodeEditWritesItsOwnSetting) {
  const struct {
    const char* page;
    int edit;
    const char* line;  // the changed line, "Z" typed at the end
  } cases[] = {
      {"Spindle", 1062, "SPINDLE_ClockwiseRotationCode = M03Z"},
      {"Spindle", 1063, "SPINDLE_CClockwiseRotationCode = M04Z"},
      {"Spindle", 1072, "SPINDLE_OffCode = M05Z"},
      {"Spindle", 1061, "SPINDLE_ConstantSurfaceSpeed = Z"},
      {"Spindle", 1066, "SPINDLE_ConstantRotationSpeed = Z"},
      {"Misc", 1041, "MISCELLANEOUS_CoolantOn = M51Z"},
      {"Misc", 1043, "MISCELLANEOUS_CoolantMist = M07Z"},
      {"Misc", 1042, "MISCELLANEOUS_CoolantFlood = M08Z"},
      {"Misc", 1049, "MISCELLANEOUS_CoolantTap = M51Z"},
      {"Misc", 1047, "MISCELLANEOUS_CoolantThru = M50Z"},
      {"Misc", 1053, "MISCELLANEOUS_WorkOffset = GZ"},
  };
  // One file per case: some settings share a default, as CoolantOn and CoolantTap both hold M51,
  // so only the name in the changed line shows that the edit belongs to its setting and to no
  // other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const QString path = WrittenCopy();
    auto sheet = Open(path);
    CQLWPropertyPage* page = apptest::PageCaptioned(sheet.get(), c.page);
    ASSERT_NE(page, nullptr);
    Activate(sheet.get(), page);
    auto* edit = page->ControlAs<QLineEdit>(c.edit);
    ASSERT_NE(edit, nullptr);
    // Moves the caret to the end without selecting, so that Z is appended: M03 becomes M03Z. Where
    // the setting is empty, Z is the whole value.
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral("Z"));
    EXPECT_TRUE(sheet->Button(QLW_SHEET_SAVE)->isEnabled());
    sheet->Save();
    // A list of one line also rules out that the edit changed a second setting.
    EXPECT_EQ(ChangedLines(path), QList<QByteArray>{QByteArray(c.line) + "\r"});
    sheet->done(0);
  }
}

TEST_F(BlockPagesTest, SpindleCodeChangeIsWrittenAndListedOnTheVariablesPage) {
  const QString path = WrittenCopy();
  auto sheet = Open(path);
  Activate(sheet.get(), &sheet->m_Spindle);
  QTest::keyClick(sheet->m_Spindle.Control(1070), Qt::Key_End);  // the caret after the code, as a click there puts it
  QTest::keyClicks(sheet->m_Spindle.Control(1070), QStringLiteral("1"));
  // Nothing has been saved yet. The page must list the code as it stands in the sheet, "S1", and
  // not as it stands in the file.
  Activate(sheet.get(), &sheet->m_Variable);
  EXPECT_EQ(sheet->m_nHelpId, 136);
  QTableWidget* list = sheet->m_Variable.List();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->horizontalHeaderItem(0)->text(), QStringLiteral("Variablenname"));
  EXPECT_EQ(list->horizontalHeaderItem(1)->text(), QStringLiteral("Wert"));
  // One row for each variable of the table, so registering or removing a variable changes this
  // number.
  EXPECT_EQ(list->rowCount(), 197);
  QString code;
  for (int r = 0; r < list->rowCount(); ++r)
    if (list->item(r, 0)->text() == QLatin1String("[SPINDLE_CODE]")) code = list->item(r, 1)->text();
  EXPECT_EQ(code, QStringLiteral("S1"));
  // Compares neighbouring rows without regard to case, which is the order of the list; equal names
  // are allowed.
  for (int r = 1; r < list->rowCount(); ++r)
    EXPECT_LE(list->item(r - 1, 0)->text().compare(list->item(r, 0)->text(), Qt::CaseInsensitive), 0);

  // A blank value is quoted in its cell; the table keeps the blank.
  TabEntry_t* entry = nullptr;
  // The entry is changed directly in the sheet's table, past the controls. The list holds texts of
  // its own, so FillList has to run before the cell can show the new value.
  ASSERT_EQ(TabFind(sheet->m_pVariableTab, u"[SPINDLE_CODE]", &entry), 1);
  TabSetText(entry, u" ");
  sheet->m_Variable.FillList();
  for (int r = 0; r < list->rowCount(); ++r)
    if (list->item(r, 0)->text() == QLatin1String("[SPINDLE_CODE]")) code = list->item(r, 1)->text();
  EXPECT_EQ(code, QStringLiteral("\" \""));
  // The quotes belong to the cell alone. In the table they would turn up in the samples.
  EXPECT_EQ(std::u16string(entry->ValueText), u" ");

  sheet->Save();
  // The file gets "S1" from the Spindle page. The blank put into the variable table is a value for
  // display and expansion and does not find its way into the settings.
  EXPECT_EQ(ChangedLines(path), QList<QByteArray>{"SPINDLE_Code = S1\r"});
  sheet->done(0);
}

TEST_F(BlockPagesTest, CycleCodeChangeIsWritten) {
  const QString path = WrittenCopy();
  auto sheet = Open(path);
  // Child 3 is the cycle whose code stands under CYCLES_Deep, G83 by default, which the two keys
  // turn into G83.1.
  sheet->Navigator()->setCurrentItem(sheet->Navigator()->topLevelItem(12)->child(3));
  QTest::keyClick(sheet->m_Cycles.Control(1052), Qt::Key_End);  // the caret after the code, as a click there puts it
  QTest::keyClicks(sheet->m_Cycles.Control(1052), QStringLiteral(".1"));
  // The edited cycle is still on display, so saving has to take its texts over itself, without a
  // change of cycle or page to store them first.
  sheet->Save();
  EXPECT_EQ(ChangedLines(path), QList<QByteArray>{"CYCLES_Deep = G83.1\r"});
  sheet->done(0);
}

}  // namespace

// The General, Motion, Circle, Helical/Spiral, Multi Axis Motion and Feed
// Rate pages driven through their widgets on a loaded sheet: what the user
// sees, what counts as a change, and the line each edit changes in the saved
// file.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/QLWPropertySheet.h"
#include "app/QLWTreeNavigator.h"
#include "app/Resources.h"
#include "app_test_util.h"
#include "sheet_fixture.h"

namespace {

// Positions of the pages in the sheet. Control ids repeat between pages (1140 is a template edit
// on Motion, Circle and Helical/Spiral), so the helpers take the page together with the id.
enum : int {
  kGeneral = 0,
  kFeedRate = 5,
  kMotion = 6,
  kCircle = 7,
  kHelix = 8,
  kAxisMotion = 9,
};

// Open() prepares the file and the sheet, the input helpers act on the widgets as a user would,
// and SaveAndDiff() compares the saved file with before_, which Open() has filled. A test
// therefore has to call Open() before anything else.
class MotionPagesTest : public apptest::SheetFixture {
 public:
  using apptest::SheetFixture::Click;

  // Opens a copy of the default definition with some lines replaced.
  void Open(const std::vector<std::pair<QByteArray, QByteArray>>& replace = {}) {
    path_ = apptest::CopyDefinition(dir_.path(), QStringLiteral("a.spm"));
    QByteArray bytes = apptest::ReadAll(path_);
    for (const auto& [from, to] : replace) {
      // Without this check a misspelt line would replace nothing and the test would run on the
      // unchanged definition.
      ASSERT_TRUE(bytes.contains(from)) << from.toStdString();
      // Just the matched text is exchanged and the rest of the line stays, so replacing
      // "MOTION_BlockPrefix = " by "MOTION_BlockPrefix = <" inserts a "<" at the start of the
      // value. Each place where the text occurs is replaced.
      bytes.replace(from, to);
    }
    ASSERT_TRUE(apptest::WriteAll(path_, bytes));
    // The file as the writer puts it, so that a later save differs only where
    // the user edited.
    {
      // This sheet is not shown and serves to load the file and write it back to the same path.
      // The inner block destroys it before the file is read again.
      CQLWPropertySheet plain(nullptr);
      plain.AddPages();
      plain.m_strFilePath = path_;
      ASSERT_TRUE(plain.Load());
      plain.FromRecord();
      plain.Save();
    }
    // Read after the rewrite and before any edit, this is the state that SaveAndDiff() measures
    // against.
    before_ = apptest::ReadAll(path_);
    sheet_ = CQLWPropertySheet::Create(path_);
    ASSERT_TRUE(sheet_->Load());
    sheet_->FromRecord();
    sheet_->show();
  }

  void TypeInto(int page, int id, const QString& text) {
    auto* edit = C<QLineEdit>(page, id);
    edit->setFocus();
    // With the old text selected, the first key replaces it. The keys arrive one by one, so each
    // state in between passes through the page's checks, and "G2" counts as two changes.
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  void ClickRow(int page, int id, int row) {
    auto* list = C<QTreeWidget>(page, id);
    // Near the left edge: the column is wider than some lists.
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, rect.center().y()));
  }
  bool SaveEnabled() { return sheet_->Button(QLW_SHEET_SAVE)->isEnabled(); }
  QString SampleText(int page, int id) {
    QWidget* w = sheet_->GetPage(page)->Control(id);
    // The sample is a line edit on some pages and a plain text edit on others. The plain text edit
    // separates its lines with "\n", where the models hold "\r\n". A control of another kind, or
    // none, gives an empty string.
    if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(w)) return text->toPlainText();
    return QString();
  }

  // Saves through the Save button; returns the lines that differ from the
  // file as loaded ("old" -> "new").
  QStringList SaveAndDiff() {
    QTest::mouseClick(sheet_->Button(QLW_SHEET_SAVE), Qt::LeftButton);
    const QList<QByteArray> a = before_.split('\n');
    const QList<QByteArray> b = apptest::ReadAll(path_).split('\n');
    QStringList changes;
    // An added or lost line shifts those after it, so the differing count is reported as an entry
    // of its own.
    if (a.size() != b.size()) changes << QStringLiteral("line count %1 -> %2").arg(a.size()).arg(b.size());
    // The shorter file sets the end of the loop. For a line that differs, its new text is
    // returned; trimmed() takes off the "\r" that splitting at "\n" leaves behind.
    for (int i = 0; i < std::min(a.size(), b.size()); ++i)
      if (a[i] != b[i]) changes << QString::fromLatin1(b[i]).trimmed();
    return changes;
  }

  QByteArray before_;
};

TEST_F(MotionPagesTest, OpeningThePagesCountsNothing) {
  Open();
  // Showing a page fills its widgets from the model, and those programmatic changes must not be
  // taken for edits. The help id has to follow the active page.
  for (int page : {kGeneral, kFeedRate, kMotion, kCircle, kHelix, kAxisMotion}) {
    Activate(page);
    EXPECT_EQ(sheet_->m_nModified, 0) << page;
    EXPECT_FALSE(SaveEnabled()) << page;
    EXPECT_EQ(sheet_->m_nHelpId, sheet_->GetPage(page)->DialogId());
  }
}

// One edit per page, saved: exactly its line changes in the file.
TEST_F(MotionPagesTest, EachPageSavesItsOneChangedLine) {
  // The edit receives the fixture as a parameter because the table is built before any sheet is
  // open.
  struct Case {
    int page;
    std::function<void(MotionPagesTest*)> edit;
    const char* line;
  };
  const Case cases[] = {
      {kGeneral, [](MotionPagesTest* t) { t->Click(kGeneral, 1016); }, "GENERAL_Mode = 1"},
      {kMotion, [](MotionPagesTest* t) { t->TypeInto(kMotion, 1036, QStringLiteral("G1")); },
       "MOTION_LinearMotionCode = G1"},
      {kCircle, [](MotionPagesTest* t) { t->Click(kCircle, 1131); }, "CIRCLE_Modal = 1"},
      {kHelix, [](MotionPagesTest* t) { t->TypeInto(kHelix, 1054, QStringLiteral("G2")); },
       "HELIXSPIRAL_ClockwiseArcCodeHelix = G2"},
      {kAxisMotion, [](MotionPagesTest* t) { t->TypeInto(kAxisMotion, 1182, QStringLiteral("D")); },
       "GENERALMOTION_Aaxis = D"},
      {kFeedRate, [](MotionPagesTest* t) { t->Click(kFeedRate, 1174); }, "FEEDRATE_DoInverseTimeFeedRates = 1"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of the definition, so the change saved by one case cannot
    // show up in the next.
    Open();
    Activate(c.page);
    c.edit(this);
    EXPECT_TRUE(SaveEnabled()) << c.line;
    // The complete list of changes is compared, so a second changed line would add a "|" and its
    // text and fail the case.
    EXPECT_EQ(SaveAndDiff().join(u'|').toStdString(), c.line);
    EXPECT_EQ(sheet_->m_nModified, 0);
    // The old sheet is closed and destroyed before the next Open() copies a new definition over
    // the same path.
    sheet_->done(0);
    sheet_.reset();
  }
}

TEST_F(MotionPagesTest, FeedLimitsFollowTheUnits) {
  // Limits of 100 and 1 in inches make the conversion easy to read: times 25.4 they are 2540 and
  // 25.4.
  Open({{"FEEDRATE_HighValue = 10000.000000", "FEEDRATE_HighValue = 100.000000"},
        {"FEEDRATE_LowValue = 100.000000", "FEEDRATE_LowValue = 1.000000"}});
  Activate(kFeedRate);
  EXPECT_EQ(C<QLineEdit>(kFeedRate, 1068)->text().toStdString(), "100");
  Activate(kGeneral);
  Click(kGeneral, 1018);  // already "Zoll": nothing converts, nothing counts
  EXPECT_EQ(sheet_->m_nModified, 0);
  // Both limits are converted, yet the click counts as one change. The inch code edit closes and
  // the metric one opens.
  Click(kGeneral, 1019);
  EXPECT_EQ(sheet_->m_nModified, 1);
  EXPECT_FALSE(C<QLineEdit>(kGeneral, 1137)->isEnabled());
  EXPECT_TRUE(C<QLineEdit>(kGeneral, 1138)->isEnabled());
  Activate(kFeedRate);
  // The units changed while another page was active, so the edits have to pick up the converted
  // limits from the model when this page is shown again.
  EXPECT_EQ(C<QLineEdit>(kFeedRate, 1068)->text(), QStringLiteral("2540"));
  EXPECT_EQ(C<QLineEdit>(kFeedRate, 1014)->text(), QStringLiteral("25.4"));
  Activate(kGeneral);
  Click(kGeneral, 1018);
  Activate(kFeedRate);
  EXPECT_EQ(C<QLineEdit>(kFeedRate, 1068)->text(), QStringLiteral("100"));
  EXPECT_EQ(C<QLineEdit>(kFeedRate, 1014)->text(), QStringLiteral("1"));
}

TEST_F(MotionPagesTest, LoneMinusInARealFieldChangesNothing) {
  Open();
  Activate(kMotion);
  TypeInto(kMotion, 1200, QStringLiteral("-"));
  EXPECT_EQ(sheet_->m_nModified, 0);
  EXPECT_FALSE(SaveEnabled());
  // The "2" joins the "-" already there. The resulting "-2" is the first text that is a number, so
  // the two keys together count as one change.
  QTest::keyClicks(C<QLineEdit>(kMotion, 1200), QStringLiteral("2"));
  EXPECT_EQ(sheet_->m_nModified, 1);
  EXPECT_TRUE(SaveEnabled());
  EXPECT_EQ(sheet_->m_Motion.m_model.ScaleFactorX, -2.0);

  // The feed limits refuse negative values, so the half-typed "-" is left
  // there without leaving the page.
  Activate(kFeedRate);
  const QString sample = SampleText(kFeedRate, 1102);
  EXPECT_EQ(sample.toStdString(), "F100.");
  TypeInto(kFeedRate, 1068, QStringLiteral("-"));
  // The count is still the 1 from the Motion page.
  EXPECT_EQ(sheet_->m_nModified, 1);
  EXPECT_EQ(sheet_->m_FeedRate.m_model.HighValue, 10000.0);
  EXPECT_EQ(SampleText(kFeedRate, 1102), sample);
}

// A value its range refuses is not taken while typing; leaving the page then
// shows the message and keeps the page.
TEST_F(MotionPagesTest, RefusedValueKeepsThePage) {
  Open();
  Activate(kFeedRate);
  // setText() puts the number in at once. Typed key by key, the digits 1, 10, 100 and so on would
  // be valid limits on the way and would be taken into the model.
  C<QLineEdit>(kFeedRate, 1068)->setText(QStringLiteral("1000001"));
  EXPECT_EQ(sheet_->m_FeedRate.m_model.HighValue, 10000.0) << "typing shows no message and takes nothing";
  QString message;
  // The handler has to be in place before the page change, because SetActivePage() does not return
  // until the message box is closed.
  apptest::OnNextModal([&message](QWidget* box) {
    message = apptest::BoxText(box);
    apptest::PressBox(box, QMessageBox::Ok);
  });
  EXPECT_FALSE(sheet_->SetActivePage(kGeneral));
  EXPECT_EQ(message.toStdString(), "Geben Sie eine Zahl zwischen 0 und 1000000 ein.");
  EXPECT_EQ(sheet_->GetActivePage(), sheet_->GetPage(kFeedRate));
  // The upper end of the range itself is accepted, while 1000001 above was one too many.
  C<QLineEdit>(kFeedRate, 1068)->setText(QStringLiteral("1000000"));
  EXPECT_TRUE(sheet_->SetActivePage(kGeneral));
  EXPECT_EQ(sheet_->m_FeedRate.m_model.HighValue, 1000000.0);
}

// A scale factor of 0 would post every value it scales as 0: the Motion and
// Feed Rate pages refuse it as the poster refuses such a definition, and
// keep the page until a factor other than 0 is typed.
TEST_F(MotionPagesTest, ScaleFactorOfZeroIsRefused) {
  Open();
  // Zero is refused by its value, not its spelling: a sign or extra decimals make no difference,
  // and "-0.0" compares equal to 0.
  const struct {
    int page;
    int id;
    const char* zero;
  } cases[] = {{kMotion, 1200, "0"}, {kMotion, 1200, "-0.0"}, {kFeedRate, 1049, "0"},
               {kFeedRate, 1055, "0.000"}, {kFeedRate, 1157, "+0"}};
  for (const auto& c : cases) {
    Activate(c.page);
    C<QLineEdit>(c.page, c.id)->setText(QString::fromLatin1(c.zero));
    QString message;
    apptest::OnNextModal([&message](QWidget* box) {
      message = apptest::BoxText(box);
      apptest::PressBox(box, QMessageBox::Ok);
    });
    EXPECT_FALSE(sheet_->SetActivePage(kGeneral)) << c.zero;
    EXPECT_EQ(message.toStdString(), "Ein Faktor von 0 setzt jeden Wert auf 0. Geben Sie eine Zahl ungleich 0 ein.");
    EXPECT_EQ(sheet_->GetActivePage(), sheet_->GetPage(c.page));
    // A valid factor lets the page go again, which also leaves the sheet free for the next case.
    C<QLineEdit>(c.page, c.id)->setText(QStringLiteral("2"));
    EXPECT_TRUE(sheet_->SetActivePage(kGeneral)) << c.zero;
  }
  EXPECT_EQ(sheet_->m_Motion.m_model.ScaleFactorX, 2.0);
  EXPECT_EQ(sheet_->m_FeedRate.m_model.ScaleFactor, 2.0);
  EXPECT_EQ(sheet_->m_FeedRate.m_model.ZScaleFactor, 2.0);
  EXPECT_EQ(sheet_->m_FeedRate.m_model.FeedScaleFactor, 2.0);
}

TEST_F(MotionPagesTest, MotionStandardFollowsTheOrder) {
  // Order 3 stands for Y, Z, X, and the "<" and ">" make the prefix and postfix visible at both
  // ends of the template.
  Open({{"MOTION_Order = 0", "MOTION_Order = 3"},
        {"MOTION_BlockPrefix = ", "MOTION_BlockPrefix = <"},
        {"MOTION_BlockPostfix = ", "MOTION_BlockPostfix = >"}});
  Activate(kMotion);
  Click(kMotion, 1141);
  EXPECT_EQ(C<QLineEdit>(kMotion, 1140)->text(), QStringLiteral("<[G_CODE][NEXT_Y][NEXT_Z][NEXT_X]>"));
  EXPECT_TRUE(SaveEnabled());
  // The sample starts with the page's own linear code G01. No "[" may remain, because a variable
  // missing from the table would be left standing in its brackets.
  const QString sample = SampleText(kMotion, 1103);
  EXPECT_TRUE(sample.startsWith(QStringLiteral("<G01Y"))) << sample.toStdString();
  EXPECT_FALSE(sample.contains(u'[')) << sample.toStdString();

  // Rapid: G codes are modal in the fixture, so the second line has none.
  Click(kMotion, 1143);
  EXPECT_EQ(C<QPlainTextEdit>(kMotion, 1142)->toPlainText(), QStringLiteral("[G_CODE][NEXT_Z]\n[NEXT_X][NEXT_Y]"));
  EXPECT_TRUE(SampleText(kMotion, 1104).startsWith(QStringLiteral("G00Z")));

  // Decimal places 0 disable the trailing zeros.
  TypeInto(kMotion, 1051, QStringLiteral("0"));
  EXPECT_FALSE(C<QAbstractButton>(kMotion, 1167)->isEnabled());
  // The rapid template and the decimal places were changed as well, so the list is searched for
  // this one line instead of being compared whole.
  EXPECT_EQ(SaveAndDiff().filter(QStringLiteral("MOTION_LinearBlock = <[G_CODE][NEXT_Y][NEXT_Z][NEXT_X]>")).size(), 1);
}

TEST_F(MotionPagesTest, CircleSampleShowsTheAlternatives) {
  Open();
  Activate(kCircle);
  Click(kCircle, 1141);
  EXPECT_FALSE(SaveEnabled()) << "Standard alone is no change";
  const QString sample = SampleText(kCircle, 1103);
  EXPECT_TRUE(sample.startsWith(QStringLiteral("{G17/G18/G19}\n{G02/G03}X"))) << sample.toStdString();

  // Another plane shows its own template.
  ClickRow(kCircle, 1210, 2);
  // The row number equals the plane number. Row 2 is YZ, whose centre pair is J and K.
  EXPECT_EQ(sheet_->m_Circle.m_model.SwitchPlanes, 2);
  EXPECT_TRUE(C<QPlainTextEdit>(kCircle, 1140)->toPlainText().endsWith(QStringLiteral("[NEXT_J][NEXT_K][NEXT_R]")));
  EXPECT_TRUE(SaveEnabled()) << "choosing a plane counts";
}

TEST_F(MotionPagesTest, CircleFormatChangeResetsAllThreeTemplates) {
  Open();
  Activate(kCircle);
  auto* block = C<QPlainTextEdit>(kCircle, 1140);
  block->setFocus();
  // Nothing is selected first, so the text goes in at the start of the template and the old text
  // stays behind it.
  QTest::keyClicks(block, QStringLiteral("typed"));
  EXPECT_TRUE(sheet_->m_Circle.m_model.BlockXY.starts_with(u"typed"));
  Click(kCircle, 1127);  // "Nur Radius"
  const PPCircleModel& m = sheet_->m_Circle.m_model;
  EXPECT_EQ(m.Format, 2);
  // The typed text is gone, and the three templates are now alike: with the radius alone there is
  // no centre pair, the part that differs between planes.
  EXPECT_EQ(m.BlockXY, u"[CIR_PLANE]\r\n[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_R]");
  EXPECT_EQ(m.BlockZX, u"[CIR_PLANE]\r\n[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_R]");
  EXPECT_EQ(m.BlockYZ, u"[CIR_PLANE]\r\n[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_R]");
  EXPECT_EQ(block->toPlainText(), QStringLiteral("[CIR_PLANE]\n[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_R]"));
  for (int id : {1094, 1095, 1096, 1097}) EXPECT_FALSE(C<QAbstractButton>(kCircle, id)->isEnabled()) << id;
  EXPECT_FALSE(C<QLineEdit>(kCircle, 1145)->isEnabled()) << "no angle limit in the fixture";
}

TEST_F(MotionPagesTest, HelixStandardAndTypeSwitch) {
  // Giving the spiral a code of its own in the file shows which type's values the edits hold after
  // each switch.
  Open({{"HELIXSPIRAL_ClockwiseArcCodeSpiral = ", "HELIXSPIRAL_ClockwiseArcCodeSpiral = G12"}});
  Activate(kHelix);
  TypeInto(kHelix, 1054, QStringLiteral("G2"));
  Click(kHelix, 1141);
  auto* block = C<QPlainTextEdit>(kHelix, 1140);
  EXPECT_TRUE(block->toPlainText().endsWith(QStringLiteral("K[HELIX_LEAD]"))) << block->toPlainText().toStdString();
  const QString sample = SampleText(kHelix, 1103);
  // The counter-clockwise code is empty in the fixture, which leaves the open alternative "{G2/}".
  EXPECT_TRUE(sample.startsWith(QStringLiteral("{G17/G18/G19}\n{G2/}X"))) << sample.toStdString();

  // Row 1 is the spiral. The same edits now show its code and template, and going back to row 0
  // has to bring the typed G2 back.
  ClickRow(kHelix, 1209, 1);
  EXPECT_EQ(C<QLineEdit>(kHelix, 1054)->text(), QStringLiteral("G12"));
  EXPECT_TRUE(block->toPlainText().endsWith(QStringLiteral("Q[SPIRAL_LEAD]")));
  ClickRow(kHelix, 1209, 0);
  EXPECT_EQ(C<QLineEdit>(kHelix, 1054)->text(), QStringLiteral("G2"));
  EXPECT_EQ(sheet_->m_nModified, 2) << "two characters typed; lists and Standard count nothing";
}

TEST_F(MotionPagesTest, AxisMotionStandardAndArrows) {
  // Starting at 1.5, a step down would give 0.5 and stops at the floor of 1, a second one stays
  // there, and a step up gives 2.
  Open({{"GENERALMOTION_ScaleFactor = 57.295779513082", "GENERALMOTION_ScaleFactor = 1.5"}});
  Activate(kAxisMotion);
  Click(kAxisMotion, 1193);
  EXPECT_TRUE(SampleText(kAxisMotion, 1199).startsWith(QStringLiteral("G01X")))
      << SampleText(kAxisMotion, 1199).toStdString();
  // The button filled the linear template alone, so the rapid sample stays empty.
  EXPECT_EQ(SampleText(kAxisMotion, 1105), QString());
  auto* spin = C<QAbstractSpinBox>(kAxisMotion, 1188);
  // stepBy() stands in for a press on the arrows, and the result is read from the separate edit
  // beside them.
  spin->stepBy(-1);
  EXPECT_EQ(C<QLineEdit>(kAxisMotion, 1187)->text(), QStringLiteral("1"));
  spin->stepBy(-1);
  EXPECT_EQ(C<QLineEdit>(kAxisMotion, 1187)->text(), QStringLiteral("1"));
  spin->stepBy(1);
  EXPECT_EQ(C<QLineEdit>(kAxisMotion, 1187)->text(), QStringLiteral("2"));
  TypeInto(kAxisMotion, 1189, QStringLiteral("0"));
  EXPECT_FALSE(C<QAbstractButton>(kAxisMotion, 1191)->isEnabled());
}

}  // namespace

// A code longer than the page allows, read from a file, is shown whole: the
// edit must not cut it before the user has touched it.
TEST_F(MotionPagesTest, LongCodeFromTheFileIsShownWhole) {
  // Forty characters stand for an overlong code. The whole line is replaced, line end included, so
  // the value in the edit has to be these characters and nothing else.
  const QByteArray code(40, 'G');
  Open({{QByteArray("MOTION_LinearMotionCode = G01\r\n"), "MOTION_LinearMotionCode = " + code + "\r\n"}});
  Activate(kMotion);
  EXPECT_EQ(C<QLineEdit>(kMotion, 1036)->text(), QString::fromLatin1(code));
}

// Start-up of the program: which dialog or message the command line leads to.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include "app/QLWPropertySheet.h"
#include "app/QLWSelectDialog.h"
#include "app/QuenlowApp.h"
#include "app/Resources.h"
#include "app_test_util.h"
#include "platform/platform.h"

namespace {

using apptest::OnNextModal;

// What the first modal window of a start-up showed.
struct Seen {
  QString kind;  // "browser", "sheet", "box" or empty
  QString text;  // browser: its folder; sheet: its title; box: its text
  QStringList list;
  // Set for a sheet only; after a browser or a box it stays false whatever the program did.
  bool saveEnabled = false;
};

// Runs one start-up to its end and reports its first modal window. The handler is queued before
// InitInstance, because the modal window runs inside that call and the handler has to close it for
// the call to return. InitInstance is expected to return false whichever window appeared. If no
// window came up, kind stays empty and the comparisons in the caller fail.
Seen RunStartup(const QStringList& args, const QString& programFolder = QString()) {
  Seen seen;
  OnNextModal([&seen](QWidget* w) {
    if (auto* browser = qobject_cast<CQLWSelectDialog*>(w)) {
      seen.kind = QStringLiteral("browser");
      seen.text = browser->m_strFolder;
      for (int i = 0; i < browser->List()->count(); ++i) seen.list << browser->List()->item(i)->text();
      browser->OnOK();
    } else if (auto* sheet = qobject_cast<CQLWPropertySheet*>(w)) {
      seen.kind = QStringLiteral("sheet");
      seen.text = sheet->windowTitle();
      seen.saveEnabled = sheet->Button(QLW_SHEET_SAVE)->isEnabled();
      sheet->done(0);
    } else if (qobject_cast<QMessageBox*>(w)) {
      seen.kind = QStringLiteral("box");
      seen.text = apptest::BoxText(w);
      apptest::PressBox(w, QMessageBox::Ok);
    }
  });
  CQuenlowApp app;
  // Without a folder given, the app keeps the program folder it set for itself.
  if (!programFolder.isEmpty()) app.m_strProgramFolder = programFolder;
  EXPECT_FALSE(app.InitInstance(args));
  // The handler refers to the local seen, so one that never ran must be dropped before this
  // function returns.
  apptest::CancelPendingModals();
  return seen;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // folder.
    ASSERT_TRUE(dir_.isValid());
    QlwResReset();
  }
  // A handler can be left over on purpose, as the inner one of OldVersionCancelOpensNothing is;
  // dropped here, it cannot catch a window of the next test.
  void TearDown() override { apptest::CancelPendingModals(); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

TEST_F(StartupTest, EachCommandLineLeadsToItsDialogOrMessage) {
  const QString good = apptest::CopyDefinition(dir_.path(), QStringLiteral("plan.spm"));
  apptest::CopyDefinition(dir_.path(), QStringLiteral("MILL.SPM"));
  apptest::WriteAll(Path(QStringLiteral("plan.spmx")), "x");
  apptest::WriteAll(Path(QStringLiteral("empty.spm")), QByteArray());
  apptest::WriteAll(Path(QStringLiteral("other.spm")), "Some other text\r\nline two\r\n");
  const QString missing = Path(QStringLiteral("missing.spm"));

  // What text holds depends on kind, as in Seen. A path to a file that does not exist still leads
  // to the browser, with the whole path as its folder. An existing but empty file and one with
  // foreign text each end in a box with its own message, and an argument such as -flag before the
  // file name does not keep the file from opening.
  const struct {
    QStringList args;
    QString kind;
    QString text;
  } cases[] = {
      {{}, QStringLiteral("browser"), QString::fromStdString(PlatformProgramFolder())},
      {{dir_.path()}, QStringLiteral("browser"), dir_.path()},
      {{missing}, QStringLiteral("browser"), missing},
      {{Path(QStringLiteral("empty.spm"))}, QStringLiteral("box"),
       Path(QStringLiteral("empty.spm")) + QStringLiteral("\nZugriff wurde verweigert.")},
      {{Path(QStringLiteral("other.spm"))}, QStringLiteral("box"),
       Path(QStringLiteral("other.spm")) + QStringLiteral("   ist getrennt")},
      {{good}, QStringLiteral("sheet"), QStringLiteral("Post-Prozessor Generator   ") + good},
      {{QStringLiteral("-flag"), good}, QStringLiteral("sheet"), QStringLiteral("Post-Prozessor Generator   ") + good},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    // The handler closes each window, so the cases run one after the other in the same process,
    // each with an app object of its own.
    const Seen seen = RunStartup(c.args);
    EXPECT_EQ(seen.kind, c.kind);
    EXPECT_EQ(seen.text, c.text);
  }
}

TEST_F(StartupTest, BrowserOnAFolderListsItsDefinitionsByName) {
  apptest::CopyDefinition(dir_.path(), QStringLiteral("plan.spm"));
  apptest::CopyDefinition(dir_.path(), QStringLiteral("MILL.SPM"));
  // Two near misses: an extension that merely starts with spm and a different one. Neither may
  // show up in the list, while the upper-case MILL.SPM must.
  apptest::WriteAll(Path(QStringLiteral("plan.spmx")), "x");
  apptest::WriteAll(Path(QStringLiteral("notes.txt")), "x");
  Seen seen = RunStartup({dir_.path()});
  // The test does not depend on the order of the list. Sorting compares character codes, so
  // upper-case MILL comes before plan.
  seen.list.sort();
  EXPECT_EQ(seen.list, (QStringList{QStringLiteral("MILL"), QStringLiteral("plan")}));
  EXPECT_TRUE(RunStartup({Path(QStringLiteral("missing.spm"))}).list.isEmpty());
}

TEST_F(StartupTest, RelativePathStaysRelativeInTheTitle) {
  apptest::CopyDefinition(dir_.path(), QStringLiteral("rel.spm"));
  const QString old = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  const Seen seen = RunStartup({QStringLiteral("rel.spm")});
  // The current folder belongs to the whole process, so it is put back before the checks and
  // before the temporary folder is removed.
  QDir::setCurrent(old);
  EXPECT_EQ(seen.kind, QStringLiteral("sheet"));
  EXPECT_EQ(seen.text, QStringLiteral("Post-Prozessor Generator   rel.spm"));
}

TEST_F(StartupTest, OldVersionAsksAndOkOpensWithSaveEnabled) {
  // The file carries 11.500 as its version; the prompt below shows it with two decimals, as 11.50.
  const QString old = apptest::CopyDefinition(dir_.path(), QStringLiteral("old.spm"), "11.500");
  QString prompt;
  QString title;
  Seen sheetSeen;
  OnNextModal([&](QWidget* box) {
    prompt = apptest::BoxText(box);
    title = box->windowTitle();
    // Queued from within the first handler, before OK is pressed, because the sheet opens later in
    // the same InitInstance call, with no chance to queue it in between.
    OnNextModal([&](QWidget* w) {
      auto* sheet = qobject_cast<CQLWPropertySheet*>(w);
      ASSERT_NE(sheet, nullptr);
      sheetSeen.kind = QStringLiteral("sheet");
      sheetSeen.saveEnabled = sheet->Button(QLW_SHEET_SAVE)->isEnabled();
      sheet->done(0);
    });
    apptest::PressBox(box, QMessageBox::Ok);
  });
  CQuenlowApp app;
  app.InitInstance({old});
  EXPECT_EQ(prompt, QStringLiteral("Versionsinformation\r\nDateiversion : 11.50\r\n"
                                   "Post Processor Generator Version : 12.00\r\nKonvertieren?"));
  EXPECT_EQ(title, QStringLiteral("Datei bearbeiten"));
  EXPECT_EQ(sheetSeen.kind, QStringLiteral("sheet"));
  EXPECT_TRUE(sheetSeen.saveEnabled);
}

TEST_F(StartupTest, OldVersionCancelOpensNothing) {
  const QString old = apptest::CopyDefinition(dir_.path(), QStringLiteral("old.spm"), "11.500");
  // Counts the windows of the whole start-up: 1 is the question itself, and 2 would mean that
  // something opened in spite of Cancel.
  int modals = 0;
  OnNextModal([&](QWidget* box) {
    ++modals;
    // Not expected to run. Should a dialog open after all, it is counted and closed, so the test
    // fails instead of waiting for input.
    OnNextModal([&](QWidget* w) {
      ++modals;
      if (auto* d = qobject_cast<QDialog*>(w)) d->done(0);
    });
    apptest::PressBox(box, QMessageBox::Cancel);
  });
  CQuenlowApp app;
  app.InitInstance({old});
  EXPECT_EQ(modals, 1);
}

TEST_F(StartupTest, SatelliteBesideTheProgramGivesItsTexts) {
  const QString good = apptest::CopyDefinition(dir_.path(), QStringLiteral("plan.spm"));
  const QByteArray oldLocale = qgetenv("LC_ALL");
  // Both runs use the same English locale, so the program folder is the only difference between
  // them.
  qputenv("LC_ALL", "en_US.UTF-8");
  const Seen english = RunStartup({good}, QString::fromUtf8(QUENLOW_TEST_SATELLITE_DIR));
  // The temporary folder holds just the definition and no satellite, so the program's own German
  // texts remain even under an English locale.
  const Seen german = RunStartup({good}, dir_.path());
  qputenv("LC_ALL", oldLocale);
  EXPECT_EQ(english.text, QStringLiteral("Post Processor Generator   ") + good);
  EXPECT_EQ(german.text, QStringLiteral("Post-Prozessor Generator   ") + good);
}

}  // namespace

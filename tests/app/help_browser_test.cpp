// Help file and topics, the browser, the splash and the folder dialog.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTextBrowser>
#include <QTimerEvent>

#include "app/FolderDialog.h"
#include "app/Help.h"
#include "app/QLWPropertySheet.h"
#include "app/QLWSelectDialog.h"
#include "app/Resources.h"
#include "app/SplashWnd.h"
#include "app_test_util.h"

namespace {

using apptest::OnNextModal;

// The help collection from the build tree, its folder fixed at compile time by a macro. Tests that
// look up real topics read this file, while the language test below works on files of its own.
const QString kBuiltHelp = QString::fromUtf8(QUENLOW_APP_BINARY_DIR) + QStringLiteral("/Help/QLW_2019_OnLineHelp.qch");

// The order of the steps carries the test: first the folder is empty, then only the DEU file is
// written. The plain file is never created, so asking for ENU shows that the fallback name comes
// back even while another language's file exists.
TEST(Help, FileWithTheLanguageElseWithout) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Help")));
  const QString plain = dir.filePath(QStringLiteral("Help/QLW_2019_OnLineHelp.qch"));
  const QString german = dir.filePath(QStringLiteral("Help/QLW_2019_OnLineHelpDEU.qch"));
  // Neither exists: the name without language, untested.
  EXPECT_EQ(QlwHelpFilePath(dir.path(), QStringLiteral("DEU")), plain);
  // One byte is enough, because the expectations compare only the returned path and never open the
  // file.
  apptest::WriteAll(german, "x");
  EXPECT_EQ(QlwHelpFilePath(dir.path(), QStringLiteral("DEU")), german);
  EXPECT_EQ(QlwHelpFilePath(dir.path(), QStringLiteral("ENU")), plain);
}

TEST(Help, EveryContextIdHasATopic) {
  // Stops here when the collection was not built; otherwise each lookup in the loop would report
  // its own failure.
  ASSERT_TRUE(QFile::exists(kBuiltHelp));
  for (int id : {107, 108, 109, 110, 112, 132, 133, 135, 136, 159, 160, 172, 174, 175, 180, 181}) {
    QUrl url;
    QString title;
    EXPECT_TRUE(QlwHelpFindTopic(kBuiltHelp, id, &url, &title)) << id;
    // The slash before the number pins the whole file name: 107 must give "/107.html", and a page
    // such as "1107.html" would not pass.
    EXPECT_TRUE(url.toString().endsWith(QStringLiteral("/%1.html").arg(id))) << url.toString().toStdString();
  }
  // Both outputs are null here, so a failed lookup has to return false without writing a URL or a
  // title through them.
  EXPECT_FALSE(QlwHelpFindTopic(kBuiltHelp, 999, nullptr, nullptr));
  EXPECT_FALSE(QlwHelpFindTopic(QStringLiteral("/no/such/help.qch"), 107, nullptr, nullptr));
}

// OnHelp picks its topic by the active page, so the page is switched first. The window title and
// the context number in the body are both checked, which ties the Spindle page to topic 109.
TEST(Help, SheetHelpShowsTheActivePagesTopic) {
  QTemporaryDir dir;
  CQLWPropertySheet sheet(nullptr);
  sheet.AddPages();
  sheet.m_strFilePath = apptest::CopyDefinition(dir.path(), QStringLiteral("a.spm"));
  sheet.m_strHelpFile = kBuiltHelp;
  sheet.show();
  sheet.SetActivePage(sheet.GetPageIndex(&sheet.m_Spindle));
  sheet.OnHelp();
  QWidget* window = QlwHelpWindowOf(&sheet);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Spindel"));
  EXPECT_TRUE(window->findChild<QTextBrowser*>()->toPlainText().contains(QStringLiteral("Hilfe-Kontext 109")));
  sheet.done(0);
}

// The key goes to the page, not to the sheet, yet the result is read from the sheet: its help
// window shows the topic and m_nHelpId holds 159, one of the ids looked up above.
TEST(Help, F1OnAPageShowsThatPagesTopic) {
  QTemporaryDir dir;
  CQLWPropertySheet sheet(nullptr);
  sheet.AddPages();
  sheet.m_strHelpFile = kBuiltHelp;
  sheet.show();
  sheet.SetActivePage(sheet.GetPageIndex(&sheet.m_Circle));
  QTest::keyClick(&sheet.m_Circle, Qt::Key_F1);
  QWidget* window = QlwHelpWindowOf(&sheet);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Kreis"));
  EXPECT_EQ(sheet.m_nHelpId, 159);
  sheet.done(0);
}

TEST(Browser, ListsSelectsAndOpensDefinitions) {
  QTemporaryDir dir;
  apptest::CopyDefinition(dir.path(), QStringLiteral("mill.spm"));
  apptest::CopyDefinition(dir.path(), QStringLiteral("LATHE.SPM"));
  QlwResReset();
  CQLWSelectDialog browser;
  // The trailing slash is deliberate. With folder "/tmp/x/" and file "mill.spm" the path must
  // become "/tmp/x/mill.spm", not "/tmp/x//mill.spm".
  browser.m_strFolder = dir.path() + QStringLiteral("/");
  browser.show();
  QListWidget* list = browser.List();
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(browser.m_strPath, browser.m_strFolder);  // nothing selected yet
  list->setCurrentRow(1);
  EXPECT_EQ(browser.m_strName, list->item(1)->text());
  // Exactly one separator between folder and name.
  EXPECT_EQ(browser.m_strPath, dir.path() + QStringLiteral("/") + browser.m_strFileName);

  QString title;
  // Set up before the double click, because the sheet it opens is modal and holds that call until
  // done() ends it.
  OnNextModal([&](QWidget* w) {
    title = w->windowTitle();
    static_cast<QDialog*>(w)->done(0);
  });
  // Item rectangles are in viewport coordinates, so the clicks are sent to the viewport and not to
  // the list widget.
  const QPoint center = list->visualItemRect(list->item(1)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, center);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, center);
  EXPECT_EQ(title, QStringLiteral("Post-Prozessor Generator   ") + browser.m_strFileName);
  // The refilled list keeps the file that was open selected.
  ASSERT_NE(list->currentItem(), nullptr);
  // The item is fetched from the list again, since refilling replaces the items and older pointers
  // may no longer be valid.
  EXPECT_EQ(list->currentItem()->text(), browser.m_strName);
  // Without this check the comparison above would also hold if both texts were empty.
  EXPECT_FALSE(browser.m_strName.isEmpty());
  browser.OnOK();
}

// Three modal windows nest here: the search dialog opens the sheet, and the sheet opens the save
// dialog. Each handler registers the next one before the step that opens its window. Separate
// folders for start, source and target show which one the browser ends up in.
TEST(Browser, SearchOpensTheChosenFileAndSaveAsMovesTheBrowser) {
  QTemporaryDir start, other, target;
  const QString chosen = apptest::CopyDefinition(other.path(), QStringLiteral("turn.spm"));
  const QString saved = target.filePath(QStringLiteral("copy.spm"));
  CQLWSelectDialog browser;
  browser.m_strFolder = start.path();
  browser.show();
  QString searchTitle, sheetTitle;
  OnNextModal([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    searchTitle = dialog->windowTitle();
    OnNextModal([&](QWidget* s) {
      auto* sheet = qobject_cast<CQLWPropertySheet*>(s);
      ASSERT_NE(sheet, nullptr);
      sheetTitle = sheet->windowTitle();
      OnNextModal([&](QWidget* d) {
        auto* save = qobject_cast<QFileDialog*>(d);
        ASSERT_NE(save, nullptr);
        save->selectFile(saved);
        // QFileDialog makes accept() protected, so it is called by name as a slot through the
        // meta-object.
        QMetaObject::invokeMethod(save, "accept");
      });
      sheet->SaveAs();
      sheet->done(0);
    });
    dialog->selectFile(chosen);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  browser.OnSearch();
  EXPECT_EQ(searchTitle, QStringLiteral("Lese Dateiname"));
  EXPECT_EQ(sheetTitle, QStringLiteral("Post-Prozessor Generator   turn.spm"));
  // The browser now shows the folder and name the sheet saved to.
  EXPECT_TRUE(QFile::exists(saved));
  // Comparing QDir objects instead of strings keeps a trailing separator from mattering.
  EXPECT_EQ(QDir(browser.m_strFolder), QDir(target.path()));
  ASSERT_NE(browser.List()->currentItem(), nullptr);
  EXPECT_EQ(browser.List()->currentItem()->text(), QStringLiteral("copy"));
  browser.OnOK();
}

TEST(Browser, EditWithoutANameAsks) {
  QTemporaryDir dir;
  CQLWSelectDialog browser;
  browser.m_strFolder = dir.path();
  browser.show();
  QString text, caption;
  OnNextModal([&](QWidget* box) {
    // Text and caption are read before the button press, which ends the box.
    text = apptest::BoxText(box);
    caption = box->windowTitle();
    apptest::PressBox(box, QMessageBox::Ok);
  });
  browser.OnEdit();
  EXPECT_EQ(text, QStringLiteral("Eingabe Dateiname."));
  EXPECT_EQ(caption, QStringLiteral("Datei bearbeiten"));
  browser.OnOK();
}

// The splash is reached through static functions, so its state outlives a test; Reset at both ends
// keeps this test and its neighbours independent.
TEST(Splash, ShowsOnceAndGoesByItsTimer) {
  CSplashWnd::Reset();
  CSplashWnd::Show(nullptr);
  EXPECT_EQ(CSplashWnd::Current(), nullptr);  // not enabled
  CSplashWnd::Enable(1);
  // A display time no test run reaches: the timer's event is delivered by hand.
  CSplashWnd::SetDisplayTime(3600 * 1000);
  CSplashWnd::Show(nullptr);
  // A QPointer turns null when its object is destroyed, which lets the last check see the deletion
  // without touching freed memory.
  QPointer<CSplashWnd> splash = CSplashWnd::Current();
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->size(), QSize(503, 353));
  CSplashWnd::Show(nullptr);
  EXPECT_EQ(CSplashWnd::Current(), splash);
  ASSERT_NE(splash->DisplayTimerId(), 0);
  QTimerEvent other(splash->DisplayTimerId() + 1);
  QCoreApplication::sendEvent(splash, &other);
  EXPECT_EQ(CSplashWnd::Current(), splash);  // another timer leaves it up
  QTimerEvent elapsed(splash->DisplayTimerId());
  QCoreApplication::sendEvent(splash, &elapsed);
  EXPECT_EQ(CSplashWnd::Current(), nullptr);
  // Deferred deletion normally waits for an event loop, and none runs here, so the pending delete
  // is delivered explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(splash.isNull());  // closed and deleted
  CSplashWnd::Reset();
}

// The dialog gets a pointer to the caller's string. Accepting must write the folder shown at that
// moment, here "sub" and not the starting folder; rejecting must leave the string as it was.
TEST(FolderDialog, SelectReturnsTheShownFolderAndCancelKeepsTheCaller) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub")));
  QString chosen = dir.path();
  {
    CFolderDialog dialog(&chosen);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Choose folder"));
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), QStringLiteral("Select"));
    OnNextModal([&](QWidget* w) {
      auto* d = static_cast<CFolderDialog*>(w);
      d->setDirectory(dir.filePath(QStringLiteral("sub")));
      d->accept();
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    EXPECT_EQ(chosen, dir.filePath(QStringLiteral("sub")));
  }
  {
    QString kept = QStringLiteral("unchanged");
    CFolderDialog dialog(&kept);
    OnNextModal([&](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(dialog.DoModal(), QDialog::Rejected);
    EXPECT_EQ(kept, QStringLiteral("unchanged"));
  }
}

}  // namespace

// The browser as a user meets it: what it lists, the first click in its
// list, and where the splash picture appears while it gets ready.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QTest>

#include "app/QLWSelectDialog.h"
#include "app/Resources.h"
#include "app/SplashWnd.h"
#include "app_test_util.h"

namespace {

using apptest::OnNextModal;

QStringList Listed(const QListWidget* list) {
  QStringList names;
  for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
  names.sort();
  return names;
}

// Only files that the definition pattern matches are listed: a file without
// any extension (the program itself, a README) is no definition.
TEST(BrowserList, OnlyDefinitionFilesAreListed) {
  QTemporaryDir dir;
  apptest::CopyDefinition(dir.path(), QStringLiteral("mill.spm"));
  apptest::CopyDefinition(dir.path(), QStringLiteral("LATHE.SPM"));
  for (const char* other : {"quenlow", "README", "mill.spmx", "notes.txt", "spm", "archive.spm.bak"})
    apptest::WriteAll(dir.filePath(QString::fromLatin1(other)), "x");
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("folder.spm")));
  QlwResReset();
  CQLWSelectDialog browser;
  browser.m_strFolder = dir.path();
  browser.show();
  EXPECT_EQ(Listed(browser.List()), (QStringList{QStringLiteral("LATHE"), QStringLiteral("mill")}));
  browser.OnOK();
  CSplashWnd::Reset();
}

// When the list takes the focus its first row becomes the current row
// without being selected; clicking that row must still choose it.
TEST(BrowserList, ClickOnTheFirstRowChoosesIt) {
  QTemporaryDir dir;
  apptest::CopyDefinition(dir.path(), QStringLiteral("alpha.spm"));
  apptest::CopyDefinition(dir.path(), QStringLiteral("beta.spm"));
  QlwResReset();
  CQLWSelectDialog browser;
  browser.m_strFolder = dir.path();
  browser.show();
  QListWidget* list = browser.List();
  ASSERT_EQ(list->count(), 2);
  browser.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
  list->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(list->currentRow(), 0);
  ASSERT_TRUE(list->selectedItems().isEmpty());
  EXPECT_TRUE(browser.m_strName.isEmpty());

  const QString first = list->item(0)->text();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  EXPECT_TRUE(list->item(0)->isSelected());
  EXPECT_EQ(browser.m_strName, first);
  EXPECT_EQ(browser.m_strFileName, first + QStringLiteral(".spm"));
  EXPECT_EQ(browser.m_strPath, dir.filePath(first + QStringLiteral(".spm")));

  // "Bearbeiten" now opens that file instead of asking for a name.
  QString opened;
  OnNextModal([&](QWidget* w) {
    opened = w->windowTitle();
    static_cast<QDialog*>(w)->done(0);
  });
  browser.OnEdit();
  EXPECT_EQ(opened, QStringLiteral("Post-Prozessor Generator   ") + first + QStringLiteral(".spm"));

  // Taking the selection away (Ctrl+click) forgets the name again.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    list->visualItemRect(list->item(0)).center());
  EXPECT_TRUE(list->selectedItems().isEmpty());
  EXPECT_TRUE(browser.m_strName.isEmpty());
  browser.OnOK();
  CSplashWnd::Reset();
}

// The browser is not on the screen yet while it gets ready, so its splash
// picture is centred on the screen, not on where the browser will be.
TEST(BrowserSplash, PictureIsCentredOnTheScreen) {
  QTemporaryDir dir;
  CSplashWnd::Reset();
  QlwResReset();
  CQLWSelectDialog browser;
  browser.m_strFolder = dir.path();
  browser.move(0, 0);
  browser.show();
  CSplashWnd* splash = CSplashWnd::Current();
  ASSERT_NE(splash, nullptr);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE((splash->frameGeometry().center() - area.center()).manhattanLength(), 2)
      << splash->frameGeometry().center().x() << "," << splash->frameGeometry().center().y();
  browser.OnOK();
  CSplashWnd::Reset();
}

}  // namespace

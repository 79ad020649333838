// The toolkit's own texts (file dialogs, standard buttons, questions) follow
// the language of the resources in use, and the file dialogs name their
// filter once.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>

#include "app/QLWSelectDialog.h"
#include "app/QuenlowApp.h"
#include "app/Resources.h"
#include "sheet_fixture.h"

namespace {

using apptest::OnNextModal;

// Builds a new box on each call and never shows it; its button takes its text from the
// translations installed at that moment.
QString YesText() {
  QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
  return box.button(QMessageBox::Yes)->text();
}

// Looks for the button box among the dialog's child widgets, which works for Qt's own file dialog
// but not for a native one. If nothing is found the result is empty, so the caller's comparison
// fails rather than crashing on a null pointer.
QString CancelText(QFileDialog* dialog) {
  auto* buttons = dialog->findChild<QDialogButtonBox*>();
  QPushButton* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
  return cancel ? cancel->text() : QString();
}

class ToolkitLanguageTest : public apptest::SheetFixture {
 protected:
  // Translations apply to the whole application, so English is put back for the tests that follow.
  void TearDown() override {
    QlwInstallToolkitTranslations(QStringLiteral("ENU"));
    apptest::SheetFixture::TearDown();
  }
};

TEST_F(ToolkitLanguageTest, TranslationsFollowTheLanguageCode) {
  // DEU and DES are two codes that must both give German.
  const struct {
    const char* code;
    const char* yes;
  } cases[] = {{"DEU", "&Ja"}, {"DES", "&Ja"}, {"FRA", "&Oui"}, {"ENU", "&Yes"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    QlwInstallToolkitTranslations(QString::fromLatin1(c.code));
    EXPECT_EQ(YesText(), QString::fromUtf8(c.yes));
  }
}

// The program's own resources are German, so without a satellite the
// toolkit speaks German too: the browser's search dialog, and the sheet's
// Save As dialog with its question before replacing a file.
TEST_F(ToolkitLanguageTest, StartedProgramShowsGermanFileDialogsWithTheFilterOnce) {
  Open();
  // The fixture's sheet is closed and released first, so that the only sheet in play later is the
  // one the program opens itself on path_.
  sheet_->done(0);
  sheet_.reset();
  const QString existing = apptest::CopyDefinition(dir_.path(), QStringLiteral("b.spm"));
  QStringList filters, cancels, questions;
  OnNextModal([&](QWidget* w) {
    auto* browser = qobject_cast<CQLWSelectDialog*>(w);
    ASSERT_NE(browser, nullptr);
    // Queued before OnSearch, which does not return until the search dialog is closed; only then
    // can OnOK close the browser.
    OnNextModal([&](QWidget* d) {
      auto* search = qobject_cast<QFileDialog*>(d);
      ASSERT_NE(search, nullptr);
      filters << search->nameFilters();
      cancels << CancelText(search);
      search->reject();
    });
    browser->OnSearch();
    browser->OnOK();
  });
  {
    CQuenlowApp app;
    // With no arguments the start-up shows the browser, which uses up the first handler. The
    // sheet's handler is queued only afterwards, for the second InitInstance on the same app.
    app.InitInstance({});
    OnNextModal([&](QWidget* w) {
      auto* sheet = qobject_cast<CQLWPropertySheet*>(w);
      ASSERT_NE(sheet, nullptr);
      OnNextModal([&](QWidget* d) {
        auto* save = qobject_cast<QFileDialog*>(d);
        ASSERT_NE(save, nullptr);
        filters << save->nameFilters();
        cancels << CancelText(save);
        OnNextModal([&](QWidget* box) {
          questions << apptest::BoxText(box) + u'|' +
                           qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->text() + u'|' +
                           qobject_cast<QMessageBox*>(box)->button(QMessageBox::No)->text();
          apptest::PressBox(box, QMessageBox::No);
          // The question runs inside the file dialog's accept, and No leaves that dialog open. The
          // queued call rejects it once accept has returned, which lets SaveAs return as well.
          QMetaObject::invokeMethod(save, &QFileDialog::reject, Qt::QueuedConnection);
        });
        save->selectFile(existing);
        // Called by name through the meta-object, since accept is protected in QFileDialog. The
        // selected file exists, so this brings up the question about replacing it.
        QMetaObject::invokeMethod(save, "accept");
      });
      sheet->SaveAs();
      sheet->done(0);
    });
    app.InitInstance({path_});
    app.ExitInstance();
  }
  // The browser's search dialog comes first, then Save As. One entry from each shows that neither
  // dialog lists its filter twice.
  EXPECT_EQ(filters, (QStringList{QStringLiteral("Post-Prozessor Datei (*.spm)"), QStringLiteral("Output File(*.spm)")}));
  EXPECT_EQ(cancels, (QStringList{QStringLiteral("Abbrechen"), QStringLiteral("Abbrechen")}));
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions.front().contains(QStringLiteral("existiert bereits"))) << questions.front().toStdString();
  EXPECT_TRUE(questions.front().endsWith(QStringLiteral("|&Ja|&Nein"))) << questions.front().toStdString();
}

}  // namespace

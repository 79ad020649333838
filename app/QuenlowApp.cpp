// The application: language library, command line, one modal dialog.
#include "app/QuenlowApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/Help.h"
#include "app/MessageBox.h"
#include "app/QLWPropertySheet.h"
#include "app/QLWSelectDialog.h"
#include "app/QLWTreeNavigator.h"
#include "app/Resources.h"
#include "app/StringIds.h"
#include "platform/platform.h"
#include "post/qlw.h"

// Decides at start-up which language the program speaks and which single dialog it runs.
// InitInstance loads the language library before it fetches any text, then opens the browser or,
// if the named file passes the header check, the property sheet. ExitInstance undoes the language
// set-up and is also called by the destructor, so it must tolerate running twice.
CQuenlowApp::CQuenlowApp() : m_strProgramFolder(QString::fromStdString(PlatformProgramFolder())) {}

CQuenlowApp::~CQuenlowApp() { ExitInstance(); }

bool CQuenlowApp::LoadLanguageLibrary(const QString& programFolder, const QString& language) {
  if (programFolder.isEmpty()) return false;
  // Only the first three characters of the code count: "FRA" gives "QuenlowFRA.so".
  const QString path = QDir(programFolder).absoluteFilePath(QStringLiteral("Quenlow") + language.left(3) +
                                                            QStringLiteral(".so"));
  m_hLanguageDll = PlatformLibraryLoad(QFile::encodeName(path).constData());
  // A library that is missing or does not load is not reported: the
  // program's own resources stay.
  if (!m_hLanguageDll) return false;
  // If this gives false the library stays loaded, and ExitInstance frees it.
  return QlwResUseSatellite();
}

bool CQuenlowApp::InitInstance(const QStringList& arguments) {
  LoadLanguageLibrary(m_strProgramFolder, QlwLanguageCode());
  // Must follow the library load, because the language chosen depends on whether the satellite's
  // resources are in use.
  QlwInstallToolkitTranslations(QlwResourcesLanguage(QlwLanguageCode()));

  // The first argument that is not a flag names the file.
  QString fileName;
  for (const QString& argument : arguments) {
    if (argument.startsWith(u'-')) continue;
    fileName = argument;
    break;
  }

  if (fileName.isEmpty()) {
    CQLWSelectDialog browser;
    browser.DoModal();
    return false;
  }

  const std::unique_ptr<CQLWPropertySheet> sheet = CQLWPropertySheet::Create(fileName);

  QFile probe(fileName);
  if (!probe.open(QIODevice::ReadOnly) || QFileInfo(fileName).isDir()) {
    CQLWSelectDialog browser;
    // The argument becomes the browser's start folder, so naming a directory on the command line
    // lists that directory.
    browser.m_strFolder = fileName;
    browser.DoModal();
    return false;
  }
  probe.close();

  const QString path = fileName;
  // Preset to failure, so a flag the check leaves untouched counts as an error. The first one set,
  // in this order, picks the message.
  int32_t cannotOpen = 1, cannotRead = 1, notDefinition = 1;
  QlwCheckHeader(reinterpret_cast<const char16_t*>(path.utf16()), &cannotOpen, &cannotRead, &notDefinition);
  QString message;
  if (cannotOpen) message = path + QStringLiteral("\n") + QlwString(QLW_STR_NOT_FOUND);
  else if (cannotRead) message = path + QStringLiteral("\n") + QlwString(QLW_STR_ACCESS_DENIED);
  else if (notDefinition) message = path + QStringLiteral("   ") + QlwString(QLW_STR_NOT_A_DEFINITION);
  if (!message.isEmpty()) {
    QlwMessageBox(nullptr, message, QlwProgramCaption(), QLW_BOX_OK, QMessageBox::Warning);
    return false;
  }
  if (sheet->Load()) {
    sheet->FromRecord();
    sheet->DoModal();
  }
  return false;
}

int CQuenlowApp::ExitInstance() {
  QlwInstallToolkitTranslations(QStringLiteral("ENU"));
  if (m_hLanguageDll) {
    // The resource root must leave the satellite before the library that carries it is freed.
    QlwResReset();
    PlatformLibraryFree(&m_hLanguageDll);
  }
  return 0;
}

// The application: loads the satellite language library, reads the command
// line and runs exactly one modal dialog, the definition-file browser or the
// property sheet on the file named on the command line. When that dialog
// closes, start-up returns false and the program ends.
#pragma once

#include <QString>
#include <QStringList>

struct PlatformLibrary_t;

class CQuenlowApp {
 public:
  CQuenlowApp();
  ~CQuenlowApp();

  // Start-up with the program's arguments (without the program name).
  // Always returns false: the program ends when the dialog closes.
  bool InitInstance(const QStringList& arguments);
  // Frees the satellite library; returns the exit code.
  int ExitInstance();

  // The satellite library: "Quenlow" + language + ".so" from the program's
  // folder only, never through the library search path. True when it loaded
  // and its resources became the current ones.
  bool LoadLanguageLibrary(const QString& programFolder, const QString& language);

  PlatformLibrary_t* m_hLanguageDll = nullptr;
  // The folder the satellite library is looked for in: the program's folder.
  QString m_strProgramFolder;
};

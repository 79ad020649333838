// The editor's help file and help window.
#include "app/Help.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEngineCore>
#include <QHelpLink>
#include <QPointer>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/platform.h"

namespace {

// Common stem of the two file names QlwHelpFilePath tries, with and without the language letters.
const char kHelpBaseName[] = "QLW_2019_OnLineHelp";

bool FileOpensForReading(const QString& path) {
  if (path.isEmpty()) return false;
  QFile file(path);
  return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
}

// One help engine for the help file in use, over a collection of its own in
// the temporary folder (the engine needs a writable collection; the .qch
// beside the program may sit in a read-only folder). The collection goes
// with the application.
struct HelpEngineCache {
  QString file;
  QString collection;
  QHelpEngineCore* engine = nullptr;
};

HelpEngineCache& Cache() {
  static HelpEngineCache cache;
  return cache;
}

// Deletes the engine before its collection file, which the engine has in use. With nothing cached
// it changes nothing, so EngineFor can call it on first use too.
void DropEngine() {
  HelpEngineCache& cache = Cache();
  delete cache.engine;
  cache.engine = nullptr;
  cache.file.clear();
  if (!cache.collection.isEmpty()) QFile::remove(cache.collection);
  cache.collection.clear();
}

// Returns the cached engine while the path stays the same; the file's content is not compared. The
// cache keeps ownership, and the pointer dies when another help file is asked for.
QHelpEngineCore* EngineFor(const QString& helpFile) {
  HelpEngineCache& cache = Cache();
  if (cache.engine && cache.file == helpFile) return cache.engine;
  // Read before DropEngine clears the cache. A failed try leaves collection set, so the next call
  // sees false and the exit routine is registered only once.
  const bool first = cache.collection.isEmpty() && !cache.engine;
  DropEngine();
  if (first) qAddPostRoutine(DropEngine);
  cache.collection = QDir(QDir::tempPath())
      .filePath(QStringLiteral("quenlow-help-%1.qhc").arg(QCoreApplication::applicationPid()));
  // A file left by an earlier process with the same id would bring its old registrations along.
  QFile::remove(cache.collection);
  auto* engine = new QHelpEngineCore(cache.collection);
  engine->setReadOnly(false);
  // setupData has to open the collection before a file can be registered in it; an empty namespace
  // means the file is no usable help file.
  if (!engine->setupData() || QHelpEngineCore::namespaceName(helpFile).isEmpty() ||
      !engine->registerDocumentation(helpFile)) {
    delete engine;
    return nullptr;
  }
  cache.engine = engine;
  cache.file = helpFile;
  return engine;
}

class CQLWHelpWindow : public QWidget {
 public:
  explicit CQLWHelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    // QlwHelpWindowOf finds the window by this name and QlwShowHelp casts the result to this
    // class, so no other direct child of an owner may carry it.
    setObjectName(QStringLiteral("QuenlowHelpWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser = new QTextBrowser(this);
    m_browser->setOpenLinks(false);
    layout->addWidget(m_browser);
    resize(560, 420);
  }

  void ShowTopic(QHelpEngineCore* engine, const QUrl& url, const QString& title) {
    m_browser->setHtml(QString::fromUtf8(engine->fileData(url)));
    setWindowTitle(title);
  }

  QTextBrowser* m_browser;
};

}  // namespace

QString QlwLanguageCode() {
  char16_t code[4] = {};
  PlatformLanguageCode(code);
  return QString::fromUtf16(code, 3);
}

QString QlwHelpFilePath(const QString& programFolder, const QString& language) {
  const QString folder = QDir(programFolder).filePath(QStringLiteral("Help"));
  const QString withLanguage =
      QDir(folder).filePath(QString::fromLatin1(kHelpBaseName) + language + QStringLiteral(".qch"));
  if (FileOpensForReading(withLanguage)) return withLanguage;
  return QDir(folder).filePath(QString::fromLatin1(kHelpBaseName) + QStringLiteral(".qch"));
}

QString QlwProgramHelpFilePath() {
  return QlwHelpFilePath(QString::fromStdString(PlatformProgramFolder()), QlwLanguageCode());
}

bool QlwHelpFindTopic(const QString& helpFile, int contextId, QUrl* url, QString* title) {
  // Tested before EngineFor, so a missing file does not cost the cached engine.
  if (!FileOpensForReading(helpFile)) return false;
  QHelpEngineCore* engine = EngineFor(helpFile);
  if (!engine) return false;
  const QList<QHelpLink> links = engine->documentsForIdentifier(QString::number(contextId));
  if (links.isEmpty()) return false;
  if (url) *url = links.front().url;
  if (title) *title = links.front().title;
  return true;
}

bool QlwShowHelp(QWidget* owner, const QString& helpFile, int contextId) {
  QUrl url;
  QString title;
  if (!QlwHelpFindTopic(helpFile, contextId, &url, &title)) return false;
  auto* window = static_cast<CQLWHelpWindow*>(QlwHelpWindowOf(owner));
  if (!window) window = new CQLWHelpWindow(owner);
  // The sheet keeps itself above other windows: a help window without the
  // same hint would open underneath it, out of the user's reach.
  const bool ownerOnTop = owner && owner->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  // Changing a window flag hides the window in Qt, so it is done only on a difference and before
  // show.
  if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != ownerOnTop)
    window->setWindowFlag(Qt::WindowStaysOnTopHint, ownerOnTop);
  // The lookup just succeeded with this path, so this returns the cached engine and not null.
  window->ShowTopic(EngineFor(helpFile), url, title);
  window->show();
  window->raise();
  window->activateWindow();
  return true;
}

QWidget* QlwHelpWindowOf(QWidget* owner) {
  if (!owner) return nullptr;
  return owner->findChild<QWidget*>(QStringLiteral("QuenlowHelpWindow"), Qt::FindDirectChildrenOnly);
}

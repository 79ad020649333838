// The editor's resource chain: string table, dialogs and bitmaps by id.
#include "app/Resources.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <QUiLoader>

#include "app/DecimalEdit.h"
#include "app/MyEdit.h"

// Outside any namespace: the macro declares the resource initialiser.
static void InitOwnResources() { Q_INIT_RESOURCE(quenlow); }

namespace {

// Finds strings, dialogs and bitmaps by id under one current root, either the program's own or the
// satellite's. The lookups build their paths from the root held in Chain(), so changing that root
// switches them together. The string table is parsed at the first string request and kept until
// the root changes; dialogs and bitmaps are read anew at each call. The toolkit's translator is
// held separately and has to be switched by its own call.
const char kOwnRoot[] = ":/quenlow";
const char kSatelliteRoot[] = ":/satellite";

// stringsLoaded tells whether strings was read from the present root; code that changes root must
// reset it, or texts of the old language stay in use.
struct ResourceChain {
  QString root = QString::fromLatin1(kOwnRoot);
  bool stringsLoaded = false;
  QHash<int, QString> strings;
};

ResourceChain& Chain() {
  static ResourceChain chain;
  return chain;
}

void EnsureOwnResources() {
  // The program's resources live in a static library; the linker keeps them
  // only when they are initialised by name.
  static bool done = false;
  if (!done) {
    InitOwnResources();
    done = true;
  }
}

// One line: the id, a blank, the text in double quotes with \n, \t, \" and
// \\ as escapes. Lines that do not have this form are skipped.
void ParseStringLine(const QString& line, QHash<int, QString>* out) {
  const qsizetype blank = line.indexOf(u' ');
  // Drops comment lines, lines without a blank and lines that begin with one, since no id precedes
  // it.
  if (blank <= 0 || line.startsWith(u'#')) return;
  bool ok = false;
  const int id = line.left(blank).toInt(&ok);
  if (!ok) return;
  const QString rest = line.mid(blank + 1);
  if (rest.size() < 2 || rest.front() != u'"' || rest.back() != u'"') return;
  QString text;
  text.reserve(rest.size());
  for (qsizetype i = 1; i + 1 < rest.size(); ++i) {
    QChar c = rest[i];
    // A backslash is an escape only if a character follows it before the closing quote; a last one
    // is kept as it stands. An escape other than n, t or r yields the character itself, which
    // covers \" and \\.
    if (c == u'\\' && i + 2 < rest.size()) {
      const QChar e = rest[++i];
      if (e == u'n') c = u'\n';
      else if (e == u't') c = u'\t';
      else if (e == u'r') c = u'\r';
      else c = e;
    }
    text.append(c);
  }
  // If an id occurs twice, the later line wins.
  out->insert(id, text);
}

const QHash<int, QString>& Strings() {
  ResourceChain& chain = Chain();
  if (!chain.stringsLoaded) {
    EnsureOwnResources();
    chain.strings.clear();
    QFile file(chain.root + QStringLiteral("/strings.txt"));
    if (file.open(QIODevice::ReadOnly)) {
      const QString all = QString::fromUtf8(file.readAll());
      for (const QString& line : all.split(u'\n')) {
        QString l = line;
        // A carriage return left at the end would fail the closing-quote test and lose the line.
        if (l.endsWith(u'\r')) l.chop(1);
        ParseStringLine(l, &chain.strings);
      }
    }
    // Set even when the file could not be opened: the table then stays empty and is not tried
    // again until the root changes.
    chain.stringsLoaded = true;
  }
  return chain.strings;
}

// Builds the editor's own control classes where a template names them.
class QlwUiLoader : public QUiLoader {
 public:
  QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
    QWidget* widget = nullptr;
    if (className == QLatin1String("CMyEdit")) widget = new CMyEdit(parent);
    else if (className == QLatin1String("CMyLineEdit")) widget = new CMyLineEdit(parent);
    else if (className == QLatin1String("CDecimalEdit")) widget = new CDecimalEdit(parent);
    else return QUiLoader::createWidget(className, parent, name);
    // The object name is the control's id from the template, and QlwControl finds the control by
    // it.
    widget->setObjectName(name);
    return widget;
  }
};

}  // namespace

bool QlwResUseSatellite() {
  // The string table serves as the sign that the library carries resources; without it the chain
  // stays unchanged.
  if (!QFile::exists(QString::fromLatin1(kSatelliteRoot) + QStringLiteral("/strings.txt"))) return false;
  ResourceChain& chain = Chain();
  chain.root = QString::fromLatin1(kSatelliteRoot);
  chain.stringsLoaded = false;
  return true;
}

void QlwResReset() {
  ResourceChain& chain = Chain();
  chain.root = QString::fromLatin1(kOwnRoot);
  chain.stringsLoaded = false;
  chain.strings.clear();
}

bool QlwResSatelliteInUse() { return Chain().root == QLatin1String(kSatelliteRoot); }

bool QlwLoadString(int id, QString* out) {
  const QHash<int, QString>& strings = Strings();
  const auto it = strings.constFind(id);
  if (it == strings.constEnd()) return false;
  if (out) *out = *it;
  return true;
}

QString QlwString(int id) {
  QString s;
  QlwLoadString(id, &s);
  return s;
}

QWidget* QlwLoadDialog(int id, QWidget* parent) {
  // A dialog may be requested before any string, so the resources are initialised here too.
  EnsureOwnResources();
  QFile file(Chain().root + QStringLiteral("/dialogs/%1.ui").arg(id));
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  QlwUiLoader loader;
  return loader.load(&file, parent);
}

QPixmap QlwLoadBitmap(int id) {
  EnsureOwnResources();
  QPixmap pixmap;
  pixmap.load(Chain().root + QStringLiteral("/bitmaps/%1.png").arg(id));
  return pixmap;
}

namespace {

// The toolkit locale of a Windows three-letter language code: mostly its
// first two letters, except where the code is not built from the ISO name.
QLocale ToolkitLocale(const QString& code) {
  // Needed where two letters mislead or say too little: "JPN" would give "jp" instead of "ja", and
  // "PTB" would lose Brazil. "FRA" needs no entry and becomes "fr".
  static const struct {
    const char* code;
    const char* locale;
  } kExceptions[] = {
      {"JPN", "ja"},    {"CHS", "zh_CN"}, {"ZHI", "zh_CN"}, {"CHT", "zh_TW"}, {"ZHH", "zh_TW"}, {"ESN", "es"},
      {"ESM", "es"},    {"PTB", "pt_BR"}, {"PTG", "pt_PT"}, {"SVE", "sv"},    {"DAN", "da"},    {"ELL", "el"},
      {"CSY", "cs"},    {"PLK", "pl"},    {"TRK", "tr"},    {"NOR", "nb"},    {"KOR", "ko"},    {"HUN", "hu"},
  };
  const QString upper = code.left(3).toUpper();
  for (const auto& e : kExceptions)
    if (upper == QLatin1String(e.code)) return QLocale(QString::fromLatin1(e.locale));
  return QLocale(upper.left(2).toLower());
}

// Owns the installed translator, as the application keeps only a plain pointer to it.
std::unique_ptr<QTranslator>& ToolkitTranslator() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

}  // namespace

bool QlwInstallToolkitTranslations(const QString& languageCode) {
  std::unique_ptr<QTranslator>& current = ToolkitTranslator();
  // The old translator is removed before anything can fail, so a false result leaves none
  // installed. It must be taken out of the application before it is destroyed.
  if (current) {
    QCoreApplication::removeTranslator(current.get());
    current.reset();
  }
  const QLocale locale = ToolkitLocale(languageCode);
  // QLocale turns a name it does not know into the C locale, so unknown codes end here as well.
  if (locale.language() == QLocale::English || locale.language() == QLocale::C) return false;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  QCoreApplication::installTranslator(translator.get());
  current = std::move(translator);
  return true;
}

QString QlwResourcesLanguage(const QString& satelliteLanguage) {
  // Keeps the toolkit's texts in step with the program's: for "FRA" without a satellite in use the
  // answer is "DEU", not a mixture of two languages.
  return QlwResSatelliteInUse() ? satelliteLanguage : QStringLiteral("DEU");
}

// The resource library (resources/, KelvarinENU.so) as a host sees it: the
// library loaded by its absolute path, its resources walked under its root
// (":/KelvarinENU", one folder per type, one entry per resource named by its
// identifier) with Qt's own resource reader, under the library's language.
// Shared by the library's tests and its benchmark.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace resource_library {

inline const QString kRoot = QStringLiteral(":/KelvarinENU");

// The library's resources are filed under US English (language id 1033):
// Qt's resource reader finds them only while that is the default locale.
class UsEnglishLocale {
 public:
  UsEnglishLocale() : saved_(QLocale()) { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  ~UsEnglishLocale() { QLocale::setDefault(saved_); }
  UsEnglishLocale(const UsEnglishLocale&) = delete;
  UsEnglishLocale& operator=(const UsEnglishLocale&) = delete;

 private:
  QLocale saved_;
};

// One resource: its type (the folder under the root) and identifier.
struct ResourceId {
  QString type;
  QString id;
  bool operator<(const ResourceId& o) const { return std::pair(type, id) < std::pair(o.type, o.id); }
};

// Every resource under `root` (the default locale decides which are seen),
// sorted by type and identifier.
inline std::vector<ResourceId> ListResources(const QString& root = kRoot) {
  std::vector<ResourceId> out;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString rel = it.next().mid(root.size() + 1);
    const qsizetype slash = rel.indexOf(QLatin1Char('/'));
    if (slash < 0) {
      out.push_back({QString(), rel});
    } else {
      out.push_back({rel.left(slash), rel.mid(slash + 1)});
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The bytes of one resource; empty when it is absent.
inline QByteArray ReadResource(const QString& type, const QString& id, const QString& root = kRoot) {
  QFile f(root + QLatin1Char('/') + type + QLatin1Char('/') + id);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// The files the generator wrote into `dir` (the build's KelvarinENU_sources),
// by "TYPE/ID" as the library files them (the file name without its
// extension); the .qrc beside them is left out.
inline std::map<QString, QByteArray> GeneratedFiles(const QString& dir) {
  std::map<QString, QByteArray> out;
  const QString top = QDir(dir).absolutePath();
  QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    if (info.dir().absolutePath() == top) continue;
    QFile f(info.filePath());
    if (f.open(QIODevice::ReadOnly)) out[info.dir().dirName() + QLatin1Char('/') + info.completeBaseName()] = f.readAll();
  }
  return out;
}

// The library loaded for as long as the object lives; error() says why a
// load failed, naming the path.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const QString& path) : lib_(path) {
    if (!QFile::exists(path)) {
      error_ = "no resource library at " + path.toStdString();
    } else if (!lib_.load()) {
      error_ = "cannot load " + path.toStdString() + ": " + lib_.errorString().toStdString();
    }
  }
  ~LoadedLibrary() { Unload(); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const { return lib_.isLoaded(); }
  const std::string& error() const { return error_; }
  QLibrary& library() { return lib_; }
  // True when the library was loaded and is now unloaded.
  bool Unload() { return lib_.isLoaded() && lib_.unload(); }

 private:
  QLibrary lib_;
  std::string error_;
};

}  // namespace resource_library

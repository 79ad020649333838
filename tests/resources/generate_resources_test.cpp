// resources/generate_resources.py, the generator of the resource library's
// sources: the same inventory gives the same bytes on every run, and a bad
// inventory stops it with the row named and nothing written.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <string>

#include "tests/support/scratch_dir.h"

namespace {

QString Generator() { return QString::fromUtf8(QUENLOW_SOURCE_DIR) + "/resources/generate_resources.py"; }
QString Inventory() { return QString::fromUtf8(QUENLOW_SOURCE_DIR) + "/resources/inventory.tsv"; }

struct GeneratorRun {
  int exitCode = -1;
  QString errors;
};

GeneratorRun Generate(const QString& inventory, const QString& out) {
  QProcess p;
  p.start(QString::fromUtf8(QUENLOW_PYTHON), {Generator(), inventory, out});
  GeneratorRun r;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    r.errors = "the generator did not finish";
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.errors = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// Every file under `dir` by its path relative to it, with its bytes.
std::map<QString, QByteArray> Tree(const QString& dir) {
  std::map<QString, QByteArray> out;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) out[QDir(dir).relativeFilePath(path)] = f.readAll();
  }
  return out;
}

QStringList InventoryLines() {
  QFile f(Inventory());
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split('\n');
}

// Two runs of the generator on the committed inventory: the build's own,
// whose output the resource library was compiled from, and one here. Both
// run the same generator on the same inventory (the build runs it again
// when either changes), so any byte that differs is a run that depends on
// something besides its inventory (order of a set, time, the folder).
TEST(GenerateResources, TheSameInventoryGivesTheSameBytes) {
  testsupport::ScratchDir scratch;
  const QDir tmp(QString::fromStdString(scratch.path()));
  const QString out = tmp.filePath("a/KelvarinENU");
  const GeneratorRun r = Generate(Inventory(), out);
  ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
  const std::map<QString, QByteArray> first = Tree(out), second = Tree(QString::fromUtf8(QUENLOW_RESOURCE_SOURCES));
  // The .qrc and one file per resource.
  EXPECT_EQ(first.size(), 3491u);
  ASSERT_EQ(first.size(), second.size());
  for (auto i = first.begin(), j = second.begin(); i != first.end(); ++i, ++j) {
    ASSERT_EQ(i->first, j->first);
    EXPECT_EQ(i->second, j->second) << i->first.toStdString();
  }
  // Nothing but the output folder is left beside it (no temporary).
  EXPECT_EQ(QDir(tmp.filePath("a")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"KelvarinENU"});
}

// Each case changes the committed inventory; the run must fail naming what
// is wrong, and leave an earlier output folder as it was.
TEST(GenerateResources, ABadInventoryStopsItWithTheRowNamedAndNothingWritten) {
  struct Case {
    const char* what;
    std::function<void(QStringList&)> change;
    const char* message;
  };
  const auto replaceRow = [](QStringList& lines, const QString& row, const QString& by) {
    const qsizetype at = lines.indexOf(row);
    if (at >= 0) lines[at] = by;
  };
  const Case cases[] = {
      {"a duplicate identifier",
       [&](QStringList& l) { replaceRow(l, "BITMAP\tIDB_FINISH_ID_SPLANE\t48x32", "BITMAP\tIDB_FINISH_FACE_SPLANE\t48x32"); },
       "duplicate identifier BITMAP/IDB_FINISH_FACE_SPLANE"},
      {"an unknown type", [&](QStringList& l) { replaceRow(l, "VERSION\t1\t-", "RCDATA\t1\t-"); },
       "unknown type 'RCDATA'"},
      {"a count that does not add up", [&](QStringList& l) { l.removeAll("MANIFEST\t2\t-"); },
       "0 MANIFEST resources where the library holds 1"},
      {"an invalid resource name",
       [&](QStringList& l) { replaceRow(l, "STYLE\tXAML_STYLE\t-", "STYLE\tXAML STYLE\t-"); },
       "'XAML STYLE' is neither a number nor a valid resource name"},
      {"a path in a name", [&](QStringList& l) { replaceRow(l, "STYLE\tXAML_STYLE\t-", "STYLE\t../XAML_STYLE\t-"); },
       "'../XAML_STYLE' is neither a number nor a valid resource name"},
      {"a class that does not fit", [&](QStringList& l) { replaceRow(l, "ICON\t1\t16x16", "ICON\t1\tlarge"); },
       "class 'large' does not fit type ICON"},
      {"strings that do not add up", [&](QStringList& l) { replaceRow(l, "STRING\t3953\t4", "STRING\t3953\t3"); },
       "hold 1982 strings where the library holds 1983"},
  };
  const QStringList original = InventoryLines();
  ASSERT_GT(original.size(), 3490);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList lines = original;
    c.change(lines);
    ASSERT_NE(lines, original) << "the case's row is not in the inventory";
    testsupport::ScratchDir scratch;
    const QDir tmp(QString::fromStdString(scratch.path()));
    const QString inventory = tmp.filePath("inventory.tsv");
    QFile f(inventory);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines.join('\n').toUtf8());
    f.close();
    // An earlier output, which a failed run must leave alone.
    const QString out = tmp.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    QFile earlier(out + "/earlier");
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("kept");
    earlier.close();

    const GeneratorRun r = Generate(inventory, out);
    EXPECT_EQ(r.exitCode, 1) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(QString::fromUtf8(c.message))) << r.errors.toStdString();
    EXPECT_FALSE(r.errors.contains("Traceback")) << r.errors.toStdString();
    EXPECT_EQ(Tree(out), (std::map<QString, QByteArray>{{"earlier", "kept"}}));
    EXPECT_EQ(tmp.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"inventory.tsv", "out"}));
  }
}

TEST(GenerateResources, AMissingInventoryIsNamed) {
  testsupport::ScratchDir scratch;
  const QDir tmp(QString::fromStdString(scratch.path()));
  const QString inventory = tmp.filePath("absent.tsv");
  const GeneratorRun r = Generate(inventory, tmp.filePath("out"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.errors.contains(inventory)) << r.errors.toStdString();
  EXPECT_FALSE(QFile::exists(tmp.filePath("out")));
}

}  // namespace

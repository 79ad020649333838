// Every setting a page holds makes the whole trip: file, record, page
// models, record, file. A definition whose every value differs from the
// default file is read, moved into the page models and from there into a
// record that was read from the default file; written out, that record must
// say exactly what the changed file says.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include "app/SheetTransfer.h"
#include "app_test_util.h"
#include "post/PostOwners.h"
#include "post/qlw.h"
#include "tests/support/page_models.h"

namespace {

// Settings that no page holds: they keep the value of the record the models
// are copied into, so the changed file leaves them alone.
const QStringList kNoPage = {
    "GENERAL_XRegister",  "GENERAL_YRegister",     "GENERAL_ZRegister",  "GENERAL_XYZLeadingZerosNumOfDigit",
    "MOTION_RapidFormat", "CIRCLE_IRegister",      "CIRCLE_JRegister",   "CIRCLE_KRegister",
    "CIRCLE_RRegister",   "TOOLCHANGE_AdjustRegister", "GENERALMOTION_RestrictToPositiveAngles",
    "CYCLES_FeedrateRegister", "CYCLES_IncRegister", "CYCLES_DwellRegister", "CYCLES_OrientRegister",
    "CYCLES_ClearRegister"};

// The default file with every page setting changed: whole numbers 0 and 1
// swap (flags stay flags), other whole numbers grow by 7, real numbers by
// 0.5 (exact in single precision too), one-character and empty values
// become "#", other texts get a "Z"; every block gets a line of its own.
QByteArray ChangedDefinition(const QByteArray& original, int* settings, int* blocks) {
  static const QRegularExpression wholeNumber(QStringLiteral("^-?\\d+$"));
  static const QRegularExpression realNumber(QStringLiteral("^-?\\d+\\.\\d+$"));
  QStringList out;
  int blockCount = 0;
  for (const QString& line : QString::fromLatin1(original).split(QStringLiteral("\r\n"))) {
    const qsizetype eq = line.indexOf(QStringLiteral(" = "));
    const QString key = eq > 0 ? line.left(eq) : QString();
    if (eq <= 0 || line.startsWith(u'/')) {
      out << line;
      if (!line.startsWith(u'/') && !line.contains(u'=') && line.endsWith(QStringLiteral("Start"))) {
        out << QStringLiteral("LINE %1 OF %2").arg(++blockCount).arg(line);
      }
      continue;
    }
    if (key.startsWith(QStringLiteral("INFORMATION_")) || kNoPage.contains(key)) {
      out << line;
      continue;
    }
    const QString value = line.mid(eq + 3);
    QString changed;
    if (value == QStringLiteral("0") || value == QStringLiteral("1")) changed = value == u'0' ? "1" : "0";
    else if (wholeNumber.match(value).hasMatch()) changed = QString::number(value.toInt() + 7);
    else if (realNumber.match(value).hasMatch()) changed = QString::number(value.toDouble() + 0.5, 'f', 6);
    else if (value.size() <= 1) changed = QStringLiteral("#");
    else changed = value + u'Z';
    out << key + QStringLiteral(" = ") + changed;
    ++*settings;
  }
  *blocks = blockCount;
  return out.join(QStringLiteral("\r\n")).toLatin1();
}

using Models = testsupport::PageModels;

const char16_t* Utf16(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

// Reads a definition file into a fresh record with the defaults.
PostDefinitionPtr Read(const QString& path) {
  PostDefinitionPtr def = PostMakeDefinition();
  if (!def) return nullptr;
  QlwSetDefaults(def.get());
  QlwReadDefinition(Utf16(path), 0, def.get());
  return def;
}

// The file the writer makes of a record, read and written once more, so
// that blocks held as one text and blocks held as lines compare alike.
QByteArray Written(PostDefinition_t* def, const QString& folder, const QString& name) {
  const QString first = folder + u'/' + name + QStringLiteral("-1.spm");
  const QString second = folder + u'/' + name + QStringLiteral("-2.spm");
  if (QlwWriteDefinition(Utf16(first), def) != 1) return QByteArray();
  const PostDefinitionPtr again = Read(first);
  if (!again) return QByteArray();
  const int written = QlwWriteDefinition(Utf16(second), again.get());
  return written == 1 ? apptest::ReadAll(second) : QByteArray();
}

TEST(TransferRoundTrip, EveryPageSettingTravelsThroughThePages) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int settings = 0, blocks = 0;
  const QByteArray changed = ChangedDefinition(apptest::ReadAll(apptest::DefaultDefinitionPath()), &settings, &blocks);
  // Every setting of the file but the version and the sixteen no page holds,
  // and the 64 blocks.
  ASSERT_GE(settings, 150);
  ASSERT_EQ(blocks, 64);
  const QString changedPath = dir.filePath(QStringLiteral("changed.spm"));
  ASSERT_TRUE(apptest::WriteAll(changedPath, changed));

  const PostDefinitionPtr source = Read(changedPath);
  const PostDefinitionPtr target = Read(apptest::DefaultDefinitionPath());
  ASSERT_NE(source, nullptr);
  ASSERT_NE(target, nullptr);
  Models models;
  SheetFromRecord(source.get(), models.View());
  ASSERT_EQ(SheetToRecord(target.get(), models.View()), ERR_OK);

  const QStringList expected =
      QString::fromLatin1(Written(source.get(), dir.path(), QStringLiteral("source"))).split(u'\n');
  const QStringList actual =
      QString::fromLatin1(Written(target.get(), dir.path(), QStringLiteral("target"))).split(u'\n');
  ASSERT_GT(expected.size(), 100);
  ASSERT_EQ(actual.size(), expected.size());
  for (qsizetype i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i].toStdString(), expected[i].toStdString());
}

}  // namespace

// The resource library KelvarinENU.so read as a host reads it: loaded by its
// path, its resources found by type and identifier through Qt's resource
// reader under US English. The expected inventory is the library's table,
// written here and not read from resources/inventory.tsv, so a row lost or
// added there is caught.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/resource_library.h"

namespace {

using resource_library::kRoot;
using resource_library::ListResources;
using resource_library::LoadedLibrary;
using resource_library::ReadResource;
using resource_library::ResourceId;
using resource_library::UsEnglishLocale;

// The library's inventory: resources per type (3490 in all).
const std::map<QString, int> kCounts = {
    {"DIALOG", 422}, {"AFX_DIALOG_LAYOUT", 412}, {"STRING", 226}, {"MENU", 55},
    {"TOOLBAR", 29}, {"DLGINIT", 10}, {"BITMAP", 699}, {"PNG", 1578},
    {"CURSOR", 11}, {"GROUP_CURSOR", 11}, {"ICON", 3}, {"GROUP_ICON", 1},
    {"TEXTFILE", 30}, {"STYLE", 1}, {"MANIFEST", 1}, {"VERSION", 1}};
constexpr int kTotal = 3490;

QString LibraryPath() { return QString::fromUtf8(QUENLOW_RESOURCE_LIBRARY); }
QString ShortLibraryPath() { return QString::fromUtf8(QUENLOW_SHORT_RESOURCE_LIBRARY); }

bool IsNumber(const QString& id) {
  bool ok = false;
  id.toInt(&ok);
  return ok;
}

// The library at `path` holds exactly the inventory's count of each type.
testing::AssertionResult HoldsTheInventory(const QString& path) {
  LoadedLibrary lib(path);
  if (!lib.loaded()) return testing::AssertionFailure() << lib.error();
  UsEnglishLocale locale;
  const std::vector<ResourceId> all = ListResources();
  if (all.empty()) {
    return testing::AssertionFailure() << path.toStdString() << " carries no resources under "
                                       << kRoot.toStdString();
  }
  std::map<QString, int> got;
  for (const ResourceId& r : all) ++got[r.type];
  testing::AssertionResult result = testing::AssertionSuccess();
  bool ok = true;
  std::string why;
  for (const auto& [type, count] : kCounts) {
    if (got[type] != count) {
      ok = false;
      why += "\n  " + type.toStdString() + ": " + std::to_string(got[type]) + " resources, the inventory has " +
             std::to_string(count);
    }
  }
  for (const auto& [type, count] : got) {
    if (!kCounts.count(type)) {
      ok = false;
      why += "\n  unknown type folder \"" + type.toStdString() + "\" (" + std::to_string(count) + " entries)";
    }
  }
  if (static_cast<int>(all.size()) != kTotal) {
    ok = false;
    why += "\n  " + std::to_string(all.size()) + " resources in all, the inventory has " + std::to_string(kTotal);
  }
  if (!ok) return testing::AssertionFailure() << path.toStdString() << ":" << why;
  return testing::AssertionSuccess();
}

// The library loaded and US English the default locale for one test.
class ResourceLibraryTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib_.loaded()) << lib_.error(); }

  // The identifiers of one type.
  std::vector<QString> Ids(const QString& type) const {
    std::vector<QString> out;
    for (const ResourceId& r : all_) {
      if (r.type == type) out.push_back(r.id);
    }
    return out;
  }
  std::set<int> Numbers(const QString& type) const {
    std::set<int> out;
    for (const QString& id : Ids(type)) {
      if (IsNumber(id)) out.insert(id.toInt());
    }
    return out;
  }
  std::set<QString> Names(const QString& type) const {
    std::set<QString> out;
    for (const QString& id : Ids(type)) {
      if (!IsNumber(id)) out.insert(id);
    }
    return out;
  }

  LoadedLibrary lib_{LibraryPath()};
  UsEnglishLocale locale_;
  std::vector<ResourceId> all_ = ListResources();
};

uint16_t U16(const QByteArray& b, qsizetype at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t U32(const QByteArray& b, qsizetype at) {
  return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}

TEST(ResourceLibraryInventory, HoldsEveryTypesCountAndNoOther) { EXPECT_TRUE(HoldsTheInventory(LibraryPath())); }

// The check is not blind: a library built from the inventory with one bitmap
// row left out is reported one bitmap short.
TEST(ResourceLibraryInventory, ReportsALibraryOneResourceShort) {
  const testing::AssertionResult r = HoldsTheInventory(ShortLibraryPath());
  ASSERT_FALSE(r);
  const std::string message = r.message();
  EXPECT_NE(message.find("BITMAP: 698 resources, the inventory has 699"), std::string::npos) << message;
  EXPECT_NE(message.find("3489 resources in all"), std::string::npos) << message;
  EXPECT_EQ(message.find("DIALOG:"), std::string::npos) << message;
}

TEST(ResourceLibraryInventory, ReportsAMissingLibraryByItsPath) {
  const QString path = LibraryPath() + QStringLiteral(".absent");
  const testing::AssertionResult r = HoldsTheInventory(path);
  ASSERT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find(path.toStdString()), std::string::npos) << r.message();
}

// A library that loads but files nothing under the root: the editor's test
// satellite (resources under ":/satellite").
TEST(ResourceLibraryInventory, ReportsALibraryWithoutResourcesByItsPath) {
  const QString path = QString::fromUtf8(QUENLOW_SATELLITE_LIBRARY);
  const testing::AssertionResult r = HoldsTheInventory(path);
  ASSERT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find(path.toStdString() + " carries no resources"), std::string::npos)
      << r.message();
}

TEST(ResourceLibraryLifeCycle, UnloadingRemovesTheRootAndLoadingRestoresIt) {
  UsEnglishLocale locale;
  EXPECT_FALSE(QFile::exists(kRoot + "/VERSION/1"));
  {
    LoadedLibrary lib(LibraryPath());
    ASSERT_TRUE(lib.loaded()) << lib.error();
    EXPECT_TRUE(QFile::exists(kRoot + "/VERSION/1"));
    ASSERT_TRUE(lib.Unload());
    EXPECT_FALSE(QFile::exists(kRoot + "/VERSION/1"));
    EXPECT_TRUE(ListResources().empty());
  }
  LoadedLibrary again(LibraryPath());
  ASSERT_TRUE(again.loaded()) << again.error();
  EXPECT_EQ(static_cast<int>(ListResources().size()), kTotal);
}

// Every resource is filed under US English and under no other language.
TEST(ResourceLibraryLifeCycle, ResourcesAreFiledUnderUsEnglishOnly) {
  LoadedLibrary lib(LibraryPath());
  ASSERT_TRUE(lib.loaded()) << lib.error();
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QByteArray german = ReadResource("VERSION", "1");
  QLocale::setDefault(saved);
  EXPECT_TRUE(german.isEmpty());
  UsEnglishLocale locale;
  EXPECT_FALSE(ReadResource("VERSION", "1").isEmpty());
}

// A resource-only library: nothing is exported, not even the resource
// compiler's registration functions.
TEST_F(ResourceLibraryTest, ExportsNoFunction) {
  for (const char* symbol : {"_Z26qInitResources_KelvarinENUv", "_Z29qCleanupResources_KelvarinENUv",
                             "qInitResources_KelvarinENU", "theApp"}) {
    EXPECT_EQ(lib_.library().resolve(symbol), nullptr) << symbol;
  }
}

TEST_F(ResourceLibraryTest, NamedIdentifiersAndNumberRangesAreTheLibrarys) {
  const std::set<QString> dialogs = {"FILEOPEN_TEMPLATE", "FILEOPEN_TEMPLATE1", "PARTOPEN_TEMPLATE1",
                                     "POST_TEMPLATE", "SHOPDOCS_TEMPLATE"};
  EXPECT_EQ(Names("DIALOG"), dialogs);
  EXPECT_EQ(Names("BITMAP"), (std::set<QString>{"IDB_FINISH_FACE_SPLANE", "IDB_FINISH_ID_SPLANE",
                                                "IDB_FINISH_OD_SPLANE", "OFFICE2013_CALENDAREVENTGLYPHS"}));
  EXPECT_EQ(Names("MENU").size(), 1u);
  EXPECT_EQ(Names("STYLE"), std::set<QString>{"XAML_STYLE"});
  const std::set<QString> themes = {
      "OFFICE2007AQUA_INI", "OFFICE2007BLACK_INI", "OFFICE2007BLUE_INI", "OFFICE2007SILVER_INI",
      "OFFICE2010BLACK_INI", "OFFICE2010BLUE_INI", "OFFICE2010SILVER_INI", "OFFICE2013ACCESS_INI",
      "OFFICE2013ACCESSGRAYDARK_INI", "OFFICE2013ACCESSGRAYLIGHT_INI", "OFFICE2013EXCEL_INI",
      "OFFICE2013EXCELGRAYDARK_INI", "OFFICE2013EXCELGRAYLIGHT_INI", "OFFICE2013ONENOTE_INI",
      "OFFICE2013ONENOTEGRAYDARK_INI", "OFFICE2013ONENOTEGRAYLIGHT_INI", "OFFICE2013OUTLOOK_INI",
      "OFFICE2013OUTLOOKGRAYDARK_INI", "OFFICE2013OUTLOOKGRAYLIGHT_INI", "OFFICE2013POWERPOINT_INI",
      "OFFICE2013POWERPOINTGRAYDARK_INI", "OFFICE2013POWERPOINTGRAYLIGHT_INI", "OFFICE2013PUBLISHER_INI",
      "OFFICE2013PUBLISHERGRAYDARK_INI", "OFFICE2013PUBLISHERGRAYLIGHT_INI", "OFFICE2013WHITE_INI",
      "OFFICE2013WORD_INI", "OFFICE2013WORDGRAYDARK_INI", "OFFICE2013WORDGRAYLIGHT_INI", "WINDOWS7BLUE_INI"};
  EXPECT_EQ(Names("TEXTFILE"), themes);

  // Numbered identifiers: how many, the lowest and the highest.
  struct Range {
    const char* type;
    size_t count;
    int lo, hi;
  };
  const Range ranges[] = {{"DIALOG", 417, 100, 35587},    {"AFX_DIALOG_LAYOUT", 408, 100, 35587},
                          {"STRING", 226, 1, 3953},        {"MENU", 54, 296, 62742},
                          {"TOOLBAR", 29, 168, 34584},     {"DLGINIT", 10, 1173, 34550},
                          {"BITMAP", 695, 130, 63234},     {"PNG", 13, 780, 34625},
                          {"CURSOR", 11, 4, 14},           {"GROUP_CURSOR", 11, 1006, 1016},
                          {"ICON", 3, 1, 3},               {"GROUP_ICON", 1, 128, 128},
                          {"MANIFEST", 1, 2, 2},           {"VERSION", 1, 1, 1}};
  for (const Range& r : ranges) {
    const std::set<int> n = Numbers(r.type);
    ASSERT_EQ(n.size(), r.count) << r.type;
    EXPECT_EQ(*n.begin(), r.lo) << r.type;
    EXPECT_EQ(*n.rbegin(), r.hi) << r.type;
  }
  EXPECT_EQ(Numbers("DLGINIT"), (std::set<int>{1173, 1178, 1324, 6041, 6043, 6071, 24110, 24175, 24183, 34550}));

  // Theme images by name, theme then part, ending in "_BMP".
  const std::set<QString> png = Names("PNG");
  EXPECT_EQ(png.size(), 1565u);
  for (const QString& name : png) {
    EXPECT_TRUE(name.endsWith("_BMP") && (name.startsWith("OFFICE20") || name.startsWith("WINDOWS7")))
        << name.toStdString();
  }
}

// Dialog layouts and initialisation data belong to dialogs; layouts are the
// two-byte version 0 (no dynamic layout), and four named dialogs have one.
TEST_F(ResourceLibraryTest, DialogLayoutsAndInitialisationDataBelongToDialogs) {
  const std::vector<QString> dialogs = Ids("DIALOG");
  const QSet<QString> dialogSet(dialogs.begin(), dialogs.end());
  for (const QString& type : {QStringLiteral("AFX_DIALOG_LAYOUT"), QStringLiteral("DLGINIT")}) {
    for (const QString& id : Ids(type)) EXPECT_TRUE(dialogSet.contains(id)) << type.toStdString() << " " << id.toStdString();
  }
  EXPECT_EQ(Names("AFX_DIALOG_LAYOUT").size(), 4u);
  for (const QString& id : Ids("AFX_DIALOG_LAYOUT")) {
    EXPECT_EQ(ReadResource("AFX_DIALOG_LAYOUT", id), QByteArray(2, '\0')) << id.toStdString();
  }
}

// Dialog initialisation data: (control, message, length, bytes) entries ended
// by a zero control; the coolant combo boxes get their four German entries,
// others one blank entry, and dialog 34550 an embedded control's state.
TEST_F(ResourceLibraryTest, DialogInitialisationDataFillsTheComboBoxes) {
  constexpr uint16_t kAddString = 0x0143;
  const QStringList coolant = {QStringLiteral("Keine"), QStringLiteral("Flüssig"), QStringLiteral("Nebel"),
                               QStringLiteral("Durch")};
  const std::map<int, QStringList> expected = {
      {6041, coolant}, {6043, coolant}, {24110, coolant}, {24183, coolant}, {1173, {""}},
      {1178, {""}},    {1324, {""}},    {6071, {""}},     {24175, {""}}};
  for (int dialog : Numbers("DLGINIT")) {
    const QByteArray b = ReadResource("DLGINIT", QString::number(dialog));
    QStringList strings;
    int others = 0;
    qsizetype at = 0;
    while (at + 2 <= b.size() && U16(b, at) != 0) {
      ASSERT_LE(at + 8, b.size()) << dialog;
      const uint16_t message = U16(b, at + 2);
      const uint32_t length = U32(b, at + 4);
      ASSERT_LE(at + 8 + static_cast<qsizetype>(length), b.size()) << dialog;
      const QByteArray data = b.mid(at + 8, length);
      if (message == kAddString) {
        ASSERT_TRUE(data.endsWith('\0')) << dialog;
        strings << QString::fromLatin1(data.chopped(1));  // Windows-1252 agrees with Latin-1 here
      } else {
        ++others;
      }
      at += 8 + length;
    }
    EXPECT_EQ(at + 2, b.size()) << "dialog " << dialog << ": data after the end mark";
    if (dialog == 34550) {
      EXPECT_TRUE(strings.isEmpty());
      EXPECT_EQ(others, 1);
    } else {
      EXPECT_EQ(strings, expected.at(dialog)) << dialog;
      EXPECT_EQ(others, 0) << dialog;
    }
  }
}

TEST_F(ResourceLibraryTest, EveryDialogTemplateIsADesignerFileNamedByItsId) {
  for (const QString& id : Ids("DIALOG")) {
    QXmlStreamReader xml(ReadResource("DIALOG", id));
    QString root, widget;
    while (!xml.atEnd() && widget.isEmpty()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      if (root.isEmpty()) root = xml.name().toString();
      if (xml.name() == QLatin1String("widget")) widget = xml.attributes().value("name").toString();
    }
    while (!xml.atEnd()) xml.readNext();
    EXPECT_FALSE(xml.hasError()) << id.toStdString() << ": " << xml.errorString().toStdString();
    EXPECT_EQ(root, "ui") << id.toStdString();
    EXPECT_EQ(widget, id);
  }
}

// String-table blocks of 16 counted UTF-16 strings: 1983 strings, numbered
// 1 to 63235, among them messages with "%1" and "%2" placeholders and command
// descriptions with a tooltip after a line break.
TEST_F(ResourceLibraryTest, StringTableBlocksHoldTheLibrarysStrings) {
  std::vector<int> ids;
  int placeholders = 0, tooltips = 0;
  for (int block : Numbers("STRING")) {
    const QByteArray b = ReadResource("STRING", QString::number(block));
    qsizetype at = 0;
    for (int slot = 0; slot < 16; ++slot) {
      ASSERT_LE(at + 2, b.size()) << "block " << block;
      const uint16_t length = U16(b, at);
      at += 2;
      ASSERT_LE(at + 2 * length, b.size()) << "block " << block;
      if (length > 0) {
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + at), length);
        ids.push_back((block - 1) * 16 + slot);
        if (text.contains("%1") && text.contains("%2")) ++placeholders;
        if (text.contains('\n')) ++tooltips;
      }
      at += 2 * length;
    }
    EXPECT_EQ(at, b.size()) << "block " << block;
  }
  ASSERT_EQ(ids.size(), 1983u);
  EXPECT_EQ(ids.front(), 1);
  EXPECT_EQ(ids.back(), 63235);
  EXPECT_GT(placeholders, 0);
  EXPECT_GT(tooltips, 0);
}

// Toolbars: layout version 1, the button image size, then one command id per
// button (0 for a separator); the library's mix of button sizes.
TEST_F(ResourceLibraryTest, ToolbarsHaveVersionOneAndTheLibrarysButtonSizes) {
  std::map<std::pair<int, int>, int> sizes;
  for (int id : Numbers("TOOLBAR")) {
    const QByteArray b = ReadResource("TOOLBAR", QString::number(id));
    ASSERT_GE(b.size(), 8) << id;
    EXPECT_EQ(U16(b, 0), 1) << id;
    ++sizes[{U16(b, 2), U16(b, 4)}];
    EXPECT_GT(U16(b, 6), 0) << id;
    EXPECT_EQ(b.size(), 8 + 2 * U16(b, 6)) << id;
  }
  const std::map<std::pair<int, int>, int> expected = {
      {{24, 24}, 16}, {{18, 18}, 7}, {{24, 23}, 4}, {{25, 25}, 1}, {{16, 16}, 1}};
  EXPECT_EQ(sizes, expected);
}

// Menu templates (header version 0): popups and commands, each list closed by
// its end flag, read without running past the resource.
TEST_F(ResourceLibraryTest, MenuTemplatesAreWellFormed) {
  constexpr uint16_t kPopup = 0x10, kEnd = 0x80;
  for (const QString& id : Ids("MENU")) {
    const QByteArray b = ReadResource("MENU", id);
    ASSERT_GE(b.size(), 4) << id.toStdString();
    EXPECT_EQ(U32(b, 0), 0u) << id.toStdString();
    // For each open popup list, whether its popup was the last item of the
    // list around it (then closing it closes that list too).
    std::vector<bool> open;
    qsizetype at = 4;
    int items = 0;
    bool ok = true, done = false;
    while (!done) {
      if (at + 2 > b.size()) {
        ok = false;
        break;
      }
      const uint16_t flags = U16(b, at);
      at += (flags & kPopup) ? 2 : 4;
      while (at + 2 <= b.size() && U16(b, at) != 0) at += 2;  // the item's text
      at += 2;
      ++items;
      if (flags & kPopup) {
        open.push_back((flags & kEnd) != 0);
      } else if (flags & kEnd) {
        for (;;) {
          if (open.empty()) {
            done = true;
            break;
          }
          const bool lastInParent = open.back();
          open.pop_back();
          if (!lastInParent) break;
        }
      }
    }
    EXPECT_TRUE(ok) << id.toStdString();
    EXPECT_EQ(at, b.size()) << id.toStdString();
    EXPECT_GT(items, 1) << id.toStdString();
  }
}

// Icon and cursor groups name images the library holds, with their sizes.
TEST_F(ResourceLibraryTest, IconAndCursorGroupsNameTheirImages) {
  struct Group {
    const char* group;
    const char* image;
    uint16_t kind;
  };
  for (const Group& g : {Group{"GROUP_ICON", "ICON", 1}, Group{"GROUP_CURSOR", "CURSOR", 2}}) {
    std::set<int> named;
    for (int id : Numbers(g.group)) {
      const QByteArray b = ReadResource(g.group, QString::number(id));
      ASSERT_GE(b.size(), 6) << g.group << id;
      EXPECT_EQ(U16(b, 0), 0);
      EXPECT_EQ(U16(b, 2), g.kind) << g.group << id;
      const int n = U16(b, 4);
      ASSERT_EQ(b.size(), 6 + 14 * n) << g.group << id;
      for (int k = 0; k < n; ++k) {
        const int image = U16(b, 6 + 14 * k + 12);
        named.insert(image);
        EXPECT_EQ(static_cast<qsizetype>(U32(b, 6 + 14 * k + 8)), ReadResource(g.image, QString::number(image)).size())
            << g.group << id << " image " << image;
      }
    }
    EXPECT_EQ(named, Numbers(g.image)) << g.group;
  }
}

// Bitmaps are Windows bitmap files and images PNG files, whole.
TEST_F(ResourceLibraryTest, PicturesAreBitmapAndPngFiles) {
  for (const QString& id : Ids("BITMAP")) {
    const QByteArray b = ReadResource("BITMAP", id);
    ASSERT_GE(b.size(), 54) << id.toStdString();
    EXPECT_TRUE(b.startsWith("BM")) << id.toStdString();
    EXPECT_EQ(static_cast<qsizetype>(U32(b, 2)), b.size()) << id.toStdString();
  }
  for (const QString& id : Ids("PNG")) {
    const QByteArray b = ReadResource("PNG", id);
    EXPECT_TRUE(b.startsWith("\x89PNG\r\n\x1a\n")) << id.toStdString();
    EXPECT_TRUE(b.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8))) << id.toStdString();
  }
}

TEST_F(ResourceLibraryTest, ThemeTextsHaveTheComponentLibrarysSections) {
  for (const QString& id : Ids("TEXTFILE")) {
    const QString text = QString::fromUtf8(ReadResource("TEXTFILE", id));
    EXPECT_TRUE(text.startsWith(';')) << id.toStdString() << ": no comment header";
    for (const char* section :
         {"[Global]", "[Theme]", "[CommandBars]", "[DockingPane]", "[PropertyGrid]", "[ReportControl]"}) {
      EXPECT_TRUE(text.contains(QLatin1String(section))) << id.toStdString() << " " << section;
    }
  }
}

// The style archive, read from its end-of-central-directory record: 75
// entries in 25157 bytes, the central directory inside the archive, entries
// in the frame, scroll bar and ribbon folders.
TEST_F(ResourceLibraryTest, StyleArchiveIsAZipOfSeventyFiveEntries) {
  const QByteArray zip = ReadResource("STYLE", "XAML_STYLE");
  ASSERT_EQ(zip.size(), 25157);
  const qsizetype end = zip.size() - 22;  // the record, with no archive comment
  ASSERT_EQ(U32(zip, end), 0x06054b50u);
  EXPECT_EQ(U16(zip, end + 8), 75);   // entries on this disk
  EXPECT_EQ(U16(zip, end + 10), 75);  // entries in all
  const uint32_t size = U32(zip, end + 12), offset = U32(zip, end + 16);
  ASSERT_EQ(static_cast<qsizetype>(offset) + size, end);
  int frame = 0, scroll = 0, ribbon = 0;
  qsizetype at = offset;
  for (int k = 0; k < 75; ++k) {
    ASSERT_LE(at + 46, end);
    ASSERT_EQ(U32(zip, at), 0x02014b50u) << "entry " << k;
    const uint16_t nameLength = U16(zip, at + 28);
    const QString name = QString::fromLatin1(zip.mid(at + 46, nameLength));
    frame += name.startsWith("Frame/");
    scroll += name.startsWith("ScrollBar/");
    ribbon += name.startsWith("Ribbon/");
    at += 46 + nameLength + U16(zip, at + 30) + U16(zip, at + 32);
  }
  EXPECT_EQ(at, end);
  EXPECT_GT(frame, 0);
  EXPECT_GT(scroll, 0);
  EXPECT_GT(ribbon, 0);
  EXPECT_EQ(frame + scroll + ribbon, 75);
}

// The library holds the generated files' bytes, each under its type and
// identifier: nothing lost or changed by the resource compiler's compression.
TEST_F(ResourceLibraryTest, HoldsTheGeneratedBytesOfEveryResource) {
  const std::map<QString, QByteArray> files =
      resource_library::GeneratedFiles(QString::fromUtf8(QUENLOW_RESOURCE_SOURCES));
  ASSERT_EQ(files.size(), all_.size());
  for (const ResourceId& r : all_) {
    const auto it = files.find(r.type + '/' + r.id);
    ASSERT_NE(it, files.end()) << r.type.toStdString() << "/" << r.id.toStdString();
    EXPECT_EQ(ReadResource(r.type, r.id), it->second) << r.type.toStdString() << "/" << r.id.toStdString();
  }
}

// The version block's fixed part and strings (language 1033).
TEST_F(ResourceLibraryTest, VersionBlockHoldsTheLibrarysValues) {
  const QStringList lines = QString::fromUtf8(ReadResource("VERSION", "1")).split('\n', Qt::SkipEmptyParts);
  std::map<QString, QString> fixed, strings;
  std::map<QString, QString>* section = nullptr;
  for (const QString& line : lines) {
    if (line == "[FixedFileInfo]") {
      section = &fixed;
    } else if (line == "[StringFileInfo]") {
      section = &strings;
    } else {
      ASSERT_NE(section, nullptr) << line.toStdString();
      const qsizetype eq = line.indexOf('=');
      ASSERT_GT(eq, 0) << line.toStdString();
      (*section)[line.left(eq)] = line.mid(eq + 1);
    }
  }
  const std::map<QString, QString> expectedFixed = {
      {"FileVersion", "10.0.0.1"}, {"ProductVersion", "10.0.0.1"}, {"FileFlagsMask", "0x3f"},
      {"FileFlags", "0x0"},        {"FileOS", "0x4"},              {"FileType", "0x2"},
      {"FileSubType", "0x0"}};
  EXPECT_EQ(fixed, expectedFixed);
  const std::map<QString, QString> expectedStrings = {
      {"Language", "1033"},
      {"CodePage", "1200"},
      {"CompanyName", "Quenlow project"},
      {"FileDescription", "Brannovale Resource Only DLL"},
      {"FileVersion", "10.0.0.1"},
      {"InternalName", "KelvarinENU.dll"},
      {"OriginalFilename", "KelvarinENU.dll"},
      {"ProductName", "Brannovale Resource Dynamic Link Library"},
      {"ProductVersion", "10.0.0.1"}};
  EXPECT_EQ(strings, expectedStrings);
}

// The manifest (identifier 2): run as the invoker without UI access, and
// DPI-aware.
TEST_F(ResourceLibraryTest, ManifestAsksForTheInvokersLevelAndDpiAwareness) {
  QXmlStreamReader xml(ReadResource("MANIFEST", "2"));
  QString level, uiAccess, dpiAware;
  int assemblies = 0;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("assembly")) ++assemblies;
    if (xml.name() == QLatin1String("requestedExecutionLevel")) {
      level = xml.attributes().value("level").toString();
      uiAccess = xml.attributes().value("uiAccess").toString();
    }
    if (xml.name() == QLatin1String("dpiAware")) dpiAware = xml.readElementText().trimmed();
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(assemblies, 1);
  EXPECT_EQ(level, "asInvoker");
  EXPECT_EQ(uiAccess, "false");
  EXPECT_EQ(dpiAware, "true");
}

}  // namespace

// Archive records of milling and hole-making tools: golden records of every
// version in both text forms laid out independently of our writer, version
// fix-ups, round trips through the writer, lists, and malformed input that
// must fail cleanly.
#include "tools/ToolArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "base/stream.h"
#include "tests/support/tool_fixtures.h"

namespace {

const double kDeg = M_PI / 180.0;

// The golden bytes are copied into a temporary file, so the readers get an ordinary FILE* and the
// stored data is not touched. The returned FilePtr owns that file.
FilePtr OpenData(const std::string& name) { return FilePtr(TempFileWith(ReadToolDataFile(name))); }

using MillReader = ErrorKind (*)(double, FILE*, MTool_t**);
using DrillReader = ErrorKind (*)(double, FILE*, DTool_t**);

// ---- Milling goldens ----

struct MillGolden {
  const char* file;
  double version;
  // True selects the reader for 8-bit texts, false the one for UTF-16.
  bool narrow;
  // The two registers and the Z offset are expected from version 2.5 on; version 2.0 records give
  // zeros.
  int32_t direction, adjust, cutcom;
  double zOffset;
  // Empty for records before version 4, which carry no comment.
  const char16_t* comment;
  double shoulderDiameter;
  int32_t coolant;
  // In the table these two hold stored values (8 and 15) only for version 7 and for the UTF-16
  // version 5; the other rows expect the defaults 6 and 12.
  double shankDiameter, shoulderHeight;
};

// The ball mill of the golden files as each version and form reads it back:
// fields the version lacks stay zero or take their defaults (shank and
// shoulder twice the radius, shoulder height the flute length), and the
// version fix-ups reset the shank of older 8-bit and version 6 records.
const MillGolden kMillGoldens[] = {
    {"mill_wide_v2.0.bin", 2.0, false, 2, 0, 0, 0.0, u"", 6, 0, 6, 12},
    {"mill_wide_v2.5.bin", 2.5, false, 2, 7, 17, 0.5, u"", 6, 0, 6, 12},
    {"mill_wide_v4.bin", 4, false, 2, 7, 17, 0.5, u"Schlichten", 6, 0, 6, 12},
    {"mill_wide_v5.bin", 5, false, 2, 7, 17, 0.5, u"Schlichten", 6.5, 1, 8, 15},
    {"mill_wide_v6.bin", 6, false, 2, 7, 17, 0.5, u"Schlichten", 6.5, 1, 6, 12},
    {"mill_wide_v7.bin", 7, false, 2, 7, 17, 0.5, u"Schlichten", 6.5, 1, 8, 15},
    {"mill_narrow_v2.0.bin", 2.0, true, 2, 0, 0, 0.0, u"", 6, 0, 6, 12},
    {"mill_narrow_v2.5.bin", 2.5, true, 2, 7, 17, 0.5, u"", 6, 0, 6, 12},
    {"mill_narrow_v4.bin", 4, true, 2, 7, 17, 0.5, u"Schlichten", 6, 0, 6, 12},
    {"mill_narrow_v5.bin", 5, true, 2, 7, 17, 0.5, u"Schlichten", 6.5, 1, 6, 12},
    {"mill_narrow_v6.bin", 6, true, 2, 7, 17, 0.5, u"Schlichten", 6.5, 1, 6, 12},
    {"mill_narrow_v7.bin", 7, true, 2, 7, 17, 0.5, u"Schlichten", 6.5, 1, 8, 15},
};

TEST(MToolArchive, GoldenRecordsOfEveryVersionAndForm) {
  for (const MillGolden& g : kMillGoldens) {
    SCOPED_TRACE(g.file);
    FilePtr f = OpenData(g.file);
    ASSERT_NE(f, nullptr);
    MTool_t* t = nullptr;
    const MillReader read = g.narrow ? MToolArchiveReadNarrow : MToolArchiveRead;
    ASSERT_EQ(read(g.version, f.get(), &t), ERR_OK);
    // The owner takes the tool before any further check, so an assertion that leaves the test
    // early still frees it.
    MToolPtr held(t);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::fgetc(f.get()), EOF) << "the whole record is read";
    // Windows-1252 and UTF-16 texts read to the same characters; what follows
    // the terminator is not part of the name.
    EXPECT_EQ(std::u16string(t->name), u"Fr\u00e4ser \u20ac6");
    // The name has nine characters, so index 9 is its terminator and index 10 the first unit
    // behind it. It must be zero: leftovers stored after the terminator may not reach the tool.
    EXPECT_EQ(t->name[10], 0);
    EXPECT_EQ(std::u16string(t->material), u"HSS");
    EXPECT_EQ(std::u16string(t->comment), g.comment);
    EXPECT_EQ(t->changeStamp, 4242);
    EXPECT_EQ(t->kind, TOOL_BALL);
    EXPECT_EQ(t->radius, 3.0);
    EXPECT_EQ(t->cornerRadius, 3.0);
    EXPECT_EQ(t->fluteLength, 12.0);
    EXPECT_EQ(t->totalLength, 40.0);
    EXPECT_EQ(t->toolNumber, 7);
    EXPECT_EQ(t->fluteCount, 2);
    EXPECT_EQ(t->spareInt, 5);
    EXPECT_EQ(t->direction, g.direction);
    EXPECT_EQ(t->adjustRegister, g.adjust);
    EXPECT_EQ(t->cutcomRegister, g.cutcom);
    EXPECT_EQ(t->zOffset, g.zOffset);
    EXPECT_EQ(t->shoulderDiameter, g.shoulderDiameter);
    EXPECT_EQ(t->coolant, g.coolant);
    EXPECT_EQ(t->shankDiameter, g.shankDiameter);
    EXPECT_EQ(t->shoulderHeight, g.shoulderHeight);
    // A successful read hands back a finished tool, with both outlines already built.
    EXPECT_NE(t->profile, nullptr);
    EXPECT_NE(t->exactProfile, nullptr);
  }
}

// The same tapered mill is read from both versions. The version 6 reader has to take the corner
// radius x cos 10 degrees off the radius, 5 - 0.985 = about 4.015, while version 7 gives the 5
// directly.
TEST(MToolArchive, VersionSixTaperedCornerRadiusStoredTheArcEnd) {
  struct Row {
    const char* file;
    double version;
    double radius;
  };
  const Row rows[] = {{"mill_wide_v6_taper_crad.bin", 6, 5 - std::cos(10 * kDeg)},
                      {"mill_wide_v7_taper_crad.bin", 7, 5}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    FilePtr f = OpenData(r.file);
    MTool_t* t = nullptr;
    ASSERT_EQ(MToolArchiveRead(r.version, f.get(), &t), ERR_OK);
    MToolPtr held(t);
    EXPECT_EQ(t->kind, TOOL_TAPER_CRAD);
    EXPECT_NEAR(t->radius, r.radius, 1e-15);
    EXPECT_EQ(t->cornerRadius, 1.0);
    EXPECT_EQ(t->changeStamp, 77);
  }
}

TEST(MToolArchive, UserDefinedGoldens) {
  struct Row {
    const char* file;
    double version;
    MillReader read;
  };
  const Row rows[] = {{"mill_wide_v7_user.bin", 7, MToolArchiveRead},
                      {"mill_narrow_v5_user.bin", 5, MToolArchiveReadNarrow}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    FilePtr f = OpenData(r.file);
    MTool_t* t = nullptr;
    ASSERT_EQ(r.read(r.version, f.get(), &t), ERR_OK);
    MToolPtr held(t);
    // The outline follows the fixed part of the record, so reaching the end of the file shows that
    // its vertices were read too.
    EXPECT_EQ(std::fgetc(f.get()), EOF);
    EXPECT_EQ(t->kind, TOOL_USER_DEFINED);
    EXPECT_EQ(std::u16string(t->profileName), u"Profil A");
    EXPECT_EQ(std::u16string(t->name), u"Form");
    EXPECT_EQ(t->totalLength, 25.0);  // the outline's height
    // The exact outline keeps the three drawn points, while the profile checked below has four
    // vertices for the same shape.
    EXPECT_EQ(RingCount(t->exactProfile), 3);
    // The corner at (-4, 0) appears twice because the wall and the bottom each bring their own
    // direction pair, (-1, 0) and (0, -1). The whole profile lies on the negative side of the axis
    // and runs from the top down.
    ExpectOutline(t->profile, {{-4, 25, -1, 0, TRACE_VF_FLUTE_TOP},
                               {-4, 0, -1, 0, 0},
                               {-4, 0, 0, -1, 0},
                               {0, 0, 0, -1, 0}});
  }
}

TEST(MToolArchive, StoredTaperFlatReadsBackAsChamferOrVee) {
  struct Row {
    double radius;
    int32_t kind;
  };
  // The radius alone decides what the stored kind turns into: with a tip of radius 3 it is a
  // chamfer mill, with radius 0 a vee.
  for (const Row& r : {Row{3, TOOL_CHAMFER}, Row{0, TOOL_VEE}}) {
    MillSize s;
    s.kind = TOOL_CHAMFER;
    s.diameter = 2 * r.radius;
    s.taper = 10;
    MToolPtr t = MakeMill(s);
    ASSERT_NE(t, nullptr);
    // The kind is changed only after the tool has been built as a chamfer mill, so just the stored
    // number differs and the sizes and outlines stay valid.
    t->kind = TOOL_TAPER_FLAT;  // as older editors stored it
    FilePtr f(std::tmpfile());
    ASSERT_EQ(MToolArchiveWrite(f.get(), t.get()), ERR_OK);
    std::rewind(f.get());
    MTool_t* back = nullptr;
    ASSERT_EQ(MToolArchiveRead(7, f.get(), &back), ERR_OK);
    MToolPtr held(back);
    EXPECT_EQ(back->kind, r.kind);
  }
}

// Comparisons such as < and >= are false for NaN, so a version check can quietly take an
// unexpected branch. The readers must settle on the version 2.0 layout, and reaching the end of
// the file proves that they consumed exactly that.
TEST(MToolArchive, NanVersionReadsTheOldestLayout) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const char* file : {"mill_wide_v2.0.bin", "mill_narrow_v2.0.bin"}) {
    SCOPED_TRACE(file);
    FilePtr f = OpenData(file);
    MTool_t* t = nullptr;
    // The prefix "mill_" is five characters long, so index 5 is the first letter of "narrow" or
    // "wide".
    const MillReader read = file[5] == 'n' ? MToolArchiveReadNarrow : MToolArchiveRead;
    ASSERT_EQ(read(nan, f.get(), &t), ERR_OK);
    MToolPtr held(t);
    EXPECT_EQ(std::fgetc(f.get()), EOF);
    EXPECT_EQ(t->direction, 2);
    EXPECT_EQ(t->radius, 3.0);
  }
}

// ---- Hole-making goldens ----

struct DrillGolden {
  const char* file;
  double version;
  bool narrow;
  // Records before version 5 give 1 here, later ones the stored 2.
  int32_t direction;
  const char16_t* comment;
  double shoulderDiameter;
  int32_t coolant;
  // The tip length is 0 before version 5. The shank pair is 10 and 40 where the reader keeps the
  // stored values, and otherwise the defaults 8, twice the radius, and 30, the flute length.
  double tipLength, shankDiameter, shoulderHeight;
};

// The drill of the golden files: records before version 5 carry the old kind
// 10 and get the legacy defaults (clockwise, no coolant, shoulder twice the
// radius); the UTF-16 reader lets the shank of records before version 7 take
// its defaults.
const DrillGolden kDrillGoldens[] = {
    {"drill_wide_v2.0.bin", 2.0, false, 1, u"", 8, 0, 0, 8, 30},
    {"drill_wide_v2.5.bin", 2.5, false, 1, u"", 8, 0, 0, 8, 30},
    {"drill_wide_v4.bin", 4, false, 1, u"Stufenbohrer", 8, 0, 0, 8, 30},
    {"drill_wide_v5.bin", 5, false, 2, u"Stufenbohrer", 9, 3, 1.5, 8, 30},
    {"drill_wide_v6.bin", 6, false, 2, u"Stufenbohrer", 9, 3, 1.5, 8, 30},
    {"drill_wide_v7.bin", 7, false, 2, u"Stufenbohrer", 9, 3, 1.5, 10, 40},
    {"drill_narrow_v2.0.bin", 2.0, true, 1, u"", 8, 0, 0, 8, 30},
    {"drill_narrow_v2.5.bin", 2.5, true, 1, u"", 8, 0, 0, 8, 30},
    {"drill_narrow_v4.bin", 4, true, 1, u"Stufenbohrer", 8, 0, 0, 8, 30},
    {"drill_narrow_v5.bin", 5, true, 2, u"Stufenbohrer", 9, 3, 1.5, 10, 40},
    {"drill_narrow_v6.bin", 6, true, 2, u"Stufenbohrer", 9, 3, 1.5, 10, 40},
    {"drill_narrow_v7.bin", 7, true, 2, u"Stufenbohrer", 9, 3, 1.5, 10, 40},
};

// Values compared with literals below must come out the same from all versions and both text
// forms; whatever differs between them is in the table.
TEST(DToolArchive, GoldenRecordsOfEveryVersionAndForm) {
  for (const DrillGolden& g : kDrillGoldens) {
    SCOPED_TRACE(g.file);
    FilePtr f = OpenData(g.file);
    ASSERT_NE(f, nullptr);
    DTool_t* t = nullptr;
    const DrillReader read = g.narrow ? DToolArchiveReadNarrow : DToolArchiveRead;
    ASSERT_EQ(read(g.version, f.get(), &t), ERR_OK);
    DToolPtr held(t);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::fgetc(f.get()), EOF);
    EXPECT_EQ(std::u16string(t->name), u"Bohrer \u00d88");
    EXPECT_EQ(std::u16string(t->material), u"HSS-E");
    EXPECT_EQ(std::u16string(t->comment), g.comment);
    EXPECT_EQ(t->changeStamp, 313);
    // The older records store another number for this kind, so the check also covers its
    // translation.
    EXPECT_EQ(t->kind, TOOL_DRILL);
    EXPECT_EQ(t->radius, 4.0);
    EXPECT_EQ(t->fluteLength, 30.0);
    EXPECT_EQ(t->totalLength, 70.0);
    EXPECT_EQ(t->tipAngle, 118.0);
    EXPECT_EQ(t->toolNumber, 3);
    // Unlike the milling records, hole-making records give their adjust register and Z offset even
    // in version 2.0.
    EXPECT_EQ(t->adjustRegister, 3);
    EXPECT_EQ(t->zOffset, 0.25);
    EXPECT_EQ(t->direction, g.direction);
    EXPECT_EQ(t->shoulderDiameter, g.shoulderDiameter);
    EXPECT_EQ(t->coolant, g.coolant);
    EXPECT_EQ(t->tipLength, g.tipLength);
    EXPECT_EQ(t->shankDiameter, g.shankDiameter);
    EXPECT_EQ(t->shoulderHeight, g.shoulderHeight);
    EXPECT_NE(t->profile, nullptr);
  }
}

// ---- Round trips ----

std::vector<MillSize> MillTable() {
  // The sizes cover a plain cutter, a corner radius with inserts, a tapered corner radius, and
  // kinds that need special outlines or have none. A new kind or stored field should get a row
  // here so that the round trip sees it.
  std::vector<MillSize> sizes;
  MillSize s;
  sizes.push_back(s);
  // push_back copied the plain size, so s can be changed and stored again as the second row.
  s.corner = 1;
  s.inserts = 1;
  s.insertWidth = 2;
  s.clockwise = 0;
  sizes.push_back(s);
  // Each further row starts from a fresh size; otherwise the insert settings above would carry
  // over.
  MillSize t;
  t.diameter = 4;
  t.corner = 1;
  t.taper = 10;
  t.shankDiameter = 20;
  t.shoulderHeight = 30;
  sizes.push_back(t);
  MillSize v;
  v.kind = TOOL_VEE;
  v.diameter = 0;
  v.taper = 30;
  sizes.push_back(v);
  MillSize d;
  d.kind = TOOL_DOVETAIL;
  d.diameter = 20;
  d.flute = 5;
  d.taper = 45;
  sizes.push_back(d);
  MillSize f;
  f.kind = TOOL_FACE;
  f.shoulderDiameter = 14;
  sizes.push_back(f);
  MillSize l;
  l.kind = TOOL_LOLLIPOP;
  l.shoulderDiameter = 6;
  l.flute = 12;
  l.shoulderHeight = 30;
  sizes.push_back(l);
  // Thread mills are refused by the radius queries, but they must still be saved and read back.
  MillSize th;
  th.kind = TOOL_THREAD;
  th.threadPitch = 1.5;
  sizes.push_back(th);
  return sizes;
}

// Write, read and write again. The first read shows that the values survive, and the second write
// shows that nothing stored has changed, even where no single field is compared.
TEST(MToolArchive, RoundTripKeepsEveryField) {
  for (const MillSize& s : MillTable()) {
    SCOPED_TRACE(s.kind);
    MToolPtr t = MakeMill(s);
    ASSERT_NE(t, nullptr);
    // These fields are set on the finished tool, to values unlike the defaults, so that a field
    // the writer or reader drops shows up as a difference.
    ToolTextCopy(t->comment, TOOL_TEXT_UNITS, u"Kommentar \u20ac");
    ToolTextCopy(t->material, TOOL_MATERIAL_UNITS, u"VHM");
    t->toolNumber = 12;
    t->coolant = COOLANT_THRU;
    t->zOffset = 0.125;
    t->tipAngle = 140;
    FilePtr f(std::tmpfile());
    ASSERT_EQ(MToolArchiveWrite(f.get(), t.get()), ERR_OK);
    const std::vector<unsigned char> first = TempFileBytes(f.get());
    // The record has the same length for every kind in the table, because unused fields are
    // written as well.
    EXPECT_EQ(first.size(), static_cast<size_t>(MTOOL_ARCHIVE_RECORD_SIZE));
    std::rewind(f.get());
    MTool_t* back = nullptr;
    ASSERT_EQ(MToolArchiveRead(7, f.get(), &back), ERR_OK);
    MToolPtr held(back);
    EXPECT_EQ(MToolEqual(t.get(), back), 1);
    // Fields are compared one by one as well, so the test does not depend on what MToolEqual
    // happens to look at.
    EXPECT_EQ(back->changeStamp, t->changeStamp);
    EXPECT_EQ(back->direction, t->direction);
    EXPECT_EQ(back->inserts, t->inserts);
    EXPECT_EQ(back->insertWidth, t->insertWidth);
    EXPECT_EQ(back->coolant, COOLANT_THRU);
    EXPECT_EQ(back->zOffset, 0.125);
    EXPECT_EQ(std::u16string(back->comment), u"Kommentar \u20ac");
    EXPECT_EQ(RingCount(back->exactProfile), RingCount(t->exactProfile));
    // Written again, the record is the same bytes.
    FilePtr g(std::tmpfile());
    ASSERT_EQ(MToolArchiveWrite(g.get(), back), ERR_OK);
    EXPECT_EQ(TempFileBytes(g.get()), first);
  }
}

TEST(MToolArchive, UserDefinedRoundTripKeepsItsOutline) {
  Trace_t* drawn = nullptr;
  ASSERT_EQ(TraceCreate(&drawn), ERR_OK);
  const double pts[][2] = {{0, 0}, {3, 0}, {3, 8}, {5, 12}};
  for (const auto& p : pts) {
    TraceVertex_t v{};
    v.x = p[0];
    v.y = p[1];
    ASSERT_EQ(TraceAddVertex(drawn, &v), ERR_OK);
  }
  MillSize s;
  s.kind = TOOL_USER_DEFINED;
  s.flute = 12;
  s.total = 12;
  s.outline = drawn;
  MToolPtr t = MakeMill(s);
  // The drawn trace is released right after the build and before the null check. What gets written
  // must therefore come from the tool itself.
  RingDestroy(&drawn);
  ASSERT_NE(t, nullptr);
  ToolTextCopy(t->profileName, TOOL_TEXT_UNITS, u"Stufe");
  FilePtr f(std::tmpfile());
  ASSERT_EQ(MToolArchiveWrite(f.get(), t.get()), ERR_OK);
  // The file ends with a 4-byte vertex count and then 28 bytes for each of the four drawn points,
  // 4 + 112 = 116 bytes.
  EXPECT_EQ(TempFileBytes(f.get()).size(), static_cast<size_t>(MTOOL_ARCHIVE_RECORD_SIZE + 2048 + 4 + 4 * 28));
  std::rewind(f.get());
  MTool_t* back = nullptr;
  ASSERT_EQ(MToolArchiveRead(7, f.get(), &back), ERR_OK);
  MToolPtr held(back);
  // The tool's name and the outline's name are separate texts; checking both shows that neither
  // has replaced the other.
  EXPECT_EQ(std::u16string(back->name), u"Mill");
  EXPECT_EQ(std::u16string(back->profileName), u"Stufe");
  EXPECT_EQ(back->totalLength, 12.0);
  const std::vector<TraceVertex_t> a = OutlineVertices(t->profile);
  const std::vector<TraceVertex_t> b = OutlineVertices(back->profile);
  ASSERT_EQ(a.size(), b.size());
  // Coordinates are compared without a tolerance: the reader rebuilds the profile from the stored
  // points and must arrive at the same numbers.
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].x, b[i].x) << i;
    EXPECT_EQ(a[i].z, b[i].z) << i;
  }
}

TEST(DToolArchive, RoundTripKeepsEveryField) {
  // The first entry keeps the defaults. The others vary the tip diameter, then use a zero tip
  // angle with a negative and with a positive pitch, so that different hole-making tools go
  // through the same record.
  DrillSize sizes[4];
  sizes[1].tipDiameter = 2;
  sizes[2].tipAngle = 0;
  sizes[2].pitch = -1;
  sizes[2].shoulderDiameter = 6;
  sizes[3].tipAngle = 0;
  sizes[3].pitch = 1.25;
  sizes[3].shankDiameter = 12;
  sizes[3].shoulderHeight = 45;
  for (const DrillSize& s : sizes) {
    DToolPtr t = MakeDrill(s);
    ASSERT_NE(t, nullptr);
    // These three are set after the build and differ from one another, so swapped fields would be
    // noticed.
    t->cornerRadius = 0.2;
    t->coolant = COOLANT_MIST;
    t->tipLength = 2.5;
    FilePtr f(std::tmpfile());
    ASSERT_EQ(DToolArchiveWrite(f.get(), t.get()), ERR_OK);
    const std::vector<unsigned char> first = TempFileBytes(f.get());
    EXPECT_EQ(first.size(), static_cast<size_t>(DTOOL_ARCHIVE_RECORD_SIZE));
    std::rewind(f.get());
    DTool_t* back = nullptr;
    ASSERT_EQ(DToolArchiveRead(7, f.get(), &back), ERR_OK);
    DToolPtr held(back);
    EXPECT_EQ(DToolEqual(t.get(), back), 1);
    EXPECT_EQ(back->changeStamp, t->changeStamp);
    EXPECT_EQ(back->coolant, COOLANT_MIST);
    EXPECT_EQ(back->tipLength, 2.5);
    FilePtr g(std::tmpfile());
    ASSERT_EQ(DToolArchiveWrite(g.get(), back), ERR_OK);
    EXPECT_EQ(TempFileBytes(g.get()), first);
  }
}

// A missing tool writes nothing and is no error, and reading one from a null stream succeeds with
// a null result. The list readers are stricter and refuse a null stream, so callers cannot treat
// the two alike.
TEST(ToolArchive, NullRecordsAndStreams) {
  FilePtr f(std::tmpfile());
  EXPECT_EQ(MToolArchiveWrite(f.get(), nullptr), ERR_OK);
  EXPECT_EQ(DToolArchiveWrite(f.get(), nullptr), ERR_OK);
  EXPECT_TRUE(TempFileBytes(f.get()).empty());
  MTool_t* m = nullptr;
  DTool_t* d = nullptr;
  EXPECT_EQ(MToolArchiveRead(7, nullptr, &m), ERR_OK);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(DToolArchiveReadNarrow(7, nullptr, &d), ERR_OK);
  EXPECT_EQ(d, nullptr);
  MToolListNode_t* ml = nullptr;
  EXPECT_EQ(MToolListArchiveRead(7, nullptr, &ml), ERR_BAD_ARG);
  DToolListNode_t* dl = nullptr;
  EXPECT_EQ(DToolListArchiveRead(7, nullptr, &dl), ERR_BAD_ARG);
}

// ---- Lists ----

TEST(ToolArchiveList, MillingOnlyToolList) {
  FilePtr f = OpenData("mill_list_narrow_v2.0.bin");
  MToolListNode_t* list = nullptr;
  ASSERT_EQ(MToolListArchiveReadNarrow(2.0, f.get(), &list), ERR_OK);
  ASSERT_NE(list, nullptr);
  // Both tools must arrive in file order: the ball mill first, then the flat one.
  EXPECT_EQ(BsListCount(list), 2);
  EXPECT_EQ(list->tool->kind, TOOL_BALL);
  // The links are of a base node type, so the next node has to be cast back before its tool can be
  // reached.
  const MToolListNode_t* second = static_cast<MToolListNode_t*>(list->next);
  EXPECT_EQ(second->tool->kind, TOOL_FLAT);
  EXPECT_EQ(std::u16string(second->tool->name), u"Flach");
  // The highest change stamp in the list is the ball mill's, the same 4242 as in the single golden
  // records.
  EXPECT_EQ(MToolListMaxStamp(list), 4242);
  MToolListFree(&list);
}

TEST(ToolArchiveList, HoleMakingListRoundTrip) {
  FilePtr f = OpenData("drill_list_wide_v7.bin");
  DToolListNode_t* list = nullptr;
  ASSERT_EQ(DToolListArchiveRead(7, f.get(), &list), ERR_OK);
  ASSERT_EQ(BsListCount(list), 2);
  EXPECT_EQ(static_cast<DToolListNode_t*>(list->next)->tool->kind, TOOL_TAP);
  FilePtr g(std::tmpfile());
  ASSERT_EQ(DToolListArchiveWrite(g.get(), list), ERR_OK);
  // The writer must reproduce the golden file byte for byte, including the count in front of the
  // tools.
  EXPECT_EQ(TempFileBytes(g.get()), ReadToolDataFile("drill_list_wide_v7.bin"));
  DToolListFree(&list);
}

TEST(ToolArchiveList, MillingListRoundTripSkipsEmptyNodes) {
  MToolListNode_t* list = nullptr;
  for (int i = 0; i < 3; ++i) {
    // calloc leaves the tool pointer null, which is exactly what the middle node needs to count as
    // empty.
    auto* node = static_cast<MToolListNode_t*>(std::calloc(1, sizeof(MToolListNode_t)));
    // The list is a ring, so a node must be linked to itself before it can be appended.
    node->next = node->prev = node;
    if (i != 1) {
      MillSize s;
      // Corner 0 gives a flat mill and corner 2 a corner-radius mill, so the kinds checked after
      // reading also prove the order.
      s.corner = i;
      ASSERT_EQ(CreateMill(s, &node->tool), ERR_OK);
    }
    BsListAppendTyped(node, &list);
  }
  FilePtr f(std::tmpfile());
  ASSERT_EQ(MToolListArchiveWrite(f.get(), list), ERR_OK);
  // The count in front must be 2, the number of tools written, and not the 3 nodes. A count of 3
  // would make the reader look for a record that is not there.
  EXPECT_EQ(TempFileBytes(f.get()).size(), static_cast<size_t>(4 + 2 * MTOOL_ARCHIVE_RECORD_SIZE));
  std::rewind(f.get());
  MToolListNode_t* back = nullptr;
  ASSERT_EQ(MToolListArchiveRead(7, f.get(), &back), ERR_OK);
  ASSERT_EQ(BsListCount(back), 2);
  EXPECT_EQ(back->tool->kind, TOOL_FLAT);
  EXPECT_EQ(static_cast<MToolListNode_t*>(back->next)->tool->kind, TOOL_CRAD);
  MToolListFree(&back);
  MToolListFree(&list);

  FilePtr e(std::tmpfile());
  ASSERT_EQ(MToolListArchiveWrite(e.get(), nullptr), ERR_OK);
  // A null list is still written as a count of zero, four zero bytes, so a reader finds a valid
  // empty list.
  EXPECT_EQ(TempFileBytes(e.get()), std::vector<unsigned char>(4, 0));
}

// The readers succeed without touching the output pointer when the count is not positive. Callers
// must set it before the call; an uninitialized pointer would stay uninitialized although the
// result is ERR_OK.
TEST(ToolArchiveList, CountOfZeroOrBelowLeavesTheOutput) {
  MToolListNode_t sentinel{};
  for (const char* file : {"list_count_zero.bin", "list_count_negative.bin"}) {
    SCOPED_TRACE(file);
    FilePtr f = OpenData(file);
    MToolListNode_t* list = &sentinel;
    EXPECT_EQ(MToolListArchiveRead(7, f.get(), &list), ERR_OK);
    EXPECT_EQ(list, &sentinel);
    FilePtr g = OpenData(file);
    DToolListNode_t dsentinel{};
    DToolListNode_t* dlist = &dsentinel;
    EXPECT_EQ(DToolListArchiveRead(7, g.get(), &dlist), ERR_OK);
    EXPECT_EQ(dlist, &dsentinel);
  }
}

TEST(ToolArchiveList, BadCounts) {
  // A count far beyond the data reads what is there and fails at its end,
  // releasing what it read.
  FilePtr f = OpenData("list_count_absurd.bin");
  MToolListNode_t* list = nullptr;
  EXPECT_EQ(MToolListArchiveRead(7, f.get(), &list), ERR_READ);
  EXPECT_EQ(list, nullptr);
  // A count that cannot be read.
  for (size_t n : {0u, 3u}) {
    // The count takes four bytes, so neither an empty file nor one of three bytes holds a whole
    // one.
    FilePtr g(TempFileWith(std::vector<unsigned char>(n, 1)));
    EXPECT_EQ(MToolListArchiveRead(7, g.get(), &list), ERR_READ);
    EXPECT_EQ(list, nullptr);
  }
}

// ---- Malformed records ----

TEST(ToolArchiveMalformed, EveryTruncationFailsCleanly) {
  // Cut-off records must give ERR_READ and leave the output null at each length tried, so a caller
  // never receives a half-filled tool. The rows mix both text forms, several versions, and records
  // with an outline at the end.
  struct Row {
    const char* file;
    double version;
    bool drill;
    bool narrow;
  };
  const Row rows[] = {
      {"mill_wide_v7.bin", 7, false, false},       {"mill_narrow_v5.bin", 5, false, true},
      {"mill_wide_v2.0.bin", 2.0, false, false},   {"mill_wide_v7_user.bin", 7, false, false},
      {"mill_narrow_v5_user.bin", 5, false, true}, {"drill_wide_v7.bin", 7, true, false},
      {"drill_narrow_v4.bin", 4, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const std::vector<unsigned char> whole = ReadToolDataFile(r.file);
    ASSERT_FALSE(whole.empty());
    // Every length short of the whole record, in steps that hit each field.
    for (size_t n = 0; n < whole.size(); n += (n < 900 ? 1 : 7)) {
      // The first n bytes become a file of their own, so the reader meets a real end of file
      // there.
      FilePtr f(TempFileWith(std::vector<unsigned char>(whole.begin(), whole.begin() + n)));
      ErrorKind rc;
      if (r.drill) {
        DTool_t* t = nullptr;
        rc = (r.narrow ? DToolArchiveReadNarrow : DToolArchiveRead)(r.version, f.get(), &t);
        EXPECT_EQ(t, nullptr) << n;
      } else {
        MTool_t* t = nullptr;
        rc = (r.narrow ? MToolArchiveReadNarrow : MToolArchiveRead)(r.version, f.get(), &t);
        EXPECT_EQ(t, nullptr) << n;
      }
      ASSERT_EQ(rc, ERR_READ) << "length " << n;
    }
  }
}

// Overwrites the double at `offset` of a record.
std::vector<unsigned char> WithDouble(std::vector<unsigned char> bytes, size_t offset, double value) {
  // The offsets used are not multiples of 8, so the value is copied with memcpy instead of being
  // stored through a double pointer. The caller must keep offset + 8 within the record. The bytes
  // come in by value, so the golden data stays usable for the next offset.
  std::memcpy(bytes.data() + offset, &value, sizeof value);
  return bytes;
}

TEST(ToolArchiveMalformed, SizesThatAreNotNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<unsigned char> mill = ReadToolDataFile("mill_wide_v7.bin");
  for (size_t offset : {266u, 274u, 282u, 290u, 298u, 2942u}) {
    SCOPED_TRACE(offset);
    FilePtr f(TempFileWith(WithDouble(mill, offset, nan)));
    MTool_t* t = nullptr;
    // The record is complete, so the reading itself succeeds. The refusal comes from checking the
    // sizes, which is why the code is ERR_BAD_ARG and not ERR_READ.
    EXPECT_EQ(MToolArchiveRead(7, f.get(), &t), ERR_BAD_ARG);
    EXPECT_EQ(t, nullptr);
  }
  const std::vector<unsigned char> drill = ReadToolDataFile("drill_wide_v7.bin");
  for (size_t offset : {266u, 282u, 306u, 314u}) {
    SCOPED_TRACE(offset);
    FilePtr f(TempFileWith(WithDouble(drill, offset, nan)));
    DTool_t* t = nullptr;
    EXPECT_EQ(DToolArchiveRead(7, f.get(), &t), ERR_BAD_ARG);
    EXPECT_EQ(t, nullptr);
  }
}

TEST(ToolArchiveMalformed, TextsWithoutTerminatorAreCut) {
  std::vector<unsigned char> bytes = ReadToolDataFile("mill_narrow_v7.bin");
  // The name field starts behind the four bytes of the change stamp and holds 129 characters.
  // Filling all of them leaves no terminator, so the reader must give up the last one for its own
  // and return 128.
  std::memset(bytes.data() + 4, 'X', 129);  // the whole name field
  FilePtr f(TempFileWith(bytes));
  MTool_t* t = nullptr;
  ASSERT_EQ(MToolArchiveReadNarrow(7, f.get(), &t), ERR_OK);
  MToolPtr held(t);
  EXPECT_EQ(std::u16string(t->name), std::u16string(128, u'X'));
  // The next text still reads correctly: the cut shortens the name but does not shift the fields
  // after it.
  EXPECT_EQ(std::u16string(t->material), u"HSS");

  std::vector<unsigned char> wide = ReadToolDataFile("mill_wide_v7.bin");
  // The same field in UTF-16 is 129 x 2 = 258 bytes, written as a low byte followed by a zero high
  // byte.
  for (size_t i = 0; i < 258; i += 2) {
    wide[4 + i] = 'Y';
    wide[5 + i] = 0;
  }
  FilePtr g(TempFileWith(wide));
  MTool_t* u = nullptr;
  ASSERT_EQ(MToolArchiveRead(7, g.get(), &u), ERR_OK);
  MToolPtr heldU(u);
  EXPECT_EQ(std::u16string(u->name), std::u16string(128, u'Y'));
}

TEST(ToolArchiveMalformed, UserOutlineWithoutVertices) {
  // The outline's vertex count replaced by a negative one: the tool has no
  // outline and flutes as long as itself, which the refill refuses.
  std::vector<unsigned char> bytes = ReadToolDataFile("mill_wide_v7_user.bin");
  const int32_t negative = -3;
  std::memcpy(bytes.data() + 5282, &negative, sizeof negative);
  // The file now ends right after the count. Getting ERR_BAD_ARG instead of ERR_READ shows that
  // the reader did not try to fetch vertices for a negative count.
  bytes.resize(5282 + 4);
  FilePtr f(TempFileWith(bytes));
  MTool_t* t = nullptr;
  EXPECT_EQ(MToolArchiveRead(7, f.get(), &t), ERR_BAD_ARG);
  EXPECT_EQ(t, nullptr);
}

// Random damage may hit harmless bytes or even write back the same value, so the test cannot
// demand an error. It demands consistency: ERR_OK comes with a tool, any other code with a null
// output.
TEST(ToolArchiveMalformed, DamagedRecordsHandOutARecordOnlyOnSuccess) {
  struct Row {
    const char* file;
    double version;
    bool drill;
    bool narrow;
  };
  const Row rows[] = {
      {"mill_wide_v7.bin", 7, false, false},         {"mill_wide_v7_user.bin", 7, false, false},
      {"mill_narrow_v5_user.bin", 5, false, true},   {"mill_wide_v6_taper_crad.bin", 6, false, false},
      {"drill_wide_v7.bin", 7, true, false},         {"drill_narrow_v4.bin", 4, true, true},
  };
  // The fixed seed repeats the same damage on each run with a given standard library, so a failing
  // round number can be reproduced. The rows share one generator, so adding or moving a row
  // changes the damage in those after it.
  std::mt19937 rng(20261212);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const std::vector<unsigned char> whole = ReadToolDataFile(r.file);
    ASSERT_FALSE(whole.empty());
    std::uniform_int_distribution<size_t> at(0, whole.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255), hits(1, 8);
    for (int round = 0; round < 400; ++round) {
      std::vector<unsigned char> bytes = whole;
      // One to eight bytes are overwritten; the same position may be drawn more than once.
      for (int k = hits(rng); k > 0; --k) bytes[at(rng)] = static_cast<unsigned char>(byte(rng));
      FilePtr f(TempFileWith(bytes));
      if (r.drill) {
        DTool_t* t = nullptr;
        const ErrorKind rc = (r.narrow ? DToolArchiveReadNarrow : DToolArchiveRead)(r.version, f.get(), &t);
        // The tool is owned before the assertions, so a failed round does not leak it.
        DToolPtr held(t);
        // Error codes lie below ERR_OK, so a result above it would be none of the known outcomes.
        ASSERT_LE(rc, ERR_OK);
        ASSERT_EQ(rc == ERR_OK, t != nullptr) << "round " << round;
      } else {
        MTool_t* t = nullptr;
        const ErrorKind rc = (r.narrow ? MToolArchiveReadNarrow : MToolArchiveRead)(r.version, f.get(), &t);
        MToolPtr held(t);
        ASSERT_LE(rc, ERR_OK);
        ASSERT_EQ(rc == ERR_OK, t != nullptr) << "round " << round;
        if (t != nullptr) {
          // Damaged sizes that pass the reader must at least be finite, since later calculations
          // build on them.
          EXPECT_TRUE(std::isfinite(t->radius) && std::isfinite(t->totalLength)) << "round " << round;
        }
      }
    }
  }
}

TEST(ToolArchiveMalformed, UserOutlineWithoutHeight) {
  // The outline runs across the tool's axis only: no length, no tool (saved,
  // it could not be read back).
  // The file's first byte is the fuzz target's choice of reader (this one);
  // the record follows.
  const std::vector<unsigned char> bytes = ReadToolDataFile("fuzz_tool_records_flat_user_outline.bin");
  // Dropping the first byte must leave something of the record; otherwise the test would only be
  // reading an empty file.
  ASSERT_GT(bytes.size(), 1u);
  FilePtr f(TempFileWith(std::vector<unsigned char>(bytes.begin() + 1, bytes.end())));
  MTool_t* t = nullptr;
  EXPECT_EQ(MToolArchiveRead(7, f.get(), &t), ERR_BAD_ARG);
  EXPECT_EQ(t, nullptr);
}

TEST(ToolArchiveMalformed, SizesBeyondTheLargestToolAreRefused) {
  // Records that read but whose tool, saved, could not be read back: a corner
  // radius of -1.6e307 and a taper of 4.8e180 degrees, whose shoulder and
  // shank taken from the top radius were infinite (8-bit, version 2.0); and
  // a user outline 1.7e212 long, which sets the total length (version 7).
  // Each file's first byte is the fuzz target's choice of reader; the record
  // follows.
  struct Case {
    const char* file;
    bool narrow;
    double version;
  };
  for (const Case& c : {Case{"fuzz_tool_records_overflowing_sizes.bin", true, 2.0},
                        Case{"fuzz_tool_records_outline_beyond_the_largest_size.bin", false, 7.0}}) {
    SCOPED_TRACE(c.file);
    const std::vector<unsigned char> bytes = ReadToolDataFile(c.file);
    ASSERT_GT(bytes.size(), 1u);
    FilePtr f(TempFileWith(std::vector<unsigned char>(bytes.begin() + 1, bytes.end())));
    MTool_t* t = nullptr;
    EXPECT_EQ((c.narrow ? MToolArchiveReadNarrow : MToolArchiveRead)(c.version, f.get(), &t), ERR_BAD_ARG);
    EXPECT_EQ(t, nullptr);
    // The expectation above does not stop the test, so a tool handed out by mistake is released
    // here. In the normal case the pointer is null.
    MToolFree(&t);
  }
}

// A stream that takes `limit` bytes and then refuses to write.
class LimitedStream : public CArchiveStream {
 public:
  explicit LimitedStream(size_t limit) : limit_(limit) {}
  int Seek(int32_t, int32_t) override { return 0; }
  int32_t Tell() override { return static_cast<int32_t>(written_); }
  // Reading always yields nothing, since the stream is only used for writing.
  size_t Read(void*, size_t, size_t) override { return 0; }
  // A write is taken whole or not at all, so written_ never exceeds the limit. With a limit of 100
  // and 96 bytes taken, a write of 8 is refused, yet a later one of 4 would still succeed; a
  // writer that ignored the first failure could therefore leave a gap.
  size_t Write(const void*, size_t size, size_t count) override {
    if (written_ + size * count > limit_) return 0;
    written_ += size * count;
    return count;
  }
  size_t written() const { return written_; }

 private:
  size_t limit_;
  size_t written_ = 0;
};

TEST(ToolArchiveMalformed, WriteFailuresStopAtTheFirst) {
  MillSize s;
  MToolPtr mill = MakeMill(s);
  DToolPtr drill = MakeDrill(DrillSize{});
  // Every limit has to stay below the size of both records, or the write would succeed. They place
  // the failure at the very first field, early on, and far into the record.
  for (size_t limit : {0u, 100u, 3000u}) {
    SCOPED_TRACE(limit);
    LimitedStream stream(limit);
    // The override replaces the file, so the writers can be given a null FILE*. Each tool gets its
    // own stream because the first one has already used up its allowance.
    StreamSetOverride(&stream);
    EXPECT_EQ(MToolArchiveWrite(nullptr, mill.get()), ERR_WRITE);
    LimitedStream second(limit);
    StreamSetOverride(&second);
    EXPECT_EQ(DToolArchiveWrite(nullptr, drill.get()), ERR_WRITE);
    // The override points to streams that live only in this loop body, so it must be cleared
    // before they go out of scope.
    StreamSetOverride(nullptr);
  }
  MToolListNode_t* list = nullptr;
  auto* node = static_cast<MToolListNode_t*>(std::calloc(1, sizeof(MToolListNode_t)));
  node->next = node->prev = node;
  ASSERT_EQ(CreateMill(s, &node->tool), ERR_OK);
  BsListAppendTyped(node, &list);
  // A limit of 0 already fails on the list's count. A limit of 10 lets the four count bytes
  // through and fails inside the first tool, so the error must also come up from the record
  // writer.
  for (size_t limit : {0u, 10u}) {
    LimitedStream stream(limit);
    StreamSetOverride(&stream);
    EXPECT_EQ(MToolListArchiveWrite(nullptr, list), ERR_WRITE);
    StreamSetOverride(nullptr);
  }
  MToolListFree(&list);
  // The override is set outside the writers' arguments and would outlast this test, so the stream
  // state is reset for those that follow.
  StreamResetForTests();
}

}  // namespace

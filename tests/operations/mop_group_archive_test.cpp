// Operation group records: expected bytes built here from the record layout
// (not by the writer), the change marks, the frame check, the short records,
// the flag block, every truncation, and the rule sets handed to the
// operations of a list of groups.
#include "operations/MopArchive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "operations/Mop.h"
#include "operations/SelectionRules.h"
#include "tests/support/memory_archive.h"

namespace {

// Frees its group at the end of the scope. Tests hand &g to the create and read functions, which
// fill it in, so g must be null or unowned at that point or the earlier group is lost.
struct GroupPtr {
  MopGroup_t* g = nullptr;
  GroupPtr() = default;
  explicit GroupPtr(MopGroup_t* group) : g(group) {}
  ~GroupPtr() { MopGroupFree(&g); }
};

// Pads with zero units up to the field width. The 9 units of kName in a field of 259 are followed
// by 250 zeros, 518 bytes in all.
void PutText(std::string* out, const std::u16string& text, size_t units) {
  for (size_t i = 0; i < units; ++i) PutBytesU16(out, i < text.size() ? text[i] : 0);
}

// The current record of the group below, byte by byte from the layout.
const std::u16string kName = u"SETUP \u00c4 1";
const std::u16string kNotes = u"FIRST LINE\nSECOND";
// The rows are the X, Y and Z axes. They are unit length and X cross Y gives Z, so the frame
// passes the reader's check and comes back as stored.
const double kAxes[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};  // turned 90 degrees about Z
const double kOrigin[3] = {10, -20, 5.5};

// The sizes add up to 4 + 518 + 4 + 2050 + 72 + 24 + 4 + 8 + 4 + 4 + 4 + 576 = 3272 bytes. The
// stored mark is passed in separately from the id because the writer may store another mark than
// the group holds. The axes can be replaced to build records with a bad frame.
std::string CurrentRecordBytes(int32_t id, int32_t storedMark, const double* axes = kAxes) {
  std::string b;
  PutBytesI32(&b, id);
  PutText(&b, kName, 259);
  PutBytesI32(&b, 1);
  PutText(&b, kNotes, 1025);
  for (int i = 0; i < 9; ++i) PutBytesF64(&b, axes[i]);
  for (double v : kOrigin) PutBytesF64(&b, v);
  PutBytesI32(&b, 1);        // rotary direction
  PutBytesF64(&b, 30.5);     // angle
  PutBytesI32(&b, 0);        // auto angle
  PutBytesI32(&b, 7);        // extra setting
  PutBytesI32(&b, storedMark);
  // The tail is made of the character '0' (0x30), not of zero bytes.
  b.append(576, '0');
  return b;
}

// Fills a group with the same values that CurrentRecordBytes puts in its record. A change to one
// of the two needs the same change in the other, or the byte comparison fails.
GroupPtr SampleGroup(int32_t id, int32_t changeMark) {
  GroupPtr p;
  EXPECT_EQ(MopGroupCreate(&p.g), ERR_OK);
  MopGroup_t* g = p.g;
  g->id = id;
  // The + 1 copies the terminator along with the text.
  std::memcpy(g->name, kName.c_str(), (kName.size() + 1) * sizeof(char16_t));
  g->setupType = 1;
  std::memcpy(g->notes, kNotes.c_str(), (kNotes.size() + 1) * sizeof(char16_t));
  std::memcpy(g->axes.m, kAxes, sizeof kAxes);
  g->frameOrigin = Vec3_t{kOrigin[0], kOrigin[1], kOrigin[2]};
  g->rotaryDirection = 1;
  g->angle = 30.5;
  g->autoAngle = 0;
  g->extraSetting = 7;
  g->changeMark = changeMark;
  g->flags = 0x10;  // not stored in the record
  return p;
}

// Passes a null stream on purpose: while a MemoryArchive is installed, the writers send their
// bytes there. Without one the same call gives ERR_BAD_ARG, as NullArguments shows. The archive is
// declared before the installation and so outlives it.
std::string Written(ErrorKind (*write)(FILE*, const MopGroup_t*), const MopGroup_t* g, ErrorKind* rc) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  *rc = write(nullptr, g);
  return archive.bytes();
}

// Runs a reader over the given bytes, again with a null stream. The position is handed back after
// a failed read too.
ErrorKind ReadBytes(ErrorKind (*read)(FILE*, MopGroup_t**), const std::string& bytes, MopGroup_t** out,
                    size_t* consumed = nullptr) {
  MemoryArchive archive(bytes);
  MemoryArchiveInstall installed(&archive);
  const ErrorKind rc = read(nullptr, out);
  if (consumed != nullptr) *consumed = archive.position();
  return rc;
}

// The axes are compared as bytes, so a -0.0 among them would not count as the identity, whereas
// the origin's == accepts one.
bool IsIdentityFrame(const MopGroup_t* g) {
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return g->frameOrigin.x == 0 && g->frameOrigin.y == 0 && g->frameOrigin.z == 0 &&
         std::memcmp(g->axes.m, identity, sizeof identity) == 0;
}

TEST(MopGroupArchive, CurrentRecordByteForByteAndBack) {
  // The mark is 47 for id 42, well above the id, so that the narrowing to 43 in the stored record
  // can be seen.
  GroupPtr g = SampleGroup(42, 42 + 5);
  ErrorKind rc = -1;
  const std::string bytes = Written(MopGroupArchiveWrite, g.g, &rc);
  ASSERT_EQ(rc, ERR_OK);
  const std::string expected = CurrentRecordBytes(42, 43);  // a mark above id is stored as id + 1
  ASSERT_EQ(bytes.size(), 3272u);
  // Comparing inside EXPECT_TRUE keeps a failure from printing 3272 bytes of binary data.
  EXPECT_TRUE(bytes == expected);
  GroupPtr back;
  size_t consumed = 0;
  ASSERT_EQ(ReadBytes(MopGroupArchiveRead, bytes, &back.g, &consumed), ERR_OK);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(back.g->id, 42);
  EXPECT_EQ(std::u16string(back.g->name), kName);
  EXPECT_EQ(std::u16string(back.g->notes), kNotes);
  EXPECT_EQ(back.g->setupType, 1);
  EXPECT_EQ(std::memcmp(back.g->axes.m, kAxes, sizeof kAxes), 0);
  EXPECT_EQ(back.g->frameOrigin.y, -20);
  EXPECT_EQ(back.g->rotaryDirection, 1);
  EXPECT_EQ(back.g->angle, 30.5);
  EXPECT_EQ(back.g->extraSetting, 7);
  EXPECT_EQ(back.g->changeMark, 43);
  // 43 is id + 1, the one mark above the id that the reader keeps. Writing it again stores 43 once
  // more, which is why the second write can match byte for byte.
  EXPECT_EQ(MopGroupIsChanged(back.g), 1);
  EXPECT_EQ(back.g->flags, 0);  // the flags come with the flag block
  EXPECT_NE(back.g->stockTemp, nullptr);
  EXPECT_EQ(back.g->operations, nullptr);
  // Written again, the same bytes.
  EXPECT_TRUE(Written(MopGroupArchiveWrite, back.g, &rc) == bytes);
}

// A stored mark is kept if it is at most the id or exactly id + 1; a larger one reads as the id.
// For id 100, 101 stays and counts as changed, 107 becomes 100, and 90 stays but does not count as
// changed.
TEST(MopGroupArchive, StoredChangeMarks) {
  const struct {
    int32_t stored;
    int32_t read;
    int32_t changed;
  } cases[] = {
      {100, 100, 0},  // unchanged
      {101, 101, 1},  // marked changed
      {107, 100, 0},  // id + 7: no mark this code stores, unchanged
      {90, 90, 0},    // below the id: as stored
      {INT32_MAX, 100, 0},
  };
  for (const auto& c : cases) {
    GroupPtr back;
    ASSERT_EQ(ReadBytes(MopGroupArchiveRead, CurrentRecordBytes(100, c.stored), &back.g), ERR_OK) << c.stored;
    EXPECT_EQ(back.g->changeMark, c.read) << c.stored;
    EXPECT_EQ(MopGroupIsChanged(back.g), c.changed) << c.stored;
  }
  // The largest id: the mark compares without wrapping.
  GroupPtr top;
  // Here id + 1 does not fit in an int32_t, so adding 1 to the id in that type would overflow.
  ASSERT_EQ(ReadBytes(MopGroupArchiveRead, CurrentRecordBytes(INT32_MAX, INT32_MAX), &top.g), ERR_OK);
  EXPECT_EQ(top.g->changeMark, INT32_MAX);
  EXPECT_EQ(MopGroupIsChanged(nullptr), 0);
  // Unchanged and marked groups store their own mark.
  ErrorKind rc = -1;
  GroupPtr same = SampleGroup(5, 5), below = SampleGroup(5, 3);
  // 2692 is the offset of the mark: 4 + 518 + 4 + 2050 + 72 + 24 for the fields up to the origin,
  // then 4 + 8 + 4 + 4 for the rotary settings and the extra one.
  EXPECT_EQ(GetBytesI32(Written(MopGroupArchiveWrite, same.g, &rc), 2692), 5);
  EXPECT_EQ(GetBytesI32(Written(MopGroupArchiveWrite, below.g, &rc), 2692), 3);
}

TEST(MopGroupArchive, AFrameThatIsNotRightHandedReadsAsTheIdentity) {
  const double leftHanded[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
  const double notUnit[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double notANumber[9] = {nan, 0, 0, 0, 1, 0, 0, 0, 1};
  // One frame for each way to fail: Z points against X cross Y, X has length 2, and one entry is
  // NaN, for which every ordered comparison is false. A test written as "reject if the error is
  // too large" would let the NaN through.
  for (const double* axes : {leftHanded, notUnit, notANumber}) {
    GroupPtr back;
    // A bad frame is no read error: the record is accepted and the frame alone is replaced.
    ASSERT_EQ(ReadBytes(MopGroupArchiveRead, CurrentRecordBytes(1, 1, axes), &back.g), ERR_OK);
    EXPECT_TRUE(IsIdentityFrame(back.g));  // the origin too
    EXPECT_EQ(back.g->angle, 30.5);        // the rest as stored
  }
}

// The short record holds the id, the name, the setup type and 600 filler characters: 4 + 518 + 4 +
// 600 = 1126 bytes. The fields it does not carry must come back as defaults and not be left unset.
TEST(MopGroupArchive, ShortRecords) {
  GroupPtr g = SampleGroup(9, 9);
  ErrorKind rc = -1;
  std::string expected;
  PutBytesI32(&expected, 9);
  PutText(&expected, kName, 259);
  PutBytesI32(&expected, 1);
  expected.append(600, '0');
  // Both names of the writer have to give the same bytes, and both names of the reader below the
  // same group.
  for (auto write : {MopGroupArchiveWriteShort, MopGroupArchiveWriteShortCopy}) {
    const std::string bytes = Written(write, g.g, &rc);
    ASSERT_EQ(rc, ERR_OK);
    EXPECT_TRUE(bytes == expected);
  }
  for (auto read : {MopGroupArchiveReadShort, MopGroupArchiveReadShortCopy}) {
    GroupPtr back;
    ASSERT_EQ(ReadBytes(read, expected, &back.g), ERR_OK);
    EXPECT_EQ(back.g->id, 9);
    EXPECT_EQ(std::u16string(back.g->name), kName);
    EXPECT_TRUE(IsIdentityFrame(back.g));
    EXPECT_EQ(back.g->rotaryDirection, 0);
    EXPECT_EQ(back.g->angle, 0);
    EXPECT_EQ(back.g->autoAngle, 0);
    EXPECT_NE(back.g->stockTemp, nullptr);
  }
  // The narrow form: 259 bytes of Windows-1252, here without a zero byte.
  std::string narrow;
  // One byte for each character makes this form 4 + 259 + 4 + 600 = 867 bytes long.
  PutBytesI32(&narrow, 3);
  std::string name(259, 'X');
  name[0] = static_cast<char>(0xC4);  // A with diaeresis
  // Byte 0xC4 has the same value in Unicode, but 0x80 becomes U+20AC. Only the second shows that
  // the bytes go through the code page and are not just widened.
  name[1] = static_cast<char>(0x80);  // the euro sign
  narrow += name;
  PutBytesI32(&narrow, 0);
  narrow.append(600, '0');
  GroupPtr back;
  ASSERT_EQ(ReadBytes(MopGroupArchiveReadShortNarrow, narrow, &back.g), ERR_OK);
  EXPECT_EQ(back.g->name[0], u'\u00c4');
  EXPECT_EQ(back.g->name[1], u'\u20ac');
  EXPECT_EQ(back.g->name[2], u'X');
  EXPECT_EQ(back.g->name[258], 0);  // cut and terminated in the field
  // A UTF-16 name that fills its field is terminated in its last unit.
  std::string full;
  PutBytesI32(&full, 3);
  // All 259 units are letters, so the last one has to give way to the terminator: unit 257 is
  // still N and unit 258 is 0.
  for (int i = 0; i < 259; ++i) PutBytesU16(&full, 'N');
  PutBytesI32(&full, 0);
  full.append(600, '0');
  GroupPtr filled;
  ASSERT_EQ(ReadBytes(MopGroupArchiveReadShort, full, &filled.g), ERR_OK);
  EXPECT_EQ(filled.g->name[257], u'N');
  EXPECT_EQ(filled.g->name[258], 0);
}

// Cuts each of the three formats at every length from 0 to one byte short of the whole. A reader
// must finish the entire record, filler included, before it hands the group out.
TEST(MopGroupArchive, EveryCutGivesAReadErrorAndNothingHandedOut) {
  const std::string current = CurrentRecordBytes(4, 4);
  std::string shortRecord;
  PutBytesI32(&shortRecord, 4);
  PutText(&shortRecord, kName, 259);
  PutBytesI32(&shortRecord, 0);
  shortRecord.append(600, '0');
  std::string narrow;
  PutBytesI32(&narrow, 4);
  narrow.append(259, 'A');
  PutBytesI32(&narrow, 0);
  narrow.append(600, '0');
  const struct {
    ErrorKind (*read)(FILE*, MopGroup_t**);
    const std::string* bytes;
  } readers[] = {{MopGroupArchiveRead, &current},
                 {MopGroupArchiveReadShort, &shortRecord},
                 {MopGroupArchiveReadShortNarrow, &narrow}};
  for (const auto& r : readers) {
    for (size_t n = 0; n < r.bytes->size(); ++n) {
      // The address of n only serves as a value that is not null and easy to recognise; it is
      // never followed. Null would not show whether the reader had cleared the pointer.
      MopGroup_t* out = reinterpret_cast<MopGroup_t*>(&n);  // must stay as it is
      EXPECT_EQ(ReadBytes(r.read, r.bytes->substr(0, n), &out), ERR_READ) << n;
      EXPECT_EQ(out, reinterpret_cast<MopGroup_t*>(&n)) << n;
    }
    // The uncut record has to read, or the errors above would prove nothing about the cuts.
    GroupPtr whole;
    EXPECT_EQ(ReadBytes(r.read, *r.bytes, &whole.g), ERR_OK);
  }
}

TEST(MopGroupArchive, AFullStreamFailsTheWrite) {
  GroupPtr g = SampleGroup(1, 1);
  // The current record and the short one, 1126 bytes.
  const size_t sizes[] = {3272, 4 + 518 + 4 + 600};
  const int kinds = 2;
  for (int k = 0; k < kinds; ++k) {
    // The limits stop the write before the first byte, inside the id, inside the name (bytes 4 to
    // 521) and at the very last byte.
    for (size_t limit : {size_t{0}, size_t{3}, size_t{100}, sizes[k] - 1}) {
      MemoryArchive archive;
      archive.SetWriteLimit(limit);
      MemoryArchiveInstall installed(&archive);
      const ErrorKind rc = k == 0 ? MopGroupArchiveWrite(nullptr, g.g) : MopGroupArchiveWriteShort(nullptr, g.g);
      EXPECT_EQ(rc, ERR_WRITE) << k << " " << limit;
    }
  }
}

// The first six calls run with no archive installed, so the null stream is what they refuse. The
// flag functions report ERR_EMPTY where the record functions report ERR_BAD_ARG.
TEST(MopGroupArchive, NullArguments) {
  GroupPtr g = SampleGroup(1, 1);
  MopGroup_t* out = nullptr;
  EXPECT_EQ(MopGroupArchiveWrite(nullptr, g.g), ERR_BAD_ARG);
  EXPECT_EQ(MopGroupArchiveWriteShort(nullptr, g.g), ERR_BAD_ARG);
  EXPECT_EQ(MopGroupArchiveRead(nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(MopGroupArchiveReadShortNarrow(nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(MopGroupArchiveWriteFlags(nullptr, g.g), ERR_EMPTY);
  EXPECT_EQ(MopGroupArchiveReadFlags(nullptr, g.g), ERR_EMPTY);
  // From here a null stream is accepted, which leaves the null group or null output pointer as the
  // reason for each error.
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  EXPECT_EQ(MopGroupArchiveWrite(nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(MopGroupArchiveRead(nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(MopGroupArchiveWriteFlags(nullptr, nullptr), ERR_EMPTY);
  EXPECT_EQ(MopGroupArchiveReadFlags(nullptr, nullptr), ERR_EMPTY);
  // The refused calls must not have written anything before they checked their arguments.
  EXPECT_EQ(archive.bytes(), "");
  EXPECT_EQ(out, nullptr);
}

TEST(MopGroupArchive, FlagBlocks) {
  GroupPtr g = SampleGroup(1, 1);
  // The block is a count followed by the values: 2, then 1 for bit 0x4, then 0 for bit 0x2. Bit
  // 0x10 is set to show that it is not written.
  g.g->flags = 0x4 | 0x10;
  ErrorKind rc = -1;
  std::string expected;
  PutBytesI32(&expected, 2);
  PutBytesI32(&expected, 1);
  PutBytesI32(&expected, 0);
  EXPECT_TRUE(Written(MopGroupArchiveWriteFlags, g.g, &rc) == expected);
  EXPECT_EQ(rc, ERR_OK);

  // The first value sets or clears 0x4 and the second 0x2; other bits keep their state. So {1, 2}
  // on 0x14 gives 0x10: the lowest bit of 2 is 0, which clears 0x4.
  const struct {
    std::vector<int32_t> block;
    int32_t flagsBefore;
    int32_t flagsAfter;
    size_t consumed;
  } cases[] = {
      {{0}, 0x13, 0x13, 4},               // count 0: nothing more
      {{-3}, 0x13, 0x13, 4},              // below 0 too
      {{1, 1}, 0x10, 0x14, 8},            // count 1: bit 0x4 only
      {{1, 2}, 0x14, 0x10, 8},            // the value's lowest bit
      {{2, 0, 1}, 0x4, 0x2, 12},          // both
      {{3, 1, 1, 77}, 0x0, 0x6, 12},      // the third value stays in the stream
  };
  for (const auto& c : cases) {
    std::string bytes;
    for (int32_t v : c.block) PutBytesI32(&bytes, v);
    MemoryArchive archive(bytes);
    MemoryArchiveInstall installed(&archive);
    // The same group serves every case, so its flags are set again before each read.
    g.g->flags = c.flagsBefore;
    EXPECT_EQ(MopGroupArchiveReadFlags(nullptr, g.g), ERR_OK) << c.block.size();
    EXPECT_EQ(g.g->flags, c.flagsAfter) << c.block.size();
    // A wrong position would make whatever follows the block in a stream read from the wrong
    // place.
    EXPECT_EQ(archive.position(), c.consumed);
  }
  // A cut block: the flag already set by the first value stays set.
  std::string cut;
  PutBytesI32(&cut, 2);
  PutBytesI32(&cut, 1);
  MemoryArchive archive(cut);
  MemoryArchiveInstall installed(&archive);
  g.g->flags = 0;
  EXPECT_EQ(MopGroupArchiveReadFlags(nullptr, g.g), ERR_READ);
  EXPECT_EQ(g.g->flags, 0x4);
}

// ---- Rule sets for the operations of the groups -------------------------------

struct OwnedMop {
  Mop_t* m = nullptr;
  OwnedMop() { MopCreate(30, u"Op", &m); }
  ~OwnedMop() { MopFree(&m); }
};

TEST(MopGroupArchive, EveryOperationAndChildGetsItsOwnRuleSet) {
  // Locals are destroyed in reverse order, so the groups go before the operations their rings
  // point to.
  OwnedMop a, b, child;
  Ring_t* children = nullptr;
  RingCreate(sizeof(Mop_t*), &children);
  // The rings hold Mop_t pointers, so RingAdd takes the address of the pointer and not the
  // operation itself.
  RingAdd(children, &child.m);
  b.m->children = children;
  GroupPtr first(nullptr), second(nullptr);
  ASSERT_EQ(MopGroupCreate(&first.g), ERR_OK);
  ASSERT_EQ(MopGroupCreate(&second.g), ERR_OK);
  RingCreate(sizeof(Mop_t*), &first.g->operations);
  RingAdd(first.g->operations, &a.m);
  Mop_t* none = nullptr;
  RingAdd(first.g->operations, &none);  // skipped
  RingCreate(sizeof(Mop_t*), &second.g->operations);
  RingAdd(second.g->operations, &b.m);
  Ring_t* groups = nullptr;
  RingCreate(sizeof(MopGroup_t*), &groups);
  MopGroup_t* noGroup = nullptr;
  // A null group sits between the two real ones. The operations of the second group get their
  // rules only if the walk goes on past it.
  for (MopGroup_t* g : {first.g, noGroup, second.g}) RingAdd(groups, &g);

  CSelectionRuleSet empty;
  // A set without rules is refused before any operation is touched.
  EXPECT_EQ(MopGroupsSetSelectionRules(groups, &empty), ERR_BAD_ARG);
  EXPECT_EQ(a.m->selectionRules, nullptr);  // nothing changed
  EXPECT_EQ(MopGroupsSetSelectionRules(nullptr, &empty), ERR_BAD_ARG);

  CSelectionRuleSet rules;
  ASSERT_NE(rules.GetOrCreateRule(2), nullptr);
  // An operation's earlier set is replaced.
  a.m->selectionRules = new CSelectionRuleSet();
  // Rule 3 is in the old set only. HasRule(3) being false afterwards shows that the sets are
  // replaced and not merged.
  a.m->selectionRules->GetOrCreateRule(3);
  ASSERT_EQ(MopGroupsSetSelectionRules(groups, &rules), ERR_OK);
  for (Mop_t* m : {a.m, b.m, child.m}) {
    ASSERT_NE(m->selectionRules, nullptr);
    EXPECT_NE(m->selectionRules, &rules);
    EXPECT_TRUE(m->selectionRules->HasRule(2));
    EXPECT_FALSE(m->selectionRules->HasRule(3));
  }
  EXPECT_NE(b.m->selectionRules, child.m->selectionRules);  // a copy of its own
  // The rules inside the sets are different objects too, so a change to one operation's rule
  // cannot reach another operation.
  EXPECT_NE(a.m->selectionRules->FindRule(2), child.m->selectionRules->FindRule(2));
  // The child has its own OwnedMop. Taking the ring off b first keeps b from reaching the child,
  // or the destroyed ring, when b is freed.
  b.m->children = nullptr;
  RingDestroy(&children);
  RingDestroy(&groups);
}

// ---- Reference records made by tests/data/operations/make_operation_golden.py --------

std::string GoldenGroup(const char* name) {
  // A file that can't be opened gives an empty string. The callers notice: the size check or the
  // read that follows fails.
  const std::string path = std::string(QUENLOW_TEST_DATA) + "/operations/" + name;
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string out;
  if (f == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

TEST(MopGroupArchive, ScriptRecordsReadAndWriteBack) {
  const std::string current = GoldenGroup("group_current.bin");
  ASSERT_EQ(current.size(), 3272u);
  GroupPtr g;
  ASSERT_EQ(ReadBytes(MopGroupArchiveRead, current, &g.g), ERR_OK);
  EXPECT_EQ(g.g->id, 42);
  EXPECT_EQ(std::u16string(g.g->name), u"SETUP \u00c4");
  EXPECT_EQ(std::u16string(g.g->notes), u"GROUP NOTES");
  EXPECT_EQ(g.g->axes.m[1], 1);
  EXPECT_EQ(g.g->frameOrigin.y, -20);
  EXPECT_EQ(g.g->angle, 30.5);
  EXPECT_EQ(g.g->extraSetting, 7);
  EXPECT_EQ(MopGroupIsChanged(g.g), 1);
  ErrorKind rc = -1;
  // The byte comparison covers the fields not checked by name above, and the filler.
  EXPECT_TRUE(Written(MopGroupArchiveWrite, g.g, &rc) == current);

  const std::string shortRecord = GoldenGroup("group_short.bin");
  GroupPtr s;
  ASSERT_EQ(ReadBytes(MopGroupArchiveReadShort, shortRecord, &s.g), ERR_OK);
  EXPECT_EQ(std::u16string(s.g->name), u"SETUP \u00c4");
  EXPECT_TRUE(Written(MopGroupArchiveWriteShort, s.g, &rc) == shortRecord);

  GroupPtr n;
  ASSERT_EQ(ReadBytes(MopGroupArchiveReadShortNarrow, GoldenGroup("group_short_narrow.bin"), &n.g), ERR_OK);
  EXPECT_EQ(std::u16string(n.g->name), u"SETUP \u00c4");
  EXPECT_EQ(n.g->id, 9);
  EXPECT_EQ(n.g->setupType, 1);
  // Written in the UTF-16 short form: the same record as the UTF-16 reference.
  EXPECT_TRUE(Written(MopGroupArchiveWriteShort, n.g, &rc) == shortRecord);
}

}  // namespace

// Operation records of archive version 7: expected bytes built here from the
// record layout (the sub-records by their own writers), every block restored
// byte for byte, the class sections of every class, the toolpath switches,
// the fix-ups on reading, every truncation, the flag block and the list head.
#include "operations/MopArchive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsStream.h"
#include "operations/Mop.h"
#include "operations/MopMachRegions.h"
#include "operations/MopMachSurfaces.h"
#include "tests/support/memory_archive.h"

namespace {

// Holds one operation for the length of a scope. The tests pass the address of m as the out
// parameter of the creators and readers, and the destructor hands it to MopFree, so an assertion
// that leaves a test early still releases it.
struct MopPtr {
  Mop_t* m = nullptr;
  MopPtr() = default;
  ~MopPtr() { MopFree(&m); }
};

// Writes exactly units 16-bit values and does not stop at a terminator, so the buffer must hold at
// least that many. The fixed-capacity fields of the record depend on this: whatever follows the
// text in the field is written too.
void PutText(std::string* b, const char16_t* text, size_t units) {
  for (size_t i = 0; i < units; ++i) PutBytesU16(b, text[i]);
}

// Appends the object's memory as it stands, padding included. The expected bytes therefore follow
// the struct layout, and a change to a block's size or field order changes what these tests
// compare.
template <typename T>
void PutImage(std::string* b, const T& block) {
  b->append(reinterpret_cast<const char*>(&block), sizeof block);
}

// Fills a block with a byte pattern that differs from byte to byte (after
// its stamp), so that every byte read back is checked.
template <typename T>
void Pattern(T* block, int seed) {
  auto* bytes = reinterpret_cast<unsigned char*>(block);
  // The first four bytes are skipped and keep the stamp they had. With seed 1, byte 4 becomes 4 *
  // 7 + 1 = 29 and byte 5 becomes 36; as 7 has no common factor with 256, a value repeats only
  // after 256 bytes, so a shifted read shows up. Different seeds tell the blocks apart.
  for (size_t i = 4; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>((i * 7 + static_cast<size_t>(seed)) & 0xFF);
}

// Builds the part that begins a record whatever its type. The type stands between the name and the
// notes, at byte 4 + 2 * kMopNameCapacity, which the version 6.1 test relies on when it patches
// the type in place.
std::string Head(const Mop_t* m) {
  std::string b;
  PutBytesI32(&b, m->id);
  PutText(&b, m->name, kMopNameCapacity);
  PutBytesI32(&b, m->type);
  PutText(&b, m->notes, kMopNotesCapacity);
  PutText(&b, m->partName, kMopNameCapacity);
  PutText(&b, m->label, kMopLabelCapacity);
  PutText(&b, m->code, kMopCodeCapacity);
  return b;
}

// The stream argument is null because the installed memory archive takes the output; without one
// the same call gives ERR_BAD_ARG. The bytes are returned even when the write fails, so a caller
// can check that nothing was written before the error.
std::string Written(const Mop_t* m, int32_t includeToolpath, int32_t toolRef, ErrorKind* rc) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  *rc = MopArchiveWrite(nullptr, includeToolpath, m, toolRef);
  return archive.bytes();
}

// The position is taken after the read whatever its result. Comparing it with the size of the
// input shows that the reader stops exactly at the end of the record, which matters when records
// follow one another.
ErrorKind ReadBack(const std::string& bytes, int32_t keepToolpath, int32_t* toolRef, Mop_t** out,
                   size_t* consumed = nullptr) {
  MemoryArchive archive(bytes);
  MemoryArchiveInstall installed(&archive);
  const ErrorKind rc = MopArchiveRead(nullptr, keepToolpath, toolRef, out);
  if (consumed != nullptr) *consumed = archive.position();
  return rc;
}

// Runs one sub-record writer against an archive of its own and returns its bytes, to be appended
// to an expected record. Tests using it check where a sub-record stands and with which arguments
// it is written, not its inner layout.
template <typename F>
std::string Chunk(F write) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  EXPECT_EQ(write(), ERR_OK);
  return archive.bytes();
}

// The GOTO records of a document.
int RecordCount(const ClsDocument_t* doc) {
  int n = 0;
  const CLSToolOp_t* r = doc != nullptr ? doc->records : nullptr;
  if (r == nullptr) return 0;
  // The records form a ring, so the walk ends when it meets the first one again. The test comes
  // after the step because the start equals the end condition; an empty or null document has
  // returned 0 before this.
  do {
    if (r->type == CLS_REC_GOTO) ++n;
    r = ClsNext(r);
  } while (r != doc->records);
  return n;
}

// A milling operation with every block patterned, a region entry, a surface
// entry and a toolpath of a few records.
MopPtr Milling(int32_t type = 30) {
  // The checks in here are EXPECT and not ASSERT, since a fatal assertion needs a function
  // returning void. The name holds a letter outside ASCII so that the 16-bit text is really
  // exercised.
  MopPtr p;
  EXPECT_EQ(MopCreateMilling(type, u"Pocket \u00c4", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, &p.m),
            ERR_OK);
  Mop_t* m = p.m;
  std::memcpy(m->notes, u"two\nlines", sizeof u"two\nlines");
  std::memcpy(m->partName, u"PLATE", sizeof u"PLATE");
  std::memcpy(m->label, u"L1", sizeof u"L1");
  std::memcpy(m->code, u"C", sizeof u"C");
  m->toolStamp = 555;
  Pattern(&m->mill->global, 1);
  // The pattern would leave a nonzero value here, and a nonzero value makes the reader turn type
  // 40 into 41. The engraving test sets the field itself after calling this.
  m->mill->global.machineControl = 0;
  Pattern(&m->mill->engageRetract, 2);
  Pattern(m->clearance, 3);
  Pattern(m->feeds, 4);
  // The trace pointer starts null and is passed by address, so the first added point can create
  // the trace. The four points are (0,0), (1,1), (2,4) and (3,9).
  Trace_t* trace = nullptr;
  for (int i = 0; i < 4; ++i) {
    const Vec3_t v{static_cast<double>(i), static_cast<double>(i * i), 0};
    TraceAddPoint(&v, &trace);
  }
  MopRegionEntry_t* entry = MopRegionEntryCreate(6, nullptr, nullptr, nullptr);
  TraceListAppend(trace, &entry->traces);
  EXPECT_EQ(MopRegionsAddEntry(m->regions, &entry), ERR_OK);
  MopSurfaceEntry_t* surface = MopSurfaceEntryCreate(1, nullptr);
  EXPECT_EQ(MopSurfacesAddEntry(m->surfaces, &surface), ERR_OK);
  EXPECT_EQ(ClsCreate(&m->cl), ERR_OK);
  const Vec3_t axis{0, 0, 1};
  // Five GOTO records, the count which the round-trip tests expect from RecordCount.
  for (int i = 0; i < 5; ++i) {
    const Vec3_t p{static_cast<double>(i), 1, -1};
    ClsAddGoto(&p, &axis, m->cl);
  }
  // Set to a nonzero value so that the round trip can show the flags are not part of the record:
  // the operation read back has 0. They travel in the separate flag block.
  m->flags = 0x4;
  return p;
}

// Compares the written record with one put together by hand, reads it back field by field and
// writes the result again. The last step catches a value which the reader drops but the field
// checks do not name.
TEST(MopArchive, MillingRecordByteForByteAndEveryBlockBack) {
  MopPtr op = Milling();
  ErrorKind rc = -1;
  const std::string bytes = Written(op.m, 1, 17, &rc);
  ASSERT_EQ(rc, ERR_OK);

  std::string expected = Head(op.m);
  // Ties the hand-built head to the constant that later tests use as the offset of the class
  // section. If a capacity changes in one place only, this stops before the byte comparison
  // becomes hard to read.
  ASSERT_EQ(expected.size(), static_cast<size_t>(kMopRecordHeadBytes));
  // The tool reference comes from the caller's argument, not from the operation; the tool stamp
  // after it comes from the operation itself.
  PutBytesI32(&expected, 17);
  PutBytesI32(&expected, 555);
  PutImage(&expected, op.m->mill->global);
  // The reserve areas are filled with the character '0', byte 0x30, and not with zero bytes. A
  // byte-for-byte comparison fails if the writer fills them with zeros.
  expected.append(300, '0');
  PutImage(&expected, op.m->mill->engageRetract);
  // Twice the usual reserve follows the engage block in this version; the version 6 record built
  // further down has 300 bytes at this place.
  expected.append(600, '0');
  PutImage(&expected, *op.m->clearance);
  expected.append(300, '0');
  PutImage(&expected, *op.m->feeds);  // the whole 632-byte record
  expected.append(300, '0');
  expected += Chunk([&] { return MopRegionsWrite(nullptr, kMopRegionsVersion, op.m->regions); });
  expected += Chunk([&] { return MopSurfacesWrite(nullptr, 7, op.m->surfaces); });
  // A toolpath switch of 1 is followed directly by the toolpath stream. When it is 0 the record
  // ends with these four bytes.
  PutBytesI32(&expected, 1);
  expected += Chunk([&] { return ClsWriteStream(op.m->cl, nullptr); });
  EXPECT_TRUE(bytes == expected) << bytes.size() << " vs " << expected.size();

  MopPtr back;
  int32_t toolRef = 0;
  size_t consumed = 0;
  ASSERT_EQ(ReadBack(bytes, 1, &toolRef, &back.m, &consumed), ERR_OK);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(toolRef, 17);
  const Mop_t* b = back.m;
  EXPECT_EQ(b->id, op.m->id);
  EXPECT_EQ(b->type, 30);
  EXPECT_EQ(std::u16string(b->name), u"Pocket \u00c4");
  EXPECT_EQ(std::u16string(b->notes), u"two\nlines");
  EXPECT_EQ(std::u16string(b->label), u"L1");
  EXPECT_EQ(b->toolStamp, 555);
  EXPECT_EQ(std::memcmp(&b->mill->global, &op.m->mill->global, sizeof(MopGlobalParams_t)), 0);
  EXPECT_EQ(std::memcmp(&b->mill->engageRetract, &op.m->mill->engageRetract, sizeof(MopEngageRetract_t)), 0);
  // The surface sets of the milling block have no place in the record, so a freshly read operation
  // must show them as zero and not as leftover memory.
  const MopSurfaceSets_t zero{};
  EXPECT_EQ(std::memcmp(&b->mill->surfaceSets, &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(b->clearance, op.m->clearance, sizeof(MopClearance_t)), 0);
  EXPECT_EQ(std::memcmp(b->feeds, op.m->feeds, sizeof(ToolFeedsSpeeds_t)), 0);
  EXPECT_EQ(MopRegionsCount(b->regions), 1);
  EXPECT_EQ(MopSurfacesCount(b->surfaces, 1), 1);
  EXPECT_EQ(RecordCount(op.m->cl), 5);
  EXPECT_EQ(RecordCount(b->cl), 5);
  // Fields the record does not hold are zero.
  EXPECT_EQ(b->tool, nullptr);
  EXPECT_EQ(b->flags, 0);
  EXPECT_EQ(b->selectionRules, nullptr);
  // Nothing in the expected bytes describes this part, yet it must exist after a read.
  EXPECT_NE(b->stockTemp, nullptr);
  // Written again, the same bytes.
  EXPECT_TRUE(Written(b, 1, 17, &rc) == bytes);
}

// A hole-making record has the same frame as a milling one, with the hole parameters and the hole
// cycle in place of the global and engage blocks, and a single 300-byte reserve after each of the
// four blocks.
TEST(MopArchive, HoleMakingRecord) {
  MopHoleParams_t hp{};
  MopHoleCycle_t hc{};
  Pattern(&hp, 5);
  Pattern(&hc, 6);
  MopPtr op;
  // The clearance and feeds arguments are left null, but the operation still gets both blocks; the
  // expected bytes below read them through its pointers.
  ASSERT_EQ(MopCreateHole(100, u"Drill", nullptr, &hp, &hc, nullptr, nullptr, nullptr, nullptr, nullptr, &op.m),
            ERR_OK);
  ASSERT_NE(op.m->regions, nullptr);
  ASSERT_EQ(op.m->surfaces, nullptr);  // hole making keeps no surfaces: an empty chunk
  ErrorKind rc = -1;
  const std::string bytes = Written(op.m, 1, 3, &rc);
  ASSERT_EQ(rc, ERR_OK);
  std::string expected = Head(op.m);
  PutBytesI32(&expected, 3);
  PutBytesI32(&expected, op.m->toolStamp);
  PutImage(&expected, *op.m->holeParams);
  expected.append(300, '0');
  PutImage(&expected, *op.m->holeCycle);
  expected.append(300, '0');
  PutImage(&expected, *op.m->clearance);
  expected.append(300, '0');
  PutImage(&expected, *op.m->feeds);
  expected.append(300, '0');
  expected += Chunk([&] { return MopRegionsWrite(nullptr, kMopRegionsVersion, op.m->regions); });
  // The surfaces pointer is null here, and the chunk must be written all the same, because the
  // version 7 reader expects one between the regions and the toolpath switch.
  expected += Chunk([&] { return MopSurfacesWrite(nullptr, 7, op.m->surfaces); });
  PutBytesI32(&expected, 0);  // no toolpath
  EXPECT_TRUE(bytes == expected);
  MopPtr back;
  int32_t toolRef = 0;
  ASSERT_EQ(ReadBack(bytes, 1, &toolRef, &back.m), ERR_OK);
  EXPECT_EQ(toolRef, 3);
  EXPECT_EQ(std::memcmp(back.m->holeParams, op.m->holeParams, sizeof hp), 0);
  EXPECT_EQ(std::memcmp(back.m->holeCycle, op.m->holeCycle, sizeof hc), 0);
  EXPECT_EQ(back.m->mill, nullptr);
  EXPECT_EQ(back.m->cl, nullptr);
}

// These types store the head and the toolpath switch and nothing between. The reference 9 given to
// the writer is therefore lost, and the reader reports -1 for no tool. The unknown type 999 goes
// the same way instead of being refused.
TEST(MopArchive, RecordsWithoutAClassSection) {
  for (int32_t type : {302, 401, 404, 409, 104, 150, 999}) {
    MopPtr op;
    ASSERT_EQ(MopCreate(type, u"Plain", &op.m), ERR_OK);
    ErrorKind rc = -1;
    const std::string bytes = Written(op.m, 1, 9, &rc);
    ASSERT_EQ(rc, ERR_OK) << type;
    std::string expected = Head(op.m);
    PutBytesI32(&expected, 0);
    EXPECT_TRUE(bytes == expected) << type;
    MopPtr back;
    int32_t toolRef = 0;
    ASSERT_EQ(ReadBack(bytes, 1, &toolRef, &back.m), ERR_OK) << type;
    EXPECT_EQ(toolRef, -1) << type;
    EXPECT_EQ(back.m->type, type);
  }
}

TEST(MopArchive, RotateOriginAndInstancingSections) {
  // Type 101: the rotate values with the angle before the indexing flag; its
  // toolpath's table direction takes the reverse flag.
  MopPtr rot;
  ASSERT_EQ(MopCreate(101, u"Rotate", &rot.m), ERR_OK);
  rot.m->rotate = static_cast<MopRotate_t*>(std::calloc(1, sizeof(MopRotate_t)));
  *rot.m->rotate = MopRotate_t{11, 1, 2, {}, 90.5, 4, {}};
  ASSERT_EQ(ClsCreate(&rot.m->cl), ERR_OK);
  const ClsRotationSettings_t settings{30, 0, 0, 0};
  const Vec3_t at{0, 0, 0};
  ASSERT_EQ(ClsAddRotabl(0, &at, &settings, rot.m->cl), ERR_OK);
  ErrorKind rc = -1;
  std::string bytes = Written(rot.m, 1, 0, &rc);
  ASSERT_EQ(rc, ERR_OK);
  // The record order differs from the struct order: stamp 11, reverse 1, angle 90.5, mode 2, steps
  // 4, while the struct keeps the mode before the angle. That is 4 + 4 + 8 + 4 + 4 = 24 bytes, and
  // the reserve of 288 brings the section to 312.
  std::string section;
  PutBytesI32(&section, 11);
  PutBytesI32(&section, 1);
  PutBytesF64(&section, 90.5);
  PutBytesI32(&section, 2);
  PutBytesI32(&section, 4);
  section.append(288, '0');
  ASSERT_EQ(section.size(), 312u);
  EXPECT_TRUE(bytes.substr(kMopRecordHeadBytes, 312) == section);
  MopPtr back;
  ASSERT_EQ(ReadBack(bytes, 1, nullptr, &back.m), ERR_OK);
  ASSERT_NE(back.m->rotate, nullptr);
  EXPECT_EQ(std::memcmp(back.m->rotate, rot.m->rotate, sizeof(MopRotate_t)), 0);
  ASSERT_NE(back.m->cl, nullptr);
  // The rotation is the sole record added above, so the first record's payload can be cast without
  // looking at its type.
  EXPECT_EQ(static_cast<const ClsRotabl_t*>(back.m->cl->records->payload)->clockwise, 1);

  // Types 151 and 152: origin block and the four fixture values.
  MopGlobalParams_t g{};
  g.fixtureOn = 1, g.fixtureStart = 54, g.fixtureStep = 2, g.fixtureCount = 3;
  for (int32_t type : {151, 152}) {
    MopPtr origin;
    ASSERT_EQ(MopCreateOrigin(type, u"Origin", &g, &origin.m), ERR_OK);
    ASSERT_NE(origin.m->origin, nullptr);
    origin.m->origin->frame.origin = Vec3_t{1, 2, 3};
    // A quarter turn about z. The matrix is not symmetric, so a writer or reader that swapped rows
    // and columns would give 0, -1, 0 first and fail the comparison.
    const double axes[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    std::memcpy(origin.m->origin->frame.axes.m, axes, sizeof axes);
    bytes = Written(origin.m, 1, 0, &rc);
    ASSERT_EQ(rc, ERR_OK);
    std::string expected;
    for (double v : {1.0, 2.0, 3.0}) PutBytesF64(&expected, v);
    for (double v : axes) PutBytesF64(&expected, v);
    for (int32_t v : {1, 54, 2, 3}) PutBytesI32(&expected, v);
    expected.append(284, '0');
    // Three origin values take 24 bytes, nine axis values 72, four fixture values 16, and the
    // reserve 284, together 396.
    ASSERT_EQ(expected.size(), 396u);
    EXPECT_TRUE(bytes.substr(kMopRecordHeadBytes, 396) == expected) << type;
    // The four bytes after the section are the toolpath switch; origins carry neither a tool
    // reference nor region and surface chunks.
    EXPECT_EQ(bytes.size(), static_cast<size_t>(kMopRecordHeadBytes) + 396 + 4);
    MopPtr o;
    ASSERT_EQ(ReadBack(bytes, 1, nullptr, &o.m), ERR_OK);
    EXPECT_EQ(std::memcmp(o.m->origin, origin.m->origin, sizeof(MopOrigin_t)), 0);
    // The fixture values stand in the origin section but belong to the global block, so the reader
    // has to give an origin operation a milling block to hold them.
    EXPECT_EQ(o.m->mill->global.fixtureStep, 2);
    EXPECT_EQ(o.m->mill->global.fixtureCount, 3);
  }

  // Type 300 with three children: 324 bytes ending in the count; 301, 303
  // and 304: the count only.
  MopPtr children[3];
  Ring_t* ring = nullptr;
  // The ring holds pointers, and the operations stay owned by the children array. Destroying the
  // ring at the end does not replace freeing them.
  RingCreate(sizeof(Mop_t*), &ring);
  for (MopPtr& c : children) {
    MopCreate(30, u"Child", &c.m);
    RingAdd(ring, &c.m);
  }
  for (int32_t type : {300, 301, 303, 304}) {
    MopPtr pattern;
    ASSERT_EQ(MopCreateWithParams(type, u"Pattern", &g, &pattern.m), ERR_OK);
    // Some of these types may come back from creation without a milling block. A zeroed one is
    // supplied, because the fixture count is set through it and checked again after reading type
    // 300.
    if (pattern.m->mill == nullptr) pattern.m->mill = static_cast<MopMillParams_t*>(std::calloc(1, sizeof(MopMillParams_t)));
    pattern.m->mill->global.fixtureCount = 3;
    pattern.m->children = ring;
    bytes = Written(pattern.m, 1, 0, &rc);
    // The same ring serves all four passes, so it is taken off before the assertion that may leave
    // the test. Otherwise MopFree would be handed an operation still pointing at the shared ring.
    pattern.m->children = nullptr;
    ASSERT_EQ(rc, ERR_OK) << type;
    const size_t section = type == 300 ? 324 : 4;
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kMopRecordHeadBytes) + section + 4) << type;
    // The count is the last integer of the section: at offset 320 of the 324 bytes for type 300,
    // and at offset 0 where the section is the count alone.
    EXPECT_EQ(GetBytesI32(bytes, kMopRecordHeadBytes + section - 4), 3) << type;
    if (type == 300) {
      EXPECT_EQ(GetBytesI32(bytes, kMopRecordHeadBytes), pattern.m->id);
    }
    MopPtr p;
    ASSERT_EQ(ReadBack(bytes, 1, nullptr, &p.m), ERR_OK) << type;
    EXPECT_EQ(p.m->children, nullptr);  // the children are records of their own
    if (type == 300) {
      EXPECT_EQ(p.m->mill->global.fixtureCount, 3);
    }
  }
  RingDestroy(&ring);
}

// Tries the four pairs of writer and reader switches. Records come back only for include 1 and
// keep 1; the other pairs give 0, and RecordCount also gives 0 for a missing document.
TEST(MopArchive, ToolpathSwitches) {
  MopPtr op = Milling();
  const int records = RecordCount(op.m->cl);
  for (int32_t include : {0, 1}) {
    for (int32_t keep : {0, 1}) {
      ErrorKind rc = -1;
      const std::string bytes = Written(op.m, include, 0, &rc);
      ASSERT_EQ(rc, ERR_OK);
      MopPtr back;
      size_t consumed = 0;
      ASSERT_EQ(ReadBack(bytes, keep, nullptr, &back.m, &consumed), ERR_OK);
      EXPECT_EQ(consumed, bytes.size());  // a toolpath not kept is read over
      EXPECT_EQ(RecordCount(back.m->cl), include != 0 && keep != 0 ? records : 0) << include << keep;
    }
  }
}

// The change of type depends on the global block, so the reader can make it only once that block
// has been read. With machineControl 0 the type stays 40, with 1 it becomes 41.
TEST(MopArchive, EngravingWithThePatternKindReadsAsType41) {
  for (int32_t control : {0, 1}) {
    MopPtr op = Milling(40);
    op.m->mill->global.machineControl = control;
    ErrorKind rc = -1;
    const std::string bytes = Written(op.m, 0, 0, &rc);
    ASSERT_EQ(rc, ERR_OK);
    MopPtr back;
    ASSERT_EQ(ReadBack(bytes, 1, nullptr, &back.m), ERR_OK);
    EXPECT_EQ(back.m->type, control != 0 ? 41 : 40);
  }
}

// Cuts the record at every length from empty to one byte short. Each cut must give an error and
// leave the out pointer alone, whichever block or sub-record the cut falls in.
TEST(MopArchive, EveryCutFailsAndHandsOutNothing) {
  MopPtr op = Milling();
  ErrorKind rc = -1;
  const std::string bytes = Written(op.m, 1, 17, &rc);
  ASSERT_EQ(rc, ERR_OK);
  const size_t refEnd = kMopRecordHeadBytes + 4;
  for (size_t n = 0; n < bytes.size(); ++n) {
    // The address of the loop counter serves as a marker that is never followed. It differs from
    // null, so a reader that cleared the pointer on failure would be noticed, and no MopPtr holds
    // it, so it is never freed.
    Mop_t* out = reinterpret_cast<Mop_t*>(&n);
    int32_t toolRef = 99;
    rc = ReadBack(bytes.substr(0, n), 1, &toolRef, &out);
    EXPECT_NE(rc, ERR_OK) << n;
    EXPECT_TRUE(rc == ERR_READ || rc == ERR_FAILED) << n << " " << rc;
    EXPECT_EQ(out, reinterpret_cast<Mop_t*>(&n)) << n;
    // The reader sets the reference to -1 at the start, replacing the 99, and fills it in once its
    // four bytes are there. A cut at exactly refEnd already gives 17 although the read fails, so
    // callers must not take a set reference as a sign of success.
    EXPECT_EQ(toolRef, n < refEnd ? -1 : 17) << n;
  }
}

TEST(MopArchive, MissingBlocksNullsAndAFullStream) {
  MopPtr op = Milling();
  MopClearance_t* clearance = op.m->clearance;
  // A milling record cannot be written without its clearance block. The empty result shows that
  // the blocks are checked before the first byte goes out, so a refused operation leaves no
  // partial record in the archive.
  op.m->clearance = nullptr;
  ErrorKind rc = -1;
  EXPECT_EQ(Written(op.m, 1, 0, &rc), "");
  EXPECT_EQ(rc, ERR_BAD_ARG);
  // Put back at once, since the operation is written again below and its destructor must find the
  // block it owns.
  op.m->clearance = clearance;
  MopPtr origin;
  ASSERT_EQ(MopCreate(151, u"Origin", &origin.m), ERR_OK);  // read from version 6: no blocks
  EXPECT_EQ(Written(origin.m, 1, 0, &rc), "");
  EXPECT_EQ(rc, ERR_BAD_ARG);
  EXPECT_EQ(Written(nullptr, 1, 0, &rc), "");
  EXPECT_EQ(rc, ERR_BAD_ARG);
  Mop_t* out = nullptr;
  int32_t toolRef = 5;
  EXPECT_EQ(MopArchiveRead(nullptr, 1, &toolRef, &out), ERR_BAD_ARG);
  EXPECT_EQ(toolRef, 5);  // untouched without a stream
  // No memory archive is installed at this point, so the null stream is a real missing stream and
  // the operation itself is not at fault.
  EXPECT_EQ(MopArchiveWrite(nullptr, 1, op.m, 0), ERR_BAD_ARG);

  const std::string whole = Written(op.m, 1, 0, &rc);
  // The limits stop the writer at the first byte, inside the head, further on in the record and
  // one byte before its end. The last one falls inside the toolpath stream, so an error from that
  // sub-writer must reach the caller as well.
  for (size_t limit : {size_t{0}, size_t{100}, size_t{3674}, size_t{5000}, whole.size() - 1}) {
    MemoryArchive archive;
    archive.SetWriteLimit(limit);
    MemoryArchiveInstall installed(&archive);
    EXPECT_NE(MopArchiveWrite(nullptr, 1, op.m, 0), ERR_OK) << limit;
  }
}

TEST(MopArchive, FlagBlockAndListHead) {
  MopPtr op = Milling();
  op.m->flags = 0x2 | 0x8;
  {
    MemoryArchive archive;
    MemoryArchiveInstall installed(&archive);
    ASSERT_EQ(MopArchiveWriteFlags(nullptr, op.m), ERR_OK);
    // The block is a count followed by that many values. The first value stands for flag 0x4, here
    // clear, and the second for 0x2, here set; 0x8 is not stored.
    std::string expected;
    for (int32_t v : {2, 0, 1}) PutBytesI32(&expected, v);
    EXPECT_TRUE(archive.bytes() == expected);
  }
  // Each case gives the stored block, the flags before and after, and the result. A value present
  // sets or clears its own bit: block 2, 0, 3 turns 0x4 into 0x2, as 0 clears the first flag and
  // any nonzero value sets the second. Flags without a stored value keep their state, and a third
  // value is read over. A block promising 2 values but holding 1 fails after the first has been
  // applied, giving 0x4.
  const struct {
    std::vector<int32_t> block;
    int32_t before, after;
    ErrorKind rc;
  } cases[] = {{{0}, 0x8, 0x8, ERR_OK},        {{1, 1}, 0x2, 0x6, ERR_OK},       {{2, 0, 3}, 0x4, 0x2, ERR_OK},
               {{3, 1, 1, 1}, 0, 0x6, ERR_OK}, {{2, 1}, 0, 0x4, ERR_READ},       {{}, 0x8, 0x8, ERR_READ}};
  for (const auto& c : cases) {
    std::string bytes;
    for (int32_t v : c.block) PutBytesI32(&bytes, v);
    MemoryArchive archive(bytes);
    MemoryArchiveInstall installed(&archive);
    op.m->flags = c.before;
    EXPECT_EQ(MopArchiveReadFlags(nullptr, op.m), c.rc);
    EXPECT_EQ(op.m->flags, c.after);
  }
  // Without a stream the flag functions answer ERR_EMPTY, where the record functions give
  // ERR_BAD_ARG. Callers cannot test both for the same code.
  EXPECT_EQ(MopArchiveWriteFlags(nullptr, op.m), ERR_EMPTY);
  EXPECT_EQ(MopArchiveReadFlags(nullptr, nullptr), ERR_EMPTY);

  Ring_t* ring = nullptr;
  RingCreate(sizeof(Mop_t*), &ring);
  // The same operation is added twice, which is enough because the list head stores only the
  // number of entries. The result is 2 in four bytes, and a null list is written as 0.
  RingAdd(ring, &op.m);
  RingAdd(ring, &op.m);
  for (const Ring_t* r : {static_cast<const Ring_t*>(ring), static_cast<const Ring_t*>(nullptr)}) {
    MemoryArchive archive;
    MemoryArchiveInstall installed(&archive);
    ASSERT_EQ(MopListArchiveWrite(0, nullptr, 0, r), ERR_OK);
    EXPECT_EQ(GetBytesI32(archive.bytes(), 0), r != nullptr ? 2 : 0);
    EXPECT_EQ(archive.bytes().size(), 4u);
  }
  MemoryArchive full;
  // Two bytes of room cannot hold the four-byte count, so even this single write must report the
  // failure.
  full.SetWriteLimit(2);
  MemoryArchiveInstall installed(&full);
  EXPECT_EQ(MopListArchiveWrite(0, nullptr, 0, ring), ERR_WRITE);
  RingDestroy(&ring);
}

// ---- Versions 6.1 and 6 --------------------------------------------------------------

double DoubleAt(const void* block, size_t at) {
  double v = 0;
  std::memcpy(&v, static_cast<const unsigned char*>(block) + at, sizeof v);
  return v;
}

int32_t IntAt(const void* block, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, static_cast<const unsigned char*>(block) + at, sizeof v);
  return v;
}

// Plain values in the feeds record (the pattern would put NaN bit patterns
// into some doubles, which compare unequal).
void PlainFeeds(ToolFeedsSpeeds_t* f) {
  // Clears the ends of the text fields and the padding as well; the earlier layout written out
  // below expects zeros there.
  std::memset(f, 0, sizeof *f);
  f->changeStamp = 41;
  f->auxValue1 = 1.5;
  std::memcpy(f->auxText1, u"AUX1", sizeof u"AUX1");
  f->auxValue2 = 2.5;
  std::memcpy(f->auxText2, u"AUX2", sizeof u"AUX2");
  f->spindleSpeed = 1200;
  f->maxSpindleSpeed = 4000;  // not in the earlier layout
  // The feeds run from 10 to 16 in record order, so two exchanged fields cannot pass unnoticed.
  f->plungeFeed = 10, f->approachFeed = 11, f->engageFeed = 12, f->cutFeed = 13;
  f->retractFeed = 14, f->departFeed = 15, f->transferFeed = 16;
  f->rapidTransfer = 1;
  f->auxFactor1 = 7;  // not in the earlier layout
  f->auxFactor2 = 20, f->auxFactor3 = 21, f->auxFactor4 = 22, f->auxValue3 = 23;
  std::memcpy(f->auxText3, u"AUX3", sizeof u"AUX3");
  f->auxValue4 = 30, f->auxValue5 = 31, f->auxValue6 = 32;
  f->auxInt = 5;
  // This and the values after it are also absent from the earlier layout. They are set away from
  // what the reader supplies, so the expected 0, 100, 100 and 0 prove that they did not come
  // through the file.
  f->spindleDirection = 1;
  f->feedFactorPercent = 0.5;
  f->firstCutPercent = 80;
  f->coolant = 2;
}

// The 352-byte earlier layout of PlainFeeds, byte by byte.
std::string LegacyFeedsBytes() {
  std::string b;
  PutBytesI32(&b, 41);
  // Fills the gap after the four-byte stamp so that the first double starts at byte 8, as it does
  // in memory.
  PutBytesI32(&b, 0);
  PutBytesF64(&b, 1.5);
  // The zeros are spelled out because PutText reads 32 units from the literal, far past the end of
  // the short word.
  PutText(&b, u"AUX1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32);
  PutBytesF64(&b, 2.5);
  PutText(&b, u"AUX2\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32);
  PutBytesF64(&b, 1200);
  // The feeds follow the spindle speed directly, from byte 160. The current record has the maximum
  // spindle speed at that place and starts the feeds at 168, so the reader cannot copy the block
  // as one image.
  for (double v : {10, 11, 12, 13, 14, 15, 16}) PutBytesF64(&b, v);
  PutBytesI32(&b, 1);
  PutBytesI32(&b, 0);
  for (double v : {20, 21, 22, 23}) PutBytesF64(&b, v);
  PutText(&b, u"AUX3\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32);
  for (double v : {30, 31, 32}) PutBytesF64(&b, v);
  PutBytesI32(&b, 5);
  PutBytesI32(&b, 0);
  return b;
}

// Checks the 6.1 writer against a record built by hand and the reader against what that record can
// hold. It differs from version 7 in the 352-byte feeds and in having no surfaces chunk, so the
// toolpath switch comes right after the regions.
TEST(MopArchiveV61, WriterAndReaderAgreeOnTheEarlierFeedsLayout) {
  MopPtr op = Milling(102);
  PlainFeeds(op.m->feeds);
  ErrorKind rc = -1;
  MemoryArchive archive;
  {
    MemoryArchiveInstall installed(&archive);
    rc = MopArchiveWriteV61(nullptr, 1, op.m, 8);
  }
  ASSERT_EQ(rc, ERR_OK);
  const std::string bytes = archive.bytes();
  std::string expected = Head(op.m);
  PutBytesI32(&expected, 8);
  PutBytesI32(&expected, 555);
  PutImage(&expected, op.m->mill->global);
  expected.append(300, '0');
  PutImage(&expected, op.m->mill->engageRetract);
  expected.append(600, '0');
  PutImage(&expected, *op.m->clearance);
  expected.append(300, '0');
  expected += LegacyFeedsBytes();
  expected.append(300, '0');
  expected += Chunk([&] { return MopRegionsWrite(nullptr, kMopRegionsVersion, op.m->regions); });
  PutBytesI32(&expected, 1);  // no surfaces chunk in 6.1
  expected += Chunk([&] { return ClsWriteStream(op.m->cl, nullptr); });
  EXPECT_TRUE(bytes == expected) << bytes.size() << " vs " << expected.size();

  MopPtr back;
  int32_t toolRef = 0;
  {
    MemoryArchive in(bytes);
    MemoryArchiveInstall installed(&in);
    ASSERT_EQ(MopArchiveReadV61(nullptr, 1, &toolRef, &back.m), ERR_OK);
    EXPECT_EQ(in.position(), bytes.size());
  }
  EXPECT_EQ(toolRef, 8);
  EXPECT_EQ(std::memcmp(&back.m->mill->global, &op.m->mill->global, sizeof(MopGlobalParams_t)), 0);
  EXPECT_EQ(back.m->surfaces, nullptr);
  const ToolFeedsSpeeds_t& f = *back.m->feeds;
  EXPECT_EQ(f.changeStamp, 41);
  EXPECT_EQ(std::u16string(f.auxText2), u"AUX2");
  EXPECT_EQ(f.spindleSpeed, 1200);
  // The stored speed is 1200 and the original maximum was 4000. The copy means an old record never
  // starts with a maximum below its own speed.
  EXPECT_EQ(f.maxSpindleSpeed, 1200);  // the added double starts as a copy
  EXPECT_EQ(f.transferFeed, 16);
  EXPECT_EQ(f.auxFactor1, 0);
  EXPECT_EQ(f.auxValue3, 23);
  EXPECT_EQ(f.auxValue6, 32);
  EXPECT_EQ(f.auxInt, 5);
  EXPECT_EQ(f.spindleDirection, 0);
  EXPECT_EQ(f.feedFactorPercent, 100);
  EXPECT_EQ(f.firstCutPercent, 100);  // not stored: zero, then raised
  EXPECT_EQ(f.coolant, 0);
  EXPECT_EQ(RecordCount(back.m->cl), 5);

  // A version-6.1 record of type 104 reads as 102.
  std::string as104 = bytes;
  const std::string code = [] {
    std::string c;
    PutBytesI32(&c, 104);
    return c;
  }();
  // Overwrites the type in place, after the four-byte id and the 16-bit name, and leaves the rest
  // a milling record. That the read succeeds shows the change to 102 takes effect before the class
  // section is chosen, as in version 7 type 104 has no section at all.
  as104.replace(4 + 2 * kMopNameCapacity, 4, code);
  MopPtr upgraded;
  {
    MemoryArchive in(as104);
    MemoryArchiveInstall installed(&in);
    ASSERT_EQ(MopArchiveReadV61(nullptr, 1, nullptr, &upgraded.m), ERR_OK);
  }
  EXPECT_EQ(upgraded.m->type, 102);
}

// In version 6.1 the pattern types store neither the child count nor the 324-byte section of
// version 7, so they can be written without a child list. An origin keeps the same 396 bytes in
// both versions.
TEST(MopArchiveV61, PatternsAreHeadAndTrailerOnlyAndOriginsKeepTheirSection) {
  MopGlobalParams_t g{};
  g.fixtureCount = 2;
  for (int32_t type : {300, 301, 303, 304, 151}) {
    MopPtr op;
    ASSERT_EQ(type == 151 ? MopCreateOrigin(type, u"O", &g, &op.m) : MopCreateWithParams(type, u"P", &g, &op.m),
              ERR_OK);
    MemoryArchive archive;
    {
      MemoryArchiveInstall installed(&archive);
      ASSERT_EQ(MopArchiveWriteV61(nullptr, 1, op.m, 0), ERR_OK) << type;
    }
    const size_t section = type == 151 ? 396 : 0;
    EXPECT_EQ(archive.bytes().size(), static_cast<size_t>(kMopRecordHeadBytes) + section + 4) << type;
    MopPtr back;
    MemoryArchive in(archive.bytes());
    MemoryArchiveInstall installed(&in);
    ASSERT_EQ(MopArchiveReadV61(nullptr, 1, nullptr, &back.m), ERR_OK) << type;
    EXPECT_EQ(in.position(), archive.bytes().size()) << type;
  }
}

// A version-6 milling record built here from the layout: shorter images,
// one pad after the engage block, the earlier feeds, regions of version 6.
std::string Version6Milling(bool narrow, const std::string& feeds) {
  std::string b;
  PutBytesI32(&b, 12);
  auto text = [&](const std::u16string& t, size_t units) {
    if (!narrow) {
      // The text is lengthened by a full field of zeros first, so PutText can read its fixed
      // number of units without leaving the string.
      PutText(&b, (t + std::u16string(units, 0)).c_str(), units);
    } else {
      for (size_t i = 0; i < units; ++i) b.push_back(i < t.size() ? static_cast<char>(t[i]) : 0);
    }
  };
  text(u"\u00c4RGER", kMopNameCapacity);  // the byte 0xC4 in the narrow form
  PutBytesI32(&b, 30);
  text(u"NOTES", kMopNotesCapacity);
  text(u"PART", kMopNameCapacity);
  text(u"LABEL", kMopLabelCapacity);
  text(u"CODE", kMopCodeCapacity);
  PutBytesI32(&b, 6);   // tool reference
  PutBytesI32(&b, 66);  // tool stamp
  // The stored blocks are 1192, 912 and 352 bytes against 1288, 992 and 440 in memory. Each has
  // its own fill byte, so a test can see where the stored part ends and whether a block took bytes
  // of its neighbour. No byte before this one is 0x11, which lets a test find the block by
  // searching.
  b.append(1192, '\x11');
  b.append(300, '0');
  b.append(912, '\x22');
  b.append(300, '0');
  b.append(352, '\x33');
  b.append(300, '0');
  b += feeds;
  b.append(300, '0');
  PutBytesI32(&b, 0);  // regions chunk without entries
  PutBytesI32(&b, 0);  // no toolpath
  return b;
}

template <typename Reader>
MopPtr ReadWith(Reader read, const std::string& bytes, size_t* consumed = nullptr) {
  MopPtr back;
  MemoryArchive in(bytes);
  MemoryArchiveInstall installed(&in);
  EXPECT_EQ(read(nullptr, 1, nullptr, &back.m), ERR_OK);
  if (consumed != nullptr) *consumed = in.position();
  return back;
}

// The horizontal-finishing switches of the global block (stacking at byte
// 168, free edges whole at 172) read the bytes a version-6 record stores
// there, the default 0 meaning stacking off and free edges split;
// noLeads (engage byte 968) lies past the stored engage block and reads 0.
TEST(MopArchiveV6, FinishingSwitchesReadTheirBytesOfTheGlobalBlock) {
  struct Case {
    int32_t stacking, freeEdgeWhole;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{0, 1}}) {
    std::string bytes = Version6Milling(false, LegacyFeedsBytes());
    const size_t global = bytes.find('\x11');
    ASSERT_NE(global, std::string::npos);
    // Writes the two switches with the lowest byte first, so 1 becomes 01 00 00 00. Without this
    // they would hold the fill bytes and read as neither 0 nor 1.
    for (int k = 0; k < 4; ++k) {
      bytes[global + 168 + k] = static_cast<char>((c.stacking >> (8 * k)) & 0xff);
      bytes[global + 172 + k] = static_cast<char>((c.freeEdgeWhole >> (8 * k)) & 0xff);
    }
    MopPtr back = ReadWith(MopArchiveReadV6, bytes);
    ASSERT_NE(back.m, nullptr);
    EXPECT_EQ(back.m->mill->global.stacking, c.stacking);
    EXPECT_EQ(back.m->mill->global.freeEdgeWhole, c.freeEdgeWhole);
    EXPECT_EQ(back.m->mill->engageRetract.noLeads, 0);
    // The neighbours keep the stored bytes.
    const auto* g = reinterpret_cast<const unsigned char*>(&back.m->mill->global);
    // Byte 167 lies just before the first switch and byte 176 just after the second, so these
    // catch a reader that clears or moves more than the eight bytes.
    EXPECT_EQ(g[167], 0x11);
    EXPECT_EQ(g[176], 0x11);
  }
}

TEST(MopArchiveV6, ShorterBlocksAndTheEarlierFeeds) {
  std::string feeds = LegacyFeedsBytes();
  const std::string bytes = Version6Milling(false, feeds);
  size_t consumed = 0;
  MopPtr back = ReadWith(MopArchiveReadV6, bytes, &consumed);
  ASSERT_NE(back.m, nullptr);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(back.m->name[0], u'\u00c4');
  const auto* global = reinterpret_cast<const unsigned char*>(&back.m->mill->global);
  const auto* engage = reinterpret_cast<const unsigned char*>(&back.m->mill->engageRetract);
  const auto* clearance = reinterpret_cast<const unsigned char*>(back.m->clearance);
  // The stored bytes go to the start of the larger block and the remaining 96 must be zero. The
  // engage and clearance blocks are checked in the same way, with 80 and 88 bytes left over.
  for (size_t i = 0; i < 1288; ++i) ASSERT_EQ(global[i], i < 1192 ? 0x11 : 0) << i;
  for (size_t i = 0; i < 992; ++i) ASSERT_EQ(engage[i], i < 912 ? 0x22 : 0) << i;
  EXPECT_EQ(back.m->mill->engageRetract.noLeads, 0);  // leads on in every older record
  for (size_t i = 0; i < 440; ++i) ASSERT_EQ(clearance[i], i < 352 ? 0x33 : 0) << i;
  EXPECT_EQ(back.m->surfaces, nullptr);
  // Fields near the end of the feeds move up by 24 bytes, because the current layout has gained
  // fields before them. The spindle speed lies before the first of these and keeps its offset.
  EXPECT_EQ(DoubleAt(back.m->feeds, 360), 32);    // stored at 336
  EXPECT_EQ(DoubleAt(back.m->feeds, 152), 1200);  // stored at 152
  EXPECT_EQ(DoubleAt(back.m->feeds, 160), 1200);
  EXPECT_EQ(DoubleAt(back.m->feeds, 376), 100);
  EXPECT_EQ(DoubleAt(back.m->feeds, 384), 100);
}

TEST(MopArchiveV6, NarrowTextsAndThe256ByteFeeds) {
  // The narrow layout by hand: texts take 32 bytes instead of 64, so the first runs from 16 to 47
  // and the next double starts at 48. The numbers differ from field to field, so a value landing
  // in the wrong place is seen.
  std::string feeds(256, '\0');
  auto put = [&](size_t at, double v) { std::memcpy(feeds.data() + at, &v, 8); };
  auto puti = [&](size_t at, int32_t v) { std::memcpy(feeds.data() + at, &v, 4); };
  puti(0, 9);
  put(8, 1.25);
  // The byte 0xE4 must come out as one 16-bit letter after conversion. A reader that widened it as
  // a signed char would give 0xFFE4.
  std::memcpy(feeds.data() + 16, "T\xe4XT", 4);
  put(48, 2.25);
  std::memcpy(feeds.data() + 56, "SECOND", 6);
  put(88, 900);
  for (int i = 0; i < 6; ++i) put(96 + 8 * static_cast<size_t>(i), 100 + i);
  put(144, 106);
  puti(152, 1);
  for (int i = 0; i < 4; ++i) put(160 + 8 * static_cast<size_t>(i), 200 + i);
  std::memcpy(feeds.data() + 192, "THIRD", 5);
  put(224, 300);
  put(232, 301);
  put(240, 302);
  puti(248, 7);
  const std::string bytes = Version6Milling(true, feeds);
  size_t consumed = 0;
  MopPtr back = ReadWith(MopArchiveReadV6Narrow, bytes, &consumed);
  ASSERT_NE(back.m, nullptr);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(back.m->name[0], u'\u00c4');  // through the ANSI code page
  EXPECT_EQ(std::u16string(back.m->name), u"\u00c4RGER");
  EXPECT_EQ(std::u16string(back.m->partName), u"PART");
  const ToolFeedsSpeeds_t* f = back.m->feeds;
  EXPECT_EQ(f->changeStamp, 9);
  EXPECT_EQ(DoubleAt(f, 8), 1.25);
  EXPECT_EQ(std::u16string(f->auxText1), u"T\u00e4XT");
  EXPECT_EQ(DoubleAt(f, 80), 2.25);
  EXPECT_EQ(std::u16string(f->auxText2), u"SECOND");
  EXPECT_EQ(DoubleAt(f, 152), 900);
  // This reader leaves the maximum speed at 0, where the other two earlier readers copy the
  // spindle speed.
  EXPECT_EQ(DoubleAt(f, 160), 0);
  // The feeds move from 96 to 168: 64 bytes because two texts before them double in width, and 8
  // for the double at 160 that the old layout lacks. The third text moves what follows it by
  // another 32.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(DoubleAt(f, 168 + 8 * static_cast<size_t>(i)), 100 + i);
  EXPECT_EQ(DoubleAt(f, 216), 106);
  EXPECT_EQ(IntAt(f, 224), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(DoubleAt(f, 248 + 8 * static_cast<size_t>(i)), 200 + i);
  EXPECT_EQ(std::u16string(f->auxText3), u"THIRD");
  EXPECT_EQ(DoubleAt(f, 344), 300);
  EXPECT_EQ(DoubleAt(f, 352), 301);
  EXPECT_EQ(DoubleAt(f, 360), 302);
  EXPECT_EQ(IntAt(f, 368), 7);
  // The wide version 6 reader puts 100 at these two offsets; the narrow one leaves them 0, so the
  // two readers must not be merged without keeping this difference.
  EXPECT_EQ(DoubleAt(f, 376), 0);
  EXPECT_EQ(DoubleAt(f, 384), 0);
}

TEST(MopArchiveV6, OriginsAndPatternsAreHeadAndTrailerOnly) {
  for (int32_t type : {151, 152, 300, 301, 302, 303, 304}) {
    std::string b;
    PutBytesI32(&b, 1);
    b.append(2 * kMopNameCapacity, '\0');
    PutBytesI32(&b, type);
    // Zero texts of two bytes a unit, with the type already in its place after the name. Here the
    // switch follows the head directly, even for the origin types, so an origin is read without an
    // origin block.
    b.append(2 * (kMopNotesCapacity + kMopNameCapacity + kMopLabelCapacity + kMopCodeCapacity), '\0');
    PutBytesI32(&b, 0);
    size_t consumed = 0;
    MopPtr back = ReadWith(MopArchiveReadV6, b, &consumed);
    ASSERT_NE(back.m, nullptr) << type;
    EXPECT_EQ(consumed, b.size()) << type;
    EXPECT_EQ(back.m->origin, nullptr) << type;
    // Saved as version 6.1, which has no pattern sections either: a pattern
    // needs no milling block there (an origin without its block cannot be saved).
    MemoryArchive out;
    MemoryArchiveInstall installed(&out);
    EXPECT_EQ(MopArchiveWriteV61(nullptr, 1, back.m, 0), type == 151 || type == 152 ? ERR_BAD_ARG : ERR_OK) << type;
  }
}

// Applies the rule of the version 7 cut test to the three earlier readers: a shortened record
// gives a read error and the out pointer keeps its marker.
TEST(MopArchiveV6, EveryCutOfEveryEarlierLayoutFails) {
  MopPtr op = Milling(30);
  PlainFeeds(op.m->feeds);
  MemoryArchive archive;
  {
    MemoryArchiveInstall installed(&archive);
    ASSERT_EQ(MopArchiveWriteV61(nullptr, 1, op.m, 8), ERR_OK);
  }
  const struct {
    ErrorKind (*read)(FILE*, int32_t, int32_t*, Mop_t**);
    std::string bytes;
  } cases[] = {{MopArchiveReadV61, archive.bytes()},
               {MopArchiveReadV6, Version6Milling(false, LegacyFeedsBytes())},
               {MopArchiveReadV6Narrow, Version6Milling(true, std::string(256, '\0'))}};
  for (const auto& c : cases) {
    // Below 4000 every length is tried, and from there on every seventh.
    for (size_t n = 0; n < c.bytes.size(); n += (n < 4000 ? 1 : 7)) {
      Mop_t* out = reinterpret_cast<Mop_t*>(&n);
      MemoryArchive in(c.bytes.substr(0, n));
      MemoryArchiveInstall installed(&in);
      const ErrorKind rc = c.read(nullptr, 1, nullptr, &out);
      EXPECT_TRUE(rc == ERR_READ || rc == ERR_FAILED) << n << " " << rc;
      EXPECT_EQ(out, reinterpret_cast<Mop_t*>(&n)) << n;
    }
  }
}

// ---- Reference records made by tests/data/operations/make_operation_golden.py --------

std::string Golden(int32_t type) {
  const std::string path = std::string(QUENLOW_TEST_DATA) + "/operations/op7_" + std::to_string(type) + ".bin";
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string out;
  if (f == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

// The script's block pattern: the stamp, then byte i = (7 i + seed) & 0xFF.
template <typename T>
bool IsPattern(const T* block, int seed, int32_t stamp, size_t zeroAt = SIZE_MAX) {
  if (block == nullptr) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(block);
  int32_t s = 0;
  std::memcpy(&s, b, 4);
  if (s != stamp) return false;
  for (size_t i = 4; i < sizeof(T); ++i) {
    const unsigned char expected = i >= zeroAt && i < zeroAt + 4 ? 0 : static_cast<unsigned char>((7 * i + seed) & 0xFF);
    if (b[i] != expected) return false;
  }
  return true;
}

TEST(MopArchiveGolden, EveryClassSectionReadsAndWritesBackByteForByte) {
  Ring_t* children = nullptr;
  RingCreate(sizeof(Mop_t*), &children);
  Mop_t* none = nullptr;
  // Three null entries are enough for the pattern types, as their sections record how many
  // children there are and nothing about them.
  for (int i = 0; i < 3; ++i) RingAdd(children, &none);
  for (int32_t type : {30, 100, 101, 151, 152, 300, 301, 302, 303, 304, 401, 104, 150, 999}) {
    const std::string bytes = Golden(type);
    ASSERT_FALSE(bytes.empty()) << type;
    MopPtr op;
    int32_t toolRef = 0;
    size_t consumed = 0;
    ASSERT_EQ(ReadBack(bytes, 1, &toolRef, &op.m, &consumed), ERR_OK) << type;
    EXPECT_EQ(consumed, bytes.size()) << type;
    const Mop_t* m = op.m;
    EXPECT_EQ(m->type, type);
    // The id is derived from the type, so type 30 has 930; a file stored under the wrong name
    // fails here.
    EXPECT_EQ(m->id, 900 + type);
    EXPECT_EQ(std::u16string(m->notes), u"NOTES");
    EXPECT_EQ(std::u16string(m->label), u"LABEL");
    if (type == 30 || type == 100) {
      EXPECT_EQ(toolRef, 17);
      EXPECT_EQ(m->toolStamp, 555);
      EXPECT_TRUE(IsPattern(m->clearance, 3, 13));
      EXPECT_TRUE(IsPattern(m->feeds, 4, 14));
    } else {
      EXPECT_EQ(toolRef, -1) << type;
    }
    if (type == 30) {
      // The four bytes from 280 are zero in the stored global block, unlike the rest of the
      // pattern.
      EXPECT_TRUE(IsPattern(&m->mill->global, 1, 11, 280));
      EXPECT_TRUE(IsPattern(&m->mill->engageRetract, 2, 12));
      const MopSurfaceSets_t zero{};
      EXPECT_EQ(std::memcmp(&m->mill->surfaceSets, &zero, sizeof zero), 0);
    }
    if (type == 100) {
      EXPECT_TRUE(IsPattern(m->holeParams, 5, 15));
      EXPECT_TRUE(IsPattern(m->holeCycle, 6, 16));
    }
    if (type == 101) {
      EXPECT_EQ(m->rotate->stamp, 21);
      EXPECT_EQ(m->rotate->reverse, 1);
      EXPECT_EQ(m->rotate->angle, 90.5);
      EXPECT_EQ(m->rotate->mode, 2);
      EXPECT_EQ(m->rotate->steps, 4);
    }
    if (type == 151 || type == 152) {
      EXPECT_EQ(m->origin->frame.origin.z, 3);
      EXPECT_EQ(m->origin->frame.axes.m[3], -1);
      EXPECT_EQ(m->mill->global.fixtureStart, 54);
      EXPECT_EQ(m->mill->global.fixtureCount, 3);
    }
    // Our writer gives the same bytes.
    op.m->children = children;
    ErrorKind rc = -1;
    // A reference of -1 means the record holds none, and the 0 passed instead does not appear in
    // the output for those types.
    const std::string written = Written(op.m, 1, toolRef < 0 ? 0 : toolRef, &rc);
    op.m->children = nullptr;
    ASSERT_EQ(rc, ERR_OK) << type;
    EXPECT_TRUE(written == bytes) << type << ": " << written.size() << " vs " << bytes.size();
  }
  RingDestroy(&children);
}

// The earlier milling test takes its sub-records from their own writers. Here regions, surfaces
// and toolpath come from stored bytes, so a change made alike in a sub-record's writer and reader
// is still caught.
TEST(MopArchiveGolden, MillingWithRegionsSurfacesAndAToolpath) {
  const std::string path = std::string(QUENLOW_TEST_DATA) + "/operations/op7_30_full.bin";
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string bytes;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  MopPtr op;
  int32_t toolRef = 0;
  size_t consumed = 0;
  ASSERT_EQ(ReadBack(bytes, 1, &toolRef, &op.m, &consumed), ERR_OK);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(toolRef, 17);
  EXPECT_TRUE(IsPattern(&op.m->mill->global, 1, 11, 280));
  EXPECT_TRUE(IsPattern(&op.m->mill->engageRetract, 2, 12));
  EXPECT_TRUE(IsPattern(op.m->clearance, 3, 13));
  EXPECT_TRUE(IsPattern(op.m->feeds, 4, 14));
  EXPECT_EQ(MopRegionsCount(op.m->regions), 8);
  EXPECT_EQ(op.m->regions->stamp, 1234);
  EXPECT_EQ(MopSurfacesCount(op.m->surfaces, 3) + MopSurfacesCount(op.m->surfaces, 1), 2);
  ASSERT_NE(op.m->cl, nullptr);
  EXPECT_NE(op.m->cl->records, nullptr);
  ErrorKind rc = -1;
  const std::string written = Written(op.m, 1, toolRef, &rc);
  ASSERT_EQ(rc, ERR_OK);
  EXPECT_TRUE(written == bytes) << written.size() << " vs " << bytes.size();
}

}  // namespace

// Feature records: the base record of versions 1 to 3, the hole's record and
// typed records, against records laid out from the record layouts by
// tests/data/features/make_records.py, round trips of feature trees, and
// damaged records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/BSPersistentID.h"
#include "base/error.h"
#include "base/stream.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "features/MachHoleFeature.h"
#include "features/MachiningFeature.h"
#include "tests/support/machining_feature_fixture.h"
#include "tests/support/memory_archive.h"
#include "trace/trace.h"

namespace {

std::string FeatureData(const std::string& file) {
  std::ifstream in(std::string(QUENLOW_TEST_DATA) + "/features/" + file, std::ios::binary);
  EXPECT_TRUE(in.good()) << file;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using FeaturePtr = std::unique_ptr<CMachFeature>;

// A typed read of the bytes; the result code and the feature (null on failure).
ErrorKind ReadTypedBytes(const std::string& bytes, FeaturePtr* out, size_t* consumed = nullptr) {
  MemoryArchive archive(bytes);
  MemoryArchiveInstall installed(&archive);
  CMachFeature* f = reinterpret_cast<CMachFeature*>(&archive);  // must be replaced
  const ErrorKind rc = MachFeatureReadTyped(nullptr, &f);
  out->reset(f);
  if (consumed != nullptr) *consumed = archive.position();
  return rc;
}

// A base read of the bytes into the feature.
ErrorKind ReadBaseBytes(const std::string& bytes, CMachFeature* f, size_t* consumed = nullptr) {
  MemoryArchive archive(bytes);
  MemoryArchiveInstall installed(&archive);
  const ErrorKind rc = f->CMachFeature::Read(nullptr);
  if (consumed != nullptr) *consumed = archive.position();
  return rc;
}

std::string WrittenTyped(CMachFeature* f, ErrorKind* rc = nullptr) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  const ErrorKind r = MachFeatureWriteTyped(nullptr, f);
  if (rc != nullptr) *rc = r;
  return archive.bytes();
}

std::string WrittenBase(CMachFeature* f) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  EXPECT_EQ(f->CMachFeature::Write(nullptr), ERR_OK);
  return archive.bytes();
}

std::u16string Name(const CMachFeature& f) { return std::u16string(f.name); }

PlatformGuid_t Guid(uint32_t d1, uint16_t d2, uint16_t d3, std::vector<uint8_t> tail) {
  PlatformGuid_t g{d1, d2, d3, {}};
  std::memcpy(g.data4, tail.data(), 8);
  return g;
}

bool SameGuid(const PlatformGuid_t& a, const PlatformGuid_t& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// The fields of the script's GUIDs.
const PlatformGuid_t kG1 = Guid(0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8});
const PlatformGuid_t kG2 = Guid(0xa1b2c3d4, 0x0102, 0xfffe, {9, 10, 11, 12, 13, 14, 15, 16});
const PlatformGuid_t kG3 = Guid(0x01020304, 0xbeef, 0x0001, {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87});
const PlatformGuid_t kGid = Guid(0xcafef00d, 0x1234, 0x5678, {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3});

void ExpectScriptId(const BsPersistentId_t& id, int32_t kind) {
  SCOPED_TRACE(kind);
  EXPECT_EQ(id.kind, kind);
  if (kind == 0 || kind == 2 || kind == 3 || kind == 4) {
    EXPECT_TRUE(SameGuid(id.id, kGid));
  }
  const std::string blob(reinterpret_cast<const char*>(id.blob), id.blob == nullptr ? 0 : id.blobSize);
  switch (kind) {
    case 1: EXPECT_EQ(blob, "abc"); break;
    case 2: EXPECT_EQ(id.value, -77); break;
    case 3:
      for (int i = 0; i < 10; ++i) EXPECT_EQ(id.ints[i], 100 + i);
      break;
    case 4: EXPECT_EQ(blob, std::string("\x00\xff\x10\x20", 4)); break;
    case 5:
      EXPECT_EQ(id.value, 2);
      EXPECT_EQ(blob, "xyUVW");
      break;
    default: break;
  }
}

void ExpectScriptPlacements(const CMachFeature& f, size_t count) {
  ASSERT_EQ(f.placements.size(), count);
  const double first[12] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double second[12] = {-4.5, 0.25, 10, 0, 0.6, 0.8, 1, 0, 0, 0, 0.8, -0.6};
  for (size_t i = 0; i < count; ++i) {
    const double* want = i == 0 ? first : second;
    const CvFrame_t& fr = f.placements[i]->frame;
    EXPECT_EQ(fr.origin.x, want[0]);
    EXPECT_EQ(fr.origin.y, want[1]);
    EXPECT_EQ(fr.origin.z, want[2]);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(fr.axes.m[k], want[3 + k]) << i << " " << k;
    EXPECT_EQ(f.placements[i]->owner, &f);
  }
}

// The nested pair of the script: outer (serial 600, GUID 2) holding inner
// (serial 601, GUID 3), both holes without placements or profile.
void ExpectScriptNest(const CMachFeature& f) {
  ASSERT_EQ(f.subFeatures.size(), 1u);
  const CMachFeature* outer = f.subFeatures[0];
  EXPECT_EQ(outer->parent, &f);
  EXPECT_EQ(const_cast<CMachFeature*>(outer)->GetType(), MACHFEATURE_HOLE);
  EXPECT_EQ(Name(*outer), u"outer");
  EXPECT_EQ(outer->serialId, 600);
  EXPECT_TRUE(SameGuid(outer->guid, kG2));
  ASSERT_EQ(outer->subFeatures.size(), 1u);
  const CMachFeature* inner = outer->subFeatures[0];
  EXPECT_EQ(inner->parent, outer);
  EXPECT_EQ(Name(*inner), u"inner");
  EXPECT_EQ(inner->serialId, 601);
  EXPECT_TRUE(SameGuid(inner->guid, kG3));
  EXPECT_FALSE(inner->HasSourceId());
  EXPECT_EQ(static_cast<const CMachHoleFeature*>(inner)->profile, nullptr);
}

TEST(FeatureRecords, BaseRecordsOfEveryVersionReadIntoTheScriptsValues) {
  struct Case {
    const char* file;
    const char16_t* name;
    int32_t tag;
    int32_t storedSerial;
    PlatformGuid_t guid;
    size_t placements;
    int32_t sourceKind;   // -1: none
    size_t ids;           // an id of every kind, in kind order
    const char* subs;     // "": none, "leaf": one bare hole, "nest": the nested pair
  };
  const Case cases[] = {
      // Version 1: obsolete entries dropped, no source id, no sub-features.
      {"base_v1.bin", u"Bohrung \u00e9\u4e2d", 1, 41, kG1, 2, -1, 0, ""},
      // Version 2: no id list.
      {"base_v2.bin", u"v2", 0, 42, kG2, 1, 2, 0, "leaf"},
      {"base_v3.bin", u"top", 5, 43, kG1, 0, 4, 6, "nest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = FeatureData(c.file);
    CTestFeature f(MACHFEATURE_HOLE);
    size_t used = 0;
    ASSERT_EQ(ReadBaseBytes(bytes, &f, &used), ERR_OK);
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(Name(f), c.name);
    EXPECT_EQ(f.tag, c.tag);
    // Read with placements, a feature draws a new serial id; without, it
    // keeps the stored one.
    EXPECT_EQ(f.serialId == c.storedSerial, c.placements == 0);
    EXPECT_TRUE(SameGuid(f.guid, c.guid));
    ExpectScriptPlacements(f, c.placements);
    ExpectScriptId(f.sourceId, c.sourceKind);
    ASSERT_EQ(f.sourceIds.size(), c.ids);
    for (size_t k = 0; k < c.ids; ++k) ExpectScriptId(*f.sourceIds[k], static_cast<int32_t>(k));
    const std::string subs = c.subs;
    if (subs.empty()) {
      EXPECT_TRUE(f.subFeatures.empty());
    } else if (subs == "leaf") {
      ASSERT_EQ(f.subFeatures.size(), 1u);
      EXPECT_EQ(Name(*f.subFeatures[0]), u"leaf");
      EXPECT_EQ(f.subFeatures[0]->serialId, 500);
      EXPECT_TRUE(f.subFeatures[0]->subFeatures.empty());
    } else {
      ExpectScriptNest(f);
    }
  }
}

TEST(FeatureRecords, VersionThreeRecordIsWrittenByteForByte) {
  const std::string bytes = FeatureData("base_v3.bin");
  CTestFeature f(MACHFEATURE_HOLE);
  ASSERT_EQ(ReadBaseBytes(bytes, &f), ERR_OK);
  EXPECT_EQ(WrittenBase(&f), bytes);
}

TEST(FeatureRecords, TypedHoleRecordReadsAndIsWrittenByteForByte) {
  const std::string bytes = FeatureData("hole_typed.bin");
  FeaturePtr f;
  size_t used = 0;
  ASSERT_EQ(ReadTypedBytes(bytes, &f, &used), ERR_OK);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(used, bytes.size());
  ASSERT_EQ(f->GetType(), MACHFEATURE_HOLE);
  auto* hole = static_cast<CMachHoleFeature*>(f.get());
  EXPECT_EQ(Name(*hole), u"counterbore");
  EXPECT_EQ(hole->classVersion, 1);
  EXPECT_TRUE(SameGuid(hole->guid, kG1));
  ExpectScriptPlacements(*hole, 2);
  EXPECT_NE(hole->serialId, 44);
  ExpectScriptId(hole->sourceId, 5);
  ASSERT_EQ(hole->sourceIds.size(), 6u);
  for (int32_t k = 0; k < 6; ++k) ExpectScriptId(*hole->sourceIds[k], k);
  ExpectScriptNest(*hole);
  ASSERT_NE(hole->profile, nullptr);
  ASSERT_EQ(RingCount(hole->profile), 4);
  const double want[4][3] = {{5, 0, 0}, {5, 0, -4}, {3, 0, -4}, {3, 0, -10}};
  const RingNode_t* node = hole->profile->nodes;
  for (int i = 0; i < 4; ++i, node = RingNodeNext(node)) {
    const TraceVertex_t* v = TraceNodeVertex(node);
    EXPECT_EQ(v->x, want[i][0]);
    EXPECT_EQ(v->y, want[i][1]);
    EXPECT_EQ(v->z, want[i][2]);
    EXPECT_EQ(v->flags, i == 2 ? TRACE_VF_MARK : 0);
  }
  EXPECT_EQ(hole->GetDepth(), 10.0);
  // With the stored serial id back, the writer gives the script's bytes.
  hole->serialId = 44;
  EXPECT_EQ(WrittenTyped(hole), bytes);
}

// ---- Round trips ------------------------------------------------------------------

Trace_t* CounterboreProfile() {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  const double pts[4][2] = {{5, 0}, {5, -4}, {3, -4}, {3, -10}};
  for (const auto& p : pts) {
    TraceVertex_t v{};
    v.x = p[0];
    v.z = p[1];
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

BsPersistentId_t BlobId(const char* text) {
  BsPersistentId_t id{};
  id.kind = BSPERSISTENTID_BLOB;
  id.blobSize = static_cast<int32_t>(std::strlen(text));
  id.blob = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
  return id;
}

// A tree of holes: a root with two placements, a profile and ids, holding a
// hole with a placement and a profile, which holds a bare hole.
FeaturePtr HoleTree() {
  auto root = std::make_unique<CMachHoleFeature>();
  std::u16string text = u"root hole";
  std::memcpy(root->name, text.c_str(), 2 * (text.size() + 1));
  root->profile = CounterboreProfile();
  const Vec3_t a{1, 2, 3};
  const Vec3_t b{4, 5, 6};
  EXPECT_EQ(root->AddPlacementAt(&a), ERR_OK);
  EXPECT_EQ(root->AddPlacementAt(&b), ERR_OK);
  auto* middle = new CMachHoleFeature();
  middle->profile = CounterboreProfile();
  EXPECT_EQ(middle->AddPlacementAt(&b), ERR_OK);
  auto* leaf = new CMachHoleFeature();
  middle->name[0] = u'm';
  leaf->name[0] = u'l';
  EXPECT_TRUE(root->AddSubFeature(middle));
  EXPECT_TRUE(middle->AddSubFeature(leaf));
  const BsPersistentId_t source = BlobId("face 12");
  EXPECT_EQ(root->SetSourceId(&source), ERR_OK);
  BsPersistentId_t one = BlobId("edge 1");
  BsPersistentId_t two{};
  two.kind = BSPERSISTENTID_GUID_INT;
  two.value = 99;
  EXPECT_EQ(root->SetSourceIds({&one, &two}), ERR_OK);
  return FeaturePtr(root.release());
}

void ExpectSameTree(CMachFeature* a, CMachFeature* b) {
  EXPECT_EQ(a->GetType(), b->GetType());
  EXPECT_EQ(Name(*a), Name(*b));
  EXPECT_EQ(a->tag, b->tag);
  EXPECT_TRUE(SameGuid(a->guid, b->guid));
  EXPECT_EQ(a->placements.empty() ? a->serialId == b->serialId : a->serialId != b->serialId, true);
  ASSERT_EQ(a->placements.size(), b->placements.size());
  for (size_t i = 0; i < a->placements.size(); ++i) {
    EXPECT_EQ(std::memcmp(&a->placements[i]->frame, &b->placements[i]->frame, sizeof(CvFrame_t)), 0);
  }
  EXPECT_EQ(BsPersistentIdEqual(&a->sourceId, &b->sourceId) == 1 || (!a->HasSourceId() && !b->HasSourceId()), true);
  ASSERT_EQ(a->sourceIds.size(), b->sourceIds.size());
  for (size_t i = 0; i < a->sourceIds.size(); ++i) EXPECT_EQ(BsPersistentIdEqual(a->sourceIds[i], b->sourceIds[i]), 1);
  auto* ha = static_cast<CMachHoleFeature*>(a);
  auto* hb = static_cast<CMachHoleFeature*>(b);
  EXPECT_EQ(ha->profile == nullptr, hb->profile == nullptr);
  if (ha->profile != nullptr && hb->profile != nullptr) {
    EXPECT_EQ(ha->GetDepth(), hb->GetDepth());
  }
  ASSERT_EQ(a->subFeatures.size(), b->subFeatures.size());
  for (size_t i = 0; i < a->subFeatures.size(); ++i) {
    EXPECT_EQ(b->subFeatures[i]->parent, b);
    ExpectSameTree(a->subFeatures[i], b->subFeatures[i]);
  }
}

TEST(FeatureRecords, TreeOfHolesRoundTrips) {
  FeaturePtr tree = HoleTree();
  const std::string bytes = WrittenTyped(tree.get());
  FeaturePtr back;
  ASSERT_EQ(ReadTypedBytes(bytes, &back), ERR_OK);
  ASSERT_NE(back, nullptr);
  ExpectSameTree(tree.get(), back.get());
  // Written again with the old serial ids, the bytes are the same.
  std::vector<CMachFeature*> a{tree.get()};
  std::vector<CMachFeature*> b{back.get()};
  tree->CollectSubFeatures(&a);
  back->CollectSubFeatures(&b);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) b[i]->serialId = a[i]->serialId;
  EXPECT_EQ(WrittenTyped(back.get()), bytes);
}

TEST(FeatureRecords, HoleWithoutProfileWritesFlagZero) {
  for (bool emptyTrace : {false, true}) {
    CMachHoleFeature hole;
    if (emptyTrace) {
      ASSERT_EQ(TraceCreate(&hole.profile), ERR_OK);
    }
    const std::string bytes = WrittenTyped(&hole);
    // Type, base record without placements, ids or sub-features, then 1, 0.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(GetBytesI32(bytes, bytes.size() - 8), 1);
    EXPECT_EQ(GetBytesI32(bytes, bytes.size() - 4), 0);
    FeaturePtr back;
    ASSERT_EQ(ReadTypedBytes(bytes, &back), ERR_OK);
    EXPECT_EQ(static_cast<CMachHoleFeature*>(back.get())->profile, nullptr);
  }
}

TEST(FeatureRecords, NameWithoutTerminatorIsCutInsideTheField) {
  CMachHoleFeature hole;
  for (int i = 0; i < kMachFeatureNameCapacity; ++i) hole.name[i] = static_cast<char16_t>(u'a' + i % 26);
  std::string bytes = WrittenTyped(&hole);
  // The writer ends the name inside the field: unit 259 is a zero.
  EXPECT_EQ(bytes[8 + 2 * 258], 0);
  EXPECT_EQ(bytes[8 + 2 * 258 + 1], 0);
  // A file whose name fills all 259 units, with junk in none of them.
  bytes[8 + 2 * 258] = 'z';
  FeaturePtr back;
  ASSERT_EQ(ReadTypedBytes(bytes, &back), ERR_OK);
  EXPECT_EQ(back->name[kMachFeatureNameCapacity - 1], 0);
  EXPECT_EQ(Name(*back).size(), static_cast<size_t>(kMachFeatureNameCapacity - 1));
  // A name ended early: the units after its terminator are zeroed.
  bytes[8 + 2 * 3] = 0;
  bytes[8 + 2 * 3 + 1] = 0;
  ASSERT_EQ(ReadTypedBytes(bytes, &back), ERR_OK);
  EXPECT_EQ(Name(*back), u"abc");
  for (int i = 3; i < kMachFeatureNameCapacity; ++i) EXPECT_EQ(back->name[i], 0) << i;
}

TEST(FeatureRecords, SourceIdOfAnUnknownKindKeepsItsKindWordAlone) {
  CMachHoleFeature hole;
  hole.sourceId.kind = 9;
  const std::string bytes = WrittenTyped(&hole);
  FeaturePtr back;
  size_t used = 0;
  ASSERT_EQ(ReadTypedBytes(bytes, &back, &used), ERR_OK);
  EXPECT_EQ(used, bytes.size());
  EXPECT_EQ(back->sourceId.kind, 9);
  EXPECT_TRUE(back->HasSourceId());
  EXPECT_EQ(WrittenTyped(back.get()), bytes);
}

// ---- Refused and damaged records ------------------------------------------------

TEST(FeatureRecords, TypedCodesWithoutAClassGiveNoFeature) {
  std::vector<int32_t> codes{0, 13, -5};
  for (int32_t code = 1; code <= 12; ++code) {
    if (MachFeatureTypeInfo(code)->create == nullptr) codes.push_back(code);
  }
  for (int32_t code : codes) {
    std::string bytes;
    PutBytesI32(&bytes, code);
    bytes += FeatureData("hole_typed.bin").substr(4);
    FeaturePtr f;
    EXPECT_EQ(ReadTypedBytes(bytes, &f), ERR_EMPTY) << code;
    EXPECT_EQ(f, nullptr);
  }
}

TEST(FeatureRecords, AClassOfTypeZeroIsNotWritten) {
  CTestFeature none(MACHFEATURE_NONE);
  ErrorKind rc = ERR_OK;
  EXPECT_EQ(WrittenTyped(&none, &rc), "");
  EXPECT_EQ(rc, ERR_FAILED);
  // Nor is a tree that holds one: the writer stops at it.
  CMachHoleFeature hole;
  auto* sub = new CTestFeature(MACHFEATURE_NONE);
  ASSERT_TRUE(hole.AddSubFeature(sub));
  WrittenTyped(&hole, &rc);
  EXPECT_EQ(rc, ERR_FAILED);
  EXPECT_EQ(MachFeatureWriteTyped(nullptr, &hole), ERR_BAD_ARG);  // no stream installed
  FeaturePtr f;
  CMachFeature* out = nullptr;
  EXPECT_EQ(MachFeatureReadTyped(nullptr, &out), ERR_BAD_ARG);
}

TEST(FeatureRecords, AFullDiskIsAWriteFailure) {
  FeaturePtr tree = HoleTree();
  const std::string whole = WrittenTyped(tree.get());
  for (size_t limit = 0; limit < whole.size(); limit += 7) {
    MemoryArchive archive;
    archive.SetWriteLimit(limit);
    MemoryArchiveInstall installed(&archive);
    EXPECT_EQ(MachFeatureWriteTyped(nullptr, tree.get()), ERR_WRITE) << limit;
  }
}

TEST(FeatureRecords, RecordsCutAtEveryByteAreShortReads) {
  for (const char* file : {"base_v1.bin", "base_v2.bin", "base_v3.bin", "hole_typed.bin"}) {
    SCOPED_TRACE(file);
    const std::string whole = FeatureData(file);
    const bool typed = std::string(file) == "hole_typed.bin";
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      const std::string part = whole.substr(0, cut);
      if (typed) {
        FeaturePtr f;
        ASSERT_EQ(ReadTypedBytes(part, &f), ERR_READ) << cut;
        ASSERT_EQ(f, nullptr);
      } else {
        CTestFeature f(MACHFEATURE_HOLE);
        ASSERT_EQ(ReadBaseBytes(part, &f), ERR_READ) << cut;
      }
    }
  }
}

TEST(FeatureRecords, WhatWasReadBeforeAFailureStays) {
  const std::string whole = FeatureData("base_v3.bin");
  // Cut inside the id list: name, GUID and source id are in, the list partly.
  const size_t cut = whole.size() - 1300;
  CTestFeature f(MACHFEATURE_HOLE);
  ASSERT_EQ(ReadBaseBytes(whole.substr(0, cut), &f), ERR_READ);
  EXPECT_EQ(Name(f), u"top");
  EXPECT_TRUE(SameGuid(f.guid, kG1));
  EXPECT_EQ(f.sourceId.kind, 4);
  EXPECT_TRUE(f.subFeatures.empty());
}

TEST(FeatureRecords, UnknownVersionsAreShortReads) {
  const std::string v3 = FeatureData("base_v3.bin");
  for (int32_t version : {0, -1, 4, 1000}) {
    std::string bytes;
    PutBytesI32(&bytes, version);
    bytes += v3.substr(4);
    CTestFeature f(MACHFEATURE_HOLE);
    size_t used = 0;
    EXPECT_EQ(ReadBaseBytes(bytes, &f, &used), ERR_READ) << version;
    EXPECT_EQ(used, 4u);
    EXPECT_EQ(Name(f), u"");
  }
  // A hole record of class version 2.
  CMachHoleFeature hole;
  hole.profile = CounterboreProfile();
  std::string bytes = WrittenTyped(&hole);
  const size_t at = bytes.size() - (4 + 4 + 4 + 4 * 28);  // class version ahead of flag and profile
  ASSERT_EQ(GetBytesI32(bytes, at), 1);
  bytes[at] = 2;
  FeaturePtr f;
  EXPECT_EQ(ReadTypedBytes(bytes, &f), ERR_READ);
  EXPECT_EQ(f, nullptr);
}

// A typed hole without placements or ids holding one sub-feature is `open`,
// the sub-feature's record, then `close` (the hole's class version and flag).
struct HoleWrapper {
  std::string open;
  std::string close;
};

HoleWrapper WrapperBytes() {
  CMachHoleFeature hole;
  const std::string bytes = WrittenTyped(&hole);
  // The base record ends with the sub-feature count 0; then class version, flag.
  const size_t tail = 4 + 4 + 4;
  HoleWrapper w;
  w.open = bytes.substr(0, bytes.size() - tail);
  PutBytesI32(&w.open, 1);
  w.close = bytes.substr(bytes.size() - 8);
  return w;
}

TEST(FeatureRecords, NegativeAndAbsurdCountsAreShortReads) {
  CMachHoleFeature hole;
  const std::string plain = WrittenTyped(&hole);
  // Count positions: placements, id list, sub-features (from the end).
  const size_t head = 4 + 4 + 2 * 259 + 4 + 4 + 16;
  const size_t positions[] = {head, head + 4 + 4 + 4, head + 4 + 4 + 4 + 4};
  for (size_t at : positions) {
    for (int32_t count : {-1, -2147483647 - 1, 2147483647, 100000}) {
      std::string bytes = plain;
      ASSERT_EQ(GetBytesI32(bytes, at), 0) << at;
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((static_cast<uint32_t>(count) >> (8 * i)) & 0xff);
      FeaturePtr f;
      const ErrorKind rc = ReadTypedBytes(bytes, &f);
      // A positive sub-feature count goes on to read the hole's class version
      // (1) as a type code, then what follows as its record.
      if (at == positions[2] && count > 0) {
        EXPECT_NE(rc, ERR_OK) << count;
      } else {
        EXPECT_EQ(rc, ERR_READ) << at << " " << count;
      }
      EXPECT_EQ(f, nullptr);
    }
  }
}

TEST(FeatureRecords, SubFeaturesNestAtMostTheReadDepth) {
  // The innermost hole, then each level wraps the one below.
  CMachHoleFeature leaf;
  const std::string leafBytes = WrittenTyped(&leaf);
  const HoleWrapper wrapper = WrapperBytes();
  struct Case {
    int depth;  // typed records in a chain, the outermost counted
    ErrorKind rc;
  };
  for (const Case& c : {Case{kMachFeatureMaxReadDepth, ERR_OK}, Case{kMachFeatureMaxReadDepth + 1, ERR_READ},
                        Case{10000, ERR_READ}}) {
    std::string bytes;
    bytes.reserve(c.depth * (wrapper.open.size() + wrapper.close.size()) + leafBytes.size());
    for (int i = 1; i < c.depth; ++i) bytes += wrapper.open;
    bytes += leafBytes;
    for (int i = 1; i < c.depth; ++i) bytes += wrapper.close;
    FeaturePtr f;
    ASSERT_EQ(ReadTypedBytes(bytes, &f), c.rc) << c.depth;
    if (c.rc != ERR_OK) continue;
    std::vector<CMachFeature*> all;
    f->CollectSubFeatures(&all);
    EXPECT_EQ(all.size(), static_cast<size_t>(c.depth - 1));
  }
  // A failed deep read leaves the depth count as it was: a plain read still works.
  FeaturePtr f;
  EXPECT_EQ(ReadTypedBytes(leafBytes, &f), ERR_OK);
}

// A chain of `levels` holes, the root first; each below the one before.
std::vector<CMachHoleFeature*> HoleChain(int levels) {
  std::vector<CMachHoleFeature*> chain;
  for (int i = 0; i < levels; ++i) {
    chain.push_back(new CMachHoleFeature());
    if (i > 0) {
      EXPECT_TRUE(chain[i - 1]->AddSubFeature(chain[i])) << i;
    }
  }
  return chain;
}

int ChainLevels(CMachFeature* f) {
  int levels = 0;
  for (; f != nullptr; f = f->subFeatures.empty() ? nullptr : f->subFeatures.front()) ++levels;
  return levels;
}

TEST(FeatureRecords, TreesDeeperThanTheReaderTakesAreNeitherBuiltNorWritten) {
  constexpr int kMost = kMachFeatureMaxReadDepth;
  // The deepest tree the reader takes is built, written and read back whole.
  std::vector<CMachHoleFeature*> chain = HoleChain(kMost);
  FeaturePtr root(chain.front());
  EXPECT_EQ(MachFeatureTreeLevels(root.get(), 1000), kMost);
  ErrorKind rc = ERR_FAILED;
  const std::string bytes = WrittenTyped(root.get(), &rc);
  ASSERT_EQ(rc, ERR_OK);
  FeaturePtr back;
  ASSERT_EQ(ReadTypedBytes(bytes, &back), ERR_OK);
  EXPECT_EQ(ChainLevels(back.get()), kMost);

  // One level more is refused wherever it would grow: under the deepest
  // feature, or a tree of the same depth put under a new root. The trees
  // stay as they were.
  // (A wrongly accepted feature is taken out again: each tree owns it.)
  FeaturePtr extraOwner(new CMachHoleFeature());
  CMachHoleFeature* extra = static_cast<CMachHoleFeature*>(extraOwner.get());
  FeaturePtr above(new CMachHoleFeature());
  std::vector<CMachHoleFeature*> shorter = HoleChain(kMost - 1);
  const struct {
    const char* what;
    CMachFeature* into;
    CMachFeature* feature;
  } refused[] = {{"a level under the deepest feature", chain.back(), extra},
                 {"the deepest tree under a new root", above.get(), root.get()}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    if (r.into->AddSubFeature(r.feature)) {
      r.into->RemoveSubFeature(r.feature);
      ADD_FAILURE() << "accepted";
    }
    EXPECT_EQ(r.feature->parent, nullptr);
    EXPECT_TRUE(r.into->subFeatures.empty());
  }
  // A shorter tree still goes under the new root, and then no deeper.
  ASSERT_TRUE(above->AddSubFeature(shorter.front()));
  if (shorter.back()->AddSubFeature(extra)) {
    shorter.back()->RemoveSubFeature(extra);
    ADD_FAILURE() << "a level under the deepest feature of the new root's tree accepted";
  }
  EXPECT_EQ(ChainLevels(above.get()), kMost);

  // A tree made too deep through the list itself, past AddSubFeature, is
  // not written: nothing of it reaches the archive.
  chain.back()->subFeatures.push_back(extraOwner.release());
  extra->parent = chain.back();
  EXPECT_EQ(MachFeatureTreeLevels(root.get(), 1000), kMost + 1);
  rc = ERR_OK;
  EXPECT_TRUE(WrittenTyped(root.get(), &rc).empty());
  EXPECT_EQ(rc, ERR_FAILED);
  // Its subtree one level down is within the reader's depth and writes.
  EXPECT_FALSE(WrittenTyped(chain[1], &rc).empty());
  EXPECT_EQ(rc, ERR_OK);
}

TEST(FeatureRecords, AHoleWhoseProfileIsCutShortIsNotHandedOut) {
  CMachHoleFeature hole;
  hole.profile = CounterboreProfile();
  const Vec3_t at{1, 1, 1};
  ASSERT_EQ(hole.AddPlacementAt(&at), ERR_OK);
  const std::string bytes = WrittenTyped(&hole);
  for (size_t cut = 1; cut <= 4 * 28; cut += 5) {
    FeaturePtr f;
    EXPECT_EQ(ReadTypedBytes(bytes.substr(0, bytes.size() - cut), &f), ERR_READ) << cut;
    EXPECT_EQ(f, nullptr);
  }
}

}  // namespace

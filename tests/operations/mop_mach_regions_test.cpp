/*
 * Tests the holder of a mop's region entries: a ring of entries plus a stamp, an auxiliary value
 * and a list of borrowed traces. Entries are created from a kind, a point, an entity reference and
 * a trace list, then handed over to the holder through Add; they keep copies of the reference and
 * traces, so the tests clear their own right afterwards. Written and ReadBack pass a holder
 * through a memory archive, and many tests compare the bytes or the position reached, because a
 * chunk must end exactly where the next one begins. The rest covers editing, filtering, copying,
 * and writes or reads that stop midway.
 */
#include "operations/MopMachRegions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mopid.h"
#include "operations/Mop.h"
#include "tests/support/memory_archive.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

struct HolderPtr {
  MopMachRegions_t* h = nullptr;
  // calloc gives a holder with stamp 0, no entry ring and no borrowed list, the state the tests
  // start from.
  HolderPtr() { h = static_cast<MopMachRegions_t*>(std::calloc(1, sizeof(MopMachRegions_t))); }
  ~HolderPtr() { MopRegionsFree(&h); }
};

// Builds a reference whose blob is allocated here, so the caller must release it with
// MopEntityRefClear. An empty string leaves the blob null and its size zero.
MopEntityRef_t RefWithBlob(int32_t kind, const std::string& blob, void* entity = nullptr) {
  MopEntityRef_t ref{};
  ref.entity = entity;
  ref.id.kind = kind;
  ref.id.id.data1 = 0xA1B2C3D4u;
  // Sets the last byte of the GUID, so a copy or a write that stops short of 16 bytes shows up in
  // a comparison.
  ref.id.id.data4[7] = 0x5A;
  // Kept different from the blob size so that mixing up the two fields is noticed: "face-17" gives
  // value 3 and blobSize 7.
  ref.id.value = static_cast<int32_t>(blob.size() / 2);
  if (!blob.empty()) {
    ref.id.blob = static_cast<uint8_t*>(std::malloc(blob.size()));
    std::memcpy(ref.id.blob, blob.data(), blob.size());
    ref.id.blobSize = static_cast<int32_t>(blob.size());
  }
  return ref;
}

TraceListNode_t* Square(double size) {
  TraceListNode_t* list = nullptr;
  // The first corner is repeated to close the outline, hence five points. The caller frees the
  // list.
  AppendPolyline({{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}, {0, 0, 0}}, &list);
  return list;
}

void Add(MopMachRegions_t* h, MopRegionEntry_t* e) {
  ASSERT_NE(e, nullptr);
  // On success the holder owns the entry and the pointer passed in is nulled. That is the local
  // copy e: a caller's own variable still points at the entry, now owned by the holder. A failed
  // ASSERT leaves only this helper, not the calling test.
  ASSERT_EQ(MopRegionsAddEntry(h, &e), ERR_OK);
  EXPECT_EQ(e, nullptr);
}

std::string Written(const MopMachRegions_t* h, double version = kMopRegionsVersion) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  EXPECT_EQ(MopRegionsWrite(StandInFile(), version, h), ERR_OK);
  return archive.bytes();
}

ErrorKind ReadBack(const std::string& bytes, double version, MopMachRegions_t** out, size_t* consumed = nullptr) {
  MemoryArchive archive(bytes);
  MemoryArchiveInstall installed(&archive);
  const ErrorKind rc = MopRegionsRead(StandInFile(), version, out);
  if (consumed != nullptr) *consumed = archive.position();
  return rc;
}

TEST(MopMachRegions, EmptyHolderIsFourBytesAndReadsBackWithStampZero) {
  HolderPtr h;
  // A stamp is set to show that it is dropped: an empty holder stores its zero count and nothing
  // more.
  h.h->stamp = 99;
  EXPECT_EQ(Written(h.h), std::string(4, '\0'));
  MopRegionEntry_t* e = MopRegionEntryCreate(2, nullptr, nullptr, nullptr);
  Add(h.h, e);
  MopRegionsRemoveAt(0, h.h);  // a ring with no entries left
  EXPECT_EQ(Written(h.h), std::string(4, '\0'));
  MopMachRegions_t* back = nullptr;
  ASSERT_EQ(ReadBack(std::string(4, '\0'), kMopRegionsVersion, &back), ERR_OK);
  // No stamp was stored, so the reader leaves zero.
  EXPECT_EQ(back->stamp, 0);
  EXPECT_EQ(MopRegionsCount(back), 0);
  MopRegionsFree(&back);
}

TEST(MopMachRegions, KindsWithoutBodyKeepLow16BitsOfKindAndSubKind) {
  const struct {
    int32_t kind, subKind, kindBack, subKindBack;
  } cases[] = {{2, 0, 2, 0}, {3, 65535, 3, 65535}, {8, 1, 8, 1}, {70000, 65537, 70000 & 0xFFFF, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    HolderPtr h;
    MopRegionEntry_t* e = MopRegionEntryCreate(c.kind, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    e->subKind = c.subKind;
    Add(h.h, e);
    const std::string bytes = Written(h.h);
    EXPECT_EQ(bytes.size(), 12u);  // count, stamp, 4-byte header
    MopMachRegions_t* back = nullptr;
    ASSERT_EQ(ReadBack(bytes, kMopRegionsVersion, &back), ERR_OK);
    ASSERT_EQ(MopRegionsCount(back), 1);
    EXPECT_EQ(MopRegionsGetEntry(0, back)->kind, c.kindBack);
    EXPECT_EQ(MopRegionsGetEntry(0, back)->subKind, c.subKindBack);
    // Adding the entry raised the stamp from 0 to 1. The reader must restore that value and not
    // raise it again for the entry it adds.
    EXPECT_EQ(back->stamp, 1);
    MopRegionsFree(&back);
  }
}

TEST(MopMachRegions, TracelessKind1And6AreLeftOutAndCountedOut) {
  HolderPtr h;
  const Vec3_t p{1, 2, 3};
  Add(h.h, MopRegionEntryCreate(1, &p, nullptr, nullptr));
  Add(h.h, MopRegionEntryCreate(6, nullptr, nullptr, nullptr));
  Add(h.h, MopRegionEntryCreate(3, nullptr, nullptr, nullptr));
  const std::string bytes = Written(h.h);
  // The count has to match what is really written. Of three entries only kind 3 is stored, giving
  // 4 + 4 + 4 = 12 bytes; a count of 3 would send the reader past the end.
  EXPECT_EQ(GetBytesI32(bytes, 0), 1);
  EXPECT_EQ(bytes.size(), 12u);
  MopMachRegions_t* back = nullptr;
  ASSERT_EQ(ReadBack(bytes, kMopRegionsVersion, &back), ERR_OK);
  ASSERT_EQ(MopRegionsCount(back), 1);
  EXPECT_EQ(MopRegionsGetEntry(0, back)->kind, 3);
  MopRegionsFree(&back);
}

TEST(MopMachRegions, HolderOfOnlyTracelessEntriesIsOneZeroWithNoStampAfterIt) {
  // A stamp left behind a zero count would be read as the start of the next
  // chunk of the archive.
  HolderPtr h;
  const Vec3_t p{1, 2, 3};
  Add(h.h, MopRegionEntryCreate(1, &p, nullptr, nullptr));
  Add(h.h, MopRegionEntryCreate(6, nullptr, nullptr, nullptr));
  const std::string bytes = Written(h.h);
  EXPECT_EQ(bytes, std::string(4, '\0'));
  MopMachRegions_t* back = nullptr;
  size_t consumed = 0;
  ASSERT_EQ(ReadBack(bytes, kMopRegionsVersion, &back, &consumed), ERR_OK);
  // The reader must stop after the count as well, or it would take a stamp from whatever follows.
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(MopRegionsCount(back), 0);
  EXPECT_EQ(Written(back), bytes);
  MopRegionsFree(&back);
}

TEST(MopMachRegions, EveryKindRoundTrips) {
  HolderPtr h;
  const Vec3_t p{1.5, -2.25, 3};
  MopEntityRef_t guidRef = RefWithBlob(BSPERSISTENTID_GUID, "");
  MopEntityRef_t blobRef = RefWithBlob(BSPERSISTENTID_INT_BLOB, "face-17");
  MopEntityRef_t guidBlobRef = RefWithBlob(BSPERSISTENTID_GUID_BLOB, "edge");
  TraceListNode_t* square = Square(10);
  // Kinds 0, 4, 5 and 7 store their id, kind 1 its point and traces, and kind 6 its traces alone.
  // The three references cover a bare GUID, a blob and both together.
  Add(h.h, MopRegionEntryCreate(0, nullptr, &guidRef, nullptr));
  Add(h.h, MopRegionEntryCreate(1, &p, &blobRef, square));
  Add(h.h, MopRegionEntryCreate(4, nullptr, &guidBlobRef, nullptr));
  Add(h.h, MopRegionEntryCreate(5, nullptr, &blobRef, nullptr));
  Add(h.h, MopRegionEntryCreate(6, nullptr, nullptr, square));
  Add(h.h, MopRegionEntryCreate(7, nullptr, &guidBlobRef, nullptr));
  // The sources are released before anything is written, so an entry that merely kept their
  // pointers would fail here.
  TraceFreeList(&square);
  MopEntityRefClear(&guidRef);
  MopEntityRefClear(&blobRef);
  MopEntityRefClear(&guidBlobRef);

  const std::string bytes = Written(h.h);
  EXPECT_EQ(GetBytesI32(bytes, 0), 6);
  // Six additions to a zeroed holder make the stamp 6.
  EXPECT_EQ(GetBytesI32(bytes, 4), h.h->stamp);
  MopMachRegions_t* back = nullptr;
  size_t consumed = 0;
  ASSERT_EQ(ReadBack(bytes, kMopRegionsVersion, &back, &consumed), ERR_OK);
  EXPECT_EQ(consumed, bytes.size());
  ASSERT_EQ(MopRegionsCount(back), 6);
  for (int i = 0; i < 6; ++i) {
    const MopRegionEntry_t* a = MopRegionsGetEntry(i, h.h);
    const MopRegionEntry_t* b = MopRegionsGetEntry(i, back);
    SCOPED_TRACE(a->kind);
    EXPECT_EQ(a->kind, b->kind);
    // Kinds 1 and 6 are skipped because their ids are not stored and would not match.
    if (a->kind != 1 && a->kind != 6) {
      EXPECT_EQ(BsPersistentIdEqual(&a->ref.id, &b->ref.id), 1);
      if (a->ref.id.blob != nullptr) {
        EXPECT_NE(a->ref.id.blob, b->ref.id.blob);
      }
    }
    EXPECT_EQ(b->ref.entity, nullptr);
  }
  const MopRegionEntry_t* one = MopRegionsGetEntry(1, back);
  EXPECT_EQ(one->point.y, -2.25);
  EXPECT_EQ(one->ref.id.kind, 0);  // the reference of kind 1 is not stored
  ASSERT_NE(one->traces, nullptr);
  EXPECT_EQ(TracePoints(one->traces->trace).size(), 5u);
  // Writing the result again catches fields that the checks above do not compare.
  EXPECT_EQ(Written(back), bytes);
  MopRegionsFree(&back);
}

TEST(MopMachRegions, Version6TakesOnlyTheIdOfKinds0And4) {
  // Built by hand: kinds 0 and 4 with 16 bytes, kinds 5 and 7 with the whole id.
  std::string bytes;
  PutBytesI32(&bytes, 4);
  PutBytesI32(&bytes, 12);
  for (int32_t kind : {0, 4}) {
    PutBytesU16(&bytes, kind);
    PutBytesU16(&bytes, 9);
    // The fill byte depends on the kind, 0x30 for kind 0 and 0x34 for kind 4, so the check below
    // can tell whose id was read.
    bytes.append(16, static_cast<char>(0x30 + kind));
  }
  for (int32_t kind : {5, 7}) {
    PutBytesU16(&bytes, kind);
    PutBytesU16(&bytes, 0);
    // The whole id is its kind, a value of 1, a blob size of 3 and the blob, so these entries take
    // 4 + 12 + 3 = 19 bytes against 20 for the two above.
    PutBytesI32(&bytes, BSPERSISTENTID_INT_BLOB);
    PutBytesI32(&bytes, 1);
    PutBytesI32(&bytes, 3);
    bytes.append("abc");
  }
  MopMachRegions_t* back = nullptr;
  size_t consumed = 0;
  ASSERT_EQ(ReadBack(bytes, kMopRegionsVersion6, &back, &consumed), ERR_OK);
  EXPECT_EQ(consumed, bytes.size());
  ASSERT_EQ(MopRegionsCount(back), 4);
  EXPECT_EQ(back->stamp, 12);
  // The stored 16 bytes carry no id kind, so the reader has to fill in GUID itself.
  EXPECT_EQ(MopRegionsGetEntry(0, back)->ref.id.kind, BSPERSISTENTID_GUID);
  EXPECT_EQ(MopRegionsGetEntry(1, back)->ref.id.id.data4[0], 0x34);
  EXPECT_EQ(MopRegionsGetEntry(3, back)->ref.id.blobSize, 3);
  MopRegionsFree(&back);
  // The same bytes read as 6.1 take the 16 id bytes as a kind and fail or
  // read something else, never past the data.
  MopMachRegions_t* other = nullptr;
  const ErrorKind rc = ReadBack(bytes, kMopRegionsVersion, &other, &consumed);
  EXPECT_LE(consumed, bytes.size());
  MopRegionsFree(&other);
  (void)rc;
}

TEST(MopMachRegions, AddEntryRaisesStampAndHolderEditsKeepOrder) {
  HolderPtr h;
  h.h->stamp = 40;
  for (int k : {7, 1, 7}) {
    const Vec3_t p{static_cast<double>(k), 0, 0};
    TraceListNode_t* sq = Square(k);
    Add(h.h, MopRegionEntryCreate(k, &p, nullptr, sq));
    TraceFreeList(&sq);
  }
  // Each of the three additions raises the stamp by one, from 40 to 43.
  EXPECT_EQ(h.h->stamp, 43);
  EXPECT_EQ(MopRegionsGetEntry(-1, h.h), nullptr);
  EXPECT_EQ(MopRegionsGetEntry(3, h.h), nullptr);
  EXPECT_EQ(MopRegionsGetEntry(1, h.h)->kind, 1);
  MopRegionEntry_t* first = MopRegionsGetEntry(0, h.h);
  MopRegionsKeepKind7(h.h);
  EXPECT_EQ(MopRegionsCount(h.h), 2);
  // The surviving entry is the same object, not a copy, so pointers to kept entries stay valid.
  EXPECT_EQ(MopRegionsGetEntry(0, h.h), first);
  EXPECT_EQ(MopRegionsGetEntry(1, h.h)->kind, 7);
  // An index outside 0 to 1 is ignored here, below as well as above the range.
  MopRegionsRemoveAt(-1, h.h);
  MopRegionsRemoveAt(2, h.h);
  EXPECT_EQ(MopRegionsCount(h.h), 2);

  HolderPtr none;
  Add(none.h, MopRegionEntryCreate(2, nullptr, nullptr, nullptr));
  MopRegionsKeepKind7(none.h);
  // When nothing is left the ring itself goes, so code that uses entries afterwards must allow for
  // null.
  EXPECT_EQ(none.h->entries, nullptr);
  MopRegionEntry_t* lost = MopRegionEntryCreate(2, nullptr, nullptr, nullptr);
  EXPECT_EQ(MopRegionsAddEntry(nullptr, &lost), ERR_BAD_ARG);
  EXPECT_NE(lost, nullptr);  // still the caller's
  MopRegionEntryFree(&lost);
  EXPECT_EQ(MopRegionEntryCreate(1, nullptr, nullptr, nullptr), nullptr);  // kind 1 needs its point
}

TEST(MopMachRegions, ReferencesAndRemoveByEntity) {
  HolderPtr h;
  // These integers merely supply two distinct addresses to serve as entities.
  int a = 0, b = 0;
  MopEntityRef_t ra = RefWithBlob(BSPERSISTENTID_GUID, "", &a);
  MopEntityRef_t rb = RefWithBlob(BSPERSISTENTID_BLOB, "x", &b);
  Add(h.h, MopRegionEntryCreate(0, nullptr, &ra, nullptr));
  Add(h.h, MopRegionEntryCreate(5, nullptr, &rb, nullptr));
  EXPECT_EQ(MopRegionsReferences(h.h, &rb), 1);
  MopEntityRef_t noEntity{};
  // A reference without an entity matches nothing, so a null pointer cannot select entries by
  // accident.
  EXPECT_EQ(MopRegionsReferences(h.h, &noEntity), 0);
  EXPECT_EQ(MopRegionsRemoveByEntity(h.h, &b), 1);
  EXPECT_EQ(MopRegionsRemoveByEntity(h.h, &b), 0);
  EXPECT_EQ(MopRegionsReferences(h.h, &rb), 0);
  EXPECT_EQ(MopRegionsCount(h.h), 1);
  MopEntityRefClear(&ra);
  MopEntityRefClear(&rb);
}

TEST(MopMachRegions, CopiesOwnTheirTracesAndIdsAndFilterByKindAndSubKind) {
  HolderPtr h;
  h.h->stamp = 500;
  MopEntityRef_t blob = RefWithBlob(BSPERSISTENTID_BLOB, "owned");
  TraceListNode_t* sq = Square(3);
  for (int i = 0; i < 4; ++i) {
    // Gives kinds 6, 4, 6, 4 with sub-kinds 0 to 3, so the two filters pick different entries.
    MopRegionEntry_t* e = MopRegionEntryCreate(i % 2 == 0 ? 6 : 4, nullptr, &blob, sq);
    e->subKind = i;
    Add(h.h, e);
  }
  TraceFreeList(&sq);
  MopEntityRefClear(&blob);

  HolderPtr copy;
  copy.h->stamp = 7;
  ASSERT_EQ(MopRegionsCopyEntries(h.h, copy.h), ERR_OK);
  // Copying entries alone leaves the target's stamp as it was, although four entries were added.
  EXPECT_EQ(copy.h->stamp, 7);
  ASSERT_EQ(MopRegionsCount(copy.h), 4);
  EXPECT_NE(MopRegionsGetEntry(0, copy.h)->traces, MopRegionsGetEntry(0, h.h)->traces);
  EXPECT_NE(MopRegionsGetEntry(1, copy.h)->ref.id.blob, MopRegionsGetEntry(1, h.h)->ref.id.blob);

  MopMachRegions_t* filtered = nullptr;
  const int32_t kind = 6;
  // The target is null here and gets created. It takes the source's stamp, 500 + 4 = 504.
  ASSERT_EQ(MopRegionsCopyFiltered(h.h, &filtered, &kind, nullptr), ERR_OK);
  EXPECT_EQ(MopRegionsCount(filtered), 2);
  EXPECT_EQ(filtered->stamp, h.h->stamp);
  const int32_t sub = 3;
  // An existing target is appended to, not replaced: two entries of kind 6 plus the one with
  // sub-kind 3 make three, the new one last.
  ASSERT_EQ(MopRegionsCopyFiltered(h.h, &filtered, nullptr, &sub), ERR_OK);
  EXPECT_EQ(MopRegionsCount(filtered), 3);
  EXPECT_EQ(MopRegionsGetEntry(2, filtered)->subKind, 3);
  filtered->stamp = 900;
  // Both filters must pass. Sub-kind 3 belongs to an entry of kind 4, so nothing is added, and the
  // source's 504 does not pull the target's 900 down.
  ASSERT_EQ(MopRegionsCopyFiltered(h.h, &filtered, &kind, &sub), ERR_OK);  // none passes both
  EXPECT_EQ(MopRegionsCount(filtered), 3);
  EXPECT_EQ(filtered->stamp, 900);  // raised, never lowered
  MopRegionsFree(&filtered);

  // Copying into itself changes nothing.
  ASSERT_EQ(MopRegionsCopyEntries(h.h, h.h), ERR_OK);
  EXPECT_EQ(MopRegionsCount(h.h), 4);
  // A missing source holder counts as nothing to copy, whereas a missing source entry gives
  // ERR_EMPTY.
  EXPECT_EQ(MopRegionsCopyEntries(nullptr, h.h), ERR_OK);
  MopRegionEntry_t* none = nullptr;
  EXPECT_EQ(MopRegionEntryCopy(nullptr, &none), ERR_EMPTY);
}

TEST(MopMachRegions, CopyIntoTakesStampAuxValueAndBorrowedList) {
  HolderPtr h;
  h.h->stamp = 31;
  h.h->auxValue = 4;
  Trace_t* t1 = PolylineTrace({{0, 0, 0}, {1, 0, 0}});
  Trace_t* t2 = PolylineTrace({{0, 0, 0}, {2, 0, 0}});
  // The middle node has no trace. It must not be counted, so the count is 2 and not 3.
  for (Trace_t* t : {t1, static_cast<Trace_t*>(nullptr), t2}) {
    auto* node = static_cast<TraceListNode_t*>(std::calloc(1, sizeof(TraceListNode_t)));
    // A node in this circular list has to be linked to itself before it is appended.
    node->next = node->prev = node;
    node->trace = t;
    node->regionFlags = t == t2 ? REGION_START : 0;
    BsListAppendTyped(node, &h.h->borrowedList);
  }
  Add(h.h, MopRegionEntryCreate(2, nullptr, nullptr, nullptr));
  HolderPtr copy;
  ASSERT_EQ(MopRegionsCopyInto(h.h, copy.h), ERR_OK);
  // 31 plus one for the added entry. Unlike MopRegionsCopyEntries, this copy takes over the stamp.
  EXPECT_EQ(copy.h->stamp, 32);
  EXPECT_EQ(copy.h->auxValue, 4);
  EXPECT_EQ(MopRegionsCount(copy.h), 1);
  EXPECT_EQ(MopRegionsCountBorrowed(copy.h), 2);
  EXPECT_EQ(MopRegionsCountBorrowed(h.h), 2);
  EXPECT_NE(copy.h->borrowedList, h.h->borrowedList);
  EXPECT_EQ(copy.h->borrowedList->trace, t1);  // borrowed, the same trace
  EXPECT_EQ(copy.h->borrowedList->regionFlags, 0);
  // In a circular list the node before the head is the last one, here the node of t2 with its
  // flag.
  EXPECT_EQ(TraceListPrev(copy.h->borrowedList)->regionFlags, REGION_START);
  EXPECT_EQ(MopRegionsCountBorrowed(nullptr), 0);
  for (MopMachRegions_t* holder : {h.h, copy.h}) {
    BsListNode_t* head = holder->borrowedList;
    BsListFreeAll(&head);
    // The nodes are already freed, so the field is cleared to keep the HolderPtr destructor from
    // reaching them. The traces belong to the test and are released last.
    holder->borrowedList = nullptr;
  }
  RingDestroy(&t1);
  RingDestroy(&t2);
}

TEST(MopMachRegions, FailedWriteLeavesTheCountAtZero) {
  HolderPtr h;
  TraceListNode_t* sq = Square(4);
  for (int i = 0; i < 3; ++i) Add(h.h, MopRegionEntryCreate(6, nullptr, nullptr, sq));
  TraceFreeList(&sq);
  const std::string whole = Written(h.h);
  // Starts at 4 so that the count itself always fits, then samples cut points seven bytes apart.
  for (size_t limit = 4; limit < whole.size(); limit += 7) {
    SCOPED_TRACE(limit);
    MemoryArchive archive;
    archive.SetWriteLimit(limit);
    MemoryArchiveInstall installed(&archive);
    EXPECT_EQ(MopRegionsWrite(StandInFile(), kMopRegionsVersion, h.h), ERR_WRITE);
    // The real count may appear only once the entries are written. With zero in its place, a chunk
    // cut short reads as an empty holder instead of promising entries that are not there.
    EXPECT_EQ(GetBytesI32(archive.bytes(), 0), 0);
  }
  MemoryArchive nothing;
  // Here not even the count can be written.
  nothing.SetWriteLimit(0);
  MemoryArchiveInstall installed(&nothing);
  EXPECT_EQ(MopRegionsWrite(StandInFile(), kMopRegionsVersion, h.h), ERR_WRITE);
}

TEST(MopMachRegions, CutAndDamagedChunksReadNothing) {
  HolderPtr h;
  const Vec3_t p{1, 1, 1};
  MopEntityRef_t blob = RefWithBlob(BSPERSISTENTID_GUID_BLOB, "abcdef");
  TraceListNode_t* sq = Square(2);
  Add(h.h, MopRegionEntryCreate(1, &p, nullptr, sq));
  Add(h.h, MopRegionEntryCreate(5, nullptr, &blob, nullptr));
  Add(h.h, MopRegionEntryCreate(6, nullptr, nullptr, sq));
  TraceFreeList(&sq);
  MopEntityRefClear(&blob);
  const std::string bytes = Written(h.h);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    MopMachRegions_t* back = nullptr;
    const std::string part = bytes.substr(0, cut);
    size_t consumed = 0;
    const ErrorKind rc = ReadBack(part, kMopRegionsVersion, &back, &consumed);
    EXPECT_NE(rc, ERR_OK) << cut;
    // Unlike the feature container, a holder is read completely or not at all: a failure at any
    // cut hands back no partial holder.
    EXPECT_EQ(back, nullptr) << cut;
    EXPECT_LE(consumed, part.size());
  }
  // An absurd count with no entries behind it, and a negative trace count.
  std::string absurd;
  PutBytesI32(&absurd, 0x7FFFFFFF);
  PutBytesI32(&absurd, 1);
  MopMachRegions_t* back = nullptr;
  // The read must fail at the first missing entry, however many are announced.
  EXPECT_EQ(ReadBack(absurd, kMopRegionsVersion, &back), ERR_READ);
  EXPECT_EQ(back, nullptr);
  std::string negative;
  PutBytesI32(&negative, 1);
  PutBytesI32(&negative, 1);
  PutBytesU16(&negative, 6);
  PutBytesU16(&negative, 0);
  // Stands where kind 6 stores its number of traces; it must be refused and not taken as an empty
  // list.
  PutBytesI32(&negative, -5);
  EXPECT_EQ(ReadBack(negative, kMopRegionsVersion, &back), ERR_READ);
  // A negative entry count is an empty holder.
  std::string below;
  PutBytesI32(&below, -3);
  // Four bytes are enough, since no stamp is expected after a count that is not positive.
  ASSERT_EQ(ReadBack(below, kMopRegionsVersion, &back), ERR_OK);
  EXPECT_EQ(MopRegionsCount(back), 0);
  MopRegionsFree(&back);
}

}  // namespace

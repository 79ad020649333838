/*
 * Exercises the surface-entry holder and the surface sets: lookup and removal by kind, deep
 * copies, and the binary form sent through an in-memory archive. Small helpers build heap data
 * that the library's own free functions release, and the tests then pass it through copying or
 * through writing and reading. An installed MemoryArchive serves the StandInFile() handle, so the
 * install has to be in scope during the call, and the archive is rewound before its bytes are read
 * back. The failure tests shorten the input at each byte and limit the output at regular steps.
 */
#include "operations/MopMachSurfaces.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "operations/Mop.h"
#include "tests/support/memory_archive.h"

namespace {

// Owns a zero-filled holder and frees it at scope end, also when a fatal assertion leaves the test
// early. Because of the zero fill, entries is null at first, so the first Add runs on a holder
// that has no ring yet.
struct Holder {
  MopMachSurfaces_t* h = static_cast<MopMachSurfaces_t*>(std::calloc(1, sizeof(MopMachSurfaces_t)));
  ~Holder() { MopSurfacesFree(&h); }
};

// The id owns a malloc'd copy of the text without its terminating zero, so "face" gives blobSize
// 4. The caller releases it with MopEntityRefClear; entries created from it stay usable afterwards
// because they hold their own blob.
MopEntityRef_t BlobRef(int32_t kind, const char* text) {
  MopEntityRef_t ref{};
  ref.id.kind = kind;
  ref.id.id.data1 = 77;
  const size_t n = std::strlen(text);
  ref.id.blob = static_cast<uint8_t*>(std::malloc(n));
  std::memcpy(ref.id.blob, text, n);
  ref.id.blobSize = static_cast<int32_t>(n);
  ref.id.value = 1;
  return ref;
}

// MopSurfacesAddEntry takes the entry over and nulls the caller's pointer, which is why it gets an
// address. A failing ASSERT returns from this helper only, so the calling test would carry on.
void Add(MopMachSurfaces_t* h, int32_t kind, int32_t value, const MopEntityRef_t* ref = nullptr) {
  MopSurfaceEntry_t* e = MopSurfaceEntryCreate(kind, ref);
  ASSERT_NE(e, nullptr);
  e->value = value;
  ASSERT_EQ(MopSurfacesAddEntry(h, &e), ERR_OK);
  EXPECT_EQ(e, nullptr);
}

TEST(MopMachSurfaces, CountGetAndRemoveByKind) {
  Holder s;
  Add(s.h, 1, 10);
  Add(s.h, 2, 20);
  Add(s.h, 1, 30);
  // The index counts matching entries from 0 in the order they were added: {1, 1} skips value 20
  // and finds 30. Kind -1 matches every kind, so {-1, 1} finds 20. A negative index, or one past
  // the last match, gives null.
  const struct {
    int32_t kind, index, value;  // value -1: no entry
  } gets[] = {{1, 0, 10}, {1, 1, 30}, {-1, 1, 20}, {-1, 2, 30}, {2, 0, 20}, {2, 1, -1}, {1, -1, -1}, {5, 0, -1}};
  for (const auto& g : gets) {
    const MopSurfaceEntry_t* e = MopSurfacesGetEntry(g.kind, g.index, s.h);
    if (g.value < 0) {
      EXPECT_EQ(e, nullptr) << g.kind << " " << g.index;
    } else {
      ASSERT_NE(e, nullptr) << g.kind << " " << g.index;
      EXPECT_EQ(e->value, g.value);
    }
  }
  EXPECT_EQ(MopSurfacesCount(s.h, 1), 2);
  EXPECT_EQ(MopSurfacesCount(s.h, -1), 3);
  EXPECT_EQ(MopSurfacesCount(nullptr, -1), 0);
  // Takes out the second entry of kind 1, value 30, and leaves 10 and 20; the lookup of value 10
  // further down confirms which one went.
  MopSurfacesRemoveAt(1, 1, s.h);
  EXPECT_EQ(MopSurfacesCount(s.h, 1), 1);
  Add(s.h, 2, 40);
  // Both 20 and the later 40 must go, so removal can't stop at the first match.
  ASSERT_EQ(MopSurfacesRemoveKind(2, s.h), ERR_OK);
  EXPECT_EQ(MopSurfacesCount(s.h, -1), 1);
  EXPECT_EQ(MopSurfacesGetEntry(-1, 0, s.h)->value, 10);
  ASSERT_EQ(MopSurfacesRemoveKind(-1, s.h), ERR_OK);
  EXPECT_NE(s.h->entries, nullptr);  // an empty ring, not a missing one
  EXPECT_EQ(MopSurfacesCount(s.h, -1), 0);
}

TEST(MopMachSurfaces, CopiesAndTheirStamps) {
  Holder a, b;
  a.h->stamp = 12;
  b.h->stamp = 3;
  MopEntityRef_t ref = BlobRef(BSPERSISTENTID_GUID_BLOB, "face");
  Add(a.h, 4, 1, &ref);
  Add(a.h, 5, 2);
  // Copies only the entries: b keeps its stamp 3, whereas MopSurfacesCopyInto below also brings
  // over 12.
  ASSERT_EQ(MopSurfacesCopyEntriesInto(a.h, b.h), ERR_OK);
  EXPECT_EQ(b.h->stamp, 3);
  ASSERT_EQ(MopSurfacesCount(b.h, -1), 2);
  // Separate blob addresses matter because a and b each free their entries at the end of the test;
  // a shared blob would be freed twice.
  EXPECT_NE(MopSurfacesGetEntry(4, 0, b.h)->ref.id.blob, MopSurfacesGetEntry(4, 0, a.h)->ref.id.blob);
  // The old entries are replaced, not extended: b already held 2 and still holds 2.
  ASSERT_EQ(MopSurfacesCopyInto(a.h, b.h), ERR_OK);
  EXPECT_EQ(b.h->stamp, 12);
  EXPECT_EQ(MopSurfacesCount(b.h, -1), 2);
  // Starting from null, the first append creates the holder, and the count goes 2, 4, then 8. In
  // the self-append the source grows during the call, so copying has to end at the 4 entries
  // present at the start.
  MopMachSurfaces_t* c = nullptr;
  ASSERT_EQ(MopSurfacesAppendCopies(a.h, &c), ERR_OK);
  ASSERT_EQ(MopSurfacesAppendCopies(a.h, &c), ERR_OK);
  EXPECT_EQ(MopSurfacesCount(c, -1), 4);
  ASSERT_EQ(MopSurfacesAppendCopies(c, &c), ERR_OK);  // onto itself: its entries once more
  EXPECT_EQ(MopSurfacesCount(c, -1), 8);
  MopSurfacesFree(&c);
  MopEntityRefClear(&ref);
  MopSurfaceEntry_t* none = nullptr;
  EXPECT_EQ(MopSurfaceEntryCopy(nullptr, &none), ERR_EMPTY);
}

TEST(MopMachSurfaces, ChunkRoundTripAndEmptyHolder) {
  Holder s;
  s.h->stamp = 99;
  MopEntityRef_t ref = BlobRef(BSPERSISTENTID_BLOB, "abc");
  // The entity pointer is set so that the null check after reading shows it doesn't survive the
  // round trip.
  int entity = 0;
  ref.entity = &entity;
  Add(s.h, 7, -4, &ref);
  Add(s.h, 8, 5);
  MopEntityRefClear(&ref);
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  // An id with a 3-byte blob takes 11 bytes and the id of an entry made without a reference takes
  // 20. The entries thus need 39 and 48 bytes, 95 in total with the 8 in front.
  ASSERT_EQ(MopSurfacesWrite(StandInFile(), 0, s.h), ERR_OK);
  // count, stamp, then kind, value, id and 20 reserved bytes per entry.
  EXPECT_EQ(archive.bytes().size(), 8u + (8 + 4 + 4 + 3 + 20) + (8 + 4 + 16 + 20));
  archive.Rewind();
  MopMachSurfaces_t* back = nullptr;
  ASSERT_EQ(MopSurfacesRead(StandInFile(), 0, &back), ERR_OK);
  EXPECT_EQ(back->stamp, 99);
  ASSERT_EQ(MopSurfacesCount(back, -1), 2);
  const MopSurfaceEntry_t* e = MopSurfacesGetEntry(-1, 0, back);
  EXPECT_EQ(e->kind, 7);
  EXPECT_EQ(e->value, -4);
  EXPECT_EQ(e->ref.entity, nullptr);
  EXPECT_EQ(e->ref.id.blobSize, 3);
  MopSurfacesFree(&back);

  MemoryArchive empty;
  MemoryArchiveInstall second(&empty);
  // A null holder becomes a bare zero count with no stamp behind it. Reading that still allocates
  // a holder, with stamp 0 and no entries, which the caller has to free.
  ASSERT_EQ(MopSurfacesWrite(StandInFile(), 0, nullptr), ERR_OK);
  EXPECT_EQ(empty.bytes(), std::string(4, '\0'));
  empty.Rewind();
  ASSERT_EQ(MopSurfacesRead(StandInFile(), 0, &back), ERR_OK);
  EXPECT_EQ(back->stamp, 0);
  EXPECT_EQ(MopSurfacesCount(back, -1), 0);
  MopSurfacesFree(&back);
}

TEST(MopMachSurfaces, CutChunksAndFailedWrites) {
  Holder s;
  MopEntityRef_t ref = BlobRef(BSPERSISTENTID_INT_BLOB, "xyz");
  Add(s.h, 1, 1, &ref);
  Add(s.h, 2, 2, &ref);
  MopEntityRefClear(&ref);
  std::string bytes;
  {
    MemoryArchive archive;
    MemoryArchiveInstall installed(&archive);
    ASSERT_EQ(MopSurfacesWrite(StandInFile(), 0, s.h), ERR_OK);
    bytes = archive.bytes();
  }
  // Each proper prefix is tried, from nothing to one byte short, so cuts also fall inside fields
  // and blobs. Entries already read must not reach the caller: back stays null.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    MemoryArchive archive(bytes.substr(0, cut));
    MemoryArchiveInstall installed(&archive);
    MopMachSurfaces_t* back = nullptr;
    EXPECT_EQ(MopSurfacesRead(StandInFile(), 0, &back), ERR_READ) << cut;
    EXPECT_EQ(back, nullptr);
  }
  // Starts at 4 because the check below needs the leading count in the archive. After a failed
  // write that count is 0 instead of 2, so the partial chunk doesn't announce entries it may lack.
  for (size_t limit = 4; limit < bytes.size(); limit += 5) {
    MemoryArchive archive;
    archive.SetWriteLimit(limit);
    MemoryArchiveInstall installed(&archive);
    EXPECT_EQ(MopSurfacesWrite(StandInFile(), 0, s.h), ERR_WRITE) << limit;
    EXPECT_EQ(GetBytesI32(archive.bytes(), 0), 0) << limit;
  }
}

// Builds a list with n two-byte blob ids and one entry of kind 3, value 8. The array copies the id
// struct and the ring copies the entry pointer, so the blobs and the entry belong to the list from
// then on.
MopSurfaceList_t* ListWithIds(int32_t value, int n) {
  auto* list = static_cast<MopSurfaceList_t*>(std::calloc(1, sizeof(MopSurfaceList_t)));
  list->value = value;
  ArrayCreate(sizeof(BsPersistentId_t), 1, 1, &list->ids);
  for (int i = 0; i < n; ++i) {
    BsPersistentId_t id{};
    id.kind = BSPERSISTENTID_BLOB;
    id.blob = static_cast<uint8_t*>(std::malloc(2));
    id.blob[0] = static_cast<uint8_t>(i);
    id.blob[1] = 9;
    id.blobSize = 2;
    ArrayAdd(&id, list->ids);
  }
  RingCreate(sizeof(MopSurfaceEntry_t*), &list->entries);
  MopEntityRef_t ref{};
  ref.id.kind = BSPERSISTENTID_GUID;
  MopSurfaceEntry_t* e = MopSurfaceEntryCreate(3, &ref);
  e->value = 8;
  RingAdd(list->entries, &e);
  return list;
}

TEST(MopSurfaceSets, CloneAndCopyOwnTheirLists) {
  MopSurfaceList_t* list = ListWithIds(6, 2);
  MopSurfaceList_t* clone = nullptr;
  ASSERT_EQ(MopSurfaceListClone(list, &clone), ERR_OK);
  // A clone has its own ids and the same number of entries, but the list value and the entry's
  // kind and value are 0 instead of the source's 6, 3 and 8.
  EXPECT_EQ(clone->value, 0);
  ASSERT_EQ(RingCount(clone->entries), 1);
  const auto* entry = *static_cast<MopSurfaceEntry_t* const*>(RingFirstNode(clone->entries)->payload);
  EXPECT_EQ(entry->kind, 0);
  EXPECT_EQ(entry->value, 0);
  EXPECT_EQ(ArrayCount(clone->ids), 2);
  EXPECT_NE(static_cast<BsPersistentId_t*>(ArrayAt(clone->ids, 0))->blob,
            static_cast<BsPersistentId_t*>(ArrayAt(list->ids, 0))->blob);
  // The 42 shows that copying into an existing list leaves its value alone, while the ids are
  // replaced and stay at 2.
  clone->value = 42;
  ASSERT_EQ(MopSurfaceListCopyInto(list, clone), ERR_OK);
  EXPECT_EQ(clone->value, 42);
  EXPECT_EQ(ArrayCount(clone->ids), 2);
  MopSurfaceListFree(&clone);
  // A null source is accepted here and yields a null clone, unlike MopSurfaceEntryCopy, which
  // returns ERR_EMPTY.
  EXPECT_EQ(MopSurfaceListClone(nullptr, &clone), ERR_OK);
  EXPECT_EQ(clone, nullptr);

  MopSurfaceSets_t source{};
  MopSurfaceSets_t destination{};
  source.stamp = 17;
  source.sets[1].enabled = 1;
  source.sets[1].list = list;
  destination.sets[2].list = ListWithIds(1, 1);  // the destination's own list: freed by the copy
  ASSERT_EQ(MopSurfaceSetsCopy(&source, &destination), ERR_OK);
  EXPECT_EQ(destination.stamp, 17);
  EXPECT_EQ(destination.sets[2].list, nullptr);
  ASSERT_NE(destination.sets[1].list, nullptr);
  EXPECT_NE(destination.sets[1].list, list);
  MopSurfaceSetsFreeLists(&destination);
  // Also frees list, which source has owned since it was put in sets[1].
  MopSurfaceSetsFreeLists(&source);
}

TEST(MopSurfaceSets, RecordWithADisabledSetAndANegativeCount) {
  MopSurfaceSets_t block{};
  block.sets[0].enabled = 1;
  block.sets[0].list = ListWithIds(5, 2);
  block.sets[1].enabled = 0;  // off: written as 0 although it has a list
  block.sets[1].list = ListWithIds(6, 1);
  block.sets[3].enabled = 1;
  block.sets[3].list = ListWithIds(7, 1);
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  ASSERT_EQ(MopSurfaceSetsWrite(StandInFile(), 0, &block), ERR_OK);
  const std::string bytes = archive.bytes();
  // The record opens with the first set's id count, 2, followed by its list value, 5.
  EXPECT_EQ(GetBytesI32(bytes, 0), 2);
  EXPECT_EQ(GetBytesI32(bytes, 4), 5);
  archive.Rewind();
  MopSurfaceSets_t back{};
  ASSERT_EQ(MopSurfaceSetsRead(StandInFile(), 0, &back), ERR_OK);
  EXPECT_EQ(archive.position(), bytes.size());
  ASSERT_NE(back.sets[0].list, nullptr);
  EXPECT_EQ(back.sets[0].list->value, 5);
  EXPECT_EQ(ArrayCount(back.sets[0].list->ids), 2);
  // Entries are not part of the record, so a list read back has its value and ids but no ring.
  EXPECT_EQ(back.sets[0].list->entries, nullptr);
  EXPECT_EQ(back.sets[1].list, nullptr);
  EXPECT_EQ(back.sets[2].list, nullptr);
  ASSERT_NE(back.sets[3].list, nullptr);
  EXPECT_EQ(back.sets[3].list->value, 7);
  MopSurfaceSetsFreeLists(&back);
  MopSurfaceSetsFreeLists(&block);

  // A count below 0 stops reading; the later sets stay as they were.
  std::string stop;
  PutBytesI32(&stop, 0);
  PutBytesI32(&stop, -1);
  MemoryArchive second(stop);
  MemoryArchiveInstall again(&second);
  MopSurfaceSets_t kept{};
  int marker = 0;
  // The address of a local stands for a list that must be neither followed nor freed. The input
  // gives set 0 a count of 0 and set 1 a count of -1, so set 2 is never reached; kept is
  // deliberately not passed to the free function.
  kept.sets[2].list = reinterpret_cast<MopSurfaceList_t*>(&marker);
  ASSERT_EQ(MopSurfaceSetsRead(StandInFile(), 0, &kept), ERR_OK);
  EXPECT_EQ(kept.sets[2].list, reinterpret_cast<MopSurfaceList_t*>(&marker));
}

TEST(MopSurfaceSets, CutRecordsAndAbsurdCounts) {
  MopSurfaceSets_t block{};
  for (int i = 0; i < 4; ++i) {
    block.sets[i].enabled = 1;
    block.sets[i].list = ListWithIds(i, i + 1);
  }
  std::string bytes;
  {
    MemoryArchive archive;
    MemoryArchiveInstall installed(&archive);
    ASSERT_EQ(MopSurfaceSetsWrite(StandInFile(), 0, &block), ERR_OK);
    bytes = archive.bytes();
  }
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    MemoryArchive archive(bytes.substr(0, cut));
    MemoryArchiveInstall installed(&archive);
    MopSurfaceSets_t back{};
    EXPECT_EQ(MopSurfaceSetsRead(StandInFile(), 0, &back), ERR_READ) << cut;
    // Sets completed before the cut can already hold lists, so they are freed even though the read
    // failed.
    MopSurfaceSetsFreeLists(&back);
  }
  for (size_t limit = 0; limit < bytes.size(); limit += 6) {
    MemoryArchive archive;
    archive.SetWriteLimit(limit);
    MemoryArchiveInstall installed(&archive);
    EXPECT_EQ(MopSurfaceSetsWrite(StandInFile(), 0, &block), ERR_WRITE) << limit;
  }
  MopSurfaceSetsFreeLists(&block);
  std::string absurd;
  // Two billion ids are announced, but only the list value follows. The read has to fail and leave
  // the set without a list.
  PutBytesI32(&absurd, 2000000000);
  PutBytesI32(&absurd, 1);
  MemoryArchive archive(absurd);
  MemoryArchiveInstall installed(&archive);
  MopSurfaceSets_t back{};
  EXPECT_EQ(MopSurfaceSetsRead(StandInFile(), 0, &back), ERR_READ);
  EXPECT_EQ(back.sets[0].list, nullptr);
}

}  // namespace

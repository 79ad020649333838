/*
 * Builds, looks up, copies, removes, frees and stores the surface entries owned by an operation's
 * holder and by the lists of the surface sets. The rings carry pointers to separately allocated
 * entries, so an entry can move between rings without being copied, but it has to be freed on its
 * own before the last ring that knows it goes. Holders keep kind, value and reference through a
 * copy, while lists copy only the references and the ids. The writers put a count down first and
 * patch it once the items are out, and the readers take the same parts back in the same order.
 */
#include "operations/MopMachSurfaces.h"

#include <cstdlib>
#include <cstring>

#include "base/BSPersistentID.h"
#include "base/record.h"
#include "base/stream.h"
#include "operations/Mop.h"
#include "operations/internal/MopChunk.h"

namespace {

constexpr const char* kSrc = "src/MopMachSurfaces";

// A ring item is the pointer and not the entry, which lets MopSurfacesRemoveKind carry entries
// over to another ring at the same address.
constexpr int kEntryItemSize = static_cast<int>(sizeof(MopSurfaceEntry_t*));
// Reserved words after each entry of the surfaces chunk.
constexpr int kReservedWords = 5;

// A stored entry: its kind and value, then the entity's persistent id (a
// record of its own, base/BSPersistentID.h), then reserved words.
using E = MopSurfaceEntry_t;
constexpr RecordField_t kEntryHeadFields[] = {RECORD_I32(E, kind), RECORD_I32(E, value)};
// The 2 is the number of rows in kEntryHeadFields; a field added to the table needs a new count
// here, and it changes the stored layout for the reader and the writer alike.
constexpr RecordDesc_t kEntryHeadDesc = {"MopSurfaceEntry_t", kEntryHeadFields, 2, sizeof(E)};
static_assert(RecordDescValid(kEntryHeadDesc));
// These 5 * 4 = 20 bytes belong to no member of the entry, yet the reader has to take them too, or
// the next entry would start 20 bytes early.
constexpr RecordField_t kEntryTailFields[] = {RecordReserved("reserved", kReservedWords * 4)};
constexpr RecordDesc_t kEntryTailDesc = {"MopSurfaceEntry_t tail", kEntryTailFields, 1, sizeof(E)};
static_assert(RecordDescValid(kEntryTailDesc));
using H = MopMachSurfaces_t;
// The holder's stamp, stored behind the entry count when there are entries.
constexpr RecordField_t kStampFields[] = {RECORD_I32(H, stamp)};
constexpr RecordDesc_t kStampDesc = {"stamp", kStampFields, 1, sizeof(H)};
static_assert(RecordDescValid(kStampDesc));
// A surface set's value, stored behind its id count.
constexpr RecordField_t kSetValueFields[] = {RECORD_I32(MopSurfaceList_t, value)};
constexpr RecordDesc_t kSetValueDesc = {"MopSurfaceList_t", kSetValueFields, 1, sizeof(MopSurfaceList_t)};
static_assert(RecordDescValid(kSetValueDesc));
// The entry, stamp and value have one layout in every version.
constexpr double kEntryLayout = 0.0;
// Id arrays read from a file start this small and grow as ids arrive.
constexpr int kIdArrayStart = 4;
constexpr int kIdArrayGrow = 16;

// The payload holds a pointer to the entry, hence the double indirection. A null node gives null,
// so MopSurfacesGetEntry can pass on a failed NodeOf lookup without a check.
MopSurfaceEntry_t* EntryOf(const RingNode_t* node) {
  return node == nullptr ? nullptr : *static_cast<MopSurfaceEntry_t* const*>(node->payload);
}

// The zeroed memory matters: MopSurfaceEntryFree also runs on entries whose copy or read broke
// off, and it clears their reference, which must not hold garbage then.
MopSurfaceEntry_t* NewEntry() { return static_cast<MopSurfaceEntry_t*>(std::calloc(1, sizeof(MopSurfaceEntry_t))); }

// Frees every entry of the ring and the ring.
void FreeEntries(Ring_t** ring) {
  // The entries are freed first because destroying the ring does not release what its pointers
  // lead to. Until RingDestroy the nodes still hold the freed addresses, so nothing may look at
  // the ring in between.
  if (*ring == nullptr) return;
  const int count = RingCount(*ring);
  const RingNode_t* node = RingFirstNode(*ring);
  for (int i = 0; i < count; ++i, node = RingNodeNext(node)) {
    MopSurfaceEntry_t* entry = EntryOf(node);
    MopSurfaceEntryFree(&entry);
  }
  RingDestroy(ring);
}

ErrorKind NewRing(Ring_t** ring) {
  const ErrorKind rc = RingCreate(kEntryItemSize, ring);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The copy passes to the ring only when RingAdd succeeds; until then it belongs to this function,
// which frees it on failure.
ErrorKind AppendCopy(const MopSurfaceEntry_t* entry, Ring_t* ring) {
  MopSurfaceEntry_t* copy = nullptr;
  ErrorKind rc = MopSurfaceEntryCopy(entry, &copy);
  if (rc == ERR_OK) {
    rc = RingAdd(ring, &copy);
    if (rc != ERR_OK) MopSurfaceEntryFree(&copy);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Appends copies of every entry of source to ring.
ErrorKind AppendCopies(const Ring_t* source, Ring_t* ring) {
  // The count, read once, bounds the walk when source and ring are the same: 3 entries give 3
  // copies, although the ring grows with each step.
  const int count = RingCount(source);
  const RingNode_t* node = RingFirstNode(source);
  for (int i = 0; i < count; ++i, node = RingNodeNext(node)) {
    const MopSurfaceEntry_t* entry = EntryOf(node);
    if (entry == nullptr) continue;
    // Copies appended before a failure stay in the ring and are owned by it like its other
    // entries, so the caller can free its holder as usual.
    const ErrorKind rc = AppendCopy(entry, ring);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The node of the index-th entry of the kind (every kind for -1).
RingNode_t* NodeOf(int32_t kind, int32_t index, const MopMachSurfaces_t* holder) {
  if (holder == nullptr || index < 0) return nullptr;
  const int count = RingCount(holder->entries);
  RingNode_t* node = RingFirstNode(holder->entries);
  int32_t seen = 0;
  for (int i = 0; i < count; ++i, node = RingNodeNext(node)) {
    const MopSurfaceEntry_t* entry = EntryOf(node);
    if (entry == nullptr || (kind != kMopSurfaceAnyKind && entry->kind != kind)) continue;
    // The index counts matches only. With entries of kinds 5, 7, 5, kind 5 and index 1 give the
    // third node, while kMopSurfaceAnyKind and index 1 give the second. An index past the last
    // match leaves the loop and gives null.
    if (seen++ == index) return node;
  }
  return nullptr;
}

// The list's entries as copies of the source's references only, and its ids.
ErrorKind FillListFrom(const MopSurfaceList_t* source, MopSurfaceList_t* list) {
  // Expects a list without entries or ids, as calloc or MopSurfaceListClear leaves it. After a
  // failure the part already filled stays in the list, for the caller to release with
  // MopSurfaceListFree or MopSurfaceListClear. The list's own value is not touched.
  if (source->entries != nullptr) {
    ErrorKind rc = NewRing(&list->entries);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const int count = RingCount(source->entries);
    const RingNode_t* node = RingFirstNode(source->entries);
    for (int i = 0; i < count; ++i, node = RingNodeNext(node)) {
      const MopSurfaceEntry_t* entry = EntryOf(node);
      if (entry == nullptr) continue;
      MopSurfaceEntry_t* copy = MopSurfaceEntryCreate(0, &entry->ref);
      if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
      rc = RingAdd(list->entries, &copy);
      if (rc != ERR_OK) {
        MopSurfaceEntryFree(&copy);
        return ErrorFail(rc, kSrc);
      }
    }
  }
  if (source->ids != nullptr && ArrayCount(source->ids) > 0) {
    const ErrorKind rc = BsPersistentIdCopyArray(source->ids, &list->ids);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind WriteSet(FILE* file, const MopSurfaceSet_t& set) {
  const MopSurfaceList_t* list = set.list;
  // A set that is off stores the same single 0 as a set without ids, so its ids do not reach the
  // file even though its list stays in memory.
  const int32_t count = set.enabled == 0 || list == nullptr ? 0 : ArrayCount(list->ids);
  if (count <= 0) return StreamPutI32(file, 0) ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
  // The position of the count word is taken before the count is written, because the patch at the
  // end has to come back to it.
  const int32_t position = StreamTell(file);
  if (position < 0) return ErrorFail(ERR_WRITE, kSrc);
  if (!StreamPutI32(file, count)) return ErrorFail(ERR_WRITE, kSrc);
  ErrorKind rc = RecordWrite(&kSetValueDesc, kEntryLayout, file, list);
  int32_t written = 0;
  for (int32_t i = 0; rc == ERR_OK && i < count; ++i) {
    rc = BsPersistentIdWrite(file, static_cast<const BsPersistentId_t*>(ArrayAt(list->ids, i)));
    if (rc == ERR_OK) ++written;
  }
  if (rc == ERR_OK && !MopChunkPatchCount(file, position, written)) rc = ERR_WRITE;
  if (rc != ERR_OK) {
    // The count goes back to 0 so that it does not promise ids that were not completely written.
    // The result of this patch is not checked, since the first error is the one returned.
    MopChunkPatchCount(file, position, 0);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind ReadList(FILE* file, int32_t count, MopSurfaceList_t** out) {
  auto* list = static_cast<MopSurfaceList_t*>(std::calloc(1, sizeof(MopSurfaceList_t)));
  if (list == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = RecordRead(&kSetValueDesc, kEntryLayout, RECORD_FORM_WIDE, file, list);
  // The size does not depend on count, which comes from the file. A damaged count of a million
  // then ends in a read error where the ids run out, and not in one huge allocation.
  if (rc == ERR_OK) rc = ArrayCreate(static_cast<int>(sizeof(BsPersistentId_t)), kIdArrayStart, kIdArrayGrow, &list->ids);
  for (int32_t i = 0; rc == ERR_OK && i < count; ++i) {
    BsPersistentId_t id{};
    rc = BsPersistentIdRead(file, &id);
    if (rc == ERR_OK) {
      // Once added, the id belongs to list->ids and is released with the list; only an id that
      // ArrayAdd refused is still cleared here.
      rc = ArrayAdd(&id, list->ids);
      if (rc != ERR_OK) BsPersistentIdClear(&id);
    }
  }
  if (rc != ERR_OK) {
    MopSurfaceListFree(&list);
    return ErrorFail(rc, kSrc);
  }
  *out = list;
  return ERR_OK;
}

}  // namespace

// A null ref is allowed and leaves the reference zeroed. The value starts at 0 for the caller to
// set. Whatever code MopEntityRefCopy returns, the failure is reported as ERR_NO_MEMORY.
MopSurfaceEntry_t* MopSurfaceEntryCreate(int32_t kind, const MopEntityRef_t* ref) {
  MopSurfaceEntry_t* entry = NewEntry();
  if (entry == nullptr) {
    ErrorFail(ERR_NO_MEMORY, kSrc);
    return nullptr;
  }
  entry->kind = kind;
  if (ref != nullptr && MopEntityRefCopy(ref, &entry->ref) != ERR_OK) {
    MopSurfaceEntryFree(&entry);
    ErrorFail(ERR_NO_MEMORY, kSrc);
    return nullptr;
  }
  return entry;
}

// *out is written only when the copy is complete, so after an error the caller's pointer still has
// its old value and there is nothing to free.
ErrorKind MopSurfaceEntryCopy(const MopSurfaceEntry_t* source, MopSurfaceEntry_t** out) {
  if (source == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MopSurfaceEntry_t* copy = NewEntry();
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  copy->kind = source->kind;
  copy->value = source->value;
  if (MopEntityRefCopy(&source->ref, &copy->ref) != ERR_OK) {
    MopSurfaceEntryFree(&copy);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  *out = copy;
  return ERR_OK;
}

// Nulling the caller's pointer makes a second call through it do nothing. Another pointer to the
// same entry, such as the one in a ring node, is not reset, so the node has to go as well.
void MopSurfaceEntryFree(MopSurfaceEntry_t** entry) {
  if (entry == nullptr || *entry == nullptr) return;
  MopEntityRefClear(&(*entry)->ref);
  std::free(*entry);
  *entry = nullptr;
}

ErrorKind MopSurfacesAddEntry(MopMachSurfaces_t* holder, MopSurfaceEntry_t** entry) {
  if (holder == nullptr || entry == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (holder->entries == nullptr) {
    const ErrorKind rc = NewRing(&holder->entries);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Ownership moves only when RingAdd succeeds. After an error *entry is still the caller's to
  // free, and a ring created just above stays in the holder.
  const ErrorKind rc = RingAdd(holder->entries, entry);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *entry = nullptr;
  return ERR_OK;
}

int32_t MopSurfacesCount(const MopMachSurfaces_t* holder, int32_t kind) {
  if (holder == nullptr) return 0;
  const int count = RingCount(holder->entries);
  const RingNode_t* node = RingFirstNode(holder->entries);
  int32_t n = 0;
  for (int i = 0; i < count; ++i, node = RingNodeNext(node)) {
    const MopSurfaceEntry_t* entry = EntryOf(node);
    if (entry != nullptr && (kind == kMopSurfaceAnyKind || entry->kind == kind)) ++n;
  }
  return n;
}

MopSurfaceEntry_t* MopSurfacesGetEntry(int32_t kind, int32_t index, const MopMachSurfaces_t* holder) {
  return EntryOf(NodeOf(kind, index, holder));
}

void MopSurfacesRemoveAt(int32_t kind, int32_t index, MopMachSurfaces_t* holder) {
  RingNode_t* node = NodeOf(kind, index, holder);
  if (node == nullptr) return;
  // The entry pointer lives in the node's payload, so it is fetched before the node is recycled
  // and can no longer be read.
  MopSurfaceEntry_t* entry = EntryOf(node);
  RingRecycleNode(node, holder->entries);
  MopSurfaceEntryFree(&entry);
}

ErrorKind MopSurfacesRemoveKind(int32_t kind, MopMachSurfaces_t* holder) {
  if (holder == nullptr) return ERR_OK;
  // The new ring is complete before anything is freed.
  Ring_t* kept = nullptr;
  ErrorKind rc = NewRing(&kept);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int count = RingCount(holder->entries);
  const RingNode_t* node = RingFirstNode(holder->entries);
  for (int i = 0; i < count; ++i, node = RingNodeNext(node)) {
    MopSurfaceEntry_t* entry = EntryOf(node);
    if (entry == nullptr || kind == kMopSurfaceAnyKind || entry->kind == kind) continue;
    // For a while the kept entries hang in both rings. If an add fails, only the new ring is
    // destroyed, and the entries remain with the holder's ring. With kinds 1, 2, 1 and kind 1 to
    // remove, kept receives just the entry of kind 2.
    rc = RingAdd(kept, &entry);
    if (rc != ERR_OK) {
      RingDestroy(&kept);
      return ErrorFail(rc, kSrc);
    }
  }
  node = RingFirstNode(holder->entries);
  for (int i = 0; i < count; ++i, node = RingNodeNext(node)) {
    MopSurfaceEntry_t* entry = EntryOf(node);
    if (entry != nullptr && (kind == kMopSurfaceAnyKind || entry->kind == kind)) MopSurfaceEntryFree(&entry);
  }
  // Only the old nodes may go here. They still point to the kept entries, so FreeEntries in this
  // place would free what the new ring now owns. After removing kMopSurfaceAnyKind the holder has
  // an empty ring, not a null one.
  RingDestroy(&holder->entries);
  holder->entries = kept;
  return ERR_OK;
}

ErrorKind MopSurfacesCopyEntriesInto(const MopMachSurfaces_t* source, MopMachSurfaces_t* destination) {
  if (source == nullptr || destination == nullptr || source == destination) return ERR_OK;
  // The old entries go before the copying starts, so a later failure leaves the destination with
  // only the copies made so far. This is also why a copy onto itself returns above: it would free
  // its own source.
  FreeEntries(&destination->entries);
  ErrorKind rc = NewRing(&destination->entries);
  if (rc == ERR_OK) rc = AppendCopies(source->entries, destination->entries);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MopSurfacesCopyInto(const MopMachSurfaces_t* source, MopMachSurfaces_t* destination) {
  if (source == nullptr || destination == nullptr || source == destination) return ERR_OK;
  const ErrorKind rc = MopSurfacesCopyEntriesInto(source, destination);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The stamp follows last, so the destination keeps its old stamp when copying the entries fails.
  destination->stamp = source->stamp;
  return ERR_OK;
}

// The destination gets a holder and a ring even when the source is null. A holder created here
// stays in *destination after a later failure, for the caller to free. The source's stamp is not
// taken over.
ErrorKind MopSurfacesAppendCopies(const MopMachSurfaces_t* source, MopMachSurfaces_t** destination) {
  if (destination == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*destination == nullptr) {
    *destination = static_cast<MopMachSurfaces_t*>(std::calloc(1, sizeof(MopMachSurfaces_t)));
    if (*destination == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  MopMachSurfaces_t* target = *destination;
  if (target->entries == nullptr) {
    const ErrorKind rc = NewRing(&target->entries);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (source == nullptr) return ERR_OK;
  // The count is taken first: a holder appended to itself copies the entries
  // it had when the call began.
  const ErrorKind rc = AppendCopies(source->entries, target->entries);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

void MopSurfacesFree(MopMachSurfaces_t** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  FreeEntries(&(*holder)->entries);
  std::free(*holder);
  *holder = nullptr;
}

// The ring and its entries stay allocated, so their pointer must already be held elsewhere;
// MopSurfacesFree is the call that releases everything.
void MopSurfacesFreeRecord(MopMachSurfaces_t** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  std::free(*holder);
  *holder = nullptr;
}

ErrorKind MopSurfacesWrite(FILE* file, double, const MopMachSurfaces_t* holder) {
  if (!MopChunkHasStream(file)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (holder == nullptr || holder->entries == nullptr) {
    return StreamPutI32(file, 0) ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
  }
  const int32_t position = StreamTell(file);
  if (position < 0) return ErrorFail(ERR_WRITE, kSrc);
  const int32_t count = RingCount(holder->entries);
  if (!StreamPutI32(file, count)) return ErrorFail(ERR_WRITE, kSrc);
  // An empty ring stores the same four bytes as a null holder, without the stamp. MopSurfacesRead
  // expects a stamp only from a count of 1 on, so the two conditions have to change together.
  if (count <= 0) return ERR_OK;
  ErrorKind rc = RecordWrite(&kStampDesc, kEntryLayout, file, holder);
  int32_t written = 0;
  const RingNode_t* node = RingFirstNode(holder->entries);
  for (int32_t i = 0; rc == ERR_OK && i < count; ++i, node = RingNodeNext(node)) {
    const MopSurfaceEntry_t* entry = EntryOf(node);
    // A node without an entry writes nothing and is not counted: of 3 nodes with one null, the
    // count is first stored as 3 and patched to 2 at the end.
    if (entry == nullptr) continue;
    rc = RecordWrite(&kEntryHeadDesc, kEntryLayout, file, entry);
    if (rc != ERR_OK) break;
    rc = BsPersistentIdWrite(file, &entry->ref.id);
    if (rc == ERR_OK) rc = RecordWrite(&kEntryTailDesc, kEntryLayout, file, entry);
    if (rc == ERR_OK) ++written;
  }
  if (rc == ERR_OK && !MopChunkPatchCount(file, position, written)) rc = ERR_WRITE;
  if (rc != ERR_OK) {
    MopChunkPatchCount(file, position, 0);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind MopSurfacesRead(FILE* file, double, MopMachSurfaces_t** out) {
  if (!MopChunkHasStream(file) || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* holder = static_cast<MopMachSurfaces_t*>(std::calloc(1, sizeof(MopMachSurfaces_t)));
  if (holder == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  int32_t count = 0;
  // The ring is created for a count of 0 too, so a null holder that was written comes back as a
  // holder with an empty ring and stamp 0.
  ErrorKind rc = StreamGetI32(file, &count) ? NewRing(&holder->entries) : ERR_READ;
  if (rc == ERR_OK && count >= 1) rc = RecordRead(&kStampDesc, kEntryLayout, RECORD_FORM_WIDE, file, holder);
  for (int32_t i = 0; rc == ERR_OK && i < count; ++i) {
    MopSurfaceEntry_t* entry = NewEntry();
    if (entry == nullptr) {
      rc = ERR_NO_MEMORY;
      break;
    }
    rc = RecordRead(&kEntryHeadDesc, kEntryLayout, RECORD_FORM_WIDE, file, entry);
    if (rc == ERR_OK) rc = BsPersistentIdRead(file, &entry->ref.id);
    if (rc == ERR_OK) rc = RecordRead(&kEntryTailDesc, kEntryLayout, RECORD_FORM_WIDE, file, entry);
    if (rc == ERR_OK) rc = RingAdd(holder->entries, &entry);
    // An entry that failed before or in RingAdd is in no ring and has to be freed here; the
    // earlier ones go with the holder below.
    if (rc != ERR_OK) MopSurfaceEntryFree(&entry);
  }
  if (rc != ERR_OK) {
    MopSurfacesFree(&holder);
    return ErrorFail(rc, kSrc);
  }
  *out = holder;
  return ERR_OK;
}

// The value survives, so the list record can be filled again, as MopSurfaceListCopyInto does.
void MopSurfaceListClear(MopSurfaceList_t* list) {
  if (list == nullptr) return;
  FreeEntries(&list->entries);
  BsPersistentIdFreeArray(&list->ids);
}

void MopSurfaceListFree(MopSurfaceList_t** list) {
  if (list == nullptr || *list == nullptr) return;
  MopSurfaceListClear(*list);
  std::free(*list);
  *list = nullptr;
}

ErrorKind MopSurfaceListClone(const MopSurfaceList_t* source, MopSurfaceList_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  auto* list = static_cast<MopSurfaceList_t*>(std::calloc(1, sizeof(MopSurfaceList_t)));
  if (list == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // A null source is no error: the result is ERR_OK with *out null, so callers have to test the
  // pointer as well as the code.
  if (source == nullptr) {
    std::free(list);
    return ERR_OK;
  }
  *out = list;
  // The list is handed out before it is filled, so a partial one is never lost. In
  // MopSurfaceSetsCopy it then sits in the destination set, where MopSurfaceSetsFreeLists finds
  // it.
  const ErrorKind rc = FillListFrom(source, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MopSurfaceListCopyInto(const MopSurfaceList_t* source, MopSurfaceList_t* destination) {
  if (source == nullptr || destination == nullptr || source == destination) return ERR_OK;
  MopSurfaceListClear(destination);
  const ErrorKind rc = FillListFrom(source, destination);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

void MopSurfaceSetsFreeLists(MopSurfaceSets_t* block) {
  if (block == nullptr) return;
  for (MopSurfaceSet_t& set : block->sets) MopSurfaceListFree(&set.list);
}

ErrorKind MopSurfaceSetsCopy(const MopSurfaceSets_t* source, MopSurfaceSets_t* destination) {
  if (source == nullptr || source == destination) return ERR_OK;
  if (destination == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // This has to come before the memcpy, which overwrites the only pointers to the destination's
  // lists.
  MopSurfaceSetsFreeLists(destination);
  std::memcpy(destination, source, sizeof(*destination));
  // After the memcpy the sets point to the source's lists. All of them are nulled before the first
  // clone, because if set 1 failed to clone, sets 2 and 3 would otherwise still share lists with
  // the source and both blocks would free them.
  for (MopSurfaceSet_t& set : destination->sets) set.list = nullptr;
  for (int i = 0; i < kMopSurfaceSetCount; ++i) {
    if (source->sets[i].list == nullptr) continue;
    const ErrorKind rc = MopSurfaceListClone(source->sets[i].list, &destination->sets[i].list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind MopSurfaceSetsWrite(FILE* file, double, const MopSurfaceSets_t* block) {
  if (!MopChunkHasStream(file) || block == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (const MopSurfaceSet_t& set : block->sets) {
    const ErrorKind rc = WriteSet(file, set);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind MopSurfaceSetsRead(FILE* file, double, MopSurfaceSets_t* block) {
  if (!MopChunkHasStream(file) || block == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The list pointers are overwritten without being freed, so a block that owns lists goes through
  // MopSurfaceSetsFreeLists first. After an error the sets already read keep their lists, which
  // belong to the block. The enabled flags are not part of the record and stay as they are.
  for (MopSurfaceSet_t& set : block->sets) {
    int32_t count = 0;
    if (!StreamGetI32(file, &count)) return ErrorFail(ERR_READ, kSrc);
    if (count < 0) return ERR_OK;
    if (count == 0) {
      set.list = nullptr;
      continue;
    }
    MopSurfaceList_t* list = nullptr;
    const ErrorKind rc = ReadList(file, count, &list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    set.list = list;
  }
  return ERR_OK;
}

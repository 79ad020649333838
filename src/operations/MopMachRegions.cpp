/*
 * Manages a ring whose items point to separately allocated region entries, and stores and reloads
 * it. The kind of an entry decides what is stored for it: an entity's ID (0, 4, 5, 7), a point
 * with traces (1), traces alone (6), or nothing beyond the head. Adding and copying create the
 * ring on demand through EnsureEntries, and whatever drops an entry goes through
 * MopRegionEntryFree, because the ring holds only its pointer. MopRegionsWrite and MopRegionsRead
 * must agree on the order: count, stamp if the count is above zero, then head and body per entry.
 */
#include "operations/MopMachRegions.h"

#include <cstdlib>
#include <cstring>

#include "base/BSPersistentID.h"
#include "base/record.h"
#include "base/stream.h"
#include "operations/Mop.h"
#include "operations/internal/MopChunk.h"
#include "trace/TraceArchive.h"

namespace {

constexpr const char* kSrc = "src/MopMachRegions";

// Ring items are entry pointers.
constexpr int kEntryItemSize = static_cast<int>(sizeof(MopRegionEntry_t*));

// This split of the kinds steers creating, copying and writing, and ReadBody repeats it in its
// switch. A new kind with a body has to be added in both places, or the reader loses its position
// in the stream.
bool CarriesRef(int32_t kind) { return kind == 0 || kind == 4 || kind == 5 || kind == 7; }
bool CarriesTraces(int32_t kind) { return kind == 1 || kind == 6; }

MopRegionEntry_t* EntryOf(const RingNode_t* node) {
  // The payload holds the entry's address, not the entry, hence the extra dereference.
  return node == nullptr ? nullptr : *static_cast<MopRegionEntry_t* const*>(node->payload);
}

// Zeroed memory matters here: MopRegionEntryFree may run on a half-filled entry and must find null
// traces and an empty reference.
MopRegionEntry_t* NewEntry() { return static_cast<MopRegionEntry_t*>(std::calloc(1, sizeof(MopRegionEntry_t))); }

// Frees the entry of the node and recycles the node.
void RemoveNode(RingNode_t* node, Ring_t* ring) {
  MopRegionEntry_t* entry = EntryOf(node);
  MopRegionEntryFree(&entry);
  RingRecycleNode(node, ring);
}

// On failure the entry still belongs to the caller, which has to free it.
ErrorKind AppendEntry(Ring_t* ring, MopRegionEntry_t* entry) {
  const ErrorKind rc = RingAdd(ring, &entry);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// A stored entry begins with its kind and sub-kind, 16 bits each; an entry
// of kind 1 holds its point behind them (then its traces).
struct EntryHead {
  // Both values are stored as unsigned 16-bit numbers, so only 0 to 65535 come back unchanged.
  uint16_t kind, subKind;
};
constexpr RecordField_t kHeadFields[] = {RECORD_INT(EntryHead, kind, 2), RECORD_INT(EntryHead, subKind, 2)};
constexpr RecordDesc_t kHeadDesc = {"MopRegionEntry_t head", kHeadFields, 2, sizeof(EntryHead)};
static_assert(RecordDescValid(kHeadDesc));
using E = MopRegionEntry_t;
// The offset is that of the point inside the whole entry, so the record is read into and written
// from the entry directly.
constexpr RecordField_t kPointFields[] = {RecordF64("point", offsetof(E, point), sizeof(Vec3_t), 3)};
constexpr RecordDesc_t kPointDesc = {"MopRegionEntry_t point", kPointFields, 1, sizeof(E)};
static_assert(RecordDescValid(kPointDesc));
using H = MopMachRegions_t;
// The holder's stamp, stored behind the entry count when there are entries.
constexpr RecordField_t kStampFields[] = {RECORD_I32(H, stamp)};
constexpr RecordDesc_t kStampDesc = {"stamp", kStampFields, 1, sizeof(H)};
static_assert(RecordDescValid(kStampDesc));
// These parts and the stamp have one layout in every version.
constexpr double kEntryLayout = 0.0;

// Creates the ring only when the pointer is null, so it can be called ahead of every append.
ErrorKind EnsureEntries(MopMachRegions_t* holder) {
  if (holder->entries != nullptr) return ERR_OK;
  const ErrorKind rc = RingCreate(kEntryItemSize, &holder->entries);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The list is circular and the loop tests at its end, so traces must not be null. MopRegionsWrite
// meets this by leaving out entries of kinds 1 and 6 that have no traces.
ErrorKind WriteTraces(FILE* file, double version, const TraceListNode_t* traces) {
  if (!StreamPutI32(file, BsListCount(traces))) return ErrorFail(ERR_WRITE, kSrc);
  const TraceListNode_t* node = traces;
  do {
    if (TraceArchiveWrite(version, file, node->trace) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
    node = TraceListNext(node);
  } while (node != traces);
  return ERR_OK;
}

// Appends to the entry's list, which can end up shorter than the stored count because empty
// records are skipped. After a failure the traces read so far stay with the entry and are freed
// along with it.
ErrorKind ReadTraces(FILE* file, double version, TraceListNode_t** traces) {
  int32_t count = 0;
  if (!StreamGetI32(file, &count) || count < 0) return ErrorFail(ERR_READ, kSrc);
  for (int32_t i = 0; i < count; ++i) {
    Trace_t* trace = nullptr;
    ErrorKind rc = TraceArchiveRead(version, file, &trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (trace == nullptr) continue;  // an empty record holds no trace
    rc = TraceListAppend(trace, traces);
    if (rc != ERR_OK) {
      // The trace did not get into the list, so nothing else would free it.
      RingDestroy(&trace);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// Needs entry->kind to be set already, since the kind is all that tells which body follows. Only
// the ID of a reference is filled in, so ref.entity stays null and a freshly read entry cannot
// match in MopRegionsReferences or MopRegionsRemoveByEntity.
ErrorKind ReadBody(FILE* file, double version, MopRegionEntry_t* entry) {
  ErrorKind rc = ERR_OK;
  switch (entry->kind) {
    case 0:
    case 4:
      // For kinds 0 and 4 the layout depends on the version: at exactly kMopRegionsVersion a full
      // persistent ID follows, otherwise 16 bare bytes whose ID kind is filled in here. Kinds 5
      // and 7 have the full ID in either case.
      if (version == kMopRegionsVersion) {
        rc = BsPersistentIdRead(file, &entry->ref.id);
      } else {
        static_assert(sizeof(entry->ref.id.id) == 16);
        if (StreamRead(&entry->ref.id.id, 1, 16, file) != 16) return ErrorFail(ERR_READ, kSrc);
        entry->ref.id.kind = BSPERSISTENTID_GUID;
      }
      break;
    case 5:
    case 7: rc = BsPersistentIdRead(file, &entry->ref.id); break;
    case 1:
      if (RecordRead(&kPointDesc, kEntryLayout, RECORD_FORM_WIDE, file, entry) != ERR_OK) {
        return ErrorFail(ERR_READ, kSrc);
      }
      rc = ReadTraces(file, version, &entry->traces);
      break;
    case 6: rc = ReadTraces(file, version, &entry->traces); break;
    // Other kinds have no body, so the next entry's head follows at once.
    default: break;
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

// Takes only the arguments that fit the kind and ignores the rest: a point given with kind 6 is
// dropped, as are traces given with kind 0. Kind 1 must have a point and may also carry a
// reference. The sub-kind, stamp and feature stay zero for the caller to set.
MopRegionEntry_t* MopRegionEntryCreate(int32_t kind, const Vec3_t* point, const MopEntityRef_t* ref,
                                       const TraceListNode_t* traces) {
  if (kind == 1 && point == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return nullptr;
  }
  MopRegionEntry_t* entry = NewEntry();
  if (entry == nullptr) {
    ErrorFail(ERR_NO_MEMORY, kSrc);
    return nullptr;
  }
  entry->kind = kind;
  ErrorKind rc = ERR_OK;
  if ((CarriesRef(kind) || kind == 1) && ref != nullptr) rc = MopEntityRefCopy(ref, &entry->ref);
  if (rc == ERR_OK && kind == 1) entry->point = *point;
  if (rc == ERR_OK && CarriesTraces(kind) && traces != nullptr) rc = TraceListCopy(traces, &entry->traces);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);
    // Also releases a reference that was copied before the trace copy failed.
    MopRegionEntryFree(&entry);
    return nullptr;
  }
  return entry;
}

// The reference and the traces are copied through their own copy functions, while the feature is
// copied as a bare pointer, so both entries name the same one. The output is set only on success.
ErrorKind MopRegionEntryCopy(const MopRegionEntry_t* source, MopRegionEntry_t** out) {
  if (source == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MopRegionEntry_t* copy = NewEntry();
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  copy->kind = source->kind;
  copy->subKind = source->subKind;
  copy->stamp = source->stamp;
  copy->feature = source->feature;
  ErrorKind rc = ERR_OK;
  // An entry made for a feature carries the feature's GUID whatever its kind.
  if (CarriesRef(source->kind) || source->kind == 1 || source->feature != nullptr) {
    rc = MopEntityRefCopy(&source->ref, &copy->ref);
  }
  if (rc == ERR_OK && source->kind == 1) copy->point = source->point;
  // Traces are copied whatever the kind when the entry has a feature, matching the rule for the
  // reference above.
  if (rc == ERR_OK && (CarriesTraces(source->kind) || source->feature != nullptr) && source->traces != nullptr) {
    rc = TraceListCopy(source->traces, &copy->traces);
  }
  if (rc != ERR_OK) {
    MopRegionEntryFree(&copy);
    return ErrorFail(rc, kSrc);
  }
  *out = copy;
  return ERR_OK;
}

// The traces and the reference are released first because they are reached through the entry. The
// feature is not released, as the entry only points to it. A null argument or an entry already
// freed through the same pointer is ignored.
void MopRegionEntryFree(MopRegionEntry_t** entry) {
  if (entry == nullptr || *entry == nullptr) return;
  TraceFreeList(&(*entry)->traces);
  MopEntityRefClear(&(*entry)->ref);
  std::free(*entry);
  *entry = nullptr;
}

// The holder takes the entry over only on success, which the caller sees by its pointer turning
// null. After an error the entry is still the caller's to free, and the stamp is unchanged.
ErrorKind MopRegionsAddEntry(MopMachRegions_t* holder, MopRegionEntry_t** entry) {
  if (holder == nullptr || entry == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = EnsureEntries(holder);
  if (rc == ERR_OK) rc = AppendEntry(holder->entries, *entry);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *entry = nullptr;
  ++holder->stamp;
  return ERR_OK;
}

int32_t MopRegionsCount(const MopMachRegions_t* holder) { return holder == nullptr ? 0 : RingCount(holder->entries); }

// The holder keeps ownership of the entry. Null is returned for a position outside 0 to count - 1.
MopRegionEntry_t* MopRegionsGetEntry(int32_t position, const MopMachRegions_t* holder) {
  if (holder == nullptr || position < 0 || position >= RingCount(holder->entries)) return nullptr;
  return EntryOf(RingNodeAt(holder->entries, position));
}

// Later entries move down one position, so removing several by position should go from the highest
// to the lowest.
void MopRegionsRemoveAt(int32_t position, MopMachRegions_t* holder) {
  if (holder == nullptr || position < 0 || position >= RingCount(holder->entries)) return;
  RemoveNode(RingNodeAt(holder->entries, position), holder->entries);
}

// Matches by the entity's address alone; IDs are not compared. A reference with a null entity is
// turned away at the start, since it would match every entry that has no entity.
int32_t MopRegionsReferences(const MopMachRegions_t* holder, const MopEntityRef_t* ref) {
  if (holder == nullptr || ref == nullptr || ref->entity == nullptr || holder->entries == nullptr) return 0;
  const RingNode_t* first = RingFirstNode(holder->entries);
  if (first == nullptr) return 0;
  const RingNode_t* node = first;
  do {
    const MopRegionEntry_t* entry = EntryOf(node);
    if (entry != nullptr && entry->ref.entity == ref->entity) return 1;
    node = RingNodeNext(node);
  } while (node != first);
  return 0;
}

int32_t MopRegionsRemoveByEntity(MopMachRegions_t* holder, const void* entity) {
  if (holder == nullptr || entity == nullptr || holder->entries == nullptr) return 0;
  RingNode_t* first = RingFirstNode(holder->entries);
  if (first == nullptr) return 0;
  RingNode_t* node = first;
  do {
    const MopRegionEntry_t* entry = EntryOf(node);
    if (entry != nullptr && entry->ref.entity == entity) {
      RemoveNode(node, holder->entries);
      // Returning at once avoids stepping on from a recycled node. One entry goes per call, so a
      // caller that wants all of them gone repeats until the result is 0.
      return 1;
    }
    node = RingNodeNext(node);
  } while (node != first);
  return 0;
}

void MopRegionsKeepKind7(MopMachRegions_t* holder) {
  if (holder == nullptr || holder->entries == nullptr) return;
  // The count is taken before anything is removed, because the first node itself may go and could
  // then not mark the end of the walk. Kinds 0, 7, 5 take three steps and leave one entry.
  const int count = RingCount(holder->entries);
  RingNode_t* node = RingFirstNode(holder->entries);
  for (int i = 0; i < count; ++i) {
    // The successor is fetched first, as the node may be recycled below.
    RingNode_t* next = RingNodeNext(node);
    const MopRegionEntry_t* entry = EntryOf(node);
    if (entry == nullptr || entry->kind != 7) RemoveNode(node, holder->entries);
    node = next;
  }
  // An emptied ring is destroyed, not kept.
  if (RingCount(holder->entries) == 0) RingDestroy(&holder->entries);
}

void MopRegionsClearEntries(MopMachRegions_t* holder) {
  if (holder == nullptr || holder->entries == nullptr) return;
  const RingNode_t* first = RingFirstNode(holder->entries);
  if (first != nullptr) {
    const RingNode_t* node = first;
    // Only the entries are freed during the walk; the nodes must last until RingDestroy, since
    // RingNodeNext still needs them. The holder and its stamp remain.
    do {
      MopRegionEntry_t* entry = EntryOf(node);
      MopRegionEntryFree(&entry);
      node = RingNodeNext(node);
    } while (node != first);
  }
  RingDestroy(&holder->entries);
}

void MopRegionsFree(MopMachRegions_t** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  MopRegionsClearEntries(*holder);
  std::free(*holder);
  *holder = nullptr;
}

ErrorKind MopRegionsCopyEntries(const MopMachRegions_t* source, MopMachRegions_t* destination) {
  if (source == nullptr || destination == nullptr) return ERR_OK;
  // This test has to come before the clear, or a holder copied onto itself would lose its entries.
  if (source == destination) return ERR_OK;
  // Replaces the destination's entries but leaves its stamp alone. After a failure the destination
  // holds the copies made so far, not its old entries.
  MopRegionsClearEntries(destination);
  ErrorKind rc = EnsureEntries(destination);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const RingNode_t* first = RingFirstNode(source->entries);
  if (first == nullptr) return ERR_OK;
  const RingNode_t* node = first;
  do {
    MopRegionEntry_t* copy = nullptr;
    // A null item in the source gives ERR_EMPTY here and ends the copy, whereas
    // MopRegionsCopyFiltered skips such items.
    rc = MopRegionEntryCopy(EntryOf(node), &copy);
    if (rc == ERR_OK) {
      rc = AppendEntry(destination->entries, copy);
      if (rc != ERR_OK) MopRegionEntryFree(&copy);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    node = RingNodeNext(node);
  } while (node != first);
  return ERR_OK;
}

// Adds matching copies to what the destination already has and creates the holder if there is
// none. A null filter accepts everything, and when both are given an entry must match both: kind 1
// with sub-kind 2 passes over an entry of kind 1 and sub-kind 3. With a null source the result is
// a holder with nothing added.
ErrorKind MopRegionsCopyFiltered(const MopMachRegions_t* source, MopMachRegions_t** destination,
                                 const int32_t* kindFilter, const int32_t* subKindFilter) {
  if (destination == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*destination == nullptr) {
    *destination = static_cast<MopMachRegions_t*>(std::calloc(1, sizeof(MopMachRegions_t)));
    if (*destination == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  MopMachRegions_t* target = *destination;
  ErrorKind rc = EnsureEntries(target);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (source == nullptr) return ERR_OK;
  // Entries appended to the source's own ring are not walked again.
  const int count = RingCount(source->entries);
  const RingNode_t* node = RingFirstNode(source->entries);
  for (int i = 0; i < count; ++i, node = RingNodeNext(node)) {
    const MopRegionEntry_t* entry = EntryOf(node);
    if (entry == nullptr) continue;
    if (kindFilter != nullptr && entry->kind != *kindFilter) continue;
    if (subKindFilter != nullptr && entry->subKind != *subKindFilter) continue;
    MopRegionEntry_t* copy = nullptr;
    rc = MopRegionEntryCopy(entry, &copy);
    if (rc == ERR_OK) {
      rc = AppendEntry(target->entries, copy);
      if (rc != ERR_OK) MopRegionEntryFree(&copy);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Keeps the larger stamp, so it never goes back: 5 into 3 gives 5, and 3 into 5 stays 5.
  if (source->stamp > target->stamp) target->stamp = source->stamp;
  return ERR_OK;
}

ErrorKind MopRegionsWrite(FILE* file, double version, const MopMachRegions_t* holder) {
  if (!MopChunkHasStream(file) || holder == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (holder->entries == nullptr) return StreamPutI32(file, 0) ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);

  // Remembers where the count goes, so that it can be patched once the entries are written.
  const int32_t position = StreamTell(file);
  if (position < 0) return ErrorFail(ERR_WRITE, kSrc);
  const int32_t count = RingCount(holder->entries);
  // The stamp follows only a count above zero, so the count written first is
  // that of the entries that will be written: a holder whose entries are all
  // left out is one zero, as the reader takes it, with no stamp after it.
  int32_t writable = 0;
  const RingNode_t* walk = RingFirstNode(holder->entries);
  for (int32_t i = 0; i < count; ++i, walk = RingNodeNext(walk)) {
    const MopRegionEntry_t* entry = EntryOf(walk);
    // This test must stay the same as the two skips in the writing loop, or the count decides
    // wrongly whether a stamp follows. Of three entries, one of kind 6 without traces, two are
    // counted.
    if (entry != nullptr && !(CarriesTraces(entry->kind) && entry->traces == nullptr)) ++writable;
  }
  if (!StreamPutI32(file, writable)) return ErrorFail(ERR_WRITE, kSrc);
  if (writable <= 0) return ERR_OK;

  ErrorKind rc = RecordWrite(&kStampDesc, kEntryLayout, file, holder);
  int32_t written = 0;
  const RingNode_t* node = RingFirstNode(holder->entries);
  for (int32_t i = 0; rc == ERR_OK && i < count; ++i, node = RingNodeNext(node)) {
    const MopRegionEntry_t* entry = EntryOf(node);
    if (entry == nullptr) continue;
    if (CarriesTraces(entry->kind) && entry->traces == nullptr) continue;
    const EntryHead head{static_cast<uint16_t>(entry->kind), static_cast<uint16_t>(entry->subKind)};
    rc = RecordWrite(&kHeadDesc, kEntryLayout, file, &head);
    if (rc != ERR_OK) break;
    if (CarriesRef(entry->kind)) {
      // The four reference kinds are all stored as a full persistent ID, the form ReadBody expects
      // at kMopRegionsVersion.
      rc = BsPersistentIdWrite(file, &entry->ref.id);
    } else if (entry->kind == 1) {
      // A reference held by a kind 1 entry is not stored, just its point and traces.
      rc = RecordWrite(&kPointDesc, kEntryLayout, file, entry);
      if (rc == ERR_OK) rc = WriteTraces(file, version, entry->traces);
    } else if (entry->kind == 6) {
      rc = WriteTraces(file, version, entry->traces);
    }
    if (rc == ERR_OK) ++written;
  }
  if (rc == ERR_OK && !MopChunkPatchCount(file, position, written)) rc = ERR_WRITE;
  if (rc != ERR_OK) {
    // Sets the count to zero after a failure, so that it does not announce entries that were not
    // completed.
    MopChunkPatchCount(file, position, 0);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Builds the holder aside and hands it out only when everything was read, so the caller's pointer
// is untouched on failure.
ErrorKind MopRegionsRead(FILE* file, double version, MopMachRegions_t** out) {
  if (!MopChunkHasStream(file) || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* holder = static_cast<MopMachRegions_t*>(std::calloc(1, sizeof(MopMachRegions_t)));
  if (holder == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  int32_t count = 0;
  // The ring is made even for a count of zero, so an empty holder read back has a ring, unlike one
  // that never got an entry.
  ErrorKind rc = StreamGetI32(file, &count) ? EnsureEntries(holder) : ERR_READ;
  // With a count below 1 there is no stamp in the stream; the stamp stays 0 and the loop does not
  // run.
  if (rc == ERR_OK && count >= 1) rc = RecordRead(&kStampDesc, kEntryLayout, RECORD_FORM_WIDE, file, holder);
  for (int32_t i = 0; rc == ERR_OK && i < count; ++i) {
    MopRegionEntry_t* entry = NewEntry();
    if (entry == nullptr) {
      rc = ERR_NO_MEMORY;
      break;
    }
    EntryHead head{};
    rc = RecordRead(&kHeadDesc, kEntryLayout, RECORD_FORM_WIDE, file, &head);
    // The kind has to be in the entry before ReadBody, which chooses the layout by it.
    entry->kind = head.kind;
    entry->subKind = head.subKind;
    if (rc == ERR_OK) rc = ReadBody(file, version, entry);
    if (rc == ERR_OK) rc = AppendEntry(holder->entries, entry);
    // The holder does not own the entry until the append succeeds, so it is freed here;
    // MopRegionsFree below releases the earlier ones.
    if (rc != ERR_OK) MopRegionEntryFree(&entry);
  }
  if (rc != ERR_OK) {
    MopRegionsFree(&holder);
    return ErrorFail(rc, kSrc);
  }
  *out = holder;
  return ERR_OK;
}

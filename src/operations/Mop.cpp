#include "operations/Mop.h"

#include <cstdlib>
#include <cstring>

#include "base/mopid.h"
#include "features/MachiningFeature.h"
#include "operations/MopMachRegions.h"

namespace {

constexpr const char* kSrc = "src/Mop";

bool OwnsBlob(const BsPersistentId_t& id) {
  return id.kind == BSPERSISTENTID_BLOB || id.kind == BSPERSISTENTID_GUID_BLOB || id.kind == BSPERSISTENTID_INT_BLOB;
}

void ReleaseBlob(BsPersistentId_t* id) {
  if (OwnsBlob(*id)) std::free(id->blob);
  id->blob = nullptr;
  id->blobSize = 0;
}

// Frees the nodes of a list of borrowed traces, not the traces.
void FreeBorrowedNodes(TraceListNode_t** list) {
  BsListNode_t* head = *list;
  BsListFreeAll(&head);
  *list = nullptr;
}

}  // namespace

int32_t MopGetClass(const Mop_t* mop) { return MopTypeGetClass(mop->type); }

int32_t MopTypeGroup(const Mop_t* mop) { return MopTypeGroupOfType(mop->type); }

int32_t MopIsSurfaceType(const Mop_t* mop) { return MopTypeIsSurface(mop->type); }

ErrorKind MopEntityRefCopy(const MopEntityRef_t* source, MopEntityRef_t* destination) {
  if (source == nullptr || destination == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (source == destination) return ERR_OK;
  ReleaseBlob(&destination->id);
  std::memcpy(destination, source, sizeof(*destination));
  destination->id.blob = nullptr;
  destination->id.blobSize = 0;
  if (!OwnsBlob(source->id) || source->id.blob == nullptr || source->id.blobSize <= 0) return ERR_OK;
  auto* blob = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(source->id.blobSize), 1));
  if (blob == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  std::memcpy(blob, source->id.blob, static_cast<size_t>(source->id.blobSize));
  destination->id.blob = blob;
  destination->id.blobSize = source->id.blobSize;
  return ERR_OK;
}

void MopEntityRefClear(MopEntityRef_t* ref) {
  if (ref == nullptr) return;
  ReleaseBlob(&ref->id);
  std::memset(ref, 0, sizeof(*ref));
}

void MopEntityRefFree(MopEntityRef_t** ref) {
  if (ref == nullptr || *ref == nullptr) return;
  ReleaseBlob(&(*ref)->id);
  std::free(*ref);
  *ref = nullptr;
}

ErrorKind MopRegionsCopyInto(const MopMachRegions_t* source, MopMachRegions_t* destination) {
  if (source == nullptr || destination == nullptr) return ERR_OK;
  if (source == destination) return ERR_OK;
  ErrorKind rc = MopRegionsCopyEntries(source, destination);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  destination->stamp = source->stamp;
  destination->auxValue = source->auxValue;

  // The borrowed list: new nodes pointing to the same regions; the old nodes
  // are released, not the regions they point to.
  TraceListNode_t* list = nullptr;
  const TraceListNode_t* node = source->borrowedList;
  if (node != nullptr) {
    do {
      auto* copy = static_cast<TraceListNode_t*>(std::calloc(1, sizeof(TraceListNode_t)));
      if (copy == nullptr) {
        FreeBorrowedNodes(&list);
        return ErrorFail(ERR_NO_MEMORY, kSrc);
      }
      copy->next = copy;
      copy->prev = copy;
      copy->trace = node->trace;
      BsListAppendTyped(copy, &list);
      node = TraceListNext(node);
    } while (node != source->borrowedList);
  }
  FreeBorrowedNodes(&destination->borrowedList);
  destination->borrowedList = list;
  return ERR_OK;
}

int32_t MopRegionsCountBorrowed(const MopMachRegions_t* holder) {
  if (holder == nullptr || holder->borrowedList == nullptr) return 0;
  int32_t count = 0;
  const TraceListNode_t* node = holder->borrowedList;
  do {
    if (node->trace != nullptr) ++count;
    node = TraceListNext(node);
  } while (node != holder->borrowedList);
  return count;
}

ErrorKind MopRegionEntryFromFeature(CMachFeature* feature, MopRegionEntry_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* entry = static_cast<MopRegionEntry_t*>(std::calloc(1, sizeof(MopRegionEntry_t)));
  if (entry == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  *out = entry;
  if (feature == nullptr) return ERR_OK;
  entry->stamp = MopNextId();
  entry->feature = feature;
  entry->ref.id.kind = BSPERSISTENTID_GUID;
  entry->ref.id.id = feature->guid;
  if (feature->GetType() != MACHFEATURE_HOLE) return ERR_OK;
  const auto* hole = static_cast<const CMachHoleFeature*>(feature);
  if (hole->profile == nullptr) return ERR_OK;
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(hole->profile, &copy);
  if (rc == ERR_OK) {
    rc = TraceListAppend(copy, &entry->traces);
    if (rc != ERR_OK) RingDestroy(&copy);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MopRegionEntryFromFeatureRef(const MopRegionEntry_t* entry, MopRegionEntry_t** out) {
  const ErrorKind rc = MopRegionEntryFromFeature(entry != nullptr ? entry->feature : nullptr, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

int32_t MopRegionEntryHasFeature(const MopRegionEntry_t* entry) {
  return entry != nullptr && entry->feature != nullptr ? 1 : 0;
}

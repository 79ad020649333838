/*
 * Builds, copies, updates, stamps and frees machining operation records, answers questions about
 * them, and writes them as CL text or machine commands. A record is a zero-filled Mop_t with
 * optional blocks, and its type number decides which of them are copied, stamped and compared. The
 * Create and Set functions gather their arguments in a Given, have the family's blocks filled from
 * it and stamp the result last. Change tracking rests on the operation's id: a part whose stamp
 * lies above the id was edited after the operation was last stamped. The tool and the traces of a
 * borrowed list are shared with their owners, so copying and freeing an operation leaves them
 * alone.
 */
#include "operations/Mop.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/mopid.h"
#include "base/tol.h"
#include "cls/CLS.h"
#include "cls/ClsMachineOut.h"
#include "cls/ClsTextOut.h"
#include "cls/ClsTextWrite.h"
#include "features/MachHoleFeature.h"
#include "features/MachiningFeature.h"
#include "operations/MopMachFeatures.h"
#include "operations/MopMachRegions.h"
#include "operations/MopMachSurfaces.h"
#include "operations/MopVisualSettings.h"
#include "operations/SelectionRules.h"
#include "simulation/Stock.h"
#include "tools/Machine.h"
#include "tools/OtherTool.h"

namespace {

// Passed to ErrorFail with each error reported from here, also when an inner error is passed on,
// so one failure can be reported at several levels.
constexpr const char* kSrc = "src/Mop";

// Frees the nodes of a list of borrowed traces, not the traces.
void FreeBorrowedNodes(TraceListNode_t** list) {
  // BsListFreeAll works on the base node type, so it gets a local head. The caller's pointer is
  // not touched by that call and has to be cleared separately.
  BsListNode_t* head = *list;
  BsListFreeAll(&head);
  *list = nullptr;
}

}  // namespace

// The class follows from the type number through MopTypeGetClass; the record's mopClass field is
// not read.
int32_t MopGetClass(const Mop_t* mop) { return MopTypeGetClass(mop->type); }

int32_t MopTypeGroup(const Mop_t* mop) { return MopTypeGroupOfType(mop->type); }

int32_t MopIsSurfaceType(const Mop_t* mop) { return MopTypeIsSurface(mop->type); }

// Copies the entries first, then the stamp and auxValue, then the borrowed list. A null holder on
// either side and a copy onto itself count as success with nothing done. When memory runs out in
// the borrowed list, the destination already has the new entries and stamp but still has its old
// borrowed list.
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
  // The list is circular, so the walk ends on coming back to the head and not at a null link. The
  // do-while needs at least one node, hence the null test before it.
  const TraceListNode_t* node = source->borrowedList;
  if (node != nullptr) {
    do {
      auto* copy = static_cast<TraceListNode_t*>(std::calloc(1, sizeof(TraceListNode_t)));
      if (copy == nullptr) {
        FreeBorrowedNodes(&list);
        return ErrorFail(ERR_NO_MEMORY, kSrc);
      }
      // A node linked to itself is a valid ring of one, the state it needs before it is joined to
      // the list.
      copy->next = copy;
      copy->prev = copy;
      // The pointer alone is copied: both holders then refer to the same trace, and its owner must
      // outlive them both.
      copy->trace = node->trace;
      copy->regionFlags = node->regionFlags;
      BsListAppendTyped(copy, &list);
      node = TraceListNext(node);
    } while (node != source->borrowedList);
  }
  // The new list is complete before the old nodes go, so running out of memory above cannot cost
  // the destination its list.
  FreeBorrowedNodes(&destination->borrowedList);
  destination->borrowedList = list;
  return ERR_OK;
}

// Counts the nodes that point to a trace. A node with a null trace is passed over, so the result
// can be lower than the length of the list.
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

// Makes a region entry that refers to a feature by pointer and by guid. The feature itself stays
// with its owner; for a hole with a profile the entry also gets its own copy of that profile as a
// trace. A null feature gives a zeroed entry and success.
ErrorKind MopRegionEntryFromFeature(CMachFeature* feature, MopRegionEntry_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* entry = static_cast<MopRegionEntry_t*>(std::calloc(1, sizeof(MopRegionEntry_t)));
  if (entry == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  *out = entry;
  // The entry is already in *out here. If copying the profile fails further down, the caller gets
  // an error and an entry as well, and has to release that entry.
  if (feature == nullptr) return ERR_OK;
  entry->stamp = MopNextId();
  entry->feature = feature;
  entry->ref.id.kind = BSPERSISTENTID_GUID;
  entry->ref.id.id = feature->guid;
  // The type test must come before the cast below: only a hole feature has the profile member that
  // is read next.
  if (feature->GetType() != MACHFEATURE_HOLE) return ERR_OK;
  const auto* hole = static_cast<const CMachHoleFeature*>(feature);
  if (hole->profile == nullptr) return ERR_OK;
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(hole->profile, &copy);
  if (rc == ERR_OK) {
    // Once appended, the copy belongs to the entry's trace list. If the append fails, nothing else
    // refers to the copy, so it is destroyed here.
    rc = TraceListAppend(copy, &entry->traces);
    if (rc != ERR_OK) RingDestroy(&copy);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Builds a new entry from the feature another entry refers to. The other entry's traces and stamp
// are not taken over: a hole profile is copied afresh from the feature, and the stamp is new. A
// null entry gives the same empty entry as a null feature.
ErrorKind MopRegionEntryFromFeatureRef(const MopRegionEntry_t* entry, MopRegionEntry_t** out) {
  const ErrorKind rc = MopRegionEntryFromFeature(entry != nullptr ? entry->feature : nullptr, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

int32_t MopRegionEntryHasFeature(const MopRegionEntry_t* entry) {
  return entry != nullptr && entry->feature != nullptr ? 1 : 0;
}

// ---- The operation record ------------------------------------------------------

namespace {

// These three tests go by type number, so they hold for records whose mopClass was not filled in.
bool IsMilling(int32_t type) { return MopTypeGetClass(type) == MOP_CLASS_MILLING; }
bool IsHole(int32_t type) { return MopTypeGetClass(type) == MOP_CLASS_HOLE; }
bool IsTurning(int32_t type) { return MopTypeGetClass(type) == MOP_CLASS_TURNING; }
// CopyInto copies the global parameters for these four types. Type 303 is not among them, since
// the functions here work on its features instead.
bool IsProgramItem(int32_t type) { return type == 300 || type == 301 || type == 302 || type == 304; }
// The program items without 302. For these three the change tracking uses the stamp of the global
// parameters, and MopGetInstanceCount reports instances.
bool IsInstancingItem(int32_t type) { return type == 300 || type == 301 || type == 304; }

// Copies a text into a fixed field: cut to the field, terminated, zero past
// the terminator.
void CopyText(char16_t* field, int capacity, const char16_t* text) {
  // Clearing the whole field first supplies the terminator, and leaves no remains of a longer
  // earlier text behind it. A null text thus empties the field.
  std::memset(field, 0, sizeof(char16_t) * static_cast<size_t>(capacity));
  if (text == nullptr) return;
  // Stops one short of the capacity to keep the last element zero. With capacity 4 the text abcdef
  // is stored as abc and a zero.
  for (int i = 0; i < capacity - 1 && text[i] != u'\0'; ++i) field[i] = text[i];
}

template <typename T>
ErrorKind Alloc(T** block) {
  // An existing block is kept with its contents, so calling this twice does no harm. Only a newly
  // made block is zero-filled.
  if (*block != nullptr) return ERR_OK;
  *block = static_cast<T*>(std::calloc(1, sizeof(T)));
  return *block == nullptr ? ErrorFail(ERR_NO_MEMORY, kSrc) : ERR_OK;
}

// Copies a block the source has into the destination's (allocated when
// missing).
template <typename T>
ErrorKind CopyBlock(const T* source, T** destination) {
  // A missing source block leaves the destination's block as it is; it is neither cleared nor
  // freed. Callers that need a block in any case call Alloc afterwards.
  if (source == nullptr) return ERR_OK;
  const ErrorKind rc = Alloc(destination);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A byte copy, which also takes over the stamp and any pointers inside the block. It suits
  // blocks that own nothing; surface sets own lists and go through other functions.
  std::memcpy(*destination, source, sizeof(T));
  return ERR_OK;
}

template <typename T>
void FreeBlock(T** block) {
  // For blocks made with calloc. Members made with new are released with delete in MopFree.
  std::free(*block);
  *block = nullptr;
}

void FreeMill(MopMillParams_t** mill) {
  if (*mill == nullptr) return;
  // The lists hang from the block, so they must go first; after the block is freed, nothing would
  // lead to them.
  MopSurfaceSetsFreeLists(&(*mill)->surfaceSets);
  FreeBlock(mill);
}

// Frees a region holder and everything it owns.
void FreeRegions(MopMachRegions_t** regions) {
  if (*regions == nullptr) return;
  // The parts hanging from the holder are released while it still exists. The borrowed list loses
  // its nodes only, whereas auxRing is owned and destroyed.
  FreeBorrowedNodes(&(*regions)->borrowedList);
  if ((*regions)->auxRing != nullptr) RingDestroy(&(*regions)->auxRing);
  BsPersistentIdFreeArray(&(*regions)->persistentIds);
  MopRegionsFree(regions);
}

// The deep copy of the surface-set part: the byte copy of MopSurfaceSetsCopy
// with the lists of the enabled sets copied again over the destination's.
ErrorKind CopySurfaceSets(const MopSurfaceSets_t* source, MopSurfaceSets_t* destination) {
  const ErrorKind rc = MopSurfaceSetsCopy(source, destination);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NewRegions(MopMachRegions_t** regions) { return Alloc(regions); }

}  // namespace

int32_t MopTypeIsMilling(int32_t type) { return IsMilling(type) ? 1 : 0; }
int32_t MopTypeIsHoleMaking(int32_t type) { return IsHole(type) ? 1 : 0; }
int32_t MopTypeIsTurning(int32_t type) { return IsTurning(type) ? 1 : 0; }

// Makes an operation with a name, a type, an id and a stock file record, and no parameter blocks.
// *out is null on failure, provided out itself is not null.
ErrorKind MopCreate(int32_t type, const char16_t* name, Mop_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  auto* mop = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  if (mop == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  CopyText(mop->name, kMopNameCapacity, name);
  mop->type = type;
  const ErrorKind rc = StockTempFileCreate(&mop->stockTemp);
  if (rc != ERR_OK) {
    // The record came zeroed from calloc, so MopFree finds null pointers for everything not yet
    // built and can be called at this early stage.
    MopFree(&mop);
    return ErrorFail(rc, kSrc);
  }
  // The id is drawn last, so a failed creation uses up none.
  mop->id = MopNextId();
  *out = mop;
  return ERR_OK;
}

namespace {

// Copies the source over a record that may be new or already filled. Blocks the source lacks
// mostly stay in the destination; the selection rules are the exception and are removed. Children
// are not copied here. An error part way leaves the destination half overwritten, and the caller
// decides what becomes of it.
ErrorKind CopyInto(const Mop_t* source, Mop_t* destination, int32_t copyToolpath) {
  ErrorKind rc = ERR_OK;
  // 1.
  std::memcpy(destination->name, source->name, sizeof(destination->name));
  destination->type = source->type;
  // The tool is shared by pointer: both operations then use the same tool, and MopFree does not
  // free it.
  destination->tool = source->tool;
  // 2. The family's blocks.
  const int32_t type = source->type;
  // The mill block is copied part by part and not with CopyBlock, as its surface sets own lists
  // that a byte copy would make both records free.
  if (IsMilling(type) && source->mill != nullptr) {
    rc = Alloc(&destination->mill);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    destination->mill->global = source->mill->global;
    destination->mill->engageRetract = source->mill->engageRetract;
    // The destination's own lists are freed before their pointers are
    // overwritten; step 4 copies the source's.
    MopSurfaceSetsFreeLists(&destination->mill->surfaceSets);
    // The assignment brings over the source's list pointers along with the settings. They are
    // cleared at once, so that an error before step 4 cannot end with MopFree releasing the
    // source's lists.
    destination->mill->surfaceSets = source->mill->surfaceSets;
    for (MopSurfaceSet_t& set : destination->mill->surfaceSets.sets) set.list = nullptr;
  } else if (IsHole(type)) {
    if ((rc = CopyBlock(source->holeParams, &destination->holeParams)) != ERR_OK) return rc;
    if ((rc = CopyBlock(source->holeCycle, &destination->holeCycle)) != ERR_OK) return rc;
  } else if (IsTurning(type)) {
    if ((rc = CopyBlock(source->turnParams, &destination->turnParams)) != ERR_OK) return rc;
    if ((rc = CopyBlock(source->turnClearance, &destination->turnClearance)) != ERR_OK) return rc;
  } else if (type == 101) {
    if ((rc = CopyBlock(source->rotate, &destination->rotate)) != ERR_OK) return rc;
  } else if (type == 151 || type == 152 || IsProgramItem(type)) {
    if (type == 151 || type == 152) {
      if ((rc = CopyBlock(source->origin, &destination->origin)) != ERR_OK) return rc;
    }
    // Of the mill block these types use just the global parameters, so engage and surface-set data
    // stay as the destination had them.
    if (source->mill != nullptr) {
      if ((rc = Alloc(&destination->mill)) != ERR_OK) return rc;
      destination->mill->global = source->mill->global;
    }
  }
  // 3. Blocks of every type.
  if ((rc = CopyBlock(source->clearance, &destination->clearance)) != ERR_OK) return rc;
  if ((rc = CopyBlock(source->feeds, &destination->feeds)) != ERR_OK) return rc;
  // The holder has to exist before the copy, because MopRegionsCopyInto treats a null destination
  // as nothing to do and reports success.
  if (source->regions != nullptr) {
    if ((rc = NewRegions(&destination->regions)) != ERR_OK) return rc;
    rc = MopRegionsCopyInto(source->regions, destination->regions);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    destination->regions->stamp = source->regions->stamp;
  }
  if (source->surfaces != nullptr) {
    if ((rc = Alloc(&destination->surfaces)) != ERR_OK) return rc;
    rc = MopSurfacesCopyInto(source->surfaces, destination->surfaces);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // 4. Deep copies of the enabled surface lists.
  if (source->mill != nullptr && destination->mill != nullptr) {
    // Only sets that are enabled and have a list are cloned. In a milling copy the other sets keep
    // the null list from step 2.
    for (int i = 0; i < kMopSurfaceSetCount; ++i) {
      const MopSurfaceSet_t& from = source->mill->surfaceSets.sets[i];
      if (from.enabled == 0 || from.list == nullptr) continue;
      MopSurfaceList_t** to = &destination->mill->surfaceSets.sets[i].list;
      // Whatever list the destination still holds in this slot is released before the clone takes
      // its place. After step 2 the slot is empty for milling, but a program item may have an
      // older list there.
      MopSurfaceListFree(to);
      rc = MopSurfaceListClone(from.list, to);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  // 5. The toolpath.
  if (copyToolpath != 0 && source->cl != nullptr) {
    if (destination->cl != nullptr) ClsDestroy(&destination->cl);
    rc = ClsCopy(source->cl, &destination->cl);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Together with the operation id copied at the end, this makes the toolpath stand in the same
    // relation to the copy as to the source, so MopGetStaleFlags gives the same answer for its
    // toolpath.
    destination->cl->id = source->cl->id;
  }
  // 6. A temporary-file record of its own.
  StockTempFileFree(&destination->stockTemp);
  if ((rc = StockTempFileCreate(&destination->stockTemp)) != ERR_OK) return ErrorFail(rc, kSrc);
  // 7.
  constexpr int32_t kCopiedFlags = 0x4 | 0x2;
  // Replaces two flag bits and keeps the rest. With destination flags 0xB and source flags 0x4,
  // 0xB loses the bits 0x6 and becomes 0x9, and adding 0x4 gives 0xD.
  destination->flags = (destination->flags & ~kCopiedFlags) | (source->flags & kCopiedFlags);
  // 8. Selection rules.
  if (source->selectionRules != nullptr) {
    if (destination->selectionRules == nullptr) {
      destination->selectionRules = new (std::nothrow) CSelectionRuleSet();
      if (destination->selectionRules == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    if (!source->selectionRules->IsEmpty()) {
      rc = destination->selectionRules->CopyFrom(source->selectionRules);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  } else {
    delete destination->selectionRules;
    destination->selectionRules = nullptr;
  }
  // 9. Feature references.
  if (source->features != nullptr) {
    // The clone is made before the old container is deleted, so a failed clone leaves the
    // destination's features in place. The colour settings below follow the same order.
    CMopMachFeatures* clone = source->features->Clone();
    if (clone == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    delete destination->features;
    destination->features = clone;
  }
  // 10. Colour.
  if (source->visual != nullptr) {
    auto* visual = new (std::nothrow) MopVisualSettings_t(*source->visual);
    if (visual == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    delete destination->visual;
    destination->visual = visual;
  }
  // 11.
  std::memcpy(destination->partName, source->partName, sizeof(destination->partName));
  std::memcpy(destination->notes, source->notes, sizeof(destination->notes));
  destination->turnOption = source->turnOption;
  std::memcpy(destination->label, source->label, sizeof(destination->label));
  std::memcpy(destination->code, source->code, sizeof(destination->code));
  destination->rotarySign = source->rotarySign;
  // The copy gets the source's id, not a new one. The block stamps were copied too and are
  // compared with the id, so a new id here would hide changes still pending in the source. A
  // caller that needs a separate generation restamps the copy.
  destination->id = source->id;
  destination->toolStamp = source->toolStamp;
  return ERR_OK;
}

}  // namespace

// With *destination null a new record is made; otherwise the record found there is overwritten in
// place. Copying an operation onto itself succeeds without doing anything, which also keeps
// CopyInto from freeing lists it is about to read.
ErrorKind MopCopy(const Mop_t* source, Mop_t** destination, int32_t copyToolpath) {
  if (source == nullptr || destination == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*destination == source) return ERR_OK;
  const bool fresh = *destination == nullptr;
  Mop_t* target = *destination;
  if (fresh) {
    target = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
    if (target == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  const ErrorKind rc = CopyInto(source, target, copyToolpath);
  if (rc != ERR_OK) {
    // Only a record made here is freed, and *destination then stays null. A record the caller
    // passed in survives the error with whatever was copied up to then.
    if (fresh) MopFree(&target);
    return ErrorFail(rc, kSrc);
  }
  *destination = target;
  return ERR_OK;
}

// The form of MopCopy that takes the toolpath along.
ErrorKind MopCopyAll(const Mop_t* source, Mop_t** destination) {
  const ErrorKind rc = MopCopy(source, destination, 1);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// The rings hold pointers to operations, not the records, so an item has the size of a pointer.
constexpr int kMopItemSize = static_cast<int>(sizeof(Mop_t*));

// The payload is the stored pointer itself, hence the additional level of indirection when reading
// it.
Mop_t* MopOf(const RingNode_t* node) { return *static_cast<Mop_t* const*>(node->payload); }

// Calls f with every non-null operation of the ring, in order.
template <typename F>
void ForEachMop(const Ring_t* ring, F f) {
  // The count is read once, and the next node is looked up after f has run. So f must not add or
  // remove ring nodes, though it may free the operation a node points to. There is no way to stop
  // early; callers that want to stop set a flag and return at once.
  const int count = RingCount(ring);
  const RingNode_t* node = RingFirstNode(ring);
  for (int i = 0; i < count; ++i, node = RingNodeNext(node)) {
    Mop_t* mop = MopOf(node);
    if (mop != nullptr) f(mop);
  }
}

// Frees the operations of a ring of copies and the ring.
void FreeCopies(Ring_t** ring) {
  // MopFree clears only the lambda's own pointer, so the nodes hold dangling pointers until the
  // ring is destroyed right after.
  ForEachMop(*ring, [](Mop_t* mop) { MopFree(&mop); });
  RingDestroy(ring);
}

// Copies the operations with their toolpaths into a new ring, in the same order. Null entries are
// skipped, so the new ring may be shorter. On an error the copies made so far are freed and *out
// is left untouched.
ErrorKind CopiesOf(const Ring_t* operations, Ring_t** out) {
  Ring_t* ring = nullptr;
  ErrorKind rc = RingCreate(kMopItemSize, &ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int count = RingCount(operations);
  const RingNode_t* node = RingFirstNode(operations);
  for (int i = 0; rc == ERR_OK && i < count; ++i, node = RingNodeNext(node)) {
    const Mop_t* source = MopOf(node);
    if (source == nullptr) continue;
    Mop_t* copy = nullptr;
    rc = MopCopy(source, &copy, 1);
    if (rc == ERR_OK) {
      rc = RingAdd(ring, &copy);
      // The ring did not take this copy, so FreeCopies below would not find it and it has to be
      // freed here.
      if (rc != ERR_OK) MopFree(&copy);
    }
  }
  if (rc != ERR_OK) {
    FreeCopies(&ring);
    return ErrorFail(rc, kSrc);
  }
  *out = ring;
  return ERR_OK;
}

}  // namespace

// A null ring gives a null result and success, whereas an empty ring gives a new empty ring. The
// caller owns the copies and the ring.
ErrorKind MopListCopy(const Ring_t* operations, Ring_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (operations == nullptr) return ERR_OK;
  const ErrorKind rc = CopiesOf(operations, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Copies an operation and its direct children. The children go through MopCopy, which leaves out
// children, so deeper levels are not copied.
ErrorKind MopCopyWithChildren(const Mop_t* source, Mop_t** out) {
  if (source == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Mop_t* copy = nullptr;
  ErrorKind rc = MopCopy(source, &copy, 1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Ring_t* children = nullptr;
  // A source without children still gives the copy an empty ring, so on success the copy's
  // children pointer is set.
  rc = source->children != nullptr ? CopiesOf(source->children, &children) : RingCreate(kMopItemSize, &children);
  if (rc != ERR_OK) {
    MopFree(&copy);
    return ErrorFail(rc, kSrc);
  }
  copy->children = children;
  *out = copy;
  return ERR_OK;
}

// Releases the record and the blocks it owns and clears the handle. The record is plain memory
// without a destructor, so a newly added owning pointer must be released here by hand. The tool is
// borrowed and left alone. A null handle or null operation is success.
ErrorKind MopFree(Mop_t** handle) {
  if (handle == nullptr || *handle == nullptr) return ERR_OK;
  Mop_t* mop = *handle;
  if (mop->cl != nullptr) {
    // Done first, as it is the one step whose error is passed on. On failure the function returns
    // with the other blocks still in place and the handle still set, so the caller keeps a whole
    // record without losing track of it.
    const ErrorKind rc = ClsDestroy(&mop->cl);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Blocks from calloc go through free, and the three members made with new (rules, features,
  // visual) through delete. The two must not be mixed when a member changes its kind.
  FreeRegions(&mop->regions);
  ArrayFree(mop->auxArray);
  mop->auxArray = nullptr;
  FreeBlock(&mop->clearance);
  FreeBlock(&mop->turnClearance);
  FreeBlock(&mop->feeds);
  FreeMill(&mop->mill);
  FreeBlock(&mop->turnParams);
  FreeBlock(&mop->holeParams);
  FreeBlock(&mop->holeCycle);
  FreeBlock(&mop->rotate);
  FreeBlock(&mop->origin);
  StockTempFileFree(&mop->stockTemp);
  delete mop->selectionRules;
  TraceFreeList(&mop->traces);
  delete mop->features;
  delete mop->visual;
  MopSurfacesFree(&mop->surfaces);
  std::free(mop);
  *handle = nullptr;
  return ERR_OK;
}

// ---- Global parameters -------------------------------------------------------

namespace {

// The option nibbles of packedOptions.
constexpr int32_t kOptionRoundCorners = 0;
// An index that selects one four-bit field of packedOptions, which leaves room for the values 0 to
// 15.
constexpr int32_t kOptionCornerModeA = 1;
constexpr int32_t kOptionCornerModeB = 2;

// Defaults that do not depend on the unit.
constexpr double kDefaultSlopeLimit = 45.0;
constexpr double kDefaultStepPercent = 25.0;
constexpr double kDefaultStepDownPercent = 50.0;
constexpr int32_t kDefaultStepKind = 2;
constexpr int32_t kDefaultCount = 5;
constexpr double kDefaultSetting400 = 30.0;
constexpr double kDefaultSetting408 = 180.0;
constexpr double kDefaultSetting432 = 0.14142135623730953;
constexpr double kDefaultSetting760 = 360.0;

// Reads the k-th nibble of packedOptions. The result starts at 0 because the value comes back
// through a pointer.
int32_t GetOption(const MopGlobalParams_t* p, int32_t k) {
  int32_t v = 0;
  BitsGetNibble(k, p->packedOptions, &v);
  return v;
}

}  // namespace

namespace {

// The defaults that depend on the unit, as the parameter table gives them
// for millimetre and inch (u the unit length, t the unit tolerance).
struct UnitDefaults {
  // The trailing notes give each value in terms of u and t. The two rows below follow them and
  // have to be changed together with them.
  double tolerance;     // t
  double stepDist;      // 0.5 u
  double scallop;       // 10 t
  double tenthUnit;     // 0.1 u (bytes 200, 272)
  double setting256;    // 1.5 u
  double quarterUnit;   // 0.25 u (bytes 264, 384, 392)
  double unit;          // u (depth, step-down distance)
  double setting440;    // 100 u
};
// Here u is 6 and t is 0.1: 0.5 u gives 3, 10 t gives 1, 0.1 u gives 0.6, 1.5 u gives 9, 0.25 u
// gives 1.5 and 100 u gives 600.
constexpr UnitDefaults kMetricDefaults{0.1, 3.0, 1.0, 0.6, 9.0, 1.5, 6.0, 600.0};
// Here u is 0.5 and t is 0.01, a table of its own and not the metric row converted: 6 mm would be
// about 0.236 inch.
constexpr UnitDefaults kInchDefaults{0.01, 0.25, 0.1, 0.05, 0.75, 0.125, 0.5, 50.0};

}  // namespace

// Resets the whole block to the defaults for millimetres (metric not 0) or inches. The stamp is
// reset to 0 with the rest, so a caller that tracks changes has to stamp the block afterwards.
void MopParamsSetDefaults(int32_t metric, MopGlobalParams_t* p) {
  if (p == nullptr) return;
  const UnitDefaults& d = metric != 0 ? kMetricDefaults : kInchDefaults;
  // Fields without an assignment below get 0 from here, so the order matters: clear first, then
  // set.
  std::memset(p, 0, sizeof(*p));
  p->intol = d.tolerance;
  p->outol = d.tolerance;
  p->chainLength = d.tolerance;
  p->spacingFactor = 1.0;
  p->stepType = kDefaultStepKind;
  p->stepDownType = kDefaultStepKind;
  p->stepDist = d.stepDist;
  p->stepPercentDia = kDefaultStepPercent;
  p->scallopHeight = d.scallop;
  p->stepCount = kDefaultCount;
  p->stepDownCount = kDefaultCount;
  p->flatSlopeLimit = kDefaultSlopeLimit;
  p->hillSlopeLimit = kDefaultSlopeLimit;
  p->scanAngleLimit = kDefaultSlopeLimit;
  p->setting200 = d.tenthUnit;
  p->pieceExtension = d.tenthUnit;
  p->setting256 = d.setting256;
  p->setting264 = d.quarterUnit;
  p->cornerRadiusLimit = d.quarterUnit;
  p->setting392 = d.quarterUnit;
  p->depth = d.unit;
  p->stepDownDist = d.unit;
  p->parallelOptions = 1;
  p->orderingSwitch = 1;
  p->lineMode = 1;
  p->stepDownPercentDia = kDefaultStepDownPercent;
  // The extreme values take the place of real levels. For type 301 finishDepth and roughDepth are
  // also the column and row spacing in MopGetInstanceTransform, so such an operation needs its own
  // values there.
  p->bottom = -DBL_MAX;
  p->finishDepth = -DBL_MAX;
  p->roughDepth = DBL_MAX;
  p->setting400 = kDefaultSetting400;
  p->setting408 = kDefaultSetting408;
  // Derived from the tolerance set above, so it must come after it: 0.2 for millimetres and 0.02
  // for inches.
  p->setting424 = 2.0 * p->intol;
  p->setting432 = kDefaultSetting432;
  p->setting440 = d.setting440;
  p->setting760 = kDefaultSetting760;
}

// The three options up to corner mode B share the packedOptions words, one nibble each. Unlike
// MopParamsSetDefaults, these accessors require a block that is not null.
int32_t MopParamsGetRoundCorners(const MopGlobalParams_t* p) { return GetOption(p, kOptionRoundCorners); }
void MopParamsSetRoundCorners(MopGlobalParams_t* p, int32_t v) { BitsSetNibble(kOptionRoundCorners, v, &p->packedOptions); }
int32_t MopParamsGetCornerModeA(const MopGlobalParams_t* p) { return GetOption(p, kOptionCornerModeA); }
void MopParamsSetCornerModeA(MopGlobalParams_t* p, int32_t v) { BitsSetNibble(kOptionCornerModeA, v, &p->packedOptions); }
int32_t MopParamsGetCornerModeB(const MopGlobalParams_t* p) { return GetOption(p, kOptionCornerModeB); }
void MopParamsSetCornerModeB(MopGlobalParams_t* p, int32_t v) { BitsSetNibble(kOptionCornerModeB, v, &p->packedOptions); }
// The corner A and corner B limits have no fields of their own. They are other names for the slope
// limits and the minimum shallow and steep lengths, so setting a corner limit changes that value
// too. After the defaults, corner A runs from 45 to 45 and corner B from 0 to 0.
double MopParamsGetCornerAMin(const MopGlobalParams_t* p) { return p->flatSlopeLimit; }
void MopParamsSetCornerAMin(MopGlobalParams_t* p, double v) { p->flatSlopeLimit = v; }
double MopParamsGetCornerAMax(const MopGlobalParams_t* p) { return p->hillSlopeLimit; }
void MopParamsSetCornerAMax(MopGlobalParams_t* p, double v) { p->hillSlopeLimit = v; }
double MopParamsGetCornerBMin(const MopGlobalParams_t* p) { return p->minShallowLength; }
void MopParamsSetCornerBMin(MopGlobalParams_t* p, double v) { p->minShallowLength = v; }
double MopParamsGetCornerBMax(const MopGlobalParams_t* p) { return p->minSteepLength; }
void MopParamsSetCornerBMax(MopGlobalParams_t* p, double v) { p->minSteepLength = v; }
double MopParamsGetFeatureDepth(const MopGlobalParams_t* p) { return p->featureDepth; }
void MopParamsSetFeatureDepth(MopGlobalParams_t* p, double v) { p->featureDepth = v; }
double MopParamsGetCornerDistance(const MopGlobalParams_t* p) { return p->cornerDistance; }
void MopParamsSetCornerDistance(MopGlobalParams_t* p, double v) { p->cornerDistance = v; }

// ---- Change tracking ---------------------------------------------------------

static_assert(offsetof(MopParamSet_t, global) == 528);
// These checks pin the byte layout of a parameter set. A field that grows or is inserted moves the
// ones after it and stops the build: global starts at 528 and engageRetract at 1816, so there are
// 1288 bytes for the first.
static_assert(offsetof(MopParamSet_t, engageRetract) == 1816);
static_assert(offsetof(MopParamSet_t, holeParams) == 2808);
static_assert(offsetof(MopParamSet_t, holeCycle) == 3224);
static_assert(offsetof(MopParamSet_t, surfaceSets) == 3552);
static_assert(offsetof(MopParamSet_t, clearance) == 4520);
static_assert(offsetof(MopParamSet_t, feeds) == 4960);
static_assert(offsetof(MopParamSet_t, regions) == 5592);
static_assert(offsetof(MopParamSet_t, turnParams) == 5616);
static_assert(offsetof(MopParamSet_t, turnClearance) == 6856);
static_assert(offsetof(MopParamSet_t, tool) == 7024);
static_assert(offsetof(MopParamSet_t, features) == 7136);

// The change stamp of the tool's own data, or 0 when there is no tool or no record. A specific
// tool is asked through its class; for the other families the record must begin with a 32-bit
// stamp, which is copied out bytewise so that no particular record type has to be assumed.
int32_t MopToolFamilyStamp(const Tool_t* tool) {
  if (tool == nullptr || tool->record == nullptr) return 0;
  if (tool->family == TOOL_FAMILY_SPECIFIC) return static_cast<const CSpecificTool*>(tool->record)->GetChangeStamp();
  int32_t stamp = 0;
  std::memcpy(&stamp, tool->record, sizeof(stamp));
  return stamp;
}

// The stamp of the feeds and speeds kept with the tool, as opposed to the tool record's own stamp
// above.
int32_t MopToolWrapperStamp(const Tool_t* tool) { return tool == nullptr ? 0 : tool->feedsSpeeds.changeStamp; }

namespace {

// A block's stamp; a missing block counts as changed.
constexpr int32_t kMissingStamp = INT32_MAX;

// The largest value lies above any other id, so a block that is missing compares as newer without
// a test of its own.
template <typename T>
int32_t StampOf(const T* block) {
  return block == nullptr ? kMissingStamp : block->stamp;
}
// The turning block has two stamps, one for its lead part and one for its parameters, so StampOf
// cannot serve it.
int32_t TurnLeadStamp(const Mop_t* m) { return m->turnParams == nullptr ? kMissingStamp : m->turnParams->leadStamp; }
int32_t TurnParamStamp(const Mop_t* m) { return m->turnParams == nullptr ? kMissingStamp : m->turnParams->paramStamp; }
int32_t FeaturesStamp(const CMopMachFeatures* f) { return f->stamp; }

}  // namespace

// Reports which parts were edited after the operation was stamped, by comparing their stamps with
// the operation's id. With id 40, a global stamp of 41 sets the parameter bit and a stamp of 40
// does not. Which parts are looked at depends on the type; types without a branch, such as 151 or
// 302, give 0.
int32_t MopGetStaleFlags(const Mop_t* mop) {
  if (mop == nullptr) return 0;
  const int32_t g = mop->id;
  const int32_t type = mop->type;
  int32_t bits = 0;
  auto newer = [g](int32_t stamp) { return stamp > g; };
  const bool milling = IsMilling(type);
  if (milling || IsHole(type)) {
    // The two tool bits exclude each other here. A missing tool or a newer toolStamp means another
    // tool; only otherwise are the stamps inside the tool itself consulted.
    if (mop->tool == nullptr || newer(mop->toolStamp)) {
      bits |= MOP_CHANGED_TOOL;
    } else if (newer(MopToolFamilyStamp(mop->tool)) || newer(MopToolWrapperStamp(mop->tool))) {
      bits |= MOP_CHANGED_TOOL_DATA;
    }
    if (milling) {
      // Without a mill block there is nothing to compare, so the three parts that live in it count
      // as changed.
      if (mop->mill == nullptr) {
        bits |= MOP_CHANGED_PARAMS | MOP_CHANGED_PARAMS2 | MOP_CHANGED_SURFACE_SETS;
      } else {
        if (newer(mop->mill->global.stamp)) bits |= MOP_CHANGED_PARAMS;
        if (newer(mop->mill->engageRetract.stamp)) bits |= MOP_CHANGED_PARAMS2;
        if (newer(mop->mill->surfaceSets.stamp)) bits |= MOP_CHANGED_SURFACE_SETS;
      }
    } else {
      if (newer(StampOf(mop->holeParams))) bits |= MOP_CHANGED_PARAMS;
      if (newer(StampOf(mop->holeCycle))) bits |= MOP_CHANGED_PARAMS2;
    }
    if (newer(StampOf(mop->clearance))) bits |= MOP_CHANGED_CLEARANCE;
    if (mop->feeds == nullptr || newer(mop->feeds->changeStamp)) bits |= MOP_CHANGED_FEEDS;
    // A missing region holder counts as changed through StampOf, while missing surfaces or
    // features do not, as an operation may do without them.
    if (newer(StampOf(mop->regions)) || (mop->surfaces != nullptr && newer(mop->surfaces->stamp)) ||
        (mop->features != nullptr && newer(FeaturesStamp(mop->features)))) {
      bits |= MOP_CHANGED_GEOMETRY;
    }
    if (mop->cl == nullptr || newer(mop->cl->id)) bits |= MOP_CHANGED_TOOLPATH;
  } else if (IsTurning(type)) {
    // Turning has one answer for the tool: a missing tool, a newer tool record and a newer
    // toolStamp all set the tool data bit.
    if (mop->tool == nullptr || newer(MopToolFamilyStamp(mop->tool)) || newer(mop->toolStamp)) {
      bits |= MOP_CHANGED_TOOL_DATA;
    }
    if (newer(TurnParamStamp(mop))) bits |= MOP_CHANGED_PARAMS;
    if (newer(TurnLeadStamp(mop))) bits |= MOP_CHANGED_PARAMS2;
    // The turning clearance consists of three parts with a stamp each, and one newer part is
    // enough.
    if (mop->turnClearance == nullptr || newer(mop->turnClearance->parts[0].stamp) ||
        newer(mop->turnClearance->parts[1].stamp) || newer(mop->turnClearance->parts[2].stamp)) {
      bits |= MOP_CHANGED_CLEARANCE;
    }
    if (mop->feeds == nullptr || newer(mop->feeds->changeStamp)) bits |= MOP_CHANGED_FEEDS;
    if (newer(StampOf(mop->regions))) bits |= MOP_CHANGED_GEOMETRY;
    // Stricter than for the other types: the toolpath must have exactly the operation's id, so an
    // older toolpath counts as changed too. With id 40, a toolpath of 39 is reported here but not
    // for milling.
    if (mop->cl == nullptr || mop->cl->id != g) bits |= MOP_CHANGED_TOOLPATH;
  } else if (type == 101) {
    if (newer(StampOf(mop->rotate))) bits |= MOP_CHANGED_PARAMS;
    if (mop->cl == nullptr || newer(mop->cl->id)) bits |= MOP_CHANGED_TOOLPATH;
  } else if (IsInstancingItem(type)) {
    // Here a missing block is not a change, unlike in the milling branch.
    if (mop->mill != nullptr && newer(mop->mill->global.stamp)) bits |= MOP_CHANGED_PARAMS;
  } else if (type == 303) {
    if (mop->features != nullptr && newer(FeaturesStamp(mop->features))) bits |= MOP_CHANGED_GEOMETRY;
  }
  return bits;
}

// Compares an operation with a parameter set and reports the parts in which they differ. The
// parameter blocks are compared by content, while tool data and geometry are judged by pointers
// and stamps. Types outside milling, hole making and turning give 0.
void MopGetChangeFlags(const Mop_t* mop, const MopParamSet_t* set, int32_t* out) {
  if (out == nullptr) return;
  *out = 0;
  if (mop == nullptr || set == nullptr) return;
  int32_t bits = 0;
  // A missing block counts as different. The comparison is bytewise, so stamps, padding and
  // pointers inside a block take part: two blocks with equal settings but different stamps differ.
  auto differs = [](const void* a, const void* b, size_t n) { return a == nullptr || std::memcmp(a, b, n) != 0; };
  const int32_t type = mop->type;
  if (IsMilling(type)) {
    if (mop->mill == nullptr) {
      bits |= MOP_CHANGED_PARAMS | MOP_CHANGED_PARAMS2;
    } else {
      if (differs(&mop->mill->global, &set->global, sizeof(set->global))) bits |= MOP_CHANGED_PARAMS;
      if (differs(&mop->mill->engageRetract, &set->engageRetract, sizeof(set->engageRetract))) {
        bits |= MOP_CHANGED_PARAMS2;
      }
      // A stamp of 0 in the set means its surface sets are not compared. Otherwise the list
      // pointers are compared, not the lists behind them, so a cloned list counts as different.
      if (set->surfaceSets.stamp != 0 &&
          differs(&mop->mill->surfaceSets, &set->surfaceSets, sizeof(set->surfaceSets))) {
        bits |= MOP_CHANGED_SURFACE_SETS;
      }
    }
    // An operation without a clearance block is not reported as different, whereas missing feeds
    // further down are.
    if (mop->clearance != nullptr && differs(mop->clearance, &set->clearance, sizeof(set->clearance))) {
      bits |= MOP_CHANGED_CLEARANCE;
    }
  } else if (IsHole(type)) {
    if (differs(mop->holeParams, &set->holeParams, sizeof(set->holeParams))) bits |= MOP_CHANGED_PARAMS;
    if (differs(mop->holeCycle, &set->holeCycle, sizeof(set->holeCycle))) bits |= MOP_CHANGED_PARAMS2;
    if (mop->clearance != nullptr && differs(mop->clearance, &set->clearance, sizeof(set->clearance))) {
      bits |= MOP_CHANGED_CLEARANCE;
    }
  } else if (IsTurning(type)) {
    if (mop->turnParams == nullptr) {
      bits |= MOP_CHANGED_PARAMS | MOP_CHANGED_PARAMS2;
    } else {
      // The turning block is one run of bytes: first the lead part of kMopTurnLeadSize bytes, then
      // the parameters. The set holds the two separately, so each is compared with its own slice.
      // CopyTurnParts uses the same split.
      const auto* bytes = reinterpret_cast<const uint8_t*>(mop->turnParams);
      if (differs(bytes + kMopTurnLeadSize, set->turnParams, kMopTurnParamSize)) bits |= MOP_CHANGED_PARAMS;
      if (differs(bytes, set->turnLead, kMopTurnLeadSize)) bits |= MOP_CHANGED_PARAMS2;
    }
    if (mop->turnClearance != nullptr &&
        differs(mop->turnClearance, &set->turnClearance, sizeof(set->turnClearance))) {
      bits |= MOP_CHANGED_CLEARANCE;
    }
  } else {
    // *out was already set to 0, so these types are reported as unchanged without a look at tool
    // or feeds.
    return;
  }
  // Another tool is recognised by its pointer. With the same tool, its own stamps are compared
  // with the operation's id to find edits to the tool data.
  if (mop->tool != set->tool) {
    bits |= MOP_CHANGED_TOOL;
  } else if (mop->tool != nullptr && mop->tool->record != nullptr &&
             (MopToolFamilyStamp(mop->tool) > mop->id || MopToolWrapperStamp(mop->tool) > mop->id)) {
    bits |= MOP_CHANGED_TOOL_DATA;
  }
  if (differs(mop->feeds, &set->feeds, sizeof(set->feeds))) bits |= MOP_CHANGED_FEEDS;
  // Geometry differs when the set's holder is newer than the operation's. Both must exist: a
  // missing holder in the operation has the largest stamp and would not compare as older.
  if (set->regions != nullptr && set->regions->stamp > StampOf(mop->regions) && mop->regions != nullptr) {
    bits |= MOP_CHANGED_GEOMETRY;
  } else if (mop->surfaces != nullptr && set->surfaces != nullptr && set->surfaces->stamp > mop->surfaces->stamp) {
    bits |= MOP_CHANGED_GEOMETRY;
  }
  if (mop->features != nullptr && set->features != nullptr && set->features->stamp > mop->features->stamp) {
    bits |= MOP_CHANGED_GEOMETRY;
  }
  *out = bits;
}

// The counterpart of MopGetStaleFlags: gives the parts named by the bits a stamp one above the
// operation's id, so that they read as changed. With id 40 the parts get 41 and the id stays 40.
// Blocks that do not exist are skipped.
void MopMarkChanged(int32_t bits, Mop_t* mop) {
  if (mop == nullptr) return;
  // An id read from a file may be the largest value: no stamp lies above it.
  if (mop->id == INT32_MAX) return;
  // Derived from the id and not drawn from the counter, because a part only needs to lie above its
  // own operation. The early return above keeps this addition from overflowing.
  const int32_t s = mop->id + 1;
  const int32_t type = mop->type;
  const bool milling = IsMilling(type);
  if (milling || IsHole(type)) {
    // Both tool bits end up in the record's own toolStamp, as the tool may be shared with other
    // operations and is not touched. A tool data mark on a milling or hole operation is therefore
    // read back as a tool change.
    if ((bits & (MOP_CHANGED_TOOL | MOP_CHANGED_TOOL_DATA)) != 0) mop->toolStamp = s;
    if (milling && mop->mill != nullptr) {
      if ((bits & MOP_CHANGED_PARAMS) != 0) mop->mill->global.stamp = s;
      if ((bits & MOP_CHANGED_PARAMS2) != 0) mop->mill->engageRetract.stamp = s;
      if ((bits & MOP_CHANGED_SURFACE_SETS) != 0) mop->mill->surfaceSets.stamp = s;
    }
    if (!milling) {
      if ((bits & MOP_CHANGED_PARAMS) != 0 && mop->holeParams != nullptr) mop->holeParams->stamp = s;
      if ((bits & MOP_CHANGED_PARAMS2) != 0 && mop->holeCycle != nullptr) mop->holeCycle->stamp = s;
    }
    if ((bits & MOP_CHANGED_CLEARANCE) != 0 && mop->clearance != nullptr) mop->clearance->stamp = s;
    if ((bits & MOP_CHANGED_FEEDS) != 0 && mop->feeds != nullptr) mop->feeds->changeStamp = s;
    // One bit stands for regions, surfaces and features, so those present are all stamped.
    if ((bits & MOP_CHANGED_GEOMETRY) != 0) {
      if (mop->regions != nullptr) mop->regions->stamp = s;
      if (mop->surfaces != nullptr) mop->surfaces->stamp = s;
      if (mop->features != nullptr) mop->features->stamp = s;
    }
    if ((bits & MOP_CHANGED_TOOLPATH) != 0 && mop->cl != nullptr) mop->cl->id = s;
  } else if (IsTurning(type)) {
    if ((bits & (MOP_CHANGED_TOOL | MOP_CHANGED_TOOL_DATA)) != 0) mop->toolStamp = s;
    // The parameter bit goes to paramStamp and the second parameter bit to leadStamp, matching how
    // MopGetStaleFlags reads them.
    if (mop->turnParams != nullptr) {
      if ((bits & MOP_CHANGED_PARAMS) != 0) mop->turnParams->paramStamp = s;
      if ((bits & MOP_CHANGED_PARAMS2) != 0) mop->turnParams->leadStamp = s;
    }
    if ((bits & MOP_CHANGED_CLEARANCE) != 0 && mop->turnClearance != nullptr) {
      for (MopTurnClearancePart_t& part : mop->turnClearance->parts) part.stamp = s;
    }
    if ((bits & MOP_CHANGED_FEEDS) != 0 && mop->feeds != nullptr) mop->feeds->changeStamp = s;
    if ((bits & MOP_CHANGED_GEOMETRY) != 0 && mop->regions != nullptr) mop->regions->stamp = s;
    if ((bits & MOP_CHANGED_TOOLPATH) != 0 && mop->cl != nullptr) mop->cl->id = s;
  } else if (type == 101) {
    if ((bits & MOP_CHANGED_PARAMS) != 0 && mop->rotate != nullptr) mop->rotate->stamp = s;
    if ((bits & MOP_CHANGED_TOOLPATH) != 0 && mop->cl != nullptr) mop->cl->id = s;
  } else if (IsInstancingItem(type)) {
    if ((bits & MOP_CHANGED_PARAMS) != 0 && mop->mill != nullptr) mop->mill->global.stamp = s;
  } else if (type == 303) {
    // For this type the bits are not looked at: the features and the operation's own id both move
    // on to the new stamp.
    if (mop->features != nullptr) mop->features->stamp = s;
    mop->id = s;
  }
}

namespace {

// Every stamp the operation holds, by family, handed to f (Part rules of
// MopGetLatestStamp); withTool adds the tool's stamps.
template <typename F>
void VisitStamps(const Mop_t* mop, bool withTool, F f) {
  // The id comes first and is reported for each type, so even a type without stamped blocks yields
  // one value.
  f(mop->id);
  const int32_t type = mop->type;
  // These are the stamps inside the tool, not the record's toolStamp. Type 101 is left out, since
  // it works without a tool.
  if (withTool && mop->tool != nullptr && type != 101) {
    f(MopToolFamilyStamp(mop->tool));
    f(MopToolWrapperStamp(mop->tool));
  }
  // Works for the blocks whose field is called stamp. The feeds block calls it changeStamp and is
  // therefore handled separately.
  auto block = [&](const auto* b) {
    if (b != nullptr) f(b->stamp);
  };
  if (IsMilling(type)) {
    if (mop->mill != nullptr) {
      f(mop->mill->global.stamp);
      f(mop->mill->engageRetract.stamp);
      f(mop->mill->surfaceSets.stamp);
    }
    block(mop->clearance);
    if (mop->feeds != nullptr) f(mop->feeds->changeStamp);
    block(mop->regions);
    if (mop->features != nullptr) f(mop->features->stamp);
  } else if (IsHole(type)) {
    block(mop->holeParams);
    block(mop->holeCycle);
    block(mop->clearance);
    if (mop->feeds != nullptr) f(mop->feeds->changeStamp);
    block(mop->regions);
    if (mop->features != nullptr) f(mop->features->stamp);
  } else if (IsTurning(type)) {
    if (mop->turnParams != nullptr) {
      f(mop->turnParams->leadStamp);
      f(mop->turnParams->paramStamp);
    }
    if (mop->turnClearance != nullptr) {
      for (const MopTurnClearancePart_t& part : mop->turnClearance->parts) f(part.stamp);
    }
    if (mop->feeds != nullptr) f(mop->feeds->changeStamp);
    block(mop->regions);
  } else if (type == 101) {
    block(mop->rotate);
  } else if (IsInstancingItem(type)) {
    if (mop->mill != nullptr) f(mop->mill->global.stamp);
    // Returns before the toolpath at the end, which only milling, hole, turning and type 101
    // operations reach.
    return;
  } else if (type == 303) {
    if (mop->features != nullptr) f(mop->features->stamp);
    return;
  } else {
    return;
  }
  if (mop->cl != nullptr) f(mop->cl->id);
}

}  // namespace

// The highest stamp found by VisitStamps, the tool's own stamps included, or -1 for a null
// operation.
int32_t MopGetLatestStamp(const Mop_t* mop) {
  if (mop == nullptr) return -1;
  int32_t latest = mop->id;
  VisitStamps(mop, true, [&](int32_t s) { latest = std::max(latest, s); });
  return latest;
}

// Makes the operation current by giving its id and the parts written below one common stamp. The
// stamp lies above both the counter and the stamps found, which matters for records whose stamps
// run ahead of the counter. If the counter gives 50 and the highest stamp is 70, the common stamp
// is 71 and the counter is raised to 72.
void MopStampAboveLatest(Mop_t* mop) {
  if (mop == nullptr) return;
  const int32_t s = std::max(MopNextId(), MopGetLatestStamp(mop)) + 1;
  // The counter goes past the new stamp, so that an edit stamped with the
  // next MopNextId value is newer than this generation.
  MopRaiseNextId(s + 1);
  const int32_t type = mop->type;
  auto block = [s](auto* b) {
    if (b != nullptr) b->stamp = s;
  };
  if (IsMilling(type) || IsHole(type)) {
    if (mop->mill != nullptr && IsMilling(type)) {
      mop->mill->global.stamp = s;
      mop->mill->engageRetract.stamp = s;
      mop->mill->surfaceSets.stamp = s;
    }
    if (IsHole(type)) {
      block(mop->holeParams);
      block(mop->holeCycle);
    }
    block(mop->clearance);
    if (mop->feeds != nullptr) mop->feeds->changeStamp = s;
    block(mop->regions);
    if (mop->features != nullptr) mop->features->stamp = s;
    // The tool's own stamps are not written, since the tool may be shared. They took part in
    // finding the highest stamp, so they lie below the new id and do not read as changed.
    mop->toolStamp = s;
    // The toolpath gets the same stamp as the id set at the end. For turning that equality is
    // required, or the path would be reported as changed.
    if (mop->cl != nullptr) mop->cl->id = s;
  } else if (IsTurning(type)) {
    if (mop->turnParams != nullptr) mop->turnParams->leadStamp = mop->turnParams->paramStamp = s;
    if (mop->turnClearance != nullptr) {
      for (MopTurnClearancePart_t& part : mop->turnClearance->parts) part.stamp = s;
    }
    if (mop->feeds != nullptr) mop->feeds->changeStamp = s;
    block(mop->regions);
    mop->toolStamp = s;
    if (mop->cl != nullptr) mop->cl->id = s;
  } else if (type == 101) {
    block(mop->rotate);
    if (mop->cl != nullptr) mop->cl->id = s;
  } else if (IsInstancingItem(type)) {
    if (mop->mill != nullptr) mop->mill->global.stamp = s;
  } else if (type == 303) {
    if (mop->features != nullptr) mop->features->stamp = s;
  }
  mop->id = s;
}

// The highest stamp over the operations of a ring, or -1 when it holds none. It reads the record's
// toolStamp and not the stamps inside the tool, so an edit to a shared tool does not show up in
// this result, while MopGetLatestStamp would see it.
int32_t MopListGetLatestStamp(const Ring_t* operations) {
  int32_t latest = -1;
  ForEachMop(operations, [&](const Mop_t* mop) {
    auto take = [&](int32_t s) { latest = std::max(latest, s); };
    take(mop->id);
    take(mop->toolStamp);
    const int32_t type = mop->type;
    if (IsMilling(type)) {
      if (mop->mill != nullptr) {
        take(mop->mill->global.stamp);
        take(mop->mill->engageRetract.stamp);
        take(mop->mill->surfaceSets.stamp);
      }
    } else if (IsHole(type)) {
      if (mop->holeParams != nullptr) take(mop->holeParams->stamp);
      if (mop->holeCycle != nullptr) take(mop->holeCycle->stamp);
    } else if (type == 101) {
      if (mop->rotate != nullptr) take(mop->rotate->stamp);
    } else if (IsInstancingItem(type)) {
      if (mop->mill != nullptr) take(mop->mill->global.stamp);
    }
    if (IsMilling(type) || IsHole(type)) {
      if (mop->clearance != nullptr) take(mop->clearance->stamp);
      if (mop->feeds != nullptr) take(mop->feeds->changeStamp);
      if (mop->regions != nullptr) take(mop->regions->stamp);
    }
    if (mop->cl != nullptr) take(mop->cl->id);
  });
  return latest;
}

// Tells whether the stored stock result no longer fits the operation. A missing file or toolpath
// makes it stale, and so does a file older than the operation or its toolpath; equal stamps are
// current. With file 41, operation 40 and toolpath 42 the answer is 1. A null operation gives 0.
int32_t MopSimulationIsStale(const Mop_t* mop) {
  if (mop == nullptr) return 0;
  const StockTempFile_t* file = mop->stockTemp;
  if (file == nullptr || file->owner == nullptr || StockTempFileExists(file) == 0) return 1;
  if (file->stamp < mop->id || mop->cl == nullptr || file->stamp < mop->cl->id) return 1;
  return 0;
}

int32_t MopHasStockTempFile(const Mop_t* mop) {
  return mop != nullptr && StockTempFileExists(mop->stockTemp) != 0 ? 1 : 0;
}

// A mark equal to the id means unchanged, and a mark one above it means changed.
void MopGroupClearChanged(MopGroup_t* group) {
  if (group != nullptr) group->changeMark = group->id;
}

void MopGroupMarkChanged(MopGroup_t* group) {
  // At the largest id there is no higher value, so the mark then stays equal to the id instead of
  // overflowing.
  if (group != nullptr) group->changeMark = group->id < INT32_MAX ? group->id + 1 : group->id;
}

// ---- Creating and updating from parameter sets -------------------------------

namespace {

// What a creator or a set is given; null members are not given.
struct Given {
  // The tool is the one member that is not const, because the operation stores this very pointer.
  // The others are read and copied during the call, so a Given may refer to the caller's data but
  // must not outlive it.
  Tool_t* tool = nullptr;
  const MopGlobalParams_t* global = nullptr;
  const MopEngageRetract_t* engageRetract = nullptr;
  const MopClearance_t* clearance = nullptr;
  const ToolFeedsSpeeds_t* feeds = nullptr;
  const MopMachRegions_t* regions = nullptr;
  const MopMachSurfaces_t* surfaces = nullptr;
  const MopSurfaceSets_t* surfaceSets = nullptr;
  const CMopMachFeatures* features = nullptr;
  const ClsDocument_t* cl = nullptr;
  const MopHoleParams_t* holeParams = nullptr;
  const MopHoleCycle_t* holeCycle = nullptr;
  const MopRotate_t* rotate = nullptr;
  // Untyped bytes: turnParams must supply kMopTurnParamSize bytes and turnLead kMopTurnLeadSize
  // bytes.
  const void* turnParams = nullptr;
  const void* turnLead = nullptr;
  const MopTurnClearancePart_t* turnClearance[3] = {nullptr, nullptr, nullptr};
};

// Selects the blocks an operation is built from and which of them are stamped. It is chosen by the
// public function and not derived from the type number, so a caller has to pass a type that fits
// the function; the change tracking later goes by type alone.
enum class Family { kBare, kParams, kOrigin, kRotate, kMilling, kHole, kTurning };

// The three families that store a tool; for the others a given tool is ignored.
bool HasTool(Family f) { return f == Family::kMilling || f == Family::kHole || f == Family::kTurning; }

ErrorKind CopyRegions(const MopMachRegions_t* regions, Mop_t* mop) {
  // Passing the operation's own holder back in is allowed and does nothing. CopySurfaces and
  // ReplaceFeatures treat their arguments the same way.
  if (regions == nullptr || regions == mop->regions) return ERR_OK;
  const ErrorKind rc = MopRegionsCopyInto(regions, mop->regions);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind CopySurfaces(const MopMachSurfaces_t* surfaces, Mop_t* mop) {
  if (surfaces == nullptr || surfaces == mop->surfaces) return ERR_OK;
  const ErrorKind rc = MopSurfacesCopyInto(surfaces, mop->surfaces);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind ReplaceFeatures(const CMopMachFeatures* features, Mop_t* mop) {
  if (features == nullptr || features == mop->features) return ERR_OK;
  CMopMachFeatures* clone = features->Clone();
  // The old container is deleted only once the clone exists, so an error leaves the operation with
  // its features.
  if (clone == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  delete mop->features;
  mop->features = clone;
  return ERR_OK;
}

ErrorKind CopyToolpath(const ClsDocument_t* cl, Mop_t* mop) {
  // No toolpath given means the present one is kept, not removed.
  if (cl == nullptr) return ERR_OK;
  const ErrorKind rc = ClsCopy(cl, &mop->cl);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

void CopyTurnParts(const Given& g, Mop_t* mop) {
  // The lead part fills the front of the block and the parameters follow it. Each piece is copied
  // only when given, so one can be changed alone. Both turning blocks must exist before the call.
  auto* bytes = reinterpret_cast<uint8_t*>(mop->turnParams);
  if (g.turnParams != nullptr) std::memcpy(bytes + kMopTurnLeadSize, g.turnParams, kMopTurnParamSize);
  if (g.turnLead != nullptr) std::memcpy(bytes, g.turnLead, kMopTurnLeadSize);
  for (int i = 0; i < 3; ++i) {
    if (g.turnClearance[i] != nullptr) mop->turnClearance->parts[i] = *g.turnClearance[i];
  }
}

// The blocks of the family, allocated and filled (create step 2).
ErrorKind BuildBlocks(Family family, const Given& g, Mop_t* mop) {
  // On an error the blocks made so far stay attached to the record, and Create frees them with it.
  // The case order inside a family matters where a holder must exist before data is copied into
  // it.
  ErrorKind rc = ERR_OK;
  switch (family) {
    case Family::kBare: return ERR_OK;
    case Family::kOrigin:
      // An origin operation gets a zeroed origin block and then, by falling through, the same mill
      // block with global parameters as the plain family.
      if ((rc = Alloc(&mop->origin)) != ERR_OK) return rc;
      [[fallthrough]];
    case Family::kParams:
      if ((rc = Alloc(&mop->mill)) != ERR_OK) return rc;
      if (g.global != nullptr) mop->mill->global = *g.global;
      return ERR_OK;
    case Family::kRotate:
      if ((rc = Alloc(&mop->rotate)) != ERR_OK) return rc;
      if (g.rotate != nullptr) *mop->rotate = *g.rotate;
      return ERR_OK;
    case Family::kMilling:
      if ((rc = Alloc(&mop->mill)) != ERR_OK) return rc;
      if (g.global != nullptr) mop->mill->global = *g.global;
      if (g.engageRetract != nullptr) mop->mill->engageRetract = *g.engageRetract;
      // CopyBlock does nothing for a null source, so Alloc follows to make sure of a zeroed block.
      // After a successful copy Alloc finds the block in place and changes nothing. The feeds use
      // the same pair.
      if ((rc = CopyBlock(g.clearance, &mop->clearance)) != ERR_OK || (rc = Alloc(&mop->clearance)) != ERR_OK) return rc;
      if ((rc = CopyBlock(g.feeds, &mop->feeds)) != ERR_OK || (rc = Alloc(&mop->feeds)) != ERR_OK) return rc;
      if ((rc = NewRegions(&mop->regions)) != ERR_OK) return rc;
      if ((rc = CopyRegions(g.regions, mop)) != ERR_OK) return rc;
      if ((rc = Alloc(&mop->surfaces)) != ERR_OK) return rc;
      if ((rc = CopySurfaces(g.surfaces, mop)) != ERR_OK) return rc;
      // Given sets are deep-copied, so the operation has surface lists of its own to free.
      if (g.surfaceSets != nullptr && (rc = CopySurfaceSets(g.surfaceSets, &mop->mill->surfaceSets)) != ERR_OK) {
        return rc;
      }
      return ReplaceFeatures(g.features, mop);
    case Family::kHole:
      // No Alloc follows, since Create has already refused a hole operation without these two
      // blocks.
      if ((rc = CopyBlock(g.holeParams, &mop->holeParams)) != ERR_OK) return rc;
      if ((rc = CopyBlock(g.holeCycle, &mop->holeCycle)) != ERR_OK) return rc;
      if ((rc = CopyBlock(g.clearance, &mop->clearance)) != ERR_OK || (rc = Alloc(&mop->clearance)) != ERR_OK) return rc;
      if ((rc = CopyBlock(g.feeds, &mop->feeds)) != ERR_OK || (rc = Alloc(&mop->feeds)) != ERR_OK) return rc;
      if ((rc = NewRegions(&mop->regions)) != ERR_OK) return rc;
      if ((rc = CopyRegions(g.regions, mop)) != ERR_OK) return rc;
      return ReplaceFeatures(g.features, mop);
    case Family::kTurning:
      // Both blocks are made before CopyTurnParts, which writes into them without checking.
      if ((rc = Alloc(&mop->turnParams)) != ERR_OK || (rc = Alloc(&mop->turnClearance)) != ERR_OK) return rc;
      CopyTurnParts(g, mop);
      if ((rc = CopyBlock(g.feeds, &mop->feeds)) != ERR_OK || (rc = Alloc(&mop->feeds)) != ERR_OK) return rc;
      if ((rc = NewRegions(&mop->regions)) != ERR_OK) return rc;
      return CopyRegions(g.regions, mop);
  }
  return ERR_OK;
}

// Gives the record and the parts of its family the stamp s. The feeds block
// keeps its stamp on a create (keepFeeds).
void Restamp(Family family, int32_t s, bool keepFeeds, bool toolpathGiven, Mop_t* mop) {
  // The blocks were copied with the stamps of the data they came from. Setting id and parts to the
  // same value makes the operation current as a whole.
  mop->id = s;
  if (HasTool(family)) mop->toolStamp = s;
  auto block = [s](auto* b) {
    if (b != nullptr) b->stamp = s;
  };
  // The flag also tells a create (true) from a set (false) for the regions of turning and for the
  // toolpath below.
  if (!keepFeeds && mop->feeds != nullptr) mop->feeds->changeStamp = s;
  switch (family) {
    case Family::kBare: break;
    case Family::kParams:
    case Family::kOrigin:
      if (mop->mill != nullptr) mop->mill->global.stamp = s;
      break;
    case Family::kRotate: block(mop->rotate); break;
    case Family::kMilling:
      mop->mill->global.stamp = s;
      mop->mill->engageRetract.stamp = s;
      mop->mill->surfaceSets.stamp = s;
      block(mop->clearance);
      block(mop->regions);
      block(mop->surfaces);
      if (mop->features != nullptr) mop->features->stamp = s;
      break;
    case Family::kHole:
      block(mop->holeParams);
      block(mop->holeCycle);
      block(mop->clearance);
      block(mop->regions);
      if (mop->features != nullptr) mop->features->stamp = s;
      break;
    case Family::kTurning:
      mop->turnParams->leadStamp = mop->turnParams->paramStamp = s;
      for (MopTurnClearancePart_t& part : mop->turnClearance->parts) part.stamp = s;
      // A create stamps the regions; a set leaves the holder's stamp.
      if (keepFeeds) block(mop->regions);
      break;
  }
  // A create stamps the toolpath it was built with; a set does so only if a new one was given. A
  // path kept through a set retains its old id, so a turning operation reports it as changed once
  // the ids differ. The first three families take no toolpath.
  if (family != Family::kBare && family != Family::kParams && family != Family::kOrigin && mop->cl != nullptr &&
      (keepFeeds || toolpathGiven)) {
    mop->cl->id = s;
  }
}

// Fills the mopClass field. Families without a machining class get 0.
int32_t ClassOf(Family family) {
  switch (family) {
    case Family::kMilling: return MOP_CLASS_MILLING;
    case Family::kHole: return MOP_CLASS_HOLE;
    case Family::kTurning: return MOP_CLASS_TURNING;
    default: return 0;
  }
}

// Builds a complete operation: record, blocks, toolpath, stock file record, and the stamps last.
// *out is written on success; before that it is cleared, so a failure leaves null. A hole
// operation without its parameters or cycle is refused before anything is allocated.
ErrorKind Create(Family family, int32_t type, const char16_t* name, const Given& g, Mop_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (family == Family::kHole && (g.holeParams == nullptr || g.holeCycle == nullptr)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  auto* mop = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  if (mop == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  CopyText(mop->name, kMopNameCapacity, name);
  mop->type = type;
  mop->mopClass = ClassOf(family);
  if (HasTool(family)) mop->tool = g.tool;
  ErrorKind rc = BuildBlocks(family, g, mop);
  if (rc == ERR_OK && family != Family::kParams && family != Family::kOrigin) rc = CopyToolpath(g.cl, mop);
  if (rc == ERR_OK) rc = StockTempFileCreate(&mop->stockTemp);
  if (rc != ERR_OK) {
    // Works at whatever stage the error came, as the record started zeroed and MopFree skips or
    // frees what it finds.
    MopFree(&mop);
    return ErrorFail(rc, kSrc);
  }
  // The stamp is drawn after the last step that can fail, and it replaces the stamps that came in
  // with the given blocks.
  Restamp(family, MopNextId(), true, g.cl != nullptr, mop);
  *out = mop;
  return ERR_OK;
}

// Updates an operation in place, or makes one when *handle is null. For an existing operation name
// and type are not applied; only the parameter data is. An error in the middle leaves the
// operation partly updated with its old id.
ErrorKind Set(Family family, int32_t type, const char16_t* name, const Given& g, Mop_t** handle) {
  if (handle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (family == Family::kHole && (g.holeParams == nullptr || g.holeCycle == nullptr)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = ERR_OK;
  Mop_t* mop = *handle;
  if (mop == nullptr) {
    // A new operation also runs through the last lines of this function: it gets a second stock
    // record and a second stamp, this time with the feeds stamped as well.
    rc = family == Family::kBare ? MopCreate(type, name, handle) : Create(family, type, name, g, handle);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    mop = *handle;
  } else {
    if (HasTool(family)) mop->tool = g.tool;
    // Overwrites a block when it was given and the operation has one. A missing block is not
    // created here, unlike in BuildBlocks.
    auto over = [](const auto* given, auto* block) {
      if (given != nullptr && block != nullptr) *block = *given;
    };
    switch (family) {
      case Family::kBare: break;
      case Family::kParams:
      case Family::kOrigin:
        if (mop->mill != nullptr) over(g.global, &mop->mill->global);
        break;
      case Family::kRotate: over(g.rotate, mop->rotate); break;
      case Family::kMilling:
        if (mop->mill != nullptr) {
          over(g.global, &mop->mill->global);
          over(g.engageRetract, &mop->mill->engageRetract);
        }
        over(g.clearance, mop->clearance);
        over(g.feeds, mop->feeds);
        if (mop->regions != nullptr) rc = CopyRegions(g.regions, mop);
        if (rc == ERR_OK && mop->surfaces != nullptr) rc = CopySurfaces(g.surfaces, mop);
        // Handing back the operation's own surface sets is skipped, since a deep copy would
        // otherwise have the same lists as source and destination.
        if (rc == ERR_OK && g.surfaceSets != nullptr && mop->mill != nullptr &&
            g.surfaceSets != &mop->mill->surfaceSets) {
          rc = CopySurfaceSets(g.surfaceSets, &mop->mill->surfaceSets);
        }
        if (rc == ERR_OK) rc = ReplaceFeatures(g.features, mop);
        break;
      case Family::kHole:
        over(g.holeParams, mop->holeParams);
        over(g.holeCycle, mop->holeCycle);
        over(g.clearance, mop->clearance);
        over(g.feeds, mop->feeds);
        if (mop->regions != nullptr) rc = CopyRegions(g.regions, mop);
        if (rc == ERR_OK) rc = ReplaceFeatures(g.features, mop);
        break;
      case Family::kTurning:
        // Regions given to a set of a turning operation are not applied: the holder keeps its
        // contents, and Restamp accordingly leaves its stamp.
        if (mop->turnParams != nullptr && mop->turnClearance != nullptr) CopyTurnParts(g, mop);
        over(g.feeds, mop->feeds);
        break;
    }
    if (rc == ERR_OK && family != Family::kBare && family != Family::kParams && family != Family::kOrigin) {
      rc = CopyToolpath(g.cl, mop);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The old stock result belongs to the earlier parameters, so its record is dropped and replaced
  // and cannot be taken for a result of the new ones.
  StockTempFileFree(&mop->stockTemp);
  rc = StockTempFileCreate(&mop->stockTemp);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Restamp(family, MopNextId(), false, g.cl != nullptr, mop);
  return ERR_OK;
}

}  // namespace

// For an existing operation this renews the stock record and the id and nothing else. With *mop
// null an operation of the given type and name is created.
ErrorKind MopSet(int32_t type, const char16_t* name, Mop_t** mop) {
  const ErrorKind rc = Set(Family::kBare, type, name, Given{}, mop);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// A null global leaves the parameter block in place with zeros, not with the unit defaults of
// MopParamsSetDefaults.
ErrorKind MopCreateWithParams(int32_t type, const char16_t* name, const MopGlobalParams_t* global, Mop_t** out) {
  Given g;
  g.global = global;
  const ErrorKind rc = Create(Family::kParams, type, name, g, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The parameters are replaced as a whole, so a caller changing one value starts from the current
// block.
ErrorKind MopSetWithParams(int32_t type, const char16_t* name, const MopGlobalParams_t* global, Mop_t** mop) {
  Given g;
  g.global = global;
  const ErrorKind rc = Set(Family::kParams, type, name, g, mop);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// As MopCreateWithParams, with an additional origin block. That block starts out zeroed and is the
// caller's to fill.
ErrorKind MopCreateOrigin(int32_t type, const char16_t* name, const MopGlobalParams_t* global, Mop_t** out) {
  Given g;
  g.global = global;
  const ErrorKind rc = Create(Family::kOrigin, type, name, g, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Replaces the global parameters only; the contents of the origin block are kept.
ErrorKind MopSetOrigin(int32_t type, const char16_t* name, const MopGlobalParams_t* global, Mop_t** mop) {
  Given g;
  g.global = global;
  const ErrorKind rc = Set(Family::kOrigin, type, name, g, mop);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The rotate data and the toolpath are both optional. Without them the operation has a zeroed
// rotate block, for which MopGetInstanceCount reports no instances, and no toolpath.
ErrorKind MopCreateRotate(int32_t type, const char16_t* name, const MopRotate_t* rotate, const ClsDocument_t* cl,
                          Mop_t** out) {
  Given g;
  g.rotate = rotate;
  g.cl = cl;
  const ErrorKind rc = Create(Family::kRotate, type, name, g, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Null arguments keep what the operation has, so the toolpath can be replaced without touching the
// rotation and the other way round.
ErrorKind MopSetRotate(int32_t type, const char16_t* name, const MopRotate_t* rotate, const ClsDocument_t* cl,
                       Mop_t** mop) {
  Given g;
  g.rotate = rotate;
  g.cl = cl;
  const ErrorKind rc = Set(Family::kRotate, type, name, g, mop);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// Fills a Given by member name. The many pointer arguments are easy to confuse, and this way
// create and set share a single assignment list.
Given MillingGiven(Tool_t* tool, const MopGlobalParams_t* global, const MopEngageRetract_t* engageRetract,
                   const MopClearance_t* clearance, const ToolFeedsSpeeds_t* feeds, const MopMachRegions_t* regions,
                   const MopMachSurfaces_t* surfaces, const MopSurfaceSets_t* surfaceSets,
                   const CMopMachFeatures* features, const ClsDocument_t* cl) {
  Given g;
  g.tool = tool;
  g.global = global;
  g.engageRetract = engageRetract;
  g.clearance = clearance;
  g.feeds = feeds;
  g.regions = regions;
  g.surfaces = surfaces;
  g.surfaceSets = surfaceSets;
  g.features = features;
  g.cl = cl;
  return g;
}

// Hole operations have no surfaces, so these members stay null and are not used for the family.
Given HoleGiven(Tool_t* tool, const MopHoleParams_t* holeParams, const MopHoleCycle_t* holeCycle,
                const MopClearance_t* clearance, const ToolFeedsSpeeds_t* feeds, const MopMachRegions_t* regions,
                const CMopMachFeatures* features, const ClsDocument_t* cl) {
  Given g;
  g.tool = tool;
  g.holeParams = holeParams;
  g.holeCycle = holeCycle;
  g.clearance = clearance;
  g.feeds = feeds;
  g.regions = regions;
  g.features = features;
  g.cl = cl;
  return g;
}

Given TurningGiven(Tool_t* tool, const void* turnParams, const void* turnLead, const MopTurnClearancePart_t* c1,
                   const MopTurnClearancePart_t* c2, const MopTurnClearancePart_t* c3, const ToolFeedsSpeeds_t* feeds,
                   const MopMachRegions_t* regions, const ClsDocument_t* cl) {
  Given g;
  g.tool = tool;
  g.turnParams = turnParams;
  g.turnLead = turnLead;
  // The position counts: entry i goes to part i of the turning clearance, and a null entry leaves
  // that part as it is.
  g.turnClearance[0] = c1;
  g.turnClearance[1] = c2;
  g.turnClearance[2] = c3;
  g.feeds = feeds;
  g.regions = regions;
  g.cl = cl;
  return g;
}

}  // namespace

// The tool is stored by pointer and must outlive the operation; the other data is copied.
// Clearance, feeds, regions and surfaces exist afterwards even when null was passed, with zeroed
// contents apart from the stamps.
ErrorKind MopCreateMilling(int32_t type, const char16_t* name, Tool_t* tool, const MopGlobalParams_t* global,
                           const MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                           const ToolFeedsSpeeds_t* feeds, const MopMachRegions_t* regions,
                           const MopMachSurfaces_t* surfaces, const MopSurfaceSets_t* surfaceSets,
                           const CMopMachFeatures* features, const ClsDocument_t* cl, Mop_t** out) {
  const Given g =
      MillingGiven(tool, global, engageRetract, clearance, feeds, regions, surfaces, surfaceSets, features, cl);
  const ErrorKind rc = Create(Family::kMilling, type, name, g, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Null arguments leave the matching part alone, except for the tool: it is stored as given, so a
// null tool removes the present one.
ErrorKind MopSetMilling(int32_t type, const char16_t* name, Tool_t* tool, const MopGlobalParams_t* global,
                        const MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                        const ToolFeedsSpeeds_t* feeds, const MopMachRegions_t* regions,
                        const MopMachSurfaces_t* surfaces, const MopSurfaceSets_t* surfaceSets,
                        const CMopMachFeatures* features, const ClsDocument_t* cl, Mop_t** mop) {
  const Given g =
      MillingGiven(tool, global, engageRetract, clearance, feeds, regions, surfaces, surfaceSets, features, cl);
  const ErrorKind rc = Set(Family::kMilling, type, name, g, mop);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// holeParams and holeCycle are required here; the remaining pointers may be null.
ErrorKind MopCreateHole(int32_t type, const char16_t* name, Tool_t* tool, const MopHoleParams_t* holeParams,
                        const MopHoleCycle_t* holeCycle, const MopClearance_t* clearance,
                        const ToolFeedsSpeeds_t* feeds, const MopMachRegions_t* regions,
                        const CMopMachFeatures* features, const ClsDocument_t* cl, Mop_t** out) {
  const Given g = HoleGiven(tool, holeParams, holeCycle, clearance, feeds, regions, features, cl);
  const ErrorKind rc = Create(Family::kHole, type, name, g, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Both hole blocks are required even for a change to something else. A caller may pass the blocks
// the operation already has.
ErrorKind MopSetHole(int32_t type, const char16_t* name, Tool_t* tool, const MopHoleParams_t* holeParams,
                     const MopHoleCycle_t* holeCycle, const MopClearance_t* clearance, const ToolFeedsSpeeds_t* feeds,
                     const MopMachRegions_t* regions, const CMopMachFeatures* features, const ClsDocument_t* cl,
                     Mop_t** mop) {
  const Given g = HoleGiven(tool, holeParams, holeCycle, clearance, feeds, regions, features, cl);
  const ErrorKind rc = Set(Family::kHole, type, name, g, mop);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// A null parameter, lead or clearance piece stays zeroed in the new operation.
ErrorKind MopCreateTurning(int32_t type, const char16_t* name, Tool_t* tool, const void* turnParams,
                           const void* turnLead, const MopTurnClearancePart_t* clearance1,
                           const MopTurnClearancePart_t* clearance2, const MopTurnClearancePart_t* clearance3,
                           const ToolFeedsSpeeds_t* feeds, const MopMachRegions_t* regions, const ClsDocument_t* cl,
                           Mop_t** out) {
  const Given g = TurningGiven(tool, turnParams, turnLead, clearance1, clearance2, clearance3, feeds, regions, cl);
  const ErrorKind rc = Create(Family::kTurning, type, name, g, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Applies the tool, the given parameter, lead and clearance pieces, the feeds and the toolpath.
// Regions matter only when the call creates the operation.
ErrorKind MopSetTurning(int32_t type, const char16_t* name, Tool_t* tool, const void* turnParams,
                        const void* turnLead, const MopTurnClearancePart_t* clearance1,
                        const MopTurnClearancePart_t* clearance2, const MopTurnClearancePart_t* clearance3,
                        const ToolFeedsSpeeds_t* feeds, const MopMachRegions_t* regions, const ClsDocument_t* cl,
                        Mop_t** mop) {
  const Given g = TurningGiven(tool, turnParams, turnLead, clearance1, clearance2, clearance3, feeds, regions, cl);
  const ErrorKind rc = Set(Family::kTurning, type, name, g, mop);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// ---- Queries and release functions -------------------------------------------

namespace {

// The array length is deduced from the argument, so a table can grow without a count to keep up to
// date.
template <size_t N>
bool InList(const MopTypeRange_t (&ranges)[N], int32_t type) {
  return MopTypeInRanges(ranges, static_cast<int32_t>(N), type) != 0;
}

// Pairs of first and last type number. A single type is written as a pair of equal numbers, such
// as 111 and 111.
constexpr MopTypeRange_t kHighRange[] = {{102, 103}, {105, 109}, {111, 111}, {121, 123}, {160, 160},
                                         {170, 170}, {180, 180}, {190, 190}, {200, 200}};

// An existing but empty rule set counts as having no rules.
bool HasRules(const Mop_t* mop) { return mop->selectionRules != nullptr && !mop->selectionRules->IsEmpty(); }

MopGroup_t* GroupOf(const RingNode_t* node) { return *static_cast<MopGroup_t* const*>(node->payload); }

template <typename F>
bool AnyGroup(const Ring_t* groups, F f) {
  // Stops at the first group for which f is true. Null entries are skipped, and an empty ring
  // gives false.
  const int count = RingCount(groups);
  const RingNode_t* node = RingFirstNode(groups);
  for (int i = 0; i < count; ++i, node = RingNodeNext(node)) {
    const MopGroup_t* group = GroupOf(node);
    if (group != nullptr && f(group)) return true;
  }
  return false;
}

}  // namespace

// Top and bottom height of the machined feature. The bottom is the top minus the depth: top 10 and
// depth 4 give bottom 6. For turning and other types, or without the parameter block, the result
// is an error and the outputs are not written.
ErrorKind MopGetZRange(const Mop_t* mop, double* top, double* bottom) {
  if (mop == nullptr || top == nullptr || bottom == nullptr) return ERR_BAD_ARG;
  if (IsMilling(mop->type) && mop->mill != nullptr) {
    *top = mop->mill->global.featureTop;
    *bottom = *top - mop->mill->global.featureDepth;
    return ERR_OK;
  }
  if (IsHole(mop->type) && mop->holeParams != nullptr) {
    *top = mop->holeParams->topValue;
    *bottom = *top - mop->holeParams->depth;
    return ERR_OK;
  }
  return ERR_BAD_ARG;
}

// Type 302 is not in this list, while 303 is; IsProgramItem has them the other way round.
int32_t MopTypeIsAuxiliary(int32_t type) {
  return type == 101 || type == 300 || type == 301 || type == 303 || type == 304 ? 1 : 0;
}

int32_t MopGetBaseClass(const Mop_t* mop) { return mop == nullptr ? -1 : MopTypeGetBaseClass(mop->type); }

int32_t MopIsHighRangeType(const Mop_t* mop) { return mop != nullptr && InList(kHighRange, mop->type) ? 1 : 0; }

int32_t MopIsTypeFrom251(const Mop_t* mop) { return mop != nullptr && mop->type >= 251 && mop->type <= 257 ? 1 : 0; }

// The option is looked at for 253 to 256 only, a narrower range than the 251 to 257 of
// MopIsTypeFrom251.
int32_t MopHasType253Option(const Mop_t* mop) {
  return mop != nullptr && mop->type >= 253 && mop->type <= 256 && mop->mill != nullptr &&
                 mop->mill->global.type253Option != 0
             ? 1
             : 0;
}

int32_t MopHasType35Option(const Mop_t* mop) {
  return mop != nullptr && (mop->type == 35 || mop->type == 61) && mop->mill != nullptr &&
                 mop->mill->global.type35Option != 0
             ? 1
             : 0;
}

// Tells that a container exists, which says nothing about whether it holds features.
int32_t MopHasFeatureContainer(const Mop_t* mop) { return mop != nullptr && mop->features != nullptr ? 1 : 0; }

int32_t MopParamSetHasFeatures(const MopParamSet_t* set) { return set != nullptr && set->features != nullptr ? 1 : 0; }

int32_t MopChildrenHaveRules(const Mop_t* mop) {
  if (mop == nullptr || mop->children == nullptr) {
    // A missing operation or missing child ring is reported as an error, though the return value
    // is the same 0 as for children without rules. Callers that expect operations without children
    // should test for them first.
    ErrorFail(ERR_BAD_ARG, kSrc);
    return 0;
  }
  bool found = false;
  ForEachMop(mop->children, [&](const Mop_t* child) { found = found || HasRules(child); });
  return found ? 1 : 0;
}

int32_t MopGroupsAreEmpty(const Ring_t* groups) {
  // Empty means that no group has an entry in its ring of operations. No groups at all gives 1 as
  // well.
  return AnyGroup(groups, [](const MopGroup_t* g) { return RingCount(g->operations) > 0; }) ? 0 : 1;
}

int32_t MopGroupsHaveRules(const Ring_t* groups) {
  return AnyGroup(groups,
                  [](const MopGroup_t* g) {
                    bool found = false;
                    // ForEachMop cannot be stopped, so once a rule is found the remaining
                    // operations are passed over by the early return.
                    ForEachMop(g->operations, [&](const Mop_t* mop) {
                      if (found) return;
                      if (HasRules(mop)) found = true;
                      // Checked here because an operation without children is normal in this
                      // search, whereas MopChildrenHaveRules would report it as an error. Only
                      // direct children are searched.
                      if (mop->children != nullptr) {
                        ForEachMop(mop->children, [&](const Mop_t* child) { found = found || HasRules(child); });
                      }
                    });
                    return found;
                  })
             ? 1
             : 0;
}

// Destroys the ring and frees the holder itself. The pointers in words are not released, so
// whoever owns them has to do that.
void MopFreeRingHolder(MopRingHolder_t** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  if ((*holder)->ring != nullptr) RingDestroy(&(*holder)->ring);
  std::free(*holder);
  *holder = nullptr;
}

void MopRingDestroyIfSet(Ring_t** ring) {
  if (ring != nullptr && *ring != nullptr) RingDestroy(ring);
}

// The result of MopFree is dropped. If the toolpath cannot be destroyed, the handle stays set,
// which is the only sign of it.
void MopFreeIfSet(Mop_t** mop) {
  if (mop != nullptr && *mop != nullptr) MopFree(mop);
}

// Empties the holder but does not free it, so it can be used again. The three words are forgotten,
// not released.
void MopClearFourWords(MopRingHolder_t* holder) {
  if (holder == nullptr) return;
  if (holder->ring != nullptr) RingDestroy(&holder->ring);
  holder->ring = nullptr;
  holder->words[0] = holder->words[1] = holder->words[2] = nullptr;
}

// ---- Instances -----------------------------------------------------------------

namespace {

constexpr double kDegToRad = 0.017453292519943295;

void Identity(CvFrame_t* f) {
  std::memset(f, 0, sizeof(*f));
  // The three axes are stored one after another in nine numbers, so 0, 4 and 8 are the diagonal.
  f->axes.m[0] = f->axes.m[4] = f->axes.m[8] = 1.0;
}

// The frame that rotates by the angle about the line through c along k: its
// axes are the rows of the rotation, its origin keeps c in place.
void RotationAbout(const Vec3_t& c, const Vec3_t& k, double radians, CvFrame_t* out) {
  Mat3_t r;
  Mat3FromAxisAngle(std::cos(radians), std::sin(radians), &k, &r);
  out->axes = r;
  const double* m = r.m;
  // A point p maps to the origin plus p.x, p.y and p.z times the three rows. Taking the rotated c
  // away from c thus keeps c fixed. With c = (1, 0, 0) and a quarter turn taking x to y, row 0 is
  // (0, 1, 0), the origin becomes (1, -1, 0), and c maps to (1, -1, 0) + (0, 1, 0) = (1, 0, 0).
  out->origin.x = c.x - (c.x * m[0] + c.y * m[3] + c.z * m[6]);
  out->origin.y = c.y - (c.x * m[1] + c.y * m[4] + c.z * m[7]);
  out->origin.z = c.z - (c.x * m[2] + c.y * m[5] + c.z * m[8]);
}

}  // namespace

// Returns whether the operation is of a repeating kind, and the number of instances through count,
// the original included. Count is 1 when there is nothing to repeat, also for a null operation. A
// rotation with mode or steps 0 gives 0 and count 1.
int32_t MopGetInstanceCount(const Mop_t* mop, int32_t* count) {
  if (count != nullptr) *count = 1;
  if (mop == nullptr) return 0;
  int32_t n = 1;
  int32_t result = 0;
  const MopGlobalParams_t* g = mop->mill != nullptr ? &mop->mill->global : nullptr;
  switch (mop->type) {
    case 101:
      if (mop->rotate != nullptr && mop->rotate->mode != 0 && mop->rotate->steps != 0) {
        n = mop->rotate->steps;
        result = 1;
      }
      break;
    case 300:
      // The number is used as it stands here, while type 304 below adds one for the original.
      if (g != nullptr && g->fixtureOn != 0 && g->fixtureCount != 0) n = g->fixtureCount;
      result = 1;
      break;
    case 303: result = 1; break;
    case 301:
      result = 1;
      if (g == nullptr) break;
      if (g->machineControl == 0) {
        const int64_t x = g->stepCount;
        const int64_t y = g->stepDownCount;
        // The two counts are copies in addition to the original, so each direction has one more
        // position. Counts 2 and 3 give 3 x 4 = 12 instances, and counts 2 and 0 give 3. The
        // product is formed in 64 bits, where two 32-bit counts cannot overflow, and is then
        // limited to 32 bits.
        const int64_t total = x != 0 && y != 0 ? (x + 1) * (y + 1) : x != 0 ? x + 1 : y != 0 ? y + 1 : 1;
        n = static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
      } else if (g->machineControl == 1) {
        // Again copies plus the original: 5 rotary copies are 6 instances. The addition is done in
        // 64 bits to survive the largest count.
        n = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(g->rotaryCopies) + 1, INT32_MAX));
      }
      break;
    case 304:
      result = 1;
      if (g != nullptr) n = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(g->fixtureCount) + 1, INT32_MAX));
      break;
    default: break;
  }
  if (count != nullptr) *count = n;
  return result;
}

// Gives the placement of one instance relative to the original. The instance number is not
// compared with MopGetInstanceCount, so the caller must keep it within the count. Errors are
// returned without a report through ErrorFail.
ErrorKind MopGetInstanceTransform(const Machine_t* machine, const Mop_t* mop, int32_t instance, CvFrame_t* out) {
  if (mop == nullptr || out == nullptr) return ERR_BAD_ARG;
  const int32_t type = mop->type;
  if (type == 101) {
    if (mop->rotate == nullptr || mop->rotate->mode == 0 || mop->rotate->steps == 0) return ERR_BAD_ARG;
  } else if (type != 300 && type != 301 && type != 303 && type != 304) {
    return ERR_BAD_ARG;
  }
  // Written before the remaining checks, so an error further down, such as a missing machine,
  // leaves an identity frame in out.
  Identity(out);
  if (type == 300 || type == 303) return ERR_OK;
  const MopGlobalParams_t* g = mop->mill != nullptr ? &mop->mill->global : nullptr;
  if (type == 101 || type == 304) {
    // The original of a 304 needs no rotation and therefore no machine. This test has to stay
    // ahead of the machine check.
    if (type == 304 && (instance == 0 || g == nullptr)) return ERR_OK;
    if (machine == nullptr) return ERR_BAD_ARG;
    // The step angle in degrees, negated by the reverse setting, which for type 304 is held in
    // passMode. With an angle of 90, reverse set and instance 2 the rotation is -180 degrees.
    const double step = type == 101 ? (mop->rotate->reverse != 0 ? -mop->rotate->angle : mop->rotate->angle)
                                    : (g->passMode != 0 ? -g->cutAngle : g->cutAngle);
    RotationAbout(machine->axis1Centre, machine->axis1Direction, instance * step * kDegToRad, out);
    return ERR_OK;
  }
  // 301
  if (instance == 0 || g == nullptr) return ERR_OK;
  if (g->machineControl == 0) {
    const int64_t x = g->stepCount;
    const int64_t y = g->stepDownCount;
    int64_t column = 0;
    int64_t row = 0;
    if (x == 0) {
      row = instance;
    } else if (y == 0) {
      column = instance;
    } else {
      // Instances run along the columns first. With counts 2 and 3 there are 3 columns, so
      // instance 7 lies in column 7 % 3 = 1 and row 7 / 3 = 2.
      column = instance % (x + 1);
      row = instance / (x + 1);
    }
    // In a 301 finishDepth holds the column spacing and roughDepth the row spacing. Instance 7 of
    // the example above is moved by one finishDepth in x and two roughDepth in y.
    out->origin = Vec3_t{static_cast<double>(column) * g->finishDepth, static_cast<double>(row) * g->roughDepth, 0.0};
    return ERR_OK;
  }
  if (g->machineControl == 1) {
    // cutAngle is the full sweep, shared out over the copies and the original: 360 with 5 rotary
    // copies is 60 degrees a step, so instance 2 is turned by 120. The lower limit of 1 keeps the
    // division away from zero for a count of -1.
    const double copies = std::max<double>(static_cast<double>(g->rotaryCopies) + 1.0, 1.0);
    const Vec3_t z{0.0, 0.0, 1.0};
    RotationAbout(g->patternCentre, z, g->cutAngle / copies * instance * kDegToRad, out);
    return ERR_OK;
  }
  // Other values of machineControl have no placement rule. Instance 0 does not get here, as it was
  // answered with the identity above.
  return ERR_FAILED;
}

// Rotates one of two frames about the machine's rotary axis by the operation's angle. The mode
// picks the frame to start from: frameB when it is not 0, else frameA.
ErrorKind MopRotateFrame(const Machine_t* machine, const MopRotate_t* rotate, const CvFrame_t* frameA,
                         const CvFrame_t* frameB, CvFrame_t* out) {
  if (machine == nullptr || rotate == nullptr || frameA == nullptr || frameB == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const CvFrame_t& f = machine->frame;
  const Vec3_t& c = machine->axis1Centre;
  // The axis centre is stored relative to the machine frame and is brought into the outer
  // coordinates: the frame's origin plus the centre's components along the frame's axes. Origin
  // (0, 0, 5) with unaltered axes and centre (1, 2, 0) gives (1, 2, 5).
  Vec3_t centre{f.origin.x + c.x * f.axes.m[0] + c.y * f.axes.m[3] + c.z * f.axes.m[6],
                f.origin.y + c.x * f.axes.m[1] + c.y * f.axes.m[4] + c.z * f.axes.m[7],
                f.origin.z + c.x * f.axes.m[2] + c.y * f.axes.m[5] + c.z * f.axes.m[8]};
  Vec3_t direction{};
  ErrorKind rc = MachineRotaryAxisFrameAxis(machine, &direction);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The sign is opposite to that in MopGetInstanceTransform: an angle of 90 turns by -90 here, and
  // by +90 with reverse set. Changing one of them means checking the other.
  const double radians = (rotate->reverse != 0 ? rotate->angle : -rotate->angle) * kDegToRad;
  rc = FrameRotateAboutLine(rotate->mode != 0 ? frameB : frameA, &centre, &direction, radians, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// ---- List utilities ------------------------------------------------------------

int32_t MopRestamp(Mop_t* mop) {
  // The stamp is drawn before the null test, so a call without an operation still uses up a number
  // and returns it.
  const int32_t v = MopNextId();
  if (mop == nullptr) return v;
  // Goes by the blocks that are present and not by the type. Since the id gets the same value, the
  // parts stamped here read as unchanged afterwards, the toolpath included.
  if (mop->mill != nullptr) {
    mop->mill->global.stamp = v;
    mop->mill->engageRetract.stamp = v;
    mop->mill->surfaceSets.stamp = v;
  }
  if (mop->clearance != nullptr) mop->clearance->stamp = v;
  if (mop->regions != nullptr) mop->regions->stamp = v;
  if (mop->surfaces != nullptr) mop->surfaces->stamp = v;
  if (mop->feeds != nullptr) mop->feeds->changeStamp = v;
  if (mop->features != nullptr) mop->features->stamp = v;
  mop->id = v;
  mop->toolStamp = v;
  if (mop->cl != nullptr) mop->cl->id = v;
  return v;
}

void MopListRestamp(const Ring_t* operations) {
  // Each operation draws its own number, so the stamps differ from one operation to the next.
  ForEachMop(operations, [](Mop_t* mop) { MopRestamp(mop); });
}

// Sets the feature height so that MopGetZRange gives the same top and bottom back: 10 and 6 store
// a depth of 4. Stamps are not touched, so the caller has to mark the operation as changed. A
// bottom above the top gives a negative depth, which is not refused.
ErrorKind MopSetTopAndDepth(double top, double bottom, Mop_t* mop) {
  if (mop == nullptr) return ERR_BAD_ARG;
  const double d = top - bottom;
  const int32_t cls = MopTypeGetClass(mop->type);
  if (cls == MOP_CLASS_MILLING) {
    if (mop->mill == nullptr) return ERR_BAD_ARG;
    MopGlobalParams_t& g = mop->mill->global;
    g.featureTop = top;
    g.useTop = 0;
    g.top = 0.0;
    // Finish depth and step-down percentage are cleared while depth, step-down distance and rough
    // depth take the full height, so no value from an earlier depth remains beside the new one.
    g.finishDepth = 0.0;
    g.stepDownPercentDia = 0.0;
    g.depth = d;
    g.stepDownDist = d;
    g.roughDepth = d;
    g.featureDepth = d;
    return ERR_OK;
  }
  if (cls == MOP_CLASS_HOLE) {
    if (mop->holeParams == nullptr) return ERR_BAD_ARG;
    mop->holeParams->depth = d;
    mop->holeParams->topValue = top;
    return ERR_OK;
  }
  return ERR_BAD_ARG;
}

// Both texts are cut to their fields, and a null text empties its field; it does not mean to keep
// the old one.
void MopSetLabelAndCode(const char16_t* label, const char16_t* code, Mop_t* mop) {
  if (mop == nullptr) return;
  CopyText(mop->label, kMopLabelCapacity, label);
  CopyText(mop->code, kMopCodeCapacity, code);
}

void MopListSetLabelAndCode(const char16_t* label, const char16_t* code, const Ring_t* operations) {
  ForEachMop(operations, [&](Mop_t* mop) { MopSetLabelAndCode(label, code, mop); });
}

// Replaces the operation's borrowed traces. The nodes are new, but the traces stay with their
// owner and must outlive this list. Null traces leave the list empty.
ErrorKind MopRegionsSetBorrowed(Mop_t* mop, const TraceListNode_t* traces) {
  if (mop == nullptr || mop->regions == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MopMachRegions_t* holder = mop->regions;
  // The old nodes go before the new list is read, so traces must not be the operation's own
  // borrowed list.
  FreeBorrowedNodes(&holder->borrowedList);
  const TraceListNode_t* node = traces;
  if (node != nullptr) {
    do {
      auto* copy = static_cast<TraceListNode_t*>(std::calloc(1, sizeof(TraceListNode_t)));
      if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
      copy->next = copy;
      copy->prev = copy;
      copy->trace = node->trace;
      copy->regionFlags = node->regionFlags;
      const ErrorKind rc = BsListAppendTyped(copy, &holder->borrowedList);
      // The node is in no list yet, so it is freed here. Nodes appended before the error stay in
      // the holder, which keeps its old stamp.
      if (rc != ERR_OK) {
        std::free(copy);
        return ErrorFail(rc, kSrc);
      }
      node = TraceListNext(node);
    } while (node != traces);
  }
  // A fresh stamp marks the geometry as edited, which MopGetStaleFlags reports once it lies above
  // the operation's id.
  holder->stamp = MopNextId();
  return ERR_OK;
}

// ---- Job output --------------------------------------------------------------

namespace {

// Types that work without a tool of their own. After one of them MopWriteClText asks for a tool
// change even when the tool pointers are equal.
bool NoToolChange(int32_t type) { return type == 101 || type == 151 || type == 152 || (type >= 300 && type <= 304); }

// The STKBOX line of the CL text header: the six doubles of the box in their
// stored order.
void ClHeaderBox(ClsTextOut& out, const Box_t* box) {
  out.Text("STKBOX/");
  // Without a box the line is still written, with six zeros.
  const Box_t b = box != nullptr ? *box : Box_t{};
  const double v[6] = {b.min[0], b.min[1], b.min[2], b.max[0], b.max[1], b.max[2]};
  for (int i = 0; i < 6; ++i) {
    if (i > 0) out.Char(',');
    out.Num(v[i]);
  }
  out.Char('\n');
}

ErrorKind CommandHeader(FILE* stream) {
  ClsTextOut out(stream);
  out.Text("H;\n!MC1;\n^PA;\n!ZM0;\n");
  // Errors are not checked after each piece of text; the result of Finish stands for the header as
  // a whole.
  return out.Finish() == ERR_OK ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
}

}  // namespace

// Writes one step of a job and is meant to be called once for each group and operation. The header
// goes out at the first call, after which headerWritten keeps it from being repeated; with a null
// headerWritten no header is written. No closing line is written here, unlike in
// MopListWriteClText.
ErrorKind MopWriteClText(FILE* stream, const char16_t* partName, const Box_t* stockBox, int32_t metric,
                         int32_t sequenceNumbers, int32_t optionA, int32_t optionB, Machine_t* machine,
                         int32_t setupOption, int32_t* headerWritten, int32_t* originResult, const MopGroup_t* group,
                         const Mop_t* previous, int32_t optionC, const Mop_t* optionD, const CvFrame_t* optionE,
                         const Mop_t* mop) {
  if (stream == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (headerWritten != nullptr && *headerWritten == 0) {
    ClsTextOut out(stream);
    if (sequenceNumbers == 0) out.Text("SEQNO/OFF\n");
    out.Text("PARTNM/").Wide(partName).Char('\n');
    ClHeaderBox(out, stockBox);
    // The unit code is 4 for metric and 1 for inch.
    out.Text(metric != 0 ? "MODE/UNIT,4\n" : "MODE/UNIT,1\n");
    if (out.Finish() != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
    // Writes to the stream directly, so the header text before it has to be finished first to keep
    // the lines in order.
    const ErrorKind rc = ClsWriteToolChangePoint(stream, machine);
    if (rc != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
    *headerWritten = 1;
  }
  // A group takes precedence: its setup text is written and the operation, if one was passed as
  // well, is not.
  if (group != nullptr) {
    const ErrorKind rc = ClsWriteSetupText(machine, group, setupOption, stream);
    return rc == ERR_OK ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
  }
  if (mop == nullptr) return ERR_OK;
  // Origin operations put out a header of their own instead of a toolpath and do not count as a
  // tool change.
  if (mop->type == 151 || mop->type == 152) {
    ClsWriteOriginHeader(mop, stream, originResult);
    return ERR_OK;
  }
  // 0 only if the previous operation used a tool of its own and it is the same one. The first
  // operation, with no previous, always gets a tool change.
  const int32_t toolChange =
      previous != nullptr && !NoToolChange(previous->type) && previous->tool == mop->tool ? 0 : 1;
  const ErrorKind rc =
      ClsWriteText(toolChange, metric, optionA, machine, optionB, 0, optionC, optionD, optionE, mop, stream);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The machine command counterpart of MopWriteClText, with the same use of headerWritten and the
// same precedence of the group. The last spindle and feed values belong to the caller, who must
// pass the same variables from call to call.
ErrorKind MopWriteCommands(FILE* stream, int32_t metric, double scale, const Machine_t* machine, int32_t setupOption,
                           int32_t* headerWritten, const MopGroup_t* group, const Mop_t* previous, double* lastSpindle,
                           double* lastFeed, const Mop_t* mop) {
  if (stream == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (headerWritten != nullptr && *headerWritten == 0) {
    const ErrorKind rc = CommandHeader(stream);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *headerWritten = 1;
  }
  if (group != nullptr) {
    const ErrorKind rc = ClsWriteMachineSetup(machine, group, scale, setupOption, stream);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  if (mop == nullptr) return ERR_OK;
  // An operation without a tool gets no tool change, and unlike in the CL text the type of the
  // previous operation plays no part.
  const int32_t toolChange = mop->tool != nullptr && (previous == nullptr || previous->tool != mop->tool) ? 1 : 0;
  // The last feed comes before the last spindle here, the reverse of this function's own
  // parameters. Both are pointers to double, so exchanging them would compile unnoticed.
  const ErrorKind rc = ClsWriteMachineCommands(toolChange, mop, mop->tool, mop->cl, metric, scale, mop->feeds, lastFeed,
                                               lastSpindle, machine, stream);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Writes a complete CL text: header, the operations in order, and the closing line. An empty ring
// writes nothing at all, not even the header.
ErrorKind MopListWriteClText(FILE* stream, const char* partName, const Box_t* stockBox, int32_t metric,
                             int32_t sequenceNumbers, int32_t options, Machine_t* machine, int32_t plainToolAxis,
                             const Ring_t* operations) {
  if (stream == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (RingCount(operations) == 0) return ERR_OK;
  {
    // The braces end this writer before ClsWriteText writes to the same stream.
    ClsTextOut out(stream);
    if (sequenceNumbers == 0) out.Text("SEQNO/OFF\n");
    out.Text("PARTNM/").Text(partName != nullptr ? partName : "").Char('\n');
    ClHeaderBox(out, stockBox);
    if (out.Finish() != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  }
  const Mop_t* previous = nullptr;
  bool first = true;
  ErrorKind rc = ERR_OK;
  ForEachMop(operations, [&](const Mop_t* mop) {
    // The walk goes on after an error, so the remaining operations have to be skipped here to keep
    // the first error code.
    if (rc != ERR_OK) return;
    // The test of first comes before previous is read, as previous is null until the first
    // operation has been written.
    const int32_t toolChange = !first && previous->tool == mop->tool ? 0 : 1;
    rc = ClsWriteText(toolChange, metric, options, machine, plainToolAxis, 0, 0, nullptr, nullptr, mop,
                      stream);
    previous = mop;
    first = false;
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Reached only when all operations were written, so a file cut short by an error has no closing
  // line.
  ClsTextOut out(stream);
  out.Text("FINI\n");
  return out.Finish() == ERR_OK ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
}

// Writes the command header and the operations in order. As in the CL text list, an empty ring
// leaves the stream untouched.
ErrorKind MopListWriteCommands(FILE* stream, int32_t metric, double scale, const Machine_t* machine,
                               const Ring_t* operations) {
  if (stream == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int count = RingCount(operations);
  if (count == 0) return ERR_OK;
  ErrorKind rc = CommandHeader(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Starting at -1 makes the first spindle speed and feed differ from the remembered ones, as long
  // as they are not negative. The values are then carried from one operation to the next.
  double lastSpindle = -1.0;
  double lastFeed = -1.0;
  const Mop_t* previous = nullptr;
  ForEachMop(operations, [&](const Mop_t* mop) {
    if (rc != ERR_OK) return;
    // A ring with a single entry gets no tool change. From two entries on, each operation with a
    // tool gets one when the tool differs from that of the operation before. The count includes
    // null entries, which are not written.
    const int32_t toolChange =
        count >= 2 && mop->tool != nullptr && (previous == nullptr || previous->tool != mop->tool) ? 1 : 0;
    rc = ClsWriteMachineCommands(toolChange, mop, mop->tool, mop->cl, metric, scale, mop->feeds, &lastFeed,
                                 &lastSpindle, machine, stream);
    previous = mop;
  });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

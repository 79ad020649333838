/*
 * Stores copies of fixed-size payloads in circular doubly linked nodes, and keeps a second list of
 * spare nodes that adding draws from before it allocates. An add fills a node and links it into
 * the element list; recycling or clearing moves nodes back to the spare list. A ring lives either
 * on the heap, where destroying it frees its header, nodes and items, or in an arena, where
 * destroying it only clears the caller's handle. Items attached beside the elements carry objects
 * that are borrowed, freed with free, or released through hooks. Handing nodes to another existing
 * ring requires the same arena and payload size, since a node does not record how large its
 * payload is.
 */
#include "base/ring.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kSrc[] = "src/ring";

// Walks the ring once and compares addresses without ever reading through node, so a pointer from
// another ring simply yields false. The cost grows with the ring's length. The ring itself must
// not be null.
bool IsElement(const RingNode_t* node, const Ring_t* ring) {
  if (node == nullptr || ring->nodes == nullptr) return false;
  const RingNode_t* n = ring->nodes;
  do {
    if (n == node) return true;
    n = RingNodeNext(n);
  } while (n != ring->nodes);
  return false;
}

// The pointer at the start of a payload; false when the payload cannot hold one.
bool FirstPointer(const RingNode_t* node, const Ring_t* ring, const void** out) {
  // With 8-byte pointers, a payload size of 4 is refused and 8 or more is accepted; reading anyway
  // would run past the payload.
  if (ring->payloadSize < static_cast<int32_t>(sizeof(void*))) return false;
  // Copying the bytes avoids reading the payload through a pointer type it may not have been
  // stored as.
  memcpy(out, node->payload, sizeof(void*));
  return true;
}

// A one-block node goes with its payload; a node made apart is freed apart.
void FreeHeapNodes(RingNode_t* head, bool freePayloads) {
  if (head == nullptr) return;
  RingNode_t* n = head;
  do {
    // The successor and the layout are read before anything is freed, because a one-block node
    // lies inside the memory that freeing its payload gives back.
    RingNode_t* next = RingNodeNext(n);
    const bool apart = n->layout == kRingNodeApart;
    // When payloads are kept, a one-block node stays allocated with its payload. The payload
    // address is the start of that block, so whoever holds it can later release both with a single
    // free.
    if (freePayloads) free(n->payload);
    if (apart) free(n);
    n = next;
  } while (n != head);
}

// Where the node sits behind a payload of the given size in one block.
size_t NodeOffset(size_t payloadSize) {
  // Rounds up to the next multiple of the node's alignment. With an alignment of 8, a payload of
  // 12 gives (12 + 7) / 8 * 8 = 16, while a payload of 16 stays at 16.
  const size_t align = alignof(RingNode_t);
  return (payloadSize + align - 1) / align * align;
}

void FreeHeapItems(RingItem_t* head) {
  if (head == nullptr) return;
  RingItem_t* it = head;
  do {
    // The link has to be saved first, since the item holding it is freed before the walk moves on.
    RingItem_t* next = static_cast<RingItem_t*>(it->next);
    RingItemReleaseObject(it);
    free(it);
    it = next;
  } while (it != head);
}

// The same address comparison as IsElement, made over the attached items; RingDetachItem relies on
// it before it unlinks anything.
bool HoldsItem(const RingItem_t* item, const Ring_t* ring) {
  if (item == nullptr || ring->items == nullptr) return false;
  const RingItem_t* it = ring->items;
  do {
    if (it == item) return true;
    it = static_cast<const RingItem_t*>(it->next);
  } while (it != ring->items);
  return false;
}

// Deep copies of the source's hooked items hung on the copy, in item order.
ErrorKind CopyHookedItems(const Ring_t* source, Ring_t* copy) {
  if (source->items == nullptr) return ERR_OK;
  const RingItem_t* it = source->items;
  do {
    // Items without hooks are left out of the copy, because nothing here knows how to duplicate
    // their object and sharing an owned one would release it twice.
    if (it->hooks != nullptr && it->object != nullptr) {
      void* object = nullptr;
      ErrorKind rc = it->hooks->copy(it->object, &object);
      // A hook may succeed and still hand back null; that item is then skipped without an error.
      if (rc == ERR_OK && object != nullptr) {
        rc = RingAttachOwnedItem(copy, object, it->kind, it->hooks);
        // A failed attach leaves the new object with this function, so it must be released here.
        // Copies attached earlier belong to the copy and go when the caller destroys it.
        if (rc != ERR_OK) it->hooks->release(object);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    it = static_cast<const RingItem_t*>(it->next);
  } while (it != source->items);
  return ERR_OK;
}

// The first spare node, or a new one.
RingNode_t* TakeNode(Ring_t* ring) {
  // A reused node still holds its former payload bytes, unlike a new one, whose payload is zeroed
  // on the heap. The caller must overwrite the whole payload.
  if (ring->freeNodes != nullptr) {
    RingNode_t* node = nullptr;
    if (BsListPopFirstTyped(&ring->freeNodes, &node) == ERR_OK) return node;
  }
  return RingNewNode(ring);
}

// Nodes of one ring may only be handed to another ring that would free (or
// not free) them the same way and whose payloads they can hold.
bool SameMemory(const Ring_t* a, const Ring_t* b) {
  // The arena decides whether destroying frees the nodes, and the payload size decides how many
  // bytes later writes put into them. A node made for 8 bytes would be overrun in a ring that
  // writes 16.
  return a->arena == b->arena && a->payloadSize == b->payloadSize;
}

ErrorKind NewHeader(int payloadSize, Arena_t* arena, Ring_t** out) {
  // The zeroed header is what makes a new ring valid: null heads mean no elements, no spare nodes
  // and no items.
  Ring_t* ring = static_cast<Ring_t*>(arena != nullptr ? ArenaCalloc(arena, sizeof(Ring_t))
                                                       : calloc(1, sizeof(Ring_t)));
  if (ring == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ring->arena = arena;
  ring->payloadSize = payloadSize;
  *out = ring;
  return ERR_OK;
}

}  // namespace

// ---- Creating and destroying ------------------------------------------------

ErrorKind RingCreate(int payloadSize, Ring_t** out) {
  if (payloadSize < 1 || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = NewHeader(payloadSize, nullptr, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Makes n spare nodes up front, so the first n adds need no allocation as long as nothing else
// takes the spares. Zero is allowed and gives the same result as RingCreate.
ErrorKind RingCreateReserved(int payloadSize, int n, Ring_t** out) {
  if (payloadSize < 1 || n < 0 || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Ring_t* ring = nullptr;
  ErrorKind rc = NewHeader(payloadSize, nullptr, &ring);
  for (int i = 0; rc == ERR_OK && i < n; ++i) {
    RingNode_t* node = RingNewNode(ring);
    // Traced once below, with the header's failure.
    rc = node == nullptr ? ERR_NO_MEMORY : BsListAppendTyped(node, &ring->freeNodes);
  }
  if (rc != ERR_OK) {
    // Also reached when the header itself could not be made; RingDestroy ignores the null handle
    // in that case.
    RingDestroy(&ring);
    return ErrorFail(rc, kSrc);
  }
  *out = ring;
  return ERR_OK;
}

// Header and one spare node both come from the arena, so the first add takes no further memory.
// The arena must outlive the ring.
ErrorKind RingCreateInArena(int payloadSize, Arena_t* arena, Ring_t** out) {
  if (payloadSize < 1 || arena == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Ring_t* ring = nullptr;
  ErrorKind rc = NewHeader(payloadSize, arena, &ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingNode_t* node = RingNewNode(ring);
  if (node == nullptr) {
    // The header stays in the arena until it is reset.
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  // A new node links to itself, so it already forms a complete list of one and can serve directly
  // as the head.
  ring->freeNodes = node;
  *out = ring;
  return ERR_OK;
}

// The ring takes over the given spare nodes and frees them when it is destroyed, while the
// caller's own pointer stays set and must not be used to free them as well. Their payloads must
// hold at least payloadSize bytes, which is not checked here.
ErrorKind RingCreateWithFreeNodes(int payloadSize, RingNode_t** freeNodes, Ring_t** out) {
  Ring_t* ring = nullptr;
  const ErrorKind rc = RingCreate(payloadSize, &ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (freeNodes != nullptr) ring->freeNodes = *freeNodes;
  *out = ring;
  return ERR_OK;
}

// Allocates payload and node as one block, with the payload at the start and the node behind it at
// NodeOffset. The node is returned unlinked: it belongs to neither the elements nor the spares
// until the caller adds it.
RingNode_t* RingNewNode(Ring_t* ring) {
  if (ring == nullptr) return nullptr;
  const size_t offset = NodeOffset(static_cast<size_t>(ring->payloadSize));
  const size_t size = offset + sizeof(RingNode_t);
  // malloc rather than calloc: glibc's calloc passes by the thread cache that
  // serves the blocks the rings keep freeing, and only the payload needs zeros.
  void* block = ring->arena != nullptr ? ArenaCalloc(ring->arena, size) : malloc(size);
  if (block == nullptr) return nullptr;
  if (ring->arena == nullptr) memset(block, 0, static_cast<size_t>(ring->payloadSize));
  RingNode_t* node = reinterpret_cast<RingNode_t*>(static_cast<unsigned char*>(block) + offset);
  // Payload and block share one address, which is why the one-block layout is released through the
  // payload pointer alone.
  node->payload = block;
  node->layout = ring->arena != nullptr ? kRingNodeInArena : kRingNodeOneBlock;
  // Pointing at itself makes the node a valid circular list of length one, so the walks that stop
  // on returning to the head also work for it.
  node->next = node;
  node->prev = node;
  return node;
}

// Frees a node that is already out of its list; neighbours are not relinked here. Arena nodes are
// left in place, though the caller's handle is cleared all the same.
void RingFreeNode(RingNode_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  RingNode_t* node = *handle;
  *handle = nullptr;
  if (node->layout == kRingNodeInArena) return;
  // The layout must be read before the payload is freed, since in the one-block layout that free
  // takes the node along.
  const bool apart = node->layout == kRingNodeApart;
  free(node->payload);
  if (apart) free(node);
}

// For an arena ring only the handle is cleared: nodes, items and attached objects are not visited.
// This is why RingAttachOwnedItem refuses such rings.
void RingDestroy(Ring_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  Ring_t* ring = *handle;
  if (ring->arena == nullptr) {
    FreeHeapNodes(ring->nodes, true);
    FreeHeapNodes(ring->freeNodes, true);
    FreeHeapItems(ring->items);
    free(ring);
  }
  *handle = nullptr;
}

// For callers that have kept the element payload pointers and will free them on their own.
// Attached items are still released, exactly as in RingDestroy.
void RingDestroyKeepPayloads(Ring_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  Ring_t* ring = *handle;
  if (ring->arena == nullptr) {
    FreeHeapNodes(ring->nodes, false);
    // Nobody outside the ring knows a spare payload; keeping it would leak it.
    FreeHeapNodes(ring->freeNodes, true);
    FreeHeapItems(ring->items);
    free(ring);
  }
  *handle = nullptr;
}

// Copies payload bytes, so pointers stored inside payloads end up shared by both rings. Spare
// nodes and items without hooks are not carried over. The copy uses the source's arena, or the
// heap if there is none, and on failure out is left untouched.
ErrorKind RingCopy(const Ring_t* source, Ring_t** out) {
  if (source == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Ring_t* copy = nullptr;
  ErrorKind rc = source->arena != nullptr ? RingCreateInArena(source->payloadSize, source->arena, &copy)
                                          : RingCreate(source->payloadSize, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const RingNode_t* n = source->nodes;
  if (n != nullptr) {
    do {
      rc = RingAdd(copy, n->payload);
      if (rc != ERR_OK) {
        RingDestroy(&copy);
        return ErrorFail(rc, kSrc);
      }
      n = RingNodeNext(n);
    } while (n != source->nodes);
  }
  rc = CopyHookedItems(source, copy);
  if (rc != ERR_OK) {
    RingDestroy(&copy);
    return ErrorFail(rc, kSrc);
  }
  *out = copy;
  return ERR_OK;
}

// The kind decides ownership: any value other than kRingItemBorrowed makes a later release pass
// the object to free, so such an object must have come from malloc or its relatives. On failure
// the object remains the caller's.
ErrorKind RingAttachItem(Ring_t* ring, void* object, int32_t kind) {
  if (ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingItem_t* item = static_cast<RingItem_t*>(ring->arena != nullptr ? ArenaCalloc(ring->arena, sizeof(RingItem_t))
                                                                     : calloc(1, sizeof(RingItem_t)));
  if (item == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  item->object = object;
  item->kind = kind;
  const ErrorKind rc = BsListAppendTyped(item, &ring->items);
  if (rc != ERR_OK) {
    if (ring->arena == nullptr) free(item);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Both hooks are required, one to release the object with the ring and one to duplicate it in
// RingCopy. A borrowed kind is refused because RingItemReleaseObject would then never call the
// release hook. On failure the caller still owns the object.
ErrorKind RingAttachOwnedItem(Ring_t* ring, void* object, int32_t kind, const RingItemHooks_t* hooks) {
  // An arena ring is never destroyed item by item: nothing would release it.
  if (ring == nullptr || ring->arena != nullptr || object == nullptr || kind == kRingItemBorrowed ||
      hooks == nullptr || hooks->release == nullptr || hooks->copy == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  RingItem_t* item = static_cast<RingItem_t*>(calloc(1, sizeof(RingItem_t)));
  if (item == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  item->object = object;
  item->kind = kind;
  item->hooks = hooks;
  const ErrorKind rc = BsListAppendTyped(item, &ring->items);
  if (rc != ERR_OK) {
    free(item);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Releases the object but not the item. Hooks take precedence over free, and a borrowed object is
// merely forgotten.
void RingItemReleaseObject(RingItem_t* item) {
  if (item == nullptr) return;
  if (item->kind != kRingItemBorrowed && item->object != nullptr) {
    if (item->hooks != nullptr) {
      item->hooks->release(item->object);
    } else {
      free(item->object);
    }
  }
  // Clearing the pointer makes a second call on the same item harmless.
  item->object = nullptr;
}

// Takes one item off the ring. With an out pointer the object passes to the caller unreleased,
// whatever its kind; without one it is released according to its kind. The item itself is gone
// afterwards, unless it lies in an arena.
ErrorKind RingDetachItem(Ring_t* ring, RingItem_t* item, void** object) {
  // Cleared before the checks, so a failed call leaves null rather than a stale pointer.
  if (object != nullptr) *object = nullptr;
  if (ring == nullptr || !HoldsItem(item, ring)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = BsListRemoveTyped(item, &ring->items);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (object != nullptr) {
    *object = item->object;
  } else {
    RingItemReleaseObject(item);
  }
  if (ring->arena == nullptr) free(item);
  return ERR_OK;
}

// ---- Adding elements -------------------------------------------------------

namespace {

// A node holding a copy of data, taken from the spare nodes when there is one.
ErrorKind FilledNode(Ring_t* ring, const void* data, RingNode_t** out) {
  if (ring == nullptr || data == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingNode_t* node = TakeNode(ring);
  if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // Copies exactly payloadSize bytes, so data must supply that many. memmove permits data to
  // overlap the payload, as it can when it points into a spare node that has just been reused.
  memmove(node->payload, data, static_cast<size_t>(ring->payloadSize));
  *out = node;
  return ERR_OK;
}

}  // namespace

ErrorKind RingAdd(Ring_t* ring, const void* data) {
  RingNode_t* node = nullptr;
  ErrorKind rc = FilledNode(ring, data, &node);
  if (rc == ERR_OK) rc = BsListAppendTyped(node, &ring->nodes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind RingAddFirst(Ring_t* ring, const void* data) {
  RingNode_t* node = nullptr;
  ErrorKind rc = FilledNode(ring, data, &node);
  if (rc == ERR_OK) {
    // The list call works on a pointer to the base node type, and the address of a RingNode_t
    // pointer does not convert to that. The head goes through a local and is written back, as the
    // new node becomes the first.
    BsListNode_t* h = ring->nodes;
    rc = BsListPrepend(node, &h);
    ring->nodes = static_cast<RingNode_t*>(h);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The node is not checked for membership, so the caller must pass one that belongs to this ring.
// The head needs no update, because inserting behind the last node only makes the new one last.
ErrorKind RingInsertAfter(RingNode_t* node, Ring_t* ring, const void* data) {
  if (node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingNode_t* fresh = nullptr;
  ErrorKind rc = FilledNode(ring, data, &fresh);
  if (rc == ERR_OK) {
    BsListNode_t* anchor = node;
    rc = BsListInsertAfter(fresh, &anchor);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void RingSetData(RingNode_t* node, Ring_t* ring, const void* data) {
  if (node == nullptr || ring == nullptr || data == nullptr) return;
  memmove(node->payload, data, static_cast<size_t>(ring->payloadSize));
}

// ---- Removing elements -----------------------------------------------------

ErrorKind RingRecycleNode(RingNode_t* node, Ring_t* ring) {
  if (ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A null or foreign node is ignored and reported as success, so recycling a node that has
  // already left the elements does no harm.
  if (!IsElement(node, ring)) return ERR_OK;
  const ErrorKind rc = RingRecycleNodeUnchecked(node, ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Skips the membership walk, so the cost does not grow with the ring, but the caller must know the
// node is among the elements. The payload stays readable until an add reuses the node.
ErrorKind RingRecycleNodeUnchecked(RingNode_t* node, Ring_t* ring) {
  if (node == nullptr) return ERR_OK;
  if (ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = BsListRemoveTyped(node, &ring->nodes);
  if (rc == ERR_OK) rc = BsListAppendTyped(node, &ring->freeNodes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Takes the node out without freeing it or making it a spare, so it becomes the caller's to relink
// or pass to RingFreeNode. A node that is not an element is left alone.
ErrorKind RingRemoveNode(RingNode_t* node, Ring_t* ring) {
  if (ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!IsElement(node, ring)) return ERR_OK;
  const ErrorKind rc = BsListRemoveTyped(node, &ring->nodes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Differs from RingRemoveNode in trusting the caller that the node is an element, and in reporting
// a null node as an error.
ErrorKind RingUnlinkNode(RingNode_t* node, Ring_t* ring) {
  if (node == nullptr || ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = BsListRemoveTyped(node, &ring->nodes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind RingPopFirstNode(RingNode_t** out, Ring_t* ring) {
  // An empty ring is an ordinary end for a loop that pops until failure, so the code is returned
  // directly instead of through ErrorFail. The out pointer is not written in this case.
  if (out == nullptr || ring == nullptr || ring->nodes == nullptr) return ERR_BAD_ARG;
  const ErrorKind rc = BsListPopFirstTyped(&ring->nodes, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Hands the whole element chain to the spare list in one step. No memory is freed and payload
// contents are not cleared; attached items stay.
ErrorKind RingClear(Ring_t* ring) {
  if (ring == nullptr || ring->nodes == nullptr) return ERR_OK;
  RingNode_t* chain = ring->nodes;
  ring->nodes = nullptr;
  const ErrorKind rc = BsListAppendListTyped(chain, &ring->freeNodes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Moving between rings --------------------------------------------------

namespace {

// Hands all elements and spare nodes of source to target.
ErrorKind MoveNodes(Ring_t* source, Ring_t* target) {
  ErrorKind rc = BsListAppendListTyped(source->nodes, &target->nodes);
  if (rc == ERR_OK) rc = BsListAppendListTyped(source->freeNodes, &target->freeNodes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Both heads must be cleared, or destroying the source afterwards would free nodes that now
  // belong to the target.
  source->nodes = nullptr;
  source->freeNodes = nullptr;
  return ERR_OK;
}

}  // namespace

// Moves the source into the target and uses the source up on success. A null target simply
// receives the source ring itself, including items and header; otherwise the nodes are joined on
// and the emptied source is destroyed.
ErrorKind RingMoveAll(Ring_t** source, Ring_t** target) {
  if (source == nullptr || *source == nullptr) return ERR_BAD_ARG;
  if (target == nullptr || *source == *target) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*target == nullptr) {
    *target = *source;
    *source = nullptr;
    return ERR_OK;
  }
  Ring_t* src = *source;
  Ring_t* dst = *target;
  if (!SameMemory(src, dst)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = MoveNodes(src, dst);
  if (rc == ERR_OK && src->items != nullptr && src->items->kind == kRingItemBorrowed) {
    rc = BsListAppendListTyped(src->items, &dst->items);
    // Without this, the RingDestroy below would free item records that the target now holds.
    if (rc == ERR_OK) src->items = nullptr;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingDestroy(source);
  return ERR_OK;
}

// Unlike RingMoveAll, the source ring survives with its items, but without elements or spares, so
// its next add has to allocate.
ErrorKind RingAppendRing(Ring_t* source, Ring_t* target) {
  if (source == nullptr || target == nullptr || source->arena != target->arena) return ERR_BAD_ARG;
  if (source == target || source->payloadSize != target->payloadSize) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = MoveNodes(source, target);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Splices the source's elements in behind node and then destroys the source. Its spare nodes and
// items are not transferred and go with it. An empty source is destroyed too and counts as
// success.
ErrorKind RingInsertRingAfter(Ring_t** source, RingNode_t* node, Ring_t* target) {
  if (target == nullptr || source == nullptr || *source == nullptr || *source == target ||
      !SameMemory(*source, target) || !IsElement(node, target)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Ring_t* src = *source;
  if (src->nodes != nullptr) {
    BsListNode_t* anchor = node;
    const ErrorKind rc = BsListInsertListAfter(src->nodes, &anchor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The elements now belong to the target, so the source must forget them before it is
    // destroyed.
    src->nodes = nullptr;
  }
  RingDestroy(source);
  return ERR_OK;
}

// Moves node and everything behind it into a new ring. Splitting A B C D at C leaves A B in the
// ring and puts C D in out. Attached items and existing spares stay with the original.
ErrorKind RingSplitAt(RingNode_t** node, Ring_t* ring, Ring_t** out) {
  if (out != nullptr) *out = nullptr;
  if (node == nullptr || *node == nullptr || ring == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Splitting at the first element succeeds with out left null and the ring unchanged, so callers
  // must test out as well as the return code.
  if (*node == ring->nodes) return ERR_OK;
  // Splitting at a foreign node would cut another ring's links.
  if (!IsElement(*node, ring)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Ring_t* tail = nullptr;
  // The new ring is made before any link is cut, so running out of memory leaves the original
  // whole.
  ErrorKind rc = ring->arena != nullptr ? RingCreateInArena(ring->payloadSize, ring->arena, &tail)
                                        : RingCreate(ring->payloadSize, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListNode_t* head = ring->nodes;
  rc = BsListSplitBefore(*node, &head);
  if (rc != ERR_OK) {
    RingDestroy(&tail);
    return ErrorFail(rc, kSrc);
  }
  ring->nodes = static_cast<RingNode_t*>(head);
  tail->nodes = *node;
  *out = tail;
  return ERR_OK;
}

// ---- Queries ---------------------------------------------------------------

int RingCount(const Ring_t* ring) { return ring == nullptr ? 0 : BsListCount(ring->nodes); }

int RingIsEmpty(const Ring_t* ring) { return ring == nullptr || ring->nodes == nullptr ? 1 : 0; }

RingNode_t* RingNodeAt(const Ring_t* ring, int index) {
  if (ring == nullptr) return nullptr;
  // The lookup's result is not examined; callers get this null unless the list call stores a node.
  BsListNode_t* n = nullptr;
  BsListNodeAt(ring->nodes, index, &n);
  return static_cast<RingNode_t*>(n);
}

// Returns the payload inside the ring, not a copy, so writes through it change the element and it
// must not be used once the node is freed.
void* RingDataAt(const Ring_t* ring, int index) {
  RingNode_t* n = RingNodeAt(ring, index);
  return n == nullptr ? nullptr : n->payload;
}

// Positions count from 0 at the head; -1 covers a missing argument, an empty ring and a node that
// is not an element.
int RingIndexOfNode(const RingNode_t* node, const Ring_t* ring) {
  if (ring == nullptr || ring->nodes == nullptr || node == nullptr) return -1;
  int i = 0;
  const RingNode_t* n = ring->nodes;
  do {
    if (n == node) return i;
    ++i;
    n = RingNodeNext(n);
  } while (n != ring->nodes);
  return -1;
}

// Finds the first element whose payload begins with the given pointer value. Null is rejected at
// the start, so stored null pointers cannot be searched for.
RingNode_t* RingFindPointer(const void* value, const Ring_t* ring) {
  if (value == nullptr || ring == nullptr || ring->nodes == nullptr) return nullptr;
  RingNode_t* n = ring->nodes;
  do {
    const void* p = nullptr;
    if (!FirstPointer(n, ring, &p)) return nullptr;
    if (p == value) return n;
    n = RingNodeNext(n);
  } while (n != ring->nodes);
  return nullptr;
}

ErrorKind RingHasPointer(const void* value, const Ring_t* ring, int* found) {
  if (found != nullptr) *found = 0;
  if (value == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The size is checked here because RingFindPointer answers null both for payloads too small to
  // hold a pointer and for a value that is absent.
  if (ring == nullptr || found == nullptr || ring->payloadSize < static_cast<int32_t>(sizeof(void*))) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *found = RingFindPointer(value, ring) != nullptr ? 1 : 0;
  return ERR_OK;
}

// Walks once to find the node and again to count its position; with duplicates it gives the first
// one's index.
int RingIndexOfPointer(const void* value, const Ring_t* ring) {
  const RingNode_t* n = RingFindPointer(value, ring);
  return n == nullptr ? -1 : RingIndexOfNode(n, ring);
}

// Relinks the existing nodes without copying payloads, so node and payload pointers held by
// callers stay valid while their indexes change.
void RingReverse(Ring_t* ring) {
  if (ring == nullptr) return;
  BsListNode_t* h = ring->nodes;
  BsListReverse(&h);
  ring->nodes = static_cast<RingNode_t*>(h);
}

// ---- Node lists ------------------------------------------------------------

ErrorKind RingAppendNode(RingNode_t* node, RingNode_t** list) {
  if (node == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = BsListAppendTyped(node, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind RingLinkAfter(RingNode_t* node, RingNode_t* anchor) {
  if (node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Only this local can receive a changed head, so the caller has to keep its own pointer to the
  // list.
  BsListNode_t* a = anchor;
  const ErrorKind rc = BsListInsertAfter(node, &a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

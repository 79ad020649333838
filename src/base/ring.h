// Rings: the kernel's ordered collection of fixed-size payloads (trace
// vertices, points, segments, levels, record pointers).
//
// The elements are RingNode_t records in an intrusive circular list, each
// pointing at its payload buffer of payloadSize bytes. Nodes given back
// (recycled or cleared) keep their payload buffers on the freeNodes list and
// are reused, first given back first reused, by the next insertion, so a clear
// followed by as many adds allocates nothing.
//
// A node the ring makes is one block: the payload at its start (aligned as
// malloc or the arena aligns), the RingNode_t behind it, so payload is the
// block's address and freeing the payload frees the node with it. Nodes made
// apart (a node and a payload of their own, as a caller hands them to
// RingCreateWithFreeNodes) read kRingNodeApart in layout, which calloc gives
// them. A payload stays at its address for the node's life.
//
// A heap ring owns its header, all nodes (used and spare), their payloads, the
// item nodes and the objects of owned items. An arena ring takes all of that
// from its Arena_t and owns nothing: it lives until the arena is reset or
// destroyed. Items are typed attachments; kind kRingItemBorrowed (4) marks an
// object the ring never frees, every other kind is owned. An owned object is
// one heap block freed with free(), unless the item carries hooks
// (RingAttachOwnedItem): then the hooks release it with all it owns wherever
// the ring lets the item go (destroyed, the item detached or freed), and a
// copy of the ring holds a deep copy of it made by the hooks. Copies leave
// items without hooks behind. Only a heap ring takes hooked items.
// A node taken out of a heap ring is freed, payload and all, by RingFreeNode.
//
// Element-adding operations take the ring first; node operations take the node
// first and the ring after it.
#pragma once

#include <cstdint>

#include "base/arena.h"
#include "base/bslist.h"
#include "base/error.h"

// How a node and its payload were allocated, which says how they are freed.
constexpr int32_t kRingNodeApart = 0;     // node and payload each a heap block
constexpr int32_t kRingNodeOneBlock = 1;  // one heap block starting at the payload
constexpr int32_t kRingNodeInArena = 2;   // one arena block; never freed alone

struct RingNode_t : BsListNode_t {
  void* payload;   // payloadSize bytes owned by the node
  int32_t layout;  // kRingNodeApart, kRingNodeOneBlock or kRingNodeInArena
};

// How the object of an owned item that holds memory of its own is released
// and copied. A table of hooks is shared by every item of one sort of object
// and outlives them (a constant).
struct RingItemHooks_t {
  void (*release)(void* object);  // frees the object and everything it owns
  // A deep copy into *out; a failure (traced by the hook) fails the ring's copy.
  ErrorKind (*copy)(const void* object, void** out);
};

struct RingItem_t : BsListNode_t {
  void* object;
  int32_t kind;
  const RingItemHooks_t* hooks;  // null: borrowed, or one heap block for free()
};

constexpr int32_t kRingItemBorrowed = 4;

struct Ring_t {
  RingNode_t* nodes;      // first element, null when empty
  RingNode_t* freeNodes;  // spare nodes with their payload buffers
  Arena_t* arena;         // null: heap ring
  int32_t payloadSize;
  int32_t tag;            // 0 at creation, free for the owner (a trace's caller code)
  RingItem_t* items;      // attachments, null when none
};

// Walking helpers: the list links are BsListNode_t, the records RingNode_t.
inline RingNode_t* RingNodeNext(const RingNode_t* node) { return static_cast<RingNode_t*>(node->next); }
inline RingNode_t* RingNodePrev(const RingNode_t* node) { return static_cast<RingNode_t*>(node->prev); }
inline RingNode_t* RingFirstNode(const Ring_t* ring) { return ring == nullptr ? nullptr : ring->nodes; }
inline RingNode_t* RingLastNode(const Ring_t* ring) {
  return ring == nullptr || ring->nodes == nullptr ? nullptr : RingNodePrev(ring->nodes);
}

// ---- Creating and destroying ------------------------------------------------

ErrorKind RingCreate(int payloadSize, Ring_t** out);
// With n spare nodes made at once.
ErrorKind RingCreateReserved(int payloadSize, int n, Ring_t** out);
// Header zeroed from the arena, one spare node made at once.
ErrorKind RingCreateInArena(int payloadSize, Arena_t* arena, Ring_t** out);
// A heap ring that takes the chain *freeNodes (heap nodes with heap payloads
// of at least payloadSize bytes) as its spare nodes; the caller must no longer
// use the chain.
ErrorKind RingCreateWithFreeNodes(int payloadSize, RingNode_t** freeNodes, Ring_t** out);
// A node linked to itself with a zeroed payload, one block from the ring's
// arena or the heap; null when memory runs out.
RingNode_t* RingNewNode(Ring_t* ring);
// Frees a node that belongs to no ring (unlinked, popped, or never linked)
// with its payload and empties the handle; an arena node is only dropped.
void RingFreeNode(RingNode_t** handle);
void RingDestroy(Ring_t** handle);
// Heap ring: frees the nodes, spare payloads, items and header but keeps the
// element payloads, which belong to whoever kept their addresses; free() of
// such a payload also frees its node when the ring made it in one block.
void RingDestroyKeepPayloads(Ring_t** handle);
// Copies of all payloads in order, in the source's arena when it has one,
// with deep copies of the hooked items' objects (in item order); other items
// stay behind.
ErrorKind RingCopy(const Ring_t* source, Ring_t** out);

// Hangs an object on the ring (item node from the ring's arena or the heap).
ErrorKind RingAttachItem(Ring_t* ring, void* object, int32_t kind);
// Hangs an owned object that the hooks (both set) release and copy, on a
// heap ring; the kind is the owner's and must not be kRingItemBorrowed.
// ERR_BAD_ARG otherwise. The ring owns the object only on success.
ErrorKind RingAttachOwnedItem(Ring_t* ring, void* object, int32_t kind, const RingItemHooks_t* hooks);
// Releases the object of an owned item as the ring does (its hooks, else
// free()) and clears item->object; a borrowed object is only let go.
void RingItemReleaseObject(RingItem_t* item);
// Unlinks the item from the ring and frees its record (a heap ring's). With
// object non-null *object receives the item's object, which is the caller's
// from then on; with object null an owned object is released.
// ERR_BAD_ARG when the item is not one of the ring's.
ErrorKind RingDetachItem(Ring_t* ring, RingItem_t* item, void** object);

// ---- Adding elements -------------------------------------------------------

ErrorKind RingAdd(Ring_t* ring, const void* data);
ErrorKind RingAddFirst(Ring_t* ring, const void* data);
// The node must be an element of the ring.
ErrorKind RingInsertAfter(RingNode_t* node, Ring_t* ring, const void* data);
void RingSetData(RingNode_t* node, Ring_t* ring, const void* data);

// ---- Removing elements (no payload is freed) --------------------------------
// A node removed, unlinked or popped belongs to the caller, who frees it with
// RingFreeNode or links it into a ring drawing on the same memory.

// Only when the node is an element (searched for); otherwise nothing, 0.
ErrorKind RingRecycleNode(RingNode_t* node, Ring_t* ring);
// Without searching; the node must be an element.
ErrorKind RingRecycleNodeUnchecked(RingNode_t* node, Ring_t* ring);
// Searched for; the node then belongs to the caller.
ErrorKind RingRemoveNode(RingNode_t* node, Ring_t* ring);
// Without searching; the node then belongs to the caller.
ErrorKind RingUnlinkNode(RingNode_t* node, Ring_t* ring);
// ERR_BAD_ARG, untraced, when an argument is null or the ring is empty.
ErrorKind RingPopFirstNode(RingNode_t** out, Ring_t* ring);
// All elements become spare nodes, in order; a null ring is ignored.
ErrorKind RingClear(Ring_t* ring);

// ---- Moving between rings --------------------------------------------------
// Rings exchanging nodes must draw on the same memory (both heap, or the same
// arena) and have the same payload size; otherwise ERR_BAD_ARG and nothing
// changes.

// A null *target takes the source ring. Otherwise the source's elements and
// spare nodes go to the target, its items too when the first item is
// borrowed, and the source is destroyed.
ErrorKind RingMoveAll(Ring_t** source, Ring_t** target);
// Elements and spare nodes go to the target; the source stays, empty, with
// its items.
ErrorKind RingAppendRing(Ring_t* source, Ring_t* target);
// The source's elements are linked right after the node, then the source is
// destroyed. A node that is not an element of the target is refused with
// ERR_BAD_ARG and the source is left to the caller.
ErrorKind RingInsertRingAfter(Ring_t** source, RingNode_t* node, Ring_t* target);
// *out receives a new ring with the elements from *node to the last; nothing
// happens (out null) when *node is the first element.
ErrorKind RingSplitAt(RingNode_t** node, Ring_t* ring, Ring_t** out);

// ---- Queries ---------------------------------------------------------------

int RingCount(const Ring_t* ring);
int RingIsEmpty(const Ring_t* ring);
void* RingDataAt(const Ring_t* ring, int index);
RingNode_t* RingNodeAt(const Ring_t* ring, int index);
int RingIndexOfNode(const RingNode_t* node, const Ring_t* ring);
// For rings whose payload begins with a pointer.
ErrorKind RingHasPointer(const void* value, const Ring_t* ring, int* found);
RingNode_t* RingFindPointer(const void* value, const Ring_t* ring);
int RingIndexOfPointer(const void* value, const Ring_t* ring);
void RingReverse(Ring_t* ring);

// ---- Node lists ------------------------------------------------------------

ErrorKind RingAppendNode(RingNode_t* node, RingNode_t** list);
ErrorKind RingLinkAfter(RingNode_t* node, RingNode_t* anchor);

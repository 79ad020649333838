// Memory arena: a named pool from which many small records are carved by
// bumping a cursor, released all at once by a reset or a destroy. Nothing
// carved from it is freed singly. Rings made in an arena take header, nodes
// and payloads from it, so a whole family of rings goes with one reset.
//
// One heap allocation of the creation size holds the Arena_t record followed
// by the header of the first block, whose data runs to the end of that
// allocation; it lives as long as the arena. Blocks added later are separate
// heap allocations, newest first in the block list, each starting with its
// ArenaBlock_t. Every request is raised to a multiple of kArenaAlign and
// handed out on that alignment, so doubles and pointers may live in it.
//
// The arena reports failure only by returning null; its callers turn that
// into ERR_NO_MEMORY. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// Links of the arena's own circular list with a sentinel head: prev first.
struct ArenaListNode_t {
  ArenaListNode_t* prev;
  ArenaListNode_t* next;
};

struct ArenaBlock_t {
  ArenaListNode_t link;  // place in the arena's block list
  uint8_t* dataStart;    // first byte after this header
  uint8_t* cursor;       // next free byte, kept on kArenaAlign
  uint8_t* end;          // one past the block's last byte
};

struct Arena_t {
  char name[32];             // at most 31 characters and a terminator
  uint64_t totalSize;        // bytes of all blocks, the initial allocation included
  uint64_t defaultBlockSize; // size of an added block, at least 1
  ArenaListNode_t blocks;    // sentinel head of the block list
};

constexpr size_t kArenaAlign = 8;

// Null when size is below sizeof(Arena_t) + sizeof(ArenaBlock_t), when
// defaultBlockSize is 0 or the heap fails. The name may be null; a longer one
// is cut to 31 characters.
Arena_t* ArenaCreate(const char* name, size_t size, size_t defaultBlockSize);
// Frees everything and sets *handle to null; a null handle or pointer is ignored.
void ArenaDestroy(Arena_t** handle);
// Frees every added block and rewinds the first: all carved memory is invalid.
void ArenaReset(Arena_t* arena);

// Null when the heap fails (or count x size does not fit in size_t).
void* ArenaMalloc(Arena_t* arena, size_t n);
void* ArenaCalloc(Arena_t* arena, size_t n);
void* ArenaAllocArray(Arena_t* arena, size_t count, size_t size);
void* ArenaCallocArray(Arena_t* arena, size_t count, size_t size);

const char* ArenaGetName(const Arena_t* arena);
uint64_t ArenaGetTotalSize(const Arena_t* arena);
// sizeof(Arena_t) plus, per block, its header and the bytes handed out in it.
uint64_t ArenaGetUsedSize(const Arena_t* arena);

// ---- The block list --------------------------------------------------------
// A list is given by a sentinel head that is not an element; an empty list's
// head links to itself.

void ArenaListInit(ArenaListNode_t* node);
int ArenaListIsEmpty(const ArenaListNode_t* head);
// a->next = b, b->prev = a.
void ArenaListLink(ArenaListNode_t* a, ArenaListNode_t* b);
// With the head as anchor the node becomes the first element.
void ArenaListInsertAfter(ArenaListNode_t* anchor, ArenaListNode_t* node);
void ArenaListPushFront(ArenaListNode_t** head, ArenaListNode_t* node);
// Links the node's neighbours to each other and makes it a one-node ring.
void ArenaListRemove(ArenaListNode_t* node);
ArenaListNode_t* ArenaListFind(ArenaListNode_t* head, const ArenaListNode_t* node);
// The first element for which test(context, element) returns 0.
ArenaListNode_t* ArenaListFindIf(ArenaListNode_t* head, void* context,
                                 int (*test)(void* context, ArenaListNode_t* element));
int ArenaListCount(const ArenaListNode_t* head);
// a->next = b, and b's old prev is linked to a's old next: joins two rings,
// or cuts one ring in two when a and b lie in the same ring.
void ArenaListSplice(ArenaListNode_t* a, ArenaListNode_t* b);
void ArenaListSpliceAt(ArenaListNode_t** a, ArenaListNode_t* b);
// Move all elements of the second list right after the head (SpliceAfter) or
// to the end of the first list (SpliceBefore), leaving the second empty.
// Return 1 and do nothing when the second list is empty, else 0.
int ArenaListSpliceAfter(ArenaListNode_t* head, ArenaListNode_t* second);
int ArenaListSpliceBefore(ArenaListNode_t* head, ArenaListNode_t* second);

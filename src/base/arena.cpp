/*
 * Hands out memory from large blocks that are given back together, so a single allocation is never
 * freed on its own. One malloc'ed chunk holds the arena record, the header of the initial block
 * and its data; further blocks are malloc'ed separately and join a circular list whose head lies
 * in the record. A request tries the front block, then the others, then a new block placed at the
 * front. Reset frees the added blocks and rewinds the initial one, and destroy builds on reset.
 * The list functions at the end work on bare nodes, and nothing here takes a lock.
 */
#include "base/arena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A new block must hold its header, the request and the slack that raising
// the request to the alignment may need.
constexpr size_t kBlockOverhead = sizeof(ArenaBlock_t) + kArenaAlign;

static_assert(sizeof(Arena_t) % kArenaAlign == 0, "the first block header follows the record");
static_assert(sizeof(ArenaBlock_t) % kArenaAlign == 0, "block data starts aligned");

// Works only for an alignment that is a power of two: with 16, 0x1009 becomes 0x1018 after the
// addition and 0x1010 after the mask.
inline uint8_t* AlignUp(uint8_t* p) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<uint8_t*>((v + (kArenaAlign - 1)) & ~static_cast<uintptr_t>(kArenaAlign - 1));
}

// The cast holds only while the link is the first member of the block header.
inline ArenaBlock_t* BlockOf(ArenaListNode_t* node) { return reinterpret_cast<ArenaBlock_t*>(node); }

inline ArenaBlock_t* InitialBlock(Arena_t* arena) {
  return reinterpret_cast<ArenaBlock_t*>(reinterpret_cast<uint8_t*>(arena) + sizeof(Arena_t));
}

void* ArenaSysMalloc(size_t size) { return malloc(size); }

void ArenaSysFree(void* p, size_t size) {
  (void)size;
  free(p);
}

void ArenaSetName(Arena_t* arena, const char* name, size_t defaultBlockSize) {
  memset(arena->name, 0, sizeof arena->name);
  if (name != nullptr) {
    // Stops one unit short of the field, so the zero fill above always leaves a terminator behind
    // a cut name.
    size_t n = 0;
    while (n < sizeof arena->name - 1 && name[n] != '\0') ++n;
    memcpy(arena->name, name, n);
  }
  arena->defaultBlockSize = defaultBlockSize;
}

void InitBlock(ArenaBlock_t* block, size_t size) {
  uint8_t* base = reinterpret_cast<uint8_t*>(block);
  ArenaListInit(&block->link);
  block->dataStart = base + sizeof(ArenaBlock_t);
  block->cursor = AlignUp(block->dataStart);
  block->end = base + size;
}

// n is already a multiple of the alignment.
void* ArenaBlockAlloc(ArenaBlock_t* block, size_t n) {
  // Aligning can push the cursor past the end of a tiny block. Without the first test the negative
  // difference would turn into a huge size and the request would seem to fit.
  if (block->cursor > block->end || static_cast<size_t>(block->end - block->cursor) < n) return nullptr;
  void* p = block->cursor;
  block->cursor += n;
  return p;
}

ArenaBlock_t* ArenaAddBlock(Arena_t* arena, size_t size) {
  ArenaBlock_t* block = static_cast<ArenaBlock_t*>(ArenaSysMalloc(size));
  if (block == nullptr) return nullptr;
  InitBlock(block, size);
  arena->totalSize += size;
  // At the front, the new block is the one ArenaAlloc tries first next time.
  ArenaListInsertAfter(&arena->blocks, &block->link);
  return block;
}

// Takes the rounded size n for carving and the raw request for sizing a new block. The scan lets
// small requests still fill the tails of older blocks.
void* ArenaAllocSlow(Arena_t* arena, size_t n, size_t request) {
  for (ArenaListNode_t* node = arena->blocks.next; node != &arena->blocks; node = node->next) {
    void* p = ArenaBlockAlloc(BlockOf(node), n);
    if (p != nullptr) return p;
  }
  if (request > SIZE_MAX - kBlockOverhead) return nullptr;
  const size_t need = request + kBlockOverhead;
  const size_t unit = static_cast<size_t>(arena->defaultBlockSize);
  size_t size = unit;
  if (unit < need) {
    // Whole units, always one more than the quotient: with a unit of 4096, a need of 5000 gives 2
    // units (8192) and a need of 8192 gives 3. The division relies on ArenaCreate refusing a unit
    // of 0.
    const size_t units = need / unit + 1;
    if (units > SIZE_MAX / unit) return nullptr;
    size = units * unit;
  }
  ArenaBlock_t* block = ArenaAddBlock(arena, size);
  if (block == nullptr) return nullptr;
  return ArenaBlockAlloc(block, n);
}

// The limit keeps the rounding from wrapping around. A request of 0 does not move the cursor, so
// the next allocation from that block can return the same address.
void* ArenaAlloc(Arena_t* arena, size_t request) {
  if (arena == nullptr || request > SIZE_MAX - kArenaAlign) return nullptr;
  const size_t n = (request + kArenaAlign - 1) & ~(kArenaAlign - 1);
  ArenaListNode_t* first = arena->blocks.next;
  if (first != &arena->blocks) {
    void* p = ArenaBlockAlloc(BlockOf(first), n);
    if (p != nullptr) return p;
  }
  return ArenaAllocSlow(arena, n, request);
}

// Dividing first detects a product that would overflow; an element size of 0 skips the division
// and gives 0 bytes.
bool ArrayBytes(size_t count, size_t size, size_t* bytes) {
  if (size != 0 && count > SIZE_MAX / size) return false;
  *bytes = count * size;
  return true;
}

}  // namespace

Arena_t* ArenaCreate(const char* name, size_t size, size_t defaultBlockSize) {
  // The smallest accepted size leaves no data room in the initial block, so requests then go to
  // added blocks.
  if (size < sizeof(Arena_t) + sizeof(ArenaBlock_t) || defaultBlockSize < 1) return nullptr;
  Arena_t* arena = static_cast<Arena_t*>(ArenaSysMalloc(size));
  if (arena == nullptr) return nullptr;
  memset(arena, 0, sizeof(Arena_t));
  ArenaSetName(arena, name, defaultBlockSize);
  arena->totalSize = size;
  ArenaListInit(&arena->blocks);
  ArenaBlock_t* first = InitialBlock(arena);
  InitBlock(first, size - sizeof(Arena_t));
  ArenaListInsertAfter(&arena->blocks, &first->link);
  return arena;
}

void ArenaDestroy(Arena_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  Arena_t* arena = *handle;
  // Reset must come first: it frees the added blocks and brings totalSize back to the size of the
  // creation chunk, which is the size passed on below.
  ArenaReset(arena);
  ArenaSysFree(arena, static_cast<size_t>(arena->totalSize));
  *handle = nullptr;
}

// Every pointer handed out before becomes invalid. The initial block's bytes are not cleared, only
// its cursor goes back.
void ArenaReset(Arena_t* arena) {
  if (arena == nullptr) return;
  ArenaBlock_t* initial = InitialBlock(arena);
  ArenaListNode_t* node = arena->blocks.next;
  while (node != &arena->blocks) {
    // Read before the node is unlinked and freed, as neither its link nor its memory can be used
    // afterwards.
    ArenaListNode_t* next = node->next;
    ArenaBlock_t* block = BlockOf(node);
    // The initial block is part of the arena's own chunk and must not be freed separately.
    if (block != initial) {
      ArenaListRemove(node);
      ArenaSysFree(block, static_cast<size_t>(block->end - reinterpret_cast<uint8_t*>(block)));
    }
    node = next;
  }
  initial->cursor = AlignUp(initial->dataStart);
  arena->totalSize = static_cast<uint64_t>(initial->end - reinterpret_cast<uint8_t*>(arena));
}

void* ArenaMalloc(Arena_t* arena, size_t n) { return ArenaAlloc(arena, n); }

void* ArenaCalloc(Arena_t* arena, size_t n) {
  void* p = ArenaAlloc(arena, n);
  // Needed for every block, since memory reused after a reset still holds old contents.
  if (p != nullptr) memset(p, 0, n);
  return p;
}

void* ArenaAllocArray(Arena_t* arena, size_t count, size_t size) {
  size_t bytes = 0;
  if (!ArrayBytes(count, size, &bytes)) return nullptr;
  return ArenaAlloc(arena, bytes);
}

void* ArenaCallocArray(Arena_t* arena, size_t count, size_t size) {
  size_t bytes = 0;
  if (!ArrayBytes(count, size, &bytes)) return nullptr;
  return ArenaCalloc(arena, bytes);
}

const char* ArenaGetName(const Arena_t* arena) { return arena == nullptr ? nullptr : arena->name; }

uint64_t ArenaGetTotalSize(const Arena_t* arena) { return arena == nullptr ? 0 : arena->totalSize; }

// Counts the record, each block header and the bytes up to each cursor, so rounding is included
// but the unused tails are not.
uint64_t ArenaGetUsedSize(const Arena_t* arena) {
  if (arena == nullptr) return 0;
  uint64_t used = sizeof(Arena_t);
  for (const ArenaListNode_t* node = arena->blocks.next; node != &arena->blocks; node = node->next) {
    const ArenaBlock_t* block = reinterpret_cast<const ArenaBlock_t*>(node);
    used += sizeof(ArenaBlock_t) + static_cast<uint64_t>(block->cursor - block->dataStart);
  }
  return used;
}

// ---- The block list --------------------------------------------------------

void ArenaListInit(ArenaListNode_t* node) {
  // A node linked to itself is an empty list or a detached element, so the link operations need no
  // null checks.
  node->prev = node;
  node->next = node;
}

int ArenaListIsEmpty(const ArenaListNode_t* head) { return head->next == head ? 1 : 0; }

void ArenaListLink(ArenaListNode_t* a, ArenaListNode_t* b) {
  a->next = b;
  b->prev = a;
}

void ArenaListInsertAfter(ArenaListNode_t* anchor, ArenaListNode_t* node) {
  // Saved first, because linking the node overwrites the anchor's next pointer.
  ArenaListNode_t* after = anchor->next;
  ArenaListLink(anchor, node);
  ArenaListLink(node, after);
}

void ArenaListPushFront(ArenaListNode_t** head, ArenaListNode_t* node) { ArenaListInsertAfter(*head, node); }

void ArenaListRemove(ArenaListNode_t* node) {
  ArenaListLink(node->prev, node->next);
  // Leaves the node detached, so removing it a second time changes nothing.
  ArenaListInit(node);
}

ArenaListNode_t* ArenaListFind(ArenaListNode_t* head, const ArenaListNode_t* node) {
  for (ArenaListNode_t* e = head->next; e != head; e = e->next)
    if (e == node) return e;
  return nullptr;
}

// A result of 0 from test means a match, as with a comparison function. The test must not unlink
// an element it rejects, because the loop goes on from that element's next pointer.
ArenaListNode_t* ArenaListFindIf(ArenaListNode_t* head, void* context,
                                 int (*test)(void* context, ArenaListNode_t* element)) {
  for (ArenaListNode_t* e = head->next; e != head; e = e->next)
    if (test(context, e) == 0) return e;
  return nullptr;
}

int ArenaListCount(const ArenaListNode_t* head) {
  int n = 0;
  for (const ArenaListNode_t* e = head->next; e != head; e = e->next) ++n;
  return n;
}

// Joins two separate rings into one, with b and its followers placed after a. Both nodes stay in
// the ring, so a list head passed as b becomes an ordinary element. On nodes of the same ring it
// splits instead: a, x, b, y becomes a, b, y and x alone.
void ArenaListSplice(ArenaListNode_t* a, ArenaListNode_t* b) {
  ArenaListNode_t* aNext = a->next;
  ArenaListNode_t* bPrev = b->prev;
  ArenaListLink(a, b);
  ArenaListLink(bPrev, aNext);
}

void ArenaListSpliceAt(ArenaListNode_t** a, ArenaListNode_t* b) { ArenaListSplice(*a, b); }

// Moves the elements of second, without its head, to the front: A B and X Y give X Y A B. Returns
// 1 with nothing changed when second is empty, else 0.
int ArenaListSpliceAfter(ArenaListNode_t* head, ArenaListNode_t* second) {
  if (ArenaListIsEmpty(second)) return 1;
  ArenaListNode_t* first = second->next;
  ArenaListNode_t* last = second->prev;
  ArenaListNode_t* after = head->next;
  ArenaListLink(head, first);
  ArenaListLink(last, after);
  // The old head still points at the moved elements and must be made empty again.
  ArenaListInit(second);
  return 0;
}

// The counterpart that appends: A B and X Y give A B X Y, with the same return values.
int ArenaListSpliceBefore(ArenaListNode_t* head, ArenaListNode_t* second) {
  if (ArenaListIsEmpty(second)) return 1;
  ArenaListNode_t* first = second->next;
  ArenaListNode_t* last = second->prev;
  ArenaListNode_t* before = head->prev;
  ArenaListLink(before, first);
  ArenaListLink(last, head);
  ArenaListInit(second);
  return 0;
}

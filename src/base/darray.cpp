/*
 * Growable arrays kept as a circular doubly linked list of equally sized, zeroed blocks: one
 * flavour copies elements of a fixed byte size, the other stores bare pointers. Both run on the
 * same block helpers and differ mainly in slot size. An append that finds count equal to capacity
 * links one more block, so elements already stored never move and their addresses stay valid until
 * the array is freed. An index splits into a block number and a slot within that block; sequential
 * walks hand back the previous address and so search the list only at block boundaries.
 */
#include "base/darray.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char kSrc[] = "src/darray";

// Bytes reported per array header and per block node by the memory estimates.
constexpr uint64_t kHeaderEstimate = 32;
constexpr uint64_t kBlockEstimate = 24;

inline DArrayBlockNode_t* NextBlock(const DArrayBlockNode_t* b) { return static_cast<DArrayBlockNode_t*>(b->next); }
inline DArrayBlockNode_t* PrevBlock(const DArrayBlockNode_t* b) { return static_cast<DArrayBlockNode_t*>(b->prev); }

// Block b of nBlocks, walked from the nearer end of the list.
DArrayBlockNode_t* BlockAt(DArrayBlockNode_t* head, int nBlocks, int b) {
  if (head == nullptr || b < 0 || b >= nBlocks) return nullptr;
  DArrayBlockNode_t* node = head;
  if (b <= nBlocks / 2) {
    for (int k = 0; k < b; ++k) node = NextBlock(node);
  } else {
    // The list is circular, so one step back from the head is the last block. With 5 blocks, b = 4
    // takes one step back and b = 3 takes two, while b = 2 is reached forwards.
    for (int k = nBlocks; k > b; --k) node = PrevBlock(node);
  }
  return node;
}

// Appends one zeroed block of perBlock slots of slotSize bytes; nothing
// changes on failure.
ErrorKind AddBlock(DArrayBlockNode_t** blocks, int32_t* capacity, int32_t perBlock, uint64_t slotSize) {
  // Both limits are tested by subtraction and division, because the sum or product itself could
  // overflow before it was compared.
  if (*capacity > INT_MAX - perBlock || slotSize == 0 ||
      static_cast<uint64_t>(perBlock) > SIZE_MAX / slotSize) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  DArrayBlockNode_t* node = static_cast<DArrayBlockNode_t*>(calloc(1, sizeof(DArrayBlockNode_t)));
  if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  node->data = calloc(static_cast<size_t>(perBlock), static_cast<size_t>(slotSize));
  if (node->data == nullptr) {
    free(node);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  // Appending goes through a local copy of the head, so the caller's list pointer and capacity
  // change only once the node is linked.
  BsListNode_t* head = *blocks;
  const ErrorKind rc = BsListAppend(node, &head);
  if (rc != ERR_OK) {
    free(node->data);
    free(node);
    return ErrorFail(rc, kSrc);
  }
  *blocks = static_cast<DArrayBlockNode_t*>(head);
  *capacity += perBlock;
  return ERR_OK;
}

void FreeBlocks(DArrayBlockNode_t* head) {
  if (head == nullptr) return;
  DArrayBlockNode_t* node = head;
  do {
    // The link must be read before its node is freed. The walk ends on coming back to the head,
    // since no link in a circular list is null.
    DArrayBlockNode_t* next = NextBlock(node);
    free(node->data);
    free(node);
    node = next;
  } while (node != head);
}

// Blocks stay allocated and linked, so capacity is unchanged and later appends reuse them.
void ZeroBlocks(DArrayBlockNode_t* head, size_t blockBytes) {
  if (head == nullptr) return;
  DArrayBlockNode_t* node = head;
  do {
    memset(node->data, 0, blockBytes);
    node = NextBlock(node);
  } while (node != head);
}

uint64_t MemorySize(const DArrayBlockNode_t* head, uint64_t blockBytes) {
  const int n = BsListCount(head);
  // Whole blocks are counted, used or not: 2 blocks of 128 bytes give 32 + 2 * (128 + 24) = 336.
  return kHeaderEstimate + static_cast<uint64_t>(n) * (blockBytes + kBlockEstimate);
}

inline uint8_t* SlotIn(const DArrayBlockNode_t* block, int slot, uint64_t slotSize) {
  return static_cast<uint8_t*>(block->data) + static_cast<size_t>(slot) * static_cast<size_t>(slotSize);
}

// Address of slot index (already checked against count).
uint8_t* SlotAddress(DArrayBlockNode_t* blocks, int capacity, int perBlock, uint64_t slotSize, int index) {
  // Capacity grows only by perBlock, so the division gives the exact block count. With perBlock 4
  // and capacity 12, index 9 is slot 1 of block 2 out of 3.
  DArrayBlockNode_t* block = BlockAt(blocks, capacity / perBlock, index / perBlock);
  return block == nullptr ? nullptr : SlotIn(block, index % perBlock, slotSize);
}

// The address after previous, or the first slot of the next block at a block
// boundary.
uint8_t* NextSlot(DArrayBlockNode_t* blocks, int capacity, int perBlock, uint64_t slotSize, int index,
                  uint8_t* previous) {
  // Slots are contiguous only inside a block. The shortcut relies on previous being the address of
  // index - 1; any other address gives a wrong slot without notice. A null previous starts a walk
  // at any index.
  if (index % perBlock != 0 && previous != nullptr) return previous + slotSize;
  return SlotAddress(blocks, capacity, perBlock, slotSize, index);
}

// The two ranges and tmp must not overlap, as memcpy requires; callers rule out equal elements
// first.
void SwapBytes(uint8_t* a, uint8_t* b, size_t n, uint8_t* tmp) {
  memcpy(tmp, a, n);
  memcpy(a, b, n);
  memcpy(b, tmp, n);
}

}  // namespace

// ---- Value arrays ----------------------------------------------------------

ErrorKind DArrayCreate(unsigned elemSize, int perBlock, DArray_t** out) {
  if (elemSize < 1 || perBlock < 1 || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  DArray_t* a = static_cast<DArray_t*>(calloc(1, sizeof(DArray_t)));
  if (a == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  a->elemSize = elemSize;
  a->perBlock = perBlock;
  // The zeroed struct supplies the null head and zero capacity that the first block starts from.
  // An array therefore always owns at least one block, and out is written only on success.
  const ErrorKind rc = AddBlock(&a->blocks, &a->capacity, perBlock, elemSize);
  if (rc != ERR_OK) {
    free(a);
    return ErrorFail(rc, kSrc);
  }
  *out = a;
  return ERR_OK;
}

void DArrayFree(DArray_t* array) {
  if (array == nullptr) return;
  FreeBlocks(array->blocks);
  free(array);
}

ErrorKind DArrayGrow(DArray_t* array) {
  if (array == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = AddBlock(&array->blocks, &array->capacity, array->perBlock, array->elemSize);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind DArrayAppend(const void* element, DArray_t* array) {
  if (element == nullptr || array == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (array->count >= array->capacity) {
    const ErrorKind rc = DArrayGrow(array);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The new slot is the last block's, so the walk from the tail is one step.
  uint8_t* slot = SlotAddress(array->blocks, array->capacity, array->perBlock, array->elemSize, array->count);
  // The element's bytes are copied, so the caller keeps its own. The source may even be an element
  // of this same array, since growing leaves existing blocks in place.
  memmove(slot, element, static_cast<size_t>(array->elemSize));
  array->count++;
  // Holds the largest count seen by appends since creation or the last clear.
  if (array->count > array->highWater) array->highWater = array->count;
  return ERR_OK;
}

void* DArrayGetElement(const DArray_t* array, int index) {
  if (array == nullptr || index < 0 || index >= array->count) return nullptr;
  return SlotAddress(array->blocks, array->capacity, array->perBlock, array->elemSize, index);
}

void* DArrayNextElement(const DArray_t* array, int index, void* previous) {
  // Every slot of an existing block may be walked; only a missing block is null.
  if (array == nullptr || index < 0 || index >= array->capacity) return nullptr;
  return NextSlot(array->blocks, array->capacity, array->perBlock, array->elemSize, index,
                  static_cast<uint8_t*>(previous));
}

void DArrayClear(DArray_t* array) {
  if (array == nullptr) return;
  ZeroBlocks(array->blocks, static_cast<size_t>(array->perBlock) * static_cast<size_t>(array->elemSize));
  array->count = 0;
  array->highWater = 0;
}

ErrorKind DArraySwap(DArray_t* array, int i, int j) {
  if (array == nullptr || i < 0 || j < 0 || i >= array->count || j >= array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Besides saving work, this keeps SwapBytes from copying a slot onto itself.
  if (i == j) return ERR_OK;
  const size_t size = static_cast<size_t>(array->elemSize);
  uint8_t* tmp = static_cast<uint8_t*>(malloc(size));
  if (tmp == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  SwapBytes(static_cast<uint8_t*>(DArrayGetElement(array, i)), static_cast<uint8_t*>(DArrayGetElement(array, j)),
            size, tmp);
  free(tmp);
  return ERR_OK;
}

// Selection sort in place: each pass finds the element that belongs at i and swaps it in, so
// comparisons grow with the square of count but swaps stay below count. It is not stable: 2a, 2b,
// 1 becomes 1, 2b, 2a.
ErrorKind DArraySort(DArrayCompare compare, DArray_t* array) {
  if (array == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (compare == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (array->count < 2) return ERR_OK;
  const size_t size = static_cast<size_t>(array->elemSize);
  uint8_t* tmp = static_cast<uint8_t*>(malloc(size));
  if (tmp == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  uint8_t* ei = nullptr;
  for (int i = 0; i < array->count; ++i) {
    ei = static_cast<uint8_t*>(DArrayNextElement(array, i, ei));
    uint8_t* best = ei;
    // The inner walk starts from the address of i, so j = i + 1 is a plain step unless it opens a
    // new block.
    uint8_t* ej = ei;
    for (int j = i + 1; j < array->count; ++j) {
      ej = static_cast<uint8_t*>(DArrayNextElement(array, j, ej));
      // Only a result of 1 or more means the first argument belongs after the second; ties keep
      // the earlier one.
      if (compare(best, ej) >= 1) best = ej;
    }
    if (best != ei) SwapBytes(ei, best, size, tmp);
  }
  free(tmp);
  return ERR_OK;
}

uint64_t DArrayMemorySize(const DArray_t* array) {
  if (array == nullptr) return 0;
  return MemorySize(array->blocks, static_cast<uint64_t>(array->perBlock) * array->elemSize);
}

// ---- Pointer arrays --------------------------------------------------------

ErrorKind DArrayPtrCreate(int perBlock, DArrayPtr_t** out) {
  if (perBlock < 1 || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  DArrayPtr_t* a = static_cast<DArrayPtr_t*>(calloc(1, sizeof(DArrayPtr_t)));
  if (a == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  a->perBlock = perBlock;
  const ErrorKind rc = AddBlock(&a->blocks, &a->capacity, perBlock, sizeof(void*));
  if (rc != ERR_OK) {
    free(a);
    return ErrorFail(rc, kSrc);
  }
  *out = a;
  return ERR_OK;
}

// Frees the slots only; the objects pointed to remain the caller's to release.
void DArrayPtrFree(DArrayPtr_t* array) {
  if (array == nullptr) return;
  FreeBlocks(array->blocks);
  free(array);
}

ErrorKind DArrayPtrGrow(DArrayPtr_t* array) {
  if (array == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = AddBlock(&array->blocks, &array->capacity, array->perBlock, sizeof(void*));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind DArrayPtrAppend(void* pointer, DArrayPtr_t* array) {
  // Null cannot be appended, though DArrayPtrSetAt can store it later.
  if (pointer == nullptr || array == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (array->count >= array->capacity) {
    const ErrorKind rc = DArrayPtrGrow(array);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  void** slot = reinterpret_cast<void**>(
      SlotAddress(array->blocks, array->capacity, array->perBlock, sizeof(void*), array->count));
  *slot = pointer;
  array->count++;
  if (array->count > array->highWater) array->highWater = array->count;
  return ERR_OK;
}

namespace {
// Makes no range check of its own, so callers test index against count before dereferencing the
// result.
void** PtrSlot(const DArrayPtr_t* array, int index) {
  return reinterpret_cast<void**>(SlotAddress(array->blocks, array->capacity, array->perBlock, sizeof(void*), index));
}
}  // namespace

void* DArrayPtrGet(const DArrayPtr_t* array, int index) {
  // A null result means either a bad index or a null stored through DArrayPtrSetAt.
  if (array == nullptr || index < 0 || index >= array->count) return nullptr;
  return *PtrSlot(array, index);
}

void DArrayPtrSetAt(DArrayPtr_t* array, int index, void* pointer) {
  // Only existing entries can be replaced; an index at or past count is ignored silently, and the
  // old pointer is dropped without being freed.
  if (array == nullptr || index < 0 || index >= array->count) return;
  *PtrSlot(array, index) = pointer;
}

void** DArrayPtrNextSlot(const DArrayPtr_t* array, int index, void** previous) {
  // The bound is capacity, not count, so a walk can reach slots that no append has filled yet.
  if (array == nullptr || index < 0 || index >= array->capacity) return nullptr;
  return reinterpret_cast<void**>(NextSlot(array->blocks, array->capacity, array->perBlock, sizeof(void*), index,
                                           reinterpret_cast<uint8_t*>(previous)));
}

void DArrayPtrClear(DArrayPtr_t* array) {
  if (array == nullptr) return;
  // Forgets the pointers without freeing their targets.
  ZeroBlocks(array->blocks, static_cast<size_t>(array->perBlock) * sizeof(void*));
  array->count = 0;
  array->highWater = 0;
}

ErrorKind DArrayPtrSwap(DArrayPtr_t* array, int i, int j) {
  if (array == nullptr || i < 0 || j < 0 || i >= array->count || j >= array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Pointers swap through a local, so unlike DArraySwap this needs no buffer, and i equal to j is
  // harmless.
  void** a = PtrSlot(array, i);
  void** b = PtrSlot(array, j);
  void* t = *a;
  *a = *b;
  *b = t;
  return ERR_OK;
}

ErrorKind DArrayPtrSort(DArrayCompare compare, DArrayPtr_t* array) {
  if (array == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (compare == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  void** si = nullptr;
  for (int i = 0; i < array->count; ++i) {
    si = DArrayPtrNextSlot(array, i, si);
    void** best = si;
    void** sj = si;
    for (int j = i + 1; j < array->count; ++j) {
      sj = DArrayPtrNextSlot(array, j, sj);
      // The comparison receives the stored pointers themselves, not the addresses of their slots,
      // so it must cope with null if one was set.
      if (compare(*best, *sj) >= 1) best = sj;
    }
    if (best != si) {
      void* t = *si;
      *si = *best;
      *best = t;
    }
  }
  return ERR_OK;
}

uint64_t DArrayPtrMemorySize(const DArrayPtr_t* array) {
  if (array == nullptr) return 0;
  return MemorySize(array->blocks, static_cast<uint64_t>(array->perBlock) * sizeof(void*));
}

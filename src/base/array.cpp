/*
 * Implements two parallel families of growable arrays, one copying elements of a fixed byte size
 * and one storing bare pointers. An operation that adds checks its arguments, enlarges a full
 * buffer through GrowTo or PtrGrowTo, writes the new slot and then raises count and highWater.
 * Operations that remove close the gap and blank the vacated slots at once. Clearing uses
 * highWater to decide how much of the buffer has to be blanked. Bad arguments are refused before
 * anything changes, and output parameters are written only on success.
 */
#include "base/array.h"

#include <climits>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const char kSrc[] = "src/array";

// Buffer sizes are reported as int (ArraySizeBytes, ArrayCapacityBytes), so a
// buffer never grows beyond INT_MAX bytes; a larger request is treated as an
// allocation that cannot be served.
bool BufferBytes(int64_t slots, int64_t slotSize, size_t* bytes) {
  if (slots < 1 || slotSize < 1 || slots > INT_MAX) return false;
  // Dividing tests the product without forming it first: for 24-byte slots 2147483647 / 24 gives
  // 89478485, so that many slots pass with 2147483640 bytes and one more is refused. The line
  // above has already ruled out a slotSize of 0, and a refusal leaves *bytes unset.
  if (slots > static_cast<int64_t>(INT_MAX) / slotSize) return false;
  *bytes = static_cast<size_t>(slots * slotSize);
  return true;
}

// Makes no range check: callers have tested the index, and some ask for the address just past the
// last slot as the end of a move. Both factors are widened before the multiplication, so the
// offset is not computed in int.
inline uint8_t* Slot(Array_t* a, int index) {
  return a->data + static_cast<size_t>(index) * static_cast<size_t>(a->elemSize);
}

inline size_t Bytes(const Array_t* a, int slots) {
  return static_cast<size_t>(slots) * static_cast<size_t>(a->elemSize);
}

// Copies `words` 8-byte words one by one: each a plain load and
// store, where AddressSanitizer turns a copy wider than a word into a call
// of its checked copy.
inline void CopyWords(uint8_t* to, const uint8_t* from, int words) {
  for (int i = 0; i < words; ++i) memcpy(to + 8 * i, from + 8 * i, 8);
}

// One element's copy. The common element sizes are copied with a size known
// at compile time, which the compiler turns into a few moves instead of a
// call of the library's copy for every element added.
inline void CopyElement(uint8_t* to, const uint8_t* from, int elemSize) {
  // A case must copy exactly elemSize bytes, so 24 takes three words; a size such as 12 falls to
  // the default. Source and target may not overlap here, which holds when ArrayAdd copies an
  // element in use into the first spare slot.
  switch (elemSize) {
    case 4: memcpy(to, from, 4); break;
    case 8: memcpy(to, from, 8); break;
    case 16: CopyWords(to, from, 2); break;
    case 24: CopyWords(to, from, 3); break;
    case 32: CopyWords(to, from, 4); break;
    default: memcpy(to, from, static_cast<size_t>(elemSize)); break;
  }
}

// Takes the two fields instead of a struct so that both array kinds can share it. It is called
// after count has risen; a falling count leaves the mark alone, and only a clear sets it back to
// 0.
inline void NoteCount(int32_t count, int32_t* highWater) {
  if (count > *highWater) *highWater = count;
}

// Grows the buffer to newCapacity slots with the new slots zeroed. realloc
// extends large buffers in place where it can, which keeps the linear growth
// of big arrays from copying the whole buffer every step; a failure leaves the
// array as it was.
ErrorKind GrowTo(Array_t* a, int64_t newCapacity, const uint8_t** follow) {
  size_t bytes = 0;
  if (!BufferBytes(newCapacity, a->elemSize, &bytes)) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const size_t oldBytes = Bytes(a, a->capacity);
  // A source address inside the buffer must follow the elements, or an
  // element added from the array itself would be read from freed memory.
  ptrdiff_t followOffset = -1;
  if (follow != nullptr && *follow != nullptr) {
    // The addresses are compared as integers because the source may belong to an unrelated object,
    // and ordering pointers into different objects has no defined result. This has to happen
    // before realloc, while the old base is still valid.
    const uintptr_t p = reinterpret_cast<uintptr_t>(*follow), base = reinterpret_cast<uintptr_t>(a->data);
    if (p >= base && p - base < oldBytes) followOffset = static_cast<ptrdiff_t>(p - base);
  }
  uint8_t* grown = static_cast<uint8_t*>(realloc(a->data, bytes));
  if (grown == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // Needs a newCapacity that is not below the current one, or the unsigned difference would wrap
  // to a huge length. The callers test this before they ask for growth.
  memset(grown + oldBytes, 0, bytes - oldBytes);
  // With the old buffer at 1000 and the source at 1016 the offset is 16; if the buffer moves to
  // 5000, the caller's source becomes 5016. An outside source keeps its address.
  if (followOffset >= 0) *follow = grown + followOffset;
  a->data = grown;
  a->capacity = static_cast<int32_t>(newCapacity);
  return ERR_OK;
}

// Shared by both creation functions, which differ only in the zeroed flag. A size or capacity
// below 1 is a bad argument, while a buffer over the byte limit counts as out of memory. The
// header comes from calloc, so count starts at 0.
ErrorKind CreateArray(int elemSize, int capacity, int growStep, bool zeroed, Array_t** out) {
  size_t bytes = 0;
  if (out == nullptr || elemSize < 1 || capacity < 1) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!BufferBytes(capacity, elemSize, &bytes)) return ErrorFail(ERR_NO_MEMORY, kSrc);
  Array_t* a = static_cast<Array_t*>(calloc(1, sizeof(Array_t)));
  if (a == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  a->data = static_cast<uint8_t*>(zeroed ? calloc(1, bytes) : malloc(bytes));
  if (a->data == nullptr) {
    // The header is already allocated at this point and would leak if only the error were
    // returned.
    free(a);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  a->elemSize = elemSize;
  a->capacity = capacity;
  // ArrayClear zeroes the slots up to the high water mark: an uncleared
  // buffer's spare slots are unknown until its first clear.
  a->highWater = zeroed ? 0 : capacity;
  a->growStep = growStep < 1 ? kArrayDefaultGrowStep : growStep;
  *out = a;
  return ERR_OK;
}

}  // namespace

// ---- Element arrays --------------------------------------------------------

ErrorKind ArrayCreate(int elemSize, int capacity, int growStep, Array_t** out) {
  const ErrorKind rc = CreateArray(elemSize, capacity, growStep, true, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ArrayCreateUncleared(int elemSize, int capacity, int growStep, Array_t** out) {
  const ErrorKind rc = CreateArray(elemSize, capacity, growStep, false, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void ArrayFree(Array_t* array) {
  if (array == nullptr) return;
  // The buffer goes first, since its address is stored in the header that the next line releases.
  free(array->data);
  free(array);
}

int ArrayCount(const Array_t* array) { return array == nullptr ? 0 : array->count; }

// The product fits in int: count does not exceed capacity, and BufferBytes admitted that capacity
// only with a byte total up to INT_MAX.
int ArraySizeBytes(const Array_t* array) { return array == nullptr ? 0 : array->count * array->elemSize; }

int ArrayCapacityBytes(const Array_t* array) {
  return array == nullptr ? 0 : array->capacity * array->elemSize;
}

ErrorKind ArrayAdd(const void* element, Array_t* array) {
  if (element == nullptr || array == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const uint8_t* src = static_cast<const uint8_t*>(element);
  if (array->count >= array->capacity) {
    // The sum is formed in 64 bits, so a capacity near INT_MAX cannot overflow before BufferBytes
    // refuses it. A full array of 10 slots with step 5 grows to 15. Passing src by address lets
    // GrowTo redirect it when the element lies in this very buffer.
    const ErrorKind rc = GrowTo(array, static_cast<int64_t>(array->capacity) + array->growStep, &src);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  CopyElement(Slot(array, array->count), src, array->elemSize);
  array->count++;
  NoteCount(array->count, &array->highWater);
  return ERR_OK;
}

ErrorKind ArrayAddSlots(Array_t* array, int n, void** first) {
  // Testing n against INT_MAX - count makes the int sum on the next line free of overflow. An n of
  // 0 is accepted and yields the address just past the used elements, which must not be written.
  if (array == nullptr || first == nullptr || n < 0 || n > INT_MAX - array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (array->count + n > array->capacity) {
    // Growth goes to the exact total and ignores growStep: 8 elements plus 7 slots in a buffer of
    // 10 give a capacity of 15, leaving no spare slot, so the next ArrayAdd grows again.
    const ErrorKind rc = GrowTo(array, static_cast<int64_t>(array->count) + n, nullptr);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *first = Slot(array, array->count);
  array->count += n;
  NoteCount(array->count, &array->highWater);
  return ERR_OK;
}

ErrorKind ArrayInsertAt(const void* element, int index, Array_t* array) {
  if (element == nullptr || array == nullptr || index < 0 || index > array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Inserting at count moves nothing and is handed to ArrayAdd, which also does the growing.
  if (index == array->count) {
    const ErrorKind rc = ArrayAdd(element, array);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  const uint8_t* src = static_cast<const uint8_t*>(element);
  if (array->count >= array->capacity) {
    const ErrorKind rc = GrowTo(array, static_cast<int64_t>(array->capacity) + array->growStep, &src);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Both addresses are taken after the possible growth, because GrowTo may have moved the buffer;
  // src was redirected by the same call and can be compared with them.
  uint8_t* at = Slot(array, index);
  uint8_t* usedEnd = Slot(array, array->count);
  // Opens the gap from at to the end. With count 5 and index 2, elements 2 to 4 move to slots 3 to
  // 5; the ranges overlap, so memmove is required. If the new element was given as the address of
  // old element 3, it is now read from slot 4.
  memmove(at + array->elemSize, at, Bytes(array, array->count - index));
  // An element taken from the part that just moved up is now one slot higher.
  if (src >= at && src < usedEnd) src += array->elemSize;
  memcpy(at, src, Bytes(array, 1));
  array->count++;
  NoteCount(array->count, &array->highWater);
  return ERR_OK;
}

ErrorKind ArraySetAt(int index, const void* element, Array_t* array) {
  if (element == nullptr || array == nullptr || index < 0 || index >= array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The element may be an address in this same buffer, even the target slot itself, and memmove
  // allows that overlap.
  memmove(Slot(array, index), element, Bytes(array, 1));
  return ERR_OK;
}

ErrorKind ArrayRemoveAt(Array_t* array, int index) {
  if (array == nullptr || index < 0 || index >= array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Removing the last element moves zero bytes. In other cases the followers slide down one slot,
  // leaving a stale duplicate in the old last slot, which the memset below blanks.
  memmove(Slot(array, index), Slot(array, index + 1), Bytes(array, array->count - index - 1));
  array->count--;
  memset(Slot(array, array->count), 0, Bytes(array, 1));
  return ERR_OK;
}

ErrorKind ArrayRemoveFirst(Array_t* array, int index) {
  if (array == nullptr || index < 0 || index >= array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Also covers a single-element array. Going through ArrayClear resets highWater as well, which
  // the partial removal below does not.
  if (index == array->count - 1) {
    const ErrorKind rc = ArrayClear(array);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  const int removed = index + 1;
  const int kept = array->count - removed;
  // With count 7 and index 2, removed is 3 and kept is 4: elements 3 to 6 move to slots 0 to 3,
  // then slots 4 to 6 are zeroed.
  memmove(array->data, Slot(array, removed), Bytes(array, kept));
  memset(Slot(array, kept), 0, Bytes(array, removed));
  array->count = kept;
  return ERR_OK;
}

ErrorKind ArrayTruncate(Array_t* array, int newCount) {
  // A newCount equal to count is refused too, so a caller that may have nothing to cut must test
  // for that first.
  if (array == nullptr || newCount < 0 || newCount >= array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  memset(Slot(array, newCount), 0, Bytes(array, array->count - newCount));
  array->count = newCount;
  return ERR_OK;
}

// Keeps the buffer and its capacity for reuse. The clamp to capacity matters after ArrayShrink,
// which lowers capacity but not highWater: an array that peaked at 40 elements and was shrunk to 3
// slots still has highWater 40, and only 3 slots may be zeroed.
ErrorKind ArrayClear(Array_t* array) {
  if (array == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Slots from the high water mark on were never written since they were
  // last cleared: they are zero already. A buffer grown large once and
  // cleared for every short use zeroed its whole capacity each time.
  const int used = std::min(std::max(array->count, array->highWater), array->capacity);
  memset(array->data, 0, Bytes(array, used));
  array->count = 0;
  array->highWater = 0;
  return ERR_OK;
}

ErrorKind ArrayReserve(Array_t* array, int newCapacity) {
  // The comparison also protects GrowTo, which must not be asked for fewer slots than there are.
  if (array == nullptr || newCapacity <= array->capacity) return ERR_OK;
  const ErrorKind rc = GrowTo(array, newCapacity, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ArrayShrink(Array_t* array) {
  if (array == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // An empty array keeps one slot, so capacity stays at least 1 and realloc is not called with
  // size 0. An array with 3 elements in 15 slots ends with capacity 3.
  const int slots = array->count > 0 ? array->count : 1;
  if (slots == array->capacity) return ERR_OK;
  // The block may move even when it gets smaller, so addresses obtained earlier are invalid
  // afterwards. On failure the old buffer and capacity remain in force.
  uint8_t* fitted = static_cast<uint8_t*>(realloc(array->data, Bytes(array, slots)));
  if (fitted == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  array->data = fitted;
  array->capacity = slots;
  // The one slot kept for an empty array is a spare slot and reads as zero.
  if (array->count == 0) memset(array->data, 0, Bytes(array, 1));
  return ERR_OK;
}

ErrorKind ArrayCopy(const Array_t* source, Array_t** out) {
  if (source == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Array_t* copy = nullptr;
  // The copy gets the source's capacity and growth step, not just room for its elements. Its
  // buffer starts zeroed, so copying the used elements is enough and the spare slots read as zero
  // even if the source was created uncleared.
  const ErrorKind rc = ArrayCreate(source->elemSize, source->capacity, source->growStep, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  memcpy(copy->data, source->data, Bytes(source, source->count));
  copy->count = source->count;
  copy->highWater = source->highWater;
  *out = copy;
  return ERR_OK;
}

ErrorKind ArrayMoveAppend(Array_t* target, Array_t* source) {
  // Appending an array to itself is refused: the two roles share one count and one buffer, and the
  // final step empties the source.
  if (target == nullptr || source == nullptr || target == source || target->elemSize != source->elemSize) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Summed in 64 bits, then used as the exact new capacity when target is short: 7 and 6 elements
  // in a buffer of 10 give 13 slots. If growth fails, neither array has changed.
  const int64_t total = static_cast<int64_t>(target->count) + source->count;
  if (total > target->capacity) {
    const ErrorKind rc = GrowTo(target, total, nullptr);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  memcpy(Slot(target, target->count), source->data, Bytes(source, source->count));
  target->count = static_cast<int32_t>(total);
  NoteCount(target->count, &target->highWater);
  memset(source->data, 0, Bytes(source, source->count));
  source->count = 0;
  return ERR_OK;
}

ErrorKind ArrayReverse(Array_t* array) {
  if (array == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The middle element of an odd count stays in place: for 5 elements, half is 2 and the swaps are
  // 0 with 4 and 1 with 3. For 0 or 1 elements the loop does not run.
  const int half = array->count / 2;
  for (int i = 0; i < half; ++i) {
    const ErrorKind rc = ArraySwap(array, i, array->count - 1 - i);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind ArraySort(Array_t* array, int (*compare)(const void*, const void*)) {
  if (array == nullptr || compare == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (array->count > 1) qsort(array->data, static_cast<size_t>(array->count), Bytes(array, 1), compare);
  return ERR_OK;
}

ErrorKind ArraySwap(Array_t* array, int i, int j) {
  if (array == nullptr || i < 0 || j < 0 || i >= array->count || j >= array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Leaves early for equal indices, because memcpy from a slot onto itself would be an overlapping
  // copy.
  if (i == j) return ERR_OK;
  // Small elements (points, ids, short records) go through the stack; only a
  // large element needs a heap buffer.
  uint8_t local[128];
  const size_t size = Bytes(array, 1);
  // An element of 128 bytes still fits the stack buffer; one of 129 needs malloc, and so a swap of
  // large elements can fail with ERR_NO_MEMORY, before either slot is touched.
  uint8_t* tmp = size <= sizeof local ? local : static_cast<uint8_t*>(malloc(size));
  if (tmp == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  memcpy(tmp, Slot(array, i), size);
  memcpy(Slot(array, i), Slot(array, j), size);
  memcpy(Slot(array, j), tmp, size);
  // tmp may point at the stack buffer, which must not be passed to free.
  if (tmp != local) free(tmp);
  return ERR_OK;
}

// ---- Pointer arrays --------------------------------------------------------

namespace {

// The pointer counterpart of GrowTo. It needs no source address to follow, since the value to
// store is passed by value and cannot dangle when the buffer moves. Slots from the old capacity on
// are set to null, so a->capacity must be read before it is updated.
ErrorKind PtrGrowTo(ArrayPtr_t* a, int64_t newCapacity) {
  size_t bytes = 0;
  if (!BufferBytes(newCapacity, static_cast<int64_t>(sizeof(void*)), &bytes)) return ErrorFail(ERR_NO_MEMORY, kSrc);
  void** grown = static_cast<void**>(realloc(a->items, bytes));
  if (grown == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  for (int64_t k = a->capacity; k < newCapacity; ++k) grown[k] = nullptr;
  a->items = grown;
  a->capacity = static_cast<int32_t>(newCapacity);
  return ERR_OK;
}

}  // namespace

ErrorKind ArrayPtrCreate(int capacity, int growStep, ArrayPtr_t** out) {
  size_t bytes = 0;
  if (out == nullptr || capacity < 1) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The byte limit applies here as well: with 8-byte pointers at most 2147483647 / 8 = 268435455
  // slots are possible.
  if (!BufferBytes(capacity, static_cast<int64_t>(sizeof(void*)), &bytes)) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ArrayPtr_t* a = static_cast<ArrayPtr_t*>(calloc(1, sizeof(ArrayPtr_t)));
  if (a == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  a->items = static_cast<void**>(calloc(1, bytes));
  if (a->items == nullptr) {
    free(a);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  a->capacity = capacity;
  a->growStep = growStep < 1 ? kArrayDefaultGrowStep : growStep;
  *out = a;
  return ERR_OK;
}

void ArrayPtrFree(ArrayPtr_t* array) {
  if (array == nullptr) return;
  free(array->items);
  free(array);
}

int ArrayPtrCount(const ArrayPtr_t* array) { return array == nullptr ? 0 : array->count; }

ErrorKind ArrayPtrAdd(void* pointer, ArrayPtr_t* array) {
  if (array == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A header without a buffer is refused before the growth step, where realloc of a null pointer
  // would simply allocate a new one.
  if (array->items == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (array->count >= array->capacity) {
    const ErrorKind rc = PtrGrowTo(array, static_cast<int64_t>(array->capacity) + array->growStep);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  array->items[array->count++] = pointer;
  NoteCount(array->count, &array->highWater);
  return ERR_OK;
}

ErrorKind ArrayPtrInsertAt(void* pointer, int index, ArrayPtr_t* array) {
  // Unlike ArrayInsertAt this does not hand an insertion at the end to the add function; there the
  // move below covers zero pointers and the rest works unchanged.
  if (pointer == nullptr || array == nullptr || index < 0 || index > array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (array->items == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (array->count >= array->capacity) {
    const ErrorKind rc = PtrGrowTo(array, static_cast<int64_t>(array->capacity) + array->growStep);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  memmove(array->items + index + 1, array->items + index,
          static_cast<size_t>(array->count - index) * sizeof(void*));
  array->items[index] = pointer;
  array->count++;
  NoteCount(array->count, &array->highWater);
  return ERR_OK;
}

ErrorKind ArrayPtrSetAt(int index, void* pointer, ArrayPtr_t* array) {
  if (array == nullptr || index < 0 || index >= array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Overwrites the old pointer without releasing what it points to. Null is accepted here, as in
  // ArrayPtrAdd.
  array->items[index] = pointer;
  return ERR_OK;
}

ErrorKind ArrayPtrRemoveAt(ArrayPtr_t* array, int index) {
  if (array == nullptr || index < 0 || index >= array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  memmove(array->items + index, array->items + index + 1,
          static_cast<size_t>(array->count - index - 1) * sizeof(void*));
  // The decrement comes first, so the slot set to null is the old last one, which still holds a
  // duplicate after the move.
  array->items[--array->count] = nullptr;
  return ERR_OK;
}

ErrorKind ArrayPtrRemoveFirst(ArrayPtr_t* array, int index) {
  if (array == nullptr || index < 0 || index >= array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (index == array->count - 1) {
    const ErrorKind rc = ArrayPtrClear(array);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  const int removed = index + 1;
  const int kept = array->count - removed;
  // With count 5 and index 1, removed is 2 and kept is 3: pointers 2 to 4 move to slots 0 to 2,
  // and the loop sets slots 3 and 4 to null. The loop needs the old count, so count is updated
  // last.
  memmove(array->items, array->items + removed, static_cast<size_t>(kept) * sizeof(void*));
  for (int k = kept; k < array->count; ++k) array->items[k] = nullptr;
  array->count = kept;
  return ERR_OK;
}

ErrorKind ArrayPtrTruncate(ArrayPtr_t* array, int newCount) {
  if (array == nullptr || newCount < 0 || newCount >= array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Only the references are dropped; a caller responsible for the pointees must release them
  // before truncating.
  for (int k = newCount; k < array->count; ++k) array->items[k] = nullptr;
  array->count = newCount;
  return ERR_OK;
}

ErrorKind ArrayPtrClear(ArrayPtr_t* array) {
  if (array == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Slots from the high water mark on were never written since they were
  // last cleared: they are null already.
  const int used = std::min(std::max(array->count, array->highWater), array->capacity);
  // The clamp to capacity has the same purpose as in ArrayClear: ArrayPtrShrink can leave
  // highWater above the new capacity.
  for (int k = 0; k < used; ++k) array->items[k] = nullptr;
  array->count = 0;
  array->highWater = 0;
  return ERR_OK;
}

ErrorKind ArrayPtrReserve(ArrayPtr_t* array, int newCapacity) {
  if (array == nullptr || newCapacity <= array->capacity) return ERR_OK;
  const ErrorKind rc = PtrGrowTo(array, newCapacity);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ArrayPtrShrink(ArrayPtr_t* array) {
  if (array == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // At least one slot is kept, as in ArrayShrink, and for an empty array that slot is set to null
  // below.
  const int slots = array->count > 0 ? array->count : 1;
  if (slots == array->capacity) return ERR_OK;
  void** fitted = static_cast<void**>(realloc(array->items, static_cast<size_t>(slots) * sizeof(void*)));
  if (fitted == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  array->items = fitted;
  array->capacity = slots;
  if (array->count == 0) array->items[0] = nullptr;
  return ERR_OK;
}

ErrorKind ArrayPtrCopy(const ArrayPtr_t* source, ArrayPtr_t** out) {
  if (source == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayPtr_t* copy = nullptr;
  const ErrorKind rc = ArrayPtrCreate(source->capacity, source->growStep, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Spare slots need no copying, because ArrayPtrCreate has already made them null.
  if (source->count > 0) memcpy(copy->items, source->items, static_cast<size_t>(source->count) * sizeof(void*));
  copy->count = source->count;
  copy->highWater = source->highWater;
  *out = copy;
  return ERR_OK;
}

ErrorKind ArrayPtrMoveAppend(ArrayPtr_t* target, ArrayPtr_t* source) {
  if (target == nullptr || source == nullptr || target == source) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int64_t total = static_cast<int64_t>(target->count) + source->count;
  if (total > target->capacity) {
    const ErrorKind rc = PtrGrowTo(target, total);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Moves the pointers one by one and blanks each source slot, so afterwards a pointer is held by
  // target alone. The source keeps its buffer and can be filled again.
  for (int k = 0; k < source->count; ++k) {
    target->items[target->count + k] = source->items[k];
    source->items[k] = nullptr;
  }
  target->count = static_cast<int32_t>(total);
  NoteCount(target->count, &target->highWater);
  source->count = 0;
  return ERR_OK;
}

ErrorKind ArrayPtrReverse(ArrayPtr_t* array) {
  if (array == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The indices walk towards each other and stop at the middle; an empty array starts with j at -1
  // and does nothing.
  for (int i = 0, j = array->count - 1; i < j; ++i, --j) {
    void* t = array->items[i];
    array->items[i] = array->items[j];
    array->items[j] = t;
  }
  return ERR_OK;
}

ErrorKind ArrayPtrSort(ArrayPtr_t* array, int (*compare)(const void*, const void*)) {
  if (array == nullptr || compare == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Stored null pointers are sorted along with the others, so compare has to cope with a slot that
  // holds null.
  if (array->count > 1) qsort(array->items, static_cast<size_t>(array->count), sizeof(void*), compare);
  return ERR_OK;
}

ErrorKind ArrayPtrSwap(ArrayPtr_t* array, int i, int j) {
  if (array == nullptr || i < 0 || j < 0 || i >= array->count || j >= array->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A pointer fits in a local variable, so unlike ArraySwap this needs no scratch memory, and
  // equal indices are harmless.
  void* t = array->items[i];
  array->items[i] = array->items[j];
  array->items[j] = t;
  return ERR_OK;
}

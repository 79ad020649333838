// Growable arrays: Array_t holds copies of fixed-size elements in one
// contiguous buffer, ArrayPtr_t holds pointers it does not own.
//
// Both grow linearly by their growth step (never by doubling), never shrink by
// themselves and keep every slot from count to capacity-1 zero-filled, so
// ArrayAt/ArrayPtrAt may read a spare slot and see a zero element. The array
// owns its buffer; an ArrayPtr_t never owns what its pointers point to.
// Elements move whenever the array grows or elements are inserted or removed:
// an address into the buffer is valid only until the next change.
//
// The operations that store an element (Add, InsertAt, SetAt) take the array
// last; all others take it first. ArrayFree and ArrayPtrFree take the array
// itself and leave clearing the owner's pointer to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error.h"

struct Array_t {
  uint8_t* data;     // capacity x elemSize bytes, owned
  int32_t elemSize;  // bytes per element, at least 1
  int32_t count;     // elements in use
  int32_t capacity;  // slots in the buffer, at least 1
  int32_t highWater; // largest count since creation or the last clear
  int32_t growStep;  // slots added when an insertion finds the array full
};

struct ArrayPtr_t {
  void** items;      // capacity pointers, owned; the pointees are not
  int32_t count;
  int32_t capacity;
  int32_t highWater;
  int32_t growStep;
};

// The growth step used when a step below 1 is given at creation.
constexpr int32_t kArrayDefaultGrowStep = 5;

// Address of slot index, or null when the array is null or index is outside
// 0 to capacity-1. A slot between count and capacity reads as zero bytes.
inline void* ArrayAt(const Array_t* array, int index) {
  if (array == nullptr || index < 0 || index >= array->capacity) return nullptr;
  return array->data + static_cast<size_t>(index) * static_cast<size_t>(array->elemSize);
}

// Pointer in slot index, or null when the array is null or index is outside
// 0 to capacity-1; a slot beyond count yields null.
inline void* ArrayPtrAt(const ArrayPtr_t* array, int index) {
  if (array == nullptr || index < 0 || index >= array->capacity) return nullptr;
  return array->items[index];
}

// ---- Element arrays --------------------------------------------------------

ErrorKind ArrayCreate(int elemSize, int capacity, int growStep, Array_t** out);
// As ArrayCreate, but spare slots hold whatever the allocator returned until
// they are written.
ErrorKind ArrayCreateUncleared(int elemSize, int capacity, int growStep, Array_t** out);
void ArrayFree(Array_t* array);

int ArrayCount(const Array_t* array);
int ArraySizeBytes(const Array_t* array);
int ArrayCapacityBytes(const Array_t* array);

ErrorKind ArrayAdd(const void* element, Array_t* array);
// Adds n slots at the end, zero bytes, and gives the first's address to be
// written in place; the buffer grows to exactly the new count when short.
ErrorKind ArrayAddSlots(Array_t* array, int n, void** first);
ErrorKind ArrayInsertAt(const void* element, int index, Array_t* array);
ErrorKind ArraySetAt(int index, const void* element, Array_t* array);

ErrorKind ArrayRemoveAt(Array_t* array, int index);
// Removes elements 0 to index; removing all of them is a clear.
ErrorKind ArrayRemoveFirst(Array_t* array, int index);
// newCount must be below the current count.
ErrorKind ArrayTruncate(Array_t* array, int newCount);
ErrorKind ArrayClear(Array_t* array);

// Grows the buffer to newCapacity slots; a smaller value or a null array is
// no request and returns 0.
ErrorKind ArrayReserve(Array_t* array, int newCapacity);
// Fits the buffer to count (at least one slot, so the array stays usable).
ErrorKind ArrayShrink(Array_t* array);

ErrorKind ArrayCopy(const Array_t* source, Array_t** out);
// Appends the source's elements to target and empties the source (its buffer,
// capacity and highWater stay).
ErrorKind ArrayMoveAppend(Array_t* target, Array_t* source);

ErrorKind ArrayReverse(Array_t* array);
// The C library's quicksort over the used elements: not stable.
ErrorKind ArraySort(Array_t* array, int (*compare)(const void*, const void*));
ErrorKind ArraySwap(Array_t* array, int i, int j);

// ---- Pointer arrays --------------------------------------------------------

ErrorKind ArrayPtrCreate(int capacity, int growStep, ArrayPtr_t** out);
// Frees the item buffer and the header, never the pointees.
void ArrayPtrFree(ArrayPtr_t* array);

int ArrayPtrCount(const ArrayPtr_t* array);

// The pointer may be null.
ErrorKind ArrayPtrAdd(void* pointer, ArrayPtr_t* array);
// A null pointer is refused.
ErrorKind ArrayPtrInsertAt(void* pointer, int index, ArrayPtr_t* array);
ErrorKind ArrayPtrSetAt(int index, void* pointer, ArrayPtr_t* array);

ErrorKind ArrayPtrRemoveAt(ArrayPtr_t* array, int index);
ErrorKind ArrayPtrRemoveFirst(ArrayPtr_t* array, int index);
ErrorKind ArrayPtrTruncate(ArrayPtr_t* array, int newCount);
ErrorKind ArrayPtrClear(ArrayPtr_t* array);

ErrorKind ArrayPtrReserve(ArrayPtr_t* array, int newCapacity);
ErrorKind ArrayPtrShrink(ArrayPtr_t* array);

// Shallow: the copy holds the same pointers.
ErrorKind ArrayPtrCopy(const ArrayPtr_t* source, ArrayPtr_t** out);
ErrorKind ArrayPtrMoveAppend(ArrayPtr_t* target, ArrayPtr_t* source);

ErrorKind ArrayPtrReverse(ArrayPtr_t* array);
// The compare receives the addresses of two slots (pointers to the stored
// pointers).
ErrorKind ArrayPtrSort(ArrayPtr_t* array, int (*compare)(const void*, const void*));
ErrorKind ArrayPtrSwap(ArrayPtr_t* array, int i, int j);

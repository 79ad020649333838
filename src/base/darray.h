// Block arrays: growable tables whose elements never move.
//
// DArray_t holds fixed-size values, DArrayPtr_t pointers it does not own. Both
// grow by appending whole zeroed blocks of perBlock slots to a circular list
// of block nodes, so the address of a stored element stays valid for the life
// of the array; the cell grids, mesh offsets, triangle-tree interference and
// end-point graphs keep their large, growing tables here. Element i lies in
// block i / perBlock at slot i % perBlock. Random access walks the block list;
// sequential walks use DArrayNextElement / DArrayPtrNextSlot, which touch the
// list only at block boundaries. Blocks are only freed with the array.
//
// DArrayFree and DArrayPtrFree take the array itself and leave clearing the
// owner's pointer to the caller.
#pragma once

#include <cstdint>

#include "base/bslist.h"
#include "base/error.h"

struct DArrayBlockNode_t : BsListNode_t {
  void* data;  // one block of perBlock slots, owned
};

struct DArray_t {
  DArrayBlockNode_t* blocks;  // blocks in order
  uint64_t elemSize;
  int32_t count;
  int32_t highWater;  // largest count since creation or the last clear
  int32_t capacity;   // perBlock x number of blocks
  int32_t perBlock;
};

struct DArrayPtr_t {
  DArrayBlockNode_t* blocks;
  int32_t count;
  int32_t highWater;
  int32_t capacity;
  int32_t perBlock;
};

// DArraySort's compare receives two element addresses, DArrayPtrSort's the
// two stored pointers; a result of 1 or more puts the first after the second.
using DArrayCompare = int (*)(const void* a, const void* b);

// ---- Value arrays ----------------------------------------------------------

ErrorKind DArrayCreate(unsigned elemSize, int perBlock, DArray_t** out);
void DArrayFree(DArray_t* array);
ErrorKind DArrayAppend(const void* element, DArray_t* array);
// Appends one zeroed block.
ErrorKind DArrayGrow(DArray_t* array);
// Null when index is outside 0 to count-1.
void* DArrayGetElement(const DArray_t* array, int index);
// Address of slot index given the address of slot index-1: the next slot, or
// the first slot of the next block at a block boundary. Null when index is
// outside 0 to capacity-1 (a slot beyond count reads as zero).
void* DArrayNextElement(const DArray_t* array, int index, void* previous);
// Zeroes every block; the blocks stay for reuse.
void DArrayClear(DArray_t* array);
ErrorKind DArraySwap(DArray_t* array, int i, int j);
// Selection sort: every pass keeps the earliest of equal elements as best.
ErrorKind DArraySort(DArrayCompare compare, DArray_t* array);
// Estimate of the bytes held (header 32, per block its data plus 24).
uint64_t DArrayMemorySize(const DArray_t* array);

// ---- Pointer arrays --------------------------------------------------------

ErrorKind DArrayPtrCreate(int perBlock, DArrayPtr_t** out);
// Never frees the pointees.
void DArrayPtrFree(DArrayPtr_t* array);
// A null pointer is refused.
ErrorKind DArrayPtrAppend(void* pointer, DArrayPtr_t* array);
ErrorKind DArrayPtrGrow(DArrayPtr_t* array);
void* DArrayPtrGet(const DArrayPtr_t* array, int index);
// Stores the pointer when index is in 0 to count-1; otherwise nothing.
void DArrayPtrSetAt(DArrayPtr_t* array, int index, void* pointer);
void** DArrayPtrNextSlot(const DArrayPtr_t* array, int index, void** previous);
void DArrayPtrClear(DArrayPtr_t* array);
ErrorKind DArrayPtrSwap(DArrayPtr_t* array, int i, int j);
ErrorKind DArrayPtrSort(DArrayCompare compare, DArrayPtr_t* array);
uint64_t DArrayPtrMemorySize(const DArrayPtr_t* array);

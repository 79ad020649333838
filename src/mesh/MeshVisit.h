// Visit sets: which mesh elements and offset pieces one search has met,
// kept by the searcher instead of in the elements' visit stamps and mark
// flags, so that searches over one mesh can run on several threads at once
// while the mesh stays untouched.
//
// A set holds element addresses. Clearing starts a new epoch in constant
// time: an entry counts only while its epoch is the set's, so a set cleared
// before every drop costs nothing to empty. The table is open-addressed and
// grows (doubling) when half full; a growth that cannot allocate leaves the
// set as it was, answers "seen" for the element (so that a search passes it
// over rather than looping) and sets `failed` until the next clear, which
// the searcher reports as ERR_NO_MEMORY.
//
// One set belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "base/error.h"

struct MeshVisitSet_t {
  const void** keys;  // owned; capacity slots
  uint32_t* epochs;   // owned; the epoch each slot was filled in
  uint32_t capacity;  // a power of two
  uint32_t count;     // entries of the current epoch
  uint32_t epoch;     // never 0: a zeroed slot is empty
  int32_t failed;     // a growth failed since the last clear
};

// Slots of a new set.
constexpr uint32_t kMeshVisitInitialSlots = 256;

ErrorKind MeshVisitSetCreate(MeshVisitSet_t** out);
void MeshVisitSetFree(MeshVisitSet_t** handle);
// Empties the set (a new epoch) and clears `failed`.
void MeshVisitSetClear(MeshVisitSet_t* set);
// 1 when the element is in the set; else adds it and answers 0. A failed
// growth answers 1 and sets `failed`.
int32_t MeshVisitSetAdd(MeshVisitSet_t* set, const void* element);
// 1 when the element is in the set; the set is not changed.
int32_t MeshVisitSetHas(const MeshVisitSet_t* set, const void* element);

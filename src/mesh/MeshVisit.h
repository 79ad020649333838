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

struct MeshVisitSlot_t {
  const void* key;
  uint32_t epoch;  // the epoch the slot was filled in; 0 never was
};

struct MeshVisitSet_t {
  MeshVisitSlot_t* slots;  // owned; capacity of them
  uint32_t capacity;       // a power of two
  uint32_t count;          // entries of the current epoch
  uint32_t epoch;          // never 0: a zeroed slot is empty
  int32_t failed;          // a growth failed since the last clear
};

// Slots of a new set.
constexpr uint32_t kMeshVisitInitialSlots = 256;

ErrorKind MeshVisitSetCreate(MeshVisitSet_t** out);
void MeshVisitSetFree(MeshVisitSet_t** handle);
// Empties the set (a new epoch) and clears `failed`.
void MeshVisitSetClear(MeshVisitSet_t* set);
// Doubles the table keeping the current entries; false (the set unchanged)
// when it cannot allocate. MeshVisitSetAdd calls it.
bool MeshVisitSetGrow(MeshVisitSet_t* set);

// The searches ask the set for every element they meet, so the probe is
// inline. The slot of the element in the current epoch, or the empty slot
// where it would go: Fibonacci hashing of the address, since elements of one
// array differ in their low bits only.
inline uint32_t MeshVisitSetProbe(const MeshVisitSet_t* set, const void* element) {
  const uint64_t a = reinterpret_cast<uintptr_t>(element);
  const uint32_t mask = set->capacity - 1;
  uint32_t k = static_cast<uint32_t>((a * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (set->slots[k].epoch == set->epoch && set->slots[k].key != element) k = (k + 1) & mask;
  return k;
}

// 1 when the element is in the set; else adds it and answers 0. A failed
// growth answers 1 and sets `failed`.
inline int32_t MeshVisitSetAdd(MeshVisitSet_t* set, const void* element) {
  uint32_t at = MeshVisitSetProbe(set, element);
  if (set->slots[at].epoch == set->epoch) return 1;
  if ((set->count + 1) * 2 > set->capacity) {
    if (!MeshVisitSetGrow(set)) {
      set->failed = 1;
      return 1;
    }
    at = MeshVisitSetProbe(set, element);
  }
  set->slots[at] = MeshVisitSlot_t{element, set->epoch};
  ++set->count;
  return 0;
}

// 1 when the element is in the set; the set is not changed.
inline int32_t MeshVisitSetHas(const MeshVisitSet_t* set, const void* element) {
  return set->slots[MeshVisitSetProbe(set, element)].epoch == set->epoch ? 1 : 0;
}

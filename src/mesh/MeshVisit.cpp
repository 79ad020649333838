/*
 * Allocates, doubles, empties and frees the hash table behind a visit set. Growth and clearing
 * both rest on the epoch: slots from earlier epochs count as empty, so clearing need not touch
 * them and growing leaves them behind.
 */
#include "mesh/MeshVisit.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kSrc[] = "src/MeshVisit";

}  // namespace

bool MeshVisitSetGrow(MeshVisitSet_t* set) {
  // Doubling a larger capacity would wrap around in 32 bits.
  if (set->capacity > UINT32_MAX / 2) return false;
  const uint32_t capacity = set->capacity * 2;
  auto* slots = static_cast<MeshVisitSlot_t*>(calloc(capacity, sizeof(MeshVisitSlot_t)));
  if (slots == nullptr) return false;
  // The copy carries the current epoch, which is never 0, so the probe sees the zeroed new slots
  // as empty.
  MeshVisitSet_t bigger = *set;
  bigger.slots = slots;
  bigger.capacity = capacity;
  for (uint32_t k = 0; k < set->capacity; ++k) {
    if (set->slots[k].epoch != set->epoch) continue;
    slots[MeshVisitSetProbe(&bigger, set->slots[k].key)] = set->slots[k];
  }
  free(set->slots);
  // count stays as it is, since it covers just the entries that were moved.
  set->slots = slots;
  set->capacity = capacity;
  return true;
}

ErrorKind MeshVisitSetCreate(MeshVisitSet_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* s = static_cast<MeshVisitSet_t*>(calloc(1, sizeof(MeshVisitSet_t)));
  if (s == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  s->capacity = kMeshVisitInitialSlots;
  s->epoch = 1;
  s->slots = static_cast<MeshVisitSlot_t*>(calloc(s->capacity, sizeof(MeshVisitSlot_t)));
  if (s->slots == nullptr) {
    MeshVisitSetFree(&s);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  *out = s;
  return ERR_OK;
}

void MeshVisitSetFree(MeshVisitSet_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  free((*handle)->slots);
  free(*handle);
  *handle = nullptr;
}

void MeshVisitSetClear(MeshVisitSet_t* set) {
  if (set == nullptr) return;
  set->count = 0;
  set->failed = 0;
  if (++set->epoch == 0) {
    // After 2^32 clears the old epochs could read as current again.
    memset(set->slots, 0, sizeof(MeshVisitSlot_t) * set->capacity);
    set->epoch = 1;
  }
}

#include "mesh/MeshVisit.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kSrc[] = "src/MeshVisit";

uint32_t SlotOf(const void* element, uint32_t capacity) {
  // Fibonacci hashing of the address: elements of one array differ in their
  // low bits only, which the multiplication spreads over the high ones.
  const uint64_t a = reinterpret_cast<uintptr_t>(element);
  return static_cast<uint32_t>((a * 0x9E3779B97F4A7C15ull) >> 32) & (capacity - 1);
}

// The slot holding the element in the current epoch, or the empty slot
// where it would go.
uint32_t Probe(const MeshVisitSet_t* s, const void* element) {
  uint32_t k = SlotOf(element, s->capacity);
  while (s->epochs[k] == s->epoch && s->keys[k] != element) k = (k + 1) & (s->capacity - 1);
  return k;
}

bool Grow(MeshVisitSet_t* s) {
  if (s->capacity > UINT32_MAX / 2) return false;
  const uint32_t capacity = s->capacity * 2;
  auto* keys = static_cast<const void**>(malloc(sizeof(void*) * capacity));
  auto* epochs = static_cast<uint32_t*>(calloc(capacity, sizeof(uint32_t)));
  if (keys == nullptr || epochs == nullptr) {
    free(keys);
    free(epochs);
    return false;
  }
  MeshVisitSet_t bigger = *s;
  bigger.keys = keys;
  bigger.epochs = epochs;
  bigger.capacity = capacity;
  for (uint32_t k = 0; k < s->capacity; ++k) {
    if (s->epochs[k] != s->epoch) continue;
    const uint32_t at = Probe(&bigger, s->keys[k]);
    keys[at] = s->keys[k];
    epochs[at] = s->epoch;
  }
  free(s->keys);
  free(s->epochs);
  s->keys = keys;
  s->epochs = epochs;
  s->capacity = capacity;
  return true;
}

}  // namespace

ErrorKind MeshVisitSetCreate(MeshVisitSet_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* s = static_cast<MeshVisitSet_t*>(calloc(1, sizeof(MeshVisitSet_t)));
  if (s == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  s->capacity = kMeshVisitInitialSlots;
  s->epoch = 1;
  s->keys = static_cast<const void**>(malloc(sizeof(void*) * s->capacity));
  s->epochs = static_cast<uint32_t*>(calloc(s->capacity, sizeof(uint32_t)));
  if (s->keys == nullptr || s->epochs == nullptr) {
    MeshVisitSetFree(&s);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  *out = s;
  return ERR_OK;
}

void MeshVisitSetFree(MeshVisitSet_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  free((*handle)->keys);
  free((*handle)->epochs);
  free(*handle);
  *handle = nullptr;
}

void MeshVisitSetClear(MeshVisitSet_t* set) {
  if (set == nullptr) return;
  set->count = 0;
  set->failed = 0;
  if (++set->epoch == 0) {
    // After 2^32 clears the old epochs could read as current again.
    memset(set->epochs, 0, sizeof(uint32_t) * set->capacity);
    set->epoch = 1;
  }
}

int32_t MeshVisitSetAdd(MeshVisitSet_t* set, const void* element) {
  uint32_t at = Probe(set, element);
  if (set->epochs[at] == set->epoch) return 1;
  if ((set->count + 1) * 2 > set->capacity) {
    if (!Grow(set)) {
      set->failed = 1;
      return 1;
    }
    at = Probe(set, element);
  }
  set->keys[at] = element;
  set->epochs[at] = set->epoch;
  ++set->count;
  return 0;
}

int32_t MeshVisitSetHas(const MeshVisitSet_t* set, const void* element) {
  return set->epochs[Probe(set, element)] == set->epoch ? 1 : 0;
}

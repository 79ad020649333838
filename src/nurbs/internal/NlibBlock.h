// The block header of the library's allocations, and the release of one
// block, for the library's own files and its tests.
#pragma once

#include <cstdint>

#include "nurbs/NlibTypes.h"

// Header in front of every block; the payload follows it. The first two words
// are the list link pair the kernel may rely on: `prevLink` is the link that
// points at this node, `next` the link to the next node.
struct NlibBlock_t {
  void** prevLink;
  NlibBlock_t* next;
  uint32_t magic;
  uint32_t list;
  uint64_t bytes;
};
static_assert(sizeof(NlibBlock_t) == 32);

constexpr uint32_t kNlibBlockLive = 0x4e4c4942u;     // a block handed out
constexpr uint32_t kNlibBlockMarker = 0x4e4c4d4bu;   // the first node of a list
constexpr uint32_t kNlibBlockDead = 0xdeadb10cu;     // released (never seen)

// The list a block of each kind joins.
enum : uint32_t {
  NLIB_LIST_CURVE = 0,
  NLIB_LIST_SURFACE = 1,
  NLIB_LIST_POLYGON = 2,
  NLIB_LIST_KNOTS = 3,
  NLIB_LIST_NET = 4,
  NLIB_LIST_POLES = 5,
  NLIB_LIST_POLES2D = 6,
  NLIB_LIST_POINTS = 7,
  NLIB_LIST_POINTS2D = 8,
  NLIB_LIST_REALS = 9,
  NLIB_LIST_INTS = 10,
  NLIB_LIST_INT_POINTERS = 11,
  NLIB_LIST_CURVE_POINTERS = 12,
  NLIB_LIST_CURVE_ARRAYS = 13,
  NLIB_LIST_CURVE_RECORDS = 14,
  NLIB_LIST_MATRIX = 15,
};

inline NlibBlock_t* NlibBlockOf(const void* payload) {
  return reinterpret_cast<NlibBlock_t*>(const_cast<char*>(static_cast<const char*>(payload)) - sizeof(NlibBlock_t));
}

// A zero-filled block of count x size bytes in the given list of the context;
// NULL when the size overflows or exceeds kNlibMaxBlockBytes, for a NULL
// context, or when memory runs out.
void* NlibBlockAlloc(NlibContext* context, uint32_t list, uint64_t count, uint64_t size);
// A zero-filled block like NlibBlockAlloc's, linked into the list of the
// context that holds `neighbour` (a live block) right behind it: for calls
// that are given a record but no context, whose new arrays belong with the
// record's. NULL for a NULL neighbour, a size as above or no memory.
void* NlibBlockAllocBeside(const void* neighbour, uint32_t list, uint64_t count, uint64_t size);
// Unlinks and frees one block handed out by NlibBlockAlloc; NULL is ignored.
// Releasing a block twice is the caller's fault (asserted in debug builds).
void NlibBlockRelease(void* payload);

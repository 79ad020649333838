/*
 * Hands out zero-filled heap blocks for curves, surfaces, their nets, knots and arrays, and keeps
 * each block on a doubly linked list so that it can be released singly or together with its
 * context. The S_get calls size a request and pass it, directly or through the array templates, to
 * NlibBlockAlloc, which puts a header in front of the payload and links the block behind the
 * list's marker. Releasing needs only the payload pointer, because the header stores the address
 * of the link that points at it. N_enurbs frees whatever is still linked, so pointers obtained
 * from that context must not be used afterwards.
 */
#include "nurbs/NlibMemory.h"

#include <cassert>
#include <cstdlib>
#include <initializer_list>

#include "nurbs/internal/NlibBlock.h"

namespace {

// The first node of list `list`, made on the list's first allocation. It keeps
// every real node behind a node's link word, so that the link a node points
// back at lives in a block, never in the context record: after the kernel has
// moved a list onto another context's list, the back links stay valid.
NlibBlock_t* ListMarker(NlibContext* context, uint32_t list) {
  void** head = &context->heads[list];
  if (*head != nullptr) return static_cast<NlibBlock_t*>(*head);
  auto* marker = static_cast<NlibBlock_t*>(std::calloc(1, sizeof(NlibBlock_t)));
  if (marker == nullptr) return nullptr;
  marker->prevLink = head;
  marker->magic = kNlibBlockMarker;
  marker->list = list;
  *head = marker;
  return marker;
}

// Row pointers and rows in one block: lastU + 1 pointers, then the rows.
template <typename T>
T** Alloc2d(NlibContext* context, uint32_t list, int32_t lastU, int32_t lastV) {
  // Arguments are last indices, not counts: lastU = 1 and lastV = 2 give 2 rows of 3 elements,
  // with row 1 starting at data + 3.
  if (lastU < 0 || lastV < 0) return nullptr;
  uint64_t rows = uint64_t(lastU) + 1;
  uint64_t cols = uint64_t(lastV) + 1;
  uint64_t elements = 0;
  if (__builtin_mul_overflow(rows, cols, &elements)) return nullptr;
  uint64_t dataBytes = 0;
  if (__builtin_mul_overflow(elements, uint64_t(sizeof(T)), &dataBytes)) return nullptr;
  uint64_t total = 0;
  // The product rows * sizeof(T*) needs no check of its own: rows is at most 2^31, far from
  // overflowing 64 bits.
  if (__builtin_add_overflow(dataBytes, rows * sizeof(T*), &total)) return nullptr;
  auto* block = static_cast<char*>(NlibBlockAlloc(context, list, total, 1));
  if (block == nullptr) return nullptr;
  T** rowPointers = reinterpret_cast<T**>(block);
  T* data = reinterpret_cast<T*>(block + rows * sizeof(T*));
  // The rows lie back to back, so the whole array is also contiguous from rowPointers[0], and one
  // release of the row-pointer array frees pointers and elements together.
  for (uint64_t i = 0; i < rows; ++i) rowPointers[i] = data + i * cols;
  return rowPointers;
}

template <typename T>
T* Alloc1d(NlibContext* context, uint32_t list, int32_t last) {
  if (last < 0) return nullptr;
  // Widening before the addition keeps last = INT32_MAX from overflowing; last = 0 yields one
  // element.
  return static_cast<T*>(NlibBlockAlloc(context, list, uint64_t(last) + 1, sizeof(T)));
}

}  // namespace

// Returns the payload just past the header, or null for a bad list, an oversized request or
// exhausted memory. New blocks go directly behind the marker, so a list runs from newest to
// oldest.
void* NlibBlockAlloc(NlibContext* context, uint32_t list, uint64_t count, uint64_t size) {
  if (context == nullptr || list >= uint32_t(kNlibListCount)) return nullptr;
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes) || bytes > kNlibMaxBlockBytes) return nullptr;
  NlibBlock_t* marker = ListMarker(context, list);
  if (marker == nullptr) return nullptr;
  auto* block = static_cast<NlibBlock_t*>(std::calloc(1, sizeof(NlibBlock_t) + bytes));
  if (block == nullptr) return nullptr;
  block->magic = kNlibBlockLive;
  block->list = list;
  block->bytes = bytes;
  block->next = marker->next;
  // Stores the address of the predecessor's link rather than the predecessor, so unlinking is a
  // single write that needs neither the context nor a list walk.
  block->prevLink = reinterpret_cast<void**>(&marker->next);
  if (block->next != nullptr) block->next->prevLink = reinterpret_cast<void**>(&block->next);
  marker->next = block;
  return block + 1;
}

// Allocates without a context by linking the new block right after the neighbour, which must be a
// payload from this allocator. The block therefore joins the chain the neighbour is on and is
// freed with it, whatever `list` records in its header.
void* NlibBlockAllocBeside(const void* neighbour, uint32_t list, uint64_t count, uint64_t size) {
  if (neighbour == nullptr || list >= uint32_t(kNlibListCount)) return nullptr;
  NlibBlock_t* near = NlibBlockOf(neighbour);
  if (near->magic != kNlibBlockLive) return nullptr;
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes) || bytes > kNlibMaxBlockBytes) return nullptr;
  auto* block = static_cast<NlibBlock_t*>(std::calloc(1, sizeof(NlibBlock_t) + bytes));
  if (block == nullptr) return nullptr;
  block->magic = kNlibBlockLive;
  block->list = list;
  block->bytes = bytes;
  block->next = near->next;
  block->prevLink = reinterpret_cast<void**>(&near->next);
  if (block->next != nullptr) block->next->prevLink = reinterpret_cast<void**>(&block->next);
  near->next = block;
  return block + 1;
}

// Unlinks and frees one block. Pointers held inside the payload are not followed, so a record's
// arrays have to be released before the record that names them.
void NlibBlockRelease(void* payload) {
  if (payload == nullptr) return;
  NlibBlock_t* block = NlibBlockOf(payload);
  assert(block->magic == kNlibBlockLive && "NURBS block released twice or not the library's");
  if (block->magic != kNlibBlockLive) return;
  *block->prevLink = block->next;
  // The successor must now point back at the predecessor's link; otherwise its own release would
  // write into the block freed here.
  if (block->next != nullptr) block->next->prevLink = block->prevLink;
  block->magic = kNlibBlockDead;
  std::free(block);
}

// The context must really be zeroed beforehand: ListMarker takes any non-null head for an existing
// marker.
NlibStatus N_inurbs(NlibContext* context) {
  // A zero-filled context is an open one: lists get their markers on first use.
  return context == nullptr ? NLIB_INVALID : NLIB_OK;
}

NlibStatus N_enurbs(NlibContext* context) {
  if (context == nullptr) return NLIB_INVALID;
  for (void*& head : context->heads) {
    auto* node = static_cast<NlibBlock_t*>(head);
    while (node != nullptr) {
      // The successor is read before the node is freed. The walk starts at the marker, so that
      // goes too.
      NlibBlock_t* next = node->next;
      node->magic = kNlibBlockDead;
      std::free(node);
      node = next;
    }
    // With the head null again, a second call finds nothing to free and a later allocation makes a
    // fresh marker.
    head = nullptr;
  }
  return NLIB_OK;
}

// Polygon and knots stay null from the zero fill until the caller attaches them.
NlibCurve_t* S_getcus(NlibContext* context) {
  auto* curve = static_cast<NlibCurve_t*>(NlibBlockAlloc(context, NLIB_LIST_CURVE, 1, sizeof(NlibCurve_t)));
  if (curve != nullptr) {
    curve->dimension = 3;
    curve->block = 1;
  }
  return curve;
}

NlibSurface_t* S_getsus(NlibContext* context) {
  auto* surface = static_cast<NlibSurface_t*>(NlibBlockAlloc(context, NLIB_LIST_SURFACE, 1, sizeof(NlibSurface_t)));
  if (surface != nullptr) surface->block = 1;
  return surface;
}

// The record and its pole array are separate blocks on separate lists; if the array fails, the
// record is given back, so the caller gets both or neither.
NlibPolygon_t* S_getpol(int32_t last, NlibContext* context) {
  if (last < 0) return nullptr;
  auto* polygon = static_cast<NlibPolygon_t*>(NlibBlockAlloc(context, NLIB_LIST_POLYGON, 1, sizeof(NlibPolygon_t)));
  if (polygon == nullptr) return nullptr;
  polygon->poles = S_getc1d(last, context);
  if (polygon->poles == nullptr) {
    NlibBlockRelease(polygon);
    return nullptr;
  }
  polygon->last = last;
  return polygon;
}

NlibKnots_t* S_getknt(int32_t last, NlibContext* context) {
  if (last < 0) return nullptr;
  auto* knots = static_cast<NlibKnots_t*>(NlibBlockAlloc(context, NLIB_LIST_KNOTS, 1, sizeof(NlibKnots_t)));
  if (knots == nullptr) return nullptr;
  knots->values = S_getr1d(last, context);
  if (knots->values == nullptr) {
    NlibBlockRelease(knots);
    return nullptr;
  }
  knots->last = last;
  return knots;
}

NlibNet_t* S_getnet(int32_t lastU, int32_t lastV, NlibContext* context) {
  if (lastU < 0 || lastV < 0) return nullptr;
  auto* net = static_cast<NlibNet_t*>(NlibBlockAlloc(context, NLIB_LIST_NET, 1, sizeof(NlibNet_t)));
  if (net == nullptr) return nullptr;
  net->rows = S_getc2d(lastU, lastV, context);
  if (net->rows == nullptr) {
    NlibBlockRelease(net);
    return nullptr;
  }
  net->lastU = lastU;
  net->lastV = lastV;
  return net;
}

// Builds record, polygon and knots as five blocks, all or none. Poles and knot values start at
// zero, and no relation between lastPole, degree and lastKnot is checked here.
NlibCurve_t* S_getcur(int32_t lastPole, int16_t degree, int32_t lastKnot, NlibContext* context) {
  if (lastPole < 0 || lastKnot < 0 || degree < 1 || degree > kNlibMaxDegree) return nullptr;
  NlibCurve_t* curve = S_getcus(context);
  if (curve == nullptr) return nullptr;
  curve->polygon = S_getpol(lastPole, context);
  curve->knots = S_getknt(lastKnot, context);
  if (curve->polygon == nullptr || curve->knots == nullptr) {
    // Either part may be missing. Inner arrays go first because their pointers are read from the
    // records, and releasing null does nothing.
    if (curve->polygon != nullptr) NlibBlockRelease(curve->polygon->poles);
    NlibBlockRelease(curve->polygon);
    if (curve->knots != nullptr) NlibBlockRelease(curve->knots->values);
    NlibBlockRelease(curve->knots);
    NlibBlockRelease(curve);
    return nullptr;
  }
  curve->degree = degree;
  return curve;
}

// Works like S_getcur in two directions, with one net and two knot vectors; any failure releases
// every part already obtained.
NlibSurface_t* S_getsur(int32_t lastU, int32_t lastV, int16_t degreeU, int16_t degreeV, int32_t lastKnotU,
                        int32_t lastKnotV, NlibContext* context) {
  if (lastU < 0 || lastV < 0 || lastKnotU < 0 || lastKnotV < 0) return nullptr;
  if (degreeU < 1 || degreeU > kNlibMaxDegree || degreeV < 1 || degreeV > kNlibMaxDegree) return nullptr;
  NlibSurface_t* surface = S_getsus(context);
  if (surface == nullptr) return nullptr;
  surface->net = S_getnet(lastU, lastV, context);
  surface->knotsU = S_getknt(lastKnotU, context);
  surface->knotsV = S_getknt(lastKnotV, context);
  if (surface->net == nullptr || surface->knotsU == nullptr || surface->knotsV == nullptr) {
    if (surface->net != nullptr) NlibBlockRelease(surface->net->rows);
    NlibBlockRelease(surface->net);
    for (NlibKnots_t* k : {surface->knotsU, surface->knotsV}) {
      if (k != nullptr) NlibBlockRelease(k->values);
      NlibBlockRelease(k);
    }
    NlibBlockRelease(surface);
    return nullptr;
  }
  surface->degreeU = degreeU;
  surface->degreeV = degreeV;
  return surface;
}

NlibPoint_t* S_getc1d(int32_t last, NlibContext* context) { return Alloc1d<NlibPoint_t>(context, NLIB_LIST_POLES, last); }
NlibPoint_t** S_getc2d(int32_t lastU, int32_t lastV, NlibContext* context) {
  return Alloc2d<NlibPoint_t>(context, NLIB_LIST_POLES2D, lastU, lastV);
}
NlibVec_t* S_getp1d(int32_t last, NlibContext* context) { return Alloc1d<NlibVec_t>(context, NLIB_LIST_POINTS, last); }
NlibVec_t** S_getp2d(int32_t lastU, int32_t lastV, NlibContext* context) {
  return Alloc2d<NlibVec_t>(context, NLIB_LIST_POINTS2D, lastU, lastV);
}
double* S_getr1d(int32_t last, NlibContext* context) { return Alloc1d<double>(context, NLIB_LIST_REALS, last); }
int32_t* S_geti1d(int32_t last, NlibContext* context) { return Alloc1d<int32_t>(context, NLIB_LIST_INTS, last); }
// Allocates only the pointers, all null at first; the arrays they will name are separate
// allocations.
int32_t** S_geti1p(int32_t last, NlibContext* context) {
  return Alloc1d<int32_t*>(context, NLIB_LIST_INT_POINTERS, last);
}
NlibCurve_t** S_getcua(int32_t last, NlibContext* context) {
  return Alloc1d<NlibCurve_t*>(context, NLIB_LIST_CURVE_POINTERS, last);
}
NlibCurve_t*** S_getcub(int32_t last, NlibContext* context) {
  return Alloc1d<NlibCurve_t**>(context, NLIB_LIST_CURVE_ARRAYS, last);
}
// The records share one block, so only the whole array can be released. Unlike S_getcus, it leaves
// dimension and block at zero.
NlibCurve_t* S_getcuc(int32_t last, NlibContext* context) {
  return Alloc1d<NlibCurve_t>(context, NLIB_LIST_CURVE_RECORDS, last);
}

void S_relblk(void* array) { NlibBlockRelease(array); }

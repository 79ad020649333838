// The layered height buffer: life cycle, set-up with reuse, flag utilities
// and small whole-buffer operations.
#include "buffers/GBUFF.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/array.h"
#include "base/bsstack.h"
#include "base/mopid.h"
#include "base/ring.h"
#include "buffers/internal/GbuffSetup.h"
#include "mesh/GeomRecord.h"
#include "mesh/MeshGridFiling.h"
#include "tools/mtool.h"
#include "trace/trace.h"

namespace {

// Manages the memory and the reuse of a height buffer whose node arrays share one capacity.
// GbuffInit gives a record its starting values, GbuffPrepareLayers sizes and allocates it for a
// request or reports that it can be kept, and GbuffFree releases what it owns. Stamps drawn from
// MopNextId order changes in time, and GbuffNeedsRebuild compares them to find outdated contents.
// The remaining functions change flag bits, set triangulation parameters, convert ranges and
// boxes, or shift and average heights.
const char kSrc[] = "src/GBUFF";

bool Finite(double v) { return std::isfinite(v); }

// Applies f to every flag word; false when there are none.
template <typename F>
bool ForEachFlag(Gbuff_t* gb, F f) {
  // Runs over capacity, not nx * ny, so flag words beyond the nodes now in use are changed too.
  if (gb->cellFlags == nullptr) return false;
  for (int32_t i = 0; i < gb->capacity; ++i) f(gb->cellFlags[i]);
  return true;
}

// The array owns its traces: each ring is destroyed before the array that lists them, or the
// pointers to them would be lost. A null handle value is accepted.
void FreeTraceArray(ArrayPtr_t** handle) {
  ArrayPtr_t* a = *handle;
  if (a == nullptr) return;
  for (int i = 0; i < ArrayPtrCount(a); ++i) {
    Trace_t* t = static_cast<Trace_t*>(ArrayPtrAt(a, i));
    RingDestroy(&t);
  }
  ArrayPtrFree(a);
  *handle = nullptr;
}

void FreeArray(Array_t** handle) {
  if (*handle != nullptr) ArrayFree(*handle);
  *handle = nullptr;
}

// The set-up failed: everything zeroed and the buffer marked invalid.
ErrorKind FailSetup(ErrorKind rc, Gbuff_t* gb) {
  // The arrays stay allocated for a later attempt. The invalid layers value keeps the reuse test
  // in GbuffPrepareLayers from matching an ordinary request. gb must not be null here.
  GbuffReset(gb);
  gb->layers = GBUFF_LAYERS_INVALID;
  return rc;
}

}  // namespace

// A null result also stands for a count of 0 or less, so callers that allow an empty buffer must
// check the count before reporting lack of memory. size must not be 0, as it is a divisor.
void* GbuffAllocZero(int64_t count, size_t size) {
  if (count <= 0) return nullptr;
  if (static_cast<uint64_t>(count) > std::numeric_limits<size_t>::max() / size) return nullptr;
  return calloc(static_cast<size_t>(count), size);
}

// The pointers are set to null because GbuffPrepareLayers allocates just those arrays that are
// null. capacity is not changed; the caller sets it to the new size.
void GbuffReleaseNodeArrays(Gbuff_t* gb) {
  free(gb->heights);
  gb->heights = nullptr;
  free(gb->normals);
  gb->normals = nullptr;
  free(gb->contacts);
  gb->contacts = nullptr;
  free(gb->spare12);
  gb->spare12 = nullptr;
  free(gb->cellFlags);
  gb->cellFlags = nullptr;
}

// Frees nothing, so calling it on a record that still holds arrays would leak them.
ErrorKind GbuffInit(Gbuff_t* gb) {
  if (gb == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  gb->layers = 0;
  gb->heights = nullptr;
  gb->normals = nullptr;
  gb->contacts = nullptr;
  gb->x0 = gb->x1 = gb->y0 = gb->y1 = 0;
  gb->zMin = gb->zMax = 0;
  gb->step = gb->dx = gb->dy = 0;
  gb->nx = gb->ny = 0;
  gb->capacity = 0;
  gb->tolerance = 0;
  gb->grid = nullptr;
  gb->spare1 = nullptr;
  gb->spare2 = nullptr;
  gb->cellFlags = nullptr;
  // The same values that GbuffTriSetParams puts in for parameters of 0.
  gb->triBlock = 1;
  gb->triMode = 3;
  gb->triCount = 0;
  gb->triSlotCapacity = 0;
  gb->baseHeight = 0;
  gb->floorValue = 0;
  gb->tool = nullptr;
  gb->spare12 = nullptr;
  gb->part = nullptr;
  gb->partStamp = 0;
  return ERR_OK;
}

ErrorKind GbuffNodeCounts(double x0, double x1, double y0, double y1, double step, int32_t* nx, int32_t* ny) {
  // The step test is negated so that the bound itself is refused, and the finite checks keep NaN
  // and infinity out of the division.
  if (!Finite(x0) || !Finite(x1) || !Finite(y0) || !Finite(y1) || !Finite(step) || !(step > kGbuffMinStep) ||
      x1 < x0 || y1 < y0) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Whole steps plus the starting node: from 0 to 10 with step 3 there are 4 nodes, which span 9,
  // so the remainder of 1 is not covered. A range of zero width still has one node.
  const double fx = std::trunc((x1 - x0) / step) + 1;
  const double fy = std::trunc((y1 - y0) / step) + 1;
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  // Checked as doubles before the casts, since converting a value too large for int32_t is
  // undefined. The product must fit as well because capacity is an int32_t: 50000 by 50000 nodes
  // is refused though each count fits.
  if (!(fx <= kMax) || !(fy <= kMax) || !(fx * fy <= kMax)) return ErrorFail(ERR_BAD_ARG, kSrc);
  *nx = static_cast<int32_t>(fx);
  *ny = static_cast<int32_t>(fy);
  return ERR_OK;
}

ErrorKind GbuffFailSetup(ErrorKind rc, Gbuff_t* gb) { return FailSetup(rc, gb); }

ErrorKind GbuffPrepareLayers(uint32_t layers, const Geom_t* part, const GbuffRange_t* rect, double floorValue,
                             double step, double tolerance, Gbuff_t* gb, bool* ready) {
  *ready = true;
  // ready is already true at this point, so it has meaning only together with ERR_OK. A refusal
  // here leaves gb as it was, while the later failures mark it invalid.
  if (gb == nullptr || rect == nullptr || !(step > kGbuffMinStep)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Reuse: the same request over the same part in the same state.
  if (gb->layers == layers && gb->step == step && gb->tolerance == tolerance && gb->floorValue == floorValue &&
      gb->x0 == rect->x0 && gb->x1 == rect->x1 && gb->y0 == rect->y0 && gb->y1 == rect->y1 && gb->grid == nullptr &&
      gb->tool == nullptr && gb->sourceBuffer == nullptr && gb->part == part &&
      (part == nullptr || gb->partStamp == part->changeStamp)) {
    // The contents are kept and ready stays true, so the caller has nothing to fill.
    return ERR_OK;
  }
  int32_t nx = 0, ny = 0;
  ErrorKind rc = GbuffNodeCounts(rect->x0, rect->x1, rect->y0, rect->y1, step, &nx, &ny);
  if (rc == ERR_OK && (!Finite(rect->z0) || !Finite(floorValue))) rc = ERR_BAD_ARG;
  if (rc != ERR_OK) return ErrorFail(FailSetup(rc, gb), kSrc);

  gb->tolerance = tolerance;
  gb->grid = nullptr;
  gb->tool = nullptr;
  gb->sourceBuffer = nullptr;
  gb->part = part;
  // Remembers the state of the part, so that a later change to it defeats the reuse test above.
  gb->partStamp = part != nullptr ? part->changeStamp : 0;
  gb->layers = layers;
  gb->baseHeight = rect->z0;
  gb->x0 = rect->x0;
  gb->x1 = rect->x1;
  gb->y0 = rect->y0;
  gb->y1 = rect->y1;
  // An empty height range, reversed so that the first height compared replaces both ends.
  // GbuffTranslate recognises these two values.
  gb->zMin = DBL_MAX;
  gb->zMax = -DBL_MAX;
  gb->step = gb->dx = gb->dy = step;
  const int64_t nodes = static_cast<int64_t>(nx) * ny;
  // Each non-null node array holds capacity elements. When more are needed, all are released
  // together so that none stays at the old size; otherwise they are kept and cleared, including
  // layers not asked for this time. Hence layers, not a non-null pointer, tells what was
  // requested.
  if (gb->capacity < nodes) {
    GbuffReleaseNodeArrays(gb);
    gb->capacity = static_cast<int32_t>(nodes);
  } else {
    GbuffReset(gb);
  }
  gb->nx = nx;
  gb->ny = ny;
  gb->floorValue = floorValue;
  // No arrays are allocated in this case and ready stays true.
  if (layers == GBUFF_LAYER_STAMP_ONLY) {
    gb->stamp = MopNextId();
    return ERR_OK;
  }
  // New arrays get the full capacity, not just the nodes needed. If a buffer of 10000 nodes is
  // reused for 400, a layer added now must still hold 10000, because GbuffReset clears that many
  // elements in each array.
  const int64_t cap = gb->capacity;
  if ((layers & GBUFF_LAYER_HEIGHTS) && gb->heights == nullptr) {
    gb->heights = static_cast<float*>(GbuffAllocZero(cap, sizeof(float)));
    if (gb->heights == nullptr) return ErrorFail(FailSetup(ERR_NO_MEMORY, gb), kSrc);
  }
  if ((layers & GBUFF_LAYER_CELLS) && gb->normals == nullptr) {
    gb->normals = static_cast<GbuffNormalCell_t*>(GbuffAllocZero(cap, sizeof(GbuffNormalCell_t)));
    if (gb->normals == nullptr) return ErrorFail(FailSetup(ERR_NO_MEMORY, gb), kSrc);
  }
  if ((layers & GBUFF_LAYER_CELLS2) && gb->contacts == nullptr) {
    gb->contacts = static_cast<GbuffContactCell_t*>(GbuffAllocZero(cap, sizeof(GbuffContactCell_t)));
    if (gb->contacts == nullptr) return ErrorFail(FailSetup(ERR_NO_MEMORY, gb), kSrc);
  }
  if ((layers & GBUFF_LAYER_CELLS3) && gb->spare12 == nullptr) {
    gb->spare12 = static_cast<uint8_t*>(GbuffAllocZero(cap, 12));
    if (gb->spare12 == nullptr) return ErrorFail(FailSetup(ERR_NO_MEMORY, gb), kSrc);
  }
  // Flags are allocated whichever layers were requested.
  rc = GbuffAllocFlags(gb);
  if (rc != ERR_OK) return ErrorFail(FailSetup(rc, gb), kSrc);
  gb->source = GBUFF_SRC_MESHES;
  *ready = false;
  return ERR_OK;
}

// Returns 1 when the contents no longer match the request or an input has changed since, 0 when
// they can be used. It changes nothing.
int32_t GbuffNeedsRebuild(uint32_t layers, const MeshGrid_t* grid, const MTool_t* tool, const GbuffRange_t* rect,
                          double floorValue, double tolerance, double step, const Gbuff_t* source, const Gbuff_t* gb) {
  if (gb == nullptr || rect == nullptr || gb->layers != layers) return 1;
  if (!(gb->step == step && gb->tolerance == tolerance && gb->floorValue == floorValue && gb->x0 == rect->x0 &&
        gb->x1 == rect->x1 && gb->y0 == rect->y0 && gb->y1 == rect->y1)) {
    return 1;
  }
  if (gb->grid != grid) return 1;
  // The same grid pointer is not enough: a stamp above the buffer's means the grid changed after
  // the buffer was stamped.
  if (grid != nullptr && grid->stamp > gb->stamp) return 1;
  if (gb->tool != tool) return 1;
  if (tool != nullptr && (MToolEqual(gb->tool, tool) == 0 || tool->changeStamp > gb->stamp)) return 1;
  if (gb->sourceBuffer != source) return 1;
  if (source != nullptr) {
    // Only swept contents are compared with the stamp of the source; for others the source need
    // only be up to date itself, which the call below checks.
    if (gb->source == GBUFF_SRC_SWEPT && source->stamp > gb->stamp) return 1;
    const GbuffRange_t own{source->x0, source->x1, source->y0, source->y1, 0, 0};
    // Asks the source about its own parameters, so mainly the stamps of its grid and tool decide.
    // The null source argument means that a source which itself has a sourceBuffer counts as
    // outdated, and it keeps the recursion to one level.
    if (GbuffNeedsRebuild(source->layers, source->grid, source->tool, &own, source->floorValue, source->tolerance,
                          source->step, nullptr, source) != 0) {
      return 1;
    }
  }
  return 0;
}

ErrorKind GbuffAllocFlags(Gbuff_t* gb) {
  if (gb == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Existing flags are kept as they are, not cleared.
  if (gb->cellFlags != nullptr) return ERR_OK;
  gb->cellFlags = static_cast<int32_t*>(GbuffAllocZero(gb->capacity, sizeof(int32_t)));
  // With a capacity of 0 the null pointer is correct, and ERR_OK is returned without flags.
  if (gb->cellFlags == nullptr && gb->capacity > 0) return ErrorFail(ERR_NO_MEMORY, kSrc);
  return ERR_OK;
}

// Clears contents up to capacity but keeps allocations, range and parameters. The new stamp makes
// the buffer newer than anything built from it.
ErrorKind GbuffReset(Gbuff_t* gb) {
  if (gb == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const size_t n = gb->capacity > 0 ? static_cast<size_t>(gb->capacity) : 0;
  if (gb->heights != nullptr) memset(gb->heights, 0, n * sizeof(float));
  if (gb->normals != nullptr) memset(gb->normals, 0, n * sizeof(GbuffNormalCell_t));
  if (gb->contacts != nullptr) memset(gb->contacts, 0, n * sizeof(GbuffContactCell_t));
  if (gb->cellFlags != nullptr) memset(gb->cellFlags, 0, n * sizeof(int32_t));
  gb->stamp = MopNextId();
  return ERR_OK;
}

namespace {
// A borrowed pointer shared by the whole program; the setter does not take ownership.
Gbuff_t* gInHand = nullptr;
}  // namespace

void GbuffSetInHand(Gbuff_t* gb) { gInHand = gb; }
Gbuff_t* GbuffInHand() { return gInHand; }

ErrorKind GbuffFree(Gbuff_t** handle) {
  if (handle == nullptr || *handle == nullptr) return ERR_OK;
  Gbuff_t* gb = *handle;
  // Without this, GbuffInHand would go on returning freed memory.
  if (gInHand == gb) gInHand = nullptr;
  // Only what the buffer owns is released; part, grid, tool and sourceBuffer are not touched. The
  // members must go before the record that points to them. Clearing the handle makes a second call
  // harmless.
  GbuffReleaseNodeArrays(gb);
  free(gb->spare1);
  free(gb->spare2);
  BsStackFree(&gb->sectionStack);
  FreeArray(&gb->sectionElements);
  FreeArray(&gb->sectionTipSegments);
  FreeArray(&gb->sectionPositions);
  FreeTraceArray(&gb->sectionRowTraces);
  FreeTraceArray(&gb->sectionColumnTraces);
  free(gb);
  *handle = nullptr;
  return ERR_OK;
}

ErrorKind GbuffClearClass(Gbuff_t* gb) {
  if (gb == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A buffer without flags has no bits to clear, so this still succeeds, whereas GbuffSetClass
  // reports an error because the bits could not be set.
  ForEachFlag(gb, [](int32_t& w) { w &= ~GBUFF_CELL_CLASS; });
  return ERR_OK;
}

ErrorKind GbuffSetClass(Gbuff_t* gb) {
  if (gb == nullptr || !ForEachFlag(gb, [](int32_t& w) { w |= GBUFF_CELL_CLASS; })) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  return ERR_OK;
}

ErrorKind GbuffClearSkip(Gbuff_t* gb) {
  if (gb == nullptr || !ForEachFlag(gb, [](int32_t& w) { w &= ~GBUFF_CELL_SKIP; })) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  return ERR_OK;
}

ErrorKind GbuffClearFlags(Gbuff_t* gb) {
  if (gb == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ForEachFlag(gb, [](int32_t& w) { w = 0; });
  return ERR_OK;
}

ErrorKind GbuffClearVisits(Gbuff_t* gb) {
  if (gb == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ForEachFlag(gb, [](int32_t& w) { w &= ~GBUFF_CELL_VISITS; });
  return ERR_OK;
}

ErrorKind GbuffSetMark(int32_t on, Gbuff_t* gb) {
  if (gb == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Only the lowest bit of on counts: 1 and 3 set the mark, 0 and 2 clear it.
  if (on & 1) {
    ForEachFlag(gb, [](int32_t& w) { w |= GBUFF_CELL_MARK; });
  } else {
    ForEachFlag(gb, [](int32_t& w) { w &= ~GBUFF_CELL_MARK; });
  }
  return ERR_OK;
}

// Uses nx and ny, so it belongs after the buffer has been sized. A parameter of 0 selects the
// default.
ErrorKind GbuffTriSetParams(Gbuff_t* gb, int32_t step, int32_t mode) {
  if (gb == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  gb->triBlock = step == 0 ? 1 : step;
  gb->triMode = mode == 0 ? 3 : mode;
  const int64_t block = 2 * static_cast<int64_t>(gb->triBlock);
  // Eight triangles for each full block of 2 * triBlock cells a side; incomplete blocks at the
  // edge are not counted. With 101 by 101 nodes and a step of 5 the block is 10, giving 8 * 10 *
  // 10 = 800. A negative step gives 0.
  const int64_t count = block > 0 ? 8 * ((gb->nx - 1) / block) * ((gb->ny - 1) / block) : 0;
  gb->triCount = count > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                             : static_cast<int32_t>(count);
  // The pointer is dropped without being freed here.
  gb->triangulation = nullptr;
  return ERR_OK;
}

void GbuffGetBox(const GbuffRange_t* r, Box_t* out) {
  if (r == nullptr || out == nullptr) return;
  *out = Box_t{{r->x0, r->y0, r->z0}, {r->x1, r->y1, r->z1}};
}

// Sorts each pair, so a box with swapped corners still gives x0 <= x1, as GbuffNodeCounts
// requires.
void GbuffRangeFromBox(const Box_t* box, GbuffRange_t* out) {
  if (box == nullptr || out == nullptr) return;
  out->x0 = std::min(box->min[0], box->max[0]);
  out->x1 = std::max(box->min[0], box->max[0]);
  out->y0 = std::min(box->min[1], box->max[1]);
  out->y1 = std::max(box->min[1], box->max[1]);
  out->z0 = std::min(box->min[2], box->max[2]);
  out->z1 = std::max(box->min[2], box->max[2]);
}

ErrorKind GbuffTranslate(Gbuff_t* gb, const Vec3_t* v) {
  if (gb == nullptr || v == nullptr || gb->heights == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto ordered = [](double* a, double* b) {
    if (*a > *b) std::swap(*a, *b);
  };
  gb->x0 += v->x;
  gb->x1 += v->x;
  ordered(&gb->x0, &gb->x1);
  gb->y0 += v->y;
  gb->y1 += v->y;
  ordered(&gb->y0, &gb->y1);
  // The starting values of an empty range are not heights and must stay recognisable, so they are
  // not shifted.
  if (gb->zMin != DBL_MAX) gb->zMin += v->z;
  if (gb->zMax != -DBL_MAX) gb->zMax += v->z;
  gb->baseHeight += v->z;
  // The shift is rounded to float once for the heights, while zMin and zMax move in double, so the
  // two can differ by rounding.
  const float dz = GbuffToFloat(v->z);
  const int64_t n = static_cast<int64_t>(gb->nx) * gb->ny;
  for (int64_t i = 0; i < n; ++i) gb->heights[i] += dz;
  return ERR_OK;
}

ErrorKind GbuffAverage(const Gbuff_t* a, const Gbuff_t* b, Gbuff_t* out) {
  if (a == nullptr || b == nullptr || out == nullptr) return ERR_FAILED;
  // Only the node counts are compared, not the position or the step of the buffers.
  if (a->nx != b->nx || a->ny != b->ny || a->nx != out->nx || a->ny != out->ny || a->heights == nullptr ||
      b->heights == nullptr || out->heights == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const int64_t n = static_cast<int64_t>(a->nx) * a->ny;
  // Each node depends only on its own two inputs, so out may be a or b. Heights 2 and 5 give 3.5.
  for (int64_t i = 0; i < n; ++i) out->heights[i] = (a->heights[i] + b->heights[i]) / 2;
  return ERR_OK;
}

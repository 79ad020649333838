// Parallel cut lines across a region and the boundary passes after them.
#include "regions/VCut.h"

#include <cmath>
#include <cstdlib>

#include "base/array.h"
#include "base/bslist.h"
#include "buffers/LevelRecord.h"
#include "regions/TAH.h"
#include "trace/traceCrossings.h"
#include "trace/traceGraphClip.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"

namespace {

const char kSrc[] = "src/VCut";

// Pieces whose ends meet this close are chained.
constexpr double kChainTolerance = 1e-6;
// A region box with a shorter XY diagonal gets no lines.
constexpr double kMinDiagonal = 1e-6;
// Offsets this close to the last offset L make no extra line.
constexpr double kLastLineSlack = 1e-6;
// Crossing work space of the clip.
constexpr int32_t kCrossingCapacity = 50;
constexpr int32_t kCrossingGrow = 25;

void FreeArrayOfLists(ArrayPtr_t** array) {
  if (*array == nullptr) return;
  for (int32_t i = 0; i < (*array)->count; ++i) {
    auto* l = static_cast<TraceListNode_t*>((*array)->items[i]);
    TraceFreeList(&l);
  }
  ArrayPtrFree(*array);
  *array = nullptr;
}

ErrorKind AppendLine(const Vec3_t& a, const Vec3_t& b, TraceListNode_t** lines) {
  TraceListNode_t* node = nullptr;
  const ErrorKind rc = TraceListLineCreate(&a, &b, &node, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendTyped(node, lines);
  return ERR_OK;
}

}  // namespace

ErrorKind VCutMakeLines(int32_t code, const Box_t* box, double angle, double stepover, const TraceNestNode_t* region,
                        TraceListNode_t** lines) {
  if (box == nullptr || lines == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(stepover) || stepover <= 0.0 || !std::isfinite(angle) || code < 0 || code > 3)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const double ux = std::cos(angle), uy = std::sin(angle);
  const double vx = -uy, vy = ux;
  double umin = HUGE_VAL, umax = -HUGE_VAL, vmin = HUGE_VAL, vmax = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    const double x = (i & 1) != 0 ? box->max[0] : box->min[0];
    const double y = (i & 2) != 0 ? box->max[1] : box->min[1];
    const double u = x * ux + y * uy, v = x * vx + y * vy;
    umin = std::min(umin, u);
    umax = std::max(umax, u);
    vmin = std::min(vmin, v);
    vmax = std::max(vmax, v);
  }
  const double width = vmax - vmin;
  if (width / stepover > static_cast<double>(kVCutMaxLines)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Start corner (u0, v0), line direction su along u, step direction sv
  // along v.
  const bool fromUmax = code == 0 || code == 3;
  const bool fromVmax = code == 2 || code == 3;
  const double u0 = fromUmax ? umax : umin, v0 = fromVmax ? vmax : vmin;
  const double su = fromUmax ? -1.0 : 1.0, sv = fromVmax ? -1.0 : 1.0;
  const double length = umax - umin;
  const double z = (box->min[2] + box->max[2]) / 2.0;
  const double last = width - 2.0 * kVCutEdgeInset;
  TraceListNode_t* made = nullptr;
  bool crossing = region == nullptr || region->boundary == nullptr;
  auto add = [&](double t) -> ErrorKind {
    const double u = u0, v = v0 + sv * t;
    const Vec3_t a{u * ux + v * vx, u * uy + v * vy, z};
    const double ue = u + su * length;
    const Vec3_t b{ue * ux + v * vx, ue * uy + v * vy, z};
    if (!crossing) {
      Trace_t* line = nullptr;
      ErrorKind rc = TraceLineCreate(&a, &b, &line);
      int32_t meet = 0;
      if (rc == ERR_OK) rc = TracesIntersect(kTraceSamePoint, line, region->boundary, &meet);
      RingDestroy(&line);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (meet == 0) return ERR_OK;
      crossing = true;
    }
    return AppendLine(a, b, &made);
  };
  ErrorKind rc = ERR_OK;
  double t = kVCutEdgeInset;
  for (int64_t k = 1; rc == ERR_OK && t < last - kLastLineSlack; ++k) {
    rc = add(t);
    t = kVCutEdgeInset + static_cast<double>(k) * stepover;
  }
  if (rc == ERR_OK && std::fabs(t - last) > kLastLineSlack) rc = add(last);
  if (rc != ERR_OK) {
    TraceFreeList(&made);
    return ErrorFail(rc, kSrc);
  }
  if (made != nullptr) BsListAppendListTyped(made, lines);
  return ERR_OK;
}

ErrorKind VCutRegionLines(int32_t oneWay, int32_t code, int32_t boundaryPass, int32_t cutDirection, double angle,
                          double stepover, const TraceNestNode_t* region, TraceListListNode_t** groups) {
  if (groups == nullptr || region == nullptr || region->boundary == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *groups = nullptr;
  Box_t box{};
  TraceBox(region->boundary, &box);
  if (std::hypot(box.max[0] - box.min[0], box.max[1] - box.min[1]) < kMinDiagonal) return ERR_OK;
  TraceListNode_t* lines = nullptr;
  ErrorKind rc = VCutMakeLines(code, &box, angle, stepover, region, &lines);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (lines == nullptr) return ERR_OK;
  Array_t* crossings = nullptr;
  ArrayPtr_t* boundaryPieces = nullptr;
  ArrayPtr_t* linePieces = nullptr;
  rc = TraceCrossingArrayCreate(kCrossingCapacity, kCrossingGrow, &crossings);
  if (rc == ERR_OK) rc = TraceGraphClipToRegion(region, crossings, &lines, &boundaryPieces, &linePieces);
  TraceFreeList(&lines);
  ArrayFree(crossings);
  TraceListListNode_t* made = nullptr;
  if (rc == ERR_OK && linePieces != nullptr && linePieces->count > 0) {
    rc = oneWay != 0 ? TraceGraphChainTwoSets(0, kChainTolerance, linePieces, boundaryPieces, &made)
                     : TraceGraphChainTwoSetsBidirectional(kChainTolerance, linePieces, boundaryPieces, &made);
  }
  FreeArrayOfLists(&linePieces);
  FreeArrayOfLists(&boundaryPieces);
  if (rc == ERR_OK && made != nullptr && boundaryPass == 1)
    rc = VCutBoundaryPasses(cutDirection, region, region->children, &made);
  if (rc != ERR_OK) {
    TraceListListFree(&made);
    return ErrorFail(rc, kSrc);
  }
  *groups = made;
  return ERR_OK;
}

ErrorKind VCutBoundaryPasses(int32_t direction, const TraceNestNode_t* region, const TraceNestNode_t* islands,
                             TraceListListNode_t** groups) {
  if (groups == nullptr || (region == nullptr && islands == nullptr)) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto passesOf = [&](const Trace_t* trace) -> ErrorKind {
    if (trace == nullptr) return ERR_OK;
    TraceListNode_t* pieces = nullptr;
    int32_t whole = 0;
    ErrorKind rc = TahSplitBoundaryByKind(trace, &pieces, &whole);
    if (rc == ERR_OK) rc = TraceListSetTag(trace->tag, pieces);
    if (rc == ERR_OK && pieces != nullptr) {
      TraceListNode_t* n = pieces;
      do {
        n->segmentCode = PATH_SEG_CUT;
        if (direction == 1) RingReverse(n->trace);
        n = TraceListNext(n);
      } while (n != pieces);
      auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
      if (group == nullptr) rc = ERR_NO_MEMORY;
      if (group != nullptr) {
        group->next = group;
        group->prev = group;
        group->traces = pieces;
        pieces = nullptr;
        BsListAppendTyped(group, groups);
      }
    }
    if (rc != ERR_OK) {
      TraceFreeList(&pieces);
      return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  };
  ErrorKind rc = region != nullptr ? passesOf(region->boundary) : ERR_OK;
  if (rc == ERR_OK && islands != nullptr) {
    const TraceNestNode_t* island = islands;
    do {
      rc = passesOf(island->boundary);
      island = TraceNestNext(island);
    } while (rc == ERR_OK && island != islands);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

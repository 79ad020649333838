// Tab pieces over a bridge: flat and triangular.
#include "regions/TRACETabs.h"

#include <cmath>

#include "buffers/LevelRecord.h"
#include "trace/traceAppend.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceRestart.h"

namespace {

// Builds the raised pieces of a pass over a bridge as trace list nodes with segment codes. Both
// tab shapes are made in a private list and joined to the caller's list once complete, so a
// failure adds nothing to it. The flat tab raises a copy of the stretch; the triangular one cuts
// the stretch at its middle and slopes the halves with RampHalf.
const char kSrc[] = "src/TRACETabs";

// z along the half from its first vertex: base + height x (XY length run so
// far) / (the half's XY length); the first vertex keeps its z.
void RampHalf(double base, double height, Trace_t* half) {
  // The whole length is needed before the first z can be set. With base -5, height 4 and segments
  // of 10 and 30, the second vertex gets -5 + 4 x 10 / 40 = -4 and the last -1.
  double total = 0.0;
  RingNode_t* n = half->nodes;
  for (RingNode_t* m = RingNodeNext(n); m != half->nodes; m = RingNodeNext(m)) {
    const TraceVertex_t* a = TraceNodeVertex(RingNodePrev(m));
    const TraceVertex_t* b = TraceNodeVertex(m);
    total += std::hypot(b->x - a->x, b->y - a->y);
  }
  double run = 0.0;
  for (RingNode_t* m = RingNodeNext(n); m != half->nodes; m = RingNodeNext(m)) {
    const TraceVertex_t* a = TraceNodeVertex(RingNodePrev(m));
    TraceVertex_t* b = TraceNodeVertex(m);
    run += std::hypot(b->x - a->x, b->y - a->y);
    // A half without XY length goes straight to the top, which avoids dividing by zero.
    b->z = total > 0.0 ? base + height * run / total : base + height;
  }
}

}  // namespace

ErrorKind TraceTabsAddPiece(int32_t code, const Trace_t* trace, TraceListNode_t** list) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(trace, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* node = nullptr;
  rc = TraceListNodeCreate(copy, &node);
  if (rc != ERR_OK) {
    // The copy has no node to own it yet, so it is freed here.
    RingDestroy(&copy);
    return ErrorFail(rc, kSrc);
  }
  node->segmentCode = code;
  BsListAppendTyped(node, list);
  return ERR_OK;
}

ErrorKind TraceTabsFlat(int32_t withDescent, double base, double height, const Trace_t* stretch,
                        TraceListNode_t** out) {
  if (stretch == nullptr || stretch->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* pieces = nullptr;
  ErrorKind rc = TraceTabsAddPiece(PATH_SEG_TAB_CUT, stretch, &pieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceSetHeight(base + height, pieces->trace);
  if (withDescent != 0) {
    const TraceVertex_t* end = TraceLastVertex(pieces->trace);
    const Vec3_t top{end->x, end->y, base + height}, bottom{end->x, end->y, base};
    Trace_t* line = nullptr;
    rc = TraceLineCreate(&top, &bottom, &line);
    if (rc == ERR_OK && line != nullptr) {
      rc = TraceTabsAddPiece(PATH_SEG_TAB, line, &pieces);
      // TraceTabsAddPiece stored a copy, so this line is freed whether or not that worked.
      RingDestroy(&line);
    }
  }
  if (rc != ERR_OK) {
    TraceFreeList(&pieces);
    return ErrorFail(rc, kSrc);
  }
  BsListAppendListTyped(pieces, out);
  return ERR_OK;
}

ErrorKind TraceTabsRamp(int32_t split, double base, double height, const Trace_t* stretch, TraceListNode_t** out) {
  if (stretch == nullptr || stretch->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t middle{}, tangent{};
  ErrorKind rc = TraceEndTangent(2, stretch, &middle, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t near{};
  double d = kTraceFarDistance, param = 0.0;
  RingNode_t* startNode = nullptr;
  // The split needs the segment's start node and the parameter on it, so the middle point is
  // looked up on the stretch again.
  TraceNearestPoint3D(&middle, stretch, &near, &d, &param, nullptr, nullptr, &startNode, nullptr);
  if (startNode == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  TraceListNode_t* halves = nullptr;
  rc = TraceSplitAt(stretch, startNode, &near, param, &halves);
  if (rc != ERR_OK) {
    TraceFreeList(&halves);
    return ErrorFail(rc, kSrc);
  }
  // The code below needs two different nodes; with one, first and second would be the same node.
  if (halves == nullptr || BsListCount(halves) != 2) {
    TraceFreeList(&halves);
    return ErrorFail(ERR_FAILED, kSrc);
  }
  TraceListNode_t* first = halves;
  TraceListNode_t* second = TraceListNext(halves);
  first->segmentCode = PATH_SEG_TAB_CUT;
  RampHalf(base, height, first->trace);
  // RampHalf rises from the first vertex. The falling half is turned so that its low end comes
  // first, sloped, and turned back; both halves then meet at base + height.
  RingReverse(second->trace);
  RampHalf(base, height, second->trace);
  RingReverse(second->trace);
  second->segmentCode = split != 0 ? PATH_SEG_TAB : PATH_SEG_TAB_CUT;
  if (split == 0) {
    rc = TraceAppend(&second->trace, &first->trace);
    // The emptied second node must leave the list before it is freed, so that the list keeps just
    // the joined piece.
    BsListRemoveTyped(second, &halves);
    TraceFreeList(&second);
    if (rc != ERR_OK) {
      TraceFreeList(&halves);
      return ErrorFail(rc, kSrc);
    }
  }
  BsListAppendListTyped(halves, out);
  return ERR_OK;
}

#include "turning/TurnProfile.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/tol.h"
#include "trace/traceChain.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceSplit.h"
#include "trace/tracenest.h"
#include "turning/internal/TurnTraceSteps.h"

namespace {

const char kSrc[] = "src/TurnProfile";

// 1 when the piece's middle lies inside the open quadrant by more than
// kTurnOffAxis.
bool InQuadrant(const Trace_t* piece) {
  const Vec3_t m = TurnHalfLengthPoint(piece);
  return m.x > kTurnOffAxis && m.y > kTurnOffAxis;
}

// A new node holding the line from a to b (even a line of no length),
// appended to the list.
ErrorKind LineNode(const Vec3_t& a, const Vec3_t& b, TraceListNode_t** list) {
  TraceListNode_t* node = nullptr;
  const ErrorKind rc = TraceListLineCreate(&a, &b, &node, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendTyped(node, list);
  return ERR_OK;
}

// The splitter makes one cut of a crossing and a vertex closer than
// kTraceMinSegment and keeps the vertex: a piece cut where a profile runs a
// hair across the axis or the face (as the nudge makes it do) may end up to
// that far beyond it. The cut ends of a kept piece are put on the line they
// were cut at.
void PutCutEndsOnAxes(Trace_t* piece) {
  for (TraceVertex_t* v : {TraceFirstVertex(piece), TraceLastVertex(piece)}) {
    if (v == nullptr || (v->flags & TRACE_VF_BREAK) == 0) continue;
    if (std::fabs(v->x) < kTraceMinSegment) v->x = 0.0;
    if (std::fabs(v->y) < kTraceMinSegment) v->y = 0.0;
  }
}

// A vertex at the point with all flags 0.
TraceVertex_t NewVertex(double x, double y, double z) {
  TraceVertex_t v{};
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}

}  // namespace

// ---- Shared steps ------------------------------------------------------------

int TurnTraceIsFinite(const Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return 1;
  const RingNode_t* n = trace->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return 0;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return 1;
}

int TurnListIsFinite(const TraceListNode_t* list) {
  if (list == nullptr) return 1;
  const TraceListNode_t* n = list;
  do {
    if (TurnTraceIsFinite(n->trace) == 0) return 0;
    n = TraceListNext(n);
  } while (n != list);
  return 1;
}

ErrorKind TurnAppendPoint(double x, double y, double z, Trace_t* trace) {
  const TraceVertex_t v = NewVertex(x, y, z);
  return TraceAddVertex(trace, &v);
}

ErrorKind TurnPrependPoint(double x, double y, double z, Trace_t* trace) {
  const TraceVertex_t v = NewVertex(x, y, z);
  return RingAddFirst(trace, &v);
}

ErrorKind TurnAppendCopy(const Trace_t* trace, TraceListNode_t** list) {
  TraceOwner copy;
  ErrorKind rc = TraceCopy(trace, &copy.trace);
  if (rc == ERR_OK) rc = TraceListAppend(copy.trace, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  copy.Release();
  return ERR_OK;
}

ErrorKind TurnChordTolerance(double* out) {
  const ErrorKind rc = TolGet(TOL_SLOT_CHORD, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!(*out >= kTolPoint)) return ERR_TOL_TOO_SMALL;
  return ERR_OK;
}

Vec3_t TurnHalfLengthPoint(const Trace_t* trace) {
  Vec3_t point{0.0, 0.0, 0.0}, tangent{0.0, 0.0, 0.0};
  TraceEndTangent(2, trace, &point, &tangent);
  return point;
}

std::vector<Vec3_t> TurnVertexPositions(const Trace_t* trace) {
  std::vector<Vec3_t> out;
  if (trace == nullptr || trace->nodes == nullptr) return out;
  out.reserve(static_cast<size_t>(RingCount(trace)));
  const RingNode_t* n = trace->nodes;
  do {
    out.push_back(TraceVertexPos(TraceNodeVertex(n)));
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return out;
}

TracePosition_t TurnPositionAt(Trace_t* trace, RingNode_t* node, const Vec3_t& point, double param) {
  TracePosition_t p{trace, node, point.x, point.y, point.z, param, 0};
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (s.startNode == node) {
      p.index = s.index;
      return p;
    }
  }
  // A node that starts no segment is the last one: the place past the end.
  p.index = TraceSegmentCount(trace);
  return p;
}

ErrorKind TurnLineTrace(const Vec3_t& a, const Vec3_t& b, Trace_t** out) {
  TraceOwner line;
  ErrorKind rc = TraceCreate(&line.trace);
  if (rc == ERR_OK) rc = TurnAppendPoint(a.x, a.y, a.z, line.trace);
  if (rc == ERR_OK) rc = TurnAppendPoint(b.x, b.y, b.z, line.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = line.Release();
  return ERR_OK;
}

ErrorKind TurnCrossLine(Trace_t* trace, const Vec3_t& a, const Vec3_t& b, Array_t* crossings, bool* met) {
  TraceOwner line;
  ErrorKind rc = TurnLineTrace(a, b, &line.trace);
  const int before = ArrayCount(crossings);
  if (rc == ERR_OK) rc = TraceIntersect(trace, line.trace, crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The records keep the line's address, gone with it.
  for (int i = before; i < ArrayCount(crossings); ++i) {
    static_cast<TraceCrossing_t*>(ArrayAt(crossings, i))->second.trace = nullptr;
  }
  if (met != nullptr) *met = ArrayCount(crossings) > before;
  return ERR_OK;
}

// The results put in the node: a nest of new nodes owning them in its
// innerNest, copies of them in its traceList. On failure the node is as it
// was and the results are freed.
ErrorKind TurnStoreInNode(TraceListNode_t** results, TraceNestNode_t* node) {
  TraceListOwner owned(*results), copies;
  *results = nullptr;
  const TraceListNode_t* n = owned.list;
  do {
    const ErrorKind rc = TurnAppendCopy(n->trace, &copies.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != owned.list);
  TraceNestNode_t* nest = nullptr;
  ErrorKind rc = TraceNestFromList(owned.list, &nest);
  if (rc != ERR_OK) {
    TraceNestFree(&nest);
    return ErrorFail(rc, kSrc);
  }
  // The nest owns the results from here: the list nodes go without them.
  TraceListNode_t* m = owned.list;
  do {
    m->trace = nullptr;
    m = TraceListNext(m);
  } while (m != owned.list);
  BsListAppendListTyped(nest, &node->innerNest);
  BsListAppendListTyped(copies.Release(), &node->traceList);
  return ERR_OK;
}

Trace_t* TurnTakeOnlyTrace(TraceListNode_t** list) {
  Trace_t* trace = (*list)->trace;
  (*list)->trace = nullptr;
  TraceFreeList(list);
  return trace;
}

ErrorKind TurnLongestTrace(TraceListNode_t* list, TraceListNode_t** best) {
  if (list == nullptr || best == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *best = nullptr;
  double bestLength = -1.0;
  TraceListNode_t* n = list;
  do {
    double length = 0.0;
    const ErrorKind rc = TraceLength(n->trace, &length);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (*best == nullptr || length > bestLength) {
      *best = n;
      bestLength = length;
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind TurnSplitAtCutters(Trace_t* trace, TraceListNode_t* cutters, Array_t* crossings, TraceListNode_t** pieces) {
  if (trace == nullptr || crossings == nullptr || pieces == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ArrayClear(crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (cutters != nullptr) {
    TraceListNode_t* c = cutters;
    do {
      rc = TraceIntersect(trace, c->trace, crossings);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      c = TraceListNext(c);
    } while (c != cutters);
  }
  rc = TraceSplitAtCrossings(crossings, trace, pieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Snapping and clipping to the quadrant -----------------------------------

void TurnSnapToAxes(Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return;
  RingNode_t* n = trace->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(n);
    if (std::fabs(v->x) <= kTurnSnap) v->x = 0.0;
    if (std::fabs(v->y) <= kTurnSnap) v->y = 0.0;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
}

ErrorKind TurnClipProfile(Trace_t** profile) {
  if (profile == nullptr || *profile == nullptr || (*profile)->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Trace_t* trace = *profile;
  if (TurnTraceIsFinite(trace) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  TurnSnapToAxes(trace);

  // A profile that starts a hair inside the quadrant is moved across the
  // face or the axis, so that the cut below is made cleanly there. Both
  // tests read the box taken before either move.
  Box_t box;
  TraceBox(trace, &box);
  const bool nudgeX = box.min[0] > kTolZero && box.min[0] < kTurnOffAxis;
  const bool nudgeY = box.min[1] > kTolZero && box.min[1] < kTurnOffAxis;
  if (nudgeX) {
    const Vec3_t v{-kTurnOffAxis, 0.0, 0.0};
    TraceTranslate(trace, &v);
  }
  if (nudgeY) {
    const Vec3_t v{0.0, -kTurnOffAxis, 0.0};
    TraceTranslate(trace, &v);
  }

  // The outline down the face and along the axis, twice as far as the
  // profile reaches.
  TraceBox(trace, &box);
  const Vec3_t top{0.0, 2.0 * box.max[1], 0.0}, origin{0.0, 0.0, 0.0}, end{2.0 * box.max[0], 0.0, 0.0};
  TraceOwner outline;
  ErrorKind rc = TraceCreate(&outline.trace);
  for (const Vec3_t& p : {top, origin, end}) {
    if (rc == ERR_OK) rc = TurnAppendPoint(p.x, p.y, p.z, outline.trace);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  TurnCrossings crossings;
  rc = crossings.Create();
  if (rc == ERR_OK) rc = TraceIntersect(trace, outline.trace, crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ArrayCount(crossings.a) == 0) {
    const Vec3_t m = TurnHalfLengthPoint(trace);
    if (m.x > kTolZero && m.y > kTolZero) return ERR_OK;
    return ErrorFail(TURN_ERR_PROFILE, kSrc);
  }
  TraceListOwner pieces, kept;
  rc = TraceSplitAtCrossings(crossings.a, trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TurnKeepPieces(&pieces.list, &kept.list, InQuadrant);
  if (kept.list == nullptr || TraceListCount(kept.list) != 1) return ErrorFail(TURN_ERR_PROFILE, kSrc);
  RingDestroy(profile);
  *profile = TurnTakeOnlyTrace(&kept.list);
  PutCutEndsOnAxes(*profile);
  return ERR_OK;
}

ErrorKind TurnCloseProfile(int32_t faceFlag, int32_t axisFlag, Trace_t** profile) {
  if (profile == nullptr || *profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const Trace_t* trace = *profile;
  if (trace->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (TurnTraceIsFinite(trace) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t orientation = 0;
  ErrorKind rc = TraceOrientation(trace, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t first = TraceVertexPos(TraceFirstVertex(trace));
  const Vec3_t last = TraceVertexPos(TraceLastVertex(trace));
  const Vec3_t origin{0.0, 0.0, 0.0};
  // The face segment leaves the profile's end on the face, the axis segment
  // its end on the axis, by the way round the profile runs about the origin.
  Vec3_t faceFrom = origin, faceTo = origin, axisFrom = origin, axisTo = origin;
  if (orientation < 0) {
    faceTo = first;
    axisFrom = last;
  } else if (orientation > 0) {
    faceFrom = last;
    axisTo = first;
  }

  // The caller's profile stays untouched until the join is known to give one
  // trace: the working list holds a copy.
  TraceListOwner work;
  TraceOwner copy;
  rc = TraceCopy(trace, &copy.trace);
  if (rc == ERR_OK) rc = TraceListAppend(copy.trace, &work.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  copy.Release();
  if (faceFlag != 0) rc = LineNode(faceFrom, faceTo, &work.list);
  if (rc == ERR_OK && axisFlag != 0) rc = LineNode(axisFrom, axisTo, &work.list);
  if (rc == ERR_OK) rc = TraceListChain(kTurnJoinGap, &work.list);
  if (rc == ERR_OK) rc = TraceListClean(&work.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work.list == nullptr || TraceListCount(work.list) != 1) return ErrorFail(ERR_FAILED, kSrc);
  RingDestroy(profile);
  *profile = TurnTakeOnlyTrace(&work.list);
  return ERR_OK;
}

ErrorKind TurnClipListToQuadrant(TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (TurnListIsFinite(*list) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box;
  ErrorKind rc = TraceListBox(*list, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Lines ten times as long as the list is wide reach past every trace.
  const double reach = 10.0 * std::fmax(box.max[0] - box.min[0], box.max[1] - box.min[1]);
  TraceListOwner lines;
  const Vec3_t origin{0.0, 0.0, 0.0}, axisEnd{reach, 0.0, 0.0}, faceEnd{0.0, reach, 0.0};
  rc = LineNode(origin, axisEnd, &lines.list);
  if (rc == ERR_OK) rc = LineNode(origin, faceEnd, &lines.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // The input stays whole until the result is complete, so a failure leaves
  // the caller's list as it was.
  TurnCrossings crossings;
  rc = crossings.Create();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner result;
  TraceListNode_t* n = *list;
  do {
    if (n->trace != nullptr) {
      TraceListOwner pieces;
      rc = TurnSplitAtCutters(n->trace, lines.list, crossings.a, &pieces.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      TurnKeepPieces(&pieces.list, &result.list, InQuadrant);
    }
    n = TraceListNext(n);
  } while (n != *list);
  if (result.list != nullptr) {
    TraceListNode_t* r = result.list;
    do {
      PutCutEndsOnAxes(r->trace);
      r = TraceListNext(r);
    } while (r != result.list);
  }
  if (TraceListCount(result.list) > 1) {
    rc = TraceListChain(kTurnOffAxis, &result.list);
    if (rc == ERR_OK && TraceListCount(result.list) > 1) rc = TraceListChain(kTurnJoinGap, &result.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceFreeList(list);
  *list = result.Release();
  return ERR_OK;
}

// ---- Clipping to a box and closing in it ---------------------------------------

ErrorKind TurnClipToBox(const Box_t* box, Trace_t** profile) {
  if (profile == nullptr || *profile == nullptr || (*profile)->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* trace = *profile;
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(box->min[i]) || !std::isfinite(box->max[i])) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (TurnTraceIsFinite(trace) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  double chord = 0.0;
  ErrorKind rc = TurnChordTolerance(&chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t own;
  TraceBox(trace, &own);
  int32_t overlap = 0;
  rc = BoxOverlap(&own, box, &overlap);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (overlap == 0) return ERR_OK;

  const Vec3_t p0{box->min[0], box->min[1], 0.0}, p1{box->max[0], box->min[1], 0.0};
  const Vec3_t p2{box->max[0], box->max[1], 0.0}, p3{box->min[0], box->max[1], 0.0};
  TraceListOwner rect;
  rc = TraceListQuadCreate(&p0, &p1, &p2, &p3, &rect.list, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TurnCrossings crossings;
  rc = crossings.Create();
  if (rc == ERR_OK) rc = TraceIntersect(trace, rect.list->trace, crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  auto inBox = [box](const Trace_t* piece) {
    const Vec3_t m = TurnHalfLengthPoint(piece);
    const double p[2] = {m.x, m.y};
    int32_t inside = 0;
    BoxContainsPoint2D(p, box, &inside);
    return inside != 0;
  };
  if (ArrayCount(crossings.a) == 0) {
    if (inBox(trace)) return ERR_OK;
    return ErrorFail(TURN_ERR_PROFILE, kSrc);
  }
  TraceListOwner pieces, kept;
  rc = TraceSplitAtCrossings(crossings.a, trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Trace_t* outline = rect.list->trace;
  TurnKeepPieces(&pieces.list, &kept.list, [&](const Trace_t* piece) {
    if (!inBox(piece)) return false;
    // A piece running along the rectangle bounds nothing inside it.
    const Vec3_t m = TurnHalfLengthPoint(piece);
    double distance = kTraceFarDistance;
    TraceNearestPointXY(&m, outline, nullptr, &distance, nullptr, nullptr, nullptr, nullptr, nullptr);
    return distance > kTurnOffAxis;
  });
  if (TraceListCount(kept.list) > 1) {
    rc = TraceListChain(chord, &kept.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (kept.list == nullptr || TraceListCount(kept.list) != 1) return ErrorFail(TURN_ERR_PROFILE, kSrc);
  RingDestroy(profile);
  *profile = TurnTakeOnlyTrace(&kept.list);
  return ERR_OK;
}

ErrorKind TurnCloseInBox(const Trace_t* bounding, Trace_t** profile) {
  if (bounding == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (profile == nullptr || *profile == nullptr || (*profile)->nodes == nullptr) {
    return ErrorFail(TURN_ERR_NOTHING, kSrc);
  }
  if (TurnTraceIsFinite(*profile) == 0 || TurnTraceIsFinite(bounding) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  double chord = 0.0;
  ErrorKind rc = TurnChordTolerance(&chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t orientation = 0;
  rc = TraceOrientation(*profile, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The region is built clockwise: over the top, down to the axis, back
  // along it to the origin and up the face.
  const bool reversed = orientation > 0;
  TraceOwner work;
  rc = TraceCopy(*profile, &work.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (reversed) RingReverse(work.trace);
  Box_t box;
  TraceBox(bounding, &box);
  rc = TurnClipToBox(&box, &work.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work.trace == nullptr || work.trace->nodes == nullptr) return ErrorFail(TURN_ERR_NOTHING, kSrc);

  const TraceVertex_t end = *TraceLastVertex(work.trace);
  const TraceVertex_t start = *TraceFirstVertex(work.trace);
  if (std::fabs(end.y) > kTolZero) {
    rc = TurnAppendPoint(end.x + chord, end.y, end.z, work.trace);
    if (rc == ERR_OK) rc = TurnAppendPoint(end.x + chord, 0.0, end.z, work.trace);
  }
  if (rc == ERR_OK) rc = TurnAppendPoint(0.0, 0.0, 0.0, work.trace);
  if (rc == ERR_OK && std::fabs(start.x) > kTolZero) rc = TurnAppendPoint(0.0, start.y, start.z, work.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceCloseGapXY(HUGE_VAL, work.trace);
  const Vec3_t origin{0.0, 0.0, 0.0};
  rc = TraceSetStartNearest(0, &origin, work.trace);
  // A start set at an existing vertex repeats it; the region keeps no
  // segment without length.
  if (rc == ERR_OK) rc = TraceRemoveZeroSegments(&work.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work.trace == nullptr) return ErrorFail(TURN_ERR_NOTHING, kSrc);
  if (reversed) RingReverse(work.trace);
  RingDestroy(profile);
  *profile = work.Release();
  return ERR_OK;
}

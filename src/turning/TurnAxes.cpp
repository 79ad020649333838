#include "turning/TurnAxes.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

#include "base/tol.h"
#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "turning/TurnProfile.h"
#include "turning/internal/TurnTraceSteps.h"

namespace {

const char kSrc[] = "src/TurnAxes";

// The lines along the positive axis and face that TurnSplitAtAxes cuts at:
// long enough for any profile, short enough that the crossing parameters
// stay exact in double precision.
constexpr double kTurnAxisReach = 3.4e38;
// A trace lies in a plane y = constant when its normal's y is 1 within this.
constexpr double kTurnPlaneTol = 1e-6;

bool OnFace(const Vec3_t& p) { return std::fabs(p.x) <= kTolZero; }
bool OnAxis(const Vec3_t& p) { return std::fabs(p.y) <= kTolZero; }

Vec3_t StartOf(const Trace_t* t) { return TraceVertexPos(TraceFirstVertex(t)); }
Vec3_t EndOf(const Trace_t* t) { return TraceVertexPos(TraceLastVertex(t)); }

// The source copied and clipped to the quadrant: the pieces in *pieces.
ErrorKind ClipCopy(const Trace_t* source, TraceListNode_t** pieces) {
  const ErrorKind rc = TurnAppendCopy(source, pieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return TurnClipListToQuadrant(pieces);
}

// The piece's left end joined horizontally to the face and its right end
// vertically to the axis, in place, the direction kept. An end already on
// that line gets no second vertex there.
ErrorKind JoinEndsToAxes(Trace_t* piece) {
  const Vec3_t s = StartOf(piece), e = EndOf(piece);
  ErrorKind rc = ERR_OK;
  if (e.x > s.x) {
    if (!OnFace(s)) rc = TurnPrependPoint(0.0, s.y, s.z, piece);
    if (rc == ERR_OK && !OnAxis(e)) rc = TurnAppendPoint(e.x, 0.0, e.z, piece);
  } else {
    if (!OnFace(e)) rc = TurnAppendPoint(0.0, e.y, e.z, piece);
    if (rc == ERR_OK && !OnAxis(s)) rc = TurnPrependPoint(s.x, 0.0, s.z, piece);
  }
  return rc;
}

// Runs the trace on to the origin (unless it ends there) and closes it back
// to its start whatever the gap.
ErrorKind CloseThroughOrigin(Trace_t* trace) {
  const Vec3_t e = EndOf(trace);
  if (!(OnFace(e) && OnAxis(e))) {
    const ErrorKind rc = TurnAppendPoint(0.0, 0.0, 0.0, trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceCloseGapXY(HUGE_VAL, trace);
  return ERR_OK;
}

// d of the turning plane frame from the frame and the reference point.
double PlaneOffset(const CvFrame_t* frame, const Vec3_t* reference) {
  if (frame == nullptr || reference == nullptr) return 0.0;
  const Vec3_t& o = frame->origin;
  if (std::fabs(o.x - reference->x) <= kTolZero && std::fabs(o.y - reference->y) <= kTolZero &&
      std::fabs(o.z - reference->z) <= kTolZero) {
    return 0.0;
  }
  const double* z = &frame->axes.m[6];
  return (o.x - reference->x) * z[0] + (o.y - reference->y) * z[1] + (o.z - reference->z) * z[2];
}

// Adds dx to x of every vertex position.
void ShiftX(double dx, Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr || dx == 0.0) return;
  RingNode_t* v = trace->nodes;
  do {
    TraceNodeVertex(v)->x += dx;
    v = RingNodeNext(v);
  } while (v != trace->nodes);
}

void ShiftListX(double dx, TraceListNode_t* list) {
  if (list == nullptr) return;
  TraceListNode_t* c = list;
  do {
    ShiftX(dx, c->trace);
    c = TraceListNext(c);
  } while (c != list);
}

// The trace mapped in place into the turning plane frame with d = 0, as
// TraceTransform maps it (the position as a point, auxDir0 as a direction):
// the frame's axes are a permutation, (x, y, z) becomes (z, x, y). 0, with
// the trace partly mapped, at a vertex that is not finite.
int MapToPlane(Trace_t* trace) {
  const bool dir = TraceHasField(trace, offsetof(TraceVertex_t, auxDir0) + sizeof(Vec3_t)) != 0;
  RingNode_t* n = trace->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(n);
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return 0;
    const double x = v->x, y = v->y;
    v->x = v->z;
    v->y = x;
    v->z = y;
    if (dir) v->auxDir0 = Vec3_t{v->auxDir0.z, v->auxDir0.x, v->auxDir0.y};
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return 1;
}

void PlaneFrame(double d, CvFrame_t* out) {
  out->origin = Vec3_t{0.0, 0.0, d};
  out->axes = Mat3_t{{0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0}};
}

// A frame and reference point from which d can be taken: finite, with a
// unit Z axis.
bool UsableFrame(const CvFrame_t* frame, const Vec3_t* reference) {
  if (frame == nullptr || reference == nullptr) return false;
  const double values[] = {frame->origin.x, frame->origin.y, frame->origin.z, reference->x, reference->y,
                           reference->z,    frame->axes.m[6], frame->axes.m[7], frame->axes.m[8]};
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  const double* z = &frame->axes.m[6];
  return std::fabs(std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]) - 1.0) <= kTurnPlaneTol;
}

}  // namespace

// ---- Extending to the axes ---------------------------------------------------------

ErrorKind TurnExtendToAxes(const Trace_t* source, Trace_t** out) {
  if (source == nullptr || out == nullptr || source->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (TurnTraceIsFinite(source) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner pieces;
  ErrorKind rc = ClipCopy(source, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (pieces.list == nullptr || TraceListCount(pieces.list) != 1) return ErrorFail(ERR_FAILED, kSrc);
  TraceOwner piece(TurnTakeOnlyTrace(&pieces.list));
  if (TraceIsClosedXY(piece.trace)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t s = StartOf(piece.trace), e = EndOf(piece.trace);
  if (!((OnFace(s) && OnAxis(e)) || (OnAxis(s) && OnFace(e)))) {
    rc = JoinEndsToAxes(piece.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = piece.Release();
  return ERR_OK;
}

ErrorKind TurnExtendLongestToAxes(const Trace_t* source, Trace_t** out) {
  if (source == nullptr || out == nullptr || source->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (TurnTraceIsFinite(source) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box;
  TraceBox(source, &box);
  ErrorKind rc = ERR_OK;
  if (TraceIsClosedXY(source)) {
    const bool touchesFace = std::fabs(box.min[0]) <= kTurnOffAxis && box.min[1] > kTurnOffAxis;
    const bool touchesAxis = std::fabs(box.min[1]) <= kTurnOffAxis && box.min[0] > kTurnOffAxis;
    if (touchesFace || touchesAxis) {
      rc = TraceCopy(source, out);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
  }
  TraceListOwner pieces;
  rc = ClipCopy(source, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (pieces.list == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  // The longest piece; a later one must be strictly longer to win.
  TraceListNode_t* best = nullptr;
  rc = TurnLongestTrace(pieces.list, &best);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner piece(best->trace);
  best->trace = nullptr;
  if (piece.trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  if (TraceIsClosedXY(piece.trace)) return ErrorFail(ERR_BAD_ARG, kSrc);

  const Vec3_t s = StartOf(piece.trace), e = EndOf(piece.trace);
  if ((OnAxis(s) || OnFace(s)) && (OnAxis(e) || OnFace(e))) {
    *out = piece.Release();
    return ERR_OK;
  }
  const bool flatX = box.max[0] - box.min[0] <= kTurnOffAxis;
  const bool flatY = box.max[1] - box.min[1] <= kTurnOffAxis;
  if (flatX && flatY) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (flatX || flatY) {
    // A straight line along an axis: over the top from the face down to
    // the axis.
    TraceOwner corner;
    rc = TraceCreateLike(piece.trace, &corner.trace);
    if (rc == ERR_OK) rc = TurnAppendPoint(0.0, box.max[1], box.max[2], corner.trace);
    if (rc == ERR_OK) rc = TurnAppendPoint(box.max[0], box.max[1], box.max[2], corner.trace);
    if (rc == ERR_OK) rc = TurnAppendPoint(box.max[0], 0.0, box.max[2], corner.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *out = corner.Release();
    return ERR_OK;
  }
  rc = JoinEndsToAxes(piece.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = piece.Release();
  return ERR_OK;
}

// ---- Closing on the axes and removing the runs along them ---------------------------

ErrorKind TurnCloseOnAxes(Trace_t* profile) {
  if (profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (profile->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (TurnTraceIsFinite(profile) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t origin{0.0, 0.0, 0.0};
  const Vec3_t s = StartOf(profile), e = EndOf(profile);
  // Every case works on a copy, so that a failure leaves the profile as it
  // was; the result's vertices replace the profile's at the end.
  TraceOwner work;
  ErrorKind rc = TraceCopy(profile, &work.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (TraceIsClosedXY(profile)) {
    // Only the start moves.
  } else if ((OnFace(s) && OnAxis(e)) || (OnAxis(s) && OnFace(e))) {
    rc = CloseThroughOrigin(work.trace);
  } else if ((OnFace(s) && OnFace(e)) || (OnAxis(s) && OnAxis(e))) {
    // Both ends on the face: the lower end moves off the face and drops to
    // the axis. Both on the axis: the end nearer the face moves off the axis
    // and runs over to the face. Either way the region closes through the
    // origin without a run of no width along the line the ends lie on.
    const bool onFace = OnFace(s) && OnFace(e);
    const bool reversed = onFace ? e.y > s.y : e.x > s.x;
    if (reversed) RingReverse(work.trace);
    TraceVertex_t* last = TraceLastVertex(work.trace);
    if (onFace) {
      last->x += kTurnCloseShift;
      if (!OnAxis(TraceVertexPos(last))) rc = TurnAppendPoint(last->x, 0.0, last->z, work.trace);
    } else {
      last->y += kTurnCloseShift;
      if (!OnFace(TraceVertexPos(last))) rc = TurnAppendPoint(0.0, last->y, last->z, work.trace);
    }
    if (rc == ERR_OK) rc = CloseThroughOrigin(work.trace);
    if (reversed) RingReverse(work.trace);
  } else {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (rc == ERR_OK) rc = TraceSetStartNearest(0, &origin, work.trace);
  // A start set at an existing vertex repeats it; the region keeps no
  // segment without length.
  if (rc == ERR_OK) rc = TraceRemoveZeroSegments(&work.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work.trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The closed copy's vertices become the profile's: its nodes move over,
  // the profile's own go back to the copy, which is released.
  if (work.trace->payloadSize != profile->payloadSize || work.trace->arena != profile->arena) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  rc = RingClear(profile);
  if (rc == ERR_OK) rc = RingAppendRing(work.trace, profile);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnRemoveAxisRuns(double a, double b, Trace_t** profile) {
  if (profile == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* trace = *profile;
  if (trace == nullptr || RingCount(trace) <= 3) return ERR_OK;
  std::vector<RingNode_t*> nodes;
  RingNode_t* n = trace->nodes;
  do {
    nodes.push_back(n);
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  const bool closed = TraceIsClosedXY(trace) != 0;
  // A closed profile is walked round without its repeated end vertex.
  const size_t m = closed ? nodes.size() - 1 : nodes.size();
  auto onX = [&](size_t i) { return std::fabs(TraceNodeVertex(nodes[i])->x - a) <= kTolZero; };
  auto onY = [&](size_t i) { return std::fabs(TraceNodeVertex(nodes[i])->y - b) <= kTolZero; };
  // The marks are kept beside the trace, so the vertices' flags take no part.
  std::vector<bool> marked(nodes.size(), false);
  for (size_t i = 0; i < m; ++i) {
    if (!closed && (i == 0 || i == m - 1)) {
      const size_t j = i == 0 ? 1 : m - 2;
      marked[i] = (onX(i) && onX(j)) || (onY(i) && onY(j));
      continue;
    }
    const size_t p = (i + m - 1) % m, q = (i + 1) % m;
    marked[i] = (onX(p) && onX(i) && onX(q)) || (onY(p) && onY(i) && onY(q)) ||
                (onX(p) && onX(i) && onY(i) && onY(q)) || (onY(p) && onY(i) && onX(i) && onX(q));
  }
  if (closed) marked[m] = marked[0];
  size_t left = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!marked[i]) ++left;
  }
  if (left == 0) {
    RingDestroy(profile);
    return ERR_OK;
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (marked[i]) RingRecycleNodeUnchecked(nodes[i], trace);
  }
  // A closed profile whose start went keeps closed at its new start.
  if (closed && marked[0]) {
    TraceVertex_t first;
    TraceVertexLoad(trace, trace->nodes, &first);
    TraceAddVertex(trace, &first);
  }
  return ERR_OK;
}

// ---- Splitting at the axes, lowest radius, lifting ends ----------------------------

ErrorKind TurnSplitAtAxes(TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (TurnListIsFinite(*list) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t origin{0.0, 0.0, 0.0}, axisEnd{kTurnAxisReach, 0.0, 0.0}, faceEnd{0.0, kTurnAxisReach, 0.0};
  TraceListOwner lines;
  TraceListNode_t* line = nullptr;
  ErrorKind rc = TraceListLineCreate(&origin, &axisEnd, &line, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendTyped(line, &lines.list);
  rc = TraceListLineCreate(&origin, &faceEnd, &line, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendTyped(line, &lines.list);
  TurnCrossings crossings;
  rc = crossings.Create();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner pieces;
  TraceListNode_t* n = *list;
  do {
    if (n->trace != nullptr) rc = TurnSplitAtCutters(n->trace, lines.list, crossings.a, &pieces.list);
    n = TraceListNext(n);
  } while (rc == ERR_OK && n != *list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceFreeList(list);
  *list = pieces.Release();
  return ERR_OK;
}

ErrorKind TurnLowestRadius(const Trace_t* profile, double* out) {
  if (profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double lowest = DBL_MAX;
  if (profile->nodes != nullptr) {
    const RingNode_t* n = profile->nodes;
    do {
      const double y = TraceNodeVertex(n)->y;
      if (y != 0.0 && y < lowest) lowest = y;
      n = RingNodeNext(n);
    } while (n != profile->nodes);
  }
  if (out != nullptr) *out = lowest;
  return ERR_OK;
}

ErrorKind TurnNestLiftEnds(int32_t skipSelf, double minimumY, TraceNestNode_t* node) {
  if (node == nullptr || node->boundary == nullptr) return ERR_OK;
  if (node->children != nullptr) {
    TraceNestNode_t* child = node->children;
    do {
      const ErrorKind rc = TurnNestLiftEnds(0, minimumY, child);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      child = TraceNestNext(child);
    } while (child != node->children);
  }
  if (skipSelf == 0) {
    TraceVertex_t* last = TraceLastVertex(node->boundary);
    if (last != nullptr && last->y < minimumY) last->y = minimumY;
  }
  return ERR_OK;
}

// ---- Part space to the turning plane ----------------------------------------------

ErrorKind TurnProfilesToPlane(const CvFrame_t* frame, const Vec3_t* reference, const TraceListNode_t* list,
                              TraceListNode_t** outList, CvFrame_t* outFrame) {
  if (list == nullptr || outList == nullptr || outFrame == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Each trace is copied and checked while it is at hand; the copies wait in
  // a list of their own, so a failure at any trace leaves *outList as it
  // was. The copies are mapped with d = 0 until the first trace in a plane
  // y = constant shows that d is needed; those made before it are shifted
  // then.
  CvFrame_t plane;
  PlaneFrame(0.0, &plane);
  bool needsOffset = false;
  TraceListOwner copies;
  const TraceListNode_t* n = list;
  do {
    if (n->trace == nullptr || n->trace->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
    // The tests read the copy, which holds the same vertices: the trace is
    // read from memory once.
    TraceOwner copy;
    ErrorKind rc = TraceCopy(n->trace, &copy.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const Trace_t* t = copy.trace;
    int32_t planar = 0;
    Vec3_t normal{0.0, 0.0, 0.0};
    rc = TracePlaneNormal(kTurnPlaneTol, t, &planar, &normal);
    // The plane test's answer counts only for a trace of finite
    // coordinates, which the mapping into the plane checks vertex by vertex.
    const Vec3_t start = StartOf(t);
    if (MapToPlane(copy.trace) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
    // A line or a trace without a second direction lies in some plane.
    if (rc == ERR_NO_INTERSECTION || rc == ERR_DEGENERATE) {
      planar = 1;
      normal = Vec3_t{0.0, 0.0, 0.0};
    } else if (rc != ERR_OK) {
      return ErrorFail(rc, kSrc);
    }
    if (planar == 0) return ErrorFail(ERR_NOT_ORTHOGONAL, kSrc);
    if (std::fabs(std::fabs(normal.y) - 1.0) > kTurnPlaneTol) {
      if (std::fabs(start.y) > kTolZero) return ErrorFail(TURN_ERR_PLANE, kSrc);
    } else if (!needsOffset) {
      if (!UsableFrame(frame, reference)) return ErrorFail(ERR_BAD_ARG, kSrc);
      needsOffset = true;
      PlaneFrame(PlaneOffset(frame, reference), &plane);
      // The frame's origin moves along its X axis, the turning x: the
      // positions of the copies made so far move by -d, as the transform
      // would have placed them.
      ShiftListX(-plane.origin.z, copies.list);
    }
    ShiftX(-plane.origin.z, copy.trace);
    rc = TraceListAppend(copy.trace, &copies.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    copy.Release();
    n = TraceListNext(n);
  } while (n != list);
  BsListAppendListTyped(copies.Release(), outList);
  *outFrame = plane;
  return ERR_OK;
}

void TurnPointToPlane(const CvFrame_t* frame, const Vec3_t* reference, const Vec3_t* point, Vec3_t* out,
                      CvFrame_t* outFrame) {
  if (point == nullptr || out == nullptr) return;
  const double d = PlaneOffset(frame, reference);
  *out = Vec3_t{point->z - d, point->x, point->y};
  if (outFrame != nullptr) PlaneFrame(d, outFrame);
}

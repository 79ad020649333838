/*
 * Edits traces in place and relates them to planes and frames. Traces and lists are both closed
 * rings of nodes, so EachVertex and EachTrace carry the plain walks, and a list operation mostly
 * applies its single-trace counterpart to each node. The orientation functions that report an
 * error walk by hand, so that they can return from the middle. Mirroring or translating a list
 * ends with Stamp on its head. The plane functions give back a position or a new trace, while the
 * local frame functions build a frame first and then move the geometry into it.
 */
#include "trace/traceListTransform.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "base/geomath.h"
#include "base/mopid.h"
#include "base/pln.h"
#include "trace/traceArcFit.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/traceSide.h"
#include "trace/traceTransform.h"

namespace {

const char kSrc[] = "src/traceListTransform";

// Plane tests of the projection: the angular tolerance of the trace's own
// plane and of two normals being parallel.
constexpr double kPlaneTol = 5e-7;

// The ring has no null end, so the walk runs until it is back at the head and tests after the
// step. The next node is read after f returns: f may change the vertex but must leave its node in
// the ring.
template <typename F>
void EachVertex(Trace_t* trace, F f) {
  if (trace == nullptr || trace->nodes == nullptr) return;
  RingNode_t* n = trace->nodes;
  do {
    f(TraceNodeVertex(n));
    n = RingNodeNext(n);
  } while (n != trace->nodes);
}

// The same walk over the list ring. f may reverse the trace of a node, which is a ring of its own,
// but must not unlink the node. It is also called for nodes whose trace is null.
template <typename F>
void EachTrace(TraceListNode_t* list, F f) {
  if (list == nullptr) return;
  TraceListNode_t* n = list;
  do {
    f(n);
    n = TraceListNext(n);
  } while (n != list);
}

void Stamp(TraceListNode_t* list) {
  if (list != nullptr) list->changeStamp = MopNextId();
}

}  // namespace

void TraceMirror(Trace_t* trace, int32_t type, const Vec3_t* point) {
  if (point == nullptr || type < 0 || type > 2) return;
  // Reflection about a coordinate c is 2c - v: with the point at z 5, a vertex at z 8 goes to 2.
  // The vertex order stays, so a loop mirrored in x or y turns the other way in XY afterwards.
  EachVertex(trace, [&](TraceVertex_t* v) {
    if (type == 0) v->z = 2 * point->z - v->z;
    if (type == 1) v->y = 2 * point->y - v->y;
    if (type == 2) v->x = 2 * point->x - v->x;
  });
}

void TraceListMirror(TraceListNode_t* list, int32_t type, const Vec3_t* point) {
  if (list == nullptr) return;
  EachTrace(list, [&](TraceListNode_t* n) { TraceMirror(n->trace, type, point); });
  Stamp(list);
}

void TraceTranslate(Trace_t* trace, const Vec3_t* vector) {
  if (vector == nullptr) return;
  // The aux points are touched only when the trace's payload reaches the full size of
  // TraceVertex_t; on a shorter payload they would lie past the node's data.
  const bool aux = TraceHasField(trace, sizeof(TraceVertex_t));
  EachVertex(trace, [&](TraceVertex_t* v) {
    v->x += vector->x;
    v->y += vector->y;
    v->z += vector->z;
    if (aux) {
      v->auxPoint0 = geo::Add(v->auxPoint0, *vector);
      v->auxPoint1 = geo::Add(v->auxPoint1, *vector);
    }
  });
}

void TraceListTranslate(TraceListNode_t* list, const Vec3_t* vector) {
  if (list == nullptr) return;
  EachTrace(list, [&](TraceListNode_t* n) { TraceTranslate(n->trace, vector); });
  Stamp(list);
}

ErrorKind TraceGroupsTranslateCopy(const Vec3_t* vector, TraceListListNode_t* groups, TraceListNode_t** out) {
  if (groups == nullptr || out == nullptr || vector == nullptr) return ERR_OK;
  TraceListListNode_t* g = groups;
  do {
    // The group's own traces move first and the copy is taken from them, so originals and copies
    // end at the same place. After a failure the groups reached so far stay moved and the copies
    // already appended stay in *out.
    TraceListTranslate(g->traces, vector);
    TraceListNode_t* copy = nullptr;
    const ErrorKind rc = TraceListCopy(g->traces, &copy);
    if (rc != ERR_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
    if (copy != nullptr) BsListAppendListTyped(copy, out);
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != groups);
  return ERR_OK;
}

void TraceShiftZ(double value, Trace_t* trace) {
  EachVertex(trace, [&](TraceVertex_t* v) { v->z += value; });
}

void TraceListAssignZ(double value, TraceListNode_t* list) {
  EachTrace(list, [&](TraceListNode_t* n) { TraceSetZ(value, n->trace); });
}

void TraceListSetVertexFlags(int32_t flags, TraceListNode_t* list) {
  EachTrace(list, [&](TraceListNode_t* n) { TraceSetVertexFlags(flags, n->trace); });
}

void TraceListCloseGaps(double gap, TraceListNode_t* list) {
  EachTrace(list, [&](TraceListNode_t* n) { TraceCloseGap(gap, n->trace); });
}

ErrorKind TraceListReverse(TraceListNode_t* list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // This turns the direction of each trace; the order of the nodes in the list stays.
  EachTrace(list, [](TraceListNode_t* n) {
    if (n->trace != nullptr) RingReverse(n->trace);
  });
  return ERR_OK;
}

void TraceListOrientAll(int32_t flag, TraceListNode_t* list) {
  EachTrace(list, [&](TraceListNode_t* n) {
    int32_t o = 0;
    // A trace whose orientation cannot be determined is passed over, so it does not keep the rest
    // of the list from being oriented.
    if (n->trace == nullptr || TraceOrientation(n->trace, &o) != ERR_OK) return;
    if ((flag != 0 && o == -1) || (flag == 0 && o == 1)) RingReverse(n->trace);
  });
}

ErrorKind TraceListOrientTo(int32_t orientation, TraceListNode_t* list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      int32_t o = 0;
      const ErrorKind rc = TraceOrientation(n->trace, &o);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // Any value other than the wanted one leads to a reversal, whereas TraceListOrientAll acts
      // on 1 and -1 alone. An error ends the walk, and traces reversed before it stay reversed.
      if (o != orientation) RingReverse(n->trace);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind TraceListOrientByTurn(int32_t flag, TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      int32_t side = 0;
      const ErrorKind rc = TraceAuxPointSide(n->trace, &side);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (side == -1) RingReverse(n->trace);
    }
    n = TraceListNext(n);
  } while (n != list);
  // The second reversal turns the outcome round: a trace reversed in the loop gets its old
  // direction back and one left alone is turned. The list is not null here, the one case in which
  // TraceListReverse fails.
  if (flag == 1) TraceListReverse(list);
  return ERR_OK;
}

int32_t TraceVertexKind(const int32_t* flags) {
  if (flags == nullptr) return 1;
  if ((*flags & TRACE_VF_BREAK) != 0) return 1;
  return (*flags & TRACE_VF_KIND2) != 0 ? 2 : 1;
}

ErrorKind TracePlaneIntersectNearest(const Trace_t* trace, const Vec3_t* planePoint, const Vec3_t* normal,
                                     TracePosition_t* position, int32_t* found) {
  if (found != nullptr) *found = 0;
  if (trace == nullptr) return ERR_OK;
  if (planePoint == nullptr || normal == nullptr || position == nullptr || found == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double best = DBL_MAX;
  RingNode_t* cursor = nullptr;
  TraceSegment_t seg{};
  // Keeps a candidate only if it is strictly nearer, so of two at the same distance the first one
  // met stays. seg is captured by reference, which makes the stored node the start of the segment
  // being tested. The caller's position is not written until there is a hit.
  auto consider = [&](const Vec3_t& p, double param) {
    const double d = geo::DistXY(p, *planePoint);
    if (!(d < best)) return;
    best = d;
    *found = 1;
    position->trace = const_cast<Trace_t*>(trace);
    position->node = seg.startNode;
    position->x = p.x;
    position->y = p.y;
    position->z = p.z;
    position->param = param;
  };
  while (TraceNextSegment(trace, &cursor, &seg)) {
    const Vec3_t p0 = TraceVertexPos(seg.vertex[0]), p1 = TraceVertexPos(seg.vertex[1]);
    if (seg.kind == TRACE_SEG_LINE) {
      Vec3_t x;
      double t = 0.0;
      int32_t hit = 0;
      const ErrorKind rc = PlnIntersectLine(&p0, &p1, planePoint, normal, &x, &t, &hit);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // The range test holds the crossing to the segment itself: a t of 1.2 lies beyond its end
      // and is dropped.
      if (hit && t >= 0.0 && t <= 1.0) consider(x, t);
    } else if (TraceSegmentIsArc(&seg)) {
      const Vec3_t p2 = TraceVertexPos(seg.vertex[2]);
      Vec3_t x1, x2;
      double f1 = 0, f2 = 0;
      int32_t count = 0;
      const ErrorKind rc = seg.kind == TRACE_SEG_ARC
                               ? PlnXArc3Pt(&p0, &p1, &p2, planePoint, normal, &x1, &f1, &x2, &f2, &count)
                               : PlnXCircle3Pt(&p0, &p1, &p2, planePoint, normal, &x1, &f1, &x2, &f2, &count);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // A plane can cut an arc or a circle twice, and both points compete for the nearest place.
      if (count >= 1) consider(x1, f1);
      if (count >= 2) consider(x2, f2);
    }
  }
  return ERR_OK;
}

ErrorKind TraceProjectOntoPlane(const Trace_t* trace, const Vec3_t* planePoint, const Vec3_t* normal,
                                double tolerance, Trace_t** out) {
  if (trace == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (planePoint == nullptr || normal == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A unit copy of the normal is needed because the dot products below are read as a cosine and as
  // heights along the normal.
  Vec3_t n = *normal;
  ErrorKind rc = VecNormalize(&n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t own = n;
  int32_t planar = 1;
  // Fewer than three vertices fix no plane of their own, so own keeps the value n and the copying
  // branch is taken. ERR_NO_INTERSECTION from TracePlaneNormal is handled the same way instead of
  // being reported.
  if (RingCount(trace) >= 3) {
    rc = TracePlaneNormal(kPlaneTol, trace, &planar, &own);
    if (rc == ERR_NO_INTERSECTION) {
      own = n;
      planar = 1;
    } else if (rc != ERR_OK) {
      return ErrorFail(rc, kSrc);
    }
  }
  Trace_t* result = nullptr;
  auto projectAll = [&](Trace_t* t) {
    EachVertex(t, [&](TraceVertex_t* v) {
      const Vec3_t q = TraceVertexPos(v);
      Vec3_t foot = q;
      double d = 0.0;
      if (PlnProjectPoint(planePoint, &n, &q, &d, &foot) == ERR_OK) TraceVertexSetPos(v, foot);
    });
  };
  // The outer fabs accepts normals pointing opposite ways: a dot product of -1 gives a difference
  // of 0. A tilt of 60 degrees gives 0.5 and goes to the other branch.
  if (planar && std::fabs(std::fabs(geo::Dot(own, n)) - 1.0) <= kPlaneTol) {
    rc = TraceCopy(trace, &result);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const TraceVertex_t* first = TraceFirstVertex(trace);
    const double h0 = first != nullptr ? geo::Dot(TraceVertexPos(first), n) : 0.0;
    if (std::fabs(h0 - geo::Dot(*planePoint, n)) > kTraceSamePoint) projectAll(result);
  } else {
    // An arc projected at a slant becomes part of an ellipse, which three arc vertices cannot
    // describe. The trace is therefore broken into a polyline first, its vertices are projected,
    // and arcs are fitted last, to the points in their final place.
    rc = TraceToPolyline(tolerance, trace, &result);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    projectAll(result);
    rc = TraceArcFitTrace(tolerance, kTraceSamePoint, result);
    if (rc != ERR_OK) {
      RingDestroy(&result);
      return ErrorFail(rc, kSrc);
    }
  }
  *out = result;
  return ERR_OK;
}

ErrorKind TraceToLocalFrame(Trace_t* trace, const Vec3_t* normal, CvFrame_t* frame) {
  if (trace == nullptr || normal == nullptr || frame == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The frame is built in a local, so the caller's frame and trace are untouched if either step
  // fails. The tangent is just an output TraceEndTangent asks for; the axes come from the normal
  // alone.
  CvFrame_t f;
  Vec3_t tangent;
  ErrorKind rc = TraceEndTangent(0, trace, &f.origin, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = Mat3FromZAxis(normal, &f.axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *frame = f;
  TraceTransform(0, frame, trace);
  return ERR_OK;
}

ErrorKind TraceListToLocalFrame(TraceListNode_t* list, const Vec3_t* normal, CvFrame_t* frame) {
  if (list == nullptr || normal == nullptr || frame == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The origin comes from the first trace alone and one frame serves the whole list, so the traces
  // keep their places relative to each other.
  CvFrame_t f;
  Vec3_t tangent;
  ErrorKind rc = TraceEndTangent(0, list->trace, &f.origin, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = Mat3FromZAxis(normal, &f.axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *frame = f;
  TraceListTransform(0, frame, list);
  return ERR_OK;
}

// Walks along feature edges.
#include "mesh/MeshFeatureWalk.h"

#include <cfloat>
#include <cmath>

#include "base/geomath.h"
#include "mesh/MeshEdgeClass.h"
#include "trace/traceChain.h"
#include "trace/traceMeasure.h"

using namespace geo;

namespace {

// Follows feature edges from vertex to vertex and collects the points passed in a trace. The chain
// and line walks choose their next vertex with LevelStep, which prefers the smallest change in
// height; WalkPath takes the first usable edge in list order instead. The walks share the
// MESH_F_MARK flag on vertices, which stops them from running round a loop forever. Marks are
// cleared on the whole mesh when a walk ends, so marks a caller had set on vertices are lost. A
// walk that fails destroys its unfinished trace.
const char kSrc[] = "src/MeshFeatureWalk";

void ClearVertexMarks(Mesh_t* mesh) {
  for (int32_t i = 0; i < mesh->vertexCount; ++i) mesh->vertices[i].flags &= ~MESH_F_MARK;
}

// v must be an end of e; for any other vertex this returns end0.
MeshVertex_t* OtherEnd(const MeshEdge_t* e, const MeshVertex_t* v) { return e->end0 == v ? e->end1 : e->end0; }

// A null *trace is allowed: the walks start from null and get their trace with the first point.
ErrorKind Add(const MeshVertex_t* v, Trace_t** trace) {
  const Vec3_t p = MeshVertexPoint(v);
  const ErrorKind rc = TraceAddPoint(&p, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

bool Closes(const Trace_t* t) {
  // Two points or fewer never count as a loop, so one very short edge does not end a walk. The
  // distance is compared squared, against 1e-14.
  if (RingCount(t) <= 2) return false;
  const Vec3_t a = TraceVertexPos(TraceFirstVertex(t)), b = TraceVertexPos(TraceLastVertex(t));
  return Len2(Sub(a, b)) < kFeatureWalkClosed * kFeatureWalkClosed;
}

// The feature neighbour of v other than previous whose height differs least
// (the first on ties); unmarked unless it is the allowed vertex.
MeshVertex_t* LevelStep(const MeshVertex_t* v, const MeshVertex_t* previous, const MeshVertex_t* allowed,
                        bool skipMarked) {
  MeshVertex_t* best = nullptr;
  double bestDz = DBL_MAX;
  for (int32_t k = 0; k < v->edgeListCount; ++k) {
    const MeshEdge_t* e = v->edgeList[k];
    if (e == nullptr || MeshEdgeIsFeature(e) != 1) continue;
    MeshVertex_t* n = OtherEnd(e, v);
    // Leaving out previous keeps the walk from turning back, so at a dead end the result is null.
    if (n == nullptr || n == v || n == previous) continue;
    // The allowed vertex may be taken although marked; this is how WalkLine can reach its stop
    // vertex again and close a loop.
    if (skipMarked && (n->flags & MESH_F_MARK) && n != allowed) continue;
    const double dz = std::fabs(n->z - v->z);
    // The strict comparison keeps the first of equals: from z = 5 with neighbours at 5.5, 4.75 and
    // 5.25, the differences are 0.5, 0.25 and 0.25, and 4.75 is chosen.
    if (dz < bestDz) {
      bestDz = dz;
      best = n;
    }
  }
  return best;
}

}  // namespace

ErrorKind MeshWalkFeatureChain(Mesh_t* mesh, MeshVertex_t* start, MeshVertex_t* previous, MeshVertex_t* current,
                               Trace_t** out) {
  if (mesh == nullptr || current == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  ErrorKind rc = ERR_OK;
  current->flags |= MESH_F_MARK;
  for (;;) {
    // Marked neighbours are not skipped here: one may be chosen, is added to the trace and then
    // ends the walk.
    MeshVertex_t* next = LevelStep(current, previous, nullptr, false);
    if (next == nullptr) break;
    if (*out == nullptr) rc = Add(start != nullptr ? start : current, out);
    if (rc == ERR_OK) rc = Add(next, out);
    // Tested after the point is added, so the vertex that closes the loop is part of the trace. rc
    // comes first because Closes reads the trace.
    if (rc != ERR_OK || next == start || (next->flags & MESH_F_MARK) || Closes(*out)) break;
    next->flags |= MESH_F_MARK;
    previous = current;
    current = next;
  }
  ClearVertexMarks(mesh);
  if (rc != ERR_OK) {
    RingDestroy(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

// One path from `from` leaving along `first`.
ErrorKind WalkPath(Mesh_t* mesh, MeshEdge_t* first, MeshVertex_t* from, MeshEdge_t* toEdge, MeshVertex_t* toVertex,
                   bool stopNearTarget, Trace_t** out) {
  *out = nullptr;
  ErrorKind rc = Add(from, out);
  MeshVertex_t* prev = from;
  MeshVertex_t* v = OtherEnd(first, from);
  MeshEdge_t* taken = first;
  bool firstStep = true;
  while (rc == ERR_OK && v != nullptr) {
    // On taking the target edge the trace ends with toVertex, whichever end of that edge the walk
    // would have reached. A null toEdge never matches.
    if (taken == toEdge) {
      rc = Add(toVertex, out);
      break;
    }
    rc = Add(v, out);
    // The starting vertex is never marked, so coming back to it needs its own test.
    if (rc != ERR_OK || v == from || (v->flags & MESH_F_MARK) || Closes(*out)) break;
    // Applies to the first step alone, and only for the second path of MeshWalkFeaturePath, which
    // can arrive at the target vertex without taking toEdge.
    if (firstStep && stopNearTarget &&
        (v == toVertex || Dist(MeshVertexPoint(v), MeshVertexPoint(toVertex)) <= kFeatureWalkClosed)) {
      break;
    }
    firstStep = false;
    v->flags |= MESH_F_MARK;
    MeshEdge_t* step = nullptr;
    for (int32_t k = 0; k < v->edgeListCount && step == nullptr; ++k) {
      MeshEdge_t* e = v->edgeList[k];
      if (e == nullptr || e == taken || MeshEdgeIsFeature(e) != 1) continue;
      MeshVertex_t* n = OtherEnd(e, v);
      // prev is tested apart from the mark because on the first step it is the unmarked starting
      // vertex, which a second edge between the same two vertices would otherwise lead back to.
      if (n != nullptr && n != prev && !(n->flags & MESH_F_MARK)) step = e;
    }
    if (step == nullptr) break;
    prev = v;
    taken = step;
    v = OtherEnd(step, v);
  }
  ClearVertexMarks(mesh);
  if (rc != ERR_OK) {
    RingDestroy(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind MeshWalkFeaturePath(Mesh_t* mesh, MeshEdge_t* fromEdge, MeshVertex_t* fromVertex, MeshEdge_t* toEdge,
                              MeshVertex_t* toVertex, Trace_t** out) {
  if (mesh == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (fromEdge == toEdge && fromVertex == toVertex) return ERR_OK;
  if (fromEdge == nullptr || fromVertex == nullptr || toVertex == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* a = nullptr;
  Trace_t* b = nullptr;
  ErrorKind rc = WalkPath(mesh, fromEdge, fromVertex, toEdge, toVertex, false, &a);
  MeshEdge_t* other = nullptr;
  for (int32_t k = 0; k < fromVertex->edgeListCount && other == nullptr; ++k) {
    MeshEdge_t* e = fromVertex->edgeList[k];
    if (e != nullptr && e != fromEdge && MeshEdgeIsFeature(e) == 1) other = e;
  }
  if (rc == ERR_OK && other != nullptr) rc = WalkPath(mesh, other, fromVertex, toEdge, toVertex, true, &b);
  if (rc != ERR_OK) {
    RingDestroy(&a);
    RingDestroy(&b);
    return ErrorFail(rc, kSrc);
  }
  // A missing path keeps DBL_MAX and so loses to one that was measured. After the swap b holds the
  // loser, which is destroyed.
  double la = DBL_MAX, lb = DBL_MAX;
  if (a != nullptr) TraceLength(a, &la);
  if (b != nullptr) TraceLength(b, &lb);
  if (lb <= la) std::swap(a, b);
  RingDestroy(&b);
  *out = a;
  return ERR_OK;
}

namespace {

// Walks on from v (coming from prev) along level feature steps; stop, when
// given, ends the walk on reaching it.
ErrorKind WalkLine(MeshVertex_t* prev, MeshVertex_t* v, const MeshVertex_t* stop, Trace_t** trace,
                   MeshVertex_t** last) {
  *last = v;
  for (;;) {
    MeshVertex_t* next = LevelStep(v, prev, stop, true);
    if (next == nullptr) return ERR_OK;
    const Vec3_t p = MeshVertexPoint(next);
    // A step shorter than the limit adds no point, but the walk still moves on to the vertex.
    if (Dist(p, TraceVertexPos(TraceLastVertex(*trace))) > kFeatureWalkSamePoint) {
      const ErrorKind rc = Add(next, trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    *last = next;
    if (next == stop || Closes(*trace)) return ERR_OK;
    next->flags |= MESH_F_MARK;
    prev = v;
    v = next;
  }
}

ErrorKind AppendAfter(Trace_t* head, const Trace_t* tail) {
  const RingNode_t* n = tail->nodes;
  // Goes once round the tail's ring, which must not be empty, and copies its vertices; the tail
  // itself stays unchanged. A point that meets the end of head is dropped, so the joint appears
  // once.
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    if (Dist(TraceVertexPos(v), TraceVertexPos(TraceLastVertex(head))) > kFeatureWalkSamePoint) {
      const ErrorKind rc = TraceAddVertex(head, v);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = RingNodeNext(n);
  } while (n != tail->nodes);
  return ERR_OK;
}

}  // namespace

ErrorKind MeshWalkFeatureLine(Mesh_t* mesh, MeshEdge_t* edge, Trace_t** out) {
  if (mesh == nullptr || edge == nullptr || out == nullptr || edge->end0 == nullptr || edge->end1 == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *out = nullptr;
  Trace_t* first = nullptr;
  Trace_t* second = nullptr;
  MeshVertex_t* firstEnd = nullptr;
  MeshVertex_t* secondEnd = nullptr;
  ErrorKind rc = Add(edge->end0, &first);
  if (rc == ERR_OK) rc = Add(edge->end1, &first);
  // end1 is marked so that the walk cannot pass it again; end0 stays unmarked and serves as the
  // stop that shows a closed line.
  edge->end1->flags |= MESH_F_MARK;
  if (rc == ERR_OK) rc = WalkLine(edge->end0, edge->end1, edge->end0, &first, &firstEnd);
  const bool closed = rc == ERR_OK && (firstEnd == edge->end0 || Closes(first));
  if (rc == ERR_OK && !closed) {
    // The marks of the first walk are still set, so the second keeps off those vertices, except
    // firstEnd, where the two halves may meet.
    edge->end0->flags |= MESH_F_MARK;
    rc = Add(edge->end0, &second);
    if (rc == ERR_OK) rc = WalkLine(edge->end1, edge->end0, firstEnd, &second, &secondEnd);
    if (rc == ERR_OK && RingCount(second) > 1) {
      // Both halves were walked away from the edge. With first as 0, 1, 2 and second as 0, -1, -2,
      // the reversal gives -2, -1, 0, and putting first after it gives -2, -1, 0, 1, 2.
      RingReverse(second);
      int32_t pairing = 0;
      double distance = 0;
      rc = TraceNearestEnds(first, second, &pairing, &distance);
      if (rc == ERR_OK && pairing == 0) {
        rc = AppendAfter(first, second);
      } else if (rc == ERR_OK) {
        rc = AppendAfter(second, first);
        // The joined trace is now in second; the swap puts it in first, which is returned, and
        // leaves the used half to be destroyed below.
        if (rc == ERR_OK) std::swap(first, second);
      }
    }
  }
  ClearVertexMarks(mesh);
  RingDestroy(&second);
  if (rc != ERR_OK) {
    RingDestroy(&first);
    return ErrorFail(rc, kSrc);
  }
  *out = first;
  return ERR_OK;
}

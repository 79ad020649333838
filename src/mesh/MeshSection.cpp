// Plane sections and point queries of meshes.
#include "mesh/MeshSection.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/geomath.h"
#include "base/tol.h"
#include "mesh/MeshMeasure.h"
#include "trace/traceGraphJoin.h"
#include "mesh/Tri.h"
#include "trace/traceChain.h"
#include "trace/traceFilters.h"
#include "trace/traceMeasure.h"
#include "trace/traceRestart.h"
#include "trace/traceTransform.h"

using namespace geo;

namespace {

// Cuts meshes with a plane, casts rays at them and tests them against a closed trace. A plane
// section classes the vertices by side, collects the triangles at crossing or in-plane edges as
// starts, and walks from neighbour to neighbour, one trace per start not yet passed. The pieces
// are then joined, filtered by length and perhaps cut down to one curve before they reach the
// caller's list. MESH_F_MARK is shared state: it first keeps the starts unique, then means
// "walked", so it has to be clean before a section begins.
const char kSrc[] = "src/MeshSection";

// A direction component this small is parallel to its slab.
constexpr double kSlabParallel = 1e-6;
// Sections shorter than this are noise of the walk.
constexpr double kSectionMinLength = 1e-6;
// Selection and dropping distances, in multiples of the caller's tolerance.
constexpr double kSelectReach = 3.0;
constexpr double kDropLength = 10.0;

// Both triangles and edges are cleared; a mark left over from earlier use would make Usable turn a
// triangle away.
void ClearMarks(Mesh_t* mesh) {
  for (int32_t i = 0; i < mesh->triangleCount; ++i) mesh->triangles[i].flags &= ~MESH_F_MARK;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) mesh->edges[i].flags &= ~MESH_F_MARK;
}

// Takes null, so the result of Across can be passed straight in. While a walk runs, a marked
// triangle is one already walked.
bool Usable(const MeshTriangle_t* t) { return t != nullptr && !MeshIsHidden(t->flags) && !(t->flags & MESH_F_MARK); }

MeshTriangle_t* Across(const MeshEdge_t* e, const MeshTriangle_t* t) {
  if (e == nullptr) return nullptr;
  if (e->t0 == t) return e->t1;
  if (e->t1 == t) return e->t0;
  return nullptr;  // the edge does not touch the triangle
}

ErrorKind AddPoint(const Vec3_t& p, Trace_t** trace) {
  const ErrorKind rc = TraceAddPoint(&p, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// p1 belongs to edge e1 and p2 to e2; Walk relies on this pairing to tell the point it came in by
// from the one it leaves by. Only a count of 2 is used as a segment.
struct Cut {
  Vec3_t p1, p2;
  MeshEdge_t* e1 = nullptr;
  MeshEdge_t* e2 = nullptr;
  int32_t count = 0;
};

ErrorKind CutTriangle(const MeshTriangle_t* t, const Vec3_t* point, const Vec3_t* normal, Cut* c) {
  *c = Cut{};
  return TriPlaneCut(t, point, normal, &c->p1, &c->e1, &c->p2, &c->e2, &c->count);
}

// The ends may lie up to kSectionJoinGap apart, that distance included; a trace without vertices
// is not closed.
bool NearlyClosed(const Trace_t* t) {
  const TraceVertex_t* a = TraceFirstVertex(t);
  const TraceVertex_t* b = TraceLastVertex(t);
  return a != nullptr && b != nullptr && Dist(TraceVertexPos(a), TraceVertexPos(b)) <= kSectionJoinGap;
}

// One walk from the start triangle; the trace (or null) in *out.
ErrorKind Walk(MeshTriangle_t* t0, const Vec3_t* point, const Vec3_t* normal, Trace_t** out) {
  *out = nullptr;
  // Marked before the cut is tried, so the walk cannot enter its own start again, even when the
  // start gives no segment and *out stays null.
  t0->flags |= MESH_F_MARK;
  Cut c;
  if (CutTriangle(t0, point, normal, &c) != ERR_OK || c.count != 2) return ERR_OK;
  Trace_t* trace = nullptr;
  ErrorKind rc = AddPoint(c.p1, &trace);
  if (rc == ERR_OK) rc = AddPoint(c.p2, &trace);
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  MeshEdge_t* h = c.e1;
  MeshEdge_t* g = c.e2;
  // The first leg leaves through e2. A usable triangle across e1 is remembered as a sign that a
  // second leg is still owed; once that leg starts, pending is cleared, so the walk turns at most
  // once.
  MeshTriangle_t* pending = Usable(Across(h, t0)) ? Across(h, t0) : nullptr;
  MeshTriangle_t* cur = t0;
  for (;;) {
    MeshTriangle_t* next = Across(g, cur);
    if (Usable(next)) {
      next->flags |= MESH_F_MARK;
      Cut n;
      if (CutTriangle(next, point, normal, &n) != ERR_OK || n.count != 2) break;
      // The point not on the edge the walk came in by goes on; a cut that
      // misses that edge adds nothing.
      if (n.e1 == g) {
        rc = AddPoint(n.p2, &trace);
        g = n.e2;
      } else if (n.e2 == g) {
        rc = AddPoint(n.p1, &trace);
        g = n.e1;
      }
      if (rc != ERR_OK) break;
      // When neither cut edge was g, g is unchanged and leads back to the triangle just left. That
      // one is marked, so the next round is a dead end.
      cur = next;
      continue;
    }
    // A dead end: the walk came round, or turns back once to walk the other
    // way from the start.
    if (RingCount(trace) > 2 && NearlyClosed(trace)) {
      rc = TraceClose(trace);
      break;
    }
    if (pending == nullptr) break;
    // Points are added at the end of the trace, so it is turned to bring the start's p1 last. With
    // points p1, p2, p3 it becomes p3, p2, p1, and the second leg goes on from p1 across edge h.
    RingReverse(trace);
    cur = t0;
    g = h;
    pending = nullptr;
  }
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  // A closed trace of three points went there and back.
  if (RingCount(trace) == 3 && TraceIsClosed(trace)) RingRecycleNodeUnchecked(RingLastNode(trace), trace);
  *out = trace;
  return ERR_OK;
}

// Frees the node together with its trace and updates *list when the head goes. Callers must fetch
// the next node first.
void FreeNode(TraceListNode_t* node, TraceListNode_t** list) {
  BsListNode_t* head = *list;
  BsListRemove(node, &head);
  *list = static_cast<TraceListNode_t*>(head);
  RingDestroy(&node->trace);
  free(node);
}

// Keeps the best curve met so far at the head of the list and frees the others on the way; the
// list ends empty when no curve qualifies.
ErrorKind SelectOne(const Vec3_t* planePoint, const Vec3_t* endPoint, double tolerance, TraceListNode_t** list) {
  const double reach = kSelectReach * tolerance;
  double best = DBL_MAX;
  TraceListNode_t* n = *list;
  while (n != nullptr) {
    // The list is a ring, so coming back to the head means the end. This is read before anything
    // is freed, as n itself may go.
    TraceListNode_t* next = TraceListNext(n) == *list ? nullptr : TraceListNext(n);
    const TraceVertex_t* s = TraceFirstVertex(n->trace);
    const TraceVertex_t* e = TraceLastVertex(n->trace);
    bool better = false;
    if (s != nullptr && e != nullptr) {
      const Vec3_t S = TraceVertexPos(s), E = TraceVertexPos(e);
      const double J = Dist(*planePoint, S), L = Dist(*planePoint, E);
      if (endPoint != nullptr) {
        const double R = Dist(*endPoint, E), K = Dist(*endPoint, S);
        // The curve may run either way, so start and end are tried against the two points in both
        // orders. With tolerance 0.01 the reach is 0.03: J = 0.01 and R = 0.02 qualify with a sum
        // of 0.03, and a later curve with L + K = 0.015 replaces it. On equal sums the earlier
        // curve stays.
        const bool qualifies = (J <= reach && R <= reach) || (L <= reach && K <= reach);
        if (qualifies && (R + J < best || L + K < best)) {
          better = true;
          best = std::fmin(R + J, L + K);
        }
      } else {
        const bool qualifies = J <= reach || L <= reach;
        if (qualifies && (J < best || L < best)) {
          better = true;
          best = std::fmin(J, L);
        }
      }
    }
    if (better) {
      while (*list != n) FreeNode(*list, list);
    } else {
      FreeNode(n, list);
    }
    n = next;
  }
  return ERR_OK;
}

}  // namespace

ErrorKind MeshPlaneSection(const Vec3_t* planePoint, const Vec3_t* endPoint, const Vec3_t* normal, Mesh_t* mesh,
                           double tolerance, int32_t select, int32_t keepAbove, TraceListNode_t** out) {
  if (mesh == nullptr || planePoint == nullptr || normal == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ClearMarks(mesh);
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    MeshVertex_t& v = mesh->vertices[i];
    if (MeshIsHidden(v.flags)) continue;
    // With keepAbove, a vertex already classed as above keeps that class from an earlier call and
    // is not measured again.
    if (keepAbove && (v.flags & MESH_F_ABOVE_PLANE)) continue;
    // The normal is not normalised, so d is the distance times its length: with a normal of length
    // 10, a vertex 0.5 off the plane gives 5, and the kTolZero band narrows accordingly.
    const double d = Dot(Sub(MeshVertexPoint(&v), *planePoint), *normal);
    v.flags &= ~(MESH_F_ABOVE_PLANE | MESH_F_BELOW_PLANE);
    if (d > kTolZero) v.flags |= MESH_F_ABOVE_PLANE;
    if (d < -kTolZero) v.flags |= MESH_F_BELOW_PLANE;
  }
  auto side = [](const MeshVertex_t* v) {
    return (v->flags & MESH_F_ABOVE_PLANE) ? 1 : ((v->flags & MESH_F_BELOW_PLANE) ? -1 : 0);
  };
  std::vector<MeshTriangle_t*> candidates;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    MeshEdge_t& e = mesh->edges[i];
    if (MeshIsHidden(e.flags) || e.end0 == nullptr || e.end1 == nullptr) continue;
    const int32_t s0 = side(e.end0), s1 = side(e.end1);
    // The product is negative only for ends strictly on opposite sides. An edge with one end in
    // the plane (1 x 0) is neither case and gives no start.
    const bool crossing = s0 * s1 < 0, inPlane = s0 == 0 && s1 == 0;
    if (!crossing && !inPlane) continue;
    if (Usable(e.t0)) {
      e.t0->flags |= MESH_F_MARK;
      candidates.push_back(e.t0);
    }
    if (Usable(e.t1)) {
      e.t1->flags |= MESH_F_MARK;
      // Starting from both triangles of an in-plane edge could trace that edge twice, so t1 is
      // listed only if there is no t0. Otherwise it keeps its mark, which is not taken off below,
      // and the walks stay out of it.
      if (crossing || e.t0 == nullptr) candidates.push_back(e.t1);
    }
  }
  // So far the mark only kept a triangle from being listed twice. Walk reads it as "already
  // walked", so it must come off the starts first.
  for (MeshTriangle_t* t : candidates) t->flags &= ~MESH_F_MARK;
  TraceListNode_t* result = nullptr;
  ErrorKind rc = ERR_OK;
  for (MeshTriangle_t* t : candidates) {
    // An earlier walk passed through this triangle, so its segment is already in a trace.
    if (t->flags & MESH_F_MARK) continue;
    Trace_t* trace = nullptr;
    rc = Walk(t, planePoint, normal, &trace);
    if (rc == ERR_OK && trace != nullptr) {
      rc = TraceListAppend(trace, &result);
      if (rc != ERR_OK) RingDestroy(&trace);
    }
    if (rc != ERR_OK) break;
  }
  if (rc == ERR_OK && BsListCount(result) > 1) {
    rc = TraceGraphJoinList(kSectionJoinGap, &result);
    if (rc == ERR_OK) rc = TraceListChain(kSectionJoinGap, &result);
  }
  if (rc == ERR_OK && !select) {
    for (TraceListNode_t* n = result; n != nullptr;) {
      TraceListNode_t* next = TraceListNext(n) == result ? nullptr : TraceListNext(n);
      double length = 0;
      // A trace whose length cannot be measured is dropped too, without failing the call. This
      // fixed limit still works when the tolerance, and with it the next limit, is 0.
      if (TraceLength(n->trace, &length) != ERR_OK || length < kSectionMinLength) FreeNode(n, &result);
      n = next;
    }
    rc = TraceListDropShort(kDropLength * tolerance, &result);
  } else if (rc == ERR_OK) {
    // Short pieces go before the selection, so a scrap near planePoint cannot win over the real
    // curve. With tolerance 0.01, the limit is 0.1.
    rc = TraceListDropShort(kDropLength * tolerance, &result);
    if (rc == ERR_OK) rc = SelectOne(planePoint, endPoint, tolerance, &result);
  }
  // Runs on failure as well, so the marks do not outlive the call; the above and below classes
  // stay.
  ClearMarks(mesh);
  if (rc != ERR_OK) {
    TraceFreeList(&result);
    return ErrorFail(rc, kSrc);
  }
  BsListAppendListTyped(result, out);
  return ERR_OK;
}

// Cuts every triangle by itself, without walking over neighbours or using the vertex classes, and
// leaves the connecting to the join. A triangle whose cut fails is passed over.
ErrorKind MeshPlaneSectionLines(const Vec3_t* point, const Vec3_t* normal, Mesh_t* mesh, TraceListNode_t** out) {
  if (mesh == nullptr || point == nullptr || normal == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ClearMarks(mesh);
  TraceListNode_t* lines = nullptr;
  ErrorKind rc = ERR_OK;
  for (int32_t i = 0; i < mesh->triangleCount && rc == ERR_OK; ++i) {
    Cut c;
    if (CutTriangle(&mesh->triangles[i], point, normal, &c) != ERR_OK || c.count != 2) continue;
    Trace_t* line = nullptr;
    rc = TraceLineCreate(&c.p1, &c.p2, &line);
    if (rc == ERR_OK && line != nullptr) {
      rc = TraceListAppend(line, &lines);
      if (rc != ERR_OK) RingDestroy(&line);
    }
  }
  TraceListNode_t* joined = nullptr;
  if (rc == ERR_OK && lines != nullptr) rc = TraceGraphJoinListDropShort(kTraceMinSegment, &lines, &joined);
  ClearMarks(mesh);
  // The input lines are released whether or not the join succeeded; the result is held separately
  // in joined.
  TraceFreeList(&lines);
  if (rc != ERR_OK) {
    TraceFreeList(&joined);
    return ErrorFail(rc, kSrc);
  }
  BsListAppendListTyped(joined, out);
  return ERR_OK;
}

namespace {

// Slab test of the line origin + t x direction against the box: 1 with the
// entry and exit parameters when it meets the box.
int32_t BoxRayInterval(const Vec3_t& origin, const Vec3_t& direction, const Box_t& box, double* entry,
                       double* exit) {
  const double o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
  double lo = -DBL_MAX, hi = DBL_MAX;
  for (int i = 0; i < 3; ++i) {
    // For a parallel direction the huge factor stands in for infinity. With the origin between the
    // faces (offsets -5 and 5) the slab gives an unbounded interval and no limit; with both
    // offsets on one side, both ends are huge with the same sign and the intervals no longer
    // overlap.
    const double inv = std::fabs(d[i]) <= kSlabParallel ? (d[i] < 0 ? -DBL_MAX : DBL_MAX) : 1.0 / d[i];
    double a = (box.min[i] - o[i]) * inv, b = (box.max[i] - o[i]) * inv;
    // An origin on a face counts as parameter 0. Otherwise a rounding offset such as 1e-12 times
    // the huge factor would reject a line running along that face.
    if (std::fabs(box.min[i] - o[i]) <= kTolZero) a = 0;
    if (std::fabs(box.max[i] - o[i]) <= kTolZero) b = 0;
    if (a > b) std::swap(a, b);
    // The intervals of the three slabs are intersected. Origin x = -5 and direction x = 2 against
    // a box from 0 to 10 give 2.5 to 7.5 for that axis.
    lo = std::fmax(lo, a);
    hi = std::fmin(hi, b);
  }
  *entry = lo;
  *exit = hi;
  return lo <= hi ? 1 : 0;
}

}  // namespace

ErrorKind MeshRayFirstHit(const Mesh_t* mesh, const Vec3_t* origin, const Vec3_t* direction, Vec3_t* hitPoint,
                          MeshTriangle_t** outTriangle, double* distance) {
  if (mesh == nullptr || outTriangle == nullptr || origin == nullptr || direction == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *outTriangle = nullptr;
  Box_t box;
  ErrorKind rc = MeshBoundingBox(nullptr, mesh, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double entry = 0, exit = 0;
  // The box only rules out misses cheaply; entry and exit are not used further. A miss is no
  // error: the triangle stays null and the call returns ERR_OK.
  if (!BoxRayInterval(*origin, *direction, box, &entry, &exit)) return ERR_OK;
  double best = DBL_MAX;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t* t = &mesh->triangles[i];
    if (MeshIsHidden(t->flags)) continue;
    double s = 0;
    // The strict comparison keeps the lower index when two triangles are hit at the same
    // parameter, as on a shared edge.
    if (TriRayHit(origin, direction, t, &s) && s < best) {
      best = s;
      *outTriangle = t;
    }
  }
  if (*outTriangle == nullptr) return ERR_OK;
  const Vec3_t hit = AddScaled(*origin, *direction, best);
  if (hitPoint != nullptr) *hitPoint = hit;
  // The parameter counts multiples of direction, which need not have unit length, so the distance
  // is measured: direction length 2 and best 3 give 6.
  if (distance != nullptr) *distance = Dist(*origin, hit);
  return ERR_OK;
}

ErrorKind MeshInsideTrace(const CvFrame_t* frame, Trace_t* trace, const Mesh_t* mesh, int32_t* inside) {
  // Set first, so a null argument or a failure leaves 0. Null arguments return ERR_OK here, not
  // ERR_BAD_ARG.
  if (inside != nullptr) *inside = 0;
  if (trace == nullptr || mesh == nullptr || inside == nullptr || frame == nullptr) return ERR_OK;
  TraceTransform(0, frame, trace);
  ErrorKind rc = ERR_OK;
  // Holds until a vertex is found outside, which ends the loop; a mesh without a visible vertex
  // that has an edge therefore gives 1.
  int32_t all = 1;
  for (int32_t i = 0; i < mesh->vertexCount && all; ++i) {
    const MeshVertex_t& v = mesh->vertices[i];
    if (MeshIsHidden(v.flags) || v.edgeListCount <= 0) continue;
    const Vec3_t local = ToFrame(*frame, MeshVertexPoint(&v));
    int32_t state = TRACE_NEST_OUTSIDE;
    rc = TraceContainsPoint(&local, trace, &state);
    // Leaves the loop rather than the function, because the caller's trace is still in frame
    // coordinates and must be moved back below.
    if (rc != ERR_OK) break;
    if (state == TRACE_NEST_OUTSIDE) all = 0;
  }
  TraceTransform(1, frame, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *inside = all;
  return ERR_OK;
}

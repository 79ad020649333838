// Flat areas, edge chains, vertical areas and connected parts.
#include "mesh/MeshFlatAreas.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/geomath.h"
#include "base/ring.h"
#include "base/tol.h"
#include "mesh/MeshBuild.h"
#include "mesh/MeshEdgeClass.h"
#include "mesh/MeshMeasure.h"
#include "mesh/MeshXform.h"
#include "mesh/Tri.h"
#include "trace/displayHooks.h"
#include "trace/traceArcFit.h"
#include "trace/traceFilters.h"
#include "trace/traceNearest.h"
#include "trace/traceRegions.h"
#include "trace/traceResample.h"
#include "trace/traceTransform.h"

using namespace geo;

namespace {

// Groups triangles by flooding across shared edges, then turns the rims of the groups into traces
// or the groups into meshes of their own. Flat and vertical areas are found on a copy moved into
// the frame, so the source mesh keeps its flags; edge chains and connected parts set marks on the
// given mesh itself. Collected edges go through ChainEdges, which joins them into traces, and
// CleanTraces, which tidies these. MESH_F_MARK is the shared state: it means visited during a
// flood but already used inside ChainEdges, so edges must be unmarked between the two.
const char kSrc[] = "src/MeshFlatAreas";

// Starting room for the queue and the boundary list; both grow beyond it when needed.
constexpr int32_t kQueueReserve = 100;
// Self-crossings of flat-area boundaries are resolved within this.
constexpr double kSelfCrossingTol = 1e-4;
constexpr int32_t kGroupReserve = 10;
constexpr int32_t kMeshArrayCapacity = 10;
// Colour of the triangle a vertical flood examines, when it draws.
constexpr int kExaminedColour = 4;

// The two debug display switches of the vertical-area walk: the working copy
// and the examined triangles, and the group meshes. Nothing is drawn unless a
// host has installed display hooks.
constexpr bool kDrawVerticalWalk = true;
constexpr bool kDrawVerticalGroups = true;

// Clears triangles and edges only; marks on vertices stay.
void ClearMarks(Mesh_t* mesh) {
  for (int32_t i = 0; i < mesh->triangleCount; ++i) mesh->triangles[i].flags &= ~MESH_F_MARK;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) mesh->edges[i].flags &= ~MESH_F_MARK;
}

// Returns null at a border edge, where only one triangle is recorded. If t is neither t0 nor t1 of
// the edge, the result is t0.
MeshTriangle_t* Other(const MeshEdge_t* e, const MeshTriangle_t* t) { return e->t0 == t ? e->t1 : e->t0; }

// Relies on unit normals: z is then close to 1 or -1 for a horizontal triangle.
bool Horizontal(const MeshTriangle_t* t) { return std::fabs(std::fabs(t->normal.z) - 1) <= kMeshFlatNormalTol; }

// The triangles a flood takes: horizontal ones facing either way, or with
// upOnly only those facing up (normal +Z, the material below them).
bool FlatFacing(bool upOnly, const MeshTriangle_t* t) {
  return upOnly ? std::fabs(t->normal.z - 1) <= kMeshFlatNormalTol : Horizontal(t);
}

// Ends are matched by distance and not by vertex pointer, so edges whose separate vertices lie at
// the same place still join.
bool Near(const MeshVertex_t* v, const Vec3_t& p) { return Dist(MeshVertexPoint(v), p) <= kMeshChainSamePoint; }

ErrorKind AddVertex(const Vec3_t& p, Trace_t* trace) {
  TraceVertex_t v{};
  TraceVertexSetPos(&v, p);
  const ErrorKind rc = TraceAddVertex(trace, &v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Chains the edges (none marked) in collection order into traces appended
// to *out; an edge before the start of a trace never extends it.
ErrorKind ChainEdges(const std::vector<MeshEdge_t*>& edges, TraceListNode_t** out) {
  for (size_t j = 0; j < edges.size(); ++j) {
    MeshEdge_t* e = edges[j];
    // By the time j is reached, every edge before it is marked, so the search below can begin at j
    // + 1.
    if (e->flags & MESH_F_MARK) continue;
    e->flags |= MESH_F_MARK;
    Trace_t* trace = nullptr;
    ErrorKind rc = TraceCreate(&trace);
    const Vec3_t S = MeshVertexPoint(e->end0);
    Vec3_t P = MeshVertexPoint(e->end1);
    if (rc == ERR_OK) rc = AddVertex(S, trace);
    if (rc == ERR_OK) rc = AddVertex(P, trace);
    // The chain is closed once its end is back at S. Needing more than two points keeps a single
    // very short edge from counting as closed.
    while (rc == ERR_OK && !(Dist(P, S) <= kMeshChainSamePoint && RingCount(trace) > 2)) {
      MeshEdge_t* found = nullptr;
      // The search restarts at j + 1 after each extension, because an edge passed over earlier may
      // fit the new end. With AB, CD, BC the chain starts as A, B, skips CD, takes BC, then finds
      // CD and becomes A, B, C, D.
      for (size_t k = j + 1; k < edges.size() && found == nullptr; ++k) {
        MeshEdge_t* x = edges[k];
        if (x->flags & MESH_F_MARK) continue;
        if (Near(x->end0, P)) {
          found = x;
          P = MeshVertexPoint(x->end1);
        } else if (Near(x->end1, P)) {
          // This edge runs the other way, so the chain leaves through end0.
          found = x;
          P = MeshVertexPoint(x->end0);
        }
      }
      if (found == nullptr) break;
      found->flags |= MESH_F_MARK;
      rc = AddVertex(P, trace);
    }
    // Once appended, the trace belongs to the list; the branch below destroys only a trace that
    // did not get there.
    if (rc == ERR_OK) rc = TraceListAppend(trace, out);
    if (rc != ERR_OK) {
      RingDestroy(&trace);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// Zero-length segments removed from every trace of the list, in order; a
// trace that vanishes is dropped. With resolve, a remaining trace that
// crosses itself is replaced by its simple loops.
ErrorKind CleanTraces(bool resolve, TraceListNode_t** list) {
  TraceListNode_t* kept = nullptr;
  ErrorKind rc = ERR_OK;
  // Runs until the list is empty even after a failure, so that the remaining nodes are freed.
  // Traces already kept go back into *list in either case.
  while (*list != nullptr) {
    BsListNode_t* head = *list;
    BsListNode_t* node = nullptr;
    BsListPopFirst(&head, &node);
    *list = static_cast<TraceListNode_t*>(head);
    TraceListNode_t* n = static_cast<TraceListNode_t*>(node);
    if (rc == ERR_OK) rc = TraceRemoveZeroSegments(&n->trace);
    // Removing segments can leave no trace at all, so null here means that it vanished, not that
    // something failed.
    if (n->trace == nullptr || rc != ERR_OK) {
      RingDestroy(&n->trace);
      free(n);
      continue;
    }
    if (!resolve) {
      BsListAppendTyped(n, &kept);
      continue;
    }
    TraceListNode_t* simple = nullptr;
    rc = TraceResolveSelfIntersections(kSelfCrossingTol, &n->trace, &simple);
    // The simple loops take the place of the original in the order of the list; the original trace
    // and its node are released next.
    BsListAppendListTyped(simple, &kept);
    RingDestroy(&n->trace);
    free(n);
  }
  *list = kept;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The flood of both boundary walks: every flat area (or those at the
// seed's height) of a copy of the mesh in the frame, its boundary edges
// chained.
ErrorKind FlatAreaBoundaries(const MeshTriangle_t* seed, bool upOnly, const CvFrame_t* frame, const Mesh_t* mesh,
                             TraceListNode_t** out) {
  if (out == nullptr || mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  const Vec3_t Z = frame != nullptr ? Row(frame->axes, 2) : Vec3_t{0, 0, 1};
  double height = 0;
  if (seed != nullptr) {
    // A seed that is not perpendicular to the frame's Z gives an empty result with ERR_OK, not an
    // error.
    if (std::fabs(std::fabs(Dot(Z, seed->normal)) - 1) > kMeshFlatNormalTol) return ERR_OK;
    MeshVertex_t* v[3];
    const ErrorKind rc = MeshTriangleVertices(seed, v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const Vec3_t origin = frame != nullptr ? frame->origin : Vec3_t{0, 0, 0};
    // The seed belongs to the untransformed mesh, so its height in the frame is worked out by
    // hand: with the origin at z = 10 and Z straight up, a corner at z = 12 has height 2.
    height = Dot(Sub(MeshVertexPoint(v[0]), origin), Z);
  }
  Mesh_t* copy = nullptr;
  ErrorKind rc = MeshCopy(mesh, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Once the copy is in the frame, flatness and height can be read from z alone. Direction 0 goes
  // into the frame, and direction 1 brings the traces back below.
  if (frame != nullptr) MeshTransformFrame(0, frame, copy);
  ClearMarks(copy);
  std::vector<MeshTriangle_t*> queue;
  std::vector<MeshEdge_t*> boundary;
  queue.reserve(kQueueReserve);
  boundary.reserve(kQueueReserve);
  for (int32_t i = 0; i < copy->triangleCount && rc == ERR_OK; ++i) {
    MeshTriangle_t* t = &copy->triangles[i];
    if (t->flags & (MESH_F_MARK | MESH_F_HIDDEN)) continue;
    // Marked before the tests, so a triangle that fails them is not examined again as a start.
    t->flags |= MESH_F_MARK;
    if (!FlatFacing(upOnly, t)) continue;
    if (seed != nullptr) {
      Box_t box;
      rc = MeshTriangleBox(t, &box);
      if (rc != ERR_OK) break;
      // Both ends of the box must lie at the seed's height. Only the starting triangle is tested;
      // the flood then follows flat neighbours.
      if (std::fabs(box.min[2] - height) > kMeshFlatNormalTol || std::fabs(box.max[2] - height) > kMeshFlatNormalTol) {
        continue;
      }
    }
    queue.assign(1, t);
    boundary.clear();
    // Runs by index because the queue grows inside the loop, which may move its storage.
    for (size_t q = 0; q < queue.size(); ++q) {
      MeshTriangle_t* cur = queue[q];
      MeshEdge_t* edges[3] = {cur->e0, cur->e1, cur->e2};
      for (MeshEdge_t* e : edges) {
        if (e == nullptr || (e->flags & MESH_F_MARK)) continue;
        // Edge marks, not triangle marks, steer the flood. A triangle queued twice finds its edges
        // marked the second time and adds nothing. For a square of two triangles, the inner edge
        // is crossed once and the four outer ones become the boundary.
        e->flags |= MESH_F_MARK;
        MeshTriangle_t* n = Other(e, cur);
        if (n != nullptr && FlatFacing(upOnly, n)) {
          queue.push_back(n);
        } else {
          boundary.push_back(e);
        }
      }
    }
    // ChainEdges takes only unmarked edges and marks them again as it uses them. The area's other
    // triangles, met later by the outer loop, therefore find no free edge and do not produce the
    // boundary twice.
    for (MeshEdge_t* e : boundary) e->flags &= ~MESH_F_MARK;
    rc = ChainEdges(boundary, out);
  }
  if (rc == ERR_OK) rc = CleanTraces(true, out);
  if (rc == ERR_OK && frame != nullptr) TraceListTransform(1, frame, *out);
  // The traces hold positions of their own, so the copy can go before they are returned.
  MeshFree(&copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// Takes areas facing either way. A seed selects by height and not by connection, so several
// separate areas at its level may come back; a null seed takes all levels.
ErrorKind MeshFlatAreaBoundaries(const MeshTriangle_t* seed, const CvFrame_t* frame, const Mesh_t* mesh,
                                 TraceListNode_t** out) {
  const ErrorKind rc = FlatAreaBoundaries(seed, false, frame, mesh, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MeshUpwardFlatAreaBoundaries(const CvFrame_t* frame, const Mesh_t* mesh, TraceListNode_t** out) {
  const ErrorKind rc = FlatAreaBoundaries(nullptr, true, frame, mesh, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MeshFlatAreaBoundaryAt(double tolerance, const Mesh_t* mesh, const Vec3_t* point, TraceListNode_t** out) {
  if (mesh == nullptr || point == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  Vec3_t nearest{};
  MeshTriangle_t* seed = nullptr;
  double distance = 0;
  ErrorKind rc = MeshNearestTriangle(mesh, point, &nearest, &seed, &distance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (seed == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  // Z is the seed's normal, so a sloping plane counts as flat in this frame. The origin stays at
  // zero, and heights are measured from there along the normal.
  CvFrame_t frame{};
  rc = Mat3FromZAxis(&seed->normal, &frame.axes);
  if (rc == ERR_OK) rc = MeshFlatAreaBoundaries(seed, &frame, mesh, out);
  // The list is circular, so the step turns a return to the head into null. The continue below
  // passes through the same step.
  for (TraceListNode_t* n = *out; rc == ERR_OK && n != nullptr; n = TraceListNext(n) == *out ? nullptr : TraceListNext(n)) {
    TracePosition_t at{};
    at.trace = n->trace;
    double d = kTraceFarDistance;
    TraceNearestPoint3D(point, n->trace, &nearest, &d, &at.param, nullptr, nullptr, &at.node, nullptr);
    // Without a nearest node the trace keeps its start; otherwise the start moves to the spot
    // nearest the given point.
    if (at.node == nullptr) continue;
    at.x = nearest.x;
    at.y = nearest.y;
    at.z = nearest.z;
    at.index = RingIndexOfNode(at.node, n->trace);
    rc = TraceSetStartAt(&at, n->trace);
  }
  if (rc == ERR_OK) rc = TraceListRemoveVertices(kTolPoint, nullptr, nullptr, out);
  if (rc == ERR_OK && *out != nullptr) {
    // The arcs are fitted in the frame, where the area lies at a constant z, and the traces are
    // then moved back.
    TraceListTransform(0, &frame, *out);
    rc = TraceArcFitList(tolerance, 2 * tolerance, *out);
    TraceListTransform(1, &frame, *out);
  }
  if (rc != ERR_OK) {
    TraceFreeList(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

ErrorKind EdgeChains(Mesh_t* mesh, int32_t kind, void* context, MeshEdgePredicate predicate, TraceListNode_t** out) {
  // Marks left over from earlier work would make triangles and edges look visited and drop them
  // from the collection.
  ClearMarks(mesh);
  std::vector<MeshEdge_t*> collected;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t* t = &mesh->triangles[i];
    if (t->flags & MESH_F_MARK) continue;
    t->flags |= MESH_F_MARK;
    MeshEdge_t* edges[3] = {t->e0, t->e1, t->e2};
    for (MeshEdge_t* e : edges) {
      if (e == nullptr || (e->flags & MESH_F_MARK)) continue;
      e->flags |= MESH_F_MARK;
      bool selected = false;
      // A predicate takes precedence over kind. Without one, a kind that is neither border nor
      // feature selects nothing.
      if (predicate != nullptr) {
        selected = predicate(context, e) != 0;
      } else if (kind == MESH_CHAIN_BORDER) {
        selected = Other(e, t) == nullptr;
      } else if (kind == MESH_CHAIN_FEATURE) {
        selected = MeshEdgeIsFeature(e) == 1;
      }
      if (selected) collected.push_back(e);
    }
  }
  for (MeshEdge_t* e : collected) e->flags &= ~MESH_F_MARK;
  // The chains are built in a local list, so a failure leaves *out as it was. On success they are
  // appended to what *out already holds, so it must be null or a valid list on entry.
  TraceListNode_t* chains = nullptr;
  ErrorKind rc = ChainEdges(collected, &chains);
  // Chains that cross themselves stay whole here, unlike the flat-area boundaries.
  if (rc == ERR_OK) rc = CleanTraces(false, &chains);
  ClearMarks(mesh);
  if (rc != ERR_OK) {
    TraceFreeList(&chains);
    return ErrorFail(rc, kSrc);
  }
  BsListAppendListTyped(chains, out);
  return ERR_OK;
}

}  // namespace

ErrorKind MeshEdgeChains(int32_t kind, Mesh_t* mesh, TraceListNode_t** out) {
  if (mesh == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = EdgeChains(mesh, kind, nullptr, nullptr, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MeshEdgeChainsWhere(Mesh_t* mesh, void* context, MeshEdgePredicate predicate, TraceListNode_t** out) {
  if (mesh == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Without this return a null predicate would fall through to the test by kind in EdgeChains.
  if (predicate == nullptr) return ERR_OK;
  const ErrorKind rc = EdgeChains(mesh, 0, context, predicate, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// For a unit normal, |z| is the sine of the angle to the vertical plane, so a chord tolerance of
// 0.01 would allow about 0.57 degrees.
bool NearVertical(const MeshTriangle_t* t, double chord) { return std::fabs(t->normal.z) <= chord; }

void DrawSide(const MeshVertex_t* a, const MeshVertex_t* b) {
  const double p[3] = {a->x, a->y, a->z}, q[3] = {b->x, b->y, b->z};
  DisplayLine(p, q);
}

void DrawOutline(const MeshTriangle_t* t, int colour) {
  MeshVertex_t* v[3];
  if (MeshTriangleVertices(t, v) != ERR_OK) return;
  for (int k = 0; k < 3; ++k) {
    const double a[3] = {v[k]->x, v[k]->y, v[k]->z}, b[3] = {v[(k + 1) % 3]->x, v[(k + 1) % 3]->y, v[(k + 1) % 3]->z};
    // A negative colour means the display's current one.
    if (colour >= 0) {
      DisplayLineColored(colour, a, b);
    } else {
      DisplayLine(a, b);
    }
  }
}

// The neighbours a triangle's flood goes on to, noted before any of them is
// entered.
struct FloodFrame {
  // Three places are enough, as a triangle has three edges and each notes at most one neighbour.
  MeshTriangle_t* noted[3];
  int32_t count;
  int32_t next;
};

FloodFrame Note(MeshTriangle_t* t, double chord) {
  FloodFrame f{{nullptr, nullptr, nullptr}, 0, 0};
  const bool draw = kDrawVerticalWalk && DisplayHooksGet() != nullptr;
  if (draw) DrawOutline(t, kExaminedColour);
  MeshEdge_t* edges[3] = {t->e0, t->e1, t->e2};
  for (MeshEdge_t* e : edges) {
    if (e == nullptr || (e->flags & MESH_F_MARK)) continue;
    // The edge is marked even if its neighbour is not taken, so it is not looked at again from the
    // other side.
    e->flags |= MESH_F_MARK;
    MeshTriangle_t* n = Other(e, t);
    if (n != nullptr && !(n->flags & MESH_F_MARK) && NearVertical(n, chord)) {
      // The neighbour itself is not marked yet. Another triangle may note it as well, and
      // MeshCollectVerticalNeighbours checks the mark again when it enters it.
      f.noted[f.count++] = n;
      if (draw) DrawOutline(n, -1);
    }
  }
  return f;
}

}  // namespace

ErrorKind MeshDisplayEdges(const Mesh_t* mesh) {
  if (mesh == nullptr || mesh->triangles == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    const MeshTriangle_t& t = mesh->triangles[i];
    if (MeshIsHidden(t.flags)) continue;
    MeshVertex_t* c[3] = {nullptr, nullptr, nullptr};
    int32_t count = 0;
    // A triangle whose corners cannot be found is passed over, and the rest are still drawn.
    if (MeshTriangleCorners(&t, c, &count) != ERR_OK) continue;
    // Only the sides between distinct corners: slots beyond the distinct
    // corners hold nothing to draw.
    if (count >= 3) {
      DrawSide(c[0], c[1]);
      DrawSide(c[1], c[2]);
      DrawSide(c[2], c[0]);
    } else if (count == 2) {
      DrawSide(c[0], c[1]);
    }
  }
  return ERR_OK;
}

// Adds the neighbours only: the caller must already have marked the starting triangle and put it
// in the ring, as MeshVerticalAreas does.
ErrorKind MeshCollectVerticalNeighbours(MeshTriangle_t* triangle, Ring_t* ring) {
  if (triangle == nullptr || ring == nullptr) return ERR_OK;
  double chord = 0;
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The order of the recursive flood: a triangle's noted neighbours are
  // entered one after the other, each flooded completely before the next.
  std::vector<FloodFrame> stack;
  stack.push_back(Note(triangle, chord));
  while (!stack.empty()) {
    FloodFrame& top = stack.back();
    if (top.next >= top.count) {
      stack.pop_back();
      continue;
    }
    // The neighbour is copied out and next advanced before anything is pushed, because push_back
    // can move the stack and leave top dangling.
    MeshTriangle_t* n = top.noted[top.next++];
    // Marked in the meantime by another branch, the triangle is not added twice, but its remaining
    // edges are still followed.
    if (!(n->flags & MESH_F_MARK)) {
      n->flags |= MESH_F_MARK;
      rc = RingAdd(ring, &n);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    stack.push_back(Note(n, chord));
  }
  return ERR_OK;
}

ErrorKind MeshVerticalAreas(const CvFrame_t* frame, const Mesh_t* mesh, ArrayPtr_t** out) {
  if (mesh == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Mesh_t* copy = nullptr;
  ErrorKind rc = MeshCopy(mesh, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (frame != nullptr) MeshTransformFrame(0, frame, copy);
  double chord = 0;
  rc = TolGet(TOL_SLOT_CHORD, &chord);
  ClearMarks(copy);
  // An array passed in by the caller is kept and extended; one is made only when *out is null.
  if (rc == ERR_OK && *out == nullptr) rc = ArrayPtrCreate(kMeshArrayCapacity, kMeshArrayCapacity, out);
  if (rc == ERR_OK && kDrawVerticalWalk && DisplayHooksGet() != nullptr) MeshDisplayEdges(copy);
  Ring_t* ring = nullptr;
  for (int32_t i = 0; i < copy->triangleCount && rc == ERR_OK; ++i) {
    MeshTriangle_t* t = &copy->triangles[i];
    if (t->flags & (MESH_F_MARK | MESH_F_HIDDEN)) continue;
    if (!NearVertical(t, chord)) {
      t->flags |= MESH_F_MARK;
      continue;
    }
    // Each group gets a ring of its own, holding pointers into the copy, so the copy must outlive
    // the loop.
    rc = RingCreateReserved(sizeof(MeshTriangle_t*), kGroupReserve, &ring);
    if (rc != ERR_OK) break;
    t->flags |= MESH_F_MARK;
    rc = RingAdd(ring, &t);
    if (rc == ERR_OK) rc = MeshCollectVerticalNeighbours(t, ring);
    Mesh_t* group = nullptr;
    if (rc == ERR_OK) rc = MeshFromTriangleRing(copy, ring, &group);
    if (rc == ERR_OK && group != nullptr) {
      // The group was cut from the transformed copy, so it is moved back before it is handed over.
      if (frame != nullptr) MeshTransformFrame(1, frame, group);
      if (kDrawVerticalGroups && DisplayHooksGet() != nullptr) MeshDisplayEdges(group);
      rc = ArrayPtrAdd(group, *out);
      // After a successful add the array refers to the group, so it is freed here only when the
      // add failed.
      if (rc != ERR_OK) MeshFree(&group);
    }
    RingDestroy(&ring);
  }
  MeshFree(&copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MeshSplitConnected(Mesh_t* mesh, Ring_t** out) {
  if (mesh == nullptr || out == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  if (mesh->triangles == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // These marks are set on the caller's mesh and are not cleared again at the end.
  for (int32_t i = 0; i < mesh->triangleCount; ++i) mesh->triangles[i].flags &= ~MESH_F_MARK;
  Ring_t* parts = nullptr;
  ErrorKind rc = RingCreate(sizeof(Mesh_t*), &parts);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Ring_t* group = nullptr;
  for (int32_t i = 0; i < mesh->triangleCount && rc == ERR_OK; ++i) {
    MeshTriangle_t* t = &mesh->triangles[i];
    if (t->flags & (MESH_F_MARK | MESH_F_HIDDEN)) continue;
    rc = RingCreate(sizeof(MeshTriangle_t*), &group);
    if (rc != ERR_OK) break;
    t->flags |= MESH_F_MARK;
    rc = RingAdd(group, &t);
    int32_t truncated = 0;
    if (rc == ERR_OK) rc = TriCollectConnected(t, group, 0, &truncated);
    if (rc == ERR_OK && truncated) {
      // The flood stopped at its depth: go on from every collected triangle,
      // those collected on the way included.
      const RingNode_t* n = group->nodes;
      do {
        MeshTriangle_t* x = nullptr;
        memcpy(&x, n->payload, sizeof(x));
        while (rc == ERR_OK && TriHasUnmarkedNeighbour(x)) rc = TriCollectConnected(x, group, 0, &truncated);
        n = RingNodeNext(n);
      } while (rc == ERR_OK && n != group->nodes);
    }
    // The part is created with room for exactly the triangles collected.
    int32_t capacity = RingCount(group);
    Mesh_t* part = nullptr;
    if (rc == ERR_OK) rc = MeshCreate(u"Mesh", &capacity, &part);
    const RingNode_t* n = group->nodes;
    while (rc == ERR_OK && n != nullptr) {
      MeshTriangle_t* x = nullptr;
      memcpy(&x, n->payload, sizeof(x));
      MeshVertex_t* v[3];
      rc = MeshTriangleVertices(x, v);
      if (rc == ERR_OK) {
        // Triangles are handed over as corner points with their stored normal, so the part shares
        // no records with the source; MeshBuildTopology then links them.
        const Vec3_t c[3] = {MeshVertexPoint(v[0]), MeshVertexPoint(v[1]), MeshVertexPoint(v[2])};
        rc = MeshAddTriangle(c, &x->normal, part);
      }
      n = RingNodeNext(n);
      // The ring is circular; null ends the loop after one round.
      if (n == group->nodes) n = nullptr;
    }
    if (rc == ERR_OK) rc = MeshBuildTopology(part);
    if (rc == ERR_OK) rc = RingAdd(parts, &part);
    if (rc != ERR_OK) MeshFree(&part);
    RingDestroy(&group);
  }
  // A mesh in one piece is not a split: with fewer than two parts the single part is freed, *out
  // is not written and the result is ERR_OK. Two separate cubes return a ring of two meshes.
  if (rc != ERR_OK || RingCount(parts) < 2) {
    MeshFreeRing(&parts);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  *out = parts;
  return ERR_OK;
}

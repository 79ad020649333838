// Mesh builders, plane splits and border loops.
#include "mesh/MeshBuild.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "base/geomath.h"
#include "base/pln.h"
#include "base/ring.h"
#include "base/tol.h"
#include "mesh/MeshOrient.h"
#include "mesh/Tri.h"

using namespace geo;

namespace {

// Builds new meshes and traces from the triangles and edges of existing ones. The mesh builders
// share one path: they take the corners of each usable triangle, add them with the stored normal
// through MeshAddTriangle, and build the topology once at the end. Border loops go another way:
// MeshBorderLoops walks the edge array, ShortestBorderLoop searches from each undecided border
// edge, and MeshBorderNeighbours supplies its steps. That search passes over edges with
// MESH_F_MARK set, so marks left from earlier work hide edges from it.
const char kSrc[] = "src/MeshBuild";

// Capacity of the meshes a plane split creates.
constexpr int32_t kSplitMeshCapacity = 1000;

// An edge with no triangle at all counts as border too, not just one with a single side filled.
bool IsBorder(const MeshEdge_t* e) { return e->t0 == nullptr || e->t1 == nullptr; }

// One triangle held by value, so it stays good while the mesh arrays it came from move.
struct Tri3 {
  Vec3_t c[3];
  Vec3_t normal;
};

void FreeTraceList(TraceListNode_t** list) { TraceFreeList(list); }

}  // namespace

ErrorKind MeshFromTriangleRing(const Mesh_t* mesh, const Ring_t* ring, Mesh_t** out) {
  if (out != nullptr) *out = nullptr;
  if (mesh == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (ring == nullptr) return ERR_OK;
  // The ring's length is an upper bound for the triangles added, as null entries and those without
  // three vertices are skipped below.
  int32_t capacity = RingCount(ring);
  Mesh_t* m = nullptr;
  ErrorKind rc = MeshCreate(u"VerticalMesh", &capacity, &m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const RingNode_t* n = ring->nodes;
  // An empty ring goes on to the topology build with a mesh that has no triangles, unlike a null
  // ring, which returned above with the output null.
  if (n != nullptr) {
    do {
      MeshTriangle_t* t = nullptr;
      memcpy(&t, n->payload, sizeof(t));
      MeshVertex_t* v[3];
      if (t != nullptr && MeshTriangleVertices(t, v) == ERR_OK) {
        const Vec3_t c[3] = {MeshVertexPoint(v[0]), MeshVertexPoint(v[1]), MeshVertexPoint(v[2])};
        rc = MeshAddTriangle(c, &t->normal, m);
        if (rc != ERR_OK) break;
      }
      n = RingNodeNext(n);
    } while (n != ring->nodes);
  }
  if (rc == ERR_OK) rc = MeshBuildTopologyTol(kTolZero, m);
  if (rc != ERR_OK) {
    MeshFree(&m);
    return ErrorFail(rc, kSrc);
  }
  *out = m;
  return ERR_OK;
}

ErrorKind MeshAppendMesh(const Mesh_t* source, Mesh_t* target, int32_t reverse) {
  if (target == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // With nothing to append, the target is left as it is and its topology is not rebuilt.
  if (source == nullptr || source->triangleCount <= 0 || source->edgeCount <= 0 || source->vertexCount <= 0) {
    return ERR_OK;
  }
  // Corners are taken first: appending may move the source's arrays when the
  // source is the target.
  std::vector<Tri3> tris;
  tris.reserve(static_cast<size_t>(source->triangleCount));
  for (int32_t i = 0; i < source->triangleCount; ++i) {
    const MeshTriangle_t& t = source->triangles[i];
    if (MeshIsHidden(t.flags)) continue;
    MeshVertex_t* v[3];
    const ErrorKind rc = MeshTriangleVertices(&t, v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    Tri3 x{{MeshVertexPoint(v[0]), MeshVertexPoint(v[1]), MeshVertexPoint(v[2])}, t.normal};
    if (reverse) std::swap(x.c[1], x.c[2]);
    tris.push_back(x);
  }
  // The target is first touched here, after the corners of the visible triangles were all taken,
  // so a corner failure above leaves it unchanged. A failed add leaves the triangles added before
  // it in place.
  for (const Tri3& x : tris) {
    const ErrorKind rc = MeshAddTriangle(x.c, &x.normal, target);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const ErrorKind rc = MeshBuildTopology(target);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MeshTriangleOutline(const MeshTriangle_t* triangle, Trace_t** out) {
  if (triangle == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MeshVertex_t* v[3];
  ErrorKind rc = MeshTriangleVertices(triangle, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* trace = nullptr;
  rc = TraceCreate(&trace);
  // k % 3 runs 0, 1, 2, 0, so the fourth vertex repeats the first and closes the trace.
  for (int k = 0; k < 4 && rc == ERR_OK; ++k) {
    TraceVertex_t tv{};
    TraceVertexSetPos(&tv, MeshVertexPoint(v[k % 3]));
    rc = TraceAddVertex(trace, &tv);
  }
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  *out = trace;
  return ERR_OK;
}

ErrorKind MeshSplitByPlane(const Mesh_t* mesh, const Vec3_t* point, const Vec3_t* normal, Mesh_t** outLeft,
                           Mesh_t** outRight) {
  if (outLeft != nullptr) *outLeft = nullptr;
  if (outRight != nullptr) *outRight = nullptr;
  if (mesh == nullptr || point == nullptr || normal == nullptr || outLeft == nullptr || outRight == nullptr ||
      VecIsZero(normal)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Mesh_t* side[2] = {nullptr, nullptr};  // left, right
  const char16_t* names[2] = {u"Left mesh", u"Right mesh"};
  ErrorKind rc = ERR_OK;
  // Files one whole triangle or split piece under a side. The last nonzero corner side decides:
  // sides (0, 1, 0) give s = 1 and the right mesh, (-1, 0, 0) the left. This relies on the piece
  // not crossing the plane, as corners on opposite sides would let the last one win.
  auto sortPiece = [&](const Vec3_t c[3], const Vec3_t* n) -> ErrorKind {
    int32_t s = 0;
    for (int k = 0; k < 3; ++k) {
      const int32_t sk = PlnPointSide(&c[k], point, normal);
      if (sk != 0) s = sk;
    }
    // Three corners in the plane leave no side to choose, so the piece is dropped without an
    // error.
    if (s == 0) return ERR_OK;
    Mesh_t*& m = side[s > 0 ? 1 : 0];
    // A side's mesh is made when its first piece arrives, which is why an output stays null when
    // nothing lies there.
    if (m == nullptr) {
      int32_t capacity = kSplitMeshCapacity;
      const ErrorKind r = MeshCreate(names[s > 0 ? 1 : 0], &capacity, &m);
      if (r != ERR_OK) return ErrorFail(r, kSrc);
    }
    const ErrorKind r = MeshAddTriangle(c, n, m);
    if (r != ERR_OK) return ErrorFail(r, kSrc);
    return ERR_OK;
  };
  for (int32_t i = 0; i < mesh->triangleCount && rc == ERR_OK; ++i) {
    const MeshTriangle_t& t = mesh->triangles[i];
    if (MeshIsHidden(t.flags)) continue;
    MeshVertex_t* v[3];
    rc = MeshTriangleVertices(&t, v);
    if (rc != ERR_OK) break;
    Vec3_t pieces[3][3];
    int32_t count = 0;
    // count stays 0 when the plane does not cross the triangle, and that sends it down the unsplit
    // branch below.
    if (TriPlaneStraddles(&t, point, normal)) {
      rc = TriPlaneSplit(&t, point, normal, pieces, &count);
      if (rc != ERR_OK) break;
    }
    if (count > 0) {
      for (int32_t k = 0; k < count && rc == ERR_OK; ++k) rc = sortPiece(pieces[k], &t.normal);
    } else {
      // A triangle the plane only touches (at a corner or along a side) is
      // not split; it belongs whole to the side its other corners lie on.
      const Vec3_t c[3] = {MeshVertexPoint(v[0]), MeshVertexPoint(v[1]), MeshVertexPoint(v[2])};
      rc = sortPiece(c, &t.normal);
    }
  }
  // Both sides are finished before either is handed out, so a failure on the second discards the
  // first as well and the outputs stay null.
  for (int k = 0; k < 2 && rc == ERR_OK; ++k) {
    if (side[k] == nullptr) continue;
    rc = MeshBuildTopology(side[k]);
    if (rc == ERR_OK) rc = MeshOrientConsistent(side[k]);
  }
  if (rc != ERR_OK) {
    MeshFree(&side[0]);
    MeshFree(&side[1]);
    return ErrorFail(rc, kSrc);
  }
  *outLeft = side[0];
  *outRight = side[1];
  return ERR_OK;
}

// Goes through the incident list of the chosen end vertex. Results are appended, so a caller that
// wants one vertex's neighbours has to clear the rings between calls. An end without a vertex
// gives success and no neighbours.
ErrorKind MeshBorderNeighbours(const MeshEdge_t* edge, int32_t end, Ring_t* outEdges, Ring_t* outEnds) {
  if (edge == nullptr || outEdges == nullptr || outEnds == nullptr || (end != 0 && end != 1)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const MeshVertex_t* v = end == 0 ? edge->end0 : edge->end1;
  if (v == nullptr) return ERR_OK;
  for (int32_t k = 0; k < v->edgeListCount; ++k) {
    MeshEdge_t* n = v->edgeList[k];
    if (n == nullptr || n == edge || (n->flags & (MESH_F_HIDDEN | MESH_F_MARK)) || !IsBorder(n)) continue;
    const int32_t atEnd1 = n->end1 == v ? 1 : 0;
    ErrorKind rc = RingAdd(outEdges, &n);
    if (rc == ERR_OK) rc = RingAdd(outEnds, &atEnd1);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

// Breadth-first search over unmarked border edges from the start edge's end1
// to a vertex at its end0: the loop with the fewest edges from that edge.
ErrorKind ShortestBorderLoop(MeshEdge_t* start, std::vector<MeshEdge_t*>* path, std::vector<MeshVertex_t*>* verts) {
  path->clear();
  verts->clear();
  const Vec3_t target = MeshVertexPoint(start->end0);
  std::unordered_map<MeshVertex_t*, MeshEdge_t*> via;  // vertex -> edge it was reached by
  std::deque<MeshVertex_t*> queue;
  // The start edge is recorded as the way to its own end1. This gives the first step an edge to
  // come from and keeps the search from entering that vertex again.
  via[start->end1] = start;
  queue.push_back(start->end1);
  Ring_t* edges = nullptr;
  Ring_t* ends = nullptr;
  ErrorKind rc = RingCreate(sizeof(MeshEdge_t*), &edges);
  if (rc == ERR_OK) rc = RingCreate(sizeof(int32_t), &ends);
  MeshVertex_t* found = nullptr;
  while (rc == ERR_OK && !queue.empty() && found == nullptr) {
    MeshVertex_t* v = queue.front();
    queue.pop_front();
    // The loop closes by position and not by pointer, so a separate vertex within kTolZero of end0
    // also ends it. The start vertex is exempt, or a start edge shorter than the tolerance would
    // close before taking a step.
    if (v != start->end1 && Dist(MeshVertexPoint(v), target) <= kTolZero) {
      found = v;
      break;
    }
    MeshEdge_t* from = via[v];
    // MeshBorderNeighbours appends, so without clearing, the neighbours of earlier vertices would
    // be taken for neighbours of v.
    RingClear(edges);
    RingClear(ends);
    rc = MeshBorderNeighbours(from, from->end0 == v ? 0 : 1, edges, ends);
    const RingNode_t* n = edges->nodes;
    if (rc == ERR_OK && n != nullptr) {
      do {
        MeshEdge_t* e = nullptr;
        memcpy(&e, n->payload, sizeof(e));
        MeshVertex_t* far = e->end0 == v ? e->end1 : e->end0;
        // The first edge to reach a vertex is kept. As the queue runs in order of distance, that
        // edge lies on a path with the fewest edges; later arrivals are ignored.
        if (e != start && via.find(far) == via.end()) {
          via[far] = e;
          queue.push_back(far);
        }
        n = RingNodeNext(n);
      } while (n != edges->nodes);
    }
  }
  RingDestroy(&edges);
  RingDestroy(&ends);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (found == nullptr) return ERR_OK;
  // Follows the recorded edges back to the start. For a square a, b, c, d with start edge a-b,
  // this collects da, cd, bc with the vertices a, d, c; reversed, path is bc, cd, da and verts[k]
  // is the far end of path[k].
  for (MeshVertex_t* v = found; v != start->end1;) {
    MeshEdge_t* e = via[v];
    path->push_back(e);
    verts->push_back(v);
    v = e->end0 == v ? e->end1 : e->end0;
  }
  std::reverse(path->begin(), path->end());
  std::reverse(verts->begin(), verts->end());
  return ERR_OK;
}

}  // namespace

ErrorKind MeshBorderLoops(Mesh_t* mesh, TraceListNode_t** outEdgeLoops, TraceListNode_t** outPointLoops) {
  if (mesh == nullptr || outEdgeLoops == nullptr || outPointLoops == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<MeshEdge_t*> path;
  std::vector<MeshVertex_t*> verts;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    MeshEdge_t* e = &mesh->edges[i];
    if (e->flags & (MESH_F_HIDDEN | MESH_F_MARK)) continue;
    // Inner edges are marked as decided, so a later walk skips them unless the marks are cleared.
    if (!IsBorder(e)) {
      e->flags |= MESH_F_MARK;
      continue;
    }
    ErrorKind rc = ShortestBorderLoop(e, &path, &verts);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // No way back to end0 was found, so the edge stays unmarked and can still be part of a loop
    // found from another start edge.
    if (path.empty()) continue;
    Ring_t* edgeLoop = nullptr;
    Trace_t* pointLoop = nullptr;
    rc = RingCreate(sizeof(MeshEdge_t*), &edgeLoop);
    if (rc == ERR_OK) rc = TraceCreate(&pointLoop);
    if (rc == ERR_OK) rc = RingAdd(edgeLoop, &e);
    // The points run end0, end1 of the start edge, then the far ends of the
    // loop's edges; the last is end0 again.
    TraceVertex_t tv{};
    TraceVertexSetPos(&tv, MeshVertexPoint(e->end0));
    if (rc == ERR_OK) rc = TraceAddVertex(pointLoop, &tv);
    TraceVertexSetPos(&tv, MeshVertexPoint(e->end1));
    if (rc == ERR_OK) rc = TraceAddVertex(pointLoop, &tv);
    for (size_t k = 0; k < path.size() && rc == ERR_OK; ++k) {
      rc = RingAdd(edgeLoop, &path[k]);
      // The last point is taken from the start edge and not from the vertex found, which may
      // differ by up to kTolZero, so the trace closes on identical coordinates. A path of three
      // edges gives four edges in the ring and five points.
      TraceVertexSetPos(&tv, k + 1 == path.size() ? MeshVertexPoint(e->end0) : MeshVertexPoint(verts[k]));
      if (rc == ERR_OK) rc = TraceAddVertex(pointLoop, &tv);
    }
    TraceListNode_t* edgeNode = nullptr;
    TraceListNode_t* pointNode = nullptr;
    if (rc == ERR_OK) rc = TraceListNodeCreate(edgeLoop, &edgeNode);
    if (rc == ERR_OK) {
      // The list node now holds the ring. Clearing the local pointer keeps the failure branch from
      // destroying it a second time, as that branch also frees edgeNode.
      edgeLoop = nullptr;
      rc = TraceListNodeCreate(pointLoop, &pointNode);
      if (rc == ERR_OK) pointLoop = nullptr;
    }
    if (rc != ERR_OK) {
      RingDestroy(&edgeLoop);
      RingDestroy(&pointLoop);
      FreeTraceList(&edgeNode);
      return ErrorFail(rc, kSrc);
    }
    // Marks are set once both list nodes exist, so a failed loop leaves its edges undecided. From
    // here on no other loop can use these edges.
    e->flags |= MESH_F_MARK;
    for (MeshEdge_t* x : path) x->flags |= MESH_F_MARK;
    BsListAppendTyped(edgeNode, outEdgeLoops);
    BsListAppendTyped(pointNode, outPointLoops);
  }
  return ERR_OK;
}

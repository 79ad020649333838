// Mesh orientation walk.
#include "mesh/MeshOrient.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "base/array.h"
#include "base/cv.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "base/tol.h"
#include "mesh/MeshCheck.h"
#include "mesh/MeshFaceSet.h"

using namespace geo;

namespace {

// Rewrites edge directions, slot order, edgeReversed and stored normals so that neighbouring
// triangles wind alike. MeshOrientConsistent clears the marks, asks once whether the mesh is
// closed, then takes seed after seed: a seed is oriented, turned to face +z if the mesh is closed,
// and spread through a queue across shared edges. MESH_F_MARK is the state these steps share: a
// marked neighbour fixes the direction of a common edge, so stale marks would mislead the walk.
// Counting flipped edges only reads the mesh, and reversing it builds a replacement from index
// triples.
const char kSrc[] = "src/MeshOrient";

// Points closer than this are one corner when edges are chained.
constexpr double kSamePoint = 1e-14;

// Identity is tested first, so two nulls match, while a single null matches nothing. The tolerance
// holds per axis and lets separate vertex records at one position chain as one corner.
bool Same(const MeshVertex_t* a, const MeshVertex_t* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return std::fabs(a->x - b->x) <= kSamePoint && std::fabs(a->y - b->y) <= kSamePoint &&
         std::fabs(a->z - b->z) <= kSamePoint;
}

bool Touches(const MeshEdge_t* e, const MeshVertex_t* p) { return Same(e->end0, p) || Same(e->end1, p); }

// Null stands alike for a missing edge, a border edge and an edge that does not list t; callers
// treat them all as no neighbour.
MeshTriangle_t* Across(const MeshEdge_t* e, const MeshTriangle_t* t) {
  if (e == nullptr) return nullptr;
  if (e->t0 == t) return e->t1;
  if (e->t1 == t) return e->t0;
  return nullptr;
}

// A zero vector comes back unchanged instead of being divided by zero, so a triangle without area
// ends up with a zero normal.
Vec3_t Unit(const Vec3_t& v) {
  const double l = Len(v);
  return l > 0 ? Scale(v, 1 / l) : v;
}

}  // namespace

void MeshOrientTriangle(MeshTriangle_t* tri) {
  if (tri == nullptr || (tri->flags & MESH_F_HIDDEN)) return;
  MeshEdge_t* slot[3] = {tri->e0, tri->e1, tri->e2};
  if (slot[0] == nullptr || slot[1] == nullptr || slot[2] == nullptr) return;
  bool marked[3];
  for (int i = 0; i < 3; ++i) {
    const MeshTriangle_t* n = Across(slot[i], tri);
    marked[i] = n != nullptr && (n->flags & MESH_F_MARK);
  }
  int a = 0;
  while (a < 3 && !marked[a]) ++a;
  const bool anyMarked = a < 3;
  if (!anyMarked) {
    // No oriented neighbour: start along the triangle's own winding, so that
    // a seed keeps the corners it has.
    a = 0;
    MeshVertex_t* c[3];
    if (MeshTriangleVertices(tri, c) == ERR_OK && slot[0]->end0 == c[1] && slot[0]->end1 == c[0]) {
      std::swap(slot[0]->end0, slot[0]->end1);
    }
  }
  int order[3] = {a, -1, -1};
  // The oriented neighbour runs a shared edge from end0 to end1, so this triangle must run it
  // backwards and leaves it at end0. With A->B stored, the path here is B->A and the exit is A.
  MeshVertex_t* exit = marked[a] ? slot[a]->end0 : slot[a]->end1;
  const int tryFirst = (a + 1) % 3, trySecond = (a + 2) % 3;
  // The next edge must start where the last one ended. With a = 0 and only slot 2 touching the
  // exit, the order becomes 0, 2, 1.
  if (Touches(slot[tryFirst], exit)) {
    order[1] = tryFirst;
    order[2] = trySecond;
  } else if (Touches(slot[trySecond], exit)) {
    order[1] = trySecond;
    order[2] = tryFirst;
  } else {
    order[1] = tryFirst;
    order[2] = trySecond;
  }
  // Indexed by position in the chain, not by the old slot, to match the slot order written back
  // below.
  int32_t reversed[3] = {marked[a] ? 1 : 0, 0, 0};
  for (int k = 1; k < 3; ++k) {
    MeshEdge_t* e = slot[order[k]];
    const MeshVertex_t* entry = exit;
    // An edge shared with an oriented neighbour is never swapped, since that would turn it under
    // the neighbour; it is only recorded as run backwards. Other edges are free to be turned to
    // start at the entry corner.
    if (marked[order[k]]) {
      reversed[k] = 1;
      exit = Same(e->end0, entry) ? e->end1 : e->end0;
    } else {
      if (Same(e->end1, entry) && !Same(e->end0, entry)) std::swap(e->end0, e->end1);
      exit = e->end1;
    }
  }
  tri->e0 = slot[order[0]];
  tri->e1 = slot[order[1]];
  tri->e2 = slot[order[2]];
  for (int k = 0; k < 3; ++k) tri->edgeReversed[k] = reversed[k];

  // Corners are read along the chain. With e0 stored A->B and e1 stored C->A, both reversed, p0 is
  // B, p1 is A and p2 is C.
  const MeshVertex_t* p0 = reversed[0] ? tri->e0->end1 : tri->e0->end0;
  const MeshVertex_t* p1 = reversed[0] ? tri->e0->end0 : tri->e0->end1;
  const MeshVertex_t* p2 = reversed[1] ? tri->e1->end0 : tri->e1->end1;
  const Vec3_t P0 = MeshVertexPoint(p0);
  const Vec3_t n = Cross(Unit(Sub(MeshVertexPoint(p1), P0)), Unit(Sub(MeshVertexPoint(p2), P0)));
  // A triangle without area keeps its previous normal but is still marked, so the seed search does
  // not return it again.
  if (n.x != 0 || n.y != 0 || n.z != 0) tri->normal = Unit(n);
  tri->flags |= MESH_F_MARK;
}

ErrorKind MeshOrientSpread(MeshTriangle_t* seed) {
  if (seed == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Ring_t* queue = nullptr;
  if (RingCreate(sizeof(MeshTriangle_t*), &queue) != ERR_OK) return ErrorFail(ERR_FAILED, kSrc);
  ErrorKind rc = RingAdd(queue, &seed);
  if (rc != ERR_OK) {
    RingDestroy(&queue);
    return ErrorFail(rc, kSrc);
  }
  while (RingNode_t* node = RingFirstNode(queue)) {
    // The pointer is copied out before the node that holds it is recycled.
    MeshTriangle_t* t = *static_cast<MeshTriangle_t**>(node->payload);
    RingRecycleNodeUnchecked(node, queue);
    // MeshOrientTriangle leaves a triangle with a missing edge unmarked; such a triangle may be
    // queued but passes nothing on.
    if (!(t->flags & MESH_F_MARK)) continue;
    MeshEdge_t* slots[3] = {t->e0, t->e1, t->e2};
    for (MeshEdge_t* e : slots) {
      MeshTriangle_t* n = Across(e, t);
      if (n == nullptr || (n->flags & (MESH_F_HIDDEN | MESH_F_MARK))) continue;
      MeshOrientTriangle(n);
      if (RingAdd(queue, &n) != ERR_OK) break;  // the walk goes on with what is queued
    }
  }
  RingDestroy(&queue);
  return ERR_OK;
}

int32_t MeshTriangleFacing(const MeshTriangle_t* tri, const Vec3_t* direction) {
  if (tri == nullptr || direction == nullptr || (tri->flags & MESH_F_HIDDEN)) return 0;
  if (direction->x == 0 && direction->y == 0 && direction->z == 0) return 0;
  MeshVertex_t* c[3];
  if (MeshTriangleVertices(tri, c) != ERR_OK) return 0;
  const Vec3_t p0 = MeshVertexPoint(c[0]);
  const Vec3_t n =
      Unit(Cross(Unit(Sub(MeshVertexPoint(c[1]), p0)), Unit(Sub(MeshVertexPoint(c[2]), p0))));
  // The normal comes from the corners, not the stored one. A perpendicular direction gives 0 and
  // counts as facing, as does a triangle without area.
  return Dot(n, *direction) >= 0 ? 1 : 0;
}

// A->B, B->C, C->A becomes B->A, A->C, C->B, still a closed chain. The edges are shared, so flip
// before the neighbours are oriented, not after.
ErrorKind MeshTriangleFlip(MeshTriangle_t* tri) {
  if (tri == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  tri->normal = Scale(tri->normal, -1);
  for (MeshEdge_t* e : {tri->e0, tri->e1, tri->e2}) {
    if (e != nullptr) std::swap(e->end0, e->end1);
  }
  std::swap(tri->e1, tri->e2);
  return ERR_OK;
}

ErrorKind MeshOrientTopSeed(Mesh_t* mesh, MeshTriangle_t** out) {
  if (mesh == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  double bestLow = -DBL_MAX, bestHigh = -DBL_MAX;
  MeshTriangle_t* candidate = nullptr;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t* t = &mesh->triangles[i];
    if (t->flags & (MESH_F_HIDDEN | MESH_F_MARK)) continue;
    MeshVertex_t* c[3];
    if (MeshTriangleVertices(t, c) != ERR_OK) continue;
    const double lo = std::fmin(c[0]->z, std::fmin(c[1]->z, c[2]->z));
    const double hi = std::fmax(c[0]->z, std::fmax(c[1]->z, c[2]->z));
    // The highest lowest corner wins, and the highest top corner breaks ties: lows of 4 and 5
    // choose 5, and at equal lows a top of 7 beats 6.
    const bool better = lo > bestLow + kSamePoint || (std::fabs(lo - bestLow) <= kSamePoint && hi > bestHigh);
    if (!better) continue;
    bestLow = lo;
    bestHigh = hi;
    // A nearly vertical triangle cannot be the candidate, because facing +z would not tell its two
    // sides apart.
    if (std::fabs(t->normal.z) > kSamePoint) candidate = t;
  }
  if (candidate == nullptr) return ERR_FAILED;
  const Vec3_t up{0, 0, 1};
  if (!MeshTriangleFacing(candidate, &up)) MeshTriangleFlip(candidate);
  *out = candidate;
  return ERR_OK;
}

int32_t MeshOrientNextSeed(Mesh_t* mesh, MeshTriangle_t** out) {
  if (out != nullptr) *out = nullptr;
  if (mesh == nullptr || out == nullptr) return 0;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t* t = &mesh->triangles[i];
    if (!(t->flags & (MESH_F_HIDDEN | MESH_F_MARK))) {
      *out = t;
      return 1;
    }
  }
  return 0;
}

ErrorKind MeshOrientConsistent(Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t& t = mesh->triangles[i];
    if (t.flags & MESH_F_HIDDEN) continue;
    t.edgeReversed[0] = t.edgeReversed[1] = t.edgeReversed[2] = 0;
    t.flags &= ~MESH_F_MARK;
  }
  int32_t closed = 0;
  const ErrorKind rc = MeshIsClosed(mesh, &closed);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t up{0, 0, 1};
  MeshTriangle_t* seed = nullptr;
  if (closed) {
    MeshOrientTopSeed(mesh, &seed);
  } else {
    MeshOrientNextSeed(mesh, &seed);
  }
  while (seed != nullptr) {
    MeshOrientTriangle(seed);
    // Must come before the spread, which fits the neighbours to the edge directions left here. It
    // matters for seeds taken in array order, which have not been turned yet.
    if (closed && !MeshTriangleFacing(seed, &up)) MeshTriangleFlip(seed);
    MeshOrientSpread(seed);
    seed = nullptr;
    if (closed) {
      // A closed mesh may still hold pieces whose triangles are all upright:
      // those are seeded in array order.
      if (MeshOrientTopSeed(mesh, &seed) != ERR_OK) MeshOrientNextSeed(mesh, &seed);
    } else {
      MeshOrientNextSeed(mesh, &seed);
    }
  }
  return ERR_OK;
}

// Normal x side gives the direction in which a triangle runs along the edge. With normals +z and
// sides +y and -y, the directions are -x and +x, the dot product is -1 and the edge is not
// counted; negating one normal makes it +1. The result therefore depends on the stored normals
// being current.
int32_t MeshCountFlippedEdges(const Mesh_t* mesh) {
  if (mesh == nullptr) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    const MeshEdge_t& e = mesh->edges[i];
    if (e.t0 == nullptr || e.t1 == nullptr || e.end0 == nullptr || e.end1 == nullptr) continue;
    Vec3_t side[2];
    Vec3_t normal[2] = {e.t0->normal, e.t1->normal};
    bool ok = true;
    const MeshTriangle_t* ts[2] = {e.t0, e.t1};
    const Vec3_t a = MeshVertexPoint(e.end0), b = MeshVertexPoint(e.end1);
    for (int k = 0; k < 2 && ok; ++k) {
      MeshVertex_t* c[3];
      int32_t n = 0;
      if (MeshTriangleCorners(ts[k], c, &n) != ERR_OK || n != 3) {
        ok = false;
        break;
      }
      const MeshVertex_t* off = nullptr;
      for (MeshVertex_t* v : c) {
        if (v != e.end0 && v != e.end1) off = v;
      }
      if (off == nullptr) {
        ok = false;
        break;
      }
      const Vec3_t q = MeshVertexPoint(off);
      Vec3_t foot{};
      double t = 0, d = 0;
      CvProjectOnLine3D(&q, &a, &b, &foot, &t, &d);
      const Vec3_t u = Sub(q, foot);
      const double l = Len(u);
      // A corner on the edge's own line gives no side direction, so the edge is left out of the
      // count.
      if (l <= kSamePoint) ok = false;
      side[k] = Scale(u, 1 / l);
    }
    if (ok && Dot(Cross(normal[0], side[0]), Cross(normal[1], side[1])) > 0) ++count;
  }
  return count;
}

ErrorKind MeshReverseAll(Mesh_t** handle) {
  if (handle == nullptr || *handle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Array_t* points = nullptr;
  Array_t* indices = nullptr;
  ErrorKind rc = ArrayCreate(3 * sizeof(double), 16, 1024, &points);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(int32_t), 48, 1024, &indices);
  if (rc == ERR_OK) rc = MeshFaceSetExport(*handle, points, indices);
  Mesh_t* fresh = nullptr;
  if (rc == ERR_OK) {
    int32_t* idx = reinterpret_cast<int32_t*>(indices->data);
    // Exchanging the first and third index reverses the winding: 0, 1, 2 becomes 2, 1, 0. The
    // bound skips an incomplete last triple.
    for (int32_t t = 0; t + 2 < indices->count; t += 3) std::swap(idx[t], idx[t + 2]);
    rc = MeshFaceSetBuildFromArrays(u"name", points, indices, &fresh);
  }
  ArrayFree(points);
  ArrayFree(indices);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The rebuilt mesh takes its metric from the old one, so this must precede MeshFree. On the
  // failure paths above, the caller's handle still holds the old mesh.
  fresh->metric = (*handle)->metric;
  MeshFree(handle);
  *handle = fresh;
  return ERR_OK;
}

// Triangle mesh records: creation, appending with array growth, copies, the
// steps of the topology build and the winding-order accessors. Below the cell
// grid; the whole build, which welds large meshes through the grid, is in
// MeshTopology.cpp above both.
#include "mesh/mesh.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "base/geomath.h"
#include "base/mopid.h"
#include "base/ring.h"
#include "base/tol.h"

using namespace geo;

namespace {

const char kSrc[] = "src/Mesh";

// Room for 128 UTF-16 units and the closing zero; MeshCreate cuts longer names to fit.
constexpr int32_t kNameCapacity = 129;

// Stored coordinates are rounded to float precision here, so the point read back from a vertex can
// differ slightly from the corner the caller passed.
double RoundToFloat(double v) { return MathRoundToFloat(v); }

// Element counts are int32; a size that does not fit, or whose bytes do not
// fit size_t, is no allocation at all.
template <typename T>
T* AllocZeroed(int64_t count) {
  // A negative count is how callers pass on a size that failed earlier, so it ends as a null
  // pointer and not as a huge size_t.
  if (count < 0 || count > INT32_MAX) return nullptr;
  // A count of 0 still takes one element, which leaves a null result with a single meaning: the
  // allocation failed.
  return static_cast<T*>(calloc(static_cast<size_t>(count < 1 ? 1 : count), sizeof(T)));
}

// New capacity for an array that must hold `need` entries: doubled, or the
// need when that is more. -1 when it exceeds the int32 range.
int64_t GrownCapacity(int32_t capacity, int64_t need) {
  // Widened before doubling, since twice an int32 capacity may not fit an int32. Capacity 10 with
  // need 23 gives 23, capacity 100 with need 103 gives 200.
  int64_t grown = 2 * static_cast<int64_t>(capacity);
  if (grown < need) grown = need;
  return grown > INT32_MAX ? -1 : grown;
}

// The smallest own incident-list block of a mesh with packed lists.
constexpr int64_t kOwnListMin = 4;

// A block of `capacity` entries holding the first `used` entries of `old`
// and zeros after them; null when memory runs out.
template <typename T>
T* GrowBlock(const T* old, int32_t used, int64_t capacity) {
  // The old block is neither freed nor changed here. The caller first moves all pointers that lead
  // into it, then frees it, so a failed growth leaves the mesh as it was.
  T* block = AllocZeroed<T>(capacity);
  if (block != nullptr && old != nullptr && used > 0) memcpy(block, old, sizeof(T) * static_cast<size_t>(used));
  return block;
}

// The pointer at the same index in the new block, taken while the old block
// is still allocated.
template <typename T>
T* Rebase(T* p, const T* oldBase, T* newBase) {
  // The difference is only defined when p lies in the block starting at oldBase. Index 7 in the
  // old block becomes index 7 in the new one, and null stays null.
  return p == nullptr ? nullptr : newBase + (p - oldBase);
}

// Makes room for the three vertices of one more triangle. Vertices are referenced by the ends of
// edges, so those are the pointers to move when the block changes place. The comparison is strict:
// with 9 vertices in a block of 12 it already grows, to 24.
ErrorKind GrowVertices(Mesh_t* mesh) {
  if (static_cast<int64_t>(mesh->vertexCount) + 3 < mesh->vertexCapacity) return ERR_OK;
  const int64_t cap = GrownCapacity(mesh->vertexCapacity, static_cast<int64_t>(mesh->vertexCount) + 3);
  MeshVertex_t* block = cap < 0 ? nullptr : GrowBlock(mesh->vertices, mesh->vertexCount, cap);
  if (block == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  MeshVertex_t* old = mesh->vertices;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    MeshEdge_t& e = mesh->edges[i];
    e.end0 = Rebase(e.end0, old, block);
    e.end1 = Rebase(e.end1, old, block);
  }
  free(old);
  mesh->vertices = block;
  mesh->vertexCapacity = static_cast<int32_t>(cap);
  return ERR_OK;
}

// Makes room for three more list slices of edgeRefsPerVertex entries each. MeshAddTriangle calls
// it before raising vertexCount, so the loop over vertices covers only those that already have a
// slice; the three new ones get theirs afterwards.
ErrorKind GrowEdgeRefs(Mesh_t* mesh) {
  const int64_t need = static_cast<int64_t>(mesh->edgeRefCount) + 3 * static_cast<int64_t>(mesh->edgeRefsPerVertex);
  if (mesh->edgeRefCapacity >= need) return ERR_OK;
  const int64_t cap = GrownCapacity(mesh->edgeRefCapacity, need);
  MeshEdge_t** block = cap < 0 ? nullptr : GrowBlock(mesh->edgeRefs, mesh->edgeRefCount, cap);
  if (block == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  MeshEdge_t** old = mesh->edgeRefs;
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    MeshVertex_t& v = mesh->vertices[i];
    // An own list is a separate heap block outside edgeRefs, and measuring its distance from the
    // old base would give a wild pointer.
    if (!(v.flags & MESH_F_OWNLIST)) v.edgeList = Rebase(v.edgeList, old, block);
  }
  free(old);
  mesh->edgeRefs = block;
  mesh->edgeRefCapacity = static_cast<int32_t>(cap);
  return ERR_OK;
}

// Edges are referenced from two sides, by the triangles and by the entries of the vertices'
// incidence lists, and both have to follow the block.
ErrorKind GrowEdges(Mesh_t* mesh) {
  const int64_t need = static_cast<int64_t>(mesh->edgeCount) + 3;
  if (mesh->edgeCapacity >= need) return ERR_OK;
  const int64_t cap = GrownCapacity(mesh->edgeCapacity, need);
  MeshEdge_t* block = cap < 0 ? nullptr : GrowBlock(mesh->edges, mesh->edgeCount, cap);
  if (block == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  MeshEdge_t* old = mesh->edges;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t& t = mesh->triangles[i];
    t.e0 = Rebase(t.e0, old, block);
    t.e1 = Rebase(t.e1, old, block);
    t.e2 = Rebase(t.e2, old, block);
  }
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    MeshVertex_t& v = mesh->vertices[i];
    // The entries are changed in place wherever the list lives, so own lists are included here,
    // unlike in GrowEdgeRefs.
    for (int32_t k = 0; k < v.edgeListCount; ++k) v.edgeList[k] = Rebase(v.edgeList[k], old, block);
  }
  free(old);
  mesh->edges = block;
  mesh->edgeCapacity = static_cast<int32_t>(cap);
  return ERR_OK;
}

// Only the two triangle slots of each edge point at triangles, so moving the block means
// correcting t0 and t1.
ErrorKind GrowTriangles(Mesh_t* mesh) {
  const int64_t need = static_cast<int64_t>(mesh->triangleCount) + 1;
  if (mesh->triangleCapacity >= need) return ERR_OK;
  const int64_t cap = GrownCapacity(mesh->triangleCapacity, need);
  MeshTriangle_t* block = cap < 0 ? nullptr : GrowBlock(mesh->triangles, mesh->triangleCount, cap);
  if (block == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  MeshTriangle_t* old = mesh->triangles;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    MeshEdge_t& e = mesh->edges[i];
    e.t0 = Rebase(e.t0, old, block);
    e.t1 = Rebase(e.t1, old, block);
  }
  free(old);
  mesh->triangles = block;
  mesh->triangleCapacity = static_cast<int32_t>(cap);
  return ERR_OK;
}

// Frees the lists that left the shared edgeRefs block. It must run while the vertices still exist,
// as they hold the only pointers to these blocks. Flag, pointer and count are reset together, so a
// second call finds nothing to free.
void FreeOwnLists(Mesh_t* mesh) {
  if (mesh->vertices == nullptr) return;
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    MeshVertex_t& v = mesh->vertices[i];
    if (v.flags & MESH_F_OWNLIST) {
      free(v.edgeList);
      v.edgeList = nullptr;
      v.edgeListCount = 0;
      v.flags &= ~MESH_F_OWNLIST;
    }
  }
}

// A null slot and a slot with a hidden triangle give the same answer, which lets MoveTrianglesOnto
// reuse either as free.
int32_t Visible(const MeshTriangle_t* t) { return t != nullptr && !(t->flags & MESH_F_HIDDEN); }

}  // namespace

// ---- Creating, filling, copying, freeing ----------------------------------

ErrorKind MeshCreate(const char16_t* name, const int32_t* capacity, Mesh_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int64_t cap = (capacity == nullptr || *capacity == 0) ? kMeshDefaultCapacity : *capacity;
  if (cap < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Four slices are reserved per triangle although its three vertices take three, which leaves a
  // quarter spare. The product is formed in 64 bits and checked before anything is allocated.
  const int64_t slots = (3 * cap + cap) * kMeshEdgeRefsPerVertex;
  if (slots > INT32_MAX) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // Zeroed memory matters for the failure path below: MeshFree then sees null pointers and zero
  // counts for whatever was not yet allocated.
  Mesh_t* mesh = static_cast<Mesh_t*>(calloc(1, sizeof(Mesh_t)));
  if (mesh == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  mesh->triangles = AllocZeroed<MeshTriangle_t>(cap);
  mesh->edges = AllocZeroed<MeshEdge_t>(3 * cap);
  mesh->vertices = AllocZeroed<MeshVertex_t>(3 * cap);
  mesh->edgeRefs = AllocZeroed<MeshEdge_t*>(slots);
  if (mesh->triangles == nullptr || mesh->edges == nullptr || mesh->vertices == nullptr || mesh->edgeRefs == nullptr) {
    MeshFree(&mesh);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  mesh->triangleCapacity = static_cast<int32_t>(cap);
  mesh->edgeCapacity = static_cast<int32_t>(3 * cap);
  mesh->vertexCapacity = static_cast<int32_t>(3 * cap);
  mesh->edgeRefCapacity = static_cast<int32_t>(slots);
  // A positive value marks a mesh with fixed slices, which MeshAddTriangle requires; MeshCopy
  // stores -1 instead.
  mesh->edgeRefsPerVertex = kMeshEdgeRefsPerVertex;
  mesh->metric = TolIsMetric();
  // The box grows with every appended corner, so it must not start at the
  // origin.
  BoxInitEmpty(&mesh->box);
  if (name != nullptr) {
    int32_t n = 0;
    while (n < kNameCapacity - 1 && name[n] != 0) {
      mesh->name[n] = name[n];
      ++n;
    }
    mesh->name[n] = 0;
  }
  mesh->stamp = MopNextId();
  *out = mesh;
  return ERR_OK;
}

// Appends three new vertices, three new edges and one triangle, sharing nothing with what is
// already there: the second triangle gets vertices 3 to 5 even when it touches the first. Joining
// neighbours is left to the weld and edge merge steps. Element counts and box are written last, so
// a failed growth leaves the existing triangles as they were.
ErrorKind MeshAddTriangle(const Vec3_t corners[3], const Vec3_t* normal, Mesh_t* mesh) {
  if (mesh == nullptr || corners == nullptr || normal == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A copy packs its lists back to back and has no slices to hand out.
  if (mesh->edgeRefsPerVertex <= 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = GrowVertices(mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t h = mesh->vertexCount;
  // The box is extended in a local copy and stored only once all growing has succeeded.
  Box_t box = mesh->box;
  for (int k = 0; k < 3; ++k) {
    MeshVertex_t& v = mesh->vertices[h + k];
    // The slot may still hold values from an append that failed after this point.
    memset(&v, 0, sizeof(v));
    v.x = RoundToFloat(corners[k].x);
    v.y = RoundToFloat(corners[k].y);
    v.z = RoundToFloat(corners[k].z);
    // The box takes the point as stored, after rounding, so that it encloses the mesh's own
    // coordinates and not the caller's.
    const Vec3_t p = MeshVertexPoint(&v);
    BoxAddPoint(&p, &box);
  }
  rc = GrowEdgeRefs(mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int k = 0; k < 3; ++k) {
    // Slices are handed out only after GrowEdgeRefs, which may have moved the block they point
    // into.
    mesh->vertices[h + k].edgeList = mesh->edgeRefs + mesh->edgeRefCount;
    mesh->edgeRefCount += mesh->edgeRefsPerVertex;
  }
  rc = GrowEdges(mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = GrowTriangles(mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // These pointers are taken after the last growth step, because each step can move the array it
  // enlarges.
  MeshVertex_t* v = mesh->vertices + h;
  MeshEdge_t* e = mesh->edges + mesh->edgeCount;
  MeshTriangle_t* t = mesh->triangles + mesh->triangleCount;
  memset(e, 0, 3 * sizeof(MeshEdge_t));
  memset(t, 0, sizeof(MeshTriangle_t));
  e[0].end0 = &v[0], e[0].end1 = &v[1];
  e[1].end0 = &v[1], e[1].end1 = &v[2];
  // The third edge runs from corner 0 to corner 2, not back from 2 to 0. The winding stays
  // readable because MeshTriangleVertices uses e0 and e1 alone: they share corner 1, which gives
  // 0, 1, 2.
  e[2].end0 = &v[0], e[2].end1 = &v[2];
  v[0].edgeList[0] = &e[0], v[0].edgeList[1] = &e[2];
  v[1].edgeList[0] = &e[0], v[1].edgeList[1] = &e[1];
  v[2].edgeList[0] = &e[1], v[2].edgeList[1] = &e[2];
  for (int k = 0; k < 3; ++k) {
    // Two edges meet at each corner of a lone triangle. Each edge has the triangle in t0, while t1
    // stays null until the edge merge brings a neighbour.
    v[k].edgeListCount = 2;
    e[k].t0 = t;
  }
  t->e0 = &e[0];
  t->e1 = &e[1];
  t->e2 = &e[2];
  // Stored as given, neither scaled to unit length nor compared with the winding;
  // MeshComputeNormals replaces it by one derived from the corners.
  t->normal = *normal;
  mesh->triangleCount += 1;
  mesh->edgeCount += 3;
  mesh->vertexCount += 3;
  mesh->box = box;
  return ERR_OK;
}

ErrorKind MeshFree(Mesh_t** handle) {
  if (handle == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Mesh_t* mesh = *handle;
  if (mesh == nullptr) return ERR_OK;
  // Own lists go first, because they are reached through the vertices freed on the next line.
  FreeOwnLists(mesh);
  free(mesh->vertices);
  free(mesh->edges);
  free(mesh->triangles);
  free(mesh->edgeRefs);
  free(mesh);
  *handle = nullptr;
  return ERR_OK;
}

// Each payload holds a Mesh_t pointer. The nodes form a closed loop, so the walk ends on returning
// to the first node, and an empty ring is merely destroyed.
void MeshFreeRing(Ring_t** ring) {
  if (ring == nullptr || *ring == nullptr) return;
  const RingNode_t* first = RingFirstNode(*ring);
  if (first != nullptr) {
    const RingNode_t* node = first;
    do {
      Mesh_t* mesh = nullptr;
      // The pointer is copied out, so MeshFree clears only the local copy. The payloads dangle
      // until RingDestroy removes the nodes.
      memcpy(&mesh, node->payload, sizeof(mesh));
      MeshFree(&mesh);
      node = RingNodeNext(node);
    } while (node != first);
  }
  RingDestroy(ring);
}

// Copies element by element at unchanged indices, hidden ones included, so each pointer can be
// translated by its distance from the source array. Arrays are sized to the counts without spare
// room. The stamp and the visit marks are not carried over and stay 0. A mesh without triangles,
// edges or vertices is refused.
ErrorKind MeshCopy(const Mesh_t* src, Mesh_t** out) {
  if (src == nullptr || out == nullptr || src->triangleCount < 1 || src->edgeCount < 1 || src->vertexCount < 1 ||
      src->triangles == nullptr || src->edges == nullptr || src->vertices == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Mesh_t* copy = static_cast<Mesh_t*>(calloc(1, sizeof(Mesh_t)));
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  memcpy(copy->name, src->name, sizeof(copy->name));
  copy->metric = src->metric;
  copy->box = src->box;
  // Marks the lists as packed: MeshAddTriangle refuses such a mesh, and MeshVertexAppendEdge moves
  // a list to its own block before adding to it.
  copy->edgeRefsPerVertex = -1;
  int64_t refs = 0;
  // One unwelded triangle gives 3 vertices with 2 entries each, so 6. A sum beyond the int32 range
  // makes AllocZeroed return null, which is why the later cast cannot cut it.
  for (int32_t i = 0; i < src->vertexCount; ++i) refs += src->vertices[i].edgeListCount;
  copy->vertices = AllocZeroed<MeshVertex_t>(src->vertexCount);
  copy->edges = AllocZeroed<MeshEdge_t>(src->edgeCount);
  copy->triangles = AllocZeroed<MeshTriangle_t>(src->triangleCount);
  copy->edgeRefs = AllocZeroed<MeshEdge_t*>(refs);
  if (copy->vertices == nullptr || copy->edges == nullptr || copy->triangles == nullptr || copy->edgeRefs == nullptr) {
    MeshFree(&copy);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  copy->vertexCapacity = copy->vertexCount = src->vertexCount;
  copy->edgeCapacity = copy->edgeCount = src->edgeCount;
  copy->triangleCapacity = copy->triangleCount = src->triangleCount;
  copy->edgeRefCapacity = copy->edgeRefCount = static_cast<int32_t>(refs);
  int32_t next = 0;
  for (int32_t i = 0; i < src->vertexCount; ++i) {
    const MeshVertex_t& s = src->vertices[i];
    MeshVertex_t& d = copy->vertices[i];
    d.x = s.x, d.y = s.y, d.z = s.z;
    // All lists of the copy lie inside its edgeRefs. With the flag kept, FreeOwnLists would pass a
    // pointer into the middle of that block to free.
    d.flags = s.flags & ~MESH_F_OWNLIST;
    d.edgeListCount = s.edgeListCount;
    d.edgeList = copy->edgeRefs + next;
    for (int32_t k = 0; k < s.edgeListCount; ++k) d.edgeList[k] = Rebase(s.edgeList[k], src->edges, copy->edges);
    next += s.edgeListCount;
  }
  for (int32_t i = 0; i < src->edgeCount; ++i) {
    const MeshEdge_t& s = src->edges[i];
    MeshEdge_t& d = copy->edges[i];
    d.end0 = Rebase(s.end0, src->vertices, copy->vertices);
    d.end1 = Rebase(s.end1, src->vertices, copy->vertices);
    d.t0 = Rebase(s.t0, src->triangles, copy->triangles);
    d.t1 = Rebase(s.t1, src->triangles, copy->triangles);
    d.flags = s.flags;
  }
  for (int32_t i = 0; i < src->triangleCount; ++i) {
    const MeshTriangle_t& s = src->triangles[i];
    MeshTriangle_t& d = copy->triangles[i];
    d.e0 = Rebase(s.e0, src->edges, copy->edges);
    d.e1 = Rebase(s.e1, src->edges, copy->edges);
    d.e2 = Rebase(s.e2, src->edges, copy->edges);
    d.normal = s.normal;
    d.flags = s.flags;
    memcpy(d.edgeReversed, s.edgeReversed, sizeof(d.edgeReversed));
  }
  *out = copy;
  return ERR_OK;
}

// Empties the mesh but keeps its arrays and capacities, so it can be filled again without
// allocating.
void MeshClear(Mesh_t* mesh) {
  if (mesh == nullptr) return;
  // Must come before the vertices are zeroed, or the pointers to the own lists would be lost.
  FreeOwnLists(mesh);
  if (mesh->vertices != nullptr) memset(mesh->vertices, 0, sizeof(MeshVertex_t) * static_cast<size_t>(mesh->vertexCount));
  if (mesh->edges != nullptr) memset(mesh->edges, 0, sizeof(MeshEdge_t) * static_cast<size_t>(mesh->edgeCount));
  if (mesh->triangles != nullptr)
    memset(mesh->triangles, 0, sizeof(MeshTriangle_t) * static_cast<size_t>(mesh->triangleCount));
  if (mesh->edgeRefs != nullptr)
    memset(mesh->edgeRefs, 0, sizeof(MeshEdge_t*) * static_cast<size_t>(mesh->edgeRefCapacity));
  mesh->vertexCount = mesh->edgeCount = mesh->triangleCount = 0;
  mesh->edgeRefCount = 0;
  mesh->stamp = 0;
}

// ---- Topology ---------------------------------------------------------------

ErrorKind MeshVertexAppendEdge(Mesh_t* mesh, MeshVertex_t* v, MeshEdge_t* edge) {
  // Own blocks grow geometrically, so that a vertex gathering n edges (the
  // centre of a fan being welded) costs O(n), not O(n^2). Their capacity is
  // not stored: it follows from the count. With slices of s entries an own
  // block holds s 2^j entries and is doubled when the count reaches such a
  // value; with packed lists (s <= 0) it holds a power of two, at least
  // kOwnListMin. A list that shrank keeps its block, which is never smaller
  // than the rule assumes.
  const int32_t k = v->edgeListCount;
  const int32_t s = mesh->edgeRefsPerVertex;
  const bool own = (v->flags & MESH_F_OWNLIST) != 0;
  // 0 stands for room in the present block; any other value is the size of the block to move to.
  int64_t newSize = 0;
  if (s <= 0) {
    if (!own) {
      // A packed list has no gap behind it, as the next vertex's entries follow directly, so even
      // the first append moves it. A list of 5 entries goes to a block of 8.
      newSize = kOwnListMin;
      while (newSize < static_cast<int64_t>(k) + 1) newSize *= 2;
    } else if (k >= kOwnListMin && (k & (k - 1)) == 0) {
      // An own block of 4 is full at k = 4 and becomes 8, then 16 at k = 8. Counts between powers
      // of two have room.
      newSize = 2 * static_cast<int64_t>(k);
    }
  } else if (k < s) {
    newSize = 0;  // room in the slice (or in an own block, which is larger)
  } else if (k % s == 0 && ((k / s) & (k / s - 1)) == 0) {
    // With s = 10 the block doubles at k = 10, 20 and 40. At k = 30 the quotient 3 is no power of
    // two, and the block of 40 still has room.
    newSize = 2 * static_cast<int64_t>(k);
  }
  if (newSize == 0) {
    v->edgeList[k] = edge;
    v->edgeListCount = k + 1;
    return ERR_OK;
  }
  MeshEdge_t** block = GrowBlock(v->edgeList, k, newSize);
  if (block == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // A slice of the shared block is just left behind; only a block allocated here earlier may be
  // freed.
  if (own) free(v->edgeList);
  v->edgeList = block;
  v->flags |= MESH_F_OWNLIST;
  block[k] = edge;
  v->edgeListCount = k + 1;
  return ERR_OK;
}

// Hides q and hands its edges to p. An edge that joined p and q ends with both ends at p, the sign
// MeshDropCollapsedEdges looks for. The two must be different vertices: with p equal to q the loop
// would chase a list that grows with each append.
ErrorKind MeshMergeVertexInto(Mesh_t* mesh, MeshVertex_t* p, MeshVertex_t* q) {
  q->flags |= MESH_F_HIDDEN;
  for (int32_t k = 0; k < q->edgeListCount; ++k) {
    MeshEdge_t* e = q->edgeList[k];
    if (e == nullptr) continue;
    if (e->end0 == q) e->end0 = p;
    if (e->end1 == q) e->end1 = p;
    const ErrorKind rc = MeshVertexAppendEdge(mesh, p, e);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Compares all pairs, so the time grows with the square of the vertex count. The vertex with the
// lower index survives and does not move, hence chains are not followed: at tolerance 1 and x = 0,
// 0.8 and 1.6 the second joins the first, while the third stays at distance 1.6.
ErrorKind MeshWeldVertices(double tolerance, Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const double tol2 = tolerance * tolerance;
  for (int32_t i = 0; i + 1 < mesh->vertexCount; ++i) {
    MeshVertex_t* p = &mesh->vertices[i];
    if (p->flags & MESH_F_HIDDEN) continue;
    for (int32_t j = i + 1; j < mesh->vertexCount; ++j) {
      MeshVertex_t* q = &mesh->vertices[j];
      if (q->flags & MESH_F_HIDDEN) continue;
      const double dx = q->x - p->x, dy = q->y - p->y, dz = q->z - p->z;
      // Rejects most distant pairs on one axis before the squared distance is formed. It also
      // makes a negative tolerance merge nothing, although its square is positive.
      if (std::fabs(dx) > tolerance || std::fabs(dy) > tolerance || std::fabs(dz) > tolerance) continue;
      if (dx * dx + dy * dy + dz * dz > tol2) continue;
      const ErrorKind rc = MeshMergeVertexInto(mesh, p, q);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// Exact here means within kTolZero, not bitwise equal coordinates.
ErrorKind MeshWeldVerticesExact(Mesh_t* mesh) {
  const ErrorKind rc = MeshWeldVertices(kTolZero, mesh);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

// Meant to run after welding, when an edge may have the same vertex at both ends. Triangles on
// such an edge have no area left and are hidden with it. Their other two edges now join the same
// pair of vertices and are left for MeshMergeCoincidentEdges, which treats slots with hidden
// triangles as free.
ErrorKind MeshDropCollapsedEdges(Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    MeshEdge_t& e = mesh->edges[i];
    if ((e.flags & MESH_F_HIDDEN) || e.end0 != e.end1) continue;
    e.flags |= MESH_F_HIDDEN;
    if (e.t0 != nullptr) e.t0->flags |= MESH_F_HIDDEN;
    if (e.t1 != nullptr) e.t1->flags |= MESH_F_HIDDEN;
  }
  return ERR_OK;
}

namespace {

// Moves the visible triangles of the duplicate X onto E; X is hidden unless
// a triangle had to stay on it.
void MoveTrianglesOnto(MeshEdge_t* E, MeshEdge_t* X) {
  bool kept = false;
  MeshTriangle_t** xs[2] = {&X->t0, &X->t1};
  for (MeshTriangle_t** slot : xs) {
    MeshTriangle_t* T = *slot;
    if (!Visible(T)) continue;
    MeshTriangle_t** target = nullptr;
    // Tested anew for each triangle, since the one moved before may have filled a slot.
    if (!Visible(E->t0)) {
      target = &E->t0;
    } else if (!Visible(E->t1)) {
      target = &E->t1;
    }
    if (target == nullptr) {
      kept = true;
      continue;
    }
    // The triangle has to name E instead of X, or its corners would be reached through an edge
    // that is about to be hidden.
    if (T->e0 == X) T->e0 = E;
    if (T->e1 == X) T->e1 = E;
    if (T->e2 == X) T->e2 = E;
    *target = T;
  }
  if (!kept) X->flags |= MESH_F_HIDDEN;
}

// One entry of a vertex's incidence list: the list's vertex, the edge's
// other end, the entry's place in the list and the edge.
struct Incidence {
  const MeshVertex_t* from;
  const MeshVertex_t* to;
  int32_t at;
  MeshEdge_t* edge;
};

// Sorts by address, which is index order here because all vertices lie in one array. The place in
// the list settles ties, so the order is fully determined although std::sort is not stable.
bool IncidenceBefore(const Incidence& p, const Incidence& q) {
  const std::less<const MeshVertex_t*> less;
  if (p.from != q.from) return less(p.from, q.from);
  if (p.to != q.to) return less(p.to, q.to);
  return p.at < q.at;
}

}  // namespace

ErrorKind MeshMergeCoincidentEdges(Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The edges joining two vertices are found through a list of every entry
  // of every incidence list, sorted by the list's vertex, the entry's other
  // end and its place in the list. An edge from a to b then visits exactly
  // the entries of a's list that also end at b, in the order a scan of a's
  // list meets them, at a cost that does not grow with a's valence: the
  // centre of a fan of n triangles would otherwise cost n squared.
  std::vector<Incidence> entries;
  try {
    int64_t total = 0;
    for (int32_t v = 0; v < mesh->vertexCount; ++v) total += std::max(mesh->vertices[v].edgeListCount, 0);
    // The total bounds the number of entries, so push_back never has to move the vector.
    entries.reserve(static_cast<size_t>(total));
    for (int32_t v = 0; v < mesh->vertexCount; ++v) {
      const MeshVertex_t* a = &mesh->vertices[v];
      for (int32_t k = 0; k < a->edgeListCount; ++k) {
        MeshEdge_t* X = a->edgeList[k];
        if (X == nullptr) continue;
        // Only an edge with an end at a can join a to another vertex.
        const MeshVertex_t* other = X->end0 == a ? X->end1 : (X->end1 == a ? X->end0 : nullptr);
        if (other != nullptr) entries.push_back(Incidence{a, other, k, X});
      }
    }
  } catch (const std::bad_alloc&) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  // The list stays valid through the loop below, which changes flags and triangle links but no
  // edge ends.
  std::sort(entries.begin(), entries.end(), IncidenceBefore);
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    MeshEdge_t* E = &mesh->edges[i];
    if (E->flags & MESH_F_HIDDEN) continue;
    MeshVertex_t* a = E->end0;
    MeshVertex_t* b = E->end1;
    if (a == nullptr || b == nullptr) continue;
    // Real places start at 0, so INT32_MIN puts the key before all entries from a to b and the
    // search lands on the first of them.
    const Incidence key{a, b, INT32_MIN, nullptr};
    auto it = std::lower_bound(entries.begin(), entries.end(), key, IncidenceBefore);
    for (; it != entries.end() && it->from == a && it->to == b && !(E->flags & MESH_F_HIDDEN); ++it) {
      MeshEdge_t* X = it->edge;
      // E is in the list of its own end and meets itself here. Edges hidden by an earlier turn are
      // passed over too.
      if (X == E || (X->flags & MESH_F_HIDDEN)) continue;
      // An edge with two visible triangles wins over its duplicate, and nothing is moved. If X is
      // the full one, E is hidden and the loop over its duplicates ends.
      if (Visible(E->t0) && Visible(E->t1)) {
        X->flags |= MESH_F_HIDDEN;
      } else if (Visible(X->t0) && Visible(X->t1)) {
        E->flags |= MESH_F_HIDDEN;
      } else {
        // The usual case after welding: two neighbours each bring an edge with one triangle. The
        // triangle of X moves to the free slot of E, which then links both, and X is hidden.
        MoveTrianglesOnto(E, X);
      }
    }
  }
  return ERR_OK;
}

void MeshHideBareEdges(Mesh_t* mesh) {
  if (mesh == nullptr) {
    ErrorTrace(ERR_EMPTY, kSrc, __LINE__);
    return;
  }
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    MeshEdge_t& e = mesh->edges[i];
    // Bare means that both slots are null. An edge whose triangles are merely hidden keeps its
    // state.
    if (!(e.flags & MESH_F_HIDDEN) && e.t0 == nullptr && e.t1 == nullptr) e.flags |= MESH_F_HIDDEN;
  }
}

// Derives normals and box anew from the visible triangles and hides those that have degenerated.
// An error stops it midway: triangles already passed keep their new normals, while the mesh keeps
// its old box.
ErrorKind MeshComputeNormals(Mesh_t* mesh) {
  if (mesh == nullptr || mesh->triangles == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Box_t box;
  BoxInitEmpty(&box);
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t& t = mesh->triangles[i];
    if (t.flags & MESH_F_HIDDEN) continue;
    MeshVertex_t* c[3];
    int32_t count = 0;
    ErrorKind rc = MeshTriangleCorners(&t, c, &count);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Welding can leave a triangle with two distinct corners, and edges that do not close can give
    // more than three.
    if (count != 3) {
      t.flags |= MESH_F_HIDDEN;
      t.normal = V(0, 0, 0);
      continue;
    }
    // Replaces the corners by the same three in winding order. MeshTriangleCorners lists them as
    // met, which could turn the normal round: edges (1,0) and (1,2) give 1, 0, 2 there but 0, 1, 2
    // here.
    rc = MeshTriangleVertices(&t, c);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const Vec3_t p0 = MeshVertexPoint(c[0]), p1 = MeshVertexPoint(c[1]), p2 = MeshVertexPoint(c[2]);
    // The corners count towards the box even if the triangle is hidden just below.
    BoxAddPoint(&p0, &box);
    BoxAddPoint(&p1, &box);
    BoxAddPoint(&p2, &box);
    // The length is twice the area. For (0,0,0), (1,0,0), (0,1,0) it is (1,0,0) x (-1,1,0) =
    // (0,0,1).
    const Vec3_t n = Cross(Sub(p1, p0), Sub(p2, p1));
    const double len = Len(n);
    // Two sides are measured directly; if the third vanishes, the cross product does too. The test
    // also keeps the division below away from zero.
    if (Dist(p2, p1) <= kTolZero || Dist(p1, p0) <= kTolZero || len <= kTolZero) {
      t.flags |= MESH_F_HIDDEN;
      t.normal = V(0, 0, 1);
      continue;
    }
    t.normal = Scale(n, 1.0 / len);
  }
  mesh->box = box;
  return ERR_OK;
}

void MeshResetVisitStamps(Mesh_t* mesh) {
  if (mesh == nullptr) {
    ErrorTrace(ERR_EMPTY, kSrc, __LINE__);
    return;
  }
  // Hidden elements are reset as well. All stamps and the counter end at the same value, so no
  // element carries a stamp ahead of the counter.
  for (int32_t i = 0; i < mesh->vertexCount; ++i) mesh->vertices[i].visit = 1;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) mesh->edges[i].visit = 1;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) mesh->triangles[i].visit = 1;
  mesh->visitCounter = 1;
}

// Finds the winding from the first two edges alone: the vertex they share is the middle corner,
// the free end of e0 comes first and that of e1 last. Edges may be stored in either direction,
// hence four cases. For e0 = (5,8) and e1 = (9,8) the result is 5, 8, 9.
ErrorKind MeshTriangleVertices(const MeshTriangle_t* triangle, MeshVertex_t* out[3]) {
  if (triangle == nullptr || triangle->e0 == nullptr || triangle->e1 == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  MeshVertex_t* a = triangle->e0->end0;
  MeshVertex_t* b = triangle->e0->end1;
  MeshVertex_t* c = triangle->e1->end0;
  MeshVertex_t* d = triangle->e1->end1;
  if (b == c) {
    out[0] = a, out[1] = b, out[2] = d;
  } else if (b == d) {
    out[0] = a, out[1] = b, out[2] = c;
  } else if (a == c) {
    out[0] = b, out[1] = a, out[2] = d;
  } else if (a == d) {
    out[0] = b, out[1] = a, out[2] = c;
  } else {
    // The two edges have no vertex in common, so they define no order; out is left untouched.
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  return ERR_OK;
}

// Collects the distinct ends of the three edges in the order met, which need not be the winding
// order. A hidden triangle answers with count 0 and leaves out alone.
ErrorKind MeshTriangleCorners(const MeshTriangle_t* triangle, MeshVertex_t* out[3], int32_t* count) {
  if (triangle == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *count = 0;
  if (triangle->flags & MESH_F_HIDDEN) return ERR_OK;
  // Three edges that share no vertex have six different ends.
  MeshVertex_t* seen[6];
  int32_t n = 0;
  const MeshEdge_t* edges[3] = {triangle->e0, triangle->e1, triangle->e2};
  for (const MeshEdge_t* e : edges) {
    if (e == nullptr) continue;
    MeshVertex_t* ends[2] = {e->end0, e->end1};
    for (MeshVertex_t* v : ends) {
      if (v == nullptr) continue;
      bool listed = false;
      for (int32_t k = 0; k < n; ++k) listed = listed || seen[k] == v;
      if (!listed) seen[n++] = v;
    }
  }
  // out takes three at most, while count reports all that were found, so callers must compare
  // count with 3 before using the corners.
  for (int32_t k = 0; k < n && k < 3; ++k) out[k] = seen[k];
  *count = n;
  return ERR_OK;
}

ErrorKind MeshTriangleNormal(const MeshTriangle_t* triangle, Vec3_t* out) {
  if (triangle == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *out = triangle->normal;
  return ERR_OK;
}

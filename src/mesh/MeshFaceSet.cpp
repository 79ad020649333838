// Face-set builders and exporters.
#include "mesh/MeshFaceSet.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/mopid.h"
#include "base/UStr.h"

namespace {

// Turns indexed points and triples into linked vertex, edge and triangle records, and writes such
// records back out as arrays. The builders differ in where the vertex array comes from and then
// meet in BuildCore, which checks the indices, numbers the edges, lays out the incident lists,
// links triangles to edges and computes normals. The incident lists are slices of one shared
// block, so each vertex's edge count must be known before any list entry is written.
// MeshFaceSetAddTriangle does the linking for a single triple on storage that is already laid out.
// The exporters number corners by position in the vertex array, so point i is always vertex i.
const char kSrc[] = "src/MeshFaceSet";

constexpr int32_t kNameUnits = 129;
// Room of the incident-list store: two incident edges per corner of a
// triple (the lists themselves are packed to their real counts).
constexpr int64_t kRefsPerTriple = 6;

template <typename T>
T* Zeroed(int64_t count) {
  // Counts above INT32_MAX are refused, which BuildCore relies on: 400,000,000 triples would need
  // 2,400,000,000 list entries, and the null returned here ends the build before that number is
  // cast to int32.
  if (count < 0 || count > INT32_MAX) return nullptr;
  // A count of 0 still allocates one element, so null means failure and never an empty request.
  return static_cast<T*>(calloc(static_cast<size_t>(count < 1 ? 1 : count), sizeof(T)));
}

// Compares indices, not positions: (4, 7, 4) is degenerate, while two different indices at the
// same coordinates still make a triangle.
bool Degenerate(const int32_t* t) { return t[0] == t[1] || t[1] == t[2] || t[0] == t[2]; }

// Hands the incident-list slices out in vertex order, sized by each vertex's
// edgeListCount, and resets the counts.
void HandOutSlices(Mesh_t* mesh) {
  // A running sum: counts 2, 3, 2 give slices starting at 0, 2 and 5, and edgeRefCount becomes 7.
  int64_t at = 0;
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    MeshVertex_t& v = mesh->vertices[i];
    v.edgeList = mesh->edgeRefs + at;
    at += v.edgeListCount;
    // The count starts again at 0 because BuildCore then uses it as the write position while
    // filling the slice; it ends at the value it had here.
    v.edgeListCount = 0;
  }
  mesh->edgeRefCount = static_cast<int32_t>(at);
}

// Numbers the edges of the non-degenerate triples in the order they first
// appear as sides (k = 0, 1, 2 of each triple): ends receives end0, end1 of
// each edge (the side's direction where it first appears), sideEdge the
// edge of every side (-1 for degenerate triples). Indices are checked by
// the caller. false when memory runs out.
bool NumberEdges(const int32_t* idx, int32_t tripleCount, std::vector<int32_t>* sideEdge, std::vector<int32_t>* ends) {
  try {
    sideEdge->assign(3 * static_cast<size_t>(tripleCount), -1);
    // A power of two, so that masking with slots - 1 wraps a position. A triple adds at most three
    // edges against four slots, so a free slot always remains and the probing ends: 5 triples give
    // 32 slots for at most 15 keys.
    size_t slots = 16;
    while (slots < 4 * static_cast<size_t>(tripleCount)) slots *= 2;
    std::vector<uint64_t> keys(slots);
    // The value -1 marks a free slot; the key beside it counts only once the value is 0 or more.
    std::vector<int32_t> values(slots, -1);
    ends->clear();
    // Three entries per triple fit a closed surface, where two triangles share each edge (1.5
    // edges per triple, two ends each). Open surfaces have more edges, and the vector grows.
    ends->reserve(3 * static_cast<size_t>(tripleCount));
    for (int32_t t = 0; t < tripleCount; ++t) {
      const int32_t* tr = idx + 3 * static_cast<int64_t>(t);
      if (Degenerate(tr)) continue;
      for (int k = 0; k < 3; ++k) {
        const int32_t a = tr[k], b = tr[(k + 1) % 3];
        // The smaller index goes in the upper half, so sides 7-3 and 3-7 get the same key and
        // share one edge. ends still keeps the direction seen first.
        const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(a < b ? a : b)) << 32 |
                             static_cast<uint32_t>(a < b ? b : a);
        // The product spreads neighbouring index pairs over the table; on a collision the search
        // moves on one slot at a time and wraps at the end.
        size_t at = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (slots - 1);
        while (values[at] >= 0 && keys[at] != key) at = (at + 1) & (slots - 1);
        if (values[at] < 0) {
          keys[at] = key;
          // Two entries are stored per edge, so half the size before the push is the new edge's
          // number: 0, then 1, and so on.
          values[at] = static_cast<int32_t>(ends->size() / 2);
          ends->push_back(a);
          ends->push_back(b);
        }
        (*sideEdge)[3 * static_cast<size_t>(t) + k] = values[at];
      }
    }
  } catch (const std::bad_alloc&) {
    // The exception stops here, and BuildCore turns false into ERR_NO_MEMORY after freeing the
    // mesh.
    return false;
  }
  return true;
}

// The shared build. `vertices` is taken over at once (freed on failure).
ErrorKind BuildCore(const char16_t* name, MeshVertex_t* vertices, int32_t vertexCount, const int32_t* idx,
                    int32_t tripleCount, Mesh_t** out) {
  Mesh_t* mesh = Zeroed<Mesh_t>(1);
  if (mesh == nullptr) {
    // The vertices are not attached to a mesh yet, so they are freed directly; later failures
    // release them through MeshFree.
    free(vertices);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  if (name != nullptr) UStrCopyBounded(mesh->name, kNameUnits, name);
  mesh->vertices = vertices;
  mesh->vertexCount = mesh->vertexCapacity = vertexCount;
  // All indices are checked before any is used as a subscript, in NumberEdges or below. Degenerate
  // triples are checked too: (0, 0, 99) rejects a set of 10 points. The counter is 64-bit because
  // three times tripleCount can exceed int32.
  for (int64_t k = 0; k < 3 * static_cast<int64_t>(tripleCount); ++k) {
    if (idx[k] < 0 || idx[k] >= vertexCount) {
      MeshFree(&mesh);
      return ErrorFail(ERR_BAD_ARG, kSrc);
    }
  }
  mesh->edgeRefsPerVertex = -1;
  // An upper bound, reached when no edge is shared. A cube of 12 triangles reserves 72 entries but
  // uses 36, two for each of its 18 edges.
  const int64_t refs = kRefsPerTriple * tripleCount;
  mesh->edgeRefs = Zeroed<MeshEdge_t*>(refs);
  mesh->triangles = Zeroed<MeshTriangle_t>(tripleCount);
  if (mesh->edgeRefs == nullptr || mesh->triangles == nullptr) {
    MeshFree(&mesh);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  mesh->edgeRefCapacity = static_cast<int32_t>(refs);
  mesh->triangleCapacity = tripleCount;
  // The edges of the sides, each joining pair once, numbered in the order
  // MeshFaceSetAddTriangle would make them (its result, found through a
  // table of the pairs instead of the incident lists, which a second pass
  // would walk again).
  std::vector<int32_t> sideEdge;
  std::vector<int32_t> ends;  // end0, end1 of each edge
  if (!NumberEdges(idx, tripleCount, &sideEdge, &ends)) {
    MeshFree(&mesh);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  const int32_t edgeTotal = static_cast<int32_t>(ends.size() / 2);
  // The array may come from the caller, so the counts are zeroed here before the edges are counted
  // into them.
  for (int32_t i = 0; i < vertexCount; ++i) mesh->vertices[i].edgeListCount = 0;
  for (int32_t e = 0; e < edgeTotal; ++e) {
    mesh->vertices[ends[2 * static_cast<size_t>(e)]].edgeListCount++;
    mesh->vertices[ends[2 * static_cast<size_t>(e) + 1]].edgeListCount++;
  }
  HandOutSlices(mesh);
  // Allocated once at the final size, since the lists and triangles keep pointers into this array
  // and moving it would leave them dangling. A set of degenerate triples alone has edgeTotal 0 and
  // still gets a non-null block.
  MeshEdge_t* exact = Zeroed<MeshEdge_t>(edgeTotal);
  if (exact == nullptr) {
    MeshFree(&mesh);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  mesh->edges = exact;
  mesh->edgeCapacity = edgeTotal;
  // Filling in edge order leaves each vertex's list in ascending edge number, so edgeList[0],
  // which MeshFaceSetExportFloat reads, is the vertex's earliest edge.
  for (int32_t e = 0; e < edgeTotal; ++e) {
    MeshEdge_t* edge = &mesh->edges[e];
    MeshVertex_t* a = &mesh->vertices[ends[2 * static_cast<size_t>(e)]];
    MeshVertex_t* b = &mesh->vertices[ends[2 * static_cast<size_t>(e) + 1]];
    edge->end0 = a;
    edge->end1 = b;
    a->edgeList[a->edgeListCount++] = edge;
    b->edgeList[b->edgeListCount++] = edge;
  }
  mesh->edgeCount = edgeTotal;
  int32_t made = 0;
  for (int32_t t = 0; t < tripleCount; ++t) {
    const int32_t* tr = idx + 3 * static_cast<int64_t>(t);
    if (Degenerate(tr)) continue;
    // Two counters run here: t follows the input and made the output. If triple 1 of three is
    // degenerate, triple 2 becomes triangles[1] but still reads its sides from sideEdge[6] to [8].
    MeshTriangle_t* tri = &mesh->triangles[made++];
    MeshEdge_t* sides[3];
    for (int k = 0; k < 3; ++k) sides[k] = &mesh->edges[sideEdge[3 * static_cast<size_t>(t) + k]];
    tri->e0 = sides[0];
    tri->e1 = sides[1];
    tri->e2 = sides[2];
    // Distinct corners mean three distinct edges, so a triangle never fills both places of one
    // edge. A third triangle at an edge points to the edge without being recorded on it.
    for (MeshEdge_t* e : sides) {
      if (e->t0 == nullptr) {
        e->t0 = tri;
      } else if (e->t1 == nullptr) {
        e->t1 = tri;
      }
    }
  }
  mesh->triangleCount = made;
  // Until this succeeds, out is not written, so a failed build leaves the caller's value as it
  // was.
  const ErrorKind rc = MeshComputeNormals(mesh);
  if (rc != ERR_OK) {
    MeshFree(&mesh);
    return ErrorFail(rc, kSrc);
  }
  MeshResetVisitStamps(mesh);
  mesh->stamp = MopNextId();
  *out = mesh;
  return ERR_OK;
}

bool IntArray(const Array_t* a) { return a != nullptr && a->count > 0 && a->elemSize == sizeof(int32_t); }

}  // namespace

// A linear search of both lists. out is set to null first, so null afterwards means that no such
// edge was found.
void MeshFaceSetFindEdge(const MeshVertex_t* a, const MeshVertex_t* b, MeshEdge_t** out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (a == nullptr || b == nullptr) return;
  for (const MeshVertex_t* v : {a, b}) {
    for (int32_t k = 0; k < v->edgeListCount; ++k) {
      MeshEdge_t* e = v->edgeList[k];
      if (e != nullptr && ((e->end0 == a && e->end1 == b) || (e->end0 == b && e->end1 == a))) {
        *out = e;
        return;
      }
    }
  }
}

void MeshFaceSetAddTriangle(int32_t i0, int32_t i1, int32_t i2, Mesh_t* mesh) {
  if (mesh == nullptr || mesh->triangleCount >= mesh->triangleCapacity) return;
  const int32_t ids[3] = {i0, i1, i2};
  // All three indices are checked before the first edge is made.
  for (int32_t id : ids) {
    if (id < 0 || id >= mesh->vertexCount) return;
  }
  MeshEdge_t* sides[3] = {};
  for (int k = 0; k < 3; ++k) {
    MeshVertex_t* a = &mesh->vertices[ids[k]];
    MeshVertex_t* b = &mesh->vertices[ids[(k + 1) % 3]];
    MeshFaceSetFindEdge(a, b, &sides[k]);
    if (sides[k] != nullptr) continue;
    if (mesh->edgeCount >= mesh->edgeCapacity) return;
    MeshEdge_t* e = &mesh->edges[mesh->edgeCount++];
    e->end0 = a;
    e->end1 = b;
    // The lists carry no capacity of their own, so the caller must have given both vertices a
    // slice with a free entry for each new edge.
    a->edgeList[a->edgeListCount++] = e;
    b->edgeList[b->edgeListCount++] = e;
    sides[k] = e;
  }
  MeshTriangle_t* t = &mesh->triangles[mesh->triangleCount++];
  t->e0 = sides[0];
  t->e1 = sides[1];
  t->e2 = sides[2];
  for (MeshEdge_t* e : sides) {
    if (e->t0 == nullptr) {
      e->t0 = t;
    } else if (e->t1 == nullptr) {
      e->t1 = t;
    }
  }
}

ErrorKind MeshFaceSetBuildMesh(const char16_t* name, const Array_t* indices, int32_t vertexCount,
                               MeshVertex_t** vertices, Mesh_t** out) {
  // Arguments refused here leave the vertex array with the caller. Past this check the caller's
  // pointer is null and the array belongs to the build, whatever the result.
  if (vertices == nullptr || *vertices == nullptr || vertexCount <= 0 || !IntArray(indices) || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  MeshVertex_t* taken = *vertices;
  *vertices = nullptr;
  // The division drops an incomplete last triple: 7 indices build two triples and the seventh is
  // never read.
  const ErrorKind rc = BuildCore(name, taken, vertexCount, reinterpret_cast<const int32_t*>(indices->data),
                                 indices->count / 3, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MeshFaceSetBuildFromArrays(const char16_t* name, const Array_t* points, const Array_t* indices,
                                     Mesh_t** out) {
  if (points == nullptr || points->count <= 0 || points->elemSize < static_cast<int32_t>(3 * sizeof(double)) ||
      !IntArray(indices) || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  MeshVertex_t* v = Zeroed<MeshVertex_t>(points->count);
  if (v == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  for (int32_t i = 0; i < points->count; ++i) {
    double xyz[3];
    // Copies the leading 24 bytes of each element, so elements may be larger: with 32-byte
    // elements the last 8 bytes are ignored.
    memcpy(xyz, ArrayAt(points, i), sizeof xyz);
    v[i].x = xyz[0];
    v[i].y = xyz[1];
    v[i].z = xyz[2];
  }
  const ErrorKind rc = BuildCore(name, v, points->count, reinterpret_cast<const int32_t*>(indices->data),
                                 indices->count / 3, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MeshFaceSetBuildTemp(const double* points, int32_t pointCount, const int32_t* triples,
                               int32_t tripleCount, Mesh_t** out) {
  if (points == nullptr || pointCount <= 0 || triples == nullptr || tripleCount <= 0 || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  MeshVertex_t* v = Zeroed<MeshVertex_t>(pointCount);
  if (v == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  for (int32_t i = 0; i < pointCount; ++i) {
    // The subscript is 64-bit, since 3 * i no longer fits int32 from i = 715,827,883 on.
    v[i].x = points[3 * static_cast<int64_t>(i)];
    v[i].y = points[3 * static_cast<int64_t>(i) + 1];
    v[i].z = points[3 * static_cast<int64_t>(i) + 2];
  }
  const ErrorKind rc = BuildCore(u"TEMP", v, pointCount, triples, tripleCount, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// The corner indices of every visible triangle, in winding order.
ErrorKind ExportIndices(const Mesh_t* mesh, Array_t* indices) {
  // Reserves for all triangles, hidden ones included, so the room may exceed what is added. If the
  // product does not fit int32, the reservation is skipped and the corners are added all the same.
  if (static_cast<int64_t>(mesh->triangleCount) * 3 <= INT32_MAX) {
    const ErrorKind rc = ArrayReserve(indices, 3 * mesh->triangleCount);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  for (int32_t t = 0; t < mesh->triangleCount; ++t) {
    const MeshTriangle_t* tri = &mesh->triangles[t];
    if (tri->flags & MESH_F_HIDDEN) continue;
    MeshVertex_t* c[3];
    ErrorKind rc = MeshTriangleVertices(tri, c);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    for (MeshVertex_t* v : c) {
      // The corner's index is its distance from the start of the vertex array, so the corners must
      // point into this mesh's own array.
      const int32_t k = static_cast<int32_t>(v - mesh->vertices);
      rc = ArrayAdd(&k, indices);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind ClearBoth(Array_t* a, Array_t* b) {
  ErrorKind rc = ArrayClear(a);
  if (rc == ERR_OK) rc = ArrayClear(b);
  return rc;
}

}  // namespace

ErrorKind MeshFaceSetExport(const Mesh_t* mesh, Array_t* points, Array_t* indices) {
  if (mesh == nullptr || points == nullptr || indices == nullptr || indices->elemSize != sizeof(int32_t)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = ClearBoth(points, indices);
  if (rc == ERR_OK) rc = ArrayReserve(points, mesh->vertexCount);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The buffer holds the larger of the element size and 24 bytes, so both the copy of x, y, z and
  // the reading of a whole element stay inside it. With 32-byte elements the last 8 bytes go out
  // as zero.
  std::vector<uint8_t> element(static_cast<size_t>(points->elemSize) > 3 * sizeof(double)
                                   ? static_cast<size_t>(points->elemSize)
                                   : 3 * sizeof(double));
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    const double xyz[3] = {mesh->vertices[i].x, mesh->vertices[i].y, mesh->vertices[i].z};
    memcpy(element.data(), xyz, sizeof xyz);
    rc = ArrayAdd(element.data(), points);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = ExportIndices(mesh, indices);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MeshFaceSetExportFloat(const Mesh_t* mesh, Array_t* points, Array_t* normals, Array_t* indices) {
  if (mesh == nullptr || points == nullptr || normals == nullptr || indices == nullptr ||
      indices->elemSize != sizeof(int32_t)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = ClearBoth(points, indices);
  if (rc == ERR_OK) rc = ArrayClear(normals);
  if (rc == ERR_OK) rc = ArrayReserve(points, mesh->vertexCount);
  if (rc == ERR_OK) rc = ArrayReserve(normals, mesh->vertexCount);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const size_t pSize = static_cast<size_t>(points->elemSize) > 3 * sizeof(float) ? points->elemSize : 3 * sizeof(float);
  const size_t nSize =
      static_cast<size_t>(normals->elemSize) > 3 * sizeof(float) ? normals->elemSize : 3 * sizeof(float);
  std::vector<uint8_t> pe(pSize), ne(nSize);
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    const MeshVertex_t& v = mesh->vertices[i];
    const float xyz[3] = {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    memcpy(pe.data(), xyz, sizeof xyz);
    // Hidden vertices and those without a triangle on their first edge keep this default. The
    // others take the normal of a single triangle without averaging, so a cube corner gets the
    // normal of one of its faces.
    float n[3] = {0, 0, 1};
    if (!(v.flags & MESH_F_HIDDEN) && v.edgeListCount > 0 && v.edgeList[0] != nullptr &&
        v.edgeList[0]->t0 != nullptr) {
      const Vec3_t& sn = v.edgeList[0]->t0->normal;
      n[0] = static_cast<float>(sn.x);
      n[1] = static_cast<float>(sn.y);
      n[2] = static_cast<float>(sn.z);
    }
    memcpy(ne.data(), n, sizeof n);
    rc = ArrayAdd(pe.data(), points);
    if (rc == ERR_OK) rc = ArrayAdd(ne.data(), normals);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = ExportIndices(mesh, indices);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Mesh checks, marks and repair.
#include "mesh/MeshCheck.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/geomath.h"
#include "base/ring.h"
#include "base/tol.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/Moff.h"
#include "trace/displayHooks.h"

using namespace geo;

namespace {

// Checks a mesh's cross-references, reports and sets its flags, and repairs or compacts its
// arrays. Removal takes two stages: elements are first flagged MESH_F_HIDDEN, and the three
// compaction functions later close the gaps and re-point references. Compaction moves elements
// inside their arrays, so pointers to them held outside the mesh are stale afterwards.
// MeshCompactEdges can hide further triangles, so it has to run before MeshCompactTriangles if
// those are to go in the same pass.
const char kSrc[] = "src/MeshCheck";

// True when p is the start of one of the count elements at base. Addresses are compared as
// integers, because ordering pointers into unrelated arrays is undefined in C++. A pointer just
// past the last element gives the index count and fails.
template <typename T>
bool InArray(const T* p, const T* base, int32_t count) {
  if (p == nullptr || base == nullptr) return false;
  const uintptr_t at = reinterpret_cast<uintptr_t>(p), lo = reinterpret_cast<uintptr_t>(base);
  // The remainder test rejects addresses inside an element, which would otherwise round down to a
  // valid index.
  if (at < lo || (at - lo) % sizeof(T) != 0) return false;
  return (at - lo) / sizeof(T) < static_cast<uint64_t>(count);
}

bool ListHas(const MeshVertex_t* v, const MeshEdge_t* e) {
  for (int32_t k = 0; k < v->edgeListCount; ++k)
    if (v->edgeList[k] == e) return true;
  return false;
}

// Prints the message and gives the result MeshCheck returns, so a check ends at the first broken
// reference it reports this way.
ErrorKind Broken(const char* message) {
  MeshConsoleWrite(message);
  return ErrorFail(ERR_BAD_ARG, kSrc);
}

// Calls f with each non-null pointer stored in the ring, in ring order. An empty ring succeeds and
// a null ring is ERR_BAD_ARG. The next node is read after f returns, so f must not remove the node
// it is called for.
template <typename F>
ErrorKind ForEachRingPointer(const Ring_t* ring, F f) {
  if (ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const RingNode_t* first = RingFirstNode(ring);
  if (first == nullptr) return ERR_OK;
  const RingNode_t* node = first;
  do {
    void* p = nullptr;
    memcpy(&p, node->payload, sizeof(p));
    if (p != nullptr) f(p);
    node = RingNodeNext(node);
  } while (node != first);
  return ERR_OK;
}

void SetBit(int32_t* flags, int32_t bit, int32_t on) {
  if (on) {
    *flags |= bit;
  } else {
    *flags &= ~bit;
  }
}

// New positions of the kept elements of an array (-1 for dropped ones) and
// the count kept; null when memory runs out.
template <typename T>
int32_t* KeptPositions(const T* items, int32_t count, int32_t* kept) {
  // At least one entry is requested, because malloc of zero bytes may return null and an empty
  // array would then look like a lack of memory. The caller frees the table.
  int32_t* map = static_cast<int32_t*>(malloc(sizeof(int32_t) * static_cast<size_t>(count < 1 ? 1 : count)));
  if (map == nullptr) return nullptr;
  int32_t w = 0;
  // With four items of which the second is hidden, the table is 0, -1, 1, 2 and three are kept. A
  // new position is never above the old one, so the compactions can move elements in ascending
  // order without overwriting one not yet moved.
  for (int32_t r = 0; r < count; ++r) map[r] = (items[r].flags & MESH_F_HIDDEN) ? -1 : w++;
  *kept = w;
  return map;
}

// The element at its new position, or null when it was dropped; pointers
// that are not into the array stay as they are.
template <typename T>
T* Remap(T* p, T* base, int32_t count, const int32_t* map) {
  // The table is indexed by old positions, so each reference may pass through here only once; a
  // second pass would treat the new position as an old one.
  if (!InArray(p, base, count)) return p;
  const int32_t at = map[p - base];
  return at < 0 ? nullptr : base + at;
}

}  // namespace

void MeshConsoleWrite(const char* text) {
  fputs(text, stdout);
  // Flushed at once, so the text is out even if the program stops soon after.
  fflush(stdout);
}

int32_t MeshCheckVertexHook(const MeshVertex_t*) { return 0; }

// Passes the visible ends on to the vertex hook. The result is 0 in every case, also for null.
int32_t MeshCheckEdgeHook(const MeshEdge_t* edge) {
  if (edge == nullptr) return 0;
  if (edge->end0 != nullptr && !(edge->end0->flags & MESH_F_HIDDEN)) MeshCheckVertexHook(edge->end0);
  if (edge->end1 != nullptr && !(edge->end1->flags & MESH_F_HIDDEN)) MeshCheckVertexHook(edge->end1);
  return 0;
}

int32_t MeshCheckTriangleHook(const MeshTriangle_t* triangle) {
  if (triangle == nullptr) return 0;
  const MeshEdge_t* edges[3] = {triangle->e0, triangle->e1, triangle->e2};
  for (const MeshEdge_t* e : edges)
    if (e != nullptr && !(e->flags & MESH_F_HIDDEN)) MeshCheckEdgeHook(e);
  return 0;
}

// Goes through vertices, edges and triangles in turn, skipping hidden ones, and tests that
// references agree in both directions. Most failures end the check with ERR_BAD_ARG. A visible
// triangle without three corners is treated differently: it is reported and hidden, so the call
// can change the mesh and still return ERR_OK.
ErrorKind MeshCheck(Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    const MeshVertex_t* v = &mesh->vertices[i];
    if (v->flags & MESH_F_HIDDEN) continue;
    for (int32_t k = 0; k < v->edgeListCount; ++k) {
      const MeshEdge_t* e = v->edgeList[k];
      if (e == nullptr || (e->end0 != v && e->end1 != v))
        return Broken("Serious error, vertex-edge does not point to vertex\n");
      if (!InArray(e, mesh->edges, mesh->edgeCount)) return Broken("Serious error, vertex-edge not in edge array \n");
    }
    MeshCheckVertexHook(v);
  }
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    const MeshEdge_t* e = &mesh->edges[i];
    if (e->flags & MESH_F_HIDDEN) continue;
    const MeshVertex_t* ends[2] = {e->end0, e->end1};
    for (const MeshVertex_t* v : ends) {
      if (v == nullptr || !ListHas(v, e)) return Broken("Serious error, edge-vertex does not point to edge\n");
      if (!InArray(v, mesh->vertices, mesh->vertexCount))
        return Broken("Serious error, edge-vertex not in vertex array \n");
    }
    const MeshTriangle_t* ts[2] = {e->t0, e->t1};
    for (const MeshTriangle_t* t : ts) {
      // A missing triangle is a border and not an error; a missing end vertex, tested above, is.
      if (t == nullptr) continue;
      if (t->e0 != e && t->e1 != e && t->e2 != e) return Broken("Serious error, edge-polygon does not point to edge\n");
      if (!InArray(t, mesh->triangles, mesh->triangleCount))
        return Broken("Serious error, edge-polygon not in polygon array \n");
    }
    MeshCheckEdgeHook(e);
  }
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t* t = &mesh->triangles[i];
    if (t->flags & MESH_F_HIDDEN) continue;
    MeshVertex_t* c[3];
    // Starts at 0, so a corner lookup that leaves it unset counts as not having three vertices.
    int32_t count = 0;
    MeshTriangleCorners(t, c, &count);
    if (count != 3) {
      MeshConsoleWrite("Serious error, poly does not have 3 vertices \n");
      t->flags |= MESH_F_HIDDEN;
    }
    // The edges are tested even for a triangle hidden just above, so it can still fail the whole
    // check.
    const MeshEdge_t* edges[3] = {t->e0, t->e1, t->e2};
    for (const MeshEdge_t* e : edges) {
      if (e == nullptr || (e->t0 != t && e->t1 != t))
        return Broken("Serious error, polygon-edge does not point to polygon\n");
      if (!InArray(e, mesh->edges, mesh->edgeCount)) return Broken("Serious error, poly-edge not in edge array \n");
    }
    MeshCheckTriangleHook(t);
  }
  return ERR_OK;
}

// Stops at the first visible edge that has t0 but no t1. An edge without t0 does not count here,
// although MeshCountBorderEdges counts it, so the two can answer differently. A mesh without edges
// reports 1.
ErrorKind MeshIsClosed(const Mesh_t* mesh, int32_t* out) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = 1;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    const MeshEdge_t& e = mesh->edges[i];
    if (!(e.flags & MESH_F_HIDDEN) && e.t0 != nullptr && e.t1 == nullptr) {
      *out = 0;
      break;
    }
  }
  return ERR_OK;
}

ErrorKind MeshHasBorder(const Mesh_t* mesh, int32_t* out) {
  if (mesh == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A positive edge count without an array is refused here, before the count below would read
  // through the null pointer.
  if (mesh->edges == nullptr && mesh->edgeCount > 0) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t count = 0;
  const ErrorKind rc = MeshCountBorderEdges(mesh, &count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = count > 0 ? 1 : 0;
  return ERR_OK;
}

// Counts visible edges lacking either triangle, including those with none. The count restarts at
// zero and does not add to the caller's value.
ErrorKind MeshCountBorderEdges(const Mesh_t* mesh, int32_t* count) {
  if (mesh == nullptr || count == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *count = 0;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    const MeshEdge_t& e = mesh->edges[i];
    if (!(e.flags & MESH_F_HIDDEN) && (e.t0 == nullptr || e.t1 == nullptr)) *count += 1;
  }
  return ERR_OK;
}

// The total covers hidden triangles as well, while a hidden one is never counted as downward. A
// normal with z exactly 0 is not downward. Visible triangles that are not downward number total -
// downward - hidden: 10, 3 and 2 leave 5.
ErrorKind MeshTriangleStats(const Mesh_t* mesh, int32_t* total, int32_t* downward, int32_t* hidden) {
  if (mesh == nullptr || total == nullptr || downward == nullptr || hidden == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *total = mesh->triangleCount;
  *downward = *hidden = 0;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    const MeshTriangle_t& t = mesh->triangles[i];
    if (t.flags & MESH_F_HIDDEN) {
      *hidden += 1;
    } else if (t.normal.z < 0) {
      *downward += 1;
    }
  }
  return ERR_OK;
}

// Sets or clears the check flag on the mesh and its elements, hidden ones included. Vertices use a
// bit of their own, MESH_F_VERTEX_CHECK, so testing MESH_F_CHECK on a vertex does not read this
// flag.
ErrorKind MeshSetCheckFlags(Mesh_t* mesh, int32_t on) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  for (int32_t i = 0; i < mesh->vertexCount; ++i) SetBit(&mesh->vertices[i].flags, MESH_F_VERTEX_CHECK, on);
  for (int32_t i = 0; i < mesh->edgeCount; ++i) SetBit(&mesh->edges[i].flags, MESH_F_CHECK, on);
  for (int32_t i = 0; i < mesh->triangleCount; ++i) SetBit(&mesh->triangles[i].flags, MESH_F_CHECK, on);
  SetBit(&mesh->meshFlags, MESH_MF_CHECK, on);
  return ERR_OK;
}

// Besides the shared mark, one further bit is cleared for each kind of element, and that bit
// differs between vertices, edges and triangles. Hidden elements are cleared too.
void MeshClearMarks(Mesh_t* mesh) {
  if (mesh == nullptr) return;
  for (int32_t i = 0; i < mesh->vertexCount; ++i) mesh->vertices[i].flags &= ~(MESH_F_MARK | MESH_F_VERTEX_0X80);
  for (int32_t i = 0; i < mesh->edgeCount; ++i) mesh->edges[i].flags &= ~(MESH_F_MARK | MESH_F_EDGE_0X20);
  for (int32_t i = 0; i < mesh->triangleCount; ++i) mesh->triangles[i].flags &= ~(MESH_F_MARK | MESH_F_TRIANGLE_0X4);
}

// The lowest bit of on decides: 1 and 3 set the mark, 0 and 2 clear it. Null entries in the ring
// are skipped.
ErrorKind MeshMarkTriangles(const Ring_t* ring, int32_t on) {
  const ErrorKind rc =
      ForEachRingPointer(ring, [&](void* p) { SetBit(&static_cast<MeshTriangle_t*>(p)->flags, MESH_F_MARK, on & 1); });
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind MeshMarkVertices(const Ring_t* ring, int32_t on) {
  const ErrorKind rc =
      ForEachRingPointer(ring, [&](void* p) { SetBit(&static_cast<MeshVertex_t*>(p)->flags, MESH_F_MARK, on & 1); });
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

// Clears the marks of just the elements in a hit list, which spares a pass over the whole mesh.
// Each entry's kind selects the type its untyped pointer is cast to, so a wrong kind would change
// memory of another type. Unknown kinds and empty entries are passed over, and a null list
// succeeds.
ErrorKind MeshListClearMarks(const Array_t* list) {
  if (list == nullptr) return ERR_OK;
  for (int32_t k = 0; k < list->count; ++k) {
    const GridHit_t* hit = static_cast<const GridHit_t*>(ArrayAt(list, k));
    if (hit == nullptr || hit->element == nullptr) continue;
    switch (hit->kind) {
      case MESH_GRID_VERTICES:
        static_cast<MeshVertex_t*>(hit->element)->flags &= ~MESH_F_MARK;
        break;
      case MESH_GRID_EDGES:
        static_cast<MeshEdge_t*>(hit->element)->flags &= ~MESH_F_MARK;
        break;
      case MESH_GRID_TRIANGLES:
        static_cast<MeshTriangle_t*>(hit->element)->flags &= ~MESH_F_MARK;
        break;
      // The offset kinds carry a flag of their own, MOFF_F_COLLECTED, in place of MESH_F_MARK.
      case MESH_GRID_TRIANGLE_OFFSETS:
        static_cast<MoffTriangle_t*>(hit->element)->flags &= ~MOFF_F_COLLECTED;
        break;
      case MESH_GRID_EDGE_OFFSETS:
        static_cast<MoffEdge_t*>(hit->element)->flags &= ~MOFF_F_COLLECTED;
        break;
      case MESH_GRID_VERTEX_OFFSETS:
        static_cast<MoffVertex_t*>(hit->element)->flags &= ~MOFF_F_COLLECTED;
        break;
      default:
        break;
    }
  }
  return ERR_OK;
}

// Compares each pair once, so the time grows with the square of the list's length. One line is
// printed per equal pair: an element present three times prints three lines. The list is not
// changed and the result stays ERR_OK.
ErrorKind MeshListFindDuplicates(const Array_t* list) {
  if (list == nullptr) return ERR_OK;
  for (int32_t a = 0; a < list->count; ++a) {
    const GridHit_t* ha = static_cast<const GridHit_t*>(ArrayAt(list, a));
    for (int32_t b = a + 1; b < list->count; ++b) {
      const GridHit_t* hb = static_cast<const GridHit_t*>(ArrayAt(list, b));
      if (ha->kind == hb->kind && ha->element == hb->element) MeshConsoleWrite("Duplicate elements found\n");
    }
  }
  return ERR_OK;
}

// Negates the normal and swaps e0 with e1, which reverses the cyclic order of the edges: (a, b, c)
// becomes (b, a, c). Both have to change together, or the normal would disagree with the order.
// Hidden triangles keep their orientation, and a second call restores the first state.
ErrorKind MeshFlipOrientation(Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t& t = mesh->triangles[i];
    if (t.flags & MESH_F_HIDDEN) continue;
    t.normal = Scale(t.normal, -1);
    MeshEdge_t* e = t.e0;
    t.e0 = t.e1;
    t.e1 = e;
  }
  return ERR_OK;
}

// Shows a point at end0 of each visible edge whose ends are the same vertex or lie closer than
// kTolZero. Edges lacking an end are skipped, and the mesh is not changed.
void MeshShowDegenerateEdges(const Mesh_t* mesh) {
  if (mesh == nullptr) return;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    const MeshEdge_t& e = mesh->edges[i];
    if ((e.flags & MESH_F_HIDDEN) || e.end0 == nullptr || e.end1 == nullptr) continue;
    if (e.end0 == e.end1 || Dist(MeshVertexPoint(e.end0), MeshVertexPoint(e.end1)) < kTolZero) {
      const double p[3] = {e.end0->x, e.end0->y, e.end0->z};
      DisplayPoint(p);
    }
  }
}

// Draws one line and returns 0 for the first visible border edge with both ends; 1 means there was
// none to draw, also for a null mesh.
int32_t MeshShowFirstBorderEdge(const Mesh_t* mesh) {
  if (mesh == nullptr) return 1;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    const MeshEdge_t& e = mesh->edges[i];
    if ((e.flags & MESH_F_HIDDEN) || (e.t0 != nullptr && e.t1 != nullptr)) continue;
    if (e.end0 == nullptr || e.end1 == nullptr) continue;
    const double a[3] = {e.end0->x, e.end0->y, e.end0->z};
    const double b[3] = {e.end1->x, e.end1->y, e.end1->z};
    DisplayLine(a, b);
    return 0;
  }
  return 1;
}

// Compaction renumbers one array through a table of new positions and then
// re-points every reference into it, so no reference is left into the old
// layout: references to dropped elements become null (and are removed from
// incident lists).

ErrorKind MeshCompactVertices(Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t kept = 0;
  int32_t* map = KeptPositions(mesh->vertices, mesh->vertexCount, &kept);
  if (map == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // The ends are re-pointed while the vertices are still in their old places, since the table is
  // indexed by old position. An edge to a dropped vertex keeps a null end.
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    MeshEdge_t& e = mesh->edges[i];
    e.end0 = Remap(e.end0, mesh->vertices, mesh->vertexCount, map);
    e.end1 = Remap(e.end1, mesh->vertices, mesh->vertexCount, map);
  }
  for (int32_t r = 0; r < mesh->vertexCount; ++r) {
    MeshVertex_t& v = mesh->vertices[r];
    if (map[r] < 0) {
      // A dropped vertex's list is freed here if the vertex owns it, because its slot is about to
      // be overwritten or zeroed and the pointer would be lost.
      if (v.flags & MESH_F_OWNLIST) free(v.edgeList);
      continue;
    }
    int32_t w = 0;
    // Filters the list in place: w never runs ahead of k, so no entry is overwritten before it is
    // read. Edges must still carry their hidden flags at this point.
    for (int32_t k = 0; k < v.edgeListCount; ++k)
      if (v.edgeList[k] != nullptr && !(v.edgeList[k]->flags & MESH_F_HIDDEN)) v.edgeList[w++] = v.edgeList[k];
    v.edgeListCount = w;
    // The copy takes the edgeList pointer along, so the list now belongs to the new slot. The old
    // slot is either overwritten by a later vertex or zeroed below, which leaves a single owner.
    if (map[r] != r) mesh->vertices[map[r]] = v;
  }
  memset(mesh->vertices + kept, 0, sizeof(MeshVertex_t) * static_cast<size_t>(mesh->vertexCount - kept));
  mesh->vertexCount = kept;
  free(map);
  return ERR_OK;
}

// Triangles and incident lists are re-pointed first, and the edges move last. The end pointers
// inside the edges need no change, as vertices stay where they are.
ErrorKind MeshCompactEdges(Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t kept = 0;
  int32_t* map = KeptPositions(mesh->edges, mesh->edgeCount, &kept);
  if (map == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t& t = mesh->triangles[i];
    MeshEdge_t** slots[3] = {&t.e0, &t.e1, &t.e2};
    for (MeshEdge_t** s : slots) {
      // The hidden flag has to be read before Remap turns the slot into null. A triangle that
      // loses an edge is hidden as well, and is left for MeshCompactTriangles to remove.
      if (*s != nullptr && ((*s)->flags & MESH_F_HIDDEN)) t.flags |= MESH_F_HIDDEN;
      *s = Remap(*s, mesh->edges, mesh->edgeCount, map);
    }
  }
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    MeshVertex_t& v = mesh->vertices[i];
    int32_t w = 0;
    for (int32_t k = 0; k < v.edgeListCount; ++k) {
      MeshEdge_t* e = Remap(v.edgeList[k], mesh->edges, mesh->edgeCount, map);
      if (e != nullptr) v.edgeList[w++] = e;
    }
    v.edgeListCount = w;
  }
  for (int32_t r = 0; r < mesh->edgeCount; ++r) {
    if (map[r] < 0) continue;
    const MeshEdge_t& e = mesh->edges[r];
    // A kept edge that ends at a hidden vertex is only reported; it is moved like the others and
    // the call still succeeds.
    if ((e.end0 != nullptr && (e.end0->flags & MESH_F_HIDDEN)) || (e.end1 != nullptr && (e.end1->flags & MESH_F_HIDDEN)))
      MeshConsoleWrite("Ha! bad vertex found\n");
    if (map[r] != r) mesh->edges[map[r]] = e;
  }
  memset(mesh->edges + kept, 0, sizeof(MeshEdge_t) * static_cast<size_t>(mesh->edgeCount - kept));
  mesh->edgeCount = kept;
  free(map);
  return ERR_OK;
}

// Edges are the holders of triangle pointers re-pointed here. An edge whose t0 is dropped gets a
// null t0, and its t1 stays in its own slot.
ErrorKind MeshCompactTriangles(Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t kept = 0;
  int32_t* map = KeptPositions(mesh->triangles, mesh->triangleCount, &kept);
  if (map == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    MeshEdge_t& e = mesh->edges[i];
    e.t0 = Remap(e.t0, mesh->triangles, mesh->triangleCount, map);
    e.t1 = Remap(e.t1, mesh->triangles, mesh->triangleCount, map);
  }
  // Ascending order is needed: each triangle moves to an equal or lower position, so the slot it
  // lands on has already been read.
  for (int32_t r = 0; r < mesh->triangleCount; ++r)
    if (map[r] >= 0 && map[r] != r) mesh->triangles[map[r]] = mesh->triangles[r];
  // The freed tail is zeroed, so no copies of moved triangles remain behind the new count.
  memset(mesh->triangles + kept, 0, sizeof(MeshTriangle_t) * static_cast<size_t>(mesh->triangleCount - kept));
  mesh->triangleCount = kept;
  free(map);
  return ERR_OK;
}

ErrorKind MeshCollapseShortEdges(double tolerance, Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t* t = &mesh->triangles[i];
    MeshEdge_t* edges[3] = {t->e0, t->e1, t->e2};
    bool valid = true;
    int32_t shortCount = 0, shortAt = -1;
    for (int k = 0; k < 3; ++k) {
      const MeshEdge_t* e = edges[k];
      if (e == nullptr || e->end0 == nullptr || e->end1 == nullptr) {
        valid = false;
        break;
      }
      // The comparison is strict, so an edge exactly as long as the tolerance is not short.
      if (Dist(MeshVertexPoint(e->end0), MeshVertexPoint(e->end1)) < tolerance) {
        ++shortCount;
        shortAt = k;
      }
    }
    // Triangles with no short edge, with two or three, or with an incomplete edge are left alone;
    // just one short edge singles out a pair of long ones.
    if (!valid || shortCount != 1) continue;
    MeshEdge_t* P = edges[shortAt];
    // R is the remaining edge with the lower index and S the one with the higher. With shortAt = 1
    // the candidates are 2 and 0, so R is edges[0] and S is edges[2].
    MeshEdge_t* R = edges[(shortAt + 1) % 3 < (shortAt + 2) % 3 ? (shortAt + 1) % 3 : (shortAt + 2) % 3];
    MeshEdge_t* S = edges[(shortAt + 1) % 3 < (shortAt + 2) % 3 ? (shortAt + 2) % 3 : (shortAt + 1) % 3];
    P->flags |= MESH_F_HIDDEN;
    t->flags |= MESH_F_HIDDEN;
    S->flags |= MESH_F_HIDDEN;
    // The triangle across S, or null when S is a border edge; it takes the place of t on R below.
    MeshTriangle_t* other = S->t0 == t ? S->t1 : S->t0;
    MeshTriangle_t* onS[2] = {S->t0, S->t1};
    // S is being replaced by R, so the triangles on S get R in its slot. That includes t itself,
    // which is already hidden.
    for (MeshTriangle_t* u : onS) {
      if (u == nullptr) continue;
      if (u->e0 == S) u->e0 = R;
      if (u->e1 == S) u->e1 = R;
      if (u->e2 == S) u->e2 = R;
    }
    // The slot of R that held t receives the triangle from the other side of S, or null, which
    // makes R a border edge there.
    if (R->t0 == t) {
      R->t0 = other;
    } else if (R->t1 == t) {
      R->t1 = other;
    }
  }
  return ERR_OK;
}

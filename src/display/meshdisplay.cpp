// Mesh display: walkers, drawing and picking.
#include "display/meshdisplay.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "base/geomath.h"
#include "base/array.h"
#include "base/tol.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/MeshEdgeClass.h"
#include "mesh/MeshMeasure.h"
#include "display/displayGl.h"
#include "trace/displayHooks.h"

using namespace geo;

namespace {

const char kSrc[] = "src/meshdisplay";

// Normals whose dot product is at most this meet at a sharp edge for the
// normal check; a normal is unit within kUnitTol.
constexpr double kSharpDot = 0.75;
constexpr double kUnitTol = 1e-6;
// A triangle faces up for the silhouette when its normal's z exceeds this.
constexpr double kSilhouetteUp = 1e-6;

// Both vertices must be non-null; MeshDisplayNormalCheck tests the ends before it calls this.
void Line(const MeshVertex_t* a, const MeshVertex_t* b) {
  const double p[3] = {a->x, a->y, a->z}, q[3] = {b->x, b->y, b->z};
  DisplayLine(p, q);
}

// Compares addresses, so e must be the element inside the mesh's edge array, not a copy of it.
bool HoldsEdge(const MeshTriangle_t* t, const MeshEdge_t* e) { return t->e0 == e || t->e1 == e || t->e2 == e; }

}  // namespace

void MeshForEachEdge(const Mesh_t* mesh, MeshEdgeVisitor visitor) {
  if (mesh == nullptr || visitor == nullptr) return;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    const MeshEdge_t& e = mesh->edges[i];
    if (!MeshIsHidden(e.flags)) visitor(e.end0, e.end1);
  }
}

void MeshForEachFeatureEdge(const Mesh_t* mesh, MeshEdgeVisitor visitor) {
  if (mesh == nullptr || visitor == nullptr) return;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    const MeshEdge_t& e = mesh->edges[i];
    if (!MeshIsHidden(e.flags) && MeshEdgeIsFeature(&e) == 1) visitor(e.end0, e.end1);
  }
}

void MeshForEachFeatureVertex(const Mesh_t* mesh, MeshVertexVisitor visitor) {
  if (mesh == nullptr || visitor == nullptr) return;
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    // Only an answer of exactly 1 counts as being on a feature; any other return value leaves the
    // vertex out.
    if (MeshVertexOnFeature(&mesh->vertices[i]) == 1) visitor(&mesh->vertices[i]);
  }
}

void MeshForEachTriangle(const Mesh_t* mesh, MeshTriangleVisitor visitor) {
  if (mesh == nullptr || visitor == nullptr) return;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    const MeshTriangle_t& t = mesh->triangles[i];
    MeshVertex_t* v[3];
    // v is used only after ERR_OK, so a triangle whose vertices cannot be determined is skipped
    // just like a hidden one.
    if (MeshIsHidden(t.flags) || MeshTriangleVertices(&t, v) != ERR_OK) continue;
    visitor(v[0], v[1], v[2], &t.normal);
  }
}

void MeshForEachTriangleSmooth(const Mesh_t* mesh, MeshSmoothTriangleVisitor visitor) {
  if (mesh == nullptr || visitor == nullptr) return;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    const MeshTriangle_t& t = mesh->triangles[i];
    MeshVertex_t* v[3];
    if (MeshIsHidden(t.flags) || MeshTriangleVertices(&t, v) != ERR_OK) continue;
    Vec3_t n[3];
    for (int k = 0; k < 3; ++k) {
      n[k] = t.normal;
      // On failure the face normal is stored again, so nothing the call may have left in n[k] is
      // used.
      if (MeshVertexNormalNear(v[k], &t, &n[k]) != ERR_OK) n[k] = t.normal;
      // Keeps each corner normal on the face's side. With face normal (0,0,1), a corner normal
      // (0,0.6,-0.8) has dot -0.8 and becomes (0,-0.6,0.8); a dot of exactly 0 is left alone.
      if (Dot(n[k], t.normal) < 0) n[k] = Scale(n[k], -1);
    }
    // The normals are locals of this loop pass, so the visitor must copy them if it needs them
    // after it returns.
    visitor(v[0], &n[0], v[1], &n[1], v[2], &n[2]);
  }
}

ErrorKind MeshDisplayBorderEdges(int colour, const Mesh_t* mesh) {
  // Only a null mesh or null edge array is an error; an edge array with a count of 0 draws nothing
  // and returns ERR_OK.
  if (mesh == nullptr || mesh->edges == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    const MeshEdge_t& e = mesh->edges[i];
    // A border edge lacks at least one triangle, so an edge with no triangle at all is drawn too.
    if (MeshIsHidden(e.flags) || (e.t0 != nullptr && e.t1 != nullptr)) continue;
    const double p[3] = {e.end0->x, e.end0->y, e.end0->z}, q[3] = {e.end1->x, e.end1->y, e.end1->z};
    DisplayLineColored(colour, p, q);
  }
  return ERR_OK;
}

ErrorKind MeshDisplayCreaseEdges(const Mesh_t* mesh) {
  if (mesh == nullptr || mesh->edges == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    const MeshEdge_t& e = mesh->edges[i];
    if (e.end0 == nullptr || e.end1 == nullptr) continue;
    const double p[3] = {e.end0->x, e.end0->y, e.end0->z}, q[3] = {e.end1->x, e.end1->y, e.end1->z};
    if (e.t0 != nullptr && e.t1 != nullptr) {
      // A smaller dot means a sharper fold, so the edge is drawn only when the normals diverge
      // beyond the crease limit.
      if (Dot(e.t0->normal, e.t1->normal) < kMeshCreaseDot) DisplayHookLine(p, q);
    } else {
      // Edges without two triangles skip the angle test and go straight to OpenGL, which needs a
      // current context, while creases go through the display hook.
      DisplayGlLine(p, q);
    }
  }
  return ERR_OK;
}

ErrorKind MeshDisplaySilhouetteEdges(const Mesh_t* mesh) {
  if (mesh == nullptr || mesh->edges == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    const MeshEdge_t& e = mesh->edges[i];
    if (MeshIsHidden(e.flags) || e.end0 == nullptr || e.end1 == nullptr) continue;
    // An edge lacking a triangle is always part of the outline; the tests below apply only between
    // two triangles.
    bool draw = e.t0 == nullptr || e.t1 == nullptr;
    if (!draw) {
      const double z0 = e.t0->normal.z, z1 = e.t1->normal.z;
      // The outline is taken as seen along Z: one side must face up and the other must not. Normal
      // z values of -0.3 and 0.8 qualify in either order, 0.5 and 0.8 do not.
      const bool steepAndUp = (z0 < kTolZero && z1 > kSilhouetteUp) || (z1 < kTolZero && z0 > kSilhouetteUp);
      // Convexity is asked only for edges that passed the z test, and it keeps folds that are not
      // convex out of the outline.
      draw = steepAndUp && MeshEdgeIsConvex(&e) == 1;
    }
    if (!draw) continue;
    const double p[3] = {e.end0->x, e.end0->y, e.end0->z}, q[3] = {e.end1->x, e.end1->y, e.end1->z};
    DisplayGlLine(p, q);
  }
  return ERR_OK;
}

void MeshDisplayHitVertices(const Array_t* hits) {
  if (hits == nullptr) return;
  for (int32_t i = 0; i < hits->count; ++i) {
    const GridHit_t* h = static_cast<const GridHit_t*>(ArrayAt(hits, i));
    // The kind tells what element points to, so it must be checked before the cast to a vertex
    // below.
    if (h == nullptr || h->kind != MESH_GRID_VERTICES || h->element == nullptr) continue;
    const MeshVertex_t* v = static_cast<const MeshVertex_t*>(h->element);
    const double p[3] = {v->x, v->y, v->z};
    DisplayGlPoint(p);
  }
}

void MeshDisplayNormalCheck(const Mesh_t* mesh) {
  if (mesh == nullptr || mesh->edges == nullptr) return;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    const MeshEdge_t& e = mesh->edges[i];
    if (e.t0 == nullptr || e.t1 == nullptr || e.end0 == nullptr || e.end1 == nullptr) continue;
    const Vec3_t a = e.t0->normal, b = e.t1->normal;
    // The absolute value also skips nearly opposite normals: dots of 0.9 and -0.9 are both passed
    // over. For unit normals, angles from about 41.4 to 138.6 degrees remain.
    if (std::fabs(Dot(a, b)) > kSharpDot) continue;
    if (std::fabs(Len(a) - 1) > kUnitTol || std::fabs(Len(b) - 1) > kUnitTol) {
      fputs("Ha", stdout);
      fflush(stdout);
    }
    // Draws the edge when a triangle it names does not list it in return, once for each such
    // triangle. This relies on e being a reference into the array; a copy's address would never
    // match.
    if (!HoldsEdge(e.t0, &e)) Line(e.end0, e.end1);
    if (!HoldsEdge(e.t1, &e)) Line(e.end0, e.end1);
  }
}

void MeshPickEdgeEnd(const Mesh_t* mesh, int x, int y, MeshEdge_t** edge, MeshVertex_t** vertex) {
  // Cleared before any early return, so a null result means no feature edge was found. Either
  // output may be null if the caller does not want it.
  if (edge != nullptr) *edge = nullptr;
  if (vertex != nullptr) *vertex = nullptr;
  if (mesh == nullptr) return;
  double best = 0;
  bool found = false;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    MeshEdge_t* e = &mesh->edges[i];
    if (MeshEdgeIsFeature(e) != 1) continue;
    MeshVertex_t* ends[2] = {e->end0, e->end1};
    for (MeshVertex_t* v : ends) {
      const double p[3] = {v->x, v->y, v->z};
      int sx = 0, sy = 0;
      DisplayProjectToScreen(p, &sx, &sy);
      const double dx = static_cast<double>(sx) - x, dy = static_cast<double>(sy) - y;
      const double d = dx * dx + dy * dy;
      // found admits the first candidate, since best starts at 0. There is no reach limit: for a
      // click at (100,100), ends at (103,104) and (106,100) give 25 and 36, so the first wins. On
      // a tie the earlier edge stays, which decides between edges sharing a vertex.
      if (!found || d < best) {
        found = true;
        best = d;
        if (edge != nullptr) *edge = e;
        if (vertex != nullptr) *vertex = v;
      }
    }
  }
}

void MeshPickVertex(const Mesh_t* mesh, int x, int y, Vec3_t* out) {
  if (mesh == nullptr || out == nullptr) return;
  // Starting from the reach makes it an exclusive limit: a vertex exactly that far away is not
  // picked. out is then left untouched, so the caller must preset it to recognise a miss.
  int best = kMeshPickReach;
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    const MeshVertex_t& v = mesh->vertices[i];
    if (MeshVertexOnFeature(&v) != 1) continue;
    const double p[3] = {v.x, v.y, v.z};
    int sx = 0, sy = 0;
    DisplayProjectToScreen(p, &sx, &sy);
    // The larger of the two axis offsets, so the reach is a square around the cursor: offsets of 3
    // and -7 give 7.
    const int d = std::max(std::abs(x - sx), std::abs(y - sy));
    if (d < best) {
      best = d;
      *out = MeshVertexPoint(&v);
    }
  }
}

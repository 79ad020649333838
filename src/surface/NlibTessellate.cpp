/*
 * Turns trimmed faces into triangle meshes through the library's tessellator. The curves of a
 * face's loops are gathered into arrays in a work context, the tessellator is tried with a growing
 * merge value, and its tables are expanded into points, edges and triangles from which a linked
 * Mesh_t is built. A copy of the surface is kept over each try, so that poles and knots can be put
 * back before another one. The work context holds the loop arrays and is closed only after the
 * mesh is built. NlibTessellateFace makes the library call inside a critical section;
 * NlibTessellateGeomFaces makes it without one and skips faces the library refuses.
 */
#include "surface/internal/NlibTessellate.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/array.h"
#include "base/mopid.h"
#include "base/ring.h"
#include "base/tol.h"
#include "mesh/MeshMeasure.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsSurface.h"
#include "surface/SurfaceMesh.h"

namespace {

const char kSrc[] = "src/NlibTessellate";

// A leg of a triangle not longer than this is used as it is, not normalised.
constexpr double kLegTol = 1e-14;
// A cross product of the unit legs not longer than this is no normal.
constexpr double kNormalTol = 1e-10;

// T must be exactly the pointer type the ring stores, because the item is read as a T without a
// check. Callers keep i below RingCount.
template <typename T>
T RingItem(const Ring_t* ring, int32_t i) {
  return *static_cast<T*>(RingDataAt(ring, i));
}

// The library curves a trim contributes, in order; false for a trim without
// a curve.
bool TrimCurves(const ShellTrim_t* trim, std::vector<NlibCurve_t*>* out) {
  // A null trim and a trim without a parameter curve both give a null c and are refused together.
  const NurbsCurve_t* c = trim == nullptr ? nullptr : trim->parCurve;
  if (c == nullptr) return false;
  // A composite curve is replaced by its children in ring order, one level deep: each child must
  // hold a library curve itself. Children win where the record has a curve of its own as well. On
  // false the curves already pushed stay in out, so the caller has to drop the list.
  if (c->children != nullptr) {
    const int32_t n = RingCount(c->children);
    if (n < 1) return false;
    for (int32_t i = 0; i < n; ++i) {
      auto* child = RingItem<NurbsCurve_t*>(c->children, i);
      if (child == nullptr || child->curve == nullptr) return false;
      out->push_back(child->curve);
    }
    return true;
  }
  if (c->curve == nullptr) return false;
  out->push_back(c->curve);
  return true;
}

// Appends the curves of the loop's trims in ring order. A loop without trims succeeds with nothing
// added, which later becomes a last index of -1 and a null array; a null loop or a trim without a
// curve fails.
bool LoopCurves(const ShellLoop_t* loop, std::vector<NlibCurve_t*>* out) {
  if (loop == nullptr) return false;
  const int32_t n = loop->trims == nullptr ? 0 : RingCount(loop->trims);
  for (int32_t i = 0; i < n; ++i) {
    if (!TrimCurves(RingItem<ShellTrim_t*>(loop->trims, i), out)) return false;
  }
  return true;
}

// The curve array of one loop in the context; null for an empty loop.
NlibCurve_t** CurveArray(const std::vector<NlibCurve_t*>& curves, NlibContext* context, bool* failed) {
  // An empty loop returns null without setting failed, so callers must go by the flag, not by the
  // null, to recognise a lack of memory.
  if (curves.empty()) return nullptr;
  // S_getcua takes the last index, not the count: four curves ask for 3. Only pointers are stored;
  // the curves stay with the face's trims.
  NlibCurve_t** a = S_getcua(int32_t(curves.size()) - 1, context);
  if (a == nullptr) {
    *failed = true;
    return nullptr;
  }
  for (size_t i = 0; i < curves.size(); ++i) a[i] = curves[i];
  return a;
}

// The comparison is false for NaN and isfinite refuses infinity, so only positive finite
// tolerances pass.
bool ToleranceOk(double tolerance) { return tolerance > 0.0 && std::isfinite(tolerance); }

// The loop arrays and one tessellation per try; the points on the surface.
struct Tessellation {
  // u and v hold the parameters of points 0 to lastPoint; the initial -1 means no points. N_tesbat
  // and N_tesbae expand table1 and table2 into triangles and edges.
  double* u = nullptr;
  double* v = nullptr;
  int32_t lastPoint = -1;
  int32_t* table1 = nullptr;
  int32_t* table2 = nullptr;
};

// Turns a finished tessellation into a mesh (points evaluated on the surface).
ErrorKind MeshFromTables(const NlibSurface_t* surface, const Tessellation& t, NlibContext* context, Mesh_t** out) {
  const int32_t* tri = nullptr;
  const int32_t* edge = nullptr;
  int32_t lastTri = -1, lastEdge = -1;
  // tri holds three point indices for a triangle and edge two for an edge. lastTri and lastEdge
  // are last indices, so -1 gives a count of zero below.
  if (N_tesbat(t.table1, t.table2, t.lastPoint, &tri, &lastTri) != NLIB_OK ||
      N_tesbae(t.table1, t.table2, t.lastPoint, &edge, &lastEdge) != NLIB_OK) {
    return ErrorFail(ERR_NURBS, kSrc);
  }
  NlibVec_t* pts = S_getp1d(t.lastPoint, context);
  if (pts == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  for (int32_t j = 0; j <= t.lastPoint; ++j) {
    double p[3];
    // One point that cannot be evaluated fails the whole mesh: the triangle and edge tables refer
    // to points by position, so none may be left out.
    if (N_surevn(surface, t.u[j], t.v[j], 1, 2, p) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
    pts[j] = NlibVec_t{p[0], p[1], p[2]};
  }
  const int32_t nt = lastTri + 1, ne = lastEdge + 1;
  std::vector<int32_t> a(static_cast<size_t>(nt)), b(static_cast<size_t>(nt)), c(static_cast<size_t>(nt));
  std::vector<int32_t> e0(static_cast<size_t>(ne)), e1(static_cast<size_t>(ne));
  for (int32_t j = 0; j < nt; ++j) {
    // The packed table is split because NlibMeshFromTessellation takes one array per corner:
    // triangle 2 comes from tri[6], tri[7] and tri[8].
    a[size_t(j)] = tri[3 * j];
    b[size_t(j)] = tri[3 * j + 1];
    c[size_t(j)] = tri[3 * j + 2];
  }
  for (int32_t i = 0; i < ne; ++i) {
    e0[size_t(i)] = edge[2 * i];
    e1[size_t(i)] = edge[2 * i + 1];
  }
  // The points are handed on by a cast, so the two types must agree in size and in the order of
  // their components.
  static_assert(sizeof(NlibVec_t) == sizeof(Vec3_t));
  // Points and indices are copied into the mesh, which keeps no pointer into the context, so the
  // caller may close the context afterwards.
  ErrorKind rc = NlibMeshFromTessellation(reinterpret_cast<const Vec3_t*>(pts), e0.data(), e1.data(), a.data(),
                                          b.data(), c.data(), t.lastPoint + 1, ne, nt, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The loop arrays of a face, as NlibFaceLoopArrays hands them out.
struct LoopArrays {
  // outer[0] is the curve array of the outer loop and inner[k] that of hole k; outerLast[0] and
  // innerSizes[k] are the matching last curve indices. *innerLoopLast is the last hole index, or
  // -1 without holes, and inner and innerSizes are then null.
  NlibSurface_t* surface = nullptr;
  NlibCurve_t*** outer = nullptr;
  NlibCurve_t*** inner = nullptr;
  int32_t outerLoopLast = 0;
  int32_t* outerLast = nullptr;
  int32_t* innerLoopLast = nullptr;
  int32_t* innerSizes = nullptr;
};

ErrorKind MakeLoopArrays(const ShellFace_t* face, NlibContext* context, LoopArrays* a) {
  return NlibFaceLoopArrays(face, &a->surface, &a->outer, &a->inner, &a->outerLoopLast, &a->outerLast,
                            &a->innerLoopLast, &a->innerSizes, context);
}

// Saves the surface into a private context; false when that fails.
bool SaveSurface(const NlibSurface_t* surface, NlibContext* saved, NlibSurface_t** copy) {
  *copy = S_getsus(saved);
  if (*copy == nullptr) return false;
  U_inisur(*copy);
  // The copy is allocated from saved, so it can be used only until the caller runs N_enurbs on
  // that context.
  return U_surcop(surface, *copy, saved) == NLIB_OK;
}

// Puts the saved poles and knots back into the surface's own arrays. The
// surface's record and arrays stay where they are: releasing them first
// would free a record that is itself a context block, and new arrays would
// live in the face's work context, which closes after the call. Nothing is
// written when the surface is unchanged; a surface whose counts changed
// cannot be put back (false).
bool RestoreSurface(NlibSurface_t* surface, const NlibSurface_t* copy) {
  // All counts are compared before the first write, so false leaves the surface as it was found,
  // and the loops below cannot run past its arrays.
  if (surface->net == nullptr || surface->knotsU == nullptr || surface->knotsV == nullptr ||
      surface->net->lastU != copy->net->lastU || surface->net->lastV != copy->net->lastV ||
      surface->knotsU->last != copy->knotsU->last || surface->knotsV->last != copy->knotsV->last) {
    return false;
  }
  surface->degreeU = copy->degreeU;
  surface->degreeV = copy->degreeV;
  // The bounds are last indices and therefore inclusive: lastU 3 and lastV 4 put back 4 times 5,
  // that is 20 poles.
  for (int32_t i = 0; i <= copy->net->lastU; ++i) {
    for (int32_t j = 0; j <= copy->net->lastV; ++j) surface->net->rows[i][j] = copy->net->rows[i][j];
  }
  for (int32_t i = 0; i <= copy->knotsU->last; ++i) surface->knotsU->values[i] = copy->knotsU->values[i];
  for (int32_t i = 0; i <= copy->knotsV->last; ++i) surface->knotsV->values[i] = copy->knotsV->values[i];
  return true;
}

// One try without the lock, for NlibTessellateGeomFaces: 0, ERR_FAILED for a
// try worth repeating, ERR_NURBS for a failed save or restore, or the
// library's other status as a positive number (the face is then skipped).
int32_t TryUnlocked(const LoopArrays& a, double tolerance, double merge, Tessellation* t, NlibContext* context) {
  // A context apart from the work context, so that N_enurbs can release the surface copy after
  // each try, whatever its result, while the tessellation stays.
  NlibContext saved{};
  N_inurbs(&saved);
  NlibSurface_t* copy = nullptr;
  int32_t rc = 0;
  if (!SaveSurface(a.surface, &saved, &copy)) {
    rc = ErrorFail(ERR_NURBS, kSrc);
  } else {
    NlibStatus st = N_tessur(a.surface, a.outer, a.inner, a.outerLoopLast, a.outerLast, *a.innerLoopLast,
                             a.innerSizes, tolerance, tolerance, merge, &t->u, &t->v, &t->lastPoint, &t->table1,
                             &t->table2, context);
    // OK without table1 counts as a failed try just as NLIB_OUTSIDE does, since MeshFromTables
    // would have nothing to expand. The surface is put back first, so that the next try starts
    // from the same poles and knots.
    if (st == NLIB_OUTSIDE || (st == NLIB_OK && t->table1 == nullptr)) {
      rc = RestoreSurface(a.surface, copy) ? int32_t(ERR_FAILED) : ErrorFail(ERR_NURBS, kSrc);
    } else {
      // Success goes through here too: the caller tests for 0, so this relies on NLIB_OK being 0.
      rc = st;
    }
  }
  N_enurbs(&saved);
  return rc;
}

void FreeArrays(Array_t** u, Array_t** v) {
  ArrayFree(*u);
  ArrayFree(*v);
  *u = nullptr;
  *v = nullptr;
}

// One face of NlibTessellateGeomFaces: *out null when the face is skipped.
ErrorKind TessellateGeomFace(double tolerance, const ShellFace_t* face, Mesh_t** out) {
  *out = nullptr;
  if (face == nullptr || face->surface == nullptr) return ERR_OK;
  // A natural face needs no loop curves: it is meshed over a grid of parameters, and neither the
  // library's tessellator nor a work context is involved.
  if (face->natural == 1) {
    Array_t* u = nullptr;
    Array_t* v = nullptr;
    ErrorKind rc = SurfaceGridParams(tolerance, face->surface, &u, &v);
    if (rc == ERR_OK) rc = SurfaceMeshGrid(u"mesh", face->surface, u, v, out);
    FreeArrays(&u, &v);
    if (rc != ERR_OK) {
      MeshFree(out);
      return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  NlibContext* context = nullptr;
  ErrorKind rc = NlibContextCreate(&context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  LoopArrays a;
  Tessellation t;
  bool found = false;
  // Loop arrays that cannot be made skip the face instead of failing it: rc stays ERR_OK, found
  // stays false and *out stays null.
  if (MakeLoopArrays(face, context, &a) == ERR_OK) {
    double merge = kTessMergeFirst;
    // The merge value grows tenfold with each try, so the third uses 100 times kTessMergeFirst.
    // When the tries run out, found is still false and the face is skipped without an error.
    for (int32_t k = 0; k < kTessTries && rc == ERR_OK; ++k, merge *= 10.0) {
      int32_t r = TryUnlocked(a, tolerance, merge, &t, context);
      if (r == 0) {
        found = true;
        break;
      }
      // A failed save or restore is a real error: it ends the loop through rc, because another try
      // could no longer count on the surface's original state.
      if (r == ERR_NURBS) rc = ERR_NURBS;
      if (r > 0) break;  // the library refuses the face: skipped
    }
  }
  if (rc == ERR_OK && found) rc = MeshFromTables(a.surface, t, context, out);
  // Not earlier: the loop arrays and the points of MeshFromTables are blocks of this context.
  NlibContextClose(context);
  delete context;
  if (rc != ERR_OK) {
    MeshFree(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

// The face's first loop is the outer one, the others are holes. The arrays are built in the
// context, but the surface and curves handed out are the face's own, so the results hold only
// while both face and context live. The pointer outputs are cleared first and set together at the
// end, so a failure on the way leaves them null.
ErrorKind NlibFaceLoopArrays(const ShellFace_t* face, NlibSurface_t** surface, NlibCurve_t**** outer,
                             NlibCurve_t**** inner, int32_t* outerLoopLast, int32_t** outerLast,
                             int32_t** innerLoopLast, int32_t** innerSizes, NlibContext* context) {
  if (face == nullptr || surface == nullptr || outer == nullptr || inner == nullptr || outerLoopLast == nullptr ||
      outerLast == nullptr || innerLoopLast == nullptr || innerSizes == nullptr || context == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *surface = nullptr;
  *outer = nullptr;
  *inner = nullptr;
  *outerLast = nullptr;
  *innerLoopLast = nullptr;
  *innerSizes = nullptr;
  if (face->surface == nullptr || face->surface->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t* ol = S_geti1d(0, context);
  int32_t* il = S_geti1d(0, context);
  if (ol == nullptr || il == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ol[0] = -1;
  const int32_t loops = face->loops == nullptr ? 0 : RingCount(face->loops);
  // Three loops give 1, the last index of two holes. One loop or none gives -1, and then no hole
  // arrays are allocated.
  il[0] = loops >= 2 ? loops - 2 : -1;
  int32_t* sizes = nullptr;
  if (il[0] >= 0) {
    sizes = S_geti1d(il[0], context);
    if (sizes == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    for (int32_t k = 0; k <= il[0]; ++k) sizes[k] = -1;
  }
  // One walk gathers the curves of every loop; the arrays are sized from it.
  std::vector<std::vector<NlibCurve_t*>> curves(static_cast<size_t>(loops));
  for (int32_t k = 0; k < loops; ++k) {
    if (!LoopCurves(RingItem<ShellLoop_t*>(face->loops, k), &curves[size_t(k)])) return ErrorFail(ERR_EMPTY, kSrc);
    const int32_t last = int32_t(curves[size_t(k)].size()) - 1;
    // Loop 0 is the outer one and loop k becomes hole k - 1. sizes is not null there, because k of
    // 1 or more means at least two loops. A loop of four curves stores 3, an empty one -1.
    if (k == 0) ol[0] = last;
    else sizes[k - 1] = last;
  }
  bool failed = false;
  NlibCurve_t*** outerArrays = S_getcub(0, context);
  if (outerArrays == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  if (loops > 0) outerArrays[0] = CurveArray(curves[0], context, &failed);
  NlibCurve_t*** innerArrays = nullptr;
  if (il[0] >= 0) {
    innerArrays = S_getcub(il[0], context);
    if (innerArrays == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    for (int32_t k = 0; k <= il[0]; ++k) innerArrays[k] = CurveArray(curves[size_t(k) + 1], context, &failed);
  }
  // Tested once after all loops: the blocks already taken belong to the context and go when the
  // caller closes it.
  if (failed) return ErrorFail(ERR_NO_MEMORY, kSrc);
  *surface = face->surface->surface;
  *outer = outerArrays;
  *inner = innerArrays;
  *outerLoopLast = 0;
  *outerLast = ol;
  *innerLoopLast = il;
  *innerSizes = sizes;
  return ERR_OK;
}

// One try under the lock. ERR_FAILED means that no tessellation came out and the surface has been
// put back; ERR_NURBS covers a failed save or restore and the library's other statuses.
ErrorKind NlibTessellateLocked(NlibSurface_t* surface, NlibCurve_t** const* outer, NlibCurve_t** const* inner,
                               int32_t outerLoopLast, const int32_t* outerLast, int32_t innerLoopLast,
                               const int32_t* innerSizes, double tolerance, double merge, double** u, double** v,
                               int32_t* lastPoint, int32_t** table1, int32_t** table2, NlibContext* context) {
  NlibContext saved{};
  N_inurbs(&saved);
  NlibSurface_t* copy = nullptr;
  ErrorKind rc = ERR_OK;
  if (!SaveSurface(surface, &saved, &copy)) {
    rc = ErrorFail(ERR_NURBS, kSrc);
  } else {
    // The critical section covers the library call alone. Saving and restoring run outside it, so
    // two threads must not work on the same surface at once.
    NlibStatus st = NLIB_OK;
#pragma omp critical(QuenlowNurbsTessellator)
    st = N_tessur(surface, outer, inner, outerLoopLast, outerLast, innerLoopLast, innerSizes, tolerance, tolerance,
                  merge, u, v, lastPoint, table1, table2, context);
    if (st == NLIB_OUTSIDE || (st == NLIB_OK && *table1 == nullptr)) {
      rc = RestoreSurface(surface, copy) ? ErrorFail(ERR_FAILED, kSrc) : ErrorFail(ERR_NURBS, kSrc);
    } else if (st != NLIB_OK) {
      rc = ErrorFail(ERR_NURBS, kSrc);
    }
  }
  N_enurbs(&saved);
  return rc;
}

// Returns an error where NlibTessellateGeomFaces would skip the face: when the loop arrays cannot
// be made or when the last try fails.
ErrorKind NlibTessellateFace(double tolerance, const ShellFace_t* face, Mesh_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (face == nullptr || !ToleranceOk(tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  NlibContext* context = nullptr;
  ErrorKind rc = NlibContextCreate(&context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  LoopArrays a;
  Tessellation t;
  rc = MakeLoopArrays(face, context, &a);
  double merge = kTessMergeFirst;
  for (int32_t k = 0; k < kTessTries && rc == ERR_OK; ++k, merge *= 10.0) {
    rc = NlibTessellateLocked(a.surface, a.outer, a.inner, a.outerLoopLast, a.outerLast, *a.innerLoopLast,
                              a.innerSizes, tolerance, merge, &t.u, &t.v, &t.lastPoint, &t.table1, &t.table2,
                              context);
    if (rc == ERR_OK) break;
    // Clears the error of each try but the last, since the loop goes on only while rc is ERR_OK.
    // The last try's error is the one the caller gets.
    if (k + 1 < kTessTries) rc = ERR_OK;
  }
  if (rc == ERR_OK) rc = MeshFromTables(a.surface, t, context, out);
  NlibContextClose(context);
  delete context;
  if (rc != ERR_OK) {
    MeshFree(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Builds the linked mesh in passes: check the indices, allocate, enter the edges at their
// vertices, then hang the triangles on the edges. The order matters, because findEdge searches the
// vertices' edge lists, and whether an edge has two triangles is known only after the last
// triangle.
ErrorKind NlibMeshFromTessellation(const Vec3_t* points, const int32_t* e0, const int32_t* e1, const int32_t* t1,
                                   const int32_t* t2, const int32_t* t3, int32_t pointCount, int32_t edgeCount,
                                   int32_t triangleCount, Mesh_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (pointCount < 0 || edgeCount < 0 || triangleCount < 0 || (pointCount > 0 && points == nullptr) ||
      (edgeCount > 0 && (e0 == nullptr || e1 == nullptr)) ||
      (triangleCount > 0 && (t1 == nullptr || t2 == nullptr || t3 == nullptr))) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // With all indices checked before anything is allocated, the later passes can form vertex
  // addresses without further tests.
  auto inRange = [&](int32_t i) { return i >= 0 && i < pointCount; };
  for (int32_t i = 0; i < edgeCount; ++i) {
    if (!inRange(e0[i]) || !inRange(e1[i])) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  for (int32_t j = 0; j < triangleCount; ++j) {
    if (!inRange(t1[j]) || !inRange(t2[j]) || !inRange(t3[j])) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  auto* mesh = static_cast<Mesh_t*>(calloc(1, sizeof(Mesh_t)));
  if (mesh == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // The extra element avoids a request of size zero, for which calloc may return null and look
  // like a lack of memory. The later passes also rely on the zeroed counts, flags and links.
  mesh->vertices = static_cast<MeshVertex_t*>(calloc(size_t(pointCount) + 1, sizeof(MeshVertex_t)));
  mesh->edges = static_cast<MeshEdge_t*>(calloc(size_t(edgeCount) + 1, sizeof(MeshEdge_t)));
  mesh->triangles = static_cast<MeshTriangle_t*>(calloc(size_t(triangleCount) + 1, sizeof(MeshTriangle_t)));
  // Two references for each edge, one in the list of either end.
  mesh->edgeRefs = static_cast<MeshEdge_t**>(calloc(2 * size_t(edgeCount) + 1, sizeof(MeshEdge_t*)));
  if (mesh->vertices == nullptr || mesh->edges == nullptr || mesh->triangles == nullptr || mesh->edgeRefs == nullptr) {
    MeshFree(&mesh);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  mesh->vertexCount = mesh->vertexCapacity = pointCount;
  mesh->edgeCount = mesh->edgeCapacity = edgeCount;
  mesh->triangleCount = mesh->triangleCapacity = triangleCount;
  for (int32_t i = 0; i < pointCount; ++i) {
    MeshVertex_t& w = mesh->vertices[i];
    // Through the kernel's rounding, which the optimizer cannot fold away
    // (GCC 12 at -O3 dropped the float round trip of x and y here).
    w.x = MathRoundToFloat(points[i].x);
    w.y = MathRoundToFloat(points[i].y);
    w.z = MathRoundToFloat(points[i].z);
  }
  for (int32_t i = 0; i < edgeCount; ++i) {
    MeshEdge_t& e = mesh->edges[i];
    e.end0 = &mesh->vertices[e0[i]];
    e.end1 = &mesh->vertices[e1[i]];
    // This pass only counts; the lists can be placed once the count of each vertex is known.
    ++e.end0->edgeListCount;
    ++e.end1->edgeListCount;
  }
  // Each vertex's slice of the edge table, in vertex order.
  int32_t slot = 0;
  for (int32_t i = 0; i < pointCount; ++i) {
    MeshVertex_t& w = mesh->vertices[i];
    // Has to be tested before the count is reset below. A vertex without edges stays in the array,
    // so indices keep their meaning, but is hidden.
    if (w.edgeListCount == 0) w.flags |= MESH_F_HIDDEN;
    // Two edges in a row over three vertices give counts 1, 2, 1: the slices start at 0, 1 and 3,
    // and slot ends at 4.
    w.edgeList = mesh->edgeRefs + slot;
    slot += w.edgeListCount;
    // Serves as the fill position in the next pass, which brings it back to the full count.
    w.edgeListCount = 0;
  }
  mesh->edgeRefCount = mesh->edgeRefCapacity = slot;
  mesh->edgeRefsPerVertex = -1;
  for (int32_t i = 0; i < edgeCount; ++i) {
    MeshEdge_t* e = &mesh->edges[i];
    e->end0->edgeList[e->end0->edgeListCount++] = e;
    e->end1->edgeList[e->end1->edgeListCount++] = e;
  }
  // The edge between two vertices is the one found in both their lists, whichever way it runs;
  // null when the edge table has none.
  auto findEdge = [](const MeshVertex_t* a, const MeshVertex_t* b) -> MeshEdge_t* {
    for (int32_t i = 0; i < a->edgeListCount; ++i) {
      for (int32_t j = 0; j < b->edgeListCount; ++j) {
        if (a->edgeList[i] == b->edgeList[j]) return a->edgeList[i];
      }
    }
    return nullptr;
  };
  auto unit = [](Vec3_t d) {
    double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // This also avoids a division by zero where two corners coincide: the zero leg gives a zero
    // cross product, and the triangle is hidden below.
    if (len > kLegTol) return Vec3_t{d.x / len, d.y / len, d.z / len};
    return d;
  };
  for (int32_t j = 0; j < triangleCount; ++j) {
    MeshTriangle_t& tri = mesh->triangles[j];
    MeshVertex_t* v[3] = {&mesh->vertices[t1[j]], &mesh->vertices[t2[j]], &mesh->vertices[t3[j]]};
    MeshEdge_t** slots[3] = {&tri.e0, &tri.e1, &tri.e2};
    for (int32_t k = 0; k < 3; ++k) {
      MeshVertex_t* from = v[k];
      // Side k runs from corner k to the next one, and the third side leads back to corner 0.
      MeshVertex_t* to = v[(k + 1) % 3];
      MeshEdge_t* e = findEdge(from, to);
      if (e == nullptr) {
        // A side missing from the edge table leaves its slot null and hides the triangle, which
        // still gets its normal.
        tri.flags |= MESH_F_HIDDEN;
        continue;
      }
      *slots[k] = e;
      // 0 where the edge runs the way the triangle walks it, 1 where it runs against it. Two
      // neighbours of the same orientation walk their common edge in opposite directions, so one
      // has 0 and the other 1.
      tri.edgeReversed[k] = e->end0 == from ? 0 : 1;
    }
    Vec3_t a{v[0]->x, v[0]->y, v[0]->z}, b{v[1]->x, v[1]->y, v[1]->z}, c{v[2]->x, v[2]->y, v[2]->z};
    // Both legs start at corner 1, and (c - b) x (a - b) points to the side from which the corners
    // run counter-clockwise: (0,0,0), (1,0,0), (0,1,0) give (0,0,1). With unit legs the length of
    // the product is the sine of the angle at corner 1, so kNormalTol does not depend on the
    // triangle's size. The corners are the rounded vertices, not the input points.
    Vec3_t l1 = unit(Vec3_t{c.x - b.x, c.y - b.y, c.z - b.z});
    Vec3_t l2 = unit(Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z});
    Vec3_t n{l1.y * l2.z - l1.z * l2.y, l1.z * l2.x - l1.x * l2.z, l1.x * l2.y - l1.y * l2.x};
    double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len > kNormalTol) {
      tri.normal = Vec3_t{n.x / len, n.y / len, n.z / len};
    } else {
      tri.flags |= MESH_F_HIDDEN;
    }
    for (MeshEdge_t** s : slots) {
      if (*s == nullptr) continue;
      // The first triangle at an edge takes t0, the next t1; on the border t1 stays null.
      if ((*s)->t0 == nullptr) (*s)->t0 = &tri;
      else (*s)->t1 = &tri;
    }
  }
  for (int32_t i = 0; i < edgeCount; ++i) {
    MeshEdge_t& e = mesh->edges[i];
    // Hides the edges with fewer than two triangles, those of the mesh's border among them.
    if (e.t0 == nullptr || e.t1 == nullptr) e.flags |= MESH_F_HIDDEN;
  }
  ErrorKind rc = MeshUpdateBox(mesh);
  if (rc != ERR_OK) {
    MeshFree(&mesh);
    return ErrorFail(rc, kSrc);
  }
  // Taken only when nothing can fail any more, so a failed build uses up no id.
  mesh->stamp = MopNextId();
  *out = mesh;
  return ERR_OK;
}

// Stops at the first face that fails; meshes added for earlier faces stay in the geom. A skipped
// face has a null mesh and ERR_OK, and the loop goes on.
ErrorKind NlibTessellateGeomFaces(double tolerance, Geom_t* geom) {
  if (geom == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (geom->faces == nullptr) return ERR_OK;
  if (!ToleranceOk(tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t count = RingCount(geom->faces);
  for (int32_t i = 0; i < count; ++i) {
    auto* face = RingItem<ShellFace_t*>(geom->faces, i);
    Mesh_t* mesh = nullptr;
    ErrorKind rc = TessellateGeomFace(tolerance, face, &mesh);
    if (rc == ERR_OK && mesh != nullptr) {
      mesh->ownerFace = face;
      rc = GeomAddMesh(mesh, geom);
      // The geom has not taken the mesh over, so it is still ours to free.
      if (rc != ERR_OK) MeshFree(&mesh);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

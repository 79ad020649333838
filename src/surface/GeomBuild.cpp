// Whole-geometry builders, pattern copies and transforms.
#include "surface/GeomBuild.h"

#include <cmath>
#include <cstring>

#include "base/UStr.h"
#include "base/mopid.h"
#include "base/ring.h"
#include "base/tol.h"
#include "mesh/MeshCheck.h"
#include "mesh/MeshFlatAreas.h"
#include "mesh/MeshOrient.h"
#include "mesh/MeshStock.h"
#include "mesh/MeshXform.h"
#include "mesh/mesh.h"
#include "surface/NlibMesh.h"
#include "surface/ShellTransform.h"

namespace {

// Builds geometries from boxes, cylinders, profiles and regions, adds pattern copies and
// transforms meshes in place. The single-mesh builders check their arguments, call one mesh
// function and hand its result to WrapMesh, which settles who owns the mesh. Many of the
// transforms go through TransformAll or TransformSet, which change the meshes first, then rebuild
// the box from them and renew the change stamp last. A set is a ring of mesh pointers and may be
// the geometry's own ring, so the walks that append copies fix the number of entries beforehand.
const char kSrc[] = "src/GeomBuild";

// Two vertices of the marker triangle are at least this far apart.
constexpr double kMarkerMinEdge = 1e-6;

bool Finite(double v) { return std::isfinite(v); }
bool FiniteVec(const Vec3_t* v) { return v != nullptr && Finite(v->x) && Finite(v->y) && Finite(v->z); }
bool FiniteBox(const Box_t* b) {
  for (int k = 0; k < 3; ++k) {
    if (!Finite(b->min[k]) || !Finite(b->max[k])) return false;
  }
  return true;
}
bool Positive(double v) { return Finite(v) && v > 0; }
bool Margin(double v) { return Finite(v) && v >= 0; }

Mesh_t* MeshAt(const RingNode_t* node) {
  Mesh_t* mesh = nullptr;
  memcpy(&mesh, node->payload, sizeof mesh);
  return mesh;
}

// Calls f(mesh) for the first n elements of the set, skipping null entries,
// while f returns ERR_OK; returns the first failure. ForEachInSet takes n as
// the count before the first call, so meshes appended to the set by f are not
// visited.
template <typename F>
ErrorKind ForEachOfFirst(const Ring_t* set, int32_t n, F f) {
  const RingNode_t* node = RingFirstNode(set);
  // n must not exceed the ring's count; with n = 0 the node is not read, so an empty ring is fine.
  // With 3 meshes in the set and f appending a copy of each, the ring grows to 6 but the walk ends
  // after the first 3.
  for (int32_t i = 0; i < n; ++i, node = RingNodeNext(node)) {
    Mesh_t* mesh = MeshAt(node);
    if (mesh == nullptr) continue;
    const ErrorKind rc = f(mesh);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

template <typename F>
ErrorKind ForEachInSet(const Ring_t* set, F f) {
  return ForEachOfFirst(set, RingCount(set), f);
}

// The unit axis of a rotation; false for a zero or non-finite direction.
bool UnitAxis(const Vec3_t* direction, Vec3_t* out) {
  if (!FiniteVec(direction)) return false;
  const double length = std::sqrt(direction->x * direction->x + direction->y * direction->y + direction->z * direction->z);
  // The second test catches squares that overflow: (0, 0, 1e200) is finite but its computed length
  // is not. A direction of (0, 3, 4) has length 5 and gives (0, 0.6, 0.8).
  if (!(length > kTolZero) || !Finite(length)) return false;
  *out = Vec3_t{direction->x / length, direction->y / length, direction->z / length};
  return true;
}

// The set walk of the set transforms: nothing without a mesh ring or with a
// null or empty set; else every mesh, then the box and the stamp.
template <typename F>
void TransformSet(Geom_t* geom, Ring_t* set, F f) {
  // These cases leave the stamp alone as well. The box is later rebuilt from the geometry's whole
  // ring, not from the set, and a mesh listed twice in the set is transformed twice.
  if (geom == nullptr || geom->meshes == nullptr || RingCount(set) == 0) return;
  ForEachInSet(set, [&](Mesh_t* mesh) {
    f(mesh);
    return ERR_OK;
  });
  GeomUpdateBox(geom);
  geom->changeStamp = MopNextId();
}

// The same for all meshes of the geometry, the box the union of the meshes'
// boxes afterwards.
template <typename F>
void TransformAll(Geom_t* geom, F f) {
  ForEachInSet(geom->meshes, [&](Mesh_t* mesh) {
    f(mesh);
    return ERR_OK;
  });
  // GeomUpdateBox does nothing without a mesh ring, so the box is emptied here in that case;
  // otherwise the old one would stay.
  if (geom->meshes != nullptr) {
    GeomUpdateBox(geom);
  } else {
    BoxInitEmpty(&geom->box);
  }
  geom->changeStamp = MopNextId();
}

// A new geometry holding the mesh, or the builder's failure with nothing
// handed out and the mesh freed.
// The mesh is passed by address: it is read only after the builder's call
// (an argument of the same call) has written it.
ErrorKind WrapMesh(ErrorKind built, Mesh_t** meshHandle, int32_t sourceKind, Geom_t** out) {
  // The mesh is taken out of the caller's variable, so from here on this function alone frees it
  // or passes it to the geometry.
  Mesh_t* mesh = *meshHandle;
  *meshHandle = nullptr;
  if (built != ERR_OK) {
    MeshFree(&mesh);
    return built;
  }
  Geom_t* geom = nullptr;
  ErrorKind rc = GeomCreate(0, sourceKind, &geom);
  if (rc == ERR_OK) rc = GeomAddMesh(mesh, geom);
  if (rc != ERR_OK) {
    MeshFree(&mesh);
    GeomFree(&geom);
    return rc;
  }
  *out = geom;
  return ERR_OK;
}

// The result holds the three minima, then the three maxima. A box from (0, 0, 0) to (10, 20, 5)
// gives 0, 0, 0, 10, 20, 5.
void BoxArray(const Box_t* box, double out[6]) {
  for (int k = 0; k < 3; ++k) {
    out[k] = box->min[k];
    out[3 + k] = box->max[k];
  }
}

// Moves the island lists inside the first hole of every top-level node
// (nodes appended here included) to the end of the top level.
void LiftIslandsOfFirstHoles(TraceNestNode_t** region) {
  TraceNestNode_t* node = *region;
  if (node == nullptr) return;
  do {
    TraceNestNode_t* hole = node->children;
    if (hole != nullptr && hole->children != nullptr) {
      TraceNestNode_t* islands = hole->children;
      // The islands are unhooked before they join the top level, or they would hang in two lists.
      // An outline with a hole that holds one island becomes two top-level nodes, and the loop
      // then reaches the island and treats its first hole the same way.
      hole->children = nullptr;
      BsListAppendListTyped(islands, region);
    }
    node = TraceNestNext(node);
  } while (node != *region);
}

}  // namespace

// ---- Builders -----------------------------------------------------------------------

ErrorKind GeomCreateFloorRect(const Box_t* box, const double margins[2], Geom_t** out) {
  // The margin counts toward the extent: a box without width passes when margins[0] alone reaches
  // kGeomMinExtent. The height need only be finite.
  if (box == nullptr || margins == nullptr || out == nullptr || !FiniteBox(box) || !Margin(margins[0]) ||
      !Margin(margins[1]) || !(box->max[0] - box->min[0] + margins[0] >= kGeomMinExtent) ||
      !(box->max[1] - box->min[1] + margins[1] >= kGeomMinExtent)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double b[6];
  BoxArray(box, b);
  Mesh_t* mesh = nullptr;
  const ErrorKind built = MeshCreateStockBox(b, margins, &mesh);
  const ErrorKind rc = WrapMesh(built, &mesh, GEOM_SRC_BUILT, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GeomCreateStockBox(const Box_t* box, const Vec3_t* margins, Geom_t** out) {
  if (box == nullptr || margins == nullptr || out == nullptr || !FiniteBox(box)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double m[3] = {margins->x, margins->y, margins->z};
  for (int k = 0; k < 3; ++k) {
    if (!Margin(m[k]) || !(box->max[k] - box->min[k] + m[k] >= kGeomMinExtent)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double b[6];
  BoxArray(box, b);
  Mesh_t* mesh = nullptr;
  const ErrorKind built = MeshCreateStockBlock(b, m, &mesh);
  const ErrorKind rc = WrapMesh(built, &mesh, GEOM_SRC_BUILT, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GeomCreatePartingPlane(const Box_t* box, Geom_t** out) {
  if (box == nullptr || out == nullptr || !FiniteBox(box) || !(box->max[0] - box->min[0] >= kGeomMinExtent) ||
      !(box->max[1] - box->min[1] >= kGeomMinExtent)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double b[6];
  BoxArray(box, b);
  Mesh_t* mesh = nullptr;
  const ErrorKind built = MeshCreatePartingPlane(b, &mesh);
  const ErrorKind rc = WrapMesh(built, &mesh, GEOM_SRC_BUILT, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GeomCreateCylinder(const Vec3_t* centre, const Vec3_t* xDirection, const Vec3_t* axis, double height,
                             double radius, Geom_t** out, int32_t caps) {
  if (out == nullptr || !FiniteVec(centre) || !FiniteVec(xDirection) || !FiniteVec(axis) || !Positive(height) ||
      !Positive(radius)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double tolerance = 0;
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &tolerance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!Positive(tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Mesh_t* mesh = nullptr;
  const ErrorKind built = MeshCreateStockCylinder(centre, xDirection, axis, height, radius, &mesh, caps, tolerance);
  rc = WrapMesh(built, &mesh, GEOM_SRC_GENERATED, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Makes one full-turn mesh per trace of the circular list and skips nodes without a trace. Null
// profiles give an empty geometry, and the axis is then not looked at. The first failure discards
// the whole geometry.
ErrorKind GeomCreateRevolved(double tolerance, const TraceListNode_t* profiles, const Vec3_t* axisPoint,
                             const Vec3_t* axisDirection, Geom_t** out) {
  if (out == nullptr || !Positive(tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (profiles != nullptr && (!FiniteVec(axisPoint) || !FiniteVec(axisDirection))) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Geom_t* geom = nullptr;
  ErrorKind rc = GeomCreate(0, GEOM_SRC_GENERATED, &geom);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const TraceListNode_t* node = profiles;
  if (node != nullptr) {
    do {
      if (node->trace != nullptr) {
        Mesh_t* mesh = nullptr;
        rc = MeshCreateRevolved(tolerance, node->trace, axisPoint, axisDirection, 0.0, kTwoPi, &mesh);
        if (rc == ERR_OK) rc = GeomAddMesh(mesh, geom);
        if (rc != ERR_OK) {
          MeshFree(&mesh);
          break;
        }
      }
      node = TraceListNext(node);
    } while (node != profiles);
  }
  if (rc != ERR_OK) {
    GeomFree(&geom);
    return ErrorFail(rc, kSrc);
  }
  *out = geom;
  return ERR_OK;
}

// Builds the solid from the meshed region, a moved and flipped copy as its far end, and one wall
// along each open rim; with merge set, all of them become one welded mesh. The caller's nest is
// changed: islands are lifted to its top level even when a later step fails.
ErrorKind GeomCreateExtrudedRegion(double zEnd, double tolerance, TraceNestNode_t** region, const Box_t* box,
                                   Geom_t** out, int32_t merge) {
  if (region == nullptr || out == nullptr || box == nullptr || !Finite(zEnd) || !Positive(tolerance) ||
      !FiniteBox(box)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  LiftIslandsOfFirstHoles(region);
  Geom_t* geom = nullptr;
  ErrorKind rc = GeomCreate(0, GEOM_SRC_BUILT, &geom);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = geom;
  // Measured from the top of the box: a top at 5 and zEnd at -10 give a sweep of -15 in z.
  const Vec3_t sweep{0, 0, zEnd - box->max[2]};
  Mesh_t* base = nullptr;
  Mesh_t* end = nullptr;
  rc = NlibMeshPlanarRegion(tolerance, *region, box, &base);
  if (rc == ERR_OK) rc = MeshCopy(base, &end);
  if (rc == ERR_OK) {
    MeshTranslate(end, &sweep);
    // The far end faces the other way: its winding is reversed with its
    // normals, so that corners and normals agree.
    rc = MeshFlipOrientation(end);
  }
  // Up for the region and down for the far end point outward when the sweep runs downward, with
  // zEnd below the box top. They are set after the flip, which would otherwise reverse them again.
  const Vec3_t up{0, 0, 1}, down{0, 0, -1};
  if (rc == ERR_OK) rc = MeshSetAllNormals(&up, base);
  if (rc == ERR_OK) rc = MeshSetAllNormals(&down, end);
  if (rc == ERR_OK) {
    rc = GeomAddMesh(base, geom);
    if (rc == ERR_OK) {
      // The geometry owns the mesh now. base is cleared so that the clean-up below does not free
      // it, while added keeps it reachable for the rim search.
      Mesh_t* added = base;
      base = nullptr;
      rc = GeomAddMesh(end, geom);
      if (rc == ERR_OK) end = nullptr;
      // The walls run along the open boundary of the region's mesh.
      TraceListNode_t* rims = nullptr;
      if (rc == ERR_OK) rc = MeshEdgeChains(MESH_CHAIN_BORDER, added, &rims);
      const TraceListNode_t* rim = rims;
      if (rc == ERR_OK && rim != nullptr) {
        do {
          Mesh_t* wall = nullptr;
          rc = MeshCreateExtrusion(rim->trace, &sweep, 1.0, &wall);
          if (rc == ERR_OK) rc = GeomAddMesh(wall, geom);
          if (rc != ERR_OK) {
            MeshFree(&wall);
            break;
          }
          rim = TraceListNext(rim);
        } while (rim != rims);
      }
      TraceFreeList(&rims);
    }
  }
  MeshFree(&base);
  MeshFree(&end);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (merge == 0) return ERR_OK;

  Mesh_t* merged = nullptr;
  rc = GeomMergeMeshes(geom, &merged);
  // geom and *out are the same record, so geom must not be used after this line. The merged mesh
  // is a separate one and outlives it.
  GeomFree(out);
  if (rc == ERR_OK) rc = MeshOrientConsistent(merged);
  if (rc == ERR_OK) rc = GeomCreate(0, GEOM_SRC_BUILT, out);
  if (rc == ERR_OK) {
    rc = GeomAddMesh(merged, *out);
    if (rc == ERR_OK) merged = nullptr;
  }
  MeshFree(&merged);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GeomCreateExtrudedProfile(double zEnd, double tolerance, TraceNestNode_t** region, const Box_t* box,
                                    Geom_t** out) {
  if (region == nullptr || *region == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A circular list of one node leads back to itself. The test must come before the region is
  // built, since that call may append lifted islands to this same level.
  if (TraceNestNext(*region) != *region) return ErrorFail(kGeomErrSeveralProfiles, kSrc);
  ErrorKind rc = GeomCreateExtrudedRegion(zEnd, tolerance, region, box, out, 1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Geom_t* geom = *out;
  const Mesh_t* first = GeomMeshCount(geom) > 0 ? MeshAt(RingFirstNode(geom->meshes)) : nullptr;
  const MeshVertex_t* p = nullptr;
  const MeshVertex_t* q = nullptr;
  // Finds the marker's base edge in the merged mesh: p is the first visible vertex, q the next
  // visible one at least kMarkerMinEdge away from p.
  for (int32_t i = 0; first != nullptr && i < first->vertexCount && q == nullptr; ++i) {
    const MeshVertex_t* v = &first->vertices[i];
    if (v->flags & MESH_F_HIDDEN) continue;
    if (p == nullptr) {
      p = v;
    } else if (std::hypot(v->x - p->x, v->y - p->y, v->z - p->z) >= kMarkerMinEdge) {
      q = v;
    }
  }
  if (q == nullptr) return ErrorFail(ERR_DEGENERATE, kSrc);
  const double dx = q->x - p->x, dy = q->y - p->y, dz = q->z - p->z;
  const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
  const Vec3_t corners[3] = {MeshVertexPoint(p), MeshVertexPoint(q), Vec3_t{p->x, p->y, zEnd}};
  // The edge direction turned by a quarter in the xy plane, to stand square to the upright marker.
  // For p (0, 0, 5) and q (3, 4, 5) the length is 5 and the normal (-0.8, 0.6, 0).
  const Vec3_t normal{-dy / length, dx / length, 0};
  Mesh_t* marker = nullptr;
  rc = MeshCreateTriangle(corners, &normal, &marker);
  if (rc == ERR_OK) rc = GeomAddMesh(marker, geom);
  if (rc != ERR_OK) {
    MeshFree(&marker);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Opens the file only to see that it can be opened for reading and closes it again; the geometry
// handed out is empty. *out is cleared first, so it is null after a failure.
ErrorKind GeomCreateForFile(const char16_t* path, Geom_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  FILE* file = path == nullptr ? nullptr : UStrOpenFile(path, u"rb");
  if (file == nullptr) return ErrorFail(kGeomErrFileOpen, kSrc);
  fclose(file);
  const ErrorKind rc = GeomCreate(0, GEOM_SRC_STL_BINARY, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// ---- Pattern copies ---------------------------------------------------------------------

ErrorKind GeomArrayLinear(int32_t count, Geom_t* geom, const Vec3_t* step, Ring_t* set) {
  if (geom == nullptr || set == nullptr || count < 0 || !FiniteVec(step)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // With no copies asked for, the set itself is moved by one step.
  if (count == 0) {
    GeomTranslateMeshes(geom, step, set);
    return ERR_OK;
  }
  ErrorKind result = ERR_OK;
  Vec3_t offset = *step;
  // The set as it was before the first copy: copies appended to the
  // geometry's own ring are not copied again in later rounds.
  const int32_t setCount = RingCount(set);
  for (int32_t round = 0; round < count; ++round) {
    const ErrorKind rc = ForEachOfFirst(set, setCount, [&](Mesh_t* mesh) {
      Mesh_t* copy = nullptr;
      const ErrorKind copied = MeshCopy(mesh, &copy);
      if (copied != ERR_OK) {
        // The mesh is left out of this round; the first failure is kept.
        if (result == ERR_OK) result = copied;
        // Returning success keeps the walk going, so one mesh that cannot be copied does not cost
        // the others. A failed append, in contrast, ends the call.
        return ErrorKind{ERR_OK};
      }
      MeshTranslate(copy, &offset);
      ErrorKind added = GeomAddMesh(copy, geom);
      if (added != ERR_OK) MeshFree(&copy);
      return added;
    });
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Each round copies the original meshes again with a longer offset: a step of (10, 0, 0) and a
    // count of 3 put copies at 10, 20 and 30 from the original.
    offset = Vec3_t{offset.x + step->x, offset.y + step->y, offset.z + step->z};
  }
  return result == ERR_OK ? ERR_OK : ErrorFail(result, kSrc);
}

ErrorKind GeomArrayRotary(int32_t count, Geom_t* geom, const Vec3_t* axisPoint, const Vec3_t* axisDirection,
                          double step, Ring_t* set) {
  Vec3_t axis;
  if (geom == nullptr || set == nullptr || count < 0 || !FiniteVec(axisPoint) || !Finite(step) ||
      !UnitAxis(axisDirection, &axis)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (count == 0) {
    GeomRotateMeshes(geom, axisPoint, &axis, step, set);
    return ERR_OK;
  }
  double angle = step;
  const int32_t setCount = RingCount(set);
  for (int32_t round = 0; round < count; ++round) {
    const ErrorKind rc = ForEachOfFirst(set, setCount, [&](Mesh_t* mesh) {
      Mesh_t* copy = nullptr;
      ErrorKind r = MeshCopy(mesh, &copy);
      // Stricter than GeomArrayLinear: the first failed copy ends the call. Copies added before it
      // stay in the geometry.
      if (r != ERR_OK) return ErrorFail(r, kSrc);
      MeshRotate(copy, axisPoint, &axis, angle);
      r = GeomAddMesh(copy, geom);
      if (r != ERR_OK) MeshFree(&copy);
      return r;
    });
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The angle grows, but each copy is turned straight from its source mesh, so vertex rounding
    // does not add up from copy to copy.
    angle += step;
  }
  return ERR_OK;
}

// ---- Transforms of all meshes ---------------------------------------------------------------

void GeomTranslate(Geom_t* geom, const Vec3_t* v) {
  if (geom == nullptr || !FiniteVec(v)) return;
  ForEachInSet(geom->meshes, [&](Mesh_t* mesh) {
    MeshTranslate(mesh, v);
    return ERR_OK;
  });
  // Shifted rather than rebuilt, which also keeps any part of the box that came from shells and
  // not from the meshes. An empty box stays as it is.
  if (BoxIsSet(&geom->box)) {
    const double d[3] = {v->x, v->y, v->z};
    for (int k = 0; k < 3; ++k) {
      geom->box.min[k] += d[k];
      geom->box.max[k] += d[k];
    }
  }
  geom->changeStamp = MopNextId();
}

void GeomRotate(Geom_t* geom, const Vec3_t* axisPoint, const Vec3_t* axisDirection, double angle) {
  Vec3_t axis;
  if (geom == nullptr || RingCount(geom->meshes) == 0 || !FiniteVec(axisPoint) || !Finite(angle) ||
      !UnitAxis(axisDirection, &axis)) {
    return;
  }
  TransformAll(geom, [&](Mesh_t* mesh) { MeshRotate(mesh, axisPoint, &axis, angle); });
}

void GeomScale(Geom_t* geom, double factor) {
  if (geom == nullptr || !Positive(factor) || MathEqual(factor, 1.0)) return;
  ForEachInSet(geom->meshes, [&](Mesh_t* mesh) {
    MeshScale(mesh, factor);
    return ERR_OK;
  });
  // A shell that cannot be scaled (no faces yet) stays as it is; the others
  // are scaled with their face meshes.
  const RingNode_t* first = RingFirstNode(geom->shells);
  for (const RingNode_t* node = first; node != nullptr;) {
    Shell_t* shell = *static_cast<Shell_t* const*>(node->payload);
    if (shell != nullptr) (void)ShellScale(shell, factor);
    node = RingNodeNext(node);
    if (node == first) break;
  }
  if (geom->meshes != nullptr) {
    // Taken from the visible vertices, not from the stored mesh boxes that GeomUpdateBox unites,
    // so hidden vertices do not count here.
    GeomBoxInFrame(nullptr, geom, &geom->box);
  } else {
    BoxInitEmpty(&geom->box);
  }
  geom->changeStamp = MopNextId();
}

void GeomScaleXYZ(Geom_t* geom, double sx, double sy, double sz) {
  if (geom == nullptr || !Finite(sx) || !Finite(sy) || !Finite(sz)) return;
  TransformAll(geom, [&](Mesh_t* mesh) { MeshScaleXYZ(mesh, sx, sy, sz); });
}

void GeomTransformFrame(int32_t toWorld, Geom_t* geom, const CvFrame_t* frame) {
  if (geom == nullptr || frame == nullptr || !FiniteVec(&frame->origin)) return;
  // The whole matrix is checked before the first mesh is touched, so a non-finite entry cannot
  // leave the geometry half transformed.
  for (double a : frame->axes.m) {
    if (!Finite(a)) return;
  }
  TransformAll(geom, [&](Mesh_t* mesh) { MeshTransformFrame(toWorld, frame, mesh); });
}

ErrorKind GeomToFrameFromAxes(Geom_t* geom, const Vec3_t* origin, const Vec3_t* xAxis, const Vec3_t* yAxis) {
  if (geom == nullptr || !FiniteVec(origin) || !FiniteVec(xAxis) || !FiniteVec(yAxis)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  CvFrame_t frame;
  frame.origin = *origin;
  const ErrorKind rc = Mat3FromXYAxes(xAxis, yAxis, &frame.axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  GeomTransformFrame(0, geom, &frame);
  return ERR_OK;
}

// Passes the geometry's own ring as the set. With addCopies the copies land in that ring while it
// is being walked, which the count fixed by ForEachInSet allows for.
ErrorKind GeomMirror(int32_t addCopies, Geom_t* geom, int32_t plane, const Vec3_t* point) {
  if (geom == nullptr || RingCount(geom->meshes) == 0) return ERR_OK;
  const ErrorKind rc = GeomMirrorMeshes(addCopies, geom, plane, point, geom->meshes);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GeomMoveToOrigin(Geom_t* geom, int32_t bottom, int32_t corner) {
  if (geom == nullptr || corner < 0 || corner > 4 || !BoxIsSet(&geom->box)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Box_t& b = geom->box;
  // Corner 0 is the centre; 1 to 4 run counter-clockwise from the min-min corner. For x 0 to 10, y
  // 0 to 20 and z -5 to 0, corner 3 with bottom set gives v = (-10, -20, 5), so the lower max-max
  // corner lands on the origin.
  const double xs[5] = {(b.min[0] + b.max[0]) / 2, b.min[0], b.max[0], b.max[0], b.min[0]};
  const double ys[5] = {(b.min[1] + b.max[1]) / 2, b.min[1], b.min[1], b.max[1], b.max[1]};
  const Vec3_t v{-xs[corner], -ys[corner], bottom != 0 ? -b.min[2] : -b.max[2]};
  GeomTranslate(geom, &v);
  return ERR_OK;
}

// ---- Transforms of a set of meshes ---------------------------------------------------------

void GeomTranslateMeshes(Geom_t* geom, const Vec3_t* v, Ring_t* set) {
  // A bad argument is ignored without notice to the caller, and box and stamp stay; the same holds
  // for the set transforms below that return nothing.
  if (!FiniteVec(v)) return;
  TransformSet(geom, set, [&](Mesh_t* mesh) { MeshTranslate(mesh, v); });
}

void GeomRotateMeshes(Geom_t* geom, const Vec3_t* axisPoint, const Vec3_t* axisDirection, double angle, Ring_t* set) {
  Vec3_t axis;
  if (!FiniteVec(axisPoint) || !Finite(angle) || !UnitAxis(axisDirection, &axis)) return;
  TransformSet(geom, set, [&](Mesh_t* mesh) { MeshRotate(mesh, axisPoint, &axis, angle); });
}

void GeomScaleMeshes(Geom_t* geom, double factor, Ring_t* set) {
  if (!Positive(factor) || MathEqual(factor, 1.0)) return;
  TransformSet(geom, set, [&](Mesh_t* mesh) { MeshScale(mesh, factor); });
}

void GeomScaleXYZMeshes(Geom_t* geom, double sx, double sy, double sz, Ring_t* set) {
  if (!Finite(sx) || !Finite(sy) || !Finite(sz)) return;
  TransformSet(geom, set, [&](Mesh_t* mesh) { MeshScaleXYZ(mesh, sx, sy, sz); });
}

ErrorKind GeomMirrorMeshes(int32_t addCopies, Geom_t* geom, int32_t plane, const Vec3_t* point, Ring_t* set) {
  if (geom == nullptr || geom->meshes == nullptr || RingCount(set) == 0) return ERR_OK;
  // Reached only with something to mirror: an empty set returns success whatever the plane. The
  // range test relies on MESH_MIRROR_Z being the lowest plane value and MESH_MIRROR_X the highest.
  if (!FiniteVec(point) || plane < MESH_MIRROR_Z || plane > MESH_MIRROR_X) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The mirror keeps each triangle's winding, which then runs the other way
  // round: reversing it keeps a closed part facing outward.
  auto mirror = [&](Mesh_t* mesh) {
    MeshMirror(mesh, plane, point);
    return MeshFlipOrientation(mesh);
  };
  const ErrorKind rc = ForEachInSet(set, [&](Mesh_t* mesh) {
    if (addCopies == 0) return mirror(mesh);
    Mesh_t* copy = nullptr;
    ErrorKind r = MeshCopy(mesh, &copy);
    // The copy is mirrored before it joins the geometry, so on a failure it still belongs to this
    // function and is freed below.
    if (r == ERR_OK) r = mirror(copy);
    if (r == ERR_OK) r = GeomAddMesh(copy, geom);
    if (r != ERR_OK) MeshFree(&copy);
    return r;
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Mirroring in place moves meshes without touching the geometry's box, so the box is rebuilt
  // from all of them here.
  GeomUpdateBox(geom);
  geom->changeStamp = MopNextId();
  return ERR_OK;
}

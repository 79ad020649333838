// Meshing of planar regions: the trimmed quadtree mesher over a plane, and
// the kernel's triangulation of polygons with holes where it fails.
#include "surface/NlibMesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/tol.h"
#include "mesh/MeshFaceSet.h"
#include "mesh/MeshPolygon.h"
#include "nurbs/Nlib.h"
#include "surface/internal/FaceBoundary.h"
#include "surface/NurbsContext.h"
#include "surface/internal/NurbsConvert.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsSurface.h"
#include "surface/SurfaceMesh.h"
#include "surface/internal/NlibMeshPlanar.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracePredicates.h"

namespace {

const char kSrc[] = "src/NlibMesh";

// Consecutive boundary points closer than this are one point.
constexpr double kSamePoint = kTolZero;

struct Pt {
  double x, y;
};

bool Same(Pt a, Pt b) { return std::fabs(a.x - b.x) <= kSamePoint && std::fabs(a.y - b.y) <= kSamePoint; }

// The boundary's corners without arcs, repeated points or the closing point.
ErrorKind LoopPoints(double tolerance, const Trace_t* trace, std::vector<Pt>* out) {
  out->clear();
  if (trace == nullptr || trace->nodes == nullptr) return ERR_OK;
  Trace_t* poly = nullptr;
  const Trace_t* src = trace;
  if (TraceHasArcs(trace)) {
    if (!(tolerance > 0)) return ErrorFail(ERR_BAD_ARG, kSrc);
    const ErrorKind rc = TraceToPolyline(tolerance, trace, &poly);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    src = poly;
  }
  const RingNode_t* n = src->nodes;
  do {
    TraceVertex_t v{};
    TraceVertexLoad(src, n, &v);
    const Pt p{v.x, v.y};
    if (out->empty() || !Same(out->back(), p)) out->push_back(p);
    n = RingNodeNext(n);
  } while (n != src->nodes);
  while (out->size() > 1 && Same(out->front(), out->back())) out->pop_back();
  RingDestroy(&poly);
  return ERR_OK;
}

// One outer boundary with its holes.
ErrorKind MeshRegion(double tolerance, const TraceNestNode_t* node, std::vector<Pt>* out) {
  std::vector<Pt> outer;
  ErrorKind rc = LoopPoints(tolerance, node->boundary, &outer);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (outer.size() < 3) return ErrorFail(ERR_FAILED, kSrc);
  // The loops' corners as numbered points, z 0; the triangles come back as
  // triples of numbers.
  std::vector<Vec3_t> points;
  std::vector<std::vector<int32_t>> rings;
  auto addRing = [&](const std::vector<Pt>& loop) {
    rings.emplace_back();
    for (const Pt& p : loop) {
      rings.back().push_back(static_cast<int32_t>(points.size()));
      points.push_back(Vec3_t{p.x, p.y, 0});
    }
  };
  addRing(outer);
  const TraceNestNode_t* child = node->children;
  if (child != nullptr) {
    do {
      std::vector<Pt> hole;
      rc = LoopPoints(tolerance, child->boundary, &hole);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (hole.size() >= 3) addRing(hole);
      child = TraceNestNext(child);
    } while (child != node->children);
  }
  std::vector<int32_t> triangles;
  rc = PolygonTriangulateRegion(points, rings, &triangles);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (const int32_t i : triangles) {
    const Vec3_t& p = points[static_cast<size_t>(i)];
    out->push_back(Pt{p.x, p.y});
  }
  return ERR_OK;
}

// Every region of the ring, and the islands inside their holes.
ErrorKind MeshRegions(double tolerance, const TraceNestNode_t* ring, std::vector<Pt>* out) {
  if (ring == nullptr) return ERR_OK;
  const TraceNestNode_t* node = ring;
  do {
    ErrorKind rc = MeshRegion(tolerance, node, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const TraceNestNode_t* hole = node->children;
    if (hole != nullptr) {
      do {
        rc = MeshRegions(tolerance, hole->children, out);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        hole = TraceNestNext(hole);
      } while (hole != node->children);
    }
    node = TraceNestNext(node);
  } while (node != ring);
  return ERR_OK;
}

}  // namespace

ErrorKind NlibMeshPlanarPolygons(double tolerance, const TraceNestNode_t* region, const Box_t* box, Mesh_t** out) {
  if (region == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  std::vector<Pt> corners;
  ErrorKind rc = MeshRegions(tolerance, region, &corners);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (corners.empty()) return ErrorFail(ERR_FAILED, kSrc);
  const double z = box != nullptr && BoxIsSet(box) ? box->min[2] : 0.0;
  int32_t capacity = static_cast<int32_t>(corners.size() / 3);
  Mesh_t* mesh = nullptr;
  rc = MeshCreate(u"TestMesh", &capacity, &mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t up{0, 0, 1};
  for (size_t i = 0; i + 2 < corners.size() && rc == ERR_OK; i += 3) {
    const Vec3_t c[3] = {{corners[i].x, corners[i].y, z},
                         {corners[i + 1].x, corners[i + 1].y, z},
                         {corners[i + 2].x, corners[i + 2].y, z}};
    rc = MeshAddTriangle(c, &up, mesh);
  }
  if (rc == ERR_OK) rc = MeshBuildTopology(mesh);
  if (rc != ERR_OK) {
    MeshFree(&mesh);
    return ErrorFail(rc, kSrc);
  }
  *out = mesh;
  return ERR_OK;
}

namespace {

// Owns what one trimmed meshing of a region holds.
struct PlanarScratch {
  NlibContext* context = nullptr;
  NurbsSurface_t* plane = nullptr;
  TraceListNode_t* loops = nullptr;
  QTree_t* root = nullptr;
  Mesh_t* part = nullptr;
  Array_t* points = nullptr;   // of every region meshed so far: x, y, z
  Array_t* indices = nullptr;  // int32 triples into points
  double expectedArea = 0.0;  // of the outer boundary and its holes being meshed
  Box_t outerBox{};
  ~PlanarScratch() {
    TraceFreeList(&loops);
    QtreeFree(&root);
    MeshFree(&part);
    ArrayFree(points);
    ArrayFree(indices);
    if (plane != nullptr) NlibSurfaceFree(context, plane);
    if (context != nullptr) {
      NlibContextClose(context);
      delete context;
    }
  }
};

// The XY extent of every boundary of the nest.
void NestBox(const TraceNestNode_t* ring, Box_t* box) {
  if (ring == nullptr) return;
  const TraceNestNode_t* node = ring;
  do {
    if (node->boundary != nullptr) {
      Box_t b;
      BoxInitEmpty(&b);
      TraceBox(node->boundary, &b);
      if (BoxIsSet(&b)) BoxUnion(box, &b, box);
    }
    NestBox(node->children, box);
    node = TraceNestNext(node);
  } while (node != ring);
}

// The triangles of a planar region mesh cover this share of the region's
// area computed from its boundaries, or the mesh is refused.
constexpr double kPlanarAreaMatch = 1e-6;
// Growth of the region's face set.
constexpr int32_t kPlanarArrayStep = 1024;

bool CoversArea(const Mesh_t* mesh, double expected) {
  if (mesh == nullptr || mesh->triangleCount == 0 || !(expected > 0.0)) return false;
  double area = 0.0;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshVertex_t* v[3];
    if (MeshIsHidden(mesh->triangles[i].flags) || MeshTriangleVertices(&mesh->triangles[i], v) != ERR_OK) continue;
    area += ((v[1]->x - v[0]->x) * (v[2]->y - v[0]->y) - (v[1]->y - v[0]->y) * (v[2]->x - v[0]->x)) / 2.0;
  }
  return std::fabs(area - expected) <= kPlanarAreaMatch * expected;
}

// The part's vertices and visible triangles join the face set of the
// whole region.
ErrorKind TakeTriangles(PlanarScratch* s) {
  const Mesh_t* part = s->part;
  const int32_t base = ArrayCount(s->points);
  ErrorKind rc = ERR_OK;
  for (int32_t i = 0; i < part->vertexCount && rc == ERR_OK; ++i) {
    const double p[3] = {part->vertices[i].x, part->vertices[i].y, part->vertices[i].z};
    rc = ArrayAdd(p, s->points);
  }
  for (int32_t i = 0; i < part->triangleCount && rc == ERR_OK; ++i) {
    MeshVertex_t* v[3];
    if (MeshIsHidden(part->triangles[i].flags)) continue;
    rc = MeshTriangleVertices(&part->triangles[i], v);
    for (int32_t k = 0; k < 3 && rc == ERR_OK; ++k) {
      const int32_t index = base + static_cast<int32_t>(v[k] - part->vertices);
      rc = ArrayAdd(&index, s->indices);
    }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The boundary as a parameter trace of the plane, counter-clockwise for an
// outer boundary and clockwise for a hole, appended to the loops.
ErrorKind AddParamLoop(double tolerance, double paramTolerance, const Trace_t* boundary, bool hole,
                       PlanarScratch* s, const ShellFace_t* face) {
  if (boundary == nullptr || boundary->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Trace_t* poly = nullptr;
  const Trace_t* points = boundary;
  ErrorKind rc = ERR_OK;
  if (TraceHasArcs(boundary)) {
    if (!(tolerance > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
    rc = TraceToPolyline(tolerance, boundary, &poly);
    points = poly;
  }
  int32_t orientation = 0;
  if (rc == ERR_OK) rc = TraceOrientation(points, &orientation);
  double area = 0.0;
  if (rc == ERR_OK) rc = TraceArea(points, &area);
  s->expectedArea += hole ? -std::fabs(area) : std::fabs(area);
  // A hole reaching out of its outer boundary's box is no hole of it.
  Box_t box;
  BoxInitEmpty(&box);
  if (rc == ERR_OK) TraceBox(points, &box);
  if (!hole) s->outerBox = box;
  if (rc == ERR_OK && hole &&
      (box.min[0] < s->outerBox.min[0] || box.min[1] < s->outerBox.min[1] || box.max[0] > s->outerBox.max[0] ||
       box.max[1] > s->outerBox.max[1])) {
    rc = ERR_FAILED;
  }
  const int32_t reverse = hole ? (orientation != -1 ? 1 : 0) : (orientation == -1 ? 1 : 0);
  NlibCurve_t* curve = nullptr;
  if (rc == ERR_OK) rc = NlibCurveThroughTracePoints(reverse, points, &curve, s->context);
  RingDestroy(&poly);
  NurbsCurve_t* trim = nullptr;
  if (rc == ERR_OK) rc = NlibCurveWrap(curve, s->context, &trim);
  if (rc == ERR_OK) rc = NlibCurveToPlaneParams(s->plane->surface, curve);
  Trace_t* trace = nullptr;
  if (rc == ERR_OK) rc = NlibTrimToParamTrace(tolerance, paramTolerance, face, trim, &trace);
  // A curve that never got its record is released with the context.
  if (trim != nullptr) NlibCurveFreeIn(s->context, trim);
  if (rc == ERR_OK && trace == nullptr) rc = ERR_EMPTY;
  if (rc == ERR_OK) rc = TraceListAppend(trace, &s->loops);
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// One outer boundary with its holes meshed over the plane and added to the
// result; then the islands in its holes.
ErrorKind MeshTrimmedRegions(double tolerance, double paramTolerance, const TraceNestNode_t* ring, PlanarScratch* s,
                             const ShellFace_t* face) {
  if (ring == nullptr) return ERR_OK;
  const TraceNestNode_t* node = ring;
  do {
    TraceFreeList(&s->loops);
    s->expectedArea = 0.0;
    ErrorKind rc = AddParamLoop(tolerance, paramTolerance, node->boundary, false, s, face);
    const TraceNestNode_t* hole = node->children;
    if (rc == ERR_OK && hole != nullptr) {
      do {
        rc = AddParamLoop(tolerance, paramTolerance, hole->boundary, true, s, face);
        hole = TraceNestNext(hole);
      } while (rc == ERR_OK && hole != node->children);
    }
    if (rc == ERR_OK) rc = SurfaceQtreeCreateTrimmed(tolerance, s->plane, s->loops, &s->root);
    if (rc == ERR_OK) rc = SurfaceMeshTrimmed(u"TestMesh", s->plane, s->loops, s->root, &s->part);
    QtreeFree(&s->root);
    // Loops that touch or run along each other can leave the cut short: the
    // mesh must cover the region's area.
    if (rc == ERR_OK && !CoversArea(s->part, s->expectedArea)) rc = ERR_FAILED;
    if (rc == ERR_OK) rc = TakeTriangles(s);
    MeshFree(&s->part);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    hole = node->children;
    if (hole != nullptr) {
      do {
        rc = MeshTrimmedRegions(tolerance, paramTolerance, hole->children, s, face);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        hole = TraceNestNext(hole);
      } while (hole != node->children);
    }
    node = TraceNestNext(node);
  } while (node != ring);
  return ERR_OK;
}

}  // namespace

ErrorKind NlibMeshPlanarTrimmed(double tolerance, const TraceNestNode_t* region, const Box_t* box, Mesh_t** out) {
  if (region == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  Box_t extent;
  BoxInitEmpty(&extent);
  NestBox(region, &extent);
  if (!BoxIsSet(&extent)) return ErrorFail(ERR_EMPTY, kSrc);
  // The plane spans the boundaries' XY extent at the box's heights.
  const bool flat = box == nullptr || !BoxIsSet(box);
  extent.min[2] = flat ? 0.0 : box->min[2];
  extent.max[2] = flat ? 0.0 : box->max[2];
  PlanarScratch s;
  ErrorKind rc = NlibContextCreate(&s.context);
  NlibSurface_t* plane = nullptr;
  if (rc == ERR_OK) rc = NlibPlaneOverBox(&extent, &plane, s.context);
  if (rc == ERR_OK) rc = NlibSurfaceRecordNew(plane, &s.plane);
  double paramTolerance = 0.0;
  if (rc == ERR_OK) rc = NlibSurfaceParamTolerance(plane, &paramTolerance);
  ShellFace_t face{};
  face.natural = 0;
  face.surface = s.plane;
  if (rc == ERR_OK) rc = ArrayCreate(3 * sizeof(double), kPlanarArrayStep, kPlanarArrayStep, &s.points);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(int32_t), kPlanarArrayStep, kPlanarArrayStep, &s.indices);
  if (rc == ERR_OK) rc = MeshTrimmedRegions(tolerance, paramTolerance, region, &s, &face);
  if (rc == ERR_OK && ArrayCount(s.indices) == 0) rc = ERR_FAILED;
  Mesh_t* mesh = nullptr;
  if (rc == ERR_OK) rc = MeshFaceSetBuildFromArrays(u"TestMesh", s.points, s.indices, &mesh);
  if (rc == ERR_OK) rc = MeshBuildTopology(mesh);
  if (rc != ERR_OK) {
    MeshFree(&mesh);
    return ErrorFail(rc, kSrc);
  }
  *out = mesh;
  return ERR_OK;
}

ErrorKind NlibMeshPlanarRegionWith(NlibPlanarEngine first, double tolerance, const TraceNestNode_t* region,
                                   const Box_t* box, Mesh_t** out) {
  if (region == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (first != nullptr && first(tolerance, region, box, out) == ERR_OK) return ERR_OK;
  // The trimmed mesher could not cut the region (crossing or open loops,
  // a tolerance below what it resolves): the polygons with holes stand in.
  const ErrorKind rc = NlibMeshPlanarPolygons(tolerance, region, box, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibMeshPlanarRegion(double tolerance, const TraceNestNode_t* region, const Box_t* box, Mesh_t** out) {
  const ErrorKind rc = NlibMeshPlanarRegionWith(NlibMeshPlanarTrimmed, tolerance, region, box, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibCurveToPlaneParams(const NlibSurface_t* plane, NlibCurve_t* curve) {
  if (plane == nullptr || curve == nullptr || plane->net == nullptr || plane->net->rows == nullptr ||
      plane->net->lastU < 1 || plane->net->lastV < 1 || curve->polygon == nullptr ||
      curve->polygon->poles == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  const NlibPoint_t& p00 = plane->net->rows[0][0];
  const NlibPoint_t& p10 = plane->net->rows[1][0];
  const NlibPoint_t& p01 = plane->net->rows[0][1];
  const double x0 = p00.x / p00.w, y0 = p00.y / p00.w, x1 = p10.x / p10.w, y1 = p01.y / p01.w;
  // A plane over a box of no width would divide by zero.
  if (!(std::fabs(x1 - x0) > 0.0) || !(std::fabs(y1 - y0) > 0.0)) return ErrorFail(ERR_DEGENERATE, kSrc);
  U_cur3t2(curve);
  for (int32_t i = 0; i <= curve->polygon->last; ++i) {
    NlibPoint_t& q = curve->polygon->poles[i];
    q.x = (q.x - q.w * x0) / (x1 - x0);
    q.y = (q.y - q.w * y0) / (y1 - y0);
    q.z = 0.0;
  }
  return ERR_OK;
}

ErrorKind NlibMeshNaturalFace(double tolerance, ShellFace_t* face, Mesh_t** out, Geom_t* geom) {
  if (out != nullptr) *out = nullptr;
  if (face == nullptr || face->natural != 1) return ERR_OK;
  QTree_t* root = nullptr;
  Mesh_t* mesh = nullptr;
  ErrorKind rc = SurfaceQtreeCreate(tolerance, face->surface, &root);
  if (rc == ERR_OK) rc = SurfaceMeshQtree(u"TestMesh", face->surface, root, &mesh);
  QtreeFree(&root);
  if (rc == ERR_OK && geom != nullptr) rc = GeomAddMesh(mesh, geom);
  if (rc != ERR_OK) {
    MeshFree(&mesh);
    return ErrorFail(rc, kSrc);
  }
  mesh->ownerFace = face;
  // A mesh in the geometry is the geometry's: linking it from the face too
  // would have both free it.
  if (geom == nullptr) {
    MeshFree(&face->mesh);
    face->mesh = mesh;
  }
  if (out != nullptr) *out = mesh;
  return ERR_OK;
}

namespace {

// One face's mesh, as NlibMeshGeomFaces makes it; null when the face has no
// surface to mesh.
ErrorKind MeshGeomFace(double tolerance, const ShellFace_t* face, Mesh_t** out) {
  *out = nullptr;
  if (face->surface == nullptr) return ERR_OK;
  TraceListNode_t* loops = nullptr;
  QTree_t* root = nullptr;
  ErrorKind rc = ERR_OK;
  if (face->natural != 1) rc = NlibFaceParamBoundaries(tolerance, face, &loops);
  if (rc == ERR_OK && loops != nullptr) {
    rc = SurfaceQtreeCreateTrimmed(tolerance, face->surface, loops, &root);
    if (rc == ERR_OK) rc = SurfaceMeshTrimmed(u"TestMesh", face->surface, loops, root, out);
    if (rc == ERR_OK) rc = MeshBuildTopology(*out);
  } else if (rc == ERR_OK) {
    rc = SurfaceQtreeCreate(tolerance, face->surface, &root);
    if (rc == ERR_OK) rc = SurfaceMeshQtree(u"TestMesh", face->surface, root, out);
  }
  QtreeFree(&root);
  TraceFreeList(&loops);
  if (rc != ERR_OK) {
    MeshFree(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind NlibMeshGeomFaces(double tolerance, Geom_t* geom, CProgressMonitor* cancel, CProgressMonitor* progress) {
  if (geom == nullptr || geom->faces == nullptr) return ERR_OK;
  const int32_t count = RingCount(geom->faces);
  if (progress != nullptr) {
    progress->SetRange(0, count, 1);
    progress->SetPosition(0);
  }
  for (int32_t i = 0; i < count; ++i) {
    auto* face = *static_cast<ShellFace_t**>(RingDataAt(geom->faces, i));
    NlibContext* context = nullptr;
    ErrorKind rc = NlibContextCreate(&context);
    if (progress != nullptr) progress->StepIt();
    if (rc == ERR_OK && ProgressMonitorCancelled(cancel)) rc = ERR_CANCELLED;
    Mesh_t* mesh = nullptr;
    if (rc == ERR_OK && face != nullptr) rc = MeshGeomFace(tolerance, face, &mesh);
    if (rc == ERR_OK && mesh != nullptr) rc = GeomAddMesh(mesh, geom);
    if (rc == ERR_OK && mesh != nullptr) {
      // The geometry owns the mesh; linking it from the face too would have
      // both free it.
      mesh->ownerFace = face;
    } else {
      MeshFree(&mesh);
    }
    if (context != nullptr) {
      NlibContextClose(context);
      delete context;
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

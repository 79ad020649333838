/*
 * Turns traces into flat rings of points, rings into triangles, and triangles into one mesh. A
 * ring is levelled along an axis and given a set turning direction first, because the walls take
 * the side they face from it. Faces and walls append to a triangle list of the caller's, which is
 * packed into a mesh at the end. Two further helpers take a trace over: one meshes its inside
 * directly, the other puts an outline and a shifted copy into a curve list.
 */
#include "features/internal/FeatureFaceMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/geomath.h"
#include "features/internal/FeatureMeshOwners.h"
#include "mesh/MeshPolygon.h"
#include "surface/Geom.h"
#include "surface/MeshPlanarRegion.h"
#include "trace/traceClipRegion.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/tracePolyline.h"

namespace {

constexpr const char* kSrc = "src/FeatureFaceMesh";

using feature_meshes::OwnedGeom;
using feature_meshes::OwnedMesh;

}  // namespace

// Points are appended, so the loop has to come in empty for the ring to hold this trace alone. The
// rows of axes are x, y and u, used as unit vectors.
ErrorKind FeatureMeshLoopOf(const Trace_t* trace, double tolerance, const Mat3_t& axes, double floorLevel,
                            bool outline, FeatureMeshLoop* loop) {
  TraceOwner poly;
  ErrorKind rc = TraceToPolyline(tolerance, trace, &poly.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t u{axes.m[6], axes.m[7], axes.m[8]};
  const int32_t n = RingCount(poly.trace);
  RingNode_t* node = RingFirstNode(poly.trace);
  for (int32_t i = 0; i < n; ++i, node = RingNodeNext(node)) {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(node));
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return ErrorFail(ERR_BAD_ARG, kSrc);
    // Slides the point along u to the floor level: at height 7 with a floor of 2 it moves by -5.
    const Vec3_t q = geo::AddScaled(p, u, floorLevel - geo::Dot(p, u));
    // Measured from the last kept point, so a run of tiny steps still adds up to a new point. A
    // zero-length edge would make the wall normal divide by zero.
    if (!loop->points.empty() && geo::Dist(q, loop->points.back()) <= kFeatureMeshPointGap) continue;
    loop->points.push_back(q);
  }
  // The ring closes from last to first by itself, so an end point repeating the start is dropped.
  // Several tail points can lie near the start, hence the loop.
  while (loop->points.size() > 1 && geo::Dist(loop->points.front(), loop->points.back()) <= kFeatureMeshPointGap) {
    loop->points.pop_back();
  }
  if (loop->points.size() < 3) return ErrorFail(ERR_FAILED, kSrc);
  const Vec3_t x{axes.m[0], axes.m[1], axes.m[2]}, y{axes.m[3], axes.m[4], axes.m[5]};
  // Twice the signed area in x and y. The square (0,0), (1,0), (1,1), (0,1) sums 0 + 1 + 1 + 0 =
  // 2, positive for counter-clockwise.
  double area = 0;
  for (size_t i = 0; i < loop->points.size(); ++i) {
    const Vec3_t& a = loop->points[i];
    const Vec3_t& b = loop->points[(i + 1) % loop->points.size()];
    area += geo::Dot(a, x) * geo::Dot(b, y) - geo::Dot(b, x) * geo::Dot(a, y);
  }
  // Outlines end up counter-clockwise and holes clockwise, which keeps the material on the left of
  // the edges.
  if ((area > 0) != outline) std::reverse(loop->points.begin(), loop->points.end());
  return ERR_OK;
}

ErrorKind FeatureMeshAddFace(const Mat3_t& axes, const std::vector<const FeatureMeshLoop*>& rings, double lift,
                             bool up, std::vector<FeatureMeshTriangle>* out) {
  const Vec3_t x{axes.m[0], axes.m[1], axes.m[2]}, y{axes.m[3], axes.m[4], axes.m[5]};
  const Vec3_t u{axes.m[6], axes.m[7], axes.m[8]};
  std::vector<Vec3_t> flat, space;
  std::vector<std::vector<int32_t>> numbers;
  for (const FeatureMeshLoop* ring : rings) {
    numbers.emplace_back();
    for (const Vec3_t& p : ring->points) {
      // Numbering runs on across rings: rings of 4 and 3 points get 0 to 3 and 4 to 6. One number
      // then finds both the flat point and its lifted position.
      numbers.back().push_back(static_cast<int32_t>(flat.size()));
      flat.push_back(Vec3_t{geo::Dot(p, x), geo::Dot(p, y), 0});
      space.push_back(geo::AddScaled(p, u, lift));
    }
  }
  std::vector<int32_t> triangles;
  const ErrorKind rc = PolygonTriangulateRegion(flat, numbers, &triangles);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t normal = up ? u : Vec3_t{-u.x, -u.y, -u.z};
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const Vec3_t& a = space[static_cast<size_t>(triangles[t])];
    const Vec3_t& b = space[static_cast<size_t>(triangles[t + 1])];
    const Vec3_t& c = space[static_cast<size_t>(triangles[t + 2])];
    out->push_back(FeatureMeshTriangle{{a, up ? b : c, up ? c : b}, normal});
  }
  return ERR_OK;
}

void FeatureMeshAddWalls(const Vec3_t& axis, const FeatureMeshLoop& loop, std::vector<FeatureMeshTriangle>* out) {
  const size_t n = loop.points.size();
  for (size_t i = 0; i < n; ++i) {
    const Vec3_t& a = loop.points[i];
    const Vec3_t& b = loop.points[(i + 1) % n];
    const Vec3_t at = geo::AddScaled(a, axis, loop.lift), bt = geo::AddScaled(b, axis, loop.lift);
    // Edge (1,0,0) with axis (0,0,1) gives (0,-1,0), the right-hand side of the edge, which is
    // away from the material for outlines and holes alike.
    const Vec3_t side = geo::Cross(geo::Sub(b, a), axis);
    const Vec3_t normal = geo::Scale(side, 1 / geo::Len(side));
    out->push_back(FeatureMeshTriangle{{a, b, bt}, normal});
    out->push_back(FeatureMeshTriangle{{a, bt, at}, normal});
  }
}

ErrorKind FeatureMeshFromTriangles(const char16_t* name, const std::vector<FeatureMeshTriangle>& triangles,
                                   Mesh_t** mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (triangles.size() > static_cast<size_t>(INT32_MAX / 64)) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // The spare place keeps the capacity above zero for an empty list.
  const int32_t capacity = static_cast<int32_t>(triangles.size()) + 1;
  OwnedMesh faces;
  ErrorKind rc = MeshCreate(name, &capacity, &faces.m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (const FeatureMeshTriangle& t : triangles) {
    rc = MeshAddTriangle(t.corners, &t.normal, faces.m);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  OwnedGeom geom;
  rc = GeomCreate(0, 0, &geom.g);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = GeomAddMesh(faces.m, geom.g);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The geom holds the mesh now; letting go here keeps two owners from freeing it.
  faces.m = nullptr;
  rc = GeomMergeMeshes(geom.g, mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind FeatureFlatMeshOfTrace(Trace_t* trace, const Vec3_t& axis, double tolerance, Mesh_t** mesh) {
  TraceOwner owned(trace);
  TraceListOwner list;
  ErrorKind rc = TraceListAppend(owned.trace, &list.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Let go after the append has succeeded, so a failed append still frees the trace.
  owned.Release();
  rc = TraceListToPolylineInPlace(tolerance, &list.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = MeshFromPlanarRegion(list.list, &axis, tolerance, mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Takes the outline over even on failure. If the second append fails, the outline stays in curves
// without its copy.
ErrorKind FeatureAppendOutlineAndMoved(Trace_t* outline, const Vec3_t& move, TraceListNode_t** curves) {
  TraceOwner top(outline), bottom;
  ErrorKind rc = TraceCopy(top.trace, &bottom.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceTranslate(bottom.trace, &move);
  rc = TraceListAppend(top.trace, curves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  top.Release();
  rc = TraceListAppend(bottom.trace, curves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  bottom.Release();
  return ERR_OK;
}

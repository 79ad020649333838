// Flat meshes of planar regions.
#include "surface/MeshPlanarRegion.h"

#include <cstdlib>

#include "mesh/MeshXform.h"
#include "surface/NlibMesh.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/traceTransform.h"
#include "trace/tracenest.h"

namespace {

// Meshes planar regions by working in a local frame. The traces are first copied as polylines, so
// the transform never touches the caller's traces, then nested and meshed in the frame, and the
// mesh is carried back. The single-trace entry points wrap their trace in a one-node list and take
// the same path.
const char kSrc[] = "src/MeshPlanarRegion";

}  // namespace

ErrorKind MeshFromPlanarRegion(const TraceListNode_t* traces, const Vec3_t* direction, double tolerance,
                               Mesh_t** out) {
  if (traces == nullptr || direction == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  TraceListNode_t* poly = nullptr;
  ErrorKind rc = TraceListToPolyline(tolerance, traces, &poly);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  CvFrame_t frame{};
  const TraceVertex_t* start = TraceFirstVertex(poly != nullptr ? poly->trace : nullptr);
  // Without a vertex the frame has no origin; later steps are skipped, but the frees below still
  // run.
  if (start == nullptr) rc = ERR_EMPTY;
  if (rc == ERR_OK) {
    // An origin in the region's plane brings the traces to z 0: a region at z 5 with direction
    // (0,0,1) is meshed at 0 and moved back to 5.
    frame.origin = TraceVertexPos(start);
    rc = Mat3FromZAxis(direction, &frame.axes);
  }
  TraceNestNode_t* nest = nullptr;
  Box_t box;
  BoxInitEmpty(&box);
  if (rc == ERR_OK) {
    TraceListTransform(0, &frame, poly);
    rc = TraceNestFromList(poly, &nest);
  }
  if (rc == ERR_OK) rc = TraceNestBuild(&nest);
  // Measured after the transform, because the box's min z sets the mesh height within the frame.
  if (rc == ERR_OK) rc = TraceListBox(poly, &box);
  Mesh_t* mesh = nullptr;
  if (rc == ERR_OK) rc = NlibMeshPlanarRegion(tolerance, nest, &box, &mesh);
  if (rc == ERR_OK) MeshTransformFrame(1, &frame, mesh);
  TraceNestFree(&nest);
  TraceFreeList(&poly);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = mesh;
  return ERR_OK;
}

ErrorKind MeshFromPlanarTrace(const Trace_t* trace, const Vec3_t* direction, double tolerance, Mesh_t** out) {
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The node borrows the caller's trace for the call.
  TraceListNode_t* node = nullptr;
  ErrorKind rc = TraceListNodeCreate(const_cast<Trace_t*>(trace), &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = MeshFromPlanarRegion(node, direction, tolerance, out);
  // Frees the node alone; TraceFreeList would release the caller's trace too.
  free(node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibMeshPlanarTrace(double tolerance, const Trace_t* trace, const Vec3_t* normal, Mesh_t** out) {
  // Cleared up front because the null checks can return before MeshFromPlanarRegion clears it.
  if (out != nullptr) *out = nullptr;
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind rc = MeshFromPlanarTrace(trace, normal, tolerance, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Flat meshes of regions bounded by traces in any plane: the traces are
// moved into a frame of the plane, nested, meshed there by the planar-region
// mesher and the mesh is moved back.
#pragma once

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

// traces: closed boundaries (outer boundaries and holes, any order) lying in
// a plane normal to direction; arcs become chords within the tolerance.
// ERR_BAD_ARG for a null list; the first failing step's code otherwise, and
// no mesh.
ErrorKind MeshFromPlanarRegion(const TraceListNode_t* traces, const Vec3_t* direction, double tolerance,
                               Mesh_t** out);
// One closed trace, which stays the caller's.
ErrorKind MeshFromPlanarTrace(const Trace_t* trace, const Vec3_t* direction, double tolerance, Mesh_t** out);
// The planar-region mesher's own entry point for one closed trace in the
// plane normal to `normal`: ERR_EMPTY for a null trace (else as
// MeshFromPlanarTrace: the frame at the trace's start, the mesh "TestMesh"
// moved back to world coordinates).
ErrorKind NlibMeshPlanarTrace(double tolerance, const Trace_t* trace, const Vec3_t* normal, Mesh_t** out);

// A kit object of the Voronoi kit as other modules hold it: made, loaded
// with the traces of a region, asked for its diagram nodes, destroyed. The
// diagram itself is computed by the calls of trace/VRONI/VRONIMedial.h
// (VroniMedialAxis), whose axis vertices name the nodes VroniNodePoint
// answers for while the object lives and is not reloaded. Points are in the
// caller's coordinates, z 0.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"

class CVroniKit;

// A new kit object without sites; null when memory is short.
CVroniKit* VroniCreate();
// Destroys the object and clears the pointer; nothing for null.
void VroniDestroy(CVroniKit** kit);
// Resets the kit and adds every trace of the list, full circles flattened
// within the tolerance first. 0 for a null list; ERR_EMPTY for a node
// without a trace or a null kit.
ErrorKind VroniLoadTraceList(CVroniKit* kit, double tolerance, const TraceListNode_t* list);
// A diagram node's position (z 0) and clearance radius. ERR_BAD_ARG for a
// null kit or an index that names no node, ERR_FAILED without a valid
// diagram.
ErrorKind VroniNodePoint(const CVroniKit* kit, int32_t node, Vec3_t* point, double* radius);

// The offset distance for a depth difference (depth - top, or a nest node's
// z - depth) of the depth operations; a failure is passed on.
using VroniDepthCallback = ErrorKind (*)(void* context, double depthDifference, double* value);

// The offsets of the object's computed diagram (VroniVoronoiEdges) at the
// callback's distance for depth - top, plus the extra distance, on the left
// (side 1) or right (any other side) of the sites: closed polylines within
// half the tolerance, thinned at a tenth of it, of area above 1e-6; nothing
// for a distance not above 1e-6 or a diagram that is not valid.
ErrorKind VroniOffsetsAtDepth(CVroniKit* kit, double tolerance, void* context, VroniDepthCallback callback, double top,
                              double depth, int32_t side, double extra, TraceListNode_t** out);

// Centre (z 0) and radius of the computed diagram's maximum inscribed circle;
// zeros when it has none. ERR_BAD_ARG for a null kit, ERR_FAILED without a
// valid diagram.
ErrorKind VroniMaxInscribedCircle(CVroniKit* kit, Vec3_t* centre, double* radius);

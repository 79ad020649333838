// The trace kernel's glue to the Voronoi kit (voronoi/VroniKit.h): traces
// become kit sites, the kit's offset curves and inscribed circle come back as
// traces and points in the caller's coordinates. It also holds the Voronoi
// offset engine: VroniOffsetTrace for closed traces, VroniOffsetTraceB for
// open ones, VroniOffsetNestAtDepth for the nodes of a nest.
//
// A kit point k maps back to k / scale + shift, a kit length l to l / scale.
// Traces made here have z 0 unless a step sets z, and vertex flags 0 or
// TRACE_VF_ARC. Operations that create their own kit object destroy it on
// every path; the others work on a diagram the caller computed in the kit.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracenest.h"
#include "trace/VRONI/VRONIKitObject.h"
#include "trace/VRONI/VRONIMedial.h"

class CVroniKit;

// The option flag of the diagram computation: 0 for the two offset engines,
// 1 for every other use.
enum : int32_t {
  VRONI_COMPUTE_FOR_OFFSET = 0,
  VRONI_COMPUTE_GENERAL = 1,
};

// Offsets shorter than this distance are not asked for.
constexpr double kVroniMinDistance = 1e-6;
// Segments shorter than this load no site.
constexpr double kVroniMinSegment = 1e-6;


// ---- Kit objects (made, loaded, asked and destroyed: trace/VRONI/VRONIKitObject.h) ----

// Removes sites, diagram and offsets; nothing for null.
void VroniReset(CVroniKit* kit);

// ---- Loading -------------------------------------------------------------------

// Adds the trace's sites: a segment site per line, arc sites of at most 90
// degrees per arc (a full circle gives four), a point site for a trace of one
// vertex; segments shorter than kVroniMinSegment give nothing, an arc through
// three collinear points gives the segment from its start to its end.
// ERR_EMPTY for a null trace or kit.
ErrorKind VroniLoadTrace(const Trace_t* trace, CVroniKit* kit);

// ---- Offsets of a computed diagram ------------------------------------------------

// Offset curves at the distance on the left (side 1) or the right (any other
// side) of the sites appended to *out as closed traces; nothing when the
// diagram is not valid. ERR_EMPTY for a null kit; ERR_NO_MEMORY when the kit
// or a trace runs out of memory.
ErrorKind VroniComputeOffsets(CVroniKit* kit, int32_t unused, int32_t side, double distance, TraceListNode_t** out);
// The kit's offset output turned into traces appended to *out: every curve
// one closed trace, arcs with their mid points. Records of unknown kinds or
// naming sites the kit does not have are skipped.
ErrorKind VroniOffsetCurvesToTraces(const CVroniKit* kit, TraceListNode_t** out);
// The offsets as polylines within half the tolerance, thinned at a tenth of
// it, closed ones of area above 1e-6 only; nothing for a distance not above
// kVroniMinDistance.
ErrorKind VroniOffsetsAsPolylines(CVroniKit* kit, double tolerance, double distance, int32_t side,
                                  TraceListNode_t** out);

// ---- The offset engine ---------------------------------------------------------------

// Offsets of a closed trace at the distance on one side (1 left, any other
// right), appended to *out: joined, on that side, simplified at a tenth of the
// deviation, at the z of the trace's start. 0 with nothing for a null trace or
// a diagram the kit cannot build; ERR_BAD_ARG for a distance below
// kVroniMinDistance; ERR_NO_MEMORY when the kit object or the kit's work
// cannot get memory.
ErrorKind VroniOffsetTrace(int32_t side, double distance, double tolerance, double deviation, const Trace_t* trace,
                           TraceListNode_t** out);
// A new kit object holding the diagram of the list's traces for the offset
// engines, to be read at any number of distances (VroniOffsetTraceOfKit,
// VroniRegionOffsetsOfKit, VroniComputeOffsets); the caller destroys it. The
// diagram may be invalid (the kit could not build it): its offsets are then
// empty. Null for a null list; ERR_NO_MEMORY when the kit ran short of it.
ErrorKind VroniOffsetKitCreate(const TraceListNode_t* list, double tolerance, CVroniKit** kit);
// VroniOffsetTrace read from a kit holding the trace's diagram
// (VroniOffsetKitCreate of the trace alone): the same results, without
// loading the trace again, except that with smallArcsAsChords non-zero arcs
// turning by less than 15 degrees come as chords within the thinning (a
// tenth of the deviation), for a caller that would flatten them anyway
// (TraceOffsetFlattenSmallArcs). ERR_EMPTY for a null kit.
ErrorKind VroniOffsetTraceOfKit(CVroniKit* kit, int32_t side, double distance, double tolerance, double deviation,
                                int32_t smallArcsAsChords, const Trace_t* trace, TraceListNode_t** out);
// The offset curves at the distance on the left of all sites of the kit (the
// material side of a region loaded with its boundary counter-clockwise and its
// islands clockwise), joined and thinned at the deviation's share, at z,
// appended to *out; they are not yet judged against the region.
ErrorKind VroniRegionOffsetsOfKit(CVroniKit* kit, double distance, double tolerance, double deviation, double z,
                                  TraceListNode_t** out);
// The same for an open trace: the offset pieces on the requested side without
// the half circles around its ends.
ErrorKind VroniOffsetTraceB(int32_t side, double distance, double tolerance, double deviation, const Trace_t* trace,
                            TraceListNode_t** out);
// Offsets of the nodes of a nest ring at a depth (nest nodes as in
// trace/tracenest.h, each with its boundary), stored as a nest in each node's
// innerNest, which then owns them (a nest there before is freed). A node
// whose boundary starts at a z of at least depth - 1e-6 takes part: its
// boundary without self-loops is offset in the kit by the callback's distance
// for z - depth plus the extra distance, on the side (1 left, any other
// right), or is itself the result when that distance is not above 1e-6;
// results start near the boundary's start and lie at z = depth. Where the
// offsets of different nodes cross, they are cut there and the pieces too
// near another node's boundary (the callback's distance) go. Offsets are
// thinned at the simplification tolerance. A node whose diagram cannot be
// built is traced and skipped, the others still get their offsets, and the
// result is then ERR_FAILED. ERR_BAD_ARG for a null ring; ERR_EMPTY for a
// null kit. The crossing array (TraceCrossing_t) is work space; null lets the
// operation make its own.
ErrorKind VroniOffsetNestAtDepth(CVroniKit* kit, void* context, VroniDepthCallback callback, double depth,
                                 int32_t side, double tolerance, double simplifyTolerance, double extra,
                                 Array_t* crossings, int32_t unused, TraceNestNode_t* nodes);

// Keeps the traces whose point at half their length lies on the side of the
// source (1 left, any other right); the others are freed. ERR_BAD_ARG for a
// null or empty list.
ErrorKind VroniKeepSide(int32_t side, const Trace_t* source, TraceListNode_t** list);
// The half circles of an outline around an open source removed: the list is
// cut into single arcs and runs of lines, arcs whose ends lie on the two sides
// of the source with a chord of 2 x distance (within 5 x tolerance) are dropped
// and the rest joined within the tolerance. ERR_BAD_ARG for a null or empty
// list.
ErrorKind VroniDropOffsetCaps(double tolerance, double distance, const Trace_t* source, TraceListNode_t** list);

// ---- Circles and nodes ---------------------------------------------------------------

// VroniMaxInscribedCircle: trace/VRONI/VRONIKitObject.h; for the region of
// a nest node VroniMaxInscribedCircleOfRegion in trace/VRONI/VRONIMedial.h.
// The end node of a kept diagram edge nearest to the point within the kit's
// box; 0 when none (or without a kit).
int32_t VroniNearestNode(const CVroniKit* kit, const Vec3_t* point);

// The thinning's flat-arc test of an arc segment (below the kept sweep,
// its middle within the tolerance of its chord, or no arc at all), from the
// angle at its middle vertex: 1 flat, 0 not, -1 when the points leave it to
// VroniFlatSmallArcThroughCentre.
int VroniQuickFlatSmallArc(double tolerance, const TraceSegment_t& s);
// The same test from the arc built through the centre of its three points.
bool VroniFlatSmallArcThroughCentre(double tolerance, const TraceSegment_t& s);

// Destroys the trace held in a cell from malloc and frees the cell; nothing
// for null.
void TraceHandleFree(Trace_t** cell);

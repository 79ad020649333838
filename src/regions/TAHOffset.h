// Offset roughing: the tool-centre loops of a region at one cut level (the
// boundary offset inwards, the islands outwards, the pieces between them
// kept where the tool fits), the fixed-distance variant, the circle points
// of hole pocketing and the orientation walks over nested pass trees.
//
// A region is a TraceNestNode_t whose boundary is the closed outer trace and
// whose children are its islands. Loops are appended to the caller's list,
// each node owning one closed trace: boundary loops counter-clockwise,
// island loops clockwise. Arc points stay arcs: where every vertex's flags
// word is set (mode 0, the fixed variant), the arc bit is kept.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Entry types of the ramp pass.
enum : int32_t {
  TAH_ENTRY_LINEAR = 7,
  TAH_ENTRY_HELIX = 8,
};

// Orientation kinds of the walks.
enum : int32_t {
  TAH_ORIENT_KEEP = 0,
  TAH_ORIENT_REVERSE = 1,
  TAH_ORIENT_ALTERNATE = 2,
};

// Offsets below this make no offset: the trace itself is the loop.
constexpr double kTahOffsetNone = 1e-6;
// A piece's middle within this of a boundary loop counts as on it.
constexpr double kTahOffsetOnLoop = 1e-6;

// The tool-centre loops of the region at the level: mode 0 the boundary
// inwards by the tool's radius plus the allowance, mode 1 outwards by the
// radius less the overlap, other modes no boundary loop (nothing). The
// radius is the tool's at the height of each trace's start above the level.
// Islands (the list, normally the region's children) go outwards by their
// radius plus the allowance. *outDistance (may be null) receives the last
// offset distance used (0 in mode 1 before the islands). Mode other than 0
// with a boundary carrying edge kinds 1 and 2 goes to the by-kind variant.
// ERR_BAD_ARG for a null region, tool or loop list address.
ErrorKind TahOffsetRegion(int32_t mode, double levelZ, double tolerance, double overlap, double simplifyTolerance,
                          double allowance, double ignored, const MTool_t* tool, TraceNestNode_t* region,
                          TraceNestNode_t* islands, double* outDistance, TraceListNode_t** out);
// The variant for a boundary of two edge kinds: kind-1 edges inwards by the
// radius plus the allowance, kind-2 edges outwards (TraceOffsetByKind).
ErrorKind TahOffsetRegionByKind(int32_t mode, double levelZ, double tolerance, double overlap,
                                double simplifyTolerance, double allowance, double ignored, const MTool_t* tool,
                                TraceNestNode_t* region, TraceNestNode_t* islands, double* outDistance,
                                TraceListNode_t** out);
// Without tool: the boundary inwards and the islands outwards by the
// distance, at the z of the first island's start (the boundary's without
// islands), every flags word 1. ERR_BAD_ARG for a region without trace or
// a distance not finite.
ErrorKind TahOffsetRegionFixed(double tolerance, double distance, TraceNestNode_t* region, TraceNestNode_t* islands,
                               TraceListNode_t** out);
// *state for the point at half the piece's length: 1 inside the closed
// trace, -1 on it or within the distance of it, 0 outside.
ErrorKind TahOffsetPieceState(double distance, const Trace_t* piece, const Trace_t* closed, int32_t* state);
// The vertex-removal test of the loop simplification: 1 when the three
// vertices carry the same flags word.
int TahOffsetSameFlags(void* context, const TraceVertex_t* candidate, const TraceVertex_t* previous,
                       const TraceVertex_t* next);

// Ramps in front of the groups of the region's group list: for each group
// whose first pass is not a link, along its start (the attached trace of a
// PATH_SEG_CUT_RAMPED pass): entry type 7 a zig-zag ramp, 8 a helix, either
// falling back on (and other types using) a ramp along the contour when the
// angle exceeds 0.001 rad. A group starting within the chord tolerance of
// where the group before ended gets none. The ramp (its code 107, 108 or
// 109) and, when it ends away from the pass, a link to the pass go in front
// of the group. Nothing for a null region or sin(angle) <= 0.001.
ErrorKind TahOffsetRampEntries(double tolerance, int32_t helixDirection, double top, double rampOffset,
                               int32_t entryType, double legLength, double angle, double rampHeight,
                               double helixRadius, TraceNestNode_t* region);
// The variant at pass starts (facing): a group is skipped when its first
// pass starts within 1e-6 (XY) of the region boundary, or else of an island,
// on a segment one of whose vertices carries TRACE_VF_KIND2 or
// TRACE_VF_BREAK (an open side), or of the end of the first pass of the last
// group not skipped; attachments are not read; the contour ramp always
// tries the offset.
ErrorKind TahOffsetRampEntriesAtStarts(double tolerance, int32_t helixDirection, double top, double rampOffset,
                                       int32_t entryType, double legLength, double angle, double rampHeight,
                                       double helixRadius, TraceNestNode_t* region);
// The same for every region of the ring and of the rings inside its islands.
ErrorKind TahOffsetRampEntriesTree(double tolerance, int32_t helixDirection, double top, double rampOffset,
                                   int32_t entryType, double legLength, double angle, double rampHeight,
                                   double helixRadius, TraceNestNode_t* ring);
// A ramp along the contour (or, with tryOffset and a ramp longer than the
// contour, along its outward offset by rampOffset when that stays in the
// material) ending at the contour's start. *out null when none fits.
ErrorKind TahOffsetContourRamp(double tolerance, int32_t tryOffset, TraceNestNode_t* region, double top,
                               double rampOffset, const Trace_t* contour, double rampLength, double angle,
                               Trace_t** out);
// A zig-zag ramp of legs along the contour's start direction (or against
// it), each rising sin(angle) x leg length, up to the ramp height or the
// top, ending at the contour's start.
ErrorKind TahOffsetLinearRamp(TraceNestNode_t* region, double top, const Trace_t* contour, double rampHeight,
                              double legLength, double angle, Trace_t** out);
// A helical ramp on the circle of the helix radius about the contour's
// start, then an arc into the start. ERR_BAD_ARG for a tolerance or radius
// that is not a positive finite number.
ErrorKind TahOffsetHelixRamp(double tolerance, int32_t helixDirection, TraceNestNode_t* region, double top,
                             const Trace_t* contour, double rampHeight, double angle, double helixRadius,
                             Trace_t** out);

// n + 1 points (Vec3_t) of the circle about the centre at its z, n =
// max(15, int(sqrt(radius / (tolerance / 2)) x 3 pi / 2)), from angle 0,
// clockwise when direction is 1. An existing array is cleared and reused.
// ERR_BAD_ARG for a radius or tolerance that is not a positive finite
// number, or a point count beyond kTahCirclePointsMax.
ErrorKind TahOffsetCirclePoints(int32_t direction, const Vec3_t* centre, double radius, double tolerance,
                                Array_t** points);
constexpr int32_t kTahCirclePointsMax = 10000000;

// Loops of the nest (roots at depth) reversed: kind 1 all, kind 2 those at
// odd depth, kind 0 none.
ErrorKind TahOffsetOrientTree(int32_t kind, int32_t depth, TraceNestNode_t* nest);
// Kind 0: every loop made clockwise, kind 1 counter-clockwise, kind 2 the
// loops at odd depth reversed.
ErrorKind TahOffsetSetTreeDirection(int32_t kind, int32_t depth, TraceNestNode_t* nest);

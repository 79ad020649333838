// Per-level cut patterns: the walks that apply one pattern to every material
// region of a level's region tree (the top ring and, at any depth, the
// regions inside islands: each node of a ring, then the regions in each of
// its islands, then the next node), the ramps put in front of the first pass
// of each group, and the choice of the region whose boundary lies nearest to
// a point. The toolpath output reaches the nearest-region choice through a
// function table of its own and keeps its argument list.
//
// A region node's groups live in its traceLists (each group a trace list of
// passes with a PathSegmentCode), its pass tree in innerNest. Missing region
// input is no error for the walks (0, nothing done); the first failure ends
// a walk and is passed up, the groups already made staying with their nodes.
//
// Line code and one-way flag of the line pattern, from pattern p and cut
// direction d: p 0 gives code 0 for d 0, else 1; p 1 gives code 2 for d 0,
// else 3; the one-way flag is 1 for d 0 or 1 and 0 for d 2 (zig-zag). Other
// patterns are the code unchanged, with the flag given (TahCutPatternLines)
// or 0 (TahCutPatternLinesRegion). Regions inside islands get the same code
// and flag as the top regions.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "buffers/LevelRecord.h"
#include "position/ProjContext.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The tool-centre loops (TahOffsetRegion) of every material region of the
// tree: each region of the ring with its islands, then, inside each
// island, the regions of its children ring (these with mode 0 and ignored
// value 0), appended to *loops in walk order.
ErrorKind TahCutPatternOffsetTree(int32_t mode, double levelZ, double tolerance, double overlap,
                                  double simplifyTolerance, double allowance, double ignored, const MTool_t* tool,
                                  TraceNestNode_t* ring, double* outDistance, TraceListNode_t** loops);

// Of the node and the nodes of the ring others (may be null), the one whose
// trace passes nearest (XY) to the point; the first of equals. ERR_BAD_ARG
// without node.
ErrorKind TahCutPatternNearestRegion(const Vec3_t* point, TraceNestNode_t* node, TraceNestNode_t* others,
                                     TraceNestNode_t** out);

// Line groups (VCutRegionLines) for every material region: each node's
// group list is freed and replaced; with a rounding radius and groups made,
// TraceRoundPasses with the tolerance, the stepover and the radius.
// passedOn, secondStepover and the two unused values are not read.
ErrorKind TahCutPatternLines(double tolerance, int32_t oneWay, int32_t pattern, double passedOn, int32_t boundaryPass,
                             int32_t cutDirection, double angle, double stepover, double secondStepover,
                             const double* radius, double unused1, double unused2, TraceNestNode_t* ring);
// The same for one node, without walking; TraceRoundPasses runs whenever a
// radius is given.
ErrorKind TahCutPatternLinesRegion(double tolerance, int32_t boundaryPass, int32_t pattern, int32_t cutDirection,
                                   double angle, double stepover, double secondStepover, const double* radius,
                                   double unused1, double unused2, TraceNestNode_t* node);
// TracePocketingOffsetRegion (the node, its islands, its pass tree) for every
// material region; nothing for a null ring or a stepover below 1e-6.
ErrorKind TahCutPatternPocketTree(int32_t outsideIn, int32_t leftover, double toolRadius, int32_t islandPasses,
                                  int32_t orientKind, double stepover, double tolerance, const double* maxDeviation,
                                  const double* cornerRadius, TraceNestNode_t* ring);
// TraceFacingRegion (the node and its islands) for every material region;
// nothing for a null ring or a stepover below 1e-6.
ErrorKind TahCutPatternFacingTree(int32_t outsideIn, int32_t leftover, double toolRadius, int32_t entryOnPass,
                                  int32_t orientKind, double stepover, double tolerance, const double* maxDeviation,
                                  const double* cornerRadius, TraceNestNode_t* ring);

// A first pass qualifies for a ramp when its first point lies within 1e-6 of
// a segment of the outer trace whose two vertices carry flags exactly 1 (a
// wall); when the outer trace is farther, the first island within 1e-6
// decides the same way, its trace then the contour.
constexpr double kTahRampOnBoundary = 1e-6;
// Ramps at or below this angle (radians) or sine make no contour ramp.
constexpr double kTahRampMinAngle = 0.001;

// Ramps in front of the first pass of each group of the node: with the
// zig-zag flag TahCutPatternZigzagRamp (run kind PATH_SEG_RAMP_LINEAR);
// otherwise, or when it made none, the contour ramp of length height /
// sin(angle) (TahCutPatternRampAlongContour, run kind PATH_SEG_RAMP_CONTOUR)
// when angle and its sine are above kTahRampMinAngle. The ramp is put at the
// head of its group.
ErrorKind TahCutPatternRampEntries(double tolerance, double top, int32_t zigzag, double leg, double angle,
                                   double height, TraceNestNode_t* node);
// The same for every material region.
ErrorKind TahCutPatternRampEntriesTree(double tolerance, double top, int32_t zigzag, double leg, double angle,
                                       double height, TraceNestNode_t* ring);
// The zig-zag ramp ending at the pass's first point (*ramp null when none):
// legs of length `leg` along the pass's start tangent and back, each rising
// by leg x cos(angle) (and leg times the tangent's z along it), until the
// rises reach the height; a leg that would pass the top ends there and ends
// the ramp. None when cos(angle) <= 1e-14, when the height is below one
// leg's rise, or when the pass's straight start is shorter than leg - 0.01.
ErrorKind TahCutPatternZigzagRamp(double top, const Trace_t* pass, double height, double leg, double angle,
                                  Trace_t** ramp);

// The unit normal at P pointing out of the closed trace (left of the
// direction when the point 0.001 to the left lies outside, right when
// inside), *found 1; *found 0 when that point lies on the trace.
ErrorKind TahCutPatternOutwardSide(const Trace_t* trace, const Vec3_t* point, const Vec3_t* direction, Vec3_t* normal,
                                   int32_t* found);
// TahSplitBoundaryByKind of the region's trace and of each island's trace
// into one list. ERR_BAD_ARG when region and islands are both null or
// without list.
ErrorKind TahCutPatternSplitRegionByKind(const TraceNestNode_t* region, const TraceNestNode_t* islands,
                                         TraceListNode_t** list);
// From the trace's point nearest (XY) to the given point, its vertices copied
// backward until two consecutive ones are both of edge kind 2 (or the trace
// is walked once round), the copy then reversed: a new trace in *out.
ErrorKind TahCutPatternCopyToOpenRun(const Vec3_t* point, const Trace_t* trace, Trace_t** out);
// Every trace of every level written as a block into the open text trace
// file (traceTextFile.h). ERR_EMPTY without levels or file.
ErrorKind TahCutPatternWriteLevels(FILE* file, const TahLevel_t* levels);

// ---- Lead-ins and open starts ------------------------------------------------

// A pass start this close (XY) to the region boundary lies on it; a pass
// starting this close to the end of the pass before it continues it.
constexpr double kTahLeadInOnBoundary = 1e-6;
// First-vertex flags of a pass that starts on a crossing with an open
// (edge kind 2) piece of the boundary.
constexpr int32_t kTahOpenStartFlags = 4;

// A straight lead-in (PATH_SEG_LEADIN, from E to the start S) right before
// every pass of the region's groups that starts on an open (TRACE_VF_KIND2)
// or cut (TRACE_VF_BREAK) piece of the outer boundary, or of the first island
// whose boundary passes within kTahLeadInOnBoundary, unless it continues the
// pass before it in its group (the group's last for the first). E lies the
// length away along the first of: straight back, back-right and back-left
// at 45 degrees, right, left whose link is clear of the part
// (PathOutputLinkBlocked with the context; every direction is clear without
// one). No lead-in when all five are blocked. Nothing without node.
// ERR_BAD_ARG without polyline array, without positions for a context, or
// for a length that is not finite.
ErrorKind TahCutPatternLeadIns(ProjContext_t* context, Array_t* positions, double length, Array_t* polyline,
                               TraceNestNode_t* node);
// Passes of every material region whose first vertex carries exactly the
// flags kTahOpenStartFlags start the length further back along their start
// tangent where that link is clear of the part (always without a context).
ErrorKind TahCutPatternExtendOpenStarts(ProjContext_t* context, Array_t* positions, double length,
                                        TraceNestNode_t* ring);

// Profile passes around the boundaries of one cut level: the first pass at
// the finished offset from each boundary, further passes stepping away from
// it, their grouping into continuous tool runs joined by short links, the
// run direction of contours, and the clearance test of a lead move.
//
// A level's boundaries are a ring of TraceNestNode_t (boundary = contour).
// On a boundary node these functions write: innerNest, the ring of first-pass
// nodes (each owning its pass trace as its boundary); traceList, copies of
// the first passes as first computed; traceLists, the pass groups. On a pass
// node: children, the ring of the next passes one step further away;
// traceList, its residual moves (PATH_SEG_LEFTOVER). Linking moves every pass
// trace out of its node into a group (PATH_SEG_CUT, links PATH_SEG_TRANSITION);
// a pass with residual moves carries that list as its kind-1 attachment, so
// groups are freed with TraceProfileFreeGroups.
//
// Tool radii come from MToolRadiusAtHeight at the boundary start's height
// above the level. Geometry is XY at the level's z.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "cls/MopRecord.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Distances and lengths within this count as zero.
constexpr double kTraceProfileClearTol = 1e-6;
// A compensation value within this of -1 means the controller applies the
// tool radius: the passes lie at the allowance alone.
constexpr double kTraceProfileCompTol = 1e-14;
constexpr double kTraceProfileControllerComp = -1.0;
// Passes farther apart than this factor times the link distance start a new
// group.
constexpr double kTraceProfileLinkFactor = 1.5;

// Run direction of every trace of the list, in place. Mode 0 reverses all,
// mode 1 keeps all; any other mode is a set of bits: for a trace closed in
// XY, 4 makes it counter-clockwise, else 8 clockwise, else (as for open
// traces) 1 keeps it and its absence reverses it. A degenerate closed trace
// (orientation 0) is never turned by 4 or 8. An orientation failure stops
// the walk (traces before it keep their new direction).
ErrorKind TraceProfileSetDirection(int32_t mode, TraceListNode_t* list);

// The first pass's offset for the boundary: tool radius at the boundary
// start's height above levelZ plus the allowance, the radius 0 when the
// compensation is -1. ERR_BAD_ARG for a missing argument or a value that is
// not finite.
ErrorKind TraceProfileOffsetDistance(const Trace_t* boundary, const MTool_t* tool, double levelZ, double allowance,
                                     double compensation, double* distance);

// The first pass of every boundary of the ring (side: 1 left, 0 right of the
// boundary's direction). Passes of different boundaries that cross are cut
// there, and the pieces that come nearer another boundary, anywhere along
// their length, than its first passes lie (the tool radius there plus the
// allowance) are dropped (pairs of passes whose boxes do not overlap are
// not intersected). roundingRadius null: no rounding. crossings: caller's work
// array of TraceCrossing_t, or null for a private one. *outDistance, when
// asked for, receives radius + allowance of the last boundary. ERR_BAD_ARG
// for a missing ring or tool or a value that is not finite.
ErrorKind TraceProfileFirstPasses(const MTool_t* tool, int32_t shankFlag, double levelZ, int32_t side,
                                  double offsetTol, double simplifyTol, double allowance, double compensation,
                                  int32_t startAtLongest, const double* roundingRadius, Array_t* crossings,
                                  double* outDistance, TraceNestNode_t* ring);

// The passes beyond one pass node, one step further each time: up to
// finishCount - 1 at the finish step, then up to roughCount - 1 at the rough
// step (the indices count the passes already made, 0 for a first pass). A
// step at most kTraceProfileClearTol repeats the pass in place. A new pass
// keeps the tool radius from every boundary of the ring, along its whole
// length. With the residual
// flag, what a pass leaves uncut becomes residual moves on it. ERR_BAD_ARG
// for a missing pass node or tool, a step that is negative or not finite.
ErrorKind TraceProfileAddPasses(const MTool_t* tool, double levelZ, int32_t side, double roughStep,
                                int32_t roughIndex, int32_t roughCount, double finishStep, int32_t finishIndex,
                                int32_t finishCount, double tolerance, const double* roundingRadius,
                                int32_t residualFlag, double residualDistance, const double* toleranceRef,
                                Array_t* crossings, TraceNestNode_t* ring, TraceNestNode_t* pass);

// TraceProfileAddPasses for every first pass of every boundary of the ring,
// in ring order, with both indices 0: the same passes, with the ring's
// first passes measured once for all instead of once per call, and each
// new pass kept clear of every boundary by the clearance of its first
// passes (the tool radius there plus the allowance, the allowance alone
// for the compensation -1) instead of the radius alone.
ErrorKind TraceProfileAddPassesAll(const MTool_t* tool, double levelZ, int32_t side, double roughStep,
                                   int32_t roughCount, double finishStep, int32_t finishCount, double tolerance,
                                   const double* roundingRadius, int32_t residualFlag, double residualDistance,
                                   const double* toleranceRef, double allowance, double compensation,
                                   Array_t* crossings, TraceNestNode_t* ring);

// The pass tree of the boundary node ordered into groups on its traceLists:
// passes oriented (TahOffsetOrientTree with the kind and start depth),
// closed child passes started nearest their parent's start, then per first
// pass its subtree children first (the farthest pass first); a pass within
// kTraceProfileLinkFactor x linkDistance of the previous one's end is joined
// to it by a link line, else starts a group. A link distance that is
// negative or not finite joins nothing. Nothing without the node or passes.
ErrorKind TraceProfileLinkPasses(int32_t orientationKind, int32_t startDepth, double linkDistance,
                                 TraceNestNode_t* node);

// Frees pass groups together with the residual-move lists their passes carry.
void TraceProfileFreeGroups(TraceListListNode_t** groups);

// 1 when the move violates the clearance d against the contour: its point
// at half its length or its end point lies closer than d (less the
// tolerance) to the contour in XY, or, for d not within the tolerance of 0,
// the move crosses the contour away from its ends. d within the tolerance
// of 0 never violates. Null traces never violate.
int32_t TraceProfileIsAboveTrace(double distance, const Trace_t* move, const Trace_t* contour);

// Lead moves of every pass group of the node (groups without passes, or
// whose first pass has no trace, are passed over), measured against the
// node's boundary: the entry (engage type 4 a line at the lead-in angle, 5
// a quarter arc of the lead-in radius from the boundary's side) before the
// first pass, with approach kind 3 an angled approach line before it; the
// exit (retract type 4 or 5) after the last pass, with departure kind 3 an
// angled departure line after it. Horizontal, at the height of the pass
// end they meet. With check set, a lead too close to the boundary
// (TraceProfileIsAboveTrace) is left out. ERR_BAD_ARG without the block.
ErrorKind TraceProfileLeadMoves(int32_t check, const MopEngageRetract_t* engageRetract, TraceNestNode_t* node);

// Corner treatment of the first passes of a cut level. Outside kinds: 0
// none, 1 the sharp corner of the two extended legs, 2 legs extended by
// `extension` and joined by a tangent arc (the sharp corner when the
// extension reaches past it), 3 a loop of `loopRadius` beyond the sharp
// corner. Inside kinds: 0 none, 1 an out-and-back move of one tool radius
// along the corner's bisector, 2 an out-and-back move along the incoming
// leg to the boundary corner's foot. Corners are treated when their angle
// (degrees; outside corners measure 360 less the turn's inner angle) lies
// within the kind's bounds.
struct TraceProfileCornerParams_t {
  int32_t outsideKind;
  int32_t insideKind;
  double outsideMin, outsideMax;
  double insideMin, insideMax;
  double extension;
  double loopRadius;
  double allowance;  // the first passes' distance beyond the tool radius
};

// One corner of a boundary, found by the corner search.
struct TraceProfileCorner_t {
  Trace_t* trace;
  RingNode_t* vertex;
  Vec3_t point;
  Vec3_t incoming;
  Vec3_t outgoing;
  double angle;  // radians
  int32_t kind;  // 0 outside, 1 inside
};

// Treats the corners of every boundary of the ring on the pass traces of
// its first passes, in place (side as in TraceProfileFirstPasses). A
// corner within 2 x tolerance of the previous one found is skipped; the
// end vertices of open boundaries are never corners. Corners without a
// pass at the expected distance, parallel legs and degenerate bisectors
// leave the passes as they are. ERR_BAD_ARG for a missing ring, tool or
// parameters, a value that is not finite, or a negative extension or loop
// radius. Both kinds 0: nothing is done.
ErrorKind TraceProfileCornerMoves(const TraceProfileCornerParams_t* params, const MTool_t* tool, double levelZ,
                                  int32_t side, double tolerance, TraceNestNode_t* ring);

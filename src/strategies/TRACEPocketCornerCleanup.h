// Pocket corner clean-up: offset loops one stepover apart leave material in
// the sharp corners of a pocket; closed corner moves starting and ending on a
// loop are spliced into the loop's pass (TracePocketingCleanCorners), so the
// loop and its moves stay one pass. Two ways to find corners: arc pieces
// (kind 1: where the next loop, grown back out by the stepover and the
// tolerance, dips inside the loop; a teardrop move into each) and corner
// points (kind 2: where the loop turns by 89 degrees or more; a rounded
// triangle of legs s into each). A second step splices the pieces the
// offset pocketing leaves next to islands into the island passes as
// out-and-back excursions.
//
// A region is a TraceNestNode_t: innerNest its ring of top-level pocket
// loops (pass-tree nodes, TracePassNode_t, whose children are the loops
// nested in them), children its islands (whose children are the regions
// inside them), traceList its island pieces. A loop flagged
// TRACE_NEST_ISLAND_PASS is not cleaned, nor are the loops below it. Every
// walk keeps its own stack. A loop's trace is replaced only when its moves
// were made; the first failure ends a walk, the loops cleaned before keep
// their moves. t is the tolerance, s the stepover; the tool radius r is
// accepted and not read.
//
// The region is the tool-centre region: a move that would leave it (an
// island's corner reaching in between the legs of a corner move, a
// teardrop over an island) takes the tool nearer a wall or island than the
// loops keep it. The walks that know the region drop such a move; a kind-2
// move is tried again with legs of a half and a quarter stepover first.
// The one-loop kind-1 entry points (Loop, Arcs) know no region.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Corners turning by at least 180 less this many degrees get a kind-2 move.
constexpr double kCornerMaxAngle = 91.0;
// Kind-1 pieces: at least this many tolerances long, within this many
// tolerances of their circle at kCornerArcIntervals + 1 samples.
constexpr double kCornerMinPieceTols = 2.0;
constexpr double kCornerArcTols = 1.5;
constexpr int32_t kCornerArcIntervals = 5;
// Island pieces starting farther than this from every island are dropped.
constexpr double kCornerSpurReach = 1e-6;

// Kind 1 for every loop of every region of the ring, and of the regions
// inside their islands.
ErrorKind TracePocketCornerCleanupTree(double tolerance, double toolRadius, double stepover, TraceNestNode_t* ring);
// Kind 2 for the loops below the top-level loops of every region of the
// ring (the top-level loops themselves never), and of the regions inside
// their islands.
ErrorKind TracePocketCornerCleanupPassesTree(double tolerance, double toolRadius, double stepover,
                                             TraceNestNode_t* ring);
// Kind 2 for one region (not the regions inside its islands).
ErrorKind TracePocketCornerCleanupPasses(double tolerance, double toolRadius, double stepover, TraceNestNode_t* node);
// Kind 1 for one region.
ErrorKind TracePocketCornerCleanupRegion(double tolerance, double toolRadius, double stepover, TraceNestNode_t* node);
// One loop and the loops nested in it, kind 1 or kind 2 (against the
// region node and its islands).
ErrorKind TracePocketCornerCleanupLoop(double tolerance, double toolRadius, double stepover, TraceNestNode_t* loop);
ErrorKind TracePocketCornerCleanupPassesLoop(double tolerance, double toolRadius, double stepover,
                                             TraceNestNode_t* node, TraceNestNode_t* loop);
// One loop trace, replaced by the trace with its corner moves spliced in.
ErrorKind TracePocketCornerCleanupArcs(double tolerance, double toolRadius, double stepover, Trace_t** loop);
ErrorKind TracePocketCornerCleanupCorners(double tolerance, double toolRadius, double stepover, TraceNestNode_t* node,
                                          Trace_t** loop);
// The island step for every region of the ring and the regions inside
// their islands (the tolerance is not read).
ErrorKind TracePocketCornerCleanupNested(double tolerance, TraceNestNode_t* ring);

// 1 when the piece is an arc within the tolerance: start S, middle M (half
// its length) and end E span more than the tolerance, a circle passes
// through them, and the piece resampled into `intervals` stays within the
// tolerance of it; *centre (z the mean of the three) and *radius then set.
int TracePocketCornerArcFit(const Trace_t* piece, double tolerance, int32_t intervals, Vec3_t* centre,
                            double* radius);
// The teardrop into a corner arc piece of centre C and radius R: along the
// piece from S to E, a small arc of radius about R / 4 towards C, straight
// across, a small arc back to S. *out a new closed trace.
ErrorKind TracePocketCornerTeardrop(const Trace_t* piece, const Vec3_t* centre, double radius, Trace_t** out);
// The rounded triangle P0, P1, P2 back to P0, its corners at P1 and P2
// filleted from half the shorter leg. ERR_DEGENERATE for a leg shorter than
// 1e-6 or a straight corner.
ErrorKind TracePocketCornerTriangleMove(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Trace_t** out);
// One trace per segment appended to *out (lines of two vertices, arcs of
// three, circles of four); a trace without segments gives its copy.
ErrorKind TracePocketCornerSplitSegments(const Trace_t* trace, TraceListNode_t** out);
// Each piece of *spurs (consumed) starting within kCornerSpurReach of an
// island boundary of the ring runs out and back from there, inserted into
// that boundary where it starts (the boundary's segment split there when
// it starts inside one); the others are dropped. A piece that cannot be
// inserted is freed and the failure returned.
ErrorKind TracePocketCornerSpliceSpurs(TraceListNode_t** spurs, TraceNestNode_t* islands);

// Corner restoration of level contours. Contours traced through a grid (a
// height buffer or scan lines) cut every sharp corner of the part with a
// chamfer about one cell long; where the tool, probed beyond such a chamfer,
// really reaches the level at the corner the two neighbouring edges meet
// in, that corner point is inserted again.
//
// The same grid joins the contour's points on a curve round the material
// (the tool's centre swinging round a convex corner of the part) by chords
// about a cell long, and a chord lies inside the curve, nearer the part,
// by its sag: a cell of 0.5 round a tool of radius 4.5 sags 0.014, more
// than the tolerance. Curve refinement probes the contour's point across
// the middle of every such chord and inserts it until no chord sags by
// more than a share of the tolerance.
//
// Angles are measured about +Z, counter-clockwise positive; only left turns
// are corners. The caller owns the traces (changed in place), the work
// array of positions (TposResult_t, the projection context's sink array)
// and the projection context.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "trace/trace.h"

// The chamfer shows no corner the tool reaches.
enum : ErrorKind { ERR_NO_CORNER = -6 };

// Turns from the incoming to the outgoing edge, in degrees, that a corner
// may have.
constexpr double kTahScanCornerMinTurn = 5.0;
constexpr double kTahScanCornerMaxTurn = 120.0;
// Heights within this of the level are at it.
constexpr double kTahScanCornerLevelBand = 1e-14;
// The corner must lie at least this far off the chamfer.
constexpr double kTahScanCornerMinOffset = 1e-6;
// The probe's crossing may miss the corner by at most this share of the
// corner's distance from the chamfer.
constexpr double kTahScanCornerMissShare = 0.25;

// TahScanRestoreCornersWithinReach: a corner stands where the edges' lines
// meet unless that lies past the probe's crossing along the bisector by
// more than this share of the mean tolerance; the corner's probe walks at
// this share of it too, so that its crossing is that close to where the
// tool reaches.
constexpr double kTahScanCornerPastShare = 0.25;

// What the probe reads: the level's height, the work array the context's
// sink fills and the context; with crossingsOnly set, positions at the
// level count only where the height passes through it (a flat standing at
// the level crosses nowhere); with kTahScanProbeReach, where it rises from
// at most the level to above it (the edge of where the tool reaches the
// level: a flat standing at the level is reached). A tolerance above 0
// walks the probe at that tolerance where it is below the set-up's (the
// crossing lies between two positions that much apart where the tool
// meets a wall).
constexpr int32_t kTahScanProbeReach = 2;
struct TahScanProbeContext {
  double z;
  Array_t* positions;
  ProjContext_t* context;
  int32_t crossingsOnly = 0;
  double tolerance = 0.0;
  // Non-zero: a crossing between two positions is narrowed by drops.
  int32_t narrow = 0;
};

// 1 when the tool's height along from -> to crosses the level, with the
// crossing nearest the segment's middle in *result (tool point, contact,
// the level's height); 0 otherwise, also when the projection fails. A
// position within kTahScanCornerLevelBand of the level is a crossing of
// its own unless the context asks for crossings only: then two neighbours
// must stand below and above the level by more than the band. With the
// context's narrow set, a crossing
// between two positions, the lower below the level, is narrowed by drops
// halving the pair (at most kTahScanProbeBracketSteps) until they lie
// within kTahScanProbeBracketShare of the mean tolerance, and read off the
// line between the two then.
constexpr double kTahScanProbeBracketShare = 0.125;
constexpr int32_t kTahScanProbeBracketSteps = 8;
int32_t TahScanProbeLevelCrossing(void* probeContext, const Vec3_t* from, const Vec3_t* to, TposResult_t* result);
typedef int32_t (*TahScanProbe)(void* probeContext, const Vec3_t* from, const Vec3_t* to, TposResult_t* result);

// The corner of the chamfer prev -> cur, with inDir the unit direction
// arriving at prev and backDir the unit direction from cur back along the
// edge that leaves it: *found 1 and *corner (x, y at prev's z) when the
// probe along the corner's bisector finds the level within tolSum of the
// point where the edges' lines meet. The corner is that point, or the
// probe's crossing where the point lies past it by more than pastLimit
// (HUGE_VAL: always the point): the edges' lines, extended from points
// placed within the tolerance, may meet up to tolSum past where the tool
// reaches. ERR_NO_CORNER when the edges give no corner near the chamfer or
// the probe none there.
ErrorKind TahScanCornerPoint(double tolSum, double cellSize, double pastLimit, const Vec3_t* prevPoint,
                             const Vec3_t* inDir, const Vec3_t* curPoint, const Vec3_t* backDir, void* probeContext,
                             TahScanProbe probe, int32_t* found, Vec3_t* corner);
// Inserts the corners of every chamfer between min(tol, 0.1 cellSize) and
// 2 sqrt(2) cellSize long (tol the context's mean tolerance) that turns
// left by 5 to 120 degrees, where the edges' lines meet.
ErrorKind TahScanRestoreCorners(double cellSize, Array_t* positions, ProjContext_t* context, TraceListNode_t* traces);
// The same for contours the tool follows: the corner's probe walks at
// kTahScanCornerPastShare of the tolerance, and a corner whose edges meet
// past its crossing by more than that share stands at the crossing, so
// that no corner comes into the walls by more than the tolerance (in the
// cusp between two islands' curves, a star's point). The regions of the
// height-buffer builder and the flat levels keep the edges' meeting point:
// their levels and flats read the corners as the edges give them.
ErrorKind TahScanRestoreCornersWithinReach(double cellSize, Array_t* positions, ProjContext_t* context,
                                           TraceListNode_t* traces);
// The same for the levels of roughing's scan-line regions, top down: the
// probe walks at the set-up's tolerance, and a corner whose edges meet past
// its crossing by more than kTahScanCornerPastShare of the mean tolerance
// stands at the crossing (the last chord before a chamfer may be a tenth
// of a cell long, its direction turned by degrees by points placed within
// the tolerance, and the edges then meet up to the summed tolerances in the
// walls: a star's point). corners, when given (an array of Vec3_t), holds
// the corners of the level above: no corner reaches farther out from its
// chamfer than the farthest of those within the summed tolerances of it
// (a lower level's region lies within the upper's; else it would take the
// hair the level above left at the corner in one feed), and a corner so
// bounded onto its chamfer or behind it is not inserted. On return it
// holds this level's corners. ERR_BAD_ARG as TahScanRestoreCorners.
ErrorKind TahScanRestoreCornersReached(double cellSize, Array_t* positions, ProjContext_t* context, Array_t* corners,
                                       TraceListNode_t* traces);

// Tips: the sharp corners the corner restoration leaves, turns from
// kTahScanTipMinTurn to kTahScanTipMaxTurn (over kTahScanCornerMaxTurn
// where the reaches of two walls meet at an acute angle: a star's points,
// the gap an island leaves beside a wall; and sharper ones too, where an
// edge is an arc round the material). The chamfer cuts such a tip short by
// up to a cell, and the neighbouring edges, extended from where the grid
// left them, miss the tip by more than the tolerance where an edge is an
// arc; its last chord may even run on into the chamfer (a turn to the right
// of up to kTahScanTipSlackTurn there), and arcs traced finely leave no
// edge a cell long beside it. So both edges are probed afresh
// halfway between their last point and the tip their lines give, step by
// step, until the tip moves by less than kTahScanTipSettleShare of the
// summed tolerances or both points stand within kTahScanTipNearShare of
// them of the tip; the point inserted is where a probe along the tip's
// bisector crosses the level, when that misses the tip by less than the
// summed tolerances or kTahScanCornerMissShare of the tip's distance from
// the chamfer, and the tip lies within kTahScanTipReachCells cells of it.
// A sharper tip, whose chamfer a cell across stands farther from it (a
// turn of 159 degrees: 2.7 cells), may lie up to kTahScanTipReachShare of
// the distance the chamfer and the turn give where the contour's chords
// beside the chamfer run at least as far as the tip lies beyond them, and
// stands where the probe misses it by less than the summed tolerances over
// the sine of half the tip's angle. A crossing that misses a tip within the
// cells by more still stands where it lies within the triangle the chamfer
// and the edges' lines bound: a tip a few tolerances past its chamfer is met
// by edges probed no nearer than their scatter allows, and where one edge
// is an arc their lines meet off the tip by more than a quarter of its
// distance from the chamfer.
// tips, when given (an array of Vec3_t), holds the tip points of the level
// above, where the tool's height does not depend on the level (a lower
// level's region lies within the upper's): of a point found and the
// farthest along its bisector of those within the chamfer's length (at
// least the summed tolerances) of it, the one reaching less far stands,
// and is inserted only where it stands past the chamfer. On return it
// holds this level's tip points, inserted or so bounded (one not inserted
// as the point its bisector crosses the chamfer at: the levels below reach
// no farther than this level's contour). ERR_BAD_ARG as
// TahScanRestoreCorners.
constexpr double kTahScanTipMinTurn = 60.0;
constexpr double kTahScanTipMaxTurn = 160.0;
constexpr double kTahScanTipSlackTurn = 15.0;
constexpr int32_t kTahScanTipSteps = 8;
constexpr double kTahScanTipSettleShare = 0.1;
constexpr double kTahScanTipNearShare = 5.0;
constexpr double kTahScanTipReachCells = 1.4;
constexpr double kTahScanTipReachShare = 1.25;
ErrorKind TahScanRestoreTips(double cellSize, Array_t* positions, ProjContext_t* context, Array_t* tips,
                             TraceListNode_t* traces);

// The regions of a level kept within those of the level above it: where the
// tool's height does not depend on the level a lower level's region lies
// within the upper's, and a vertex past it (a crossing of the grid nearer a
// tip than the tip the level above restored, a wall's contour a hair
// farther out) gives the lower level the column the levels above left
// there to take in one feed. Every vertex of `traces` outside the region
// the closed traces of `above` bound (outers and holes told by nesting) by
// at most `reach` is moved to the nearest point of that region's boundary,
// in a trace that has a vertex inside it within `reach` of its boundary
// (a region the level above lacks, or one farther out, is left as it is);
// the segments left without length go. With cornersOnly set only vertices
// whose nearest point is a corner or tip of the region above move (a tip
// the grid crosses beyond the tip the level above restored); the edges
// between stay as the level found them. *moved, when given, counts the
// vertices moved. Open traces of `above` are not read; ERR_BAD_ARG for a
// reach not positive.
ErrorKind TahScanKeepWithinLevelAbove(double reach, int32_t cornersOnly, const TraceListNode_t* above,
                                      TraceListNode_t* traces, int32_t* moved);

// A chord may sag by at most this share of the mean tolerance.
constexpr double kTahScanCurveSagShare = 0.25;
// Chords shorter than this share of the mean tolerance are not split.
constexpr double kTahScanCurveMinChordShare = 0.5;
// A chord is split at most this many times while the walk stands at its
// start (a curve's chord reaches its sag in three or four halvings).
constexpr int32_t kTahScanCurveMaxSplits = 12;

// Curve refinement of contours with the material on their right (the tool
// higher there): every chord up to 2 sqrt(2) cellSize long that turns right
// at either end (round the material), where the circle through its
// neighbours or a circle of the tool's radius through its ends bulges more
// than kTahScanCurveSagShare x tol from it, is probed across its middle at
// the level of its start, and the contour's point found there is inserted
// when it lies more than that outside the chord; the two halves are
// examined again. The probe reaches twice the larger bulge (round a
// polygon's vertex the neighbours, on the straight runs, hint at far less
// than the arc between them bulges), at least the tolerance, at most half
// the chord. With runs 1, longer chords
// (straight runs whose points were dropped, their ends perhaps on the
// curves past where the runs leave them) are probed a cell in from either
// end. Chords elsewhere, and where the probe finds no crossing, are left
// alone. ERR_BAD_ARG for missing traces or context.
// options as TahScanRefineCurveEitherWay's (0 for none).
ErrorKind TahScanRefineCurves(double cellSize, int32_t runs, int32_t options, Array_t* positions,
                              ProjContext_t* context, TraceListNode_t* traces);
// The same for one trace (ERR_BAD_ARG without trace or context).
ErrorKind TahScanRefineCurve(double cellSize, int32_t runs, Array_t* positions, ProjContext_t* context,
                             Trace_t* trace);
// The closed traces of the list enclosing less than maxArea refined as
// TahScanRefineCurve does with kTahScanCurveNarrowCrossings and
// kTahScanCurveLoneChords (below): a pocket of the level a few cells across
// comes from the grid as a handful of crossings whose chords each stand
// alone between left turns, and a chord across the arc round an island's
// corner sags by the arc's whole bulge (0.0006 in over a chord of 0.024 in
// round a reach of 0.124 in), the tool cutting that far into the corner.
// ERR_BAD_ARG without context.
ErrorKind TahScanRefineSmallLoops(double cellSize, double maxArea, Array_t* positions, ProjContext_t* context,
                                  TraceListNode_t* traces);
// Options of the refinement of a trace running either way (bits):
// - kTahScanCurveCrossingsOnly: a point is inserted only where the tool's
//   height passes through the level across the chord (at a level standing
//   on a flat, the flat itself is no point of the curve);
// - kTahScanCurveTurnGated: the bulge of a circle of the tool's radius is
//   taken only where the contour turns, at either end of the chord, by at
//   least kTahScanCurveToolTurnShare of the angle such a circle turns
//   through along it (round a corner of the part); elsewhere the curve is
//   gentler than the tool (a smooth surface's waterline) and the circle
//   through the neighbours tells its bulge, so that a chord on it is not
//   probed again and again down to the tool's own curvature;
// - kTahScanCurveWideProbe: the probe reaches the tolerance further out (the
//   chord's ends, placed within the tolerance of the curve, may stand that
//   far inside it, and the curve that much further out than the bulge);
// - kTahScanCurveLoneChords: a chord no longer than 2 sqrt(2) cells with
//   nothing beside it turning right is taken too, at the bulge of a circle
//   of the tool's radius (not with kTahScanCurveTurnGated): the only chord
//   of an arc round a corner of the part between a tip and a restored
//   corner turns left at one end and runs straight on at the other, yet
//   sags by the arc's whole bulge. On a straight run or round a corner
//   turning left the probe finds the contour on the chord or outside it
//   and nothing is inserted;
// - kTahScanCurveNarrowCrossings: the probes' crossings are narrowed by
//   drops (TahScanProbeContext's narrow): round a wall's top a bull-nose
//   stays over the level almost to where it drops off, and the crossing
//   read off the line between two positions of the walk lies inside the
//   curve by up to their distance, a chord probed across its middle then
//   reading as lying on the curve.
enum : int32_t {
  kTahScanCurveCrossingsOnly = 1,
  kTahScanCurveTurnGated = 2,
  kTahScanCurveWideProbe = 4,
  kTahScanCurveLoneChords = 8,
  kTahScanCurveNarrowCrossings = 16
};
constexpr double kTahScanCurveToolTurnShare = 0.25;
// The same for a trace running either way with the options: its side is
// probed (TahScanTraceSideTest at halfWidth), the trace walked with the
// material on its right and given back its direction; when the probe
// cannot tell its side it is left. ERR_BAD_ARG for missing context; a null
// trace is left; the side test's failures passed up.
ErrorKind TahScanRefineCurveEitherWay(double halfWidth, double cellSize, int32_t runs, int32_t options,
                                      Array_t* positions, ProjContext_t* context, Trace_t* trace);

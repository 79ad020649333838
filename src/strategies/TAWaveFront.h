// Wave-front pocketing: circular fronts of a cleared region, each the arc of
// a clearance circle between the two places where it touches the walls,
// followed by a return behind it and a link to the next front. This file
// holds the pieces every front is made of: the side contacts of a clearance
// circle, the front arc, the return, the links along the wall or around two
// circles, a piece of a trace between two places, an arc's mid point and a
// trace's tangent at a point.
//
// All pieces are planar: distances, orientations and nearest points are
// taken in XY; Z comes from the inputs and is set by the callers. The
// direction flag of every piece: 0 counter-clockwise about +Z, any other
// value clockwise (about -Z). A trace result is a new one-node trace list
// (segment code 0) owned by the caller.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracegraph.h"
#include "trace/tracePositions.h"
#include "trace/tracenest.h"

// The walls of one region, their segments indexed by their boxes once, so
// that the contacts of many clearance circles are found without measuring
// every segment for every circle. The traces must outlive the record
// unchanged. The results equal those of a walk over all segments in trace
// and segment order (ties go to the earlier segment).
struct TaWaveFrontWalls_t;
// ERR_BAD_ARG for a null out; an empty list gives walls that touch nothing.
ErrorKind TaWaveFrontWallsCreate(const TraceListNode_t* walls, TaWaveFrontWalls_t** out);
// The walls of a region node: its boundary, then its children's.
ErrorKind TaWaveFrontWallsFromNest(const TraceNestNode_t* node, TaWaveFrontWalls_t** out);
void TaWaveFrontWallsFree(TaWaveFrontWalls_t** walls);

// Tries of the side contact search, each widening the accepted distance
// error by twice the tolerance (x, 3x, 5x, 7x, 9x).
constexpr int32_t kWaveFrontSideTries = 5;
// A contact's distance error is never accepted above this share of the
// clearance.
constexpr double kWaveFrontSideShare = 0.1;
// Points this close in XY are one (arc mid points, near starts).
constexpr double kWaveFrontSame = 1e-6;
// A wall link is made only between points at most this many stepovers apart.
constexpr double kWaveFrontLinkReach = 2.5;
// A wall piece whose start tangent has at least this dot product with the
// link's direction is taken as it is.
constexpr double kWaveFrontLinkDot = 0.8;

// The two contacts of the clearance circle about centre with the walls:
// sides[0] the left one (CvOrientation2D(back point, centre, contact) = +1,
// the back point being centre - clearance x direction), sides[1] the right
// one; z 0, (0, 0, 0) where a side is not found. A wall segment counts when
// the distance d of its nearest point to the centre has |d - clearance| at
// most min(0.1 clearance, c), c growing over five tries from the tolerance
// by twice the tolerance a try; a side keeps the contact of smallest error
// (the earlier on ties). *count: sides found (0, 1 or 2). Nothing is found
// for a clearance, tolerance or centre that is not finite.
void TaWaveFrontFindSidePoints(double tolerance, const Vec3_t* centre, const Vec3_t* direction,
                               const TaWaveFrontWalls_t* walls, double clearance, Vec3_t sides[2], int32_t* count);
// One try of TaWaveFrontFindSidePoints: a contact counts when its distance
// error is at most min(0.1 clearance, tolerance).
void TaWaveFrontSidePointsOnce(double tolerance, const Vec3_t* centre, const Vec3_t* direction,
                               const TaWaveFrontWalls_t* walls, double clearance, Vec3_t sides[2], int32_t* count);
// The contact of the clearance circle about centre with the walls (error at
// most min(tolerance, 0.1 clearance)) nearest to point; 1 when found.
int TaWaveFrontContactNearest(double tolerance, const Vec3_t* point, const Vec3_t* centre,
                              const TaWaveFrontWalls_t* walls, double clearance, Vec3_t* out);

// The front arc through centre + radius x direction between the two side
// points, turning as the flag says: from the right contact to the left one
// for flag 0.
ErrorKind TaWaveFrontArc(int32_t flag, const Vec3_t* centre, const Vec3_t* direction, double radius,
                         const Vec3_t sides[2], TraceListNode_t** out);
// The return behind the front arc start -> end about centre (direction the
// front's advance): two corner arcs of radius min(stepover, radius / 2 when
// radius < 2 stepover) and the line between them, or, when the corners do
// not turn the flag's way, the arc from end back around the centre. It ends
// at the arc's start.
ErrorKind TaWaveFrontReturn(int32_t flag, double stepover, const Vec3_t* centre, const Vec3_t* direction,
                            const Vec3_t* arcStart, const Vec3_t* arcEnd, double radius, TraceListNode_t** out);
// The link along the wall from `from` to `to`: the piece of the wall trace
// nearest to both that starts along the direction to `to` (or the shorter
// one). *out null when no walls, the points' nearest places lie on
// different traces, or the points lie more than 2.5 stepovers apart.
ErrorKind TaWaveFrontWallLink(double stepover, const Vec3_t* from, const Vec3_t* to, TraceNestNode_t* walls,
                              TraceListNode_t** out);
// TaWaveFrontWallLink over the indexed walls of the region node
// (TaWaveFrontWallsFromNest): the same link, the nearest places found
// without measuring every wall segment.
ErrorKind TaWaveFrontWallLinkIndexed(double stepover, const Vec3_t* from, const Vec3_t* to,
                                     const TaWaveFrontWalls_t* walls, TraceListNode_t** out);
// The link from `from` (on the circle about previousCentre) to `to` (on the
// circle about nextCentre) by two corner arcs of radius min(stepover, both
// radii) and a line, one corner and a line, or a line; *out null when only
// the second corner turns the flag's way.
ErrorKind TaWaveFrontCircleLink(int32_t flag, double stepover, const Vec3_t* from, const Vec3_t* previousCentre,
                                double previousRadius, const Vec3_t* to, const Vec3_t* nextCentre,
                                double nextRadius, TraceListNode_t** out);
// As TaWaveFrontCircleLink with corners of radius the stepover, or half the
// smaller radius when twice the stepover exceeds it, and the corner normal
// turned against the way from the previous centre to the next.
ErrorKind TaWaveFrontCircleLinkPlain(int32_t flag, double stepover, const Vec3_t* from, const Vec3_t* previousCentre,
                                     double previousRadius, const Vec3_t* to, const Vec3_t* nextCentre,
                                     double nextRadius, TraceListNode_t** out);
// The piece of the trace between two places, forward along it or backward;
// between two places of one segment it is the part between them, whatever
// their order, and never wraps around. An arc keeps its arc point at the
// mean fraction of its ends. ERR_BAD_ARG for a null trace or place.
ErrorKind TaWaveFrontTracePiece(int32_t forward, const Trace_t* trace, const TracePosition_t* from,
                                const TracePosition_t* to, Trace_t** out);
// The mid point of the arc about centre from `from` to `to` turning the
// flag's way: 1, or 0 with the chord's midpoint when the ends coincide
// within 1e-6 in XY.
int TaWaveFrontArcMidPoint(int32_t flag, const Vec3_t* centre, const Vec3_t* from, const Vec3_t* to, Vec3_t* out);
// The unit tangent of the trace at its place nearest to the point (the
// outgoing one where it is longer than the incoming one; inside an arc the
// arc's own tangent there). The status of the normalisation
// (ERR_DEGENERATE for no tangent).
ErrorKind TaWaveFrontTangentAt(const Vec3_t* point, const Trace_t* trace, Vec3_t* out);

// ---- Further operations: circle to circle, pieces outside, small queries ----

// 0 when the circle (p2, r2) lies inside the circle (p1, r1) shrunk by the
// margin (r1 - margin > |p1 - p2| + r2 in XY), else 1 (also for a missing
// centre).
int TaWaveFrontCircleNotInside(const Vec3_t* p1, double r1, const Vec3_t* p2, double r2, double margin);
// The least XY distance from the point to the traces of the list; DBL_MAX
// for no point or an empty list.
double TaWaveFrontClearance(const Vec3_t* point, const TraceListNode_t* list);
// The length along the trace from its start to the position; DBL_MAX for
// no trace or position, or a position the walk cannot reach.
double TaWaveFrontLengthTo(const Trace_t* trace, const TracePosition_t* position);
// Keeps the traces of the list that meet the trace; frees the others.
// ERR_BAD_ARG for a missing trace or list address.
ErrorKind TaWaveFrontKeepCrossing(const Trace_t* trace, TraceListNode_t** list);
// The pieces of the trace outside the closed trace: split where they cross
// it, each kept when its half-length point lies outside; *crossings the
// number of crossings. The inputs are not changed; *out is new. ERR_BAD_ARG
// for a missing argument.
ErrorKind TaWaveFrontCircleOutside(const Trace_t* trace, const Trace_t* closed, TraceListNode_t** out,
                                   int32_t* crossings);
// Frees every trace of the list whose start, end or half-length point lies
// within distance - 1e-6 (XY) of one of the first `segments` segments of the
// polyline; the others keep their order. ERR_BAD_ARG for a missing polyline
// or list address or a distance that is not finite.
ErrorKind TaWaveFrontDropNearPolyline(double distance, const Trace_t* polyline, int32_t segments,
                                      TraceListNode_t** list);
// The link from the end D of a front on the previous clearance circle (Cp,
// Rp) to the next circle (Cn, Rn) when the next circle does not cross the
// previous one (nothing when nextCrossings is not 0), then the full next
// circle from where the link meets it, as a second trace (*out, two traces,
// turning the flag's way). With the corner radius r (the stepover, or Rp /
// 2 when Rp is below twice it): when the previous circle crossed its own
// predecessor, an arc of radius r from D towards Cp turning to the normal n
// of the way to Cn (n pointing back from Cn) and the line to Cn + Rn n;
// otherwise along the previous circle to the tangent the two circles share
// on the side right of Cp -> Cn (left for flag 1) and along that tangent,
// square to both radii, to the next circle. ERR_BAD_ARG for a point that is
// not finite, a stepover or radius not above 0, centres within 1e-6, or a
// circle inside the other (no shared tangent).
ErrorKind TaWaveFrontCircleToCircle(int32_t flag, double stepover, const Vec3_t* previousEnd,
                                    const Vec3_t* previousCentre, double previousRadius, int32_t previousCrossings,
                                    const Vec3_t* nextCentre, double nextRadius, int32_t nextCrossings,
                                    TraceListNode_t** out);
// TaWaveFrontCircleLinkPlain from `from` to `to` when both circles crossed
// their predecessors (both counts not 0), else TaWaveFrontCircleToCircle
// from `from` (`to` unused).
ErrorKind TaWaveFrontCircleLinkChoose(int32_t flag, double stepover, const Vec3_t* from,
                                      const Vec3_t* previousCentre, double previousRadius, int32_t previousCrossings,
                                      const Vec3_t* to, const Vec3_t* nextCentre, double nextRadius,
                                      int32_t nextCrossings, TraceListNode_t** out);

// ---- Circular regions and fronts along a guide curve ----------------------

// Pass codes of the fronts: the spiral opening carries PATH_SEG_SPIRAL
// (TAHHolePocket.h), circles, links and entry and exit arcs 0, fronts added
// through TracePocketSpiralAddPassList PATH_SEG_CUT.
//
// The spiral of an opening carries its entry circle: a full circle about the
// spiral's centre through the spiral's start (or of the given entry radius),
// turning the flag's way and starting on the line from the centre through
// the spiral's start, hung on the spiral's trace as an owned trace
// (TraceAttachOwnedTrace) of this kind. It lives and dies with the pass;
// the entry moves take it off a spiral that opens its group as the path of
// the entry ramp. An item of this kind without a circle marks a spiral that
// starts on its centre.
constexpr int32_t kWaveFrontEntryCircleItem = 0;

// A region that is a circle (no islands): a spiral from one stepover off
// the centre out to the circle's start, then the whole wall circle from
// there, appended to the first group (made when none); the spiral carries
// the entry circle of the given radius, else of one stepover. With start
// points, the first one inside reached as TaWaveFrontCircleFromStart says
// when it can be. Nothing for a trace that is no circle. ERR_BAD_ARG for a
// stepover or given entry radius not finite and positive.
ErrorKind TaWaveFrontCircleRegion(double tolerance, int32_t flag, double z, double stepover,
                                  const double* entryRadius, const TraceListNode_t* startPoints,
                                  const Trace_t* circle, TraceListListNode_t** groups);
// The circle entered from the first start point M inside it, I = |M - C|:
// not done (*done 0) for none or s + I > R. A start within a stepover of
// the centre: a circle of radius s about M, a line parallel to M-C, the
// spiral and the wall circle; a farther one: the lead-in of fronts along
// M-C, the spiral from its end and the wall circle. The spiral carries no
// entry circle on this road.
ErrorKind TaWaveFrontCircleFromStart(double tolerance, int32_t flag, double z, double stepover,
                                     const TraceListNode_t* startPoints, const Trace_t* circle, int32_t* done,
                                     TraceListListNode_t** groups);

// Fronts of constant radius c centred at points at equal intervals (at most
// the stepover) along the guide, each a half circle turning the flag's way,
// with its return and the link from the previous front, added to the groups
// (joined within 5 x the tolerance). A wall link is taken on by straight
// lines from the previous front's end and to the next front's start where
// these stand clear of the walls (the inside of a bend).
ErrorKind TaWaveFrontCurveFronts(double tolerance, int32_t flag, double radius, double stepover,
                                 TraceNestNode_t* nest, const Trace_t* guide, TraceListListNode_t** groups);
// The quarter arc (radius s, or c / 2 when s >= c - tolerance) and the line
// from the guide's start line onto the first pass, at the head of the first
// group; none when a point of it would lie farther than c from the guide's
// start (its line would cut across the channel's walls).
ErrorKind TaWaveFrontEntryArc(double tolerance, int32_t flag, double stepover, double halfWidth,
                              const Trace_t* guide, TraceListListNode_t** groups);
// The quarter arc leaving the first group's last pass and the line back to
// the guide's end line, at the end of the first group; none when a point of
// it would lie farther than c from the guide's end (a first group that
// stops short of the end).
ErrorKind TaWaveFrontExitArc(double tolerance, int32_t flag, double stepover, double halfWidth,
                             const Trace_t* guide, TraceListListNode_t** groups);
// The spiral from r (c / 2, or the given entry radius unless below the
// tolerance) off the guide's start out to the first pass's start, carrying
// the entry circle of radius r when r exceeds the tolerance (none when a
// given radius below the tolerance fell back to c / 2), and the full circle
// of radius c there, at the head of the first group.
ErrorKind TaWaveFrontSpiralEntry(double tolerance, int32_t flag, double z, double stepover, double halfWidth,
                                 const double* entryRadius, const Trace_t* guide, TraceListListNode_t** groups);
// The boundary (reversed for flag 1) from its point nearest to the end of
// the first group's last pass, with a line back to that end when farther
// than the tolerance, added as a pass.
ErrorKind TaWaveFrontClosingPass(double tolerance, int32_t flag, const Trace_t* boundary,
                                 TraceListListNode_t** groups);
// The boundary (reversed for flag 1) as a pass that starts and ends at its
// point nearest to the end of the first group's last pass, reached from
// that end by a line when farther than the tolerance. Nothing when there is
// no boundary or no pass yet.
ErrorKind TaWaveFrontWallPass(double tolerance, int32_t flag, const Trace_t* boundary, TraceListListNode_t** groups);
// The closing word of TaWaveFrontAlongCurve: kWaveFrontCloseTrailing asks
// for the wall the fronts end on; any other bit for the closing pass along
// the region's first trace.
constexpr int32_t kWaveFrontCloseTrailing = 2;
// The whole channel road: fronts of radius halfWidth along the guide inside
// the region (a circle region goes to TaWaveFrontCircleRegion), entered by
// an arc or a spiral, the closing pass along the region's first trace when
// asked, the exit arc; passes shorter than 7.5 tolerances dropped, Z set.
// The fronts reach the wall they end on (the left one for flag 0, looking
// along the guide) only at their contacts, a stepover apart, and leave it
// scalloped between; with kWaveFrontCloseTrailing in closingPass that wall's
// trace is followed once more after the fronts (TaWaveFrontWallPass; not
// again when the closing pass already followed it), for a road whose next
// level's links run along that wall and would otherwise take those
// scallops with their own step.
// ERR_EMPTY without guide or region; ERR_BAD_ARG for a tolerance, stepover,
// half-width or given entry radius not finite and positive.
ErrorKind TaWaveFrontAlongCurve(double tolerance, double z, int32_t directionWord, int32_t closingPass,
                                int32_t arcEntry, double halfWidth, double stepover, const double* entryRadius,
                                const Trace_t* guide, const TraceListNode_t* region, TraceListListNode_t** out);
// TaWaveFrontAlongCurve with the walls of the places the tool's centre may
// reach (a closed trace, or null for none; a caller hands them where they
// lie beyond the fronts' round ends, as a square end's corners do): the
// road follows them once after the fronts and the closing pass, from their
// point nearest to where the fronts ended (TaWaveFrontWallPass), in the
// place of the trailing wall's pass.
ErrorKind TaWaveFrontAlongCurveReach(double tolerance, double z, int32_t directionWord, int32_t closingPass,
                                     int32_t arcEntry, double halfWidth, double stepover, const double* entryRadius,
                                     const Trace_t* guide, const TraceListNode_t* region, const Trace_t* reach,
                                     TraceListListNode_t** out);
// The fronts along an open curve inside its own channel of half-width c
// (the curve's outline at c, round ends), spiral entry, no closing pass:
// the first group's passes into *out. ERR_EMPTY without a curve.
ErrorKind TaWaveFrontAlongOpenCurve(double tolerance, double z, int32_t directionWord, double halfWidth,
                                    double stepover, const Trace_t* curve, TraceListNode_t** out);

// The pass a generator is building from pieces: pieces that start within
// kSpiralJoinFactor x the tolerance of its end join it in place, as
// TracePocketSpiralAddPass would join them onto the last pass, without
// walking the whole pass at every joint; a piece that does not join hands
// the pass to the groups and starts the next one. Flush hands the last one
// over; Free drops a pass not flushed.
struct TaWaveFrontRun_t;
ErrorKind TaWaveFrontRunCreate(double tolerance, TraceListListNode_t** groups, TaWaveFrontRun_t** out);
// Copies of the list's traces, in order.
ErrorKind TaWaveFrontRunAdd(TaWaveFrontRun_t* run, const TraceListNode_t* list);
// The list's traces themselves, in order; the list is freed (null after).
ErrorKind TaWaveFrontRunTake(TaWaveFrontRun_t* run, TraceListNode_t** list);
// The end of the pass being built, else of the last pass handed over.
ErrorKind TaWaveFrontRunLastPoint(const TaWaveFrontRun_t* run, Vec3_t* point);
ErrorKind TaWaveFrontRunFlush(TaWaveFrontRun_t* run);
void TaWaveFrontRunFree(TaWaveFrontRun_t** run);

// ---- The opening at the root --------------------------------------------------

// One step of a branch of the medial axis: from a node to its neighbour
// along an edge, with the clearances (inscribed radii) at both nodes.
struct TaWaveFrontStep_t {
  TraceGraphNode_t* from;
  double fromClearance;
  TraceGraphNode_t* to;
  double toClearance;
  TraceGraphEdge_t* edge;  // the entry found at the from node
  int32_t reversed;  // 1 when it came from the incoming ring and was reversed
};

// The opening of the first branch at the root (the step's from node with
// mark -1, set to 1 so that it is made once): the spiral from near the root
// out to the contact E of the root circle nearest to the first front's
// start (E = root + (clearance, 0, 0) when the groups hold no pass or no
// contact is found), the root circle from E, and the wall link to the first
// front; reached from the first start point inside the region by a small
// circle and a line (within a stepover of the root) or a lead-in of fronts
// along the line to the root, unless a channel of half-width s about that
// line meets a wall. The spiral carries the entry circle about the root
// through its start (of the given entry radius when there is one; an item
// without a circle when it starts within the tolerance of the root). The
// passes go to the head of the first group. Nothing when no spiral results.
// walls: the wall traces; index: the same walls indexed
// (TaWaveFrontWallsFromNest of the nest's node).
ErrorKind TaWaveFrontOpening(double tolerance, int32_t flag, double z, double stepover, const double* entryRadius,
                             TraceNestNode_t* nest, const TraceListNode_t* walls, const TaWaveFrontWalls_t* index,
                             TaWaveFrontStep_t* firstStep, const TraceListNode_t* startPoints,
                             TraceListListNode_t** groups);

// ---- Pocketing regions along the medial axis (TAWaveFrontPocket.cpp) -------------
//
// A region (an outer boundary with its islands) is cleared by fronts grown
// along its medial axis: the axis comes from the Voronoi kit, its widest
// node is the root, the axis is cut into branches, and each branch gets
// fronts whose circles reach one stepover beyond the ones before. The first
// branch from the root is opened by TaWaveFrontOpening. The axis keeps every
// corner branch the kit's medial-axis rule keeps: an edge that ends in a
// corner of two segments stays unless the corner is flatter than the kit's
// corner angle (kVroniMedialCornerAngle, 170 degrees); no least clearance.
//
// The direction word of the two entry points gives the flag of everything
// below as (directionWord == 0): 0 counter-clockwise fronts and circles, 1
// clockwise. Passes are collected in pass groups (TracePocketSpiralAddPassList:
// a pass joins the previous one within 5 tolerances, else opens a group).

class CProgressMonitor;
class CVroniKit;

// In every group: passes of fewer than 2 vertices or shorter than 7.5
// tolerances dropped, vertices within 1e-6 of their neighbours' line
// removed, Z set; groups left empty go.
ErrorKind TaWaveFrontCleanGroups(double tolerance, double z, TraceListListNode_t** groups);

// Every region of the tree in ring order, and after each region the regions
// inside its islands: TaWaveFrontPocketRegion with the region's islands, its
// groups appended to the node's own group list (traceLists). The results
// are stored only when every region succeeded: on a failure (returned) and
// on cancel (ERR_CANCELLED, asked once per branch) every node's group list
// is left as it was. ERR_BAD_ARG for a null tree, a tolerance or stepover
// not finite and positive, a z or a given entry radius not finite.
ErrorKind WaveFrontPocket(double tolerance, double z, int32_t directionWord, int32_t boundaryFlag, double stepover,
                          const double* entryRadius, const TraceListNode_t* startPoints, TraceNestNode_t* tree,
                          CProgressMonitor* monitor = nullptr);
// One region: the node's boundary with the islands of the ring given. A
// circle without islands goes to TaWaveFrontCircleRegion. Otherwise the
// fronts of every branch, the opening, with boundaryFlag the walls as
// passes too (reversed for direction word 0), passes shorter than 7.5
// tolerances dropped and Z set; the groups are appended to *out, which keeps
// what it held. ERR_EMPTY for a null node or a node without a trace; a
// region whose axis leaves no piece inside it gives ERR_EMPTY, a region
// without a root ERR_FAILED; on any failure *out is unchanged.
ErrorKind TaWaveFrontPocketRegion(double tolerance, double z, int32_t directionWord, int32_t boundaryFlag,
                                  double stepover, const double* entryRadius, const TraceListNode_t* startPoints,
                                  TraceNestNode_t* node, TraceNestNode_t* islands, TraceListListNode_t** out,
                                  CProgressMonitor* monitor = nullptr);

// The walls of a region prepared for many clearance questions: the least
// XY distance of a point from any wall, as TraceNearestPointXY measures it
// over every trace. The traces must outlive the record unchanged.
struct TaWaveFrontClearance_t;
ErrorKind TaWaveFrontClearanceCreate(const TraceListNode_t* walls, TaWaveFrontClearance_t** out);
void TaWaveFrontClearanceFree(TaWaveFrontClearance_t** clearance);
// DBL_MAX without walls.
double TaWaveFrontClearanceAt(const TaWaveFrontClearance_t* clearance, const Vec3_t* point);

// The working copy of a region: polylines of the outer boundary
// (counter-clockwise, first) and of every island (clockwise) at z 0, the
// nest of the outer copy with one child per island copy (borrowing the
// list's traces), and the walls indexed for contacts, links and clearances.
struct TaWaveFrontRegion_t {
  TraceListNode_t* walls;
  TraceNestNode_t* nest;
  TaWaveFrontWalls_t* index;
  TaWaveFrontClearance_t* clearance;
};
// Polylines within the tolerance. ERR_EMPTY without a boundary.
ErrorKind TaWaveFrontRegionCreate(double tolerance, const Trace_t* boundary, const TraceNestNode_t* islands,
                                  TaWaveFrontRegion_t** out);
void TaWaveFrontRegionFree(TaWaveFrontRegion_t** region);

// The axis traces cut where they cross the walls; pieces whose middle lies
// outside the region (the nest of walls) are freed.
ErrorKind TaWaveFrontClipAxis(const TaWaveFrontRegion_t* region, TraceListNode_t** axis);

// The axis graph of the region: the kit loaded with the region's walls,
// their medial axis on the region's side thinned at a tenth of the
// tolerance, clipped (TaWaveFrontClipAxis), at z 0, its ends welded within
// 1e-6 and then within the tolerance. *axis holds the traces the graph
// borrows; both are the caller's (null graph for an empty axis).
ErrorKind TaWaveFrontAxisGraph(double tolerance, const TaWaveFrontRegion_t* region, CVroniKit* kit,
                               TraceListNode_t** axis, TraceGraphNode_t** graph);

// The next unvisited edge at the node: outgoing entries, then incoming ones
// (*reversed 1), only towards a neighbour that stands on the diagram node
// its attribute names (within 1e-6); with shortDeadEnd above 0 an edge
// that leads on before one into a short dead end (the axis beyond it,
// through nodes of two edges, ends at a node of one edge whose circle
// reaches less than shortDeadEnd beyond the node's); then the longest edge
// trace, the earliest in ring order among lengths within 1e-6. *edge null
// when there is none.
ErrorKind TaWaveFrontNextEdge(const CVroniKit* kit, TraceGraphNode_t* node, TraceGraphNode_t** to,
                              TraceGraphEdge_t** edge, int32_t* reversed, double shortDeadEnd = 0.0);
// The walk from the node: steps along the edges TaWaveFrontNextEdge picks
// (with shortDeadEnd) to a dead end or back to the branch's start (a loop),
// each further edge of a node passed starting a branch of its own. A branch
// (Array_t of TaWaveFrontStep_t) goes to the list when it ends; *branch is the branch
// being extended (null for a new one) and is null afterwards. The walk
// keeps its own stack and visits every edge at most once.
ErrorKind TaWaveFrontWalkBranch(const CVroniKit* kit, TraceGraphNode_t* node, Array_t** branch,
                                ArrayPtr_t* branches, double shortDeadEnd = 0.0);
// The root (the node of largest clearance, a later one replacing an earlier
// one only when wider by more than the tolerance, mark -1) and the walks
// from it, then from the last node in ring order that still has an
// unvisited edge (mark 1) until none remains; the walks with shortDeadEnd
// (TaWaveFrontPocketRegion gives an eighth of the stepover). ERR_EMPTY without a kit or
// graph, ERR_FAILED when no node has a clearance.
ErrorKind TaWaveFrontBuildBranches(double tolerance, const CVroniKit* kit, TraceGraphNode_t* graph,
                                   ArrayPtr_t* branches, double shortDeadEnd = 0.0);
// The last branch of the list when the trace of its last step's edge ends
// within 1e-6 (XY) of the start of the edge's trace; else null.
const Array_t* TaWaveFrontBranchJoinsAt(const ArrayPtr_t* branches, const TraceGraphEdge_t* edge);
// The last node in ring order with mark 0 and an unvisited edge (the node
// the next walk of TaWaveFrontBuildBranches starts from); null for none.
TraceGraphNode_t* TaWaveFrontFindOpenNode(TraceGraphNode_t* graph);
// 1 when the circle (point, radius) lies inside the start circle (the first
// step's from node and clearance), shrunk by the margin, of one of the
// branches before `index` (TaWaveFrontCircleNotInside 0); else 0.
int TaWaveFrontInEarlierStart(const ArrayPtr_t* branches, int32_t index, const Vec3_t* point, double radius,
                              double margin);
// Frees every branch of the list and the list.
void TaWaveFrontBranchesFree(ArrayPtr_t** branches);

// The next front centre along the path from the cursor (null: the path's
// first vertex) whose circle reaches the wanted advance beyond the circle of
// the previous radius about the cursor's vertex: up to 25 trials shrinking
// (0.9) or growing (1.1) the step. 1 with *advance, *centre (a copy of the
// cursor's vertex at the new point), *radius and the cursor on the segment
// start before it; 0 past the path's end, in a channel not wider than twice
// the tolerance, or without a real advance.
int TaWaveFrontNextCentre(double tolerance, const TaWaveFrontClearance_t* walls, const Trace_t* path,
                          RingNode_t** cursor, double previousRadius, double step, double* advance,
                          TraceVertex_t* centre, double* radius);
// The fronts of branch `index` of the list along its path (inserting every
// centre into the path), each with its return and the link from the
// previous front, added to the groups. Fronts inside an earlier branch's
// start circle shrunk by a stepover, or back inside the branch's own start
// circle, are skipped. Nothing without a path or for an empty branch.
ErrorKind TaWaveFrontBranchFronts(double tolerance, int32_t flag, double stepover, const TaWaveFrontRegion_t* region,
                                  const ArrayPtr_t* branches, int32_t index, Trace_t* path,
                                  TraceListListNode_t** groups);
// The path of a branch: its edges' traces in step order, each turned where
// its entry was reversed.
ErrorKind TaWaveFrontBranchPath(const Array_t* branch, Trace_t** out);
// ---- Further front generators ---------------------------------------------------

// Orders two candidate steps (TaWaveFrontStep_t) for a sort: the larger
// to-node clearance first (clearances within 1e-6 equal), then the longer
// edge (lengths within 1e-6 equal); 0 when neither decides.
int TaWaveFrontCompareEdgeRadius(const void* a, const void* b);
// Every candidate step at the node as TaWaveFrontNextEdge collects them
// (unvisited edges, outgoing then incoming, towards a neighbour standing on
// its diagram node), sorted by TaWaveFrontCompareEdgeRadius, equal ones in
// the order collected. *out null when there is none. ERR_BAD_ARG for a null
// out, ERR_EMPTY without a kit or node.
ErrorKind TaWaveFrontEdgesByRadius(const CVroniKit* kit, TraceGraphNode_t* node, Array_t** out);
// TaWaveFrontCircleOutside, then, when walls and a nest node are given, the
// kept pieces cut where they cross the walls and only those whose
// half-length point lies in the node's region (its boundary less its
// children; on a wall counts as in) kept. *crossings counts the crossings
// with the closed trace.
ErrorKind TaWaveFrontCircleOutsideInRegion(const Trace_t* trace, const Trace_t* closed, TraceListNode_t* walls,
                                           const TraceNestNode_t* node, TraceListNode_t** out, int32_t* crossings);
// A drawing of fronts of one fixed radius along the path: the path resampled
// at the stepover, a circle of the radius about each point turning the
// flag's way, and for every circle after the first its pieces outside the
// previous circle and inside the region (TaWaveFrontCircleOutsideInRegion)
// that cross the resampled path, drawn through the display hooks and freed.
// Makes no passes; draws nothing when no host has installed hooks.
// ERR_BAD_ARG for a missing path or a radius or stepover not finite and
// positive.
ErrorKind TaWaveFrontFixedCircles(int32_t flag, double radius, double stepover, const Trace_t* path,
                                  TraceListNode_t* walls, const TraceNestNode_t* node);
// Fronts along branch `index` as whole differences of consecutive clearance
// circles: from the branch's start circle every centre TaWaveFrontNextCentre
// gives a full stepover on (inserted into the path) makes a circle, and the
// front is its part outside the previous circle; the branch ends where a
// circle leaves nothing outside. From the second front on the link from the
// previous front's end is TaWaveFrontCircleLinkChoose. A circle that does
// not cross the previous one is reached by the link's full circle, which
// stands for its front. Links, then fronts, go to the groups
// (TracePocketSpiralAddPassList). Nothing without a path or branch.
// ERR_BAD_ARG for a tolerance or stepover not finite and positive.
ErrorKind TaWaveFrontBranchCircleDiff(double tolerance, int32_t flag, double stepover,
                                      const TaWaveFrontRegion_t* region, const ArrayPtr_t* branches, int32_t index,
                                      Trace_t* path, TraceListListNode_t** groups);
// Fronts along the path from *cursor where they meet an obstacle (a closed
// trace crossing them, such as an island): each front arc (centres from
// TaWaveFrontNextCentre after the previous radius, inserted into the path)
// is cut by the obstacle into two pieces, each with a return inside the
// front (TaWaveFrontReturn with the corner radius J, half the least of the
// second radius, the previous radius and the stepover). The first pieces
// make the first side's sequence, joined by wall links; the second pieces
// the second side's, built from the far end back. The generator stops at
// the first arc that is empty or in more than one piece, or that the
// obstacle does not cut in two; at an arc the obstacle does not meet it
// sets *done, leaves *cursor on the vertex before that arc's centre and
// *radius at the radius before it, so that the caller continues with
// ordinary fronts from there. Otherwise *cursor and *radius are those of the
// last front made. When both sequences exist they go to the groups as one
// pass: a wall link from the groups' last point, the first sequence, a
// turn-around (the return with the opposite flag from its end to the
// second's start) and the second sequence. ERR_BAD_ARG for a missing
// argument or a tolerance, stepover or radius not finite and positive.
ErrorKind TaWaveFrontBranchFrontsSplit(double tolerance, int32_t flag, double stepover,
                                       const TaWaveFrontRegion_t* region, Trace_t* path, RingNode_t** cursor,
                                       double previousRadius, double secondRadius, const Trace_t* obstacle,
                                       TraceListListNode_t** groups, int32_t* done, double* radius);

// Every branch of the list: its path, its fronts, and the opening when it
// starts at the root; the monitor's cancel query is asked once per branch
// (ERR_CANCELLED).
ErrorKind TaWaveFrontBranches(double tolerance, double z, int32_t flag, double stepover, const double* entryRadius,
                              const TaWaveFrontRegion_t* region, const TraceListNode_t* startPoints,
                              ArrayPtr_t* branches, TraceListListNode_t** groups, CProgressMonitor* monitor);

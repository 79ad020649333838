// The frame shared by the 2-axis drivers: contours wrapped into one pass
// region, the step-count rule of the profile passes, the extrusion part
// made from contours for link checks, and the ring sink handed to the
// V-carving drivers; the profile driver from curves and the profile passes
// of one cut level, which the pocket and T-slot drivers share.
//
// A driver owns what it builds between its start and end banners: level
// sets, pass trees, the link-check part and projection context, all freed
// on every way out; the caller's projection set-up is freed and its pointer
// cleared. On failure the CL document is cleared. While the passes are
// linked the caller's engage and retract types are -1; they are restored
// before the driver returns, failures included.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "strategies/PathEntryExit.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "surface/Geom.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

struct Stock_t;
struct GeomSet_t;
struct ProjSetup_t;
struct TposResult_t;
struct ProjContext_t;
class CMopMachFeatures;

// Depth of the extrusion wall made below each contour for link checks.
constexpr double kPath2AxisExtrusionDepth = 1.0;
// Geometry made for link checks: metric 0, source kind 99.
constexpr int32_t kPath2AxisGeomMetric = 0;
constexpr int32_t kPath2AxisGeomSource = 99;

// Marker of the passes of one cut level ("ZLEVEL").
constexpr int32_t kPath2AxisLevelMarker = 201;
// Two levels are at one height within this.
constexpr double kPath2AxisLevelTie = 1e-14;

// The level sets of a 2-axis driver written into the CL document and freed:
// *levelSets holds, per region in region order, a ring of TahLevel_t from
// the top level down, each carrying its passes as groups on the nodes of
// its first pass tree (regions) and, for types 60 and 61, of its second
// (regionCopies). Per level the lead moves are added (PathEntryExit, with
// the level's trace list as boundaries and its offset distance as
// clearance), then its trees are written under the ZLEVEL marker. byRegion:
// each region through all its levels before the next; else level by level,
// the highest next level first (ties within kPath2AxisLevelTie to the
// region earlier in the array; pass-link mode 2 keeps the region just
// taken at the front). keepSecond and secondLast: whether and where the
// second trees are written. The array and the rings are freed on every way
// out. ERR_EMPTY for a missing or empty array (nothing appended);
// ERR_BAD_ARG for a missing block, record or document, or a missing tool
// for the profile types (their lead distance measures the tool).
ErrorKind Path2AxisOutputPassLists(int32_t type, int32_t byRegion, const MTool_t* tool,
                                   const MopGlobalParams_t* global, const EntryExit_t* record, int32_t keepSecond,
                                   int32_t secondLast, double clearanceZ, ArrayPtr_t** levelSets,
                                   ClsDocument_t* doc);

// A level freed with its pass groups (and the residual moves their passes
// carry); the level sets' rings freed so, and the array.
void Path2AxisFreeLevel(TahLevel_t** level);
void Path2AxisFreeLevelSets(ArrayPtr_t** sets);

// One new node (zeroed, self-linked) whose group list holds the contours:
// with perTrace, one group per contour in list order, each a new list node
// pointing at the contour's trace; without, one group that takes over the
// whole list. The traces stay borrowed: the node is freed with
// Path2AxisFreeWrap, which leaves them alone (TraceNestFree would free the
// group lists with their traces), and the caller frees the list's nodes (not
// their traces); without perTrace the list's nodes go with the node.
// ERR_EMPTY without a list; ERR_NO_MEMORY (nothing left built) when short
// of memory.
ErrorKind Path2AxisWrapTraceList(int32_t perTrace, TraceListNode_t* list, TraceNestNode_t** out);
// A copy of the region list whose nodes keep the caller's region flags and
// run kinds (avoid regions, start points). ERR_BAD_ARG without a list.
ErrorKind Path2AxisCopyRegionList(const TraceListNode_t* regions, TraceListNode_t** copy);
// Frees a wrap node and its groups, not the traces they borrow.
void Path2AxisFreeWrap(TraceNestNode_t** node);

// ERR_SELF_INTERSECTING (traced) for the first trace of the list that
// crosses itself: a bow-tie outline or contour has no inside and no outside
// to machine, and cut into its loops it would be machined as parts nobody
// drew. 0 for a list without one (or no list).
ErrorKind Path2AxisRefuseSelfCrossing(const TraceListNode_t* list);

// RingAdd of the item, its failure traced.
ErrorKind Path2AxisRingSink(Ring_t* ring, const void* item);

// The step rule of the profile passes of one level (rough width w and step
// s, finish width v and step t). With combine set and not the last level,
// the combined rule: n = ceil(w / s), m = ceil((w + v) / (w / n)); rough
// count m at the step (w + v) / m, no finish set (all 0 when s, n, w / n or
// m is 0). Otherwise the separate rule: count ceil(w / s) at the step w /
// count, and the same for v and t. Then each count whose step is not 0 is
// raised by 1 (n steps make n + 1 passes) when either count is not 0.
// Outputs start at 0. ERR_BAD_ARG for a missing output or a value that is
// not finite.
ErrorKind Path2AxisProfileStepCounts(int32_t combine, int32_t lastLevel, double roughWidth, double roughStep,
                                     double finishWidth, double finishStep, int32_t* roughCount,
                                     double* roughStepOut, int32_t* finishCount, double* finishStepOut);

// Level tolerances of the cut levels: the 2-axis drivers' (one unit in the
// last place below 1e-5) and the T-slot finishing levels'.
constexpr double kPath2AxisLevelTol = 9.999999999999999e-6;
constexpr double kPath2AxisFluteLevelTol = 1e-6;

// The finishing levels of a T-slot cutter of flute length f under a wall
// top a, neck depth b and T height c: from a - b - f down to a - b - c in
// steps of at most s (TahCutLevels with kPath2AxisFluteLevelTol), both ends
// also given as extra levels. ERR_BAD_ARG without the tool or the output or
// for a value that is not finite.
ErrorKind Path2AxisFluteLevels(double wallTop, double neckDepth, double tHeight, const MTool_t* tool, double step,
                               TahLevel_t** levels);
// The roughing levels of the same cutter, kept the top allowance d below
// the top and the bottom allowance e above the bottom: from a - b - d - f
// down to a - b - c + e (kPath2AxisLevelTol).
ErrorKind Path2AxisFluteLevelsMargins(double wallTop, double neckDepth, double tHeight, double topAllowance,
                                      double bottomAllowance, const MTool_t* tool, double step, TahLevel_t** levels);

// Every contour of the list flattened at the chord tolerance and extruded
// kPath2AxisExtrusionDepth down (0, 0, -1); each mesh added to *geom, which
// is created on the first mesh when null. ERR_BAD_ARG without a list or
// geometry address; the first failure stops the walk.
ErrorKind Path2AxisGeomFromCurves(const TraceListNode_t* list, Geom_t** geom);

// Operation types of the profile passes: the first profile variant works as
// kPath2AxisProfileType; the T-slot (kPath2AxisTSlotType) offsets its first
// pass by the cutter's reach beyond its shank.
constexpr int32_t kPath2AxisProfileType = 61;
constexpr int32_t kPath2AxisTSlotType = 53;

// The passes of one cut level on its first pass tree (its second with
// secondTree): first passes at firstDistance from every contour (less the
// chamfer offset for types 52 and 56; for the T-slot plus the cutter's reach
// beyond its shank less the slot depth when that is not negative) on
// offsetSide (1 left), then per contour the finish passes (finishCount at
// finishStep) and the rough passes (roughCount at roughStep) beyond them,
// linked into groups (passMode, levelIndex as start depth, roughStep as
// link distance) and, with round pass trees, their links rounded. halfTol:
// the offset and simplification tolerance. crossings: the driver's work
// array of TraceCrossing_t (null for a private one). *firstOffset, when
// asked for, receives the first pass's offset. ERR_EMPTY without the level;
// ERR_CANCELLED when the monitor cancels after a contour's passes.
ErrorKind Path2AxisProfilePasses(CProgressMonitor* monitor, int32_t type, int32_t secondTree, int32_t offsetSide,
                                 int32_t passMode, int32_t cutSide, int32_t entryOption, double halfTol,
                                 double toolReach, double roughStep, int32_t roughCount, double finishStep,
                                 int32_t finishCount, double firstDistance, double sideWidth, Array_t* crossings,
                                 const MopGlobalParams_t* global, const MTool_t* tool, const EntryExit_t* record,
                                 const TraceListNode_t* contours, double* firstOffset, int32_t levelIndex,
                                 TahLevel_t* level);

// The profile operation from curves: every closed region of the list is a
// contour, run in the direction of the cut side, cut at levels from its top
// down (rough depth and step-down, then finish depth and step-down) with
// rough and finish pass sets beside the wall at each level, lead moves,
// links and the "CUTDIR" command, written into doc behind its MOTION/START
// command. ERR_BAD_ARG for a missing tool, block, set-up address or document,
// for no contour, and for the projection or part-orientation flag without a
// projection set-up; ERR_SELF_INTERSECTING for a contour that crosses
// itself (both profile drivers, before anything is built); ERR_TOL_TOO_SMALL for an inside tolerance below 1e-6
// or not a number; ERR_CANCELLED when the monitor cancels. Without regions
// the single hole feature of the list gives the contours: one circle per
// placement at the hole depth, in the frame of its feature reference
// (ERR_FAILED when there is none), its side found by the part side test
// with a projection set-up, else from the cut side; the part-orientation
// flag this sets lives on the driver's copy of the block, the caller's
// block is not written. The type is not read: the operation works as
// kPath2AxisProfileType.
ErrorKind Path2AxisProfile(CProgressMonitor* monitor, int32_t type, const Stock_t* stock, Geom_t* part,
                           const GeomSet_t* curveSet, const MTool_t* tool, MopGlobalParams_t* global,
                           MopEngageRetract_t* engageRetract, const MopClearance_t* clearance, ProjSetup_t** setup,
                           const TraceListNode_t* regions, const CMopMachFeatures* features, ClsDocument_t* doc);

// The feature profile: contours from the profile boundaries of the
// features (types 52 and 56 also from holes and edges) or else from the
// curve regions of *regions, less its avoid regions (taken out of a copy:
// the caller's list keeps them). Each is cut at levels from its feature, or
// by the type: the chamfer profile (52) over the chamfer width plus the
// drop its rule gives (rule 0 tan(90 - taper) x chamfer offset, 1 the
// chamfer offset), the rounding profile (56) over the chamfer width plus
// the tool's corner radius, which also serves as the chamfer offset; other
// types as Path2AxisProfile. Contours from curves are raised by the drop.
// One pass set of ceil(side width / side step) steps, the pass count
// written into the caller's stepCount; the rest of the caller's block is
// not written. With bits 0 or 1 of the bridge options, tabs on the lowest
// levels (Path2AxisBridgesAdd) at the bridge points handed out with the
// curve regions, else evenly spaced. With the link check on, the links are
// checked against the caller's set-up, else the part when it holds a mesh
// or shell, else the contours extruded. ERR_BAD_ARG for a missing tool,
// block, set-up address or document, for neither regions nor features, and
// for a chamfer width or offset that is not a number with types 52 and 56;
// ERR_TOL_TOO_SMALL; ERR_CHAMFER_TAPER for taper rule 0 with a taper
// outside (1e-6, 90) degrees, before anything is built; ERR_NOTHING_TO_CUT
// when the avoid regions leave nothing (also when they are the only
// regions). The set-up is freed and its pointer cleared; on failure the
// document is cleared. `unused` is not read.
constexpr ErrorKind ERR_CHAMFER_TAPER = -1013;
ErrorKind Path2AxisProfileFeatures(CProgressMonitor* monitor, int32_t type, const void* unused, const Stock_t* stock,
                                   Geom_t* part, const GeomSet_t* curveSet, const MTool_t* tool,
                                   MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                                   const MopClearance_t* clearance, ProjSetup_t** setup, TraceListNode_t** regions,
                                   const CMopMachFeatures* features, ClsDocument_t* doc);

// The engraving operation (type 40 for its entry record): the tool centre
// follows each curve (no offset) at cut levels from the curve's top down
// (rough depth and step-down, then finish depth and step-down), every level
// of a curve before the next curve. Between levels and curves the tool steps
// down where it stands (a FEEDFACTOR_CUT move, with the every-level flag 0
// and the next start within the tolerance), ramps down along the curve
// (entry mode 2 with a ramp angle) or goes through the clearance plane.
// Cut side 1 reverses every curve; cut type 0 reverses a curve after each
// of its levels. Avoid regions among the curves trim the others. Without
// curves the single hole feature of the list gives one plunge point per
// placement at the hole depth. The tolerance is the inside tolerance, or
// the chord tolerance when that is not above 1e-6. With the link check on,
// the links are tested with a flat tool of the engraving tool's radius
// against the part, or the curves extruded. While the passes are linked
// with a ramp entry the caller's engage type is 0; it is restored on every
// way out. ERR_BAD_ARG for a missing tool, block or document, for neither
// curves nor a hole feature and for a curve with a coordinate that is not a
// number; ERR_NOTHING_TO_CUT when the avoid regions leave nothing;
// ERR_FAILED for a hole without points. On failure doc is cleared.
ErrorKind Path2AxisEngrave(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                           const Tool_t* tool, const MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                           const MopClearance_t* clearance, const TraceListNode_t* curves,
                           const CMopMachFeatures* features, ClsDocument_t* doc);
// The milling tool that stands in for a knife while its path is engraved: a
// vee "Temporary" of the blade's width, its flutes half the blade's length,
// tapered 0.5 degrees, in a wrapper with the knife's holder. ERR_EMPTY for
// no tool or a specific tool without its record; ERR_BAD_ARG for another
// family, another specific tool, or a blade without width or length.
ErrorKind Path2AxisKnifeStandIn(const Tool_t* knifeTool, Tool_t** out);
// Engraving with a drag knife: the curves engraved with the stand-in at the
// top offset as the rough depth (on a copy of the block), then the document
// converted for the knife (ClsKnifeCompensate) with the record filled in its
// field order: the knife's edge offset, the lift height (the stock's top
// less the rough depth, else the clearance block's height by its mode), the
// knife value (the swivel limit, degrees) and 0.035 and 0.07 in the two
// reserved places. An edge offset of 0 leaves the engraved document as it
// is. The failures of Path2AxisKnifeStandIn and Path2AxisEngrave; a failed
// conversion clears the document.
ErrorKind Path2AxisKnifeEngrave(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                                const GeomSet_t* curveSet, const Tool_t* tool, const MopGlobalParams_t* global,
                                MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                                const TraceListNode_t* curves, const CMopMachFeatures* features, ClsDocument_t* doc);

// ---- Round holes milled ------------------------------------------------------
// Failures of the hole drivers beside ERR_HOLE_DIAMETER (TAHHolePocket.h)
// and ERR_STEPOVER (Path3Axis.h): a depth of 0 or less without the
// projection flag; a pitch given as 0 or a ramp angle outside (0, 90]
// degrees; curves that give no usable hole.
constexpr ErrorKind ERR_HOLE_DEPTH = -37;
constexpr ErrorKind ERR_HOLE_PITCH = -38;
constexpr ErrorKind ERR_NO_HOLE = -63;

// Hole pocketing: every hole of the curves (one per closed curve, arc or
// point; `curves` may be null) and of the hole features of the first list
// (their circles at the hole depth of the block, in each reference's
// frame), in the block's trace order, is cleared level by level from its
// top: a helix of the engage block's helix diameter down from the level
// above, a spiral out to the wall less the tool, the finish circle when
// the residual pass flag asks for it. Curve holes start at the curve's
// height (top mode 1: its middle point's height plus the depth; 2: the
// absolute top) and go the depth (MopHoleOperationDepth) down; their
// diameter is the curve's with MopDiameterFromGeometry, else
// MopHoleDiameter. The step-down type gives the number of levels; the step
// type the spiral's stepover (a count of passes is refused with
// ERR_STEPOVER: a round hole gives it no extent). A helix wider than a
// hole's cut diameter is narrowed for that hole alone; the caller's block
// keeps the diameter set. Unless the corner-rounding option is on, every
// helix pass is written between "HELIX" "START" and "END" with its HELIX
// (pitch, depth) and HPARMS (centre, axis (0, 0, -1) for a clockwise
// direction, helix radius) records, every spiral likewise with SPIRAL
// (stepover, radial width) and SPARMS (centre, axis, cut radius). Holes
// narrower than the tool, open curves with no centre to take and feature
// circles that are not circles are skipped. Then the passes are linked
// through the clearance plane (checked against the set-up, the part or the
// holes extruded with the link check on). ERR_BAD_ARG (not traced) without
// the tool, global or clearance block, or without curves and features;
// ERR_BAD_ARG (traced) without the engage block or the document, or for a
// diameter, depth or pitch that is not a number; ERR_TOL_TOO_SMALL;
// ERR_HOLE_DIAMETER for a diameter field not wider than the tool;
// ERR_STEPOVER; ERR_HOLE_DEPTH; ERR_HOLE_PITCH; ERR_NO_HOLE when the curves
// give no hole or none is usable; ERR_FAILED for features but no hole
// circle; ERR_CANCELLED. The set-up is freed and its pointer cleared; on
// failure the document is cleared.
ErrorKind Path2AxisHolePocket(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                              const GeomSet_t* curveSet, const MTool_t* tool, MopGlobalParams_t* global,
                              MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                              ProjSetup_t** setup, const TraceListNode_t* curves, const CMopMachFeatures* features,
                              ClsDocument_t* doc);
// Hole profiling: the wall of every hole (a circle or arc of the curves, a
// point as the centre of a hole of the diameter field, a feature circle)
// finished with one helix along the wall less the tool from the top to the
// bottom and a full circle there, with the profile leads of the engage
// block (type 35) measured against the wall. The same inputs, settings
// and failures as hole pocketing, without the step and step-down settings
// (one level at the bottom); open curves that are not arcs are skipped;
// the HPARMS radius is the pass radius.
ErrorKind Path2AxisHoleProfile(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                               const GeomSet_t* curveSet, const MTool_t* tool, MopGlobalParams_t* global,
                               MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                               ProjSetup_t** setup, const TraceListNode_t* curves, const CMopMachFeatures* features,
                               ClsDocument_t* doc);

// Thread milling: a thread in every hole (internal) or on every boss
// (external) of the curves (a curve's start point, or a closed curve's
// centroid, the thread's axis; the thread diameter the wall) and of the
// features (a hole's largest radius at the hole depth; a cylindrical boss's
// radius and height, which set the caller's outside flag). The tool runs
// one helix of the thread's pitch per radial pass (clockwise for thread
// sense 0, run from the bottom up when the sense and the direction ask for
// it), the last pass at the wall radius less (internal) or plus (external)
// the tool radius, with the profile leads of the engage block measured
// against the wall circle (TraceProfileLeadMoves); both arc radii are set
// in the caller's block for each pass (pass radius less or plus the lead
// offset) and, for approach kind 3, the approach and departure angles (90
// internal, 0 external). With the pitch given the depth is rounded down to
// whole pitches (in the caller's block for curve threads); without, the
// pitch is the depth over the turn count. Several radial passes (the cut
// type nonzero): step type 4 ceil(100 / percent) of them, 0 the step count,
// any other one pass; spread over the radial depth. Each helix pass is
// written between "HELIX" "START" and "END" (unless the corner-rounding
// option is on) with its HELIX (pitch, depth) and HPARMS (centre, the axis
// of its turn, pass radius) records. The links are checked with a flat mill
// of the tool's radius against the part when it has content.
// ERR_BAD_ARG (not traced) without the tool or a block, or without curves
// and features; ERR_BAD_ARG (traced) without the document, for an outside
// flag other than 0 and 1, or a value that is not a number;
// ERR_TOL_TOO_SMALL; ERR_HOLE_DIAMETER for a cut diameter at most 1e-6, a
// turn count below 1 or a radial depth beyond the cut diameter; ERR_HOLE_DEPTH
// for a depth of 0 or less without features; ERR_HOLE_PITCH for a pitch given
// as 0; ERR_NO_HOLE for curves that give no trace; ERR_FAILED for features
// that give no thread or are neither hole nor boss; ERR_CANCELLED.
ErrorKind Path2AxisThreadMill(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                              const GeomSet_t* curveSet, const MTool_t* tool, MopGlobalParams_t* global,
                              MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                              const TraceListNode_t* curves, const CMopMachFeatures* features, ClsDocument_t* doc);

// The part and the projection context the links of a curve driver are
// checked against: the part when it holds meshes or shells, else the curves
// extruded (into *madePart); a flat tool "Temp" of the tool's diameter (its
// radius at least 20 tolerances), a set-up over it and a context sinking into
// *positions. What cannot be made leaves *context null: the links go
// unchecked. The outputs are the caller's to free.
void Path2AxisCurveLinkContext(CProgressMonitor* monitor, double tolerance, const Tool_t* tool, Geom_t* part,
                               const TraceListNode_t* curves, Geom_t** madePart, ProjSetup_t** setup,
                               Array_t** positions, ProjContext_t** context);

// ---- Parts for link checks and positions (no caller among the drivers) ----
// Each adds meshes to *geom, created (kPath2AxisGeomMetric,
// kPath2AxisGeomSource) on the first mesh when null. ERR_BAD_ARG for a
// missing input or a distance or tolerance that is not finite.

// The boundaries of the ring's nodes as polylines at the tolerance, nested
// and meshed as one planar region at their height; then the same for the
// child ring of every child node (every second depth).
ErrorKind Path2AxisGeomFromNestFaces(double tolerance, const TraceNestNode_t* ring, Geom_t** geom);
// For every distinct start height of the list: copies of the traces
// starting at or above it (within kPath2AxisLevelTie) set to it, as
// polylines joined end to end, gaps closed at the tolerance, nested, every
// top region meshed at half the tolerance.
ErrorKind Path2AxisGeomFromLevelFaces(double tolerance, const TraceListNode_t* list, Geom_t** geom);
// Per contour at the chord tolerance: a closed clockwise contour is a region
// of its own; a closed counter-clockwise one an island in the rectangle of
// its box grown by distance; an open one closed by its offset by distance
// (the longest piece, reversed and joined on). Each meshed at its height.
ErrorKind Path2AxisGeomAroundCurves(double distance, const TraceListNode_t* list, Geom_t** geom);
// The tree's boundaries at the chord tolerance, every top region inside a
// rectangle of its box grown by distance plus twice (X) and three times (Y)
// the chord tolerance, nested again and meshed as one planar region.
ErrorKind Path2AxisGeomAroundRegions(double distance, const TraceNestNode_t* tree, Geom_t** geom);
// The part the face driver's links are checked against: the tree's
// boundaries at the chord tolerance; around every top region a rectangle of
// its box grown by the lead value (when that exceeds twice the chord
// tolerance) and one grown by the tool reach plus the lead value, both at
// the top of the region's box; all nested again, the regions inside the
// lead band lifted to the top, meshed as one planar region. ERR_BAD_ARG
// for a null ring (or geometry address, or a value not finite).
ErrorKind Path2AxisFaceLinkGeom(double tolerance, double toolReach, double leadValue, const TraceNestNode_t* ring,
                                Geom_t** geom);
// A copy of the list without its avoid regions and then without its
// start-point curves (ERR_NOTHING_TO_CUT when either step leaves nothing),
// its level faces meshed into *geom; *work receives the rest, *removed the
// curves taken out (avoid regions first). The list is not changed.
ErrorKind Path2AxisSplitAvoidAndStartCurves(double tolerance, const TraceListNode_t* list, TraceListNode_t** work,
                                            TraceListNode_t** removed, Geom_t** geom);
// The tool of the set-up at the point: the result cleared and given the
// point, then the tool dropped there through a context over the short
// diagonal segment through the point ((inside + outside tolerance) x sqrt 2
// to either side). ERR_BAD_ARG for a missing set-up, point or result.
ErrorKind Path2AxisPositionAtPoint(ProjSetup_t* setup, const Vec3_t* point, TposResult_t* out);

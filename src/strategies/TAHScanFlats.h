// Flat areas of horizontal finishing: the floor inside each finishing
// contour, less the contours of its own level and of the levels just above
// and below that lie inside it, filled with offset pocketing passes,
// projected onto the part and hung on the contour's node as pass lists,
// chained along the contour by pieces of it. A contour so cleared is tagged
// kTahScanContourReplaced: the stack output writes its leads and pass lists
// in its place.
//
// Nodes are finishing contour nodes (TAHScanStacks.h): a contour as
// boundary, the contour below as first child. Their contours, and whatever
// contours the levels still hold, are the holes' candidates; the level of a
// contour is the one whose height equals its start height within
// kTahFlatsLevelMatch. The floor inside a contour lies between its level
// and the next level on the side of the hollow (below for a contour round a
// pocket, above for one round a boss, told by the tool's height just inside
// it): that level's contours in it are holes even where they run along it,
// those of the level on the other side only where they leave it. The holes
// taken from other levels are cut at the floor too (moved off their walls
// by the tolerance and projected, the runs between the two levels kept):
// their own cuts run at their own level. The offset and pocketing work on copies: the
// contours are never changed, except for the tag of one whose floor was
// cleared. A node whose floor fails keeps its contour untagged and the
// failure is returned; pass lists already hung on other nodes stay.
//
// Projection: a ring of TposResult_t (kPathProjectReserve reserved) filled
// by a polyline projector over the set-up through PathProjectAppendPoint.
// Answers: ERR_BAD_ARG for a stepover below kPocketMinStepover or not
// finite, a tolerance not a positive finite number, a limit that is NaN, a
// null set-up, tool or part; ERR_CANCELLED when the monitor cancels.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "position/Proj.h"
#include "position/ProjPolyline.h"
#include "trace/trace.h"
#include "trace/tracePositions.h"
#include "trace/tracenest.h"

// Start heights within this of a level's height lie on that level.
constexpr double kTahFlatsLevelMatch = 1e-14;
// The floor region is offset by this share of the stepover first.
constexpr double kTahFlatsFirstOffset = 0.75;
// Pass groups are linked within this many stepovers.
constexpr double kTahFlatsLinkStepovers = 2.0;
// Projected passes are thinned at this share of the sum of the inside and
// outside tolerances.
constexpr double kTahFlatsThinShare = 0.25;
// The inside test's point lies this many chord tolerances beside the
// candidate.
constexpr double kTahFlatsSideReach = 1.3;
// Whether a contour bounds material is probed this many chord tolerances
// (at least the tolerance) inside it, along a probe this long.
constexpr double kTahFlatsProbeChords = 10.0;
constexpr double kTahFlatsProbeLength = 1e-3;

// Clears the flats of every node of the ring and of their children.
// allContours 0 leaves contours with free-edge vertices (and holes with
// them) alone; passMode orients the passes (TahOffsetOrientTree kinds);
// passes whose projection rises above topLimit are dropped with their whole
// group, those reaching below bottomLimit are lifted onto it. clearanceZ is
// not read (the output links through it). The containment (may be null)
// clips the floor regions. Nothing for a null ring.
ErrorKind TahScanClearFlats(CProgressMonitor* progress, int32_t allContours, int32_t passMode, double stepover,
                            double tol, double bottomLimit, double topLimit, double clearanceZ, ProjSetup_t* setup,
                            TahLevel_t* levels, TraceNestNode_t* containment, TraceNestNode_t* nodes);

// The candidate contours of the levels: for every level of the ring, in
// order, the contours still in its list and those of the nodes whose start
// lies on it. Built by TahScanClearFlats.
struct TahFlatsLevels_t;

// The worker: the same values with the ring and projector made, the level
// candidates, over the ring of nodes and their children.
ErrorKind TahScanClearFlatsTree(CProgressMonitor* progress, int32_t allContours, int32_t passMode, double stepover,
                                double tol, double bottomLimit, double topLimit, ProjSetup_t* setup,
                                const TahFlatsLevels_t* levels, Ring_t* ring, ProjPolyline_t* polyline,
                                TraceNestNode_t* containment, TraceNestNode_t* nodes);

// *inside 1 when the candidate lies in the outer contour: its XY box inside
// outerBox, and a point kTahFlatsSideReach x chordTol beside the first of
// its segments that answers (segments whose start is a wall vertex,
// TRACE_VF_KIND1, are skipped; a point outside tries the next segment) on
// the candidate's own inner side (left of a counter-clockwise candidate,
// right of a clockwise one) inside the outer contour or on it. side -1
// puts the point on the candidate's outer side instead: a candidate that
// runs along the outer contour is then not inside it.
ErrorKind TahScanTraceInsideRegion(double chordTol, const Trace_t* candidate, const Trace_t* outer,
                                   const Box_t* outerBox, int32_t* inside, int32_t side = 1);

// A pass group of one floor, with where it joins its outer contour: the
// length along the contour to the point nearest its first pass's start.
struct TahScanPassGroup_t {
  TraceListListNode_t* group;  // owned while the group is being chained
  const Trace_t* outer;        // borrowed
  TracePosition_t join;        // on outer
  double along;
  int32_t empty;  // 1 for a group without passes
};
// qsort compare of two TahScanPassGroup_t pointers: groups without passes
// last, else by the length along the contour.
int TahScanCompareGroupPosition(const void* a, const void* b);
// The groups (a list of pass lists) ordered along the outer contour, each
// after the piece of the contour (code PATH_SEG_CUT) from where the one
// before joined it (the contour's start for the first) to where it joins;
// after the last, the piece from there to the contour's end. The list is
// rebuilt in place.
ErrorKind TahScanChainPassGroups(Trace_t* outer, TraceListListNode_t** groups);

// The single steps of the floor clearing. Every pass group (a list of pass
// lists) closed by a cut (PATH_SEG_CUT) from its last point back to its
// first, where they lie apart.
ErrorKind TahScanCloseGroupLoops(TraceListListNode_t* groups);
// The passes of every group projected onto the part through the set-up: a
// group with a pass that projects to nothing or rises above topLimit is
// dropped whole, a pass reaching below bottomLimit is split there, the
// projections thinned at kTahFlatsThinShare x (inside + outside
// tolerance). ERR_BAD_ARG for a missing handle, set-up, tool or part and a
// limit that is NaN; after a failure the groups not yet projected stay as
// they were.
ErrorKind TahScanProjectGroups(CProgressMonitor* progress, double bottomLimit, double topLimit, ProjSetup_t* setup,
                               TraceListListNode_t** groups);

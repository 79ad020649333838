// Turning pass lists: passes moved towards the part, consecutive passes
// joined where the straight link between them stays clear of the part, the
// passes of a region's nest gathered into its own list of pass groups, and
// the side from which a linking pass is entered.
//
// A region node's pass groups are its traceLists (trace/tracenest.h); each
// pass is a TraceListNode_t whose trace's ring tag is its producer's tag and
// whose entryKind these functions set (kTurnEntryLeft, kTurnEntryRight).
#pragma once

#include <cstdint>

#include "cls/MopRecord.h"
#include "tools/TTool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"

// The most lines (plunges, facing steps) a pass generator lays across the
// extent of its regions, or takes as a count: a step that would lay more is
// taken for a mistyped one and refused with TURN_ERR_STEP.
constexpr int32_t kTurnMaxPassLines = 10000;

// Entry kinds of a pass before a deciding pass, and the tag of the pass
// whose position decides it.
constexpr int32_t kTurnEntryLeft = 203;
constexpr int32_t kTurnEntryRight = 204;
constexpr int32_t kTurnDecidingTag = 202;

// Every trace of the list moved by distance towards the part: -y outside,
// +y inside, -x on the face; other sides leave them. A null list is left
// alone. ERR_BAD_ARG for a null block or a distance that is not finite.
ErrorKind TurnShiftPasses(const MopTurnParams_t* params, double distance, TraceListNode_t* list);

// Joins passes whose straight link stays clear of the part region
// (TurnLinkIsClear, at most maxLink long) and whose traces carry the same
// tag: within each group each pass onto the last kept one, then, group by
// group, the last pass of a group onto the last kept pass of the group
// before it. A joined pass's vertices are appended to the kept trace and
// its node freed; a group left empty is freed. ERR_EMPTY for a null handle;
// a failed append stops with its code, the groups done so far changed, every
// node still in exactly one list.
ErrorKind TurnMergePasses(const Trace_t* part, double maxLink, TraceListListNode_t** groups);

// The passes of every node of the region node's nest (its innerNest ring, in
// order) as pass groups (TurnNestToPassList) appended, in order, to the
// region node's own pass groups; the nest nodes' lists are left empty. A
// null node does nothing.
ErrorKind TurnCollectNestPasses(TraceNestNode_t* node);

// For each pass group of the region node, the first pass tagged
// kTurnDecidingTag that follows another pass R decides R's entry kind by the
// side of the part it runs along: with T its unit tangent and V the unit
// direction to the part's nearest point, both at half its length,
// T.x V.y - T.y V.x above 1e-6 gives kTurnEntryRight, below -1e-6
// kTurnEntryLeft; otherwise R stays. Passes without a trace are passed over.
// A null node or part does nothing.
ErrorKind TurnPassEntrySide(const Trace_t* part, TraceNestNode_t* node);

// ---- Roughing lines, plunges and facing ----------------------------------

// The line pattern of the region library (TahCutPatternLines) over every
// material region of the tree, without corner blending: cornerDistance is
// its tolerance (not read without blending), modeA its one-way flag, modeB
// its pattern, passThrough, linkMode its boundary pass, modeC its cut
// direction, then the angle and the two steps. The two trailing pointers are
// not read. A null tree does nothing.
ErrorKind TurnCutPatternLines(double cornerDistance, int32_t modeA, int32_t modeB, double passThrough, int32_t linkMode,
                              int32_t modeC, double angle, double step, double step2, const void* unused1,
                              const void* unused2, TraceNestNode_t* tree);

// Roughing lines, one way, for the side of the block: along the axis
// outside and inside, across it on the face, running towards +x (+y on the
// face) with cutDirection 1 and the other way otherwise. The step is
// stepDistance with stepMode 1, otherwise the extent of the tree's first
// region across the lines divided by stepCount. Each region's pass groups
// are replaced. A line's end is then cut back, and its start moved on, to
// where the straight way out towards the stock side (+y outside, -y inside,
// +x on the face), the retract after it and the approach before it, crosses
// no wall of its region short of the region's far side that is not on the
// stock (TurnCodes.h marks): under an overhang of the part it would rise
// through the part. A line with nothing left goes. A null tree does nothing; ERR_BAD_ARG for a null block or a
// side other than 0, 1, 2; TURN_ERR_STEP for a count below 1 where it is
// used, a step that is not finite or not above 1e-6, or one that would lay
// more than kTurnMaxPassLines lines across the tree's regions (a count above
// it included).
ErrorKind TurnLinePasses(const MopTurnParams_t* params, const void* unused, TraceNestNode_t* tree);

// Plunge lines for grooving: radial (outside and inside) or axial (face).
// patternAngle is written into the block (90, 270, 0 degrees by side). The
// step by grooveStepMode: 0 grooveStepPercent of the tool's insert width,
// 1 grooveStepDistance, 2 the extent of the tree's first region along the
// plunge row divided by grooveCount. startFlag 0 gives pattern 3, any
// other pattern 0. A null tree does nothing; codes as TurnLinePasses (a
// grooveCount below 1 under mode 2; more than kTurnMaxPassLines plunges).
ErrorKind TurnPlungeLinePasses(MopTurnParams_t* params, const TTool_t* tool, int32_t startFlag, TraceNestNode_t* tree);

// Facing passes over the region (TahCutPatternFacingTree): both ways with
// facingZigzag; otherwise one way, the direction code taken from the first
// edge-kind run of the region's boundary against cutDirection, and with
// code 1 the caller's boundary trace reversed in place. The step is
// stepDistance with stepMode 1, otherwise the boundary's extent divided by
// stepCount (the tolerance on sides other than 0, 1, 2). A null node does
// nothing; ERR_BAD_ARG for a null block; TURN_ERR_STEP as TurnLinePasses.
ErrorKind TurnFacingPasses(double tolerance, const void* unused, const MopTurnParams_t* params,
                           TraceNestNode_t* node);

// Pass output into CL documents: the conventions the output steps share (the
// tool axis, the scratch arrays of the linking), the appending of traces,
// pass lists and tool positions with three-move links between passes, the
// cutter-compensation output of pass lists, and the nest and level trees.
//
// Every operation here appends at the end of the document. A link between
// two passes is RETRACT straight up to a given height, TRANSFER across and
// ENGAGE straight down (PathOutputRetractTransferEngage); each pass starts
// under a CUT marker or the marker of its path code. A pass is a
// TraceListNode_t: its trace, its path code in segmentCode and its
// compensation code in entryKind (PathOutputCompCode).
//
// Failures are traced once with the module's source name and returned as
// they come; what was appended before a failure stays in the document.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "position/Tpos.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// A pass node or call handed no trace.
enum : ErrorKind { ERR_PATH_OUTPUT_NO_TRACE = -34 };

// The "up" of every lift, lead and side normal of the output, handed to the
// GOTO builders.
inline constexpr Vec3_t TOOL_AXIS = {0.0, 0.0, 1.0};

// Capacities and growth steps of the scratch arrays.
constexpr int kPathOutputPositionsCapacity = 500;
constexpr int kPathOutputLeadCapacity = 20;

// Two pass ends closer than this (3D for a link, XY for a continuation) are
// one point: no link between them.
constexpr double kPathOutputSamePoint = 1e-6;
// An arc of a pass whose radius is at or below this (millimetres; its inch
// figure in an inch document) is written as the straight moves through its
// points: a control refuses such an arc as a circle (its centre is lost in
// the program's last decimal), and the lines stay within the radius of it.
constexpr double kPathOutputArcRadiusMinMm = 0.02;
// Two points or tool positions closer than this are not moved between.
constexpr double kPathOutputZeroMove = 1e-14;
// A pass starting more than this below the current point is entered under a
// FEEDFACTOR_CUT marker.
constexpr double kPathOutputPlungeDrop = 0.002;
// A gap of positions shorter than this share of the step distance is crossed
// by a straight move.
constexpr double kPathOutputGapShare = 0.1;
// The alternating nest links passes farther apart than this many distances.
constexpr double kPathOutputNestLinkFactor = 1.5;

// Compensation codes of a pass (the entryKind of its node): what the
// cutter-compensation output writes before and after its moves.
enum PathOutputCompCode : int32_t {
  PATH_COMP_LEFT_RETURN = 203,   // LEFT; the pass reversed and OFF at the list's end
  PATH_COMP_RIGHT_RETURN = 204,  // RIGHT; as 203
  PATH_COMP_LEFT = 205,          // LEFT, left on
  PATH_COMP_RIGHT = 206,         // RIGHT, left on
  PATH_COMP_OFF = 207,           // OFF before the pass
  PATH_COMP_LEFT_TRANSITION = 208,   // LEFT; OFF after the next transition pass
  PATH_COMP_RIGHT_TRANSITION = 209,  // RIGHT; as 208
};

// The path code of a transition pass at cutting height.
constexpr int32_t kPathOutputTransitionCode = 102;
// The path code of a ramp along a contour.
constexpr int32_t kPathOutputRampCode = 107;

// Link state kept by callers across passes: nothing written yet, the last
// pass just written, a link needed before the next pass.
enum PathOutputLinkState : int32_t {
  PATH_LINK_NONE = -1,
  PATH_LINK_WRITTEN = 0,
  PATH_LINK_NEEDED = 1,
};

// ---- Scratch arrays ----------------------------------------------------------

// Creates the four arrays of one linking (positions of TposResult_t, lead
// points, entry lift and exit lift of Vec3_t) in this order through their
// handles; stops at the first failure and returns its code, the arrays made
// so far left in their handles for PathOutputLinkArraysFree.
ErrorKind PathOutputLinkArraysCreate(Array_t** positions, Array_t** leadPoints, Array_t** entryLift,
                                     Array_t** exitLift);
// Frees the four arrays (null ones skipped) and clears the handles.
void PathOutputLinkArraysFree(Array_t** positions, Array_t** leadPoints, Array_t** entryLift, Array_t** exitLift);

// ---- Traces and positions ----------------------------------------------------

// RETRACT to (from.x, from.y, height), TRANSFER to (to.x, to.y, height),
// ENGAGE to `to`; nothing when the two points are within 1e-6. The height is
// not compared with the points and the directions are not read.
ErrorKind PathOutputRetractTransferEngage(const Vec3_t* from, const Vec3_t* fromDirection, const Vec3_t* to,
                                          const Vec3_t* toDirection, double height, ClsDocument_t* doc);
// 1 when the arc through start, mid and end has a radius of at most
// kPathOutputArcRadiusMinMm in the document's units (TolIsMetric): it is
// written as the straight moves through its points. 0 for a line or nulls.
int32_t PathOutputArcTooSmall(const Vec3_t* start, const Vec3_t* mid, const Vec3_t* end);
// The moves of a trace: a GOTO to every segment start, a CIRCLE for an arc
// (three records for a full circle; GOTOs through its points for an arc too
// small), a GOTO to the end. *current becomes the
// trace's end and *direction the direction of its last step (kept through
// segments of no length). ERR_PATH_OUTPUT_NO_TRACE for a null trace.
ErrorKind PathOutputTraceMoves(const Trace_t* trace, Vec3_t* current, Vec3_t* direction, ClsDocument_t* doc);
// One trace after the document's motion: a CUT marker into a document
// without motion, a link through the height and a CUT marker when the trace
// starts more than 1e-6 (XY) from the motion's end, nothing between them
// otherwise (also when it starts lower); then its moves.
ErrorKind PathOutputTrace(double height, const Trace_t* trace, ClsDocument_t* doc);
// Every pass of a circular list in order, each under the marker of its path
// code, linked as PathOutputTrace links.
ErrorKind PathOutputTraceRing(double height, const TraceListNode_t* passes, ClsDocument_t* doc);
// Every pass of a list in order under a CUT marker, each after the first
// (or after the first written before, by *linkState) linked from the current
// point (the tool position of *current) through the height.
ErrorKind PathOutputTraceList(const TraceListNode_t* passes, double height, TposResult_t* current,
                              int32_t* linkState, Vec3_t* direction, ClsDocument_t* doc);
// The valid tool positions of a ring (payloads TposResult_t) in order: a run
// of consecutive valid positions is a pass of GOTOs; after a gap (or at the
// start, *state 1) the next position is reached from *last by a GOTO when it
// stands at the same XY, else by a link through the height, and starts a CUT.
// *last and *state carry over to the next call.
ErrorKind PathOutputPositionRing(double height, TposResult_t* last, int32_t* state, Vec3_t* direction,
                                 const Ring_t* positions, ClsDocument_t* doc);
// The valid tool positions of an array (TposResult_t) as GOTOs under
// `marker`; after a gap of invalid positions a position farther than 0.1 x
// distance (XY) from the document's last linear move is reached by a link.
// *markerState is the code of the marker the last GOTO went under.
ErrorKind PathOutputPositionArray(double distance, int32_t marker, double height, int32_t* markerState,
                                  const Array_t* positions, ClsDocument_t* doc);

// ---- Cutter compensation and trees -------------------------------------------

// The passes of a list of pass lists with the cutter-compensation commands
// of their compensation codes: marker first when not -1, a CUT marker unless
// the feed in force is a FEDRAT flagged 1, then per pass a link (or a step
// to its start), its path code's marker when it changes, the commands, its
// moves. A pass whose zero-length segments cannot be removed, or which
// vanishes with them, is skipped. flag is not read; *traceCount (may be
// null) counts the passes written.
ErrorKind PathOutputTraceCutcom(int32_t marker, int32_t flag, double height, TraceListListNode_t* holders,
                                int32_t* traceCount, ClsDocument_t* doc);
// The pass lists of every node of a nest list with PathOutputTraceCutcom,
// then those of every second level below (the islands between skipped).
// a, b and c are handed down and not read.
ErrorKind PathOutputTraceTree(int32_t marker, TraceNestNode_t* nodes, double height, int32_t a, int32_t b,
                              int32_t c, ClsDocument_t* doc);

// Level regions under ZLEVEL markers: each node of *nodes with a trace is
// written bottom-up when its first child starts higher than it, else
// top-down; a node without a trace has the traces of its pass lists written
// under one ZLEVEL. A node or pass without a trace is passed over; every
// other failure is returned. a and b are not read.
ErrorKind PathOutputLevelRegions(int32_t a, double height, int32_t b, TraceNestNode_t** nodes, ClsDocument_t* doc);
// ZLEVEL, the node's trace, the traces of its pass lists, then each child
// the same way.
ErrorKind PathOutputLevelTreeTopDown(int32_t a, double height, int32_t b, TraceNestNode_t* parent,
                                     TraceNestNode_t* node, ClsDocument_t* doc);
// Each child first, then the traces of the node's pass lists, then ZLEVEL
// and the node's trace.
ErrorKind PathOutputLevelTreeBottomUp(int32_t a, double height, int32_t b, TraceNestNode_t* parent,
                                      TraceNestNode_t* node, ClsDocument_t* doc);
// ZLEVEL and the node's trace.
ErrorKind PathOutputLevelNodeTrace(int32_t a, int32_t b, double height, int32_t c, TraceNestNode_t* node,
                                   ClsDocument_t* doc);
// When the node's first pass list holds passes: ZLEVEL and the traces of
// all its pass lists.
ErrorKind PathOutputLevelNodeLists(TraceNestNode_t* node, double height, ClsDocument_t* doc);

// A nest from the inside out: each child (recursively), then the node's
// trace, each pass under a CUT marker. A pass is linked through the height
// from the current point (the tool position of *current) when it starts
// farther than 1.5 x distance (XY) and a pass was written before or the node
// has more than one child. The traces of a level are written reversed when
// `reversed` is set (and turned back after); with keepDirection 0 `reversed`
// flips from level to level.
ErrorKind PathOutputNestAlternating(TraceNestNode_t* node, int32_t keepDirection, double distance,
                                    int32_t reversed, double height, TposResult_t* current, int32_t* linkState,
                                    Vec3_t* direction, ClsDocument_t* doc);

// The geometric view of a document's motion: a cursor over a stretch of
// records, searches for the next or previous record of a kind, walking by
// path length, the travel directions and inner angle at a vertex, sharp
// corners, and the corner feed reduction that slows the feed near sharp
// corners with FEED CHANGE records (and takes them out again). Also the
// small arc operations: tangents, length and extent box of a CIRCLE.
//
// Path length: a linear move measures the straight distance from the linear
// move before it; a CIRCLE its radius times its sweep from the linear move
// before it to the one after it (a full turn when the two coincide).
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "tools/Tool.h"

// A view of the stretch first..last (both included) of a document.
struct ClsCursor_t {
  ClsDocument_t* document;
  CLSToolOp_t* first;
  CLSToolOp_t* last;
  CLSToolOp_t* current;
};

// Corner feed reduction settings.
struct ClsCornerFeedParams_t {
  uint8_t enabled;
  double before;      // path distance before a corner where the reduced feed starts
  double after;       // path distance after a corner where the feed is restored
  double minGap;      // corners this close share one reduced zone
  double factor;      // feed factor of the reduced zone
  double angleLimit;  // degrees: a vertex is sharp at or below this + 0.1
  double window;      // segments this short next to a vertex are stepped over
  double maxWindow;   // more than this stepped over: no directions
};

// A test on a record with the caller's context.
using ClsRecordTest = int32_t (*)(const CLSToolOp_t* record, const void* context);

// The first record from first (included) to end (excluded) the test
// accepts; null when none or first is end.
CLSToolOp_t* ClsRangeFindFirst(CLSToolOp_t* first, const CLSToolOp_t* end, ClsRecordTest test, const void* context);
// Walking next (prev) from current: up to last (first) when the cursor has a
// document and last, else round the ring back to current.
CLSToolOp_t* ClsCursorFindNext(const ClsCursor_t* cursor, ClsRecordTest test, const void* context);
CLSToolOp_t* ClsCursorFindPrev(const ClsCursor_t* cursor, ClsRecordTest test, const void* context);
CLSToolOp_t* ClsCursorNextMove(const ClsCursor_t* cursor);
CLSToolOp_t* ClsCursorPrevMove(const ClsCursor_t* cursor);
// The nearest record of the type before the record, not before the head.
CLSToolOp_t* ClsFindPrevOfType(const ClsDocument_t* doc, const CLSToolOp_t* record, int32_t type);
// The first COMMAND from start (the head when null) with the major word.
CLSToolOp_t* ClsFindCommand(const ClsDocument_t* doc, CLSToolOp_t* start, const char16_t* major);

// From a GOTO current: the farthest GOTO up to last (down to first) whose
// path length from current is at most d; null when current is no GOTO.
CLSToolOp_t* ClsCursorSkipAhead(const ClsCursor_t* cursor, double d);
CLSToolOp_t* ClsCursorSkipBack(const ClsCursor_t* cursor, double d);
// Forward (d >= 0) or backward: the first linear move at which the summed
// path length exceeds |d|; *d becomes that sum with d's sign. Null when the
// stretch ends first.
CLSToolOp_t* ClsCursorWalkDistance(const ClsCursor_t* cursor, double* d);
// The moves where steps over segments of at most x from the vertex stop on
// either side, and the length stepped over. -2 for a bad cursor or x.
ErrorKind ClsCursorWindow(const ClsCursor_t* cursor, double x, CLSToolOp_t** before, CLSToolOp_t** after,
                          double* length);
// Unit directions into and out of the vertex at current. -2 for a bad
// cursor, too long a window or short segments on both sides; -1 when a side
// runs off the stretch.
ErrorKind ClsCursorCornerDirections(const ClsCursor_t* cursor, const ClsCornerFeedParams_t* window, Vec3_t* in,
                                    Vec3_t* out);
// Inner angle at current in degrees (180 straight on, 0 turning back); 0
// when the directions cannot be found.
double ClsCursorCornerAngle(const ClsCursor_t* cursor, const ClsCornerFeedParams_t* window);
// Appends to corners (CLSToolOp_t pointers) the sharp vertices of the
// stretch in path order.
ErrorKind ClsFindSharpCorners(const ClsCursor_t* cursor, const ClsCornerFeedParams_t* window, ArrayPtr_t* corners);
// Slows the feed around the sharp corners of the stretch.
ErrorKind ClsCursorInsertCornerFeeds(const ClsCursor_t* cursor, const ClsCornerFeedParams_t* params);
// Takes out every FEED CHANGE with the split point before it and the arc
// rest after it.
ErrorKind ClsRemoveCornerFeeds(ClsDocument_t* doc);

// The circle through three points: centre, unit normal along
// (middle - start) x (end - middle) and radius; -12 for points in line.
ErrorKind ClsCircleFrom3Points(const Vec3_t* start, const Vec3_t* middle, const Vec3_t* end, Vec3_t* centre,
                               Vec3_t* normal, double* radius);
// Unit tangents of a CIRCLE record's arc at its ends (either out may be null).
ErrorKind ClsCircleTangents(const CLSToolOp_t* circle, Vec3_t* startTangent, Vec3_t* endTangent);
// Path length of a CIRCLE record; 0 without linear moves around it.
double ClsCircleLength(const CLSToolOp_t* circle);
// The point halfway along the arc of a CIRCLE from start to end, travelled
// counter-clockwise about its axis; a helical arc's point rises by half the
// end's height above the start's plane. End and start in one direction from
// the centre is a full turn, whose half-way point lies opposite the start.
// -2 for a null argument, -1 when the start lies on the centre.
ErrorKind ClsCircleMidPoint(const Vec3_t* start, const ClsCircle_t* circle, const Vec3_t* end, Vec3_t* mid);
// Extent of a CIRCLE record's sample points, mapped by the frame when given;
// an inverted box for other records.
ErrorKind ClsCircleBox(const CvFrame_t* frame, const CLSToolOp_t* circle, double box[6]);
// The feed of a marker's move kind from the feeds block.
double ClsMarkerFeed(int32_t marker, const ToolFeedsSpeeds_t* feeds);
// Feed factors of a milling operation type from the feeds block:
// |firstCutPercent| / 100 (A) or |feedFactorPercent| / 100 (B), at most 1;
// 1 when that is 0.001 or less, for other classes and without a block.
double ClsPercentFactorA(int32_t mopType, const ToolFeedsSpeeds_t* feeds);
double ClsPercentFactorB(int32_t mopType, const ToolFeedsSpeeds_t* feeds);
// From the element at *index, the run of consecutive elements whose payloads
// begin with the same pointer-sized word (the record of a crossing event):
// its first and last node, and *index moved past it. 1 when a run was
// found; 0 at the end of the ring or for a bad argument (nodes then null).
int32_t ClsListNextRun(const Ring_t* ring, RingNode_t** first, RingNode_t** last, int32_t* index);
// Comparator of elements that begin with a double key.
int ClsCompareSortKey(const void* a, const void* b);

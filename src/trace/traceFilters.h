// Filters and clean-ups of trace lists: dropping what is too small,
// degenerate or doubled, taking the largest trace, and removing zero-length
// segments and the closing vertex of single traces.
//
// A filter keeps the surviving nodes themselves in their order and frees a
// dropped node with its trace; the head of an emptied list is null. Lengths
// are TraceLength, areas TraceArea (closed in XY only), "closed" is
// TraceIsClosedXY.
#pragma once

#include <cstdint>

#include "trace/trace.h"
#include "trace/traceMeasure.h"

// Open traces stay when longer than minLength, closed ones when their area
// exceeds minArea.
ErrorKind TraceListDropSmall(double minLength, double minArea, TraceListNode_t** list);
// As TraceListDropSmall, a closed trace also staying when long enough.
ErrorKind TraceListDropSmallKeepLong(double minLength, double minArea, TraceListNode_t** list);
// Closed traces judged by the largest of their areas in the three coordinate
// planes.
ErrorKind TraceListDropSmall3D(double minLength, double minArea, TraceListNode_t** list);
// Open traces always stay; closed ones by area or length.
ErrorKind TraceListDropSmallClosed(double minLength, double minArea, TraceListNode_t** list);
// Closed traces of area above minArea and, when maxArea is given, not above
// it; open traces go.
ErrorKind TraceListFilterArea(double minArea, const double* maxArea, TraceListNode_t** list);
// TraceListFilterArea, noting the orientation of the traces it keeps, in
// their order, into notes (at most room of them; *count how many).
ErrorKind TraceListFilterAreaNotingOrientations(double minArea, const double* maxArea, TraceOrientationNote_t* notes,
                                               int32_t room, int32_t* count, TraceListNode_t** list);
// Traces of area above minArea and not above maxArea (0: no maximum); open
// traces count with area 0 against the maximum only, and stay.
ErrorKind TraceListFilterAreaRange(double minArea, double maxArea, TraceListNode_t** list);
// Length above minLength and not above maxLength (0: no maximum).
ErrorKind TraceListFilterLength(double minLength, double maxLength, TraceListNode_t** list);
ErrorKind TraceListDropShort(double minLength, TraceListNode_t** list);
// Keeps traces of at least two vertices and length at least minLength.
ErrorKind TraceListDropShorterThan(TraceListNode_t** list, double minLength);
ErrorKind TraceListDropDegenerate(TraceListNode_t** list);

// Consumes the list and hands out the closed trace of largest area;
// ERR_FAILED, untraced, when there is none.
ErrorKind TraceListTakeLargest(TraceListNode_t** list, Trace_t** out);
// Consumes the list and hands out the trace of largest XY box area (above 0).
ErrorKind TraceListTakeLargestBox(TraceListNode_t** list, Trace_t** out);
// Zero-length segments removed from every trace; nodes left without a trace
// are freed.
ErrorKind TraceListClean(TraceListNode_t** list);
// Degenerate traces that lie on another trace of the list are dropped.
void TraceListDropPointsOnTraces(TraceListNode_t** list);
// Every trace that occurs more than once (TraceEqualTol) is dropped entirely;
// the others survive as copies in list order.
ErrorKind TraceListRemoveDuplicates(TraceListNode_t** list, double tolerance);
// 0 when every trace is closed in XY, ERR_FAILED (untraced) at the first that
// is not.
ErrorKind TraceListAllClosedXY(const TraceListNode_t* list);

// A trace left with one vertex is destroyed and *trace cleared.
ErrorKind TraceRemoveZeroSegments(Trace_t** trace);
// The same walk begun at the segment that starts at *from (NULL: the first
// segment). *from is left at the start of the last segment walked, so that a
// trace grown at its end since can be cleaned again from there alone: the
// segments before it were found non-zero and have not changed, and the
// vertex after it may have been moved. *from is cleared when the trace is
// destroyed.
ErrorKind TraceRemoveZeroSegmentsFrom(Trace_t** trace, RingNode_t** from);
// Removes and frees the vertex after the node.
ErrorKind TraceRemoveNextVertex(RingNode_t* node, Trace_t** trace);
// Removes the last vertex when it repeats the first in XY.
ErrorKind TraceDropClosingVertex(Trace_t* trace);

// CL paths against boundaries: crossing events where a document's path
// enters or leaves a region (a boundary trace, a nest of boundaries with
// islands, or a caller's hit test), and their consumers: splitting the moves
// at the event points and turning pairs of events into traces.
//
// Events are ClsCrossing_t elements of a Ring_t in path order; a consumer
// reads them in pairs (first and second, third and fourth, ...), each pair
// bounding one stretch of the path; with the start inside the region the
// first pair is the first inside piece. An event's record is the motion
// record at the start of the move it lies on (a crossing on a straight move),
// the CIRCLE (a crossing on an arc), or the move itself (a start or end
// event). Event points are in document coordinates.
//
// The crossing searches clear the ring first and walk the linear moves; a
// CIRCLE is tested through its sample points between the moves around it
// (except by the nest search, which tests its chord), after which the chain
// restarts at the arc's end move. A path vertex on the boundary is one
// crossing, found on the move that starts there. The splitting operations make every record
// they need before they link any, so a failure leaves the document as it was.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "trace/trace.h"

struct ClsCrossing_t {
  CLSToolOp_t* record;
  Vec3_t point;  // document coordinates
};

// Appends an event. -2 for a null ring or record.
ErrorKind ClsCrossingAdd(CLSToolOp_t* record, const Vec3_t* point, Ring_t* ring);
// Appends events for the first and the last linear move. -9 for a null
// document.
ErrorKind ClsCrossingAddEnds(const ClsDocument_t* doc, Ring_t* ring);
// Events for the first and the last GOTO, CIRCLE or GOTO with axis among the
// count records from index first: a CIRCLE at the start stands for the
// linear move before it, one at the end for the linear move after it. Nothing
// when the range does not lie inside the document. -2 for a null document.
ErrorKind ClsCrossingAddRangeEnds(const ClsDocument_t* doc, int32_t first, int32_t count, Ring_t* ring);
// The ring holds two events, on records S and E. With B after S the ring
// becomes (S, B), else with A before E (A, E), each event at its record's
// point; otherwise -2.
ErrorKind ClsCrossingAddPair(const ClsDocument_t* doc, Ring_t* ring, CLSToolOp_t* recordA, CLSToolOp_t* recordB);

// Writes into *out the point to test for a world point (the boundary's plane
// and units are the caller's).
using ClsProjectFn = void (*)(const Vec3_t* world, void* data, TraceVertex_t* out);
// The path against a closed boundary trace: a start event when the first
// move lies inside or on it, an event at each crossing in order along the
// path, an end event when the last move lies inside or on it. A null
// projection tests the world points as they are. 0 for a null document.
ErrorKind ClsCrossingsWithTrace(Trace_t* boundary, const ClsDocument_t* doc, void* data, ClsProjectFn project,
                                Ring_t* ring);
// The same against the region of a list of boundaries (outer loops and
// islands), the path mapped into the frame (none: world coordinates); arcs
// are tested by their chords. *firstIndex, when 0 at the first crossing,
// receives the index (counting every record) of the record that crossing
// lies on. The boundaries are back in their own coordinates on return.
ErrorKind ClsCrossingsWithNest(const CvFrame_t* frame, TraceListNode_t* boundaries, const ClsDocument_t* doc,
                               Ring_t* ring, int32_t* firstIndex);
// A hit test on one move in world coordinates: nonzero for a hit, with the
// hit point and a value (smaller is better).
using ClsHitFn = int32_t (*)(const Vec3_t* start, const Vec3_t* end, Vec3_t* hit, double* value, void* data);
// Every hit becomes two events at the same point (an empty pair) on the
// move's record; of the hits on an arc's samples the best one counts.
ErrorKind ClsCrossingsByCallback(const ClsDocument_t* doc, void* data, ClsHitFn hit, Ring_t* ring);

// Cuts the moves at the event points: after a linear move, a copy at each
// event point of its run (points within 1e-14 of the record's own are passed
// over); an arc becomes arcs of the same circle between GOTOs at the event
// points. New records carry CLS_FLAG_SPLIT, and the events then point at
// them.
ErrorKind ClsSplitAtCrossings(Ring_t* ring, ClsDocument_t* doc);
// Inserts a GOTO (flag CLS_FLAG_SPLIT) wherever a straight move crosses the
// boundary, the moves taken into the frame (none: as they are); where a move
// ends on the boundary nothing is needed. Arcs are not split. The boundary
// is back in its own coordinates on return.
ErrorKind ClsSplitAtTrace(const CvFrame_t* frame, Trace_t* boundary, ClsDocument_t* doc);
// One trace per pair of events: the path from the first event point over
// the linear moves (an arc by its middle point) to the second, mapped out of
// the frame when one is given, appended to *traces. On failure the traces
// made by this call are freed.
ErrorKind ClsCrossingPairsToTraces(const CvFrame_t* frame, const Ring_t* ring, TraceListNode_t** traces);

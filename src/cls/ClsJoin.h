// Joining and editing whole CL documents: appending the motion of one
// document to another with a link move between them, mirroring a document
// and appending its mirrored motion, lifting the stretches between pairs of
// crossing events to another Z, and re-applying corner feed reductions level
// by level.
//
// The motion of a document is the stretch from its first to its last linear
// move. The joining operations build what they add aside and link it in only
// when it is complete, so a failure leaves the documents as they were.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsWalk.h"

// Mirror kinds: the coordinate that is mirrored.
enum : int32_t {
  CLS_MIRROR_Z = 0,
  CLS_MIRROR_Y = 1,
  CLS_MIRROR_X = 2,
};

// Appends copies of the source's motion to the target (the source does not
// change). A motion that starts with a GOTO or GOTO with axis is preceded by
// the given marker (when marker is not null), a transfer link from the
// target's last linear move at the higher of the two heights (when the target
// has one) and a CUT marker. A motion that starts with multi-axis GOTOs gets
// the link and the CUT marker before its first GOTO or GOTO with axis, and
// the given marker before each record copied until then. Nothing happens for
// a null source; -2 for a null target and for a source without a linear move.
ErrorKind ClsAppendLinked(const int32_t* marker, const ClsDocument_t* source, ClsDocument_t* target);
// The same, except that a motion starting with a GOTO with axis is linked by
// the rotary link about the axis through the point at the clearance radius.
ErrorKind ClsAppendLinkedAxis(const int32_t* marker, const Vec3_t* axisPoint, const Vec3_t* axis, double radius,
                              const ClsDocument_t* source, ClsDocument_t* target);

// Mirrors the document, in world coordinates, in the plane through the point
// normal to the kind's axis: linear-move points and arc centres are mirrored,
// arc axes negated (the arc runs the other way), nested cycle documents
// mirrored alike; tool axes stay. -2 for a null document, point or an
// unknown kind.
ErrorKind ClsMirror(ClsDocument_t* doc, int32_t kind, const Vec3_t* point);
// Appends the mirrored copy of everything up to the last linear move after
// that move; the records after it stay at the end. -2 without a linear move.
ErrorKind ClsAppendMirror(ClsDocument_t* doc, int32_t kind, const Vec3_t* point);

// Crossing events (ClsCrossing_t rings, see ClsBoundary.h), read in pairs.
// Removes the ring's first event when it is the document's first linear move
// at its point, else puts such an event in front; the same for the last event
// and the last linear move. -9 for a null document or ring and an empty ring.
ErrorKind ClsCrossingToggleEnds(const ClsDocument_t* doc, Ring_t* ring);
// Delivers the first pair (events 2k and 2k + 1) whose first index is at
// least *index and moves *index past it: 1; 0 when there is none, the flag
// is 0 or there is no ring. Any of the outputs may be null.
int32_t ClsCrossingNextPair(const Ring_t* ring, int32_t enable, Vec3_t* firstPoint, Vec3_t* secondPoint,
                            CLSToolOp_t** firstRecord, CLSToolOp_t** secondRecord, int32_t* index);
// Lifts the linear moves between each pair of events to z (absolute set) or
// by offset. Where a stretch does not begin at the first (end at the last)
// linear move, a copy of the start (end) record keeps the old height, so the
// path rises and comes down at the stretch's ends; the record staying down
// has CLS_FLAG_LIFTED cleared. *changed becomes 1 when a move was lifted.
// The copies are all made before anything changes.
ErrorKind ClsLiftCrossingPairs(int32_t absolute, const Ring_t* ring, ClsDocument_t* doc, double offset, double z,
                               int32_t* changed);

// Takes out every corner feed split, then slows the feed around the sharp
// corners of each Z level. 0 also when the parameters are disabled or the
// document is left empty; -2 for null arguments; the first failure of a
// level otherwise.
ErrorKind ClsApplyCornerFeeds(ClsDocument_t* doc, const ClsCornerFeedParams_t* params);

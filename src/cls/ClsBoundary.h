// CL paths against boundaries: crossing events where a document's path
// enters or leaves a region (a boundary trace, a nest of boundaries with
// islands, or a caller's hit test), and their consumers: splitting the moves
// at the event points, turning pairs of events into traces, drawing them.
//
// Events are ClsCrossing_t elements of a Ring_t in path order; a consumer
// reads them in pairs (first and second, third and fourth, ...), each pair
// bounding one stretch of the path. An event's record is the motion record
// at the start of the move it lies on (a crossing on a straight move), the
// CIRCLE (a crossing on an arc), or the move itself (a start or end event).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/CLS.h"

struct ClsCrossing_t {
  CLSToolOp_t* record;
  Vec3_t point;  // document coordinates
};

// Appends an event. -2 for a null ring or record.
ErrorKind ClsCrossingAdd(CLSToolOp_t* record, const Vec3_t* point, Ring_t* ring);

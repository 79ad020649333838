// Crossings of loops that only touch: a loop pinched at one point, as the
// chaining of pieces split there would make it, turns one lobe inside out
// when offset, so offsets and islands that touch are kept whole and merge
// a level later, when they overlap.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"

// Drops, from the records at `from` on (one pair of closed traces), a lone
// crossing (a tangent touching) and the crossings that come in pairs closer
// than max(tolerance, 1e-5), unless the two share a stretch of outline.
ErrorKind RegionDropTouchings(double tolerance, int32_t from, Array_t* crossings);

struct TraceNestNode_t;
// ERR_BAD_ARG unless the region's boundary and every island of the ring
// (may be null) is an outline a pocket can be cut in: every vertex finite,
// no outline crossing or touching itself (a bow tie has no inside to cut).
ErrorKind RegionCheckOutlines(const TraceNestNode_t* region, const TraceNestNode_t* islands);

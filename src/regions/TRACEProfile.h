// Profile passes around boundaries: the clearance test of a lead move
// against a boundary contour. The rest of the profile-pass construction
// lives with the 2-axis operations above this library.
#pragma once

#include <cstdint>

#include "trace/trace.h"

// Distances and lengths within this count as zero.
constexpr double kTraceProfileClearTol = 1e-6;

// 1 when the move violates the clearance d against the contour: its point
// at half its length or its end point lies closer than d (less the
// tolerance) to the contour in XY, or, for d not within the tolerance of 0,
// the move crosses the contour away from its ends. d within the tolerance
// of 0 never violates. Null traces never violate.
int32_t TraceProfileIsAboveTrace(double distance, const Trace_t* move, const Trace_t* contour);

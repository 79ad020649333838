// Passes projected onto the part: the points of a trace are fed to the
// polyline projector (ProjPolyline.h), whose sink collects the tool
// positions into a ring of TposResult_t; stretches the tool could not reach
// between two reached positions are bridged by interpolation along the
// path, unreached ends are dropped, and the positions become a trace.
//
// The positions ring is the caller's (payload sizeof(TposResult_t), made for
// example with RingCreateReserved(sizeof(TposResult_t), 500)); the projector
// must have been created with PathProjectAppendPoint and that ring as its
// sink. Output traces are new and the caller's; a pass of which nothing can
// be reached gives an empty trace, not a failure. Nothing is simplified.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "position/ProjPolyline.h"
#include "position/Tpos.h"
#include "trace/trace.h"

// Capacity of a positions ring made for one pass.
constexpr int kPathProjectReserve = 500;
// Path lengths at or below this make a bridge without length.
constexpr double kPathProjectMinLength = 1e-14;

// The projector's sink: appends a copy of the position to the ring (data).
ErrorKind PathProjectAppendPoint(void* ring, TposResult_t* position);
// Bridges every run of invalid positions between two valid ones: tool XY at
// the path point, height and normal by the fraction of path length from
// the valid position before; the valid position after the run takes its
// path point's XY too. Invalid positions before the first and after the
// last valid one are removed; a ring without a valid position ends empty.
void PathProjectFillGaps(Ring_t* positions);
// A new trace with one vertex per position at its tool position, all other
// vertex fields zero. ERR_BAD_ARG for a null ring or out.
ErrorKind PathProjectPositionsToTrace(const Ring_t* positions, Trace_t** out);
// Projects the trace's vertices with the projector into the emptied
// positions, fills the gaps and makes the trace of the result.
// ERR_BAD_ARG for a null trace, projector, positions or out; ERR_CANCELLED
// when the monitor's cancel query answers after the run.
ErrorKind PathProjectTrace(CProgressMonitor* monitor, Trace_t* trace, ProjPolyline_t* projector, Ring_t* positions,
                           Trace_t** out);

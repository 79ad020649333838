// A trace's points flattened at a chord, for the judges that flatten traces
// of many thousand points. TracePolylinePoints fills the array it is given
// and creates one that grows by a hundred points at a time when it is given
// none; each step moves the whole array to a larger block, and under
// AddressSanitizer (whose realloc always copies, and maps each large block
// afresh) the flattening of a fine trace went quadratic, mostly in page
// faults and the system's unmapping. The array made here grows in steps
// sized by the trace (a point a line, some dozens an arc): the same points,
// a few moves, and no large block for a small trace.
#pragma once

#include <algorithm>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"

namespace testsupport {

// The step, in points, of the array FlatPolylinePoints fills for the trace.
inline int FlatPointsStep(const Trace_t* trace) {
  const int lines = TraceSegmentCount(trace), arcs = TraceArcSegmentCount(trace);
  return std::clamp(lines + 63 * arcs, 128, 1 << 15);
}

// TracePolylinePoints into a new array (*points must be null), which the
// caller frees with ArrayFree whatever the result.
inline ErrorKind FlatPolylinePoints(double chord, const Trace_t* trace, Array_t** points) {
  if (trace != nullptr) {
    const ErrorKind made = ArrayCreate(sizeof(Vec3_t), 128, FlatPointsStep(trace), points);
    if (made != ERR_OK) return made;
  }
  return TracePolylinePoints(chord, trace, points);
}

}  // namespace testsupport

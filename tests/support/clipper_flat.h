// A trace flattened into Clipper's integer path, for the benchmarks that run
// Clipper beside the kernel (no GoogleTest; tests use clipper_util.h).
#pragma once

#include <clipper.hpp>

#include <cmath>

#include "base/ring.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"

namespace testsupport {

// The closed trace flattened at the tolerance, coordinates times scale, the
// repeated last point left out.
inline ClipperLib::Path ClipperFlatPath(const Trace_t* t, double tolerance, double scale) {
  ClipperLib::Path path;
  Trace_t* flat = nullptr;
  if (TraceToPolyline(tolerance, t, &flat) != ERR_OK || flat == nullptr) return path;
  for (RingNode_t* node = flat->nodes; RingNodeNext(node) != flat->nodes; node = RingNodeNext(node)) {
    const TraceVertex_t* v = TraceNodeVertex(node);
    path.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(v->x * scale)),
                                        static_cast<ClipperLib::cInt>(std::llround(v->y * scale))));
  }
  RingDestroy(&flat);
  return path;
}

}  // namespace testsupport

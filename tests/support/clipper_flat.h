// A trace flattened into Clipper's integer path and a region's successive
// offsets, for the benchmarks that run Clipper beside the kernel (no
// GoogleTest; tests use clipper_util.h).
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

// Clipper's successive offsets of the previous level by the step (round
// joins, ArcTolerance the tolerance, each level cleaned at the tolerance as
// offset loops are kept) until nothing is left; the number of levels, at
// most 10,000. Coordinates are scaled by scale.
inline int ClipperSuccessiveLevels(const ClipperLib::Paths& start, double step, double tolerance, double scale) {
  ClipperLib::Paths level = start;
  int count = 0;
  while (!level.empty() && count < 10000) {
    ClipperLib::ClipperOffset o(2.0, tolerance * scale);
    o.AddPaths(level, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths next;
    o.Execute(next, -step * scale);
    // Round joins add at least two points at every convex vertex, so the
    // raw output of one level doubles the next level's vertices.
    ClipperLib::CleanPolygons(next, tolerance * scale);
    level.swap(next);
    ++count;
  }
  return count;
}

}  // namespace testsupport

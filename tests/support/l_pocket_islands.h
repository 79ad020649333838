// The benchmarks' L-pocket with ten square islands along its legs, as a
// region list (outline counter-clockwise, islands clockwise), as a nest and
// as Clipper paths, with Clipper's rest area of a smaller tool after a larger
// one (the region opened by the new radius less its opening by the previous
// radius, round joins) to stand beside the rest-region code in the same run.
#pragma once

#include <clipper.hpp>

#include <cmath>
#include <cstddef>
#include <vector>

#include "base/ring.h"
#include "base/vec.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

namespace lpocket {

constexpr double kScale = 1e6;       // Clipper units per unit
constexpr double kTolerance = 0.01;  // flattening and Clipper's arc tolerance

inline Trace_t* Polygon(const std::vector<std::vector<double>>& pts) {
  Trace_t* t = nullptr;
  for (const auto& p : pts) {
    const Vec3_t v{p[0], p[1], 0.0};
    TraceAddPoint(&v, &t);
  }
  const Vec3_t v{pts[0][0], pts[0][1], 0.0};
  TraceAddPoint(&v, &t);
  return t;
}

inline ClipperLib::Path PathOf(const Trace_t* t) {
  Trace_t* flat = nullptr;
  TraceToPolyline(kTolerance, t, &flat);
  ClipperLib::Path path;
  for (RingNode_t* node = flat->nodes; RingNodeNext(node) != flat->nodes; node = RingNodeNext(node)) {
    const TraceVertex_t* v = TraceNodeVertex(node);
    path.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(v->x * kScale)),
                                        static_cast<ClipperLib::cInt>(std::llround(v->y * kScale))));
  }
  RingDestroy(&flat);
  return path;
}

inline MTool_t* Mill(double radius) {
  MTool_t* tool = nullptr;
  MToolCreate(u"bench", 1, 2 * radius, 0, 20, 50, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool);
  return tool;
}

// The pocket of size s; Nest() makes the nest of its traces.
struct LPocket {
  TraceListNode_t* traces = nullptr;
  TraceNestNode_t* ring = nullptr;
  ClipperLib::Paths paths;
  explicit LPocket(double s) {
    const double w = s / 3;
    Trace_t* b = Polygon({{0, 0}, {s, 0}, {s, w}, {w, w}, {w, s}, {0, s}});
    TraceListAppend(b, &traces);
    paths.push_back(PathOf(b));
    const double a = w / 8;
    for (int k = 0; k < 10; ++k) {
      const double c = w + (s - w - a) * (k / 2) / 5.0 + a;
      const double x = k % 2 == 0 ? c : w / 2, y = k % 2 == 0 ? w / 2 : c;
      Trace_t* i = Polygon({{x - a, y - a}, {x - a, y + a}, {x + a, y + a}, {x + a, y - a}});
      TraceListAppend(i, &traces);
      paths.push_back(PathOf(i));
    }
  }
  void Nest() {
    TraceNestFromList(traces, &ring);
    TraceNestBuild(&ring);
    TraceNestOrient(ring);
  }
  ~LPocket() {
    TraceNestFree(&ring);
    TraceFreeList(&traces);
  }
  LPocket(const LPocket&) = delete;
  LPocket& operator=(const LPocket&) = delete;
};

inline ClipperLib::Paths Opening(const ClipperLib::Paths& region, double radius) {
  ClipperLib::ClipperOffset in(2.0, kTolerance * kScale), out(2.0, kTolerance * kScale);
  ClipperLib::Paths shrunk, opened;
  in.AddPaths(region, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  in.Execute(shrunk, -radius * kScale);
  out.AddPaths(shrunk, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  out.Execute(opened, radius * kScale);
  return opened;
}

// The pieces of the rest area.
inline size_t ClipperRestPieces(const ClipperLib::Paths& region, double newRadius, double previousRadius) {
  ClipperLib::Clipper diff;
  diff.AddPaths(Opening(region, newRadius), ClipperLib::ptSubject, true);
  diff.AddPaths(Opening(region, previousRadius), ClipperLib::ptClip, true);
  ClipperLib::Paths rest;
  diff.Execute(ClipperLib::ctDifference, rest, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return rest.size();
}

}  // namespace lpocket

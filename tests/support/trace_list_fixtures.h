// Trace lists for tests: polylines appended to a list, and a list read back
// as point sequences for comparison.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/array.h"
#include "tests/support/flat_points.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

// Owns a trace list for the length of a test.
struct OwnedTraceList {
  TraceListNode_t* l = nullptr;
  OwnedTraceList() = default;
  OwnedTraceList(const OwnedTraceList&) = delete;
  OwnedTraceList& operator=(const OwnedTraceList&) = delete;
  ~OwnedTraceList() { TraceFreeList(&l); }
};

using PointRun = std::vector<Vec3_t>;

// A new trace through the points, all plain line vertices.
inline Trace_t* PolylineTrace(const PointRun& points) {
  Trace_t* t = nullptr;
  for (const Vec3_t& p : points) EXPECT_EQ(TraceAddPoint(&p, &t), ERR_OK);
  return t;
}

// A clockwise closed rectangle of w x h about (x, y), turned by the angle.
inline Trace_t* TurnedBar(double x, double y, double w, double h, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  PointRun pts;
  for (const auto& [u, v] : std::vector<std::pair<double, double>>{
           {-w / 2, -h / 2}, {-w / 2, h / 2}, {w / 2, h / 2}, {w / 2, -h / 2}, {-w / 2, -h / 2}})
    pts.push_back({x + u * c - v * s, y + u * s + v * c, 0});
  return PolylineTrace(pts);
}

inline Trace_t* AppendPolyline(const PointRun& points, TraceListNode_t** list) {
  Trace_t* t = PolylineTrace(points);
  EXPECT_EQ(TraceListAppend(t, list), ERR_OK);
  return t;
}

inline PointRun TracePoints(const Trace_t* t) {
  PointRun out;
  if (t == nullptr || t->nodes == nullptr) return out;
  const RingNode_t* n = t->nodes;
  do {
    out.push_back(TraceVertexPos(TraceNodeVertex(n)));
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

// The flags of the trace's vertices in order.
inline std::vector<int32_t> TraceVertexFlagRun(const Trace_t* t) {
  std::vector<int32_t> out;
  if (t == nullptr || t->nodes == nullptr) return out;
  const RingNode_t* n = t->nodes;
  do {
    out.push_back(TraceNodeVertex(n)->flags);
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

inline std::vector<PointRun> ListPoints(const TraceListNode_t* list) {
  std::vector<PointRun> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(TracePoints(n->trace));
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

// The passes of every pass group of a region node, in order.
inline std::vector<PointRun> GroupPassPoints(const TraceListListNode_t* groups) {
  std::vector<PointRun> out;
  if (groups == nullptr) return out;
  const TraceListListNode_t* g = groups;
  do {
    for (PointRun& p : ListPoints(g->traces)) out.push_back(std::move(p));
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != groups);
  return out;
}

inline void ExpectPoints(const PointRun& got, const PointRun& want, double eps = 1e-9) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, eps) << "point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, eps) << "point " << i;
    EXPECT_NEAR(got[i].z, want[i].z, eps) << "point " << i;
  }
}

// A counter-clockwise axis-aligned square as a closed trace.
inline Trace_t* SquareTrace(double x0, double y0, double x1, double y1) {
  return PolylineTrace({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}});
}

// The XY distance from the point to the nearest side of the polyline,
// measured by a loop over its sides (a judge independent of the kernel's
// nearest-point queries).
inline double PolylineDistanceXY(const Vec3_t& p, const PointRun& poly) {
  double best = 1e300;
  for (size_t i = 0; i + 1 < poly.size(); ++i) {
    const Vec3_t a = poly[i], b = poly[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    best = std::min(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
  }
  return best;
}

// The trace's points with its arcs flattened at the chord tolerance.
inline PointRun TraceChordPoints(double chord, const Trace_t* t) {
  Array_t* pts = nullptr;
  EXPECT_EQ(testsupport::FlatPolylinePoints(chord, t, &pts), ERR_OK);
  PointRun out;
  for (int i = 0; i < ArrayCount(pts); ++i) out.push_back(*static_cast<const Vec3_t*>(ArrayAt(pts, i)));
  ArrayFree(pts);
  return out;
}

// Straight slots for the slot tests and benchmarks: a centre line from a to
// b at the axis +Z (or another), and machining boundaries around it, either
// the rectangle of the slot's width or an outline with half-circle ends made
// of arcs (start, arc point, end).
#pragma once

#include <cmath>

#include "base/ring.h"
#include "base/vec.h"
#include "features/MachFeatureBoundary.h"
#include "trace/trace.h"

namespace slottest {

inline Vec3_t SlotAdd(const Vec3_t& a, const Vec3_t& b, double s) {
  return Vec3_t{a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}

inline void SlotAddPoint(Trace_t* t, const Vec3_t& p, bool arc) {
  TraceVertex_t v{};
  v.x = p.x;
  v.y = p.y;
  v.z = p.z;
  v.flags = arc ? TRACE_VF_ARC : 0;
  TraceAddVertex(t, &v);
}

inline Trace_t* SlotLine(const Vec3_t& a, const Vec3_t& b) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  SlotAddPoint(t, a, false);
  SlotAddPoint(t, b, false);
  return t;
}

// Unit direction from a to b and the unit normal to its left seen from +axis.
inline void SlotDirections(const Vec3_t& a, const Vec3_t& b, const Vec3_t& axis, Vec3_t* d, Vec3_t* left) {
  Vec3_t u{b.x - a.x, b.y - a.y, b.z - a.z};
  const double l = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
  *d = Vec3_t{u.x / l, u.y / l, u.z / l};
  *left = Vec3_t{axis.y * d->z - axis.z * d->y, axis.z * d->x - axis.x * d->z, axis.x * d->y - axis.y * d->x};
}

// The closed rectangle of half width w around a-b, counter-clockwise about
// the axis.
inline Trace_t* SlotRectangle(const Vec3_t& a, const Vec3_t& b, double w, const Vec3_t& axis) {
  Vec3_t d{}, n{};
  SlotDirections(a, b, axis, &d, &n);
  Trace_t* t = nullptr;
  TraceCreate(&t);
  SlotAddPoint(t, SlotAdd(a, n, -w), false);
  SlotAddPoint(t, SlotAdd(b, n, -w), false);
  SlotAddPoint(t, SlotAdd(b, n, w), false);
  SlotAddPoint(t, SlotAdd(a, n, w), false);
  SlotAddPoint(t, SlotAdd(a, n, -w), false);
  return t;
}

// The closed outline with half-circle ends of radius w around a-b,
// counter-clockwise about the axis.
inline Trace_t* SlotObround(const Vec3_t& a, const Vec3_t& b, double w, const Vec3_t& axis) {
  Vec3_t d{}, n{};
  SlotDirections(a, b, axis, &d, &n);
  Trace_t* t = nullptr;
  TraceCreate(&t);
  SlotAddPoint(t, SlotAdd(a, n, -w), false);
  SlotAddPoint(t, SlotAdd(b, n, -w), false);
  SlotAddPoint(t, SlotAdd(b, d, w), true);
  SlotAddPoint(t, SlotAdd(b, n, w), false);
  SlotAddPoint(t, SlotAdd(a, n, w), false);
  SlotAddPoint(t, SlotAdd(a, d, -w), true);
  SlotAddPoint(t, SlotAdd(a, n, -w), false);
  return t;
}

inline CSlotFeatureBoundary* SlotBoundaryOf(Trace_t* outline) {
  return new CSlotFeatureBoundary(kMachFeatureBoundaryTolerance, kMachFeatureBoundaryDepth, outline, 1);
}

}  // namespace slottest

// Double-contact chains for the chain tests and benchmarks: chains made from
// rows of ContactPoint_t records and read back, chain lists held by a handle,
// and the exact chains of a ball resting in a V-groove (level, or with its
// crease climbing a ramp) and in a floor-wall corner, tool points, contacts
// and normals computed from the geometry, not by the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/ring.h"
#include "base/vec.h"
#include "strategies/TAFScan.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"

namespace chains {

inline ContactPoint_t Point(Vec3_t tip, Vec3_t a, Vec3_t b, Vec3_t na = {0, 0, 1}, Vec3_t nb = {0, 0, 1}) {
  ContactPoint_t p{};
  p.x = tip.x;
  p.y = tip.y;
  p.z = tip.z;
  p.contactA = a;
  p.contactB = b;
  p.normalA = na;
  p.normalB = nb;
  return p;
}

inline Vec3_t Tip(const ContactPoint_t& p) { return Vec3_t{p.x, p.y, p.z}; }

// A chain of whole vertices holding the records in order.
inline Trace_t* Make(const std::vector<ContactPoint_t>& points) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const ContactPoint_t& p : points) {
    TraceVertex_t v;
    static_assert(sizeof(v) == sizeof(p));
    std::memcpy(&v, &p, sizeof(v));
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

inline std::vector<ContactPoint_t> Read(const Trace_t* chain) {
  std::vector<ContactPoint_t> out;
  if (chain == nullptr || chain->nodes == nullptr) return out;
  const RingNode_t* n = chain->nodes;
  do {
    ContactPoint_t p;
    TafScanPointRead(n->payload, &p);
    out.push_back(p);
    n = RingNodeNext(n);
  } while (n != chain->nodes);
  return out;
}

inline void Append(const std::vector<ContactPoint_t>& points, TraceListOwner* list) {
  EXPECT_EQ(TraceListAppend(Make(points), &list->list), ERR_OK);
}

inline std::vector<Trace_t*> Traces(TraceListNode_t* list) {
  std::vector<Trace_t*> out;
  if (list == nullptr) return out;
  TraceListNode_t* n = list;
  do {
    out.push_back(n->trace);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

inline double Deg(double degrees) { return degrees * M_PI / 180.0; }

// A ball of radius r in a V-groove whose crease runs along Y at height
// rise(y) = max(0, (y - y0) tan ramp), the flanks at the slope on both
// sides: the part is the larger of the level groove and the ramped one, so
// the tool's tip is the higher of its tips over each, touching the flanks
// of that one (contact A on the flank at x > 0).
struct RampGroove {
  double slope = 45.0;  // flank slope, degrees
  double ramp = 0.0;    // climb of the crease, degrees (0: level)
  double y0 = 0.0;      // where the climb starts
  double r = 3.0;       // ball radius

  // The tip and contacts over the crease at y of the level groove (ramp
  // false) or of the ramped one.
  ContactPoint_t On(bool onRamp, double y) const {
    const double ta = std::tan(Deg(slope)), tb = onRamp ? std::tan(Deg(ramp)) : 0.0;
    const double norm = std::sqrt(1.0 + ta * ta + tb * tb);
    const double c = (onRamp ? (y - y0) * tb : 0.0) + r * norm;
    const Vec3_t nA{-ta / norm, -tb / norm, 1.0 / norm}, nB{ta / norm, -tb / norm, 1.0 / norm};
    const Vec3_t centre{0.0, y, c};
    return Point(Vec3_t{0.0, y, c - r}, Vec3_t{centre.x - r * nA.x, centre.y - r * nA.y, centre.z - r * nA.z},
                 Vec3_t{centre.x - r * nB.x, centre.y - r * nB.y, centre.z - r * nB.z}, nA, nB);
  }
  // The resting tool: the higher of the two.
  ContactPoint_t At(double y) const {
    const ContactPoint_t level = On(false, y);
    if (ramp <= 0.0) return level;
    const ContactPoint_t ramped = On(true, y);
    return ramped.z > level.z ? ramped : level;
  }
  // Where the tip leaves the level groove for the ramped one.
  double Kink() const {
    const double ta = std::tan(Deg(slope)), tb = std::tan(Deg(ramp));
    return y0 + r * (std::sqrt(1.0 + ta * ta) - std::sqrt(1.0 + ta * ta + tb * tb)) / tb;
  }
  // Vertices every step from y = from to y = to; at the kink the tool
  // touches both grooves, so the chain holds it twice: with the level
  // groove's contacts, then with the ramped one's.
  std::vector<ContactPoint_t> Chain(double from, double to, double step) const {
    std::vector<ContactPoint_t> out;
    const double k = ramp > 0.0 ? Kink() : to + 1.0;
    bool kinked = !(k > from && k < to);
    for (int i = 0;; ++i) {
      const double y = std::fmin(from + i * step, to);
      if (!kinked && y > k) {
        out.push_back(On(false, k));
        out.push_back(On(true, k));
        kinked = true;
      }
      out.push_back(At(y));
      if (y >= to) break;
    }
    return out;
  }
};

// A ball of radius r in the corner of a floor (z 0, x > 0) and a wall
// (x 0) along Y: the tip on the floor r from the wall, contact A under the
// tip, contact B on the wall at the centre's height.
inline ContactPoint_t CornerAt(double r, double y) {
  return Point(Vec3_t{r, y, 0.0}, Vec3_t{r, y, 0.0}, Vec3_t{0.0, y, r}, Vec3_t{0, 0, 1}, Vec3_t{1, 0, 0});
}

}  // namespace chains

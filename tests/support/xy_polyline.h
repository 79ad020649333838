// Traces flattened to points in XY for the judges that measure them against
// an independent reference: the chord of the tolerance table, the points of
// a trace at a chord, and a point's distance to a segment.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/array.h"
#include "base/error.h"
#include "base/tol.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"

namespace testsupport {

struct XyPt {
  double x, y;
};
using XyPoly = std::vector<XyPt>;

// The chord of the tolerance table.
inline double TableChord() {
  double t = 0;
  EXPECT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  return t;
}

// The trace's points at the chord.
inline XyPoly FlatXY(double chord, const Trace_t* t) {
  Array_t* pts = nullptr;
  EXPECT_EQ(TracePolylinePoints(chord, t, &pts), ERR_OK);
  XyPoly out;
  for (int i = 0; i < ArrayCount(pts); ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    out.push_back({p.x, p.y});
  }
  ArrayFree(pts);
  return out;
}

// The distance from p to the segment from a to b.
inline double SegDistXY(const XyPt& p, const XyPt& a, const XyPt& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double u = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
  u = std::clamp(u, 0.0, 1.0);
  return std::hypot(p.x - a.x - u * dx, p.y - a.y - u * dy);
}

// The short names the judges use, by `using namespace testsupport::xy_names;`
// inside a test file's own namespace.
namespace xy_names {
using Pt = XyPt;
using Poly = XyPoly;
inline double Chord() { return TableChord(); }
inline XyPoly Flat(double chord, const Trace_t* t) { return FlatXY(chord, t); }
inline double SegDist(const XyPt& p, const XyPt& a, const XyPt& b) { return SegDistXY(p, a, b); }
}  // namespace xy_names

}  // namespace testsupport

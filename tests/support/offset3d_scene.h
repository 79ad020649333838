// A filled scan-line buffer for the 3D offset tests: a part, a ball mill
// set-up over it, and the buffer filled with every tool position, its
// positions without contact removed and its Z range widened by the
// stepover as the offset drivers do; the level plate most tests offset on;
// polyline traces from points, squares and lists of them, and the 3D
// distance from a point to a polyline.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "base/bslist.h"
#include "strategies/TA3D.h"
#include "tests/support/sbuff_fixture.h"
#include "tests/support/simplify_reference.h"

namespace offset3dtest {

struct Scene {
  meshtest::GeomPtr part;
  sbufftest::SetupPtr setup;
  sbufftest::SbuffPtr buf = sbufftest::NewSbuff();
  // Fills the buffer over the box at the spacing (width factor 1) and
  // widens its Z range by d below and above.
  Scene(meshtest::GeomPtr p, double toolRadius, double tol, const Box_t& box, double spacing, double d)
      : part(std::move(p)) {
    setup = sbufftest::MakeSetup(part.get(), toolRadius, tol);
    EXPECT_EQ(Ta3dFillScanBuffer(nullptr, spacing, 1.0, &box, setup.get(), buf.get()), ERR_OK);
    EXPECT_EQ(SbuffDropBadNormals(buf.get()), ERR_OK);
    buf->box.min[2] -= d;
    buf->box.max[2] += d;
  }
};

// A level plate over [-20, 20]^2 at z 0 under a ball of radius 1 at
// tolerance 0.01, filled over the whole plate at spacing 0.25.
constexpr double kPlateToolRadius = 1.0;
constexpr double kPlateTol = 0.01;
constexpr double kPlateSpacing = 0.25;
inline Scene PlateScene(double d) {
  return Scene(sbufftest::Plate(-20, -20, 20, 20, 0.0), kPlateToolRadius, kPlateTol,
               sbufftest::MakeBox(-20, -20, 20, 20), kPlateSpacing, d);
}

// A counter-clockwise square at z, closed (the first point repeated).
inline std::vector<Vec3_t> Square(double x0, double y0, double x1, double y1, double z = 0.0) {
  return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}};
}

// A polyline through the points; closed when the last repeats the first.
inline Trace_t* Polyline(const std::vector<Vec3_t>& points) {
  Trace_t* t = nullptr;
  for (const Vec3_t& p : points) EXPECT_EQ(TraceAddPoint(&p, &t), ERR_OK);
  return t;
}

// A list holding a polyline trace for each point list, in order.
inline TraceListNode_t* ListOf(const std::vector<std::vector<Vec3_t>>& polylines) {
  TraceListNode_t* list = nullptr;
  for (const std::vector<Vec3_t>& pts : polylines) {
    TraceListNode_t* node = nullptr;
    EXPECT_EQ(TraceListNodeCreate(Polyline(pts), &node), ERR_OK);
    EXPECT_EQ(BsListAppendTyped(node, &list), ERR_OK);
  }
  return list;
}

inline std::vector<Vec3_t> Points(const Trace_t* t) {
  std::vector<Vec3_t> out;
  if (t == nullptr || t->nodes == nullptr) return out;
  const RingNode_t* n = t->nodes;
  do {
    out.push_back(TraceVertexPos(TraceNodeVertex(n)));
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

// The 3D distance from q to the polyline through the points.
inline double DistanceToPolyline(const Vec3_t& q, const std::vector<Vec3_t>& pts) {
  double best = DBL_MAX;
  for (size_t k = 0; k + 1 < pts.size(); ++k) best = std::min(best, ref::SimplifySegmentDistance(q, pts[k], pts[k + 1]));
  if (pts.size() == 1) best = std::hypot(std::hypot(q.x - pts[0].x, q.y - pts[0].y), q.z - pts[0].z);
  return best;
}

}  // namespace offset3dtest

// The clearance test of a lead move against a boundary: the distances of the
// move's middle and end point to the contour, measured in the test by a loop
// over the contour's sides, and crossings away from the move's ends.
#include "regions/TRACEProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

Trace_t* Polyline(const std::vector<Vec3_t>& pts) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const Vec3_t& p : pts) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, p);
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// XY distance from p to the closed polygon's sides.
double DistanceToSides(const Vec3_t& p, const std::vector<Vec3_t>& poly) {
  double best = 1e300;
  for (size_t i = 0; i + 1 < poly.size(); ++i) {
    const Vec3_t a = poly[i], b = poly[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    best = std::min(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
  }
  return best;
}

TEST(TraceProfileIsAboveTrace, ClearanceOfMiddleEndAndCrossings) {
  const std::vector<Vec3_t> square{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  Trace_t* contour = Polyline(square);
  const struct {
    double d;
    Vec3_t a, b;
  } cases[] = {
      {2.0, {20, 5, 0}, {12, 5, 0}},        // the end exactly at the distance
      {2.5, {20, 5, 0}, {12, 5, 0}},        // the end too close
      {3.0, {20, 5, 0}, {13.5, 5, 0}},
      {3.0, {12, -5, 0}, {12, 15, 0}},      // the middle too close, the end clear
      {1.0, {-30, 5, 0}, {40, 5, 0}},       // crosses away from its ends
      {0.0, {-30, 5, 0}, {40, 5, 0}},       // distance 0: never
      {5e-7, {-30, 5, 0}, {40, 5, 0}},
      {0.0, {20, 5, 0}, {10, 5, 0}},        // ending on the contour
      {4.0, {30, 30, 0}, {20, 20, 0}},      // far from the corner
      {15.0, {30, 30, 0}, {20, 20, 0}},     // the end within 15 of the corner
  };
  for (const auto& c : cases) {
    Trace_t* move = Polyline({c.a, c.b});
    const Vec3_t mid{(c.a.x + c.b.x) / 2, (c.a.y + c.b.y) / 2, 0};
    const bool near = std::fabs(c.d) > 1e-6 && (c.d > DistanceToSides(mid, square) + 1e-6 ||
                                                 c.d > DistanceToSides(c.b, square) + 1e-6);
    // The move's line crosses the square's sides strictly inside the move.
    const bool crosses = std::fabs(c.d) > 1e-6 && c.a.y == c.b.y && c.a.y > 0 && c.a.y < 10 &&
                         std::min(c.a.x, c.b.x) < -1e-6 && std::max(c.a.x, c.b.x) > 10 + 1e-6;
    EXPECT_EQ(TraceProfileIsAboveTrace(c.d, move, contour), near || crosses ? 1 : 0)
        << c.d << " (" << c.a.x << "," << c.a.y << ")-(" << c.b.x << "," << c.b.y << ")";
    RingDestroy(&move);
  }
  EXPECT_EQ(TraceProfileIsAboveTrace(1.0, nullptr, contour), 0);
  EXPECT_EQ(TraceProfileIsAboveTrace(1.0, contour, nullptr), 0);
  RingDestroy(&contour);
}

}  // namespace

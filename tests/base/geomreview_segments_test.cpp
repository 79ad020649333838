// Segment intersections checked against an exact reference: every pair of
// segments between the points of a small integer grid, so crossings,
// collinear overlaps, touching ends and point-like segments all occur and the
// expected answer follows from integer arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/cvX.h"

namespace {

// Integer end points keep the reference exact. Both ends may coincide, which makes the segment a
// single point.
struct Seg {
  long x0, y0, x1, y1;
};

// Zero exactly when the two vectors are parallel or one of them is zero. Grid differences stay
// within -3 to 3, so the result is exact.
long Cross(long ax, long ay, long bx, long by) { return ax * by - ay * bx; }

// Parameter of grid point (px, py) on s, for a point known to lie on its line.
double ParamOn(const Seg& s, long px, long py) {
  // Divides along x unless the segment is vertical. The segment must have length, or this becomes
  // 0/0. For (1,0)-(3,2) the point (2,1) gives 1/2.
  const long dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  return dx != 0 ? double(px - s.x0) / double(dx) : double(py - s.y0) / double(dy);
}

// First requires the point to be on the infinite line, then inside the bounding box of the ends.
// Both ends count as on the segment.
bool OnSegment(const Seg& s, long px, long py) {
  if (Cross(s.x1 - s.x0, s.y1 - s.y0, px - s.x0, py - s.y0) != 0) return false;
  return std::min(s.x0, s.x1) <= px && px <= std::max(s.x0, s.x1) && std::min(s.y0, s.y1) <= py &&
         py <= std::max(s.y0, s.y1);
}

// The start value 99 lies outside the grid and the parameter range, so a result that was not
// written fails the comparisons.
struct Result {
  Vec3_t X{99, 99, 99}, X2{99, 99, 99};
  double t = 99, u = 99, t2 = 99, u2 = 99;
  int32_t state = 99;
};

Result RunLineLine(const Seg& p, const Seg& q) {
  const Vec3_t P0{double(p.x0), double(p.y0), 0}, P1{double(p.x1), double(p.y1), 0};
  const Vec3_t Q0{double(q.x0), double(q.y0), 0}, Q1{double(q.x1), double(q.y1), 0};
  Result r;
  EXPECT_EQ(CvXLineLine(&P0, &P1, &Q0, &Q1, &r.X, &r.t, &r.u, &r.X2, &r.t2, &r.u2, &r.state), ERR_OK);
  return r;
}

}  // namespace

TEST(GeomReviewSegments, LineLineAgreesWithExactReferenceOnGrid) {
  std::vector<Seg> segs;
  const long n = 4;
  // Index a stands for the point (a % 4, a / 4), so 6 is (2,1). The 16 points give 256 segments,
  // with both directions and zero lengths, and 65536 ordered pairs.
  for (long a = 0; a < n * n; ++a) {
    for (long b = 0; b < n * n; ++b) segs.push_back({a % n, a / n, b % n, b / n});
  }
  int failures = 0;
  for (const Seg& p : segs) {
    for (const Seg& q : segs) {
      // Stops after more than 20 pairs with a wrong state, to keep the output readable.
      if (failures > 20) return;
      const Result r = RunLineLine(p, q);
      const bool pPoint = p.x0 == p.x1 && p.y0 == p.y1;
      const bool qPoint = q.x0 == q.x1 && q.y0 == q.y1;
      const auto where = [&] {
        return ::testing::Message() << "P (" << p.x0 << "," << p.y0 << ")-(" << p.x1 << "," << p.y1 << ") Q ("
                                    << q.x0 << "," << q.y0 << ")-(" << q.x1 << "," << q.y1 << ")";
      };
      // Two point-like segments are expected to report nothing in common, even when they coincide.
      if (pPoint && qPoint) {
        if (r.state != CVX_NONE) ++failures;
        EXPECT_EQ(r.state, CVX_NONE) << where();
        continue;
      }
      if (pPoint || qPoint) {
        const Seg& pt = pPoint ? p : q;
        const Seg& other = pPoint ? q : p;
        const bool on = OnSegment(other, pt.x0, pt.y0);
        const int32_t want = on ? CVX_MEET : CVX_NONE;
        if (r.state != want) ++failures;
        EXPECT_EQ(r.state, want) << where();
        // The point's own parameter is 0 by convention, the other is its fraction along the real
        // segment: (1,1) against (0,0)-(2,2) gives 0 and 0.5.
        if (on) {
          const double otherParam = pPoint ? r.u : r.t;
          const double ownParam = pPoint ? r.t : r.u;
          EXPECT_NEAR(otherParam, ParamOn(other, pt.x0, pt.y0), 1e-12) << where();
          EXPECT_EQ(ownParam, 0.0) << where();
          EXPECT_NEAR(r.X.x, double(pt.x0), 1e-12) << where();
          EXPECT_NEAR(r.X.y, double(pt.y0), 1e-12) << where();
        }
        continue;
      }
      const long d1x = p.x1 - p.x0, d1y = p.y1 - p.y0, d2x = q.x1 - q.x0, d2y = q.y1 - q.y0;
      const long den = Cross(d1x, d1y, d2x, d2y);
      if (den == 0) {
        // Parallel: collect the common points of the two segments.
        std::vector<std::pair<double, double>> common;  // (t, u)
        std::vector<std::pair<long, long>> pts;
        // The common piece of two parallel segments can only end at one of these four ends.
        // Without duplicates, two points mean an overlap, one a touch and none no contact.
        const long ends[4][2] = {{p.x0, p.y0}, {p.x1, p.y1}, {q.x0, q.y0}, {q.x1, q.y1}};
        for (const auto& e : ends) {
          if (OnSegment(p, e[0], e[1]) && OnSegment(q, e[0], e[1]) &&
              std::find(pts.begin(), pts.end(), std::make_pair(e[0], e[1])) == pts.end()) {
            pts.push_back({e[0], e[1]});
            common.push_back({ParamOn(p, e[0], e[1]), ParamOn(q, e[0], e[1])});
          }
        }
        if (pts.size() >= 2) {
          // The overlap is reported in the direction of P, smaller t first. For P (0,0)-(2,0) and
          // Q (1,0)-(3,0) the points are collected as (2,0), (1,0) and reordered: X is (1,0) with
          // t 0.5, u 0, and X2 is (2,0) with t 1, u 0.5.
          std::vector<size_t> order = {0, 1};
          if (common[1].first < common[0].first) order = {1, 0};
          const bool ok = r.state == CVX_OVERLAP;
          if (!ok) ++failures;
          EXPECT_EQ(r.state, CVX_OVERLAP) << where();
          if (!ok) continue;
          EXPECT_NEAR(r.X.x, double(pts[order[0]].first), 1e-12) << where();
          EXPECT_NEAR(r.X.y, double(pts[order[0]].second), 1e-12) << where();
          EXPECT_NEAR(r.t, common[order[0]].first, 1e-12) << where();
          EXPECT_NEAR(r.u, common[order[0]].second, 1e-12) << where();
          EXPECT_NEAR(r.X2.x, double(pts[order[1]].first), 1e-12) << where();
          EXPECT_NEAR(r.X2.y, double(pts[order[1]].second), 1e-12) << where();
          EXPECT_NEAR(r.t2, common[order[1]].first, 1e-12) << where();
          EXPECT_NEAR(r.u2, common[order[1]].second, 1e-12) << where();
        } else if (pts.size() == 1) {
          // Collinear segments touching at one end stay parallel, with the point in both X and X2
          // and the second parameters 0. (0,0)-(1,0) and (1,0)-(2,0) give (1,0), t 1, u 0.
          const bool ok = r.state == CVX_PARALLEL && r.X.x == double(pts[0].first) &&
                          r.X.y == double(pts[0].second) && r.X2.x == r.X.x && r.X2.y == r.X.y;
          if (!ok) ++failures;
          EXPECT_EQ(r.state, CVX_PARALLEL) << where();
          EXPECT_EQ(r.X.x, double(pts[0].first)) << where();
          EXPECT_EQ(r.X.y, double(pts[0].second)) << where();
          EXPECT_EQ(r.X2.x, r.X.x) << where();
          EXPECT_EQ(r.X2.y, r.X.y) << where();
          EXPECT_NEAR(r.t, common[0].first, 1e-12) << where();
          EXPECT_NEAR(r.u, common[0].second, 1e-12) << where();
          EXPECT_EQ(r.t2, 0.0) << where();
          EXPECT_EQ(r.u2, 0.0) << where();
        } else {
          if (r.state != CVX_PARALLEL) ++failures;
          EXPECT_EQ(r.state, CVX_PARALLEL) << where();
        }
        continue;
      }
      // Crossing lines: t = ((Q0 - P0) x d2) / (d1 x d2), u = ((Q0 - P0) x d1) / (d1 x d2).
      const long wx = q.x0 - p.x0, wy = q.y0 - p.y0;
      // For P (0,0)-(2,2) and Q (0,2)-(2,0), den is -8 and both numerators are -4, so t and u are
      // 0.5.
      const double t = double(Cross(wx, wy, d2x, d2y)) / double(den);
      const double u = double(Cross(wx, wy, d1x, d1y)) / double(den);
      // Ends count as inside. The comparison needs no tolerance, because equal integers divide to
      // exactly 1.
      const bool inside = t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0;
      const int32_t want = inside ? CVX_MEET : CVX_OUTSIDE;
      if (r.state != want) ++failures;
      EXPECT_EQ(r.state, want) << where();
      EXPECT_NEAR(r.t, t, 1e-12) << where();
      EXPECT_NEAR(r.u, u, 1e-12) << where();
      // Checked for outside crossings too: X is then the point where the extended lines meet.
      EXPECT_NEAR(r.X.x, double(p.x0) + t * double(d1x), 1e-12) << where();
      EXPECT_NEAR(r.X.y, double(p.y0) + t * double(d1y), 1e-12) << where();
    }
  }
}

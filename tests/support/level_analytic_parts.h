// Parts whose level contours under a ball or flat tool are known in closed
// form, built as finely tessellated meshes (surfaces of revolution on a
// plate, a block with a square pocket), with the judge that measures a set
// of level contours against those analytic curves: every vertex within the
// tolerance of a curve, every curve covered, the closed loops counted.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/vec.h"
#include "mesh/mesh.h"
#include "tests/support/mesh_fixtures.h"
#include "trace/trace.h"

namespace levelparts {

struct RZ {
  double r, z;
};

// Segments around the axis so that a circle of radius r keeps its chord
// error below chord.
inline int SegmentsFor(double r, double chord) {
  const double theta = std::sqrt(8.0 * chord / std::max(r, 1e-9));
  return std::max(16, static_cast<int>(std::ceil(2 * M_PI / theta)));
}

// The surface swept by the profile (r, z pairs, outer bottom first, going up
// and inwards) about the Z axis through (cx, cy), outward normals.
inline void AddRevolution(Mesh_t* m, const std::vector<RZ>& profile, int around, double cx, double cy) {
  auto P = [&](int i, size_t j) {
    const double u = 2 * M_PI * (i % around) / around;
    return Vec3_t{cx + profile[j].r * std::cos(u), cy + profile[j].r * std::sin(u), profile[j].z};
  };
  auto same = [](Vec3_t a, Vec3_t b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z) < 1e-12; };
  for (int i = 0; i < around; ++i)
    for (size_t j = 0; j + 1 < profile.size(); ++j) {
      const Vec3_t a = P(i, j), b = P(i + 1, j), c = P(i + 1, j + 1), d = P(i, j + 1);
      if (!same(a, b) && !same(b, c)) meshtest::AddTri(m, a, b, c);
      if (!same(c, d) && !same(a, d)) meshtest::AddTri(m, a, c, d);
    }
}

// A plate at z 0 over [lo, hi]^2, normal up.
inline void AddPlate(Mesh_t* m, double lo, double hi) {
  meshtest::AddQuad(m, {lo, lo, 0}, {hi - lo, 0, 0}, {0, hi - lo, 0});
}

inline std::vector<RZ> HemisphereProfile(double rs, int steps) {
  std::vector<RZ> p;
  for (int k = 0; k <= steps; ++k) {
    const double v = M_PI / 2 * k / steps;
    p.push_back({rs * std::cos(v), rs * std::sin(v)});
  }
  return p;
}

inline std::vector<RZ> ConeProfile(double base, double height) { return {{base, 0}, {0, height}}; }

// The tube of a torus about its axis, its centre circle at height a.
inline std::vector<RZ> TorusProfile(double major, double minor, int steps) {
  std::vector<RZ> p;
  for (int k = 0; k <= steps; ++k) {
    const double v = 2 * M_PI * k / steps;
    p.push_back({major + minor * std::cos(v), minor + minor * std::sin(v)});
  }
  return p;
}

// A block over [-outer, outer]^2 from z 0 to top with a square pocket of
// half-size half down to its floor at z 0.
inline void AddPocketBlock(Mesh_t* m, double outer, double half, double top) {
  AddPlate(m, -half, half);
  meshtest::AddQuad(m, {-outer, -outer, top}, {2 * outer, 0, 0}, {0, outer - half, 0});
  meshtest::AddQuad(m, {-outer, half, top}, {2 * outer, 0, 0}, {0, outer - half, 0});
  meshtest::AddQuad(m, {-outer, -half, top}, {outer - half, 0, 0}, {0, 2 * half, 0});
  meshtest::AddQuad(m, {half, -half, top}, {outer - half, 0, 0}, {0, 2 * half, 0});
  // The walls, facing into the pocket.
  meshtest::AddQuad(m, {-half, -half, 0}, {0, 0, top}, {2 * half, 0, 0});
  meshtest::AddQuad(m, {-half, half, 0}, {2 * half, 0, 0}, {0, 0, top});
  meshtest::AddQuad(m, {-half, -half, 0}, {0, 2 * half, 0}, {0, 0, top});
  meshtest::AddQuad(m, {half, -half, 0}, {0, 0, top}, {0, 2 * half, 0});
}

// One analytic curve in XY: the distance of a point from it, and points
// along it.
struct Curve {
  std::function<double(double, double)> distance;
  std::function<Vec3_t(double)> at;  // t in [0, 1)
  double length;
};

inline Curve Circle(double cx, double cy, double r) {
  return Curve{[=](double x, double y) { return std::fabs(std::hypot(x - cx, y - cy) - r); },
               [=](double t) { return Vec3_t{cx + r * std::cos(2 * M_PI * t), cy + r * std::sin(2 * M_PI * t), 0}; },
               2 * M_PI * r};
}

// The boundary of the square [-h, h]^2, sharp corners.
inline Curve Square(double h) {
  return Curve{[=](double x, double y) {
                 const double ax = std::fabs(x), ay = std::fabs(y);
                 if (ax <= h && ay <= h) return std::min(h - ax, h - ay);
                 return std::hypot(std::max(0.0, ax - h), std::max(0.0, ay - h));
               },
               [=](double t) {
                 const double s = 8 * h * t;
                 const int side = std::min(3, static_cast<int>(s / (2 * h)));
                 const double w = s - side * 2 * h - h;
                 switch (side) {
                   case 0: return Vec3_t{w, -h, 0};
                   case 1: return Vec3_t{h, w, 0};
                   case 2: return Vec3_t{-w, h, 0};
                   default: return Vec3_t{-h, -w, 0};
                 }
               },
               8 * h};
}

// Twice the signed XY area of a trace (counter-clockwise positive).
inline double SignedArea2(const Trace_t* t) {
  double a = 0;
  const RingNode_t* n = t->nodes;
  do {
    const TraceVertex_t *p = TraceNodeVertex(n), *q = TraceNodeVertex(RingNodeNext(n));
    a += p->x * q->y - q->x * p->y;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return a;
}

// Every closed trace of the list runs counter-clockwise.
inline void ExpectCounterClockwise(const TraceListNode_t* list, const std::string& what) {
  if (list == nullptr) return;
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr && n->trace->nodes != nullptr && TraceIsClosedXY(n->trace) != 0) {
      EXPECT_GT(SignedArea2(n->trace), 0.0) << what;
    }
    n = TraceListNext(n);
  } while (n != list);
}

inline double SegmentDistance(double px, double py, const TraceVertex_t* a, const TraceVertex_t* b) {
  const double dx = b->x - a->x, dy = b->y - a->y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - a->x) * dx + (py - a->y) * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (a->x + t * dx), py - (a->y + t * dy));
}

// Judges the contours of one level against the curves: vertices within tol
// of some curve and at the level's height, each curve covered within
// tol + spacing, exactly `loops` closed traces and no open one.
inline void ExpectContoursMatch(const TraceListNode_t* list, double z, const std::vector<Curve>& curves, int loops,
                                double tol, double spacing, const std::string& what) {
  int closed = 0, open = 0;
  std::vector<std::pair<const TraceVertex_t*, const TraceVertex_t*>> segments;
  if (list != nullptr) {
    const TraceListNode_t* n = list;
    do {
      const Trace_t* t = n->trace;
      if (t != nullptr && t->nodes != nullptr) {
        (TraceIsClosedXY(t) != 0 ? closed : open) += 1;
        const RingNode_t* node = t->nodes;
        do {
          const TraceVertex_t* v = TraceNodeVertex(node);
          double best = 1e300;
          for (const Curve& c : curves) best = std::min(best, c.distance(v->x, v->y));
          EXPECT_LE(best, tol) << what << ": vertex (" << v->x << ", " << v->y << ") off its curve";
          EXPECT_NEAR(v->z, z, 1e-9) << what;
          if (RingNodeNext(node) != t->nodes) segments.push_back({v, TraceNodeVertex(RingNodeNext(node))});
          node = RingNodeNext(node);
        } while (node != t->nodes);
      }
      n = TraceListNext(n);
    } while (n != list);
  }
  EXPECT_EQ(closed, loops) << what;
  EXPECT_EQ(open, 0) << what;
  for (const Curve& c : curves) {
    const int samples = std::max(64, static_cast<int>(c.length / spacing));
    double worst = 0.0;
    for (int k = 0; k < samples; ++k) {
      const Vec3_t p = c.at(static_cast<double>(k) / samples);
      double best = 1e300;
      for (const auto& s : segments) best = std::min(best, SegmentDistance(p.x, p.y, s.first, s.second));
      worst = std::max(worst, best);
    }
    EXPECT_LE(worst, tol + spacing) << what << ": a curve left uncovered";
  }
}

}  // namespace levelparts

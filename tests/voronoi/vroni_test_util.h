// Shared helpers of the Voronoi kit tests: a kit handle, site sets that know
// their exact distance, and the offset curves read back as sampled points.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "voronoi/VroniKit.h"

struct KitDeleter {
  void operator()(CVroniKit* kit) const { CVroniKit::Destroy(&kit); }
};
using KitPtr = std::unique_ptr<CVroniKit, KitDeleter>;

inline KitPtr MakeKit() { return KitPtr(CVroniKit::Create()); }

constexpr double kTestPi = 3.141592653589793;

struct XY {
  double x, y;
};

// Sites as the test gives them, with the exact distance of a point to them.
struct TestSites {
  struct Arc {
    double xs, ys, xe, ye, xc, yc;
    int orientation;
  };
  std::vector<XY> points;
  std::vector<std::pair<XY, XY>> segments;
  std::vector<Arc> arcs;

  // A closed polygon of segments through the corners in order.
  void AddPolygon(const std::vector<XY>& corners) {
    for (size_t i = 0; i < corners.size(); ++i) segments.push_back({corners[i], corners[(i + 1) % corners.size()]});
  }
  // A full circle as four quarter arcs, counter-clockwise (orientation 1) or
  // clockwise (-1).
  void AddCircle(double cx, double cy, double r, int orientation) {
    for (int q = 0; q < 4; ++q) {
      const double a0 = orientation * q * 0.5 * kTestPi, a1 = orientation * (q + 1) * 0.5 * kTestPi;
      arcs.push_back(Arc{cx + r * std::cos(a0), cy + r * std::sin(a0), cx + r * std::cos(a1), cy + r * std::sin(a1),
                         cx, cy, orientation});
    }
  }
  void LoadInto(CVroniKit* kit) const {
    for (const XY& p : points) kit->AddPointSite(p.x, p.y);
    for (const auto& s : segments) kit->AddSegmentSite(s.first.x, s.first.y, s.second.x, s.second.y);
    for (const Arc& a : arcs) kit->AddArcSite(a.xs, a.ys, a.xe, a.ye, a.xc, a.yc, a.orientation);
  }

  static double SegmentDistance(XY p, XY a, XY b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double t = len2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
  }
  static double ArcDistance(XY p, const Arc& a) {
    const double r = std::hypot(a.xs - a.xc, a.ys - a.yc);
    const double a0 = std::atan2(a.ys - a.yc, a.xs - a.xc), a1 = std::atan2(a.ye - a.yc, a.xe - a.xc);
    const double ap = std::atan2(p.y - a.yc, p.x - a.xc);
    auto ccw = [](double from, double to) {
      double s = std::fmod(to - from, 2.0 * kTestPi);
      return s < 0.0 ? s + 2.0 * kTestPi : s;
    };
    const double sweep = a.orientation > 0 ? ccw(a0, a1) : ccw(a1, a0);
    const double at = a.orientation > 0 ? ccw(a0, ap) : ccw(ap, a0);
    if (at <= sweep) return std::fabs(std::hypot(p.x - a.xc, p.y - a.yc) - r);
    return std::min(std::hypot(p.x - a.xs, p.y - a.ys), std::hypot(p.x - a.xe, p.y - a.ye));
  }
  double Distance(XY p) const {
    double best = std::numeric_limits<double>::infinity();
    for (const XY& q : points) best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
    // A segment of length zero is no site: the kit drops it.
    for (const auto& s : segments) {
      if (s.first.x != s.second.x || s.first.y != s.second.y) best = std::min(best, SegmentDistance(p, s.first, s.second));
    }
    for (const Arc& a : arcs) best = std::min(best, ArcDistance(p, a));
    return best;
  }
};

// A gear of `teeth` teeth whose tips are arcs about the gear's centre, the
// flanks and roots lines: the chords of the tips are short and nearly
// parallel, and every tooth repeats the same clearances.
inline TestSites GearWithArcTips(int teeth, double root, double tip) {
  TestSites s;
  const double pitch = 2.0 * kTestPi / teeth;
  auto at = [](double r, double a) { return XY{r * std::cos(a), r * std::sin(a)}; };
  for (int i = 0; i < teeth; ++i) {
    const double a = i * pitch;
    const XY r0 = at(root, a), r1 = at(root, a + 0.2 * pitch);
    const XY t0 = at(tip, a + 0.35 * pitch), t1 = at(tip, a + 0.65 * pitch);
    const XY next = at(root, a + pitch);
    const XY r2 = at(root, a + 0.8 * pitch);
    s.segments.push_back({r0, r1});
    s.segments.push_back({r1, t0});
    s.arcs.push_back(TestSites::Arc{t0.x, t0.y, t1.x, t1.y, 0.0, 0.0, 1});
    s.segments.push_back({t1, r2});
    s.segments.push_back({r2, next});
  }
  return s;
}

inline XY ToTrace(const CVroniKit& kit, double x, double y) {
  return XY{x / kit.Scale() + kit.ShiftX(), y / kit.Scale() + kit.ShiftY()};
}

// One element of an offset curve, in the caller's coordinates.
struct OffsetElement {
  int kind;
  XY from, to;
  XY centre;      // arcs
  double radius;  // arcs: distance of `from` from the centre
  double sweep;   // arcs: angle swept in the element's sense (radians)
  int site;
};

inline std::vector<OffsetElement> CurveElements(const CVroniKit& kit, const VroniOffsetCurve_t& c) {
  std::vector<OffsetElement> out;
  const VroniOffsetVertex_t* v = kit.OffsetVertices();
  const VroniDiagram_t& d = kit.Diagram();
  for (int i = c.first; i <= c.last; ++i) {
    const VroniOffsetVertex_t& a = v[i];
    const VroniOffsetVertex_t& b = v[i == c.last ? c.first : i + 1];
    OffsetElement e{a.kind, ToTrace(kit, a.x, a.y), ToTrace(kit, b.x, b.y), {0, 0}, 0.0, 0.0, a.site};
    if (a.kind != VRONI_ELEMENT_LINE) {
      if (a.kind == VRONI_ELEMENT_POINT_ARC_CW) {
        const VroniPointSite_t& p = d.points[static_cast<size_t>(a.site)];
        e.centre = ToTrace(kit, p.x, p.y);
      } else {
        const VroniArcSite_t& arc = d.arcs[static_cast<size_t>(a.site)];
        e.centre = ToTrace(kit, arc.cx, arc.cy);
      }
      e.radius = std::hypot(e.from.x - e.centre.x, e.from.y - e.centre.y);
      const double a0 = std::atan2(e.from.y - e.centre.y, e.from.x - e.centre.x);
      const double a1 = std::atan2(e.to.y - e.centre.y, e.to.x - e.centre.x);
      double s = a.kind == VRONI_ELEMENT_ARC_CCW ? a1 - a0 : a0 - a1;
      s = std::fmod(s, 2.0 * kTestPi);
      if (s < 0.0) s += 2.0 * kTestPi;
      if (c.first == c.last) s = 2.0 * kTestPi;
      e.sweep = s;
    }
    out.push_back(e);
  }
  return out;
}

// The kit's offset curves at the distance on the sides asked for, as
// elements, after clearing its earlier offset output.
inline std::vector<std::vector<OffsetElement>> KitOffsets(CVroniKit* kit, double distance, int left, int right) {
  kit->ClearOffsetOutput();
  kit->API_ComputeOff(distance, left, right);
  std::vector<std::vector<OffsetElement>> out;
  for (int i = 0; i < kit->OffsetCurveCount(); ++i) out.push_back(CurveElements(*kit, kit->OffsetCurves()[i]));
  return out;
}

// Points along an element: its start, `inner` points inside and its end.
inline std::vector<XY> SampleElement(const OffsetElement& e, int inner) {
  std::vector<XY> out;
  for (int k = 0; k <= inner + 1; ++k) {
    const double f = static_cast<double>(k) / (inner + 1);
    if (e.kind == VRONI_ELEMENT_LINE) {
      out.push_back(XY{e.from.x + f * (e.to.x - e.from.x), e.from.y + f * (e.to.y - e.from.y)});
    } else {
      const double a0 = std::atan2(e.from.y - e.centre.y, e.from.x - e.centre.x);
      const double a = e.kind == VRONI_ELEMENT_ARC_CCW ? a0 + f * e.sweep : a0 - f * e.sweep;
      out.push_back(XY{e.centre.x + e.radius * std::cos(a), e.centre.y + e.radius * std::sin(a)});
    }
  }
  return out;
}

// Each element is at the distance from the sites along its whole length, and
// ends where the next one starts: the curve is closed.
inline void ExpectAtDistance(const TestSites& sites, const std::vector<OffsetElement>& curve, double distance,
                             double tolerance) {
  for (size_t i = 0; i < curve.size(); ++i) {
    const OffsetElement& e = curve[i];
    for (const XY& p : SampleElement(e, 12)) {
      ASSERT_NEAR(sites.Distance(p), distance, tolerance) << "element " << i << " kind " << e.kind << " at " << p.x
                                                          << ", " << p.y;
    }
    const OffsetElement& next = curve[(i + 1) % curve.size()];
    EXPECT_NEAR(e.to.x, next.from.x, 1e-12);
    EXPECT_NEAR(e.to.y, next.from.y, 1e-12);
    if (e.kind != VRONI_ELEMENT_LINE) {
      EXPECT_NEAR(std::hypot(e.to.x - e.centre.x, e.to.y - e.centre.y), e.radius, tolerance);
    }
  }
}

// Straight elements run with their segment on the right.
inline void ExpectSitesOnTheRight(const CVroniKit& kit, const std::vector<OffsetElement>& curve) {
  const VroniDiagram_t& d = kit.Diagram();
  for (const OffsetElement& e : curve) {
    if (e.kind != VRONI_ELEMENT_LINE) continue;
    const double len = std::hypot(e.to.x - e.from.x, e.to.y - e.from.y);
    if (len < 1e-9) continue;
    const VroniSegmentSite_t& g = d.segments[static_cast<size_t>(e.site)];
    const VroniPointSite_t &a = d.points[g.point0], &b = d.points[g.point1];
    const XY m = ToTrace(kit, 0.5 * (a.x + b.x), 0.5 * (a.y + b.y));
    const double turn = (e.to.x - e.from.x) * (m.y - e.from.y) - (e.to.y - e.from.y) * (m.x - e.from.x);
    EXPECT_LT(turn, 0.0) << "segment " << e.site << " not on the right";
  }
}

inline int CountKind(const std::vector<OffsetElement>& curve, int kind) {
  int n = 0;
  for (const OffsetElement& e : curve) n += e.kind == kind ? 1 : 0;
  return n;
}

// Signed area of a curve's samples (positive counter-clockwise).
inline double SampledArea(const std::vector<OffsetElement>& elements) {
  double area = 0.0;
  for (const OffsetElement& e : elements) {
    const std::vector<XY> s = SampleElement(e, 64);
    for (size_t i = 0; i + 1 < s.size(); ++i) area += s[i].x * s[i + 1].y - s[i + 1].x * s[i].y;
  }
  return 0.5 * area;
}

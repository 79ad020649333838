/*
 * Drives N_tessur, which splits the region between trimming loops on a surface into triangles, and
 * judges its output against independent references. Polygons are turned into degree-1 curves for
 * the tessellator and into scaled integer paths for Clipper, so both sides describe the same
 * region. Tess owns the context on which the curves and surfaces are made, and its Run method
 * packs the loops into the pointer and last-index arrays of the call and copies the output into a
 * Result. CheckRegion then compares area, orientation, distance to the surface and the edge list,
 * while tests on refusals look at the status codes.
 */
#include "nurbs/NlibTess.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <array>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "nurbs/Nlib.h"
#include "tests/support/nurbs_judge.h"

namespace {

using nurbs_judge::Curve;
using nurbs_judge::Surface;

struct Uv {
  double u, v;
};
using Polygon = std::vector<Uv>;

// Clipper works on integers: coordinates on a grid of 1/64 scale exactly.
constexpr double kScale = 1e12;

// Each coordinate is multiplied by kScale and rounded to the nearest integer. The random test's
// finer grid stays exact too: 1/1024 becomes 976562500. Values off such a grid, such as triangle
// centroids, are rounded to the nearest 1e-12.
ClipperLib::Path ToPath(const Polygon& p) {
  ClipperLib::Path out;
  for (const Uv& q : p) {
    out.emplace_back(ClipperLib::cInt(std::llround(q.u * kScale)), ClipperLib::cInt(std::llround(q.v * kScale)));
  }
  return out;
}

// The area of the outer polygon less the holes, by Clipper.
double ClipperArea(const Polygon& outer, const std::vector<Polygon>& holes) {
  // Non-zero filling makes the result independent of which way round the loops were given, so
  // reversed polygons need no special care. Clipper returns outer contours with positive area and
  // holes with negative area, so the plain sum is the net area. Both axes were scaled, hence the
  // division by kScale twice.
  ClipperLib::Clipper c;
  c.AddPath(ToPath(outer), ClipperLib::ptSubject, true);
  for (const Polygon& h : holes) c.AddPath(ToPath(h), ClipperLib::ptClip, true);
  ClipperLib::Paths result;
  c.Execute(ClipperLib::ctDifference, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0.0;
  for (const auto& p : result) area += ClipperLib::Area(p);
  return area / (kScale * kScale);
}

bool InsideByClipper(const Polygon& poly, Uv p) {
  ClipperLib::IntPoint q(ClipperLib::cInt(std::llround(p.u * kScale)), ClipperLib::cInt(std::llround(p.v * kScale)));
  // PointInPolygon gives 1 inside, 0 outside and -1 on the boundary. Comparing with 1 counts a
  // boundary point as not inside, so a centroid on the outer loop's edge fails the check, while
  // one on a hole's edge passes.
  return ClipperLib::PointInPolygon(q, ToPath(poly)) == 1;
}

// A closed degree-1 curve through the polygon's corners (2D).
NlibCurve_t* PolylineCurve(const Polygon& p, NlibContext* ctx) {
  Curve c;
  c.p = 1;
  c.dim = 2;
  for (const Uv& q : p) c.poles.push_back({q.u, q.v, 0.0, 1.0});
  // The first corner is repeated as the last pole to close the loop. The polygon must therefore
  // have at least one corner, as p[0] is read without a test.
  c.poles.push_back({p[0].u, p[0].v, 0.0, 1.0});
  // The first and last knots are doubled, and corner i sits at parameter i. A rectangle gives 5
  // poles and the knots 0, 0, 1, 2, 3, 4, 4, which is 7 values: poles plus degree plus one.
  c.knots.push_back(0.0);
  for (size_t i = 0; i < c.poles.size(); ++i) c.knots.push_back(double(i));
  c.knots.push_back(double(c.poles.size() - 1));
  return nurbs_judge::MakeCurve(c, ctx);
}

// An open degree-1 curve from a to b.
NlibCurve_t* LineCurve(Uv a, Uv b, NlibContext* ctx) {
  Curve c;
  c.p = 1;
  c.dim = 2;
  c.poles = {{a.u, a.v, 0.0, 1.0}, {b.u, b.v, 0.0, 1.0}};
  c.knots = {0.0, 0.0, 1.0, 1.0};
  return nurbs_judge::MakeCurve(c, ctx);
}

Polygon Rect(double u0, double v0, double u1, double v1) { return {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}; }

Polygon Reversed(Polygon p) { return Polygon(p.rbegin(), p.rend()); }

struct Result {
  // Starts at a value that none of the tests expects, so a status that was never filled in can't
  // pass for success or for a refusal.
  NlibStatus status = -99;
  std::vector<Uv> points;
  std::vector<std::array<int32_t, 3>> triangles;
  std::vector<std::pair<int32_t, int32_t>> edges;
};

// Runs the tessellator over loops of curves and copies its output.
class Tess {
 public:
  // The context is opened before anything is made on it and closed when the Tess goes out of
  // scope. Curves and surfaces made through ctx() belong to that scope; a Result holds its own
  // vectors and doesn't depend on it.
  Tess() { N_inurbs(&ctx_); }
  ~Tess() { N_enurbs(&ctx_); }
  NlibContext* ctx() { return &ctx_; }

  Result Run(const NlibSurface_t* s, std::vector<std::vector<NlibCurve_t*>> outer,
             std::vector<std::vector<NlibCurve_t*>> inner, double tol, double merge) {
    // N_tessur wants arrays of pointers to curve arrays, plus the last index of each loop: a loop
    // of four curves is passed as 3. The pointers lead into the by-value parameters outer and
    // inner, which live until the call is over. With no inner loops the last index becomes 0 - 1 =
    // -1 and both inner arrays are passed as null.
    std::vector<NlibCurve_t**> o, in;
    std::vector<int32_t> ol, il;
    for (auto& l : outer) {
      o.push_back(l.data());
      ol.push_back(int32_t(l.size()) - 1);
    }
    for (auto& l : inner) {
      in.push_back(l.data());
      il.push_back(int32_t(l.size()) - 1);
    }
    Result r;
    double *u = nullptr, *v = nullptr;
    int32_t last = -1;
    int32_t *t1 = nullptr, *t2 = nullptr;
    // The one tol fills both tolerance arguments, so these tests don't tell the two apart.
    r.status = N_tessur(s, o.data(), inner.empty() ? nullptr : in.data(), int32_t(outer.size()) - 1, ol.data(),
                        int32_t(inner.size()) - 1, inner.empty() ? nullptr : il.data(), tol, tol, merge, &u, &v,
                        &last, &t1, &t2, &ctx_);
    // A refused call must hand nothing back: the pointers are still null and last is still -1, as
    // they were before the call. The early return leaves the Result with its status and empty
    // vectors.
    if (r.status != 0) {
      EXPECT_EQ(u, nullptr);
      EXPECT_EQ(t1, nullptr);
      EXPECT_EQ(last, -1);
      return r;
    }
    for (int32_t i = 0; i <= last; ++i) r.points.push_back({u[i], v[i]});
    const int32_t* tri = nullptr;
    const int32_t* edge = nullptr;
    int32_t lastTri = -1, lastEdge = -1;
    // Triangles and edges are read out of the t1 and t2 blocks as flat index arrays, three numbers
    // per triangle and two per edge, with last indices again instead of counts. These checks are
    // EXPECT because gtest's fatal ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(N_tesbat(t1, t2, last, &tri, &lastTri), 0);
    EXPECT_EQ(N_tesbae(t1, t2, last, &edge, &lastEdge), 0);
    for (int32_t j = 0; j <= lastTri; ++j) r.triangles.push_back({tri[3 * j], tri[3 * j + 1], tri[3 * j + 2]});
    for (int32_t i = 0; i <= lastEdge; ++i) r.edges.emplace_back(edge[2 * i], edge[2 * i + 1]);
    return r;
  }

  NlibSurface_t* Plane() {
    // The four corners span a flat 10 by 6 rectangle, so an area in the unit parameter square is
    // multiplied by 60 on the surface. CircularHoleIsStrokedWithinTheTolerance relies on that
    // factor.
    double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 6, 0}, d[3] = {10, 6, 0};
    NlibSurface_t* s = S_getsus(&ctx_);
    EXPECT_EQ(N_cmsbil(a, b, c, d, s, &ctx_), 0);
    return s;
  }
  NlibSurface_t* Cylinder() {
    double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    NlibSurface_t* s = S_getsus(&ctx_);
    EXPECT_EQ(N_cmsccp(o, x, y, 5.0, 5.0, 0.0, 180.0, 10.0, 2, 1, s, &ctx_), 0);
    return s;
  }
  // A bicubic bump over [0, 8]^2 on the domain [0, 1]^2.
  NlibSurface_t* Bicubic() {
    Surface b;
    b.p = b.q = 3;
    // Without interior knots this is a single cubic patch, and the evenly spaced x and y of the
    // poles make those coordinates linear in the parameters. The curvature comes from z alone.
    b.ku = b.kv = {0, 0, 0, 0, 1, 1, 1, 1};
    b.net.assign(4, std::vector<NlibPoint_t>(4));
    for (int32_t i = 0; i < 4; ++i) {
      for (int32_t j = 0; j < 4; ++j) {
        // The four inner poles are raised to 4.0. The outer ones cycle through 0, 0.5 and 1.0, so
        // the rim isn't flat either: pole (0, 2) gets 2 % 3 * 0.5 = 1.0 and pole (0, 3) gets 0.
        double z = (i == 1 || i == 2) && (j == 1 || j == 2) ? 4.0 : (i + j) % 3 * 0.5;
        b.net[size_t(i)][size_t(j)] = {8.0 * i / 3.0, 8.0 * j / 3.0, z, 1.0};
      }
    }
    return nurbs_judge::MakeSurface(b, &ctx_);
  }

 private:
  NlibContext ctx_{};
};

// Half the cross product of two sides, taken in the parameter plane. The sign matters: it is
// positive for counter-clockwise corners, zero for a collapsed triangle and negative for a flipped
// one.
double UvArea(const Result& r, const std::array<int32_t, 3>& t) {
  Uv a = r.points[size_t(t[0])], b = r.points[size_t(t[1])], c = r.points[size_t(t[2])];
  return 0.5 * ((b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u));
}

// The properties every tessellation of polygon loops keeps: counter-clockwise
// triangles whose areas add up to the region's (Clipper), none outside it,
// every point on the surface's domain, each triangle within the tolerance of
// the surface at its centroid, and every side of the triangles listed once.
void CheckRegion(const NlibSurface_t* s, const Result& r, const Polygon& outer, const std::vector<Polygon>& holes,
                 double tol) {
  // A failed ASSERT here leaves CheckRegion but not the test that called it. The status and the
  // triangle list come first, because with an empty Result the loops below would have nothing to
  // look at.
  ASSERT_EQ(r.status, 0);
  ASSERT_FALSE(r.triangles.empty());
  double umin, umax, vmin, vmax;
  ASSERT_EQ(U_surpar(s, &umin, &umax, &vmin, &vmax), 0);
  for (const Uv& p : r.points) {
    EXPECT_GE(p.u, umin);
    EXPECT_LE(p.u, umax);
    EXPECT_GE(p.v, vmin);
    EXPECT_LE(p.v, vmax);
  }
  double sum = 0.0;
  std::set<std::pair<int32_t, int32_t>> sides;
  for (const auto& t : r.triangles) {
    double a = UvArea(r, t);
    EXPECT_GT(a, 0.0);
    sum += a;
    Uv c{0, 0};
    // mid collects the mean of the three surface points at the corners, which is the centroid of
    // the flat triangle in space. It is compared further down with the surface point at the
    // centroid's parameters, so d measures how far the facet strays from the surface there.
    double mid[3] = {0, 0, 0};
    for (int32_t k = 0; k < 3; ++k) {
      Uv p = r.points[size_t(t[size_t(k)])];
      c.u += p.u / 3.0;
      c.v += p.v / 3.0;
      double q[3];
      ASSERT_EQ(N_surevn(s, p.u, p.v, 1, 1, q), 0);
      for (int32_t m = 0; m < 3; ++m) mid[m] += q[m] / 3.0;
      int32_t x = t[size_t(k)], y = t[size_t((k + 1) % 3)];
      // Storing the smaller index first makes the side 3-7 of one triangle and 7-3 of its
      // neighbour the same entry, so a shared side counts once.
      sides.insert({std::min(x, y), std::max(x, y)});
    }
    EXPECT_TRUE(InsideByClipper(outer, c)) << c.u << " " << c.v;
    for (const Polygon& h : holes) EXPECT_FALSE(InsideByClipper(h, c)) << c.u << " " << c.v;
    double sp[3];
    ASSERT_EQ(N_surevn(s, c.u, c.v, 1, 1, sp), 0);
    double d = std::sqrt((sp[0] - mid[0]) * (sp[0] - mid[0]) + (sp[1] - mid[1]) * (sp[1] - mid[1]) +
                         (sp[2] - mid[2]) * (sp[2] - mid[2]));
    EXPECT_LE(d, tol * (1 + 1e-9));
  }
  double want = ClipperArea(outer, holes);
  // A gap lowers the sum and an overlap raises it. For the plate with two holes both holes have
  // the area 0.09375, so the sum must come to 0.8125 within a relative 1e-9.
  EXPECT_NEAR(sum, want, 1e-9 * want);
  std::set<std::pair<int32_t, int32_t>> listed;
  // The second member of insert's result is false for an edge listed twice, in whichever
  // direction. The set comparison after the loop then finds sides that are missing from the list
  // and edges that no triangle uses.
  for (auto [a, b] : r.edges) EXPECT_TRUE(listed.insert({std::min(a, b), std::max(a, b)}).second) << a << " " << b;
  EXPECT_EQ(listed, sides);
}

struct RegionCase {
  const char* name;
  int32_t surface;  // 0 plane, 1 cylinder, 2 bicubic
  Polygon outer;
  std::vector<Polygon> holes;
  // Given to the tessellator and used again by CheckRegion as the limit for the distance at the
  // centroids.
  double tol;
};

TEST(NlibTess, TrimmedRegionsKeepTheirAreaAndStayOnTheSurface) {
  // All corners are multiples of 1/8, so they scale to integers without rounding. The notch is a
  // triangle of base 0.25 and height 0.5 that points into the patch: it takes 0.0625 off the unit
  // square, and the triangular hole takes another 0.03125. The touching holes share just the
  // corner (0.5, 0.5), which is allowed, unlike the crossings in RefusedLoopsAndArguments.
  const RegionCase cases[] = {
      {"plate with two holes", 0, Rect(0, 0, 1, 1), {Rect(0.125, 0.125, 0.375, 0.5), Rect(0.5, 0.5, 0.875, 0.75)}, 1e-3},
      {"plate, holes given either way round", 0, Reversed(Rect(0, 0, 1, 1)),
       {Reversed(Rect(0.25, 0.25, 0.5, 0.5)), Rect(0.625, 0.125, 0.75, 0.875)}, 1e-3},
      {"plate, a hole touching another at a corner", 0, Rect(0, 0, 1, 1),
       {Rect(0.25, 0.25, 0.5, 0.5), Rect(0.5, 0.5, 0.75, 0.75)}, 1e-3},
      {"cylinder with a hole", 1, Rect(0, 0, 1, 1), {Rect(0.375, 0.25, 0.625, 0.75)}, 1e-3},
      {"cylinder, coarse", 1, Rect(0, 0, 1, 1), {Rect(0.125, 0.125, 0.25, 0.875)}, 5e-2},
      {"bicubic patch with a notch", 2,
       {{0, 0}, {1, 0}, {1, 1}, {0.625, 1}, {0.5, 0.5}, {0.375, 1}, {0, 1}}, {}, 1e-2},
      {"bicubic patch with a notch and a triangular hole", 2,
       {{0, 0}, {1, 0}, {1, 1}, {0.625, 1}, {0.5, 0.5}, {0.375, 1}, {0, 1}},
       {{{0.125, 0.125}, {0.375, 0.125}, {0.25, 0.375}}}, 1e-3},
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tess t;
    NlibSurface_t* s = c.surface == 0 ? t.Plane() : c.surface == 1 ? t.Cylinder() : t.Bicubic();
    std::vector<std::vector<NlibCurve_t*>> inner;
    for (const Polygon& h : c.holes) inner.push_back({PolylineCurve(h, t.ctx())});
    Result r = t.Run(s, {{PolylineCurve(c.outer, t.ctx())}}, inner, c.tol, 1e-9);
    CheckRegion(s, r, c.outer, c.holes, c.tol);
  }
}

// Random plates of the kind imported parts bring: a grid of star-shaped holes
// (corners on a 1/1024 grid, some cells left without a hole), judged against
// Clipper.
TEST(NlibTess, RandomHolePlatesMatchClipper) {
  // The fixed seed makes the rounds repeatable with one standard library. The distributions aren't
  // pinned down by the C++ standard, so another library may draw other plates from the same seed.
  std::mt19937 rng(55);
  for (int32_t round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    Tess t;
    NlibSurface_t* s = round % 2 == 0 ? t.Plane() : t.Bicubic();
    const int32_t cells = std::uniform_int_distribution<int32_t>(1, 6)(rng);
    std::vector<Polygon> holes;
    for (int32_t i = 0; i < cells; ++i) {
      for (int32_t j = 0; j < cells; ++j) {
        // One draw in four leaves the cell empty. With a single cell the plate may end up without
        // holes, and Run then passes null inner arrays.
        if (std::uniform_int_distribution<int32_t>(0, 3)(rng) == 0) continue;
        // A radius of 0.4 of a cell keeps the holes apart and off the outer loop. With 6 cells the
        // radius is about 0.067 against a half cell of 0.083, and rounding to the grid moves a
        // coordinate by less than 0.0005.
        double cu = (i + 0.5) / cells, cv = (j + 0.5) / cells, r = 0.4 / cells;
        int32_t corners = std::uniform_int_distribution<int32_t>(3, 12)(rng);
        Polygon h;
        for (int32_t k = 0; k < corners; ++k) {
          // The angles only increase around the centre, so the outline doesn't cross itself
          // however much the radii vary.
          double a = 2 * 3.141592653589793 * k / corners;
          double rr = r * std::uniform_real_distribution<double>(0.3, 1.0)(rng);
          h.push_back({std::round((cu + rr * std::cos(a)) * 1024) / 1024, std::round((cv + rr * std::sin(a)) * 1024) / 1024});
        }
        holes.push_back(round % 3 == 0 ? Reversed(h) : h);
      }
    }
    std::vector<std::vector<NlibCurve_t*>> inner;
    for (const Polygon& h : holes) inner.push_back({PolylineCurve(h, t.ctx())});
    Polygon outer = Rect(0, 0, 1, 1);
    Result r = t.Run(s, {{PolylineCurve(outer, t.ctx())}}, inner, 1e-2, 1e-9);
    CheckRegion(s, r, outer, holes, 1e-2);
  }
}

// A loop of several curves in order: four sides of a square given as lines.
TEST(NlibTess, LoopOfSeveralCurvesCloses) {
  Tess t;
  NlibSurface_t* s = t.Plane();
  Polygon sq = Rect(0.25, 0.25, 0.75, 0.75);
  std::vector<NlibCurve_t*> sides;
  // The order and direction of the lines matter: each starts where the one before it ends, and the
  // index modulo 4 brings the last line back to corner 0.
  for (size_t i = 0; i < 4; ++i) sides.push_back(LineCurve(sq[i], sq[(i + 1) % 4], t.ctx()));
  Result r = t.Run(s, {sides}, {}, 1e-3, 1e-9);
  CheckRegion(s, r, sq, {}, 1e-3);
}

// A circular hole: the loop is stroked so that its chords stay within the
// tolerance of the circle on the plane (10 by 6 over the unit square).
TEST(NlibTess, CircularHoleIsStrokedWithinTheTolerance) {
  Tess t;
  NlibSurface_t* s = t.Plane();
  double centre[3] = {0.5, 0.5, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  Curve arc = nurbs_judge::ArcCurve(centre, x, y, 0.25, 0.0, 2 * 3.141592653589793);
  // The arc comes with 3D data; marking it as two-dimensional makes it a trimming curve in the
  // parameter plane, like the polylines.
  arc.dim = 2;
  NlibCurve_t* circle = nurbs_judge::MakeCurve(arc, t.ctx());
  const double tol = 1e-3;
  Result r = t.Run(s, {{PolylineCurve(Rect(0, 0, 1, 1), t.ctx())}}, {{circle}}, tol, 1e-9);
  ASSERT_EQ(r.status, 0);
  double area3d = 0.0;
  for (const auto& tri : r.triangles) area3d += UvArea(r, tri) * 60.0;
  // The hole is an ellipse of half axes 2.5 and 1.5; its inscribed polygon
  // misses at most the tolerance along its perimeter (under 13).
  double hole = 3.141592653589793 * 2.5 * 1.5;
  // The chords lie inside the ellipse, so the hole cut out is slightly too small and the remaining
  // area slightly too large. The bounds are therefore one-sided: about 48.219 from below and 0.013
  // more from above.
  EXPECT_GE(area3d, 60.0 - hole);
  EXPECT_LE(area3d, 60.0 - hole + 13.0 * tol);
  // Points on the hole lie on the circle.
  int32_t onCircle = 0;
  for (const Uv& p : r.points) {
    double d = std::hypot(p.u - 0.5, p.v - 0.5);
    if (std::fabs(d - 0.25) < 1e-9) ++onCircle;
  }
  // A loose floor. With 16 equal chords the miss near the ends of the longer half axis would be
  // about 0.048, far over the tolerance of 0.001, so a loop stroked finely enough has many more
  // points.
  EXPECT_GE(onCircle, 16);
}

// Loops that cross or do not close are worth another try (status 1); bad
// arguments are invalid (status 2).
TEST(NlibTess, RefusedLoopsAndArguments) {
  Tess t;
  NlibSurface_t* s = t.Plane();
  Polygon square = Rect(0, 0, 1, 1);
  struct Case {
    const char* name;
    std::vector<Polygon> holes;
    std::vector<Uv> openOuter;  // when not empty: the outer loop is this open line
    double tol, merge;
    NlibStatus want;
  };
  // Sharing a stretch of the boundary is refused just like crossing it, and the self-crossing hole
  // is a bow tie whose sides meet at (0.375, 0.375). NaN has its own rows because it compares
  // false with everything, so a plain test for a value below zero would let it through.
  const Case cases[] = {
      {"hole crossing the outer loop", {Rect(0.5, 0.5, 1.25, 0.75)}, {}, 1e-3, 1e-9, 1},
      {"two holes crossing", {Rect(0.25, 0.25, 0.5, 0.5), Rect(0.375, 0.375, 0.625, 0.625)}, {}, 1e-3, 1e-9, 1},
      {"self-crossing hole", {{{0.25, 0.25}, {0.5, 0.5}, {0.5, 0.25}, {0.25, 0.5}}}, {}, 1e-3, 1e-9, 1},
      {"hole along the outer loop", {Rect(0.25, 0.0, 0.5, 0.25)}, {}, 1e-3, 1e-9, 1},
      {"open outer loop", {}, {{0, 0}, {1, 0}, {1, 1}}, 1e-3, 1e-9, 1},
      {"negative tolerance", {}, {}, -1e-3, 1e-9, 2},
      {"zero tolerance", {}, {}, 0.0, 1e-9, 2},
      {"NaN tolerance", {}, {}, NAN, 1e-9, 2},
      {"negative merge distance", {}, {}, 1e-3, -1e-9, 2},
      {"NaN merge distance", {}, {}, 1e-3, NAN, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<NlibCurve_t*>> inner;
    for (const Polygon& h : c.holes) inner.push_back({PolylineCurve(h, t.ctx())});
    NlibCurve_t* outer = nullptr;
    if (c.openOuter.empty()) {
      outer = PolylineCurve(square, t.ctx());
    } else {
      Curve line;
      line.p = 1;
      line.dim = 2;
      for (const Uv& q : c.openOuter) line.poles.push_back({q.u, q.v, 0.0, 1.0});
      // Three poles of degree 1 need five knots. The last pole (1, 1) doesn't return to (0, 0),
      // which leaves the loop open.
      line.knots = {0, 0, 1, 2, 2};
      outer = nurbs_judge::MakeCurve(line, t.ctx());
    }
    EXPECT_EQ(t.Run(s, {{outer}}, inner, c.tol, c.merge).status, c.want);
  }
}

TEST(NlibTess, NullsAndCountsAreInvalid) {
  Tess t;
  NlibSurface_t* s = t.Plane();
  NlibCurve_t* loop = PolylineCurve(Rect(0, 0, 1, 1), t.ctx());
  NlibCurve_t** outer[] = {&loop};
  int32_t last[] = {0};
  double *u = nullptr, *v = nullptr;
  int32_t n = 0;
  int32_t *t1 = nullptr, *t2 = nullptr;
  // One argument is spoiled per call: a null surface, a null context, no outer loop, an inner loop
  // announced without arrays, and an outer loop without curves. The counts are last indices, so 0
  // means one loop and -1 means none.
  EXPECT_EQ(N_tessur(nullptr, outer, nullptr, 0, last, -1, nullptr, 1e-3, 1e-3, 1e-9, &u, &v, &n, &t1, &t2, t.ctx()), 2);
  EXPECT_EQ(N_tessur(s, outer, nullptr, 0, last, -1, nullptr, 1e-3, 1e-3, 1e-9, &u, &v, &n, &t1, &t2, nullptr), 2);
  EXPECT_EQ(N_tessur(s, outer, nullptr, -1, last, -1, nullptr, 1e-3, 1e-3, 1e-9, &u, &v, &n, &t1, &t2, t.ctx()), 2);
  EXPECT_EQ(N_tessur(s, outer, nullptr, 0, last, 0, nullptr, 1e-3, 1e-3, 1e-9, &u, &v, &n, &t1, &t2, t.ctx()), 2);
  int32_t empty[] = {-1};
  EXPECT_EQ(N_tessur(s, outer, nullptr, 0, empty, -1, nullptr, 1e-3, 1e-3, 1e-9, &u, &v, &n, &t1, &t2, t.ctx()), 2);
  // No inner loops: -1 and null arrays are fine.
  ASSERT_EQ(N_tessur(s, outer, nullptr, 0, last, -1, nullptr, 1e-3, 1e-3, 1e-9, &u, &v, &n, &t1, &t2, t.ctx()), 0);
  const int32_t* tri = nullptr;
  int32_t lastTri = 0;
  // The last point index must be the one N_tessur gave back; one more is refused. These checks
  // need the t1, t2 and n of the successful call just before them.
  EXPECT_EQ(N_tesbat(t1, t2, n + 1, &tri, &lastTri), 2);
  EXPECT_EQ(N_tesbat(nullptr, t2, n, &tri, &lastTri), 2);
  EXPECT_EQ(N_tesbae(t1, nullptr, n, &tri, &lastTri), 2);
  ASSERT_EQ(N_tesbat(t1, t2, n, &tri, &lastTri), 0);
  // A square needs at least two triangles, so the last index is at least 1.
  EXPECT_GE(lastTri, 1);
}

// A hole whose corner lies 5e-7 outside the outer loop, beside a corner of
// the outer loop: the loops cross until the merge distance reaches the gap,
// and then the two corners are one point where the hole touches the outside.
TEST(NlibTess, NearTouchingCornersMergeOnlyAtTheLargerDistance) {
  Tess t;
  NlibSurface_t* s = t.Plane();
  Polygon outer = {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}};
  Polygon hole = {{0.5, -5e-7}, {0.625, 0.25}, {0.375, 0.25}};
  // The gap of 5e-7 lies between the last two distances, so the first three tries are refused and
  // 1e-6 succeeds.
  const std::pair<double, NlibStatus> tries[] = {{1e-9, 1}, {1e-8, 1}, {1e-7, 1}, {1e-6, 0}};
  for (auto [merge, want] : tries) {
    SCOPED_TRACE(merge);
    Result r = t.Run(s, {{PolylineCurve(outer, t.ctx())}}, {{PolylineCurve(hole, t.ctx())}}, 1e-3, merge);
    ASSERT_EQ(r.status, want);
    if (want != 0) continue;
    double sum = 0.0;
    for (const auto& tri : r.triangles) sum += UvArea(r, tri);
    // The hole's corner moved onto the outer loop's corner (0.5, 0); the
    // hole's other points stay where its sides put them.
    EXPECT_NEAR(sum, 1.0 - 0.5 * 0.25 * 0.25, 1e-7);
    bool touching = false;
    // Compared exactly: the merged point must take the outer corner's coordinates, not a mean of
    // the two.
    for (const Uv& p : r.points) touching = touching || (p.u == 0.5 && p.v == 0.0);
    EXPECT_TRUE(touching);
  }
}

// The same input gives the same tessellation, point for point.
TEST(NlibTess, RepeatedCallsGiveTheSameTessellation) {
  Tess t;
  NlibSurface_t* s = t.Bicubic();
  Polygon outer = Rect(0, 0, 1, 1);
  Polygon hole = {{0.25, 0.25}, {0.75, 0.375}, {0.5, 0.75}};
  Result a = t.Run(s, {{PolylineCurve(outer, t.ctx())}}, {{PolylineCurve(hole, t.ctx())}}, 1e-3, 1e-9);
  // The second run makes new curves on a context that already holds the first run's data, so a
  // result that depended on addresses or on leftover state would show up as a difference.
  Result b = t.Run(s, {{PolylineCurve(outer, t.ctx())}}, {{PolylineCurve(hole, t.ctx())}}, 1e-3, 1e-9);
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(a.points.size(), b.points.size());
  for (size_t i = 0; i < a.points.size(); ++i) {
    EXPECT_EQ(a.points[i].u, b.points[i].u);
    EXPECT_EQ(a.points[i].v, b.points[i].v);
  }
  // Comparing whole vectors checks the order of triangles and edges as well as their contents.
  EXPECT_EQ(a.triangles, b.triangles);
  EXPECT_EQ(a.edges, b.edges);
}

}  // namespace

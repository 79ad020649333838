#include "surface/NurbsParamTrace.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "base/array.h"
#include "base/cv.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurface.h"
#include "tests/support/nurbs_judge.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void Split4(QTree_t* c) {
  const double cu = c->center.x, cv = c->center.y, hu = c->extentPlusU / 2, hv = c->extentPlusV / 2;
  for (int32_t k = 0; k < 4; ++k) {
    const double u = (k == 1 || k == 2) ? cu + hu : cu - hu;
    const double v = (k == 2 || k == 3) ? cv + hv : cv - hv;
    c->child[k] = QtreeNewCell(c, u, v, hu, hu, hv, hv);
  }
}

void SplitTo(QTree_t* c, int32_t levels) {
  if (levels == 0) return;
  Split4(c);
  for (QTree_t* child : c->child) SplitTo(child, levels - 1);
}

// A surface with a uniform quadtree of 4^levels leaves and its candidate
// ring, and a sample grid of n x n points, released at the end.
struct Searches {
  NurbsSurface_t* surface = nullptr;
  QTree_t* root = nullptr;
  Ring_t* ring = nullptr;
  NlibSurfaceGrid_t grid{};
  double umin = 0, umax = 0, vmin = 0, vmax = 0;
  Searches(NurbsSurface_t* s, int32_t levels, int32_t n) : surface(s) {
    U_surpar(s->surface, &umin, &umax, &vmin, &vmax);
    EXPECT_EQ(QtreeCreateRoot(umin, umax, vmin, vmax, &root), ERR_OK);
    SplitTo(root, levels);
    EXPECT_EQ(NlibQtreeCandidateRing(surface, root, &ring), ERR_OK);
    ArrayCreate(sizeof(double), n, n, &grid.u);
    ArrayCreate(sizeof(double), n, n, &grid.v);
    for (int32_t i = 0; i < n; ++i) {
      const double u = umin + (umax - umin) * i / (n - 1), v = vmin + (vmax - vmin) * i / (n - 1);
      ArrayAdd(&u, grid.u);
      ArrayAdd(&v, grid.v);
    }
  }
  ~Searches() {
    RingDestroy(&ring);
    QtreeFree(&root);
    ArrayFree(grid.u);
    ArrayFree(grid.v);
    NlibSurfaceFree(nullptr, surface);
  }
  Vec3_t At(double u, double v) const {
    Vec3_t p{};
    NlibSurfaceEvaluate(surface, u, v, &p);
    return p;
  }
};

NurbsSurface_t* Plane() {
  NurbsSurface_t* s = nullptr;
  const Box_t box{{0, 0, 0}, {10, 10, 0}};
  EXPECT_EQ(NlibSurfaceRectangle(NlibDefaultContext(), &box, &s), ERR_OK);
  return s;
}

NurbsSurface_t* Cylinder() {
  NurbsSurface_t* s = nullptr;
  const Vec3_t o{1, 2, 3}, axis{0, 0, 1}, x{1, 0, 0};
  EXPECT_EQ(NlibSurfaceCylinder(NlibDefaultContext(), &o, &axis, &x, 5.0, 10.0, &s), ERR_OK);
  return s;
}

NurbsSurface_t* Sphere() {
  NurbsSurface_t* s = nullptr;
  const Vec3_t c{-2, 1, 0};
  EXPECT_EQ(NlibSurfaceSphere(NlibDefaultContext(), &c, 4.0, &s), ERR_OK);
  return s;
}

NurbsSurface_t* Bicubic(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> h(-1.5, 1.5);
  nurbs_judge::Surface js;
  js.p = js.q = 3;
  js.ku = js.kv = {0, 0, 0, 0, 1, 2, 2, 2, 2};
  js.net.assign(5, std::vector<NlibPoint_t>(5));
  for (int32_t i = 0; i < 5; ++i) {
    for (int32_t k = 0; k < 5; ++k) js.net[i][k] = {2.0 * i, 2.0 * k, h(rng), 1.0};
  }
  NurbsSurface_t* record = nullptr;
  EXPECT_EQ(NlibSurfaceRecordNew(nurbs_judge::MakeSurface(js, NlibDefaultContext()), &record), ERR_OK);
  return record;
}

// Distance from a point to a polyline of model points.
double ToPolyline(const Vec3_t& q, const std::vector<Vec3_t>& line) {
  double best = DBL_MAX;
  for (size_t k = 0; k + 1 < line.size(); ++k) {
    Vec3_t foot;
    double t, d;
    if (CvProjectOnSegment3D(&q, &line[k], &line[k + 1], &foot, &t, &d) == ERR_OK) best = std::min(best, d);
  }
  return best;
}

Trace_t* TraceOf(const std::vector<Vec3_t>& points) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const Vec3_t& p : points) {
    TraceVertex_t v{};
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    TraceAddVertex(t, &v);
  }
  return t;
}

std::vector<Vec3_t> ParamsOf(const Trace_t* trace) {
  std::vector<Vec3_t> out;
  RingNode_t* head = RingFirstNode(trace);
  for (RingNode_t* n = head; n != nullptr;) {
    out.push_back({TraceNodeVertex(n)->x, TraceNodeVertex(n)->y, 0.0});
    n = RingNodeNext(n);
    if (n == head) break;
  }
  return out;
}

struct SurfaceCase {
  const char* name;
  std::function<NurbsSurface_t*()> make;
  int32_t levels;  // quadtree depth
  int32_t samples; // grid samples per direction
  double tolerance;
};

// On planes, cylinders, spheres and bicubic patches, curves drawn on the
// surface (the images of random parameter paths away from the seams) map to
// parameter traces whose every vertex evaluates back to within the
// tolerance of the curve, with the quadtree and the grid searches alike.
TEST(ParamTrace, MappedVerticesLieOnTheCurve) {
  const SurfaceCase cases[] = {
      {"plane", Plane, 3, 9, 0.01},
      {"cylinder", Cylinder, 5, 33, 0.02},
      {"sphere", Sphere, 5, 33, 0.03},
      {"bicubic", [] { return Bicubic(9); }, 5, 33, 0.02},
  };
  std::mt19937 rng(147);
  std::uniform_real_distribution<double> unit(0.1, 0.9);
  for (const SurfaceCase& c : cases) {
    Searches s(c.make(), c.levels, c.samples);
    for (int32_t trial = 0; trial < 4; ++trial) {
      // A parameter path of two straight pieces, sampled densely on the surface.
      const double du = s.umax - s.umin, dv = s.vmax - s.vmin;
      const Vec3_t a{s.umin + du * unit(rng), s.vmin + dv * unit(rng), 0}, b{s.umin + du * unit(rng),
                                                                              s.vmin + dv * unit(rng), 0},
          m{s.umin + du * unit(rng), s.vmin + dv * unit(rng), 0};
      std::vector<Vec3_t> dense, coarse;
      for (int32_t k = 0; k <= 400; ++k) {
        const double f = k / 200.0;
        const Vec3_t& p = k <= 200 ? a : m;
        const Vec3_t& q = k <= 200 ? m : b;
        const double g = k <= 200 ? f : f - 1.0;
        dense.push_back(s.At(p.x + g * (q.x - p.x), p.y + g * (q.y - p.y)));
      }
      // The stroked trace: every step-th point, the step as long as every
      // chord stays within the tolerance of the curve (as the stroking
      // that feeds the mapping guarantees).
      for (int32_t step : {50, 40, 25, 20, 10, 8, 5, 4, 2, 1}) {
        coarse.clear();
        bool ok = true;
        for (int32_t k = 0; k <= 400; k += step) {
          coarse.push_back(dense[size_t(k)]);
          for (int32_t j = k - step + 1; k > 0 && j < k; ++j) {
            ok = ok && ToPolyline(dense[size_t(j)], {dense[size_t(k - step)], dense[size_t(k)]}) <= c.tolerance;
          }
        }
        if (ok) break;
      }
      Trace_t* model = TraceOf(coarse);
      TraceListNode_t* mapped = nullptr;
      ASSERT_EQ(NlibTraceToSurfaceParams(c.tolerance, model, s.surface, s.ring, &mapped), ERR_OK) << c.name;
      ASSERT_NE(mapped, nullptr);
      // Each parameter vertex evaluates back near the curve: within the
      // tolerance of the stroking plus that of the search.
      int32_t count = 0;
      for (TraceListNode_t* n = mapped;;) {
        for (const Vec3_t& uv : ParamsOf(n->trace)) {
          const Vec3_t back = s.At(uv.x, uv.y);
          EXPECT_LE(ToPolyline(back, dense), 2.0 * c.tolerance) << c.name << " " << trial;
          ++count;
        }
        n = TraceListNext(n);
        if (n == mapped) break;
      }
      EXPECT_GE(count, int32_t(coarse.size())) << c.name;
      TraceFreeList(&mapped);

      Trace_t* grid = nullptr;
      ASSERT_EQ(NlibTraceToSurfaceParamsGrid(c.tolerance, model, s.surface, &s.grid, &grid), ERR_OK) << c.name;
      const std::vector<Vec3_t> params = ParamsOf(grid);
      EXPECT_GE(params.size(), coarse.size()) << c.name;
      for (const Vec3_t& uv : params) {
        const Vec3_t back = s.At(uv.x, uv.y);
        EXPECT_LE(ToPolyline(back, dense), 2.0 * c.tolerance) << c.name << " grid " << trial;
      }
      RingDestroy(&grid);
      RingDestroy(&model);
    }
  }
}

// A straight line lying on a plane maps to a straight parameter trace: its
// two ends, no refinement points between them.
TEST(ParamTrace, LineOnAPlaneNeedsNoRefinement) {
  Searches s(Plane(), 3, 9);
  Trace_t* line = TraceOf({{1, 1, 0}, {9, 7, 0}});
  TraceListNode_t* mapped = nullptr;
  ASSERT_EQ(NlibTraceToSurfaceParams(0.01, line, s.surface, s.ring, &mapped), ERR_OK);
  ASSERT_EQ(TraceListNext(mapped), mapped);
  const std::vector<Vec3_t> uv = ParamsOf(mapped->trace);
  ASSERT_EQ(uv.size(), 2u);
  const Vec3_t a = s.At(uv[0].x, uv[0].y), b = s.At(uv[1].x, uv[1].y);
  EXPECT_NEAR(a.x, 1.0, 1e-9);
  EXPECT_NEAR(a.y, 1.0, 1e-9);
  EXPECT_NEAR(b.x, 9.0, 1e-9);
  EXPECT_NEAR(b.y, 7.0, 1e-9);
  TraceFreeList(&mapped);
  Trace_t* grid = nullptr;
  ASSERT_EQ(NlibTraceToSurfaceParamsGrid(0.01, line, s.surface, &s.grid, &grid), ERR_OK);
  EXPECT_EQ(RingCount(grid), 2);
  RingDestroy(&grid);
  // The same through a curve record.
  NurbsCurve_t* curve = nullptr;
  ASSERT_EQ(NlibCurveFromTrace(line, 0.01, &curve), ERR_OK);
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(NlibCurveToSurfaceParams(0.01, s.surface, s.ring, curve, &list), ERR_OK);
  ASSERT_EQ(NlibCurveToSurfaceParamsGrid(0.01, s.surface, &s.grid, curve, &list), ERR_OK);
  ASSERT_NE(list, nullptr);
  EXPECT_NE(TraceListNext(list), list);
  // The stroke may place vertices along the line; each maps onto the
  // straight parameter line from (0.1, 0.1) to (0.9, 0.7).
  for (TraceListNode_t* n = list;;) {
    EXPECT_GE(RingCount(n->trace), 2);
    for (const Vec3_t& uv : ParamsOf(n->trace)) {
      const Vec3_t p = s.At(uv.x, uv.y);
      EXPECT_NEAR((p.x - 1.0) * 6.0 - (p.y - 1.0) * 8.0, 0.0, 1e-8);
    }
    n = TraceListNext(n);
    if (n == list) break;
  }
  TraceFreeList(&list);
  NlibCurveFree(curve);
  RingDestroy(&line);
}

// A circle drawn around a cylinder across its seam is split into two
// parameter traces whose ends lie exactly on u = lo and u = hi.
TEST(ParamTrace, CircleAcrossTheSeamSplitsIntoTwo) {
  Searches s(Cylinder(), 5, 33);
  std::vector<Vec3_t> circle;
  for (int32_t k = 0; k <= 40; ++k) {
    const double a = (30.0 + 9.0 * k) * kPi / 180.0;
    circle.push_back({1.0 + 5.0 * std::cos(a), 2.0 + 5.0 * std::sin(a), 8.0});
  }
  Trace_t* model = TraceOf(circle);
  TraceListNode_t* mapped = nullptr;
  ASSERT_EQ(NlibTraceToSurfaceParams(0.02, model, s.surface, s.ring, &mapped), ERR_OK);
  ASSERT_NE(TraceListNext(mapped), mapped);
  ASSERT_EQ(TraceListNext(TraceListNext(mapped)), mapped) << "two traces";
  const std::vector<Vec3_t> first = ParamsOf(mapped->trace), second = ParamsOf(TraceListNext(mapped)->trace);
  const double lo = s.umin, hi = s.umax;
  const double end = first.back().x, start = second.front().x;
  EXPECT_TRUE((end == hi && start == lo) || (end == lo && start == hi)) << end << " " << start;
  // Away from the seam the u values run one way in each part.
  for (size_t k = 1; k < first.size(); ++k) EXPECT_GE(first[k].x, first[k - 1].x);
  TraceFreeList(&mapped);
  RingDestroy(&model);
}

// A refinement that needs more than 50 halvings fails with ERR_REFINE and
// hands nothing out; the segment refinement over the grid appends nothing
// for a segment shorter than its tolerance.
TEST(ParamTrace, RefinementLimits) {
  Searches s(Cylinder(), 4, 17);
  const double du = s.umax - s.umin, dv = s.vmax - s.vmin;
  // A line along the cylinder through the middle of a column of leaves: its
  // midpoints lie on the surface, their projections onto the leaves' chords
  // a chord error away, so a tolerance of half that error halves the
  // segment down to the tolerance: far more than 50 calls.
  const double column = s.umin + 4.5 / 16.0 * du;
  const Vec3_t a0{column, s.vmin + 0.05 * dv, 0}, a1{column, s.vmax - 0.05 * dv, 0};
  const Vec3_t p0 = s.At(a0.x, a0.y), p1 = s.At(a1.x, a1.y);
  // The chord error there, measured: the tolerance is half of it.
  const Vec3_t pm = s.At(column, s.vmin + 0.5 * dv);
  Vec3_t foot{}, footParam{};
  ASSERT_EQ(NlibProjectPointQuadtree(1.0, &pm, s.surface, s.ring, &foot, &footParam), ERR_OK);
  const double chord = std::hypot(pm.x - foot.x, pm.y - foot.y, pm.z - foot.z);
  ASSERT_GT(chord, 1e-6);
  int32_t depth = 0;
  Trace_t* out = nullptr;
  EXPECT_EQ(NlibRefineProjection(0.5 * chord, &p0, &a0, &p1, &a1, &p0, &p1, s.surface, s.ring, &depth, &out), ERR_REFINE);
  EXPECT_EQ(out, nullptr);
  EXPECT_GT(depth, kNlibRefineDepth);
  // A midpoint projecting far off the chord is a jump.
  const Vec3_t uv0{s.umin + 0.1 * du, s.vmin + 0.5 * dv, 0}, uv1{s.umin + 0.35 * du, s.vmin + 0.5 * dv, 0};
  const Vec3_t s0 = s.At(uv0.x, uv0.y), s1 = s.At(uv1.x, uv1.y);
  depth = 0;
  EXPECT_EQ(NlibRefineProjection(1e-6, &s0, &uv0, &s1, &uv1, &s0, &s1, s.surface, s.ring, &depth, &out), ERR_REFINE);
  EXPECT_EQ(out, nullptr);
  int32_t calls = 0;
  EXPECT_EQ(NlibProjectSegmentRefine(1e-6, &s0, &uv0, &s1, &uv1, &s0, &s1, s.surface, &s.grid, &calls, &out),
            ERR_REFINE);
  EXPECT_EQ(out, nullptr);
  // A coarse tolerance refines and ends with the end's parameters.
  depth = 0;
  ASSERT_EQ(NlibRefineProjection(0.3, &s0, &uv0, &s1, &uv1, &s0, &s1, s.surface, s.ring, &depth, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_GT(RingCount(out), 1);
  EXPECT_EQ(TraceLastVertex(out)->x, uv1.x);
  RingDestroy(&out);
  // Shorter than the tolerance: nothing appended.
  const Vec3_t near = s.At(uv0.x + 1e-4, uv0.y);
  calls = 0;
  ASSERT_EQ(NlibProjectSegmentRefine(0.01, &s0, &uv0, &near, &uv0, &s0, &near, s.surface, &s.grid, &calls, &out),
            ERR_OK);
  EXPECT_EQ(out, nullptr);
  // Tolerances of 0, below 0 or NaN never start the halving.
  for (double bad : {0.0, -1.0, double(NAN)}) {
    depth = calls = 0;
    EXPECT_EQ(NlibRefineProjection(bad, &s0, &uv0, &s1, &uv1, &s0, &s1, s.surface, s.ring, &depth, &out), ERR_BAD_ARG);
    EXPECT_EQ(NlibProjectSegmentRefine(bad, &s0, &uv0, &s1, &uv1, &s0, &s1, s.surface, &s.grid, &calls, &out),
              ERR_BAD_ARG);
    EXPECT_EQ(out, nullptr);
  }
}

// The quadtree search agrees with a brute-force scan of all leaves'
// triangles, for points on and off the surface.
TEST(ParamTrace, QuadtreeSearchMatchesAllLeaves) {
  Searches s(Bicubic(3), 4, 17);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0), off(-0.3, 0.3);
  for (int32_t k = 0; k < 40; ++k) {
    // v is drawn before u, as the points were first drawn.
    const double v = s.vmin + (s.vmax - s.vmin) * unit(rng);
    Vec3_t p = s.At(s.umin + (s.umax - s.umin) * unit(rng), v);
    p.z += off(rng);
    Vec3_t model{}, param{};
    ASSERT_EQ(NlibProjectPointQuadtree(0.05, &p, s.surface, s.ring, &model, &param), ERR_OK);
    double best = DBL_MAX;
    NlibClosestResult_t all{};
    RingNode_t* head = RingFirstNode(s.ring);
    for (RingNode_t* n = head;;) {
      NlibLeafClosestPoint(&p, static_cast<NlibQtreeCandidate_t*>(n->payload)->leaf, s.surface, &best, &all);
      n = RingNodeNext(n);
      if (n == head) break;
    }
    const double got = std::hypot(model.x - p.x, model.y - p.y, model.z - p.z);
    EXPECT_NEAR(got, best, 1e-9) << k;
  }
}

TEST(ParamTrace, BadInputGivesCodes) {
  Searches s(Plane(), 2, 5);
  Trace_t* line = TraceOf({{1, 1, 0}, {9, 7, 0}});
  TraceListNode_t* mapped = nullptr;
  EXPECT_EQ(NlibTraceToSurfaceParams(0.01, nullptr, s.surface, s.ring, &mapped), ERR_EMPTY);
  EXPECT_EQ(NlibTraceToSurfaceParams(0.01, line, nullptr, s.ring, &mapped), ERR_EMPTY);
  EXPECT_EQ(NlibTraceToSurfaceParams(0.01, line, s.surface, nullptr, &mapped), ERR_EMPTY);
  EXPECT_EQ(NlibTraceToSurfaceParams(0.0, line, s.surface, s.ring, &mapped), ERR_BAD_ARG);
  EXPECT_EQ(NlibTraceToSurfaceParams(NAN, line, s.surface, s.ring, &mapped), ERR_BAD_ARG);
  EXPECT_EQ(mapped, nullptr);
  TraceListNode_t* list = nullptr;
  EXPECT_EQ(NlibCurveToSurfaceParams(0.01, s.surface, s.ring, nullptr, &list), ERR_EMPTY);
  NurbsCurve_t empty{};
  EXPECT_EQ(NlibCurveToSurfaceParamsGrid(0.01, s.surface, &s.grid, &empty, &list), ERR_EMPTY);
  EXPECT_EQ(list, nullptr);
  const Vec3_t nan{NAN, 0, 0};
  Vec3_t model, param;
  EXPECT_EQ(NlibProjectPointQuadtree(0.01, &nan, s.surface, s.ring, &model, &param), ERR_BAD_ARG);
  Trace_t* nanTrace = TraceOf({{1, 1, 0}, {NAN, 7, 0}});
  EXPECT_NE(NlibTraceToSurfaceParams(0.01, nanTrace, s.surface, s.ring, &mapped), ERR_OK);
  EXPECT_EQ(mapped, nullptr);
  // A trace far from the surface still maps (onto the nearest points), in
  // finite time.
  Trace_t* far = TraceOf({{-100, -100, 500}, {300, 40, -800}, {5, 5, 1000}});
  ASSERT_EQ(NlibTraceToSurfaceParams(0.01, far, s.surface, s.ring, &mapped), ERR_OK);
  for (const Vec3_t& uv : ParamsOf(mapped->trace)) {
    EXPECT_GE(uv.x, s.umin - 1e-9);
    EXPECT_LE(uv.x, s.umax + 1e-9);
  }
  TraceFreeList(&mapped);
  Trace_t* grid = nullptr;
  EXPECT_EQ(NlibTraceToSurfaceParamsGrid(0.01, far, s.surface, &s.grid, &grid), ERR_OK);
  RingDestroy(&grid);
  // A seam split of a one-vertex trace changes nothing.
  TraceListNode_t* one = nullptr;
  ASSERT_EQ(TraceListNodeCreate(TraceOf({{0.5, 0.5, 0}}), &one), ERR_OK);
  EXPECT_EQ(NlibSplitAtSeam(0, 0.0, 1.0, &one), ERR_OK);
  EXPECT_EQ(RingCount(one->trace), 1);
  EXPECT_EQ(NlibSplitAtSeam(2, 0.0, 1.0, &one), ERR_BAD_ARG);
  TraceFreeList(&one);
  for (Trace_t* t : {line, nanTrace, far}) RingDestroy(&t);
}

struct SeamCase {
  const char* name;
  std::vector<double> u;  // the coordinate along the vertices
  std::vector<size_t> lengths;  // trace lengths after the split
};

// The seam split cuts where the coordinate jumps from one seam value to the
// other, and also where the reversing vertex lies exactly on a seam value.
TEST(ParamTrace, SeamSplitTable) {
  const SeamCase cases[] = {
      {"no jump", {0.1, 0.3, 0.5, 0.7}, {4}},
      {"one jump up the seam", {0.6, 0.8, 0.95, 0.02, 0.2}, {3, 2}},
      {"one jump down the seam", {0.4, 0.1, 0.03, 0.97, 0.8}, {3, 2}},
      {"turn inside the domain", {0.2, 0.5, 0.3, 0.1}, {4}},
      {"turn across the middle", {0.3, 0.55, 0.45, 0.2}, {4}},
      {"vertex on the seam", {0.7, 0.9, 1.0, 0.1, 0.3}, {3, 2}},
      {"two crossings", {0.5, 0.9, 0.05, 0.5, 0.95, 0.1, 0.4}, {2, 3, 2}},
  };
  for (const SeamCase& c : cases) {
    std::vector<Vec3_t> pts;
    for (double u : c.u) pts.push_back({u, 0.5, 0.0});
    TraceListNode_t* list = nullptr;
    ASSERT_EQ(TraceListNodeCreate(TraceOf(pts), &list), ERR_OK);
    ASSERT_EQ(NlibSplitAtSeam(0, 0.0, 1.0, &list), ERR_OK) << c.name;
    std::vector<size_t> lengths;
    std::vector<std::vector<Vec3_t>> parts;
    for (TraceListNode_t* n = list;;) {
      parts.push_back(ParamsOf(n->trace));
      lengths.push_back(parts.back().size());
      n = TraceListNext(n);
      if (n == list) break;
    }
    EXPECT_EQ(lengths, c.lengths) << c.name;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
      const double end = parts[k].back().x, start = parts[k + 1].front().x;
      EXPECT_TRUE((end == 1.0 && start == 0.0) || (end == 0.0 && start == 1.0)) << c.name << " " << k;
    }
    TraceFreeList(&list);
  }
}

}  // namespace

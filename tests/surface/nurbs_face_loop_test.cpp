// Face-loop services: holes merged into their outer boundary at a touch
// point, the enclosing loop, the library checks, curve end matching, and the
// maps between parameter and model space.
#include "surface/NurbsFaceLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "surface/NurbsCurveEdit.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurfaceQuery.h"
#include "tests/support/nurbs_records.h"
#include "tests/support/topo_fixtures.h"

namespace {

using nurbstest::TraceOf;
using topotest::Line;
using topotest::Plane;
using FaceLoopTest = topotest::TopoTest;

// Collects the positions of a trace in ring order. The ring is circular, so the walk ends when it
// comes back to the first node; an empty trace gives an empty vector. A closing vertex stored as a
// repeat of the first is returned too, so kOuter yields 5 points, not 4.
std::vector<Vec3_t> Points(const Trace_t* t) {
  std::vector<Vec3_t> out;
  RingNode_t* first = RingFirstNode(t);
  for (RingNode_t* n = first; n != nullptr;) {
    out.push_back(TraceVertexPos(TraceNodeVertex(n)));
    n = RingNodeNext(n);
    if (n == first) break;
  }
  return out;
}

// Wraps a trace in a nest node that is a circular list of one, linked to itself both ways. The
// zeroed allocation leaves the children null, which means no holes. The trace is released with the
// node by TraceNestFreeWithTraces.
TraceNestNode_t* NestNode(Trace_t* t) {
  auto* n = static_cast<TraceNestNode_t*>(std::calloc(1, sizeof(TraceNestNode_t)));
  n->next = n;
  n->prev = n;
  n->boundary = t;
  return n;
}

// Hangs a hole under its outer loop. The hole then belongs to the nest, so freeing the outer node
// is the only cleanup a test needs.
void AddHole(TraceNestNode_t* outer, Trace_t* t) {
  TraceNestNode_t* h = NestNode(t);
  BsListAppendTyped(h, &outer->children);
}

double Norm(const Vec3_t& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

// A 10 x 10 square, closed by repeating its first vertex. Its corners (0,0) and (10,10) are the
// touch points used by the tests.
const std::vector<Vec3_t> kOuter = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};

TEST_F(FaceLoopTest, HoleSharingACornerIsMergedAndOpened) {
  TraceNestNode_t* region = NestNode(TraceOf(kOuter));
  AddHole(region, TraceOf({{0, 0, 0}, {2, 1, 0}, {3, 3, 0}, {1, 2, 0}, {0, 0, 0}}));
  ASSERT_EQ(NlibMergeTouchingHoles(region, 0.1), ERR_OK);
  EXPECT_EQ(region->children, nullptr);
  const std::vector<Vec3_t> pts = Points(region->boundary);
  // The corner is gone; four vertices half the gap from it along the four
  // edges that met there.
  std::vector<Vec3_t> near;
  for (const Vec3_t& p : pts) {
    // With a gap of 0.1 the new vertices lie 0.05 from the corner; the window from 0.04 to 0.06
    // picks them out and fails if the corner itself survived.
    EXPECT_GT(Norm(p), 0.04);
    if (Norm(p) < 0.06) near.push_back(p);
  }
  ASSERT_EQ(near.size(), 4u);
  const Vec3_t dirs[4] = {{1, 0, 0}, {0, 1, 0}, {2 / std::sqrt(5.0), 1 / std::sqrt(5.0), 0},
                          {1 / std::sqrt(5.0), 2 / std::sqrt(5.0), 0}};
  for (const Vec3_t& d : dirs) {
    // Exactly one hit for each direction, together with the count of four, pairs the near vertices
    // one to one with the edges.
    int hits = 0;
    for (const Vec3_t& p : near) {
      if (std::fabs(p.x - 0.05 * d.x) < 1e-12 && std::fabs(p.y - 0.05 * d.y) < 1e-12) ++hits;
    }
    EXPECT_EQ(hits, 1) << d.x << "," << d.y;
  }
  // Three untouched corners of the square, three of the hole and the four new vertices: 3 + 3 + 4
  // = 10, so no closing vertex is repeated.
  EXPECT_EQ(pts.size(), 10u);
  TraceNestFreeWithTraces(&region);
}

TEST_F(FaceLoopTest, NearlySharedCornerMergesButStaysClosed) {
  TraceNestNode_t* region = NestNode(TraceOf(kOuter));
  // The hole's corner is 1e-15 off the square's: close enough to count as touching, but not equal
  // to it.
  AddHole(region, TraceOf({{1e-15, 0, 0}, {2, 1, 0}, {3, 3, 0}, {1, 2, 0}, {1e-15, 0, 0}}));
  ASSERT_EQ(NlibMergeTouchingHoles(region, 0.1), ERR_OK);
  EXPECT_EQ(region->children, nullptr);
  int atCorner = 0;
  for (const Vec3_t& p : Points(region->boundary)) {
    if (Norm(p) < 1e-12) ++atCorner;
  }
  EXPECT_GE(atCorner, 2);  // the walk still passes the corner twice
  TraceNestFreeWithTraces(&region);
}

TEST_F(FaceLoopTest, HolesTouchingNothingStayAndChainsMerge) {
  struct Case {
    std::vector<std::vector<Vec3_t>> holes;
    int holesLeft;
  };
  const Case cases[] = {
      {{{{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}, {4, 4, 0}}}, 1},
      // The second hole touches only the first, which touches the outer corner.
      {{{{0, 0, 0}, {2, 1, 0}, {3, 3, 0}, {1, 2, 0}, {0, 0, 0}},
        {{3, 3, 0}, {5, 4, 0}, {6, 6, 0}, {4, 5, 0}, {3, 3, 0}}},
       0},
      {{{{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}, {4, 4, 0}},
        {{10, 10, 0}, {8, 9, 0}, {7, 7, 0}, {9, 8, 0}, {10, 10, 0}}},
       1},
  };
  for (const Case& c : cases) {
    TraceNestNode_t* region = NestNode(TraceOf(kOuter));
    // Vertex count of kOuter, its repeated closing vertex included.
    int before = 5;
    for (const auto& h : c.holes) AddHole(region, TraceOf(h));
    ASSERT_EQ(NlibMergeTouchingHoles(region, 0.1), ERR_OK);
    int left = 0;
    // Children is null once the last hole has merged, and the do-while below needs a node to start
    // from.
    if (region->children != nullptr) {
      TraceNestNode_t* n = region->children;
      do {
        ++left;
        n = TraceNestNext(n);
      } while (n != region->children);
    }
    EXPECT_EQ(left, c.holesLeft);
    // Where no hole merged, the boundary must come through with its vertices untouched.
    if (c.holesLeft == static_cast<int>(c.holes.size())) {
      EXPECT_EQ(static_cast<int>(Points(region->boundary).size()), before);
    }
    TraceNestFreeWithTraces(&region);
  }
  EXPECT_EQ(NlibMergeTouchingHoles(nullptr, 0.1), ERR_OK);
}

TEST_F(FaceLoopTest, SharedVertexIsTheFirstPair) {
  Trace_t* a = TraceOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  Trace_t* b = TraceOf({{5, 5, 0}, {1, 1, 0}, {1, 0, 0}});
  RingNode_t* na = nullptr;
  RingNode_t* nb = nullptr;
  // Both (1,0) and (1,1) are shared, and b lists them the other way round. Getting (1,0) shows
  // that the order of the first trace decides.
  ASSERT_EQ(NlibFindSharedVertex(a, b, &na, &nb), 1);
  EXPECT_EQ(TraceNodeVertex(na)->x, 1.0);
  EXPECT_EQ(TraceNodeVertex(na)->y, 0.0);
  EXPECT_EQ(TraceNodeVertex(nb)->y, 0.0);
  Trace_t* c = TraceOf({{7, 7, 0}});
  // na and nb still point at the earlier match here, so the null checks show that a failed search
  // clears them.
  EXPECT_EQ(NlibFindSharedVertex(a, c, &na, &nb), 0);
  EXPECT_EQ(na, nullptr);
  EXPECT_EQ(nb, nullptr);
  RingDestroy(&a);
  RingDestroy(&b);
  RingDestroy(&c);
}

TEST_F(FaceLoopTest, EnclosingLoopIsTheOuterOfTheNest) {
  TraceNestNode_t* big = NestNode(TraceOf(kOuter));
  TraceNestNode_t* mid = NestNode(TraceOf({{1, 1, 0}, {9, 1, 0}, {9, 9, 0}, {1, 9, 0}, {1, 1, 0}}));
  TraceNestNode_t* small = NestNode(TraceOf({{4, 4, 0}, {5, 4, 0}, {5, 5, 0}, {4, 5, 0}, {4, 4, 0}}));
  TraceNestNode_t* apart = NestNode(TraceOf({{20, 20, 0}, {21, 20, 0}, {21, 21, 0}, {20, 20, 0}}));
  Ring_t* ring = topotest::PointerRing();
  // mid comes before big in the ring, so a search that stopped at the first loop around small
  // would return mid.
  for (TraceNestNode_t* n : {small, mid, apart, big}) topotest::Push(ring, n);
  TraceNestNode_t* out = nullptr;
  NlibFindEnclosingLoop(ring, small, &out);
  EXPECT_EQ(out, big);
  NlibFindEnclosingLoop(ring, apart, &out);
  // A loop that nothing encloses is its own answer, not null.
  EXPECT_EQ(out, apart);
  // The ring only refers to the nest nodes; they are freed one by one afterwards.
  RingDestroy(&ring);
  for (TraceNestNode_t* n : {big, mid, small, apart}) TraceNestFreeWithTraces(&n);
}

TEST_F(FaceLoopTest, EndsMatchOnlyInTheSameDirection) {
  NurbsCurve_t* a = Line({0, 0, 0}, {1, 2, 3});
  // The start is 1e-4 off in z and the end is equal, so 1e-3 accepts the pair and 1e-5 rejects it.
  NurbsCurve_t* b = Line({0, 0, 1e-4}, {1, 2, 3});
  NurbsCurve_t* r = nullptr;
  ASSERT_EQ(NlibCurveCopy(nullptr, a, &r), ERR_OK);
  ASSERT_EQ(NlibCurveReverse(r), ERR_OK);
  // A tolerance of zero still accepts identical ends, so the comparison includes its limit.
  EXPECT_EQ(NlibCurveEndsMatch(a, a, 0.0), 1);
  EXPECT_EQ(NlibCurveEndsMatch(a, r, 1e-3), 0);
  EXPECT_EQ(NlibCurveEndsMatch(a, b, 1e-3), 1);
  EXPECT_EQ(NlibCurveEndsMatch(a, b, 1e-5), 0);
  EXPECT_EQ(NlibCurveEndsMatch(a, nullptr, 1.0), 0);
  NlibCurveFree(a);
  NlibCurveFree(b);
  NlibCurveFree(r);
}

TEST_F(FaceLoopTest, LibraryChecks) {
  ShellLoop_t* loop = topotest::PolygonLoop({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
                                            true);
  Ring_t* loops = topotest::PointerRing();
  topotest::Push(loops, loop);
  EXPECT_EQ(NlibCheckLoopCurves(&loops), 0);
  EXPECT_EQ(NlibCheckLoopCurves(nullptr), ERR_EMPTY);
  auto* trim = static_cast<ShellTrim_t*>(TopoListAt(loop->trims, 1));
  NlibCurve_t* lib = trim->parCurve->curve;
  // Takes the library curve out of one trim to make the check fail. It is put back below so that
  // the loop is whole again before it is freed.
  trim->parCurve->curve = nullptr;
  EXPECT_NE(NlibCheckLoopCurves(&loops), 0);
  trim->parCurve->curve = lib;
  NurbsSurface_t* s = Plane(0, 0, 1, 1);
  EXPECT_EQ(NlibCheckSurface(s, 0, 0), 0);
  EXPECT_EQ(NlibCheckSurface(nullptr, 0, 0), ERR_EMPTY);
  NlibSurfaceFree(nullptr, s);
  TopoLoopListFree(&loops);
}

// A cylinder of radius 3 about z and the parameter direction that turns
// round it.
struct Cylinder {
  NurbsSurface_t* s = nullptr;
  double umin = 0, umax = 0, vmin = 0, vmax = 0;
  bool uTurns = false;
  Cylinder() {
    const Vec3_t o{0, 0, 0}, z{0, 0, 1}, x{1, 0, 0};
    EXPECT_EQ(NlibSurfaceCylinder(NlibDefaultContext(), &o, &z, &x, 3.0, 5.0, &s), ERR_OK);
    EXPECT_EQ(NlibSurfaceRange(s, &umin, &umax, &vmin, &vmax), ERR_OK);
    Vec3_t a{}, b{};
    NlibSurfaceEvaluate(s, umin, vmin, &a);
    NlibSurfaceEvaluate(s, umax, vmin, &b);
    // The parameter that turns is found by measuring: if both ends of the u range give the same
    // point, u goes round; otherwise they lie apart along the axis. The tests thus don't depend on
    // how the library orients the cylinder.
    uTurns = std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) < 1e-9;
  }
  ~Cylinder() { NlibSurfaceFree(nullptr, s); }
  // The parameter line at a fraction of the non-turning range, once round.
  NurbsCurve_t* Round(double f) const {
    // The height is 5, so a fraction f puts the circle at z = 5f: 0.4 gives 2.0 and 0.5 gives 2.5.
    // The caller frees the curve.
    if (uTurns) {
      const double v = vmin + f * (vmax - vmin);
      return Line({umin, v, 0}, {umax, v, 0});
    }
    const double u = umin + f * (umax - umin);
    return Line({u, vmin, 0}, {u, vmax, 0});
  }
};

TEST_F(FaceLoopTest, TrimStrokedOnACylinderStaysWithinTheTolerance) {
  Cylinder cyl;
  NurbsCurve_t* trim = cyl.Round(0.4);
  const double tols[] = {1e-2, 1e-3, 1e-4};
  for (double tol : tols) {
    SCOPED_TRACE(tol);
    Trace_t* model = nullptr;
    ASSERT_EQ(NlibTrimToModelTrace(tol, cyl.s, trim, &model), ERR_OK);
    const std::vector<Vec3_t> pts = Points(model);
    ASSERT_GE(pts.size(), 8u);
    for (size_t i = 0; i < pts.size(); ++i) {
      EXPECT_NEAR(std::hypot(pts[i].x, pts[i].y), 3.0, 1e-9);
      EXPECT_NEAR(pts[i].z, 2.0, 1e-9);
      if (i == 0) continue;
      // The chord's sagitta against the circle.
      const double mx = 0.5 * (pts[i].x + pts[i - 1].x), my = 0.5 * (pts[i].y + pts[i - 1].y);
      // For radius 3 and a tolerance of 1e-2 a chord may span about 0.163 radians, so a full turn
      // takes at least 39 chords. The tiny factor allows for rounding when a chord uses up the
      // whole tolerance.
      EXPECT_LE(3.0 - std::hypot(mx, my), tol * (1 + 1e-9));
    }
    EXPECT_NEAR(pts.front().x, pts.back().x, 1e-9);
    EXPECT_NEAR(pts.front().y, pts.back().y, 1e-9);
    RingDestroy(&model);
  }
  // A non-null dummy that is never dereferenced: the call must overwrite its output with null even
  // when it fails.
  Trace_t* none = reinterpret_cast<Trace_t*>(8);
  NurbsCurve_t empty{};
  EXPECT_EQ(NlibTrimToModelTrace(1e-3, cyl.s, &empty, &none), ERR_EMPTY);
  EXPECT_EQ(none, nullptr);
  NlibCurveFree(trim);
}

TEST_F(FaceLoopTest, CurveOnSurfaceRunsThroughTheSurfacePoints) {
  Cylinder cyl;
  NurbsCurve_t* trim = cyl.Round(0.5);
  NurbsCurve_t* edge = nullptr;
  ASSERT_EQ(NlibCurveOnSurface(1e-3, trim, cyl.s, NlibDefaultContext(), &edge), ERR_OK);
  ASSERT_NE(edge, nullptr);
  Vec3_t a{}, b{};
  ASSERT_EQ(NlibCurveEndPoints(edge, &a, &b), ERR_OK);
  EXPECT_NEAR(std::hypot(a.x, a.y), 3.0, 1e-9);
  EXPECT_NEAR(a.z, 2.5, 1e-9);
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
  double t0 = 0, t1 = 0;
  NlibCurveRange(edge, &t0, &t1);
  for (int i = 0; i <= 20; ++i) {
    Vec3_t p{};
    ASSERT_EQ(NlibCurveEvaluate(edge, t0 + (t1 - t0) * i / 20.0, &p), ERR_OK);
    // Between the fitted points the curve may leave the cylinder, so the bound is twice the
    // tolerance passed in, while the ends are held to 1e-9.
    EXPECT_NEAR(std::hypot(p.x, p.y), 3.0, 2e-3);
    EXPECT_NEAR(p.z, 2.5, 1e-9);
  }
  NurbsCurve_t* none = nullptr;
  EXPECT_EQ(NlibCurveOnSurface(1e-3, nullptr, cyl.s, NlibDefaultContext(), &none), ERR_BAD_ARG);
  NlibCurveFree(edge);
  NlibCurveFree(trim);
}

TEST_F(FaceLoopTest, ParameterTracesMapOntoTheSurface) {
  // The plane spans x 2 to 6 and y 4 to 12 at z 1.5 over a unit domain, so (0.5, 0.25) maps to x =
  // 2 + 0.5 * 4 = 4 and y = 4 + 0.25 * 8 = 6.
  NurbsSurface_t* s = Plane(2, 4, 6, 12, 1.5);
  Trace_t* t = TraceOf({{0, 0, 0}, {0.5, 0.25, 0}, {1, 1, 0}});
  ASSERT_EQ(NlibParamTraceToModel(s, &t), ERR_OK);
  const std::vector<Vec3_t> pts = Points(t);
  EXPECT_NEAR(pts[1].x, 4.0, 1e-12);
  EXPECT_NEAR(pts[1].y, 6.0, 1e-12);
  EXPECT_NEAR(pts[1].z, 1.5, 1e-12);
  EXPECT_NEAR(pts[2].x, 6.0, 1e-12);
  EXPECT_EQ(NlibParamTraceToModel(nullptr, &t), ERR_BAD_ARG);
  TraceListNode_t* list = nullptr;
  auto* node = static_cast<TraceListNode_t*>(std::calloc(1, sizeof(TraceListNode_t)));
  node->trace = TraceOf({{1, 0, 0}});
  BsListAppendTyped(node, &list);
  // A list node without a trace must be passed over, not reported as an error.
  auto* empty = static_cast<TraceListNode_t*>(std::calloc(1, sizeof(TraceListNode_t)));
  BsListAppendTyped(empty, &list);
  ASSERT_EQ(NlibParamTraceListToModel(s, &list), ERR_OK);
  EXPECT_NEAR(TraceFirstVertex(list->trace)->x, 6.0, 1e-12);
  EXPECT_NEAR(TraceFirstVertex(list->trace)->y, 4.0, 1e-12);
  TraceFreeList(&list);
  RingDestroy(&t);
  NlibSurfaceFree(nullptr, s);
}

}  // namespace

// Shells and faces built from curves and traces: natural loops, loops from
// curve pairs, planar region shells, extrusions and their grouping, planar
// faces, trimmed faces from nests, face attributes and trim traces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/tol.h"
#include "surface/Geom.h"
#include "surface/internal/NurbsConvert.h"
#include "surface/NurbsEval.h"
#include "surface/Shell.h"
#include "surface/ShellBuild.h"
#include "surface/ShellOrient.h"
#include "tests/support/shell_mesh.h"
#include "tests/support/topo_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

namespace {

using topotest::Items;
using ShellBuildTest = topotest::TopoTest;

constexpr double kPi = 3.14159265358979323846;

Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// u direction x v direction of the face's surface at (u, v).
Vec3_t SurfaceNormalAt(const NurbsSurface_t* s, double u, double v) {
  Vec3_t p, pu, pv;
  // Forward differences with a step of 1e-4 give two tangent steps, and their cross product is not
  // normalised. Its length shrinks with h squared and varies with the surface's size, so callers
  // may test its sign or direction but not its magnitude. The parameters must leave room for u + h
  // and v + h inside the surface's range, as the 0.5 and 0.37 used below do.
  const double h = 1e-4;
  EXPECT_EQ(NlibSurfaceEvaluate(s, u, v, &p), ERR_OK);
  EXPECT_EQ(NlibSurfaceEvaluate(s, u + h, v, &pu), ERR_OK);
  EXPECT_EQ(NlibSurfaceEvaluate(s, u, v + h, &pv), ERR_OK);
  return Cross(Sub(pu, p), Sub(pv, p));
}

// A closed polygon trace approximating the circle (counter-clockwise seen
// from +z unless cw), n sides.
Trace_t* CircleTrace(double cx, double cy, double r, int n, bool cw = false, double z = 0) {
  std::vector<Vec3_t> p;
  for (int i = 0; i <= n; ++i) {
    // The index wraps with i % n, so the last point (i = n) is computed from angle 0 exactly like
    // the first and the polygon closes bit for bit. Using i directly would give sin(2 pi), which
    // is not quite zero in floating point.
    const double a = 2 * kPi * (i % n) / n * (cw ? -1 : 1);
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a), z});
  }
  return PolylineTrace(p);
}

// A degree-1 curve through the trace's vertices (default context); the
// trace is freed.
NurbsCurve_t* CurveOf(Trace_t* trace) {
  NurbsCurve_t* c = nullptr;
  EXPECT_EQ(NlibCurveFromTrace(trace, 1e-6, &c), ERR_OK);
  // The curve has to carry a trace of its own by now: the extrusion tests read curve->trace long
  // after this ring is gone.
  RingDestroy(&trace);
  return c;
}

// Owns the curves and a ring of pointers to them in the same order. The destructor frees the
// curves through the vector and not through the ring, so a test may push an extra record that
// lives on the stack onto r without it being freed here.
struct CurveRing {
  Ring_t* r = topotest::PointerRing();
  std::vector<NurbsCurve_t*> curves;
  explicit CurveRing(std::vector<NurbsCurve_t*> cs) : curves(std::move(cs)) {
    for (NurbsCurve_t* c : curves) topotest::Push(r, c);
  }
  ~CurveRing() {
    for (NurbsCurve_t* c : curves) NlibCurveFree(c);
    RingDestroy(&r);
  }
};

// Strokes the loop's parameter curves into one trace and returns its turning sense: 1 for
// counter-clockwise, -1 for clockwise. The starting value 0 matches neither, so an orientation
// that was not written cannot pass for a valid one.
double ParOrientation(const ShellLoop_t* loop) {
  Trace_t* t = nullptr;
  EXPECT_EQ(ShellLoopParTrace(1e-3, loop, &t), ERR_OK);
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  RingDestroy(&t);
  return o;
}

TEST_F(ShellBuildTest, FaceAttributeDefaultsAndColour) {
  ShellFace_t* f = nullptr;
  ASSERT_EQ(NlibFaceAllocate(&f), ERR_OK);
  EXPECT_EQ(f->attributes.red, 255);
  EXPECT_EQ(f->attributes.green, 0);
  EXPECT_EQ(f->attributes.blue, 0);
  for (auto& c : f->attributes.colours) {
    for (double x : c) EXPECT_EQ(x, 1.0);
  }
  EXPECT_EQ(f->attributes.shininess, 128);
  EXPECT_EQ(f->attributes.opacity, 1.0);
  EXPECT_EQ(f->loops, nullptr);
  EXPECT_EQ(f->surface, nullptr);
  const uint8_t rgb[3] = {1, 2, 3};
  // Setting the colour must touch the three byte components and leave the other attributes alone,
  // which is why shininess is checked a second time below.
  NlibFaceAttrSetColour(rgb, &f->attributes);
  EXPECT_EQ(f->attributes.red, 1);
  EXPECT_EQ(f->attributes.green, 2);
  EXPECT_EQ(f->attributes.blue, 3);
  EXPECT_EQ(f->attributes.shininess, 128);
  TopoFaceFree(&f);
  EXPECT_EQ(NlibFaceAllocate(nullptr), ERR_BAD_ARG);
}

TEST_F(ShellBuildTest, NaturalLoopRunsRoundTheParameterRectangle) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  // The context is stored in the shell before the plane is made, because the plane and the loop's
  // curves are both created in it.
  ASSERT_EQ(NlibContextCreate(&s->context), ERR_OK);
  // A vertex within 1e-7 of the corner (2, 3, 1) is there already.
  const Vec3_t near{2 + 1e-7, 3, 1};
  ShellVertex_t* existing = nullptr;
  ASSERT_EQ(TopoVertexCreate(&near, s, &existing), ERR_OK);
  NurbsSurface_t* plane = topotest::Plane(2, 3, 6, 4, 1, s->context);
  ShellLoop_t* loop = nullptr;
  ASSERT_EQ(NlibFaceNaturalLoop(s->context, plane, s, &loop), ERR_OK);
  EXPECT_EQ(loop->type, SHELL_LOOP_OUTER);
  ASSERT_EQ(RingCount(loop->trims), 4);
  ASSERT_EQ(RingCount(loop->edges), 4);
  // Four corners and still four vertices: the one placed beforehand near (2, 3, 1) was taken up
  // for the first corner. A second vertex at that corner would make five.
  EXPECT_EQ(RingCount(s->vertices), 4);
  const Vec3_t corners[4] = {{2, 3, 1}, {6, 3, 1}, {6, 4, 1}, {2, 4, 1}};
  for (int k = 0; k < 4; ++k) {
    auto* e = static_cast<ShellEdge_t*>(TopoListAt(loop->edges, k));
    Vec3_t a, b;
    ASSERT_EQ(NlibCurveEndPoints(e->edgeCurve, &a, &b), ERR_OK);
    EXPECT_NEAR(std::hypot(a.x - corners[k].x, a.y - corners[k].y), 0, 1e-9);
    EXPECT_NEAR(std::hypot(b.x - corners[(k + 1) % 4].x, b.y - corners[(k + 1) % 4].y), 0, 1e-9);
    // Neighbouring edges must share the same vertex record, not merely the same position. For k =
    // 0 the index (0 + 3) % 4 picks edge 3, so the check also covers the place where the loop
    // closes.
    EXPECT_EQ(static_cast<ShellEdge_t*>(TopoListAt(loop->edges, (k + 3) % 4))->vertex2, e->vertex1);
  }
  EXPECT_EQ(static_cast<ShellEdge_t*>(TopoListAt(loop->edges, 0))->vertex1, existing);
  EXPECT_EQ(ParOrientation(loop), 1);
  ShellLoop_t* none = nullptr;
  EXPECT_EQ(NlibFaceNaturalLoop(s->context, nullptr, s, &none), ERR_BAD_ARG);
  // A record that exists but holds no library surface is refused just like a null pointer, and the
  // output stays null in both cases.
  NurbsSurface_t empty{};
  EXPECT_EQ(NlibFaceNaturalLoop(s->context, &empty, s, &none), ERR_BAD_ARG);
  EXPECT_EQ(none, nullptr);
  // The loop is hung on a face and the face on the shell, so that the single TopoShellFree at the
  // end is the one release this test needs.
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(plane, &f), ERR_OK);
  ASSERT_EQ(TopoFaceAddLoop(loop, f), ERR_OK);
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  TopoShellFree(&s);
}

TEST_F(ShellBuildTest, LoopFromCurvesRefusesCurvesWithoutLibraryCurve) {
  NurbsCurve_t* par = topotest::Line({0, 0, 0}, {1, 0, 0});
  NurbsCurve_t* edge = topotest::Line({0, 0, 5}, {3, 0, 5});
  // A zeroed record stands for a curve without a library curve behind it. It is tried once as the
  // parameter curve and once as the edge curve, since either position must be refused before a
  // loop is handed out.
  NurbsCurve_t hollow{};
  ShellLoop_t* loop = nullptr;
  EXPECT_EQ(NlibLoopFromCurves(&hollow, edge, nullptr, &loop), ERR_BAD_ARG);
  EXPECT_EQ(NlibLoopFromCurves(par, &hollow, nullptr, &loop), ERR_BAD_ARG);
  EXPECT_EQ(loop, nullptr);
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ASSERT_EQ(NlibLoopFromCurves(par, edge, s, &loop), ERR_OK);
  auto* e = static_cast<ShellEdge_t*>(TopoListAt(loop->edges, 0));
  // The edge and the trim hold the very pointers passed in, not copies, so after success the
  // caller must not free par or edge separately.
  EXPECT_EQ(e->edgeCurve, edge);
  EXPECT_EQ(static_cast<ShellTrim_t*>(TopoListAt(loop->trims, 0))->parCurve, par);
  // The two vertices come from the ends of the edge curve, not of the parameter curve: (0, 0, 5)
  // becomes vertex1 and (3, 0, 5) becomes vertex2.
  EXPECT_EQ(RingCount(s->vertices), 2);
  EXPECT_DOUBLE_EQ(e->vertex2->position.x, 3);
  EXPECT_DOUBLE_EQ(e->vertex1->position.z, 5);
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(topotest::Plane(0, 0, 1, 1), &f), ERR_OK);
  ASSERT_EQ(TopoFaceAddLoop(loop, f), ERR_OK);
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  TopoShellFree(&s);
}

TEST_F(ShellBuildTest, PlanarRegionOfTwoSquaresOneWithAHole) {
  // Hole given either way round: the inner loop always runs clockwise.
  for (bool holeCw : {false, true}) {
    SCOPED_TRACE(holeCw);
    OwnedTraceList traces;
    EXPECT_EQ(TraceListAppend(SquareTrace(0, 0, 1, 1), &traces.l), ERR_OK);
    EXPECT_EQ(TraceListAppend(SquareTrace(2, 0, 5, 3), &traces.l), ERR_OK);
    Trace_t* hole = SquareTrace(3, 1, 4, 2);
    if (holeCw) RingReverse(hole);
    EXPECT_EQ(TraceListAppend(hole, &traces.l), ERR_OK);
    TraceNestNode_t* nest = nullptr;
    ASSERT_EQ(TraceNestFromList(traces.l, &nest), ERR_OK);
    // Building takes the address of the head, since nesting the flat list can change which node
    // comes first. The box is taken from the finished nest and handed on to the shell builder.
    ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
    Box_t box{};
    ASSERT_EQ(TraceNestBox(nest, &box), ERR_OK);
    Ring_t* shells = nullptr;
    ASSERT_EQ(NlibShellsFromPlanarRegion(nest, &box, &shells), ERR_OK);
    ASSERT_EQ(RingCount(shells), 2);
    std::vector<Shell_t*> ss = Items<Shell_t>(shells);
    // The unit square has area 1; the second square is 3 x 3 with a 1 x 1 hole, which leaves 8.
    // The order is that in which the outer squares were appended.
    const double areas[2] = {1, 9 - 1};
    for (int i = 0; i < 2; ++i) {
      Shell_t* s = ss[static_cast<size_t>(i)];
      EXPECT_NE(s->context, nullptr);
      ASSERT_EQ(RingCount(s->faces), 1);
      auto* f = static_cast<ShellFace_t*>(TopoListAt(s->faces, 0));
      EXPECT_EQ(f->natural, 0);
      EXPECT_EQ(f->shell, s);
      EXPECT_GT(SurfaceNormalAt(f->surface, 0.5, 0.5).z, 0);
      // Shell 0 has its outer loop alone and shell 1 has an outer loop and a hole, so the expected
      // count is i + 1.
      ASSERT_EQ(RingCount(f->loops), i + 1);
      auto* outer = static_cast<ShellLoop_t*>(TopoListAt(f->loops, 0));
      EXPECT_EQ(outer->type, SHELL_LOOP_OUTER);
      EXPECT_EQ(ParOrientation(outer), 1);
      EXPECT_EQ(RingCount(outer->edges), 1);
      EXPECT_EQ(RingCount(outer->trims), 1);
      if (i == 1) {
        auto* inner = static_cast<ShellLoop_t*>(TopoListAt(f->loops, 1));
        EXPECT_EQ(inner->type, SHELL_LOOP_INNER);
        EXPECT_EQ(ParOrientation(inner), -1);
      }
      // Judged by the area of the face's own mesh.
      ASSERT_TRUE(shellmesh::MeshShell(s, 1e-3));
      EXPECT_NEAR(shellmesh::SignedVolume({f->mesh}), 0.0, 1e-12);
      double area = 0;
      for (int32_t t = 0; t < f->mesh->triangleCount; ++t) {
        MeshVertex_t* c[3];
        ASSERT_EQ(MeshTriangleVertices(&f->mesh->triangles[t], c), ERR_OK);
        // The area is summed with its sign: a counter-clockwise triangle adds and a clockwise one
        // subtracts. A mesh with flipped triangles would therefore miss the expected area instead
        // of passing unnoticed.
        area += 0.5 * ((c[1]->x - c[0]->x) * (c[2]->y - c[0]->y) - (c[2]->x - c[0]->x) * (c[1]->y - c[0]->y));
      }
      EXPECT_NEAR(area, areas[i], 1e-6);
    }
    ShellListFree(&shells);
    TraceNestFree(&nest);
  }
  Ring_t* out = nullptr;
  Box_t box{};
  EXPECT_EQ(NlibShellsFromPlanarRegion(nullptr, &box, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
}

// Side faces whose surface normal points away from the axis through (cx, cy)
// for the outer boundary and towards it for holes.
void ExpectSideFacesOutward(const Shell_t* s, const std::vector<std::pair<Vec3_t, bool>>& sides) {
  size_t k = 0;
  for (ShellFace_t* f : Items<ShellFace_t>(s->faces)) {
    // Caps are trimmed faces with natural equal to 0 and are passed over, so k counts side faces
    // alone. The entries of sides must follow the order of the side faces in the shell, which is
    // the order of the curves.
    if (f->natural == 0 || k >= sides.size()) continue;
    Vec3_t p;
    ASSERT_EQ(NlibSurfaceEvaluate(f->surface, 0.37, 0.5, &p), ERR_OK);
    const Vec3_t n = SurfaceNormalAt(f->surface, 0.37, 0.5);
    const Vec3_t radial = Sub(p, sides[k].first);
    // The height is dropped from the radial vector because the extrusion runs along z and just the
    // distance from the axis matters. At a hole the solid lies outside the circle, so a normal
    // pointing out of the solid points towards the hole's axis and the product is negative.
    const double d = Dot(n, Vec3_t{radial.x, radial.y, 0});
    if (sides[k].second) {
      EXPECT_GT(d, 0) << "side " << k;
    } else {
      EXPECT_LT(d, 0) << "side " << k;
    }
    ++k;
  }
  EXPECT_EQ(k, sides.size());
}

TEST_F(ShellBuildTest, CircleWithHoleExtrudedIntoOneClosedShell) {
  struct Case {
    const char* name;
    bool outerCw;
    bool holeCw;
  };
  const Case cases[] = {{"outer counter-clockwise, hole clockwise", false, true},
                        {"clockwise outer, counter-clockwise hole", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurveRing curves({CurveOf(CircleTrace(0, 0, 5, 64, c.outerCw)), CurveOf(CircleTrace(1, 0, 2, 48, c.holeCw))});
    const Vec3_t up{0, 0, 3};
    Shell_t* s = nullptr;
    ASSERT_EQ(NlibShellExtrude(1e-3, curves.r, &up, &s), ERR_OK);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->context, nullptr);
    // Two curves give two side faces, and the bottom and top caps bring the count to four.
    ASSERT_EQ(RingCount(s->faces), 4);
    ExpectSideFacesOutward(s, {{{0, 0, 0}, true}, {{1, 0, 0}, false}});
    // The caps: the bottom faces down at z = 0, the top up at z = 3.
    std::vector<ShellFace_t*> caps;
    for (ShellFace_t* f : Items<ShellFace_t>(s->faces)) {
      if (f->natural == 0) caps.push_back(f);
    }
    ASSERT_EQ(caps.size(), 2u);
    Vec3_t p;
    ASSERT_EQ(NlibSurfaceEvaluate(caps[0]->surface, 0.5, 0.5, &p), ERR_OK);
    EXPECT_NEAR(p.z, 0, 1e-9);
    EXPECT_LT(SurfaceNormalAt(caps[0]->surface, 0.5, 0.5).z, 0);
    ASSERT_EQ(NlibSurfaceEvaluate(caps[1]->surface, 0.5, 0.5, &p), ERR_OK);
    EXPECT_NEAR(p.z, 3, 1e-9);
    EXPECT_GT(SurfaceNormalAt(caps[1]->surface, 0.5, 0.5).z, 0);
    EXPECT_EQ(RingCount(caps[0]->loops), 2);
    EXPECT_EQ(RingCount(caps[1]->loops), 2);
    // The volume of the meshed faces: polygon areas x height within the chord
    // error (perimeter x tolerance x height: the caps are stroked regions).
    double outerArea = 0, holeArea = 0;
    ASSERT_EQ(TraceArea(curves.curves[0]->trace, &outerArea), ERR_OK);
    ASSERT_EQ(TraceArea(curves.curves[1]->trace, &holeArea), ERR_OK);
    ASSERT_TRUE(shellmesh::MeshShell(s, 1e-3));
    // TraceArea has to return a positive area for either direction, as the second case has a
    // clockwise outer curve. The polygons measure about 78.41 and 12.53, so the expected volume is
    // about 65.88 x 3 = 197.65, with an allowance of about 0.13.
    EXPECT_NEAR(shellmesh::ShellVolume(s), (outerArea - holeArea) * 3, 2 * kPi * (5 + 2) * 1e-3 * 3);
    // The validity check a part geometry runs keeps every face and loop.
    EXPECT_EQ(ShellValidate(s), ERR_OK);
    EXPECT_EQ(RingCount(s->faces), 4);
    // Two loops on either cap and one on either side face make 2 x 2 + 2 = 6.
    EXPECT_EQ(RingCount(s->loops), 6);
    TopoShellFree(&s);
  }
}

TEST_F(ShellBuildTest, TwoDisjointCirclesGiveTwoShellsInCurveOrder) {
  // The hole comes first in the ring: it groups with its outer curve, whose
  // group still comes first.
  CurveRing curves({CurveOf(CircleTrace(0, 0, 1, 32, true)), CurveOf(CircleTrace(0, 0, 3, 48)),
                    CurveOf(CircleTrace(10, 0, 2, 48))});
  const Vec3_t along{0, 0, 2};
  Ring_t* shells = nullptr;
  ASSERT_EQ(NlibShellsExtrude(1e-3, curves.r, &along, &shells), ERR_OK);
  ASSERT_EQ(RingCount(shells), 2);
  std::vector<Shell_t*> ss = Items<Shell_t>(shells);
  // The group with the hole has two sides and two caps; the lone circle has one side and two caps.
  EXPECT_EQ(RingCount(ss[0]->faces), 4);
  EXPECT_EQ(RingCount(ss[1]->faces), 3);
  Box_t b0{}, b1{};
  double areas[3];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(TraceArea(curves.curves[static_cast<size_t>(i)]->trace, &areas[i]), ERR_OK);
  ASSERT_TRUE(shellmesh::MeshShell(ss[0], 1e-3));
  ASSERT_TRUE(shellmesh::MeshShell(ss[1], 1e-3));
  // The areas are indexed by curve, and the hole was pushed first: areas[1] is the circle of
  // radius 3 and areas[0] the hole of radius 1.
  EXPECT_NEAR(shellmesh::ShellVolume(ss[0]), (areas[1] - areas[0]) * 2, 2 * kPi * (1 + 3) * 1e-3 * 2);
  EXPECT_NEAR(shellmesh::ShellVolume(ss[1]), areas[2] * 2, 2 * kPi * 2 * 1e-3 * 2);
  ASSERT_EQ(ShellBoundingBox(ss[0], &b0), ERR_OK);
  ASSERT_EQ(ShellBoundingBox(ss[1], &b1), ERR_OK);
  // The first group spans x from about -3 to 3 and the second from about 8 to 12, so the bounds 4
  // and 7 tell them apart with a margin of one unit.
  EXPECT_LT(b0.max[0], 4);
  EXPECT_GT(b1.min[0], 7);
  ShellListFree(&shells);
  Ring_t* none = nullptr;
  EXPECT_EQ(NlibShellsExtrude(1e-3, curves.r, &along, nullptr), ERR_BAD_ARG);
  const Vec3_t zero{0, 0, 0};
  // A zero vector sweeps no volume and has its own error code, distinct from the one for a missing
  // output pointer.
  EXPECT_EQ(NlibShellsExtrude(1e-3, curves.r, &zero, &none), ERR_DEGENERATE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(ShellBuildTest, ExtrusionAlongATiltedVector) {
  // A square in the plane normal to (1, 1, 1), swept along it.
  Vec3_t axis{1, 1, 1};
  ASSERT_EQ(VecNormalize(&axis), ERR_OK);
  // The z axis is not parallel to (1, 1, 1), so this product is not zero and can be normalised.
  // The next product joins two perpendicular unit vectors and already has length 1.
  Vec3_t x = Cross(axis, Vec3_t{0, 0, 1});
  ASSERT_EQ(VecNormalize(&x), ERR_OK);
  const Vec3_t y = Cross(axis, x);
  std::vector<Vec3_t> pts;
  const double corner[5][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
  for (auto& c : corner) pts.push_back({c[0] * x.x + c[1] * y.x, c[0] * x.y + c[1] * y.y, c[0] * x.z + c[1] * y.z});
  CurveRing curves({CurveOf(PolylineTrace(pts))});
  const Vec3_t v{3 * axis.x, 3 * axis.y, 3 * axis.z};
  Shell_t* s = nullptr;
  ASSERT_EQ(NlibShellExtrude(1e-3, curves.r, &v, &s), ERR_OK);
  ASSERT_EQ(RingCount(s->faces), 3);
  // Both caps are sewn to the side face: the bottom and the top edge carry two
  // trims; the side's seam stays two edges of one trim each.
  int shared = 0;
  for (ShellEdge_t* e : Items<ShellEdge_t>(s->edges)) shared += RingCount(e->trims) == 2 ? 1 : 0;
  EXPECT_EQ(shared, 2);
  // Two shared cap edges plus the two seam edges make four.
  EXPECT_EQ(RingCount(s->edges), 4);
  ASSERT_TRUE(shellmesh::MeshShell(s, 1e-3));
  // The 2 x 2 square swept by 3 gives 12. Its faces are flat, so there is no chord error and the
  // tolerance can be far tighter than for the circles.
  EXPECT_NEAR(shellmesh::ShellVolume(s), 4 * 3, 1e-6);
  TopoShellFree(&s);
}

TEST_F(ShellBuildTest, PlanarFaceRefusesOpenOrWarpedTraces) {
  const CvFrame_t frame{{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  struct Case {
    const char* name;
    std::vector<Vec3_t> points;
  };
  const Case cases[] = {
      {"open", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
      {"warped", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedTraceList traces;
    EXPECT_EQ(TraceListAppend(PolylineTrace(c.points), &traces.l), ERR_OK);
    ShellFace_t* f = nullptr;
    EXPECT_EQ(NlibPlanarFace(1e-3, &frame, traces.l, &f), ERR_BAD_ARG);
    EXPECT_EQ(f, nullptr);
  }
}

TEST_F(ShellBuildTest, PlanarFaceMeshedAndMovedOutOfItsFrame) {
  // A square with a hole, placed by a frame turned a quarter about z and
  // lifted by 5.
  const CvFrame_t frame{{1, 2, 5}, {{0, 1, 0, -1, 0, 0, 0, 0, 1}}};
  OwnedTraceList traces;
  EXPECT_EQ(TraceListAppend(SquareTrace(0, 0, 4, 4), &traces.l), ERR_OK);
  EXPECT_EQ(TraceListAppend(SquareTrace(1, 1, 2, 2), &traces.l), ERR_OK);
  ShellFace_t* f = nullptr;
  ASSERT_EQ(NlibPlanarFace(1e-3, &frame, traces.l, &f), ERR_OK);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->shell, nullptr);
  EXPECT_EQ(RingCount(f->loops), 2);
  ASSERT_NE(f->mesh, nullptr);
  double area = 0;
  for (int32_t t = 0; t < f->mesh->triangleCount; ++t) {
    MeshVertex_t* c[3];
    ASSERT_EQ(MeshTriangleVertices(&f->mesh->triangles[t], c), ERR_OK);
    for (auto* v : c) EXPECT_NEAR(v->z, 5, 1e-6);
    // Absolute values are summed here, so this judges the covered area, 16 - 1 = 15, and not the
    // direction of the triangles.
    area += 0.5 * std::fabs((c[1]->x - c[0]->x) * (c[2]->y - c[0]->y) - (c[2]->x - c[0]->x) * (c[1]->y - c[0]->y));
  }
  EXPECT_NEAR(area, 15, 1e-4);
  Box_t box = f->mesh->box;
  // Local x runs along world y and local y along world -x.
  EXPECT_NEAR(box.min[0], 1 - 4, 1e-5);
  EXPECT_NEAR(box.max[0], 1, 1e-5);
  EXPECT_NEAR(box.min[1], 2, 1e-5);
  EXPECT_NEAR(box.max[1], 2 + 4, 1e-5);
  Vec3_t p;
  ASSERT_EQ(NlibSurfaceEvaluate(f->surface, 1, 1, &p), ERR_OK);
  EXPECT_NEAR(p.z, 5, 1e-9);
  // Freeing the face clears f and leaves its surface alive, so the pointer is saved first and
  // released afterwards. The face belongs to no shell that could do it.
  NurbsSurface_t* surface = f->surface;
  TopoFaceFree(&f);
  NlibSurfaceFree(nullptr, surface);
}

// Holds the output ring and the context for the nest tests. Surfaces are not released here: a test
// must detach and free them with ctx before this object goes out of scope, because the destructor
// closes the context. Closing does not free the context record itself, hence the separate delete.
struct NestFaces {
  Ring_t* faces = topotest::PointerRing();
  NlibContext* ctx = nullptr;
  NestFaces() { EXPECT_EQ(NlibContextCreate(&ctx), ERR_OK); }
  ~NestFaces() {
    for (ShellFace_t* f : Items<ShellFace_t>(faces)) TopoFaceFree(&f);
    RingDestroy(&faces);
    NlibContextClose(ctx);
    delete ctx;
  }
};

TEST_F(ShellBuildTest, TrimmedFacesFromANestOfParameterTraces) {
  NestFaces out;
  // The unit parameter square of a plane over [0, 10] x [0, 10].
  NurbsSurface_t* plane = topotest::Plane(0, 0, 10, 10, 0, out.ctx);
  OwnedTraceList traces;
  EXPECT_EQ(TraceListAppend(SquareTrace(0.1, 0.1, 0.3, 0.3), &traces.l), ERR_OK);
  EXPECT_EQ(TraceListAppend(SquareTrace(0.5, 0.5, 0.9, 0.9), &traces.l), ERR_OK);
  Trace_t* hole = SquareTrace(0.6, 0.6, 0.7, 0.7);
  EXPECT_EQ(TraceListAppend(hole, &traces.l), ERR_OK);
  ASSERT_EQ(NlibFacesFromNest(1e-6, traces.l, plane->surface, out.faces, out.ctx), ERR_OK);
  ASSERT_EQ(RingCount(out.faces), 2);
  std::vector<ShellFace_t*> fs = Items<ShellFace_t>(out.faces);
  // The first face refers to the caller's library surface itself and the second to a different
  // one. This decides how the surfaces are released at the end of the test.
  EXPECT_EQ(fs[0]->surface->surface, plane->surface);
  EXPECT_NE(fs[1]->surface->surface, plane->surface);
  EXPECT_EQ(RingCount(fs[0]->loops), 1);
  EXPECT_EQ(RingCount(fs[1]->loops), 2);
  // The caller's traces are untouched: the hole still runs counter-clockwise.
  int32_t o = 0;
  ASSERT_EQ(TraceOrientation(hole, &o), ERR_OK);
  EXPECT_EQ(o, 1);
  // Areas in the unit square are scaled by 10 x 10: the first square gives 0.2 x 0.2 x 100 = 4,
  // the second (0.4 x 0.4 - 0.1 x 0.1) x 100 = 15.
  double expected[2] = {0.04 * 100, (0.16 - 0.01) * 100};
  for (size_t i = 0; i < 2; ++i) {
    ShellFace_t* f = fs[i];
    EXPECT_EQ(f->natural, 0);
    for (ShellLoop_t* loop : Items<ShellLoop_t>(f->loops)) {
      EXPECT_EQ(loop->type, SHELL_LOOP_UNKNOWN);
      EXPECT_EQ(loop->face, f);
      ASSERT_EQ(RingCount(loop->trims), 1);
      auto* t = static_cast<ShellTrim_t*>(TopoListAt(loop->trims, 0));
      EXPECT_NE(t->parCurve->trace, nullptr);
      EXPECT_EQ(RingCount(loop->edges), 1);
    }
    Mesh_t* m = shellmesh::TrimmedFaceMesh(f, 1e-6);
    double area = 0;
    for (int32_t t = 0; t < m->triangleCount; ++t) {
      MeshVertex_t* c[3];
      ASSERT_EQ(MeshTriangleVertices(&m->triangles[t], c), ERR_OK);
      area += 0.5 * ((c[1]->x - c[0]->x) * (c[2]->y - c[0]->y) - (c[2]->x - c[0]->x) * (c[1]->y - c[0]->y));
    }
    EXPECT_NEAR(area, expected[i], 1e-6);
    MeshFree(&m);
  }
  // The first face holds the caller's surface: release the record only.
  NurbsSurface_t* first = fs[0]->surface;
  fs[0]->surface = nullptr;
  // Clearing the pointer keeps the library surface out of this release. It still belongs to plane,
  // which is freed last; without this line it would be freed twice.
  first->surface = nullptr;
  NlibSurfaceFree(out.ctx, first);
  // This face has a library surface of its own, so the record is freed together with it.
  NurbsSurface_t* second = fs[1]->surface;
  fs[1]->surface = nullptr;
  NlibSurfaceFree(out.ctx, second);
  NlibSurfaceFree(out.ctx, plane);
}

TEST_F(ShellBuildTest, OneTrimmedFaceWithEveryBoundaryOfTheNest) {
  NestFaces out;
  NurbsSurface_t* plane = topotest::Plane(0, 0, 1, 1, 0, out.ctx);
  OwnedTraceList traces;
  EXPECT_EQ(TraceListAppend(SquareTrace(0.1, 0.1, 0.3, 0.3), &traces.l), ERR_OK);
  EXPECT_EQ(TraceListAppend(SquareTrace(0.5, 0.5, 0.9, 0.9), &traces.l), ERR_OK);
  EXPECT_EQ(TraceListAppend(SquareTrace(0.6, 0.6, 0.7, 0.7), &traces.l), ERR_OK);
  ASSERT_EQ(NlibFaceFromNest(1e-6, traces.l, plane->surface, out.faces, out.ctx), ERR_OK);
  ASSERT_EQ(RingCount(out.faces), 1);
  auto* f = static_cast<ShellFace_t*>(TopoListAt(out.faces, 0));
  EXPECT_EQ(f->surface->surface, plane->surface);
  // The same three traces that give two faces in the test above stay together here: both outer
  // squares and the hole become loops of a single face.
  EXPECT_EQ(RingCount(f->loops), 3);
  EXPECT_EQ(NlibFaceFromNest(1e-6, nullptr, plane->surface, out.faces, out.ctx), ERR_BAD_ARG);
  EXPECT_EQ(RingCount(out.faces), 1);
  NurbsSurface_t* record = f->surface;
  f->surface = nullptr;
  record->surface = nullptr;
  NlibSurfaceFree(out.ctx, record);
  NlibSurfaceFree(out.ctx, plane);
}

// The walk takes a plain function without a data argument, so the callback finds its target
// through this pointer. It is set just for the duration of the walk, because it refers to a local
// vector.
std::vector<std::pair<Vec3_t, Vec3_t>>* gSegments = nullptr;

void CollectSegment(int32_t kind, const Vec3_t* a, const Vec3_t* b) {
  EXPECT_EQ(kind, 1);
  if (gSegments != nullptr) gSegments->push_back({*a, *b});
}

TEST_F(ShellBuildTest, TrimTracesStrokedOnTheSurfaceAndWalked) {
  NestFaces out;
  // Parameters (u, v) in the unit square map to (2 + 4u, 1 + 2v, 3).
  NurbsSurface_t* plane = topotest::Plane(2, 1, 6, 3, 3, out.ctx);
  OwnedTraceList traces;
  EXPECT_EQ(TraceListAppend(SquareTrace(0.25, 0.25, 0.75, 0.75), &traces.l), ERR_OK);
  ASSERT_EQ(NlibFacesFromNest(1e-6, traces.l, plane->surface, out.faces, out.ctx), ERR_OK);
  Geom_t* g = nullptr;
  ASSERT_EQ(GeomCreate(1, 0, &g), ERR_OK);
  EXPECT_EQ(NlibFacesStrokeTrims(1e-3, g), ERR_EMPTY);
  // The geometry borrows the ring that NestFaces owns. It must be set back to null before
  // GeomFree, or the faces would be released twice.
  g->faces = out.faces;
  ASSERT_EQ(NlibFacesStrokeTrims(1e-3, g), ERR_OK);
  std::vector<std::pair<Vec3_t, Vec3_t>> segments;
  gSegments = &segments;
  NlibFacesWalkTrimTraces(g, CollectSegment);
  gSegments = nullptr;
  ASSERT_GE(segments.size(), 4u);
  double length = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    for (const Vec3_t& p : {s.first, s.second}) {
      EXPECT_NEAR(p.z, 3, 1e-9);
      EXPECT_GE(p.x, 3 - 1e-9);
      EXPECT_LE(p.x, 5 + 1e-9);
      EXPECT_GE(p.y, 1.5 - 1e-9);
      EXPECT_LE(p.y, 2.5 + 1e-9);
    }
    // Within the walked boundary a segment starts exactly where the previous one ended, so the
    // squared distance is compared with zero and not with a tolerance.
    if (i > 0) {
      EXPECT_EQ(Dot(Sub(segments[i - 1].second, s.first), Sub(segments[i - 1].second, s.first)), 0);
    }
    length += std::sqrt(Dot(Sub(s.second, s.first), Sub(s.second, s.first)));
  }
  // The trace from 0.25 to 0.75 maps to x from 3 to 5 and y from 1.5 to 2.5, a rectangle of 2 x 1
  // with perimeter 6.
  EXPECT_NEAR(length, 2 * (2 + 1), 1e-9);
  g->faces = nullptr;
  GeomFree(&g);
  auto* f = static_cast<ShellFace_t*>(TopoListAt(out.faces, 0));
  NurbsSurface_t* record = f->surface;
  f->surface = nullptr;
  record->surface = nullptr;
  NlibSurfaceFree(out.ctx, record);
  NlibSurfaceFree(out.ctx, plane);
}

TEST_F(ShellBuildTest, FailedExtrusionsHandOutNothingAndLeakNothing) {
  // An open curve makes no region; a hollow record has no curve to stroke; a
  // second curve that fails after the first side face is built.
  CurveRing open({CurveOf(PolylineTrace({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}))});
  const Vec3_t up{0, 0, 1};
  // The output starts as a non-null dummy address, so finding null afterwards proves that the
  // failing call cleared it. The address must not be dereferenced.
  Shell_t* s = reinterpret_cast<Shell_t*>(1);
  EXPECT_NE(NlibShellExtrude(1e-3, open.r, &up, &s), ERR_OK);
  EXPECT_EQ(s, nullptr);
  NurbsCurve_t hollow{};
  CurveRing withHollow({CurveOf(CircleTrace(0, 0, 5, 32))});
  // The hollow record goes onto the ring but not into the vector, because it lives on the stack
  // and the destructor of CurveRing must not free it. Placed second, it fails after the circle has
  // been dealt with.
  topotest::Push(withHollow.r, &hollow);
  s = reinterpret_cast<Shell_t*>(1);
  EXPECT_EQ(NlibShellExtrude(1e-3, withHollow.r, &up, &s), ERR_BAD_ARG);
  EXPECT_EQ(s, nullptr);
  Ring_t* shells = reinterpret_cast<Ring_t*>(1);
  EXPECT_EQ(NlibShellsExtrude(1e-3, withHollow.r, &up, &shells), ERR_BAD_ARG);
  EXPECT_EQ(shells, nullptr);
  Ring_t* empty = topotest::PointerRing();
  EXPECT_EQ(NlibShellExtrude(1e-3, empty, &up, &s), ERR_BAD_ARG);
  RingDestroy(&empty);
}

}  // namespace

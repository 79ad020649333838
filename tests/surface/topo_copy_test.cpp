// Deep copies of shells, faces, loops, edges, trims and vertices, and the
// reversal of faces, loops and trims.
#include "surface/TopoCopy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "mesh/MeshMeasure.h"
#include "surface/NurbsCurveEdit.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurfaceQuery.h"
#include "surface/TopoLoops.h"
#include "tests/support/topo_fixtures.h"

namespace {

using topotest::Items;
using topotest::Line;
using topotest::Plane;
using topotest::PolygonLoop;
using topotest::SquareFace;
using TopoCopyTest = topotest::TopoTest;

// The lists hold untyped pointers, so the cast is right only while f->loops holds ShellLoop_t
// records. Nothing here checks the result for null: callers must know that entry i exists.
ShellLoop_t* LoopOf(const ShellFace_t* f, int i) { return static_cast<ShellLoop_t*>(TopoListAt(f->loops, i)); }
ShellTrim_t* TrimOf(const ShellLoop_t* l, int i) { return static_cast<ShellTrim_t*>(TopoListAt(l->trims, i)); }

// Builds a 4 x 4 grid of control points one unit apart from (x0, y0), with heights drawn from the
// caller's generator. A call consumes random numbers, so it also changes what the caller draws
// afterwards. The patch spans 3 x 3 units.
NurbsSurface_t* Bicubic(double x0, double y0, std::mt19937* rng) {
  std::uniform_real_distribution<double> h(-0.5, 0.5);
  // Eight knots are four points plus degree three plus one. With both ends repeated four times the
  // patch is one polynomial piece over [0, 1] that starts and ends on its outer control points.
  const double knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  double pts[48];
  double w[16];
  for (int v = 0; v < 4; ++v) {
    for (int u = 0; u < 4; ++u) {
      // u runs fastest: u = 2, v = 1 gives k = 6, whose coordinates are pts[18] to pts[20].
      const int k = v * 4 + u;
      pts[3 * k] = x0 + u;
      pts[3 * k + 1] = y0 + v;
      pts[3 * k + 2] = h(*rng);
      w[k] = 1.0;
    }
  }
  const int32_t closed[2] = {0, 0};
  const int32_t periodic[2] = {0, 0};
  NurbsSurface_t* s = nullptr;
  EXPECT_EQ(NlibSurfaceFromArrays(NlibDefaultContext(), 3, 3, 8, knots, 8, knots, 4, 4, pts, w, closed, periodic, 0,
                                  &s),
            ERR_OK);
  return s;
}

// The axis is z through (x0, y0, 0) and angles are measured from x. The pointer stays null when
// creation fails, so the failed expectation here comes before trouble in the caller.
NurbsSurface_t* Cylinder(double x0, double y0, double radius) {
  const Vec3_t o{x0, y0, 0}, z{0, 0, 1}, x{1, 0, 0};
  NurbsSurface_t* s = nullptr;
  EXPECT_EQ(NlibSurfaceCylinder(NlibDefaultContext(), &o, &z, &x, radius, 2.0, &s), ERR_OK);
  return s;
}

// A face on the surface trimmed by a rectangle inside its parameter range.
ShellFace_t* TrimmedFace(NurbsSurface_t* s, double inset) {
  // The range is asked of the surface, not assumed, because cylinders and bicubic patches both
  // come through here and need not share one.
  double umin = 0, umax = 0, vmin = 0, vmax = 0;
  EXPECT_EQ(NlibSurfaceRange(s, &umin, &umax, &vmin, &vmax), ERR_OK);
  // On a range of [0, 1] an inset of 0.1 gives 0.1 to 0.9. The inset must stay below 0.5, or the
  // rectangle shrinks to nothing or turns over.
  const double a = umin + inset * (umax - umin), b = umax - inset * (umax - umin);
  const double c = vmin + inset * (vmax - vmin), d = vmax - inset * (vmax - vmin);
  // Each line starts where the one before it ends and the last returns to (a, c), so the four
  // close into a counter-clockwise loop in (u, v).
  NurbsCurve_t* curves[4] = {Line({a, c, 0}, {b, c, 0}), Line({b, c, 0}, {b, d, 0}), Line({b, d, 0}, {a, d, 0}),
                             Line({a, d, 0}, {a, c, 0})};
  ShellLoop_t* loop = nullptr;
  EXPECT_EQ(TopoLoopFromParCurves(nullptr, curves, 4, s, &loop), ERR_OK);
  ShellFace_t* f = nullptr;
  EXPECT_EQ(TopoFaceCreate(s, &f), ERR_OK);
  EXPECT_EQ(TopoFaceAddLoop(loop, f), ERR_OK);
  // The type is set by hand so that the loop counts as the outer boundary whatever the calls above
  // left in it.
  loop->type = SHELL_LOOP_OUTER;
  return f;
}

// A shell of natural and trimmed faces on planes, cylinders and bicubic
// patches, some of them meshed, some edges with partners.
Shell_t* RandomShell(uint32_t seed, int faces) {
  // One generator drives the whole shell, so a failing seed can be run again. Adding or removing a
  // draw in any branch below changes the faces that follow it.
  std::mt19937 rng(seed);
  Shell_t* s = nullptr;
  EXPECT_EQ(TopoShellCreate(&s), ERR_OK);
  for (int i = 0; i < faces; ++i) {
    // Faces are laid out five to a row: face 7 sits at (2, 1).
    const double x = (i % 5) * 1.0, y = (i / 5) * 1.0;
    ShellFace_t* f = nullptr;
    switch (rng() % 5) {
      case 0:
        EXPECT_EQ(TopoFaceCreate(Plane(x, y, x + 1, y + 1), &f), ERR_OK);
        break;
      case 1:
        f = SquareFace(x, y, x + 1, y + 1, rng() % 2 == 0);
        break;
      case 2:
        f = TrimmedFace(Cylinder(x, y, 0.5), 0.1);
        break;
      case 3:
        f = TrimmedFace(Bicubic(x, y, &rng), 0.2);
        break;
      default:
        EXPECT_EQ(TopoFaceCreate(Bicubic(x, y, &rng), &f), ERR_OK);
        break;
    }
    // Red, one colour entry and the shininess depend on i, so attributes copied from the wrong
    // face show up. Face 3 gets 3, 0.75 and 21.
    f->attributes.red = static_cast<uint8_t>(i);
    f->attributes.opacity = 0.5;
    f->attributes.colours[2][3] = i * 0.25;
    f->attributes.shininess = 7 * i;
    // About one face in three gets a mesh, so copies are tested both with and without one.
    if (rng() % 3 == 0) {
      EXPECT_EQ(MeshCreate(u"FaceMesh", nullptr, &f->mesh), ERR_OK);
      const Vec3_t tri[3] = {{x, y, 0}, {x + 1, y, 0}, {x, y + 1, 0}};
      const Vec3_t n{0, 0, 1};
      EXPECT_EQ(MeshAddTriangle(tri, &n, f->mesh), ERR_OK);
    }
    EXPECT_EQ(TopoShellAddFace(f, s), ERR_OK);
  }
  // Edges are collected after the last face is added, when the shell's list is complete, because
  // partners may cross from one face to the next.
  const std::vector<ShellEdge_t*> edges = Items<ShellEdge_t>(s->edges);
  // Writing i + 1 < size() keeps an empty list out of the loop, where size() - 1 would wrap
  // around. With eight edges the links are 0 to 1, 3 to 4 and 6 to 7, in one direction only.
  for (size_t i = 0; i + 1 < edges.size(); i += 3) {
    edges[i]->partner = edges[i + 1];
    edges[i]->tag = static_cast<int32_t>(i);
    edges[i]->reserved[1] = 0.5 * static_cast<double>(i);
  }
  // Tags follow the list position, and reversed3D alternates between 0 and 1 without any curve
  // being turned. The copy must therefore carry the flag over as stored.
  int k = 0;
  for (ShellTrim_t* t : Items<ShellTrim_t>(s->trims)) {
    t->tag = k;
    t->reserved2[0] = k * 2.0;
    t->reversed3D = k % 2;
    ++k;
  }
  return s;
}

template <typename T>
int IndexIn(const T* p, const Ring_t* list) {
  // A null pointer and a pointer that is not in the list both give -1. That lets a foreign
  // reference in the source match a null in the copy.
  return p == nullptr ? -1 : RingIndexOfPointer(p, list);
}

// The copy's structure is the source's: every reference maps to the record
// at the same position, and nothing in the copy points into the source.
void ExpectSameStructure(const Shell_t* a, const Shell_t* b) {
  // Both arrays name the lists in the same order, so entry i of one pairs with entry i of the
  // other.
  const Ring_t* la[8] = {a->surfaces, a->parCurves, a->edgeCurves, a->trims,
                         a->edges,    a->vertices,  a->loops,      a->faces};
  const Ring_t* lb[8] = {b->surfaces, b->parCurves, b->edgeCurves, b->trims,
                         b->edges,    b->vertices,  b->loops,      b->faces};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(RingCount(la[i]), RingCount(lb[i])) << "list " << i;
  // The stamp is not copied: the caller sets the source's to 77 beforehand, so a stamp carried
  // over would fail here.
  EXPECT_EQ(b->changeStamp, 0);
  EXPECT_NE(b->context, nullptr);
  // The copy needs a context of its own, since the caller frees the two shells in either order.
  EXPECT_NE(b->context, a->context);
  // Equal positions are not enough: a foreign pointer in the source and one left in the copy would
  // both give -1. The second check therefore demands that a non-null reference is found in the
  // copy's own list.
  auto same = [](const void* pa, const Ring_t* sa, const void* pb, const Ring_t* sb) {
    EXPECT_EQ(IndexIn(pa, sa), IndexIn(pb, sb));
    if (pb != nullptr) {
      EXPECT_NE(RingIndexOfPointer(pb, sb), -1);
    }
  };
  auto sameList = [&](const Ring_t* xa, const Ring_t* sa, const Ring_t* xb, const Ring_t* sb) {
    // ASSERT leaves just this lambda, which is what keeps the loop from reading past the shorter
    // list. The checks after the call still run.
    ASSERT_EQ(RingCount(xa), RingCount(xb));
    for (int i = 0; i < RingCount(xa); ++i) same(TopoListAt(xa, i), sa, TopoListAt(xb, i), sb);
  };
  const std::vector<ShellTrim_t*> ta = Items<ShellTrim_t>(a->trims), tb = Items<ShellTrim_t>(b->trims);
  for (size_t i = 0; i < ta.size(); ++i) {
    same(ta[i]->parCurve, a->parCurves, tb[i]->parCurve, b->parCurves);
    same(ta[i]->counterpartEdge, a->edges, tb[i]->counterpartEdge, b->edges);
    same(ta[i]->startVertex, a->vertices, tb[i]->startVertex, b->vertices);
    same(ta[i]->endVertex, a->vertices, tb[i]->endVertex, b->vertices);
    same(ta[i]->parentLoop, a->loops, tb[i]->parentLoop, b->loops);
    EXPECT_EQ(ta[i]->tag, tb[i]->tag);
    EXPECT_EQ(ta[i]->reversed3D, tb[i]->reversed3D);
    EXPECT_EQ(ta[i]->reserved2[0], tb[i]->reserved2[0]);
  }
  const std::vector<ShellEdge_t*> ea = Items<ShellEdge_t>(a->edges), eb = Items<ShellEdge_t>(b->edges);
  for (size_t i = 0; i < ea.size(); ++i) {
    same(ea[i]->edgeCurve, a->edgeCurves, eb[i]->edgeCurve, b->edgeCurves);
    same(ea[i]->vertex1, a->vertices, eb[i]->vertex1, b->vertices);
    same(ea[i]->vertex2, a->vertices, eb[i]->vertex2, b->vertices);
    same(ea[i]->partner, a->edges, eb[i]->partner, b->edges);
    // Order counts as well as membership, because entries are compared position by position.
    sameList(ea[i]->trims, a->trims, eb[i]->trims, b->trims);
    EXPECT_EQ(ea[i]->tag, eb[i]->tag);
    EXPECT_EQ(ea[i]->reserved[1], eb[i]->reserved[1]);
  }
  const std::vector<ShellVertex_t*> va = Items<ShellVertex_t>(a->vertices), vb = Items<ShellVertex_t>(b->vertices);
  for (size_t i = 0; i < va.size(); ++i) {
    EXPECT_EQ(va[i]->position.x, vb[i]->position.x);
    EXPECT_EQ(va[i]->position.y, vb[i]->position.y);
    EXPECT_EQ(va[i]->position.z, vb[i]->position.z);
    sameList(va[i]->incidentEdges, a->edges, vb[i]->incidentEdges, b->edges);
  }
  const std::vector<ShellLoop_t*> lpa = Items<ShellLoop_t>(a->loops), lpb = Items<ShellLoop_t>(b->loops);
  for (size_t i = 0; i < lpa.size(); ++i) {
    EXPECT_EQ(lpa[i]->type, lpb[i]->type);
    sameList(lpa[i]->trims, a->trims, lpb[i]->trims, b->trims);
    sameList(lpa[i]->edges, a->edges, lpb[i]->edges, b->edges);
    same(lpa[i]->face, a->faces, lpb[i]->face, b->faces);
  }
  const std::vector<ShellFace_t*> fa = Items<ShellFace_t>(a->faces), fb = Items<ShellFace_t>(b->faces);
  for (size_t i = 0; i < fa.size(); ++i) {
    EXPECT_EQ(fb[i]->shell, b);
    EXPECT_EQ(fa[i]->natural, fb[i]->natural);
    same(fa[i]->surface, a->surfaces, fb[i]->surface, b->surfaces);
    sameList(fa[i]->loops, a->loops, fb[i]->loops, b->loops);
    EXPECT_EQ(fa[i]->attributes.red, fb[i]->attributes.red);
    EXPECT_EQ(fa[i]->attributes.shininess, fb[i]->attributes.shininess);
    EXPECT_EQ(fa[i]->attributes.opacity, fb[i]->attributes.opacity);
    EXPECT_EQ(fa[i]->attributes.colours[2][3], fb[i]->attributes.colours[2][3]);
    // First both faces must agree on having a mesh at all; then the meshes must be separate
    // objects with the same number of triangles.
    EXPECT_EQ(fa[i]->mesh == nullptr, fb[i]->mesh == nullptr);
    if (fa[i]->mesh != nullptr && fb[i]->mesh != nullptr) {
      EXPECT_NE(fa[i]->mesh, fb[i]->mesh);
      EXPECT_EQ(fa[i]->mesh->triangleCount, fb[i]->mesh->triangleCount);
    }
  }
  // The geometry is copied, not shared: the surfaces evaluate alike.
  for (int i = 0; i < RingCount(a->surfaces); ++i) {
    auto* sa = static_cast<NurbsSurface_t*>(TopoListAt(a->surfaces, i));
    auto* sb = static_cast<NurbsSurface_t*>(TopoListAt(b->surfaces, i));
    EXPECT_NE(sa, sb);
    // Both the record and the inner surface it points to must be new, since copying the record
    // alone would still share the geometry.
    EXPECT_NE(sa->surface, sb->surface);
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    ASSERT_EQ(NlibSurfaceRange(sa, &u0, &u1, &v0, &v1), ERR_OK);
    Vec3_t pa{}, pb{};
    // On a range of [0, 1] this is u = 0.7, v = 0.4, an off-centre point inside the patch. The
    // results are compared exactly because equal data goes through the same arithmetic.
    ASSERT_EQ(NlibSurfaceEvaluate(sa, 0.3 * u0 + 0.7 * u1, 0.6 * v0 + 0.4 * v1, &pa), ERR_OK);
    ASSERT_EQ(NlibSurfaceEvaluate(sb, 0.3 * u0 + 0.7 * u1, 0.6 * v0 + 0.4 * v1, &pb), ERR_OK);
    EXPECT_EQ(pa.x, pb.x);
    EXPECT_EQ(pa.y, pb.y);
    EXPECT_EQ(pa.z, pb.z);
  }
}

TEST_F(TopoCopyTest, ShellCopyHasTheSameStructureOnGeneratedShells) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    // Shells have 3 to 11 faces: seed 1 gives 4, seed 8 gives 11 and seed 9 gives 3.
    Shell_t* source = RandomShell(seed, 3 + static_cast<int>(seed % 9));
    source->changeStamp = 77;
    Shell_t* copy = nullptr;
    ASSERT_EQ(TopoShellCopy(source, &copy), ERR_OK);
    ExpectSameStructure(source, copy);
    // Freed in either order without a sanitizer report.
    if (seed % 2 == 0) {
      TopoShellFree(&source);
      TopoShellFree(&copy);
    } else {
      TopoShellFree(&copy);
      TopoShellFree(&source);
    }
  }
  // A non-null start value, never dereferenced, shows that a refused copy clears the output and
  // doesn't merely leave it alone.
  Shell_t* none = reinterpret_cast<Shell_t*>(8);
  EXPECT_EQ(TopoShellCopy(nullptr, &none), ERR_BAD_ARG);
  EXPECT_EQ(none, nullptr);
}

TEST_F(TopoCopyTest, ReferencesOutsideTheShellMapToNull) {
  Shell_t* s = RandomShell(5, 4);
  // This edge lives on the stack and is in none of the shell's lists, so the copy has no record to
  // map it to.
  ShellEdge_t stranger{};
  auto* e = static_cast<ShellEdge_t*>(TopoListAt(s->edges, 0));
  ASSERT_NE(e, nullptr);
  ShellEdge_t* keep = e->partner;
  e->partner = &stranger;
  Shell_t* copy = nullptr;
  ASSERT_EQ(TopoShellCopy(s, &copy), ERR_OK);
  EXPECT_EQ(static_cast<ShellEdge_t*>(TopoListAt(copy->edges, 0))->partner, nullptr);
  // The old partner goes back before the shell is freed, so no pointer to the stack edge is left
  // in it.
  e->partner = keep;
  TopoShellFree(&copy);
  TopoShellFree(&s);
}

// A face copied alone does not share corner records between neighbouring edges: four edges with
// two vertices each give eight distinct pointers, where shared corners would give four.
TEST_F(TopoCopyTest, FaceCopyHasEdgesWithTwoVertexRecordsEach) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ShellFace_t* f = SquareFace(0, 0, 2, 2);
  f->attributes.green = 9;
  ASSERT_EQ(MeshCreate(u"FaceMesh", nullptr, &f->mesh), ERR_OK);
  const Vec3_t tri[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  const Vec3_t n{0, 0, 1};
  ASSERT_EQ(MeshAddTriangle(tri, &n, f->mesh), ERR_OK);
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  ShellFace_t* copy = nullptr;
  ASSERT_EQ(TopoFaceCopy(nullptr, f, &copy), ERR_OK);
  EXPECT_EQ(copy->shell, nullptr);
  EXPECT_NE(copy->surface, f->surface);
  EXPECT_EQ(copy->attributes.green, 9);
  EXPECT_NE(copy->mesh, nullptr);
  ASSERT_EQ(RingCount(copy->loops), 1);
  ShellLoop_t* loop = LoopOf(copy, 0);
  EXPECT_EQ(loop->face, copy);
  EXPECT_EQ(loop->type, SHELL_LOOP_OUTER);
  std::set<ShellVertex_t*> records;
  for (ShellEdge_t* e : Items<ShellEdge_t>(loop->edges)) {
    records.insert(e->vertex1);
    records.insert(e->vertex2);
    EXPECT_EQ(RingFindPointer(e, s->edges), nullptr);
  }
  EXPECT_EQ(RingCount(loop->edges), 4);
  EXPECT_EQ(records.size(), 8u);
  for (int i = 0; i < 4; ++i) {
    ShellTrim_t* t = TrimOf(loop, i);
    EXPECT_EQ(t->parentLoop, loop);
    EXPECT_EQ(t->counterpartEdge, TopoListAt(loop->edges, i));
  }
  // The surface is kept aside because freeing the face clears the pointer to it but leaves the
  // surface to be released separately. The source's surface goes with its shell.
  NurbsSurface_t* surface = copy->surface;
  TopoFaceFree(&copy);
  NlibSurfaceFree(nullptr, surface);
  TopoShellFree(&s);
}

TEST_F(TopoCopyTest, FaceCopyRefusals) {
  ShellFace_t* copy = nullptr;
  EXPECT_EQ(TopoFaceCopy(nullptr, nullptr, &copy), ERR_BAD_ARG);
  ShellFace_t* natural = nullptr;
  ASSERT_EQ(TopoFaceCreate(Plane(0, 0, 1, 1), &natural), ERR_OK);
  // A natural face has no loops list at all, which gives ERR_EMPTY. Once a list exists but holds
  // nothing, the answer changes to ERR_EMPTY_LIST.
  EXPECT_EQ(TopoFaceCopy(nullptr, natural, &copy), ERR_EMPTY);
  ASSERT_EQ(RingCreate(sizeof(void*), &natural->loops), ERR_OK);
  EXPECT_EQ(TopoFaceCopy(nullptr, natural, &copy), ERR_EMPTY_LIST);
  EXPECT_EQ(copy, nullptr);
  NurbsSurface_t* s = natural->surface;
  TopoFaceFree(&natural);
  NlibSurfaceFree(nullptr, s);
}

TEST_F(TopoCopyTest, LoopWithMoreEdgesThanTrimsIsRebuilt) {
  ShellFace_t* f = SquareFace(0, 0, 3, 3);
  ShellLoop_t* loop = LoopOf(f, 0);
  // Four edges, three trims: the last trim goes.
  ShellTrim_t* last = TrimOf(loop, 3);
  // Passing the loop takes the trim out of its list as well, while the matching edge stays behind.
  // That produces the uneven counts asserted below.
  TopoTrimFree(&last, loop);
  ASSERT_EQ(RingCount(loop->edges), 4);
  ASSERT_EQ(RingCount(loop->trims), 3);
  // The face's loop was an outer one, so a changed type shows that the copy takes it from the
  // source.
  loop->type = SHELL_LOOP_INNER;
  ShellLoop_t* copy = nullptr;
  ASSERT_EQ(TopoLoopCopy(nullptr, loop, f->surface, &copy), ERR_OK);
  EXPECT_EQ(RingCount(copy->trims), 3);
  // The edges are made anew from the trims, so the edge without a trim has no counterpart in the
  // copy.
  EXPECT_EQ(RingCount(copy->edges), 3);
  EXPECT_EQ(copy->type, SHELL_LOOP_INNER);
  // The new edges lie on the surface: the first one from (0,0) to (3,0).
  auto* e0 = static_cast<ShellEdge_t*>(TopoListAt(copy->edges, 0));
  EXPECT_NEAR(e0->vertex2->position.x, 3.0, 1e-9);
  EXPECT_NEAR(e0->vertex2->position.y, 0.0, 1e-9);
  TopoLoopFree(&copy);
  // Refusals.
  EXPECT_EQ(TopoLoopCopy(nullptr, nullptr, f->surface, &copy), ERR_BAD_ARG);
  // Zero-initialised records stand for a loop without lists and, further down, for an edge and a
  // trim without curves. They are refused as empty, whereas null arguments count as bad.
  ShellLoop_t bare{};
  EXPECT_EQ(TopoLoopCopy(nullptr, &bare, f->surface, &copy), ERR_EMPTY);
  ShellEdge_t* e = nullptr;
  EXPECT_EQ(TopoEdgeCopy(nullptr, nullptr, &e), ERR_BAD_ARG);
  ShellEdge_t noCurve{};
  EXPECT_EQ(TopoEdgeCopy(nullptr, &noCurve, &e), ERR_EMPTY);
  ShellTrim_t* t = nullptr;
  ShellTrim_t noTrimCurve{};
  EXPECT_EQ(TopoTrimCopy(nullptr, &noTrimCurve, &t), ERR_EMPTY);
  ShellVertex_t* v = nullptr;
  EXPECT_EQ(TopoVertexCopy(nullptr, &v), ERR_BAD_ARG);
  NurbsSurface_t* s = f->surface;
  TopoFaceFree(&f);
  NlibSurfaceFree(nullptr, s);
}

// The (u, v) points of a trim curve at five parameters.
std::vector<Vec3_t> TrimPoints(const ShellTrim_t* t) {
  std::vector<Vec3_t> out;
  double t0 = 0, t1 = 0;
  NlibCurveRange(t->parCurve, &t0, &t1);
  for (int i = 0; i <= 4; ++i) {
    Vec3_t p{};
    // Five evenly spaced samples include both ends, so sample k of a curve lines up with sample 4
    // - k once it is reversed.
    EXPECT_EQ(NlibCurveEvaluate(t->parCurve, t0 + (t1 - t0) * i / 4.0, &p), ERR_OK);
    out.push_back(p);
  }
  return out;
}

// A face on a patch whose u runs over [0, 2]: a square loop of trims.
ShellFace_t* WideFace() {
  // A u range of [0, 2] tells a mirror about the real range, 2 - u, from one that assumes 1 - u.
  // The patch maps (u, v) to (2u, v, 0).
  const double knotsU[4] = {0, 0, 2, 2};
  const double knotsV[4] = {0, 0, 1, 1};
  const double pts[12] = {0, 0, 0, 4, 0, 0, 0, 1, 0, 4, 1, 0};
  const double w[4] = {1, 1, 1, 1};
  const int32_t flags[2] = {0, 0};
  NurbsSurface_t* s = nullptr;
  EXPECT_EQ(NlibSurfaceFromArrays(NlibDefaultContext(), 1, 1, 4, knotsU, 4, knotsV, 2, 2, pts, w, flags, flags, 0,
                                  &s),
            ERR_OK);
  ShellFace_t* f = nullptr;
  EXPECT_EQ(TopoFaceCreate(s, &f), ERR_OK);
  // The rectangle is off-centre in u: 0.5 to 1.8 mirrors to 0.2 to 1.5, so a missing mirror cannot
  // go unnoticed.
  const std::vector<Vec3_t> uv = {{0.5, 0.2, 0}, {1.8, 0.2, 0}, {1.8, 0.9, 0}, {0.5, 0.9, 0}};
  std::vector<Vec3_t> model;
  // Model corners are evaluated from the same (u, v) points, so that edges and trims agree: (0.5,
  // 0.2) becomes (1, 0.2, 0).
  for (const Vec3_t& p : uv) {
    Vec3_t q{};
    EXPECT_EQ(NlibSurfaceEvaluate(s, p.x, p.y, &q), ERR_OK);
    model.push_back(q);
  }
  EXPECT_EQ(TopoFaceAddLoop(PolygonLoop(model, uv, true), f), ERR_OK);
  EXPECT_EQ(MeshCreate(u"FaceMesh", nullptr, &f->mesh), ERR_OK);
  const Vec3_t tri[3] = {{0, 0, 0}, {4, 0, 0}, {0, 1, 0}};
  const Vec3_t n{0, 0, 1};
  EXPECT_EQ(MeshAddTriangle(tri, &n, f->mesh), ERR_OK);
  return f;
}

// The surface pointer must be read before the face is freed, because the face's release does not
// include the surface.
void FreeFace(ShellFace_t* f) {
  NurbsSurface_t* s = f->surface;
  TopoFaceFree(&f);
  NlibSurfaceFree(nullptr, s);
}

TEST_F(TopoCopyTest, ReversingAFaceMirrorsItsTrimsInU) {
  ShellFace_t* f = WideFace();
  ShellLoop_t* loop = LoopOf(f, 0);
  const std::vector<ShellTrim_t*> before = Items<ShellTrim_t>(loop->trims);
  const std::vector<ShellEdge_t*> edgesBefore = Items<ShellEdge_t>(loop->edges);
  // Points are stored by value because the reversal changes the curves in place. The records
  // themselves stay, so their pointers can still be compared afterwards.
  std::vector<std::vector<Vec3_t>> points;
  std::vector<ShellVertex_t*> starts;
  for (ShellTrim_t* t : before) {
    points.push_back(TrimPoints(t));
    starts.push_back(t->startVertex);
  }
  Vec3_t surfaceBefore{};
  ASSERT_EQ(NlibSurfaceEvaluate(f->surface, 0.5, 0.3, &surfaceBefore), ERR_OK);
  ASSERT_EQ(TopoFaceReverse(f), ERR_OK);
  // The loop runs the other way round.
  const std::vector<ShellTrim_t*> after = Items<ShellTrim_t>(loop->trims);
  const std::vector<ShellEdge_t*> edgesAfter = Items<ShellEdge_t>(loop->edges);
  ASSERT_EQ(after.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    // The same records come back in opposite order: reversing moves them in the list and does not
    // replace them.
    EXPECT_EQ(after[i], before[3 - i]);
    EXPECT_EQ(edgesAfter[i], edgesBefore[3 - i]);
  }
  for (size_t i = 0; i < 4; ++i) {
    const ShellTrim_t* t = before[i];
    EXPECT_EQ(t->reversed3D, 1);
    EXPECT_EQ(t->endVertex, starts[i]);
    // Point k of the reversed curve is point 4 - k of the old one mirrored:
    // (u, v) -> (2 - u, v).
    const std::vector<Vec3_t> now = TrimPoints(t);
    for (int k = 0; k <= 4; ++k) {
      // Trim 0 ran from u = 0.5 to 1.8. Afterwards it starts at 2 - 1.8 = 0.2 and ends at 2 - 0.5
      // = 1.5.
      EXPECT_NEAR(now[k].x, 2.0 - points[i][4 - k].x, 1e-12);
      EXPECT_NEAR(now[k].y, points[i][4 - k].y, 1e-12);
    }
  }
  // The surface point of a trim point stays where it was.
  Vec3_t surfaceAfter{};
  // u = 0.5 before the reversal corresponds to 2 - 0.5 = 1.5 after it; both give the model point
  // (1, 0.3, 0).
  ASSERT_EQ(NlibSurfaceEvaluate(f->surface, 1.5, 0.3, &surfaceAfter), ERR_OK);
  EXPECT_NEAR(surfaceAfter.x, surfaceBefore.x, 1e-12);
  EXPECT_NEAR(surfaceAfter.y, surfaceBefore.y, 1e-12);
  EXPECT_LT(f->mesh->triangles[0].normal.z, 0.0);
  // Twice restores the trims, the loop order and the mesh normals.
  ASSERT_EQ(TopoFaceReverse(f), ERR_OK);
  const std::vector<ShellTrim_t*> again = Items<ShellTrim_t>(loop->trims);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(again[i], before[i]);
    EXPECT_EQ(before[i]->reversed3D, 0);
    EXPECT_EQ(before[i]->startVertex, starts[i]);
    const std::vector<Vec3_t> now = TrimPoints(before[i]);
    for (int k = 0; k <= 4; ++k) {
      // Mirroring twice gives 2 - (2 - u) = u up to rounding, hence a tolerance and not an exact
      // comparison.
      EXPECT_NEAR(now[k].x, points[i][k].x, 1e-12);
      EXPECT_NEAR(now[k].y, points[i][k].y, 1e-12);
    }
  }
  EXPECT_GT(f->mesh->triangles[0].normal.z, 0.0);
  EXPECT_EQ(TopoFaceReverse(nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TopoLoopReverse(nullptr), ERR_BAD_ARG);
  FreeFace(f);
}

// Mirroring needs the surface's range, which a trim reaches through its loop and face. A trim that
// belongs to no loop is refused as empty.
TEST_F(TopoCopyTest, TrimReverseNeedsAFaceAndAVRange) {
  ShellTrim_t* loose = nullptr;
  ASSERT_EQ(TopoTrimCreate(Line({0, 0, 0}, {1, 0, 0}), &loose), ERR_OK);
  EXPECT_EQ(TopoTrimReverse(loose), ERR_EMPTY);
  EXPECT_EQ(TopoTrimReverse(nullptr), ERR_BAD_ARG);
  TopoTrimFree(&loose, nullptr);

  ShellFace_t* f = WideFace();
  ShellTrim_t* t = TrimOf(LoopOf(f, 0), 0);
  const std::vector<Vec3_t> before = TrimPoints(t);
  ShellVertex_t* start = t->startVertex;
  // A v range of zero length: the mirror axis vanishes.
  NlibKnots_t* kv = f->surface->surface->knotsV;
  // last is the index of the final knot, so the loop includes it. With all values at 0.5 the range
  // runs from 0.5 to 0.5.
  for (int32_t i = 0; i <= kv->last; ++i) kv->values[i] = 0.5;
  EXPECT_NE(TopoTrimReverse(t), ERR_OK);
  // The curve was reversed before the failure; the vertices were not swapped.
  const std::vector<Vec3_t> now = TrimPoints(t);
  // The curve is turned but not mirrored: it now starts at u = 1.8, where a completed reversal
  // would give 0.2. A failed call therefore leaves the trim half changed.
  EXPECT_NEAR(now[0].x, before[4].x, 1e-12);
  EXPECT_NEAR(now[4].x, before[0].x, 1e-12);
  EXPECT_EQ(t->startVertex, start);
  EXPECT_EQ(t->reversed3D, 0);
  FreeFace(f);
}

// Unlike reversing a face, this turns the curves and both lists without mirroring in u, swapping
// vertices or touching the flags.
TEST_F(TopoCopyTest, ReverseCurvesTurnsEveryCurveAndBothLists) {
  ShellLoop_t* loop = PolygonLoop({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true);
  const std::vector<ShellEdge_t*> edges = Items<ShellEdge_t>(loop->edges);
  const std::vector<ShellTrim_t*> trims = Items<ShellTrim_t>(loop->trims);
  ASSERT_EQ(TopoLoopReverseCurves(loop), ERR_OK);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(TopoListAt(loop->edges, static_cast<int32_t>(i)), edges[2 - i]);
    EXPECT_EQ(TopoListAt(loop->trims, static_cast<int32_t>(i)), trims[2 - i]);
  }
  Vec3_t a{}, b{};
  ASSERT_EQ(NlibCurveEndPoints(edges[0]->edgeCurve, &a, &b), ERR_OK);
  // Edge 0 ran from (0, 0) to (1, 0), so its turned curve starts at x = 1 and ends at x = 0.
  EXPECT_EQ(a.x, 1.0);
  EXPECT_EQ(b.x, 0.0);
  ASSERT_EQ(NlibCurveEndPoints(trims[0]->parCurve, &a, &b), ERR_OK);
  EXPECT_EQ(a.x, 1.0);
  // Vertices and flags are left as they were.
  EXPECT_EQ(trims[0]->startVertex, edges[0]->vertex1);
  EXPECT_EQ(trims[0]->reversed3D, 0);
  EXPECT_EQ(TopoLoopReverseCurves(nullptr), ERR_BAD_ARG);
  TopoLoopFree(&loop);
}

}  // namespace

// Scaling of curves, surfaces, points and shells, face attributes with their
// clamps, the attribute record copy, and the part geometry's scaling of
// shells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "surface/Geom.h"
#include "surface/GeomBuild.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsScale.h"
#include "tests/support/topo_fixtures.h"

namespace {

using topotest::Items;
using topotest::Line;
using NurbsScaleTest = topotest::TopoTest;

// With eps 0 this asks for exact equality, which the tests use where a value must be unchanged or
// the arithmetic has no rounding.
void ExpectNear(const Vec3_t& a, const Vec3_t& b, double eps = 1e-12) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Shininess is brought into 1 to 128: 0 and -7 become 1, and 500 becomes 128. An opacity outside 0
// to 1, or NaN, is not clamped but ignored, so the block keeps the value it had.
TEST_F(NurbsScaleTest, FaceAttributesClampShininessAndKeepBadOpacity) {
  struct Case {
    int32_t shininess;
    double opacity;
    int32_t wantShininess;
    double wantOpacity;
  };
  const Case cases[] = {
      {0, 0.5, 1, 0.5},   {500, 0.5, 128, 0.5}, {64, 1.5, 64, 0.25}, {-7, -0.1, 1, 0.25},
      {128, 0.0, 128, 0.0}, {1, 1.0, 1, 1.0},   {2, std::nan(""), 2, 0.25},
  };
  const uint8_t rgb[3] = {10, 20, 30};
  double colours[4][4];
  // Multiples of 1/16 are exact in binary and the sixteen values differ, so the memcmp below finds
  // a swapped row or column; row 2, column 3 holds 11 * 0.0625 = 0.6875.
  for (int i = 0; i < 16; ++i) colours[i / 4][i % 4] = 0.0625 * i;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shininess);
    ShellFaceAttr_t block{};
    // This value differs from the valid opacities in the table, so a kept opacity can be told from
    // a written one.
    block.opacity = 0.25;
    NlibFaceAttrSet(rgb, colours, c.shininess, c.opacity, &block);
    EXPECT_EQ(block.red, 10);
    EXPECT_EQ(block.green, 20);
    EXPECT_EQ(block.blue, 30);
    EXPECT_EQ(std::memcmp(block.colours, colours, sizeof(colours)), 0);
    EXPECT_EQ(block.shininess, c.wantShininess);
    EXPECT_EQ(block.opacity, c.wantOpacity);
  }
}

TEST_F(NurbsScaleTest, CurveScaleXYZAboutACentre) {
  NurbsCurve_t* c = Line({1, 2, 3}, {4, -1, 5});
  const Vec3_t centre{1, 1, 1};
  ASSERT_EQ(NlibCurveScaleXYZ(2, 3, 0.5, &centre, c), ERR_OK);
  Vec3_t a, b;
  ASSERT_EQ(NlibCurveEndPoints(c, &a, &b), ERR_OK);
  // Each coordinate becomes centre + factor * (coordinate - centre), so (1, 2, 3) goes to (1, 4,
  // 2) and (4, -1, 5) to (7, -5, 3).
  ExpectNear(a, {1 + 2 * 0, 1 + 3 * 1, 1 + 0.5 * 2});
  ExpectNear(b, {1 + 2 * 3, 1 + 3 * -2, 1 + 0.5 * 4});
  // All factors vanishing: refused, the curve unchanged.
  ASSERT_EQ(NlibCurveScaleXYZ(0, 0, 0, &centre, c), ERR_BAD_ARG);
  Vec3_t a2, b2;
  ASSERT_EQ(NlibCurveEndPoints(c, &a2, &b2), ERR_OK);
  ExpectNear(a2, a, 0);
  ExpectNear(b2, b, 0);
  EXPECT_EQ(NlibCurveScaleXYZ(2, 2, 2, &centre, nullptr), ERR_BAD_ARG);
  // A record with neither a curve nor children is answered with ERR_EMPTY, while a null record is
  // ERR_BAD_ARG.
  NurbsCurve_t composite{};
  EXPECT_EQ(NlibCurveScaleXYZ(2, 2, 2, &centre, &composite), ERR_EMPTY);
  NlibCurveFree(c);
}

TEST_F(NurbsScaleTest, CompositeCurveScalesEveryChild) {
  NurbsCurve_t composite{};
  // The ring stores pointers, so kids and the ring name the same curves. NlibCurveListFree at the
  // end releases them through the ring, and kids must not be used after it.
  ASSERT_EQ(RingCreate(sizeof(void*), &composite.children), ERR_OK);
  std::vector<NurbsCurve_t*> kids = {Line({1, 0, 0}, {1, 1, 0}), Line({1, 1, 0}, {0, 1, 2})};
  for (NurbsCurve_t* k : kids) topotest::Push(composite.children, k);
  NlibCurveScale(3, &composite);
  // The function returns nothing, so a null curve has to be passed over quietly.
  NlibCurveScale(3, nullptr);
  Vec3_t a, b;
  ASSERT_EQ(NlibCurveEndPoints(kids[0], &a, &b), ERR_OK);
  // Scaling is about the origin. The corner (1, 1, 0) shared by both children becomes (3, 3, 0) in
  // each, so the composite stays joined.
  ExpectNear(a, {3, 0, 0});
  ExpectNear(b, {3, 3, 0});
  ASSERT_EQ(NlibCurveEndPoints(kids[1], &a, &b), ERR_OK);
  ExpectNear(a, {3, 3, 0});
  ExpectNear(b, {0, 3, 6});
  NlibCurveListFree(&composite.children);
}

TEST_F(NurbsScaleTest, SurfaceAndPointScale) {
  NurbsSurface_t* s = topotest::Plane(1, 2, 3, 5, 4);
  NlibSurfaceScale(-0.5, s);
  NlibSurfaceScale(2, nullptr);
  Vec3_t p;
  ASSERT_EQ(NlibSurfaceEvaluate(s, 1, 1, &p), ERR_OK);
  // The corner at (1, 1) was (3, 5, 4). The negative factor halves it and mirrors it through the
  // origin.
  ExpectNear(p, {-1.5, -2.5, -2});
  Vec3_t q{1, -2, 3};
  NlibPointScale(2.5, &q);
  ExpectNear(q, {2.5, -5, 7.5}, 0);
  NlibSurfaceFree(nullptr, s);
}

// Holds copies of coordinates and no pointers, so a snapshot taken before scaling is not changed
// by it. Two snapshots of one shell walk the same rings in the same order, so equal indices mean
// the same point.
struct ShellSnapshot {
  std::vector<Vec3_t> vertices;
  std::vector<Vec3_t> edgeEnds;
  std::vector<Vec3_t> parEnds;
  std::vector<Vec3_t> surfaceCorners;
};

ShellSnapshot Snapshot(const Shell_t* s) {
  ShellSnapshot out;
  for (ShellVertex_t* v : Items<ShellVertex_t>(s->vertices)) out.vertices.push_back(v->position);
  for (NurbsCurve_t* c : Items<NurbsCurve_t>(s->edgeCurves)) {
    Vec3_t a, b;
    EXPECT_EQ(NlibCurveEndPoints(c, &a, &b), ERR_OK);
    out.edgeEnds.push_back(a);
    out.edgeEnds.push_back(b);
  }
  for (NurbsCurve_t* c : Items<NurbsCurve_t>(s->parCurves)) {
    Vec3_t a, b;
    EXPECT_EQ(NlibCurveEndPoints(c, &a, &b), ERR_OK);
    out.parEnds.push_back(a);
    out.parEnds.push_back(b);
  }
  for (NurbsSurface_t* f : Items<NurbsSurface_t>(s->surfaces)) {
    // Adds four corners per surface, in the order (0, 0), (0, 1), (1, 0), (1, 1).
    for (double u : {0.0, 1.0}) {
      for (double v : {0.0, 1.0}) {
        Vec3_t p;
        EXPECT_EQ(NlibSurfaceEvaluate(f, u, v, &p), ERR_OK);
        out.surfaceCorners.push_back(p);
      }
    }
  }
  return out;
}

void ExpectScaled(const std::vector<Vec3_t>& before, const std::vector<Vec3_t>& after, double f) {
  // Stops before after[i] could be read past its end. ASSERT leaves just this helper, and the
  // calling test goes on.
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    ExpectNear(after[i], {before[i].x * f, before[i].y * f, before[i].z * f});
  }
}

// The second face begins at x = 1, where the first one ends, so the shell has neighbouring faces
// to sew. The caller owns the shell and frees it with TopoShellFree.
Shell_t* TwoSquares() {
  Shell_t* s = nullptr;
  EXPECT_EQ(TopoShellCreate(&s), ERR_OK);
  EXPECT_EQ(TopoShellSewFace(topotest::SquareFace(0, 0, 1, 1, true, 2), s, 1e-6), ERR_OK);
  EXPECT_EQ(TopoShellSewFace(topotest::SquareFace(1, 0, 3, 1, true, 2), s, 1e-6), ERR_OK);
  return s;
}

TEST_F(NurbsScaleTest, ShellScaleMovesGeometryButNotParameterCurves) {
  for (double f : {2.0, 0.5, 1.0}) {
    SCOPED_TRACE(f);
    Shell_t* s = TwoSquares();
    const ShellSnapshot before = Snapshot(s);
    NlibShellScale(f, s);
    const ShellSnapshot after = Snapshot(s);
    ExpectScaled(before.vertices, after.vertices, f);
    ExpectScaled(before.edgeEnds, after.edgeEnds, f);
    ExpectScaled(before.surfaceCorners, after.surfaceCorners, f);
    // Factor 1.0 means unchanged. The surface corners are read at parameters 0 and 1 both before
    // and after, so the parameter range stays; scaled parameter curves would no longer match their
    // surfaces.
    ExpectScaled(before.parEnds, after.parEnds, 1.0);
    TopoShellFree(&s);
  }
  NlibShellScale(2, nullptr);
}

TEST_F(NurbsScaleTest, AttributeRecordCopyBoundsItsTexts) {
  NlibAttrRecord_t source{};
  source.kind = -3;
  source.flag = 7;
  source.value = 123456;
  source.extra = -9;
  std::u16string name = u"Farbe";
  // Copies the five letters without a terminator; the zeroed record supplies it.
  std::copy(name.begin(), name.end(), source.name);
  // The second text fills its whole array without a terminator.
  for (int32_t i = 0; i <= kAttrTextMax; ++i) source.text[i] = u'x';
  NlibAttrRecord_t* copy = nullptr;
  ASSERT_EQ(NlibAttrRecordCopy(&source, &copy), ERR_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->kind, -3);
  EXPECT_EQ(copy->flag, 7);
  EXPECT_EQ(copy->value, 123456);
  EXPECT_EQ(copy->extra, -9);
  EXPECT_EQ(std::u16string(copy->name), name);
  // The loop above filled kAttrTextMax + 1 units, so the copy has to give up the last x for a
  // terminator; without one, building this string would read past the array.
  EXPECT_EQ(std::u16string(copy->text), std::u16string(static_cast<size_t>(kAttrTextMax), u'x'));
  // The copy is released with free and not delete, so it has to be allocated to match.
  std::free(copy);
  EXPECT_EQ(NlibAttrRecordCopy(nullptr, &copy), ERR_BAD_ARG);
  // copy still held the freed address before the refused call, so null here shows that the output
  // is cleared on failure.
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(NlibAttrRecordCopy(&source, nullptr), ERR_BAD_ARG);
}

TEST_F(NurbsScaleTest, GeomScaleScalesItsShells) {
  for (double f : {2.0, 1.0}) {
    SCOPED_TRACE(f);
    Geom_t* g = nullptr;
    ASSERT_EQ(GeomCreate(1, 0, &g), ERR_OK);
    Shell_t* s = TwoSquares();
    ASSERT_EQ(RingCreate(sizeof(void*), &g->shells), ERR_OK);
    topotest::Push(g->shells, s);
    const int32_t stamp = g->changeStamp;
    const ShellSnapshot before = Snapshot(s);
    GeomScale(g, f);
    const ShellSnapshot after = Snapshot(s);
    ExpectScaled(before.vertices, after.vertices, f);
    ExpectScaled(before.surfaceCorners, after.surfaceCorners, f);
    ExpectScaled(before.parEnds, after.parEnds, 1.0);
    // Compares two truth values: at factor 2 the stamp has to change, and at factor 1 it has to
    // stay.
    EXPECT_EQ(g->changeStamp == stamp, f == 1.0);
    // The ring holds a pointer to the shell and not the shell itself, so each gets its own
    // release, both before the geometry goes.
    RingDestroy(&g->shells);
    TopoShellFree(&s);
    GeomFree(&g);
  }
}

}  // namespace

// Planar polygon tessellator: squares in space, corners on a side, repeated
// corners, collinear polygons, the corner limit, record reuse, and the area
// of random simple polygons.
#include "mesh/internal/MeshTess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

struct TessDeleter {
  void operator()(TessPolygon_t* t) const { TessFree(&t); }
};

// The extra element keeps the requested size above zero for an empty list, which the refused-input
// test uses. The check is an EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller frees the array.
Array_t* Points(const std::vector<Vec3_t>& pts) {
  Array_t* a = nullptr;
  EXPECT_EQ(ArrayCreate(sizeof(Vec3_t), static_cast<int>(pts.size()) + 1, 5, &a), ERR_OK);
  for (const Vec3_t& p : pts) ArrayAdd(&p, a);
  return a;
}

// The order of the indices is the order of the corners round the polygon; the first is not
// repeated at the end.
Array_t* Indices(const std::vector<int32_t>& idx) {
  Array_t* a = nullptr;
  EXPECT_EQ(ArrayCreate(sizeof(int32_t), static_cast<int>(idx.size()) + 1, 5, &a), ERR_OK);
  for (int32_t i : idx) ArrayAdd(&i, a);
  return a;
}

// Copies out the flat index list, three entries per triangle, so that it stays valid after the
// record is reused or freed.
std::vector<int32_t> Triples(const TessPolygon_t* t) {
  std::vector<int32_t> out;
  for (int i = 0; i < t->triangles->count; ++i) out.push_back(*static_cast<int32_t*>(ArrayAt(t->triangles, i)));
  return out;
}

// Half the length of the cross product: (0,0,0), (1,0,0), (1,1,0) gives 0.5. It has no sign, so
// overlapping triangles make a sum too large instead of cancelling out.
double TriArea3(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  const Vec3_t u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
  const Vec3_t n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  return std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) / 2;
}

TEST(TessTriangulateIndexed, SquareInRaisedPlaneUsesItsOwnIndices) {
  // Ten filler points come before the square. Triples numbered 0 to 3 by corner, and not by index
  // into the points, would show up in the set below.
  std::vector<Vec3_t> pts(14, Vec3_t{9, 9, 9});
  pts[10] = {0, 0, 5};
  pts[11] = {1, 0, 5};
  pts[12] = {1, 1, 5};
  pts[13] = {0, 1, 5};
  Array_t* points = Points(pts);
  Array_t* idx = Indices({10, 11, 12, 13});
  TessPolygon_t* t = nullptr;
  ASSERT_EQ(TessTriangulateIndexed(points, idx, &t), ERR_OK);
  const std::vector<int32_t> tri = Triples(t);
  // A polygon of n corners gives n - 2 triangles, here two, with three indices each.
  ASSERT_EQ(tri.size(), 6u);
  std::set<int32_t> used(tri.begin(), tri.end());
  EXPECT_EQ(used, (std::set<int32_t>{10, 11, 12, 13}));
  double area = 0;
  for (size_t k = 0; k < tri.size(); k += 3) {
    area += TriArea3(pts[static_cast<size_t>(tri[k])], pts[static_cast<size_t>(tri[k + 1])],
                     pts[static_cast<size_t>(tri[k + 2])]);
  }
  EXPECT_NEAR(area, 1.0, 1e-12);
  EXPECT_EQ(t->droppedCount, 0);
  TessFree(&t);
  ArrayFree(points);
  ArrayFree(idx);
}

TEST(TessTriangulateIndexed, CornerOnASideComesLastAsZeroAreaTriangle) {
  // Corner 1 is the midpoint of the bottom side.
  const std::vector<Vec3_t> pts = {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  Array_t* points = Points(pts);
  Array_t* idx = Indices({0, 1, 2, 3, 4});
  TessPolygon_t* t = nullptr;
  ASSERT_EQ(TessTriangulateIndexed(points, idx, &t), ERR_OK);
  const std::vector<int32_t> tri = Triples(t);
  // Two triangles cover the square left after the removal and one stands for the removed corner,
  // so the total is still n - 2 = 3.
  ASSERT_EQ(tri.size(), 9u);
  EXPECT_EQ(t->droppedCount, 1);
  // The removed corner's triple (P, B, A) follows the two ear triangles.
  EXPECT_EQ(std::vector<int32_t>(tri.begin() + 6, tri.end()), (std::vector<int32_t>{1, 2, 0}));
  // Each of the first two triples is half the unit square, area 0.5, so 0.1 separates them clearly
  // from a flat one.
  for (size_t k = 0; k < 6; k += 3) {
    EXPECT_GT(TriArea3(pts[static_cast<size_t>(tri[k])], pts[static_cast<size_t>(tri[k + 1])],
                       pts[static_cast<size_t>(tri[k + 2])]),
              0.1);
  }
  TessFree(&t);
  ArrayFree(points);
  ArrayFree(idx);
}

TEST(TessTriangulateIndexed, RepeatedCornerIsDroppedOnce) {
  // Points 1 and 2 share a position but have different indices.
  const std::vector<Vec3_t> pts = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  Array_t* points = Points(pts);
  Array_t* idx = Indices({0, 1, 2, 3, 4});
  TessPolygon_t* t = nullptr;
  ASSERT_EQ(TessTriangulateIndexed(points, idx, &t), ERR_OK);
  EXPECT_EQ(t->droppedCount, 1);
  const std::vector<int32_t> tri = Triples(t);
  ASSERT_EQ(tri.size(), 9u);
  std::set<int32_t> used(tri.begin(), tri.end());
  // Both indices of the repeated position must still occur in the triples, so the dropped corner
  // is not lost from the output.
  EXPECT_EQ(used.size(), 5u);
  // The last triple is the zero-area one of the repeat.
  EXPECT_EQ(TriArea3(pts[static_cast<size_t>(tri[6])], pts[static_cast<size_t>(tri[7])], pts[static_cast<size_t>(tri[8])]), 0.0);
  TessFree(&t);
  ArrayFree(points);
  ArrayFree(idx);
}

TEST(TessTriangulateIndexed, ArgumentsAndDegenerateInputAreRefused) {
  const std::vector<Vec3_t> line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  Array_t* points = Points(line);
  Array_t* idx = Indices({0, 1, 2});
  Array_t* badIdx = Indices({0, 1, 7});
  TessPolygon_t* t = nullptr;
  // Three corners on one line pass the argument checks and fail only for want of area, hence
  // ERR_FAILED. The index 7 into three points is caught as a bad argument.
  EXPECT_EQ(TessTriangulateIndexed(points, idx, &t), ERR_FAILED);
  EXPECT_EQ(TessTriangulateIndexed(points, badIdx, &t), ERR_BAD_ARG);
  EXPECT_EQ(TessTriangulateIndexed(nullptr, idx, &t), ERR_BAD_ARG);
  EXPECT_EQ(TessTriangulateIndexed(points, nullptr, &t), ERR_BAD_ARG);
  Array_t* empty = Points({});
  // Valid indices do not help when there are no points to look up.
  EXPECT_EQ(TessTriangulateIndexed(empty, idx, &t), ERR_BAD_ARG);
  TessFree(&t);
  ArrayFree(points);
  ArrayFree(idx);
  ArrayFree(badIdx);
  ArrayFree(empty);
}

TEST(TessTriangulateIndexed, MoreCornersThanTheStoreAreRefused) {
  std::vector<Vec3_t> pts;
  std::vector<int32_t> idx;
  // Corners on a unit circle form a convex polygon, so the only thing to refuse is their number.
  for (int i = 0; i < 201; ++i) {
    const double a = 2 * M_PI * i / 201;
    pts.push_back({std::cos(a), std::sin(a), 0});
    idx.push_back(i);
  }
  Array_t* points = Points(pts);
  Array_t* indices = Indices(idx);
  TessPolygon_t* t = nullptr;
  EXPECT_EQ(TessTriangulateIndexed(points, indices, &t), ERR_BAD_ARG);
  EXPECT_EQ(TessTriangulateIndexedPlain(points, indices, &t), ERR_BAD_ARG);
  // 200 corners still fit.
  ArrayTruncate(indices, 200);
  ASSERT_EQ(TessTriangulateIndexed(points, indices, &t), ERR_OK);
  // Leaving out the last corner keeps the polygon convex, and 200 corners give 198 triangles.
  EXPECT_EQ(t->triangles->count, 3 * 198);
  TessFree(&t);
  ArrayFree(points);
  ArrayFree(indices);
}

TEST(TessTriangulateIndexedPlain, TakesEveryPointWithoutRemovingCorners) {
  // The plain form walks the points in array order and keeps the corner on
  // the side, clipping it with the others.
  const std::vector<Vec3_t> pts = {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  Array_t* points = Points(pts);
  Array_t* idx = Indices({0, 1, 2, 3, 4});
  TessPolygon_t* t = nullptr;
  ASSERT_EQ(TessTriangulateIndexedPlain(points, idx, &t), ERR_OK);
  // Nothing is taken out beforehand, yet the count below is the same 3 * (5 - 2) = 9 indices as in
  // the removing form.
  EXPECT_EQ(t->droppedCount, 0);
  const std::vector<int32_t> tri = Triples(t);
  ASSERT_EQ(tri.size(), 9u);
  double area = 0;
  for (size_t k = 0; k < tri.size(); k += 3) {
    area += TriArea3(pts[static_cast<size_t>(tri[k])], pts[static_cast<size_t>(tri[k + 1])],
                     pts[static_cast<size_t>(tri[k + 2])]);
  }
  // The areas add up to the square only if the clipped triangles neither overlap nor leave a gap,
  // even with a flat corner among them.
  EXPECT_NEAR(area, 1.0, 1e-12);
  TessFree(&t);
  ArrayFree(points);
  ArrayFree(idx);
}

TEST(TessCreate, ReusesAndEmptiesAnExistingRecord) {
  TessPolygon_t* t = nullptr;
  ASSERT_EQ(TessCreate(4, &t), ERR_OK);
  // Kept to show that the second call hands back the same record and does not allocate another.
  TessPolygon_t* first = t;
  int32_t x = 5;
  // Each of these fields gets a value other than zero, so that the reset can be seen.
  ArrayAdd(&x, t->triangles);
  t->vertexCount = 3;
  t->droppedCount = 2;
  t->clockwise = 1;
  ASSERT_EQ(TessCreate(4, &t), ERR_OK);
  EXPECT_EQ(t, first);
  EXPECT_EQ(t->triangles->count, 0);
  EXPECT_EQ(t->vertexCount, 0);
  EXPECT_EQ(t->droppedCount, 0);
  EXPECT_EQ(t->clockwise, 0);
  TessFree(&t);
  EXPECT_EQ(t, nullptr);
  // TessFree has set t to null, so freeing again does nothing; a null address is accepted as well.
  TessFree(&t);
  TessFree(nullptr);
}

// Numbers each vertex by its place in pts through auxIndex0, so that the test can use the
// resulting triples as indices into pts. The outline is not closed by a repeated vertex.
Trace_t* IndexedTrace(const std::vector<Vec3_t>& pts) {
  Trace_t* tr = nullptr;
  EXPECT_EQ(TraceCreate(&tr), ERR_OK);
  int32_t i = 0;
  for (const Vec3_t& p : pts) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, p);
    v.auxIndex0 = i++;
    TraceAddVertex(tr, &v);
  }
  return tr;
}

TEST(TessTriangulateTrace, RandomSimplePolygonsInTiltedPlanesKeepTheirArea) {
  // A fixed seed gives the same polygons on each run, so a failing round can be repeated.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> r(0.3, 1.0), a(0, 2 * M_PI);
  // One record serves all 30 rounds, so leftovers from a larger polygon would show in a later,
  // smaller one.
  TessPolygon_t* t = nullptr;
  for (int round = 0; round < 30; ++round) {
    // Rounds 0 to 24 use 4 to 28 corners; the last five start again at 4.
    const int n = 4 + round % 25;
    // One corner per sector of angle: star-shaped about the origin.
    std::vector<double> ang(static_cast<size_t>(n));
    // The random part covers at most 0.8 of a sector, so the angles stay in order: for n = 4 the
    // first lies in 0..72 degrees and the second starts at 90. Neighbours are less than 1.8
    // sectors apart, 162 degrees for n = 4, so no step reaches a half turn and the origin stays
    // inside.
    for (int i = 0; i < n; ++i) ang[static_cast<size_t>(i)] = 2 * M_PI * (i + 0.8 * a(rng) / (2 * M_PI)) / n;
    // Odd rounds run clockwise, so both orientations are covered.
    if (round % 2) std::reverse(ang.begin(), ang.end());
    // The plane spanned by u and v.
    const Vec3_t u{1, 0, 0.3}, v{0, 1, -0.4};
    std::vector<Vec3_t> pts;
    double area2 = 0;
    std::vector<std::pair<double, double>> flat;
    for (double th : ang) {
      const double rad = r(rng);
      flat.emplace_back(rad * std::cos(th), rad * std::sin(th));
    }
    for (size_t i = 0; i < flat.size(); ++i) {
      const auto p = flat[i], q = flat[(i + 1) % flat.size()];
      // Shoelace sum, twice the signed area in the flat coordinates; the modulo joins the last
      // corner to the first.
      area2 += p.first * q.second - q.first * p.second;
      pts.push_back({p.first * u.x + p.second * v.x, p.first * u.y + p.second * v.y,
                     p.first * u.z + p.second * v.z + 2});
    }
    const Vec3_t n3{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    // The length of u x v is the factor by which the map from flat coordinates to the plane
    // stretches areas. Here u x v = (-0.3, 0.4, 1), so it is sqrt(1.25), about 1.118.
    const double scale = std::sqrt(n3.x * n3.x + n3.y * n3.y + n3.z * n3.z);
    Trace_t* tr = IndexedTrace(pts);
    ASSERT_EQ(TessTriangulateTrace(tr, &t), ERR_OK) << "round " << round;
    const std::vector<int32_t> tri = Triples(t);
    EXPECT_EQ(tri.size(), 3u * static_cast<size_t>(n - 2)) << "round " << round;
    double sum = 0;
    for (size_t k = 0; k < tri.size(); k += 3) {
      sum += TriArea3(pts[static_cast<size_t>(tri[k])], pts[static_cast<size_t>(tri[k + 1])],
                      pts[static_cast<size_t>(tri[k + 2])]);
    }
    // The sum is negative for the clockwise rounds, hence fabs. Triangle areas are unsigned, so a
    // triangle outside the polygon would raise the total.
    EXPECT_NEAR(sum, std::fabs(area2) / 2 * scale, 1e-9) << "round " << round;
    RingDestroy(&tr);
  }
  TessFree(&t);
}

}  // namespace

/*
 * Builds ruled surfaces between two traces and patches from four boundary traces, then compares
 * evaluated points with positions worked out by hand. The successful builds go into a zeroed heap
 * record, are read back through At, and are freed apart from the traces they came from. The
 * refusal checks use a record on the stack instead and require its surface pointer to stay null,
 * so there is nothing to release.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurfaceQuery.h"
#include "tests/support/nurbs_records.h"

namespace {

class NurbsPatchTest : public nurbstest::DefaultContextTest {};

double Dist(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

Vec3_t At(const NurbsSurface_t* s, double u, double v) {
  // A value-returning function cannot use ASSERT, so a failed evaluation is recorded and the
  // caller goes on with what p holds, zeros if it was not written.
  double p[3] = {0, 0, 0};
  EXPECT_EQ(N_surevn(s->surface, u, v, 1, 1, p), NLIB_OK);
  return {p[0], p[1], p[2]};
}

Vec3_t Lerp(const Vec3_t& a, const Vec3_t& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

TraceListNode_t* ListOf(const std::vector<std::vector<Vec3_t>>& traces) {
  TraceListNode_t* list = nullptr;
  for (const auto& points : traces) TraceListAppend(nurbstest::TraceOf(points), &list);
  return list;
}

// Between two parallel lines the ruled surface is the plane between them.
TEST_F(NurbsPatchTest, RuledBetweenParallelLinesIsAPlane) {
  Trace_t* a = nurbstest::TraceOf({{0, 0, 0}, {4, 0, 0}});
  Trace_t* b = nurbstest::TraceOf({{0, 3, 1}, {4, 3, 1}});
  NurbsSurface_t* s = new NurbsSurface_t{};
  ASSERT_EQ(NlibSurfaceRuled(a, b, s), ERR_OK);
  int32_t planar = 0;
  Vec3_t point{}, normal{};
  ASSERT_EQ(NlibSurfacePlaneInfo(s, nullptr, &planar, &point, &normal), ERR_OK);
  EXPECT_EQ(planar, 1);
  for (double u : {0.0, 0.3, 1.0}) {
    for (double v : {0.0, 0.5, 1.0}) {
      // u runs along the lines and v from the first trace to the second: (0.3, 0.5) must give
      // (1.2, 1.5, 0.5).
      EXPECT_LE(Dist(At(s, u, v), Vec3_t{4 * u, 3 * v, v}), 1e-12);
    }
  }
  NlibSurfaceFree(nullptr, s);
  RingDestroy(&a);
  RingDestroy(&b);
}

// Between a line and a stroked arc: v = 0 runs along the line, v = 1
// through every vertex of the arc's trace.
TEST_F(NurbsPatchTest, RuledBetweenALineAndAnArc) {
  std::vector<Vec3_t> arc;
  const int32_t n = 17;
  for (int32_t i = 0; i < n; ++i) {
    // The angle grows from 0 to pi in 16 equal steps, so the arc runs from (0, 0, 3) over (2, 2,
    // 3) at i = 8 to (4, 0, 3), the same way as the line.
    const double a = kPi * i / (n - 1);
    arc.push_back({2 - 2 * std::cos(a), 2 * std::sin(a), 3});
  }
  Trace_t* line = nurbstest::TraceOf({{0, 0, 0}, {4, 0, 0}});
  Trace_t* curve = nurbstest::TraceOf(arc);
  NurbsSurface_t* s = new NurbsSurface_t{};
  ASSERT_EQ(NlibSurfaceRuled(line, curve, s), ERR_OK);
  for (int32_t i = 0; i < n; ++i) {
    // The chords are equally long, so vertex i sits at u = i / 16; vertex 4, for instance, is
    // expected at u = 0.25.
    const double u = double(i) / (n - 1);
    EXPECT_LE(Dist(At(s, u, 1.0), arc[size_t(i)]), 1e-12);
    EXPECT_LE(Dist(At(s, u, 0.0), Vec3_t{4 * u, 0, 0}), 1e-12);
  }
  NlibSurfaceFree(nullptr, s);
  Trace_t* null = nullptr;
  NurbsSurface_t holder{};
  EXPECT_EQ(NlibSurfaceRuled(line, null, &holder), ERR_EMPTY);
  EXPECT_EQ(holder.surface, nullptr);
  RingDestroy(&line);
  RingDestroy(&curve);
}

// The four sides of a square, given out of order and partly reversed, make
// a planar patch that runs along each side.
TEST_F(NurbsPatchTest, BoundaryPatchOfASquare) {
  const Vec3_t p0{0, 0, 2}, p1{5, 0, 2}, p2{5, 5, 2}, p3{0, 5, 2};
  // The first trace fixes the direction of u. The third and fourth run against the directions
  // checked below (p1 to p2 and p0 to p3), and the extra midpoints give opposite sides different
  // vertex counts.
  TraceListNode_t* list = ListOf({{p0, Lerp(p0, p1, 0.5), p1}, {p3, p2}, {p2, Lerp(p2, p1, 0.5), p1}, {p3, p0}});
  NurbsSurface_t* s = new NurbsSurface_t{};
  ASSERT_EQ(NlibSurfaceFromBoundaryTraces(list, s), ERR_OK);
  int32_t planar = 0;
  Vec3_t point{}, normal{};
  ASSERT_EQ(NlibSurfacePlaneInfo(s, nullptr, &planar, &point, &normal), ERR_OK);
  EXPECT_EQ(planar, 1);
  for (double t : {0.0, 0.25, 0.5, 1.0}) {
    EXPECT_LE(Dist(At(s, t, 0), Lerp(p0, p1, t)), 1e-12) << t;  // A
    EXPECT_LE(Dist(At(s, 1, t), Lerp(p1, p2, t)), 1e-12) << t;  // B
    EXPECT_LE(Dist(At(s, t, 1), Lerp(p3, p2, t)), 1e-12) << t;  // C
    EXPECT_LE(Dist(At(s, 0, t), Lerp(p0, p3, t)), 1e-12) << t;  // D
  }
  // The given list is unchanged: the third trace still runs from p2.
  const TraceListNode_t* third = TraceListNext(TraceListNext(list));
  // The patch needs this side from p1 to p2, so turning it round in place would show here; the
  // bound 0.0 asks for exact equality.
  EXPECT_LE(Dist(TraceVertexPos(TraceFirstVertex(third->trace)), p2), 0.0);
  NlibSurfaceFree(nullptr, s);
  TraceFreeList(&list);
}

TEST_F(NurbsPatchTest, BoundaryPatchRefusals) {
  const Vec3_t p0{0, 0, 0}, p1{1, 0, 0}, p2{1, 1, 0}, p3{0, 1, 0};
  struct Case {
    std::vector<std::vector<Vec3_t>> traces;
    ErrorKind want;
  };
  // The five traces do form a closed loop, with the last side split in two, so it is their number
  // that is refused. In the last case the fourth trace ends at (0, 0.5, 0), half a unit short of
  // p0.
  const Case cases[] = {
      {{{p0, p1}, {p1, p2}, {p2, p0}}, ERR_BAD_ARG},                                  // three
      {{{p0, p1}, {p1, p2}, {p2, p3}, {p3, Lerp(p3, p0, 0.5)}, {Lerp(p3, p0, 0.5), p0}}, ERR_BAD_ARG},  // five
      {{{p0, p1}, {p1, p2}, {p2, p3}, {p3, {0, 0.5, 0}}}, ErrorKind(NLIB_INVALID)},  // corners apart
  };
  for (const Case& k : cases) {
    TraceListNode_t* list = ListOf(k.traces);
    NurbsSurface_t holder{};
    EXPECT_EQ(NlibSurfaceFromBoundaryTraces(list, &holder), k.want) << k.traces.size();
    EXPECT_EQ(holder.surface, nullptr);
    TraceFreeList(&list);
  }
  NurbsSurface_t holder{};
  EXPECT_EQ(NlibSurfaceFromBoundaryTraces(nullptr, &holder), ERR_EMPTY);
}

}  // namespace

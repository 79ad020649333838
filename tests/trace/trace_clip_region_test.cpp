/*
 * Exercises the operations that cut, flatten or locate traces: clipping to nested boundaries,
 * turning arcs into polylines, cutting at another trace's end normals, nearest-place records and
 * containment in a frame. Each test builds small inputs with whole-number coordinates, so that the
 * expected points can be worked out by hand, and reads the results from out parameters. Holders
 * declared in the test body keep those results until the scope ends. Clipping also needs a
 * crossings array made by the caller beforehand.
 */
#include "trace/traceClipRegion.h"

#include <gtest/gtest.h>

#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/traceCrossings.h"
#include "trace/tracePredicates.h"
#include "trace_test_util.h"

namespace {

// Holds one crossings array for a scope and frees it at the end. The constructor uses EXPECT
// because gtest's ASSERT macros return from the function, which a constructor does not allow; a
// failed creation is therefore reported but does not stop the test.
struct Crossings {
  Array_t* a = nullptr;
  Crossings() { EXPECT_EQ(TraceCrossingArrayCreate(10, 10, &a), ERR_OK); }
  ~Crossings() { ArrayFree(a); }
};

// Builds an arc from a through b to c. The caller takes over the returned trace, either in a
// TraceHandle or by appending it to a list.
Trace_t* Arc(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceArcCreate(&a, &b, &c, &t), ERR_OK);
  return t;
}

TEST(TraceFlattenTiltedArcs, KeepsALevelArcAndFlattensATiltedOne) {
  // All three points lie at z = 5, so the arc is level and passes through with its three vertices
  // and its arc flag.
  TraceHandle level(Arc({1, 0, 5}, {0, 1, 5}, {-1, 0, 5}));
  TraceHandle out;
  ASSERT_EQ(TraceFlattenTiltedArcs(0.01, level.get(), out.addr()), ERR_OK);
  EXPECT_EQ(RingCount(out.get()), 3);
  EXPECT_EQ(TraceHasArcs(out.get()), 1);

  TraceHandle tilted(Arc({1, 0, -1}, {0, 1, 0}, {-1, 0, 1}));
  TraceHandle flat;
  ASSERT_EQ(TraceFlattenTiltedArcs(0.01, tilted.get(), flat.addr()), ERR_OK);
  EXPECT_EQ(TraceHasArcs(flat.get()), 0);
  EXPECT_GT(RingCount(flat.get()), 3);
  // The three arc points satisfy x = -z, so they span that tilted plane; every vertex put in for
  // the arc must stay on it.
  for (const TraceVertex_t& v : Vertices(flat.get())) EXPECT_NEAR(v.x, -v.z, 1e-9);
  ExpectVertex(Vertices(flat.get()).back(), -1, 0, 1, 0);
}

TEST(TraceFlattenTiltedArcs, NullTraceFails) {
  Trace_t* out = nullptr;
  EXPECT_EQ(TraceFlattenTiltedArcs(0.01, nullptr, &out), ERR_EMPTY);
  TraceListNode_t* list = nullptr;
  EXPECT_EQ(TraceListFlattenTiltedArcs(0.01, nullptr, &list), ERR_BAD_ARG);
}

TEST(TraceListToPolylineInPlace, ReplacesOnlyTracesWithArcs) {
  OwnedTraceList list;
  ASSERT_EQ(TraceListAppend(Arc({1, 0, 0}, {0, 1, 0}, {-1, 0, 0}), &list.l), ERR_OK);
  Trace_t* line = AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  ASSERT_EQ(TraceListToPolylineInPlace(0.01, &list.l), ERR_OK);
  EXPECT_EQ(TraceHasArcs(list.l->trace), 0);
  EXPECT_GT(RingCount(list.l->trace), 3);
  // Comparing pointers shows that the node still holds the very same trace, which comparing points
  // could not tell from an equal copy.
  EXPECT_EQ(TraceListNext(list.l)->trace, line);
  EXPECT_EQ(TraceListToPolylineInPlace(0.01, nullptr), ERR_BAD_ARG);
}

// One line to clip and the pieces expected from it, in order along the line. No pieces means the
// result list must be empty.
struct ClipCase {
  const char* name;
  PointRun line;
  std::vector<PointRun> pieces;
};

TEST(TraceClipToRegion, KeepsWhatLiesInsideOrOnABoundary) {
  const ClipCase cases[] = {
      {"across the hole", {{-1, 5, 0}, {11, 5, 0}}, {{{0, 5, 0}, {4, 5, 0}}, {{6, 5, 0}, {10, 5, 0}}}},
      {"along the boundary", {{2, 0, 0}, {8, 0, 0}}, {{{2, 0, 0}, {8, 0, 0}}}},
      {"wholly outside", {{-5, -5, 0}, {-1, -5, 0}}, {}},
      {"wholly inside", {{1, 1, 0}, {3, 1, 0}}, {{{1, 1, 0}, {3, 1, 0}}}},
      {"along a whole side, corner to corner", {{0, 0, 0}, {10, 0, 0}}, {{{0, 0, 0}, {10, 0, 0}}}},
      {"along a side and beyond both corners", {{-2, 10, 0}, {12, 10, 0}}, {{{0, 10, 0}, {10, 10, 0}}}},
      {"diagonal through the corners of both boundaries",
       {{-1, -1, 0}, {11, 11, 0}},
       {{{0, 0, 0}, {4, 4, 0}}, {{6, 6, 0}, {10, 10, 0}}}},
      {"through one corner only", {{-1, 1, 0}, {1, -1, 0}}, {}},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The inner square acts as a hole. The line at y = 5 from x = -1 to 11 meets the boundaries at
    // x = 0, 4, 6 and 10, which leaves 0 to 4 and 6 to 10. A run along a side is kept, but
    // touching a single corner leaves no piece.
    NestRegion region({SquareTrace(0, 0, 10, 10), SquareTrace(4, 4, 6, 6)});
    Crossings crossings;
    OwnedTraceList in, out;
    AppendPolyline(c.line, &in.l);
    in.l->segmentCode = 7;
    ASSERT_EQ(TraceClipToRegion(in.l, region.nest, crossings.a, &out.l), ERR_OK);
    const auto got = ListPoints(out.l);
    // Must stop the case on a mismatch, since the loop below indexes the expected pieces by the
    // result's count.
    ASSERT_EQ(got.size(), c.pieces.size());
    for (size_t i = 0; i < got.size(); ++i) ExpectPoints(got[i], c.pieces[i]);
    // Even a line that lies wholly inside must come out as a new trace, not as the input's own.
    if (c.pieces.size() == 1) {
      EXPECT_NE(out.l->trace, in.l->trace);
    }
  }
}

TEST(TraceClipToRegion, WholeTraceComesAsACopyOfTheNode) {
  NestRegion region({SquareTrace(0, 0, 10, 10)});
  Crossings crossings;
  OwnedTraceList in, out;
  AppendPolyline({{1, 1, 0}, {3, 1, 0}}, &in.l);
  in.l->segmentCode = 7;
  ASSERT_EQ(TraceClipToRegion(in.l, region.nest, crossings.a, &out.l), ERR_OK);
  ASSERT_NE(out.l, nullptr);
  EXPECT_EQ(out.l->segmentCode, 7);
  EXPECT_EQ(TraceClipToRegion(nullptr, region.nest, crossings.a, &out.l), ERR_BAD_ARG);
  EXPECT_EQ(TraceClipToRegion(in.l, nullptr, crossings.a, &out.l), ERR_BAD_ARG);
}

// The boundary is at z = 0, yet the cut points take the line's height. At x = 0 the first segment
// is 10/15 along, giving z = 2/3; at x = 10 the second is 5/15 along, giving 1 + 1.5/3 = 1.5. The
// middle vertex does not split the piece.
TEST(TraceClipToRegion, CrossingsOfASlopedLineTakeItsHeight) {
  NestRegion region({SquareTrace(0, 0, 10, 10)});
  Crossings crossings;
  OwnedTraceList in, out;
  AppendPolyline({{-10, 5, 0}, {5, 5, 1}, {20, 5, 2.5}}, &in.l);
  ASSERT_EQ(TraceClipToRegion(in.l, region.nest, crossings.a, &out.l), ERR_OK);
  const auto got = ListPoints(out.l);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NEAR(got[0].front().z, 2.0 / 3.0, 1e-9);
  EXPECT_NEAR(got[0].back().x, 10.0, 1e-9);
  EXPECT_NEAR(got[0].back().z, 1.5, 1e-9);
}

TEST(TraceCutAtEndNormal, KeepsThePartOnTheSideOfTheOtherTrace) {
  TraceHandle a(PolylineTrace({{-10, 0, 0}, {10, 0, 0}}));
  TraceHandle b(PolylineTrace({{0, 0, 0}, {1, 0, 0}}));
  TraceHandle kept;
  OwnedTraceList cut;
  // With 0 the cut is made at b's start, where the normal is the line x = 0. The part on b's side
  // goes to kept and the rest to the list.
  ASSERT_EQ(TraceCutAtEndNormal(0, a.get(), b.get(), kept.addr(), &cut.l), ERR_OK);
  ExpectPoints(TracePoints(kept.get()), {{0, 0, 0}, {10, 0, 0}});
  ASSERT_EQ(BsListCount(cut.l), 1);
  ExpectPoints(TracePoints(cut.l->trace), {{-10, 0, 0}, {0, 0, 0}});
}

TEST(TraceCutAtEndNormal, NoCrossingKeepsACopyAndAVerticalTangentFails) {
  TraceHandle a(PolylineTrace({{0, 5, 0}, {0, 6, 0}}));
  TraceHandle b(PolylineTrace({{0, 0, 0}, {1, 0, 0}}));
  TraceHandle kept;
  OwnedTraceList cut;
  ASSERT_EQ(TraceCutAtEndNormal(1, a.get(), b.get(), kept.addr(), &cut.l), ERR_OK);
  ExpectPoints(TracePoints(kept.get()), {{0, 5, 0}, {0, 6, 0}});
  EXPECT_EQ(cut.l, nullptr);
  // A tangent along z has no direction in XY, so no normal can be formed from it.
  TraceHandle vertical(PolylineTrace({{0, 0, 0}, {0, 0, 1}}));
  TraceHandle none;
  EXPECT_EQ(TraceCutAtEndNormal(0, a.get(), vertical.get(), none.addr(), &cut.l), ERR_DEGENERATE);
}

TEST(TraceCutBetweenEndNormals, KeepsThePartBetweenBothEnds) {
  TraceHandle a(PolylineTrace({{-10, 1, 0}, {10, 1, 0}}));
  TraceHandle b(PolylineTrace({{0, 0, 0}, {4, 0, 0}}));
  TraceHandle kept;
  OwnedTraceList cut;
  ASSERT_EQ(TraceCutBetweenEndNormals(a.get(), b.get(), kept.addr(), &cut.l), ERR_OK);
  ExpectPoints(TracePoints(kept.get()), {{0, 1, 0}, {4, 1, 0}});
  // The cut-off parts have a fixed order: first the one beyond b's end at x = 4, then the one
  // before its start at x = 0.
  const auto off = ListPoints(cut.l);
  ASSERT_EQ(off.size(), 2u);
  ExpectPoints(off[0], {{4, 1, 0}, {10, 1, 0}});
  ExpectPoints(off[1], {{-10, 1, 0}, {0, 1, 0}});
}

TEST(TraceListNearestToVertices, RecordsThePlaceOfTheOtherListForEachVertex) {
  OwnedTraceList p, q;
  AppendPolyline({{2, 1, 0}, {5, 1, 0}}, &p.l);
  AppendPolyline({{0, 0, 0}, {10, 0, 0}}, &q.l);
  Crossings records;
  ASSERT_EQ(TraceListNearestToVertices(1e-6, p.l, q.l, records.a), ERR_OK);
  ASSERT_EQ(ArrayCount(records.a), 2);
  // Records follow the vertex order of p. Record 1 belongs to (5, 1), whose nearest place on q is
  // (5, 0): first holds the place on q, second the vertex of p with its index.
  const auto* r1 = static_cast<const TraceCrossing_t*>(ArrayAt(records.a, 1));
  EXPECT_EQ(r1->first.trace, q.l->trace);
  EXPECT_NEAR(r1->first.x, 5, 1e-9);
  EXPECT_NEAR(r1->first.y, 0, 1e-9);
  EXPECT_EQ(r1->second.trace, p.l->trace);
  EXPECT_EQ(r1->second.index, 1);
}

TEST(TraceInsideTraceInFrame, InsideOnlyWhenEveryPointIs) {
  // The axes are the identity, so this frame only shifts the origin to (5, 5).
  CvFrame_t frame{{5, 5, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  TraceHandle outer(SquareTrace(0, 0, 10, 10));
  TraceHandle inner(SquareTrace(2, 2, 4, 4));
  TraceHandle across(SquareTrace(8, 8, 12, 12));
  // Starts at -1, which is neither answer, so the first check proves that the call wrote a result.
  // The second call must likewise overwrite the 1 left by the first.
  int32_t inside = -1;
  ASSERT_EQ(TraceInsideTraceInFrame(&frame, outer.get(), inner.get(), &inside), ERR_OK);
  EXPECT_EQ(inside, 1);
  ASSERT_EQ(TraceInsideTraceInFrame(&frame, outer.get(), across.get(), &inside), ERR_OK);
  EXPECT_EQ(inside, 0);
  // Both traces are back where they were.
  ExpectPoints(TracePoints(inner.get()), {{2, 2, 0}, {4, 2, 0}, {4, 4, 0}, {2, 4, 0}, {2, 2, 0}});
  EXPECT_EQ(TraceInsideTraceInFrame(&frame, nullptr, inner.get(), &inside), ERR_EMPTY);
}

}  // namespace

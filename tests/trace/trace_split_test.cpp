/*
 * Cuts traces at given positions and checks the pieces vertex by vertex: places, arc and break
 * marks, and how many pieces come out. A test builds a trace, turns segment indexes and fractions
 * into positions on it, and hands these to the split in a scope-owned array. The resulting
 * circular list is then flattened into vectors of vertices for comparison. The cases cover lines,
 * arcs and closed traces, then cuts that coincide or fall on ends, crossings as the source of
 * cuts, and the choice between comparing in XY and in 3D. Splitting also clears break marks on the
 * source trace, so some tests look at the source afterwards.
 */
#include "trace/traceSplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/cvArc.h"
#include "trace_test_util.h"

namespace {

// Short forms for the vertex tables below, where a missing fourth value means no flags.
constexpr int32_t A = TRACE_VF_ARC;
constexpr int32_t B = TRACE_VF_BREAK;

// The position at the fraction of the segment with the index.
TracePosition_t At(Trace_t* t, int index, double param) {
  // The walk starts from a null cursor. Segments are matched by their own index and not by
  // counting vertices, because an arc takes up more vertices than a line.
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(t, &cursor, &s)) {
    if (s.index != index) continue;
    Vec3_t p{};
    const Vec3_t p0 = TraceVertexPos(s.vertex[0]), p1 = TraceVertexPos(s.vertex[1]);
    if (s.kind == TRACE_SEG_LINE) {
      p = Vec3_t{p0.x + (p1.x - p0.x) * param, p0.y + (p1.y - p0.y) * param, p0.z + (p1.z - p0.z) * param};
    } else {
      const Vec3_t p2 = TraceVertexPos(s.vertex[2]);
      Vec3_t tangent{};
      // The fraction runs along the arc, so half of the upper unit semicircle is (0, 1) and not
      // the middle of a chord. The tangent is only there to satisfy the call.
      EXPECT_EQ(CvArcPointAtFraction3D(TraceSegmentArcFlag(&s), &p0, &p1, &p2, param, &p, &tangent), ERR_OK);
    }
    return TracePosition_t{t, s.startNode, p.x, p.y, p.z, param, s.index};
  }
  // This failure doesn't stop the test; the caller goes on with a zeroed position that names no
  // trace.
  ADD_FAILURE() << "no segment " << index;
  return TracePosition_t{};
}

struct Positions {
  Array_t* a = nullptr;
  Positions() { EXPECT_EQ(ArrayCreate(sizeof(TracePosition_t), 4, 4, &a), ERR_OK); }
  ~Positions() { ArrayFree(a); }
  void Add(const TracePosition_t& p) { EXPECT_EQ(ArrayAdd(&p, a), ERR_OK); }
};

// The list is a ring, so the walk ends on returning to the head and must visit the head before
// testing for it. A null list gives no pieces, and a single node gives one.
std::vector<std::vector<TraceVertex_t>> Pieces(const TraceListNode_t* list) {
  std::vector<std::vector<TraceVertex_t>> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(Vertices(n->trace));
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

TEST(TraceSplit, LineAtTwoFractions) {
  TraceHandle t(MakeTrace({{0, 0, 0, B}, {4, 0, 0}}));
  t.get()->tag = 202;
  Positions p;
  // The later cut is added first, so the split has to order the positions itself: x = 3 and then x
  // = 1 must still give pieces 0-1, 1-3 and 3-4.
  p.Add(At(t.get(), 0, 0.75));
  p.Add(At(t.get(), 0, 0.25));
  TraceListHandle out;
  ASSERT_EQ(TraceSplitAtPositions(1, p.a, t.get(), out.addr()), ERR_OK);
  const auto pieces = Pieces(out.l);
  ASSERT_EQ(pieces.size(), 3u);
  ASSERT_EQ(pieces[0].size(), 2u);
  // The source starts with a break mark, yet the copy has none: only vertices at cuts are marked,
  // on both sides of each cut.
  ExpectVertex(pieces[0][0], 0, 0, 0, 0);
  ExpectVertex(pieces[0][1], 1, 0, 0, B);
  ExpectVertex(pieces[1][0], 1, 0, 0, B);
  ExpectVertex(pieces[1][1], 3, 0, 0, B);
  ExpectVertex(pieces[2][0], 3, 0, 0, B);
  ExpectVertex(pieces[2][1], 4, 0, 0, 0);
  EXPECT_EQ(out.l->trace->tag, 202);
  // In the ring the node before the head is the last piece, so the tag is checked at both ends of
  // the list.
  EXPECT_EQ(TraceListPrev(out.l)->trace->tag, 202);
  // The source's copied vertices lose their break mark.
  EXPECT_EQ(TraceFirstVertex(t.get())->flags, 0);
}

TEST(TraceSplit, PositionsAtTheEndsGiveNoEmptyPiece) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}));
  Positions p;
  // The first two positions lie on the trace's ends and only the third, at x = 3, divides it. The
  // end vertices still get the break mark, as the expectations at x = 0 and x = 4 show.
  p.Add(At(t.get(), 0, 0.0));
  p.Add(At(t.get(), 1, 1.0));
  p.Add(At(t.get(), 1, 0.5));
  TraceListHandle out;
  ASSERT_EQ(TraceSplitAtPositions(1, p.a, t.get(), out.addr()), ERR_OK);
  const auto pieces = Pieces(out.l);
  ASSERT_EQ(pieces.size(), 2u);
  ASSERT_EQ(pieces[0].size(), 3u);
  ExpectVertex(pieces[0][0], 0, 0, 0, B);
  ExpectVertex(pieces[0][2], 3, 0, 0, B);
  ASSERT_EQ(pieces[1].size(), 2u);
  ExpectVertex(pieces[1][1], 4, 0, 0, B);
}

TEST(TraceSplit, ArcAtHalfGivesTwoArcs) {
  TraceHandle t(MakeTrace({{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}));
  Positions p;
  p.Add(At(t.get(), 0, 0.5));
  TraceListHandle out;
  ASSERT_EQ(TraceSplitAtPositions(1, p.a, t.get(), out.addr()), ERR_OK);
  const auto pieces = Pieces(out.l);
  ASSERT_EQ(pieces.size(), 2u);
  // Each quarter arc needs a middle vertex of its own, at 45 and 135 degrees, hence the coordinate
  // sqrt(0.5), about 0.707. The old middle vertex (0, 1) becomes the cut and loses its arc mark.
  const double r = std::sqrt(0.5);
  ASSERT_EQ(pieces[0].size(), 3u);
  ExpectVertex(pieces[0][0], 1, 0, 0, 0);
  ExpectVertex(pieces[0][1], r, r, 0, A);
  ExpectVertex(pieces[0][2], 0, 1, 0, B);
  ASSERT_EQ(pieces[1].size(), 3u);
  ExpectVertex(pieces[1][0], 0, 1, 0, B);
  ExpectVertex(pieces[1][1], -r, r, 0, A);
  ExpectVertex(pieces[1][2], -1, 0, 0, 0);
}

TEST(TraceSplit, FullCircleCutTwiceGivesArcs) {
  const double s = std::sqrt(3.0) / 2.0;
  // One segment with two arc vertices makes the whole circle, so fractions 0.25 and 0.75 fall at
  // 90 and 270 degrees.
  TraceHandle t(MakeTrace({{1, 0, 0}, {-0.5, s, 0, A}, {-0.5, -s, 0, A}, {1, 0, 0}}));
  Positions p;
  p.Add(At(t.get(), 0, 0.25));
  p.Add(At(t.get(), 0, 0.75));
  TraceListHandle out;
  ASSERT_EQ(TraceSplitAtPositions(1, p.a, t.get(), out.addr()), ERR_OK);
  const auto pieces = Pieces(out.l);
  // The pieces across the start are joined: the start vertex appears once.
  ASSERT_EQ(pieces.size(), 2u);
  ASSERT_EQ(pieces[0].size(), 3u);
  ExpectVertex(pieces[0][0], 0, 1, 0, B);
  ExpectVertex(pieces[0][1], -1, 0, 0, A);
  ExpectVertex(pieces[0][2], 0, -1, 0, B);
  // Two arcs share the start vertex (1, 0): start, middle, shared vertex, middle, end make five
  // vertices.
  ASSERT_EQ(pieces[1].size(), 5u);
  ExpectVertex(pieces[1][0], 0, -1, 0, B);
  EXPECT_EQ(pieces[1][1].flags, A);
  ExpectVertex(pieces[1][2], 1, 0, 0, 0);
  EXPECT_EQ(pieces[1][3].flags, A);
  ExpectVertex(pieces[1][4], 0, 1, 0, B);
}

TEST(TraceSplit, ClosedSquareJoinsAcrossItsStart) {
  // Cuts at (2, 0) and (2, 4) leave three stretches, as the square starts at (0, 0). Joining
  // merges the last with the first, and the corner (0, 0) stays as an unmarked vertex inside the
  // piece.
  for (int join : {1, 0}) {
    SCOPED_TRACE(join);
    TraceHandle t(MakeClosedPolygon({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}));
    Positions p;
    p.Add(At(t.get(), 0, 0.5));
    p.Add(At(t.get(), 2, 0.5));
    TraceListHandle out;
    ASSERT_EQ(TraceSplitAtPositions(join, p.a, t.get(), out.addr()), ERR_OK);
    const auto pieces = Pieces(out.l);
    if (join) {
      ASSERT_EQ(pieces.size(), 2u);
      ASSERT_EQ(pieces[0].size(), 4u);
      ExpectVertex(pieces[0][0], 2, 0, 0, B);
      ExpectVertex(pieces[0][3], 2, 4, 0, B);
      ASSERT_EQ(pieces[1].size(), 4u);
      ExpectVertex(pieces[1][0], 2, 4, 0, B);
      ExpectVertex(pieces[1][1], 0, 4, 0, 0);
      ExpectVertex(pieces[1][2], 0, 0, 0, 0);
      ExpectVertex(pieces[1][3], 2, 0, 0, B);
    } else {
      ASSERT_EQ(pieces.size(), 3u);
    }
  }
}

// Joining is asked for here too, but with a single cut the two stretches stay apart and don't
// become one piece that starts and ends at the cut.
TEST(TraceSplit, OnePositionOnAClosedTraceGivesTwoPieces) {
  TraceHandle t(MakeClosedPolygon({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}));
  Positions p;
  p.Add(At(t.get(), 1, 0.5));
  TraceListHandle out;
  ASSERT_EQ(TraceSplitAtPositions(1, p.a, t.get(), out.addr()), ERR_OK);
  EXPECT_EQ(Pieces(out.l).size(), 2u);
}

// Cutting twice at x = 2 would leave a piece without length between the cuts.
TEST(TraceSplit, EqualPositionsCutOnce) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {4, 0, 0}}));
  Positions p;
  p.Add(At(t.get(), 0, 0.5));
  p.Add(At(t.get(), 0, 0.5));
  TraceListHandle out;
  ASSERT_EQ(TraceSplitAtPositions(1, p.a, t.get(), out.addr()), ERR_OK);
  const auto pieces = Pieces(out.l);
  ASSERT_EQ(pieces.size(), 2u);
  ASSERT_EQ(pieces[0].size(), 2u);
  ExpectVertex(pieces[0][1], 2, 0, 0, B);
  ASSERT_EQ(pieces[1].size(), 2u);
  ExpectVertex(pieces[1][0], 2, 0, 0, B);
}

// Positions that name one place from two segments (the end of one, the
// start of the next), or lie within the point tolerance, are one cut; cuts
// at a trace's ends make no piece.
TEST(TraceSplit, PositionsAtOnePlaceMakeNoOneVertexPiece) {
  // Each pair is a segment index and a fraction on an L-shaped trace with two sides of length 4. A
  // fraction step of 1e-8 is therefore 4e-8 in distance.
  struct Case {
    const char* name;
    std::vector<std::pair<int, double>> at;
    size_t pieces;
  };
  const Case cases[] = {
      {"end of one segment and start of the next", {{0, 1.0}, {1, 0.0}}, 2},
      {"both ends of the trace and a vertex", {{0, 0.0}, {1, 1.0}, {0, 1.0}, {1, 0.0}}, 2},
      {"the same place four times", {{1, 0.5}, {1, 0.5}, {1, 0.5}, {1, 0.5}}, 2},
      {"places closer than the point tolerance", {{1, 0.5}, {1, 0.5 + 1e-8}}, 2},
      {"only the ends", {{0, 0.0}, {1, 1.0}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}));
    Positions p;
    for (const auto& [index, param] : c.at) p.Add(At(t.get(), index, param));
    TraceListHandle out;
    ASSERT_EQ(TraceSplitAtPositions(1, p.a, t.get(), out.addr()), ERR_OK);
    const auto pieces = Pieces(out.l);
    ASSERT_EQ(pieces.size(), c.pieces);
    double length = 0;
    for (const auto& piece : pieces) {
      ASSERT_GE(piece.size(), 2u);
      for (size_t i = 0; i + 1 < piece.size(); ++i) {
        const double d = std::hypot(piece[i + 1].x - piece[i].x, piece[i + 1].y - piece[i].y);
        EXPECT_GT(d, 1e-6);
        length += d;
      }
    }
    // The sides add up to 4 + 4, so a lost or doubled stretch shows here even when the number of
    // pieces is right.
    EXPECT_NEAR(length, 8.0, 1e-9);
  }
}

// The cut at x = 1 leaves five source vertices after it, two of them repeats. The second piece
// thus has the cut vertex plus three.
TEST(TraceSplit, RepeatedSourceVerticesAreCopiedOnce) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {4, 0, 0}, {4, 0, 0}, {4, 2, 0}}));
  Positions p;
  p.Add(At(t.get(), 0, 0.5));
  TraceListHandle out;
  ASSERT_EQ(TraceSplitAtPositions(1, p.a, t.get(), out.addr()), ERR_OK);
  const auto pieces = Pieces(out.l);
  ASSERT_EQ(pieces.size(), 2u);
  ASSERT_EQ(pieces[1].size(), 4u);
  ExpectVertex(pieces[1][0], 1, 0, 0, B);
  ExpectVertex(pieces[1][1], 2, 0, 0, 0);
  ExpectVertex(pieces[1][2], 4, 0, 0, 0);
  ExpectVertex(pieces[1][3], 4, 2, 0, 0);
}

TEST(TraceSplit, CrossingsOfOtherTracesGiveACleanCopy) {
  TraceHandle t(MakeTrace({{0, 0, 0, B}, {4, 0, 0, B}}));
  TraceHandle other(MakeTrace({{0, 0, 0}, {4, 0, 0}}));
  Array_t* crossings = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TraceCrossing_t), 2, 2, &crossings), ERR_OK);
  // The second position stays zeroed and the first names the other trace, so neither one cuts this
  // trace. The result is one whole copy, with break marks cleared on both the copy and the source.
  TraceCrossing_t c{};
  c.kind = 1;
  c.first = At(other.get(), 0, 0.5);
  ASSERT_EQ(ArrayAdd(&c, crossings), ERR_OK);
  TraceListHandle out;
  ASSERT_EQ(TraceSplitAtCrossings(crossings, t.get(), out.addr()), ERR_OK);
  const auto pieces = Pieces(out.l);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0][0].flags, 0);
  EXPECT_EQ(pieces[0][1].flags, 0);
  EXPECT_EQ(TraceLastVertex(t.get())->flags, 0);

  // A crossing whose second position lies on the trace cuts it there.
  c.second = At(t.get(), 0, 0.25);
  ASSERT_EQ(ArraySetAt(0, &c, crossings), ERR_OK);
  TraceListHandle cut;
  ASSERT_EQ(TraceSplitAtCrossings(crossings, t.get(), cut.addr()), ERR_OK);
  EXPECT_EQ(Pieces(cut.l).size(), 2u);
  ArrayFree(crossings);
  TraceListHandle none;
  // Null crossings with a null trace count as success and leave the list empty.
  EXPECT_EQ(TraceSplitAtCrossings(nullptr, nullptr, none.addr()), ERR_OK);
  EXPECT_EQ(none.l, nullptr);
}

TEST(TraceSplit, ThreeDModeComparesHeights) {
  // The position lies over the end in XY but below it: in 3D it is no end.
  TraceHandle t(MakeTrace({{0, 0, 0}, {4, 0, 0}, {4, 0, 4}}));
  for (int mode : {TRACE_SPLIT_XY, TRACE_SPLIT_3D}) {
    SCOPED_TRACE(mode);
    Positions p;
    // The cut is at (4, 0, 2) and the trace ends at (4, 0, 4): no distance apart in XY, 2 apart in
    // 3D.
    p.Add(At(t.get(), 1, 0.5));
    TraceListHandle out;
    ASSERT_EQ(TraceSplitCore(mode, 1, p.a, t.get(), out.addr()), ERR_OK);
    EXPECT_EQ(Pieces(out.l).size(), mode == TRACE_SPLIT_3D ? 2u : 1u);
  }
}

}  // namespace

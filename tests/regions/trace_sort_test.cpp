// Ordering traces and regions: rows along a direction and nearest-next from
// a corner, on plain lists and on regions with their holes.
#include "regions/TRACESort.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "base/tol.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

// A small closed loop starting (and ending) at p.
Trace_t* LoopAt(const Vec3_t& p) {
  // As the loop ends where it starts, a nearest-next search leaves from the same point at which it
  // arrived, and the expected orders follow from the start points alone.
  return PolylineTrace({p, {p.x + 0.5, p.y, p.z}, {p.x + 0.5, p.y + 0.5, p.z}, p});
}

std::vector<Vec3_t> Starts(const TraceListNode_t* list) {
  std::vector<Vec3_t> out;
  for (const PointRun& r : ListPoints(list)) out.push_back(r.front());
  return out;
}

void ExpectStarts(const TraceListNode_t* list, const std::vector<Vec3_t>& want) {
  const std::vector<Vec3_t> got = Starts(list);
  // An ASSERT returns from this helper and not from the calling test. It is needed before the
  // loop, which indexes both lists by the same position.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-12) << "position " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-12) << "position " << i;
  }
}

TraceSortOptions Options(int32_t kind, int32_t nesting, double angle = 0, int32_t rowStart = 0, int32_t oneWay = 1,
                         int32_t corner = 0) {
  TraceSortOptions o{};
  o.angle = angle;
  o.rowStart = rowStart;
  o.oneWay = oneWay;
  // The order kind takes the low four bits and the nesting mode the bits above: kind 7 without
  // nesting gives 7, and nesting mode 2 adds 2 * 16 = 32.
  o.packedOptions = kind | (nesting << 4);
  o.corner = corner;
  return o;
}

TEST(TraceSort, OptionWordZeroLeavesTheList) {
  OwnedTraceList l;
  for (const Vec3_t& p : {Vec3_t{5, 5, 0}, Vec3_t{0, 0, 0}, Vec3_t{9, 1, 0}})
    ASSERT_EQ(TraceListAppend(LoopAt(p), &l.l), ERR_OK);
  const TraceListNode_t* head = l.l;
  // A corner is set, but the packed word is zero. The corner alone must not start any sorting.
  const TraceSortOptions none = Options(0, 0, 0, 0, 0, 1);
  ASSERT_EQ(TraceSort(&none, &l.l), ERR_OK);
  // Comparing the head pointer shows that the list was left in place and not rebuilt in the same
  // order.
  EXPECT_EQ(l.l, head);
  ExpectStarts(l.l, {{5, 5, 0}, {0, 0, 0}, {9, 1, 0}});
  // Order kinds beyond 2 keep the order too.
  const TraceSortOptions other = Options(7, 0);
  ASSERT_EQ(TraceSort(&other, &l.l), ERR_OK);
  ExpectStarts(l.l, {{5, 5, 0}, {0, 0, 0}, {9, 1, 0}});
  // A null list pointer is accepted here, whereas TraceSortFromCorner answers it with ERR_BAD_ARG.
  EXPECT_EQ(TraceSort(&none, nullptr), ERR_OK);
  TraceListNode_t* empty = nullptr;
  EXPECT_EQ(TraceSort(&other, &empty), ERR_OK);
}

TEST(TraceSort, ThreeCirclesFromCornerOne) {
  OwnedTraceList l;
  for (const Vec3_t& p : {Vec3_t{0, 0, 0}, Vec3_t{10, 0, 0}, Vec3_t{10, 4, 0}}) {
    Trace_t* c = nullptr;
    // The centre lies one radius to the left of p and the x axis points right, so each circle
    // starts at p itself.
    const Vec3_t centre{p.x - 1, p.y, 0}, xAxis{1, 0, 0}, normal{0, 0, 1};
    ASSERT_EQ(TraceCircleCreate(&centre, 1, &xAxis, &normal, &c), ERR_OK);
    ASSERT_EQ(TraceListAppend(c, &l.l), ERR_OK);
  }
  const TraceSortOptions o = Options(TRACE_SORT_NEAREST, 0, 0, 0, 0, 1);
  ASSERT_EQ(TraceSort(&o, &l.l), ERR_OK);
  // Corner 1 of the start points' box is (10, 0), where the first circle starts. From there (10,
  // 4) is 4 away and (0, 0) is 10 away, so the list order is not kept.
  ExpectStarts(l.l, {{10, 0, 0}, {10, 4, 0}, {0, 0, 0}});
}

TEST(TraceSort, EqualDistancesKeepListOrderAndNodesKeepTheirCodes) {
  OwnedTraceList l;
  // From (0, 0) both (1, 0) and (0, 1) lie 1 away; (0, 1) comes first in the list.
  ASSERT_EQ(TraceListAppend(PolylineTrace({{0, 0, 0}, {0, 0, 0}}), &l.l), ERR_OK);
  // The trace before this one has both ends at (0, 0), so the search for the next start leaves
  // from exactly that point.
  ASSERT_EQ(TraceListAppend(PolylineTrace({{0, 1, 0}, {0, 3, 0}}), &l.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(PolylineTrace({{1, 0, 0}, {1, 3, 0}}), &l.l), ERR_OK);
  // The codes belong to the list nodes and not to the traces. Sorting has to carry them along, or
  // a pass would end up with the code of another.
  TraceListNext(l.l)->segmentCode = 7;
  TraceListNext(TraceListNext(l.l))->segmentCode = 9;
  ASSERT_EQ(TraceSortFromCorner(0, &l.l), ERR_OK);
  ExpectStarts(l.l, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
  EXPECT_EQ(TraceListNext(l.l)->segmentCode, 7);
  EXPECT_EQ(TraceListNext(TraceListNext(l.l))->segmentCode, 9);
  EXPECT_EQ(TraceSortFromCorner(0, nullptr), ERR_BAD_ARG);
  TraceListNode_t* empty = nullptr;
  // An empty list is fine, while a null pointer to the list is an error.
  EXPECT_EQ(TraceSortFromCorner(0, &empty), ERR_OK);
}

TEST(TraceSort, CornersOfTheBoxOfStartPoints) {
  struct Case {
    int32_t corner;
    Vec3_t first;
  };
  // Bit 0 of the corner chooses the largest x and bit 1 the largest y. The box runs from (-2, -3)
  // to (9, 7), so corner 1 is (9, -3) and (8, -2) is nearest at 1.41. Corners outside 0 to 3 yield
  // the first trace of the list.
  for (const Case& c : {Case{0, {-2, -3, 0}}, Case{1, {8, -2, 0}}, Case{2, {-1, 7, 0}}, Case{3, {9, 6, 0}},
                        Case{4, {1, 1, 0}}, Case{-1, {1, 1, 0}}}) {
    OwnedTraceList l;
    for (const Vec3_t& p :
         {Vec3_t{1, 1, 0}, Vec3_t{-2, -3, 0}, Vec3_t{8, -2, 0}, Vec3_t{-1, 7, 0}, Vec3_t{9, 6, 0}})
      ASSERT_EQ(TraceListAppend(LoopAt(p), &l.l), ERR_OK);
    TraceListNode_t* node = nullptr;
    Vec3_t point{};
    ASSERT_EQ(TraceSortNearestCorner(c.corner, l.l, &node, &point), ERR_OK);
    EXPECT_NEAR(point.x, c.first.x, 1e-12) << c.corner;
    EXPECT_NEAR(point.y, c.first.y, 1e-12) << c.corner;
    ASSERT_EQ(TraceSortFromCorner(c.corner, &l.l), ERR_OK);
    // The node was found before sorting and is now the head, so sorting relinks the existing nodes
    // instead of making new ones.
    EXPECT_EQ(l.l, node);
  }
  TraceListNode_t* node = nullptr;
  // With nothing to choose from, the search reports a failure and not an empty success. The point
  // argument may be null.
  EXPECT_EQ(TraceSortNearestCorner(0, nullptr, &node, nullptr), ERR_FAILED);
  TraceNestNode_t* region = nullptr;
  EXPECT_EQ(TraceSortRegionNearestCorner(0, nullptr, &region, nullptr), ERR_FAILED);
}

// A 3 x 3 grid of start points, listed out of order.
void AppendGrid(TraceListNode_t** list) {
  // The order is mixed in both x and y, so neither rows nor the order inside a row can come out
  // right by leaving the list alone.
  for (const Vec3_t& p : {Vec3_t{10, 10, 0}, Vec3_t{0, 0, 0}, Vec3_t{20, 0, 0}, Vec3_t{0, 20, 0}, Vec3_t{10, 0, 0},
                          Vec3_t{20, 20, 0}, Vec3_t{0, 10, 0}, Vec3_t{20, 10, 0}, Vec3_t{10, 20, 0}})
    ASSERT_EQ(TraceListAppend(LoopAt(p), list), ERR_OK);
}

TEST(TraceSort, RowsAtAngleZero) {
  struct Case {
    int32_t rowStart, oneWay;
    std::vector<Vec3_t> want;
  };
  // Direction +X has its right side at -Y, so row start 0 begins with the smallest y. Row start 1
  // begins at the other side, while the order inside each row stays the same.
  const std::vector<Vec3_t> up{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {0, 10, 0}, {10, 10, 0},
                                {20, 10, 0}, {0, 20, 0}, {10, 20, 0}, {20, 20, 0}};
  const std::vector<Vec3_t> down{{0, 20, 0}, {10, 20, 0}, {20, 20, 0}, {0, 10, 0}, {10, 10, 0},
                                  {20, 10, 0}, {0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
  // With oneWay 0 every second row runs backwards: the row at y = 0 ends at x = 20 and the next
  // one begins there, which saves the way back.
  const std::vector<Vec3_t> upAlternating{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {20, 10, 0}, {10, 10, 0},
                                          {0, 10, 0}, {0, 20, 0}, {10, 20, 0}, {20, 20, 0}};
  // The first row visited runs forwards here too, although it is now the one at y = 20.
  const std::vector<Vec3_t> downAlternating{{0, 20, 0}, {10, 20, 0}, {20, 20, 0}, {20, 10, 0}, {10, 10, 0},
                                            {0, 10, 0}, {0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
  const std::vector<Case> cases = {
      {0, 1, up},
      {1, 1, down},
      {0, 0, upAlternating},
      {1, 0, downAlternating},
      // Any other row start counts as 0.
      {5, 1, up},
  };
  for (const Case& c : cases) {
    OwnedTraceList l;
    AppendGrid(&l.l);
    const TraceSortOptions o = Options(TRACE_SORT_ROWS, 0, 0, c.rowStart, c.oneWay);
    ASSERT_EQ(TraceSort(&o, &l.l), ERR_OK);
    SCOPED_TRACE(testing::Message() << "rowStart " << c.rowStart << " oneWay " << c.oneWay);
    ExpectStarts(l.l, c.want);
  }
}

TEST(TraceSort, RowsAtNinetyDegreesRunUpwards) {
  OwnedTraceList l;
  AppendGrid(&l.l);
  // Direction +Y: its right side is +X, so rowStart 0 starts at the largest x.
  const TraceSortOptions o = Options(TRACE_SORT_ROWS, 0, 90, 0, 1);
  ASSERT_EQ(TraceSort(&o, &l.l), ERR_OK);
  ExpectStarts(l.l, {{20, 0, 0}, {20, 10, 0}, {20, 20, 0}, {10, 0, 0}, {10, 10, 0}, {10, 20, 0}, {0, 0, 0}, {0, 10, 0},
                     {0, 20, 0}});
  // -270 degrees is the same direction.
  OwnedTraceList m;
  AppendGrid(&m.l);
  const TraceSortOptions p = Options(TRACE_SORT_ROWS, 0, -270, 0, 1);
  ASSERT_EQ(TraceSort(&p, &m.l), ERR_OK);
  // The three starts at x = 20 form the first row, so x alone shows that the rows begin on the
  // same side as for 90 degrees.
  EXPECT_EQ(Starts(m.l).front().x, 20);
}

TEST(TraceSort, StartsWithinTheRowBandShareARow) {
  double chord = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  // Starts whose distance across the direction is within five chord tolerances belong to one row.
  // The test takes the tolerance from the settings, so it follows a change of that value.
  const double band = 5 * chord;
  OwnedTraceList l;
  for (const Vec3_t& p : {Vec3_t{3, 0.4 * band, 0}, Vec3_t{1, 0, 0}, Vec3_t{2, 0.8 * band, 0}, Vec3_t{0, 3 * band, 0}})
    ASSERT_EQ(TraceListAppend(LoopAt(p), &l.l), ERR_OK);
  const TraceSortOptions o = Options(TRACE_SORT_ROWS, 0, 0, 0, 1);
  ASSERT_EQ(TraceSort(&o, &l.l), ERR_OK);
  // Sorted strictly by y, the start at x = 3 (0.4 of a band) would come before the one at x = 2
  // (0.8 of a band). Within one row x decides instead. The last start is three bands up, so it
  // forms its own row despite having the smallest x.
  ExpectStarts(l.l, {{1, 0, 0}, {2, 0.8 * band, 0}, {3, 0.4 * band, 0}, {0, 3 * band, 0}});
}

// A pocket outline with two islands, and a second pocket to the right.
void AppendPockets(TraceListNode_t** list) {
  // The list puts one island before its outline and the second pocket between them, so a correct
  // grouping has to come from the nesting. Outlines run counterclockwise and islands clockwise.
  AppendPolyline({{1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}, {1, 1, 0}}, list);  // island A
  AppendPolyline({{30, 0, 0}, {40, 0, 0}, {40, 10, 0}, {30, 10, 0}, {30, 0, 0}}, list);  // pocket 2
  AppendPolyline({{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}, {0, 0, 0}}, list);  // pocket 1
  AppendPolyline({{15, 5, 0}, {15, 7, 0}, {17, 7, 0}, {17, 5, 0}, {15, 5, 0}}, list);  // island B
}

TEST(TraceSort, NestingModesKeepRegionsTogether) {
  {
    OwnedTraceList l;
    AppendPockets(&l.l);
    // Nesting mode 1 puts the islands of a region before its outline. The order among the islands
    // is left open by the check.
    const TraceSortOptions o = Options(TRACE_SORT_NEAREST, 1, 0, 0, 0, 0);
    ASSERT_EQ(TraceSort(&o, &l.l), ERR_OK);
    const std::vector<Vec3_t> s = Starts(l.l);
    ASSERT_EQ(s.size(), 4u);
    // Pocket 1 (nearest the corner): its islands first, then its outline.
    EXPECT_TRUE((s[0].x == 1 && s[1].x == 15) || (s[0].x == 15 && s[1].x == 1));
    EXPECT_EQ(s[2].x, 0);
    EXPECT_EQ(s[3].x, 30);
  }
  {
    OwnedTraceList l;
    AppendPockets(&l.l);
    // Nesting mode 2 turns this round: the outline comes first and its islands follow, before the
    // next region begins.
    const TraceSortOptions o = Options(TRACE_SORT_NEAREST, 2, 0, 0, 0, 0);
    ASSERT_EQ(TraceSort(&o, &l.l), ERR_OK);
    const std::vector<Vec3_t> s = Starts(l.l);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].x, 0);
    EXPECT_TRUE((s[1].x == 1 && s[2].x == 15) || (s[1].x == 15 && s[2].x == 1));
    EXPECT_EQ(s[3].x, 30);
  }
  {
    // From corner 1 (max x, min y) pocket 2 comes first.
    OwnedTraceList l;
    AppendPockets(&l.l);
    const TraceSortOptions o = Options(TRACE_SORT_NEAREST, 2, 0, 0, 0, 1);
    ASSERT_EQ(TraceSort(&o, &l.l), ERR_OK);
    // The regions change places, but each still begins with its outline, so position 1 is the
    // outline of the first pocket and not an island.
    EXPECT_EQ(Starts(l.l).front().x, 30);
    EXPECT_EQ(Starts(l.l)[1].x, 0);
  }
  {
    // Rows with regions: the same grouping.
    OwnedTraceList l;
    AppendPockets(&l.l);
    const TraceSortOptions o = Options(TRACE_SORT_ROWS, 2, 0, 0, 1);
    ASSERT_EQ(TraceSort(&o, &l.l), ERR_OK);
    const std::vector<Vec3_t> s = Starts(l.l);
    ASSERT_EQ(s.size(), 4u);
    // The islands start at y = 1 and y = 5, in rows of their own if sorted singly. Both stay
    // between the two outlines, because the regions are what is put in rows.
    EXPECT_EQ(s[0].x, 0);
    EXPECT_EQ(s[3].x, 30);
  }
}

TEST(TraceSort, FirstNodeWithoutTraceLeavesTheList) {
  OwnedTraceList l;
  ASSERT_EQ(TraceListAppend(LoopAt({5, 5, 0}), &l.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(LoopAt({0, 0, 0}), &l.l), ERR_OK);
  // Keeps hold of the trace while its node is empty. It goes back into the node at the end, so
  // that the list holds it again before its owner goes out of scope.
  Trace_t* first = l.l->trace;
  l.l->trace = nullptr;
  // Without the empty node this sort would bring the loop at (0, 0) to the front, so an unchanged
  // head shows that the list was left alone.
  const TraceSortOptions o = Options(TRACE_SORT_NEAREST, 0);
  ASSERT_EQ(TraceSort(&o, &l.l), ERR_OK);
  EXPECT_EQ(l.l->trace, nullptr);
  l.l->trace = first;
}

TEST(TraceSort, RegionRingsAreOrderedToo) {
  OwnedTraceList l;
  // The loops lie apart from each other, so each becomes a region of its own in the ring.
  for (const Vec3_t& p : {Vec3_t{10, 0, 0}, Vec3_t{0, 0, 0}, Vec3_t{20, 0, 0}})
    ASSERT_EQ(TraceListAppend(LoopAt(p), &l.l), ERR_OK);
  TraceNestNode_t* ring = nullptr;
  ASSERT_EQ(TraceNestFromList(l.l, &ring), ERR_OK);
  ASSERT_EQ(TraceSortRegionsFromCorner(0, &ring), ERR_OK);
  EXPECT_EQ(TraceVertexPos(TraceFirstVertex(ring->boundary)).x, 0);
  EXPECT_EQ(TraceVertexPos(TraceFirstVertex(TraceNestNext(ring)->boundary)).x, 10);
  // At 180 degrees the direction is -X. All three starts have y = 0 and share one row, which now
  // runs from x = 20 down to 0.
  const TraceSortOptions o = Options(TRACE_SORT_ROWS, 0, 180, 0, 1);
  ASSERT_EQ(TraceSortRegionsChain(&o, &ring), ERR_OK);
  EXPECT_EQ(TraceVertexPos(TraceFirstVertex(ring->boundary)).x, 20);
  Array_t* points = nullptr;
  ASSERT_EQ(TraceSortPointsFromRegions(ring, &points), ERR_OK);
  ASSERT_EQ(ArrayCount(points), 3);
  const auto* p0 = static_cast<const TraceSortPoint*>(ArrayAt(points, 0));
  // The points follow the order of the ring and each keeps a pointer to its node, by which the
  // nodes can be relinked after the points are sorted.
  EXPECT_EQ(p0->node, ring);
  // No direction is passed to this function, so the distance across it cannot be known yet and
  // holds DBL_MAX as a placeholder.
  EXPECT_EQ(p0->across, DBL_MAX);
  ArrayFree(points);
  EXPECT_EQ(TraceSortRegionsFromCorner(0, nullptr), ERR_BAD_ARG);
  TraceNestFree(&ring);
}

TEST(TraceSortPointCompare, BandThenAlong) {
  double chord = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  TraceSortPoint a{}, b{};
  a.across = 0;
  // Ten chord tolerances are more than the row band of five, so the distance across decides and
  // the equal values along do not matter.
  b.across = 10 * chord;
  EXPECT_EQ(TraceSortPointCompare(&a, &b), -1);
  EXPECT_EQ(TraceSortPointCompare(&b, &a), 1);
  // One chord tolerance apart is the same row, so the position along the direction decides: 5
  // comes after 1 although a has the smaller distance across.
  b.across = chord;
  a.along = 5;
  b.along = 1;
  EXPECT_EQ(TraceSortPointCompare(&a, &b), 1);
  // Positions along the direction that differ by one chord tolerance count as equal, so here
  // neither point goes first.
  b.along = 5 + chord;
  EXPECT_EQ(TraceSortPointCompare(&a, &b), 0);
}

// Nearest-next against a greedy search written here, on random open lines
// with 3D ends.
TEST(TraceSort, NearestNextAgainstGreedySearch) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> c(-50, 50), zz(-2, 2);
  for (int round = 0; round < 5; ++round) {
    OwnedTraceList l;
    std::vector<std::pair<Vec3_t, Vec3_t>> lines;
    for (int i = 0; i < 200; ++i) {
      // Values in braces are evaluated from left to right, so the draws from the engine have a
      // fixed order. As function arguments their order would be left to the compiler.
      const Vec3_t a{c(rng), c(rng), zz(rng)}, b{c(rng), c(rng), zz(rng)};
      lines.push_back({a, b});
      AppendPolyline({a, b}, &l.l);
    }
    // Five rounds go through corners 0 to 3 and then corner 0 again with other lines.
    const int32_t corner = round % 4;
    ASSERT_EQ(TraceSortFromCorner(corner, &l.l), ERR_OK);
    // The greedy order.
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    // The box covers the start points alone. The far ends of the lines play no part in choosing
    // the corner.
    for (const auto& ln : lines) {
      x0 = std::fmin(x0, ln.first.x);
      x1 = std::fmax(x1, ln.first.x);
      y0 = std::fmin(y0, ln.first.y);
      y1 = std::fmax(y1, ln.first.y);
    }
    const Vec3_t cp{(corner & 1) ? x1 : x0, (corner & 2) ? y1 : y0, 0};
    std::vector<bool> used(lines.size(), false);
    std::vector<Vec3_t> want;
    size_t cur = 0;
    double best = 1e300;
    for (size_t i = 0; i < lines.size(); ++i) {
      // The first line is chosen by its distance in XY, as a corner has no height of its own. The
      // steps from line to line below measure in 3D.
      const double d = std::hypot(lines[i].first.x - cp.x, lines[i].first.y - cp.y);
      if (d < best) {
        best = d;
        cur = i;
      }
    }
    for (size_t k = 0; k < lines.size(); ++k) {
      used[cur] = true;
      want.push_back(lines[cur].first);
      // The next search leaves from the end of the current line and not from its start, which is
      // why open lines are used here.
      const Vec3_t e = lines[cur].second;
      double bd = 1e300;
      // On the last round every line is used and the inner loop finds nothing, so next keeps a
      // valid index.
      size_t next = cur;
      for (size_t i = 0; i < lines.size(); ++i) {
        if (used[i]) continue;
        const Vec3_t& s = lines[i].first;
        const double d = std::sqrt((s.x - e.x) * (s.x - e.x) + (s.y - e.y) * (s.y - e.y) + (s.z - e.z) * (s.z - e.z));
        // The strict comparison keeps the earlier line when two are equally far, the same rule as
        // in the test on equal distances.
        if (d < bd) {
          bd = d;
          next = i;
        }
      }
      cur = next;
    }
    ExpectStarts(l.l, want);
  }
}

}  // namespace

// Entry moves before cutter-compensated passes, their entry kinds, entry
// contours and boundary passes split by edge kind.
#include "regions/TRACEUncutEntry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "buffers/LevelRecord.h"
#include "regions/TRACEPocketing.h"
#include "regions/RegionNodes.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"

namespace {

// One region node over a boundary (owned by the fixture) with pass groups.
struct RegionNode {
  OwnedTraceList boundary;
  TraceNestNode_t* ring = nullptr;
  explicit RegionNode(Trace_t* t) {
    EXPECT_EQ(TraceListAppend(t, &boundary.l), ERR_OK);
    EXPECT_EQ(TraceNestFromList(boundary.l, &ring), ERR_OK);
  }
  // The pass groups are freed and the pointer cleared before the node goes. The boundary trace
  // belongs to the member list, which is destroyed after this body.
  ~RegionNode() {
    TraceListListFree(&ring->traceLists);
    ring->traceLists = nullptr;
    TraceNestFree(&ring);
  }
  // A new group of the passes: (points, code, tag).
  struct Pass {
    PointRun points;
    int32_t code;
    int32_t tag;
  };
  // Builds a group by hand. The zeroed memory gives an empty pass list, and the node must link to
  // itself before it can join a circular list.
  void AddGroup(const std::vector<Pass>& passes) {
    auto* g = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    g->next = g;
    g->prev = g;
    for (const Pass& p : passes) {
      Trace_t* t = PolylineTrace(p.points);
      t->tag = p.tag;
      ASSERT_EQ(TraceListAppend(t, &g->traces), ERR_OK);
      // The list is circular, so the node before the head is the one just appended. The code
      // belongs to that list node, while the tag above belongs to the trace.
      TraceListPrev(g->traces)->segmentCode = p.code;
    }
    BsListAppendTyped(g, &ring->traceLists);
  }
  // There is no range check: an index past the last group wraps round to the first.
  TraceListNode_t* Group(int i) const {
    TraceListListNode_t* g = ring->traceLists;
    for (int k = 0; k < i; ++k) g = static_cast<TraceListListNode_t*>(g->next);
    return g->traces;
  }
};

constexpr int32_t kCut = PATH_SEG_CUT;
constexpr int32_t kLink = PATH_SEG_TRANSITION;
constexpr int32_t kTag = TRACE_TAG_CUTCOM;

// The least distance from the point to the boxes' sides, by a plain loop.
double DistanceToBoxes(double x, double y, const std::vector<std::vector<double>>& boxes) {
  double best = 1e300;
  for (const std::vector<double>& b : boxes) {
    // A box is x0, y0, x1, y1, and its four sides follow as segments. A box without width or
    // height would divide by zero below.
    const double xs[4][4] = {{b[0], b[1], b[2], b[1]}, {b[2], b[1], b[2], b[3]}, {b[2], b[3], b[0], b[3]},
                             {b[0], b[3], b[0], b[1]}};
    for (const auto& s : xs) {
      const double dx = s[2] - s[0], dy = s[3] - s[1];
      double t = ((x - s[0]) * dx + (y - s[1]) * dy) / (dx * dx + dy * dy);
      // Clamping keeps the nearest point on the side, so beyond its ends the corner counts.
      t = std::fmax(0, std::fmin(1, t));
      best = std::fmin(best, std::hypot(x - s[0] - t * dx, y - s[1] - t * dy));
    }
  }
  return best;
}

// A pass from (10, 10) running +x inside a square 0..40 with boxes above
// or below it: the left entry when clear, else the right, else none.
TEST(TraceUncutEntryMoves, LeftWhenClearElseRightElseNone) {
  struct Row {
    const char* name;
    std::vector<std::vector<double>> islands;  // x0, y0, x1, y1
    char side;                                 // 'L', 'R' or 'N'
  };
  // The pass start is 10 from the outer square and 4 from either box. With the box above, a left
  // entry would start at (10, 12), only 2 from it, so the right one at (10, 8) is taken. With both
  // boxes, each side comes within 2 and no entry is made.
  const std::vector<Row> rows = {
      {"clear", {}, 'L'},
      {"box above", {{0, 14, 20, 20}}, 'R'},
      {"boxes above and below", {{0, 14, 20, 20}, {0, 2, 20, 6}}, 'N'},
      {"box below", {{0, 2, 20, 6}}, 'L'},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedTraceList bounds;
    // Holds the same boxes as bounds, so the plain loop judges the geometry the call was given.
    std::vector<std::vector<double>> all = {{0, 0, 40, 40}};
    ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 40, 40), &bounds.l), ERR_OK);
    for (const auto& b : row.islands) {
      ASSERT_EQ(TraceListAppend(SquareTrace(b[0], b[1], b[2], b[3]), &bounds.l), ERR_OK);
      all.push_back(b);
    }
    RegionNode region(SquareTrace(0, 0, 40, 40));
    // The height -1 shows that the entry takes its z from the pass.
    region.AddGroup({{{{10, 10, -1}, {30, 10, -1}}, kCut, kTag}});
    ASSERT_EQ(TraceUncutEntryMoves(bounds.l, region.ring), ERR_OK);
    const std::vector<TraceListNode_t*> ps = RegionListNodes(region.Group(0));
    const double d = DistanceToBoxes(10, 10, all);
    if (row.side == 'N') {
      EXPECT_EQ(ps.size(), 1u);
      continue;
    }
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0]->segmentCode, kLink);
    EXPECT_EQ(ps[1]->trace->tag, kTag);
    const PointRun line = TracePoints(ps[0]->trace);
    ASSERT_EQ(line.size(), 2u);
    // The entry is half the clearance long, at right angles to the pass. Since the pass runs +x,
    // left is +y: the clear row has d = 10 and starts at (10, 15), and the box above has d = 4 and
    // starts at (10, 8).
    const double wantY = 10 + (row.side == 'L' ? d / 2 : -d / 2);
    ExpectPoints(line, {{10, wantY, -1}, {10, 10, -1}});
    // The entry's start keeps the clearance.
    EXPECT_GE(DistanceToBoxes(line[0].x, line[0].y, all), d - 1e-6);
  }
}

TEST(TraceUncutEntryMoves, GroupsAndBoundariesThatGetNoEntryOrOneBeforeTheTaggedPass) {
  OwnedTraceList bounds;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 40, 40), &bounds.l), ERR_OK);
  RegionNode region(SquareTrace(0, 0, 40, 40));
  region.AddGroup({{{{10, 10, 0}, {30, 10, 0}}, kCut, 0}});
  region.AddGroup({{{{5, 30, 0}, {30, 30, 0}}, kCut, 0}, {{{10, 10, 0}, {30, 10, 0}}, kCut, kTag}});
  // Here the tagged pass leads and an untagged one follows, and the group is expected to stay at
  // two passes. A tagged pass alone in its group, as in the test above, does get an entry.
  region.AddGroup({{{{10, 10, 0}, {30, 10, 0}}, kCut, kTag}, {{{5, 30, 0}, {30, 30, 0}}, kCut, 0}});
  ASSERT_EQ(TraceUncutEntryMoves(bounds.l, region.ring), ERR_OK);
  EXPECT_EQ(RegionListNodes(region.Group(0)).size(), 1u);
  // The entry goes right before the tagged pass, after the group's first.
  const std::vector<TraceListNode_t*> two = RegionListNodes(region.Group(1));
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[0]->trace->tag, 0);
  EXPECT_EQ(two[1]->segmentCode, kLink);
  EXPECT_EQ(two[2]->trace->tag, kTag);
  EXPECT_EQ(RegionListNodes(region.Group(2)).size(), 2u);

  RegionNode bare(SquareTrace(0, 0, 40, 40));
  bare.AddGroup({{{{10, 10, 0}, {30, 10, 0}}, kCut, kTag}});
  // Missing bounds are no error; the group just stays as it was. A missing region gives ERR_EMPTY.
  ASSERT_EQ(TraceUncutEntryMoves(nullptr, bare.ring), ERR_OK);
  EXPECT_EQ(RegionListNodes(bare.Group(0)).size(), 1u);
  EXPECT_EQ(TraceUncutEntryMoves(bounds.l, nullptr), ERR_EMPTY);
}

TEST(TraceUncutSetEntryKinds, OnlyTheLinkBeforeTheFirstTaggedPassByMode) {
  const PointRun line = {{0, 0, 0}, {1, 0, 0}};
  struct Row {
    const char* name;
    int32_t mode;
    std::vector<std::pair<int32_t, int32_t>> passes;  // code, tag
    std::vector<int32_t> kinds;
  };
  // Mode 0 marks left, mode 1 right, and mode 2 leaves the kinds at 0. In the fifth row the group
  // opens with a tagged pass that has no link before it, and the link before the second tagged
  // pass gets the kind. In the last row both have links, and just the first link is marked.
  const std::vector<Row> rows = {
      {"left", 0, {{kLink, 0}, {kCut, kTag}}, {ENTRY_CUTCOM_LEFT, 0}},
      {"right", 1, {{kLink, 0}, {kCut, kTag}}, {ENTRY_CUTCOM_RIGHT, 0}},
      {"other mode", 2, {{kLink, 0}, {kCut, kTag}}, {0, 0}},
      {"cut before the tagged pass", 0, {{kCut, 0}, {kCut, kTag}}, {0, 0}},
      {"first tagged pass without link, second with", 1,
       {{kCut, kTag}, {kLink, 0}, {kCut, kTag}}, {0, ENTRY_CUTCOM_RIGHT, 0}},
      {"two tagged passes with links", 0,
       {{kLink, 0}, {kCut, kTag}, {kLink, 0}, {kCut, kTag}}, {ENTRY_CUTCOM_LEFT, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RegionNode region(SquareTrace(0, 0, 40, 40));
    std::vector<RegionNode::Pass> ps;
    // The passes share one line because the result should depend on codes and tags, not on
    // geometry.
    for (const auto& p : row.passes) ps.push_back({line, p.first, p.second});
    region.AddGroup(ps);
    ASSERT_EQ(TraceUncutSetEntryKinds(row.mode, region.ring), ERR_OK);
    const std::vector<TraceListNode_t*> got = RegionListNodes(region.Group(0));
    ASSERT_EQ(got.size(), row.kinds.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i]->entryKind, row.kinds[i]) << "pass " << i;
  }
  EXPECT_EQ(TraceUncutSetEntryKinds(0, nullptr), ERR_EMPTY);
}

TEST(TraceUncutEntryContour, InwardOffsetStartedNearestThePoint) {
  Trace_t* square = SquareTrace(0, 0, 20, 20);
  // An old trace in the output, which the call must replace with the contour.
  Trace_t* out = PolylineTrace({{1, 1, 0}, {2, 2, 0}});
  const Vec3_t a{30, 10, 0};
  ASSERT_EQ(TraceUncutEntryContour(2.0, &a, square, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  const PointRun pts = TracePoints(out);
  // Offsetting 0..20 inward by 2 gives 2..18. The nearest point to (30, 10) is (18, 10), the
  // middle of a side, so the contour has to be split there and not started at a corner. Front and
  // back agree because it stays closed.
  EXPECT_NEAR(pts.front().x, 18, 1e-9);
  EXPECT_NEAR(pts.front().y, 10, 1e-9);
  EXPECT_NEAR(pts.back().x, 18, 1e-9);
  EXPECT_NEAR(pts.back().y, 10, 1e-9);
  double area = 0;
  ASSERT_EQ(TraceArea(out, &area), ERR_OK);
  EXPECT_NEAR(area, 16.0 * 16.0, 1e-6);
  EXPECT_EQ(TraceUncutEntryContour(2.0, &a, square, nullptr), ERR_EMPTY);
  // Both traces are the caller's to destroy: the input is left alone and the contour is a separate
  // trace.
  RingDestroy(&out);
  RingDestroy(&square);
}

TEST(TraceUncutBoundaryPasses, ByPositionAsCutPassesOrAsOneGroup) {
  RegionNode region(SquareTrace(0, 0, 20, 20));
  // An arbitrary tag, checked below to show that the pass inherits it from the boundary.
  region.ring->boundary->tag = 7;
  // Without a position: one group of code 0.
  TraceListListNode_t* groups = nullptr;
  ASSERT_EQ(TraceUncutBoundaryPasses(0, nullptr, region.ring, nullptr, &groups), ERR_OK);
  ASSERT_NE(groups, nullptr);
  std::vector<TraceListNode_t*> ps = RegionListNodes(groups->traces);
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0]->segmentCode, 0);
  EXPECT_EQ(ps[0]->trace->tag, 7);
  // With a position: a cut pass in the same (last) group, started nearest
  // to it, reversed on request; the position moves to its end.
  Vec3_t pos{15, -3, 0};
  // The nearest boundary point to (15, -3) is (15, 0), where the pass must start. The first
  // argument 1 asks for the reversal.
  ASSERT_EQ(TraceUncutBoundaryPasses(1, &pos, region.ring, nullptr, &groups), ERR_OK);
  // A group linked to itself is the sole one, so the new pass joined the existing group and opened
  // no second one.
  ASSERT_EQ(groups->next, groups);
  ps = RegionListNodes(groups->traces);
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[1]->segmentCode, kCut);
  const PointRun run = TracePoints(ps[1]->trace);
  EXPECT_NEAR(run.front().x, 15, 1e-9);
  EXPECT_NEAR(run.front().y, 0, 1e-9);
  // The position is both input and output, so a following call given the same variable starts
  // nearest to where this pass ended.
  EXPECT_NEAR(pos.x, run.back().x, 1e-12);
  EXPECT_NEAR(pos.y, run.back().y, 1e-12);
  int32_t o = 0;
  ASSERT_EQ(TraceOrientation(ps[1]->trace, &o), ERR_OK);
  // The square runs counter-clockwise, so -1 shows that the pass was reversed.
  EXPECT_EQ(o, -1);
  // A ring of two regions: one new group of cut passes each.
  OwnedTraceList two;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 5, 5), &two.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(10, 0, 15, 5), &two.l), ERR_OK);
  TraceNestNode_t* ring = nullptr;
  ASSERT_EQ(TraceNestFromList(two.l, &ring), ERR_OK);
  ASSERT_EQ(TraceUncutBoundaryPasses(0, nullptr, nullptr, ring, &groups), ERR_OK);
  int count = 0;
  TraceListListNode_t* g = groups;
  do {
    ++count;
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != groups);
  // The group from the calls above stays, and each of the two regions adds its own: 1 + 2 = 3.
  EXPECT_EQ(count, 3);
  const std::vector<TraceListNode_t*> last = RegionListNodes(static_cast<TraceListListNode_t*>(groups->prev)->traces);
  ASSERT_EQ(last.size(), 1u);
  // Given a ring, the passes are cut passes even without a position, unlike the single region
  // above, whose pass got code 0.
  EXPECT_EQ(last[0]->segmentCode, kCut);
  // Either a region or a ring is required, and so is the output pointer.
  EXPECT_EQ(TraceUncutBoundaryPasses(0, nullptr, nullptr, nullptr, &groups), ERR_BAD_ARG);
  EXPECT_EQ(TraceUncutBoundaryPasses(0, nullptr, region.ring, nullptr, nullptr), ERR_BAD_ARG);
  // Frees the nodes; the boundary traces stay with the list two. The groups were made by the calls
  // and are freed separately.
  TraceNestFree(&ring);
  TraceListListFree(&groups);
}

}  // namespace

// The per-level pattern walks over a region tree (lines, pocketing, facing),
// the ramps in front of the groups' first passes, and the helpers without
// caller (outward side, boundary split, copy to the open run, level file).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "buffers/LevelRecord.h"
#include "regions/TAHCutPattern.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"
#include "trace/traceTextFile.h"
#include "trace/tracenest.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Overwrites the whole flags word of each vertex and hands back the same trace, so it can wrap a
// fixture call inside an append. The loop tests at its end, so the trace needs at least one node.
Trace_t* Flagged(Trace_t* t, int32_t flags) {
  RingNode_t* n = t->nodes;
  do {
    TraceNodeVertex(n)->flags = flags;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return t;
}

// Goes up the left side first, then right, down and back: clockwise in the x-y plane. The start
// corner is repeated as a fifth point to close the outline.
Trace_t* ClockwiseSquare(double x0, double y0, double x1, double y1) {
  return PolylineTrace({{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}, {x0, y0, 0}});
}

// A region 0..40 with an island 10..30 holding a region 14..26 with an
// island 18..22, and a second top region 50..60.
struct Tree {
  OwnedTraceList traces;
  TraceNestNode_t* ring = nullptr;
  TraceNestNode_t *top = nullptr, *island = nullptr, *inner = nullptr, *innerIsland = nullptr, *second = nullptr;
  Tree() {
    Trace_t* a = SquareTrace(0, 0, 40, 40);
    Trace_t* b = ClockwiseSquare(10, 10, 30, 30);
    Trace_t* c = SquareTrace(14, 14, 26, 26);
    Trace_t* d = ClockwiseSquare(18, 18, 22, 22);
    Trace_t* e = SquareTrace(50, 0, 60, 10);
    // EXPECT rather than ASSERT here and below, because a fatal assertion returns from its
    // function, which a constructor does not allow.
    for (Trace_t* t : {a, b, c, d, e}) EXPECT_EQ(TraceListAppend(t, &traces.l), ERR_OK);
    EXPECT_EQ(TraceNestFromList(traces.l, &ring), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&ring), ERR_OK);
    // The order of the two top regions in the ring is not taken for granted: the one whose
    // boundary is a becomes top, the other second. Deeper levels hold one node each, so the first
    // child will do there.
    top = ring->boundary == a ? ring : TraceNestNext(ring);
    second = top == ring ? TraceNestNext(ring) : ring;
    island = top->children;
    inner = island->children;
    innerIsland = inner->children;
    EXPECT_EQ(island->boundary, b);
    EXPECT_EQ(inner->boundary, c);
    EXPECT_EQ(innerIsland->boundary, d);
    EXPECT_EQ(second->boundary, e);
  }
  // The body runs before the members are destroyed, so the nest goes first, while the traces its
  // boundaries point to still exist.
  ~Tree() { TraceNestFree(&ring); }
};

// Flattens a circular list of groups, each with a circular list of passes, into one vector in list
// order. The pointers are borrowed from the node, so use them before its groups are replaced or
// freed. A node without groups gives an empty vector.
std::vector<const TraceListNode_t*> Passes(const TraceNestNode_t* node) {
  std::vector<const TraceListNode_t*> out;
  const TraceListListNode_t* g = node->traceLists;
  if (g == nullptr) return out;
  do {
    const TraceListNode_t* n = g->traces;
    // A group may hold no passes. Without this test the do loop would step through a null node.
    if (n != nullptr) do {
        out.push_back(n);
        n = TraceListNext(n);
      } while (n != g->traces);
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != node->traceLists);
  return out;
}

TEST(TahCutPatternLines, EveryMaterialRegionGetsGroupsWithTheTopCode) {
  Tree tree;
  // Pattern 0, cut direction 1: code 1 (from the lower left, along +x) for
  // the top regions and, derived once, for the regions inside islands too.
  ASSERT_EQ(TahCutPatternLines(0.01, 0, 0, 0, 0, 1, 0, 1.5, 0, nullptr, 0, 0, tree.ring), ERR_OK);
  for (const TraceNestNode_t* n : {tree.top, tree.inner, tree.second}) {
    const auto passes = Passes(n);
    ASSERT_FALSE(passes.empty());
    int cuts = 0;
    for (const TraceListNode_t* p : passes) {
      // Only cutting pieces have the direction under test; pieces with another segment code may
      // run any way.
      if (p->segmentCode != PATH_SEG_CUT) continue;
      ++cuts;
      const PointRun pts = TracePoints(p->trace);
      EXPECT_GT(pts.back().x, pts.front().x);
    }
    // Keeps the direction check from passing merely because no piece had the cut code.
    EXPECT_GT(cuts, 0);
  }
  EXPECT_EQ(tree.island->traceLists, nullptr);
  EXPECT_EQ(tree.innerIsland->traceLists, nullptr);
  // The inner region's passes stay inside it and out of its island.
  for (const TraceListNode_t* p : Passes(tree.inner))
    for (const Vec3_t& v : TracePoints(p->trace)) {
      EXPECT_GE(v.x, 14 - 1e-9);
      EXPECT_LE(v.x, 26 + 1e-9);
      // Strict on both sides, so a point on the island's edge such as (18, 20) passes, while (20,
      // 20) would fail.
      EXPECT_FALSE(v.x > 18 + 1e-9 && v.x < 22 - 1e-9 && v.y > 18 + 1e-9 && v.y < 22 - 1e-9);
    }
  // A second run replaces the groups rather than adding to them.
  const size_t before = Passes(tree.top).size();
  ASSERT_EQ(TahCutPatternLines(0.01, 0, 0, 0, 0, 1, 0, 1.5, 0, nullptr, 0, 0, tree.ring), ERR_OK);
  EXPECT_EQ(Passes(tree.top).size(), before);
  // An empty tree counts as nothing to do, not as an error.
  EXPECT_EQ(TahCutPatternLines(0.01, 0, 0, 0, 0, 1, 0, 1.5, 0, nullptr, 0, 0, nullptr), ERR_OK);
}

TEST(TahCutPatternLinesRegion, CodesByPatternAndDirection) {
  struct Case {
    int32_t pattern, direction;
    bool plusX;  // line pieces run along +x
  };
  // Pattern and direction work against each other: lines run along +x just where the two values
  // differ, as in 0/1 and 1/0.
  const Case cases[] = {{0, 0, false}, {0, 1, true}, {1, 0, true}, {1, 1, false}};
  for (const Case& c : cases) {
    OwnedTraceList t;
    ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &t.l), ERR_OK);
    TraceNestNode_t* node = nullptr;
    // One square has nothing to nest, so the node from the list is used without TraceNestBuild.
    ASSERT_EQ(TraceNestFromList(t.l, &node), ERR_OK);
    ASSERT_EQ(TahCutPatternLinesRegion(0.01, 0, c.pattern, c.direction, 0, 2, 0, nullptr, 0, 0, node), ERR_OK);
    const auto passes = Passes(node);
    ASSERT_FALSE(passes.empty());
    for (const TraceListNode_t* p : passes) {
      if (p->segmentCode != PATH_SEG_CUT) continue;
      const PointRun pts = TracePoints(p->trace);
      // Compares two truth values, so a pass running the wrong way fails in either kind of row.
      EXPECT_EQ(pts.back().x > pts.front().x, c.plusX) << c.pattern << " " << c.direction;
    }
    TraceNestFree(&node);
  }
}

TEST(TahCutPatternPocketAndFacingTrees, ReachEveryMaterialRegion) {
  {
    Tree tree;
    ASSERT_EQ(TahCutPatternPocketTree(0, 0, 0.5, 1, 0, 1.0, 0.01, nullptr, nullptr, tree.ring), ERR_OK);
    // Pocketing leaves its result in innerNest, whereas facing below fills traceLists; each half
    // of the test looks at the field its walk writes.
    for (const TraceNestNode_t* n : {tree.top, tree.inner, tree.second}) EXPECT_NE(n->innerNest, nullptr);
    EXPECT_EQ(tree.island->innerNest, nullptr);
    EXPECT_EQ(tree.innerIsland->innerNest, nullptr);
  }
  {
    Tree tree;
    ASSERT_EQ(TahCutPatternFacingTree(0, 0, 0.5, 0, 0, 1.0, 0.01, nullptr, nullptr, tree.ring), ERR_OK);
    for (const TraceNestNode_t* n : {tree.top, tree.inner, tree.second}) EXPECT_NE(n->traceLists, nullptr);
    EXPECT_EQ(tree.island->traceLists, nullptr);
  }
  {
    // A stepover below 1e-6 does nothing.
    Tree tree;
    // One tree serves both calls since each would fill a different field. Stepovers of 1e-7 and 0
    // both return ERR_OK and leave the region untouched.
    ASSERT_EQ(TahCutPatternPocketTree(0, 0, 0.5, 1, 0, 1e-7, 0.01, nullptr, nullptr, tree.ring), ERR_OK);
    ASSERT_EQ(TahCutPatternFacingTree(0, 0, 0.5, 0, 0, 0, 0.01, nullptr, nullptr, tree.ring), ERR_OK);
    EXPECT_EQ(tree.top->innerNest, nullptr);
    EXPECT_EQ(tree.top->traceLists, nullptr);
  }
}

// A walled square 0..20 whose only group holds the pass.
struct RampRegion {
  OwnedTraceList traces;
  TraceNestNode_t* node = nullptr;
  explicit RampRegion(const PointRun& pass, int32_t wallFlags = TRACE_VF_KIND1) {
    EXPECT_EQ(TraceListAppend(Flagged(SquareTrace(0, 0, 20, 20), wallFlags), &traces.l), ERR_OK);
    EXPECT_EQ(TraceNestFromList(traces.l, &node), ERR_OK);
    TraceListNode_t* p = nullptr;
    AppendPolyline(pass, &p);
    // Marks the pass as a cut so that the tests can tell it from a ramp put in front of it.
    p->segmentCode = PATH_SEG_CUT;
    EXPECT_EQ(TraceListGroupAppend(&p, &node->traceLists), ERR_OK);
  }
  ~RampRegion() { TraceNestFree(&node); }
  const TraceListNode_t* First() const { return node->traceLists->traces; }
  // Counts the first group only: 1 means the pass stands alone, 2 that a ramp was put before it.
  int Count() const { return BsListCount(node->traceLists->traces); }
};

TEST(TahCutPatternRampEntries, ZigzagOnALongStraightStart) {
  // Leg 2 at 60 degrees: each leg rises 2 cos 60 = 1; height 3 takes three.
  RampRegion r({{0, 10, 0}, {15, 10, 0}});
  ASSERT_EQ(TahCutPatternRampEntries(0.01, 10, 1, 2, kPi / 3, 3, r.node), ERR_OK);
  ASSERT_EQ(r.Count(), 2);
  EXPECT_EQ(r.First()->segmentCode, PATH_SEG_RAMP_LINEAR);
  // Listed from the top down to the start of the pass. Three legs is an odd number, so the ramp
  // begins at the far end, x 2, and its last leg arrives at (0, 10, 0).
  ExpectPoints(TracePoints(r.First()->trace), {{2, 10, 3}, {0, 10, 2}, {2, 10, 1}, {0, 10, 0}}, 1e-9);
  EXPECT_EQ(TraceListNext(r.First())->segmentCode, PATH_SEG_CUT);
}

TEST(TahCutPatternRampEntries, ShortStraightStartTriesTheContourRamp) {
  // The straight start (1.5) is shorter than the leg less 0.01: the contour
  // ramp, 30 degrees and height 2, is 4 long and climbs 2.
  RampRegion r({{0, 10, 0}, {1.5, 10, 0}, {1.5, 15, 0}});
  // The zigzag is asked for, but 1.5 is less than 2 - 0.01 = 1.99. The contour length follows from
  // the height: 2 / sin 30 = 4.
  ASSERT_EQ(TahCutPatternRampEntries(0.01, 10, 1, 2, kPi / 6, 2, r.node), ERR_OK);
  ASSERT_EQ(r.Count(), 2);
  EXPECT_EQ(r.First()->segmentCode, PATH_SEG_RAMP_CONTOUR);
  double length = 0;
  ASSERT_EQ(TraceLength(r.First()->trace, &length), ERR_OK);
  EXPECT_NEAR(length, 4, 1e-6);
  const PointRun pts = TracePoints(r.First()->trace);
  EXPECT_NEAR(pts.front().z, 2, 1e-6);
  // The ramp must end exactly where the pass starts, (0, 10, 0), so that the cut follows without a
  // gap.
  EXPECT_NEAR(pts.back().z, 0, 1e-9);
  EXPECT_NEAR(pts.back().x, 0, 1e-9);
  EXPECT_NEAR(pts.back().y, 10, 1e-9);
}

TEST(TahCutPatternRampEntries, NoRampTable) {
  struct Case {
    const char* name;
    PointRun pass;
    int32_t wallFlags;
    int32_t zigzag;
    double angle;
  };
  // A refused ramp is no error: the call returns ERR_OK and the group keeps its single pass. The
  // last row asks for a zigzag on a start 15 long, ample for a leg of 2, so only the open boundary
  // can stop it.
  const Case cases[] = {
      {"angle 0.0005 rad", {{0, 10, 0}, {15, 10, 0}}, TRACE_VF_KIND1, 0, 0.0005},
      {"start inside, off the boundary", {{5, 10, 0}, {15, 10, 0}}, TRACE_VF_KIND1, 0, kPi / 6},
      {"start on an open boundary", {{0, 10, 0}, {15, 10, 0}}, TRACE_VF_KIND2, 1, kPi / 6},
  };
  for (const Case& c : cases) {
    RampRegion r(c.pass, c.wallFlags);
    ASSERT_EQ(TahCutPatternRampEntries(0.01, 10, c.zigzag, 2, c.angle, 2, r.node), ERR_OK) << c.name;
    EXPECT_EQ(r.Count(), 1) << c.name;
  }
}

TEST(TahCutPatternZigzagRamp, ShortenedAtTheTopAndRefusals) {
  Trace_t* pass = PolylineTrace({{0, 0, 0}, {10, 0, 0}});
  Trace_t* ramp = nullptr;
  // Legs of 2 rising 1 each; the top at 1.5 cuts the second leg half way.
  ASSERT_EQ(TahCutPatternZigzagRamp(1.5, pass, 5, 2, kPi / 3, &ramp), ERR_OK);
  ASSERT_NE(ramp, nullptr);
  // Height 5 would take five legs, but the top ends the climb early: from (0, 0, 0) to (2, 0, 1),
  // then half a leg back to (1, 0, 1.5). The points are stored from the top down.
  ExpectPoints(TracePoints(ramp), {{1, 0, 1.5}, {2, 0, 1}, {0, 0, 0}}, 1e-9);
  RingDestroy(&ramp);
  struct Case {
    const char* name;
    double height, leg, angle;
  };
  // In row order: a leg at 90 degrees rises 2 cos 90 = 0; one rise of 2 cos 60 = 1 exceeds the
  // height 0.5; the pass is 10 long, less than the leg of 10.5.
  const Case cases[] = {
      {"vertical angle", 5, 2, kPi / 2},
      {"height below one rise", 0.5, 2, kPi / 3},
      {"straight start shorter than the leg", 5, 10.5, kPi / 3},
  };
  for (const Case& c : cases) {
    // The top at 100 is far above the heights asked for, so it plays no part in these refusals.
    ASSERT_EQ(TahCutPatternZigzagRamp(100, pass, c.height, c.leg, c.angle, &ramp), ERR_OK) << c.name;
    EXPECT_EQ(ramp, nullptr) << c.name;
  }
  // A missing pass is an error, unlike the refusals above, which succeed with no ramp.
  EXPECT_EQ(TahCutPatternZigzagRamp(100, nullptr, 1, 1, 1, &ramp), ERR_BAD_ARG);
  RingDestroy(&pass);
}

TEST(TahCutPatternHelpers, OutwardSideSplitCopyToOpenRun) {
  Trace_t* square = SquareTrace(0, 0, 10, 10);
  const Vec3_t p{5, 0, 0}, along{1, 0, 0}, against{-1, 0, 0};
  Vec3_t normal{};
  int32_t found = 0;
  // The side point is 0.001 to the left of travel. Going +x it is (5, 0.001), inside, so the
  // normal is turned to the right; going -x it is (5, -0.001), outside, so the left normal stands.
  // Both give (0, -1).
  ASSERT_EQ(TahCutPatternOutwardSide(square, &p, &along, &normal, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(normal.y, -1, 1e-12);
  ASSERT_EQ(TahCutPatternOutwardSide(square, &p, &against, &normal, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(normal.y, -1, 1e-12);
  // On the left edge going up the side point lies outside: the left normal.
  const Vec3_t onLeft{0, 5, 0}, up{0, 1, 0};
  ASSERT_EQ(TahCutPatternOutwardSide(square, &onLeft, &up, &normal, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(normal.x, -1, 1e-12);
  // Along the bottom edge, 0.001 below it: the side point is on the edge of
  // a square whose bottom lies there, so no answer.
  Trace_t* shifted = SquareTrace(0, -0.001, 10, 10);
  const Vec3_t onBottom{5, 0, 0};
  ASSERT_EQ(TahCutPatternOutwardSide(shifted, &onBottom, &against, &normal, &found), ERR_OK);
  EXPECT_EQ(found, 0);
  RingDestroy(&shifted);
  RingDestroy(&square);

  // The split: a walled region copied whole, an all-open island gives nothing.
  OwnedTraceList traces;
  ASSERT_EQ(TraceListAppend(Flagged(SquareTrace(0, 0, 10, 10), 0), &traces.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(Flagged(ClockwiseSquare(4, 4, 6, 6), TRACE_VF_KIND2), &traces.l), ERR_OK);
  TraceNestNode_t* nest = nullptr;
  ASSERT_EQ(TraceNestFromList(traces.l, &nest), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
  OwnedTraceList split;
  ASSERT_EQ(TahCutPatternSplitRegionByKind(nest, nest->children, &split.l), ERR_OK);
  ASSERT_EQ(BsListCount(split.l), 1);
  // Four corners and the repeated start point.
  EXPECT_EQ(TracePoints(split.l->trace).size(), 5u);
  EXPECT_EQ(TahCutPatternSplitRegionByKind(nullptr, nullptr, &split.l), ERR_BAD_ARG);
  TraceNestFree(&nest);

  // Copy back from a point to the open run: the open edge is (0,0)-(10,0).
  Trace_t* t = PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}});
  // One entry per vertex in ring order. The open edge is the one with TRACE_VF_KIND2 at both ends;
  // the fifth entry matches the first because both are the corner (0, 0).
  const int32_t flags[] = {TRACE_VF_KIND2, TRACE_VF_KIND2, TRACE_VF_KIND1, TRACE_VF_KIND1, TRACE_VF_KIND2};
  int i = 0;
  RingNode_t* n = t->nodes;
  do {
    // The index has no bound of its own: the trace must have exactly as many nodes as the table
    // has entries.
    TraceNodeVertex(n)->flags = flags[i++];
    n = RingNodeNext(n);
  } while (n != t->nodes);
  const Vec3_t from{5, 10.5, 0};
  Trace_t* run = nullptr;
  // The point lies 0.5 off the top edge and is dropped onto it at (5, 10). The copy reaches back
  // along the wall and takes in the open edge too, yet keeps the trace's own direction, so it ends
  // at that point.
  ASSERT_EQ(TahCutPatternCopyToOpenRun(&from, t, &run), ERR_OK);
  ExpectPoints(TracePoints(run), {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 10, 0}});
  RingDestroy(&run);
  RingDestroy(&t);
}

TEST(TahCutPatternWriteLevels, ReadBackWithTheTextTraceReader) {
  // Sized once and not grown afterwards, because the ring links point straight at the vector's
  // elements.
  std::vector<TahLevel_t> levels(2);
  TahLevel_t* ring = nullptr;
  for (size_t k = 0; k < levels.size(); ++k) {
    levels[k] = TahLevel_t{};
    // Each level is first closed on itself as a ring of one, then joined to the others.
    levels[k].next = &levels[k];
    levels[k].prev = &levels[k];
    levels[k].z = -1.0 * static_cast<double>(k);
    BsListAppendTyped(&levels[k], &ring);
  }
  AppendPolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, &levels[0].traces);
  AppendPolyline({{2, 2, -1}, {3, 2, -1}}, &levels[1].traces);
  AppendPolyline({{5, 5, -1}, {6, 6, -1}, {7, 5, -1}}, &levels[1].traces);
  testsupport::ScratchDir dir;
  const std::string path = dir.file("levels.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(TahCutPatternWriteLevels(f, ring), ERR_OK);
  // Closing flushes the buffered text; the reader opens the file by its path.
  std::fclose(f);
  OwnedTraceList back;
  int32_t dropped = 0;
  ASSERT_EQ(TraceReadTextFile(std::filesystem::path(path).u16string().c_str(), &back.l, &dropped), ERR_OK);
  const auto got = ListPoints(back.l);
  // The levels come back as one flat list in level order: one trace from the first and two from
  // the second. Only the z of the points still tells them apart.
  ASSERT_EQ(got.size(), 3u);
  ExpectPoints(got[0], {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 1e-6);
  ExpectPoints(got[1], {{2, 2, -1}, {3, 2, -1}}, 1e-6);
  ExpectPoints(got[2], {{5, 5, -1}, {6, 6, -1}, {7, 5, -1}}, 1e-6);
  EXPECT_EQ(TahCutPatternWriteLevels(nullptr, ring), ERR_EMPTY);
  EXPECT_EQ(TahCutPatternWriteLevels(stdout, nullptr), ERR_EMPTY);
  // The level nodes belong to the vector, so only their trace lists are freed by hand.
  for (TahLevel_t& l : levels) TraceFreeList(&l.traces);
}

}  // namespace

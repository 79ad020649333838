// The further level and contour operations of the Z-level module: the list
// filters and nest tests against an even-odd crossing count and shoelace
// areas written here, the filters against their truth tables, the level
// maker against a level table computed here from its rules, the grid-index
// join against an all-pairs search, and the edge cases of every family.
#include "strategies/TAHScanMore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "buffers/SbuffTrace.h"
#include "regions/TAH.h"
#include "strategies/TAHScanClean.h"
#include "strategies/TAHScanContours.h"
#include "strategies/TAHScanFlats.h"
#include "strategies/TAHScanLevels.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/sbuff_fixture.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"

namespace {

// ---- Judges written here ------------------------------------------------------

// Even-odd count of the crossings of a ray from p towards +x with every
// closed polyline: odd is inside the material.
bool MoreEvenOddInside(const Vec3_t& p, const std::vector<PointRun>& loops) {
  // A horizontal ray from the point counts the sides it passes. With the frame 0..10, the hole
  // 2..8 and the island 4..6 used below, the point (1,5) meets x = 2, 4, 6, 8 and 10, five sides,
  // so it is in the material. (3,5) meets 4, 6, 8 and 10, an even count, so it is in the hole.
  int crossings = 0;
  for (const PointRun& loop : loops) {
    for (size_t i = 0; i + 1 < loop.size(); ++i) {
      const Vec3_t a = loop[i], b = loop[i + 1];
      // An end exactly at the ray's height counts as below it, so a vertex shared by two sides is
      // not counted twice when the outline passes through it. Horizontal sides are skipped by the
      // same test, which keeps b.y - a.y in the division below from being zero.
      if ((a.y > p.y) == (b.y > p.y)) continue;
      const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (x > p.x) ++crossings;
    }
  }
  return crossings % 2 == 1;
}

// The sum covers only the sides between consecutive points, so the loop has to repeat its first
// point at the end or the closing side is left out. The absolute value drops the direction of
// travel: the square 2..8 gives a sum of 72 or -72 and an area of 36 either way.
double MoreShoelace(const PointRun& loop) {
  double s = 0.0;
  for (size_t i = 0; i + 1 < loop.size(); ++i) s += loop[i].x * loop[i + 1].y - loop[i + 1].x * loop[i].y;
  return std::fabs(s) / 2.0;
}

// Both directions start at (x0, y0) and repeat it as a fifth point, which is what makes the run
// closed. Counter-clockwise, the first side is the bottom one, and MoreWallBottomSquare depends on
// that; clockwise, it is the left one.
PointRun MoreSquare(double x0, double y0, double x1, double y1, bool ccw = true, double z = 0.0) {
  if (ccw) return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}};
  return {{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}, {x0, y0, z}};
}

// Holds the loops together with the nest built over them. The list stays a member because the nest
// is made from its traces and must not outlive them.
struct MoreNest {
  OwnedTraceList traces;
  TraceNestNode_t* nest = nullptr;
  explicit MoreNest(const std::vector<PointRun>& loops) {
    for (const PointRun& l : loops) AppendPolyline(l, &traces.l);
    // The non-fatal EXPECT is used because GoogleTest's ASSERT macros return from the enclosing
    // function, which a constructor does not allow.
    EXPECT_EQ(TraceNestFromList(traces.l, &nest), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&nest), ERR_OK);
  }
  // A destructor's body runs before the members are destroyed, so the nest nodes go first, while
  // the list still holds the loops they were made from.
  ~MoreNest() { TraceNestFree(&nest); }
};

int MoreCount(const TraceListNode_t* l) { return BsListCount(l); }

// ---- Nest tests and list filters ----------------------------------------------

// A frame with a hole holding an island: points and segments at random
// against the even-odd count.
TEST(TahScanPointInNest, AgreesWithAnEvenOddCountOnANestWithHoles) {
  // Frame and island run counter-clockwise and the hole clockwise. The even-odd judge does not
  // look at direction, so it stays independent of how the nest treats turns.
  const std::vector<PointRun> loops{MoreSquare(0, 0, 10, 10), MoreSquare(2, 2, 8, 8, false),
                                    MoreSquare(4, 4, 6, 6)};
  MoreNest n(loops);
  // A fixed seed repeats the same points from run to run. The standard fixes the engine's sequence
  // but not how the distribution maps it to doubles, so another standard library may produce other
  // points.
  std::mt19937 rng(17);
  // The range goes one unit past the frame on each side, so points outside everything occur as
  // well as points in the hole.
  std::uniform_real_distribution<double> u(-1.0, 11.0);
  int insideSeen = 0;
  for (int k = 0; k < 200; ++k) {
    const Vec3_t a{u(rng), u(rng), 0}, b{u(rng), u(rng), 0};
    OwnedTraceList seg;
    // The inner vertex sits at 0.7 of the way and 0.5 higher, off the straight line between the
    // ends. For a = (0,0) and b = (10,0) it is (7,0.5) while halfway is (5,0), so judging the
    // trace at its middle vertex would give other answers than the midpoint of its ends.
    Trace_t* t = AppendPolyline({a, {0.3 * a.x + 0.7 * b.x, 0.3 * a.y + 0.7 * b.y + 0.5, 0}, b}, &seg.l);
    const Vec3_t halfway{(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
    int32_t inside = -1;
    ASSERT_EQ(TahScanPointInNest(t, n.nest, &inside), ERR_OK);
    EXPECT_EQ(inside == 1, MoreEvenOddInside(halfway, loops)) << halfway.x << " " << halfway.y;
    insideSeen += inside;
  }
  // The answers 0 and 1 are summed. Without this floor, a run in which few points fell in the
  // material would hardly exercise the inside answer.
  EXPECT_GT(insideSeen, 10);
}

TEST(TahScanKeepInsideNest, KeepsTheTracesWhoseMiddleTheEvenOddCountPutsInside) {
  const std::vector<PointRun> loops{MoreSquare(0, 0, 10, 10), MoreSquare(2, 2, 8, 8, false),
                                    MoreSquare(4, 4, 6, 6)};
  MoreNest n(loops);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 11.0);
  OwnedTraceList list;
  // Filled in the order in which traces are appended to the list, because the results are compared
  // index by index; survivors therefore have to keep their list order.
  std::vector<PointRun> want;
  for (int k = 0; k < 100; ++k) {
    // Two-vertex traces: the middle point is the middle of their one segment.
    const PointRun seg{{u(rng), u(rng), 0}, {u(rng), u(rng), 0}};
    AppendPolyline(seg, &list.l);
    const Vec3_t mid{(seg[0].x + seg[1].x) / 2, (seg[0].y + seg[1].y) / 2, 0};
    if (MoreEvenOddInside(mid, loops)) want.push_back(seg);
  }
  // Made only of containment vertices: stays although it runs on the frame.
  Trace_t* along = AppendPolyline({{0, 0, 0}, {10, 0, 0}}, &list.l);
  // A ring has no null end, so the loop steps first and then compares with the head. That way each
  // vertex is flagged once, the head included.
  for (RingNode_t* v = along->nodes;;) {
    TraceNodeVertex(v)->flags = kTahMoreContainmentVertex;
    v = RingNodeNext(v);
    if (v == along->nodes) break;
  }
  want.push_back({{0, 0, 0}, {10, 0, 0}});
  // Traces of one point are judged at that point.
  AppendPolyline({{1, 1, 0}}, &list.l);
  want.push_back({{1, 1, 0}});
  // (3,3) lies in the hole 2..8 and outside the island 4..6, so it gets no entry in want and has
  // to vanish. (1,1) above lies between frame and hole and stays.
  AppendPolyline({{3, 3, 0}}, &list.l);
  ASSERT_EQ(TahScanKeepInsideNest(n.nest, &list.l), ERR_OK);
  const std::vector<PointRun> got = ListPoints(list.l);
  // Fatal on purpose: the loop below indexes want with got's count.
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) ExpectPoints(got[k], want[k]);
}

TEST(TahScanLargestClosed, TakesTheLargestShoelaceAreaAndDestroysTheRest) {
  std::mt19937 rng(3);
  // The lower end of 0.1 keeps widths and heights away from zero, so each closed shape has a real
  // area.
  std::uniform_real_distribution<double> u(0.1, 20.0);
  for (int round = 0; round < 20; ++round) {
    OwnedTraceList list;
    // Below any area, so the first closed loop is taken as the best so far.
    double best = -1.0;
    PointRun bestLoop;
    for (int k = 0; k < 6; ++k) {
      const double x = u(rng), y = u(rng), w = u(rng), h = u(rng);
      // Triangles and rectangles, either way round, and an open run.
      PointRun loop = k % 3 == 0 ? PointRun{{x, y, 0}, {x + w, y, 0}, {x, y + h, 0}, {x, y, 0}}
                                 : MoreSquare(x, y, x + w, y + h, k % 2 == 0);
      // Without its repeated first point the sixth run is open. Its rectangle could be the largest
      // of the round, yet it must not win, which is why the reference below leaves it out as well.
      if (k == 5) loop.pop_back();
      AppendPolyline(loop, &list.l);
      if (k != 5 && MoreShoelace(loop) > best) {
        best = MoreShoelace(loop);
        bestLoop = loop;
      }
    }
    Trace_t* largest = nullptr;
    ASSERT_EQ(TahScanLargestClosed(&list.l, &largest), ERR_OK);
    // The call empties the list whichever trace wins. The largest now belongs to the caller and is
    // destroyed separately below, since the list no longer frees it.
    EXPECT_EQ(list.l, nullptr);
    ExpectPoints(TracePoints(largest), bestLoop);
    RingDestroy(&largest);
  }
}

TEST(TahScanLargestClosed, OpenTracesOnlyAnswerMinusOneWithTheListEmpty) {
  OwnedTraceList list;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, &list.l);
  AppendPolyline({{5, 5, 0}}, &list.l);
  // Starts as some non-null address, so the null check after the call proves that the failing call
  // wrote the output.
  Trace_t* largest = reinterpret_cast<Trace_t*>(&list);
  EXPECT_EQ(TahScanLargestClosed(&list.l, &largest), ERR_FAILED);
  EXPECT_EQ(list.l, nullptr);
  EXPECT_EQ(largest, nullptr);
  EXPECT_EQ(TahScanLargestClosed(&list.l, &largest), ERR_FAILED);  // empty list: none either
}

TEST(TahScanSplitTiny, MovesTracesOfAMicronOrLessAndKeepsLongerOnes) {
  struct Case {
    PointRun points;
    bool tiny;
  };
  // The limit belongs to the tiny side: a length of exactly 1e-6 moves, also when it lies along z
  // only, and 2e-6 stays. The fifth trace has two legs of 1e-6 each and still stays, so the legs
  // are not judged one at a time. Traces without any length, of one point or two equal ones, count
  // as tiny.
  const std::vector<Case> cases{{{{0, 0, 0}, {0, 0, 0}}, true},
                                {{{1, 1, 1}}, true},
                                {{{0, 0, 0}, {2e-6, 0, 0}}, false},
                                {{{0, 0, 0}, {0, 0, 1e-6}}, true},
                                {{{0, 0, 0}, {1e-6, 0, 0}, {1e-6, 1e-6, 0}}, false},
                                {{{0, 0, 0}, {3, 4, 0}}, false}};
  OwnedTraceList list, tiny;
  for (const Case& c : cases) AppendPolyline(c.points, &list.l);
  ASSERT_EQ(TahScanSplitTiny(&list.l, &tiny.l), ERR_OK);
  std::vector<PointRun> wantKept, wantTiny;
  // The cases are split in their original order, so both output lists are expected to keep the
  // order of the input.
  for (const Case& c : cases) (c.tiny ? wantTiny : wantKept).push_back(c.points);
  const std::vector<PointRun> kept = ListPoints(list.l), moved = ListPoints(tiny.l);
  ASSERT_EQ(kept.size(), wantKept.size());
  ASSERT_EQ(moved.size(), wantTiny.size());
  for (size_t k = 0; k < kept.size(); ++k) ExpectPoints(kept[k], wantKept[k]);
  for (size_t k = 0; k < moved.size(); ++k) ExpectPoints(moved[k], wantTiny[k]);
}

TEST(TahScanFilterBothAbove, AnswerTheirTruthTables) {
  // Every combination of valid and invalid positions with the height below,
  // at and above each tool height.
  for (int validA = 0; validA < 2; ++validA) {
    for (int validB = 0; validB < 2; ++validB) {
      for (double za : {4.0, 5.0, 6.0}) {
        for (double zb : {4.0, 5.0, 6.0}) {
          TposResult_t a{}, b{};
          a.flags = validA != 0 ? TPOS_F_VALID : 0u;
          b.flags = validB != 0 ? TPOS_F_VALID : 0u;
          a.toolPosition.z = za;
          b.toolPosition.z = zb;
          double h = 5.0;
          // Strictly below: a height equal to a tool height does not count. The z of an invalid
          // position is compared too, so with A valid at 6 and B invalid at 4 the height 5 is not
          // below both.
          const bool belowBoth = h < za && h < zb;
          const int32_t both = validA != 0 && validB != 0 && belowBoth ? 1 : 0;
          // This is not the negation of the line above. With only A valid and both tools at 6,
          // both filters answer 0; with neither valid, the first answers 0 and the second 1.
          const int32_t notBoth = (validA != 0 || validB != 0) && belowBoth ? 0 : 1;
          EXPECT_EQ(TahScanFilterBothAbove(&h, &a, &b), both) << validA << validB << za << zb;
          EXPECT_EQ(TahScanFilterNotBothAbove(&h, &a, &b), notBoth) << validA << validB << za << zb;
          // Without a height: never both above, never filtered out.
          EXPECT_EQ(TahScanFilterBothAbove(nullptr, &a, &b), 0);
          EXPECT_EQ(TahScanFilterNotBothAbove(nullptr, &a, &b), 1);
        }
      }
    }
  }
}

TEST(TahScanIsBetween, TellsTheMiddleOfThreeNestedContours) {
  OwnedTraceList l;
  AppendPolyline(MoreSquare(0, 0, 10, 10), &l.l);
  AppendPolyline(MoreSquare(2, 2, 8, 8), &l.l);
  AppendPolyline(MoreSquare(4, 4, 6, 6), &l.l);
  AppendPolyline(MoreSquare(20, 20, 22, 22), &l.l);
  TraceNestNode_t* ring = nullptr;
  ASSERT_EQ(TraceNestFromList(l.l, &ring), ERR_OK);  // unnested: four separate nodes
  std::vector<TraceNestNode_t*> n;
  // The nodes are collected in ring order, and the cases below rely on it matching list order: 0
  // is the outer square, 1 the middle, 2 the inner and 3 the one standing apart.
  for (TraceNestNode_t* k = ring;;) {
    n.push_back(k);
    k = TraceNestNext(k);
    if (k == ring) break;
  }
  struct Case {
    int a, b, c, want;
  };
  // The third index is the contour in question, and swapping the first two changes nothing. Being
  // inside both (0, 1, 2), outside both (1, 2, 0) or apart (0, 2, 3) is not between, and neither
  // is being one of the two bounding contours itself.
  for (const Case& c : std::vector<Case>{{0, 2, 1, 1}, {2, 0, 1, 1}, {0, 1, 2, 0}, {1, 2, 0, 0},
                                         {0, 2, 3, 0}, {0, 2, 0, 0}, {0, 2, 2, 0}}) {
    int32_t between = -1;
    ASSERT_EQ(TahScanIsBetween(n[c.a], n[c.b], n[c.c], &between), ERR_OK);
    EXPECT_EQ(between, c.want) << c.a << c.b << c.c;
  }
  TraceNestFree(&ring);
}

TEST(TahScanDropClockwiseRoots, DropsClockwiseOuterContoursOnly) {
  OwnedTraceList l;
  AppendPolyline(MoreSquare(0, 0, 10, 10, true), &l.l);     // kept
  AppendPolyline(MoreSquare(2, 2, 8, 8, false), &l.l);      // clockwise but a hole: kept
  AppendPolyline(MoreSquare(20, 0, 30, 10, false), &l.l);   // clockwise root: dropped
  AppendPolyline(MoreSquare(22, 2, 28, 8, true), &l.l);     // its child: kept
  ASSERT_EQ(TahScanDropClockwiseRoots(&l.l), ERR_OK);
  // What is left is expected in list order. The last square survives although the contour round it
  // was dropped, so dropping a root does not take its contents along.
  const std::vector<PointRun> got = ListPoints(l.l);
  ASSERT_EQ(got.size(), 3u);
  ExpectPoints(got[0], MoreSquare(0, 0, 10, 10, true));
  ExpectPoints(got[1], MoreSquare(2, 2, 8, 8, false));
  ExpectPoints(got[2], MoreSquare(22, 2, 28, 8, true));
}

TEST(TahScanRemoveSelfLoops, LeavesNoTraceCrossingItself) {
  OwnedTraceList l;
  // A square with a small loop tied into one side, and a plain square.
  // The top side runs through a small loop: (6,10) (4,10) (4,12) (6,12).
  AppendPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {4, 10, 0}, {4, 12, 0}, {6, 12, 0}, {6, 8, 0}, {0, 10, 0},
                  {0, 0, 0}},
                 &l.l);
  AppendPolyline(MoreSquare(20, 0, 30, 10), &l.l);
  ASSERT_EQ(TahScanRemoveSelfLoops(&l.l), ERR_OK);
  ASSERT_EQ(MoreCount(l.l), 2);
  double area = 0.0;
  for (TraceListNode_t* n = l.l;;) {
    // Starts at the failing answer, so a call that leaves it unwritten does not pass.
    int32_t crosses = 1;
    ASSERT_EQ(TahScanTraceSelfCrosses(n->trace, &crosses), ERR_OK);
    EXPECT_EQ(crosses, 0);
    double a = 0.0;
    ASSERT_EQ(TraceArea(n->trace, &a), ERR_OK);
    area += a;
    n = TraceListNext(n);
    if (n == l.l) break;
  }
  // The side going down at x = 6 crosses the top side at (6,10). Cutting the loop off there leaves
  // the 10 x 10 square less the triangle (6,10) (6,8) (0,10) of area 6, which makes 94; the plain
  // square adds 100.
  EXPECT_NEAR(area, 94.0 + 100.0, 1e-9);  // the small loop's 4 gone
}

// The boundary at each node, depth first, for comparing trees.
void MoreTreeShape(const TraceNestNode_t* ring, int depth, std::vector<std::pair<int, double>>* out) {
  // A node without children passes a null ring, and that ends the recursion.
  if (ring == nullptr) return;
  const TraceNestNode_t* n = ring;
  do {
    double a = 0.0;
    TraceArea(n->boundary, &a);
    // A node is written before its children, with its depth, so a child lifted one level shows up
    // as a changed first number even when its area is the same.
    out->push_back({depth, a});
    MoreTreeShape(n->children, depth + 1, out);
    n = TraceNestNext(n);
  } while (n != ring);
}

TEST(TahScanFlattenHoles, RemovesSameOrientationChildrenAndLiftsTheirChildren) {
  OwnedTraceList l;
  AppendPolyline(MoreSquare(0, 0, 20, 20, true), &l.l);   // root
  AppendPolyline(MoreSquare(1, 1, 19, 19, true), &l.l);   // same turn: removed
  AppendPolyline(MoreSquare(2, 2, 8, 8, false), &l.l);    // its hole: lifted
  AppendPolyline(MoreSquare(10, 2, 18, 8, false), &l.l);  // its hole: lifted
  AppendPolyline(MoreSquare(3, 3, 7, 7, false), &l.l);    // same turn as the hole: removed
  TraceNestNode_t* nest = nullptr;
  // By containment the 20 square holds the 18 square, that one holds the two holes, and the first
  // hole holds the 4 x 4 square. Two nodes repeat the turn of their parent, one at depth 1 and one
  // at depth 3.
  ASSERT_EQ(TraceNestFromList(l.l, &nest), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
  // The call gets the nest and the list together because a removed boundary has to leave both; the
  // list would otherwise still hold it.
  ASSERT_EQ(TahScanFlattenHoles(&nest, &l.l), ERR_OK);
  std::vector<std::pair<int, double>> shape;
  MoreTreeShape(nest, 0, &shape);
  // Sorted so that the comparison does not depend on the order of the two lifted siblings.
  std::sort(shape.begin(), shape.end());
  // Pairs of depth and area: the root 20 x 20, then the holes 6 x 6 and 8 x 6, now directly below
  // it. The 18 x 18 and 4 x 4 squares are gone.
  const std::vector<std::pair<int, double>> want{{0, 400}, {1, 36}, {1, 48}};
  EXPECT_EQ(shape, want);
  EXPECT_EQ(MoreCount(l.l), 3);  // the removed boundaries left the list
  TraceNestFree(&nest);
}

TEST(TahScanTakeLastBranch, MovesTheChildrenOfTheFirstFork) {
  OwnedTraceList l;
  for (int k = 0; k < 5; ++k) AppendPolyline(MoreSquare(k, k, 20 - k, 20 - k), &l.l);
  TraceNestNode_t* nodes = nullptr;
  ASSERT_EQ(TraceNestFromList(l.l, &nodes), ERR_OK);
  std::vector<TraceNestNode_t*> n;
  // The nodes are taken off their ring one by one so that the tree can be linked by hand. The
  // squares lie one inside the other, so a nest built by containment would be a single chain
  // without a fork.
  while (nodes != nullptr) {
    TraceNestNode_t* x = nullptr;
    BsListPopFirstTyped(&nodes, &x);
    n.push_back(x);
  }
  // 0 -> 1 -> {2, 3 -> 4}
  n[0]->children = n[1];
  n[1]->children = n[2];
  BsListAppendTyped(n[3], &n[1]->children);
  n[3]->children = n[4];
  TraceNestNode_t* out = nullptr;
  // From node 0 the way leads through its only child 1 to the first place with more than one
  // child. Those children, 2 and 3, become the output ring, and node 1 is left without any.
  ASSERT_EQ(TahScanTakeLastBranch(n[0], &out), ERR_OK);
  EXPECT_EQ(n[1]->children, nullptr);
  ASSERT_EQ(BsListCount(out), 2);
  EXPECT_EQ(out, n[2]);
  EXPECT_EQ(TraceNestNext(out), n[3]);
  // No fork further down: nothing moves.
  TraceNestNode_t* none = nullptr;
  // Node 3 has only the child 4 below it, so there is no fork to take and the output stays null.
  ASSERT_EQ(TahScanTakeLastBranch(n[3], &none), ERR_OK);
  EXPECT_EQ(none, nullptr);
  // The tree is in two parts now: 0 and 1 here, and the moved branch with 2, 3 and 4 under out.
  // Each part has to be freed from its own ring.
  TraceNestFree(&n[0]);
  TraceNestFree(&out);
}

TEST(TahScanClosedOnly, ClosesWhatChainsAndDestroysWhatStaysOpen) {
  OwnedTraceList l;
  // Two halves of a square that chain into one loop, and a lone stub.
  AppendPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, &l.l);
  AppendPolyline({{10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, &l.l);
  AppendPolyline({{30, 0, 0}, {31, 0, 0}}, &l.l);
  ASSERT_EQ(TahScanClosedOnly(1e-6, 1, &l.l), ERR_OK);
  // One trace is left: the two halves share the ends (10,10) and (0,0) and join there, while the
  // stub at x = 30 touches neither and is destroyed.
  ASSERT_EQ(MoreCount(l.l), 1);
  EXPECT_NE(TraceIsClosedXY(l.l->trace), 0);
  double a = 0.0;
  ASSERT_EQ(TraceArea(l.l->trace, &a), ERR_OK);
  EXPECT_NEAR(a, 100.0, 1e-9);
  // Closed traces alone are left as they are.
  OwnedTraceList closed;
  AppendPolyline(MoreSquare(0, 0, 1, 1), &closed.l);
  // Overlaps the first square between 0.5 and 1. The count of 2 below shows that closed traces are
  // not merged or cut against each other here.
  AppendPolyline(MoreSquare(0.5, 0.5, 2, 2), &closed.l);
  ASSERT_EQ(TahScanClosedOnly(1e-6, 1, &closed.l), ERR_OK);
  EXPECT_EQ(MoreCount(closed.l), 2);
}

TEST(TahScanSplitAgainstNest, KeepsThePiecesOnTheChosenSide) {
  const std::vector<PointRun> loops{MoreSquare(0, 0, 10, 10)};
  MoreNest n(loops);
  OwnedTraceList cutters;
  AppendPolyline({{3, -5, 0}, {3, 15, 0}}, &cutters.l);
  AppendPolyline({{7, -5, 0}, {7, 15, 0}}, &cutters.l);
  for (int keepInside = 0; keepInside < 2; ++keepInside) {
    // The call changes the list it is given, so each side starts from a fresh copy of the run;
    // nest and cutters are reused.
    OwnedTraceList l;
    AppendPolyline({{-5, 2, 0}, {15, 2, 0}}, &l.l);
    ASSERT_EQ(TahScanSplitAgainstNest(keepInside, n.nest, cutters.l, &l.l), ERR_OK);
    EXPECT_EQ(MoreCount(cutters.l), 2);  // the cutters are left alone
    for (const PointRun& piece : ListPoints(l.l)) {
      // The middle of a piece decides its side. Cut at x = 3 and x = 7, the run gives -5..3, 3..7
      // and 7..15 with middles at -1, 5 and 11: one inside the square and two outside.
      const Vec3_t mid{(piece.front().x + piece.back().x) / 2, 2, 0};
      EXPECT_EQ(MoreEvenOddInside(mid, loops), keepInside == 1);
    }
    EXPECT_EQ(MoreCount(l.l), keepInside == 1 ? 1 : 2);
  }
}

TEST(TahScanMore, MissingListsAndHandlesAreRefused) {
  OwnedTraceList l;
  int32_t v = 0;
  Trace_t* t = nullptr;
  // What is refused here is a missing address or handle. The address of an empty list is a
  // different case and is accepted by the calls at the end, though TahScanLargestClosed answers
  // ERR_FAILED for it because it has no trace to hand out.
  EXPECT_EQ(TahScanLargestClosed(nullptr, &t), ERR_BAD_ARG);
  EXPECT_EQ(TahScanSplitTiny(nullptr, &l.l), ERR_BAD_ARG);
  EXPECT_EQ(TahScanSplitTiny(&l.l, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TahScanKeepInsideNest(nullptr, &l.l), ERR_BAD_ARG);
  EXPECT_EQ(TahScanPointInNest(nullptr, nullptr, &v), ERR_BAD_ARG);
  EXPECT_EQ(TahScanIsBetween(nullptr, nullptr, nullptr, &v), ERR_BAD_ARG);
  EXPECT_EQ(TahScanDropClockwiseRoots(nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TahScanRemoveSelfLoops(nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TahScanFlattenHoles(nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TahScanFlattenByOrientation(nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TahScanFilterCovered(nullptr, &l.l), ERR_BAD_ARG);
  EXPECT_EQ(TahScanTakeLastBranch(nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TahScanClosedOnly(1e-6, 1, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TahScanSplitAgainstNest(1, nullptr, nullptr, &l.l), ERR_BAD_ARG);
  EXPECT_EQ(TahScanJoinByGridIndex(nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TahScanLevelsFromTraces(nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TahScanOrientByLevel(1, nullptr), ERR_BAD_ARG);
  // Empty lists are nothing to do.
  EXPECT_EQ(TahScanDropClockwiseRoots(&l.l), ERR_OK);
  EXPECT_EQ(TahScanRemoveSelfLoops(&l.l), ERR_OK);
  EXPECT_EQ(TahScanFlattenByOrientation(&l.l), ERR_OK);
  EXPECT_EQ(TahScanClosedOnly(1e-6, 1, &l.l), ERR_OK);
  EXPECT_EQ(TahScanJoinByGridIndex(&l.l, &v), ERR_OK);
  EXPECT_EQ(v, 0);
}

TEST(TahScanFlattenByOrientation, KeepsTheCounterClockwiseRegions) {
  OwnedTraceList l;
  AppendPolyline(MoreSquare(0, 0, 10, 10, true), &l.l);
  AppendPolyline(MoreSquare(2, 2, 8, 8, false), &l.l);
  AppendPolyline(MoreSquare(20, 0, 30, 10, false), &l.l);
  ASSERT_EQ(TahScanFlattenByOrientation(&l.l), ERR_OK);
  double sum = 0.0;
  for (const PointRun& p : ListPoints(l.l)) sum += MoreShoelace(p);
  // The counter-clockwise region (frame and hole) stays; the clockwise one goes.
  EXPECT_GE(MoreCount(l.l), 1);
  // MoreShoelace drops the sign, so a hole adds its 36 to the frame's 100 instead of reducing it.
  // This is an upper bound only; how the kept region is divided into traces is left open.
  EXPECT_LE(sum, 100.0 + 36.0 + 1e-9);
  // Only the clockwise square starts at x = 20, so a start below that shows that it is gone.
  for (const PointRun& p : ListPoints(l.l)) EXPECT_LT(p.front().x, 20.0);
}

// ---- Levels -------------------------------------------------------------------

// Equal divisions of the depth from the top down (a depth within 1e-5 of its
// step one step, the top alone without steps), then the extras: distinct
// start heights (0.001), each replacing the first level within 1e-6 or
// added; highest first.
std::vector<double> MoreRefLevels(double top, double bottom, double step, std::vector<double> starts) {
  std::vector<double> h;
  const double depth = top - bottom;
  long count = 0;
  double s = 0.0;
  if (step > 0) {
    // Without this case, a depth a hair above the step would be divided once too often: 10.000001
    // over a step of 10 rounds up to 2 and gives levels about 5 apart.
    if (std::fabs(depth - step) <= 1e-5) {
      count = 1;
      s = depth;
    } else {
      // Rounding up keeps the spacing at or below the step asked for: 25 over 10 is 2.5, so there
      // are three steps of 8.3333.
      count = static_cast<long>(std::ceil(depth / step));
      s = count > 0 ? depth / static_cast<double>(count) : 0.0;
    }
  }
  double z = top;
  // z is lowered before it is stored, so the top is not a level once there is a step. The last
  // level is the bottom up to rounding, which is why the callers compare with a tolerance.
  for (long i = 0; i < count; ++i) h.push_back(z -= s);
  if (count == 0) h.push_back(top);
  std::vector<double> extra;
  for (double e : starts) {
    bool near = false;
    // Compared only with the heights already kept, so the first of a close group wins: after 12.5,
    // the start 12.5004 is dropped.
    for (double x : extra) near = near || std::fabs(x - e) < 0.001;
    if (!near) extra.push_back(e);
  }
  for (double e : extra) {
    bool replaced = false;
    for (double& x : h) {
      // A start height this close to a level takes its place instead of adding a second cut there.
      // With three steps over 25, 16.6666671 lies about 4e-7 from 16.6666667 and replaces it,
      // while 12.5 and 7.0 are added, which makes five levels in all.
      if (!replaced && std::fabs(x - e) < 1e-6) {
        x = e;
        replaced = true;
      }
    }
    if (!replaced) h.push_back(e);
  }
  // Extras were appended at the end, so the order has to be restored; levels run from high to low.
  std::sort(h.begin(), h.end(), [](double a, double b) { return a > b; });
  return h;
}

std::vector<double> MoreHeights(const TahLevel_t* ring) {
  std::vector<double> out;
  const TahLevel_t* l = ring;
  if (l == nullptr) return out;
  do {
    out.push_back(l->z);
    l = TahLevelNext(l);
  } while (l != ring);
  return out;
}

TEST(TahScanLevelsFromBox, LevelTablesFollowTheRules) {
  meshtest::GeomPtr part = meshtest::GeomOf(meshtest::BuiltBox({0, 0, 0}, {10, 10, 25}));
  MTool_t tool{};
  tool.kind = 1;
  tool.radius = 2;
  struct Case {
    int type;
    double value;
    int useTop, useBottom;
    double top, bottom, allowance;
    std::vector<double> starts;
  };
  const std::vector<Case> cases{
      {TVTAX_STEPDOWNDIST, 10, 0, 0, 0, 0, 0, {}},          // 2.5 steps: three equal ones
      {TVTAX_STEPDOWNDIST, 5, 0, 0, 0, 0, 1.5, {}},        // allowance raises the top
      {TVTAX_STEPDOWNDIST, 5, 0, 0, 0, 0, -3, {}},         // negative allowance counts as 0
      {TVTAX_STEPDOWNNUM, 4, 1, 1, 20, 2, 0, {}},          // user limits
      {TVTAX_STEPDOWNNUM, 3, 0, 0, 0, 0, 0, {12.5, 12.5004, 7.0, 16.6666671}},
      {TVTAX_STEPDOWNPERCENTDIA, 50, 0, 0, 0, 0, 0, {3.3}},  // 2 per step over 25
      {TVTAX_STEPDOWNDIST, 25.000005, 0, 0, 0, 0, 0, {}},  // depth within 1e-5 of the step: one step
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    MopGlobalParams_t g{};
    // One value fills all three step fields and stepDownType decides which of them counts, so a
    // single column serves every kind of case.
    g.stepDownType = c.type;
    g.stepDownDist = c.value;
    g.stepDownCount = c.value;
    g.stepDownPercentDia = c.value;
    g.useTop = c.useTop;
    g.useBottom = c.useBottom;
    g.top = c.top;
    g.bottom = c.bottom;
    OwnedTraceList starts;
    for (double z : c.starts) AppendPolyline({{0, 0, z}, {1, 0, z}}, &starts.l);
    // The allowance lifts only the part's own top, 25 + 1.5 = 26.5 in the second case. A top set
    // by the user is taken as it is, and a negative allowance counts as 0.
    const double top = c.useTop ? c.top : 25 + std::max(c.allowance, 0.0);
    const double bottom = c.useBottom ? c.bottom : 0.0;
    // The number of steps before rounding. For the percentage, 50 percent of the diameter 2 x 2 is
    // a step of 2, so 25 / 2 gives 12.5.
    const double n = c.type == TVTAX_STEPDOWNNUM    ? c.value
                     : c.type == TVTAX_STEPDOWNDIST ? (top - bottom) / c.value
                                                    : (top - bottom) / (c.value * 2 * 2 / 100);
    TahLevel_t* levels = nullptr;
    double step = -1;
    ASSERT_EQ(TahScanLevelsFromBox(&g, part.get(), &tool, c.allowance, starts.l, &levels, &step), ERR_OK) << k;
    // The step reported is the one asked for, not the evened-out spacing: in the first case it is
    // 10 although the three levels lie 8.3333 apart.
    EXPECT_NEAR(step, (top - bottom) / n, 1e-12) << k;
    const std::vector<double> want = MoreRefLevels(top, bottom, (top - bottom) / n, c.starts);
    const std::vector<double> got = MoreHeights(levels);
    ASSERT_EQ(got.size(), want.size()) << k;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << k << " level " << i;
    TahFreeLevels(&levels);
  }
}

TEST(TahScanLevelsFromBox, EdgeCasesAndBadInput) {
  meshtest::GeomPtr part = meshtest::GeomOf(meshtest::BuiltBox({0, 0, 0}, {10, 10, 25}));
  MTool_t tool{};
  tool.kind = 1;
  tool.radius = 2;
  MopGlobalParams_t g{};
  g.stepDownType = TVTAX_STEPDOWNDIST;
  g.stepDownDist = 5;
  TahLevel_t* levels = nullptr;
  double step = -1;
  // User top and bottom equal: one level there.
  g.useTop = g.useBottom = 1;
  g.top = g.bottom = 7;
  // With no depth to divide there is still one level, at the shared height, instead of an empty
  // list or an error.
  ASSERT_EQ(TahScanLevelsFromBox(&g, part.get(), &tool, 0, nullptr, &levels, &step), ERR_OK);
  EXPECT_EQ(MoreHeights(levels), std::vector<double>{7.0});
  TahFreeLevels(&levels);
  // Bottom above top.
  g.bottom = 8;
  EXPECT_EQ(TahScanLevelsFromBox(&g, part.get(), &tool, 0, nullptr, &levels, &step), ERR_BOTTOM_ABOVE_TOP);
  EXPECT_EQ(levels, nullptr);
  // Back to the part's own range 0..25; the bottom of 8 above the top of 7 would otherwise refuse
  // the calls that follow.
  g.useTop = g.useBottom = 0;
  // Zero distance: the bottom alone with flat levels asked for, else refused.
  g.stepDownDist = 0;
  EXPECT_EQ(TahScanLevelsFromBox(&g, part.get(), &tool, 0, nullptr, &levels, &step), ERR_BAD_ARG);
  g.flatLevels = 1;
  ASSERT_EQ(TahScanLevelsFromBox(&g, part.get(), &tool, 0, nullptr, &levels, &step), ERR_OK);
  EXPECT_EQ(MoreHeights(levels), std::vector<double>{0.0});
  TahFreeLevels(&levels);
  // Each bad setting is put back to a good one before the next is tried, so a refusal below comes
  // from a single cause.
  g.flatLevels = 0;
  g.stepDownDist = 5;
  // Not numbers, too many levels, unknown kinds, missing inputs.
  EXPECT_EQ(TahScanLevelsFromBox(&g, part.get(), &tool, std::nan(""), nullptr, &levels, &step), ERR_BAD_ARG);
  EXPECT_EQ(TahScanLevelsFromBox(&g, part.get(), &tool, HUGE_VAL, nullptr, &levels, &step), ERR_BAD_ARG);
  // A valid distance by itself, but over a depth of 25 it would mean 2.5 million levels.
  g.stepDownDist = 1e-5;
  EXPECT_EQ(TahScanLevelsFromBox(&g, part.get(), &tool, 0, nullptr, &levels, &step), ERR_BAD_ARG);
  g.stepDownDist = 5;
  g.stepDownType = 7;
  EXPECT_EQ(TahScanLevelsFromBox(&g, part.get(), &tool, 0, nullptr, &levels, &step), ERR_BAD_ARG);
  g.stepDownType = TVTAX_STEPDOWNDIST;
  g.useTop = 1;
  g.top = std::nan("");
  EXPECT_EQ(TahScanLevelsFromBox(&g, part.get(), &tool, 0, nullptr, &levels, &step), ERR_BAD_ARG);
  g.useTop = 0;
  EXPECT_EQ(TahScanLevelsFromBox(nullptr, part.get(), &tool, 0, nullptr, &levels, &step), ERR_BAD_ARG);
  EXPECT_EQ(TahScanLevelsFromBox(&g, nullptr, &tool, 0, nullptr, &levels, &step), ERR_BAD_ARG);
  EXPECT_EQ(TahScanLevelsFromBox(&g, part.get(), nullptr, 0, nullptr, &levels, &step), ERR_BAD_ARG);
  EXPECT_EQ(levels, nullptr);
}

TEST(TahScanLevelsFromTraces, OneLevelPerDistinctStartHeight) {
  OwnedTraceList l;
  // 3.0004 lies within 0.001 of 3.0 and gets no level of its own, while 7.002 is 0.002 away from
  // 7.0 and does. Six traces therefore make five levels, listed from the highest down regardless
  // of the order here.
  for (double z : {3.0, 7.0, 3.0004, 5.0, 7.002, -1.0}) AppendPolyline({{0, 0, z}, {1, 0, z}}, &l.l);
  TahLevel_t* levels = nullptr;
  ASSERT_EQ(TahScanLevelsFromTraces(l.l, &levels), ERR_OK);
  EXPECT_EQ(MoreHeights(levels), (std::vector<double>{7.002, 7.0, 5.0, 3.0, -1.0}));
  TahFreeLevels(&levels);
}

TEST(TahScanOrientByLevel, CountsTheChangesOfStartHeight) {
  // Clockwise squares at heights 5, 5, 4, 4, 3: level indices 0, 0, 1, 1, 2;
  // kind 2 reverses those at odd index.
  OwnedTraceList l;
  for (double z : {5.0, 5.0, 4.0, 4.0, 3.0}) AppendPolyline(MoreSquare(0, 0, 1, 1, true, z), &l.l);
  TraceNestNode_t* nodes = nullptr;
  ASSERT_EQ(TraceNestFromList(l.l, &nodes), ERR_OK);
  ASSERT_EQ(TahScanOrientByLevel(2, &nodes), ERR_OK);
  std::vector<int32_t> turns;
  for (TraceNestNode_t* n = nodes;;) {
    int32_t o = 0;
    TraceOrientation(n->boundary, &o);
    turns.push_back(o);
    n = TraceNestNext(n);
    if (n == nodes) break;
  }
  // The squares are drawn counter-clockwise, so 1 marks one left as it was and -1 a reversed one.
  // Equal neighbours share an index: only the step from 5 to 4 and the one from 4 to 3 raise it,
  // which leaves the two squares at 4 on the odd index.
  EXPECT_EQ(turns, (std::vector<int32_t>{1, 1, -1, -1, 1}));
  TraceNestFree(&nodes);
}

// ---- Scan contours --------------------------------------------------------------

Trace_t* MoreGridPiece(const std::vector<std::pair<int, int>>& cells) {
  Trace_t* t = nullptr;
  // EXPECT and not ASSERT, because this function returns a value and GoogleTest's fatal macros
  // need a void function.
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const auto& [ix, iy] : cells) {
    TraceVertex_t v{};
    v.x = 0.5 * ix;
    v.y = 0.5 * iy;
    // The auxiliary indices carry the grid node itself and the position is just half of it. The
    // join measures distance in these whole numbers, so ties are exact and not subject to
    // rounding.
    v.auxIndex0 = ix;
    v.auxIndex1 = iy;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// Indices into the pieces and into that piece's vertices; -1 in both means that the end finds no
// partner.
struct MoreJoinRef {
  int contour, vertex;
};

// For each open piece and end, the vertex of least index distance (at most
// 3) over every vertex of every piece, the first in list order on ties, a
// piece's own vertices within 3 of its ends never taken.
std::vector<MoreJoinRef> MoreAllPairsJoins(const std::vector<std::vector<std::pair<int, int>>>& pieces) {
  // Two entries are written for each piece, start and then end, also for pieces that cannot join.
  // The caller relies on that when it reads 2 * c and 2 * c + 1.
  std::vector<MoreJoinRef> out;
  for (size_t c = 0; c < pieces.size(); ++c) {
    const auto& own = pieces[c];
    const bool closed = own.size() > 1 && own.front() == own.back();
    for (int end = 0; end < 2; ++end) {
      MoreJoinRef best{-1, -1};
      int bestD = 1 << 30;
      if (!closed && own.size() >= 2) {
        const auto e = end == 0 ? own.front() : own.back();
        for (size_t o = 0; o < pieces.size(); ++o) {
          for (size_t v = 0; v < pieces[o].size(); ++v) {
            const int n = static_cast<int>(own.size());
            // Skips the piece's own vertices 0..3 and the last four, since those are near an end
            // merely by lying along the same run. A piece of eight vertices or fewer therefore
            // cannot join to itself.
            if (o == c && (static_cast<int>(v) <= 3 || static_cast<int>(v) >= n - 4)) continue;
            const int d = std::abs(pieces[o][v].first - e.first) + std::abs(pieces[o][v].second - e.second);
            // The strict comparison with bestD keeps the first candidate on a tie, in order of
            // piece and then of vertex.
            if (d <= 3 && d < bestD) {
              bestD = d;
              best = {static_cast<int>(o), static_cast<int>(v)};
            }
          }
        }
      }
      out.push_back(best);
    }
  }
  return out;
}

TEST(TahScanJoinByGridIndex, MakesTheJoinsOfAnAllPairsSearch) {
  std::mt19937 rng(11);
  for (int round = 0; round < 12; ++round) {
    std::uniform_int_distribution<int> cell(0, 40), len(1, 12), dir(0, 3);
    std::vector<std::vector<std::pair<int, int>>> pieces;
    for (int k = 0; k < 30; ++k) {
      std::vector<std::pair<int, int>> p{{cell(rng), cell(rng)}};
      const int n = len(rng);
      for (int s = 0; s < n; ++s) {
        auto [x, y] = p.back();
        // Each step moves to a neighbouring node and nothing holds the walk inside 0..40, so
        // indices below zero can occur and have to work too.
        switch (dir(rng)) {
          case 0: ++x; break;
          case 1: --x; break;
          case 2: ++y; break;
          default: --y; break;
        }
        p.push_back({x, y});
      }
      if (k % 7 == 0) p.push_back(p.front());  // some closed pieces, never grown
      pieces.push_back(p);
    }
    OwnedTraceList l;
    for (const auto& p : pieces) ASSERT_EQ(TraceListAppend(MoreGridPiece(p), &l.l), ERR_OK);
    // The partners are found on the pieces as they were made, before anything grows. A vertex
    // added by one join must not become the target of another.
    const std::vector<MoreJoinRef> want = MoreAllPairsJoins(pieces);
    int32_t joined = -1;
    ASSERT_EQ(TahScanJoinByGridIndex(&l.l, &joined), ERR_OK);
    const std::vector<PointRun> got = ListPoints(l.l);
    int wantJoined = 0;
    for (size_t c = 0; c < pieces.size(); ++c) {
      PointRun expect;
      const MoreJoinRef& s = want[2 * c];
      const MoreJoinRef& e = want[2 * c + 1];
      auto at = [&](const MoreJoinRef& r) {
        const auto& q = pieces[static_cast<size_t>(r.contour)][static_cast<size_t>(r.vertex)];
        return Vec3_t{0.5 * q.first, 0.5 * q.second, 0};
      };
      // A joined end grows by a copy of its partner vertex, put before the first point or after
      // the last. The partner's own piece does not change through this.
      if (s.contour >= 0) expect.push_back(at(s));
      for (const auto& q : pieces[c]) expect.push_back({0.5 * q.first, 0.5 * q.second, 0});
      if (e.contour >= 0) expect.push_back(at(e));
      wantJoined += (s.contour >= 0) + (e.contour >= 0);
      ExpectPoints(got[c], expect);
    }
    EXPECT_EQ(joined, wantJoined);
  }
}

TEST(TahScanPadScanLines, PadsEveryLineAtTheBorderWhereItDoesNotReach) {
  sbufftest::FakeSetup s;
  sbufftest::SbuffPtr buf = sbufftest::NewSbuff();
  const Box_t box = sbufftest::MakeBox(0, 0, 5, 5);
  ASSERT_EQ(SbuffSetup(kSbuffSetupSecondary, &s.setup, 0.5, &box, buf.get()), ERR_OK);
  // A side of 5 at a spacing of 0.5 has 11 nodes, numbered 0..10; the loops and index checks below
  // depend on that.
  ASSERT_EQ(buf->nodesX, 11);
  // Column 2 already starts at the border; row 3 already ends at it.
  sbufftest::AddOnColumn(buf.get(), 2, 0.0);
  sbufftest::AddOnColumn(buf.get(), 2, 2.2);
  sbufftest::AddOnRow(buf.get(), 3, 1.1);
  // The record lies on the border at 5.0 but carries the index 9 and not 10. A pad put there would
  // carry 10, so the 9 expected below shows that the original record is still the last one.
  const SbuffPoint_t atEnd = sbufftest::Record(5.0, SbuffNodeY(buf.get(), 3), 0, 9, 3);
  ASSERT_EQ(SbuffLineAdd(SbuffRowLine(buf.get(), 3), &atEnd), ERR_OK);
  ASSERT_EQ(TahScanPadScanLines(-2.0, buf.get()), ERR_OK);
  for (int column = 0; column < 2; ++column) {
    for (int32_t k = 0; k < 11; ++k) {
      const Ring_t* line = column == 1 ? SbuffColLine(buf.get(), k) : SbuffRowLine(buf.get(), k);
      ASSERT_NE(line->nodes, nullptr);
      const SbuffPoint_t* first = SbuffNodePoint(line->nodes);
      // The lines are rings, so the node before the head is the last one.
      const SbuffPoint_t* last = SbuffNodePoint(RingNodePrev(line->nodes));
      EXPECT_DOUBLE_EQ(column == 1 ? first->v.y : first->v.x, 0.0);
      EXPECT_DOUBLE_EQ(column == 1 ? last->v.y : last->v.x, 5.0);
      const int32_t along0 = column == 1 ? SbuffIy(first) : SbuffIx(first);
      const int32_t along1 = column == 1 ? SbuffIy(last) : SbuffIx(last);
      EXPECT_EQ(along0, 0);
      EXPECT_EQ(along1, column == 0 && k == 3 ? 9 : 10);
      // An empty line receives a pad at each end. Column 2 already has a record at its start and
      // row 3 one at its end; each needs a single pad besides its two records, which makes three.
      const int want = 2 + (column == 1 && k == 2 ? 1 : 0) + (column == 0 && k == 3 ? 1 : 0);
      EXPECT_EQ(RingCount(line), want) << column << " " << k;
      // Column 2 keeps its own first record, so its height is not that of a pad.
      if (!(column == 1 && k == 2)) {
        EXPECT_DOUBLE_EQ(first->v.z, -2.0);
      }
    }
  }
  EXPECT_EQ(sbufftest::TotalRecords(buf->colLines2), 0);  // the crossings' lines are left alone
  sbufftest::SbuffPtr empty = sbufftest::NewSbuff();
  EXPECT_EQ(TahScanPadScanLines(0.0, empty.get()), ERR_EMPTY);
  EXPECT_EQ(TahScanPadScanLines(std::nan(""), buf.get()), ERR_BAD_ARG);
}

TEST(TahScanPadScanLines, ContoursCutFromPaddedProfilesCloseAtTheBorder) {
  // A plateau at z 5 whose profiles were filled only over x, y in [1, 4]
  // (the lines do not reach the border): no level crossing at z 3 without
  // padding; padded at z 0, one closed contour round the plateau.
  sbufftest::FakeSetup s;
  for (int pad = 0; pad < 2; ++pad) {
    sbufftest::SbuffPtr buf = sbufftest::NewSbuff();
    const Box_t box = sbufftest::MakeBox(0, 0, 5, 5);
    ASSERT_EQ(SbuffSetup(kSbuffSetupSecondary, &s.setup, 0.5, &box, buf.get()), ERR_OK);
    for (int32_t k = 2; k <= 8; ++k) {
      for (int32_t m = 2; m <= 8; ++m) {
        // Each plateau node is stored twice, on its column and on its row, with k as the number of
        // the line and m counting along it. Indices 2..8 at a spacing of 0.5 cover 1..4.
        const SbuffPoint_t onColumn = sbufftest::Record(0.5 * k, 0.5 * m, 5.0, k, m);
        const SbuffPoint_t onRow = sbufftest::Record(0.5 * m, 0.5 * k, 5.0, m, k);
        ASSERT_EQ(SbuffLineAdd(SbuffColLine(buf.get(), k), &onColumn), ERR_OK);
        ASSERT_EQ(SbuffLineAdd(SbuffRowLine(buf.get(), k), &onRow), ERR_OK);
      }
    }
    if (pad == 1) {
      ASSERT_EQ(TahScanPadScanLines(0.0, buf.get()), ERR_OK);
    }
    // Along a padded line the height goes from 0 at the border to 5 at the plateau's edge one unit
    // further in. On a straight line the level 3 is met at 0.6, which is 0.4 outside the plateau.
    ASSERT_EQ(TahScanLevelCrossings(3.0, buf.get()), ERR_OK);
    OwnedTraceList contours;
    ASSERT_EQ(SbuffTraceContours(1, buf.get(), buf->colLines2, buf->rowLines2, nullptr, nullptr, nullptr,
                                 &contours.l),
              ERR_OK);
    // Unpadded, each filled line stays at height 5 from its first record to its last and so has no
    // place where it passes 3.
    if (pad == 0) {
      EXPECT_EQ(contours.l, nullptr);
      continue;
    }
    ASSERT_EQ(MoreCount(contours.l), 1);
    EXPECT_NE(TraceIsClosedXY(contours.l->trace), 0);
    // Every point between the plateau's edge and the border, at the level.
    for (const Vec3_t& p : TracePoints(contours.l->trace)) {
      // The largest of the four distances past a plateau edge: above 0 the point is outside the
      // plateau on at least one side, and below 1 it has not reached the border, which is one unit
      // away.
      const double outside = std::max({1.0 - p.x, p.x - 4.0, 1.0 - p.y, p.y - 4.0});
      EXPECT_GT(outside, 0.0) << p.x << " " << p.y;
      EXPECT_LT(outside, 1.0) << p.x << " " << p.y;
      EXPECT_DOUBLE_EQ(p.z, 3.0);
    }
  }
}

TEST(TahScanRemoveSharedCrossings, RemovesTheCrossingsBothBuffersHold) {
  sbufftest::FakeSetup s;
  sbufftest::SbuffPtr a = sbufftest::NewSbuff(), b = sbufftest::NewSbuff(), c = sbufftest::NewSbuff();
  const Box_t box = sbufftest::MakeBox(0, 0, 5, 5);
  ASSERT_EQ(SbuffSetup(kSbuffSetupSecondary, &s.setup, 0.5, &box, a.get()), ERR_OK);
  ASSERT_EQ(SbuffSetup(kSbuffSetupSecondary, &s.setup, 0.5, &box, b.get()), ERR_OK);
  const Box_t small = sbufftest::MakeBox(0, 0, 4, 5);
  ASSERT_EQ(SbuffSetup(kSbuffSetupSecondary, &s.setup, 0.5, &small, c.get()), ERR_OK);
  // The line is given separately from the indices, so a record can be put on a line that does not
  // fit its own indices. ASSERT is allowed here because the lambda returns nothing; it leaves only
  // the lambda, not the test.
  auto add = [](Sbuff_t* buf, bool column, int32_t line, int32_t ix, int32_t iy) {
    const SbuffPoint_t p = sbufftest::Record(0.5 * ix, 0.5 * iy, 0, ix, iy);
    ASSERT_EQ(SbuffLineAdd(SbuffLine(column ? buf->colLines2 : buf->rowLines2, line), &p), ERR_OK);
  };
  add(a.get(), true, 3, 3, 4);   // shared
  add(b.get(), true, 3, 3, 4);
  add(a.get(), true, 3, 3, 7);   // a only
  add(b.get(), true, 4, 3, 7);   // same indices, another line: not shared
  add(a.get(), false, 2, 6, 2);  // shared on a row
  add(b.get(), false, 2, 6, 2);
  add(b.get(), false, 2, 1, 2);  // b only
  ASSERT_EQ(TahScanRemoveSharedCrossings(a.get(), b.get()), ERR_OK);
  // The first buffer keeps its column crossing (3,7). The second keeps the same indices on column
  // 4 and its own row crossing (1,2), so a pair counts as shared only when the line agrees as
  // well.
  EXPECT_EQ(sbufftest::TotalRecords(a->colLines2) + sbufftest::TotalRecords(a->rowLines2), 1);
  EXPECT_EQ(sbufftest::TotalRecords(b->colLines2) + sbufftest::TotalRecords(b->rowLines2), 2);
  EXPECT_EQ(SbuffIy(SbuffNodePoint(SbuffLine(a->colLines2, 3)->nodes)), 7);
  // The third buffer covers 4 x 5 instead of 5 x 5 at the same spacing, so its lines do not
  // correspond to those of the first.
  EXPECT_EQ(TahScanRemoveSharedCrossings(a.get(), c.get()), ERR_BAD_ARG);
  sbufftest::SbuffPtr bare = sbufftest::NewSbuff();
  ASSERT_EQ(SbuffSetup(0, &s.setup, 0.5, &box, bare.get()), ERR_OK);
  EXPECT_EQ(TahScanRemoveSharedCrossings(a.get(), bare.get()), ERR_BAD_ARG);
  EXPECT_EQ(TahScanRemoveSharedCrossings(nullptr, b.get()), ERR_BAD_ARG);
}

// ---- Runs of one edge kind -------------------------------------------------------

// A counter-clockwise 10 x 10 square whose bottom side starts at a wall
// vertex (kind 1): the segment kind is its start vertex's.
Trace_t* MoreWallBottomSquare(double x0, double y0, double z = 0.0) {
  Trace_t* t = PolylineTrace(MoreSquare(x0, y0, x0 + 10, y0 + 10, true, z));
  // The ring's head is the first point of MoreSquare, the corner where the bottom side begins, so
  // this one flag marks that side alone.
  TraceNodeVertex(t->nodes)->flags = TRACE_VF_KIND1;
  return t;
}

TEST(TahScanOffsetRuns, OffsetsTheWallRunAndRejoinsTheRest) {
  Trace_t* t = MoreWallBottomSquare(0, 0);
  struct Case {
    int32_t side;
    double distance, area, bottomY;
  };
  // Right of travel is outside a counter-clockwise square; left inside.
  for (const Case& c : std::vector<Case>{{0, 1.0, 110.0, -1.0}, {1, 1.0, 90.0, 1.0}, {0, 2.5, 125.0, -2.5}}) {
    Trace_t* out = nullptr;
    ASSERT_EQ(TahScanOffsetRuns(TRACE_VF_KIND1, c.side, c.distance, 1e-4, t, &out), ERR_OK);
    const PointRun pts = TracePoints(out);
    EXPECT_NE(TraceIsClosedXY(out), 0);
    EXPECT_NEAR(MoreShoelace(pts), c.area, 1e-6) << c.side << " " << c.distance;
    int onOffset = 0;
    for (const Vec3_t& p : pts) onOffset += std::fabs(p.y - c.bottomY) < 1e-9 ? 1 : 0;
    // Both ends of the moved side have to lie on the new line; more points on it are allowed.
    EXPECT_GE(onOffset, 2);
    // The other sides are untouched.
    int corners = 0;
    for (const Vec3_t& p : pts) corners += (std::fabs(p.y - 10) < 1e-12 && (p.x == 0 || p.x == 10)) ? 1 : 0;
    EXPECT_EQ(corners, 2);
    RingDestroy(&out);
  }
  // Without a vertex of the kind: a copy.
  Trace_t* out = nullptr;
  ASSERT_EQ(TahScanOffsetRuns(TRACE_VF_KIND2, 0, 1.0, 1e-4, t, &out), ERR_OK);
  ExpectPoints(TracePoints(out), TracePoints(t));
  RingDestroy(&out);
  // Bad input.
  EXPECT_EQ(TahScanOffsetRuns(0, 0, 1.0, 1e-4, t, &out), ERR_BAD_ARG);
  EXPECT_EQ(TahScanOffsetRuns(1, 0, std::nan(""), 1e-4, t, &out), ERR_BAD_ARG);
  EXPECT_EQ(TahScanOffsetRuns(1, 0, 1.0, 0.0, t, &out), ERR_BAD_ARG);
  EXPECT_EQ(TahScanOffsetRuns(1, 0, 1.0, 1e-4, nullptr, &out), ERR_BAD_ARG);
  Trace_t* single = PolylineTrace({{0, 0, 0}});
  EXPECT_EQ(TahScanOffsetRuns(1, 0, 1.0, 1e-4, single, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
  RingDestroy(&single);
  RingDestroy(&t);
}

TEST(TahScanOffsetLevelRuns, RejectsAnOffsetThatCrossesAnotherContourOrLeavesTheContainment) {
  // Level 1: two squares 0.5 apart, the upper one's wall side facing the
  // lower: offset by 1 outward it would cross it. Level 2: the same square
  // alone. Level 3: alone, but the containment ends 0.5 below it.
  TahLevel_t* levels = nullptr;
  for (double z : {3.0, 2.0, 1.0}) BsListAppendTyped(TahLevelCreate(z), &levels);
  TahLevel_t* l1 = levels;
  TahLevel_t* l2 = TahLevelNext(l1);
  TahLevel_t* l3 = TahLevelNext(l2);
  ASSERT_EQ(TraceListAppend(MoreWallBottomSquare(0, 0, 3), &l1->traces), ERR_OK);
  // Its top is at -0.5, so a wall side moved from 0 to -1 would run into it. None of its own
  // vertices is marked as wall here, so it is only an obstacle.
  AppendPolyline(MoreSquare(0, -10.5, 10, -0.5, true, 3), &l1->traces);
  ASSERT_EQ(TraceListAppend(MoreWallBottomSquare(0, 0, 2), &l2->traces), ERR_OK);
  ASSERT_EQ(TraceListAppend(MoreWallBottomSquare(0, 0, 1), &l3->traces), ERR_OK);
  int32_t replaced = -1;
  ASSERT_EQ(TahScanOffsetLevelRuns(TRACE_VF_KIND1, 0, 1.0, 1e-4, nullptr, levels, &replaced), ERR_OK);
  // Levels 2 and 3 are replaced. No containment is passed in this call, so nothing limits the
  // square on level 3.
  EXPECT_EQ(replaced, 2);
  EXPECT_NEAR(MoreShoelace(TracePoints(l1->traces->trace)), 100.0, 1e-9);
  EXPECT_NEAR(MoreShoelace(TracePoints(l2->traces->trace)), 110.0, 1e-6);
  EXPECT_NEAR(MoreShoelace(TracePoints(l3->traces->trace)), 110.0, 1e-6);
  // Once more against a containment that reaches 0.5 below the squares:
  // the offsets 1 below leave it.
  const std::vector<PointRun> inside{MoreSquare(-5, -0.5, 15, 15)};
  MoreNest containment(inside);
  TahLevel_t* again = nullptr;
  BsListAppendTyped(TahLevelCreate(1.0), &again);
  ASSERT_EQ(TraceListAppend(MoreWallBottomSquare(0, 0, 1), &again->traces), ERR_OK);
  ASSERT_EQ(TahScanOffsetLevelRuns(TRACE_VF_KIND1, 0, 1.0, 1e-4, containment.nest, again, &replaced), ERR_OK);
  EXPECT_EQ(replaced, 0);
  // Moving by 0.25 puts the side at -0.25, still above the containment's edge at -0.5. It starts
  // from the same square, because the refused offset of 1 before it left the contour in place.
  ASSERT_EQ(TahScanOffsetLevelRuns(TRACE_VF_KIND1, 0, 0.25, 1e-4, containment.nest, again, &replaced), ERR_OK);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(TahScanOffsetLevelRuns(TRACE_VF_KIND1, 0, 1.0, 1e-4, nullptr, nullptr, &replaced), ERR_BAD_ARG);
  TahFreeLevels(&levels);
  TahFreeLevels(&again);
}

// ---- Pass groups -----------------------------------------------------------------

TraceListListNode_t* MoreGroup(const std::vector<PointRun>& passes) {
  TraceListNode_t* list = nullptr;
  for (const PointRun& p : passes) AppendPolyline(p, &list);
  TraceListListNode_t* groups = nullptr;
  // The list is passed by address and its traces go over to the group, so it is not freed here;
  // the caller frees the groups.
  EXPECT_EQ(TraceListGroupAppend(&list, &groups), ERR_OK);
  return groups;
}

TEST(TahScanCloseGroupLoops, ACutFromTheLastPointBackToTheFirst) {
  TraceListListNode_t* groups = MoreGroup({{{0, 0, 1}, {5, 0, 1}}, {{5, 1, 1}, {0, 1, 1}}});
  TraceListListNode_t* closed = MoreGroup({{{0, 0, 1}, {5, 0, 1}, {0, 0, 1}}});
  BsListAppendListTyped(closed, &groups);
  ASSERT_EQ(TahScanCloseGroupLoops(groups), ERR_OK);
  const std::vector<PointRun> first = ListPoints(groups->traces);
  ASSERT_EQ(first.size(), 3u);
  // The second pass ends at (0,1) and the first begins at (0,0), so the closing move runs from the
  // end of the whole group to its start, not to the start of the last pass.
  ExpectPoints(first[2], {{0, 1, 1}, {0, 0, 1}});
  EXPECT_EQ(TraceListPrev(groups->traces)->segmentCode, PATH_SEG_CUT);
  EXPECT_EQ(ListPoints(static_cast<TraceListListNode_t*>(groups->next)->traces).size(), 1u);  // already closed
  TraceListListFree(&groups);
  EXPECT_EQ(TahScanCloseGroupLoops(nullptr), ERR_OK);
}

TEST(TahScanLinkGroupPasses, EveryLoopOfThePassTreeIsLinkedIntoTheGroups) {
  OwnedTraceList loops;
  for (int k = 0; k < 3; ++k) AppendPolyline(MoreSquare(k, k, 10 - k, 10 - k), &loops.l);
  TraceNestNode_t* tree = nullptr;
  ASSERT_EQ(TraceNestFromList(loops.l, &tree), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&tree), ERR_OK);
  // The tree owns its loops: the linking takes them into the groups.
  for (TraceListNode_t* n = loops.l;;) {
    // Only the pointers are cleared; the list nodes stay with the list and go with it. With the
    // pointers still set, the list would free traces that have passed to the groups.
    n->trace = nullptr;
    n = TraceListNext(n);
    if (n == loops.l) break;
  }
  Trace_t* contour = PolylineTrace(MoreSquare(-1, -1, 11, 11));
  TraceListListNode_t* groups = nullptr;
  ASSERT_EQ(TahScanLinkGroupPasses(2.0, contour, tree, &groups), ERR_OK);
  // Every loop's length is cut once; links come on top.
  double loopLength = 0.0;
  for (const PointRun& p : GroupPassPoints(groups)) {
    // Picks out whole squares by their five points with equal ends, so link moves between the
    // loops do not add to the length.
    if (p.size() == 5 && p.front().x == p.back().x && p.front().y == p.back().y) {
      for (size_t i = 0; i + 1 < p.size(); ++i) loopLength += std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
    }
  }
  // The perimeters of the squares with sides 10, 8 and 6. A loop left out or cut twice would
  // change the sum.
  EXPECT_NEAR(loopLength, 40.0 + 32.0 + 24.0, 1e-9);
  EXPECT_EQ(TahScanLinkGroupPasses(2.0, nullptr, tree, &groups), ERR_BAD_ARG);
  EXPECT_EQ(TahScanLinkGroupPasses(2.0, contour, nullptr, &groups), ERR_BAD_ARG);
  TraceListListFree(&groups);
  // Unlike the other nests here, this one is freed together with its traces, because the list's
  // pointers were cleared above and no longer cover what the tree may still hold.
  TraceNestFreeWithTraces(&tree);
  RingDestroy(&contour);
}

TEST(TahScanProjectGroups, PassesLandOnThePartAndGroupsRisingAboveTheTopGo) {
  meshtest::GeomPtr plate = sbufftest::Plate(-20, -20, 20, 20, 2.0);
  sbufftest::SetupPtr setup = sbufftest::MakeSetup(plate.get(), 1.0, 0.01);
  ASSERT_NE(setup, nullptr);
  // The plate lies at z = 2, so one limit is above it and one below. The passes start at z = 8 and
  // must drop onto the plate in the first case.
  for (double top : {10.0, 1.0}) {
    TraceListListNode_t* groups = MoreGroup({{{-5, 0, 8}, {5, 0, 8}}, {{5, 3, 8}, {-5, 3, 8}}});
    ASSERT_EQ(TahScanProjectGroups(nullptr, -100.0, top, setup.get(), &groups), ERR_OK);
    if (top < 2.0) {
      // The group was removed by the call and the handle set to null, so there is nothing to free
      // before going on.
      EXPECT_EQ(groups, nullptr);  // the plate lies above the top limit
      continue;
    }
    const std::vector<PointRun> passes = GroupPassPoints(groups);
    ASSERT_EQ(passes.size(), 2u);
    for (const PointRun& p : passes) {
      ASSERT_GE(p.size(), 2u);
      for (const Vec3_t& q : p) EXPECT_NEAR(q.z, 2.0, 1e-6);
    }
    TraceListListFree(&groups);
  }
  TraceListListNode_t* groups = nullptr;
  EXPECT_EQ(TahScanProjectGroups(nullptr, std::nan(""), 1.0, setup.get(), &groups), ERR_BAD_ARG);
  EXPECT_EQ(TahScanProjectGroups(nullptr, 0.0, 1.0, nullptr, &groups), ERR_BAD_ARG);
  EXPECT_EQ(TahScanProjectGroups(nullptr, 0.0, 1.0, setup.get(), nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TahScanProjectGroups(nullptr, 0.0, 1.0, setup.get(), &groups), ERR_OK);  // nothing to project
}

TEST(TahScanMoveInsideHoles, TheHolesInsideTheContourLeaveTheRegion) {
  OwnedTraceList l;
  AppendPolyline(MoreSquare(0, 0, 30, 10), &l.l);
  AppendPolyline(MoreSquare(1, 1, 4, 4, false), &l.l);
  AppendPolyline(MoreSquare(5, 1, 9, 9, false), &l.l);
  AppendPolyline(MoreSquare(20, 1, 25, 5, false), &l.l);
  TraceNestNode_t* nest = nullptr;
  ASSERT_EQ(TraceNestFromList(l.l, &nest), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
  ASSERT_EQ(BsListCount(nest->children), 3);
  // Surrounds the holes 1..4 and 5..9 but ends at x = 10, well short of the one starting at x =
  // 20.
  Trace_t* contour = PolylineTrace(MoreSquare(0.5, 0.5, 10, 9.5));
  TraceNestNode_t* out = nullptr;
  ASSERT_EQ(TahScanMoveInsideHoles(contour, nest, &out), ERR_OK);
  EXPECT_EQ(BsListCount(out), 2);
  ASSERT_EQ(BsListCount(nest->children), 1);
  // The hole left behind is the 5 x 4 one, which is outside the contour.
  EXPECT_NEAR(MoreShoelace(TracePoints(nest->children->boundary)), 20.0, 1e-9);
  EXPECT_EQ(TahScanMoveInsideHoles(nullptr, nest, &out), ERR_BAD_ARG);
  // The moved holes are no longer reached from the nest, so both rings have to be freed. The
  // traces themselves still belong to the list.
  TraceNestFree(&out);
  TraceNestFree(&nest);
  RingDestroy(&contour);
}

TEST(TahScanFilterCovered, ARegionStaysOnlyWhenEveryTraceOfItStays) {
  // A plate at z 2: a trace at the plate's height is free, one below it is
  // under material. Region A (frame and hole at 2) stays whole; region B
  // (frame at 0) goes; region C (frame at 2, hole at 0) goes whole.
  meshtest::GeomPtr plate = sbufftest::Plate(-50, -50, 80, 50, 2.0);
  sbufftest::SetupPtr setup = sbufftest::MakeSetup(plate.get(), 1.0, 0.01);
  ASSERT_NE(setup, nullptr);
  OwnedTraceList l;
  AppendPolyline(MoreSquare(0, 0, 10, 10, true, 2), &l.l);
  AppendPolyline(MoreSquare(3, 3, 7, 7, false, 2), &l.l);
  AppendPolyline(MoreSquare(20, 0, 30, 10, true, 0), &l.l);
  AppendPolyline(MoreSquare(40, 0, 50, 10, true, 2), &l.l);
  AppendPolyline(MoreSquare(43, 3, 47, 7, false, 0), &l.l);
  ASSERT_EQ(TahScanFilterCovered(setup.get(), &l.l), ERR_OK);
  const std::vector<PointRun> got = ListPoints(l.l);
  ASSERT_EQ(got.size(), 2u);
  for (const PointRun& p : got) {
    // Regions B and C start at x = 20 and x = 40, so a start below 11 can only be the frame or the
    // hole of region A.
    EXPECT_LT(p.front().x, 11.0);
    EXPECT_DOUBLE_EQ(p.front().z, 2.0);
  }
  OwnedTraceList empty;
  EXPECT_EQ(TahScanFilterCovered(setup.get(), &empty.l), ERR_OK);
}

}  // namespace

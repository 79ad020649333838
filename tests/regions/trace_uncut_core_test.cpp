// Uncut cores of an insert cutter: lenses between close tool positions,
// move outlines, the cores a path and its enclosing paths leave, judged by
// the lens formula and by sampling which points no move cuts.
#include "regions/TRACEUncutCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/bslist.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kPi = 3.141592653589793;

// A failed call is recorded by EXPECT_EQ but still returns 0, which matches neither 1 nor -1, so
// the caller's own comparison fails as well.
int32_t OrientationOf(const Trace_t* t) {
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  return o;
}

// The area comes back positive for clockwise traces too: the lens test expects orientation -1
// together with a positive area.
double AreaOf(const Trace_t* t) {
  double a = 0;
  EXPECT_EQ(TraceArea(t, &a), ERR_OK);
  return a;
}

// Sums magnitudes round the circular list, so a hole would add to the total and an overlap would
// count twice. The null check must come first because the do loop reads the head before it tests
// anything.
double ListArea(const TraceListNode_t* l) {
  double sum = 0;
  if (l == nullptr) return 0;
  const TraceListNode_t* n = l;
  do {
    sum += AreaOf(n->trace);
    n = TraceListNext(n);
  } while (n != l);
  return sum;
}

// The area common to two disks of radius c whose centres are d apart.
double LensArea(double c, double d) {
  // Beyond 2c the disks are apart. The early return also keeps the acos argument below 1 and the
  // root's argument positive.
  if (d >= 2 * c) return 0;
  // With c = 2 and d = 1 this is 8 acos(0.25) - 0.5 sqrt(15), about 8.61. With d = 0 it becomes pi
  // c², the whole disk.
  return 2 * c * c * std::acos(d / (2 * c)) - d / 2 * std::sqrt(4 * c * c - d * d);
}

TEST(TraceUncutLens, ClockwiseLensOfTheFormulasAreaOrNothing) {
  const double c = 1.5;
  // Zero distance expects the full disk, not an empty result. At 2.999 the lens is a sliver of
  // about 5e-5, far below the area tolerance, so that row really tests that a clockwise lens is
  // still returned.
  for (const double d : {0.0, 0.3, 1.0, 2.0, 2.9, 2.999, 3.0 + 1e-9, 4.0}) {
    SCOPED_TRACE(d);
    // (0.6, 0.8) is a unit vector, so the centres are exactly d apart in XY. The heights differ by
    // 7 to show that the distance ignores z and that the lens takes the first point's height.
    const Vec3_t p{1, 1, -2}, q{1 + d * 0.6, 1 + d * 0.8, 5};
    OwnedTraceList out;
    ASSERT_EQ(TraceUncutLens(&p, &q, c, &out.l), ERR_OK);
    const double want = LensArea(c, d);
    if (want <= 1e-6) {
      EXPECT_EQ(out.l, nullptr);
      continue;
    }
    ASSERT_NE(out.l, nullptr);
    // A ring of one node links to itself, so this proves there is a single lens.
    EXPECT_EQ(TraceListNext(out.l), out.l);
    EXPECT_EQ(OrientationOf(out.l->trace), -1);
    EXPECT_NEAR(AreaOf(out.l->trace), want, 1e-3);
    for (const Vec3_t& v : TracePoints(out.l->trace)) EXPECT_DOUBLE_EQ(v.z, -2);
  }
}

TEST(TraceUncutMoveShapes, CounterClockwiseOutlineAndLensWhenClose) {
  const double r = 2, c = 1.5;
  struct Row {
    double d;
    int shapes;
  };
  // With c = 1.5 the core disks part at 3. A move of 5e-7 yields no shapes at all, and at 3 - 5e-7
  // the overlap is too thin to give a lens, so the outline stands alone.
  const std::vector<Row> rows = {{5e-7, 0}, {1.0, 2}, {2.9, 2}, {3.0 - 5e-7, 1}, {5.0, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.d);
    const Vec3_t p{0, 0, 0}, q{row.d, 0, 0};
    OwnedTraceList out;
    ASSERT_EQ(TraceUncutMoveShapes(&p, &q, r, c, &out.l), ERR_OK);
    const std::vector<PointRun> got = ListPoints(out.l);
    ASSERT_EQ(static_cast<int>(got.size()), row.shapes);
    if (row.shapes == 0) continue;
    EXPECT_EQ(OrientationOf(out.l->trace), 1);
    // The outline is two half disks of radius r joined by a rectangle 2r by d. For d = 1 that is 4
    // pi + 4, about 16.57.
    EXPECT_NEAR(AreaOf(out.l->trace), kPi * r * r + 2 * r * row.d, 1e-3);
    if (row.shapes == 2) {
      EXPECT_EQ(OrientationOf(TraceListNext(out.l)->trace), -1);
    }
  }
}

// The sampled uncut area of a path: points in some move's lens that no
// move cuts (within r of the move and not in both of its core disks).
double SampledCoreArea(const PointRun& path, double r, double rho, double step) {
  // The box grows by rho and not by r, because a lens lies within rho of both its positions and
  // nothing outside can count.
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (const Vec3_t& p : path) {
    minX = std::fmin(minX, p.x - rho);
    minY = std::fmin(minY, p.y - rho);
    maxX = std::fmax(maxX, p.x + rho);
    maxY = std::fmax(maxY, p.y + rho);
  }
  double area = 0;
  // Samples sit at cell centres, and each one that counts adds the area of its whole cell.
  for (double x = minX + step / 2; x < maxX; x += step)
    for (double y = minY + step / 2; y < maxY; y += step) {
      bool inLens = false, cut = false;
      for (size_t i = 0; i + 1 < path.size(); ++i) {
        const Vec3_t& a = path[i];
        const Vec3_t& b = path[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        // A move without length would divide by zero below, and its two coinciding disks would
        // count as a full core.
        if (len2 < 1e-12) continue;
        const bool core = std::hypot(x - a.x, y - a.y) <= rho && std::hypot(x - b.x, y - b.y) <= rho;
        inLens = inLens || core;
        double t = ((x - a.x) * dx + (y - a.y) * dy) / len2;
        // Clamping t to 0..1 measures the distance to the move itself and not to its endless line.
        t = std::fmax(0, std::fmin(1, t));
        // A move spares points in its own lens but cuts those in another move's lens. The loop
        // therefore has to look at the whole path before a point can be judged.
        if (!core && std::hypot(x - a.x - t * dx, y - a.y - t * dy) <= r) cut = true;
      }
      if (inLens && !cut) area += step * step;
    }
  return area;
}

// Short random zigzags against the sampled judge.
TEST(TraceUncutCoreLenses, RandomShortPathsAgainstSampling) {
  std::mt19937 rng(73);
  // Lengths run past 2 rho = 3, so some moves may have no lens, while turns of up to 2.5 radians
  // can fold the path back over earlier lenses.
  std::uniform_real_distribution<double> stepLen(0.3, 4.0), turn(-2.5, 2.5);
  const double r = 2, rho = 1.5;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    PointRun path{{0, 0, 0}};
    double heading = 0;
    const int moves = 1 + round % 4;
    for (int i = 0; i < moves; ++i) {
      heading += turn(rng);
      const double s = stepLen(rng);
      path.push_back({path.back().x + s * std::cos(heading), path.back().y + s * std::sin(heading), 0});
    }
    Trace_t* t = PolylineTrace(path);
    OwnedTraceList out;
    ASSERT_EQ(TraceUncutCoreLenses(t, r, rho, &out.l), ERR_OK);
    const double step = 0.02;
    const double want = SampledCoreArea(path, r, rho, step);
    const double got = ListArea(out.l);
    // The slack covers cells straddling the outline. An expected area of 4 allows a difference of
    // 0.25.
    EXPECT_NEAR(got, want, 0.05 + 0.05 * want) << "moves " << moves;
    RingDestroy(&t);
  }
}

TEST(TraceUncutCoreLenses, ALaterMoveSweepsALensAwayUnlessItIsInItsOwnLens) {
  const double r = 3, rho = 2;
  struct Row {
    const char* name;
    PointRun path;
    double area;
  };
  // In the second row the long move starts at (1, 0) with reach 3, while the first lens spans x
  // from -1 to 2, so it is swept whole. Going back gives the same lens again: neither move cuts
  // it, and it must be counted once. In the last row the distance 5 exceeds 2 rho = 4.
  const std::vector<Row> rows = {
      {"one move", {{0, 0, 0}, {1, 0, 0}}, LensArea(2, 1)},
      {"far second move", {{0, 0, 0}, {1, 0, 0}, {10, 0, 0}}, 0},
      {"back again", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, LensArea(2, 1)},
      {"positions too far apart", {{0, 0, 0}, {5, 0, 0}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Trace_t* t = PolylineTrace(row.path);
    OwnedTraceList out;
    ASSERT_EQ(TraceUncutCoreLenses(t, r, rho, &out.l), ERR_OK);
    EXPECT_NEAR(ListArea(out.l), row.area, 1e-3);
    RingDestroy(&t);
  }
}

TEST(TraceUncutMergeRegions, OverlapsBecomeOneOutlineAndHolesGo) {
  OwnedTraceList list;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 4, 4), &list.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(2, 2, 6, 6), &list.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(10, 0, 20, 10), &list.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(12, 2, 14, 4), &list.l), ERR_OK);
  ASSERT_EQ(TraceUncutMergeRegions(&list.l), ERR_OK);
  ASSERT_EQ(ListPoints(list.l).size(), 2u);
  // The first two squares share a 2 by 2 corner, so their union is 16 + 16 - 4 = 28. The small
  // square inside the big one vanishes and leaves 100.
  EXPECT_NEAR(ListArea(list.l), 28.0 + 100.0, 1e-9);
}

// Nodes of paths: top ring A, B; A encloses C.
struct PathTree {
  OwnedTraceList traces;
  TraceNestNode_t* ring = nullptr;
  // Indexed like the paths given to the constructor. The pointers stay usable after Nest, which
  // moves nodes without freeing them.
  std::vector<TraceNestNode_t*> nodes;
  explicit PathTree(const std::vector<PointRun>& paths) {
    for (const PointRun& p : paths) AppendPolyline(p, &traces.l);
    EXPECT_EQ(TraceNestFromList(traces.l, &ring), ERR_OK);
    TraceNestNode_t* n = ring;
    do {
      nodes.push_back(n);
      n = TraceNestNext(n);
    } while (n != ring);
  }
  // The node becomes the only child of the parent.
  void Nest(int child, int parent) {
    // Removal may change the head of the ring, so it works on a copy of the base type and the
    // result is stored back. The child must still be in the top ring.
    BsListNode_t* head = ring;
    EXPECT_EQ(BsListRemove(nodes[child], &head), ERR_OK);
    ring = static_cast<TraceNestNode_t*>(head);
    // This overwrites the parent's children, so nest at most one child under a parent.
    nodes[parent]->children = nodes[child];
  }
  // The body runs before the members are destroyed, so the nodes go while their traces still
  // exist.
  ~PathTree() { TraceNestFree(&ring); }
};

TEST(TraceUncutCoreRegions, FirstLeafWhoseCoresSurviveItsAncestors) {
  MillSize s;
  // Radius 3 less an insert width of 1 gives a core radius of 2, the value passed to LensArea
  // below.
  s.diameter = 6;
  s.inserts = 1;
  s.insertWidth = 1;
  MToolPtr tool = MakeMill(s);
  const PointRun shortMove = {{0, 0, 0}, {1, 0, 0}};
  const PointRun sweeping = {{-10, 0, 0}, {10, 0, 0}};
  const PointRun elsewhere = {{40, 0, 0}, {41.5, 0, 0}};
  const PointRun third = {{80, 0, 0}, {81, 0, 0}};
  // The first leaf lies in a path that sweeps its core away; the next
  // leaf's core stays; the third is not looked at.
  PathTree tree({sweeping, shortMove, elsewhere, third});
  tree.Nest(1, 0);
  OwnedTraceList out;
  // Puts an old path in the list to show that the call replaces its contents.
  AppendPolyline({{0, 0, 0}, {1, 1, 0}}, &out.l);
  ASSERT_EQ(TraceUncutCoreRegions(tree.ring, tool.get(), &out.l), ERR_OK);
  ASSERT_NE(out.l, nullptr);
  EXPECT_NEAR(ListArea(out.l), LensArea(2, 1.5), 1e-3);
  Box_t box{};
  TraceBox(out.l->trace, &box);
  // The expected lens spans x from 39.5 to 42. The third path's core would lie near 80.
  EXPECT_GT(box.min[0], 35);
  EXPECT_LT(box.max[0], 45);

  // Without inserts nothing, the list emptied.
  s.inserts = 0;
  s.insertWidth = 0;
  MToolPtr plain = MakeMill(s);
  // The list still holds the lens from the call above, so a null result shows that it was emptied.
  ASSERT_EQ(TraceUncutCoreRegions(tree.ring, plain.get(), &out.l), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  ASSERT_EQ(TraceUncutCoreRegions(tree.ring, nullptr, &out.l), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  // An insert wider than the radius.
  MToolPtr odd = MakeMill(s);
  // Set on the finished tool: the core radius would be 3 - 3.5 = -0.5, which is refused.
  odd->inserts = 1;
  odd->insertWidth = 3.5;
  EXPECT_EQ(TraceUncutCoreRegions(tree.ring, odd.get(), &out.l), ERR_BAD_ARG);
  EXPECT_EQ(out.l, nullptr);
}

// An enclosing path whose move sweeps over half a core: the other half
// stays, as sampling says.
TEST(TraceUncutCoreRegions, AnEnclosingMoveOverPartOfACoreLeavesTheRest) {
  MillSize s;
  s.diameter = 6;
  s.inserts = 1;
  s.insertWidth = 1;
  MToolPtr tool = MakeMill(s);
  // The enclosing move cuts what lies within 3 of y, so the lens keeps its part below 1, 0.5 and
  // -0.5 in turn. Its height runs from about -1.94 to 1.94, so each row cuts through it.
  for (const double y : {4.0, 3.5, 2.5}) {
    SCOPED_TRACE(y);
    PathTree tree({{{-10, y, 0}, {10, y, 0}}, {{0, 0, 0}, {1, 0, 0}}});
    tree.Nest(1, 0);
    OwnedTraceList out;
    ASSERT_EQ(TraceUncutCoreRegions(tree.ring, tool.get(), &out.l), ERR_OK);
    // Points of the lens (within 2 of both positions) farther than 3 from
    // the enclosing move's line.
    const double step = 0.01;
    double want = 0;
    for (double px = -1; px < 2; px += step)
      for (double py = -2; py < 2; py += step) {
        const double x = px + step / 2, yy = py + step / 2;
        // The line stands for the move here because its ends at x = -10 and 10 lie far beyond the
        // lens.
        if (std::hypot(x, yy) <= 2 && std::hypot(x - 1, yy) <= 2 && std::fabs(yy - y) > 3) want += step * step;
      }
    // Keeps the comparison meaningful: an empty result could pass the tolerance of 0.05 if the
    // expected area were tiny.
    EXPECT_GT(want, 0.5);
    EXPECT_NEAR(ListArea(out.l), want, 0.05);
  }
}

TEST(TraceUncutFindParent, NodeWhoseChildRingBeginsWithIt) {
  PathTree tree({{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {3, 0, 0}}, {{4, 0, 0}, {5, 0, 0}}});
  tree.Nest(2, 1);
  TraceNestNode_t* parent = nullptr;
  TraceUncutFindParent(tree.ring, tree.nodes[2], &parent);
  EXPECT_EQ(parent, tree.nodes[1]);
  TraceNestNode_t* none = nullptr;
  TraceUncutFindParent(tree.ring, tree.nodes[0], &none);
  EXPECT_EQ(none, nullptr);
  ArrayPtr_t* leaves = nullptr;
  ASSERT_EQ(ArrayPtrCreate(10, 10, &leaves), ERR_OK);
  // Node 1 has a child and is therefore no leaf. Its child takes its place in the order, after
  // node 0.
  ASSERT_EQ(TraceUncutCollectLeaves(tree.ring, leaves), ERR_OK);
  ASSERT_EQ(ArrayPtrCount(leaves), 2);
  EXPECT_EQ(ArrayPtrAt(leaves, 0), tree.nodes[0]);
  EXPECT_EQ(ArrayPtrAt(leaves, 1), tree.nodes[2]);
  ArrayPtrFree(leaves);
}

TEST(TraceUncutPointInLens, InsideTheFirstAndNotTheSecond) {
  OwnedTraceList one, two;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &one.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &two.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 5, 5), &two.l), ERR_OK);
  struct Row {
    Vec3_t p;
    const TraceListNode_t* list;
    int32_t want;
  };
  // (2, 2) lies in both squares of the second list and gives 0, while (7, 7) lies in the first
  // alone and gives 1. A null list gives 0 without an error.
  const std::vector<Row> rows = {{{7, 7, 0}, one.l, 1}, {{12, 7, 0}, one.l, 0}, {{7, 7, 0}, two.l, 1},
                                 {{2, 2, 0}, two.l, 0}, {{2, 2, 0}, one.l, 1}, {{2, 2, 0}, nullptr, 0}};
  for (const Row& row : rows) {
    // Starts at -1 so that a result never written differs from 0.
    int32_t in = -1;
    ASSERT_EQ(TraceUncutPointInLens(&row.p, row.list, &in), ERR_OK);
    EXPECT_EQ(in, row.want) << row.p.x << ", " << row.p.y;
  }
}

}  // namespace

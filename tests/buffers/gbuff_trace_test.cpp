// Boundary tracing over cell flags: a classified disc, a saddle with
// heights, a cell crossed on three sides, windows, skipped cells, and the
// cell stepping rules.
#include "buffers/GBUFFTrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/progress.h"
#include "buffers/GbuffFill.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_height_part.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

struct GbuffDeleter {
  void operator()(Gbuff_t* g) const { GbuffFree(&g); }
};
using GbuffPtr = std::unique_ptr<Gbuff_t, GbuffDeleter>;

// With step 1 from 0, node indices and coordinates are the same numbers, so the shapes in the
// tests can be read directly as nodes. Without the heights flag the buffer gets its cell words but
// no heights.
GbuffPtr Buffer(int32_t n, bool heights) {
  Gbuff_t* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  const GbuffRange_t r{0, n - 1.0, 0, n - 1.0, 0, 0};
  EXPECT_EQ(GbuffSetup(heights ? GBUFF_LAYER_HEIGHTS : GBUFF_LAYER_CELLS, nullptr, &r, 0, 1, 1e-3, gb), ERR_OK);
  // Each word is set to the valid bit alone. With nothing invalid or marked, the class bit by
  // itself decides where a boundary runs.
  for (int32_t i = 0; i < gb->nx * gb->ny; ++i) gb->cellFlags[i] = GBUFF_CELL_VALID;
  return GbuffPtr(gb);
}

struct Disc {
  double cx, cy, r;
};

int32_t InDisc(void* ctx, Gbuff_t* gb, int32_t ix, int32_t iy) {
  const Disc* d = static_cast<const Disc*>(ctx);
  // The test is strict, so a node exactly on the circle counts as outside. The context is the Disc
  // that was handed to the tracer.
  return std::hypot(GbuffNodeX(gb, ix) - d->cx, GbuffNodeY(gb, iy) - d->cy) < d->r ? 1 : 0;
}

// The midpoint of the side, as a plain trace point.
int32_t SideMidpoint(void*, Gbuff_t* gb, int32_t ix, int32_t iy, int32_t side, Ring_t** ring) {
  const double x = GbuffNodeX(gb, ix), y = GbuffNodeY(gb, iy);
  // The table is indexed by side number: 1 at low y, 2 at high x, 3 at high y and 4 at low x.
  // Sides start at 1, so entry 0 is only filler.
  const Vec3_t mids[5] = {{0, 0, 0},
                          {x + gb->dx / 2, y, 0},
                          {x + gb->dx, y + gb->dy / 2, 0},
                          {x + gb->dx / 2, y + gb->dy, 0},
                          {x, y + gb->dy / 2, 0}};
  return TraceAddPoint(&mids[side], ring) == ERR_OK ? 1 : 0;
}

std::vector<Vec3_t> Points(const Trace_t* t) {
  std::vector<Vec3_t> out;
  const RingNode_t* first = RingFirstNode(t);
  // An open trace ends with a null next node, while a closed one comes back to its first node.
  // Both exits are needed, or a closed contour would loop for ever.
  for (const RingNode_t* n = first; n != nullptr;) {
    const TraceVertex_t* v = static_cast<const TraceVertex_t*>(n->payload);
    out.push_back({v->x, v->y, v->z});
    n = RingNodeNext(n);
    if (n == first) break;
  }
  return out;
}

double Area(const std::vector<Vec3_t>& p) {
  double a = 0;
  // The shoelace sum without a closing term, because a closed contour repeats its first point at
  // the end. The doubled point at the start adds nothing, as the product of a point with itself is
  // 0.
  for (size_t i = 0; i + 1 < p.size(); ++i) a += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
  return std::fabs(a) / 2;
}

// Exact comparison is sound here: the coordinates are whole or half numbers, so the same midpoint
// computed from two neighbouring cells gives the same bits.
bool Same(const Vec3_t& a, const Vec3_t& b) { return a.x == b.x && a.y == b.y; }

std::vector<std::vector<Vec3_t>> Contours(const TraceListNode_t* list) {
  std::vector<std::vector<Vec3_t>> out;
  for (const TraceListNode_t* n = list; n != nullptr;) {
    // Entries whose trace is null or empty are passed over, so emptied traces that stay in the
    // list are not counted as contours.
    if (n->trace != nullptr && RingCount(n->trace) > 0) out.push_back(Points(n->trace));
    n = TraceListNext(n);
    if (n == list) break;
  }
  return out;
}

TEST(GbuffTraceBoundary, ClassifiedDiscGivesOneClosedContour) {
  for (bool heights : {true, false}) {
    for (double r : {5.3, 12.7, 19.2}) {
      GbuffPtr gb = Buffer(48, heights);
      // The centre lies off the nodes, so the contour is not symmetric and ties on the circle are
      // unlikely to matter.
      Disc disc{23.4, 24.1, r};
      OwnedTraceList list;
      ASSERT_EQ(GbuffTraceClassBoundary(gb.get(), &disc, InDisc, nullptr, SideMidpoint, &list.l), ERR_OK);
      const auto contours = Contours(list.l);
      ASSERT_EQ(contours.size(), 1u) << r;
      const auto& c = contours[0];
      ASSERT_GE(c.size(), 4u);
      // The first point twice at the start and once more at the end.
      EXPECT_TRUE(Same(c[0], c[1]));
      EXPECT_TRUE(Same(c[0], c.back()));
      // The contour stays within about a step of the circle, so the area may differ by the
      // circumference times the step. For r = 5.3 that is 88 give or take 33.
      EXPECT_NEAR(Area(c), M_PI * r * r, 2 * M_PI * r * gb->step) << r;
    }
  }
}

TEST(GbuffTraceBoundary, ThePoolIsReusedAndOnlyNewContoursAreAdded) {
  GbuffPtr gb = Buffer(30, true);
  Disc disc{10, 10, 4};
  OwnedTraceList list;
  ASSERT_EQ(GbuffTraceClassBoundary(gb.get(), &disc, InDisc, nullptr, SideMidpoint, &list.l), ERR_OK);
  // The address is kept only for comparison. The second call gets the same list and must empty
  // this trace and fill it again, not append a second one.
  const Trace_t* first = list.l->trace;
  Disc other{20, 20, 3};
  ASSERT_EQ(GbuffTraceClassBoundary(gb.get(), &other, InDisc, nullptr, SideMidpoint, &list.l), ERR_OK);
  const auto contours = Contours(list.l);
  ASSERT_EQ(contours.size(), 1u);
  EXPECT_NEAR(Area(contours[0]), M_PI * 9, 2 * M_PI * 3);
  EXPECT_EQ(list.l->trace, first);  // the pool's trace carries the new contour
}

TEST(GbuffTraceBoundary, SaddleWithHeightsGivesTwoContours) {
  GbuffPtr gb = Buffer(10, true);
  struct Two {
    // Nodes (4, 4) and (5, 5) are opposite corners of one cell, so all four of its sides are
    // crossed and the walk has to choose how to pair them.
    static int32_t Fn(void*, Gbuff_t*, int32_t ix, int32_t iy) { return (ix == 4 && iy == 4) || (ix == 5 && iy == 5); }
  };
  OwnedTraceList list;
  ASSERT_EQ(GbuffTraceClassBoundary(gb.get(), nullptr, Two::Fn, nullptr, SideMidpoint, &list.l), ERR_OK);
  const auto contours = Contours(list.l);
  ASSERT_EQ(contours.size(), 2u);
  for (const auto& c : contours) {
    EXPECT_TRUE(Same(c.front(), c.back()));
    // The diamond's corners lie half a step from its node, so both diagonals are 1 and the area is
    // 1 * 1 / 2.
    EXPECT_NEAR(Area(c), 0.5, 1e-12);  // a diamond around one class node
  }
}

TEST(GbuffTraceBoundary, WindowGivesOpenContoursAndAbortGivesNone) {
  GbuffPtr gb = Buffer(40, true);
  Disc disc{20, 20, 12};
  // The disc reaches from x = 8 to 32 and the window ends at 18, so the walk is cut off on the
  // right and its two ends do not meet.
  const Box_t window{{0, 0, 0}, {18, 40, 0}};
  OwnedTraceList list;
  ASSERT_EQ(GbuffTraceBoundaryInWindow(gb.get(), &window, &disc, InDisc, nullptr, GbuffCrossClassMark, nullptr,
                                       SideMidpoint, &list.l),
            ERR_OK);
  const auto contours = Contours(list.l);
  ASSERT_EQ(contours.size(), 1u);
  EXPECT_FALSE(Same(contours[0].front(), contours[0].back()));
  // The bound leaves a few cells of slack past the window's edge at 18, but stays far below 32,
  // which a walk that ignored the window would reach.
  for (const Vec3_t& p : contours[0]) EXPECT_LE(p.x, 21.0);

  ProgressResetForTests();
  // The abort request is global state. It is reset before the request and again afterwards, since
  // otherwise later tests in the same process would stop early too.
  ProgressRequestAbort();
  OwnedTraceList none;
  EXPECT_EQ(GbuffTraceClassBoundary(gb.get(), &disc, InDisc, nullptr, SideMidpoint, &none.l), ERR_OK);
  EXPECT_EQ(none.l, nullptr);
  ProgressResetForTests();
}

TEST(GbuffTraceBoundary, SkippedCellsNeverStartButAreWalkedThrough) {
  GbuffPtr gb = Buffer(40, true);
  Disc disc{20, 20, 10};
  struct Left {
    // The limit arrives as the int64 value passed to the tracer beside this function, so 25 skips
    // the cells in columns 0 to 24.
    static int32_t Fn(int64_t limit, Gbuff_t*, int32_t ix, int32_t) { return ix < limit ? 1 : 0; }
  };
  OwnedTraceList list;
  ASSERT_EQ(GbuffTraceBoundary(gb.get(), nullptr, &disc, InDisc, 25, Left::Fn, nullptr, GbuffCrossClassMark, nullptr,
                               SideMidpoint, &list.l),
            ERR_OK);
  const auto contours = Contours(list.l);
  ASSERT_EQ(contours.size(), 1u);
  // Started right of x = 25, and still round the whole disc.
  EXPECT_GE(contours[0][0].x, 25.0);
  EXPECT_NEAR(Area(contours[0]), M_PI * 100, 2 * M_PI * 10);
  // Every skipped cell tested as a start carries the skip bit.
  EXPECT_NE(gb->cellFlags[GbuffIndex(gb.get(), 3, 3)] & GBUFF_CELL_SKIP, 0);
  // Everything skipped: no contour at all.
  OwnedTraceList none;
  // The grid has 40 nodes per axis, so a limit of 1000 covers each cell and there is nowhere to
  // start. That is a success with no contour, not an error.
  ASSERT_EQ(GbuffTraceBoundary(gb.get(), nullptr, &disc, InDisc, 1000, Left::Fn, nullptr, GbuffCrossClassMark,
                               nullptr, SideMidpoint, &none.l),
            ERR_OK);
  EXPECT_TRUE(Contours(none.l).empty());
}

TEST(GbuffTraceStep, ThreeCrossingSidesStopTheWalk) {
  GbuffPtr gb = Buffer(4, true);
  // The corners of cell (1, 1) are now class, plain, invalid, class, going round from (1, 1).
  // Sides 1, 2 and 3 each join differing corners and cross; side 4 joins two class nodes and does
  // not.
  gb->cellFlags[GbuffIndex(gb.get(), 1, 1)] |= GBUFF_CELL_CLASS;
  gb->cellFlags[GbuffIndex(gb.get(), 1, 2)] |= GBUFF_CELL_CLASS;
  gb->cellFlags[GbuffIndex(gb.get(), 2, 2)] &= ~GBUFF_CELL_VALID;
  int32_t side = 1;
  EXPECT_EQ(GbuffTraceStep(gb.get(), 1, 1, nullptr, nullptr, GbuffCrossClassMark, &side), 0);
  // The walk's state sits in bits 5 and 6 of the cell word, so it is masked and shifted down by 5
  // before it is compared.
  EXPECT_EQ((gb->cellFlags[GbuffIndex(gb.get(), 1, 1)] & GBUFF_CELL_VISITS) >> 5, GBUFF_WALK_CLOSED);
  int32_t start = 0;
  // The step above left the cell marked as closed. That has to go first, or the search for a start
  // side would judge an already visited cell.
  GbuffClearVisits(gb.get());
  EXPECT_EQ(GbuffCellStartSide(gb.get(), 1, 1, 0, nullptr, nullptr, GbuffCrossClassMark, &start), 0);
  EXPECT_EQ(start, 3);  // the highest crossing side
}

// Leaving by one side means entering the neighbour by the opposite one: 1 pairs with 3 and 2 with
// 4. From (1, 1) across side 2 the walk arrives in (2, 1) on side 4.
TEST(GbuffStepToNeighbour, AcrossEverySide) {
  GbuffPtr gb = Buffer(5, true);
  struct Case {
    int32_t ix, iy, side, rc, nx, ny, entry;
  };
  const Case cases[] = {
      {1, 1, 1, 1, 1, 0, 3}, {1, 1, 2, 1, 2, 1, 4}, {1, 1, 3, 1, 1, 2, 1}, {1, 1, 4, 1, 0, 1, 2},
      {0, 0, 1, 0, 0, -1, 3},  // leaves the grid
      {3, 3, 2, 0, 4, 3, 4},   // cells run to nx - 2
      {1, 1, 5, 0, 1, 1, 5},   // no such side: nothing moved
      {9, 1, 2, 0, 9, 1, 2},   // no such cell
  };
  for (const Case& c : cases) {
    int32_t ix = c.ix, iy = c.iy, side = c.side;
    // A step off the grid returns 0 but has already moved the indices, as (3, 3) to (4, 3) shows.
    // Callers must therefore look at the result before they use the indices.
    EXPECT_EQ(GbuffStepToNeighbour(gb.get(), &ix, &iy, &side), c.rc);
    EXPECT_EQ(ix, c.nx);
    EXPECT_EQ(iy, c.ny);
    EXPECT_EQ(side, c.entry);
  }
}

// Validity comes before the mark and the mark before the class. A class difference between two
// invalid or two marked nodes is thus no crossing, while one valid and one invalid node do cross.
TEST(GbuffCrossClassMark, RulesInOrder) {
  GbuffPtr gb = Buffer(3, true);
  struct Case {
    int32_t a, b, crosses;
  };
  const int32_t V = GBUFF_CELL_VALID, M = GBUFF_CELL_MARK, C = GBUFF_CELL_CLASS;
  const Case cases[] = {
      {0, 0, 0},          {C, C, 0},           {V | M | C, V | M, 0},  // both invalid; both marked
      {V | C, V, 1},      {V | C, V | C, 0},   {V, V, 0},
      {V, 0, 1},          {V | M, V, 1},       {C, 0, 0},
  };
  for (const Case& c : cases) {
    // Nodes (0, 0) and (1, 0) are the two ends of side 1 of cell (0, 0). Plain assignment clears
    // what the previous row left in them.
    gb->cellFlags[GbuffIndex(gb.get(), 0, 0)] = c.a;
    gb->cellFlags[GbuffIndex(gb.get(), 1, 0)] = c.b;
    EXPECT_EQ(GbuffCrossClassMark(nullptr, gb.get(), 0, 0, 1, 0), c.crosses) << c.a << " " << c.b;
  }
}

}  // namespace

namespace {

// Refinement towards a circle of radius 10 about the origin: the probe gives
// the circle point on the cross segment's line, the tests ask for a point
// where the chord's midpoint lies off the circle by more than the tolerance.
struct Circle {
  double tolerance = 0.01;
  int tests = 0;
  int probes = 0;
  // NaN in x means that nothing is forced, and the probe looks at x alone to decide.
  Vec3_t forced{NAN, NAN, NAN};  // a probe answer to use instead
};

int32_t CircleProbe(void* ctx, const Vec3_t* c0, const Vec3_t* c1, const Vec3_t*, const Vec3_t*, void* record) {
  Circle* c = static_cast<Circle*>(ctx);
  ++c->probes;
  TraceVertex_t* v = static_cast<TraceVertex_t*>(record);
  *v = TraceVertex_t{};
  if (!std::isnan(c->forced.x)) {
    v->x = c->forced.x, v->y = c->forced.y;
    return 1;
  }
  const double mx = (c0->x + c1->x) / 2, my = (c0->y + c1->y) / 2, r = std::hypot(mx, my);
  // A midpoint at the origin has no direction to project along, so the probe reports no point.
  // Otherwise a midpoint such as (3, 4), at radius 5, is scaled to (6, 8).
  if (r <= 0) return 0;
  v->x = 10 * mx / r, v->y = 10 * my / r;
  return 1;
}

ErrorKind OffCircle(void* ctx, const void* a, const void* b, int32_t* out) {
  // The context also counts the calls, which lets a test show that a refused point is not asked
  // for again.
  Circle* c = static_cast<Circle*>(ctx);
  ++c->tests;
  const TraceVertex_t* A = static_cast<const TraceVertex_t*>(a);
  const TraceVertex_t* B = static_cast<const TraceVertex_t*>(b);
  *out = std::fabs(std::hypot((A->x + B->x) / 2, (A->y + B->y) / 2) - 10) > c->tolerance ? 1 : 0;
  return ERR_OK;
}

// The middle element is ignored, so the chord between the outer two is what is measured, with the
// same rule as for pairs.
ErrorKind OffCircleTriple(void* ctx, const void* a, const void*, const void* b, int32_t* out) {
  return OffCircle(ctx, a, b, out);
}

ErrorKind InsertAfter(void*, Ring_t** ring, const void* record, RingNode_t* after) {
  // An adapter that only reorders its arguments: the refiner passes the ring first and the node
  // last, and RingInsertAfter wants the node first.
  return RingInsertAfter(after, *ring, record);
}

Ring_t* Arc(int points) {
  Ring_t* t = nullptr;
  for (int i = 0; i < points; ++i) {
    // The points divide the quarter circle evenly, so Arc(3) gives 0, 45 and 90 degrees. At least
    // two points are needed, because the divisor is points - 1.
    const double a = M_PI / 2 * i / (points - 1);
    const Vec3_t p{10 * std::cos(a), 10 * std::sin(a), 0};
    TraceAddPoint(&p, &t);
  }
  return t;
}

TEST(GbuffTraceRefine, PiecesRefinedUntilTheirMidpointsLieOnTheCircle) {
  Circle c;
  Ring_t* t = Arc(3);
  TraceVertex_t record{};
  ASSERT_EQ(GbuffTraceRefine(c.tolerance, 0.5, &c, CircleProbe, nullptr, InsertAfter, &c, OffCircle, &record, &t),
            ERR_OK);
  const auto p = Points(t);
  EXPECT_GT(p.size(), 3u);
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    const double mid = std::hypot((p[i].x + p[i + 1].x) / 2, (p[i].y + p[i + 1].y) / 2);
    // A chord over 45 degrees has its midpoint 0.76 off the circle, and one over 5.6 degrees still
    // 0.012. At 2.8 degrees it is 0.003, so several rounds of insertion are needed to get under
    // 0.01.
    EXPECT_LE(std::fabs(mid - 10), c.tolerance + 1e-9) << i;
    EXPECT_NEAR(std::hypot(p[i].x, p[i].y), 10, 1e-9);
  }
  RingDestroy(&t);
}

TEST(GbuffTraceRefine, TwoElementsOnePairAndPointsTooNearTheEnds) {
  Circle c;
  Ring_t* t = Arc(2);
  // The tolerance t is 0.01, so the limit is 0.001, and this point lies only about 0.00014 from
  // (10, 0). Inserting it would leave the piece practically as long as before.
  c.forced = Vec3_t{10 - 1e-4, 1e-4, 0};  // within 0.1 t of the first end
  TraceVertex_t record{};
  ASSERT_EQ(GbuffTraceRefine(c.tolerance, 0.5, &c, CircleProbe, nullptr, InsertAfter, &c, OffCircle, &record, &t),
            ERR_OK);
  // One test and one probe: after the point is refused the pair is given up, since asking again
  // would bring the same answer for ever.
  EXPECT_EQ(c.tests, 1);
  EXPECT_EQ(c.probes, 1);
  EXPECT_EQ(RingCount(t), 2);
  // A point far off the piece's direction is refused by the angle test.
  Circle off;
  // With A = (10, 0) and B = (0, 10), B - P is (10, 10) and B - A is (-10, 10). Their product is
  // 0, so the point would send the trace off sideways.
  off.forced = Vec3_t{-10, 0, 0};  // B - P at right angles to B - A
  ASSERT_EQ(GbuffTraceRefine(off.tolerance, 0.5, &off, CircleProbe, nullptr, InsertAfter, &off, OffCircle, &record,
                             &t),
            ERR_OK);
  EXPECT_EQ(RingCount(t), 2);
  RingDestroy(&t);
}

TEST(GbuffContourRefineTriples, RefinesAndTheWrappingTripleEndsTheWalk) {
  Circle c;
  Ring_t* t = Arc(4);
  TraceVertex_t record{};
  // Unlike the pair version this one takes no tolerance of its own, so when to stop rests on the
  // triple test.
  ASSERT_EQ(GbuffContourRefineTriples(0.5, &c, CircleProbe, nullptr, InsertAfter, &c, OffCircleTriple, &record, &t),
            ERR_OK);
  const auto p = Points(t);
  EXPECT_GT(p.size(), 4u);
  for (const Vec3_t& q : p) EXPECT_NEAR(std::hypot(q.x, q.y), 10, 1e-9);
  // A vertical piece is never probed.
  Circle v;
  Ring_t* up = nullptr;
  // The three points differ in z alone, so their pieces have no direction in the plane to set a
  // cross segment against. They lie far from the circle, so the triple test itself would ask for
  // points.
  for (const Vec3_t& q : {Vec3_t{1, 1, 0}, Vec3_t{1, 1, 5}, Vec3_t{1, 1, 9}}) TraceAddPoint(&q, &up);
  ASSERT_EQ(GbuffContourRefineTriples(0.5, &v, CircleProbe, nullptr, InsertAfter, &v, OffCircleTriple, &record, &up),
            ERR_OK);
  EXPECT_EQ(v.probes, 0);
  RingDestroy(&up);
  RingDestroy(&t);
}

}  // namespace

namespace {

// Class 1 where the height is above the threshold.
int32_t AboveThreshold(void* ctx, Gbuff_t* gb, int32_t ix, int32_t iy) {
  // Strictly above, so a node exactly at the threshold is class 0. The context is a pointer to the
  // threshold.
  return gb->heights[GbuffIndex(gb, ix, iy)] > *static_cast<double*>(ctx) ? 1 : 0;
}

// The crossing of the threshold on the side by linear interpolation.
int32_t InterpolatedCrossing(void* ctx, Gbuff_t* gb, int32_t ix, int32_t iy, int32_t side, Ring_t** ring) {
  const double level = *static_cast<double*>(ctx);
  // Side s runs from corner[s - 1] to corner[s]. The first corner is repeated at the end, so that
  // side 4 closes the cell without a special case.
  const int32_t corner[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  if (side < 1 || side > 4) return 0;
  const int32_t ax = ix + corner[side - 1][0], ay = iy + corner[side - 1][1];
  const int32_t bx = ix + corner[side][0], by = iy + corner[side][1];
  const double ha = gb->heights[GbuffIndex(gb, ax, ay)], hb = gb->heights[GbuffIndex(gb, bx, by)];
  // Equal heights would divide by zero, so the middle is taken. Otherwise a level of 1.55 between
  // heights 1.5 and 1.6 gives t = 0.5, halfway along the side.
  const double t = ha == hb ? 0.5 : (level - ha) / (hb - ha);
  TraceVertex_t v{};
  v.x = GbuffNodeX(gb, ax) + t * (GbuffNodeX(gb, bx) - GbuffNodeX(gb, ax));
  v.y = GbuffNodeY(gb, ay) + t * (GbuffNodeY(gb, by) - GbuffNodeY(gb, ay));
  v.z = level;
  // The first crossing of a contour arrives with a null ring, which has to be created before a
  // vertex can be added to it.
  if (*ring == nullptr && TraceCreate(ring) != ERR_OK) return 0;
  return TraceAddVertex(*ring, &v) == ERR_OK ? 1 : 0;
}

TEST(GbuffTraceCellRefined, TracesTheCellAtTenTimesTheResolution) {
  // The plane z = x: the boundary of z > 1.55 is the line x = 1.55.
  meshtest::GeomPtr geom = parts::Slope(1.0);
  // The faces are declared before the buffer and so outlive it; the buffer is filled from their
  // grid, and the refined trace needs finer heights from the same source.
  toolpart::RawGrid faces(geom.get(), 2.0);
  GbuffPtr gb(static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t))));
  GbuffInit(gb.get());
  const GbuffRange_t r{0, 4, 0, 4, -5, 5};
  ASSERT_EQ(GbuffSetupHighestPoints(GBUFF_LAYER_HEIGHTS, faces.grid, nullptr, &r, 1.0, 0.01, gb.get()), ERR_OK);
  // The level lies between the node columns 1 and 2 of the coarse grid, so the line passes through
  // cell (1, 2), which covers x 1 to 2 and y 2 to 3.
  double level = 1.55;
  TraceListNode_t* list = nullptr;
  // The level goes in twice, once as context for the classification and once for the crossing.
  // Both must use the same value, or points would be put on sides that the level does not cross.
  ASSERT_EQ(GbuffTraceCellRefined(gb.get(), 1, 2, &level, AboveThreshold, nullptr, GbuffCrossClassMark, &level,
                                  InterpolatedCrossing, &list),
            ERR_OK);
  ASSERT_NE(list, nullptr);
  int points = 0;
  double lowY = 1e9, highY = -1e9;
  TraceListNode_t* n = list;
  do {
    RingNode_t* first = RingFirstNode(n->trace);
    // The step expression at the end turns both a null next node and a return to the first one
    // into null, so the loop ends for open and closed traces alike.
    for (RingNode_t* p = first; p != nullptr;) {
      const TraceVertex_t* v = TraceNodeVertex(p);
      EXPECT_NEAR(v->x, 1.55, 1e-6);  // heights in single precision
      EXPECT_GE(v->y, 2.0 - 1e-9);
      EXPECT_LE(v->y, 3.0 + 1e-9);
      lowY = std::min(lowY, v->y);
      highY = std::max(highY, v->y);
      ++points;
      p = RingNodeNext(p) == first ? nullptr : RingNodeNext(p);
    }
    n = TraceListNext(n);
  } while (n != list);
  // At least one crossing on each of the eleven fine node rows' sides, across
  // the whole cell.
  EXPECT_GE(points, 11);
  // The contour has to reach both edges of the cell, as the points alone could all sit near its
  // middle.
  EXPECT_NEAR(lowY, 2.0, 1e-9);
  EXPECT_NEAR(highY, 3.0, 1e-9);
  TraceFreeList(&list);
  // The parent is untouched; a cell outside the grid is refused.
  EXPECT_EQ(gb->nx, 5);
  // Five nodes per axis make cells 0 to 3, so column 4 is a node column but no longer a cell.
  EXPECT_EQ(GbuffTraceCellRefined(gb.get(), 4, 0, &level, AboveThreshold, nullptr, GbuffCrossClassMark, &level,
                                  InterpolatedCrossing, &list),
            ERR_BAD_ARG);
}

}  // namespace

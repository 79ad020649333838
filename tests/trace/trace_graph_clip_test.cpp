/*
 * Exercises the clipping of horizontal lines to a region and the chaining of the resulting pieces
 * into passes. A test builds a region fixture and a line list; a Clip supplies the crossings work
 * array and receives two arrays of piece lists, one for the boundary and one for the lines. The
 * chain tests hand both arrays on and collect the linked result in Passes. Chaining takes the
 * pieces out of the arrays, so a test that needs them afterwards reads or copies them first.
 * Generated polygons are checked against a separate even-odd scan.
 */
#include "trace/traceGraphClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "base/tol.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"

namespace {

// Owns the work array and the two piece arrays.
struct Clip {
  Array_t* crossings = nullptr;
  // Both arrays stay null until a clip call or the test itself creates them, and the destructor
  // accepts either state.
  ArrayPtr_t* boundary = nullptr;
  ArrayPtr_t* lines = nullptr;
  // A constructor cannot use the ASSERT macros, which return a value-less result from the
  // enclosing function, so a failure here is recorded and the test runs on.
  Clip() { EXPECT_EQ(TraceCrossingArrayCreate(10, 10, &crossings), ERR_OK); }
  ~Clip() {
    ArrayFree(crossings);
    for (ArrayPtr_t* a : {boundary, lines}) {
      if (a == nullptr) continue;
      // The items are list heads stored as untyped pointers, so each list is freed through its
      // real type before the array that holds the heads goes.
      for (int i = 0; i < a->count; ++i) {
        auto* l = static_cast<TraceListNode_t*>(a->items[i]);
        TraceFreeList(&l);
      }
      ArrayPtrFree(a);
    }
  }
  // Number of pieces in the list at index i; i must be below the array's count, as nothing checks
  // it here.
  int Pieces(const ArrayPtr_t* a, int i) const { return BsListCount(static_cast<TraceListNode_t*>(a->items[i])); }
};

// Owns the pass list a chain call returns, a ring of passes that each hold a ring of traces. Codes
// flattens it to one vector of segment codes per pass, so tests can compare the order of line and
// boundary pieces directly.
struct Passes {
  TraceListListNode_t* p = nullptr;
  ~Passes() { TraceListListFree(&p); }
  std::vector<std::vector<int32_t>> Codes() const {
    std::vector<std::vector<int32_t>> out;
    // The loops below test their condition last, so an empty list has to leave before the first
    // dereference.
    if (p == nullptr) return out;
    const TraceListListNode_t* n = p;
    // The list is circular and the walk ends on meeting the head again. A loop that tested first
    // would stop at once, since it starts on the head.
    do {
      std::vector<int32_t> codes;
      const TraceListNode_t* t = n->traces;
      do {
        codes.push_back(t->segmentCode);
        t = TraceListNext(t);
      } while (t != n->traces);
      out.push_back(codes);
      n = static_cast<const TraceListListNode_t*>(n->next);
    } while (n != p);
    return out;
  }
};

// Appends one two-point trace per height, running from x0 to x1. With x0 below x1 the lines all
// point right, which the zigzag and reverse tests rely on. Repeated calls extend the same list, so
// call order is line order.
void AddHorizontalLines(const std::vector<double>& ys, double x0, double x1, TraceListNode_t** lines) {
  for (double y : ys) AppendPolyline({{x0, y, 0}, {x1, y, 0}}, lines);
}

// The line at y = 5 meets the outer square at x = 0 and 10 and the hole at x = 4 and 6. The parts
// from 0 to 4 and from 6 to 10 remain, both in the one list for that line. Two cuts on a closed
// loop leave two pieces, for the square and the hole alike.
TEST(TraceGraphClipToRegion, LineOverSquareWithHoleGivesTwoPiecesAndFourBoundaryPieces) {
  NestRegion region({SquareTrace(0, 0, 10, 10), SquareTrace(4, 4, 6, 6)});
  Clip clip;
  TraceListNode_t* lines = nullptr;
  AddHorizontalLines({5}, -1, 11, &lines);
  ASSERT_EQ(TraceGraphClipToRegion(region.nest, clip.crossings, &lines, &clip.boundary, &clip.lines), ERR_OK);
  // A successful clip consumes the input list and nulls the caller's pointer, so the test has
  // nothing left to free.
  EXPECT_EQ(lines, nullptr);
  ASSERT_EQ(clip.lines->count, 1);
  const auto pieces = ListPoints(static_cast<TraceListNode_t*>(clip.lines->items[0]));
  ASSERT_EQ(pieces.size(), 2u);
  ExpectPoints(pieces[0], {{0, 5, 0}, {4, 5, 0}});
  ExpectPoints(pieces[1], {{6, 5, 0}, {10, 5, 0}});
  ASSERT_EQ(clip.boundary->count, 2);
  EXPECT_EQ(clip.Pieces(clip.boundary, 0), 2);
  EXPECT_EQ(clip.Pieces(clip.boundary, 1), 2);
}

TEST(TraceGraphClipToRegion, NoCrossingLeavesTheBoundaryWhole) {
  NestRegion region({SquareTrace(0, 0, 10, 10)});
  Clip clip;
  TraceListNode_t* lines = nullptr;
  AddHorizontalLines({5}, 2, 8, &lines);
  AddHorizontalLines({20}, 2, 8, &lines);
  ASSERT_EQ(TraceGraphClipToRegion(region.nest, clip.crossings, &lines, &clip.boundary, &clip.lines), ERR_OK);
  // A boundary that is not cut yields no entry at all, rather than one entry holding the whole
  // loop.
  EXPECT_EQ(clip.boundary->count, 0);
  // The inner line is kept whole, the outer one dropped.
  ASSERT_EQ(clip.lines->count, 1);
  ExpectPoints(ListPoints(static_cast<TraceListNode_t*>(clip.lines->items[0]))[0], {{2, 5, 0}, {8, 5, 0}});
}

// A line crossing no boundary is tested whole, whether it comes before or
// after a line that crosses.
TEST(TraceGraphClipToRegion, LineInsideIsKeptWhateverTheOrder) {
  for (bool insideFirst : {true, false}) {
    NestRegion region({SquareTrace(0, 0, 10, 10)});
    Clip clip;
    TraceListNode_t* lines = nullptr;
    if (insideFirst) AddHorizontalLines({3}, 2, 8, &lines);
    AddHorizontalLines({5}, -1, 11, &lines);
    if (!insideFirst) AddHorizontalLines({3}, 2, 8, &lines);
    ASSERT_EQ(TraceGraphClipToRegion(region.nest, clip.crossings, &lines, &clip.boundary, &clip.lines), ERR_OK);
    EXPECT_EQ(clip.lines->count, 2) << (insideFirst ? "inside line first" : "inside line last");
  }
}

TEST(TraceGraphClipToRegion, PieceOnTheBoundaryCountsAsInsideAndShortPiecesGo) {
  NestRegion region({SquareTrace(0, 0, 10, 10)});
  Clip clip;
  TraceListNode_t* lines = nullptr;
  // This line runs along the square's bottom edge, so it never enters the interior and is kept
  // only because the boundary counts as inside.
  AddHorizontalLines({0}, 2, 8, &lines);
  double chord = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  // Half the chord tolerance long and well inside the square, so its length is the one reason for
  // it to be dropped.
  AddHorizontalLines({5}, 5, 5 + chord / 2, &lines);
  ASSERT_EQ(TraceGraphClipToRegion(region.nest, clip.crossings, &lines, &clip.boundary, &clip.lines), ERR_OK);
  ASSERT_EQ(clip.lines->count, 1);
  ExpectPoints(ListPoints(static_cast<TraceListNode_t*>(clip.lines->items[0]))[0], {{2, 0, 0}, {8, 0, 0}});
}

// The polygons the line patterns meet: a shaft of fine steps with chamfers
// (the material above it up to the stock), a gear of fine teeth with
// jittered tips, and a comb whose teeth rise from one side.
PointRun ClipJudgeShaft(std::mt19937* rng) {
  std::uniform_real_distribution<double> unit(0, 1);
  PointRun part;
  double x = 0, y = 10;
  part.push_back({x, y, 0});
  for (int i = 0; i < 60; ++i) {
    // About six steps in ten rise by 0.3 to 1.3 and the others fall by 0.2 to 0.8, so the profile
    // climbs overall but has dips that split a horizontal line.
    const double rise = unit(*rng) < 0.6 ? 0.3 + unit(*rng) : -0.2 - 0.6 * unit(*rng);
    // A flat of 0.5 to 1.5 comes before each chamfer of width 0.2. Since x only grows, the stepped
    // edge cannot cross itself.
    x += 0.5 + unit(*rng);
    part.push_back({x, y, 0});
    part.push_back({x + 0.2, y + rise, 0});
    x += 0.2;
    y += rise;
  }
  // The closing edge is put 2 above the highest step, which keeps it clear of the profile whatever
  // heights the random steps reach.
  double top = 0;
  for (const Vec3_t& p : part) top = std::max(top, p.y);
  part.push_back({x + 1, y, 0});
  part.push_back({x + 1, top + 2, 0});
  part.push_back({0, top + 2, 0});
  // The first point is repeated because ClipJudgeRuns reads edges as neighbouring pairs and would
  // otherwise miss the closing edge.
  part.push_back(part.front());
  return part;
}

// Makes 40 to 79 teeth with four points each, spaced evenly around the circle. Points 1 and 2 of a
// tooth form its tip at a radius of 20 to 20.05, and points 0 and 3 sit at the root radius of
// 18.5.
PointRun ClipJudgeGear(std::mt19937* rng) {
  std::uniform_real_distribution<double> unit(0, 1);
  PointRun gear;
  const int teeth = 40 + static_cast<int>(40 * unit(*rng));
  for (int i = 0; i < 4 * teeth; ++i) {
    const double a = 6.283185307179586 * i / (4 * teeth);
    const double r = (i % 4 == 1 || i % 4 == 2) ? 20 + 0.05 * unit(*rng) : 18.5;
    gear.push_back({r * std::cos(a), r * std::sin(a), 0});
  }
  gear.push_back(gear.front());
  return gear;
}

// Walks from right to left along the top after laying the flat bottom. A tooth goes up at x to a
// height of 2 to 10, across by 0.3 to 1.3 and down to the root line at y = 1, followed by a gap of
// 0.2 to 1.2.
PointRun ClipJudgeComb(std::mt19937* rng) {
  std::uniform_real_distribution<double> unit(0, 1);
  PointRun comb{{0, 0, 0}, {30, 0, 0}};
  double x = 30;
  while (x > 1.5) {
    const double h = 2 + 8 * unit(*rng), w = 0.3 + unit(*rng);
    comb.push_back({x, h, 0});
    comb.push_back({x - w, h, 0});
    comb.push_back({x - w, 1, 0});
    x -= w + 0.2 + unit(*rng);
    comb.push_back({x, 1, 0});
  }
  comb.push_back({0, 1, 0});
  comb.push_back(comb.front());
  return comb;
}

// The runs of the horizontal line at y inside the polygon, by the even-odd
// rule over its edges (y never at a vertex's height).
std::vector<std::pair<double, double>> ClipJudgeRuns(const PointRun& polygon, double y, double x0, double x1) {
  std::vector<double> xs;
  for (size_t i = 0; i + 1 < polygon.size(); ++i) {
    const Vec3_t a = polygon[i], b = polygon[i + 1];
    // The edge counts only if its ends lie on different sides of y, which also skips horizontal
    // edges and so keeps the divisor from being zero. An edge from (2, 0) to (4, 10) at y = 5
    // gives 2 + 5 / 10 * 2 = 3.
    if ((a.y < y) != (b.y < y)) xs.push_back(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
  }
  std::sort(xs.begin(), xs.end());
  std::vector<std::pair<double, double>> runs;
  // Sorted crossings alternate between entering and leaving, so they are taken in pairs: 1, 3, 6,
  // 8 gives the runs 1 to 3 and 6 to 8, and the gap from 3 to 6 is skipped.
  for (size_t i = 0; i + 1 < xs.size(); i += 2) {
    // Runs are trimmed to the line's own extent, and one that lies wholly beyond it comes out with
    // hi not above lo and is left out.
    const double lo = std::max(xs[i], x0), hi = std::min(xs[i + 1], x1);
    if (hi > lo) runs.push_back({lo, hi});
  }
  return runs;
}

// Every line's kept pieces are the runs of it inside the region: lines
// across the region's box from edge to edge, as the line patterns make
// them, and lines reaching beyond it, at heights off every vertex.
TEST(TraceGraphClipToRegion, LinePiecesAreTheRunsOfEachLineInsideTheRegion) {
  double chord = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  // The fixed seed starts the generator in the same state on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(5150);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // The shape depends on round modulo 3 and the reach below on round modulo 2, so twelve rounds
    // cover all six combinations twice.
    const PointRun polygon = round % 3 == 0 ? ClipJudgeShaft(&rng) : round % 3 == 1 ? ClipJudgeGear(&rng)
                                                                                    : ClipJudgeComb(&rng);
    NestRegion region({PolylineTrace(polygon)});
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    for (const Vec3_t& p : polygon) {
      xmin = std::min(xmin, p.x);
      xmax = std::max(xmax, p.x);
      ymin = std::min(ymin, p.y);
      ymax = std::max(ymax, p.y);
    }
    const bool reach = round % 2 == 1;
    const double x0 = reach ? xmin - 1 : xmin, x1 = reach ? xmax + 1 : xmax;
    std::vector<double> ys;
    for (double y = ymin + 0.0137; y < ymax; y += 0.2113) {
      bool atVertex = false;
      // A row within 1e-4 of a vertex height is skipped, because the even-odd scan is meant for
      // heights that no vertex shares.
      for (const Vec3_t& p : polygon) atVertex = atVertex || std::fabs(p.y - y) < 1e-4;
      if (!atVertex) ys.push_back(y);
    }
    Clip clip;
    TraceListNode_t* lines = nullptr;
    AddHorizontalLines(ys, x0, x1, &lines);
    ASSERT_EQ(TraceGraphClipToRegion(region.nest, clip.crossings, &lines, &clip.boundary, &clip.lines), ERR_OK);
    // The kept pieces by height.
    std::vector<std::vector<std::pair<double, double>>> kept(ys.size());
    for (int i = 0; i < clip.lines->count; ++i) {
      for (const PointRun& piece : ListPoints(static_cast<TraceListNode_t*>(clip.lines->items[i]))) {
        ASSERT_GE(piece.size(), 2u);
        // Finds the row a piece came from. The rows ascend and lie at least 0.2113 apart, and
        // taking off 1e-9 lets a piece that sits a rounding error above its row still find that
        // row instead of the next one.
        const size_t k =
            static_cast<size_t>(std::lower_bound(ys.begin(), ys.end(), piece.front().y - 1e-9) - ys.begin());
        ASSERT_LT(k, ys.size());
        EXPECT_NEAR(piece.front().y, ys[k], 1e-9);
        // The ends are ordered by x, so the comparison does not depend on the direction of a
        // piece.
        kept[k].push_back({std::min(piece.front().x, piece.back().x), std::max(piece.front().x, piece.back().x)});
      }
    }
    size_t split = 0;  // lines the region cuts into more than one run
    for (size_t k = 0; k < ys.size(); ++k) {
      SCOPED_TRACE(ys[k]);
      // Pieces are sorted because their order in the output is not what is tested, while the
      // expected runs already come from left to right.
      std::sort(kept[k].begin(), kept[k].end());
      std::vector<std::pair<double, double>> want;
      for (const auto& r : ClipJudgeRuns(polygon, ys[k], x0, x1)) {
        // Runs no longer than the chord tolerance are taken out of the expectation, since the clip
        // drops pieces that short.
        if (r.second - r.first > chord) want.push_back(r);
      }
      split += want.size() > 1 ? 1 : 0;
      // The counts must agree before the loop below indexes both vectors with the same j.
      ASSERT_EQ(kept[k].size(), want.size());
      for (size_t j = 0; j < want.size(); ++j) {
        EXPECT_NEAR(kept[k][j].first, want[j].first, 1e-7);
        EXPECT_NEAR(kept[k][j].second, want[j].second, 1e-7);
      }
    }
    // Guards the test itself: more than a quarter of the rows must be cut into several runs, or
    // the polygon would hardly exercise the splitting.
    EXPECT_GT(split, ys.size() / 4);
  }
}

// An empty line list is refused just like a null region, work array or list address. The list made
// after the first call is reused by the later ones and still belongs to the test at the end.
TEST(TraceGraphClipToRegion, MissingInputsFail) {
  NestRegion region({SquareTrace(0, 0, 10, 10)});
  Clip clip;
  TraceListNode_t* lines = nullptr;
  EXPECT_EQ(TraceGraphClipToRegion(region.nest, clip.crossings, &lines, &clip.boundary, &clip.lines), ERR_BAD_ARG);
  AddHorizontalLines({5}, -1, 11, &lines);
  EXPECT_EQ(TraceGraphClipToRegion(nullptr, clip.crossings, &lines, &clip.boundary, &clip.lines), ERR_BAD_ARG);
  EXPECT_EQ(TraceGraphClipToRegion(region.nest, nullptr, &lines, &clip.boundary, &clip.lines), ERR_BAD_ARG);
  EXPECT_EQ(TraceGraphClipToRegion(region.nest, clip.crossings, nullptr, &clip.boundary, &clip.lines), ERR_BAD_ARG);
  TraceFreeList(&lines);
}

// Heights one unit apart: Rows(0.5, 10) gives 0.5, 1.5 and so on up to 9.5.
std::vector<double> Rows(double first, int count) {
  std::vector<double> ys;
  for (int i = 0; i < count; ++i) ys.push_back(first + i);
  return ys;
}

TEST(TraceGraphChainTwoSetsBidirectional, ConvexRegionGivesOneZigzagPass) {
  NestRegion region({SquareTrace(0, 0, 10, 10)});
  Clip clip;
  TraceListNode_t* lines = nullptr;
  AddHorizontalLines(Rows(1, 9), -1, 11, &lines);
  ASSERT_EQ(TraceGraphClipToRegion(region.nest, clip.crossings, &lines, &clip.boundary, &clip.lines), ERR_OK);
  Passes passes;
  ASSERT_EQ(TraceGraphChainTwoSetsBidirectional(1e-6, clip.lines, clip.boundary, &passes.p), ERR_OK);
  const auto codes = passes.Codes();
  ASSERT_EQ(codes.size(), 1u);
  // Nine rows need eight boundary links between them, which makes 17 pieces, with line pieces at
  // the even positions.
  ASSERT_EQ(codes[0].size(), 17u);
  for (size_t i = 0; i < codes[0].size(); ++i) {
    EXPECT_EQ(codes[0][i], i % 2 == 0 ? kTracePassLinePiece : kTracePassBoundaryPiece) << i;
  }
  // Line, boundary, line back: the pass is one continuous path.
  const TraceListNode_t* n = passes.p->traces;
  do {
    const TraceListNode_t* next = TraceListNext(n);
    // The step from the last piece back to the head is left out, because the pass is an open path
    // even though its list is a ring.
    if (next != passes.p->traces) {
      const TraceVertex_t* end = TraceLastVertex(n->trace);
      const TraceVertex_t* start = TraceFirstVertex(next->trace);
      EXPECT_NEAR(end->x, start->x, 1e-9);
      EXPECT_NEAR(end->y, start->y, 1e-9);
    }
    n = next;
  } while (n != passes.p->traces);
  // The third piece is the second row. The first row runs right along y = 1, so this one has to
  // come back from x = 10 to 0 along y = 2.
  ExpectPoints(TracePoints(TraceListNext(TraceListNext(passes.p->traces))->trace), {{10, 2, 0}, {0, 2, 0}});
}

// Rows through the corners of a convex region meet two boundary traces at
// one point each: the crossings there cut once, and the zigzag stays one
// pass, as it does for rows that miss the corners.
TEST(TraceGraphChainTwoSetsBidirectional, RowsThroughCornersOfAConvexRegionGiveOnePass) {
  // Half the square root of three puts the upper and lower corners at about 8.66 above and below
  // the centre, which makes a regular hexagon of side 10.
  const double h = std::sqrt(3.0) / 2.0;
  struct Case {
    const char* name;
    std::vector<Vec3_t> corners;
    std::vector<double> rows;
    double x0, x1;
  };
  const Case cases[] = {
      {"diamond, rows through the side corners", {{5, 0, 0}, {10, 5, 0}, {5, 10, 0}, {0, 5, 0}}, {1, 3, 5, 7, 9}, -1, 11},
      {"diamond, rows off the corners", {{5, 0, 0}, {10, 5, 0}, {5, 10, 0}, {0, 5, 0}}, {1, 3, 5.0001, 7, 9}, -1, 11},
      {"hexagon, rows through four corners",
       {{10, 0, 0}, {5, 10 * h, 0}, {-5, 10 * h, 0}, {-10, 0, 0}, {-5, -10 * h, 0}, {5, -10 * h, 0}},
       {-6, -3, 0, 3, 6},
       -12,
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec3_t> ring = c.corners;
    // The corner lists are open, so the first corner is repeated to close the ring.
    ring.push_back(c.corners.front());
    NestRegion region({PolylineTrace(ring)});
    Clip clip;
    TraceListNode_t* lines = nullptr;
    AddHorizontalLines(c.rows, c.x0, c.x1, &lines);
    ASSERT_EQ(TraceGraphClipToRegion(region.nest, clip.crossings, &lines, &clip.boundary, &clip.lines), ERR_OK);
    // A convex region cuts a row into a single piece, so there is one list per row; a row lost at
    // a corner would show here before any chaining.
    ASSERT_EQ(clip.lines->count, static_cast<int>(c.rows.size()));
    Passes passes;
    ASSERT_EQ(TraceGraphChainTwoSetsBidirectional(1e-6, clip.lines, clip.boundary, &passes.p), ERR_OK);
    const auto codes = passes.Codes();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(std::count(codes[0].begin(), codes[0].end(), kTracePassLinePiece), static_cast<long>(c.rows.size()));
  }
}

TEST(TraceGraphChainTwoSets, ConvexRegionGivesOneOneWayPassOfLinePieces) {
  NestRegion region({SquareTrace(0, 0, 10, 10)});
  Clip clip;
  TraceListNode_t* lines = nullptr;
  AddHorizontalLines(Rows(1, 9), -1, 11, &lines);
  ASSERT_EQ(TraceGraphClipToRegion(region.nest, clip.crossings, &lines, &clip.boundary, &clip.lines), ERR_OK);
  Passes passes;
  ASSERT_EQ(TraceGraphChainTwoSets(0, 1e-6, clip.lines, clip.boundary, &passes.p), ERR_OK);
  const auto codes = passes.Codes();
  ASSERT_EQ(codes.size(), 1u);
  // The boundary set is still passed in, but a one-way pass contains just the nine line pieces and
  // no links between them.
  EXPECT_EQ(codes[0], std::vector<int32_t>(9, kTracePassLinePiece));
  // The pieces were moved into the pass: the caller's traces are empty.
  EXPECT_EQ(RingCount(static_cast<TraceListNode_t*>(clip.lines->items[0])->trace), 0);
}

TEST(TraceGraphChainTwoSets, ReverseFlagTurnsTheLinePieces) {
  NestRegion region({SquareTrace(0, 0, 10, 10)});
  Clip clip;
  TraceListNode_t* lines = nullptr;
  AddHorizontalLines(Rows(1, 3), -1, 11, &lines);
  ASSERT_EQ(TraceGraphClipToRegion(region.nest, clip.crossings, &lines, &clip.boundary, &clip.lines), ERR_OK);
  Passes passes;
  ASSERT_EQ(TraceGraphChainTwoSets(1, 1e-6, clip.lines, clip.boundary, &passes.p), ERR_OK);
  ASSERT_NE(passes.p, nullptr);
  const TraceVertex_t* first = TraceFirstVertex(passes.p->traces->trace);
  // The rows were drawn from left to right, so the first pass starts at x = 10 only if its line
  // piece was turned around.
  EXPECT_NEAR(first->x, 10, 1e-9);
}

TEST(TraceGraphChainTwoSets, HoleSplitsThePasses) {
  // The hole spans y from 3.2 to 6.8, so rows 3.5, 4.5, 5.5 and 6.5 are cut in two and the other
  // six stay whole, giving 6 + 8 = 14 pieces.
  NestRegion region({SquareTrace(0, 0, 10, 10), SquareTrace(3, 3.2, 7, 6.8)});
  Clip clip;
  TraceListNode_t* lines = nullptr;
  AddHorizontalLines(Rows(0.5, 10), -1, 11, &lines);
  ASSERT_EQ(TraceGraphClipToRegion(region.nest, clip.crossings, &lines, &clip.boundary, &clip.lines), ERR_OK);
  for (bool zigzag : {false, true}) {
    SCOPED_TRACE(zigzag ? "zigzag" : "one way");
    // Chaining empties the traces it is given, so each mode works on its own deep copy of the clip
    // result, released by this Clip's destructor.
    Clip copy;
    ASSERT_EQ(ArrayPtrCreate(4, 4, &copy.lines), ERR_OK);
    ASSERT_EQ(ArrayPtrCreate(4, 4, &copy.boundary), ERR_OK);
    // Lines and boundary are copied item by item in order, so a list keeps its index in the copied
    // array.
    for (auto [from, to] : {std::pair{clip.lines, copy.lines}, std::pair{clip.boundary, copy.boundary}}) {
      for (int i = 0; i < from->count; ++i) {
        TraceListNode_t* l = nullptr;
        ASSERT_EQ(TraceListCopy(static_cast<TraceListNode_t*>(from->items[i]), &l), ERR_OK);
        ASSERT_EQ(ArrayPtrAdd(l, to), ERR_OK);
      }
    }
    Passes passes;
    if (zigzag) {
      ASSERT_EQ(TraceGraphChainTwoSetsBidirectional(1e-6, copy.lines, copy.boundary, &passes.p), ERR_OK);
    } else {
      ASSERT_EQ(TraceGraphChainTwoSets(0, 1e-6, copy.lines, copy.boundary, &passes.p), ERR_OK);
    }
    const auto codes = passes.Codes();
    EXPECT_GT(codes.size(), 1u);
    // Every line piece goes into exactly one pass: 6 whole lines, 4 cut in two.
    int linePieces = 0;
    for (const auto& pass : codes) linePieces += static_cast<int>(std::count(pass.begin(), pass.end(), kTracePassLinePiece));
    EXPECT_EQ(linePieces, 14);
  }
}

TEST(TraceGraphChainTwoSets, MissingSetFails) {
  Passes passes;
  ArrayPtr_t* set = nullptr;
  ASSERT_EQ(ArrayPtrCreate(1, 1, &set), ERR_OK);
  // The two calls leave out different sets, the lines in the one-way case and the boundary in the
  // zigzag case, while the other set is valid but empty.
  EXPECT_EQ(TraceGraphChainTwoSets(0, 1e-6, nullptr, set, &passes.p), ERR_BAD_ARG);
  EXPECT_EQ(TraceGraphChainTwoSetsBidirectional(1e-6, set, nullptr, &passes.p), ERR_BAD_ARG);
  ArrayPtrFree(set);
}

// A comb: a flat bottom and a top of teeth 2 wide and 4 deep, with a
// rectangular hole near the bottom.
NestRegion* CombWithHole() {
  PointRun outer{{0, 0, 0}, {20, 0, 0}, {20, 10, 0}};
  // Goes from right to left, adding a root at height 6 and then a tip at height 10: k = 9 gives
  // (19, 6) and (18, 10), and k = 0 ends with (1, 6) and (0, 10).
  for (int k = 9; k >= 0; --k) {
    outer.push_back({2.0 * k + 1.0, 6, 0});
    outer.push_back({2.0 * k, 10, 0});
  }
  outer.push_back({0, 0, 0});
  // The caller owns the returned region.
  return new NestRegion({PolylineTrace(outer), SquareTrace(7, 1.5, 13, 3.5)});
}

// The boundary pieces made in an arena are those of the heap clip, vertex by
// vertex, the line pieces too, and the one-way passes chained through either
// are the same: rows through the hole, through the teeth's tips and roots
// (vertices on the lines) and between them.
TEST(TraceGraphClipToRegionInArena, GivesThePiecesAndPassesOfTheHeapClip) {
  const std::vector<double> rows{0.5, 2.5, 4.25, 6, 7.5, 10};
  // Index 0 holds the heap results and index 1 the arena results, matching inArena.
  std::vector<PointRun> boundary[2], pieces[2], passes[2];
  for (int inArena = 0; inArena <= 1; ++inArena) {
    std::unique_ptr<NestRegion> region(CombWithHole());
    Arena_t* arena = inArena != 0 ? ArenaCreate("clip test", 4096, 4096) : nullptr;
    ASSERT_TRUE(inArena == 0 || arena != nullptr);
    {
      // The inner block makes Clip and Passes release their lists before ArenaDestroy runs. Their
      // destructors walk boundary pieces that live in the arena, so they need it to be still
      // there.
      Clip clip;
      TraceListNode_t* lines = nullptr;
      AddHorizontalLines(rows, -1, 21, &lines);
      const ErrorKind rc =
          inArena != 0
              ? TraceGraphClipToRegionInArena(region->nest, clip.crossings, &lines, arena, &clip.boundary, &clip.lines)
              : TraceGraphClipToRegion(region->nest, clip.crossings, &lines, &clip.boundary, &clip.lines);
      ASSERT_EQ(rc, ERR_OK);
      ASSERT_EQ(clip.boundary->count, 2);
      // The points are collected before chaining, which would leave the traces in these arrays
      // empty.
      for (int i = 0; i < clip.boundary->count; ++i) {
        for (PointRun& r : ListPoints(static_cast<TraceListNode_t*>(clip.boundary->items[i]))) {
          boundary[inArena].push_back(std::move(r));
        }
      }
      for (int i = 0; i < clip.lines->count; ++i) {
        for (PointRun& r : ListPoints(static_cast<TraceListNode_t*>(clip.lines->items[i]))) {
          pieces[inArena].push_back(std::move(r));
        }
      }
      Passes made;
      ASSERT_EQ(TraceGraphChainTwoSets(0, 1e-6, clip.lines, clip.boundary, &made.p), ERR_OK);
      passes[inArena] = GroupPassPoints(made.p);
    }
    ArenaDestroy(&arena);
  }
  // These lower bounds keep the comparison from succeeding on two empty or trivial results.
  EXPECT_GT(boundary[0].size(), 20u);
  EXPECT_GT(passes[0].size(), 1u);
  for (auto* runs : {boundary, pieces, passes}) {
    ASSERT_EQ(runs[1].size(), runs[0].size());
    for (size_t i = 0; i < runs[0].size(); ++i) ExpectPoints(runs[1][i], runs[0][i], 0.0);
  }
}

TEST(TraceGraphClipToRegionInArena, RefusesANullArenaAndLeavesTheLines) {
  NestRegion region({SquareTrace(0, 0, 10, 10)});
  Clip clip;
  TraceListNode_t* lines = nullptr;
  AddHorizontalLines({5}, -1, 11, &lines);
  EXPECT_EQ(TraceGraphClipToRegionInArena(region.nest, clip.crossings, &lines, nullptr, &clip.boundary, &clip.lines),
            ERR_BAD_ARG);
  // A refused call leaves the list as it was, unlike a successful one that nulls the pointer, so
  // the test has to free it.
  EXPECT_EQ(BsListCount(lines), 1);
  TraceFreeList(&lines);
}

}  // namespace

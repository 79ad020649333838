// Look-up of z values from scan-line records (nodes, halfway points, a
// plane read back exactly), end gaps, chaining of shuffled and reversed
// pieces of generated polygons back into one closed trace, and closing.
#include "buffers/SbuffScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "tests/support/sbuff_fixture.h"
#include "trace/traceMeasure.h"

using namespace sbufftest;

namespace {

struct Grid {
  FakeSetup f;
  SbuffPtr b = NewSbuff();
  explicit Grid(double side = 10.0, double spacing = 1.0) {
    const Box_t box = MakeBox(0, 0, side, side);
    EXPECT_EQ(SbuffSetup(0, &f.setup, spacing, &box, b.get()), ERR_OK);
  }
};

struct ListDeleter {
  void operator()(ArrayPtr_t* a) const { ArrayPtrFree(a); }
};
using ListPtr = std::unique_ptr<ArrayPtr_t, ListDeleter>;
ListPtr NewList() {
  ArrayPtr_t* a = nullptr;
  EXPECT_EQ(ArrayPtrCreate(10, 10, &a), ERR_OK);
  return ListPtr(a);
}

void Put(Sbuff_t* b, int32_t onColumn, int32_t line, double along, double z, int32_t cell) {
  SbuffPoint_t p = onColumn != 0 ? Record(SbuffNodeX(b, line), along, z, line, cell)
                                 : Record(along, SbuffNodeY(b, line), z, cell, line);
  ASSERT_EQ(SbuffLineAdd(onColumn != 0 ? SbuffColLine(b, line) : SbuffRowLine(b, line), &p), ERR_OK);
}

TEST(SbuffScanLookUp, NodeAndHalfwayPoints) {
  Grid g;
  Put(g.b.get(), 1, 3, 2.0, 5.0, 2);  // on node (3, 2)
  Put(g.b.get(), 1, 3, 2.6, 0.0, 2);
  Put(g.b.get(), 1, 3, 2.8, 2.0, 2);
  ListPtr list = NewList();
  ASSERT_EQ(SbuffCellRecords(1, g.b->colLines, g.b->rowLines, 3, 2, list.get()), 1);
  EXPECT_EQ(list->count, 3);
  EXPECT_EQ(SbuffCellRecords(1, g.b->colLines, g.b->rowLines, 3, 1, list.get()), 0);
  EXPECT_EQ(SbuffCellRecords(0, g.b->colLines, g.b->rowLines, 3, 2, list.get()), 0);
  ASSERT_EQ(SbuffCellRecords(1, g.b->colLines, g.b->rowLines, 3, 2, list.get()), 1);
  struct Case {
    Vec3_t p;
    int32_t ok;
    double z;
  } cases[] = {
      {{3, 2.0, 9}, 1, 5.0},        // the first record
      {{3, 2.8, 9}, 1, 2.0},        // the last record
      {{3, 2.7, 9}, 1, 1.0},        // halfway between z 0 and 2 (past the first pair)
      {{3, 2.3, 9}, 1, 2.5},        // halfway between z 5 and 0
      {{3.5, 2.7, 9}, 0, 0.0},      // off the line
  };
  for (const Case& c : cases) {
    Vec3_t out{0, 0, -1};
    EXPECT_EQ(SbuffInterpolateZ(&c.p, list.get(), &out), c.ok) << c.p.y;
    if (c.ok != 0) {
      EXPECT_NEAR(out.z, c.z, 1e-12) << c.p.y;
      EXPECT_EQ(out.x, c.p.x);
    }
  }
  // One record: its z only at it.
  Put(g.b.get(), 0, 4, 6.5, 3.0, 6);
  ASSERT_EQ(SbuffCellRecords(0, g.b->colLines, g.b->rowLines, 6, 4, list.get()), 1);
  Vec3_t out{};
  const Vec3_t at{6.5, 4, 0}, off{6.7, 4, 0};
  EXPECT_EQ(SbuffInterpolateZ(&at, list.get(), &out), 1);
  EXPECT_EQ(out.z, 3.0);
  EXPECT_EQ(SbuffInterpolateZ(&off, list.get(), &out), 0);
  ArrayPtrClear(list.get());
  EXPECT_EQ(SbuffInterpolateZ(&at, list.get(), &out), 0);
}

double Plane(double x, double y) { return 0.3 * x - 0.2 * y + 1.0; }

// Records of the plane at both ends and at the middle of every cell edge
// (the look-up reads the records of one cell): the z read back at the
// crossings of a trace with the grid is the plane's.
TEST(SbuffScanLookUp, ScanPointsOverAPlaneGiveItsZ) {
  Grid g(10.0, 0.5);
  Sbuff_t* b = g.b.get();
  for (int32_t i = 0; i < b->nodesX; ++i) {
    const double x = SbuffNodeX(b, i);
    for (int32_t j = 0; j + 1 < b->nodesY; ++j) {
      for (double y : {SbuffNodeY(b, j), SbuffNodeY(b, j) + 0.25, SbuffNodeY(b, j + 1)}) Put(b, 1, i, y, Plane(x, y), j);
    }
  }
  for (int32_t j = 0; j < b->nodesY; ++j) {
    const double y = SbuffNodeY(b, j);
    for (int32_t i = 0; i + 1 < b->nodesX; ++i) {
      for (double x : {SbuffNodeX(b, i), SbuffNodeX(b, i) + 0.25, SbuffNodeX(b, i + 1)}) Put(b, 0, j, x, Plane(x, y), i);
    }
  }
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(0.3, 9.7);
  for (int trial = 0; trial < 30; ++trial) {
    Trace_t* t = nullptr;
    for (int k = 0; k < 6; ++k) {
      const Vec3_t p{u(rng), u(rng), -50};
      ASSERT_EQ(TraceAddPoint(&p, &t), ERR_OK);
    }
    Trace_t* out = nullptr;
    ASSERT_EQ(SbuffScanPoints(t, b, &out), ERR_OK);
    ASSERT_NE(out, nullptr);
    int32_t n = 0;
    const RingNode_t* node = out->nodes;
    do {
      const TraceVertex_t* v = TraceNodeVertex(node);
      EXPECT_NEAR(v->z, Plane(v->x, v->y), 1e-9) << v->x << " " << v->y;
      ++n;
      node = RingNodeNext(node);
    } while (node != out->nodes);
    EXPECT_GT(n, 5);
    RingDestroy(&out);
    RingDestroy(&t);
  }
  Trace_t* out = nullptr;
  EXPECT_EQ(SbuffScanPoints(nullptr, b, &out), ERR_EMPTY);
  EXPECT_EQ(out, nullptr);
}

TEST(SbuffScanLookUp, PointsNoRecordBracketsKeepTheirZ) {
  Grid g;
  Trace_t* t = nullptr;
  const Vec3_t a{0.5, 0.5, 7}, c{3.5, 0.5, 7};
  ASSERT_EQ(TraceLineCreate(&a, &c, &t), ERR_OK);
  Trace_t* out = nullptr;
  ASSERT_EQ(SbuffScanPoints(t, g.b.get(), &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(RingCount(out), 3);
  EXPECT_EQ(TraceFirstVertex(out)->z, 7);
  RingDestroy(&out);
  RingDestroy(&t);
}

Trace_t* Line(std::vector<Vec3_t> pts) {
  Trace_t* t = nullptr;
  for (const Vec3_t& p : pts) EXPECT_EQ(TraceAddPoint(&p, &t), ERR_OK);
  return t;
}

TEST(SbuffScanChain, EndGapFlags) {
  Trace_t* a = Line({{0, 0, 0}, {10, 0, 0}});
  struct Case {
    std::vector<Vec3_t> b;
    double gap;
    int32_t top;
  } cases[] = {
      {{{10.5, 0, 0}, {20, 0, 0}}, 0.5, SBUFF_GAP_END_START},
      {{{20, 0, 0}, {10.4, 0, 0}}, 0.4, SBUFF_GAP_END_END},
      {{{-0.3, 0, 0}, {-20, 0, 0}}, 0.3, SBUFF_GAP_START_START},
      {{{-20, 0, 0}, {-0.2, 0, 0}}, 0.2, SBUFF_GAP_START_END},
  };
  for (const Case& c : cases) {
    Trace_t* b = Line(c.b);
    double d = 0;
    int32_t flags = 0;
    ASSERT_EQ(SbuffScanEndGap(a, b, &d, &flags), ERR_OK);
    EXPECT_NEAR(d, c.gap, 1e-12);
    int32_t top = 0;
    for (int32_t bit : {8, 4, 2, 1})
      if (top == 0 && (flags & bit) != 0) top = bit;
    EXPECT_EQ(top, c.top);
    RingDestroy(&b);
  }
  double d = 0;
  int32_t flags = 7;
  ASSERT_EQ(SbuffScanEndGap(a, nullptr, &d, &flags), ERR_OK);
  EXPECT_EQ(d, DBL_MAX);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(SbuffScanIsClosable(1.0, a), 0);  // two vertices
  Trace_t* u = Line({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0.5, 0.2, 0}});
  EXPECT_EQ(SbuffScanIsClosable(1.0, u), 1);
  EXPECT_EQ(SbuffScanIsClosable(0.4, u), 0);
  EXPECT_EQ(SbuffScanIsClosable(100.0, u), 0);  // not longer than the distance
  EXPECT_EQ(SbuffScanIsClosable(1.0, nullptr), 0);
  RingDestroy(&u);
  RingDestroy(&a);
}

// Generated polygons cut into pieces with gaps of half a spacing, pieces
// reversed and shuffled: chaining at sqrt(2) spacings gives one closed trace
// per polygon with all its vertices.
TEST(SbuffScanChain, ShuffledPiecesComeBackClosed) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> u(0, 1);
  const double h = 0.4;
  for (int trial = 0; trial < 40; ++trial) {
    TraceListNode_t* list = nullptr;
    const int polygons = 1 + trial % 3;
    std::vector<int> totals;
    for (int pg = 0; pg < polygons; ++pg) {
      const double cx = pg * 40.0, cy = 0, r = 5 + 5 * u(rng);
      const int n = 40 + static_cast<int>(u(rng) * 40);
      std::vector<Vec3_t> pts;
      for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a), u(rng)});
      }
      // Pieces of 3 to 12 vertices; the chord between pieces is shorter
      // than 0.5 h where the gap is made by dropping nothing but moving the
      // piece's first vertex.
      std::vector<std::vector<Vec3_t>> pieces;
      int k = 0;
      while (k < n) {
        const int len = std::min(n - k, 3 + static_cast<int>(u(rng) * 10));
        pieces.emplace_back(pts.begin() + k, pts.begin() + k + len);
        k += len;
      }
      // Each piece's end joined to the next piece's start by a point 0.5 h
      // short of it.
      for (size_t p = 0; p < pieces.size(); ++p) {
        const Vec3_t next = pieces[(p + 1) % pieces.size()].front();
        const Vec3_t last = pieces[p].back();
        const double dx = next.x - last.x, dy = next.y - last.y, l = std::hypot(dx, dy);
        pieces[p].push_back({next.x - 0.5 * h * dx / l, next.y - 0.5 * h * dy / l, next.z});
      }
      totals.push_back(n + static_cast<int>(pieces.size()));
      std::shuffle(pieces.begin(), pieces.end(), rng);
      for (auto& p : pieces) {
        if (u(rng) < 0.5) std::reverse(p.begin(), p.end());
        ASSERT_EQ(TraceListAppend(Line(p), &list), ERR_OK);
      }
    }
    ASSERT_EQ(SbuffScanChainTraces(std::sqrt(2.0) * h, &list), ERR_OK);
    TraceListPtr owner(list);
    const std::vector<const Trace_t*> traces = Traces(list);
    ASSERT_EQ(static_cast<int>(traces.size()), polygons) << trial;
    for (const Trace_t* t : traces) {
      EXPECT_EQ(TraceIsClosed(t), 1);
      const int count = RingCount(t) - 1;
      EXPECT_TRUE(std::find(totals.begin(), totals.end(), count) != totals.end()) << count;
    }
  }
  EXPECT_EQ(SbuffScanChainTraces(1.0, nullptr), ERR_BAD_ARG);
  TraceListNode_t* empty = nullptr;
  EXPECT_EQ(SbuffScanChainTraces(1.0, &empty), ERR_OK);
}

TEST(SbuffScanChain, TwoPiecesHalfASpacingApartAreJoinedAndClosed) {
  const double h = 1.0;
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(Line({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}), &list), ERR_OK);
  ASSERT_EQ(TraceListAppend(Line({{10, 10.5, 0}, {0, 10, 0}, {0, 0.5, 0}}), &list), ERR_OK);
  ASSERT_EQ(SbuffScanChainTraces(std::sqrt(2.0) * h, &list), ERR_OK);
  TraceListPtr owner(list);
  ASSERT_EQ(Traces(list).size(), 1u);
  EXPECT_EQ(RingCount(list->trace), 7);
  EXPECT_EQ(TraceIsClosed(list->trace), 1);
}

TEST(SbuffScanChain, CloseContoursByDirection) {
  Grid g;
  auto contour = [&](std::vector<std::array<double, 2>> pts) {
    Ring_t* r = nullptr;
    EXPECT_EQ(RingCreate(sizeof(SbuffPoint_t), &r), ERR_OK);
    for (const auto& p : pts) {
      const SbuffPoint_t rec = Record(p[0], p[1], 0, static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]));
      EXPECT_EQ(RingAdd(r, &rec), ERR_OK);
    }
    return r;
  };
  TraceListNode_t* list = nullptr;
  // Turns back to its start two cells away: closed.
  ASSERT_EQ(TraceListAppend(contour({{1.5, 1}, {3, 1.5}, {3, 3.5}, {1, 3.5}, {1, 2.0}}), &list), ERR_OK);
  // Ends three cells away, away from the way it left its start: open.
  ASSERT_EQ(TraceListAppend(contour({{1.5, 1}, {3, 1.5}, {3, 3.5}, {2.5, 3.5}}), &list), ERR_OK);
  // Ends far: open.
  ASSERT_EQ(TraceListAppend(contour({{1.5, 1}, {9, 1.5}, {9, 9.5}, {1, 8.5}}), &list), ERR_OK);
  TraceListPtr owner(list);
  ASSERT_EQ(SbuffScanCloseContours(list), ERR_OK);
  const std::vector<const Trace_t*> t = Traces(list);
  EXPECT_EQ(RingCount(t[0]), 6);
  EXPECT_EQ(TraceIsClosed(t[0]), 1);
  EXPECT_EQ(RingCount(t[1]), 4);
  EXPECT_EQ(RingCount(t[2]), 4);
  EXPECT_EQ(SbuffScanCloseContours(nullptr), ERR_BAD_ARG);
}

}  // namespace

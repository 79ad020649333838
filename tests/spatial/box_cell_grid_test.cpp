// The box cell grid: each cell lists exactly the entries whose boxes reach
// it (judged by a walk over every entry and cell), the rings visit every
// cell once at its ring distance, and the grid is not made where it would
// not pay.
#include "spatial/BoxCellGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

struct Entry {
  Box_t box;
};

Entry EntryOf(double x0, double y0, double x1, double y1) {
  return Entry{Box_t{{std::fmin(x0, x1), std::fmin(y0, y1), 0}, {std::fmax(x0, x1), std::fmax(y0, y1), 0}}};
}

// Boxes of a fine gear of short teeth with a few long lines across it and
// points, and of a fan of lines through one point.
std::vector<Entry> GearBoxes() {
  std::vector<Entry> out;
  const int teeth = 300;
  for (int k = 0; k < teeth; ++k) {
    const double a0 = 2 * M_PI * k / teeth, a1 = 2 * M_PI * (k + 1) / teeth;
    const double r0 = k % 2 ? 50 : 49.2, r1 = k % 2 ? 49.2 : 50;
    out.push_back(EntryOf(r0 * std::cos(a0), r0 * std::sin(a0), r1 * std::cos(a1), r1 * std::sin(a1)));
  }
  out.push_back(EntryOf(-60, 0, 60, 0.5));
  out.push_back(EntryOf(3, 3, 3, 3));
  return out;
}

std::vector<Entry> FanBoxes() {
  std::vector<Entry> out;
  for (int k = 0; k < 64; ++k) {
    const double a = 2 * M_PI * k / 64;
    out.push_back(EntryOf(10, 10, 10 + 30 * std::cos(a), 10 + 30 * std::sin(a)));
  }
  return out;
}

// The cell range a box reaches, by the grid's own cell of its corners.
void Reach(const BoxCellGrid& g, const Box_t& b, int* i0, int* i1, int* j0, int* j1) {
  g.CellOf(b.min[0], b.min[1], i0, j0);
  g.CellOf(b.max[0], b.max[1], i1, j1);
}

TEST(BoxCellGrid, CellsListExactlyTheEntriesWhoseBoxesReachThem) {
  for (const std::vector<Entry>& entries : {GearBoxes(), FanBoxes()}) {
    BoxCellGrid g;
    ASSERT_TRUE(g.Build(entries, BoxCellGrid::Limits{}));
    ASSERT_FALSE(g.Empty());
    // Every cell of the extent, with the points of its corners and centre.
    const Box_t& all = g.Extent();
    for (const Entry& e : entries) {
      EXPECT_LE(all.min[0], e.box.min[0]);
      EXPECT_GE(all.max[1], e.box.max[1]);
    }
    for (int j = 0; j < g.CellsY(); ++j) {
      for (int i = 0; i < g.CellsX(); ++i) {
        std::multiset<int> listed(g.CellBegin(i, j), g.CellEnd(i, j));
        std::multiset<int> expected;
        for (size_t s = 0; s < entries.size(); ++s) {
          int i0, i1, j0, j1;
          Reach(g, entries[s].box, &i0, &i1, &j0, &j1);
          if (i >= i0 && i <= i1 && j >= j0 && j <= j1) expected.insert(static_cast<int>(s));
        }
        EXPECT_EQ(listed, expected) << "cell " << i << "," << j;
      }
    }
    // A point of each box lies in a cell that lists the box.
    std::mt19937 rng(7);
    for (size_t s = 0; s < entries.size(); ++s) {
      const Box_t& b = entries[s].box;
      std::uniform_real_distribution<double> ux(b.min[0], b.max[0]), uy(b.min[1], b.max[1]);
      const double x = b.min[0] == b.max[0] ? b.min[0] : ux(rng), y = b.min[1] == b.max[1] ? b.min[1] : uy(rng);
      ASSERT_TRUE(g.Holds(x, y));
      int i, j;
      g.CellOf(x, y, &i, &j);
      EXPECT_NE(std::find(g.CellBegin(i, j), g.CellEnd(i, j), static_cast<int>(s)), g.CellEnd(i, j));
    }
  }
}

TEST(BoxCellGrid, RingsVisitEveryCellOnceAtItsRingDistance) {
  const std::vector<Entry> entries = GearBoxes();
  BoxCellGrid g;
  ASSERT_TRUE(g.Build(entries, BoxCellGrid::Limits{}));
  for (const std::pair<int, int>& start : {std::pair{0, 0}, std::pair{g.CellsX() / 2, g.CellsY() / 3},
                                           std::pair{g.CellsX() - 1, g.CellsY() - 1}}) {
    // Plain copies: clang 14 cannot capture a structured binding in a lambda.
    const int i0 = start.first, j0 = start.second;
    std::vector<int> seen(static_cast<size_t>(g.CellsX() * g.CellsY()), 0);
    for (int k = 0; k <= std::max(g.CellsX(), g.CellsY()); ++k) {
      g.ForRing(i0, j0, k, [&](int i, int j) {
        EXPECT_EQ(std::max(std::abs(i - i0), std::abs(j - j0)), k);
        ++seen[static_cast<size_t>(j * g.CellsX() + i)];
      });
    }
    for (int c : seen) EXPECT_EQ(c, 1);
  }
}

TEST(BoxCellGrid, NoGridWhereItWouldNotPay) {
  BoxCellGrid g;
  // Too few entries; a flat extent; boxes that would fill too many cells.
  EXPECT_FALSE(g.Build(std::vector<Entry>{EntryOf(0, 0, 1, 1), EntryOf(2, 2, 3, 3)}, BoxCellGrid::Limits{}));
  EXPECT_TRUE(g.Empty());
  std::vector<Entry> level;
  for (int k = 0; k < 20; ++k) level.push_back(EntryOf(k, 5, k + 1, 5));
  EXPECT_FALSE(g.Build(level, BoxCellGrid::Limits{}));
  std::vector<Entry> wide;
  for (int k = 0; k < 20; ++k) wide.push_back(EntryOf(0, 0, 100, 100));
  EXPECT_FALSE(g.Build(wide, BoxCellGrid::Limits{1.0, 1024, 1, 8}));
  EXPECT_TRUE(g.Empty());
  // A grid made after one that was not, and released.
  EXPECT_TRUE(g.Build(FanBoxes(), BoxCellGrid::Limits{}));
  EXPECT_FALSE(g.Empty());
  g.Release();
  EXPECT_TRUE(g.Empty());
}

}  // namespace

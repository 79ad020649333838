// The block slot triangulation of the height buffer: block fills by mode and
// validity, region and node rebuilds with their validation, slot queries,
// the slots around a node at the last block row and column, the slot record
// operations, and a property check that the slots of generated valid grids
// tile every block counter-clockwise.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "buffers/GbuffTri.h"
#include "tests/support/gbuff_grid.h"

using gbufftest::GridPtr;
using gbufftest::MakeGrid;

namespace {

constexpr double kTol = 1e-3;

const GbuffTriSlot_t* SlotOf(const Gbuff_t* gb, int32_t k) { return static_cast<GbuffTriSlot_t* const*>(gb->spare1)[k]; }
bool Empty(const Gbuff_t* gb, int32_t k) { return SlotOf(gb, k)->v[0] == -1; }

// Twice the signed XY area of a slot, in node units.
double Area2(const GbuffTriSlot_t* s) {
  return static_cast<double>(s->v[2] - s->v[0]) * (s->v[5] - s->v[1]) -
         static_cast<double>(s->v[3] - s->v[1]) * (s->v[4] - s->v[0]);
}

std::vector<int32_t> Filled(const Gbuff_t* gb, int32_t block) {
  std::vector<int32_t> out;
  for (int32_t k = 0; k < kGbuffSlotsPerBlock; ++k) {
    if (!Empty(gb, block * kGbuffSlotsPerBlock + k)) out.push_back(k);
  }
  return out;
}

}  // namespace

TEST(GbuffTriSlots, FlatValidBlockFillsSlotsZeroAndOne) {
  GridPtr gb = MakeGrid(3, 3, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  ASSERT_EQ(GbuffTriBuildSlots(gb.get()), ERR_OK);
  EXPECT_EQ(gb->triCount, 8);
  EXPECT_EQ(Filled(gb.get(), 0), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(GbuffInHand(), gb.get());
  // ((r0, c2), (r2, c0), (r2, c2)) and ((r2, c0), (r0, c2), (r0, c0)).
  const GbuffTriSlot_t s0{{0, 2, 2, 0, 2, 2}}, s1{{2, 0, 0, 2, 0, 0}};
  for (int q = 0; q < 6; ++q) {
    EXPECT_EQ(SlotOf(gb.get(), 0)->v[q], s0.v[q]);
    EXPECT_EQ(SlotOf(gb.get(), 1)->v[q], s1.v[q]);
  }
}

TEST(GbuffTriSlots, UnevenSideWholeInModeTwoSplitInModeThree) {
  // The first row (side 2) bends at its middle node; everything valid.
  GridPtr gb = MakeGrid(3, 3, 1, 0, kTol, [](int32_t i, int32_t j) { return i == 0 && j == 1 ? 2.0 : 1.0; });
  ASSERT_EQ(GbuffTriBuildSlots(gb.get()), ERR_OK);
  EXPECT_EQ(Filled(gb.get(), 0), (std::vector<int32_t>{0, 2, 4, 5, 6}));
  gb->triMode = 2;
  ASSERT_EQ(GbuffTriBuildSlotsRegion(gb.get(), 0, 2, 0, 2), ERR_OK);
  EXPECT_EQ(Filled(gb.get(), 0), (std::vector<int32_t>{0, 2, 4, 6}));
  gb->triMode = 1;  // fully valid: whole, by the fan of four sides
  ASSERT_EQ(GbuffTriBuildSlotsRegion(gb.get(), 0, 2, 0, 2), ERR_OK);
  EXPECT_EQ(Filled(gb.get(), 0), (std::vector<int32_t>{0, 1}));
}

TEST(GbuffTriSlots, InvalidCentreLeavesTheBlockEmpty) {
  GridPtr gb = MakeGrid(3, 3, 1, 0, kTol, [](int32_t i, int32_t j) { return i == 1 && j == 1 ? -2e6 : 1.0; });
  ASSERT_EQ(GbuffTriBuildSlots(gb.get()), ERR_OK);
  EXPECT_TRUE(Filled(gb.get(), 0).empty());
  gb->heights[4] = NAN;
  ASSERT_EQ(GbuffTriBuildSlots(gb.get()), ERR_OK);
  EXPECT_TRUE(Filled(gb.get(), 0).empty());
}

TEST(GbuffTriSlots, HalfTrianglesBesideInvalidEnds) {
  // Node (2, 2) invalid: it ends side 0 (B) and starts side 1 (A); the middle
  // column bends so the block is not whole.
  GridPtr gb = MakeGrid(3, 3, 1, 0, kTol, [](int32_t i, int32_t j) {
    if (i == 2 && j == 2) return -2e6;
    return i == 1 && j == 0 ? 2.0 : 1.0;
  });
  ASSERT_EQ(GbuffTriBuildSlots(gb.get()), ERR_OK);
  // Side 0: (O, A, M) in slot 0; side 1: (B, O, M) in slot 3; side 2 whole
  // in slot 4; side 3 bent and split: slots 6 and 7.
  EXPECT_EQ(Filled(gb.get(), 0), (std::vector<int32_t>{0, 3, 4, 6, 7}));
  const GbuffTriSlot_t half0{{1, 1, 2, 0, 2, 1}}, half1{{0, 2, 1, 1, 1, 2}};
  for (int q = 0; q < 6; ++q) {
    EXPECT_EQ(SlotOf(gb.get(), 0)->v[q], half0.v[q]);
    EXPECT_EQ(SlotOf(gb.get(), 3)->v[q], half1.v[q]);
  }
  for (int32_t k : Filled(gb.get(), 0)) EXPECT_GT(Area2(SlotOf(gb.get(), k)), 0);
}

// Property: on generated valid grids (smooth, stepped, noisy) and block steps
// 1 and 2, the slots of every block are counter-clockwise and cover the block
// exactly.
TEST(GbuffTriSlots, SlotsTileEveryValidBlock) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> noise(0, 1);
  for (int round = 0; round < 36; ++round) {
    const int32_t nx = 5 + round % 6, ny = 5 + (round / 6) % 6;
    const int kind = round % 3;
    GridPtr gb = MakeGrid(nx, ny, 1, 0, kTol, [&](int32_t i, int32_t j) {
      if (kind == 0) return 1.0 + 0.25 * i;
      if (kind == 1) return j > ny / 2 ? 3.0 : 1.0;
      return 1 + noise(rng);
    });
    for (const int32_t step : {1, 2}) {
      for (const int32_t mode : {1, 2, 3}) {
        ASSERT_EQ(GbuffTriBuildSlots(gb.get()), ERR_OK);
        ASSERT_EQ(GbuffTriSetParams(gb.get(), step, mode), ERR_OK);
        ASSERT_EQ(GbuffTriBuildSlotsRegion(gb.get(), 0, nx - 1, 0, ny - 1), ERR_OK);
        const int32_t blocks = gb->triCount / kGbuffSlotsPerBlock;
        ASSERT_EQ(blocks, ((nx - 1) / (2 * step)) * ((ny - 1) / (2 * step)));
        for (int32_t b = 0; b < blocks; ++b) {
          double area = 0;
          for (int32_t k : Filled(gb.get(), b)) {
            const double a = Area2(SlotOf(gb.get(), b * kGbuffSlotsPerBlock + k));
            EXPECT_GT(a, 0);
            area += a / 2;
          }
          EXPECT_EQ(area, 4.0 * step * step) << nx << "x" << ny << " step " << step << " mode " << mode;
        }
      }
    }
  }
}

TEST(GbuffTriSlots, RebuildRegionValidation) {
  GridPtr gb = MakeGrid(5, 5, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  ASSERT_EQ(GbuffTriBuildSlots(gb.get()), ERR_OK);
  struct Row {
    int32_t r0, r1, c0, c1;
    ErrorKind e;
  } rows[] = {{0, 5, 0, 4, ERR_BAD_ARG}, {0, 4, 0, 5, ERR_BAD_ARG}, {3, 2, 0, 4, ERR_BAD_ARG},
              {0, 4, 3, 2, ERR_BAD_ARG}, {-1, 2, 0, 2, ERR_BAD_ARG}, {2, 2, 2, 2, ERR_OK},
              {1, 3, 1, 3, ERR_OK},      {3, 4, 3, 4, ERR_OK}};
  for (const Row& r : rows) EXPECT_EQ(GbuffTriRebuildRegion(gb.get(), r.r0, r.r1, r.c0, r.c1), r.e) << r.r0;
  EXPECT_EQ(GbuffTriRebuildRegion(nullptr, 0, 1, 0, 1), ERR_BAD_ARG);
  // A single node does nothing: a slot emptied by hand stays empty.
  *static_cast<GbuffTriSlot_t* const*>(gb->spare1)[0] = GbuffTriSlot_t{{-1, -1, -1, -1, -1, -1}};
  EXPECT_EQ(GbuffTriRebuildRegion(gb.get(), 1, 1, 1, 1), ERR_OK);
  EXPECT_TRUE(Empty(gb.get(), 0));
  EXPECT_EQ(GbuffTriRebuildRegion(gb.get(), 1, 2, 1, 1), ERR_OK);
  EXPECT_FALSE(Empty(gb.get(), 0));
}

TEST(GbuffTriSlots, RebuildAtNodeMatchesAFullBuild) {
  GridPtr gb = MakeGrid(7, 7, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  ASSERT_EQ(GbuffTriBuildSlots(gb.get()), ERR_OK);
  gb->heights[3 * 7 + 3] = 2;  // the centre of block (1, 1) and a corner of others
  gb->heights[2 * 7 + 4] = 1.5;
  // A rebuild at a node covers the node's cell: the four cells around each
  // changed node.
  for (const auto& n : {std::pair{3, 3}, std::pair{2, 4}}) {
    for (int32_t dr = -1; dr <= 0; ++dr) {
      for (int32_t dc = -1; dc <= 0; ++dc) ASSERT_EQ(GbuffTriRebuildAtNode(n.first + dr, n.second + dc, 1), ERR_OK);
    }
  }
  std::vector<GbuffTriSlot_t> local;
  for (int32_t k = 0; k < gb->triCount; ++k) local.push_back(*SlotOf(gb.get(), k));
  ASSERT_EQ(GbuffTriBuildSlots(gb.get()), ERR_OK);
  for (int32_t k = 0; k < gb->triCount; ++k) {
    for (int q = 0; q < 6; ++q) EXPECT_EQ(local[k].v[q], SlotOf(gb.get(), k)->v[q]) << k;
  }
  EXPECT_EQ(GbuffTriRebuildAtNode(7, 0, 1), ERR_BAD_ARG);
  EXPECT_EQ(GbuffTriRebuildAtNode(6, 6, 1), ERR_BAD_ARG);  // the window leaves the grid
  EXPECT_EQ(GbuffTriRebuildAtNode(1, 1, 0), ERR_BAD_ARG);
  EXPECT_EQ(GbuffTriRebuildAtNode(1, 2, 2), ERR_OK);  // not a multiple: nothing
  EXPECT_EQ(GbuffTriRebuildAtNode(2, 2, 2), ERR_OK);
  EXPECT_EQ(GbuffTriRebuildAtNode(4, 4, 2), ERR_OK);
}

TEST(GbuffTriSlots, SlotQueriesAndTheNodeTableAtTheLastBlocks) {
  GridPtr gb = MakeGrid(5, 5, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  ASSERT_EQ(GbuffTriBuildSlots(gb.get()), ERR_OK);
  gbufftest::SetFlags(gb.get(), 0, 2, kGbuffMarkFirst);
  gbufftest::SetFlags(gb.get(), 2, 0, kGbuffMarkFirst);
  gbufftest::SetFlags(gb.get(), 2, 2, kGbuffMarkFirst | GBUFF_CELL_VALID);
  double pts[9];
  int32_t marked = -1;
  ASSERT_EQ(GbuffTriGetSlot(gb.get(), 0, pts, &marked), 1);
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(pts[0], 0);
  EXPECT_EQ(pts[1], 2);
  EXPECT_EQ(pts[2], 1);
  ASSERT_EQ(GbuffTriGetSlot(gb.get(), 1, pts, &marked), 1);
  EXPECT_EQ(marked, 0);
  EXPECT_EQ(GbuffTriGetSlot(gb.get(), 2, pts, &marked), 0);   // empty
  EXPECT_EQ(GbuffTriGetSlot(gb.get(), 32, pts, &marked), 0);  // outside
  EXPECT_EQ(GbuffTriGetSlot(gb.get(), -1, pts, &marked), 0);

  // The node table inside the last block row and column reads past the
  // slots for k' and k + 12: those positions are left as they were.
  const auto* table = static_cast<GbuffTriSlot_t* const*>(gb->spare1);
  int32_t out[48];
  for (int32_t& v : out) v = 77;
  GbuffTriSlotsAtNode(3, 3, 4, 2, table, out);  // block (1, 1), both inside
  // k = 24: k+1 (filled), k+2 (empty), k+11 and k+12 (outside), k' = 40 (outside).
  EXPECT_EQ(out[0], SlotOf(gb.get(), 25)->v[0]);
  for (int p = 1; p < 8; ++p) EXPECT_EQ(out[6 * p], 77) << p;
  for (int32_t& v : out) v = 77;
  GbuffTriSlotsAtNode(2, 2, 4, 2, table, out);  // a block corner: slots 24..31
  EXPECT_EQ(out[0], SlotOf(gb.get(), 24)->v[0]);
  EXPECT_EQ(out[6], SlotOf(gb.get(), 25)->v[0]);
  EXPECT_EQ(out[12], 77);
  for (int32_t& v : out) v = 77;
  gb->heights[12] = -2e6;
  GbuffTriSlotsAtNode(2, 2, 4, 2, table, out);  // below the floor: nothing
  GbuffTriSlotsAtNode(9, 2, 4, 2, table, out);  // outside: nothing
  GbuffTriSlotsAtNode(2, 2, 4, 0, table, out);
  for (int32_t v : out) EXPECT_EQ(v, 77);
}

TEST(GbuffTriSlots, SlotRecordOperations) {
  GbuffTriSlot_t s{{1, 2, 3, 4, 5, 6}}, out{};
  GbuffTriSlotCopy(&out, &s);
  EXPECT_EQ(out.v[5], 6);
  GbuffTriSlotFromFirst(&s, {7, 8}, {9, 10}, &out);
  EXPECT_EQ((std::vector<int32_t>(out.v, out.v + 6)), (std::vector<int32_t>{1, 2, 7, 8, 9, 10}));
  GbuffTriSlotMirror(&s, {7, 8}, &out);
  EXPECT_EQ((std::vector<int32_t>(out.v, out.v + 6)), (std::vector<int32_t>{3, 4, 1, 2, 7, 8}));
  GbuffTriSlotSplit(&s, {7, 8}, &out);
  EXPECT_EQ((std::vector<int32_t>(out.v, out.v + 6)), (std::vector<int32_t>{3, 4, 5, 6, 7, 8}));
  EXPECT_EQ((std::vector<int32_t>(s.v, s.v + 6)), (std::vector<int32_t>{5, 6, 1, 2, 7, 8}));
  GbuffTriSlotSplit(&s, {0, 0}, &s);  // in place: the turned slot (C, A, p) is what stays
  EXPECT_EQ((std::vector<int32_t>(s.v, s.v + 6)), (std::vector<int32_t>{7, 8, 5, 6, 0, 0}));
}

TEST(GbuffTriSlots, StorageFollowsTheGridAndIsFreed) {
  GridPtr gb = MakeGrid(5, 5, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  // Parameters alone: the region build makes the slots.
  ASSERT_EQ(GbuffTriSetParams(gb.get(), 0, 0), ERR_OK);
  EXPECT_EQ(gb->spare1, nullptr);
  ASSERT_EQ(GbuffTriBuildSlotsRegion(gb.get(), 0, 4, 0, 4), ERR_OK);
  ASSERT_NE(gb->spare1, nullptr);
  EXPECT_EQ(Filled(gb.get(), 3), (std::vector<int32_t>{0, 1}));
  // Parameters of a smaller grid are refused rather than written past.
  gb->triCount = 8;
  EXPECT_EQ(GbuffTriBuildSlotsRegion(gb.get(), 0, 4, 0, 4), ERR_BAD_ARG);
  EXPECT_EQ(GbuffTriFreeSlots(gb.get()), ERR_OK);
  EXPECT_EQ(gb->spare1, nullptr);
  EXPECT_EQ(gb->triCount, 0);
  EXPECT_EQ(gb->triBlock, 1);
  EXPECT_EQ(GbuffTriFreeSlots(nullptr), ERR_BAD_ARG);
  EXPECT_EQ(GbuffTriBuildSlots(nullptr), ERR_BAD_ARG);
  // Built again and left to GbuffFree (LeakSanitizer checks the release);
  // the buffer in hand goes with it.
  ASSERT_EQ(GbuffTriBuildSlots(gb.get()), ERR_OK);
  Gbuff_t* raw = gb.release();
  GbuffFree(&raw);
  EXPECT_EQ(GbuffInHand(), nullptr);
  EXPECT_EQ(GbuffTriRebuildAtNode(0, 0, 1), ERR_BAD_ARG);
}

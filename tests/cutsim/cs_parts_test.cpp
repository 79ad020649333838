// Loose parts: a block cut through by a slot splits into two parts whose
// volumes add to the block's less the slot's, the part still holding an
// uncut end face is the one found, unsplitting restores the block voxel for
// voxel, a removed part's material leaves the stock; generated blocks cut by
// through slots at any angle split into the parts a flood fill over a
// brute-force occupancy grid finds, with their volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "cutsim/CsCut.h"
#include "cutsim/CsParts.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/internal/CsCheck.h"
#include "tests/support/cs_fixtures.h"
#include "tests/support/judge_depth.h"

namespace {

const Box_t kBlock{{0, 0, 0}, {20, 10, 5}};
constexpr double kSlotX = 7, kSlotR = 1;

// The block (voxels of 0.4 mm) with a slot 2 mm wide through it at x = 7,
// along Y, below the floor: parts [0, 6] and [8, 20] in x.
csfix::StockPtr SlottedBlock() {
  csfix::StockPtr block = csfix::BoxStock(kBlock, 50);
  csfix::ToolPtr flat = csfix::ProfileTool(csfix::FlatProfile(kSlotR, 10));
  if (!block || !flat) return {};
  if (csfix::Move(block.get(), flat.get(), {kSlotX, -3, -1}, {kSlotX, 13, -1}) != ERR_OK) return {};
  return block;
}

double PartVolume(CsStock_t* s, int32_t part) {
  double v = -1;
  return CsPartVolume(s, part, &v) == ERR_OK ? v : -1;
}

bool UncutFace(CsStock_t* s, int32_t part, Vec3_t direction) {
  bool has = false;
  EXPECT_EQ(CsPartHasUncutFace(s, part, &direction, &has), ERR_OK);
  return has;
}

TEST(CsPartsTest, ASlotLeavesTwoPartsTheUncutEndIsFoundAndUnsplitRestoresTheBlockVoxelForVoxel) {
  csfix::StockPtr block = SlottedBlock();
  ASSERT_TRUE(block);
  CsStock_t* copy = nullptr;
  ASSERT_EQ(CsStockCopy(block.get(), &copy), ERR_OK);
  csfix::StockPtr before(copy);
  const double voxel = CsStockVoxel(block.get());
  int32_t count = 0;
  ASSERT_EQ(CsStockSplit(block.get(), &count), ERR_OK);
  ASSERT_EQ(count, 2);
  // Which is which: the left part is the smaller.
  const int32_t left = PartVolume(block.get(), 0) < PartVolume(block.get(), 1) ? 0 : 1, right = 1 - left;
  const double h = kBlock.max[2], d = kBlock.max[1];
  const double leftExact = (kSlotX - kSlotR) * d * h, rightExact = (kBlock.max[0] - kSlotX - kSlotR) * d * h;
  // Each face misplaced by a tenth of a voxel on average at most.
  auto slack = [&](double w) { return 0.1 * voxel * 2 * (w * d + d * h + w * h); };
  EXPECT_NEAR(PartVolume(block.get(), left), leftExact, slack(kSlotX - kSlotR));
  EXPECT_NEAR(PartVolume(block.get(), right), rightExact, slack(kBlock.max[0] - kSlotX - kSlotR));
  EXPECT_NEAR(PartVolume(block.get(), left) + PartVolume(block.get(), right),
              kBlock.max[0] * d * h - 2 * kSlotR * d * h, slack(kBlock.max[0]));

  // The slot's walls are cut faces: only the far ends of the block face +x
  // and -x uncut; top and floor are whole on both.
  EXPECT_TRUE(UncutFace(block.get(), right, {1, 0, 0}));
  EXPECT_FALSE(UncutFace(block.get(), left, {1, 0, 0}));
  EXPECT_TRUE(UncutFace(block.get(), left, {-1, 0, 0}));
  EXPECT_FALSE(UncutFace(block.get(), right, {-1, 0, 0}));
  for (int32_t p : {left, right}) {
    EXPECT_TRUE(UncutFace(block.get(), p, {0, 0, -1}));
    EXPECT_TRUE(UncutFace(block.get(), p, {0, 0, 2}));  // any length
    EXPECT_FALSE(UncutFace(block.get(), p, {1, 1, 1}));
  }
  bool has = true;
  const Vec3_t zero{0, 0, 0}, nan{std::nan(""), 0, 1};
  EXPECT_EQ(CsPartHasUncutFace(block.get(), left, &zero, &has), ERR_BAD_ARG);
  EXPECT_EQ(CsPartHasUncutFace(block.get(), left, &nan, &has), ERR_BAD_ARG);
  EXPECT_EQ(CsPartHasUncutFace(block.get(), 2, &zero, &has), ERR_BAD_ARG);
  double v = 0;
  EXPECT_EQ(CsPartVolume(block.get(), -1, &v), ERR_BAD_ARG);
  EXPECT_EQ(CsPartVolume(block.get(), left, nullptr), ERR_BAD_ARG);

  // Unsplit without a removal: the same value at every active voxel, the
  // same volume; the tree's tiles may differ.
  ASSERT_EQ(CsStockUnsplit(block.get()), ERR_OK);
  EXPECT_TRUE(CsStockSameVoxels(block.get(), before.get()));
  EXPECT_EQ(csfix::Volume(block.get()), csfix::Volume(before.get()));
  // Unsplit ended the split.
  EXPECT_EQ(CsStockUnsplit(block.get()), ERR_BAD_ARG);
  EXPECT_EQ(PartVolume(block.get(), 0), -1);
}

TEST(CsPartsTest, ARemovedPartLeavesTheStockOnceAndTheRestMergesBack) {
  csfix::StockPtr block = SlottedBlock();
  ASSERT_TRUE(block);
  int32_t count = 0;
  ASSERT_EQ(CsStockSplit(block.get(), &count), ERR_OK);
  ASSERT_EQ(count, 2);
  const int32_t left = PartVolume(block.get(), 0) < PartVolume(block.get(), 1) ? 0 : 1, right = 1 - left;
  const double rightVolume = PartVolume(block.get(), right);
  ASSERT_EQ(CsStockRemovePart(block.get(), left), ERR_OK);
  EXPECT_NEAR(csfix::Volume(block.get()), rightVolume, 1e-6 * rightVolume);
  double z = 0;
  ASSERT_EQ(CsStockTopHeight(block.get(), 3, 5, &z), ERR_OK);
  EXPECT_EQ(z, kBlock.min[2]);  // nothing left over the removed part
  ASSERT_EQ(CsStockTopHeight(block.get(), 15, 5, &z), ERR_OK);
  EXPECT_NEAR(z, kBlock.max[2], CsStockVoxel(block.get()));
  // Removed once only; its measures are gone with it.
  EXPECT_EQ(CsStockRemovePart(block.get(), left), ERR_BAD_ARG);
  EXPECT_EQ(PartVolume(block.get(), left), -1);
  EXPECT_EQ(CsStockRemovePart(block.get(), 2), ERR_BAD_ARG);
  EXPECT_EQ(CsStockRemovePart(block.get(), -1), ERR_BAD_ARG);
  EXPECT_NEAR(csfix::Volume(block.get()), rightVolume, 1e-6 * rightVolume);
  ASSERT_EQ(CsStockUnsplit(block.get()), ERR_OK);
  EXPECT_NEAR(csfix::Volume(block.get()), rightVolume, 1e-6 * rightVolume);
  // The merged stock splits again into the one part.
  ASSERT_EQ(CsStockSplit(block.get(), &count), ERR_OK);
  EXPECT_EQ(count, 1);
  // A cut ends the split.
  csfix::ToolPtr flat = csfix::ProfileTool(csfix::FlatProfile(1, 10));
  ASSERT_TRUE(flat);
  ASSERT_EQ(csfix::Move(block.get(), flat.get(), {15, -3, 4}, {15, 13, 4}), ERR_OK);
  EXPECT_EQ(PartVolume(block.get(), 0), -1);
  EXPECT_EQ(CsStockUnsplit(block.get()), ERR_BAD_ARG);
}

TEST(CsPartsTest, AStockCutAwayHasNothingToSplit) {
  csfix::StockPtr block = csfix::BoxStock(Box_t{{0, 0, 0}, {4, 4, 2}}, 20);
  csfix::ToolPtr flat = csfix::ProfileTool(csfix::FlatProfile(10, 10));
  ASSERT_TRUE(block && flat);
  ASSERT_EQ(csfix::Move(block.get(), flat.get(), {2, 2, -1}, {2, 2, -1}), ERR_OK);
  int32_t count = -1;
  EXPECT_EQ(CsStockSplit(block.get(), &count), ERR_EMPTY);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(CsStockSplit(nullptr, &count), ERR_BAD_ARG);
  EXPECT_EQ(CsStockSplit(block.get(), nullptr), ERR_BAD_ARG);
  EXPECT_EQ(CsStockUnsplit(nullptr), ERR_BAD_ARG);
}

// A through slot: a flat end of radius r below the floor from a to b.
struct Slot {
  double ax, ay, bx, by, r;
  bool Covers(double x, double y) const {
    const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0, 1.0);
    return std::hypot(x - ax - t * dx, y - ay - t * dy) <= r;
  }
};

// The volumes of the 6-connected parts of the block less the slots, by a
// flood fill over cells of side h (a cell is material when its centre is).
std::vector<double> FloodFillParts(const Box_t& b, const std::vector<Slot>& slots, double h) {
  const int nx = static_cast<int>(std::round((b.max[0] - b.min[0]) / h));
  const int ny = static_cast<int>(std::round((b.max[1] - b.min[1]) / h));
  const int nz = static_cast<int>(std::round((b.max[2] - b.min[2]) / h));
  // Slots run through the whole height: one column decides every z.
  std::vector<int> label(static_cast<size_t>(nx) * ny, -1);
  std::vector<uint8_t> solid(label.size());
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      const double x = b.min[0] + (i + 0.5) * h, y = b.min[1] + (j + 0.5) * h;
      solid[static_cast<size_t>(i) * ny + j] =
          std::none_of(slots.begin(), slots.end(), [&](const Slot& s) { return s.Covers(x, y); });
    }
  }
  std::vector<double> volumes;
  std::vector<int> stack;
  for (int start = 0; start < nx * ny; ++start) {
    if (!solid[start] || label[start] >= 0) continue;
    const int id = static_cast<int>(volumes.size());
    int64_t cells = 0;
    stack.assign(1, start);
    label[start] = id;
    while (!stack.empty()) {
      const int c = stack.back();
      stack.pop_back();
      ++cells;
      const int i = c / ny, j = c % ny;
      const int next[4][2] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[0] >= nx || n[1] < 0 || n[1] >= ny) continue;
        const int k = n[0] * ny + n[1];
        if (solid[k] && label[k] < 0) label[k] = id, stack.push_back(k);
      }
    }
    volumes.push_back(static_cast<double>(cells) * nz * h * h * h);
  }
  std::sort(volumes.begin(), volumes.end());
  return volumes;
}

TEST(CsPartsTest, BlocksCutByThroughSlotsSplitIntoThePartsAFloodFillFinds) {
  const Box_t block{{0, 0, 0}, {10, 10, 2}};
  std::mt19937 rng(1923);
  std::uniform_real_distribution<double> unit(0, 1);
  const int cases = testsupport::JudgeCases(10, 2);
  int judged = 0;
  for (int c = 0; c < cases; ++c) {
    // One to three straight slots across the block at any angle, each
    // running from outside to outside.
    std::vector<Slot> slots;
    const int n = 1 + static_cast<int>(3 * unit(rng)) % 3;
    for (int k = 0; k < n; ++k) {
      const double angle = M_PI * unit(rng), cx = 2 + 6 * unit(rng), cy = 2 + 6 * unit(rng);
      const double ux = std::cos(angle), uy = std::sin(angle);
      slots.push_back({cx - 12 * ux, cy - 12 * uy, cx + 12 * ux, cy + 12 * uy, 0.4 + 0.4 * unit(rng)});
    }
    const double fine = 0.05;
    const std::vector<double> expected = FloodFillParts(block, slots, fine);
    // Slivers thinner than a couple of voxels are beyond what the grid can
    // hold apart; such cases are not judged.
    if (std::any_of(expected.begin(), expected.end(), [](double v) { return v < 2.0; })) continue;
    csfix::StockPtr stock = csfix::BoxStock(block, 40);
    ASSERT_TRUE(stock);
    for (const Slot& s : slots) {
      csfix::ToolPtr flat = csfix::ProfileTool(csfix::FlatProfile(s.r, 10));
      ASSERT_TRUE(flat);
      ASSERT_EQ(csfix::Move(stock.get(), flat.get(), {s.ax, s.ay, -1}, {s.bx, s.by, -1}), ERR_OK);
    }
    int32_t count = 0;
    ASSERT_EQ(CsStockSplit(stock.get(), &count), ERR_OK);
    ASSERT_EQ(count, static_cast<int32_t>(expected.size())) << "case " << c;
    std::vector<double> got;
    for (int32_t p = 0; p < count; ++p) got.push_back(PartVolume(stock.get(), p));
    std::sort(got.begin(), got.end());
    const double voxel = CsStockVoxel(stock.get());
    for (size_t k = 0; k < got.size(); ++k) {
      // A part's faces misplaced by a tenth of a voxel on average, and the
      // cells' own staircase: its footprint's rim times the height, bounded
      // by the block's area times the two.
      const double rim = 2 * (block.max[0] + block.max[1]) + 2 * 24.0;
      EXPECT_NEAR(got[k], expected[k], (0.1 * voxel + fine) * (rim * block.max[2] + 2 * expected[k] / block.max[2]))
          << "case " << c << " part " << k;
    }
    ++judged;
  }
  EXPECT_GT(judged, 0);
}

}  // namespace

// The part outline seen from above: a plate with a through-hole gives two
// loops at the top of the part, matching the union of the triangles' XY
// projections (Clipper) within a cell, also below z 0; random towers, some
// closer than a few cells, against the same judge; parts without triangles
// and bad arguments.
#include "strategies/Silhouette.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/slope_parts.h"

namespace {

using slopeparts::ListPtr;
using slopeparts::Loop;

// Each plate goes through the same steps: build the mesh and its topology, hand it to a part,
// trace the outline, then check the loops' count, closure, height and plan position in turn.
TEST(SilhouetteBoundary, PlateWithAThroughHoleGivesTwoLoopsAtTheTop) {
  const struct {
    // The second plate lies wholly below zero: a search for the highest z that started from 0
    // would report 0 instead of -8 and fail the height check.
    double bottom, top;
  } heights[] = {{0, 2}, {-10, -8}, {5, 5.5}};
  for (const auto& h : heights) {
    SCOPED_TRACE(h.top);
    meshtest::MeshPtr m = meshtest::NewMesh(64);
    slopeparts::AddHoledPlate(m.get(), 0, 0, 20, 14, 8, 5, 12.5, 9, h.bottom, h.top);
    ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    // The topology has to be built before this line, since the move leaves m empty.
    meshtest::GeomPtr part = meshtest::GeomOf(std::move(m));
    const double cell = 0.3, tol = 0.01;
    TraceListNode_t* out = nullptr;
    ASSERT_EQ(SilhouetteBoundary(tol, part.get(), cell, &out), ERR_OK);
    ListPtr owner(out);
    const std::vector<Loop> loops = slopeparts::Loops(out);
    ASSERT_EQ(loops.size(), 2u);
    for (const Loop& l : loops) {
      EXPECT_TRUE(l.closed);
      // Exact equality, without a tolerance: the hole's loop must also lie at the top, not at the
      // bottom or in between.
      for (const Vec3_t& p : l.points) EXPECT_EQ(p.z, h.top);
    }
    slopeparts::ExpectOutlineOfUnion(loops, slopeparts::ProjectedUnion(part.get()), cell, tol);
  }
}

TEST(SilhouetteBoundary, RandomTowersMatchTheUnionOfTheirTriangles) {
  // The fixed seed repeats the same towers on each run, so a failing round can be reproduced.
  std::mt19937 rng(163);
  std::uniform_real_distribution<double> pos(0, 30), size(1, 6), tall(0.5, 4);
  const double cell = 0.25, tol = 0.01;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    meshtest::MeshPtr m = meshtest::NewMesh(256);
    // Towers overlap or stand apart by at least three cells, so that the
    // union's loops are the outline's.
    std::vector<Box_t> placed;
    // Rejection sampling: a box that stands too close is dropped and four new numbers are drawn,
    // until six are placed.
    while (placed.size() < 6) {
      const double x = pos(rng), y = pos(rng), w = size(rng), d = size(rng);
      Box_t b{};
      b.min[0] = x;
      b.min[1] = y;
      b.max[0] = x + w;
      b.max[1] = y + d;
      bool ok = true;
      for (const Box_t& o : placed) {
        // Negative when the boxes overlap along x. With o from 0 to 4 and b starting at 4.5, gx is
        // 0.5; if gy is -1, the gap is 0.5 and b is rejected, being under 0.75.
        const double gx = std::max(o.min[0] - b.max[0], b.min[0] - o.max[0]);
        const double gy = std::max(o.min[1] - b.max[1], b.min[1] - o.max[1]);
        const double gap = std::max(gx, gy);
        // A gap of exactly 0, boxes that touch, is accepted like an overlap.
        if (gap > 0 && gap < 3 * cell) ok = false;
      }
      if (!ok) continue;
      placed.push_back(b);
      meshtest::AddBox(m.get(), {x, y, 0}, {x + w, y + d, tall(rng)});
    }
    ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    meshtest::GeomPtr part = meshtest::GeomOf(std::move(m));
    TraceListNode_t* out = nullptr;
    ASSERT_EQ(SilhouetteBoundary(tol, part.get(), cell, &out), ERR_OK);
    ListPtr owner(out);
    const std::vector<Loop> loops = slopeparts::Loops(out);
    const ClipperLib::Paths want = slopeparts::ProjectedUnion(part.get());
    EXPECT_EQ(loops.size(), want.size());
    slopeparts::ExpectOutlineOfUnion(loops, want, cell, tol);
  }
}

TEST(SilhouetteBoundary, WithoutTrianglesOrArgumentsItFails) {
  meshtest::GeomPtr empty = meshtest::GeomOf(meshtest::NewMesh());
  meshtest::MeshPtr m = meshtest::NewMesh(16);
  meshtest::AddBox(m.get(), {0, 0, 0}, {2, 2, 1});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  meshtest::GeomPtr box = meshtest::GeomOf(std::move(m));
  // Shared by the cases and never reset, so a call that stored a list would also fail the null
  // check of the cases after it.
  TraceListNode_t* out = nullptr;
  const struct {
    const char* what;
    Geom_t* part;
    double cell;
    TraceListNode_t** out;
    // A zero or NaN cell is expected to give ERR_NO_MEMORY, not ERR_BAD_ARG.
    ErrorKind want;
  } cases[] = {
      {"no triangles", empty.get(), 0.1, &out, ERR_FAILED},
      {"no part", nullptr, 0.1, &out, ERR_BAD_ARG},
      {"no out", box.get(), 0.1, nullptr, ERR_BAD_ARG},
      {"cell of no size", box.get(), 0.0, &out, ERR_NO_MEMORY},
      {"cell not a number", box.get(), std::nan(""), &out, ERR_NO_MEMORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SilhouetteBoundary(0.01, c.part, c.cell, c.out), c.want);
    EXPECT_EQ(out, nullptr);
  }
}

}  // namespace

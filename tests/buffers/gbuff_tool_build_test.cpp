// Buffers built from tool positions: the offset stock of a block against
// the rolled ball's analytic surface, the part and the projection set-up
// left as they were, and the buffer around a trace.
#include "buffers/GbuffToolBuild.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "buffers/GbuffFill.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_height_part.h"

namespace {

using toolpart::GbuffPtr;

// As with the buffers, ProjSetupFree wants the address of the pointer, and the deleter gives it
// the address of its own copy.
struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;

meshtest::GeomPtr Block(Vec3_t lo, Vec3_t hi) {
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  meshtest::AddBox(m.get(), lo, hi);
  // Topology is built while the mesh is still held here, before GeomOf takes it over by move.
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

SetupPtr FlatSetup(Geom_t* part, double diameter) {
  ProjSetup_t* raw = nullptr;
  // The tool is released into the set-up, while the part goes in as a plain pointer and stays with
  // the caller. The part must therefore outlive the set-up, which the tests ensure by declaring it
  // first.
  EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, toolpart::Flat(diameter).release(), part, &raw),
            ERR_OK);
  return SetupPtr(raw);
}

double DropAt(ProjSetup_t* setup, double x, double y) {
  TposResult_t r;
  // The result is reset before the call because its validity is read afterwards. Where the tool
  // touches nothing the function answers -DBL_MAX, which cannot be mistaken for a height.
  TposReset(&r);
  const Vec3_t p{x, y, 0}, d{1, 0, 0};
  EXPECT_EQ(ProjPositionAtPoint(setup, &p, &d, &r), ERR_OK);
  return TposIsValid(&r) ? r.toolPosition.z : -DBL_MAX;
}

TEST(GbuffCreateOffsetStock, BlockTopRaisedWithRoundedEdgesAndWalls) {
  meshtest::GeomPtr geom = Block({0, 0, 1}, {10, 6, 5});
  // The part belongs to a projection set-up whose offsets hang on its mesh.
  SetupPtr setup = FlatSetup(geom.get(), 4);
  Mesh_t* mesh = meshtest::FirstMesh(geom.get());
  // The set-up's own offset data is remembered by address. The build needs offsets of another size
  // on the same mesh, and it must put these back when it is done.
  void* own = mesh->offsetData;
  MeshGrid_t* setupGrid = setup->grid;
  const int32_t partStamp = geom->changeStamp;
  const double a = 1.5, s = 0.25;
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(GbuffCreateOffsetStock(geom.get(), a, 0.001, s, &raw), ERR_OK);
  GbuffPtr gb(raw);
  // As it was found.
  EXPECT_EQ(mesh->offsetData, own);
  EXPECT_EQ(setup->grid, setupGrid);
  EXPECT_EQ(geom->changeStamp, partStamp);
  // The buffer must not keep the grid and tool used for the build, since they do not outlive it.
  EXPECT_EQ(gb->grid, nullptr);
  EXPECT_EQ(gb->tool, nullptr);
  EXPECT_NEAR(DropAt(setup.get(), 5, 3), 5.0, 1e-9);  // the set-up still drops its flat tool
  // The flat tool has radius 2, so at x = 11.5 it still reaches back to 9.5, over the block's edge
  // at 10, and rests on the top at 5.
  EXPECT_NEAR(DropAt(setup.get(), 11.5, 3), 5.0, 1e-9);
  // The grid: the part's box grown by a + 10 s, and 2 s by the set-up.
  EXPECT_NEAR(gb->x0, 0 - a - 12 * s, 1e-9);
  EXPECT_NEAR(gb->y1, 6 + a + 12 * s, 1e-9);
  EXPECT_EQ(gb->baseHeight, 1.0);
  EXPECT_EQ(gb->zMin, 1.0);
  EXPECT_NEAR(gb->zMax, 5 + a, 1e-6);
  int rounded = 0, walls = 0;
  for (int32_t ix = 0; ix < gb->nx; ++ix)
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      const double x = GbuffNodeX(gb.get(), ix), y = GbuffNodeY(gb.get(), iy);
      // The horizontal distance from the block's footprint, 0 above it. At (11, 7) it is hypot(1,
      // 1) = 1.414, still under 1.5, and the expected height is 5 + sqrt(2.25 - 2) = 5.5.
      const double e = std::hypot(std::max({0.0, -x, x - 10}), std::max({0.0, -y, y - 6}));
      const double h = gb->heights[GbuffIndex(gb.get(), ix, iy)];
      // At distance a the surface drops from 5 to the base, and rounding decides which side a node
      // falls on. Nodes do land there, for example at x = 11.5, so they are left out.
      if (std::fabs(e - a) < 1e-6) continue;
      if (e < a) {
        // The ball's centre: the top face, or the sphere about the edge.
        EXPECT_NEAR(h, 5 + std::sqrt(a * a - e * e), 1e-5) << x << "," << y;
        if (e > 0) ++rounded;
      } else {
        EXPECT_EQ(h, 1.0) << x << "," << y;  // the lowest z: walls and beyond
        if (e < a + 1.5 * s) ++walls;
      }
    }
  // The counters guard against a grid that misses the interesting zones: without them the loop
  // would pass even if no node lay over a rounded edge or beside a wall.
  EXPECT_GT(rounded, 50);
  EXPECT_GT(walls, 20);
}

TEST(GbuffCreateOffsetStock, WallNodeFollowsTheOutermostReachedNode) {
  meshtest::GeomPtr geom = parts::PlateWithBoss();
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(GbuffCreateOffsetStockTri(geom.get(), 1.0, 0.001, 0.5, &raw), ERR_OK);
  GbuffPtr gb(raw);
  EXPECT_EQ(gb->triBlock, 1);
  EXPECT_EQ(gb->triMode, 3);
  ASSERT_NE(gb->cellFlags, nullptr);
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    // -1 means that no node in this column was reached, and such columns are skipped. Otherwise
    // the scan leaves the highest valid iy, even if there are gaps below it.
    int32_t last = -1;
    for (int32_t iy = 0; iy < gb->ny; ++iy)
      if (gb->cellFlags[GbuffIndex(gb.get(), ix, iy)] & GBUFF_CELL_VALID) last = iy;
    if (last >= 0 && last + 1 < gb->ny) {
      // The node just beyond the last reached one carries a height but no valid flag, so the wall
      // has a foot without counting as a place the ball touched.
      EXPECT_EQ(gb->heights[GbuffIndex(gb.get(), ix, last + 1)], 0.0f) << ix;  // the plate's z
      EXPECT_FALSE(gb->cellFlags[GbuffIndex(gb.get(), ix, last + 1)] & GBUFF_CELL_VALID);
      // The reached node rounds down over the plate's rim: within the ball.
      const float h = gb->heights[GbuffIndex(gb.get(), ix, last)];
      EXPECT_GE(h, 0.0f) << ix;
      EXPECT_LE(h, 6.0f + 1e-6f) << ix;
    }
  }
}

// Each row spoils one value and keeps the others usable. In the last, step 1e-6 over a box about 3
// wide asks for some 3 million nodes per axis, far beyond an int32 node count.
TEST(GbuffCreateOffsetStock, BadInput) {
  meshtest::GeomPtr geom = Block({0, 0, 0}, {1, 1, 1});
  const double nan = std::nan("");
  const struct {
    double offset, tol, step;
  } cases[] = {{1, 0.01, 0}, {1, 0.01, 1e-300}, {1, 0.01, nan}, {0, 0.01, 0.1},
               {-1, 0.01, 0.1}, {nan, 0.01, 0.1}, {HUGE_VAL, 0.01, 0.1}, {1, 0, 0.1}, {1, 0.01, 1e-6}};
  for (const auto& c : cases) {
    Gbuff_t* out = nullptr;
    const ErrorKind rc = GbuffCreateOffsetStock(geom.get(), c.offset, c.tol, c.step, &out);
    // The code itself is left open. What must hold after any failure is that the output stays null
    // and that no temporary offset data is left on the mesh.
    EXPECT_NE(rc, ERR_OK) << c.offset << " " << c.step;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(meshtest::FirstMesh(geom.get())->offsetData, nullptr);
  }
  Gbuff_t* out = nullptr;
  EXPECT_EQ(GbuffCreateOffsetStock(nullptr, 1, 0.01, 0.1, &out), ERR_BAD_ARG);
  EXPECT_EQ(GbuffCreateOffsetStock(geom.get(), 1, 0.01, 0.1, nullptr), ERR_BAD_ARG);
}

TEST(GbuffCreateForTrace, StepAndRectFollowTheToleranceAndTool) {
  meshtest::GeomPtr geom = Block({0, 0, -2}, {10, 6, 3});
  Trace_t* trace = nullptr;
  ASSERT_EQ(TraceCreate(&trace), ERR_OK);
  // The trace spans x 2 to 8 and y 1 to 5, smaller than the block, so the expected grid limits can
  // only come from the trace.
  for (Vec3_t p : {Vec3_t{2, 1, 0}, Vec3_t{8, 1, 0}, Vec3_t{8, 5, 0}}) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, p);
    ASSERT_EQ(TraceAddVertex(trace, &v), ERR_OK);
  }
  for (double d : {4.0, 1.0}) {
    SetupPtr setup = FlatSetup(geom.get(), d);
    Gbuff_t* raw = nullptr;
    ASSERT_EQ(GbuffCreateForTrace(trace, setup.get(), &raw), ERR_OK);
    GbuffPtr gb(raw);
    // The step is half the chord that lies a distance a inside a circle of the tool's radius. For
    // R = 2 that is sqrt(4 - 1.99 * 1.99), about 0.2, and for R = 0.5 about 0.1; it does not go
    // below a.
    const double a = 0.01, R = d / 2, s = std::max(a, std::sqrt(R * R - (R - a) * (R - a)));
    EXPECT_NEAR(gb->step, s, 1e-15);
    EXPECT_NEAR(gb->x0, 2 - R - 12 * s, 1e-9);
    EXPECT_NEAR(gb->y1, 5 + R + 12 * s, 1e-9);
    EXPECT_EQ(gb->baseHeight, -2.0);
    // The floor lies ten steps below the block's bottom, so it moves with the tool: about -4.0 for
    // diameter 4 and about -3.0 for diameter 1.
    EXPECT_NEAR(gb->floorValue, -2 - 10 * s, 1e-12);
    EXPECT_EQ(gb->source, GBUFF_SRC_TOOL_POSITIONS);
    // Over the block the tool stands on its top; far beside it, no contact.
    const int32_t ix = static_cast<int32_t>(std::lround((5 - gb->x0) / s));
    // The point (5, 3) need not fall on a node, so the nearest one is taken. The top is flat there
    // and the small shift does not change the height.
    const int32_t iy = static_cast<int32_t>(std::lround((3 - gb->y0) / s));
    EXPECT_NEAR(gb->heights[GbuffIndex(gb.get(), ix, iy)], 3.0, 1e-9);
  }
  SetupPtr setup = FlatSetup(geom.get(), 4);
  Gbuff_t* raw = nullptr;
  Trace_t* empty = nullptr;
  ASSERT_EQ(TraceCreate(&empty), ERR_OK);
  EXPECT_EQ(GbuffCreateForTrace(empty, setup.get(), &raw), ERR_BAD_ARG);
  EXPECT_EQ(GbuffCreateForTrace(trace, nullptr, &raw), ERR_BAD_ARG);
  // A shallow copy that shares its pointers with the real set-up. It serves only to blank the
  // grid, and it must not be freed, as the original still owns everything.
  ProjSetup_t bare = *setup;
  bare.grid = nullptr;
  EXPECT_EQ(GbuffCreateForTrace(trace, &bare, &raw), ERR_BAD_ARG);
  EXPECT_EQ(raw, nullptr);
  RingDestroy(&empty);
  RingDestroy(&trace);
}

}  // namespace

// The part outline of the 3-axis drivers: a plate with a through-hole gives
// two closed loops at the top of the part matching the union of the
// triangles' XY projections (Clipper), also with its bottom at -5, and the
// part is left exactly as it was; random towers, some tiny, against the
// same judge, the loops not above the area threshold dropped; operation
// types without an outline and failures leave the caller's list alone.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "strategies/Path3Axis.h"
#include "strategies/Silhouette.h"
#include "tests/support/clipper_util.h"
#include "tests/support/slope_parts.h"

namespace {

using slopeparts::ListPtr;
using slopeparts::Loop;

// Every vertex of every mesh of the part, to see that nothing moved.
std::vector<double> PartCoordinates(const Geom_t* part) {
  std::vector<double> out;
  const RingNode_t* n = part->meshes->nodes;
  do {
    const Mesh_t* m = *static_cast<Mesh_t* const*>(n->payload);
    for (int32_t i = 0; i < m->vertexCount; ++i) {
      out.push_back(m->vertices[i].x);
      out.push_back(m->vertices[i].y);
      out.push_back(m->vertices[i].z);
    }
    n = RingNodeNext(n);
  } while (n != part->meshes->nodes);
  for (int k = 0; k < 3; ++k) {
    out.push_back(part->box.min[k]);
    out.push_back(part->box.max[k]);
  }
  return out;
}

TEST(Path3AxisPartOutline, PlateWithAThroughHoleGivesTwoLoopsAtItsOwnHeightAndStaysPut) {
  const struct {
    double bottom, top;
  } heights[] = {{0, 2}, {-5, -3}, {-5, 1}, {4, 6}};
  for (const auto& h : heights) {
    SCOPED_TRACE(h.bottom);
    meshtest::MeshPtr m = meshtest::NewMesh(64);
    slopeparts::AddHoledPlate(m.get(), 0, 0, 20, 14, 8, 5, 12.5, 9, h.bottom, h.top);
    ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    meshtest::GeomPtr part = meshtest::GeomOf(std::move(m));
    const std::vector<double> before = PartCoordinates(part.get());
    const int32_t stampBefore = part->changeStamp;
    const double step = 0.3, tol = 0.01;
    // A list held before is replaced.
    TraceListNode_t* out = nullptr;
    ASSERT_EQ(SilhouetteBoundary(tol, part.get(), 1.0, &out), ERR_OK);
    ASSERT_EQ(Path3AxisPartOutline(part->metric, tol, step, nullptr, part.get(), &out), ERR_OK);
    ListPtr owner(out);
    EXPECT_EQ(PartCoordinates(part.get()), before);
    EXPECT_EQ(part->changeStamp, stampBefore);
    const std::vector<Loop> loops = slopeparts::Loops(out);
    ASSERT_EQ(loops.size(), 2u);
    for (const Loop& l : loops) {
      EXPECT_TRUE(l.closed);
      for (const Vec3_t& p : l.points) EXPECT_NEAR(p.z, h.top, 1e-9);
    }
    slopeparts::ExpectOutlineOfUnion(loops, slopeparts::ProjectedUnion(part.get()), step, tol);
  }
}

// Towers of every size, tiny ones among them: the outline is the
// silhouette's closed loops above min(max(step^2, 1e-6), tolerance), and
// every loop left matches the union of the towers above that area.
TEST(Path3AxisPartOutline, RandomTowersKeepTheLoopsAboveTheAreaThreshold) {
  std::mt19937 rng(177);
  std::uniform_real_distribution<double> pos(0, 30), size(0.1, 5), tall(0.5, 4);
  const double step = 0.25, tol = 0.05;
  const double threshold = std::min(std::max(step * step, 1e-6), tol);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    meshtest::MeshPtr m = meshtest::NewMesh(256);
    // Towers stand apart by at least three steps, so that the union's loops
    // are the outline's.
    std::vector<Box_t> placed;
    while (placed.size() < 8) {
      const double x = pos(rng), y = pos(rng), w = size(rng), d = size(rng);
      Box_t b{};
      b.min[0] = x - 3 * step;
      b.min[1] = y - 3 * step;
      b.max[0] = x + w + 3 * step;
      b.max[1] = y + d + 3 * step;
      bool apart = true;
      for (const Box_t& o : placed)
        if (b.min[0] < o.max[0] && o.min[0] < b.max[0] && b.min[1] < o.max[1] && o.min[1] < b.max[1]) apart = false;
      if (!apart) continue;
      placed.push_back(b);
      meshtest::AddBox(m.get(), {x, y, 0}, {x + w, y + d, tall(rng)});
    }
    ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    meshtest::GeomPtr part = meshtest::GeomOf(std::move(m));
    TraceListNode_t* silhouette = nullptr;
    ASSERT_EQ(SilhouetteBoundary(tol, part.get(), step, &silhouette), ERR_OK);
    ListPtr silhouetteOwner(silhouette);
    size_t wantLoops = 0;
    for (const Loop& l : slopeparts::Loops(silhouette))
      if (l.closed && std::fabs(l.area) > threshold) ++wantLoops;
    TraceListNode_t* out = nullptr;
    ASSERT_EQ(Path3AxisPartOutline(1, tol, step, nullptr, part.get(), &out), ERR_OK);
    ListPtr owner(out);
    const std::vector<Loop> loops = slopeparts::Loops(out);
    EXPECT_EQ(loops.size(), wantLoops);
    for (const Loop& l : loops) {
      EXPECT_TRUE(l.closed);
      EXPECT_GT(std::fabs(l.area), threshold);
    }
    // The union's loops the outline must hold: those above the threshold
    // by more than a cell's band around them.
    ClipperLib::Paths want;
    for (const ClipperLib::Path& p : slopeparts::ProjectedUnion(part.get()))
      if (std::fabs(ClipperLib::Area(p)) / (kClipperScale * kClipperScale) > threshold + ClipperPathPerimeter(p) * step)
        want.push_back(p);
    ClipperLib::Paths got;
    for (const Loop& l : loops) got.push_back(slopeparts::PathOf(l));
    for (const ClipperLib::Path& w : want)
      for (const ClipperLib::IntPoint& q : w)
        EXPECT_LE(ClipperDistanceToPaths(q.X / kClipperScale, q.Y / kClipperScale, got), step * std::sqrt(2.0) + tol);
    for (const Loop& l : loops)
      for (const Vec3_t& p : l.points)
        EXPECT_LE(ClipperDistanceToPaths(p.x, p.y, slopeparts::ProjectedUnion(part.get())), step + tol);
  }
}

// Types without an outline, a missing part and a failing silhouette: the
// caller's list is the one it held.
TEST(Path3AxisPartOutline, TypesWithoutOutlineAndFailuresLeaveTheCallersList) {
  meshtest::MeshPtr m = meshtest::NewMesh(16);
  meshtest::AddBox(m.get(), {0, 0, -5}, {4, 4, -1});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  meshtest::GeomPtr box = meshtest::GeomOf(std::move(m));
  meshtest::GeomPtr empty = meshtest::GeomOf(meshtest::NewMesh());
  TraceListNode_t* held = nullptr;
  ASSERT_EQ(SilhouetteBoundary(0.01, box.get(), 0.5, &held), ERR_OK);
  ListPtr owner(held);
  ASSERT_NE(held, nullptr);
  const size_t heldTraces = slopeparts::Loops(held).size();
  const int32_t types[] = {33, 37, 86};
  for (const int32_t type : types) {
    TraceListNode_t* out = held;
    EXPECT_EQ(Path3AxisPartOutline(0, 0.01, 0.2, &type, box.get(), &out), ERR_OK) << type;
    EXPECT_EQ(out, held);
    EXPECT_EQ(slopeparts::Loops(out).size(), heldTraces);
  }
  const int32_t other = 36;
  const struct {
    const char* what;
    Geom_t* part;
    double step;
    const int32_t* type;
    ErrorKind want;
  } failures[] = {
      {"no part", nullptr, 0.2, nullptr, ERR_BAD_ARG},
      {"no part, a type without outline", nullptr, 0.2, &types[1], ERR_BAD_ARG},
      {"no triangles", empty.get(), 0.2, &other, ERR_FAILED},
      {"step of no size", box.get(), 0.0, nullptr, ERR_NO_MEMORY},
      {"step not a number", box.get(), std::nan(""), nullptr, ERR_NO_MEMORY},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.what);
    TraceListNode_t* out = held;
    EXPECT_EQ(Path3AxisPartOutline(0, 0.01, c.step, c.type, c.part, &out), c.want);
    EXPECT_EQ(out, held);
  }
  EXPECT_EQ(slopeparts::Loops(held).size(), heldTraces);
  // Without a list to fill, the outline is made and let go.
  EXPECT_EQ(Path3AxisPartOutline(0, 0.01, 0.2, nullptr, box.get(), nullptr), ERR_OK);
}

}  // namespace

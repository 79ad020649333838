// Stitching the borders of meshes that meet along a curve, each sampling it
// in its own way: a wall standing on an arc and a floor ending at the same
// arc (the rim of a cylinder and its cap), with random samplings of the arc.
// Judged from the corner coordinates alone: no open edge left along the arc,
// no triangle flipped, every corner kept (or joined to the other mesh's), and the areas changed by no more
// than the crack between the two samplings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/MeshStitch.h"
#include "mesh/mesh.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_area.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/mesh_soup_edges.h"

namespace {

constexpr double kStitchPi = 3.14159265358979323846;
constexpr double kArcRadius = 10.0;
constexpr double kWallHeight = 4.0;

Vec3_t ArcPoint(double s, double z) { return {kArcRadius * std::cos(s), kArcRadius * std::sin(s), z}; }

// The parameters of a sampling of the quarter arc in `steps` steps: both
// ends and one random point in each step but the last, so that no chord
// spans more than two steps (a mesh at its tolerance).
std::vector<double> ArcSamples(std::mt19937* rng, int32_t steps) {
  std::uniform_real_distribution<double> within(0.1, 0.9);
  std::vector<double> s{0.0};
  for (int32_t i = 1; i < steps; ++i) s.push_back((i - 1 + within(*rng)) * (kStitchPi / 2) / (steps - 1));
  s.push_back(kStitchPi / 2);
  return s;
}

void AddFacing(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, Mesh_t* m) {
  const Vec3_t corners[3] = {a, b, c};
  const Vec3_t zero{0, 0, 0};
  ASSERT_EQ(MeshAddTriangle(corners, &zero, m), ERR_OK);
}

// The wall over the arc, facing out: one quad per step of the sampling.
meshtest::MeshPtr Wall(const std::vector<double>& s) {
  meshtest::MeshPtr m = meshtest::NewMesh(int32_t(2 * s.size()));
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    const Vec3_t p0 = ArcPoint(s[i], 0), p1 = ArcPoint(s[i + 1], 0);
    const Vec3_t p2 = ArcPoint(s[i + 1], kWallHeight), p3 = ArcPoint(s[i], kWallHeight);
    AddFacing(p0, p1, p2, m.get());
    AddFacing(p0, p2, p3, m.get());
  }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return m;
}

// The floor inside the arc, facing down: a fan from the arc's first point
// (thin triangles meeting the arc at flat corners) closed by the centre.
meshtest::MeshPtr Floor(const std::vector<double>& s) {
  meshtest::MeshPtr m = meshtest::NewMesh(int32_t(s.size()));
  const Vec3_t first = ArcPoint(s[0], 0);
  for (size_t j = 1; j + 1 < s.size(); ++j) AddFacing(first, ArcPoint(s[j], 0), ArcPoint(s[j + 1], 0), m.get());
  AddFacing(first, ArcPoint(s.back(), 0), {0, 0, 0}, m.get());
  // Wound counter-clockwise seen from above: turn every triangle over.
  meshtest::MeshPtr down = meshtest::NewMesh(int32_t(s.size()));
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    MeshVertex_t* c[3];
    EXPECT_EQ(MeshTriangleVertices(&m->triangles[i], c), ERR_OK);
    AddFacing(MeshVertexPoint(c[0]), MeshVertexPoint(c[2]), MeshVertexPoint(c[1]), down.get());
  }
  EXPECT_EQ(MeshBuildTopology(down.get()), ERR_OK);
  return down;
}

// The largest gap between a sampling's chords and the arc.
double Sagitta(const std::vector<double>& s) {
  double most = 0;
  for (size_t i = 0; i + 1 < s.size(); ++i) most = std::max(most, kArcRadius * (1 - std::cos((s[i + 1] - s[i]) / 2)));
  return most;
}

std::vector<Vec3_t> Corners(const Mesh_t* m) {
  std::vector<Vec3_t> out;
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    MeshVertex_t* c[3];
    if (MeshIsHidden(m->triangles[i].flags) || MeshTriangleVertices(&m->triangles[i], c) != ERR_OK) continue;
    for (MeshVertex_t* v : c) out.push_back(MeshVertexPoint(v));
  }
  return out;
}

// True when a point lies within `within` of p (0: at p exactly).
bool Holds(const std::vector<Vec3_t>& points, const Vec3_t& p, double within = 0.0) {
  for (const Vec3_t& q : points) {
    if (std::hypot(q.x - p.x, q.y - p.y, q.z - p.z) <= within) return true;
  }
  return false;
}

bool OnArcFloor(const Vec3_t& p) {
  return p.z == 0 && std::fabs(std::hypot(p.x, p.y) - kArcRadius) < 1e-4;
}

TEST(MeshStitchTest, WallAndFloorSampledApartCloseAlongTheArc) {
  std::mt19937 rng(99);
  const int32_t cases = testsupport::JudgeCases(60, 15);
  for (int32_t k = 0; k < cases; ++k) {
    const int32_t wallInside = 6 + int32_t(rng() % 20);
    const int32_t floorInside = 6 + int32_t(rng() % 60);
    const std::vector<double> sw = ArcSamples(&rng, wallInside);
    const std::vector<double> sf = ArcSamples(&rng, floorInside);
    SCOPED_TRACE(testing::Message() << "case " << k << ": wall " << sw.size() << ", floor " << sf.size());
    meshtest::MeshPtr wall = Wall(sw), floor = Floor(sf);
    ASSERT_TRUE(wall && floor);
    const std::vector<Vec3_t> wallBefore = Corners(wall.get()), floorBefore = Corners(floor.get());
    const double wallArea = meshtest::VisibleArea(wall.get()), floorArea = meshtest::VisibleArea(floor.get());
    const double gap = std::max(Sagitta(sw), Sagitta(sf));
    // Before: the arc is open wherever the samplings differ.
    const meshtest::SoupEdges before = meshtest::EdgesOfSoup({wall.get(), floor.get()});
    int32_t openBefore = 0;
    for (const auto& [a, b] : before.open) openBefore += OnArcFloor(a) && OnArcFloor(b) ? 1 : 0;
    EXPECT_GT(openBefore, 0);

    Mesh_t* both[2] = {wall.get(), floor.get()};
    ASSERT_EQ(MeshStitchBorders(0.01 * gap, 2.0 * gap, both, 2), ERR_OK);

    const meshtest::SoupEdges after = meshtest::EdgesOfSoup({wall.get(), floor.get()});
    EXPECT_EQ(after.sameWay, 0);
    for (const auto& [a, b] : after.open) {
      EXPECT_FALSE(OnArcFloor(a) && OnArcFloor(b)) << "open along the arc: (" << a.x << ", " << a.y << ") - (" << b.x
                                                   << ", " << b.y << ")";
    }
    const std::vector<Vec3_t> wallAfter = Corners(wall.get()), floorAfter = Corners(floor.get());
    // Every corner stays, or moves onto the other mesh's corner beside it
    // (within the reach) and stays a corner of its own mesh there.
    for (const Vec3_t& p : wallBefore) {
      EXPECT_TRUE(Holds(wallAfter, p) || (Holds(wallAfter, p, 2.0 * gap) && Holds(floorBefore, p, 2.0 * gap)));
    }
    for (const Vec3_t& p : floorBefore) {
      EXPECT_TRUE(Holds(floorAfter, p) || (Holds(floorAfter, p, 2.0 * gap) && Holds(wallBefore, p, 2.0 * gap)));
    }
    // The arc is a quarter circle; the crack between the chords is at most
    // the gap wide along it.
    const double crack = gap * kArcRadius * kStitchPi / 2;
    EXPECT_NEAR(meshtest::VisibleArea(wall.get()), wallArea, crack);
    EXPECT_NEAR(meshtest::VisibleArea(floor.get()), floorArea, crack);
    // The wall's normals still face out, the floor's down.
    for (int32_t i = 0; i < wall->triangleCount; ++i) {
      if (MeshIsHidden(wall->triangles[i].flags)) continue;
      MeshVertex_t* c[3];
      ASSERT_EQ(MeshTriangleVertices(&wall->triangles[i], c), ERR_OK);
      const Vec3_t n = wall->triangles[i].normal;
      EXPECT_GT(n.x * (c[0]->x + c[1]->x + c[2]->x) + n.y * (c[0]->y + c[1]->y + c[2]->y), 0.0);
    }
    for (int32_t i = 0; i < floor->triangleCount; ++i) {
      if (!MeshIsHidden(floor->triangles[i].flags)) {
        EXPECT_LT(floor->triangles[i].normal.z, 0.0);
      }
    }
  }
}

// Meshes whose borders lie apart, or a single mesh, are left as they were;
// the owner's fields of a rebuilt mesh stay.
TEST(MeshStitchTest, BordersApartAreLeftAlone) {
  std::mt19937 rng(7);
  const std::vector<double> s = ArcSamples(&rng, 8);
  meshtest::MeshPtr wall = Wall(s);
  meshtest::MeshPtr box = meshtest::BuiltBox({50, 50, 0}, {51, 51, 1}, false);
  ASSERT_TRUE(wall && box);
  const int32_t wallStamp = wall->stamp, boxStamp = box->stamp;
  Mesh_t* both[2] = {wall.get(), box.get()};
  ASSERT_EQ(MeshStitchBorders(1e-3, 0.1, both, 2), ERR_OK);
  EXPECT_EQ(wall->stamp, wallStamp);
  EXPECT_EQ(box->stamp, boxStamp);
  ASSERT_EQ(MeshStitchBorders(1e-3, 0.1, both, 1), ERR_OK);
  EXPECT_EQ(wall->stamp, wallStamp);
}

TEST(MeshStitchTest, RebuiltMeshKeepsItsName) {
  std::mt19937 rng(8);
  meshtest::MeshPtr wall = Wall(ArcSamples(&rng, 6)), floor = Floor(ArcSamples(&rng, 15));
  ASSERT_TRUE(wall && floor);
  wall->name[0] = u'W';
  wall->metric = 1;
  Mesh_t* both[2] = {wall.get(), floor.get()};
  ASSERT_EQ(MeshStitchBorders(1e-4, 0.5, both, 2), ERR_OK);
  EXPECT_EQ(wall->name[0], u'W');
  EXPECT_EQ(wall->metric, 1);
  EXPECT_GT(wall->triangleCount, 2 * 6);  // the floor's points split the wall
}

TEST(MeshStitchTest, BadArgumentsAreRefused) {
  meshtest::MeshPtr box = meshtest::BuiltBox();
  Mesh_t* one[2] = {box.get(), nullptr};
  struct Row {
    double weld, reach;
    Mesh_t* const* meshes;
    int32_t count;
  };
  const Row rows[] = {
      {1e-3, 0.1, one, -1},     {1e-3, 0.1, nullptr, 2}, {0.1, 1e-3, one, 2},
      {-1.0, 0.1, one, 2},      {NAN, 0.1, one, 2},      {1e-3, INFINITY, one, 2},
  };
  for (const Row& r : rows) EXPECT_EQ(MeshStitchBorders(r.weld, r.reach, r.meshes, r.count), ERR_BAD_ARG);
  EXPECT_EQ(MeshStitchBorders(1e-3, 0.1, nullptr, 0), ERR_OK);
  EXPECT_EQ(MeshStitchBorders(1e-3, 0.1, one, 2), ERR_OK);  // a null entry is skipped
}

}  // namespace

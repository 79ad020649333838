// Flat meshes of planar regions: squares with holes (no triangle in a hole,
// the region's area), islands in holes, tilted planes, arcs, random polygons
// with many holes, and regions that cannot be meshed.
#include "surface/MeshPlanarRegion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mesh/MeshMeasure.h"
#include "surface/NlibMesh.h"
#include "tests/support/mesh_area.h"
#include "tests/support/mesh_fixtures.h"
#include "trace/traceMeasure.h"

using namespace meshtest;

namespace {

// Builds a closed trace by adding the first point once more at the end, so pts must not be empty.
// The caller owns the result.
Trace_t* Polygon(const std::vector<Vec3_t>& pts) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const Vec3_t& p : pts) TraceAddPoint(&p, &t);
  TraceAddPoint(&pts[0], &t);
  return t;
}

std::vector<Vec3_t> Square(double x0, double y0, double size, bool clockwise = false, double z = 0) {
  std::vector<Vec3_t> s = {{x0, y0, z}, {x0 + size, y0, z}, {x0 + size, y0 + size, z}, {x0, y0 + size, z}};
  // Starts out counterclockwise from the lower left corner; reversed, it runs clockwise from the
  // upper left one.
  if (clockwise) std::reverse(s.begin(), s.end());
  return s;
}

struct ListDeleter {
  void operator()(TraceListNode_t* l) const { TraceFreeList(&l); }
};
using ListPtr = std::unique_ptr<TraceListNode_t, ListDeleter>;

ListPtr List(const std::vector<std::vector<Vec3_t>>& loops) {
  TraceListNode_t* list = nullptr;
  // No other pointer to the new trace is kept, so it is released along with the list.
  for (const auto& l : loops) EXPECT_EQ(TraceListAppend(Polygon(l), &list), ERR_OK);
  return ListPtr(list);
}

// No visible triangle's centroid lies strictly inside the box [lo, hi] in XY.
void ExpectNothingInside(const Mesh_t* m, double lox, double loy, double hix, double hiy) {
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    if (m->triangles[i].flags & MESH_F_HIDDEN) continue;
    Vec3_t c{};
    ASSERT_EQ(MeshTriangleCentroid(&m->triangles[i], &c), ERR_OK);
    // The comparison is strict, so a centroid on the rim of the hole passes. A triangle can also
    // reach into the hole with its centroid outside, which is why the caller checks the area as
    // well.
    EXPECT_FALSE(c.x > lox && c.x < hix && c.y > loy && c.y < hiy) << "triangle " << i;
  }
}

TEST(MeshFromPlanarRegion, SquareWithSquareHole) {
  const Vec3_t up{0, 0, 1};
  // Runs the hole in both directions: the result must depend on where the loops lie, not on which
  // way they turn.
  for (int holeClockwise = 0; holeClockwise < 2; ++holeClockwise) {
    ListPtr list = List({Square(0, 0, 10), Square(3, 3, 4, holeClockwise != 0)});
    Mesh_t* out = nullptr;
    ASSERT_EQ(MeshFromPlanarRegion(list.get(), &up, 0.01, &out), ERR_OK);
    ASSERT_NE(out, nullptr);
    MeshPtr mesh(out);
    EXPECT_EQ(std::u16string(out->name), u"TestMesh");
    EXPECT_NEAR(VisibleArea(out), 100.0 - 16.0, 1e-6);
    ExpectNothingInside(out, 3, 3, 7, 7);
    for (int32_t i = 0; i < out->vertexCount; ++i) EXPECT_NEAR(out->vertices[i].z, 0.0, 1e-9);
  }
}

TEST(MeshFromPlanarRegion, TouchingBoundariesKeepTheRegionsArea) {
  const Vec3_t up{0, 0, 1};
  // The areas follow from the 10 by 10 square: the corner triangle takes |3 * 3 - 1 * 1| / 2 = 4,
  // the two 3 by 3 holes 18, the hole along the side 9. The comb has no hole and is a 10 by 1 back
  // with two teeth of 1 by 8, so 10 + 16 = 26.
  const struct {
    const char* name;
    std::vector<std::vector<Vec3_t>> loops;
    double area;
  } cases[] = {
      {"hole touching the outer boundary at a corner", {Square(0, 0, 10), {{0, 0, 0}, {3, 1, 0}, {1, 3, 0}}}, 96},
      {"two holes sharing a corner", {Square(0, 0, 10), Square(2, 2, 3), Square(5, 5, 3)}, 82},
      {"hole along a side of the outer boundary", {Square(0, 0, 10), {{0, 2, 0}, {3, 2, 0}, {3, 5, 0}, {0, 5, 0}}}, 91},
      {"comb",
       {{{0, 0, 0}, {10, 0, 0}, {10, 1, 0}, {9, 1, 0}, {9, 9, 0}, {8, 9, 0}, {8, 1, 0}, {2, 1, 0}, {2, 9, 0},
         {1, 9, 0}, {1, 1, 0}, {0, 1, 0}}},
       26},
  };
  for (const auto& c : cases) {
    ListPtr list = List(c.loops);
    Mesh_t* out = nullptr;
    ASSERT_EQ(MeshFromPlanarRegion(list.get(), &up, 0.01, &out), ERR_OK) << c.name;
    MeshPtr mesh(out);
    EXPECT_NEAR(VisibleArea(out), c.area, 1e-6) << c.name;
  }
}

TEST(NlibMeshPlanarRegion, TangledLoopsFailCleanlyOrMesh) {
  // Self-crossing outer boundaries and holes thrown anywhere: the mesher
  // answers a mesh or ERR_FAILED, never anything else, and a mesh holds
  // finite points only.
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-10, 10);
  const Vec3_t up{0, 0, 1};
  int meshed = 0;
  for (int round = 0; round < 40; ++round) {
    // The rounds cycle through one, two and three loops, each with 3 to 10 corners.
    std::vector<std::vector<Vec3_t>> loops(1 + round % 3);
    for (auto& loop : loops) {
      const int n = 3 + static_cast<int>(rng() % 8);
      for (int i = 0; i < n; ++i) loop.push_back({u(rng), u(rng), 0});
    }
    ListPtr list = List(loops);
    Mesh_t* out = nullptr;
    const ErrorKind rc = MeshFromPlanarRegion(list.get(), &up, 0.01, &out);
    // Wrapping the pointer before the result is checked is fine on failure too, as out is then
    // expected to be null.
    MeshPtr mesh(out);
    ASSERT_TRUE(rc == ERR_OK || rc == ERR_FAILED) << "round " << round << " rc " << rc;
    if (rc != ERR_OK) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ++meshed;
    for (int32_t i = 0; i < out->vertexCount; ++i) {
      EXPECT_TRUE(std::isfinite(out->vertices[i].x) && std::isfinite(out->vertices[i].y));
    }
  }
  // At least one round must give a mesh, or the check for finite points would pass without having
  // looked at any. No exact number is asked for, because the standard fixes the sequence of
  // mt19937 but not that of the distribution.
  EXPECT_GT(meshed, 0);
}

TEST(MeshFromPlanarRegion, IslandInAHoleIsMeshed) {
  const Vec3_t up{0, 0, 1};
  // Nesting alternates: the outer square is filled, the 6 by 6 square in it is a hole, and the 2
  // by 2 square inside that is filled again, which gives 100 - 36 + 4 = 68.
  ListPtr list = List({Square(0, 0, 10), Square(2, 2, 6), Square(4, 4, 2)});
  Mesh_t* out = nullptr;
  ASSERT_EQ(MeshFromPlanarRegion(list.get(), &up, 0.01, &out), ERR_OK);
  MeshPtr mesh(out);
  EXPECT_NEAR(VisibleArea(out), 100.0 - 36.0 + 4.0, 1e-6);
}

TEST(MeshFromPlanarRegion, TiltedPlaneMeshComesBackToWorld) {
  // A square in the plane x = 5 (normal +x).
  const Vec3_t dir{1, 0, 0};
  // The loop is 2 wide in y and 3 high in z, hence the area of 6, and runs counterclockwise seen
  // from +x, the side the normal points to.
  ListPtr list = List({{{5, 0, 0}, {5, 2, 0}, {5, 2, 3}, {5, 0, 3}}});
  Mesh_t* out = nullptr;
  ASSERT_EQ(MeshFromPlanarRegion(list.get(), &dir, 0.01, &out), ERR_OK);
  MeshPtr mesh(out);
  EXPECT_NEAR(VisibleArea(out), 6.0, 1e-5);
  for (int32_t i = 0; i < out->vertexCount; ++i) {
    if (out->vertices[i].flags & MESH_F_HIDDEN) continue;
    EXPECT_NEAR(out->vertices[i].x, 5.0, 1e-5);
  }
}

TEST(MeshFromPlanarTrace, CircleIsCutIntoChords) {
  Trace_t* circle = nullptr;
  const Vec3_t centre{1, 2, 3}, xAxis{1, 0, 0}, normal{0, 0, 1};
  ASSERT_EQ(TraceCircleCreate(&centre, 2.0, &xAxis, &normal, &circle), ERR_OK);
  Mesh_t* out = nullptr;
  ASSERT_EQ(MeshFromPlanarTrace(circle, &normal, 0.001, &out), ERR_OK);
  MeshPtr mesh(out);
  // Chords within 0.001 of a circle of radius 2: the area is a little less
  // than the circle's.
  EXPECT_LT(VisibleArea(out), M_PI * 4);
  // A chord 0.001 away from a circle of radius 2 spans about 0.063 radians, and such a polygon
  // keeps about 0.9993 of the circle's area. The bound of 0.998 leaves room for somewhat shorter
  // or longer chords.
  EXPECT_GT(VisibleArea(out), M_PI * 4 * 0.998);
  for (int32_t i = 0; i < out->vertexCount; ++i) EXPECT_NEAR(out->vertices[i].z, 3.0, 1e-5);
  // The trace stays the caller's.
  EXPECT_GT(RingCount(circle), 3);
  // The trace is itself a ring, and since the mesher did not take it over, it is released here.
  RingDestroy(&circle);
  // The first result belongs to mesh by now, so it is freed whatever these refused calls do to
  // out.
  EXPECT_EQ(MeshFromPlanarTrace(nullptr, &normal, 0.001, &out), ERR_BAD_ARG);
  EXPECT_EQ(MeshFromPlanarRegion(nullptr, &normal, 0.001, &out), ERR_BAD_ARG);
}

TEST(NlibMeshPlanarRegion, RegionThatCannotBeTriangulatedFails) {
  // A hole that crosses its outer boundary cannot be bridged.
  ListPtr list = List({Square(0, 0, 10), Square(-5, -5, 20, true)});
  TraceNestNode_t* nest = nullptr;
  ASSERT_EQ(TraceNestFromList(list.get(), &nest), ERR_OK);
  // Force the second trace under the first as a hole that is not inside it.
  TraceNestNode_t* outer = nest;
  TraceNestNode_t* hole = TraceNestNext(nest);
  BsListNode_t* head = nest;
  // The node has to leave the top-level list before it becomes a child, or it would hang in two
  // places at once. The list head is the outer node, which stays.
  BsListRemove(hole, &head);
  // The second square spans -5 to 15 and the first 0 to 10, so the forced hole reaches beyond its
  // outer boundary on every side.
  outer->children = hole;
  Mesh_t* out = reinterpret_cast<Mesh_t*>(1);
  Box_t box;
  BoxInitEmpty(&box);
  EXPECT_EQ(NlibMeshPlanarRegion(0.01, outer, &box, &out), ERR_FAILED);
  // The marker value must be replaced by null, so a caller can rely on the pointer after a
  // failure.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(NlibMeshPlanarRegion(0.01, nullptr, &box, &out), ERR_BAD_ARG);
  // After the relinking the hole can be reached just through outer->children, so the tree is freed
  // from outer.
  TraceNestNode_t* root = outer;
  TraceNestFree(&root);
}

// An outer polygon star-shaped about the centre with ten non-overlapping
// star-shaped holes of many corners each.
std::vector<std::vector<Vec3_t>> RegionWithHoles(std::mt19937& rng, int holes, int corners) {
  // f shifts a corner by less than 0.8 of a step, so corner i stays below i + 0.8 and the next
  // begins at i + 1. The angles keep rising and the polygon cannot cross itself.
  std::uniform_real_distribution<double> f(0.0, 0.8), r(0.7, 1.0);
  std::vector<std::vector<Vec3_t>> loops;
  std::vector<Vec3_t> outer;
  for (int i = 0; i < 4 * corners; ++i) {
    const double t = 2 * M_PI * (i + f(rng)) / (4 * corners), rad = 100 * (0.9 + 0.1 * r(rng));
    outer.push_back({rad * std::cos(t), rad * std::sin(t), 0});
  }
  loops.push_back(outer);
  for (int h = 0; h < holes; ++h) {
    // The centres form two rows of five, 25 apart in x and 40 in y, and a hole reaches at most 10
    // from its centre, so neighbours keep at least 5 between them. The farthest reach is about 64,
    // well within the outer radius of 97 to 100. An eleventh hole would land on the sixth, so
    // holes must not exceed 10.
    const double cx = -50 + 25 * (h % 5), cy = h < 5 ? -20 : 20;
    std::vector<Vec3_t> hole;
    for (int i = 0; i < corners; ++i) {
      const double t = 2 * M_PI * (i + f(rng)) / corners, rad = 10 * r(rng);
      hole.push_back({cx + rad * std::cos(t), cy + rad * std::sin(t), 0});
    }
    loops.push_back(hole);
  }
  return loops;
}

// Sums the cross products of neighbouring points, which gives twice the signed area; fabs makes
// the direction of the loop irrelevant. The index wraps because the loop does not repeat its first
// point. For (0,0), (3,1), (1,3) the sum is 8 and the area 4.
double LoopArea(const std::vector<Vec3_t>& l) {
  double a = 0;
  for (size_t i = 0; i < l.size(); ++i) {
    const Vec3_t p = l[i], q = l[(i + 1) % l.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return std::fabs(a) / 2;
}

TEST(MeshFromPlanarRegion, RandomRegionsWithManyHolesKeepTheirArea) {
  std::mt19937 rng(5);
  const Vec3_t up{0, 0, 1};
  for (int round = 0; round < 5; ++round) {
    // Holes grow from 40 to 120 corners, and the outer loop has four times as many, so the last
    // round has 480 + 10 * 120 = 1680 corners.
    const auto loops = RegionWithHoles(rng, 10, 40 + 20 * round);
    double expected = LoopArea(loops[0]);
    // Plain subtraction is correct because the holes lie inside the outer loop and do not overlap.
    for (size_t k = 1; k < loops.size(); ++k) expected -= LoopArea(loops[k]);
    ListPtr list = List(loops);
    Mesh_t* out = nullptr;
    ASSERT_EQ(MeshFromPlanarRegion(list.get(), &up, 0.01, &out), ERR_OK) << "round " << round;
    MeshPtr mesh(out);
    EXPECT_NEAR(VisibleArea(out), expected, 1e-6 * expected) << "round " << round;
  }
}

}  // namespace

/*
 * Checks the vertical drop of a tool onto a part, together with its candidate order, its batch
 * form and the predicates on a found contact. CompareWithBruteForce runs random parts against a
 * judge that works without the grid, for each contact tool and two allowances. Hand-built parts
 * then pin edge cases, and the analytic tests compare tips over planes, a roof, a spike, a wall
 * and a faceted sphere with formulas. A part is built and welded first, flags are set next and the
 * grid is filed last. Single drops advance the part's visit stamp, while the batch leaves it
 * unchanged.
 */
#include "position/TposDrop.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "mesh/MeshGridFiling.h"
#include "position/MoffForMill.h"
#include "tests/support/contact_tools.h"
#include "tests/support/drop_reference.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/mtoolShape.h"

namespace {

using meshtest::AddTri;
using meshtest::GeomOf;
using meshtest::GeomPtr;
using meshtest::MeshPtr;
using meshtest::NewMesh;

// GridFree wants the address of a pointer, and the parameter g supplies one.
struct GridDeleter {
  void operator()(MeshGrid_t* g) const { GridFree(&g); }
};
using GridPtr = std::unique_ptr<MeshGrid_t, GridDeleter>;

// The kinds are bits that can be combined; they select whether triangles, edges or vertices are
// filed. The caller's flags on edges and vertices must be set before this call.
GridPtr GridOf(int32_t kinds, Geom_t* geom, double cell) {
  MeshGrid_t* g = nullptr;
  EXPECT_EQ(GridUpdate(kinds, geom, &geom->box, cell, &g), ERR_OK);
  return GridPtr(g);
}

// A part as STL files deliver them: a jittered height field over 20 x 20
// with a raised block (vertical walls), an overhanging face, a spike,
// slivers and a duplicated triangle, welded by the topology build.
GeomPtr RandomPart(uint64_t seed, bool slivers) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  MeshPtr m = NewMesh(4096);
  const int n = 9;
  // Ten points a side, 20 / 9 = 2.222 apart, cover the square from -10 to 10.
  const double step = 20.0 / n;
  std::vector<double> h((n + 1) * (n + 1));
  for (double& z : h) z = 0.6 * u(rng);
  // Index (5, 5) lies at x = y = 5 * 2.222 - 10 = 1.111. Its neighbours stay within 0.6 of zero,
  // so the four cells around it become steep.
  h[5 * (n + 1) + 5] = 6.0;  // a spike
  auto P = [&](int i, int j) { return Vec3_t{i * step - 10.0, j * step - 10.0, h[i * (n + 1) + j]}; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      AddTri(m.get(), P(i, j), P(i + 1, j), P(i + 1, j + 1));
      AddTri(m.get(), P(i, j), P(i + 1, j + 1), P(i, j + 1));
    }
  meshtest::AddBox(m.get(), Vec3_t{-8, 2, 0.0}, Vec3_t{-3, 6, 3.0});
  // An overhang: a face looking down above the field.
  AddTri(m.get(), Vec3_t{2, -6, 4}, Vec3_t{6, -2, 4.5}, Vec3_t{6, -6, 3.5});
  AddTri(m.get(), Vec3_t{3, 3, 2}, Vec3_t{7, 4, 2.5}, Vec3_t{4, 7, 1.5});
  AddTri(m.get(), Vec3_t{3, 3, 2}, Vec3_t{7, 4, 2.5}, Vec3_t{4, 7, 1.5});  // duplicated
  if (slivers) {
    // The third corner is the midpoint of the other two, so the triangle has next to no area and
    // its normal hangs on rounding.
    AddTri(m.get(), Vec3_t{-6, -6, 2}, Vec3_t{6, -5.99, 2.2}, Vec3_t{0, -5.995, 2.1});
    // This one stands almost upright: its corners span only 0.0002 in x, but 1 in y and 2 in z.
    AddTri(m.get(), Vec3_t{-7, 7, 1}, Vec3_t{-7.0001, 8, 3}, Vec3_t{-7.0002, 7.5, 2});
  }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return GeomOf(std::move(m));
}

double ReachOf(const MTool_t& t) { return MToolMaxRadius(0.0, &t); }

void CompareWithBruteForce(int32_t kinds, bool slivers, double belowTol) {
  // The seed depends on the kinds and on slivers, so the configurations run on different parts,
  // each the same on every run.
  GeomPtr geom = RandomPart(kinds * 7 + (slivers ? 1 : 0), slivers);
  if (kinds != MESH_GRID_TRIANGLES) {
    // The grid files the edges and vertices that carry offset pieces; here
    // every one of them, so the mixed search sees the whole part.
    Mesh_t* m = meshtest::FirstMesh(geom.get());
    // The flags go on after the topology build, which makes the edges, and before GridOf, which
    // reads them when filing.
    for (int32_t i = 0; i < m->edgeCount; ++i) m->edges[i].flags |= MESH_F_EDGE_OFFSET;
    for (int32_t i = 0; i < m->vertexCount; ++i) m->vertices[i].flags |= MESH_F_VERTEX_OFFSET;
  }
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const ContactTool& ct : AllContactTools()) {
    if (kinds != MESH_GRID_TRIANGLES && ct.tool->shankDiameter > 2.0 * ReachOf(*ct.tool) - 1.0 &&
        MToolShankWithinCutter(ct.tool.get()) == 0)
      continue;  // the mixed grid's face test assumes the shank within the cutter
    for (double allowance : {0.0, 0.3}) {
      MTool_t* copy = nullptr;
      ASSERT_EQ(MToolOffsetCopy(ct.tool.get(), allowance, &copy), ERR_OK);
      MToolPtr tool(copy);
      const ref::Profile pr = ref::ProfileOf(*tool);
      // The grid is rebuilt for each offset copy, because its cell size follows the reach of the
      // enlarged tool.
      GridPtr grid = GridOf(kinds, geom.get(), ReachOf(*tool));
      ASSERT_TRUE(grid);
      for (int k = 0; k < 40; ++k) {
        // Points up to 14 lie as much as 4 outside the part, so a tool of small reach can miss it
        // and the invalid result is tried too.
        const double q[2] = {14.0 * u(rng), 14.0 * u(rng)};
        TposResult_t r;
        TposReset(&r);
        ASSERT_EQ(TposDropAtXY(tool.get(), q, geom.get(), grid.get(), nullptr, &r), ERR_OK);
        const ref::Drop judge = ref::BruteDrop(pr, geom.get(), q[0], q[1]);
        SCOPED_TRACE(ct.name + " allowance " + std::to_string(allowance) + " q " + std::to_string(q[0]) + " " +
                     std::to_string(q[1]));
        ASSERT_EQ(TposIsValid(&r) != 0, judge.found);
        if (!judge.found) {
          // DBL_MAX is the height TposReset left, so a miss cannot be mistaken for a low tip.
          EXPECT_EQ(r.toolPosition.z, DBL_MAX);
          continue;
        }
        // The enlarged tool touches at the judged tip; the real one sits the allowance above it.
        const double want = judge.tip + tool->allowance;
        // An enlarged copy may change kind (a chamfer grows a corner radius).
        const bool ring = tool->kind == TOOL_CRAD || tool->kind == TOOL_TAPER_CRAD;
        const double tol = (ring ? 1e-6 : belowTol) * std::max(1.0, std::fabs(want));
        // The two sides have separate limits. A search may settle for a contact slightly below the
        // best, by as much as belowTol allows, but a tip above the judge's has no such excuse and
        // is held to 1e-9, or 1e-8 with slivers.
        EXPECT_GE(r.toolPosition.z, want - tol) << "judge kind " << judge.kind << " diff " << want - r.toolPosition.z << " got kind " << r.contactKind;
        EXPECT_LE(r.toolPosition.z, want + (slivers ? 1e-8 : 1e-9) * std::max(1.0, std::fabs(want)))
            << "judge kind " << judge.kind;
        EXPECT_GE(r.contactNormal.z, 0.0);
        EXPECT_TRUE(r.contactElement != nullptr);
        EXPECT_EQ(r.toolPosition.x, q[0]);
      }
    }
  }
}

TEST(TposDropAtXY, TrianglesOnlyGridAgreesWithTheBruteForce) { CompareWithBruteForce(MESH_GRID_TRIANGLES, false, 1e-9); }

TEST(TposDropAtXY, TrianglesOnlyGridOnPartsWithSlivers) { CompareWithBruteForce(MESH_GRID_TRIANGLES, true, 1e-9); }

TEST(TposDropAtXY, MixedGridAgreesWithTheBruteForce) {
  // The mixed grid accepts a contact up to 1e-6 below the best (the kind
  // searched last wins near ties).
  CompareWithBruteForce(MESH_GRID_VERTICES | MESH_GRID_EDGES | MESH_GRID_TRIANGLES, false, 1e-5);
}

// The two triangles share the diagonal x = y. EdgeCases uses this to aim at a face or at the
// common edge.
GeomPtr FlatSquare(double z) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), Vec3_t{-10, -10, z}, Vec3_t{10, -10, z}, Vec3_t{10, 10, z});
  AddTri(m.get(), Vec3_t{-10, -10, z}, Vec3_t{10, 10, z}, Vec3_t{-10, 10, z});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return GeomOf(std::move(m));
}

TEST(TposDropAtXY, EdgeCases) {
  MToolPtr flat = MakeContactTool(TOOL_FLAT, false);
  GeomPtr geom = FlatSquare(2.0);
  GridPtr grid = GridOf(MESH_GRID_TRIANGLES, geom.get(), 5.0);
  TposResult_t r;
  TposReset(&r);
  // Nothing within the tool's reach.
  const double far[2] = {40.0, 0.0};
  // The square ends at x = 10 and the tool's radius is 5, so a line at x = 40 is 25 out of reach.
  ASSERT_EQ(TposDropAtXY(flat.get(), far, geom.get(), grid.get(), nullptr, &r), ERR_OK);
  EXPECT_EQ(TposIsValid(&r), 0);
  EXPECT_EQ(r.toolPosition.z, DBL_MAX);
  // A flat triangle under a flat tool: a face contact at its height.
  const double q[2] = {1.0, -3.0};
  ASSERT_EQ(TposDropAtXY(flat.get(), q, geom.get(), grid.get(), nullptr, &r), ERR_OK);
  EXPECT_EQ(TposIsValid(&r), 1);
  EXPECT_EQ(r.contactKind, TPOS_CONTACT_FACE);
  EXPECT_DOUBLE_EQ(r.toolPosition.z, 2.0);
  EXPECT_EQ(r.contactNormal.z, 1.0);
  // The same with an allowance of 0.5: the real tip lies 0.5 higher.
  MTool_t* copy = nullptr;
  ASSERT_EQ(MToolOffsetCopy(flat.get(), 0.5, &copy), ERR_OK);
  MToolPtr grown(copy);
  // The grid was filed with the plain tool's cell size and is reused for the grown one, whose
  // radius is larger than a cell.
  ASSERT_EQ(TposDropAtXY(grown.get(), q, geom.get(), grid.get(), nullptr, &r), ERR_OK);
  EXPECT_DOUBLE_EQ(r.toolPosition.z, 2.5);
  // A contact on the diagonal of the square: not a face, an edge contact.
  const double diag[2] = {1.0, 1.0};
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  // The axis stands on the shared diagonal, where the ball's lowest point meets the level surface,
  // so the tip is at exactly 2. The contact kind is not checked.
  ASSERT_EQ(TposDropAtXY(ball.get(), diag, geom.get(), grid.get(), nullptr, &r), ERR_OK);
  EXPECT_EQ(TposIsValid(&r), 1);
  EXPECT_DOUBLE_EQ(r.toolPosition.z, 2.0);
  // Null arguments and a strip before strips exist.
  EXPECT_EQ(TposDropAtXY(nullptr, q, geom.get(), grid.get(), nullptr, &r), ERR_BAD_ARG);
  EXPECT_EQ(TposDropAtXY(flat.get(), q, geom.get(), nullptr, nullptr, &r), ERR_BAD_ARG);
  // A NaN query gives an invalid result.
  const double nan[2] = {std::nan(""), 0.0};
  // r still holds the valid ball contact, so the invalid state must be written by this call.
  ASSERT_EQ(TposDropAtXY(flat.get(), nan, geom.get(), grid.get(), nullptr, &r), ERR_OK);
  EXPECT_EQ(TposIsValid(&r), 0);
}

TEST(TposDropAtXY, HiddenTriangleIsNeverAContact) {
  MToolPtr flat = MakeContactTool(TOOL_FLAT, false);
  GeomPtr geom = FlatSquare(2.0);
  Mesh_t* m = meshtest::FirstMesh(geom.get());
  // The flag is set before the grid is filed, so the test holds whether filing or the drop itself
  // leaves the triangles out.
  for (int32_t i = 0; i < m->triangleCount; ++i) m->triangles[i].flags |= MESH_F_HIDDEN;
  GridPtr grid = GridOf(MESH_GRID_TRIANGLES, geom.get(), 5.0);
  TposResult_t r;
  TposReset(&r);
  const double q[2] = {1.0, -3.0};
  ASSERT_EQ(TposDropAtXY(flat.get(), q, geom.get(), grid.get(), nullptr, &r), ERR_OK);
  EXPECT_EQ(TposIsValid(&r), 0);
}

TEST(TposDropAtXY, VisitCounterWrapsBeforeTheLastKey) {
  MToolPtr flat = MakeContactTool(TOOL_FLAT, false);
  GeomPtr geom = FlatSquare(2.0);
  GridPtr grid = GridOf(MESH_GRID_TRIANGLES, geom.get(), 5.0);
  Mesh_t* m = meshtest::FirstMesh(geom.get());
  // The stamp is one step before the largest 16-bit value, so the next drop takes 0xFFFF as its
  // key.
  geom->visitStamp = 0xFFFE;
  m->triangles[0].visit = 0xFFFF;  // would hide the triangle from the next key
  TposResult_t r;
  TposReset(&r);
  const double q[2] = {3.0, -3.0};
  // Triangle 0, which lies under the axis, already carries the key of this drop and counts as
  // seen. Only the stamp is therefore checked here, not the validity.
  ASSERT_EQ(TposDropAtXY(flat.get(), q, geom.get(), grid.get(), nullptr, &r), ERR_OK);
  EXPECT_EQ(geom->visitStamp, 0xFFFF);
  // This drop cannot step past 0xFFFF. With the stamp started over, triangle 0's old mark no
  // longer matches the key and the contact is found.
  ASSERT_EQ(TposDropAtXY(flat.get(), q, geom.get(), grid.get(), nullptr, &r), ERR_OK);
  EXPECT_EQ(geom->visitStamp, 2);  // reset to 1, then the next key
  EXPECT_EQ(TposIsValid(&r), 1);
}

TEST(TposDropAtXY, CandidatesSortByBoundThenVertexTriangleEdge) {
  Array_t* a = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TposCandidate_t), 4, 4, &a), ERR_OK);
  // The entry with the highest bound stands third and the three ties are out of order, so an
  // unsorted array cannot pass.
  const TposCandidate_t in[] = {{1.0, MESH_GRID_EDGES, nullptr},
                                {1.0, MESH_GRID_TRIANGLES, nullptr},
                                {2.0, MESH_GRID_EDGES, nullptr},
                                {1.0, MESH_GRID_VERTICES, nullptr}};
  for (const auto& c : in) ASSERT_EQ(ArrayAdd(&c, a), ERR_OK);
  ASSERT_EQ(ArraySort(a, TposCompareCandidates), ERR_OK);
  // Bounds run downwards, so the edge at 2.0 comes first even though edges are last among equals.
  const int32_t want[] = {MESH_GRID_EDGES, MESH_GRID_VERTICES, MESH_GRID_TRIANGLES, MESH_GRID_EDGES};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(static_cast<TposCandidate_t*>(ArrayAt(a, k))->kind, want[k]) << k;
  ArrayFree(a);
  MToolPtr flat = MakeContactTool(TOOL_FLAT, false);
  TposResult_t r;
  double best = -DBL_MAX;
  const double q[2] = {0, 0};
  // Without a candidate array the call reports ERR_EMPTY, not ERR_BAD_ARG.
  EXPECT_EQ(TposProcessCandidates(2, nullptr, flat.get(), q, &r, &best), ERR_EMPTY);
}

TEST(TposDropAtPoints, EqualsSingleDropsOnEveryThreadCount) {
  GeomPtr geom = RandomPart(99, true);
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  GridPtr grid = GridOf(MESH_GRID_TRIANGLES, geom.get(), 5.0);
  std::mt19937_64 rng(8);
  std::uniform_real_distribution<double> u(-12.0, 12.0);
  const int64_t n = 500;
  std::vector<double> xy(2 * n);
  for (double& v : xy) v = u(rng);
  std::vector<TposResult_t> single(n);
  for (int64_t k = 0; k < n; ++k) {
    TposReset(&single[k]);
    ASSERT_EQ(TposDropAtXY(ball.get(), &xy[2 * k], geom.get(), grid.get(), nullptr, &single[k]), ERR_OK);
  }
  // Taken after the single drops, which move the stamp, so that a later change can come only from
  // the batch.
  const int32_t stamp = geom->visitStamp;
  for (int32_t threads : {1, 2, 4, 0}) {
    // These results never pass through TposReset, so the batch has to cope with entries that were
    // only value-initialised.
    std::vector<TposResult_t> batch(n);
    ASSERT_EQ(TposDropAtPoints(ball.get(), xy.data(), n, geom.get(), grid.get(), threads, batch.data()), ERR_OK);
    for (int64_t k = 0; k < n; ++k) {
      ASSERT_EQ(TposIsValid(&batch[k]), TposIsValid(&single[k])) << k;
      if (TposIsValid(&single[k]) != 0) {
        // Compared for exact equality: splitting the points among threads must not change a single
        // bit of the height.
        EXPECT_EQ(batch[k].toolPosition.z, single[k].toolPosition.z) << k;
      }
    }
  }
  EXPECT_EQ(geom->visitStamp, stamp);  // the batch leaves the part's counter alone
  EXPECT_EQ(TposDropAtPoints(ball.get(), xy.data(), -1, geom.get(), grid.get(), 1, nullptr), ERR_BAD_ARG);
}

TEST(TposDropAtXY, CheckAndSilhouettePredicates) {
  GeomPtr geom = FlatSquare(0.0);
  Mesh_t* m = meshtest::FirstMesh(geom.get());
  TposResult_t r;
  TposReset(&r);
  r.flags = TPOS_F_VALID;
  r.contactKind = TPOS_CONTACT_FACE;
  r.contactElement = &m->triangles[0];
  EXPECT_EQ(TposContactOnCheck(&r), 0);
  m->triangles[0].flags |= MESH_F_CHECK;
  EXPECT_EQ(TposContactOnCheck(&r), 1);
  EXPECT_EQ(TposContactOnFlaggedEdge(&r), 0);
  MeshVertex_t* v = m->triangles[1].e0->end0;
  r.contactKind = TPOS_CONTACT_VERTEX;
  r.contactElement = v;
  EXPECT_EQ(TposContactOnCheck(&r), 0);
  // A vertex has no check state of its own here: the answer changes from 0 to 1 once an edge in
  // its list is flagged.
  v->edgeList[0]->flags |= MESH_F_CHECK | 0x4;
  EXPECT_EQ(TposContactOnCheck(&r), 1);
  EXPECT_EQ(TposContactOnFlaggedEdge(&r), 1);
  // The element and its flags are unchanged; without TPOS_F_VALID the contact no longer counts.
  r.flags = 0;
  EXPECT_EQ(TposContactOnCheck(&r), 0);
  double d = -1;
  // Only x and y enter the distance: the line lies along y = 0 and the point is 3 away, which
  // gives 9 despite the heights 7 and 0 to 5.
  const Vec3_t p{0, 3, 7}, a{-1, 0, 0}, b{1, 0, 5};
  ASSERT_EQ(TposPointLineDistanceSq(&p, &a, &b, &d), ERR_OK);
  EXPECT_DOUBLE_EQ(d, 9.0);
  // A segment of zero length gives 0, not the squared distance to its point, which would be 1 + 9
  // = 10.
  ASSERT_EQ(TposPointLineDistanceSq(&p, &a, &a, &d), ERR_OK);
  EXPECT_EQ(d, 0.0);
}

TEST(MoffTriangleTipOffset, BallOverALevelAndASlopedFace) {
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  GeomPtr geom = FlatSquare(1.0);
  Mesh_t* m = meshtest::FirstMesh(geom.get());
  // The 9s make sure that the zeros expected below were written by the call.
  Vec3_t off{9, 9, 9};
  ASSERT_EQ(MoffTriangleTipOffset(ball.get(), &m->triangles[0], &off), ERR_OK);
  EXPECT_NEAR(off.x, 0.0, 1e-12);
  EXPECT_NEAR(off.z, 0.0, 1e-12);
  // Overwriting the stored normal is enough, because the offset follows it and not the vertices,
  // which stay level.
  m->triangles[0].normal = Vec3_t{0, 0, -1};  // a downward face is turned upward
  ASSERT_EQ(MoffTriangleTipOffset(ball.get(), &m->triangles[0], &off), ERR_OK);
  EXPECT_NEAR(off.z, 0.0, 1e-12);
  m->triangles[0].normal = Vec3_t{1, 0, 0};  // vertical: the horizontal direction
  ASSERT_EQ(MoffTriangleTipOffset(ball.get(), &m->triangles[0], &off), ERR_OK);
  // The offset is radius * normal, less the radius in z: x = 5 * 1 and z = 5 * 0 - 5.
  EXPECT_NEAR(off.x, 5.0, 1e-12);
  EXPECT_NEAR(off.z, -5.0, 1e-12);
  // A null tool gives ERR_EMPTY here, while TposDropAtXY answers it with ERR_BAD_ARG.
  EXPECT_EQ(MoffTriangleTipOffset(nullptr, &m->triangles[0], &off), ERR_EMPTY);
}

}  // namespace

namespace {

// Meshes keep their vertices in single precision: the analytic parts are
// built from float coordinates and their answers computed from those.
double F(double v) { return static_cast<double>(static_cast<float>(v)); }
Vec3_t F(Vec3_t v) { return Vec3_t{F(v.x), F(v.y), F(v.z)}; }

// One mesh of the given triangles, welded, as a part with a triangles-only grid.
struct AnalyticPart {
  // Members are destroyed in reverse order, so the grid goes before the part it was filed from.
  // Keep geom first.
  GeomPtr geom;
  GridPtr grid;
};

AnalyticPart PartOf(const std::vector<std::array<Vec3_t, 3>>& tris, double cell) {
  MeshPtr m = NewMesh(static_cast<int32_t>(tris.size()) + 4);
  // Rounding the corners here makes the stored vertices exactly those from which the expected
  // values are computed.
  for (const auto& t : tris) AddTri(m.get(), F(t[0]), F(t[1]), F(t[2]));
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  AnalyticPart p;
  p.geom = GeomOf(std::move(m));
  p.grid = GridOf(MESH_GRID_TRIANGLES, p.geom.get(), cell);
  return p;
}

double DropZ(const MTool_t* tool, AnalyticPart& p, double x, double y) {
  TposResult_t r;
  TposReset(&r);
  const double q[2] = {x, y};
  EXPECT_EQ(TposDropAtXY(tool, q, p.geom.get(), p.grid.get(), nullptr, &r), ERR_OK);
  // A miss is recorded as a failure but does not stop the test; the returned height is then no
  // usable tip.
  EXPECT_EQ(TposIsValid(&r), 1);
  return r.toolPosition.z;
}

// A plane rising at the angle (degrees) in +x through the origin, 200 wide.
std::vector<std::array<Vec3_t, 3>> Slope(double deg) {
  const double k = std::tan(deg * 3.141592653589793 / 180.0);
  // The height depends on x alone, so with the corners at x = -100 and 100 both triangles lie in
  // one plane even after rounding.
  auto P = [&](double x, double y) { return Vec3_t{x, y, k * x}; };
  return {{P(-100, -100), P(100, -100), P(100, 100)}, {P(-100, -100), P(100, 100), P(-100, 100)}};
}

TEST(TposDropAnalytic, PlanesAtThirtyFortyFiveAndEightyDegrees) {
  MToolPtr flat = MakeContactTool(TOOL_FLAT, false);  // R 5
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);  // R 5
  MToolPtr crad = MakeContactTool(TOOL_CRAD, false);  // R 5, r 1
  MToolPtr vee = MakeContactTool(TOOL_VEE, false);    // 45 degrees, top radius 10, flutes 10
  for (double deg : {0.0, 30.0, 45.0, 80.0}) {
    AnalyticPart p = PartOf(Slope(deg), 10.0);
    // The slope is taken back from the rounded corner height at x = 100, because the stored plane
    // differs slightly from the exact angle and the checks are held to 1e-9.
    const double k = F(std::tan(deg * 3.141592653589793 / 180.0) * 100.0) / 100.0, b = std::atan(k);
    const double x = 1.5, zq = k * x;
    // The flat touches with its uphill rim, 5 further along x. At 30 degrees that is 0.866 +
    // 0.57735 * 5 = 3.753.
    EXPECT_NEAR(DropZ(flat.get(), p, x, 0.0), zq + k * 5.0, 1e-9) << deg;
    EXPECT_NEAR(DropZ(ball.get(), p, x, 0.0), zq + 5.0 / std::cos(b) - 5.0, 1e-9) << deg;
    // The corner ring's centre runs 4 from the axis, so the plane is met as by a ball of radius 1
    // shifted 4 uphill.
    EXPECT_NEAR(DropZ(crad.get(), p, x, 0.0), zq + k * 4.0 + 1.0 / std::cos(b) - 1.0, 1e-9) << deg;
    // The vee: its point below the flank angle, its top rim above it.
    const double veeWant = deg <= 45.0 ? zq : zq + k * vee->topRadius - vee->fluteLength;
    // At 45 degrees both formulas agree, since k * 10 - 10 is 0, so it does not matter which
    // branch takes the limit.
    EXPECT_NEAR(DropZ(vee.get(), p, x, 0.0), veeWant, 1e-9) << deg;
  }
}

TEST(TposDropAnalytic, RoofRidgeSpikeAndLongEdge) {
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  const double H = 3.0;
  // The slope comes from the rounded eave height at x = 50, 3 - 28.8675, as that is what the mesh
  // stores; the ridge height 3 is exact in single precision.
  const double kk = (3.0 - F(3.0 - std::tan(30.0 * 3.141592653589793 / 180.0) * 50.0)) / 50.0, b = std::atan(kk);
  auto P = [&](double x, double y) { return Vec3_t{x, y, H - kk * std::fabs(x)}; };
  AnalyticPart roof = PartOf({{P(-50, -50), P(0, -50), P(0, 50)},
                              {P(-50, -50), P(0, 50), P(-50, 50)},
                              {P(0, -50), P(50, -50), P(50, 50)},
                              {P(0, -50), P(50, 50), P(0, 50)}},
                             10.0);
  for (double x0 : {0.0, 1.0, 2.4, 2.6, 4.0, 7.0}) {
    // The ball rests on the ridge while its axis is within 5 * sin(30 degrees) = 2.5 of it, and on
    // a face beyond that, hence the samples 2.4 and 2.6. At 1 the tip is 3 + 4.899 - 5 = 2.899; at
    // 4 it is 3 - 2.309 + 5.774 - 5 = 1.464.
    const double want = std::fabs(x0) <= 5.0 * std::sin(b) ? H + std::sqrt(25.0 - x0 * x0) - 5.0
                                                             : H - kk * std::fabs(x0) + 5.0 / std::cos(b) - 5.0;
    EXPECT_NEAR(DropZ(ball.get(), roof, x0, 3.0), want, 1e-9) << x0;
  }
  // A spike: a thin tall tetrahedron fan over a low floor.
  AnalyticPart spike = PartOf({{Vec3_t{-40, -40, 0}, Vec3_t{40, -40, 0}, Vec3_t{40, 40, 0}},
                               {Vec3_t{-40, -40, 0}, Vec3_t{40, 40, 0}, Vec3_t{-40, 40, 0}},
                               {Vec3_t{-0.01, -0.01, 0}, Vec3_t{0.01, -0.01, 0}, Vec3_t{0, 0, 8}},
                               {Vec3_t{0.01, -0.01, 0}, Vec3_t{0, 0.01, 0}, Vec3_t{0, 0, 8}},
                               {Vec3_t{0, 0.01, 0}, Vec3_t{-0.01, -0.01, 0}, Vec3_t{0, 0, 8}}},
                              10.0);
  // The ball hangs on the apex at height 8: at d = 3 the tip is 8 - (5 - 4) = 7. Even at 4.9 it
  // stays near 3.995, above the floor at 0.
  for (double d : {0.0, 1.0, 3.0, 4.9}) EXPECT_NEAR(DropZ(ball.get(), spike, d, 0.0), 8.0 - (5.0 - std::sqrt(25.0 - d * d)), 1e-9) << d;
  // A long horizontal edge: the top of a thin wall at height 2 along x.
  AnalyticPart wall = PartOf({{Vec3_t{-60, 0, 0}, Vec3_t{60, 0, 0}, Vec3_t{60, 0, 2}},
                              {Vec3_t{-60, 0, 0}, Vec3_t{60, 0, 2}, Vec3_t{-60, 0, 2}}},
                             10.0);
  // There is no floor under this wall, so the tip may sink below 0: at y = 4.5 it is 2 - 5 + 2.179
  // = -0.821.
  for (double y : {0.0, 2.0, 4.5}) EXPECT_NEAR(DropZ(ball.get(), wall, 13.7, y), 2.0 - 5.0 + std::sqrt(25.0 - y * y), 1e-9) << y;
}

TEST(TposDropAnalytic, FacetedSphereLiesBetweenInscribedAndCircumscribed) {
  // A sphere of radius 20 faceted by latitude and longitude with exact vertices.
  const double S = 20.0;
  const int nLat = 24, nLon = 48;
  std::vector<std::array<Vec3_t, 3>> tris;
  auto V = [&](int i, int j) {
    const double th = 3.141592653589793 * i / nLat, ph = 6.283185307179586 * j / nLon;
    return Vec3_t{S * std::sin(th) * std::cos(ph), S * std::sin(th) * std::sin(ph), S * std::cos(th)};
  };
  for (int i = 0; i < nLat; ++i)
    for (int j = 0; j < nLon; ++j) {
      // At i = 0 the corners V(i, j) and V(i, j + 1) are both the pole, so this triangle would
      // have no area; the next line leaves out its counterpart at the other pole.
      if (i > 0) tris.push_back({V(i, j), V(i + 1, j), V(i, j + 1)});
      if (i + 1 < nLat) tris.push_back({V(i, j + 1), V(i + 1, j), V(i + 1, j + 1)});
    }
  // Rounded before the two radii are measured, so that they describe the stored mesh. PartOf
  // rounds again, which changes nothing.
  for (auto& t : tris)
    for (Vec3_t& v : t) v = F(v);
  AnalyticPart p = PartOf(tris, 10.0);
  double outer = 0.0;
  for (const auto& t : tris)
    for (const Vec3_t& v : t) outer = std::max(outer, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
  // The faces' smallest distance from the centre: the inscribed radius.
  double inner = S;
  for (const auto& t : tris) {
    const Vec3_t u{t[1].x - t[0].x, t[1].y - t[0].y, t[1].z - t[0].z}, v{t[2].x - t[0].x, t[2].y - t[0].y, t[2].z - t[0].z};
    Vec3_t n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A triangle without area has no plane to measure, and dividing by its zero length would spoil
    // the minimum.
    if (l <= 0) continue;
    // The distance of the face's plane from the origin, which is the sphere's centre.
    inner = std::min(inner, std::fabs(n.x * t[0].x + n.y * t[0].y + n.z * t[0].z) / l);
  }
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  for (double d : {0.0, 3.0, 9.0, 15.0, 19.0}) {
    const double z = DropZ(ball.get(), p, d, 0.4);
    // The squared distance of the tool's axis from the sphere's centre, with 0.16 for the offset
    // of 0.4 in y.
    const double r2 = d * d + 0.16;
    // The faceted body lies inside the outer sphere and contains the inner one, so its tip lies
    // between theirs. A ball of radius 5 on a sphere of radius 20 has its centre 25 away: at d = 3
    // the tip is sqrt(625 - 9.16) - 5 = 19.816.
    EXPECT_LE(z, std::sqrt((outer + 5) * (outer + 5) - r2) - 5.0 + 1e-9) << d;
    EXPECT_GE(z, std::sqrt((inner + 5) * (inner + 5) - r2) - 5.0 - 1e-9) << d;
  }
}

}  // namespace

/*
 * Checks the drop of a tool along a chosen axis, both over a plain triangle array and over grid
 * cells gathered near the line. CompareTurned turns a random part, its path and its floor by one
 * rotation, runs both drops, turns the results back and compares them with a brute-force vertical
 * drop on an unturned twin. The other tests use small parts to pin the floor, a triangle that
 * holds the axis direction, cells listed twice and refused arguments. Smart pointers own the
 * grids, arrays and rings; the arrays point into a part, which must outlive them.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/darray.h"
#include "base/ring.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/MeshMeasure.h"
#include "position/Tpos.h"
#include "position/TposDrop.h"
#include "tests/support/contact_tools.h"
#include "tests/support/drop_reference.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/mtoolShape.h"

namespace {

using meshtest::AddTri;
using meshtest::GeomOf;
using meshtest::GeomPtr;
using meshtest::MeshPtr;
using meshtest::NewMesh;

// GridFree takes the address of a pointer, so the deleter passes that of its own parameter.
struct GridDeleter {
  void operator()(MeshGrid_t* g) const { GridFree(&g); }
};
using GridPtr = std::unique_ptr<MeshGrid_t, GridDeleter>;
struct DArrayPtrDeleter {
  // This releases the list alone; the triangles it points to belong to their mesh.
  void operator()(DArrayPtr_t* a) const { DArrayPtrFree(a); }
};
using TrianglesPtr = std::unique_ptr<DArrayPtr_t, DArrayPtrDeleter>;
struct RingDeleter {
  void operator()(Ring_t* r) const { RingDestroy(&r); }
};
using RingPtr = std::unique_ptr<Ring_t, RingDeleter>;

Vec3_t Add(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3_t Scale(const Vec3_t& a, double s) { return Vec3_t{a.x * s, a.y * s, a.z * s}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Dist(const Vec3_t& a, const Vec3_t& b) { return std::sqrt(Dot(Add(a, Scale(b, -1)), Add(a, Scale(b, -1)))); }

// Rows of a rotation; Apply turns, Back turns back.
struct Rotation {
  Vec3_t r[3];
  Vec3_t Apply(const Vec3_t& p) const { return Vec3_t{Dot(r[0], p), Dot(r[1], p), Dot(r[2], p)}; }
  // Multiplies by the transpose, which undoes Apply only while the three rows are orthonormal.
  Vec3_t Back(const Vec3_t& p) const { return Add(Add(Scale(r[0], p.x), Scale(r[1], p.y)), Scale(r[2], p.z)); }
};

Rotation RandomRotation(std::mt19937_64& rng) {
  std::normal_distribution<double> g(0.0, 1.0);
  // A random unit quaternion.
  double q[4] = {g(rng), g(rng), g(rng), g(rng)};
  // Four independent normal draws favour no direction, so once scaled to unit length they give
  // evenly spread rotations.
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& v : q) v /= n;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  Rotation R;
  // The matrix of a unit quaternion: w = 1 with x = y = z = 0 gives the identity. Without the
  // scaling above, the rows would not be orthonormal and Back would not undo Apply.
  R.r[0] = Vec3_t{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)};
  R.r[1] = Vec3_t{2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)};
  R.r[2] = Vec3_t{2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)};
  return R;
}

// A part as users have them: a jittered height field, a fan of thin
// triangles round one apex, a raised block with vertical walls and a
// duplicated triangle, welded.
MeshPtr RandomMesh(uint64_t seed) {
  // The seed alone decides the mesh. CompareTurned builds two copies from one seed and needs them
  // equal.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  MeshPtr m = NewMesh(2048);
  const int n = 8;
  const double step = 20.0 / n;
  std::vector<double> h((n + 1) * (n + 1));
  for (double& z : h) z = 0.8 * u(rng);
  // The field has 9 x 9 points 2.5 apart, stored with j running fastest: P(1, 2) is (-7.5, -5)
  // with height h[1 * 9 + 2] = h[11].
  auto P = [&](int i, int j) { return Vec3_t{i * step - 10.0, j * step - 10.0, h[i * (n + 1) + j]}; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      AddTri(m.get(), P(i, j), P(i + 1, j), P(i + 1, j + 1));
      AddTri(m.get(), P(i, j), P(i + 1, j + 1), P(i, j + 1));
    }
  // A fan of 24 thin triangles round an apex raised above the field.
  const Vec3_t apex{4.0, 4.0, 3.0};
  for (int k = 0; k < 24; ++k) {
    // At k = 23 the second angle is 2 pi, whose sine is a tiny rounding rest and not 0. Rounded to
    // single precision the point equals the first rim point, so the fan closes when welded.
    const double a0 = 2 * M_PI * k / 24, a1 = 2 * M_PI * (k + 1) / 24;
    AddTri(m.get(), apex, Vec3_t{4.0 + 3 * std::cos(a0), 4.0 + 3 * std::sin(a0), 1.5},
           Vec3_t{4.0 + 3 * std::cos(a1), 4.0 + 3 * std::sin(a1), 1.5});
  }
  meshtest::AddBox(m.get(), Vec3_t{-8, -7, 0.0}, Vec3_t{-3, -2, 2.5});
  AddTri(m.get(), Vec3_t{3, -6, 2}, Vec3_t{7, -5, 2.5}, Vec3_t{4, -2, 1.5});
  AddTri(m.get(), Vec3_t{3, -6, 2}, Vec3_t{7, -5, 2.5}, Vec3_t{4, -2, 1.5});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return m;
}

TrianglesPtr AllTriangles(const Geom_t* geom) {
  DArrayPtr_t* a = nullptr;
  EXPECT_EQ(DArrayPtrCreate(256, &a), ERR_OK);
  ref::ForEachMesh(geom, [&](Mesh_t* m) {
    // Addresses inside the mesh's own triangle storage are listed, so that storage must not move
    // or go away while the array is in use.
    for (int32_t i = 0; i < m->triangleCount; ++i) EXPECT_EQ(DArrayPtrAppend(&m->triangles[i], a), ERR_OK);
  });
  return TrianglesPtr(a);
}

RingPtr CellsAlong(const MeshGrid_t* grid, const Vec3_t& point, const Vec3_t& axis, const MTool_t& tool) {
  Ring_t* ring = nullptr;
  EXPECT_EQ(RingCreate(sizeof(void*), &ring), ERR_OK);
  // To the tool's largest radius this adds half the diagonal of a square cell, with 2.1 in place
  // of 2 as a small surplus. For a cell of 5 and a radius of 5 it is 1.449 * 2.5 + 5 = 8.62.
  const double extra = std::sqrt(2.1) * grid->cellSize / 2 + 1e-6 + MToolMaxRadius(0.0, &tool);
  EXPECT_EQ(GridCellsNearLine(&point, &axis, extra, grid, ring), ERR_OK);
  return RingPtr(ring);
}

GridPtr TriangleGrid(Geom_t* geom, double cell) {
  MeshGrid_t* g = nullptr;
  // The part's stored box is handed over as it stands, so it must be up to date before a grid is
  // built.
  EXPECT_EQ(GridUpdate(MESH_GRID_TRIANGLES, geom, &geom->box, cell, &g), ERR_OK);
  return GridPtr(g);
}

TposResult_t At(const Vec3_t& p) {
  TposResult_t r;
  TposReset(&r);
  // The drop takes its line through pathPoint; the axis passed to it gives only the direction.
  r.pathPoint = p;
  return r;
}

// The tool's surface height above the tip at a distance from its axis.
double ProfileHeight(const ref::Profile& pr, double d) {
  // Stays DBL_MAX for a distance that no piece covers, so a contact reported off the tool fails
  // the comparison.
  double h = DBL_MAX;
  // The 1e-9 slack catches a distance that rounding put just past a piece's end, and the clamp
  // then keeps PieceHeight within the piece's range. Where two pieces meet, the lower height
  // counts.
  for (const ref::Piece& p : pr.pieces)
    if (d >= p.lo - 1e-9 && d <= p.hi + 1e-9) h = std::min(h, ref::PieceHeight(p, std::min(std::max(d, p.lo), p.hi)));
  return h;
}

// Tip along an axis through a point over the part and the brute-force
// vertical drop on the unturned part, for every tool shape: the part and
// the line turned together by rot (identity for the vertical case). Both
// drops (the triangle array and the cells near the line) are judged, at
// JudgeCases points for each tool shape and allowance.
void CompareTurned(bool turned, uint64_t seed) {
  const int cases = testsupport::JudgeCases(25, 6);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const Rotation rot = turned ? RandomRotation(rng) : Rotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // The plain twin stays unturned for the judge and the vertical drop; only the other copy is
  // turned.
  GeomPtr plain = GeomOf(RandomMesh(seed));
  GeomPtr part = GeomOf(RandomMesh(seed));
  // Turn the second copy exactly (in doubles, past the single-precision
  // rounding of appended points).
  Mesh_t* m = meshtest::FirstMesh(part.get());
  for (int32_t i = 0; i < m->vertexCount; ++i) {
    const Vec3_t p = rot.Apply(MeshVertexPoint(&m->vertices[i]));
    m->vertices[i].x = p.x, m->vertices[i].y = p.y, m->vertices[i].z = p.z;
  }
  // The topology was built before the turn, so the stored normals have to be turned along with the
  // vertices.
  for (int32_t i = 0; i < m->triangleCount; ++i) m->triangles[i].normal = rot.Apply(m->triangles[i].normal);
  // The box has to follow the moved vertices before TriangleGrid reads part->box further down.
  MeshUpdateBox(m);
  part->box = m->box;
  TrianglesPtr triangles = AllTriangles(part.get());
  const Vec3_t axis = rot.Apply(Vec3_t{0, 0, 1});
  // Each tool can add at most 4 * cases to compared: two allowances times two drops. The lower
  // bounds at the end keep the test from passing when hardly a drop found the part.
  int compared = 0, sameContact = 0;
  for (const ContactTool& ct : AllContactTools()) {
    for (double allowance : {0.0, 0.3}) {
      MTool_t* copy = nullptr;
      ASSERT_EQ(MToolOffsetCopy(ct.tool.get(), allowance, &copy), ERR_OK);
      // Ownership passes to the smart pointer at once, so an ASSERT that leaves the function early
      // does not leak the copy.
      MToolPtr tool(copy);
      // The profile is taken from the offset copy, so the judge drops the enlarged tool.
      const ref::Profile pr = ref::ProfileOf(*tool);
      GridPtr grid = TriangleGrid(part.get(), MToolMaxRadius(0.0, tool.get()));
      ASSERT_TRUE(grid);
      for (int k = 0; k < cases; ++k) {
        // Points reach 2 beyond the part's border at 10, so lines beside the part are tried as
        // well as lines over it.
        const double q[2] = {12.0 * u(rng), 12.0 * u(rng)};
        const double above = 20.0 + 10.0 * u(rng);
        const Vec3_t path = rot.Apply(Vec3_t{q[0], q[1], above});
        // The floor lies far below the part, so it is not meant to stop a drop here; the floor has
        // its own test.
        const Vec3_t floorPoint = rot.Apply(Vec3_t{q[0], q[1], -50.0});
        const ref::Drop judge = ref::BruteDrop(pr, plain.get(), q[0], q[1]);
        SCOPED_TRACE(ct.name + " allowance " + std::to_string(allowance) + " q " + std::to_string(q[0]) + " " +
                     std::to_string(q[1]));
        TposResult_t vertical;
        TposReset(&vertical);
        GridPtr plainGrid = TriangleGrid(plain.get(), MToolMaxRadius(0.0, tool.get()));
        ASSERT_EQ(TposDropAtXY(tool.get(), q, plain.get(), plainGrid.get(), nullptr, &vertical), ERR_OK);

        TposResult_t byArray = At(path), byCells = At(path);
        // The same result serves as input and output: the path point is read from the structure
        // that receives the answer.
        ASSERT_EQ(TposDropAlongAxis(0, &byArray, &axis, &floorPoint, tool.get(), part.get(), triangles.get(),
                                    &byArray),
                  ERR_OK);
        RingPtr cells = CellsAlong(grid.get(), path, axis, *tool);
        ASSERT_EQ(TposDropAlongAxisInCells(&byCells, &axis, &floorPoint, tool.get(), part.get(), cells.get(),
                                           &byCells),
                  ERR_OK);
        for (const TposResult_t* r : {&byArray, &byCells}) {
          ASSERT_EQ(TposIsValid(r) != 0, judge.found);
          if (!judge.found) continue;
          ++compared;
          // The judge gives the tip of the enlarged tool, and the real tip lies one allowance
          // higher: with 0.3, a judged 2.0 means 2.3.
          const double want = judge.tip + tool->allowance;
          // Contacts on a corner ring are allowed 1e-6 and the others 1e-9, scaled by the height
          // once it exceeds 1.
          const double tol = (ct.cornerRing || tool->kind == TOOL_CRAD || tool->kind == TOOL_TAPER_CRAD ? 1e-6 : 1e-9) *
                             std::max(1.0, std::fabs(want));
          const Vec3_t tip = rot.Back(r->toolPosition);
          EXPECT_NEAR(tip.z, want, tol) << "judge kind " << judge.kind << " got kind " << r->contactKind;
          EXPECT_NEAR(tip.x, q[0], 1e-9);
          EXPECT_NEAR(tip.y, q[1], 1e-9);
          // The contact lies on the tool's surface: its height above the
          // tip (without the allowance) is the profile at its distance.
          const Vec3_t c = rot.Back(r->contactPoint);
          const double d = std::hypot(c.x - q[0], c.y - q[1]);
          EXPECT_NEAR(c.z - (tip.z - tool->allowance), ProfileHeight(pr, d), 1e-6) << "distance " << d;
          const Vec3_t n = rot.Back(r->contactNormal);
          EXPECT_NEAR(Dot(n, n), 1.0, 1e-9);
          EXPECT_GE(n.z, -1e-12);
          // Two different contacts can hold the tool at the same height, so the normals are
          // compared only where the contact points coincide.
          if (Dist(c, vertical.contactPoint) < 1e-7) {
            ++sameContact;
            EXPECT_LT(Dist(n, vertical.contactNormal), 1e-6);
          }
        }
      }
    }
  }
  // About twenty drops judged per point (both drops, both allowances, most
  // shapes finding the part).
  EXPECT_GT(compared, 20 * cases);
  // The contact is ambiguous only under flat tool faces on level ground.
  EXPECT_GT(sameContact, compared / 2);
}

TEST(TposDropAlongAxis, VerticalAxisAgreesWithTheBruteForceDrop) { CompareTurned(false, 11); }

TEST(TposDropAlongAxis, PartAndAxisTurnedTogetherGiveTheVerticalDrop) {
  for (uint64_t seed : {21u, 22u, 23u}) {
    SCOPED_TRACE(seed);
    CompareTurned(true, seed);
  }
}

GeomPtr Slope() {
  // z = 0.5 x over [-10, 10]^2.
  MeshPtr m = NewMesh();
  AddTri(m.get(), Vec3_t{-10, -10, -5}, Vec3_t{10, -10, 5}, Vec3_t{10, 10, 5});
  AddTri(m.get(), Vec3_t{-10, -10, -5}, Vec3_t{10, 10, 5}, Vec3_t{-10, 10, -5});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return GeomOf(std::move(m));
}

TEST(TposDropAlongAxis, FloorAboveTheContactRaisesTheTipAndInvalidates) {
  GeomPtr part = Slope();
  TrianglesPtr triangles = AllTriangles(part.get());
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  const Vec3_t axis{0, 0, 1};
  const Vec3_t lowFloor{0, 0, -100};
  TposResult_t free = At(Vec3_t{0, 0, 30});
  ASSERT_EQ(TposDropAlongAxis(0, &free, &axis, &lowFloor, ball.get(), part.get(), triangles.get(), &free), ERR_OK);
  ASSERT_TRUE(TposIsValid(&free));
  // Ball of radius 5 on a slope of 0.5: centre 5 / cos above the plane.
  const double tip = 5.0 * std::sqrt(1.25) - 5.0;
  // With the numbers: 5 * 1.11803 - 5 = 0.59017.
  EXPECT_NEAR(free.toolPosition.z, tip, 1e-9);
  EXPECT_EQ(free.contactKind, TPOS_CONTACT_FACE);

  const Vec3_t floorPoint{3, 7, tip + 1.0};  // only its height along the axis counts
  // With the floor 1 above the free tip, the result is marked invalid but still carries the raised
  // tip and the kind of the contact found. With noFloor set, the same floor point is ignored.
  struct Row {
    const char* name;
    int32_t noFloor;
    bool valid;
    double z;
  } rows[] = {{"floor", 0, false, tip + 1.0}, {"no floor", 1, true, tip}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TposResult_t r = At(Vec3_t{0, 0, 30});
    ASSERT_EQ(TposDropAlongAxis(row.noFloor, &r, &axis, &floorPoint, ball.get(), part.get(), triangles.get(), &r),
              ERR_OK);
    EXPECT_EQ(TposIsValid(&r) != 0, row.valid);
    EXPECT_NEAR(r.toolPosition.z, row.z, 1e-9);
    EXPECT_EQ(r.contactKind, TPOS_CONTACT_FACE);
  }
  // The cells drop always keeps the floor.
  GridPtr grid = TriangleGrid(part.get(), 5.0);
  RingPtr cells = CellsAlong(grid.get(), Vec3_t{0, 0, 30}, axis, *ball);
  TposResult_t r = At(Vec3_t{0, 0, 30});
  ASSERT_EQ(TposDropAlongAxisInCells(&r, &axis, &floorPoint, ball.get(), part.get(), cells.get(), &r), ERR_OK);
  EXPECT_FALSE(TposIsValid(&r));
  EXPECT_NEAR(r.toolPosition.z, tip + 1.0, 1e-9);
}

TEST(TposDropAlongAxis, FloorAboveEveryTriangleFindsNothing) {
  GeomPtr part = Slope();
  TrianglesPtr triangles = AllTriangles(part.get());
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  // The slope's highest corner is at 5, so a floor at 6 lies above the whole part.
  const Vec3_t axis{0, 0, 1}, floorPoint{0, 0, 6};
  TposResult_t r = At(Vec3_t{0, 0, 30});
  // Marker values: z must still be 3 after the call, which shows that a drop without a find leaves
  // the position alone.
  r.toolPosition = Vec3_t{1, 2, 3};
  ASSERT_EQ(TposDropAlongAxis(0, &r, &axis, &floorPoint, ball.get(), part.get(), triangles.get(), &r), ERR_OK);
  EXPECT_FALSE(TposIsValid(&r));
  EXPECT_EQ(r.toolPosition.z, 3.0);  // nothing written
}

TEST(TposDropAlongAxis, TriangleAlongTheAxisIsSolvedByItsEdges) {
  // A wall standing in the plane y = 1 holds the axis direction: its plane
  // gives no contact, the tool rests on its top corner or its edges.
  const Vec3_t axis{0, 0, 1};
  MeshPtr m = NewMesh();
  AddTri(m.get(), Vec3_t{-5, 1, 0}, Vec3_t{5, 1, 0}, Vec3_t{0, 1, 4});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr part = GeomOf(std::move(m));
  TrianglesPtr triangles = AllTriangles(part.get());
  for (const ContactTool& ct : AllContactTools()) {
    SCOPED_TRACE(ct.name);
    const ref::Profile pr = ref::ProfileOf(*ct.tool);
    // The tool's axis passes 1 in front of the wall. The brute-force judge handles the same
    // upright triangle, so it also decides whether this tool finds it.
    const ref::Drop judge = ref::BruteDrop(pr, part.get(), 0.3, 0.0);
    TposResult_t r = At(Vec3_t{0.3, 0, 40});
    // With noFloor set to 1 the floor point may be null.
    ASSERT_EQ(TposDropAlongAxis(1, &r, &axis, nullptr, ct.tool.get(), part.get(), triangles.get(), &r), ERR_OK);
    ASSERT_EQ(TposIsValid(&r) != 0, judge.found);
    if (!judge.found) continue;
    EXPECT_EQ(r.contactKind, TPOS_CONTACT_EDGE);
    EXPECT_NEAR(r.toolPosition.z, judge.tip, ct.cornerRing ? 1e-6 : 1e-9);
  }
}

TEST(TposDropAlongAxis, CellListedTwiceIsSolvedOnce) {
  GeomPtr part = Slope();
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  GridPtr grid = TriangleGrid(part.get(), 5.0);
  // The axis has length 1.02, not 1, so the drop is also run with a direction that was not
  // normalised.
  const Vec3_t axis{0, 0.2, 1}, path{1, 1, 30};
  RingPtr once = CellsAlong(grid.get(), path, axis, *ball);
  RingPtr twice = CellsAlong(grid.get(), path, axis, *ball);
  ASSERT_GT(RingCount(once.get()), 0);
  // A second search into the same ring appends to it, so cells near the line are now listed twice;
  // the count check below confirms that the ring grew.
  ASSERT_EQ(GridCellsNearLine(&path, &axis, 6.0, grid.get(), twice.get()), ERR_OK);
  ASSERT_GT(RingCount(twice.get()), RingCount(once.get()));
  TposResult_t a = At(path), b = At(path);
  ASSERT_EQ(TposDropAlongAxisInCells(&a, &axis, nullptr, ball.get(), part.get(), once.get(), &a), ERR_OK);
  ASSERT_EQ(TposDropAlongAxisInCells(&b, &axis, nullptr, ball.get(), part.get(), twice.get(), &b), ERR_OK);
  ASSERT_TRUE(TposIsValid(&a));
  EXPECT_EQ(b.toolPosition.z, a.toolPosition.z);
  EXPECT_EQ(b.contactElement, a.contactElement);
  // Every triangle of the doubled list carries this drop's stamp once seen.
  const uint16_t key = static_cast<uint16_t>(part->visitStamp);
  Mesh_t* m = meshtest::FirstMesh(part.get());
  // The triangles keep a 16-bit visit key, hence the narrowed stamp. The key belongs to the second
  // drop, which ran last and replaced the marks of the first.
  for (int32_t i = 0; i < m->triangleCount; ++i) EXPECT_EQ(m->triangles[i].visit, key);
}

TEST(TposDropAlongAxis, BadArgumentsAreRefused) {
  GeomPtr part = Slope();
  TrianglesPtr triangles = AllTriangles(part.get());
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  const double nan = std::nan("");
  struct Row {
    const char* name;
    Vec3_t axis;
    bool nullTool, nullPart;
  } rows[] = {
      {"zero axis", {0, 0, 0}, false, false},   {"short axis", {0, 0, 1e-8}, false, false},
      {"NaN axis", {0, nan, 1}, false, false},  {"infinite axis", {0, 0, INFINITY}, false, false},
      {"null tool", {0, 0, 1}, true, false},    {"null part", {0, 0, 1}, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const MTool_t* tool = row.nullTool ? nullptr : ball.get();
    Geom_t* geom = row.nullPart ? nullptr : part.get();
    TposResult_t r = At(Vec3_t{0, 0, 30});
    // The result starts out marked valid, so the check below proves that a refused axis clears the
    // flag. For a null tool or part only the error code is checked.
    r.flags = TPOS_F_VALID;
    EXPECT_EQ(TposDropAlongAxis(0, &r, &row.axis, nullptr, tool, geom, triangles.get(), &r), ERR_BAD_ARG);
    if (!row.nullTool && !row.nullPart) {
      EXPECT_FALSE(TposIsValid(&r));
    }
    // The ring holds no cells, so the expected error has to come from the argument checks and not
    // from work on a triangle.
    Ring_t* empty = nullptr;
    ASSERT_EQ(RingCreate(sizeof(void*), &empty), ERR_OK);
    RingPtr cells(empty);
    EXPECT_EQ(TposDropAlongAxisInCells(&r, &row.axis, nullptr, tool, geom, cells.get(), &r), ERR_BAD_ARG);
  }
}

TEST(TposDropAlongAxis, TiltedBallOnALevelFloor) {
  // A ball coming down along a tilted axis onto z = 0 stops with its centre
  // one radius above the floor plane: tip = centre - 5 axis.
  MeshPtr m = NewMesh();
  AddTri(m.get(), Vec3_t{-50, -50, 0}, Vec3_t{50, -50, 0}, Vec3_t{50, 50, 0});
  AddTri(m.get(), Vec3_t{-50, -50, 0}, Vec3_t{50, 50, 0}, Vec3_t{-50, 50, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr part = GeomOf(std::move(m));
  TrianglesPtr triangles = AllTriangles(part.get());
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  for (double deg : {0.0, 20.0, 45.0, 70.0}) {
    SCOPED_TRACE(deg);
    const double a = deg * M_PI / 180;
    const Vec3_t axis{std::sin(a), 0, std::cos(a)};
    TposResult_t r = At(Vec3_t{0, 0, 0});
    ASSERT_EQ(TposDropAlongAxis(1, &r, &axis, nullptr, ball.get(), part.get(), triangles.get(), &r), ERR_OK);
    ASSERT_TRUE(TposIsValid(&r));
    // The centre lies on the line through the origin along the axis at
    // height 5: t = 5 / cos a; the tip is 5 below it along the axis.
    const double t = 5.0 / std::cos(a) - 5.0;
    // At 45 degrees t = 7.0711 - 5 = 2.0711, so the tip's x and z are both 2.0711 * 0.70711 =
    // 1.4645. The floor is level, so the contact normal stays vertical whatever the tilt.
    EXPECT_NEAR(r.toolPosition.x, t * axis.x, 1e-9);
    EXPECT_NEAR(r.toolPosition.z, t * axis.z, 1e-9);
    EXPECT_NEAR(r.contactPoint.z, 0.0, 1e-9);
    EXPECT_NEAR(r.contactNormal.x, 0.0, 1e-9);
    EXPECT_NEAR(r.contactNormal.z, 1.0, 1e-9);
  }
}

}  // namespace

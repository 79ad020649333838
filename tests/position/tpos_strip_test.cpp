#include "position/TposStrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mesh/MeshGridFiling.h"
#include "mesh/Moff.h"
#include "position/MoffForMill.h"
#include "position/TposDrop.h"
#include "surface/Geom.h"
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

constexpr int32_t kPieceKinds = MESH_GRID_TRIANGLE_OFFSETS | MESH_GRID_EDGE_OFFSETS | MESH_GRID_VERTEX_OFFSETS;

struct StripDeleter {
  void operator()(TposStrip_t* s) const { TposStripFree(&s); }
};
using StripPtr = std::unique_ptr<TposStrip_t, StripDeleter>;

struct ArrayDeleter {
  void operator()(Array_t* a) const { ArrayFree(a); }
};
using ArrayPtr = std::unique_ptr<Array_t, ArrayDeleter>;

struct GridDeleter {
  void operator()(MeshGrid_t* g) const { GridFree(&g); }
};
using GridPtr = std::unique_ptr<MeshGrid_t, GridDeleter>;

StripPtr MakeStrip(Vec3_t a, Vec3_t b, double bin) {
  TposStrip_t* s = nullptr;
  EXPECT_EQ(TposStripCreate(&a, &b, bin, &s), ERR_OK);
  return StripPtr(s);
}

ArrayPtr MakeArray(int elemSize) {
  Array_t* a = nullptr;
  EXPECT_EQ(ArrayCreate(elemSize, 16, 16, &a), ERR_OK);
  return ArrayPtr(a);
}

// The offsets of every mesh of a part for one tool, hung on the meshes and
// released with the holder.
struct Offsets {
  std::vector<Mesh_t*> meshes;
  ~Offsets() {
    for (Mesh_t* m : meshes) {
      MoffMesh_t* rec = static_cast<MoffMesh_t*>(m->offsetData);
      MoffMeshFree(&rec);
      m->offsetData = nullptr;
    }
  }
  ErrorKind Build(double tol, const MTool_t* tool, Geom_t* geom) {
    Mesh_t* m = meshtest::FirstMesh(geom);
    MoffMesh_t* rec = static_cast<MoffMesh_t*>(m->offsetData);
    const ErrorKind rc = MoffBuildMesh(tol, tool, m, &rec);
    m->offsetData = rec;
    if (meshes.empty()) meshes.push_back(m);
    return rc;
  }
};

// Everything a strip drop along one segment needs.
struct StripRun {
  ArrayPtr hits = MakeArray(sizeof(GridHit_t));
  ArrayPtr tips = MakeArray(sizeof(TposTipSegment_t));
  StripPtr strip;
  ErrorKind Prepare(const MTool_t* tool, MeshGrid_t* grid, Vec3_t a, Vec3_t b, double bin) {
    ArrayClear(hits.get());
    strip = MakeStrip(a, b, bin);
    ErrorKind rc = GridCollectAlongSegment(kPieceKinds, &a, &b, grid, hits.get());
    if (rc == ERR_OK) rc = TposStripSliceEdges(&a, &b, tool, hits.get(), tips.get());
    if (rc == ERR_OK) rc = TposStripAssign(&a, &b, tips.get(), strip.get());
    return rc;
  }
};

// A jittered height field over 20 x 20 with a raised block (vertical walls)
// and a spike, welded: a part a strip drops on without check surfaces.
GeomPtr StripPart(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  MeshPtr m = NewMesh(4096);
  const int n = 10;
  const double step = 20.0 / n;
  std::vector<double> h((n + 1) * (n + 1));
  for (double& z : h) z = 0.6 * u(rng);
  h[4 * (n + 1) + 6] = 5.0;  // a spike
  auto P = [&](int i, int j) { return Vec3_t{i * step - 10.0, j * step - 10.0, h[i * (n + 1) + j]}; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      AddTri(m.get(), P(i, j), P(i + 1, j), P(i + 1, j + 1));
      AddTri(m.get(), P(i, j), P(i + 1, j + 1), P(i, j + 1));
    }
  meshtest::AddBox(m.get(), Vec3_t{-7, 2, 0.5}, Vec3_t{-2, 6, 3.0});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return GeomOf(std::move(m));
}

TEST(TposStripCreate, BinsAndBadArguments) {
  const struct {
    Vec3_t b;
    double bin;
    int32_t count;
  } cases[] = {
      {{0.5, 0, 0}, 2.0, 1},     // shorter than one bin
      {{10, 0, 0}, 2.0, 5},      // a whole number of bins
      {{10.5, 0, 0}, 2.0, 6},    // the rest gets a bin
      {{3, 4, 0}, 0.05, 100},    // 3D length 5
      {{0, 0, 0}, 1.0, 1},       // no length
      {{1e9, 0, 0}, 1e-3, 100000},  // kept to the most bins
  };
  for (const auto& c : cases) {
    StripPtr s = MakeStrip(Vec3_t{0, 0, 0}, c.b, c.bin);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->binCount, c.count) << c.b.x;
    EXPECT_DOUBLE_EQ(s->binWidth, 1.0 / c.count);
    EXPECT_EQ(s->binLength, c.bin);
    for (int32_t k = 0; k < s->binCount; ++k) ASSERT_NE(s->bins[k], nullptr);
  }
  TposStrip_t* s = nullptr;
  const Vec3_t a{0, 0, 0}, b{1, 0, 0}, bad{std::nan(""), 0, 0};
  for (double bin : {0.0, -1.0, std::nan(""), HUGE_VAL}) EXPECT_EQ(TposStripCreate(&a, &b, bin, &s), ERR_BAD_ARG);
  EXPECT_EQ(TposStripCreate(&a, &bad, 1.0, &s), ERR_BAD_ARG);
  EXPECT_EQ(TposStripCreate(nullptr, &b, 1.0, &s), ERR_BAD_ARG);
  EXPECT_EQ(s, nullptr);
  TposStripFree(nullptr);
  TposStripFree(&s);
  EXPECT_EQ(TposStripClear(nullptr), ERR_OK);
}

TEST(TposStripAssign, BorderParametersGoIntoBothBins) {
  StripPtr s = MakeStrip(Vec3_t{0, 0, 0}, Vec3_t{8, 0, 0}, 2.0);  // four bins of width 0.25
  ASSERT_EQ(s->binCount, 4);
  ArrayPtr tips = MakeArray(sizeof(TposTipSegment_t));
  const struct {
    double lo, hi;
    int first, last;
  } cases[] = {
      {0.5, 0.75, 1, 3},   // both ends on borders: the bins on both sides
      {0.3, 0.4, 1, 1},    // inside one bin
      {-0.2, 0.1, 0, 0},   // starts before the segment
      {0.9, 1.3, 3, 3},    // ends after it
      {0.0, 1.0, 0, 3},    // the whole segment
  };
  for (const auto& c : cases) {
    TposTipSegment_t t{};
    t.lowParam = c.lo;
    t.highParam = c.hi;
    ASSERT_EQ(ArrayAdd(&t, tips.get()), ERR_OK);
  }
  const Vec3_t a{0, 0, 1}, b{8, 0, 1};
  ASSERT_EQ(TposStripAssign(&a, &b, tips.get(), s.get()), ERR_OK);
  EXPECT_EQ(s->start.z, 1.0);
  for (int k = 0; k < tips->count; ++k) {
    const void* t = ArrayAt(tips.get(), k);
    for (int32_t bin = 0; bin < 4; ++bin) {
      bool in = false;
      for (int m = 0; m < ArrayPtrCount(s->bins[bin]); ++m) in = in || ArrayPtrAt(s->bins[bin], m) == t;
      EXPECT_EQ(in, bin >= cases[k].first && bin <= cases[k].last) << k << " bin " << bin;
    }
  }
  // A second assignment replaces the contents; a null array is nothing.
  ArrayClear(tips.get());
  ASSERT_EQ(TposStripAssign(&a, &b, tips.get(), s.get()), ERR_OK);
  for (int32_t bin = 0; bin < 4; ++bin) EXPECT_EQ(ArrayPtrCount(s->bins[bin]), 0);
  EXPECT_EQ(TposStripAssign(&a, &b, nullptr, s.get()), ERR_OK);
}

TEST(TposAcceptContact, CheckSurfacesWinTiesBothWays) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  AddTri(m.get(), {2, 0, 0}, {3, 0, 0}, {2, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  MeshTriangle_t* plain = &m->triangles[0];
  MeshTriangle_t* check = &m->triangles[1];
  check->flags |= MESH_F_CHECK;
  auto tipOf = [](MeshTriangle_t* t) {
    TposTipSegment_t s{};
    s.element = t;
    s.kind = MESH_GRID_TRIANGLES;
    return s;
  };
  auto resultOn = [](MeshTriangle_t* t) {
    TposResult_t r;
    TposReset(&r);
    r.flags |= TPOS_F_VALID;
    r.contactKind = TPOS_CONTACT_FACE;
    r.contactElement = t;
    return r;
  };
  const TposTipSegment_t onPlain = tipOf(plain), onCheck = tipOf(check);
  const TposResult_t bestPlain = resultOn(plain), bestCheck = resultOn(check);
  const struct {
    const TposResult_t* best;
    const TposTipSegment_t* candidate;
    double h;
    int32_t accept;
  } cases[] = {
      {&bestPlain, &onCheck, 1.0 - 0.0005, 1},   // a check face 0.0005 below an ordinary one wins
      {&bestCheck, &onPlain, 1.0 + 0.0005, 0},   // an ordinary face 0.0005 above a check face does not
      {&bestCheck, &onPlain, 1.0 + 0.0011, 1},   // beyond the tie band it does
      {&bestPlain, &onCheck, 1.0 - 0.0011, 0},
      {&bestPlain, &onPlain, 1.0 + 1e-9, 1},     // ordinary against ordinary: higher wins
      {&bestPlain, &onPlain, 1.0, 0},
      {&bestCheck, &onCheck, 1.0 + 1e-9, 1},
      {&bestCheck, &onCheck, 1.0 - 1e-9, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TposAcceptContact(1.0, c.best, c.h, c.candidate), c.accept) << c.h;
  EXPECT_EQ(TposAcceptContact(-DBL_MAX, &bestCheck, -1e300, &onPlain), 1);
}

TEST(TposStripSliceEdges, PieceCutsAndLeftOutPieces) {
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  const double R = MToolMaxRadius(0.0, ball.get());
  // A level plate of two triangles over [0, 10] x [0, 10] at z 1.
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 1}, {10, 0, 1}, {10, 10, 1});
  AddTri(m.get(), {0, 0, 1}, {10, 10, 1}, {0, 10, 1});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr geom = GeomOf(std::move(m));
  Offsets offsets;
  ASSERT_EQ(offsets.Build(0.01, ball.get(), geom.get()), ERR_OK);
  Mesh_t* mesh = meshtest::FirstMesh(geom.get());
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridUpdate(kPieceKinds, geom.get(), &geom->box, R, &g), ERR_OK);
  GridPtr grid(g);
  StripRun run;
  const Vec3_t a{-8, 5, 1}, b{18, 5, 1};
  ASSERT_EQ(run.Prepare(ball.get(), grid.get(), a, b, R), ERR_OK);
  int faces = 0;
  for (int k = 0; k < run.tips->count; ++k) {
    const auto* t = static_cast<const TposTipSegment_t*>(ArrayAt(run.tips.get(), k));
    EXPECT_LT(t->lowParam, t->highParam);
    if (t->kind != MESH_GRID_TRIANGLES) continue;
    ++faces;
    // A level face under a ball: the tip locus is the face itself.
    EXPECT_NEAR(t->tip0.toolPosition.z, 1.0, 1e-12);
    EXPECT_NEAR(t->tip1.toolPosition.z, 1.0, 1e-12);
    EXPECT_NE(t->tip0.contactElement, nullptr);
  }
  EXPECT_EQ(faces, 2);
  // Every hit carries the cut mark; a second slicing of the same hits cuts nothing.
  for (int k = 0; k < run.hits->count; ++k)
    EXPECT_EQ(static_cast<int32_t>(static_cast<GridHit_t*>(ArrayAt(run.hits.get(), k))->value) & kTposHitCut,
              kTposHitCut);
  ASSERT_EQ(TposStripSliceEdges(&a, &b, ball.get(), run.hits.get(), run.tips.get()), ERR_OK);
  EXPECT_EQ(run.tips->count, 0);
  // An edge without the piece flag gives no tip segment.
  for (int32_t k = 0; k < mesh->edgeCount; ++k) mesh->edges[k].flags &= ~MESH_F_EDGE_OFFSET;
  ASSERT_EQ(run.Prepare(ball.get(), grid.get(), a, b, R), ERR_OK);
  for (int k = 0; k < run.tips->count; ++k)
    EXPECT_NE(static_cast<const TposTipSegment_t*>(ArrayAt(run.tips.get(), k))->kind, MESH_GRID_EDGES);
  // A vertex piece farther than the tool's reach from the segment gives none:
  // a segment along y = 5 + R + 0.5 passes the plate's corners at more than R.
  const Vec3_t c{-8, 15 + R + 0.5, 1}, d{18, 15 + R + 0.5, 1};
  ASSERT_EQ(run.Prepare(ball.get(), grid.get(), c, d, R), ERR_OK);
  for (int k = 0; k < run.tips->count; ++k)
    EXPECT_NE(static_cast<const TposTipSegment_t*>(ArrayAt(run.tips.get(), k))->kind, MESH_GRID_VERTICES);
  // A segment without XY length gives nothing.
  const Vec3_t p{5, 5, 1};
  ArrayClear(run.hits.get());
  ASSERT_EQ(GridCollectAlongSegment(kPieceKinds, &p, &p, grid.get(), run.hits.get()), ERR_OK);
  ASSERT_EQ(TposStripSliceEdges(&p, &p, ball.get(), run.hits.get(), run.tips.get()), ERR_OK);
  EXPECT_EQ(run.tips->count, 0);
  EXPECT_EQ(TposStripSliceEdges(&p, &p, ball.get(), nullptr, run.tips.get()), ERR_OK);
}

TEST(TposSliceTriangle, CutOfAShiftedTriangle) {
  MeshEdge_t* const edges[3] = {nullptr, nullptr, nullptr};
  const Vec3_t corners[3] = {{0, 0, 0}, {4, 0, 2}, {0, 4, 0}};
  const Vec3_t shifted[3] = {{1, 0, -1}, {5, 0, 1}, {1, 4, -1}};
  const Vec3_t a{-2, 1, 0}, b{8, 1, 0};
  double lo = 0, hi = 0;
  TposResult_t t0, t1;
  TposReset(&t0);
  TposReset(&t1);
  ASSERT_EQ(TposSliceTriangle(edges, corners, shifted, &a, &b, &lo, &hi, &t0, &t1), ERR_OK);
  // The line y = 1 enters the shifted triangle at x = 1 and leaves at x = 4.
  EXPECT_NEAR(lo, 0.3, 1e-12);
  EXPECT_NEAR(hi, 0.6, 1e-12);
  EXPECT_NEAR(t0.toolPosition.x, 1.0, 1e-12);
  EXPECT_NEAR(t0.toolPosition.z, -1.0, 1e-12);
  EXPECT_NEAR(t1.toolPosition.x, 4.0, 1e-12);
  EXPECT_NEAR(t1.toolPosition.z, 0.5, 1e-12);  // three quarters along the rising side
  EXPECT_NEAR(t1.contactPoint.x, 3.0, 1e-12);  // on the triangle itself
  // Through a corner: the crossing counted by both sides.
  const Vec3_t c{1, -2, 0}, d{1, 8, 0};
  ASSERT_EQ(TposSliceTriangle(edges, corners, shifted, &c, &d, &lo, &hi, &t0, &t1), ERR_OK);
  EXPECT_NEAR(lo, 0.2, 1e-12);
  EXPECT_NEAR(hi, 0.6, 1e-12);
  // A line that misses it.
  const Vec3_t e{-2, 9, 0}, f{8, 9, 0};
  ASSERT_EQ(TposSliceTriangle(edges, corners, shifted, &e, &f, &lo, &hi, &t0, &t1), ERR_OK);
  EXPECT_EQ(lo, DBL_MAX);
  EXPECT_EQ(hi, -DBL_MAX);
}

TEST(TposSliceCircleAndQuad, RangesOnTheSegment) {
  const Vec3_t a{0, 0, 2}, b{10, 0, 2};
  double lo, hi;
  TposResult_t t0, t1;
  const double centre[2] = {4, 1};
  ASSERT_EQ(TposSliceCircle(centre, 1.5, &a, &b, &lo, &hi, &t0, &t1), ERR_OK);
  EXPECT_NEAR(lo, 0.25, 1e-12);
  EXPECT_NEAR(hi, 0.55, 1e-12);
  EXPECT_EQ(t0.toolPosition.z, 2.0);
  const Vec3_t quad[4] = {{2, -1, 0}, {2, 1, 0}, {6, -1, 0}, {6, 1, 0}};
  ASSERT_EQ(TposSliceQuad(quad, &a, &b, &lo, &hi, &t0, &t1), ERR_OK);
  EXPECT_NEAR(lo, 0.2, 1e-12);
  EXPECT_NEAR(hi, 0.6, 1e-12);
  EXPECT_EQ(t1.toolPosition.z, 0.0);
  // Extension: a level tip segment from 0.2 to 0.6 grown by 1 at both ends.
  TposTipSegment_t s{};
  s.tip0.toolPosition = Vec3_t{2, 0, 2};
  s.tip1.toolPosition = Vec3_t{6, 0, 2};
  ASSERT_EQ(TposTipSegmentExtend(&a, &b, 1.0, &s), ERR_OK);
  EXPECT_NEAR(s.lowParam, 0.1, 1e-12);
  EXPECT_NEAR(s.highParam, 0.7, 1e-12);
  // Order by the higher tip.
  TposTipSegment_t lowSeg{}, highSeg{};
  lowSeg.tip0.toolPosition.z = 1;
  lowSeg.tip1.toolPosition.z = 3;
  highSeg.tip0.toolPosition.z = 4;
  highSeg.tip1.toolPosition.z = 0;
  const TposTipSegment_t* pl = &lowSeg;
  const TposTipSegment_t* ph = &highSeg;
  EXPECT_LT(TposCompareTipSegments(&pl, &ph), 0);
  EXPECT_GT(TposCompareTipSegments(&ph, &pl), 0);
  EXPECT_EQ(TposCompareTipSegments(&pl, &pl), 0);
}

TEST(TposDropAtXY, StripEdgeCases) {
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  const double R = MToolMaxRadius(0.0, ball.get());
  // A level plate and a vertical triangle standing on it.
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 1}, {20, 0, 1}, {20, 20, 1});
  AddTri(m.get(), {0, 0, 1}, {20, 20, 1}, {0, 20, 1});
  AddTri(m.get(), {8, 10, 1}, {12, 10, 1}, {10, 10, 4});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr geom = GeomOf(std::move(m));
  Offsets offsets;
  ASSERT_EQ(offsets.Build(0.01, ball.get(), geom.get()), ERR_OK);
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridUpdate(kPieceKinds, geom.get(), &geom->box, R, &g), ERR_OK);
  GridPtr grid(g);
  StripRun run;
  const Vec3_t a{2, 4, 1}, b{18, 4, 1};
  ASSERT_EQ(run.Prepare(ball.get(), grid.get(), a, b, 2.0), ERR_OK);
  TposResult_t r;
  TposReset(&r);
  // t = 0 and t = 1: the first and the last bin, a face contact on the plate.
  for (const Vec3_t& p : {a, b}) {
    const double q[2] = {p.x, p.y};
    ASSERT_EQ(TposDropAtXY(ball.get(), q, geom.get(), nullptr, run.strip.get(), &r), ERR_OK);
    EXPECT_EQ(TposIsValid(&r), 1);
    EXPECT_NEAR(r.toolPosition.z, 1.0, 1e-12);
    EXPECT_EQ(r.contactKind, TPOS_CONTACT_FACE);
    EXPECT_EQ(r.flags & TPOS_F_SHANK, 0u);
  }
  // Across the vertical triangle: its top corner is solved in the edge pass.
  const Vec3_t c{10, 2, 1}, d{10, 18, 1};
  ASSERT_EQ(run.Prepare(ball.get(), grid.get(), c, d, 2.0), ERR_OK);
  const double q[2] = {10, 10};
  ASSERT_EQ(TposDropAtXY(ball.get(), q, geom.get(), nullptr, run.strip.get(), &r), ERR_OK);
  ASSERT_EQ(TposIsValid(&r), 1);
  EXPECT_NEAR(r.toolPosition.z, 4.0, 1e-9);  // the ball's bottom on the top corner
  EXPECT_NE(r.contactKind, TPOS_CONTACT_FACE);
  // Off the plate beyond the reach: nothing.
  const Vec3_t e{-20, 30, 1}, f{40, 30, 1};
  ASSERT_EQ(run.Prepare(ball.get(), grid.get(), e, f, 2.0), ERR_OK);
  const double far[2] = {10, 30};
  ASSERT_EQ(TposDropAtXY(ball.get(), far, geom.get(), nullptr, run.strip.get(), &r), ERR_OK);
  EXPECT_EQ(TposIsValid(&r), 0);
  EXPECT_EQ(r.toolPosition.z, DBL_MAX);
  // Neither grid nor strip.
  EXPECT_EQ(TposDropAtXY(ball.get(), far, geom.get(), nullptr, nullptr, &r), ERR_BAD_ARG);
}

// Along random segments over random parts, at every 0.01: the strip drop is
// never above the brute force and below it by no more than the tolerance
// the offsets were built with.
TEST(TposDropAtXY, StripAgreesWithTheBruteForce) {
  const double tol = 0.01;
  GeomPtr geom = StripPart(5);
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> u(-12.0, 12.0);
  for (const ContactTool& ct : AllContactTools()) {
    if (MToolShankWithinCutter(ct.tool.get()) == 0) continue;  // strips serve shanks within the cutter
    for (double allowance : {0.0, 0.3}) {
      MTool_t* copy = nullptr;
      ASSERT_EQ(MToolOffsetCopy(ct.tool.get(), allowance, &copy), ERR_OK);
      MToolPtr tool(copy);
      const ref::Profile pr = ref::ProfileOf(*tool);
      const double R = MToolMaxRadius(0.0, tool.get());
      Offsets offsets;
      ASSERT_EQ(offsets.Build(tol, tool.get(), geom.get()), ERR_OK);
      MeshGrid_t* g = nullptr;
      ASSERT_EQ(GridUpdate(kPieceKinds, geom.get(), &geom->box, R, &g), ERR_OK);
      GridPtr grid(g);
      StripRun run;
      for (int seg = 0, segs = testsupport::JudgeCases(3, 1); seg < segs; ++seg) {
        const Vec3_t a{u(rng), u(rng), 0}, b{u(rng), u(rng), 0};
        ASSERT_EQ(run.Prepare(tool.get(), grid.get(), a, b, R), ERR_OK);
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const int steps = static_cast<int>(len / 0.01);
        int misses = 0;
        for (int k = 0; k <= steps; k += 7) {  // every 0.07: a sample of the 0.01 raster
          const double t = steps > 0 ? static_cast<double>(k) / steps : 0.0;
          const double q[2] = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
          TposResult_t r;
          TposReset(&r);
          ASSERT_EQ(TposDropAtXY(tool.get(), q, geom.get(), nullptr, run.strip.get(), &r), ERR_OK);
          const ref::Drop judge = ref::BruteDrop(pr, geom.get(), q[0], q[1]);
          SCOPED_TRACE(ct.name + " allowance " + std::to_string(allowance) + " q " + std::to_string(q[0]) + " " +
                       std::to_string(q[1]));
          if (!judge.found) {
            EXPECT_EQ(TposIsValid(&r), 0);
            continue;
          }
          const double want = judge.tip + tool->allowance;
          if (TposIsValid(&r) == 0) {
            ++misses;
            continue;
          }
          EXPECT_LE(r.toolPosition.z, want + 1e-9 * std::max(1.0, std::fabs(want))) << "judge kind " << judge.kind;
          EXPECT_GE(r.toolPosition.z, want - tol) << "judge kind " << judge.kind << " got " << r.contactKind;
          EXPECT_EQ(r.flags & TPOS_F_SHANK, 0u);
        }
        EXPECT_EQ(misses, 0) << ct.name << " segment " << seg;
      }
    }
  }
}

}  // namespace

namespace {

// A raised triangle with a side off the strip's line by a rounding error:
// its cut must stay within the triangle, however long the strip.
TEST(TposStripSliceEdges, SideAlongTheSegmentIsNotCutAtTheStart) {
  MeshPtr m = NewMesh(64);
  meshtest::AddQuad(m.get(), {-20, -20, 0}, {40, 0, 0}, {0, 40, 0});
  const double drift = 4 * std::cos(1.5 * 3.141592653589793);  // -7.3e-16: an x meant to lie on the axis
  AddTri(m.get(), Vec3_t{0, 0, 4}, Vec3_t{drift, -4, 4}, Vec3_t{-0.3, -3.9, 4});
  AddTri(m.get(), Vec3_t{0, 0, 4}, Vec3_t{0.3, -3.9, 4}, Vec3_t{drift, -4, 4});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr geom = GeomOf(std::move(m));
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  const double R = MToolMaxRadius(0.0, ball.get());
  Offsets offsets;
  ASSERT_EQ(offsets.Build(0.001, ball.get(), geom.get()), ERR_OK);
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridUpdate(kPieceKinds, geom.get(), &geom->box, R, &g), ERR_OK);
  GridPtr grid(g);
  const ref::Profile pr = ref::ProfileOf(*ball);
  for (double length : {1.0, 27.25, 100.0}) {
    StripRun run;
    const Vec3_t a{0, -13.5, 0}, b{0, -13.5 + length, 0};
    ASSERT_EQ(run.Prepare(ball.get(), grid.get(), a, b, R), ERR_OK);
    for (double y : {-13.5, -12.0, -9.5}) {
      if (y > b.y) continue;
      const double q[2] = {0.0, y};
      TposResult_t r;
      TposReset(&r);
      ASSERT_EQ(TposDropAtXY(ball.get(), q, geom.get(), nullptr, run.strip.get(), &r), ERR_OK);
      const ref::Drop judge = ref::BruteDrop(pr, geom.get(), q[0], q[1]);
      ASSERT_TRUE(judge.found);
      EXPECT_NEAR(r.toolPosition.z, judge.tip, 1e-9) << length << " " << y;
    }
  }
}

}  // namespace

namespace {

// The pieces a walk along a segment collects, as a sorted list.
std::vector<const void*> CollectedPieces(MeshGrid_t* grid, Vec3_t a, Vec3_t b) {
  ArrayPtr hits = MakeArray(sizeof(GridHit_t));
  EXPECT_EQ(GridCollectAlongSegment(kPieceKinds, &a, &b, grid, hits.get()), ERR_OK);
  std::vector<const void*> out;
  for (int32_t k = 0; k < hits->count; ++k)
    out.push_back(static_cast<const GridHit_t*>(ArrayAt(hits.get(), k))->element);
  std::sort(out.begin(), out.end());
  return out;
}

void SetBoxed(Mesh_t* m, bool boxed) {
  auto* rec = static_cast<MoffMesh_t*>(m->offsetData);
  for (int32_t k = 0; k < rec->triangles->count; ++k) {
    auto* p = static_cast<MoffTriangle_t*>(DArrayGetElement(rec->triangles, k));
    if (boxed) MoffTriangleSetBox(p);
    else p->flags &= ~MOFF_F_BOXED;
  }
  for (int32_t k = 0; k < rec->edges->count; ++k) {
    auto* p = static_cast<MoffEdge_t*>(DArrayGetElement(rec->edges, k));
    if (boxed) MoffEdgeSetBox(p);
    else p->flags &= ~MOFF_F_BOXED;
  }
}

// The stored bounds only spare the walk the corners: along segments through
// piece corners, along mesh lines, through one point and at random, the
// walk collects exactly the pieces it collects from the corners alone.
TEST(GridCollectAlongSegment, StoredBoundsCollectWhatTheCornersCollect) {
  GeomPtr geom = StripPart(11);
  MillSize size;
  size.diameter = 3.0;
  size.corner = 1.5;
  MToolPtr tool = MakeMill(size);
  Offsets offsets;
  ASSERT_EQ(offsets.Build(0.01, tool.get(), geom.get()), ERR_OK);
  Mesh_t* m = meshtest::FirstMesh(geom.get());
  auto* rec = static_cast<MoffMesh_t*>(m->offsetData);
  int32_t boxed = 0;
  for (int32_t k = 0; k < rec->triangles->count; ++k)
    boxed += (static_cast<MoffTriangle_t*>(DArrayGetElement(rec->triangles, k))->flags & MOFF_F_BOXED) != 0;
  ASSERT_GT(boxed, 0) << "the offset build stores the bounds";
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridUpdate(kPieceKinds, geom.get(), &geom->box, 1.5, &g), ERR_OK);
  GridPtr grid(g);

  std::vector<std::pair<Vec3_t, Vec3_t>> segments;
  // Through the shifted corners of triangle pieces, and along their sides.
  for (int32_t k = 0; k < rec->triangles->count; k += 13) {
    Vec3_t v[3], c[3];
    ASSERT_EQ(MoffTriangleCorners(static_cast<MoffTriangle_t*>(DArrayGetElement(rec->triangles, k)), v, c), ERR_OK);
    segments.push_back({c[0], c[1]});
    segments.push_back({c[1], Vec3_t{c[1].x + 3.0, c[1].y - 2.0, 0}});
  }
  // Along the mesh lines of the height field (x and y = multiples of 2) and diagonals.
  for (double s = -10.0; s <= 10.0; s += 2.0) {
    segments.push_back({Vec3_t{s, -12, 0}, Vec3_t{s, 12, 0}});
    segments.push_back({Vec3_t{-12, s, 0}, Vec3_t{12, s, 0}});
    segments.push_back({Vec3_t{-10, s, 0}, Vec3_t{s, 10, 0}});
  }
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> u(-12.0, 12.0);
  for (int k = 0; k < 60; ++k) segments.push_back({Vec3_t{u(rng), u(rng), 0}, Vec3_t{u(rng), u(rng), 0}});
  segments.push_back({Vec3_t{1, 1, 0}, Vec3_t{1, 1, 0}});  // a point

  for (const auto& [a, b] : segments) {
    SetBoxed(m, false);
    const std::vector<const void*> exact = CollectedPieces(grid.get(), a, b);
    SetBoxed(m, true);
    const std::vector<const void*> fast = CollectedPieces(grid.get(), a, b);
    EXPECT_EQ(fast, exact) << "segment " << a.x << " " << a.y << " - " << b.x << " " << b.y;
  }
}

}  // namespace

// The stock record built by type, its Z-map cell size and build (judged by a
// brute-force ray cast), its queries, moves and temp-file state.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/box.h"
#include "base/mopid.h"
#include "base/ring.h"
#include "base/tol.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "mesh/mesh.h"
#include "mesh/MeshMeasure.h"
#include "simulation/CutSim.h"
#include "simulation/Stock.h"
#include "surface/Geom.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/zmap_raycast.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

// Each free function here takes the address of a pointer, while unique_ptr passes its deleter the
// pointer by value, so the deleter passes on the address of its own parameter. An empty unique_ptr
// does not call its deleter, so a failed create that left null needs no cleanup.
struct StockBuildStockDeleter {
  void operator()(Stock_t* s) const { StockFree(&s); }
};
using StockBuildStockPtr = std::unique_ptr<Stock_t, StockBuildStockDeleter>;
struct StockBuildGbuffDeleter {
  void operator()(Gbuff_t* g) const { GbuffFree(&g); }
};
using StockBuildGbuffPtr = std::unique_ptr<Gbuff_t, StockBuildGbuffDeleter>;
struct StockBuildGeomDeleter {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using StockBuildGeomPtr = std::unique_ptr<Geom_t, StockBuildGeomDeleter>;
// The owner holds the head of the whole list. StockCreate and the geometry builders leave the
// curve list with the caller, so a list needs its own owner beside the stock made from it.
struct StockBuildListDeleter {
  void operator()(TraceListNode_t* l) const { TraceFreeList(&l); }
};
using StockBuildListPtr = std::unique_ptr<TraceListNode_t, StockBuildListDeleter>;

using StockBuildScopedEnv = testsupport::ScopedEnv;

// Returns the stock in an owning pointer and the code through rc. A failed create leaves s null
// and the result empty, so callers assert rc before they touch the stock. On success a geometry
// passed in belongs to the stock and must not be freed by the test; the curves stay with the
// caller.
StockBuildStockPtr MakeStock(int32_t metric, int32_t type, const Box_t* box, const Vec3_t* margins,
                             const double* offset, Geom_t* geometry, TraceListNode_t* curves, const double* zPair,
                             ErrorKind* rc) {
  Stock_t* s = nullptr;
  *rc = StockCreate(metric, type, box, margins, offset, geometry, curves, zPair, u"stock", &s);
  return StockBuildStockPtr(s);
}

// The default tolerance suits boxes computed in double from round numbers. Boxes taken from a mesh
// need a wider eps, because corners are stored in single precision, and an eps of 0 asks for exact
// equality.
void ExpectBox(const Box_t& b, double x0, double y0, double z0, double x1, double y1, double z1, double eps = 1e-12) {
  EXPECT_NEAR(b.min[0], x0, eps);
  EXPECT_NEAR(b.min[1], y0, eps);
  EXPECT_NEAR(b.min[2], z0, eps);
  EXPECT_NEAR(b.max[0], x1, eps);
  EXPECT_NEAR(b.max[1], y1, eps);
  EXPECT_NEAR(b.max[2], z1, eps);
}

// The ASSERT macro needs a void function and leaves just this helper, so a caller keeps adding
// triangles after a failure, though the test is already marked failed. The corner order fixes the
// side each facet faces.
void AddTriangle(Mesh_t* m, Vec3_t a, Vec3_t b, Vec3_t c) {
  const Vec3_t corners[3] = {a, b, c};
  const Vec3_t n{0, 0, 0};
  ASSERT_EQ(MeshAddTriangle(corners, &n, m), ERR_OK);
}

// A kernel geometry (GeomCreate) owning the mesh, so that a stock can take
// it over; the mesh is freed when that fails.
Geom_t* GeomHolding(Mesh_t* m) {
  MeshBuildTopology(m);
  Geom_t* g = nullptr;
  // The short circuit matters: with no geometry made, the mesh is not added. Either failure leaves
  // the mesh with this function, so it is freed here beside the geometry. After success the
  // geometry owns it and the caller holds one pointer.
  if (GeomCreate(1, GEOM_SRC_BUILT, &g) != ERR_OK || GeomAddMesh(m, g) != ERR_OK) {
    MeshFree(&m);
    GeomFree(&g);
    return nullptr;
  }
  return g;
}

// A closed solid over [0, 40] x [0, 30]: a sculpted top (a height field of
// n x n quads), flat bottom at z = 0, four walls. The geometry is the
// kernel's own (GeomCreate), so that a stock can take it over.
Geom_t* SculptedSolid(int n) {
  // The sine term stays within 1.5 and the slope adds 0 to 2, so the height lies between 4.5 and
  // 9.5. The top therefore stays clear of the bottom at 0 and no wall collapses to nothing.
  auto top = [](double x, double y) { return 6.0 + 1.5 * std::sin(x * 0.21) * std::cos(y * 0.17) + 0.05 * x; };
  const double sx = 40.0 / n, sy = 30.0 / n;
  // The loops add 4n² triangles for top and bottom and 8n for the walls. For n = 4 that is 64 + 32
  // = 96, below the capacity of 64 + 64 + 8 = 136.
  int32_t cap = 4 * n * n + 16 * n + 8;
  Mesh_t* m = nullptr;
  if (MeshCreate(u"sculpted", &cap, &m) != ERR_OK) return nullptr;
  // P and B compute a corner from its indices alone, so neighbouring quads and the walls get
  // bit-identical coordinates for a shared corner. That is what closes the solid without gaps.
  auto P = [&](int i, int j) { return Vec3_t{i * sx, j * sy, top(i * sx, j * sy)}; };
  auto B = [&](int i, int j) { return Vec3_t{i * sx, j * sy, 0.0}; };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // Top triangles run counter-clockwise seen from above and bottom ones clockwise, so both
      // face outwards. Swapping two corners in one of these calls would turn that facet inwards.
      AddTriangle(m, P(i, j), P(i + 1, j), P(i + 1, j + 1));
      AddTriangle(m, P(i, j), P(i + 1, j + 1), P(i, j + 1));
      AddTriangle(m, B(i, j), B(i + 1, j + 1), B(i + 1, j));
      AddTriangle(m, B(i, j), B(i, j + 1), B(i + 1, j + 1));
    }
  }
  // Each pass adds one quad to each wall, in the order y = 0, y = 30, x = 0, x = 40. The corner
  // order differs between opposite walls so that each faces away from the solid.
  for (int k = 0; k < n; ++k) {
    AddTriangle(m, B(k, 0), B(k + 1, 0), P(k + 1, 0));
    AddTriangle(m, B(k, 0), P(k + 1, 0), P(k, 0));
    AddTriangle(m, B(k, n), P(k + 1, n), B(k + 1, n));
    AddTriangle(m, B(k, n), P(k, n), P(k + 1, n));
    AddTriangle(m, B(0, k), P(0, k + 1), B(0, k + 1));
    AddTriangle(m, B(0, k), P(0, k), P(0, k + 1));
    AddTriangle(m, B(n, k), B(n, k + 1), P(n, k + 1));
    AddTriangle(m, B(n, k), P(n, k + 1), P(n, k));
  }
  return GeomHolding(m);
}

// One step serves both axes, taken from dx, so cells are treated as square. Rays cast on this grid
// pass through the same nodes as the Z-map, which lets the two height arrays be compared index by
// index.
zmaptest::Grid GridOf(const Gbuff_t* z) { return zmaptest::Grid{z->x0, z->y0, z->dx, z->nx, z->ny}; }

// Compares the Z-map with the ray-cast heights at every node the skip test
// leaves in; returns how many nodes were compared.
template <typename Skip>
int CompareWithRayCast(const Gbuff_t* zmap, const std::vector<zmaptest::Triangle>& tris, Skip skip) {
  const zmaptest::Grid g = GridOf(zmap);
  // The base height is what the ray cast returns where a ray hits nothing, so nodes beside the
  // part or inside a hole are compared as well, base height against base height.
  const std::vector<double> ref = zmaptest::RayCastHeights(tris, g, zmap->baseHeight);
  int compared = 0, bad = 0;
  for (int i = 0; i < g.nx; ++i) {
    for (int j = 0; j < g.ny; ++j) {
      const double x = g.x0 + i * g.step, y = g.y0 + j * g.step;
      if (skip(x, y)) continue;
      // Both arrays keep one X column after the other with j running fastest, so node (i, j) is at
      // i * ny + j. With ny = 41, node (5, 5) is at 210.
      const double want = ref[static_cast<size_t>(i) * g.ny + j];
      const double got = zmap->heights[static_cast<size_t>(i) * g.ny + j];
      ++compared;
      // The tolerance grows with the height: 7.5e-5 for a wanted 6.5. The increment stands behind
      // the comparison, so bad counts just the nodes that are off; the first five are printed and
      // the rest still count towards the check after the loop.
      if (std::fabs(got - want) > 1e-5 * (1 + std::fabs(want)) && ++bad <= 5) {
        ADD_FAILURE() << "node (" << i << ", " << j << ") at (" << x << ", " << y << "): Z-map " << got
                      << ", ray cast " << want;
      }
    }
  }
  EXPECT_EQ(bad, 0);
  // Callers check this count against a lower bound, since a skip test that left out every node
  // would otherwise pass with nothing compared.
  return compared;
}

// ---- Creation by type -----------------------------------------------------------

TEST(StockCreateByType, BoxStocksKeepOrGrowTheBox) {
  const Box_t box{{0, 0, 0}, {10, 10, 5}};
  const Vec3_t margins{1, 1, 1};
  struct Row {
    int32_t type;
    double x0, y0, z0, x1, y1, z1;
  };
  // With margins of 1, type 1 keeps the 10 x 10 x 5 box, while types 2 and 3 grow it to -1..11 in
  // X and Y and to 6 at the top. The bottom stays at 0 in all three.
  const Row rows[] = {{1, 0, 0, 0, 10, 10, 5}, {2, -1, -1, 0, 11, 11, 6}, {3, -1, -1, 0, 11, 11, 6}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    ErrorKind rc;
    StockBuildStockPtr s = MakeStock(1, r.type, &box, &margins, nullptr, nullptr, nullptr, nullptr, &rc);
    ASSERT_EQ(rc, ERR_OK);
    ExpectBox(s->box, r.x0, r.y0, r.z0, r.x1, r.y1, r.z1);
    ASSERT_NE(s->geometry, nullptr);
    // The geometry is always the box grown on four sides and the top.
    ExpectBox(s->geometry->box, -1, -1, 0, 11, 11, 6, 1e-6);
    EXPECT_EQ(s->valid, 1);
    EXPECT_NE(s->stamp, 0);
    ASSERT_NE(s->tempFile, nullptr);
    EXPECT_EQ(s->tempFile->owner, nullptr);
    // Type 1 leaves its box as given yet still records the margins, which is why its box and its
    // geometry's box differ.
    if (r.type == 1) {
      EXPECT_EQ(s->margins.x, 1);
      EXPECT_EQ(s->margins.z, 1);
    }
  }
}

// With an offset of 2 the sides go from 0 to -2, from 10 to 12 and from 20 to 22, and the top from
// 5 to 7. The bottom of the stock's own box stays at 0.
TEST(StockCreateByType, OffsetStockGrowsSidesAndTopAndHasNoGeometry) {
  const Box_t box{{0, 0, 0}, {10, 20, 5}};
  const double offset = 2;
  ErrorKind rc;
  StockBuildStockPtr s = MakeStock(1, kStockTypeOffset, &box, nullptr, &offset, nullptr, nullptr, nullptr, &rc);
  ASSERT_EQ(rc, ERR_OK);
  ExpectBox(s->box, -2, -2, 0, 12, 22, 7);
  EXPECT_EQ(s->geometry, nullptr);
  EXPECT_EQ(s->offset, 2);
  Box_t b;
  // Asked with the part box, StockGetBox grows the bottom too, giving -2 where s->box has 0. The
  // two boxes are not interchangeable for an offset stock.
  ASSERT_EQ(StockGetBox(nullptr, &box, s.get(), &b), ERR_OK);
  ExpectBox(b, -2, -2, -2, 12, 22, 7);
}

TEST(StockCreateByType, GeometryStocksTakeTheGeometryOver) {
  for (int32_t type : {5, 7, 8}) {
    SCOPED_TRACE(type);
    Geom_t* g = SculptedSolid(4);
    ASSERT_NE(g, nullptr);
    ErrorKind rc;
    // The stock keeps the very pointer it was given, not a copy, so g may be read through the
    // stock's lifetime and is released with it. A GeomFree here would free it twice.
    StockBuildStockPtr s = MakeStock(1, type, nullptr, nullptr, nullptr, g, nullptr, nullptr, &rc);
    ASSERT_EQ(rc, ERR_OK);
    EXPECT_EQ(s->geometry, g);
    ExpectBox(s->box, g->box.min[0], g->box.min[1], g->box.min[2], g->box.max[0], g->box.max[1], g->box.max[2]);
  }
}

TEST(StockCreateByType, BadInputGivesACodeAndNoStock) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  const Vec3_t margins{1, 1, 1};
  // Zero margins keep the thin row thin: margins of 1 would widen the 1e-7 side to about 2 and
  // hide the fault being tested.
  const Vec3_t noMargins{0, 0, 0};
  struct Row {
    const char* what;
    int32_t type;
    Box_t box;
    const Vec3_t* margins;
    ErrorKind want;
  };
  const Row rows[] = {
      {"NaN corner", 2, {{nan, 0, 0}, {10, 10, 5}}, &margins, ERR_BAD_ARG},
      {"infinite corner", 2, {{0, 0, 0}, {inf, 10, 5}}, &margins, ERR_BAD_ARG},
      {"reversed corners", 1, {{10, 10, 5}, {0, 0, 0}}, &noMargins, ERR_BAD_ARG},
      {"thinner than 1e-6", 3, {{0, 0, 0}, {10, 1e-7, 5}}, &noMargins, ERR_BAD_ARG},
      {"no margins", 1, {{0, 0, 0}, {10, 10, 5}}, nullptr, ERR_BAD_ARG},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Stock_t* s = nullptr;
    EXPECT_EQ(StockCreate(1, r.type, &r.box, r.margins, nullptr, nullptr, nullptr, nullptr, u"x", &s), r.want);
    EXPECT_EQ(s, nullptr);
  }
  const Box_t box{{0, 0, 0}, {10, 10, 5}};
  Stock_t* s = nullptr;
  EXPECT_EQ(StockCreate(1, 1, &box, &margins, nullptr, nullptr, nullptr, nullptr, u"x", nullptr), ERR_BAD_ARG);
  // An offset stock needs its offset: a null pointer and a NaN give the same code. Likewise a type
  // 5 stock without a geometry is a bad argument, whereas an extrusion without curves is reported
  // as empty.
  EXPECT_EQ(StockCreate(1, kStockTypeOffset, &box, nullptr, nullptr, nullptr, nullptr, nullptr, u"x", &s),
            ERR_BAD_ARG);
  EXPECT_EQ(StockCreate(1, kStockTypeOffset, &box, nullptr, &nan, nullptr, nullptr, nullptr, u"x", &s), ERR_BAD_ARG);
  EXPECT_EQ(StockCreate(1, 5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u"x", &s), ERR_BAD_ARG);
  const double zPair[2] = {0, 5};
  EXPECT_EQ(StockCreate(1, kStockTypeExtrusion, nullptr, nullptr, nullptr, nullptr, nullptr, zPair, u"x", &s),
            ERR_EMPTY);
  // The turning stocks need their profile list.
  for (int32_t type = 9; type <= 12; ++type) {
    EXPECT_EQ(StockCreate(1, type, &box, &margins, nullptr, nullptr, nullptr, nullptr, u"x", &s), ERR_EMPTY);
    EXPECT_EQ(StockTypeIsTurning(type), 1);
  }
  EXPECT_EQ(StockTypeIsTurning(8), 0);
  EXPECT_EQ(StockTypeIsTurning(13), 0);
  // The same s goes through the preceding calls that take an output and no call sets it, so one
  // check at the end covers them all.
  EXPECT_EQ(s, nullptr);
}

TEST(StockCreateByType, FailedCreateLeavesTheCallersGeometry) {
  // A geometry stock whose temp record cannot fail is hard to provoke; a
  // turning type with a geometry must not take it.
  Geom_t* g = SculptedSolid(2);
  ASSERT_NE(g, nullptr);
  Stock_t* s = nullptr;
  // Type 10 fails here for want of a profile. The geometry must come back untouched with its one
  // mesh, and freeing it remains the caller's job, unlike after a successful type 5 create.
  EXPECT_NE(StockCreate(1, 10, nullptr, nullptr, nullptr, g, nullptr, nullptr, u"x", &s), ERR_OK);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(GeomMeshCount(g), 1);
  GeomFree(&g);
}

// ---- Turning stocks ------------------------------------------------------------------

// An open turning profile in the XY turning plane (x along the axis, y the
// radius), drawn from the axis up and over the top to the face at x = 0.
Trace_t* TurningProfile(const std::vector<std::array<double, 3>>& points) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const auto& p : points) {
    // The braces zero the fields that a point does not supply, so each vertex is defined in full
    // before it is added.
    TraceVertex_t v{};
    v.x = p[0];
    v.y = p[1];
    v.z = p[2];
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// An append may set the head, so it takes the head's address, and the list starts from null. Once
// appended, a trace belongs to the list and goes with TraceFreeList.
TraceListNode_t* ListOf(std::initializer_list<Trace_t*> traces) {
  TraceListNode_t* list = nullptr;
  for (Trace_t* t : traces) EXPECT_EQ(TraceListAppend(t, &list), ERR_OK);
  return list;
}

// Adds up the meshes of a geometry. The ring is closed, so the walk ends on meeting its first node
// again, and the do loop reads that node before any test: the geometry must hold at least one
// mesh.
double GeomVolume(const Geom_t* g) {
  double total = 0;
  const RingNode_t* first = RingFirstNode(g->meshes);
  const RingNode_t* n = first;
  do {
    const Mesh_t* m = nullptr;
    // The node's payload holds a mesh pointer as raw bytes. Copying it out avoids reading it
    // through a cast pointer, which would depend on alignment and aliasing.
    std::memcpy(&m, n->payload, sizeof(m));
    double v = 0;
    EXPECT_EQ(MeshVolume(m, &v), ERR_OK);
    total += v;
    n = RingNodeNext(n);
  } while (n != first);
  return total;
}

TEST(StockTurning, SteppedShaftRevolvesToItsVolume) {
  // Radius 10 over x 0..30, radius 6 over x 30..50.
  double chord = 0;
  // The chord tolerance is read at run time, so the limits below follow the current setting rather
  // than a fixed number.
  TolGet(TOL_SLOT_CHORD, &chord);
  // The two cylinders give pi * (3000 + 720) = 3720 pi, about 11687.
  const double exact = kPi * (10.0 * 10.0 * 30.0 + 6.0 * 6.0 * 20.0);
  // A facetted turn lies inside the round one, by at most the chord
  // tolerance radially: a shell of that thickness over both steps' sides.
  const double share = 2.0 * kPi * chord * (10.0 * 30.0 + 6.0 * 20.0) + 2.0 * kPi * chord * (10.0 + 6.0) * 1.0;
  for (int32_t type = 9; type <= 12; ++type) {
    SCOPED_TRACE(type);
    TraceListNode_t* curves =
        ListOf({TurningProfile({{50, 0, 0}, {50, 6, 0}, {30, 6, 0}, {30, 10, 0}, {0, 10, 0}})});
    Stock_t* s = nullptr;
    ASSERT_EQ(StockCreate(1, type, nullptr, nullptr, nullptr, nullptr, curves, nullptr, u"shaft", &s), ERR_OK);
    ASSERT_NE(s->geometry, nullptr);
    ASSERT_NE(s->profile, nullptr);
    const double volume = GeomVolume(s->geometry);
    // Both bounds are needed. The upper one catches facets standing outside the round shaft, the
    // lower one a missing step or a turn that does not close.
    EXPECT_LE(volume, exact * (1 + 1e-9));
    EXPECT_GE(volume, exact - share);
    // The box is the solid's: the shaft's length along X, its radius about it.
    EXPECT_NEAR(s->box.min[0], 0.0, 1e-9);
    EXPECT_NEAR(s->box.max[0], 50.0, 1e-9);
    // The profile itself lies at +Y, so the solid reaches radius 10 there exactly. Towards -Z a
    // facet corner need not fall on the axis direction, which is why the next check allows the
    // chord tolerance.
    EXPECT_NEAR(s->box.max[1], 10.0, 1e-9);
    // Facet corners lie on the circle, stored in single precision.
    EXPECT_NEAR(s->box.min[2], -10.0, chord + 1e-5);
    EXPECT_EQ(s->valid, 1);
    StockFree(&s);
    // The list outlives the stock made from it, so both are released on each pass and the next
    // type starts from a fresh profile.
    TraceFreeList(&curves);
  }
}

TEST(StockTurning, RefusedProfilesHandNothingOut) {
  TraceListNode_t* two = ListOf({TurningProfile({{10, 0, 0}, {10, 5, 0}, {0, 5, 0}}),
                                 TurningProfile({{20, 0, 0}, {20, 3, 0}, {10, 3, 0}})});
  // Off the turning plane and bent out of any plane.
  TraceListNode_t* bent = ListOf({TurningProfile({{10, 0, 0}, {10, 5, 0}, {5, 5, 4}, {0, 5, 0}})});
  struct Case {
    const char* name;
    TraceListNode_t* curves;
    ErrorKind want;
  };
  // Each case goes through the builder and then through StockCreate, and both must give the same
  // code: the stock passes the builder's code on unchanged.
  const Case cases[] = {{"two profiles", two, kStockErrManyProfiles}, {"not planar", bent, ERR_NOT_ORTHOGONAL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace_t* profile = nullptr;
    Geom_t* geometry = nullptr;
    EXPECT_EQ(StockBuildTurningGeometry(c.curves, &profile, &geometry), c.want);
    EXPECT_EQ(profile, nullptr);
    EXPECT_EQ(geometry, nullptr);
    Stock_t* s = nullptr;
    EXPECT_EQ(StockCreate(1, 10, nullptr, nullptr, nullptr, nullptr, c.curves, nullptr, u"x", &s), c.want);
    EXPECT_EQ(s, nullptr);
  }
  // A profile wholly below the axis has no piece in the quadrant.
  TraceListNode_t* below = ListOf({TurningProfile({{10, -1, 0}, {10, -5, 0}, {0, -5, 0}})});
  // Here any failure will do; the exact code is left open, but no geometry may be handed out.
  Trace_t* profile = nullptr;
  Geom_t* geometry = nullptr;
  EXPECT_NE(StockBuildTurningGeometry(below, &profile, &geometry), ERR_OK);
  EXPECT_EQ(geometry, nullptr);
  TraceFreeList(&two);
  TraceFreeList(&bent);
  TraceFreeList(&below);
}

TEST(StockCreateByType, LongNamesAreCutNotOverrun) {
  std::u16string name(5000, u'n');
  const Box_t box{{0, 0, 0}, {10, 10, 5}};
  const Vec3_t margins{0, 0, 0};
  Stock_t* s = nullptr;
  ASSERT_EQ(StockCreate(1, 1, &box, &margins, nullptr, nullptr, nullptr, nullptr, name.c_str(), &s), ERR_OK);
  // Building a string from the field reads up to its terminator, so a length of capacity - 1 shows
  // both that the name was cut and that the last unit was kept for the zero.
  EXPECT_EQ(std::u16string(s->name).size(), static_cast<size_t>(kStockNameCapacity - 1));
  StockFree(&s);
  // Type 0 takes no box, geometry or curves, and a null name becomes an empty one.
  ASSERT_EQ(StockCreate(1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &s), ERR_OK);
  EXPECT_EQ(s->name[0], u'\0');
  // A type that builds nothing: an all-zero box, no geometry.
  ExpectBox(s->box, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(s->geometry, nullptr);
  StockFree(&s);
}

// ---- Cell size --------------------------------------------------------------------

TEST(StockZmapResolution, RowsQualityAndClamps) {
  // The rows follow one rule: a base size picked by the longer side is multiplied by 3 / quality,
  // then held between side / 750 and side / 250. For 100 mm at quality 10 the base 0.381 becomes
  // 0.1143, below 100 / 750 = 0.1333, so the clamp wins. At quality 3 it stays 0.381, under the
  // upper limit of 0.4.
  struct Row {
    const char* what;
    int32_t metric, quality;
    double dx, dy, want;
  };
  const Row rows[] = {
      {"100 x 40 mm, quality 3", 1, 3, 100, 40, 0.381},
      {"100 x 40 mm, quality 10", 1, 10, 100, 40, 100.0 / 750},
      {"40 x 100 mm: the longer side counts", 1, 3, 40, 100, 0.381},
      {"20 mm: first row, 250 clamp", 1, 3, 20, 5, 20.0 / 250},
      {"60 mm: second row 0.254, 250 clamp", 1, 3, 60, 10, 60.0 / 250},
      {"120 mm: third row", 1, 3, 120, 10, 0.381},
      {"400 mm: fourth row", 1, 3, 400, 10, 0.635},
      {"900 mm: last row", 1, 3, 900, 10, 1.27},
      {"1000 mm: 750 clamp", 1, 3, 1000, 10, 1000.0 / 750},
      {"1000 mm, quality 1: three times the base", 1, 1, 1000, 10, 3.81},
      {"quality -5 counts as 1", 1, -5, 1000, 10, 3.81},
      {"quality 0 counts as 1", 1, 0, 1000, 10, 3.81},
      {"quality 11 counts as 10", 1, 11, 100, 40, 100.0 / 750},
      {"quality INT_MAX counts as 10", 1, INT_MAX, 100, 40, 100.0 / 750},
      {"inch 0.5: first row, 250 clamp", 0, 3, 0.5, 0.1, 0.5 / 250},
      {"inch 2: second row", 0, 3, 2, 1, 2.0 / 250},
      {"inch 5: third row", 0, 3, 5, 1, 0.015},
      {"inch 15: fourth row", 0, 3, 15, 1, 0.025},
      {"inch 30: last row", 0, 3, 30, 1, 0.05},
      {"inch 30, quality 10: 0.015, 750 clamp", 0, 10, 30, 1, 30.0 / 750},
      {"300 mm, quality 4: the base times 3 / 4", 1, 4, 300, 10, 0.635 * 0.75},
      {"inch 40, quality 10: 750 clamp", 0, 10, 40, 1, 40.0 / 750},
      {"zero extent", 1, 3, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The box starts away from the origin, so a size worked out from a corner coordinate instead
    // of the extent would show.
    const Box_t box{{5, -3, 0}, {5 + r.dx, -3 + r.dy, 1}};
    double size = -1;
    StockZmapResolution(r.metric, r.quality, &box, &size);
    EXPECT_NEAR(size, r.want, 1e-12);
    // The longer side must span 250 to 750 cells; 100 / 0.381 is about 262. The zero extent row is
    // left out because its size of 0 would be a divisor here.
    if (r.want > 0) {
      const double cells = std::max(r.dx, r.dy) / size;
      EXPECT_GE(cells, 250 - 1e-9);
      EXPECT_LE(cells, 750 + 1e-9);
    }
  }
}

TEST(StockBuildZmap, ZeroExtentAndBadResolutionsAreRefused) {
  // Clears the variable for the length of the test, so that a value set on the machine cannot
  // change the cell size.
  StockBuildScopedEnv env(kStockResolutionVariable, nullptr);
  // A stock of zero XY extent: an automatic size of 0, refused.
  const Box_t flat{{0, 0, 0}, {0, 0, 5}};
  // A geometry without a mesh, its box set by hand, gives a stock that StockCreate accepts but
  // that has no XY extent for the automatic size to work from.
  Geom_t* g = nullptr;
  ASSERT_EQ(GeomCreate(1, GEOM_SRC_BUILT, &g), ERR_OK);
  g->box = flat;
  ErrorKind rc;
  StockBuildStockPtr s = MakeStock(1, 5, nullptr, nullptr, nullptr, g, nullptr, nullptr, &rc);
  ASSERT_EQ(rc, ERR_OK);
  // Creation sets valid to 1, so it is cleared first; otherwise a failed build that wrongly set it
  // would go unnoticed. The stamp is compared for the same reason.
  s->valid = 0;
  const int32_t stamp = s->stamp;
  Gbuff_t* z = nullptr;
  EXPECT_EQ(StockBuildZmap(nullptr, 1, false, 3, 0, nullptr, s.get(), &z), ERR_BAD_ARG);
  EXPECT_EQ(z, nullptr);
  EXPECT_EQ(s->valid, 0);
  EXPECT_EQ(s->stamp, stamp);

  const Box_t box{{0, 0, 0}, {10, 10, 5}};
  const Vec3_t margins{0, 0, 0};
  StockBuildStockPtr b = MakeStock(1, 1, &box, &margins, nullptr, nullptr, nullptr, nullptr, &rc);
  ASSERT_EQ(rc, ERR_OK);
  struct Row {
    double resolution;
    ErrorKind want;
  };
  // Sizes that make no sense are refused as arguments. The size 1e-4 is a proper number, but on 10
  // x 10 mm it asks for about 100,000 x 100,000 nodes, so it is refused for memory instead.
  const Row rows[] = {{0, ERR_BAD_ARG},    {-1, ERR_BAD_ARG},      {1e-300, ERR_BAD_ARG},
                      {std::nan(""), ERR_BAD_ARG}, {HUGE_VAL, ERR_BAD_ARG}, {1e-4, ERR_NO_MEMORY}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.resolution);
    EXPECT_EQ(StockBuildZmap(nullptr, 1, true, 3, r.resolution, nullptr, b.get(), &z), r.want);
    EXPECT_EQ(z, nullptr);
  }
  // A stock without geometry.
  Stock_t bare{};
  bare.type = 1;
  EXPECT_EQ(StockBuildZmap(nullptr, 1, true, 3, 0.5, nullptr, &bare, &z), ERR_BAD_ARG);
}

TEST(StockBuildZmap, EnvironmentVariableCapsNonOffsetStocks) {
  // 900 x 10 mm at quality 3: automatic 1.27.
  const Box_t box{{0, 0, 0}, {900, 10, 5}};
  const Vec3_t margins{0, 0, 0};
  ErrorKind rc;
  StockBuildStockPtr s = MakeStock(1, 1, &box, &margins, nullptr, nullptr, nullptr, nullptr, &rc);
  ASSERT_EQ(rc, ERR_OK);
  struct Row {
    const char* value;
    ErrorKind wantRc;
    double wantStep;
  };
  // The variable can make cells finer but not coarser: 0.5 replaces 1.27, while 2.5 changes
  // nothing. The sign is dropped, so -0.5 acts as 0.5. Zero, NaN, an overflowing number, plain
  // text and a number with trailing text are ignored. A tiny valid value is obeyed and ends in too
  // many cells.
  const Row rows[] = {
      {nullptr, ERR_OK, 1.27},  {"", ERR_OK, 1.27},     {"abc", ERR_OK, 1.27},    {"0", ERR_OK, 1.27},
      {"-0.5", ERR_OK, 0.5},    {"0.5", ERR_OK, 0.5},   {"2.5", ERR_OK, 1.27},    {"1e400", ERR_OK, 1.27},
      {"nan", ERR_OK, 1.27},    {"0.5mm", ERR_OK, 1.27}, {"1e-7", ERR_NO_MEMORY, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value == nullptr ? "unset" : r.value);
    StockBuildScopedEnv env(kStockResolutionVariable, r.value);
    Gbuff_t* raw = nullptr;
    EXPECT_EQ(StockBuildZmap(nullptr, 1, false, 3, 0, nullptr, s.get(), &raw), r.wantRc);
    // Takes the map over before the checks, so each row's map is freed even when an assertion
    // leaves the test. Further down, raw is just a view of it.
    StockBuildGbuffPtr z(raw);
    if (r.wantRc == ERR_OK) {
      ASSERT_NE(raw, nullptr);
      EXPECT_NEAR(raw->dx, r.wantStep, 1e-12);
    } else {
      EXPECT_EQ(raw, nullptr);
    }
  }
  // The cap also applies to a fixed resolution.
  StockBuildScopedEnv env(kStockResolutionVariable, "0.8");
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(StockBuildZmap(nullptr, 1, true, 3, 2.0, nullptr, s.get(), &raw), ERR_OK);
  StockBuildGbuffPtr z(raw);
  EXPECT_NEAR(raw->dx, 0.8, 1e-12);
  // The stock records the 2.0 that was asked for, not the 0.8 that was used. The size in effect
  // has to be read from the Z-map.
  EXPECT_EQ(s->resolution, 2.0);
  EXPECT_EQ(s->fixedResolution, 1);
}

// ---- Z-map against the ray cast ------------------------------------------------------

TEST(StockBuildZmap, BoxStockMatchesTheRayCast) {
  StockBuildScopedEnv env(kStockResolutionVariable, nullptr);
  const Box_t box{{-3, 2, 1}, {17, 14, 6}};
  const Vec3_t margins{1, 2, 0.5};
  ErrorKind rc;
  StockBuildStockPtr s = MakeStock(1, 1, &box, &margins, nullptr, nullptr, nullptr, nullptr, &rc);
  ASSERT_EQ(rc, ERR_OK);
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(StockBuildZmap(nullptr, 1, false, 3, 0, nullptr, s.get(), &raw), ERR_OK);
  StockBuildGbuffPtr z(raw);
  // The limits come from the geometry's box, which includes the margins (X -4..18, Y 0..16, top
  // 6.5). The stock's own box of type 1 does not include them.
  const Box_t& g = s->geometry->box;
  const double c = raw->dx;
  const auto tris = zmaptest::TrianglesOf(s->geometry);
  // Leaves out a ring just over one cell wide along the walls, where a node can fall on either
  // side of a vertical face. The extra hundredth absorbs rounding in the node positions.
  const int n = CompareWithRayCast(raw, tris, [&](double x, double y) {
    return x < g.min[0] + c * 1.01 || x > g.max[0] - c * 1.01 || y < g.min[1] + c * 1.01 || y > g.max[1] - c * 1.01;
  });
  EXPECT_GT(n, 1000);
  // The outer ring lies at the base height.
  EXPECT_EQ(raw->heights[0], static_cast<float>(raw->baseHeight));
  // Integer division picks a node near the middle, where the height must be the box top 6 plus the
  // Z margin 0.5.
  EXPECT_NEAR(raw->heights[static_cast<size_t>(raw->nx / 2) * raw->ny + raw->ny / 2], 6.5, 1e-6);
}

TEST(StockBuildZmap, MeshStocksMatchTheRayCast) {
  StockBuildScopedEnv env(kStockResolutionVariable, nullptr);
  for (int32_t type : {5, 7, 8}) {
    SCOPED_TRACE(type);
    Geom_t* g = SculptedSolid(24);
    ASSERT_NE(g, nullptr);
    ErrorKind rc;
    StockBuildStockPtr s = MakeStock(1, type, nullptr, nullptr, nullptr, g, nullptr, nullptr, &rc);
    ASSERT_EQ(rc, ERR_OK);
    Gbuff_t* raw = nullptr;
    // At 0.37 the 40 x 30 part spans about 108 by 81 cells, some 8,700 nodes, so more than 5,000
    // remain after the border is left out.
    ASSERT_EQ(StockBuildZmap(nullptr, 1, true, 3, 0.37, nullptr, s.get(), &raw), ERR_OK);
    StockBuildGbuffPtr z(raw);
    const double c = raw->dx;
    const int n = CompareWithRayCast(raw, zmaptest::TrianglesOf(g), [&](double x, double y) {
      return x < c * 1.01 || x > 40 - c * 1.01 || y < c * 1.01 || y > 30 - c * 1.01;
    });
    EXPECT_GT(n, 5000);
  }
}

TEST(StockBuildZmap, TurnedFrameGivesTheFrameHeightsAndKeepsTheGeometry) {
  StockBuildScopedEnv env(kStockResolutionVariable, nullptr);
  Geom_t* g = SculptedSolid(16);
  ASSERT_NE(g, nullptr);
  ErrorKind rc;
  StockBuildStockPtr s = MakeStock(1, 5, nullptr, nullptr, nullptr, g, nullptr, nullptr, &rc);
  ASSERT_EQ(rc, ERR_OK);
  // The triangles are copied out by value before the build, because the build works on the
  // geometry expressed in the frame and the originals are needed to tell whether it was restored.
  const auto before = zmaptest::TrianglesOf(g);
  const Box_t boxBefore = g->box;
  const double a = 30 * kPi / 180;
  // The nine numbers are the X, Y and Z axes one after another. Here X and Y are turned 30 degrees
  // about Z, and the origin is (4, -2, 1).
  CvFrame_t frame{{4, -2, 1}, {{std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1}}};
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(StockBuildZmap(&frame, 1, true, 3, 0.4, nullptr, s.get(), &raw), ERR_OK);
  StockBuildGbuffPtr z(raw);
  // The same heights as a ray cast of the triangles expressed in the frame,
  // away from the four (turned) walls.
  const double c = raw->dx;
  const int n = CompareWithRayCast(raw, zmaptest::TrianglesOf(g, &frame), [&](double x, double y) {
    Vec3_t world{};
    // Z can be left at 0 because the frame turns about Z alone, so height has no part in the world
    // X and Y tested here.
    const Vec3_t local{x, y, 0};
    FrameToWorld(&local, &frame, &world);
    // The grid runs at 30 degrees to the walls, so one cell reaches cos 30 + sin 30 = 1.37 steps
    // across a wall. A border of 1.5 steps covers that, where the 1.01 used for an unturned grid
    // would not.
    const double m = 1.5 * c;
    return world.x < m || world.x > 40 - m || world.y < m || world.y > 30 - m;
  });
  EXPECT_GT(n, 3000);
  // The geometry is back where it was.
  const auto after = zmaptest::TrianglesOf(g);
  ASSERT_EQ(after.size(), before.size());
  double worst = 0;
  for (size_t t = 0; t < after.size(); ++t) {
    for (int k = 0; k < 3; ++k) {
      worst = std::max({worst, std::fabs(after[t][k].x - before[t][k].x), std::fabs(after[t][k].y - before[t][k].y),
                        std::fabs(after[t][k].z - before[t][k].z)});
    }
  }
  // Moving into the frame and back leaves a small rounding error in single precision corners, so
  // the check allows 1e-4 instead of asking for the same bits.
  EXPECT_LT(worst, 1e-4);
  ExpectBox(g->box, boxBefore.min[0], boxBefore.min[1], boxBefore.min[2], boxBefore.max[0], boxBefore.max[1],
            boxBefore.max[2], 1e-4);
  // A build that fails in the frame (too many cells) also puts it back and
  // leaves valid and the stamp.
  s->valid = 0;
  const int32_t stamp = s->stamp;
  Gbuff_t* none = nullptr;
  // A step of 1e-3 over 40 x 30 needs more than 1.2e9 nodes, so the build fails. The output,
  // valid, the stamp and the geometry must all be as before.
  EXPECT_EQ(StockBuildZmap(&frame, 1, true, 3, 1e-3, nullptr, s.get(), &none), ERR_NO_MEMORY);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(s->valid, 0);
  EXPECT_EQ(s->stamp, stamp);
  ExpectBox(g->box, boxBefore.min[0], boxBefore.min[1], boxBefore.min[2], boxBefore.max[0], boxBefore.max[1],
            boxBefore.max[2], 1e-4);
}

// A square 0..40 with a round hole of radius 8 about (20, 20), as two loops.
StockBuildListPtr SquareWithHole(double z, double radius = 8) {
  // Appending the circle hands it to the list, which then goes out as one owner. Any failure
  // returns an empty pointer, so callers check for null first.
  TraceListNode_t* list = nullptr;
  const Box_t sq{{0, 0, z}, {40, 40, z}};
  if (TraceListRectCreate(&sq, &list) != ERR_OK) return nullptr;
  Trace_t* circle = nullptr;
  const Vec3_t centre{20, 20, z}, xAxis{1, 0, 0}, normal{0, 0, 1};
  if (TraceCircleCreate(&centre, radius, &xAxis, &normal, &circle) != ERR_OK || TraceListAppend(circle, &list) != ERR_OK) {
    TraceFreeList(&list);
    return nullptr;
  }
  return StockBuildListPtr(list);
}

TEST(StockBuildZmap, ExtrusionStockWithAHoleMatchesTheRayCast) {
  StockBuildScopedEnv env(kStockResolutionVariable, nullptr);
  StockBuildListPtr curves = SquareWithHole(2);
  ASSERT_NE(curves, nullptr);
  // The solid runs from -4 to 7 although the loops lie at z = 2: the Z pair sets the height and
  // the level of the curves does not.
  const double zPair[2] = {-4, 7};
  ErrorKind rc;
  StockBuildStockPtr s =
      MakeStock(1, kStockTypeExtrusion, nullptr, nullptr, nullptr, nullptr, curves.get(), zPair, &rc);
  ASSERT_EQ(rc, ERR_OK);
  ExpectBox(s->box, 0, 0, -4, 40, 40, 7, 1e-5);
  EXPECT_EQ(s->extrusionZ[0], -4);
  EXPECT_EQ(s->extrusionZ[1], 7);
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(StockBuildZmap(nullptr, 1, true, 3, 0.3, nullptr, s.get(), &raw), ERR_OK);
  StockBuildGbuffPtr z(raw);
  const double c = raw->dx;
  double chord = 0;
  TolGet(TOL_SLOT_CHORD, &chord);
  int inHole = 0, onTop = 0;
  const int n = CompareWithRayCast(raw, zmaptest::TrianglesOf(s->geometry), [&](double x, double y) {
    const double r = std::hypot(x - 20, y - 20);
    // Besides the outer border, a band around the hole is left out. The circle is cut into
    // straight chords, so its edge can lie off radius 8 by the chord tolerance on top of the one
    // cell.
    const bool skip = x < c * 1.01 || x > 40 - c * 1.01 || y < c * 1.01 || y > 40 - c * 1.01 ||
                      std::fabs(r - 8) <= c * 1.01 + chord;
    // Counting inside the skip test works because the comparison calls it once per node. At 0.3
    // the hole covers about 201 / 0.09 = 2,230 nodes, so over 1,000 remain inside the band.
    if (!skip && r < 8) ++inHole;
    if (!skip && r > 8) ++onTop;
    return skip;
  });
  EXPECT_GT(n, 10000);
  EXPECT_GT(inHole, 1000);
  EXPECT_GT(onTop, 1000);
  // The hole holds the base height, the top the upper Z.
  const int hi = static_cast<int>(std::lround((20 - raw->x0) / c)), hj = static_cast<int>(std::lround((20 - raw->y0) / c));
  EXPECT_NEAR(raw->heights[static_cast<size_t>(hi) * raw->ny + hj], raw->baseHeight, 1e-5);
  const int ti = static_cast<int>(std::lround((5 - raw->x0) / c));
  EXPECT_NEAR(raw->heights[static_cast<size_t>(ti) * raw->ny + hj], 7, 1e-5);
}

// ---- Offset stock ------------------------------------------------------------------

// A plate 60 x 50 x 4 with a boss 20 x 16 x 6 standing on it.
Geom_t* PlateWithBoss() {
  // Two closed boxes of 12 triangles each make 24, well within the capacity of 64. The underside
  // of the boss lies on the plate's top inside the part, which does no harm here because the ray
  // cast reports the highest hit.
  int32_t cap = 64;
  Mesh_t* m = nullptr;
  if (MeshCreate(u"plate", &cap, &m) != ERR_OK) return nullptr;
  auto box = [&](Vec3_t lo, Vec3_t hi) {
    const Vec3_t p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                         {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // Each face lists its corners so that it faces outwards, and is then split along the diagonal
    // from its first to its third corner.
    const int f[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const auto& q : f) {
      AddTriangle(m, p[q[0]], p[q[1]], p[q[2]]);
      AddTriangle(m, p[q[0]], p[q[2]], p[q[3]]);
    }
  };
  box({0, 0, 0}, {60, 50, 4});
  box({20, 17, 4}, {40, 33, 10});
  return GeomHolding(m);
}

TEST(StockBuildZmap, OffsetStockRaisesThePartByTheOffset) {
  StockBuildGeomPtr part(PlateWithBoss());
  ASSERT_NE(part, nullptr);
  const double offset = 3;
  ErrorKind rc;
  StockBuildStockPtr s =
      MakeStock(1, kStockTypeOffset, &part->box, nullptr, &offset, nullptr, nullptr, nullptr, &rc);
  ASSERT_EQ(rc, ERR_OK);
  Gbuff_t* raw = nullptr;
  // An offset stock has no geometry of its own, so the part is passed in and its surface raised.
  ASSERT_EQ(StockBuildZmap(nullptr, 1, true, 3, 0.5, part.get(), s.get(), &raw), ERR_OK);
  StockBuildGbuffPtr z(raw);
  ASSERT_NE(raw->cellFlags, nullptr);
  const double c = raw->dx;
  // Within the offset of an edge the raised surface no longer follows the part straight up, since
  // the edge's own offset reaches sideways. With an offset of 3 and cells of 0.5, the nodes within
  // 3.505 of a wall are left out.
  const double keep = offset + c * 1.01;
  const auto tris = zmaptest::TrianglesOf(part.get());
  const zmaptest::Grid grid = GridOf(raw);
  const std::vector<double> ref = zmaptest::RayCastHeights(tris, grid, -1e9);
  auto nearWall = [&](double x, double y) {
    auto nearRect = [&](double x0, double y0, double x1, double y1) {
      // True in a band of width keep on both sides of each edge of the rectangle. The range test
      // on the other axis ends the bands just past the corners, so the boss's edges do not rule
      // out the whole plate.
      const bool inY = y > y0 - keep && y < y1 + keep, inX = x > x0 - keep && x < x1 + keep;
      return (inY && (std::fabs(x - x0) < keep || std::fabs(x - x1) < keep)) ||
             (inX && (std::fabs(y - y0) < keep || std::fabs(y - y1) < keep));
    };
    return nearRect(0, 0, 60, 50) || nearRect(20, 17, 40, 33);
  };
  int compared = 0;
  double worst = 0;
  for (int i = 0; i < grid.nx; ++i) {
    for (int j = 0; j < grid.ny; ++j) {
      const double x = grid.x0 + i * c, y = grid.y0 + j * c;
      if (x < 0 || x > 60 || y < 0 || y > 50 || nearWall(x, y)) continue;
      // Away from the walls the height is the part plus the offset: 4 + 3 = 7 on the plate and 10
      // + 3 = 13 on the boss.
      const double want = ref[static_cast<size_t>(i) * grid.ny + j] + offset;
      worst = std::max(worst, std::fabs(raw->heights[static_cast<size_t>(i) * grid.ny + j] - want));
      ++compared;
    }
  }
  EXPECT_GT(compared, 2000);
  EXPECT_LE(worst, 0.03);
  // An offset of 0 is refused and changes nothing.
  s->offset = 0;
  const int32_t stamp = s->stamp;
  Gbuff_t* none = nullptr;
  EXPECT_EQ(StockBuildZmap(nullptr, 1, true, 3, 0.5, part.get(), s.get(), &none), ERR_BAD_ARG);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(s->stamp, stamp);
  s->offset = std::nan("");
  EXPECT_EQ(StockBuildZmap(nullptr, 1, true, 3, 0.5, part.get(), s.get(), &none), ERR_BAD_ARG);
  s->offset = offset;
  // The valid offset is put back first, which leaves the missing part as the sole reason for the
  // refusal.
  EXPECT_EQ(StockBuildZmap(nullptr, 1, true, 3, 0.5, nullptr, s.get(), &none), ERR_BAD_ARG);
}

// ---- Queries and moves ------------------------------------------------------------

TEST(StockQueries, RadiusExtentAndCurrentBox) {
  const Box_t box{{0, 0, 0}, {10, 10, 5}};
  const Vec3_t margins{0, 0, 0};
  ErrorKind rc;
  StockBuildStockPtr s = MakeStock(1, 1, &box, &margins, nullptr, nullptr, nullptr, nullptr, &rc);
  ASSERT_EQ(rc, ERR_OK);
  const Vec3_t p{0, 0, 0}, zAxis{0, 0, 1}, xAxis{1, 0, 0};
  double r = -1;
  ASSERT_EQ(StockMaxRadiusAboutLine(s.get(), &p, &zAxis, 99, &r), ERR_OK);
  // The farthest corner from the Z axis is (10, 10), at the root of 200, about 14.14. The passed
  // 99 has no effect when there is a geometry.
  EXPECT_NEAR(r, std::sqrt(200.0), 1e-6);
  double d = 0, lo = 0, hi = 0;
  StockExtentAlongLine(s.get(), &p, &xAxis, &d, &lo, &hi);
  EXPECT_NEAR(lo, 0, 1e-6);
  EXPECT_NEAR(hi, 10, 1e-6);
  // d is the greatest distance from the line, not along it: about the X axis the corner at y = 10,
  // z = 5 is farthest, giving the root of 100 + 25.
  EXPECT_NEAR(d, std::sqrt(125.0), 1e-6);
  Box_t cur;
  ASSERT_EQ(StockCurrentBox(s.get(), &cur), ERR_OK);
  ExpectBox(cur, 0, 0, 0, 10, 10, 5, 1e-6);

  // Without geometry: the offset rule, the defaults, the session's box.
  Stock_t bare{};
  bare.type = kStockTypeOffset;
  bare.offset = 2.5;
  ASSERT_EQ(StockMaxRadiusAboutLine(&bare, &p, &zAxis, 4, &r), ERR_OK);
  // For an offset stock without geometry the passed radius grows by the offset, 4 + 2.5. Any other
  // type has nothing to measure and must set the result to 0 beside the error.
  EXPECT_EQ(r, 6.5);
  bare.type = 5;
  EXPECT_EQ(StockMaxRadiusAboutLine(&bare, &p, &zAxis, 4, &r), ERR_BAD_ARG);
  EXPECT_EQ(r, 0);
  StockExtentAlongLine(&bare, &p, &xAxis, &d, &lo, &hi);
  // The untouched range is upside down, with its low end above its high end. Callers can recognise
  // an empty result by that, or keep folding further values into it.
  EXPECT_EQ(lo, DBL_MAX);
  EXPECT_EQ(hi, -DBL_MAX);
  CutSim_t session{};
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(StockBuildZmap(nullptr, 1, true, 3, 0.5, nullptr, s.get(), &raw), ERR_OK);
  session.zmap = raw;
  // The session and the stock are plain locals that do not go through StockFree, so the Z-map is
  // released by hand at the end.
  bare.session = &session;
  // Empties the box left by the earlier query, so that the values checked below must come from the
  // session's Z-map.
  BoxInitEmpty(&cur);
  ASSERT_EQ(StockCurrentBox(&bare, &cur), ERR_OK);
  EXPECT_EQ(cur.min[0], raw->x0);
  EXPECT_EQ(cur.max[1], raw->y1);
  GbuffFree(&raw);
}

TEST(StockMoves, TranslateAndTransformRoundTrips) {
  const Box_t box{{0, 0, 0}, {10, 8, 5}};
  const Vec3_t margins{0, 0, 0};
  ErrorKind rc;
  StockBuildStockPtr s = MakeStock(1, 1, &box, &margins, nullptr, nullptr, nullptr, nullptr, &rc);
  ASSERT_EQ(rc, ERR_OK);
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(StockBuildZmap(nullptr, 1, true, 3, 0.5, nullptr, s.get(), &raw), ERR_OK);
  s->zmap = raw;
  // The flag makes the stock the owner of the map, which is why no separate owner is created here;
  // having both would free it twice.
  s->ownsZmap = 1;
  const double x0 = raw->x0;
  const float h = raw->heights[static_cast<size_t>(5) * raw->ny + 5];
  const int32_t stamp = s->stamp;
  const Vec3_t v{1.5, -2, 3};
  StockTranslate(s.get(), &v);
  ExpectBox(s->box, 1.5, -2, 3, 11.5, 6, 8);
  ExpectBox(s->geometry->box, 1.5, -2, 3, 11.5, 6, 8, 1e-5);
  // The grid origin moves in XY and each height by the Z part, so node (5, 5) keeps its index
  // while its position and height change. The stamp stays as it was, unlike in
  // StockTranslateWithSession.
  EXPECT_EQ(raw->x0, x0 + 1.5);
  EXPECT_FLOAT_EQ(raw->heights[static_cast<size_t>(5) * raw->ny + 5], h + 3);
  EXPECT_EQ(s->stamp, stamp);
  const Vec3_t back{-1.5, 2, -3};
  StockTranslate(s.get(), &back);
  ExpectBox(s->box, 0, 0, 0, 10, 8, 5);
  EXPECT_FLOAT_EQ(raw->heights[static_cast<size_t>(5) * raw->ny + 5], h);

  const double a = 0.4;
  const CvFrame_t frame{{3, 1, -2}, {{std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1}}};
  // With 0 the stock is expressed in the frame, with 1 it is brought back. The bottom goes from 0
  // to 0 - (-2) = 2.
  StockTransform(0, s.get(), &frame);
  EXPECT_NEAR(s->box.min[2], 2, 1e-5);
  // A shift alone would put the low X at -3. With the turn it is -3 cos 0.4 - sin 0.4, about
  // -3.15, so a difference above 0.1 shows that the rotation was applied.
  EXPECT_GT(std::fabs(s->box.min[0] + 3), 0.1);
  StockTransform(1, s.get(), &frame);
  // A box turned as a box grows each time, and would come back larger than 10 x 8. Getting the old
  // size back means that it follows the turned solid.
  ExpectBox(s->box, 0, 0, 0, 10, 8, 5, 1e-5);
}

TEST(StockMoves, TranslateWithSessionUsesTheSessionFrameArithmetic) {
  const Box_t box{{0, 0, 0}, {10, 8, 5}};
  const Vec3_t margins{0, 0, 0};
  ErrorKind rc;
  StockBuildStockPtr s = MakeStock(1, 1, &box, &margins, nullptr, nullptr, nullptr, nullptr, &rc);
  ASSERT_EQ(rc, ERR_OK);
  // The session is allocated with calloc because the stock releases it later; one on the stack, as
  // in the query test, would not do here.
  CutSim_t* session = static_cast<CutSim_t*>(std::calloc(1, sizeof(CutSim_t)));
  ASSERT_NE(session, nullptr);
  s->session = session;  // the stock frees it
  ASSERT_EQ(StockBuildZmap(nullptr, 1, true, 3, 0.5, nullptr, s.get(), &session->zmap), ERR_OK);
  // A frame turned 90 degrees about Z with origin (1, 2, 3): X along world
  // y, Y along world -x.
  session->frame = CvFrame_t{{1, 2, 3}, {{0, 1, 0, -1, 0, 0, 0, 0, 1}}};
  const double x0 = session->zmap->x0, y0 = session->zmap->y0;
  const float h = session->zmap->heights[static_cast<size_t>(4) * session->zmap->ny + 4];
  const int32_t stamp = s->stamp;
  const Vec3_t v{5, 7, 11};
  ASSERT_EQ(StockTranslateWithSession(s.get(), &v), ERR_OK);
  // v - origin = (4, 5, 8); on X = (0, 1, 0): 5; on Y = (-1, 0, 0): -4; on Z: 8.
  EXPECT_NEAR(session->zmap->x0, x0 + 5, 1e-12);
  EXPECT_NEAR(session->zmap->y0, y0 - 4, 1e-12);
  EXPECT_FLOAT_EQ(session->zmap->heights[static_cast<size_t>(4) * session->zmap->ny + 4], h + 8);
  ExpectBox(s->box, 5, 7, 11, 15, 15, 16);
  EXPECT_NE(s->stamp, stamp);
  // The stock's own view of the session's Z-map is not moved twice.
  s->zmap = session->zmap;
  s->ownsZmap = 0;
  const Vec3_t w{1, 2, 3};  // equal to the origin: the session moves by nothing
  ASSERT_EQ(StockTranslateWithSession(s.get(), &w), ERR_OK);
  // The session's share of the move is w - origin = 0. Had the stock also moved the map through
  // its own pointer, x0 would be off by 1.
  EXPECT_NEAR(session->zmap->x0, x0 + 5, 1e-12);
}

// ---- Extrusion and step profile ---------------------------------------------------------

TEST(StockBuildExtrusion, NestedLoopsMakeOneRegionWithAHole) {
  StockBuildListPtr curves = SquareWithHole(0, 6);
  ASSERT_NE(curves, nullptr);
  const double zPair[2] = {0, 10};
  Geom_t* raw = nullptr;
  ASSERT_EQ(StockBuildExtrusion(zPair, curves.get(), &raw), ERR_OK);
  StockBuildGeomPtr g(raw);
  ExpectBox(g->box, 0, 0, 0, 40, 40, 10, 1e-5);
  // One region with a hole: a vertical ray through the hole hits nothing,
  // one through the material hits the top at 10 and the bottom at 0.
  const auto tris = zmaptest::TrianglesOf(raw);
  // With the origin at 0, a step of 1 and 41 nodes each way, indices equal millimetres: the hole's
  // centre is node (20, 20), and node (5, 5) lies in the material.
  const zmaptest::Grid grid{0, 0, 1, 41, 41};
  const auto top = zmaptest::RayCastHeights(tris, grid, -100);
  // The value -100 is the answer for a ray that hits nothing. A square extruded without its hole
  // would give 10 here.
  EXPECT_EQ(top[static_cast<size_t>(20) * 41 + 20], -100);
  EXPECT_NEAR(top[static_cast<size_t>(5) * 41 + 5], 10, 1e-6);
  // The input list is not changed.
  EXPECT_EQ(BsListCount(curves.get()), 2);
}

TEST(StockBuildExtrusion, DegenerateInputIsRefused) {
  StockBuildListPtr curves = SquareWithHole(0);
  ASSERT_NE(curves, nullptr);
  Geom_t* g = nullptr;
  // The two heights are different numbers in double precision, about 1e-15 apart, so a plain test
  // for equality would not refuse them.
  const double same[2] = {3, 3 + 1e-15};
  EXPECT_EQ(StockBuildExtrusion(same, curves.get(), &g), ERR_FAILED);
  const double nanPair[2] = {std::nan(""), 3};
  EXPECT_EQ(StockBuildExtrusion(nanPair, curves.get(), &g), ERR_FAILED);
  const double ok[2] = {0, 3};
  EXPECT_EQ(StockBuildExtrusion(ok, nullptr, &g), ERR_BAD_ARG);
  EXPECT_EQ(g, nullptr);
  // A loop in a plane tilted 45 degrees about X.
  TraceListNode_t* tilted = nullptr;
  Trace_t* circle = nullptr;
  // The normal has unit length and leans halfway between -Y and Z. The loop is flat in itself; it
  // is refused for not lying level.
  const Vec3_t centre{0, 0, 0}, xAxis{1, 0, 0}, normal{0, -std::sqrt(0.5), std::sqrt(0.5)};
  ASSERT_EQ(TraceCircleCreate(&centre, 5, &xAxis, &normal, &circle), ERR_OK);
  ASSERT_EQ(TraceListAppend(circle, &tilted), ERR_OK);
  StockBuildListPtr tiltedOwner(tilted);
  EXPECT_EQ(StockBuildExtrusion(ok, tilted, &g), ERR_FAILED);
  EXPECT_EQ(g, nullptr);
  // Through the stock: the same codes, no stock.
  Stock_t* s = nullptr;
  EXPECT_EQ(StockCreate(1, kStockTypeExtrusion, nullptr, nullptr, nullptr, nullptr, tilted, ok, u"x", &s),
            ERR_FAILED);
  EXPECT_EQ(StockCreate(1, kStockTypeExtrusion, nullptr, nullptr, nullptr, nullptr, curves.get(), same, u"x", &s),
            ERR_FAILED);
  EXPECT_EQ(s, nullptr);
}

TEST(StockBuildExtrusion, OpenCurvesMakeNoStock) {
  TraceListNode_t* open = nullptr;
  // The call requires this output, but its value plays no part in the test.
  int32_t flag = 0;
  const Vec3_t a{0, 0, 0}, b{10, 0, 0};
  ASSERT_EQ(TraceListLineCreate(&a, &b, &open, &flag), ERR_OK);
  StockBuildListPtr owner(open);
  const double zPair[2] = {0, 3};
  Geom_t* g = nullptr;
  EXPECT_NE(StockBuildExtrusion(zPair, open, &g), ERR_OK);
  EXPECT_EQ(g, nullptr);
}

TEST(StockBuildExtrusion, EmptyAndSelfCrossingTracesGiveAStockOrACode) {
  // An empty trace beside a closed square: the square alone is extruded.
  StockBuildListPtr curves = SquareWithHole(0);
  ASSERT_NE(curves, nullptr);
  Trace_t* empty = nullptr;
  ASSERT_EQ(TraceCreate(&empty), ERR_OK);
  // An append may change the head, and it wants a plain pointer, so the list is taken out of its
  // owner and put back afterwards.
  TraceListNode_t* raw = curves.release();
  ASSERT_EQ(TraceListAppend(empty, &raw), ERR_OK);
  curves.reset(raw);
  const double zPair[2] = {0, 3};
  Geom_t* g = nullptr;
  const ErrorKind rc = StockBuildExtrusion(zPair, curves.get(), &g);
  // Takes the result over before the branches, so a solid is freed whichever way the checks go.
  // Either outcome passes as long as the code and the pointer agree.
  StockBuildGeomPtr owner(g);
  if (rc == ERR_OK) {
    ASSERT_NE(g, nullptr);
    ExpectBox(g->box, 0, 0, 0, 40, 40, 3, 1e-5);
  } else {
    EXPECT_EQ(g, nullptr);
  }
  // A figure eight (a self-crossing closed trace).
  Trace_t* eight = nullptr;
  // The last point repeats the first to close the trace, and the two diagonals cross at (5, 5).
  const Vec3_t pts[5] = {{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}};
  for (const Vec3_t& p : pts) ASSERT_EQ(TraceAddPoint(&p, &eight), ERR_OK);
  TraceListNode_t* crossing = nullptr;
  ASSERT_EQ(TraceListAppend(eight, &crossing), ERR_OK);
  StockBuildListPtr crossingOwner(crossing);
  Stock_t* s = nullptr;
  const ErrorKind rc2 =
      StockCreate(1, kStockTypeExtrusion, nullptr, nullptr, nullptr, nullptr, crossing, zPair, u"x", &s);
  if (rc2 == ERR_OK) {
    ASSERT_NE(s, nullptr);
    // When a stock is made from the crossing loop, it may not reach outside the 0..10 span of the
    // points.
    EXPECT_LE(s->box.max[0], 10 + 1e-5);
    EXPECT_GE(s->box.min[0], -1e-5);
    StockFree(&s);
  } else {
    EXPECT_EQ(s, nullptr);
  }
}

// Copies the points in ring order, starting at the first node. An empty ring returns early,
// because the do loop reads a node before it compares.
std::vector<Vec3_t> PointsOf(const Trace_t* t) {
  std::vector<Vec3_t> out;
  const RingNode_t* first = RingFirstNode(t);
  if (first == nullptr) return out;
  const RingNode_t* n = first;
  do {
    TraceVertex_t v;
    TraceVertexLoad(t, n, &v);
    out.push_back(Vec3_t{v.x, v.y, v.z});
    n = RingNodeNext(n);
  } while (n != first);
  return out;
}

TEST(StockBuildStepProfile, VertexOrderForBothStepCases) {
  const Vec3_t o{1, 2, 0}, u{1, 0, 0}, v{0, 1, 0};
  struct Row {
    const char* what;
    double s, t;
    std::vector<Vec3_t> want;  // in the order of the trace
  };
  // From the origin (1, 2), the side is 10 along u and 5 along v. The first step of 3 ends at x =
  // 4 and the second of 2 at y = 4. A first step of 20 exceeds the side, so the two points at x =
  // 4 drop out and the trace ends at (11, 4). Without steps the four corners remain.
  const Row rows[] = {
      {"with a step", 3, 2, {{1, 2, 0}, {1, 7, 0}, {11, 7, 0}, {11, 4, 0}, {4, 4, 0}, {4, 2, 0}}},
      {"step longer than the side", 20, 2, {{1, 2, 0}, {1, 7, 0}, {11, 7, 0}, {11, 4, 0}}},
      {"no steps", 0, 0, {{1, 2, 0}, {1, 7, 0}, {11, 7, 0}, {11, 2, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Trace_t* t = nullptr;
    ASSERT_EQ(StockBuildStepProfile(&o, &u, &v, r.s, r.t, 10, 5, &t), ERR_OK);
    const auto got = PointsOf(t);
    // Freed right after its points are copied, so a failing assertion below does not leave the
    // trace behind.
    RingDestroy(&t);
    ASSERT_EQ(got.size(), r.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, r.want[i].x, 1e-12) << i;
      EXPECT_NEAR(got[i].y, r.want[i].y, 1e-12) << i;
    }
  }
}

// ---- Temp files -----------------------------------------------------------------------

TEST(StockTempFileIsStale, OwnerPathFileSessionAndStamps) {
  testsupport::ScratchDir dir;
  const std::string path = dir.file("state.grid");
  auto write = [&] {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
  };
  struct Row {
    const char* what;
    bool owner, path, file, session;
    int32_t fileStamp, sessionStamp;
    int32_t want;
  };
  // The result is 0 for just one row: owner, session, path and file all present and the stamps
  // equal. Each other row breaks one of these conditions, and one is enough to make the file
  // stale.
  const Row rows[] = {
      {"all there, equal stamps", true, true, true, true, 7, 7, 0},
      {"stamps differ", true, true, true, true, 7, 8, 1},
      {"no owner", false, true, true, true, 7, 7, 1},
      {"no path", true, false, true, true, 7, 7, 1},
      {"file deleted, equal stamps", true, true, false, true, 7, 7, 1},
      {"owner without session", true, true, true, false, 7, 7, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Stock_t owner{};
    CutSim_t session{};
    session.stamp = r.sessionStamp;
    if (r.session) owner.session = &session;
    // Zeroed as a whole, so a row without an owner has a null one, and a path copied in below is
    // followed by a terminator.
    StockTempFile_t file{};
    file.stamp = r.fileStamp;
    if (r.owner) file.owner = &owner;
    if (r.path) {
      for (size_t i = 0; i < path.size(); ++i) file.path[i] = static_cast<char16_t>(path[i]);
    }
    // All rows share one path, so a file left by the previous row has to go before the row for a
    // deleted file can mean anything.
    std::remove(path.c_str());
    if (r.file) write();
    EXPECT_EQ(StockTempFileIsStale(&file), r.want);
  }
  EXPECT_EQ(StockTempFileIsStale(nullptr), 1);
}

TEST(StockFree, LeavesAFileNamedLikeTheStockAndDeletesItsOwnTempFile) {
  testsupport::ScratchDir dir;
  const std::string named = dir.file("my part stock");
  const std::string temp = dir.file("own.grid");
  for (const std::string& p : {named, temp}) {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("keep me", f);
    std::fclose(f);
  }
  // The stock's name is the full path of a real file. StockFree must go by the temp record's path
  // alone and not take the name for a file to delete.
  std::u16string name(named.begin(), named.end());
  const Box_t box{{0, 0, 0}, {10, 10, 5}};
  const Vec3_t margins{0, 0, 0};
  Stock_t* s = nullptr;
  ASSERT_EQ(StockCreate(1, 1, &box, &margins, nullptr, nullptr, nullptr, nullptr, name.c_str(), &s), ERR_OK);
  for (size_t i = 0; i < temp.size(); ++i) s->tempFile->path[i] = static_cast<char16_t>(temp[i]);
  StockFree(&s);
  EXPECT_EQ(s, nullptr);
  FILE* f = std::fopen(named.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  // The text has 7 bytes and the zeroed buffer has 16, so what is read is terminated for the
  // comparison that follows.
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 7u);
  std::fclose(f);
  EXPECT_STREQ(buf, "keep me");
  // A failed open for reading is how the test tells that the temp file is gone.
  EXPECT_EQ(std::fopen(temp.c_str(), "rb"), nullptr);
  // StockDeleteFile deletes what it is told to, and nothing without a caller.
  std::u16string wide(named.begin(), named.end());
  // Without a caller the function still reports success, so the return code does not tell whether
  // a file was deleted. Opening the file again does.
  EXPECT_EQ(StockDeleteFile(nullptr, wide.c_str()), ERR_OK);
  f = std::fopen(named.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // Any pointer that is not null counts as a caller here, even one to an unrelated int.
  int any = 0;
  EXPECT_EQ(StockDeleteFile(&any, wide.c_str()), ERR_OK);
  EXPECT_EQ(std::fopen(named.c_str(), "rb"), nullptr);
  StockFree(nullptr);
}

}  // namespace

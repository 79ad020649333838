// The MachineWorks back end's state and solids, judged against the engine:
// kernel start and tear-down, the sampled stock over the Z-map, triangle,
// mesh, box and rotated solids, repair and the stock move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/tol.h"
#include "buffers/GBUFF.h"
#include "cutsim/MwKernel.h"
#include "mesh/mesh.h"
#include "simulation/CutSim.h"
#include "simulation/MWInterface.h"
#include "simulation/Stock.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/mw_back_end_fixture.h"
#include "tests/support/tol_slot_guard.h"
#include "trace/trace.h"

namespace {

using mwback::BackEndTest;
using mwback::SolidBox;
using mwback::SolidVolume;

struct SolidsStockDeleter {
  void operator()(Stock_t* s) const { StockFree(&s); }
};
using SolidsStockPtr = std::unique_ptr<Stock_t, SolidsStockDeleter>;

struct SolidsTraceDeleter {
  void operator()(Trace_t* t) const { RingDestroy(&t); }
};
using SolidsTracePtr = std::unique_ptr<Trace_t, SolidsTraceDeleter>;

SolidsStockPtr BlockStock(const Box_t& box) {
  const Vec3_t margins{0, 0, 0};
  Stock_t* raw = nullptr;
  EXPECT_EQ(StockCreate(1, kStockTypeBox, &box, &margins, nullptr, nullptr, nullptr, nullptr, u"Block", &raw), ERR_OK);
  return SolidsStockPtr(raw);
}

// Vertices (x, y) of a trace in the XY plane; flags per vertex.
SolidsTracePtr PlaneTrace(const std::vector<std::vector<double>>& rows) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const auto& r : rows) {
    TraceVertex_t v{};
    v.x = r[0];
    v.y = r[1];
    v.z = r.size() > 2 ? r[2] : 0;
    v.flags = r.size() > 3 ? static_cast<int32_t>(r[3]) : 0;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return SolidsTracePtr(t);
}

double MeshVolume(const Mesh_t* m) {
  double v = 0;
  for (int32_t t = 0; t < m->triangleCount; ++t) {
    if (MeshIsHidden(m->triangles[t].flags)) continue;
    MeshVertex_t* c[3];
    if (MeshTriangleVertices(&m->triangles[t], c) != ERR_OK) continue;
    v += (c[0]->x * (c[1]->y * c[2]->z - c[1]->z * c[2]->y) - c[0]->y * (c[1]->x * c[2]->z - c[1]->z * c[2]->x) +
          c[0]->z * (c[1]->x * c[2]->y - c[1]->y * c[2]->x)) /
         6;
  }
  return v;
}

// The kernel starts with its settings; the tear-down of a state with its
// styles, materials, tool colours, stock, tools, design solid and (exact
// sessions) a lathe leaves no kernel object behind.
TEST_F(BackEndTest, StartSettingsAndTearDownLeaveNoHandle) {
  ASSERT_EQ(mwback::SetInt(MW_SET_QUALITY, 1), 0);
  ASSERT_EQ(mwback::SetInt(MW_SET_GRID_CELLS, 24), 0);
  MwValue_t v;
  ASSERT_EQ(MwControlGet(0x59000F, &v), 0);
  EXPECT_EQ(v.i, 2);
  ASSERT_EQ(MwControlGet(0x980002, &v), 0);
  EXPECT_EQ(v.tag, MW_TAG_SWITCH);
  EXPECT_EQ(SimKernelStart(0, 0), ERR_SIM_KERNEL);  // started already
  EXPECT_TRUE(SimThreadRegister(0, 1, 2, 3));
  EXPECT_EQ(MwKernelThreadCount(), 1);
  EXPECT_TRUE(SimThreadUnregister(0, 1, 2, 3));
  EXPECT_FALSE(SimThreadUnregister(0, 1, 2, 3));

  for (int32_t type : {MW_SESSION_GRID, MW_SESSION_EXACT}) {
    SCOPED_TRACE(type);
    Open(type);
    EXPECT_EQ(SimStateSession(state), state->session);
    SolidsStockPtr stock = BlockStock(Box_t{{0, 0, 0}, {20, 10, 5}});
    ASSERT_EQ(SimBoxStockSolid(nullptr, stock.get(), state), ERR_OK);
    state->stockSessionPrim = LiSessionAddPrim(state->session, state->stockPrim);
    ASSERT_NE(state->stockSessionPrim, nullptr);
    SolidsTracePtr profile = PlaneTrace({{0, 0}, {0, 3}, {8, 3}, {8, 0}});
    ASSERT_EQ(SimRotatedSolid(nullptr, SIM_SOLID_DESIGN, profile.get(), state), ERR_OK);
    state->compareSessionPrim = LiSessionAddPrim(state->session, state->comparePrim);
    ASSERT_NE(state->compareSessionPrim, nullptr);
    // A tool and a holder kept by the tool list, a retired entry, a colour.
    const MwPrimitive_t tool = LiPrimitiveCreateFlatEndTool(10, 1), holder = SimHolderPrim(6, 10, 5);
    ASSERT_NE(tool, nullptr);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(RingCreate(sizeof(SimToolEntry_t*), &cs->toolEntries), ERR_OK);
    ASSERT_EQ(RingCreate(sizeof(SimToolEntry_t*), &cs->spareToolEntries), ERR_OK);
    auto* e = static_cast<SimToolEntry_t*>(std::calloc(1, sizeof(SimToolEntry_t)));
    e->toolPrim = tool;
    e->holderPrim = holder;
    ASSERT_EQ(RingAdd(cs->toolEntries, &e), ERR_OK);
    auto* spare = static_cast<SimToolEntry_t*>(std::calloc(1, sizeof(SimToolEntry_t)));
    spare->toolPrim = LiPrimitiveCreateBallEndTool(10, 2);
    ASSERT_EQ(RingAdd(cs->spareToolEntries, &spare), ERR_OK);
    state->toolSessionPrim = LiSessionAddPrim(state->session, tool);
    state->holderSessionPrim = LiSessionAddPrim(state->session, holder);
    auto* colour = static_cast<SimToolColour_t*>(std::calloc(1, sizeof(SimToolColour_t)));
    colour->material = MwMaterialCreate(1, 0);
    ASSERT_EQ(RingAdd(state->toolColours, &colour), ERR_OK);
    if (type == MW_SESSION_EXACT) {
      state->lathe = LiViLatheCreate(state->session);
      ASSERT_NE(state->lathe, nullptr);
    }
    EXPECT_GT(MwKernelLiveHandles(MW_KIND_MATERIAL), 8);
    FreeAll();
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), 0);
  }
}

// The release drops the four primitives and the lathe and leaves the
// session, styles and materials to their owners.
TEST_F(BackEndTest, ReleaseDropsThePrimitivesAndTheLathe) {
  ASSERT_EQ(mwback::SetInt(MW_SET_QUALITY, 1), 0);
  Open(MW_SESSION_EXACT);
  const double box[6] = {0, 4, 0, 4, 0, 4};
  state->stockPrim = LiPrimitiveCreateBoxSolid(box, SIM_SOLID_STOCK);
  state->comparePrim = LiPrimitiveCreateBoxSolid(box, SIM_SOLID_DESIGN);
  state->toolPrim = LiPrimitiveCreateFlatEndTool(5, 1);
  state->holderPrim = SimHolderPrim(4, 5, 3);
  state->stockSessionPrim = LiSessionAddPrim(state->session, state->stockPrim);
  state->compareSessionPrim = LiSessionAddPrim(state->session, state->comparePrim);
  state->toolSessionPrim = LiSessionAddPrim(state->session, state->toolPrim);
  state->holderSessionPrim = LiSessionAddPrim(state->session, state->holderPrim);
  state->lathe = LiViLatheCreate(state->session);
  ASSERT_NE(state->lathe, nullptr);
  const MwSession_t session = state->session;
  MwMaterial_t own[3] = {state->stockMaterial, state->toolMaterial, state->holderMaterial};
  MwMaterial_t bands[5];
  std::memcpy(bands, state->compareMaterials, sizeof bands);
  const MwLineStyle_t lines = state->lineStyle;
  const MwSolidStyle_t solid = state->solidStyle;
  SimToolColourListFree(&state->toolColours);
  EXPECT_EQ(state->toolColours, nullptr);
  SimStateRelease(&state);
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_PRIMITIVE), 0);
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_LATHE), 0);
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_SESSION_PRIM), 0);
  EXPECT_EQ(LiSessionDestroy(session), 0);
  SimMaterialsFree(own);
  EXPECT_EQ(own[0], nullptr);
  for (MwMaterial_t m : bands) EXPECT_EQ(MwMaterialDestroy(m), 0);
  EXPECT_EQ(MwLineStyleDestroy(lines), 0);
  EXPECT_EQ(MwSolidStyleDestroy(solid), 0);
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), 0);
}

TEST_F(BackEndTest, TerminateClosesTheKernelFiles) {
  EXPECT_EQ(SimKernelFileSlot(2), nullptr);
  *SimKernelFileSlot(0) = LiSessionCreate(MW_SESSION_GRID);  // any live handle stands for a file
  *SimKernelFileSlot(1) = LiSessionCreate(MW_SESSION_GRID);
  EXPECT_EQ(SimKernelTerminate(), 0);
  EXPECT_EQ(*SimKernelFileSlot(0), nullptr);
  EXPECT_EQ(*SimKernelFileSlot(1), nullptr);
  ASSERT_EQ(SimKernelStart(0, 0), ERR_OK);
}

// A grid of 300 x 120 nodes: the cell setting is the longer count and the
// fill hands over 36,000 heights row by row, y index 0 first. Once the
// Z-map is freed a fill fails and so does the solid that needs it.
TEST_F(BackEndTest, SampledSolidFillsTheWholeGridRowByRow) {
  Open(MW_SESSION_GRID);
  SolidsStockPtr stock = BlockStock(Box_t{{0, 0, 0}, {299, 119, 5}});
  ASSERT_NE(stock, nullptr);
  Gbuff_t* zmap = nullptr;
  ASSERT_EQ(StockBuildZmap(nullptr, 1, true, 3, 1.0, nullptr, stock.get(), &zmap), ERR_OK);
  ASSERT_EQ(zmap->nx, 300);
  ASSERT_EQ(zmap->ny, 120);
  for (int32_t ix = 0; ix < 300; ++ix)
    for (int32_t iy = 0; iy < 120; ++iy) zmap->heights[GbuffIndex(zmap, ix, iy)] = 1 + ix * 0.01f + iy;
  ASSERT_EQ(SimSetSampleSource(stock.get(), zmap), ERR_OK);
  ASSERT_EQ(SimSampledStockSolid(nullptr, stock.get(), zmap, state), ERR_OK);
  MwValue_t cells;
  ASSERT_EQ(MwControlGet(MW_SET_GRID_CELLS, &cells), 0);
  EXPECT_EQ(cells.i, 300);

  ASSERT_EQ(SimSampleFill(state->stockPrim, 7, 9, 300, 1, 1, 120), 0);  // the start is not read
  float* heights = nullptr;
  int32_t second = -1;
  ASSERT_EQ(SimSampleBuffer(state->stockPrim, &heights, &second), 0);
  ASSERT_NE(heights, nullptr);
  EXPECT_EQ(second, 0);
  int32_t wrong = 0;
  for (int32_t i = 0; i < 120; ++i)
    for (int32_t j = 0; j < 300; ++j) wrong += heights[i * 300 + j] != zmap->heights[GbuffIndex(zmap, j, i)];
  EXPECT_EQ(wrong, 0);
  EXPECT_FLOAT_EQ(heights[299], 1 + 299 * 0.01f);
  EXPECT_FLOAT_EQ(heights[300], 2);
  EXPECT_EQ(SimSampleRelease(state->stockPrim), 0);

  // Rows and columns beyond the grid take its last node.
  ASSERT_EQ(SimSampleFill(state->stockPrim, 0, 0, 302, 1, 1, 121), 0);
  ASSERT_EQ(SimSampleBuffer(state->stockPrim, &heights, &second), 0);
  EXPECT_FLOAT_EQ(heights[120 * 302 + 301], zmap->heights[GbuffIndex(zmap, 299, 119)]);
  EXPECT_EQ(SimSampleRelease(state->stockPrim), 0);

  SimStockZmapFree(&zmap);
  EXPECT_EQ(zmap, nullptr);
  EXPECT_NE(SimSampleFill(state->stockPrim, 0, 0, 300, 1, 1, 120), 0);
  EXPECT_EQ(LiSessionAddPrim(state->session, state->stockPrim), nullptr);
}

// The sampled stock of a block and of a block with a pocket has the box and
// the volume of the Z-map it samples, within a cell.
TEST_F(BackEndTest, SampledStockMatchesItsZmap) {
  for (int32_t pocket : {0, 1}) {
    SCOPED_TRACE(pocket);
    Open(MW_SESSION_GRID);
    SolidsStockPtr stock = BlockStock(Box_t{{-3, 2, -1}, {37, 22, 9}});
    Gbuff_t* zmap = nullptr;
    ASSERT_EQ(SimStockSolid(nullptr, 0, 1, 3, 0.5, nullptr, stock.get(), &zmap, state), ERR_OK);
    ASSERT_NE(zmap, nullptr);
    if (pocket != 0) {
      for (int32_t ix = 0; ix < zmap->nx; ++ix)
        for (int32_t iy = 0; iy < zmap->ny; ++iy) {
          const double x = GbuffNodeX(zmap, ix), y = GbuffNodeY(zmap, iy);
          if (x > 5 && x < 20 && y > 6 && y < 15) zmap->heights[GbuffIndex(zmap, ix, iy)] = 4;
        }
    }
    state->stockSessionPrim = LiSessionAddPrim(state->session, state->stockPrim);
    ASSERT_NE(state->stockSessionPrim, nullptr);
    double zmapVolume = 0;
    const double cell = zmap->dx * zmap->dy;
    for (int32_t ix = 0; ix + 1 < zmap->nx; ++ix)
      for (int32_t iy = 0; iy + 1 < zmap->ny; ++iy) {
        double h = 0;
        for (int32_t k = 0; k < 4; ++k) h += zmap->heights[GbuffIndex(zmap, ix + k / 2, iy + k % 2)] - zmap->zMin;
        zmapVolume += cell * h / 4;
      }
    const double step = zmap->dx;
    mwback::ExpectBoxNear(SolidBox(state->stockSessionPrim),
                          Box_t{{zmap->x0, zmap->y0, zmap->zMin}, {zmap->x1, zmap->y1, zmap->zMax}}, 1.01 * step);
    const double surface = 2 * (40 * 20 + 40 * 10 + 20 * 10) + pocket * 2 * (15 + 9) * 5;
    EXPECT_NEAR(SolidVolume(state->stockSessionPrim), zmapVolume, step * surface);
    SimStockZmapFree(&zmap);
    FreeAll();
  }
}

// A mesh stock solid holds the mesh's volume within 1 percent; hidden
// triangles are left out of a triangle solid; an all-hidden mesh and a
// geometry without meshes build nothing.
TEST_F(BackEndTest, TriangleSolidsHoldTheMeshVolume) {
  ASSERT_EQ(mwback::SetInt(MW_SET_GRID_CELLS, 100), 0);
  Open(MW_SESSION_GRID);
  std::vector<meshtest::MeshPtr> parts;
  parts.push_back(meshtest::BuiltBox({0, 0, 0}, {30, 20, 4}));
  parts.push_back(meshtest::BuiltBox({0, 0, 4}, {12, 20, 10}));
  const double want = MeshVolume(parts[0].get()) + MeshVolume(parts[1].get());
  ASSERT_NEAR(want, 30 * 20 * 4 + 12 * 20 * 6, 1e-6);
  meshtest::GeomPtr geom = meshtest::GeomOf(std::move(parts));
  ASSERT_EQ(SimMeshSolid(nullptr, SIM_SOLID_STOCK, geom.get(), state), ERR_OK);
  state->stockSessionPrim = LiSessionAddPrim(state->session, state->stockPrim);
  EXPECT_NEAR(SolidVolume(state->stockSessionPrim), want, 0.01 * want);

  // A far box hidden in the mesh: the solid is the near box alone.
  meshtest::MeshPtr mesh = meshtest::NewMesh(32);
  meshtest::AddBox(mesh.get(), {0, 0, 0}, {10, 10, 10});
  const int32_t near = mesh->triangleCount;
  meshtest::AddBox(mesh.get(), {40, 0, 0}, {50, 10, 10});
  for (int32_t t = near; t < mesh->triangleCount; ++t) mesh->triangles[t].flags |= MESH_F_HIDDEN;
  MwPrimitive_t solid = nullptr;
  ASSERT_EQ(SimTriangleSolid(mesh.get(), SIM_SOLID_STOCK, &solid), ERR_OK);
  const MwSessionPrim_t sp = LiSessionAddPrim(state->session, solid);
  mwback::ExpectBoxNear(SolidBox(sp), Box_t{{0, 0, 0}, {10, 10, 10}}, 0.6);
  LiSessionRemovePrim(state->session, sp);
  MwPrimitiveDestroy(solid);

  for (int32_t t = 0; t < near; ++t) mesh->triangles[t].flags |= MESH_F_HIDDEN;
  solid = nullptr;
  EXPECT_EQ(SimTriangleSolid(mesh.get(), SIM_SOLID_STOCK, &solid), ERR_SIM_KERNEL);
  EXPECT_EQ(solid, nullptr);
  meshtest::GeomPtr empty = meshtest::GeomOf(std::vector<meshtest::MeshPtr>{});
  EXPECT_EQ(SimMeshSolid(nullptr, SIM_SOLID_DESIGN, empty.get(), state), ERR_EMPTY);
  EXPECT_EQ(state->comparePrim, nullptr);
}

// Repair closes a box missing its top: the stored solid holds the box.
TEST_F(BackEndTest, RepairClosesABoxMissingOneFace) {
  ASSERT_EQ(mwback::SetInt(MW_SET_QUALITY, 1), 0);
  ASSERT_EQ(mwback::SetInt(MW_SET_GRID_CELLS, 40), 0);
  Open(MW_SESSION_EXACT);
  meshtest::MeshPtr mesh = meshtest::NewMesh(16);
  meshtest::AddBox(mesh.get(), {0, 0, 0}, {8, 6, 4}, false);
  MwPrimitive_t solid = nullptr;
  ASSERT_EQ(SimTriangleSolid(mesh.get(), SIM_SOLID_STOCK, &solid), ERR_OK);
  int32_t closed = -1;
  ASSERT_EQ(LiPrimitiveGetSolidClosure(solid, &closed), 0);
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(SimRepairSolid(solid), 1);
  const MwSessionPrim_t sp = LiSessionAddPrim(state->session, solid);
  ASSERT_NE(sp, nullptr);
  EXPECT_NEAR(SolidVolume(sp), 8 * 6 * 4, 0.05 * 8 * 6 * 4);
  mwback::ExpectBoxNear(SolidBox(sp), Box_t{{0, 0, 0}, {8, 6, 4}}, 0.3);
  LiSessionRemovePrim(state->session, sp);
  MwPrimitiveDestroy(solid);
  EXPECT_EQ(SimRepairSolid(nullptr), 0);
}

// The rotated design solid of a turning profile (x the axis, y the radius):
// a cylinder with a hemispherical end holds the analytic volume; a full
// circle in the profile is left out; a profile out of its plane is refused.
TEST_F(BackEndTest, RotatedSolidIsTheRevolutionOfTheProfile) {
  ASSERT_EQ(mwback::SetInt(MW_SET_QUALITY, 2), 0);
  Open(MW_SESSION_EXACT);
  const double s = 4 * std::sqrt(0.5);
  const int32_t arc = TRACE_VF_ARC;
  SolidsTracePtr profile = PlaneTrace({{-10, 0}, {-10, 4}, {0, 4}, {s, s, 0, arc}, {4, 0}});
  ASSERT_EQ(SimRotatedSolid(nullptr, SIM_SOLID_DESIGN, profile.get(), state), ERR_OK);
  state->compareSessionPrim = LiSessionAddPrim(state->session, state->comparePrim);
  const double want = M_PI * 16 * 10 + 2.0 / 3 * M_PI * 64;
  const double plain = SolidVolume(state->compareSessionPrim);
  EXPECT_NEAR(plain, want, 0.02 * want);
  mwback::ExpectBoxNear(SolidBox(state->compareSessionPrim), Box_t{{-4, -4, -10}, {4, 4, 4}}, 0.2);

  // The same with a full circle after it: the circle adds nothing.
  SolidsTracePtr circled =
      PlaneTrace({{-10, 0}, {-10, 4}, {0, 4}, {s, s, 0, arc}, {4, 0}, {5, 1, 0, arc}, {6, 0, 0, arc}, {4, 0}});
  ASSERT_EQ(SimRotatedSolid(nullptr, SIM_SOLID_DESIGN, circled.get(), state), ERR_OK);
  EXPECT_EQ(state->compareSessionPrim, nullptr);  // the old design solid went with its session primitive
  state->compareSessionPrim = LiSessionAddPrim(state->session, state->comparePrim);
  EXPECT_NEAR(SolidVolume(state->compareSessionPrim), plain, 1e-9 * want);

  const MwPrimitive_t before = state->comparePrim;
  SolidsTracePtr bent = PlaneTrace({{0, 0, 0}, {0, 4, 0}, {5, 4, 3}, {5, 0, 0}});
  EXPECT_EQ(SimRotatedSolid(nullptr, SIM_SOLID_DESIGN, bent.get(), state), ERR_NOT_ORTHOGONAL);
  EXPECT_EQ(state->comparePrim, before);
  {
    TolSlotGuard fine(TOL_SLOT_CHORD, 1e-7);
    EXPECT_EQ(SimRotatedSolid(nullptr, SIM_SOLID_DESIGN, profile.get(), state), ERR_TOL_TOO_SMALL);
  }
  EXPECT_EQ(SimRotatedSolid(nullptr, SIM_SOLID_DESIGN, nullptr, state), ERR_EMPTY);
}

// The stock move: an exact session translates the solid; a grid session is
// rebuilt from the stock record moved first; both move the box by the
// vector.
TEST_F(BackEndTest, MoveStockMovesTheBoxByTheVector) {
  const Vec3_t move{3.5, -2, 1.25};
  ASSERT_EQ(mwback::SetInt(MW_SET_QUALITY, 1), 0);
  for (int32_t type : {MW_SESSION_EXACT, MW_SESSION_GRID}) {
    SCOPED_TRACE(type);
    Open(type);
    SolidsStockPtr stock = BlockStock(Box_t{{0, 0, 0}, {20, 10, 5}});
    stock->session = cs;
    Gbuff_t* zmap = nullptr;
    ASSERT_EQ(SimStockSolid(&cs->frame, cs->axisMode, 1, 3, 0.5, nullptr, stock.get(), &zmap, state), ERR_OK);
    state->stockSessionPrim = LiSessionAddPrim(state->session, state->stockPrim);
    SimStockZmapFree(&zmap);
    const MwPrimitive_t tool = LiPrimitiveCreateFlatEndTool(5, 1);
    state->toolPrim = tool;
    state->toolSessionPrim = LiSessionAddPrim(state->session, tool);
    const Box_t before = SolidBox(state->stockSessionPrim);
    ASSERT_TRUE(BoxIsSet(&before));
    if (type == MW_SESSION_GRID) StockTranslate(stock.get(), &move);
    ASSERT_EQ(SimMoveStock(nullptr, stock.get(), &move), ERR_OK);
    const Box_t after = SolidBox(state->stockSessionPrim);
    const Box_t want{{before.min[0] + move.x, before.min[1] + move.y, before.min[2] + move.z},
                     {before.max[0] + move.x, before.max[1] + move.y, before.max[2] + move.z}};
    mwback::ExpectBoxNear(after, want, 0.51);
    EXPECT_NE(LiPrimitiveGetSessionPrim(tool, state->session), nullptr);
    stock->session = nullptr;
    stock.reset();
    FreeAll();
    EXPECT_EQ(MwPrimitiveDestroy(tool), 0);
    EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), 0);
  }
}

// Missing arguments give the codes and build nothing.
TEST_F(BackEndTest, MissingArgumentsBuildNothing) {
  Open(MW_SESSION_GRID);
  SolidsStockPtr stock = BlockStock(Box_t{{0, 0, 0}, {2, 2, 2}});
  Gbuff_t* zmap = nullptr;
  Trace_t* trace = nullptr;
  const Vec3_t o{0, 0, 0}, z{0, 0, 1};
  EXPECT_EQ(SimStateInit(nullptr), ERR_EMPTY);
  EXPECT_EQ(SimCreateStyles(nullptr), ERR_EMPTY);
  EXPECT_EQ(SimStateSession(nullptr), nullptr);
  EXPECT_EQ(SimStockSolid(nullptr, 0, 0, 3, 0.1, nullptr, nullptr, &zmap, state), ERR_EMPTY);
  EXPECT_EQ(SimSampledStockSolid(nullptr, stock.get(), nullptr, state), ERR_EMPTY);
  EXPECT_EQ(SimSetSampleSource(nullptr, nullptr), ERR_EMPTY);
  EXPECT_EQ(SimMeshSolid(nullptr, SIM_SOLID_STOCK, nullptr, state), ERR_EMPTY);
  EXPECT_EQ(SimTriangleSolid(nullptr, SIM_SOLID_STOCK, nullptr), ERR_EMPTY);
  EXPECT_EQ(SimBoxStockSolid(nullptr, nullptr, state), ERR_EMPTY);
  EXPECT_EQ(SimProfileToTrace(nullptr, &trace), ERR_EMPTY);
  EXPECT_EQ(SimSpunProfileFromGeometry(&o, &z, nullptr, 0.01, &trace), ERR_EMPTY);
  EXPECT_EQ(SimMoveStock(nullptr, nullptr, &o), ERR_OK);
  EXPECT_EQ(SimMoveStock(nullptr, stock.get(), &o), ERR_OK);  // no session: nothing
  EXPECT_EQ(zmap, nullptr);
  EXPECT_EQ(trace, nullptr);
  EXPECT_EQ(state->stockPrim, nullptr);
  SimStateFree(nullptr);
  SimToolListFree(nullptr);
  SimStateRelease(nullptr);
  SimToolColourListFree(nullptr);
}

// The spun profile of a turned part comes back as a trace of its outline
// (x along the axis, y the radius).
TEST_F(BackEndTest, SpunProfileOfABoxIsItsOutline) {
  ASSERT_EQ(mwback::SetInt(MW_SET_GRID_CELLS, 40), 0);
  meshtest::GeomPtr geom = meshtest::GeomOf(meshtest::BuiltBox({0, -3, -3}, {10, 3, 3}));
  const Vec3_t point{0, 0, 0}, axis{1, 0, 0};
  Trace_t* out = nullptr;
  ASSERT_EQ(SimSpunProfileFromGeometry(&point, &axis, geom.get(), 0.05, &out), ERR_OK);
  SolidsTracePtr owned(out);
  ASSERT_NE(out, nullptr);
  ASSERT_GE(RingCount(out), 3);
  double widest = 0, lo = 1e9, hi = -1e9;
  for (const RingNode_t* n = out->nodes;;) {
    const TraceVertex_t* v = TraceNodeVertex(n);
    widest = std::max(widest, v->y);
    lo = std::min(lo, v->x);
    hi = std::max(hi, v->x);
    n = RingNodeNext(n);
    if (n == out->nodes) break;
  }
  EXPECT_NEAR(widest, 3 * std::sqrt(2.0), 0.3);
  EXPECT_NEAR(lo, 0, 0.3);
  EXPECT_NEAR(hi, 10, 0.3);
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), 0);
}

}  // namespace

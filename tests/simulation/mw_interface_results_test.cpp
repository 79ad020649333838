// The MachineWorks back end's results, appearance and persistence, read
// back through the kernel: the stock box in kernel order, the height grid
// of a grid session against the cut the test makes, loose parts, sections,
// comparison bands, colours and transparency, the state file's save and
// restore with what goes wrong on the way, and the host hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/box.h"
#include "base/ring.h"
#include "buffers/GBUFF.h"
#include "cls/MopRecord.h"
#include "cls/MopVisual.h"
#include "cutsim/MwKernel.h"
#include "simulation/CutSim.h"
#include "simulation/CutSimSession.h"
#include "simulation/MWInterface.h"
#include "simulation/MachineToolDraw.h"
#include "simulation/Stock.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/mw_back_end_fixture.h"
#include "tests/support/scratch_dir.h"
#include "trace/trace.h"

namespace {

using mwback::SolidBox;
using mwback::SolidVolume;

// Test paths are built as UTF-8 and turned into the 16-bit strings the simulation calls take. The
// result is returned by value, so a c_str() taken from a temporary lasts only until the end of
// that full expression.
std::u16string ResPath(const std::string& utf8) { return UStrFromSystemPath(utf8.c_str()); }

// A state over a box solid of the box in a grid session (cells of 0.5 mm)
// or a coarse exact one, held by a stock as its session.
class MwResultsTest : public mwback::BackEndTest {
 protected:
  // Runs before the fixture's own teardown and also after tests that never call BoxState, where
  // stock is still null. The session pointer has to be cleared before StockFree, otherwise the
  // session would be reached from two owners.
  void TearDown() override {
    if (stock != nullptr) {
      stock->session = nullptr;  // the fixture frees the session's parts
      StockFree(&stock);
    }
    mwback::BackEndTest::TearDown();
  }

  // The cell count comes from the longer side in X or Y: a 30 x 20 box with cells of 0.5 gives 30
  // / 0.5 = 60, with any fraction cut off. A failing ASSERT here leaves only this helper, so the
  // calling test runs on with whatever was set up so far.
  void BoxState(int32_t type, const Box_t& box, double cell = 0.5) {
    const double longer = std::max(box.max[0] - box.min[0], box.max[1] - box.min[1]);
    // Grid size and quality are set process-wide before Open, so that the session is opened with
    // them already in place.
    ASSERT_EQ(mwback::SetInt(MW_SET_GRID_CELLS, static_cast<int32_t>(longer / cell)), 0);
    ASSERT_EQ(mwback::SetInt(MW_SET_QUALITY, 1), 0);
    Open(type);
    const Vec3_t margins{0, 0, 0};
    ASSERT_EQ(StockCreate(1, kStockTypeBox, &box, &margins, nullptr, nullptr, nullptr, nullptr, u"Block", &stock),
              ERR_OK);
    ASSERT_EQ(SimBoxStockSolid(nullptr, stock, state), ERR_OK);
    // SimBoxStockSolid supplies state->stockPrim, and the fixture adds it to the session itself.
    // The tests measure and read properties through the resulting stockSessionPrim, not through
    // the bare primitive.
    state->stockSessionPrim = LiSessionAddPrim(state->session, state->stockPrim);
    ASSERT_NE(state->stockSessionPrim, nullptr);
    // From here the stock leads to the session, which the calls that take only a stock need. Tests
    // that clear the pointer to provoke ERR_EMPTY put it back afterwards.
    stock->session = cs;
  }

  // A flat tool of the radius placed in the session and cut along the
  // points (vertical tool).
  void Cut(double radius, const std::vector<Vec3_t>& points) {
    // Each call makes a new tool and points the state at it, so after a second Cut in one test
    // toolPrim and state->toolSessionPrim name the later tool only.
    toolPrim = LiPrimitiveCreateFlatEndTool(60, radius);
    ASSERT_NE(toolPrim, nullptr);
    ASSERT_EQ(SimToolEntryAdd(&cs->toolEntries, 1, toolPrim, nullptr, nullptr), ERR_OK);
    state->toolPrim = toolPrim;
    state->toolSessionPrim = LiSessionAddPrim(state->session, toolPrim);
    ASSERT_NE(state->toolSessionPrim, nullptr);
    int32_t type = 0;
    ASSERT_EQ(LiSessionGetType(state->session, &type), 0);
    // A grid session is driven through the LiRv calls and an exact one through the LiVi calls. One
    // flag, read from the session itself, picks the family for select, position and cut, so the
    // two never mix.
    const bool grid = type == MW_SESSION_GRID;
    const double at[3] = {points[0].x, points[0].y, points[0].z};
    ASSERT_FALSE(MwFailed(grid ? LiRvToolSelect(state->toolSessionPrim, 1) : LiViToolSelect(state->toolSessionPrim, 1)));
    ASSERT_FALSE(MwFailed(grid ? LiRvToolSetPosition(state->toolSessionPrim, at)
                               : LiViToolSetPosition(state->toolSessionPrim, at)));
    // The first point only positions the tool, so cutting starts at index 1. A single point
    // removes nothing by a linear cut, and an empty list is not allowed because points[0] is read
    // before the loop.
    for (size_t k = 1; k < points.size(); ++k) {
      const double to[3] = {points[k].x, points[k].y, points[k].z};
      ASSERT_FALSE(MwFailed(grid ? LiRvToolDoLinearCut(state->toolSessionPrim, to)
                                 : LiViToolDoLinearCut(state->toolSessionPrim, to)));
    }
  }

  // Created by BoxState and freed in TearDown. It stays null in tests that need only the kernel or
  // the hooks.
  Stock_t* stock = nullptr;
  MwPrimitive_t toolPrim = nullptr;
};

// ---- Box, grid, drawing -------------------------------------------------------------------

TEST_F(MwResultsTest, StockBoxComesInCornerOrderFromTheKernelsOrder) {
  BoxState(MW_SESSION_EXACT, Box_t{{0, 0, -5}, {40, 20, 0}});
  Box_t box{};
  ASSERT_EQ(SimStockBox(cs, &box), ERR_OK);
  double k[6];
  ASSERT_EQ(LiSessionPrimGetProperty(state->stockSessionPrim, MW_PROP_BOX, k), 0);
  const double corners[6] = {box.min[0], box.min[1], box.min[2], box.max[0], box.max[1], box.max[2]};
  // The kernel gives min and max side by side for each axis, so the minimum corner sits at 0, 2, 4
  // and the maximum at 1, 3, 5. The values are only reordered, which is why the comparison is
  // exact.
  const double kernel[6] = {k[0], k[2], k[4], k[1], k[3], k[5]};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(corners[i], kernel[i]) << i;
  // The solid may differ from the nominal box by a step of the longer side over 50, here 40 / 50 =
  // 0.8 mm, so the comparison with the nominal corners allows that much.
  const double voxel = 40.0 / 50;
  mwback::ExpectBoxNear(box, Box_t{{0, 0, -5}, {40, 20, 0}}, voxel);
  // Through the session as well; a session without state leaves it.
  Box_t viaSession{};
  ASSERT_EQ(CutSimGetBox(cs, &viaSession), ERR_OK);
  mwback::ExpectBoxNear(viaSession, box, 0);
  // The session moves the cut stock of an exact session.
  const Vec3_t v{3, -2, 1};
  ASSERT_EQ(CutSimTranslate(nullptr, stock, &v), ERR_OK);
  ASSERT_EQ(CutSimGetBox(cs, &viaSession), ERR_OK);
  // The expected box is built from the one measured before the move, not from the nominal size.
  // That removes the voxel error and lets the tolerance shrink to 1e-6.
  mwback::ExpectBoxNear(viaSession, Box_t{{box.min[0] + 3, box.min[1] - 2, box.min[2] + 1},
                                          {box.max[0] + 3, box.max[1] - 2, box.max[2] + 1}},
                        1e-6);
  EXPECT_EQ(SimStockBox(nullptr, &box), ERR_EMPTY);
}

TEST_F(MwResultsTest, GridOfAGridSessionHoldsTheCutAndLowersItsBorder) {
  BoxState(MW_SESSION_GRID, Box_t{{0, 0, 0}, {30, 20, 10}});
  // A slot 6 deep, 4 wide along X at y = 10, from x = 5 to 25.
  Cut(2, {{5, 10, 4}, {25, 10, 4}});
  Gbuff_t* gb = nullptr;
  ASSERT_EQ(SimGridToGbuff(stock, &gb), ERR_OK);
  ASSERT_NE(gb, nullptr);
  const double cell = gb->dx;
  EXPECT_NEAR(cell, 0.5, 0.05);
  Box_t box{};
  ASSERT_EQ(SimStockBox(cs, &box), ERR_OK);
  EXPECT_EQ(gb->baseHeight, box.min[2] - kSimGridFloor1);
  EXPECT_EQ(gb->floorValue, box.min[2] - kSimGridFloor2);
  // Picks the node nearest to a position by rounding the distance from the grid's origin in steps.
  // With an origin of 0 and a step of 0.5, x = 15 lands on index 30. Nothing checks the range, so
  // probes must lie inside the grid.
  auto at = [&](double x, double y) {
    const int32_t ix = static_cast<int32_t>(std::lround((x - gb->x0) / gb->dx));
    const int32_t iy = static_cast<int32_t>(std::lround((y - gb->y0) / gb->dy));
    return gb->heights[GbuffIndex(gb, ix, iy)];
  };
  // Three probes: in the middle of the slot, beside it at y = 3, and ahead of its start at x = 2.
  // The last two must still show the uncut top.
  EXPECT_NEAR(at(15, 10), 4, cell);
  EXPECT_NEAR(at(15, 3), 10, cell);
  EXPECT_NEAR(at(2, 10), 10, cell);
  EXPECT_NEAR(gb->zMax, 10, cell);
  EXPECT_NEAR(gb->zMin, 4, cell);
  // The border: each outermost cell above f1 lowered to f1.
  const float f1 = static_cast<float>(gb->baseHeight);
  // The corners belong to both a row and a column, so the two loops visit them twice.
  for (int32_t i = 0; i < gb->nx; ++i) {
    EXPECT_EQ(gb->heights[GbuffIndex(gb, i, 0)], f1) << i;
    EXPECT_EQ(gb->heights[GbuffIndex(gb, i, gb->ny - 1)], f1) << i;
  }
  for (int32_t j = 0; j < gb->ny; ++j) {
    EXPECT_EQ(gb->heights[GbuffIndex(gb, 0, j)], f1) << j;
    EXPECT_EQ(gb->heights[GbuffIndex(gb, gb->nx - 1, j)], f1) << j;
  }
  // The first cell inside the border must stay above f1, which shows that the lowering is one cell
  // wide and does not eat into the stock.
  EXPECT_GT(gb->heights[GbuffIndex(gb, 1, 1)], f1);
  GbuffFree(&gb);
  // No state, no grid; an exact session gives none.
  stock->session = nullptr;
  EXPECT_EQ(SimGridToGbuff(stock, &gb), ERR_EMPTY);
  EXPECT_EQ(SimStockReady(stock), ERR_EMPTY);
  stock->session = cs;
  EXPECT_EQ(SimStockReady(stock), ERR_OK);
}

// The hook table holds plain function pointers, so its lambda can capture nothing and the counts
// have to live outside the test. The test sets gResDrawn back to 0 before it draws.
int gResDrawn = 0;
int32_t gResDrawnNodes = 0;
// Only the hook that receives the grid is filled in. The other three stay null, so drawing a stock
// must get by without them.
const MachineToolGlHooks_t kResDrawTable = {nullptr, nullptr, nullptr, [](Gbuff_t* grid) {
                                              ++gResDrawn;
                                              gResDrawnNodes = grid->nx * grid->ny;
                                            }};

// Draws first with no table, then with one, so the count of 1 can only come from the second call.
// The table is taken out again at the end, or later tests would go on drawing through these
// counters.
TEST_F(MwResultsTest, DrawingSendsTheGridOnceThroughTheTableAndNothingWithoutOne) {
  BoxState(MW_SESSION_GRID, Box_t{{0, 0, 0}, {10, 8, 4}});
  gResDrawn = 0;
  MachineToolSetGlHooks(nullptr);
  EXPECT_EQ(SimDrawStock(stock), ERR_OK);
  EXPECT_EQ(gResDrawn, 0);
  MachineToolSetGlHooks(&kResDrawTable);
  EXPECT_EQ(SimDrawStock(stock), ERR_OK);
  EXPECT_EQ(gResDrawn, 1);
  // A 10 x 8 box with cells of 0.5 mm has about 20 x 16 = 320 cells, so 100 leaves room for how
  // the kernel lays out its nodes.
  EXPECT_GT(gResDrawnNodes, 100);
  EXPECT_EQ(SimDrawStock(nullptr), ERR_EMPTY);
  MachineToolSetGlHooks(nullptr);
}

// ---- Loose parts and sections ----------------------------------------------------------------

TEST_F(MwResultsTest, SplitLeavesTheLargerBlockWhenBothPartsKeepSquareUncutFaces) {
  BoxState(MW_SESSION_EXACT, Box_t{{0, 0, 0}, {20, 10, 5}});
  const double voxel = 20.0 / 50;
  // A cut right through at x = 14: a block 0..13 and a chip 15..20.
  Cut(1, {{14, -3, -1}, {14, 13, -1}});
  int32_t parts = 0;
  ASSERT_EQ(LiViSolidGetNumParts(state->stockSessionPrim, &parts), 0);
  ASSERT_EQ(parts, 2);
  const Vec3_t alongX{1, 0, 0};
  ASSERT_EQ(SimSplitVolume(cs, &alongX), ERR_OK);
  ASSERT_EQ(LiViSolidGetNumParts(state->stockSessionPrim, &parts), 0);
  EXPECT_EQ(parts, 1);
  // The block left over is 13 x 10 x 5 = 650 mm3. The allowance is its cut face, 10 x 5, times two
  // voxels of 0.4 mm, which makes 40 mm3, far less than the 250 mm3 of the chip.
  EXPECT_NEAR(SolidVolume(state->stockSessionPrim), 13 * 10 * 5, 10 * 5 * 2 * voxel);
  EXPECT_NEAR(SolidBox(state->stockSessionPrim).max[0], 13, 2 * voxel);
  // One part: nothing to split.
  ASSERT_EQ(SimSplitVolume(cs, &alongX), ERR_OK);
  const Vec3_t bad{NAN, 0, 0};
  EXPECT_EQ(SimSplitVolume(cs, &bad), ERR_BAD_ARG);
  EXPECT_EQ(SimSplitVolume(nullptr, &alongX), ERR_BAD_ARG);
}

TEST_F(MwResultsTest, SectionLoopsAreClosedAndLieOnTheStock) {
  BoxState(MW_SESSION_EXACT, Box_t{{0, 0, 0}, {20, 10, 6}});
  const double voxel = 20.0 / 50;
  TraceListNode_t* loops = nullptr;
  const Vec3_t point{0, 0, 3}, up{0, 0, 1};
  ASSERT_EQ(SimSliceStock(&point, &up, cs, &loops), ERR_OK);
  ASSERT_NE(loops, nullptr);
  int32_t count = 0;
  const TraceListNode_t* n = loops;
  // The list is a ring without a null end, so the walk stops on coming back to its first node. The
  // do-while form needs a list that is not empty, which the ASSERT above provides.
  do {
    ++count;
    const TraceVertex_t* first = TraceFirstVertex(n->trace);
    const TraceVertex_t* last = TraceLastVertex(n->trace);
    ASSERT_NE(first, nullptr);
    // A closed loop repeats its first vertex as its last one. The coordinates must agree exactly,
    // with no tolerance.
    EXPECT_EQ(first->x, last->x);
    EXPECT_EQ(first->y, last->y);
    EXPECT_EQ(first->z, last->z);
    const RingNode_t* v0 = RingFirstNode(n->trace);
    for (const RingNode_t* v = v0; v != nullptr;) {
      const TraceVertex_t* p = TraceNodeVertex(v);
      EXPECT_NEAR(p->z, 3, voxel);
      // On the outline of the 20 x 10 rectangle.
      const double off = std::min({std::fabs(p->x), std::fabs(p->x - 20), std::fabs(p->y), std::fabs(p->y - 10)});
      EXPECT_LT(off, 2 * voxel) << p->x << ", " << p->y;
      v = RingNodeNext(v);
      if (v == v0) break;
    }
    n = TraceListNext(n);
  } while (n != loops);
  // An uncut block sliced at half its height gives one rectangle, hence one loop.
  EXPECT_EQ(count, 1);
  TraceFreeList(&loops);
  // Through the session; bad planes get a code and an empty list.
  ASSERT_EQ(CutSimSlice(&point, &up, cs, &loops), ERR_OK);
  EXPECT_NE(loops, nullptr);
  TraceFreeList(&loops);
  const Vec3_t zero{0, 0, 0}, nan{0, NAN, 1};
  EXPECT_EQ(SimSliceStock(&point, &zero, cs, &loops), ERR_BAD_ARG);
  EXPECT_EQ(SimSliceStock(&nan, &up, cs, &loops), ERR_BAD_ARG);
  EXPECT_EQ(loops, nullptr);
  // Good and refused slices alike must leave no kernel body alive.
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_BODY), 0);
}

// ---- Comparison ------------------------------------------------------------------------------------

TEST_F(MwResultsTest, ComparisonBandsFollowTheToleranceAndTheDesignSolidIsBuiltOnce) {
  BoxState(MW_SESSION_EXACT, Box_t{{0, 0, 0}, {20, 10, 6}});
  // The design lies 1 mm inside the stock on its four sides and on top and shares its bottom
  // plane, so the comparison sees excess material as well as a matching face.
  meshtest::GeomPtr part = meshtest::GeomOf(meshtest::BuiltBox({1, 1, 0}, {19, 9, 5}));
  EXPECT_EQ(SimCompareToGeometry(nullptr, 0.3, nullptr, stock), ERR_EMPTY);
  EXPECT_EQ(SimCompareToGeometry(nullptr, NAN, part.get(), stock), ERR_BAD_ARG);
  // Both refusals must come before any design solid is made, or a failed call would leave one in
  // the state.
  EXPECT_EQ(state->comparePrim, nullptr);
  ASSERT_EQ(SimCompareToGeometry(nullptr, 0.3, part.get(), stock), ERR_OK);
  const double* limits = SimComparisonLimits();
  // The four limits are symmetric: the tolerance at the outside and a third of it inside, so 0.3
  // gives 0.1 for the inner pair.
  const double expected[4] = {-0.3, -0.1, 0.1, 0.3};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(limits[k], expected[k], 1e-12) << k;
  ASSERT_NE(state->comparePrim, nullptr);
  ASSERT_NE(state->compareSessionPrim, nullptr);
  const MwPrimitive_t design = state->comparePrim;
  ASSERT_EQ(SimCompareToGeometry(nullptr, 0.6, part.get(), stock), ERR_OK);
  // The same handle after a second call with another tolerance shows that the design solid was
  // kept and only the limits were moved.
  EXPECT_EQ(state->comparePrim, design);
  EXPECT_NEAR(SimComparisonLimits()[0], -0.6, 1e-12);
  // Clearing takes away both the primitive and its place in the session, and no comparison handle
  // may stay alive in the kernel.
  SimClearComparison(cs);
  EXPECT_EQ(state->comparePrim, nullptr);
  EXPECT_EQ(state->compareSessionPrim, nullptr);
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COMPARISON), 0);
}

// ---- Appearance ------------------------------------------------------------------------------------

float ResColour(MwMaterial_t m, int k) {
  // The start values lie outside the range of a colour, so a read that fails cannot pass for a
  // real one. EXPECT is used because ASSERT cannot return from a function that gives back a value.
  float rgb[3] = {-1, -1, -1};
  EXPECT_EQ(MwMaterialGetColour(m, rgb), 0);
  return rgb[k];
}

TEST_F(MwResultsTest, ColoursReachStockToolHolderAndEachLaterToolChangesColour) {
  BoxState(MW_SESSION_EXACT, Box_t{{0, 0, 0}, {10, 10, 4}});
  const float stockRgb[3] = {0.2f, 0.4f, 0.6f}, toolRgb[3] = {0.9f, 0.1f, 0.1f}, holderRgb[3] = {0.3f, 0.3f, 0.3f};
  ASSERT_EQ(SimSetColours(nullptr, 2, stockRgb, toolRgb, holderRgb, cs), ERR_OK);
  // One channel is checked for each of the three materials, a different one each time, so swapped
  // materials or swapped channels would show.
  EXPECT_EQ(ResColour(state->stockMaterial, 2), 0.6f);
  EXPECT_EQ(ResColour(state->toolMaterial, 0), 0.9f);
  EXPECT_EQ(ResColour(state->holderMaterial, 1), 0.3f);
  EXPECT_EQ(RingCount(state->toolColours), 0);
  MwValue_t v;
  // The style handle is fetched from the stock first and then asked for its own property. The 2
  // passed to SimSetColours must come back from it.
  ASSERT_EQ(LiSessionPrimGetVisualProperty(state->stockSessionPrim, 11, &v), 0);
  ASSERT_NE(v.handle, nullptr);
  MwValue_t styleInt;
  ASSERT_EQ(MwSolidStyleGetProperty(v.handle, 12, &styleInt), 0);
  EXPECT_EQ(styleInt.i, 2);
  // A tool change's colour record, as the tool changes add them: the next
  // colour call gives its material its own colour and no record.
  Cut(1, {{5, 5, 8}, {6, 5, 8}});
  SimToolColour_t* c = static_cast<SimToolColour_t*>(std::calloc(1, sizeof(SimToolColour_t)));
  ASSERT_EQ(SimToolColourInit(c, 1, 0), ERR_OK);
  SimToolColourSetPrim(c, state->toolSessionPrim);
  SimToolColourSetRgb(c, 0.1f, 0.8f, 0.25f);
  ASSERT_EQ(RingAdd(state->toolColours, &c), ERR_OK);
  ASSERT_EQ(SimSetColours(nullptr, 0, stockRgb, toolRgb, holderRgb, cs), ERR_OK);
  // The record is read after the colour call has filled in its material, so the test counts on the
  // ring holding this very record and not a copy.
  EXPECT_EQ(ResColour(c->material, 1), 0.8f);
  ASSERT_EQ(LiSessionPrimGetProperty(state->toolSessionPrim, 0x560004, &v), 0);
  EXPECT_EQ(v.handle, c->material);
  // With a material record the record goes to every material, colours stay.
  const MwMaterial_t record = MwMaterialCreate(1, 0);
  ASSERT_EQ(SimSetMaterialRecord(record, 1, nullptr, cs), ERR_OK);
  ASSERT_EQ(MwMaterialGetProperty(c->material, 6, &v), 0);
  EXPECT_EQ(v.handle, record);
  ASSERT_EQ(MwMaterialGetProperty(state->stockMaterial, 6, &v), 0);
  EXPECT_EQ(v.handle, record);
  EXPECT_EQ(ResColour(state->stockMaterial, 2), 0.6f);
  MwMaterialDestroy(record);
  // Bad colours and missing ones: codes, nothing changed.
  const float above[3] = {1.5f, 0, 0}, nan[3] = {NAN, 0, 0}, below[3] = {0, -0.1f, 0};
  // Each array breaks the range 0 to 1 in one way: above it, not a number, below it. Each is tried
  // as stock colour, as holder colour and as comparison colour.
  for (const float* bad : {above, nan, below}) {
    EXPECT_EQ(SimSetColours(nullptr, 0, bad, toolRgb, holderRgb, cs), ERR_BAD_ARG);
    EXPECT_EQ(SimSetColours(nullptr, 0, stockRgb, toolRgb, bad, cs), ERR_BAD_ARG);
    EXPECT_EQ(SimSetComparisonColour(2, bad[0], bad[1], bad[2], cs), ERR_BAD_ARG);
  }
  EXPECT_EQ(ResColour(state->stockMaterial, 0), 0.2f);
  EXPECT_EQ(SimSetColours(nullptr, 0, nullptr, toolRgb, holderRgb, cs), ERR_BAD_ARG);
  EXPECT_EQ(SimSetColours(nullptr, 0, stockRgb, toolRgb, holderRgb, nullptr), ERR_EMPTY);
  // There are five comparison colours, numbered 0 to 4. The last one is accepted, and 5 and -1 on
  // either side are refused.
  ASSERT_EQ(SimSetComparisonColour(4, 0, 1, 0, cs), ERR_OK);
  EXPECT_EQ(ResColour(state->compareMaterials[4], 1), 1.0f);
  EXPECT_EQ(SimSetComparisonColour(5, 0, 1, 0, cs), ERR_BAD_ARG);
  EXPECT_EQ(SimSetComparisonColour(-1, 0, 1, 0, cs), ERR_BAD_ARG);
  // Edges.
  const float black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
  EXPECT_EQ(SimSetStockEdges(state, 1, 0, black, white, 0.5), ERR_OK);
  // A bad edge colour is answered with ERR_FAILED, not with the ERR_BAD_ARG that the colour
  // setters give.
  EXPECT_EQ(SimSetStockEdges(state, 1, 0, nan, white, 0.5), ERR_FAILED);
}

TEST_F(MwResultsTest, TransparencyAndDisplayModeTakeTheirValues) {
  BoxState(MW_SESSION_EXACT, Box_t{{0, 0, 0}, {10, 10, 4}});
  struct Case {
    int32_t level, expected;
  };
  // The level counts in sixteenths and runs against the stored percentage. Level 3 is 300 / 16 =
  // 18 in whole numbers, so 100 - 18 = 82, where rounding 81.25 would give 81.
  for (const Case c : {Case{16, 0}, Case{0, 100}, Case{3, 82}, Case{8, 50}}) {
    ASSERT_EQ(SimSetTransparency(c.level, state), ERR_OK) << c.level;
    MwValue_t v;
    ASSERT_EQ(LiSessionPrimGetVisualProperty(state->stockSessionPrim, 15, &v), 0);
    EXPECT_EQ(v.i, c.expected) << c.level;
  }
  EXPECT_EQ(SimSetTransparency(-1, state), ERR_BAD_ARG);
  EXPECT_EQ(SimSetTransparency(1000, state), ERR_BAD_ARG);
  EXPECT_EQ(SimSetTransparency(3, nullptr), ERR_EMPTY);
  struct Mode {
    int32_t mode, value;
  };
  // Modes 1 to 3 pass through unchanged, while 0, 7 and -2 all become 0. Each value is read twice,
  // process-wide and from the session, because both must follow.
  for (const Mode m : {Mode{1, 1}, Mode{2, 2}, Mode{3, 3}, Mode{0, 0}, Mode{7, 0}, Mode{-2, 0}}) {
    ASSERT_EQ(CutSimSetDisplayMode(m.mode, cs), ERR_OK);
    MwValue_t global, own;
    ASSERT_EQ(MwControlGet(MW_SET_DISPLAY_MODE, &global), 0);
    ASSERT_EQ(LiSessionGetProperty(state->session, MW_SET_DISPLAY_MODE, &own), 0);
    EXPECT_EQ(global.i, m.value) << m.mode;
    EXPECT_EQ(own.i, m.value) << m.mode;
  }
  // Without a kernel state only the process-wide setting changes.
  ASSERT_EQ(CutSimSetDisplayMode(2, nullptr), ERR_OK);
}

// ---- Persistence -----------------------------------------------------------------------------------

TEST_F(MwResultsTest, StateFileRestoresTheCutAndBadFilesLeaveTheSessionAsItWas) {
  testsupport::ScratchDir dir;
  BoxState(MW_SESSION_EXACT, Box_t{{0, 0, 0}, {20, 10, 6}});
  const double uncut = SolidVolume(state->stockSessionPrim);
  const std::u16string path = ResPath(dir.file("first.env"));
  ASSERT_EQ(SimSaveState(path.c_str(), stock), ERR_OK);
  Cut(2, {{2, 5, 3}, {18, 5, 3}});
  const double cut = SolidVolume(state->stockSessionPrim);
  // The slot is 3 deep and 4 wide over 16 mm of travel plus its round ends, roughly 230 mm3. The
  // limit of 50 only makes sure that a real cut is there to be undone.
  ASSERT_LT(cut, uncut - 50);
  ASSERT_EQ(SimRestoreState(path.c_str(), stock), ERR_OK);
  // A tolerance of one part in 1e9 means the saved solid itself comes back, not one rebuilt to
  // within a voxel.
  EXPECT_NEAR(SolidVolume(state->stockSessionPrim), uncut, 1e-9 * uncut);

  // A cut state saved over the first: the file holds the new state whole.
  Cut(2, {{2, 5, 3}, {18, 5, 3}});
  ASSERT_EQ(SimSaveState(path.c_str(), stock), ERR_OK);
  std::ifstream in(dir.file("first.env"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 20u);
  // Missing, truncated and foreign files: codes, the cut state kept.
  const double now = SolidVolume(state->stockSessionPrim);
  EXPECT_EQ(SimRestoreState(ResPath(dir.file("missing.env")).c_str(), stock), ERR_NO_VARIABLE);
  // The temporary stream closes at the end of the statement, so the half file is completely on
  // disk before the restore opens it.
  std::ofstream(dir.file("short.env"), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
  EXPECT_EQ(SimRestoreState(ResPath(dir.file("short.env")).c_str(), stock), ERR_SIM_KERNEL);
  std::ofstream(dir.file("foreign.env"), std::ios::binary) << "solid not an environment\nendsolid\n";
  EXPECT_EQ(SimRestoreState(ResPath(dir.file("foreign.env")).c_str(), stock), ERR_SIM_KERNEL);
  EXPECT_NEAR(SolidVolume(state->stockSessionPrim), now, 1e-9 * now);
  // A save that cannot open its file: -17, the target as it was.
  EXPECT_EQ(SimSaveState(ResPath(dir.file("no/such/folder/x.env")).c_str(), stock), ERR_WRITE);
  // A folder under the target's name: nothing replaces it, nothing is left
  // beside it.
  std::filesystem::create_directories(dir.file("taken.env/inside"));
  const size_t entries = dir.names().size();
  EXPECT_EQ(SimSaveState(ResPath(dir.file("taken.env")).c_str(), stock), ERR_WRITE);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken.env/inside")));
  EXPECT_EQ(dir.names().size(), entries);
  EXPECT_EQ(std::filesystem::file_size(dir.file("first.env")), bytes.size());
  // Paths of any length: a long name in a deep folder.
  std::string deep = dir.path();
  // Six folders of 60 letters add 366 characters and the name another 205, so the path passes 511
  // whatever the scratch folder's own length. Each single name stays below the usual limit of 255.
  for (int k = 0; k < 6; ++k) deep += "/" + std::string(60, static_cast<char>('a' + k));
  std::filesystem::create_directories(deep);
  const std::u16string longPath = ResPath(deep + "/" + std::string(200, 'z') + ".env");
  ASSERT_GT(UStrToSystemPath(longPath.c_str()).size(), 511u);
  EXPECT_EQ(SimSaveState(longPath.c_str(), stock), ERR_OK);
  EXPECT_EQ(SimRestoreState(longPath.c_str(), stock), ERR_OK);
  EXPECT_EQ(SimSaveState(nullptr, stock), ERR_BAD_ARG);
  stock->session = nullptr;
  EXPECT_EQ(SimSaveState(path.c_str(), stock), ERR_EMPTY);
  EXPECT_EQ(SimRestoreState(path.c_str(), stock), ERR_EMPTY);
  stock->session = cs;
}

TEST_F(MwResultsTest, SnapshotAndArchiveBlockGiveTheStateBack) {
  testsupport::ScratchDir dir;
  BoxState(MW_SESSION_EXACT, Box_t{{0, 0, 0}, {20, 10, 6}});
  const double uncut = SolidVolume(state->stockSessionPrim);
  // Snapshot and archive are both taken from the uncut stock before the first cut, so each can be
  // tested alone against the same volume.
  ASSERT_EQ(SimSaveSnapshot(state), ERR_OK);
  EXPECT_EQ(state->snapshotHeld, 1);
  FILE* f = std::fopen(dir.file("archive.bin").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(SimSaveToArchive(cs, f), ERR_OK);
  std::fclose(f);
  Cut(2, {{2, 5, 3}, {18, 5, 3}});
  ASSERT_LT(SolidVolume(state->stockSessionPrim), uncut - 50);
  ASSERT_EQ(SimRestoreSnapshot(state), ERR_OK);
  EXPECT_NEAR(SolidVolume(state->stockSessionPrim), uncut, 1e-9 * uncut);
  // The stock is cut again because the snapshot has already undone the first cut. Without this the
  // archive restore would have nothing to put right.
  Cut(2, {{2, 5, 3}, {18, 5, 3}});
  f = std::fopen(dir.file("archive.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(SimRestoreFromArchive(cs, f), ERR_OK);
  std::fclose(f);
  EXPECT_NEAR(SolidVolume(state->stockSessionPrim), uncut, 1e-9 * uncut);
}

TEST_F(MwResultsTest, ClashPairAndStoredValueAreKeptForTheHost) {
  // The remembered pair outlives a single test, so it is cleared first and again before the last
  // match.
  SimClashPairReset();
  EXPECT_EQ(SimClashPairSeen(), 0);
  MwPrimitive_t a = LiPrimitiveCreateFlatEndTool(10, 1), b = LiPrimitiveCreateFlatEndTool(10, 2),
                c = LiPrimitiveCreateFlatEndTool(10, 3);
  // An event with another number must leave the pair unset; only kSimClashEvent records it.
  SimClashEvent(450, a, b);
  EXPECT_EQ(SimClashPairSeen(), 0);
  SimClashEvent(kSimClashEvent, a, b);
  EXPECT_EQ(SimClashPairSeen(), 1);
  // The answer tells which place agrees: 1 when the first primitive matches, 2 when the second
  // does, 0 when neither does. After a reset even the recorded pair gives 0.
  EXPECT_EQ(SimClashPairMatch(a, c), 1);
  EXPECT_EQ(SimClashPairMatch(c, b), 2);
  EXPECT_EQ(SimClashPairMatch(c, c), 0);
  SimClashPairReset();
  EXPECT_EQ(SimClashPairMatch(a, b), 0);
  SimSetKernelValue(42);
  EXPECT_EQ(SimKernelValue(), 42);
  SimSetKernelValue(0);
  for (MwPrimitive_t p : {a, b, c}) MwPrimitiveDestroy(p);
}

TEST_F(MwResultsTest, StlExportWritesTheCutStockAndRefusesWhatItCannotWrite) {
  testsupport::ScratchDir dir;
  BoxState(MW_SESSION_GRID, Box_t{{0, 0, 0}, {12, 8, 4}});
  cs->axisMode = 0;
  const std::u16string path = ResPath(dir.file("cut.stl"));
  ASSERT_EQ(SimSaveStl(0.06, cs, path.c_str()), ERR_OK);
  // A grid session takes the tolerance as its extraction setting, level 3.
  MwValue_t v;
  ASSERT_EQ(MwControlGet(MW_SET_EXTRACT_TOLERANCE, &v), 0);
  EXPECT_EQ(v.r, 0.06);
  ASSERT_EQ(LiSessionGetProperty(state->session, MW_SET_EXTRACT_LEVEL, &v), 0);
  EXPECT_EQ(v.i, kSimExtractLevel);
  // Binary STL: 80 bytes of header, the count, 50 bytes a facet.
  const auto bytes = std::filesystem::file_size(dir.file("cut.stl"));
  // Twelve facets are what a plain box needs, so the file must be larger than 84 + 600 = 684
  // bytes.
  ASSERT_GT(bytes, 84u + 12 * 50);
  EXPECT_EQ((bytes - 84) % 50, 0u);
  const size_t entries = dir.names().size();
  EXPECT_EQ(SimSaveStl(0.06, cs, ResPath(dir.file("no/folder/cut.stl")).c_str()), ERR_WRITE);
  EXPECT_EQ(SimSaveStl(0.06, cs, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(SimSaveStl(0.06, cs, u""), ERR_BAD_ARG);
  EXPECT_EQ(SimSaveStl(0.06, nullptr, path.c_str()), ERR_EMPTY);
  // Refused exports must leave the folder as it was, with neither a new directory nor a partly
  // written file.
  EXPECT_EQ(dir.names().size(), entries);
  // A path far beyond the old limits.
  std::string deep = dir.path();
  // Twelve folders of 80 letters give 972 characters and the name 205 more, which is beyond 1023
  // even before the scratch folder is counted.
  for (int k = 0; k < 12; ++k) deep += "/" + std::string(80, static_cast<char>('a' + k));
  std::filesystem::create_directories(deep);
  const std::u16string longPath = ResPath(deep + "/" + std::string(200, 'z') + ".stl");
  ASSERT_GT(UStrToSystemPath(longPath.c_str()).size(), 1023u);
  EXPECT_EQ(SimSaveStl(0.01, cs, longPath.c_str()), ERR_OK);
  // Counted after good and failed exports together, so each way out has to close its kernel file.
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_FILE), 0);
}

// Needs no stock, so BoxState is not called. For the other engine, CUTSIM_ZMAP, registering
// returns ERR_OK but unregistering returns 1.
TEST_F(MwResultsTest, ThreadsRegisterWithTheKernelThroughTheSession) {
  EXPECT_EQ(CutSimThreadRegister(CUTSIM_MACHINEWORKS, 1, 2, 3), ERR_OK);
  EXPECT_EQ(MwKernelThreadCount(), 1);
  EXPECT_EQ(CutSimThreadUnregister(CUTSIM_MACHINEWORKS, 1, 2, 3), ERR_OK);
  EXPECT_EQ(MwKernelThreadCount(), 0);
  EXPECT_EQ(CutSimThreadRegister(CUTSIM_ZMAP, 1, 2, 3), ERR_OK);
  EXPECT_EQ(CutSimThreadUnregister(CUTSIM_ZMAP, 1, 2, 3), 1);
}

}  // namespace

// The operation colour query reads the operation's visual settings packed
// red + 256 green + 65536 blue; a missing operation or colour reads 0.
TEST(MwOperationColours, TheOperationsColourIsPackedFromItsVisualSettings) {
  Mop_t op{};
  // The query takes a pointer to the operation pointer, so p gives it an address to pass. The
  // zeroed operation has no visual settings yet, which is the case of the missing colour.
  const Mop_t* p = &op;
  EXPECT_EQ(SimOperationColour(nullptr), 0);
  EXPECT_EQ(SimOperationColour(&p), 0);
  MopVisualSettings_t visual;
  visual.red = 10, visual.green = 20, visual.blue = 255;
  op.visual = &visual;
  // With 10, 20 and 255 the sum is 10 + 5120 + 16711680 = 16716810. Three different values make a
  // swap of red and blue show up.
  EXPECT_EQ(SimOperationColour(&p), 10 + 20 * 256 + 255 * 65536);
}

// The layered height buffer: node counts, set-up and its reuse rule, failed
// and stamp-only set-ups, capacity, flag utilities, translation, averaging
// and freeing (section members included).
#include "buffers/GBUFF.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "base/array.h"
#include "base/bsstack.h"
#include "base/mopid.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/MeshXform.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/mtool.h"
#include "trace/trace.h"

using namespace meshtest;

namespace {

// NaN and infinity get past range checks in different ways: a comparison such as x0 > x1 is false
// for NaN, and infinity keeps its order but yields no finite node count.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// GbuffFree takes the address of the pointer because it sets it to null. The deleter therefore
// passes the address of its own by-value parameter, and the unique_ptr looks after its own copy.
struct GbuffDeleter {
  void operator()(Gbuff_t* g) const { GbuffFree(&g); }
};
using GbuffPtr = std::unique_ptr<Gbuff_t, GbuffDeleter>;

GbuffPtr NewBuffer() {
  // The struct itself is released by GbuffFree, so it comes from calloc and not from new.
  // GbuffInit then sets the fields whose empty value is not zero, such as triMode.
  Gbuff_t* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  return GbuffPtr(gb);
}

struct GeomDel {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using GeomHandle = std::unique_ptr<Geom_t, GeomDel>;

GeomHandle BoxPart(Vec3_t lo, Vec3_t hi) {
  Geom_t* g = nullptr;
  GeomCreate(1, GEOM_SRC_BUILT, &g);
  // release() gives the mesh up to the part, so the returned handle is the one owner left and
  // frees both through GeomFree.
  GeomAddMesh(BuiltBox(lo, hi).release(), g);
  return GeomHandle(g);
}

// The empty state is not all zeros: triBlock 1 and triMode 3 are also the values that
// GbuffTriSetParams falls back to when it is given zeros.
TEST(GbuffInit, EmptyState) {
  GbuffPtr gb = NewBuffer();
  EXPECT_EQ(gb->triBlock, 1);
  EXPECT_EQ(gb->triMode, 3);
  EXPECT_EQ(gb->triCount, 0);
  EXPECT_EQ(gb->layers, 0u);
  EXPECT_EQ(gb->heights, nullptr);
  EXPECT_EQ(gb->cellFlags, nullptr);
  EXPECT_EQ(GbuffInit(nullptr), ERR_BAD_ARG);
}

// The count on an axis is the number of whole steps in the range plus one. For 0 to 10 by 3 that
// is 3 whole steps and 4 nodes, so the grid may end short of x1 but does not pass it.
TEST(GbuffNodeCounts, TableOfRangesAndSteps) {
  struct Case {
    double x0, x1, step;
    ErrorKind rc;
    int32_t n;
  };
  const Case cases[] = {
      {0, 10, 3, ERR_OK, 4},          // nodes at 0, 3, 6, 9
      {0, 9, 3, ERR_OK, 4},           // the last node on x1
      {0, 0, 1, ERR_OK, 1},           // one node
      {-5, 5, 0.5, ERR_OK, 21},
      {0, 10, 0, ERR_BAD_ARG, 0},     // step 0
      {0, 10, -1, ERR_BAD_ARG, 0},
      {0, 10, 1e-300, ERR_BAD_ARG, 0},
      {0, 10, kNaN, ERR_BAD_ARG, 0},
      {0, kNaN, 1, ERR_BAD_ARG, 0},
      {0, kInf, 1, ERR_BAD_ARG, 0},
      {10, 0, 1, ERR_BAD_ARG, 0},     // reversed
      {0, 1e6, 1e-3, ERR_BAD_ARG, 0},  // 10^9 x 10^9 nodes
  };
  for (const Case& c : cases) {
    // The counts start at -1 so that a call which returns ERR_OK without writing them still fails
    // the comparison below.
    int32_t nx = -1, ny = -1;
    // The same range goes in for both axes, so one expected count serves nx and ny. In the last
    // row each axis has about 10^9 nodes, which an int32 holds, and it is the product that has to
    // be refused.
    EXPECT_EQ(GbuffNodeCounts(c.x0, c.x1, c.x0, c.x1, c.step, &nx, &ny), c.rc) << c.x0 << " " << c.x1 << " " << c.step;
    if (c.rc == ERR_OK) {
      EXPECT_EQ(nx, c.n);
      EXPECT_EQ(ny, c.n);
    }
  }
  // 10^6 x 10^6 nodes do not fit the int32 node count.
  int32_t nx = 0, ny = 0;
  EXPECT_EQ(GbuffNodeCounts(0, 999999, 0, 999999, 1, &nx, &ny), ERR_BAD_ARG);
  EXPECT_EQ(GbuffNodeCounts(0, 46340, 0, 46340, 1, &nx, &ny), ERR_BAD_ARG);  // 46341^2 > 2^31 - 1
  // The largest square grid whose node count fits: 46340 * 46340 = 2147395600, just under
  // 2147483647. One more node per axis gives 2147488281 and is refused above.
  EXPECT_EQ(GbuffNodeCounts(0, 46339, 0, 46339, 1, &nx, &ny), ERR_OK);
  EXPECT_EQ(nx, 46340);
}

TEST(GbuffSetup, StampOnlyLayerSizesTheGridAlone) {
  GbuffPtr gb = NewBuffer();
  const GbuffRange_t r{0, 10, 0, 6, 0, 1};
  // Ids from MopNextId grow, so an id drawn before the set-up is a lower bound for the stamp the
  // buffer must get.
  const int32_t before = MopNextId();
  // Step 3 gives 10 / 3 = 3 whole steps and 4 nodes in x, and 6 / 3 = 2 steps and 3 nodes in y.
  // The grid size and the stamp are set although no layer is allocated.
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_STAMP_ONLY, nullptr, &r, 0, 3, 1e-3, gb.get()), ERR_OK);
  EXPECT_EQ(gb->nx, 4);
  EXPECT_EQ(gb->ny, 3);
  EXPECT_EQ(gb->heights, nullptr);
  EXPECT_EQ(gb->cellFlags, nullptr);
  EXPECT_GT(gb->stamp, before);
}

// The stamp is the witness throughout: a reused buffer keeps it and a rebuilt one draws a larger
// one. Each step changes one thing against the call before it, so a wrong decision points at one
// comparison.
TEST(GbuffSetup, ReuseRuleAndRebuilds) {
  GeomHandle part = BoxPart({1, 1, 0}, {4, 4, 2});
  GeomHandle other = BoxPart({1, 1, 0}, {4, 4, 3});
  GbuffPtr gb = NewBuffer();
  const GbuffRange_t r{0, 5, 0, 5, -1, 3};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, part.get(), &r, -1, 0.5, 1e-3, gb.get()), ERR_OK);
  EXPECT_EQ(gb->source, GBUFF_SRC_MESHES);
  EXPECT_NE(gb->cellFlags, nullptr);
  // With step 0.5 from 0, node (4, 4) lies at x = y = 2, inside the footprint from 1 to 4 of both
  // boxes. Its height is therefore the top of whichever box was used, 2 here and 3 for the other
  // part.
  EXPECT_FLOAT_EQ(gb->heights[GbuffIndex(gb.get(), 4, 4)], 2.0f);
  int32_t stamp = gb->stamp;

  // Identical, and only z0 changed: reused, stamp kept.
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, part.get(), &r, -1, 0.5, 1e-3, gb.get()), ERR_OK);
  EXPECT_EQ(gb->stamp, stamp);
  const GbuffRange_t r2{0, 5, 0, 5, -7, 3};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, part.get(), &r2, -1, 0.5, 1e-3, gb.get()), ERR_OK);
  EXPECT_EQ(gb->stamp, stamp);

  // Another part rebuilds.
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, other.get(), &r, -1, 0.5, 1e-3, gb.get()), ERR_OK);
  EXPECT_GT(gb->stamp, stamp);
  EXPECT_FLOAT_EQ(gb->heights[GbuffIndex(gb.get(), 4, 4)], 3.0f);
  stamp = gb->stamp;

  // The same part under a newer change stamp rebuilds.
  const Vec3_t up{0, 0, 1};
  // Moving the mesh up by 1 takes the top from 3 to 4. The pointer to the part stays the same, so
  // the pointer alone cannot tell the buffer that its heights are out of date.
  MeshTranslate(FirstMesh(other.get()), &up);
  GeomUpdateBox(other.get());
  // The id has to be drawn after the last set-up, so that the part's change stamp is larger than
  // the buffer's stamp. An id drawn earlier would leave the buffer looking newer than the part.
  other->changeStamp = MopNextId();
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, other.get(), &r, -1, 0.5, 1e-3, gb.get()), ERR_OK);
  EXPECT_GT(gb->stamp, stamp);
  EXPECT_FLOAT_EQ(gb->heights[GbuffIndex(gb.get(), 4, 4)], 4.0f);
  stamp = gb->stamp;

  // Any other argument rebuilds.
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, other.get(), &r, -2, 0.5, 1e-3, gb.get()), ERR_OK);
  EXPECT_GT(gb->stamp, stamp);
  stamp = gb->stamp;
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, other.get(), &r, -2, 0.5, 2e-3, gb.get()), ERR_OK);
  EXPECT_GT(gb->stamp, stamp);
}

TEST(GbuffSetup, FailedSetUpMarksTheBufferAndTheNextRebuilds) {
  GbuffPtr gb = NewBuffer();
  const GbuffRange_t r{0, 5, 0, 5, 0, 1};
  // A good set-up comes first, so that the failures below have a usable buffer to invalidate and
  // the last call has something it could wrongly reuse.
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0, 1, 1e-3, gb.get()), ERR_OK);
  const GbuffRange_t bad{0, kNaN, 0, 5, 0, 1};
  EXPECT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &bad, 0, 1, 1e-3, gb.get()), ERR_BAD_ARG);
  EXPECT_EQ(gb->layers, GBUFF_LAYERS_INVALID);
  const GbuffRange_t huge{0, 1e6, 0, 1e6, 0, 1};
  EXPECT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &huge, 0, 1, 1e-3, gb.get()), ERR_BAD_ARG);
  EXPECT_EQ(gb->layers, GBUFF_LAYERS_INVALID);
  const GbuffRange_t reversed{5, 0, 0, 5, 0, 1};
  EXPECT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &reversed, 0, 1, 1e-3, gb.get()), ERR_BAD_ARG);
  EXPECT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0, 0, 1e-3, gb.get()), ERR_BAD_ARG);
  EXPECT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0, kNaN, 1e-3, gb.get()), ERR_BAD_ARG);
  // Read after the failures, so the comparison below covers the final call alone. Its arguments
  // equal those of the first good call, and without the invalid mark the buffer would pass for
  // reusable.
  const int32_t stamp = gb->stamp;
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0, 1, 1e-3, gb.get()), ERR_OK);
  EXPECT_EQ(gb->layers, GBUFF_LAYER_HEIGHTS);
  EXPECT_GT(gb->stamp, stamp);
  EXPECT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0, 1, 1e-3, nullptr), ERR_BAD_ARG);
}

// Three grids in turn: 21 x 21 = 441 nodes, then 6 x 6 = 36, which fit in the existing arrays,
// then 31 x 31 = 961, which need new ones.
TEST(GbuffSetup, CapacityIsKeptOnShrinkingAndGrowsWithTheGrid) {
  GbuffPtr gb = NewBuffer();
  const GbuffRange_t big{0, 20, 0, 20, 0, 1};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS | GBUFF_LAYER_CELLS | GBUFF_LAYER_CELLS2, nullptr, &big, 0, 1, 1e-3,
                       gb.get()),
            ERR_OK);
  EXPECT_EQ(gb->capacity, 21 * 21);
  ASSERT_NE(gb->normals, nullptr);
  ASSERT_NE(gb->contacts, nullptr);
  // Index 5 lies inside both the large and the small grid, so a word left over from the first
  // set-up would show up in the second.
  gb->cellFlags[5] = GBUFF_CELL_MARK;
  const GbuffRange_t small{0, 5, 0, 5, 0, 1};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &small, 0, 1, 1e-3, gb.get()), ERR_OK);
  EXPECT_EQ(gb->capacity, 21 * 21);
  EXPECT_EQ(gb->nx, 6);
  EXPECT_EQ(gb->cellFlags[5], 0);  // reset
  const GbuffRange_t bigger{0, 30, 0, 30, 0, 1};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &bigger, 0, 1, 1e-3, gb.get()), ERR_OK);
  EXPECT_EQ(gb->capacity, 31 * 31);
  EXPECT_EQ(gb->normals, nullptr);  // released with the growth, not asked for again
  // No part was given, so each height must equal the base height 0. The loop runs to the last node
  // to cover the part of the arrays that growing added.
  for (int32_t i = 0; i < 31 * 31; ++i) ASSERT_EQ(gb->heights[i], 0.0f);
}

TEST(GbuffNeedsRebuild, GridToolAndSourceStamps) {
  GbuffPtr gb = NewBuffer();
  const GbuffRange_t r{0, 5, 0, 5, 0, 1};
  // No buffer at all counts as needing a rebuild, not as an error.
  EXPECT_EQ(GbuffNeedsRebuild(GBUFF_LAYER_HEIGHTS, nullptr, nullptr, &r, 0, 1e-3, 1, nullptr, nullptr), 1);
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0, 1, 1e-3, gb.get()), ERR_OK);
  EXPECT_EQ(GbuffNeedsRebuild(GBUFF_LAYER_HEIGHTS, nullptr, nullptr, &r, 0, 1e-3, 1, nullptr, gb.get()), 0);
  EXPECT_EQ(GbuffNeedsRebuild(GBUFF_LAYER_HEIGHTS, nullptr, nullptr, &r, 0, 1e-3, 2, nullptr, gb.get()), 1);
  // Only the grid's address and its stamp matter to this check, so an otherwise zeroed grid on the
  // stack is enough.
  MeshGrid_t grid{};
  grid.stamp = MopNextId();
  gb->grid = &grid;
  // The buffer's stamp is drawn after the grid's, which makes the buffer the newer of the two.
  // Swapping the two draws would turn the next expectation into a rebuild.
  gb->stamp = MopNextId();
  EXPECT_EQ(GbuffNeedsRebuild(GBUFF_LAYER_HEIGHTS, &grid, nullptr, &r, 0, 1e-3, 1, nullptr, gb.get()), 0);
  // The stamps still agree here, but the call names no grid while the buffer records one, and that
  // difference alone asks for a rebuild.
  EXPECT_EQ(GbuffNeedsRebuild(GBUFF_LAYER_HEIGHTS, nullptr, nullptr, &r, 0, 1e-3, 1, nullptr, gb.get()), 1);
  grid.stamp = MopNextId();  // a newer grid
  EXPECT_EQ(GbuffNeedsRebuild(GBUFF_LAYER_HEIGHTS, &grid, nullptr, &r, 0, 1e-3, 1, nullptr, gb.get()), 1);
  // The grid is declared after the buffer and so goes out of scope first. The pointer is cleared
  // so that GbuffFree does not meet the address of a dead object.
  gb->grid = nullptr;
}

TEST(GbuffFlags, UtilitiesOverEveryWord) {
  GbuffPtr gb = NewBuffer();
  // Without flag words the utilities differ: setting the class and clearing the skip bit are
  // refused, while clearing the class and setting the mark succeed and do nothing.
  EXPECT_EQ(GbuffSetClass(gb.get()), ERR_BAD_ARG);  // no flag words
  EXPECT_EQ(GbuffClearSkip(gb.get()), ERR_BAD_ARG);
  EXPECT_EQ(GbuffClearClass(gb.get()), ERR_OK);
  EXPECT_EQ(GbuffSetMark(1, gb.get()), ERR_OK);
  const GbuffRange_t r{0, 3, 0, 3, 0, 1};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0, 1, 1e-3, gb.get()), ERR_OK);
  EXPECT_EQ(GbuffSetClass(gb.get()), ERR_OK);
  EXPECT_EQ(GbuffSetMark(3, gb.get()), ERR_OK);
  // 0x60 is bits 5 and 6, the two that GbuffClearVisits must clear. The valid bit is added as a
  // bystander that the single-bit utilities have to leave alone.
  for (int32_t i = 0; i < gb->capacity; ++i) gb->cellFlags[i] |= GBUFF_CELL_SKIP | 0x60 | GBUFF_CELL_VALID;
  EXPECT_EQ(gb->cellFlags[7], GBUFF_CELL_CLASS | GBUFF_CELL_MARK | GBUFF_CELL_SKIP | 0x60 | GBUFF_CELL_VALID);
  EXPECT_EQ(GbuffSetMark(2, gb.get()), ERR_OK);  // only bit 0 counts: clears
  EXPECT_EQ(GbuffClearVisits(gb.get()), ERR_OK);
  EXPECT_EQ(GbuffClearSkip(gb.get()), ERR_OK);
  EXPECT_EQ(gb->cellFlags[7], GBUFF_CELL_CLASS | GBUFF_CELL_VALID);
  EXPECT_EQ(GbuffClearClass(gb.get()), ERR_OK);
  // Range 0 to 3 with step 1 gives 4 x 4 = 16 words, so index 15 is the last one and shows that
  // the loops reach the end.
  EXPECT_EQ(gb->cellFlags[15], GBUFF_CELL_VALID);
  EXPECT_EQ(GbuffClearFlags(gb.get()), ERR_OK);
  EXPECT_EQ(gb->cellFlags[15], 0);
  // These five share one signature and can be tried in one loop. GbuffSetMark takes a value as
  // well and does not fit in the list.
  for (auto f : {GbuffClearClass, GbuffSetClass, GbuffClearSkip, GbuffClearFlags, GbuffClearVisits}) {
    EXPECT_EQ(f(nullptr), ERR_BAD_ARG);
  }
}

TEST(GbuffSmallOperations, TriParamsBoxesTranslateAverage) {
  GbuffPtr gb = NewBuffer();
  const GbuffRange_t r{0, 10, 0, 6, 0, 1};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0, 1, 1e-3, gb.get()), ERR_OK);
  // Zero stands for the default of each parameter, 1 and 3. On this grid of 11 x 7 nodes the count
  // becomes 120, and with 2 and 1 it drops to 16.
  ASSERT_EQ(GbuffTriSetParams(gb.get(), 0, 0), ERR_OK);
  EXPECT_EQ(gb->triBlock, 1);
  EXPECT_EQ(gb->triMode, 3);
  EXPECT_EQ(gb->triCount, 8 * 5 * 3);
  ASSERT_EQ(GbuffTriSetParams(gb.get(), 2, 1), ERR_OK);
  EXPECT_EQ(gb->triCount, 8 * 2 * 1);
  Box_t b;
  const GbuffRange_t ranges = GbuffRanges(gb.get());
  GbuffGetBox(&ranges, &b);
  EXPECT_EQ(b.min[0], 0);
  EXPECT_EQ(b.max[1], 6);
  GbuffRange_t back;
  // The x and z limits are given in reverse. The conversion sorts each axis by itself, so x
  // becomes -5 to 5 and z becomes 3 to 9.
  const Box_t flipped{{5, 1, 9}, {-5, 2, 3}};
  GbuffRangeFromBox(&flipped, &back);
  EXPECT_EQ(back.x0, -5);
  EXPECT_EQ(back.x1, 5);
  EXPECT_EQ(back.z0, 3);
  EXPECT_EQ(back.z1, 9);

  // Each height equals its index, so a shift or a mix-up of nodes would be visible. Index 3 holds
  // 3 and must read 4 after a move up by 1.
  for (int32_t i = 0; i < gb->nx * gb->ny; ++i) gb->heights[i] = static_cast<float>(i);
  // The floor value differs from the base height on purpose: the translation raises the base
  // height from 0 to 1 but must leave the floor at -4.
  gb->floorValue = -4;
  gb->baseHeight = 0;
  const Vec3_t v{-20, 0, 1};
  ASSERT_EQ(GbuffTranslate(gb.get(), &v), ERR_OK);
  EXPECT_EQ(gb->heights[3], 4.0f);
  EXPECT_EQ(gb->baseHeight, 1);
  EXPECT_EQ(gb->floorValue, -4);
  EXPECT_LT(gb->x0, gb->x1);
  EXPECT_EQ(gb->x0, -20);

  GbuffPtr a = NewBuffer(), c = NewBuffer(), other = NewBuffer();
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 2, 1, 1e-3, a.get()), ERR_OK);
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0, 1, 1e-3, c.get()), ERR_OK);
  // The moved buffer now starts at x = -20 and the other one at 0, yet averaging accepts them,
  // since both have 11 x 7 nodes. Index 3 gives (2 + 4) / 2 = 3.
  ASSERT_EQ(GbuffAverage(a.get(), gb.get(), c.get()), ERR_OK);
  EXPECT_EQ(c->heights[3], (2.0f + 4.0f) / 2);
  const GbuffRange_t smaller{0, 4, 0, 6, 0, 1};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &smaller, 0, 1, 1e-3, other.get()), ERR_OK);
  // The smaller buffer has 5 nodes in x against 11, which is a bad argument, whereas a null buffer
  // is reported with a different code, ERR_FAILED.
  EXPECT_EQ(GbuffAverage(a.get(), other.get(), c.get()), ERR_BAD_ARG);
  EXPECT_EQ(GbuffAverage(a.get(), nullptr, c.get()), ERR_FAILED);
}

TEST(GbuffFree, ReleasesTheSectionMembers) {
  // A raw pointer is used here and not GbuffPtr, because the test has to see GbuffFree set the
  // caller's pointer to null.
  Gbuff_t* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  const GbuffRange_t r{0, 3, 0, 3, 0, 1};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS | GBUFF_LAYER_CELLS3, nullptr, &r, 0, 1, 1e-3, gb), ERR_OK);
  ASSERT_NE(gb->spare12, nullptr);
  // The section members are filled by hand, one of each kind, so that the release has a stack, a
  // plain array and an array of pointers to deal with.
  ASSERT_EQ(BsStackCreate(8, &gb->sectionStack), ERR_OK);
  ASSERT_EQ(ArrayCreate(8, 4, 4, &gb->sectionPositions), ERR_OK);
  ASSERT_EQ(ArrayPtrCreate(4, 4, &gb->sectionRowTraces), ERR_OK);
  Trace_t* t = nullptr;
  const Vec3_t p{1, 2, 3};
  // The trace pointer starts null and TraceAddPoint creates the trace. Once added to the array the
  // trace belongs to the buffer, so GbuffFree must free the array's elements as well as the array.
  TraceAddPoint(&p, &t);
  ArrayPtrAdd(t, gb->sectionRowTraces);
  gb->spare1 = malloc(16);
  // LeakSanitizer judges the release.
  EXPECT_EQ(GbuffFree(&gb), ERR_OK);
  EXPECT_EQ(gb, nullptr);
  // The pointer is null by now, so a second call is harmless, and so is a null address in the next
  // one.
  EXPECT_EQ(GbuffFree(&gb), ERR_OK);
  EXPECT_EQ(GbuffFree(nullptr), ERR_OK);
}

}  // namespace

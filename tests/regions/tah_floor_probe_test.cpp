// The floor of a pocket region found by positioning the tool inside it, and
// the walk down a region tree's chain of first grandchildren.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <vector>

#include "regions/TAH.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_height_part.h"
#include "trace/tracenest.h"

namespace {

struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;

SetupPtr BallSetup(Geom_t* part) {
  ProjSetup_t* raw = nullptr;
  EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, toolpart::Ball(4).release(), part, &raw),
            ERR_OK);
  return SetupPtr(raw);
}

// The square (x0, y0)-(x1, y1), counter-clockwise or reversed.
Trace_t* Square(double x0, double y0, double x1, double y1, bool clockwise) {
  std::vector<Vec3_t> p{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
  if (clockwise) std::reverse(p.begin(), p.end());
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const Vec3_t& q : p) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, q);
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

TEST(TahRegionFloorProbe, ToolInsideTheRegionFindsItsFloor) {
  // A plate at z 0 with a block 3 high over [0, 10] x [-10, 10]; the probe
  // stands 2 (2 + 0.01 + 0.01) = 4.04 inside the first longest side.
  meshtest::GeomPtr geom = parts::SteppedBlock();
  SetupPtr setup = BallSetup(geom.get());
  const struct {
    double x0, y0, x1, y1;
    bool clockwise;
    double floor;
  } cases[] = {
      {-15, -5, -6, 5, false, 0.0},  // on the plate
      {-15, -5, -6, 5, true, 0.0},
      {1, -8, 9, 8, false, 3.0},     // on the block
      {1, -8, 9, 8, true, 3.0},
      // The first longest side is the bottom one at y -2: the probe at y
      // 2.04 lies on the block for either orientation.
      {-3, -2, 7, 6, false, 3.0},
      {50, 50, 60, 60, false, 0.0},  // off the part: its lowest z
  };
  for (const auto& c : cases) {
    Trace_t* t = Square(c.x0, c.y0, c.x1, c.y1, c.clockwise);
    double h = -1;
    ASSERT_EQ(TahRegionFloorProbe(t, setup.get(), &h), ERR_OK);
    EXPECT_NEAR(h, c.floor, 1e-9) << c.x0 << "," << c.y0 << " cw " << c.clockwise;
    RingDestroy(&t);
  }
  Trace_t* t = Square(0, 0, 1, 1, false);
  double h = 0;
  EXPECT_EQ(TahRegionFloorProbe(t, nullptr, &h), ERR_BAD_ARG);
  ProjSetup_t bare = *setup;
  bare.part = nullptr;
  EXPECT_EQ(TahRegionFloorProbe(t, &bare, &h), ERR_BAD_ARG);
  RingDestroy(&t);
}

TEST(TahRegionFloorWalk, TheLastRegionDownTheChainDecides) {
  meshtest::GeomPtr geom = parts::Dome();  // a dome of radius 10 on a plate at z -5
  SetupPtr setup = BallSetup(geom.get());
  // A region reaching onto the dome, an island in it, a region inside the
  // island far off the part.
  Trace_t* outer = Square(-11.5, -11.5, 11.5, -10.5, false);
  Trace_t* island = Square(-3, -3, 3, 3, true);
  Trace_t* inner = Square(40, 40, 50, 50, false);
  TraceNestNode_t* ring = nullptr;
  TraceListNode_t* traces = nullptr;
  for (Trace_t* t : {outer, island, inner}) ASSERT_EQ(TraceListAppend(t, &traces), ERR_OK);
  ASSERT_EQ(TraceNestFromList(traces, &ring), ERR_OK);
  TraceNestNode_t* a = ring;
  TraceNestNode_t* b = TraceNestNext(a);
  TraceNestNode_t* c = TraceNestNext(b);
  // Hang b under a and c under b by hand: a chain of first children.
  a->next = a->prev = a;
  b->next = b->prev = b;
  c->next = c->prev = c;
  a->children = b;
  b->children = c;
  double h = 0;
  ASSERT_EQ(TahRegionFloorWalk(a, setup.get(), &h), ERR_OK);
  EXPECT_NEAR(h, -5.0, 1e-9);  // the grandchild off the part: the lowest z
  // Without the grandchild the outer region decides: its probe stands on
  // the dome's flank (y -7.46).
  b->children = nullptr;
  ASSERT_EQ(TahRegionFloorWalk(a, setup.get(), &h), ERR_OK);
  double own = 0;
  ASSERT_EQ(TahRegionFloorProbe(outer, setup.get(), &own), ERR_OK);
  EXPECT_EQ(h, own);
  EXPECT_GT(h, 0.0);
  ASSERT_EQ(TahRegionFloorWalk(nullptr, setup.get(), &h), ERR_OK);
  EXPECT_EQ(h, DBL_MAX);
  ASSERT_EQ(TahRegionFloorWalk(a, nullptr, &h), ERR_OK);
  EXPECT_EQ(h, DBL_MAX);
  a->children = nullptr;
  TraceNestFree(&a);
  TraceNestFree(&b);
  TraceNestFree(&c);
  TraceFreeList(&traces);
}

}  // namespace

// The search for pockets of tool centres under a cell of the scan, run on
// its own over a slot only a little wider than the flat tool: the centres
// that reach the level make a channel a few hundredths wide along the
// slot, closed at both ends. The grid's nodes are the tool dropped at them.
// Each case gives the level's regions and the level above's: the channel
// is found whole with neither, a region over its first part leaves the rest
// to find past the region's end (a centre found inside the region sees
// none of it), and the level above's regions cut it where they stop (to
// the summed tolerances of the two levels' edges), a long channel or one
// short enough for the rays round a centre to see whole.
#include "strategies/TAHScanPockets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/array.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/proving_shapes.h"
#include "tests/support/tool_height_part.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kTol = 0.01;
constexpr double kR = 2.0;        // the flat tool's radius
constexpr double kSpare = 0.06;   // the slot's width over the tool's
constexpr double kTop = 10.0, kLevel = 5.0;
constexpr double kCx = 20.0;      // the slot's axis
constexpr double kY0 = 10.0;      // its closed near end
constexpr double kSpacing = 0.5;  // the grid's
// The channel's near end, and the grid's first row of nodes.
constexpr double kNear = kY0 + kR, kGridY0 = kNear - kSpacing - 0.1;

struct SlotScene {
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  TahScanNodeGrid grid{};
  // A channel `length` long.
  explicit SlotScene(double length) {
    const double far = kNear + length;
    proving::MillShape s;
    const double hx = kR + kSpare / 2;
    s.prisms.push_back({proving::RectPoly(0, 0, 40, 30), {}, -5, 0, false});
    s.prisms.push_back({proving::RectPoly(0, 0, 40, 30),
                        {proving::RectPoly(kCx - hx, kY0, kCx + hx, far + kR)},
                        0,
                        kTop,
                        false});
    geom = proving::PartGeom(s);
    EXPECT_NE(geom, nullptr);
    if (geom == nullptr) return;
    EXPECT_EQ(GeomUpdateBox(geom.get()), ERR_OK);
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, toolpart::Flat(2 * kR).release(), geom.get(),
                              &setup),
              ERR_OK);
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &positions), ERR_OK);
    EXPECT_EQ(ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);
    // Cells a quarter of a cell off the axis on either side, the grid a
    // cell past each end of the channel.
    grid.spacing = kSpacing;
    grid.x0 = kCx - 1.5 * kSpacing;
    grid.y0 = kGridY0;
    grid.nx = 4;
    grid.ny = static_cast<int32_t>(std::ceil(length / kSpacing)) + 3;
    for (int32_t i = 0; i < grid.nx; ++i)
      for (int32_t j = 0; j < grid.ny; ++j) grid.nodes.push_back(Node(grid.x0 + i * kSpacing, grid.y0 + j * kSpacing));
  }
  ~SlotScene() {
    ProjContextFree(&context);
    ArrayFree(positions);
    ProjSetupFree(&setup);
  }
  SlotScene(const SlotScene&) = delete;
  SlotScene& operator=(const SlotScene&) = delete;

  // The tool dropped at (x, y): its tip's height and its contact.
  TahScanNode Node(double x, double y) {
    Vec3_t a{x - kTol, y, 0}, b{x + kTol, y, 0};
    TposResult_t r{};
    TposReset(&r);
    r.pathPoint = Vec3_t{x, y, 0};
    r.direction = Vec3_t{0, 0, 1};
    const bool dropped = ProjContextSetSegment(&a, &b, context) == ERR_OK && ProjContextPrepare(context) == ERR_OK &&
                         ProjContextPositionPoint(context, &r) == ERR_OK;
    EXPECT_TRUE(dropped) << "at (" << x << ", " << y << ")";
    if (!dropped || TposIsValid(&r) == 0) return TahScanNode{-std::numeric_limits<double>::infinity(), {x, y, 0}};
    return TahScanNode{r.toolPosition.z, r.contactPoint};
  }
};

// A closed rectangle's trace at the level, counter-clockwise.
void AppendRect(double x0, double y0, double x1, double y1, TraceListNode_t** list) {
  Trace_t* t = nullptr;
  for (const Vec3_t& p : {Vec3_t{x0, y0, kLevel}, Vec3_t{x1, y0, kLevel}, Vec3_t{x1, y1, kLevel},
                          Vec3_t{x0, y1, kLevel}, Vec3_t{x0, y0, kLevel}})
    ASSERT_EQ(TraceAddPoint(&p, &t), ERR_OK);
  ASSERT_EQ(TraceListAppend(t, list), ERR_OK);
}

bool InsideAny(const std::vector<const Trace_t*>& traces, double x, double y) {
  const Vec3_t v{x, y, 0};
  bool inside = false;
  for (const Trace_t* t : traces) {
    int32_t state = TRACE_NEST_OUTSIDE;
    EXPECT_EQ(TraceContainsPoint(&v, t, &state), ERR_OK);
    if (state != TRACE_NEST_OUTSIDE) inside = !inside;
  }
  return inside;
}

struct SlotCase {
  const char* name;
  double length;    // the channel's
  double regionTo;  // the level's region covers the slot up to this y; 0: none
  double aboveTo;   // the level above's covers it up to this y; 0: no level above
  // The stretch of the axis the pockets added must cover, and where no
  // vertex of theirs may lie past (y).
  double from, to, past;
};

TEST(TahScanAddSmallPockets, ASlotNarrowerThanTheCellsIsFoundWithinItsBounds) {
  // The middle of the cell the channel's second half starts in, where the
  // drop that cell makes first lies: a region over the slot up past it,
  // the channel ending before the cell does, holds it.
  const double middle = kGridY0 + 3.5 * kSpacing, step = kSpacing / 8;
  const SlotCase cases[] = {
      {"alone", 2.0, 0, 0, kNear + 0.1, kNear + 1.9, kNear + 2.0 + kTol},
      {"past a region over its first part", 1.38, middle + 0.1, 0, middle + 0.1 + step + 0.01, kNear + 1.37,
       kNear + 1.38 + kTol},
      {"cut where the level above stops", 2.0, 0, kNear + 1.2, kNear + 0.1, kNear + 1.19 - step, kNear + 1.2 + 2 * kTol},
      {"short, cut where the level above stops", 0.4, 0, kNear + 0.25, kNear + 0.05, kNear + 0.24 - step,
       kNear + 0.25 + 2 * kTol},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    SlotScene scene(c.length);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    TraceListOwner stock, regions, above;
    AppendRect(0, 0, 40, 30, &stock.list);
    if (c.regionTo > 0) AppendRect(kCx - 3, kNear - 1, kCx + 3, c.regionTo, &regions.list);
    if (c.aboveTo > 0) AppendRect(kCx - 3, kNear - 1, kCx + 3, c.aboveTo, &above.list);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const int32_t before = regions.list != nullptr ? TraceListCount(regions.list) : 0;
    int32_t added = 0;
    ASSERT_EQ(TahScanAddSmallPockets(scene.grid, kLevel, kTahPocketDownToLevel, stock.list, above.list, scene.context, &regions.list, &added),
              ERR_OK);
    ASSERT_GE(added, 1);
    std::vector<const Trace_t*> pockets;
    const TraceListNode_t* n = regions.list;
    for (int32_t k = 0; k < before; ++k) n = TraceListNext(n);
    for (int32_t k = 0; k < added; ++k, n = TraceListNext(n)) pockets.push_back(n->trace);
    for (double y = c.from; y <= c.to + 1e-9; y += step / 4)
      EXPECT_TRUE(InsideAny(pockets, kCx, y)) << "the axis at y " << y << " lies in no pocket added";
    double most = -std::numeric_limits<double>::infinity();
    for (const Trace_t* t : pockets) {
      const RingNode_t* v = t->nodes;
      do {
        most = std::max(most, TraceNodeVertex(v)->y);
        v = RingNodeNext(v);
      } while (v != t->nodes);
    }
    EXPECT_LE(most, c.past) << "a pocket added reaches past " << c.past;
  }
}

}  // namespace

// Level contours closed along a region's boundary, the wall test beside a
// loop's start, and passes tested by projecting them onto the part: raised
// boundary runs drop their pass, passes the tool never reaches go.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/bslist.h"
#include "regions/TAHContainment.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_height_part.h"
#include "trace/traceMeasure.h"
#include "trace/tracePredicates.h"

namespace {

// ProjSetupFree takes the address of the pointer, so it gets that of the parameter s; the
// unique_ptr's own copy is left alone.
struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;

// A vertex short enough for brace lists. The tables below set flags to TRACE_VF_MARK for vertices
// on boundary runs and to 1 for ordinary ones.
struct P {
  double x, y, z;
  int32_t flags;
};

// The caller owns the trace returned: the tests either hand it to a List, which frees it, or call
// RingDestroy themselves.
Trace_t* Path(std::vector<P> pts) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const P& q : pts) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, Vec3_t{q.x, q.y, q.z});
    v.flags = q.flags;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// A plate at z 0 with a block 3 high over [0, 10] x [-10, 10]; a ball of
// radius 2, tolerances 0.01 (trim length 0.1, wall step 0.01).
struct Scene {
  // Members are destroyed in reverse order, so setup, which was built on geom's raw pointer, is
  // freed before geom. Keep geom declared first.
  meshtest::GeomPtr geom = parts::SteppedBlock();
  SetupPtr setup;
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  Scene() {
    ProjSetup_t* raw = nullptr;
    // The tool is released into the call and Scene does not free it afterwards, whereas the part
    // is lent by get() and stays owned by geom.
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, toolpart::Ball(4).release(), geom.get(), &raw),
              ERR_OK);
    setup.reset(raw);
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &positions), ERR_OK);
    EXPECT_EQ(ProjContextCreate(setup.get(), nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);
  }
  // The context was created from both the setup and the positions array, so it goes first; setup
  // and geom follow once this body has ended.
  ~Scene() {
    ProjContextFree(&context);
    ArrayFree(positions);
  }
};

// Owns the traces given to it. Functions under test receive the address of l, since they may drop
// the head or leave the list empty, and the destructor frees whatever remains.
struct List {
  TraceListNode_t* l = nullptr;
  explicit List(std::vector<Trace_t*> traces) {
    for (Trace_t* t : traces) EXPECT_EQ(TraceListAppend(t, &l), ERR_OK);
  }
  ~List() { TraceFreeList(&l); }
  int Count() const { return l == nullptr ? 0 : BsListCount(l); }
};

// A region node over a square (counter-clockwise) at z 0.
struct Square {
  // The nest is built over the traces of this list, so the list has to outlive it: the destructor
  // body frees node before the member traces is destroyed.
  List traces;
  TraceNestNode_t* node = nullptr;
  Square(double x0, double y0, double x1, double y1)
      : traces({Path({{x0, y0, 0, 1}, {x1, y0, 0, 1}, {x1, y1, 0, 1}, {x0, y1, 0, 1}, {x0, y0, 0, 1}})}) {
    EXPECT_EQ(TraceNestFromList(traces.l, &node), ERR_OK);
  }
  ~Square() { TraceNestFree(&node); }
};

// The side tested depends on the direction of travel. From (0, -5) to (0, -8) the way runs towards
// -y, so left is +x, onto the block with its top at 3: level 3 gives 1 and level 3.5 gives 0. From
// (-5, -5) to (-5, 5) left is -x, over the plate at 0, so level 3 gives 0 and level 0 gives 1.
TEST(TahContainmentWallAtStart, ToolSteppedOffTheStartToTheLeft) {
  Scene sc;
  const struct {
    const char* what;
    P a, b;
    double level;
    bool context;
    int32_t want;
  } cases[] = {
      {"left of the way is the block top", {0, -5, 0, 1}, {0, -8, 0, 1}, 3, true, 1},
      {"block top below a higher level", {0, -5, 0, 1}, {0, -8, 0, 1}, 3.5, true, 0},
      {"left of the way is the plate", {-5, -5, 0, 1}, {-5, 5, 0, 1}, 3, true, 0},
      {"plate at its own level", {-5, -5, 0, 1}, {-5, 5, 0, 1}, 0, true, 1},
      {"no context", {0, -5, 0, 1}, {0, -8, 0, 1}, 3, false, 0},
  };
  for (const auto& c : cases) {
    Trace_t* t = Path({c.a, c.b});
    // Starts at -1, which is neither answer, so a call that leaves out unwritten fails the check,
    // also where 0 is expected.
    int32_t out = -1;
    TahContainmentWallAtStart(c.level, t, c.context ? sc.context : nullptr, sc.positions, &out);
    EXPECT_EQ(out, c.want) << c.what;
    RingDestroy(&t);
  }
  int32_t out = -1;
  TahContainmentWallAtStart(0, nullptr, sc.context, sc.positions, &out);
  EXPECT_EQ(out, 0);
}

TEST(TahContainmentCloseAlongNode, ContoursClosedAlongTheRegion) {
  Scene sc;
  // A contour line across the square [-15, -5] x [-5, 5]: its inside piece
  // and one half of the boundary make the loop.
  {
    Square r(-15, -5, -5, 5);
    // The line enters at x -15 and leaves at x -5, cutting the 10 x 10 square at half its height,
    // so the loop encloses 10 * 5 = 50 whichever half is taken.
    List passes({Path({{-20, 0, 0, 1}, {0, 0, 0, 1}})});
    ASSERT_EQ(TahContainmentCloseAlongNode(0, r.node, sc.context, sc.positions, &passes.l), ERR_OK);
    ASSERT_EQ(passes.Count(), 1);
    Trace_t* loop = passes.l->trace;
    EXPECT_TRUE(TraceIsClosedXY(loop));
    double area = 0;
    ASSERT_EQ(TraceArea(loop, &area), ERR_OK);
    EXPECT_NEAR(std::fabs(area), 50, 1e-6);
    int pass = 0, boundary = 0;
    RingNode_t* first = RingFirstNode(loop);
    // The ring is circular: n becomes null once the next node would be the first again, so each
    // vertex is counted once.
    for (RingNode_t* n = first; n != nullptr;) {
      const TraceVertex_t* v = TraceNodeVertex(n);
      // The pass ran from x -20 to 0, so these bounds show that its ends outside the square were
      // cut off.
      EXPECT_GE(v->x, -15 - 1e-9);
      EXPECT_LE(v->x, -5 + 1e-9);
      ((v->flags & TRACE_VF_MARK) != 0 ? boundary : pass)++;
      n = RingNodeNext(n) == first ? nullptr : RingNodeNext(n);
    }
    EXPECT_GT(pass, 0);
    EXPECT_GT(boundary, 0);
  }
  // No pass reaches the region: the boundary alone makes a loop, kept where
  // the tool stepped off its start stands on material at the level.
  const struct {
    const char* what;
    double level;
    bool context;
    int want;
  } cases[] = {
      {"plate at the level", 0, true, 1},
      {"plate below the level", 1, true, 0},
      {"no context", 0, false, 0},
  };
  for (const auto& c : cases) {
    Square r(-15, -5, -5, 5);
    // This pass lies 45 or more to the right of the square, so a kept loop is the whole boundary,
    // with area 100. The boundary starts at (-15, -5) towards +x, which puts its left side over
    // the plate inside the square.
    List passes({Path({{40, 0, c.level, 1}, {50, 0, c.level, 1}})});
    ASSERT_EQ(TahContainmentCloseAlongNode(c.level, r.node, c.context ? sc.context : nullptr, sc.positions,
                                           &passes.l),
              ERR_OK)
        << c.what;
    // Must stop the test on a mismatch, as the lines below dereference the list head.
    ASSERT_EQ(passes.Count(), c.want) << c.what;
    if (c.want == 1) {
      EXPECT_TRUE(TraceIsClosedXY(passes.l->trace));
      double area = 0;
      ASSERT_EQ(TraceArea(passes.l->trace, &area), ERR_OK);
      EXPECT_NEAR(std::fabs(area), 100, 1e-6);
    }
  }
  Square r(-15, -5, -5, 5);
  // The same region and level kept a boundary loop above, where the list held a distant pass; with
  // an empty list nothing is added.
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(TahContainmentCloseAlongNode(0, r.node, sc.context, sc.positions, &none), ERR_OK);
  EXPECT_EQ(none, nullptr);
}

// A pass is dropped for its marked runs, where projection lifts the tool above the level. Over the
// block the tool rises to 3, which is above level 0 but below level 4. The short run spans at most
// 0.1 + 0.05 = 0.15 between its unmarked neighbours, less than two trims of 0.1, so it is kept
// although it lies on the block.
TEST(TahContainmentDropRaisedPasses, RaisedBoundaryRunsDropTheirPass) {
  Scene sc;
  const int32_t B = TRACE_VF_MARK;
  const struct {
    const char* what;
    std::vector<P> pass;
    double level;
    bool dropped;
  } cases[] = {
      {"boundary run over the block", {{-15, 0, 0, 1}, {-5, 0, 0, 1}, {5, 0, 0, B}, {12, 0, 0, B}}, 0, true},
      {"boundary run over the block, level above it", {{-15, 0, 4, 1}, {-5, 0, 4, 1}, {5, 0, 4, B}, {12, 0, 4, B}}, 4,
       false},
      {"boundary run on the plate", {{-19, 5, 0, B}, {-15, 5, 0, B}, {-15, 8, 0, 1}}, 0, false},
      {"boundary run shorter than two trims", {{4.9, 0, 0, 1}, {5, 0, 0, B}, {5.05, 0, 0, 1}}, 0, false},
      {"no boundary run, over the block", {{-5, 0, 0, 1}, {12, 0, 0, 1}}, 0, false},
      {"closed boundary loop over the block", {{2, -2, 0, B}, {8, -2, 0, B}, {8, 2, 0, B}, {2, -2, 0, B}}, 0, true},
  };
  for (const auto& c : cases) {
    // The second pass has no marked vertex and lies on the plate, so it survives every case. It
    // also keeps the list from becoming empty, so the head read below exists.
    List passes({Path(c.pass), Path({{-18, -18, c.level, 1}, {-17, -18, c.level, 1}})});
    ASSERT_EQ(TahContainmentDropRaisedPasses(nullptr, c.level, sc.setup.get(), &passes.l), ERR_OK) << c.what;
    ASSERT_EQ(passes.Count(), c.dropped ? 1 : 2) << c.what;
    // The untouched companion pass stays, after the one tested.
    EXPECT_EQ(TraceFirstVertex(passes.l->trace)->x, c.dropped ? -18 : c.pass[0].x) << c.what;
  }
  // A missing setup is reported as an error, unlike the missing context in the tests above, which
  // simply yields no wall.
  List passes({Path({{0, 0, 0, B}, {1, 0, 0, B}})});
  EXPECT_EQ(TahContainmentDropRaisedPasses(nullptr, 0, nullptr, &passes.l), ERR_BAD_ARG);
}

TEST(TahContainmentKeepProjected, PassesTheToolNeverReachesGo) {
  Scene sc;
  // One pass over the part, one wholly off it, and one that starts on the plate at x 19 and runs
  // off to 30. Touching the part somewhere is enough to be kept, and the survivors stay in their
  // order.
  List passes({Path({{-5, 0, 0, 1}, {5, 0, 0, 1}}), Path({{100, 100, 0, 1}, {110, 100, 0, 1}}),
               Path({{19, 0, 0, 1}, {30, 0, 0, 1}})});
  ASSERT_EQ(TahContainmentKeepProjected(nullptr, sc.setup.get(), &passes.l), ERR_OK);
  ASSERT_EQ(passes.Count(), 2);
  EXPECT_EQ(TraceFirstVertex(passes.l->trace)->x, -5);
  EXPECT_EQ(TraceFirstVertex(TraceListNext(passes.l)->trace)->x, 19);  // reaches the plate's edge
}

TEST(TahContainmentCollectPosition, AppendsCopies) {
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(TposResult_t), &ring), ERR_OK);
  TposResult_t p;
  TposReset(&p);
  p.toolPosition = Vec3_t{1, 2, 3};
  ASSERT_EQ(TahContainmentCollectPosition(ring, &p), ERR_OK);
  // Changing p between the two calls shows that the ring stores values: the first entry must still
  // read 1 while the second reads 7.
  p.toolPosition.x = 7;
  ASSERT_EQ(TahContainmentCollectPosition(ring, &p), ERR_OK);
  ASSERT_EQ(RingCount(ring), 2);
  EXPECT_EQ(static_cast<TposResult_t*>(RingDataAt(ring, 0))->toolPosition.x, 1);
  EXPECT_EQ(static_cast<TposResult_t*>(RingDataAt(ring, 1))->toolPosition.x, 7);
  EXPECT_EQ(TahContainmentCollectPosition(nullptr, &p), ERR_BAD_ARG);
  RingDestroy(&ring);
}

}  // namespace

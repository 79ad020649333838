// The wave-front opening at the root of a square pocket: where the spiral
// starts, the contact it ends at, the root circle and the link to the first
// front, start points near, far and behind an island, and that the opening
// is made once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/geomath.h"
#include "base/ring.h"
#include "regions/TRACEPocketing.h"
#include "strategies/TAHHolePocket.h"
#include "strategies/TAWaveFront.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"
#include "trace/tracegraph.h"
#include "trace/tracenest.h"

namespace {

constexpr double kWoTol = 0.01;

// A 40 x 40 pocket whose root lies at its centre with clearance 20, with an
// optional square island on the left.
struct WoPocket {
  TraceNestNode_t* top = nullptr;
  OwnedTraceList walls;
  TaWaveFrontWalls_t* index = nullptr;
  TraceGraphNode_t root{};
  TaWaveFrontStep_t step{};
  TraceListListNode_t* groups = nullptr;

  explicit WoPocket(bool island) {
    EXPECT_EQ(TracePocketingNodeCreate(pocketshapes::Rectangle(0, 0, 40, 40), &top), ERR_OK);
    EXPECT_EQ(TraceListAppend(top->boundary, &walls.l), ERR_OK);
    if (island) {
      TraceNestNode_t* child = nullptr;
      EXPECT_EQ(TracePocketingNodeCreate(pocketshapes::ClockwiseSquare(8, 16, 12, 24), &child), ERR_OK);
      BsListAppendTyped(child, &top->children);
      EXPECT_EQ(TraceListAppend(child->boundary, &walls.l), ERR_OK);
    }
    EXPECT_EQ(TaWaveFrontWallsFromNest(top, &index), ERR_OK);
    root.x = 20;
    root.y = 20;
    root.mark = -1;
    step.from = &root;
    step.fromClearance = 20;
  }
  ~WoPocket() {
    TraceListListFree(&groups);
    TaWaveFrontWallsFree(&index);
    // The list borrows the nest's traces.
    TraceListNode_t* n = walls.l;
    if (n != nullptr) {
      do {
        n->trace = nullptr;
        n = TraceListNext(n);
      } while (n != walls.l);
    }
    TraceNestFreeAll(&top);
  }
  std::vector<const TraceListNode_t*> Passes() const {
    std::vector<const TraceListNode_t*> out;
    if (groups == nullptr || groups->traces == nullptr) return out;
    const TraceListNode_t* p = groups->traces;
    do {
      out.push_back(p);
      p = TraceListNext(p);
    } while (p != groups->traces);
    return out;
  }
};

Vec3_t WoStart(const TraceListNode_t* p) { return TraceVertexPos(TraceFirstVertex(p->trace)); }
Vec3_t WoEnd(const TraceListNode_t* p) { return TraceVertexPos(TraceLastVertex(p->trace)); }

TEST(WaveFrontOpening, SpiralStartAndEndWithoutStartPoints) {
  const struct {
    const char* name;
    double stepover;
    double startRadius;
  } cases[] = {
      {"stepover well below the clearance", 2, 2},
      {"stepover above the clearance less five tolerances", 19.96, 10},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    WoPocket pocket(false);
    ASSERT_EQ(TaWaveFrontOpening(kWoTol, 0, -2, t.stepover, nullptr, pocket.top, pocket.walls.l, pocket.index,
                                 &pocket.step, nullptr, &pocket.groups),
              ERR_OK);
    EXPECT_EQ(pocket.root.mark, 1);
    const auto passes = pocket.Passes();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0]->segmentCode, PATH_SEG_SPIRAL);
    // No front yet: the spiral runs from (20 + h, 20) out to (40, 20).
    const Vec3_t s = WoStart(passes[0]);
    EXPECT_NEAR(s.x, 20 + t.startRadius, 1e-9);
    EXPECT_NEAR(s.y, 20, 1e-9);
    EXPECT_EQ(s.z, -2);
    EXPECT_NEAR(geo::DistXY(WoEnd(passes[0]), Vec3_t{40, 20, 0}), 0, kWoTol);
    double r = 0;
    Vec3_t c{};
    ASSERT_NE(TraceAsCircle(passes[1]->trace, &r, &c), 0);
    EXPECT_NEAR(r, 20, 1e-9);
    EXPECT_NEAR(geo::DistXY(WoStart(passes[1]), Vec3_t{40, 20, 0}), 0, 1e-9);
    // Made once.
    ASSERT_EQ(TaWaveFrontOpening(kWoTol, 0, -2, t.stepover, nullptr, pocket.top, pocket.walls.l, pocket.index,
                                 &pocket.step, nullptr, &pocket.groups),
              ERR_OK);
    EXPECT_EQ(pocket.Passes().size(), 2u);
  }
}

TEST(WaveFrontOpening, EndsAtTheContactNearestTheFirstFrontAndLinksToIt) {
  WoPocket pocket(false);
  Trace_t* front = PolylineTrace({{24, 0, 0}, {30, 6, 0}});
  TraceListNode_t* node = nullptr;
  ASSERT_EQ(TraceListNodeCreate(front, &node), ERR_OK);
  ASSERT_EQ(TraceListGroupAppend(&node, &pocket.groups), ERR_OK);
  ASSERT_EQ(TaWaveFrontOpening(kWoTol, 0, 0, 2, nullptr, pocket.top, pocket.walls.l, pocket.index, &pocket.step,
                               nullptr, &pocket.groups),
            ERR_OK);
  const auto passes = pocket.Passes();
  ASSERT_EQ(passes.size(), 4u);
  EXPECT_EQ(passes[0]->segmentCode, PATH_SEG_SPIRAL);
  // The contact of the root circle nearest to (24, 0) is (20, 0).
  EXPECT_NEAR(geo::DistXY(WoStart(passes[0]), Vec3_t{20, 18, 0}), 0, 1e-9);
  EXPECT_NEAR(geo::DistXY(WoEnd(passes[0]), Vec3_t{20, 0, 0}), 0, kWoTol);
  EXPECT_NEAR(geo::DistXY(WoStart(passes[1]), Vec3_t{20, 0, 0}), 0, 1e-9);
  // The link along the bottom wall, then the front.
  EXPECT_NEAR(geo::DistXY(WoStart(passes[2]), Vec3_t{20, 0, 0}), 0, 1e-9);
  EXPECT_NEAR(geo::DistXY(WoEnd(passes[2]), Vec3_t{24, 0, 0}), 0, 1e-9);
  EXPECT_EQ(passes[3]->trace, front);
}

TEST(WaveFrontOpening, StartPoints) {
  const struct {
    const char* name;
    bool island;
    Vec3_t start;
    int kind;  // 0 ignored (spiral first), 1 small circle first, 2 lead-in of fronts first
  } cases[] = {
      {"within one stepover of the root", false, {21, 20, 0}, 1},
      {"far from the root", false, {5, 20, 0}, 2},
      {"behind an island", true, {4, 20, 0}, 0},
      {"outside the pocket", false, {50, 20, 0}, 0},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    WoPocket pocket(t.island);
    OwnedTraceList starts;
    ASSERT_EQ(TraceListAppend(PolylineTrace({t.start}), &starts.l), ERR_OK);
    ASSERT_EQ(TaWaveFrontOpening(kWoTol, 0, 0, 2, nullptr, pocket.top, pocket.walls.l, pocket.index, &pocket.step,
                                 starts.l, &pocket.groups),
              ERR_OK);
    const auto passes = pocket.Passes();
    ASSERT_GE(passes.size(), 2u);
    // The root's spiral: the last one (a lead-in of fronts opens with a
    // spiral of its own).
    const TraceListNode_t* spiral = nullptr;
    for (const TraceListNode_t* p : passes) {
      if (p->segmentCode == PATH_SEG_SPIRAL) spiral = p;
    }
    ASSERT_NE(spiral, nullptr);
    if (t.kind == 0) {
      EXPECT_EQ(passes[0], spiral);
      EXPECT_NEAR(geo::DistXY(WoStart(spiral), Vec3_t{22, 20, 0}), 0, 1e-9);
    } else if (t.kind == 1) {
      double r = 0;
      Vec3_t c{};
      ASSERT_NE(TraceAsCircle(passes[0]->trace, &r, &c), 0);
      EXPECT_NEAR(r, 2, 1e-9);
      EXPECT_NEAR(geo::DistXY(c, t.start), 0, 1e-9);
      // Then the line parallel to the start's line to the root, onto the spiral's start.
      EXPECT_NEAR(geo::DistXY(WoEnd(passes[1]), WoStart(spiral)), 0, 1e-9);
      EXPECT_NEAR(geo::DistXY(WoStart(spiral), Vec3_t{20, 20, 0}), 2, 1e-9);
    } else {
      EXPECT_NE(passes[0], spiral);
      EXPECT_LE(geo::DistXY(WoStart(passes[0]), t.start), 2 + 1e-6);
      // The root's spiral starts one stepover short of the root or nearer.
      EXPECT_LE(geo::DistXY(WoStart(spiral), Vec3_t{20, 20, 0}), 2 + kWoTol);
      // The spiral starts where the lead-in ends.
      const TraceListNode_t* before = TraceListPrev(spiral);
      EXPECT_NEAR(geo::DistXY(WoEnd(before), WoStart(spiral)), 0, 1e-9);
    }
  }
}

TEST(WaveFrontOpening, BadInput) {
  WoPocket pocket(false);
  const double nan = std::nan("");
  EXPECT_EQ(TaWaveFrontOpening(kWoTol, 0, 0, nan, nullptr, pocket.top, pocket.walls.l, pocket.index, &pocket.step,
                               nullptr, &pocket.groups),
            ERR_BAD_ARG);
  EXPECT_EQ(TaWaveFrontOpening(kWoTol, 0, 0, 2, &nan, pocket.top, pocket.walls.l, pocket.index, &pocket.step,
                               nullptr, &pocket.groups),
            ERR_BAD_ARG);
  EXPECT_EQ(pocket.groups, nullptr);
  EXPECT_EQ(pocket.root.mark, -1);
  // Not the first root: nothing.
  pocket.root.mark = 0;
  EXPECT_EQ(TaWaveFrontOpening(kWoTol, 0, 0, 2, nullptr, pocket.top, pocket.walls.l, pocket.index, &pocket.step,
                               nullptr, &pocket.groups),
            ERR_OK);
  EXPECT_EQ(pocket.groups, nullptr);
  EXPECT_EQ(TaWaveFrontOpening(kWoTol, 0, 0, 2, nullptr, pocket.top, pocket.walls.l, pocket.index, nullptr, nullptr,
                               &pocket.groups),
            ERR_OK);
  EXPECT_EQ(pocket.groups, nullptr);
}

}  // namespace

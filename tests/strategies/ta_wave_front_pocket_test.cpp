// Wave-front pocketing of whole regions: tool-centre regions of the shapes
// users pocket handed to WaveFrontPocket and its passes judged as the tool
// runs them (no centre outside the region, nothing the tool reaches left).
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/ring.h"
#include "regions/TRACEPocketing.h"
#include "strategies/TAWaveFront.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/pocket_shapes.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kWpTol = 0.01;

// A region tree of one outline with its islands, freed with its traces and
// groups.
struct WpTree {
  TraceNestNode_t* top = nullptr;
  explicit WpTree(Trace_t* outline) { EXPECT_EQ(TracePocketingNodeCreate(outline, &top), ERR_OK); }
  void AddIsland(Trace_t* island) {
    TraceNestNode_t* child = nullptr;
    EXPECT_EQ(TracePocketingNodeCreate(island, &child), ERR_OK);
    BsListAppendTyped(child, &top->children);
  }
  ~WpTree() { TraceNestFreeAll(&top); }
  int Passes() const {
    int n = 0;
    const TraceListListNode_t* g = top->traceLists;
    if (g == nullptr) return 0;
    do {
      const TraceListNode_t* p = g->traces;
      if (p != nullptr) {
        do {
          ++n;
          p = TraceListNext(p);
        } while (p != g->traces);
      }
      g = static_cast<const TraceListListNode_t*>(g->next);
    } while (g != top->traceLists);
    return n;
  }
};

TEST(WaveFrontPocket, RectangleIsClearedInsideItsWalls) {
  WpTree tree(pocketshapes::Rectangle(0, 0, 100, 40));
  const double r = 5, s = 3;
  ASSERT_EQ(WaveFrontPocket(kWpTol, -2.0, 1, 1, s, nullptr, nullptr, tree.top), ERR_OK);
  EXPECT_GT(tree.Passes(), 0);
  const pocketjudge::Verdict v = pocketjudge::Judge(tree.top, r, kWpTol, 0.25);
  EXPECT_EQ(v.centresOutside(), 0) << v.deepestOutside;
  EXPECT_EQ(v.uncoveredInside, 0);
  EXPECT_LE(v.largestSpike, 2 * s);
  printf("passes %d uncovered %d spike %g\n", tree.Passes(), v.uncovered, v.largestSpike);
}

}  // namespace

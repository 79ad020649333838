// Level contours oriented against the material, judged by the brute-force
// drop of the positioning tests (every triangle, edge and vertex by the
// tool's profile; no solver of the kernel), and stacked across levels.
#include "strategies/TAHScanNest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "base/tol.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "strategies/internal/NestAcross.h"
#include "tests/support/level_contour_scene.h"
#include "tests/support/mesh_fixtures.h"
#include "trace/traceMeasure.h"

namespace {

using OrientPts = std::vector<Vec3_t>;

Trace_t* OrientTrace(const OrientPts& pts) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const Vec3_t& p : pts) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, p);
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// A closed rectangle at height z, counter-clockwise unless asked otherwise.
Trace_t* OrientRect(double x0, double y0, double x1, double y1, double z, bool clockwise = false) {
  OrientPts p = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}};
  if (clockwise) p = {{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}, {x0, y0, z}};
  return OrientTrace(p);
}

double OrientChordTol() {
  double tol = 0.0;
  EXPECT_EQ(TolGet(TOL_SLOT_CHORD, &tol), ERR_OK);
  return tol;
}

struct OrientCase {
  const char* what;
  Trace_t* (*make)();
  int32_t side;  // before any orientation
};

// The waterlines of the ball at tip height 1: 2 off the boss, 2 inside the
// pocket's walls; given both ways round.
Trace_t* BossCcw() { return OrientRect(-2, -12, 12, 12, 1); }
Trace_t* BossCw() { return OrientRect(-2, -12, 12, 12, 1, true); }
Trace_t* PocketCcw() { return OrientRect(22, -6, 32, 6, 1); }
Trace_t* PocketCw() { return OrientRect(22, -6, 32, 6, 1, true); }
// 0.02 off the waterline: inside the raised half-width only.
Trace_t* NearWall() { return OrientTrace({{-2.02, 8, 1}, {-2.02, -8, 1}}); }
// The true waterline round the boss: quarter circles of radius 2 about its
// corners, each given by its arc point.
Trace_t* BossArcs() {
  const double d = std::sqrt(2.0);
  Trace_t* t = OrientTrace({{0, -12, 1}, {10, -12, 1}, {10 + d, -10 - d, 1}, {12, -10, 1}, {12, 10, 1},
                            {10 + d, 10 + d, 1}, {10, 12, 1}, {0, 12, 1}, {-d, 10 + d, 1}, {-2, 10, 1},
                            {-2, -10, 1}, {-d, -10 - d, 1}, {0, -12, 1}});
  const int arcPoints[] = {2, 5, 8, 11};
  RingNode_t* n = t->nodes;
  for (int i = 0, k = 0; i < 12; ++i, n = RingNodeNext(n))
    if (k < 4 && i == arcPoints[k]) {
      TraceNodeVertex(n)->flags = TRACE_VF_ARC;
      ++k;
    }
  return t;
}
Trace_t* Plateau() { return OrientRect(3, -5, 7, 5, 3); }
Trace_t* Vertical() { return OrientTrace({{-2, 0, 0}, {-2, 0, 1}, {-2, 0, 2}}); }
Trace_t* OneVertex() { return OrientTrace({{-2, 0, 1}}); }
Trace_t* Repeated() { return OrientTrace({{-2, 5, 1}, {-2, 5, 1}, {-2, -5, 1}, {-2, -5, 1}}); }

TEST(TahScanOrientTraces, MaterialOnTheRightAfterMode0OnTheLeftAfterMode1) {
  levelscene::Scene scene;
  const OrientCase cases[] = {
      {"boss, counter-clockwise", BossCcw, -1},
      {"boss, clockwise", BossCw, 1},
      {"boss with round corners (arcs)", BossArcs, -1},
      {"pocket, counter-clockwise", PocketCcw, 1},
      {"pocket, clockwise", PocketCw, -1},
      {"a wall 0.02 off, half-width raised", NearWall, -1},
      {"plateau", Plateau, 0},
      {"all vertical", Vertical, 0},
      {"one vertex", OneVertex, 0},
      {"repeated vertices", Repeated, -1},
  };
  const double probe = 3 * OrientChordTol();
  ASSERT_EQ(probe, 0.03);
  for (const OrientCase& c : cases) {
    Trace_t* t = c.make();
    int32_t side = 7;
    ASSERT_EQ(TahScanTraceSideTest(0.0, scene.context, scene.positions, t, &side), ERR_OK) << c.what;
    EXPECT_EQ(side, c.side) << c.what;
    RingDestroy(&t);
    for (int32_t mode : {0, 1}) {
      TraceListNode_t* list = nullptr;
      Trace_t* oriented = c.make();
      const std::vector<Vec3_t> before = [&] {
        std::vector<Vec3_t> v;
        const RingNode_t* n = oriented->nodes;
        do {
          v.push_back(TraceVertexPos(TraceNodeVertex(n)));
          n = RingNodeNext(n);
        } while (n != oriented->nodes);
        return v;
      }();
      ASSERT_EQ(TraceListAppend(oriented, &list), ERR_OK);
      ASSERT_EQ(TahScanOrientTraces(mode, 0.0, scene.positions, scene.context, list), ERR_OK) << c.what;
      const int decided = scene.ExpectMaterialSide(oriented, probe, mode == 0, c.what + std::string(" mode ") +
                                                                                   std::to_string(mode));
      if (c.side != 0) {
        EXPECT_GT(decided, 0) << c.what;
      }
      // Reversed exactly when the side test or the mode says so.
      const bool reversed = (c.side == -1) != (mode == 1);
      const Vec3_t first = TraceVertexPos(TraceFirstVertex(oriented));
      const Vec3_t want = reversed ? before.back() : before.front();
      EXPECT_EQ(first.x, want.x) << c.what << " mode " << mode;
      EXPECT_EQ(first.y, want.y) << c.what << " mode " << mode;
      EXPECT_EQ(first.z, want.z) << c.what << " mode " << mode;
      TraceFreeList(&list);
    }
  }
}

// ---- Stacks across levels ---------------------------------------------------------------

Trace_t* NestSq(double half, double z) { return OrientRect(-half, -half, half, half, z); }

TraceNestNode_t* NestNodeOf(Trace_t* t) {
  auto* n = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  EXPECT_NE(n, nullptr);
  n->next = n->prev = n;
  n->boundary = t;
  return n;
}

struct NestCase {
  const char* what;
  std::vector<double> upper;  // half sides of concentric squares
  std::vector<double> lower;
  // For each lower square: the index of the upper one it hangs under, or -1.
  std::vector<int> parent;
};

TEST(TahScanNestContours, EachLowerContourUnderTheNearestContinuation) {
  const NestCase cases[] = {
      {"between two rings, nearer the outer", {5, 2}, {4}, {0}},
      {"between two rings, nearer the inner", {5, 2}, {2.5}, {1}},
      {"the same outline", {5}, {5}, {0}},
      {"an overhang: the lower contains the upper", {2}, {4}, {0}},
      {"two lower rings, one upper: the nearer in area stays", {5}, {4.5, 3}, {0, -1}},
      {"a lower ring between", {5}, {4, 3}, {0, -1}},
  };
  for (const NestCase& c : cases) {
    std::vector<Trace_t*> traces;
    TraceNestNode_t *upper = nullptr, *lower = nullptr;
    std::vector<TraceNestNode_t*> uppers, lowers;
    for (double h : c.upper) {
      traces.push_back(NestSq(h, 2));
      uppers.push_back(NestNodeOf(traces.back()));
      BsListAppendTyped(uppers.back(), &upper);
    }
    for (double h : c.lower) {
      traces.push_back(NestSq(h, 1));
      lowers.push_back(NestNodeOf(traces.back()));
      BsListAppendTyped(lowers.back(), &lower);
    }
    ASSERT_EQ(TahScanNestContours(&lower, &upper), ERR_OK) << c.what;
    for (size_t i = 0; i < lowers.size(); ++i) {
      if (c.parent[i] < 0) {
        bool inLower = false;
        if (lower != nullptr) {
          TraceNestNode_t* n = lower;
          do {
            inLower = inLower || n == lowers[i];
            n = TraceNestNext(n);
          } while (n != lower);
        }
        EXPECT_TRUE(inLower) << c.what << " lower " << i;
      } else {
        EXPECT_EQ(uppers[c.parent[i]]->children, lowers[i]) << c.what << " lower " << i;
      }
    }
    for (TraceNestNode_t* u : uppers) {
      if (u->children != nullptr) {
        EXPECT_EQ(BsListCount(u->children), 1) << c.what;
      }
    }
    TraceNestFree(&upper);
    TraceNestFree(&lower);
    for (Trace_t* t : traces) RingDestroy(&t);
  }
  TraceNestNode_t* none = nullptr;
  EXPECT_EQ(TahScanNestContours(nullptr, &none), ERR_EMPTY);
  EXPECT_EQ(TahScanNestContours(&none, &none), ERR_OK);
}

// A ring of levels, each with the given squares (half sides) and open
// pieces.
TahLevel_t* NestLevels(const std::vector<std::vector<double>>& squares, const std::vector<int>& openPieces) {
  TahLevel_t* ring = nullptr;
  for (size_t l = 0; l < squares.size(); ++l) {
    const double z = 10.0 - static_cast<double>(l);
    TahLevel_t* level = TahLevelCreate(z);
    EXPECT_NE(level, nullptr);
    BsListAppendTyped(level, &ring);
    for (double h : squares[l]) EXPECT_EQ(TraceListAppend(NestSq(h, z), &level->traces), ERR_OK);
    for (int i = 0; i < openPieces[l]; ++i)
      EXPECT_EQ(TraceListAppend(OrientTrace({{20, 1.0 * i, z}, {25, 1.0 * i, z}}), &level->traces), ERR_OK);
  }
  return ring;
}

int NestChainLength(const TraceNestNode_t* root) {
  int n = 0;
  for (const TraceNestNode_t* c = root; c != nullptr; c = c->children) ++n;
  return n;
}

TEST(TahScanNestAcrossLevels, StacksOfClosedContoursOpenOnesApart) {
  // Three levels of two concentric squares: the inner one shrinks
  // downwards, the outer one grows (an overhang); open pieces on the first
  // and last level.
  TahLevel_t* levels = NestLevels({{5, 20}, {4.5, 21}, {4, 22}}, {2, 0, 1});
  TraceNestNode_t *nest = nullptr, *open = nullptr;
  ASSERT_EQ(TahScanNestAcrossLevels(levels, &nest, &open), ERR_OK);
  ASSERT_NE(nest, nullptr);
  // Two stacks: 5 holds 4.5 holds 4; 20 holds 21 holds 22.
  ASSERT_EQ(BsListCount(nest), 2);
  EXPECT_EQ(NestChainLength(nest), 3);
  EXPECT_EQ(NestChainLength(TraceNestNext(nest)), 3);
  double area = 0.0;
  ASSERT_EQ(TraceArea(nest->children->children->boundary, &area), ERR_OK);
  EXPECT_NEAR(area, 64.0, 1e-9);
  ASSERT_EQ(TraceArea(TraceNestNext(nest)->children->children->boundary, &area), ERR_OK);
  EXPECT_NEAR(area, 44.0 * 44.0, 1e-9);
  EXPECT_EQ(BsListCount(open), 3);
  // The open pieces left their levels; the closed ones stayed.
  EXPECT_EQ(BsListCount(levels->traces), 2);
  EXPECT_EQ(BsListCount(TahLevelNext(levels)->traces), 2);
  // Every stack is a chain; the nest borrows: freeing it leaves the traces.
  int nodes = 0;
  TraceNestNode_t* r = nest;
  do {
    nodes += NestChainLength(r);
    r = TraceNestNext(r);
  } while (r != nest);
  EXPECT_EQ(nodes, 6);
  ASSERT_EQ(TraceNestFree(&nest), ERR_OK);
  ASSERT_EQ(TraceNestFreeWithTraces(&open), ERR_OK);
  EXPECT_EQ(RingCount(levels->traces->trace), 5);
  ASSERT_EQ(TahFreeLevels(&levels), ERR_OK);
}

TEST(TahScanNestAcrossLevels, ShrinkingSquaresMakeOneChain) {
  TahLevel_t* levels = NestLevels({{5}, {4}, {3}, {}, {2}}, {0, 0, 0, 0, 0});
  TraceNestNode_t *nest = nullptr, *open = nullptr;
  ASSERT_EQ(TahScanNestAcrossLevels(levels, &nest, &open), ERR_OK);
  EXPECT_EQ(open, nullptr);
  // The empty level ends the stack: the last square is a root of its own.
  ASSERT_EQ(BsListCount(nest), 2);
  EXPECT_EQ(NestChainLength(nest), 3);
  EXPECT_EQ(nest->boundary, levels->traces->trace);
  EXPECT_EQ(NestChainLength(TraceNestNext(nest)), 1);
  ASSERT_EQ(TraceNestFree(&nest), ERR_OK);
  // Every contour nested, open ones too.
  TahLevel_t* mixed = NestLevels({{5}, {4}}, {0, 1});
  ASSERT_EQ(TahScanNestLevelsAll(mixed, &nest), ERR_OK);
  int all = 0;
  TraceNestNode_t* r = nest;
  do {
    all += NestChainLength(r);
    r = TraceNestNext(r);
  } while (r != nest);
  EXPECT_EQ(all, 3);
  ASSERT_EQ(TraceNestFree(&nest), ERR_OK);
  EXPECT_EQ(BsListCount(TahLevelNext(mixed)->traces), 2);
  EXPECT_EQ(TahScanNestAcrossLevels(nullptr, &nest, &open), ERR_EMPTY);
  EXPECT_EQ(TahScanNestLevelsAll(mixed, nullptr), ERR_EMPTY);
  ASSERT_EQ(TahFreeLevels(&mixed), ERR_OK);
  ASSERT_EQ(TahFreeLevels(&levels), ERR_OK);
}


// Makes nest nodes as the stacking does, and none from the failAt-th on.
struct StackFailingMaker {
  int made;
  int failAt;
};

TraceNestNode_t* StackMakeOrFail(void* context) {
  auto* m = static_cast<StackFailingMaker*>(context);
  if (++m->made >= m->failAt) return nullptr;
  auto* n = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  if (n != nullptr) bslist_links::LinkSelf(n);
  return n;
}

// The boundaries of every node of the nest, children included.
void StackBoundaries(const TraceNestNode_t* ring, std::vector<const Trace_t*>* out) {
  if (ring == nullptr) return;
  const TraceNestNode_t* n = ring;
  do {
    out->push_back(n->boundary);
    StackBoundaries(n->children, out);
    n = TraceNestNext(n);
  } while (n != ring);
}

std::vector<const Trace_t*> StackLevelTraces(TahLevel_t* levels) {
  std::vector<const Trace_t*> out;
  TahLevel_t* l = levels;
  do {
    if (TraceListNode_t* t = l->traces; t != nullptr) do {
        out.push_back(t->trace);
        t = TraceListNext(t);
      } while (t != l->traces);
    l = TahLevelNext(l);
  } while (l != levels);
  return out;
}

TEST(TahScanNestAcrossLevels, AFailedNodeLosesNoContourAndLeaksNothing) {
  for (const bool all : {false, true}) {
    for (int failAt = 1;; ++failAt) {
      TahLevel_t* levels = NestLevels({{5, 20}, {4.5, 21}, {4, 22}}, {2, 0, 1});
      const std::vector<const Trace_t*> before = StackLevelTraces(levels);
      ASSERT_EQ(before.size(), 9u);
      TraceNestNode_t *nest = nullptr, *open = nullptr;
      StackFailingMaker maker{0, failAt};
      const ErrorKind rc = TahScanNestAcrossWith(StackMakeOrFail, &maker, all, levels, &nest, all ? nullptr : &open);
      // Every contour is still in its level or owned by an open node, once.
      std::vector<const Trace_t*> owned = StackLevelTraces(levels), borrowed;
      StackBoundaries(open, &owned);
      EXPECT_EQ(std::multiset<const Trace_t*>(owned.begin(), owned.end()),
                std::multiset<const Trace_t*>(before.begin(), before.end()))
          << "all " << all << ", failing at node " << failAt;
      // The stacks only borrow contours the levels still hold.
      StackBoundaries(nest, &borrowed);
      const std::vector<const Trace_t*> held = StackLevelTraces(levels);
      const std::set<const Trace_t*> inLevels(held.begin(), held.end());
      for (const Trace_t* t : borrowed) EXPECT_EQ(inLevels.count(t), 1u) << "all " << all << ", node " << failAt;
      ASSERT_EQ(TraceNestFree(&nest), ERR_OK);
      ASSERT_EQ(TraceNestFreeWithTraces(&open), ERR_OK);
      ASSERT_EQ(TahFreeLevels(&levels), ERR_OK);
      if (rc == ERR_OK) {
        // Every node the run needs was made: the stacks are whole.
        EXPECT_EQ(borrowed.size(), all ? 9u : 6u) << "all " << all;
        EXPECT_GT(failAt, 9) << "all " << all;
        break;
      }
      EXPECT_EQ(rc, ERR_NO_MEMORY) << "all " << all << ", node " << failAt;
      ASSERT_LT(failAt, 100);
    }
  }
}

}  // namespace

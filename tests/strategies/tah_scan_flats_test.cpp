// Flat floors of horizontal finishing cleared inside a finishing contour:
// pocketed blocks with islands (fixed and drawn at random, islands closer
// to each other than the tool is wide) cut with a flat end mill, judged by
// the pocket judge's raster over the tool-centre region made with Clipper
// from the part's boxes, and by the exact heights of the boxed part; the
// holes taken from the neighbouring levels, the height limits, free edges,
// the inside test and bad input.
#include "strategies/TAHScanFlats.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "regions/RegionNodes.h"
#include "regions/TAH.h"
#include "regions/TRACEPocketing.h"
#include "strategies/TAHScanOutput.h"
#include "tests/support/cancel_monitor.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/tool_height_part.h"
#include "tests/support/zrough_prism_parts.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kTol = 0.01;
constexpr double kRadius = 2.0;
constexpr double kStepover = 2.5;
constexpr double kChord = kTol / 4;
// The floor of the pocketed blocks and the level just above it.
constexpr double kFloor = 5.0;
constexpr double kLevel = 5.5;

Trace_t* TraceOfPath(const ClipperLib::Path& path, double z) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (size_t k = 0; k <= path.size(); ++k) {
    const ClipperLib::IntPoint& q = path[k % path.size()];
    TraceVertex_t v{};
    v.x = static_cast<double>(q.X) / kClipperScale;
    v.y = static_cast<double>(q.Y) / kClipperScale;
    v.z = z;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

ClipperLib::Path RectPath(double x0, double y0, double x1, double y1) {
  return {ClipperPoint(x0, y0), ClipperPoint(x1, y0), ClipperPoint(x1, y1), ClipperPoint(x0, y1)};
}

// The tool-centre region of the pocket's floor: the pocket shrunk by the
// radius, the islands (every box standing on the floor inside the pocket)
// grown by it and joined where they meet.
struct FloorRegion {
  ClipperLib::Path outer;
  ClipperLib::Paths islands;
};

FloorRegion FloorOf(const prismparts::PrismPart& part) {
  FloorRegion f;
  f.outer = RectPath(10 + kRadius, 10 + kRadius, 70 - kRadius, 50 - kRadius);
  ClipperLib::Paths rects;
  for (const prismparts::Prism& b : part.prisms)
    if (b.z0 >= kFloor - 1e-9 && b.x0 > 10 && b.x1 < 70 && b.y0 > 10 && b.y1 < 50)
      rects.push_back(RectPath(b.x0, b.y0, b.x1, b.y1));
  ClipperLib::Paths grown = pocketjudge::Offset(rects, kRadius, kChord);
  ClipperLib::SimplifyPolygons(grown, f.islands, ClipperLib::pftNonZero);
  return f;
}

struct Part {
  prismparts::PrismPart part;
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  explicit Part(prismparts::PrismPart p) : part(std::move(p)), geom(prismparts::Geometry(part)) {
    MToolPtr tool = toolpart::Flat(2 * kRadius);
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, tool.release(), geom.get(), &setup), ERR_OK);
  }
  ~Part() { ProjSetupFree(&setup); }
  int32_t Meshes() const { return RingCount(geom->meshes); }
};

struct Levels {
  TahLevel_t* ring = nullptr;
  explicit Levels(const std::vector<double>& zs) {
    for (double z : zs) BsListAppendTyped(TahLevelCreate(z), &ring);
  }
  ~Levels() { TahFreeLevels(&ring); }
  TahLevel_t* At(int i) const {
    TahLevel_t* l = ring;
    for (int k = 0; k < i; ++k) l = TahLevelNext(l);
    return l;
  }
};

// The contour node of the pocket at the level (its trace owned by it).
struct ContourNode {
  TraceNestNode_t* ring = nullptr;
  explicit ContourNode(Trace_t* t) {
    TraceListNode_t* l = nullptr;
    EXPECT_EQ(TraceListAppend(t, &l), ERR_OK);
    EXPECT_EQ(TraceNestFromList(l, &ring), ERR_OK);
    // The node keeps the trace; the list node goes.
    l->trace = nullptr;
    TraceFreeList(&l);
  }
  ~ContourNode() { TraceNestFreeAll(&ring); }
};

void AddIslands(const ClipperLib::Paths& islands, double z, TahLevel_t* level) {
  for (const ClipperLib::Path& p : islands) {
    ClipperLib::Path cw = p;
    if (ClipperLib::Orientation(cw)) ClipperLib::ReversePath(cw);
    ASSERT_EQ(TraceListAppend(TraceOfPath(cw, z), &level->traces), ERR_OK);
  }
}

// Every point of every pass: on the floor at the tool's height there, or on
// the contour at its level; never below the part's boxes.
struct PassPoints {
  int onFloor = 0, onContour = 0, elsewhere = 0, gouges = 0;
  double highest = -HUGE_VAL;
};

PassPoints ReadPasses(const prismparts::PrismPart& part, const ClipperLib::Path& outer,
                      const TraceNestNode_t* node) {
  PassPoints pp;
  const ClipperLib::Paths contour{outer};
  for (const TraceListListNode_t* g : RegionCircleNodes(const_cast<TraceListListNode_t*>(node->traceLists)))
    for (TraceListNode_t* p : RegionCircleNodes(g->traces)) {
      const RingNode_t* first = RingFirstNode(p->trace);
      for (const RingNode_t* n : RegionCircleNodes(const_cast<RingNode_t*>(first))) {
        const TraceVertex_t* v = TraceNodeVertex(n);
        pp.highest = std::max(pp.highest, v->z);
        // The tool narrowed and lifted by the tolerance meets nothing.
        const Vec3_t lifted{v->x, v->y, v->z + kTol};
        if (prismparts::ToolClearance(part, kRadius - kTol, lifted) <= 0) ++pp.gouges;
        if (std::fabs(v->z - kFloor) <= kTol) {
          ++pp.onFloor;
        } else if (std::fabs(v->z - kLevel) <= 1e-9 && ClipperDistanceToPaths(v->x, v->y, contour) <= kTol) {
          ++pp.onContour;
        } else {
          ++pp.elsewhere;
        }
      }
    }
  return pp;
}

// The floor's passes judged as the pocket judge judges a pocket: the region
// is the tool-centre region, the passes those hung on the contour's node.
pocketjudge::Verdict JudgeFloor(const FloorRegion& f, TraceNestNode_t* node) {
  TraceNestNode_t* region = nullptr;
  TraceListNode_t* traces = nullptr;
  EXPECT_EQ(TraceListAppend(TraceOfPath(f.outer, kFloor), &traces), ERR_OK);
  for (const ClipperLib::Path& p : f.islands) EXPECT_EQ(TraceListAppend(TraceOfPath(p, kFloor), &traces), ERR_OK);
  EXPECT_EQ(TraceNestFromList(traces, &region), ERR_OK);
  EXPECT_EQ(TraceNestBuild(&region), ERR_OK);
  // The islands' contours are cut as contours of their own.
  TraceListListNode_t* islands = nullptr;
  for (const ClipperLib::Path& p : f.islands) {
    TraceListNode_t* one = nullptr;
    EXPECT_EQ(TraceListAppend(TraceOfPath(p, kLevel), &one), ERR_OK);
    EXPECT_EQ(TraceListGroupAppend(&one, &islands), ERR_OK);
  }
  const std::vector<TraceListListNode_t*> islandGroups = RegionCircleNodes(islands);
  region->traceLists = node->traceLists;
  if (islands != nullptr) BsListAppendListTyped(islands, &region->traceLists);
  const pocketjudge::Verdict v = pocketjudge::Judge(region, kRadius, kTol, 0.05 * kRadius);
  // The island groups go again; the node keeps its own.
  islands = nullptr;
  for (TraceListListNode_t* g : islandGroups) {
    BsListRemoveTyped(g, &region->traceLists);
    BsListAppendTyped(g, &islands);
  }
  region->traceLists = nullptr;
  TraceListListFree(&islands);
  TraceNestFree(&region);
  TraceFreeList(&traces);
  return v;
}

ErrorKind Clear(Part* p, TahLevel_t* levels, TraceNestNode_t* nodes, double top = HUGE_VAL,
                CProgressMonitor* progress = nullptr, int32_t all = 1, int32_t passMode = 0) {
  return TahScanClearFlats(progress, all, passMode, kStepover, kTol, -HUGE_VAL, top, 30.0, p->setup, levels, nullptr,
                           nodes);
}

struct PartCase {
  const char* name;
  int seed;  // -1: the fixed part
  int32_t passMode;
};

// The floor of pocketed blocks cleared around its islands: nothing the
// tool can reach left beyond slivers, no centre nearer a wall or island
// than the radius less the tolerance, every pass point on the floor or on
// the contour, none below the part, the contour replaced by the passes, and
// the part's meshes as they were.
TEST(TahScanFlats, PocketFloorsAroundIslandsClearedWhole) {
  const std::vector<PartCase> cases = {{"fixed", -1, 0}, {"drawn 1", 1, 2}, {"drawn 2", 2, 1},
                                       {"drawn 3", 3, 0}, {"drawn 4", 4, 2}};
  const int run = testsupport::JudgeCases(static_cast<int>(cases.size()), 2);
  for (int i = 0; i < run; ++i) {
    const PartCase& c = cases[static_cast<size_t>(i)];
    SCOPED_TRACE(c.name);
    std::mt19937 rng(static_cast<uint32_t>(c.seed));
    Part part(c.seed < 0 ? prismparts::PocketIslandsFixed() : prismparts::PocketIslands(&rng));
    const int32_t meshes = part.Meshes();
    const FloorRegion f = FloorOf(part.part);
    Levels levels({12.0, kLevel, 3.0});
    AddIslands(f.islands, kLevel, levels.At(1));
    ContourNode node(TraceOfPath(f.outer, kLevel));
    ASSERT_EQ(Clear(&part, levels.ring, node.ring, HUGE_VAL, nullptr, 1, c.passMode), ERR_OK);
    EXPECT_EQ(part.Meshes(), meshes);
    ASSERT_NE(node.ring->traceLists, nullptr);
    EXPECT_EQ(node.ring->boundary->tag, kTahScanContourReplaced);
    const PassPoints pp = ReadPasses(part.part, f.outer, node.ring);
    EXPECT_GT(pp.onFloor, 0);
    EXPECT_GT(pp.onContour, 0);
    EXPECT_EQ(pp.elsewhere, 0);
    EXPECT_EQ(pp.gouges, 0);
    const pocketjudge::Verdict v = JudgeFloor(f, node.ring);
    EXPECT_EQ(v.centresOutside(), 0) << "deepest " << v.deepestOutside;
    // Nothing the tool can reach left beyond slivers at the sweep's edge.
    EXPECT_EQ(v.uncoveredInside, 0);
    EXPECT_LE(v.largestSpike, 2 * kTol + 0.1 * kRadius) << v.uncovered << " cells left";
  }
}

// Holes come from the level itself and the levels next to it: an island
// whose contour is found only on the level below is still left alone; a
// floor whose passes would climb above the top limit is not cleared at all.
TEST(TahScanFlats, HolesFromTheNextLevelAndTheTopLimit) {
  Part part(prismparts::PocketIslandsFixed());
  const FloorRegion f = FloorOf(part.part);
  {
    SCOPED_TRACE("islands on the level below");
    Levels levels({12.0, kLevel, 3.0});
    ClipperLib::Paths low;
    for (const ClipperLib::Path& p : f.islands) low.push_back(p);
    AddIslands(low, 3.0, levels.At(2));
    ContourNode node(TraceOfPath(f.outer, kLevel));
    ASSERT_EQ(Clear(&part, levels.ring, node.ring), ERR_OK);
    const PassPoints pp = ReadPasses(part.part, f.outer, node.ring);
    EXPECT_GT(pp.onFloor, 0);
    EXPECT_EQ(pp.elsewhere, 0) << "a pass climbed onto an island";
    EXPECT_EQ(JudgeFloor(f, node.ring).centresOutside(), 0);
  }
  {
    SCOPED_TRACE("islands two levels away are not holes");
    Levels levels({12.0, kLevel, 4.0, 3.0});
    AddIslands(f.islands, 3.0, levels.At(3));
    ContourNode node(TraceOfPath(f.outer, kLevel));
    ASSERT_EQ(Clear(&part, levels.ring, node.ring), ERR_OK);
    const PassPoints pp = ReadPasses(part.part, f.outer, node.ring);
    // The passes ride over the islands' tops.
    EXPECT_GT(pp.elsewhere, 0);
    EXPECT_EQ(pp.gouges, 0);
  }
  {
    SCOPED_TRACE("a contour of the level above along the wall is no hole");
    Levels levels({12.0, kLevel, 3.0});
    ASSERT_EQ(TraceListAppend(TraceOfPath(f.outer, 12.0), &levels.At(0)->traces), ERR_OK);
    AddIslands(f.islands, kLevel, levels.At(1));
    ContourNode node(TraceOfPath(f.outer, kLevel));
    ASSERT_EQ(Clear(&part, levels.ring, node.ring), ERR_OK);
    EXPECT_GT(ReadPasses(part.part, f.outer, node.ring).onFloor, 0);
  }
  // A straight wall's contours at two levels agree within the tolerance
  // only (round corners each level's probes place its own): a few
  // thousandths apart, more than the chord tolerance, they are still the
  // one wall.
  const ClipperLib::Path inside = pocketjudge::Offset({f.outer}, -0.4 * kTol, kChord).front();
  const ClipperLib::Path outside = pocketjudge::Offset({f.outer}, 0.4 * kTol, kChord).front();
  {
    SCOPED_TRACE("a contour of the level above along the wall, a little inside it, is no hole");
    Levels levels({12.0, kLevel, 3.0});
    ASSERT_EQ(TraceListAppend(TraceOfPath(inside, 12.0), &levels.At(0)->traces), ERR_OK);
    AddIslands(f.islands, kLevel, levels.At(1));
    ContourNode node(TraceOfPath(f.outer, kLevel));
    ASSERT_EQ(Clear(&part, levels.ring, node.ring), ERR_OK);
    EXPECT_GT(ReadPasses(part.part, f.outer, node.ring).onFloor, 0);
  }
  {
    SCOPED_TRACE("a contour of the level below along the wall, a little outside it, is a hole");
    Levels levels({12.0, kLevel, 3.0});
    ASSERT_EQ(TraceListAppend(TraceOfPath(outside, 3.0), &levels.At(2)->traces), ERR_OK);
    AddIslands(f.islands, kLevel, levels.At(1));
    ContourNode node(TraceOfPath(f.outer, kLevel));
    ASSERT_EQ(Clear(&part, levels.ring, node.ring), ERR_OK);
    // The floor is cleared from the contour below, not at this level.
    EXPECT_EQ(node.ring->traceLists, nullptr);
    EXPECT_NE(node.ring->boundary->tag, kTahScanContourReplaced);
  }
  {
    SCOPED_TRACE("top limit below the floor");
    Levels levels({12.0, kLevel, 3.0});
    AddIslands(f.islands, kLevel, levels.At(1));
    ContourNode node(TraceOfPath(f.outer, kLevel));
    ASSERT_EQ(Clear(&part, levels.ring, node.ring, kFloor - 0.5), ERR_OK);
    EXPECT_EQ(node.ring->traceLists, nullptr);
    EXPECT_NE(node.ring->boundary->tag, kTahScanContourReplaced);
  }
}

// The pass mode orients the floor's loops: mode 1 every loop against mode
// 0, mode 2 the loops at odd depth turned.
TEST(TahScanFlats, PassModeOrientsTheFloorLoops) {
  Part part(prismparts::PocketIslandsFixed());
  const FloorRegion f = FloorOf(part.part);
  std::vector<std::pair<int, int>> counts;  // counter-clockwise, clockwise
  for (int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    Levels levels({12.0, kLevel, 3.0});
    AddIslands(f.islands, kLevel, levels.At(1));
    ContourNode node(TraceOfPath(f.outer, kLevel));
    ASSERT_EQ(Clear(&part, levels.ring, node.ring, HUGE_VAL, nullptr, 1, mode), ERR_OK);
    int ccw = 0, cw = 0;
    for (TraceListListNode_t* g : RegionCircleNodes(node.ring->traceLists))
      for (TraceListNode_t* p : RegionCircleNodes(g->traces)) {
        const TraceVertex_t* a = TraceFirstVertex(p->trace);
        const TraceVertex_t* b = TraceLastVertex(p->trace);
        if (p->segmentCode != PATH_SEG_CUT || RingCount(p->trace) < 4 || std::fabs(a->z - kFloor) > kTol ||
            std::hypot(a->x - b->x, a->y - b->y) > kTol)
          continue;
        ++(levelparts::SignedArea2(p->trace) > 0 ? ccw : cw);
      }
    EXPECT_GT(ccw + cw, 4);
    counts.push_back({ccw, cw});
  }
  // Mode 1 runs every loop of mode 0 the other way; mode 2 turns some.
  EXPECT_EQ(counts[1].first, counts[0].second);
  EXPECT_EQ(counts[1].second, counts[0].first);
  EXPECT_NE(counts[2], counts[0]);
  EXPECT_NE(counts[2], counts[1]);
}

// A contour with free-edge vertices is cleared only when every contour is
// taken; its children are then not taken either.
TEST(TahScanFlats, FreeEdgeContoursOnlyWhenAllAreTaken) {
  Part part(prismparts::PocketIslandsFixed());
  const FloorRegion f = FloorOf(part.part);
  for (int32_t all : {0, 1}) {
    SCOPED_TRACE(all);
    Levels levels({12.0, kLevel, 3.0});
    AddIslands(f.islands, kLevel, levels.At(1));
    ContourNode node(TraceOfPath(f.outer, kLevel));
    TraceFirstVertex(node.ring->boundary)->flags |= TRACE_VF_KIND2;
    ASSERT_EQ(Clear(&part, levels.ring, node.ring, HUGE_VAL, nullptr, all), ERR_OK);
    EXPECT_EQ(node.ring->traceLists != nullptr, all != 0);
  }
}

// The inside test: a square inside another, one along it, one outside; the
// point beside the candidate on its inner side, or its outer side; wall
// segments skipped.
TEST(TahScanFlats, TraceInsideRegionCases) {
  const ClipperLib::Path big = RectPath(0, 0, 10, 10);
  Trace_t* outer = TraceOfPath(big, 0);
  Box_t box{};
  TraceBox(outer, &box);
  struct Case {
    const char* name;
    ClipperLib::Path candidate;
    int32_t side;
    bool walls;
    int32_t inside;
  };
  const std::vector<Case> cases = {
      {"inside", RectPath(2, 2, 5, 5), 1, false, 1},
      {"inside, outer side", RectPath(2, 2, 5, 5), -1, false, 1},
      {"along the outer", big, 1, false, 1},
      {"along the outer, outer side", big, -1, false, 0},
      {"outside", RectPath(12, 2, 15, 5), 1, false, 0},
      {"crossing box", RectPath(8, 2, 12, 5), 1, false, 0},
      {"all walls", RectPath(2, 2, 5, 5), 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace_t* t = TraceOfPath(c.candidate, 0);
    if (c.walls)
      for (RingNode_t* n : RegionCircleNodes(RingFirstNode(t))) TraceNodeVertex(n)->flags |= TRACE_VF_KIND1;
    int32_t inside = -1;
    ASSERT_EQ(TahScanTraceInsideRegion(kChord, t, outer, &box, &inside, c.side), ERR_OK);
    EXPECT_EQ(inside, c.inside);
    RingDestroy(&t);
  }
  RingDestroy(&outer);
}

// Groups are ordered along the contour, each after the piece of the
// contour that leads to it, and the last piece runs to the contour's end:
// the pieces together are the whole contour.
TEST(TahScanFlats, PassGroupsChainedAlongTheContour) {
  Trace_t* outer = TraceOfPath(RectPath(0, 0, 10, 10), 0);
  TraceListListNode_t* groups = nullptr;
  // Groups starting near (10, 5) and near (5, 0), given out of order.
  for (const Vec3_t& s : {Vec3_t{9, 5, 0}, Vec3_t{5, 1, 0}}) {
    const Vec3_t e{s.x - 1, s.y + 1, 0};
    Trace_t* pass = nullptr;
    ASSERT_EQ(TraceLineCreate(&s, &e, &pass), ERR_OK);
    // Each pass in a group of its own.
    ASSERT_EQ(TracePocketingAddPass(1, PATH_SEG_CUT, pass, nullptr, &groups), ERR_OK);
  }
  ASSERT_EQ(TahScanChainPassGroups(outer, &groups), ERR_OK);
  std::vector<Vec3_t> joins;
  double pieces = 0;
  for (TraceListListNode_t* g : RegionCircleNodes(groups)) {
    const Trace_t* piece = g->traces->trace;
    const TraceVertex_t* end = TraceLastVertex(piece);
    joins.push_back(Vec3_t{end->x, end->y, 0});
    for (TraceListNode_t* p : RegionCircleNodes(g->traces)) {
      const TraceVertex_t* a = TraceFirstVertex(p->trace);
      const TraceVertex_t* b = TraceLastVertex(p->trace);
      const bool onOuter = (std::fabs(a->y) < 1e-9 || std::fabs(a->x - 10) < 1e-9 || std::fabs(a->y - 10) < 1e-9 ||
                            std::fabs(a->x) < 1e-9) &&
                           (std::fabs(b->y) < 1e-9 || std::fabs(b->x - 10) < 1e-9 || std::fabs(b->y - 10) < 1e-9 ||
                            std::fabs(b->x) < 1e-9);
      if (!onOuter) continue;
      double len = 0;
      ASSERT_EQ(TraceLength(p->trace, &len), ERR_OK);
      pieces += len;
    }
  }
  ASSERT_EQ(joins.size(), 2u);
  EXPECT_NEAR(joins[0].x, 5, 1e-9);
  EXPECT_NEAR(joins[0].y, 0, 1e-9);
  EXPECT_NEAR(joins[1].x, 10, 1e-9);
  EXPECT_NEAR(joins[1].y, 5, 1e-9);
  EXPECT_NEAR(pieces, 40, 1e-6);
  TraceListListFree(&groups);
  RingDestroy(&outer);
}

// Bad input refused before anything is built; cancel at every query gives
// ERR_CANCELLED with nothing leaked and the meshes as they were.
TEST(TahScanFlats, BadInputAndCancel) {
  Part part(prismparts::PocketIslandsFixed());
  const FloorRegion f = FloorOf(part.part);
  Levels levels({12.0, kLevel, 3.0});
  AddIslands(f.islands, kLevel, levels.At(1));
  ContourNode node(TraceOfPath(f.outer, kLevel));
  for (double stepover : {0.0, 1e-7, std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(TahScanClearFlats(nullptr, 1, 0, stepover, kTol, -HUGE_VAL, HUGE_VAL, 30, part.setup, levels.ring,
                                nullptr, node.ring),
              ERR_BAD_ARG)
        << stepover;
  EXPECT_EQ(TahScanClearFlats(nullptr, 1, 0, kStepover, std::nan(""), -HUGE_VAL, HUGE_VAL, 30, part.setup,
                              levels.ring, nullptr, node.ring),
            ERR_BAD_ARG);
  EXPECT_EQ(TahScanClearFlats(nullptr, 1, 0, kStepover, kTol, -HUGE_VAL, HUGE_VAL, 30, nullptr, levels.ring, nullptr,
                              node.ring),
            ERR_BAD_ARG);
  EXPECT_EQ(Clear(&part, levels.ring, nullptr), ERR_OK);
  EXPECT_EQ(node.ring->traceLists, nullptr);
  const int32_t meshes = part.Meshes();
  // The queries of one whole run, then a cancel at each of them (every
  // JudgeStride-th under the sanitizers).
  int queries = 0;
  {
    ContourNode fresh(TraceOfPath(f.outer, kLevel));
    testsupport::CancelAfter counting(1 << 30);
    ASSERT_EQ(Clear(&part, levels.ring, fresh.ring, HUGE_VAL, &counting), ERR_OK);
    queries = counting.calls;
  }
  EXPECT_GT(queries, 2);
  for (int after = 0; after < queries; after += testsupport::JudgeStride()) {
    SCOPED_TRACE(after);
    ContourNode fresh(TraceOfPath(f.outer, kLevel));
    testsupport::CancelAfter cancel(after);
    EXPECT_EQ(Clear(&part, levels.ring, fresh.ring, HUGE_VAL, &cancel), ERR_CANCELLED);
    EXPECT_EQ(fresh.ring->traceLists, nullptr);
    EXPECT_NE(fresh.ring->boundary->tag, kTahScanContourReplaced);
    EXPECT_EQ(part.Meshes(), meshes);
  }
}

}  // namespace

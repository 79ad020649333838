// The pocket operation's rules: the pattern dispatch of one level (type 62
// always wave fronts, codes outside 0 to 5 no passes, the two paths of the
// offset loops), the start links (near points, points outside, links
// across an island, regions inside islands one level down), and the
// drivers' edge cases: avoid regions and start points only, the finishing
// step and allowance, finishing on the last level, the by-level order, a
// cancelling monitor and settings that are not numbers, with the caller's
// blocks and region list as they were.
#include "strategies/Path2AxisPocket.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "cls/MopRecord.h"
#include "operations/Mop.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "regions/TAHCutPattern.h"
#include "regions/TAHNest.h"
#include "regions/TRACEPocketing.h"
#include "strategies/Path3Axis.h"
#include "strategies/TRACEPocketCornerCleanup.h"
#include "strategies/TRACEPocketSpiral.h"
#include "tests/support/clipper_util.h"
#include "tests/support/cls_records.h"
#include "tests/support/pattern_passes.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/traceRegions.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

namespace {

constexpr double kPkTol = 0.01;

Trace_t* PkRect(double x0, double y0, double x1, double y1, double z = 0.0) {
  return PolylineTrace({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}});
}
Trace_t* PkHole(double x0, double y0, double x1, double y1, double z = 0.0) {
  return PolylineTrace({{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}, {x0, y0, z}});
}

// A pocket job: blocks as a user leaves them and a document with its
// MOTION/START command.
struct PkJob {
  MToolPtr tool;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  TraceListNode_t* regions = nullptr;
  ClsDocument_t* doc = nullptr;
  ProjSetup_t* setup = nullptr;
  PkJob() {
    MillSize s;
    s.diameter = 10.0;
    tool = MakeMill(s);
    global.intol = kPkTol;
    global.outol = kPkTol;
    global.stock = 0.3;
    global.stepType = 2;
    global.stepPercentDia = 50.0;
    global.stepDownDist = 2.0;
    global.roughDepth = 6.0;
    global.orderingSwitch = 1;
    MopSetPocketPattern(&global, kPocketPatternOffset);
    engage.engageType = 4;
    engage.retractType = 4;
    clearance.mode = 3;
    clearance.absoluteZ = 20.0;
    EXPECT_EQ(ClsCreate(&doc), ERR_OK);
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  }
  ~PkJob() {
    TraceFreeList(&regions);
    ClsDestroy(&doc);
    ProjSetupFree(&setup);
  }
  PkJob(const PkJob&) = delete;
  PkJob& operator=(const PkJob&) = delete;
  void Add(Trace_t* t, int32_t flags = 0) {
    ASSERT_EQ(TraceListAppend(t, &regions), ERR_OK);
    TraceListPrev(regions)->regionFlags = flags;
  }
  ErrorKind Run(CProgressMonitor* monitor = nullptr, int32_t type = kPath2AxisPocketType) {
    return Path2AxisPocketMachine(monitor, type, nullptr, nullptr, nullptr, tool.get(), &global, &engage, &clearance,
                                  &setup, &regions, nullptr, doc);
  }
  ErrorKind RunFinish(CProgressMonitor* monitor = nullptr) {
    return Path2AxisPocketFinishMachine(monitor, nullptr, nullptr, nullptr, tool.get(), &global, &engage, &clearance,
                                        &setup, regions, nullptr, doc);
  }
};

// The z of the first point below -1.5 after each ZLEVEL marker (one entry
// per marker, NaN for a level without one): the height the level cuts at.
std::vector<double> PkLevelHeights(const ClsDocument_t* doc) {
  std::vector<double> out;
  bool open = false;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_MARKER && r->marker == CLS_MK_ZLEVEL) {
      out.push_back(std::numeric_limits<double>::quiet_NaN());
      open = true;
    } else if (open && ClsIsLinearType(r->type) != 0 && std::isnan(out.back()) && ClsMovePoint(r)->z < -1.5) {
      out.back() = ClsMovePoint(r)->z;
    }
  }
  return out;
}

// The region list as the caller holds it: count and flags.
std::vector<int32_t> PkFlags(const TraceListNode_t* list) {
  std::vector<int32_t> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(n->regionFlags);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

// ---- One level ------------------------------------------------------------------

// A level of the rectangle 0..100 x 0..60 with a square island, at z -2.
struct PkLevel {
  TahLevel_t* level = nullptr;
  MToolPtr tool;
  PkLevel() {
    MillSize s;
    s.diameter = 10.0;
    tool = MakeMill(s);
    level = TahLevelCreate(-2.0);
    EXPECT_NE(level, nullptr);
    EXPECT_EQ(TraceListAppend(PkRect(0, 0, 100, 60, -2), &level->traces), ERR_OK);
    EXPECT_EQ(TraceListAppend(PkHole(40, 20, 60, 40, -2), &level->traces), ERR_OK);
    EXPECT_EQ(TahNestWrapLevel(level), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&level->regions), ERR_OK);
  }
  ~PkLevel() {
    TraceNestNode_t* n = level->regions;
    if (n != nullptr) {
      do {
        TraceListListFree(&n->traceLists);
        n = TraceNestNext(n);
      } while (n != level->regions);
    }
    TahFreeLevels(&level);
  }
  PkLevel(const PkLevel&) = delete;
  PkLevel& operator=(const PkLevel&) = delete;
  ErrorKind Passes(MopGlobalParams_t* global, int32_t type = kPath2AxisPocketType,
                   const TraceListNode_t* starts = nullptr) {
    double offset = 0.0;
    const EntryExit_t record{};
    return Path2AxisPocketLevelPasses(nullptr, type, 1, kPkTol / 2, -2.0, 5.0, 5.0, 20.0, 0.0, 0.3, global, nullptr,
                                      nullptr, tool.get(), &record, nullptr, &offset, starts, level);
  }
};

// The passes of every group of the ring's first node, as point runs.
std::vector<std::vector<Vec3_t>> PkGroupPasses(const TraceNestNode_t* node) {
  std::vector<std::vector<Vec3_t>> out;
  if (node == nullptr || node->traceLists == nullptr) return out;
  const TraceListListNode_t* g = node->traceLists;
  do {
    const TraceListNode_t* p = g->traces;
    if (p != nullptr) {
      do {
        out.emplace_back();
        if (p->trace != nullptr && p->trace->nodes != nullptr) {
          const RingNode_t* v = p->trace->nodes;
          do {
            out.back().push_back(TraceVertexPos(TraceNodeVertex(v)));
            v = static_cast<const RingNode_t*>(v->next);
          } while (v != p->trace->nodes);
        }
        p = TraceListNext(p);
      } while (p != g->traces);
    }
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != node->traceLists);
  return out;
}

MopGlobalParams_t PkLevelGlobal(int32_t pattern) {
  MopGlobalParams_t g{};
  g.intol = kPkTol;
  g.outol = kPkTol;
  MopSetPocketPattern(&g, pattern);
  return g;
}

TEST(Path2AxisPocketLevel, PatternDispatchAndTheBlocksPatternCode) {
  const struct {
    const char* what;
    int32_t type;
    int32_t pattern;
    bool passes;
    int32_t codeAfter;
  } cases[] = {
      {"lines", kPath2AxisPocketType, 0, true, 0},
      {"offset loops", kPath2AxisPocketType, 1, true, 1},
      {"spiral", kPath2AxisPocketType, 2, true, 2},
      {"radial", kPath2AxisPocketType, 3, true, 3},
      {"spiral laps", kPath2AxisPocketType, 4, true, 4},
      {"wave fronts", kPath2AxisPocketType, 5, true, 5},
      {"type 62 with lines asked for cuts wave fronts", kPath2AxisPocketWaveType, 0, true, 5},
      {"code 6: no passes, success", kPath2AxisPocketType, 6, false, 6},
      {"code -1: no passes, success", kPath2AxisPocketType, -1, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PkLevel lv;
    MopGlobalParams_t g = PkLevelGlobal(c.pattern);
    ASSERT_EQ(lv.Passes(&g, c.type), ERR_OK);
    EXPECT_EQ(MopPocketPattern(&g), c.codeAfter);
    ASSERT_NE(lv.level->regions, nullptr);
    EXPECT_EQ(!PkGroupPasses(lv.level->regions).empty(), c.passes);
    // The level's traces are the tool-centre boundaries now: the outline
    // 5.3 in from the wall.
    Box_t box{};
    ASSERT_EQ(TraceListBox(lv.level->traces, &box), ERR_OK);
    EXPECT_NEAR(box.min[0], 5.3, 1e-6);
    EXPECT_NEAR(box.max[1], 54.7, 1e-6);
  }
  PkLevel lv;
  MopGlobalParams_t g = PkLevelGlobal(1);
  double offset = 0.0;
  EXPECT_EQ(Path2AxisPocketLevelPasses(nullptr, kPath2AxisPocketType, 1, kPkTol / 2, -2.0, 5.0, 5.0, 20.0, 0.0, 0.3,
                                       &g, nullptr, nullptr, lv.tool.get(), nullptr, nullptr, &offset, nullptr,
                                       nullptr),
            ERR_EMPTY);
}

TEST(Path2AxisPocketLevel, OffsetLoopsLinkByTheTreeOrByTheCleanUpPath) {
  // Kind 0 and link option 0: the loops linked by the tree linker; any
  // other kind or link option: the corner clean-up path, whose nested step
  // and depth-first linker always run. Each is rebuilt here from the same
  // calls and compared pass for pass.
  const struct {
    int32_t kind;
    int32_t link;
    bool treeLinker;
  } cases[] = {{0, 0, true}, {1, 0, false}, {2, 0, false}, {0, 1, false}, {7, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.link);
    PkLevel lv;
    MopGlobalParams_t g = PkLevelGlobal(kPocketPatternOffset);
    g.cornerCleanupKind = c.kind;
    MopSetLinkOption(&g, c.link);
    ASSERT_EQ(lv.Passes(&g), ERR_OK);
    const auto got = PkGroupPasses(lv.level->regions);

    PkLevel ref;
    TraceListNode_t* centres = nullptr;
    ASSERT_EQ(TahCutPatternOffsetTree(0, -2.0, kPkTol / 2, 5.0, kPkTol / 2, 0.3, 0.0, ref.tool.get(),
                                      ref.level->regions, nullptr, &centres),
              ERR_OK);
    TraceNestFree(&ref.level->regions);
    TraceFreeList(&ref.level->traces);
    ref.level->traces = centres;
    ASSERT_EQ(TahNestWrapLevel(ref.level), ERR_OK);
    ASSERT_EQ(TraceNestBuild(&ref.level->regions), ERR_OK);
    TraceNestNode_t* tree = ref.level->regions;
    const double small = kPkTol / 2 * 0.1;
    ASSERT_EQ(TahCutPatternPocketTree(0, 0, 5.0, 0, 0, 5.0, kPkTol / 2, &small, nullptr, tree), ERR_OK);
    ASSERT_EQ(TracePocketingOrientTree(1, 0, tree), ERR_OK);
    if (c.treeLinker) {
      ASSERT_EQ(TracePocketingLinkTree(1, 0, 5.0, 0, tree), ERR_OK);
    } else {
      if (c.kind == 1) {
        ASSERT_EQ(TracePocketCornerCleanupTree(kPkTol / 2, 5.0, 5.0, tree), ERR_OK);
      }
      if (c.kind >= 2) {
        ASSERT_EQ(TracePocketCornerCleanupPassesTree(kPkTol / 2, 5.0, 5.0, tree), ERR_OK);
      }
      ASSERT_EQ(TracePocketCornerCleanupNested(kPkTol / 2, tree), ERR_OK);
      ASSERT_EQ(TracePocketingLinkCleanTree(0, 0, c.link, kPkTol / 2, 5.0, tree), ERR_OK);
    }
    const auto want = PkGroupPasses(tree);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_FALSE(got.empty());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), want[i].size()) << i;
      for (size_t k = 0; k < got[i].size(); ++k) {
        EXPECT_NEAR(got[i][k].x, want[i][k].x, 1e-12);
        EXPECT_NEAR(got[i][k].y, want[i][k].y, 1e-12);
      }
    }
  }
}

// How far from a pass a tool of corner radius `corner` (of the radius)
// cuts the floor to within the scallop the stepover leaves and the
// tolerance: the whole radius for a flat end.
double FloorReachOf(double radius, double corner, double step, double tol) {
  if (corner <= 0) return radius;
  const double flat = radius - corner, half = std::max(0.0, step / 2 - flat);
  const double scallop = corner - std::sqrt(corner * corner - half * half);
  const double rise = corner - std::min(corner, scallop + tol);
  return flat + std::sqrt(corner * corner - rise * rise);
}

// With the residual pass asked, the pocket is cleared wherever the tool
// reaches: in a square pocket holding a grid of small islands, whose loops
// meet the loops of the walls and of each other farther apart than the
// tool's width, the discs along every pass of the level cover the
// tool-centre region grown by their radius (less the tolerance; Clipper),
// for the offset loops with and without the corner clean-up and for the
// spiral laps. The discs are the tool's for a flat end; for a ball or a
// bull nose, those within which the floor is cut to the scallop of the
// stepover: loops farther apart than the stepover leave a ridge higher
// than that long before they are the tool's width apart. And so for the
// wave fronts of a flat end in the pocket without its islands, whose
// opening spiral starts a stepover off the root: the tool enters there,
// and the middle round the root is cut by a spiral from the root out to
// that start.
TEST(Path2AxisPocketLevel, TheResidualPassLeavesNothingTheToolReaches) {
  constexpr double kRadius = 5.0, kStep = 7.5, kSpacing = 18.0, kSide = 1.0;
  const struct {
    const char* what;
    int32_t pattern;
    int32_t kind;
    double corner;
    bool islands = true;
  } cases[] = {
      {"offset loops", kPocketPatternOffset, 0, 0.0},
      {"offset loops, corner clean-up passes", kPocketPatternOffset, 2, 0.0},
      {"spiral laps", kPocketPatternSpiralLaps, 0, 0.0},
      {"offset loops, ball", kPocketPatternOffset, 0, kRadius},
      {"offset loops, corner clean-up passes, ball", kPocketPatternOffset, 2, kRadius},
      {"spiral laps, ball", kPocketPatternSpiralLaps, 0, kRadius},
      {"offset loops, bull nose", kPocketPatternOffset, 0, 2.0},
      {"wave fronts, no islands", kPocketPatternWaveFront, 0, 0.0, false},
  };
  // A stepover of one and a half radii: the loops the islands join run
  // apart from the offsets of the loops before them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double disc = FloorReachOf(kRadius, c.corner, kStep, kPkTol);
    TahLevel_t* level = TahLevelCreate(-2.0);
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(TraceListAppend(PkRect(0, 0, 4 * kSpacing, 3 * kSpacing, -2), &level->traces), ERR_OK);
    for (int i = 0; i < (c.islands ? 4 : 0); ++i)
      for (int j = 0; j < 3; ++j) {
        const double x = (i + 0.5) * kSpacing, y = (j + 0.5) * kSpacing;
        ASSERT_EQ(TraceListAppend(PkHole(x - kSide / 2, y - kSide / 2, x + kSide / 2, y + kSide / 2, -2),
                                  &level->traces),
                  ERR_OK);
      }
    ASSERT_EQ(TahNestWrapLevel(level), ERR_OK);
    ASSERT_EQ(TraceNestBuild(&level->regions), ERR_OK);
    MillSize size;
    size.diameter = 2 * kRadius;
    size.corner = c.corner;
    MToolPtr tool = MakeMill(size);
    MopGlobalParams_t g = PkLevelGlobal(c.pattern);
    g.lineMode = 1;
    g.cornerCleanupKind = c.kind;
    double offset = 0.0;
    const EntryExit_t record{};
    ASSERT_EQ(Path2AxisPocketLevelPasses(nullptr, kPath2AxisPocketType, 1, kPkTol / 2, -2.0, kRadius, kStep, 20.0,
                                         0.0, 0.3, &g, nullptr, nullptr, tool.get(), &record, nullptr, &offset,
                                         nullptr, level),
              ERR_OK);
    ASSERT_NE(level->regions, nullptr);
    const double chord = kPkTol / 4;
    std::vector<PointRun> runs;
    for (const TraceListNode_t* p : patternpasses::PassNodes(level->regions->traceLists))
      if (p->trace != nullptr && p->trace->nodes != nullptr) runs.push_back(patternpasses::FlatPoints(chord, p->trace));
    ASSERT_FALSE(runs.empty());
    const ClipperLib::Paths reach =
        pocketjudge::Offset(pocketjudge::RegionPaths(level->regions, chord), disc - 2 * kPkTol, chord);
    const ClipperLib::Paths left = pocketjudge::Difference(reach, patternpasses::SweptArea(runs, disc, chord));
    for (const ClipperLib::Path& q : left) {
      double x = 0, y = 0;
      pocketjudge::MeanPoint(q, &x, &y);
      ADD_FAILURE() << "left uncut: " << std::fabs(ClipperLib::Area(q)) / (kClipperScale * kClipperScale)
                    << " at (" << x << ", " << y << ")";
    }
    TraceNestNode_t* n = level->regions;
    do {
      TraceListListFree(&n->traceLists);
      n = TraceNestNext(n);
    } while (n != level->regions);
    TahFreeLevels(&level);
  }
}

// ---- Start links ------------------------------------------------------------------

// The region 0..100 x 0..60 with the island 40..60 x 20..40, one group of
// one pass starting at (80, 30) at z -2.
struct PkStartRegion {
  TraceListNode_t* traces = nullptr;
  TraceNestNode_t* ring = nullptr;
  PkStartRegion() {
    EXPECT_EQ(TraceListAppend(PkRect(0, 0, 100, 60, -2), &traces), ERR_OK);
    EXPECT_EQ(TraceListAppend(PkHole(40, 20, 60, 40, -2), &traces), ERR_OK);
    EXPECT_EQ(TraceNestFromList(traces, &ring), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&ring), ERR_OK);
    Trace_t* pass = PolylineTrace({{80, 30, -2}, {80, 50, -2}, {90, 50, -2}});
    EXPECT_EQ(TracePocketSpiralAddPass(kPkTol, pass, &ring->traceLists), ERR_OK);
    RingDestroy(&pass);
  }
  ~PkStartRegion() {
    TraceNestFree(&ring);
    TraceFreeList(&traces);
  }
  PkStartRegion(const PkStartRegion&) = delete;
  PkStartRegion& operator=(const PkStartRegion&) = delete;
};

TEST(Path2AxisPocketStart, StartLinksByWhereThePointLies) {
  const struct {
    const char* what;
    Vec3_t point;
    size_t passes;  // in the first group afterwards
    bool straight;  // the link is one straight segment from the point
  } cases[] = {
      {"within 1e-6 of the pass start: no link", {80 + 5e-7, 30, 0}, 1, false},
      {"outside every region: ignored", {150, 30, 0}, 1, false},
      {"inside an island: ignored", {50, 30, 0}, 1, false},
      {"a clear line: one straight link", {70, 50, 0}, 2, true},
      {"across the island: a path round it", {20, 30, 0}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PkStartRegion r;
    TraceListNode_t* starts = nullptr;
    ASSERT_EQ(TraceListAppend(PolylineTrace({c.point, {c.point.x + 1, c.point.y, 0}}), &starts), ERR_OK);
    ASSERT_EQ(Path2AxisPocketRegionStartRing(0, starts, r.ring), ERR_OK);
    const auto passes = PkGroupPasses(r.ring);
    if (c.passes != 0) {
      ASSERT_EQ(passes.size(), c.passes);
    }
    if (c.passes == 1) {
      EXPECT_NEAR(passes[0][0].x, 80, 1e-12);
      EXPECT_NEAR(passes[0][0].y, 30, 1e-12);
    } else {
      ASSERT_GE(passes.size(), 2u);
      // The run starts at the point, at the region's height, and reaches the
      // pass start; no point of it inside the island.
      EXPECT_NEAR(passes[0][0].x, c.point.x, 1e-9);
      EXPECT_NEAR(passes[0][0].y, c.point.y, 1e-9);
      EXPECT_NEAR(passes[0][0].z, -2.0, 1e-12);
      const Vec3_t& end = passes[passes.size() - 2].back();
      EXPECT_NEAR(std::hypot(end.x - 80, end.y - 30), 0.0, 1e-6);
      if (c.straight) {
        EXPECT_EQ(passes[0].size(), 2u);
      }
      for (size_t i = 0; i + 1 < passes.size(); ++i) {
        for (const Vec3_t& p : passes[i]) EXPECT_FALSE(p.x > 40 && p.x < 60 && p.y > 20 && p.y < 40);
        for (size_t k = 1; k < passes[i].size(); ++k) {
          // Midpoints too: a straight piece through the island is caught.
          const double mx = (passes[i][k - 1].x + passes[i][k].x) / 2, my = (passes[i][k - 1].y + passes[i][k].y) / 2;
          EXPECT_FALSE(mx > 40 + 1e-9 && mx < 60 - 1e-9 && my > 20 + 1e-9 && my < 40 - 1e-9) << mx << " " << my;
        }
      }
    }
    TraceFreeList(&starts);
  }
}

TEST(Path2AxisPocketStart, RegionsInsideIslandsOneLevelDownOnly) {
  // Outline, island, region inside it, island inside that, region inside
  // that: the first two regions get their start links, the innermost not.
  TraceListNode_t* traces = nullptr;
  ASSERT_EQ(TraceListAppend(PkRect(0, 0, 100, 100), &traces), ERR_OK);
  ASSERT_EQ(TraceListAppend(PkHole(20, 20, 80, 80), &traces), ERR_OK);
  ASSERT_EQ(TraceListAppend(PkRect(30, 30, 70, 70), &traces), ERR_OK);
  ASSERT_EQ(TraceListAppend(PkHole(40, 40, 60, 60), &traces), ERR_OK);
  ASSERT_EQ(TraceListAppend(PkRect(45, 45, 55, 55), &traces), ERR_OK);
  TraceNestNode_t* ring = nullptr;
  ASSERT_EQ(TraceNestFromList(traces, &ring), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&ring), ERR_OK);
  ASSERT_EQ(TraceNestNext(ring), ring);
  TraceNestNode_t* outer = ring;
  ASSERT_NE(outer->children, nullptr);
  TraceNestNode_t* middle = outer->children->children;
  ASSERT_NE(middle, nullptr);
  ASSERT_NE(middle->children, nullptr);
  TraceNestNode_t* inner = middle->children->children;
  ASSERT_NE(inner, nullptr);
  // One pass in each region, and a start point in each.
  const struct {
    TraceNestNode_t* node;
    Vec3_t passStart, start;
  } regions[] = {{outer, {10, 50, 0}, {10, 10, 0}}, {middle, {35, 50, 0}, {35, 35, 0}}, {inner, {50, 48, 0}, {50, 52, 0}}};
  TraceListNode_t* starts = nullptr;
  for (const auto& r : regions) {
    Trace_t* pass = PolylineTrace({r.passStart, {r.passStart.x, r.passStart.y + 1, 0}});
    ASSERT_EQ(TracePocketSpiralAddPass(kPkTol, pass, &r.node->traceLists), ERR_OK);
    RingDestroy(&pass);
    ASSERT_EQ(TraceListAppend(PolylineTrace({r.start, {r.start.x + 0.5, r.start.y, 0}}), &starts), ERR_OK);
  }
  ASSERT_EQ(Path2AxisPocketRegionStartRing(0, starts, ring), ERR_OK);
  EXPECT_EQ(PkGroupPasses(outer).size(), 2u);
  EXPECT_EQ(PkGroupPasses(middle).size(), 2u);
  EXPECT_EQ(PkGroupPasses(inner).size(), 1u);
  TraceFreeList(&starts);
  TraceNestFree(&ring);
  TraceFreeList(&traces);
}

// ---- Drivers ------------------------------------------------------------------------

// A monitor that cancels at its n-th cancel query.
class PkCancelAt : public CProgressMonitor {
 public:
  explicit PkCancelAt(int n) : n_(n) {}
  int IsCancelled() override { return ++polls_ >= n_ ? 1 : 0; }
  void Start() override { ++starts_; }
  int starts() const { return starts_; }

 private:
  int n_;
  int polls_ = 0;
  int starts_ = 0;
};

TEST(Path2AxisPocketMachine, BadInputFailsWithItsCodeLeavingTheCallersBlocksAndRegions) {
  const struct {
    const char* what;
    void (*change)(PkJob*);
    ErrorKind expected;
  } cases[] = {
      {"only avoid regions and start points",
       [](PkJob* j) {
         TraceFreeList(&j->regions);
         j->Add(PkRect(0, 0, 50, 50), 1);
         j->Add(PolylineTrace({{10, 10, 0}, {11, 10, 0}}), 2);
       },
       ERR_NOTHING_TO_CUT},
      {"an avoid region over the whole pocket", [](PkJob* j) { j->Add(PkRect(-10, -10, 110, 70), 1); },
       ERR_NOTHING_TO_CUT},
      {"tolerance below 1e-6", [](PkJob* j) { j->global.intol = 9e-7; }, ERR_TOL_TOO_SMALL},
      {"cut angle NaN", [](PkJob* j) { j->global.cutAngle = std::numeric_limits<double>::quiet_NaN(); },
       ERR_BAD_ARG},
      {"stock allowance NaN", [](PkJob* j) { j->global.stock = std::numeric_limits<double>::quiet_NaN(); },
       ERR_BAD_ARG},
      {"stepover 1e-9",
       [](PkJob* j) {
         j->global.stepType = 1;
         j->global.stepDist = 1e-9;
       },
       ERR_STEPOVER},
      {"no tool", [](PkJob* j) { j->tool.reset(); }, ERR_BAD_ARG},
      {"no regions and no features", [](PkJob* j) { TraceFreeList(&j->regions); }, ERR_BAD_ARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PkJob job;
    job.Add(PkRect(0, 0, 100, 60));
    job.Add(PolylineTrace({{20, 20, 0}, {21, 20, 0}}), 2);
    c.change(&job);
    const std::vector<int32_t> flags = PkFlags(job.regions);
    const MopGlobalParams_t before = job.global;
    EXPECT_EQ(job.Run(), c.expected);
    EXPECT_EQ(job.doc->records, nullptr);
    EXPECT_EQ(job.engage.engageType, 4);
    EXPECT_EQ(job.engage.retractType, 4);
    EXPECT_EQ(PkFlags(job.regions), flags);
    EXPECT_EQ(std::memcmp(&before, &job.global, sizeof before), 0);
  }
}

TEST(Path2AxisPocketMachine, BadOutlinesAndStepoversAreRefusedByBothDrivers) {
  // A bow-tie outline has no inside to pocket; a stepover wider than the
  // tool leaves ridges between the passes. Both drivers refuse them before
  // anything is written and leave the caller's blocks and list alone.
  const struct {
    const char* what;
    void (*change)(PkJob*);
    ErrorKind expected;
  } cases[] = {
      {"a bow-tie outline",
       [](PkJob* j) {
         TraceFreeList(&j->regions);
         j->Add(PolylineTrace({{0, 0, 0}, {100, 60, 0}, {100, 0, 0}, {0, 60, 0}, {0, 0, 0}}));
       },
       ERR_SELF_INTERSECTING},
      {"a bow-tie island",
       [](PkJob* j) { j->Add(PolylineTrace({{30, 20, 0}, {60, 40, 0}, {60, 20, 0}, {30, 40, 0}, {30, 20, 0}})); },
       ERR_SELF_INTERSECTING},
      {"stepover 300 % of the diameter", [](PkJob* j) { j->global.stepPercentDia = 300.0; }, ERR_STEPOVER},
      {"stepover by distance 1.5 diameters",
       [](PkJob* j) {
         j->global.stepType = 1;
         j->global.stepDist = 15.0;
       },
       ERR_STEPOVER},
  };
  for (const bool finishing : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (finishing ? ", finishing driver" : ", pocket driver"));
      PkJob job;
      job.Add(PkRect(0, 0, 100, 60));
      if (finishing) {
        MopSetFinishingAllowance(&job.global, 0.1);
        job.global.cutType = 1;  // finishing step by distance
        job.global.minSteepLength = 0.1;
      }
      c.change(&job);
      const std::vector<int32_t> flags = PkFlags(job.regions);
      const MopGlobalParams_t before = job.global;
      EXPECT_EQ(finishing ? job.RunFinish() : job.Run(), c.expected);
      EXPECT_EQ(job.doc->records, nullptr);
      EXPECT_EQ(job.engage.engageType, 4);
      EXPECT_EQ(PkFlags(job.regions), flags);
      EXPECT_EQ(std::memcmp(&before, &job.global, sizeof before), 0);
    }
  }
  // A stepover of the whole diameter is still cut.
  PkJob job;
  job.Add(PkRect(0, 0, 100, 60));
  job.global.stepPercentDia = 100.0;
  EXPECT_EQ(job.Run(), ERR_OK);
}

TEST(Path2AxisPocketMachine, APocketTheToolFitsNowhereIsNothingToCutInEveryPattern) {
  // A plate 20 x 16 crowded with 0.5 mm islands 4 apart: a tool of 10 fits
  // between none of them at any level. Every pattern says there is nothing
  // to cut (the spiral refused the empty level, the others wrote nothing
  // and failed in the linking), and writes nothing; a tool of 2 fits (the
  // spiral, which refused the empty level, shown).
  const struct {
    int32_t pattern;
    double diameter;
  } cases[] = {{kPocketPatternLines, 10.0},  {kPocketPatternOffset, 10.0},     {kPocketPatternSpiral, 10.0},
               {kPocketPatternRadial, 10.0}, {kPocketPatternSpiralLaps, 10.0}, {kPocketPatternWaveFront, 10.0},
               {kPocketPatternSpiral, 2.0}};
  for (const auto& [pattern, diameter] : cases) {
    {
      SCOPED_TRACE("pattern " + std::to_string(pattern) + ", tool " + std::to_string(diameter));
      PkJob job;
      MillSize size;
      size.diameter = diameter;
      job.tool = MakeMill(size);
      MopSetPocketPattern(&job.global, pattern);
      job.global.patternCentre = Vec3_t{10, 8, 0};
      job.Add(PkRect(0, 0, 20, 16));
      for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 4; ++j) job.Add(PkHole(1.75 + 4 * i, 1.75 + 4 * j, 2.25 + 4 * i, 2.25 + 4 * j));
      }
      const ErrorKind rc = job.Run();
      if (diameter > 5.0) {
        EXPECT_EQ(rc, ERR_NOTHING_TO_CUT);
        EXPECT_EQ(job.doc->records, nullptr);
      } else {
        EXPECT_EQ(rc, ERR_OK);
        EXPECT_FALSE(PkLevelHeights(job.doc).empty());
      }
    }
  }
}

TEST(Path2AxisPocketMachine, AvoidRegionsAndStartPointsStayInTheCallersList) {
  PkJob job;
  job.Add(PkRect(0, 0, 100, 60));
  job.Add(PkRect(70, -10, 110, 70), 1);
  job.Add(PolylineTrace({{20, 30, 0}, {21, 30, 0}}), 2);
  ASSERT_EQ(job.Run(), ERR_OK);
  EXPECT_EQ(PkFlags(job.regions), (std::vector<int32_t>{0, 1, 2}));
  // Every cut stays out of the avoid region grown by the tool (5) less the
  // tolerance, and the first cut of the first level starts at the start
  // point.
  bool first = true;
  bool cutting = false;
  for (const CLSToolOp_t* r : Records(job.doc)) {
    if (r->type == CLS_REC_MARKER) cutting = r->marker == CLS_MK_CUT;
    if (!cutting || ClsIsLinearType(r->type) == 0) continue;
    const Vec3_t* p = ClsMovePoint(r);
    if (p->z > -1.0) continue;
    EXPECT_LE(p->x, 65.0 + kPkTol) << p->x << " " << p->y;
    if (first) {
      EXPECT_NEAR(p->x, 20.0, 1e-3);
      EXPECT_NEAR(p->y, 30.0, 1e-3);
      first = false;
    }
  }
  EXPECT_FALSE(first);
}

TEST(Path2AxisPocketMachine, TypeWaveLeavesPatternFiveInTheCallersBlock) {
  PkJob job;
  job.Add(PkRect(0, 0, 100, 60));
  MopSetPocketPattern(&job.global, kPocketPatternLines);
  ASSERT_EQ(job.Run(nullptr, kPath2AxisPocketWaveType), ERR_OK);
  EXPECT_EQ(MopPocketPattern(&job.global), kPocketPatternWaveFront);
  EXPECT_EQ(PkLevelHeights(job.doc).size(), 3u);
}

TEST(Path2AxisPocketMachine, ByLevelOutputCutsEveryRegionsLevelBeforeALowerOne) {
  // Two pockets, their tops at 0 and -1: level by level the heights
  // interleave; region by region each pocket goes down before the next.
  const struct {
    int32_t ordering;
    std::vector<double> heights;
  } cases[] = {{0, {-2, -3, -4, -5, -6, -7}}, {1, {-2, -4, -6, -3, -5, -7}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ordering);
    PkJob job;
    job.global.orderingSwitch = c.ordering;
    job.Add(PkRect(0, 0, 40, 40, 0.0));
    job.Add(PkRect(60, 0, 100, 40, -1.0));
    ASSERT_EQ(job.Run(), ERR_OK);
    const std::vector<double> got = PkLevelHeights(job.doc);
    ASSERT_EQ(got.size(), c.heights.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.heights[i], 1e-6) << i;
  }
}

TEST(Path2AxisPocketMachine, CancelAtEveryPollLeavesNothingAndRestoresTheBlocks) {
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE(n);
    PkJob job;
    job.global.cancelCheck = 1;
    job.Add(PkRect(0, 0, 40, 30));
    job.Add(PkRect(60, 0, 100, 30));
    PkCancelAt monitor(n);
    const MopGlobalParams_t before = job.global;
    const ErrorKind rc = job.Run(&monitor);
    EXPECT_EQ(monitor.starts(), 1);
    EXPECT_EQ(job.engage.engageType, 4);
    EXPECT_EQ(std::memcmp(&before, &job.global, sizeof before), 0);
    if (rc == ERR_OK) break;
    ASSERT_EQ(rc, ERR_CANCELLED);
    EXPECT_EQ(job.doc->records, nullptr);
    ASSERT_LT(n, 100);
  }
  // Two regions at three levels, one poll after each level and one after
  // the output: the eighth run is the first to finish.
  EXPECT_EQ(n, 8);
}

TEST(Path2AxisPocketFinish, FinishingStepFromTypeDistanceOrPercent) {
  MillSize s;
  s.diameter = 10.0;
  const MToolPtr tool = MakeMill(s);
  const struct {
    int32_t type;
    double percent, distance;
    ErrorKind rc;
    double step;
  } cases[] = {
      {1, 0, 0.1, ERR_OK, 0.1},      {1, 0, 0.0, ERR_STEPOVER, 0},  {1, 0, 1e-15, ERR_STEPOVER, 0},
      {2, 10, 0, ERR_OK, 1.0},       {2, 0, 0, ERR_STEPOVER, 0},    {0, 10, 0.1, ERR_STEPOVER, 0},
      {3, 10, 0.1, ERR_STEPOVER, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type * 100 + c.percent);
    MopGlobalParams_t g{};
    g.cutType = c.type;
    g.minShallowLength = c.percent;
    g.minSteepLength = c.distance;
    double step = -1;
    EXPECT_EQ(Path2AxisFinishStepover(&g, tool.get(), &step), c.rc);
    if (c.rc == ERR_OK) {
      EXPECT_NEAR(step, c.step, 1e-12);
    }
  }
}

TEST(Path2AxisPocketFinish, FinishingPassesOnTheLevelsTheFlagsAsk) {
  // Stock 0.3, finishing allowance 0.1 at a step of 0.1: two finishing
  // passes, step count 3, a finishing tree after each level or only after
  // the last; allowance 0.3 (nothing remains): no finishing tree and the
  // step count kept.
  const struct {
    const char* what;
    double finishAllowance;
    int32_t lastOnly;
    size_t markers;
    int32_t stepCount;
  } cases[] = {
      {"every level", 0.1, 0, 6, 3},
      {"the last level only", 0.1, 1, 4, 3},
      {"nothing remains", 0.3, 0, 3, 17},
      {"within 1e-14", 0.3 - 1e-15, 0, 3, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PkJob job;
    job.Add(PkRect(0, 0, 100, 60));
    job.Add(PkHole(40, 20, 60, 40));
    MopSetFinishingAllowance(&job.global, c.finishAllowance);
    job.global.cutType = 1;
    job.global.minSteepLength = 0.1;
    job.global.stepCount = 17;
    std::memcpy(reinterpret_cast<uint8_t*>(&job.global) + 112, &c.lastOnly, sizeof c.lastOnly);
    ASSERT_EQ(job.RunFinish(), ERR_OK);
    EXPECT_EQ(job.global.stepCount, c.stepCount);
    const std::vector<double> heights = PkLevelHeights(job.doc);
    EXPECT_EQ(heights.size(), c.markers);
    EXPECT_EQ(job.engage.engageType, 4);
    EXPECT_EQ(job.engage.retractType, 4);
  }
}

TEST(Path2AxisPocketFinish, FinishingPassesReachTheFinishingAllowance) {
  // The last finishing pass runs the radius plus the finishing allowance
  // (5.1) from the walls; no cut point nearer.
  PkJob job;
  job.Add(PkRect(0, 0, 100, 60));
  MopSetFinishingAllowance(&job.global, 0.1);
  job.global.cutType = 1;
  job.global.minSteepLength = 0.1;
  ASSERT_EQ(job.RunFinish(), ERR_OK);
  double nearest = 1e9;
  for (const CLSToolOp_t* r : Records(job.doc)) {
    if (ClsIsLinearType(r->type) == 0) continue;
    const Vec3_t* p = ClsMovePoint(r);
    if (p->z > -1.0) continue;
    nearest = std::min({nearest, p->x, 100 - p->x, p->y, 60 - p->y});
  }
  EXPECT_NEAR(nearest, 5.1, 2 * kPkTol);
}

}  // namespace

namespace {

// The side (0 left of x 50, 1 right) of the first cut point below -1.5
// after each ZLEVEL marker.
std::vector<int> PkLevelSides(const ClsDocument_t* doc) {
  std::vector<int> out;
  bool open = false;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_MARKER && r->marker == CLS_MK_ZLEVEL) {
      open = true;
    } else if (open && ClsIsLinearType(r->type) != 0 && ClsMovePoint(r)->z < -1.5) {
      out.push_back(ClsMovePoint(r)->x < 50 ? 0 : 1);
      open = false;
    }
  }
  return out;
}

// The first cut point below -1.5 after each ZLEVEL marker, and the
// number of markers.
std::vector<Vec3_t> PkLevelFirstCuts(const ClsDocument_t* doc, size_t* markers) {
  std::vector<Vec3_t> out;
  bool open = false;
  bool cutting = false;
  *markers = 0;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_MARKER && r->marker == CLS_MK_ZLEVEL) {
      open = true;
      ++*markers;
    }
    if (r->type == CLS_REC_MARKER) cutting = r->marker == CLS_MK_CUT;
    if (open && cutting && ClsIsLinearType(r->type) != 0 && ClsMovePoint(r)->z < -1.5) {
      out.push_back(*ClsMovePoint(r));
      open = false;
    }
  }
  return out;
}

TEST(Path2AxisPocketFinish, AnOpenStartPointCurveIsNoBoundaryInEitherDriver) {
  // The rectangle with a start point given as an open two-point curve: both
  // drivers cut it and the caller's list keeps the start point. The plain
  // driver begins every level's first cut at the start point; the
  // finishing driver places no start links. It writes its finishing trees
  // after all levels, so the first three levels written are the pocket
  // levels.
  const struct {
    const char* what;
    bool finishing;
    size_t markers;
  } cases[] = {{"plain", false, 3}, {"finishing", true, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PkJob job;
    job.Add(PkRect(0, 0, 100, 60));
    job.Add(PolylineTrace({{20, 30, 0}, {21, 30, 0}}), 2);
    MopSetFinishingAllowance(&job.global, 0.1);
    job.global.cutType = 1;
    job.global.minSteepLength = 0.1;
    const int32_t afterAll = 1;
    std::memcpy(reinterpret_cast<uint8_t*>(&job.global) + 116, &afterAll, sizeof afterAll);
    ASSERT_EQ(c.finishing ? job.RunFinish() : job.Run(), ERR_OK);
    EXPECT_EQ(PkFlags(job.regions), (std::vector<int32_t>{0, 2}));
    size_t markers = 0;
    const std::vector<Vec3_t> firsts = PkLevelFirstCuts(job.doc, &markers);
    EXPECT_EQ(markers, c.markers);
    ASSERT_GE(firsts.size(), 3u);
    if (c.finishing) continue;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(firsts[i].x, 20.0, 1e-3) << i;
      EXPECT_NEAR(firsts[i].y, 30.0, 1e-3) << i;
    }
  }
}

TEST(Path2AxisPocketFinish, OnlyStartPointsLeaveNothingToCutAndTheListAsItWas) {
  PkJob job;
  job.Add(PolylineTrace({{20, 30, 0}, {21, 30, 0}}), 2);
  job.Add(PolylineTrace({{50, 30, 0}, {51, 30, 0}}), 2);
  MopSetFinishingAllowance(&job.global, 0.1);
  job.global.cutType = 1;
  job.global.minSteepLength = 0.1;
  EXPECT_EQ(job.RunFinish(), ERR_NOTHING_TO_CUT);
  EXPECT_EQ(job.doc->records, nullptr);
  EXPECT_EQ(PkFlags(job.regions), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(job.engage.engageType, 4);
}

TEST(Path2AxisPocketFinish, ByLevelTheRingTakenGoesBackToTheFrontAndTheEarlierWinsATie) {
  // Two pockets of equal height, level by level, every level finished at
  // once: left 1, right 1, then the right ring (put back at the front) wins
  // the tie at -4, the left one's -4 is higher than the right's -6, and so
  // on; each pocket tree followed by its finishing tree. With the
  // finishing trees after all levels, the six pocket trees first.
  const struct {
    int32_t afterAll;
    std::vector<int> sides;
  } cases[] = {{0, {0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1}}, {1, {0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.afterAll);
    PkJob job;
    job.global.orderingSwitch = 0;
    job.Add(PkRect(0, 0, 40, 40));
    job.Add(PkRect(60, 0, 100, 40));
    MopSetFinishingAllowance(&job.global, 0.1);
    job.global.cutType = 1;
    job.global.minSteepLength = 0.1;
    std::memcpy(reinterpret_cast<uint8_t*>(&job.global) + 116, &c.afterAll, sizeof c.afterAll);
    ASSERT_EQ(job.RunFinish(), ERR_OK);
    EXPECT_EQ(PkLevelSides(job.doc), c.sides);
  }
}

}  // namespace

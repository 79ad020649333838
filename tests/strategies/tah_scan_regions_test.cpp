// Level regions from a flat-area height buffer, from scan-line contours and
// as stock less part, judged by Clipper: the expected regions are made in
// the test from the analytic outlines of the parts (plateaus and a boss
// grown by the tool radius, round corners) and compared by the area of
// their symmetric difference, loop counts and the material just above the
// level that no region vertex may enter.
#include "strategies/TAHScanRegions.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "buffers/Sbuff.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "simulation/Stock.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/sbuff_fixture.h"
#include "tests/support/tool_height_part.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

namespace {

constexpr double kRegionsTol = 0.01;
constexpr double kRegionsToolRadius = 2.0;

struct RegionsLevels {
  TahLevel_t* list = nullptr;
  explicit RegionsLevels(const std::vector<double>& zs) {
    for (double z : zs) BsListAppendTyped(TahLevelCreate(z), &list);
  }
  ~RegionsLevels() { TahFreeLevels(&list); }
  TahLevel_t* At(int k) const {
    TahLevel_t* l = list;
    for (int i = 0; i < k; ++i) l = TahLevelNext(l);
    return l;
  }
};

struct RegionsSbuff {
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  ~RegionsSbuff() { SbuffFree(&buf); }
};

// A part with a flat tool set up over it.
struct RegionsPart {
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  RegionsPart(meshtest::MeshPtr m, double toolRadius, double tol = kRegionsTol) {
    EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    geom = meshtest::GeomOf(std::move(m));
    MToolPtr tool = toolpart::Flat(2 * toolRadius);
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, tol, tol, 0.0, tool.release(), geom.get(), &setup), ERR_OK);
  }
  ~RegionsPart() { ProjSetupFree(&setup); }
  RegionsPart(const RegionsPart&) = delete;
  RegionsPart& operator=(const RegionsPart&) = delete;
  int32_t Meshes() const { return RingCount(geom->meshes); }
};

struct Rect {
  double x0, y0, x1, y1;
};

// A block with three plateaus: the plate at z 0 over [0, 60]^2, a step at
// z 4 over [10, 50]^2 and a top at z 8 over [20, 35] x [20, 40], standing
// on a base at z -4 over [-10, 70]^2.
constexpr Rect kPlate{0, 0, 60, 60}, kStep{10, 10, 50, 50}, kTop{20, 20, 35, 40};

meshtest::MeshPtr ThreePlateaus() {
  meshtest::MeshPtr m = meshtest::NewMesh(256);
  meshtest::AddBox(m.get(), {-10, -10, -6}, {70, 70, -4});
  meshtest::AddBox(m.get(), {kPlate.x0, kPlate.y0, -4}, {kPlate.x1, kPlate.y1, 0});
  meshtest::AddBox(m.get(), {kStep.x0, kStep.y0, 0}, {kStep.x1, kStep.y1, 4});
  meshtest::AddBox(m.get(), {kTop.x0, kTop.y0, 4}, {kTop.x1, kTop.y1, 8});
  return m;
}

ClipperLib::Path RectPath(const Rect& r) {
  return {ClipperPoint(r.x0, r.y0), ClipperPoint(r.x1, r.y0), ClipperPoint(r.x1, r.y1), ClipperPoint(r.x0, r.y1)};
}

// The paths grown by d with round corners (negative d: drawn in).
ClipperLib::Paths Grown(const ClipperLib::Paths& p, double d) { return pocketjudge::Offset(p, d, 0.0005); }

ClipperLib::Paths CirclePaths(double cx, double cy, double r) {
  ClipperLib::Path p;
  const int n = levelparts::SegmentsFor(r, 0.0005);
  for (int k = 0; k < n; ++k)
    p.push_back(ClipperPoint(cx + r * std::cos(2 * M_PI * k / n), cy + r * std::sin(2 * M_PI * k / n)));
  return {p};
}

// The level's traces against the expected region: all closed at the level's
// height, the loop count exact, the areas within 2 x tol x perimeter, no
// vertex inside the material above grown by R - tol.
void ExpectRegions(const TahLevel_t* level, const ClipperLib::Paths& expected, const ClipperLib::Paths& above,
                   double toolRadius, double slack, const std::string& what) {
  SCOPED_TRACE(what);
  const std::vector<const Trace_t*> traces = sbufftest::Traces(level->traces);
  ClipperLib::Paths got;
  for (const Trace_t* t : traces) {
    ASSERT_NE(t, nullptr);
    EXPECT_NE(TraceIsClosedXY(t), 0);
    const RingNode_t* n = t->nodes;
    do {
      EXPECT_NEAR(TraceNodeVertex(n)->z, level->z, 1e-9);
      n = RingNodeNext(n);
    } while (n != t->nodes);
    got.push_back(ClipperPathOf(0.001, t));
  }
  EXPECT_EQ(got.size(), expected.size());
  // The builders orient by material or by nesting: the regions are what
  // the loops enclose an odd number of times.
  ClipperLib::Paths region;
  ClipperLib::Clipper c;
  c.AddPaths(got, ClipperLib::ptSubject, true);
  c.Execute(ClipperLib::ctUnion, region, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  const double xorArea = ClipperXorArea(region, expected);
  EXPECT_LE(xorArea, 2 * kRegionsTol * pocketjudge::Perimeter(expected) + slack) << "expected area "
                                                                     << ClipperXorArea(expected, {});
  if (above.empty()) return;
  const ClipperLib::Paths forbidden = Grown(above, toolRadius - kRegionsTol);
  for (const ClipperLib::Path& p : got)
    for (const ClipperLib::IntPoint& v : p) {
      bool inside = false;
      for (const ClipperLib::Path& f : forbidden) inside = inside || ClipperLib::PointInPolygon(v, f) == 1;
      EXPECT_FALSE(inside) << v.X / kClipperScale << " " << v.Y / kClipperScale;
    }
}

// A rectangular containment over [x0, x1] x [y0, y1], owning its trace.
struct RegionsContainment {
  TraceListNode_t* list = nullptr;
  TraceNestNode_t* nest = nullptr;
  explicit RegionsContainment(const Rect& r) {
    Trace_t* t = nullptr;
    EXPECT_EQ(TraceCreate(&t), ERR_OK);
    const double xs[] = {r.x0, r.x1, r.x1, r.x0, r.x0}, ys[] = {r.y0, r.y0, r.y1, r.y1, r.y0};
    for (int k = 0; k < 5; ++k) {
      TraceVertex_t v{};
      v.x = xs[k];
      v.y = ys[k];
      EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
    }
    EXPECT_EQ(TraceListAppend(t, &list), ERR_OK);
    EXPECT_EQ(TraceNestFromList(list, &nest), ERR_OK);
  }
  ~RegionsContainment() {
    TraceNestFree(&nest);
    TraceFreeList(&list);
  }
  RegionsContainment(const RegionsContainment&) = delete;
  RegionsContainment& operator=(const RegionsContainment&) = delete;
};

// The vertices of the level's traces with the flag bit set, and all of them.
std::pair<int, int> FlaggedVertices(const TahLevel_t* level, int32_t bit) {
  int flagged = 0, all = 0;
  for (const Trace_t* t : sbufftest::Traces(level->traces)) {
    const RingNode_t* n = t->nodes;
    do {
      flagged += (TraceNodeVertex(n)->flags & bit) != 0 ? 1 : 0;
      ++all;
      n = RingNodeNext(n);
    } while (n != t->nodes);
  }
  return {flagged, all};
}

// ---- Height buffer -----------------------------------------------------------------

TEST(TahScanRegionsFromHeightBuffer, PlateausAreTheirOutlinesGrownLessTheHigherOnes) {
  RegionsPart part(ThreePlateaus(), kRegionsToolRadius);
  const int32_t meshes = part.Meshes();
  // Each plateau exactly, the plate 0.5 x tol above it (still found), and
  // 2 x tol above the step (nothing).
  RegionsLevels levels({8.0, 4.0, 0.0});
  ASSERT_EQ(TahScanRegionsFromHeightBuffer(nullptr, nullptr, 0.5, nullptr, nullptr, part.setup, nullptr, levels.list),
            ERR_OK);
  EXPECT_EQ(part.Meshes(), meshes);
  const double r = kRegionsToolRadius;
  const ClipperLib::Paths top = Grown({RectPath(kTop)}, r);
  const ClipperLib::Paths step = Grown({RectPath(kStep)}, r);
  const ClipperLib::Paths plate = Grown({RectPath(kPlate)}, r);
  ExpectRegions(levels.At(0), top, {}, r, 0.0, "top");
  ExpectRegions(levels.At(1), pocketjudge::Clip(ClipperLib::ctDifference, step, top), {RectPath(kTop)}, r, 0.0, "step");
  ExpectRegions(levels.At(2), pocketjudge::Clip(ClipperLib::ctDifference, plate, step), {RectPath(kStep)}, r, 0.0, "plate");
}

TEST(TahScanRegionsFromHeightBuffer, LevelsWithinTheToleranceOfAFloorFindIt) {
  RegionsPart part(ThreePlateaus(), kRegionsToolRadius);
  RegionsLevels levels({4.0 + 2 * kRegionsTol, 0.5 * kRegionsTol});
  ASSERT_EQ(TahScanRegionsFromHeightBuffer(nullptr, nullptr, 0.5, nullptr, nullptr, part.setup, nullptr, levels.list),
            ERR_OK);
  EXPECT_EQ(levels.At(0)->traces, nullptr) << "2 x tol above the step";
  // The plate's outline and the step's: one region with one hole.
  EXPECT_EQ(sbufftest::Traces(levels.At(1)->traces).size(), 2u) << "0.5 x tol above the plate";
}

TEST(TahScanRegionsFromHeightBuffer, ContainmentClipsAndFlagsItsVertices) {
  RegionsPart part(ThreePlateaus(), kRegionsToolRadius);
  const int32_t meshes = part.Meshes();
  // A band across the step and the top.
  const RegionsContainment band({-5, 25, 65, 45});
  RegionsLevels levels({8.0, 4.0});
  ASSERT_EQ(
      TahScanRegionsFromHeightBuffer(nullptr, band.nest, 0.5, nullptr, nullptr, part.setup, nullptr, levels.list),
      ERR_OK);
  EXPECT_EQ(part.Meshes(), meshes);
  const double r = kRegionsToolRadius;
  const ClipperLib::Paths bandPaths{RectPath({-5, 25, 65, 45})};
  const ClipperLib::Paths top = Grown({RectPath(kTop)}, r);
  const ClipperLib::Paths step = Grown({RectPath(kStep)}, r);
  ExpectRegions(levels.At(0), pocketjudge::Clip(ClipperLib::ctIntersection, top, bandPaths), {}, r, 0.0, "top in the band");
  ExpectRegions(levels.At(1),
                pocketjudge::Clip(ClipperLib::ctIntersection, pocketjudge::Clip(ClipperLib::ctDifference, step, top), bandPaths),
                {RectPath(kTop)}, r, 0.0, "step in the band");
  // The containment's pieces, on its sides.
  for (const Trace_t* t : sbufftest::Traces(levels.At(1)->traces)) {
    const RingNode_t* n = t->nodes;
    do {
      const TraceVertex_t* v = TraceNodeVertex(n);
      const bool onSide = std::fabs(v->y - 25) < 1e-6 || std::fabs(v->y - 45) < 1e-6;
      EXPECT_TRUE((v->flags & 8) == 0 || onSide) << v->x << " " << v->y;
      n = RingNodeNext(n);
    } while (n != t->nodes);
  }
  EXPECT_GT(FlaggedVertices(levels.At(1), 8).first, 0);
}


// ---- Scan buffer -------------------------------------------------------------------

TEST(TahScanRegionsFromScanBuffer, PlateausWithOutersDrawnInAndWallRingsDropped) {
  RegionsPart part(ThreePlateaus(), kRegionsToolRadius);
  const int32_t meshes = part.Meshes();
  RegionsSbuff sbuff;
  // The plateaus, and a level along the step's wall (a thin ring).
  RegionsLevels levels({8.0, 4.0, 2.0, 0.0});
  ASSERT_EQ(TahScanRegionsFromScanBuffer(nullptr, nullptr, 0.5, 0.0, part.setup, sbuff.buf, nullptr, levels.list),
            ERR_OK);
  EXPECT_EQ(part.Meshes(), meshes) << "the box mesh is taken out again";
  const double r = kRegionsToolRadius, inset = 2.5 * kRegionsTol;
  const ClipperLib::Paths top = Grown({RectPath(kTop)}, r);
  const ClipperLib::Paths step = Grown({RectPath(kStep)}, r);
  const ClipperLib::Paths plate = Grown({RectPath(kPlate)}, r);
  ExpectRegions(levels.At(0), top, {}, r, 0.0, "top, no holes: as traced");
  ExpectRegions(levels.At(1), pocketjudge::Clip(ClipperLib::ctDifference, Grown(step, -inset), top), {RectPath(kTop)}, r, 0.0,
                "step: outer drawn in");
  EXPECT_EQ(levels.At(2)->traces, nullptr) << "the ring along the step's wall";
  ExpectRegions(levels.At(3), pocketjudge::Clip(ClipperLib::ctDifference, Grown(plate, -inset), step), {RectPath(kStep)}, r,
                0.0, "plate: outer drawn in");
  // The step's hole runs along the top's wall, its outer along a drop.
  for (const Trace_t* t : sbufftest::Traces(levels.At(1)->traces)) {
    int32_t orientation = 0;
    ASSERT_EQ(TraceOrientation(t, &orientation), ERR_OK);
    const int32_t want = orientation < 0 ? 1 : 2;
    const RingNode_t* n = t->nodes;
    int wrong = 0, count = 0;
    do {
      wrong += (TraceNodeVertex(n)->flags & 3) != want ? 1 : 0;
      ++count;
      n = RingNodeNext(n);
    } while (n != t->nodes);
    EXPECT_LE(wrong, count / 10) << "orientation " << orientation;
  }
}

// A pocket's floor round an island: the outer, drawn in from the pocket's
// walls because it has a hole, runs along walls as much as the hole does.
// Marked as open air, the offset passes would keep their first loop off it
// and leave the pocket's corners.
TEST(TahScanRegionsFromScanBuffer, PocketFloorRoundAnIslandKeepsItsOuterAlongTheWalls) {
  constexpr double kHalf = 10, kOuter = 20, kIsland = 2, kTopZ = 5;
  meshtest::MeshPtr m = meshtest::NewMesh(128);
  levelparts::AddPocketBlock(m.get(), kOuter, kHalf, kTopZ);
  meshtest::AddBox(m.get(), {-kIsland, -kIsland, 0}, {kIsland, kIsland, kTopZ});
  RegionsPart part(std::move(m), kRegionsToolRadius);
  RegionsSbuff sbuff;
  RegionsLevels levels({0.0});
  ASSERT_EQ(TahScanRegionsFromScanBuffer(nullptr, nullptr, 0.5, 0.0, part.setup, sbuff.buf, nullptr, levels.list),
            ERR_OK);
  const std::vector<const Trace_t*> traces = sbufftest::Traces(levels.At(0)->traces);
  ASSERT_EQ(traces.size(), 2u);
  for (const Trace_t* t : traces) {
    int32_t orientation = 0;
    ASSERT_EQ(TraceOrientation(t, &orientation), ERR_OK);
    const RingNode_t* n = t->nodes;
    int free = 0, count = 0;
    do {
      free += (TraceNodeVertex(n)->flags & 3) != 1 ? 1 : 0;
      ++count;
      n = RingNodeNext(n);
    } while (n != t->nodes);
    EXPECT_EQ(free, 0) << (orientation > 0 ? "outer" : "hole") << " of " << count << " vertices";
  }
}

// ---- Stock less part ---------------------------------------------------------------

// A cylindrical boss of radius 8 and height 10 about (30, 30) in a box stock
// [0, 60]^2 x [0, 12], one flat tool in both set-ups.
constexpr double kBossRadius = 8, kBossTop = 10, kBossX = 30, kBossY = 30;
constexpr Rect kStockRect{0, 0, 60, 60};

meshtest::MeshPtr Boss() {
  meshtest::MeshPtr m = meshtest::NewMesh(4096);
  const std::vector<levelparts::RZ> profile{{kBossRadius, 0}, {kBossRadius, kBossTop}, {0, kBossTop}};
  levelparts::AddRevolution(m.get(), profile, levelparts::SegmentsFor(kBossRadius, 0.001), kBossX, kBossY);
  return m;
}

meshtest::MeshPtr StockBox() {
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  meshtest::AddBox(m.get(), {kStockRect.x0, kStockRect.y0, 0}, {kStockRect.x1, kStockRect.y1, 12});
  return m;
}

struct BossScene {
  RegionsPart part{Boss(), kRegionsToolRadius};
  RegionsPart stockPart{StockBox(), kRegionsToolRadius};
  Stock_t stock{};
  RegionsSbuff partBuf, stockBuf;
  BossScene() { stock.box = Box_t{{kStockRect.x0, kStockRect.y0, 0}, {kStockRect.x1, kStockRect.y1, 12}}; }
  ErrorKind Run(TraceNestNode_t* containment, TahLevel_t* levels, CProgressMonitor* monitor = nullptr) {
    return TahScanRoughLevelsPatterned(monitor, 0, &stock, 0, 1.0, 1.0, part.setup, partBuf.buf, stockPart.setup,
                                       stockBuf.buf, containment, levels);
  }
};

const std::vector<double> kBossLevels{11.0, 9.0, 5.0, 1.0};

void ExpectBossLevels(const RegionsLevels& levels, const ClipperLib::Paths& within, const std::string& what) {
  const double r = kRegionsToolRadius;
  const ClipperLib::Paths stock = Grown({RectPath(kStockRect)}, r);
  const ClipperLib::Paths boss = CirclePaths(kBossX, kBossY, kBossRadius);
  const ClipperLib::Paths cut = pocketjudge::Clip(ClipperLib::ctDifference, stock, Grown(boss, r));
  auto clip = [&](const ClipperLib::Paths& p) {
    return within.empty() ? p : pocketjudge::Clip(ClipperLib::ctIntersection, p, within);
  };
  for (int k = 0; k < static_cast<int>(kBossLevels.size()); ++k) {
    const bool aboveBoss = kBossLevels[static_cast<size_t>(k)] > kBossTop;
    ExpectRegions(levels.At(k), clip(aboveBoss ? stock : cut), aboveBoss ? ClipperLib::Paths{} : boss, r, 0.0,
                  what + " at " + std::to_string(kBossLevels[static_cast<size_t>(k)]));
    EXPECT_EQ(levels.At(k)->auxTraces, nullptr);
  }
}

TEST(TahScanRoughLevelsPatterned, StockWaterlineLessTheBossGrown) {
  BossScene s;
  const int32_t meshes = s.part.Meshes(), stockMeshes = s.stockPart.Meshes();
  RegionsLevels levels(kBossLevels);
  ASSERT_EQ(s.Run(nullptr, levels.list), ERR_OK);
  EXPECT_EQ(s.part.Meshes(), meshes);
  EXPECT_EQ(s.stockPart.Meshes(), stockMeshes);
  ExpectBossLevels(levels, {}, "stock less part");
}

TEST(TahScanRoughLevelsPatterned, ContainmentCuttingTheStockInTwo) {
  BossScene s;
  const RegionsContainment left({-10, -10, 30, 70});
  RegionsLevels levels(kBossLevels);
  ASSERT_EQ(s.Run(left.nest, levels.list), ERR_OK);
  ExpectBossLevels(levels, {RectPath({-10, -10, 30, 70})}, "contained");
  for (int k = 0; k < 4; ++k) EXPECT_GT(FlaggedVertices(levels.At(k), 8).first, 0) << k;
}

// A containment inside the stock: no stock contour reaches it, and where
// the stock stands at the containment's start the containment itself
// bounds the level.
TEST(TahScanRoughLevelsPatterned, ContainmentInsideTheStockTakesItsOwnBoundary) {
  BossScene s;
  const Rect inner{5, 5, 25, 55};
  const RegionsContainment containment(inner);
  RegionsLevels levels(kBossLevels);
  ASSERT_EQ(s.Run(containment.nest, levels.list), ERR_OK);
  const double r = kRegionsToolRadius;
  const ClipperLib::Paths boss = CirclePaths(kBossX, kBossY, kBossRadius);
  for (int k = 0; k < static_cast<int>(kBossLevels.size()); ++k) {
    const bool aboveBoss = kBossLevels[static_cast<size_t>(k)] > kBossTop;
    const ClipperLib::Paths want =
        aboveBoss ? ClipperLib::Paths{RectPath(inner)}
                  : pocketjudge::Clip(ClipperLib::ctDifference, {RectPath(inner)}, Grown(boss, r));
    ExpectRegions(levels.At(k), want, aboveBoss ? ClipperLib::Paths{} : boss, r, 0.0,
                  "inside the stock at " + std::to_string(kBossLevels[static_cast<size_t>(k)]));
    EXPECT_GT(FlaggedVertices(levels.At(k), 8).first, 0) << k;
  }
}

TEST(TahScanRoughLevelsPatterned, LevelsAboveTheStockStayEmpty) {
  BossScene s;
  RegionsLevels levels({13.0, 5.0});
  ASSERT_EQ(s.Run(nullptr, levels.list), ERR_OK);
  EXPECT_EQ(levels.At(0)->traces, nullptr);
  EXPECT_EQ(levels.At(0)->auxTraces, nullptr);
  const double r = kRegionsToolRadius;
  const ClipperLib::Paths boss = CirclePaths(kBossX, kBossY, kBossRadius);
  ExpectRegions(levels.At(1),
                pocketjudge::Clip(ClipperLib::ctDifference, Grown({RectPath(kStockRect)}, r), Grown(boss, r)), boss,
                r, 0.0, "below the stock's top");
}

TEST(TahScanRoughLevelsPatterned, VertexRemovalWithTheStockToolKeepsTheRegions) {
  BossScene s;
  RegionsLevels levels(kBossLevels);
  ASSERT_EQ(TahScanRoughLevelsPatterned(nullptr, 1, &s.stock, 0, 1.0, 0.0, s.part.setup, s.partBuf.buf,
                                        s.stockPart.setup, s.stockBuf.buf, nullptr, levels.list),
            ERR_OK);
  ExpectBossLevels(levels, {}, "vertices removed");
}

TEST(TahScanRoughLevelsPatterned, StockAloneWithoutAPartSetUp) {
  BossScene s;
  RegionsLevels levels({9.0, 5.0});
  ASSERT_EQ(TahScanRoughLevelsPatterned(nullptr, 0, &s.stock, 0, 1.0, 1.0, nullptr, nullptr, s.stockPart.setup,
                                        s.stockBuf.buf, nullptr, levels.list),
            ERR_OK);
  const ClipperLib::Paths stock = Grown({RectPath(kStockRect)}, kRegionsToolRadius);
  ExpectRegions(levels.At(0), stock, {}, kRegionsToolRadius, 0.0, "stock alone at 9");
  ExpectRegions(levels.At(1), stock, {}, kRegionsToolRadius, 0.0, "stock alone at 5");
}

// A pin on a plate on a small scale (an inch job's figures): the tool's
// circle round it at a level below its top is a hole of area 0.045, under
// the square root of 2 times the scan's spacing (0.04, the tool's cut width
// at the tolerance), a length once taken as the smallest region's area.
// The hole stays: without it the passes would run across the pin.
TEST(TahScanRoughLevelsPatterned, AnIslandSmallerThanTheSmallestRegionStaysAHole) {
  constexpr double kPinR = 0.02, kPinTop = 0.8, kPinX = 5, kPinY = 5, kToolR = 0.1, kTol = 0.002;
  constexpr Rect kPinStock{0, 0, 10, 10};
  meshtest::MeshPtr pin = meshtest::NewMesh(4096);
  levelparts::AddRevolution(pin.get(), {{kPinR, 0}, {kPinR, kPinTop}, {0, kPinTop}},
                            levelparts::SegmentsFor(kPinR, 0.0001), kPinX, kPinY);
  meshtest::AddBox(pin.get(), {kPinStock.x0, kPinStock.y0, -0.2}, {kPinStock.x1, kPinStock.y1, 0});
  meshtest::MeshPtr box = meshtest::NewMesh(64);
  meshtest::AddBox(box.get(), {kPinStock.x0, kPinStock.y0, 0}, {kPinStock.x1, kPinStock.y1, 1});
  RegionsPart part(std::move(pin), kToolR, kTol), stockPart(std::move(box), kToolR, kTol);
  Stock_t stock{};
  stock.box = Box_t{{kPinStock.x0, kPinStock.y0, 0}, {kPinStock.x1, kPinStock.y1, 1}};
  RegionsSbuff partBuf, stockBuf;
  RegionsLevels levels({0.5});
  ASSERT_EQ(TahScanRoughLevelsPatterned(nullptr, 0, &stock, 0, 0.1, 1.0, part.setup, partBuf.buf, stockPart.setup,
                                        stockBuf.buf, nullptr, levels.list),
            ERR_OK);
  const double hole = M_PI * (kPinR + kToolR) * (kPinR + kToolR);
  const ClipperLib::Paths island = CirclePaths(kPinX, kPinY, kPinR + kToolR);
  const ClipperLib::Paths want =
      pocketjudge::Clip(ClipperLib::ctDifference, Grown({RectPath(kPinStock)}, kToolR), island);
  ClipperLib::Paths got, region;
  for (const Trace_t* t : sbufftest::Traces(levels.At(0)->traces)) got.push_back(ClipperPathOf(0.0001, t));
  EXPECT_EQ(got.size(), 2u);
  ClipperLib::Clipper c;
  c.AddPaths(got, ClipperLib::ptSubject, true);
  c.Execute(ClipperLib::ctUnion, region, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  EXPECT_LE(ClipperXorArea(region, want), 2 * kTol * pocketjudge::Perimeter(want)) << "the hole's area " << hole;
  EXPECT_LT(ClipperXorArea(pocketjudge::Clip(ClipperLib::ctIntersection, region, island), {}), 0.1 * hole);
}

// ---- Bad input ---------------------------------------------------------------------

TEST(TahScanRegions, BadInputIsRefusedBeforeAnythingIsBuilt) {
  BossScene s;
  const int32_t meshes = s.part.Meshes();
  RegionsLevels levels({5.0});
  ProjSetup_t noTool = *s.part.setup;
  noTool.tool = nullptr;
  ProjSetup_t fineTol = *s.part.setup;
  fineTol.insideTol = fineTol.outsideTol = 1e-7;
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  struct Case {
    const char* what;
    std::function<ErrorKind()> call;
    ErrorKind want;
  };
  ProjSetup_t* part = s.part.setup;
  Sbuff_t* pbuf = s.partBuf.buf;
  ProjSetup_t* stock = s.stockPart.setup;
  Sbuff_t* sbuf = s.stockBuf.buf;
  TahLevel_t* l = levels.list;
  auto flat = [&](ProjSetup_t* setup, double cell, TahLevel_t* lv) {
    return TahScanRegionsFromHeightBuffer(nullptr, nullptr, cell, nullptr, nullptr, setup, nullptr, lv);
  };
  auto scan = [&](ProjSetup_t* setup, Sbuff_t* b, double spacing, double factor, TahLevel_t* lv) {
    return TahScanRegionsFromScanBuffer(nullptr, nullptr, spacing, factor, setup, b, nullptr, lv);
  };
  auto rough = [&](int32_t remove, const Stock_t* st, double spacing, double factor, ProjSetup_t* ps, Sbuff_t* pb,
                   ProjSetup_t* ss, Sbuff_t* sb, TraceNestNode_t* c, TahLevel_t* lv) {
    return TahScanRoughLevelsPatterned(nullptr, remove, st, 0, spacing, factor, ps, pb, ss, sb, c, lv);
  };
  // A containment far from the stock, and one of a single vertex.
  auto square = [](double x0, double y0, double side, int corners) {
    Trace_t* t = nullptr;
    EXPECT_EQ(TraceCreate(&t), ERR_OK);
    const double xs[] = {x0, x0 + side, x0 + side, x0, x0}, ys[] = {y0, y0, y0 + side, y0 + side, y0};
    for (int k = 0; k < corners; ++k) {
      TraceVertex_t v{};
      v.x = xs[k];
      v.y = ys[k];
      EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
    }
    return t;
  };
  TraceListNode_t* far = nullptr;
  ASSERT_EQ(TraceListAppend(square(500, 500, 10, 5), &far), ERR_OK);
  TraceNestNode_t* farNest = nullptr;
  ASSERT_EQ(TraceNestFromList(far, &farNest), ERR_OK);
  const Case cases[] = {
      {"flat: no levels", [&] { return flat(part, 0.5, nullptr); }, ERR_EMPTY},
      {"flat: no set-up", [&] { return flat(nullptr, 0.5, l); }, ERR_EMPTY},
      {"flat: no tool", [&] { return flat(&noTool, 0.5, l); }, ERR_EMPTY},
      {"flat: cell 0", [&] { return flat(part, 0.0, l); }, ERR_BAD_ARG},
      {"flat: cell NaN", [&] { return flat(part, nan, l); }, ERR_BAD_ARG},
      {"flat: cell infinite", [&] { return flat(part, inf, l); }, ERR_BAD_ARG},
      {"flat: tolerance 1e-7", [&] { return flat(&fineTol, 0.5, l); }, ERR_TOL_TOO_SMALL},
      {"scan: no buffer", [&] { return scan(part, nullptr, 1.0, 1.0, l); }, ERR_EMPTY},
      {"scan: no tool", [&] { return scan(&noTool, pbuf, 1.0, 1.0, l); }, ERR_EMPTY},
      {"scan: no levels", [&] { return scan(part, pbuf, 1.0, 1.0, nullptr); }, ERR_EMPTY},
      {"scan: spacing -1", [&] { return scan(part, pbuf, -1.0, 1.0, l); }, ERR_BAD_ARG},
      {"scan: spacing NaN", [&] { return scan(part, pbuf, nan, 1.0, l); }, ERR_BAD_ARG},
      {"scan: factor -1", [&] { return scan(part, pbuf, 1.0, -1.0, l); }, ERR_BAD_ARG},
      {"scan: factor infinite", [&] { return scan(part, pbuf, 1.0, inf, l); }, ERR_BAD_ARG},
      {"rough: no levels", [&] { return rough(0, &s.stock, 1, 1, part, pbuf, stock, sbuf, nullptr, nullptr); },
       ERR_EMPTY},
      {"rough: no stock", [&] { return rough(0, nullptr, 1, 1, part, pbuf, stock, sbuf, nullptr, l); }, ERR_EMPTY},
      {"rough: vertex removal without a stock set-up",
       [&] { return rough(1, &s.stock, 1, 1, part, pbuf, nullptr, sbuf, nullptr, l); }, ERR_EMPTY},
      {"rough: neither set-up complete",
       [&] { return rough(0, &s.stock, 1, 1, &noTool, pbuf, stock, nullptr, nullptr, l); }, ERR_EMPTY},
      {"rough: factor NaN", [&] { return rough(0, &s.stock, 1, nan, part, pbuf, stock, sbuf, nullptr, l); },
       ERR_BAD_ARG},
      {"rough: spacing 0", [&] { return rough(0, &s.stock, 0, 1, part, pbuf, stock, sbuf, nullptr, l); },
       ERR_BAD_ARG},
      {"rough: containment far from the stock",
       [&] { return rough(0, &s.stock, 1, 1, part, pbuf, stock, sbuf, farNest, l); }, ERR_REGION_MISSED},
      {"contained: no part buffer",
       [&] {
         return TahScanRoughLevelsContained(nullptr, farNest, 0, &s.stock, 0, 1, 1, part, nullptr, stock, sbuf, l);
       },
       ERR_EMPTY},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.want) << c.what;
    EXPECT_EQ(levels.list->traces, nullptr) << c.what;
    EXPECT_EQ(levels.list->auxTraces, nullptr) << c.what;
    EXPECT_EQ(s.part.Meshes(), meshes) << c.what;
  }
  TraceNestFree(&farNest);
  TraceFreeList(&far);
}

// Cancels at its n-th query.
class RegionsCancelAt : public CProgressMonitor {
 public:
  explicit RegionsCancelAt(int n) : left_(n) {}
  int IsCancelled() override { return left_-- <= 0 ? 1 : 0; }

 private:
  int left_;
};

// Every level holds finished regions (closed traces) or nothing, and no
// holding list is left.
void ExpectFinishedOrEmpty(const RegionsLevels& levels, const std::string& what) {
  const TahLevel_t* l = levels.list;
  do {
    EXPECT_EQ(l->auxTraces, nullptr) << what;
    for (const Trace_t* t : sbufftest::Traces(l->traces)) EXPECT_NE(TraceIsClosedXY(t), 0) << what;
    l = TahLevelNext(l);
  } while (l != levels.list);
}

// Cancels at the first query and at queries spread over the whole run of
// each builder: ERR_CANCELLED, the part's meshes as before, every level
// finished or empty (and nothing leaked, under the sanitizers).
TEST(TahScanRegions, CancelAtQueriesSpreadOverEachBuilder) {
  RegionsPart plateaus(ThreePlateaus(), kRegionsToolRadius);
  BossScene s;
  const int32_t plateauMeshes = plateaus.Meshes(), bossMeshes = s.part.Meshes(), stockMeshes = s.stockPart.Meshes();
  RegionsSbuff sbuff;
  using Run = std::function<ErrorKind(CProgressMonitor*, TahLevel_t*)>;
  const std::vector<std::pair<const char*, Run>> runs{
      {"flat",
       [&](CProgressMonitor* m, TahLevel_t* l) {
         return TahScanRegionsFromHeightBuffer(m, nullptr, 0.5, nullptr, nullptr, plateaus.setup, nullptr, l);
       }},
      {"scan",
       [&](CProgressMonitor* m, TahLevel_t* l) {
         return TahScanRegionsFromScanBuffer(m, nullptr, 1.0, 1.0, plateaus.setup, sbuff.buf, nullptr, l);
       }},
      {"stock less part", [&](CProgressMonitor* m, TahLevel_t* l) { return s.Run(nullptr, l, m); }},
  };
  for (const auto& run : runs) {
    bool finished = false;
    // Under the sanitizers the queries asked are spread twice as thinly.
    for (int n = 0; n < 100000 && !finished; n += (testsupport::FullJudges() ? n / 2 : n) + 1) {
      RegionsLevels levels({8.0, 4.0, 0.0});
      RegionsCancelAt monitor(n);
      const ErrorKind rc = run.second(&monitor, levels.list);
      const std::string what = std::string(run.first) + " cancelled at query " + std::to_string(n);
      ASSERT_TRUE(rc == ERR_OK || rc == ERR_CANCELLED) << what << ": " << rc;
      if (n == 0) {
        EXPECT_EQ(rc, ERR_CANCELLED) << what;
      }
      finished = rc == ERR_OK;
      ExpectFinishedOrEmpty(levels, what);
      EXPECT_EQ(plateaus.Meshes(), plateauMeshes) << what;
      EXPECT_EQ(s.part.Meshes(), bossMeshes) << what;
      EXPECT_EQ(s.stockPart.Meshes(), stockMeshes) << what;
    }
    EXPECT_TRUE(finished) << run.first;
  }
}

TEST(TahScanRegionsFromHeightBuffer, ASingleLevelNeedsNoSavedHeights) {
  RegionsPart part(ThreePlateaus(), kRegionsToolRadius);
  RegionsLevels levels({4.0});
  ASSERT_EQ(TahScanRegionsFromHeightBuffer(nullptr, nullptr, 0.5, nullptr, nullptr, part.setup, nullptr, levels.list),
            ERR_OK);
  const double r = kRegionsToolRadius;
  ExpectRegions(levels.At(0),
                pocketjudge::Clip(ClipperLib::ctDifference, Grown({RectPath(kStep)}, r), Grown({RectPath(kTop)}, r)),
                {RectPath(kTop)}, r, 0.0, "step alone");
}

// The floor of a square pocket: the pocket drawn in by the tool radius,
// its four corners sharp again after the grid cut them.
TEST(TahScanRegionsFromHeightBuffer, PocketFloorCornersAreRestored) {
  constexpr double kHalf = 10, kOuter = 20;
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  levelparts::AddPocketBlock(m.get(), kOuter, kHalf, 5);
  RegionsPart part(std::move(m), kRegionsToolRadius);
  RegionsLevels levels({0.0});
  ASSERT_EQ(TahScanRegionsFromHeightBuffer(nullptr, nullptr, 0.5, nullptr, nullptr, part.setup, nullptr, levels.list),
            ERR_OK);
  const double h = kHalf - kRegionsToolRadius;
  ExpectRegions(levels.At(0), {RectPath({-h, -h, h, h})}, {}, kRegionsToolRadius, 0.0, "pocket floor");
  const std::vector<const Trace_t*> traces = sbufftest::Traces(levels.At(0)->traces);
  ASSERT_EQ(traces.size(), 1u);
  for (const double cx : {-h, h})
    for (const double cy : {-h, h}) {
      double nearest = 1e9;
      const RingNode_t* n = traces[0]->nodes;
      do {
        const TraceVertex_t* v = TraceNodeVertex(n);
        nearest = std::min(nearest, std::hypot(v->x - cx, v->y - cy));
        n = RingNodeNext(n);
      } while (n != traces[0]->nodes);
      EXPECT_LE(nearest, 2 * kRegionsTol) << "corner " << cx << " " << cy;
    }
}

// A round column standing through the plate of a block, its outline grown
// by the tool's radius: at the plate's free edge (the column reaching past
// it) the grown circle cuts into the flat's outer boundary, which runs
// mostly along the edge with the tool hanging over it; inside the plate it
// is an island of the flat. Either way the chords along the circle keep
// clear of the column: no chord sags into its grown outline by more than
// half the tolerance.
TEST(TahScanRegionsFromHeightBuffer, ChordsRoundAColumnKeepOutOfItAtTheFreeEdgeAndInside) {
  constexpr double kColumnRadius = 4, kColumnTop = 6, kChordSlackTols = 0.5;
  struct Case {
    const char* what;
    double cx, cy;
  };
  const Case cases[] = {{"column past the free edge", 30, kColumnRadius - 1}, {"column inside the plate", 30, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    meshtest::MeshPtr m = meshtest::NewMesh(4096);
    meshtest::AddBox(m.get(), {-10, -10, -6}, {70, 70, -4});
    meshtest::AddBox(m.get(), {kPlate.x0, kPlate.y0, -4}, {kPlate.x1, kPlate.y1, 0});
    const std::vector<levelparts::RZ> column{{kColumnRadius, -4}, {kColumnRadius, kColumnTop}, {0, kColumnTop}};
    levelparts::AddRevolution(m.get(), column, levelparts::SegmentsFor(kColumnRadius, 0.0005), c.cx, c.cy);
    RegionsPart part(std::move(m), kRegionsToolRadius);
    RegionsLevels levels({0.0});
    ASSERT_EQ(
        TahScanRegionsFromHeightBuffer(nullptr, nullptr, 0.5, nullptr, nullptr, part.setup, nullptr, levels.list),
        ERR_OK);
    const double grown = kColumnRadius + kRegionsToolRadius;
    ExpectRegions(levels.At(0),
                  pocketjudge::Clip(ClipperLib::ctDifference, Grown({RectPath(kPlate)}, kRegionsToolRadius),
                                    CirclePaths(c.cx, c.cy, grown)),
                  {}, kRegionsToolRadius, 0.0, "plate less the grown column");
    int nearColumn = 0;
    double deepest = grown;
    for (const Trace_t* t : sbufftest::Traces(levels.At(0)->traces)) {
      const RingNode_t* n = t->nodes;
      do {
        const TraceVertex_t *a = TraceNodeVertex(n), *b = TraceNodeVertex(RingNodeNext(n));
        const double d = levelparts::SegmentDistance(c.cx, c.cy, a, b);
        nearColumn += d < grown + kRegionsTol ? 1 : 0;
        deepest = std::min(deepest, d);
        n = RingNodeNext(n);
      } while (n != t->nodes);
    }
    EXPECT_GT(nearColumn, 10) << "the chords along the column";
    EXPECT_GE(deepest, grown - kChordSlackTols * kRegionsTol) << "into the column by " << grown - deepest;
  }
}

// A hole in a block only a little wider than the tool: the centres from
// which the tool sits on the hole's floor make a patch a tenth of a
// millimetre across, under a fifth of the grid's cell (0.5), so that no node
// lies in it and the flat area's contours miss it. The tool standing there
// clears the floor; a level without that region leaves it uncut. The
// patch is the level's only flat, or lies beside an open floor that the
// contours find; either way no vertex of its region lies past where the
// tool fits, and the open floor is its grown outline as before.
TEST(TahScanRegionsFromHeightBuffer, APatchOfCentresBetweenTheGridsNodesIsARegion) {
  struct Case {
    const char* what;
    double cx, cy;          // the hole's centre
    double spareX, spareY;  // its width and length over the tool's width
    bool openFloor;         // a wide pocket beside it, down to the same floor
  };
  const Case cases[] = {
      {"alone on its level", 0.137, -0.211, 0.06, 0.10, false},
      {"beside an open floor", -0.183, 0.094, 0.09, 0.05, true},
      {"a longer patch beside an open floor", 0.071, 0.233, 0.04, 0.16, true},
  };
  constexpr double kTop = 5, kOuter = 20;
  constexpr Rect kOpen{-15, 8, -5, 16};
  const double r = kRegionsToolRadius;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double hx = r + c.spareX / 2, hy = r + c.spareY / 2;
    const Rect hole{c.cx - hx, c.cy - hy, c.cx + hx, c.cy + hy};
    meshtest::MeshPtr m = meshtest::NewMesh(512);
    meshtest::AddBox(m.get(), {-kOuter, -kOuter, -4}, {kOuter, kOuter, 0});
    // The block as slabs round the hole (and round the open pocket left of it).
    if (c.openFloor) {
      meshtest::AddBox(m.get(), {-kOuter, -kOuter, 0}, {kOpen.x0, kOuter, kTop});
      meshtest::AddBox(m.get(), {kOpen.x1, -kOuter, 0}, {hole.x0, kOuter, kTop});
      meshtest::AddBox(m.get(), {kOpen.x0, -kOuter, 0}, {kOpen.x1, kOpen.y0, kTop});
      meshtest::AddBox(m.get(), {kOpen.x0, kOpen.y1, 0}, {kOpen.x1, kOuter, kTop});
    } else {
      meshtest::AddBox(m.get(), {-kOuter, -kOuter, 0}, {hole.x0, kOuter, kTop});
    }
    meshtest::AddBox(m.get(), {hole.x1, -kOuter, 0}, {kOuter, kOuter, kTop});
    meshtest::AddBox(m.get(), {hole.x0, -kOuter, 0}, {hole.x1, hole.y0, kTop});
    meshtest::AddBox(m.get(), {hole.x0, hole.y1, 0}, {hole.x1, kOuter, kTop});
    RegionsPart part(std::move(m), r);
    RegionsLevels levels({0.0});
    ASSERT_EQ(
        TahScanRegionsFromHeightBuffer(nullptr, nullptr, 0.5, nullptr, nullptr, part.setup, nullptr, levels.list),
        ERR_OK);
    // The patch of centres, and how far past it a vertex may stand: the
    // edge's bisection and the tolerance of the tool's position.
    const Rect patch{c.cx - c.spareX / 2, c.cy - c.spareY / 2, c.cx + c.spareX / 2, c.cy + c.spareY / 2};
    const double slack = 2 * kRegionsTol;
    bool inside = false;
    int patchVertices = 0;
    ClipperLib::Paths open;
    for (const Trace_t* t : sbufftest::Traces(levels.At(0)->traces)) {
      const ClipperLib::Path path = ClipperPathOf(0.001, t);
      if (ClipperLib::PointInPolygon(ClipperPoint(c.cx, c.cy), path) != 0) inside = !inside;
      const RingNode_t* n = t->nodes;
      bool nearHole = false;
      do {
        const TraceVertex_t* v = TraceNodeVertex(n);
        if (v->x > hole.x0 && v->x < hole.x1 && v->y > hole.y0 && v->y < hole.y1) {
          nearHole = true;
          ++patchVertices;
          EXPECT_TRUE(v->x >= patch.x0 - slack && v->x <= patch.x1 + slack && v->y >= patch.y0 - slack &&
                      v->y <= patch.y1 + slack)
              << "a vertex at (" << v->x << ", " << v->y << ") lies past where the tool fits";
        }
        n = RingNodeNext(n);
      } while (n != t->nodes);
      if (!nearHole) open.push_back(path);
    }
    EXPECT_TRUE(inside) << "no region holds the patch at (" << c.cx << ", " << c.cy << ")";
    EXPECT_GT(patchVertices, 2);
    if (c.openFloor) {
      const ClipperLib::Paths want = Grown({RectPath(kOpen)}, -r);
      EXPECT_EQ(open.size(), 1u);
      EXPECT_LE(ClipperXorArea(open, want), 2 * kRegionsTol * pocketjudge::Perimeter(want)) << "the open floor";
    }
  }
}

}  // namespace


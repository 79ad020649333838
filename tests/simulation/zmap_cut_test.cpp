// The Z-map cutter: the edge cases of its rules, the drill point against the
// tool's outline, the exact reference of the swept tool on generated paths
// of every move class, properties over many random moves, the per-cutter
// state, bad input and a ball raster's scallops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/mopid.h"
#include "base/ring.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "simulation/ZmapCut.h"
#include "tests/support/gbuff_grid.h"
#include "tests/support/judge_depth.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/zmap_reference.h"
#include "tools/DTool.h"
#include "tools/Tool.h"
#include "trace/trace.h"

namespace {

constexpr double kZcTop = 10.0;

struct ZcToolDeleter {
  void operator()(Tool_t* t) const { ToolFree(&t); }
};
using ZcToolPtr = std::unique_ptr<Tool_t, ZcToolDeleter>;
struct ZcCutterDeleter {
  void operator()(ZmapCutter_t* k) const { ZmapCutterFree(&k); }
};
using ZcCutterPtr = std::unique_ptr<ZmapCutter_t, ZcCutterDeleter>;

// A mill; a tapered one's flute (its taper's length) is kept to twice the
// radius plus 1, so that the taper reaches about as far as the tip.
ZcToolPtr ZcMill(int32_t kind, double radius, double corner = 0, double taperDeg = 0) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = corner;
  s.taper = taperDeg;
  s.kind = kind;
  s.flute = taperDeg > 0 ? 2 * std::max(radius, corner) + 1 : std::max(20.0, 4 * radius);
  s.total = 3 * s.flute;
  return ZcToolPtr(WrapMill(s));
}

ZcToolPtr ZcDrill(double radius, double tipAngle, double pitch = 0) {
  DrillSize s;
  s.diameter = 2 * radius;
  s.tipAngle = tipAngle;
  s.pitch = pitch;
  DTool_t* d = nullptr;
  if (CreateDrill(s, &d) != ERR_OK) return nullptr;
  Tool_t* t = nullptr;
  if (ToolCreate(TOOL_FAMILY_DRILL, d, 0, 0, &t) != ERR_OK) {
    DToolFree(&d);
    return nullptr;
  }
  return ZcToolPtr(t);
}

// A flat stock at kZcTop with flag words.
gbufftest::GridPtr ZcGrid(int32_t nx, int32_t ny, double c, double top = kZcTop) {
  gbufftest::GridPtr g = gbufftest::MakeGrid(nx, ny, c, 0, 0.01, [&](int32_t, int32_t) { return top; });
  if (g) {
    g->zMin = 0;
    g->zMax = top;
  }
  return g;
}

ZcCutterPtr ZcCutter(const Tool_t* tool, int32_t kind = 1) {
  ZmapCutter_t* k = nullptr;
  EXPECT_EQ(ZmapCutterCreate(&k), ERR_OK);
  ZcCutterPtr p(k);
  if (k != nullptr) {
    EXPECT_EQ(ZmapCutterSetTool(k, tool, kind), ERR_OK);
  }
  return p;
}

float ZcAt(const Gbuff_t* g, int ix, int iy) { return g->heights[static_cast<size_t>(ix) * g->ny + iy]; }
int32_t ZcFlag(const Gbuff_t* g, int ix, int iy) { return g->cellFlags[static_cast<size_t>(ix) * g->ny + iy]; }

// ---- Edge cases of the rules ---------------------------------------------------------

TEST(ZmapCutRules, RoundingHalvesAwayFromZero) {
  struct Row {
    double v;
    int32_t want;
  };
  const Row rows[] = {{2.5, 3},    {-2.5, -3}, {0.5, 1},         {-0.5, -1},         {2.4999, 2},
                      {-2.4999, -2}, {0, 0},    {1e300, INT32_MAX}, {-1e300, INT32_MIN}, {std::nan(""), 0}};
  for (const Row& r : rows) EXPECT_EQ(ZmapRound(r.v), r.want) << r.v;
}

TEST(ZmapCutRules, MoveClasses) {
  struct Row {
    Vec3_t a, b;
    int32_t want;
  };
  const Row rows[] = {{{0, 0, 0}, {0, 0, 0}, 0},         {{0, 0, 0}, {0, 0, 5}, 1},
                      {{0, 0, 5}, {3, 4, 5}, 2},         {{0, 0, 5}, {3, 4, 5.0000005}, 2},
                      {{0, 0, 5}, {3, 4, 6}, 3},         {{0, 0, 0}, {5e-7, 0, 5e-7}, 0}};
  for (const Row& r : rows) {
    Vec3_t d{};
    int32_t cls = -1;
    ZmapMoveClass(&r.a, &r.b, &d, &cls);
    EXPECT_EQ(cls, r.want);
    if (cls >= 2) {
      EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1, 1e-12);
    }
  }
}

TEST(ZmapCutRules, AboveTheStockNothingChanges) {
  auto g = ZcGrid(40, 40, 0.5);
  auto tool = ZcMill(TOOL_FLAT, 2);
  auto k = ZcCutter(tool.get());
  const std::vector<float> before(g->heights, g->heights + 40 * 40);
  const int32_t stamp = g->stamp;
  const Vec3_t a{2, 2, 10.5}, b{15, 12, 11};
  ASSERT_EQ(ZmapCutterMove(k.get(), g.get(), &a, &b), ERR_OK);
  EXPECT_EQ(std::vector<float>(g->heights, g->heights + 40 * 40), before);
  EXPECT_EQ(g->stamp, stamp);
  for (int i = 0; i < 40 * 40; ++i) EXPECT_EQ(g->cellFlags[i], 0);
}

TEST(ZmapCutRules, PlungeStampsOnlyAtItsEnd) {
  auto g = ZcGrid(40, 40, 0.5);
  auto tool = ZcMill(TOOL_FLAT, 2);
  auto k = ZcCutter(tool.get());
  const Vec3_t a{10, 10, 20}, b{10, 10, 8};
  ASSERT_EQ(ZmapCutterMove(k.get(), g.get(), &a, &b), ERR_OK);
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 40; ++j) {
      const double d = std::hypot(i * 0.5 - 10, j * 0.5 - 10);
      EXPECT_FLOAT_EQ(ZcAt(g.get(), i, j), d <= 2 + 1e-9 ? 8.0f : 10.0f) << i << " " << j;
    }
  }
}

TEST(ZmapCutRules, NearlyLevelMoveCutsAtTheMeanHeight) {
  auto g = ZcGrid(40, 20, 0.5);
  auto tool = ZcMill(TOOL_FLAT, 1);
  auto k = ZcCutter(tool.get());
  const Vec3_t a{2, 5, 5.0}, b{16, 5, 5.0000005};
  ASSERT_EQ(ZmapCutterMove(k.get(), g.get(), &a, &b), ERR_OK);
  // Along the middle the cells lie at the mean; the end stamp at P1 at the
  // mean too (both z became the mean).
  EXPECT_FLOAT_EQ(ZcAt(g.get(), 10, 10), static_cast<float>(5.00000025));
  EXPECT_FLOAT_EQ(ZcAt(g.get(), 32, 10), static_cast<float>(5.00000025));
  EXPECT_FLOAT_EQ(ZcAt(g.get(), 10, 13), 10.0f);
}

TEST(ZmapCutRules, TouchBandMarksWithoutLowering) {
  auto g = ZcGrid(20, 20, 0.5);
  auto tool = ZcMill(TOOL_FLAT, 1);
  auto k = ZcCutter(tool.get(), 1);
  g->heights[5 * 20 + 5] = static_cast<float>(7.0000005);
  g->cellFlags[5 * 20 + 5] = 0x1f80 | 0x20 | 0x10;
  const float before = g->heights[5 * 20 + 5];
  const Vec3_t tip{2.5, 2.5, 7};
  ASSERT_EQ(ZmapCutterStamp(k.get(), g.get(), &tip), ERR_OK);
  EXPECT_EQ(g->heights[5 * 20 + 5], before);
  EXPECT_EQ(ZcFlag(g.get(), 5, 5), 0x40 | 0x10);  // 0x1f80 and 0x20 cleared, 0x40 set, 0x10 kept
  // A cell 2e-6 below the tool: untouched.
  g->heights[6 * 20 + 5] = static_cast<float>(6.999998);
  g->cellFlags[6 * 20 + 5] = 0;
  ASSERT_EQ(ZmapCutterStamp(k.get(), g.get(), &tip), ERR_OK);
  EXPECT_EQ(ZcFlag(g.get(), 6, 5), 0);
}

TEST(ZmapCutRules, TransferMovesSetBothBits) {
  auto g = ZcGrid(40, 20, 0.5);
  auto tool = ZcMill(TOOL_FLAT, 1);
  auto k = ZcCutter(tool.get(), kZmapMoveTransfer);
  g->cellFlags[10 * 20 + 10] = 0x4 | 0x100;
  const Vec3_t a{2, 5, 6}, b{16, 5, 6};
  ASSERT_EQ(ZmapCutterMove(k.get(), g.get(), &a, &b), ERR_OK);
  EXPECT_EQ(ZcFlag(g.get(), 10, 10), 0x60 | 0x4);
  // A later move of another kind clears the transfer bit of what it reaches.
  ASSERT_EQ(ZmapCutterSetTool(k.get(), tool.get(), 1), ERR_OK);
  const Vec3_t c{2, 5, 5}, d{16, 5, 5};
  ASSERT_EQ(ZmapCutterMove(k.get(), g.get(), &c, &d), ERR_OK);
  EXPECT_EQ(ZcFlag(g.get(), 10, 10), 0x40 | 0x4);
}

TEST(ZmapCutRules, StampCentreRoundsHalvesAway) {
  auto g = ZcGrid(12, 12, 0.5);
  auto tool = ZcMill(TOOL_BALL, 2, 2);
  ZmapCutReset();
  ZmapCutSetTool(tool.get(), 1);
  // Window of one cell around the centre cell: (1, 1) from (0.5, 0.5).
  const Vec3_t tip{0.25, 0.25, 5};
  ASSERT_EQ(ZmapStampTool(&tip, g.get(), 1), ERR_OK);
  EXPECT_LT(ZcAt(g.get(), 2, 2), kZcTop);  // reached only with the centre at (1, 1)
  EXPECT_EQ(ZcAt(g.get(), 3, 3), kZcTop);   // outside the window
  // Ball height at the tip cell (0.5, 0.5): 5 + 2 - sqrt(4 - 0.125).
  EXPECT_NEAR(ZcAt(g.get(), 1, 1), 7 - std::sqrt(4 - 0.125), 1e-6);
  ZmapCutSetTool(nullptr, 1);
}

TEST(ZmapCutRules, KindsThatCutNothing) {
  auto g = ZcGrid(40, 40, 0.5);
  const std::vector<float> before(g->heights, g->heights + 40 * 40);
  for (int32_t kind : {TOOL_DOVETAIL, TOOL_LOLLIPOP, TOOL_USER_DEFINED, TOOL_FILLET}) {
    SCOPED_TRACE(kind);
    auto tool = ZcMill(TOOL_CRAD, 2, 0.5);
    ASSERT_NE(tool, nullptr);
    static_cast<MTool_t*>(tool->record)->kind = kind;
    auto k = ZcCutter(tool.get());
    const Vec3_t a{3, 3, 5}, b{15, 12, 4}, c{15, 12, 4}, d{3, 15, 4};
    ASSERT_EQ(ZmapCutterMove(k.get(), g.get(), &a, &b), ERR_OK);
    ASSERT_EQ(ZmapCutterMove(k.get(), g.get(), &c, &d), ERR_OK);
    EXPECT_EQ(std::vector<float>(g->heights, g->heights + 40 * 40), before);
  }
  // Turning and specific tools: nothing in the stamp (nor the sweep).
  for (int32_t family : {TOOL_FAMILY_TURN, TOOL_FAMILY_SPECIFIC}) {
    Tool_t bare{};
    bare.family = family;
    auto k = ZcCutter(&bare);
    const Vec3_t a{3, 3, 5}, b{15, 12, 4}, p{10, 10, 2};
    ASSERT_EQ(ZmapCutterMove(k.get(), g.get(), &a, &b), ERR_OK);
    ASSERT_EQ(ZmapCutterStamp(k.get(), g.get(), &p), ERR_OK);
    EXPECT_EQ(std::vector<float>(g->heights, g->heights + 40 * 40), before);
  }
}

// ---- Against the brute-force reference ------------------------------------------------------
//
// Paths of every move class for every tool shape, cut into a fresh grid of
// 100 x 100 nodes of cell 0.25 (the stock top at kZcTop) after a stamp at
// the path's start, against the reference's exact lowest height over each
// node. Arcs and helices go in as the reference's own chords of sagitta
// 1e-3, so that both cut the same straight moves.

constexpr int kZcNodes = 100;
constexpr double kZcCell = 0.25;
// Heights within this of the reference are the same cut (a float near 10
// is 1e-6 apart from the next).
constexpr double kZcAgree = 1e-5;
constexpr double kZcSagitta = 1e-3;

struct ZcPath {
  std::string what;
  std::vector<Vec3_t> points;  // the tip's straight moves run from point to point
};

// The worst difference of a cut from the reference, either way.
struct ZcVerdict {
  double below = 0, above = 0;  // how far the cut lies below / above the reference
  int lowered = 0;              // nodes the reference lowers
};

// Cuts the path into a fresh grid and compares every node with the
// reference; failures name the path and the node.
ZcVerdict ZcJudgePath(const Tool_t* tool, const ZcPath& path) {
  ZcVerdict v;
  const int n = kZcNodes;
  auto g = ZcGrid(n, n, kZcCell);
  auto k = ZcCutter(tool);
  const zmapref::RefTool ref = zmapref::RefToolOf(tool);
  std::vector<double> want(static_cast<size_t>(n) * n, kZcTop);
  EXPECT_EQ(ZmapCutterStamp(k.get(), g.get(), &path.points[0]), ERR_OK);
  zmapref::Sweep(ref, path.points[0], path.points[0], 0, 0, kZcCell, n, n, &want);
  for (size_t m = 1; m < path.points.size(); ++m) {
    EXPECT_EQ(ZmapCutterMove(k.get(), g.get(), &path.points[m - 1], &path.points[m]), ERR_OK);
    zmapref::Sweep(ref, path.points[m - 1], path.points[m], 0, 0, kZcCell, n, n, &want);
  }
  int bad = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const size_t at = static_cast<size_t>(i) * n + j;
      const double got = g->heights[at];
      if (want[at] < kZcTop - 1e-9) ++v.lowered;
      v.below = std::max(v.below, want[at] - got);
      v.above = std::max(v.above, got - want[at]);
      if (std::fabs(got - want[at]) > kZcAgree && ++bad <= 3) {
        const Vec3_t& a = path.points.front();
        ADD_FAILURE() << path.what << " from (" << a.x << ", " << a.y << ", " << a.z << "), " << path.points.size() - 1
                      << " moves: node (" << i << ", " << j << ") cut " << got << ", reference " << want[at];
      }
    }
  }
  return v;
}

// Paths of every class for a tool: straight moves of each class, arcs both
// ways (level and sloped), and helices of one to five turns, random within
// their class over the middle of the grid (coordinates 2 to 23).
std::vector<ZcPath> ZcPaths(std::mt19937& rng, int perClass) {
  std::uniform_real_distribution<double> xy(2, 23), z(6, 9.5), dz(0.3, 3), unit(0, 1);
  std::vector<ZcPath> out;
  auto straight = [&](const char* what, const Vec3_t& a, const Vec3_t& b) { out.push_back({what, {a, b}}); };
  for (int n = 0; n < perClass; ++n) {
    const double x0 = xy(rng), y0 = xy(rng), x1 = xy(rng), y1 = xy(rng), z0 = z(rng);
    straight("plunge", {x0, y0, 12}, {x0, y0, z0});
    straight("level along x", {x0, y0, z0}, {x1, y0, z0});
    straight("level along y", {x0, y0, z0}, {x0, y1, z0});
    const double d = std::min(23 - std::max(x0, y0), 20.0) * 0.8;
    straight("level diagonal", {x0, y0, z0}, {x0 + d, y0 + d, z0});
    straight("level", {x0, y0, z0}, {x1, y1, z0});
    straight("climbing", {x0, y0, z0}, {x1, y1, std::min(z0 + dz(rng), 11.0)});
    straight("descending", {x0, y0, z0}, {x1, y1, z0 - dz(rng)});
    straight("descending along x", {x0, y0, z0}, {x1, y0, z0 - dz(rng)});
    straight("descending steeply", {x0, y0, z0}, {x0 + 0.3 * unit(rng), y0 + 0.2, z0 - dz(rng)});
    // Arcs about a centre in the middle, radius 1 to 6.
    const double cx = 9 + 7 * unit(rng), cy = 9 + 7 * unit(rng), r = 1 + 5 * unit(rng);
    const double a0 = 2 * M_PI * unit(rng), sweep = 0.3 + (2 * M_PI - 0.3) * unit(rng);
    for (bool ccw : {true, false}) {
      const double a1 = a0 + (ccw ? sweep : -sweep);
      const Vec3_t start{cx + r * std::cos(a0), cy + r * std::sin(a0), z0};
      const Vec3_t level{cx + r * std::cos(a1), cy + r * std::sin(a1), z0};
      const Vec3_t sloped{level.x, level.y, z0 - dz(rng)};
      out.push_back({ccw ? "level arc counter-clockwise" : "level arc clockwise",
                     zmapref::HelixPoints(cx, cy, ccw, start, level, 1, kZcSagitta)});
      out.push_back({ccw ? "sloped arc counter-clockwise" : "sloped arc clockwise",
                     zmapref::HelixPoints(cx, cy, ccw, start, sloped, 1, kZcSagitta)});
    }
    // A helix of one to five turns down a bore of radius 1 to 3, ending
    // over its start or part of a turn on.
    const int turns = 1 + n % 5;
    const double hr = 1 + 2 * unit(rng), pitch = 0.3 + 0.5 * unit(rng);
    const double end = unit(rng) < 0.5 ? a0 : a0 + 2 * M_PI * unit(rng);
    const Vec3_t top{cx + hr * std::cos(a0), cy + hr * std::sin(a0), 10.5};
    const Vec3_t bottom{cx + hr * std::cos(end), cy + hr * std::sin(end), 10.5 - pitch * turns};
    out.push_back({"helix of " + std::to_string(turns) + " turns",
                   zmapref::HelixPoints(cx, cy, n % 2 == 0, top, bottom, turns, kZcSagitta)});
  }
  // Moves exactly on cell boundaries, along a grid line and a diagonal.
  straight("on a grid line", {5, 10, 8}, {20, 10, 8});
  straight("on a grid diagonal", {5, 5, 8}, {15, 15, 8});
  straight("sloped on a grid line", {5, 10, 9}, {20, 10, 7});
  return out;
}

bool ZcCurved(const ZcPath& p) { return p.points.size() > 2; }

struct ZcShapeRow {
  const char* name;
  ZcToolPtr (*make)(double radius);
};

// Radii of 1, 5, 17 and 40 cells; arcs and helices (hundreds of chords
// each) with the tools that reach at most 17 cells.
void ZcRunShape(const ZcShapeRow& row) {
  std::mt19937 rng(1234);
  const int perClass = testsupport::JudgeCases(3, 1);
  const std::vector<ZcPath> paths = ZcPaths(rng, perClass);
  for (double cells : {1.0, 5.0, 17.0, 40.0}) {
    const double radius = cells * kZcCell;
    SCOPED_TRACE(std::string(row.name) + " radius " + std::to_string(radius));
    ZcToolPtr tool = row.make(radius);
    ASSERT_NE(tool, nullptr);
    const double reach = zmapref::RefToolOf(tool.get()).R / kZcCell;
    ZcVerdict worst;
    for (const ZcPath& path : paths) {
      if (reach > 17.5 && ZcCurved(path)) continue;
      const ZcVerdict v = ZcJudgePath(tool.get(), path);
      worst.below = std::max(worst.below, v.below);
      worst.above = std::max(worst.above, v.above);
      worst.lowered += v.lowered;
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(worst.lowered, 300 * perClass);
    std::printf("[zmap judge] %s radius %.2f (reach %.1f cells): %d nodes lowered, at most %.3g below and %.3g "
                "above the reference\n",
                row.name, radius, reach, worst.lowered, worst.below, worst.above);
  }
}

ZcToolPtr ZcFlat(double r) { return ZcMill(TOOL_FLAT, r); }
ZcToolPtr ZcBall(double r) { return ZcMill(TOOL_BALL, r, r); }
ZcToolPtr ZcCrad(double r) { return ZcMill(TOOL_CRAD, r, r * 0.3); }
// The tool record derives a flat tapered mill as a chamfer mill: the kind is
// put back, the shape is the same.
ZcToolPtr ZcTaperFlat(double r) {
  ZcToolPtr t = ZcMill(TOOL_TAPER_FLAT, r, 0, 8);
  if (t) static_cast<MTool_t*>(t->record)->kind = TOOL_TAPER_FLAT;
  return t;
}
// A pointed tapered mill with a ball tip: the record's radius at most a
// point, the corner radius the ball's.
ZcToolPtr ZcTaperBall(double r) { return ZcMill(TOOL_TAPER_BALL, 1e-7, r, 8); }
ZcToolPtr ZcTaperCrad(double r) { return ZcMill(TOOL_TAPER_CRAD, r, r * 0.3, 8); }
ZcToolPtr ZcVee(double r) { return ZcMill(TOOL_VEE, r, 0, 45); }
ZcToolPtr ZcChamfer(double r) { return ZcMill(TOOL_CHAMFER, r, 0, 30); }
ZcToolPtr ZcDrill118(double r) { return ZcDrill(r, 118); }
ZcToolPtr ZcTap(double r) { return ZcDrill(r, 0, 1.5); }
// A centre drill: a pilot of 0.4 R with a 118-degree point, its shoulder at
// half the radius above the tip.
ZcToolPtr ZcCentreDrill(double r) {
  DrillSize s;
  s.diameter = 2 * r;
  s.tipDiameter = 0.8 * r;
  s.flute = 0.5 * r;
  s.total = std::max(30.0, 4 * r);
  Tool_t* t = WrapDrill(s);
  if (t != nullptr) {
    EXPECT_EQ(static_cast<const DTool_t*>(t->record)->kind, TOOL_CENTER_DRILL);
  }
  return ZcToolPtr(t);
}

TEST(ZmapCutJudge, FlatTool) { ZcRunShape({"FLAT", ZcFlat}); }
TEST(ZmapCutJudge, BallTool) { ZcRunShape({"BALL", ZcBall}); }
TEST(ZmapCutJudge, CornerRadiusTool) { ZcRunShape({"CRAD", ZcCrad}); }
TEST(ZmapCutJudge, DrillTool) { ZcRunShape({"DRILL", ZcDrill118}); }
TEST(ZmapCutJudge, CentreDrillTool) { ZcRunShape({"CENTER DRILL", ZcCentreDrill}); }
TEST(ZmapCutJudge, TapTool) { ZcRunShape({"TAP", ZcTap}); }
TEST(ZmapCutJudge, TaperedTools) {
  ZcRunShape({"TAPER FLAT", ZcTaperFlat});
  ZcRunShape({"TAPER BALL", ZcTaperBall});
  ZcRunShape({"TAPER CRAD", ZcTaperCrad});
  ZcRunShape({"VEE", ZcVee});
  ZcRunShape({"CHAMFER", ZcChamfer});
}

// Moves that the sweep once cut wrongly, each against the reference over a
// block of its own: a ball ramp (its cylinder band ran to where the tip's
// projection left the segment: below the ball near the low end, above it
// near the high end), corner-radius tools on sloped moves (the foot-point
// rule stood up to 7 % of R above the tool), and a drill's point descending.
TEST(ZmapCutJudge, SlopedMovesOnceCutWrongly) {
  struct Row {
    const char* what;
    ZcToolPtr tool;
    Vec3_t a, b;
  };
  Row rows[] = {
      {"ball R5 ramp", ZcBall(5), {7.5, 12.5, 7.5}, {17.5, 12.5, 2.5}},
      {"ball R5 ramp up", ZcBall(5), {17.5, 12.5, 2.5}, {7.5, 12.5, 7.5}},
      {"ball R5 ramp at an angle", ZcBall(5), {7.3, 8.1, 7.5}, {16.2, 15.9, 2.9}},
      {"corner R6.3 / 2.0 descending", ZcMill(TOOL_CRAD, 6.3, 2.0), {6.1, 9.3, 9.2}, {18.7, 14.4, 6.9}},
      {"corner R2.2 / 0.6 climbing", ZcMill(TOOL_CRAD, 2.2, 0.6), {5.3, 17.1, 6.4}, {19.6, 8.2, 8.8}},
      {"drill R4 118 degrees descending", ZcDrill(4, 118), {6.5, 12.2, 9.5}, {17.9, 12.9, 6.1}},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_NE(r.tool, nullptr);
    const ZcVerdict v = ZcJudgePath(r.tool.get(), {r.what, {r.a, r.b}});
    EXPECT_LE(v.below, kZcAgree);
    EXPECT_LE(v.above, kZcAgree);
    EXPECT_GT(v.lowered, 100);
  }
}

// The point a DRILL and a CENTER DRILL leave when plunged, node by node
// against the lower edge of the tool's own outline (the drill record's
// profile, drawn by the tool module): the point rises by 1 / tan(angle / 2)
// per unit of radius, a centre drill's shoulder stands flat beyond its pilot.
TEST(ZmapCutRules, PlungedDrillLeavesTheToolsOutline) {
  struct Row {
    const char* what;
    DrillSize size;
  };
  auto drill = [](double diameter, double angle, double pilot, double flute) {
    DrillSize s;
    s.diameter = diameter;
    s.tipAngle = angle;
    s.tipDiameter = pilot;
    s.flute = flute;
    s.total = 60;
    return s;
  };
  const Row rows[] = {{"8 mm drill, 118 degrees", drill(8, 118, 0, 30)},
                      {"8 mm drill, 90 degrees", drill(8, 90, 0, 30)},
                      {"8 mm drill, 140 degrees", drill(8, 140, 0, 30)},
                      {"10 mm centre drill, 118-degree pilot of 3 mm", drill(10, 118, 3, 2.5)}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ZcToolPtr tool(WrapDrill(r.size));
    ASSERT_NE(tool, nullptr);
    const DTool_t* d = static_cast<const DTool_t*>(tool->record);
    // The outline's lower edge: its vertices (x <= 0, z above the tip) from
    // the tip outwards, as heights over the distance from the axis.
    std::vector<std::pair<double, double>> edge;
    const RingNode_t* first = d->profile->nodes;
    const RingNode_t* node = first;
    do {
      const TraceVertex_t* v = TraceNodeVertex(node);
      edge.push_back({-v->x, v->z});
      node = RingNodeNext(node);
    } while (node != first);
    auto outline = [&](double dist) {
      double lowest = HUGE_VAL;
      for (size_t i = 0; i + 1 < edge.size(); ++i) {
        const auto [r0, z0] = edge[i];
        const auto [r1, z1] = edge[i + 1];
        if (dist < std::min(r0, r1) - 1e-12 || dist > std::max(r0, r1) + 1e-12) continue;
        lowest = std::min(lowest, r1 == r0 ? std::min(z0, z1) : z0 + (z1 - z0) * (dist - r0) / (r1 - r0));
      }
      return lowest;
    };
    auto g = ZcGrid(100, 100, 0.2, 20);
    auto k = ZcCutter(tool.get());
    const Vec3_t above{10.05, 9.95, 25}, bottom{10.05, 9.95, 8};
    ASSERT_EQ(ZmapCutterMove(k.get(), g.get(), &above, &bottom), ERR_OK);
    int compared = 0;
    for (int i = 0; i < 100; ++i) {
      for (int j = 0; j < 100; ++j) {
        const double dist = std::hypot(i * 0.2 - bottom.x, j * 0.2 - bottom.y);
        if (dist > d->radius - 1e-9) continue;
        const double want = std::min(20.0, bottom.z + outline(dist));
        EXPECT_NEAR(ZcAt(g.get(), i, j), want, 2e-6) << "node " << i << " " << j << " at " << dist << " from the axis";
        ++compared;
      }
    }
    EXPECT_GT(compared, 1000);
  }
}

// ---- Properties over many random moves ------------------------------------------------

// Squared XY distance of a point from a segment.
double ZcSegmentDistance2(double x, double y, const Vec3_t& a, const Vec3_t& b) {
  const double ex = b.x - a.x, ey = b.y - a.y, l2 = ex * ex + ey * ey;
  double t = l2 > 0 ? ((x - a.x) * ex + (y - a.y) * ey) / l2 : 0;
  t = std::max(0.0, std::min(1.0, t));
  const double dx = a.x + t * ex - x, dy = a.y + t * ey - y;
  return dx * dx + dy * dy;
}

TEST(ZmapCutProperties, RandomMovesNeverRaiseReachFarOrTouchOtherFlags) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> xy(-3, 28), z(4, 11), unit(0, 1);
  const int n = 100;
  const double c = 0.25;
  auto g = ZcGrid(n, n, c);
  for (int i = 0; i < n * n; ++i) g->cellFlags[i] = static_cast<int32_t>(rng()) & ~0x1fe0;
  std::vector<int32_t> outside(n * n);
  for (int i = 0; i < n * n; ++i) outside[i] = g->cellFlags[i] & ~0x1fe0;
  const ZcToolPtr tools[] = {ZcFlat(1.5), ZcBall(2), ZcCrad(2.5), ZcTaperBall(1), ZcDrill118(1)};
  std::vector<ZcCutterPtr> cutters;
  for (const ZcToolPtr& t : tools) cutters.push_back(ZcCutter(t.get()));
  const int moves = testsupport::JudgeCases(10000, 400);
  std::vector<float> before(g->heights, g->heights + n * n);
  Vec3_t prev{12, 12, 9};
  int bad = 0;
  for (int m = 0; m < moves && bad < 5; ++m) {
    const size_t which = rng() % cutters.size();
    ZmapCutter_t* k = cutters[which].get();
    const zmapref::RefTool ref = zmapref::RefToolOf(tools[which].get());
    Vec3_t next{xy(rng), xy(rng), z(rng)};
    const double kind = unit(rng);
    if (kind < 0.15) next.x = prev.x, next.y = prev.y;                   // plunge
    else if (kind < 0.35) next.z = prev.z;                               // level
    else if (kind < 0.45) next.y = prev.y;                               // along x
    else if (kind < 0.55) next.y = prev.y + (next.x - prev.x);           // diagonal
    ASSERT_EQ(ZmapCutterMove(k, g.get(), &prev, &next), ERR_OK);
    for (int i = 0; i < n && bad < 5; ++i) {
      for (int j = 0; j < n; ++j) {
        const size_t at = static_cast<size_t>(i) * n + j;
        if (g->heights[at] > before[at]) {
          ADD_FAILURE() << "move " << m << " raised node (" << i << ", " << j << ")";
          ++bad;
        }
        const double reach = ref.R + c;
        if (g->heights[at] != before[at] && ZcSegmentDistance2(i * c, j * c, prev, next) > reach * reach) {
          ADD_FAILURE() << "move " << m << " changed node (" << i << ", " << j << ") beyond R + c";
          ++bad;
        }
        if ((g->cellFlags[at] & ~0x1fe0) != outside[at]) {
          ADD_FAILURE() << "move " << m << " changed flags outside the visit mask at (" << i << ", " << j << ")";
          ++bad;
        }
      }
    }
    // The stamp at the end finds nothing left to cut.
    std::copy(g->heights, g->heights + n * n, before.begin());
    ASSERT_EQ(ZmapCutterStamp(k, g.get(), &next), ERR_OK);
    for (int i = 0; i < n * n; ++i) {
      if (g->heights[i] != before[i] && ++bad <= 5) ADD_FAILURE() << "the end stamp cut again after move " << m;
    }
    prev = next;
  }
  EXPECT_EQ(bad, 0);
}

// ---- Cutter state ------------------------------------------------------------------------

std::vector<std::pair<Vec3_t, Vec3_t>> ZcRaster(double y0, double y1, double step, double z) {
  std::vector<std::pair<Vec3_t, Vec3_t>> out;
  int k = 0;
  for (double y = y0; y <= y1 + 1e-9; y += step, ++k) {
    const Vec3_t a{k % 2 == 0 ? 1.0 : 24.0, y, z}, b{k % 2 == 0 ? 24.0 : 1.0, y, z};
    out.push_back({a, b});
    if (y + step <= y1 + 1e-9) out.push_back({b, Vec3_t{b.x, y + step, z - 0.2}});
  }
  return out;
}

TEST(ZmapCutterState, SessionCutterEqualsDefaultCutter) {
  auto tool = ZcBall(1.5);
  auto g1 = ZcGrid(100, 100, 0.25), g2 = ZcGrid(100, 100, 0.25);
  auto k = ZcCutter(tool.get());
  ZmapCutReset();
  ZmapCutSetTool(tool.get(), 1);
  for (const auto& mv : ZcRaster(2, 20, 1.1, 8)) {
    ASSERT_EQ(ZmapCutterMove(k.get(), g1.get(), &mv.first, &mv.second), ERR_OK);
    ASSERT_EQ(ZmapCutMove(g2.get(), &mv.first, &mv.second), 1);
  }
  ZmapCutSetTool(nullptr, 1);
  EXPECT_EQ(std::vector<float>(g1->heights, g1->heights + 10000), std::vector<float>(g2->heights, g2->heights + 10000));
  EXPECT_EQ(std::vector<int32_t>(g1->cellFlags, g1->cellFlags + 10000),
            std::vector<int32_t>(g2->cellFlags, g2->cellFlags + 10000));
  EXPECT_LT(*std::min_element(g1->heights, g1->heights + 10000), 8.5f);
}

TEST(ZmapCutterState, TwoCuttersInterleavedCutAsAlone) {
  auto ball = ZcBall(1.5);
  auto flat = ZcFlat(0.8);
  auto a1 = ZcGrid(100, 100, 0.25), b1 = ZcGrid(80, 120, 0.2), a2 = ZcGrid(100, 100, 0.25), b2 = ZcGrid(80, 120, 0.2);
  auto ka = ZcCutter(ball.get()), kb = ZcCutter(flat.get());
  const auto ma = ZcRaster(2, 20, 1.1, 8), mb = ZcRaster(3, 18, 0.7, 7);
  for (size_t i = 0; i < std::max(ma.size(), mb.size()); ++i) {
    if (i < ma.size()) {
      ASSERT_EQ(ZmapCutterMove(ka.get(), a1.get(), &ma[i].first, &ma[i].second), ERR_OK);
    }
    if (i < mb.size()) {
      ASSERT_EQ(ZmapCutterMove(kb.get(), b1.get(), &mb[i].first, &mb[i].second), ERR_OK);
    }
  }
  auto ka2 = ZcCutter(ball.get()), kb2 = ZcCutter(flat.get());
  for (const auto& m : ma) ASSERT_EQ(ZmapCutterMove(ka2.get(), a2.get(), &m.first, &m.second), ERR_OK);
  for (const auto& m : mb) ASSERT_EQ(ZmapCutterMove(kb2.get(), b2.get(), &m.first, &m.second), ERR_OK);
  EXPECT_EQ(std::vector<float>(a1->heights, a1->heights + 10000), std::vector<float>(a2->heights, a2->heights + 10000));
  EXPECT_EQ(std::vector<float>(b1->heights, b1->heights + 9600), std::vector<float>(b2->heights, b2->heights + 9600));
}

TEST(ZmapCutterState, ANewToolCutsWithItsOwnRadiusWithoutAReset) {
  auto small = ZcFlat(0.5), big = ZcFlat(3);
  auto g = ZcGrid(100, 100, 0.25);
  ZmapCutReset();
  ZmapCutSetTool(small.get(), 1);
  const Vec3_t a{5, 5, 8}, b{20, 5, 8};
  ASSERT_EQ(ZmapCutMove(g.get(), &a, &b), 1);
  EXPECT_EQ(ZcAt(g.get(), 50, 28), kZcTop);  // 2 mm beside the line: beyond 0.5
  ZmapCutSetTool(big.get(), 1);              // no reset
  const Vec3_t c{5, 5, 7}, d{20, 5, 7};
  ASSERT_EQ(ZmapCutMove(g.get(), &c, &d), 1);
  EXPECT_FLOAT_EQ(ZcAt(g.get(), 50, 28), 7.0f);  // within 3
  // A changed record (new stamp) of the same tool is seen too.
  MTool_t* rec = static_cast<MTool_t*>(big->record);
  rec->radius = 1;
  rec->changeStamp = MopNextId();
  const Vec3_t e{5, 15, 6}, f{20, 15, 6};
  ASSERT_EQ(ZmapCutMove(g.get(), &e, &f), 1);
  EXPECT_EQ(ZcAt(g.get(), 50, 68), kZcTop);  // 2 mm beside: beyond the new radius 1
  EXPECT_FLOAT_EQ(ZcAt(g.get(), 50, 62), 6.0f);
  ZmapCutSetTool(nullptr, 1);
  ZmapFreeBuffers();
}

// A ball's move from where the cutter's last move ended stamps only the cells
// beyond its end: the chain of a job's moves cuts and marks every cell as
// the same moves each cut alone (a full stamp at each end) do, through
// level and sloped moves, short and long, with a change of move kind.
TEST(ZmapCutterState, ChainedBallMovesCutAndMarkAsMovesCutAlone) {
  auto tool = ZcBall(2.1);
  auto chained = ZcGrid(100, 100, 0.25), alone = ZcGrid(100, 100, 0.25);
  auto k = ZcCutter(tool.get());
  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> unit(0, 1);
  Vec3_t at{12, 12, 9};
  for (int m = 0; m < testsupport::JudgeCases(400, 60); ++m) {
    const double angle = 2 * M_PI * unit(rng), len = unit(rng) < 0.7 ? 0.5 * unit(rng) : 4 * unit(rng);
    Vec3_t next{at.x + len * std::cos(angle), at.y + len * std::sin(angle), at.z};
    if (unit(rng) < 0.5) next.z = std::max(6.0, std::min(11.0, at.z + (unit(rng) - 0.5) * len));
    next.x = std::max(2.0, std::min(23.0, next.x));
    next.y = std::max(2.0, std::min(23.0, next.y));
    const int32_t kind = m % 37 < 5 ? kZmapMoveTransfer : 1;
    ASSERT_EQ(ZmapCutterSetTool(k.get(), tool.get(), kind), ERR_OK);
    ASSERT_EQ(ZmapCutterMove(k.get(), chained.get(), &at, &next), ERR_OK);
    auto fresh = ZcCutter(tool.get(), kind);
    ASSERT_EQ(ZmapCutterMove(fresh.get(), alone.get(), &at, &next), ERR_OK);
    at = next;
  }
  EXPECT_EQ(std::vector<float>(chained->heights, chained->heights + 10000),
            std::vector<float>(alone->heights, alone->heights + 10000));
  EXPECT_EQ(std::vector<int32_t>(chained->cellFlags, chained->cellFlags + 10000),
            std::vector<int32_t>(alone->cellFlags, alone->cellFlags + 10000));
  EXPECT_LT(*std::min_element(chained->heights, chained->heights + 10000), 9.0f);
}

// ---- Bad input ----------------------------------------------------------------------------

TEST(ZmapCutBadInput, CodesAndUnchangedGrids) {
  auto tool = ZcBall(1);
  auto g = ZcGrid(40, 40, 0.5);
  auto k = ZcCutter(tool.get());
  const std::vector<float> before(g->heights, g->heights + 1600);
  const double nan = std::nan(""), inf = HUGE_VAL;
  const Vec3_t ok{5, 5, 5};
  struct Row {
    Vec3_t a, b;
    ErrorKind want;
  };
  const Row rows[] = {
      {{nan, 5, 5}, ok, ERR_BAD_ARG},          {ok, {5, inf, 5}, ERR_BAD_ARG},
      {ok, {5, 5, -inf}, ERR_BAD_ARG},         {{1e300, 5, 5}, {-1e300, 5, 5}, ERR_OK},
      {{1e300, 1e300, 5}, {1e300, -1e300, 4}, ERR_OK}, {{-1e6, -1e6, 5}, {-1e6 + 3, -1e6 + 7, 4}, ERR_OK},
      {{1e9, 3, 5}, {1e9 + 1, 30, 5}, ERR_OK}, {{-50, 45, 5}, {90, 45.2, 4}, ERR_OK},
      {{3, -40, 5}, {3.5, 60, 5}, ERR_OK},      {ok, ok, ERR_OK},
  };
  for (const Row& r : rows) {
    std::copy(before.begin(), before.end(), g->heights);
    EXPECT_EQ(ZmapCutterMove(k.get(), g.get(), &r.a, &r.b), r.want);
    if (r.want != ERR_OK || r.a.x > 1e5 || r.a.x < -1e5 || std::fabs(r.a.y) > 1e5) {
      EXPECT_EQ(std::vector<float>(g->heights, g->heights + 1600), before);
    }
  }
  // A move through the whole grid from far outside, on both axes, still cuts
  // the cells it passes.
  std::copy(before.begin(), before.end(), g->heights);
  const Vec3_t far0{-1e12, 10, 5}, far1{1e12, 10, 5};
  ASSERT_EQ(ZmapCutterMove(k.get(), g.get(), &far0, &far1), ERR_OK);
  EXPECT_FLOAT_EQ(ZcAt(g.get(), 20, 20), 5.0f);
  // A tool wider than the grid stamped from far outside still reaches it.
  auto wide = ZcFlat(200);
  auto kw = ZcCutter(wide.get());
  const Vec3_t outside{-150, 10, 3};
  ASSERT_EQ(ZmapCutterStamp(kw.get(), g.get(), &outside), ERR_OK);
  EXPECT_FLOAT_EQ(ZcAt(g.get(), 0, 0), 3.0f);
  EXPECT_FLOAT_EQ(ZcAt(g.get(), 39, 39), 3.0f);
  // No tool, no grid, unequal cells.
  ZmapCutter_t* bare = nullptr;
  ASSERT_EQ(ZmapCutterCreate(&bare), ERR_OK);
  ZcCutterPtr bareOwner(bare);
  EXPECT_EQ(ZmapCutterMove(bare, g.get(), &ok, &ok), ERR_EMPTY);
  EXPECT_EQ(ZmapCutterMove(k.get(), nullptr, &ok, &ok), ERR_EMPTY);
  g->dy = g->dx * 1.001;
  EXPECT_EQ(ZmapCutterMove(k.get(), g.get(), &ok, &far1), ERR_BAD_ARG);
  g->dy = g->dx;
  EXPECT_EQ(ZmapCutMove(nullptr, &ok, &ok), 0);
}

TEST(ZmapCutBadInput, ToolSizesAndGridShapes) {
  struct Row {
    const char* what;
    double radius;
    int32_t nx, ny;
    bool flags;
  };
  const Row rows[] = {
      {"radius 0", 0, 40, 40, true},      {"radius 1e-9", 1e-9, 40, 40, true},
      {"radius 10 times the grid", 200, 40, 40, true}, {"1 x 1 grid", 1, 1, 1, true},
      {"1 x 10,000 grid", 1, 1, 10000, true},          {"10,000 x 1 grid", 1, 10000, 1, true},
      {"no flag words", 1, 40, 40, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (int32_t kind : {TOOL_FLAT, TOOL_BALL, TOOL_CRAD}) {
      auto tool = ZcMill(TOOL_FLAT, std::max(r.radius, 0.5));
      ASSERT_NE(tool, nullptr);
      MTool_t* m = static_cast<MTool_t*>(tool->record);
      m->kind = kind;
      m->radius = r.radius;
      m->cornerRadius = kind == TOOL_FLAT ? 0 : (kind == TOOL_BALL ? r.radius : r.radius / 2);
      auto g = ZcGrid(r.nx, r.ny, 0.5);
      ASSERT_NE(g, nullptr);
      if (!r.flags) {
        std::free(g->cellFlags);
        g->cellFlags = nullptr;
      }
      auto k = ZcCutter(tool.get());
      std::mt19937 rng(5);
      std::uniform_real_distribution<double> xy(-5, 25), z(5, 11);
      Vec3_t prev{0, 0, 9};
      for (int i = 0; i < 60; ++i) {
        const Vec3_t next{xy(rng), xy(rng), z(rng)};
        ASSERT_EQ(ZmapCutterMove(k.get(), g.get(), &prev, &next), ERR_OK);
        prev = next;
      }
      for (int64_t i = 0; i < static_cast<int64_t>(r.nx) * r.ny; ++i) ASSERT_LE(g->heights[i], kZcTop);
    }
  }
}

// ---- A ball raster's scallops ----------------------------------------------------------------

TEST(ZmapCutRaster, BallScallopsHaveTheTheoreticalHeight) {
  const double r = 5, step = 1, c = 0.05;
  auto tool = ZcBall(r);
  auto g = ZcGrid(401, 201, c, 3);
  auto k = ZcCutter(tool.get());
  Vec3_t prev{0, 0, 0};
  for (int pass = 0; pass <= 10; ++pass) {
    const double y = pass * step;
    const Vec3_t a{pass % 2 == 0 ? 0.0 : 20.0, y, 0}, b{pass % 2 == 0 ? 20.0 : 0.0, y, 0};
    if (pass > 0) {
      ASSERT_EQ(ZmapCutterMove(k.get(), g.get(), &prev, &a), ERR_OK);
    }
    ASSERT_EQ(ZmapCutterMove(k.get(), g.get(), &a, &b), ERR_OK);
    prev = b;
  }
  const double scallop = r - std::sqrt(r * r - (step / 2) * (step / 2));
  const double slope = (step / 2) / std::sqrt(r * r - (step / 2) * (step / 2));
  for (int pass = 2; pass < 8; ++pass) {
    const int mid = static_cast<int>(std::lround((pass + 0.5) * step / c));
    const int on = static_cast<int>(std::lround(pass * step / c));
    for (int i = 40; i <= 360; i += 40) {
      EXPECT_NEAR(ZcAt(g.get(), i, mid), scallop, slope * c) << i << " " << mid;
      EXPECT_NEAR(ZcAt(g.get(), i, on), 0, 1e-6);
    }
  }
}

}  // namespace

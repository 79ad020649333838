// The Z-map cutter: the edge cases of its rules, a brute-force reference of
// the swept tool on generated moves, properties over many random moves, the
// per-cutter state, bad input and a ball raster's scallops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "simulation/ZmapCut.h"
#include "tests/support/gbuff_grid.h"
#include "tests/support/judge_depth.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/zmap_reference.h"
#include "tools/Tool.h"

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

ZcToolPtr ZcMill(int32_t kind, double radius, double corner = 0, double taperDeg = 0) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = corner;
  s.taper = taperDeg;
  s.kind = kind;
  s.flute = std::max(20.0, 4 * radius);
  s.total = 3 * s.flute;
  MTool_t* m = nullptr;
  if (CreateMill(s, &m) != ERR_OK) return nullptr;
  Tool_t* t = nullptr;
  if (ToolCreate(TOOL_FAMILY_MILL, m, 0, 0, &t) != ERR_OK) {
    MToolFree(&m);
    return nullptr;
  }
  return ZcToolPtr(t);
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

struct ZcMoveCase {
  const char* what;
  Vec3_t a, b;
};

// Moves of every class over a 100 x 100 grid of cell 0.25 (25 mm), the
// stock top at 10, random within their class.
std::vector<ZcMoveCase> ZcMoves(std::mt19937& rng, int perClass) {
  std::uniform_real_distribution<double> xy(2, 23), z(6, 9.5), dz(0.3, 3);
  std::vector<ZcMoveCase> out;
  for (int n = 0; n < perClass; ++n) {
    const double x0 = xy(rng), y0 = xy(rng), x1 = xy(rng), y1 = xy(rng), z0 = z(rng);
    out.push_back({"vertical", {x0, y0, 12}, {x0, y0, z0}});
    out.push_back({"horizontal along x", {x0, y0, z0}, {x1, y0, z0}});
    out.push_back({"horizontal along y", {x0, y0, z0}, {x0, y1, z0}});
    const double d = std::min(23 - std::max(x0, y0), 20.0) * 0.8;
    out.push_back({"horizontal diagonal", {x0, y0, z0}, {x0 + d, y0 + d, z0}});
    out.push_back({"horizontal general", {x0, y0, z0}, {x1, y1, z0}});
    out.push_back({"climbing", {x0, y0, z0}, {x1, y1, std::min(z0 + dz(rng), 11.0)}});
    out.push_back({"descending", {x0, y0, z0}, {x1, y1, z0 - dz(rng)}});
    out.push_back({"descending along x", {x0, y0, z0}, {x1, y0, z0 - dz(rng)}});
  }
  // A move exactly on cell boundaries, along a grid line and a diagonal.
  out.push_back({"on a grid line", {5, 10, 8}, {20, 10, 8}});
  out.push_back({"on grid diagonal", {5, 5, 8}, {15, 15, 8}});
  out.push_back({"sloped on a grid line", {5, 10, 9}, {20, 10, 7}});
  return out;
}

bool ZcSloped(const ZcMoveCase& m) {
  return std::fabs(m.a.z - m.b.z) > 1e-6 && std::hypot(m.a.x - m.b.x, m.a.y - m.b.y) > 1e-6;
}

struct ZcJudgeResult {
  double worst = 0;        // over the nodes the rule judges exactly
  double worstEnds = 0;    // reported: nodes near an end of a sloped move
  double worstSloped = 0;  // reported: sloped moves of the approximated shapes
  double worstBelowFlat = 0;  // drills on sloped moves: how far below the flat disc
  int judged = 0;
};

// Cuts each move into a fresh grid after a stamp at its start and compares
// with the reference on the same grid.
ZcJudgeResult ZcJudge(const Tool_t* tool, const std::vector<ZcMoveCase>& moves, bool exactSloped, bool ballEnds,
                      const Tool_t* flatOfDrill) {
  ZcJudgeResult r;
  const int n = 100;
  const double c = 0.25;
  const zmapref::RefTool ref = zmapref::RefToolOf(tool);
  for (const ZcMoveCase& m : moves) {
    auto g = ZcGrid(n, n, c);
    auto k = ZcCutter(tool);
    EXPECT_EQ(ZmapCutterStamp(k.get(), g.get(), &m.a), ERR_OK);
    EXPECT_EQ(ZmapCutterMove(k.get(), g.get(), &m.a, &m.b), ERR_OK);
    std::vector<double> want(static_cast<size_t>(n) * n, kZcTop);
    zmapref::Sweep(ref, m.a, m.a, 0, 0, c, n, n, &want);
    zmapref::Sweep(ref, m.a, m.b, 0, 0, c, n, n, &want);
    std::vector<double> flat;
    if (flatOfDrill != nullptr) {
      flat.assign(want.size(), kZcTop);
      const zmapref::RefTool fr = zmapref::RefToolOf(flatOfDrill);
      zmapref::Sweep(fr, m.a, m.a, 0, 0, c, n, n, &flat);
      zmapref::Sweep(fr, m.a, m.b, 0, 0, c, n, n, &flat);
    }
    const bool sloped = ZcSloped(m);
    int bad = 0;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const size_t at = static_cast<size_t>(i) * n + j;
        const double got = g->heights[at];
        const double diff = std::fabs(got - want[at]);
        const double tol = 1e-5 + 1e-6 * std::fabs(want[at]);
        const double x = i * c, y = j * c;
        if (sloped && !exactSloped) {
          r.worstSloped = std::max(r.worstSloped, diff);
          if (!flat.empty()) r.worstBelowFlat = std::max(r.worstBelowFlat, flat[at] - got);
          continue;
        }
        if (sloped && ballEnds &&
            (std::hypot(x - m.a.x, y - m.a.y) <= ref.R || std::hypot(x - m.b.x, y - m.b.y) <= ref.R)) {
          r.worstEnds = std::max(r.worstEnds, diff);
          continue;
        }
        ++r.judged;
        r.worst = std::max(r.worst, diff);
        if (diff > tol && ++bad <= 3) {
          ADD_FAILURE() << m.what << " from (" << m.a.x << ", " << m.a.y << ", " << m.a.z << ") to (" << m.b.x << ", "
                        << m.b.y << ", " << m.b.z << "): node (" << i << ", " << j << ") cut " << got
                        << ", reference " << want[at];
        }
      }
    }
  }
  return r;
}

struct ZcShapeRow {
  const char* name;
  ZcToolPtr (*make)(double radius);
  bool exactSloped;  // flat-disc and hole-making shapes
  bool ballEnds;     // the ball's end band on sloped moves is reported
  bool drill;        // sloped moves judged against the flat disc of the radius
};

void ZcRunShape(const ZcShapeRow& row) {
  std::mt19937 rng(1234);
  const int perClass = testsupport::JudgeCases(3, 1);
  const auto moves = ZcMoves(rng, perClass);
  for (double cells : {1.0, 5.0, 40.0}) {
    const double radius = cells * 0.25;
    SCOPED_TRACE(std::string(row.name) + " radius " + std::to_string(radius));
    ZcToolPtr tool = row.make(radius);
    ASSERT_NE(tool, nullptr);
    std::printf("[zmap judge] %s: record kind %d\n", row.name, static_cast<int>(tool->family == TOOL_FAMILY_MILL
        ? static_cast<const MTool_t*>(tool->record)->kind : static_cast<const DTool_t*>(tool->record)->kind));
    ZcToolPtr flat = row.drill ? ZcMill(TOOL_FLAT, radius) : nullptr;
    const ZcJudgeResult r = ZcJudge(tool.get(), moves, row.exactSloped, row.ballEnds, flat.get());
    EXPECT_GT(r.judged, 1000);
    if (row.drill) {
      EXPECT_LE(r.worstBelowFlat, 1e-5);
    }
    std::printf("[zmap judge] %s radius %.2f: exact nodes worst %.3g; ends of sloped moves worst %.3g; "
                "sloped moves worst %.3g (%.2f%% of R)%s\n",
                row.name, radius, r.worst, r.worstEnds, r.worstSloped, 100 * r.worstSloped / radius,
                row.drill ? "; below the flat disc by at most the test's bound" : "");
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
ZcToolPtr ZcTaperBall(double r) { return ZcMill(TOOL_TAPER_BALL, r, r, 8); }
ZcToolPtr ZcTaperCrad(double r) { return ZcMill(TOOL_TAPER_CRAD, r, r * 0.3, 8); }
ZcToolPtr ZcVee(double r) { return ZcMill(TOOL_VEE, r, 0, 45); }
ZcToolPtr ZcChamfer(double r) { return ZcMill(TOOL_CHAMFER, r, 0, 30); }
ZcToolPtr ZcDrill118(double r) { return ZcDrill(r, 118); }
ZcToolPtr ZcTap(double r) { return ZcDrill(r, 0, 1.5); }

TEST(ZmapCutJudge, FlatTool) { ZcRunShape({"FLAT", ZcFlat, true, false, false}); }
TEST(ZmapCutJudge, BallTool) { ZcRunShape({"BALL", ZcBall, true, true, false}); }
TEST(ZmapCutJudge, DrillTool) { ZcRunShape({"DRILL", ZcDrill118, false, false, true}); }
TEST(ZmapCutJudge, TapTool) { ZcRunShape({"TAP", ZcTap, true, false, false}); }
TEST(ZmapCutJudge, CornerRadiusTool) { ZcRunShape({"CRAD", ZcCrad, false, false, false}); }
TEST(ZmapCutJudge, TaperedTools) {
  ZcRunShape({"TAPER FLAT", ZcTaperFlat, false, false, false});
  ZcRunShape({"TAPER BALL", ZcTaperBall, false, false, false});
  ZcRunShape({"TAPER CRAD", ZcTaperCrad, false, false, false});
  ZcRunShape({"VEE", ZcVee, false, false, false});
  ZcRunShape({"CHAMFER", ZcChamfer, false, false, false});
}

}  // namespace

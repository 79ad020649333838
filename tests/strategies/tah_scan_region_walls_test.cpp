// The level regions of the patterned builder (stock less part) against
// where a flat end mill grown by the allowance really reaches, on the
// proving ground's pockets with vertical walls: stars with acute points,
// L-shaped pockets with bars nearer a wall than the tool, islands on and
// near the walls. The judge is Clipper: at each level, the stock's box grown
// by the tool's radius less the material standing over the level grown by
// the tool's reach there (R + a where it stands above the level, less where
// only the allowance's round edge meets a top just below it). Every level
// must reach that edge to within the set-up's summed tolerances (the corner
// restoration's own acceptance), the acute points where two walls' reaches
// meet included, and no level may reach past it: a level whose region
// keeps farther from a wall than the one below leaves the level below the
// whole column to take in one feed. For the same reason the regions of
// levels a step-down apart are judged against each other: each lies within
// the one above.
#include "strategies/TAHScanRegions.h"

#include <array>
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/bslist.h"
#include "buffers/Sbuff.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "simulation/Stock.h"
#include "surface/Geom.h"
#include "tests/support/clipper_point.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/proving_shapes.h"
#include "tests/support/sbuff_fixture.h"
#include "tests/support/tool_height_part.h"
#include "tests/support/zrough_sections.h"
#include "trace/trace.h"

namespace {

constexpr double kReachTol = 0.01;
// The region builders' scan spacing, as the Z-level drivers ask for it.
constexpr double kReachSpacing = 0.5;
// The judge's own chords: Clipper's round joins and the boundary's samples.
constexpr double kReachChord = 0.0005;
constexpr double kReachSample = 0.05;
// The step-down between the levels judged against each other.
constexpr double kNestedStep = 0.8;

struct ReachSbuff {
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  ~ReachSbuff() { SbuffFree(&buf); }
  ReachSbuff() = default;
  ReachSbuff(const ReachSbuff&) = delete;
  ReachSbuff& operator=(const ReachSbuff&) = delete;
};

struct ReachSetup {
  ProjSetup_t* setup = nullptr;
  ~ReachSetup() { ProjSetupFree(&setup); }
};

ClipperLib::Path ReachPath(const proving::Poly& p, bool ccw) {
  ClipperLib::Path out;
  for (const proving::Pt& q : p) out.push_back(ClipperPoint(q.x, q.y));
  if (ClipperLib::Orientation(out) != ccw) ClipperLib::ReversePath(out);
  return out;
}

// Where the grown tool cannot stand at level z: every prism grown by the
// reach of a cylinder of radius R with a round edge of radius a below it,
// its tip at z - a (a top at or over z stops it R + a away, a top between
// z - a and z where the round edge meets it).
ClipperLib::Paths ReachBlocked(const proving::MillShape& s, double R, double a, double z) {
  ClipperLib::Paths blocked;
  for (const proving::Prism& p : s.prisms) {
    if (!(p.top > z - a) || !(p.bottom < p.top)) continue;
    const double below = std::max(0.0, z - p.top);
    const double reach = R + std::sqrt(std::max(0.0, a * a - below * below));
    ClipperLib::Paths holes;
    for (const proving::Poly& h : p.holes) holes.push_back(ReachPath(h, true));
    const ClipperLib::Paths solid = pocketjudge::Difference({ReachPath(p.outline, true)}, holes);
    for (const ClipperLib::Path& q : pocketjudge::Offset(solid, reach, kReachChord)) blocked.push_back(q);
  }
  ClipperLib::Paths u;
  ClipperLib::SimplifyPolygons(blocked, u, ClipperLib::pftNonZero);
  return u;
}

struct ReachFigures {
  double beyond = 0, bx = 0, by = 0;  // farthest region vertex outside the reach
  double shortOf = 0, sx = 0, sy = 0;  // farthest edge of the reach outside the region
};

// Whether the reach is at least a scan cell wide at the boundary point p
// (x, y) with the inward unit normal (nx, ny): a disc of half a cell
// touching the boundary there lies inside it. Narrower passages, where two
// walls' reaches nearly close, are below what the scan resolves.
bool ReachWide(const ClipperLib::Paths& want, double x, double y, double nx, double ny) {
  const double r = kReachSpacing / 2;
  const double cx = x + nx * r, cy = y + ny * r;
  return pocketjudge::InsidePaths(want, cx, cy) && pocketjudge::DistanceToPaths(want, cx, cy) >= r - kReachSample;
}

// The corners and tips of the reach: its vertices where the boundary turns
// towards the inside by more than kReachTipTurn (a pocket's corners, a
// star's points, where an island's reach meets a wall's).
constexpr double kReachTipTurn = 30.0;

// Both ways between the level's traces and the region the tool reaches:
// no region vertex outside the reach, and every corner and tip of the reach
// and every stretch of its edge at least a cell wide inside the region.
ReachFigures MeasureReach(const TahLevel_t* level, const ClipperLib::Paths& want) {
  ReachFigures f;
  ClipperLib::Paths got;
  for (const Trace_t* t : sbufftest::Traces(level->traces)) got.push_back(ClipperPathOf(0.001, t));
  const int stride = testsupport::JudgeStride();
  for (const ClipperLib::Path& p : got)
    for (size_t k = 0; k < p.size(); k += static_cast<size_t>(stride)) {
      const double x = static_cast<double>(p[k].X) / kClipperScale, y = static_cast<double>(p[k].Y) / kClipperScale;
      if (pocketjudge::InsidePaths(want, x, y)) continue;
      const double d = pocketjudge::DistanceToPaths(want, x, y);
      if (d > f.beyond) f = {d, x, y, f.shortOf, f.sx, f.sy};
    }
  auto outside = [&](double x, double y) { return !pocketjudge::InsidePaths(got, x, y); };
  auto shortAt = [&](double x, double y) {
    const double d = pocketjudge::DistanceToPaths(got, x, y);
    if (d > f.shortOf) {
      f.shortOf = d;
      f.sx = x;
      f.sy = y;
    }
  };
  int sample = 0;
  for (const ClipperLib::Path& p : want) {
    // Outers run counter-clockwise, holes clockwise: the inside is on the
    // left of either.
    const size_t m = p.size();
    for (size_t i = 0; i < m; ++i) {
      const ClipperLib::IntPoint& o = p[(i + m - 1) % m];
      const ClipperLib::IntPoint& q = p[(i + 1) % m];
      const double ox = static_cast<double>(o.X) / kClipperScale, oy = static_cast<double>(o.Y) / kClipperScale;
      const double ax = static_cast<double>(p[i].X) / kClipperScale, ay = static_cast<double>(p[i].Y) / kClipperScale;
      const double bx = static_cast<double>(q.X) / kClipperScale, by = static_cast<double>(q.Y) / kClipperScale;
      const double len = std::hypot(bx - ax, by - ay);
      if (!(len > 0)) continue;
      const double turn = std::atan2((ax - ox) * (by - ay) - (ay - oy) * (bx - ax),
                                     (ax - ox) * (bx - ax) + (ay - oy) * (by - ay)) * 180.0 / M_PI;
      if (turn > kReachTipTurn && outside(ax, ay)) shortAt(ax, ay);
      const double nx = -(by - ay) / len, ny = (bx - ax) / len;
      const int n = std::max(1, static_cast<int>(len / kReachSample));
      for (int j = 0; j < n; ++j) {
        if (sample++ % stride != 0) continue;
        const double x = ax + (bx - ax) * j / n, y = ay + (by - ay) * j / n;
        if (outside(x, y) && ReachWide(want, x, y, nx, ny)) shortAt(x, y);
      }
    }
  }
  return f;
}

struct ReachCase {
  const char* family;
  uint32_t seed;
};

// One generated pocket, the tool drawn for it and its levels built by the
// patterned builder.
struct ReachPocket {
  proving::MillShape s;
  double R = 0, a = 0;
  std::unique_ptr<zrough::Levels> levels;
};

// The shape's part and its stock's box as geometry.
void PartAndStockOf(const proving::MillShape& s, meshtest::GeomPtr* part, meshtest::GeomPtr* stock) {
  *part = proving::PartGeom(s);
  ASSERT_NE(*part, nullptr);
  ASSERT_EQ(GeomUpdateBox(part->get()), ERR_OK);
  meshtest::MeshPtr stockMesh = meshtest::NewMesh(64);
  meshtest::AddBox(stockMesh.get(), {s.stock.x0, s.stock.y0, s.stock.z0}, {s.stock.x1, s.stock.y1, s.stock.z1});
  ASSERT_EQ(MeshBuildTopology(stockMesh.get()), ERR_OK);
  *stock = meshtest::GeomOf(std::move(stockMesh));
}

// The levels at the heights given of the pocket's shape (out->s), with a
// flat tool of radius out->R grown by out->a, built by the patterned
// builder.
void BuildLevelsOf(const std::vector<double>& zs, ReachPocket* out) {
  const proving::MillShape& s = out->s;
  const double R = out->R, a = out->a;
  meshtest::GeomPtr part, stockGeom;
  PartAndStockOf(s, &part, &stockGeom);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  MToolPtr tool = toolpart::Flat(2 * R);
  // The set-ups go before the parts and the tool they read.
  ReachSetup partSetup, stockSetup;
  ASSERT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kReachTol, kReachTol, a, tool.get(), part.get(), &partSetup.setup),
            ERR_OK);
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kReachTol, kReachTol, 0.0, toolpart::Flat(2 * R).release(),
                            stockGeom.get(), &stockSetup.setup),
            ERR_OK);
  Stock_t stock{};
  stock.box = Box_t{{s.stock.x0, s.stock.y0, s.stock.z0}, {s.stock.x1, s.stock.y1, s.stock.z1}};
  out->levels = std::make_unique<zrough::Levels>(zs);
  ReachSbuff partBuf, stockBuf;
  ASSERT_EQ(TahScanRoughLevelsPatterned(nullptr, 0, &stock, 0, kReachSpacing, 1.0, partSetup.setup, partBuf.buf,
                                        stockSetup.setup, stockBuf.buf, nullptr, out->levels->list),
            ERR_OK);
}

// The levels: at step-downs through the walls, one a little over the floor
// and one where the tool stands on it; with `everyStep`, every `step` from
// just under the top down to where the tool stands on the floor.
void BuildReachPocket(const ReachCase& c, bool everyStep, double step, ReachPocket* out) {
  proving::Draw d(c.seed * 7919u + 17u);
  out->R = d.U(2.5, 4.0);
  out->a = d.U(0.2, 0.5);
  proving::ShapeInput in;
  in.toolRadius = out->R;
  proving::MillShape& s = out->s;
  for (const proving::MillFamily& f : proving::MillFamilies())
    if (std::string(f.name) == c.family) s = f.make(d, in);
  const double floorLevel = s.floor + out->a;
  std::vector<double> zs;
  if (everyStep) {
    for (double z = s.top - step / 2; z > floorLevel; z -= step) zs.push_back(z);
    zs.push_back(floorLevel);
  } else {
    zs = {s.top - d.U(1.0, 2.5), s.top - d.U(3.0, 4.5), floorLevel + d.U(0.2, 1.0), floorLevel};
  }
  BuildLevelsOf(zs, out);
}

// Each level of one generated pocket judged against the reach.
void ExpectLevelsReachTheWalls(const ReachCase& c) {
  SCOPED_TRACE(std::string(c.family) + " seed " + std::to_string(c.seed));
  ReachPocket pocket;
  BuildReachPocket(c, false, 0.0, &pocket);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  SCOPED_TRACE("R " + std::to_string(pocket.R) + " allowance " + std::to_string(pocket.a));
  const proving::MillShape& s = pocket.s;
  const ClipperLib::Paths stockReach =
      pocketjudge::Offset({ReachPath(proving::RectPoly(s.stock.x0, s.stock.y0, s.stock.x1, s.stock.y1), true)},
                          pocket.R, kReachChord);
  // The summed tolerances (what the corner restoration accepts), one more
  // for a tip's point placed from probes that each stand within the walk's
  // tolerance of the level, and the judge's own chords.
  const double limit = 3 * kReachTol + 0.001 + kReachChord;
  const TahLevel_t* level = pocket.levels->list;
  do {
    const ClipperLib::Paths want =
        pocketjudge::Difference(stockReach, ReachBlocked(s, pocket.R, pocket.a, level->z));
    ASSERT_NE(level->traces, nullptr) << "no region at " << level->z;
    const ReachFigures f = MeasureReach(level, want);
    EXPECT_LE(f.shortOf, limit) << "the region at " << level->z << " stops short of the tool's reach by " << f.shortOf
                                << " at (" << f.sx << ", " << f.sy << ")";
    EXPECT_LE(f.beyond, limit) << "the region at " << level->z << " reaches past the tool by " << f.beyond << " at ("
                               << f.bx << ", " << f.by << ")";
    level = TahLevelNext(level);
  } while (level != pocket.levels->list);
}

TEST(TahScanRoughLevelsPatterned, EveryLevelReachesTheWallsAsFarAsTheToolDoes) {
  std::vector<ReachCase> cases;
  for (const char* family : {"star", "convex-walls", "islands-on-wall"})
    for (uint32_t seed = 1; seed <= 4; ++seed) cases.push_back({family, seed});
  // Under the sanitizers a share, every family still drawn.
  const int n = testsupport::JudgeCases(static_cast<int>(cases.size()), 3);
  const int step = static_cast<int>(cases.size()) / n;
  for (int k = 0; k < n; ++k) ExpectLevelsReachTheWalls(cases[static_cast<size_t>(k * step)]);
}

// The regions of one pocket's levels a step-down apart: the tool's height
// over vertical walls does not depend on the level, so each lies within the
// one above, to within the summed tolerances its edge is found to (each
// level's crossings stand within them of the level) and the judge's chords;
// a vertex past that (a tip found farther out than the level above found
// it) gives the level the column the levels above left at the tip to take
// in one feed.
void ExpectLevelsNested(const ReachCase& c) {
  SCOPED_TRACE(std::string(c.family) + " seed " + std::to_string(c.seed));
  ReachPocket pocket;
  BuildReachPocket(c, true, kNestedStep, &pocket);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  SCOPED_TRACE("R " + std::to_string(pocket.R) + " allowance " + std::to_string(pocket.a));
  const double limit = 2 * kReachTol + kReachChord;
  const std::vector<TahLevel_t*> levels = pocket.levels->All();
  for (size_t k = 1; k < levels.size(); ++k) {
    ClipperLib::Paths upper;
    for (const Trace_t* t : sbufftest::Traces(levels[k - 1]->traces)) upper.push_back(ClipperPathOf(0.001, t));
    double past = 0, px = 0, py = 0;
    for (const Trace_t* t : sbufftest::Traces(levels[k]->traces))
      for (const ClipperLib::IntPoint& q : ClipperPathOf(0.001, t)) {
        const double x = static_cast<double>(q.X) / kClipperScale, y = static_cast<double>(q.Y) / kClipperScale;
        if (pocketjudge::InsidePaths(upper, x, y)) continue;
        const double d = pocketjudge::DistanceToPaths(upper, x, y);
        if (d > past) past = d, px = x, py = y;
      }
    EXPECT_LE(past, limit) << "the region at " << levels[k]->z << " reaches past the one at " << levels[k - 1]->z
                           << " by " << past << " at (" << px << ", " << py << ")";
  }
}

TEST(TahScanRoughLevelsPatterned, NoLevelReachesPastTheLevelAbove) {
  std::vector<ReachCase> cases;
  for (const char* family : {"stepped-floors", "islands-on-wall", "star"})
    for (uint32_t seed = 1; seed <= 4; ++seed) cases.push_back({family, seed});
  const int n = testsupport::JudgeCases(static_cast<int>(cases.size()), 3);
  const int step = static_cast<int>(cases.size()) / n;
  for (int k = 0; k < n; ++k) ExpectLevelsNested(cases[static_cast<size_t>(k * step)]);
}

// The nearest point of the paths' edges to (x, y): its distance, and
// whether it is a vertex of theirs (a corner or tip the point stands
// beyond) rather than a point inside an edge.
struct NearestOnPaths {
  double d = HUGE_VAL;
  bool atVertex = false;
};

NearestOnPaths NearestOn(const ClipperLib::Paths& paths, double x, double y) {
  NearestOnPaths best;
  for (const ClipperLib::Path& path : paths)
    for (size_t k = 0; k < path.size(); ++k) {
      const double ax = static_cast<double>(path[k].X) / kClipperScale;
      const double ay = static_cast<double>(path[k].Y) / kClipperScale;
      const ClipperLib::IntPoint& q = path[(k + 1) % path.size()];
      const double dx = static_cast<double>(q.X) / kClipperScale - ax, dy = static_cast<double>(q.Y) / kClipperScale - ay;
      const double l2 = dx * dx + dy * dy;
      const double t = l2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0, 1.0) : 0.0;
      const double d = std::hypot(x - ax - t * dx, y - ay - t * dy);
      if (d < best.d) best = {d, !(t > 0.0 && t < 1.0)};
    }
  return best;
}

// The regions of one pocket's levels a step-down apart, at the corners and
// tips of each: no vertex of a level stands beyond a corner or tip of the
// level above (to the judge's integer grid). The two levels find one tip
// within the summed tolerances of each other, and where the grid crosses a
// lower level's tip nearer its point than the tip the level above restored
// (0.0075 mm past it on the ground's stepped floors) the lower level reaches
// a node at the wall's foot the levels above left, and takes it whole.
constexpr double kNestedExact = 1e-5;

void ExpectCornersNested(const ReachCase& c) {
  SCOPED_TRACE(std::string(c.family) + " seed " + std::to_string(c.seed));
  ReachPocket pocket;
  BuildReachPocket(c, true, kNestedStep, &pocket);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::vector<TahLevel_t*> levels = pocket.levels->All();
  for (size_t k = 1; k < levels.size(); ++k) {
    ClipperLib::Paths upper;
    for (const Trace_t* t : sbufftest::Traces(levels[k - 1]->traces)) upper.push_back(ClipperPathOf(0.001, t));
    double past = 0, px = 0, py = 0;
    for (const Trace_t* t : sbufftest::Traces(levels[k]->traces))
      for (const ClipperLib::IntPoint& q : ClipperPathOf(0.001, t)) {
        const double x = static_cast<double>(q.X) / kClipperScale, y = static_cast<double>(q.Y) / kClipperScale;
        if (pocketjudge::InsidePaths(upper, x, y)) continue;
        const NearestOnPaths n = NearestOn(upper, x, y);
        // Farther out than the summed tolerances is another region's.
        if (!n.atVertex || n.d > 2 * kReachTol) continue;
        if (n.d > past) past = n.d, px = x, py = y;
      }
    EXPECT_LE(past, kNestedExact) << "the region at " << levels[k]->z << " stands past a corner of the one at "
                                  << levels[k - 1]->z << " by " << past << " at (" << px << ", " << py << ")";
  }
}

TEST(TahScanRoughLevelsPatterned, NoLevelStandsPastACornerOfTheLevelAbove) {
  std::vector<ReachCase> cases;
  for (const char* family : {"stepped-floors", "islands-on-wall", "star"})
    for (uint32_t seed = 1; seed <= 4; ++seed) cases.push_back({family, seed});
  const int n = testsupport::JudgeCases(static_cast<int>(cases.size()), 3);
  const int step = static_cast<int>(cases.size()) / n;
  for (int k = 0; k < n; ++k) ExpectCornersNested(cases[static_cast<size_t>(k * step)]);
}

// A pocket of tool centres a few cells across, where a round island and a
// square one stand nearer each other and nearer the pocket's wall than the
// tool's width: the tool reaches the wall's foot between them, and the
// column over that pocket is the levels' to cut. Built in millimetres and
// again in inches (every length over 25.4): the regions hang on the scan's
// spacing, not on the unit, and a level without the pocket leaves its
// whole depth to the first level that has it.
struct SmallPocketCase {
  const char* name;
  double k;  // job units per millimetre
};

void ExpectSmallPocketKept(const SmallPocketCase& c) {
  SCOPED_TRACE(c.name);
  const double k = c.k;
  const double floor = 4.506 * k, top = 20 * k, W = 73.1 * k, H = 50.8 * k;
  proving::MillShape s;
  s.prisms.push_back({proving::RectPoly(0, 0, W, H), {}, -5 * k, floor, false});
  s.prisms.push_back(
      {proving::RectPoly(0, 0, W, H), {proving::RectPoly(7.13 * k, 8.97 * k, 64.19 * k, 42.58 * k)}, floor, top, false});
  s.prisms.push_back({proving::RegularPoly(36.06 * k, 20.93 * k, 5.904 * k, 40, 0), {}, floor, 15.35 * k, false});
  s.prisms.push_back({proving::RectPoly(46.29 * k, 14.90 * k, 58.35 * k, 26.95 * k), {}, floor, top, false});
  s.stock = {0, 0, -5 * k, W, H, 20.66 * k};
  s.top = top;
  s.floor = floor;
  meshtest::GeomPtr part, stockGeom;
  PartAndStockOf(s, &part, &stockGeom);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // A bull nose 5.5 mm wide, corner 1.19, allowance 0.39.
  const double D = 5.503 * k, tol = kReachTol * k;
  MToolPtr tool = toolpart::Bull(D, 1.188 * k);
  ReachSetup partSetup, stockSetup;
  ASSERT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, tol, tol, 0.393 * k, tool.get(), part.get(), &partSetup.setup),
            ERR_OK);
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, tol, tol, 0.0, toolpart::Flat(D).release(), stockGeom.get(),
                            &stockSetup.setup),
            ERR_OK);
  Stock_t stock{};
  stock.box = Box_t{{s.stock.x0, s.stock.y0, s.stock.z0}, {s.stock.x1, s.stock.y1, s.stock.z1}};
  zrough::Levels levels({13.06 * k, 9.06 * k, 5.05 * k});
  ReachSbuff partBuf, stockBuf;
  ASSERT_EQ(TahScanRoughLevelsPatterned(nullptr, 0, &stock, 0, kReachSpacing * k, 1.0, partSetup.setup, partBuf.buf,
                                        stockSetup.setup, stockBuf.buf, nullptr, levels.list),
            ERR_OK);
  // A centre in the pocket below the islands' gap (1.2 mm inside the round
  // island's reach, 0.6 inside the wall's, 1.0 inside the square island's;
  // the pocket is some 5 by 3 mm, 0.0115 sq in), and one in the pocket
  // between the square island's corner and the pocket's corner (0.3 mm
  // inside each reach; the pocket is under 1.3 mm across, a cell or two).
  const double centres[][2] = {{42.16 * k, 12.70 * k}, {60.75 * k, 12.45 * k}};
  const ClipperLib::Paths stockReach = pocketjudge::Offset(
      {ReachPath(proving::RectPoly(s.stock.x0, s.stock.y0, s.stock.x1, s.stock.y1), true)}, D / 2, kReachChord * k);
  for (const TahLevel_t* level : levels.All()) {
    ClipperLib::Paths got;
    for (const Trace_t* t : sbufftest::Traces(level->traces)) got.push_back(ClipperPathOf(0.001 * k, t));
    for (const auto& c : centres)
      EXPECT_TRUE(pocketjudge::InsidePaths(got, c[0], c[1]))
          << "the level at " << level->z << " has no region at (" << c[0] << ", " << c[1] << ")";
    // Along the chords of the corner's pocket, nothing past the reach by
    // more than the tolerance (a chord across the arc round the island's
    // corner sags into it).
    const ClipperLib::Paths want =
        pocketjudge::Difference(stockReach, ReachBlocked(s, D / 2, 0.393 * k, level->z));
    double past = 0, px = 0, py = 0;
    for (const ClipperLib::Path& p : got)
      for (size_t i = 0; i < p.size(); ++i) {
        const ClipperLib::IntPoint& q0 = p[i];
        const ClipperLib::IntPoint& q1 = p[(i + 1) % p.size()];
        for (int j = 0; j <= 16; ++j) {
          const double x = (static_cast<double>(q0.X) + (static_cast<double>(q1.X) - static_cast<double>(q0.X)) * j / 16) /
                           kClipperScale;
          const double y = (static_cast<double>(q0.Y) + (static_cast<double>(q1.Y) - static_cast<double>(q0.Y)) * j / 16) /
                           kClipperScale;
          if (x < 57 * k || y > 16 * k || pocketjudge::InsidePaths(want, x, y)) continue;
          const double d = pocketjudge::DistanceToPaths(want, x, y);
          if (d > past) past = d, px = x, py = y;
        }
      }
    EXPECT_LE(past, tol + kReachChord * k) << "the level at " << level->z << " reaches past the tool by " << past
                                           << " at (" << px << ", " << py << ")";
  }
}

TEST(TahScanRoughLevelsPatterned, APocketAFewCellsAcrossIsARegionInEitherUnit) {
  const SmallPocketCase cases[] = {{"millimetres", 1.0}, {"inches", 1.0 / 25.4}};
  for (const SmallPocketCase& c : cases) ExpectSmallPocketKept(c);
}

// Between a round island standing near a pocket's wall and a square island
// beside it, the tool fits in a lens of about 1.4 by 0.6 mm (0.42 mm^2,
// under the area of the scan's crumbs, sqrt(2) cells of 0.5): walled in by
// the wall's reach, the round island's and the square's corner. The tool
// standing there takes the material round it down to the level; a level
// without that region leaves it for a lower level to take in one feed, or
// for no level at all.
TEST(TahScanRoughLevelsPatterned, ALensNarrowerThanTheCellsIsARegion) {
  ReachPocket pocket;
  pocket.R = 2.77316;
  pocket.a = 0.37;
  proving::MillShape& s = pocket.s;
  const double floor = 3.3, top = 20.0;
  s.prisms.push_back({proving::RectPoly(0, 0, 66, 48), {}, -5, floor, false});
  s.prisms.push_back({proving::RectPoly(0, 0, 66, 48), {proving::RectPoly(6.5, 9.0735, 60, 41)}, floor, top, false});
  s.prisms.push_back({proving::RegularPoly(34.732, 19.925, 7.2605, 40, 0), {}, floor, 15.7, false});
  s.prisms.push_back({proving::RectPoly(44.7212, 14.9358, 54.7, 24.9147), {}, floor, top, false});
  s.top = top;
  s.floor = floor;
  s.stock = {0, 0, -5, 66, 48, 21};
  BuildLevelsOf({13.7, 9.7}, &pocket);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // A point inside the lens (the wall's reach at y 12.2167 below it, the
  // square's corner reach 0.3 mm above it), and one in the open pocket.
  for (const TahLevel_t* level : pocket.levels->All()) {
    for (const auto& [x, y, what] : {std::tuple{42.4, 12.5, "the lens"}, std::tuple{30.0, 35.0, "the open pocket"}}) {
      bool inside = false;
      for (const Trace_t* t : sbufftest::Traces(level->traces)) {
        const ClipperLib::Path path = ClipperPathOf(0.001, t);
        if (ClipperLib::PointInPolygon(ClipperPoint(x, y), path) != 0) inside = !inside;
      }
      EXPECT_TRUE(inside) << what << " at (" << x << ", " << y << ") lies in no region at " << level->z;
    }
  }
}


// A round island (40 sides) between a pocket's wall and a square island,
// nearer each than the tool's width (the ground's stepped floors, drawn in
// inches; here in inches and again in millimetres). Below the round
// island's top the tool's centres keep two spots walled in there. South of
// it, between the wall's reach and the square's, a pocket about 0.026 by
// 0.024 in round a single node of the scan: its four crossings enclose
// less than the area the scan's crumbs are dropped by, and every cell
// beside it has that node reaching the level. North of it, the tip where
// its reach meets the square's (an acute tip, one edge an arc): the tip's
// edges probed no nearer than their scatter allows meet off it, and the
// bisector's probe found the tip farther from where they met than a
// quarter of the tip's distance from its chamfer. A level without the
// pocket leaves the column over it uncut; a level whose tip falls short by
// a few tolerances leaves the next level below, which found it, the column
// the levels above left there to take in one feed.
void ExpectPocketAndTipReached(const SmallPocketCase& c) {
  SCOPED_TRACE(c.name);
  const double k = c.k;  // job units per inch here
  const double R = 0.119594713 * k, a = 0.018322629 * k, floor = 0.225577039 * k, top = 0.787401575 * k;
  const double roundTop = 0.587061470 * k, W = 2.539724471 * k, H = 1.900552740 * k, squareX = 1.585672426 * k;
  const double x0 = 0.366221576 * k, y0 = 0.356614687 * k, x1 = 2.298667929 * k, y1 = 1.584110551 * k;
  const proving::Poly round = proving::RegularPoly(1.181816827 * k, 0.753199490 * k, 0.216111269 * k, 40, 0);
  proving::Poly low = {{1.322896411, 1.110868618}, {1.715369901, 1.247169311}, {1.641973293, 1.458512499},
                       {1.249499803, 1.322211806}};
  for (proving::Pt& q : low) q = {q.x * k, q.y * k};
  proving::MillShape s;
  s.prisms.push_back({proving::RectPoly(0, 0, W, H), {}, -0.196850394 * k, floor, false});
  s.prisms.push_back({proving::RectPoly(0, 0, W, H), {proving::RectPoly(x0, y0, x1, y1)}, floor, top, false});
  s.prisms.push_back({proving::RectPoly(x0, y0, 0.878731147 * k, y1), {}, floor, 0.351729969 * k, false});
  s.prisms.push_back({round, {}, floor, roundTop, false});
  s.prisms.push_back(
      {proving::RectPoly(squareX, 0.481107869 * k, 2.129855668 * k, 1.025291112 * k), {}, floor, top, false});
  s.prisms.push_back({low, {}, floor, 0.334930792 * k, false});
  s.stock = {0, 0, -0.196850394 * k, W, H, 0.825633085 * k};
  s.top = top;
  s.floor = floor;
  meshtest::GeomPtr part, stockGeom;
  PartAndStockOf(s, &part, &stockGeom);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const double mm = k / 25.4, tol = kReachTol * mm;
  MToolPtr tool = toolpart::Flat(2 * R);
  ReachSetup partSetup, stockSetup;
  ASSERT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, tol, tol, a, tool.get(), part.get(), &partSetup.setup), ERR_OK);
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, tol, tol, 0.0, toolpart::Flat(2 * R).release(), stockGeom.get(),
                            &stockSetup.setup),
            ERR_OK);
  Stock_t stock{};
  stock.box = Box_t{{s.stock.x0, s.stock.y0, s.stock.z0}, {s.stock.x1, s.stock.y1, s.stock.z1}};
  std::vector<double> zs;
  for (double z : {0.765943, 0.687144, 0.608344, 0.529544, 0.450745, 0.371945}) zs.push_back(z * k);
  zrough::Levels levels(zs);
  ReachSbuff partBuf, stockBuf;
  ASSERT_EQ(TahScanRoughLevelsPatterned(nullptr, 0, &stock, 0, kReachSpacing * mm, 1.0, partSetup.setup, partBuf.buf,
                                        stockSetup.setup, stockBuf.buf, nullptr, levels.list),
            ERR_OK);
  // The tip: on the square's reach, where the round island's reach meets it.
  const double reach = R + a, tipX = squareX - reach;
  auto roundDistance = [&](double x, double y) {
    double d = HUGE_VAL;
    for (size_t n = 0; n < round.size(); ++n)
      d = std::min(d, proving::SegmentDistance({x, y}, round[n], round[(n + 1) % round.size()]));
    return d;
  };
  double lo = 0.753199490 * k, hi = H;
  for (int i = 0; i < 80; ++i) {
    const double mid = (lo + hi) / 2;
    (roundDistance(tipX, mid) < reach ? lo : hi) = mid;
  }
  const double tipY = hi;
  // The summed tolerances, one more for the tip's probes and the judge's
  // chords (as the reach of every level above).
  const double limit = (3 * kReachTol + 0.001 + kReachChord) * mm;
  for (const TahLevel_t* level : levels.All()) {
    if (!(level->z < roundTop)) continue;
    SCOPED_TRACE(level->z);
    ClipperLib::Paths got;
    for (const Trace_t* t : sbufftest::Traces(level->traces)) got.push_back(ClipperPathOf(0.001 * mm, t));
    // A point of the pocket 0.0046 in inside the wall's reach, 0.008 inside
    // the square's and the round island's.
    EXPECT_TRUE(pocketjudge::InsidePaths(got, 1.440 * k, 0.4990 * k)) << "no region in the pocket";
    const double shortOf = pocketjudge::InsidePaths(got, tipX, tipY) ? 0.0 : pocketjudge::DistanceToPaths(got, tipX, tipY);
    EXPECT_LE(shortOf, limit) << "the region stops short of the tip (" << tipX << ", " << tipY << ")";
  }
}

TEST(TahScanRoughLevelsPatterned, ThePocketAndTheTipBesideARoundIslandAreReached) {
  const SmallPocketCase cases[] = {{"inches", 1.0}, {"millimetres", 25.4}};
  for (const SmallPocketCase& c : cases) ExpectPocketAndTipReached(c);
}

// Holes in a block only a little wider than the grown tool: the tool fits
// in each with a few tenths to spare, so its centres there make a pocket
// smaller than a scan cell (0.5), which no scan line may cross, or one
// crosses in a chord of no area. Standing in it the tool takes the hole
// down to the level; a level without that pocket leaves the hole's whole
// depth uncut. No region may reach past where the tool fits either.
struct TightHoleCase {
  const char* name;
  double cx, cy;      // the hole's centre
  double spareX, spareY;  // its width and length over the grown tool's width
};

// A slot only a little wider than the grown tool, its far end opening into
// a pocket the tool moves freely in: the centres make a channel narrower
// than a tenth of a cell and cells long, running from the slot's end into
// the pocket's region, which rays round a centre in it cannot follow.
struct TightSlotCase {
  const char* name;
  double cx, y0;     // the slot's middle across and its closed end
  double spare;      // its width over the grown tool's width
  double length;     // the centres' length from the closed end to the mouth
  double mouthHalf;  // the pocket's half-width (its height is twice that)
  std::vector<std::array<double, 2>> centres;  // on the slot's axis
};

TEST(TahScanRoughLevelsPatterned, AHoleTheToolFitsWithLittleToSpareIsARegion) {
  const TightHoleCase cases[] = {
      {"0.20 by 0.30 spare", 12.13, 12.21, 0.20, 0.30},
      {"0.12 by 0.45 spare", 27.37, 12.06, 0.12, 0.45},
      {"0.35 by 0.08 spare", 42.21, 27.43, 0.35, 0.08},
  };
  const TightSlotCase slots[] = {
      {"a slot 0.06 over, 2 long", 12.27, 20.0, 0.06, 2.0, 6.0, {{12.27, 23.45}, {12.27, 24.2}, {12.27, 25.0}}},
  };
  ReachPocket pocket;
  pocket.R = 3.0;
  pocket.a = 0.3;
  const double grown = 2 * (pocket.R + pocket.a);
  proving::MillShape& s = pocket.s;
  const double floor = 0.0, top = 10.0, W = 56, H = 40;
  std::vector<proving::Poly> holes;
  for (const TightHoleCase& c : cases) {
    const double hx = (grown + c.spareX) / 2, hy = (grown + c.spareY) / 2;
    holes.push_back(proving::RectPoly(c.cx - hx, c.cy - hy, c.cx + hx, c.cy + hy));
  }
  for (const TightSlotCase& c : slots) {
    const double hx = (grown + c.spare) / 2, mouth = c.y0 + grown / 2 + c.length, m = c.mouthHalf;
    holes.push_back({{c.cx - hx, c.y0},
                     {c.cx + hx, c.y0},
                     {c.cx + hx, mouth},
                     {c.cx + m, mouth},
                     {c.cx + m, mouth + 2 * m},
                     {c.cx - m, mouth + 2 * m},
                     {c.cx - m, mouth},
                     {c.cx - hx, mouth}});
  }
  s.prisms.push_back({proving::RectPoly(0, 0, W, H), {}, -5, floor, false});
  s.prisms.push_back({proving::RectPoly(0, 0, W, H), holes, floor, top, false});
  s.top = top;
  s.floor = floor;
  s.stock = {0, 0, -5, W, H, top};
  BuildLevelsOf({7.0, 3.5, 0.8}, &pocket);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const ClipperLib::Paths stockReach =
      pocketjudge::Offset({ReachPath(proving::RectPoly(0, 0, W, H), true)}, pocket.R, kReachChord);
  const double limit = 3 * kReachTol + 0.001 + kReachChord;
  for (const TahLevel_t* level : pocket.levels->All()) {
    for (const TightHoleCase& c : cases) {
      bool inside = false;
      for (const Trace_t* t : sbufftest::Traces(level->traces))
        if (ClipperLib::PointInPolygon(ClipperPoint(c.cx, c.cy), ClipperPathOf(0.001, t)) != 0) inside = !inside;
      EXPECT_TRUE(inside) << "the hole with " << c.name << " has no region at " << level->z;
    }
    for (const TightSlotCase& c : slots)
      for (const auto& q : c.centres) {
        bool inside = false;
        for (const Trace_t* t : sbufftest::Traces(level->traces))
          if (ClipperLib::PointInPolygon(ClipperPoint(q[0], q[1]), ClipperPathOf(0.001, t)) != 0) inside = !inside;
        EXPECT_TRUE(inside) << c.name << " has no region at (" << q[0] << ", " << q[1] << ") at " << level->z;
      }
    const ClipperLib::Paths want =
        pocketjudge::Difference(stockReach, ReachBlocked(s, pocket.R, pocket.a, level->z));
    const ReachFigures f = MeasureReach(level, want);
    EXPECT_LE(f.beyond, limit) << "the region at " << level->z << " reaches past the tool by " << f.beyond << " at ("
                               << f.bx << ", " << f.by << ")";
  }
}

}  // namespace

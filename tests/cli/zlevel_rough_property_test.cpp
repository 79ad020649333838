// Horizontal Roughing judged as a machinist judges a roughed part, over
// every roughing pattern the driver offers and generated parts of upright
// boxes (pockets with islands of several heights closer than the tool,
// convex and concave corners of vertical walls, a cap overhanging a post):
// each operation posted with the LinuxCNC example definition and read by
// LinuxCNC's interpreter, the moves swept in program order over a Z-map of
// the stock by the brute-force cutter of tests/support/zmap_reference.h,
// and measured against the exact geometry of the boxes:
//   - no feed bites more than a step-down of material within the tool's
//     radius (less the tolerance: a hair at the rim is no bite);
//   - no tool position comes nearer the part than the allowance less the
//     inside tolerance (the tool's exact clearance from the boxes);
//   - no rapid removes stock or passes through the part;
//   - what is left, over every node the tool can reach, stands at most a
//     step-down over the lowest the tool can stand there (a flat end mill
//     leaves no scallop across its passes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/box.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "strategies/Path3AxisClearFlats.h"
#include "strategies/Path3AxisHorizontalRoughing.h"
#include "tests/support/cls_writer.h"
#include "tests/support/cutsim_job.h"
#include "tests/support/judge_depth.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/zlevel_rough_part.h"
#include "tests/support/zmap_reference.h"
#include "tests/support/zrough_prism_parts.h"

namespace {

constexpr double kZpTol = 0.01;
constexpr double kZpRadius = 4.0;
constexpr double kZpAllowance = 0.5;
constexpr double kZpStepDown = 3.0;
constexpr double kZpStep = 3.0;
constexpr double kZpCell = 0.5;
// The example definition writes four decimals.
constexpr double kZpDecimal = 1e-4;
// Arcs of the program are judged along chords this close to them, and
// swept into the stock along chords this close.
constexpr double kZpArcChord = 1e-4;
constexpr double kZpSweepChord = 2e-3;
// Moves neither level nor vertical are checked every this much.
constexpr double kZpSampling = 0.005;
// A move removes material when it lowers a node by more than this.
constexpr double kZpRemoves = 1e-6;
// The centres the tool may stand at, for what it can reach: a grid this
// many times finer than the Z-map's.
constexpr int kZpCentreFine = 2;
// The roughing patterns the driver offers: lines, offsets, spiral, radial,
// offset spiral, wave front.
constexpr int32_t kZpPatterns = 6;

// The fin the stepover leaves between the ends of neighbouring passes at a
// wall: a flat end mill's discs a stepover apart leave this much between
// them. A pass that later skims such a fin takes no bite.
double ZpScallop() { return kZpRadius - std::sqrt(kZpRadius * kZpRadius - kZpStep * kZpStep / 4); }

// The stock's heights on a grid over its box, cut move by move.
struct ZpStock {
  double x0 = 0, y0 = 0;
  int nx = 0, ny = 0;
  std::vector<double> h;
  explicit ZpStock(const Box_t& box) {
    x0 = box.min[0];
    y0 = box.min[1];
    nx = static_cast<int>(std::floor((box.max[0] - box.min[0]) / kZpCell + 1e-9)) + 1;
    ny = static_cast<int>(std::floor((box.max[1] - box.min[1]) / kZpCell + 1e-9)) + 1;
    h.assign(static_cast<size_t>(nx) * ny, box.max[2]);
  }
  double X(int i) const { return x0 + i * kZpCell; }
  double Y(int j) const { return y0 + j * kZpCell; }
};

// What the judge found, each fault with its first place.
struct ZpVerdict {
  double deepestBite = 0.0;
  std::string biteAt;
  double nearest = HUGE_VAL;
  std::string nearestAt;
  int rapidsRemoving = 0;
  std::string rapidAt;
  double rapidNearest = HUGE_VAL;
  double excess = -HUGE_VAL;
  std::string excessAt;
  int feeds = 0;
};

std::string ZpPlace(const Vec3_t& a, const Vec3_t& b) {
  std::ostringstream s;
  s << "(" << a.x << ", " << a.y << ", " << a.z << ") -> (" << b.x << ", " << b.y << ", " << b.z << ")";
  return s.str();
}

// The deepest a flat end mill's disc of the radius takes the stock down
// along the straight move: at each node it covers, the stock's height less
// the lowest tip over the stretch of the move that covers it (a linear
// move is lowest at one end of that stretch).
double ZpBite(const ZpStock& s, double radius, const Vec3_t& a, const Vec3_t& b) {
  const double ex = b.x - a.x, ey = b.y - a.y;
  const int i0 = std::max(0, static_cast<int>(std::floor((std::min(a.x, b.x) - radius - s.x0) / kZpCell)));
  const int i1 = std::min(s.nx - 1, static_cast<int>(std::ceil((std::max(a.x, b.x) + radius - s.x0) / kZpCell)));
  const int j0 = std::max(0, static_cast<int>(std::floor((std::min(a.y, b.y) - radius - s.y0) / kZpCell)));
  const int j1 = std::min(s.ny - 1, static_cast<int>(std::ceil((std::max(a.y, b.y) + radius - s.y0) / kZpCell)));
  double deepest = 0.0;
  for (int i = i0; i <= i1; ++i) {
    for (int j = j0; j <= j1; ++j) {
      const double wx = a.x - s.X(i), wy = a.y - s.Y(j);
      const double qa = ex * ex + ey * ey, qb = 2 * (ex * wx + ey * wy), qc = wx * wx + wy * wy - radius * radius;
      double u0 = 0, u1 = 1;
      if (qa < 1e-18) {
        if (qc > 0) continue;
      } else {
        const double disc = qb * qb - 4 * qa * qc;
        if (disc < 0) continue;
        u0 = std::max(0.0, (-qb - std::sqrt(disc)) / (2 * qa));
        u1 = std::min(1.0, (-qb + std::sqrt(disc)) / (2 * qa));
        if (u0 > u1) continue;
      }
      const double low = std::min(a.z + u0 * (b.z - a.z), a.z + u1 * (b.z - a.z));
      deepest = std::max(deepest, s.h[static_cast<size_t>(i) * s.ny + j] - low);
    }
  }
  return deepest;
}

// The nodes a tool of the radius may touch along the move: the index box
// of its sweep, clipped to the grid.
struct ZpNodeBox {
  int i0, i1, j0, j1;
  ZpNodeBox(const ZpStock& s, double radius, const Vec3_t& a, const Vec3_t& b)
      : i0(std::max(0, static_cast<int>(std::floor((std::min(a.x, b.x) - radius - s.x0) / kZpCell)))),
        i1(std::min(s.nx - 1, static_cast<int>(std::ceil((std::max(a.x, b.x) + radius - s.x0) / kZpCell)))),
        j0(std::max(0, static_cast<int>(std::floor((std::min(a.y, b.y) - radius - s.y0) / kZpCell)))),
        j1(std::min(s.ny - 1, static_cast<int>(std::ceil((std::max(a.y, b.y) + radius - s.y0) / kZpCell)))) {}
  template <typename F>
  void Each(const ZpStock& s, F f) const {
    for (int i = i0; i <= i1; ++i)
      for (int j = j0; j <= j1; ++j) f(static_cast<size_t>(i) * s.ny + j);
  }
};

// Every move in program order, judged before it cuts: its clearance and its
// bite along chords within kZpArcChord of its arcs, then swept along chords
// within kZpSweepChord (a wave front's many arcs in chords of 1e-4 would
// each be swept over the whole disc). A move whose tip stays over every
// node it may touch (a link at the clearance) takes nothing and is not
// swept.
void ZpCut(const prismparts::PrismPart& part, const std::vector<posting_test::CanonMove>& moves, ZpStock* s,
           ZpVerdict* v) {
  cutsimjob::ToolPtr mill = cutsimjob::Mill(TOOL_FLAT, kZpRadius);
  const zmapref::RefTool cutter = zmapref::RefToolOf(mill.get());
  const double biteRadius = kZpRadius - ZpScallop() - kZpTol - kZpDecimal;
  std::vector<double> before;
  for (size_t k = 1; k < moves.size(); ++k) {
    const posting_test::CanonMove& m = moves[k];
    const Vec3_t start{m.start.x, m.start.y, m.start.z};
    Vec3_t from = start;
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, kZpArcChord)) {
      const Vec3_t to{p.x, p.y, p.z};
      const double clearance = prismparts::MoveClearance(part, kZpRadius, from, to, kZpSampling);
      if (m.feed) {
        ++v->feeds;
        const double bite = ZpBite(*s, biteRadius, from, to);
        if (bite > v->deepestBite) v->deepestBite = bite, v->biteAt = ZpPlace(from, to);
        if (clearance < v->nearest) v->nearest = clearance, v->nearestAt = ZpPlace(from, to);
      } else {
        v->rapidNearest = std::min(v->rapidNearest, clearance);
      }
      from = to;
    }
    from = start;
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, kZpSweepChord)) {
      const Vec3_t to{p.x, p.y, p.z};
      const ZpNodeBox box(*s, kZpRadius, from, to);
      double highest = -HUGE_VAL;
      box.Each(*s, [&](size_t n) { highest = std::max(highest, s->h[n]); });
      if (std::min(from.z, to.z) < highest) {
        before.clear();
        if (!m.feed) box.Each(*s, [&](size_t n) { before.push_back(s->h[n]); });
        zmapref::Sweep(cutter, from, to, s->x0, s->y0, kZpCell, s->nx, s->ny, &s->h);
        if (!m.feed) {
          size_t at = 0;
          bool removed = false;
          box.Each(*s, [&](size_t n) { removed = removed || s->h[n] < before[at++] - kZpRemoves; });
          if (removed && v->rapidsRemoving++ == 0) v->rapidAt = ZpPlace(from, to);
        }
      }
      from = to;
    }
  }
}

// What is left over the lowest the tool can stand near each node. The
// region builders place the tool within the tolerance and round a region's
// corner spikes by about a cell (a spike between an island and a wall
// closer than the tool is wide reaches into the gap with its tip alone),
// and the passes leave the stepover's fin at walls: what a tool a cell
// wider reaches, less the tolerance and the fin, must be gone. A flat tool
// of radius R + c rests on the highest of the part under it, so the lowest
// it stands near a node is the least of its exact standing heights at
// centres on a grid kZpCentreFine times finer than the stock's, within its
// reach of the node; never under the part grown by the allowance at the
// node itself.
void ZpExcess(const prismparts::PrismPart& part, const ZpStock& s, ZpVerdict* v) {
  const double c = kZpCell / kZpCentreFine;
  const double wide = kZpRadius + kZpCell;
  const double reach = wide - kZpTol - ZpScallop();
  const int pad = static_cast<int>(std::ceil(reach / c));
  const int cx = (s.nx - 1) * kZpCentreFine + 1 + 2 * pad;
  const int cy = (s.ny - 1) * kZpCentreFine + 1 + 2 * pad;
  std::vector<double> stand(static_cast<size_t>(cx) * cy);
  for (int i = 0; i < cx; ++i)
    for (int j = 0; j < cy; ++j)
      stand[static_cast<size_t>(i) * cy + j] =
          prismparts::StandHeight(part, wide, kZpAllowance, s.x0 + (i - pad) * c, s.y0 + (j - pad) * c);
  const int k = static_cast<int>(std::floor(reach / c));
  for (int i = 1; i + 1 < s.nx; ++i) {
    for (int j = 1; j + 1 < s.ny; ++j) {
      const int ci = i * kZpCentreFine + pad, cj = j * kZpCentreFine + pad;
      double floor = HUGE_VAL;
      for (int di = -k; di <= k; ++di)
        for (int dj = -k; dj <= k; ++dj)
          if ((di * di + dj * dj) * c * c <= reach * reach)
            floor = std::min(floor, stand[static_cast<size_t>(ci + di) * cy + cj + dj]);
      floor = std::max(floor, prismparts::StandHeight(part, 0.0, kZpAllowance, s.X(i), s.Y(j)));
      const double e = s.h[static_cast<size_t>(i) * s.ny + j] - floor;
      if (e > v->excess) {
        v->excess = e;
        std::ostringstream at;
        at << "(" << s.X(i) << ", " << s.Y(j) << ") at " << s.h[static_cast<size_t>(i) * s.ny + j] << " over "
           << floor;
        v->excessAt = at.str();
      }
    }
  }
}

struct ZpCase {
  const char* name = "";
  prismparts::PrismPart part;
  int32_t pattern = 0;
  int32_t lineMode = 0;
  int32_t cutDirection = 0;
};

enum ZpDriver { ZP_ROUGH, ZP_FLATS };

// The case's operation by the driver, posted and read by the interpreter;
// false when rs274 is not installed.
bool ZpPosted(ZpDriver driver, const ZpCase& c, std::vector<posting_test::CanonMove>* moves) {
  zlevelpart::ZlevelScene s(prismparts::Geometry(c.part), c.part.stock, kZpRadius, kZpTol, kZpAllowance, kZpStepDown,
                            kZpStep);
  s.global.machineControl = c.pattern;
  s.global.lineMode = c.lineMode;
  s.global.cutDirection = c.cutDirection;
  s.clearance.mode = 2;
  s.clearance.stockOffset = 2.0;
  testsupport::ScratchDir dir;
  ClsOperationFixture op;
  // Links are posted as rapids, so that a rapid through stock or part shows.
  op.feeds.rapidTransfer = 1;
  EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", op.doc.get()), ERR_OK);
  const ErrorKind rc =
      driver == ZP_ROUGH
          ? Path3AxisHorizontalRoughing(nullptr, 0, s.tool.get(), &s.stock, kZpCell, s.partSetup, s.partSbuff,
                                        s.stockSetup, s.stockSbuff, &s.global, &s.engage, &s.clearance, nullptr,
                                        op.doc.get())
          : Path3AxisClearFlats(nullptr, s.tool.get(), &s.stock, kZpCell, s.partSetup, s.partSbuff, &s.global,
                                &s.engage, &s.clearance, nullptr, op.doc.get());
  EXPECT_EQ(rc, ERR_OK);
  MillSize dims;
  dims.diameter = 2 * kZpRadius;
  dims.flute = 40;
  dims.total = 90;
  const ToolPtr tool = LoadMillNumberOne(dims, &op, op.doc.get());
  EXPECT_NE(tool, nullptr);
  std::string canon;
  EXPECT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
  if (canon.empty()) return false;
  EXPECT_EQ(canon.find("ERROR"), std::string::npos) << canon.substr(0, 2000);
  *moves = posting_test::CanonMoves(canon);
  return true;
}

void ZpExpectCleanMoves(const ZpVerdict& v) {
  EXPECT_GT(v.feeds, 20);
  EXPECT_GE(v.nearest, kZpAllowance - kZpTol - kZpDecimal) << "nearest at " << v.nearestAt;
  EXPECT_EQ(v.rapidsRemoving, 0) << "first at " << v.rapidAt;
  EXPECT_GT(v.rapidNearest, 0.0);
}

// Horizontal Roughing of the case judged whole.
void ZpExpectSoundRoughing(const ZpCase& c) {
  std::vector<posting_test::CanonMove> moves;
  if (!ZpPosted(ZP_ROUGH, c, &moves)) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  ZpStock stock(c.part.stock);
  ZpVerdict v;
  ZpCut(c.part, moves, &stock, &v);
  ZpExcess(c.part, stock, &v);
  ZpExpectCleanMoves(v);
  EXPECT_LE(v.deepestBite, kZpStepDown + kZpTol + kZpDecimal) << "first deepest at " << v.biteAt;
  EXPECT_LE(v.excess, kZpStepDown + kZpTol + kZpDecimal) << "most at " << v.excessAt;
}

// A post under an overhanging cap at round coordinates, beside a wall; the
// stock flush with the cap's top.
prismparts::PrismPart ZpCappedPost() {
  prismparts::PrismPart p;
  p.kind = "capped post";
  p.prisms = {{0, 0, 70, 60, -5, 0}, {28, 21, 38, 31, 0, 8}, {22, 15, 44, 37, 8, 12}, {0, 50, 70, 60, 0, 10}};
  p.stock = Box_t{{0, 0, -5}, {70, 60, 12}};
  return p;
}

// The parts of the reports, at their settings: a spiral that left the
// pocket's corners and the spaces between its islands standing for the
// floor level to take at once (14.5 mm, a slotting cut); the cap's and the
// islands' convex corners, which the level regions cut with chords 0.014
// inside the allowance.
TEST(ZlevelRoughProperty, ReportedPartsAreRoughedSoundly) {
  std::vector<ZpCase> cases(3);
  cases[0].name = "pocket with two islands, spiral";
  cases[0].part = prismparts::PocketIslandsFixed();
  cases[0].pattern = 2;
  cases[1].name = "capped post, offsets";
  cases[1].part = ZpCappedPost();
  cases[1].pattern = 1;
  cases[1].lineMode = 1;
  cases[2].name = "pocket with two islands, offsets";
  cases[2].part = prismparts::PocketIslandsFixed();
  cases[2].pattern = 1;
  cases[2].lineMode = 1;
  for (const ZpCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZpExpectSoundRoughing(c);
  }
}

// Clear Flats on the same parts keeps the allowance at the cap's and the
// islands' corners (its level regions cut them 0.012 inside) and writes no
// pass over the stock's top (the block's top and the cap's, flush with
// it, whose levels cut air).
TEST(ZlevelRoughProperty, ClearFlatsKeepsTheAllowanceAndCutsNoAir) {
  for (const prismparts::PrismPart& part : {prismparts::PocketIslandsFixed(), ZpCappedPost()}) {
    SCOPED_TRACE(part.kind);
    ZpCase c;
    c.part = part;
    c.pattern = 1;
    c.lineMode = 1;
    std::vector<posting_test::CanonMove> moves;
    if (!ZpPosted(ZP_FLATS, c, &moves)) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    ZpStock stock(c.part.stock);
    ZpVerdict v;
    ZpCut(c.part, moves, &stock, &v);
    ZpExpectCleanMoves(v);
    int overTop = 0;
    for (const posting_test::CanonMove& m : moves)
      overTop += m.feed && m.start.z == m.end.z && m.end.z > c.part.stock.max[2] - kZpTol ? 1 : 0;
    EXPECT_EQ(overTop, 0) << "level feeds over the stock's top";
  }
}

// Case k of the pattern's cases: the part kind turns fastest, so that
// every share of the cases the sanitizers run covers a pocket first.
ZpCase ZpGenerated(int32_t pattern, int k) {
  std::mt19937 rng(static_cast<uint32_t>(9173 + 31 * (pattern + kZpPatterns * k)));
  ZpCase c;
  c.pattern = pattern;
  const int kind = k % 3;
  if (kind == 0) c.part = prismparts::PocketIslands(&rng);
  if (kind == 1) c.part = prismparts::SteppedBoss(&rng);
  if (kind == 2) c.part = prismparts::CappedPost(&rng);
  c.lineMode = std::uniform_int_distribution<int>(0, 1)(rng);
  c.cutDirection = std::uniform_int_distribution<int>(0, 1)(rng);
  return c;
}

// One test a pattern, each within its own time limit: a part of every kind
// (the sanitizers run the pocket alone).
class ZlevelRoughPattern : public ::testing::TestWithParam<int32_t> {};

TEST_P(ZlevelRoughPattern, RoughsGeneratedPartsSoundly) {
  const int cases = testsupport::JudgeCases(3, 1);
  for (int k = 0; k < cases; ++k) {
    const ZpCase c = ZpGenerated(GetParam(), k);
    SCOPED_TRACE(std::string(c.part.kind) + ", pattern " + std::to_string(c.pattern) + ", line mode " +
                 std::to_string(c.lineMode) + ", case " + std::to_string(k));
    ZpExpectSoundRoughing(c);
  }
}

std::string ZpPatternName(const ::testing::TestParamInfo<int32_t>& info) {
  static const char* const kNames[kZpPatterns] = {"Lines", "Offsets", "Spiral", "Radial", "OffsetSpiral", "WaveFront"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(EveryPattern, ZlevelRoughPattern, ::testing::Range<int32_t>(0, kZpPatterns), ZpPatternName);

}  // namespace

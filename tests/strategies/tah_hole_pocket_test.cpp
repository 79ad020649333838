// Hole pocketing passes: the helix modes and pitches, the chord floor of
// the helix circle, the spiral out to the wall, the levels of a hole with
// its approach and links, a profiled hole's bottom turn on its helix's
// track, the direction flag, and the refusals that keep a tiny pitch or
// step from filling memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "buffers/LevelRecord.h"
#include "cls/MopRecord.h"
#include "regions/TAH.h"
#include "regions/TRACEPocketing.h"
#include "strategies/TAHHolePocket.h"
#include "tests/support/pattern_passes.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

using patternpasses::Pass;
using patternpasses::PassesOf;

constexpr double kHpTol = 0.01;

struct HpNode {
  TraceNestNode_t* n = nullptr;
  HpNode() { EXPECT_EQ(TracePocketingNodeCreate(nullptr, &n), ERR_OK); }
  ~HpNode() { TraceNestFree(&n); }
  HpNode(const HpNode&) = delete;
  HpNode& operator=(const HpNode&) = delete;
};

double RadiusXY(const Vec3_t& c, const Vec3_t& p) { return std::hypot(p.x - c.x, p.y - c.y); }

struct HelixCase {
  const char* name;
  double depth, pitch;
  int32_t mode;
  size_t passes;
  double pitchAfter;
};

TEST(TahHolePocket, HelixModesAndPitches) {
  const HelixCase cases[] = {
      {"depth 10 pitch 3 mode 0 keeps the pitch", 10, 3, 0, 1, 3},
      {"depth 10 pitch 3 mode 1 whole turns", 10, 3, 1, 1, 10.0 / 3},
      {"depth 10 pitch 3 mode 2 a pass per turn", 10, 3, 2, 3, 10.0 / 3},
      {"depth 9 pitch 3 mode 0 is whole", 9, 3, 0, 1, 3},
      {"depth 9 pitch 3 mode 2", 9, 3, 2, 3, 3},
  };
  const double r = 4;
  for (const HelixCase& c : cases) {
    SCOPED_TRACE(c.name);
    HpNode node;
    const Vec3_t centre{1, 2, 20};
    double cell = c.pitch;
    Vec3_t first{}, last{};
    ASSERT_EQ(TahHolePocketHelix(kHpTol, 20 - c.depth, 0, 0, &centre, c.mode, 1, r, &cell, 0, &first, &last, node.n),
              ERR_OK);
    EXPECT_NEAR(cell, c.pitchAfter, 1e-12);
    const std::vector<Pass> passes = PassesOf(node.n->traceLists);
    ASSERT_EQ(passes.size(), c.passes);
    const Vec3_t s{1 + r, 2, 20 - c.depth};
    for (size_t k = 0; k < passes.size(); ++k) {
      const Pass& p = passes[k];
      EXPECT_EQ(p.code, PATH_SEG_HELIX);
      ASSERT_GE(p.points.size(), 2u);
      // One ramp ends where the polygon starts; a turn of mode 2 ends at
      // the XY of its own start, where the next begins. Every point on the
      // polygon; the slope of the pitch.
      if (c.mode == 2) {
        EXPECT_NEAR(p.points.back().x, p.points.front().x, 1e-12);
        EXPECT_NEAR(p.points.back().y, p.points.front().y, 1e-12);
        if (k > 0) {
          EXPECT_NEAR(p.points.front().x, passes[k - 1].points.back().x, 1e-9);
          EXPECT_NEAR(p.points.front().y, passes[k - 1].points.back().y, 1e-9);
        }
      } else {
        EXPECT_NEAR(p.points.back().x, s.x, 1e-9);
        EXPECT_NEAR(p.points.back().y, s.y, 1e-9);
      }
      const double turnTop = 20 - (c.mode == 2 ? k * cell : 0);
      EXPECT_NEAR(p.points.front().z, turnTop, 1e-6);
      EXPECT_NEAR(p.points.back().z, c.mode == 2 ? turnTop - cell : s.z, 1e-6);
      for (size_t i = 1; i < p.points.size(); ++i) {
        EXPECT_LE(RadiusXY(centre, p.points[i]), r + 1e-9);
        const double run = std::hypot(p.points[i].x - p.points[i - 1].x, p.points[i].y - p.points[i - 1].y);
        if (run > 1e-6) {
          EXPECT_NEAR((p.points[i - 1].z - p.points[i].z) / run, cell / (kTwoPi * r), 0.02);
        }
      }
    }
    EXPECT_NEAR(first.z, 20, 1e-6);
    EXPECT_NEAR(last.z, s.z, 1e-9);
    EXPECT_NEAR(RadiusXY(centre, last), r, kHpTol);
  }
}

TEST(TahHolePocket, HelixCircleHasAtLeastFifteenChords) {
  HpNode node;
  const Vec3_t centre{0, 0, 1};
  double cell = 1;
  Vec3_t first{}, last{};
  // sqrt(r / (t / 2)) x 3 pi / 2 is about 6.7 here.
  ASSERT_EQ(TahHolePocketHelix(kHpTol, 0, 0, 0, &centre, 1, 1, 0.01, &cell, 0, &first, &last, node.n), ERR_OK);
  const std::vector<Pass> passes = PassesOf(node.n->traceLists);
  ASSERT_EQ(passes.size(), 1u);
  // One turn: the 15 corners of the polygon (the points on the circle),
  // each once, and back to the start.
  std::vector<Vec3_t> corners;
  for (const Vec3_t& p : passes[0].points) {
    if (std::fabs(RadiusXY(centre, p) - 0.01) > 1e-12) continue;
    bool seen = false;
    for (const Vec3_t& q : corners) seen = seen || std::hypot(p.x - q.x, p.y - q.y) < 1e-9;
    if (!seen) corners.push_back(p);
  }
  EXPECT_EQ(corners.size(), 15u);
}

TEST(TahHolePocket, AnyNonZeroDirectionIsClockwise) {
  for (int32_t direction : {0, 1, 2, -1}) {
    SCOPED_TRACE(direction);
    HpNode node;
    const Vec3_t centre{0, 0, 3};
    double cell = 3;
    Vec3_t first{}, last{};
    ASSERT_EQ(TahHolePocketHelix(kHpTol, 0, direction, 0, &centre, 0, 1, 5, &cell, 0, &first, &last, node.n), ERR_OK);
    Vec3_t end{10, 0, 0};
    const Vec3_t c0{0, 0, 0}, start{2, 0, 0};
    ASSERT_EQ(TahHolePocketSpiralOut(kHpTol, 0, 3, direction, &c0, &start, &end, node.n), ERR_OK);
    Vec3_t on{4, 0, 0};
    ASSERT_EQ(TahHolePocketCircle(direction, &c0, &on, node.n), ERR_OK);
    const std::vector<Pass> passes = PassesOf(node.n->traceLists);
    ASSERT_EQ(passes.size(), 3u);
    for (const Pass& p : passes) {
      // The turn of the first two flattened steps about the centre.
      const PointRun& f = p.flat;
      ASSERT_GE(f.size(), 3u);
      double turn = 0;
      for (size_t k = 1; k < 4 && k < f.size(); ++k)
        turn += f[k - 1].x * f[k].y - f[k - 1].y * f[k].x;
      EXPECT_EQ(turn < 0, direction != 0) << p.code;
    }
  }
}

TEST(TahHolePocket, SpiralOutToTheWall) {
  struct Case {
    const char* name;
    double start, end, step;
    int turns;  // whole turns swept
    bool made;
  };
  const Case cases[] = {
      {"2 to 10 at step 3: 3 turns", 2, 10, 3, 3, true},
      {"a step above the end radius: one turn", 2, 10, 20, 1, true},
      {"equal radii: nothing", 10, 10 + 5e-7, 1, 0, false},
      {"inward: nothing", 12, 10, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HpNode node;
    const Vec3_t centre{1, 1, 0};
    const Vec3_t start{1 + c.start, 1, 0};
    Vec3_t end{1 + c.end, 1, 0};
    ASSERT_EQ(TahHolePocketSpiralOut(kHpTol, -2, c.step, 0, &centre, &start, &end, node.n), ERR_OK);
    const std::vector<Pass> passes = PassesOf(node.n->traceLists);
    if (!c.made) {
      EXPECT_TRUE(passes.empty());
      continue;
    }
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].code, PATH_SEG_SPIRAL);
    const PointRun& p = passes[0].points;
    double swept = 0;
    for (size_t k = 1; k < p.size(); ++k) {
      EXPECT_GE(RadiusXY(centre, p[k]), RadiusXY(centre, p[k - 1]) - 1e-9);
      EXPECT_LE(RadiusXY(centre, p[k]), c.end + 1e-9);
      const double a0 = std::atan2(p[k - 1].y - 1, p[k - 1].x - 1), a1 = std::atan2(p[k].y - 1, p[k].x - 1);
      swept += std::remainder(a1 - a0, kTwoPi);
      EXPECT_EQ(p[k].z, -2);
    }
    EXPECT_NEAR(swept / kTwoPi, c.turns, 0.05);
    EXPECT_NEAR(RadiusXY(centre, p.back()), c.end, 1e-9);
    EXPECT_EQ(end.x, p.back().x);
    // The radius grows by (end - start) / turns a turn: half way round the
    // first turn it has grown by half of that.
    const double gain = (c.end - c.start) / c.turns;
    double around = 0;
    for (size_t k = 1; k < p.size() && around < kPi; ++k) {
      around += std::fabs(std::remainder(std::atan2(p[k].y - 1, p[k].x - 1) - std::atan2(p[k - 1].y - 1, p[k - 1].x - 1), kTwoPi));
      if (around >= kPi) {
        EXPECT_NEAR(RadiusXY(centre, p[k]), c.start + gain / 2, 0.2 * gain);
      }
    }
  }
}

TEST(TahHolePocket, PitchAlone) {
  struct Case {
    int32_t fit, given;
    double radius, angle, depth, cell, want;
  };
  const Case cases[] = {
      {0, 1, 5, 0, 10, 3, 3},
      {1, 1, 5, 0, 10, 3, 2.5},
      {1, 1, 5, 0, 2, 3, 2},
      {0, 0, 1, 45, 10, 0, kTwoPi},
      {1, 1, 5, 0, 10, 1e-7, 10},
  };
  for (const Case& c : cases) {
    double cell = c.cell;
    TahHolePocketHelixPitch(c.fit, c.given, c.radius, c.angle, c.depth, &cell);
    EXPECT_NEAR(cell, c.want, 1e-12);
  }
}

// The hole's settings in its blocks.
struct HpBlocks {
  MopGlobalParams_t g{};
  MopEngageRetract_t e{};
  HpBlocks(double approach, double pitch, double helixDiameter, int32_t mode, int32_t finishCircle) {
    std::memcpy(reinterpret_cast<uint8_t*>(&e) + kMopPocketApproachHeightAt, &approach, sizeof(double));
    const int32_t given = 1;
    std::memcpy(reinterpret_cast<uint8_t*>(&e) + kMopHelixPitchGivenAt, &given, sizeof(int32_t));
    std::memcpy(reinterpret_cast<uint8_t*>(&e) + kMopHelixPitchAt, &pitch, sizeof(double));
    std::memcpy(reinterpret_cast<uint8_t*>(&e) + kMopHelixDiameterAt, &helixDiameter, sizeof(double));
    std::memcpy(reinterpret_cast<uint8_t*>(&e) + kMopHelixModeAt, &mode, sizeof(int32_t));
    g.lineMode = finishCircle;
  }
};

struct HpLevels {
  TahLevel_t* l = nullptr;
  explicit HpLevels(const std::vector<double>& zs) {
    for (double z : zs) BsListAppendTyped(TahLevelCreate(z), &l);
  }
  ~HpLevels() { TahFreeLevels(&l); }
  std::vector<TahLevel_t*> All() const {
    std::vector<TahLevel_t*> out;
    TahLevel_t* v = l;
    do {
      out.push_back(v);
      v = TahLevelNext(v);
    } while (v != l);
    return out;
  }
};

TEST(TahHolePocket, LevelsOfAHole) {
  struct Case {
    const char* name;
    double approach, cut, helix;
    int32_t finish;
  };
  const Case cases[] = {
      {"approach, spiral, finish circle", 2, 20, 6, 1},
      {"no approach", 0, 20, 6, 0},
      {"cut no wider than the helix: a line", 1, 6, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HpBlocks blocks(c.approach, 2, c.helix, 0, c.finish);
    HpLevels levels({-3, -6});
    const Vec3_t centre{5, 5, 0};
    double cell = 0;
    ASSERT_EQ(TahHolePocketLevels(kHpTol, 2, &blocks.g, &blocks.e, &centre, c.cut, &cell, levels.l), ERR_OK);
    EXPECT_EQ(cell, 2);
    const std::vector<TahLevel_t*> all = levels.All();
    std::vector<Pass> top = PassesOf(all[0]->regions->traceLists);
    std::vector<Pass> bottom = PassesOf(all[1]->regions->traceLists);
    ASSERT_FALSE(top.empty());
    ASSERT_FALSE(bottom.empty());
    // The approach line before the first helix, or the helix at the top.
    if (c.approach > 0) {
      EXPECT_EQ(top[0].code, PATH_SEG_APPROACH);
      EXPECT_NEAR(top[0].points.front().z - top[0].points.back().z, c.approach, 1e-12);
      EXPECT_EQ(top[1].code, PATH_SEG_HELIX);
      EXPECT_NEAR(top[1].points.front().z, c.approach, 1e-6);
    } else {
      EXPECT_EQ(top[0].code, PATH_SEG_HELIX);
      EXPECT_NEAR(top[0].points.front().z, 0, 1e-6);
    }
    int spirals = 0, circles = 0;
    for (const std::vector<Pass>* level : {&top, &bottom})
      for (const Pass& p : *level) {
        spirals += p.code == PATH_SEG_SPIRAL;
        circles += p.code == 0 && p.points.size() == 4;
        for (const Vec3_t& q : p.flat) EXPECT_LE(RadiusXY(centre, q), c.cut / 2 + 1e-9);
      }
    EXPECT_EQ(spirals, c.cut > c.helix ? 2 : 0);
    EXPECT_EQ(circles, c.finish != 0 ? 2 : 0);
    // The bottom level ends back at the centre; the passes of each level
    // run on without a gap.
    EXPECT_NEAR(bottom.back().points.back().x, 5, 1e-12);
    EXPECT_NEAR(bottom.back().points.back().z, -6, 1e-12);
    for (const std::vector<Pass>* level : {&top, &bottom})
      for (size_t k = 1; k < level->size(); ++k) {
        const Vec3_t& a = (*level)[k - 1].points.back();
        const Vec3_t& b = (*level)[k].points.front();
        EXPECT_LT(std::hypot(a.x - b.x, a.y - b.y), 1e-6) << k;
      }
    // The top level's last pass leads to the start of the bottom helix.
    const Vec3_t& link = top.back().points.back();
    EXPECT_NEAR(link.x, bottom[0].points.front().x, 1e-9);
    EXPECT_NEAR(link.y, bottom[0].points.front().y, 1e-9);
    EXPECT_NEAR(link.z, -3, 1e-12);
  }
}

TEST(TahHolePocket, ProfileRunsTheHelixAlongTheWall) {
  HpBlocks blocks(0, 2, 4, 1, 0);
  HpLevels level({-4});
  const Vec3_t centre{0, 0, 0};
  double cell = 0;
  ASSERT_EQ(TahHolePocketProfile(kHpTol, &blocks.g, &blocks.e, &centre, 10, &cell, level.l), ERR_OK);
  const std::vector<Pass> passes = PassesOf(level.l->regions->traceLists);
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0].code, PATH_SEG_HELIX);
  for (const Vec3_t& p : passes[0].points) EXPECT_NEAR(RadiusXY(centre, p), 5, kHpTol);
  for (const Vec3_t& p : passes[1].flat) EXPECT_NEAR(RadiusXY(centre, p), 5, 1e-9);
  EXPECT_EQ(TahHolePocketProfile(kHpTol, &blocks.g, &blocks.e, &centre, 10, &cell, nullptr), ERR_OK);
}

// The bottom turn of a profiled hole runs on the track of the helix above
// it: were it on a track of its own (a true circle about the helix's
// chords), the tool would take the sliver between the two down the hole's
// whole depth in one feed.
TEST(TahHolePocket, ProfileBottomTurnRunsOnTheHelixTrack) {
  struct Case {
    const char* name;
    double radius, depth, pitch;
    int32_t mode, clockwise;
  };
  const Case cases[] = {
      {"whole turns, counter-clockwise", 5, 4, 1, 0, 0},
      {"a part turn at the end, clockwise", 5, 4.3, 1.2, 0, 1},
      {"a pass per turn", 1.84, 7.6, 1, 2, 0},
      {"a wide hole, a pass per turn, clockwise", 40, 3, 1, 2, 1},
      {"a turn shallower than the pitch", 3, 0.4, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HpBlocks blocks(0, c.pitch, 4, c.mode, 0);
    blocks.g.passMode = c.clockwise;
    HpLevels level({-c.depth});
    const Vec3_t centre{3, -2, 0};
    double cell = 0;
    ASSERT_EQ(TahHolePocketProfile(kHpTol, &blocks.g, &blocks.e, &centre, 2 * c.radius, &cell, level.l), ERR_OK);
    const std::vector<Pass> passes = PassesOf(level.l->regions->traceLists);
    ASSERT_GE(passes.size(), 2u);
    const Pass& bottom = passes.back();
    EXPECT_EQ(bottom.code, 0);
    std::vector<const Pass*> helix;
    for (size_t k = 0; k + 1 < passes.size(); ++k) {
      EXPECT_EQ(passes[k].code, PATH_SEG_HELIX);
      helix.push_back(&passes[k]);
    }
    ASSERT_FALSE(helix.empty());
    ASSERT_GE(bottom.flat.size(), 4u);
    // A full turn at the bottom from the helix's end back to it.
    const Vec3_t end = helix.back()->points.back();
    EXPECT_NEAR(bottom.flat.front().x, end.x, 1e-12);
    EXPECT_NEAR(bottom.flat.front().y, end.y, 1e-12);
    EXPECT_NEAR(bottom.flat.back().x, end.x, 1e-12);
    EXPECT_NEAR(bottom.flat.back().y, end.y, 1e-12);
    for (const Vec3_t& p : bottom.flat) EXPECT_NEAR(p.z, -c.depth, 1e-12);
    // One track in XY: every point of the helix on the bottom turn and,
    // where the helix made a whole turn, every point of the bottom turn on
    // the helix.
    double offHelix = 0, offBottom = 0;
    for (const Vec3_t& p : bottom.flat) {
      double d = 1e300;
      for (const Pass* h : helix) d = std::min(d, PolylineDistanceXY(p, h->flat));
      offHelix = std::max(offHelix, d);
    }
    for (const Pass* h : helix)
      for (const Vec3_t& p : h->flat) offBottom = std::max(offBottom, PolylineDistanceXY(p, bottom.flat));
    if (c.depth >= c.pitch) {
      EXPECT_LT(offHelix, 1e-9);
    }
    EXPECT_LT(offBottom, 1e-9);
    // It turns the helix's way.
    double area = 0;
    for (size_t k = 0; k + 1 < bottom.flat.size(); ++k)
      area += (bottom.flat[k].x - centre.x) * (bottom.flat[k + 1].y - centre.y) -
              (bottom.flat[k + 1].x - centre.x) * (bottom.flat[k].y - centre.y);
    EXPECT_EQ(area < 0, c.clockwise != 0);
  }
}

TEST(TahHolePocket, RefusesWhatWouldHangOrDivideByZero) {
  const Vec3_t centre{0, 0, 100};
  Vec3_t first{}, last{};
  struct Case {
    const char* name;
    double radius, pitch, angle;
    int32_t given;
    ErrorKind want;
  };
  const Case cases[] = {
      {"radius 1e-7 without a pitch", 1e-7, 0, 30, 0, ERR_HOLE_DIAMETER},
      {"radius NaN", std::nan(""), 1, 0, 1, ERR_BAD_ARG},
      {"pitch 1e-12 on depth 100", 5, 1e-12, 0, 1, ERR_BAD_ARG},
      {"pitch 0", 5, 0, 0, 1, ERR_BAD_ARG},
      {"pitch NaN", 5, std::nan(""), 0, 1, ERR_BAD_ARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HpNode node;
    double cell = c.pitch;
    EXPECT_EQ(TahHolePocketHelix(kHpTol, 0, 0, 0, &centre, 0, c.given, c.radius, &cell, c.angle, &first, &last, node.n),
              c.want);
    EXPECT_EQ(node.n->traceLists, nullptr);
  }
  HpNode node;
  Vec3_t end{10, 0, 0};
  const Vec3_t c0{0, 0, 0}, start{1, 0, 0};
  EXPECT_EQ(TahHolePocketSpiralOut(kHpTol, 0, 1e-12, 0, &c0, &start, &end, node.n), ERR_BAD_ARG);
  EXPECT_EQ(TahHolePocketSpiralOut(kHpTol, 0, std::nan(""), 0, &c0, &start, &end, node.n), ERR_BAD_ARG);
  EXPECT_EQ(node.n->traceLists, nullptr);
  // Depth 0: nothing descends.
  double cell = 1;
  const Vec3_t flat{0, 0, 0};
  EXPECT_EQ(TahHolePocketHelix(kHpTol, 0, 0, 0, &flat, 0, 1, 5, &cell, 0, &first, &last, node.n), ERR_OK);
  EXPECT_EQ(node.n->traceLists, nullptr);
  // A hole of no diameter.
  HpBlocks blocks(0, 2, 4, 1, 0);
  HpLevels levels({-1});
  EXPECT_EQ(TahHolePocketLevels(kHpTol, 1, &blocks.g, &blocks.e, &flat, 0, &cell, levels.l), ERR_HOLE_DIAMETER);
  EXPECT_EQ(TahHolePocketLevels(kHpTol, 1, &blocks.g, &blocks.e, &flat, 5, &cell, nullptr), ERR_OK);
}

TEST(TahHolePocket, UncalledBuilders) {
  HpNode node;
  const Vec3_t c{0, 0, 0}, a{1, 0, 0}, b{0, 1, 0}, opposite{-1, 0, 0};
  ASSERT_EQ(TahHolePocketArc(&c, &a, &b, 0, node.n), ERR_OK);
  ASSERT_EQ(TahHolePocketArc(&c, &a, &b, 1, node.n), ERR_OK);
  ASSERT_EQ(TahHolePocketArc(&c, &a, &opposite, 0, node.n), ERR_OK);
  ASSERT_EQ(TahHolePocketHalfCircle(&a, &opposite, 0, node.n), ERR_OK);
  ASSERT_EQ(TahHolePocketLine(&a, &a, node.n), ERR_OK);
  const std::vector<Pass> passes = PassesOf(node.n->traceLists);
  ASSERT_EQ(passes.size(), 4u);
  // The short way through (0.707, 0.707); the long way through the
  // opposite side; the half circle turned right of a - centre (below);
  // the counter-clockwise half circle from a to -a runs over the top.
  EXPECT_NEAR(passes[0].points[1].x, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(passes[1].points[1].x, -std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(passes[2].points[1].y, -1, 1e-12);
  EXPECT_NEAR(passes[3].points[1].y, 1, 1e-12);
  Trace_t* lead = nullptr;
  Trace_t* line = PolylineTrace({{-1, 0, 0}, {0, 0, 0}});
  const Vec3_t q{2, 0, 0};
  ASSERT_EQ(TahHolePocketLeadOutTrace(line, &q, &lead), ERR_OK);
  ASSERT_NE(lead, nullptr);
  const PointRun lp = TracePoints(lead);
  EXPECT_NEAR(lp.back().x, 2, 1e-12);
  EXPECT_NEAR(lp.back().z, 1, 1e-12);
  RingDestroy(&lead);
  RingDestroy(&line);
}

}  // namespace

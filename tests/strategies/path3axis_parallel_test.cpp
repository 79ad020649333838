// The parallel-pass engine of 3-axis finishing and its pass writers: passes
// over a plate with a boss and a pocket at the cut angle, cleaned, linked in
// zigzag and written per step-down level, every CL point judged against the
// brute-force drop of the positioning tests; the start corners, the empty
// iterations of a zigzag, the limits and levels, the box mesh and hole caps,
// region nests, cancels and bad settings, with the part as it was after
// every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "buffers/GbuffBuild.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "mesh/MeshCheck.h"
#include "mesh/mesh.h"
#include "position/PathOutput.h"
#include "position/ProjContext.h"
#include "position/Proj.h"
#include "position/Tpos.h"
#include "position/TposDrop.h"
#include "strategies/Path3Axis.h"
#include "surface/Geom.h"
#include "tests/support/cls_writer.h"
#include "tests/support/drop_reference.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/parallel_scene.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/trace.h"

namespace {

using namespace parallelscene;

// Every cut and link point at or above the brute-force tip less the inside
// tolerance, and on it within the tolerance unless it is a lift; returns
// the number of points on the surface.
int JudgeMoves(const ParallelScene& sc, const std::string& name) {
  int onSurface = 0;
  const std::vector<ParallelScene::Move> moves = sc.Moves();
  // At most every eighth move under the sanitizers: the counts below need them.
  const int stride = 2 * std::min(testsupport::JudgeStride(), 4);
  for (size_t i = 0; i < moves.size(); i += stride) {
    const Vec3_t& p = moves[i].p;
    const double tip = sc.Tip(p.x, p.y);
    EXPECT_GE(p.z, tip - kParTol - 1e-9) << name << " at " << p.x << "," << p.y << "," << p.z;
    if (moves[i].marker == CLS_MK_CUT && std::fabs(p.z - tip) <= kParTol + 1e-9) ++onSurface;
  }
  return onSurface;
}

TEST(Path3AxisParallel, ZigzagOverPlateWithBossAndPocketStaysOnThePart) {
  for (int32_t options : {0, kPath3AxisParallelBoxMesh}) {
    ParallelScene sc(PlateBossPocket(), BallOf(3));
    sc.globals.parallelOptions = options;
    ASSERT_EQ(sc.Run(), ERR_OK) << options;
    const int on = JudgeMoves(sc, "options " + std::to_string(options));
    EXPECT_GT(on, 100);
  }
}

}  // namespace

namespace {

// The cut passes of the document: runs of CUT moves between other markers.
std::vector<std::vector<Vec3_t>> CutPasses(const ParallelScene& sc) {
  std::vector<std::vector<Vec3_t>> passes;
  int32_t marker = 0;
  bool open = false;
  for (const CLSToolOp_t* r : ParallelRecords(sc.cl.get())) {
    if (r->type == CLS_REC_MARKER) {
      marker = r->marker;
      open = false;
    }
    if (ClsIsLinearType(r->type) == 0) continue;
    if (marker != CLS_MK_CUT || r->type != CLS_REC_GOTO) {
      open = false;
      continue;
    }
    if (!open) passes.emplace_back();
    passes.back().push_back(*ClsMovePoint(r));
    open = true;
  }
  return passes;
}

int CountMarkers(const ParallelScene& sc, int32_t code) {
  int n = 0;
  for (const CLSToolOp_t* r : ParallelRecords(sc.cl.get()))
    if (r->type == CLS_REC_MARKER && r->marker == code) ++n;
  return n;
}

TEST(Path3AxisParallel, StartCornerTableOnASmallPlate) {
  struct Row {
    int32_t cutDirection, passMode;
    double passDx;    // sign of the first pass's run along x
    double stepDy;    // sign of the step from pass to pass
    bool zigzag;
  } rows[] = {
      {0, 0, -1, +1, false}, {0, 1, +1, +1, false}, {0, 2, +1, +1, true},
      {1, 0, -1, -1, false}, {1, 1, +1, -1, false}, {1, 2, +1, -1, true},
  };
  for (const Row& row : rows) {
    ParallelScene sc(parts::Plate(-10, -10, 10, 10, 0), BallOf(1));
    sc.globals.cutAngle = 0.0;
    sc.globals.stepDist = 1.5;
    sc.globals.cutDirection = row.cutDirection;
    sc.globals.passMode = row.passMode;
    const std::string name = std::to_string(row.cutDirection) + "/" + std::to_string(row.passMode);
    ASSERT_EQ(sc.Run(), ERR_OK) << name;
    const auto passes = CutPasses(sc);
    ASSERT_GE(passes.size(), 10u) << name;
    // One-way passes all run the table's way; a zigzag alternates (its first
    // written pass may lie off the plate, where the box mesh takes every
    // position, so the first cut runs either way).
    for (size_t k = 0; k < passes.size(); ++k) {
      ASSERT_GE(passes[k].size(), 2u);
      const double dx = passes[k].back().x - passes[k].front().x;
      if (!row.zigzag) {
        EXPECT_GT(dx * row.passDx, 0.0) << name << " pass " << k;
      } else if (k > 0) {
        EXPECT_LT(dx * (passes[k - 1].back().x - passes[k - 1].front().x), 0.0) << name << " pass " << k;
      }
      if (k > 0) {
        EXPECT_NEAR((passes[k].front().y - passes[k - 1].front().y) * row.stepDy, 1.5, 1e-6) << name << " pass " << k;
      }
      for (const Vec3_t& p : passes[k]) {
        // On the plate, or rolling over its edge; never on the box mesh below it.
        EXPECT_LE(p.z, 1e-9);
        EXPECT_GE(p.z, sc.Tip(p.x, p.y) - kParTol - 1e-9);
        EXPECT_GT(p.z, -2 * kParTol + 1e-9) << name;
      }
    }
    // The passes start one stepover inside the grown box (2e, the tool, the
    // box mesh's tool) from the table's side, one stepover apart.
    const double grown = 10 + 2 * kParTol + 1.0 + 1.0;
    const double offset = row.stepDy > 0 ? passes[0].front().y + grown : grown - passes[0].front().y;
    EXPECT_NEAR(offset / 1.5, std::round(offset / 1.5), 1e-6) << name;
    EXPECT_GE(offset, 1.5 - 1e-6) << name;
    EXPECT_LE(offset, 2 * 1.5 + 1e-6) << name;  // the first one lies off the plate's reach
    // Every position over the plate is reached: the passes span it.
    EXPECT_LE(std::fabs(passes.back().front().y) , 10.0 + 1.0);
    EXPECT_GE(std::fabs(passes.back().front().y), 10.0 - 1.5);
    EXPECT_EQ(CountMarkers(sc, CLS_MK_CUT_TRANSITION) > 0, row.zigzag) << name;
  }
}

TEST(Path3AxisParallel, ZigzagAlternatesByWrittenPassesAndLinksOnlyNearAcrossEmptyIterations) {
  struct Row {
    double gap;
    bool linkedAcross;
  } rows[] = {{1.5, true}, {12.0, false}};
  for (const Row& row : rows) {
    ParallelScene sc(TwoPlates(row.gap), BallOf(1));
    sc.globals.cutAngle = 0.0;
    sc.globals.stepDist = 2.0;  // links after empty iterations within 6
    sc.globals.parallelOptions = 0;
    ASSERT_EQ(sc.Run(), ERR_OK) << row.gap;
    const auto passes = CutPasses(sc);
    ASSERT_GE(passes.size(), 8u);
    bool sawGap = false;
    int expectedLinks = 0;
    for (size_t k = 1; k < passes.size(); ++k) {
      const double d0 = passes[k - 1].back().x - passes[k - 1].front().x;
      const double d1 = passes[k].back().x - passes[k].front().x;
      EXPECT_LT(d0 * d1, 0.0) << row.gap << " pass " << k;  // alternating across the gap too
      const bool afterEmpty = passes[k].front().y - passes[k - 1].front().y > 2.0 + 1e-6;
      const double reach = std::hypot(passes[k].front().x - passes[k - 1].back().x,
                                      passes[k].front().y - passes[k - 1].back().y);
      if (afterEmpty) {
        sawGap = true;
        EXPECT_EQ(reach <= 3 * 2.0, row.linkedAcross) << row.gap << " reach " << reach;
      }
      if (!afterEmpty || reach <= 3 * 2.0) ++expectedLinks;
    }
    EXPECT_TRUE(sawGap) << row.gap;
    EXPECT_EQ(CountMarkers(sc, CLS_MK_CUT_TRANSITION), expectedLinks) << row.gap;
  }
}

TEST(Path3AxisParallel, LimitsAndThreeLevelsKeepEveryLevelBetweenItsFloorAndCeiling) {
  ParallelScene sc(PlateBossPocket(), BallOf(3));
  SetThreeLevelsWithLimits(&sc.globals);
  sc.globals.stepDist = 3.0;
  ASSERT_EQ(sc.Run(), ERR_OK);
  // The levels: just under the top limit 4 (the part reaches above it), then
  // down to the bottom limit -2 in three steps.
  const double levels[] = {4.0 - 1e-13, 2.0, 0.0, -2.0};
  int level = -1;
  int32_t marker = 0;
  int points[4] = {0, 0, 0, 0};
  for (const CLSToolOp_t* r : ParallelRecords(sc.cl.get())) {
    if (r->type == CLS_REC_MARKER) {
      marker = r->marker;
      if (marker == CLS_MK_ZLEVEL) ++level;
    }
    if (r->type != CLS_REC_GOTO || (marker != CLS_MK_CUT && marker != CLS_MK_CUT_TRANSITION)) continue;
    ASSERT_GE(level, 0) << "a cut ahead of every level";
    ASSERT_LT(level, 4);
    const Vec3_t& p = *ClsMovePoint(r);
    const double ceiling = level == 0 ? 4.0 : levels[level - 1];
    EXPECT_GE(p.z, levels[level] - 1e-9) << level;  // the levels' own rounding
    EXPECT_LE(p.z, ceiling + 1e-6) << level;
    if (points[level]++ % (4 * testsupport::JudgeStride()) == 0) {
      EXPECT_GE(p.z, sc.Tip(p.x, p.y) - kParTol - 1e-9);
    }
  }
  EXPECT_EQ(level, 3);
  for (int k = 0; k < 4; ++k) EXPECT_GT(points[k], 10) << k;
  EXPECT_EQ(CountMarkers(sc, CLS_MK_ZLEVEL), 4);
}

TEST(Path3AxisParallel, RegionNestWithAndWithoutBufferKeepsTheContactsInside) {
  SquareHoleRegion shape;
  const Box_t box{{-30, -30, -5}, {30, 30, 5}};
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(GbuffCreateFromRegions(0.5, shape.region->nest, nullptr, &box, &raw), ERR_OK);
  std::unique_ptr<Gbuff_t, void (*)(Gbuff_t*)> buffer(raw, [](Gbuff_t* g) { GbuffFree(&g); });
  for (int withBuffer = 0; withBuffer < 2; ++withBuffer) {
    // A flat plate: a ball's contact lies under its tip.
    ParallelScene sc(parts::Plate(-30, -30, 30, 30, 0), BallOf(2));
    sc.globals.parallelOptions = 0;
    sc.globals.stepDist = 1.5;
    sc.globals.stepDownSwitch = 1;  // the clipped runs go through the levels as well
    sc.globals.stepDownType = 1;
    sc.globals.stepDownDist = 10.0;
    ASSERT_EQ(sc.Run(nullptr, shape.region->nest, withBuffer != 0 ? buffer.get() : nullptr), ERR_OK);
    int cuts = 0;
    for (const auto& pass : CutPasses(sc))
      for (size_t k = 0; k < pass.size(); ++k) {
        const Vec3_t& p = pass[k];
        EXPECT_TRUE(shape.InsideOrNear(p, 0.1 * kParTol + 1e-9)) << withBuffer << " " << p.x << "," << p.y;
        ++cuts;
        // No cut runs straight over the hole either.
        if (k > 0) {
          const Vec3_t mid{0.5 * (p.x + pass[k - 1].x), 0.5 * (p.y + pass[k - 1].y), p.z};
          EXPECT_TRUE(shape.InsideOrNear(mid, 0.1 * kParTol + 1e-9)) << withBuffer << " " << mid.x << "," << mid.y;
        }
      }
    EXPECT_GT(cuts, 50);
  }
}

// Hole caps over a plate with a round hole (radius 5 about (-8, 0)) and a
// square one (4 x 4 about (10, 0)), ball of radius 3: with the caps the tool
// rides over the round hole at the plate's height and stands nowhere below
// the brute-force drop over the uncapped part; without them nothing holds
// the tool up over the round hole's middle. Either way the part is left
// without the discs (the scene checks it after each run).
TEST(Path3AxisParallel, HoleCapsCarryTheToolOverRoundHolesOnly) {
  const double cx = -8.0, holeR = 5.0, ballR = 3.0, plateZ = 2.0;
  for (bool caps : {false, true}) {
    SCOPED_TRACE(caps ? "caps" : "no caps");
    ParallelScene sc(meshtest::GeomOf(parts::PlateWithHoles()), BallOf(ballR));
    sc.globals.stepDist = 1.0;
    sc.globals.parallelOptions = kPath3AxisParallelBoxMesh | (caps ? kPath3AxisParallelHoleCaps : 0);
    ASSERT_EQ(sc.Run(), ERR_OK);
    // Along every cut move (a straight cut over a flat cap has no point in
    // between), sampled every half millimetre.
    int overMiddle = 0, judged = 0;
    const std::vector<ParallelScene::Move> moves = sc.Moves();
    for (size_t i = 1; i < moves.size(); ++i) {
      if (moves[i].marker != CLS_MK_CUT || moves[i - 1].marker != CLS_MK_CUT) continue;
      const Vec3_t a = moves[i - 1].p, b = moves[i].p;
      const int n = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.5)));
      for (int k = 0; k <= n; k += testsupport::JudgeStride()) {
        const double t = static_cast<double>(k) / n;
        const Vec3_t p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
        const double r = std::hypot(p.x - cx, p.y);
        if (r < 2.0 && p.z >= plateZ - kParTol - 1e-9) ++overMiddle;
        if (!caps) continue;
        // The capped part's drop: the plate's height within the tool's
        // reach of the round hole, the uncapped part's drop elsewhere.
        const double tip = sc.Tip(p.x, p.y);
        if (tip == -DBL_MAX) continue;
        const double want = r < holeR + ballR ? std::max(tip, plateZ) : tip;
        EXPECT_GE(p.z, want - kParTol - 1e-9) << p.x << "," << p.y;
        ++judged;
      }
    }
    if (caps) {
      EXPECT_GT(overMiddle, 3);
      EXPECT_GT(judged, 100);
    } else {
      EXPECT_EQ(overMiddle, 0);
    }
  }
}

// The cancel-after-output flag adds one query between the linearised output
// and the finished document, and nothing else: with the flag the run polls
// once more, and a cancel answered at that query (the one before the run's
// last) empties the document and leaves the part as it was.
TEST(Path3AxisParallel, CancelAfterOutputFlagQueriesOnceMoreBeforeTheDocumentIsFinished) {
  ParallelScene sc(PlateBossPocket(), BallOf(3));
  auto pollsOf = [&](int32_t flag) {
    sc.globals.cancelCheck = flag;
    CountingMonitor counter;
    counter.cancelAt = std::numeric_limits<int>::max();  // counts every poll, never answers yes
    EXPECT_EQ(sc.Run(&counter), ERR_OK) << flag;
    EXPECT_GT(ParallelRecords(sc.cl.get()).size(), 0u) << flag;
    return counter.polls;
  };
  const int without = pollsOf(0);
  const int with = pollsOf(1);
  ASSERT_GT(without, 1);
  EXPECT_EQ(with, without + 1);
  // The flag's query is the one before the run's last: a yes there cancels
  // with the flag and, without the flag, the same poll is the run's last.
  sc.globals.cancelCheck = 1;
  CountingMonitor atFlag;
  atFlag.cancelAt = with - 2;
  EXPECT_EQ(sc.Run(&atFlag), ERR_CANCELLED);
  EXPECT_EQ(atFlag.polls, with);  // the flag's query and the run's last
  // Without the flag the run's last poll still cancels, and no further poll
  // is asked.
  sc.globals.cancelCheck = 0;
  CountingMonitor beforeLast;
  beforeLast.cancelAt = without - 1;
  EXPECT_EQ(sc.Run(&beforeLast), ERR_CANCELLED);
  EXPECT_EQ(beforeLast.polls, without);
  CountingMonitor never;
  never.cancelAt = without;
  EXPECT_EQ(sc.Run(&never), ERR_OK);
}

TEST(Path3AxisParallel, CancelAndBadSettingsLeaveNothing) {
  {
    ParallelScene sc(PlateBossPocket(), BallOf(3));
    for (int at : {0, 3, 40}) {
      CountingMonitor monitor;
      monitor.cancelAt = at;
      EXPECT_EQ(sc.Run(&monitor), ERR_CANCELLED) << at;
      EXPECT_EQ(monitor.starts, 1);
    }
  }
  ParallelScene sc(parts::Plate(-10, -10, 10, 10, 0), BallOf(1));
  const MopGlobalParams_t good = sc.globals;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    void (*change)(MopGlobalParams_t*, double);
    ErrorKind rc;
  } rows[] = {
      {"tolerances 0", [](MopGlobalParams_t* g, double) { g->intol = g->outol = 0; }, ERR_TOL_TOO_SMALL},
      {"tolerances NaN", [](MopGlobalParams_t* g, double n) { g->intol = g->outol = n; }, ERR_TOL_TOO_SMALL},
      {"angle NaN", [](MopGlobalParams_t* g, double n) { g->cutAngle = n; }, ERR_BAD_ARG},
      {"angle infinite", [](MopGlobalParams_t* g, double) { g->cutAngle = HUGE_VAL; }, ERR_BAD_ARG},
      {"cut direction 2", [](MopGlobalParams_t* g, double) { g->cutDirection = 2; }, ERR_BAD_ARG},
      {"two million passes", [](MopGlobalParams_t* g, double) { g->stepDist = 1e-5; }, ERR_STEPOVER},
      {"no stepover", [](MopGlobalParams_t* g, double) { g->stepDist = 0; }, ERR_STEPOVER},
      {"angle 1e9 degrees", [](MopGlobalParams_t* g, double) { g->cutAngle = 1e9; }, ERR_OK},
      {"one pass", [](MopGlobalParams_t* g, double) { g->stepDist = 1e9; }, ERR_OK},
  };
  for (const Row& row : rows) {
    sc.globals = good;
    row.change(&sc.globals, nan);
    const ErrorKind rc = sc.Run();
    // A single pass far off the plate leaves no motion to finish.
    if (std::string(row.name) == "one pass") {
      EXPECT_TRUE(rc == ERR_OK || rc < 0) << row.name;
      continue;
    }
    EXPECT_EQ(rc, row.rc) << row.name;
  }
  sc.globals = good;
  EXPECT_EQ(Path3AxisParallelPasses(nullptr, nullptr, sc.setup.get(), nullptr, &sc.engage, &sc.clearance, nullptr,
                                    nullptr, nullptr, sc.cl.get()),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisParallelPasses(nullptr, nullptr, nullptr, &sc.globals, &sc.engage, &sc.clearance, nullptr,
                                    nullptr, nullptr, sc.cl.get()),
            ERR_BAD_ARG);
  ProjSetup_t bare = *sc.setup;
  bare.tool = nullptr;
  EXPECT_EQ(Path3AxisParallelPasses(nullptr, nullptr, &bare, &sc.globals, &sc.engage, &sc.clearance, nullptr, nullptr,
                                    nullptr, sc.cl.get()),
            ERR_BAD_ARG);
}

TEST(Path3AxisParallel, APartFarFromTheOriginIsFinishedOnItsSurface) {
  ParallelScene sc(parts::HeightField(10, 1e6 - 15, 1e6 + 15, [](double x, double y) {
                     const double dx = x - 1e6, dy = y - 1e6;
                     return 3.0 * std::exp(-(dx * dx + dy * dy) / 60.0);
                   }),
                   BallOf(2));
  sc.globals.stepDist = 1.5;
  ASSERT_EQ(sc.Run(), ERR_OK);
  EXPECT_GT(JudgeMoves(sc, "far"), 50);
}

// A floor at z 0 between walls 8 high: to the south (y < o), to the east
// (x > o + 10), and a block's corner at (o + 4, o + 4.5) reaching west and
// north, the whole moved by o. A flat tool of radius 3 reaches the floor
// there only from centres in a window 1.5 high, 0.40 wide at its foot
// (y >= o + 3, x <= o + 7, 3 from the corner), narrower than the stepover
// of 2 both ways: passes along x or along y beside it ride on the walls'
// edges unless one happens to cross it. Wherever the walls stand among the
// passes, the floor under the window is cut.
TEST(Path3AxisParallel, AFloorWindowBetweenTwoPassesIsCut) {
  struct Case {
    double angle;
    double offset;
  };
  std::vector<Case> cases;
  for (double angle : {0.0, 90.0})
    for (double offset = 0.0; offset < 2.0; offset += 0.25) cases.push_back({angle, offset});
  for (const Case& c : cases) {
    const std::string name = "angle " + std::to_string(c.angle) + ", walls moved by " + std::to_string(c.offset);
    SCOPED_TRACE(name);
    const double o = c.offset;
    meshtest::MeshPtr m = meshtest::NewMesh(256);
    meshtest::AddQuad(m.get(), {-20, -20, 0}, {40, 0, 0}, {0, 40, 0});
    meshtest::AddBox(m.get(), {o - 15, o - 15, 0}, {o + 15, o, 8});
    meshtest::AddBox(m.get(), {o + 10, o, 0}, {o + 15, o + 15, 8});
    meshtest::AddBox(m.get(), {o - 15, o + 4.5, 0}, {o + 4, o + 15, 8});
    ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    MillSize flat;
    flat.diameter = 6.0;
    flat.corner = 0.0;
    ParallelScene sc(meshtest::GeomOf(std::move(m)), MakeMill(flat));
    sc.globals.cutAngle = c.angle;
    ASSERT_EQ(sc.Run(), ERR_OK);
    JudgeMoves(sc, name);
    int onFloor = 0;
    for (const std::vector<Vec3_t>& pass : CutPasses(sc))
      for (const Vec3_t& p : pass)
        if (p.z < kParTol && p.y > o + 3 - kParTol && p.y < o + 4.5 && p.x > o + 6.5 && p.x < o + 7 + kParTol)
          ++onFloor;
    EXPECT_GT(onFloor, 0);
  }
}

}  // namespace

namespace {

// A raster of 50 passes over the plate with the boss and the pocket and one
// flagged outer edge (x = 30), each projected through the projection context
// and cleaned by every filter in turn: the box-mesh drop, the trim at the
// flagged edge, the clip to a square region with a round hole, the floor and
// the ceiling of a level, the thinning; then written. Judged position by
// position against the brute-force drop.
TEST(Path3AxisFilterChain, RasterOverPlateWithBossAndPocketAgainstTheBruteForce) {
  ParallelScene sc(PlateBossPocket(), BallOf(3));
  ProjSetup_t* setup = sc.setup.get();
  const double e = kParTol, length = 0.1 * kParTol;
  const double floorZ = -2.0, ceilingZ = 3.0;
  Box_t box = sc.geom->box;
  const double w = 3.0;
  Mesh_t* boxMesh = ProjSetupAddBoxMesh(&box, w, 2 * e, setup);
  ASSERT_NE(boxMesh, nullptr);
  ASSERT_EQ(MeshSetCheckFlags(boxMesh, 1), ERR_OK);
  Mesh_t* part = meshtest::FirstMesh(sc.geom.get());
  for (int32_t i = 0; i < part->edgeCount; ++i) {
    MeshEdge_t* edge = &part->edges[i];
    edge->flags &= ~MESH_F_SILHOUETTE;
    if (MeshVertexPoint(edge->end0).x == 30.0 && MeshVertexPoint(edge->end1).x == 30.0) edge->flags |= MESH_F_SILHOUETTE;
  }
  // The square [-25, 28] x [-25, 25] with a round hole at (15, -15), radius 5.
  PointRun outer{{-25, -25, 0}, {28, -25, 0}, {28, 25, 0}, {-25, 25, 0}, {-25, -25, 0}}, hole;
  for (int i = 0; i <= 128; ++i) {
    const double a = -2 * 3.141592653589793 * i / 128;
    hole.push_back({15 + 5 * std::cos(a), -15 + 5 * std::sin(a), 0});
  }
  NestRegion region({PolylineTrace(outer), PolylineTrace(hole)});
  auto inRegion = [&](const Vec3_t& p) {
    const bool inSquare = p.x > -25 && p.x < 28 && p.y > -25 && p.y < 25;
    const double dx = p.x - 15, dy = p.y + 15;
    if (inSquare && dx * dx + dy * dy > 25) return true;
    return std::min(PolylineDistanceXY(p, outer), PolylineDistanceXY(p, hole)) <= length + 1e-9;
  };
  Array_t* raw = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TposResult_t), 500, 500, &raw), ERR_OK);
  ResultArrayPtr positions(raw);
  ProjContext_t* rawContext = nullptr;
  ASSERT_EQ(ProjContextCreate(setup, nullptr, nullptr, positions.get(), nullptr, nullptr, &rawContext), ERR_OK);
  ProjContextPtr context(rawContext);
  ClsDocPtr doc = NewDoc();
  int32_t state = -1;
  int judged = 0, raised = 0, inserted = 0, written = 0;
  // At most every fourth row under the sanitizers: the counts below need them.
  const int stride = std::min(testsupport::JudgeStride(), 4);
  for (int k = 0; k < 50; ++k) {
    const double y = -29.0 + k * 58.0 / 49.0;
    Vec3_t a{-36, y - 3, 0}, b{36, y + 3, 0};
    ASSERT_EQ(ProjContextSetSegment(&a, &b, context.get()), ERR_OK);
    ASSERT_EQ(ArrayClear(positions.get()), ERR_OK);
    ASSERT_EQ(ProjContextProject(context.get()), ERR_OK);
    Path3AxisDropCheckMeshPositions(e, positions.get());
    ASSERT_EQ(Path3AxisTrimPassAtPartEdges(length, context.get(), positions.get()), ERR_OK);
    ASSERT_EQ(Path3AxisClipPassToRegion(length, context.get(), region.nest, nullptr, positions.get()), ERR_OK);
    // Positions before the heights: a position's own height tells a raised
    // or inserted one from a dropped one.
    ASSERT_EQ(Path3AxisRaisePositionsToHeight(floorZ, positions.get()), ERR_OK);
    ASSERT_EQ(Path3AxisCutPositionsAboveHeight(ceilingZ, positions.get()), ERR_OK);
    Path3AxisSimplifyPositions(length, positions.get());
    ASSERT_EQ(PathOutputPositionArray(e, CLS_MK_CUT, kParClearance, &state, positions.get(), doc.get()), ERR_OK);
    for (int i = 0; i < ArrayCount(positions.get()); ++i) {
      const TposResult_t& p = *static_cast<const TposResult_t*>(ArrayAt(positions.get(), i));
      if ((p.flags & TPOS_F_VALID) == 0) continue;
      ++written;
      const Vec3_t& t = p.toolPosition;
      EXPECT_LE(t.z, ceilingZ + 1e-6);
      EXPECT_GE(t.z, floorZ - 1e-14);
      if (i % stride != 0) continue;
      const double tip = sc.Tip(t.x, t.y);
      if (t.z == floorZ) {
        ++raised;
        EXPECT_LE(tip, floorZ + setup->insideTol) << t.x << "," << t.y;
      } else if (t.z == ceilingZ) {
        ++inserted;  // at its crossing height exactly
      } else {
        ++judged;
        EXPECT_LE(t.z, tip + 1e-9) << t.x << "," << t.y;
        EXPECT_GE(t.z, tip - setup->insideTol) << t.x << "," << t.y;
        EXPECT_TRUE(inRegion(p.contactPoint)) << p.contactPoint.x << "," << p.contactPoint.y;
        EXPECT_EQ(TposContactOnCheck(&p), 0);
      }
    }
  }
  ProjSetupRemoveMesh(&boxMesh, setup);
  // Every valid position went out as a move, and the judge saw every kind.
  int gotos = 0;
  for (const CLSToolOp_t* r : ParallelRecords(doc.get()))
    if (r->type == CLS_REC_GOTO) ++gotos;
  EXPECT_GE(gotos, written);
  EXPECT_GT(judged, 200);
  EXPECT_GT(raised, 0);
  EXPECT_GT(inserted, 0);
}

}  // namespace

namespace {

// The cut moves of a document behind each ZLEVEL marker, level by level
// (the link into a level goes ahead of its CUT marker).
std::vector<std::vector<Vec3_t>> TraceLevelMoves(const ClsDocument_t* doc) {
  std::vector<std::vector<Vec3_t>> out;
  int32_t marker = 0;
  for (const CLSToolOp_t* r : ParallelRecords(doc)) {
    if (r->type == CLS_REC_MARKER) marker = r->marker;
    if (r->type == CLS_REC_MARKER && r->marker == CLS_MK_ZLEVEL) out.emplace_back();
    if (r->type == CLS_REC_GOTO && marker == CLS_MK_CUT && !out.empty()) out.back().push_back(*ClsMovePoint(r));
  }
  return out;
}

TEST(Path3AxisTracePass, LevelsSplitAndCutTracePassesAndTheLimitsHold) {
  struct Row {
    const char* name;
    int32_t useTop;
    double top;
    int32_t levels;  // the step-down count, 0 for none
  } rows[] = {{"two levels", 0, 0.0, 2}, {"no levels", 0, 0.0, 0}, {"top limit at 6, two levels", 1, 6.0, 2}};
  for (const Row& row : rows) {
    MopGlobalParams_t g;
    std::memset(&g, 0, sizeof(g));
    g.stepDownSwitch = row.levels > 0 ? 1 : 0;
    g.stepDownType = 0;
    g.stepDownCount = row.levels;
    g.useTop = row.useTop;
    g.top = row.top;
    ClsDocPtr doc = NewDoc();
    Path3AxisStepDown_t* sd = nullptr;
    ASSERT_EQ(Path3AxisStepDownCreate(&g, 10.0, 0.0, 3.0, doc.get(), &sd), ERR_OK) << row.name;
    // A V down from 8 to 1 and back up, and a pass wholly at 9.
    OwnedTraceList passes;
    AppendPolyline({{0, 0, 8}, {2, 0, 5.5}, {4, 0, 1}, {6, 0, 4.5}, {8, 0, 8}}, &passes.l);
    AppendPolyline({{0, 5, 9}, {8, 5, 9}}, &passes.l);
    EXPECT_EQ(Path3AxisOutputTracePass(101, 0.01, 20.0, nullptr, &passes.l, sd), ERR_OK) << row.name;
    ASSERT_EQ(Path3AxisStepDownOutput(sd), ERR_OK);
    const double ceiling = row.useTop != 0 ? row.top : 1e300;
    if (row.levels == 0) {
      int moves = 0;
      for (const CLSToolOp_t* r : ParallelRecords(doc.get()))
        if (r->type == CLS_REC_GOTO) {
          const Vec3_t& p = *ClsMovePoint(r);
          if (p.z < 19.0) {
            EXPECT_LE(p.z, ceiling + 1e-9) << row.name;
          }
          ++moves;
        }
      EXPECT_GE(moves, 7) << row.name;  // both passes, linked through the clearance
    } else {
      const std::vector<std::vector<Vec3_t>> levels = TraceLevelMoves(doc.get());
      const double* heights = static_cast<const double*>(ArrayAt(sd->levels, 0));
      ASSERT_EQ(levels.size(), static_cast<size_t>(ArrayCount(sd->levels))) << row.name;
      for (size_t k = 0; k < levels.size(); ++k) {
        const double floorZ = heights[k], top = k == 0 ? ceiling : heights[k - 1];
        EXPECT_FALSE(levels[k].empty()) << row.name << " level " << k;
        for (const Vec3_t& p : levels[k]) {
          if (p.z >= 19.0) continue;  // the links through the clearance
          EXPECT_GE(p.z, floorZ - 1e-9) << row.name << " level " << k;
          EXPECT_LE(p.z, top + 1e-9) << row.name << " level " << k;
        }
      }
    }
    Path3AxisStepDownFree(&sd);
  }
  // Nothing to write: an empty list and a missing record.
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(Path3AxisOutputTracePass(101, 0.01, 20.0, nullptr, &none, nullptr), ERR_OK);
  EXPECT_EQ(Path3AxisOutputTracePass(101, 0.01, 20.0, nullptr, nullptr, nullptr), ERR_OK);
}

}  // namespace

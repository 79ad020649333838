/*
 * Drives the polyline projector through callbacks: a source hands it flagged points one at a time,
 * and a sink receives each position it makes. A scene ties a part, a tool's set-up and the
 * polyline to one source and one sink, and each run refills the source and empties the sink before
 * projecting. The tests then read the collected positions to check refused arguments, dropped or
 * non-finite points, the height floor between flagged points, sink failure and agreement with a
 * brute-force drop. The last test feeds the drawing function an array of positions directly.
 */
#include "position/ProjPolyline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/contact_tools.h"
#include "tests/support/drop_reference.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_parts.h"
#include "tests/support/recording_display_hooks.h"

namespace {

using meshtest::GeomPtr;

struct SetupDeleter {
  // The free function takes the address of a handle, so it gets the address of the deleter's own
  // parameter.
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;
struct PolylineDeleter {
  void operator()(ProjPolyline_t* p) const { ProjPolylineFree(&p); }
};
using PolylinePtr = std::unique_ptr<ProjPolyline_t, PolylineDeleter>;

// A point source over a list of points and flags.
struct Points {
  std::vector<Vec3_t> points;
  // May stay empty, in which case every point is handed out with flag 0.
  std::vector<int32_t> flags;
  size_t next = 0;
};

// The return value tells whether more points follow, not whether this one is good: with two points
// the calls return 1, then 0, and the second point still counts. The list must hold at least one
// point, since the read comes before the end test.
int NextPoint(void* data, Vec3_t* point, int32_t* flag) {
  auto* s = static_cast<Points*>(data);
  *point = s->points[s->next];
  *flag = s->flags.empty() ? 0 : s->flags[s->next];
  ++s->next;
  return s->next < s->points.size() ? 1 : 0;
}

// The sink: keeps every position it is handed, with the segment count.
struct Collected {
  std::vector<TposResult_t> positions;
  // Negative means never fail; n means n positions are kept and the next one is refused.
  int failAfter = -1;
};

// The limit is tested before the position is stored, so a refused position leaves no trace in the
// list.
ErrorKind Keep(void* data, TposResult_t* r) {
  auto* c = static_cast<Collected*>(data);
  if (c->failAfter >= 0 && static_cast<int>(c->positions.size()) >= c->failAfter) return ERR_FAILED;
  c->positions.push_back(*r);
  return ERR_OK;
}

// Members are destroyed in reverse order, so the polyline goes before the set-up it was made from,
// and the set-up before the part. The polyline holds the addresses of source and sink, so a scene
// has to stay where it was built.
struct Scene {
  GeomPtr geom;
  SetupPtr setup;
  PolylinePtr polyline;
  Points source;
  Collected sink;
  ref::Profile profile;
  Scene(GeomPtr g, MToolPtr tool, bool withSource = true) : geom(std::move(g)) {
    // Taken while the tool is still held here: the release below leaves this pointer null.
    profile = ref::ProfileOf(*tool);
    ProjSetup_t* s = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, tool.release(), geom.get(), &s), ERR_OK);
    setup.reset(s);
    ProjPolyline_t* p = nullptr;
    EXPECT_EQ(ProjPolylineCreate(s, withSource ? &source : nullptr, withSource ? NextPoint : nullptr, &sink, Keep, &p),
              ERR_OK);
    polyline.reset(p);
  }
  ErrorKind Run(std::vector<Vec3_t> pts, std::vector<int32_t> flags = {}) {
    // Assigned in place, so the address given to the polyline stays good and reading restarts at
    // the first point. The sink loses only its positions; a failure limit set beforehand still
    // applies.
    source = Points{std::move(pts), std::move(flags), 0};
    sink.positions.clear();
    return ProjPolylineRun(polyline.get());
  }
};

TEST(ProjPolylineCreate, RefusesASetupWithoutStructures) {
  Scene sc(parts::SteppedBlock(), MakeContactTool(TOOL_BALL, false));
  ProjPolyline_t* p = nullptr;
  Collected sink;
  EXPECT_EQ(ProjPolylineCreate(nullptr, nullptr, nullptr, &sink, Keep, &p), ERR_BAD_ARG);
  // A shallow copy that shares the set-up's pointers and owns none of them, so fields can be
  // nulled without freeing anything.
  ProjSetup_t bare = *sc.setup;
  bare.grid = nullptr;
  bare.boxModel = nullptr;
  EXPECT_EQ(ProjPolylineCreate(&bare, nullptr, nullptr, &sink, Keep, &p), ERR_BAD_ARG);
  // Copied afresh so that the tool is the only thing lacking.
  bare = *sc.setup;
  bare.tool = nullptr;
  EXPECT_EQ(ProjPolylineCreate(&bare, nullptr, nullptr, &sink, Keep, &p), ERR_BAD_ARG);
  EXPECT_EQ(ProjPolylineCreate(sc.setup.get(), nullptr, nullptr, &sink, nullptr, &p), ERR_BAD_ARG);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(ProjPolylineSetSource(nullptr, NextPoint, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(ProjPolylineRun(nullptr), ERR_BAD_ARG);
  ProjPolylineFree(nullptr);
  ProjPolylineFree(&p);
  // A source set later is used.
  Scene later(parts::SteppedBlock(), MakeContactTool(TOOL_BALL, false), false);
  Points pts{{{-10, 0, 0}, {10, 0, 0}}, {}, 0};
  ASSERT_EQ(ProjPolylineSetSource(&pts, NextPoint, later.polyline.get()), ERR_OK);
  ASSERT_EQ(ProjPolylineRun(later.polyline.get()), ERR_OK);
  EXPECT_GE(later.sink.positions.size(), 2u);
}

TEST(ProjPolylineRun, EdgeCasesOfTheSource) {
  Scene sc(parts::Plate(-20, -20, 20, 20, 0), MakeContactTool(TOOL_BALL, false));
  // One point projects nothing.
  ASSERT_EQ(sc.Run({{1, 1, 0}}), ERR_OK);
  EXPECT_TRUE(sc.sink.positions.empty());
  // Two equal points: no segment.
  ASSERT_EQ(sc.Run({{1, 1, 0}, {1, 1, 3}}), ERR_OK);
  // The z values differ, 0 and 3, so points count as equal by x and y alone.
  EXPECT_TRUE(sc.sink.positions.empty());
  // Two segments: the junction is emitted twice, positions in order.
  ASSERT_EQ(sc.Run({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}), ERR_OK);
  // Each of the two segments gives at least its two ends.
  ASSERT_GE(sc.sink.positions.size(), 4u);
  int atJunction = 0;
  for (const TposResult_t& r : sc.sink.positions) {
    ASSERT_EQ(TposIsValid(&r), 1);
    EXPECT_NEAR(r.toolPosition.z, 0.0, 0.01);
    // Compared exactly: a segment's end must come out as the given point, with no rounding.
    if (r.pathPoint.x == 5.0 && r.pathPoint.y == 0.0) ++atJunction;
  }
  EXPECT_EQ(atJunction, 2);
  EXPECT_EQ(sc.sink.positions.front().pathPoint.x, 0.0);
  EXPECT_EQ(sc.sink.positions.back().pathPoint.y, 5.0);
}

TEST(ProjPolylineRun, HeightFloorBetweenFlaggedPoints) {
  Scene sc(parts::Plate(-20, -20, 20, 20, 0), MakeContactTool(TOOL_BALL, false));
  // Both flags set: the heights rise linearly from 5 to 15.
  ASSERT_EQ(sc.Run({{0, 0, 5}, {10, 0, 15}}, {1, 1}), ERR_OK);
  ASSERT_GE(sc.sink.positions.size(), 2u);
  // The pass starts at x = 0 and climbs 10 over a length of 10, so the floor at x = 4 is 9. It
  // lies above the plate everywhere, which is why the height is held to 1e-9 and not to the
  // projection tolerance.
  for (const TposResult_t& r : sc.sink.positions) EXPECT_NEAR(r.toolPosition.z, 5.0 + r.toolPosition.x, 1e-9);
  EXPECT_NEAR(sc.sink.positions.front().toolPosition.z, 5.0, 1e-9);
  EXPECT_NEAR(sc.sink.positions.back().toolPosition.z, 15.0, 1e-9);
  // One flag clear: on the part.
  for (auto flags : {std::vector<int32_t>{1, 0}, std::vector<int32_t>{0, 1}}) {
    ASSERT_EQ(sc.Run({{0, 0, 5}, {10, 0, 15}}, flags), ERR_OK);
    ASSERT_GE(sc.sink.positions.size(), 2u);
    for (const TposResult_t& r : sc.sink.positions) EXPECT_NEAR(r.toolPosition.z, 0.0, 0.01);
  }
  // The flag of a dropped repeated point replaces the one before it.
  ASSERT_EQ(sc.Run({{0, 0, 5}, {0, 0, 5}, {10, 0, 15}}, {0, 1, 1}), ERR_OK);
  // The first two points coincide, so the one segment left starts with the second point's flag, 1,
  // and both its ends are flagged.
  for (const TposResult_t& r : sc.sink.positions) EXPECT_NEAR(r.toolPosition.z, 5.0 + r.toolPosition.x, 1e-9);
  ASSERT_EQ(sc.Run({{0, 0, 5}, {0, 0, 5}, {10, 0, 15}}, {1, 0, 1}), ERR_OK);
  for (const TposResult_t& r : sc.sink.positions) EXPECT_NEAR(r.toolPosition.z, 0.0, 0.01);
  // The floor does not lower a position above it: over the block.
  Scene block(parts::SteppedBlock(), MakeContactTool(TOOL_FLAT, false));
  ASSERT_EQ(block.Run({{2, 0, 1}, {8, 0, 1}}, {1, 1}), ERR_OK);
  // The floor is at 1 and the block's top at 3, so the higher of the two wins.
  for (const TposResult_t& r : block.sink.positions) EXPECT_NEAR(r.toolPosition.z, 3.0, 1e-6);
}

TEST(ProjPolylineRun, PointsThatAreNotFiniteArePassedOver) {
  Scene sc(parts::Plate(-20, -20, 20, 20, 0), MakeContactTool(TOOL_BALL, false));
  const double nan = std::nan("");
  // A later point with a NaN z: its segment is skipped, the next one starts from the last good point.
  ASSERT_EQ(sc.Run({{0, 0, 0}, {5, 0, nan}, {5, 5, 0}}), ERR_OK);
  ASSERT_GE(sc.sink.positions.size(), 2u);
  EXPECT_EQ(sc.sink.positions.front().pathPoint.x, 0.0);
  EXPECT_EQ(sc.sink.positions.front().pathPoint.y, 0.0);
  EXPECT_EQ(sc.sink.positions.back().pathPoint.x, 5.0);
  EXPECT_EQ(sc.sink.positions.back().pathPoint.y, 5.0);
  for (const TposResult_t& r : sc.sink.positions) {
    EXPECT_TRUE(std::isfinite(r.pathPoint.x) && std::isfinite(r.pathPoint.y) && std::isfinite(r.toolPosition.z));
    // On the diagonal from (0, 0) to (5, 5): never through (5, 0).
    EXPECT_NEAR(r.pathPoint.x, r.pathPoint.y, 1e-9);
  }
  // NaN or infinite in x or y: dropped like a repeated point.
  for (double bad : {nan, HUGE_VAL}) {
    ASSERT_EQ(sc.Run({{0, 0, 0}, {bad, 0, 0}, {0, bad, 0}, {5, 5, 0}}), ERR_OK);
    ASSERT_GE(sc.sink.positions.size(), 2u);
    // With both bad points gone the only segment runs from (0, 0) to (5, 5), where x equals y.
    for (const TposResult_t& r : sc.sink.positions) EXPECT_NEAR(r.pathPoint.x, r.pathPoint.y, 1e-9);
  }
  // The first point with a NaN z: every segment is skipped.
  ASSERT_EQ(sc.Run({{0, 0, nan}, {5, 0, 0}, {5, 5, 0}}), ERR_OK);
  // The stretch from (5, 0) to (5, 5) is finite by itself, yet gives nothing: a later point does
  // not take the place of a bad first one.
  EXPECT_TRUE(sc.sink.positions.empty());
}

TEST(ProjPolylineRun, SinkFailureEndsTheRun) {
  Scene sc(parts::Plate(-20, -20, 20, 20, 0), MakeContactTool(TOOL_BALL, false));
  sc.sink.failAfter = 1;
  // The second position is refused, and the sink's own error code comes back from the run.
  EXPECT_EQ(sc.Run({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}), ERR_FAILED);
  EXPECT_EQ(sc.sink.positions.size(), 1u);
}

TEST(ProjPolylineRun, AgreesWithTheBruteForceAndDrawsTheSegments) {
  Scene sc(parts::Dome(12), MakeContactTool(TOOL_BALL, false));
  InstalledRecordingHooks hooks;
  std::vector<Vec3_t> spiral;
  for (int k = 0; k <= 40; ++k) {
    // The radius grows with the angle: the last point, k = 40, lies at 16 radians and radius 12,
    // after about two and a half turns.
    const double a = 0.4 * k, r = 0.3 * k;
    spiral.push_back(Vec3_t{r * std::cos(a), r * std::sin(a), 0});
  }
  ASSERT_EQ(sc.Run(spiral), ERR_OK);
  ASSERT_GT(sc.sink.positions.size(), spiral.size());
  int lines = 0;
  for (const std::string& l : hooks.log) lines += l.rfind("line ", 0) == 0 ? 1 : 0;
  EXPECT_GT(lines, 0);
  for (const TposResult_t& r : sc.sink.positions) {
    const ref::Drop judge = ref::BruteDrop(sc.profile, sc.geom.get(), r.pathPoint.x, r.pathPoint.y);
    ASSERT_EQ(TposIsValid(&r), judge.found ? 1 : 0);
    if (!judge.found) continue;
    // The tolerance is one-sided: a position may lie up to 0.01 below the exact drop, but above it
    // only by rounding.
    EXPECT_LE(r.toolPosition.z, judge.tip + 1e-9);
    EXPECT_GE(r.toolPosition.z, judge.tip - 0.01);
  }
}

TEST(ProjDrawPositions, LinesBetweenConsecutiveValidPositions) {
  InstalledRecordingHooks hooks;
  Array_t* a = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TposResult_t), 4, 4, &a), ERR_OK);
  // The invalid position 2 breaks the pairs 1-2 and 2-3, and no line bridges 1 to 3, so three of
  // the five pairs are drawn.
  const bool valid[] = {true, true, false, true, true, true};
  for (int k = 0; k < 6; ++k) {
    TposResult_t r;
    TposReset(&r);
    r.toolPosition = Vec3_t{static_cast<double>(k), 0, 1};
    r.flags = valid[k] ? uint32_t{TPOS_F_VALID} : 0u;
    ASSERT_EQ(ArrayAdd(&r, a), ERR_OK);
  }
  ProjDrawPositions(a);
  // A null array adds nothing to the log compared below.
  ProjDrawPositions(nullptr);
  const std::vector<std::string> want = {"line 0,0,1 1,0,1", "line 3,0,1 4,0,1", "line 4,0,1 5,0,1"};
  EXPECT_EQ(hooks.log, want);
  ArrayFree(a);
}

}  // namespace

// Projected passes trimmed at flagged part edges, clipped to region nests and
// refined onto edges and boundaries, judged against the brute-force drop of
// the positioning tests (every triangle, edge and vertex by the tool's
// profile, no solver of the kernel) and against the exact region polygons;
// and the small routines of the driver module.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "buffers/GbuffBuild.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "position/TposDrop.h"
#include "strategies/Path3Axis.h"
#include "tests/support/contact_tools.h"
#include "tests/support/drop_reference.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tests/support/recording_display_hooks.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kTrimTol = 0.01;           // inside and outside tolerance of the set-ups
constexpr double kTrimLength = 0.1 * kTrimTol;  // the refinement length the engine uses

// A part, a set-up with a ball of radius 5 over it and a context whose sink
// fills an array.
struct TrimScene {
  meshtest::GeomPtr geom;
  ProjSetupPtr setup;
  ResultArrayPtr positions;
  ProjContextPtr context;
  ref::Profile profile;
  explicit TrimScene(meshtest::GeomPtr g, int32_t kind = TOOL_BALL) : geom(std::move(g)) {
    MToolPtr tool = MakeContactTool(kind, false);
    profile = ref::ProfileOf(*tool);
    Array_t* a = nullptr;
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &a), ERR_OK);
    positions.reset(a);
    ProjSetup_t* s = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTrimTol, kTrimTol, 0.0, tool.release(), geom.get(), &s),
              ERR_OK);
    setup.reset(s);
    ProjContext_t* c = nullptr;
    EXPECT_EQ(ProjContextCreate(s, nullptr, nullptr, positions.get(), nullptr, nullptr, &c), ERR_OK);
    context.reset(c);
  }
  // Flags exactly the edges the test names (both ends pass the test).
  template <class F>
  void FlagEdges(F onEdge) {
    Mesh_t* m = meshtest::FirstMesh(geom.get());
    for (int32_t i = 0; i < m->edgeCount; ++i) {
      MeshEdge_t* e = &m->edges[i];
      e->flags &= ~MESH_F_SILHOUETTE;
      if (onEdge(MeshVertexPoint(e->end0)) && onEdge(MeshVertexPoint(e->end1))) e->flags |= MESH_F_SILHOUETTE;
    }
  }
  ErrorKind Project(Vec3_t a, Vec3_t b) {
    ErrorKind rc = ProjContextSetSegment(&a, &b, context.get());
    if (rc == ERR_OK) rc = ProjContextProject(context.get());
    return rc;
  }
  int Count() const { return ArrayCount(positions.get()); }
  TposResult_t& operator[](int i) { return *static_cast<TposResult_t*>(ArrayAt(positions.get(), i)); }
  // A position dropped at one point through the current segment.
  TposResult_t At(double x, double y) {
    TposResult_t r;
    TposReset(&r);
    r.pathPoint = Vec3_t{x, y, 0.0};
    r.direction = Vec3_t{0, 0, 1};
    r.status = TPOS_STATUS_POINT;
    EXPECT_EQ(ProjContextPositionPoint(context.get(), &r), ERR_OK);
    return r;
  }
  // Whether the brute-force contact at (x, y) lies on a flagged edge (or a
  // vertex of one).
  bool JudgeOnFlagged(double x, double y) const {
    const ref::Drop d = ref::BruteDrop(profile, geom.get(), x, y);
    if (!d.found) return false;
    if (d.kind == 2) return (static_cast<const MeshEdge_t*>(d.element)->flags & MESH_F_SILHOUETTE) != 0;
    if (d.kind == 3) {
      const auto* v = static_cast<const MeshVertex_t*>(d.element);
      for (int32_t k = 0; k < v->edgeListCount; ++k)
        if (v->edgeList[k] != nullptr && (v->edgeList[k]->flags & MESH_F_SILHOUETTE) != 0) return true;
    }
    return false;
  }
  // The place between (x0, y) and (x1, y) where the brute-force contact
  // changes between a flagged edge and anything else, by bisection.
  double JudgeChangeX(double x0, double x1, double y) const {
    const bool s0 = JudgeOnFlagged(x0, y);
    EXPECT_NE(s0, JudgeOnFlagged(x1, y));
    for (int i = 0; i < 60; ++i) {
      const double m = 0.5 * (x0 + x1);
      if (JudgeOnFlagged(m, y) == s0) x0 = m;
      else x1 = m;
    }
    return 0.5 * (x0 + x1);
  }
};

bool IsValid(const TposResult_t& r) { return (r.flags & TPOS_F_VALID) != 0; }

// ---- Refinement ----

TEST(Path3AxisRefine, PassEndConvergesToTheFlaggedStepOfASteppedPart) {
  TrimScene sc(parts::SteppedBlock());
  // The block's near top edge, x 0 at height 3.
  sc.FlagEdges([](const Vec3_t& p) { return p.x == 0.0 && p.z == 3.0; });
  ASSERT_EQ(sc.Project({-12, 0, 0}, {4, 0, 0}), ERR_OK);
  const double change = sc.JudgeChangeX(-12.0, -0.5, 0.0);
  for (double length : {0.1, 1e-3, 1e-6}) {
    ArrayClear(sc.positions.get());
    TposResult_t face = sc.At(-9.0, 0.0), edge = sc.At(-0.5, 0.0);
    ASSERT_TRUE(IsValid(face) && IsValid(edge));
    ASSERT_EQ(TposContactOnFlaggedEdge(&edge), 1);
    ArrayAdd(&face, sc.positions.get());
    ArrayAdd(&edge, sc.positions.get());
    ASSERT_EQ(Path3AxisRefinePassEnd(0, length, sc.context.get(), sc.positions.get()), ERR_OK);
    EXPECT_LE(std::fabs(sc[0].toolPosition.x - change), length + 1e-9) << length;
    EXPECT_EQ(TposContactOnFlaggedEdge(&sc[0]), 0);  // the end stays on its own side
    // And from the other end: the last position moves onto the change too.
    ArrayClear(sc.positions.get());
    ArrayAdd(&face, sc.positions.get());
    ArrayAdd(&edge, sc.positions.get());
    ASSERT_EQ(Path3AxisRefinePassEnd(1, length, sc.context.get(), sc.positions.get()), ERR_OK);
    EXPECT_LE(std::fabs(sc[1].toolPosition.x - change), length + 1e-9) << length;
    EXPECT_EQ(TposContactOnFlaggedEdge(&sc[1]), 1);
  }
}

TEST(Path3AxisRefine, RegionBoundaryConvergesOntoACircle) {
  TrimScene sc(parts::Plate(-20, -20, 20, 20, 0));
  PointRun circle;
  for (int i = 0; i <= 256; ++i) {
    const double a = 2 * 3.141592653589793 * i / 256;
    circle.push_back({5 * std::cos(a), 5 * std::sin(a), 0});
  }
  NestRegion region({PolylineTrace(circle)});
  for (double angle : {0.0, 0.3, 1.9, 4.0}) {
    // The context positions the tool near its current segment: the ray.
    ASSERT_EQ(sc.Project({0, 0, 0}, {10 * std::cos(angle), 10 * std::sin(angle), 0}), ERR_OK);
    for (double length : {0.5, 1e-3, 1e-7}) {
      TposResult_t in = sc.At(0.5 * std::cos(angle), 0.5 * std::sin(angle));
      TposResult_t out = sc.At(9 * std::cos(angle), 9 * std::sin(angle));
      ASSERT_EQ(Path3AxisRefineRegionBoundary(length, sc.context.get(), region.nest, nullptr, &in, &out), ERR_OK);
      EXPECT_LE(PolylineDistanceXY(out.contactPoint, circle), length) << angle << " " << length;
      int32_t state = TRACE_NEST_OUTSIDE;
      ASSERT_EQ(TraceNestClassifyPoint(&out.contactPoint, region.nest, &state), ERR_OK);
      EXPECT_NE(state, TRACE_NEST_OUTSIDE);
      EXPECT_EQ(std::memcmp(&in, &out, sizeof(in)), 0);  // outside receives the final inside
    }
  }
}

TEST(Path3AxisRefine, BadLengthsAreRefusedAndTheCapEndsEveryBisection) {
  TrimScene sc(parts::Plate(-20, -20, 20, 20, 0));
  PointRun square{{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}, {-5, -5, 0}};
  NestRegion region({PolylineTrace(square)});
  ASSERT_EQ(sc.Project({-10, 0, 0}, {10, 0, 0}), ERR_OK);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double length : {0.0, -1.0, nan, 1e-9, std::numeric_limits<double>::infinity()}) {
    TposResult_t in = sc.At(0, 0), out = sc.At(9, 0);
    const TposResult_t outBefore = out;
    EXPECT_EQ(Path3AxisRefineRegionBoundary(length, sc.context.get(), region.nest, nullptr, &in, &out), ERR_BAD_ARG);
    EXPECT_EQ(std::memcmp(&out, &outBefore, sizeof(out)), 0);
    const int before = sc.Count();
    EXPECT_EQ(Path3AxisRefinePassEnd(0, length, sc.context.get(), sc.positions.get()), ERR_BAD_ARG);
    EXPECT_EQ(Path3AxisTrimPassAtPartEdges(length, sc.context.get(), sc.positions.get()), ERR_BAD_ARG);
    EXPECT_EQ(Path3AxisClipPassToRegion(length, sc.context.get(), region.nest, nullptr, sc.positions.get()),
              ERR_BAD_ARG);
    EXPECT_EQ(sc.Count(), before);
  }
  // Ends 2e12 apart and a length of 2e-9 need more than 70 halvings: the cap
  // stops the bisection after 64 without a hang.
  TposResult_t in = sc.At(0, 0), out = sc.At(0, 0);
  out.pathPoint.x = 2e12;
  EXPECT_EQ(Path3AxisRefineRegionBoundary(2e-9, sc.context.get(), region.nest, nullptr, &in, &out), ERR_OK);
  // 2e12 / 2^64 is about 1.1e-7: the boundary x = 5 is found to that, not to 2e-9.
  EXPECT_NEAR(out.pathPoint.x, 5.0, 2e-7);
  // One position or none: nothing to refine.
  ArrayClear(sc.positions.get());
  EXPECT_EQ(Path3AxisRefinePassEnd(1, 1e-3, sc.context.get(), sc.positions.get()), ERR_OK);
  ArrayAdd(&in, sc.positions.get());
  EXPECT_EQ(Path3AxisRefinePassEnd(1, 1e-3, sc.context.get(), sc.positions.get()), ERR_OK);
  EXPECT_EQ(sc.Count(), 1);
}

// ---- Trimming at flagged part edges ----

TEST(Path3AxisTrim, PassOverAPlateKeepsTheStretchOverThePlate) {
  TrimScene sc(parts::Plate(-20, -20, 20, 20, 0));
  // The outer edge at x = 20 alone, then all four.
  struct Row {
    const char* name;
    bool all;
  } rows[] = {{"x=20", false}, {"all", true}};
  for (const Row& row : rows) {
    sc.FlagEdges([&](const Vec3_t& p) {
      return p.x == 20.0 || (row.all && (std::fabs(p.x) == 20.0 || std::fabs(p.y) == 20.0));
    });
    for (double y : {0.0, 7.3, -12.25}) {
      ASSERT_EQ(sc.Project({-40, y, 0}, {40, y, 0}), ERR_OK);
      ASSERT_EQ(Path3AxisTrimPassAtPartEdges(kTrimLength, sc.context.get(), sc.positions.get()), ERR_OK);
      ASSERT_GT(sc.Count(), 2) << row.name << " " << y;
      const double endX = sc[sc.Count() - 1].toolPosition.x;
      EXPECT_LE(std::fabs(endX - sc.JudgeChangeX(10.0, 24.0, y)), kTrimLength + 1e-9) << row.name << " " << y;
      const double startX = sc[0].toolPosition.x;
      if (row.all) {
        EXPECT_LE(std::fabs(startX - sc.JudgeChangeX(-24.0, -10.0, y)), kTrimLength + 1e-9) << y;
      } else {
        // The unflagged edge keeps the pass up to the tool's reach beyond it.
        EXPECT_LT(startX, -24.9) << y;
      }
      for (int i = 0; i < sc.Count(); ++i) {
        const TposResult_t& p = sc[i];
        if (!IsValid(p)) continue;
        const ref::Drop d = ref::BruteDrop(sc.profile, sc.geom.get(), p.toolPosition.x, p.toolPosition.y);
        ASSERT_TRUE(d.found);
        EXPECT_LE(p.toolPosition.z, d.tip + 1e-9);
        EXPECT_GE(p.toolPosition.z, d.tip - kTrimTol);
      }
    }
  }
}

TEST(Path3AxisTrim, PassesOnFlaggedEdgesOnlyAndShortPassesAreCleared) {
  TrimScene sc(parts::Plate(-20, -20, 20, 20, 0));
  sc.FlagEdges([](const Vec3_t& p) { return std::fabs(p.x) == 20.0 || std::fabs(p.y) == 20.0; });
  // Along the outside of the edge x = 20, within the tool's reach: every
  // contact lies on the flagged edge.
  ASSERT_EQ(sc.Project({22, -15, 0}, {22, 15, 0}), ERR_OK);
  ASSERT_GT(sc.Count(), 0);
  EXPECT_EQ(Path3AxisTrimPassAtPartEdges(kTrimLength, sc.context.get(), sc.positions.get()), ERR_OK);
  EXPECT_EQ(sc.Count(), 0);
  // Shorter than the trim length and nowhere near an edge.
  ASSERT_EQ(sc.Project({1, 1, 0}, {1.0004, 1, 0}), ERR_OK);
  ASSERT_GT(sc.Count(), 0);
  EXPECT_EQ(Path3AxisTrimPassAtPartEdges(kTrimLength, sc.context.get(), sc.positions.get()), ERR_OK);
  EXPECT_EQ(sc.Count(), 0);
  // Nothing but invalid positions, and an empty array.
  ASSERT_EQ(sc.Project({40, -5, 0}, {40, 5, 0}), ERR_OK);
  for (int i = 0; i < sc.Count(); ++i) EXPECT_FALSE(IsValid(sc[i]));
  EXPECT_EQ(Path3AxisTrimPassAtPartEdges(kTrimLength, sc.context.get(), sc.positions.get()), ERR_OK);
  EXPECT_EQ(sc.Count(), 0);
  EXPECT_EQ(Path3AxisTrimPassAtPartEdges(kTrimLength, sc.context.get(), sc.positions.get()), ERR_OK);
  EXPECT_EQ(Path3AxisTrimPassAtPartEdges(kTrimLength, nullptr, sc.positions.get()), ERR_BAD_ARG);
}

// ---- Clipping to a region nest ----

struct SquareWithHole {
  PointRun outer{{-15, -15, 0}, {15, -15, 0}, {15, 15, 0}, {-15, 15, 0}, {-15, -15, 0}};
  PointRun hole;
  std::unique_ptr<NestRegion> region;
  SquareWithHole() {
    for (int i = 0; i <= 128; ++i) {
      const double a = -2 * 3.141592653589793 * i / 128;
      hole.push_back({5 * std::cos(a), 5 * std::sin(a), 0});
    }
    region = std::make_unique<NestRegion>(std::vector<Trace_t*>{PolylineTrace(outer), PolylineTrace(hole)});
  }
  double Distance(const Vec3_t& p) const {
    return std::min(PolylineDistanceXY(p, outer), PolylineDistanceXY(p, hole));
  }
  bool Inside(const Vec3_t& p) const {
    const bool inSquare = std::fabs(p.x) < 15 && std::fabs(p.y) < 15;
    return inSquare && p.x * p.x + p.y * p.y > 25;
  }
};

// The valid runs of the pass as their first and last tool x.
std::vector<std::pair<double, double>> ValidRuns(TrimScene& sc) {
  std::vector<std::pair<double, double>> runs;
  bool open = false;
  for (int i = 0; i < sc.Count(); ++i) {
    if (!IsValid(sc[i])) {
      open = false;
      continue;
    }
    if (!open) runs.push_back({sc[i].toolPosition.x, sc[i].toolPosition.x});
    runs.back().second = sc[i].toolPosition.x;
    open = true;
  }
  return runs;
}

TEST(Path3AxisClip, SquareWithRoundHoleKeepsInsidePositionsOnly) {
  TrimScene sc(parts::Plate(-20, -20, 20, 20, 0));
  SquareWithHole shape;
  const Box_t box{{-20, -20, -1}, {20, 20, 1}};
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(GbuffCreateFromRegions(0.5, shape.region->nest, nullptr, &box, &raw), ERR_OK);
  std::unique_ptr<Gbuff_t, void (*)(Gbuff_t*)> buffer(raw, [](Gbuff_t* g) { GbuffFree(&g); });
  for (double y : {0.0, 3.0, 4.999, 10.0, -14.5}) {
    std::vector<std::pair<double, double>> runsBy[2];
    for (int withBuffer = 0; withBuffer < 2; ++withBuffer) {
      ASSERT_EQ(sc.Project({-30, y, 0}, {30, y, 0}), ERR_OK);
      ASSERT_EQ(Path3AxisClipPassToRegion(kTrimLength, sc.context.get(), shape.region->nest,
                                          withBuffer != 0 ? buffer.get() : nullptr, sc.positions.get()),
                ERR_OK);
      for (int i = 0; i < sc.Count(); ++i) {
        if (!IsValid(sc[i])) continue;
        const Vec3_t& c = sc[i].contactPoint;
        EXPECT_TRUE(shape.Inside(c) || shape.Distance(c) <= kTrimLength) << y << " " << c.x;
      }
      runsBy[withBuffer] = ValidRuns(sc);
      // The inside stretches of the line, exactly.
      std::vector<std::pair<double, double>> expected;
      // The hole's polygon crossed by the line, exactly.
      double h = -1.0;
      for (size_t k = 0; k + 1 < shape.hole.size(); ++k) {
        const Vec3_t a = shape.hole[k], b = shape.hole[k + 1];
        if ((a.y - y) * (b.y - y) > 0 || a.y == b.y) continue;
        h = std::max(h, a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
      }
      if (h > 0) {
        expected = {{-15, -h}, {h, 15}};
      } else {
        expected = {{-15, 15}};
      }
      ASSERT_EQ(runsBy[withBuffer].size(), expected.size()) << y << " buffer " << withBuffer;
      for (size_t k = 0; k < expected.size(); ++k) {
        // Each kept end lies on the boundary within the refinement length.
        EXPECT_NEAR(runsBy[withBuffer][k].first, expected[k].first, kTrimLength + 1e-9) << y;
        EXPECT_NEAR(runsBy[withBuffer][k].second, expected[k].second, kTrimLength + 1e-9) << y;
      }
    }
    ASSERT_EQ(runsBy[0].size(), runsBy[1].size());
    for (size_t k = 0; k < runsBy[0].size(); ++k) {
      EXPECT_NEAR(runsBy[0][k].first, runsBy[1][k].first, 2 * kTrimLength) << y;
      EXPECT_NEAR(runsBy[0][k].second, runsBy[1][k].second, 2 * kTrimLength) << y;
    }
  }
}

TEST(Path3AxisClip, PassEnteringFromOutsideStartsOnTheBoundary) {
  TrimScene sc(parts::Plate(-20, -20, 20, 20, 0));
  SquareWithHole shape;
  ASSERT_EQ(sc.Project({-30, 10, 0}, {0, 10, 0}), ERR_OK);
  ASSERT_EQ(Path3AxisClipPassToRegion(kTrimLength, sc.context.get(), shape.region->nest, nullptr,
                                      sc.positions.get()),
            ERR_OK);
  ASSERT_GT(sc.Count(), 2);
  EXPECT_TRUE(IsValid(sc[0]));
  EXPECT_LE(shape.Distance(sc[0].contactPoint), kTrimLength);
}

TEST(Path3AxisClip, StateTableOnRowsOfThreePositionsAndMore) {
  // Positions dropped at chosen x on the line y = 0 over the square with the
  // round hole: -10 inside, -20 outside, and the side x = -15 itself.
  TrimScene sc(parts::Plate(-30, -30, 30, 30, 0));
  SquareWithHole shape;
  ASSERT_EQ(sc.Project({-29, 0, 0}, {29, 0, 0}), ERR_OK);
  constexpr double kIn = -10, kOut = -20, kOn = -15;
  struct Row {
    std::vector<double> xs;
    std::vector<bool> valid;  // after the clip, before the ends are trimmed
    int kept;                 // positions left
  } rows[] = {
      // previous outside, current inside: the previous moves onto the side
      {{kOut, kIn, kIn + 1}, {}, 3},
      // inside throughout
      {{kIn, kIn + 1, kIn + 2}, {}, 3},
      // inside then leaving: the outside one moves onto the side
      {{kIn, kIn + 1, kOut}, {}, 3},
      // outside throughout: nothing
      {{kOut, kOut - 1, kOut - 2}, {}, 0},
      // two outside before an inside: the first goes, the second is refined
      {{kOut - 2, kOut, kIn}, {}, 0},
      // on the side, then inside
      {{kOn, kIn, kIn + 1}, {}, 3},
      // inside, out, back in (through the state 2 row)
      {{kIn, kOut, kOut - 1, kIn, kIn + 1}, {}, 5},
  };
  for (const Row& row : rows) {
    ArrayClear(sc.positions.get());
    for (double x : row.xs) {
      TposResult_t p = sc.At(x, 0);
      ArrayAdd(&p, sc.positions.get());
    }
    ASSERT_EQ(Path3AxisClipPassToRegion(kTrimLength, sc.context.get(), shape.region->nest, nullptr,
                                        sc.positions.get()),
              ERR_OK);
    std::string name;
    for (double x : row.xs) name += std::to_string(static_cast<int>(x)) + " ";
    EXPECT_EQ(sc.Count() > 0, row.kept > 0) << name;
    for (int i = 0; i < sc.Count(); ++i) {
      if (!IsValid(sc[i])) continue;
      const Vec3_t& c = sc[i].contactPoint;
      EXPECT_TRUE(shape.Inside(c) || shape.Distance(c) <= kTrimLength) << name << " at " << i << " x " << c.x;
    }
    if (sc.Count() > 0) {
      EXPECT_TRUE(IsValid(sc[0]) && IsValid(sc[sc.Count() - 1])) << name;
    }
  }
  // A nest without regions keeps nothing; a null array is refused.
  ArrayClear(sc.positions.get());
  ASSERT_EQ(sc.Project({-10, 0, 0}, {10, 0, 0}), ERR_OK);
  EXPECT_EQ(Path3AxisClipPassToRegion(kTrimLength, sc.context.get(), nullptr, nullptr, sc.positions.get()), ERR_OK);
  EXPECT_EQ(sc.Count(), 0);
  EXPECT_EQ(Path3AxisClipPassToRegion(kTrimLength, sc.context.get(), shape.region->nest, nullptr, nullptr),
            ERR_BAD_ARG);
}

// ---- The small routines ----

TEST(Path3AxisSmallRoutines, StepLengthByTypeWithThePointedToolsFallback) {
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);  // radius 5
  MToolPtr vee = MakeContactTool(TOOL_VEE, false);    // pointed: radius below 1e-14 or at the point tolerance
  struct Row {
    int32_t type;
    double value, percent;
    const MTool_t* tool;
    ErrorKind rc;
    double length;
  } rows[] = {
      {1, 0.25, 0, ball.get(), ERR_OK, 0.25},
      {2, 0, 10, ball.get(), ERR_OK, 1.0},
      {1, 0, 10, ball.get(), ERR_STEPOVER, 0},
      {1, 1e-15, 10, ball.get(), ERR_STEPOVER, 0},
      {2, 1, 0, ball.get(), ERR_STEPOVER, 0},
      {2, 1, 1e-6, ball.get(), ERR_STEPOVER, 0},  // 1e-7: below 1e-6
      {3, 1, 1, ball.get(), ERR_STEPOVER, 0},
      {1, std::numeric_limits<double>::infinity(), 0, ball.get(), ERR_BAD_ARG, 0},
      {1, std::numeric_limits<double>::quiet_NaN(), 0, ball.get(), ERR_STEPOVER, 0},
  };
  for (const Row& row : rows) {
    Path3AxisStepLength_t p{row.type, row.value, row.percent};
    double length = -1.0;
    EXPECT_EQ(Path3AxisComputeStepLength(&p, row.tool, nullptr, nullptr, &length), row.rc) << row.type << " " << row.value;
    if (row.rc == ERR_OK) {
      EXPECT_DOUBLE_EQ(length, row.length);
    } else {
      EXPECT_EQ(length, -1.0);
    }
  }
  // The pointed tool: its radius is no radius, the largest cutting radius
  // less the allowance stands in.
  Path3AxisStepLength_t p{2, 0, 10};
  double length = 0.0;
  if (vee->radius <= 1e-14) {
    ASSERT_EQ(Path3AxisComputeStepLength(&p, vee.get(), nullptr, nullptr, &length), ERR_OK);
    EXPECT_DOUBLE_EQ(length, 0.1 * 2 * (vee->topRadius - vee->allowance));
  } else {
    ASSERT_EQ(Path3AxisComputeStepLength(&p, vee.get(), nullptr, nullptr, &length), ERR_STEPOVER);
  }
  EXPECT_EQ(Path3AxisComputeStepLength(nullptr, ball.get(), nullptr, nullptr, &length), ERR_BAD_ARG);
}

TEST(Path3AxisSmallRoutines, StepDownCountAndDistanceByType) {
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);  // radius 5
  struct Row {
    int32_t type, count;
    double dist, percent, low, high;
    ErrorKind rc;
    int32_t outCount;
    double outDist;
  } rows[] = {
      {0, 4, 0, 0, 0, 10, ERR_OK, 4, 2.5},
      {0, 0, 0, 0, 0, 10, ERR_BAD_ARG, 0, 0},
      {1, 0, 3, 0, 0, 10, ERR_OK, 3, 3.0},
      {1, 0, 0, 0, 0, 10, ERR_BAD_ARG, 0, 0},
      {1, 0, 1e-15, 0, 0, 10, ERR_BAD_ARG, 0, 0},
      {2, 0, 0, 20, -1, 9, ERR_OK, 5, 2.0},
      {2, 0, 0, 0, -1, 9, ERR_BAD_ARG, 0, 0},
      {3, 1, 1, 1, 0, 10, ERR_BAD_ARG, 0, 0},
      {1, 0, 1e-6, 0, 0, 1, ERR_BAD_ARG, 0, 0},  // a million levels
      {1, 0, 1, 0, 0, std::numeric_limits<double>::infinity(), ERR_BAD_ARG, 0, 0},
      {1, 0, 1, 0, 0, std::numeric_limits<double>::quiet_NaN(), ERR_BAD_ARG, 0, 0},
  };
  for (const Row& row : rows) {
    MopGlobalParams_t g;
    std::memset(&g, 0, sizeof(g));
    g.stepDownType = row.type;
    g.stepDownCount = row.count;
    g.stepDownDist = row.dist;
    g.stepDownPercentDia = row.percent;
    int32_t count = -7;
    double distance = -7.0;
    EXPECT_EQ(Path3AxisStepDownCountAndDistance(&g, ball.get(), row.low, row.high, &count, &distance), row.rc)
        << row.type << " " << row.dist;
    if (row.rc == ERR_OK) {
      EXPECT_EQ(count, row.outCount);
      EXPECT_DOUBLE_EQ(distance, row.outDist);
    } else {
      EXPECT_EQ(count, -7);
    }
  }
}

TEST(Path3AxisSmallRoutines, MarkInnerTracesOnNestedSquares) {
  OwnedTraceList owned;
  Trace_t* squares[] = {SquareTrace(0, 0, 10, 10), SquareTrace(2, 2, 4, 4), SquareTrace(20, 0, 30, 10),
                        SquareTrace(-0.0005, 5, 3, 8), SquareTrace(9, 9, 12, 12), SquareTrace(5, 5, 6, 6)};
  Array_t* raw = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(Path3AxisRegionEntry_t), 8, 8, &raw), ERR_OK);
  ResultArrayPtr regions(raw);
  for (Trace_t* t : squares) {
    ASSERT_EQ(TraceListAppend(t, &owned.l), ERR_OK);
  }
  TraceListNode_t* node = owned.l;
  for (size_t i = 0; i < 6; ++i) {
    Path3AxisRegionEntry_t e{node, 0};
    ASSERT_EQ(ArrayAdd(&e, regions.get()), ERR_OK);
    node = TraceListNext(node);
  }
  ASSERT_EQ(Path3AxisMarkInnerTraces(0, regions.get()), ERR_OK);
  const int32_t expected[] = {0, -1, 0, -1, 0, -1};  // the one poking out by 0.0005 is within the growth
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<Path3AxisRegionEntry_t*>(ArrayAt(regions.get(), i))->mark, expected[i]) << i;
  // Entries before the index are not looked at.
  ASSERT_EQ(Path3AxisMarkInnerTraces(2, regions.get()), ERR_OK);
  EXPECT_EQ(static_cast<Path3AxisRegionEntry_t*>(ArrayAt(regions.get(), 0))->mark, 0);
  EXPECT_EQ(Path3AxisMarkInnerTraces(6, regions.get()), ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisMarkInnerTraces(-1, regions.get()), ERR_BAD_ARG);
}

TEST(Path3AxisSmallRoutines, RegionHolderIsFreedWhole) {
  for (int blocks : {0, 1, 5}) {
    Path3AxisRegionHolder_t holder{nullptr, nullptr};
    ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 1, 1), &holder.traces), ERR_OK);
    ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 2, 2), &holder.traces), ERR_OK);
    for (int i = 0; i < blocks; ++i) {
      auto* n = static_cast<Path3AxisBlockNode_t*>(std::calloc(1, sizeof(Path3AxisBlockNode_t)));
      ASSERT_NE(n, nullptr);
      bslist_links::LinkSelf(n);
      n->block = std::malloc(64 + i);
      ASSERT_EQ(BsListAppendTyped(n, &holder.blocks), ERR_OK);
    }
    Path3AxisFreeRegionHolder(&holder);  // LeakSanitizer checks that nothing stays
    EXPECT_EQ(holder.traces, nullptr);
    EXPECT_EQ(holder.blocks, nullptr);
    Path3AxisFreeRegionHolder(&holder);
  }
  Path3AxisFreeRegionHolder(nullptr);
}

TEST(Path3AxisSmallRoutines, DebugDrawingGoesThroughTheHooksOnly) {
  SquareWithHole shape;
  TrimScene sc(parts::Plate(-20, -20, 20, 20, 0));
  ASSERT_EQ(sc.Project({-10, 0, 0}, {10, 0, 0}), ERR_OK);
  const int positions = sc.Count();
  ASSERT_GT(positions, 1);
  Path3AxisDrawRegionTree(shape.region->nest);  // no display: nothing happens
  Path3AxisDrawPositionLinks(sc.positions.get());
  InstalledRecordingHooks hooks;
  Path3AxisDrawRegionTree(shape.region->nest);
  EXPECT_EQ(hooks.log.size(), static_cast<size_t>(4 + 128));
  hooks.log.clear();
  Path3AxisDrawPositionLinks(sc.positions.get());
  EXPECT_EQ(hooks.log.size(), static_cast<size_t>(positions - 1));
  for (const std::string& line : hooks.log) EXPECT_EQ(line.rfind("line ", 0), 0u);
  Path3AxisDrawRegionTree(nullptr);
  Path3AxisDrawPositionLinks(nullptr);
}

}  // namespace

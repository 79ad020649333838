// The tool drop where CAD parts put it to the test: query points on integer
// rows over parts with integer walls, exactly on vertex and edge
// coordinates and exactly at the tool's reach from walls and edges, judged
// by the brute force through every path a drop takes (TposDropAtXY over a
// grid, TposDropAtPoints, and the projection context of every set-up
// mode); the corner ring at the rim of a sculpted mesh; strips of a
// corner-radius tool over crests between nearly level faces; and tool
// records changed after their creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mesh/MeshGridFiling.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/TposDrop.h"
#include "position/TposShape.h"
#include "tests/support/contact_tools.h"
#include "tests/support/drop_reference.h"
#include "tests/support/generated_part.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tools/mtoolShape.h"

namespace {

using meshtest::GeomPtr;

using GridPtr = MeshGridPtr;
using SetupPtr = ProjSetupPtr;
using ContextPtr = ProjContextPtr;
using ArrayPtr = ResultArrayPtr;

GridPtr TriangleGrid(Geom_t* geom, const MTool_t& tool) {
  MeshGrid_t* g = nullptr;
  EXPECT_EQ(GridUpdate(MESH_GRID_TRIANGLES, geom, &geom->box, MToolMaxRadius(0.0, &tool), &g), ERR_OK);
  return GridPtr(g);
}

MToolPtr Mill(double diameter, double corner) {
  MillSize s;
  s.diameter = diameter;
  s.corner = corner;
  return MakeMill(s);
}

double Drop(const MTool_t* tool, Geom_t* geom, MeshGrid_t* grid, double x, double y, int32_t* valid = nullptr) {
  const double q[2] = {x, y};
  TposResult_t r;
  TposReset(&r);
  EXPECT_EQ(TposDropAtXY(tool, q, geom, grid, nullptr, &r), ERR_OK);
  if (valid != nullptr) *valid = TposIsValid(&r);
  return r.toolPosition.z;
}

// A block 15 high standing on a floor at z 15: its top at z 30 over
// y <= 25, the wall at y = 25, the floor beyond.
GeomPtr WallPart() {
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  meshtest::AddQuad(m.get(), {0, 0, 15}, {100, 0, 0}, {0, 50, 0});
  meshtest::AddBox(m.get(), {0, 0, 15}, {100, 25, 30});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// Diameter 6 tools with their axis exactly their radius from the wall's top
// edge (y = 28) touch the edge with their outer rim or equator; a micron
// nearer, just inside it; a micron farther, the floor.
TEST(TposDropExactReach, ToolsAtTheirReachFromAWallTouchItsTopEdge) {
  GeomPtr part = WallPart();
  const struct {
    const char* what;
    double corner;
    double y;
    double tip;
    double tol;
  } rows[] = {
      {"flat at its reach", 0.0, 28.0, 30.0, 1e-12},
      {"ball at its reach", 3.0, 28.0, 27.0, 1e-12},
      {"ball a micron inside", 3.0, 27.999999, 27.00244948953881, 1e-8},
      {"ball a micron beyond", 3.0, 28.000001, 15.0, 1e-12},
      {"bull at its reach", 1.0, 28.0, 29.0, 1e-12},
      {"bull a micron inside", 1.0, 27.999999, 29.00141421, 1e-6},
      {"bull a micron beyond", 1.0, 28.000001, 15.0, 1e-12},
  };
  for (const auto& row : rows) {
    MToolPtr tool = Mill(6.0, row.corner);
    GridPtr grid = TriangleGrid(part.get(), *tool);
    EXPECT_NEAR(Drop(tool.get(), part.get(), grid.get(), 50.0, row.y), row.tip, row.tol) << row.what;
    const ref::Drop judge = ref::BruteDrop(ref::ProfileOf(*tool), part.get(), 50.0, row.y);
    ASSERT_TRUE(judge.found) << row.what;
    EXPECT_NEAR(judge.tip, row.tip, row.tol) << row.what << " (the judge)";
  }
}

// A plate at z 0 over [0, 40] x [0, 30] carrying a block 12 high, a thin rib
// 20 high, a ramp rising 9 over 10 towards an end wall, and a step: every
// corner and wall on integer coordinates.
GeomPtr CadPart() {
  meshtest::MeshPtr m = meshtest::NewMesh(256);
  meshtest::AddQuad(m.get(), {0, 0, 0}, {40, 0, 0}, {0, 30, 0});
  meshtest::AddBox(m.get(), {4, 4, 0}, {14, 12, 12});    // block
  meshtest::AddBox(m.get(), {18, 3, 0}, {19, 27, 20});   // thin rib
  meshtest::AddBox(m.get(), {4, 18, 0}, {12, 26, 3});    // step
  // Ramp from x 24 (z 0) to x 34 (z 9) over y in [6, 22], closed by its end
  // wall at x 34 and its two sides.
  const Vec3_t a{24, 6, 0}, b{34, 6, 9}, c{34, 22, 9}, d{24, 22, 0}, e{34, 6, 0}, f{34, 22, 0};
  meshtest::AddTri(m.get(), a, b, c);
  meshtest::AddTri(m.get(), a, c, d);
  meshtest::AddTri(m.get(), e, f, c);
  meshtest::AddTri(m.get(), e, c, b);
  meshtest::AddTri(m.get(), a, e, b);
  meshtest::AddTri(m.get(), d, c, f);
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// The query rows of a part: integer rows and the rows and columns at
// exactly each reach from the walls, with integer points and the points at
// each reach from the walls on them.
std::vector<std::array<double, 2>> ReachPoints(const std::vector<double>& reaches) {
  const double walls[] = {0, 3, 4, 6, 12, 14, 18, 19, 22, 24, 26, 27, 30, 34, 40};
  std::vector<double> xs, ys;
  for (int v = -6; v <= 46; ++v) xs.push_back(v);
  for (int v = -6; v <= 36; v += 2) ys.push_back(v);
  // At 8 decimals, as the projection context keeps its segments: exact
  // for the integer reaches, within 5e-9 of the others.
  auto round8 = [](double v) { return std::round(v * 1e8) / 1e8; };
  for (double w : walls)
    for (double r : reaches) {
      xs.push_back(round8(w - r));
      xs.push_back(round8(w + r));
      ys.push_back(round8(w - r));
      ys.push_back(round8(w + r));
    }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<std::array<double, 2>> out;
  for (double y : ys)
    for (double x : xs) out.push_back({x, y});
  return out;
}

// The radii at which the tool's profile ends a piece: its reach, the
// cutter's and a tapered tool's lower shape.
std::vector<double> Reaches(const MTool_t& t) {
  std::vector<double> out{ContactReach(t), t.taperAngle != 0.0 ? t.topRadius : t.radius};
  if (t.cornerOuterRadius > 0.0) out.push_back(t.cornerOuterRadius);
  if (t.kind == TOOL_CRAD) out.push_back(t.radius - t.cornerRadius);
  return out;
}

// A set-up of the mode with tolerances 0.01 over a copy of the tool, and a
// context whose sink fills an array; all null when one cannot be made.
struct Projection {
  SetupPtr setup;
  ArrayPtr positions;
  ContextPtr context;
  Projection(int32_t mode, const MTool_t& tool, Geom_t* part) {
    MTool_t* copy = nullptr;
    ProjSetup_t* s = nullptr;
    Array_t* a = nullptr;
    ProjContext_t* c = nullptr;
    if (MToolOffsetCopy(&tool, 0.0, &copy) != ERR_OK) return;
    const ErrorKind rc = ProjSetupCreate(nullptr, mode, 0.01, 0.01, 0.0, copy, part, &s);
    if (rc != ERR_OK) {
      if (rc == ERR_BAD_ARG) MToolFree(&copy);  // refused before the set-up took it
      return;
    }
    setup.reset(s);
    if (ArrayCreate(sizeof(TposResult_t), 100, 100, &a) != ERR_OK) return;
    positions.reset(a);
    if (ProjContextCreate(s, nullptr, nullptr, a, nullptr, nullptr, &c) == ERR_OK) context.reset(c);
  }
};

struct Judged {
  std::array<double, 2> q;
  ref::Drop judge;
};

// Heights within 1e-9 of the judge (1e-6 for a corner ring) through
// TposDropAtXY and TposDropAtPoints; the same points through the projection
// context of each set-up mode, never above the judge and, through a strip,
// never below it by more than the set-up's tolerance.
TEST(TposDropExactReach, CadPartAgreesWithTheBruteForceThroughEveryPath) {
  GeomPtr part = CadPart();
  const int stride = testsupport::JudgeStride();
  for (const ContactTool& ct : AllContactTools()) {
    SCOPED_TRACE(ct.name);
    const ref::Profile pr = ref::ProfileOf(*ct.tool);
    const double exact = ct.cornerRing ? 1e-6 : 1e-9;
    std::vector<Judged> points;
    const auto all = ReachPoints(Reaches(*ct.tool));
    for (size_t k = static_cast<size_t>(ct.name.size()) % stride; k < all.size(); k += stride)
      points.push_back({all[k], ref::BruteDrop(pr, part.get(), all[k][0], all[k][1])});

    GridPtr grid = TriangleGrid(part.get(), *ct.tool);
    std::vector<double> xy;
    for (const Judged& p : points) {
      int32_t valid = 0;
      const double z = Drop(ct.tool.get(), part.get(), grid.get(), p.q[0], p.q[1], &valid);
      xy.push_back(p.q[0]);
      xy.push_back(p.q[1]);
      ASSERT_EQ(valid != 0, p.judge.found) << p.q[0] << " " << p.q[1];
      if (p.judge.found) {
        EXPECT_NEAR(z, p.judge.tip, exact) << p.q[0] << " " << p.q[1] << " judge kind " << p.judge.kind;
      }
    }
    std::vector<TposResult_t> batch(points.size());
    ASSERT_EQ(TposDropAtPoints(ct.tool.get(), xy.data(), static_cast<int64_t>(points.size()), part.get(), grid.get(),
                               3, batch.data()),
              ERR_OK);
    for (size_t k = 0; k < points.size(); ++k) {
      ASSERT_EQ(TposIsValid(&batch[k]) != 0, points[k].judge.found) << k;
      if (points[k].judge.found) {
        EXPECT_NEAR(batch[k].toolPosition.z, points[k].judge.tip, exact) << points[k].q[0] << " " << points[k].q[1];
      }
    }

    for (int32_t mode : {PROJ_MODE_GRID, PROJ_MODE_OBB}) {
      SCOPED_TRACE(mode == PROJ_MODE_GRID ? "grid set-up" : "box-model set-up");
      Projection proj(mode, *ct.tool, part.get());
      ASSERT_TRUE(proj.context);
      ProjSetup_t* setup = proj.setup.get();
      ProjContext_t* context = proj.context.get();
      const bool strip = mode == PROJ_MODE_GRID && MToolShankWithinCutter(ct.tool.get()) != 0;
      const double below = strip ? (setup->insideTol + setup->outsideTol) / 2.0 : exact;
      // One segment per row, along X over the part.
      for (size_t k = 0; k < points.size();) {
        const double y = points[k].q[1];
        size_t end = k;
        while (end < points.size() && points[end].q[1] == y) ++end;
        Vec3_t a{-8.0, y, 0.0}, b{48.0, y, 0.0};
        ASSERT_EQ(ProjContextSetSegment(&a, &b, context), ERR_OK);
        ASSERT_EQ(ProjContextPrepare(context), ERR_OK);
        for (; k < end; ++k) {
          TposResult_t r;
          TposReset(&r);
          r.pathPoint = Vec3_t{points[k].q[0], y, 0.0};
          ASSERT_EQ(ProjContextPositionPoint(context, &r), ERR_OK);
          ASSERT_EQ(TposIsValid(&r) != 0, points[k].judge.found) << points[k].q[0] << " " << y;
          if (!points[k].judge.found) continue;
          EXPECT_LE(r.toolPosition.z, points[k].judge.tip + exact) << points[k].q[0] << " " << y;
          EXPECT_GE(r.toolPosition.z, points[k].judge.tip - below) << points[k].q[0] << " " << y;
        }
      }
    }
  }
}

// The corner ring where the sculpted mesh ends (its edge x = 100): at the
// tool's reach from the last vertex of a row, a micron nearer, and inside.
TEST(TposDropExactReach, CornerRingAtTheRimOfASculptedMesh) {
  Part* part = CachedPart(20000);
  ASSERT_NE(part, nullptr);
  MToolPtr bull = Mill(6.0, 1.0);
  GridPtr grid = TriangleGrid(part->geom, *bull);
  const ref::Profile pr = ref::ProfileOf(*bull);
  for (const double x : {103.0, 102.999999, 102.5, 101.0, 100.0})
    for (const double y : {32.0, 32.5, 57.0}) {
      int32_t valid = 0;
      const double z = Drop(bull.get(), part->geom, grid.get(), x, y, &valid);
      const ref::Drop judge = ref::BruteDrop(pr, part->geom, x, y);
      ASSERT_TRUE(judge.found);
      ASSERT_EQ(valid, 1);
      EXPECT_NEAR(z, judge.tip, 1e-6) << x << " " << y;
    }
}

// Crests between faces that are nearly level but lean different ways: the
// corner centres of a corner-radius tool turn far about its axis while the
// contact rolls over such an edge, and the strip must still find the edge.
GeomPtr Crests() {
  return parts::HeightField(8, -10.0, 10.0,
                            [](double x, double y) { return std::min(0.2 * x, 0.25 * y) + 0.05 * std::fabs(x - y); });
}

void StripsStayWithinTheTolerance(Geom_t* geom, const MTool_t& tool, const std::vector<std::array<Vec3_t, 2>>& segs,
                                  double step) {
  const ref::Profile pr = ref::ProfileOf(tool);
  Projection proj(PROJ_MODE_GRID, tool, geom);
  ASSERT_TRUE(proj.context);
  ProjContext_t* context = proj.context.get();
  Array_t* sink = proj.positions.get();
  ASSERT_NE(context->setup->grid, nullptr);  // the strip path
  int judged = 0;
  for (const auto& s : segs) {
    Vec3_t a = s[0], b = s[1];
    ASSERT_EQ(ProjContextSetSegment(&a, &b, context), ERR_OK);
    ASSERT_EQ(ProjContextProjectStep(step, context), ERR_OK);
    for (int k = 0; k < ArrayCount(sink); ++k) {
      const TposResult_t* r = static_cast<const TposResult_t*>(ArrayAt(sink, k));
      if (TposIsValid(r) == 0) continue;
      const ref::Drop judge = ref::BruteDrop(pr, geom, r->pathPoint.x, r->pathPoint.y);
      ASSERT_TRUE(judge.found);
      ++judged;
      EXPECT_LE(r->toolPosition.z, judge.tip + 1e-6) << r->pathPoint.x << " " << r->pathPoint.y;
      EXPECT_GE(r->toolPosition.z, judge.tip - 0.01) << r->pathPoint.x << " " << r->pathPoint.y;
    }
  }
  EXPECT_GT(judged, 10);
}

TEST(TposStripExactReach, CornerRadiusStripsOverCrestsStayWithinTheTolerance) {
  GeomPtr part = Crests();
  std::vector<std::array<Vec3_t, 2>> segs;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-8.0, 8.0);
  for (int k = 0; k < testsupport::JudgeCases(24); ++k) segs.push_back({Vec3_t{u(rng), u(rng), 0}, Vec3_t{u(rng), u(rng), 0}});
  segs.push_back({Vec3_t{-9, -8, 0}, Vec3_t{8, 9, 0}});  // along the crest
  for (const double corner : {1.0, 2.0, 0.5}) {
    SCOPED_TRACE(corner);
    StripsStayWithinTheTolerance(part.get(), *Mill(6.0, corner), segs, 0.05);
  }
}

// Over a sculpted height field: flat, ball and corner-radius strips along
// segments in every direction, among them the direction (-0.9076, -0.4197).
TEST(TposStripExactReach, StripsOverASculptedMeshStayWithinTheTolerance) {
  Part* part = CachedPart(2000);
  ASSERT_NE(part, nullptr);
  std::vector<std::array<Vec3_t, 2>> segs;
  const double px = 20.276402485, py = 11.888285256, dx = -0.9076, dy = -0.4197;
  segs.push_back({Vec3_t{px - 20 * dx, py - 20 * dy, 0}, Vec3_t{px + 20 * dx, py + 20 * dy, 0}});
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(2.0, 98.0);
  for (int k = 0; k < testsupport::JudgeCases(6, 2); ++k) segs.push_back({Vec3_t{u(rng), u(rng), 0}, Vec3_t{u(rng), u(rng), 0}});
  for (const double corner : {1.0, 3.0, 0.0}) {
    SCOPED_TRACE(corner);
    StripsStayWithinTheTolerance(part->geom, *Mill(6.0, corner), segs, 0.25);
  }
}

// A record changed after MToolCreate: the drops and the set-up refuse the
// shapes their solvers cannot use, and leave the results untouched.
TEST(TposDropShapeCheck, AlteredToolRecordsAreRefused) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    double corner;  // of the created tool
    void (*alter)(MTool_t*);
  } rows[] = {
      {"flat radius 0", 0.0, [](MTool_t* t) { t->radius = 0.0; }},
      {"flat radius -3", 0.0, [](MTool_t* t) { t->radius = -3.0; }},
      {"ball radius NaN", 3.0, [](MTool_t* t) { t->radius = kNaN; }},
      {"ball radius infinite", 3.0, [](MTool_t* t) { t->radius = INFINITY; }},
      {"bull corner 5 on radius 3", 1.0, [](MTool_t* t) { t->cornerRadius = 5.0; }},
      {"bull corner -1", 1.0, [](MTool_t* t) { t->cornerRadius = -1.0; }},
      {"bull corner NaN", 1.0, [](MTool_t* t) { t->cornerRadius = kNaN; }},
      {"shank NaN", 0.0, [](MTool_t* t) { t->shankDiameter = kNaN; }},
      {"allowance NaN", 0.0, [](MTool_t* t) { t->allowance = kNaN; }},
  };
  GeomPtr part = WallPart();
  for (const auto& row : rows) {
    MToolPtr sound = Mill(6.0, row.corner);
    GridPtr grid = TriangleGrid(part.get(), *sound);
    ASSERT_EQ(TposShapeCheck(sound.get()), ERR_OK) << row.what;
    MToolPtr tool = Mill(6.0, row.corner);
    row.alter(tool.get());
    EXPECT_EQ(TposShapeCheck(tool.get()), ERR_BAD_ARG) << row.what;
    const double q[2] = {50.0, 10.0};
    TposResult_t r;
    TposReset(&r);
    r.toolPosition.z = 123.0;
    EXPECT_EQ(TposDropAtXY(tool.get(), q, part.get(), grid.get(), nullptr, &r), ERR_BAD_ARG) << row.what;
    EXPECT_EQ(r.toolPosition.z, 123.0) << row.what;
    TposResult_t batch[1];
    TposReset(&batch[0]);
    EXPECT_EQ(TposDropAtPoints(tool.get(), q, 1, part.get(), grid.get(), 1, batch), ERR_BAD_ARG) << row.what;
    EXPECT_EQ(TposIsValid(&batch[0]), 0) << row.what;
    ProjSetup_t* setup = nullptr;
    for (int32_t mode : {PROJ_MODE_GRID, PROJ_MODE_OBB}) {
      EXPECT_EQ(ProjSetupCreate(nullptr, mode, 0.01, 0.01, 0.0, tool.get(), part.get(), &setup), ERR_BAD_ARG)
          << row.what;
      EXPECT_EQ(setup, nullptr);
      EXPECT_EQ(ProjSetupUpdate(nullptr, mode, 0.01, 0.01, 0.0, tool.get(), part.get(), &setup), ERR_BAD_ARG)
          << row.what;
      EXPECT_EQ(setup, nullptr);
    }
  }
  // The sound shapes of every kind pass.
  for (const ContactTool& ct : AllContactTools()) EXPECT_EQ(TposShapeCheck(ct.tool.get()), ERR_OK) << ct.name;
  EXPECT_EQ(TposShapeCheck(nullptr), ERR_BAD_ARG);
}

}  // namespace

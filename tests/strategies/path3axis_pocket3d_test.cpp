// The pocketing drivers judged on what they write: 3Ax Pocket on a plate
// with a rectangle region and a square hole (every tool centre inside the
// region shrunk by the tool's radius, exact geometry; nothing the tool can
// reach left; no point under the part by the brute-force drop), its
// pattern kinds and corner settings, its step-down levels; 3D Offsets
// Pocket on a spherical bowl (tips on the analytic bowl, every tool point of
// the region within half a stepover of a pass); Profile 3D Offsets on a
// plate (the passes depth / stepover stepovers out from the boundary, and
// only the boundary when depth is below the stepover); every refused input
// with the document left empty and the part as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/progressMonitor.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "mesh/MeshCheck.h"
#include "mesh/mesh.h"
#include "position/PathOutputLink.h"
#include "position/Proj.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisPocket3D.h"
#include "surface/Geom.h"
#include "tests/support/cls_writer.h"
#include "tests/support/drop_reference.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"

namespace {

constexpr double kP3Tol = 0.01;
constexpr double kP3Clearance = 40.0;

struct P3Monitor : CProgressMonitor {
  int polls = 0;
  int cancelAt = -1;  // the poll that answers yes, -1 never
  void Start() override {}
  int IsCancelled() override {
    const int poll = polls++;
    return cancelAt >= 0 && poll >= cancelAt ? 1 : 0;
  }
};

enum class Driver { Pocket, OffsetPocket, Profile };

// A flat end, or a ball, or with corner >= 0 a bull nose of that corner.
MToolPtr P3Mill(double radius, bool ball, double corner = -1.0) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = corner >= 0.0 ? corner : ball ? radius : 0.0;
  s.flute = 40.0;
  s.total = 80.0;
  return MakeMill(s);
}

// A part with its set-up and the drivers' settings (stepover by distance,
// tolerances 0.01, absolute clearance); every run checks that the part
// comes back with its own meshes and box, and that a failed run leaves the
// document empty.
struct P3Scene {
  meshtest::GeomPtr geom;
  ProjSetupPtr setup;
  ref::Profile profile;
  double radius;
  MopGlobalParams_t globals;
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  ClsDocPtr cl = NewDoc();
  double spacing = 0.1;
  Box_t box0;
  int meshes0 = 0;

  P3Scene(meshtest::GeomPtr g, double r, bool ball, double corner = -1.0) : geom(std::move(g)), radius(r) {
    MToolPtr tool = P3Mill(r, ball, corner);
    profile = ref::ProfileOf(*tool);
    ProjSetup_t* s = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kP3Tol, kP3Tol, 0.0, tool.release(), geom.get(), &s), ERR_OK);
    setup.reset(s);
    std::memset(&globals, 0, sizeof(globals));
    globals.intol = globals.outol = kP3Tol;
    globals.stepType = 1;
    globals.stepDist = 2.5;
    globals.passMode = 2;
    clearance.mode = 3;
    clearance.absoluteZ = kP3Clearance;
    box0 = geom->box;
    meshes0 = GeomMeshCount(geom.get());
  }

  ErrorKind Run(Driver driver, const TraceListNode_t* regions, CProgressMonitor* monitor = nullptr) {
    ClsClear(cl.get());
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", cl.get()), ERR_OK);
    ErrorKind rc = ERR_OK;
    switch (driver) {
      case Driver::Pocket:
        rc = Path3AxisPocket(monitor, nullptr, setup.get(), nullptr, &globals, &engage, &clearance, regions, cl.get());
        break;
      case Driver::OffsetPocket:
        rc = Path3Axis3DOffsetPocket(monitor, nullptr, setup.get(), spacing, &globals, &engage, &clearance, regions,
                                     cl.get());
        break;
      case Driver::Profile:
        rc = Path3AxisProfile3DOffsets(monitor, nullptr, setup.get(), spacing, &globals, &engage, &clearance,
                                       regions, cl.get());
        break;
    }
    EXPECT_EQ(GeomMeshCount(geom.get()), meshes0) << "the box mesh stayed in the part";
    for (int d = 0; d < 3; ++d) {
      EXPECT_EQ(geom->box.min[d], box0.min[d]);
      EXPECT_EQ(geom->box.max[d], box0.max[d]);
    }
    if (rc != ERR_OK) {
      EXPECT_EQ(cl->records, nullptr) << "a failed run left records";
    }

    return rc;
  }

  struct Move {
    Vec3_t p;
    int32_t marker;
  };
  std::vector<Move> Moves() const {
    std::vector<Move> out;
    int32_t marker = 0;
    const CLSToolOp_t* r = cl->records;
    if (r == nullptr) return out;
    do {
      if (r->type == CLS_REC_MARKER) marker = r->marker;
      if (ClsIsLinearType(r->type) != 0) out.push_back({*ClsMovePoint(r), marker});
      r = ClsNext(r);
    } while (r != cl->records);
    return out;
  }
  // The cut moves as segments (each cut point with the point before it),
  // sampled every step along their length.
  std::vector<Vec3_t> CutSamples(double step) const {
    const std::vector<Move> moves = Moves();
    std::vector<Vec3_t> out;
    for (size_t k = 1; k < moves.size(); ++k) {
      if (moves[k].marker != CLS_MK_CUT) continue;
      const Vec3_t a = moves[k - 1].p, b = moves[k].p;
      const double len = std::hypot(std::hypot(b.x - a.x, b.y - a.y), b.z - a.z);
      const int n = std::max(1, static_cast<int>(std::ceil(len / step)));
      for (int i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)});
      }
    }
    return out;
  }
  std::vector<Vec3_t> CutPoints() const {
    std::vector<Vec3_t> out;
    for (const Move& m : Moves())
      if (m.marker == CLS_MK_CUT) out.push_back(m.p);
    return out;
  }
  int Markers(int32_t marker) const {
    int n = 0;
    const CLSToolOp_t* r = cl->records;
    if (r == nullptr) return 0;
    do {
      if (r->type == CLS_REC_MARKER && r->marker == marker) ++n;
      r = ClsNext(r);
    } while (r != cl->records);
    return n;
  }
  // The deepest a cut sample lies under the brute-force drop at its XY.
  double DeepestGouge(const std::vector<Vec3_t>& samples) const {
    double worst = -DBL_MAX;
    const int stride = testsupport::JudgeStride();
    for (size_t k = 0; k < samples.size(); k += static_cast<size_t>(stride)) {
      const ref::Drop d = ref::BruteDrop(profile, geom.get(), samples[k].x, samples[k].y);
      if (d.found) worst = std::max(worst, d.tip - samples[k].z);
    }
    return worst;
  }
};

meshtest::GeomPtr P3Plate(double half) { return parts::Plate(-half, -half, half, half, 0.0); }

// The rectangle [-20, 20] x [-15, 15] with the square hole [-5, 5]^2.
struct HoleRegion {
  OwnedTraceList list;
  HoleRegion() {
    TraceListAppend(SquareTrace(-20, -15, 20, 15), &list.l);
    TraceListAppend(SquareTrace(-5, -5, 5, 5), &list.l);
  }
  // How far the tool centre (x, y) reaches into the walls of a tool of
  // radius r: positive inside the material the tool must not cut.
  static double Intrusion(double x, double y, double r) {
    const double dx = std::max(std::fabs(x) - 5.0, 0.0), dy = std::max(std::fabs(y) - 5.0, 0.0);
    const double fromHole = (std::fabs(x) <= 5.0 && std::fabs(y) <= 5.0) ? -std::min(5.0 - std::fabs(x), 5.0 - std::fabs(y))
                                                                         : std::hypot(dx, dy);
    return std::max({std::fabs(x) - (20.0 - r), std::fabs(y) - (15.0 - r), r - fromHole});
  }
};

double SegmentDistanceXY(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const double vx = b.x - a.x, vy = b.y - a.y, l2 = vx * vx + vy * vy;
  double t = l2 > 0 ? ((p.x - a.x) * vx + (p.y - a.y) * vy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

// The farthest a tool centre of the region lies from every cut move (XY).
double FarthestUncut(const P3Scene& s, double r, Vec3_t* where = nullptr) {
  const std::vector<P3Scene::Move> moves = s.Moves();
  double worst = 0.0;
  for (double x = -19.5; x <= 19.5; x += 0.5)
    for (double y = -14.5; y <= 14.5; y += 0.5) {
      if (HoleRegion::Intrusion(x, y, r) > -0.05) continue;
      double best = DBL_MAX;
      for (size_t k = 1; k < moves.size(); ++k)
        if (moves[k].marker == CLS_MK_CUT) best = std::min(best, SegmentDistanceXY({x, y, 0}, moves[k - 1].p, moves[k].p));
      if (best > worst) {
        worst = best;
        if (where != nullptr) *where = Vec3_t{x, y, 0};
      }
    }
  return worst;
}

// ---- 3Ax Pocket ------------------------------------------------------------------------

TEST(Path3AxisPocket, EveryPatternStaysInsideTheRegionShrunkByTheToolAndLeavesNothingItCanReach) {
  struct Case {
    const char* name;
    int32_t kind;
    bool roundCorners;
    int32_t treeCorners;
  };
  const Case cases[] = {
      {"lines", 0, false, 0},          {"lines, round corners", 0, true, 0},
      {"offsets", 1, false, 0},        {"offsets, round corners", 1, true, 0},
      {"offsets, smoothed links", 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    P3Scene s(P3Plate(30.0), 2.0, false);
    s.globals.machineControl = c.kind;
    s.globals.cutAngle = 20.0;
    s.globals.regionRounding = c.treeCorners;
    s.globals.cornerRadiusLimit = 1.0;
    if (c.roundCorners) s.globals.packedOptions = 1;
    HoleRegion region;
    ASSERT_EQ(s.Run(Driver::Pocket, region.list.l), ERR_OK);
    const std::vector<Vec3_t> cuts = s.CutSamples(0.25);
    ASSERT_GT(cuts.size(), 50u);
    double deepest = -DBL_MAX;
    for (const Vec3_t& p : cuts) deepest = std::max(deepest, HoleRegion::Intrusion(p.x, p.y, s.radius));
    // The boundary is offset by the tool and e (the allowance is 0).
    EXPECT_LE(deepest, 2 * kP3Tol) << "a tool centre reaches into a wall";
    EXPECT_LE(s.DeepestGouge(cuts), kP3Tol);
    for (const Vec3_t& p : cuts) ASSERT_NEAR(p.z, 0.0, kP3Tol) << "off the plate at " << p.x << " " << p.y;
    // The rounded line pattern gives up the short passes of the acute
    // corners between the lines and the walls (the pattern builder's
    // rounding, not this driver's): it is judged for walls, not coverage.
    if (c.roundCorners && c.kind == 0) continue;
    Vec3_t at{};
    EXPECT_LT(FarthestUncut(s, s.radius, &at), s.radius - 0.05) << "material the tool can reach is left at " << at.x << " " << at.y;
    // The region is the caller's: both traces are still there.
    EXPECT_EQ(ListPoints(region.list.l).size(), 2u);
  }
}

TEST(Path3AxisPocket, PatternKindTwoWritesNoPassesAndTheFourthArgumentIsNotRead) {
  P3Scene s(P3Plate(30.0), 2.0, false);
  HoleRegion region;
  // No passes: the output finds no motion to link, and the document is
  // left empty.
  s.globals.machineControl = 2;
  EXPECT_EQ(s.Run(Driver::Pocket, region.list.l), ERR_PATH_OUTPUT_NO_MOTION);
  EXPECT_TRUE(s.CutPoints().empty());
  s.globals.machineControl = 0;
  ClsClear(s.cl.get());
  EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", s.cl.get()), ERR_OK);
  const double junk = NAN;
  ASSERT_EQ(Path3AxisPocket(nullptr, nullptr, s.setup.get(), &junk, &s.globals, &s.engage, &s.clearance,
                            region.list.l, s.cl.get()),
            ERR_OK);
  EXPECT_FALSE(s.CutPoints().empty());
}

// The pass-count step type counts its passes over the regions' box widened
// by the tool's diameter: lines at angle 0 across the hole region's 30 in Y.
TEST(Path3AxisPocket, PassCountStepoverIsTakenOverTheRegionsBox) {
  P3Scene s(P3Plate(30.0), 2.0, false);
  HoleRegion region;
  s.globals.machineControl = PATH3AXIS_POCKET_LINES;
  s.globals.stepType = 0;
  s.globals.stepCount = 12;
  ASSERT_EQ(s.Run(Driver::Pocket, region.list.l), ERR_OK);
  std::set<long> rows;
  for (const Vec3_t& p : s.CutPoints()) rows.insert(std::lround(p.y * 1000));
  ASSERT_GE(rows.size(), 5u);
  long widest = 0;
  for (auto it = std::next(rows.begin()); it != rows.end(); ++it) widest = std::max(widest, *it - *std::prev(it));
  // Twelve passes over 34, eleven stepovers (over the part's box they would be
  // 64 / 11 apart).
  EXPECT_NEAR(widest * 1e-3, (30.0 + 4.0) / 11, 2e-3);
}

// A plate with a pocket 4 deep, cut in three step-down levels from the
// part's top to its bottom: every level's passes stay on or over the part,
// the deepest reach the pocket's floor.
TEST(Path3AxisPocket, StepDownLevelsCutFromTheTopDownAndNeverUnderThePart) {
  auto ground = [](double x, double y) { return (std::fabs(x) <= 8 && std::fabs(y) <= 8) ? -4.0 : 0.0; };
  P3Scene s(parts::HeightField(16, -24.0, 24.0, ground), 1.5, true);
  s.globals.machineControl = 0;
  s.globals.stepDist = 1.5;
  s.globals.stepDownSwitch = 1;
  s.globals.stepDownType = 0;
  s.globals.stepDownCount = 3;
  OwnedTraceList region;
  TraceListAppend(SquareTrace(-14, -14, 14, 14), &region.l);
  ASSERT_EQ(s.Run(Driver::Pocket, region.l), ERR_OK);
  EXPECT_GE(s.Markers(CLS_MK_ZLEVEL), 2);
  const std::vector<Vec3_t> cuts = s.CutSamples(0.3);
  ASSERT_FALSE(cuts.empty());
  EXPECT_LE(s.DeepestGouge(cuts), kP3Tol);
  std::set<long> heights;
  double lowest = DBL_MAX;
  for (const Vec3_t& p : s.CutPoints()) {
    heights.insert(std::lround(p.z * 100));
    lowest = std::min(lowest, p.z);
  }
  EXPECT_GE(heights.size(), 3u) << "the levels did not stage the pocket";
  EXPECT_NEAR(lowest, -4.0, 2 * kP3Tol);
}

// How far the cuts leave the floor beside the walls of PlateWithBoss's boss
// (5 high over [0, 10]^2) above what a ball of radius r reaches there: at
// the middle of each wall, from a quarter radius out to the radius and a
// step beyond. The ball reaches the foot's fillet r - sqrt(r^2 - (r - w)^2)
// at w < r from the wall (nearer the wall the fillet stands too steep for a
// height to say how near a pass came); over a point the cuts leave the
// lowest of their ball's surfaces.
double BossFootLeft(const P3Scene& s, double r, double step, Vec3_t* where) {
  std::vector<Vec3_t> cuts;
  for (const Vec3_t& c : s.CutSamples(0.1))
    if (c.x > -2.5 * r && c.x < 10 + 2.5 * r && c.y > -2.5 * r && c.y < 10 + 2.5 * r) cuts.push_back(c);
  double worst = -DBL_MAX;
  for (int side = 0; side < 4; ++side)
    for (double along = 3.0; along <= 7.0; along += 0.5)
      for (double w = 0.25 * r; w <= r + step; w += 0.1) {
        const Vec3_t q = side == 0   ? Vec3_t{-w, along, 0}
                         : side == 1 ? Vec3_t{10 + w, along, 0}
                         : side == 2 ? Vec3_t{along, -w, 0}
                                     : Vec3_t{along, 10 + w, 0};
        double left = DBL_MAX;
        for (const Vec3_t& c : cuts) {
          const double d2 = (c.x - q.x) * (c.x - q.x) + (c.y - q.y) * (c.y - q.y);
          if (d2 < r * r) left = std::min(left, c.z + r - std::sqrt(r * r - d2));
        }
        const double reach = w < r ? r - std::sqrt(r * r - (r - w) * (r - w)) : 0.0;
        if (left - reach > worst) {
          worst = left - reach;
          *where = q;
        }
      }
  return worst;
}

// Offset loops (or lines) whose stepover is wider than the window of tool
// centres that reach a wall's foot: beside the boss's walls, which run
// along the passes, one pass lands on the floor too far out for its ball to
// reach the foot and the next rides the wall's edge. The floor at the foot
// is cut in the levels to what the ball reaches there, within twice the
// scallop of the step (regions placed so that passes fall on both sides of
// the window, and one where a loop lies in it).
TEST(Path3AxisPocket, BesideAWallAlongThePassesTheBallReachesTheFloorAtItsFoot) {
  struct Case {
    const char* name;
    int32_t kind;
    double half;  // the region's half width about the boss's centre
  };
  const Case cases[] = {
      {"loops 3.35 and 1.85 from the walls", PATH3AXIS_POCKET_OFFSETS, 13.36},
      {"loops 3.1 and 1.6 from the walls", PATH3AXIS_POCKET_OFFSETS, 13.11},
      {"loops 2.49 and 0.99 from the walls", PATH3AXIS_POCKET_OFFSETS, 14.0},
      {"a loop 2.05 from the walls", PATH3AXIS_POCKET_OFFSETS, 13.56},
      {"lines along two walls", PATH3AXIS_POCKET_LINES, 13.36},
      {"lines along two walls, the region shifted", PATH3AXIS_POCKET_LINES, 13.11},
  };
  const double r = 2.0, step = 1.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    P3Scene s(parts::PlateWithBoss(), r, true);
    s.globals.machineControl = c.kind;
    s.globals.stepDist = step;
    s.globals.stepDownSwitch = 1;
    s.globals.stepDownType = 0;
    s.globals.stepDownCount = 3;
    OwnedTraceList region;
    TraceListAppend(SquareTrace(5 - c.half, 5 - c.half, 5 + c.half, 5 + c.half), &region.l);
    ASSERT_EQ(s.Run(Driver::Pocket, region.l), ERR_OK);
    Vec3_t at{};
    const double scallop = r - std::sqrt(r * r - 0.25 * step * step);
    EXPECT_LE(BossFootLeft(s, r, step, &at), 2 * scallop + 2 * kP3Tol) << "stock left at " << at.x << " " << at.y;
  }
}

// ---- 3D Offsets Pocket ---------------------------------------------------------------

// A spherical bowl of radius rs, centre (0, 0, rs), cut at radius a and
// flat beyond.
struct P3Bowl {
  double rs = 15.0, a = 14.0;
  double Z(double x, double y) const {
    const double rho2 = std::min(x * x + y * y, a * a);
    return rs - std::sqrt(rs * rs - rho2);
  }
};

meshtest::GeomPtr BowlPart(const P3Bowl& bowl) {
  meshtest::MeshPtr m = meshtest::NewMesh(20000);
  meshtest::AddHeightField(m.get(), 96, -15.0, 15.0, [&](double x, double y) { return bowl.Z(x, y); });
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

TEST(Path3Axis3DOffsetPocket, OnABowlThePassesLieOnTheSurfaceAndReachEveryToolPointWithinHalfAStepover) {
  const P3Bowl bowl;
  const double r = 1.0, d = 1.2;
  // The alternating orientation as well in an optimised build.
  const int32_t passModes[] = {0, 2};
  for (int m = 0; m < testsupport::JudgeCases(2, 1); ++m) {
    const int32_t passMode = passModes[m];
    SCOPED_TRACE(passMode);
    P3Scene s(BowlPart(bowl), r, true);
    s.globals.stepDist = d;
    s.globals.passMode = passMode;
    OwnedTraceList region;
    TraceListAppend(SquareTrace(-9, -9, 9, 9), &region.l);
    ASSERT_EQ(s.Run(Driver::OffsetPocket, region.l), ERR_OK);
    const std::vector<Vec3_t> cuts = s.CutSamples(0.2);
    ASSERT_GT(cuts.size(), 100u);
    for (const Vec3_t& p : s.CutPoints()) {
      // A ball tip on the analytic bowl: its centre rs - r from the sphere's.
      const double centre = std::hypot(std::hypot(p.x, p.y), p.z + r - bowl.rs);
      ASSERT_NEAR(centre, bowl.rs - r, 0.05) << "off the bowl at " << p.x << " " << p.y << " " << p.z;
      ASSERT_LE(std::max(std::fabs(p.x), std::fabs(p.y)), 9.0 + 0.05) << "outside the region";
    }
    if (passMode != 0) continue;
    // Every tool point of the region (on the analytic tool-point surface) is
    // within half a stepover, the tolerance and the buffer's cells of a pass.
    const int stride = testsupport::JudgeStride();
    int judged = 0;
    for (double x = -8.5; x <= 8.5; x += 1.0 * stride)
      for (double y = -8.5; y <= 8.5; y += 1.0) {
        const double cz = bowl.rs - std::sqrt((bowl.rs - r) * (bowl.rs - r) - (x * x + y * y));
        const Vec3_t tip{x, y, cz - r};
        double best = DBL_MAX;
        for (const Vec3_t& q : cuts) best = std::min(best, std::hypot(std::hypot(tip.x - q.x, tip.y - q.y), tip.z - q.z));
        EXPECT_LE(best, d / 2 + 0.35) << "no pass near " << x << " " << y;
        ++judged;
      }
    EXPECT_GT(judged, 30);
  }
}

// Without regions the surface offsets fill the part's outline: every pass
// inside the plate's edge, on the part and never under it, reaching to
// within a stepover and the tool of the edge, and the loops one stepover
// apart on the bowl (every tool point of it within half a stepover of a
// pass).
TEST(Path3Axis3DOffsetPocket, WithoutRegionsThePassesFillThePartsOutline) {
  const P3Bowl bowl;
  const double r = 1.0, d = 1.5;
  P3Scene s(BowlPart(bowl), r, true);
  s.globals.stepDist = d;
  s.globals.passMode = 0;
  s.spacing = 0.25;
  ASSERT_EQ(s.Run(Driver::OffsetPocket, nullptr), ERR_OK);
  const std::vector<Vec3_t> cuts = s.CutSamples(0.2);
  ASSERT_GT(cuts.size(), 100u);
  double reach = 0.0;
  for (const Vec3_t& p : s.CutPoints()) {
    const double out = std::max(std::fabs(p.x), std::fabs(p.y));
    ASSERT_LE(out, 15.0 + kP3Tol) << "outside the outline at " << p.x << " " << p.y;
    reach = std::max(reach, out);
  }
  EXPECT_GE(reach, 15.0 - d - r);
  // The brute-force drop on a thousand of the cut points, spread over all.
  const std::vector<Vec3_t> points = s.CutPoints();
  std::vector<Vec3_t> judgedPoints;
  const size_t every = std::max<size_t>(1, points.size() / 1000);
  for (size_t k = 0; k < points.size(); k += every) judgedPoints.push_back(points[k]);
  EXPECT_LE(s.DeepestGouge(judgedPoints), kP3Tol + 1e-6);
  const int stride = testsupport::JudgeStride();
  int judged = 0;
  for (double x = -12.5; x <= 12.5; x += 1.0 * stride)
    for (double y = -12.5; y <= 12.5; y += 1.0) {
      // Only where the ball touches the sphere (its contact inside the rim).
      if (std::hypot(x, y) * bowl.rs / (bowl.rs - r) > bowl.a - 0.5) continue;
      ++judged;
      const double cz = bowl.rs - std::sqrt((bowl.rs - r) * (bowl.rs - r) - (x * x + y * y));
      const Vec3_t tip{x, y, cz - r};
      double best = DBL_MAX;
      for (const Vec3_t& q : cuts) best = std::min(best, std::hypot(std::hypot(tip.x - q.x, tip.y - q.y), tip.z - q.z));
      EXPECT_LE(best, d / 2 + 0.35) << "no pass near " << x << " " << y;
    }
  EXPECT_GT(judged, 100 / stride);
}

// ---- Profile 3D Offsets --------------------------------------------------------------

// Signed XY distance from the square [-8, 8]^2: negative inside.
double SquareDistance(const Vec3_t& p) {
  const double dx = std::fabs(p.x) - 8.0, dy = std::fabs(p.y) - 8.0;
  if (dx <= 0 && dy <= 0) return std::max(dx, dy);
  return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
}

TEST(Path3AxisProfile3DOffsets, DepthOverStepoverOffsetsAlongTheBoundaryAndNoneBelowOneStepover) {
  struct Case {
    double depth;
    int32_t cutDirection;
    int expected;  // offsets besides the boundary itself
  };
  const double step = 1.5;
  for (const Case& c : {Case{4.6, 0, 3}, Case{4.6, 1, 3}, Case{1.0, 0, 0}, Case{0.0, 1, 0}}) {
    SCOPED_TRACE(::testing::Message() << "depth " << c.depth << " direction " << c.cutDirection);
    P3Scene s(P3Plate(20.0), 1.0, true);
    s.globals.stepDist = step;
    s.globals.depth = c.depth;
    s.globals.cutDirection = c.cutDirection;
    OwnedTraceList region;
    TraceListAppend(SquareTrace(-8, -8, 8, 8), &region.l);
    if (c.expected == 0) {
      // No offset asked for: the engine gives no pass, and the output no
      // motion; the document stays empty.
      EXPECT_EQ(s.Run(Driver::Profile, region.l), ERR_PATH_OUTPUT_NO_MOTION);
      continue;
    }
    ASSERT_EQ(s.Run(Driver::Profile, region.l), ERR_OK);
    const std::vector<Vec3_t> cuts = s.CutPoints();
    ASSERT_FALSE(cuts.empty());
    // Each pass lies a whole number of stepovers from the boundary (corners
    // of outer offsets are rounded, inner ones sharp); the transitions that
    // join neighbouring passes at their ends lie between levels, so only
    // the most of the points are held to a level.
    std::set<int> levels;
    int side = 0, onLevel = 0;
    for (const Vec3_t& p : cuts) {
      ASSERT_NEAR(p.z, 0.0, kP3Tol);
      const double signedDistance = SquareDistance(p);
      const int level = static_cast<int>(std::lround(std::fabs(signedDistance) / step));
      if (std::fabs(std::fabs(signedDistance) - level * step) > 0.3) continue;
      ++onLevel;
      levels.insert(level);
      if (level > 0) {
        const int here = signedDistance < 0 ? -1 : 1;
        if (side == 0) side = here;
        EXPECT_EQ(here, side) << "offsets on both sides at " << p.x << " " << p.y;
      }
    }
    EXPECT_GE(onLevel, static_cast<int>(0.9 * static_cast<double>(cuts.size())));
    EXPECT_EQ(static_cast<int>(levels.size()), c.expected + 1);
    EXPECT_EQ(*levels.rbegin(), c.expected);
  }
}

// The distances from the plate's edge (out in XY) of the offsets a ball's
// tip rides beyond it, each one step in 3D from the one before: round the
// edge (the tip r - sqrt(r^2 - d^2) down) and then on the floor, `floor`
// under the plate.
std::vector<double> BallOffsetsPastAnEdge(double r, double floor, double step, int count) {
  auto tipZ = [&](double d) { return d < r ? std::sqrt(r * r - d * d) - r : -floor; };
  std::vector<double> out{0.0};
  for (int k = 0; k < count; ++k) {
    const double d0 = out.back(), z0 = tipZ(d0);
    double lo = d0, hi = d0 + step;
    for (int i = 0; i < 60; ++i) {
      const double mid = (lo + hi) / 2;
      (std::hypot(mid - d0, tipZ(mid) - z0) < step ? lo : hi) = mid;
    }
    out.push_back(lo);
  }
  return out;
}

// Without regions the profile offsets run along the part's outline: each
// pass one stepover in 3D from the one before (at most depth / stepover of
// them), round the plate's edge and on the floor under it.
TEST(Path3AxisProfile3DOffsets, WithoutRegionsTheOffsetsFollowThePartsOutline) {
  const double step = 1.0, r = 1.0;
  P3Scene s(P3Plate(10.0), r, true);
  s.globals.stepDist = step;
  s.globals.depth = 3.0;
  ASSERT_EQ(s.Run(Driver::Profile, nullptr), ERR_OK);
  const std::vector<Vec3_t> cuts = s.CutPoints();
  ASSERT_FALSE(cuts.empty());
  const std::vector<double> levels = BallOffsetsPastAnEdge(r, r, step, 3);
  int onLevel = 0;
  for (const Vec3_t& p : cuts) {
    // The distance from the plate's edge, round its corners outside.
    const double dx = std::fabs(p.x) - 10.0, dy = std::fabs(p.y) - 10.0;
    const double fromEdge =
        dx <= 0 && dy <= 0 ? -std::max(dx, dy) : std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
    EXPECT_LE(fromEdge, levels.back() + 0.3) << p.x << " " << p.y;
    for (const double level : levels)
      if (std::fabs(fromEdge - level) <= 0.3) {
        ++onLevel;
        break;
      }
  }
  EXPECT_GE(onLevel, static_cast<int>(0.9 * static_cast<double>(cuts.size())));
}

// ---- The floor beyond the part's edge ---------------------------------------------------

// A region larger than the part: beyond the plate's edge both surface
// offset drivers ride the floor they lay under the part, which lies as deep
// under the part's bottom as the tip must go for the tool's widest point to
// reach the foot of the part's side (the corner radius: nothing for a flat
// end, the radius for a ball): deeper, each pass there
// would cut under the part's bottom (into what holds the stock) and take
// that much more than the stock's height in one feed.
TEST(Path3AxisPocketDrivers, BeyondThePartsEdgeThePassesRideAFloorTheCornerUnderThePartsBottom) {
  struct Case {
    Driver driver;
    bool ball;
    double corner;  // the bull nose's, -1 for a plain flat end or ball
    double reach;   // how far under the bottom the tip must go
  };
  const double r = 1.5;
  const Case cases[] = {{Driver::OffsetPocket, true, -1.0, r},   {Driver::OffsetPocket, false, -1.0, 0.0},
                        {Driver::OffsetPocket, false, 0.5, 0.5}, {Driver::Profile, true, -1.0, r},
                        {Driver::Profile, false, -1.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "driver " << static_cast<int>(c.driver) << " corner " << c.reach);
    P3Scene s(P3Plate(6.0), r, c.ball, c.corner);
    s.globals.stepDist = 2.0;
    s.globals.depth = 4.0;
    s.spacing = 0.2;
    OwnedTraceList region;
    TraceListAppend(SquareTrace(-12, -12, 12, 12), &region.l);
    ASSERT_EQ(s.Run(c.driver, region.l), ERR_OK);
    const std::vector<Vec3_t> cuts = s.CutPoints();
    ASSERT_FALSE(cuts.empty());
    double lowest = DBL_MAX;
    for (const Vec3_t& p : cuts) lowest = std::min(lowest, p.z);
    EXPECT_GE(lowest, -c.reach - 1e-6) << "the passes dive under the part's bottom";
    EXPECT_LE(lowest, -c.reach + 1e-6) << "the tool does not reach the foot of the part's side";
  }
}

// ---- Refused input ---------------------------------------------------------------------

TEST(Path3AxisPocketDrivers, RefusedInputLeavesTheDocumentEmptyAndThePartAsItWas) {
  struct Case {
    const char* name;
    std::function<void(P3Scene*)> change;
    ErrorKind want;
    bool withRegions;
  };
  const Case cases[] = {
      {"tolerances 0", [](P3Scene* s) { s->globals.intol = s->globals.outol = 0; }, ERR_TOL_TOO_SMALL, true},
      {"tolerances NaN", [](P3Scene* s) { s->globals.intol = s->globals.outol = NAN; }, ERR_TOL_TOO_SMALL, true},
      {"stepover 0", [](P3Scene* s) { s->globals.stepDist = 0; }, ERR_STEPOVER, true},
      {"pass count without passes", [](P3Scene* s) { s->globals.stepType = 0; }, ERR_STEPOVER, true},
  };
  for (Driver driver : {Driver::Pocket, Driver::OffsetPocket, Driver::Profile})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(driver) << " " << c.name);
      P3Scene s(P3Plate(20.0), 1.0, true);
      OwnedTraceList region;
      TraceListAppend(SquareTrace(-8, -8, 8, 8), &region.l);
      c.change(&s);
      EXPECT_EQ(s.Run(driver, c.withRegions ? region.l : nullptr), c.want);
    }
  // 3Ax Pocket needs machining regions.
  {
    P3Scene s(P3Plate(20.0), 1.0, true);
    EXPECT_EQ(s.Run(Driver::Pocket, nullptr), ERR_BAD_ARG);
  }
  // Null blocks and a set-up without tool or part.
  for (Driver driver : {Driver::Pocket, Driver::OffsetPocket, Driver::Profile}) {
    P3Scene s(P3Plate(20.0), 1.0, true);
    OwnedTraceList region;
    TraceListAppend(SquareTrace(-8, -8, 8, 8), &region.l);
    auto call = [&](ProjSetup_t* setup, const MopGlobalParams_t* g, const MopEngageRetract_t* e,
                    const MopClearance_t* c) -> ErrorKind {
      ClsClear(s.cl.get());
      EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", s.cl.get()), ERR_OK);
      switch (driver) {
        case Driver::Pocket: return Path3AxisPocket(nullptr, nullptr, setup, nullptr, g, e, c, region.l, s.cl.get());
        case Driver::OffsetPocket:
          return Path3Axis3DOffsetPocket(nullptr, nullptr, setup, 0.1, g, e, c, region.l, s.cl.get());
        case Driver::Profile:
          return Path3AxisProfile3DOffsets(nullptr, nullptr, setup, 0.1, g, e, c, region.l, s.cl.get());
      }
      return ERR_FAILED;
    };
    EXPECT_EQ(call(nullptr, &s.globals, &s.engage, &s.clearance), ERR_BAD_ARG);
    EXPECT_EQ(call(s.setup.get(), nullptr, &s.engage, &s.clearance), ERR_BAD_ARG);
    EXPECT_EQ(call(s.setup.get(), &s.globals, nullptr, &s.clearance), ERR_BAD_ARG);
    EXPECT_EQ(call(s.setup.get(), &s.globals, &s.engage, nullptr), ERR_BAD_ARG);
    MTool_t* tool = s.setup->tool;
    s.setup->tool = nullptr;
    EXPECT_EQ(call(s.setup.get(), &s.globals, &s.engage, &s.clearance), ERR_BAD_ARG);
    s.setup->tool = tool;
    Geom_t* part = s.setup->part;
    s.setup->part = nullptr;
    EXPECT_EQ(call(s.setup.get(), &s.globals, &s.engage, &s.clearance), ERR_BAD_ARG);
    s.setup->part = part;
    EXPECT_EQ(s.cl->records, nullptr);
  }
}

TEST(Path3AxisPocketDrivers, SurfaceOffsetSettingsThatCannotRun) {
  struct Case {
    const char* name;
    Driver driver;
    double spacing;
    double depth;
    ErrorKind want;
  };
  const Case cases[] = {
      {"pocket, spacing 0", Driver::OffsetPocket, 0.0, 0.0, ERR_BAD_ARG},
      {"pocket, spacing NaN", Driver::OffsetPocket, NAN, 0.0, ERR_BAD_ARG},
      {"profile, spacing 0", Driver::Profile, 0.0, 3.0, ERR_BAD_ARG},
      {"profile, depth NaN", Driver::Profile, 0.1, NAN, ERR_STEPOVER},
      {"profile, depth infinite", Driver::Profile, 0.1, HUGE_VAL, ERR_STEPOVER},
      {"profile, 10001 offsets", Driver::Profile, 0.1, 10001 * 1.5, ERR_STEPOVER},
      {"profile, negative depth", Driver::Profile, 0.1, -3.0, ERR_BAD_ARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    P3Scene s(P3Plate(20.0), 1.0, true);
    s.globals.stepDist = 1.5;
    s.globals.depth = c.depth;
    s.spacing = c.spacing;
    OwnedTraceList region;
    TraceListAppend(SquareTrace(-8, -8, 8, 8), &region.l);
    EXPECT_EQ(s.Run(c.driver, region.l), c.want);
  }
}

TEST(Path3AxisPocketDrivers, AvoidRegionsAloneLeaveNothingAndTheCallersListIsKept) {
  for (Driver driver : {Driver::Pocket, Driver::OffsetPocket, Driver::Profile}) {
    SCOPED_TRACE(static_cast<int>(driver));
    P3Scene s(P3Plate(20.0), 1.0, true);
    OwnedTraceList regions;
    TraceListAppend(SquareTrace(-5, -5, 5, 5), &regions.l);
    regions.l->regionFlags = REGION_AVOID;
    EXPECT_EQ(s.Run(driver, regions.l), ERR_NOTHING_TO_CUT);
    ASSERT_NE(regions.l, nullptr);
    EXPECT_EQ(regions.l->regionFlags, REGION_AVOID);
  }
}

// A cancel at every poll in turn ends the run with -20, an empty document
// and the part as it was.
TEST(Path3AxisPocketDrivers, CancelAtEveryPollEndsTheRunEmpty) {
  for (Driver driver : {Driver::Pocket, Driver::OffsetPocket, Driver::Profile}) {
    SCOPED_TRACE(static_cast<int>(driver));
    P3Scene s(P3Plate(4.0), 1.0, true);
    s.spacing = 0.25;
    s.globals.stepDist = 1.0;
    s.globals.depth = 2.0;
    s.globals.machineControl = 1;
    OwnedTraceList region;
    TraceListAppend(SquareTrace(-2, -2, 2, 2), &region.l);
    P3Monitor count;
    ASSERT_EQ(s.Run(driver, region.l, &count), ERR_OK);
    ASSERT_GT(count.polls, 0);
    for (int at = 0; at < count.polls; ++at) {
      SCOPED_TRACE(at);
      P3Monitor m;
      m.cancelAt = at;
      EXPECT_EQ(s.Run(driver, region.l, &m), ERR_CANCELLED);
    }
  }
}

}  // namespace

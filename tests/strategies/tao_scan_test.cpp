// Slope regions on scan buffers: where the flat boundary lies beside a ramp
// for a ball and a flat end mill (the tool's contact leaves the floor before
// the foot), the flat disc and the floor around a sphere sunk in a plate at
// several limit angles, the wall modes by direction and height, tiles that
// split a region, the hill area, the containment clip, outlines that never
// cross themselves on a sculpted part over several grids, and bad input and
// cancels that leave the caller's list as it was.
#include "strategies/TAOScan.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/bslist.h"
#include "tests/support/cancel_monitor.h"
#include "tests/support/judge_depth.h"
#include "tests/support/position_parts.h"
#include "tests/support/sbuff_fixture.h"
#include "tests/support/slope_parts.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMaintain.h"
#include "trace/tracenest.h"

namespace {

using slopeparts::ListPtr;
using slopeparts::Loop;
using slopeparts::Loops;
using slopeparts::MillSetup;
using sbufftest::NewSbuff;

constexpr double kDeg = 3.141592653589793 / 180;

struct ScanRun {
  ErrorKind rc = ERR_OK;
  ListPtr list;
  double spacing = 0;
  std::vector<Loop> loops;
};

ScanRun Regions(ProjSetup_t* setup, int32_t mode, double angleDeg, double maxSpacing, Vec3_t dir = {1, 0, 0},
            double zMin = -DBL_MAX, double zMax = DBL_MAX, TraceNestNode_t* containment = nullptr) {
  ScanRun r;
  sbufftest::SbuffPtr buf = NewSbuff();
  TraceListNode_t* out = nullptr;
  r.rc = TaoScanRegions(nullptr, mode, angleDeg * kDeg, zMin, zMax, &dir, nullptr, setup, maxSpacing, buf.get(),
                        containment, &out);
  r.list.reset(out);
  r.spacing = (buf->spacingX + buf->spacingY) / 2;
  r.loops = Loops(out);
  return r;
}

// The X where the regions' boundaries cross the lines y 5, 10 and 15 (away
// from the part's Y edges) inside [x0, x1].
std::vector<double> XsIn(const ScanRun& r, double x0, double x1) {
  std::vector<double> xs;
  for (double y : {5.0, 10.0, 15.0})
    for (double x : slopeparts::CrossingsAtY(r.loops, y))
      if (x >= x0 && x <= x1) xs.push_back(x);
  return xs;
}

TEST(TaoScanRegions, FlatBoundaryBesideARampLiesWhereTheToolLeavesTheFloor) {
  // Floor to x 20, a 45-degree ramp to x 30, a plateau to x 50; limit 30
  // degrees. The ball leaves the floor r tan(22.5 deg) before the foot and
  // tips past 30 degrees r sin(30 deg) before the plateau's edge; the flat
  // end's rim meets the ramp r before the foot.
  const double r = 3, tol = 0.01;
  meshtest::GeomPtr part = slopeparts::RampPart(20, 10, 50, 20);
  const struct {
    double corner;
    double foot;     // expected boundary beside the foot
    double plateau;  // expected boundary before the plateau's edge (0: not judged)
    size_t loops;    // 0: not judged
  } cases[] = {
      {r, 20 - r * std::tan(22.5 * kDeg), 30 - r * std::sin(30 * kDeg), 2},
      // The flat end's rim resting on a part edge reports the rim's normal,
      // horizontal or vertical by the edge: only the foot is judged.
      {0, 20 - r, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.corner);
    slopeparts::SetupPtr setup = MillSetup(part.get(), r, c.corner, tol);
    const ScanRun run = Regions(setup.get(), TAO_SCAN_FLAT, 30, 0.5);
    ASSERT_EQ(run.rc, ERR_OK);
    // The floor and the plateau, with the region on the left.
    if (c.loops != 0) {
      ASSERT_EQ(run.loops.size(), c.loops);
    }
    for (const Loop& l : run.loops) {
      EXPECT_TRUE(l.closed);
      EXPECT_GT(l.area, 0);
      for (const Vec3_t& p : l.points) EXPECT_EQ(p.z, 0);
    }
    const double within = run.spacing + 2 * tol;
    const std::vector<double> foot = XsIn(run, 10, 24);
    ASSERT_FALSE(foot.empty());
    for (double x : foot) EXPECT_NEAR(x, c.foot, within);
    if (c.plateau > 0) {
      const std::vector<double> top = XsIn(run, 25, 35);
      ASSERT_FALSE(top.empty());
      for (double x : top) EXPECT_NEAR(x, c.plateau, within);
    }
  }
}

// A sphere of radius R sunk to its equator in a plate, ball of radius r:
// the contact normal of a centre at distance rho from the axis is
// asin(rho / (R + r)) off vertical, up to the floor corner at
// sqrt((R + r)^2 - r^2).
struct SphereScene {
  static constexpr double R = 8, r = 3, tol = 0.01;
  static constexpr int nLat = 96, nLon = 128;
  meshtest::GeomPtr part = slopeparts::SunkSphere(R, 16, nLat, nLon);
  slopeparts::SetupPtr setup = MillSetup(part.get(), r, r, tol);
  // The facets quantise the normal's angle by pi / nLat.
  double Facets() const { return (R + r) * 3.141592653589793 / nLat; }
  static double FloorCorner() { return std::sqrt((R + r) * (R + r) - r * r); }
};

double Radius(const Vec3_t& p) { return std::hypot(p.x, p.y); }

TEST(TaoScanRegions, FlatDiscAndFloorAroundASphereFollowTheLimitAngle) {
  SphereScene s;
  for (double angle : {20.0, 30.0, 45.0}) {
    SCOPED_TRACE(angle);
    const ScanRun run = Regions(s.setup.get(), TAO_SCAN_FLAT, angle, 0.5);
    ASSERT_EQ(run.rc, ERR_OK);
    const double within = run.spacing + s.Facets();
    const double disc = (s.R + s.r) * std::sin(angle * kDeg);
    int discs = 0, holes = 0, outers = 0;
    for (const Loop& l : run.loops) {
      ASSERT_TRUE(l.closed);
      double lo = DBL_MAX, hi = 0;
      for (const Vec3_t& p : l.points) {
        lo = std::min(lo, Radius(p));
        hi = std::max(hi, Radius(p));
      }
      if (hi < s.R + s.r) {
        // The top of the sphere (counter-clockwise) or the floor's hole
        // round it (clockwise).
        const double want = l.area > 0 ? disc : s.FloorCorner();
        (l.area > 0 ? discs : holes)++;
        EXPECT_NEAR(lo, want, within);
        EXPECT_NEAR(hi, want, within);
      } else {
        EXPECT_GT(l.area, 0);
        ++outers;
      }
    }
    EXPECT_EQ(discs, 1);
    EXPECT_EQ(holes, 1);
    EXPECT_EQ(outers, 1);
  }
}

TEST(TaoScanRegions, WallModesTakeTheSteepBandByDirectionAndHeight) {
  SphereScene s;
  const double bandIn = (s.R + s.r) * std::sin(30 * kDeg), bandOut = s.FloorCorner();
  // Contact height of a ball centre at distance rho: the tool tip.
  const struct {
    int32_t mode;
    Vec3_t dir;
    double zMax;
    size_t loops;
  } cases[] = {
      {TAO_SCAN_STEEP, {1, 0, 0}, DBL_MAX, 2},          // the band: outer and inner loop
      {TAO_SCAN_WALL_ALONG, {1, 0, 0}, DBL_MAX, 2},     // the lunes facing +-x
      {TAO_SCAN_WALL_ACROSS, {1, 0, 0}, DBL_MAX, 2},    // the lunes facing +-y
      {TAO_SCAN_WALL_ALONG, {0, 1, 0}, DBL_MAX, 2},
      {TAO_SCAN_STEEP, {1, 0, 0}, -1, 0},               // nothing that low: success, no traces
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ScanRun run = Regions(s.setup.get(), c.mode, 30, 0.5, c.dir, -DBL_MAX, c.zMax);
    ASSERT_EQ(run.rc, ERR_OK);
    // Mode 17 also finds the band where the ball rolls over the plate's
    // outer edge: only the loops round the sphere are judged here.
    std::vector<Loop> round;
    for (const Loop& l : run.loops) {
      double hi = 0;
      for (const Vec3_t& p : l.points) hi = std::max(hi, Radius(p));
      if (hi < s.R + s.r + 2) round.push_back(l);
    }
    EXPECT_LE(run.loops.size(), round.size() + 1);
    run.loops = round;
    ASSERT_EQ(run.loops.size(), c.loops);
    const double within = run.spacing + s.Facets();
    for (const Loop& l : run.loops) {
      ASSERT_TRUE(l.closed);
      for (const Vec3_t& p : l.points) {
        const double rho = Radius(p);
        EXPECT_GE(rho, bandIn - within);
        EXPECT_LE(rho, bandOut + within);
        if (c.mode == TAO_SCAN_STEEP) continue;
        // Off the band's rims, a point lies where the facing turns 45
        // degrees from the direction.
        if (rho > bandIn + within && rho < bandOut - within) {
          const double facing = std::fabs((p.x * c.dir.x + p.y * c.dir.y) / rho);
          EXPECT_NEAR(facing, std::sqrt(0.5), within / rho + 0.02);
        }
      }
    }
    if (c.mode == TAO_SCAN_STEEP && c.loops == 2) {
      // Band: the outer loop counter-clockwise, the inner one clockwise.
      EXPECT_GT(std::max(run.loops[0].area, run.loops[1].area), 0);
      EXPECT_LT(std::min(run.loops[0].area, run.loops[1].area), 0);
    }
  }
}

// Whether two segments cross at a point inside both (touching ends do not
// count): the brute-force judge of simple outlines.
bool SegmentsCross(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, const Vec3_t& d) {
  auto side = [](const Vec3_t& p, const Vec3_t& q, const Vec3_t& r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  const double d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
  const double e = 1e-12;
  return ((d1 > e && d2 < -e) || (d1 < -e && d2 > e)) && ((d3 > e && d4 < -e) || (d3 < -e && d4 > e));
}

// The first pair of non-neighbouring segments of the closed loop that
// cross, or -1.
int FirstSelfCrossing(const Loop& l) {
  const std::vector<Vec3_t>& p = l.points;
  const int n = static_cast<int>(p.size());
  for (int i = 0; i + 1 < n; ++i)
    for (int j = i + 2; j + 1 < n; ++j) {
      if (i == 0 && j + 2 == n) continue;  // the closing neighbours
      if (SegmentsCross(p[i], p[i + 1], p[j], p[j + 1])) return i;
    }
  return -1;
}

TEST(TaoScanRegions, OutlinesNeverCrossThemselvesOnASculptedPartOverSeveralGrids) {
  // A floor with a dome and a ridge of 60-degree flanks whose ends meet the
  // floor in vertical faces: slope classes change along curves, across
  // corners and at the ridge's ends, where a refined boundary can fold.
  meshtest::GeomPtr part = parts::HeightField(120, -40.0, 40.0, [](double x, double y) {
    const double dx = x + 18, dy = y - 4, r2 = dx * dx + dy * dy;
    double z = r2 < 225.0 ? std::sqrt(225.0 - r2) : 0.0;
    if (y > -12 && y < 24) z = std::max(z, std::tan(60 * kDeg) * std::max(0.0, 8 - std::fabs(x - 20)));
    return z;
  });
  slopeparts::SetupPtr setup = MillSetup(part.get(), 3, 3, 0.01);
  const int32_t modes[] = {TAO_SCAN_FLAT, TAO_SCAN_WALL_ALONG, TAO_SCAN_WALL_ACROSS};
  const double spacings[] = {0.30, 0.33, 0.36};
  for (int m = 0; m < 3; ++m) {
    const int32_t mode = modes[m];
    for (int k = 0; k < 3; ++k) {
      // Under the sanitizers each mode on one grid, a different one for each.
      if (!testsupport::FullJudges() && k != m) continue;
      const double spacing = spacings[k];
      SCOPED_TRACE(testing::Message() << "mode " << mode << " spacing " << spacing);
      const ScanRun run = Regions(setup.get(), mode, 45, spacing);
      ASSERT_EQ(run.rc, ERR_OK);
      EXPECT_FALSE(run.loops.empty());
      for (const Loop& l : run.loops) {
        ASSERT_TRUE(l.closed);
        const int at = FirstSelfCrossing(l);
        EXPECT_EQ(at, -1) << "at " << l.points[std::max(at, 0)].x << "," << l.points[std::max(at, 0)].y;
      }
    }
  }
}

TEST(TaoScanRegions, ARegionSplitByTilesComesOutWhole) {
  // A plateau across the middle of a long strip: with a fine spacing the box
  // is scanned in tiles whose border cuts the plateau.
  meshtest::MeshPtr m = meshtest::NewMesh(32);
  meshtest::AddQuad(m.get(), {0, 0, 0}, {110, 0, 0}, {0, 4, 0});
  meshtest::AddBox(m.get(), {40, 1, 0}, {70, 3, 2});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  meshtest::GeomPtr part = meshtest::GeomOf(std::move(m));
  slopeparts::SetupPtr setup = MillSetup(part.get(), 0.5, 0.5, 0.002);
  const ScanRun fine = Regions(setup.get(), TAO_SCAN_FLAT, 30, 0.1);
  ASSERT_EQ(fine.rc, ERR_OK);
  // More than 1000 lines along X: tiles.
  ASSERT_GT((110 + 1) / fine.spacing, 1000);
  // Floor (with the box as its hole) and the box's top, each one loop.
  ASSERT_EQ(fine.loops.size(), 3u);
  int tops = 0;
  for (const Loop& l : fine.loops) {
    EXPECT_TRUE(l.closed);
    double x0 = DBL_MAX, x1 = -DBL_MAX;
    for (const Vec3_t& p : l.points) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
    }
    if (l.area > 0 && x0 > 30) {
      ++tops;
      EXPECT_NEAR(x0, 40, 0.5 + fine.spacing);
      EXPECT_NEAR(x1, 70, 0.5 + fine.spacing);
    }
  }
  EXPECT_EQ(tops, 1);
}

TEST(TaoScanRegions, HillAreaIsTheBoxWithTheFlatRegionsAsHoles) {
  const double r = 3, tol = 0.01;
  meshtest::GeomPtr part = slopeparts::RampPart(20, 10, 50, 20);
  slopeparts::SetupPtr setup = MillSetup(part.get(), r, r, tol);
  const ScanRun run = Regions(setup.get(), TAO_SCAN_HILL, 30, 0.5);
  ASSERT_EQ(run.rc, ERR_OK);
  // The grown flat regions (shrunk by a spacing more than they grew) and
  // the grown box's rectangle, last.
  ASSERT_EQ(run.loops.size(), 3u);
  const Loop& rect = run.loops.back();
  EXPECT_GT(rect.area, 0);
  EXPECT_NEAR(rect.area, (50 + 2 * r) * (20 + 2 * r), 1e-6);
  const double within = 2 * run.spacing + 6 * tol;
  const std::vector<Loop> flats(run.loops.begin(), run.loops.end() - 1);
  const std::vector<double> xs = slopeparts::CrossingsAtY(flats, 10);
  int beside = 0;
  for (double x : xs)
    if (x > 10 && x < 24) {
      ++beside;
      EXPECT_NEAR(x, 20 - r * std::tan(22.5 * kDeg) - run.spacing, within);
    }
  EXPECT_EQ(beside, 1);
}

TEST(TaoScanRegions, HillAreaWithoutAFlatRegionLeftFails) {
  // A lone 45-degree face: the only flat positions are a thin band where the
  // ball rolls over its top edge, which the shrinking offset removes.
  meshtest::MeshPtr m = meshtest::NewMesh(8);
  meshtest::AddQuad(m.get(), {0, 0, 0}, {10, 0, 10}, {0, 20, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  meshtest::GeomPtr part = meshtest::GeomOf(std::move(m));
  slopeparts::SetupPtr setup = MillSetup(part.get(), 1, 1, 0.01);
  const ScanRun flat = Regions(setup.get(), TAO_SCAN_FLAT, 10, 0.5);
  ASSERT_EQ(flat.rc, ERR_OK);
  ASSERT_EQ(flat.loops.size(), 1u);
  sbufftest::SbuffPtr buf = NewSbuff();
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 1, 1), &list), ERR_OK);
  ListPtr owner(list);
  const Vec3_t dir{1, 0, 0};
  EXPECT_EQ(TaoScanRegions(nullptr, TAO_SCAN_HILL, 10 * kDeg, -DBL_MAX, DBL_MAX, &dir, nullptr, setup.get(), 0.5,
                           buf.get(), nullptr, &list),
            ERR_TAO_SCAN_NO_FLAT);
  EXPECT_EQ(list, owner.get());
  EXPECT_EQ(TraceListCount(list), 1);
}

TEST(TaoScanRegions, ContainmentKeepsOnlyTheRegionsInsideIt) {
  const double r = 3, tol = 0.01;
  meshtest::GeomPtr part = slopeparts::RampPart(20, 10, 50, 20);
  slopeparts::SetupPtr setup = MillSetup(part.get(), r, r, tol);
  // A window over the floor only, clockwise as given: the call orients it.
  TraceListNode_t* rect = nullptr;
  const Vec3_t p0{2, 2, 0}, p1{2, 18, 0}, p2{12, 18, 0}, p3{12, 2, 0};
  ASSERT_EQ(TraceListQuadCreate(&p0, &p1, &p2, &p3, &rect, nullptr), ERR_OK);
  ListPtr rectOwner(rect);
  TraceNestNode_t* nest = nullptr;
  ASSERT_EQ(TraceNestFromList(rect, &nest), ERR_OK);
  const ScanRun run = Regions(setup.get(), TAO_SCAN_FLAT, 30, 0.5, {1, 0, 0}, -DBL_MAX, DBL_MAX, nest);
  TraceNestFree(&nest);
  ASSERT_EQ(run.rc, ERR_OK);
  ASSERT_EQ(run.loops.size(), 1u);
  EXPECT_NEAR(run.loops[0].area, 10 * 16, 0.5);
  for (const Vec3_t& p : run.loops[0].points) {
    EXPECT_GE(p.x, 2 - 1e-6);
    EXPECT_LE(p.x, 12 + 1e-6);
  }
}

TEST(TaoScanRegions, BadInputFailsAndLeavesTheCallersListAsItWas) {
  meshtest::GeomPtr part = slopeparts::RampPart(20, 10, 50, 20);
  slopeparts::SetupPtr setup = MillSetup(part.get(), 3, 3, 0.01);
  sbufftest::FakeSetup noPart;
  noPart.setup.part = nullptr;
  // A part box of no extent in X and Y, scanned bare (mode 1).
  meshtest::GeomPtr dot = slopeparts::RampPart(20, 10, 50, 20);
  dot->box.max[0] = dot->box.min[0];
  dot->box.max[1] = dot->box.min[1];
  sbufftest::FakeSetup dotSetup;
  dotSetup.setup.part = dot.get();
  const Vec3_t dir{1, 0, 0};
  const struct {
    const char* what;
    ProjSetup_t* setup;
    bool buffer;
    double angle;
    int32_t mode;
    ErrorKind want;
  } cases[] = {
      {"no set-up", nullptr, true, 0.5, 0, ERR_EMPTY},
      {"no part", &noPart.setup, true, 0.5, 0, ERR_EMPTY},
      {"no buffer", setup.get(), false, 0.5, 0, ERR_EMPTY},
      {"angle NaN", setup.get(), true, std::nan(""), 0, ERR_BAD_ARG},
      {"box without extent", &dotSetup.setup, true, 0.5, TAO_SCAN_WALL_ALONG, ERR_BAD_ARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sbufftest::SbuffPtr buf = NewSbuff();
    TraceListNode_t* list = nullptr;
    Trace_t* mine = SquareTrace(0, 0, 1, 1);
    ASSERT_EQ(TraceListAppend(mine, &list), ERR_OK);
    ListPtr owner(list);
    EXPECT_EQ(TaoScanRegions(nullptr, c.mode, c.angle, -DBL_MAX, DBL_MAX, &dir, nullptr, c.setup, 0.5,
                             c.buffer ? buf.get() : nullptr, nullptr, &list),
              c.want);
    EXPECT_EQ(list, owner.get());
    EXPECT_EQ(TraceListNext(list), list);
  }
}

TEST(TaoScanRegions, ACancelAtAnyQueryLeavesTheCallersListAsItWas) {
  meshtest::GeomPtr part = slopeparts::RampPart(20, 10, 50, 20);
  slopeparts::SetupPtr setup = MillSetup(part.get(), 3, 3, 0.01);
  const Vec3_t dir{1, 0, 0};
  int queries = 0;
  // Every query; under the sanitizers every JudgeStride-th.
  for (int after = 0;; after += testsupport::JudgeStride()) {
    SCOPED_TRACE(after);
    testsupport::CancelAfter monitor(after);
    sbufftest::SbuffPtr buf = NewSbuff();
    TraceListNode_t* list = nullptr;
    ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 1, 1), &list), ERR_OK);
    ListPtr owner(list);
    const ErrorKind rc = TaoScanRegions(&monitor, TAO_SCAN_FLAT, 30 * kDeg, -DBL_MAX, DBL_MAX, &dir, nullptr,
                                        setup.get(), 0.5, buf.get(), nullptr, &list);
    if (rc == ERR_OK) {
      queries = monitor.calls;
      EXPECT_GT(TraceListCount(list), 1);
      break;
    }
    ASSERT_EQ(rc, ERR_CANCELLED);
    EXPECT_EQ(list, owner.get());
    EXPECT_EQ(TraceListNext(list), list);
    ASSERT_LT(after, 1000);
  }
  // The fill asks, and so does every contour's refinement.
  EXPECT_GE(queries, 2);
}

}  // namespace

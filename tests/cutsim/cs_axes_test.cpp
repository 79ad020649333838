// Cuts with a tilted, a swinging and a turning tool axis against values
// computed here from the analytic swept solid: a flat pass with a fixed tilt
// across a block (its cross-section clipped by the top, exactly), a flat pass
// whose axis swings 30 degrees along the move and a 4-axis turn of a flat end
// round a cylinder stock (a stratified Monte-Carlo over the posed tools, the
// poses twice as fine as the engine's, the estimate's three standard errors
// added to the bound). Heights judge the passes where a volume could hide a
// gouge; the sampled cut is checked for thread-count independence and for
// the moves it must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "cutsim/CsCut.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/internal/CsCheck.h"
#include "tests/support/cs_fixtures.h"
#include "tests/support/judge_depth.h"

namespace {

using csfix::Volume;

constexpr double kSide = 10, kTop = 2.5;

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Unit(V3 a) { return a * (1 / std::sqrt(Dot(a, a))); }
V3 Of(const Vec3_t& v) { return {v.x, v.y, v.z}; }
Vec3_t To(V3 v) { return {v.x, v.y, v.z}; }

// A flat end of radius r and height h placed at a tip with a unit axis.
struct Posed {
  V3 tip, axis;
};

struct Flat {
  double r, h;
  bool Contains(const Posed& p, V3 q) const {
    const V3 d = q - p.tip;
    const double along = Dot(d, p.axis);
    if (along < 0 || along > h) return false;
    const V3 across = d - p.axis * along;
    return Dot(across, across) <= r * r;
  }
  // The lowest z of the posed body over (x, y); +inf when it is not over it.
  double Lowest(const Posed& p, double x, double y) const {
    const V3 w = p.axis, q0 = V3{x, y, 0} - p.tip, e{0, 0, 1};
    double lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
    const double h0 = Dot(q0, w);
    if (std::fabs(w.z) < 1e-12) {
      if (h0 < 0 || h0 > h) return hi;
    } else {
      const double z0 = -h0 / w.z, z1 = (h - h0) / w.z;
      lo = std::min(z0, z1), hi = std::max(z0, z1);
    }
    const V3 a = q0 - w * h0, b = e - w * w.z;
    const double qa = Dot(b, b), qb = 2 * Dot(a, b), qc = Dot(a, a) - r * r;
    if (qa < 1e-12) {
      if (qc > 0) return std::numeric_limits<double>::infinity();
    } else {
      const double disc = qb * qb - 4 * qa * qc;
      if (disc < 0) return std::numeric_limits<double>::infinity();
      const double s = std::sqrt(disc);
      lo = std::max(lo, (-qb - s) / (2 * qa)), hi = std::min(hi, (-qb + s) / (2 * qa));
    }
    return lo <= hi ? lo : std::numeric_limits<double>::infinity();
  }
};

// Rodrigues' turn about the unit direction n through the origin.
V3 Turn(V3 p, V3 n, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return p * c + Cross(n, p) * s + n * (Dot(n, p) * (1 - c));
}

// The poses of a sampled move as the engine defines them: the tip linear, the
// axis linear then normalised, then a turn about the X axis (through centre)
// by the share of the angle reached.
std::vector<Posed> Poses(const CsPose_t& from, const CsPose_t& to, double turnRad, V3 centre, int count) {
  std::vector<Posed> out;
  for (int k = 0; k < count; ++k) {
    const double t = static_cast<double>(k) / (count - 1);
    Posed p{Of(from.tip) * (1 - t) + Of(to.tip) * t, Unit(Of(from.axis) * (1 - t) + Of(to.axis) * t)};
    if (turnRad != 0) {
      p.tip = centre + Turn(p.tip - centre, {1, 0, 0}, turnRad * t);
      p.axis = Turn(p.axis, {1, 0, 0}, turnRad * t);
    }
    out.push_back(p);
  }
  return out;
}

// The engine's sample count for a move, from its travel bound, doubled.
int JudgePoses(const CsPose_t& from, const CsPose_t& to, double reach, double lineReach, double turnRad,
               double voxel) {
  const double theta = std::acos(std::clamp(Dot(Unit(Of(from.axis)), Unit(Of(to.axis))), -1.0, 1.0));
  const V3 d = Of(to.tip) - Of(from.tip);
  const double travel = std::sqrt(Dot(d, d)) + reach * 2 * std::tan(theta / 2) + lineReach * std::fabs(turnRad);
  return 2 * static_cast<int>(std::ceil(travel / (kCsSampleTravel * voxel))) + 1;
}

struct Estimate {
  double value = 0, se = 0;
};

// Stratified Monte-Carlo over a box of a parameter space: n strata per
// axis, two uniform points in each; weight is the volume a stratum stands
// for, inside(u) whether the point of parameters u counts.
Estimate Stratified(const double lo[3], const double hi[3], const int n[3], double weight,
                    const std::function<bool(const double*)>& inside) {
  std::mt19937_64 rng(20261216);
  std::uniform_real_distribution<double> unit(0, 1);
  Estimate e;
  double var = 0;
  for (int i = 0; i < n[0]; ++i) {
    for (int j = 0; j < n[1]; ++j) {
      for (int k = 0; k < n[2]; ++k) {
        const int cell[3] = {i, j, k};
        int hits[2] = {0, 0};
        for (int s = 0; s < 2; ++s) {
          double u[3];
          for (int a = 0; a < 3; ++a) u[a] = lo[a] + (hi[a] - lo[a]) * (cell[a] + unit(rng)) / n[a];
          hits[s] = inside(u) ? 1 : 0;
        }
        e.value += weight * (hits[0] + hits[1]) / 2.0;
        // The stratum's sample variance (two points) over its two points.
        const double d = hits[0] - hits[1];
        var += weight * weight * (d * d / 2) / 2;
      }
    }
  }
  e.se = std::sqrt(var);
  return e;
}

// The stock's cells across: 500 at full depth; under the sanitizers, which
// run these judges at a share, 250.
int32_t Cells() { return testsupport::FullJudges() ? 500 : 250; }

// Strata about h apart over a length.
int Strata(double length, double h) { return std::max(1, static_cast<int>(std::ceil(length / h))); }

// The stratum size: the estimate's three standard errors stay below 0.3
// percent of these cuts at full depth; the sanitizer build samples coarser
// and adds its larger error to the bound all the same.
double StratumSize() { return testsupport::FullJudges() ? 0.07 : 0.14; }

// Heights over a grid of nodes against the lower of the uncut top and the
// lowest posed tool over each: within a voxel of the expected heights at the
// node and at the eight points a voxel round it (a wall the grid resolves only
// to a voxel may stand anywhere among them).
void ExpectHeights(CsStock_t* stock, const Flat& tool, const std::vector<Posed>& poses, double x0, double x1,
                   double y0, double y1) {
  const double voxel = CsStockVoxel(stock);
  auto expected = [&](double x, double y) {
    double z = kTop;
    for (const Posed& p : poses) z = std::min(z, tool.Lowest(p, x, y));
    return z;
  };
  const int n = 12, stride = testsupport::JudgeStride();
  int judged = 0;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; j += (i % stride == 0 ? 1 : n)) {
      const double x = x0 + (x1 - x0) * i / n, y = y0 + (y1 - y0) * j / n;
      double lo = expected(x, y), hi = lo;
      for (int k = 0; k < 8; ++k) {
        const double a = k * M_PI / 4;
        const double z = expected(x + voxel * std::cos(a), y + voxel * std::sin(a));
        lo = std::min(lo, z), hi = std::max(hi, z);
      }
      double got = 0;
      ASSERT_EQ(CsStockTopHeight(stock, x, y, &got), ERR_OK);
      EXPECT_GE(got, lo - voxel) << x << ", " << y;
      EXPECT_LE(got, hi + voxel) << x << ", " << y;
      ++judged;
    }
  }
  EXPECT_GT(judged, n);
}

// The tilted pass: a flat end of radius 1.5 tilted 20 degrees towards +X,
// its tip 0.3 under the top, drawn along Y across the whole block. Across the
// move its sweep is the 2r x h rectangle of the tool's section; the removed
// volume is that rectangle under the top times the block's depth in Y. The
// tip's higher edge stays over the top, so the cut has no overhang.
TEST(CsCutAxes, TiltedFlatPassRemovesTheClippedSectionAndLeavesTheTiltedFloor) {
  const Flat tool{1.5, 6};
  const double tilt = 20 * M_PI / 180;
  const V3 w{std::sin(tilt), 0, std::cos(tilt)}, u{std::cos(tilt), 0, -std::sin(tilt)};
  const V3 tip{5, 0, kTop - 0.3};
  ASSERT_GT(tip.z + tool.r * std::sin(tilt), kTop);
  // The section's corners in (x, z), clipped by z <= top (one half-plane).
  const V3 corners[4] = {tip + u * tool.r, tip + u * tool.r + w * tool.h, tip - u * tool.r + w * tool.h,
                         tip - u * tool.r};
  std::vector<V3> clipped;
  for (int k = 0; k < 4; ++k) {
    const V3 a = corners[k], b = corners[(k + 1) % 4];
    if (a.z <= kTop) clipped.push_back(a);
    if ((a.z <= kTop) != (b.z <= kTop)) clipped.push_back(a + (b - a) * ((kTop - a.z) / (b.z - a.z)));
  }
  double area = 0;
  for (size_t k = 0; k < clipped.size(); ++k) {
    const V3 a = clipped[k], b = clipped[(k + 1) % clipped.size()];
    area += a.x * b.z - b.x * a.z;
  }
  const double exact = std::fabs(area) / 2 * kSide;

  csfix::StockPtr stock = csfix::BoxStock(Box_t{{0, 0, 0}, {kSide, kSide, kTop}}, Cells());
  csfix::ToolPtr cutter = csfix::ProfileTool(csfix::FlatProfile(tool.r, tool.h));
  ASSERT_NE(stock, nullptr);
  ASSERT_NE(cutter, nullptr);
  const double before = Volume(stock.get());
  const CsPose_t from{To(V3{tip.x, -2, tip.z}), To(w), 0}, to{To(V3{tip.x, kSide + 2, tip.z}), To(w), 0};
  ASSERT_EQ(CsCutLinearTilted(stock.get(), cutter.get(), &from, &to), ERR_OK);
  EXPECT_NEAR(before - Volume(stock.get()), exact, 0.01 * exact);
  ExpectHeights(stock.get(), tool, Poses(from, to, 0, {}, 2801), 2.5, 7.5, 1, 9);
}

// The swinging pass: a flat end of radius 1.5 whose axis swings from 15
// degrees one side of vertical to 15 the other, in the plane across the
// move, its tip 0.35 under the top, along Y across the block.
TEST(CsCutAxes, SwingingFlatPassRemovesTheSweptSolidAndLeavesItsFloor) {
  const Flat tool{1.5, 2};
  const double swing = 15 * M_PI / 180, depth = 0.35, xc = 5;
  const CsPose_t from{{xc, -2, kTop - depth}, {-std::sin(swing), 0, std::cos(swing)}, 0};
  const CsPose_t to{{xc, kSide + 2, kTop - depth}, {std::sin(swing), 0, std::cos(swing)}, 0};
  csfix::StockPtr stock = csfix::BoxStock(Box_t{{0, 0, 0}, {kSide, kSide, kTop}}, Cells());
  csfix::ToolPtr cutter = csfix::ProfileTool(csfix::FlatProfile(tool.r, tool.h));
  ASSERT_NE(stock, nullptr);
  ASSERT_NE(cutter, nullptr);
  const double voxel = CsStockVoxel(stock.get());
  const double reach = std::hypot(tool.r, tool.h);
  const std::vector<Posed> poses = Poses(from, to, 0, {}, JudgePoses(from, to, reach, 0, 0, voxel));
  const double before = Volume(stock.get());
  ASSERT_EQ(CsCutSampled(stock.get(), cutter.get(), &from, &to, nullptr), ERR_OK);
  const double removed = before - Volume(stock.get());

  // The poses that can hold a point lie within reach of it in Y.
  const double y0 = from.tip.y, dy = (to.tip.y - y0) / (static_cast<double>(poses.size()) - 1);
  auto inside = [&](const double* p) {
    const V3 q{p[0], p[1], p[2]};
    const int k0 = std::max(0, static_cast<int>(std::floor((q.y - reach - y0) / dy)));
    const int k1 = std::min(static_cast<int>(poses.size()) - 1, static_cast<int>(std::ceil((q.y + reach - y0) / dy)));
    for (int k = k0; k <= k1; ++k) {
      if (tool.Contains(poses[static_cast<size_t>(k)], q)) return true;
    }
    return false;
  };
  const double h = StratumSize();
  const double lo[3] = {xc - 2, 0, kTop - 0.8}, hi[3] = {xc + 2, kSide, kTop};
  const int n[3] = {Strata(4, h), Strata(kSide, h), Strata(0.8, h)};
  const Estimate e = Stratified(lo, hi, n, 4 * kSide * 0.8 / (n[0] * n[1] * n[2]), inside);
  if (testsupport::FullJudges()) {
    EXPECT_LT(3 * e.se, 0.003 * e.value);
  }
  EXPECT_NEAR(removed, e.value, 0.01 * e.value + 3 * e.se);
  ExpectHeights(stock.get(), tool, poses, 2.5, 7.5, 1, 9);
}

// A 64-sided prism of radius 4 along X, 10 long.
std::vector<Vec3_t> Cylinder(double radius, int sides) {
  std::vector<Vec3_t> soup;
  for (int k = 0; k < sides; ++k) {
    const double a0 = 2 * M_PI * k / sides, a1 = 2 * M_PI * (k + 1) / sides;
    const Vec3_t p0{0, radius * std::cos(a0), radius * std::sin(a0)}, p1{0, radius * std::cos(a1), radius * std::sin(a1)};
    const Vec3_t q0{kSide, p0.y, p0.z}, q1{kSide, p1.y, p1.z};
    soup.insert(soup.end(), {p0, p1, q1, p0, q1, q0});
    soup.insert(soup.end(), {Vec3_t{0, 0, 0}, p1, p0, Vec3_t{kSide, 0, 0}, q0, q1});
  }
  return soup;
}

// A 4-axis move: a flat end of radius 1.5 standing radially on a cylinder
// stock, 0.6 deep, turned a quarter round the X axis while its tip runs
// from x 3 to 7 (a helical groove). Sampled in the cylinder's coordinates:
// uniform in r^2, the angle and x is uniform in volume.
TEST(CsCutAxes, TurnedFlatMoveRoundACylinderRemovesTheHelicalGroove) {
  const Flat tool{1.5, 3};
  const double rc = 4, depth = 0.6;
  const int sides = 64;
  const std::vector<Vec3_t> soup = Cylinder(rc, sides);
  CsStock_t* made = nullptr;
  ASSERT_EQ(CsStockFromSoup(soup.data(), static_cast<int32_t>(soup.size() / 3), Cells(), &made), ERR_OK);
  csfix::StockPtr stock(made);
  csfix::ToolPtr cutter = csfix::ProfileTool(csfix::FlatProfile(tool.r, tool.h));
  ASSERT_NE(cutter, nullptr);
  const double voxel = CsStockVoxel(stock.get());
  const CsPose_t from{{3, 0, rc - depth}, {0, 0, 1}, 0}, to{{7, 0, rc - depth}, {0, 0, 1}, 0};
  const CsTurn_t turn{{0, 0, 0}, {1, 0, 0}, 90};
  const double reach = std::hypot(tool.r, tool.h), turnRad = M_PI / 2;
  const std::vector<Posed> poses =
      Poses(from, to, turnRad, {0, 0, 0}, JudgePoses(from, to, reach, rc + reach, turnRad, voxel));
  const double before = Volume(stock.get());
  ASSERT_EQ(CsCutSampled(stock.get(), cutter.get(), &from, &to, &turn), ERR_OK);
  const double removed = before - Volume(stock.get());

  const double apothem = rc * std::cos(M_PI / sides), step = 2 * M_PI / sides;
  // A tool point at radius at least r0 from the axis lies within this angle
  // of the tip's.
  const double r0 = rc - depth - 0.05;
  const double window = std::asin(std::min(1.0, (tool.r + 0.05) / r0)) + 0.02;
  auto inside = [&](const double* u) {
    const double r = std::sqrt(u[0]), phi = u[1];
    // The prism: the side under the point's angle.
    const double facet = (std::floor(phi / step) + 0.5) * step;
    if (r * std::cos(phi - facet) > apothem) return false;
    const V3 q{u[2], r * std::cos(phi), r * std::sin(phi)};
    const double tip0 = M_PI / 2;  // the tip's angle at the start, on +z
    const int last = static_cast<int>(poses.size()) - 1;
    // And the tool, square to X, reaches r either side of its tip's x.
    const double run = to.tip.x - from.tip.x;
    const double t0 = std::max((phi - window - tip0) / turnRad, (q.x - tool.r - from.tip.x) / run);
    const double t1 = std::min((phi + window - tip0) / turnRad, (q.x + tool.r - from.tip.x) / run);
    const int k0 = std::max(0, static_cast<int>(std::floor(t0 * last)));
    const int k1 = std::min(last, static_cast<int>(std::ceil(t1 * last)));
    for (int k = k0; k <= k1; ++k) {
      if (tool.Contains(poses[static_cast<size_t>(k)], q)) return true;
    }
    return false;
  };
  const double h = StratumSize();
  const double lo[3] = {r0 * r0, M_PI / 2 - window - 0.05, 3 - tool.r - 0.1};
  const double hi[3] = {rc * rc, M_PI + window + 0.05, 7 + tool.r + 0.1};
  const int n[3] = {Strata(rc - r0, h), Strata((hi[1] - lo[1]) * rc, h), Strata(hi[2] - lo[2], h)};
  const double weight = 0.5 * (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]) / (n[0] * n[1] * n[2]);
  const Estimate e = Stratified(lo, hi, n, weight, inside);
  if (testsupport::FullJudges()) {
    EXPECT_LT(3 * e.se, 0.003 * e.value);
  }
  EXPECT_NEAR(removed, e.value, 0.01 * e.value + 3 * e.se);
}

// The sampled cut gives the same tree whatever the thread count.
TEST(CsCutAxes, SampledCutDoesNotDependOnTheThreadCount) {
  csfix::ToolPtr cutter = csfix::ProfileTool(csfix::BallProfile(1, 4));
  ASSERT_NE(cutter, nullptr);
  const CsPose_t from{{2, 2, kTop - 0.5}, {-0.3, 0, 1}, 0}, to{{8, 7, kTop - 0.8}, {0.2, 0.4, 1}, 0};
  const CsTurn_t turn{{5, 5, 0}, {0, 0, 1}, 20};
  std::vector<csfix::StockPtr> stocks;
  for (int threads : {1, 3, 0}) {
    ASSERT_EQ(CsSetThreadCount(threads), ERR_OK);
    stocks.push_back(csfix::BoxStock(Box_t{{0, 0, 0}, {kSide, kSide, kTop}}, 100));
    ASSERT_NE(stocks.back(), nullptr);
    EXPECT_EQ(CsCutSampled(stocks.back().get(), cutter.get(), &from, &to, &turn), ERR_OK);
  }
  ASSERT_EQ(CsSetThreadCount(0), ERR_OK);
  EXPECT_TRUE(CsStockSameGrid(stocks[0].get(), stocks[1].get()));
  EXPECT_TRUE(CsStockSameGrid(stocks[0].get(), stocks[2].get()));
  EXPECT_LT(Volume(stocks[0].get()), kSide * kSide * kTop - 1);
}

// Moves the sampled cut refuses with ERR_BAD_ARG, the stock unchanged.
TEST(CsCutAxes, SampledCutRefusesDegenerateAndUnboundedMoves) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CsPose_t good{{5, 5, 2}, {0, 0, 1}, 0};
  const CsTurn_t quarter{{0, 5, 0}, {1, 0, 0}, 90};
  struct Bad {
    const char* name;
    CsPose_t from, to;
    CsTurn_t turn;
    bool turned;
  };
  const Bad cases[] = {
      {"ZeroAxis", {{5, 5, 2}, {0, 0, 0}, 0}, good, {}, false},
      {"NaNAxis", good, {{5, 6, 2}, {nan, 0, 1}, 0}, {}, false},
      {"OppositeAxes", good, {{5, 6, 2}, {0, 0, -1}, 0}, {}, false},
      {"NearlyOppositeAxes", good, {{5, 6, 2}, {1e-9, 0, -1}, 0}, {}, false},
      {"NaNTip", good, {{nan, 6, 2}, {0, 0, 1}, 0}, {}, false},
      {"TurnOfABillionDegrees", good, good, {{0, 5, 0}, {1, 0, 0}, 1e9}, true},
      {"TurnWithoutDirection", good, good, {{0, 5, 0}, {0, 0, 0}, 90}, true},
      {"TurnOfNaN", good, good, {{0, 5, 0}, {1, 0, 0}, nan}, true},
      {"MoreThanAMillionSamples", good, {{5, 5 + 1e5, 2}, {0, 0, 1}, 0}, {}, false},
  };
  csfix::StockPtr stock = csfix::BoxStock(Box_t{{0, 0, 0}, {kSide, kSide, kTop}}, 100);
  csfix::ToolPtr cutter = csfix::ProfileTool(csfix::FlatProfile(1, 4));
  ASSERT_NE(stock, nullptr);
  ASSERT_NE(cutter, nullptr);
  CsStock_t* copy = nullptr;
  ASSERT_EQ(CsStockCopy(stock.get(), &copy), ERR_OK);
  csfix::StockPtr kept(copy);
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CsCutSampled(stock.get(), cutter.get(), &c.from, &c.to, c.turned ? &c.turn : nullptr), ERR_BAD_ARG);
  }
  EXPECT_EQ(CsCutSampled(nullptr, cutter.get(), &good, &good, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(CsCutSampled(stock.get(), nullptr, &good, &good, nullptr), ERR_BAD_ARG);
  EXPECT_TRUE(CsStockSameGrid(stock.get(), kept.get()));
  // The same quarter turn at a sane size is taken.
  EXPECT_EQ(CsCutSampled(stock.get(), cutter.get(), &good, &good, &quarter), ERR_OK);
}

}  // namespace

// Turning on the lathe against exact answers: a square bar faced and turned
// to a stepped shaft by smooth cuts, its volume by Pappus over the shaft's
// outline (computed here, not by the engine) and its radius along the axis
// by top-height rays; a threading pass with a spindle angle, whose groove
// bottom read at several angles round the axis follows a helix of the feed
// per revolution; the lathes, inserts and angles the cut must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "cutsim/CsLathe.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/internal/CsCheck.h"
#include "tests/support/cs_fixtures.h"
#include "tests/support/cs_turning.h"

namespace {

// A square bar 20 mm long along X, 10 mm across: voxels of 0.25 mm.
const Box_t kBar{{-10, -5, -5}, {10, 5, 5}};
constexpr int32_t kCells = 80;

// Volume of the solid swept by revolving a closed (axial, radius) outline
// about the axis: Pappus, 2 pi times the area times its centroid's radius,
// from the shoelace sums.
double PappusVolume(const std::vector<double>& outline) {
  const size_t n = outline.size() / 2;
  double area2 = 0, moment6 = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    const double xi = outline[2 * i], yi = outline[2 * i + 1], xj = outline[2 * j], yj = outline[2 * j + 1];
    const double c = xi * yj - xj * yi;
    area2 += c;
    moment6 += (yi + yj) * c;  // 6 * area * centroid radius
  }
  const double area = area2 / 2, centroid = moment6 / (3 * area2);
  return std::fabs(2 * M_PI * area * centroid);
}

TEST(CsLatheTest, SmoothCutsTurnAndFaceAStepShaftToItsRevolvedOutline) {
  csfix::StockPtr bar = csfix::BoxStock(kBar, kCells);
  csfix::LathePtr lathe = csfix::LatheAlongX();
  csfix::ToolPtr insert = csfix::SquareInsert(2, 8);
  ASSERT_TRUE(bar && lathe && insert);
  const double voxel = CsStockVoxel(bar.get());
  // Rough to radius 4.5 along the whole bar, step down to 3 from x = 4, and
  // face the end at x = 9 with the insert running past the centre.
  ASSERT_EQ(csfix::Turn(bar.get(), lathe.get(), insert.get(), -13, 4.5, 12, 4.5), ERR_OK);
  ASSERT_EQ(csfix::Turn(bar.get(), lathe.get(), insert.get(), 12, 3, 4, 3), ERR_OK);
  ASSERT_EQ(csfix::Turn(bar.get(), lathe.get(), insert.get(), 9, 6, 9, -1), ERR_OK);

  const std::vector<double> outline{-10, 0, 9, 0, 9, 3, 4, 3, 4, 4.5, -10, 4.5};
  const double exact = PappusVolume(outline);
  EXPECT_NEAR(exact, M_PI * (4.5 * 4.5 * 14 + 3 * 3 * 5), 1e-9);
  // The surface's area times a tenth of a voxel: a turned face misplaced by
  // that much on average moves the volume beyond it.
  const double area = 2 * M_PI * (4.5 * 14 + 3 * 5) + M_PI * 4.5 * 4.5 + M_PI * 3 * 3;
  EXPECT_NEAR(csfix::Volume(bar.get()), exact, 0.1 * voxel * area);

  // The radius along the axis, away from the steps and ends by a voxel.
  for (double x = -9.5; x <= 8.5; x += 0.25) {
    if (std::fabs(x - 4) < voxel || std::fabs(x + 10) < voxel) continue;
    double z = 0;
    ASSERT_EQ(CsStockTopHeight(bar.get(), x, 0, &z), ERR_OK);
    EXPECT_NEAR(z, x < 4 ? 4.5 : 3, voxel) << "x " << x;
  }
  // Past the faced end the ray meets nothing.
  double z = 0;
  ASSERT_EQ(CsStockTopHeight(bar.get(), 9.5, 0, &z), ERR_OK);
  EXPECT_EQ(z, kBar.min[2]);
  // The turned stock is round: rays off the centre line read the circle.
  for (double y : {-3.0, -1.5, 2.0, 4.0}) {
    ASSERT_EQ(CsStockTopHeight(bar.get(), -5, y, &z), ERR_OK);
    EXPECT_NEAR(z, std::sqrt(4.5 * 4.5 - y * y), voxel) << "y " << y;
  }
}

// The groove centres met along X by rays over (x, y) that cross the turned
// radius - depth / 2 at the angle psi (right-hand about +X from +Z).
std::vector<double> GrooveCentres(CsStock_t* s, double psiDeg, double radius, double x0, double x1, double step) {
  const double psi = psiDeg * M_PI / 180;
  const double y = -radius * std::sin(psi);
  std::vector<double> centres;
  double start = std::numeric_limits<double>::quiet_NaN();
  for (double x = x0; x <= x1; x += step) {
    double z = 0;
    if (CsStockTopHeight(s, x, y, &z) != ERR_OK) return {};
    const bool in = std::hypot(y, z) < radius;
    if (in && std::isnan(start)) start = x;
    if (!in && !std::isnan(start)) {
      centres.push_back((start + x - step) / 2);
      start = std::numeric_limits<double>::quiet_NaN();
    }
  }
  return centres;
}

TEST(CsLatheTest, ThreadingPassWithASpindleAngleCutsAHelixOfTheFeedPerTurn) {
  csfix::StockPtr bar = csfix::BoxStock(kBar, kCells);
  csfix::LathePtr lathe = csfix::LatheAlongX();
  csfix::ToolPtr rough = csfix::SquareInsert(2, 8);
  // A 60 degree vee whose tip is the reference point.
  const double flank = 0.9 * std::tan(M_PI / 6);
  csfix::ToolPtr vee = csfix::InsertTool({0, 0, flank, 0.9, -flank, 0.9}, -0.1, 0.1);
  ASSERT_TRUE(bar && lathe && rough && vee);
  const double voxel = CsStockVoxel(bar.get());
  ASSERT_EQ(csfix::Turn(bar.get(), lathe.get(), rough.get(), -13, 4.5, 12, 4.5), ERR_OK);

  const double pitch = 2, depth = 0.8, a0 = -6, a1 = 2;
  const double turns = 360 * (a1 - a0) / pitch;
  ASSERT_EQ(csfix::Turn(bar.get(), lathe.get(), vee.get(), a0, 4.5 - depth, a1, 4.5 - depth, &turns), ERR_OK);
  double spindle = -1;
  ASSERT_EQ(CsLatheSpindleAngle(lathe.get(), &spindle), ERR_OK);
  EXPECT_NEAR(spindle, 0, 1e-9);

  // The spindle turning the stock by theta brings the insert to the stock's
  // angle -theta: the groove at angle psi lies at a0 - pitch psi / 360 plus
  // whole pitches. Rays from above read the angles up to 60 degrees from
  // the top; beyond, they graze the flanks.
  const double half = 4.5 - depth / 2;
  for (double psi : {0.0, 30.0, 60.0, -45.0, -60.0}) {
    const std::vector<double> centres = GrooveCentres(bar.get(), psi, half, -4.5, 0.5, 0.02);
    ASSERT_GE(centres.size(), 2u) << "psi " << psi;
    for (size_t k = 0; k < centres.size(); ++k) {
      const double expected = a0 - pitch * psi / 360;
      const double turnsOff = (centres[k] - expected) / pitch;
      EXPECT_NEAR(turnsOff, std::round(turnsOff), voxel / pitch) << "psi " << psi << " centre " << centres[k];
      if (k > 0) {
        EXPECT_NEAR(centres[k] - centres[k - 1], pitch, voxel) << "psi " << psi;
      }
    }
  }
  // Beyond the pass the shaft keeps its turned radius.
  double z = 0;
  ASSERT_EQ(CsStockTopHeight(bar.get(), -8, 0, &z), ERR_OK);
  EXPECT_NEAR(z, 4.5, voxel);
}

TEST(CsLatheTest, LathesInsertsAndSpindleAnglesThatMakeNoSenseAreRefusedAndChangeNothing) {
  const Vec3_t o{0, 0, 0}, x{1, 0, 0}, z{0, 0, 1}, zero{0, 0, 0}, nan{std::nan(""), 0, 0};
  const struct {
    Vec3_t axial, radial;
  } badLathes[] = {{zero, z}, {nan, z}, {x, nan}, {x, zero}, {x, {2, 0, 0}}, {x, {-1, 0, 1e-12}}};
  for (const auto& c : badLathes) {
    CsLathe_t* l = nullptr;
    EXPECT_EQ(CsLatheCreate(&o, &c.axial, &c.radial, &l), ERR_BAD_ARG);
    EXPECT_EQ(l, nullptr);
  }
  // A radial direction with an axial part is made square to the axis.
  const Vec3_t slanted{1, 0, 1};
  CsLathe_t* l = nullptr;
  ASSERT_EQ(CsLatheCreate(&o, &x, &slanted, &l), ERR_OK);
  CsLatheFree(&l);
  EXPECT_EQ(l, nullptr);

  const struct {
    std::vector<double> corners;
    double low, high;
  } badInserts[] = {
      {{0, 0, 1, 0, 1, 1, 0, 1}, 0, 0},                     // no depth
      {{0, 0, 1, 0, 1, 1, 0, 1}, 0.5, -0.5},                // depth the wrong way
      {{0, 0, 1, 1, 1, 0, 0, 1}, -1, 1},                    // a bow tie crosses itself
      {{0, 0, 1, 1, 2, 2}, -1, 1},                          // no area
      {{0, 0, 1, 0}, -1, 1},                                // two corners
      {{0, 0, 1, 0, std::nan(""), 1}, -1, 1},               // not a number
      {{0, 0, 1, 0, 1, 1, 0, 1}, -1, HUGE_VAL},             // depth beyond the limit
      {{0, 0, 2, 0, 2, 2, 1, 0, 0, 2}, -1, 1},              // a corner touching a side
  };
  for (const auto& c : badInserts) {
    const CsInsert_t insert{c.corners.data(), static_cast<int32_t>(c.corners.size() / 2), c.low, c.high};
    CsTool_t* t = nullptr;
    EXPECT_EQ(CsToolFromInsert(&insert, &t), ERR_BAD_ARG);
    EXPECT_EQ(t, nullptr);
  }
  CsTool_t* t = nullptr;
  EXPECT_EQ(CsToolFromInsert(nullptr, &t), ERR_BAD_ARG);

  csfix::StockPtr bar = csfix::BoxStock(kBar, 40);
  csfix::LathePtr lathe = csfix::LatheAlongX();
  csfix::ToolPtr insert = csfix::SquareInsert(1, 4);
  csfix::ToolPtr mill = csfix::ProfileTool(csfix::FlatProfile(1, 5));
  ASSERT_TRUE(bar && lathe && insert && mill);
  CsStock_t* before = nullptr;
  ASSERT_EQ(CsStockCopy(bar.get(), &before), ERR_OK);
  csfix::StockPtr kept(before);
  const double nanDeg = std::nan(""), huge = 1e9, inf = HUGE_VAL;
  EXPECT_EQ(csfix::Turn(bar.get(), lathe.get(), insert.get(), 0, 3, 1, 3, &nanDeg), ERR_BAD_ARG);
  EXPECT_EQ(csfix::Turn(bar.get(), lathe.get(), insert.get(), 0, 3, 1, 3, &huge), ERR_BAD_ARG);
  EXPECT_EQ(csfix::Turn(bar.get(), lathe.get(), insert.get(), 0, 3, 1, 3, &inf), ERR_BAD_ARG);
  EXPECT_EQ(csfix::Turn(bar.get(), lathe.get(), insert.get(), 0, std::nan(""), 1, 3), ERR_BAD_ARG);
  EXPECT_EQ(csfix::Turn(bar.get(), lathe.get(), mill.get(), 0, 3, 1, 3), ERR_BAD_ARG);  // not an insert
  EXPECT_EQ(csfix::Turn(bar.get(), nullptr, insert.get(), 0, 3, 1, 3), ERR_BAD_ARG);
  const CsPose_t p0 = csfix::Vertical(0, 0, 0), p1 = csfix::Vertical(1, 0, 0);
  EXPECT_EQ(CsCutLinear(bar.get(), insert.get(), &p0, &p1), ERR_BAD_ARG);  // an insert turns only
  EXPECT_EQ(CsCutSampled(bar.get(), insert.get(), &p0, &p1, nullptr), ERR_BAD_ARG);
  EXPECT_TRUE(CsStockSameGrid(bar.get(), kept.get()));
  double spindle = -1;
  ASSERT_EQ(CsLatheSpindleAngle(lathe.get(), &spindle), ERR_OK);
  EXPECT_EQ(spindle, 0);
}

}  // namespace

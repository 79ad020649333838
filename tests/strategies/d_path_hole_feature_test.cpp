// The drilling points of a hole feature's placements, and the placements
// put in drilling order, against the nearest-neighbour order written out
// over the bare positions (tests/support/hole_patterns.h) on the patterns
// users drill: jittered grids, scatters, exact grids and stacked positions
// whose distances tie, clusters far apart.
#include "strategies/DPathHoleFeature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "base/array.h"
#include "base/geomath.h"
#include "strategies/DPath.h"
#include "tests/support/hole_patterns.h"
#include "tests/support/judge_depth.h"

namespace {

using holepattern::GreedyFromCorner;
using holepattern::HoleAt;
using holepattern::kCounterbore;

// Owns the array a call hands out and frees it at scope end, so a failed ASSERT does not leak it.
// The pointer is public because the calls under test write to it through its address.
struct DrillPoints {
  Array_t* a = nullptr;
  ~DrillPoints() { ArrayFree(a); }
  const DPathHole_t& At(int i) const { return *static_cast<const DPathHole_t*>(ArrayAt(a, i)); }
};

// The position is the transposed axes times the stored origin. With identity axes that is the
// origin itself; with tilted axes the two differ, so the origin alone must not be used as a
// position.
Vec3_t PositionOf(const MachFeaturePlacement* p) { return geo::MulTransposed(p->frame.axes, p->frame.origin); }

TEST(HoleFeatureDrillPoints, OneRecordPerPlacementAtItsPosition) {
  // A unit vector, since 0.36 + 0.64 = 1.
  const Vec3_t leaning{0.6, 0, 0.8};
  for (const Vec3_t* axis : {static_cast<const Vec3_t*>(nullptr), &leaning}) {
    SCOPED_TRACE(axis == nullptr ? "identity placements" : "tilted placements");
    // The third position repeats the first: each placement must still get a record of its own, so
    // the count stays 3.
    const std::vector<Vec3_t> at = {{10, 20, 0}, {-5, 7, 3}, {10, 20, 0}};
    auto hole = HoleAt(kCounterbore, at, axis);
    ASSERT_NE(hole, nullptr);
    DrillPoints points;
    ASSERT_EQ(HoleFeatureGetDrillPoints(hole.get(), &points.a), ERR_OK);
    ASSERT_EQ(ArrayCount(points.a), 3);
    for (int i = 0; i < 3; ++i) {
      const DPathHole_t& h = points.At(i);
      // The position M^T o: on a tilted placement the stored origin is elsewhere.
      EXPECT_NEAR(h.point.x, at[i].x, 1e-12);
      EXPECT_NEAR(h.point.y, at[i].y, 1e-12);
      EXPECT_NEAR(h.point.z, at[i].z, 1e-12);
      EXPECT_EQ(h.pointCopy.x, h.point.x);
      EXPECT_EQ(h.pointCopy.y, h.point.y);
      EXPECT_EQ(h.pointCopy.z, h.point.z);
      EXPECT_EQ(h.rowFoot.x, 0);
      EXPECT_EQ(h.rowFoot.y, 0);
      EXPECT_EQ(h.rowFoot.z, 0);
      EXPECT_EQ(h.rowCoordinate, DBL_MAX);
      EXPECT_EQ(h.rowPosition, DBL_MAX);
      EXPECT_EQ(h.visited, 0);
      EXPECT_EQ(h.placement, hole->placements[i]);
    }
    if (axis != nullptr) {
      // Guards the test itself: if the tilted fixture stored its origin at the position, a plain
      // copy of the origin would pass the checks above.
      const Vec3_t& o = hole->placements[1]->frame.origin;
      EXPECT_GT(std::fabs(o.x - at[1].x) + std::fabs(o.z - at[1].z), 1.0);
    }
  }
}

TEST(HoleFeatureDrillPoints, NothingWithoutPlacementsOrWithAPositionThatIsNoNumber) {
  auto empty = HoleAt(kCounterbore, {});
  DrillPoints points;
  // If the call left this value alone, the destructor would hand ArrayFree an address that is no
  // array.
  points.a = reinterpret_cast<Array_t*>(&points);  // must be overwritten
  EXPECT_EQ(HoleFeatureGetDrillPoints(empty.get(), &points.a), ERR_FAILED);
  EXPECT_EQ(points.a, nullptr);
  EXPECT_EQ(HoleFeatureGetDrillPoints(nullptr, &points.a), ERR_BAD_ARG);
  EXPECT_EQ(HoleFeatureGetDrillPoints(empty.get(), nullptr), ERR_BAD_ARG);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The bad position comes second, after a good one, so a list begun with the first hole must not
  // reach the caller either.
  auto broken = HoleAt(kCounterbore, {{0, 0, 0}, {nan, 1, 0}});
  EXPECT_EQ(HoleFeatureGetDrillPoints(broken.get(), &points.a), ERR_BAD_ARG);
  EXPECT_EQ(points.a, nullptr);
  // Ordering it fails the same way and leaves the list as it was.
  const std::vector<MachFeaturePlacement*> before = broken->placements;
  EXPECT_EQ(HoleFeatureOrderPlacements(broken.get()), ERR_BAD_ARG);
  EXPECT_EQ(broken->placements, before);
}

TEST(HoleFeatureOrder, OnePlacementKeepsItsPlaceWithANewSerialId) {
  auto hole = HoleAt(kCounterbore, {{3, 4, 0}});
  MachFeaturePlacement* only = hole->placements[0];
  const int32_t serial = hole->serialId;
  ASSERT_EQ(HoleFeatureOrderPlacements(hole.get()), ERR_OK);
  ASSERT_EQ(hole->placements.size(), 1u);
  EXPECT_EQ(hole->placements[0], only);
  EXPECT_EQ(only->owner, hole.get());
  EXPECT_NE(hole->serialId, serial);
  // Without placements there is nothing to do, and nothing changes.
  auto empty = HoleAt(kCounterbore, {});
  const int32_t emptySerial = empty->serialId;
  EXPECT_EQ(HoleFeatureOrderPlacements(empty.get()), ERR_OK);
  EXPECT_EQ(empty->serialId, emptySerial);
  EXPECT_EQ(HoleFeatureOrderPlacements(nullptr), ERR_BAD_ARG);
}

// The ordering test picks a pattern by casting k % 6, so the number of enumerators and that 6 must
// change together.
enum class Pattern { JitteredGrid, Scatter, ExactGrid, Stacked, Clusters, Tilted };

// Gives n positions or fewer. The grids are sized by rounding up and then cut: n = 10 gives side 3
// and (10 + 3 - 1) / 3 = 4, and whatever exceeds 10 is dropped by the resize. Tilted uses the same
// positions as the jittered grid; the caller supplies the tilt.
std::vector<Vec3_t> PatternPositions(Pattern pattern, int n, std::mt19937* rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int side = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(n))));
  std::vector<Vec3_t> out;
  switch (pattern) {
    case Pattern::JitteredGrid:
    case Pattern::Tilted:
      out = holepattern::JitteredGrid(side, (n + side - 1) / side, 10, 10, 12, 2.5, 0, (*rng)());
      break;
    case Pattern::ExactGrid:  // every distance ties with others
      out = holepattern::JitteredGrid(side, (n + side - 1) / side, 0, 0, 10, 0, 0, 0);
      break;
    case Pattern::Scatter:
      // Braces evaluate their items left to right, so x is drawn before y and a seed gives the
      // same points again.
      for (int i = 0; i < n; ++i) out.push_back(Vec3_t{300 * unit(*rng), 200 * unit(*rng), 0});
      break;
    case Pattern::Stacked:  // a few positions, each given several times
      for (int i = 0; i < n; ++i) {
        // The draw lies below 1, so k is 0 to 3 and there are at most four positions, for example
        // (60, 5) for k = 3. Larger n must therefore repeat some of them.
        const int k = static_cast<int>(unit(*rng) * 4);
        out.push_back(Vec3_t{20.0 * k, 5.0 * (k % 2), 0});
      }
      break;
    case Pattern::Clusters:
      for (int i = 0; i < n; ++i) {
        // Centres lie at x 0, 1000 or 2000 and y 0 or -500, with points spread over 5, so the jump
        // between clusters dwarfs the steps within one.
        const double cx = 1000.0 * static_cast<int>(unit(*rng) * 3), cy = -500.0 * static_cast<int>(unit(*rng) * 2);
        out.push_back(Vec3_t{cx + 5 * unit(*rng), cy + 5 * unit(*rng), 0});
      }
      break;
  }
  out.resize(std::min(out.size(), static_cast<size_t>(n)));
  return out;
}

TEST(HoleFeatureOrder, AgreesWithTheNearestNeighbourOrderOverThePositions) {
  std::mt19937 rng(19142);
  const Vec3_t leaning{0.3, -0.2, 0.9};
  const int cases = testsupport::JudgeCases(120, 12);
  for (int k = 0; k < cases; ++k) {
    const Pattern pattern = static_cast<Pattern>(k % 6);
    // Runs from 1 to 80, so the list is never empty but may hold a single placement.
    const int n = 1 + static_cast<int>(rng() % 80);
    const std::vector<Vec3_t> at = PatternPositions(pattern, n, &rng);
    auto hole = HoleAt(kCounterbore, at, pattern == Pattern::Tilted ? &leaning : nullptr);
    ASSERT_NE(hole, nullptr);
    const std::vector<MachFeaturePlacement*> before = hole->placements;
    // Read back from the placements, not taken from the input: a tilt can change the last bits,
    // and on near ties that could give the reference another order.
    std::vector<Vec3_t> positions;
    for (const MachFeaturePlacement* p : before) positions.push_back(PositionOf(p));
    const std::vector<size_t> want = GreedyFromCorner(positions);
    const int32_t serial = hole->serialId;
    ASSERT_EQ(HoleFeatureOrderPlacements(hole.get()), ERR_OK);
    ASSERT_EQ(hole->placements.size(), before.size()) << "case " << k;
    for (size_t i = 0; i < want.size(); ++i) {
      // Compares pointers, not positions, so two placements stacked on one spot must also come out
      // in the expected order.
      EXPECT_EQ(hole->placements[i], before[want[i]]) << "case " << k << " pattern " << static_cast<int>(pattern)
                                                      << " at " << i;
    }
    // With the sizes already equal, a full set of distinct pointers shows that none was lost or
    // doubled.
    EXPECT_EQ(std::set<MachFeaturePlacement*>(hole->placements.begin(), hole->placements.end()).size(),
              before.size());
    EXPECT_NE(hole->serialId, serial);
  }
}

TEST(HoleFeatureOrder, TwentyThousandPlacementsAreAllKeptInOrder) {
  std::mt19937 rng(20000);
  const int n = testsupport::JudgeCases(20000, 2500);
  const std::vector<Vec3_t> at = PatternPositions(Pattern::Scatter, n, &rng);
  auto hole = HoleAt(kCounterbore, at);
  ASSERT_NE(hole, nullptr);
  const std::vector<MachFeaturePlacement*> before = hole->placements;
  ASSERT_EQ(HoleFeatureOrderPlacements(hole.get()), ERR_OK);
  const std::vector<size_t> want = GreedyFromCorner(at);
  ASSERT_EQ(hole->placements.size(), before.size());
  // Mismatches are counted so that one early slip, which shifts what follows, gives a single
  // failure and not thousands.
  size_t differ = 0;
  for (size_t i = 0; i < want.size(); ++i) differ += hole->placements[i] != before[want[i]] ? 1 : 0;
  EXPECT_EQ(differ, 0u);
}

}  // namespace

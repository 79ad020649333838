// The filters that clean a projected pass: raising to a floor and cutting at
// a ceiling, dropping check-mesh stretches, thinning within a distance, and
// the look-ups of valid and kept positions. The thinning is judged against
// a literal, quadratic statement of its rule on generated passes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <algorithm>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "position/Tpos.h"
#include "strategies/Path3Axis.h"
#include "tests/support/judge_depth.h"
#include "tests/support/simplify_reference.h"

namespace {

// Owns one array of positions for the length of a test. Copying is deleted because two rows
// holding the same pointer would both free it in their destructors.
struct FilterRow {
  Array_t* a = nullptr;
  // The check here is an EXPECT because the fatal ASSERT macros contain a return statement, which
  // a constructor does not allow.
  FilterRow() { EXPECT_EQ(ArrayCreate(static_cast<int>(sizeof(TposResult_t)), 8, 64, &a), ERR_OK); }
  ~FilterRow() { ArrayFree(a); }
  FilterRow(const FilterRow&) = delete;
  FilterRow& operator=(const FilterRow&) = delete;
  int Count() const { return ArrayCount(a); }
  // Returns a reference into the array's own storage, so a test can alter a stored position
  // through it. Take it afresh after a call that may insert or remove positions, since an index
  // can then mean another position.
  TposResult_t& operator[](int i) { return *static_cast<TposResult_t*>(ArrayAt(a, i)); }
  // A failing ASSERT in here returns from Add alone, and the calling test goes on. Count checks in
  // the tests catch a row that came out short.
  void Add(double x, double y, double z, bool valid = true, const void* element = nullptr, int16_t kind = 0) {
    TposResult_t r;
    // Fields not assigned below, such as contactNormal, start at zero instead of holding stack
    // garbage that a filter might read.
    std::memset(&r, 0, sizeof(r));
    // The path point has no height: z goes into the tool and contact positions, while the path
    // point stays in the plane z = 0.
    r.pathPoint = Vec3_t{x, y, 0.0};
    r.toolPosition = Vec3_t{x, y, z};
    r.contactPoint = Vec3_t{x, y, z};
    r.status = TPOS_STATUS_POINT;
    r.flags = valid ? TPOS_F_VALID : 0u;
    r.contactElement = element;
    r.contactKind = kind;
    ASSERT_EQ(ArrayAdd(&r, a), ERR_OK);
  }
  // Copies the positions out, so the result stays usable after the row and its array are gone,
  // which ToolSimplify relies on.
  std::vector<Vec3_t> Points() {
    std::vector<Vec3_t> out;
    for (int i = 0; i < Count(); ++i) out.push_back((*this)[i].toolPosition);
    return out;
  }
};

bool FilterValid(const TposResult_t& r) { return (r.flags & TPOS_F_VALID) != 0; }

// ---- floor and ceiling ----

TEST(Path3AxisFilterHeights, RaiseInsertsOneInterpolatedPositionPerCrossing) {
  // An inserted position is valid when both ends of its segment are; one invalid end is enough to
  // make it invalid.
  struct Row {
    bool v0, v1;
    bool insertedValid;
  } rows[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const Row& row : rows) {
    FilterRow p;
    p.Add(0.0, 0.0, 0.0, row.v0);
    p.Add(4.0, 2.0, 4.0, row.v1);
    ASSERT_EQ(Path3AxisRaisePositionsToHeight(1.0, p.a), ERR_OK);
    ASSERT_EQ(p.Count(), 3);
    // The segment climbs from 0 to 4, so the floor at 1 is met a quarter of the way along: x =
    // 0.25 * 4 = 1 and y = 0.25 * 2 = 0.5.
    EXPECT_DOUBLE_EQ(p[1].toolPosition.x, 1.0);
    EXPECT_DOUBLE_EQ(p[1].toolPosition.y, 0.5);
    EXPECT_EQ(p[1].toolPosition.z, 1.0);
    EXPECT_EQ(FilterValid(p[1]), row.insertedValid);
    EXPECT_EQ(p[0].toolPosition.z, 1.0);  // raised to the floor
    EXPECT_EQ(p[2].toolPosition.z, 4.0);
    EXPECT_EQ(FilterValid(p[0]), row.v0);
  }
}

TEST(Path3AxisFilterHeights, RaiseOnAPassCrossingTwiceAndAtTheSlack) {
  FilterRow p;
  p.Add(0.0, 0.0, 3.0);
  p.Add(1.0, 0.0, -1.0);
  p.Add(2.0, 0.0, 3.0);
  p.Add(3.0, 0.0, 2.0 - 1e-14);  // exactly at the crossing height: no split
  p.Add(4.0, 0.0, 2.0);
  ASSERT_EQ(Path3AxisRaisePositionsToHeight(2.0, p.a), ERR_OK);
  const std::vector<Vec3_t> got = p.Points();
  ASSERT_EQ(got.size(), 7u);
  // The dip from 3 to -1 meets height 2 after a quarter of the step, at x 0.25, and the climb back
  // meets it after three quarters, at x 1.75. That turns five positions into seven.
  const double xs[] = {0.0, 0.25, 1.0, 1.75, 2.0, 3.0, 4.0};
  // The height 1e-14 under the floor is expected back unchanged, so a shortfall that small is
  // neither raised nor split.
  const double zs[] = {3.0, 2.0, 2.0, 2.0, 3.0, 2.0 - 1e-14, 2.0};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_DOUBLE_EQ(got[i].x, xs[i]) << i;
    EXPECT_EQ(got[i].z, zs[i]) << i;
  }
}

TEST(Path3AxisFilterHeights, CutInsertsAtTheCeilingAndInvalidatesAboveItsMargin) {
  FilterRow p;
  p.Add(0.0, 0.0, 0.0);
  p.Add(2.0, 0.0, 2.0);
  p.Add(3.0, 0.0, 1.0 + 0.5e-6);
  p.Add(4.0, 0.0, 1.0 + 2e-6);
  ASSERT_EQ(Path3AxisCutPositionsAboveHeight(1.0, p.a), ERR_OK);
  // crossings: 0->2 rising at x 1, 2->1+0.5e-6 falling, nothing after
  ASSERT_EQ(p.Count(), 5);
  EXPECT_DOUBLE_EQ(p[1].toolPosition.x, 1.0);
  EXPECT_EQ(p[1].toolPosition.z, 1.0);
  // The inserted position stays valid although its upper neighbour ends up invalid, so the usable
  // path reaches right up to the ceiling.
  EXPECT_TRUE(FilterValid(p[1]));
  EXPECT_FALSE(FilterValid(p[2]));  // at 2, above the ceiling
  EXPECT_TRUE(FilterValid(p[3]));   // within the margin
  EXPECT_FALSE(FilterValid(p[4]));  // beyond the margin
  EXPECT_TRUE(FilterValid(p[0]));
}

TEST(Path3AxisFilterHeights, BadHeightsAndShortArraysLoseNothing) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL};
  for (double z : bad) {
    FilterRow p;
    p.Add(0.0, 0.0, 0.0);
    p.Add(1.0, 0.0, 5.0);
    EXPECT_EQ(Path3AxisRaisePositionsToHeight(z, p.a), ERR_BAD_ARG);
    EXPECT_EQ(Path3AxisCutPositionsAboveHeight(z, p.a), ERR_BAD_ARG);
    // A refused height must leave the row as it was: no insertion, no raised height and no cleared
    // valid flag. The second position, at 5, would be the first to show a cut.
    ASSERT_EQ(p.Count(), 2);
    EXPECT_EQ(p[0].toolPosition.z, 0.0);
    EXPECT_TRUE(FilterValid(p[1]));
  }
  EXPECT_EQ(Path3AxisRaisePositionsToHeight(0.0, nullptr), ERR_BAD_ARG);
  FilterRow empty;
  EXPECT_EQ(Path3AxisRaisePositionsToHeight(0.0, empty.a), ERR_OK);
  EXPECT_EQ(Path3AxisCutPositionsAboveHeight(0.0, empty.a), ERR_OK);
  EXPECT_EQ(empty.Count(), 0);
  FilterRow one;
  // A single position has no segment to split, yet it must still be lifted to the floor.
  one.Add(0.0, 0.0, -3.0);
  EXPECT_EQ(Path3AxisRaisePositionsToHeight(0.0, one.a), ERR_OK);
  ASSERT_EQ(one.Count(), 1);
  EXPECT_EQ(one[0].toolPosition.z, 0.0);
}

TEST(Path3AxisFilterHeights, NoInsertionGetsANonFiniteCoordinate) {
  // An invalid position far up, one dropped to the lowest double, a NaN and
  // two heights closer than the slack.
  FilterRow p;
  p.Add(0.0, 0.0, kTposNoContact, false);
  p.Add(1.0, 0.0, -DBL_MAX, false);
  p.Add(2.0, 0.0, std::numeric_limits<double>::quiet_NaN(), false);
  // These two heights lie 0.8e-14 apart on either side of the slack. Interpolating between them
  // would divide by a difference that is mostly rounding, so no position is inserted here.
  p.Add(3.0, 0.0, 1.0 - 0.6e-14);
  p.Add(4.0, 0.0, 1.0 - 1.4e-14);
  p.Add(5.0, 0.0, kTposNoContact, false);
  ASSERT_EQ(Path3AxisRaisePositionsToHeight(1.0, p.a), ERR_OK);
  for (int i = 0; i < p.Count(); ++i) {
    EXPECT_TRUE(std::isfinite(p[i].toolPosition.x)) << i;
    EXPECT_TRUE(std::isfinite(p[i].toolPosition.y)) << i;
    // An invalid position may keep a height that is not finite, as the NaN one does. A valid one
    // may not.
    EXPECT_FALSE(FilterValid(p[i]) && !std::isfinite(p[i].toolPosition.z)) << i;
  }
  // Only the last pair crosses with a usable difference: one insertion.
  ASSERT_EQ(p.Count(), 7);
  EXPECT_EQ(p[1].toolPosition.z, 1.0);  // the lowest double raised to the floor
  EXPECT_TRUE(std::isnan(p[2].toolPosition.z));
  EXPECT_EQ(p[4].toolPosition.z, 1.0);  // below the floor by 1.4e-14
  // This is the inserted position, between the valid one at index 4 and the invalid last one. It
  // lies exactly on the floor and is invalid because one of its ends is.
  EXPECT_EQ(p[5].toolPosition.z, 1.0);
  EXPECT_FALSE(FilterValid(p[5]));
}

TEST(Path3AxisFilterHeights, AMillionPositionsWithAThousandCrossings) {
  // Blocks of a thousand positions, low and high in turn; under the
  // sanitizers an eighth of the thousand blocks.
  const int blocks = testsupport::JudgeCases(1000);
  FilterRow p;
  ASSERT_EQ(ArrayReserve(p.a, blocks * 1000), ERR_OK);
  for (int i = 0; i < blocks * 1000; ++i) p.Add(i * 1e-3, 0.0, ((i / 1000) % 2) == 0 ? 0.0 : 2.0);
  ASSERT_EQ(Path3AxisCutPositionsAboveHeight(1.0, p.a), ERR_OK);
  // Each border between two blocks gains one position at height 1. With 1000 blocks that is
  // 1,000,000 + 999.
  ASSERT_EQ(p.Count(), blocks * 1000 + (blocks - 1));
  ASSERT_EQ(Path3AxisRaisePositionsToHeight(0.5, p.a), ERR_OK);
  // After the cut a border reads 0, 1, 2 or the reverse. The floor at 0.5 crosses only the part
  // between 0 and 1, so each border gains exactly one more position: 1,001,998 for 1000 blocks.
  ASSERT_EQ(p.Count(), blocks * 1000 + 2 * (blocks - 1));
  for (int i = 0; i < p.Count(); ++i) {
    ASSERT_GE(p[i].toolPosition.z, 0.5);
    // Validity has to follow height in both directions: low blocks and inserted positions stay
    // valid, high blocks at 2 do not. Raising afterwards must not bring back a position that the
    // cut made invalid.
    ASSERT_EQ(FilterValid(p[i]), p[i].toolPosition.z <= 1.0 + 1e-6) << i;
  }
}

// ---- thinning ----

std::vector<Vec3_t> ToolSimplify(double distance, const std::vector<Vec3_t>& pts) {
  FilterRow p;
  for (const Vec3_t& q : pts) p.Add(q.x, q.y, q.z);
  Path3AxisSimplifyPositions(distance, p.a);
  return p.Points();
}

// Compares exactly, without a tolerance, because thinning selects input points and computes no new
// ones. NaN never equals itself, so a pass containing one cannot be compared with this helper.
void ExpectSameKept(const std::vector<Vec3_t>& want, const std::vector<Vec3_t>& got, const char* what) {
  ASSERT_EQ(want.size(), got.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(want[i].x, got[i].x) << what << " " << i;
    ASSERT_EQ(want[i].y, got[i].y) << what << " " << i;
    ASSERT_EQ(want[i].z, got[i].z) << what << " " << i;
  }
}

TEST(Path3AxisFilterSimplify, ShortArraysAndEndsAreKept) {
  for (int n = 0; n <= 2; ++n) {
    FilterRow p;
    for (int i = 0; i < n; ++i) p.Add(i, 0.0, 0.0);
    // The distance is far larger than the whole pass, so a rule that did not protect the ends
    // would remove them here.
    Path3AxisSimplifyPositions(10.0, p.a);
    EXPECT_EQ(p.Count(), n);
  }
  FilterRow line;
  for (int i = 0; i < 50; ++i) line.Add(i * 0.1, 0.0, 0.0);
  Path3AxisSimplifyPositions(1e-6, line.a);
  // The 50 collinear positions from 0 to 4.9 reduce to the two ends.
  ASSERT_EQ(line.Count(), 2);
  EXPECT_EQ(line[0].toolPosition.x, 0.0);
  EXPECT_DOUBLE_EQ(line[1].toolPosition.x, 4.9);
}

TEST(Path3AxisFilterSimplify, KeptSetEqualsTheLiteralRuleOnRandomPasses) {
  // The seed is fixed, so a failing case comes back on the next run.
  std::mt19937 rng(116);
  std::uniform_real_distribution<double> step(-1.0, 1.0);
  const int cases = testsupport::JudgeCases(1000);
  for (int c = 0; c < cases; ++c) {
    // Lengths run from 3 to 62; three is the shortest pass with an inner position that can be
    // dropped.
    const int n = 3 + static_cast<int>(rng() % 60);
    std::vector<Vec3_t> pts;
    Vec3_t q{0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i) {
      pts.push_back(q);
      // The x step lies between 0 and 1, so the pass never runs backwards in x, while y and z
      // wander both ways.
      q.x += 0.5 + 0.5 * step(rng);
      q.y += 0.2 * step(rng);
      q.z += 0.3 * step(rng);
    }
    // Draws the exponent evenly between -3 and 0, so distances from 0.001 to 1 are covered with
    // equal weight per decade and both light and heavy thinning occur.
    const double distance = std::pow(10.0, -3.0 + 3.0 * (0.5 + 0.5 * step(rng)));
    ExpectSameKept(ref::LiteralSimplify(distance, pts), ToolSimplify(distance, pts), "random");
  }
}

// Builds passes whose detail falls between the tested distances. The fine zigzag is 0.02 wide, so
// it is coarse against 0.01 and negligible against 0.1; the coarse one swings by 0.3 over a period
// of 40 samples.
std::vector<Vec3_t> ShapedPass(int shape, int n) {
  std::vector<Vec3_t> pts;
  for (int i = 0; i < n; ++i) {
    const double s = i * 0.05;
    switch (shape) {
      case 0: pts.push_back(Vec3_t{s * 0.8, s * 0.6, 2.0 + 0.1 * s}); break;           // straight, sloped
      case 1: pts.push_back(Vec3_t{s, (i % 2) * 0.02, 0.0}); break;                   // fine zigzag
      case 2: pts.push_back(Vec3_t{s, 0.3 * std::fabs(std::fmod(s, 2.0) - 1.0), 0.5}); break;  // coarse zigzag
      // A rising arc of radius 10 that turns 0.005 radians per sample. For 600 samples that is
      // just under 3 radians, less than half a turn, so x keeps falling and no point repeats.
      default: pts.push_back(Vec3_t{10.0 * std::cos(s * 0.1), 10.0 * std::sin(s * 0.1), s * 0.01}); break;
    }
  }
  return pts;
}

TEST(Path3AxisFilterSimplify, KeptSetEqualsTheLiteralRuleOnShapedPassesAndDropsStayNearTheChord) {
  const double distances[] = {1e-3, 1e-2, 0.1, 1.0};
  for (int shape = 0; shape < 4; ++shape)
    for (double distance : distances) {
      const std::vector<Vec3_t> pts = ShapedPass(shape, 600);
      const std::vector<Vec3_t> got = ToolSimplify(distance, pts);
      ExpectSameKept(ref::LiteralSimplify(distance, pts), got, "shaped");
      // Every dropped position lies within the distance of the chord between
      // its kept neighbours.
      size_t k = 0;
      for (size_t i = 0; i < pts.size(); ++i) {
        // Matching by exact coordinates is unambiguous because every shape has a different x at
        // each sample.
        if (k < got.size() && pts[i].x == got[k].x && pts[i].y == got[k].y && pts[i].z == got[k].z) {
          ++k;
          continue;
        }
        // Fails if the first position was dropped, since nothing kept precedes it then. The next
        // line does the same for the last position.
        ASSERT_GT(k, 0u);
        ASSERT_LT(k, got.size());
        const double d = ref::SimplifySegmentDistance(pts[i], got[k - 1], got[k]);
        EXPECT_LE(d, distance) << shape << " " << i;
      }
      // All kept positions were met in input order, so the filter neither reordered nor invented
      // any.
      EXPECT_EQ(k, got.size());
    }
}

TEST(Path3AxisFilterSimplify, NonFiniteDistancesAndPointsRemoveNothingUnsafe) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), -1.0, 0.0};
  for (double distance : bad) {
    // The zigzag has no three consecutive points in line, so a wrong treatment of a useless
    // distance would show up as a different kept set.
    std::vector<Vec3_t> pts = ShapedPass(1, 20);
    const std::vector<Vec3_t> got = ToolSimplify(distance, pts);
    ExpectSameKept(ref::LiteralSimplify(distance, pts), got, "bad distance");
  }
  std::vector<Vec3_t> pts = ShapedPass(0, 20);
  // The NaN sits inside a straight run, where a finite point would be thinned away.
  pts[7].z = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Vec3_t> got = ToolSimplify(0.01, pts);
  const std::vector<Vec3_t> want = ref::LiteralSimplify(0.01, pts);
  ASSERT_EQ(got.size(), want.size());
  bool keptNaN = false;
  for (size_t i = 0; i < got.size(); ++i) {
    // Only x is compared, because the NaN height would fail an equality check even when both sides
    // kept the same position.
    EXPECT_EQ(got[i].x, want[i].x) << i;
    keptNaN = keptNaN || std::isnan(got[i].z);
  }
  EXPECT_TRUE(keptNaN);  // the NaN position is kept, not smoothed over
}

// ---- check-mesh drop ----

TEST(Path3AxisFilterCheckMesh, TripleRulesAtBothEnds) {
  // The two triangles differ in the check flag alone, so that flag decides which contacts count as
  // check-mesh contacts.
  MeshTriangle_t check{};
  check.flags = MESH_F_CHECK;
  MeshTriangle_t part{};
  // Each row: validity and check-mesh contact of each position, then which
  // positions are dropped.
  struct Row {
    const char* valid;
    const char* onCheck;
    const char* dropped;
  } rows[] = {
      {"111", "111", "111"}, {"111", "110", "100"}, {"111", "011", "001"}, {"111", "101", "000"},
      {"110", "110", "110"}, {"011", "011", "011"}, {"101", "101", "000"}, {"111", "010", "000"},
      {"11", "11", "00"},    {"1111", "1111", "1111"}, {"1011", "1011", "0011"}, {"1101", "1101", "1100"},
      {"11111", "11011", "10001"}, {"10111", "10111", "00111"},
  };
  for (const Row& row : rows) {
    FilterRow p;
    const int n = static_cast<int>(std::strlen(row.valid));
    for (int i = 0; i < n; ++i)
      p.Add(i, 0.0, 1.0, row.valid[i] == '1', row.onCheck[i] == '1' ? &check : &part, TPOS_CONTACT_FACE);
    p[0].flags |= 0x2;  // a stale mark is cleared
    Path3AxisDropCheckMeshPositions(0.0, p.a);
    // Dropping does not shorten the array. A dropped position keeps its place, loses its valid
    // flag and gets the lowest double as its height.
    ASSERT_EQ(p.Count(), n);
    for (int i = 0; i < n; ++i) {
      const bool dropped = row.dropped[i] == '1';
      SCOPED_TRACE(std::string(row.valid) + "/" + row.onCheck + " at " + std::to_string(i));
      // The mark must be gone from every position on return, also in the two-position row where
      // nothing is dropped.
      EXPECT_EQ(p[i].flags & 0x2u, 0u);
      if (dropped) {
        EXPECT_FALSE(FilterValid(p[i]));
        EXPECT_EQ(p[i].toolPosition.z, -DBL_MAX);
      } else {
        EXPECT_EQ(FilterValid(p[i]), row.valid[i] == '1');
        EXPECT_EQ(p[i].toolPosition.z, 1.0);
      }
    }
  }
  Path3AxisDropCheckMeshPositions(0.0, nullptr);
}

// ---- look-ups ----

TEST(Path3AxisFilterLookups, ValidAndKeptPositions) {
  FilterRow none;
  none.Add(0, 0, 0, false);
  none.Add(1, 0, 0, false);
  // Starts as a non-null pointer that is never dereferenced, so the null found below proves that
  // the look-up wrote its output on failure.
  TposResult_t* at = reinterpret_cast<TposResult_t*>(&none);
  EXPECT_EQ(Path3AxisFirstValidPosition(none.a, &at), 0);
  EXPECT_EQ(at, nullptr);
  EXPECT_EQ(Path3AxisLastValidPosition(none.a, &at), 0);
  TposResult_t copy;
  // Fills the copy with a non-zero pattern, so the comparison below shows that a failed look-up
  // clears the whole struct instead of leaving old bytes.
  std::memset(&copy, 0x5a, sizeof(copy));
  EXPECT_EQ(Path3AxisFirstValidPositionCopy(none.a, &copy), 0);
  const TposResult_t zero{};
  EXPECT_EQ(std::memcmp(&copy, &zero, sizeof(copy)), 0);

  FilterRow some;
  some.Add(0, 0, 0, false);
  some.Add(1, 0, 0, true);
  some.Add(2, 0, 0, true);
  some.Add(3, 0, 0, false);
  ASSERT_EQ(Path3AxisFirstValidPosition(some.a, &at), 1);
  // The look-up hands out the address of the stored position itself, unlike the Copy variants,
  // which fill the caller's struct.
  EXPECT_EQ(at, &some[1]);
  ASSERT_EQ(Path3AxisLastValidPosition(some.a, &at), 1);
  EXPECT_EQ(at, &some[2]);
  ASSERT_EQ(Path3AxisLastValidPositionCopy(some.a, &copy), 1);
  EXPECT_EQ(copy.toolPosition.x, 2.0);
  ASSERT_EQ(Path3AxisFirstValidPositionCopy(some.a, &copy), 1);
  EXPECT_EQ(copy.toolPosition.x, 1.0);

  // Both positions keep their valid flag and change only in status. The look-up below must
  // therefore go by status: it skips these two and returns 0 and 3, which are invalid but kept.
  some[1].status = -1;
  some[2].status = -1;
  struct Row {
    int32_t from, want;
  } rows[] = {{-1, 0}, {0, 3}, {1, 3}, {3, -1}, {7, -1}, {-5, 0}};
  for (const Row& row : rows) {
    int32_t out = 99;
    Path3AxisNextKeptPosition(some.a, row.from, &out);
    EXPECT_EQ(out, row.want) << row.from;
  }
  int32_t out = 99;
  Path3AxisNextKeptPosition(nullptr, 0, &out);
  EXPECT_EQ(out, -1);
}

TEST(Path3AxisFilterLookups, PatternCodesOnAllInputs) {
  struct Row {
    int32_t a, b;
    bool writes;
    // For a first value of 0 or 1 the code is twice that value, plus one when the second is not 0;
    // the flag is 1 when the second is 0 or 1. So 1 and 5 give code 3 and flag 0. With any other
    // first value in the table, both outputs stay untouched.
    int32_t code, flag;
  } rows[] = {{0, 0, true, 0, 1}, {0, 1, true, 1, 1}, {0, 2, true, 1, 0}, {0, -1, true, 1, 0},
              {1, 0, true, 2, 1}, {1, 1, true, 3, 1}, {1, 5, true, 3, 0}, {2, 1, false, 0, 0},
              {-1, 0, false, 0, 0}};
  for (const Row& row : rows) {
    // -77 is not among the expected results, so an output that was not written can be told from
    // one that was.
    int32_t code = -77, flag = -77;
    Path3AxisPatternCodes(row.a, row.b, &code, &flag);
    if (row.writes) {
      EXPECT_EQ(code, row.code) << row.a << "," << row.b;
      EXPECT_EQ(flag, row.flag) << row.a << "," << row.b;
    } else {
      EXPECT_EQ(code, -77);
      EXPECT_EQ(flag, -77);
    }
  }
}

TEST(Path3AxisFilterLookups, FillPositionGapsByPathLength) {
  FilterRow p;
  p.Add(0, 0, 1.0, false);  // a leading gap stays open
  p.Add(1, 0, 2.0, true);
  p.Add(2, 0, 9.0, false);
  p.Add(4, 0, 9.0, false);
  p.Add(5, 0, 6.0, true);
  p.Add(6, 0, 9.0, false);  // a trailing gap stays open
  p[1].contactNormal = Vec3_t{0.0, 0.0, 1.0};
  p[4].contactNormal = Vec3_t{1.0, 0.0, 0.0};
  p[2].toolPosition.x = 77.0;  // the tool XY comes from the path point
  // The gap lies between x 1 and x 5, a path length of 4. The position at x 2 is 1/4 along and
  // gets 2 + 0.25 * 4 = 3; the one at x 4 is 3/4 along and gets 5. Sharing by index would give
  // thirds instead.
  Path3AxisFillPositionGaps(p.a);
  EXPECT_FALSE(FilterValid(p[0]));
  EXPECT_FALSE(FilterValid(p[5]));
  ASSERT_TRUE(FilterValid(p[2]) && FilterValid(p[3]));
  EXPECT_EQ(p[2].toolPosition.x, 2.0);
  EXPECT_DOUBLE_EQ(p[2].toolPosition.z, 3.0);   // a quarter of the way from 2 to 6
  EXPECT_DOUBLE_EQ(p[3].toolPosition.z, 5.0);   // three quarters
  // Normals are blended linearly with the same fractions and not brought back to unit length; a
  // normalised blend would give about 0.316 here.
  EXPECT_DOUBLE_EQ(p[2].contactNormal.x, 0.25);
  EXPECT_DOUBLE_EQ(p[3].contactNormal.z, 0.25);

  // All path points coincide, so a fraction of the path length would be zero divided by zero. The
  // expected height is (1 + 4) / 2 = 2.5.
  FilterRow still;  // zero path length: the mean of the two ends
  still.Add(3, 3, 1.0, true);
  still.Add(3, 3, 9.0, false);
  still.Add(3, 3, 4.0, true);
  Path3AxisFillPositionGaps(still.a);
  ASSERT_TRUE(FilterValid(still[1]));
  EXPECT_DOUBLE_EQ(still[1].toolPosition.z, 2.5);
  Path3AxisFillPositionGaps(nullptr);
}

TEST(Path3AxisFilterLookups, BoxInAFrameTurnedThirtyDegrees) {
  const double c = std::cos(kPi / 6.0), sn = std::sin(kPi / 6.0);
  CvFrame_t frame{};
  frame.origin = Vec3_t{1.0, 2.0, 7.0};
  const Vec3_t x{c, sn, 0.0}, y{-sn, c, 0.0};
  ASSERT_EQ(Mat3FromXYAxes(&x, &y, &frame.axes), ERR_OK);
  const Box_t box{{1.0, 2.0, -3.0}, {5.0, 4.0, 9.0}};
  Box_t out{};
  ASSERT_EQ(Path3AxisBoxInFrameXY(&box, &frame, &out), ERR_OK);
  // Corners relative to the origin: (0,0), (4,0), (0,2), (4,2).
  const double us[] = {0.0, 4.0 * c, 2.0 * sn, 4.0 * c + 2.0 * sn};
  const double vs[] = {0.0, -4.0 * sn, 2.0 * c, -4.0 * sn + 2.0 * c};
  EXPECT_DOUBLE_EQ(out.min[0], *std::min_element(us, us + 4));
  EXPECT_DOUBLE_EQ(out.max[0], *std::max_element(us, us + 4));
  EXPECT_NEAR(out.min[1], *std::min_element(vs, vs + 4), 1e-15);
  EXPECT_DOUBLE_EQ(out.max[1], *std::max_element(vs, vs + 4));
  // The height is not transformed: the frame's origin at 7 plays no part, and both z limits take
  // the lower z of the input box, so the result is flat.
  EXPECT_EQ(out.min[2], -3.0);
  EXPECT_EQ(out.max[2], -3.0);
  EXPECT_EQ(Path3AxisBoxInFrameXY(nullptr, &frame, &out), ERR_BAD_ARG);
}

TEST(Path3AxisFilterLookups, FlaggedEdgeChangeOnlyBetweenValidPositionsOnEitherSide) {
  MeshEdge_t flagged{};
  flagged.flags = MESH_F_SILHOUETTE;
  MeshEdge_t plain{};
  MeshTriangle_t face{};
  MeshEdge_t* flaggedList[] = {&flagged};
  MeshVertex_t corner{};
  // A vertex has no silhouette flag set here; it counts as flagged through the edge in its list.
  corner.edgeList = flaggedList;
  corner.edgeListCount = 1;
  // The answer is 1 when both positions are valid and exactly one of them touches something
  // flagged, in either order. A flagged edge next to the corner gives 0, because both sides are
  // flagged and nothing changes.
  struct Row {
    const void* elementA;
    int16_t kindA;
    bool validA;
    const void* elementB;
    int16_t kindB;
    bool validB;
    int32_t want;
  } rows[] = {
      {&flagged, TPOS_CONTACT_EDGE, true, &face, TPOS_CONTACT_FACE, true, 1},
      {&face, TPOS_CONTACT_FACE, true, &flagged, TPOS_CONTACT_EDGE, true, 1},
      {&corner, TPOS_CONTACT_VERTEX, true, &plain, TPOS_CONTACT_EDGE, true, 1},
      {&flagged, TPOS_CONTACT_EDGE, true, &corner, TPOS_CONTACT_VERTEX, true, 0},
      {&plain, TPOS_CONTACT_EDGE, true, &face, TPOS_CONTACT_FACE, true, 0},
      {&flagged, TPOS_CONTACT_EDGE, false, &face, TPOS_CONTACT_FACE, true, 0},
      {&flagged, TPOS_CONTACT_EDGE, true, &face, TPOS_CONTACT_FACE, false, 0},
  };
  for (const Row& row : rows) {
    FilterRow p;
    p.Add(0, 0, 0, row.validA, row.elementA, row.kindA);
    p.Add(1, 0, 0, row.validB, row.elementB, row.kindB);
    EXPECT_EQ(Path3AxisFlaggedEdgeChange(nullptr, &p[0], &p[1]), row.want) << (&row - rows);
  }
  EXPECT_EQ(Path3AxisFlaggedEdgeChange(nullptr, nullptr, nullptr), 0);
}

}  // namespace

namespace {

TEST(Path3AxisFilterSimplify, GapsOfInvalidPositionsStayOpen) {
  // A flat straight pass whose middle was clipped away: thinning the whole
  // row by the rule would drop the collinear invalid positions and join the
  // two runs into one cut across the gap.
  FilterRow p;
  // Ten valid positions, ten invalid and ten valid again, all on one line.
  for (int i = 0; i < 30; ++i) p.Add(i * 0.5, 0.0, 0.0, i < 10 || i >= 20);
  Path3AxisSimplifyPositions(0.01, p.a);
  std::vector<bool> valid;
  for (int i = 0; i < p.Count(); ++i) valid.push_back(FilterValid(p[i]));
  // Each run keeps its two ends; the ten invalid positions stay between them.
  ASSERT_EQ(p.Count(), 14);
  EXPECT_TRUE(valid[0] && valid[1] && valid[12] && valid[13]);
  for (int i = 2; i < 12; ++i) EXPECT_FALSE(valid[i]) << i;
  // The first run ends at original index 9, x 4.5, and the second begins at index 20, x 10, so the
  // positions bordering the gap are kept.
  EXPECT_EQ(p[1].toolPosition.x, 4.5);
  EXPECT_EQ(p[12].toolPosition.x, 10.0);
}

}  // namespace

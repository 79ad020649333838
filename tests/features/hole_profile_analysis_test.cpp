// The hole profile read as steps and levels, the smallest radius between two
// heights (against the smallest radius found by clipping every segment of
// the profile to the band), the comparisons of two holes, merging holes of
// one shape standing in one plane (against what generated pairs were made to
// be), appending a point met on the axis and snapping radii.
#include "features/MachHoleFeature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/bslist.h"
#include "base/error.h"
#include "base/geomath.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "tests/support/hole_patterns.h"
#include "tests/support/judge_depth.h"
#include "trace/trace.h"

namespace {

using holepattern::HoleAt;
using holepattern::kCounterbore;
using holepattern::Profile;
using holepattern::ProfileTrace;

// Ordered comparisons with this value are false and it does not equal itself, which is why the
// checks below go through std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Holds a profile for functions that just read one, and destroys it at the end of the scope. Do
// not copy it: both copies would destroy the same ring. Profiles handed to a hole do not go
// through this type.
struct OwnedProfile {
  Trace_t* t;
  explicit OwnedProfile(const Profile& xz) : t(ProfileTrace(xz)) {}
  ~OwnedProfile() { RingDestroy(&t); }
};

// The failure traces of the hole module while it lives.
class HoleTraces {
 public:
  // Clears the list before the hook goes in, so codes recorded by an earlier instance cannot count
  // towards this test.
  HoleTraces() {
    Codes().clear();
    // The lambda captures nothing and so cannot reach an object; that is why the codes live in a
    // static list. Traces from other sources are dropped.
    ErrorTraceSetHook([](int32_t code, const char* source, int32_t) {
      if (std::string(source) == "src/MachHoleFeature") Codes().push_back(code);
    });
  }
  // Resets the hook to null, not to whatever was set before, so instances must not be nested.
  ~HoleTraces() { ErrorTraceSetHook(nullptr); }
  // One list shared by all instances, created on first use.
  static std::vector<int32_t>& Codes() {
    static std::vector<int32_t> codes;
    return codes;
  }
};

// Reads the radii in ring order. The last node links back to the first, so the loop runs its body
// before testing for the start; a ring without nodes has to return earlier.
std::vector<double> ProfileRadii(const Trace_t* t) {
  std::vector<double> out;
  const RingNode_t* n = t->nodes;
  if (n == nullptr) return out;
  do {
    out.push_back(TraceNodeVertex(n)->x);
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

// Compares exactly, since a step's ends are expected to be the profile's vertices unchanged. The y
// values are not looked at. A failed ASSERT leaves this helper but not the calling test.
void ExpectStep(const HoleStep* step, Vec3_t upper, Vec3_t lower, int32_t index) {
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->upper.x, upper.x);
  EXPECT_EQ(step->upper.z, upper.z);
  EXPECT_EQ(step->lower.x, lower.x);
  EXPECT_EQ(step->lower.z, lower.z);
  EXPECT_EQ(step->index, index);
}

// Four vertices give two steps: the flat shoulder from radius 5 to 3 at height -4 has no height
// and so is no step of its own. It still shows up once among the levels.
TEST(HoleProfileAnalysis, CounterboreStepsLevelsAndStepQueries) {
  auto hole = HoleAt(kCounterbore, {{0, 0, 0}});
  ASSERT_NE(hole, nullptr);
  const HoleStepList steps = CMachHoleFeature::GetSteps(hole->profile);
  ASSERT_EQ(steps.size(), 2u);
  ExpectStep(steps[0].get(), {5, 0, 0}, {5, 0, -4}, 0);
  ExpectStep(steps[1].get(), {3, 0, -4}, {3, 0, -10}, 1);
  EXPECT_EQ(CMachHoleFeature::GetZLevels(hole->profile), (std::vector<double>{0, -4, -10}));

  struct AtDepth {
    double z;
    // Position in the list from GetSteps, which the last lines also use to fetch a step by number.
    int32_t index;  // -1: no step
  };
  // At the shoulder the first step holds it (its margin reaches 1e-7 below).
  for (const AtDepth& c : {AtDepth{-4, 0}, AtDepth{0, 0}, AtDepth{-2, 0}, AtDepth{-7, 1}, AtDepth{-10, 1},
                           AtDepth{-10.5, -1}, AtDepth{1, -1}, AtDepth{kNaN, -1}, AtDepth{HUGE_VAL, -1},
                           AtDepth{-HUGE_VAL, -1}}) {
    SCOPED_TRACE(c.z);
    const std::unique_ptr<HoleStep> step = hole->GetStepAtDepth(c.z);
    if (c.index < 0) {
      EXPECT_EQ(step, nullptr);
    } else {
      ASSERT_NE(step, nullptr);
      EXPECT_EQ(step->index, c.index);
    }
  }
  for (const int32_t index : {0, 1}) ASSERT_NE(hole->GetStep(index), nullptr);
  ExpectStep(hole->GetStep(1).get(), {3, 0, -4}, {3, 0, -10}, 1);
  // Indexes past the end and negative ones, including the extremes of the type, give null.
  for (const int32_t index : {2, -1, INT32_MAX, INT32_MIN}) EXPECT_EQ(hole->GetStep(index), nullptr) << index;
}

// Profiles with flat, repeated, nearly equal or invalid heights. Steps and levels are derived
// separately and with different tolerances, so one profile can give a step without giving a second
// level.
TEST(HoleProfileAnalysis, StepsAndLevelsOfAwkwardProfiles) {
  struct Case {
    const char* name;
    Profile profile;
    std::vector<std::pair<Vec3_t, Vec3_t>> steps;
    // A new level is measured against the last one kept. With a first height that is no number,
    // nothing ever differs from it by more than the tolerance, so that single level is the whole
    // list.
    std::vector<double> levels;  // NaN entries compare as NaN
  };
  // The tolerances show in the close rows: heights 2e-8 apart make a step from 0 to -2e-8 but one
  // level, 0, while 2e-6 apart gives both a step and a second level.
  const Case cases[] = {
      {"one vertex", {{5, 0}}, {}, {0}},
      {"flat", {{5, -2}, {3, -2}}, {}, {-2}},
      {"repeated vertices", {{5, 0}, {5, 0}, {5, -4}, {5, -4}, {3, -4}},
       {{{5, 0, 0}, {5, 0, -4}}}, {0, -4}},
      {"heights 1e-8 apart make no step", {{5, 0}, {4, -1e-8}, {4, -3}}, {{{4, 0, -1e-8}, {4, 0, -3}}}, {0, -3}},
      {"heights 2e-8 apart make a step", {{5, 0}, {4, -2e-8}}, {{{5, 0, 0}, {4, 0, -2e-8}}}, {0}},
      {"levels 2e-6 apart stay apart", {{5, 0}, {5, -2e-6}, {4, -3}},
       {{{5, 0, 0}, {5, 0, -2e-6}}, {{5, 0, -2e-6}, {4, 0, -3}}}, {0, -2e-6, -3}},
      {"a drill point", {{3, 0}, {3, -10}, {0, -11.8}},
       {{{3, 0, 0}, {3, 0, -10}}, {{3, 0, -10}, {0, 0, -11.8}}}, {0, -10, -11.8}},
      // A height that is no number is never more than a tolerance from
      // another: it makes no step and no level after the first.
      {"a height that is no number", {{5, 0}, {5, kNaN}, {3, -4}}, {}, {0, -4}},
      {"the first height no number", {{5, kNaN}, {5, -2}, {3, -4}}, {{{5, 0, -2}, {3, 0, -4}}}, {kNaN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedProfile p(c.profile);
    const HoleStepList steps = CMachHoleFeature::GetSteps(p.t);
    ASSERT_EQ(steps.size(), c.steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
      // Steps are numbered as they are kept, not by vertex: in the 1e-8 row the second segment
      // becomes step 0 because the first was skipped.
      ExpectStep(steps[i].get(), c.steps[i].first, c.steps[i].second, static_cast<int32_t>(i));
    }
    const std::vector<double> levels = CMachHoleFeature::GetZLevels(p.t);
    ASSERT_EQ(levels.size(), c.levels.size());
    for (size_t i = 0; i < levels.size(); ++i) {
      if (std::isnan(c.levels[i])) {
        EXPECT_TRUE(std::isnan(levels[i]));
      } else {
        EXPECT_EQ(levels[i], c.levels[i]);
      }
    }
  }
  // No profile: nothing, and the null traced as a bad argument.
  HoleTraces traces;
  EXPECT_TRUE(CMachHoleFeature::GetSteps(nullptr).empty());
  EXPECT_TRUE(CMachHoleFeature::GetZLevels(nullptr).empty());
  EXPECT_EQ(HoleTraces::Codes(), (std::vector<int32_t>{ERR_BAD_ARG, ERR_BAD_ARG}));
  // These calls come after the codes were compared, so whatever they might trace does not affect
  // that check.
  CMachHoleFeature bare;
  EXPECT_EQ(bare.GetStepAtDepth(-1), nullptr);
  EXPECT_EQ(bare.GetStep(0), nullptr);
}

// A single step from radius 5 at height 0 to radius 3 at height -4 is enough to work out each
// expected value by hand.
TEST(HoleStep, FractionsHeightsAndComparisons) {
  const HoleStep step{{5, 0, 0}, {3, 0, -4}, 0};
  EXPECT_EQ(step.GetDepth(), 4);
  struct AtFraction {
    double t;
    double z;
  };
  // Inside (-1e-7, 1.0000001) the height along the step, outside the lower end's.
  for (const AtFraction& c : {AtFraction{0, 0}, AtFraction{0.25, -1}, AtFraction{1, -4}, AtFraction{-0.5e-7, 2e-7},
                              AtFraction{1.00000005, -4.0000002}, AtFraction{-1e-7, -4}, AtFraction{1.0000001, -4},
                              AtFraction{-3, -4}, AtFraction{7, -4}}) {
    // A fraction t gives height 0 + t * (-4), so 0.25 gives -1. Far outside, the answer is the
    // lower end on both sides: -3 gives -4 and not the upper 0.
    EXPECT_NEAR(step.GetZAtFraction(c.t), c.z, 1e-14) << c.t;
  }
  // The answer is how far down the step the first height lies: -1 is 1 of 4 units down, so 0.25,
  // and -3 gives 0.75. The second height does not scale it.
  EXPECT_EQ(step.GetFraction(-1, -3), 0.25);
  EXPECT_EQ(step.GetFraction(-3, -4), 0.75);
  // The step ends 2 above b = -6 and starts 1 below a = 1: no fraction.
  EXPECT_EQ(step.GetFraction(1, -6), -1);
  EXPECT_EQ(step.GetFraction(0, -2), 0);

  struct Contains {
    double z;
    bool in;
  };
  // The margin reaches 1e-7 beyond each end without including it: 0.5e-7 above the top is inside,
  // 1e-7 is outside.
  for (const Contains& c : {Contains{0, true}, Contains{-4, true}, Contains{0.5e-7, true}, Contains{1e-7, false},
                            Contains{-4 - 0.5e-7, true}, Contains{-4 - 1e-7, false}, Contains{kNaN, false}}) {
    EXPECT_EQ(step.ContainsZ(c.z), c.in) << c.z;
  }
  // The radius changes by 5 - 3 = 2, and a change equal to the tolerance still counts as straight.
  EXPECT_FALSE(step.IsStraight(1.999));
  EXPECT_TRUE(step.IsStraight(2));
  const HoleStep straight{{3, 0, -4}, {3, 0, -10}, 1};
  EXPECT_TRUE(straight.IsStraight(0));

  EXPECT_FALSE(step.IsEqual(nullptr, 1));
  EXPECT_TRUE(step.IsEqual(&step, 0));
  // The upper heights differ by 1e-6, which passes at a tolerance of exactly 1e-6 and fails at
  // 0.9e-6.
  const HoleStep near{{5, 0, 1e-6}, {3, 0, -4}, 3};  // the number is not compared
  EXPECT_TRUE(step.IsEqual(&near, 1e-6));
  EXPECT_FALSE(step.IsEqual(&near, 0.9e-6));
  // The upper ends agree and the lower radius is off by 0.01, so this fails only if the lower end
  // is compared as well.
  const HoleStep lowerMoved{{5, 0, 0}, {3.01, 0, -4}, 0};
  EXPECT_FALSE(step.IsEqual(&lowerMoved, 1e-3));
}

// The two heights may come in either order and may reach beyond the hole. DBL_MAX stands for no
// radius found, so callers must test for it before using the result as a size.
TEST(HoleProfileAnalysis, SmallestRadiusBetweenHeights) {
  auto counterbore = HoleAt(kCounterbore, {{0, 0, 0}});
  auto countersink = HoleAt({{6, 0}, {3, -3}, {3, -10}}, {{0, 0, 0}});
  struct Case {
    const char* name;
    CMachHoleFeature* hole;
    double z1, z2;
    double radius;
  };
  // Taking radii just inside the band decides the shoulder rows: from -4 to -1 the radius 3 that
  // begins at -4 is left out and 5 remains. In the cone the radius is 6 + z, so the band's low
  // end, one tolerance above -2, gives 4 plus that tolerance.
  const Case cases[] = {
      {"across the shoulder", counterbore.get(), -6, -2, 3},
      {"across the shoulder, heights swapped", counterbore.get(), -2, -6, 3},
      {"down to the shoulder", counterbore.get(), -4, -1, 5},
      {"up from the shoulder", counterbore.get(), -10, -4, 3},
      {"a narrow band above the shoulder", counterbore.get(), -2, -2 + 5e-7, 5},
      {"a narrow band below it", counterbore.get(), -7, -7 - 0.5e-6, 3},
      {"above the hole", counterbore.get(), 5, 20, 5},
      {"the whole hole", counterbore.get(), 100, -100, 3},
      // Radii are taken just inside the heights.
      {"in the cone", countersink.get(), -1, -2, 4 + kHoleShapeTolerance},
      {"across the cone's end", countersink.get(), -1, -5, 3},
      {"a height that is no number", counterbore.get(), kNaN, -2, DBL_MAX},
      {"a height without end", counterbore.get(), -HUGE_VAL, -2, DBL_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.hole->GetMinRadiusBetween(c.z1, c.z2), c.radius, 1e-9) << c.name;
  }
  CMachHoleFeature bare;
  EXPECT_EQ(bare.GetMinRadiusBetween(-1, -2), DBL_MAX);
}

// The smallest radius of a profile running downwards between two heights,
// found independently: every segment clipped to the band, the smaller
// radius at the clipped ends.
double ClippedSmallestRadius(const Profile& xz, double lo, double hi) {
  // Stays at DBL_MAX when no segment reaches the band, the same answer the hole gives for no
  // radius.
  double best = DBL_MAX;
  for (size_t i = 0; i + 1 < xz.size(); ++i) {
    const auto [x0, z0] = xz[i];
    const auto [x1, z1] = xz[i + 1];
    const double top = std::max(z0, z1), bottom = std::min(z0, z1);
    // Strict comparisons keep a segment that merely touches the edge of the band.
    if (bottom > hi || top < lo) continue;
    // A shoulder has no height, so interpolating on it would divide by zero. Its smaller end
    // counts instead.
    if (top == bottom) {
      best = std::min(best, std::min(x0, x1));
      continue;
    }
    // The radius is linear along a segment, so its minimum over the clipped piece lies at one of
    // the two clipped ends. For (6, 0) to (3, -3) clipped to -2 and -1 these are 4 and 5, and 4 is
    // kept.
    for (const double z : {std::max(bottom, lo), std::min(top, hi)}) {
      best = std::min(best, x0 + (x1 - x0) * (z - z0) / (z1 - z0));
    }
  }
  return best;
}

TEST(HoleProfileAnalysis, SmallestRadiusAgreesWithTheClippedProfile) {
  // Stepped holes, cones and drill points as users draw them, cut at random
  // heights that miss every vertex by more than the band's margin.
  std::mt19937 rng(15124);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int cases = testsupport::JudgeCases(400);
  for (int k = 0; k < cases; ++k) {
    Profile xz;
    double r = 2 + 8 * unit(rng);
    double z = 0;
    xz.push_back({r, z});
    // The draw lies below 1, so this gives one to five pieces.
    const int pieces = 1 + static_cast<int>(unit(rng) * 5);
    for (int i = 0; i < pieces; ++i) {
      const double kind = unit(rng);
      // Between 30 and 100 percent of the current radius but not under 0.5. As r itself stays at
      // 0.5 or more, next does not exceed it.
      const double next = std::max(0.5, r * (0.3 + 0.7 * unit(rng)));
      if (kind < 0.4) {
        // The assignments inside the braces update r and z for later pieces. Braced lists are
        // evaluated left to right, so each vertex starts where the one before it ended.
        xz.push_back({r, z -= 0.5 + 5 * unit(rng)});  // a wall, then a shoulder in
        xz.push_back({r = next, z});
      } else if (kind < 0.7) {
        xz.push_back({r = next, z -= 0.5 + 3 * unit(rng)});  // a cone in
      } else {
        xz.push_back({r = std::min(12.0, r * (1 + unit(rng))), z -= 0.5 + 3 * unit(rng)});  // a cone out
      }
    }
    // A closing wall at least 1 high, so the profile does not end on a shoulder or a cone.
    xz.push_back({r, z -= 1 + 4 * unit(rng)});
    if (unit(rng) < 0.3) xz.push_back({0, z - r * 0.6});  // a drill point
    auto hole = HoleAt(xz, {{0, 0, 0}});
    ASSERT_NE(hole, nullptr);
    // Read from the last vertex because a drill point goes deeper than z, which was not updated
    // for it.
    const double depth = -xz.back().second;
    // Heights reach up to a tenth of the depth below the bottom, so bands that partly or wholly
    // miss the hole occur too.
    double a = -depth * 1.1 * unit(rng), b = -depth * 1.1 * unit(rng);
    bool nearVertex = false;
    for (const auto& v : xz) nearVertex = nearVertex || std::fabs(v.second - a) < 1e-4 || std::fabs(v.second - b) < 1e-4;
    // At a vertex the radius may jump, and the tiny margin of the band would then decide the
    // answer. Such draws are skipped, not redrawn.
    if (nearVertex || std::fabs(a - b) < 1e-3) continue;
    // The expected band is first limited to the hole and then drawn in by the shape tolerance at
    // both ends, to match radii taken just inside the heights.
    const double lo = std::max(std::min(a, b), -depth) + kHoleShapeTolerance;
    const double hi = std::min(std::max(a, b), 0.0) - kHoleShapeTolerance;
    // With both heights below the bottom the limits cross. At depth 10 with -10.5 and -10.8, lo is
    // just above -10 and hi just below -10.5; swapped, they still enclose the bottom, whose radius
    // is the answer.
    const double want = lo < hi ? ClippedSmallestRadius(xz, lo, hi) : ClippedSmallestRadius(xz, hi, lo);
    EXPECT_NEAR(hole->GetMinRadiusBetween(a, b), want, 1e-9) << "case " << k << " between " << a << " and " << b;
  }
}

// Compares vertex by vertex after adding the offset to the hole's own profile: 5 + 1 matches the 6
// of the moved one. Unequal vertex counts fail whatever the tolerance.
TEST(HoleComparisons, SameProfile) {
  OwnedProfile base(kCounterbore);
  OwnedProfile moved({{6, 0}, {6, -4}, {4, -4}, {4, -10}});
  OwnedProfile shorter({{5, 0}, {5, -4}, {3, -4}});
  // A trace without vertices. It matches a hole that has no profile at all, whereas a null trace
  // matches nothing here.
  OwnedProfile none({});
  auto hole = HoleAt(kCounterbore, {{0, 0, 0}});
  CMachHoleFeature bare;
  const Vec3_t byOne{1, 0, 0};
  const Vec3_t byTwo{2, 0, 0};
  struct Case {
    const char* name;
    CMachHoleFeature* hole;
    double tolerance;
    const Vec3_t* offset;
    const Trace_t* other;
    bool same;
  };
  // The tolerance is inclusive: radii 1 apart fail at 0.999 and pass at 1. With the offset of 2
  // the hole's 5 becomes 7, which is 1 away from 6 and beyond 0.5.
  const Case cases[] = {
      {"itself", hole.get(), 0, nullptr, base.t, true},
      {"moved by the offset", hole.get(), 0, &byOne, moved.t, true},
      {"moved, no offset", hole.get(), 0.999, nullptr, moved.t, false},
      {"moved, within the tolerance", hole.get(), 1, nullptr, moved.t, true},
      {"moved, the wrong offset", hole.get(), 0.5, &byTwo, moved.t, false},
      {"fewer vertices", hole.get(), 100, nullptr, shorter.t, false},
      {"no other", hole.get(), 100, nullptr, nullptr, false},
      {"no profile, an empty other", &bare, 0, nullptr, none.t, true},
      {"no profile, an other with vertices", &bare, 100, nullptr, base.t, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hole->IsSameProfile(c.tolerance, c.offset, c.other), c.same) << c.name;
}

// In these rows profiles with one or two levels match by the number of levels alone. With three,
// the first segments must also be both straight or both sloped.
TEST(HoleComparisons, SameLevels) {
  OwnedProfile straight({{5, 0}, {5, -10}});
  OwnedProfile cone({{5, 0}, {3, -10}});
  OwnedProfile counterbore(kCounterbore);
  // Other heights and another top radius than the counterbore, yet it matches, since neither is
  // part of this comparison.
  OwnedProfile deeper({{7, 0}, {7, -2}, {3, -2}, {3, -20}});
  OwnedProfile countersink({{6, 0}, {3, -3}, {3, -10}});
  OwnedProfile flatTop({{5, 0}, {3, 0}, {3, -4}, {2, -4}, {2, -8}});  // three levels, first segment flat
  OwnedProfile point({{5, 0}});
  struct Case {
    const char* name;
    const Profile mine;
    const Trace_t* other;
    bool same;
  };
  const Case cases[] = {
      {"two levels each, straight and sloped", {{5, 0}, {5, -10}}, cone.t, true},
      {"two levels and three", {{5, 0}, {5, -10}}, counterbore.t, false},
      {"three levels, both first segments straight", kCounterbore, deeper.t, true},
      {"three levels, straight and sloped", kCounterbore, countersink.t, false},
      {"three levels, both sloped", {{8, 0}, {4, -2}, {4, -9}}, countersink.t, true},
      // A radius change up to 1e-6 counts as straight, beyond it not.
      {"a first segment changing by 0.9e-6", {{5, 0}, {5 + 0.9e-6, -2}, {3, -2}, {3, -9}}, counterbore.t, true},
      {"a first segment changing by 1.1e-6", {{5, 0}, {5 + 1.1e-6, -2}, {3, -2}, {3, -9}}, counterbore.t, false},
      {"a flat first segment counts by its radius", {{5, 0}, {5, -4}, {2, -4}, {2, -8}}, flatTop.t, false},
      {"a level list of one and one", {{4, 0}}, point.t, true},
  };
  for (const Case& c : cases) {
    auto hole = HoleAt(c.mine, {{0, 0, 0}});
    EXPECT_EQ(hole->HasSameLevels(c.other), c.same) << c.name;
  }
  auto hole = HoleAt(kCounterbore, {{0, 0, 0}});
  HoleTraces traces;
  EXPECT_FALSE(hole->HasSameLevels(nullptr));
  EXPECT_EQ(HoleTraces::Codes(), std::vector<int32_t>{ERR_BAD_ARG});
  CMachHoleFeature bare;
  // A hole without a profile has no levels to compare and answers false, even against a
  // well-formed profile.
  EXPECT_FALSE(bare.HasSameLevels(straight.t));
}

// The comparison narrows from length to box to step count to step points. The counterbore's length
// is 4 + 2 + 6 = 12, and the rows for box, count and points also add up to 12, so the length
// cannot be what rejects them.
TEST(HoleComparisons, SameShapeFailsOnLengthBoxStepCountAndStepPoints) {
  struct Case {
    const char* name;
    Profile other;
    bool same;
  };
  // Every other profile but the first differs from the counterbore in one
  // more way than the one before it is caught on.
  const Case cases[] = {
      {"the same", kCounterbore, true},
      {"within the tolerances", {{5 + 5e-7, 0}, {5 + 5e-7, -4}, {3, -4}, {3, -10}}, true},
      {"the length", {{5, 0}, {5, -4}, {3, -4}, {3, -11}}, false},
      {"the box, at the same length", {{6, 0}, {6, -4}, {4, -4}, {4, -10}}, false},
      {"the step count, same length and box", {{5, 0}, {5, -3}, {4, -3}, {4, -6}, {3, -6}, {3, -10}}, false},
      {"the step points, same length, box and count", {{5, 0}, {5, -6}, {3, -6}, {3, -10}}, false},
      {"a flat profile against one with steps", {{5, -5}, {3, -5}}, false},
  };
  auto hole = HoleAt(kCounterbore, {{0, 0, 0}});
  for (const Case& c : cases) {
    OwnedProfile other(c.other);
    EXPECT_EQ(hole->HasSameShape(other.t), c.same) << c.name;
  }
  // Flat profiles of one length and box: no steps to compare.
  auto flat = HoleAt({{5, -5}, {3, -5}}, {{0, 0, 0}});
  // Neither profile has a step, so length and box decide, and two empty step lists count as equal.
  OwnedProfile flatToo({{5, -5}, {3, -5}});
  EXPECT_TRUE(flat->HasSameShape(flatToo.t));
  EXPECT_FALSE(hole->HasSameShape(nullptr));
  CMachHoleFeature bare;
  EXPECT_FALSE(bare.HasSameShape(flatToo.t));
  // A vertex that is no number makes the length no number: never the same.
  auto broken = HoleAt({{5, 0}, {kNaN, -4}, {3, -4}, {3, -10}}, {{0, 0, 0}});
  OwnedProfile brokenToo({{5, 0}, {kNaN, -4}, {3, -4}, {3, -10}});
  EXPECT_FALSE(broken->HasSameShape(brokenToo.t));
}

// A unit axis leaning from upright by the angle in radians. For small angles the distance between
// the two unit vectors is practically the angle itself, so 0.9e-3 and 1.1e-3 fall on either side
// of 1e-3.
Vec3_t Tilted(double angle) { return Vec3_t{std::sin(angle), 0, std::cos(angle)}; }

// Merging needs the same shape, nearly equal axes and tops in one plane across the axis. Sideways
// distance, such as (40, 10), does not matter.
TEST(HoleMerge, TopsInOnePlaneMergeTopsApartDoNot) {
  struct Case {
    const char* name;
    Vec3_t at;       // the second hole's top
    Vec3_t axis;     // the second hole's axis
    Profile profile;
    bool merges;
  };
  const Case cases[] = {
      {"tops in one plane", {40, 10, 0}, {0, 0, 1}, kCounterbore, true},
      {"tops 5e-7 apart", {40, 10, -5e-7}, {0, 0, 1}, kCounterbore, true},
      {"tops 2e-6 apart", {40, 10, -2e-6}, {0, 0, 1}, kCounterbore, false},
      {"axes 0.9e-3 apart", {0, 0, 0}, Tilted(0.9e-3), kCounterbore, true},
      {"axes 1.1e-3 apart", {0, 0, 0}, Tilted(1.1e-3), kCounterbore, false},
      {"opposite axes", {0, 0, 0}, {0, 0, -1}, kCounterbore, false},
      {"another depth", {40, 10, 0}, {0, 0, 1}, {{5, 0}, {5, -4}, {3, -4}, {3, -12}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = HoleAt(kCounterbore, {{0, 0, 0}});
    auto other = HoleAt(c.profile, {c.at}, &c.axis);
    ASSERT_NE(other, nullptr);
    // Taken before the merge to show that the placement object itself changes hands: the target
    // must hold this very pointer, with its owner updated.
    MachFeaturePlacement* moved = other->placements.front();
    // Both serial ids have to change on a merge, as both holes are altered, and both must stay as
    // they were when it is refused.
    const int32_t serialTarget = target->serialId;
    const int32_t serialOther = other->serialId;
    // Placements move from the object called into the argument, so after success it is other that
    // is left without any.
    EXPECT_EQ(other->MergeInto(target.get()), c.merges);
    if (c.merges) {
      ASSERT_EQ(target->placements.size(), 2u);
      EXPECT_EQ(target->placements[1], moved);
      EXPECT_EQ(moved->owner, target.get());
      EXPECT_TRUE(other->placements.empty());
      EXPECT_NE(target->serialId, serialTarget);
      EXPECT_NE(other->serialId, serialOther);
    } else {
      EXPECT_EQ(target->placements.size(), 1u);
      ASSERT_EQ(other->placements.size(), 1u);
      EXPECT_EQ(moved->owner, other.get());
      EXPECT_EQ(target->serialId, serialTarget);
      EXPECT_EQ(other->serialId, serialOther);
    }
  }
}

// Each refusal must return false without touching the placements. Merging a hole into itself would
// otherwise move its placements within one list.
TEST(HoleMerge, RefusedWithoutPlacementsAndIntoItself) {
  auto hole = HoleAt(kCounterbore, {{0, 0, 0}, {10, 0, 0}});
  EXPECT_FALSE(hole->MergeInto(hole.get()));
  EXPECT_EQ(hole->placements.size(), 2u);
  EXPECT_FALSE(hole->MergeInto(nullptr));
  // Has a profile but stands nowhere, so there is no top plane to compare. It is refused both as
  // the source and as the target.
  auto empty = HoleAt(kCounterbore, {});
  EXPECT_FALSE(empty->MergeInto(hole.get()));
  EXPECT_FALSE(hole->MergeInto(empty.get()));
  EXPECT_EQ(hole->placements.size(), 2u);
  CMachHoleFeature bare;
  const Vec3_t at{20, 0, 0};
  ASSERT_EQ(bare.AddPlacement(nullptr, &at), ERR_OK);
  EXPECT_FALSE(bare.MergeInto(hole.get()));  // no profile, no shape
  EXPECT_FALSE(hole->MergeInto(&bare));
}

// A merge changes where both holes stand, so meshes and curves made earlier would show the wrong
// places. The test fills the caches first and then requires them gone from both sides.
TEST(HoleMerge, TheMergedHoleStandsAtEveryPlacementAfterItsCachesWereMade) {
  auto target = HoleAt(kCounterbore, {{0, 0, 0}});
  auto other = HoleAt(kCounterbore, {{50, 0, 0}, {80, 0, 0}});
  // Caches of both before the merge: meshes, curves, a placement mesh.
  ASSERT_NE(target->GetBodyMesh(0.01), nullptr);
  ASSERT_NE(target->GetDisplayCurves(0.01), nullptr);
  ASSERT_NE(other->GetBodyMesh(0.01), nullptr);
  ASSERT_NE(other->GetDisplayCurves(0.01), nullptr);
  // Placement meshes are filled in the source alone, whose placements are about to leave it; its
  // list has to be empty afterwards.
  ASSERT_NE(other->GetPlacementMesh(0.01, other->placements[0]), nullptr);
  const Vec3_t above{50, 0, 10}, down{0, 0, -1};
  EXPECT_FALSE(target->RayHitsBody(&above, &down, 0.01, nullptr));  // not yet there
  ASSERT_TRUE(other->MergeInto(target.get()));
  // The source loses its caches too: it has no placements left, so nothing kept from before would
  // be true of it.
  EXPECT_EQ(other->bodyMesh, nullptr);
  EXPECT_EQ(other->curves, nullptr);
  EXPECT_TRUE(other->placementMeshes.empty());
  EXPECT_EQ(target->bodyMesh, nullptr);
  EXPECT_EQ(target->curves, nullptr);
  // Made again, the caches hold the new places: a ray down the second axis
  // meets the wall, and the top and bottom circles of three placements.
  const Vec3_t inside{50 + 4, 0, 10};
  Vec3_t hit{};
  // The ray runs 4 off the axis at x = 50, between the radii 3 and 5. It enters the top opening
  // and meets the shoulder, where a ray down the axis itself would meet no wall.
  EXPECT_TRUE(target->RayHitsBody(&inside, &down, 0.01, &hit));
  TraceListNode_t* curves = target->GetDisplayCurves(0.01);
  // Three placements with a top and a bottom circle each make 6; the shoulder of the counterbore
  // adds no curve.
  EXPECT_EQ(BsListCount(curves), 6);
  for (size_t i = 0; i < target->placements.size(); ++i) {
    EXPECT_EQ(target->placements[i]->owner, target.get());
  }
}

// Pairs of holes made to merge or not: the same shape moved in the plane
// across a shared (possibly tilted) axis, or one thing about it changed. The
// judge is how the pair was made.
TEST(HoleMerge, GeneratedPairsMergeExactlyWhenMadeAlike) {
  std::mt19937 rng(1512);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const Profile shapes[] = {kCounterbore, {{6, 0}, {3, -3}, {3, -10}}, {{4, 0}, {4, -12}, {0, -14.4}},
                            {{8, 0}, {8, -2}, {5, -2}, {5, -7}, {2.5, -7}, {2.5, -15}}};
  const int cases = testsupport::JudgeCases(240);
  for (int k = 0; k < cases; ++k) {
    // The shape goes by k % 4 and the change by k % 6, so the pairing of the two repeats every 12
    // cases while the positions stay random.
    const Profile& shape = shapes[k % 4];
    // Half the cases are upright; the others lean by up to 0.8 radians, so the plane of the tops
    // is not simply one of equal z.
    const double tilt = unit(rng) < 0.5 ? 0.0 : unit(rng) * 0.8;
    const double turn = unit(rng) * 6.283185307179586;
    const Vec3_t axis{std::sin(tilt) * std::cos(turn), std::sin(tilt) * std::sin(turn), std::cos(tilt)};
    CvFrame_t frame{};
    ASSERT_EQ(Mat3FromZAxis(&axis, &frame.axes), ERR_OK);
    // The first two rows of the frame are perpendicular to the axis and span the plane in which
    // the tops may be moved.
    const Vec3_t u{frame.axes.m[0], frame.axes.m[1], frame.axes.m[2]};
    const Vec3_t v{frame.axes.m[3], frame.axes.m[4], frame.axes.m[5]};
    const Vec3_t top{100 * unit(rng), 100 * unit(rng), 20 * unit(rng)};
    const double a = 200 * unit(rng) - 100, b = 200 * unit(rng) - 100;
    // Steps along u and v leave the position along the axis unchanged, so the second top stays in
    // the first one's plane up to rounding.
    Vec3_t second{top.x + a * u.x + b * v.x, top.y + a * u.y + b * v.y, top.z + a * u.z + b * v.z};
    Vec3_t secondAxis = axis;
    Profile changed = shape;
    bool alike = true;
    switch (k % 6) {
      case 0: break;
      case 1:  // the top 2e-6 deeper along the axis
        second = Vec3_t{second.x - 2e-6 * axis.x, second.y - 2e-6 * axis.y, second.z - 2e-6 * axis.z};
        alike = false;
        break;
      case 2:  // a step moved down
        // Moves one vertex by 1e-3, far above the 1e-6 scale on which shapes are told apart.
        changed[1].second -= 1e-3;
        alike = false;
        break;
      case 3: {  // the axis turned by 2e-3 about u
        // As axis and v are perpendicular unit vectors, this combination is a unit vector again,
        // 2e-3 away from the axis and so past the limit of about 1e-3.
        secondAxis = Vec3_t{axis.x * std::cos(2e-3) + v.x * std::sin(2e-3), axis.y * std::cos(2e-3) + v.y * std::sin(2e-3),
                            axis.z * std::cos(2e-3) + v.z * std::sin(2e-3)};
        alike = false;
        break;
      }
      case 4:  // the top 4e-7 higher: still one plane
        second = Vec3_t{second.x + 4e-7 * axis.x, second.y + 4e-7 * axis.y, second.z + 4e-7 * axis.z};
        break;
      case 5:  // every radius 1e-3 wider
        // Heights and step count stay the same, so the widened radii are what has to be noticed.
        for (auto& vertex : changed) vertex.first += 1e-3;
        alike = false;
        break;
    }
    auto target = HoleAt(shape, {top}, &axis);
    auto other = HoleAt(changed, {second}, &secondAxis);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->MergeInto(target.get()), alike) << "case " << k << " tilt " << tilt;
    // Holds for merged and refused pairs alike: a placement is neither lost nor duplicated.
    EXPECT_EQ(target->placements.size() + other->placements.size(), 2u);
  }
}

// A point on the axis above the top becomes a new last vertex of the profile, with the given
// radius and its distance from the top less the offset as height. Conditions that fail must leave
// the profile as it was.
TEST(HoleProfileEdits, AppendAxisPoint) {
  struct Case {
    const char* name;
    Vec3_t axis;
    Vec3_t position;  // of the single placement
    Vec3_t point;     // as a step along the axis from the position when alongAxis
    bool alongAxis;
    double radius, offset;
    bool appended;
    Vec3_t vertex;
  };
  const Vec3_t up{0, 0, 1};
  const Vec3_t leaning{0.6, 0, 0.8};
  // The first row lies 3 above the top, and 3 - 1 gives height 2. The radius may range from 0 up
  // to that of the top, 5 included; 5.001 is refused.
  const Case cases[] = {
      {"identity placement", up, {10, 20, 0}, {10, 20, 3}, false, 2, 1, true, {2, 0, 2}},
      {"a tilted placement away from the origin", leaning, {1, 2, 3}, {0, 0, 4}, true, 1.5, 0.5, true, {1.5, 0, 3.5}},
      {"the radius at the top", up, {0, 0, 0}, {0, 0, 1}, false, 5, 0, true, {5, 0, 1}},
      {"a radius too large", up, {0, 0, 0}, {0, 0, 1}, false, 5.001, 0, false, {}},
      {"a negative radius", up, {0, 0, 0}, {0, 0, 1}, false, -1, 0, false, {}},
      {"a radius that is no number", up, {0, 0, 0}, {0, 0, 1}, false, kNaN, 0, false, {}},
      {"off the axis", up, {0, 0, 0}, {0.01, 0, 5}, false, 1, 0, false, {}},
      {"below the top", up, {0, 0, 0}, {0, 0, -5}, false, 1, 0, false, {}},
      {"at the top itself", up, {0, 0, 0}, {0, 0, 0}, false, 1, 0, false, {}},
      {"a point that is no number", up, {0, 0, 0}, {0, 0, kNaN}, false, 1, 0, false, {}},
      {"an offset without end", up, {0, 0, 0}, {0, 0, 1}, false, 1, HUGE_VAL, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto hole = HoleAt(kCounterbore, {c.position}, &c.axis);
    ASSERT_NE(hole, nullptr);
    Vec3_t point = c.point;
    if (c.alongAxis) {
      const Vec3_t z = geo::Row(hole->placements[0]->frame.axes, 2);
      // For the leaning axis this is (1, 2, 3) + 4 * (0.6, 0, 0.8) = (3.4, 2, 6.2), and the height
      // expected in the profile is 4 - 0.5 = 3.5.
      point = geo::AddScaled(c.position, z, c.point.z);
    }
    EXPECT_EQ(hole->AppendAxisPoint(&point, c.radius, c.offset), c.appended);
    // The counterbore has four vertices, so five means appended and four means left alone.
    ASSERT_EQ(RingCount(hole->profile), c.appended ? 5 : 4);
    if (c.appended) {
      const TraceVertex_t* v = TraceLastVertex(hole->profile);
      EXPECT_NEAR(v->x, c.vertex.x, 1e-12);
      EXPECT_NEAR(v->y, c.vertex.y, 1e-12);
      EXPECT_NEAR(v->z, c.vertex.z, 1e-12);
      EXPECT_EQ(v->flags, 0);
    }
  }
  // Only a hole at exactly one place, with a profile.
  const Vec3_t point{0, 0, 1};
  // Two placements at the same point are still two: it is their number that counts, not whether
  // they differ.
  auto two = HoleAt(kCounterbore, {{0, 0, 0}, {0, 0, 0}});
  EXPECT_FALSE(two->AppendAxisPoint(&point, 1, 0));
  auto none = HoleAt(kCounterbore, {});
  EXPECT_FALSE(none->AppendAxisPoint(&point, 1, 0));
  CMachHoleFeature bare;
  ASSERT_EQ(bare.AddPlacementAt(&point), ERR_OK);
  // The single placement is in order here, so the missing profile is the reason, and the call must
  // not create one.
  EXPECT_FALSE(bare.AppendAxisPoint(&point, 1, 0));
  EXPECT_EQ(bare.profile, nullptr);
}

// Runs down the profile and sets a radius equal to the one before it when they are close enough. A
// changed radius is the reference for the next, so a slow drift cannot carry a wall along with it.
TEST(HoleProfileEdits, SnapRadii) {
  struct Case {
    const char* name;
    Profile profile;
    double tolerance;
    std::vector<double> radii;
  };
  // The reach is the smaller of ten tolerances and a fiftieth of the previous radius. At radius 20
  // and tolerance 0.01 it is 0.1, not 0.4; at radius 1 and tolerance 1 it is 0.02, not 10. After
  // 1.0201 it is 0.0204, so 1.0401 snaps.
  const Case cases[] = {
      // 5.09 snaps to 5; 5.18 is then 0.18 from the snapped 5 and stays
      // (from the unsnapped 5.09 it would have snapped).
      {"to the previous radius as snapped", {{5, 0}, {5.09, -1}, {5.18, -2}, {3, -3}}, 0.01, {5, 5, 5.18, 3}},
      {"within ten tolerances", {{20, 0}, {20.09, -1}, {20.2, -2}}, 0.01, {20, 20, 20.2}},
      {"within a fiftieth of the radius", {{1, 0}, {1.019, -1}, {1.0201, -2}, {1.0401, -3}}, 1, {1, 1, 1.0201, 1.0201}},
      // From a radius of 0 (a point on the axis) nothing but 0 snaps: the
      // step out of the axis keeps its slope.
      {"out of the axis", {{0, 0}, {2, -1}, {2, -5}}, 0.01, {0, 2, 2}},
      {"on the axis", {{0, 0}, {0, -1}, {1e-300, -2}}, 0.01, {0, 0, 1e-300}},
      {"a tolerance of 0", {{5, 0}, {5.001, -1}, {5.001, -2}}, 0, {5, 5.001, 5.001}},
      {"a negative tolerance", {{5, 0}, {5, -1}, {5.001, -2}}, -1, {5, 5, 5.001}},
      {"a radius that is no number", {{5, 0}, {kNaN, -1}, {5.01, -2}}, 0.01, {5, kNaN, 5.01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto hole = HoleAt(c.profile, {{0, 0, 0}});
    // Success does not mean that anything moved: a zero or negative tolerance and a radius that is
    // no number also return ERR_OK.
    EXPECT_EQ(hole->SnapRadii(c.tolerance), ERR_OK);
    const std::vector<double> radii = ProfileRadii(hole->profile);
    ASSERT_EQ(radii.size(), c.radii.size());
    for (size_t i = 0; i < radii.size(); ++i) {
      if (std::isnan(c.radii[i])) {
        EXPECT_TRUE(std::isnan(radii[i])) << i;
      } else {
        // Exact comparison works because a snapped radius is a copy of the previous one and the
        // others are left untouched.
        EXPECT_EQ(radii[i], c.radii[i]) << i;
      }
    }
  }
  CMachHoleFeature bare;
  EXPECT_EQ(bare.SnapRadii(0.01), ERR_EMPTY);
  auto hole = HoleAt(kCounterbore, {{0, 0, 0}});
  // A tolerance that is no number is refused, in contrast to the negative one accepted above.
  EXPECT_EQ(hole->SnapRadii(kNaN), ERR_BAD_ARG);
  EXPECT_EQ(ProfileRadii(hole->profile), (std::vector<double>{5, 5, 3, 3}));
}

}  // namespace

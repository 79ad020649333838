/*
 * Checks what a feature gets from its base class alone, then how a hole feature answers questions
 * about depth and radius. Profiles are written as short lists of radius and height, turned into
 * traces and given to a hole, whose answers are compared with hand-worked values. A last test
 * compares the same radius queries with an independent segment-by-segment calculation on random
 * profiles. Heights are zero at the hole's top and negative below it.
 */
#include "features/MachiningFeature.h"
#include "features/MachHoleFeature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/mopid.h"
#include "trace/trace.h"

namespace {

struct Pt {
  double r, z;
};

// Puts each radius in x and each height in z, leaving y at zero. The checks are EXPECT and not
// ASSERT because gtest's ASSERT macros return without a value, which a function returning a
// pointer cannot do.
Trace_t* Profile(const std::vector<Pt>& points) {
  Trace_t* trace = nullptr;
  EXPECT_EQ(TraceCreate(&trace), ERR_OK);
  for (const Pt& p : points) {
    TraceVertex_t v{};
    v.x = p.r;
    v.z = p.z;
    EXPECT_EQ(TraceAddVertex(trace, &v), ERR_OK);
  }
  return trace;
}

CvFrame_t Identity() {
  CvFrame_t f{};
  // Elements 0, 4 and 8 are the diagonal of the 3x3 matrix; the braces above have already zeroed
  // the rest and the origin.
  f.axes.m[0] = f.axes.m[4] = f.axes.m[8] = 1.0;
  return f;
}

// A feature class that provides nothing of its own but its type.
class CBareFeature : public CMachFeature {
 public:
  MachFeatureType GetType() override { return MACHFEATURE_PRISMATIC_POCKET; }
};

TEST(MachiningFeature, BaseDefaults) {
  CBareFeature f;
  EXPECT_EQ(f.classVersion, -1);
  EXPECT_EQ(f.tag, 0);
  EXPECT_EQ(f.sourceId.kind, -1);
  EXPECT_EQ(f.GetDepth(), 0.0);  // no Z range of its own
  double b = 1, t = 2;
  EXPECT_EQ(f.GetZRange(nullptr, &b, &t), kMachFeatureNotProvided);
  Vec3_t axis{};
  f.GetAxis(&axis);
  EXPECT_EQ(axis.z, 1.0);
  EXPECT_EQ(axis.x, 0.0);
  CBareFeature g;
  // Two features built the same way must still differ in identity, in the guid as well as the
  // serial id.
  EXPECT_NE(std::memcmp(&f.guid, &g.guid, sizeof(f.guid)), 0);
  EXPECT_NE(f.serialId, g.serialId);
}

TEST(MachiningFeature, PlacementRenewsTheSerialId) {
  CBareFeature f;
  const int32_t before = f.serialId;
  const CvFrame_t frame = Identity();
  const Vec3_t origin{1, 2, 3};
  ASSERT_EQ(f.AddPlacement(&frame, &origin), ERR_OK);
  // The id must grow, not merely change, when a placement is added.
  EXPECT_GT(f.serialId, before);
  ASSERT_NE(f.GetFirstPlacement(), nullptr);
  EXPECT_EQ(f.GetFirstPlacement()->owner, &f);
  EXPECT_EQ(f.GetFirstPlacement()->frame.origin.y, 2.0);
}

TEST(MachHoleFeature, ConstructedHoleIsType7WithItsProfileMovedToTheOrigin) {
  const CvFrame_t frame = Identity();
  const Vec3_t origin{10, 20, 5};
  // The profile given in part coordinates around the origin.
  Trace_t* profile = nullptr;
  ASSERT_EQ(TraceCreate(&profile), ERR_OK);
  // Less the origin (10, 20, 5), the points (15, 20, 5) and (15, 20, -5) become (5, 0, 0) and (5,
  // 0, -10). That gives the first vertex at radius 5 and height 0, and the depth of 10 checked
  // below.
  for (double z : {5.0, -5.0}) {
    TraceVertex_t v{};
    v.x = 15;
    v.y = 20;
    v.z = z;
    ASSERT_EQ(TraceAddVertex(profile, &v), ERR_OK);
  }
  CMachHoleFeature hole(profile, &frame, &origin);
  EXPECT_EQ(hole.GetType(), MACHFEATURE_HOLE);
  EXPECT_EQ(hole.classVersion, 1);
  EXPECT_EQ(hole.tag, 1);
  ASSERT_EQ(hole.placements.size(), 1u);
  EXPECT_TRUE(hole.placementMeshes.empty());
  const TraceVertex_t* first = TraceFirstVertex(hole.profile);
  EXPECT_DOUBLE_EQ(first->x, 5.0);
  EXPECT_DOUBLE_EQ(first->z, 0.0);
  EXPECT_DOUBLE_EQ(hole.GetDepth(), 10.0);
}

// One profile with its expected answers. The query height is z; smallest and largest are the radii
// expected there, and top and bottom those at the profile's two ends.
struct RadiusCase {
  const char* name;
  std::vector<Pt> profile;
  double depth;
  double z;
  double smallest, largest;
  bool hasRadius;
  double top, bottom;
};

TEST(MachHoleFeature, DepthAndRadiusAtDepth) {
  // Countersunk at -1 is halfway down the slope from radius 5 to 3, hence 4. A query at 7 is taken
  // at the top (5), and one at -50 at the bottom (3). In these cases hasRadius is true just where
  // a segment slants; the flat shoulder of a stepped hole does not count.
  const std::vector<RadiusCase> cases = {
      {"straight", {{5, 0}, {5, -10}}, 10, -4, 5, 5, false, 5, 5},
      {"stepped", {{5, 0}, {5, -10}, {3, -10}, {3, -20}}, 20, -15, 3, 3, false, 5, 3},
      {"stepped upper", {{5, 0}, {5, -10}, {3, -10}, {3, -20}}, 20, -5, 5, 5, false, 5, 3},
      {"countersunk", {{5, 0}, {3, -2}, {3, -12}}, 12, -1, 4, 4, true, 5, 3},
      {"above the top is clamped", {{5, 0}, {3, -2}, {3, -12}}, 12, 7, 5, 5, true, 5, 3},
      {"below the bottom is clamped", {{5, 0}, {3, -2}, {3, -12}}, 12, -50, 3, 3, true, 5, 3},
      {"tapered", {{6, 0}, {4, -10}}, 10, -5, 5, 5, true, 6, 4},
  };
  for (const RadiusCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMachHoleFeature hole;
    hole.profile = Profile(c.profile);
    EXPECT_DOUBLE_EQ(hole.GetDepth(), c.depth);
    // The first argument selects the answer: 0 for the smallest radius at that height, 1 for the
    // largest.
    EXPECT_NEAR(hole.GetRadiusAtDepth(0, c.z), c.smallest, 1e-9);
    EXPECT_NEAR(hole.GetRadiusAtDepth(1, c.z), c.largest, 1e-9);
    EXPECT_EQ(hole.HasRadius(1e-3), c.hasRadius);
    EXPECT_NEAR(hole.GetTopRadius(), c.top, 1e-9);
    EXPECT_NEAR(hole.GetBottomRadius(), c.bottom, 1e-9);
  }
}

TEST(MachHoleFeature, NoProfileGivesTheNoRadiusValues) {
  CMachHoleFeature hole;
  EXPECT_EQ(hole.GetRadiusAtDepth(0, -1), kMachHoleNoRadiusSmallest);
  EXPECT_EQ(hole.GetRadiusAtDepth(1, -1), kMachHoleNoRadiusLargest);
  EXPECT_FALSE(hole.HasRadius(0.0));
  EXPECT_EQ(hole.GetDepth(), 0.0);
  hole.profile = Profile({{5, 0}});  // one vertex: no segment to meet
  EXPECT_FALSE(hole.HasRadius(0.0));
  EXPECT_EQ(hole.GetRadiusAtDepth(0, 0), kMachHoleNoRadiusSmallest);
}

// The radius at a height judged by meeting every profile segment with the
// horizontal line directly.
void BruteRadius(const std::vector<Pt>& p, double z, double* smallest, double* largest) {
  *smallest = kMachHoleNoRadiusSmallest;
  *largest = kMachHoleNoRadiusLargest;
  // Starting at 1 pairs each point with the one before it, so fewer than two points leave the
  // no-radius values in place.
  for (size_t i = 1; i < p.size(); ++i) {
    const Pt& a = p[i - 1];
    const Pt& b = p[i];
    // Segments wholly above or below the height are passed over, while one that only touches it
    // counts. Level segments must go too, or the division below would be by zero.
    if (std::min(a.z, b.z) > z || std::max(a.z, b.z) < z || a.z == b.z) continue;
    // From (5, 0) to (3, -2) at height -1, t is -1 / -2 = 0.5 and the radius is 5 + 0.5 * (3 - 5)
    // = 4.
    const double t = (z - a.z) / (b.z - a.z);
    const double r = a.r + t * (b.r - a.r);
    *smallest = std::min(*smallest, r);
    *largest = std::max(*largest, r);
  }
}

TEST(MachHoleFeature, RadiusAtDepthAgreesWithSegmentCrossingsOnRandomProfiles) {
  std::mt19937 rng(46);
  std::uniform_real_distribution<double> radius(0.5, 12.0);
  // The drop is at least 0.3, so every point lies below the last and no segment is level. A height
  // therefore meets the profile at a single radius, and smallest and largest agree but for
  // rounding.
  std::uniform_real_distribution<double> drop(0.3, 6.0);
  for (int trial = 0; trial < 300; ++trial) {
    // Downward profiles of tapered and straight steps, as drills, counterbores
    // and countersinks have.
    std::vector<Pt> p{{radius(rng), 0.0}};
    const int steps = 1 + static_cast<int>(rng() % 5);
    for (int s = 0; s < steps; ++s) p.push_back({radius(rng), p.back().z - drop(rng)});
    CMachHoleFeature hole;
    hole.profile = Profile(p);
    const double bottom = p.back().z;
    // Heights stay between bottom and top because BruteRadius does not clamp as the hole does;
    // outside that range the two would disagree.
    std::uniform_real_distribution<double> height(bottom, 0.0);
    for (int k = 0; k < 10; ++k) {
      const double z = height(rng);
      double lo = 0, hi = 0;
      BruteRadius(p, z, &lo, &hi);
      SCOPED_TRACE(testing::Message() << "trial " << trial << " z " << z);
      EXPECT_NEAR(hole.GetRadiusAtDepth(0, z), lo, 1e-7);
      EXPECT_NEAR(hole.GetRadiusAtDepth(1, z), hi, 1e-7);
    }
  }
}

}  // namespace

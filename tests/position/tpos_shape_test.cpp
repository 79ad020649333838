#include "position/TposShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "position/internal/TposSolvers.h"
#include "tests/support/contact_tools.h"
#include "tests/support/tool_contact_reference.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct PointResult {
  Vec3_t position;
  int32_t found = 0, shank = 0;
};

PointResult Vertex(const MTool_t* t, double qx, double qy, Vec3_t p) {
  PointResult r;
  const double q[2] = {qx, qy};
  EXPECT_EQ(TposVertexContact(q, t, &p, &r.position, &r.found, &r.shank), ERR_OK);
  return r;
}

TEST(TposVertexContact, AgreesWithTheProfileReferenceForEveryShape) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const ContactTool& ct : AllContactTools()) {
    ASSERT_TRUE(ct.tool) << ct.name;
    const ref::Profile pr = ref::ProfileOf(*ct.tool);
    const double reach = ContactReach(*ct.tool);
    for (int i = 0; i < 4000; ++i) {
      const double qx = 3.0 * u(rng), qy = 3.0 * u(rng);
      const Vec3_t p{qx + 1.2 * reach * u(rng), qy + 1.2 * reach * u(rng), 10.0 * u(rng)};
      const PointResult r = Vertex(ct.tool.get(), qx, qy, p);
      const ref::Contact judge = ref::PointContact(pr, qx, qy, p);
      const double d = std::hypot(p.x - qx, p.y - qy);
      SCOPED_TRACE(ct.name + " case " + std::to_string(i));
      EXPECT_EQ(r.position.x, qx);
      EXPECT_EQ(r.position.y, qy);
      if (std::fabs(d - reach) < 1e-9) continue;
      ASSERT_EQ(r.found != 0, judge.found) << "d " << d;
      if (!judge.found) {
        EXPECT_EQ(r.position.z, -DBL_MAX);
        continue;
      }
      EXPECT_NEAR(r.position.z, judge.tip, 1e-9 * std::max(1.0, std::fabs(judge.tip))) << "d " << d;
    }
  }
}

TEST(TposVertexContact, EdgeCases) {
  MToolPtr flat = MakeContactTool(TOOL_FLAT, false);  // radius 5
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  MToolPtr crad = MakeContactTool(TOOL_CRAD, false);  // R 5, r 1
  struct Case {
    const char* what;
    const MTool_t* tool;
    double d;
    int32_t found;
    double height;  // below the point's z = 2
  } cases[] = {
      {"flat at 5 + 1e-15", flat.get(), 5.0 + 1e-15, 1, 2.0},
      {"flat at 5 + 1e-13", flat.get(), 5.0 + 1e-13, 0, -DBL_MAX},
      {"ball at 5", ball.get(), 5.0, 1, 2.0 - 5.0},
      {"ball at 3", ball.get(), 3.0, 1, 2.0 - 1.0},
      {"crad under the flat", crad.get(), 4.0, 1, 2.0},
      {"crad on the ring", crad.get(), 4.5, 1, 2.0 + std::sqrt(0.75) - 1.0},
  };
  for (const Case& c : cases) {
    const PointResult r = Vertex(c.tool, 0.0, 0.0, Vec3_t{c.d, 0.0, 2.0});
    EXPECT_EQ(r.found, c.found) << c.what;
    EXPECT_NEAR(r.position.z, c.height, 1e-12) << c.what;
    EXPECT_EQ(r.shank, 0) << c.what;
  }
}

TEST(TposVertexContact, ConeTopRimAndBeyond) {
  MToolPtr vee = MakeContactTool(TOOL_VEE, false);  // 45 degrees, flute 10, top radius 10
  const PointResult atRim = Vertex(vee.get(), 0.0, 0.0, Vec3_t{0.0, vee->topRadius, 3.0});
  EXPECT_EQ(atRim.found, 1);
  EXPECT_NEAR(atRim.position.z, 3.0 - vee->fluteLength, 1e-12);
  const PointResult beyond = Vertex(vee.get(), 0.0, 0.0, Vec3_t{0.0, vee->topRadius + 1e-9, 3.0});
  EXPECT_EQ(beyond.found, 0);
}

TEST(TposVertexContact, WideShankTouchesFirst) {
  MillSize s;  // radius 5, flutes 20
  s.shankDiameter = 20.0;
  s.shoulderHeight = 30.0;
  MToolPtr t = MakeMill(s);
  const PointResult r = Vertex(t.get(), 0.0, 0.0, Vec3_t{8.0, 0.0, 1.0});
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(r.shank, 1);
  EXPECT_DOUBLE_EQ(r.position.z, 1.0 - 30.0);
  // Under the cutter the cutter wins.
  const PointResult under = Vertex(t.get(), 0.0, 0.0, Vec3_t{3.0, 0.0, 1.0});
  EXPECT_EQ(under.shank, 0);
  EXPECT_DOUBLE_EQ(under.position.z, 1.0);
}

TEST(TposVertexContact, KindWithoutCuttingShapeTouchesOnlyWithTheShank) {
  MToolPtr t = MakeContactTool(TOOL_FLAT, false);
  t->kind = TOOL_THREAD;
  t->shankDiameter = 20.0;
  t->shoulderHeight = 30.0;
  const PointResult shank = Vertex(t.get(), 0.0, 0.0, Vec3_t{2.0, 0.0, 1.0});
  EXPECT_EQ(shank.found, 1);
  EXPECT_EQ(shank.shank, 1);
  EXPECT_DOUBLE_EQ(shank.position.z, -29.0);
  t->shankDiameter = 10.0;  // within the cutter: nothing touches
  EXPECT_EQ(Vertex(t.get(), 0.0, 0.0, Vec3_t{2.0, 0.0, 1.0}).found, 0);
}

TEST(TposVertexContact, TaperedCompositeTakesTheHigherTip) {
  MToolPtr tb = MakeContactTool(TOOL_TAPER_BALL, false);
  // Between the tangent radius and the sphere's radius the cone lies below
  // the sphere and gives the higher tip.
  const double d = (tb->taperStartRadius + tb->cornerOuterRadius) / 2.0;
  const PointResult r = Vertex(tb.get(), 0.0, 0.0, Vec3_t{d, 0.0, 0.0});
  const double cone = -(tb->taperStartHeight + (d - tb->taperStartRadius) / tb->taperTan);
  const double sphere = -(tb->cornerOuterRadius - std::sqrt(tb->cornerOuterRadius * tb->cornerOuterRadius - d * d));
  ASSERT_GT(cone, sphere);
  EXPECT_NEAR(r.position.z, cone, 1e-12);
}

TEST(TposVertexContact, Shape4) {
  MToolPtr t = MakeContactTool(TOOL_BALL, false);
  t->kind = 4;  // the corner c4 is 0: the sphere of the corner radius decides
  t->cornerRadius = 2.0;
  t->taperStartHeight = 0.5;
  const PointResult r = Vertex(t.get(), 0.0, 0.0, Vec3_t{1.0, 0.0, 0.0});
  EXPECT_EQ(r.found, 1);
  EXPECT_NEAR(r.position.z, -(2.0 - std::sqrt(3.0)), 1e-12);
  // With an inner corner the outer corner shape takes over beyond the reach.
  const double q[2] = {0.0, 0.0};
  Vec3_t pos;
  int32_t found = 0;
  const Vec3_t p{4.5, 0.0, 0.0};
  EXPECT_EQ(TposVertexContactShape4(q, 5.0, 2.0, 1.0, 0.5, &p, &pos, &found), ERR_OK);
  EXPECT_EQ(found, 0);  // the sphere of radius 2 does not reach 4.5
  const Vec3_t near{1.5, 0.0, 0.0};
  EXPECT_EQ(TposVertexContactShape4(q, 5.0, 2.0, 1.0, 0.5, &near, &pos, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(pos.z, -(2.0 - std::sqrt(4.0 - 2.25)), 1e-12);  // within f = 4 + 4 * 1 / 1 = 8: the sphere
  EXPECT_DOUBLE_EQ(TposShape4Reach(5.0, 2.0, 0.0), 5.0);
  EXPECT_DOUBLE_EQ(TposShape4Reach(5.0, 0.0, 0.0), 5.0);  // no 0 / 0
}

TEST(TposVertexContact, AtPointUsesThePointAsQuery) {
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  const Vec3_t p{1.0, 2.0, 3.0};
  Vec3_t pos;
  int32_t found = 0, shank = 0;
  EXPECT_EQ(TposVertexContactAtPoint(&p, ball.get(), nullptr, &pos, &found, &shank), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_DOUBLE_EQ(pos.x, 1.0);
  EXPECT_DOUBLE_EQ(pos.y, 2.0);
  EXPECT_DOUBLE_EQ(pos.z, 3.0);
}

TEST(TposVertexContact, BadInputGivesNoContactAndNoNaN) {
  for (const ContactTool& ct : AllContactTools()) {
    const struct {
      double qx, qy;
      Vec3_t p;
    } cases[] = {{kNaN, 0.0, {0, 0, 0}},
                 {0.0, INFINITY, {0, 0, 0}},
                 {0.0, 0.0, {kNaN, 0, 0}},
                 {0.0, 0.0, {0, 0, INFINITY}},
                 {0.0, 0.0, {0, 0, -INFINITY}}};
    for (const auto& c : cases) {
      const PointResult r = Vertex(ct.tool.get(), c.qx, c.qy, c.p);
      EXPECT_EQ(r.found, 0) << ct.name;
      EXPECT_FALSE(std::isnan(r.position.z)) << ct.name;
    }
  }
  MToolPtr zero = MakeContactTool(TOOL_FLAT, false);
  zero->radius = zero->topRadius = 0.0;
  zero->cornerRadius = 0.0;
  const PointResult r = Vertex(zero.get(), 0.0, 0.0, Vec3_t{0.0, 0.0, 1.0});
  EXPECT_EQ(r.found, 1);
  EXPECT_DOUBLE_EQ(r.position.z, 1.0);
  MToolPtr crad = MakeContactTool(TOOL_CRAD, false);
  crad->cornerRadius = 0.0;  // a corner tool without corner is a flat
  EXPECT_DOUBLE_EQ(Vertex(crad.get(), 0.0, 0.0, Vec3_t{4.9, 0.0, 1.0}).position.z, 1.0);
  MToolPtr cone = MakeContactTool(TOOL_CHAMFER, false);
  cone->topRadius = cone->taperStartRadius;  // no flank: rims only
  const PointResult c = Vertex(cone.get(), 0.0, 0.0, Vec3_t{cone->topRadius + 1e-15, 0.0, 1.0});
  EXPECT_FALSE(std::isnan(c.position.z));
  const double q[2] = {0.0, 0.0};
  Vec3_t pos;
  int32_t found, shank;
  EXPECT_EQ(TposVertexContact(q, nullptr, &pos, &pos, &found, &shank), ERR_BAD_ARG);
}

// The least height of the tool's surface at a distance or farther bounds the
// reference profile there from below (it lets the edge search pass over
// edges that cannot hold the tip high enough), and is no looser than the
// profile's own least height over a fine sampling beyond the distance.
TEST(TposShapeLowestHeight, BoundsTheReferenceProfileBeyondADistance) {
  for (const ContactTool& ct : AllContactTools()) {
    ASSERT_TRUE(ct.tool) << ct.name;
    SCOPED_TRACE(ct.name);
    const ref::Profile pr = ref::ProfileOf(*ct.tool);
    TposShape_t s;
    TposShapeRead(ct.tool.get(), &s);
    const double reach = ContactReach(*ct.tool);
    // The reference heights on a fine ring of distances out to the reach.
    constexpr int kSteps = 4000;
    std::vector<double> heights(kSteps + 1, DBL_MAX);
    for (int k = 0; k <= kSteps; ++k) {
      const double d = reach * k / kSteps;
      const ref::Contact c = ref::PointContact(pr, 0.0, 0.0, Vec3_t{d, 0.0, 0.0});
      if (c.found) heights[static_cast<size_t>(k)] = -c.tip;
    }
    double beyond = DBL_MAX;  // least reference height from step k out
    for (int k = kSteps; k >= 0; --k) {
      beyond = std::min(beyond, heights[static_cast<size_t>(k)]);
      const double d = reach * k / kSteps;
      const double bound = TposShapeLowestHeight(&s, d);
      EXPECT_LE(bound, beyond + 1e-9) << "d " << d;
      // Tight within the sampling: the steepest piece rises less than 1 per
      // step of reach / 4000 except near the ball's equator.
      if (beyond < DBL_MAX && k < kSteps - 2) {
        EXPECT_GE(bound, beyond - 0.05) << "d " << d;
      }
    }
    EXPECT_EQ(TposShapeLowestHeight(&s, reach * 1.01), DBL_MAX);
    EXPECT_EQ(TposShapeLowestHeight(&s, 0.0), 0.0);
  }
}

}  // namespace

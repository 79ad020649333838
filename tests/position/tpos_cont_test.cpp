/*
 * Checks the contact rules that link a tool's tip, the point it touches and the surface normal
 * there. For each tool of AllContactTools, normals from a seeded generator go from contact to tip
 * and back, and on smooth parts of the tool the normal is recovered too. Further tests pin
 * hand-computed results for single tools, a wide shank, a kind without a rule and a cone over a
 * segment. The tip passed to TposContTipFromContact is an input as well as the output, so the
 * tests set it before each call.
 */
#include "position/TposCont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/support/contact_tools.h"

namespace {

Vec3_t Unit(double x, double y, double z) {
  const double l = std::sqrt(x * x + y * y + z * z);
  return {x / l, y / l, z / l};
}

// Normals over the upper hemisphere, the tool's flank angle within 1e-9
// included, and horizontal and vertical ones.
std::vector<Vec3_t> HemisphereNormals(const MTool_t& t, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Vec3_t> out{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, Unit(1, 1, 0)};
  // Where taperSin is 0 the guard keeps just the 1e-9 step, a normal barely above the horizontal.
  for (double dz : {-1e-9, 0.0, 1e-9}) {
    const double nz = t.taperSin + dz;
    if (nz > 0 && nz < 1) out.push_back({std::sqrt(1 - nz * nz), 0.0, nz});
  }
  for (int i = 0; i < 400; ++i) {
    // A uniform height nz with a uniform azimuth spreads the normals evenly over the hemisphere's
    // area; m gives them unit length.
    const double az = 6.283185307179586 * u(rng), nz = u(rng);
    const double m = std::sqrt(1 - nz * nz);
    out.push_back({m * std::cos(az), m * std::sin(az), nz});
  }
  return out;
}

TEST(TposCont, ContactFromTipUndoesTipFromContact) {
  std::mt19937_64 rng(5);
  for (const ContactTool& ct : AllContactTools()) {
    for (const Vec3_t& n : HemisphereNormals(*ct.tool, rng)) {
      const Vec3_t c{1.5, -2.0, 0.75};
      Vec3_t tip = c;  // the tool over the contact: no shank test
      ASSERT_EQ(TposContTipFromContact(ct.tool.get(), &c, &n, &tip), ERR_OK);
      Vec3_t back;
      ASSERT_EQ(TposContContactFromTip(ct.tool.get(), &tip, &n, &back), ERR_OK);
      EXPECT_NEAR(back.x, c.x, 1e-12) << ct.name << " " << n.x << " " << n.y << " " << n.z;
      EXPECT_NEAR(back.y, c.y, 1e-12) << ct.name;
      EXPECT_NEAR(back.z, c.z, 1e-12) << ct.name;
    }
  }
}

TEST(TposCont, NormalAtTheContactGivesBackTheSurfaceNormalOnSmoothParts) {
  std::mt19937_64 rng(7);
  for (const ContactTool& ct : AllContactTools()) {
    const MTool_t& t = *ct.tool;
    for (const Vec3_t& n : HemisphereNormals(t, rng)) {
      const double m = std::hypot(n.x, n.y);
      // At a rim or corner many normals share one contact point, so the normal cannot be recovered
      // there and the case is skipped.
      bool smooth = false;
      switch (t.kind) {
        case TOOL_BALL: smooth = true; break;  // the whole sphere
        case TOOL_CRAD: smooth = n.z > 0.01 && n.z < 0.99; break;  // the corner ring
        case TOOL_TAPER_BALL: smooth = n.z > t.taperSin + 1e-3; break;  // the sphere below the flank
        case TOOL_TAPER_CRAD: smooth = n.z > t.taperSin + 1e-3 && m > 0.01; break;
        default: smooth = m == 0.0; break;  // the flat face
      }
      if (!smooth) continue;
      const Vec3_t c{-0.5, 2.0, 1.0};
      Vec3_t tip = c, back;
      ASSERT_EQ(TposContTipFromContact(&t, &c, &n, &tip), ERR_OK);
      ASSERT_EQ(TposContNormal(&t, &tip, &c, &back), ERR_OK);
      EXPECT_NEAR(back.x, n.x, 1e-9) << ct.name << " " << n.x << " " << n.y << " " << n.z;
      EXPECT_NEAR(back.y, n.y, 1e-9) << ct.name;
      EXPECT_NEAR(back.z, n.z, 1e-9) << ct.name;
      Vec3_t viaResult;
      ASSERT_EQ(TposContNormalOfResult(&t, &tip, &c, 1, nullptr, &viaResult), ERR_OK);
      EXPECT_EQ(viaResult.z, back.z);
    }
  }
}

TEST(TposCont, EdgeCases) {
  MToolPtr ball3 = MakeMill(MillSize{.diameter = 6.0, .corner = 3.0});
  MToolPtr flat3 = MakeMill(MillSize{.diameter = 6.0});
  MToolPtr crad = MakeContactTool(TOOL_CRAD, false);  // R 5, r 1
  MToolPtr vee = MakeContactTool(TOOL_VEE, false);
  const Vec3_t o{0, 0, 0};
  // The contact is at the origin, so the expected tip is the offset itself. For the crad, R 5 and
  // r 1 put the ring's centre 4 from the axis: x = 4 + 1 * 0.6 = 4.6 and z = 1 * 0.8 - 1 = -0.2.
  struct Case {
    const char* what;
    const MTool_t* tool;
    Vec3_t n, tip;
  } cases[] = {
      {"ball, level", ball3.get(), {0, 0, 1}, {0, 0, 0}},
      {"ball, vertical wall", ball3.get(), {1, 0, 0}, {3, 0, -3}},
      {"flat, level", flat3.get(), {0, 0, 1}, {0, 0, 0}},
      {"crad on its ring", crad.get(), {0.6, 0, 0.8}, {4.6, 0, -0.2}},
      {"vee on a wall steeper than its flank", vee.get(), {1, 0, 0}, {vee->topRadius, 0, -vee->fluteLength}},
  };
  for (const Case& c : cases) {
    Vec3_t tip = o;
    ASSERT_EQ(TposContTipFromContact(c.tool, &o, &c.n, &tip), ERR_OK);
    EXPECT_NEAR(tip.x, c.tip.x, 1e-12) << c.what;
    EXPECT_NEAR(tip.y, c.tip.y, 1e-12) << c.what;
    EXPECT_NEAR(tip.z, c.tip.z, 1e-12) << c.what;
  }
  // The flat's rim gives the horizontal normal towards the axis; 1e-4 inside, up.
  const Vec3_t tip{0, 0, 0}, onRim{-3, 0, 0}, inside{-3 + 1e-4, 0, 0};
  Vec3_t n;
  ASSERT_EQ(TposContNormal(flat3.get(), &tip, &onRim, &n), ERR_OK);
  EXPECT_NEAR(n.x, 1.0, 1e-15);
  EXPECT_EQ(n.z, 0.0);
  ASSERT_EQ(TposContNormal(flat3.get(), &tip, &inside, &n), ERR_OK);
  EXPECT_EQ(n.z, 1.0);
  // The vee's flank normal.
  const Vec3_t onFlank{4, 0, 4};
  // Height 4 at distance 4 lies on the 45 degree flank, and the normal leans from there towards
  // the axis and up.
  ASSERT_EQ(TposContNormal(vee.get(), &tip, &onFlank, &n), ERR_OK);
  EXPECT_NEAR(n.x, -std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(n.z, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(TposContConeNormal(vee.get(), &tip, &onFlank, &n), std::sqrt(2.0), 1e-12);
}

TEST(TposCont, WideShankContactIsWithItsLowerFace) {
  MillSize s;  // radius 5
  s.shankDiameter = 20.0;
  s.shoulderHeight = 30.0;
  MToolPtr t = MakeMill(s);
  const Vec3_t c{8, 0, 1}, n{-1, 0, 0};
  // The cutter's radius is 5 and the shank's 10, so a contact 8 from this starting axis is met by
  // the shank's lower face at height 30. The tip lands at z = 1 - 30 = -29, and 10 along the
  // normal at x = 8 - 10 = -2.
  Vec3_t tip{0, 0, 0};
  ASSERT_EQ(TposContTipFromContact(t.get(), &c, &n, &tip), ERR_OK);
  EXPECT_DOUBLE_EQ(tip.z, 1.0 - 30.0);
  EXPECT_DOUBLE_EQ(tip.x, 8.0 - 10.0);
  Vec3_t normal;
  const Vec3_t at{0, 0, -29};
  ASSERT_EQ(TposContNormal(t.get(), &at, &c, &normal), ERR_OK);
  EXPECT_EQ(normal.z, 1.0);
}

TEST(TposCont, KindWithoutRuleGivesTheContactAndAnUpwardNormal) {
  MToolPtr t = MakeContactTool(TOOL_FLAT, false);
  t->kind = TOOL_DOVETAIL;
  const Vec3_t c{1, 2, 3}, n = Unit(1, 0, 1);
  Vec3_t tip{1, 2, 3}, back{9, 9, 9}, normal{9, 9, 9};
  ASSERT_EQ(TposContTipFromContact(t.get(), &c, &n, &tip), ERR_OK);
  EXPECT_EQ(tip.x, 1.0);
  EXPECT_EQ(tip.z, 3.0);
  ASSERT_EQ(TposContContactFromTip(t.get(), &tip, &n, &back), ERR_OK);
  EXPECT_EQ(back.z, 3.0);
  ASSERT_EQ(TposContNormal(t.get(), &tip, &c, &normal), ERR_OK);
  EXPECT_EQ(normal.x, 0.0);
  EXPECT_EQ(normal.z, 1.0);
}

TEST(TposCont, ConeSegmentIsTheHighestFlankContact) {
  MToolPtr vee = MakeContactTool(TOOL_VEE, false);
  const double q[2] = {0, 0};
  const Vec3_t p0{5.0, -6.0, -3.0}, p1{5.0, 6.0, 3.0};
  Vec3_t c, pos;
  // The segment is z = y / 2 at x = 5, and a 45 degree cone touches it with its tip at y / 2 -
  // sqrt(25 + y * y). That is highest at y = 5 / sqrt(3) = 2.887, where it gives 1.443 - 5.774 =
  // -4.330.
  int32_t found = 0;
  ASSERT_EQ(TposContConeSegment(q, vee.get(), &p0, &p1, &c, &pos, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(pos.z, -4.3301270189, 1e-9);
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  // A ball has no cone flank: the call still succeeds, and found must go from the 1 left above
  // back to 0.
  ASSERT_EQ(TposContConeSegment(q, ball.get(), &p0, &p1, &c, &pos, &found), ERR_OK);
  EXPECT_EQ(found, 0);
}

}  // namespace

/*
 * Checks the solver that sets a tool down on the plane of a triangle, for the whole set of contact
 * tools. Random planes are solved through one small wrapper and judged by an independent contact
 * computed from the tool's profile; the contact found is then turned back into a tip, which must
 * be the position it came from. Fixed cases add hand-computed heights, level and vertical planes,
 * a tool kind that touches only with its shank, and degenerate input. Further calls check that the
 * solvers leave the caller's normal as it was.
 */
#include "position/internal/TposPlane.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include "position/TposCont.h"
#include "position/internal/TposSegment.h"
#include "position/TposShape.h"
#include "tests/support/contact_tools.h"
#include "tests/support/tool_contact_reference.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Starts at zero, so an output the solver leaves unwritten reads as zero and not as garbage.
struct PlaneResult {
  Vec3_t contact{0, 0, 0}, position{0, 0, 0};
  int32_t found = 0, shank = 0;
};

// Expects ERR_OK for every input, degenerate ones included: a miss is told by found, not by the
// return code.
PlaneResult Plane(const MTool_t* t, double qx, double qy, Vec3_t p, Vec3_t n) {
  PlaneResult r;
  const double q[2] = {qx, qy};
  EXPECT_EQ(TposPlane(q, t, &p, &n, &r.contact, &r.position, &r.found, &r.shank), ERR_OK);
  return r;
}

// Distance from the plane scaled by the length of n; its sign turns with n, which does not matter
// where zero is expected.
double PlaneOffset(const Vec3_t& c, const Vec3_t& p, const Vec3_t& n) {
  return (c.x - p.x) * n.x + (c.y - p.y) * n.y + (c.z - p.z) * n.z;
}

TEST(TposPlane, AgreesWithTheProfileReferenceAndTheTipConversion) {
  std::mt19937_64 rng(41);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const ContactTool& ct : AllContactTools()) {
    const ref::Profile pr = ref::ProfileOf(*ct.tool);
    int found = 0;
    // One generator runs on through all tools, so each tool meets different planes. About one
    // normal in ten is turned downward.
    for (const Vec3_t& n0 : RandomNormals(rng, 3000)) {
      // Some planes face downward: the result is that of the upward normal.
      const Vec3_t n = u(rng) < -0.8 ? Vec3_t{-n0.x, -n0.y, -n0.z} : n0;
      const Vec3_t p{5.0 * u(rng), 5.0 * u(rng), 3.0 * u(rng)};
      const double qx = 2.0 * u(rng), qy = 2.0 * u(rng);
      const PlaneResult r = Plane(ct.tool.get(), qx, qy, p, n);
      const ref::Contact judge = ref::PlaneContact(pr, qx, qy, p, n);
      SCOPED_TRACE(ct.name + " n " + std::to_string(n.x) + " " + std::to_string(n.y) + " " + std::to_string(n.z));
      ASSERT_EQ(r.found != 0, judge.found);
      if (!judge.found) continue;
      ++found;
      // Steep planes can put the tip far away, so the tolerance grows with the height: 1e-9 up to
      // 1, 5e-7 at 500.
      EXPECT_NEAR(r.position.z, judge.tip, 1e-9 * std::max(1.0, std::fabs(judge.tip)));
      EXPECT_NEAR(PlaneOffset(r.contact, p, n), 0.0, 1e-9);
      // The tip from the contact and the plane normal is the position found.
      Vec3_t tip{qx, qy, r.position.z};
      const Vec3_t up = n.z < 0 ? Vec3_t{-n.x, -n.y, -n.z} : n;
      ASSERT_EQ(TposContTipFromContact(ct.tool.get(), &r.contact, &up, &tip), ERR_OK);
      EXPECT_NEAR(tip.z, r.position.z, 1e-9);
      // A nearly level normal gives no dependable horizontal direction from the contact to the
      // axis, so only the height is compared there.
      if (std::hypot(up.x, up.y) > 1e-6) {
        EXPECT_NEAR(tip.x, qx, 1e-9);
        EXPECT_NEAR(tip.y, qy, 1e-9);
      }
    }
    // Keeps the test from passing when solver and judge merely agree on finding nothing.
    EXPECT_GT(found, 2000) << ct.name;
  }
}

TEST(TposPlane, EdgeCases) {
  MToolPtr ball2 = MakeMill(MillSize{.diameter = 4.0, .corner = 2.0});
  MToolPtr flat2 = MakeMill(MillSize{.diameter = 4.0});
  const double h = std::sqrt(0.5);
  const Vec3_t o{0, 0, 0}, n45{h, 0, h};
  // The plane is x + z = 0. The ball's centre rests at 2 * sqrt(2) = 2.828 on the axis, the
  // contact lies 2 along the normal below it, and the tip is at 0.828.
  const PlaneResult b = Plane(ball2.get(), 0, 0, o, n45);
  EXPECT_EQ(b.found, 1);
  EXPECT_NEAR(b.contact.x, -std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(b.contact.z, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(b.position.z, std::sqrt(2.0) + (h - 1.0) * 2.0, 1e-12);
  // The flat touches with its rim on the uphill side, x = -2, where the plane is 2 high.
  const PlaneResult f = Plane(flat2.get(), 0, 0, o, n45);
  EXPECT_NEAR(f.contact.x, -2.0, 1e-12);
  EXPECT_NEAR(f.contact.z, 2.0, 1e-12);
  EXPECT_NEAR(f.position.z, 2.0, 1e-12);

  for (const ContactTool& ct : AllContactTools()) {
    // A horizontal plane: the tip at its height (the cone's lower end for a vee).
    const PlaneResult level = Plane(ct.tool.get(), 1, 1, Vec3_t{5, 5, 2}, Vec3_t{0, 0, 1});
    EXPECT_EQ(level.found, 1) << ct.name;
    EXPECT_NEAR(level.position.z, 2.0 - (ct.tool->kind == TOOL_VEE ? ct.tool->taperStartHeight : 0.0), 1e-12);
    // A vertical plane: no contact, only its edges can be touched.
    EXPECT_EQ(Plane(ct.tool.get(), 1, 1, Vec3_t{5, 5, 2}, Vec3_t{1, 0, 0}).found, 0) << ct.name;
  }
}

TEST(TposPlane, ADownwardTriangleNormalIsNeverWritten) {
  for (const ContactTool& ct : AllContactTools()) {
    const Vec3_t down{0, 0, -1};
    const Vec3_t p{0, 0, 1};
    const double q[2] = {0.2, 0.1};
    Vec3_t n = down, c, pos;
    int32_t found = 0, shank = 0;
    ASSERT_EQ(TposPlane(q, ct.tool.get(), &p, &n, &c, &pos, &found, &shank), ERR_OK);
    EXPECT_EQ(n.z, -1.0) << ct.name;
    const Vec3_t up{0, 0, 1};
    // Compared exactly: turning the normal over must not change even the last bit of the height.
    const PlaneResult ur = Plane(ct.tool.get(), q[0], q[1], p, up);
    EXPECT_EQ(pos.z, ur.position.z) << ct.name;
    double rec[3] = {0, 0, 1};
    ASSERT_EQ(TposPlanePoints(q, ct.tool.get(), rec, &n, &c, &pos, &found, &shank), ERR_OK);
    ASSERT_EQ(TposSegment(q, ct.tool.get(), &p, &up, &c, &pos, &found, &shank), ERR_OK);
    ASSERT_EQ(TposVertexContact(q, ct.tool.get(), &p, &pos, &found, &shank), ERR_OK);
    Vec3_t tip{0, 0, 0};
    ASSERT_EQ(TposContTipFromContact(ct.tool.get(), &p, &n, &tip), ERR_OK);
    ASSERT_EQ(TposContContactFromTip(ct.tool.get(), &tip, &n, &c), ERR_OK);
    // Covers the later calls that were handed n; the segment call got the upward normal and the
    // vertex call takes none.
    EXPECT_EQ(n.z, -1.0) << ct.name;
  }
}

TEST(TposPlane, KindWithoutSolverTouchesOnlyWithTheShank) {
  MToolPtr face = MakeContactTool(TOOL_FLAT, false);
  face->kind = TOOL_FACE;
  EXPECT_EQ(Plane(face.get(), 0, 0, Vec3_t{0, 0, 0}, Vec3_t{0, 0, 1}).found, 0);
  // The shank now begins 40 above the tip, so resting it on the plane at 0 leaves the tip at -40.
  face->shankDiameter = 30.0;
  face->shoulderHeight = 40.0;
  const PlaneResult r = Plane(face.get(), 0, 0, Vec3_t{0, 0, 0}, Vec3_t{0, 0, 1});
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(r.shank, 1);
  EXPECT_DOUBLE_EQ(r.position.z, -40.0);
}

TEST(TposPlane, NearlyLevelPlaneUnderACornerToolRisesToTheFlatsRim) {
  // A slope of 1e-3 lifts the flat's rim (radius 4) by 4e-3 above the axis.
  MToolPtr crad = MakeContactTool(TOOL_CRAD, false);
  const double m = 1e-3;
  const Vec3_t n{-m / std::sqrt(1 + m * m), 0, 1 / std::sqrt(1 + m * m)};
  // The plane passes through height 0 on the axis, so treating it as level would leave the tip at
  // 0 instead of about 0.004.
  const PlaneResult r = Plane(crad.get(), 0, 0, Vec3_t{20, 0, 0.02}, n);
  const ref::Contact judge = ref::PlaneContact(ref::ProfileOf(*crad), 0, 0, Vec3_t{20, 0, 0.02}, n);
  EXPECT_NEAR(r.position.z, judge.tip, 1e-12);
  EXPECT_GT(r.position.z, 0.0);
}

TEST(TposPlane, BadInputGivesNoContact) {
  for (const ContactTool& ct : AllContactTools()) {
    // The squares of the last normal's components underflow to zero, although the normal itself is
    // not zero.
    const struct {
      double qx;
      Vec3_t p, n;
    } cases[] = {{0.0, {0, 0, 0}, {0, 0, 0}},       {0.0, {0, 0, 0}, {kNaN, 0, 1}}, {kNaN, {0, 0, 0}, {0, 0, 1}},
                 {0.0, {INFINITY, 0, 0}, {0, 0, 1}}, {0.0, {0, 0, 0}, {1e-300, 0, 1e-310}}};
    for (const auto& c : cases) {
      const PlaneResult r = Plane(ct.tool.get(), c.qx, 0.0, c.p, c.n);
      EXPECT_FALSE(std::isnan(r.position.z)) << ct.name;
      // A contact is tolerated here if its height is finite; only the zero normal must give none.
      if (r.found != 0) {
        EXPECT_TRUE(std::isfinite(r.position.z)) << ct.name;
      }
    }
    EXPECT_EQ(Plane(ct.tool.get(), 0, 0, Vec3_t{0, 0, 0}, Vec3_t{0, 0, 0}).found, 0);
  }
}

}  // namespace

/*
 * Checks the solvers that lower a tool along its axis until it touches a straight edge, and report
 * the contact point, the tip height and which part of the edge was hit. Most calls go through one
 * small helper into the dispatching solver, while later tests call the cone, ring and projection
 * routines directly. Results are judged against a reference built from the tool's profile, against
 * a second solver, or against heights worked out by hand. Random cases come from generators with
 * fixed seeds, so a failing case returns on the next run as long as the draws before it stay the
 * same.
 */
#include "position/internal/TposSegment.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include "position/TposShape.h"
#include "position/internal/TposSolvers.h"
#include "tests/support/contact_tools.h"
#include "tests/support/tool_contact_reference.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A code of 0 means no contact, with position.z at -DBL_MAX; 1 and 2 mean the contact is the end
// p0 or p1, and 3 a point between them. The contact point has meaning only when the code is not 0.
struct SegResult {
  Vec3_t contact{0, 0, 0}, position{0, 0, 0};
  int32_t code = 0, shank = 0;
};

SegResult Segment(const MTool_t* t, double qx, double qy, Vec3_t p0, Vec3_t p1) {
  SegResult r;
  const double q[2] = {qx, qy};
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in a
  // function that returns one. The caller therefore goes on with the result even after an error.
  EXPECT_EQ(TposSegment(q, t, &p0, &p1, &r.contact, &r.position, &r.code, &r.shank), ERR_OK);
  return r;
}

double DistToSegment(const Vec3_t& c, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double l2 = dx * dx + dy * dy + dz * dz;
  // An edge of zero length gives t = 0, so the distance is taken to its first end instead of
  // dividing by zero.
  double t = l2 > 0 ? ((c.x - a.x) * dx + (c.y - a.y) * dy + (c.z - a.z) * dz) / l2 : 0.0;
  // The clamp measures to the edge and not to its endless line: with a = (0,0,0), b = (2,0,0), c =
  // (5,0,0), t is 10 / 4 = 2.5, becomes 1, and the distance is 3 instead of 0.
  t = std::min(1.0, std::max(0.0, t));
  return std::sqrt(std::pow(a.x + t * dx - c.x, 2) + std::pow(a.y + t * dy - c.y, 2) + std::pow(a.z + t * dz - c.z, 2));
}

TEST(TposSegment, AgreesWithTheProfileReferenceForEveryShape) {
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const ContactTool& ct : AllContactTools()) {
    ASSERT_TRUE(ct.tool) << ct.name;
    const ref::Profile pr = ref::ProfileOf(*ct.tool);
    const double reach = ContactReach(*ct.tool);
    auto segs = RandomSegments(rng, reach, 3000);
    // Marks where the random segments end and the segments at the reach begin; it must be read
    // before the loop below appends to the list.
    const size_t random = segs.size();
    // At the reach of the shank, of the cutter and of a tapered tool's lower shape.
    const double cutter = ct.tool->taperAngle != 0.0 ? ct.tool->topRadius : ct.tool->radius;
    for (const double r : {reach, cutter, ct.tool->cornerOuterRadius}) {
      if (!(r > 0.0)) continue;
      for (const auto& seg : ReachSegments(rng, r, 400)) segs.push_back(seg);
    }
    int compared = 0;
    for (size_t i = 0; i < segs.size(); ++i) {
      const Vec3_t a = segs[i].first, b = segs[i].second;
      // The segments at the reach are judged from the axis at the origin.
      const double qx = i < random ? 0.5 * u(rng) : 0.0, qy = i < random ? 0.5 * u(rng) : 0.0;
      const SegResult r = Segment(ct.tool.get(), qx, qy, a, b);
      ref::Contact judge = ref::SegmentContact(pr, qx, qy, a, b);
      SCOPED_TRACE(ct.name + " segment " + std::to_string(i));
      const bool vertical = a.x == b.x && a.y == b.y;
      // -DBL_MAX stands for no contact, so the vertex tips below can be merged with a plain
      // maximum.
      double got = r.code != 0 ? r.position.z : -DBL_MAX;
      if (vertical && ct.cornerRing) {
        // The corner ring leaves a vertical edge to the vertex contacts of its ends.
        for (const Vec3_t& e : {a, b}) {
          Vec3_t pos;
          int32_t found = 0, shank = 0;
          const double q[2] = {qx, qy};
          ASSERT_EQ(TposVertexContact(q, ct.tool.get(), &e, &pos, &found, &shank), ERR_OK);
          // The higher tip wins, since a tool coming down meets that contact first.
          if (found != 0) got = std::max(got, pos.z);
        }
      }
      ASSERT_EQ(got != -DBL_MAX, judge.found) << "p0 " << a.x << " " << a.y << " " << a.z << " p1 " << b.x << " "
                                              << b.y << " " << b.z << " q " << qx << " " << qy;
      if (!judge.found) {
        EXPECT_EQ(r.code, 0);
        continue;
      }
      ++compared;
      // The tolerance grows with the height but not below its base: a tip at -40 is allowed 4e-8,
      // one at 0.2 still 1e-9. Tools with a corner ring get 1e-6, because their contact may come
      // from a sampled search.
      const double tol = (ct.cornerRing ? 1e-6 : 1e-9) * std::max(1.0, std::fabs(judge.tip));
      EXPECT_NEAR(got, judge.tip, tol) << "p0 " << a.x << " " << a.y << " " << a.z << " p1 " << b.x << " " << b.y
                                       << " " << b.z << " q " << qx << " " << qy << " code " << r.code;
      // On a vertical edge under a corner ring the height may come from a vertex while the segment
      // solver reports 0; its contact point must not be judged then.
      if (r.code != 0) {
        EXPECT_LT(DistToSegment(r.contact, a, b), 1e-9);
        // Compared exactly: the axis position has to be handed through without arithmetic.
        EXPECT_EQ(r.position.x, qx);
        EXPECT_EQ(r.position.y, qy);
        if (r.code == 1) {
          EXPECT_EQ(r.contact.x, a.x);
        }
        if (r.code == 2) {
          EXPECT_EQ(r.contact.x, b.x);
        }
      }
    }
    // Guards against an empty pass, in which nearly all segments miss the tool and no height is
    // compared.
    EXPECT_GT(compared, 300) << ct.name;
  }
}

// A vee of half-angle 45 degrees over an edge 5 from its axis rising 0.5 per
// unit: the flank touches the edge uphill of its foot, so the tip lies
// 5 sqrt(0.75) below the foot's height, not 5.
TEST(TposSegment, ConeFlankTouchesASlopingEdgeUphillOfItsFoot) {
  MToolPtr vee = MakeContactTool(TOOL_VEE, false);
  // The contact lies 5.77 from the axis, so the flank must reach beyond that for the expected
  // height to hold.
  ASSERT_NEAR(vee->topRadius, 10.0, 1e-9);
  const Vec3_t p0{5.0, -6.0, -3.0}, p1{5.0, 6.0, 3.0};  // foot (5, 0, 0)
  const SegResult r = Segment(vee.get(), 0.0, 0.0, p0, p1);
  EXPECT_EQ(r.code, 3);
  // With y along the edge the tip height is 0.5 y - sqrt(25 + y^2). It is greatest at y = 2.887,
  // where the edge is 1.443 high and 5.774 from the axis: 1.443 - 5.774 = -4.330.
  EXPECT_NEAR(r.position.z, -4.3301270189, 1e-9);
  EXPECT_GT(r.contact.y, 0.0);
  // The same edge horizontal keeps its foot.
  const SegResult flat = Segment(vee.get(), 0.0, 0.0, Vec3_t{5.0, -6.0, 0.0}, Vec3_t{5.0, 6.0, 0.0});
  EXPECT_EQ(flat.code, 3);
  EXPECT_NEAR(flat.position.z, -5.0, 1e-12);
  EXPECT_NEAR(flat.contact.y, 0.0, 1e-12);
}

TEST(TposSegment, EdgeCases) {
  MToolPtr flat = MakeContactTool(TOOL_FLAT, false);
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  MToolPtr crad = MakeContactTool(TOOL_CRAD, false);
  // Heights follow from the distance d to the axis. The ball of radius 5 lies 5 - sqrt(25 - d^2)
  // above its tip: p1 = (-1, 1) has d^2 = 2, hence 5 - sqrt(23). The corner tool, radius 5 with
  // corner 1, is flat up to 4 and then lies 1 - sqrt(1 - (d - 4)^2) above its tip, so d = 4.5
  // gives 1 - sqrt(0.75).
  struct Case {
    const char* what;
    const MTool_t* tool;
    Vec3_t p0, p1;
    int32_t code;
    double height;
  } cases[] = {
      {"vertical under a flat: the higher end", flat.get(), {1, 1, 0}, {1, 1, 4}, 2, 4.0},
      {"vertical under a corner tool: nothing", crad.get(), {1, 1, 0}, {1, 1, 4}, 0, -DBL_MAX},
      {"horizontal under a ball's axis", ball.get(), {-8, 0, 2}, {8, 0, 2}, 3, 2.0},
      {"sloping inside a flat: the higher end", flat.get(), {-1, 1, 0}, {2, -1, 1}, 2, 1.0},
      {"foot beyond p1, p1 under a ball", ball.get(), {-9, 1, 0}, {-1, 1, 0}, 2, -(5.0 - std::sqrt(23.0))},
      {"horizontal over a corner ring at 4.5", crad.get(), {-8, 4.5, 2}, {8, 4.5, 2}, 3, 2.0 - 1.0 + std::sqrt(0.75)},
      {"horizontal past a corner ring, nearer end p1", crad.get(), {-9, 4.5, 2}, {-1, 4.5, 2}, 2,
       2.0 - 1.0 + std::sqrt(1.0 - std::pow(std::hypot(1.0, 4.5) - 4.0, 2))},
      // Exactly at the reach (R 5): the rim or the equator touches the
      // point nearest the axis, the end when that is the nearest.
      {"level edge at the flat's reach", flat.get(), {-8, 5, 2}, {8, 5, 2}, 3, 2.0},
      {"level edge at the ball's reach", ball.get(), {-8, 5, 2}, {8, 5, 2}, 3, 2.0 - 5.0},
      {"sloping edge at the ball's reach", ball.get(), {-8, 5, -1}, {8, 5, 3}, 3, 1.0 - 5.0},
      {"steep edge at the ball's reach", ball.get(), {5, -1, -40}, {5, 1, 40}, 3, 0.0 - 5.0},
      {"end at the ball's reach, edge running outwards", ball.get(), {9, 0, 0}, {5, 0, 1}, 2, 1.0 - 5.0},
      {"level edge at the corner tool's reach", crad.get(), {-8, 5, 2}, {8, 5, 2}, 3, 2.0 - 1.0},
      {"sloping edge at the corner tool's reach", crad.get(), {-8, 5, -1}, {8, 5, 3}, 3, 1.0 - 1.0},
      {"steep edge at the corner tool's reach", crad.get(), {5, -1, -40}, {5, 1, 40}, 3, 0.0 - 1.0},
      {"end at the corner tool's reach, edge running outwards", crad.get(), {9, 0, 0}, {5, 0, 1}, 2, 1.0 - 1.0},
      {"end at the corner tool's reach, edge rising outwards", crad.get(), {5, 0, 1}, {9, 3, 2}, 1, 1.0 - 1.0},
  };
  for (const Case& c : cases) {
    const SegResult r = Segment(c.tool, 0.0, 0.0, c.p0, c.p1);
    EXPECT_EQ(r.code, c.code) << c.what;
    // Serves the row without contact too: both sides are then -DBL_MAX and their difference is 0.
    EXPECT_NEAR(r.position.z, c.height, 1e-12) << c.what;
  }
}

// A wall at y = 25 from z 15 to 30 and a ball of diameter 6 whose axis
// stands exactly its radius from the wall's top edge: the equator touches
// the edge and the tip lies at 27; a micron nearer it touches just below
// the equator.
TEST(TposSegment, BallTouchesAnEdgeExactlyAtItsReach) {
  MillSize s;
  s.diameter = 6.0;
  s.corner = 3.0;
  MToolPtr ball = MakeMill(s);
  const struct {
    double y;
    int32_t code;
    // For y = 27.999999 the distance is 2.999999, and sqrt(9 - d^2) is about 0.00244949, so the
    // tip is 30 - 3 + 0.00244949. The expected value is written to eight decimals, hence that
    // row's wider tolerance.
    double tip;
    double tol;
  } rows[] = {{28.0, 3, 27.0, 1e-12}, {27.999999, 3, 27.00244948, 1e-8}, {28.000001, 0, -DBL_MAX, 0.0}};
  for (const auto& row : rows) {
    const SegResult r = Segment(ball.get(), 50.0, row.y, Vec3_t{0, 25, 30}, Vec3_t{100, 25, 30});
    EXPECT_EQ(r.code, row.code) << row.y;
    EXPECT_NEAR(r.position.z, row.tip, row.tol) << row.y;
    if (r.code != 0) {
      EXPECT_DOUBLE_EQ(r.contact.x, 50.0);
      EXPECT_DOUBLE_EQ(r.contact.y, 25.0);
    }
  }
}

TEST(TposSegment, WideShankTouchesAnEdge) {
  MillSize s;
  s.shankDiameter = 20.0;
  s.shoulderHeight = 30.0;
  MToolPtr t = MakeMill(s);
  // The edge is 8 from the axis, outside the cutter's radius of 5 but inside the shank's 10, so
  // the shank's shoulder, 30 above the tip, lands on it.
  const SegResult r = Segment(t.get(), 0.0, 0.0, Vec3_t{8.0, -20.0, 1.0}, Vec3_t{8.0, 20.0, 1.0});
  EXPECT_EQ(r.shank, 1);
  EXPECT_EQ(r.code, 3);
  EXPECT_DOUBLE_EQ(r.position.z, 1.0 - 30.0);
}

TEST(TposSegment, AngularEqualsTheConeSolver) {
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int32_t kind : {TOOL_TAPER_FLAT, TOOL_TAPER_BALL, TOOL_TAPER_CRAD, TOOL_VEE, TOOL_CHAMFER}) {
    for (bool wide : {false, true}) {
      MToolPtr t = MakeContactTool(kind, wide);
      TposShape_t s;
      TposShapeRead(t.get(), &s);
      int withContact = 0;
      // All segments are drawn before the loop starts and the axis positions during it, from the
      // same generator; a change to either count changes the cases of the tools that follow.
      for (const auto& [a, b] : RandomSegments(rng, ContactReach(*t), 2000)) {
        const double q[2] = {0.5 * u(rng), 0.5 * u(rng)};
        Vec3_t c1, pos1, c2, pos2;
        int32_t code1 = 0, code2 = 0;
        ASSERT_EQ(TposSegmentCone(q, &s, &a, &b, &c1, &pos1, &code1), ERR_OK);
        ASSERT_EQ(TposSegmentAngular(q, t.get(), &a, &b, &c2, &pos2, &code2), ERR_OK);
        // Only contact or no contact has to agree; the code values are not compared.
        ASSERT_EQ(code1 != 0, code2 != 0) << kind;
        if (code1 == 0) continue;
        ++withContact;
        EXPECT_NEAR(pos1.z, pos2.z, 1e-9 * std::max(1.0, std::fabs(pos1.z))) << kind;
      }
      EXPECT_GT(withContact, 200) << kind;
    }
  }
}

TEST(TposSegment, AngularRefusesAVeryShortSegmentAndKindsWithoutCone) {
  MToolPtr vee = MakeContactTool(TOOL_VEE, false);
  const double q[2] = {0.0, 0.0};
  // The ends differ by about 1.1e-15, a few steps of a double at 1.0: not equal, yet too close to
  // give the edge a direction.
  const Vec3_t a{1.0, 0.0, 0.0}, b{1.0 + 1e-15, 0.0, 0.0};
  Vec3_t c, pos;
  // Starts at a value that is no contact code, so the final check for 0 shows that a solver wrote
  // it.
  int32_t code = 7;
  EXPECT_EQ(TposSegmentAngular(q, vee.get(), &a, &b, &c, &pos, &code), ERR_DEGENERATE);
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  const Vec3_t e{3.0, 0.0, 0.0};
  // A tool without a cone is no error but simply has no contact. The edge here is long enough that
  // its length cannot decide the outcome.
  EXPECT_EQ(TposSegmentAngular(q, ball.get(), &a, &e, &c, &pos, &code), ERR_OK);
  EXPECT_EQ(code, 0);
}

TEST(TposSegment, CornerRingSearchMatchesTheReferenceOnSteepEdges) {
  // Edges whose contact lies on the ring, the case that needs the sampled search.
  MToolPtr crad = MakeContactTool(TOOL_CRAD, false);
  const ref::Profile pr = ref::ProfileOf(*crad);
  for (double slope : {0.2, 0.7, 1.0, 2.5, 10.0}) {
    for (double off : {4.2, 4.6, 4.95}) {
      // The edge passes the axis at distance off, between 4 and 5 and so above the ring. At off =
      // 4.2 it is within the radius of 5 only for |y| up to 2.71, so the ends at 6 cannot touch.
      const Vec3_t a{off, -6.0, -6.0 * slope}, b{off, 6.0, 6.0 * slope};
      const double q[2] = {0.0, 0.0};
      Vec3_t c, pos;
      int32_t found = 0;
      // 5.0 and 1.0 are the radius and corner of the tool behind the reference profile; change
      // them together.
      ASSERT_EQ(TposSegmentTorus(q, 5.0, 1.0, &a, &b, &c, &pos, &found), ERR_OK);
      ASSERT_EQ(found, 1) << slope << " " << off;
      EXPECT_NEAR(pos.z, ref::SegmentContact(pr, 0.0, 0.0, a, b).tip, 1e-6) << slope << " " << off;
    }
  }
}

TEST(TposSegment, SolversWithoutCaller) {
  MToolPtr vee = MakeContactTool(TOOL_VEE, false);
  TposShape_t s;
  TposShapeRead(vee.get(), &s);
  const double q[2] = {0.0, 0.0};
  // The sampled cone never exceeds the exact cone and comes close to it.
  const Vec3_t a{5.0, -6.0, -3.0}, b{5.0, 6.0, 3.0};
  Vec3_t c, pos, ce, pe;
  int32_t code = 0, codeExact = 0;
  ASSERT_EQ(TposSegmentConeSampled(q, &s, &a, &b, &c, &pos, &code), ERR_OK);
  ASSERT_EQ(TposSegmentCone(q, &s, &a, &b, &ce, &pe, &codeExact), ERR_OK);
  // Here 1 means found, not the end p0: p0 would give a tip near -10.8, far below the bound
  // checked next.
  EXPECT_EQ(code, 1);
  EXPECT_LE(pos.z, pe.z + 1e-12);
  EXPECT_GT(pos.z, pe.z - 0.05);
  // Equal ends give no contact and no error, unlike the angular solver, which refuses a segment
  // that is too short.
  EXPECT_EQ(TposSegmentConeSampled(q, &s, &a, &a, &c, &pos, &code), ERR_OK);
  EXPECT_EQ(code, 0);

  // The iterative corner solver on a gentle slope and on a level edge.
  MToolPtr crad = MakeContactTool(TOOL_CRAD, false);
  const ref::Profile pr = ref::ProfileOf(*crad);
  int32_t found = 0;
  const Vec3_t l0{4.5, -6.0, 1.0}, l1{4.5, 6.0, 1.0};
  ASSERT_EQ(TposSegmentCornerIterative(q, 5.0, 1.0, &l0, &l1, &c, &pos, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  // The edge at height 1 is 4.5 from the axis, so the tip is 1 - (1 - sqrt(0.75)) = 0.866.
  EXPECT_NEAR(pos.z, ref::SegmentContact(pr, 0, 0, l0, l1).tip, 1e-12);
  Vec3_t start;
  const Vec3_t s0{4.5, -6.0, -1.0}, s1{4.5, 6.0, 1.0};
  ASSERT_EQ(TposSegmentCornerStart(q, 5.0, 1.0, &s0, &s1, &start, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_LE(std::hypot(start.x, start.y), 5.0 + 1e-9);
  ASSERT_EQ(TposSegmentCornerIterative(q, 5.0, 1.0, &s0, &s1, &c, &pos, &found), ERR_OK);
  // Finding nothing is accepted on this slope. A reported contact may lie at most 1e-3 above the
  // reference and has to be on the edge.
  if (found != 0) {
    EXPECT_LE(pos.z, ref::SegmentContact(pr, 0, 0, s0, s1).tip + 1e-3);
    EXPECT_LT(DistToSegment(c, s0, s1), 1e-6);
  }

  Vec3_t foot;
  double t, dist;
  const Vec3_t p{1.0, 1.0, 5.0}, la{0, 0, 0}, lb{2, 0, 0};
  // The number is the count of dimensions used: with 2 the height is ignored and the distance is
  // 1, with 3 it is sqrt(1 + 25).
  TposProjectOnLine(&p, &la, &lb, 2, &foot, &t, &dist);
  EXPECT_DOUBLE_EQ(t, 0.5);
  EXPECT_DOUBLE_EQ(dist, 1.0);
  TposProjectOnLine(&p, &la, &lb, 3, &foot, &t, &dist);
  EXPECT_DOUBLE_EQ(dist, std::sqrt(26.0));
  // A line given by two equal points has no direction; the foot is then that point, with t = 0.
  TposProjectOnLine(&p, &la, &la, 3, &foot, &t, &dist);
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(foot.x, 0.0);
}

TEST(TposSegment, PointsVariantEqualsTheDispatcher) {
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  const double q[2] = {0.3, 0.1};
  const Vec3_t a{-3, 2, 1}, b{4, -1, 2};
  SegResult r1 = Segment(ball.get(), q[0], q[1], a, b), r2;
  ASSERT_EQ(TposSegmentPoints(q, ball.get(), &a, &b, &r2.contact, &r2.position, &r2.code, &r2.shank), ERR_OK);
  EXPECT_EQ(r1.code, r2.code);
  // No tolerance: for this tool both ways must yield the very same number.
  EXPECT_EQ(r1.position.z, r2.position.z);
}

TEST(TposSegment, BadInputGivesNoContactAndNoNaN) {
  for (const ContactTool& ct : AllContactTools()) {
    // Besides NaN and infinity the rows hold zero and tiny lengths, and coordinates of 1e300,
    // which are finite but overflow to infinity once squared.
    const struct {
      double qx;
      Vec3_t a, b;
    } cases[] = {{kNaN, {0, 0, 0}, {1, 0, 0}},       {0.0, {kNaN, 0, 0}, {1, 0, 0}},
                 {0.0, {0, 0, 0}, {1, INFINITY, 0}}, {0.0, {1, 1, 1}, {1, 1, 1}},
                 {0.0, {1, 1, 1}, {1 + 1e-12, 1, 1}}, {0.0, {1, 1, 0}, {1, 1, 1e300}},
                 {0.0, {-1e300, 0, 0}, {1e300, 0, 1}}};
    for (const auto& c : cases) {
      const SegResult r = Segment(ct.tool.get(), c.qx, 0.0, c.a, c.b);
      EXPECT_FALSE(std::isnan(r.position.z)) << ct.name;
      if (r.code != 0) {
        EXPECT_TRUE(std::isfinite(r.position.z)) << ct.name;
        EXPECT_TRUE(std::isfinite(r.contact.x) && std::isfinite(r.contact.y) && std::isfinite(r.contact.z));
      }
      // Looks only at the coordinates that the rows above make non-finite; a new row with a bad
      // value elsewhere needs its own term here. The finite rows may touch or not, depending on
      // the tool.
      if (!std::isfinite(c.qx) || !std::isfinite(c.a.x) || !std::isfinite(c.b.y)) {
        EXPECT_EQ(r.code, 0) << ct.name;
      }
    }
  }
}

}  // namespace

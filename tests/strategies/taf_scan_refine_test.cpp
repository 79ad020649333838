// Densifying and refining double-contact chains by probing, on a wall
// standing on a floor with a fillet smaller than the ball (the exact line:
// tips on the floor at the tool radius from the wall, contacts under the
// tip and on the wall at the ball centre's height) and on a round pocket
// whose filleted wall makes the contacts turn: chains made by hand from
// the exact line, coarsened, disturbed or bent back on purpose.
#include "strategies/TAFScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/vec.h"
#include "position/Proj.h"
#include "tests/support/contact_chains.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_owners.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/valley_parts.h"
#include "tools/mtoolShape.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"

namespace {

constexpr double kRefTol = 0.01;  // J
constexpr double kRefBall = 2.0;  // ball radius, wider than the fillets

MToolPtr RefineBall() {
  MillSize s;
  s.diameter = 2 * kRefBall;
  s.corner = kRefBall;
  return MakeMill(s);
}

ProjSetupPtr RefineSetup(const meshtest::GeomPtr& geom) {
  ProjSetup_t* s = nullptr;
  EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kRefTol, kRefTol, 0.0, RefineBall().release(), geom.get(), &s),
            ERR_OK);
  return ProjSetupPtr(s);
}

// The wall x 0 standing on the floor (x > 0) along Y over [-10, 10], a
// fillet of 1 between them: the exact vertex at y.
meshtest::GeomPtr WallOnFloor() { return valley::Extrusion(valley::FilletSection(1.0, 8, 6.0, 10.0), 10.0); }
ContactPoint_t WallAt(double y) { return chains::CornerAt(kRefBall, y); }

// A round pocket: floor at z 0 inside the wall of radius rc (a fillet of rf
// at its foot, faceted in steps), the wall 6 high, a rim 4 wide; sectors
// round the axis.
meshtest::GeomPtr RoundPocket(double rc, double rf, int sectors) {
  std::vector<std::pair<double, double>> rings{{0.0, 0.0}};  // radius, height
  for (double r = 1.0; r < rc - rf; r += 1.0) rings.push_back({r, 0.0});
  for (int k = 0; k <= 8; ++k) {
    const double phi = M_PI / 2 * k / 8;
    rings.push_back({rc - rf + rf * std::sin(phi), rf - rf * std::cos(phi)});
  }
  rings.push_back({rc, 6.0});
  rings.push_back({rc + 4.0, 6.0});
  meshtest::MeshPtr m = meshtest::NewMesh(static_cast<int32_t>(2 * sectors * rings.size() + 16));
  const auto P = [&](size_t ring, int s) {
    const double a = 2 * M_PI * s / sectors;
    return Vec3_t{rings[ring].first * std::cos(a), rings[ring].first * std::sin(a), rings[ring].second};
  };
  for (int s = 0; s < sectors; ++s) {
    meshtest::AddTri(m.get(), P(0, 0), P(1, s), P(1, s + 1));
    for (size_t k = 1; k + 1 < rings.size(); ++k) {
      // Facing the axis and the air: outer ring after inner, counter-clockwise from above.
      meshtest::AddTri(m.get(), P(k, s), P(k + 1, s), P(k + 1, s + 1));
      meshtest::AddTri(m.get(), P(k, s), P(k + 1, s + 1), P(k, s + 1));
    }
  }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// The exact vertex of the ball in the round pocket at angle a: the tip on
// the floor rb from the wall, contact A under it, contact B on the wall at
// the centre's height, normal B towards the axis.
ContactPoint_t PocketAt(double rc, double a) {
  const double c = std::cos(a), s = std::sin(a), rt = rc - kRefBall;
  return chains::Point(Vec3_t{rt * c, rt * s, 0.0}, Vec3_t{rt * c, rt * s, 0.0}, Vec3_t{rc * c, rc * s, kRefBall},
                       Vec3_t{0, 0, 1}, Vec3_t{-c, -s, 0});
}

double CutWidth() {
  MToolPtr t = RefineBall();
  double w = 0.0;
  EXPECT_EQ(MToolBallCutWidth(t.get(), kRefTol, &w), ERR_OK);
  return w;
}

std::vector<ContactPoint_t> Only(TraceListOwner& list) {
  const std::vector<Trace_t*> t = chains::Traces(list.list);
  EXPECT_EQ(t.size(), 1u);
  return t.empty() ? std::vector<ContactPoint_t>{} : chains::Read(t[0]);
}

// ---- Densifying ---------------------------------------------------------------------

TEST(TafScanDensifyChains, APairNeedsAPointOnlyByTheRatioOrTheTurnTest) {
  const meshtest::GeomPtr geom = WallOnFloor();
  const ProjSetupPtr setup = RefineSetup(geom);
  const double w = CutWidth();
  // One tool point and one contact B, contacts A 3 w apart along the arm:
  // only the ratio test (when the moves differ by more than the limit) or
  // a turn of the arm asks for a point.
  ContactPoint_t p = WallAt(0.0);
  p.contactA.x += 0.5;
  ContactPoint_t q = p;
  q.contactA.x += 3 * w;
  struct Case {
    const char* what;
    double limit;
    bool turnA;  // q's arm to A turned by 30 degrees about the up axis
    bool inserts;
  };
  const Case cases[] = {
      {"moves differ beyond the limit, ratio 0", w, false, true},
      {"moves within the limit, no turn", 10 * w, false, false},
      {"moves within the limit, arm A turned", 10 * w, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContactPoint_t qq = q;
    if (c.turnA) {
      const double a = 30.0 * M_PI / 180.0;
      const Vec3_t arm{qq.contactA.x - qq.x, qq.contactA.y - qq.y, qq.contactA.z - qq.z};
      qq.contactA = Vec3_t{qq.x + arm.x * std::cos(a) - arm.y * std::sin(a),
                           qq.y + arm.x * std::sin(a) + arm.y * std::cos(a), qq.contactA.z};
    }
    TraceListOwner list;
    chains::Append({p, qq}, &list);
    ASSERT_EQ(TafScanDensifyChains(setup.get(), c.limit, &list.list), ERR_OK);
    const auto out = Only(list);
    EXPECT_EQ(out.size() > 2, c.inserts) << out.size();
    EXPECT_EQ(out.front().contactA.x, p.contactA.x);
    EXPECT_EQ(out.back().contactA.x, qq.contactA.x);
  }
}

TEST(TafScanDensifyChains, ACoarseChainRoundAFilletedPocketGetsPointsUntilItsContactsNoLongerTurn) {
  const double rc = 12.0;
  const meshtest::GeomPtr geom = RoundPocket(rc, 1.5, 256);
  const ProjSetupPtr setup = RefineSetup(geom);
  const double w = CutWidth();
  // Every 40 degrees over two thirds of the circle: the arms to the wall
  // turn by 40 degrees from vertex to vertex.
  std::vector<ContactPoint_t> coarse;
  for (int k = 0; k <= 6; ++k) coarse.push_back(PocketAt(rc, k * 40.0 * M_PI / 180.0));
  TraceListOwner list;
  chains::Append(coarse, &list);
  ASSERT_EQ(TafScanDensifyChains(setup.get(), 100.0, &list.list), ERR_OK);
  const auto dense = Only(list);
  ASSERT_GT(dense.size(), coarse.size());
  // Every pair left either moves its contacts no more than the cut width or
  // has arms that turn by at most the turn limit; every point rests on the
  // exact line.
  for (size_t k = 0; k + 1 < dense.size(); ++k) {
    const ContactPoint_t &a = dense[k], &b = dense[k + 1];
    const double dA = std::hypot(a.contactA.x - b.contactA.x, a.contactA.y - b.contactA.y);
    const double dB = std::hypot(a.contactB.x - b.contactB.x, a.contactB.y - b.contactB.y);
    int32_t turnA = 0, turnB = 0;
    TafScanContactTurn(&a, &b, 1, 0, &turnA);
    TafScanContactTurn(&a, &b, 0, 1, &turnB);
    EXPECT_TRUE((dA <= w && dB <= w) || (turnA == 0 && turnB == 0)) << k << " " << dA << " " << dB;
    EXPECT_NEAR(std::hypot(a.x, a.y), rc - kRefBall, 3 * kRefTol) << k;
    EXPECT_NEAR(a.z, 0.0, 3 * kRefTol) << k;
    const double wallA = std::hypot(a.contactA.x, a.contactA.y), wallB = std::hypot(a.contactB.x, a.contactB.y);
    EXPECT_NEAR(std::max(wallA, wallB), rc, 3 * kRefTol) << k;
  }
}

TEST(TafScanDensifyChains, EmptyListAndBadSetup) {
  TraceListOwner empty;
  EXPECT_EQ(TafScanDensifyChains(nullptr, 1.0, &empty.list), ERR_OK);
  EXPECT_EQ(TafScanRefineChains(nullptr, &empty.list), ERR_OK);
  TraceListOwner one;
  chains::Append({WallAt(0.0), WallAt(1.0)}, &one);
  EXPECT_NE(TafScanDensifyChains(nullptr, 1.0, &one.list), ERR_OK);
  EXPECT_NE(TafScanRefineChains(nullptr, &one.list), ERR_OK);
  EXPECT_EQ(chains::Read(one.list->trace).size(), 2u);
}

// ---- Refining -------------------------------------------------------------------------

TEST(TafScanRefineChains, ContactsDisturbedAcrossTheWallComeBackOntoTheExactLine) {
  const meshtest::GeomPtr geom = WallOnFloor();
  const ProjSetupPtr setup = RefineSetup(geom);
  // Every vertex on the line, its contacts pulled 0.3 off along the valley.
  std::vector<ContactPoint_t> chain;
  for (int k = 0; k <= 12; ++k) {
    ContactPoint_t p = WallAt(-6.0 + k);
    p.contactA.y += 0.3;
    p.contactB.y -= 0.3;
    chain.push_back(p);
  }
  TraceListOwner list;
  chains::Append(chain, &list);
  ASSERT_EQ(TafScanRefineChains(setup.get(), &list.list), ERR_OK);
  const auto out = Only(list);
  ASSERT_EQ(out.size(), chain.size());
  for (size_t k = 0; k < out.size(); ++k) {
    const ContactPoint_t& p = out[k];
    // The tool point stays; the contacts are the probe's: under the tip on
    // the floor and on the wall at the centre's height (a contact W above
    // its tool point is brought down onto the wall with a level normal).
    EXPECT_EQ(p.x, chain[k].x);
    EXPECT_EQ(p.y, chain[k].y);
    const Vec3_t& floor = p.contactA.z < p.contactB.z ? p.contactA : p.contactB;
    const Vec3_t& wall = p.contactA.z < p.contactB.z ? p.contactB : p.contactA;
    const Vec3_t& wallNormal = p.contactA.z < p.contactB.z ? p.normalB : p.normalA;
    EXPECT_NEAR(floor.z, 0.0, kRefTol) << k;
    EXPECT_NEAR(floor.x, kRefBall, 3 * kRefTol) << k;
    EXPECT_NEAR(floor.y, p.y, 3 * kRefTol) << k;
    EXPECT_NEAR(wall.x, 0.0, kRefTol) << k;
    EXPECT_NEAR(wall.y, p.y, 3 * kRefTol) << k;
    EXPECT_LE(wall.z, p.z + kRefBall + 1e-9) << k;
    EXPECT_NEAR(wall.z, kRefBall, 3 * kRefTol) << k;
    EXPECT_NEAR(wallNormal.z, 0.0, 1e-6) << k;
  }
}

TEST(TafScanRefineChains, TwoVerticesStayUnlessTheProbeFindsNothingAndAVerticalStepIsNotProbed) {
  const meshtest::GeomPtr geom = WallOnFloor();
  const ProjSetupPtr setup = RefineSetup(geom);
  {
    SCOPED_TRACE("two vertices on the line");
    TraceListOwner list;
    chains::Append({WallAt(-2.0), WallAt(2.0)}, &list);
    ASSERT_EQ(TafScanRefineChains(setup.get(), &list.list), ERR_OK);
    EXPECT_EQ(Only(list).size(), 2u);
  }
  {
    SCOPED_TRACE("the second out on the open floor");
    ContactPoint_t off = WallAt(2.0);
    off.x = 7.0;
    TraceListOwner list;
    chains::Append({WallAt(-2.0), off}, &list);
    ASSERT_EQ(TafScanRefineChains(setup.get(), &list.list), ERR_OK);
    const auto out = Only(list);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].y, -2.0);
  }
  {
    SCOPED_TRACE("a vertical step");
    // Two vertices one above the other: no direction across, left as made
    // (contacts deliberately wrong).
    ContactPoint_t a = WallAt(0.0), b = WallAt(0.0);
    b.z = 1.0;
    a.contactA = b.contactA = Vec3_t{5, 5, 5};
    TraceListOwner list;
    chains::Append({a, b}, &list);
    ASSERT_EQ(TafScanRefineChains(setup.get(), &list.list), ERR_OK);
    const auto out = Only(list);
    ASSERT_EQ(out.size(), 2u);
    for (const ContactPoint_t& p : out) EXPECT_EQ(p.contactA.x, 5.0);
  }
}

TEST(TafScanRefineChains, AChainTurningBackLosesTheNearerVertex) {
  const meshtest::GeomPtr geom = WallOnFloor();
  const ProjSetupPtr setup = RefineSetup(geom);
  struct Case {
    const char* what;
    std::vector<double> ys;
    std::vector<double> kept;
  };
  const Case cases[] = {
      // Back by 0.5 after a step of 1: the next vertex (nearer) goes.
      {"short step back", {0.0, 1.0, 0.5}, {0.0, 1.0}},
      // Back by 2.1 after a step of 0.1: the turning vertex goes.
      {"long step back", {0.0, 0.1, -2.0}, {0.0, -2.0}},
      // Straight on: nothing goes.
      {"straight", {0.0, 1.0, 2.0}, {0.0, 1.0, 2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ContactPoint_t> chain;
    for (double y : c.ys) chain.push_back(WallAt(y));
    TraceListOwner list;
    chains::Append(chain, &list);
    ASSERT_EQ(TafScanRefineChains(setup.get(), &list.list), ERR_OK);
    const auto out = Only(list);
    ASSERT_EQ(out.size(), c.kept.size());
    for (size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k].y, c.kept[k]);
  }
}

TEST(TafScanRefineChains, AVertexWhoseContactsJumpFromItsNeighboursIsRemoved) {
  const meshtest::GeomPtr geom = WallOnFloor();
  const ProjSetupPtr setup = RefineSetup(geom);
  // The first vertex carries contacts 10 off with normals that do not
  // agree with the probe's (so it keeps them); the second, 0.1 from it,
  // finds the true contacts, which jump; the third, 5 away, does not.
  ContactPoint_t first = WallAt(0.0);
  first.contactA.x += 10.0;
  first.contactB.x -= 10.0;
  first.normalA = first.normalB = Vec3_t{0, 0.6, 0.8};
  TraceListOwner list;
  chains::Append({first, WallAt(0.1), WallAt(5.0)}, &list);
  ASSERT_EQ(TafScanRefineChains(setup.get(), &list.list), ERR_OK);
  const auto out = Only(list);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].y, 0.0);
  EXPECT_EQ(out[1].y, 5.0);
}

}  // namespace

// Valley traces rebuilt for a smaller tool between marked vertices, over a
// V-groove: unmarked traces and close marked pairs left alone, a long
// straight marked stretch filled with the small ball's projected positions,
// judged on the brute-force drop of tests/support/drop_reference.h.
#include "strategies/TAFScanValley.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/geomath.h"
#include "base/array.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "strategies/TAFScan.h"
#include "tests/support/contact_chains.h"
#include "tests/support/drop_reference.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/valley_parts.h"
#include "trace/traceHandle.h"

namespace scan_valley_test {

constexpr double kTol = 0.01;
constexpr int32_t kMark = 14;

MToolPtr ValleyTestBall(double radius) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = radius;
  return MakeMill(s);
}

struct ValleyScene {
  meshtest::GeomPtr geom = valley::Extrusion(valley::VGrooveSection(45.0, 20), 20);
  ProjSetupPtr setup;
  MToolPtr reference = ValleyTestBall(3.0);
  MToolPtr small = ValleyTestBall(1.0);
  ref::Profile profile = ref::ProfileOf(*small);
  ValleyScene() {
    ProjSetup_t* s = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, ValleyTestBall(1.0).release(), geom.get(), &s),
              ERR_OK);
    setup.reset(s);
  }
  double Drop(double x, double y) const { return ref::BruteDrop(profile, geom.get(), x, y).tip; }
};

// A vertex on the groove's crease line at y whose contact A lies far off
// (its reference tip 200 to the side), so that the construction point sees
// a marked pair under less than two degrees.
ContactPoint_t FarVertex(const ValleyScene& scene, double y, int32_t state) {
  ContactPoint_t p{};
  p.state = state;
  p.x = 0;
  p.y = y;
  p.z = scene.Drop(0, y);
  p.contactA = Vec3_t{200, y, 0};
  p.normalA = Vec3_t{0, 0, 1};
  p.normalB.x = -1.0;
  return p;
}

std::vector<ContactPoint_t> ValleyRecords(const Trace_t* t) {
  std::vector<ContactPoint_t> out;
  const RingNode_t* n = t->nodes;
  do {
    ContactPoint_t p;
    TafScanPointRead(n->payload, &p);
    out.push_back(p);
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

TEST(TafScanValleyChains, UnmarkedAndCloseMarkedPairsStay) {
  ValleyScene scene;
  const double limit = 1.0;
  struct Case {
    const char* name;
    std::vector<double> ys;
    int32_t state;
  };
  const Case cases[] = {
      {"unmarked, far apart", {-6, -3, 0, 3, 6}, 0},
      {"marked, closer than half the limit", {-1, -0.6, -0.2, 0.2}, kMark},
      // Nothing of the part under the straight stretch: nothing to put in,
      // and the walk goes on.
      {"marked, far apart beyond the part", {30, 33, 36}, kMark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ContactPoint_t> chain;
    for (const double y : c.ys) {
      chain.push_back(FarVertex(scene, y, c.state));
      if (!std::isfinite(chain.back().z) || std::fabs(chain.back().z) > 1e3) chain.back().z = 0.0;
    }
    TraceListOwner list;
    chains::Append(chain, &list);
    ASSERT_EQ(TafScanValleyChains(scene.setup.get(), scene.reference.get(), scene.small.get(), kMark, limit,
                                  list.list),
              ERR_OK);
    const std::vector<ContactPoint_t> after = ValleyRecords(list.list->trace);
    ASSERT_EQ(after.size(), chain.size());
    for (size_t k = 0; k < after.size(); ++k) EXPECT_EQ(geo::Dist(chains::Tip(after[k]), chains::Tip(chain[k])), 0.0);
  }
}

TEST(TafScanValleyChains, LongStraightMarkedStretchFilledByProjection) {
  ValleyScene scene;
  const double limit = 1.0;
  std::vector<ContactPoint_t> chain{FarVertex(scene, -4, 0), FarVertex(scene, 0, kMark),
                                    FarVertex(scene, 3 * limit, kMark)};
  TraceListOwner list;
  chains::Append(chain, &list);
  ASSERT_EQ(TafScanValleyChains(scene.setup.get(), scene.reference.get(), scene.small.get(), kMark, limit, list.list),
            ERR_OK);
  const std::vector<ContactPoint_t> after = ValleyRecords(list.list->trace);
  ASSERT_GT(after.size(), chain.size()) << "positions inserted between the marked pair";
  EXPECT_EQ(after.front().y, -4.0);
  EXPECT_EQ(after[1].y, 0.0);
  EXPECT_EQ(after.back().y, 3.0);
  for (size_t k = 2; k + 1 < after.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "inserted " << k << " at y " << after[k].y);
    EXPECT_GT(after[k].y, after[k - 1].y);
    EXPECT_LT(after[k].y, 3.0);
    EXPECT_NEAR(after[k].x, 0.0, 1e-9);
    EXPECT_EQ(after[k].state, kMark);
    EXPECT_NEAR(after[k].z, scene.Drop(after[k].x, after[k].y), kTol);
    // The contact of the small ball lies on one flank, a ball radius away.
    EXPECT_NEAR(geo::Dist(after[k].contactA, Vec3_t{after[k].x, after[k].y, after[k].z + 1.0}), 1.0, kTol);
  }
}

// A marked stretch of a side trace on the groove's flank (the small ball's
// tips at the big ball's contacts A, y 0 and 3) after an unmarked vertex:
// seen from the construction point on the crease it spans far more than two
// degrees, so points are probed at the pair's level and inserted until no
// pair is longer than half the limit; each lies on the flank line, on the
// drop, in order.
TEST(TafScanValleyChains, MarkedStretchOnAFlankRebuiltByProbing) {
  ValleyScene scene;
  const double limit = 1.0;
  const chains::RampGroove g{45.0, 0.0, 0.0, 3.0};
  auto sideVertex = [&](double y, int32_t state) {
    const ContactPoint_t big = g.At(y);
    ContactPoint_t p{};
    p.state = state;
    p.contactA = big.contactA;
    p.normalA = big.normalA;
    p.x = big.contactA.x + big.normalA.x;
    p.y = y;
    p.z = big.contactA.z + big.normalA.z - 1.0;
    p.normalB.x = -1.0;
    return p;
  };
  const std::vector<ContactPoint_t> chain{sideVertex(-2, 0), sideVertex(0, kMark), sideVertex(3, kMark)};
  TraceListOwner list;
  chains::Append(chain, &list);
  ASSERT_EQ(TafScanValleyChains(scene.setup.get(), scene.reference.get(), scene.small.get(), kMark, limit, list.list),
            ERR_OK);
  const std::vector<ContactPoint_t> after = ValleyRecords(list.list->trace);
  ASSERT_GT(after.size(), chain.size());
  EXPECT_EQ(after[1].y, 0.0);
  EXPECT_EQ(after.back().y, 3.0);
  for (size_t k = 2; k < after.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "vertex " << k << " at y " << after[k].y);
    EXPECT_GT(after[k].y, after[k - 1].y);
    EXPECT_LE(geo::Dist(chains::Tip(after[k]), chains::Tip(after[k - 1])), limit / 2 + kTol);
    EXPECT_NEAR(after[k].x, chain[1].x, kTol);
    EXPECT_NEAR(after[k].z, chain[1].z, kTol);
    EXPECT_NEAR(after[k].z, scene.Drop(after[k].x, after[k].y), kTol);
  }
}

// A valley end: the side traces of one chain of the big ball ending at y 0
// joined there (side A up to the end, side B back from it), the joint's two
// vertices marked and carrying the chain's serial number. The sphere
// construction puts the construction point beyond the end; the rebuilt
// turn passes through the small ball's position touching both flanks at
// the end, and every point inserted lies on the small ball's drop.
TEST(TafScanValleyChains, ValleyEndTurnsThroughTheDoubleContact) {
  ValleyScene scene;
  const double limit = 1.0;
  const chains::RampGroove g{45.0, 0.0, 0.0, 3.0};
  auto sideVertex = [&](bool sideA, double y, int32_t state, double serial) {
    const ContactPoint_t big = g.At(y);
    ContactPoint_t p{};
    p.state = state;
    p.contactA = sideA ? big.contactA : big.contactB;
    p.normalA = sideA ? big.normalA : big.normalB;
    p.x = p.contactA.x + p.normalA.x;
    p.y = y;
    p.z = p.contactA.z + p.normalA.z - 1.0;
    p.normalB.x = serial;
    return p;
  };
  std::vector<ContactPoint_t> chain;
  for (int y = -4; y < 0; ++y) chain.push_back(sideVertex(true, y, 0, -1.0));
  chain.push_back(sideVertex(true, 0, kMark, 1.0));
  chain.push_back(sideVertex(false, 0, kMark, 1.0));
  for (int y = -1; y >= -4; --y) chain.push_back(sideVertex(false, y, 0, -1.0));
  TraceListOwner list;
  chains::Append(chain, &list);
  ASSERT_EQ(TafScanValleyChains(scene.setup.get(), scene.reference.get(), scene.small.get(), kMark, limit, list.list),
            ERR_OK);
  const std::vector<ContactPoint_t> after = ValleyRecords(list.list->trace);
  ASSERT_GT(after.size(), chain.size());
  const double bottom = valley::VGrooveTip(45.0, 1.0, 1.0);
  bool throughBoth = false;
  for (size_t k = 5; k + 5 < after.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "inserted " << k << " at " << after[k].x << " " << after[k].y);
    EXPECT_EQ(after[k].state, kMark);
    EXPECT_NEAR(after[k].z, scene.Drop(after[k].x, after[k].y), kTol);
    EXPECT_LE(geo::Dist(chains::Tip(after[k]), chains::Tip(after[k - 1])), limit / 2 + kTol);
    if (std::fabs(after[k].x) < 0.01 && std::fabs(after[k].y) < 0.01 && std::fabs(after[k].z - bottom) < kTol)
      throughBoth = true;
  }
  EXPECT_TRUE(throughBoth) << "the turn passes the position touching both flanks";
}

// The two probes on their own, across the groove at y 1.5 with the small
// ball: the level probe above every height clears its flag and takes the
// place where the path leaves the sphere; below every height it takes the
// row's first position; the nearest probe finds the crease under the pair.
struct ValleyProbeRig {
  ValleyScene scene;
  ResultArrayPtr positions;
  ProjContext_t* projection = nullptr;
  TafScanContext_t context{};
  ValleyProbeRig() {
    Array_t* a = nullptr;
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 500, 500, &a), ERR_OK);
    positions.reset(a);
    EXPECT_EQ(ProjContextCreate(scene.setup.get(), nullptr, nullptr, a, ProjSinkAppend, nullptr, &projection), ERR_OK);
    context.tolerance = kTol;
    context.positions = a;
    context.projection = projection;
  }
  ~ValleyProbeRig() { ProjContextFree(&projection); }
};

TEST(TafScanValleyProbes, LevelAndNearest) {
  ValleyProbeRig rig;
  const double bottom = valley::VGrooveTip(45.0, 1.0, 1.0);
  const Vec3_t start{-3, 1.5, 0}, end{3, 1.5, 0}, centre{0, 1.5, bottom};
  ContactPoint_t s{}, t{};
  s.y = 0;
  t.y = 3;
  // Above every height: the flag clears, the sphere's exit is taken.
  s.z = t.z = 50;
  int32_t flag = 1;
  ContactPoint_t out{};
  ASSERT_EQ(TafScanValleyProbeLevel(&rig.context, &flag, &s, &t, &start, &end, &centre, 2.0, rig.scene.small.get(),
                                    &out),
            1);
  EXPECT_EQ(flag, 0);
  EXPECT_NEAR(geo::Dist(chains::Tip(out), centre), 2.0, 0.01);
  EXPECT_GT(out.x, 0.0) << "where the path leaves the sphere, not where it enters";
  EXPECT_NEAR(out.z, rig.scene.Drop(out.x, out.y), kTol);
  EXPECT_NEAR(geo::Dist(out.contactA, Vec3_t{out.x, out.y, out.z + 1.0}), 1.0, 1e-9) << "a ball radius off";
  // Below every height: the first position of the row.
  s.z = t.z = -50;
  flag = 1;
  ASSERT_EQ(TafScanValleyProbeLevel(&rig.context, &flag, &s, &t, &start, &end, &centre, 2.0, rig.scene.small.get(),
                                    &out),
            1);
  EXPECT_EQ(flag, 0);
  EXPECT_NEAR(out.x, -3.0, 1e-6);
  // At the pair's level on the flanks: the crossing nearest both.
  s.x = t.x = 1.0;
  s.z = t.z = rig.scene.Drop(1.0, 1.5);
  flag = 1;
  ASSERT_EQ(TafScanValleyProbeLevel(&rig.context, &flag, &s, &t, &start, &end, &centre, 10.0, rig.scene.small.get(),
                                    &out),
            1);
  EXPECT_EQ(flag, 1);
  EXPECT_NEAR(out.x, 1.0, 0.01);
  EXPECT_NEAR(out.z, s.z, 1e-6);
  // The nearest probe: the crease line under the pair along Y.
  s.x = t.x = 0.0;
  s.z = t.z = bottom;
  ASSERT_EQ(TafScanValleyProbeNearest(&rig.context, &s, &t, &start, &end, rig.scene.small.get(), &out), 1);
  EXPECT_NEAR(out.x, 0.0, 0.01);
  EXPECT_NEAR(out.y, 1.5, 1e-9);
  EXPECT_NEAR(out.z, rig.scene.Drop(out.x, out.y), kTol);
  EXPECT_EQ(TafScanValleyProbeNearest(nullptr, &s, &t, &start, &end, rig.scene.small.get(), &out), 0);
}

TEST(TafScanValleyChains, BadInput) {
  ValleyScene scene;
  TraceListOwner list;
  chains::Append({FarVertex(scene, 0, kMark), FarVertex(scene, 3, kMark)}, &list);
  EXPECT_EQ(TafScanValleyChains(scene.setup.get(), scene.reference.get(), scene.small.get(), kMark, 1.0, nullptr),
            ERR_OK);
  const double refused[] = {0.0, -1.0, std::nan(""), HUGE_VAL};
  for (const double limit : refused) {
    EXPECT_EQ(TafScanValleyChains(scene.setup.get(), scene.reference.get(), scene.small.get(), kMark, limit,
                                  list.list),
              ERR_BAD_ARG);
  }
  EXPECT_EQ(TafScanValleyChains(nullptr, scene.reference.get(), scene.small.get(), kMark, 1.0, list.list), ERR_BAD_ARG);
  EXPECT_EQ(TafScanValleyChains(scene.setup.get(), nullptr, scene.small.get(), kMark, 1.0, list.list), ERR_BAD_ARG);
  EXPECT_EQ(RingCount(list.list->trace), 2) << "refused calls change nothing";
}

}  // namespace scan_valley_test

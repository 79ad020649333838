// Re-projecting double-contact chains for another tool through a height
// buffer of the part, on the V-groove and fillet blocks: the chain of a
// larger ball, exact from the geometry, rebuilt for a smaller one and judged
// against that ball's own exact double-contact line and the brute-force drop
// of the tool; the cell size rule and its cap; steep stretches skipped; bad
// input.
#include "strategies/TAFScanChains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/geomath.h"
#include "base/ring.h"
#include "position/Proj.h"
#include "tests/support/contact_chains.h"
#include "tests/support/drop_reference.h"
#include "tests/support/position_owners.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/valley_parts.h"
#include "tools/Tool.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"

namespace {

constexpr double kReprojectTol = 0.01;

struct ReprojectScene {
  meshtest::GeomPtr geom;
  ProjSetupPtr setup;
  ReprojectScene(meshtest::GeomPtr g, double radius) : geom(std::move(g)) {
    MillSize s;
    s.diameter = 2 * radius;
    s.corner = radius;
    ProjSetup_t* p = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kReprojectTol, kReprojectTol, 0.0, MakeMill(s).release(),
                              geom.get(), &p),
              ERR_OK);
    setup.reset(p);
  }
};

// Each re-projected vertex rests on the part for the new tool (the
// brute-force drop at its XY), its contact A is the new ball's at its tool
// point, and that contact lies as near the old tool point (x old.x, z old.z
// at the vertex's y) as the drop of the new ball anywhere across the part
// (a scan every 0.002 of x in [xFrom, xTo]) allows, within the window of 4
// tolerances in which the nearer tool point wins.
void JudgeReprojected(const ReprojectScene& s, const std::vector<ContactPoint_t>& out, double radius, Vec3_t old,
                      double xFrom, double xTo) {
  const ref::Profile profile = ref::ProfileOf(*s.setup->tool);
  for (size_t k = 0; k < out.size(); k += 5) {
    const ContactPoint_t& p = out[k];
    const Vec3_t from{old.x, p.y, old.z};
    const ref::Drop drop = ref::BruteDrop(profile, s.geom.get(), p.x, p.y);
    ASSERT_TRUE(drop.found);
    EXPECT_NEAR(p.z, drop.tip, kReprojectTol) << p.x << " " << p.y;
    double nearest = 1e30;
    for (double x = xFrom; x <= xTo; x += 0.002) {
      const ref::Drop d = ref::BruteDrop(profile, s.geom.get(), x, p.y);
      if (d.found) nearest = std::min(nearest, geo::Dist(d.contact, from));
    }
    EXPECT_LE(geo::Dist(p.contactA, from), nearest + 4 * kReprojectTol + 0.01) << p.y;
    EXPECT_NEAR(geo::Dist(p.contactA, Vec3_t{p.x, p.y, p.z + radius}), radius, kReprojectTol) << "contact off the ball";
  }
}

// The chain of a ball of 3 along the crease of a 30-degree V-groove, rebuilt
// for a ball of 1.
TEST(TafScanReprojectChains, VGrooveChainOfALargerBallRestsWhereTheSmallerBallsContactIsNearest) {
  const double slope = 30.0, half = 8.0;
  ReprojectScene s(valley::Extrusion(valley::VGrooveSection(slope, 8.0), half), 1.0);
  chains::RampGroove big;
  big.slope = slope;
  big.r = 3.0;
  TraceListOwner list;
  chains::Append(big.Chain(-4.0, 4.0, 1.0), &list);
  ASSERT_EQ(TafScanReprojectChains(s.setup.get(), list.list), ERR_OK);
  const std::vector<ContactPoint_t> out = chains::Read(list.list->trace);
  // Resampled at a fifth of the probe radius over 8 mm: about 40 vertices.
  ASSERT_GE(out.size(), 30u);
  JudgeReprojected(s, out, 1.0, Vec3_t{0.0, 0.0, valley::VGrooveTip(slope, 3.0, 3.0)}, -2.0, 2.0);
  // The window of 4 tolerances on the contact distance leaves the vertex
  // near the smaller ball's valley (x 0), not on it.
  for (const ContactPoint_t& p : out) EXPECT_LE(std::fabs(p.x), 6 * kReprojectTol) << p.y;
}

// The chain of a ball of 3 resting on the floor and the wall of the fillet
// block (tool point 3 from the wall on the floor), rebuilt for a ball of 2:
// the floor under the old tool point is the nearest contact, so the
// vertices stay there rather than moving to the new ball's corner at 2.
TEST(TafScanReprojectChains, FilletChainOfALargerBallRestsWhereTheSmallerBallsContactIsNearest) {
  ReprojectScene s(valley::Extrusion(valley::FilletSection(1.0, 6, 6.0, 8.0), 8.0), 2.0);
  std::vector<ContactPoint_t> chain;
  for (double y = -4.0; y <= 4.0 + 1e-9; y += 0.5)
    chain.push_back(chains::Point({3, y, 0}, {0, y, 3}, {3, y, 0}, {1, 0, 0}, {0, 0, 1}));
  TraceListOwner list;
  chains::Append(chain, &list);
  ASSERT_EQ(TafScanReprojectChains(s.setup.get(), list.list), ERR_OK);
  const std::vector<ContactPoint_t> out = chains::Read(list.list->trace);
  ASSERT_GE(out.size(), 30u);
  JudgeReprojected(s, out, 2.0, Vec3_t{3.0, 0.0, 0.0}, 1.5, 5.0);
  for (const ContactPoint_t& p : out) EXPECT_LE(std::fabs(p.x - 3.0), 6 * kReprojectTol) << p.y;
}

// Chains 2 m apart: at the cell size of the rule (about 0.08 for a ball of
// 1 at 0.01) the buffer would have some 25,000 cells a side; capped at 503
// it is made at once. Over the part's 16 mm the cells are then 4 mm wide and
// the chain beside the part has nothing to rest on: both chains come back,
// every vertex left resting on the part.
TEST(TafScanReprojectChains, ChainsFarApartGetABufferOf503CellsASide) {
  ReprojectScene s(valley::Extrusion(valley::VGrooveSection(30.0, 8.0), 8.0), 1.0);
  chains::RampGroove big;
  big.slope = 30.0;
  big.r = 3.0;
  TraceListOwner list;
  chains::Append(big.Chain(-4.0, 4.0, 1.0), &list);
  std::vector<ContactPoint_t> far = big.Chain(-4.0, 4.0, 1.0);
  for (ContactPoint_t& p : far) p.x += 2000.0, p.y += 2000.0;
  chains::Append(far, &list);
  ASSERT_EQ(TafScanReprojectChains(s.setup.get(), list.list), ERR_OK);
  ASSERT_EQ(TraceListCount(list.list), 2);
  const ref::Profile profile = ref::ProfileOf(*s.setup->tool);
  for (Trace_t* t : chains::Traces(list.list)) {
    for (const ContactPoint_t& p : chains::Read(t)) {
      const ref::Drop drop = ref::BruteDrop(profile, s.geom.get(), p.x, p.y);
      ASSERT_TRUE(drop.found);
      EXPECT_NEAR(p.z, drop.tip, kReprojectTol);
    }
  }
}

TEST(TafScanReprojectChains, SteepStretchesAreSkippedAndBadInputRefused) {
  ReprojectScene s(valley::Extrusion(valley::VGrooveSection(30.0, 8.0), 8.0), 1.0);
  {
    // A vertical chain has no side: every vertex is dropped.
    TraceListOwner list;
    chains::Append({chains::Point({0, 0, 0.2}, {}, {}), chains::Point({0, 0, 1.2}, {}, {}),
                    chains::Point({0, 0, 2.2}, {}, {})},
                   &list);
    ASSERT_EQ(TafScanReprojectChains(s.setup.get(), list.list), ERR_OK);
    EXPECT_EQ(RingCount(list.list->trace), 0);
  }
  EXPECT_EQ(TafScanReprojectChains(s.setup.get(), nullptr), ERR_OK);
  TraceListOwner list;
  chains::Append({chains::Point({0, 0, 0}, {}, {}), chains::Point({std::nan(""), 1, 0}, {}, {})}, &list);
  EXPECT_EQ(TafScanReprojectChains(nullptr, list.list), ERR_BAD_ARG);
  EXPECT_EQ(TafScanReprojectChains(s.setup.get(), list.list), ERR_BAD_ARG);
  EXPECT_EQ(TafScanReprojectChain(nullptr, &list.list->trace), ERR_BAD_ARG);
  // A tool without a probe radius.
  TraceListOwner good;
  chains::Append({chains::Point({0, 0, 0.5}, {}, {}), chains::Point({0, 1, 0.5}, {}, {})}, &good);
  const double radius = s.setup->tool->radius;
  s.setup->tool->radius = 0.0;
  EXPECT_EQ(TafScanReprojectChains(s.setup.get(), good.list), ERR_BAD_ARG);
  s.setup->tool->radius = radius;
}

}  // namespace

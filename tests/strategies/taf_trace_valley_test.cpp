// Contact chains of exact valleys taken through the chain operations in the
// order the pencil and contact-boundary drivers use them: a ball resting in
// a V-groove (level, and with its crease climbing a 30-degree ramp) and in a
// floor-wall corner, stepped along, split into slope pieces and turned into
// contact regions, each judged against the geometry of the valley.
#include "strategies/TAFTrace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/geomath.h"
#include "strategies/TAFScan.h"
#include "tests/support/contact_chains.h"
#include "tests/support/tool_fixtures.h"
#include "tools/Tool.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"

namespace {

using chains::Tip;

constexpr double kRadius = 3.0;

MToolPtr ValleyBall() {
  MillSize s;
  s.diameter = 2 * kRadius;
  s.corner = kRadius;
  MToolPtr tool = MakeMill(s);
  if (tool) tool->kind = TOOL_BALL;
  return tool;
}

std::vector<ContactPoint_t> Stepped(const std::vector<ContactPoint_t>& chain, const MTool_t* tool, double flat,
                                    double steep, int keep) {
  TraceOwner t(chains::Make(chain));
  std::vector<ContactPoint_t> out;
  RingNode_t* cursor = nullptr;
  TraceVertex_t v{};
  while (out.size() < 100000 && TafTraceStepAlong(t.trace, tool, flat, steep, keep, &cursor, &v) == 1) {
    ContactPoint_t p;
    TafScanPointRead(&v, &p);
    out.push_back(p);
  }
  return out;
}

// How far p lies from the segment a-b.
double OffSegment(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const Vec3_t d = geo::Sub(b, a);
  const double l2 = geo::Len2(d);
  const double t = l2 > 0 ? std::fmax(0.0, std::fmin(1.0, geo::Dot(geo::Sub(p, a), d) / l2)) : 0.0;
  return geo::Dist(p, geo::AddScaled(a, d, t));
}

// The stepped vertex lies on the valley: its tool point is the resting
// tool's, its contacts and normals those of the groove it rests in; at the
// kink, where it rests in both, its contacts lie between the two grooves'.
void ExpectOnValley(const chains::RampGroove& g, const ContactPoint_t& p) {
  const ContactPoint_t exact = g.At(p.y);
  EXPECT_NEAR(geo::Dist(Tip(p), Tip(exact)), 0.0, 1e-9) << p.y;
  if (g.ramp > 0 && std::fabs(p.y - g.Kink()) < 1e-9) {
    const ContactPoint_t level = g.On(false, p.y), ramped = g.On(true, p.y);
    EXPECT_LT(OffSegment(p.contactA, level.contactA, ramped.contactA), 1e-9);
    EXPECT_LT(OffSegment(p.contactB, level.contactB, ramped.contactB), 1e-9);
    return;
  }
  const bool onRamp = g.ramp > 0 && p.y > g.Kink();
  const ContactPoint_t side = g.On(onRamp, p.y);
  EXPECT_NEAR(geo::Dist(p.contactA, side.contactA), 0.0, 1e-9) << p.y;
  EXPECT_NEAR(geo::Dist(p.contactB, side.contactB), 0.0, 1e-9) << p.y;
  EXPECT_NEAR(geo::Dist(p.normalA, side.normalA), 0.0, 1e-9) << p.y;
  EXPECT_NEAR(geo::Dist(p.normalB, side.normalB), 0.0, 1e-9) << p.y;
}

TEST(TafTraceValley, SteppedChainsStayOnTheValley) {
  MToolPtr tool = ValleyBall();
  const chains::RampGroove grooves[] = {{45.0, 0.0, 0.0, kRadius}, {30.0, 30.0, 0.0, kRadius}, {60.0, 30.0, 2.0, kRadius}};
  for (const chains::RampGroove& g : grooves) {
    for (const double step : {0.5, 0.25}) {
      for (const int keep : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "slope " << g.slope << " ramp " << g.ramp << " step " << step
                                        << " keep " << keep);
        const std::vector<ContactPoint_t> chain = g.Chain(-10, 10, 1.0);
        const std::vector<ContactPoint_t> stepped = Stepped(chain, tool.get(), step, step / 2, keep);
        ASSERT_GT(stepped.size(), 20 / step);
        for (const ContactPoint_t& p : stepped) ExpectOnValley(g, p);
        EXPECT_NEAR(stepped.front().y, -10, 1e-12);
        EXPECT_NEAR(stepped.back().y, 10, 1e-12);
        // No sample farther from the last than the flat step along the tool
        // path (the contacts never move farther than the tool point here).
        for (size_t k = 1; k < stepped.size(); ++k)
          EXPECT_LE(geo::Dist(Tip(stepped[k]), Tip(stepped[k - 1])), step + 1e-9) << k;
      }
    }
  }
  // The corner: the floor contact under the tip, the wall contact level
  // with the ball's centre.
  std::vector<ContactPoint_t> corner;
  for (int k = 0; k <= 20; ++k) corner.push_back(chains::CornerAt(kRadius, k));
  for (const ContactPoint_t& p : Stepped(corner, tool.get(), 0.5, 0.25, 0)) {
    const ContactPoint_t exact = chains::CornerAt(kRadius, p.y);
    EXPECT_NEAR(geo::Dist(Tip(p), Tip(exact)), 0.0, 1e-9);
    EXPECT_NEAR(geo::Dist(p.contactB, exact.contactB), 0.0, 1e-9);
    EXPECT_NEAR(geo::Dist(p.normalB, exact.normalB), 0.0, 1e-9);
    EXPECT_NEAR(geo::Dist(p.normalA, exact.normalA), 0.0, 1e-9);
  }
}

TEST(TafTraceValley, SlopePiecesEndWhereTheValleyStartsToClimb) {
  MToolPtr tool = ValleyBall();
  for (const double step : {0.5, 0.25}) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    const chains::RampGroove g{45.0, 30.0, 0.0, kRadius};
    TraceListOwner list, steep, shallow, shortPieces;
    chains::Append(Stepped(g.Chain(-10, 10, 1.0), tool.get(), step, step / 2, 1), &list);
    // The tool moves along the valley; its sides are on the walls already.
    EXPECT_EQ(TafTraceClampContacts(0, tool.get(), kRadius, list.list), ERR_OK);
    EXPECT_EQ(TafTraceUntangleSides(list.list), ERR_OK);
    for (const ContactPoint_t& p : chains::Read(list.list->trace)) ExpectOnValley(g, p);
    ASSERT_EQ(TafTraceSortSlopePieces(0.01, tool.get(), 20.0, 1.0, 1.0, 0.0, &list.list, &steep.list, &shallow.list,
                                      &shortPieces.list),
              ERR_OK);
    const std::vector<Trace_t*> up = chains::Traces(steep.list), level = chains::Traces(shallow.list);
    ASSERT_EQ(up.size(), 1u);
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(shortPieces.list, nullptr);
    const std::vector<ContactPoint_t> floor = chains::Read(level[0]), ramp = chains::Read(up[0]);
    EXPECT_NEAR(floor.back().y, g.Kink(), step);
    EXPECT_NEAR(ramp.front().y, g.Kink(), step);
    EXPECT_NEAR(floor.front().y, -10, 1e-12);
    EXPECT_NEAR(ramp.back().y, 10, 1e-12);
    for (const ContactPoint_t& p : ramp) EXPECT_GE(p.y, g.Kink() - 1e-9);
    // Oriented: the ramp climbs (it does already), the floor keeps its
    // higher contact to the right (both are level: a tie, unchanged).
    EXPECT_EQ(TafTraceOrientPieces(20.0, 0, 0, steep.list, shallow.list, shortPieces.list), ERR_OK);
    EXPECT_LT(chains::Read(steep.list->trace).front().z, chains::Read(steep.list->trace).back().z);
  }
}

double Area(const Trace_t* t) {
  double a = 0;
  EXPECT_EQ(TraceArea(t, &a), ERR_OK);
  return a;
}

TEST(TafTraceValley, ContactRegionsCoverTheBandBetweenTheContactLines) {
  MToolPtr tool = ValleyBall();
  struct Case {
    const char* name;
    std::vector<ContactPoint_t> chain;
    double area;
  };
  const chains::RampGroove level{45.0, 0.0, 0.0, kRadius}, ramped{45.0, 30.0, 0.0, kRadius};
  // The ramped band: level width up to the kink, the ramped one beyond it
  // (its contacts ahead of the tip by s), a straight edge between.
  const double ta = std::tan(chains::Deg(45.0)), tb = std::tan(chains::Deg(30.0));
  const double w1 = kRadius * std::sin(chains::Deg(45.0));
  const double nRamp = std::sqrt(1 + ta * ta + tb * tb);
  const double w2 = kRadius * ta / nRamp, s = kRadius * tb / nRamp, k = ramped.Kink();
  std::vector<ContactPoint_t> corner;
  for (int j = 0; j <= 20; ++j) corner.push_back(chains::CornerAt(kRadius, j - 10.0));
  const Case cases[] = {
      {"level V-groove", level.Chain(-10, 10, 1.0), 2 * w1 * 20},
      {"V-groove climbing a ramp", ramped.Chain(-10, 10, 1.0), 2 * w1 * (k + 10) + (w1 + w2) * s + 2 * w2 * (10 - k)},
      {"floor-wall corner", corner, kRadius * 20},
  };
  for (const Case& c : cases) {
    for (const double step : {0.5, 0.25}) {
      SCOPED_TRACE(testing::Message() << c.name << " step " << step);
      TraceListOwner list, regions;
      chains::Append(Stepped(c.chain, tool.get(), step, step / 2, 1), &list);
      EXPECT_EQ(TafTraceContactRegions(list.list, &regions.list), ERR_OK);
      const std::vector<Trace_t*> r = chains::Traces(regions.list);
      ASSERT_EQ(r.size(), 1u);
      int32_t orientation = 0;
      EXPECT_EQ(TraceOrientation(r[0], &orientation), ERR_OK);
      EXPECT_EQ(orientation, 1);
      EXPECT_NEAR(Area(r[0]), c.area, 0.01 * c.area);
    }
  }
}

}  // namespace

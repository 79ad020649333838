// Double contacts found on segments projected over small parts with
// valleys, judged against the exact double-contact line of each part and
// the brute-force drop over every triangle (tests/support/drop_reference.h,
// the drop the finishing judge of surface_judge.h is built on); and the
// probe callbacks that project segments themselves.
#include "strategies/TAFScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/ring.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "tests/support/judge_depth.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tests/support/drop_reference.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/valley_parts.h"
#include "tools/Tool.h"

namespace {

constexpr double kTol = 0.01;  // inside and outside: J = 0.01

struct Shape {
  const char* name;
  double corner;  // of a tool of radius 3: 3 ball, 0 flat
  double near;    // how far the nearest record may lie from the double-contact line, in J
};

const Shape kShapes[] = {{"ball", 3.0, 1.0}, {"flat", 0.0, 3.0}, {"corner", 1.0, 3.0}};

MToolPtr Tool(double radius, double corner) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = corner;
  return MakeMill(s);
}

// A part, a set-up with the tool, a projection context filling the
// position array, and the probe context over them.
struct Probe {
  meshtest::GeomPtr geom;
  ProjSetupPtr setup;
  ResultArrayPtr positions, contacts;
  ProjContextPtr projection;
  TafScanContext_t context{};
  Probe(meshtest::GeomPtr g, MToolPtr tool) : geom(std::move(g)) {
    ProjSetup_t* s = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, tool.release(), geom.get(), &s), ERR_OK);
    setup.reset(s);
    Array_t* a = nullptr;
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 500, 500, &a), ERR_OK);
    positions.reset(a);
    EXPECT_EQ(ArrayCreate(sizeof(ContactPoint_t), 100, 100, &a), ERR_OK);
    contacts.reset(a);
    ProjContext_t* c = nullptr;
    EXPECT_EQ(ProjContextCreate(s, nullptr, nullptr, positions.get(), nullptr, nullptr, &c), ERR_OK);
    projection.reset(c);
    context.tolerance = kTol;
    context.spacing = 2.0;
    context.angleLimit = 180.0;
    context.positions = positions.get();
    context.projection = c;
    context.contacts = contacts.get();
  }
  // The contacts detected on the segment a-b.
  std::vector<ContactPoint_t> Across(Vec3_t a, Vec3_t b) {
    EXPECT_EQ(ArrayClear(positions.get()), ERR_OK);
    EXPECT_EQ(ProjContextSetSegment(&a, &b, projection.get()), ERR_OK);
    EXPECT_EQ(ProjContextProject(projection.get()), ERR_OK);
    EXPECT_EQ(ArrayClear(contacts.get()), ERR_OK);
    EXPECT_EQ(TafScanFindContacts(&context, contacts.get()), ERR_OK);
    std::vector<ContactPoint_t> out(ArrayCount(contacts.get()));
    for (size_t k = 0; k < out.size(); ++k) TafScanPointRead(ArrayAt(contacts.get(), static_cast<int>(k)), &out[k]);
    return out;
  }
};

// The distance in the XZ plane from (x, z) to the section's polyline.
double SectionDistance(const std::vector<valley::XZ>& section, double x, double z) {
  double best = DBL_MAX;
  for (size_t k = 0; k + 1 < section.size(); ++k) {
    const valley::XZ a = section[k], b = section[k + 1];
    const double dx = b.x - a.x, dz = b.z - a.z, l2 = dx * dx + dz * dz;
    const double t = l2 > 0 ? std::clamp(((x - a.x) * dx + (z - a.z) * dz) / l2, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(x - a.x - t * dx, z - a.z - t * dz));
  }
  return best;
}

double NearestXY(const std::vector<ContactPoint_t>& found, double lineX, const ContactPoint_t** which) {
  double best = DBL_MAX;
  for (const ContactPoint_t& c : found)
    if (std::fabs(c.x - lineX) < best) {
      best = std::fabs(c.x - lineX);
      *which = &c;
    }
  return best;
}

// ---- Fixtures one by one ------------------------------------------------------------

TEST(TafScanDetect, BallAcrossTheVGroove) {
  const double slope = 45.0;
  Probe probe(valley::Extrusion(valley::VGrooveSection(slope, 20), 20), Tool(3, 3));
  const double tip = valley::VGrooveTip(slope, 3, 3);
  // Straight across both ways and at a slant in XY.
  const struct {
    Vec3_t a, b;
  } segments[] = {{{-4, 0, 0}, {4, 0, 0}}, {{4, 2, 0}, {-4, 2, 0}}, {{-4, -3, 0}, {4, 1, 0}}, {{3, 5, 0}, {-3, -1, 0}}};
  for (const auto& s : segments) {
    const std::vector<ContactPoint_t> found = probe.Across(s.a, s.b);
    ASSERT_EQ(found.size(), 1u) << s.a.x << " " << s.a.y;
    const ContactPoint_t& c = found[0];
    EXPECT_EQ(c.state, 0);
    // The crease lies at x = 0; the exact tip there at the record's y.
    EXPECT_LE(std::sqrt(c.x * c.x + (c.z - tip) * (c.z - tip)), 2 * kTol);
    EXPECT_LT(c.contactA.x * c.contactB.x, 0.0) << "A and B on the two flanks";
    EXPECT_NEAR(c.contactA.z, std::fabs(c.contactA.x), 1e-6);
    EXPECT_NEAR(c.contactB.z, std::fabs(c.contactB.x), 1e-6);
    // A on the flank the segment starts over.
    EXPECT_GT(c.contactA.x * s.a.x, 0.0);
  }
}

TEST(TafScanDetect, NothingOverAPlateOrARidge) {
  for (const Shape& shape : kShapes) {
    {
      Probe probe(parts::Plate(-20, -20, 20, 20, 1.5), Tool(3, shape.corner));
      EXPECT_TRUE(probe.Across({-8, -1, 0}, {8, 2, 0}).empty()) << shape.name;
    }
    Probe probe(valley::Extrusion(valley::RoofSection(30, 5, 20), 20), Tool(3, shape.corner));
    EXPECT_TRUE(probe.Across({-6, 0, 0}, {6, 0, 0}).empty()) << shape.name;
    EXPECT_TRUE(probe.Across({5, 3, 0}, {-5, -2, 0}).empty()) << shape.name;
  }
}

TEST(TafScanDetect, BallAgainstAFilletSmallerThanItself) {
  // A fillet of radius 2 between wall and floor: a ball of radius 3 touches
  // floor and wall at once standing 3 from the wall; one of radius 1 rolls
  // through the fillet without a double contact.
  const std::vector<valley::XZ> section = valley::FilletSection(2, 16, 8, 20);
  {
    Probe probe(valley::Extrusion(section, 20), Tool(3, 3));
    for (double y : {-2.0, 0.0, 3.5}) {
      const std::vector<ContactPoint_t> found = probe.Across({8, y, 0}, {-2, y, 0});
      ASSERT_EQ(found.size(), 1u) << y;
      EXPECT_NEAR(found[0].x, 3.0, kTol);
      EXPECT_NEAR(found[0].z, 0.0, 1e-6);
      EXPECT_GT(found[0].contactA.x, 2.0);  // on the floor
      EXPECT_NEAR(found[0].contactA.z, 0.0, 1e-6);
      EXPECT_LT(found[0].contactB.x, 1e-6);  // on the wall's top edge
    }
  }
  Probe small(valley::Extrusion(section, 20), Tool(1, 1));
  const std::vector<ContactPoint_t> found = small.Across({8, 0, 0}, {1.2, 0, 0});
  EXPECT_TRUE(found.empty()) << found.size();
}

TEST(TafScanDetect, FlatAndCornerInTheSlotAndTheVGroove) {
  const double half = 6.0, depth = 4.0;
  for (const Shape& shape : {kShapes[1], kShapes[2]}) {
    Probe slot(valley::Extrusion(valley::SlotSection(half, depth, 20), 20), Tool(3, shape.corner));
    // Across the whole slot: one inner corner at each wall's foot.
    const std::vector<ContactPoint_t> found = slot.Across({-10, 1, 0}, {10, 1, 0});
    ASSERT_EQ(found.size(), 2u) << shape.name;
    for (const ContactPoint_t& c : found) {
      EXPECT_NEAR(std::fabs(c.x), half - 3.0, 3 * kTol) << shape.name;
      EXPECT_NEAR(c.z, 0.0, 1e-6);
    }
    EXPECT_LT(found[0].x, found[1].x);

    Probe groove(valley::Extrusion(valley::VGrooveSection(45, 20), 20), Tool(3, shape.corner));
    const double tip = valley::VGrooveTip(45, 3, shape.corner);
    const std::vector<ContactPoint_t> v = groove.Across({-4, 0, 0}, {4, 0.5, 0});
    ASSERT_GE(v.size(), 1u) << shape.name;
    const ContactPoint_t* c = nullptr;
    EXPECT_LE(NearestXY(v, 0.0, &c), 3 * kTol) << shape.name;
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->z, tip, 3 * kTol) << shape.name;
    EXPECT_LT(c->contactA.x * c->contactB.x, 0.0) << shape.name;
  }
}

// ---- Probe callbacks ---------------------------------------------------------------

TEST(TafScanProbe, PairCostAndProbeBetween) {
  Probe probe(valley::Extrusion(valley::VGrooveSection(45, 20), 20), Tool(3, 3));
  // Pairs along the crease cost nothing; beside it, their distance from it.
  const struct {
    Vec3_t p, q;
    double cost;
  } pairs[] = {{{0, 0, 0}, {0, 1, 0}, 0.0}, {{0.5, 0, 0}, {0.5, 1, 0}, 0.5}, {{-1, 3, 0}, {-1, 2, 0}, 1.0},
               {{1, 1, 0}, {1, 1, 7}, DBL_MAX}, {{5, 0, 0}, {5, 1, 0}, DBL_MAX}};
  for (const auto& k : pairs) {
    double cost = -1;
    ASSERT_EQ(TafScanPairCost(&probe.context, &k.p, &k.q, &cost), ERR_OK);
    if (k.cost == DBL_MAX) {
      EXPECT_EQ(cost, DBL_MAX);
    } else {
      EXPECT_NEAR(cost, k.cost, kTol);
    }
  }
  // Between two lines: the probe crossing the groove finds one contact, the
  // nearest to the line a-b; a probe over one flank finds none and leaves out alone.
  const Vec3_t a{0, 0, 0}, b{0, 5, 0}, start{-4, 2, 0}, end{4, 2, 0};
  ContactPoint_t out{};
  out.x = 99;
  EXPECT_EQ(TafScanProbeBetween(&probe.context, &a, &b, &start, &end, &out), 1);
  EXPECT_NEAR(out.x, 0.0, kTol);
  EXPECT_NEAR(out.y, 2.0, 1e-9);
  const Vec3_t flankStart{1, 2, 0}, flankEnd{4, 2, 0};
  ContactPoint_t kept = out;
  EXPECT_EQ(TafScanProbeBetween(&probe.context, &a, &b, &flankStart, &flankEnd, &out), 0);
  EXPECT_EQ(std::memcmp(&kept, &out, sizeof out), 0);

  // A context without its projection: -2 and nothing else.
  TafScanContext_t bare = probe.context;
  bare.projection = nullptr;
  double cost = 0;
  const Vec3_t p{0, 0, 0}, q{0, 1, 0};
  EXPECT_EQ(TafScanPairCost(&bare, &p, &q, &cost), ERR_BAD_ARG);
  EXPECT_EQ(cost, DBL_MAX);
  EXPECT_EQ(TafScanProbeBetween(&bare, &a, &b, &start, &end, &out), 0);
}

TEST(TafScanProbe, ProbeBetweenTakesTheContactNearestTheLine) {
  // Two slots side by side: a probe across both finds four wall feet, at
  // x = -7, -5, 5 and 7; the record kept is the one nearest the line a-b.
  Probe probe(
      valley::Extrusion({{20, 4}, {10, 4}, {10, 0}, {2, 0}, {2, 4}, {-2, 4}, {-2, 0}, {-10, 0}, {-10, 4}, {-20, 4}}, 20),
      Tool(3, 0));
  const Vec3_t start{-12, 0, 0}, end{12, 0, 0};
  struct {
    Vec3_t a, b;
    double x;
  } lines[] = {{{-6.2, -1, 0}, {-6.2, 1, 0}, -7}, {{5.2, -1, 0}, {5.4, 1, 0}, 5}, {{9, 1, 0}, {9, -1, 0}, 7},
               {{-5.5, 1, 0}, {-5.5, 2, 0}, -5}};
  for (const auto& k : lines) {
    ContactPoint_t out{};
    ASSERT_EQ(TafScanProbeBetween(&probe.context, &k.a, &k.b, &start, &end, &out), 1);
    EXPECT_NEAR(out.x, k.x, 3 * kTol) << k.a.x;
  }
  EXPECT_EQ(ArrayCount(probe.contacts.get()), 4);
}

TEST(TafScanProbe, InsertProjectedFillsTheChainBetweenTwoVertices) {
  Probe probe(valley::Extrusion(valley::VGrooveSection(45, 20), 20), Tool(3, 3));
  const double tip = valley::VGrooveTip(45, 3, 3);
  Ring_t* chain = nullptr;
  ASSERT_EQ(RingCreate(sizeof(ContactPoint_t), &chain), ERR_OK);
  ContactPoint_t a{}, b{};
  a.x = 0, a.y = -5, a.z = tip;
  b.x = 0, b.y = 5, b.z = tip;
  ASSERT_EQ(RingAdd(chain, &a), ERR_OK);
  ASSERT_EQ(RingAdd(chain, &b), ERR_OK);
  ContactPoint_t record{};
  record.contactB = {7, 7, 7};
  RingNode_t* cursor = RingFirstNode(chain);
  ASSERT_EQ(TafScanInsertProjected(&probe.context, &a, &b, &record, &cursor, chain), ERR_OK);
  const int n = RingCount(chain);
  EXPECT_GE(n, 3);
  EXPECT_EQ(cursor, RingNodeAt(chain, n - 2));  // the last inserted
  double y = -5;
  for (int k = 1; k + 1 < n; ++k) {
    ContactPoint_t c;
    TafScanPointRead(RingNodeAt(chain, k)->payload, &c);
    EXPECT_GT(c.y, y);
    y = c.y;
    EXPECT_NEAR(c.z, tip, 1e-6);
    EXPECT_EQ(c.contactB.x, 7.0);  // the record's other fields stay
  }
  RingDestroy(&chain);
  // A chain of one: nothing between; a missing cursor is refused.
  RingNode_t* none = nullptr;
  Ring_t* single = nullptr;
  ASSERT_EQ(RingCreate(sizeof(ContactPoint_t), &single), ERR_OK);
  EXPECT_EQ(TafScanInsertProjected(&probe.context, &a, &b, &record, &none, single), ERR_BAD_ARG);
  RingDestroy(&single);
}

// ---- Generated segments judged end to end ------------------------------------------------

struct Part {
  std::string name;
  std::vector<valley::XZ> section;
  double lineX;  // the double-contact line of a tool of radius 3 lies at this x
  bool vGroove;
  bool ballOnly;  // the line holds for the ball only
};

// On the fillet block a flat or corner-radius tool meets the wall with its
// rim: the walk sees the rim's contact climb the fillet and the wall without
// a jump, and the only place it touches two surfaces is the tangency of
// floor and fillet, no crease. There the records found are judged, and the
// line is required of the ball alone.
TEST(TafScanDetectJudge, RecordsStandOnThePartAndFollowTheDoubleContactLine) {
  std::vector<Part> parts;
  for (double slope : {30.0, 45.0, 60.0})
    parts.push_back({"groove" + std::to_string(int(slope)), valley::VGrooveSection(slope, 20), 0.0, true, false});
  parts.push_back({"slot", valley::SlotSection(6, 4, 20), 3.0, false, false});
  parts.push_back({"fillet", valley::FilletSection(2, 16, 8, 20), 3.0, false, true});
  const int cases = testsupport::JudgeCases(200, 25);
  std::mt19937 rng(1651);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int judged = 0, records = 0;
  for (const Part& part : parts) {
    for (const Shape& shape : kShapes) {
      Probe probe(valley::Extrusion(part.section, 20), Tool(3, shape.corner));
      const ref::Profile profile = ref::ProfileOf(*probe.setup->tool);
      for (int k = 0; k < cases; ++k) {
        // A segment crossing the line at a random y, at up to 50 degrees from
        // square across, either way, reaching 0.5 to 2.5 beyond it.
        const double y = -10 + 20 * unit(rng), slant = (unit(rng) - 0.5) * 100 * M_PI / 180;
        const double before = 0.5 + 2 * unit(rng), after = 0.5 + 2 * unit(rng);
        const double dir = unit(rng) < 0.5 ? 1.0 : -1.0;
        const Vec3_t u{dir * std::cos(slant), std::sin(slant), 0};
        const Vec3_t a{part.lineX - before * u.x, y - before * u.y, 0}, b{part.lineX + after * u.x, y + after * u.y, 0};
        const std::vector<ContactPoint_t> found = probe.Across(a, b);
        const std::string what = part.name + " " + shape.name + " case " + std::to_string(k);
        for (const ContactPoint_t& c : found) {
          const ref::Drop d = ref::BruteDrop(profile, probe.geom.get(), c.x, c.y);
          ASSERT_TRUE(d.found) << what;
          EXPECT_LE(c.z, d.tip + 1e-9) << what;
          EXPECT_GE(c.z, d.tip - kTol) << what;
          // Both contacts lie on the part, on two surfaces.
          EXPECT_LE(SectionDistance(part.section, c.contactA.x, c.contactA.z), 3 * kTol) << what;
          EXPECT_LE(SectionDistance(part.section, c.contactB.x, c.contactB.z), 3 * kTol) << what;
          EXPECT_LT(c.normalA.x * c.normalB.x + c.normalA.y * c.normalB.y + c.normalA.z * c.normalB.z, 0.99) << what;
          ++records;
        }
        ++judged;
        if (part.ballOnly && shape.corner != 3.0) continue;
        const ContactPoint_t* nearest = nullptr;
        ASSERT_FALSE(found.empty()) << what;
        EXPECT_LE(NearestXY(found, part.lineX, &nearest), shape.near * kTol) << what;
        const double lo = std::min(nearest->contactA.x, nearest->contactB.x);
        const double hi = std::max(nearest->contactA.x, nearest->contactB.x);
        if (part.vGroove) {
          EXPECT_LT(lo, 0.0) << what;  // one on each flank
          EXPECT_GT(hi, 0.0) << what;
        } else if (shape.corner == 3.0) {
          // The ball: one contact on the floor, the other on the wall's top edge.
          const double wall = part.name == "slot" ? 6.0 : 0.0;
          EXPECT_NEAR(std::fabs(wall - (wall == 0.0 ? lo : hi)), 0.0, 1e-6) << what;
          EXPECT_NEAR(std::fabs(wall - (wall == 0.0 ? hi : lo)), 3.0, kTol) << what;
        }
      }
    }
  }
  EXPECT_EQ(judged, 15 * cases);
  EXPECT_GE(records, 13 * cases);
}

}  // namespace

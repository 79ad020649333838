// Side probe passes over small valley parts (a V-groove, a floor meeting a
// wall through a fillet) from the exact contact chains of a large ball
// resting in them, the tips taken for a small ball. The sides are judged
// against the small ball's analytic one-sided positions at the big ball's
// contacts and against the brute-force drop of tests/support/
// drop_reference.h: no tip deeper in the part than the inside tolerance,
// an unprobed side on the drop. The probe step and its level-crossing probe
// are judged on their own.
#include "strategies/TAFTraceSide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "base/array.h"
#include "base/geomath.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "strategies/TAFScan.h"
#include "tests/support/contact_chains.h"
#include "tests/support/drop_reference.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/valley_parts.h"
#include "tools/mtool.h"
#include "trace/displayHooks.h"
#include "trace/traceHandle.h"

namespace side_probe_test {

constexpr double kTol = 0.01;   // inside and outside: the mean tolerance
constexpr double kBig = 3.0;    // the ball whose contact chains are followed
constexpr double kSmall = 1.0;  // the ball whose tips are taken

MToolPtr SideBall(double radius, double allowance) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = radius;
  MToolPtr tool = MakeMill(s);
  if (allowance == 0.0 || !tool) return tool;
  MTool_t* grown = nullptr;
  EXPECT_EQ(MToolOffsetCopy(tool.get(), allowance, &grown), ERR_OK);
  return MToolPtr(grown);
}

// A part, a set-up with the small ball (a copy grown by the allowance).
struct SideScene {
  meshtest::GeomPtr geom;
  ProjSetupPtr setup;
  ref::Profile profile;
  SideScene(meshtest::GeomPtr g, double allowance) : geom(std::move(g)) {
    profile = ref::ProfileOf(*SideBall(kSmall, 0.0));
    ProjSetup_t* s = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, SideBall(kSmall, allowance).release(),
                              geom.get(), &s),
              ERR_OK);
    setup.reset(s);
  }
  double Drop(double x, double y) const { return ref::BruteDrop(profile, geom.get(), x, y).tip; }
};

meshtest::GeomPtr SideGroove() { return valley::Extrusion(valley::VGrooveSection(45.0, 20), 20); }
meshtest::GeomPtr SideFillet() { return valley::Extrusion(valley::FilletSection(2.0, 8, 10.0, 20), 20); }

std::vector<Vec3_t> SidePoints(const Trace_t* t) {
  std::vector<Vec3_t> out;
  if (t == nullptr || t->nodes == nullptr) return out;
  const RingNode_t* n = t->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    out.push_back(Vec3_t{v->x, v->y, v->z});
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

// The small ball's tip touching the contact (a tool grown by a touching it,
// raised back by a: the real ball a off the surface).
Vec3_t AnalyticTip(const Vec3_t& contact, const Vec3_t& normal, double a) {
  const double r = kSmall + a;
  return Vec3_t{contact.x + r * normal.x, contact.y + r * normal.y, contact.z + r * normal.z - r + a};
}

struct SideList {
  TraceListNode_t* list = nullptr;
  ~SideList() { TraceFreeList(&list); }
  std::vector<Trace_t*> Traces() const { return chains::Traces(list); }
};

// Both sides of a valley: side A first, every tip on the line of its
// analytic position (the chains are straight along Y, so the smoothed sides
// are too), a probed side (the fillet's wall) kept at its level and moved
// across the valley by at most half the probe distance; no tip in the part,
// an unprobed side (without allowance) on the drop.
TEST(TafTraceSideProbePasses, SidesFollowTheValleyOnBothFlanks) {
  struct Case {
    const char* name;
    meshtest::GeomPtr (*part)();
    ContactPoint_t (*at)(double y);
    bool probedA, probedB;
  };
  const Case cases[] = {
      {"V-groove", SideGroove, [](double y) { return chains::RampGroove{45.0, 0.0, 0.0, kBig}.At(y); }, false, false},
      {"fillet", SideFillet, [](double y) { return chains::CornerAt(kBig, y); }, false, true},
  };
  const double distance = 1.5;
  for (const Case& c : cases) {
    for (const double allowance : {0.0, 0.25}) {
      SCOPED_TRACE(testing::Message() << c.name << " allowance " << allowance);
      SideScene scene(c.part(), allowance);
      std::vector<ContactPoint_t> chain;
      for (int k = -4; k <= 4; ++k) chain.push_back(c.at(k));
      TraceOwner t(chains::Make(chain));
      SideList sides;
      ASSERT_EQ(TafTraceSideProbePasses(distance, t.trace, scene.setup.get(), 0.5, &sides.list), ERR_OK);
      const std::vector<Trace_t*> traces = sides.Traces();
      ASSERT_EQ(traces.size(), 2u);
      const ContactPoint_t model = c.at(0.0);
      Vec3_t tipA = AnalyticTip(model.contactA, model.normalA, allowance);
      Vec3_t tipB = AnalyticTip(model.contactB, model.normalB, allowance);
      const double gap = geo::DistXY(tipA, tipB);
      const Vec3_t d{(tipB.x - tipA.x) / gap, (tipB.y - tipA.y) / gap, 0.0};
      const Vec3_t expected[2] = {tipA, tipB};
      const bool probed[2] = {c.probedA, c.probedB};
      const Vec3_t along[2] = {d, Vec3_t{-d.x, -d.y, 0.0}};
      for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(testing::Message() << "side " << side);
        const std::vector<Vec3_t> pts = SidePoints(traces[static_cast<size_t>(side)]);
        ASSERT_GE(pts.size(), 2u);
        EXPECT_NEAR(pts.front().y, -3.5, kTol) << "the walk's first point one step along";
        EXPECT_NEAR(pts.back().y, 4.0, kTol);
        for (const Vec3_t& p : pts) {
          // A probed tip keeps its level and moves across the valley by at
          // most half the distance (the first place the part stands below
          // the level, or the midpoint).
          const double moved = (p.x - expected[side].x) * along[side].x;
          if (probed[side]) {
            EXPECT_GE(moved, -kTol) << p.y;
            EXPECT_LE(moved, distance / 2 + kTol) << p.y;
          } else {
            EXPECT_NEAR(p.x, expected[side].x, kTol) << p.y;
          }
          EXPECT_NEAR(p.z, expected[side].z, kTol) << p.y;
          const double drop = scene.Drop(p.x, p.y);
          EXPECT_LE(drop - (p.z - allowance), kTol + 1e-9) << "in the part at " << p.x << " " << p.y;
          if (!probed[side] && allowance == 0.0) {
            EXPECT_NEAR(p.z, drop, kTol + 1e-9) << "on the part at " << p.y;
          }
        }
      }
    }
  }
}

// A chain hovering over a floor, its normals set by hand: no crossing is
// ever found, so a probed tip moves half the distance towards the other.
struct HoverCase {
  const char* name;
  Vec3_t normalA, normalB;
  Vec3_t contactA, contactB;
  bool probedA, probedB;
};

TEST(TafTraceSideProbePasses, OnlySteepSidesWithApartTipsAreProbed) {
  SideScene scene(SideGroove(), 0.0);
  const double s = std::sqrt(1 - 0.25), steep = std::sqrt(1 - 0.49 * 0.49);
  const HoverCase cases[] = {
      // |n . Z| = 0.5: 60 degrees from vertical, not probed; 0.49 is.
      {"sixty degrees", {-s, 0, 0.5}, {steep, 0, 0.49}, {4, 0, 30}, {-4, 0, 30}, false, true},
      {"both steep", {-1, 0, 0}, {1, 0, 0}, {4, 0, 30}, {-4, 0, 30}, true, true},
      {"both shallow", {0, 0, 1}, {0, 0, 1}, {4, 0, 30}, {-4, 0, 30}, false, false},
      // Tips in one place in XY: neither probed.
      {"coinciding tips", {-1, 0, 0}, {-1, 0, 0}, {4, 0, 30}, {4, 0, 31}, false, false},
  };
  const double distance = 2.0;
  for (const HoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ContactPoint_t> chain;
    for (int k = 0; k <= 4; ++k) {
      ContactPoint_t p{};
      p.x = 0;
      p.y = k;
      p.z = 29;
      p.contactA = geo::Add(c.contactA, Vec3_t{0, static_cast<double>(k), 0});
      p.contactB = geo::Add(c.contactB, Vec3_t{0, static_cast<double>(k), 0});
      p.normalA = c.normalA;
      p.normalB = c.normalB;
      chain.push_back(p);
    }
    TraceOwner t(chains::Make(chain));
    SideList sides;
    ASSERT_EQ(TafTraceSideProbePasses(distance, t.trace, scene.setup.get(), 1.0, &sides.list), ERR_OK);
    const std::vector<Trace_t*> traces = sides.Traces();
    ASSERT_EQ(traces.size(), 2u);
    Vec3_t tipA = AnalyticTip(c.contactA, c.normalA, 0.0), tipB = AnalyticTip(c.contactB, c.normalB, 0.0);
    const double gap = geo::DistXY(tipA, tipB);
    if (gap > 1e-9) {
      const Vec3_t d{(tipB.x - tipA.x) / gap, (tipB.y - tipA.y) / gap, 0.0};
      if (c.probedA) tipA = geo::AddScaled(tipA, d, distance / 2);
      if (c.probedB) tipB = geo::AddScaled(tipB, d, -distance / 2);
    }
    const Vec3_t expected[2] = {tipA, tipB};
    for (int side = 0; side < 2; ++side) {
      for (const Vec3_t& p : SidePoints(traces[static_cast<size_t>(side)])) {
        EXPECT_NEAR(p.x, expected[side].x, 1e-6) << "side " << side << " y " << p.y;
        EXPECT_NEAR(p.z, expected[side].z, 1e-6) << "side " << side << " y " << p.y;
      }
    }
  }
}

TEST(TafTraceSideProbePasses, SmoothingStatusAndBadInput) {
  SideScene scene(SideGroove(), 0.0);
  const chains::RampGroove g{45.0, 0.0, 0.0, kBig};
  // Two vertices one step apart: each side holds the single walked point,
  // whose smoothing fails; the status comes back and the list with it.
  {
    TraceOwner t(chains::Make({g.At(0.0), g.At(0.5)}));
    SideList sides;
    const ErrorKind rc = TafTraceSideProbePasses(1.0, t.trace, scene.setup.get(), 1.0, &sides.list);
    EXPECT_EQ(rc, ERR_NURBS);
    const std::vector<Trace_t*> traces = sides.Traces();
    ASSERT_EQ(traces.size(), 2u);
    for (const Trace_t* side : traces) EXPECT_EQ(SidePoints(side).size(), 1u);
  }
  // A null chain: nothing, no failure.
  {
    SideList sides;
    EXPECT_EQ(TafTraceSideProbePasses(1.0, nullptr, scene.setup.get(), 0.5, &sides.list), ERR_OK);
    EXPECT_EQ(sides.list, nullptr);
  }
  // Refused: no set-up, no out, a step that never moves, a distance that
  // is not a number, a chain of plain vertices.
  TraceOwner t(chains::Make(g.Chain(-2, 2, 1.0)));
  struct Bad {
    const char* name;
    double distance, step;
    bool setup, out;
  };
  const Bad bad[] = {{"no set-up", 1, 0.5, false, true},  {"no out", 1, 0.5, true, false},
                     {"step 0", 1, 0.0, true, true},      {"step NaN", 1, NAN, true, true},
                     {"distance NaN", NAN, 0.5, true, true}, {"negative step", 1, -0.5, true, true}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    SideList sides;
    EXPECT_EQ(TafTraceSideProbePasses(b.distance, t.trace, b.setup ? scene.setup.get() : nullptr, b.step,
                                      b.out ? &sides.list : nullptr),
              ERR_BAD_ARG);
    EXPECT_EQ(sides.list, nullptr);
  }
}

// The probe step keeps the segment, hands it to the probe and takes its
// point only when the probe answers.
struct ProbeSeen {
  Vec3_t start, end;
  int calls = 0;
};
ProbeSeen g_seen;

int32_t ProbeGives(TafScanContext_t*, const Vec3_t* start, const Vec3_t* end, TraceVertex_t* out) {
  g_seen.start = *start;
  g_seen.end = *end;
  ++g_seen.calls;
  out->x = 7;
  out->y = 8;
  out->z = 9;
  return 1;
}
int32_t ProbeRefuses(TafScanContext_t*, const Vec3_t*, const Vec3_t*, TraceVertex_t*) { return 0; }

TEST(TafTraceProbeStep, KeepsTheSegmentAndTakesTheProbedPoint) {
  TafScanContext_t context{};
  TraceVertex_t v{};
  v.x = 1;
  v.y = 2;
  v.z = 3;
  v.auxIndex0 = 4;
  v.auxIndex1 = 5;
  v.auxPoint0 = Vec3_t{6, 6, 6};
  const Vec3_t dir{0, 1, 0};
  g_seen = ProbeSeen{};
  EXPECT_EQ(TafTraceProbeStep(2.0, &v, &dir, &context, ProbeRefuses), 0);
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.auxIndex0, 4);
  EXPECT_EQ(geo::Dist(context.linkEnd, Vec3_t{1, 4, 3}), 0.0);
  EXPECT_EQ(TafTraceProbeStep(2.0, &v, &dir, &context, ProbeGives), 1);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(geo::Dist(g_seen.start, Vec3_t{1, 2, 3}), 0.0);
  EXPECT_EQ(geo::Dist(g_seen.end, Vec3_t{1, 4, 3}), 0.0);
  EXPECT_EQ(geo::Dist(context.linkStart, Vec3_t{1, 2, 3}), 0.0);
  EXPECT_EQ(v.x, 7);
  EXPECT_EQ(v.y, 8);
  EXPECT_EQ(v.z, 9);
  EXPECT_EQ(v.auxIndex0, 0);
  EXPECT_EQ(v.auxIndex1, 0);
  EXPECT_EQ(v.auxPoint0.x, 6) << "only the point and the grid words change";
  EXPECT_EQ(TafTraceProbeStep(2.0, nullptr, &dir, &context, ProbeGives), 0);
}

// The midpoint probe on the fillet block: walking from the floor towards the
// wall at a level between floor and wall top, it stops where the small
// ball's drop reaches the level; above the wall top there is no crossing and
// it gives the midpoint.
TEST(TafTraceProbeMidpoint, LevelCrossingOrMidpoint) {
  SideScene scene(SideFillet(), 0.0);
  ResultArrayPtr positions;
  Array_t* a = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &a), ERR_OK);
  positions.reset(a);
  ProjContext_t* projection = nullptr;
  ASSERT_EQ(ProjContextCreate(scene.setup.get(), nullptr, nullptr, a, ProjSinkAppend, nullptr, &projection), ERR_OK);
  TafScanContext_t context{};
  context.tolerance = kTol;
  context.positions = a;
  context.projection = projection;
  for (const double level : {0.5, 1.0, 1.5}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    TraceVertex_t v{};
    v.x = 5;
    v.y = 0;
    v.z = level;
    const Vec3_t dir{-1, 0, 0};
    EXPECT_EQ(TafTraceProbeStep(4.5, &v, &dir, &context, TafTraceProbeMidpoint), 1);
    EXPECT_NEAR(v.z, level, 1e-12);
    EXPECT_LT(v.x, 5.0 - 4.5 / 2 + 1e-9) << "found before the midpoint";
    // The point is the last projected one below the level: the part
    // stands lower there and reaches the level a little farther on.
    EXPECT_LE(scene.Drop(v.x, v.y), level + kTol);
    EXPECT_GE(scene.Drop(v.x - 0.25, v.y), level - kTol);
  }
  TraceVertex_t v{};
  v.x = 5;
  v.z = 20;
  const Vec3_t dir{-1, 0, 0};
  EXPECT_EQ(TafTraceProbeStep(4.0, &v, &dir, &context, TafTraceProbeMidpoint), 1);
  EXPECT_NEAR(v.x, 3.0, 1e-12);
  EXPECT_NEAR(v.z, 20.0, 1e-12);
  EXPECT_EQ(TafTraceProbeMidpoint(nullptr, nullptr, nullptr, nullptr), 0);
  ProjContextFree(&projection);
}

// Lines drawn through the hooks, kept as from-to pairs.
class RailHooks : public CDisplayHooks {
 public:
  std::vector<std::pair<Vec3_t, Vec3_t>>* lines = nullptr;
  void Line(const double* from, const double* to) override {
    lines->push_back({Vec3_t{from[0], from[1], from[2]}, Vec3_t{to[0], to[1], to[2]}});
  }
};

TEST(DisplayTafTraceRails, DrawsBothRailsBetweenNeighbours) {
  const chains::RampGroove g{45.0, 0.0, 0.0, kBig};
  const std::vector<ContactPoint_t> chain = g.Chain(-2, 2, 1.0);
  TraceOwner t(chains::Make(chain));
  std::vector<std::pair<Vec3_t, Vec3_t>> lines;
  DisplayTafTraceRails(t.trace);  // no hooks: nothing happens
  auto* hooks = new RailHooks;
  hooks->lines = &lines;
  DisplayHooksRelease();
  DisplayHooksSet(hooks);
  DisplayTafTraceRails(t.trace);
  DisplayTafTraceRails(nullptr);
  DisplayHooksRelease();
  ASSERT_EQ(lines.size(), 2 * (chain.size() - 1));
  for (size_t k = 0; k + 1 < chain.size(); ++k) {
    EXPECT_EQ(geo::Dist(lines[2 * k].first, chain[k].contactA), 0.0);
    EXPECT_EQ(geo::Dist(lines[2 * k].second, chain[k + 1].contactA), 0.0);
    EXPECT_EQ(geo::Dist(lines[2 * k + 1].first, chain[k].contactB), 0.0);
    EXPECT_EQ(geo::Dist(lines[2 * k + 1].second, chain[k + 1].contactB), 0.0);
  }
}

}  // namespace side_probe_test

// Valley cross passes and valley passes over small parts with valleys (a
// V-groove, a floor meeting a wall through a fillet, a slot), from the exact
// contact chains of a large ball resting in them, swept by a small ball.
// Every pass is judged on the brute-force drop of tests/support/
// drop_reference.h (every triangle, edge and corner judged by the tool
// profile, no solver of the positioning code): its inner points, which are
// projected positions, lie on the drop within the projector's bounds; no
// point along it lies deeper in the part than the inside tolerance (a
// point may stand beside a wall by that much); and it starts and ends where
// the small ball touches the big ball's contacts.
#include "strategies/TAFTraceValley.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "base/array.h"
#include "base/geomath.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "strategies/TAFScan.h"
#include "strategies/TAFTrace.h"
#include "tests/support/cancel_monitor.h"
#include "tests/support/contact_chains.h"
#include "tests/support/drop_reference.h"
#include "tests/support/judge_depth.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/valley_parts.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kTol = 0.01;    // inside and outside: the mean tolerance t
constexpr double kBig = 3.0;     // the ball whose valley chains are remachined
constexpr double kSmall = 1.0;   // the ball that sweeps across them
constexpr double kWidth = 0.5;   // the cut width

MToolPtr Ball(double radius) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = radius;
  return MakeMill(s);
}

// A part, a set-up with the small ball, the row the projection fills.
struct Scene {
  meshtest::GeomPtr geom;
  ProjSetupPtr setup;
  ResultArrayPtr positions;
  MToolPtr big = Ball(kBig);
  ref::Profile profile;
  explicit Scene(meshtest::GeomPtr g) : geom(std::move(g)) {
    MToolPtr small = Ball(kSmall);
    profile = ref::ProfileOf(*small);
    ProjSetup_t* s = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, small.release(), geom.get(), &s), ERR_OK);
    setup.reset(s);
    Array_t* a = nullptr;
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 500, 500, &a), ERR_OK);
    positions.reset(a);
  }
  double Drop(double x, double y) const { return ref::BruteDrop(profile, geom.get(), x, y).tip; }
  // How deep the point lies in the part: below the drop at its XY, unless
  // the drop within the tolerance of it in XY is lower (beside a wall).
  double Depth(const Vec3_t& p) const {
    double least = Drop(p.x, p.y);
    if (least - p.z <= kTol) return least - p.z;
    for (int k = 0; k < 8; ++k) {
      const double a = k * M_PI / 4;
      least = std::min(least, Drop(p.x + kTol * std::cos(a), p.y + kTol * std::sin(a)));
    }
    return least - p.z;
  }
};

struct Groups {
  TraceListListNode_t* groups = nullptr;
  ~Groups() { TraceListListFree(&groups); }
  std::vector<std::vector<Trace_t*>> Passes() const {
    std::vector<std::vector<Trace_t*>> out;
    if (groups == nullptr) return out;
    const TraceListListNode_t* g = groups;
    do {
      out.push_back(chains::Traces(g->traces));
      g = static_cast<const TraceListListNode_t*>(g->next);
    } while (g != groups);
    return out;
  }
};

struct Chains {
  TraceListOwner list;
  explicit Chains(const std::vector<std::vector<ContactPoint_t>>& all) {
    for (const auto& c : all) chains::Append(c, &list);
  }
};

std::vector<TraceVertex_t> Vertices(const Trace_t* t) {
  std::vector<TraceVertex_t> out;
  const RingNode_t* n = t->nodes;
  do {
    out.push_back(*TraceNodeVertex(n));
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

Vec3_t Pos(const TraceVertex_t& v) { return Vec3_t{v.x, v.y, v.z}; }

// The small ball's tip touching the contact with the normal there.
Vec3_t SmallTip(const Vec3_t& contact, const Vec3_t& normal) {
  return Vec3_t{contact.x + kSmall * normal.x, contact.y + kSmall * normal.y,
                contact.z + kSmall * normal.z - kSmall};
}

// The judge of one pass (its own vertices, flags 0, and the link after it,
// flags 8): inner points of the pass on the drop (when they are the row's
// positions, not points added along its segments), and no point sampled
// along it deeper than the inside tolerance beside the drop.
void JudgePass(const Scene& scene, const Trace_t* pass, bool rowPoints = true) {
  const std::vector<TraceVertex_t> v = Vertices(pass);
  size_t own = 0;
  while (own < v.size() && v[own].flags == 0) ++own;
  for (size_t i = 1; rowPoints && i + 1 < own; i += static_cast<size_t>(testsupport::JudgeStride())) {
    const double drop = scene.Drop(v[i].x, v[i].y);
    EXPECT_LE(v[i].z - drop, 1e-9) << "point " << i << " at " << v[i].x << " " << v[i].y;
    EXPECT_LE(drop - v[i].z, kTol) << "point " << i << " at " << v[i].x << " " << v[i].y;
  }
  const double sample = kTol * testsupport::JudgeStride();
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    const Vec3_t a = Pos(v[i]), b = Pos(v[i + 1]);
    const int n = std::max(1, static_cast<int>(std::ceil(geo::DistXY(a, b) / sample)));
    for (int k = 0; k <= n; ++k) {
      const Vec3_t p = geo::AddScaled(a, geo::Sub(b, a), static_cast<double>(k) / n);
      EXPECT_LE(scene.Depth(p), kTol + 1e-9)
          << "segment " << i << (v[i + 1].flags != 0 ? " (link)" : "") << " at " << p.x << " " << p.y << " " << p.z;
    }
  }
}

// The contact chain of the big ball in the 45-degree V-groove along Y.
const chains::RampGroove kGroove{45.0, 0.0, 0.0, kBig};

meshtest::GeomPtr Groove() { return valley::Extrusion(valley::VGrooveSection(45.0, 20), 20); }

std::vector<ContactPoint_t> GrooveChain(double from, double to) { return kGroove.Chain(from, to, 1.0); }

// The small ball's tips over the big ball's contacts in the groove at y.
void GrooveTips(double y, Vec3_t* a, Vec3_t* b) {
  const ContactPoint_t p = kGroove.At(y);
  *a = SmallTip(p.contactA, p.normalA);
  *b = SmallTip(p.contactB, p.normalB);
}

// The floor (z 0, x > 0) meeting the wall (x 0, up to 10) through a fillet
// of radius 2; the big ball rests on floor and wall.
meshtest::GeomPtr Fillet() { return valley::Extrusion(valley::FilletSection(2.0, 8, 10.0, 20), 20); }

std::vector<ContactPoint_t> FilletChain(double from, double to) {
  std::vector<ContactPoint_t> c;
  for (double y = from; y <= to + 1e-12; y += 1.0) c.push_back(chains::CornerAt(kBig, y));
  return c;
}

void FilletTips(double y, Vec3_t* a, Vec3_t* b) {
  const ContactPoint_t p = chains::CornerAt(kBig, y);
  *a = SmallTip(p.contactA, p.normalA);
  *b = SmallTip(p.contactB, p.normalB);
}

using TipsFn = void (*)(double y, Vec3_t* a, Vec3_t* b);

// A pass across at its chain vertex: level in Y, from tip to tip, through
// everything between them in X.
void ExpectAcross(const Trace_t* pass, TipsFn tips, bool reversed) {
  const std::vector<TraceVertex_t> v = Vertices(pass);
  size_t own = 0;
  while (own < v.size() && v[own].flags == 0) ++own;
  ASSERT_GE(own, 2u);
  Vec3_t a{}, b{};
  tips(v[0].y, &a, &b);
  if (reversed) std::swap(a, b);
  EXPECT_LT(geo::Dist(Pos(v[0]), a), kTol) << "starts at its tip, y " << v[0].y;
  EXPECT_LT(geo::Dist(Pos(v[own - 1]), b), kTol) << "ends at its tip, y " << v[0].y;
  double lo = DBL_MAX, hi = -DBL_MAX;
  for (size_t i = 0; i < own; ++i) {
    EXPECT_NEAR(v[i].y, v[0].y, 1e-7);
    lo = std::min(lo, v[i].x);
    hi = std::max(hi, v[i].x);
  }
  EXPECT_LE(lo, std::min(a.x, b.x) + kTol);
  EXPECT_GE(hi, std::max(a.x, b.x) - kTol);
}

// ---- Cross passes ---------------------------------------------------------------------------

TEST(TafTraceValleyCrossPasses, PassesCrossTheGrooveAndTheFilletOnThePart) {
  struct Case {
    const char* name;
    meshtest::GeomPtr (*part)();
    std::vector<ContactPoint_t> (*chain)(double, double);
    TipsFn tips;
    double bottom;  // the small ball's lowest tip between the flanks
  };
  const Case cases[] = {
      {"V-groove", Groove, GrooveChain, GrooveTips, valley::VGrooveTip(45.0, kSmall, kSmall)},
      {"fillet", Fillet, FilletChain, FilletTips, 0.0},
  };
  for (const Case& c : cases) {
    Scene scene(c.part());
    for (const int mode : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << c.name << " mode " << mode);
      Chains chain({c.chain(-4, 4)});
      Groups g;
      ASSERT_EQ(TafTraceValleyCrossPasses(nullptr, scene.big.get(), mode, kWidth, 0.0, chain.list.list,
                                          scene.setup.get(), scene.positions.get(), 1.0, &g.groups),
                ERR_OK);
      const auto groups = g.Passes();
      ASSERT_EQ(groups.size(), 1u);
      const std::vector<Trace_t*>& passes = groups[0];
      ASSERT_EQ(passes.size(), 9u);
      for (size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "pass " << i);
        const bool reversed = mode == 1 || (mode == 2 && i % 2 == 1);
        ExpectAcross(passes[i], c.tips, reversed);
        EXPECT_NEAR(TraceFirstVertex(passes[i])->y, -4.0 + static_cast<double>(i), 1e-9);
        double low = DBL_MAX;
        for (const TraceVertex_t& v : Vertices(passes[i])) low = std::min(low, v.z);
        EXPECT_LE(low, c.bottom + kTol) << "through the valley's bottom";
        JudgePass(scene, passes[i]);
        // Zig-zag: every pass but the last ends with its link, which ends
        // where the next pass starts.
        const std::vector<TraceVertex_t> v = Vertices(passes[i]);
        const bool linked = mode == 2 && i + 1 < passes.size();
        EXPECT_EQ(v.back().flags, linked ? 8 : 0);
        if (linked) {
          const TraceVertex_t next = *TraceFirstVertex(passes[i + 1]);
          EXPECT_LT(geo::Dist(Pos(v.back()), Pos(next)), 1e-12);
          size_t own = 0;
          while (v[own].flags == 0) ++own;
          ASSERT_GT(own, 0u);
          EXPECT_EQ(geo::Dist(Pos(v[own]), Pos(v[own - 1])), 0.0) << "the link starts where the pass ends";
          // Passes on both flanks end at one height: the links are level.
          for (size_t k = own; k < v.size(); ++k) EXPECT_NEAR(v[k].z, v[own].z, 1e-12);
        }
      }
    }
  }
}

TEST(TafTraceValleyCrossPasses, ChainEdgeCases) {
  Scene scene(Groove());
  auto run = [&](const std::vector<ContactPoint_t>& c, int mode, Groups* g) {
    Chains chain({c});
    return TafTraceValleyCrossPasses(nullptr, scene.big.get(), mode, kWidth, 0.0, chain.list.list, scene.setup.get(),
                                     scene.positions.get(), 1.0, &g->groups);
  };
  {
    SCOPED_TRACE("contacts never 2 t apart: no group");
    std::vector<ContactPoint_t> c;
    for (int k = 0; k < 5; ++k) c.push_back(chains::Point({0, k * 1.0, 0}, {0, k * 1.0, 0}, {kTol, k * 1.0, 0}));
    Groups g;
    EXPECT_EQ(run(c, 2, &g), ERR_OK);
    EXPECT_EQ(g.groups, nullptr);
  }
  {
    SCOPED_TRACE("one vertex, mode 2: one pass, neither reversed nor linked");
    Groups g;
    EXPECT_EQ(run({kGroove.At(0.0)}, 2, &g), ERR_OK);
    const auto groups = g.Passes();
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].size(), 1u);
    ExpectAcross(groups[0][0], GrooveTips, false);
    for (const TraceVertex_t& v : Vertices(groups[0][0])) EXPECT_EQ(v.flags, 0);
  }
  {
    SCOPED_TRACE("three passes, mode 2: the middle one reversed, both linked");
    Groups g;
    EXPECT_EQ(run(GrooveChain(-1, 1), 2, &g), ERR_OK);
    const auto groups = g.Passes();
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].size(), 3u);
    for (size_t i = 0; i < 3; ++i) ExpectAcross(groups[0][i], GrooveTips, i == 1);
    for (size_t i = 0; i < 2; ++i)
      EXPECT_EQ(geo::Dist(TraceVertexPos(TraceLastVertex(groups[0][i])), TraceVertexPos(TraceFirstVertex(groups[0][i + 1]))),
                0.0);
  }
  {
    SCOPED_TRACE("two vertices");
    Groups g;
    EXPECT_EQ(run({kGroove.At(0.0), kGroove.At(2.0)}, 0, &g), ERR_OK);
    const auto groups = g.Passes();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].size(), 3u);
  }
}

TEST(TafTraceValleyCrossPasses, TipsOverOnePointOfAWallCutAVerticalPass) {
  // The small ball in the corner of a slot's floor and wall: touching the
  // floor at (2, y, 0) and the wall x = 3 at height 3, its tips coincide
  // in XY, one at the floor, one 2 above.
  Scene scene(valley::Extrusion(valley::SlotSection(3.0, 5.0, 20), 20));
  std::vector<ContactPoint_t> c;
  for (int k = 0; k < 3; ++k) {
    const double y = k;
    c.push_back(chains::Point({2, y, 0}, {2, y, 0}, {3, y, 3}, {0, 0, 1}, {-1, 0, 0}));
  }
  Chains chain({c});
  Groups g;
  ASSERT_EQ(TafTraceValleyCrossPasses(nullptr, scene.big.get(), 0, kWidth, 0.0, chain.list.list, scene.setup.get(),
                                      scene.positions.get(), 1.0, &g.groups),
            ERR_OK);
  const auto groups = g.Passes();
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].size(), 3u);
  for (Trace_t* pass : groups[0]) {
    const std::vector<TraceVertex_t> v = Vertices(pass);
    EXPECT_LT(geo::Dist(Pos(v.front()), Vec3_t{2, v.front().y, 0}), 1e-9);
    EXPECT_LT(geo::Dist(Pos(v.back()), Vec3_t{2, v.front().y, 2}), kTol);
    JudgePass(scene, pass);
  }
}

// ---- The refinement's callbacks ---------------------------------------------------------

struct Probe {
  Scene scene;
  ProjContextPtr projection;
  TafScanContext_t context{};
  explicit Probe(meshtest::GeomPtr g) : scene(std::move(g)) {
    ProjContext_t* c = nullptr;
    EXPECT_EQ(ProjContextCreate(scene.setup.get(), nullptr, nullptr, scene.positions.get(), nullptr, nullptr, &c),
              ERR_OK);
    projection.reset(c);
    context.tolerance = kTol;
    context.spacing = kWidth;
    context.positions = scene.positions.get();
    context.projection = c;
  }
};

TEST(TafTraceValleyCrossPasses, LinksAreBlockedOnlyWhereThePartStandsAboveThemAndLongerThanT) {
  // A ridge along Y at z 5 with 45-degree flanks.
  Probe probe(valley::Extrusion(valley::RoofSection(45.0, 5.0, 20), 20));
  struct Case {
    const char* name;
    Vec3_t a, b;
    int blocked;
  };
  const double onFlank = 5 - 3 + kSmall * (std::sqrt(2.0) - 1);  // the ball's tip over x = +-3
  const Case cases[] = {
      {"over the ridge", {-3, 0, onFlank}, {3, 0, onFlank}, 1},
      {"along a flank at its height", {3, -2, onFlank}, {3, 2, onFlank}, 0},
      {"high above", {-3, 0, 10}, {3, 0, 10}, 0},
      {"into the flank, but not longer than t", {3, 0, onFlank - 1}, {3 + kTol / 2, 0, onFlank - 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceVertex_t a{}, b{};
    TraceVertexSetPos(&a, c.a);
    TraceVertexSetPos(&b, c.b);
    int32_t blocked = -1;
    EXPECT_EQ(TafTraceLinkBlocked(&probe.context, &a, &b, &blocked), ERR_OK);
    EXPECT_EQ(blocked, c.blocked);
    EXPECT_NEAR(probe.context.linkStart.z, c.a.z, 1e-8);
    EXPECT_NEAR(probe.context.linkEnd.x, c.b.x, 1e-8);
  }
}

TEST(TafTraceValleyCrossPasses, LevelCrossingsFallingRisingAndAtTheLevel) {
  // Across the groove the small ball stands at |x| + (sqrt 2 - 1) beyond
  // x = 1 / sqrt 2; the level 1.5 is crossed at |x| = 1.5 - (sqrt 2 - 1).
  Probe probe(Groove());
  const double at = 1.5 - (std::sqrt(2.0) - 1);
  probe.context.linkStart = Vec3_t{0, 0, 1.0};
  probe.context.linkEnd = Vec3_t{0, 0, 2.0};  // level 1.5
  struct Case {
    const char* name;
    Vec3_t a, b;
    int found;
    double from, to;  // the point's x: the position below the level next to the crossing
  };
  // Positions on a flank lie up to the walk's longest step (the radius) apart.
  const Case cases[] = {
      {"falling: the first point below", {-4, 0, 0}, {4, 0, 0}, 1, -at, -at + kSmall},
      {"rising: the last point below", {0, 0, 0}, {4, 0, 0}, 1, at - kSmall, at},
      {"never", {-0.5, 0, 0}, {0.5, 0, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceVertex_t point{};
    EXPECT_EQ(TafTraceLevelCrossing(&probe.context, &c.a, &c.b, &point), c.found);
    if (c.found == 0) continue;
    EXPECT_EQ(point.z, 1.5);
    EXPECT_GE(point.x, c.from - 1e-9);
    EXPECT_LE(point.x, c.to + 1e-9);
    EXPECT_LE(probe.scene.Drop(point.x, point.y), 1.5 + 1e-9);
  }
  // A plate at the level: the first position lies on it.
  Probe plate(parts::Plate(-20, -20, 20, 20, 1.5));
  plate.context.linkStart = Vec3_t{0, 0, 1.5};
  plate.context.linkEnd = Vec3_t{0, 0, 1.5};
  TraceVertex_t point{};
  const Vec3_t a{-2, 1, 0}, b{2, 1, 0};
  EXPECT_EQ(TafTraceLevelCrossing(&plate.context, &a, &b, &point), 1);
  EXPECT_EQ(point.x, -2.0);
  EXPECT_EQ(point.y, 1.0);
  // The midpoint callback falls back on the middle of the cross segment.
  probe.context.linkStart.z = probe.context.linkEnd.z = 50;
  const Vec3_t c{-0.5, 3, 7}, d{0.5, 5, 7};
  EXPECT_EQ(TafTraceLinkMidpoint(&probe.context, nullptr, nullptr, &c, &d, &point), 1);
  EXPECT_LT(geo::Dist(TraceVertexPos(&point), Vec3_t{0, 4, 7}), 1e-12);
}

// ---- Valley passes ---------------------------------------------------------------------------

// The chain's vertices the operation cuts passes at: stepped by slope,
// contacts 2 t apart, densified to the spacing.
int SteppedCount(const std::vector<ContactPoint_t>& c, const MTool_t* tool, double flat, double spacing) {
  TraceOwner chain(chains::Make(c)), stepped;
  EXPECT_EQ(TraceCreate(&stepped.trace), ERR_OK);
  RingNode_t* cursor = nullptr;
  TraceVertex_t v{};
  while (TafTraceStepAlong(chain.trace, tool, flat, flat / 2, 1, &cursor, &v) == 1) {
    ContactPoint_t p;
    TafScanPointRead(&v, &p);
    if (geo::DistXY(p.contactA, p.contactB) >= 2 * kTol) {
      EXPECT_EQ(TraceAddVertex(stepped.trace, &v), ERR_OK);
    }
  }
  EXPECT_EQ(TafTraceDensifyChain(nullptr, spacing, &stepped.trace), ERR_OK);
  return RingCount(stepped.trace);
}

TEST(TafTraceValleyPasses, RegularPassesOnTheGrooveAndTheFillet) {
  struct Case {
    const char* name;
    meshtest::GeomPtr (*part)();
    std::vector<ContactPoint_t> (*chain)(double, double);
    TipsFn tips;
  };
  const Case cases[] = {{"V-groove", Groove, GrooveChain, GrooveTips}, {"fillet", Fillet, FilletChain, FilletTips}};
  for (const Case& c : cases) {
    Scene scene(c.part());
    for (const double maxStep : {0.0, 0.1}) {
      SCOPED_TRACE(testing::Message() << c.name << " maxStep " << maxStep);
      const std::vector<ContactPoint_t> source = c.chain(-4, 4);
      Chains chain({source});
      Groups g;
      ASSERT_EQ(TafTraceValleyPasses(nullptr, scene.big.get(), kWidth, 0.0, chain.list.list, scene.setup.get(),
                                     scene.positions.get(), maxStep, 0, &g.groups),
                ERR_OK);
      const auto groups = g.Passes();
      ASSERT_EQ(groups.size(), 1u);
      const std::vector<Trace_t*>& passes = groups[0];
      // Parallel passes of one length and height: no middle pass.
      const double spacing = maxStep > 0 ? std::min(maxStep, kWidth) : kWidth;
      EXPECT_EQ(static_cast<int>(passes.size()), SteppedCount(source, scene.big.get(), kWidth, spacing));
      double lastY = -DBL_MAX;
      for (size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "pass " << i);
        ExpectAcross(passes[i], c.tips, false);
        const std::vector<TraceVertex_t> v = Vertices(passes[i]);
        // A step ending on a chain vertex gives that vertex twice (the
        // stepping keeps the chain's vertices): its pass comes twice.
        EXPECT_GE(v.front().y, lastY);
        if (i > 0) {
          EXPECT_LE(v.front().y - lastY, spacing + 1e-9);
        }
        lastY = v.front().y;
        // The chain vertex's normals on the ends.
        EXPECT_GT(geo::Len(v.front().auxDir0), 0.99);
        EXPECT_GT(geo::Len(v.back().auxDir1), 0.99);
        // Accepted passes carry a point every maxStep, more often where
        // they climb (the first pass is taken as it was cut).
        if (maxStep > 0 && i > 0) {
          for (size_t k = 1; k < v.size(); ++k) EXPECT_LE(geo::Dist(Pos(v[k]), Pos(v[k - 1])), 6 * maxStep + 1e-9);
        }
        if (i % static_cast<size_t>(testsupport::JudgeStride()) == 0) JudgePass(scene, passes[i], maxStep == 0.0 || i == 0);
      }
    }
  }
}

TEST(TafTraceValleyPasses, MiddlePassesWhereNeighboursSpreadApart) {
  // The big ball's contacts in the groove, contact B running on three times
  // as fast as contact A: neighbouring passes fan out towards B.
  Scene scene(Groove());
  std::vector<ContactPoint_t> fan;
  for (int k = 0; k <= 4; ++k) {
    const double y = 0.5 * k;
    ContactPoint_t p = kGroove.At(y);
    const ContactPoint_t b = kGroove.At(3 * y);
    p.y = 2 * y;
    p.contactB = b.contactB;
    fan.push_back(p);
  }
  Chains chain({fan});
  Groups g;
  ASSERT_EQ(TafTraceValleyPasses(nullptr, scene.big.get(), kWidth, 0.0, chain.list.list, scene.setup.get(),
                                 scene.positions.get(), 0.0, 0, &g.groups),
            ERR_OK);
  const auto groups = g.Passes();
  ASSERT_EQ(groups.size(), 1u);
  const std::vector<Trace_t*>& passes = groups[0];
  EXPECT_GT(static_cast<int>(passes.size()), SteppedCount(fan, scene.big.get(), kWidth, kWidth));
  // In order along the valley on both flanks, and on the part.
  for (size_t i = 1; i < passes.size(); ++i) {
    EXPECT_GE(TraceFirstVertex(passes[i])->y, TraceFirstVertex(passes[i - 1])->y - 1e-9) << i;
    EXPECT_GE(TraceLastVertex(passes[i])->y, TraceLastVertex(passes[i - 1])->y - 1e-9) << i;
  }
  for (size_t i = 0; i < passes.size(); i += static_cast<size_t>(testsupport::JudgeStride())) JudgePass(scene, passes[i]);
}

TEST(TafTraceValleyPasses, AClosedValleyEndsWithItsFirstPassAndThinningKeepsTheEnds) {
  Scene scene(Groove());
  // Up the groove and back: the chain closes on its first vertex.
  std::vector<ContactPoint_t> closed = GrooveChain(-3, 3);
  for (int k = static_cast<int>(closed.size()) - 2; k >= 0; --k) closed.push_back(closed[static_cast<size_t>(k)]);
  Chains chain({closed});
  Groups g;
  ASSERT_EQ(TafTraceValleyPasses(nullptr, scene.big.get(), kWidth, 0.0, chain.list.list, scene.setup.get(),
                                 scene.positions.get(), 0.05, 0, &g.groups),
            ERR_OK);
  auto groups = g.Passes();
  ASSERT_EQ(groups.size(), 1u);
  const std::vector<TraceVertex_t> first = Vertices(groups[0].front()), last = Vertices(groups[0].back());
  ASSERT_EQ(first.size(), last.size());
  for (size_t k = 0; k < first.size(); ++k) EXPECT_EQ(geo::Dist(Pos(first[k]), Pos(last[k])), 0.0);

  // Thinned: regular passes go until the gap from the last kept one exceeds
  // a pass's length; the first two and the last two stay, in order.
  Chains open({GrooveChain(-8, 8)});
  Groups all, thinned;
  ASSERT_EQ(TafTraceValleyPasses(nullptr, scene.big.get(), kWidth, 0.0, open.list.list, scene.setup.get(),
                                 scene.positions.get(), 0.0, 0, &all.groups),
            ERR_OK);
  ASSERT_EQ(TafTraceValleyPasses(nullptr, scene.big.get(), kWidth, 0.0, open.list.list, scene.setup.get(),
                                 scene.positions.get(), 0.0, 1, &thinned.groups),
            ERR_OK);
  const auto a = all.Passes()[0], t = thinned.Passes()[0];
  ASSERT_GE(a.size(), 5u);
  EXPECT_LT(t.size(), a.size());
  double length = 0;
  ASSERT_EQ(TraceLength(a[0], &length), ERR_OK);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(TraceFirstVertex(t[i])->y, TraceFirstVertex(a[i])->y);
    EXPECT_EQ(TraceFirstVertex(t[t.size() - 1 - i])->y, TraceFirstVertex(a[a.size() - 1 - i])->y);
  }
  for (size_t i = 1; i < t.size(); ++i) {
    const double gap = TraceFirstVertex(t[i])->y - TraceFirstVertex(t[i - 1])->y;
    EXPECT_GE(gap, 0.0);
    EXPECT_LE(gap, length + kWidth + 1e-9) << i;
  }
}

// ---- Bad input ------------------------------------------------------------------------------

TEST(TafTraceValleyPasses, BadArgumentsAndCancelsHandNothingOut) {
  Scene scene(Groove());
  Chains chain({GrooveChain(-2, 2)});
  // The valley passes read the step as their largest point spacing, 0 for none.
  struct Case {
    const char* name;
    double width, step;
    ErrorKind cross, valleys;
  };
  const Case cases[] = {
      {"no width", 0.0, 1.0, ERR_BAD_ARG, ERR_BAD_ARG},
      {"no step", kWidth, 0.0, ERR_BAD_ARG, ERR_OK},
      {"width not a number", std::nan(""), 1.0, ERR_BAD_ARG, ERR_BAD_ARG},
      {"step not a number", kWidth, std::nan(""), ERR_BAD_ARG, ERR_BAD_ARG},
      {"negative step", kWidth, -1.0, ERR_BAD_ARG, ERR_BAD_ARG},
      {"a step longer than the chain", kWidth, 1e9, ERR_OK, ERR_OK},
      {"a width far wider than the part", 1e9, 1.0, ERR_OK, ERR_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Groups cross, valleys;
    EXPECT_EQ(TafTraceValleyCrossPasses(nullptr, scene.big.get(), 2, c.width, 0.0, chain.list.list,
                                        scene.setup.get(), scene.positions.get(), c.step, &cross.groups),
              c.cross);
    EXPECT_EQ(TafTraceValleyPasses(nullptr, scene.big.get(), c.width, 0.0, chain.list.list, scene.setup.get(),
                                   scene.positions.get(), c.step, 1, &valleys.groups),
              c.valleys);
    if (c.cross != ERR_OK) {
      EXPECT_EQ(cross.groups, nullptr);
    } else {
      // Cut between the tips however far the segment was meant to reach.
      const auto groups = cross.Passes();
      ASSERT_EQ(groups.size(), 1u);
      for (Trace_t* p : groups[0]) ExpectAcross(p, GrooveTips, TraceFirstVertex(p)->x < 0);
    }
    if (c.valleys != ERR_OK) {
      EXPECT_EQ(valleys.groups, nullptr);
    }
    for (const Groups* g : {&cross, &valleys})
      for (const auto& passes : g->Passes())
        for (Trace_t* p : passes)
          for (const TraceVertex_t& v : Vertices(p)) EXPECT_LT(std::fabs(v.z) + std::fabs(v.x) + std::fabs(v.y), 1e30);
  }
  // A null chain list: nothing, no failure; missing set-up, tool or row: -2.
  Groups g;
  EXPECT_EQ(TafTraceValleyCrossPasses(nullptr, scene.big.get(), 0, kWidth, 0.0, nullptr, scene.setup.get(),
                                      scene.positions.get(), 1.0, &g.groups),
            ERR_OK);
  EXPECT_EQ(TafTraceValleyPasses(nullptr, nullptr, kWidth, 0.0, chain.list.list, scene.setup.get(),
                                 scene.positions.get(), 0.0, 0, &g.groups),
            ERR_BAD_ARG);
  EXPECT_EQ(TafTraceValleyCrossPasses(nullptr, scene.big.get(), 0, kWidth, 0.0, chain.list.list, nullptr,
                                      scene.positions.get(), 1.0, &g.groups),
            ERR_BAD_ARG);
  EXPECT_EQ(TafTraceValleyPasses(nullptr, scene.big.get(), kWidth, 0.0, chain.list.list, scene.setup.get(), nullptr,
                                 0.0, 0, &g.groups),
            ERR_BAD_ARG);
  EXPECT_EQ(g.groups, nullptr);
  // A maxStep asking for more than 10,000 points on a segment.
  EXPECT_EQ(TafTraceValleyPasses(nullptr, scene.big.get(), kWidth, 0.0, chain.list.list, scene.setup.get(),
                                 scene.positions.get(), 1e-12, 0, &g.groups),
            ERR_BAD_ARG);
  EXPECT_EQ(g.groups, nullptr);
  // A cancel at every query, on the first chain and on the second.
  Chains two({GrooveChain(-2, 2), GrooveChain(-2, 2)});
  for (const int after : {0, 1}) {
    testsupport::CancelAfter cross(after), valleys(after);
    EXPECT_EQ(TafTraceValleyCrossPasses(&cross, scene.big.get(), 2, kWidth, 0.0, two.list.list, scene.setup.get(),
                                        scene.positions.get(), 1.0, &g.groups),
              ERR_CANCELLED);
    EXPECT_EQ(g.groups, nullptr);
    EXPECT_EQ(TafTraceValleyPasses(&valleys, scene.big.get(), kWidth, 0.0, two.list.list, scene.setup.get(),
                                   scene.positions.get(), 0.0, 1, &g.groups),
              ERR_CANCELLED);
    EXPECT_EQ(g.groups, nullptr);
  }
}

}  // namespace

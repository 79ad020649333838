// Offset curves of the kit where an arc meets its neighbours: which runs of
// chord pieces fold into one arc about the arc's centre, and that every
// curve, folded or not, keeps to the distance from the exact sites.
#include "voronoi/VroniKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/voronoi/vroni_test_util.h"

namespace {

const double kApprox = 0.01;

struct Kit {
  KitPtr kit;
  TestSites sites;
  double chordShare;
};

// The diagram of the sites with the offset engines' chords (generalUse 0) or
// the finer ones of every other use.
Kit Build(const TestSites& sites, int generalUse = 0) {
  Kit k{MakeKit(), sites, generalUse == 0 ? kVroniOffsetChordShare : kVroniGeneralChordShare};
  sites.LoadInto(k.kit.get());
  k.kit->ComputeDiagram(kApprox, "fold.dat", generalUse);
  return k;
}

bool IsArc(const OffsetElement& e) { return e.kind == VRONI_ELEMENT_ARC_CCW || e.kind == VRONI_ELEMENT_ARC_CW; }

// Twice the chord error, the bound of every offset point (see
// ComputeDiagram), plus the snapping of the sites' ends to the kit's grid:
// three grid steps.
double Bound(const Kit& k) { return 2.0 * k.chordShare * kApprox + 3.0 / k.kit->Scale(); }

// An arc element's points ever nearer its ends, at fractions 2^-1 to 2^-30
// of its sweep from either end: where a folded arc runs on beyond its site's
// sweep beside a neighbour, its distance may differ from its middle's.
void ExpectArcEndsAtTheDistance(const TestSites& sites, const std::vector<OffsetElement>& curve, double distance,
                                double tolerance) {
  for (size_t i = 0; i < curve.size(); ++i) {
    const OffsetElement& e = curve[i];
    if (e.kind == VRONI_ELEMENT_LINE) continue;
    const double a0 = std::atan2(e.from.y - e.centre.y, e.from.x - e.centre.x);
    const double sense = e.kind == VRONI_ELEMENT_ARC_CCW ? 1.0 : -1.0;
    for (int k = 1; k <= 30; ++k) {
      const double f = std::ldexp(1.0, -k);
      for (double at : {f, 1.0 - f}) {
        const double a = a0 + sense * at * e.sweep;
        const XY p{e.centre.x + e.radius * std::cos(a), e.centre.y + e.radius * std::sin(a)};
        ASSERT_NEAR(sites.Distance(p), distance, tolerance)
            << "element " << i << " kind " << e.kind << " at " << p.x << ", " << p.y;
      }
    }
  }
}

// Every curve on both sides at the distance keeps to it within the bound.
void ExpectEveryCurveAtTheDistance(const Kit& k, double distance) {
  for (int left : {1, 0}) {
    SCOPED_TRACE(left ? "left" : "right");
    for (const auto& curve : KitOffsets(k.kit.get(), distance, left, 1 - left)) {
      ExpectAtDistance(k.sites, curve, distance, Bound(k));
      ExpectArcEndsAtTheDistance(k.sites, curve, distance, Bound(k));
      ExpectSitesOnTheRight(*k.kit, curve);
    }
  }
}

// A rectangle w x h about (x, y) with its corners rounded to radius r,
// counter-clockwise: lines tangent into quarter arcs. With r = h / 2 the
// short sides vanish and it is a slot, two quarter arcs of one circle
// meeting at each end.
TestSites RoundedRectangle(double w, double h, double r, double x = 0.0, double y = 0.0) {
  TestSites s;
  const double hx = 0.5 * w - r, hy = 0.5 * h - r;
  const double cx[4] = {x + hx, x - hx, x - hx, x + hx}, cy[4] = {y + hy, y + hy, y - hy, y - hy};
  for (int side = 0; side < 4; ++side) {
    const double a0 = side * 0.5 * kTestPi, a1 = a0 + 0.5 * kTestPi;
    const int prev = (side + 3) % 4;
    const XY from{cx[prev] + r * std::cos(a0), cy[prev] + r * std::sin(a0)};
    const XY to{cx[side] + r * std::cos(a0), cy[side] + r * std::sin(a0)};
    if (std::hypot(to.x - from.x, to.y - from.y) > 0.0) s.segments.push_back({from, to});
    s.arcs.push_back(TestSites::Arc{to.x, to.y, cx[side] + r * std::cos(a1), cy[side] + r * std::sin(a1), cx[side],
                                    cy[side], 1});
  }
  return s;
}

// A corner of the given turn (radians, counter-clockwise) at the origin,
// rounded by an arc of radius r, its legs running on `leg` beyond the arc,
// closed by the line between the legs' far ends. `kink` turns the arc's ends off the legs'
// directions (radians): positive makes the arc turn further than the legs,
// so that the outline turns away from the centre where it enters and leaves
// the arc (a corner whose point cell lies on the centre's side), negative
// less, so that the offsets on the centre's side meet at the corners
// directly; 0 is a tangent fillet.
TestSites Fillet(double turn, double r, double leg, double kink = 0.0) {
  // The legs run in along -u1 and out along u2; the arc turns from the
  // first leg's direction by turn + 2 kink.
  const XY in{std::cos(0.0), std::sin(0.0)};
  const XY out{std::cos(turn), std::sin(turn)};
  const double sweep = turn + 2.0 * kink;
  // The arc's chord is symmetric about the corner's bisector; its ends lie
  // on the legs at distance t from the corner, chosen so that the radius is r.
  const double chordHalf = r * std::sin(0.5 * sweep);
  const double t = chordHalf / std::cos(0.5 * turn);
  const XY a{-t * in.x, -t * in.y}, b{t * out.x, t * out.y};
  // The centre lies left of the chord a -> b, at r cos(sweep / 2) from its middle.
  const XY mid{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  const XY left{-(b.y - a.y) / len, (b.x - a.x) / len};
  const double back = r * std::cos(0.5 * sweep);
  const XY c{mid.x + back * left.x, mid.y + back * left.y};
  const XY p0{-(t + leg) * in.x, -(t + leg) * in.y}, p2{(t + leg) * out.x, (t + leg) * out.y};
  // Closed through a point far out on the corner's bisector beyond the
  // centre, so that the inside stays wide at every turn.
  const double far = 2.0 * (t + leg) + r;
  const XY bisector{-std::sin(0.5 * turn), std::cos(0.5 * turn)};
  const XY apex{far * bisector.x, far * bisector.y};
  TestSites s;
  s.segments.push_back({p0, a});
  s.arcs.push_back(TestSites::Arc{a.x, a.y, b.x, b.y, c.x, c.y, 1});
  s.segments.push_back({b, p2});
  s.segments.push_back({p2, apex});
  s.segments.push_back({apex, p0});
  return s;
}

// A circle of radius r about (x, y) as n arcs, the first starting at angle
// `start`, in the orientation's sense.
TestSites SplitCircle(double x, double y, double r, int n, double start, int orientation) {
  TestSites s;
  for (int q = 0; q < n; ++q) {
    const double a0 = start + orientation * 2.0 * kTestPi * q / n;
    const double a1 = start + orientation * 2.0 * kTestPi * (q + 1) / n;
    s.arcs.push_back(TestSites::Arc{x + r * std::cos(a0), y + r * std::sin(a0), x + r * std::cos(a1),
                                    y + r * std::sin(a1), x, y, orientation});
  }
  return s;
}

// A closed chain of n arcs through points on a circle of radius r about the
// origin, counter-clockwise, each arc's radius the chord's circle's times a
// factor from `factors` (cycled): neighbours meet at kinks from none (equal
// factors) to several chord angles.
TestSites ArcChain(double r, int n, double start, const std::vector<double>& factors) {
  TestSites s;
  for (int q = 0; q < n; ++q) {
    const double a0 = start + 2.0 * kTestPi * q / n, a1 = start + 2.0 * kTestPi * (q + 1) / n;
    const XY p0{r * std::cos(a0), r * std::sin(a0)}, p1{r * std::cos(a1), r * std::sin(a1)};
    const double rho = r * factors[static_cast<size_t>(q) % factors.size()];
    // The centre on the chord's left, rho from both ends.
    const double half = 0.5 * std::hypot(p1.x - p0.x, p1.y - p0.y);
    const double back = std::sqrt(std::max(0.0, rho * rho - half * half));
    const XY mid{0.5 * (p0.x + p1.x), 0.5 * (p0.y + p1.y)};
    const XY left{-(p1.y - p0.y) / (2.0 * half), (p1.x - p0.x) / (2.0 * half)};
    s.arcs.push_back(TestSites::Arc{p0.x, p0.y, p1.x, p1.y, mid.x + back * left.x, mid.y + back * left.y, 1});
  }
  return s;
}

// An L of outer size w with arms of width a, its outer corners rounded to
// radius r and its inner (concave) corner filleted to radius f,
// counter-clockwise.
TestSites FilletedL(double w, double a, double r, double f) {
  TestSites s;
  auto arc = [&](XY from, XY to, XY c, int o) {
    s.arcs.push_back(TestSites::Arc{from.x, from.y, to.x, to.y, c.x, c.y, o});
  };
  auto line = [&](XY from, XY to) { s.segments.push_back({from, to}); };
  line({r, 0}, {w - r, 0});
  arc({w - r, 0}, {w, r}, {w - r, r}, 1);
  line({w, r}, {w, a - r});
  arc({w, a - r}, {w - r, a}, {w - r, a - r}, 1);
  line({w - r, a}, {a + f, a});
  // The inner corner at (a, a): clockwise about (a + f, a + f).
  arc({a + f, a}, {a, a + f}, {a + f, a + f}, -1);
  line({a, a + f}, {a, w - r});
  arc({a, w - r}, {a - r, w}, {a - r, w - r}, 1);
  line({a - r, w}, {r, w});
  arc({r, w}, {0, w - r}, {r, w - r}, 1);
  line({0, w - r}, {0, r});
  arc({0, r}, {r, 0}, {r, r}, 1);
  return s;
}

// Distances at which to look at a shape whose arcs have radius about r:
// random ones up to twice r, and a band about r itself, where the fold
// stops being possible on the centre's side.
std::vector<double> Distances(std::mt19937* rng, double r, int count) {
  std::uniform_real_distribution<double> wide(0.02 * r, 2.0 * r), near(0.8 * r, 1.05 * r);
  std::vector<double> out;
  for (int i = 0; i < count; ++i) out.push_back(i % 2 == 0 ? wide(*rng) : near(*rng));
  return out;
}

// Every curve of the sites' offsets keeps each distance, in the offset
// engines' diagram and in the finer one of every other use.
void ExpectBothSharesKeepTheDistances(const TestSites& sites, const std::vector<double>& distances) {
  for (int generalUse : {0, 1}) {
    SCOPED_TRACE(generalUse);
    Kit k = Build(sites, generalUse);
    ASSERT_EQ(k.kit->IsDiagramValid(), 1);
    for (double d : distances) {
      SCOPED_TRACE(d);
      ExpectEveryCurveAtTheDistance(k, d);
    }
  }
}

}  // namespace

// The straight sides run on tangent into the corners: below the corner
// radius each corner's chord pieces fold into one arc about the corner's
// centre, the junctions with the sides included, at both chord shares. Up
// to nine tenths of the radius the junction stays within twice the chord
// error of the offset circle; beyond, the pieces stay as they are.
TEST(VroniOffsetFold, RoundedRectangleInwardsIsFourLinesAndFourArcs) {
  const double r = 10.0;
  const TestSites sites = RoundedRectangle(200, 100, r);
  const double centres[4][2] = {{90, 40}, {-90, 40}, {-90, -40}, {90, -40}};
  for (int generalUse : {0, 1}) {
    SCOPED_TRACE(generalUse);
    Kit k = Build(sites, generalUse);
    ASSERT_EQ(k.kit->IsDiagramValid(), 1);
    for (double d : {0.05, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 8.5}) {
      SCOPED_TRACE(d);
      const auto curves = KitOffsets(k.kit.get(), d, 1, 0);
      ASSERT_EQ(curves.size(), 1u);
      const auto& curve = curves[0];
      ASSERT_EQ(curve.size(), 8u);
      EXPECT_EQ(CountKind(curve, VRONI_ELEMENT_LINE), 4);
      EXPECT_EQ(CountKind(curve, VRONI_ELEMENT_ARC_CCW), 4);
      int corner = 0;
      for (size_t i = 0; i < curve.size(); ++i) {
        const OffsetElement& e = curve[i];
        EXPECT_NE(IsArc(e), IsArc(curve[(i + 1) % curve.size()]));
        if (!IsArc(e)) continue;
        // One arc about each corner's centre, a quarter turn.
        bool known = false;
        for (const auto& c : centres) {
          known = known || (std::fabs(e.centre.x - c[0]) < 1e-6 && std::fabs(e.centre.y - c[1]) < 1e-6);
        }
        EXPECT_TRUE(known) << e.centre.x << ", " << e.centre.y;
        EXPECT_NEAR(e.radius, r - d, Bound(k));
        // From junction to junction with the sides: a quarter turn and, at
        // each end, d tan(theta / 4) along the side (theta the end chord's
        // angle) seen from the centre.
        const double theta = 2.0 * std::acos(1.0 - k.chordShare * kApprox / r);
        const double beyond = std::atan2(d * std::tan(0.25 * theta), r - d);
        EXPECT_GE(e.sweep, 0.5 * kTestPi - 1e-9);
        EXPECT_LE(e.sweep, 0.5 * kTestPi + 2.0 * beyond + 1e-9);
        ++corner;
      }
      EXPECT_EQ(corner, 4);
      ExpectAtDistance(sites, curve, d, Bound(k));
      ExpectSitesOnTheRight(*k.kit, curve);
    }
  }
}

// Fillets between two lines at many turns fold into one arc on the centre's
// side, and every curve keeps to the distance at many distances, up to and
// past the fillet's radius, on both sides.
TEST(VroniOffsetFold, FilletsBetweenTwoLinesFoldAndKeepTheDistance) {
  std::mt19937 rng(121401);
  std::uniform_real_distribution<double> turn(0.05, 0.95 * kTestPi), radius(0.5, 12.0);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const double r = radius(rng), a = turn(rng);
    const TestSites sites = Fillet(a, r, 3.0 * r + 20.0);
    for (int generalUse : {0, 1}) {
      Kit k = Build(sites, generalUse);
      ASSERT_EQ(k.kit->IsDiagramValid(), 1);
      for (double d : Distances(&rng, r, 6)) {
        SCOPED_TRACE(d);
        ExpectEveryCurveAtTheDistance(k, d);
        if (d > 0.85 * r) continue;
        const auto inside = KitOffsets(k.kit.get(), d, 1, 0);
        ASSERT_EQ(inside.size(), 1u);
        EXPECT_EQ(CountKind(inside[0], VRONI_ELEMENT_ARC_CCW), 1) << "turn " << a << " radius " << r;
        EXPECT_EQ(inside[0].size(), 5u) << "turn " << a << " radius " << r;
      }
    }
  }
}

// Arcs meeting lines at a corner, from a turn of a fraction of the arc's
// chord angle to tens of degrees, on either side: where the corner is on the
// centre's side the pieces beyond the arc's sweep follow the end chord's line
// to the other leg, and no arc may cut that corner short.
TEST(VroniOffsetFold, ArcsMeetingLinesAtACornerKeepTheDistance) {
  std::mt19937 rng(121402);
  std::uniform_real_distribution<double> turn(0.3, 0.8 * kTestPi), radius(1.0, 12.0), unit(0.0, 1.0);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const double r = radius(rng), a = turn(rng);
    // Kinks measured in the end chords' angle at the offset engines' share.
    const double chordAngle = 2.0 * std::acos(1.0 - kVroniOffsetChordShare * kApprox / r);
    const double scale = round % 3 == 0 ? 0.5 : round % 3 == 1 ? 4.0 : 200.0;
    const double kink =
        (unit(rng) < 0.5 ? 1.0 : -1.0) * std::min(0.45 * a, chordAngle * scale * (0.2 + unit(rng)));
    const TestSites sites = Fillet(a, r, 3.0 * r + 20.0, kink);
    SCOPED_TRACE(kink);
    ExpectBothSharesKeepTheDistances(sites, Distances(&rng, r, 6));
  }
}

// Rounded rectangles and slots of many sizes, alone or with a rounded
// rectangle island, on both sides, at distances about the corner radius too.
TEST(VroniOffsetFold, RoundedRectanglesAndSlotsKeepTheDistance) {
  std::mt19937 rng(121403);
  std::uniform_real_distribution<double> size(5.0, 60.0), unit(0.0, 1.0);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const double w = size(rng), h = std::min(w, size(rng));
    // Every third a slot: the short sides vanish.
    const double r = round % 3 == 0 ? 0.5 * h : (0.02 + 0.45 * unit(rng)) * h;
    TestSites sites = RoundedRectangle(w, h, r);
    if (round % 2 == 1) {
      // A clockwise island: its corners are concave seen from the pocket.
      TestSites island = RoundedRectangle(0.3 * w, 0.3 * h, 0.3 * r, 0.1 * w, 0.0);
      for (auto& [p, q] : island.segments) std::swap(p, q);
      for (TestSites::Arc& a : island.arcs) {
        std::swap(a.xs, a.xe);
        std::swap(a.ys, a.ye);
        a.orientation = -a.orientation;
      }
      sites.segments.insert(sites.segments.end(), island.segments.begin(), island.segments.end());
      sites.arcs.insert(sites.arcs.end(), island.arcs.begin(), island.arcs.end());
    }
    ExpectBothSharesKeepTheDistances(sites, Distances(&rng, r, 4));
  }
}

// Circles split into two, three or four arcs, either way round: inside, the
// arcs' junctions are tangent, and below nine tenths of the radius the curve
// is one arc per piece about the centre.
TEST(VroniOffsetFold, CirclesSplitIntoArcsFoldIntoArcsAboutTheCentre) {
  std::mt19937 rng(121404);
  std::uniform_real_distribution<double> radius(0.5, 20.0), angle(0.0, 2.0 * kTestPi);
  for (int round = 0; round < 36; ++round) {
    SCOPED_TRACE(round);
    const int n = 2 + round % 3, orientation = round % 2 == 0 ? 1 : -1;
    const double r = radius(rng);
    const TestSites sites = SplitCircle(1.0, -2.0, r, n, angle(rng), orientation);
    for (int generalUse : {0, 1}) {
      Kit k = Build(sites, generalUse);
      ASSERT_EQ(k.kit->IsDiagramValid(), 1);
      for (double d : Distances(&rng, r, 6)) {
        SCOPED_TRACE(d);
        ExpectEveryCurveAtTheDistance(k, d);
        if (d > 0.85 * r) continue;
        // Inside is the left of a counter-clockwise circle.
        const int left = orientation > 0 ? 1 : 0;
        const auto inside = KitOffsets(k.kit.get(), d, left, 1 - left);
        ASSERT_EQ(inside.size(), 1u);
        ASSERT_EQ(inside[0].size(), static_cast<size_t>(n));
        for (const OffsetElement& e : inside[0]) {
          EXPECT_TRUE(IsArc(e));
          EXPECT_NEAR(e.centre.x, 1.0, 1e-6);
          EXPECT_NEAR(e.centre.y, -2.0, 1e-6);
          EXPECT_NEAR(e.radius, r - d, Bound(k));
        }
      }
    }
  }
}

// Gears with arc tips (flanks meeting the tips at corners), L shapes with a
// concave fillet, and tiny fillets of a few chord errors' radius.
TEST(VroniOffsetFold, GearsLShapesAndTinyArcsKeepTheDistance) {
  std::mt19937 rng(121405);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::pair<std::string, std::function<TestSites()>>> shapes;
  for (int teeth : {6, 17, 40}) {
    shapes.push_back({"gear " + std::to_string(teeth), [=] { return GearWithArcTips(teeth, 20.0, 23.0); }});
  }
  for (int i = 0; i < 6; ++i) {
    const double r = 0.5 + 4.0 * unit(rng), f = 0.2 + 5.0 * unit(rng);
    shapes.push_back({"L " + std::to_string(i), [=] { return FilletedL(40.0, 12.0, r, f); }});
  }
  for (int i = 0; i < 8; ++i) {
    const double r = (0.3 + 5.0 * unit(rng)) * kApprox, a = 0.2 + 2.5 * unit(rng);
    shapes.push_back({"tiny " + std::to_string(i), [=] { return Fillet(a, r, 10.0); }});
  }
  for (const auto& [name, make] : shapes) {
    SCOPED_TRACE(name);
    const TestSites sites = make();
    ExpectBothSharesKeepTheDistances(sites, std::vector<double>{0.005, 0.02, 0.1, 0.4, 1.0, 1.4, 2.5, 4.0, 5.5});
  }
}


// Chains of arcs of slightly different radii meeting at kinks of a fraction
// of a chord angle to several: where an arc meets the next off its tangent
// the next one's chords must not let a fold cut the corner.
TEST(VroniOffsetFold, ArcChainsWithSmallKinksKeepTheDistance) {
  std::mt19937 rng(121406);
  std::uniform_real_distribution<double> radius(1.0, 15.0), angle(0.0, 2.0 * kTestPi), spread(0.0, 0.15);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const int n = 3 + round % 6;
    const double r = radius(rng), wide = round % 4 == 0 ? 0.0 : spread(rng);
    std::vector<double> factors;
    std::uniform_real_distribution<double> factor(1.0, 1.0 + wide);
    for (int q = 0; q < n; ++q) factors.push_back(factor(rng));
    const TestSites sites = ArcChain(r, n, angle(rng), factors);
    ExpectBothSharesKeepTheDistances(sites, Distances(&rng, 0.8 * r, 6));
  }
}


// Fillets whose legs meet the arc a little off its tangent, towards the
// centre, at distances in fine steps across where folding stops (about nine
// tenths of the radius): the folded arc runs on past the sweep beside a leg
// that bends off its circle, and the curve keeps to the distance.
TEST(VroniOffsetFold, SlightlyKinkedFilletsKeepTheDistanceWhereFoldingStops) {
  for (double r : {2.0, 10.0}) {
    for (double share : {0.0, 0.02, 0.05, 0.08, 0.1, 0.12}) {
      SCOPED_TRACE(r);
      SCOPED_TRACE(share);
      // The kink in the largest chord angle of the offset engines' chords.
      const double theta = 2.0 * std::acos(1.0 - kVroniOffsetChordShare * kApprox / r);
      Kit k = Build(Fillet(1.5, r, 3.0 * r + 20.0, -share * theta));
      ASSERT_EQ(k.kit->IsDiagramValid(), 1);
      for (int step = 0; step <= 150; ++step) {
        const double d = (0.8 + 0.001 * step) * r;
        SCOPED_TRACE(d);
        ExpectEveryCurveAtTheDistance(k, d);
        if (HasFailure()) return;
      }
    }
  }
}

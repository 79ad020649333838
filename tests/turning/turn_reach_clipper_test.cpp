// The unreachable-region fills and the tool-angle trims judged by Clipper on
// generated profiles of the kinds users turn: stepped shafts with chamfers,
// fillets and grooves, shafts with walls leaning back under a larger
// diameter, dovetail grooves and V notches (all closed through the origin),
// and random stars with arcs moved into the quadrant.
//
// The angle fill's judge is the shadow the profile throws along the fill
// direction: the profile's region united with Clipper's Minkowski sum of it
// and a long segment along that direction, cut to the quadrant. A fill adds
// nothing outside the shadow and loses nothing of the profile; on a profile
// closed on the axis without an overhang it is the shadow. Every fill keeps
// the profile and is settled (a second walk adds no more than a sliver). The
// trims' judge re-reads the trimmed profile: no stretch is left steeper than
// the insert allows, the trimmed region holds the profile's, and every new
// line runs at its limiting slope.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/box.h"
#include "base/tol.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/turned_shaft.h"
#include "tests/support/turned_shaft_shapes.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "turning/TurnFill.h"
#include "turning/TurnTool.h"
#include "turning/TurnTrim.h"

namespace turn_reach_clipper_test {
namespace {

using ClipperLib::Path;
using ClipperLib::Paths;

// A profile to judge: closed, and whether it runs along the axis through the
// origin (the shadow equality holds only there).
struct ReachShape {
  std::string name;
  std::vector<TraceVertex_t> vertices;
  bool onAxis = true;
};

// The open outline over the top from the face to the axis, closed through
// the origin; every other one the other way round.
std::vector<TraceVertex_t> ClosedThroughOrigin(std::vector<TraceVertex_t> vs, bool reverse) {
  vs.push_back(ShaftVertex(0, 0));
  vs.push_back(vs.front());
  // An arc's flag sits on its arc point, which stays between its ends.
  if (reverse) std::reverse(vs.begin(), vs.end());
  return vs;
}

// A random star with arcs, moved clear into the quadrant.
std::vector<TraceVertex_t> StarInQuadrant(std::mt19937& rng) {
  TraceOwner star(RandomStarTrace(rng, RandomStarShape{}));
  std::vector<TraceVertex_t> vs;
  const RingNode_t* n = star.trace->nodes;
  do {
    TraceVertex_t v = *TraceNodeVertex(n);
    v.x += 12;
    v.y += 12;
    vs.push_back(v);
    n = RingNodeNext(n);
  } while (n != star.trace->nodes);
  return vs;
}

std::vector<ReachShape> GeneratedShapes(int count) {
  std::vector<ReachShape> shapes;
  for (int i = 0; i < count; ++i) {
    std::mt19937 rng(7100 + i);
    ReachShape s;
    switch (i % 5) {
      case 0:
        s.name = "stepped shaft";
        s.vertices = ShaftOutline(rng);
        break;
      case 1: {
        const turned_shaft_shapes::TurnedShaftCase c = turned_shaft_shapes::GeneratedTurnedShaft(7100 + i);
        s.name = "turned shaft, " + c.name;
        s.vertices = turned_shaft_shapes::ClosedPart(c);
        break;
      }
      case 2: {
        GrooveKinds k;
        k.dovetail = true;
        s.name = "dovetail grooves";
        s.vertices = GroovedShaftOutline(rng, k);
        break;
      }
      case 3: {
        GrooveKinds k;
        k.square = false;
        k.notch = true;
        s.name = "notches";
        s.vertices = GroovedShaftOutline(rng, k);
        break;
      }
      default:
        s.name = "star";
        s.vertices = StarInQuadrant(rng);
        s.onAxis = false;
        break;
    }
    if (s.onAxis) s.vertices = ClosedThroughOrigin(s.vertices, i % 2 == 1);
    s.name += " #" + std::to_string(i);
    shapes.push_back(s);
  }
  return shapes;
}

double Chord() {
  double t = 0;
  EXPECT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  return t;
}

Paths Clip(ClipperLib::ClipType op, const Paths& a, const Paths& b) {
  ClipperLib::Clipper c;
  c.AddPaths(a, ClipperLib::ptSubject, true);
  c.AddPaths(b, ClipperLib::ptClip, true);
  Paths out;
  c.Execute(op, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

double AreaOf(const Paths& paths) {
  double sum = 0;
  for (const Path& p : paths) sum += ClipperLib::Area(p);
  return std::fabs(sum) / (kClipperScale * kClipperScale);
}

// The area of a that b does not cover.
double Outside(const Paths& a, const Paths& b) { return AreaOf(Clip(ClipperLib::ctDifference, a, b)); }

Path Rect(double x0, double y0, double x1, double y1) {
  return {ClipperPoint(x0, y0), ClipperPoint(x1, y0), ClipperPoint(x1, y1), ClipperPoint(x0, y1)};
}

// The profile's region and the shadow it throws along the direction
// (degrees), cut to the quadrant: the Minkowski sum of the region with a
// segment of that direction. Only the edges facing along the direction
// sweep anything outside the region, and a run of them sweeps the polygon
// between the run and its copy moved along the segment (the run is
// monotone across the direction): a few polygons for Clipper to unite
// instead of a parallelogram per edge, all crossing one another.
Paths ShadowOf(Path profile, double degrees, double reach) {
  if (!ClipperLib::Orientation(profile)) ClipperLib::ReversePath(profile);
  const double r = degrees * M_PI / 180.0;
  const ClipperLib::IntPoint d = ClipperPoint(reach * std::cos(r), reach * std::sin(r));
  const size_t n = profile.size();
  // Counter-clockwise, an edge's outward normal is its direction turned
  // clockwise.
  auto facing = [&](size_t i) {
    const ClipperLib::IntPoint& a = profile[i];
    const ClipperLib::IntPoint& b = profile[(i + 1) % n];
    const double ex = static_cast<double>(b.X - a.X), ey = static_cast<double>(b.Y - a.Y);
    return ey * static_cast<double>(d.X) - ex * static_cast<double>(d.Y) > 0;
  };
  size_t first = 0;
  while (first < n && facing(first)) ++first;
  Paths swept{profile};
  if (first == n) first = 0;  // every edge faces along: one run round
  for (size_t k = 0; k < n;) {
    const size_t i = (first + k) % n;
    if (!facing(i)) {
      ++k;
      continue;
    }
    Path run{profile[i]};
    while (k < n && facing((first + k) % n)) {
      run.push_back(profile[(first + k + 1) % n]);
      ++k;
    }
    Path sweep = run;
    for (auto it = run.rbegin(); it != run.rend(); ++it) sweep.push_back(ClipperLib::IntPoint(it->X + d.X, it->Y + d.Y));
    // All positive, so that the nonzero union counts overlaps once.
    if (!ClipperLib::Orientation(sweep)) ClipperLib::ReversePath(sweep);
    swept.push_back(sweep);
  }
  const Paths whole = Clip(ClipperLib::ctUnion, swept, {});
  return Clip(ClipperLib::ctIntersection, whole, Paths{Rect(0, 0, 10 * reach, 10 * reach)});
}

// The direction in degrees, in [0, 360), of the step from a to b.
// The highest y of the trace's box.
double TracePointsTop(const Trace_t* t) {
  Box_t box;
  TraceBox(t, &box);
  return box.max[1];
}

double DirectionDeg(const Vec3_t& a, const Vec3_t& b) {
  double d = std::atan2(b.y - a.y, b.x - a.x) * 180.0 / M_PI;
  if (d < 0) d += 360.0;
  return d >= 360.0 ? 0.0 : d;
}

// The profile walked clockwise (or counter-clockwise) has an edge above the
// axis running in the open range of directions: it throws a shadow the
// fill's vertex test does not take.
bool HasOverhang(const Trace_t* profile, bool clockwise, double from, double to) {
  PointRun pts = TraceChordPoints(Chord(), profile);
  double twice = 0;
  for (size_t i = 0; i + 1 < pts.size(); ++i) twice += pts[i].x * pts[i + 1].y - pts[i + 1].x * pts[i].y;
  if ((twice < 0) != clockwise) std::reverse(pts.begin(), pts.end());
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    if (pts[i].y <= kTurnFillSimplify && pts[i + 1].y <= kTurnFillSimplify) continue;
    if (std::hypot(pts[i + 1].x - pts[i].x, pts[i + 1].y - pts[i].y) < kTurnFillSimplify) continue;
    const double d = DirectionDeg(pts[i], pts[i + 1]);
    if (d > from && d < to) return true;
  }
  return false;
}

TEST(TurnFillAngleShadowClipper, TheFillLiesInTheShadowAndIsItWhereNothingOverhangs) {
  const double t = Chord();
  const std::vector<ReachShape> shapes = GeneratedShapes(testsupport::JudgeCases(60));
  int equalJudged = 0, filledCases = 0, openFills = 0;
  for (const ReachShape& shape : shapes) {
    TraceOwner profile(TraceFromVertices(shape.vertices));
    const Path p = ClipperPathOf(t, profile.trace);
    Box_t box;
    TraceBox(profile.trace, &box);
    for (int hand : {TURN_HAND_FIRST, TURN_HAND_SECOND}) {
      for (double angle : {5.0, 35.0, 60.0}) {
        // Far enough along the direction to leave the quadrant from
        // anywhere in the profile's box.
        const double reach = 2 * (box.max[0] + box.max[1]) / std::sin(angle * M_PI / 180.0);
        SCOPED_TRACE(shape.name + ", hand " + std::to_string(hand) + ", angle " + std::to_string(angle));
        TraceOwner filled;
        ASSERT_EQ(TraceCopy(profile.trace, &filled.trace), ERR_OK);
        const ErrorKind rc = TurnFillAngleShadow(hand, 0, angle, &filled.trace);
        if (!shape.onAxis && rc == ERR_FAILED) {
          // A fill line that leaves a profile clear of the axis for good
          // closes nothing: the join leaves no closed trace, and the
          // caller's profile stays as it was.
          ++openFills;
          ExpectPoints(TracePoints(filled.trace), TracePoints(profile.trace), 0.0);
          continue;
        }
        ASSERT_EQ(rc, ERR_OK);
        ++filledCases;
        const Path f = ClipperPathOf(t, filled.trace);
        const double slack = 2 * t * std::max(ClipperPathPerimeter(p), ClipperPathPerimeter(f));
        const double direction = hand == TURN_HAND_SECOND ? 360.0 - angle : 180.0 + angle;
        const Paths shadow = ShadowOf(p, direction, reach);
        EXPECT_LE(Outside({p}, {f}), slack) << "the fill lost part of the profile";
        EXPECT_LE(Outside({f}, shadow), slack) << "the fill reaches outside the profile's shadow";
        const bool overhang = hand == TURN_HAND_SECOND ? HasOverhang(profile.trace, true, 180.0 - angle, 269.0)
                                                       : HasOverhang(profile.trace, false, 0.0, angle);
        if (!shape.onAxis || overhang) continue;
        ++equalJudged;
        EXPECT_LE(ClipperXorArea({f}, shadow), slack) << "the fill is not the profile's shadow";
      }
    }
  }
  // The shadow equality was judged on a fair share of the cases, and the
  // bounds on most.
  EXPECT_GE(equalJudged, static_cast<int>(shapes.size()));
  EXPECT_GE(filledCases, 8 * openFills);
}

// One fill walk of TurnFill.h on a profile, into *out.
struct FillWalkCase {
  const char* name;
  std::function<ErrorKind(const Trace_t*, Trace_t**)> run;
};

std::vector<FillWalkCase> FillWalks(Box_t* written, const Box_t* top) {
  return {
      {"left angle 30", [](const Trace_t* p, Trace_t** o) { return TurnFillAngleLeft(30, 0, nullptr, 0, p, o); }},
      {"right angle 30", [](const Trace_t* p, Trace_t** o) { return TurnFillAngleRight(30, 0, nullptr, 0, p, o); }},
      {"left angle 70", [](const Trace_t* p, Trace_t** o) { return TurnFillAngleLeft(70, 0, nullptr, 0, p, o); }},
      {"right angle 70", [](const Trace_t* p, Trace_t** o) { return TurnFillAngleRight(70, 0, nullptr, 0, p, o); }},
      {"valleys", [](const Trace_t* p, Trace_t** o) { return TurnFillYExtrema(0, 0, p, o); }},
      {"peaks", [](const Trace_t* p, Trace_t** o) { return TurnFillYExtrema(1, 0, p, o); }},
      {"bumps to the top", [written](const Trace_t* p, Trace_t** o) { return TurnFillXMaxima(written, 0, p, o); }},
      {"bumps to the box", [top](const Trace_t* p, Trace_t** o) { return TurnFillXMaximaInBox(top, 0, p, o); }},
      {"right bumps to the axis", [](const Trace_t* p, Trace_t** o) { return TurnFillXExtremaToAxis(0, 0, p, o); }},
      {"left bumps to the axis", [](const Trace_t* p, Trace_t** o) { return TurnFillXExtremaToAxis(1, 0, p, o); }},
  };
}

TEST(TurnFillWalksClipper, EveryFillKeepsTheProfileAndASecondWalkAddsNoMoreThanASliver) {
  const double t = Chord();
  const std::vector<ReachShape> shapes = GeneratedShapes(testsupport::JudgeCases(40));
  int judged = 0, failedClear = 0;
  for (const ReachShape& shape : shapes) {
    TraceOwner profile(TraceFromVertices(shape.vertices));
    const Path p = ClipperPathOf(t, profile.trace);
    Box_t written{}, top{};
    TraceBox(profile.trace, &top);
    top.max[1] += 1.5;
    for (const FillWalkCase& walk : FillWalks(&written, &top)) {
      SCOPED_TRACE(shape.name + ", " + walk.name);
      TraceOwner once;
      const ErrorKind rc = walk.run(profile.trace, &once.trace);
      if (!shape.onAxis && rc == ERR_FAILED) {
        // As the angle fill above: a join that closes no loop round the
        // profile, which a profile clear of the axis may give.
        EXPECT_EQ(once.trace, nullptr);
        ++failedClear;
        continue;
      }
      ASSERT_EQ(rc, ERR_OK);
      ++judged;
      const Path f = ClipperPathOf(t, once.trace);
      const double slack = 2 * t * std::max(ClipperPathPerimeter(p), ClipperPathPerimeter(f));
      EXPECT_LE(Outside({p}, {f}), slack) << "the fill lost part of the profile";
      if (std::string(walk.name) == "bumps to the top") {
        // Within the quadrant below the top of the profile's box.
        Box_t own;
        TraceBox(profile.trace, &own);
        EXPECT_LE(Outside({f}, {Rect(0, 0, 2 * own.max[0] + 1, own.max[1])}), slack);
        EXPECT_EQ(written.max[1], TracePointsTop(once.trace)) << "the box of the last repetition is written";
      }
      if (std::string(walk.name) == "bumps to the box") {
        EXPECT_LE(Outside({f}, {Rect(0, 0, 2 * top.max[0] + 1, top.max[1])}), slack);
      }
      TraceOwner twice;
      ASSERT_EQ(walk.run(once.trace, &twice.trace), ERR_OK);
      EXPECT_LE(ClipperXorArea({f}, {ClipperPathOf(t, twice.trace)}), slack) << "the fill was not settled";
    }
  }
  EXPECT_GE(judged, 8 * std::max(failedClear, 1));
}

// ---- Trims -------------------------------------------------------------------

// A diamond insert whose edges leave the nose at the two angles (degrees).
TTool_t InsertAt(double edge, double trail) {
  TTool_t tool{};
  tool.kind = TOOL_DIAMOND;
  tool.orientationAngle = edge;
  tool.includedAngle = trail - edge;
  return tool;
}

// The open outline's region: the outline closed by straight drops from its
// ends to the axis.
Path RegionUnder(double t, const Trace_t* outline) {
  PointRun pts = TraceChordPoints(t, outline);
  const Vec3_t first = pts.front(), last = pts.back();
  if (last.y > 0) pts.push_back({last.x, 0, 0});
  if (first.y > 0) pts.push_back({first.x, 0, 0});
  Path path;
  for (const Vec3_t& q : pts) path.push_back(ClipperPoint(q.x, q.y));
  return path;
}

// The turn at f from g to u: 1 left, -1 right, 0 straight on.
int TurnAt(const Vec3_t& g, const Vec3_t& f, const Vec3_t& u) {
  const double z = (f.x - g.x) * (u.y - f.y) - (f.y - g.y) * (u.x - f.x);
  return z > 0 ? 1 : (z < 0 ? -1 : 0);
}

// The start of the reference's chord nearest the point (a loop over every
// chord).
Vec3_t NearestChordStart(const PointRun& reference, const Vec3_t& p) {
  double best = 1e300;
  Vec3_t start = p;
  for (size_t i = 0; i + 1 < reference.size(); ++i) {
    const double d = PolylineDistanceXY(p, {reference[i], reference[i + 1]});
    if (d < best) {
      best = d;
      start = reference[i];
    }
  }
  return start;
}

// 1 when the segments p-q and a-b meet somewhere farther than 1e-6 from
// the anchor point.
bool MeetAwayFrom(const Vec3_t& p, const Vec3_t& q, const Vec3_t& a, const Vec3_t& b, const Vec3_t& anchor) {
  auto away = [&](const Vec3_t& x) { return std::hypot(x.x - anchor.x, x.y - anchor.y) > 1e-6; };
  for (const Vec3_t& x : {p, q}) {
    if (away(x) && PolylineDistanceXY(x, {a, b}) <= 1e-6) return true;
  }
  for (const Vec3_t& x : {a, b}) {
    if (away(x) && PolylineDistanceXY(x, {p, q}) <= 1e-6) return true;
  }
  const double rx = q.x - p.x, ry = q.y - p.y, sx = b.x - a.x, sy = b.y - a.y;
  const double den = rx * sy - ry * sx;
  if (den == 0) return false;
  const double u = ((a.x - p.x) * sy - (a.y - p.y) * sx) / den, v = ((a.x - p.x) * ry - (a.y - p.y) * rx) / den;
  if (u < 0 || u > 1 || v < 0 || v > 1) return false;
  return away({p.x + u * rx, p.y + u * ry, 0});
}

// The stretches of the trimmed profile the insert still could not follow:
// a segment that runs towards -x (trail) or the axis (edge), turns off its
// predecessor, and is steeper than the table lets it be, with a limiting
// line that reaches the axis or the top and closes over the stretch it
// would replace (the stretch after its anchor F, or before its anchor U,
// meets the line again); the polyline walked the way the trim walked it.
int SteepStretchesLeft(bool edge, double T, const PointRun& w, const PointRun& reference, double top) {
  int steep = 0;
  for (size_t j = 0; j + 1 < w.size(); ++j) {
    const Vec3_t& f = w[j];
    const Vec3_t& u = w[j + 1];
    if (edge ? !(f.y > u.y) : !(f.x > u.x)) continue;
    const Vec3_t g = j > 0 ? w[j - 1] : NearestChordStart(reference, f);
    const int c = TurnAt(g, f, u);
    if (c == 0) continue;
    // E: from +y (trail) or +x (edge) to F - U, counter-clockwise.
    double e = std::atan2(f.y - u.y, f.x - u.x) * 180.0 / M_PI - (edge ? 0.0 : 90.0);
    while (e < 0) e += 360.0;
    while (e >= 360.0) e -= 360.0;
    const bool skip = edge ? (c > 0 ? T > e : T > 180.0 - e) : (c > 0 ? T > 180.0 - e : T > 360.0 - e);
    if (skip) continue;
    // The line: from F down to the axis (edge left turns, trail right
    // turns), or from the top down to U.
    const bool fromF = edge ? c > 0 : c < 0;
    const double slope = edge ? (c > 0 ? T - 5 : 185 - T) : (c > 0 ? T + 85 : 95 - T);
    const double k = std::tan(slope * M_PI / 180.0);
    if (std::fabs(k) <= kTurnTrimFlatSlope) continue;
    const Vec3_t a = fromF ? f : Vec3_t{u.x + (top - u.y) / k, top, 0};
    const Vec3_t b = fromF ? Vec3_t{f.x - f.y / k, 0, 0} : u;
    if (std::hypot(b.x - a.x, b.y - a.y) < kTraceMinSegment) continue;
    bool closes = false;
    if (fromF) {
      for (size_t i = j; i + 1 < w.size() && !closes; ++i) closes = MeetAwayFrom(w[i], w[i + 1], a, b, f);
    } else {
      for (size_t i = 0; i <= j && !closes; ++i) closes = MeetAwayFrom(w[i], w[i + 1], a, b, u);
    }
    if (closes) ++steep;
  }
  return steep;
}

// The straight segments of the trimmed profile that are not on the
// original: each must run at one of the trim's limiting slopes (degrees),
// its far end within 1e-6 of the line through the near one. The worst
// distance.
double WorstOffSlope(const Trace_t* trimmed, const Trace_t* original, const std::vector<double>& slopes) {
  const std::vector<int32_t> flags = TraceVertexFlagRun(trimmed);
  const PointRun v = TracePoints(trimmed);
  double worst = 0;
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    if ((flags[i] & TRACE_VF_ARC) != 0 || (flags[i + 1] & TRACE_VF_ARC) != 0) continue;
    const Vec3_t mid{(v[i].x + v[i + 1].x) / 2, (v[i].y + v[i + 1].y) / 2, 0};
    Vec3_t near{};
    double distance = 0;
    TraceNearestPointXY(&mid, original, &near, &distance, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (distance <= 1e-6) continue;
    const double dx = v[i + 1].x - v[i].x, dy = v[i + 1].y - v[i].y;
    double best = 1e300;
    for (double slope : slopes) {
      const double r = slope * M_PI / 180.0;
      best = std::min(best, std::fabs(dx * std::sin(r) - dy * std::cos(r)));
    }
    worst = std::max(worst, best);
  }
  return worst;
}

std::vector<ReachShape> TrimShapes(int count) {
  std::vector<ReachShape> shapes;
  for (int i = 0; i < count; ++i) {
    std::mt19937 rng(8300 + i);
    ReachShape s;
    GrooveKinds k;
    switch (i % 4) {
      case 0:
        s.name = "stepped shaft";
        s.vertices = ShaftOutline(rng);
        break;
      case 1: {
        const turned_shaft_shapes::TurnedShaftCase c = turned_shaft_shapes::GeneratedTurnedShaft(8300 + i);
        s.name = "turned shaft, " + c.name;
        s.vertices = turned_shaft_shapes::ClosedPart(c);
        break;
      }
      case 2:
        k.dovetail = true;
        s.name = "dovetail grooves";
        s.vertices = GroovedShaftOutline(rng, k);
        break;
      default:
        k.square = false;
        k.notch = true;
        s.name = "notches";
        s.vertices = GroovedShaftOutline(rng, k);
        break;
    }
    s.name += " #" + std::to_string(i);
    shapes.push_back(s);
  }
  return shapes;
}

TEST(TurnTrimClipper, TrimmedProfilesHoldTheProfileLeaveNoSteepStretchAndRunAtTheLimitingSlopes) {
  const double t = Chord();
  const std::vector<ReachShape> shapes = TrimShapes(testsupport::JudgeCases(32));
  int changed = 0;
  for (const ReachShape& shape : shapes) {
    // The outline over the top from the face to the axis: the edge trim
    // walks it reversed (from the axis to the face), the trail trim as it
    // stands, each putting its lines on the side away from the material.
    TraceOwner outline(TraceFromVertices(shape.vertices));
    const Path before = RegionUnder(t, outline.trace);
    const double slack = 2 * t * ClipperPathPerimeter(before);
    for (const bool edge : {true, false}) {
      for (double T : edge ? std::vector<double>{5, 20, 45, 60, 85} : std::vector<double>{5, 15, 30, 60}) {
        SCOPED_TRACE(shape.name + (edge ? ", edge " : ", trail ") + std::to_string(T));
        const TTool_t tool = edge ? InsertAt(T, T + 35) : InsertAt(0, T);
        TraceOwner trimmed;
        ASSERT_EQ(TraceCopy(outline.trace, &trimmed.trace), ERR_OK);
        const ErrorKind rc = edge ? TurnTrimEdgeAngle(outline.trace, &tool, -1, &trimmed.trace)
                                  : TurnTrimTrailAngle(outline.trace, &tool, 0, &trimmed.trace);
        EXPECT_EQ(rc, ERR_OK);
        if (rc != ERR_OK) continue;
        const Path after = RegionUnder(t, trimmed.trace);
        if (ClipperXorArea({before}, {after}) > slack) ++changed;
        EXPECT_LE(Outside({before}, {after}), slack) << "the trim cut into the profile's region";
        // Walked as the trim walked it, against a reference that runs the
        // way the trim turned it (clockwise for the trail trim,
        // counter-clockwise for the edge trim).
        PointRun w = TraceChordPoints(t, trimmed.trace), reference = TraceChordPoints(t, outline.trace);
        if (edge) {
          std::reverse(w.begin(), w.end());
          std::reverse(reference.begin(), reference.end());
        }
        Box_t box;
        TraceBox(trimmed.trace, &box);
        EXPECT_EQ(SteepStretchesLeft(edge, T, w, reference, box.max[1]), 0);
        const std::vector<double> slopes = edge ? std::vector<double>{T - 5, 185 - T} : std::vector<double>{95 - T, T + 85};
        EXPECT_LE(WorstOffSlope(trimmed.trace, outline.trace, slopes), 1e-6);
      }
    }
  }
  // Most shapes have something to trim.
  EXPECT_GE(changed, static_cast<int>(shapes.size()));
}

}  // namespace
}  // namespace turn_reach_clipper_test

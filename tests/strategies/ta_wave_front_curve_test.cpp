// Wave fronts along a guide curve and circular regions: front spacing along
// straight slots, the cut judged by Clipper (every pass swept by the tool
// covers the slot and stays inside it), short guides, entry and exit arcs,
// the closing pass, the spiral entry's radius, the circle road and its
// start points, and bad input.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/geomath.h"
#include "base/ring.h"
#include "strategies/TAHHolePocket.h"
#include "strategies/TAWaveFront.h"
#include "tests/support/arc_point_trace.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pattern_passes.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"

namespace {

constexpr double kWcTol = 0.01;

struct WcGroups {
  TraceListListNode_t* g = nullptr;
  ~WcGroups() { TraceListListFree(&g); }
};

// The channel of the tool centre about a straight guide: the guide's
// outline at the half-width, round ends.
struct WcChannel {
  Trace_t* guide = nullptr;
  OwnedTraceList region;
  WcChannel(const Vec3_t& a, const Vec3_t& b, double halfWidth) {
    guide = PolylineTrace({a, b});
    EXPECT_EQ(TraceOffsetOpenClosedLoop(halfWidth, kWcTol, nullptr, guide, &region.l), ERR_OK);
  }
  ~WcChannel() { RingDestroy(&guide); }
};

std::vector<const TraceListNode_t*> WcPasses(const TraceListListNode_t* groups) {
  return patternpasses::PassNodes(groups);
}

// The apexes of the fronts along a guide on the X axis: arc points on the
// axis ahead of their fronts' centres.
std::vector<double> WcApexes(const TraceListListNode_t* groups, double minX) {
  std::vector<double> xs;
  for (const TraceListNode_t* p : WcPasses(groups)) {
    const RingNode_t* n = p->trace->nodes;
    do {
      const TraceVertex_t* v = TraceNodeVertex(n);
      if ((v->flags & TRACE_VF_ARC) != 0 && std::fabs(v->y) < 1e-9 && v->x > minX) xs.push_back(v->x);
      n = RingNodeNext(n);
    } while (n != p->trace->nodes);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end(), [](double a, double b) { return std::fabs(a - b) < 1e-9; }), xs.end());
  return xs;
}

Trace_t* WcCircle(double cx, double cy, double r) {
  const Vec3_t c{cx, cy, 0}, x{1, 0, 0}, n{0, 0, 1};
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCircleCreate(&c, r, &x, &n, &t), ERR_OK);
  return t;
}

// The bands the tool of the radius sweeps along each pass (Clipper, round
// ends and joins), one per pass; with an entry circle, its band first.
std::vector<ClipperLib::Paths> WcBands(const TraceListListNode_t* groups, double toolRadius,
                                       const Trace_t* entry = nullptr) {
  std::vector<ClipperLib::Path> paths;
  if (entry != nullptr) {
    // The entry ramp's circle, cut on the way down before the spiral.
    ClipperLib::Path ring = ClipperPathOf(kWcTol, entry);
    ring.push_back(ring.front());
    paths.push_back(ring);
  }
  for (const TraceListNode_t* p : WcPasses(groups)) {
    Array_t* pts = nullptr;
    EXPECT_EQ(TracePolylinePoints(kWcTol, p->trace, &pts), ERR_OK);
    ClipperLib::Path path;
    for (int i = 0; i < ArrayCount(pts); ++i) {
      const Vec3_t& q = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
      path.push_back(ClipperPoint(q.x, q.y));
    }
    ArrayFree(pts);
    // In short runs sharing their end points: a long pass doubling back on
    // itself costs Clipper many crossings, and the bands of the runs make
    // up the band of the pass.
    constexpr size_t kRun = 48;
    for (size_t i = 0; i + 1 < path.size() || i == 0; i += kRun) {
      const size_t end = std::min(path.size(), i + kRun + 1);
      paths.push_back(ClipperLib::Path(path.begin() + static_cast<long>(i), path.begin() + static_cast<long>(end)));
      if (end == path.size()) break;
    }
  }
  std::vector<ClipperLib::Paths> bands;
  for (const ClipperLib::Path& path : paths) {
    ClipperLib::ClipperOffset off;
    off.AddPath(path, ClipperLib::jtRound, ClipperLib::etOpenRound);
    off.ArcTolerance = kWcTol / 2 * kClipperScale;
    ClipperLib::Paths band;
    off.Execute(band, toolRadius * kClipperScale);
    bands.push_back(band);
  }
  return bands;
}

ClipperLib::Paths WcClip(const ClipperLib::Paths& a, const ClipperLib::Paths& b, ClipperLib::ClipType type) {
  ClipperLib::Clipper c;
  c.AddPaths(a, ClipperLib::ptSubject, true);
  c.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  c.Execute(type, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

double WcAreaOf(const ClipperLib::Paths& paths) {
  double area = 0;
  for (const ClipperLib::Path& p : paths) area += ClipperLib::Area(p);
  return std::fabs(area) / (kClipperScale * kClipperScale);
}

// The area of the region no band covers: the bands taken away one at a
// time, so that each cut meets only what is still uncovered.
double WcUncovered(const ClipperLib::Paths& region, const std::vector<ClipperLib::Paths>& bands) {
  ClipperLib::Paths left = region;
  for (const ClipperLib::Paths& band : bands) left = WcClip(left, band, ClipperLib::ctDifference);
  return WcAreaOf(left);
}

// The area of the bands outside the region, band by band.
double WcOutside(const std::vector<ClipperLib::Paths>& bands, const ClipperLib::Paths& region) {
  double area = 0;
  for (const ClipperLib::Paths& band : bands) area += WcAreaOf(WcClip(band, region, ClipperLib::ctDifference));
  return area;
}

ClipperLib::Paths WcSlot(const Vec3_t& a, const Vec3_t& b, double halfWidth) {
  ClipperLib::ClipperOffset off;
  off.AddPath(ClipperLib::Path{ClipperPoint(a.x, a.y), ClipperPoint(b.x, b.y)}, ClipperLib::jtRound,
              ClipperLib::etOpenRound);
  off.ArcTolerance = kWcTol / 2 * kClipperScale;
  ClipperLib::Paths slot;
  off.Execute(slot, halfWidth * kClipperScale);
  return slot;
}


// Straight slots of several lengths, widths and directions, cut with a
// tool of radius 5: consecutive fronts lie L / (floor(L / s) + 1) apart;
// the tool swept along every pass covers the slot (to the tolerance along
// its perimeter) and stays inside the slot grown by the tolerance.
TEST(WaveFrontCurve, StraightSlotIsClearedWithEvenFronts) {
  const struct {
    double length, slotHalfWidth, stepover;
    int32_t directionWord;
  } cases[] = {
      {100, 10, 2, 1}, {100, 10, 2, 0}, {37.3, 8, 1.5, 1}, {60, 6.2, 0.8, 0}, {12, 10, 3, 1}, {5.5, 7, 2, 0},
  };
  const double tool = 5;
  const int count = testsupport::JudgeCases(6, 3);
  for (int i = 0; i < count; ++i) {
    const auto& t = cases[i];
    SCOPED_TRACE(i);
    const Vec3_t a{0, 0, 0}, b{t.length, 0, 0};
    const double c = t.slotHalfWidth - tool;
    WcChannel ch(a, b, c);
    ASSERT_NE(ch.region.l, nullptr);
    WcGroups out;
    ASSERT_EQ(TaWaveFrontAlongCurve(kWcTol, -3, t.directionWord, 0, 0, c, t.stepover, nullptr, ch.guide,
                                    ch.region.l, &out.g),
              ERR_OK);
    ASSERT_NE(out.g, nullptr);
    for (const TraceListNode_t* p : WcPasses(out.g)) {
      EXPECT_EQ(TraceVertexPos(TraceFirstVertex(p->trace)).z, -3);
    }
    // Front apexes: one per resampled guide point.
    const std::vector<double> apex = WcApexes(out.g, c - 1e-9);
    const int intervals = static_cast<int>(std::floor(t.length / t.stepover)) + 1;
    ASSERT_EQ(static_cast<int>(apex.size()), intervals + 1);
    const double spacing = t.length / intervals;
    EXPECT_LE(spacing, t.stepover);
    for (size_t k = 1; k < apex.size(); ++k) EXPECT_NEAR(apex[k] - apex[k - 1], spacing, kWcTol);
    EXPECT_NEAR(apex.front(), c, kWcTol);
    EXPECT_NEAR(apex.back(), t.length + c, kWcTol);
    // The cut.
    const std::vector<ClipperLib::Paths> bands = WcBands(out.g, tool);
    const ClipperLib::Paths slot = WcSlot(a, b, t.slotHalfWidth);
    const double perimeter = 2 * t.length + 2 * M_PI * t.slotHalfWidth;
    EXPECT_LE(WcUncovered(slot, bands), kWcTol * perimeter);
    const ClipperLib::Paths grown = WcSlot(a, b, t.slotHalfWidth + kWcTol);
    EXPECT_LE(WcOutside(bands, grown), 1e-6);
  }
}

TEST(WaveFrontCurve, GuideShorterThanTheStepoverGivesFrontsAtBothEnds) {
  const Vec3_t a{0, 0, 0}, b{1.5, 0, 0};
  WcChannel ch(a, b, 5);
  WcGroups out;
  ASSERT_EQ(TaWaveFrontAlongCurve(kWcTol, 0, 1, 0, 0, 5, 2, nullptr, ch.guide, ch.region.l, &out.g), ERR_OK);
  const std::vector<double> apex = WcApexes(out.g, 5 - 1e-9);
  ASSERT_EQ(apex.size(), 2u);
  EXPECT_NEAR(apex[0], 5, 1e-9);
  EXPECT_NEAR(apex[1], 6.5, 1e-9);
}

// Entry and exit arcs: the radius is the stepover, half the half-width
// when the stepover reaches the half-width less the tolerance; the entry
// starts on the guide's start line and the exit ends on its end line.
TEST(WaveFrontCurve, EntryAndExitQuarterArcs) {
  const struct {
    double halfWidth, stepover, radius;
  } cases[] = {{5, 2, 2}, {5, 4.995, 2.5}, {5, 6, 2.5}};
  const Vec3_t a{0, 0, 0}, b{30, 0, 0};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.stepover);
    WcChannel ch(a, b, t.halfWidth);
    WcGroups out;
    ASSERT_EQ(TaWaveFrontAlongCurve(kWcTol, 0, 1, 0, 1, t.halfWidth, t.stepover, nullptr, ch.guide, ch.region.l,
                                    &out.g),
              ERR_OK);
    ASSERT_NE(out.g, nullptr);
    const Trace_t* entry = out.g->traces->trace;
    const Vec3_t s = TraceVertexPos(TraceFirstVertex(entry));
    EXPECT_NEAR(s.y, 0, 1e-9);  // on the guide's line, behind its start
    EXPECT_NEAR(s.x, -t.radius, 1e-9);
    double r = 0;
    Vec3_t centre{}, start{}, middle{}, end{};
    // The entry pass: a line, then the quarter arc onto the first front.
    const PointRun pts = TracePoints(entry);
    ASSERT_GE(pts.size(), 4u);
    Trace_t* arc = nullptr;
    ASSERT_EQ(TraceArcCreate(&pts[pts.size() - 3], &pts[pts.size() - 2], &pts.back(), &arc), ERR_OK);
    ASSERT_NE(TraceAsArc(arc, &r, &centre, &start, &middle, &end), 0);
    EXPECT_NEAR(r, t.radius, 1e-9);
    RingDestroy(&arc);
    const Trace_t* exit = TraceListPrev(out.g->traces)->trace;
    const Vec3_t e = TraceVertexPos(TraceLastVertex(exit));
    EXPECT_NEAR(e.y, 0, 1e-9);  // on the guide's line, beyond its end
    EXPECT_NEAR(e.x, 30 + t.radius, 1e-9);
  }
}

TEST(WaveFrontCurve, ClosingPassEndsWhereTheFrontsEnded) {
  const Vec3_t a{0, 0, 0}, b{40, 0, 0};
  WcChannel ch(a, b, 5);
  WcGroups with, without;
  ASSERT_EQ(TaWaveFrontAlongCurve(kWcTol, 0, 1, 1, 0, 5, 2, nullptr, ch.guide, ch.region.l, &with.g), ERR_OK);
  ASSERT_EQ(TaWaveFrontAlongCurve(kWcTol, 0, 1, 0, 0, 5, 2, nullptr, ch.guide, ch.region.l, &without.g), ERR_OK);
  double lw = 0, lo = 0;
  for (const TraceListNode_t* p : WcPasses(with.g)) {
    double l = 0;
    ASSERT_EQ(TraceLength(p->trace, &l), ERR_OK);
    lw += l;
  }
  for (const TraceListNode_t* p : WcPasses(without.g)) {
    double l = 0;
    ASSERT_EQ(TraceLength(p->trace, &l), ERR_OK);
    lo += l;
  }
  double boundary = 0;
  ASSERT_EQ(TraceLength(ch.region.l->trace, &boundary), ERR_OK);
  // The closing pass adds the whole boundary at least.
  EXPECT_GE(lw - lo, boundary - kWcTol);
}

// A ring channel about a closed guide (the circle of radius 30), the tool's
// centre within c = 5 of it: the slot is the annulus 22..38 for a tool of
// radius 3. The fronts reach the wall they end on only at their contacts,
// one stepover apart; asked for that wall, the road follows it after the
// fronts, whichever of the two walls it is, and the tool then clears the
// slot to its walls without leaving it.
TEST(WaveFrontCurve, TrailingWallPassClearsTheWallTheFrontsEndOn) {
  const double radius = 30, c = 5, tool = 3, stepover = 4;
  const struct {
    const char* name;
    int32_t directionWord;
    bool reversed;
  } cases[] = {
      {"counter-clockwise fronts along a counter-clockwise guide", 1, false},
      {"clockwise fronts along a counter-clockwise guide", 0, false},
      {"counter-clockwise fronts along a clockwise guide", 1, true},
      {"clockwise fronts along a clockwise guide", 0, true},
  };
  ClipperLib::Paths ring, grown;
  for (const double grow : {0.0, kWcTol}) {
    Trace_t* outer = WcCircle(0, 0, radius + c + tool + grow);
    Trace_t* inner = WcCircle(0, 0, radius - c - tool - grow);
    ClipperLib::Path hole = ClipperPathOf(kWcTol / 4, inner);
    ClipperLib::ReversePath(hole);
    (grow == 0.0 ? ring : grown) = {ClipperPathOf(kWcTol / 4, outer), hole};
    RingDestroy(&outer);
    RingDestroy(&inner);
  }
  const double walls = 2 * M_PI * 2 * (radius + c + tool + radius - c - tool) / 2;
  // Under the sanitizers the first two: the trailing wall is the inner one
  // in one and the outer one in the other.
  const int count = testsupport::JudgeCases(static_cast<int>(std::size(cases)), 2);
  for (int i = 0; i < count; ++i) {
    const auto& t = cases[i];
    SCOPED_TRACE(t.name);
    Trace_t* guide = WcCircle(0, 0, radius);
    if (t.reversed) RingReverse(guide);
    OwnedTraceList region;
    ASSERT_EQ(TraceListAppend(WcCircle(0, 0, radius + c), &region.l), ERR_OK);
    ASSERT_EQ(TraceListAppend(WcCircle(0, 0, radius - c), &region.l), ERR_OK);
    WcGroups fronts, closed;
    ASSERT_EQ(TaWaveFrontAlongCurve(kWcTol, 0, t.directionWord, 0, 0, c, stepover, nullptr, guide, region.l,
                                    &fronts.g),
              ERR_OK);
    ASSERT_EQ(TaWaveFrontAlongCurve(kWcTol, 0, t.directionWord, kWaveFrontCloseTrailing, 0, c, stepover, nullptr,
                                    guide, region.l, &closed.g),
              ERR_OK);
    RingDestroy(&guide);
    // The fronts alone leave scallops on one wall.
    EXPECT_GT(WcUncovered(ring, WcBands(fronts.g, tool)), kWcTol * walls);
    const std::vector<ClipperLib::Paths> bands = WcBands(closed.g, tool);
    EXPECT_LE(WcUncovered(ring, bands), kWcTol * walls);
    EXPECT_LE(WcOutside(bands, grown), 1e-6);
    // The wall pass joins the fronts' last pass: no group more.
    const auto groupCount = [](const TraceListListNode_t* g) {
      int n = 0;
      const BsListNode_t* at = g;
      do {
        ++n;
        at = at->next;
      } while (at != g);
      return n;
    };
    EXPECT_EQ(groupCount(closed.g), groupCount(fronts.g));
  }
}

TEST(WaveFrontCurve, SpiralEntryStartsAtTheEntryRadius) {
  const struct {
    const char* name;
    bool given;
    double entry, startRadius;
  } cases[] = {
      {"no entry radius: half the half-width", false, 0, 2.5},
      {"given entry radius", true, 1.2, 1.2},
      {"entry radius below the tolerance: half the half-width", true, 0.005, 2.5},
  };
  const Vec3_t a{0, 0, 0}, b{30, 0, 0};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    WcChannel ch(a, b, 5);
    WcGroups out;
    ASSERT_EQ(TaWaveFrontAlongCurve(kWcTol, 0, 1, 0, 0, 5, 2, t.given ? &t.entry : nullptr, ch.guide, ch.region.l,
                                    &out.g),
              ERR_OK);
    ASSERT_NE(out.g, nullptr);
    const TraceListNode_t* spiral = out.g->traces;
    EXPECT_EQ(spiral->segmentCode, PATH_SEG_SPIRAL);
    EXPECT_NEAR(geo::LenXY(TraceVertexPos(TraceFirstVertex(spiral->trace))), t.startRadius, 1e-9);
    // Then the full circle of the half-width about the guide's start.
    const TraceListNode_t* circle = TraceListNext(spiral);
    double r = 0;
    Vec3_t centre{};
    ASSERT_NE(TraceAsCircle(circle->trace, &r, &centre), 0);
    EXPECT_NEAR(r, 5, 1e-9);
    EXPECT_NEAR(geo::LenXY(centre), 0, 1e-9);
  }
}

TEST(WaveFrontCurve, BadInputIsRefused) {
  const Vec3_t a{0, 0, 0}, b{30, 0, 0};
  WcChannel ch(a, b, 5);
  const double nan = std::nan("");
  const double neg = -1;
  const struct {
    const char* name;
    double tol, halfWidth, stepover;
    const double* entry;
    ErrorKind want;
  } cases[] = {
      {"stepover not finite", kWcTol, 5, nan, nullptr, ERR_BAD_ARG},
      {"stepover zero", kWcTol, 5, 0, nullptr, ERR_BAD_ARG},
      {"half-width negative", kWcTol, -5, 2, nullptr, ERR_BAD_ARG},
      {"half-width not finite", kWcTol, INFINITY, 2, nullptr, ERR_BAD_ARG},
      {"tolerance zero", 0, 5, 2, nullptr, ERR_BAD_ARG},
      {"entry radius not finite", kWcTol, 5, 2, &nan, ERR_BAD_ARG},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    WcGroups out;
    EXPECT_EQ(TaWaveFrontAlongCurve(t.tol, 0, 1, 0, 0, t.halfWidth, t.stepover, t.entry, ch.guide, ch.region.l,
                                    &out.g),
              t.want);
    EXPECT_EQ(out.g, nullptr);
  }
  WcGroups out;
  EXPECT_EQ(TaWaveFrontAlongCurve(kWcTol, 0, 1, 0, 0, 5, 2, nullptr, nullptr, ch.region.l, &out.g), ERR_EMPTY);
  EXPECT_EQ(TaWaveFrontAlongCurve(kWcTol, 0, 1, 0, 0, 5, 2, nullptr, ch.guide, nullptr, &out.g), ERR_EMPTY);
  TraceListNode_t* lead = nullptr;
  EXPECT_EQ(TaWaveFrontAlongOpenCurve(kWcTol, 0, 1, 5, 2, nullptr, &lead), ERR_EMPTY);
  EXPECT_EQ(TaWaveFrontCircleRegion(kWcTol, 0, 0, 2, &neg, nullptr, ch.guide, &out.g), ERR_BAD_ARG);
  EXPECT_EQ(out.g, nullptr);
  // A zero-length segment in the guide changes nothing of the fronts' count.
  Trace_t* doubled = PolylineTrace({a, {10, 0, 0}, {10, 0, 0}, b});
  WcGroups twice;
  ASSERT_EQ(TaWaveFrontAlongCurve(kWcTol, 0, 1, 0, 0, 5, 2, nullptr, doubled, ch.region.l, &twice.g), ERR_OK);
  EXPECT_EQ(WcApexes(twice.g, 5 - 1e-9).size(), 17u);
  RingDestroy(&doubled);
}


// A circular region: the spiral from one stepover off the centre to the
// wall, then the wall circle; the same through the channel road.
TEST(WaveFrontCurve, CircleRegionSpiralsOutToTheWall) {
  Trace_t* circle = WcCircle(3, 4, 20);
  OwnedTraceList region;
  ASSERT_EQ(TraceListAppend(circle, &region.l), ERR_OK);
  Trace_t* guide = PolylineTrace({{3, 4, 0}, {10, 4, 0}});
  for (int road = 0; road < 2; ++road) {
    SCOPED_TRACE(road);
    WcGroups out;
    if (road == 0) {
      ASSERT_EQ(TaWaveFrontCircleRegion(kWcTol, 0, -1, 2, nullptr, nullptr, circle, &out.g), ERR_OK);
    } else {
      ASSERT_EQ(TaWaveFrontAlongCurve(kWcTol, -1, 1, 0, 0, 5, 2, nullptr, guide, region.l, &out.g), ERR_OK);
    }
    const std::vector<const TraceListNode_t*> passes = WcPasses(out.g);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0]->segmentCode, PATH_SEG_SPIRAL);
    const Vec3_t s = TraceVertexPos(TraceFirstVertex(passes[0]->trace));
    EXPECT_NEAR(geo::DistXY(s, Vec3_t{3, 4, 0}), 2, 1e-9);
    EXPECT_EQ(s.z, -1);
    double r = 0;
    Vec3_t c{};
    ASSERT_NE(TraceAsCircle(passes[1]->trace, &r, &c), 0);
    EXPECT_NEAR(r, 20, 1e-9);
    EXPECT_NEAR(geo::DistXY(TraceVertexPos(TraceLastVertex(passes[0]->trace)),
                            TraceVertexPos(TraceFirstVertex(passes[1]->trace))),
                0, kWcTol);
    // Swept by a tool of radius 2 + tolerance, the disc is cleared.
    Trace_t* entry = WcCircle(3, 4, 2);
    const std::vector<ClipperLib::Paths> bands = WcBands(out.g, 2 + kWcTol, entry);
    RingDestroy(&entry);
    const ClipperLib::Paths disc{ClipperPathOf(kWcTol / 4, circle)};
    EXPECT_LE(WcUncovered(disc, bands), kWcTol * 2 * M_PI * 20);
  }
  RingDestroy(&guide);
}

TEST(WaveFrontCurve, CircleRegionFromStartPoints) {
  Trace_t* circle = WcCircle(0, 0, 20);
  const struct {
    const char* name;
    Vec3_t start;
    int firstCode;  // code of the first pass
    double firstRadiusFromCentre;  // where the first pass starts
  } cases[] = {
      {"start within a stepover of the centre: a small circle about it", {1, 0, 0}, 0, -1},
      {"start nearer the wall than the stepover: ignored", {19, 0, 0}, PATH_SEG_SPIRAL, 2},
      {"start outside: ignored", {30, 0, 0}, PATH_SEG_SPIRAL, 2},
      {"far start: a lead-in of fronts", {10, 0, 0}, -2, -1},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    OwnedTraceList starts;
    ASSERT_EQ(TraceListAppend(PolylineTrace({t.start}), &starts.l), ERR_OK);
    WcGroups out;
    ASSERT_EQ(TaWaveFrontCircleRegion(kWcTol, 0, 0, 2, nullptr, starts.l, circle, &out.g), ERR_OK);
    const std::vector<const TraceListNode_t*> passes = WcPasses(out.g);
    ASSERT_GE(passes.size(), 2u);
    const Vec3_t s = TraceVertexPos(TraceFirstVertex(passes[0]->trace));
    if (t.firstCode == PATH_SEG_SPIRAL) {
      EXPECT_EQ(passes[0]->segmentCode, PATH_SEG_SPIRAL);
      EXPECT_NEAR(geo::LenXY(s), t.firstRadiusFromCentre, 1e-9);
    } else if (t.firstCode == 0) {
      double r = 0;
      Vec3_t c{};
      ASSERT_NE(TraceAsCircle(passes[0]->trace, &r, &c), 0);
      EXPECT_NEAR(r, 2, 1e-9);
      EXPECT_NEAR(geo::DistXY(c, t.start), 0, 1e-9);
    } else {
      // The lead-in begins about the start point.
      EXPECT_LE(geo::DistXY(s, t.start), 2 + 1e-6);
    }
    // Every road ends with the wall circle and clears the disc.
    double r = 0;
    Vec3_t c{};
    ASSERT_NE(TraceAsCircle(passes.back()->trace, &r, &c), 0);
    EXPECT_NEAR(r, 20, 1e-9);
    // The spiral roads enter on the circle through the spiral's start.
    Trace_t* entry = passes[0]->segmentCode == PATH_SEG_SPIRAL ? WcCircle(0, 0, geo::LenXY(s)) : nullptr;
    const std::vector<ClipperLib::Paths> bands = WcBands(out.g, 2 + kWcTol, entry);
    RingDestroy(&entry);
    const ClipperLib::Paths disc{ClipperPathOf(kWcTol / 4, circle)};
    EXPECT_LE(WcUncovered(disc, bands), kWcTol * 2 * M_PI * 20);
  }
  RingDestroy(&circle);
}

}  // namespace

namespace {

// How far the passes stray from the guide: every pass flattened (arcs
// followed) and walked in steps of at most `step`, each point measured to
// the guide.
double WcFarthestFromGuide(const TraceListNode_t* passes, const Trace_t* guide, double step) {
  double farthest = 0.0;
  const TraceListNode_t* n = passes;
  if (n == nullptr) return farthest;
  do {
    const PointRun flat = patternpasses::FlatPoints(patternpasses::kFlatChord, n->trace);
    for (size_t i = 0; i < flat.size(); ++i) {
      const Vec3_t& a = flat[i];
      const Vec3_t& b = flat[i + 1 < flat.size() ? i + 1 : i];
      const int parts = std::max(1, static_cast<int>(std::ceil(geo::DistXY(a, b) / step)));
      for (int k = 0; k < parts; ++k) {
        const double t = static_cast<double>(k) / parts;
        const Vec3_t p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 0.0};
        double d = kTraceFarDistance;
        TraceNearestPointXY(&p, guide, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
        farthest = std::max(farthest, d);
      }
    }
    n = TraceListNext(n);
  } while (n != passes);
  return farthest;
}

// The fronts of an open guide: there are some, every one stays within the
// half-width c of the guide, and the run ends at the guide's end.
void WcExpectInChannelToTheEnd(const TraceListNode_t* passes, const Trace_t* guide, double c, double tol) {
  ASSERT_NE(passes, nullptr);
  EXPECT_LE(WcFarthestFromGuide(passes, guide, 0.05), c + 10 * tol);
  Vec3_t end{}, tangent{};
  ASSERT_EQ(TraceEndTangent(1, guide, &end, &tangent), ERR_OK);
  const Vec3_t last = TraceVertexPos(TraceLastVertex(TraceListPrev(passes)->trace));
  EXPECT_LE(geo::DistXY(last, end), c + tol) << last.x << " " << last.y;
}

TEST(WaveFrontCurve, OpenGuidesOfEveryShapeEndInsideTheirChannel) {
  // Straight, bent and curved lead-in guides, half-width 5, step 2, both
  // turning senses, on the plane z 0 and below it (a straight guide on X
  // at z 0 was once reported never to return): each returns its fronts as
  // one run along the whole guide (the first group is all a lead-in keeps),
  // every front stays
  // inside the channel, and the run ends at the guide's end. On an arc the
  // fronts stood askew (the chord's direction taken for the tangent), and
  // at the inside of a bend the wall links stopped short of the next front.
  const double c = 5.0, step = 2.0, tol = 1e-3;
  std::vector<std::pair<const char*, Trace_t*>> guides;
  guides.emplace_back("straight", PolylineTrace({{0, 0, 0}, {100, 0, 0}}));
  guides.emplace_back("straight, slanted", PolylineTrace({{3, 4, 0}, {63, 84, 0}}));
  guides.emplace_back("bent", PolylineTrace({{0, 0, 0}, {40, 0, 0}, {40, 30, 0}, {80, 50, 0}}));
  Trace_t* arc = nullptr;
  const Vec3_t a{30, 0, 0}, m{0, 30, 0}, b{-30, 0, 0};
  EXPECT_EQ(TraceArcCreate(&a, &m, &b, &arc), ERR_OK);
  guides.emplace_back("half circle", arc);
  guides.emplace_back("S", ArcPointTrace({{0, 0, 0}, {20, 20, 1}, {40, 0, 0}, {60, -20, 1}, {80, 0, 0}}));
  for (auto& [what, guide] : guides) {
    for (const auto& [direction, z] : {std::pair<int32_t, double>{0, 0.0}, {1, 0.0}, {0, -2.0}}) {
      SCOPED_TRACE(std::string(what) + ", direction word " + std::to_string(direction) + ", z " + std::to_string(z));
      TraceListNode_t* passes = nullptr;
      ASSERT_EQ(TaWaveFrontAlongOpenCurve(tol, z, direction, c, step, guide, &passes), ERR_OK);
      WcExpectInChannelToTheEnd(passes, guide, c, tol);
      TraceFreeList(&passes);
    }
    RingDestroy(&guide);
  }
}

TEST(WaveFrontCurve, GeneratedGuidesEndInsideTheirChannel) {
  // Bent guides of three to five legs turning up to 75 degrees either way
  // and arcs of random radius and sweep, random half-widths and steps.
  std::mt19937 rng(1534);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double tol = 1e-3;
  const int cases = testsupport::JudgeCases(16, 4);
  for (int k = 0; k < cases; ++k) {
    const double c = 2.0 + 4.0 * u(rng), step = c * (0.2 + 0.7 * u(rng));
    Trace_t* guide = nullptr;
    if (k % 2 == 0) {
      PointRun pts{{0, 0, 0}};
      double heading = 0.0;
      const int legs = 3 + k % 3;
      for (int i = 0; i < legs; ++i) {
        heading += (u(rng) - 0.5) * 2.0 * 75.0 * M_PI / 180.0;
        const double length = 4 * c + 20 * u(rng);
        pts.push_back({pts.back().x + length * std::cos(heading), pts.back().y + length * std::sin(heading), 0});
      }
      guide = PolylineTrace(pts);
    } else {
      const double r = 3 * c + 40 * u(rng), sweep = (0.3 + 2.5 * u(rng)) * (u(rng) < 0.5 ? -1 : 1);
      const Vec3_t a{r, 0, 0}, m{r * std::cos(sweep / 2), r * std::sin(sweep / 2), 0},
          b{r * std::cos(sweep), r * std::sin(sweep), 0};
      EXPECT_EQ(TraceArcCreate(&a, &m, &b, &guide), ERR_OK);
    }
    for (const int32_t direction : {0, 1}) {
      SCOPED_TRACE("case " + std::to_string(k) + ", half-width " + std::to_string(c) + ", step " +
                   std::to_string(step) + ", direction word " + std::to_string(direction));
      TraceListNode_t* passes = nullptr;
      ASSERT_EQ(TaWaveFrontAlongOpenCurve(tol, 0.0, direction, c, step, guide, &passes), ERR_OK);
      WcExpectInChannelToTheEnd(passes, guide, c, tol);
      TraceFreeList(&passes);
    }
    RingDestroy(&guide);
  }
}

}  // namespace

// The Voronoi offset engine judged on random stars, gears and letter-like
// outlines with arcs: every offset point lies at the distance from the
// source, the offset region agrees with Clipper's round-join offset and the
// loops run as the source does.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/trace/trace_test_util.h"
#include "trace/VRONI/internal/VRONIInterface.h"
#include "trace/VRONI/VRONIOffset.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTol = 1e-3;
// Chord tolerance of the flattened copies that are measured.
constexpr double kFineChord = 1e-5;

struct Shape {
  std::string name;
  std::vector<TestVertex> vertices;  // closed, counter-clockwise
};

// Corners at growing angles with radii in [3, 10].
Shape Star(std::mt19937& rng, int index) {
  std::uniform_int_distribution<int> count(5, 40);
  std::uniform_real_distribution<double> radius(3, 10), jitter(0.1, 0.9);
  const int n = count(rng);
  Shape s{"star " + std::to_string(index), {}};
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * kPi * (i + jitter(rng)) / n, r = radius(rng);
    s.vertices.push_back({r * std::cos(a), r * std::sin(a), 0});
  }
  s.vertices.push_back(s.vertices.front());
  return s;
}

// Teeth rising from a root circle of radius 8 to tips at 10; the roots are
// arcs of that circle.
Shape Gear(int teeth) {
  Shape s{"gear " + std::to_string(teeth), {}};
  const double pitch = 2.0 * kPi / teeth;
  auto at = [](double r, double a) { return TestVertex{r * std::cos(a), r * std::sin(a), 0}; };
  for (int i = 0; i < teeth; ++i) {
    const double a = i * pitch;
    s.vertices.push_back(at(8.0, a));
    s.vertices.push_back(at(10.0, a + 0.2 * pitch));
    s.vertices.push_back(at(10.0, a + 0.45 * pitch));
    s.vertices.push_back(at(8.0, a + 0.65 * pitch));
    TestVertex mid = at(8.0, a + 0.825 * pitch);
    mid.flags = TRACE_VF_ARC;
    s.vertices.push_back(mid);
  }
  s.vertices.push_back(s.vertices.front());
  return s;
}

std::vector<Shape> Letters() {
  const double r2 = std::sqrt(0.5);
  return {
      // D: a straight back and a half circle.
      {"D", {{0, 0, 0}, {4, 0, 0}, {9, 5, 0, TRACE_VF_ARC}, {4, 10, 0}, {0, 10, 0}, {0, 0, 0}}},
      // U: two legs joined by an outer and an inner half circle.
      {"U",
       {{0, 10, 0},
        {0, 4, 0},
        {4, 0, 0, TRACE_VF_ARC},
        {8, 4, 0},
        {8, 10, 0},
        {6, 10, 0},
        {6, 4, 0},
        {4, 2, 0, TRACE_VF_ARC},
        {2, 4, 0},
        {2, 10, 0},
        {0, 10, 0}}},
      // L with a rounded inner corner.
      {"L",
       {{0, 0, 0},
        {8, 0, 0},
        {8, 2, 0},
        {4, 2, 0},
        {2 + 2 * (1 - r2), 2 + 2 * (1 - r2), 0, TRACE_VF_ARC},
        {2, 4, 0},
        {2, 10, 0},
        {0, 10, 0},
        {0, 0, 0}}},
  };
}

std::vector<Shape> Shapes() {
  std::vector<Shape> out;
  std::mt19937 rng(20261212);
  for (int i = 0; i < 8; ++i) out.push_back(Star(rng, i));
  for (int teeth : {6, 11, 24}) out.push_back(Gear(teeth));
  for (const Shape& s : Letters()) out.push_back(s);
  return out;
}

double Area(const ClipperLib::Paths& paths) {
  double a = 0.0;
  for (const ClipperLib::Path& p : paths) a += ClipperLib::Area(p);
  return a / (kClipperScale * kClipperScale);
}

// Checks one offset list of a source, inwards or outwards: points at the
// distance, the region as Clipper's, loops of the orientation given.
void Judge(const Trace_t* source, double distance, bool inward, const TraceListNode_t* result, int32_t orientation) {
  // Clipper grows a path outwards for a positive delta, whatever its
  // orientation.
  ClipperLib::ClipperOffset offset(2.0, kTol * kClipperScale);
  offset.AddPath(ClipperPathOf(kFineChord, source), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths theirs;
  offset.Execute(theirs, (inward ? -distance : distance) * kClipperScale);
  double perimeter = 0.0;
  ASSERT_EQ(TraceLength(source, &perimeter), ERR_OK);
  if (result == nullptr) {
    // Too narrow for the distance: Clipper finds nothing either.
    EXPECT_LE(std::fabs(Area(theirs)), 2.0 * kTol * perimeter);
    return;
  }
  ClipperLib::Paths ours;
  const TraceListNode_t* n = result;
  do {
    EXPECT_EQ(TraceIsClosedXY(n->trace), 1);
    int32_t o = 0;
    ASSERT_EQ(TraceOrientation(n->trace, &o), ERR_OK);
    EXPECT_EQ(o, orientation);
    Trace_t* flat = nullptr;
    ASSERT_EQ(TraceToPolyline(kFineChord, n->trace, &flat), ERR_OK);
    TraceHandle flatOwner(flat);
    // Under the sanitizers a share of the points, every curve still judged.
    const std::vector<TraceVertex_t> points = Vertices(flat);
    for (size_t i = 0; i < points.size(); i += testsupport::JudgeStride()) {
      const TraceVertex_t& v = points[i];
      const Vec3_t p{v.x, v.y, 0.0};
      Vec3_t q{};
      double d = 1e300, u = 0.0;
      TraceNearestPointXY(&p, source, &q, &d, &u, nullptr, nullptr, nullptr, nullptr);
      EXPECT_NEAR(d, distance, kTol) << "at " << v.x << ", " << v.y;
    }
    ours.push_back(ClipperPathOf(kFineChord, n->trace));
    n = TraceListNext(n);
  } while (n != result);

  ClipperLib::Clipper xorer;
  xorer.AddPaths(ours, ClipperLib::ptSubject, true);
  xorer.AddPaths(theirs, ClipperLib::ptClip, true);
  ClipperLib::Paths difference;
  ASSERT_TRUE(xorer.Execute(ClipperLib::ctXor, difference, ClipperLib::pftEvenOdd, ClipperLib::pftNonZero));
  EXPECT_LE(std::fabs(Area(difference)), 2.0 * kTol * perimeter);
}

}  // namespace

TEST(VroniOffsetTrace, AgreesWithClipperOnStarsGearsAndLetters) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    TraceHandle ccw(MakeTrace(shape.vertices));
    TraceHandle cw(MakeTrace(shape.vertices));
    RingReverse(cw.get());
    for (double distance : {0.4, 1.3}) {
      SCOPED_TRACE(distance);
      // Inwards: the left of the counter-clockwise source.
      TraceListHandle inner;
      ASSERT_EQ(VroniOffsetTrace(1, distance, kTol, kTol, ccw.get(), inner.addr()), ERR_OK);
      Judge(ccw.get(), distance, true, inner.l, 1);
      // Outwards: the left of its clockwise copy.
      TraceListHandle outer;
      ASSERT_EQ(VroniOffsetTrace(1, distance, kTol, kTol, cw.get(), outer.addr()), ERR_OK);
      Judge(cw.get(), distance, false, outer.l, -1);
    }
  }
}

// Fine teeth: every piece of the offset curves runs about a corner, none
// along a segment, and the side must still be told.
TEST(VroniOffsetTrace, FineTeethGiveTheRequestedSideOnly) {
  // Under the sanitizers the largest count is left to the optimised builds:
  // the judge's flattening at the fine chord costs most there.
  std::vector<int> counts = {300, 1000, 2000};
  if (!testsupport::FullJudges()) counts.pop_back();
  for (int n : counts) {
    for (double h : {0.5, 2.0}) {
      SCOPED_TRACE(std::to_string(n) + " teeth of " + std::to_string(h));
      TraceHandle ccw(ToothedStar(n, h));
      TraceHandle cw(ToothedStar(n, h));
      RingReverse(cw.get());
      TraceListHandle inner, outer;
      ASSERT_EQ(VroniOffsetTrace(1, 0.3, kTol, kTol, ccw.get(), inner.addr()), ERR_OK);
      Judge(ccw.get(), 0.3, true, inner.l, 1);
      ASSERT_EQ(VroniOffsetTrace(1, 0.3, kTol, kTol, cw.get(), outer.addr()), ERR_OK);
      Judge(cw.get(), 0.3, false, outer.l, -1);
      // The right of the counter-clockwise source is its outside.
      TraceListHandle right;
      ASSERT_EQ(VroniOffsetTrace(0, 0.3, kTol, kTol, ccw.get(), right.addr()), ERR_OK);
      ASSERT_NE(right.l, nullptr);
      EXPECT_EQ(BsListCount(right.l), 1);
      double sourceArea = 0.0, rightArea = 0.0;
      ASSERT_EQ(TraceArea(ccw.get(), &sourceArea), ERR_OK);
      ASSERT_EQ(TraceArea(right.l->trace, &rightArea), ERR_OK);
      EXPECT_GT(std::fabs(rightArea), std::fabs(sourceArea));
    }
  }
}

TEST(TraceOffsetVoronoi, AgreesWithClipperAndRunsLikeTheSource) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    TraceHandle ccw(MakeTrace(shape.vertices));
    TraceHandle cw(MakeTrace(shape.vertices));
    RingReverse(cw.get());
    for (double distance : {0.4, 1.3}) {
      SCOPED_TRACE(distance);
      struct Case {
        const Trace_t* source;
        int32_t side;
        bool inward;
        int32_t orientation;
      } cases[] = {{ccw.get(), 1, true, 1}, {ccw.get(), 0, false, 1}, {cw.get(), 0, true, -1}, {cw.get(), 1, false, -1}};
      for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        TraceListHandle out;
        ASSERT_EQ(TraceOffsetVoronoi(c.side, distance, kTol, nullptr, c.source, out.addr()), ERR_OK);
        Judge(c.source, distance, c.inward, out.l, c.orientation);
      }
    }
  }
}

// Deep inside fine serrations the offset runs about every valley by an arc
// of well under a degree: those arcs become lines and the vertices between
// them are thinned at a tenth of the deviation, so the loop holds far fewer
// vertices than there are valleys (one or two each before), and is still
// judged at the distance and as Clipper's region.
TEST(VroniOffsetTrace, DeepOffsetsOfFineSerrationsAreThinned) {
  constexpr int kTeeth = 1200;
  // Thinned at a tenth of this: within the tolerance the judge holds to.
  constexpr double kDeviation = 10 * kTol;
  TraceHandle ccw(ToothedStar(kTeeth, 0.5));
  for (double distance : {2.0, 4.0}) {
    SCOPED_TRACE(distance);
    TraceListHandle inner;
    ASSERT_EQ(VroniOffsetTrace(1, distance, kTol, kDeviation, ccw.get(), inner.addr()), ERR_OK);
    ASSERT_NE(inner.l, nullptr);
    ASSERT_EQ(BsListCount(inner.l), 1);
    EXPECT_LT(RingCount(inner.l->trace), kTeeth / 4);
    Judge(ccw.get(), distance, true, inner.l, 1);
  }
}

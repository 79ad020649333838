// The direct engine with its clean-up judged by Clipper's round-join offset
// at the same arc tolerance, on random star polygons with arcs.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <random>

#include "trace/traceMeasure.h"
#include "trace/traceOffsetClean.h"
#include "trace/traceOffsetDirect.h"
#include "trace/tracePolyline.h"
#include "traceOffset_test_util.h"

namespace {

// Clipper works on integers: coordinates are scaled by this much.
constexpr double kClipperScale = 1e6;
// Both sides are flattened this finely before they are compared.
constexpr double kFineChord = 1e-4;
constexpr double kTol = 0.01;

// A star-shaped counter-clockwise trace around the origin: corners at
// growing angles with radii in [5, 10], some edges bulging out as arcs.
Trace_t* RandomStar(std::mt19937& rng, bool withArcs) {
  std::uniform_int_distribution<int> count(3, 16);
  std::uniform_real_distribution<double> radius(5, 10), jitter(0.1, 0.9), coin(0, 1), bulge(0.03, 0.2);
  const int n = count(rng);
  std::vector<Vec3_t> corners;
  for (int i = 0; i < n; ++i) {
    const double a = kTwoPi * (i + jitter(rng)) / n;
    const double r = radius(rng);
    corners.push_back({r * std::cos(a), r * std::sin(a), 0});
  }
  std::vector<TestVertex> vs;
  for (int i = 0; i < n; ++i) {
    const Vec3_t& p = corners[i];
    const Vec3_t& q = corners[(i + 1) % n];
    vs.push_back({p.x, p.y, 0});
    if (withArcs && coin(rng) < 0.4) {
      const double mx = (p.x + q.x) / 2, my = (p.y + q.y) / 2;
      const double dx = q.x - p.x, dy = q.y - p.y;
      const double len = std::hypot(dx, dy);
      const double s = bulge(rng) * len;
      vs.push_back({mx + s * dy / len, my - s * dx / len, 0, TRACE_VF_ARC});
    }
  }
  vs.push_back(vs.front());
  return MakeTrace(vs);
}

ClipperLib::Path ToClipper(const Trace_t* t) {
  Array_t* pts = nullptr;
  EXPECT_EQ(TracePolylinePoints(kFineChord, t, &pts), ERR_OK);
  ClipperLib::Path path;
  for (int i = 0; i + 1 < ArrayCount(pts); ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    path.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(p.x * kClipperScale)),
                                        static_cast<ClipperLib::cInt>(std::llround(p.y * kClipperScale))));
  }
  ArrayFree(pts);
  return path;
}

double XorArea(const ClipperLib::Paths& a, const ClipperLib::Paths& b) {
  ClipperLib::Clipper c;
  c.AddPaths(a, ClipperLib::ptSubject, true);
  c.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths diff;
  c.Execute(ClipperLib::ctXor, diff, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0;
  for (const ClipperLib::Path& p : diff) area += ClipperLib::Area(p);
  return std::fabs(area) / (kClipperScale * kClipperScale);
}

// Offsets the counter-clockwise source inwards (outwards: reversed first)
// as the entry point does with the direct engine, and compares.
void CompareWithClipper(Trace_t* source, double distance, bool outwards) {
  TraceHandle copy;
  ASSERT_EQ(TraceCopy(source, copy.addr()), ERR_OK);
  if (outwards) RingReverse(copy.get());
  TraceListHandle ours;
  ASSERT_EQ(TraceOffsetDirect(0, distance, kTol, nullptr, copy.get(), ours.addr()), ERR_OK);
  if (outwards) {
    ASSERT_EQ(TraceOffsetCleanCw(&distance, kTol, copy.get(), ours.addr()), ERR_OK);
  } else {
    ASSERT_EQ(TraceOffsetCleanCcw(&distance, kTol, copy.get(), ours.addr()), ERR_OK);
  }
  ClipperLib::Paths ourPaths;
  for (Trace_t* t : ListTraces(ours.l)) ourPaths.push_back(ToClipper(t));

  ClipperLib::ClipperOffset offset;
  offset.ArcTolerance = kTol * kClipperScale;
  offset.AddPath(ToClipper(source), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths theirs;
  offset.Execute(theirs, (outwards ? 1 : -1) * distance * kClipperScale);

  double perimeter = 0;
  ASSERT_EQ(TraceLength(source, &perimeter), ERR_OK);
  const double bound = 2 * kTol * perimeter;
  EXPECT_LE(XorArea(ourPaths, theirs), bound) << ourPaths.size() << " loops against " << theirs.size();
  // Results run like the source that was offset.
  for (Trace_t* t : ListTraces(ours.l)) EXPECT_EQ(OrientationOf(t), outwards ? -1 : 1);
}

TEST(TraceOffsetDirectOracle, AgreesWithClipperInwardsAndOutwards) {
  std::mt19937 rng(2001);
  std::uniform_real_distribution<double> distance(0.1, 3.0);
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE(round);
    TraceHandle source(RandomStar(rng, round % 2 == 1));
    const double d = distance(rng);
    SCOPED_TRACE(d);
    CompareWithClipper(source.get(), d, false);
    CompareWithClipper(source.get(), d, true);
  }
}

}  // namespace

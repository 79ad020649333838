// The direct engine with its clean-up judged by Clipper's round-join offset
// at the same arc tolerance, on random star polygons with arcs.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <random>
#include <string>

#include "trace/traceMeasure.h"
#include "trace/traceOffsetClean.h"
#include "trace/traceOffsetDirect.h"
#include "trace/tracePolyline.h"
#include "tests/support/clipper_util.h"
#include "tests/support/toothed_star.h"
#include "traceOffset_test_util.h"

namespace {

// Both sides are flattened this finely before they are compared.
constexpr double kFineChord = 1e-4;
constexpr double kTol = 0.01;

Trace_t* RandomStar(std::mt19937& rng, bool withArcs) {
  return RandomStarTrace(rng, RandomStarShape{3, 16, withArcs ? 0.4 : 0.0, 0.03, 0.2});
}

ClipperLib::Path ToClipper(const Trace_t* t) { return ClipperPathOf(kFineChord, t); }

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
  EXPECT_LE(ClipperXorArea(ourPaths, theirs), bound) << ourPaths.size() << " loops against " << theirs.size();
  EXPECT_EQ(ourPaths.size(), theirs.size());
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

// Fine teeth, both piece rules of the engine's caller in one: inwards the
// teeth close up at distances past their depth, outwards the corners round.
TEST(TraceOffsetDirectOracle, FineTeethAgreeWithClipper) {
  for (int n : {100, 300}) {
    for (double h : {0.5, 2.0}) {
      SCOPED_TRACE(std::to_string(n) + " teeth of " + std::to_string(h));
      TraceHandle source(ToothedStarTrace(n, h));
      for (double d : {0.1, 0.3, 1.0}) {
        SCOPED_TRACE(d);
        CompareWithClipper(source.get(), d, false);
        CompareWithClipper(source.get(), d, true);
      }
    }
  }
}

}  // namespace

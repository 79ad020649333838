#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/judge_depth.h"
#include "trace/traceFilters.h"
#include "trace/traceMeasure.h"
#include "trace/traceOffsetClean.h"
#include "trace_length_sources.h"
#include "trace_test_util.h"

namespace {

constexpr int32_t kArcVertex = TRACE_VF_ARC;

// Closed loops of the kinds offsets hand out, both ways round: stars with
// arc tips and arc notches, gears, small circles made of two arcs, loops
// whose arcs are nearly flat or nearly full, and the closed traces among
// the length judges' sources.
std::vector<lengthsources::LengthSource> AreaLoops(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<lengthsources::LengthSource> out;
  for (int k = 0; k < 6; ++k) {
    std::vector<TestVertex> v;
    const int corners = 8 + 40 * k;
    const double cx = 1e3 * (unit(rng) - 0.5) * (k % 3), cy = 50 * unit(rng), scale = std::pow(10.0, k % 4 - 2.0);
    for (int i = 0; i < corners; ++i) {
      const double a = lengthsources::kTurn * i / corners, r = scale * (i % 2 == 0 ? 10.0 : 6.0 + 3 * unit(rng));
      v.push_back(lengthsources::OnCircle(cx, cy, r, a));
      const double m = a + lengthsources::kHalf / corners;
      if (i % 3 != 2) v.push_back(lengthsources::OnCircle(cx, cy, scale * (7.0 + 3.5 * unit(rng)), m, kArcVertex));
    }
    v.push_back(v.front());
    out.push_back({"star with arcs", v});
  }
  for (int k = 0; k < 4; ++k) {
    const double r = std::pow(10.0, -3.0 + k), cx = 100 * unit(rng), cy = -100 * unit(rng);
    out.push_back({"two-arc circle",
                   {lengthsources::OnCircle(cx, cy, r, 0.0), lengthsources::OnCircle(cx, cy, r, 1.5, kArcVertex),
                    lengthsources::OnCircle(cx, cy, r, 3.2), lengthsources::OnCircle(cx, cy, r, 4.7, kArcVertex),
                    lengthsources::OnCircle(cx, cy, r, 0.0)}});
  }
  {
    // A square whose sides are arcs bulging by a millionth down to nothing.
    std::vector<TestVertex> v;
    const double bulge = std::pow(10.0, -6.0 - 6.0 * unit(rng));
    v = {{0, 0, 0}, {5, -bulge, 0, kArcVertex}, {10, 0, 0}, {10 + bulge, 5, 0, kArcVertex}, {10, 10, 0}, {5, 10 + bulge, 0, kArcVertex},
         {0, 10, 0}, {-bulge, 5, 0, kArcVertex}, {0, 0, 0}};
    out.push_back({"square of nearly flat arcs", v});
  }
  {
    // A nearly full arc closed by its short chord.
    const double gap = std::pow(10.0, -1.0 - 5.0 * unit(rng));
    out.push_back({"nearly full arc",
                   {lengthsources::OnCircle(0, 0, 2, gap / 2), lengthsources::OnCircle(0, 0, 2, lengthsources::kHalf, kArcVertex),
                    lengthsources::OnCircle(0, 0, 2, -gap / 2), lengthsources::OnCircle(0, 0, 2, gap / 2)}});
  }
  for (const lengthsources::LengthSource& s : lengthsources::LengthSources(seed)) out.push_back(s);
  std::vector<lengthsources::LengthSource> both = out;
  for (lengthsources::LengthSource s : out) {
    // The same loop the other way round: arc points stay between their ends.
    std::reverse(s.vertices.begin(), s.vertices.end());
    s.name += ", reversed";
    both.push_back(s);
  }
  return both;
}

// One sum over the arcs' three points settling both whether the area is in
// range and the orientation changes nothing: on every loop, open traces
// among them, and at bounds from nothing through one rounding step either
// side of TraceArea's own answer to twice it, the answer is TraceAreaInRange's
// and the orientation noted for a trace in range is TraceOrientation's.
TEST(TraceAreaInRangeNotingOrientation, DecidesAsTheAreaRangeAndTheOrientation) {
  int compared = 0, differing = 0, notedCount = 0;
  const int rounds = testsupport::JudgeCases(16, 4);
  for (int round = 0; round < rounds; ++round) {
    for (const lengthsources::LengthSource& src : AreaLoops(4501 + round)) {
      TraceHandle t(MakeTrace(src.vertices));
      int32_t orientation = 0;
      const ErrorKind orientationRc = TraceOrientation(t.get(), &orientation);
      double area = 0.0;
      if (TraceArea(t.get(), &area) != ERR_OK) area = 1.0;
      std::vector<double> bounds = {0.0, -1.0, 1e300, area, std::nextafter(area, -HUGE_VAL),
                                    std::nextafter(area, HUGE_VAL), area * 2.0, area / 2.0};
      for (double f : {1e-15, 1e-12, 1e-9, 1e-6, 1e-3}) {
        bounds.push_back(area * (1.0 + f));
        bounds.push_back(area * (1.0 - f));
      }
      for (double minArea : bounds) {
        for (const double* maxArea : {static_cast<const double*>(nullptr), static_cast<const double*>(&bounds[3]),
                                      static_cast<const double*>(&bounds[5]), static_cast<const double*>(&bounds[6])}) {
          int32_t inRange = 7, o = 7, noted = 7;
          const ErrorKind rc = TraceAreaInRangeNotingOrientation(t.get(), minArea, maxArea, &inRange, &o, &noted);
          int32_t judgeInRange = 7;
          const ErrorKind judgeRc = TraceAreaInRange(t.get(), minArea, maxArea, &judgeInRange);
          ++compared;
          notedCount += noted;
          const bool same = rc == ERR_OK && judgeRc == ERR_OK && inRange == judgeInRange &&
                            (inRange == 0 ? noted == 0 && o == 0
                                          : orientationRc == ERR_OK && noted == 1 && o == orientation);
          if (!same && ++differing <= 10) {
            ADD_FAILURE() << src.name << " in (" << minArea << ", " << (maxArea != nullptr ? *maxArea : -1)
                          << "] (area " << area << "): in range " << inRange << " against " << judgeInRange
                          << ", orientation " << o << " (noted " << noted << ") against " << orientation;
          }
        }
      }
    }
  }
  EXPECT_EQ(differing, 0) << "of " << compared << " questions";
  EXPECT_GT(compared, 1000);
  EXPECT_GT(notedCount, compared / 4);
}

// Every vertex of every trace of a list, in order.
std::vector<std::vector<TraceVertex_t>> ListVertices(const TraceListNode_t* list) {
  std::vector<std::vector<TraceVertex_t>> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(n->trace != nullptr ? Vertices(n->trace) : std::vector<TraceVertex_t>{});
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

bool SameVertices(const std::vector<std::vector<TraceVertex_t>>& a, const std::vector<std::vector<TraceVertex_t>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t k = 0; k < a[i].size(); ++k) {
      if (std::memcmp(&a[i][k].x, &b[i][k].x, 3 * sizeof(double)) != 0 || a[i][k].flags != b[i][k].flags) {
        return false;
      }
    }
  }
  return true;
}

// The level pipeline noting the orientations in its area filter and the
// counter-clockwise clean-up taking them keeps the same loops in the same
// order as the filter and the clean-up that measures them: lists of loops
// of both orientations (more of them than the notes have room for, small
// ones below the area floor among them) inside a square source, without a
// distance check and with one.
TEST(TraceAreaInRangeNotingOrientation, TheCleanUpTakingNotedOrientationsKeepsTheSameLoops) {
  const double half = 1e4;
  TraceHandle source(MakeTrace({{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0},
                                {-half, -half, 0}}));
  TraceOffsetSource_t* prepared = nullptr;
  ASSERT_EQ(TraceOffsetSourceCreate(source.get(), &prepared), ERR_OK);
  int compared = 0, differing = 0, kept = 0;
  const int rounds = testsupport::JudgeCases(8, 2);
  for (int round = 0; round < rounds; ++round) {
    std::vector<lengthsources::LengthSource> loops = AreaLoops(7301 + round);
    for (int many = 0; many < 2; ++many) {
      for (const double* distance : {static_cast<const double*>(nullptr), static_cast<const double*>(&half)}) {
        TraceListHandle measured, noted;
        const int copies = many == 0 ? 1 : 3;
        for (int c = 0; c < copies; ++c) {
          for (const lengthsources::LengthSource& l : loops) {
            ASSERT_EQ(TraceListAppend(MakeTrace(l.vertices), measured.addr()), ERR_OK);
            ASSERT_EQ(TraceListAppend(MakeTrace(l.vertices), noted.addr()), ERR_OK);
          }
        }
        const double floor = 1e-6;
        ASSERT_EQ(TraceListFilterArea(floor, nullptr, measured.addr()), ERR_OK);
        TraceOrientationNote_t notes[64];
        int32_t count = 0;
        ASSERT_EQ(TraceListFilterAreaNotingOrientations(floor, nullptr, notes, 64, &count, noted.addr()), ERR_OK);
        EXPECT_GT(count, 0);
        const ErrorKind rcMeasured = TraceOffsetSourceCleanCcw(distance, 0.01, prepared, measured.addr());
        const ErrorKind rcNoted = TraceOffsetSourceCleanCcwNoted(distance, 0.01, prepared, notes, count, noted.addr());
        ++compared;
        const auto a = ListVertices(measured.l), b = ListVertices(noted.l);
        kept += static_cast<int>(a.size());
        if ((rcMeasured != rcNoted || !SameVertices(a, b)) && ++differing <= 10) {
          ADD_FAILURE() << "round " << round << (many ? ", many loops" : "") << (distance ? ", at a distance" : "")
                        << ": " << a.size() << " loops measured against " << b.size() << " noted";
        }
      }
    }
  }
  TraceOffsetSourceFree(&prepared);
  EXPECT_EQ(differing, 0) << "of " << compared << " lists";
  EXPECT_GT(kept, 0);
}

}  // namespace

// The traces of a prismatic pocket at a height judged by Clipper: random star
// boundaries with arcs and up to 20 round and star islands of random heights
// (some above the pocket's depth), disjoint and inside the boundary as
// Clipper confirms. At random heights the traces are one counter-clockwise
// boundary and clockwise islands whose signed areas sum to Clipper's area of
// the boundary minus the union of the islands present there.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <random>
#include <vector>

#include "base/ring.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachPrismaticPocketFeature.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "trace/trace.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kPocketChord = 1e-3;

double PathArea(const ClipperLib::Paths& paths) {
  double a = 0;
  for (const ClipperLib::Path& p : paths) a += ClipperLib::Area(p);
  return a / (kClipperScale * kClipperScale);
}

// A star or a round island of radius about r around (cx, cy), at height z.
Trace_t* IslandTrace(std::mt19937& rng, double cx, double cy, double r, double z) {
  if (std::bernoulli_distribution(0.5)(rng)) return RandomStarIsland(rng, cx, cy, r, z);
  return TwoArcCircleTrace(cx, cy, r, z);
}

TEST(PrismaticPocketJudge, TraceAreasAtHeightsMatchClipper) {
  std::mt19937 rng(1357);
  const int cases = testsupport::JudgeCases(60);
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    const double depth = std::uniform_real_distribution<double>(2, 20)(rng);
    // The boundary: a star scaled up four times (radii 20 to 40), at the top z = 0.
    Trace_t* outer = RandomStarTrace(rng, RandomStarShape{});
    RingNode_t* n = outer->nodes;
    do {
      TraceVertex_t* v = TraceNodeVertex(n);
      v->x *= 4;
      v->y *= 4;
      n = RingNodeNext(n);
    } while (n != outer->nodes);
    const ClipperLib::Path outerPath = ClipperPathOf(kPocketChord, outer);
    CMachPrismaticPocketFeature pocket(new CPocketFeatureBoundary(1e-6, -1, outer, 1), depth, Vec3_t{0, 0, 1});

    // Islands inside the inner radius 20, disjoint (by their circles), on the floor.
    std::vector<ClipperLib::Path> islandPaths;
    std::vector<double> heights;
    std::vector<std::pair<double, double>> centres;
    std::uniform_real_distribution<double> pos(-16, 16);
    std::uniform_real_distribution<double> height(-1, 1.5 * depth);
    const int wanted = std::uniform_int_distribution<int>(0, 20)(rng);
    for (int tries = 0; tries < 200 && static_cast<int>(heights.size()) < wanted; ++tries) {
      const double cx = pos(rng);
      const double cy = pos(rng);
      const double r = 1.5;
      if (std::hypot(cx, cy) + 1.2 * r > 19.5) continue;
      bool clear = true;
      for (const auto& [x, y] : centres) clear = clear && std::hypot(cx - x, cy - y) > 2.4 * r + 0.1;
      if (!clear) continue;
      Trace_t* t = IslandTrace(rng, cx, cy, r, -depth);
      const ClipperLib::Path path = ClipperPathOf(kPocketChord, t);
      // Inside the boundary, as Clipper sees it (the star's chords may cut
      // well inside its smallest radius).
      ClipperLib::Clipper inside;
      inside.AddPath(path, ClipperLib::ptSubject, true);
      inside.AddPath(outerPath, ClipperLib::ptClip, true);
      ClipperLib::Paths common;
      inside.Execute(ClipperLib::ctIntersection, common, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      if (std::fabs(std::fabs(PathArea(common)) - std::fabs(ClipperLib::Area(path)) / (kClipperScale * kClipperScale)) >
          1e-9) {
        RingDestroy(&t);
        continue;
      }
      islandPaths.push_back(path);
      const double h = height(rng);
      heights.push_back(h);
      centres.push_back({cx, cy});
      ASSERT_EQ(pocket.AddIsland(new CPocketFeatureBoundary(1e-6, h, t, 1)), ERR_OK);
    }
    // Clipper confirms: inside the boundary and disjoint.
    {
      ClipperLib::Clipper clip;
      clip.AddPaths(islandPaths, ClipperLib::ptSubject, true);
      ClipperLib::Paths unionPaths;
      clip.Execute(ClipperLib::ctUnion, unionPaths, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      double separate = 0;
      for (const ClipperLib::Path& p : islandPaths) separate += std::fabs(ClipperLib::Area(p));
      ASSERT_NEAR(std::fabs(PathArea(unionPaths)), separate / (kClipperScale * kClipperScale), 1e-6);
    }

    for (int k = 0; k < 4; ++k) {
      const double at = std::uniform_real_distribution<double>(-depth, 0)(rng);
      SCOPED_TRACE(at);
      TraceListNode_t* list = nullptr;
      ASSERT_EQ(pocket.GetTracesAtHeight(nullptr, at, &list, false), ERR_OK);
      ASSERT_NE(list, nullptr);
      double sum = 0;
      double perimeter = 0;
      int index = 0;
      const TraceListNode_t* node = list;
      do {
        int32_t o = 0;
        ASSERT_EQ(TraceOrientation(node->trace, &o), ERR_OK);
        EXPECT_EQ(o, index == 0 ? 1 : -1) << index;
        const ClipperLib::Path p = ClipperPathOf(kPocketChord, node->trace);
        sum += ClipperLib::Area(p) / (kClipperScale * kClipperScale);
        perimeter += ClipperPathPerimeter(p);
        ++index;
        node = TraceListNext(node);
      } while (node != list);
      TraceFreeList(&list);

      ClipperLib::Paths present;
      for (size_t i = 0; i < heights.size(); ++i) {
        const bool partial = heights[i] > 0;
        if (!partial || at <= -depth + heights[i]) present.push_back(islandPaths[i]);
      }
      ClipperLib::Clipper clip;
      clip.AddPath(outerPath, ClipperLib::ptSubject, true);
      clip.AddPaths(present, ClipperLib::ptClip, true);
      ClipperLib::Paths rest;
      clip.Execute(ClipperLib::ctDifference, rest, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      EXPECT_NEAR(sum, PathArea(rest), 2 * kPocketChord * (perimeter + ClipperPathPerimeter(outerPath)));
      EXPECT_EQ(index, 1 + static_cast<int>(present.size()));
    }
  }
}

}  // namespace

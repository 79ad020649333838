// Properties of the measures on random polygons with arcs, judged by Clipper
// on copies flattened at a fine chord tolerance.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <random>
#include <vector>

#include "base/tol.h"
#include "trace/internal/traceSegmentTest.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "tests/support/clipper_util.h"
#include "tests/support/toothed_star.h"
#include "trace_test_util.h"

namespace {

// The flattened copy's chord tolerance, far below the measures' own.
constexpr double kFineChord = 1e-5;
// Points nearer the boundary than this are not judged.
constexpr double kBoundaryMargin = 0.01;

Trace_t* RandomPolygon(std::mt19937& rng) { return RandomStarTrace(rng, RandomStarShape{}); }

ClipperLib::Path ToClipper(const Trace_t* t) { return ClipperPathOf(kFineChord, t); }

TEST(TraceMeasureProperties, AreaAgreesWithClipper) {
  std::mt19937 rng(1601);
  double chord = 0;
  TolGet(TOL_SLOT_CHORD, &chord);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    TraceHandle t(RandomPolygon(rng));
    double area = 0, length = 0;
    ASSERT_EQ(TraceArea(t.get(), &area), ERR_OK);
    ASSERT_EQ(TraceLength(t.get(), &length), ERR_OK);
    const double clipper = std::fabs(ClipperLib::Area(ToClipper(t.get()))) / (kClipperScale * kClipperScale);
    // The measure's chords cut each arc by at most the chord tolerance.
    EXPECT_NEAR(area, clipper, chord * length + 1e-6);
    EXPECT_GT(area, 0.0);
  }
}

TEST(TraceMeasureProperties, ContainmentAgreesWithClipperAwayFromTheBoundary) {
  std::mt19937 rng(1602);
  std::uniform_real_distribution<double> u(-11, 11);
  int judged = 0, inside = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    TraceHandle t(RandomPolygon(rng));
    const ClipperLib::Path path = ToClipper(t.get());
    for (int k = 0; k < 60; ++k) {
      const Vec3_t p{u(rng), u(rng), 0};
      double d = 0;
      TraceNearestPointXY(&p, t.get(), nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (d < kBoundaryMargin) continue;
      int32_t state = -5;
      ASSERT_EQ(TraceContainsPoint(&p, t.get(), &state), ERR_OK);
      const int expect = ClipperLib::PointInPolygon(ClipperPoint(p.x, p.y), path);
      EXPECT_EQ(state, expect) << p.x << " " << p.y;
      ++judged;
      inside += state == TRACE_NEST_INSIDE;
    }
  }
  // The sample must judge both answers many times to mean anything.
  EXPECT_GT(judged, 2000);
  EXPECT_GT(inside, 500);
  EXPECT_GT(judged - inside, 500);
}

// A star of n corners at random radii in [5, 10]: a line through it meets
// hundreds of its segments when n is large.
Trace_t* SpikyStar(int n, std::mt19937& rng) {
  std::uniform_real_distribution<double> radius(5, 10);
  std::vector<Vec3_t> pts;
  for (int i = 0; i < n; ++i) {
    const double a = kTwoPi * i / n, r = radius(rng);
    pts.push_back({r * std::cos(a), r * std::sin(a), 0});
  }
  return MakeClosedPolygon(pts);
}

// Fine teeth and spiky stars of few to many corners (rings of odd and even
// counts, lines through them meeting a few or more segments than the first
// walk gathers): containment agrees with Clipper away from the boundary.
TEST(TraceMeasureProperties, ContainmentAgreesWithClipperOnTeethAndSpikes) {
  std::mt19937 rng(1603);
  std::uniform_real_distribution<double> u(-11, 11), band(4.9, 10.6), angle(0, kTwoPi);
  struct Shape {
    const char* name;
    int n;
    bool teeth;
  };
  const Shape shapes[] = {{"teeth 4", 4, true},      {"teeth 5", 5, true},       {"teeth 101", 101, true},
                          {"teeth 1000", 1000, true}, {"teeth 4001", 4001, true}, {"spikes 7", 7, false},
                          {"spikes 1000", 1000, false}, {"spikes 6000", 6000, false}};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    TraceHandle t(shape.teeth ? ToothedStarTrace(shape.n, 0.5) : SpikyStar(shape.n, rng));
    const ClipperLib::Path path = ToClipper(t.get());
    int judged = 0, inside = 0;
    for (int k = 0; k < 400; ++k) {
      Vec3_t p{u(rng), u(rng), 0};
      if (k % 2 == 1) {
        const double r = band(rng), a = angle(rng);
        p = {r * std::cos(a), r * std::sin(a), 0};
      }
      double d = 0;
      TraceNearestPointXY(&p, t.get(), nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (d < kBoundaryMargin) continue;
      int32_t state = -5;
      ASSERT_EQ(TraceContainsPoint(&p, t.get(), &state), ERR_OK);
      EXPECT_EQ(state, ClipperLib::PointInPolygon(ClipperPoint(p.x, p.y), path)) << p.x << " " << p.y;
      ++judged;
      inside += state == TRACE_NEST_INSIDE;
    }
    EXPECT_GT(judged, 200);
    EXPECT_GT(inside, 50);
    EXPECT_GT(judged - inside, 50);
  }
}

// Containment with the box handed in gives the state of the walk that boxes
// the trace itself, on stars with arcs, fine teeth and spiky stars raised off
// z = 0 (the box handed in is the XY box a nest keeps, z zeroed), for points
// anywhere, on vertices, on segment midpoints and far outside; away from the
// boundary both agree with Clipper.
TEST(TraceMeasureProperties, ContainmentInAKnownBoxAgreesWithTheWalk) {
  std::mt19937 rng(1604);
  std::uniform_real_distribution<double> u(-14, 14), pick(0, 1);
  int judged = 0, inside = 0, onBoundary = 0, clipperJudged = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    TraceHandle t(round % 3 == 0   ? RandomPolygon(rng)
                  : round % 3 == 1 ? ToothedStarTrace(4 + round * 7, 0.5)
                                   : SpikyStar(5 + round * 11, rng));
    TraceSetZ(round % 2 == 0 ? 0.0 : 3.5, t.get());
    Box_t box{};
    TraceBox(t.get(), &box);
    Box_t flat = box;
    flat.min[2] = 0.0;
    flat.max[2] = 0.0;
    const ClipperLib::Path path = ToClipper(t.get());
    std::vector<Vec3_t> vertices;
    RingNode_t* n = t.get()->nodes;
    do {
      vertices.push_back(TraceVertexPos(TraceNodeVertex(n)));
      n = RingNodeNext(n);
    } while (n != t.get()->nodes);
    for (int k = 0; k < 120; ++k) {
      Vec3_t p{u(rng), u(rng), 0};
      if (k % 4 == 1) {
        p = vertices[static_cast<size_t>(pick(rng) * static_cast<double>(vertices.size() - 1))];
      } else if (k % 4 == 2) {
        const size_t i = static_cast<size_t>(pick(rng) * static_cast<double>(vertices.size() - 2));
        p = {(vertices[i].x + vertices[i + 1].x) / 2, (vertices[i].y + vertices[i + 1].y) / 2, vertices[i].z};
      } else if (k % 16 == 3) {
        p = {box.max[0] + 50 * pick(rng), box.min[1] - 50 * pick(rng), 0};
      }
      int32_t want = -5, got = -6, gotFlat = -7;
      ASSERT_EQ(TraceContainsPoint(&p, t.get(), &want), ERR_OK);
      ASSERT_EQ(TraceContainsPointInBox(&p, t.get(), &box, &got), ERR_OK);
      ASSERT_EQ(TraceContainsPointInBox(&p, t.get(), &flat, &gotFlat), ERR_OK);
      EXPECT_EQ(got, want) << p.x << " " << p.y;
      EXPECT_EQ(gotFlat, want) << p.x << " " << p.y;
      ++judged;
      inside += want == TRACE_NEST_INSIDE;
      onBoundary += want == TRACE_NEST_ON_BOUNDARY;
      double d = 0;
      TraceNearestPointXY(&p, t.get(), nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (d < kBoundaryMargin) continue;
      EXPECT_EQ(gotFlat, ClipperLib::PointInPolygon(ClipperPoint(p.x, p.y), path)) << p.x << " " << p.y;
      ++clipperJudged;
    }
  }
  int32_t state = 0;
  const Box_t any{};
  EXPECT_EQ(TraceContainsPointInBox(nullptr, nullptr, &any, &state), ERR_EMPTY);
  TraceHandle square(ToothedStarTrace(4, 0.5));
  const Vec3_t origin{0, 0, 0};
  EXPECT_EQ(TraceContainsPointInBox(&origin, square.get(), nullptr, &state), ERR_BAD_ARG);
  // Every answer occurs often enough to matter.
  EXPECT_GT(inside, 800);
  EXPECT_GT(judged - inside - onBoundary, 800);
  EXPECT_GT(onBoundary, 800);
  EXPECT_GT(clipperJudged, 2000);
}

TEST(TraceMeasureProperties, MovingTheStartKeepsLengthAndBox) {
  std::mt19937 rng(1603);
  std::uniform_real_distribution<double> u(-12, 12);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    TraceHandle t(RandomPolygon(rng));
    double before = 0, after = 0;
    Box_t b0, b1;
    TraceLength(t.get(), &before);
    TraceBox(t.get(), &b0);
    const int arcs = TraceArcSegmentCount(t.get());
    const Vec3_t q{u(rng), u(rng), 0};
    ASSERT_EQ(TraceSetStartNearest(0, &q, t.get()), ERR_OK);
    EXPECT_TRUE(TraceIsClosed(t.get()));
    TraceLength(t.get(), &after);
    TraceBox(t.get(), &b1);
    EXPECT_NEAR(after, before, 1e-9);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(b1.min[i], b0.min[i], 1e-9);
      EXPECT_NEAR(b1.max[i], b0.max[i], 1e-9);
    }
    // The start is the nearest point of q, and an arc split there becomes two.
    double d = 0;
    Vec3_t nearest{};
    TraceNearestPointXY(&q, t.get(), &nearest, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    ExpectVec(TraceVertexPos(TraceFirstVertex(t.get())), nearest.x, nearest.y, nearest.z, 1e-9);
    EXPECT_GE(TraceArcSegmentCount(t.get()), arcs);
    EXPECT_LE(TraceArcSegmentCount(t.get()), arcs + 1);
  }
}

}  // namespace

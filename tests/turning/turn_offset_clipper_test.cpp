// The turning offsets judged by Clipper on generated profiles of the kinds
// turning jobs hold. Closed: random stars with arcs and stepped-shaft
// outlines closed on the axes (chamfers, fillets, grooves), offset both ways
// at five distances, against Clipper's round-join offset of the profile
// flattened at the tolerance: the symmetric difference within
// 2 x tolerance x perimeter and the same loop count (Clipper's loops at or
// below the engine's area floor not counted). Open: shaft outlines from the
// face to the axis and L and S shapes, offset to the side TurnOffsetDirection
// picks: every result vertex at the distance from the profile and on that
// side, and the result and the side of Clipper's open-path offset (round
// ends, the caps and the other side left out) within 2 x tolerance of each
// other both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/array.h"
#include "base/tol.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/turned_shaft.h"
#include "trace/traceHandle.h"
#include "trace/tracePolyline.h"
#include "turning/TurnOffset.h"

namespace turn_offset_clipper_test {
namespace {

constexpr double kTol = 2e-3;

struct Pt {
  double x, y;
};
using Run = std::vector<Pt>;

Run Flatten(const Trace_t* t, double chord = kTol) {
  Array_t* pts = nullptr;
  EXPECT_EQ(TracePolylinePoints(chord, t, &pts), ERR_OK);
  Run out;
  for (int i = 0; i < ArrayCount(pts); ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    out.push_back({p.x, p.y});
  }
  ArrayFree(pts);
  return out;
}

// Distance from p to segment ab and the foot's parameter.
double Foot(const Pt& p, const Pt& a, const Pt& b, double* t) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  *t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - *t * dx, p.y - a.y - *t * dy);
}

double RunDistance(const Pt& p, const Run& r) {
  double best = 1e300, t = 0;
  for (size_t i = 0; i + 1 < r.size(); ++i) best = std::min(best, Foot(p, r[i], r[i + 1], &t));
  return best;
}

double Cross(const Pt& a, const Pt& b, const Pt& p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// Where p lies against the open polyline: +1 left of its direction of
// travel, -1 right, 0 undecided (at a corner between the two), 2 beyond an
// end (on a cap).
int SideOf(const Pt& p, const Run& r) {
  double best = 1e300, bestT = 0;
  size_t bestI = 0;
  for (size_t i = 0; i + 1 < r.size(); ++i) {
    double t = 0;
    const double d = Foot(p, r[i], r[i + 1], &t);
    if (d < best - 1e-12) {
      best = d;
      bestT = t;
      bestI = i;
    }
  }
  const double lenEps = 1e-9;
  if ((bestI == 0 && bestT <= lenEps) || (bestI + 2 == r.size() && bestT >= 1 - lenEps)) {
    // The nearest point is an end: a cap unless p lies square to the end segment.
    const Pt& a = r[bestI];
    const Pt& b = r[bestI + 1];
    const Pt& e = bestT <= lenEps ? a : b;
    const double along = ((p.x - e.x) * (b.x - a.x) + (p.y - e.y) * (b.y - a.y)) / std::hypot(b.x - a.x, b.y - a.y);
    if (std::fabs(along) > kTol) return 2;
  }
  if (bestT > 1e-6 && bestT < 1 - 1e-6) return Cross(r[bestI], r[bestI + 1], p) > 0 ? 1 : -1;
  // At a vertex: the sides of both neighbouring segments must agree.
  const size_t v = bestT <= 1e-6 ? bestI : bestI + 1;
  const double c0 = v > 0 ? Cross(r[v - 1], r[v], p) : 0.0;
  const double c1 = v + 1 < r.size() ? Cross(r[v], r[v + 1], p) : 0.0;
  const double eps = 1e-9;
  if (c0 >= -eps && c1 >= -eps) return 1;
  if (c0 <= eps && c1 <= eps) return -1;
  return 0;
}

double PathsPerimeter(const ClipperLib::Paths& paths) {
  double sum = 0;
  for (const auto& p : paths) {
    for (size_t i = 0; i < p.size(); ++i) {
      const auto& a = p[i];
      const auto& b = p[(i + 1) % p.size()];
      sum += std::hypot(double(b.X - a.X), double(b.Y - a.Y)) / kClipperScale;
    }
  }
  return sum;
}

// The engine's area floor: 10 x slot 1.
double ZeroAreaFloor() {
  double slot1 = 0.0;
  TolGet(TOL_SLOT_LENGTH, &slot1);
  return 10.0 * slot1;
}

// ---- Closed profiles --------------------------------------------------------------

void JudgeClosed(const Trace_t* profile, int32_t orientation, const char* what, int round) {
  const double floorArea = std::max(kTol * kTol, ZeroAreaFloor());
  const ClipperLib::Path source = ClipperPathOf(kTol, profile);
  for (const double d : {0.3, 0.9, 1.7, 2.6, 4.0}) {
    for (const int32_t keep : {0, 1}) {
      SCOPED_TRACE(testing::Message() << what << " round " << round << " distance " << d << " keep " << keep);
      OwnedTraceList out;
      ASSERT_EQ(TurnOffsetClosed(keep, 0, d, 0.0, nullptr, kTol, nullptr, profile, &out.l), ERR_OK);
      // keep 1 offsets to the left: outwards of a clockwise profile.
      const bool outwards = (keep == 1) == (orientation == -1);
      ClipperLib::ClipperOffset co(2.0, kTol * kClipperScale);
      co.AddPath(source, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
      ClipperLib::Paths want;
      co.Execute(want, (outwards ? d : -d) * kClipperScale);
      int wantLoops = 0;
      for (const auto& p : want) {
        if (std::fabs(ClipperLib::Area(p)) / (kClipperScale * kClipperScale) > floorArea) ++wantLoops;
      }
      ClipperLib::Paths got;
      int gotLoops = 0;
      if (out.l != nullptr) {
        const TraceListNode_t* n = out.l;
        do {
          got.push_back(ClipperPathOf(kTol, n->trace));
          ++gotLoops;
          n = TraceListNext(n);
        } while (n != out.l);
      }
      EXPECT_EQ(gotLoops, wantLoops);
      const double perimeter = std::max(PathsPerimeter(want), PathsPerimeter(got));
      EXPECT_LE(ClipperXorArea(got, want), 2 * kTol * perimeter);
    }
  }
}

TEST(TurnOffsetClipper, RandomStarsWithArcs) {
  std::mt19937 rng(11020);
  const int rounds = testsupport::JudgeCases(24, 4);
  for (int round = 0; round < rounds; ++round) {
    TraceOwner star(RandomStarTrace(rng, RandomStarShape{}));
    JudgeClosed(star.trace, 1, "star", round);
  }
}

TEST(TurnOffsetClipper, SteppedShaftOutlinesClosedOnTheAxes) {
  std::mt19937 rng(11021);
  const int rounds = testsupport::JudgeCases(24, 4);
  for (int round = 0; round < rounds; ++round) {
    std::vector<TraceVertex_t> vs = ShaftOutline(rng);
    vs.insert(vs.begin(), ShaftVertex(0, 0));
    vs.push_back(ShaftVertex(0, 0));
    TraceOwner shaft(TraceFromVertices(vs));
    JudgeClosed(shaft.trace, -1, "shaft", round);
  }
}

// ---- Open profiles ----------------------------------------------------------------

void JudgeOpen(const Trace_t* profile, const char* what, int round) {
  const Run flat = Flatten(profile);
  int32_t flag = 0;
  ASSERT_EQ(TurnOffsetDirection(profile, &flag), ERR_OK);
  const int side = flag == 1 ? 1 : -1;
  // Clipper offsets the profile flattened finer: at a cusp, the first chord
  // of an arc flattened at the tolerance turns the tip by a few degrees and
  // moves Clipper's round end by the tolerance on top of its own.
  ClipperLib::Path open;
  for (const Pt& p : Flatten(profile, kTol / 4)) open.push_back(ClipperPoint(p.x, p.y));
  for (const double d : {0.4, 1.1, 2.3}) {
    SCOPED_TRACE(testing::Message() << what << " round " << round << " distance " << d);
    OwnedTraceList out;
    ASSERT_EQ(TurnOffsetClosed(flag, 0, d, 0.0, nullptr, kTol, nullptr, profile, &out.l), ERR_OK);
    ASSERT_NE(out.l, nullptr);
    std::vector<Run> got;
    const TraceListNode_t* n = out.l;
    do {
      EXPECT_FALSE(TraceIsClosedXY(n->trace));
      got.push_back(Flatten(n->trace));
      n = TraceListNext(n);
    } while (n != out.l);
    ClipperLib::ClipperOffset co(2.0, kTol * kClipperScale);
    co.AddPath(open, ClipperLib::jtRound, ClipperLib::etOpenRound);
    ClipperLib::Paths want;
    co.Execute(want, d * kClipperScale);
    std::vector<Run> wantRuns;
    for (const auto& p : want) {
      Run r;
      for (const auto& q : p) r.push_back({q.X / kClipperScale, q.Y / kClipperScale});
      if (!r.empty()) r.push_back(r.front());
      wantRuns.push_back(r);
    }
    auto distanceToAll = [](const Pt& p, const std::vector<Run>& runs) {
      double best = 1e300;
      for (const Run& r : runs) best = std::min(best, RunDistance(p, r));
      return best;
    };
    for (const Run& r : got) {
      for (const Pt& p : r) {
        EXPECT_NEAR(RunDistance(p, flat), d, kTol) << p.x << " " << p.y;
        const int s = SideOf(p, flat);
        EXPECT_TRUE(s == side || s == 0) << p.x << " " << p.y << " side " << s;
        EXPECT_LE(distanceToAll(p, wantRuns), 2 * kTol) << p.x << " " << p.y;
      }
    }
    // Clipper's boundary on the chosen side, caps left out, lies on the result.
    int judged = 0;
    for (const Run& r : wantRuns) {
      for (const Pt& p : r) {
        if (std::fabs(RunDistance(p, flat) - d) > kTol || SideOf(p, flat) != side) continue;
        ++judged;
        EXPECT_LE(distanceToAll(p, got), 2 * kTol) << p.x << " " << p.y;
      }
    }
    EXPECT_GT(judged, 0);
  }
}

TEST(TurnOffsetClipper, OpenShaftOutlinesFromTheFaceToTheAxis) {
  std::mt19937 rng(11022);
  const int rounds = testsupport::JudgeCases(24, 4);
  for (int round = 0; round < rounds; ++round) {
    TraceOwner shaft(TraceFromVertices(ShaftOutline(rng)));
    JudgeOpen(shaft.trace, "shaft", round);
  }
}

TEST(TurnOffsetClipper, OpenLAndSShapes) {
  const std::vector<std::vector<TraceVertex_t>> shapes{
      {ShaftVertex(0, 5), ShaftVertex(10, 5), ShaftVertex(10, 0)},
      {ShaftVertex(10, 0), ShaftVertex(10, 5), ShaftVertex(0, 5)},
      {ShaftVertex(0, 8), ShaftVertex(6, 8), ShaftVertex(6, 4), ShaftVertex(12, 4), ShaftVertex(12, 0)},
      {ShaftVertex(0, 8), ShaftVertex(6, 8), ShaftVertex(6 + std::sqrt(2.0), 6 + std::sqrt(2.0), TRACE_VF_ARC), ShaftVertex(8, 6), ShaftVertex(8, 3), ShaftVertex(12, 3), ShaftVertex(12, 0)},
      // A cusp: the line runs on to (10, 8) and the arc turns straight back.
      {ShaftVertex(0, 8), ShaftVertex(10, 8), ShaftVertex(8, 6, TRACE_VF_ARC), ShaftVertex(10, 4), ShaftVertex(14, 4), ShaftVertex(14, 0)},
      // A cusp between two lines: the profile doubles back at (10, 8).
      {ShaftVertex(0, 8), ShaftVertex(10, 8), ShaftVertex(4, 7), ShaftVertex(4, 0)},
  };
  for (size_t i = 0; i < shapes.size(); ++i) {
    TraceOwner shape(TraceFromVertices(shapes[i]));
    JudgeOpen(shape.trace, "shape", static_cast<int>(i));
  }
}

}  // namespace
}  // namespace turn_offset_clipper_test

// The closed machining boundary trace judged by Clipper: star polygons with
// arcs cut at corner vertices into open parts of random kinds, shuffled and
// partly reversed, join back into one closed trace with the polygon's area,
// lying on the polygon, and (with marks) with every vertex carrying its
// part's class and every wall-to-open joint the joint flags.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "base/ring.h"
#include "features/MachFeatureBoundary.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "trace/trace.h"

namespace {

constexpr double kChord = 1e-3;

std::vector<TraceVertex_t> VerticesOf(const Trace_t* t) {
  std::vector<TraceVertex_t> out;
  const RingNode_t* n = t->nodes;
  do {
    out.push_back(*TraceNodeVertex(n));
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

double SegmentDistance(double px, double py, const TraceVertex_t& a, const TraceVertex_t& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// One generated case: the star's vertices (closed, last = first), the cut
// vertex indices, and per part its kind.
struct CutStar {
  std::vector<TraceVertex_t> vertices;
  std::vector<int> cuts;
  std::vector<int32_t> kinds;
};

TEST(FeatureBoundaryJudge, CutStarsJoinBackIntoTheirPolygon) {
  const int cases = testsupport::JudgeCases(160);
  std::mt19937 rng(2718);
  RandomStarShape shape;
  shape.minCorners = 3;
  shape.maxCorners = 48;
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    Trace_t* star = RandomStarTrace(rng, shape);
    CutStar cs;
    cs.vertices = VerticesOf(star);
    const ClipperLib::Path sourcePath = ClipperPathOf(kChord, star);
    RingDestroy(&star);
    const int n = static_cast<int>(cs.vertices.size()) - 1;  // the last repeats the first
    std::vector<int> corners;
    for (int i = 0; i < n; ++i) {
      if ((cs.vertices[i].flags & TRACE_VF_ARC) == 0) corners.push_back(i);
    }
    const int maxParts = std::min<int>(40, static_cast<int>(corners.size()));
    const int parts = std::uniform_int_distribution<int>(2, std::max(2, maxParts))(rng);
    std::shuffle(corners.begin(), corners.end(), rng);
    cs.cuts.assign(corners.begin(), corners.begin() + std::min<int>(parts, static_cast<int>(corners.size())));
    std::sort(cs.cuts.begin(), cs.cuts.end());
    const int k = static_cast<int>(cs.cuts.size());
    std::uniform_int_distribution<int32_t> kind(1, 4);
    std::bernoulli_distribution flip(0.4);

    // The parts in polygon order, then shuffled and partly reversed.
    std::vector<MachFeatureBoundaryPart*> made;
    std::map<std::pair<long long, long long>, int> owner;  // source vertex -> its part (inner vertices)
    const auto key = [](double x, double y) {
      return std::make_pair(std::llround(x * 1e9), std::llround(y * 1e9));
    };
    for (int p = 0; p < k; ++p) {
      const int from = cs.cuts[p];
      const int to = p + 1 < k ? cs.cuts[p + 1] : cs.cuts[0] + n;
      Trace_t* t = nullptr;
      ASSERT_EQ(TraceCreate(&t), ERR_OK);
      for (int i = from; i <= to; ++i) {
        TraceVertex_t v = cs.vertices[i % n];
        ASSERT_EQ(TraceAddVertex(t, &v), ERR_OK);
        if (i != from && i != to) owner[key(v.x, v.y)] = p;
      }
      cs.kinds.push_back(kind(rng));
      if (flip(rng)) RingReverse(t);
      made.push_back(new MachFeatureBoundaryPart{t, cs.kinds.back()});
    }
    std::vector<int> order(k);
    for (int p = 0; p < k; ++p) order[p] = p;
    std::shuffle(order.begin(), order.end(), rng);

    for (bool mark : {false, true}) {
      SCOPED_TRACE(mark ? "marked" : "unmarked");
      CPocketFeatureBoundary boundary;
      for (int p : order) {
        Trace_t* copy = nullptr;
        ASSERT_EQ(TraceCopy(made[p]->trace, &copy), ERR_OK);
        boundary.AddPart(new MachFeatureBoundaryPart{copy, made[p]->kind});
      }
      Trace_t* out = nullptr;
      ASSERT_EQ(boundary.BuildBoundaryTrace(nullptr, &out, mark), ERR_OK);
      ASSERT_NE(out, nullptr);
      EXPECT_NE(TraceIsClosed(out), 0);
      const ClipperLib::Path outPath = ClipperPathOf(kChord, out);
      const double scale2 = kClipperScale * kClipperScale;
      const double want = std::fabs(ClipperLib::Area(sourcePath)) / scale2;
      const double got = std::fabs(ClipperLib::Area(outPath)) / scale2;
      EXPECT_NEAR(got, want, 2 * kChord * ClipperPathPerimeter(sourcePath));

      // Every vertex on the polygon: one of its vertices, or on one of its
      // straight segments (a wall's midpoint).
      const std::vector<TraceVertex_t> result = VerticesOf(out);
      RingDestroy(&out);
      int jointExceptions = 0;
      for (const TraceVertex_t& v : result) {
        double nearest = 1e300;
        bool isSourceVertex = false;
        for (int i = 0; i < n; ++i) {
          const TraceVertex_t& a = cs.vertices[i];
          if (std::hypot(v.x - a.x, v.y - a.y) < 1e-9) isSourceVertex = true;
          const TraceVertex_t& b = cs.vertices[i + 1];
          if ((b.flags & TRACE_VF_ARC) == 0 && (a.flags & TRACE_VF_ARC) == 0) {
            nearest = std::min(nearest, SegmentDistance(v.x, v.y, a, b));
          }
        }
        EXPECT_TRUE(isSourceVertex || nearest < 1e-9) << v.x << " " << v.y;
        if (!mark) continue;
        const int32_t kindBits = v.flags & kTraceVertexKindMask;
        const auto inner = owner.find(key(v.x, v.y));
        if (inner != owner.end()) {
          const int cls = boundary.ClassifyPart(made[inner->second]);
          EXPECT_EQ(kindBits, cls == 1 ? TRACE_VF_KIND1 : TRACE_VF_KIND2) << v.x << " " << v.y;
          continue;
        }
        if (!isSourceVertex) {
          EXPECT_EQ(kindBits, TRACE_VF_KIND1);  // a wall's midpoint
          continue;
        }
        // A cut corner: the parts ending and starting there.
        const int at = static_cast<int>(std::find_if(cs.cuts.begin(), cs.cuts.end(), [&](int i) {
                                          return std::hypot(cs.vertices[i].x - v.x, cs.vertices[i].y - v.y) < 1e-9;
                                        }) -
                                        cs.cuts.begin());
        ASSERT_LT(at, k);
        const int before = boundary.ClassifyPart(made[(at + k - 1) % k]);
        const int after = boundary.ClassifyPart(made[at]);
        const int32_t expected = before != after ? (TRACE_VF_BREAK | TRACE_VF_KIND2)
                                                 : (before == 1 ? TRACE_VF_KIND1 : TRACE_VF_KIND2);
        if (kindBits != expected) ++jointExceptions;
      }
      // Only the joint where the trace was closed made no join.
      if (mark) {
        EXPECT_LE(jointExceptions, 2);  // its two copies, start and end
        // Each straight wall part has its midpoint among the vertices.
        for (int p = 0; p < k; ++p) {
          const Trace_t* t = made[p]->trace;
          if (RingCount(t) != 2 || boundary.ClassifyPart(made[p]) != 1) continue;
          const TraceVertex_t a = *TraceFirstVertex(t);
          const TraceVertex_t b = *TraceLastVertex(t);
          const double mx = 0.5 * (a.x + b.x);
          const double my = 0.5 * (a.y + b.y);
          EXPECT_TRUE(std::any_of(result.begin(), result.end(), [&](const TraceVertex_t& v) {
            return std::hypot(v.x - mx, v.y - my) < 1e-9;
          })) << p;
        }
      }
    }
    for (MachFeatureBoundaryPart* part : made) {
      RingDestroy(&part->trace);
      delete part;
    }
  }
}

}  // namespace

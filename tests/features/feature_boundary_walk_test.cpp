// The joining walk of the 2D boundaries against a reference written from its
// rule in the plainest way (every later trace measured for each trace), on
// random open traces whose ends fall on a coarse grid, so that ends coincide,
// distances tie and joins happen at both ends, with closed traces and points
// among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/vec.h"
#include "features/MachFeatureBoundary.h"
#include "tests/support/judge_depth.h"
#include "trace/trace.h"

namespace {

using WalkTrace = std::vector<Vec3_t>;

double WalkDistance(const Vec3_t& a, const Vec3_t& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Closed traces and single points have coinciding ends and take no part in joins. front() and
// back() need a trace with at least one point.
bool WalkPassedOver(const WalkTrace& t) { return WalkDistance(t.front(), t.back()) <= 1e-6; }

// The four pairings in order (A end-B start, A end-B end, A start-B start,
// A start-B end); ties keep the earlier one.
void WalkNearest(const WalkTrace& a, const WalkTrace& b, int* pairing, double* d) {
  // The index into this array is the pairing number that ReferenceWalk switches on: 0 and 1 join
  // at the end of a, 2 and 3 at its start.
  const double ds[4] = {WalkDistance(a.back(), b.front()), WalkDistance(a.back(), b.back()),
                        WalkDistance(a.front(), b.front()), WalkDistance(a.front(), b.back())};
  *pairing = -1;
  *d = 1e300;
  for (int k = 0; k < 4; ++k) {
    if (ds[k] < *d) {
      *d = ds[k];
      *pairing = k;
    }
  }
}

// piece appended to target without its first point
WalkTrace WalkAppend(WalkTrace target, const WalkTrace& piece) {
  // The first point is dropped even when the two ends lie apart, so the target's last point stands
  // for the joint: 3 points and 4 points give 6.
  target.insert(target.end(), piece.begin() + 1, piece.end());
  return target;
}

// A trace keeps taking its nearest later neighbour until none lies within the gap; then the walk
// moves on. Every join removes one trace, so the loop ends.
void ReferenceWalk(std::vector<WalkTrace>* list, double gap) {
  std::vector<WalkTrace>& t = *list;
  size_t i = 0;
  while (t.size() > 1 && i + 1 < t.size()) {
    if (WalkPassedOver(t[i])) {
      ++i;
      continue;
    }
    double best = 1e21;
    size_t bj = 0;
    int bp = -1;
    for (size_t j = i + 1; j < t.size(); ++j) {
      if (WalkPassedOver(t[j])) continue;
      int p = -1;
      double d = 0;
      WalkNearest(t[i], t[j], &p, &d);
      // Strictly less, so of equally near traces the earlier one wins.
      if (d < best) {
        best = d;
        bj = j;
        bp = p;
      }
    }
    // bp is still -1 when every later trace was passed over. A distance equal to the gap is no
    // join.
    if (bp < 0 || !(best < gap)) {
      ++i;
      continue;
    }
    // Copied before t[i] is overwritten and the erase shifts the list; bj is greater than i, so i
    // stays valid.
    WalkTrace b = t[bj];
    WalkTrace rb(b.rbegin(), b.rend());
    switch (bp) {
      case 0: t[i] = WalkAppend(t[i], b); break;
      case 1: t[i] = WalkAppend(t[i], rb); break;
      case 2: t[i] = WalkAppend(rb, t[i]); break;
      default: t[i] = WalkAppend(b, t[i]); break;
    }
    t.erase(t.begin() + static_cast<std::ptrdiff_t>(bj));
    // A join at the start sends the walk back to the first trace, so earlier ones are tried again;
    // after a join at the end it stays at i.
    if (bp >= 2) i = 0;
  }
}

TEST(FeatureBoundaryWalk, JoinsAsTheReferenceWalkDoes) {
  std::mt19937 rng(4711);
  const int cases = testsupport::JudgeCases(400);
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    const int count = std::uniform_int_distribution<int>(1, 60)(rng);
    const int grid = std::uniform_int_distribution<int>(2, 8)(rng);
    std::uniform_int_distribution<int> cell(0, grid);
    std::uniform_int_distribution<int> inner(1, 3);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    std::bernoulli_distribution closed(0.05);
    // Grid distances run 0, 1, 1.414, 2: below 1 only coinciding ends join, at 1.2 direct
    // neighbours do too, and above 1.414 diagonal ones as well.
    const double gap = std::uniform_real_distribution<double>(0.3, 1.6)(rng);
    std::vector<WalkTrace> reference;
    TraceListNode_t* list = nullptr;
    for (int k = 0; k < count; ++k) {
      WalkTrace w;
      const Vec3_t start{static_cast<double>(cell(rng)), static_cast<double>(cell(rng)), 0};
      w.push_back(start);
      const int m = inner(rng);
      for (int q = 0; q < m; ++q) w.push_back({cell(rng) + 0.5 + jitter(rng), cell(rng) + 0.5 + jitter(rng), 0});
      w.push_back(closed(rng) ? start : Vec3_t{static_cast<double>(cell(rng)), static_cast<double>(cell(rng)), 0});
      reference.push_back(w);
      Trace_t* t = nullptr;
      ASSERT_EQ(TraceCreate(&t), ERR_OK);
      for (const Vec3_t& p : w) {
        TraceVertex_t v{};
        v.x = p.x;
        v.y = p.y;
        ASSERT_EQ(TraceAddVertex(t, &v), ERR_OK);
      }
      ASSERT_EQ(TraceListAppend(t, &list), ERR_OK);
    }
    ReferenceWalk(&reference, gap);
    ASSERT_EQ(C2DMachFeatureBoundary::JoinPartsByNearestEnds(&list, gap), ERR_OK);
    std::vector<WalkTrace> got;
    const TraceListNode_t* n = list;
    do {
      WalkTrace w;
      const RingNode_t* r = n->trace->nodes;
      do {
        const TraceVertex_t* v = TraceNodeVertex(r);
        w.push_back({v->x, v->y, v->z});
        r = RingNodeNext(r);
      } while (r != n->trace->nodes);
      got.push_back(w);
      n = TraceListNext(n);
    } while (n != list);
    TraceFreeList(&list);
    ASSERT_EQ(got.size(), reference.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), reference[i].size()) << i;
      for (size_t k = 0; k < got[i].size(); ++k) {
        // Joining moves points without computing new ones, so exact equality is asked for.
        EXPECT_EQ(got[i][k].x, reference[i][k].x) << i << " " << k;
        EXPECT_EQ(got[i][k].y, reference[i][k].y) << i << " " << k;
      }
    }
  }
}

}  // namespace

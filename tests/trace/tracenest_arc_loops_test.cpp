// Nest building over many loops with arcs, where each boundary is tested
// against many points: the nest against the nesting the loops are generated
// with. Groups of star loops with arc tips, each group's loops shrunk into
// one another about one centre and turned, the groups side by side, handed
// to the build in a shuffled order.
#include "trace/tracenest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "tests/trace/trace_test_util.h"

namespace {

constexpr double kPi = 3.141592653589793;

// A closed star about c: `tips` tips at radius 10 s joined by arcs bulging
// out, valleys at radius 6 s, turned by `turn`.
Trace_t* ArcStar(double cx, double cy, double s, int tips, double turn) {
  std::vector<TestVertex> vs;
  const double r0 = 6 * s, r1 = 10 * s, h = 0.3 * kPi / tips;
  for (int k = 0; k < tips; ++k) {
    const double a = turn + 2 * kPi * k / tips;
    vs.push_back({cx + r0 * std::cos(a - kPi / tips), cy + r0 * std::sin(a - kPi / tips), 0});
    vs.push_back({cx + r1 * std::cos(a - h), cy + r1 * std::sin(a - h), 0});
    const double chord = 2 * r1 * std::sin(h);
    vs.push_back({cx + (r1 * std::cos(h) + 0.3 * chord) * std::cos(a), cy + (r1 * std::cos(h) + 0.3 * chord) * std::sin(a),
                  0, TRACE_VF_ARC});
    vs.push_back({cx + r1 * std::cos(a + h), cy + r1 * std::sin(a + h), 0});
  }
  vs.push_back(vs.front());
  return MakeTrace(vs);
}

// Each node's parent boundary (null at the top), walking the nest.
void Parents(const TraceNestNode_t* ring, const Trace_t* parent, std::map<const Trace_t*, const Trace_t*>* out) {
  if (ring == nullptr) return;
  const TraceNestNode_t* n = ring;
  do {
    (*out)[n->boundary] = parent;
    Parents(n->children, n->boundary, out);
    n = TraceNestNext(n);
  } while (n != ring);
}

TEST(TraceNestArcLoops, NestedArcStarsNestAsGenerated) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> turn(0.0, 2 * kPi);
  for (int tips : {5, 9, 24}) {
    for (bool mixed : {false, true}) {
      SCOPED_TRACE(tips);
      std::vector<Trace_t*> traces;
      std::map<const Trace_t*, const Trace_t*> want;
      for (int g = 0; g < 6; ++g) {
        const double cx = 25.0 * (g % 3), cy = 25.0 * (g / 3);
        const Trace_t* outer = nullptr;
        double s = 1.0;
        for (int level = 0; level < 4; ++level) {
          Trace_t* t = ArcStar(cx, cy, s, tips, turn(rng));
          want[t] = outer;
          traces.push_back(t);
          outer = t;
          // The next star's tips stay inside this one's valleys.
          s *= 0.4;
        }
      }
      std::shuffle(traces.begin(), traces.end(), rng);
      TraceListNode_t* list = nullptr;
      for (Trace_t* t : traces) ASSERT_EQ(TraceListAppend(t, &list), ERR_OK);
      TraceNestNode_t* ring = nullptr;
      ASSERT_EQ(TraceNestFromList(list, &ring), ERR_OK);
      BsListNode_t* h = list;
      BsListFreeAll(&h);
      ASSERT_EQ(mixed ? TraceNestBuildMixed(&ring) : TraceNestBuild(&ring), ERR_OK);
      std::map<const Trace_t*, const Trace_t*> got;
      Parents(ring, nullptr, &got);
      EXPECT_EQ(got.size(), want.size());
      int wrong = 0;
      for (const auto& [t, parent] : want) {
        const auto it = got.find(t);
        wrong += it == got.end() || it->second != parent;
      }
      EXPECT_EQ(wrong, 0);
      TraceNestFreeWithTraces(&ring);
    }
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/support/judge_depth.h"
#include "trace/internal/traceMeasure.h"
#include "trace/traceMeasure.h"
#include "trace_length_sources.h"
#include "trace_test_util.h"

namespace {

// Everything TraceMidPointBetween hands out, compared bit for bit.
struct MidAnswer {
  ErrorKind rc = ERR_OK;
  Vec3_t point{7, 7, 7};
  Vec3_t tangent{7, 7, 7};
  RingNode_t* node = nullptr;
};

bool SameAnswer(const MidAnswer& a, const MidAnswer& b) {
  return a.rc == b.rc && std::memcmp(&a.point, &b.point, sizeof(Vec3_t)) == 0 &&
         std::memcmp(&a.tangent, &b.tangent, sizeof(Vec3_t)) == 0 && a.node == b.node;
}

// Reusing the lengths summed for the total on the walk to the middle
// changes nothing: from the first node to the last, between random nodes,
// from a node to itself and to its neighbour, with and without a point at
// node A, the point, tangent and node are those of the walk that measures
// every segment again, to the bit.
TEST(TraceMidPointBetween, ReusingTheSummedLengthsGivesTheSameMiddle) {
  int compared = 0, differing = 0;
  const int rounds = testsupport::JudgeCases(12, 3);
  for (int round = 0; round < rounds; ++round) {
    std::mt19937 rng(6703 + round);
    for (const lengthsources::LengthSource& src : lengthsources::LengthSources(91 + round)) {
      TraceHandle t(MakeTrace(src.vertices));
      const int n = RingCount(t.get());
      std::vector<RingNode_t*> nodes;
      for (int i = 0; i < n; ++i) nodes.push_back(RingNodeAt(t.get(), i));
      std::uniform_int_distribution<int> pick(0, n - 1);
      std::vector<std::pair<int, int>> pairs = {{0, n - 1}, {0, 0}, {n - 1, n - 1}};
      if (n > 1) pairs.push_back({0, 1});
      for (int k = 0; k < 30; ++k) {
        int a = pick(rng), b = pick(rng);
        if (a > b) std::swap(a, b);
        pairs.push_back({a, b});
        pairs.push_back({a, std::min(n - 1, a + 1)});
      }
      const Vec3_t given{0.5, -0.25, 2.0};
      for (const auto& [a, b] : pairs) {
        for (const Vec3_t* pointA : {static_cast<const Vec3_t*>(nullptr), &given}) {
          MidAnswer fast, judge;
          fast.rc = TraceMidPointBetween(t.get(), nodes[static_cast<size_t>(a)], pointA,
                                         nodes[static_cast<size_t>(b)], nullptr, &fast.node, &fast.point,
                                         &fast.tangent);
          judge.rc = TraceMidPointBetweenMeasuringTwice(t.get(), nodes[static_cast<size_t>(a)], pointA,
                                                        nodes[static_cast<size_t>(b)], nullptr, &judge.node,
                                                        &judge.point, &judge.tangent);
          ++compared;
          if (!SameAnswer(fast, judge) && ++differing <= 10) {
            ADD_FAILURE() << src.name << " from node " << a << " to " << b << ": (" << fast.point.x << ", "
                          << fast.point.y << ") against (" << judge.point.x << ", " << judge.point.y << ")";
          }
        }
      }
      // The whole trace, as TraceEndTangent's middle asks for it.
      MidAnswer fast, judge;
      fast.rc = TraceEndTangent(2, t.get(), &fast.point, &fast.tangent);
      judge.rc = TraceMidPointBetweenMeasuringTwice(t.get(), t.get()->nodes, nullptr, RingLastNode(t.get()),
                                                    nullptr, &judge.node, &judge.point, &judge.tangent);
      judge.node = nullptr;
      ++compared;
      if (!SameAnswer(fast, judge) && ++differing <= 10) ADD_FAILURE() << src.name << ": the middle of the trace";
    }
  }
  EXPECT_EQ(differing, 0) << "of " << compared << " middles";
  EXPECT_GT(compared, 1000);
}

}  // namespace

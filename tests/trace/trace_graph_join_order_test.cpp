// The default join walk against a plain re-walk of the same graph: the start
// searched afresh over the whole graph for every chain, a closing chain found
// by scanning the chain. Both must give the same chains, in the same order,
// each piece the same way round.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/judge_depth.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/internal/TraceGraphHash.h"
#include "trace/traceGraphJoin.h"
#include "trace/tracegraph.h"

namespace {

constexpr double kTol = 1e-6;

std::vector<TraceGraphEdge_t*> Entries(TraceGraphEdge_t* list) {
  std::vector<TraceGraphEdge_t*> out;
  if (list == nullptr) return out;
  TraceGraphEdge_t* e = list;
  do {
    out.push_back(e);
    e = TraceGraphEdgeNext(e);
  } while (e != list);
  return out;
}

// An open end, then a node with more than two entries, then any node, each
// searched from the graph's first node; outgoing entries before incoming.
TraceGraphEdge_t* ScanStart(TraceGraphNode_t* graph, bool* turn) {
  for (int pass = 0; pass < 3; ++pass) {
    TraceGraphNode_t* n = graph;
    do {
      const std::vector<TraceGraphEdge_t*> out = Entries(n->outgoing), in = Entries(n->incoming);
      const size_t degree = out.size() + in.size();
      if (pass == 0 && degree == 1) {
        TraceGraphEdge_t* e = out.empty() ? in[0] : out[0];
        *turn = out.empty();
        if (e->visited == 0) return e;
      } else if (pass == 2 || (pass == 1 && degree > 2)) {
        for (TraceGraphEdge_t* e : out) {
          *turn = false;
          if (e->visited == 0) return e;
        }
        for (TraceGraphEdge_t* e : in) {
          *turn = true;
          if (e->visited == 0) return e;
        }
      }
      n = TraceGraphNodeNext(n);
    } while (n != graph);
  }
  return nullptr;
}

// The one outgoing entry of the end node, else the other of exactly two
// incoming ones.
TraceGraphEdge_t* ScanNext(TraceGraphEdge_t* current, bool* turn) {
  const std::vector<TraceGraphEdge_t*> out = Entries(current->end->outgoing), in = Entries(current->end->incoming);
  *turn = false;
  if (out.size() == 1 && out[0]->visited == 0) return out[0];
  if (in.size() != 2) return nullptr;
  *turn = true;
  for (TraceGraphEdge_t* e : in) {
    if (e->visited == 0 && e != current) return e;
  }
  return nullptr;
}

// The chains of the list's welded graph as point runs, in walking order;
// without follow every chain stops after its first entry.
std::vector<PointRun> ScanChains(const TraceListNode_t* list, bool follow = true) {
  TraceGraphNode_t* graph = nullptr;
  EXPECT_EQ(TraceGraphBuildHashed(kTol, list, &graph), ERR_OK);
  std::vector<PointRun> chains;
  bool turn = false;
  for (TraceGraphEdge_t* e = ScanStart(graph, &turn); e != nullptr; e = ScanStart(graph, &turn)) {
    std::vector<TraceGraphEdge_t*> chain;
    while (e != nullptr) {
      if (turn) TraceGraphEdgeReverse(e);
      TraceGraphEdgeSetVisited(e, 1);
      chain.push_back(e);
      size_t k = 0;
      while (k < chain.size() && chain[k]->start != e->end) ++k;
      if (k < chain.size()) {
        for (size_t j = 0; j < k; ++j) TraceGraphEdgeSetVisited(chain[j], 0);
        chain.erase(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      }
      e = follow ? ScanNext(e, &turn) : nullptr;
    }
    PointRun run;
    for (const TraceGraphEdge_t* c : chain) {
      PointRun piece = TracePoints(c->trace);
      if (c->reversed != 0) std::reverse(piece.begin(), piece.end());
      run.insert(run.end(), piece.begin(), piece.end());
    }
    chains.push_back(std::move(run));
  }
  TraceGraphFree(&graph);
  return chains;
}

// Pieces between the points of a small grid, so ends meet in threes and
// fours, pieces repeat, run back to where they started (through a point off
// the grid) and form open ends, paths and rings.
void AppendGridPieces(std::mt19937* rng, TraceListNode_t** list) {
  const int side = std::uniform_int_distribution<int>(2, 6)(*rng);
  const int pieces = std::uniform_int_distribution<int>(1, 4 * side * side)(*rng);
  std::uniform_int_distribution<int> at(0, side - 1), kind(0, 9);
  for (int i = 0; i < pieces; ++i) {
    const Vec3_t a{static_cast<double>(at(*rng)), static_cast<double>(at(*rng)), 0};
    Vec3_t b{static_cast<double>(at(*rng)), static_cast<double>(at(*rng)), 0};
    const int k = kind(*rng);
    if (k == 0) b = a;
    if (b.x == a.x && b.y == a.y) {
      AppendPolyline({a, {a.x + 0.3, a.y + 0.2, 0}, a}, list);
    } else if (k < 4) {
      AppendPolyline({a, {0.5 * (a.x + b.x) + 0.1, 0.5 * (a.y + b.y), 0}, b}, list);
    } else {
      AppendPolyline({a, b}, list);
    }
  }
}

TEST(TraceGraphJoinList, ChainsMatchAFreshSearchForEveryChain) {
  const int cases = testsupport::JudgeCases(400);
  for (int c = 0; c < cases; ++c) {
    std::mt19937 rng(static_cast<uint32_t>(c));
    OwnedTraceList list;
    AppendGridPieces(&rng, &list.l);
    const std::vector<PointRun> want = ScanChains(list.l);
    ASSERT_EQ(TraceGraphJoinList(kTol, &list.l), ERR_OK) << "case " << c;
    const std::vector<PointRun> got = ListPoints(list.l);
    ASSERT_EQ(got.size(), want.size()) << "case " << c;
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("case " + std::to_string(c) + " chain " + std::to_string(i));
      ExpectPoints(got[i], want[i], 0.0);
    }
  }
}

// A caller's continuation: the default rule through a function of its own,
// and one that never goes on.
void NextJoinAgain(TraceGraphEdge_t* current, TraceGraphEdge_t** next, int32_t* turn) {
  TraceGraphNextJoin(current, next, turn);
}
void NeverNext(TraceGraphEdge_t*, TraceGraphEdge_t** next, int32_t* turn) {
  *next = nullptr;
  *turn = 0;
}

// The default start keeps its place from chain to chain under a caller's
// continuation too.
TEST(TraceGraphJoinList, ChainsOfACallersContinuationMatchAFreshSearchForEveryChain) {
  const int cases = testsupport::JudgeCases(200);
  for (int c = 0; c < cases; ++c) {
    for (const bool follow : {true, false}) {
      std::mt19937 rng(static_cast<uint32_t>(c));
      OwnedTraceList list;
      AppendGridPieces(&rng, &list.l);
      const std::vector<PointRun> want = ScanChains(list.l, follow);
      ASSERT_EQ(TraceGraphJoinListBuiltBy(TraceGraphBuildHashed, kTol, nullptr, follow ? NextJoinAgain : NeverNext,
                                          &list.l),
                ERR_OK)
          << "case " << c;
      const std::vector<PointRun> got = ListPoints(list.l);
      ASSERT_EQ(got.size(), want.size()) << "case " << c << " follow " << follow;
      for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(c) + " follow " + std::to_string(follow) + " chain " + std::to_string(i));
        ExpectPoints(got[i], want[i], 0.0);
      }
    }
  }
}

// A tail into a ring: the chain from the open end closes on the ring and
// hands the tail back, which is then walked on its own after the ring.
TEST(TraceGraphJoinList, TailHandedBackByARingIsWalkedAfterIt) {
  OwnedTraceList list;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  AppendPolyline({{1, 0, 0}, {2, 0, 0}}, &list.l);
  AppendPolyline({{2, 0, 0}, {2, 1, 0}}, &list.l);
  AppendPolyline({{2, 1, 0}, {1, 0, 0}}, &list.l);
  ASSERT_EQ(TraceGraphJoinList(kTol, &list.l), ERR_OK);
  const auto traces = ListPoints(list.l);
  ASSERT_EQ(traces.size(), 2u);
  ExpectPoints(traces[0], {{1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 1, 0}, {1, 0, 0}});
  ExpectPoints(traces[1], {{0, 0, 0}, {1, 0, 0}});
}

}  // namespace

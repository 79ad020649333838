#include "trace/traceGraphJoin.h"

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "trace/internal/TraceGraphHash.h"
#include "trace/traceFilters.h"
#include "trace/traceListUtil.h"

namespace {

const char kSrc[] = "src/traceGraphJoin";

// The chain array grows by this many entries.
constexpr int32_t kChainGrow = 10;

TraceGraphEdge_t* FirstUnvisited(TraceGraphEdge_t* list) {
  if (list == nullptr) return nullptr;
  TraceGraphEdge_t* e = list;
  do {
    if (e->visited == 0) return e;
    e = TraceGraphEdgeNext(e);
  } while (e != list);
  return nullptr;
}

int CountTraces(const TraceListNode_t* list) {
  return list == nullptr ? 0 : BsListCount(list);
}

// Frees the nodes of a list whose traces have gone elsewhere.
void FreeNodesOnly(TraceListNode_t** list) {
  if (*list == nullptr) return;
  TraceListNode_t* n = *list;
  do {
    n->trace = nullptr;
    n = TraceListNext(n);
  } while (n != *list);
  TraceFreeList(list);
}

// Every entry of the graph, node by node, outgoing before incoming.
template <typename Fn>
void ForEachGraphEntry(TraceGraphNode_t* graph, Fn fn) {
  if (graph == nullptr) return;
  TraceGraphNode_t* n = graph;
  do {
    for (TraceGraphEdge_t* list : {n->outgoing, n->incoming}) {
      if (list == nullptr) continue;
      TraceGraphEdge_t* e = list;
      do {
        fn(e);
        e = TraceGraphEdgeNext(e);
      } while (e != list);
    }
    n = TraceGraphNodeNext(n);
  } while (n != graph);
}

// Every trace the graph still holds, in graph order, once.
template <typename Fn>
void ForEachGraphTrace(TraceGraphNode_t* graph, Fn fn) {
  std::unordered_set<const Trace_t*> seen;
  ForEachGraphEntry(graph, [&](TraceGraphEdge_t* e) {
    if (e->trace != nullptr && seen.insert(e->trace).second) fn(e->trace);
  });
}

// Takes every trace the graph still holds out of it.
void ClearGraphTraces(TraceGraphNode_t* graph) {
  ForEachGraphEntry(graph, [](TraceGraphEdge_t* e) { e->trace = nullptr; });
}

// The nodes the current chain has started from, each with the index of its
// entry in the chain: a chain runs on until it comes back to one of them, so
// each node is there once. Looked up instead of rescanning the chain.
using ChainStarts = std::unordered_map<const TraceGraphNode_t*, int>;

// Takes e and, when the chain comes back to a node it passed, closes it
// there: 1 when the chain is complete. The entries before that node are
// handed back (unvisited).
int TakeEntry(TraceGraphEdge_t* e, ArrayPtr_t* chain, ChainStarts* starts, ErrorKind* rc) {
  TraceGraphEdgeSetVisited(e, 1);
  *rc = ArrayPtrAdd(e, chain);
  if (*rc != ERR_OK) return 1;
  starts->emplace(e->start, chain->count - 1);
  const auto found = starts->find(e->end);
  if (found == starts->end()) return 0;
  const int k = found->second;
  for (int j = 0; j < k; ++j) TraceGraphEdgeSetVisited(static_cast<TraceGraphEdge_t*>(chain->items[j]), 0);
  if (k > 0) ArrayPtrRemoveFirst(chain, k - 1);
  starts->clear();
  return 1;
}

// The chain's traces joined into one new node of *out; the entries give
// their traces up.
ErrorKind EmitChain(ArrayPtr_t* chain, TraceListNode_t** out) {
  if (chain->count == 0) return ERR_OK;
  Trace_t* joined = nullptr;
  ErrorKind rc = ERR_OK;
  for (int k = 0; k < chain->count; ++k) {
    auto* e = static_cast<TraceGraphEdge_t*>(chain->items[k]);
    Trace_t* t = e->trace;
    e->trace = nullptr;
    e->twin->trace = nullptr;
    if (t == nullptr) continue;
    if (e->reversed != 0) RingReverse(t);
    if (rc == ERR_OK) rc = RingMoveAll(&t, &joined);
    // A trace that could not be joined still goes out, as a node of its own.
    if (rc != ERR_OK && t != nullptr && TraceListAppend(t, out) != ERR_OK) RingDestroy(&t);
  }
  ArrayPtrClear(chain);
  if (joined != nullptr) {
    const ErrorKind appended = TraceListAppend(joined, out);
    if (appended != ERR_OK) {
      RingDestroy(&joined);
      if (rc == ERR_OK) rc = appended;
    }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The first outgoing entry whose trace is the given one.
TraceGraphEdge_t* EntryOfTrace(TraceGraphNode_t* graph, const Trace_t* trace) {
  if (graph == nullptr || trace == nullptr) return nullptr;
  TraceGraphNode_t* n = graph;
  do {
    if (n->outgoing != nullptr) {
      TraceGraphEdge_t* e = n->outgoing;
      do {
        if (e->trace == trace) return e;
        e = TraceGraphEdgeNext(e);
      } while (e != n->outgoing);
    }
    n = TraceGraphNodeNext(n);
  } while (n != graph);
  return nullptr;
}

// The entry a chain starts from at node n in the given pass of the start
// search (degree: the node's entries, in and out), null when none: pass 0
// takes an open end, pass 1 a branch, pass 2 any unvisited entry.
TraceGraphEdge_t* StartEntryAt(TraceGraphNode_t* n, int pass, int degree, int32_t* turn) {
  *turn = 0;
  if (pass == 0) {
    if (degree != 1) return nullptr;
    TraceGraphEdge_t* e = n->outgoing != nullptr ? n->outgoing : n->incoming;
    if (e->visited != 0) return nullptr;
    *turn = n->outgoing != nullptr ? 0 : 1;
    return e;
  }
  if (pass == 1 && degree <= 2) return nullptr;
  TraceGraphEdge_t* e = FirstUnvisited(n->outgoing);
  if (e != nullptr) return e;
  e = FirstUnvisited(n->incoming);
  *turn = e != nullptr ? 1 : 0;
  return e;
}

int Degree(const TraceGraphNode_t* n) { return BsListCount(n->outgoing) + BsListCount(n->incoming); }

// TraceGraphStartJoin over a whole walk without rescanning the graph for
// every chain. The search runs pass by pass, node by node, and goes on from
// where the last one stopped: a node that failed a pass keeps failing it.
// Entries only become visited, apart from those a closing chain hands back,
// and a continuation takes only unvisited entries (TraceGraphJoinNext), so
// those were unvisited when the chain's start was searched: a node before
// the place the search stopped fails its pass with them as it did then.
// Turning an entry moves it between its node's lists but leaves the node's
// entries, and so its degree, as they were.
class StartIndex {
 public:
  explicit StartIndex(TraceGraphNode_t* graph) {
    if (graph == nullptr) return;
    TraceGraphNode_t* n = graph;
    do {
      nodes_.push_back(n);
      degree_.push_back(Degree(n));
      n = TraceGraphNodeNext(n);
    } while (n != graph);
  }

  void Start(TraceGraphNode_t** node, TraceGraphEdge_t** entry, int32_t* turn) {
    *node = nullptr;
    *entry = nullptr;
    for (; pass_ < 3; ++pass_, at_ = 0) {
      for (; at_ < nodes_.size(); ++at_) {
        TraceGraphEdge_t* e = StartEntryAt(nodes_[at_], pass_, degree_[at_], turn);
        if (e != nullptr) {
          *node = nodes_[at_];
          *entry = e;
          return;
        }
      }
    }
    *turn = 0;
  }

 private:
  std::vector<TraceGraphNode_t*> nodes_;
  std::vector<int> degree_;
  int pass_ = 0;
  size_t at_ = 0;
};

// Zero-length traces set aside, the chain array and the graph: freed and
// put back however the join ends.
struct JoinWork {
  TraceListNode_t* zero = nullptr;
  ArrayPtr_t* chain = nullptr;
  TraceGraphNode_t* graph = nullptr;
  ~JoinWork() {
    ArrayPtrFree(chain);
    TraceGraphFree(&graph);
    TraceFreeList(&zero);
  }
};

ErrorKind Prepare(TraceGraphBuilder build, double tolerance, TraceListNode_t** list, JoinWork* work) {
  ErrorKind rc = ArrayPtrCreate(CountTraces(*list), kChainGrow, &work->chain);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceListMoveZeroLength(list, &work->zero);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = build(tolerance, *list, &work->graph);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

void TraceGraphStartJoin(TraceGraphNode_t* graph, TraceGraphNode_t** node, TraceGraphEdge_t** entry, int32_t* turn) {
  *node = nullptr;
  *entry = nullptr;
  *turn = 0;
  if (graph == nullptr) return;
  for (int pass = 0; pass < 3; ++pass) {
    TraceGraphNode_t* n = graph;
    do {
      TraceGraphEdge_t* e = StartEntryAt(n, pass, Degree(n), turn);
      if (e != nullptr) {
        *node = n;
        *entry = e;
        return;
      }
      n = TraceGraphNodeNext(n);
    } while (n != graph);
  }
  *turn = 0;
}

void TraceGraphNextJoin(TraceGraphEdge_t* current, TraceGraphEdge_t** next, int32_t* turn) {
  *next = nullptr;
  *turn = 0;
  if (current == nullptr) return;
  TraceGraphNode_t* n = current->end;
  // One outgoing entry, or exactly two incoming ones: the lists are rings.
  if (n->outgoing != nullptr && n->outgoing->next == n->outgoing && n->outgoing->visited == 0) {
    *next = n->outgoing;
    return;
  }
  if (n->incoming == nullptr || n->incoming->next == n->incoming || n->incoming->next->next != n->incoming) return;
  TraceGraphEdge_t* e = n->incoming;
  do {
    if (e->visited == 0 && e != current) {
      *next = e;
      *turn = 1;
      return;
    }
    e = TraceGraphEdgeNext(e);
  } while (e != n->incoming);
}

ErrorKind TraceGraphWalkJoin(TraceGraphNode_t* graph, TraceGraphJoinStart start, TraceGraphJoinNext next,
                             ArrayPtr_t* chain, TraceListNode_t** out) {
  if (chain == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (start == nullptr) start = TraceGraphStartJoin;
  if (next == nullptr) next = TraceGraphNextJoin;
  // The default start keeps its place from chain to chain, whatever the
  // continuation (the medial axis chains its bisectors by its own).
  std::unique_ptr<StartIndex> index;
  if (start == TraceGraphStartJoin) index = std::make_unique<StartIndex>(graph);
  ArrayPtrClear(chain);
  ChainStarts starts;
  for (;;) {
    TraceGraphNode_t* node = nullptr;
    TraceGraphEdge_t* e = nullptr;
    int32_t turn = 0;
    if (index != nullptr) {
      index->Start(&node, &e, &turn);
    } else {
      start(graph, &node, &e, &turn);
    }
    if (node == nullptr || e == nullptr) break;
    ErrorKind rc = ERR_OK;
    starts.clear();
    while (e != nullptr) {
      if (turn != 0) TraceGraphEdgeReverse(e);
      if (TakeEntry(e, chain, &starts, &rc) != 0) break;
      next(e, &e, &turn);
    }
    if (rc == ERR_OK) rc = EmitChain(chain, out);
    if (rc != ERR_OK) {
      ArrayPtrClear(chain);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind TraceGraphJoinListBuiltBy(TraceGraphBuilder build, double tolerance, TraceGraphJoinStart start,
                                    TraceGraphJoinNext next, TraceListNode_t** list) {
  if (build == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  JoinWork work;
  ErrorKind rc = Prepare(build, tolerance, list, &work);
  if (rc != ERR_OK) {
    BsListAppendListTyped(work.zero, list);
    work.zero = nullptr;
    return ErrorFail(rc, kSrc);
  }
  TraceListNode_t* joined = nullptr;
  rc = TraceGraphWalkJoin(work.graph, start, next, work.chain, &joined);
  // The traces of the old nodes now belong to the joined ones, apart from
  // any the walk did not reach (only after a failure).
  FreeNodesOnly(list);
  *list = joined;
  ForEachGraphTrace(work.graph, [&](Trace_t* t) {
    if (TraceListAppend(t, list) != ERR_OK) RingDestroy(&t);
  });
  ClearGraphTraces(work.graph);
  BsListAppendListTyped(work.zero, list);
  work.zero = nullptr;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceGraphJoinListDropShortBuiltBy(TraceGraphBuilder build, double tolerance, TraceListNode_t** list,
                                             TraceListNode_t** out) {
  if (build == nullptr || list == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  ErrorKind rc = TraceListDropShort(tolerance, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*list == nullptr) return ERR_OK;
  JoinWork work;
  rc = ArrayPtrCreate(CountTraces(*list), kChainGrow, &work.chain);
  if (rc == ERR_OK) rc = build(tolerance, *list, &work.graph);
  if (rc == ERR_OK) {
    TraceGraphMarkDuplicateEdges(work.graph);
    rc = TraceGraphWalkJoin(work.graph, nullptr, nullptr, work.chain, out);
  }
  // Traces the walk took are in *out; the rest are freed with the list.
  if (work.graph != nullptr) {
    std::unordered_set<const Trace_t*> left;
    ForEachGraphTrace(work.graph, [&](Trace_t* t) { left.insert(t); });
    TraceListNode_t* n = *list;
    do {
      if (left.count(n->trace) == 0) n->trace = nullptr;
      n = TraceListNext(n);
    } while (n != *list);
    ClearGraphTraces(work.graph);
  }
  TraceFreeList(list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceGraphJoinFromTraceBuiltBy(TraceGraphBuilder build, double tolerance, const Trace_t* trace,
                                         TraceListNode_t** list, TraceListNode_t** joined, TraceListNode_t** pieces) {
  if (build == nullptr || list == nullptr || joined == nullptr || pieces == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (*list == nullptr) return ERR_OK;
  JoinWork work;
  ErrorKind rc = Prepare(build, tolerance, list, &work);
  TraceGraphEdge_t* e = rc == ERR_OK ? EntryOfTrace(work.graph, trace) : nullptr;
  if (e != nullptr) {
    int32_t turn = 0;
    ChainStarts starts;
    const TraceGraphNode_t* end = e->end;
    // A trace that ends freely is walked from that end, so the chain grows
    // from its free end through it.
    if (Degree(end) < 2) {
      e = e->twin;
      turn = 1;
    }
    while (e != nullptr) {
      if (turn != 0) TraceGraphEdgeReverse(e);
      if (TakeEntry(e, work.chain, &starts, &rc) != 0) break;
      TraceGraphNextJoin(e, &e, &turn);
    }
    Trace_t* copy = nullptr;
    for (int k = 0; rc == ERR_OK && k < work.chain->count; ++k) {
      auto* c = static_cast<TraceGraphEdge_t*>(work.chain->items[k]);
      Trace_t* piece = nullptr;
      rc = TraceCopy(c->trace, &piece);
      if (rc != ERR_OK) break;
      if (c->reversed != 0) RingReverse(piece);
      rc = RingMoveAll(&piece, &copy);
      if (rc != ERR_OK) RingDestroy(&piece);
    }
    if (rc == ERR_OK && copy != nullptr) {
      rc = TraceListAppend(copy, joined);
      if (rc == ERR_OK) copy = nullptr;
    }
    RingDestroy(&copy);
    for (int k = 0; rc == ERR_OK && k < work.chain->count; ++k) {
      auto* c = static_cast<TraceGraphEdge_t*>(work.chain->items[k]);
      rc = TraceListAppend(c->trace, pieces);
    }
  }
  BsListAppendListTyped(work.zero, list);
  work.zero = nullptr;
  if (rc != ERR_OK) {
    // The pieces handed out so far are the list's own traces: take them back.
    FreeNodesOnly(pieces);
    TraceFreeList(joined);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// ---- The joins over the hashed graph ---------------------------------------------

ErrorKind TraceGraphJoinList(double tolerance, TraceListNode_t** list) {
  const ErrorKind rc = TraceGraphJoinListBuiltBy(TraceGraphBuildHashed, tolerance, nullptr, nullptr, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceGraphJoinListWith(double tolerance, TraceGraphJoinStart start, TraceGraphJoinNext next,
                                 TraceListNode_t** list) {
  const ErrorKind rc = TraceGraphJoinListBuiltBy(TraceGraphBuildHashed, tolerance, start, next, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceGraphJoinListDropShort(double tolerance, TraceListNode_t** list, TraceListNode_t** out) {
  const ErrorKind rc = TraceGraphJoinListDropShortBuiltBy(TraceGraphBuildHashed, tolerance, list, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceGraphJoinFromTrace(double tolerance, const Trace_t* trace, TraceListNode_t** list,
                                  TraceListNode_t** joined, TraceListNode_t** pieces) {
  const ErrorKind rc = TraceGraphJoinFromTraceBuiltBy(TraceGraphBuildHashed, tolerance, trace, list, joined, pieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

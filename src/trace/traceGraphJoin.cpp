#include "trace/traceGraphJoin.h"

#include <unordered_set>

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

// Takes e and, when the chain comes back to a node it passed, closes it
// there: 1 when the chain is complete.
int TakeEntry(TraceGraphEdge_t* e, ArrayPtr_t* chain, ErrorKind* rc) {
  TraceGraphEdgeSetVisited(e, 1);
  *rc = ArrayPtrAdd(e, chain);
  if (*rc != ERR_OK) return 1;
  const TraceGraphNode_t* end = e->end;
  for (int k = 0; k < chain->count; ++k) {
    auto* c = static_cast<TraceGraphEdge_t*>(chain->items[k]);
    if (c->start != end) continue;
    for (int j = 0; j < k; ++j) TraceGraphEdgeSetVisited(static_cast<TraceGraphEdge_t*>(chain->items[j]), 0);
    if (k > 0) ArrayPtrRemoveFirst(chain, k - 1);
    return 1;
  }
  return 0;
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
      const int out = BsListCount(n->outgoing);
      const int in = BsListCount(n->incoming);
      TraceGraphEdge_t* e = nullptr;
      int32_t t = 0;
      if (pass == 0) {
        if (out == 1 && in == 0 && n->outgoing->visited == 0) {
          e = n->outgoing;
        } else if (out == 0 && in == 1 && n->incoming->visited == 0) {
          e = n->incoming;
          t = 1;
        }
      } else if (pass == 2 || out + in > 2) {
        e = FirstUnvisited(n->outgoing);
        if (e == nullptr) {
          e = FirstUnvisited(n->incoming);
          t = e != nullptr ? 1 : 0;
        }
      }
      if (e != nullptr) {
        *node = n;
        *entry = e;
        *turn = t;
        return;
      }
      n = TraceGraphNodeNext(n);
    } while (n != graph);
  }
}

void TraceGraphNextJoin(TraceGraphEdge_t* current, TraceGraphEdge_t** next, int32_t* turn) {
  *next = nullptr;
  *turn = 0;
  if (current == nullptr) return;
  TraceGraphNode_t* n = current->end;
  if (BsListCount(n->outgoing) == 1 && n->outgoing->visited == 0) {
    *next = n->outgoing;
    return;
  }
  if (BsListCount(n->incoming) != 2) return;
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
  ArrayPtrClear(chain);
  for (;;) {
    TraceGraphNode_t* node = nullptr;
    TraceGraphEdge_t* e = nullptr;
    int32_t turn = 0;
    start(graph, &node, &e, &turn);
    if (node == nullptr || e == nullptr) break;
    ErrorKind rc = ERR_OK;
    while (e != nullptr) {
      if (turn != 0) TraceGraphEdgeReverse(e);
      if (TakeEntry(e, chain, &rc) != 0) break;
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
    const TraceGraphNode_t* end = e->end;
    // A trace that ends freely is walked from that end, so the chain grows
    // from its free end through it.
    if (BsListCount(end->outgoing) + BsListCount(end->incoming) < 2) {
      e = e->twin;
      turn = 1;
    }
    while (e != nullptr) {
      if (turn != 0) TraceGraphEdgeReverse(e);
      if (TakeEntry(e, work.chain, &rc) != 0) break;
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

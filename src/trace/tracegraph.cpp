#include "trace/tracegraph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/tracegraph";

// Joined traces whose ends lie at one point share their joint vertex; ends
// merely within the chaining tolerance keep both points.
constexpr double kJointSame = kTraceSamePoint;

void FreeEntries(TraceGraphEdge_t** list) {
  TraceGraphEdge_t* head = *list;
  if (head == nullptr) return;
  TraceGraphEdge_t* e = head;
  do {
    TraceGraphEdge_t* next = TraceGraphEdgeNext(e);
    free(e);
    e = next;
  } while (e != head);
  *list = nullptr;
}

void FreeNode(TraceGraphNode_t* node) {
  FreeEntries(&node->outgoing);
  FreeEntries(&node->incoming);
  free(node);
}

// Unlinks an entry from the list that holds it.
void Unlink(TraceGraphEdge_t* entry, TraceGraphEdge_t** list) { BsListRemoveTyped(entry, list); }

// Builds the nodes and entries of one trace list onto *graph; on a failure
// what this list made is freed and *graph is as before.
ErrorKind BuildList(const TraceListNode_t* list, int32_t set, bool attributes, TraceGraphNode_t** graph) {
  if (list == nullptr) return ERR_OK;
  TraceGraphNode_t* made = nullptr;
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      Vec3_t a, b;
      int32_t attrA = 0, attrB = 0;
      ErrorKind rc = TraceGraphEndPoint(0, n->trace, &a, &attrA);
      if (rc == ERR_OK) rc = TraceGraphEndPoint(1, n->trace, &b, &attrB);
      TraceGraphNode_t* start = nullptr;
      TraceGraphNode_t* end = nullptr;
      if (rc == ERR_OK) rc = TraceGraphNodeCreate(&a, attributes ? attrA : 0, &start);
      if (rc == ERR_OK) BsListAppendTyped(start, &made);
      if (rc == ERR_OK) rc = TraceGraphNodeCreate(&b, attributes ? attrB : 0, &end);
      if (rc == ERR_OK) BsListAppendTyped(end, &made);
      if (rc == ERR_OK) rc = TraceGraphAddEdge(start, end, n->trace, set);
      if (rc != ERR_OK) {
        TraceGraphFree(&made);
        return ErrorFail(rc, kSrc);
      }
    }
    n = TraceListNext(n);
  } while (n != list);
  if (made != nullptr) BsListAppendListTyped(made, graph);
  return ERR_OK;
}

ErrorKind BuildSet(const ArrayPtr_t* set, int32_t index, TraceGraphNode_t** graph) {
  if (set == nullptr) return ERR_OK;
  for (int i = 0; i < set->count; ++i) {
    const auto* list = static_cast<const TraceListNode_t*>(ArrayPtrAt(set, i));
    const ErrorKind rc = BuildList(list, index, false, graph);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TraceGraphNodeCreate(const Vec3_t* point, int32_t attribute, TraceGraphNode_t** out) {
  if (point == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* node = static_cast<TraceGraphNode_t*>(calloc(1, sizeof(TraceGraphNode_t)));
  if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  node->next = node;
  node->prev = node;
  node->x = point->x;
  node->y = point->y;
  node->z = point->z;
  node->attribute = attribute;
  *out = node;
  return ERR_OK;
}

ErrorKind TraceGraphAddEdge(TraceGraphNode_t* start, TraceGraphNode_t* end, Trace_t* trace, int32_t set) {
  if (start == nullptr || end == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* a = static_cast<TraceGraphEdge_t*>(calloc(1, sizeof(TraceGraphEdge_t)));
  auto* b = static_cast<TraceGraphEdge_t*>(calloc(1, sizeof(TraceGraphEdge_t)));
  if (a == nullptr || b == nullptr) {
    free(a);
    free(b);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  for (TraceGraphEdge_t* e : {a, b}) {
    e->next = e;
    e->prev = e;
    e->start = start;
    e->end = end;
    e->trace = trace;
    e->set = set;
  }
  a->twin = b;
  b->twin = a;
  BsListAppendTyped(a, &start->outgoing);
  BsListAppendTyped(b, &end->incoming);
  return ERR_OK;
}

ErrorKind TraceGraphEndPoint(int32_t which, const Trace_t* trace, Vec3_t* point, int32_t* attribute) {
  if (trace == nullptr || trace->nodes == nullptr) return ErrorFail(ERR_NO_VERTICES, kSrc);
  if (point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (which == 0 || which == 1) {
    // The end vertex itself: TraceEndTangent hands out that point, and the
    // tangent it would measure (an arc built at each end) is not asked for.
    *point = TraceVertexPos(which == 0 ? TraceFirstVertex(trace) : TraceLastVertex(trace));
  } else {
    Vec3_t tangent;
    const ErrorKind rc = TraceEndTangent(which, trace, point, &tangent);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceVertex_t v;
  TraceVertexLoad(trace, which == 0 ? trace->nodes : RingLastNode(trace), &v);
  *attribute = v.auxIndex0;
  return ERR_OK;
}

ErrorKind TraceGraphBuild(const TraceListNode_t* list, TraceGraphNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceGraphNode_t* graph = nullptr;
  const ErrorKind rc = BuildList(list, 0, true, &graph);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = graph;
  return ERR_OK;
}

ErrorKind TraceGraphBuildTwoSets(const ArrayPtr_t* set0, const ArrayPtr_t* set1, TraceGraphNode_t** graph) {
  if (graph == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = BuildSet(set0, 0, graph);
  if (rc == ERR_OK) rc = BuildSet(set1, 1, graph);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceGraphMergeNodes(double tolerance, TraceGraphNode_t** graph) {
  if (graph == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceGraphNode_t* head = *graph;
  if (head == nullptr) return ERR_OK;
  const double t2 = tolerance * tolerance;
  // Every node, in graph order, takes over the later unmarked nodes within
  // the tolerance of it; the merges are made in graph order. The candidates
  // come from an index, so the work grows with the node count times its
  // logarithm, not its square: nodes sorted by a column twice the tolerance
  // wide in x, then by y. Sorting by x alone met every node of a column
  // (the ends of a thousand cut lines on one wall of a region) for each of
  // them. The window taken is wider than the tolerance on both axes and the
  // x window and distance tests are those of a plain scan, so the nodes
  // found are the same.
  std::vector<TraceGraphNode_t*> order;
  for (TraceGraphNode_t* p = head;; p = TraceGraphNodeNext(p)) {
    order.push_back(p);
    if (TraceGraphNodeNext(p) == head) break;
  }
  // Without a positive tolerance only nodes at one x can merge: a column is
  // an x. A coordinate that is not a number merges with nothing.
  const bool columns = tolerance > 0.0 && std::isfinite(tolerance);
  auto column = [&](double x) { return columns ? std::floor(x / (2.0 * tolerance)) : x; };
  struct Key {
    double column, y;
    size_t index;
  };
  std::vector<Key> keys(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const double c = column(order[i]->x), y = order[i]->y;
    keys[i] = std::isnan(c) || std::isnan(y) ? Key{HUGE_VAL, HUGE_VAL, i} : Key{c, y, i};
  }
  auto before = [](const Key& a, const Key& b) { return a.column < b.column || (a.column == b.column && a.y < b.y); };
  std::sort(keys.begin(), keys.end(), before);
  // The sorted keys in runs of one column, and each node's run: the run of
  // a column next to a node's own is the run beside its run, since columns
  // are whole numbers (or, without columns, only a node's own is searched).
  std::vector<size_t> runBegin, runOf(order.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    if (k == 0 || !(keys[k].column == keys[k - 1].column)) runBegin.push_back(k);
    runOf[keys[k].index] = runBegin.size() - 1;
  }
  const size_t runs = runBegin.size();
  runBegin.push_back(keys.size());
  const double reach = columns ? 2.0 * tolerance : 0.0;
  std::vector<size_t> near;
  for (size_t i = 0; i < order.size(); ++i) {
    TraceGraphNode_t* p = order[i];
    if (p->mark != 0) continue;
    near.clear();
    const double c = column(p->x);
    if (!std::isfinite(c) || std::isnan(p->y)) continue;
    const size_t own = runOf[i];
    for (int d = columns ? -1 : 0; d <= (columns ? 1 : 0); ++d) {
      const double col = c + d;
      size_t run = runs;
      for (size_t q = own == 0 ? 0 : own - 1; q <= own + 1 && q < runs; ++q) {
        if (keys[runBegin[q]].column == col) run = q;
      }
      if (run == runs) continue;
      const auto end = keys.begin() + static_cast<std::ptrdiff_t>(runBegin[run + 1]);
      auto k = std::lower_bound(keys.begin() + static_cast<std::ptrdiff_t>(runBegin[run]), end, p->y - reach,
                                [](const Key& a, double y) { return a.y < y; });
      for (; k != end && k->y <= p->y + reach; ++k) {
        const size_t j = k->index;
        if (j <= i) continue;
        const TraceGraphNode_t* r = order[j];
        if (r->mark != 0 || r->x < p->x - tolerance || r->x > p->x + tolerance) continue;
        const double dx = p->x - r->x, dy = p->y - r->y;
        if (dx * dx + dy * dy > t2) continue;
        near.push_back(j);
      }
    }
    // Columns far from the origin may be one number twice.
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    for (size_t j : near) {
      TraceGraphNode_t* r = order[j];
      if (r->incoming != nullptr) {
        TraceGraphEdge_t* e = r->incoming;
        do {
          e->end = p;
          e->twin->end = p;
          e = TraceGraphEdgeNext(e);
        } while (e != r->incoming);
        BsListAppendListTyped(r->incoming, &p->incoming);
        r->incoming = nullptr;
      }
      if (r->outgoing != nullptr) {
        TraceGraphEdge_t* e = r->outgoing;
        do {
          e->start = p;
          e->twin->start = p;
          e = TraceGraphEdgeNext(e);
        } while (e != r->outgoing);
        BsListAppendListTyped(r->outgoing, &p->outgoing);
        r->outgoing = nullptr;
      }
      r->mark = 1;
    }
  }
  TraceGraphNode_t* kept = nullptr;
  TraceGraphNode_t* node = nullptr;
  while (*graph != nullptr) {
    BsListPopFirstTyped(graph, &node);
    if (node->mark != 0) {
      FreeNode(node);
    } else {
      BsListAppendTyped(node, &kept);
    }
  }
  *graph = kept;
  return ERR_OK;
}

void TraceGraphEdgeReverse(TraceGraphEdge_t* entry) {
  if (entry == nullptr) return;
  TraceGraphEdge_t* twin = entry->twin;
  TraceGraphNode_t* node = entry->end;
  TraceGraphNode_t* twinNode = twin->start;
  entry->reversed = entry->reversed != 0 ? 0 : 1;
  twin->reversed = entry->reversed;
  Unlink(entry, &node->incoming);
  BsListAppendTyped(entry, &node->outgoing);
  Unlink(twin, &twinNode->outgoing);
  BsListAppendTyped(twin, &twinNode->incoming);
  for (TraceGraphEdge_t* e : {entry, twin}) {
    TraceGraphNode_t* s = e->start;
    e->start = e->end;
    e->end = s;
  }
}

ErrorKind TraceGraphEdgeJoin(TraceGraphEdge_t* a, TraceGraphEdge_t* b) {
  if (a == nullptr || b == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (a->trace == b->trace) return ERR_OK;
  Trace_t* source = b->trace;
  // The joint is one vertex: b's first is dropped where it repeats a's last.
  if (a->trace != nullptr && a->trace->nodes != nullptr && source != nullptr && RingCount(source) > 1) {
    const TraceVertex_t* joint = TraceLastVertex(a->trace);
    const TraceVertex_t* next = TraceFirstVertex(source);
    const double dx = next->x - joint->x, dy = next->y - joint->y, dz = next->z - joint->z;
    if (dx * dx + dy * dy + dz * dz <= kJointSame * kJointSame) {
      const ErrorKind dropped = RingRecycleNodeUnchecked(source->nodes, source);
      if (dropped != ERR_OK) return ErrorFail(dropped, kSrc);
    }
  }
  const ErrorKind rc = RingMoveAll(&source, &a->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceGraphNode_t* oldEnd = a->end;
  TraceGraphEdge_t* oldTwin = a->twin;
  Unlink(b, &b->start->outgoing);
  a->end = b->end;
  Unlink(oldTwin, &oldEnd->incoming);
  TraceGraphEdge_t* twin = b->twin;
  twin->start = a->start;
  twin->trace = a->trace;
  twin->twin = a;
  a->twin = twin;
  free(b);
  free(oldTwin);
  return ERR_OK;
}

void TraceGraphMarkDuplicateEdges(TraceGraphNode_t* graph) {
  if (graph == nullptr) return;
  TraceGraphNode_t* n = graph;
  do {
    if (n->outgoing != nullptr) {
      TraceGraphEdge_t* e = n->outgoing;
      do {
        if (e->visited == 0) {
          for (TraceGraphEdge_t* o = TraceGraphEdgeNext(e); o != n->outgoing; o = TraceGraphEdgeNext(o)) {
            if (o->visited == 0 && o->end == e->end) o->visited = 1;
          }
        }
        e = TraceGraphEdgeNext(e);
      } while (e != n->outgoing);
      e = n->outgoing;
      do {
        if (e->visited == 0 && e->end->outgoing != nullptr) {
          TraceGraphEdge_t* head = e->end->outgoing;
          TraceGraphEdge_t* o = head;
          do {
            if (o != e && o->visited == 0 && o->end == n) o->visited = 1;
            o = TraceGraphEdgeNext(o);
          } while (o != head);
        }
        e = TraceGraphEdgeNext(e);
      } while (e != n->outgoing);
    }
    n = TraceGraphNodeNext(n);
  } while (n != graph);
}

int TraceGraphCountUnmarked(const TraceGraphNode_t* nodes) {
  if (nodes == nullptr) return 0;
  int count = 0;
  const TraceGraphNode_t* n = nodes;
  do {
    if (n->mark == 0) ++count;
    n = TraceGraphNodeNext(n);
  } while (n != nodes);
  return count;
}

int TraceGraphCountUnmarked(const TraceGraphEdge_t* entries) {
  if (entries == nullptr) return 0;
  int count = 0;
  const TraceGraphEdge_t* e = entries;
  do {
    if (e->visited == 0) ++count;
    e = TraceGraphEdgeNext(e);
  } while (e != entries);
  return count;
}

void TraceGraphFree(TraceGraphNode_t** graph) {
  if (graph == nullptr) return;
  TraceGraphNode_t* node = nullptr;
  while (*graph != nullptr) {
    BsListPopFirstTyped(graph, &node);
    FreeNode(node);
  }
}

// Convex hull of the vertices of a trace list (monotone chain).
#include "regions/TraceConvexHull.h"

#include <algorithm>
#include <vector>

namespace {

const char kSrc[] = "src/TraceConvexHull";

}  // namespace

int TraceHullPointLess(const TraceVertex_t* a, const TraceVertex_t* b) {
  return a->x < b->x || (a->x == b->x && a->y < b->y) ? 1 : 0;
}

double TraceHullCross(void* ignored, const TraceVertex_t* o, const TraceVertex_t* a, const TraceVertex_t* b) {
  (void)ignored;
  return (a->x - o->x) * (b->y - o->y) - (a->y - o->y) * (b->x - o->x);
}

ErrorKind TraceConvexHull(void* ignored, const TraceListNode_t* list, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Whole copies of every vertex; a closed trace's closing vertex once.
  std::vector<TraceVertex_t> points;
  const TraceListNode_t* n = list;
  do {
    const Trace_t* t = n->trace;
    if (t != nullptr && t->nodes != nullptr) {
      const bool closed = RingCount(t) > 1 && TraceIsClosed(t) != 0;
      const RingNode_t* last = RingLastNode(t);
      const RingNode_t* v = t->nodes;
      do {
        if (!(closed && v == last)) {
          TraceVertex_t copy{};
          TraceVertexLoad(t, v, &copy);
          // The hull is a polygon: an arc or break mark copied from an input
          // vertex would make it read as arcs through unrelated points.
          copy.flags &= ~(TRACE_VF_ARC | TRACE_VF_BREAK);
          points.push_back(copy);
        }
        v = RingNodeNext(v);
      } while (v != t->nodes);
    }
    n = TraceListNext(n);
  } while (n != list);
  if (points.empty()) return ERR_OK;
  std::vector<const TraceVertex_t*> p;
  p.reserve(points.size());
  for (const TraceVertex_t& v : points) p.push_back(&v);
  std::stable_sort(p.begin(), p.end(),
                   [](const TraceVertex_t* a, const TraceVertex_t* b) { return TraceHullPointLess(a, b) != 0; });
  const size_t count = p.size();
  std::vector<const TraceVertex_t*> hull(2 * count + 1);
  size_t k = 0;
  for (size_t i = 0; i < count; ++i) {
    while (k >= 2 && TraceHullCross(ignored, hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
    hull[k++] = p[i];
  }
  for (size_t i = count - 1, t = k + 1; i-- > 0;) {
    while (k >= t && TraceHullCross(ignored, hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
    hull[k++] = p[i];
  }
  // A single point closes on itself.
  if (k == 1) hull[k++] = hull[0];
  Trace_t* trace = nullptr;
  ErrorKind rc = TraceCreate(&trace);
  for (size_t i = 0; rc == ERR_OK && i < k; ++i) rc = TraceAddVertex(trace, hull[i]);
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  *out = trace;
  return ERR_OK;
}

ErrorKind TraceConvexHullOfTrace(void* ignored, const Trace_t* trace, Trace_t** out) {
  if (trace == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* node = nullptr;
  ErrorKind rc = TraceListNodeCreate(const_cast<Trace_t*>(trace), &node);
  if (rc == ERR_OK) rc = TraceConvexHull(ignored, node, out);
  if (node != nullptr) {
    node->trace = nullptr;
    TraceFreeList(&node);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

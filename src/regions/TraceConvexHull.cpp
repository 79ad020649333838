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
  (void)ignored;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The points alone, small enough to sort a million of them quickly; the
  // whole vertex records are read back only for the hull's points. Equal
  // points keep their input order (the order field), as a stable sort would.
  struct Point {
    double x, y;
    size_t order;  // index into the sources
  };
  struct Source {
    const Trace_t* trace;
    const RingNode_t* node;
  };
  std::vector<Point> points;
  std::vector<Source> sources;
  size_t total = 0;
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) total += static_cast<size_t>(RingCount(n->trace));
    n = TraceListNext(n);
  } while (n != list);
  points.reserve(total);
  sources.reserve(total);
  n = list;
  do {
    const Trace_t* t = n->trace;
    if (t != nullptr && t->nodes != nullptr) {
      // A closed trace's closing vertex once.
      const bool closed = RingCount(t) > 1 && TraceIsClosed(t) != 0;
      const RingNode_t* last = RingLastNode(t);
      const RingNode_t* v = t->nodes;
      do {
        if (!(closed && v == last)) {
          const TraceVertex_t* rec = TraceNodeVertex(v);
          points.push_back({rec->x, rec->y, points.size()});
          sources.push_back({t, v});
        }
        v = RingNodeNext(v);
      } while (v != t->nodes);
    }
    n = TraceListNext(n);
  } while (n != list);
  if (points.empty()) return ERR_OK;
  std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.order < b.order;
  });
  // The same turn as TraceHullCross.
  auto cross = [](const Point* o, const Point* a, const Point* b) {
    return (a->x - o->x) * (b->y - o->y) - (a->y - o->y) * (b->x - o->x);
  };
  const size_t count = points.size();
  std::vector<const Point*> hull(2 * count + 1);
  size_t k = 0;
  for (size_t i = 0; i < count; ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], &points[i]) <= 0) --k;
    hull[k++] = &points[i];
  }
  for (size_t i = count - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], &points[i]) <= 0) --k;
    hull[k++] = &points[i];
  }
  // A single point closes on itself.
  if (k == 1) hull[k++] = hull[0];
  Trace_t* trace = nullptr;
  ErrorKind rc = TraceCreate(&trace);
  for (size_t i = 0; rc == ERR_OK && i < k; ++i) {
    TraceVertex_t copy{};
    const Source& from = sources[hull[i]->order];
    TraceVertexLoad(from.trace, from.node, &copy);
    // The hull is a polygon: an arc or break mark copied from an input
    // vertex would make it read as arcs through unrelated points.
    copy.flags &= ~(TRACE_VF_ARC | TRACE_VF_BREAK);
    rc = TraceAddVertex(trace, &copy);
  }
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

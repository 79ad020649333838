/*
 * Ties trimming traces to the quadtree's mesh vertices: leaves become closed polygon traces, and
 * crossings between traces become trace vertices that carry mesh indices. A new index goes
 * together with a (u, v) pair appended to the shared array, so the running count and that array
 * must stay in step from call to call. Inserting vertices makes the node indices stored in the
 * crossings stale, and they have to be refreshed before the crossings are compared again. The
 * remaining functions sort cut pieces by a region and test a cell's centre against a set of loops.
 */
#include "surface/internal/QtreeCrossings.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/QtreeCrossings";

// The offset passed is the end of auxIndex0, so a vertex record that stops short of it fails the
// test.
bool HasIndex(const Trace_t* trace) {
  return TraceHasField(trace, offsetof(TraceVertex_t, auxIndex0) + sizeof(int32_t)) != 0;
}

ErrorKind AddVertex(Trace_t* trace, const Vec3_t& p, int32_t index) {
  TraceVertex_t v{};
  TraceVertexSetPos(&v, p);
  v.auxIndex0 = index;
  ErrorKind rc = TraceAddVertex(trace, &v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind AddUV(double u, double v, Array_t* uv) {
  ErrorKind rc = ArrayAdd(&u, uv);
  if (rc == ERR_OK) rc = ArrayAdd(&v, uv);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The position of the crossing on the trace, and the other one.
TracePosition_t* On(const Trace_t* trace, TraceCrossing_t* c) { return c->first.trace == trace ? &c->first : &c->second; }
// Falls back to second without a check, so the crossing must touch the trace. TraceInsertCrossings
// filters for this before it sorts.
const TracePosition_t* On(const Trace_t* trace, const TraceCrossing_t* c) {
  return c->first.trace == trace ? &c->first : &c->second;
}
TracePosition_t* Other(const Trace_t* trace, TraceCrossing_t* c) {
  return c->first.trace == trace ? &c->second : &c->first;
}

// The vertex at an end of the position's segment, or null when the position
// lies inside it.
TraceVertex_t* VertexAt(const TracePosition_t& p) {
  if (p.node == nullptr) return nullptr;
  if (p.param <= kCrossingAtVertex) return TraceNodeVertex(p.node);
  // Near 1 the position belongs to the vertex of the next node, not of the node it is stored with.
  if (p.param >= 1.0 - kCrossingAtVertex) return TraceNodeVertex(RingNodeNext(p.node));
  return nullptr;
}

template <typename F>
void EachTrace(const TraceListNode_t* list, F f) {
  if (list == nullptr) return;
  const TraceListNode_t* node = list;
  do {
    f(node->trace);
    node = TraceListNext(node);
  } while (node != list);
}

}  // namespace

// Walks the corners counter-clockwise and adds the mid-side vertex of side k right after corner k:
// mask 2 gives c0, c1, m1, c2, c3, c0. The leaf must be balanced and numbered beforehand, and the
// caller owns the resulting trace.
ErrorKind QtreeLeafPolygon(const QTree_t* leaf, Trace_t** out) {
  if (out != nullptr) *out = nullptr;
  if (leaf == nullptr || out == nullptr || QtreeIsLeaf(leaf) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t mask = 0, mid[4];
  ErrorKind rc = QtreeLeafMidSideVertices(leaf, &mask, mid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* trace = nullptr;
  rc = TraceCreate(&trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t k = 0; k < 4 && rc == ERR_OK; ++k) {
    Vec3_t corner;
    QtreeCorner(k, leaf, &corner);
    rc = AddVertex(trace, corner, leaf->cornerIndex[k]);
    if (rc == ERR_OK && (mask & (1 << k)) != 0) {
      Vec3_t m;
      rc = QtreeLeafMidSidePoint(k, leaf, &m);
      if (rc == ERR_OK) rc = AddVertex(trace, m, mid[k]);
    }
  }
  // Corner 0 is repeated with the same index, which closes the polygon.
  if (rc == ERR_OK) {
    Vec3_t corner;
    QtreeCorner(0, leaf, &corner);
    rc = AddVertex(trace, corner, leaf->cornerIndex[0]);
  }
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  *out = trace;
  return ERR_OK;
}

// Numbering continues from *count: with 9 vertices present, a trace of four nodes gets 9 to 12 and
// *count becomes 13. On entry uv must therefore hold exactly *count pairs, or indices and
// coordinates drift apart.
ErrorKind TraceListNumberVertices(TraceListNode_t* list, int32_t* count, Array_t* uv) {
  if (list == nullptr || count == nullptr || uv == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  EachTrace(list, [&](Trace_t* trace) {
    if (rc != ERR_OK || trace == nullptr || trace->nodes == nullptr) return;
    if (!HasIndex(trace)) {
      rc = ERR_BAD_ARG;
      return;
    }
    RingNode_t* node = trace->nodes;
    do {
      TraceVertex_t* v = TraceNodeVertex(node);
      v->auxIndex0 = *count;
      rc = AddUV(v->x, v->y, uv);
      if (rc != ERR_OK) return;
      // Raised after both doubles are stored, so a failure does not count a vertex that uv lacks.
      ++*count;
      node = RingNodeNext(node);
    } while (node != trace->nodes);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Orders by segment first and by place within it second: index 2 at 0.9 comes before index 3 at
// 0.1. This relies on index being current, which CrossingsSetNodeIndices restores after vertices
// were inserted.
int32_t CrossingCompareOnTrace(const Trace_t* trace, const TraceCrossing_t* a, const TraceCrossing_t* b) {
  const TracePosition_t* pa = On(trace, a);
  const TracePosition_t* pb = On(trace, b);
  if (pa->index != pb->index) return pa->index < pb->index ? -1 : 1;
  if (pa->param != pb->param) return pa->param < pb->param ? -1 : 1;
  return 0;
}

ErrorKind CrossingsSortOnTrace(const Trace_t* trace, ArrayPtr_t* crossings) {
  if (trace == nullptr || crossings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::stable_sort(crossings->items, crossings->items + crossings->count, [&](void* a, void* b) {
    return CrossingCompareOnTrace(trace, static_cast<TraceCrossing_t*>(a), static_cast<TraceCrossing_t*>(b)) < 0;
  });
  return ERR_OK;
}

// Makes each crossing on the trace a vertex of it, reusing an index where either trace already has
// a vertex at the point. Afterwards the position sits at the start of a segment whose vertex
// carries the index, so a later call for the other trace finds it through VertexAt and shares the
// number. The index fields of the positions are not updated here.
ErrorKind TraceInsertCrossings(Array_t* crossings, Trace_t* trace, int32_t* count, Array_t* uv) {
  if (crossings == nullptr || trace == nullptr || count == nullptr || uv == nullptr || !HasIndex(trace)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  std::vector<TraceCrossing_t*> mine;
  for (int32_t i = 0; i < ArrayCount(crossings); ++i) {
    auto* c = static_cast<TraceCrossing_t*>(ArrayAt(crossings, i));
    if (c->first.trace == trace || c->second.trace == trace) mine.push_back(c);
  }
  std::stable_sort(mine.begin(), mine.end(), [&](const TraceCrossing_t* a, const TraceCrossing_t* b) {
    return CrossingCompareOnTrace(trace, a, b) < 0;
  });
  for (size_t k = 0; k < mine.size(); ++k) {
    TracePosition_t* q = On(trace, mine[k]);
    TracePosition_t* o = Other(trace, mine[k]);
    if (q->node == nullptr) return ErrorFail(ERR_CROSSING_INCONSISTENT, kSrc);
    const Vec3_t point{q->x, q->y, q->z};
    TraceVertex_t* at = VertexAt(*q);
    const bool onVertex = at != nullptr;
    // The other trace's vertex supplies just the index; this trace has no vertex at the point and
    // still gets one inserted below.
    if (at == nullptr && o->trace != nullptr && HasIndex(o->trace)) at = VertexAt(*o);
    int32_t index;
    if (at != nullptr) {
      // A reused vertex has to lie at the crossing point; a larger gap is treated as inconsistent
      // data rather than bridged.
      if (std::hypot(at->x - point.x, at->y - point.y, at->z - point.z) > kCrossingVertexGap) {
        return ErrorFail(ERR_CROSSING_INCONSISTENT, kSrc);
      }
      index = at->auxIndex0;
      // A vertex of this trace meeting a vertex of the other: both carry
      // the other's index (a loop vertex on a leaf corner takes the
      // corner's), so that one point is one mesh vertex.
      const TraceVertex_t* there = onVertex && o->trace != nullptr && HasIndex(o->trace) ? VertexAt(*o) : nullptr;
      if (there != nullptr && there->auxIndex0 != index &&
          std::hypot(there->x - point.x, there->y - point.y, there->z - point.z) <= kCrossingVertexGap) {
        index = there->auxIndex0;
        at->auxIndex0 = index;
      }
    } else {
      index = *count;
      ErrorKind rc = AddUV(point.x, point.y, uv);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      ++*count;
    }
    if (onVertex) {
      // A crossing at the end of its segment moves to the start of the next
      // one (the closing vertex of a closed trace is its first), so that a
      // cut there starts and ends pieces on the vertex that carries the index.
      if (q->param > kCrossingAtVertex) {
        RingNode_t* next = RingNodeNext(q->node);
        if (next == RingLastNode(trace) && TraceIsClosed(trace)) next = trace->nodes;
        q->node = next;
        q->param = 0.0;
      }
      continue;
    }
    TraceVertex_t v{};
    TraceVertexSetPos(&v, point);
    v.auxIndex0 = index;
    RingNode_t* old = q->node;
    ErrorKind rc = TraceInsertVertexAfter(old, trace, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    RingNode_t* inserted = RingNodeNext(old);
    // Because of the sort, later crossings on this segment lie beyond the new vertex. With cuts at
    // 0.3 and 0.7 between A and B, the second must go in after the first new vertex, or the order
    // would be A, 0.7, 0.3, B. Their param still refers to the old segment, which is enough for
    // the end test in VertexAt.
    for (size_t later = k + 1; later < mine.size(); ++later) {
      TracePosition_t* p = On(trace, mine[later]);
      if (p->node == old) p->node = inserted;
    }
    q->node = inserted;
    q->param = 0.0;
  }
  return ERR_OK;
}

ErrorKind CrossingsSetNodeIndices(const Trace_t* trace, Array_t* crossings) {
  if (crossings == nullptr || trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int32_t i = 0; i < ArrayCount(crossings); ++i) {
    auto* c = static_cast<TraceCrossing_t*>(ArrayAt(crossings, i));
    TracePosition_t* p = c->first.trace == trace ? &c->first : c->second.trace == trace ? &c->second : nullptr;
    if (p == nullptr) continue;
    // The node pointers survive insertion while their ring indices shift. A negative result means
    // that the node is not in this trace.
    const int index = RingIndexOfNode(p->node, trace);
    if (index < 0) return ErrorFail(ERR_CROSSING_INCONSISTENT, kSrc);
    p->index = index;
  }
  return ERR_OK;
}

ErrorKind TracePiecesClassify(const Trace_t* region, TraceListNode_t** pieces, TraceListNode_t** others) {
  if (region == nullptr || pieces == nullptr || others == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t count = BsListCount(*pieces);
  // The count is taken before the loop because kept pieces go back to the end of the same list and
  // would otherwise come round again. A piece is judged by one point, so it should already be cut
  // where it crosses the region's border. Any state but TRACE_NEST_OUTSIDE keeps it in pieces.
  for (int32_t i = 0; i < count; ++i) {
    TraceListNode_t* piece = nullptr;
    ErrorKind rc = BsListPopFirstTyped(pieces, &piece);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    Vec3_t middle{}, tangent{};
    int32_t state = TRACE_NEST_OUTSIDE;
    rc = TraceEndTangent(2, piece->trace, &middle, &tangent);
    if (rc == ERR_OK) rc = TraceContainsPoint(&middle, region, &state);
    if (rc == ERR_OK) rc = BsListAppendTyped(piece, state == TRACE_NEST_OUTSIDE ? others : pieces);
    if (rc != ERR_OK) {
      // The piece stays owned: back at the end of the pieces.
      BsListAppendTyped(piece, pieces);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// Treats the first loop as the outer boundary and the others as holes. *inside becomes 1 for a
// centre within the first loop and within no hole; a centre not inside the first loop gets that
// loop's state passed on.
ErrorKind RegionContainsCellCentre(const QTree_t* cell, const TraceListNode_t* loops, int32_t* inside) {
  if (inside != nullptr) *inside = 0;
  if (cell == nullptr || loops == nullptr || inside == nullptr || loops->trace == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const Vec3_t centre{cell->center.x, cell->center.y, 0.0};
  Box_t box;
  TraceBox(loops->trace, &box);
  // A cheap way out before the polygon test, with *inside already 0.
  if (BoxIsSet(&box) == 0 || centre.x < box.min[0] || centre.x > box.max[0] || centre.y < box.min[1] ||
      centre.y > box.max[1]) {
    return ERR_OK;
  }
  int32_t state = TRACE_NEST_OUTSIDE;
  ErrorKind rc = TraceContainsPoint(&centre, loops->trace, &state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (state != TRACE_NEST_INSIDE) {
    *inside = state;
    return ERR_OK;
  }
  for (const TraceListNode_t* hole = TraceListNext(loops); hole != loops; hole = TraceListNext(hole)) {
    if (hole->trace == nullptr) continue;
    rc = TraceContainsPoint(&centre, hole->trace, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Inside a hole the result stays 0; any other state passes this hole, and the next one is
    // tried.
    if (state == TRACE_NEST_INSIDE) return ERR_OK;
  }
  *inside = 1;
  return ERR_OK;
}

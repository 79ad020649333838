// Scan conversion of closed 2D outlines into the marks of a height buffer.
#include "buffers/GbuffScan2d.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/ring.h"
#include "base/tol.h"
#include "buffers/GbuffTri.h"
#include "trace/traceMaintain.h"
#include "trace/tracePositions.h"

namespace {

// Converts closed outlines to grid nodes with an edge table: a trace segment becomes an edge that
// is active over a range of columns, and the active edges of a column, sorted by x index, pair up
// into spans of nodes inside. A column here is a y index and the spans run along x. The context is
// filled by GbuffScanAddRegionTree or GbuffScanAddTraceList, then GbuffScanActiveEdges is called
// for ascending columns and GbuffScanNextSpan until it returns 0. The callers clear marks or take
// the least height on those nodes, with a second pass over the vertices. GbuffTraceAtGridLines is
// separate: it rebuilds a trace from its crossings with the grid lines.
const char kSrc[] = "src/GbuffScan2d";

constexpr int kEdgeCapacity = 100;
constexpr int kActiveCapacity = 25;
// Below this difference in y an edge has no x advance.
constexpr double kFlatEdge = 1e-14;

// The nearest node index of a coordinate, clamped to the grid.
int32_t NearestIndex(double v, double origin, double step, int32_t count) {
  return GbuffClampIndex(MathRoundNearest((v - origin) / step), count);
}

// The nearest node of a point, or false when it lies outside the grid.
bool NearestNode(const Gbuff_t* gb, double x, double y, int32_t* ix, int32_t* iy) {
  // The range test is made in double, before the casts, so a far point or a NaN is turned away
  // instead of being converted. Unlike NearestIndex, nothing is clamped, so a vertex outside does
  // not touch a border node.
  const double fx = MathRoundNearest((x - gb->x0) / gb->dx);
  const double fy = MathRoundNearest((y - gb->y0) / gb->dy);
  if (!(fx >= 0 && fx <= gb->nx - 1.0 && fy >= 0 && fy <= gb->ny - 1.0)) return false;
  *ix = static_cast<int32_t>(fx);
  *iy = static_cast<int32_t>(fy);
  return true;
}

// Calls f(vertex) for every vertex of a trace.
template <typename F>
void ForEachVertex(const Trace_t* trace, F f) {
  const RingNode_t* first = RingFirstNode(trace);
  if (first == nullptr) return;
  const RingNode_t* node = first;
  do {
    f(*static_cast<const TraceVertex_t*>(node->payload));
    node = RingNodeNext(node);
  } while (node != first);
}

// Steps an edge to the column: 0 when it is not active there.
int32_t EdgeStep(const Gbuff_t* gb, int32_t column, GbuffScanEdge_t* e) {
  // The end column is excluded, so two edges meeting at a vertex are not both counted there: edges
  // over columns 2 to 5 and 5 to 9 hand over at 5. This keeps the number of active edges of a
  // closed outline even.
  if (column < e->firstColumn || column >= e->endColumn) return 0;
  if (column == e->firstColumn) {
    e->currentIndex = e->startIndex;
    e->currentX = gb->x0 + e->currentIndex * gb->dx;
  } else {
    // The position is carried from column to column, so an edge must be stepped once per column in
    // ascending order without gaps; its first column resets it. With x0 = 0, dx = 1, start index 3
    // and advance 0.4 the positions 3, 3.4 and 3.8 give the nodes 3, 3 and 4.
    e->currentX += e->advance;
    e->currentIndex = NearestIndex(e->currentX, gb->x0, gb->dx, gb->nx);
  }
  return 1;
}

// The sorted elements are themselves pointers, hence the double indirection. Edges with the same
// index may end up in either order, since a span takes nothing but the index from them.
int CompareActive(const void* a, const void* b) {
  const GbuffScanEdge_t* ea = *static_cast<const GbuffScanEdge_t* const*>(a);
  const GbuffScanEdge_t* eb = *static_cast<const GbuffScanEdge_t* const*>(b);
  return (ea->currentIndex > eb->currentIndex) - (ea->currentIndex < eb->currentIndex);
}

// The heights are not tested here; a caller that reads them has to check them itself.
bool Usable(const Gbuff_t* gb) {
  return gb != nullptr && gb->cellFlags != nullptr && gb->nx > 0 && gb->ny > 0 && gb->dx > kGbuffMinStep &&
         gb->dy > kGbuffMinStep;
}

// Walks the spans of every column of the context, calling node(ix, iy) for
// every node inside.
template <typename F>
ErrorKind ForEachSpanNode(const Gbuff_t* gb, GbuffScan_t* scan, F node) {
  // An empty context has the range 0 to -1 and is not entered. The highest column is an edge's
  // excluded end, so no edge is active there, and nodes on it are reached by the callers' vertex
  // pass.
  for (int32_t c = scan->lowestColumn; c <= scan->highestColumn; ++c) {
    const ErrorKind rc = GbuffScanActiveEdges(gb, c, scan);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    int32_t first = 0, last = 0;
    while (GbuffScanNextSpan(scan, &first, &last) != 0) {
      // Both ends belong to the span. Neighbouring spans can share a node and the vertex pass can
      // visit it again, so node must give the same result when called twice for one node.
      for (int32_t ix = first; ix <= last; ++ix) node(ix, c);
    }
  }
  return ERR_OK;
}

// The traces of a node and its direct children.
template <typename F>
void ForEachTreeTrace(const TraceNestNode_t* node, F f) {
  // Outline and children go into one edge list, which makes the children holes. An outline
  // crossing a column at 0 and 10 with a child at 3 and 6 gives the spans 0 to 3 and 6 to 10.
  // Deeper levels are not visited.
  if (node->boundary != nullptr) f(node->boundary);
  const TraceNestNode_t* child = node->children;
  if (child == nullptr) return;
  do {
    if (child->boundary != nullptr) f(child->boundary);
    child = TraceNestNext(child);
  } while (child != node->children);
}

template <typename F>
void ForEachListTrace(const TraceListNode_t* list, F f) {
  const TraceListNode_t* node = list;
  if (node == nullptr) return;
  do {
    if (node->trace != nullptr) f(node->trace);
    node = TraceListNext(node);
  } while (node != list);
}

// Spans then the vertex pass of a region tree, calling node(ix, iy).
template <typename F>
ErrorKind WalkRegionTree(const TraceNestNode_t* region, Gbuff_t* gb, F node) {
  GbuffScan_t* scan = nullptr;
  ErrorKind rc = GbuffScanCreate(&scan);
  int32_t lo = 0, hi = -1;
  if (rc == ERR_OK) rc = GbuffScanAddRegionTree(region, gb, scan, &lo, &hi);
  if (rc == ERR_OK) rc = ForEachSpanNode(gb, scan, node);
  // Freed before the result is checked, so that the error path releases the context too. The
  // vertex pass below needs nothing but the traces.
  GbuffScanFree(&scan);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // An outline so thin that its vertices all round to one column has no edges and no spans; this
  // pass still reaches the nodes nearest its vertices.
  ForEachTreeTrace(region, [&](const Trace_t* t) {
    ForEachVertex(t, [&](const TraceVertex_t& v) {
      int32_t ix = 0, iy = 0;
      if (NearestNode(gb, v.x, v.y, &ix, &iy)) node(ix, iy);
    });
  });
  return ERR_OK;
}

}  // namespace

ErrorKind GbuffScanCreate(GbuffScan_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Zeroed memory lets GbuffScanFree release a context whose arrays were only partly created.
  GbuffScan_t* scan = static_cast<GbuffScan_t*>(calloc(1, sizeof(GbuffScan_t)));
  if (scan == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = ArrayCreate(sizeof(GbuffScanEdge_t), kEdgeCapacity, kEdgeCapacity, &scan->edges);
  if (rc == ERR_OK) rc = ArrayPtrCreate(kActiveCapacity, kActiveCapacity, &scan->active);
  if (rc != ERR_OK) {
    GbuffScanFree(&scan);
    return ErrorFail(rc, kSrc);
  }
  scan->lowestColumn = 0;
  scan->highestColumn = -1;
  *out = scan;
  return ERR_OK;
}

// The handle is set to null after the release, so a second call does nothing.
void GbuffScanFree(GbuffScan_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  GbuffScan_t* scan = *handle;
  if (scan->edges != nullptr) ArrayFree(scan->edges);
  if (scan->active != nullptr) ArrayPtrFree(scan->active);
  free(scan);
  *handle = nullptr;
}

// Appends to the edges and only widens the column range, so several traces can share one table.
// The caller has to start the range reversed, as with INT32_MAX and -1. Vertex flags are not read:
// neighbouring vertices are joined by straight edges.
ErrorKind GbuffScanAddTraceEdges(const Trace_t* trace, const Gbuff_t* gb, Array_t* edges, int32_t* lowest,
                                 int32_t* highest) {
  if (trace == nullptr || !Usable(gb) || edges == nullptr || lowest == nullptr || highest == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const RingNode_t* first = RingFirstNode(trace);
  if (first == nullptr) return ERR_OK;
  const RingNode_t* node = first;
  do {
    const TraceVertex_t& V = *static_cast<const TraceVertex_t*>(node->payload);
    // The successor of the last vertex is the first one, so the trace is treated as closed
    // whatever its ends look like.
    const TraceVertex_t& W = *static_cast<const TraceVertex_t*>(RingNodeNext(node)->payload);
    node = RingNodeNext(node);
    const int32_t cV = NearestIndex(V.y, gb->y0, gb->dy, gb->ny);
    const int32_t cW = NearestIndex(W.y, gb->y0, gb->dy, gb->ny);
    // Such a segment crosses no column, and its empty range would never become active.
    if (cV == cW) continue;
    // L is the end in the lower column. Edges are walked upwards from there whatever the direction
    // of the trace.
    const TraceVertex_t& L = cV < cW ? V : W;
    const TraceVertex_t& U = cV < cW ? W : V;
    GbuffScanEdge_t e{};
    e.firstColumn = std::min(cV, cW);
    e.endColumn = std::max(cV, cW);
    e.startIndex = NearestIndex(L.x, gb->x0, gb->dx, gb->nx);
    e.startX = gb->x0 + e.startIndex * gb->dx;
    const double dy = std::fabs(U.y - L.y);
    // The change in x per column. From L = (0, 0) to U = (6, 3) with step 1 it is 6 * 1 / 3 = 2.
    e.advance = dy > kFlatEdge ? (U.x - L.x) * gb->step / dy : 0;
    const ErrorKind rc = ArrayAdd(&e, edges);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *lowest = std::min(*lowest, e.firstColumn);
    *highest = std::max(*highest, e.endColumn);
  } while (node != first);
  return ERR_OK;
}

ErrorKind GbuffScanAddRegionTree(const TraceNestNode_t* node, const Gbuff_t* gb, GbuffScan_t* scan, int32_t* lowest,
                                 int32_t* highest) {
  if (node == nullptr || scan == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The old edges are dropped, so one context can serve several regions in turn. Active edges
  // point into this array and must be collected again before spans are read.
  ArrayClear(scan->edges);
  int32_t lo = INT32_MAX, hi = -1;
  ErrorKind rc = ERR_OK;
  ForEachTreeTrace(node, [&](const Trace_t* t) {
    // The walk over the traces cannot be left early; after a failure the remaining traces are
    // passed over and the first error is kept.
    if (rc == ERR_OK) rc = GbuffScanAddTraceEdges(t, gb, scan->edges, &lo, &hi);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Without edges hi is still -1, and the range becomes 0 to -1, which the column loop skips.
  scan->lowestColumn = hi < 0 ? 0 : lo;
  scan->highestColumn = hi;
  if (lowest != nullptr) *lowest = scan->lowestColumn;
  if (highest != nullptr) *highest = scan->highestColumn;
  return ERR_OK;
}

ErrorKind GbuffScanAddTraceList(const TraceListNode_t* list, const Gbuff_t* gb, GbuffScan_t* scan, int32_t* lowest,
                                int32_t* highest) {
  if (list == nullptr || scan == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayClear(scan->edges);
  int32_t lo = INT32_MAX, hi = -1;
  ErrorKind rc = ERR_OK;
  // The whole list shares one table, so the pairing works across traces: the inside of a trace
  // nested in another one falls between two spans and counts as outside.
  ForEachListTrace(list, [&](const Trace_t* t) {
    if (rc == ERR_OK) rc = GbuffScanAddTraceEdges(t, gb, scan->edges, &lo, &hi);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  scan->lowestColumn = hi < 0 ? 0 : lo;
  scan->highestColumn = hi;
  if (lowest != nullptr) *lowest = scan->lowestColumn;
  if (highest != nullptr) *highest = scan->highestColumn;
  return ERR_OK;
}

// Advances the stored position of the edges, so calling it twice for the same column would move
// them twice. To walk the columns again, start from the lowest one.
ErrorKind GbuffScanActiveEdges(const Gbuff_t* gb, int32_t column, GbuffScan_t* scan) {
  if (gb == nullptr || scan == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayPtrClear(scan->active);
  for (int i = 0; i < ArrayCount(scan->edges); ++i) {
    GbuffScanEdge_t* e = static_cast<GbuffScanEdge_t*>(ArrayAt(scan->edges, i));
    if (EdgeStep(gb, column, e) == 0) continue;
    const ErrorKind rc = ArrayPtrAdd(e, scan->active);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (ArrayPtrCount(scan->active) > 1) ArrayPtrSort(scan->active, CompareActive);
  // Set back here as well, because the spans of the previous column may not have been read to the
  // end.
  scan->spanCursor = 0;
  return ERR_OK;
}

int32_t GbuffScanNextSpan(GbuffScan_t* scan, int32_t* first, int32_t* last) {
  if (scan == nullptr || first == nullptr || last == nullptr) return 0;
  // Fewer than two edges left ends the column, and a single left-over edge is ignored. The cursor
  // is rewound, so the same spans can be read again without stepping the edges.
  if (scan->spanCursor + 1 >= ArrayPtrCount(scan->active)) {
    scan->spanCursor = 0;
    return 0;
  }
  *first = static_cast<const GbuffScanEdge_t*>(ArrayPtrAt(scan->active, scan->spanCursor))->currentIndex;
  *last = static_cast<const GbuffScanEdge_t*>(ArrayPtrAt(scan->active, scan->spanCursor + 1))->currentIndex;
  scan->spanCursor += 2;
  return 1;
}

// Clears the mark on the nodes of the region and leaves the other nodes alone, so the marks must
// be prepared beforehand and calls for several regions add up. An empty region returns before the
// buffer is checked.
ErrorKind GbuffScanRegionTree(const TraceNestNode_t* node, Gbuff_t* gb) {
  if (node == nullptr || node->boundary == nullptr || RingCount(node->boundary) == 0) return ERR_OK;
  if (!Usable(gb)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc =
      WalkRegionTree(node, gb, [&](int32_t ix, int32_t iy) { gb->cellFlags[GbuffIndex(gb, ix, iy)] &= ~GBUFF_CELL_MARK; });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GbuffScanTraceList(const TraceListNode_t* list, Gbuff_t* gb) {
  if (list == nullptr) return ERR_OK;
  if (!Usable(gb)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Must come before the walk, which clears the mark on the nodes it reaches. If a later step
  // fails, the marks are already changed.
  GbuffSetMark(1, gb);
  GbuffScan_t* scan = nullptr;
  ErrorKind rc = GbuffScanCreate(&scan);
  if (rc == ERR_OK) rc = GbuffScanAddTraceList(list, gb, scan, nullptr, nullptr);
  auto clear = [&](int32_t ix, int32_t iy) { gb->cellFlags[GbuffIndex(gb, ix, iy)] &= ~GBUFF_CELL_MARK; };
  if (rc == ERR_OK) rc = ForEachSpanNode(gb, scan, clear);
  GbuffScanFree(&scan);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ForEachListTrace(list, [&](const Trace_t* t) {
    ForEachVertex(t, [&](const TraceVertex_t& v) {
      int32_t ix = 0, iy = 0;
      if (NearestNode(gb, v.x, v.y, &ix, &iy)) clear(ix, iy);
    });
  });
  return ERR_OK;
}

// m is both input and output: it is only ever lowered, so it needs a start value such as DBL_MAX
// and stays as it was for an empty region. Starting at 5, heights 7 and 3 give 3. Validity flags
// are not read, so a node at the floor value takes part too.
ErrorKind GbuffMinHeightInRegionTree(const TraceNestNode_t* node, Gbuff_t* gb, double* m) {
  if (m == nullptr || !Usable(gb) || gb->heights == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The marks are reset even when the region turns out to be empty.
  GbuffSetMark(1, gb);
  if (node == nullptr || node->boundary == nullptr || RingCount(node->boundary) == 0) return ERR_OK;
  const ErrorKind rc = WalkRegionTree(node, gb, [&](int32_t ix, int32_t iy) {
    *m = std::min(*m, static_cast<double>(gb->heights[GbuffIndex(gb, ix, iy)]));
  });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GbuffMinHeightInRegionNest(const TraceNestNode_t* node, Gbuff_t* gb, double* m) {
  // Goes down two levels at a time along the first children, because one call already takes in a
  // node together with its direct children. The same m is passed on, so it ends as the least over
  // the regions visited.
  for (const TraceNestNode_t* n = node; n != nullptr;
       n = n->children != nullptr ? n->children->children : nullptr) {
    const ErrorKind rc = GbuffMinHeightInRegionTree(n, gb, m);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

// Ends of a closed input nearer than this many steps are joined.
constexpr double kGridLineCloseGap = 2.5;

// The crossing of segment P..Q with the line where coordinate `axis` equals
// value, between lo and hi on the other axis; false unless it is one point.
bool CrossLine(const TraceVertex_t& P, const TraceVertex_t& Q, int axis, double value, double lo, double hi,
               double* t, Vec3_t* point) {
  const double p = axis == 0 ? P.x : P.y, q = axis == 0 ? Q.x : Q.y;
  if (q == p) return false;  // along the line: no single point
  const double s = (value - p) / (q - p);
  // The tolerance accepts a crossing just past either end, so a line through a vertex can be
  // reported by both segments that meet there.
  if (!(s >= -kGbuffEdgeParamTol && s <= 1 + kGbuffEdgeParamTol)) return false;
  const Vec3_t x{P.x + s * (Q.x - P.x), P.y + s * (Q.y - P.y), P.z + s * (Q.z - P.z)};
  const double other = axis == 0 ? x.y : x.x;
  // The crossing must also lie within the stretch of line the caller allows, which keeps the
  // points on the grid.
  if (!(other >= lo - kGbuffEdgeParamTol && other <= hi + kGbuffEdgeParamTol)) return false;
  *t = s;
  *point = x;
  return true;
}

}  // namespace

// On success the caller owns *out, which stays null when the trace crosses no grid line. On
// failure it is null as well.
ErrorKind GbuffTraceAtGridLines(const Trace_t* trace, double originX, double originY, double step, int32_t countX,
                                int32_t countY, Trace_t** out) {
  if (trace == nullptr || out == nullptr || !(step > kGbuffMinStep) || !std::isfinite(step)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *out = nullptr;
  const bool closed = TraceIsClosed(trace) != 0;
  Array_t* crossings = nullptr;
  ErrorKind rc = ArrayCreate(sizeof(TracePosition_t), kEdgeCapacity, kEdgeCapacity, &crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const RingNode_t* first = RingFirstNode(trace);
  int32_t index = 0;
  // Stops at the last vertex, so the step from there back to the first is not walked. index goes
  // up on every pass, including those that skip an arc, and so follows the order of the trace.
  for (const RingNode_t* s = first; s != nullptr && rc == ERR_OK && RingNodeNext(s) != first; ++index) {
    const RingNode_t* e = RingNodeNext(s);
    const TraceVertex_t& P = *static_cast<const TraceVertex_t*>(s->payload);
    const TraceVertex_t& Q = *static_cast<const TraceVertex_t*>(e->payload);
    if (Q.flags & TRACE_VF_ARC) {
      // An arc (a full circle has two arc points in a row): its arc points
      // and its end are skipped together.
      const RingNode_t* last = e;
      while (RingNodeNext(last) != first &&
             (static_cast<const TraceVertex_t*>(RingNodeNext(last)->payload)->flags & TRACE_VF_ARC)) {
        last = RingNodeNext(last);
      }
      // For the vertices A, arc, arc, B the walk goes on from B, and no crossings are collected
      // between A and B. When the arc points end the trace, s stays on the last of them and the
      // loop condition ends the walk.
      s = RingNodeNext(last) == first ? last : RingNodeNext(last);
      continue;
    }
    const double iP = std::floor((P.x - originX) / step), iQ = std::floor((Q.x - originX) / step);
    const double jP = std::floor((P.y - originY) / step), jQ = std::floor((Q.y - originY) / step);
    const double i0 = std::max(std::min(iP, iQ), 0.0), i1 = std::min(std::max(iP, iQ) + 1, countX - 1.0);
    const double j0 = std::max(std::min(jP, jQ), 0.0), j1 = std::min(std::max(jP, jQ) + 1, countY - 1.0);
    auto collect = [&](double t, const Vec3_t& x) {
      TracePosition_t pos{};
      pos.trace = const_cast<Trace_t*>(trace);
      pos.node = const_cast<RingNode_t*>(s);
      pos.x = x.x, pos.y = x.y, pos.z = x.z;
      pos.param = t;
      pos.index = index;
      return ArrayAdd(&pos, crossings);
    };
    // Both ranges are clamped to the grid first, so a segment far off it
    // walks no lines.
    for (double i = i0; rc == ERR_OK && i <= i1; i += 1) {
      double t = 0;
      Vec3_t x{};
      if (CrossLine(P, Q, 0, originX + i * step, originY + j0 * step, originY + j1 * step, &t, &x)) rc = collect(t, x);
    }
    for (double j = j0; rc == ERR_OK && j <= j1; j += 1) {
      double t = 0;
      Vec3_t x{};
      if (CrossLine(P, Q, 1, originY + j * step, originX + i0 * step, originX + i1 * step, &t, &x)) rc = collect(t, x);
    }
    s = e;
  }
  // The x lines of a segment are collected before its y lines, so the points must be put back in
  // order along the trace. From (0.5, 0.5) to (2.5, 1.5) at step 1 the parameters arrive as 0.25,
  // 0.75, 0.5.
  if (rc == ERR_OK && ArrayCount(crossings) > 1) rc = ArraySort(crossings, TracePositionCompare);
  Trace_t* result = nullptr;
  for (int i = 0; rc == ERR_OK && i < ArrayCount(crossings); ++i) {
    const TracePosition_t* pos = static_cast<const TracePosition_t*>(ArrayAt(crossings, i));
    const Vec3_t p{pos->x, pos->y, pos->z};
    rc = TraceAddPoint(&p, &result);
  }
  ArrayFree(crossings);
  if (rc != ERR_OK) {
    // The points added so far are released, and *out keeps the null set at the start.
    RingDestroy(&result);
    return ErrorFail(rc, kSrc);
  }
  // The first and last crossing of a closed trace generally lie apart, since its start need not be
  // on a grid line. At step 0.5 the gap allowed is 1.25.
  if (result != nullptr && closed) TraceCloseGapXY(kGridLineCloseGap * step, result);
  *out = result;
  return ERR_OK;
}

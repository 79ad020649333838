#include "trace/traceGraphClip.h"

#include <cmath>
#include <cstdlib>

#include "base/tol.h"
#include "trace/traceChain.h"
#include "trace/traceCrossings.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/traceRegionIndex.h"
#include "trace/traceSplit.h"

namespace {

const char kSrc[] = "src/traceGraphClip";

// Kept line pieces that meet within this gap are joined.
constexpr double kPieceJoinGap = 1e-6;
// Growth steps of the piece arrays.
constexpr int32_t kLinePieceGrow = 5;

// The crossings of the array from index `from` on, copied into `own`.
ErrorKind CopyTail(const Array_t* crossings, int from, Array_t* own) {
  ArrayClear(own);
  for (int i = from; i < ArrayCount(crossings); ++i) {
    const ErrorKind rc = ArrayAdd(ArrayAt(crossings, i), own);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The point half way along the piece between its first and last vertex,
// with the piece's length; *counts false for a piece too short to be tested.
ErrorKind PieceMiddle(const Trace_t* piece, Vec3_t* mid, double* length, bool* counts) {
  *counts = false;
  *length = 0.0;
  if (piece == nullptr || piece->nodes == nullptr) return ERR_OK;
  ErrorKind rc = TraceLength(piece, length);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*length < kTraceMinSegment) return ERR_OK;
  RingNode_t* first = piece->nodes;
  RingNode_t* last = RingLastNode(piece);
  const Vec3_t a = TraceVertexPos(TraceNodeVertex(first));
  const Vec3_t b = TraceVertexPos(TraceNodeVertex(last));
  RingNode_t* at = nullptr;
  Vec3_t tangent{};
  rc = TraceMidPointBetween(piece, first, &a, last, &b, &at, mid, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *counts = true;
  return ERR_OK;
}

// TraceGraphPieceInRegion against the prepared region, with the piece's
// length.
ErrorKind PieceInIndex(const Trace_t* piece, const TraceRegionIndex_t* region, int32_t* inside, double* length) {
  *inside = 0;
  Vec3_t mid{};
  bool counts = false;
  ErrorKind rc = PieceMiddle(piece, &mid, length, &counts);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!counts) return ERR_OK;
  int32_t state = TRACE_NEST_OUTSIDE;
  rc = TraceRegionIndexPointIn(region, &mid, &state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *inside = state != TRACE_NEST_OUTSIDE ? 1 : 0;
  return ERR_OK;
}

// A crossing is taken as the line passing from one side of the boundary to
// the other when the crossed boundary segment is straight and its ends lie
// at least this far on either side of the line, and the crossing lies
// inside both segments by at least this fraction.
constexpr double kPassSide = 1e-7;
constexpr double kPassParam = 1e-9;

// The number of records that cut the straight two-vertex line inside it
// (those at its ends cut nothing off), or -1 unless each of them cuts it
// where it passes from one side of a straight boundary segment to the
// other, well clear of the segments' ends: along the line, the region's
// state then changes at every such cut and nowhere else.
int CutsPassingThrough(const Array_t* own, const Trace_t* line) {
  if (RingCount(line) != 2) return -1;
  const TraceVertex_t* a = TraceFirstVertex(line);
  const TraceVertex_t* b = TraceLastVertex(line);
  const double ux = b->x - a->x, uy = b->y - a->y, len = std::hypot(ux, uy);
  if (!(len > 0.0)) return -1;
  int inside = 0;
  for (int i = 0; i < ArrayCount(own); ++i) {
    const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(own, i));
    const bool lineFirst = c->first.trace == line;
    const TracePosition_t& onLine = lineFirst ? c->first : c->second;
    const TracePosition_t& onBoundary = lineFirst ? c->second : c->first;
    if (onLine.trace != line || onBoundary.trace == line || onBoundary.node == nullptr) return -1;
    if (onLine.param <= kPassParam || onLine.param >= 1.0 - kPassParam) continue;
    if (c->kind != 1) return -1;
    if (onBoundary.param <= kPassParam || onBoundary.param >= 1.0 - kPassParam) return -1;
    const RingNode_t* next = RingNodeNext(onBoundary.node);
    const TraceVertex_t* p = TraceNodeVertex(onBoundary.node);
    const TraceVertex_t* q = TraceNodeVertex(next);
    if (((p->flags | q->flags) & TRACE_VF_ARC) != 0) return -1;
    const double sp = (ux * (p->y - a->y) - uy * (p->x - a->x)) / len;
    const double sq = (ux * (q->y - a->y) - uy * (q->x - a->x)) / len;
    if (!((sp > kPassSide && sq < -kPassSide) || (sp < -kPassSide && sq > kPassSide))) return -1;
    ++inside;
  }
  return inside;
}

// The inside pieces of one line (consumed), joined, added to the array.
// With `alternate` (a region without holes) and every cut a plain passage
// through the boundary, only the first piece long enough to be tested is
// tested against the region: the pieces after it are inside and outside in
// turn.
ErrorKind ClipLine(const TraceRegionIndex_t* region, bool alternate, double minLength, Array_t* crossings,
                   Array_t* own, Trace_t** line, ArrayPtr_t* linePieces) {
  const int before = ArrayCount(crossings);
  ErrorKind rc = TraceRegionIndexIntersect(region, *line, crossings);
  // Only this line's records cut it: an earlier line's trace is gone and its
  // address may have been given to this one.
  if (rc == ERR_OK) rc = CopyTail(crossings, before, own);
  TraceListNode_t* pieces = nullptr;
  if (rc == ERR_OK) rc = TraceSplitAtCrossings(own, *line, &pieces);
  // Each cut inside the line must have made its own piece.
  const bool inTurn = rc == ERR_OK && alternate && pieces != nullptr &&
                      BsListCount(pieces) == CutsPassingThrough(own, *line) + 1;
  int tested = -1;  // the piece tested against the region, and its state
  int32_t testedInside = 0;
  TraceListNode_t* kept = nullptr;
  for (int k = 0; rc == ERR_OK && pieces != nullptr; ++k) {
    TraceListNode_t* p = nullptr;
    BsListPopFirstTyped(&pieces, &p);
    int32_t inside = 0;
    double length = 0.0;
    if (inTurn && tested >= 0) {
      Vec3_t mid{};
      bool counts = false;
      rc = PieceMiddle(p->trace, &mid, &length, &counts);
      inside = counts ? testedInside ^ ((k - tested) & 1) : 0;
    } else {
      rc = PieceInIndex(p->trace, region, &inside, &length);
      if (rc == ERR_OK && length >= kTraceMinSegment) {
        tested = k;
        testedInside = inside;
      }
    }
    if (rc == ERR_OK && inside != 0 && length > minLength) {
      BsListAppendTyped(p, &kept);
    } else {
      TraceFreeList(&p);
    }
  }
  TraceFreeList(&pieces);
  RingDestroy(line);
  if (rc == ERR_OK && kept != nullptr) rc = TraceListJoin(kPieceJoinGap, &kept);
  if (rc == ERR_OK && kept != nullptr) {
    rc = ArrayPtrAdd(kept, linePieces);
    if (rc == ERR_OK) kept = nullptr;
  }
  TraceFreeList(&kept);
  return rc;
}

// The boundary trace cut at the crossings, as one more list of the array
// (the pieces' rings in the arena when there is one).
// The records that concern it are picked out first (into `own`, in array
// order, as the split would pick them), so the split does not size its work
// by the crossings of every line with every boundary.
ErrorKind CutBoundary(const Array_t* crossings, Array_t* own, Trace_t* boundary, Arena_t* arena,
                      ArrayPtr_t* boundaryPieces) {
  // Emptied by its records only: the array is made uncleared for every
  // crossing, and clearing all of its room for each boundary cost more than
  // the cut.
  ErrorKind rc = ArrayCount(own) > 0 ? ArrayTruncate(own, 0) : ERR_OK;
  for (int i = 0; i < ArrayCount(crossings) && rc == ERR_OK; ++i) {
    const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, i));
    if (c->first.trace == boundary || c->second.trace == boundary) rc = ArrayAdd(c, own);
  }
  TraceListNode_t* pieces = nullptr;
  if (rc == ERR_OK) {
    rc = arena != nullptr ? TraceSplitAtCrossingsInArena(own, boundary, arena, &pieces)
                          : TraceSplitAtCrossings(own, boundary, &pieces);
  }
  if (rc == ERR_OK && pieces != nullptr) {
    rc = ArrayPtrAdd(pieces, boundaryPieces);
    if (rc == ERR_OK) pieces = nullptr;
  }
  TraceFreeList(&pieces);
  return rc;
}

TraceGraphEdge_t* FirstUnvisitedOfSet(TraceGraphEdge_t* list, int32_t set) {
  if (list == nullptr) return nullptr;
  TraceGraphEdge_t* e = list;
  do {
    if (e->visited == 0 && e->set == set) return e;
    e = TraceGraphEdgeNext(e);
  } while (e != list);
  return nullptr;
}

// Set-1 entries of the list whose far node (start for incoming, end for
// outgoing) is one of e's ends.
int CountJoining(const TraceGraphEdge_t* list, bool incoming, const TraceGraphEdge_t* e) {
  if (list == nullptr) return 0;
  int n = 0;
  const TraceGraphEdge_t* b = list;
  do {
    const TraceGraphNode_t* far = incoming ? b->start : b->end;
    if (b->set == 1 && (far == e->start || far == e->end)) ++n;
    b = TraceGraphEdgeNext(b);
  } while (b != list);
  return n;
}

// TraceGraphStartSetZero resumed at *from (the node the last start came
// from): edges are only ever marked visited during a walk and no entry
// moves between nodes, so the nodes before it hold no unvisited set-0 entry
// and the walk meets the same starts without rescanning them.
TraceGraphEdge_t* StartSetZeroFrom(TraceGraphNode_t* graph, TraceGraphNode_t** from) {
  if (graph == nullptr) return nullptr;
  TraceGraphNode_t* n = *from != nullptr ? *from : graph;
  do {
    TraceGraphEdge_t* e = FirstUnvisitedOfSet(n->outgoing, 0);
    if (e != nullptr) {
      *from = n;
      return e;
    }
    n = TraceGraphNodeNext(n);
  } while (n != graph);
  return nullptr;
}

void Mark(TraceGraphEdge_t* e) {
  e->visited = 1;
  e->twin->visited = 1;
}

// A new pass node holding the entry's vertices (moved out of its trace).
ErrorKind AddToPass(TraceGraphEdge_t* e, TraceListNode_t** pass) {
  Trace_t* t = nullptr;
  ErrorKind rc = e->trace != nullptr ? TraceCreateLike(e->trace, &t) : TraceCreate(&t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (e->trace != nullptr) rc = RingAppendRing(e->trace, t);
  TraceListNode_t* node = nullptr;
  if (rc == ERR_OK) rc = TraceListNodeCreate(t, &node);
  if (rc != ERR_OK) {
    RingDestroy(&t);
    return rc;
  }
  node->segmentCode = e->set == 0 ? kTracePassLinePiece : kTracePassBoundaryPiece;
  BsListAppendTyped(node, pass);
  Mark(e);
  return ERR_OK;
}

ErrorKind ClosePass(TraceListNode_t** pass, TraceListListNode_t** passes) {
  if (*pass == nullptr) return ERR_OK;
  auto* holder = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  if (holder == nullptr) {
    TraceFreeList(pass);
    return ERR_NO_MEMORY;
  }
  holder->next = holder;
  holder->prev = holder;
  holder->traces = *pass;
  *pass = nullptr;
  BsListAppendTyped(holder, passes);
  return ERR_OK;
}

ErrorKind WalkOneWay(TraceGraphNode_t* graph, TraceListListNode_t** passes) {
  TraceGraphNode_t* from = nullptr;
  for (TraceGraphEdge_t* e = StartSetZeroFrom(graph, &from); e != nullptr; e = StartSetZeroFrom(graph, &from)) {
    TraceListNode_t* pass = nullptr;
    ErrorKind rc = ERR_OK;
    while (e != nullptr) {
      rc = AddToPass(e, &pass);
      if (rc != ERR_OK) break;
      TraceGraphEdge_t* c = TraceGraphNextOneWay(e);
      e = c != nullptr && TraceGraphStripAdjacent(e, c) != 0 ? c : nullptr;
    }
    const ErrorKind closed = ClosePass(&pass, passes);
    if (rc == ERR_OK) rc = closed;
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind WalkZigzag(TraceGraphNode_t* graph, TraceListListNode_t** passes) {
  TraceGraphNode_t* from = nullptr;
  for (TraceGraphEdge_t* e = StartSetZeroFrom(graph, &from); e != nullptr; e = StartSetZeroFrom(graph, &from)) {
    TraceListNode_t* pass = nullptr;
    int32_t backwards = 0;
    const TraceGraphEdge_t* previous = nullptr;
    ErrorKind rc = ERR_OK;
    while (e != nullptr) {
      if (backwards != 0 && e->trace != nullptr) RingReverse(e->trace);
      rc = AddToPass(e, &pass);
      if (rc != ERR_OK) break;
      TraceGraphEdge_t* c = TraceGraphNextZigzag(e, &backwards);
      if (c != nullptr && c->set == 0) {
        if (previous != nullptr && TraceGraphStripAdjacent(previous, c) == 0) c = nullptr;
        if (c != nullptr) previous = c;
      }
      e = c;
    }
    const ErrorKind closed = ClosePass(&pass, passes);
    if (rc == ERR_OK) rc = closed;
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind ClipLinesToRegion(const TraceNestNode_t* region, Array_t* crossings, TraceListNode_t** lines, Arena_t* arena,
                            ArrayPtr_t** boundaryPieces, ArrayPtr_t** linePieces) {
  if (region == nullptr || crossings == nullptr || lines == nullptr || *lines == nullptr ||
      boundaryPieces == nullptr || linePieces == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double minLength = 0.0;
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &minLength);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int n = BsListCount(*lines);
  rc = ArrayPtrCreate(n, kLinePieceGrow, linePieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Array_t* own = nullptr;
  rc = ArrayCreate(crossings->elemSize, kTraceCrossingGrowSmall, kTraceCrossingGrowSmall, &own);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ArrayClear(crossings);
  TraceRegionIndexOwner index;
  rc = TraceRegionIndexCreate(region, region->children, &index.index);
  if (rc != ERR_OK) {
    ArrayFree(own);
    return ErrorFail(rc, kSrc);
  }
  while (*lines != nullptr) {
    TraceListNode_t* node = nullptr;
    BsListPopFirstTyped(lines, &node);
    Trace_t* line = node->trace;
    node->trace = nullptr;
    TraceFreeList(&node);
    if (line == nullptr) continue;
    rc = ClipLine(index.index, region->children == nullptr, minLength, crossings, own, &line, *linePieces);
    if (rc != ERR_OK) {
      ArrayFree(own);
      return ErrorFail(rc, kSrc);
    }
  }
  ArrayFree(own);
  rc = ArrayPtrCreate(2 * n, n, boundaryPieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int count = ArrayCount(crossings);
  if (count == 0) return ERR_OK;
  own = nullptr;
  rc = ArrayCreateUncleared(crossings->elemSize, count, count, &own);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = CutBoundary(crossings, own, region->boundary, arena, *boundaryPieces);
  const TraceNestNode_t* h = region->children;
  if (h != nullptr) {
    do {
      if (rc == ERR_OK) rc = CutBoundary(crossings, own, h->boundary, arena, *boundaryPieces);
      h = TraceNestNext(h);
    } while (h != region->children);
  }
  ArrayFree(own);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ChainSets(bool zigzag, double tolerance, ArrayPtr_t* set0, ArrayPtr_t* set1,
                    TraceListListNode_t** passes) {
  TraceGraphNode_t* graph = nullptr;
  ErrorKind rc = TraceGraphBuildTwoSets(set0, set1, &graph);
  if (rc == ERR_OK) rc = TraceGraphMergeNodes(tolerance, &graph);
  if (rc == ERR_OK) rc = zigzag ? WalkZigzag(graph, passes) : WalkOneWay(graph, passes);
  TraceGraphFree(&graph);
  return rc;
}

}  // namespace

ErrorKind TraceGraphPieceInRegion(const Trace_t* piece, const TraceNestNode_t* region,
                                  const TraceNestNode_t* children, int32_t* inside) {
  if (inside == nullptr || region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *inside = 0;
  Vec3_t mid{};
  double length = 0.0;
  bool counts = false;
  ErrorKind rc = PieceMiddle(piece, &mid, &length, &counts);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!counts) return ERR_OK;
  int32_t state = TRACE_NEST_OUTSIDE;
  rc = TraceNestPointInNode(&mid, region, children, &state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *inside = state != TRACE_NEST_OUTSIDE ? 1 : 0;
  return ERR_OK;
}

ErrorKind TraceGraphClipToRegion(const TraceNestNode_t* region, Array_t* crossings, TraceListNode_t** lines,
                                 ArrayPtr_t** boundaryPieces, ArrayPtr_t** linePieces) {
  const ErrorKind rc = ClipLinesToRegion(region, crossings, lines, nullptr, boundaryPieces, linePieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceGraphClipToRegionInArena(const TraceNestNode_t* region, Array_t* crossings, TraceListNode_t** lines,
                                        Arena_t* arena, ArrayPtr_t** boundaryPieces, ArrayPtr_t** linePieces) {
  if (arena == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = ClipLinesToRegion(region, crossings, lines, arena, boundaryPieces, linePieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

TraceGraphEdge_t* TraceGraphStartSetZero(TraceGraphNode_t* graph) {
  TraceGraphNode_t* from = nullptr;
  return StartSetZeroFrom(graph, &from);
}

TraceGraphEdge_t* TraceGraphNextOneWay(const TraceGraphEdge_t* e) {
  if (e == nullptr || e->set == 1) return nullptr;
  const TraceGraphNode_t* s = e->start;
  TraceGraphEdge_t* b1 = FirstUnvisitedOfSet(s->outgoing, 1);
  TraceGraphEdge_t* b2 = FirstUnvisitedOfSet(s->incoming, 1);
  TraceGraphEdge_t* c = b1 != nullptr ? FirstUnvisitedOfSet(b1->end->outgoing, 0) : nullptr;
  if (c == nullptr && b2 != nullptr) c = FirstUnvisitedOfSet(b2->start->outgoing, 0);
  return c;
}

TraceGraphEdge_t* TraceGraphNextZigzag(const TraceGraphEdge_t* e, int32_t* backwards) {
  if (e == nullptr || backwards == nullptr) return nullptr;
  if (e->set == 0) {
    const TraceGraphNode_t* n = e->end;
    TraceGraphEdge_t* b1 = FirstUnvisitedOfSet(n->outgoing, 1);
    TraceGraphEdge_t* b2 = FirstUnvisitedOfSet(n->incoming, 1);
    if (b1 != nullptr && FirstUnvisitedOfSet(b1->end->outgoing, 0) != nullptr) {
      *backwards = 0;
      return b1;
    }
    if (b2 != nullptr && FirstUnvisitedOfSet(b2->start->outgoing, 0) != nullptr) {
      *backwards = 1;
      return b2;
    }
    return nullptr;
  }
  const TraceGraphNode_t* far = *backwards != 0 ? e->start : e->end;
  *backwards = 0;
  return FirstUnvisitedOfSet(far->outgoing, 0);
}

int TraceGraphStripAdjacent(const TraceGraphEdge_t* e, const TraceGraphEdge_t* c) {
  if (e == nullptr || c == nullptr || c->set == 1) return 0;
  const int count = CountJoining(c->start->incoming, true, e) + CountJoining(c->start->outgoing, false, e) +
                    CountJoining(c->end->incoming, true, e) + CountJoining(c->end->outgoing, false, e);
  return count >= 2 ? 1 : 0;
}

ErrorKind TraceGraphChainTwoSets(int32_t reverse, double tolerance, ArrayPtr_t* set0, ArrayPtr_t* set1,
                                 TraceListListNode_t** passes) {
  if (set0 == nullptr || set1 == nullptr || passes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (reverse != 0) {
    for (int i = 0; i < set0->count; ++i) {
      auto* l = static_cast<TraceListNode_t*>(set0->items[i]);
      if (l != nullptr) TraceListReverse(l);
    }
  }
  const ErrorKind rc = ChainSets(false, tolerance, set0, set1, passes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceGraphChainTwoSetsBidirectional(double tolerance, ArrayPtr_t* set0, ArrayPtr_t* set1,
                                              TraceListListNode_t** passes) {
  if (set0 == nullptr || set1 == nullptr || passes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int i = 1; i < set0->count; i += 2) {
    auto* l = static_cast<TraceListNode_t*>(set0->items[i]);
    if (l != nullptr) TraceListReverse(l);
  }
  const ErrorKind rc = ChainSets(true, tolerance, set0, set1, passes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

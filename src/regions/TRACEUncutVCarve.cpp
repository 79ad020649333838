// V-carve steps: start matching, links, excursions and loose pieces.
#include "regions/TRACEUncutVCarve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/tol.h"
#include "position/PathProject.h"
#include "regions/TAH.h"
#include "regions/TAHNest.h"
#include "tools/mtoolShape.h"
#include "trace/traceArcs.h"
#include "trace/traceClosest.h"
#include "trace/traceFilters.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceOffsetClean.h"
#include "trace/traceResample.h"
#include "trace/traceSegmentIndex.h"
#include "trace/traceSegmentNav.h"

namespace {

const char kSrc[] = "src/TRACEUncutVCarve";

// Depths are set every this many chord tolerances along lines.
constexpr double kDepthStepFactor = 10.0;
// Depth pieces are simplified within this share of the chord tolerance;
// collected curves within the second.
constexpr double kPieceSimplifyFactor = 0.1;
// With a chord tolerance of 0.01, a depth piece is simplified within 0.001 and the collected
// curves then within 0.005.
constexpr double kCurveSimplifyFactor = 0.5;
// Start points and bridge ends this close (XY) are one.
constexpr double kSamePoint = 1e-6;
// Parameters this close are one.
constexpr double kSameParam = 1e-14;
// A straight link must be shorter than this factor times the offsets'
// least distance, plus kSamePoint.
constexpr double kStraightLinkFactor = 1.4142135623730951;
// Added to the reach of the least-distance search of a straight link, so
// that rounding never turns its answer.
constexpr double kLinkReachMargin = 1.0;
// Bridge chains longer than this are taken for loops.
constexpr int kMaxChain = 100000;

double ChordTol() {
  double t = 0.0;
  TolGet(TOL_SLOT_CHORD, &t);
  return t;
}

// Returns a snapshot of the bridge items on the trace, so callers may change the bridges while
// they loop over it. The bridges still belong to the trace's item ring; other kinds of items are
// passed over.
std::vector<TraceUncutBridge*> BridgesOf(const Trace_t* t) {
  std::vector<TraceUncutBridge*> out;
  if (t == nullptr || t->items == nullptr) return out;
  const RingItem_t* it = t->items;
  do {
    if (it->kind == kUncutBridgeItem) out.push_back(static_cast<TraceUncutBridge*>(it->object));
    it = static_cast<const RingItem_t*>(it->next);
  } while (it != t->items);
  return out;
}

// Compares node addresses, not positions, and never reads the node asked about. A vertex of
// another trace at the same place does not count.
bool IsVertexOf(const RingNode_t* node, const Trace_t* t) {
  if (node == nullptr || t == nullptr || t->nodes == nullptr) return false;
  const RingNode_t* n = t->nodes;
  do {
    if (n == node) return true;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return false;
}

double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

Vec3_t FirstPos(const Trace_t* t) { return TraceVertexPos(TraceFirstVertex(t)); }

double Area(const Trace_t* t) {
  double a = 0.0;
  TraceArea(t, &a);
  return a;
}

// A failed orientation test comes back as 0, which matches neither the 1 nor the -1 branches
// below: such a trace takes no excursions and gives no curves.
int32_t Orientation(const Trace_t* t) {
  int32_t o = 0;
  if (TraceOrientation(t, &o) != ERR_OK) return 0;
  return o;
}

// Needs a trace with at least one vertex; callers test nodes first. It looks at the vertices
// alone, so it is meant for pieces that carry their depth there.
double MinZ(const Trace_t* t) {
  double z = HUGE_VAL;
  const RingNode_t* n = t->nodes;
  do {
    z = std::min(z, TraceNodeVertex(n)->z);
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return z;
}

// Asks the segment walk for the segment that begins at the node. The walk takes a null cursor as
// its start, so the first node is passed as null. The startNode test rejects a node where no
// segment begins, such as the middle vertex of an arc.
bool SegmentStartingAt(const Trace_t* trace, RingNode_t* node, TraceSegment_t* seg) {
  if (trace == nullptr || node == nullptr) return false;
  RingNode_t* cursor = node == trace->nodes ? nullptr : node;
  return TraceNextSegment(trace, &cursor, seg) != 0 && seg->startNode == node;
}

// Copies the model's other attributes and sets the position and the arc flag anew. An arc takes
// two calls after its start vertex: the middle with arc true, then the end with arc false.
ErrorKind AddVertex(Trace_t* t, const TraceVertex_t& model, const Vec3_t& p, bool arc) {
  TraceVertex_t v = model;
  v.flags = (model.flags & ~TRACE_VF_ARC) | (arc ? TRACE_VF_ARC : 0);
  TraceVertexSetPos(&v, p);
  const ErrorKind rc = TraceAddVertex(t, &v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The trace belongs to the list only when this returns ERR_OK; on a failure the caller still has
// to destroy it.
ErrorKind AddPass(Trace_t* t, TraceListNode_t** passes) {
  TraceListNode_t* n = nullptr;
  const ErrorKind rc = TraceListNodeCreate(t, &n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  n->segmentCode = PATH_SEG_TRANSITION;
  BsListAppendTyped(n, passes);
  return ERR_OK;
}

// Moves the trace's start to the place on the node's segment and repoints
// the bridges on that segment.
ErrorKind StartAt(Trace_t* t, RingNode_t* node, double param, const Vec3_t& p) {
  TracePosition_t pos{};
  pos.trace = t;
  pos.node = node;
  pos.x = p.x;
  pos.y = p.y;
  pos.z = p.z;
  pos.param = param;
  const ErrorKind rc = TraceSetStartAt(&pos, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // If the first vertex is now another node than the one given, the place lay inside or at the end
  // of the segment. Bridges past the split must then move to the new vertex, or their parameters
  // would refer to a segment that has become shorter.
  if (t->nodes != node) TraceUncutRepointBridges(node, param, t, t->nodes);
  return ERR_OK;
}

// Hands the bridges of one trace to another (their vertex references end).
void MoveBridges(Trace_t* from, Trace_t* to) {
  if (from->items == nullptr) return;
  // The count is taken beforehand because items that stay are appended to the ring being popped;
  // looping until it is empty would not end when such items exist.
  const int n = BsListCount(from->items);
  for (int i = 0; i < n; ++i) {
    RingItem_t* it = nullptr;
    BsListPopFirstTyped(&from->items, &it);
    if (it->kind == kUncutBridgeItem) {
      auto* b = static_cast<TraceUncutBridge*>(it->object);
      // The old vertices are about to be destroyed with their trace. With a null lowerVertex,
      // TraceUncutFindBridge no longer accepts the bridge, so links must be made before the tree
      // is rebuilt.
      b->lowerVertex = nullptr;
      b->lowerTrace = to;
      BsListAppendTyped(it, &to->items);
    } else {
      BsListAppendTyped(it, &from->items);
    }
  }
}

// The least XY distance between segments of the two traces (both flat),
// over the same segments and with the same pairwise measure as
// TraceMinDistance, where it is at most reach; beyond reach some distance
// above reach (DBL_MAX when no segments come within it). The segments of b
// are found through the box index of their boxes, so only pairs whose boxes
// come within reach are measured, instead of every pair.
double LeastDistanceWithin(const Trace_t* a, const Trace_t* b, double reach) {
  std::vector<TraceBoxedSegment> segments;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(b, &cursor, &s)) {
    double len = 0.0;
    TraceSegmentLength(&s, &len);
    // Segments too short to measure are left out on both sides; if none of b remain, the answer is
    // DBL_MAX.
    if (len < kTraceMinSegment) continue;
    TraceBoxedSegment e{s, {}};
    TraceSegmentBox(&s, &e.box);
    segments.push_back(e);
  }
  double best = DBL_MAX;
  if (segments.empty()) return best;
  // The index takes over the segment list and the reach, so a later Near call needs just the box
  // of the segment from a. The traces are compared in XY, hence kXY.
  const TraceSegmentIndex index(std::move(segments), reach, TraceSegmentIndex::kXY);
  std::vector<int> near;
  cursor = nullptr;
  while (TraceNextSegment(a, &cursor, &s)) {
    double len = 0.0;
    TraceSegmentLength(&s, &len);
    if (len < kTraceMinSegment) continue;
    Box_t box;
    TraceSegmentBox(&s, &box);
    index.Near(box, &near);
    for (int i : near) {
      double d = DBL_MAX;
      if (TraceSegmentClosest(&s, &index.At(i).s, &d, nullptr, nullptr, nullptr, nullptr) != ERR_OK) continue;
      if (d < best) best = d;
    }
  }
  return best;
}

}  // namespace

// Follows the qsort convention: each argument is the address of a bridge pointer, not a bridge.
// Orders by the parameter of the lower end, ascending.
int TraceUncutBridgeCompare(const void* a, const void* b) {
  const auto* x = *static_cast<const TraceUncutBridge* const*>(a);
  const auto* y = *static_cast<const TraceUncutBridge* const*>(b);
  return x->lowerParam < y->lowerParam ? -1 : (x->lowerParam > y->lowerParam ? 1 : 0);
}

// Gives a flat piece its carving depth. Every vertex goes as far below the region's top as the
// tool is high at the radius equal to its XY distance from the nearest region trace, so the cone
// just reaches the walls. With positions and a polyline the piece is projected instead. *out must
// be null or an owned trace, since it is destroyed before it is replaced; it stays untouched
// without region traces, without a piece or on a failure.
ErrorKind TraceUncutProjectPiece(CProgressMonitor* monitor, const MTool_t* tool, const TraceListNode_t* regionTraces,
                                 Ring_t* positions, ProjPolyline_t* polyline, const Trace_t* piece, int32_t* flag,
                                 Trace_t** out) {
  if (regionTraces == nullptr || piece == nullptr || piece->nodes == nullptr) return ERR_OK;
  if (tool == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (regionTraces->trace == nullptr) {
    (void)ErrorFail(ERR_EMPTY, kSrc);
    return ERR_OK;
  }
  double top = 0.0;
  // The first region trace alone supplies the top height; the others count just by their XY
  // distance.
  ErrorKind rc = TraceUncutMaxZ(regionTraces->trace, &top);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double tol7 = ChordTol();
  Trace_t* copy = nullptr;
  rc = TraceCopy(piece, &copy);
  // Along a line the wall distance can change between its ends, so the depth must be set at points
  // in between. A chord tolerance of 0.01 asks for steps of 0.1. Without this, a long line would
  // keep a straight slope between its two end depths.
  if (rc == ERR_OK) rc = TraceSubdivideLines(kDepthStepFactor * tol7, copy);
  RingNode_t* n = copy != nullptr ? copy->nodes : nullptr;
  if (rc == ERR_OK && n != nullptr) {
    do {
      TraceVertex_t* v = TraceNodeVertex(n);
      const Vec3_t p = TraceVertexPos(v);
      // The minimum runs over all region traces, outer ones and islands alike, as the closest wall
      // limits the depth.
      double d = kTraceFarDistance;
      const TraceListNode_t* r = regionTraces;
      do {
        if (r->trace != nullptr) {
          double dr = kTraceFarDistance;
          TraceNearestPointXY(&p, r->trace, nullptr, &dr, nullptr, nullptr, nullptr, nullptr, nullptr);
          d = std::min(d, dr);
        }
        r = TraceListNext(r);
      } while (r != regionTraces);
      double h = 0.0;
      rc = MToolHeightAtRadius(tool, d, &h);
      if (rc != ERR_OK) break;
      // For a pointed cone of 90 degrees, a distance of 2 gives a height of 2, so with the top at
      // 0 the vertex goes to -2. On the wall itself the distance is 0 and the point comes up to
      // the height the tool has at radius 0.
      v->z = top - h;
      n = RingNodeNext(n);
    } while (n != copy->nodes);
  }
  if (rc != ERR_OK) {
    RingDestroy(&copy);
    return ErrorFail(rc, kSrc);
  }
  // The projection works from an unchanged copy of the piece, so the depths just computed do not
  // enter it. It also skips the simplification below.
  if (positions != nullptr && polyline != nullptr && copy->nodes != nullptr) {
    RingDestroy(&copy);
    Trace_t* source = nullptr;
    Trace_t* projected = nullptr;
    rc = TraceCopy(piece, &source);
    if (rc == ERR_OK) rc = PathProjectTrace(monitor, source, polyline, positions, &projected);
    RingDestroy(&source);
    if (rc != ERR_OK) {
      RingDestroy(&projected);
      return ErrorFail(rc, kSrc);
    }
    if (flag != nullptr) *flag = 0;
    RingDestroy(out);
    *out = projected;
    return ERR_OK;
  }
  // Takes out subdivision points that the depth profile does not need. It has to follow the depth
  // loop, because before it the points on a line would all look superfluous.
  rc = TraceRemoveVertices(kPieceSimplifyFactor * tol7, nullptr, nullptr, copy);
  if (rc != ERR_OK) {
    RingDestroy(&copy);
    return ErrorFail(rc, kSrc);
  }
  RingDestroy(out);
  *out = copy;
  return ERR_OK;
}

// Climbs from bridge to bridge: the next one is a span on the upper trace whose lower vertex is
// the very node where the current one ends. The chain thus depends on node identity, and code that
// replaces a start vertex must update the bridge ends. Returns 1 once a bridge ends on the given
// trace, 0 when the chain breaks or runs past kMaxChain.
int32_t TraceUncutBridgeReaches(const Trace_t* trace, const TraceUncutBridge* bridge) {
  const TraceUncutBridge* b = bridge;
  for (int steps = 0; b != nullptr && steps < kMaxChain; ++steps) {
    if (b->upperTrace == trace) return 1;
    const TraceUncutBridge* next = nullptr;
    for (const TraceUncutBridge* c : BridgesOf(b->upperTrace)) {
      if (c->kind == UNCUT_BRIDGE_SPAN && c->lowerVertex == b->upperVertex) {
        next = c;
        break;
      }
    }
    b = next;
  }
  return 0;
}

// Looks through the span bridges held by the lower trace, since bridges hang on their lower end.
// Both ends must be vertices of the two traces. Without a mode, a bridge counts if its chain
// reaches top, or at once when top is null. With a nonzero mode the lower trace must already start
// at the bridge, with mode 0 the upper one. *out may hold a rejected bridge, so read it only when
// the result is 1.
int32_t TraceUncutFindBridge(const int32_t* mode, const Trace_t* top, const Trace_t* lower, const Trace_t* upper,
                             TraceUncutBridge** out) {
  if (lower == nullptr || upper == nullptr) return 0;
  for (TraceUncutBridge* b : BridgesOf(lower)) {
    if (b->kind != UNCUT_BRIDGE_SPAN) continue;
    if (out != nullptr) *out = b;
    if (!IsVertexOf(b->lowerVertex, lower) || !IsVertexOf(b->upperVertex, upper)) continue;
    bool ok = false;
    if (mode == nullptr) {
      ok = top == nullptr || TraceUncutBridgeReaches(top, b) != 0;
    } else if (*mode != 0) {
      ok = DistXY(FirstPos(lower), TraceVertexPos(TraceNodeVertex(b->lowerVertex))) <= kSamePoint;
    } else {
      ok = DistXY(FirstPos(upper), TraceVertexPos(TraceNodeVertex(b->upperVertex))) <= kSamePoint;
    }
    if (ok) return 1;
  }
  return 0;
}

// Adjusts lower ends after a segment was divided at split. With split 0.4, a bridge at 0.7 moves
// to the new vertex at (0.7 - 0.4) / 0.6 = 0.5, and one at 0.1 stays on the old vertex at 0.1 /
// 0.4 = 0.25. Upper ends are not touched; TraceUncutMatchStarts sets the one it needs itself.
void TraceUncutRepointBridges(RingNode_t* oldVertex, double split, Trace_t* trace, RingNode_t* newVertex) {
  for (TraceUncutBridge* b : BridgesOf(trace)) {
    if (b->lowerVertex != oldVertex) continue;
    if (b->lowerParam >= split - kSameParam) {
      b->lowerVertex = newVertex;
      // A split at the segment's end leaves nothing behind it, so the parameter becomes 0 rather
      // than a division by zero. The max catches the slightly negative value that the tolerance
      // lets through.
      b->lowerParam = split < 1.0 - kSameParam ? std::max(0.0, (b->lowerParam - split) / (1.0 - split)) : 0.0;
    } else if (split > kSameParam) {
      b->lowerParam /= split;
    }
  }
}

// Puts the starts of two neighbouring offsets where a link can join them. A fitting bridge moves
// both starts to its ends. Otherwise just the outer trace is restarted, at the point nearest the
// inner start, and the inner start stays as it was. An outer trace that is open in XY is left
// alone.
ErrorKind TraceUncutMatchStarts(const int32_t* mode, Trace_t* top, Trace_t* inner, Trace_t* outer) {
  if (inner == nullptr || outer == nullptr || inner->nodes == nullptr || outer->nodes == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  if (!TraceIsClosedXY(outer)) return ERR_OK;
  // Height decides which trace is searched for bridges, not nesting. At equal heights the inner
  // trace counts as the lower one.
  const bool innerUp = FirstPos(inner).z > FirstPos(outer).z;
  Trace_t* upper = innerUp ? inner : outer;
  Trace_t* lower = innerUp ? outer : inner;
  TraceUncutBridge* b = nullptr;
  if (TraceUncutFindBridge(mode, top, lower, upper, &b) != 0) {
    ErrorKind rc = StartAt(lower, b->lowerVertex, b->lowerParam, b->lowerPoint);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The start is now the bridge's lower end, so it sits at parameter 0 of the first vertex.
    // TraceUncutFindBridge with a nonzero mode later recognises the pair by this position.
    b->lowerVertex = lower->nodes;
    b->lowerParam = 0.0;
    b->lowerPoint = FirstPos(lower);
    rc = StartAt(upper, b->upperVertex, b->upperParam, b->upperPoint);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The bridge's upper end now is the upper trace's new first vertex, so
    // that chains of bridges and the links still meet it.
    b->upperVertex = upper->nodes;
    b->upperParam = 0.0;
    b->upperPoint = FirstPos(upper);
    return ERR_OK;
  }
  const Vec3_t p = FirstPos(inner);
  Vec3_t nearest{};
  double d = kTraceFarDistance, param = 0.0;
  RingNode_t* node = nullptr;
  TraceNearestPoint3D(&p, outer, &nearest, &d, &param, nullptr, nullptr, &node, nullptr);
  if (node == nullptr) return ERR_OK;
  int32_t taken = 0;
  ErrorKind rc = TraceUncutHasBridgeAt(node, outer, &taken);
  // If a bridge already sits at the nearest node the outer start is not moved, and the call still
  // succeeds.
  if (rc == ERR_OK && taken == 0) rc = StartAt(outer, node, param, nearest);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Works from the leaves up, so a node's start is settled against its children before it is used to
// set its parent's. A node with children passes the mode and accepts just a bridge that meets a
// start already in place. A leaf has no such tie and passes none; in mode 1 its bridge must lead
// up to top.
ErrorKind TraceUncutMatchNode(int32_t mode, Trace_t* top, TraceNestNode_t* parent, TraceNestNode_t* node) {
  if (node == nullptr || node->boundary == nullptr) return ERR_OK;
  if (parent == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (node->children != nullptr) {
    TraceNestNode_t* c = node->children;
    do {
      const ErrorKind rc = TraceUncutMatchNode(mode, top, node, c);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      c = TraceNestNext(c);
    } while (c != node->children);
  }
  // A parent has one start and can follow one child only: the first in mode 1, otherwise the last,
  // which is the prev of the ring's head. The other children are matched with their own subtrees
  // but not with this parent.
  const TraceNestNode_t* chosen =
      mode == 1 ? parent->children : (parent->children != nullptr ? static_cast<TraceNestNode_t*>(parent->children->prev) : nullptr);
  if (node != chosen || parent->boundary == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  if (node->children != nullptr) {
    rc = TraceUncutMatchStarts(&mode, nullptr, node->boundary, parent->boundary);
  } else {
    rc = TraceUncutMatchStarts(nullptr, mode == 1 ? top : nullptr, node->boundary, parent->boundary);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Fixes one mode for each top node and uses it for the whole tree below. It is 1 when the first
// child's area is no larger than the node's: 64 inside 100 gives 1, 100 around 64 gives 0.
ErrorKind TraceUncutMatchNested(TraceNestNode_t* ring) {
  if (ring == nullptr) return ERR_OK;
  TraceNestNode_t* n = ring;
  do {
    if (n->boundary != nullptr && n->children != nullptr && n->children->boundary != nullptr) {
      const int32_t mode = Area(n->children->boundary) <= Area(n->boundary) ? 1 : 0;
      TraceNestNode_t* c = n->children;
      do {
        const ErrorKind rc = TraceUncutMatchNode(mode, n->boundary, n, c);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        c = TraceNestNext(c);
      } while (c != n->children);
    }
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

// Joins each node to its first child by a transition pass, then does the same within the ring of
// children. It relies on the starts set by TraceUncutMatchNested, and must run before
// TraceUncutRebuildTree, which clears the bridges' lower vertices.
ErrorKind TraceUncutLinkNested(CProgressMonitor* monitor, const MTool_t* tool, const TraceListNode_t* regionTraces,
                               TraceNestNode_t* ring) {
  if (ring == nullptr) return ERR_OK;
  TraceNestNode_t* n = ring;
  do {
    TraceNestNode_t* c = n->children;
    if (n->boundary != nullptr && c != nullptr && c->boundary != nullptr) {
      const int32_t mode = Area(c->boundary) <= Area(n->boundary) ? 1 : 0;
      const bool nodeUp = FirstPos(n->boundary).z > FirstPos(c->boundary).z;
      Trace_t* upper = nodeUp ? n->boundary : c->boundary;
      Trace_t* lower = nodeUp ? c->boundary : n->boundary;
      auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
      if (group == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
      group->next = group;
      group->prev = group;
      // The group hangs on the node before it is filled, so the node owns it even when a later
      // step fails. It stays there empty when no link can be made.
      BsListAppendTyped(group, &n->traceLists);
      TraceUncutBridge* b = nullptr;
      ErrorKind rc = ERR_OK;
      if (TraceUncutFindBridge(&mode, nullptr, lower, upper, &b) != 0) {
        Trace_t* down = nullptr;
        Trace_t* link = nullptr;
        rc = TraceCopy(b->piece, &down);
        if (rc == ERR_OK) {
          // A bridge piece runs from its lower to its upper end, while the link travels from the
          // upper trace down, so a reversed copy is used and the bridge keeps its own piece.
          RingReverse(down);
          rc = TraceUncutProjectPiece(monitor, tool, regionTraces, nullptr, nullptr, down, nullptr, &link);
        }
        RingDestroy(&down);
        if (rc == ERR_OK && link != nullptr) {
          // Marks the piece as travelled, so that neither the rebuild nor the curve collection
          // cuts it again.
          b->used = 1;
          rc = AddPass(link, &group->traces);
          if (rc != ERR_OK) RingDestroy(&link);
        }
      } else {
        const Vec3_t a = FirstPos(upper), e = FirstPos(lower);
        Trace_t* line = nullptr;
        rc = TraceAddPoint(&a, &line);
        if (rc == ERR_OK) rc = TraceAddPoint(&e, &line);
        double length = 0.0;
        if (rc == ERR_OK) rc = TraceLengthXY(line, &length);
        Trace_t* fu = nullptr;
        Trace_t* fl = nullptr;
        if (rc == ERR_OK) rc = TraceCopy(upper, &fu);
        if (rc == ERR_OK) rc = TraceCopy(lower, &fl);
        double d = kTraceFarDistance;
        if (rc == ERR_OK) {
          TraceSetZ(0.0, fu);
          TraceSetZ(0.0, fl);
          // The link needs the distance d to exceed about length / 1.414, so the search need not
          // look farther. For a length of 10 the reach is 8.07: a distance of 6 gives 8.49 and no
          // link, 7.5 gives 10.6 and a link. An answer beyond the reach passes the test whatever
          // its exact value.
          d = LeastDistanceWithin(fu, fl, length / kStraightLinkFactor + kLinkReachMargin);
        }
        RingDestroy(&fu);
        RingDestroy(&fl);
        if (rc == ERR_OK && length < kStraightLinkFactor * d + kSamePoint) {
          rc = AddPass(line, &group->traces);
          if (rc == ERR_OK) line = nullptr;
        }
        RingDestroy(&line);
      }
      if (rc == ERR_OK) rc = TraceUncutLinkNested(monitor, tool, regionTraces, c);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

// Adds one bridge to the trace being rebuilt as a trip out and back along the same piece. The
// caller has already added the segment's start vertex and passes the bridges in ascending order,
// with previous the parameter reached so far. *skip tells it that the rest of an arc was written
// here and the arc's old middle vertex must be left out.
ErrorKind TraceUncutInsertExcursion(CProgressMonitor* monitor, int32_t lastBridge, double previous,
                                    const MTool_t* tool, const TraceListNode_t* regionTraces,
                                    TraceUncutBridge* bridge, RingNode_t* vertex, const Trace_t* trace,
                                    Ring_t* positions, ProjPolyline_t* polyline, int32_t* skip, Trace_t* rebuilt) {
  if (bridge == nullptr || rebuilt == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (skip != nullptr) *skip = 0;
  const double c = bridge->lowerParam;
  TraceSegment_t s{};
  const bool haveSeg = SegmentStartingAt(trace, vertex, &s);
  const TraceVertex_t model = vertex != nullptr ? *TraceNodeVertex(vertex) : *TraceLastVertex(rebuilt);
  Vec3_t pc{};
  ErrorKind rc = ERR_OK;
  const bool inside = c > kSameParam && c < 1.0 - kSameParam;
  // The trace must first get to the bridge's lower end. No vertex is needed at the segment's ends,
  // or where the bridge before left from the same parameter.
  if (haveSeg && inside && std::fabs(c - previous) > kSameParam) {
    rc = TraceSegmentPointAt(&s, c, &pc, nullptr);
    if (rc == ERR_OK && TraceSegmentIsArc(&s)) {
      Vec3_t m{};
      // A cut arc needs a middle of its own part. With a bridge at 0.4 and nothing before it, the
      // middle is at 0.2 and the end at 0.4.
      rc = TraceSegmentPointAt(&s, (previous + c) / 2.0, &m, nullptr);
      if (rc == ERR_OK && DistXY(m, pc) > kSamePoint) rc = AddVertex(rebuilt, model, m, true);
      if (rc == ERR_OK) rc = AddVertex(rebuilt, model, pc, false);
    } else if (rc == ERR_OK && s.kind == TRACE_SEG_LINE) {
      double len = 0.0;
      TraceSegmentLength(&s, &len);
      if (len > kSamePoint) rc = AddVertex(rebuilt, model, pc, false);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  Trace_t* piece = nullptr;
  rc = TraceUncutProjectPiece(monitor, tool, regionTraces, positions, polyline, bridge->piece, nullptr, &piece);
  if (rc != ERR_OK) {
    RingDestroy(&piece);
    return ErrorFail(rc, kSrc);
  }
  if (piece != nullptr && piece->nodes != nullptr) {
    std::vector<TraceVertex_t> vs;
    const TraceVertex_t* last = TraceLastVertex(rebuilt);
    // When the piece begins where the trace stands, the current vertex is put at both ends of the
    // trip, so the tool returns to the height it left from. Its arc flag is cleared, as the copy
    // is a plain corner.
    if (last != nullptr && DistXY(TraceVertexPos(last), FirstPos(piece)) <= ChordTol()) {
      TraceVertex_t v = *last;
      v.flags &= ~TRACE_VF_ARC;
      vs.push_back(v);
    }
    const RingNode_t* n = piece->nodes;
    do {
      vs.push_back(*TraceNodeVertex(n));
      n = RingNodeNext(n);
    } while (n != piece->nodes);
    for (const TraceVertex_t& v : vs) {
      rc = TraceAddVertex(rebuilt, &v);
      if (rc != ERR_OK) break;
    }
    // The same vertices backwards: L, a, b goes out as L, a, b and returns as b, a, L. Arc middles
    // remain between their ends in both directions.
    for (size_t i = vs.size(); rc == ERR_OK && i-- > 0;) rc = TraceAddVertex(rebuilt, &vs[i]);
  }
  RingDestroy(&piece);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  bridge->used = 1;
  // After the last bridge on an arc the remainder needs a new middle: for a bridge at 0.4 it lies
  // at 0.7. The arc's end is not added here because the caller adds it as the next vertex it does
  // not skip.
  if (lastBridge != 0 && haveSeg && inside && TraceSegmentIsArc(&s)) {
    Vec3_t m{};
    rc = TraceSegmentPointAt(&s, (c + 1.0) / 2.0, &m, nullptr);
    if (rc == ERR_OK) rc = TraceSegmentPointAt(&s, c, &pc, nullptr);
    if (rc == ERR_OK && DistXY(m, pc) > kSamePoint) rc = AddVertex(rebuilt, model, m, true);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (skip != nullptr) *skip = 1;
  }
  return ERR_OK;
}

// Copies the trace vertex by vertex and inserts the bridges that leave from each one. The source
// trace is not replaced here, but the bridges put in are marked used. *out stays untouched when
// there are no bridges; otherwise the result replaces what it held.
ErrorKind TraceUncutRebuildTrace(CProgressMonitor* monitor, double zLow, const MTool_t* tool,
                                 const TraceListNode_t* regionTraces, Ring_t* positions, ProjPolyline_t* polyline,
                                 Trace_t** trace, Trace_t** out) {
  if (trace == nullptr || *trace == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Trace_t* t = *trace;
  const std::vector<TraceUncutBridge*> bridges = BridgesOf(t);
  if (bridges.empty() || t->nodes == nullptr) return ERR_OK;
  const int32_t o = Orientation(t);
  Trace_t* r = nullptr;
  ErrorKind rc = TraceCreateLike(t, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingNode_t* v = t->nodes;
  bool skipNext = false;
  do {
    if (skipNext) {
      skipNext = false;
      v = RingNodeNext(v);
      // In this do-while, continue still tests the loop's end, so a skipped vertex that is the
      // last one ends the walk properly.
      continue;
    }
    rc = TraceAddVertex(r, TraceNodeVertex(v));
    if (rc != ERR_OK) break;
    std::vector<TraceUncutBridge*> taken;
    for (TraceUncutBridge* b : bridges) {
      // Bridges already spent on a link are passed over, which is why the links come first.
      if (b->used != 0 || b->lowerVertex != v || b->piece == nullptr) continue;
      int32_t side = 0;
      rc = TraceOffsetPieceSide(b->piece, t, &side);
      if (rc != ERR_OK) break;
      bool take = false;
      if (o == 1 && side == TRACE_NEST_OUTSIDE) {
        take = true;
      } else if (o == 1 && side == TRACE_NEST_INSIDE) {
        Trace_t* deep = nullptr;
        rc = TraceUncutProjectPiece(monitor, tool, regionTraces, nullptr, nullptr, b->piece, nullptr, &deep);
        // On a trace of orientation 1, an inner piece is taken only if it stays above zLow
        // throughout. It is carved on a trial copy to find out; a piece that reaches zLow stays
        // unused, for TraceUncutCollectCurves to make a curve of.
        take = rc == ERR_OK && deep != nullptr && deep->nodes != nullptr && MinZ(deep) > zLow;
        RingDestroy(&deep);
        if (rc != ERR_OK) break;
      } else if (o == -1 && side == TRACE_NEST_INSIDE) {
        take = true;
      }
      if (take) taken.push_back(b);
    }
    if (rc != ERR_OK) break;
    // Each excursion continues from the parameter of the one before. Bridges at 0.6 and 0.2
    // handled unsorted would send the trace forward and then back along its segment.
    std::sort(taken.begin(), taken.end(),
              [](const TraceUncutBridge* a, const TraceUncutBridge* b) { return TraceUncutBridgeCompare(&a, &b) < 0; });
    double previous = 0.0;
    int32_t skip = 0;
    for (size_t k = 0; k < taken.size() && rc == ERR_OK; ++k) {
      rc = TraceUncutInsertExcursion(monitor, k + 1 == taken.size() ? 1 : 0, previous, tool, regionTraces, taken[k], v,
                                     t, positions, polyline, &skip, r);
      previous = taken[k]->lowerParam;
    }
    if (rc != ERR_OK) break;
    skipNext = skip != 0;
    v = RingNodeNext(v);
  } while (v != t->nodes);
  // The trips repeat vertices where they turn and where they leave the trace; this removes the
  // segments without length between them.
  if (rc == ERR_OK) rc = TraceRemoveZeroSegments(&r);
  if (rc != ERR_OK) {
    RingDestroy(&r);
    return ErrorFail(rc, kSrc);
  }
  RingDestroy(out);
  *out = r;
  return ERR_OK;
}

// Replaces the boundaries in place, node by node and down through the children. On a failure,
// nodes done earlier keep their new traces.
ErrorKind TraceUncutRebuildTree(CProgressMonitor* monitor, double zLow, const MTool_t* tool,
                                const TraceListNode_t* regionTraces, Ring_t* positions, ProjPolyline_t* polyline,
                                TraceNestNode_t** ring) {
  if (ring == nullptr || *ring == nullptr) return ERR_OK;
  TraceNestNode_t* n = *ring;
  do {
    if (n->boundary != nullptr) {
      Trace_t* rebuilt = nullptr;
      ErrorKind rc =
          TraceUncutRebuildTrace(monitor, zLow, tool, regionTraces, positions, polyline, &n->boundary, &rebuilt);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (rebuilt != nullptr) {
        // The bridges left unused go with the offset to its new trace.
        MoveBridges(n->boundary, rebuilt);
        RingDestroy(&n->boundary);
        n->boundary = rebuilt;
      }
    }
    if (n->children != nullptr) {
      const ErrorKind rc = TraceUncutRebuildTree(monitor, zLow, tool, regionTraces, positions, polyline, &n->children);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceNestNext(n);
  } while (n != *ring);
  return ERR_OK;
}

// Turns the bridges still unused into curves of their own, on the sides that the rebuild does not
// take outright, and releases the bridges handled with their items. It therefore comes after
// linking and rebuilding, and those bridges must not be used afterwards. *out is replaced on
// success only.
ErrorKind TraceUncutCollectCurves(CProgressMonitor* monitor, double ignored, const MTool_t* tool,
                                  const TraceListNode_t* regionTraces, Ring_t* positions, ProjPolyline_t* polyline,
                                  TraceListNode_t* offsets, TraceListNode_t** out) {
  (void)ignored;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* result = nullptr;
  ErrorKind rc = ERR_OK;
  if (offsets != nullptr) {
    TraceListNode_t* n = offsets;
    do {
      Trace_t* t = n->trace;
      if (t != nullptr && t->items != nullptr && t->items->kind == kUncutBridgeItem) {
        const int32_t o = Orientation(t);
        // Items of other kinds go back to the end of the ring, so the count fixed here makes the
        // loop see each item once.
        const int count = BsListCount(t->items);
        for (int i = 0; i < count; ++i) {
          RingItem_t* it = nullptr;
          BsListPopFirstTyped(&t->items, &it);
          if (it->kind != kUncutBridgeItem) {
            BsListAppendTyped(it, &t->items);
            continue;
          }
          auto* b = static_cast<TraceUncutBridge*>(it->object);
          // After an error no more curves are made, but the loop goes on so that the remaining
          // bridges are still released.
          if (rc == ERR_OK && b->used == 0 && b->piece != nullptr) {
            int32_t side = 0;
            rc = TraceOffsetPieceSide(b->piece, t, &side);
            if (rc == ERR_OK && ((o == 1 && side == TRACE_NEST_INSIDE) || (o == -1 && side == TRACE_NEST_OUTSIDE))) {
              Trace_t* curve = nullptr;
              rc = TraceUncutProjectPiece(monitor, tool, regionTraces, positions, polyline, b->piece, nullptr, &curve);
              if (rc == ERR_OK && curve != nullptr) rc = TraceListAppend(curve, &result);
              if (rc != ERR_OK) RingDestroy(&curve);
            }
          }
          RingDestroy(&b->piece);
          free(b);
          free(it);
        }
      }
      n = TraceListNext(n);
    } while (n != offsets);
  }
  if (rc == ERR_OK && result != nullptr) rc = TraceListRemoveVertices(kCurveSimplifyFactor * ChordTol(), nullptr, nullptr, &result);
  if (rc != ERR_OK) {
    TraceFreeList(&result);
    return ErrorFail(rc, kSrc);
  }
  TraceFreeList(out);
  *out = result;
  return ERR_OK;
}

// Handles loose pieces that hang on no trace: the middle point decides whether a piece lies in the
// nest built from the offsets. Mode 1 takes those not outside it, mode 0 those outside, other
// modes none. Unlike TraceUncutCollectCurves it appends to *out as it goes, so curves found before
// a failure remain, and the loose bridges stay with the caller.
ErrorKind TraceUncutSelectCurves(CProgressMonitor* monitor, int32_t mode, double zLow, double ignored,
                                 const MTool_t* tool, const TraceListNode_t* regionTraces,
                                 const TraceListNode_t* offsets, Ring_t* positions, ProjPolyline_t* polyline,
                                 const Array_t* loose, TraceListNode_t** out) {
  (void)ignored;
  if (loose == nullptr || ArrayCount(loose) == 0) return ERR_OK;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TahLevel_t* level = TahLevelCreate(0.0);
  if (level == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // The nest is built from copies, because wrapping and orienting work on the traces and the
  // caller's offsets must keep their order and direction.
  ErrorKind rc = offsets != nullptr ? TraceListCopy(offsets, &level->traces) : ERR_OK;
  if (rc == ERR_OK && level->traces != nullptr) rc = TahNestWrapLevel(level);
  if (rc == ERR_OK && level->regions != nullptr) rc = TraceNestBuild(&level->regions);
  if (rc == ERR_OK && level->regions != nullptr) rc = TraceNestOrient(level->regions);
  for (int i = 0; rc == ERR_OK && i < ArrayCount(loose); ++i) {
    const auto* b = static_cast<const TraceUncutBridge*>(ArrayAt(loose, i));
    if (b->piece == nullptr || b->piece->nodes == nullptr) continue;
    Vec3_t mid{};
    rc = TraceMiddlePoint(b->piece, &mid);
    if (rc != ERR_OK) break;
    int32_t state = TRACE_NEST_OUTSIDE;
    rc = TraceNestClassifyPoint(&mid, level->regions, &state);
    if (rc != ERR_OK) break;
    if (!((state != TRACE_NEST_OUTSIDE && mode == 1) || (state == TRACE_NEST_OUTSIDE && mode == 0))) continue;
    Trace_t* curve = nullptr;
    rc = TraceUncutProjectPiece(monitor, tool, regionTraces, positions, polyline, b->piece, nullptr, &curve);
    // A curve that comes down to zLow anywhere is dropped, by the same strict comparison as in the
    // rebuild.
    if (rc == ERR_OK && curve != nullptr && curve->nodes != nullptr && MinZ(curve) > zLow) {
      rc = TraceListAppend(curve, out);
      // The list owns the curve now; clearing the pointer keeps the destroy below from freeing it.
      if (rc == ERR_OK) curve = nullptr;
    }
    RingDestroy(&curve);
  }
  TahFreeLevels(&level);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Profile passes: first passes, further passes, linking, run direction and
// the clearance test of a lead move.
#include "regions/TRACEProfile.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/box.h"
#include "buffers/LevelRecord.h"
#include "regions/TAHOffset.h"
#include "regions/TRACERound.h"
#include "regions/TRACEUncut.h"
#include "regions/internal/RegionNodes.h"
#include "tools/mtoolShape.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceOffsetClean.h"
#include "trace/tracePositions.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"
#include "trace/traceSplit.h"

namespace {

const char kSrc[] = "src/TRACEProfile";

// Room and growth of the rounding's private work array.
constexpr int32_t kRoundCrossingRoom = 25;

// 1 when the point lies closer than d (less the tolerance) to the contour.
bool TooClose(double d, const Vec3_t& p, const Trace_t* contour) {
  double dist = kTraceFarDistance;
  TraceNearestPointXY(&p, contour, nullptr, &dist, nullptr, nullptr, nullptr, nullptr, nullptr);
  return d > dist + kTraceProfileClearTol && std::fabs(d) > kTraceProfileClearTol;
}

bool Finite(double v) { return std::isfinite(v); }

bool OptionalFinite(const double* v) { return v == nullptr || std::isfinite(*v); }

// A work array of crossings: the caller's, or one owned here.
struct CrossingWork {
  Array_t* array = nullptr;
  bool owned = false;
  CrossingWork() = default;
  CrossingWork(const CrossingWork&) = delete;
  CrossingWork& operator=(const CrossingWork&) = delete;
  ~CrossingWork() {
    if (owned) ArrayFree(array);
  }
  ErrorKind Use(Array_t* given, int32_t room) {
    if (given != nullptr) {
      array = given;
      return ArrayClear(array);
    }
    owned = true;
    return TraceCrossingArrayCreate(room, room, &array);
  }
};

// The tool radius where it touches the boundary: at the boundary start's
// height above the level.
ErrorKind RadiusAt(const MTool_t* tool, const Trace_t* boundary, double levelZ, int32_t shank, double* radius) {
  const TraceVertex_t* v = TraceFirstVertex(boundary);
  const double height = v != nullptr ? v->z - levelZ : 0.0;
  return MToolRadiusAtHeight(tool, height, radius, shank);
}

void SetZ(double z, Trace_t* t) {
  if (t == nullptr || t->nodes == nullptr) return;
  RingNode_t* n = t->nodes;
  do {
    TraceNodeVertex(n)->z = z;
    n = RingNodeNext(n);
  } while (n != t->nodes);
}

// The list's traces handed to a new nest ring appended to *ring; the list's
// nodes are freed and the ring owns the traces.
ErrorKind ListToRing(TraceListNode_t** list, TraceNestNode_t** ring) {
  if (*list == nullptr) return ERR_OK;
  const ErrorKind rc = TraceNestFromList(*list, ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceListNode_t* n : RegionListNodes(*list)) n->trace = nullptr;
  TraceFreeList(list);
  return ERR_OK;
}

// The loop-free copy of a trace; a trace of fewer than two vertices gives
// a plain copy.
ErrorKind LoopFreeCopy(Trace_t* t, Trace_t** out) {
  *out = nullptr;
  if (t == nullptr || t->nodes == nullptr) return ERR_OK;
  if (RingCount(t) < 2) return TraceCopy(t, out);
  return TraceRemoveSelfLoops(t, out);
}

// The middle of the longest segment (first of equals) of a closed trace.
bool LongestSegmentMiddle(const Trace_t* t, Vec3_t* mid) {
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  double best = -1.0;
  while (TraceNextSegment(t, &cursor, &s)) {
    double len = 0.0;
    if (TraceSegmentLength(&s, &len) != ERR_OK) continue;
    if (len > best) {
      Vec3_t m{};
      if (TraceSegmentMidPoint(&s, &m) != ERR_OK) continue;
      best = len;
      *mid = m;
    }
  }
  return best > 0.0;
}

// The offsets of a boundary's loop-free copy by t to the side; for t below
// zero by -t to the other side, results turned to run like the copy.
ErrorKind OffsetBoundary(int32_t side, double t, double tol, Trace_t** copy, TraceListNode_t** out) {
  *out = nullptr;
  if (std::fabs(t) <= kTraceProfileClearTol) {
    ErrorKind rc = TraceListNodeCreate(*copy, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *copy = nullptr;
    return ERR_OK;
  }
  if (t > 0.0) return TraceOffsetTrace(side, t, tol, nullptr, *copy, out);
  ErrorKind rc = TraceOffsetTrace(side != 0 ? 0 : 1, -t, tol, nullptr, *copy, out);
  if (rc != ERR_OK || *out == nullptr || !TraceIsClosedXY(*copy)) return rc;
  int32_t own = 0;
  rc = TraceOrientation(*copy, &own);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceListNode_t* n : RegionListNodes(*out)) {
    int32_t o = 0;
    rc = TraceOrientation(n->trace, &o);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (own != 0 && o != 0 && o != own) RingReverse(n->trace);
  }
  return ERR_OK;
}

// Flat arcs become lines, zero segments go, a closed pass starts nearest
// the boundary's start, every vertex at the level. Emptied passes leave the
// list.
ErrorKind CleanFirstPasses(const Trace_t* boundary, double levelZ, TraceListNode_t** passes) {
  for (TraceListNode_t* n : RegionListNodes(*passes)) {
    ErrorKind rc = TraceRemoveVertices(kTraceProfileClearTol, nullptr, nullptr, n->trace);
    if (rc == ERR_OK) rc = TraceRemoveZeroSegments(&n->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (n->trace == nullptr) {
      BsListRemoveTyped(n, passes);
      TraceFreeList(&n);
      continue;
    }
    if (TraceIsClosed(n->trace)) {
      rc = TraceSetStartNearTrace(1, boundary, n->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    SetZ(levelZ, n->trace);
  }
  return ERR_OK;
}

// Flat arcs within the tolerance become lines in every trace of the list.
ErrorKind Simplify(double tol, TraceListNode_t* list) {
  for (TraceListNode_t* n : RegionListNodes(list)) {
    const ErrorKind rc = TraceRemoveVertices(tol, nullptr, nullptr, n->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The traces of a nest ring, borrowed, with their XY boxes.
struct BoxedTrace {
  Trace_t* trace;
  Box_t box;
  int node;  // index of the boundary node the trace belongs to
};

void AddCircleBox(const TraceVertex_t* a, const TraceVertex_t* b, const TraceVertex_t* c, Box_t* box) {
  const double bx = b->x - a->x, by = b->y - a->y, cx = c->x - a->x, cy = c->y - a->y;
  const double d = 2 * (bx * cy - by * cx);
  if (std::fabs(d) < 1e-300) return;
  const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  const double ux = (cy * b2 - by * c2) / d, uy = (bx * c2 - cx * b2) / d;
  const double r = std::hypot(ux, uy);
  const Vec3_t lo{a->x + ux - r, a->y + uy - r, a->z}, hi{a->x + ux + r, a->y + uy + r, a->z};
  BoxAddPoint(&lo, box);
  BoxAddPoint(&hi, box);
}

// A box holding the trace in XY, for reject tests only: the vertices and,
// for each arc, its whole circle. Much cheaper than the exact box, which
// the profile would otherwise compute for every boundary on every call.
void LooseBox(const Trace_t* t, Box_t* box) {
  BoxInitEmpty(box);
  if (t == nullptr || t->nodes == nullptr) return;
  RingNode_t* n = t->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    const Vec3_t p = TraceVertexPos(v);
    BoxAddPoint(&p, box);
    if (TraceVertexIsArc(v) && n != t->nodes && RingNodeNext(n) != t->nodes)
      AddCircleBox(TraceNodeVertex(RingNodePrev(n)), v, TraceNodeVertex(RingNodeNext(n)), box);
    n = RingNodeNext(n);
  } while (n != t->nodes);
}

bool BoxesMeet(const Box_t& a, const Box_t& b) {
  int32_t meet = 0;
  BoxOverlap2D(&a, &b, &meet);
  return meet != 0;
}

// Crossings of every trace of `a` with every trace of `b` whose box meets
// its own, pairs of the same node skipped.
ErrorKind CrossPairs(const std::vector<BoxedTrace>& a, const std::vector<BoxedTrace>& b, bool laterOnly,
                     Array_t* crossings) {
  for (const BoxedTrace& p : a) {
    for (const BoxedTrace& q : b) {
      if (p.node == q.node || (laterOnly && q.node < p.node)) continue;
      if (!BoxesMeet(p.box, q.box)) continue;
      const ErrorKind rc = TraceIntersect(p.trace, q.trace, crossings);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

std::vector<BoxedTrace> RingPasses(const std::vector<TraceNestNode_t*>& nodes) {
  std::vector<BoxedTrace> out;
  for (size_t i = 0; i < nodes.size(); ++i) {
    for (TraceNestNode_t* p : RegionRingNodes(nodes[i]->innerNest)) {
      if (p->boundary == nullptr) continue;
      BoxedTrace b{p->boundary, {}, static_cast<int>(i)};
      LooseBox(p->boundary, &b.box);
      out.push_back(b);
    }
  }
  return out;
}

// Walls a piece must keep clear of, each with its clearance and its box.
struct Wall {
  const Trace_t* trace;
  double radius;
  Box_t box;
};

Wall MakeWall(const Trace_t* t, double radius) {
  Wall w{t, radius, {}};
  LooseBox(t, &w.box);
  return w;
}

// A wall whose box lies farther than its clearance from the piece's box
// cannot come too near the piece.
bool WallNear(const Wall& w, const Box_t& piece, double tol) {
  Box_t grown = w.box;
  const double reach = std::fabs(w.radius) + tol;
  for (int i = 0; i < 2; ++i) {
    grown.min[i] -= reach;
    grown.max[i] += reach;
  }
  return BoxesMeet(grown, piece);
}

// The pieces of the trace between its crossings that keep every wall's
// clearance.
ErrorKind KeepClearPieces(const Array_t* crossings, Trace_t* trace, double tol, const std::vector<Wall>& walls,
                          TraceListNode_t** kept) {
  TraceListOwner pieces;
  ErrorKind rc = TraceSplitAtCrossings(crossings, trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceListNode_t* n : RegionListNodes(pieces.list)) {
    bool ok = n->trace != nullptr;
    Box_t box{};
    if (ok) LooseBox(n->trace, &box);
    for (size_t k = 0; ok && k < walls.size(); ++k) {
      if (!WallNear(walls[k], box, tol)) continue;
      int32_t clear = 0;
      rc = TraceOffsetClearanceOk(walls[k].radius, tol, walls[k].trace, n->trace, &clear);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      ok = clear != 0;
    }
    if (!ok) continue;
    rc = TraceListAppend(n->trace, kept);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n->trace = nullptr;
  }
  return ERR_OK;
}

// The first passes cut where passes of different boundaries cross.
ErrorKind ClipCrossingPasses(const MTool_t* tool, double levelZ, double offsetTol, double simplifyTol,
                             const double* roundingRadius, Array_t* roundWork, Array_t* crossings,
                             const std::vector<TraceNestNode_t*>& nodes) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    TraceNestNode_t* node = nodes[i];
    if (node->innerNest == nullptr) continue;
    double r0 = 0.0;
    ErrorKind rc = RadiusAt(tool, node->boundary, levelZ, 0, &r0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    std::vector<Wall> others;
    for (size_t k = 0; k < nodes.size(); ++k) {
      if (k != i && nodes[k]->boundary != nullptr) others.push_back(MakeWall(nodes[k]->boundary, r0));
    }
    TraceListOwner kept;
    for (TraceNestNode_t* p : RegionRingNodes(node->innerNest)) {
      rc = KeepClearPieces(crossings, p->boundary, offsetTol, others, &kept.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    for (TraceListNode_t* n : RegionListNodes(kept.list)) SetZ(levelZ, n->trace);
    rc = Simplify(simplifyTol, kept.list);
    if (rc == ERR_OK && roundingRadius != nullptr) rc = TraceRoundRing(offsetTol, *roundingRadius, roundWork, &kept.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = TraceNestFreeAll(&node->innerNest);
    if (rc == ERR_OK) rc = ListToRing(&kept.list, &node->innerNest);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The first passes when none cross: simplified and, with a rounding radius,
// rounded and restarted nearest the boundary's start.
ErrorKind FinishUncrossedPasses(double offsetTol, double simplifyTol, const double* roundingRadius,
                                Array_t* roundWork, const std::vector<TraceNestNode_t*>& nodes) {
  for (TraceNestNode_t* node : nodes) {
    if (node->innerNest == nullptr) continue;
    if (roundingRadius == nullptr) {
      for (TraceNestNode_t* p : RegionRingNodes(node->innerNest)) {
        const ErrorKind rc = TraceRemoveVertices(simplifyTol, nullptr, nullptr, p->boundary);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      continue;
    }
    TraceListOwner passes;
    for (TraceNestNode_t* p : RegionRingNodes(node->innerNest)) {
      ErrorKind rc = TraceListAppend(p->boundary, &passes.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      p->boundary = nullptr;
    }
    ErrorKind rc = TraceNestFreeAll(&node->innerNest);
    if (rc == ERR_OK) rc = Simplify(simplifyTol, passes.list);
    if (rc == ERR_OK) rc = TraceRoundRing(offsetTol, *roundingRadius, roundWork, &passes.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    for (TraceListNode_t* n : RegionListNodes(passes.list)) {
      if (TraceIsClosed(n->trace)) {
        rc = TraceSetStartNearTrace(1, node->boundary, n->trace);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    rc = ListToRing(&passes.list, &node->innerNest);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// ---- Further passes ----

struct AddParams {
  const MTool_t* tool;
  double levelZ;
  int32_t side;
  double roughStep;
  int32_t roughCount;
  double finishStep;
  int32_t finishCount;
  double tolerance;
  const double* roundingRadius;
  int32_t residualFlag;
  double residualDistance;
  const double* toleranceRef;
  Array_t* crossings;
  std::vector<TraceNestNode_t*> boundaries;
  std::vector<BoxedTrace> firsts;  // the first passes of every boundary
  // Every boundary with the tool radius there (shank flag 0), made when a
  // crossing first asks for it.
  std::vector<Wall> walls;
  bool wallsMade = false;
};

ErrorKind MakeWalls(AddParams& a) {
  if (a.wallsMade) return ERR_OK;
  for (TraceNestNode_t* b : a.boundaries) {
    if (b->boundary == nullptr || b->boundary->nodes == nullptr) continue;
    double r = 0.0;
    const ErrorKind rc = RadiusAt(a.tool, b->boundary, a.levelZ, 0, &r);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    a.walls.push_back(MakeWall(b->boundary, r));
  }
  a.wallsMade = true;
  return ERR_OK;
}

// Each residual region becomes a residual move on the pass node.
ErrorKind AddResiduals(AddParams& a, Trace_t* region, TraceListNode_t* islands, TraceNestNode_t* pass) {
  TraceListOwner loops;
  ErrorKind rc = TraceUncutLeftoverLoops(a.residualDistance, a.toleranceRef, region, islands, &loops.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceListNode_t* n : RegionListNodes(loops.list)) {
    if (n->trace == nullptr) continue;
    rc = TraceUncutLeftoverPass(1, a.residualDistance, &n->trace, pass);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The next passes of one pass node at the step, as its child ring.
ErrorKind NextPasses(AddParams& a, double step, TraceNestNode_t* pass) {
  TraceOwner copy;
  ErrorKind rc = LoopFreeCopy(pass->boundary, &copy.trace);
  if (rc != ERR_OK || copy.trace == nullptr) return rc;
  TraceListOwner next;
  if (step > kTraceProfileClearTol) {
    const double deviation = a.tolerance;
    rc = TraceOffsetTrace(a.side, step, a.tolerance, &deviation, copy.trace, &next.list);
  } else {
    rc = TraceListAppend(copy.Release(), &next.list);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (next.list == nullptr) {
    if (a.residualFlag == 0) return ERR_OK;
    return AddResiduals(a, pass->boundary, nullptr, pass);
  }
  for (TraceListNode_t* n : RegionListNodes(next.list)) SetZ(a.levelZ, n->trace);

  // A repeat lies on its pass, which was clipped already: meeting it with
  // the first passes would find it crossing itself everywhere.
  const bool repeat = step <= kTraceProfileClearTol;
  rc = ArrayClear(a.crossings);
  std::vector<BoxedTrace> fresh;
  for (TraceListNode_t* n : RegionListNodes(next.list)) {
    BoxedTrace b{n->trace, {}, -1};
    LooseBox(n->trace, &b.box);
    fresh.push_back(b);
  }
  if (rc == ERR_OK && !repeat) rc = CrossPairs(fresh, a.firsts, false, a.crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  TraceListOwner kept;
  if (ArrayCount(a.crossings) > 0) {
    rc = MakeWalls(a);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    for (TraceListNode_t* n : RegionListNodes(next.list)) {
      rc = KeepClearPieces(a.crossings, n->trace, a.tolerance, a.walls, &kept.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  } else {
    kept.list = next.Release();
  }
  if (a.residualFlag != 0) {
    rc = AddResiduals(a, pass->boundary, kept.list, pass);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (a.roundingRadius != nullptr && kept.list != nullptr) {
    rc = TraceRoundRing(a.tolerance, *a.roundingRadius, a.crossings, &kept.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ListToRing(&kept.list, &pass->children);
}

// ---- Linking ----

void StartChildren(TraceNestNode_t* parent) {
  std::vector<TraceNestNode_t*> stack{parent};
  while (!stack.empty()) {
    TraceNestNode_t* p = stack.back();
    stack.pop_back();
    for (TraceNestNode_t* c : RegionRingNodes(p->children)) {
      if (c->boundary != nullptr && p->boundary != nullptr && TraceIsClosed(c->boundary))
        TraceSetStartNearTrace(1, p->boundary, c->boundary);
      stack.push_back(c);
    }
  }
}

// The pass nodes below and including `first`, children before their
// parent, in ring order.
void PostOrder(TraceNestNode_t* first, std::vector<TraceNestNode_t*>* out) {
  struct Frame {
    TraceNestNode_t* node;
    bool expanded;
  };
  std::vector<Frame> stack{{first, false}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.expanded) {
      out->push_back(f.node);
      continue;
    }
    stack.push_back({f.node, true});
    const std::vector<TraceNestNode_t*> kids = RegionRingNodes(f.node->children);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, false});
  }
}

// The last trace of the last group, or null.
const Trace_t* LastGroupTrace(const TraceListListNode_t* groups) {
  if (groups == nullptr) return nullptr;
  const auto* last = static_cast<const TraceListListNode_t*>(groups->prev);
  if (last->traces == nullptr) return nullptr;
  return TraceListPrev(last->traces)->trace;
}

ErrorKind AppendCoded(Trace_t* trace, int32_t code, TraceListListNode_t** groups) {
  TraceListNode_t* node = nullptr;
  ErrorKind rc = TraceListNodeCreate(trace, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  node->segmentCode = code;
  rc = TraceListGroupAppend(&node, groups);
  if (rc != ERR_OK) {
    node->trace = nullptr;
    TraceFreeList(&node);
  }
  return rc;
}

// Appends the pass of one nest node to the groups (see the header).
ErrorKind GroupPass(double linkDistance, TraceNestNode_t* p, TraceListListNode_t** groups) {
  if (p->boundary == nullptr || p->boundary->nodes == nullptr) return ERR_OK;
  const bool linking = std::isfinite(linkDistance) && linkDistance >= 0.0;
  const Trace_t* last = LastGroupTrace(*groups);
  if (last != nullptr) {
    const TraceVertex_t* e = TraceLastVertex(last);
    const TraceVertex_t* s = TraceFirstVertex(p->boundary);
    const double gap = std::hypot(s->x - e->x, s->y - e->y);
    if (!linking || gap > kTraceProfileLinkFactor * linkDistance) {
      auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
      if (group == nullptr) return ERR_NO_MEMORY;
      BsListAppendTyped(group, groups);
    } else if (gap > kTraceProfileClearTol) {
      Trace_t* link = nullptr;
      const Vec3_t a = TraceVertexPos(e), b = TraceVertexPos(s);
      ErrorKind rc = TraceLineCreate(&a, &b, &link);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (link != nullptr) {
        rc = AppendCoded(link, PATH_SEG_TRANSITION, groups);
        if (rc != ERR_OK) {
          RingDestroy(&link);
          return rc;
        }
      }
    }
  }
  if (p->traceList != nullptr) {
    const ErrorKind rc = TraceAttachItem(p->boundary, 1, p->traceList);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    p->traceList = nullptr;
  }
  const ErrorKind rc = AppendCoded(p->boundary, PATH_SEG_CUT, groups);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  p->boundary = nullptr;
  return ERR_OK;
}

// Frees the kind-1 attachments (residual-move lists) of a trace.
void DropResidualLists(Trace_t* t) {
  if (t == nullptr || t->items == nullptr) return;
  RingItem_t* items = t->items;
  t->items = nullptr;
  RingItem_t* it = items;
  do {
    RingItem_t* next = static_cast<RingItem_t*>(it->next);
    if (it->kind == 1) {
      auto* list = static_cast<TraceListNode_t*>(it->object);
      TraceFreeList(&list);
    } else if (it->kind != kRingItemBorrowed) {
      free(it->object);
    }
    free(it);
    it = next;
  } while (it != items);
}

}  // namespace

ErrorKind TraceProfileSetDirection(int32_t mode, TraceListNode_t* list) {
  for (TraceListNode_t* n : RegionListNodes(list)) {
    Trace_t* t = n->trace;
    if (t == nullptr || t->nodes == nullptr || mode == 1) continue;
    bool reverse = mode == 0;
    if (mode != 0) {
      if (TraceIsClosedXY(t) && (mode & (4 | 8)) != 0) {
        int32_t o = 0;
        const ErrorKind rc = TraceOrientation(t, &o);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        reverse = (mode & 4) != 0 ? o == -1 : o == 1;
      } else {
        reverse = (mode & 1) == 0;
      }
    }
    if (reverse) RingReverse(t);
  }
  return ERR_OK;
}

ErrorKind TraceProfileOffsetDistance(const Trace_t* boundary, const MTool_t* tool, double levelZ, double allowance,
                                     double compensation, double* distance) {
  if (boundary == nullptr || tool == nullptr || distance == nullptr || !Finite(levelZ) || !Finite(allowance) ||
      !Finite(compensation))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  double r = 0.0;
  const ErrorKind rc = RadiusAt(tool, boundary, levelZ, 0, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (std::fabs(compensation - kTraceProfileControllerComp) <= kTraceProfileCompTol) r = 0.0;
  *distance = r + allowance;
  return ERR_OK;
}

ErrorKind TraceProfileFirstPasses(const MTool_t* tool, int32_t shankFlag, double levelZ, int32_t side,
                                  double offsetTol, double simplifyTol, double allowance, double compensation,
                                  int32_t startAtLongest, const double* roundingRadius, Array_t* crossings,
                                  double* outDistance, TraceNestNode_t* ring) {
  if (ring == nullptr || tool == nullptr || !Finite(levelZ) || !Finite(offsetTol) || !Finite(simplifyTol) ||
      !Finite(allowance) || !Finite(compensation) || !OptionalFinite(roundingRadius))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CrossingWork roundWork;
  if (roundingRadius != nullptr) {
    const ErrorKind rc = roundWork.Use(nullptr, kRoundCrossingRoom);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const std::vector<TraceNestNode_t*> nodes = RegionRingNodes(ring);
  if (startAtLongest != 0) {
    for (TraceNestNode_t* node : nodes) {
      Vec3_t mid{};
      if (node->boundary != nullptr && RingCount(node->boundary) > 1 && TraceIsClosed(node->boundary) &&
          LongestSegmentMiddle(node->boundary, &mid)) {
        const ErrorKind rc = TraceSetStartNearest(0, &mid, node->boundary);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
  }
  for (TraceNestNode_t* node : nodes) {
    if (node->boundary == nullptr || node->boundary->nodes == nullptr) continue;
    double r = 0.0;
    ErrorKind rc = RadiusAt(tool, node->boundary, levelZ, shankFlag, &r);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (std::fabs(compensation - kTraceProfileControllerComp) <= kTraceProfileCompTol) r = 0.0;
    if (outDistance != nullptr) *outDistance = r + allowance;
    if (RingCount(node->boundary) < 2) continue;
    TraceOwner copy;
    rc = LoopFreeCopy(node->boundary, &copy.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceListOwner passes;
    rc = OffsetBoundary(side, r + allowance, offsetTol, &copy.trace, &passes.list);
    if (rc == ERR_OK) rc = CleanFirstPasses(node->boundary, levelZ, &passes.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (passes.list == nullptr) continue;
    TraceListNode_t* copies = nullptr;
    rc = TraceListCopy(passes.list, &copies);
    if (rc == ERR_OK) rc = BsListAppendListTyped(copies, &node->traceList);
    if (rc != ERR_OK) {
      TraceFreeList(&copies);
      return ErrorFail(rc, kSrc);
    }
    rc = ListToRing(&passes.list, &node->innerNest);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }

  CrossingWork work;
  ErrorKind rc = work.Use(crossings, kTraceCrossingGrowList);
  const std::vector<BoxedTrace> all = RingPasses(nodes);
  if (rc == ERR_OK) rc = CrossPairs(all, all, true, work.array);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ArrayCount(work.array) > 0) {
    rc = ClipCrossingPasses(tool, levelZ, offsetTol, simplifyTol, roundingRadius, roundWork.array, work.array, nodes);
  } else {
    rc = FinishUncrossedPasses(offsetTol, simplifyTol, roundingRadius, roundWork.array, nodes);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

bool AddArgsValid(const MTool_t* tool, double levelZ, double roughStep, double finishStep, double tolerance,
                  const double* roundingRadius, int32_t residualFlag, double residualDistance,
                  const double* toleranceRef) {
  return tool != nullptr && Finite(roughStep) && roughStep >= 0.0 && Finite(finishStep) && finishStep >= 0.0 &&
         Finite(levelZ) && Finite(tolerance) && OptionalFinite(roundingRadius) && OptionalFinite(toleranceRef) &&
         (residualFlag == 0 || Finite(residualDistance));
}

// The passes below one pass node, walked with an explicit stack: a pass
// tree is as deep as its counts.
ErrorKind GrowPasses(AddParams& a, TraceNestNode_t* pass, int32_t roughIndex, int32_t finishIndex) {
  struct Work {
    TraceNestNode_t* node;
    int32_t roughIndex;
    int32_t finishIndex;
  };
  std::vector<Work> stack{{pass, roughIndex, finishIndex}};
  while (!stack.empty()) {
    Work w = stack.back();
    stack.pop_back();
    ++w.finishIndex;
    double step = a.finishStep;
    if (w.finishIndex >= a.finishCount) {
      ++w.roughIndex;
      if (w.roughIndex >= a.roughCount) continue;
      step = a.roughStep;
    }
    const ErrorKind rc = NextPasses(a, step, w.node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const std::vector<TraceNestNode_t*> kids = RegionRingNodes(w.node->children);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, w.roughIndex, w.finishIndex});
  }
  return ERR_OK;
}

// The ring's boundaries and the boxes of their first passes, once per call.
void MeasureRing(TraceNestNode_t* ring, AddParams* a) {
  a->boundaries = RegionRingNodes(ring);
  a->firsts = RingPasses(a->boundaries);
}

}  // namespace

ErrorKind TraceProfileAddPasses(const MTool_t* tool, double levelZ, int32_t side, double roughStep,
                                int32_t roughIndex, int32_t roughCount, double finishStep, int32_t finishIndex,
                                int32_t finishCount, double tolerance, const double* roundingRadius,
                                int32_t residualFlag, double residualDistance, const double* toleranceRef,
                                Array_t* crossings, TraceNestNode_t* ring, TraceNestNode_t* pass) {
  if (pass == nullptr || !AddArgsValid(tool, levelZ, roughStep, finishStep, tolerance, roundingRadius, residualFlag,
                                       residualDistance, toleranceRef))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CrossingWork work;
  ErrorKind rc = work.Use(crossings, kTraceCrossingGrowList);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  AddParams a{tool,     levelZ,         side,         roughStep,        roughCount,   finishStep, finishCount,
              tolerance, roundingRadius, residualFlag, residualDistance, toleranceRef, work.array, {},
              {},       {},             false};
  MeasureRing(ring, &a);
  rc = GrowPasses(a, pass, roughIndex, finishIndex);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceProfileAddPassesAll(const MTool_t* tool, double levelZ, int32_t side, double roughStep,
                                   int32_t roughCount, double finishStep, int32_t finishCount, double tolerance,
                                   const double* roundingRadius, int32_t residualFlag, double residualDistance,
                                   const double* toleranceRef, Array_t* crossings, TraceNestNode_t* ring) {
  if (ring == nullptr || !AddArgsValid(tool, levelZ, roughStep, finishStep, tolerance, roundingRadius, residualFlag,
                                       residualDistance, toleranceRef))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CrossingWork work;
  ErrorKind rc = work.Use(crossings, kTraceCrossingGrowList);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  AddParams a{tool,     levelZ,         side,         roughStep,        roughCount,   finishStep, finishCount,
              tolerance, roundingRadius, residualFlag, residualDistance, toleranceRef, work.array, {},
              {},       {},             false};
  MeasureRing(ring, &a);
  for (TraceNestNode_t* b : a.boundaries) {
    for (TraceNestNode_t* first : RegionRingNodes(b->innerNest)) {
      rc = GrowPasses(a, first, 0, 0);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind TraceProfileLinkPasses(int32_t orientationKind, int32_t startDepth, double linkDistance,
                                 TraceNestNode_t* node) {
  if (node == nullptr || node->innerNest == nullptr) return ERR_OK;
  ErrorKind rc = TahOffsetOrientTree(orientationKind, startDepth, node->innerNest);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceNestNode_t* first : RegionRingNodes(node->innerNest)) StartChildren(first);
  for (TraceNestNode_t* first : RegionRingNodes(node->innerNest)) {
    std::vector<TraceNestNode_t*> order;
    PostOrder(first, &order);
    for (TraceNestNode_t* p : order) {
      rc = GroupPass(linkDistance, p, &first->traceLists);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  for (TraceNestNode_t* first : RegionRingNodes(node->innerNest)) {
    if (first->traceLists == nullptr) continue;
    BsListAppendListTyped(first->traceLists, &node->traceLists);
    first->traceLists = nullptr;
  }
  return ERR_OK;
}

void TraceProfileFreeGroups(TraceListListNode_t** groups) {
  if (groups == nullptr || *groups == nullptr) return;
  for (TraceListListNode_t* g : RegionCircleNodes(*groups)) {
    for (TraceListNode_t* n : RegionListNodes(g->traces)) DropResidualLists(n->trace);
  }
  TraceListListFree(groups);
}

int32_t TraceProfileIsAboveTrace(double distance, const Trace_t* move, const Trace_t* contour) {
  if (move == nullptr || contour == nullptr || RingFirstNode(move) == nullptr || RingFirstNode(contour) == nullptr) {
    return 0;
  }
  Vec3_t mid{0, 0, 0}, end{0, 0, 0}, tangent{0, 0, 0};
  if (TraceEndTangent(2, move, &mid, &tangent) == ERR_OK && TooClose(distance, mid, contour)) return 1;
  if (TraceEndTangent(1, move, &end, &tangent) == ERR_OK && TooClose(distance, end, contour)) return 1;
  if (std::fabs(distance) <= kTraceProfileClearTol) return 0;
  int32_t cross = 0;
  const ErrorKind rc = TracesCrossAwayFromEnds(kTraceProfileClearTol, move, contour, &cross);
  return rc != ERR_OK || cross != 0 ? 1 : 0;
}

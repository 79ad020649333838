// Profile passes: first passes, further passes, linking, run direction and
// the clearance test of a lead move.
#include "regions/TRACEProfile.h"

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/box.h"
#include "base/bslist.h"
#include "base/cv.h"
#include "base/cvX.h"
#include "base/ring.h"
#include "base/vec.h"
#include "buffers/LevelRecord.h"
#include "regions/TAHOffset.h"
#include "regions/TRACERound.h"
#include "regions/TRACEUncut.h"
#include "regions/RegionNodes.h"
#include "tools/mtoolShape.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceCrossings.h"
#include "trace/traceAppend.h"
#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceOffsetClean.h"
#include "trace/tracePositions.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"
#include "trace/traceSegmentIndex.h"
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

// Walls a piece must keep clear of, each with its clearance, its box and
// its segments indexed for the clearance test (made when first asked).
struct Wall {
  const Trace_t* trace;
  double radius;
  Box_t box;
  std::shared_ptr<TracePreparedSegments_t> prepared;
};

Wall MakeWall(const Trace_t* t, double radius) {
  Wall w{t, radius, {}, {}};
  LooseBox(t, &w.box);
  return w;
}

// The clearance a pass keeps from a boundary: the tool radius there plus
// the allowance, or the allowance alone when the controller applies the
// radius.
ErrorKind WallClearance(const MTool_t* tool, const Trace_t* boundary, double levelZ, double allowance,
                        double compensation, double* clearance) {
  double r = 0.0;
  const ErrorKind rc = RadiusAt(tool, boundary, levelZ, 0, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (std::fabs(compensation - kTraceProfileControllerComp) <= kTraceProfileCompTol) r = 0.0;
  *clearance = r + allowance;
  return ERR_OK;
}

ErrorKind PrepareWall(Wall& w) {
  if (w.prepared || w.trace == nullptr) return ERR_OK;
  TracePreparedSegments_t* made = nullptr;
  const ErrorKind rc = TracePreparedSegmentsCreate(w.trace, &made);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  w.prepared.reset(made, [](TracePreparedSegments_t* p) { TracePreparedSegmentsFree(&p); });
  return ERR_OK;
}

// 1 in *clear when no point of the piece, along its whole length, comes
// nearer the wall than its clearance less the tolerance: a piece whose ends
// keep the clearance while its middle runs over the wall is not clear.
ErrorKind PieceClearOfWall(Wall& w, const Trace_t* piece, double tol, int32_t* clear) {
  *clear = 1;
  const double reach = std::fabs(w.radius) - tol;
  if (!(reach > 0.0)) return ERR_OK;
  ErrorKind rc = PrepareWall(w);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t touch = 0;
  rc = TracesTouchWithinPrepared(reach, piece, w.prepared.get(), &touch);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *clear = touch != 0 ? 0 : 1;
  return ERR_OK;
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

// The pieces of the list (their traces taken over into *kept) that keep
// the clearance of every wall but `skip` (may be null) along their whole
// length; the others stay.
ErrorKind KeepClearTraces(TraceListNode_t* pieces, double tol, std::vector<Wall>& walls, const Trace_t* skip,
                          TraceListNode_t** kept) {
  for (TraceListNode_t* n : RegionListNodes(pieces)) {
    bool ok = n->trace != nullptr;
    Box_t box{};
    if (ok) LooseBox(n->trace, &box);
    for (size_t k = 0; ok && k < walls.size(); ++k) {
      if (walls[k].trace == skip || !WallNear(walls[k], box, tol)) continue;
      int32_t clear = 0;
      const ErrorKind rc = PieceClearOfWall(walls[k], n->trace, tol, &clear);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      ok = clear != 0;
    }
    if (!ok) continue;
    const ErrorKind rc = TraceListAppend(n->trace, kept);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n->trace = nullptr;
  }
  return ERR_OK;
}

// The pieces of the trace between its crossings that keep every wall's
// clearance.
ErrorKind KeepClearPieces(const Array_t* crossings, Trace_t* trace, double tol, std::vector<Wall>& walls,
                          TraceListNode_t** kept) {
  TraceListOwner pieces;
  ErrorKind rc = TraceSplitAtCrossings(crossings, trace, &pieces.list);
  if (rc == ERR_OK) rc = KeepClearTraces(pieces.list, tol, walls, nullptr, kept);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The first passes cut where passes of different boundaries cross; the
// pieces that come nearer another boundary than its passes lie (the tool
// radius there plus the allowance) are dropped.
ErrorKind ClipCrossingPasses(const MTool_t* tool, double levelZ, double offsetTol, double simplifyTol,
                             double allowance, double compensation, const double* roundingRadius,
                             Array_t* roundWork, Array_t* crossings, const std::vector<TraceNestNode_t*>& nodes) {
  std::vector<Wall> walls;
  for (TraceNestNode_t* node : nodes) {
    double clearance = 0.0;
    if (node->boundary != nullptr && node->boundary->nodes != nullptr) {
      const ErrorKind rc = WallClearance(tool, node->boundary, levelZ, allowance, compensation, &clearance);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    walls.push_back(MakeWall(node->boundary, clearance));
    const ErrorKind rc = PrepareWall(walls.back());
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    TraceNestNode_t* node = nodes[i];
    if (node->innerNest == nullptr) continue;
    ErrorKind rc = ERR_OK;
    std::vector<Wall> others;
    for (size_t k = 0; k < nodes.size(); ++k) {
      if (k != i && nodes[k]->boundary != nullptr && nodes[k]->boundary->nodes != nullptr)
        others.push_back(walls[k]);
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
  // The clearance of the walls beyond the tool radius, and the
  // compensation that may stand in for the radius.
  double allowance;
  double compensation;
  std::vector<TraceNestNode_t*> boundaries;
  std::vector<BoxedTrace> firsts;  // the first passes of every boundary
  // Every boundary with its clearance (the tool radius there, shank flag 0,
  // plus the allowance), made when the first further pass is held to them.
  std::vector<Wall> walls;
  bool wallsMade = false;
  // The boundary whose passes grow (null when not known).
  const Trace_t* own = nullptr;
};

ErrorKind MakeWalls(AddParams& a) {
  if (a.wallsMade) return ERR_OK;
  for (TraceNestNode_t* b : a.boundaries) {
    if (b->boundary == nullptr || b->boundary->nodes == nullptr) continue;
    double clearance = 0.0;
    const ErrorKind rc = WallClearance(a.tool, b->boundary, a.levelZ, a.allowance, a.compensation, &clearance);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    a.walls.push_back(MakeWall(b->boundary, clearance));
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

// The offset of an open piece little longer than the step can end on an
// arc's middle point, the arc's end cut away: a segment with no end. The
// output still takes the tool to that point, and the clearance test, which
// walks whole segments, never asks about it (on a pocket's finishing
// passes it stood the finishing allowance inside an island near the wall).
// Such a tail goes; a pass left with fewer than two vertices goes with it.
ErrorKind DropArcTails(TraceListNode_t** list) {
  std::vector<TraceListNode_t*> empty;
  for (TraceListNode_t* n : RegionListNodes(*list)) {
    Trace_t* t = n->trace;
    if (t == nullptr || t->nodes == nullptr || TraceIsClosed(t) != 0) continue;
    RingNode_t* last = RingLastNode(t);
    if ((TraceNodeVertex(last)->flags & TRACE_VF_ARC) != 0) {
      const ErrorKind rc = RingRecycleNode(last, t);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (RingCount(t) < 2) empty.push_back(n);
  }
  for (TraceListNode_t* n : empty) {
    ErrorKind rc = BsListRemoveTyped(n, list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceFreeList(&n);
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
  rc = DropArcTails(&next.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (next.list == nullptr) {
    if (a.residualFlag == 0) return ERR_OK;
    return AddResiduals(a, pass->boundary, nullptr, pass);
  }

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

  // A pass that crosses no first pass may still run over another wall's
  // clearance: where two walls are nearer than their clearances the first
  // passes lost their pieces there, and a short piece grown by the step
  // reaches into the gap without meeting them. Every new pass is held to
  // the other walls' clearances, cut at its crossings where it has any.
  // (Its own wall it leaves by the steps; a T-slot's passes, whose first
  // distance is not the disc's radius, lie inside that wall's clearance.)
  TraceListOwner kept;
  rc = MakeWalls(a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ArrayCount(a.crossings) > 0) {
    for (TraceListNode_t* n : RegionListNodes(next.list)) {
      rc = KeepClearPieces(a.crossings, n->trace, a.tolerance, a.walls, &kept.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  } else {
    rc = KeepClearTraces(next.list, a.tolerance, a.walls, a.own, &kept.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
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
    } else {
      RingItemReleaseObject(it);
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
    rc = ClipCrossingPasses(tool, levelZ, offsetTol, simplifyTol, allowance, compensation, roundingRadius,
                            roundWork.array, work.array, nodes);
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
              tolerance, roundingRadius, residualFlag, residualDistance, toleranceRef, work.array, 0.0,
              0.0,      {},             {},           {},               false,        nullptr};
  MeasureRing(ring, &a);
  rc = GrowPasses(a, pass, roughIndex, finishIndex);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceProfileAddPassesAll(const MTool_t* tool, double levelZ, int32_t side, double roughStep,
                                   int32_t roughCount, double finishStep, int32_t finishCount, double tolerance,
                                   const double* roundingRadius, int32_t residualFlag, double residualDistance,
                                   const double* toleranceRef, double allowance, double compensation,
                                   Array_t* crossings, TraceNestNode_t* ring) {
  if (ring == nullptr || !AddArgsValid(tool, levelZ, roughStep, finishStep, tolerance, roundingRadius, residualFlag,
                                       residualDistance, toleranceRef) ||
      !Finite(allowance) || !Finite(compensation))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CrossingWork work;
  ErrorKind rc = work.Use(crossings, kTraceCrossingGrowList);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  AddParams a{tool,     levelZ,         side,         roughStep,        roughCount,   finishStep, finishCount,
              tolerance, roundingRadius, residualFlag, residualDistance, toleranceRef, work.array, allowance,
              compensation, {},         {},           {},               false,        nullptr};
  MeasureRing(ring, &a);
  for (TraceNestNode_t* b : a.boundaries) {
    a.own = b->boundary;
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

namespace {

// Segments shorter than this carry no direction at a corner; turns and
// bisectors shorter than this are degenerate.
constexpr double kCornerTiny = 1e-6;
// Corner arcs whose ends lie closer than this many tolerances make the
// sharp corner instead.
constexpr double kCornerArcFactor = 5.0;
// Inside corners sharper than this sine of their half angle ask the whole
// pass for their pass corner.
constexpr double kCornerNeedleSine = 0.01;

struct CornerSeg {
  TraceSegment_t seg;
  Vec3_t start;
  Vec3_t startTangent;
  Vec3_t endTangent;
  double length;
};

Vec3_t Along(const Vec3_t& p, double d, const Vec3_t& dir) { return {p.x + d * dir.x, p.y + d * dir.y, p.z}; }

double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The unit normal of the direction toward the tool: left for a non-zero
// side, right for side 0.
Vec3_t ToolNormal(int32_t side, const Vec3_t& d) { return side != 0 ? Vec3_t{-d.y, d.x, 0} : Vec3_t{d.y, -d.x, 0}; }

ErrorKind CornerSegments(const Trace_t* trace, std::vector<CornerSeg>* out) {
  RingNode_t* cursor = nullptr;
  CornerSeg s{};
  while (TraceNextSegment(trace, &cursor, &s.seg) != 0) {
    Vec3_t n0{}, n1{};
    TraceSegmentTangents(&s.seg, &n0, &n1, &s.startTangent, &s.endTangent);
    s.start = TraceVertexPos(s.seg.vertex[0]);
    const ErrorKind rc = TraceSegmentLength(&s.seg, &s.length);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    out->push_back(s);
  }
  return ERR_OK;
}

// Classifies the start vertex of segment i; 1 when it is a corner to treat.
bool CornerAt(const TraceProfileCornerParams_t& p, int32_t side, bool closed, const std::vector<CornerSeg>& segs,
              size_t i, TraceProfileCorner_t* corner) {
  const size_t n = segs.size();
  if (segs[i].length < kCornerTiny) return false;
  const CornerSeg* in = nullptr;
  for (size_t k = 1; k <= n; ++k) {
    if (!closed && k > i) break;
    const CornerSeg& c = segs[(i + n - k) % n];
    if (c.length >= kCornerTiny) {
      in = &c;
      break;
    }
  }
  if (in == nullptr || in == &segs[i]) return false;
  Vec3_t a = in->endTangent;
  Vec3_t b = segs[i].startTangent;
  a.z = b.z = 0;
  if (VecNormalize(&a) != ERR_OK || VecNormalize(&b) != ERR_OK) return false;
  const double c = (-a.x) * b.y - (-a.y) * b.x;
  if (std::fabs(c) <= kCornerTiny) return false;
  const double inner = AngleRadToDeg(std::acos(std::clamp(-(a.x * b.x + a.y * b.y), -1.0, 1.0)));
  const bool inside = (c < 0 && side != 0) || (c > 0 && side == 0);
  const double angle = inside ? inner : 360.0 - inner;
  const double lo = inside ? p.insideMin : p.outsideMin;
  const double hi = inside ? p.insideMax : p.outsideMax;
  if (!(lo - kCornerTiny < angle && angle < hi + kCornerTiny)) return false;
  *corner = TraceProfileCorner_t{nullptr, segs[i].seg.startNode, segs[i].start, a, b, AngleDegToRad(angle),
                                 inside ? 1 : 0};
  return true;
}

std::vector<TraceProfileCorner_t> FindCorners(const TraceProfileCornerParams_t& p, int32_t side, double tolerance,
                                              Trace_t* boundary, const std::vector<CornerSeg>& segs) {
  std::vector<TraceProfileCorner_t> corners;
  const bool closed = TraceIsClosedXY(boundary) != 0;
  for (size_t i = closed ? 0 : 1; i < segs.size(); ++i) {
    TraceProfileCorner_t c{};
    if (!CornerAt(p, side, closed, segs, i, &c)) continue;
    if (!corners.empty() && DistXY(corners.back().point, c.point) <= 2.0 * tolerance) continue;
    c.trace = boundary;
    corners.push_back(c);
  }
  return corners;
}

// The place on the pass where a ray from the origin first meets it.
struct RayPlace {
  bool found = false;
  Vec3_t hit{};
  double distance = kTraceFarDistance;
  TracePosition_t position{};
  RingNode_t* endNode = nullptr;
};

// A pass's segments, indexed once for the rays of all its corners. A ray
// asks only the segments whose boxes come within its reach of the origin,
// in the pass's order, so its nearest hit within that reach is the one a
// walk over the whole pass finds (TraceRayHit); a hit further away is no
// corner's. Serves while the pass is unchanged.
class PassRays {
 public:
  explicit PassRays(Trace_t* pass) : pass_(pass), index_(Segments(pass), kCornerTiny, TraceSegmentIndex::kXY) {}

  RayPlace Hit(const Vec3_t& origin, const Vec3_t& dir, double reach) {
    RayPlace r;
    const Box_t box{{origin.x - reach, origin.y - reach, origin.z}, {origin.x + reach, origin.y + reach, origin.z}};
    index_.Near(box, &near_);
    const Vec3_t end{origin.x + kTraceRayReach * dir.x, origin.y + kTraceRayReach * dir.y,
                     origin.z + kTraceRayReach * dir.z};
    double best = DBL_MAX;
    for (const int i : near_) {
      const TraceSegment_t& seg = index_.At(i).s;
      Vec3_t hit{};
      double param = 0.0;
      if (TraceSegmentRayHit(&origin, &end, &seg, &best, &hit, &param) == 0) continue;
      r.found = true;
      r.hit = hit;
      r.distance = DistXY(origin, hit);
      r.position = TracePosition_t{pass_, seg.startNode, hit.x, hit.y, hit.z, param, seg.index};
      r.endNode = seg.endNode;
    }
    // A segment not asked might hold a hit nearer than one beyond the reach.
    if (r.found && r.distance > reach) r = RayPlace{};
    return r;
  }

 private:
  static std::vector<TraceBoxedSegment> Segments(const Trace_t* pass) {
    std::vector<TraceBoxedSegment> out;
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    while (TraceNextSegment(pass, &cursor, &s) != 0) {
      TraceBoxedSegment g{s, {}};
      TraceSegmentBox(&s, &g.box);
      out.push_back(g);
    }
    return out;
  }

  Trace_t* pass_;
  TraceSegmentIndex index_;
  std::vector<int> near_;
};

ErrorKind AddLine(const Vec3_t& a, const Vec3_t& b, Trace_t** out) {
  Trace_t* t = nullptr;
  ErrorKind rc = TraceLineCreate(&a, &b, &t);
  if (rc == ERR_OK && t != nullptr) rc = TraceAppend(&t, out);
  RingDestroy(&t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind AddArc(const Vec3_t& a, const Vec3_t& m, const Vec3_t& b, Trace_t** out) {
  Trace_t* t = nullptr;
  ErrorKind rc = TraceArcCreate(&a, &m, &b, &t);
  if (rc == ERR_OK && t != nullptr) rc = TraceAppend(&t, out);
  RingDestroy(&t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The crossing of the leg through h1 along d1 with the leg through h2
// along d2; false for parallel legs.
bool LegCrossing(const Vec3_t& h1, const Vec3_t& d1, const Vec3_t& h2, const Vec3_t& d2, Vec3_t* x) {
  const double p0[2] = {h1.x, h1.y};
  const double p1[2] = {h1.x + d1.x, h1.y + d1.y};
  const double q0[2] = {h2.x, h2.y};
  const double q1[2] = {h2.x + d2.x, h2.y + d2.y};
  double xy[2] = {0, 0};
  double t = 0, u = 0;
  int32_t state = -1;
  if (CvXLineLineSimple(p0, p1, q0, q1, xy, &t, &u, &state) != ERR_OK || state < 0) return false;
  *x = Vec3_t{xy[0], xy[1], h1.z};
  return true;
}

// The replacement of the corner arc from h1 to h2: sharp, extended and
// rounded, or looped. Null when the pass stays unchanged.
ErrorKind OutsideReplacement(const TraceProfileCornerParams_t& p, int32_t side, double tolerance,
                             const TraceProfileCorner_t& c, const Vec3_t& h1, const Vec3_t& h2, Trace_t** out) {
  Vec3_t x{};
  if (!LegCrossing(h1, c.incoming, h2, c.outgoing, &x)) return ERR_OK;
  Vec3_t b{(c.incoming.x - c.outgoing.x) / 2, (c.incoming.y - c.outgoing.y) / 2, 0};
  const double bl = std::hypot(b.x, b.y);
  if (p.outsideKind == 3) {
    if (bl < kCornerTiny) return ERR_OK;
    b = Vec3_t{b.x / bl, b.y / bl, 0};
    const double L = p.loopRadius;
    const Vec3_t centre = Along(x, L / std::sin(c.angle / 2), b);
    const Vec3_t s1 = Along(centre, -L, ToolNormal(side, c.incoming));
    const Vec3_t s2 = Along(centre, -L, ToolNormal(side, c.outgoing));
    const Vec3_t m = Along(centre, L, b);
    ErrorKind rc = AddLine(h1, s1, out);
    if (rc == ERR_OK) rc = AddArc(s1, m, s2, out);
    if (rc == ERR_OK) rc = AddLine(s2, h2, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  const double e = p.outsideKind == 2 ? p.extension : 0.0;
  if (e > 0 && e < DistXY(h1, x) && e < DistXY(x, h2) && bl >= kCornerTiny) {
    const Vec3_t a = Along(h1, e, c.incoming);
    const Vec3_t bb = Along(h2, -e, c.outgoing);
    Vec3_t o{};
    if (DistXY(a, bb) > kCornerArcFactor * tolerance &&
        LegCrossing(a, ToolNormal(side, c.incoming), bb, ToolNormal(side, c.outgoing), &o)) {
      const Vec3_t m = Along(o, DistXY(a, o), Vec3_t{b.x / bl, b.y / bl, 0});
      ErrorKind rc = AddLine(h1, a, out);
      if (rc == ERR_OK) rc = AddArc(a, m, bb, out);
      if (rc == ERR_OK) rc = AddLine(bb, h2, out);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
  }
  ErrorKind rc = AddLine(h1, x, out);
  if (rc == ERR_OK) rc = AddLine(x, h2, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

bool SameXYZ(const Vec3_t& a, const Vec3_t& b) {
  return std::fabs(a.x - b.x) <= kCornerTiny && std::fabs(a.y - b.y) <= kCornerTiny &&
         std::fabs(a.z - b.z) <= kCornerTiny;
}

bool PieceRuns(const Trace_t* piece, const Vec3_t& from, const Vec3_t& to) {
  return piece != nullptr && SameXYZ(TraceVertexPos(TraceFirstVertex(piece)), from) &&
         SameXYZ(TraceVertexPos(TraceLastVertex(piece)), to);
}

// One corner's change of a pass: the replacement for the piece from the
// first place to the second.
struct CornerSplice {
  TracePosition_t from, to;
  Trace_t* replacement;  // owned
};

// Corners a pass piece is matched against, from the first not yet met:
// a corner whose piece is not found is passed over by the next ones.
constexpr size_t kSpliceLookAhead = 4;

bool PositionBefore(const TracePosition_t& a, const TracePosition_t& b) {
  return a.index < b.index || (a.index == b.index && a.param < b.param);
}

Vec3_t PositionPoint(const TracePosition_t& p) { return Vec3_t{p.x, p.y, p.z}; }

// The pass cut once at the places of all its corners, each replacement put
// in for the piece that runs from its first place to its second; a corner
// whose arc wraps over the start of a closed pass (its first place after
// its second) makes the pass start at its second place and end with its
// replacement. A corner whose piece is not found leaves its piece as it
// was. The result is that of splicing the corners one after another.
ErrorKind SpliceCorners(std::vector<CornerSplice>* splices, TraceNestNode_t* passNode) {
  Array_t* positions = nullptr;
  ErrorKind rc = ArrayCreate(sizeof(TracePosition_t), static_cast<int>(2 * splices->size()),
                             static_cast<int>(2 * splices->size()), &positions);
  for (size_t i = 0; rc == ERR_OK && i < splices->size(); ++i) {
    rc = ArrayAdd(&(*splices)[i].from, positions);
    if (rc == ERR_OK) rc = ArrayAdd(&(*splices)[i].to, positions);
  }
  TraceListOwner pieces;
  if (rc == ERR_OK) rc = TraceSplitAtPositions(0, positions, passNode->boundary, &pieces.list);
  ArrayFree(positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (pieces.list == nullptr) return ERR_OK;
  std::vector<TraceListNode_t*> list;
  TraceListNode_t* n = pieces.list;
  do {
    list.push_back(n);
    n = TraceListNext(n);
  } while (n != pieces.list);
  // The corners in the order of their first places; the wrapping one apart.
  std::vector<CornerSplice*> order;
  CornerSplice* wrap = nullptr;
  const bool closed = TraceIsClosedXY(passNode->boundary) != 0;
  for (CornerSplice& c : *splices) {
    if (PositionBefore(c.from, c.to)) {
      order.push_back(&c);
    } else if (closed && wrap == nullptr && PositionBefore(c.to, c.from)) {
      wrap = &c;
    }
  }
  size_t first = 0, last = list.size();
  CornerSplice* loose = nullptr;
  if (wrap != nullptr) {
    // The pieces before its second place and after its first are the arc;
    // a second place at the pass's start leaves the arc one piece at the end.
    if (list.size() >= 2 && PieceRuns(list.front()->trace, TraceVertexPos(TraceFirstVertex(list.front()->trace)),
                                      PositionPoint(wrap->to)) &&
        SameXYZ(TraceVertexPos(TraceFirstVertex(list.back()->trace)), PositionPoint(wrap->from))) {
      first = 1;
      last = list.size() - 1;
    } else {
      // The split may start the pieces anywhere: its piece is looked for
      // among them all.
      loose = wrap;
      wrap = nullptr;
    }
  }
  std::sort(order.begin(), order.end(),
            [](const CornerSplice* a, const CornerSplice* b) { return PositionBefore(a->from, b->from); });
  Trace_t* joined = nullptr;
  size_t next = 0;  // the first corner not yet met, in the order of their first places
  for (size_t i = first; rc == ERR_OK && i < last; ++i) {
    Trace_t** piece = &list[i]->trace;
    if (loose != nullptr && PieceRuns(*piece, PositionPoint(loose->from), PositionPoint(loose->to)) &&
        PieceRuns(loose->replacement, PositionPoint(loose->from), PositionPoint(loose->to))) {
      rc = RingMoveAll(&loose->replacement, &joined);
      loose = nullptr;
      continue;
    }
    // The corners are met in the order of the pieces; look a little ahead.
    for (size_t k = next; k < order.size() && k < next + kSpliceLookAhead; ++k) {
      const Trace_t* r = order[k]->replacement;
      if (PieceRuns(*piece, TraceVertexPos(TraceFirstVertex(r)), TraceVertexPos(TraceLastVertex(r)))) {
        piece = &order[k]->replacement;
        next = k + 1;
        break;
      }
    }
    rc = RingMoveAll(piece, &joined);
  }
  if (rc == ERR_OK && wrap != nullptr) rc = RingMoveAll(&wrap->replacement, &joined);
  // The joins' doubled vertices go in one walk (TraceAppend's walk after
  // every piece would grow with the square of the corners).
  if (rc == ERR_OK && joined != nullptr) rc = TraceRemoveZeroSegments(&joined);
  if (rc != ERR_OK) {
    RingDestroy(&joined);
    return ErrorFail(rc, kSrc);
  }
  RingDestroy(&passNode->boundary);
  passNode->boundary = joined;
  return ERR_OK;
}

// The corners' changes of each pass of a node, gathered before any pass
// changes so that every pass is indexed and cut once.
struct PassEdits {
  TraceNestNode_t* pass;
  std::unique_ptr<PassRays> rays;
  std::vector<CornerSplice> splices;
  std::vector<std::pair<RingNode_t*, Vec3_t>> spikes;  // out-and-back moves after a vertex
  explicit PassEdits(TraceNestNode_t* p) : pass(p), rays(std::make_unique<PassRays>(p->boundary)) {}
  PassEdits(PassEdits&&) = default;
  PassEdits& operator=(PassEdits&&) = default;
  PassEdits(const PassEdits&) = delete;
  PassEdits& operator=(const PassEdits&) = delete;
  ~PassEdits() {
    for (CornerSplice& c : splices) RingDestroy(&c.replacement);
  }
};

std::vector<PassEdits> NodePasses(TraceNestNode_t* passes) {
  std::vector<PassEdits> out;
  for (TraceNestNode_t* pass : RegionRingNodes(passes)) {
    if (pass->boundary == nullptr) continue;
    out.emplace_back(pass);
  }
  return out;
}

ErrorKind OutsideCorner(const TraceProfileCornerParams_t& p, int32_t side, double tolerance, double reach,
                        const TraceProfileCorner_t& c, std::vector<PassEdits>* passes) {
  const double within = reach + tolerance + kCornerTiny;
  for (PassEdits& e : *passes) {
    const RayPlace a = e.rays->Hit(c.point, ToolNormal(side, c.incoming), within);
    if (!a.found || std::fabs(DistXY(c.point, a.hit) - reach) > tolerance) continue;
    const RayPlace b = e.rays->Hit(c.point, ToolNormal(side, c.outgoing), within);
    if (!b.found || std::fabs(DistXY(c.point, b.hit) - reach) > tolerance) continue;
    TraceOwner replacement;
    const ErrorKind rc = OutsideReplacement(p, side, tolerance, c, a.hit, b.hit, &replacement.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (replacement.trace != nullptr) {
      e.splices.push_back(CornerSplice{a.position, b.position, replacement.trace});
      replacement.Release();
    }
    return ERR_OK;
  }
  return ERR_OK;
}

ErrorKind InsideCorner(const TraceProfileCornerParams_t& p, double r, double reach, double tolerance,
                       const TraceProfileCorner_t& c, std::vector<PassEdits>* passes) {
  Vec3_t bis{(c.outgoing.x - c.incoming.x) / 2, (c.outgoing.y - c.incoming.y) / 2, 0};
  const double bl = std::hypot(bis.x, bis.y);
  if (bl < kCornerTiny) return ERR_OK;
  bis = Vec3_t{bis.x / bl, bis.y / bl, 0};
  for (PassEdits& e : *passes) {
    // The pass's corner lies reach / sin(angle / 2) from the boundary's
    // corner; twice that is asked (all of the pass for a needle corner).
    const double sine = std::sin(c.angle / 2);
    const double within = sine > kCornerNeedleSine ? 2.0 * reach / sine + tolerance : kTraceRayReach;
    const RayPlace h = e.rays->Hit(c.point, bis, within);
    if (!h.found) continue;
    RingNode_t* vNode = nullptr;
    if (h.position.param <= kCornerTiny) vNode = h.position.node;
    else if (h.position.param >= 1.0 - kCornerTiny) vNode = h.endNode;
    if (vNode == nullptr) continue;
    const Vec3_t v = TraceVertexPos(TraceNodeVertex(vNode));
    Vec3_t out{};
    if (p.insideKind == 1) {
      out = Along(v, -r, bis);
    } else if (p.insideKind == 2) {
      Vec3_t lineEnd = Along(v, 1.0, c.incoming);
      Vec3_t corner{c.point.x, c.point.y, v.z};
      Vec3_t foot{};
      double t = 0;
      double dist = 0;
      const ErrorKind rc = CvProjectOnLine2D(&corner, &v, &lineEnd, &foot, &t, &dist);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (t < kCornerTiny) return ERR_OK;
      out = Vec3_t{foot.x, foot.y, v.z};
    } else {
      return ERR_OK;
    }
    e.spikes.emplace_back(vNode, out);
    return ERR_OK;
  }
  return ERR_OK;
}

// The out-and-back move V to P to V after each vertex V.
ErrorKind InsertSpikes(const PassEdits& e) {
  for (const auto& [vNode, out] : e.spikes) {
    TraceVertex_t back = *TraceNodeVertex(vNode);
    back.flags &= TRACE_VF_KIND1 | TRACE_VF_KIND2;
    TraceVertex_t tip = back;
    TraceVertexSetPos(&tip, out);
    ErrorKind rc = TraceInsertVertexAfter(vNode, e.pass->boundary, &back);
    if (rc == ERR_OK) rc = TraceInsertVertexAfter(vNode, e.pass->boundary, &tip);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

bool CornerParamsValid(const TraceProfileCornerParams_t& p) {
  return Finite(p.outsideMin) && Finite(p.outsideMax) && Finite(p.insideMin) && Finite(p.insideMax) &&
         Finite(p.extension) && p.extension >= 0 && Finite(p.loopRadius) && p.loopRadius >= 0 && Finite(p.allowance);
}

}  // namespace

ErrorKind TraceProfileCornerMoves(const TraceProfileCornerParams_t* params, const MTool_t* tool, double levelZ,
                                  int32_t side, double tolerance, TraceNestNode_t* ring) {
  if (ring == nullptr || params == nullptr || tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (params->outsideKind == 0 && params->insideKind == 0) return ERR_OK;
  if (!CornerParamsValid(*params) || !Finite(levelZ) || !Finite(tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (TraceNestNode_t* node : RegionRingNodes(ring)) {
    if (node->boundary == nullptr || node->boundary->nodes == nullptr || node->innerNest == nullptr) continue;
    double r = 0.0;
    ErrorKind rc = RadiusAt(tool, node->boundary, levelZ, 0, &r);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    std::vector<CornerSeg> segs;
    rc = CornerSegments(node->boundary, &segs);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const std::vector<TraceProfileCorner_t> corners = FindCorners(*params, side, tolerance, node->boundary, segs);
    if (corners.empty()) continue;
    if (params->outsideKind != 0) {
      std::vector<PassEdits> passes = NodePasses(node->innerNest);
      for (const TraceProfileCorner_t& c : corners) {
        if (c.kind != 0) continue;
        rc = OutsideCorner(*params, side, tolerance, r + params->allowance, c, &passes);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      for (PassEdits& e : passes) {
        if (e.splices.empty()) continue;
        e.rays.reset();
        rc = SpliceCorners(&e.splices, e.pass);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    if (params->insideKind != 0) {
      std::vector<PassEdits> passes = NodePasses(node->innerNest);
      for (const TraceProfileCorner_t& c : corners) {
        if (c.kind != 1) continue;
        rc = InsideCorner(*params, r, r + params->allowance, tolerance, c, &passes);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      for (const PassEdits& e : passes) {
        rc = InsertSpikes(e);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
  }
  return ERR_OK;
}

namespace {

// A lead move's settings as the engage block holds them.
struct LeadSettings {
  int32_t engageType, extensionType, retractType;
  double entryLength, entryAngle, entryRadius, approachAngle, approachLength;
  double exitLength, exitAngle, exitRadius, departAngle, departLength;
};

constexpr int32_t kLeadLine = 4;
constexpr int32_t kLeadArc = 5;
constexpr int32_t kLeadExtension = 3;
constexpr double kLeadShortTangent = 1e-6;
constexpr double kLeadNoAngle = 1e-6;

// v turned in XY by the angle (degrees) about the vertical axis whose z
// sign is axisZ (no turn for an angle within kLeadNoAngle of 0).
Vec3_t LeadTurn(const Vec3_t& v, double axisZ, double degrees) {
  if (std::fabs(degrees) <= kLeadNoAngle) return v;
  const double a = degrees * kPi / 180.0 * (axisZ < 0.0 ? -1.0 : 1.0);
  const double c = std::cos(a), s = std::sin(a);
  return Vec3_t{v.x * c - v.y * s, v.x * s + v.y * c, 0.0};
}

// The unit normal of the tangent toward the point's side of the boundary.
Vec3_t LeadNormal(const Vec3_t& p, const Vec3_t& t, const Trace_t* boundary) {
  Vec3_t n{-t.y, t.x, 0.0};
  if (boundary != nullptr) {
    Vec3_t q{};
    double d = 0.0;
    TraceNearestPointXY(&p, boundary, &q, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    if ((p.x - q.x) * n.x + (p.y - q.y) * n.y < 0.0) n = Vec3_t{-n.x, -n.y, 0.0};
  }
  return n;
}

// A unit XY tangent of the pass at its start (atEnd: its end), false when
// it is shorter than kLeadShortTangent.
bool LeadTangent(const Trace_t* pass, bool atEnd, Vec3_t* point, Vec3_t* tangent) {
  Vec3_t p{}, t{};
  if (TraceEndTangent(atEnd ? 1 : 0, pass, &p, &t) != ERR_OK) return false;
  const double len = std::hypot(t.x, t.y);
  *point = p;
  if (!(len >= kLeadShortTangent)) return false;
  *tangent = Vec3_t{t.x / len, t.y / len, 0.0};
  return true;
}

// The lead trace put in the group before its first pass (front) or after
// its last, unless the check finds it too close to the boundary.
ErrorKind LeadAdd(Trace_t* lead, int32_t code, bool front, int32_t check, const Trace_t* boundary,
                  TraceListListNode_t* group) {
  if (lead == nullptr) return ERR_OK;
  if (check != 0 && boundary != nullptr && TraceProfileIsAboveTrace(0.0, lead, boundary) != 0) {
    RingDestroy(&lead);
    return ERR_OK;
  }
  auto* pass = static_cast<TraceListNode_t*>(calloc(1, sizeof(TraceListNode_t)));
  if (pass == nullptr) {
    RingDestroy(&lead);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  pass->next = pass;
  pass->prev = pass;
  pass->trace = lead;
  pass->segmentCode = code;
  BsListAppendTyped(pass, &group->traces);
  if (front) group->traces = pass;
  return ERR_OK;
}

ErrorKind LeadLine(const Vec3_t& a, const Vec3_t& b, Trace_t** out) {
  *out = nullptr;
  const ErrorKind rc = TraceLineCreate(&a, &b, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The quarter arc of radius r about c from a to b.
ErrorKind LeadQuarterArc(const Vec3_t& c, double r, const Vec3_t& a, const Vec3_t& b, Trace_t** out) {
  *out = nullptr;
  const Vec3_t m{(a.x + b.x) / 2.0 - c.x, (a.y + b.y) / 2.0 - c.y, 0.0};
  const double len = std::hypot(m.x, m.y);
  if (!(r > kLeadShortTangent) || !(len > 0.0)) return ERR_OK;
  const Vec3_t mid{c.x + r * m.x / len, c.y + r * m.y / len, a.z};
  const ErrorKind rc = TraceArcCreate(&a, &mid, &b, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind GroupEntry(const LeadSettings& s, int32_t check, const Trace_t* boundary, TraceListListNode_t* group) {
  Vec3_t b{}, t{};
  if (!LeadTangent(group->traces->trace, false, &b, &t)) return ERR_OK;
  const Vec3_t n = LeadNormal(b, t, boundary);
  const double axisZ = t.x * n.y - t.y * n.x;
  Trace_t* lead = nullptr;
  ErrorKind rc = ERR_OK;
  if (s.engageType == kLeadLine) {
    const Vec3_t d = LeadTurn(t, axisZ, s.entryAngle);
    rc = LeadLine(Vec3_t{b.x - s.entryLength * d.x, b.y - s.entryLength * d.y, b.z}, b, &lead);
    if (rc == ERR_OK) rc = LeadAdd(lead, PATH_SEG_LEADIN, true, check, boundary, group);
  } else if (s.engageType == kLeadArc) {
    const double r = s.entryRadius;
    const Vec3_t c{b.x + r * n.x, b.y + r * n.y, b.z};
    rc = LeadQuarterArc(c, r, Vec3_t{c.x - r * t.x, c.y - r * t.y, b.z}, b, &lead);
    if (rc == ERR_OK) rc = LeadAdd(lead, PATH_SEG_LEADIN_ARC, true, check, boundary, group);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (s.extensionType != kLeadExtension) return ERR_OK;
  Vec3_t b2{}, t2{};
  if (!LeadTangent(group->traces->trace, false, &b2, &t2)) return ERR_OK;
  const Vec3_t d = LeadTurn(t2, axisZ, -s.approachAngle);
  rc = LeadLine(Vec3_t{b2.x - s.approachLength * d.x, b2.y - s.approachLength * d.y, b2.z}, b2, &lead);
  if (rc == ERR_OK) rc = LeadAdd(lead, PATH_SEG_APPROACH_ANGLED, true, check, boundary, group);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind GroupExit(const LeadSettings& s, int32_t check, const Trace_t* boundary, TraceListListNode_t* group) {
  Vec3_t e{}, t{};
  if (!LeadTangent(TraceListPrev(group->traces)->trace, true, &e, &t)) return ERR_OK;
  t = Vec3_t{-t.x, -t.y, 0.0};  // pointing back along the pass
  const Vec3_t n = LeadNormal(e, t, boundary);
  const double axisZ = t.x * n.y - t.y * n.x;
  Trace_t* lead = nullptr;
  ErrorKind rc = ERR_OK;
  if (s.retractType == kLeadLine) {
    const Vec3_t d = LeadTurn(t, axisZ, s.exitAngle);
    rc = LeadLine(e, Vec3_t{e.x - s.exitLength * d.x, e.y - s.exitLength * d.y, e.z}, &lead);
    if (rc == ERR_OK) rc = LeadAdd(lead, PATH_SEG_LEADOUT, false, check, boundary, group);
  } else if (s.retractType == kLeadArc) {
    const double r = s.exitRadius;
    const Vec3_t c{e.x + r * n.x, e.y + r * n.y, e.z};
    rc = LeadQuarterArc(c, r, e, Vec3_t{c.x - r * t.x, c.y - r * t.y, e.z}, &lead);
    if (rc == ERR_OK) rc = LeadAdd(lead, PATH_SEG_LEADOUT_ARC, false, check, boundary, group);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (s.extensionType != kLeadExtension) return ERR_OK;
  Vec3_t e2{}, u{};
  if (!LeadTangent(TraceListPrev(group->traces)->trace, true, &e2, &u)) return ERR_OK;
  u = Vec3_t{-u.x, -u.y, 0.0};
  const Vec3_t d = LeadTurn(u, axisZ, -s.departAngle);
  rc = LeadLine(e2, Vec3_t{e2.x - s.departLength * d.x, e2.y - s.departLength * d.y, e2.z}, &lead);
  if (rc == ERR_OK) rc = LeadAdd(lead, PATH_SEG_DEPART_ANGLED, false, check, boundary, group);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TraceProfileLeadMoves(int32_t check, const MopEngageRetract_t* engageRetract, TraceNestNode_t* node) {
  if (engageRetract == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (node == nullptr || node->traceLists == nullptr) return ERR_OK;
  const MopEngageRetract_t& e = *engageRetract;
  const LeadSettings s{e.engageType,        MopApproachKind(&e), e.retractType,       e.engageLength,
                       e.engageAngle,       e.engageRadius,      MopApproachAngle(&e), MopApproachLength(&e),
                       e.retractLength,     e.retractAngle,      e.retractRadius,     MopDepartAngle(&e),
                       MopDepartLength(&e)};
  TraceListListNode_t* group = node->traceLists;
  do {
    if (group->traces != nullptr && group->traces->trace != nullptr) {
      ErrorKind rc = GroupEntry(s, check, node->boundary, group);
      if (rc == ERR_OK && TraceListPrev(group->traces)->trace != nullptr)
        rc = GroupExit(s, check, node->boundary, group);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    group = static_cast<TraceListListNode_t*>(group->next);
  } while (group != node->traceLists);
  return ERR_OK;
}

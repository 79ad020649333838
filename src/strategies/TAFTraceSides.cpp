// Side traces of contact chains, their joining and closing, and the trim of
// chain ends that jump.
#include "strategies/TAFTraceSides.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/bslist.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "base/vec.h"
#include "position/TposCont.h"
#include "strategies/TAFScan.h"
#include "strategies/TAFTrace.h"
#include "trace/traceAppend.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"

namespace {

// Turns contact chains into side traces and then works on the ends of those traces. A chain gives
// two traces, one side walked forward and the other backward, each keeping its own contact and
// normal in the A slots. Joining and closing depend on that layout: they recompute the end tips
// from contact A and compare distances between those tips, not between the stored points. Both
// change the caller's list in place, and joining also removes nodes from it. Trimming is separate
// and drops end vertices of contact chains whose contacts jump although the tool hardly moves.
const char kSrc[] = "src/TAFTraceSides";

// Longer records pass as well; what matters is that a whole ContactPoint_t fits.
bool SidesContactRecords(const Trace_t* t) { return t->payloadSize >= static_cast<int32_t>(sizeof(ContactPoint_t)); }

// The tip of the tool touching the contact, from the vertex's tool point.
ErrorKind SidesTip(const MTool_t* tool, const Vec3_t& at, const Vec3_t& contact, const Vec3_t& normal, Vec3_t* tip) {
  *tip = at;
  const ErrorKind rc = TposContTipFromContact(tool, &contact, &normal, tip);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// True when side A goes first: more positive segments than negative ones.
bool SidesAFirst(const Trace_t* chain) {
  // Each line segment votes with the sign of (normal A x normal B) . d. Travelling along (0, 1, 0)
  // with normals A (0.6, 0, 0.8) and B (-0.6, 0, 0.8), the product is -0.96; with the normals
  // exchanged it is +0.96.
  int positive = 0, negative = 0;
  RingNode_t* cursor = nullptr;
  TraceSegment_t seg{};
  while (TraceNextSegment(chain, &cursor, &seg)) {
    if (seg.kind != TRACE_SEG_LINE) continue;
    ContactPoint_t s;
    // The normals are those of the segment's start vertex, so the last vertex of an open chain has
    // no vote.
    TafScanPointRead(seg.vertex[0], &s);
    const Vec3_t d = geo::Sub(TraceVertexPos(seg.vertex[1]), TraceVertexPos(seg.vertex[0]));
    // Written as a negated comparison so that a length that is not a number is skipped too.
    if (!(geo::Len(d) >= kTafSidesMinSegment)) continue;
    if (geo::Dot(geo::Cross(s.normalA, s.normalB), d) < kTafSidesNegative) ++negative;
    else ++positive;
  }
  // A tie gives false and side B goes first; this includes a chain without a segment that counts,
  // such as a single vertex.
  return positive > negative;
}

// One side walked forward or backward into a new trace.
ErrorKind SidesWalk(const MTool_t* tool, const Trace_t* chain, bool sideA, bool forward, double serial,
                    Trace_t** out) {
  *out = nullptr;
  // The records are copied out first, so that one loop can serve both directions and the chain
  // itself is only read.
  std::vector<ContactPoint_t> points;
  const RingNode_t* n = chain->nodes;
  // The ring is followed until it returns to its start, which needs at least one node;
  // SidesOfChain has checked that.
  do {
    ContactPoint_t p;
    TafScanPointRead(n->payload, &p);
    points.push_back(p);
    n = RingNodeNext(n);
  } while (n != chain->nodes);
  Trace_t* side = nullptr;
  ErrorKind rc = TraceCreate(&side);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const size_t count = points.size();
  for (size_t k = 0; k < count && rc == ERR_OK; ++k) {
    // Walking backward reverses the index: with four points, k = 0, 1, 2, 3 reads 3, 2, 1, 0.
    const ContactPoint_t& p = points[forward ? k : count - 1 - k];
    ContactPoint_t v{};
    // The chosen side lands in slot A whichever side it was, and contact B stays zero. SidesEndTip
    // relies on this.
    v.contactA = sideA ? p.contactA : p.contactB;
    v.normalA = sideA ? p.normalA : p.normalB;
    Vec3_t tip{};
    rc = SidesTip(tool, Vec3_t{p.x, p.y, p.z}, v.contactA, v.normalA, &tip);
    if (rc != ERR_OK) break;
    v.x = tip.x;
    v.y = tip.y;
    v.z = tip.z + tool->allowance;
    const bool end = k == 0 || k + 1 == count;
    // The two ends get the flags that the spike test spares, so removing spikes cannot move the
    // places where traces are later joined.
    v.state = end ? kTafTraceKeepFlags : p.state;
    // In a side trace normal B is no normal: its x carries the serial of the source chain at both
    // ends and kTafSidesInner in between. The two sides of one chain share the serial.
    v.normalB.x = end ? serial : kTafSidesInner;
    TraceVertex_t vertex{};
    TafScanPointWrite(&v, &vertex);
    rc = TraceAddVertex(side, &vertex);
  }
  if (rc != ERR_OK) {
    RingDestroy(&side);
    return ErrorFail(rc, kSrc);
  }
  *out = side;
  return ERR_OK;
}

// Since the second side runs backward, it starts beside the end of the first, and the two together
// lead around the chain. An empty chain is no error and gives a null list.
ErrorKind SidesOfChain(const MTool_t* tool, Trace_t* chain, double serial, TraceListNode_t** sides) {
  *sides = nullptr;
  if (chain == nullptr || chain->nodes == nullptr) return ERR_OK;
  const bool aFirst = SidesAFirst(chain);
  Trace_t* first = nullptr;
  Trace_t* second = nullptr;
  ErrorKind rc = SidesWalk(tool, chain, aFirst, true, serial, &first);
  if (rc == ERR_OK) rc = SidesWalk(tool, chain, !aFirst, false, serial, &second);
  TraceListNode_t* list = nullptr;
  if (rc == ERR_OK) {
    rc = TraceListAppend(first, &list);
    if (rc == ERR_OK) first = nullptr;
  }
  if (rc == ERR_OK) {
    rc = TraceListAppend(second, &list);
    if (rc == ERR_OK) second = nullptr;
  }
  // Pointers taken over by the list were set to null above, so this frees only a side that the
  // list did not receive.
  RingDestroy(&first);
  RingDestroy(&second);
  if (rc != ERR_OK) {
    TraceFreeList(&list);
    return ErrorFail(rc, kSrc);
  }
  *sides = list;
  return ERR_OK;
}

// Height is ignored: ends lying one above the other count as closed here, although SidesOpen3D
// calls them open. Such a trace is not continued at its end, but another trace may still be joined
// to its start.
bool SidesClosedXY(const Trace_t* t) {
  const TraceVertex_t* a = TraceFirstVertex(t);
  const TraceVertex_t* b = TraceLastVertex(t);
  return a != nullptr && std::hypot(a->x - b->x, a->y - b->y) <= kTafSidesSame;
}

// A trace of one vertex has both ends in the same place and is therefore not open.
bool SidesOpen3D(const Trace_t* t) {
  const TraceVertex_t* a = TraceFirstVertex(t);
  const TraceVertex_t* b = TraceLastVertex(t);
  return a != nullptr && geo::Dist(TraceVertexPos(a), TraceVertexPos(b)) > kTafSidesSame;
}

// The tip of the tool touching the vertex's contact A (no allowance).
ErrorKind SidesEndTip(const MTool_t* tool, const TraceVertex_t* v, Vec3_t* tip) {
  // The stored z of a side trace includes the tool's allowance, so the tip is computed afresh from
  // contact and normal; the stored point is just the starting value.
  ContactPoint_t p;
  TafScanPointRead(v, &p);
  const ErrorKind rc = SidesTip(tool, Vec3_t{p.x, p.y, p.z}, p.contactA, p.normalA, tip);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The joins and closes read first and last vertices as contact records without further tests, so
// one null, empty or short-record trace refuses the whole list before anything is changed.
ErrorKind SidesCheckList(const MTool_t* tool, const int32_t* changed, TraceListNode_t** sides) {
  if (sides == nullptr || *sides == nullptr || tool == nullptr || changed == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TraceListNode_t* n = *sides;
  do {
    if (n->trace == nullptr || n->trace->nodes == nullptr || !SidesContactRecords(n->trace))
      return ErrorFail(ERR_BAD_ARG, kSrc);
    n = static_cast<const TraceListNode_t*>(n->next);
  } while (n != *sides);
  return ERR_OK;
}

// One join or close from the trace; *done when one was made.
ErrorKind SidesJoinFrom(double distance, const MTool_t* tool, int32_t flagValue, TraceListNode_t* t,
                        TraceListNode_t** sides, bool* done) {
  *done = false;
  if (SidesClosedXY(t->trace)) return ERR_OK;
  Vec3_t end{};
  ErrorKind rc = SidesEndTip(tool, TraceLastVertex(t->trace), &end);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* best = nullptr;
  double bestDist = DBL_MAX;
  TraceListNode_t* u = *sides;
  // The search includes t itself, so a trace whose own start is nearest gets closed instead of
  // joined. With a distance of 1.0, an own start at 0.2 wins over another trace's at 0.3.
  do {
    if (SidesOpen3D(u->trace)) {
      Vec3_t start{};
      rc = SidesEndTip(tool, TraceFirstVertex(u->trace), &start);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      const double d = geo::Dist(end, start);
      // The strict comparison keeps the earlier trace in list order when two starts are equally
      // near.
      if (d < bestDist) {
        bestDist = d;
        best = u;
      }
    }
    u = static_cast<TraceListNode_t*>(u->next);
  } while (u != *sides);
  // A gap of exactly distance is not bridged, and nothing happens when no open trace was found.
  if (best == nullptr || !(bestDist < distance)) return ERR_OK;
  // Both sides of the gap are marked before the join, while they can still be reached as last and
  // first vertex.
  TraceLastVertex(t->trace)->flags = flagValue;
  TraceFirstVertex(best->trace)->flags = flagValue;
  if (best == t) {
    rc = TraceClose(t->trace);
  } else {
    // The points of best go to the end of t, which keeps its node; the trace and node of best are
    // then released. The list head is passed along because best may be the head.
    rc = TraceAppend(&best->trace, &t->trace);
    if (rc == ERR_OK) {
      RingDestroy(&best->trace);
      rc = BsListRemoveTyped(best, sides);
      if (rc == ERR_OK) TraceFreeList(&best);
    }
    // A joined trace whose points all fell together is gone: so is its node.
    if (rc == ERR_OK && t->trace == nullptr) {
      // After this the caller's t is dangling and the list may even be empty, so the walk cannot
      // go on from it.
      rc = BsListRemoveTyped(t, sides);
      if (rc == ERR_OK) TraceFreeList(&t);
    }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *done = true;
  return ERR_OK;
}

}  // namespace

ErrorKind TafTraceChainSideTraces(const MTool_t* tool, Trace_t* chain, TraceListNode_t** sides) {
  if (sides != nullptr) *sides = nullptr;
  if (chain == nullptr || chain->nodes == nullptr) return ERR_OK;
  if (tool == nullptr || sides == nullptr || !SidesContactRecords(chain)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A single chain has the serial 1, and its spikes are left in, unlike in the list version below.
  const ErrorKind rc = SidesOfChain(tool, chain, 1.0, sides);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TafTraceChainListSideTraces(const MTool_t* tool, TraceListNode_t* chains, TraceListNode_t** sides) {
  if (sides != nullptr) *sides = nullptr;
  if (chains == nullptr) return ERR_OK;
  if (tool == nullptr || sides == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* result = nullptr;
  ErrorKind rc = ERR_OK;
  double serial = 0.0;
  const TraceListNode_t* c = chains;
  do {
    // Counted for chains without vertices too, so the serial is the chain's place in the list:
    // with the second of three chains empty, the marks are 1 and 3.
    serial += 1.0;
    TraceListNode_t* pair = nullptr;
    if (c->trace != nullptr && !SidesContactRecords(c->trace)) rc = ERR_BAD_ARG;
    if (rc == ERR_OK) rc = SidesOfChain(tool, c->trace, serial, &pair);
    double limit = kTafSidesSpikeLimit;
    // Removing spikes can use up the pair altogether, which is why pair is tested again before it
    // is appended.
    if (rc == ERR_OK && pair != nullptr) rc = TraceListRemoveVertices(DBL_MAX, &limit, TafTraceSpikeVertex, &pair);
    if (rc == ERR_OK && pair != nullptr) rc = BsListAppendListTyped(pair, &result);
    else TraceFreeList(&pair);
    c = static_cast<const TraceListNode_t*>(c->next);
  } while (rc == ERR_OK && c != chains);
  // One failing chain discards the sides already made for the chains before it, and *sides stays
  // null.
  if (rc != ERR_OK) {
    TraceFreeList(&result);
    return ErrorFail(rc, kSrc);
  }
  *sides = result;
  return ERR_OK;
}

ErrorKind TafTraceJoinNearEnds(double distance, const MTool_t* tool, int32_t flagValue, int32_t* changed,
                               TraceListNode_t** sides) {
  // Cleared before the list is checked, so a refused call also reports no change.
  if (changed != nullptr) *changed = 0;
  ErrorKind rc = SidesCheckList(tool, changed, sides);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  bool again = true;
  while (again) {
    again = false;
    TraceListNode_t* t = *sides;
    // Joined traces that collapse are taken off the list, so it can run empty between two passes.
    if (t == nullptr) break;
    do {
      bool done = false;
      rc = SidesJoinFrom(distance, tool, flagValue, t, sides, &done);
      // Joins made before the failure stay in the list, and *changed still tells of them.
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (done) {
        *changed = 1;
        // A join may have freed t or its neighbours and has moved an end, so the search starts
        // again from the current list head.
        again = true;
        break;
      }
      t = static_cast<TraceListNode_t*>(t->next);
    } while (t != *sides);
  }
  return ERR_OK;
}

// Here a trace is compared with itself alone, so no node leaves the list and a single pass is
// enough. *changed is written only when a trace was closed; otherwise it keeps the value the
// caller gave it.
ErrorKind TafTraceCloseNearEnds(double distance, const MTool_t* tool, int32_t flagValue, int32_t* changed,
                                TraceListNode_t** sides) {
  ErrorKind rc = SidesCheckList(tool, changed, sides);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* t = *sides;
  do {
    if (!SidesClosedXY(t->trace)) {
      Vec3_t end{}, start{};
      rc = SidesEndTip(tool, TraceLastVertex(t->trace), &end);
      if (rc == ERR_OK) rc = SidesEndTip(tool, TraceFirstVertex(t->trace), &start);
      if (rc == ERR_OK && geo::Dist(end, start) < distance) {
        // Marked before closing, since the last vertex may be a different one afterwards.
        TraceLastVertex(t->trace)->flags = flagValue;
        TraceFirstVertex(t->trace)->flags = flagValue;
        rc = TraceClose(t->trace);
        if (rc == ERR_OK) *changed = 1;
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    t = static_cast<TraceListNode_t*>(t->next);
  } while (t != *sides);
  return ERR_OK;
}

ErrorKind TafTraceTrimEndJumps(double distance, TraceListNode_t* chains) {
  if (chains == nullptr) return ERR_OK;
  TraceListNode_t* c = chains;
  do {
    Trace_t* t = c->trace;
    // The conditions are tested again for the second end, so a chain of two vertices that lost its
    // first keeps the other. At most one vertex goes per end.
    for (int end = 0; end < 2 && t != nullptr && SidesContactRecords(t) && RingCount(t) >= 2; ++end) {
      RingNode_t* p = end == 0 ? t->nodes : RingLastNode(t);
      // The neighbour lies inward from the end: the next node at the start, the previous one at
      // the finish.
      RingNode_t* q = end == 0 ? RingNodeNext(p) : RingNodePrev(p);
      ContactPoint_t a, b;
      TafScanPointRead(p->payload, &a);
      TafScanPointRead(q->payload, &b);
      const double step = geo::Dist(Vec3_t{a.x, a.y, a.z}, Vec3_t{b.x, b.y, b.z});
      // Ends whose tool step is as long as distance or longer are left alone, as is one whose step
      // is not a number.
      if (!(step < distance)) continue;
      // A jump on one side is enough. The limit grows with the tool step, so for a step of 0 it is
      // 0 and the slightest difference between the contacts removes the end.
      if (geo::Dist(a.contactA, b.contactA) > kTafSidesJumpShare * step ||
          geo::Dist(a.contactB, b.contactB) > kTafSidesJumpShare * step) {
        const ErrorKind rc = RingRecycleNode(p, t);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    c = static_cast<TraceListNode_t*>(c->next);
  } while (c != chains);
  return ERR_OK;
}

// Entry moves, entry kinds, entry contours and boundary passes.
#include "regions/TRACEUncutEntry.h"

#include <cmath>
#include <cstdlib>

#include "base/bslist.h"
#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "regions/TAH.h"
#include "regions/TRACEPocketing.h"
#include "regions/TRACEProfile.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceHandle.h"

namespace {

// Works on pass groups, which are circular lists hung on circular rings of region nodes, so each
// walk is a do/while that ends back at its start and needs a non-null head.
// TraceUncutBoundaryPasses turns region boundaries into groups, and TraceUncutEntryMoves puts a
// link before a group's compensated last pass. TraceUncutSetEntryKinds only marks links that
// already stand in the list, so they have to be in place before it runs. TraceUncutEntryContour is
// independent of the groups and replaces a single trace. A failure is passed up at once, and
// groups changed before it stay changed.
const char kSrc[] = "src/TRACEUncutEntry";

// Start tangents shorter than this are left as they are.
constexpr double kMinTangent = 1e-6;

double ChordTol() {
  double t = 0.0;
  TolGet(TOL_SLOT_CHORD, &t);
  return t;
}

// The result of the search is not checked: d starts at kTraceFarDistance, so a trace for which no
// distance is written counts as far away.
double DistanceXY(const Vec3_t& p, const Trace_t* t) {
  double d = kTraceFarDistance;
  TraceNearestPointXY(&p, t, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
  return d;
}

// The line from s to p as a trace; *clear 0 when its reverse comes closer
// than d to a boundary or crosses one.
ErrorKind TryEntry(double d, const Vec3_t& s, const Vec3_t& p, const TraceListNode_t* boundaries, Trace_t** line,
                   bool* clear) {
  *clear = false;
  Trace_t* t = nullptr;
  ErrorKind rc = TraceAddPoint(&s, &t);
  if (rc == ERR_OK) rc = TraceAddPoint(&p, &t);
  Trace_t* back = nullptr;
  if (rc == ERR_OK) rc = TraceCopy(t, &back);
  if (rc != ERR_OK) {
    RingDestroy(&t);
    return ErrorFail(rc, kSrc);
  }
  // Only the copy is turned round for the test, running from the pass start outwards; t keeps the
  // direction of the move, from s into the pass.
  RingReverse(back);
  bool ok = true;
  const TraceListNode_t* b = boundaries;
  do {
    if (b->trace != nullptr && TraceProfileIsAboveTrace(d, back, b->trace) == 1) ok = false;
    b = TraceListNext(b);
  } while (ok && b != boundaries);
  RingDestroy(&back);
  if (!ok) {
    RingDestroy(&t);
    // A blocked line is no error: *line stays untouched and *clear 0, which tells EntryForGroup to
    // try the other side.
    return ERR_OK;
  }
  *line = t;
  *clear = true;
  return ERR_OK;
}

// The entry move of one group, put right before its last pass.
ErrorKind EntryForGroup(const TraceListNode_t* boundaries, TraceListListNode_t* group) {
  if (group->traces == nullptr) return ERR_OK;
  // The list is circular, so the node before the head is the last pass.
  TraceListNode_t* last = TraceListPrev(group->traces);
  if (last->trace == nullptr || last->trace->tag != TRACE_TAG_CUTCOM || boundaries == nullptr) return ERR_OK;
  Vec3_t p{}, t{};
  ErrorKind rc = TraceEndTangent(0, last->trace, &p, &t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Dropping z before the length is taken makes the sideways step purely XY; the entry starts at
  // the height of p.
  t.z = 0.0;
  const double len = std::hypot(t.x, t.y);
  if (len > kMinTangent) {
    t.x /= len;
    t.y /= len;
  }
  double d = kTraceFarDistance;
  const TraceListNode_t* b = boundaries;
  do {
    if (b->trace != nullptr) d = std::fmin(d, DistanceXY(p, b->trace));
    b = TraceListNext(b);
  } while (b != boundaries);
  const double e = d / 2.0;
  Trace_t* line = nullptr;
  bool clear = false;
  // The left side is tried first. With p = (10, 0), tangent (1, 0) and d = 4, e is 2 and s is (10,
  // 2), then (10, -2). If the nearest boundary is the line y = 4, the left entry comes within 2 of
  // it and is refused, while the right one is nowhere closer than 4 and is taken.
  for (const double sign : {1.0, -1.0}) {
    const Vec3_t s{p.x - sign * e * t.y, p.y + sign * e * t.x, p.z};
    rc = TryEntry(d, s, p, boundaries, &line, &clear);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (clear) break;
  }
  if (!clear) return ERR_OK;
  TraceListNode_t* node = nullptr;
  rc = TraceListNodeCreate(line, &node);
  if (rc != ERR_OK) {
    // The node was not made, so the line still belongs to this function and must be freed here.
    RingDestroy(&line);
    return ErrorFail(rc, kSrc);
  }
  // TraceUncutSetEntryKinds recognises the link by this code.
  node->segmentCode = PATH_SEG_TRANSITION;
  // Right before the pass it enters, so that no pass of the group lies
  // between the entry and its pass.
  if (last == group->traces) {
    // With a single pass the head itself has to move to the new node; inserting after the pass's
    // predecessor, which is the pass itself, would leave the link behind it.
    BsListNode_t* head = group->traces;
    BsListPrepend(node, &head);
    group->traces = static_cast<TraceListNode_t*>(head);
  } else {
    BsListNode_t* anchor = TraceListPrev(last);
    BsListInsertAfter(node, &anchor);
  }
  return ERR_OK;
}

// Calls f on the groups of the ring's own nodes, not of their children, and stops at the first
// error. The next pointer is read after f returns, so f may change a group's passes but must not
// unlink or free the group.
template <typename F>
ErrorKind ForEachGroup(TraceNestNode_t* ring, F f) {
  TraceNestNode_t* n = ring;
  do {
    TraceListListNode_t* g = n->traceLists;
    if (g != nullptr) {
      do {
        const ErrorKind rc = f(g);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        g = static_cast<TraceListListNode_t*>(g->next);
      } while (g != n->traceLists);
    }
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

// The trace's pieces by edge kind, tagged as it and reversed on request.
ErrorKind BoundaryPieces(int32_t reverse, const Trace_t* trace, TraceListNode_t** pieces) {
  int32_t whole = 0;
  ErrorKind rc = TahSplitBoundaryByKind(trace, pieces, &whole);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*pieces == nullptr) return ERR_OK;
  TraceListNode_t* p = *pieces;
  do {
    if (p->trace != nullptr) {
      // Entry moves and entry kinds are chosen by this tag, so a piece without it would be passed
      // over.
      p->trace->tag = trace->tag;
      if (reverse == 1) RingReverse(p->trace);
    }
    p = TraceListNext(p);
  } while (p != *pieces);
  return ERR_OK;
}

// Moves the passes into a new group, linked to itself as a ring of one before it is appended.
// *passes is cleared on success so that the caller's owner does not free them too; without memory
// they stay with the caller.
ErrorKind AppendGroup(TraceListNode_t** passes, TraceListListNode_t** groups) {
  auto* g = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  if (g == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  g->next = g;
  g->prev = g;
  g->traces = *passes;
  *passes = nullptr;
  BsListAppendTyped(g, groups);
  return ERR_OK;
}

}  // namespace

ErrorKind TraceUncutEntryMoves(const TraceListNode_t* boundaries, TraceNestNode_t* ring) {
  if (ring == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc =
      ForEachGroup(ring, [&](TraceListListNode_t* g) { return EntryForGroup(boundaries, g); });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceUncutSetEntryKinds(int32_t mode, TraceNestNode_t* ring) {
  if (ring == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (mode != 0 && mode != 1) return ERR_OK;
  const ErrorKind rc = ForEachGroup(ring, [&](TraceListListNode_t* g) {
    TraceListNode_t* p = g->traces;
    if (p == nullptr) return ERR_OK;
    do {
      // The head is left out because its predecessor in the circle is the last pass, not one cut
      // before it. A tagged pass with no link before it does not end the search: in cut, tagged,
      // link, tagged, the link is marked. At most one link per group is set.
      if (p->trace != nullptr && p->trace->tag == TRACE_TAG_CUTCOM && p != g->traces) {
        TraceListNode_t* before = TraceListPrev(p);
        if (before->segmentCode == PATH_SEG_TRANSITION) {
          before->entryKind = mode == 0 ? ENTRY_CUTCOM_LEFT : ENTRY_CUTCOM_RIGHT;
          return ERR_OK;
        }
      }
      p = TraceListNext(p);
    } while (p != g->traces);
    return ERR_OK;
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceUncutEntryContour(double distance, const Vec3_t* point, const Trace_t* trace, Trace_t** out) {
  if (out == nullptr || trace == nullptr || trace->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner offsets;
  ErrorKind rc = TraceOffsetTrace(1, distance, ChordTol(), nullptr, trace, &offsets.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // No offset at this distance is a success that leaves *out as it was.
  if (offsets.list == nullptr) return ERR_OK;
  TraceListNode_t* best = nullptr;
  double bestD = 0.0;
  TraceListNode_t* n = offsets.list;
  do {
    const double d = DistanceXY(*point, n->trace);
    if (best == nullptr || d < bestD) {
      best = n;
      bestD = d;
    }
    n = TraceListNext(n);
  } while (n != offsets.list);
  // Done before *out is freed, so a failure here still leaves the caller the old contour.
  rc = TraceSetStartNearest(0, point, best->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingDestroy(out);
  *out = best->trace;
  // Taken out of the list, so that the owner frees only the offsets not chosen.
  best->trace = nullptr;
  return ERR_OK;
}

ErrorKind TraceUncutBoundaryPasses(int32_t reverse, Vec3_t* position, const TraceNestNode_t* node,
                                   const TraceNestNode_t* ring, TraceListListNode_t** groups) {
  // Either region argument is enough; with both, the node's passes are added before the ring's.
  if ((node == nullptr && ring == nullptr) || groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (node != nullptr && node->boundary != nullptr) {
    TraceListOwner pieces;
    ErrorKind rc = BoundaryPieces(reverse, node->boundary, &pieces.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (pieces.list != nullptr && position != nullptr) {
      // Only the first piece gets a new start, chosen before position moves on with the passes
      // added.
      rc = TraceSetStartNearest(1, position, pieces.list->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      while (pieces.list != nullptr) {
        TraceListNode_t* p = nullptr;
        BsListPopFirstTyped(&pieces.list, &p);
        Trace_t* t = p->trace;
        // The trace is detached before its node is freed, since it goes on to the pass list.
        p->trace = nullptr;
        TraceFreeList(&p);
        if (t == nullptr) continue;
        rc = TracePocketingAddPass(0, PATH_SEG_CUT, t, position, groups);
        if (rc != ERR_OK) {
          RingDestroy(&t);
          return ErrorFail(rc, kSrc);
        }
      }
    } else if (pieces.list != nullptr) {
      rc = AppendGroup(&pieces.list, groups);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  if (ring != nullptr) {
    const TraceNestNode_t* n = ring;
    do {
      if (n->boundary != nullptr) {
        TraceListOwner pieces;
        ErrorKind rc = BoundaryPieces(reverse, n->boundary, &pieces.list);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        // A node whose boundary gives no pieces adds no group, so groups need not match the ring's
        // nodes one to one.
        if (pieces.list != nullptr) {
          TraceListNode_t* p = pieces.list;
          do {
            p->segmentCode = PATH_SEG_CUT;
            p = TraceListNext(p);
          } while (p != pieces.list);
          rc = AppendGroup(&pieces.list, groups);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
      }
      n = TraceNestNext(n);
    } while (n != ring);
  }
  return ERR_OK;
}

/*
 * Joins the traces of a list end to end and searches lists for the trace or place nearest to
 * something. Chain takes one open trace at a time, asks TraceNearestEnds for its best pairing with
 * each later open trace, joins the two in JoinByPairing and removes the emptied node. The pairing
 * numbers are the contract between those two functions and must mean the same in both. Lists and
 * vertices form rings, so walks stop on meeting their first node again. The search functions leave
 * the list unchanged and only report what they found.
 */
#include "trace/traceChain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/box.h"
#include "base/cv.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "trace/traceAppend.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/traceChain";

// Starting values of the searches: no pair of ends is this far apart.
constexpr double kNoEndPair = 1e10;
constexpr double kNoCandidate = 1e21;

// Selects which traces Chain passes over: with kChain those whose ends lie within the gap, with
// kChainNearest those TraceIsClosed accepts. kJoinClosing tests as kChain does but also demands
// that a join closes a region.
enum class Variant { kChain, kChainNearest, kJoinClosing };

// False for a missing or empty trace, with start and end left unset, so the result must be tested
// before they are read.
bool Ends(const Trace_t* t, Vec3_t* start, Vec3_t* end) {
  if (t == nullptr || t->nodes == nullptr) return false;
  *start = TraceVertexPos(TraceFirstVertex(t));
  *end = TraceVertexPos(TraceLastVertex(t));
  return true;
}

bool CountsClosed(Variant v, double gap, const Trace_t* t) {
  Vec3_t s, e;
  if (!Ends(t, &s, &e)) return true;  // nothing to join
  if (v == Variant::kChainNearest) return RingCount(t) >= 2 && TraceIsClosed(t);
  return geo::Dist(s, e) <= gap;
}

void FreeNode(TraceListNode_t* node) {
  RingDestroy(&node->trace);
  free(node);
}

void RemoveNode(TraceListNode_t* node, TraceListNode_t** list) {
  BsListNode_t* head = *list;
  BsListRemove(node, &head);
  *list = static_cast<TraceListNode_t*>(head);
  FreeNode(node);
}

// Joins c onto t by the pairing; the joined trace is left in *t.
ErrorKind JoinByPairing(int32_t pairing, Trace_t** t, Trace_t** c) {
  ErrorKind rc = ERR_OK;
  // The numbers follow TraceNearestEnds: 0 is t's end to c's start, 1 end to end, 2 start to
  // start, 3 t's start to c's end. For 2 and 3 the result grows in c and is then moved to *t.
  // Example: t from 0 to 1 and c from 0 to 5 pair as 2; c is reversed to 5, 0 and the join runs
  // from 5 through 0 to 1. A failed append can leave c reversed.
  switch (pairing) {
    case 0:
      rc = TraceAppend(c, t);
      break;
    case 1:
      RingReverse(*c);
      rc = TraceAppend(c, t);
      break;
    case 2:
      RingReverse(*c);
      rc = TraceAppend(t, c);
      if (rc == ERR_OK) {
        *t = *c;
        *c = nullptr;
      }
      break;
    default:
      rc = TraceAppend(t, c);
      if (rc == ERR_OK) {
        *t = *c;
        *c = nullptr;
      }
      break;
  }
  return rc;
}

// A join that closes a region of at least the gap's area.
bool ClosesRegion(double gap, int32_t pairing, const Trace_t* t, const Trace_t* c) {
  // The join is tried on copies because JoinByPairing changes both traces. A failed copy, join or
  // area counts as closing nothing.
  Trace_t* a = nullptr;
  Trace_t* b = nullptr;
  bool ok = false;
  if (TraceCopy(t, &a) == ERR_OK && TraceCopy(c, &b) == ERR_OK && JoinByPairing(pairing, &a, &b) == ERR_OK &&
      a != nullptr && TraceIsClosedXY(a)) {
    double area = 0.0;
    ok = TraceArea(a, &area) == ERR_OK && area >= gap;
  }
  RingDestroy(&a);
  RingDestroy(&b);
  return ok;
}

// False when no end of a trace of the list comes within twice the gap, in
// every coordinate, of an end of another trace: then no pair of ends is
// nearer than the gap, the chaining joins nothing, and its search over every
// pair of traces can be spared. True, to be searched, when a trace has no
// vertices or an end is not finite.
bool EndsMayJoin(double gap, const TraceListNode_t* list) {
  struct End {
    Vec3_t p;
    int trace;
  };
  std::vector<End> ends;
  const TraceListNode_t* n = list;
  int index = 0;
  do {
    Vec3_t s, e;
    // The sum of the coordinates is not finite if one of them is not, so a single test covers all
    // six. A NaN must not reach the sort, whose comparison needs a consistent order.
    if (!Ends(n->trace, &s, &e) || !std::isfinite(s.x + s.y + s.z + e.x + e.y + e.z)) return true;
    ends.push_back({s, index});
    ends.push_back({e, index});
    ++index;
    n = TraceListNext(n);
  } while (n != list);
  std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) { return a.p.x < b.p.x; });
  const double reach = 2.0 * gap;
  for (size_t i = 0; i < ends.size(); ++i) {
    // Sorting by x lets the inner loop stop at the first end beyond reach. With gap 0.5 and ends
    // at x = 0, 0.8 and 3, the first is compared with the second only.
    for (size_t j = i + 1; j < ends.size() && ends[j].p.x - ends[i].p.x <= reach; ++j) {
      if (ends[j].trace != ends[i].trace && std::fabs(ends[j].p.y - ends[i].p.y) <= reach &&
          std::fabs(ends[j].p.z - ends[i].p.z) <= reach) {
        return true;
      }
    }
  }
  return false;
}

ErrorKind Chain(Variant variant, double gap, TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!EndsMayJoin(gap, *list)) return ERR_OK;
  TraceListNode_t* t = *list;
  // Each pass advances t or removes a node by a join, so the loop comes to an end. After pairing 0
  // or 1 t stays where it is and its new end is tried at once.
  for (;;) {
    TraceListNode_t* const head = *list;
    if (TraceListNext(t) == head) return ERR_OK;  // the last node has no candidates
    if (CountsClosed(variant, gap, t->trace)) {
      t = TraceListNext(t);
      continue;
    }
    double best = kNoCandidate;
    TraceListNode_t* chosen = nullptr;
    int32_t chosenPairing = 0;
    for (TraceListNode_t* c = TraceListNext(t); c != head; c = TraceListNext(c)) {
      if (CountsClosed(variant, gap, c->trace)) continue;
      int32_t pairing = -1;
      double d = kNoCandidate;
      const ErrorKind rc = TraceNearestEnds(t->trace, c->trace, &pairing, &d);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (pairing < 0 || !(d < best)) continue;
      // This test must come before `best` is lowered: a near candidate that closes nothing would
      // otherwise hide a farther one that does.
      if (variant == Variant::kJoinClosing && !ClosesRegion(gap, pairing, t->trace, c->trace)) continue;
      best = d;
      chosen = c;
      chosenPairing = pairing;
    }
    if (chosen == nullptr || !(best < gap)) {
      t = TraceListNext(t);
      continue;
    }
    const ErrorKind rc = JoinByPairing(chosenPairing, &t->trace, &chosen->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    RemoveNode(chosen, list);
    if (chosenPairing >= 2) {
      // The joined trace starts elsewhere now: earlier traces may meet it.
      t = *list;
      if (TraceListNext(t) == t) return ERR_OK;
    }
  }
}

}  // namespace

ErrorKind TraceNearestEnds(const Trace_t* t, const Trace_t* c, int32_t* pairing, double* distance) {
  Vec3_t ts, te, cs, ce;
  if (!Ends(t, &ts, &te) || !Ends(c, &cs, &ce)) return ERR_OK;
  // The order of this array defines the pairing numbers, and a tie goes to the lowest. Squares are
  // compared, so the starting value 1e10 stands for a distance of 1e5; if no pair is nearer, the
  // pairing stays untouched and 1e5 is reported.
  const double d2[4] = {geo::Len2(geo::Sub(te, cs)), geo::Len2(geo::Sub(te, ce)), geo::Len2(geo::Sub(ts, cs)),
                        geo::Len2(geo::Sub(ts, ce))};
  double best = kNoEndPair;
  int32_t found = -1;
  for (int32_t k = 0; k < 4; ++k) {
    if (d2[k] < best) {
      best = d2[k];
      found = k;
    }
  }
  if (found >= 0 && pairing != nullptr) *pairing = found;
  if (distance != nullptr) *distance = std::sqrt(best);
  return ERR_OK;
}

ErrorKind TraceListChain(double gap, TraceListNode_t** list) {
  const ErrorKind rc = Chain(Variant::kChain, gap, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceListChainNearest(double gap, TraceListNode_t** list) {
  const ErrorKind rc = Chain(Variant::kChainNearest, gap, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceListJoinClosing(double gap, TraceListNode_t** list) {
  const ErrorKind rc = Chain(Variant::kJoinClosing, gap, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceListJoin(double gap, TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Unlike Chain, this joins only an end to a start, never reverses a trace, and takes candidates
  // from the whole list. The chosen node may therefore be the head, which is why both t and head
  // are read again from *list after a join.
  TraceListNode_t* t = *list;
  for (;;) {
    TraceListNode_t* const head = *list;
    Vec3_t ts, te;
    bool moveOn = !Ends(t->trace, &ts, &te) || geo::DistXY(ts, te) <= kTraceSamePoint;
    if (!moveOn) {
      double best = DBL_MAX;
      TraceListNode_t* chosen = nullptr;
      TraceListNode_t* c = head;
      do {
        Vec3_t cs, ce;
        if (c != t && Ends(c->trace, &cs, &ce) && geo::Dist(cs, ce) > kTraceSamePoint) {
          const double d = geo::DistXY(te, cs);
          if (d < best) {
            best = d;
            chosen = c;
          }
        }
        c = TraceListNext(c);
      } while (c != head);
      if (chosen != nullptr && best < gap) {
        const ErrorKind rc = TraceAppend(&chosen->trace, &t->trace);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        RemoveNode(chosen, list);
        t = *list;
        continue;
      }
    }
    t = TraceListNext(t);
    if (t == *list) return ERR_OK;
  }
}

ErrorKind TraceListAttachAtEnds(double gap, TraceListNode_t** loose, TraceListNode_t** list) {
  if (loose == nullptr || *loose == nullptr || list == nullptr || *list == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Vec3_t s, e;
  if (!Ends((*loose)->trace, &s, &e)) return ERR_OK;
  TraceListNode_t* after = nullptr;
  TraceListNode_t* before = nullptr;
  double bestAfter = gap, bestBefore = gap;
  TraceListNode_t* c = *list;
  do {
    Vec3_t cs, ce;
    if (Ends(c->trace, &cs, &ce) && geo::Dist(cs, ce) > kTraceSamePoint) {
      // Each trace can become `after` or `before` in its one visit, not both. The joins below rely
      // on this: otherwise a trace could be appended to itself or its removed node used again.
      const double da = geo::Dist(cs, e), db = geo::Dist(ce, s);
      if (da < bestAfter) {
        bestAfter = da;
        after = c;
      } else if (db < bestBefore) {
        bestBefore = db;
        before = c;
      }
    }
    c = TraceListNext(c);
  } while (c != *list);
  if (after == nullptr && before == nullptr) return ERR_OK;
  Trace_t* joined = (*loose)->trace;
  (*loose)->trace = nullptr;
  ErrorKind rc = ERR_OK;
  // The vertices end up in the order before, loose, after. With only `after` found, its node takes
  // the joined trace; with both, that node is removed and `before` receives everything. A trace
  // ending at 1, a loose one from 1 to 2 and one starting at 2 become a single trace in the first
  // one's node.
  if (after != nullptr) {
    rc = TraceAppend(&after->trace, &joined);
    if (rc == ERR_OK && before == nullptr) {
      after->trace = joined;
      joined = nullptr;
    } else if (rc == ERR_OK) {
      RemoveNode(after, list);
    }
  }
  if (rc == ERR_OK && before != nullptr && joined != nullptr) rc = TraceAppend(&joined, &before->trace);
  if (rc != ERR_OK) {
    (*loose)->trace = joined;
    return ErrorFail(rc, kSrc);
  }
  RingDestroy(&joined);
  free(*loose);
  *loose = nullptr;
  return ERR_OK;
}

ErrorKind TraceListNearestEnd(const Vec3_t* point, TraceListNode_t* list, TraceListNode_t** node, int32_t* isStart) {
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (point == nullptr || node == nullptr || isStart == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // If no trace in the list has vertices, the result is ERR_OK and both outputs keep their old
  // values. A point equally far from both ends of a trace reports the end.
  double best = DBL_MAX;
  TraceListNode_t* n = list;
  do {
    Vec3_t s, e;
    if (Ends(n->trace, &s, &e)) {
      const double ds = geo::Dist(*point, s), de = geo::Dist(*point, e);
      const double d = std::fmin(ds, de);
      if (d < best) {
        best = d;
        *node = n;
        *isStart = ds < de ? 1 : 0;
      }
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

double TraceListNearestByVertices(const Trace_t* trace, TraceListNode_t* list, TraceListNode_t** node) {
  double best = DBL_MAX, bestDx = DBL_MAX, bestDy = DBL_MAX;
  if (trace == nullptr || trace->nodes == nullptr || list == nullptr) return std::sqrt(best);
  TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr && n->trace != trace && n->trace->nodes != nullptr) {
      const RingNode_t* a = trace->nodes;
      do {
        const TraceVertex_t* va = TraceNodeVertex(a);
        const RingNode_t* b = n->trace->nodes;
        do {
          const TraceVertex_t* vb = TraceNodeVertex(b);
          const double dx = std::fabs(va->x - vb->x), dy = std::fabs(va->y - vb->y);
          // A pair farther apart in both x and y than the best pair cannot be nearer, so its
          // squares are not formed. With best offsets 3 and 4, offsets 4 and 5 are skipped, while
          // 1 and 6 are computed as 37 and lose to 25.
          if (!(dx > bestDx && dy > bestDy)) {
            const double d2 = dx * dx + dy * dy;
            if (d2 <= best) {
              best = d2;
              bestDx = dx;
              bestDy = dy;
              if (node != nullptr) *node = n;
            }
          }
          b = RingNodeNext(b);
        } while (b != n->trace->nodes);
        a = RingNodeNext(a);
      } while (a != trace->nodes);
    }
    n = TraceListNext(n);
  } while (n != list);
  return std::sqrt(best);
}

ErrorKind TraceListLeftmost(TraceListNode_t* list, TraceListNode_t** node, Vec3_t* point) {
  if (list == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  double best = DBL_MAX;
  bool found = false;
  TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr && n->trace->nodes != nullptr) {
      Box_t box;
      TraceBox(n->trace, &box);
      if (box.min[0] < best) {
        best = box.min[0];
        found = true;
        if (node != nullptr) *node = n;
        // The point is the trace's last vertex, not the place where its box is leftmost.
        if (point != nullptr) *point = TraceVertexPos(TraceLastVertex(n->trace));
      }
    }
    n = TraceListNext(n);
  } while (n != list);
  return found ? ERR_OK : ErrorFail(ERR_FAILED, kSrc);
}

void TraceListLeftmostVertex(TraceListNode_t* list, TraceListNode_t** node) {
  if (node == nullptr) return;
  *node = nullptr;
  if (list == nullptr) return;
  double bx = DBL_MAX, by = -DBL_MAX;
  TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr && n->trace->nodes != nullptr) {
      const RingNode_t* v = n->trace->nodes;
      do {
        const TraceVertex_t* p = TraceNodeVertex(v);
        // Among vertices of equal x the highest y wins, so (0, 5) is preferred to (0, 1); an exact
        // repeat keeps the earlier trace.
        if (p->x < bx || (p->x == bx && p->y > by)) {
          bx = p->x;
          by = p->y;
          *node = n;
        }
        v = RingNodeNext(v);
      } while (v != n->trace->nodes);
    }
    n = TraceListNext(n);
  } while (n != list);
}

// ---- Two nearest places ----------------------------------------------------------

namespace {

// Two places count as apart beyond this many tolerances.
constexpr double kApartFactor = 10.0;
// Slack of the "nothing found" test against the starting distance.
constexpr double kNothingSlack = 2.0;

}  // namespace

void TraceListTwoNearest(double tolerance, const Vec3_t* point, TraceListNode_t* list, TraceNearPlace_t* first,
                         TraceNearPlace_t* second) {
  if (first == nullptr || second == nullptr) return;
  first->distance = kNoEndPair;
  second->distance = kNoEndPair;
  first->trace = nullptr;
  second->trace = nullptr;
  if (list == nullptr || point == nullptr) return;
  const double w = std::fmax(tolerance, kTraceMinSegment);
  TraceListNode_t* n = list;
  do {
    Trace_t* t = n->trace;
    RingNode_t* cursor = nullptr;
    TraceSegment_t seg{};
    while (t != nullptr && TraceNextSegment(t, &cursor, &seg)) {
      const Vec3_t p0 = TraceVertexPos(seg.vertex[0]);
      Vec3_t q = p0;
      double l = 0.0, e = geo::DistXY(*point, p0);
      if (TraceSegmentIsArc(&seg)) {
        const Vec3_t p1 = TraceVertexPos(seg.vertex[1]), p2 = TraceVertexPos(seg.vertex[2]);
        if (CvArcNearestPoint2D(TraceSegmentArcFlag(&seg), point, &p0, &p1, &p2, &q, &l, &e) != ERR_OK) continue;
      } else if (seg.kind == TRACE_SEG_LINE) {
        const Vec3_t p1 = TraceVertexPos(seg.vertex[1]);
        if (CvProjectOnSegment2D(point, &p0, &p1, &q, &l, &e) != ERR_OK) continue;
      }
      e = geo::DistXY(*point, q);
      const TraceVertex_t* v1 = seg.kind == TRACE_SEG_POINT ? seg.vertex[0] : seg.vertex[1];
      // The nearest point is found in XY, so the height is blended by the parameter: on a line
      // from z = 0 to z = 4, l = 0.25 gives z = 1.
      q.z = (1.0 - l) * seg.vertex[0]->z + l * v1->z;
      // The place holds pointers into the trace and goes stale once that trace is freed.
      TraceNearPlace_t place{};
      place.point = q;
      place.distance = e;
      place.trace = t;
      place.index = seg.index;
      place.param = l;
      place.vertex0 = seg.vertex[0];
      place.vertex1 = seg.vertex[1];
      place.startNode = seg.startNode;
      place.nextNode = RingNodeNext(seg.startNode);
      // The former first place moves down to second only when it is at least 10 * w away, 0.1 for
      // w = 0.01. Otherwise both describe the same spot, such as a corner shared by two segments,
      // and the old second stays.
      if (e <= first->distance) {
        if (first->trace != nullptr && geo::DistXY(first->point, q) >= kApartFactor * w) *second = *first;
        *first = place;
      } else if (e < w + second->distance && geo::DistXY(q, first->point) > kApartFactor * w) {
        *second = place;
      }
    }
    n = TraceListNext(n);
  } while (n != list);
  // The second place survives only when it is about as near as the first: with w = 0.01, distances
  // 2 and 2.005 keep both, while 2 and 2.5 drop the second. A null trace is the sign of no place;
  // the distance is not reset.
  if (std::fabs(first->distance - second->distance) > w) second->trace = nullptr;
  if (std::fabs(first->distance - kNoEndPair) <= w + kNothingSlack) first->trace = nullptr;
}

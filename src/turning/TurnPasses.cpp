#include "turning/TurnPasses.h"

#include <cmath>
#include <vector>

#include "base/geomath.h"
#include "base/ring.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "turning/TurnLocate.h"
#include "turning/TurnNest.h"

namespace {

const char kSrc[] = "src/TurnPasses";

// Cross products within this of 0 decide no side.
constexpr double kSideSlack = 1e-6;

// The prepared part for the link tests, released with the record.
struct PreparedPart {
  TurnLinkPrepared_t* p = nullptr;
  PreparedPart() = default;
  PreparedPart(const PreparedPart&) = delete;
  PreparedPart& operator=(const PreparedPart&) = delete;
  ~PreparedPart() { TurnLinkPreparedFree(&p); }
};

bool Joins(const PreparedPart& part, double maxLink, const TraceListNode_t* kept, const TraceListNode_t* next) {
  if (part.p == nullptr || kept->trace == nullptr || next->trace == nullptr) return false;
  if (kept->trace->tag != next->trace->tag) return false;
  return TurnLinkIsClearPrepared(part.p, maxLink, kept->trace, next->trace) != 0;
}

// The next pass's vertices appended to the kept pass's trace; its node
// freed.
ErrorKind Join(TraceListNode_t* kept, TraceListNode_t* next) {
  Trace_t* moved = next->trace;
  next->trace = nullptr;
  const ErrorKind rc = RingMoveAll(&moved, &kept->trace);
  if (rc != ERR_OK) {
    next->trace = moved;
    return ErrorFail(rc, kSrc);
  }
  TraceListNode_t* single = next;
  TraceFreeList(&single);
  return ERR_OK;
}

}  // namespace

ErrorKind TurnShiftPasses(const MopTurnParams_t* params, double distance, TraceListNode_t* list) {
  if (params == nullptr || !std::isfinite(distance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (list == nullptr) return ERR_OK;
  Vec3_t shift{0.0, 0.0, 0.0};
  if (params->side == TURN_SIDE_OUTSIDE) shift.y = -distance;
  if (params->side == TURN_SIDE_INSIDE) shift.y = distance;
  if (params->side == TURN_SIDE_FACE) shift.x = -distance;
  if (shift.x != 0.0 || shift.y != 0.0) TraceListTranslate(list, &shift);
  return ERR_OK;
}

ErrorKind TurnMergePasses(const Trace_t* part, double maxLink, TraceListListNode_t** groups) {
  if (groups == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (*groups == nullptr) return ERR_OK;
  PreparedPart prepared;
  if (part != nullptr) {
    const ErrorKind rc = TurnLinkPrepare(part, &prepared.p);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Within each group.
  TraceListListNode_t* g = *groups;
  do {
    if (g->traces != nullptr) {
      TraceListNode_t* kept = g->traces;
      TraceListNode_t* next = TraceListNext(kept);
      while (next != g->traces) {
        TraceListNode_t* after = TraceListNext(next);
        if (Joins(prepared, maxLink, kept, next)) {
          BsListRemoveTyped(next, &g->traces);
          const ErrorKind rc = Join(kept, next);
          if (rc != ERR_OK) {
            BsListAppendTyped(next, &g->traces);
            return ErrorFail(rc, kSrc);
          }
        } else {
          kept = next;
        }
        next = after;
      }
    }
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != *groups);
  // Across groups: the last pass of each group onto the last kept pass of
  // the group before.
  std::vector<TraceListListNode_t*> order;
  g = *groups;
  do {
    order.push_back(g);
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != *groups);
  TraceListNode_t* kept = nullptr;
  for (TraceListListNode_t* group : order) {
    if (group->traces == nullptr) continue;
    TraceListNode_t* last = TraceListPrev(group->traces);
    if (kept != nullptr && Joins(prepared, maxLink, kept, last)) {
      BsListRemoveTyped(last, &group->traces);
      const ErrorKind rc = Join(kept, last);
      if (rc != ERR_OK) {
        BsListAppendTyped(last, &group->traces);
        return ErrorFail(rc, kSrc);
      }
    } else {
      kept = last;
    }
  }
  // Groups left empty go.
  for (TraceListListNode_t* group : order) {
    if (group->traces != nullptr) continue;
    BsListRemoveTyped(group, groups);
    TraceListListNode_t* single = group;
    TraceListListFree(&single);
  }
  return ERR_OK;
}

ErrorKind TurnCollectNestPasses(TraceNestNode_t* node) {
  if (node == nullptr || node->innerNest == nullptr) return ERR_OK;
  TraceNestNode_t* n = node->innerNest;
  do {
    const ErrorKind rc = TurnNestToPassList(n, &n->traceLists);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceNestNext(n);
  } while (n != node->innerNest);
  n = node->innerNest;
  do {
    TraceListListNode_t* moved = n->traceLists;
    n->traceLists = nullptr;
    if (moved != nullptr) BsListAppendListTyped(moved, &node->traceLists);
    n = TraceNestNext(n);
  } while (n != node->innerNest);
  return ERR_OK;
}

ErrorKind TurnPassEntrySide(const Trace_t* part, TraceNestNode_t* node) {
  if (node == nullptr || part == nullptr || node->traceLists == nullptr) return ERR_OK;
  TraceListListNode_t* g = node->traceLists;
  do {
    TraceListNode_t* previous = nullptr;
    TraceListNode_t* p = g->traces;
    while (p != nullptr) {
      if (p->trace != nullptr) {
        if (previous != nullptr && p->trace->tag == kTurnDecidingTag) {
          Vec3_t m{0.0, 0.0, 0.0}, tangent{0.0, 0.0, 0.0}, nearest{0.0, 0.0, 0.0};
          ErrorKind rc = TraceEndTangent(2, p->trace, &m, &tangent);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          double distance = kTraceFarDistance;
          TraceNearestPointXY(&m, part, &nearest, &distance, nullptr, nullptr, nullptr, nullptr, nullptr);
          const double vx = nearest.x - m.x, vy = nearest.y - m.y, vl = std::hypot(vx, vy);
          const double tl = std::hypot(tangent.x, tangent.y);
          if (vl > 0.0 && tl > 0.0) {
            const double c = (tangent.x * vy - tangent.y * vx) / (vl * tl);
            if (c > kSideSlack) previous->entryKind = kTurnEntryRight;
            if (c < -kSideSlack) previous->entryKind = kTurnEntryLeft;
          }
          break;
        }
        previous = p;
      }
      p = TraceListNext(p);
      if (p == g->traces) break;
    }
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != node->traceLists);
  return ERR_OK;
}

/*
 * Edits traces and trace lists in place, or copies them, between geometric steps. Traces and lists
 * are circular, so the walks are do-while loops that end on returning to the head, after an early
 * return on null. List functions mostly apply the single-trace function to each node. Rounding
 * goes through TraceRounder, which queues pointers into the vertices and writes results back only
 * when a batch fills or Flush runs, so Flush has to follow the last Add.
 */
#include "trace/traceMaintain.h"

#include <cmath>
#include <cstdlib>

#include "base/geomath.h"
#include "base/tol.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/traceMaintain";

// Coordinates are rounded to this many decimals behind the point.
constexpr int32_t kRoundDecimals = 9;

// Rounds only the part below the next integer, so large coordinates keep their whole part exact.
// For 1234.5678901234 whole is 1235, the remainder -0.4321098766 rounds to -0.432109877, and the
// sum is 1234.567890123.
double RoundFraction(double c) {
  if (c == 0.0) return c;
  const double whole = std::ceil(c);
  return MathRoundDecimals(c - whole, kRoundDecimals) + whole;
}

}  // namespace

// ---- Closing -----------------------------------------------------------------

void TraceCloseGapXY(double gap, Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return;
  TraceVertex_t* first = TraceFirstVertex(trace);
  TraceVertex_t* last = TraceLastVertex(trace);
  const double d = geo::DistXY(TraceVertexPos(first), TraceVertexPos(last));
  if (d <= kTraceSamePoint || d > gap) return;
  // The allowed gap picks the method, not the measured distance d: with a gap of 0.01 even a tiny
  // opening gets a closing segment. Moving the end copies z as well, although the distance was
  // taken in XY only.
  if (gap <= kTraceGapMoveEnd) {
    last->x = first->x;
    last->y = first->y;
    last->z = first->z;
    return;
  }
  // Zero-initialised so that no arc flag is set and the new vertex ends a straight segment.
  TraceVertex_t v{};
  TraceVertexSetPos(&v, TraceVertexPos(first));
  TraceAddVertex(trace, &v);
}

void TraceCloseGap(double gap, Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return;
  const TraceVertex_t* first = TraceFirstVertex(trace);
  TraceVertex_t* last = TraceLastVertex(trace);
  const double d = geo::Dist(TraceVertexPos(first), TraceVertexPos(last));
  if (d <= kTraceSamePoint || d > gap) return;
  int32_t straight = 0;
  // A trace that cannot be judged, for example one with a single vertex, is left open just like a
  // straight one.
  if (TraceIsStraight(kTraceSamePoint, trace, &straight) != ERR_OK || straight != 0) return;
  double length = 0.0;
  // With a gap of 0.5 the trace must be longer than 1.0. Written as a negated comparison so that a
  // NaN length also leaves the trace alone.
  if (TraceLength(trace, &length) != ERR_OK || !(length > 2.0 * gap)) return;
  // The first payload whole: a trace whose payload is longer than a vertex
  // (a chain of scan points) keeps its tail, and nothing is read beyond a
  // vertex-sized copy.
  RingSetData(RingLastNode(trace), trace, trace->nodes->payload);
}

void TraceListCloseGapsXY(double gap, TraceListNode_t* list) {
  if (list == nullptr) return;
  TraceListNode_t* n = list;
  do {
    TraceCloseGapXY(gap, n->trace);
    n = TraceListNext(n);
  } while (n != list);
}

// ---- Rounding in batches ------------------------------------------------------

void TraceRounder::Add(Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return;
  RingNode_t* n = trace->nodes;
  do {
    AddVertex(TraceNodeVertex(n));
    n = RingNodeNext(n);
  } while (n != trace->nodes);
}

// Queues one vertex's coordinates by axis. After (0.5, 0.25, 2.5) fills slots 0, 1 and 2, the
// vertex (1.5, 0.25, 2.5) puts x in slot 3 and records y and z as copies of slots 1 and 2.
void TraceRounder::AddVertex(TraceVertex_t* vertex) {
  double* coords[3] = {&vertex->x, &vertex->y, &vertex->z};
  for (int axis = 0; axis < 3; ++axis) {
    double* c = coords[axis];
    if (*c == 0.0) continue;
    // A slot number is valid only within the current batch; kBatch marks "none", since count_
    // stays below it between calls. The comparison uses the saved unrounded value, because the
    // vertex itself may be rewritten by a flush.
    if (lastSlot_[axis] < count_ && *c == last_[axis]) {
      copyTarget_[copies_] = c;
      copySlot_[copies_] = lastSlot_[axis];
      // Copies have their own limit: a long flat trace can fill this array while few fractions are
      // queued.
      if (++copies_ == kBatch) Flush();
      continue;
    }
    const double whole = std::ceil(*c);
    if (whole == *c) continue;
    last_[axis] = *c;
    lastSlot_[axis] = count_;
    target_[count_] = c;
    whole_[count_] = whole;
    fraction_[count_] = *c - whole;
    if (++count_ == kBatch) Flush();
  }
}

void TraceRounder::Flush() {
  MathRoundDecimalsMany(fraction_, count_, kRoundDecimals);
  // Targets must be written before the copies, which read their result through target_.
  for (size_t i = 0; i < count_; ++i) *target_[i] = fraction_[i] + whole_[i];
  for (size_t i = 0; i < copies_; ++i) *copyTarget_[i] = *target_[copySlot_[i]];
  count_ = 0;
  copies_ = 0;
  // Forget the remembered slots, or a later equal coordinate would refer to an entry of the
  // finished batch.
  for (size_t& slot : lastSlot_) slot = kBatch;
}

// ---- Heights and rounding ------------------------------------------------------

void TraceSetHeight(double z, Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return;
  RingNode_t* n = trace->nodes;
  do {
    TraceNodeVertex(n)->z = z;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
}

ErrorKind TraceListSetHeight(double z, TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    TraceSetHeight(z, n->trace);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

void TraceVertexRoundCoords(TraceVertex_t* vertex) {
  // Rounds at once, without a batch, for a caller holding a single vertex.
  if (vertex == nullptr) return;
  vertex->x = RoundFraction(vertex->x);
  vertex->y = RoundFraction(vertex->y);
  vertex->z = RoundFraction(vertex->z);
}

void TraceRoundCoords(Trace_t* trace) {
  TraceRounder rounder;
  rounder.Add(trace);
  rounder.Flush();
}

void TraceListRoundCoords(TraceListNode_t* list) {
  if (list == nullptr) return;
  // One rounder serves the whole list, so no trace is fully rounded until the Flush after the
  // loop.
  TraceRounder rounder;
  TraceListNode_t* n = list;
  do {
    rounder.Add(n->trace);
    n = TraceListNext(n);
  } while (n != list);
  rounder.Flush();
}

// ---- Lists -------------------------------------------------------------------

ErrorKind TraceListKeepClosed(TraceListNode_t** list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* kept = nullptr;
  TraceListNode_t* node = nullptr;
  // Each node is popped and either appended to kept or freed with its trace, so the closed ones
  // stay in their order and the caller's head is replaced only at the end.
  while (*list != nullptr) {
    BsListPopFirstTyped(list, &node);
    if (TraceIsClosedXY(node->trace)) {
      BsListAppendTyped(node, &kept);
    } else {
      RingDestroy(&node->trace);
      free(node);
    }
  }
  *list = kept;
  return ERR_OK;
}

int TraceListIndexOf(TraceListNode_t* const* list, const TraceListNode_t* node) {
  // A null list pointer gives 0, while an empty list gives -1.
  if (list == nullptr || *list == nullptr) return list == nullptr ? 0 : -1;
  const TraceListNode_t* n = *list;
  int i = 0;
  do {
    // Nodes are compared by address, not by the trace they carry.
    if (n == node) return i;
    ++i;
    n = TraceListNext(n);
  } while (n != *list);
  return -1;
}

int TraceListCount(const TraceListNode_t* list) { return BsListCount(list); }

int TraceListListCount(const TraceListListNode_t* lists) { return BsListCount(lists); }

int32_t TraceListMaxStamp(const TraceListNode_t* list) {
  // Starting at -1 means stamps below that never show in the result.
  int32_t best = -1;
  if (list == nullptr) return best;
  const TraceListNode_t* n = list;
  do {
    if (n->changeStamp > best) best = n->changeStamp;
    n = TraceListNext(n);
  } while (n != list);
  return best;
}

ErrorKind TraceListCopyValid(const TraceListNode_t* list, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TraceListNode_t* n = list;
  do {
    // Skipped nodes leave no gap; if all are invalid, the result is ERR_OK with an empty list.
    if (n->segmentCode != kTraceNodeInvalid) {
      auto* copy = static_cast<TraceListNode_t*>(calloc(1, sizeof(TraceListNode_t)));
      if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
      *copy = *n;
      // The struct copy brought over the source's links and trace pointer. The node is made a ring
      // of its own before appending, and the trace is cleared so that the copy never shares the
      // source's.
      copy->next = copy;
      copy->prev = copy;
      copy->trace = nullptr;
      if (n->trace != nullptr) {
        const ErrorKind rc = TraceCopy(n->trace, &copy->trace);
        if (rc != ERR_OK) {
          free(copy);
          // Copies appended earlier remain in *out, so the caller owns them even after a failure.
          return ErrorFail(rc, kSrc);
        }
      }
      BsListAppendTyped(copy, out);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind TraceGroupEndPoint(int32_t which, const TraceListListNode_t* group, Vec3_t* point, Vec3_t* tangent) {
  if (group == nullptr || group->traces == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TraceListNode_t* head = group->traces;
  // The end is searched backwards from the last node, so nodes without a trace are skipped from
  // whichever side is asked for.
  const TraceListNode_t* n = which == 0 ? head : TraceListPrev(head);
  do {
    if (n->trace != nullptr) {
      // Any non-zero which becomes 1, because TraceEndTangent takes 2 as the middle of the trace.
      const ErrorKind rc = TraceEndTangent(which == 0 ? 0 : 1, n->trace, point, tangent);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
    n = which == 0 ? TraceListNext(n) : TraceListPrev(n);
  } while (n != (which == 0 ? head : TraceListPrev(head)));
  return ErrorFail(ERR_BAD_ARG, kSrc);
}

// ---- Attachments -------------------------------------------------------------

ErrorKind TraceDetachItems(Trace_t* trace, int32_t kind) {
  if (trace == nullptr || trace->items == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The count is taken first because the loop turns the list once: every item is popped and those
  // kept go to the back. Removing kind 1 from kinds 1, 3, 1, 5 leaves 3, 5 in order.
  const int n = BsListCount(trace->items);
  for (int i = 0; i < n; ++i) {
    RingItem_t* item = nullptr;
    BsListPopFirstTyped(&trace->items, &item);
    if (item->kind != kind) {
      BsListAppendTyped(item, &trace->items);
      continue;
    }
    // Hooks take precedence over the kind, so an object with hooks is never also freed as a list
    // or trace.
    if (item->hooks != nullptr) {
      RingItemReleaseObject(item);
    } else if (kind == kTraceItemList) {
      auto* list = static_cast<TraceListNode_t*>(item->object);
      TraceFreeList(&list);
    } else if (kind == kTraceItemTrace) {
      auto* t = static_cast<Trace_t*>(item->object);
      RingDestroy(&t);
    }
    // The item record itself is the ring's; an arena ring keeps it until the
    // arena goes.
    if (trace->arena == nullptr) free(item);
  }
  return ERR_OK;
}

ErrorKind TraceListDetachItems(TraceListNode_t* list, int32_t kind) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      const ErrorKind rc = TraceDetachItems(n->trace, kind);
      // Stops at the first failure; traces before it have already lost their items.
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

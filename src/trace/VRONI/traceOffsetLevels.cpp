/*
 * Builds sets of parallel passes from offsets of a trace. TraceOffsetLevels fits the step to the
 * total and fills an array of levels per side; TraceOffsetPassesCombine strings those levels and
 * the source into one ordered group, and TraceListOffsetPasses runs the two for each trace of a
 * list. TraceOffsetByKind stands apart: it offsets two kinds of edge by their own distances and
 * joins the pieces into loops. TraceIsOffsetOf works backwards, offsetting one trace and comparing
 * the result with another. Ownership moves with the lists: a slot or handle is set to null when
 * its content is passed on.
 */
#include "trace/VRONI/traceOffsetLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/geomath.h"
#include "base/tol.h"
#include "trace/traceAppend.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/VRONI/internal/traceOffsetDistances.h"
#include "trace/traceSplit.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/tracePredicates.h"

namespace {

const char kSrc[] = "src/traceOffsetLevels";

// Steps shorter than this make no levels.
constexpr double kMinStep = 1e-6;
// More levels than this is no pass plan but a bad width or step.
constexpr double kMaxLevels = 100000.0;
// Level arrays start with room for this many levels at most.
constexpr int kLevelCapacity = 64;
// A total this much over a whole number of steps needs one level more.
constexpr double kStepSlack = 1e-14;
// Passes starting within this many steps of the previous pass's end join it.
constexpr double kJoinSteps = 1.5;
// Offset pieces of the two kinds meet at computed crossings: they are chained
// this tightly.
constexpr double kKindChainGap = 1e-13;
// Loops of the kind offset smaller than these multiples of the chord
// tolerance are dropped (length, area).
constexpr double kKindMinLengthFactor = 5.0;
// A loop of the kind offset must have more area than this as well.
constexpr double kKindMinArea = 1e-6;
// TraceIsOffsetOf: vertices of the offset further than this many tolerances
// from q must be its ends, within min(kEndNearMax, kEndNearFactor x t).
constexpr double kNearFactor = 10.0;
// With a tolerance of 0.0001 the ends may lie 0.01 away and the other vertices 0.001. From a
// tolerance of 0.01 upwards the 0.1 cap is no wider than the general limit, so the ends get no
// extra room.
constexpr double kEndNearFactor = 100.0;
constexpr double kEndNearMax = 0.1;

// Lists here are rings, so a single node has to link to itself before it can be appended or
// walked. calloc leaves its trace list null, that is empty.
ErrorKind NewGroup(TraceListListNode_t** out) {
  auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  if (group == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  group->next = group;
  group->prev = group;
  *out = group;
  return ERR_OK;
}

// The levels of one side into the array, level k at k x step from the trace
// (successive offsets by discs compose), until one is empty.
ErrorKind LevelsOfSide(int32_t side, int count, double step, double tolerance, const double* maxDeviation,
                       const Trace_t* trace, ArrayPtr_t* levels) {
  std::vector<double> distances(static_cast<size_t>(count));
  // Each distance is a product, not a running sum, so rounding does not pile up over many levels:
  // a step of 2.5 and a count of 4 give 2.5, 5, 7.5 and 10.
  for (int i = 0; i < count; ++i) distances[static_cast<size_t>(i)] = step * (i + 1);
  const ErrorKind rc =
      TraceOffsetTraceAtDistances(nullptr, side, distances.data(), count, tolerance, maxDeviation, trace, levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Moves a level's list onto the end of the group's list, reversed when told.
ErrorKind AddLevel(ArrayPtr_t* levels, int index, bool reverse, TraceListNode_t** passes) {
  auto* list = static_cast<TraceListNode_t*>(ArrayPtrAt(levels, index));
  // The slot is emptied before anything can fail, so the list has one owner and a later
  // TraceOffsetLevelsFree does not free it again.
  ArrayPtrSetAt(index, nullptr, levels);
  if (list == nullptr) return ERR_OK;
  if (reverse) {
    const ErrorKind rc = TraceListReverse(list);
    if (rc != ERR_OK) {
      TraceFreeList(&list);
      return ErrorFail(rc, kSrc);
    }
  }
  BsListAppendListTyped(list, passes);
  return ERR_OK;
}

// The offsets of the runs of a mixed trace, joined into loops.
ErrorKind OffsetRuns(const Trace_t* trace, TraceListNode_t* runs, double tolerance, double distance, double extra,
                     TraceListNode_t** out) {
  // Half of this chord tolerance is added on the left and taken off on the right, so both kinds
  // shift towards the left of travel. With distance 2, extra 0.5 and a chord tolerance of 0.01,
  // kind 1 lies 2.505 to the left and kind 2 lies 1.995 to the right.
  const double t7 = [] {
    double t = 0.0;
    TolGet(TOL_SLOT_CHORD, &t);
    return t;
  }();
  int32_t orientation = 0;
  ErrorKind rc = TraceOrientation(trace, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner kind1, kind2;
  TraceListNode_t* r = runs;
  do {
    TraceListNode_t* pieces = nullptr;
    if (r->segmentCode == 1) {
      rc = TraceOffsetOpenOneSide(1, distance + extra + t7 / 2, tolerance, &tolerance, r->trace, &pieces);
      // Pieces are handed to their owner before rc is tested, so whatever a failed call returned
      // is released too. The flags go on first because the two lists are merged below and the kind
      // could not be told afterwards.
      if (pieces != nullptr) {
        TraceListSetVertexFlags(TRACE_VF_KIND1, pieces);
        BsListAppendListTyped(pieces, &kind1.list);
      }
    } else if (r->segmentCode == 2) {
      rc = TraceOffsetOpenOneSide(0, distance - t7 / 2, tolerance, &tolerance, r->trace, &pieces);
      if (pieces != nullptr) {
        TraceListSetVertexFlags(TRACE_VF_KIND2, pieces);
        BsListAppendListTyped(pieces, &kind2.list);
      }
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    r = TraceListNext(r);
  } while (r != runs);

  TraceListOwner loops(kind1.Release());
  if (kind2.list != nullptr) BsListAppendListTyped(kind2.Release(), &loops.list);
  if (loops.list == nullptr) return ERR_OK;
  // The order matters: pieces of the two kinds overlap where they meet, so they are cut at their
  // crossings before chaining can join them there, and only then can open leftovers and tiny loops
  // be told from real ones. Any step may empty the list, hence the null test before the next.
  rc = TraceListSplitAtCrossings(&loops.list);
  if (rc == ERR_OK && loops.list != nullptr) rc = TraceGraphChain(kKindChainGap, 1, &loops.list);
  if (rc == ERR_OK && loops.list != nullptr) rc = TraceListKeepClosed(&loops.list);
  if (rc == ERR_OK && loops.list != nullptr) rc = TraceListDropSmall(kKindMinLengthFactor * t7, t7, &loops.list);
  // The fixed floor takes over for fine tolerances: a chord tolerance of 0.01 gives a limit of
  // 0.0001, while 0.0005 would give 0.00000025 and is raised to 0.000001.
  if (rc == ERR_OK && loops.list != nullptr) rc = TraceListFilterArea(std::max(t7 * t7, kKindMinArea), nullptr, &loops.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // Loops made only of end caps go, and so do those turning the other way.
  while (loops.list != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(&loops.list, &n);
    // The popped node belongs to this owner, so skipping it or returning early frees it; only a
    // loop turning like the source is released to the output.
    TraceListOwner held(n);
    if (n->trace == nullptr || TraceAllVertexFlag(n->trace, TRACE_VF_FILL1)) continue;
    int32_t o = 0;
    rc = TraceOrientation(n->trace, &o);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (o == orientation) BsListAppendTyped(held.Release(), out);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TraceOffsetLevels(int32_t side, int32_t bothSides, double total, double step, double tolerance,
                            const double* maxDeviation, const Trace_t* trace, ArrayPtr_t** side1Levels,
                            ArrayPtr_t** side0Levels) {
  if (side1Levels == nullptr || side0Levels == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *side1Levels = nullptr;
  *side0Levels = nullptr;
  // Written as a negated comparison so that a NaN step also ends here, with both outputs null and
  // no error.
  if (trace == nullptr || !(step >= kMinStep)) return ERR_OK;
  const double countD = std::floor(total / step);
  // Tested on the double, since converting a huge or infinite quotient to int would be undefined.
  if (countD > kMaxLevels) return ErrorFail(ERR_BAD_ARG, kSrc);
  int count = countD > 0.0 ? static_cast<int>(countD) : 0;
  if (count == 0) {
    // A total below one step makes one level at the total; none makes none.
    if (!(total > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
    count = 1;
    step = total;
  } else if (total / count > step + kStepSlack) {
    ++count;
    step = total / count;
  }

  ArrayPtr_t* a = nullptr;
  ArrayPtr_t* b = nullptr;
  // The arrays grow one level at a time; the first empty level may end the
  // series long before the count.
  const int capacity = std::min(count, kLevelCapacity);
  ErrorKind rc = ArrayPtrCreate(capacity, 1, &a);
  if (rc == ERR_OK) rc = ArrayPtrCreate(capacity, 1, &b);
  if (rc == ERR_OK) rc = LevelsOfSide(side, count, step, tolerance, maxDeviation, trace, a);
  // Without bothSides the second array stays empty but is not null, so the caller gets two arrays
  // on success.
  if (rc == ERR_OK && bothSides != 0) rc = LevelsOfSide(side == 1 ? 0 : 1, count, step, tolerance, maxDeviation, trace, b);
  if (rc != ERR_OK) {
    TraceOffsetLevelsFree(&a);
    TraceOffsetLevelsFree(&b);
    return ErrorFail(rc, kSrc);
  }
  *side1Levels = side == 1 ? a : b;
  *side0Levels = side == 1 ? b : a;
  return ERR_OK;
}

ErrorKind TraceListOffsetPasses(int32_t zigzag, int32_t side, int32_t bothSides, double total, double step,
                                double tolerance, const double* maxDeviation, TraceListNode_t* list,
                                TraceListListNode_t** groups) {
  if (groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      ArrayPtr_t* side1 = nullptr;
      ArrayPtr_t* side0 = nullptr;
      ErrorKind rc =
          TraceOffsetLevels(side, bothSides, total, step, tolerance, maxDeviation, n->trace, &side1, &side0);
      if (rc == ERR_OK) {
        Trace_t* source = n->trace;
        // TraceOffsetPassesCombine owns the source from its first line, even when it fails, so the
        // node must let go of it before the call. If making the levels fails, the trace stays in
        // the list.
        n->trace = nullptr;
        // The requested side goes in as the first array, so its farthest level opens the group.
        // The step passed is the caller's, not the shrunk one, so the levels may lie closer
        // together than the step used for joining. Groups appended for earlier traces stay after a
        // failure.
        rc = side == 1 ? TraceOffsetPassesCombine(zigzag, step, source, side1, side0, groups)
                       : TraceOffsetPassesCombine(zigzag, step, source, side0, side1, groups);
      }
      TraceOffsetLevelsFree(&side1);
      TraceOffsetLevelsFree(&side0);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind TraceOffsetPassesCombine(int32_t zigzag, double step, Trace_t* source, ArrayPtr_t* first,
                                   ArrayPtr_t* second, TraceListListNode_t** groups) {
  TraceOwner owned(source);
  if (groups == nullptr || (first == nullptr && second == nullptr)) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListListNode_t* group = nullptr;
  ErrorKind rc = NewGroup(&group);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListListNode_t* groupHandle = group;
  // Frees the unfinished group on an early return; groupHandle is set to null once the group is in
  // the caller's list, which turns this off.
  struct GroupOwner {
    TraceListListNode_t** g;
    ~GroupOwner() { TraceListListFree(g); }
  } groupOwner{&groupHandle};

  // Level k (1-based) of an array runs backwards under zigzag when k is odd:
  // the 1st, 3rd, ... level counted from the source.
  TraceListNode_t* passes = nullptr;
  if (first != nullptr) {
    // With 3 levels in the first array and 2 in the second the order is first 3, 2, 1, source,
    // second 1, 2. Under zigzag levels 1 and 3 are reversed, and as the source keeps its
    // direction, neighbouring passes always run opposite ways.
    for (int i = ArrayPtrCount(first) - 1; i >= 0 && rc == ERR_OK; --i) {
      rc = AddLevel(first, i, zigzag != 0 && i % 2 == 0, &passes);
    }
  }
  if (rc == ERR_OK && owned.trace != nullptr) rc = TraceListAppend(owned.trace, &passes);
  if (rc == ERR_OK) owned.trace = nullptr;
  if (second != nullptr) {
    for (int i = 0; i < ArrayPtrCount(second) && rc == ERR_OK; ++i) {
      rc = AddLevel(second, i, zigzag != 0 && i % 2 == 0, &passes);
    }
  }
  // Attached before rc is tested, so that a partly built list is freed with the group.
  group->traces = passes;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (first != nullptr) ArrayPtrClear(first);
  if (second != nullptr) ArrayPtrClear(second);

  // Passes that start near where the pass before ended continue it.
  const double reach = kJoinSteps * step;
  TraceListNode_t* kept = nullptr;
  while (group->traces != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(&group->traces, &n);
    // A trace without vertices has no first or last vertex to measure from, so it is dropped
    // before the join test.
    if (n->trace == nullptr || n->trace->nodes == nullptr) {
      RingDestroy(&n->trace);
      free(n);
      continue;
    }
    TraceListNode_t* last = kept == nullptr ? nullptr : TraceListPrev(kept);
    // The distance ignores z. With a step of 2 the reach is 3, so a pass starting 2 away is joined
    // and one starting 4 away stays separate. After a join the tail of the kept pass is the end of
    // the one just added, so a whole zigzag can grow into a single trace.
    if (last != nullptr &&
        geo::DistXY(TraceVertexPos(TraceFirstVertex(n->trace)), TraceVertexPos(TraceLastVertex(last->trace))) <=
            reach) {
      rc = RingMoveAll(&n->trace, &last->trace);
      if (rc != ERR_OK) {
        BsListAppendTyped(n, &kept);
        group->traces = kept;
        return ErrorFail(rc, kSrc);
      }
      free(n);
    } else {
      BsListAppendTyped(n, &kept);
    }
  }
  group->traces = kept;
  BsListAppendTyped(group, groups);
  groupHandle = nullptr;
  return ERR_OK;
}

ErrorKind TraceOffsetByKind(const Trace_t* trace, double tolerance, double distance, double extra,
                            TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ERR_OK;
  TraceListOwner runs;
  int32_t allKind1 = 0, allKind2 = 0;
  ErrorKind rc = TraceSplitRunsByKind(trace, &runs.list, &allKind1, &allKind2);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double t7 = 0.0;
  TolGet(TOL_SLOT_CHORD, &t7);
  // Runs are present only for a mixed trace. A trace of one kind is offset whole, with the same
  // distances and sides as its runs would get, and one without kinds gives an empty result.
  if (runs.list != nullptr) {
    TraceListOwner loops;
    rc = OffsetRuns(trace, runs.list, tolerance, distance, extra, &loops.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *out = loops.Release();
    return ERR_OK;
  }
  if (allKind1 == 0 && allKind2 == 0) return ERR_OK;
  const int32_t side = allKind1 != 0 ? 1 : 0;
  const double d = allKind1 != 0 ? distance + extra + t7 / 2 : distance - t7 / 2;
  TraceListOwner result;
  rc = TraceOffsetTrace(side, d, tolerance, &tolerance, trace, &result.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (result.list != nullptr) TraceListSetVertexFlags(allKind1 != 0 ? TRACE_VF_KIND1 : TRACE_VF_KIND2, result.list);
  *out = result.Release();
  return ERR_OK;
}

// Only the node the handle points at is emptied; the lists of the other nodes in the ring stay.
ErrorKind TraceListListNodeFreeLists(TraceListListNode_t** handle) {
  if (handle == nullptr || *handle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceFreeList(&(*handle)->traces);
  return ERR_OK;
}

ErrorKind TraceOffsetSideAndDistance(const Trace_t* p, const Trace_t* q, int32_t* side, double* distance) {
  if (p == nullptr || q == nullptr || side == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t start{}, tangent{}, qStart{}, qEnd{}, unused{};
  ErrorKind rc = TraceEndTangent(0, p, &start, &tangent);
  if (rc == ERR_OK) rc = TraceEndTangent(0, q, &qStart, &unused);
  if (rc == ERR_OK) rc = TraceEndTangent(1, q, &qEnd, &unused);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double ds = geo::Dist(qStart, start), de = geo::Dist(qEnd, start);
  // q may run against p, so both its ends are tried; on a tie its start wins.
  const Vec3_t nearer = de < ds ? qEnd : qStart;
  if (distance != nullptr) *distance = std::min(ds, de);
  *side = geo::Cross(tangent, geo::Sub(nearer, start)).z > 0.0 ? 1 : 0;
  return ERR_OK;
}

ErrorKind TraceIsOffsetOf(const Trace_t* p, const Trace_t* q, double tolerance, int32_t flag, int32_t* answer,
                          double* distance, int32_t* side) {
  if (p == nullptr || q == nullptr || answer == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *answer = 0;
  int32_t s = 0;
  double d = 0.0;
  ErrorKind rc = TraceOffsetSideAndDistance(p, q, &s, &d);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner result;
  rc = TraceOffsetTrace(s, d, tolerance, &tolerance, p, &result.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A "no" is not an error: this and the later early returns leave the answer at 0 and do not
  // touch distance or side.
  if (result.list == nullptr || BsListCount(result.list) != 1 || result.list->trace == nullptr) return ERR_OK;
  const Trace_t* r = result.list->trace;
  const double near = kNearFactor * tolerance;
  const double endNear = std::min(kEndNearMax, kEndNearFactor * tolerance);
  const RingNode_t* n = r->nodes;
  do {
    const Vec3_t v = TraceVertexPos(TraceNodeVertex(n));
    double dq = 0.0;
    TraceNearestPointXY(&v, q, nullptr, &dq, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (dq > near) {
      // The first and last vertices get more room than the others, up to endNear.
      const bool isEnd = n == r->nodes || RingNodeNext(n) == r->nodes;
      if (!isEnd || dq > endNear) return ERR_OK;
    }
    n = RingNodeNext(n);
  } while (n != r->nodes);
  // The loop above only shows that the offset lies along q, which also holds when q runs on beyond
  // it. This one checks the other direction, with no extra room for the ends.
  if (flag != 0) {
    n = q->nodes;
    do {
      const Vec3_t v = TraceVertexPos(TraceNodeVertex(n));
      double dr = 0.0;
      TraceNearestPointXY(&v, r, nullptr, &dr, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (dr > near) return ERR_OK;
      n = RingNodeNext(n);
    } while (n != q->nodes);
  }
  *answer = 1;
  if (distance != nullptr) *distance = d;
  if (side != nullptr) *side = s;
  return ERR_OK;
}

void TraceOffsetLevelsFree(ArrayPtr_t** levels) {
  if (*levels == nullptr) return;
  // Slots whose list was moved into a group hold null by now, so only lists still in the array are
  // freed. The handle itself must not be null.
  for (int i = 0; i < ArrayPtrCount(*levels); ++i) {
    auto* list = static_cast<TraceListNode_t*>(ArrayPtrAt(*levels, i));
    TraceFreeList(&list);
  }
  ArrayPtrFree(*levels);
  *levels = nullptr;
}

// Trimming traces and region boundaries against avoid regions.
#include "regions/TAvoid.h"

#include <vector>

#include "base/bslist.h"
#include "regions/internal/NestPointIndex.h"
#include "regions/internal/RegionFlags.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceChain.h"
#include "trace/traceCrossings.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"
#include "trace/traceRegions.h"
#include "trace/tracenest.h"
#include "trace/traceHandle.h"

namespace {

const char kSrc[] = "src/TAvoid";

// A one-node list holding a copy of the trace.
ErrorKind CopyAlone(const Trace_t* trace, TraceListNode_t** out) {
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(trace, &copy);
  // Appends to whatever *out already holds; the list has one node only when *out was null.
  // TAvoidSubtractRegion uses this to add an island to a filled list. Until the append succeeds
  // the copy belongs to this function, hence the destroy on failure.
  if (rc == ERR_OK) rc = TraceListAppend(copy, out);
  if (rc != ERR_OK) {
    RingDestroy(&copy);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind Midpoint(const Trace_t* trace, Vec3_t* mid) {
  Vec3_t tangent{};
  const ErrorKind rc = TraceEndTangent(2, trace, mid, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Keeps the traces for which keep(midpoint) holds; a failing midpoint frees.
template <typename Keep>
void KeepByMidpoint(Keep keep, TraceListNode_t** list) {
  // The count is taken first because kept nodes go back to the end of the same list. After that
  // many rounds the survivors are in their old order: A, B, C with B rejected becomes B C A, then
  // C A, then A C. The list may end up null.
  const int count = *list == nullptr ? 0 : BsListCount(*list);
  for (int i = 0; i < count; ++i) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(list, &n);
    Vec3_t mid{};
    if (n->trace != nullptr && n->trace->nodes != nullptr && Midpoint(n->trace, &mid) == ERR_OK && keep(mid))
      BsListAppendTyped(n, list);
    else
      TraceFreeList(&n);
  }
}

// The avoid trace prepared for the midpoint tests of every piece (the states
// of TraceContainsPoint); unprepared when preparing fails.
struct AvoidTest {
  // Borrowed: the trace must outlive this object, since the fallback test reads it directly.
  const Trace_t* avoid = nullptr;
  TraceContainment_t* prepared = nullptr;
  explicit AvoidTest(const Trace_t* a) : avoid(a) {
    if (TraceContainmentCreate(a, &prepared) != ERR_OK) prepared = nullptr;
  }
  // The object owns the prepared data, and a copy would free it a second time.
  AvoidTest(const AvoidTest&) = delete;
  AvoidTest& operator=(const AvoidTest&) = delete;
  ~AvoidTest() { TraceContainmentFree(&prepared); }
  // Outside the avoid trace (not inside, not on it; a failing test is inside).
  bool Outside(const Vec3_t& p) const {
    int32_t state = TRACE_NEST_INSIDE;
    const ErrorKind rc =
        prepared != nullptr ? TraceContainmentTest(&p, prepared, &state) : TraceContainsPoint(&p, avoid, &state);
    // A point on the avoid trace is not outside, so pieces running along it are dropped together
    // with those inside.
    return rc == ERR_OK && state == TRACE_NEST_OUTSIDE;
  }
};

}  // namespace

ErrorKind TAvoidSplitFlagged(TraceListNode_t** regions, TraceListNode_t** avoidList) {
  const ErrorKind rc = RegionListSplitByFlag(REGION_AVOID, regions, avoidList);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

void TAvoidMarkAll(TraceListNode_t* list) { RegionListMarkAll(REGION_AVOID, list); }

ErrorKind TAvoidTrimOpen(const TraceListNode_t* avoid, TraceListNode_t** list) {
  if (avoid == nullptr || avoid->trace == nullptr || list == nullptr || *list == nullptr) return ERR_OK;
  TraceListOwner cutter;
  // The split works with a private copy, so the const avoid trace cannot be altered by it.
  ErrorKind rc = CopyAlone(avoid->trace, &cutter.list);
  if (rc == ERR_OK) rc = TraceListSplitByListTagged(cutter.list, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const AvoidTest outside(cutter.list->trace);
  // After the split no piece should cross the avoid trace, so one point in its middle speaks for
  // the whole piece. That is why the split must come first.
  KeepByMidpoint([&](const Vec3_t& p) { return outside.Outside(p); }, list);
  // Joins neighbouring pieces again where the split cut them but both sides were kept. An empty
  // list is left alone.
  if (*list != nullptr) rc = TraceListChain(kAvoidChainGap, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TAvoidSubtractRegion(TraceListNode_t* avoid, TraceListNode_t** list) {
  if (avoid == nullptr || avoid->trace == nullptr || list == nullptr || *list == nullptr) return ERR_OK;
  // The regions the traces bound, over copies: the traces themselves are cut.
  TraceListOwner regionCopies;
  TraceNestNode_t* regions = nullptr;
  ErrorKind rc = TraceListCopy(*list, &regionCopies.list);
  if (rc == ERR_OK) rc = TraceNestFromList(regionCopies.list, &regions);
  if (rc == ERR_OK) rc = TraceNestBuild(&regions);
  // One crossing trace is enough to choose the cutting branch, so the search stops at the first.
  const Trace_t* crossed = nullptr;
  TraceListNode_t* n = *list;
  do {
    int32_t meet = 0;
    if (rc == ERR_OK && n->trace != nullptr) rc = TracesIntersect(kTraceSamePoint, n->trace, avoid->trace, &meet);
    if (meet != 0 && crossed == nullptr) crossed = n->trace;
    n = TraceListNext(n);
  } while (rc == ERR_OK && crossed == nullptr && n != *list);
  // Pieces are tested against every region: the boxes are worked out once.
  NestPointRing_t regionIndex;
  if (rc == ERR_OK) NestPointIndexBuild(regions, &regionIndex);
  // A point on a region's boundary counts as inside, while a failing test counts as outside, so a
  // doubtful piece of the avoid trace is not added.
  auto insideRegions = [&](const Vec3_t& p) {
    int32_t state = TRACE_NEST_OUTSIDE;
    if (regions == nullptr || NestPointIndexClassify(&regionIndex, &p, &state) != ERR_OK) return false;
    return state != TRACE_NEST_OUTSIDE;
  };
  if (rc == ERR_OK && crossed != nullptr) {
    // The pieces of the avoid trace become edges of the result and must lie at its height to be
    // chained. This changes the caller's avoid trace for good. It has to happen before the split,
    // because crossed points into the list about to be cut.
    TraceSetHeight(TraceFirstVertex(crossed)->z, avoid->trace);
    TraceListNode_t* pieces = nullptr;
    rc = CopyAlone(avoid->trace, &pieces);
    // Both sides are cut at their crossings. For a region from (0,0) to (10,10) and an avoid
    // square from (5,5) to (15,15), the avoid edges from (5,10) over (5,5) to (10,5) are kept, the
    // region loses its corner at (10,10), and chaining gives an L of area 75.
    if (rc == ERR_OK) rc = TraceListSplitByList(list, &pieces);
    if (rc == ERR_OK) {
      KeepByMidpoint(insideRegions, &pieces);
      const AvoidTest outside(avoid->trace);
      KeepByMidpoint([&](const Vec3_t& p) { return outside.Outside(p); }, list);
      if (pieces != nullptr) BsListAppendListTyped(pieces, list);
      // The nodes now belong to the list; without the reset the free below would destroy them.
      pieces = nullptr;
      if (*list != nullptr) rc = TraceListChain(kAvoidChainGap, list);
    }
    TraceFreeList(&pieces);
  } else if (rc == ERR_OK) {
    Vec3_t mid{};
    // With no crossing, the avoid trace lies wholly on one side of each boundary, so a single
    // point of it decides.
    rc = Midpoint(avoid->trace, &mid);
    if (rc == ERR_OK && insideRegions(mid)) {
      // The avoid trace lies within the material and is added whole, as a further loop beside the
      // existing ones.
      rc = CopyAlone(avoid->trace, list);
    } else if (rc == ERR_OK) {
      // Inside or on the avoid trace: freed.
      const AvoidTest outside(avoid->trace);
      KeepByMidpoint([&](const Vec3_t& p) { return outside.Outside(p); }, list);
    }
  }
  // Reached on success and failure alike, as nothing above returns once the nest exists.
  TraceNestFree(&regions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TAvoidTrimTraces(int32_t closedMode, double tolerance, const TraceListNode_t* avoidList,
                           TraceListNode_t** list, int32_t offsetFlag, double offsetDistance) {
  if (avoidList == nullptr || list == nullptr || *list == nullptr) return ERR_OK;
  TraceListOwner made, avoids, closed, open;
  // Open curves are accepted here so that one far from closed does not fail
  // the whole trim: the nearly-closed test below sorts them out.
  ErrorKind rc =
      TraceListMakeRegions(TRACE_REGIONS_KEEP_HEIGHTS | TRACE_REGIONS_ACCEPT_OPEN, tolerance, avoidList, &made.list);
  // Only the avoid curves that count as nearly closed stay.
  if (rc == ERR_OK && made.list != nullptr) rc = TraceListCloseNearlyClosed(tolerance, &made.list, &avoids.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Still before the caller's list is taken over, so it stays untouched when no avoid curve is
  // closed enough.
  if (avoids.list == nullptr) return ERR_OK;
  // From here the local owners hold the caller's traces. An early return before they are handed
  // back at the end would free them, so errors only set rc and skip the remaining steps.
  open.list = *list;
  *list = nullptr;
  rc = TraceListCloseNearlyClosed(tolerance, &open.list, &closed.list);
  // Holds nodes, not traces, so the entries stay valid when a node's trace is replaced by its
  // grown one. The nodes remain owned by avoids.
  std::vector<TraceListNode_t*> regions;
  if (rc == ERR_OK) {
    TraceListNode_t* a = avoids.list;
    do {
      regions.push_back(a);
      a = TraceListNext(a);
    } while (a != avoids.list);
  }
  for (size_t i = 0; rc == ERR_OK && i < regions.size() && open.list != nullptr; ++i)
    rc = TAvoidTrimOpen(regions[i], &open.list);
  // Growing comes after the open traces are trimmed: those are cut at the avoid curves as given,
  // and only the closed ones at the enlarged outlines.
  if (rc == ERR_OK && closed.list != nullptr && offsetFlag != 0) {
    for (TraceListNode_t* a : regions) {
      Trace_t* grown = nullptr;
      rc = TraceOffsetAsCwFirst(offsetDistance, tolerance, nullptr, a->trace, &grown);
      if (rc != ERR_OK) break;
      // When the offset yields nothing, the avoid curve stays in use at its given size.
      if (grown != nullptr) {
        RingDestroy(&a->trace);
        a->trace = grown;
      }
    }
  }
  for (size_t i = 0; rc == ERR_OK && i < regions.size() && closed.list != nullptr; ++i)
    rc = closedMode != 0 ? TAvoidSubtractRegion(regions[i], &closed.list) : TAvoidTrimOpen(regions[i], &closed.list);
  // Whatever happened, the caller's list takes what is left.
  if (closed.list != nullptr) BsListAppendListTyped(closed.list, list);
  // Closed traces come back before the open ones, whatever their order in the caller's list was.
  // After an error the list may be only partly trimmed.
  if (open.list != nullptr) BsListAppendListTyped(open.list, list);
  // The owners must let go, or their destructors would free nodes the caller now holds.
  closed.list = nullptr;
  open.list = nullptr;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

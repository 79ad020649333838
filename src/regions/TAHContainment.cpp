// Containment clipping of pass loops, passes and level contours against
// region sets and region nodes.
#include "regions/TAHContainment.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "base/bslist.h"
#include "position/PathProject.h"
#include "regions/TAH.h"
#include "regions/internal/NestPointIndex.h"
#include "trace/traceCrossings.h"
#include "trace/traceGraphChain.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/TAHContainment";

// Pieces whose ends meet this close are chained.
constexpr double kChainTolerance = 1e-6;
// TraceGraphChain mode: left-most continuation at branches.
constexpr int32_t kChainLeftMost = 1;
// Vertex flags of pass (or level) pieces and of region pieces.
constexpr int32_t kPassPieceFlag = TRACE_VF_KIND1;
constexpr int32_t kRegionPieceFlag = TRACE_VF_KIND2;

// Where a piece is tested: the point at half its length.
ErrorKind PieceMidPoint(const Trace_t* trace, Vec3_t* mid) {
  Vec3_t tangent{};
  *mid = Vec3_t{0.0, 0.0, 0.0};
  const ErrorKind rc = TraceEndTangent(2, trace, mid, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The region a piece is tested against: a whole set, or one node with the
// given holes.
struct RegionTest {
  const TraceNestNode_t* set = nullptr;
  const TraceNestNode_t* node = nullptr;
  NestPointRing_t* setIndex = nullptr;  // the set's boxes, when worked out

  ErrorKind Contains(const Trace_t* trace, bool* keep) const {
    *keep = false;
    if (trace == nullptr || trace->nodes == nullptr) return ERR_OK;
    Vec3_t mid{};
    ErrorKind rc = PieceMidPoint(trace, &mid);
    int32_t state = TRACE_NEST_OUTSIDE;
    if (rc == ERR_OK && node != nullptr) rc = TraceNestPointInNode(&mid, node, node->children, &state);
    if (rc == ERR_OK && node == nullptr && setIndex != nullptr) rc = NestPointIndexClassify(setIndex, &mid, &state);
    if (rc == ERR_OK && node == nullptr && setIndex == nullptr && set != nullptr) {
      rc = TraceNestClassifyPoint(&mid, set, &state);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *keep = state != TRACE_NEST_OUTSIDE;
    return ERR_OK;
  }
};

// Frees the traces (with their nodes) that the test does not keep; the
// others keep their order.
ErrorKind KeepContained(const RegionTest& test, TraceListNode_t** list) {
  const int count = *list == nullptr ? 0 : BsListCount(*list);
  for (int i = 0; i < count; ++i) {
    TraceListNode_t* node = nullptr;
    BsListPopFirstTyped(list, &node);
    bool keep = false;
    const ErrorKind rc = test.Contains(node->trace, &keep);
    if (rc != ERR_OK || keep) BsListAppendTyped(node, list);
    else TraceFreeList(&node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

void SetListFlags(int32_t flags, TraceListNode_t* list) {
  if (list == nullptr) return;
  TraceListNode_t* n = list;
  do {
    TraceSetVertexFlags(flags, n->trace);
    n = TraceListNext(n);
  } while (n != list);
}

// 1 when every vertex carries the flag.
bool AllVerticesFlagged(int32_t flag, const Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return true;
  const RingNode_t* n = trace->nodes;
  do {
    if ((TraceNodeVertex(n)->flags & flag) == 0) return false;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return true;
}

// A nest over copies of the list's traces: the copies are owned by *copies.
ErrorKind BuildCopyNest(const TraceListNode_t* list, TraceListNode_t** copies, TraceNestNode_t** nest) {
  ErrorKind rc = TraceListCopy(list, copies);
  if (rc == ERR_OK && *copies != nullptr) rc = TraceNestFromList(*copies, nest);
  if (rc == ERR_OK && *nest != nullptr) rc = TraceNestBuild(nest);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The common core of the boolean AND: the list's traces and the region
// copies cut against each other, region pieces kept inside the list's own
// regions, list pieces kept by the region test, the kept region pieces
// appended and everything chained. The copies are consumed.
ErrorKind IntersectWithCopies(const RegionTest& regionTest, TraceListNode_t** copies, TraceListNode_t** list) {
  TraceListNode_t* ownCopies = nullptr;
  TraceNestNode_t* own = nullptr;
  ErrorKind rc = BuildCopyNest(*list, &ownCopies, &own);
  if (rc == ERR_OK) rc = TraceListSplitByList(list, copies);
  // Every region piece is tested against all of the list's own loops: their
  // boxes are worked out once.
  NestPointRing_t ownIndex;
  NestPointIndexBuild(own, &ownIndex);
  RegionTest ownTest;
  ownTest.set = own;
  ownTest.setIndex = &ownIndex;
  if (rc == ERR_OK) rc = KeepContained(ownTest, copies);
  if (rc == ERR_OK) rc = KeepContained(regionTest, list);
  TraceNestFree(&own);
  TraceFreeList(&ownCopies);
  if (rc == ERR_OK && *copies != nullptr) {
    BsListAppendListTyped(*copies, list);
    *copies = nullptr;
  }
  if (rc == ERR_OK && *list != nullptr) rc = TraceGraphChain(kChainTolerance, kChainLeftMost, list);
  // A loop that closed within the chaining tolerance is a boundary loop,
  // closed exactly: a loop whose last segment is a hair long loses that
  // segment's end as a repeat of its start, and ends where it began but for
  // the last digits, which the callers' closed-trace tests take for open.
  if (rc == ERR_OK && *list != nullptr) TraceListCloseGapsXY(kChainTolerance, *list);
  TraceFreeList(copies);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TahContainmentClip(TraceNestNode_t* regions, TraceListNode_t** loops) {
  if (regions == nullptr || loops == nullptr || *loops == nullptr) return ERR_OK;
  TraceListNode_t* copies = nullptr;
  ErrorKind rc = TraceNestCopyToList(regions, &copies);
  NestPointRing_t index;
  NestPointIndexBuild(regions, &index);
  RegionTest test;
  test.set = regions;
  test.setIndex = &index;
  if (rc == ERR_OK) rc = IntersectWithCopies(test, &copies, loops);
  TraceFreeList(&copies);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahContainmentKeepInside(const void* unused, TraceNestNode_t* regions, TraceListNode_t** list) {
  (void)unused;
  if (regions == nullptr || list == nullptr || *list == nullptr) return ERR_OK;
  RegionTest test;
  test.set = regions;
  const ErrorKind rc = KeepContained(test, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahContainmentKeepInsideNode(double z, TraceNestNode_t* node, TraceListNode_t** passes) {
  if (node == nullptr || passes == nullptr || *passes == nullptr) return ERR_OK;
  TraceListNode_t* copies = nullptr;
  ErrorKind rc = TraceNestCopyRegionTraces(node, &copies);
  if (rc == ERR_OK && copies != nullptr) rc = TraceListSetZ(z, copies);
  // Only the passes are cut; their pieces refer to nothing of the copies,
  // which are freed below.
  if (rc == ERR_OK && copies != nullptr) rc = TraceListSplitByListTagged(copies, passes);
  RegionTest test;
  test.node = node;
  if (rc == ERR_OK) rc = KeepContained(test, passes);
  TraceFreeList(&copies);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahContainmentClipToNode(double z, TraceNestNode_t* node, TraceListNode_t** passes) {
  if (node == nullptr || passes == nullptr || *passes == nullptr) return ERR_OK;
  ErrorKind rc = TahOrientBySource(1, *passes);
  if (rc == ERR_OK) rc = TraceNestNodeOrient(node);
  TraceListNode_t* copies = nullptr;
  if (rc == ERR_OK) rc = TraceNestCopyRegionTraces(node, &copies);
  if (rc == ERR_OK && copies != nullptr) rc = TraceListSplitByList(passes, &copies);
  RegionTest test;
  test.node = node;
  if (rc == ERR_OK) rc = KeepContained(test, passes);
  if (rc == ERR_OK && *passes != nullptr) {
    SetListFlags(kPassPieceFlag, *passes);
    SetListFlags(kRegionPieceFlag, copies);
    if (copies != nullptr) BsListAppendListTyped(copies, passes);
    copies = nullptr;
    rc = TraceGraphChain(kChainTolerance, kChainLeftMost, passes);
    // Chains of boundary pieces alone cut nothing: freed.
    const int count = rc == ERR_OK && *passes != nullptr ? BsListCount(*passes) : 0;
    for (int i = 0; i < count; ++i) {
      TraceListNode_t* n = nullptr;
      BsListPopFirstTyped(passes, &n);
      if (AllVerticesFlagged(kRegionPieceFlag, n->trace)) {
        TraceFreeList(&n);
        continue;
      }
      TraceSetZ(z, n->trace);
      BsListAppendTyped(n, passes);
    }
  }
  TraceFreeList(&copies);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahContainmentIntersectLevel(int32_t flag, TraceNestNode_t* regions, TahLevel_t* level) {
  if (regions == nullptr || level == nullptr) return ERR_OK;
  TraceListNode_t* copies = nullptr;
  ErrorKind rc = flag != 0 ? TraceNestCopyRegionTraces(regions, &copies) : TraceNestCopyToList(regions, &copies);
  if (rc == ERR_OK && copies != nullptr) {
    rc = TraceListSetZ(level->z, copies);
    SetListFlags(kPassPieceFlag, copies);
  }
  if (rc != ERR_OK) {
    TraceFreeList(&copies);
    return ErrorFail(rc, kSrc);
  }
  // The level's region tree borrows the traces about to be replaced.
  TraceNestFree(&level->regions);
  if (level->traces == nullptr) {
    level->traces = copies;
    return ERR_OK;
  }
  if (copies == nullptr) return ERR_OK;
  RegionTest test;
  if (flag != 0) test.node = regions;
  else test.set = regions;
  rc = IntersectWithCopies(test, &copies, &level->traces);
  TraceFreeList(&copies);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahContainmentIntersectLevels(TraceNestNode_t* regions, TahLevel_t* levels) {
  if (regions == nullptr || levels == nullptr) return ERR_OK;
  TahLevel_t* level = levels;
  do {
    if (level->traces != nullptr) {
      const ErrorKind rc = TahContainmentIntersectLevel(0, regions, level);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    level = TahLevelNext(level);
  } while (level != levels);
  return ERR_OK;
}

ErrorKind TahContainmentClipToRegions(TraceListNode_t** regionList, TraceListNode_t** passes) {
  if (regionList == nullptr || *regionList == nullptr || passes == nullptr || *passes == nullptr) return ERR_OK;
  TraceNestNode_t* nest = nullptr;
  TraceListNode_t* work = nullptr;
  ErrorKind rc = TraceNestFromList(*regionList, &nest);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest);
  // From here on the nest refers to the copies in the work list only.
  if (rc == ERR_OK) rc = TahNestCopyTraces(nest, &work);
  // The passes are cut by the copies; the caller's list keeps its traces.
  if (rc == ERR_OK && work != nullptr) rc = TraceListSplitByListTagged(work, passes);
  RegionTest test;
  test.set = nest;
  if (rc == ERR_OK) rc = KeepContained(test, passes);
  TraceNestFree(&nest);
  TraceFreeList(&work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahNestCopyTraces(TraceNestNode_t* nest, TraceListNode_t** list) {
  if (nest == nullptr) return ERR_OK;
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Pre-order with a stack of its own: nests can be deep.
  std::vector<TraceNestNode_t*> stack;
  std::vector<TraceNestNode_t*> ring;
  auto pushRing = [&](TraceNestNode_t* first) {
    if (first == nullptr) return;
    ring.clear();
    TraceNestNode_t* n = first;
    do {
      ring.push_back(n);
      n = TraceNestNext(n);
    } while (n != first);
    stack.insert(stack.end(), ring.rbegin(), ring.rend());
  };
  pushRing(nest);
  while (!stack.empty()) {
    TraceNestNode_t* n = stack.back();
    stack.pop_back();
    pushRing(n->children);
    if (n->boundary == nullptr) continue;
    Trace_t* copy = nullptr;
    ErrorKind rc = TraceCopy(n->boundary, &copy);
    if (rc == ERR_OK) rc = TraceListAppend(copy, list);
    if (rc != ERR_OK) {
      RingDestroy(&copy);
      return ErrorFail(rc, kSrc);
    }
    n->boundary = copy;
  }
  return ERR_OK;
}

// ---- Level contours closed along a region, and projected tests ------------------------

namespace {

// Vertex flags of region pieces of TahContainmentCloseAlongNode.
constexpr int32_t kBoundaryPieceFlag = TRACE_VF_MARK;
// Gaps up to this (XY) between chained pieces are closed.
constexpr double kCloseGap = 0.001;
// A run of a raised pass may rise this far above the level.
constexpr double kRaisedSlack = 1e-6;
// Trims of raised-pass runs: this many times the larger tolerance.
constexpr double kRunTrimTolShare = 10.0;

struct ProjectorWork {
  Ring_t* positions = nullptr;
  ProjPolyline_t* projector = nullptr;
  ~ProjectorWork() {
    ProjPolylineFree(&projector);
    RingDestroy(&positions);
  }
  ErrorKind Create(ProjSetup_t* setup) {
    ErrorKind rc = RingCreateReserved(sizeof(TposResult_t), kPathProjectReserve, &positions);
    if (rc == ERR_OK) rc = ProjPolylineCreate(setup, nullptr, nullptr, positions, TahContainmentCollectPosition,
                                              &projector);
    return rc;
  }
};

// The highest vertex of a trace.
double Highest(const Trace_t* t) {
  double top = -DBL_MAX;
  const RingNode_t* first = RingFirstNode(t);
  for (const RingNode_t* n = first; n != nullptr;) {
    top = std::max(top, TraceNodeVertex(n)->z);
    n = RingNodeNext(n) == first ? nullptr : RingNodeNext(n);
  }
  return top;
}

// Whether a pass rises above the level along one of its boundary runs.
ErrorKind PassRaised(CProgressMonitor* monitor, double z, double trim, ProjectorWork* w, const Trace_t* pass,
                     bool* raised) {
  *raised = false;
  TraceListNode_t* runs = nullptr;
  ErrorKind rc = TahSplitRunsByFlags(kBoundaryPieceFlag, pass, &runs);
  for (TraceListNode_t* r = runs; r != nullptr && rc == ERR_OK && !*raised;) {
    bool test = r->trace != nullptr && RingCount(r->trace) >= 2;
    if (test && TraceIsClosedXY(r->trace) == 0) {
      int32_t trimmed = 0;
      rc = TraceTrimByLength(2, trim, &r->trace, &trimmed);
      test = rc == ERR_OK && trimmed != 0;
    }
    if (test && rc == ERR_OK) {
      Trace_t* projected = nullptr;
      rc = PathProjectTrace(monitor, r->trace, w->projector, w->positions, &projected);
      if (rc == ERR_OK && projected != nullptr && RingCount(projected) > 0 && Highest(projected) > z + kRaisedSlack) {
        *raised = true;
      }
      RingDestroy(&projected);
    }
    r = TraceListNext(r);
    if (r == runs) break;
  }
  TraceFreeList(&runs);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

ErrorKind TahContainmentCloseAlongNode(double z, TraceNestNode_t* node, ProjContext_t* context, Array_t* positions,
                                       TraceListNode_t** passes) {
  if (node == nullptr || passes == nullptr || *passes == nullptr) return ERR_OK;
  TraceListNode_t* copies = nullptr;
  ErrorKind rc = TraceNestCopyRegionTraces(node, &copies);
  if (rc == ERR_OK && copies != nullptr) {
    rc = TraceListSetZ(z, copies);
    SetListFlags(kBoundaryPieceFlag, copies);
  }
  if (rc == ERR_OK && copies != nullptr) rc = TraceListSplitByList(passes, &copies);
  RegionTest test;
  test.set = node;
  if (rc == ERR_OK) rc = KeepContained(test, passes);
  if (rc == ERR_OK && copies != nullptr) {
    BsListAppendListTyped(copies, passes);
    copies = nullptr;
  }
  if (rc == ERR_OK && *passes != nullptr) rc = TraceGraphChain(kChainTolerance, kChainLeftMost, passes);
  if (rc == ERR_OK && *passes != nullptr) {
    TraceListCloseGapsXY(kCloseGap, *passes);
    rc = TraceListKeepClosed(passes);
  }
  // Loops of boundary pieces alone stay only where the tool stands on
  // material at the level beside their start.
  const int count = rc == ERR_OK && *passes != nullptr ? BsListCount(*passes) : 0;
  for (int i = 0; i < count; ++i) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(passes, &n);
    bool keep = !AllVerticesFlagged(kBoundaryPieceFlag, n->trace);
    if (!keep) {
      int32_t wall = 0;
      TahContainmentWallAtStart(z, n->trace, context, positions, &wall);
      keep = wall != 0;
    }
    if (keep) BsListAppendTyped(n, passes);
    else TraceFreeList(&n);
  }
  TraceFreeList(&copies);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void TahContainmentWallAtStart(double z, const Trace_t* trace, ProjContext_t* context, Array_t* positions,
                               int32_t* out) {
  if (out == nullptr) return;
  *out = 0;
  if (trace == nullptr || RingCount(trace) < 2 || context == nullptr || context->setup == nullptr ||
      positions == nullptr) {
    return;
  }
  Vec3_t s{}, t{};
  if (TraceEndTangent(0, trace, &s, &t) != ERR_OK) return;
  const double len = std::hypot(t.x, t.y);
  if (!(len > 0)) return;
  const double d = (context->setup->insideTol + context->setup->outsideTol) / 2;
  Vec3_t from = s, to{s.x - t.y / len * d, s.y + t.x / len * d, s.z};
  if (ArrayClear(positions) != ERR_OK) return;
  if (ProjContextSetSegment(&from, &to, context) != ERR_OK || ProjContextProject(context) != ERR_OK) return;
  if (ArrayCount(positions) == 0) return;
  const TposResult_t* first = static_cast<const TposResult_t*>(ArrayAt(positions, 0));
  *out = TposIsValid(first) != 0 && first->contactPoint.z >= z ? 1 : 0;
}

ErrorKind TahContainmentDropRaisedPasses(CProgressMonitor* monitor, double z, ProjSetup_t* setup,
                                         TraceListNode_t** passes) {
  if (passes == nullptr || *passes == nullptr) return ERR_OK;
  if (setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double trim = kRunTrimTolShare * std::max(std::fabs(setup->insideTol), std::fabs(setup->outsideTol));
  if (setup->stock > 0) trim += setup->stock;
  ProjectorWork w;
  ErrorKind rc = w.Create(setup);
  const int count = rc == ERR_OK ? BsListCount(*passes) : 0;
  for (int i = 0; i < count && rc == ERR_OK; ++i) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(passes, &n);
    bool raised = false;
    if (n->trace != nullptr) rc = PassRaised(monitor, z, trim, &w, n->trace, &raised);
    if (rc == ERR_OK && raised) TraceFreeList(&n);
    else BsListAppendTyped(n, passes);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahContainmentKeepProjected(CProgressMonitor* monitor, ProjSetup_t* setup, TraceListNode_t** passes) {
  if (passes == nullptr || *passes == nullptr) return ERR_OK;
  if (setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ProjectorWork w;
  ErrorKind rc = w.Create(setup);
  const int count = rc == ERR_OK ? BsListCount(*passes) : 0;
  for (int i = 0; i < count && rc == ERR_OK; ++i) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(passes, &n);
    bool reached = false;
    if (n->trace != nullptr && RingCount(n->trace) > 0) {
      Trace_t* projected = nullptr;
      rc = PathProjectTrace(monitor, n->trace, w.projector, w.positions, &projected);
      RingDestroy(&projected);
      const RingNode_t* first = RingFirstNode(w.positions);
      for (const RingNode_t* p = first; rc == ERR_OK && p != nullptr && !reached;) {
        reached = TposIsValid(static_cast<const TposResult_t*>(p->payload)) != 0;
        p = RingNodeNext(p) == first ? nullptr : RingNodeNext(p);
      }
    }
    if (rc != ERR_OK || reached) BsListAppendTyped(n, passes);
    else TraceFreeList(&n);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahContainmentCollectPosition(void* ring, TposResult_t* position) {
  if (ring == nullptr || position == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RingAdd(static_cast<Ring_t*>(ring), position);
  return rc == ERR_OK ? ERR_OK : ErrorFail(ERR_NO_MEMORY, kSrc);
}

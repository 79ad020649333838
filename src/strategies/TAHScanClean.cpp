// Clean-up of raw level contours.
#include "strategies/TAHScanClean.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/box.h"
#include "base/bslist.h"
#include "base/cvX.h"
#include "base/ring.h"
#include "base/tol.h"
#include "base/vec.h"
#include "spatial/BoxIndex.h"
#include "strategies/internal/CleanSeams.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceSelfCross.h"
#include "trace/tracenest.h"

namespace {

// Cleans trace lists by moving nodes out of the caller's list, deciding on each, and writing back
// a relinked list. Self-crossings are found by segment intersection, region areas and stock
// against part through nests, and material above or beside a contour by projecting the tool. Box
// indexes only narrow the candidates; an exact distance or intersection test decides. Nests borrow
// the traces they point to, so a nest is freed before them, and stock and part are compared
// through nests over copies because the lists themselves get cut. Loops that pop nodes put them
// back into the caller's list when they stop on an error.
const char kSrc[] = "src/TAHScanClean";

// Segment boxes this close overlap.
constexpr double kBoxSlack = 1e-14;
// Consecutive segments boxed together in the self-crossing index.
constexpr int kSegmentsPerRun = 16;
// Ends of pieces this close chain.
constexpr double kChainTol = 1e-6;
// The covered-trace probe runs this many mean tolerances.
constexpr double kCoverProbeTols = 10.0;
// Heights, distances and cosines this close are the same.
constexpr double kSame = 1e-6;
// The lowest height a wall probe starts from.
constexpr double kNoHeight = -3.4e38;

// Lets a unique_ptr own a whole list: the by-value parameter is a local variable whose address
// serves as the handle TraceFreeList takes.
struct ListFree {
  void operator()(TraceListNode_t* l) const { TraceFreeList(&l); }
};

// Entry i is the position of the i-th ring node. The wall marking relies on this when it steps the
// index and the node together.
std::vector<Vec3_t> Points(const Trace_t* t) {
  std::vector<Vec3_t> out;
  if (t == nullptr || t->nodes == nullptr) return out;
  out.reserve(static_cast<size_t>(RingCount(t)));
  const RingNode_t* n = t->nodes;
  do {
    out.push_back(TraceVertexPos(TraceNodeVertex(n)));
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

// The index is the first segment of a run in the self-crossing search and the position in the node
// vector when gaps are closed.
struct BoxedPiece {
  int index;
  Box_t box;
};

struct PointXY {
  double x, y;
};

// The z range stays zero, so these boxes suit only comparisons in XY.
Box_t SegmentBoxXY(const PointXY& a, const PointXY& b) {
  Box_t box{};
  box.min[0] = std::min(a.x, b.x);
  box.max[0] = std::max(a.x, b.x);
  box.min[1] = std::min(a.y, b.y);
  box.max[1] = std::max(a.y, b.y);
  return box;
}

void GrowBoxXY(const PointXY& q, Box_t* box) {
  box->min[0] = std::min(box->min[0], q.x);
  box->max[0] = std::max(box->max[0], q.x);
  box->min[1] = std::min(box->min[1], q.y);
  box->max[1] = std::max(box->max[1], q.y);
}

// An open trace, a null one or a failed area computation counts as zero rather than as an error.
double AreaOf(const Trace_t* t) {
  double a = 0.0;
  if (t == nullptr || TraceIsClosedXY(t) == 0 || TraceArea(t, &a) != ERR_OK) return 0.0;
  return a;
}

// The list's nodes in order.
std::vector<TraceListNode_t*> ListNodes(TraceListNode_t* list) {
  std::vector<TraceListNode_t*> out;
  if (list == nullptr) return out;
  TraceListNode_t* n = list;
  do {
    out.push_back(n);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

}  // namespace

// Reduces the trace to distinct XY points, boxes them in runs, then tests segment pairs only
// within one run or between runs whose boxes come close. It returns at the first meeting found.
ErrorKind TahScanTraceSelfCrosses(const Trace_t* trace, int32_t* crosses) {
  if (crosses == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *crosses = 0;
  // Repeated vertices make segments of no length, whose neighbours would
  // count as segments apart meeting at the repeat: they are passed over.
  // Only x and y are kept, in one walk over the ring.
  std::vector<PointXY> p;
  if (trace != nullptr && trace->nodes != nullptr) {
    const RingNode_t* n = trace->nodes;
    do {
      const Vec3_t q = TraceVertexPos(TraceNodeVertex(n));
      // The distance is measured to the last point kept, not the last one visited, so a chain of
      // tiny steps still yields a point once it adds up to more than kTraceSamePoint. The 1.0 only
      // avoids reading back() of an empty vector.
      const double dx = p.empty() ? 1.0 : q.x - p.back().x, dy = p.empty() ? 1.0 : q.y - p.back().y;
      if (p.empty() || dx * dx + dy * dy > kTraceSamePoint * kTraceSamePoint) p.push_back({q.x, q.y});
      n = RingNodeNext(n);
    } while (n != trace->nodes);
  }
  // Segment i runs from p[i] to p[i + 1]. No segment is made from the last point back to the
  // first, and an empty vector gives -1, which the next test catches.
  const int segments = static_cast<int>(p.size()) - 1;
  // The closest segment that is no neighbour of i is i + 2, so fewer than three segments cannot
  // hold a pair to test.
  if (segments < 3) return ERR_OK;
  const bool closed = TraceIsClosedXY(trace) != 0;
  // The index holds runs of consecutive segments, each boxed as a whole:
  // every pair of segments whose boxes overlap lies in two runs whose boxes
  // overlap, and a smooth contour's runs meet only their neighbours.
  std::vector<BoxedPiece> runs;
  runs.reserve(static_cast<size_t>(segments / kSegmentsPerRun + 1));
  // Runs do not share segments: 40 segments give runs starting at 0, 16 and 32, the last holding
  // only 8.
  for (int first = 0; first < segments; first += kSegmentsPerRun) {
    Box_t box = SegmentBoxXY(p[first], p[first + 1]);
    // The box starts with both ends of the first segment, so each further segment i adds just its
    // far end p[i + 1].
    for (int i = first + 1; i < std::min(segments, first + kSegmentsPerRun); ++i) GrowBoxXY(p[i + 1], &box);
    runs.push_back({first, box});
  }
  const BoxSweepIndex<BoxedPiece> index(std::move(runs), kBoxSlack, BoxSweepIndex<BoxedPiece>::kXY);
  // Whether segments i and j, not neighbours, meet.
  auto meet = [&](int i, int j, const Box_t& boxI) {
    // Needs i below j. Neighbours share an end and would always meet there; on a closed trace that
    // also holds for the first and last segments.
    if (j < i + 2 || (closed && i == 0 && j == segments - 1)) return false;
    if (BoxesApartXY(boxI, SegmentBoxXY(p[j], p[j + 1]), kBoxSlack)) return false;
    Vec3_t a0{p[i].x, p[i].y, 0}, a1{p[i + 1].x, p[i + 1].y, 0};
    Vec3_t b0{p[j].x, p[j].y, 0}, b1{p[j + 1].x, p[j + 1].y, 0};
    Vec3_t x{}, x2{};
    double t = 0, u = 0, t2 = 0, u2 = 0;
    int32_t state = CVX_NONE;
    // Only CVX_MEET counts as a crossing; an error or another state reads as no meeting.
    return CvXLineLine(&a0, &a1, &b0, &b1, &x, &t, &u, &x2, &t2, &u2, &state) == ERR_OK && state == CVX_MEET;
  };
  std::vector<int> near;
  for (int r = 0; r < index.Count(); ++r) {
    const Box_t& boxA = index.At(r).box;
    index.Near(boxA, &near);
    // The run's first segment is read from its entry, not computed from r, so the search does not
    // depend on the order in which the index keeps the runs.
    const int firstA = index.At(r).index, endA = std::min(segments, firstA + kSegmentsPerRun);
    for (int k : near) {
      const int firstB = index.At(k).index;
      if (firstB < firstA) continue;  // the pair of runs is met from the other side
      const int endB = std::min(segments, firstB + kSegmentsPerRun);
      // A run paired with itself: i and j come from the same 16 segments, and j starts at i + 2 to
      // pass over the neighbour.
      if (firstB == firstA) {
        for (int i = firstA; i < endA; ++i) {
          const Box_t boxI = SegmentBoxXY(p[i], p[i + 1]);
          for (int j = i + 2; j < endA; ++j)
            if (meet(i, j, boxI)) {
              *crosses = 1;
              return ERR_OK;
            }
        }
        continue;
      }
      // Two segments whose boxes overlap each lie near the common part of
      // the two runs' boxes: only those are paired (twice the slack, so
      // that rounding never drops one).
      const Box_t& boxB = index.At(k).box;
      // When the runs' boxes are apart by no more than the slack, min can exceed max here by that
      // tiny amount; the doubled slack in the tests below absorbs it.
      Box_t common{};
      for (int a = 0; a < 2; ++a) {
        common.min[a] = std::max(boxA.min[a], boxB.min[a]);
        common.max[a] = std::min(boxA.max[a], boxB.max[a]);
      }
      // A run never holds more than kSegmentsPerRun segments, so the fixed array is large enough
      // for all of run B.
      int fromB[kSegmentsPerRun];
      int countB = 0;
      for (int j = firstB; j < endB; ++j)
        if (!BoxesApartXY(SegmentBoxXY(p[j], p[j + 1]), common, 2.0 * kBoxSlack)) fromB[countB++] = j;
      if (countB == 0) continue;
      for (int i = firstA; i < endA; ++i) {
        const Box_t boxI = SegmentBoxXY(p[i], p[i + 1]);
        if (BoxesApartXY(boxI, common, 2.0 * kBoxSlack)) continue;
        for (int c = 0; c < countB; ++c)
          if (meet(i, fromB[c], boxI)) {
            *crosses = 1;
            return ERR_OK;
          }
      }
    }
  }
  return ERR_OK;
}

// Pops each trace, splits it only when the cheaper crossing test says so, and chains the collected
// result once at the end. On an error in the loop, traces already split stay split in the returned
// list and *crossedOut may already be 1.
ErrorKind TahScanSplitSelfCrossings(double minLength, double minArea, TraceListNode_t** list, int32_t* crossedOut) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (crossedOut != nullptr) *crossedOut = 0;
  if (*list == nullptr) return ERR_OK;
  TraceListNode_t* collected = nullptr;
  ErrorKind rc = ERR_OK;
  while (*list != nullptr) {
    TraceListNode_t* node = nullptr;
    BsListPopFirstTyped(list, &node);
    int32_t crosses = 0;
    rc = TahScanTraceSelfCrosses(node->trace, &crosses);
    TraceListNode_t* pieces = nullptr;
    if (rc == ERR_OK && crosses != 0) rc = TraceSplitAtSelfCrossings(node->trace, &pieces);
    if (rc != ERR_OK) {
      // Nothing lost: what was collected goes back in front of the rest.
      BsListAppendTyped(node, &collected);
      BsListAppendListTyped(*list, &collected);
      *list = collected;
      return ErrorFail(rc, kSrc);
    }
    // Reached both when nothing crosses and when the split yields no pieces; either way the
    // original trace is kept.
    if (pieces == nullptr) {
      BsListAppendTyped(node, &collected);
      continue;
    }
    if (crossedOut != nullptr) *crossedOut = 1;
    TraceFreeList(&node);
    BsListAppendListTyped(pieces, &collected);
  }
  rc = TraceGraphChain(kChainTol, 1, &collected);
  // The list is a ring, so a node whose next is itself is alone. A single remaining trace is kept
  // however small it is.
  if (rc == ERR_OK && collected != nullptr && collected->next != collected)
    rc = TraceListDropSmall(minLength, minArea, &collected);
  *list = collected;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// Does not free a partly built nest on failure; the caller frees whatever *nest holds.
ErrorKind MakeLevelNest(void*, TraceListNode_t* list, TraceNestNode_t** nest) {
  ErrorKind rc = TraceNestFromList(list, nest);
  if (rc == ERR_OK) rc = TraceNestBuild(nest);
  if (rc == ERR_OK) rc = TraceNestSplitLevels(nest);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Start and end need different calls because a vertex added before the start must become the
// ring's first node.
ErrorKind AddEnd(void*, Trace_t* trace, int32_t atEnd, const TraceVertex_t* vertex) {
  const ErrorKind rc = atEnd == 0 ? RingAddFirst(trace, vertex) : TraceAddVertex(trace, vertex);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

ErrorKind TahScanDropThinRegions(double minNetArea, TraceListNode_t** list) {
  const ErrorKind rc = TahScanDropThinRegionsWith(MakeLevelNest, nullptr, minNetArea, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Sums areas over a nest from the given maker. The maker must return a nest whose boundaries are
// the list's own trace pointers, with each outer boundary on the top ring and its holes as direct
// children: traces found nowhere in those two levels are freed with the dropped ones.
ErrorKind TahScanDropThinRegionsWith(TahScanLevelNestMaker make, void* context, double minNetArea,
                                     TraceListNode_t** list) {
  if (list == nullptr || make == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  // The nest borrows the traces; the decision is made before the list is
  // touched, and the list is then relinked from its own nodes.
  TraceNestNode_t* nest = nullptr;
  const ErrorKind rc = make(context, *list, &nest);
  if (rc != ERR_OK) {
    TraceNestFree(&nest);
    return ErrorFail(rc, kSrc);
  }
  std::vector<const Trace_t*> kept;
  if (nest != nullptr) {
    TraceNestNode_t* n = nest;
    do {
      double net = AreaOf(n->boundary);
      std::vector<const Trace_t*> holes;
      if (TraceNestNode_t* h = n->children; h != nullptr) {
        do {
          net -= AreaOf(h->boundary);
          holes.push_back(h->boundary);
          h = TraceNestNext(h);
        } while (h != n->children);
      }
      // The comparison is strict: an outer area of 100 with holes of 60 and 35 leaves 5, which a
      // minNetArea of 5 drops together with both holes. An open trace without children has net
      // area 0 and goes whenever minNetArea is not negative.
      if (net > minNetArea) {
        kept.push_back(n->boundary);
        kept.insert(kept.end(), holes.begin(), holes.end());
      }
      n = TraceNestNext(n);
    } while (n != nest);
  }
  TraceNestFree(&nest);
  std::unordered_map<const Trace_t*, TraceListNode_t*> nodeOf;
  // Maps each trace back to its list node so that the kept nodes can be moved instead of copied.
  for (TraceListNode_t* n : ListNodes(*list)) nodeOf[n->trace] = n;
  TraceListNode_t* result = nullptr;
  for (const Trace_t* t : kept) {
    TraceListNode_t* n = nodeOf[t];
    BsListRemoveTyped(n, list);
    BsListAppendTyped(n, &result);
  }
  // The kept nodes have been moved to the result, so what remains here is exactly the rejected
  // traces.
  TraceFreeList(list);
  *list = result;
  return ERR_OK;
}

namespace {

// A nest over copies of the list's traces, with the list of the copies.
struct CopyNest {
  TraceListNode_t* copies = nullptr;
  TraceNestNode_t* nest = nullptr;
  // The nest points into the copies, so it has to go first.
  ~CopyNest() {
    TraceNestFree(&nest);
    TraceFreeList(&copies);
  }
  ErrorKind Build(const TraceListNode_t* list) {
    // Copies keep the nest whole while the caller's list is cut into pieces afterwards.
    ErrorKind rc = TraceListCopy(list, &copies);
    if (rc == ERR_OK && copies != nullptr) rc = TraceNestFromList(copies, &nest);
    if (rc == ERR_OK) rc = TraceNestBuild(&nest);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
};

// Keeps the pieces whose half-length point the nest classifies as wanted
// (inside or on, or outside).
ErrorKind KeepByNest(const TraceNestNode_t* nest, bool keepInside, TraceListNode_t** list) {
  TraceListNode_t* kept = nullptr;
  ErrorKind rc = ERR_OK;
  while (*list != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(list, &n);
    Vec3_t mid{}, tangent{};
    int32_t state = TRACE_NEST_OUTSIDE;
    // Once the lists are cut where they cross, a piece lies on one side of the other contours, so
    // one point in its middle stands for all of it. An end would not do, since it can lie on the
    // cut itself.
    rc = TraceEndTangent(2, n->trace, &mid, &tangent);
    if (rc == ERR_OK) rc = TraceNestClassifyPoint(&mid, nest, &state);
    if (rc != ERR_OK) {
      BsListAppendTyped(n, &kept);
      break;
    }
    const bool in = state != TRACE_NEST_OUTSIDE;
    if (in == keepInside) {
      BsListAppendTyped(n, &kept);
    } else {
      TraceFreeList(&n);
    }
  }
  // After an error this puts the untested pieces back; after a full pass nothing is left to
  // append.
  BsListAppendListTyped(*list, &kept);
  *list = kept;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

// With a stock square from 0 to 10 and a part square from 5 to 15 in both axes, the stock keeps
// its outline from (5,10) round by (0,0) to (10,5), and the part keeps its corner at (5,5) between
// the same two points. Together they bound the L that is left. If either list is empty, both stay
// as they are.
ErrorKind TahScanStockMinusPart(TraceListNode_t** partList, TraceListNode_t** stockList) {
  if (partList == nullptr || stockList == nullptr || *partList == nullptr || *stockList == nullptr) return ERR_OK;
  CopyNest part, stock;
  ErrorKind rc = part.Build(*partList);
  if (rc == ERR_OK) rc = stock.Build(*stockList);
  // Both nests must exist before this call, as the traces are cut here and no longer form closed
  // boundaries.
  if (rc == ERR_OK) rc = TraceListSplitByList(partList, stockList);
  // A point on a boundary counts as inside, so where stock and part run along each other the stock
  // piece is dropped here and the part piece is kept below, leaving that stretch once.
  if (rc == ERR_OK) rc = KeepByNest(part.nest, false, stockList);
  if (rc == ERR_OK) rc = KeepByNest(stock.nest, true, partList);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahScanExtendOpenEnds(double maxGap, TraceListNode_t** list) {
  const ErrorKind rc = TahScanExtendOpenEndsWith(AddEnd, nullptr, maxGap, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Works on a copy that replaces the list only after every end has succeeded. Traces are extended
// one after another, so a later end can also reach a vertex added to an earlier trace.
ErrorKind TahScanExtendOpenEndsWith(TahScanEndAdder add, void* context, double maxGap, TraceListNode_t** list) {
  if (list == nullptr || add == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Written as a negation so that a NaN gap is turned away as well.
  if (*list == nullptr || !(maxGap > 0.0)) return ERR_OK;
  TraceListNode_t* raw = nullptr;
  ErrorKind rc = TraceListCopy(*list, &raw);
  std::unique_ptr<TraceListNode_t, ListFree> copies(raw);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const std::vector<TraceListNode_t*> nodes = ListNodes(copies.get());
  // Candidates by box: a trace whose box stays further than the gap (twice,
  // for the vertices the extension adds on the way) from an end cannot be
  // nearer than the gap.
  std::vector<BoxedPiece> boxes;
  for (size_t i = 0; i < nodes.size(); ++i) {
    Box_t b{};
    TraceBox(nodes[i]->trace, &b);
    boxes.push_back({static_cast<int>(i), b});
  }
  const BoxSweepIndex<BoxedPiece> index(boxes, 2 * maxGap, BoxSweepIndex<BoxedPiece>::kXY);
  std::vector<int> near;
  for (size_t i = 0; i < nodes.size() && rc == ERR_OK; ++i) {
    Trace_t* t = nodes[i]->trace;
    if (t == nullptr || t->nodes == nullptr || TraceIsClosedXY(t) != 0) continue;
    for (int atEnd = 0; atEnd < 2 && rc == ERR_OK; ++atEnd) {
      TraceVertex_t end{};
      // The whole vertex is loaded because the new one is a copy of this end with only its
      // position replaced.
      TraceVertexLoad(t, atEnd == 0 ? t->nodes : RingLastNode(t), &end);
      const Vec3_t p = TraceVertexPos(&end);
      Box_t pb{};
      pb.min[0] = pb.max[0] = p.x;
      pb.min[1] = pb.max[1] = p.y;
      index.Near(pb, &near);
      // Starting from maxGap with a strict comparison means that an end exactly maxGap away is not
      // extended.
      double best = maxGap;
      Vec3_t target{};
      bool found = false;
      for (int k : near) {
        // A trace is not measured against itself, so this does not join the two ends of one open
        // trace.
        if (static_cast<size_t>(k) == i || nodes[static_cast<size_t>(k)]->trace == nullptr) continue;
        Vec3_t nearest{};
        double d = kTraceFarDistance, param = 0;
        TraceVertex_t *v0 = nullptr, *v1 = nullptr;
        RingNode_t *n0 = nullptr, *n1 = nullptr;
        TraceNearestPointXY(&p, nodes[static_cast<size_t>(k)]->trace, &nearest, &d, &param, &v0, &v1, &n0, &n1);
        if (d < best) {
          best = d;
          target = nearest;
          found = true;
        }
      }
      if (!found) continue;
      TraceVertexSetPos(&end, target);
      rc = add(context, t, atEnd, &end);
    }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The copies are released from their owner before the old list is freed, so each list has
  // exactly one owner throughout.
  TraceListNode_t* old = *list;
  *list = copies.release();
  TraceFreeList(&old);
  return ERR_OK;
}

namespace {

// Tolerances of 0.01 inside and 0.03 outside give 0.02.
double MeanTolerance(const ProjSetup_t* setup) { return (setup->insideTol + setup->outsideTol) / 2; }

// Projects the tool from a to b; the first and last positions, or null.
ErrorKind Probe(ProjContext_t* context, Array_t* positions, Vec3_t a, Vec3_t b, const TposResult_t** first,
                const TposResult_t** last) {
  *first = *last = nullptr;
  ErrorKind rc = ProjContextSetSegment(&a, &b, context);
  if (rc == ERR_OK) rc = ProjContextProject(context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The positions must be the array the context writes to. Both results point into it, so they
  // have to be read before the next probe; they stay null when it is empty and are equal when it
  // holds one entry.
  const int count = ArrayCount(positions);
  if (count > 0) {
    *first = static_cast<const TposResult_t*>(ArrayAt(positions, 0));
    *last = static_cast<const TposResult_t*>(ArrayAt(positions, count - 1));
  }
  return ERR_OK;
}

struct ContextFree {
  void operator()(ProjContext_t* c) const { ProjContextFree(&c); }
};
struct ArrayFreeOwner {
  void operator()(Array_t* a) const { ArrayFree(a); }
};

bool HasKindOne(const Trace_t* t) {
  if (t == nullptr || t->nodes == nullptr) return false;
  const RingNode_t* n = t->nodes;
  do {
    if ((TraceNodeVertex(n)->flags & TRACE_VF_KIND1) != 0) return true;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return false;
}

}  // namespace

// Tests one point per trace, its start, with a short projection along the tangent. Traces dropped
// before an error stay dropped; the failing one and the rest are kept.
ErrorKind TahScanDropCoveredTraces(ProjSetup_t* setup, TraceListNode_t** list) {
  if (list == nullptr || setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Members of the function's scope are destroyed in reverse order, so the context goes before the
  // array it appends to.
  std::unique_ptr<Array_t, ArrayFreeOwner> positions;
  std::unique_ptr<ProjContext_t, ContextFree> context;
  const double reach = kCoverProbeTols * MeanTolerance(setup);
  TraceListNode_t* kept = nullptr;
  ErrorKind rc = ERR_OK;
  while (*list != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(list, &n);
    bool keep = true;
    if (!HasKindOne(n->trace) && n->trace != nullptr && n->trace->nodes != nullptr) {
      // Made at the first trace that needs a probe and reused for the rest, so a list whose traces
      // all carry the kind bit costs no projection set-up.
      if (context == nullptr) {
        Array_t* a = nullptr;
        ProjContext_t* c = nullptr;
        rc = ArrayCreate(sizeof(TposResult_t), 10, 10, &a);
        // Ownership is taken before the result is checked, so an array or context left behind by a
        // failed creation is still freed.
        positions.reset(a);
        if (rc == ERR_OK) rc = ProjContextCreate(setup, nullptr, nullptr, a, ProjSinkAppend, nullptr, &c);
        context.reset(c);
      }
      Vec3_t start{}, tangent{};
      if (rc == ERR_OK) rc = TraceEndTangent(0, n->trace, &start, &tangent);
      const TposResult_t *first = nullptr, *last = nullptr;
      if (rc == ERR_OK) {
        const double lxy = std::hypot(tangent.x, tangent.y);
        // Only the XY part of the tangent steers the probe. A start tangent without one, such as a
        // vertical one, falls back to the X direction.
        const Vec3_t d = lxy > 0 ? Vec3_t{tangent.x / lxy, tangent.y / lxy, 0} : Vec3_t{1, 0, 0};
        rc = Probe(context.get(), positions.get(), Vec3_t{start.x, start.y, 0},
                   Vec3_t{start.x + reach * d.x, start.y + reach * d.y, 0}, &first, &last);
      }
      if (rc != ERR_OK) {
        BsListAppendTyped(n, &kept);
        break;
      }
      // Without a valid first position there is no evidence of material above, so the trace stays.
      keep = TposIsValid(first) == 0 || first->toolPosition.z <= start.z + kSame;
    }
    if (keep) {
      BsListAppendTyped(n, &kept);
    } else {
      TraceFreeList(&n);
    }
  }
  BsListAppendListTyped(*list, &kept);
  *list = kept;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahScanMarkWallVertices(ProjContext_t* context, Array_t* positions, Trace_t* trace) {
  if (trace == nullptr || context == nullptr || context->setup == nullptr || positions == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Passing the mean tolerance as the reach puts the probe's ends one tolerance to each side of
  // the vertex.
  const ErrorKind rc = TahScanMarkWallVerticesWithin(MeanTolerance(context->setup), context, positions, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahScanMarkWallVerticesWithin(double reach, ProjContext_t* context, Array_t* positions, Trace_t* trace) {
  if (trace == nullptr || context == nullptr || context->setup == nullptr || positions == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace->nodes == nullptr) return ERR_OK;
  const double tol = MeanTolerance(context->setup);
  const double w = std::max(tol, reach);
  const std::vector<Vec3_t> p = Points(trace);
  const int count = static_cast<int>(p.size());
  // One height serves for the whole trace: every vertex is compared with the first vertex's z, not
  // with its own.
  const double h = p[0].z;
  const bool closed = TraceIsClosedXY(trace) != 0;
  // The unit direction from vertex i to the first vertex at least kSame
  // away, stepping by step (wrapping round a closed trace).
  auto direction = [&](int i, int step, Vec3_t* d) {
    for (int k = 1; k < count; ++k) {
      int j = i + step * k;
      if (!closed && (j < 0 || j >= count)) return false;
      // The added count makes a negative remainder positive. On a closed trace of 5 points whose
      // last repeats the first, stepping back from 0 gives 4, which is at no distance and skipped,
      // then 3, which is used.
      j = ((j % count) + count) % count;
      const Vec3_t v{p[j].x - p[i].x, p[j].y - p[i].y, p[j].z - p[i].z};
      const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      if (len >= kSame) {
        *d = Vec3_t{v.x / len, v.y / len, v.z / len};
        return true;
      }
    }
    return false;
  };
  RingNode_t* node = trace->nodes;
  for (int i = 0; i < count; ++i, node = RingNodeNext(node)) {
    Vec3_t dirs[2]{};
    const bool have[2] = {direction(i, 1, &dirs[0]), direction(i, -1, &dirs[1])};
    double top = kNoHeight;
    // With a mean tolerance of 0.01 and a trace at height 5, the tool must stand above 5.02 to
    // count as a wall.
    const double wallAbove = 2 * tol + h;
    // Each probe crosses the vertex from one side to the other: once one
    // has found the wall, the other way's probe cannot change the mark.
    for (int k = 0; k < 2 && !(top > wallAbove); ++k) {
      if (!have[k]) continue;
      if (k == 1 && have[0]) {
        const double c = dirs[0].x * dirs[1].x + dirs[0].y * dirs[1].y + dirs[0].z * dirs[1].z;
        // On a straight stretch the two directions are opposite, the cosine is -1 and the second
        // probe would cover the same line again. At a square corner it is 0 and both probes run.
        if (std::fabs(std::fabs(c) - 1.0) <= kSame) continue;
      }
      const double lxy = std::hypot(dirs[k].x, dirs[k].y);
      if (!(lxy > 0)) continue;
      // The unit normal to the left of the direction, in XY. The probe runs from w on the left to
      // w on the right, so its first and last positions stand for the two sides.
      const Vec3_t n{-dirs[k].y / lxy, dirs[k].x / lxy, 0};
      const TposResult_t *first = nullptr, *last = nullptr;
      const ErrorKind rc = Probe(context, positions, Vec3_t{p[i].x + w * n.x, p[i].y + w * n.y, 0},
                                 Vec3_t{p[i].x - w * n.x, p[i].y - w * n.y, 0}, &first, &last);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      for (const TposResult_t* r : {first, last})
        if (TposIsValid(r) != 0) top = std::max(top, r->toolPosition.z);
    }
    TraceVertex_t* v = TraceNodeVertex(node);
    // Every flag except the arc bit is replaced, so marking a trace again starts afresh. With no
    // valid position, top stays at kNoHeight and the vertex becomes free. If a later probe fails,
    // the vertices before it keep their new marks.
    v->flags = (v->flags & TRACE_VF_ARC) | (top > wallAbove ? TAH_SCAN_VERTEX_WALL : TAH_SCAN_VERTEX_FREE);
  }
  return ERR_OK;
}

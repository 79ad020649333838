// Facing passes: the pocketing path and the growing path.
#include "regions/TRACEFacing.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "regions/TAH.h"
#include "regions/TAHOffset.h"
#include "regions/TRACEPocketing.h"
#include "regions/TRACERound.h"
#include "regions/TRACEUncut.h"
#include "regions/internal/NestPointIndex.h"
#include "regions/RegionNodes.h"
#include "regions/internal/RegionTouch.h"
#include "trace/VRONI/VRONIOffset.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceAppend.h"
#include "trace/traceChain.h"
#include "trace/traceClosest.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceGraphClip.h"
#include "trace/traceListTransform.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceOffsetClean.h"
#include "trace/tracePositions.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"
#include "trace/traceSplit.h"

namespace {

// Makes facing passes for a region whose boundary may be open in places. TraceFacingRegion hands a
// boundary of one kind without islands in the way to the pocketing steps; otherwise it grows the
// boundary runs and islands outward by the stepover until no loop meets the region, sorts the
// loops into chains that cross the boundary and loops inside it, clips the chains, and joins the
// parts with pieces of the boundary into pass groups. The groups end up in the region's
// traceLists. One crossing array serves as scratch space for the steps and is cleared by them.
// Traces move from lists to nest nodes and back, and the old holder's pointer is set to null at
// each move. The remaining functions add ramp entries, link finished nests, build nests and filter
// traces against a region.
const char kSrc[] = "src/TRACEFacing";

constexpr int32_t kCrossingReserve = 100;
// Chaining gap of the grown loops.
constexpr double kChainGap = 1e-14;
// The zero area of the growth: this many times tolerance slot 1.
constexpr double kZeroAreaFactor = 10.0;
// Kept parts of a pass join where one ends this close to the next's start.
constexpr double kJoinGap = 1e-6;
// Traces shorter than this are not inside.
constexpr double kMinLength = 1e-6;
// Crossing parameters this close to 1 move to the next segment.
constexpr double kParamEnd = 1e-14;
// Pieces growth of the clip arrays.
constexpr int32_t kPiecesGrow = 5;

bool Finite(double v) { return std::isfinite(v); }

// The region boundary's prepared segments, freed with the holder.
struct PreparedEdgeFree {
  void operator()(TracePreparedSegments_t* p) const { TracePreparedSegmentsFree(&p); }
};
using PreparedEdge = std::unique_ptr<TracePreparedSegments_t, PreparedEdgeFree>;

template <typename T>
void Prepend(T* record, T** head) {
  // The list call works on a base node pointer, so the typed head goes through a local of that
  // type and is written back.
  BsListNode_t* h = *head;
  BsListPrepend(record, &h);
  *head = static_cast<T*>(h);
}

// 1 for a counter-clockwise trace, -1 for a clockwise one. A failed measurement gives 0, which
// matches neither, so callers then leave the direction as it is.
int32_t Orientation(const Trace_t* t) {
  int32_t o = 0;
  if (TraceOrientation(t, &o) != ERR_OK) return 0;
  return o;
}

ErrorKind NewNode(Trace_t* trace, TraceNestNode_t** out) {
  auto* n = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  if (n == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // A node on its own is a ring of one; the list calls and ring walks need these links. The trace
  // is stored, not copied, and on failure it stays with the caller.
  n->next = n;
  n->prev = n;
  n->boundary = trace;
  *out = n;
  return ERR_OK;
}

ErrorKind CopyTagged(const Trace_t* t, Trace_t** out) {
  const ErrorKind rc = TraceCopy(t, out);
  // The tag is set here explicitly, so the result does not depend on what the plain copy carries
  // over.
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  (*out)->tag = t->tag;
  return ERR_OK;
}

// A copy of the attached-pass list as a kind-1 attachment of the trace.
ErrorKind AttachPassList(const TraceListNode_t* passes, Trace_t* trace) {
  if (passes == nullptr) return ERR_OK;
  TraceListNode_t* copy = nullptr;
  ErrorKind rc = TraceListCopy(passes, &copy);
  if (rc == ERR_OK && copy != nullptr) {
    // The copy keeps the pass codes.
    const std::vector<TraceListNode_t*> from = RegionListNodes(const_cast<TraceListNode_t*>(passes));
    // Both lists are read in ring order, so equal indexes are a node and its copy.
    const std::vector<TraceListNode_t*> to = RegionListNodes(copy);
    for (size_t i = 0; i < from.size() && i < to.size(); ++i) to[i]->segmentCode = from[i]->segmentCode;
    rc = TraceAttachItem(trace, 1, copy);
  }
  // Until the attachment succeeds the copy belongs to this function; afterwards it belongs to the
  // trace and is released by DropPassAttachments.
  if (rc != ERR_OK) {
    TraceFreeList(&copy);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Frees kind-1 attachments (pass lists) before the trace goes.
void DropPassAttachments(Trace_t* t) {
  // The kind of the first item decides for the whole ring, so pass lists must not be mixed with
  // other attachments on one trace.
  if (t == nullptr || t->items == nullptr || t->items->kind != 1) return;
  RingItem_t* items = t->items;
  // Detached before the items are freed, so that freeing the trace later does not meet them again.
  t->items = nullptr;
  RingItem_t* it = items;
  do {
    // Read before the item is freed below.
    RingItem_t* next = static_cast<RingItem_t*>(it->next);
    auto* list = static_cast<TraceListNode_t*>(it->object);
    TraceFreeList(&list);
    free(it);
    it = next;
  } while (it != items);
}

void FreePassList(TraceListNode_t** list) {
  // The attachments go first, because the list free that follows does not release the traces in an
  // attached pass list.
  for (TraceListNode_t* n : RegionListNodes(*list)) DropPassAttachments(n->trace);
  TraceFreeList(list);
}

void FreeArrayOfLists(ArrayPtr_t** a) {
  if (*a == nullptr) return;
  for (int32_t i = 0; i < (*a)->count; ++i) {
    // Entries may be null: whoever moves a list out of the array sets its slot to null first, as
    // GrowthLevels does.
    auto* l = static_cast<TraceListNode_t*>((*a)->items[i]);
    FreePassList(&l);
  }
  ArrayPtrFree(*a);
  *a = nullptr;
}

ErrorKind CheckStepTol(double stepover, double tolerance) {
  // A stepover equal to the minimum is refused, while a tolerance of exactly 0 is accepted. The
  // stepover is a divisor and a growth step further on, so it has to be finite and positive.
  if (!Finite(stepover) || !(stepover > kPocketMinStepover)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!Finite(tolerance) || tolerance < 0.0) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// The pocketing path.
ErrorKind PocketPath(int32_t entryOnPass, int32_t outsideIn, int32_t leftover, double toolRadius, int32_t kind,
                     double stepover, double tolerance, const double* cornerRadius, bool neither,
                     TraceNestNode_t* region, TraceNestNode_t* islands) {
  (void)entryOnPass;
  // When the boundary gave neither runs nor a whole loop, keep and reverse change places and the
  // outside-in flag is forced to 1; the alternating kind is left alone.
  int32_t k = kind;
  if (neither && k == TAH_ORIENT_KEEP)
    k = TAH_ORIENT_REVERSE;
  else if (neither && k == TAH_ORIENT_REVERSE)
    k = TAH_ORIENT_KEEP;
  const int32_t w = neither ? 1 : outsideIn;
  // A tolerance of 0.01 gives the offsets a largest deviation of 0.005.
  const double maxDeviation = tolerance / 2.0;
  // A temporary node borrows the region's boundary, so the offset loops hang under it and
  // disappear with it, while the region's own nest is left as it was.
  TraceNestNode_t* temp = nullptr;
  ErrorKind rc = NewNode(region->boundary, &temp);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TracePocketingOffsetRegion(w, leftover, toolRadius, 1, k, stepover, tolerance, &maxDeviation, cornerRadius,
                                  temp, islands, &temp->innerNest);
  // Orientation comes before linking, since a link joins the end of one pass to the start of the
  // next and both depend on the direction.
  if (rc == ERR_OK) rc = TracePocketingOrientRegion(w, temp, nullptr);
  if (rc == ERR_OK && leftover != 0) {
    // A failed merge leaves its leftover a pass of its own.
    (void)TraceUncutMergeLevelLeftovers(toolRadius, stepover, temp);
  }
  if (rc == ERR_OK) rc = TracePocketingLinkRegion(1, 0, stepover, w, temp);
  // This also runs after a failure: passes made up to then go to the region and are not lost with
  // the temporary node.
  if (temp->traceLists != nullptr) {
    BsListAppendListTyped(temp->traceLists, &region->traceLists);
    temp->traceLists = nullptr;
  }
  // The trace still belongs to the region, so the temporary node lets go of it before it is freed.
  temp->boundary = nullptr;
  TraceNestFree(&temp);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Every node of the nest in pre-order, moved to one top-level ring.
void FlattenAll(TraceNestNode_t** nest) {
  // A stack replaces recursion. Rings are pushed back to front so that the first node comes off
  // first: A with children B and C, followed by D, gives A, B, C, D.
  TraceNestNode_t* out = nullptr;
  std::vector<TraceNestNode_t*> stack;
  const std::vector<TraceNestNode_t*> top = RegionRingNodes(*nest);
  *nest = nullptr;
  stack.assign(top.rbegin(), top.rend());
  while (!stack.empty()) {
    TraceNestNode_t* n = stack.back();
    stack.pop_back();
    // The children are collected before the pointer is cleared; the node then becomes a ring of
    // one, ready to be appended.
    const std::vector<TraceNestNode_t*> kids = RegionRingNodes(n->children);
    n->children = nullptr;
    n->next = n;
    n->prev = n;
    BsListAppendTyped(n, &out);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  *nest = out;
}

}  // namespace

namespace {

// TraceFacingInside with the region's point test given: test(point, state).
template <typename Test>
ErrorKind InsideBy(const Trace_t* trace, Test&& test, int32_t* inside) {
  *inside = 0;
  double len = 0.0;
  // A missing, unmeasurable or very short trace is reported as not inside, without an error.
  if (trace == nullptr || TraceLength(trace, &len) != ERR_OK || len < kMinLength) return ERR_OK;
  Vec3_t mid{}, tangent{};
  // A single point speaks for the whole trace. The answer holds for a trace that does not cross
  // the outline, which is why callers here split at crossings or test for them first.
  ErrorKind rc = TraceEndTangent(2, trace, &mid, &tangent);
  int32_t state = TRACE_NEST_OUTSIDE;
  // A point on the outline counts as inside, because anything but the outside state is accepted
  // below.
  if (rc == ERR_OK) rc = test(&mid, &state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *inside = state != TRACE_NEST_OUTSIDE ? 1 : 0;
  return ERR_OK;
}

// TraceFacingInside for many traces against one region: the region with
// its islands prepared once (the same answers).
ErrorKind InsidePrepared(const Trace_t* trace, NestPointEntry_t* region, int32_t* inside) {
  // The entry must have been filled by NestPointEntryBuild and is reused from call to call, so the
  // region and its islands must not change in between.
  const ErrorKind rc = InsideBy(
      trace, [region](const Vec3_t* p, int32_t* state) { return NestPointInNodeTest(region, p, state); }, inside);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// The region's children are taken as its islands. For many traces against one region
// InsidePrepared gives the same answer with less work.
ErrorKind TraceFacingInside(const Trace_t* trace, const TraceNestNode_t* region, int32_t* inside) {
  if (inside == nullptr || region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = InsideBy(
      trace,
      [region](const Vec3_t* p, int32_t* state) { return TraceNestPointInNode(p, region, region->children, state); },
      inside);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceFacingAddCrossing(const Vec3_t* point, Trace_t* traceA, RingNode_t* nodeA, double paramA,
                                 Trace_t* traceB, RingNode_t* nodeB, double paramB, Array_t* crossings) {
  if (traceA == nullptr || traceB == nullptr || nodeA == nullptr || nodeB == nullptr || point == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  if (crossings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Moves a crossing at the very end of a segment to the start of the next one: parameter 1 on
  // segment 4 becomes parameter 0 on segment 5. A crossing at a shared vertex is then recorded in
  // one way, whichever of the two segments reported it.
  auto place = [](Trace_t* t, RingNode_t** node, double* param) {
    if (std::fabs(*param - 1.0) > kParamEnd) return;
    // The segment walk starts at the first segment when the cursor is null, so the first node has
    // to be given as null.
    RingNode_t* cursor = *node == t->nodes ? nullptr : *node;
    TraceSegment_t s{};
    if (!TraceNextSegment(t, &cursor, &s) || s.startNode != *node) return;
    TraceSegment_t next{};
    // A null cursor means the segment was the last one. Calling on would start again from the
    // front, so the test keeps the end of an open trace at parameter 1.
    if (cursor != nullptr && TraceNextSegment(t, &cursor, &next)) {
      *node = next.startNode;
      *param = 0.0;
    }
  };
  RingNode_t* na = nodeA;
  RingNode_t* nb = nodeB;
  double pa = paramA, pb = paramB;
  place(traceA, &na, &pa);
  place(traceB, &nb, &pb);
  // The indexes are looked up after the move, so that node, parameter and index describe the same
  // place.
  const ErrorKind rc = TraceCrossingAdd(point, traceA, na, pa, RingIndexOfNode(na, traceA), point, traceB, nb, pb,
                                        RingIndexOfNode(nb, traceB), crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Records, for both ends of the open trace, the nearest place on the other trace as if the two
// crossed there. Splitting the other trace at these records later gives pieces that begin and end
// where the open trace does.
ErrorKind TraceFacingRecordEnds(Trace_t* open, Trace_t* other, Array_t* crossings) {
  if (open == nullptr || other == nullptr || open->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  for (int end = 0; end < 2; ++end) {
    const Vec3_t p = TraceVertexPos(end == 0 ? TraceFirstVertex(open) : TraceLastVertex(open));
    Vec3_t q{};
    double d = kTraceFarDistance, param = 0.0;
    RingNode_t* startNode = nullptr;
    TraceNearestPointXY(&p, other, &q, &d, &param, nullptr, nullptr, &startNode, nullptr);
    // Without a nearest segment there is nothing to record, and the other end is still tried.
    if (startNode == nullptr) continue;
    // The open trace's own place: its first segment's start or last
    // segment's end.
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{}, last{};
    bool any = false;
    // For the first end the walk stops after one segment; for the second it runs through, so that
    // the last segment read remains.
    while (TraceNextSegment(open, &cursor, &s)) {
      if (!any || end == 1) last = s;
      any = true;
      if (end == 0) break;
    }
    if (!any) continue;
    // The recorded point is the one on the other trace, not the end itself. The open trace gets
    // parameter 0 on its first segment or 1 on its last.
    const ErrorKind rc = TraceFacingAddCrossing(&q, open, last.startNode, end == 0 ? 0.0 : 1.0, other, startNode,
                                                param, crossings);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

// The growth read from one diagram goes on for at most this many levels.
constexpr double kGrowthMaxLevels = 100000.0;
// The frame about the growth lies this many stepovers beyond twice its
// reach.
constexpr double kFrameSlack = 10.0;

void AddBox(const Box_t& b, Box_t* into) {
  // X and Y only; the heights in the box are not merged.
  for (int i = 0; i < 2; ++i) {
    into->min[i] = std::min(into->min[i], b.min[i]);
    into->max[i] = std::max(into->max[i], b.max[i]);
  }
}

// The nodes linked into a ring (borrowed); null when none.
TraceNestNode_t* LinkRing(std::vector<TraceNestNode_t>* nodes) {
  // The links point into the vector's storage, so the vector must neither grow nor go away while
  // the ring is in use. With three nodes the first one's previous is index 2; a single node points
  // to itself.
  if (nodes->empty()) return nullptr;
  const size_t n = nodes->size();
  for (size_t i = 0; i < n; ++i) {
    (*nodes)[i].next = &(*nodes)[(i + 1) % n];
    (*nodes)[i].prev = &(*nodes)[(i + n - 1) % n];
  }
  return &nodes->front();
}

// A counter-clockwise rectangle about the box grown by the margin, at z.
ErrorKind FrameTrace(const Box_t& b, double margin, double z, Trace_t** out) {
  const double x0 = b.min[0] - margin, y0 = b.min[1] - margin, x1 = b.max[0] + margin, y1 = b.max[1] + margin;
  // The first corner is given again at the end, which closes the rectangle. After a failure the
  // partly built trace stays in the out pointer for the caller to destroy.
  for (const Vec3_t& p : {Vec3_t{x0, y0, z}, Vec3_t{x1, y0, z}, Vec3_t{x1, y1, z}, Vec3_t{x0, y1, z},
                          Vec3_t{x0, y0, z}}) {
    const ErrorKind rc = TraceAddPoint(&p, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The growth of closed loops by k x stepover, k = 1, 2, ..., read from one
// diagram: loops about the fronts (clockwise loops) are the islands of a
// frame far beyond their reach, whose material (the frame less the fronts)
// eroded by k x stepover has the grown fronts as its loops; a
// counter-clockwise loop (space the fronts enclose) bounds material of its
// own, with the fronts it holds as islands, read from its own diagram.
// Growing by discs composes and fronts that meet merge, so level k is the
// k-th successive offset within the tolerance. *out: one list per level
// (null when the level has no loop), as many levels as the growth can reach
// over the region; empty when a loop is open or has no area (the single
// steps then go on).
ErrorKind GrowthLevels(const TraceNestNode_t* region, const std::vector<TraceNestNode_t*>& level, double stepover,
                       double tolerance, const double* maxDeviation, double zeroArea,
                       std::vector<TraceListNode_t*>* out) {
  // An empty result with ERR_OK is the signal to grow by single steps, so the early returns below
  // are not failures.
  out->clear();
  Box_t all{};
  // The box starts from the region and takes in the fronts, so the number of levels derived from
  // it covers growth across both.
  TraceBox(region->boundary, &all);
  std::vector<TraceNestNode_t> fronts;
  fronts.reserve(level.size());
  for (TraceNestNode_t* n : level) {
    if (n->boundary == nullptr || !TraceIsClosedXY(n->boundary)) return ERR_OK;
    double area = 0.0;
    // The negated comparison also refuses an area that is not a number.
    if (TraceArea(n->boundary, &area) != ERR_OK || !(std::fabs(area) > zeroArea)) return ERR_OK;
    Box_t b{};
    TraceBox(n->boundary, &b);
    AddBox(b, &all);
  }
  // Counter-clockwise loops bound material that shrinks (the space left
  // between fronts), clockwise ones are fronts that grow: each front is an
  // island of the smallest such loop holding it, or of the frame.
  std::vector<const Trace_t*> bounds;
  // Runs parallel to bounds and to inner below: one index names a loop, its area and the fronts it
  // holds.
  std::vector<double> boundArea;
  for (TraceNestNode_t* n : level) {
    if (Orientation(n->boundary) == 1) {
      double area = 0.0;
      TraceArea(n->boundary, &area);
      bounds.push_back(n->boundary);
      boundArea.push_back(area);
    }
  }
  std::vector<std::vector<TraceNestNode_t>> inner(bounds.size());
  for (TraceNestNode_t* n : level) {
    if (Orientation(n->boundary) == 1) continue;
    // An index equal to the number of bounds stands for the frame, which is the holder when no
    // loop contains the front.
    size_t holder = bounds.size();
    for (size_t b = 0; b < bounds.size(); ++b) {
      int32_t state = TRACE_NEST_OUTSIDE;
      // With two loops of area 100 and 25 around the same front, the one of 25 is chosen, being
      // the nearer enclosure.
      if (TraceNestTraceInTrace(n->boundary, bounds[b], &state) == ERR_OK && state == TRACE_NEST_INSIDE &&
          (holder == bounds.size() || boundArea[b] < boundArea[holder]))
        holder = b;
    }
    // The node borrows the trace; the level's own node goes on owning it.
    TraceNestNode_t f{};
    f.boundary = n->boundary;
    if (holder == bounds.size())
      fronts.push_back(f);
    else
      inner[holder].push_back(f);
  }
  const double reach = std::hypot(all.max[0] - all.min[0], all.max[1] - all.min[1]);
  // With a reach of 95 and a stepover of 10 this is ceil(9.5) + 1 = 11 levels, the last at
  // distance 110 and so beyond the reach.
  const double count = std::ceil(reach / stepover) + 1.0;
  // Tested before the conversion to int, which would be undefined for a value too large; the
  // negated form also stops a count that is not a number.
  if (!(count <= kGrowthMaxLevels)) return ERR_OK;
  const int levels = static_cast<int>(count);
  Array_t* distances = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(double)), levels, 16, &distances);
  for (int k = 1; rc == ERR_OK && k <= levels; ++k) {
    // Multiplied out from k and not summed up, so rounding errors do not build up over many
    // levels.
    const double d = stepover * k;
    rc = ArrayAdd(&d, distances);
  }
  std::vector<ArrayPtr_t*> parts;
  // For 11 levels of stepover 10 the margin is 220 + 100 = 320. At the last level the frame has
  // shrunk by 110 and still lies 210 outside the box, while the fronts have come out by 110 at
  // most, so the two do not meet.
  const double margin = 2.0 * stepover * count + kFrameSlack * stepover;
  Trace_t* frame = nullptr;
  if (rc == ERR_OK && !fronts.empty()) {
    // The levels take the frame's z: the fronts' own.
    rc = FrameTrace(all, margin, TraceFirstVertex(fronts.front().boundary)->z, &frame);
    TraceNestNode_t node{};
    node.next = &node;
    node.prev = &node;
    node.boundary = frame;
    // The fronts become the islands of the frame: eroding the material between them is the same as
    // growing the fronts.
    node.children = LinkRing(&fronts);
    ArrayPtr_t* a = nullptr;
    if (rc == ERR_OK) rc = TraceOffsetNestLevels(nullptr, &node, distances, tolerance, maxDeviation, &a);
    // Taken even after a failure, so that the clean-up at the end frees whatever was made.
    if (a != nullptr) parts.push_back(a);
  }
  for (size_t b = 0; b < bounds.size(); ++b) {
    if (rc != ERR_OK) break;
    TraceNestNode_t node{};
    node.next = &node;
    node.prev = &node;
    node.boundary = const_cast<Trace_t*>(bounds[b]);
    // A loop without fronts gets null children and is simply shrunk.
    node.children = LinkRing(&inner[b]);
    ArrayPtr_t* a = nullptr;
    rc = TraceOffsetNestLevels(nullptr, &node, distances, tolerance, maxDeviation, &a);
    if (a != nullptr) parts.push_back(a);
  }
  ArrayFree(distances);
  RingDestroy(&frame);
  if (rc == ERR_OK) {
    // Levels without loops stay null, which the caller reads as the end of the growth.
    out->assign(static_cast<size_t>(levels), nullptr);
    for (ArrayPtr_t* a : parts)
      for (int32_t i = 0; i < a->count && i < levels; ++i) {
        auto* list = static_cast<TraceListNode_t*>(a->items[i]);
        // Moved out of the array, so the array's clean-up must not find the list again.
        a->items[i] = nullptr;
        // Loops of the same distance from the different diagrams share one level list.
        BsListAppendListTyped(list, &(*out)[static_cast<size_t>(i)]);
      }
    // The frame's own loop of each level lies beyond every grown front.
    for (int k = 1; k <= levels; ++k) {
      TraceListNode_t*& list = (*out)[static_cast<size_t>(k - 1)];
      // The nodes are collected beforehand, so removing one does not disturb the walk.
      for (TraceListNode_t* n : RegionListNodes(list)) {
        Box_t b{};
        TraceBox(n->trace, &b);
        // A front at level k has come out by k stepovers at most, so one stepover more tells the
        // frame apart. With stepover 10 and 11 levels, the frame's loop at level 1 is 310 outside
        // the box against a limit of 20, and at level 11 it is 210 outside against 120.
        if (b.min[0] < all.min[0] - stepover * (k + 1)) {
          BsListRemoveTyped(n, &list);
          TraceFreeList(&n);
        }
      }
    }
  }
  for (ArrayPtr_t* a : parts) FreeArrayOfLists(&a);
  if (rc != ERR_OK) {
    // Lists already filled are released so that the caller gets an empty result and not part of
    // the levels.
    for (TraceListNode_t*& l : *out) TraceFreeList(&l);
    out->clear();
    // No diagram: the single steps go on.
    return ERR_OK;
  }
  return ERR_OK;
}

}  // namespace

// Grows the ring level by level and hangs the kept loops of a level below the first node of the
// level before. The depth of the tree therefore tells the growth step, not which loop encloses
// which; callers that need true nesting must rebuild it. The loop ends when a level leaves nothing
// that crosses or lies inside the region boundary.
ErrorKind TraceFacingOffsetLoops(TraceNestNode_t* region, Array_t* crossings, double stepover, double tolerance,
                                 const double* maxDeviation, const double* cornerRadius, TraceNestNode_t* ring) {
  if (region == nullptr || crossings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double slot1 = 0.0;
  TolGet(TOL_SLOT_LENGTH, &slot1);
  const double z0 = kZeroAreaFactor * slot1;
  // The level vector borrows its nodes from the ring; the tree owns them throughout.
  std::vector<TraceNestNode_t*> level = RegionRingNodes(ring);
  // Levels read from one diagram once the fronts are closed loops (see
  // GrowthLevels); the next one to take.
  std::vector<TraceListNode_t*> grown;
  size_t nextGrown = 0;
  bool triedDiagram = false;
  // Every loop of every level is tested against the region's boundary:
  // its segments are boxed once for all of them.
  TracePreparedSegments_t* prepared = nullptr;
  if (ErrorKind rc = TracePreparedSegmentsCreate(region->boundary, &prepared); rc != ERR_OK)
    return ErrorFail(rc, kSrc);
  const PreparedEdge edge(prepared);
  auto freeGrown = [&]() {
    for (TraceListNode_t*& l : grown) TraceFreeList(&l);
    grown.clear();
  };
  while (!level.empty()) {
    TraceListNode_t* offsets = nullptr;
    ErrorKind rc = ERR_OK;
    // The diagram gives many levels at once from the present fronts. With a corner radius the
    // loops of a level are rounded before the next one is grown from them, so the levels have to
    // be made one after another.
    if (!triedDiagram && cornerRadius == nullptr) {
      bool closed = true;
      // One open or arealess front postpones the diagram. Runs doubled back on themselves enclose
      // no area, so their first growth is a single step, and the attempt is repeated on the loops
      // that step produces.
      for (TraceNestNode_t* n : level) {
        double area = 0.0;
        if (n->boundary == nullptr || !TraceIsClosedXY(n->boundary) || TraceArea(n->boundary, &area) != ERR_OK ||
            !(std::fabs(area) > z0))
          closed = false;
      }
      if (closed) {
        // Set before the call: the diagram is tried once, and when it yields nothing the single
        // steps carry on to the end.
        triedDiagram = true;
        rc = GrowthLevels(region, level, stepover, tolerance, maxDeviation, z0, &grown);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        nextGrown = 0;
      }
    }
    TraceListNode_t* kept = nullptr;
    const bool fromDiagram = nextGrown < grown.size();
    if (fromDiagram) {
      kept = grown[nextGrown];
      // The list now belongs to kept; the empty slot stops freeGrown from releasing it a second
      // time.
      grown[nextGrown] = nullptr;
      ++nextGrown;
      // An empty level ends the growth, and the later levels are dropped with it.
      if (kept == nullptr) {
        freeGrown();
        return ERR_OK;
      }
    } else if (!grown.empty()) {
      // The diagram's levels ran out: single steps from here.
      freeGrown();
    }
    for (TraceNestNode_t* n : level) {
      if (fromDiagram) break;
      if (n->boundary == nullptr) continue;
      TraceListNode_t* o = nullptr;
      rc = TraceOffsetTrace(1, stepover, tolerance, maxDeviation, n->boundary, &o);
      // Appended before the result is looked at, so that a partial offset is freed with the rest.
      BsListAppendListTyped(o, &offsets);
      if (rc != ERR_OK) break;
    }
    // The records refer to traces of the level before, which may be gone by now, so they must not
    // reach the split below.
    if (rc == ERR_OK) rc = ArrayClear(crossings);
    const std::vector<TraceListNode_t*> offs = fromDiagram ? std::vector<TraceListNode_t*>{} : RegionListNodes(offsets);
    for (size_t i = 0; rc == ERR_OK && i < offs.size(); ++i)
      for (size_t j = i + 1; rc == ERR_OK && j < offs.size(); ++j) {
        // Marks where this pair's records begin; touchings are removed among those and the earlier
        // pairs' records are left alone.
        const int32_t before = crossings->count;
        rc = TraceIntersect(offs[i]->trace, offs[j]->trace, crossings);
        if (rc == ERR_OK) rc = RegionDropTouchings(tolerance, before, crossings);
      }
    if (fromDiagram) {
      // Fronts that meet are merged in the diagram already.
    } else if (rc == ERR_OK && crossings->count > 0) {
      TraceListNode_t* pieces = nullptr;
      for (TraceListNode_t* o : offs) {
        if (rc != ERR_OK) break;
        rc = TraceSplitAtCrossings(crossings, o->trace, &pieces);
      }
      // The split has produced separate pieces, so the whole offsets are no longer needed.
      TraceFreeList(&offsets);
      for (TraceListNode_t* p : RegionListNodes(pieces)) {
        if (rc != ERR_OK) break;
        bool ok = true;
        // A piece stays when it keeps the stepover, less the allowance, from each front of the
        // level. Parts of one offset that run into the area grown from another front fail this,
        // and what remains is the outer contour of the merged fronts.
        for (TraceNestNode_t* n : level) {
          int32_t good = 1;
          if (n->boundary == nullptr) continue;
          rc = TraceOffsetPieceClearanceOk(stepover, 2.0 * tolerance, n->boundary, p->trace, &good);
          if (rc != ERR_OK || good == 0) {
            ok = false;
            break;
          }
        }
        BsListRemoveTyped(p, &pieces);
        if (ok)
          BsListAppendTyped(p, &kept);
        else
          TraceFreeList(&p);
      }
      TraceFreeList(&pieces);
    } else {
      // Without crossings the offsets are complete loops already and go on unchanged.
      kept = offsets;
      offsets = nullptr;
    }
    TraceFreeList(&offsets);
    if (rc == ERR_OK && kept == nullptr) {
      freeGrown();
      return ERR_OK;
    }
    // Split pieces are joined to closed loops again before the closed test further down, which
    // would throw loose pieces away. Loops from the diagram need no joining.
    if (rc == ERR_OK && !fromDiagram) rc = TraceGraphChain(kChainGap, 1, &kept);
    if (rc == ERR_OK && maxDeviation != nullptr)
      rc = TraceListRemoveVertices(*maxDeviation, nullptr, nullptr, &kept);
    // The least area is the larger of the squared tolerance and the zero area: a tolerance of 0.01
    // asks for at least 0.0001.
    if (rc == ERR_OK) rc = TraceListDropSmall(tolerance, std::max(tolerance * tolerance, z0), &kept);
    // A single loop has no nesting to sort out; several are nested and flattened again by
    // alternating depth.
    if (rc == ERR_OK && kept != nullptr && BsListCount(kept) > 1) {
      TraceNestNode_t* nest = nullptr;
      rc = TraceNestFromList(kept, &nest);
      if (rc == ERR_OK) {
        // The nest nodes hold the traces now, so the list is emptied of them before it is freed.
        for (TraceListNode_t* k : RegionListNodes(kept)) k->trace = nullptr;
        TraceFreeList(&kept);
        rc = TraceNestBuild(&nest);
        if (rc == ERR_OK) rc = TraceNestFlattenAlternating(&nest, &kept);
      }
      // After success the flattening has moved the result to kept; after a failure this releases
      // what is still in the nest.
      TraceNestFreeWithTraces(&nest);
    }
    // Loops crossing the region boundary or inside it stay.
    TraceListNode_t* next = nullptr;
    while (rc == ERR_OK && kept != nullptr) {
      TraceListNode_t* k = nullptr;
      BsListPopFirstTyped(&kept, &k);
      // Anything not proved to matter is dropped, including open traces and loops lying wholly
      // outside the region or around it.
      bool keep = false;
      if (k->trace != nullptr && TraceIsClosedXY(k->trace)) {
        int32_t cross = 0, state = 0;
        rc = TracesIntersectPrepared(k->trace, edge.get(), &cross);
        // Containment is asked when nothing crosses, since one crossing is reason enough to keep
        // the loop.
        if (rc == ERR_OK && cross == 0) rc = TraceNestTraceInTrace(k->trace, region->boundary, &state);
        keep = cross != 0 || state == TRACE_NEST_INSIDE;
      }
      if (keep)
        BsListAppendTyped(k, &next);
      else
        TraceFreeList(&k);
    }
    TraceFreeList(&kept);
    // Rounding happens here, after the region test and before the nodes are made, so the next
    // level grows from the rounded loops.
    if (rc == ERR_OK && cornerRadius != nullptr && next != nullptr)
      rc = TraceRoundRing(tolerance, *cornerRadius, crossings, &next);
    std::vector<TraceNestNode_t*> made;
    while (rc == ERR_OK && next != nullptr) {
      TraceListNode_t* k = nullptr;
      BsListPopFirstTyped(&next, &k);
      TraceNestNode_t* node = nullptr;
      rc = NewNode(k->trace, &node);
      if (rc == ERR_OK) {
        // The node owns the trace from here on, so freeing the list node below must not take it
        // along.
        k->trace = nullptr;
        BsListAppendTyped(node, &level.front()->children);
        made.push_back(node);
      }
      TraceFreeList(&k);
    }
    TraceFreeList(&next);
    if (rc != ERR_OK) {
      freeGrown();
      return ErrorFail(rc, kSrc);
    }
    // The next step grows from the loops just kept. While diagram levels are used they merely
    // decide whether to go on: an empty vector ends the loop.
    level = made;
  }
  freeGrown();
  return ERR_OK;
}

// Turns a branching tree into lines without forks. In A over B over C and D, the walk goes down
// from A to B, finds two children there and moves C and D to the top ring after A, leaving A over
// B. C and D are then visited in their turn.
ErrorKind TraceFacingLiftForks(TraceNestNode_t* nest) {
  if (nest == nullptr) return ERR_OK;
  // The walk goes on over the nodes it lifts (they follow the node they came
  // from), so forks further down are lifted too and every chain it leaves
  // is a single line of loops.
  TraceNestNode_t* top = nest;
  do {
    TraceNestNode_t* n = top;
    while (n->children != nullptr && TraceNestNext(n->children) == n->children) n = n->children;
    if (n->children != nullptr) {
      // The fork's children follow the top node, in order.
      const std::vector<TraceNestNode_t*> kids = RegionRingNodes(n->children);
      n->children = nullptr;
      TraceNestNode_t* after = top;
      for (TraceNestNode_t* k : kids) {
        k->next = k;
        k->prev = k;
        BsListNode_t* anchor = after;
        BsListInsertAfter(k, &anchor);
        // Moving the anchor along keeps the children in their order; inserting each after the top
        // node would reverse them.
        after = k;
      }
    }
    top = TraceNestNext(top);
  } while (top != nest);
  return ERR_OK;
}

// Takes the nest apart. Loops crossing the region boundary become passes of a chain, loops wholly
// inside go to inner as single nodes, and the rest are freed. Expects TraceFacingLiftForks to have
// run, since the walk follows the first child alone.
ErrorKind TraceFacingSplitChains(TraceNestNode_t* region, TraceNestNode_t** nest,
                                 std::vector<TraceListNode_t*>* chains, TraceNestNode_t** inner) {
  if (region == nullptr || nest == nullptr || chains == nullptr || inner == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Every loop of every chain is tested against the region's boundary: its
  // segments are boxed once for all of them.
  TracePreparedSegments_t* prepared = nullptr;
  ErrorKind rc = TracePreparedSegmentsCreate(region->boundary, &prepared);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const PreparedEdge edge(prepared);
  NestPointEntry_t within;
  NestPointEntryBuild(region, region->children, &within);
  const std::vector<TraceNestNode_t*> tops = RegionRingNodes(*nest);
  *nest = nullptr;
  // After an error the loop still visits the remaining nodes, with the tests skipped, so that the
  // nest taken from the caller is freed completely.
  for (TraceNestNode_t* top : tops) {
    top->next = top;
    top->prev = top;
    TraceListNode_t* chain = nullptr;
    TraceNestNode_t* n = top;
    while (n != nullptr) {
      // The way down is saved here because the node is moved or freed before the step at the end
      // of the loop.
      TraceNestNode_t* down = n->children;
      std::vector<TraceNestNode_t*> rest = RegionRingNodes(down);
      if (!rest.empty()) rest.erase(rest.begin());
      n->children = nullptr;
      if (down != nullptr) {
        down->next = down;
        down->prev = down;
      }
      int32_t cross = 0;
      if (rc == ERR_OK && n->boundary != nullptr)
        rc = TracesIntersectPrepared(n->boundary, edge.get(), &cross);
      if (rc == ERR_OK && cross != 0) {
        TraceListNode_t* pass = nullptr;
        rc = TraceListNodeCreate(n->boundary, &pass);
        if (rc == ERR_OK) {
          pass->segmentCode = PATH_SEG_CUT;
          // The pass owns the trace now; the node is freed below without it.
          n->boundary = nullptr;
          // The pass gets a copy of the node's list, since the original goes with the node.
          rc = AttachPassList(n->traceList, pass->trace);
          // Appended even when the attachment failed, so that the caller's clean-up of the chains
          // reaches the pass.
          BsListAppendTyped(pass, &chain);
        }
        TraceNestFreeAll(&n);
      } else {
        int32_t inside = 0;
        // The loop is known not to cross the boundary at this point, so the one-point test decides
        // for the whole of it.
        if (rc == ERR_OK && n->boundary != nullptr) rc = InsidePrepared(n->boundary, &within, &inside);
        if (rc == ERR_OK && inside != 0)
          BsListAppendTyped(n, inner);
        else
          TraceNestFreeAll(&n);
      }
      // Siblings below the first child were lifted before; any left go.
      for (TraceNestNode_t* s : rest) {
        s->next = s;
        s->prev = s;
        TraceNestFreeAll(&s);
      }
      n = down;
    }
    // Handed out after a failure too: the caller frees the chains.
    if (chain != nullptr) chains->push_back(chain);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Consumes the passes in order. A closed pass is cut at the region boundary and its inside parts
// kept; an open pass is kept whole and its ends are recorded on the boundary. The records of the
// whole chain pile up in one array, and at the end the boundary is cut at them to give the
// connectors. Both out arrays may be set after a failure, and the caller frees them.
ErrorKind TraceFacingClipChain(TraceNestNode_t* region, Array_t* crossings, TraceListNode_t** passes,
                               ArrayPtr_t** pieces, ArrayPtr_t** connectors) {
  if (region == nullptr || passes == nullptr || *passes == nullptr || crossings == nullptr || pieces == nullptr ||
      connectors == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t count = BsListCount(*passes);
  ErrorKind rc = ArrayPtrCreate(count, kPiecesGrow, pieces);
  // Cleared once per chain and not per pass, because the boundary is cut at the crossings of the
  // whole chain.
  if (rc == ERR_OK) rc = ArrayClear(crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Every closed pass of the chain meets the region's boundary: its
  // segments are boxed and indexed once, at the first closed pass (the
  // boundary is not changed before the passes are done), the records those
  // of TraceIntersect; the parts are placed in the region prepared once.
  std::optional<TraceSegmentIndex> edge;
  std::vector<int> near;
  NestPointEntry_t within;
  int32_t lastTag = 0;
  while (rc == ERR_OK && *passes != nullptr) {
    TraceListNode_t* pass = nullptr;
    BsListPopFirstTyped(passes, &pass);
    Trace_t* t = pass->trace;
    // Read here because the pass may be freed below; the connectors take the tag of the chain's
    // last pass.
    lastTag = t != nullptr ? t->tag : 0;
    TraceListNode_t* kept = nullptr;
    const TraceListNode_t* attached = nullptr;
    if (t != nullptr && TraceIsClosedXY(t)) {
      const int32_t before = crossings->count;
      std::vector<TraceBoxedSegment> segments = TraceCrossingSegments(t);
      // Built for the first closed pass, so a chain of open passes does without it.
      if (!edge) {
        edge.emplace(TraceCrossingIndex(TraceCrossingSegments(region->boundary), TraceSegmentIndex::kXY));
        NestPointEntryBuild(region, region->children, &within);
      }
      rc = TraceIntersectIndexed(t, &segments, region->boundary, *edge, crossings, &near);
      // A closed pass that adds no record leaves nothing in the pieces and is freed.
      if (rc == ERR_OK && crossings->count > before) {
        TraceListNode_t* split = nullptr;
        rc = TraceSplitAtCrossings(crossings, t, &split);
        attached =
            t->items != nullptr && t->items->kind == 1 ? static_cast<TraceListNode_t*>(t->items->object) : nullptr;
        for (TraceListNode_t* s : RegionListNodes(split)) {
          if (rc != ERR_OK) break;
          int32_t inside = 0;
          rc = InsidePrepared(s->trace, &within, &inside);
          // Removed from the split list before the decision, so the node has one owner whether it
          // is kept or freed.
          BsListRemoveTyped(s, &split);
          if (rc == ERR_OK && inside != 0) {
            s->segmentCode = PATH_SEG_CUT;
            BsListAppendTyped(s, &kept);
          } else {
            TraceFreeList(&s);
          }
        }
        TraceFreeList(&split);
      }
    } else if (t != nullptr) {
      rc = TraceFacingRecordEnds(t, region->boundary, crossings);
      BsListAppendTyped(pass, &kept);
      // The node has moved to kept, so the free at the end of the loop must not see it. An open
      // pass also keeps its own attachments this way.
      pass = nullptr;
    }
    // A closed pass has to begin somewhere; when that place lies inside the region, the split
    // leaves two parts that meet there, and they are joined again.
    if (rc == ERR_OK && kept != nullptr) rc = TraceListJoin(kJoinGap, &kept);
    // Each inside part takes a copy of the pass's attached list once joined
    // (a list on a piece that the join appends to another would be freed
    // without its traces).
    for (TraceListNode_t* k : RegionListNodes(kept)) {
      if (rc != ERR_OK || attached == nullptr) break;
      rc = AttachPassList(attached, k->trace);
    }
    if (rc == ERR_OK && kept != nullptr) {
      rc = ArrayPtrAdd(kept, *pieces);
      // The array owns the list now; otherwise it is freed just below.
      if (rc == ERR_OK) kept = nullptr;
    }
    FreePassList(&kept);
    // A closed pass is done with (the crossing records only compare its
    // address, which no live trace shares).
    FreePassList(&pass);
  }
  // Made even when nothing crossed, so the chaining that follows gets an array, if an empty one.
  // Three passes ask for room for 6 and growth by 3.
  if (rc == ERR_OK) rc = ArrayPtrCreate(std::max(2 * count, 1), std::max(count, 1), connectors);
  if (rc == ERR_OK && crossings->count > 0) {
    TraceListNode_t* cut = nullptr;
    rc = TraceSplitAtCrossings(crossings, region->boundary, &cut);
    if (rc == ERR_OK && cut != nullptr) {
      for (TraceListNode_t* c : RegionListNodes(cut)) c->trace->tag = lastTag;
      rc = ArrayPtrAdd(cut, *connectors);
      if (rc != ERR_OK) TraceFreeList(&cut);
    }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Puts a transition move in front of an inner loop's first pass when a finished pass is near
// enough. The search runs backwards from the last pass of the last group and stops at the first
// one within reach, which need not be the nearest.
ErrorKind TraceFacingLinkLoops(int32_t entryOnPass, double stepover, TraceListListNode_t* groups,
                               TraceNestNode_t* inner) {
  if (entryOnPass == 0 || groups == nullptr) return ERR_OK;
  // For a stepover of 10 the reach is 14.14 plus the slack, the diagonal of a stepover square.
  const double reach = std::sqrt(2.0) * stepover + kPocketLinkSlack;
  for (TraceNestNode_t* top : RegionRingNodes(inner)) {
    TraceListListNode_t* first = top->traceLists;
    // A group that already starts with a transition is left alone, so a second call does not add
    // another link.
    if (first == nullptr || first->traces == nullptr || first->traces->segmentCode == PATH_SEG_TRANSITION ||
        first->traces->trace == nullptr || first->traces->trace->nodes == nullptr)
      continue;
    const Vec3_t start = TraceVertexPos(TraceFirstVertex(first->traces->trace));
    bool found = false;
    Vec3_t from{};
    // The lists are rings, so the one before the head is the last.
    TraceListListNode_t* g = static_cast<TraceListListNode_t*>(groups->prev);
    do {
      if (g->traces != nullptr) {
        TraceListNode_t* p = TraceListPrev(g->traces);
        do {
          if (p->trace != nullptr && p->trace->nodes != nullptr) {
            double d = kTraceFarDistance;
            Vec3_t q{};
            TraceNearestPointXY(&start, p->trace, &q, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
            if (d < reach) {
              found = true;
              // The link takes the height of the loop's start, which makes it a level move.
              from = Vec3_t{q.x, q.y, start.z};
            }
          }
          if (p == g->traces) break;
          p = TraceListPrev(p);
        } while (!found);
      }
      if (found || g == groups) break;
      g = static_cast<TraceListListNode_t*>(g->prev);
    } while (true);
    if (!found) continue;
    Trace_t* link = nullptr;
    ErrorKind rc = TraceLineCreate(&from, &start, &link);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // No line was made, so the loop simply stays unlinked.
    if (link == nullptr) continue;
    TraceListNode_t* node = nullptr;
    rc = TraceListNodeCreate(link, &node);
    if (rc != ERR_OK) {
      RingDestroy(&link);
      return ErrorFail(rc, kSrc);
    }
    node->segmentCode = PATH_SEG_TRANSITION;
    Prepend(node, &first->traces);
  }
  return ERR_OK;
}

// The order matters: the loops are oriented first, then given start points, then linked from start
// to start, and last joined to the groups, which needs the finished first pass of each top loop.
ErrorKind TraceFacingLinkInner(int32_t entryOnPass, int32_t orientKind, double stepover,
                               TraceListListNode_t* groups, TraceNestNode_t* inner) {
  if (inner == nullptr) return ERR_OK;
  ErrorKind rc = TahOffsetOrientTree(orientKind, 0, inner);
  for (TraceNestNode_t* top : RegionRingNodes(inner)) {
    if (rc != ERR_OK) break;
    rc = TracePocketingSetStarts(1, 1, nullptr, nullptr, top);
  }
  for (TraceNestNode_t* top : RegionRingNodes(inner)) {
    if (rc != ERR_OK) break;
    // Position and state start afresh for each top loop, so no link leads over from the loop
    // before.
    Vec3_t pos{0.0, 0.0, 0.0};
    int32_t state = 1;
    rc = TracePocketingLinkPass(entryOnPass, 0, top, nullptr, stepover, &pos, &state, &top->traceLists);
  }
  if (rc == ERR_OK) rc = TraceFacingLinkLoops(entryOnPass, stepover, groups, inner);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceFacingRegion(void* ignored, int32_t entryOnPass, int32_t outsideIn, int32_t leftover,
                            double toolRadius, int32_t orientKind, double stepover, double tolerance,
                            const double* maxDeviation, const double* cornerRadius, TraceNestNode_t* region,
                            TraceNestNode_t* islands) {
  (void)ignored;
  if (region == nullptr || region->boundary == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = CheckStepTol(stepover, tolerance);
  // The outlines are checked before anything is allocated, so this return has nothing to free.
  if (rc == ERR_OK) rc = RegionCheckOutlines(region, islands);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* runs = nullptr;
  int32_t whole = 0;
  rc = TahSplitBoundaryByKind(region->boundary, &runs, &whole);
  if (rc != ERR_OK) {
    TraceFreeList(&runs);
    return ErrorFail(rc, kSrc);
  }
  // With the whole boundary of one kind the runs are not needed. They are freed and the flag alone
  // chooses the path.
  if (whole != 0) TraceFreeList(&runs);
  for (TraceListNode_t* r : RegionListNodes(runs)) r->trace->tag = region->boundary->tag;
  const bool hasIslands = islands != nullptr;
  // The pocketing path serves a boundary that is whole, or one with neither runs nor islands.
  // Without runs but with islands the growth below still has something to start from.
  if (whole != 0 || (runs == nullptr && !hasIslands)) {
    rc = PocketPath(entryOnPass, outsideIn, leftover, toolRadius, orientKind, stepover, tolerance, cornerRadius,
                    runs == nullptr && whole == 0, region, islands);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // The growing path.
  Array_t* crossings = nullptr;
  TraceListNode_t* loops = nullptr;
  TraceListNode_t* openRuns = nullptr;
  TraceNestNode_t* nest = nullptr;
  TraceNestNode_t* inner = nullptr;
  TraceListListNode_t* groups = nullptr;
  std::vector<TraceListNode_t*> chains;
  rc = TraceCrossingArrayCreate(kCrossingReserve, kCrossingReserve, &crossings);
  // The runs of a clockwise boundary are reversed, so they go round the region the same way
  // whichever direction the outline was given in.
  if (rc == ERR_OK && Orientation(region->boundary) == -1) rc = TraceListReverse(runs);
  for (TraceNestNode_t* i : RegionRingNodes(islands)) {
    if (rc != ERR_OK) break;
    if (i->boundary == nullptr) continue;
    Trace_t* c = nullptr;
    rc = CopyTagged(i->boundary, &c);
    // Islands are turned clockwise, the direction of loops that grow outward. Working on a copy
    // leaves the caller's islands as they are.
    if (rc == ERR_OK && Orientation(c) == 1) RingReverse(c);
    if (rc == ERR_OK) rc = TraceListAppend(c, &loops);
    if (rc != ERR_OK) RingDestroy(&c);
  }
  // Runs and islands are rounded before growth, and the growing step rounds its own later levels.
  if (rc == ERR_OK && cornerRadius != nullptr) {
    if (runs != nullptr) rc = TraceRoundRing(tolerance, *cornerRadius, crossings, &runs);
    if (rc == ERR_OK && loops != nullptr) rc = TraceRoundRing(tolerance, *cornerRadius, crossings, &loops);
  }
  int32_t runCount = 0;
  while (rc == ERR_OK && runs != nullptr) {
    TraceListNode_t* r = nullptr;
    BsListPopFirstTyped(&runs, &r);
    TraceSetVertexFlags(1, r->trace);
    Trace_t* open = nullptr;
    Trace_t* back = nullptr;
    // The open run is saved, since the loop made from it below is useful for growing but is not
    // itself a pass.
    rc = CopyTagged(r->trace, &open);
    if (rc == ERR_OK) rc = TraceListAppend(open, &openRuns);
    if (rc == ERR_OK) rc = TraceCopy(r->trace, &back);
    // The run is followed by its own reverse: A-B-C becomes A-B-C-B-A, a closed loop without area
    // whose offset surrounds the run on both sides.
    if (rc == ERR_OK) {
      RingReverse(back);
      rc = TraceAppend(&back, &r->trace);
    }
    RingDestroy(&back);
    if (rc == ERR_OK) {
      // Put in front, so the run loops come before the islands and the run taken last stands
      // first.
      Prepend(r, &loops);
      ++runCount;
    } else {
      TraceFreeList(&r);
    }
  }
  if (rc == ERR_OK && loops != nullptr) {
    rc = TraceNestFromList(loops, &nest);
    if (rc == ERR_OK) {
      // The nest nodes hold the traces now, so the list must not free them.
      for (TraceListNode_t* l : RegionListNodes(loops)) l->trace = nullptr;
      TraceFreeList(&loops);
    }
  }
  if (rc == ERR_OK && nest != nullptr)
    rc = TraceFacingOffsetLoops(region, crossings, stepover, tolerance, maxDeviation, cornerRadius, nest);
  // The run nodes get their open runs back: the first node holds the run
  // taken last.
  if (rc == ERR_OK) {
    const std::vector<TraceNestNode_t*> tops = RegionRingNodes(nest);
    std::vector<TraceListNode_t*> opens = RegionListNodes(openRuns);
    for (int32_t i = 0; i < runCount && i < static_cast<int32_t>(tops.size()); ++i) {
      // The loops were prepended and the open runs appended, so the orders are opposite. With
      // three runs the top nodes are 3, 2, 1 and the open list 1, 2, 3: node 0 takes entry 2.
      TraceListNode_t* o = opens[runCount - 1 - i];
      // The doubled loop has served its purpose; the plain open run takes its place and will be
      // cut once instead of twice.
      RingDestroy(&tops[i]->boundary);
      tops[i]->boundary = o->trace;
      o->trace = nullptr;
    }
  }
  TraceFreeList(&openRuns);
  if (rc == ERR_OK && nest != nullptr) {
    // The growth tree is ordered by step and not by containment, so it is laid flat, the closed
    // loops are brought to one direction, and the nest is built anew from where the traces lie.
    FlattenAll(&nest);
    for (TraceNestNode_t* n : RegionRingNodes(nest))
      if (n->boundary != nullptr && TraceIsClosedXY(n->boundary) && Orientation(n->boundary) == 1)
        RingReverse(n->boundary);
    rc = TraceNestBuildMixed(&nest);
  }
  if (rc == ERR_OK && leftover != 0 && nest != nullptr)
    rc = TraceUncutFacingLeftovers(outsideIn, toolRadius, maxDeviation, nest);
  // This must come before the chains are split, because the split frees siblings it finds below
  // the first child.
  if (rc == ERR_OK) rc = TraceFacingLiftForks(nest);
  if (rc == ERR_OK) rc = TraceFacingSplitChains(region, &nest, &chains, &inner);
  for (size_t i = 0; i < chains.size(); ++i) {
    if (rc != ERR_OK) break;
    ArrayPtr_t* pieces = nullptr;
    ArrayPtr_t* connectors = nullptr;
    rc = TraceFacingClipChain(region, crossings, &chains[i], &pieces, &connectors);
    // Reversed before chaining, so that the joined groups already run in the wanted direction.
    if (rc == ERR_OK && orientKind == TAH_ORIENT_REVERSE) {
      for (int32_t k = 0; rc == ERR_OK && k < pieces->count; ++k)
        rc = TraceListReverse(static_cast<TraceListNode_t*>(pieces->items[k]));
    }
    if (rc == ERR_OK) {
      // Alternating passes may be joined from either end; for the other kinds the pieces keep the
      // direction they have.
      rc = orientKind == TAH_ORIENT_ALTERNATE
               ? TraceGraphChainTwoSetsBidirectional(tolerance, pieces, connectors, &groups)
               : TraceGraphChainTwoSets(0, tolerance, pieces, connectors, &groups);
    }
    FreeArrayOfLists(&pieces);
    FreeArrayOfLists(&connectors);
  }
  // Clipping empties the chains it handles; this frees those left after a failure.
  for (TraceListNode_t*& c : chains) FreePassList(&c);
  // The inner loops were collected as single nodes, so their nesting has to be rebuilt before
  // leftovers and links can use it.
  if (rc == ERR_OK && inner != nullptr) rc = TraceNestBuildMixed(&inner);
  if (rc == ERR_OK && leftover != 0) {
    // Failed merges leave their leftovers passes of their own.
    (void)TraceUncutMergeTreeLeftovers(toolRadius, stepover, inner);
    (void)TraceUncutMergePassLeftovers(toolRadius, stepover, groups);
  }
  // The groups hold the clipped passes alone at this point, so an inner loop is linked to one of
  // those and not to another inner loop.
  if (rc == ERR_OK) rc = TraceFacingLinkInner(entryOnPass, orientKind, stepover, groups, inner);
  if (rc == ERR_OK) {
    for (TraceNestNode_t* top : RegionRingNodes(inner)) {
      if (top->traceLists != nullptr) {
        // Appended after the clipped groups, so the passes at the boundary come before the loops
        // inside.
        BsListAppendListTyped(top->traceLists, &groups);
        top->traceLists = nullptr;
      }
    }
  }
  // The attached pass lists have done their work.
  if (groups != nullptr) {
    TraceListListNode_t* g = groups;
    do {
      // Later frees of the region's passes would not release the traces of an attached list, so
      // the attachments end here.
      for (TraceListNode_t* p : RegionListNodes(g->traces)) DropPassAttachments(p->trace);
      g = static_cast<TraceListListNode_t*>(g->next);
    } while (g != groups);
  }
  // Also done after a failure: the groups go to the region, which then owns them, and nothing is
  // left to free here.
  BsListAppendListTyped(groups, &region->traceLists);
  TraceNestFreeAll(&inner);
  TraceNestFreeAll(&nest);
  TraceFreeList(&loops);
  TraceFreeList(&runs);
  ArrayFree(crossings);
  // Works on the region's finished groups, so it comes after they have been appended.
  if (rc == ERR_OK && cornerRadius != nullptr)
    rc = TraceRoundPasses(nullptr, 0, tolerance, stepover, *cornerRadius, region);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceFacingRampEntries(double tolerance, int32_t helixDirection, double top, double rampOffset,
                                 int32_t entryType, double legLength, double angle, double rampHeight,
                                 double helixRadius, TraceNestNode_t* region) {
  const ErrorKind rc = TahOffsetRampEntriesAtStarts(tolerance, helixDirection, top, rampOffset, entryType, legLength,
                                                    angle, rampHeight, helixRadius, region);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Levels of the nest alternate between regions and islands. Entries are made for the regions, then
// the islands' children are stacked as further regions; the islands themselves get none.
ErrorKind TraceFacingRampEntriesTree(double tolerance, int32_t helixDirection, double top, double rampOffset,
                                     int32_t entryType, double legLength, double angle, double rampHeight,
                                     double helixRadius, TraceNestNode_t* regions) {
  std::vector<TraceNestNode_t*> stack;
  if (regions != nullptr) stack.push_back(regions);
  while (!stack.empty()) {
    TraceNestNode_t* ring = stack.back();
    stack.pop_back();
    // The stack holds whole rings, so one entry stands for a region and its neighbours.
    for (TraceNestNode_t* r : RegionRingNodes(ring)) {
      const ErrorKind rc = TraceFacingRampEntries(tolerance, helixDirection, top, rampOffset, entryType, legLength,
                                                  angle, rampHeight, helixRadius, r);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      for (TraceNestNode_t* island : RegionRingNodes(r->children))
        if (island->children != nullptr) stack.push_back(island->children);
    }
  }
  return ERR_OK;
}

// Expects the starts to be set already, for instance by TraceFacingSetStarts, because the links
// run between the start points. The passes are added to each top node's own traceLists.
ErrorKind TraceFacingLinkRoots(int32_t entryOnPass, double stepover, TraceNestNode_t* nest) {
  for (TraceNestNode_t* top : RegionRingNodes(nest)) {
    Vec3_t pos{0.0, 0.0, 0.0};
    int32_t state = 1;
    const ErrorKind rc =
        TracePocketingLinkPass(entryOnPass, 0, top, nullptr, stepover, &pos, &state, &top->traceLists);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceFacingSetStarts(TraceNestNode_t* nest) {
  for (TraceNestNode_t* top : RegionRingNodes(nest)) {
    const ErrorKind rc = TracePocketingSetStarts(1, 1, nullptr, nullptr, top);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Goes down to the deepest node that contains the new one and adds it to the children there,
// taking over the nodes it contains itself. With C under A, a new B between them ends up under A
// and C under B. The node must be detached from its old ring; after a failure it has not been
// inserted.
ErrorKind TraceFacingNestInsert(TraceNestNode_t* node, TraceNestNode_t** nest) {
  if (nest == nullptr || node == nullptr || node->boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  TraceNestNode_t** ring = nest;
  for (bool descended = true; descended;) {
    descended = false;
    for (TraceNestNode_t* n : RegionRingNodes(*ring)) {
      int32_t state = TRACE_NEST_OUTSIDE;
      if (n->boundary == nullptr) continue;
      ErrorKind rc = TraceNestTraceInTrace(node->boundary, n->boundary, &state);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (state == TRACE_NEST_INSIDE) {
        // The search starts over in the children of the containing node, until a ring has no node
        // around the new one.
        ring = &n->children;
        descended = true;
        break;
      }
      // An old node on the same outline gives way to the new one. The ring was collected
      // beforehand, so removing a node does not upset the walk.
      if (state == TRACE_NEST_ON_BOUNDARY) {
        BsListRemoveTyped(n, ring);
        TraceNestFreeAll(&n);
      }
    }
  }
  // Nodes of this ring inside the new node move under it.
  for (TraceNestNode_t* n : RegionRingNodes(*ring)) {
    int32_t state = TRACE_NEST_OUTSIDE;
    if (n->boundary == nullptr) continue;
    const ErrorKind rc = TraceNestTraceInTrace(n->boundary, node->boundary, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (state != TRACE_NEST_INSIDE) continue;
    BsListRemoveTyped(n, ring);
    BsListAppendTyped(n, &node->children);
  }
  BsListAppendTyped(node, ring);
  return ERR_OK;
}

// Empties the first list into the nest. A node is inserted without its children, so the result
// follows from where the outlines lie and not from the old structure.
ErrorKind TraceFacingNestBuild(TraceNestNode_t** nodes, TraceNestNode_t** nest) {
  if (nodes == nullptr || nest == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  while (*nodes != nullptr) {
    TraceNestNode_t* n = nullptr;
    BsListPopFirstTyped(nodes, &n);
    // Its children are inserted on their own later.
    if (n->children != nullptr) {
      // Added at the end of the list still to be worked through, so the loop reaches them without
      // recursion.
      BsListAppendListTyped(n->children, nodes);
      n->children = nullptr;
    }
    ErrorKind rc = n->boundary != nullptr ? TraceFacingNestInsert(n, nest) : ERR_OK;
    // A node without a trace cannot be placed and is freed; its children were saved above.
    if (n->boundary == nullptr) TraceNestFreeAll(&n);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Compares a node with the last top node and no other, so an outer loop must come directly before
// its inner ones. In the order A, b, C, d with b and d inside A, b goes under A but d becomes a
// top node, since C is then the last.
ErrorKind TraceFacingNestUnderPrevious(TraceNestNode_t** nodes, TraceNestNode_t** nest) {
  if (nodes == nullptr || nest == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  while (*nodes != nullptr) {
    TraceNestNode_t* n = nullptr;
    BsListPopFirstTyped(nodes, &n);
    TraceNestNode_t* last = *nest != nullptr ? static_cast<TraceNestNode_t*>((*nest)->prev) : nullptr;
    int32_t state = TRACE_NEST_OUTSIDE;
    if (last != nullptr && last->boundary != nullptr && n->boundary != nullptr) {
      const ErrorKind rc = TraceNestTraceInTrace(n->boundary, last->boundary, &state);
      if (rc != ERR_OK) {
        // Put into the nest even so, which keeps the node owned by one of the two lists.
        BsListAppendTyped(n, nest);
        return ErrorFail(rc, kSrc);
      }
    }
    if (state == TRACE_NEST_INSIDE) BsListAppendTyped(n, &last->children);
    else BsListAppendTyped(n, nest);
  }
  return ERR_OK;
}

namespace {

// A copy of the trace as a pass of the code at the end of the group list's
// last group, or of a new group.
ErrorKind AddPassCopy(bool newGroup, int32_t code, const Trace_t* trace, TraceListListNode_t** groups) {
  // The pass list takes over the copy and the original stays with its node; a copy that could not
  // be added is destroyed here.
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(trace, &copy);
  if (rc == ERR_OK) rc = TracePocketingAddPass(newGroup ? 1 : 0, code, copy, nullptr, groups);
  if (rc != ERR_OK) {
    RingDestroy(&copy);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind AddLink(const Vec3_t& from, const Vec3_t& to, bool newGroup, TraceListListNode_t** groups) {
  Trace_t* line = nullptr;
  ErrorKind rc = TraceLineCreate(&from, &to, &line);
  if (rc == ERR_OK) rc = TracePocketingAddPass(newGroup ? 1 : 0, PATH_SEG_TRANSITION, line, nullptr, groups);
  // The line belongs to this function until it has been added, so it is destroyed if that did not
  // succeed.
  if (rc != ERR_OK) {
    RingDestroy(&line);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

// Walks from each top node down to the child that starts nearest, writing cuts and links into the
// top node's groups. The other children become top nodes of the caller's ring, so the nest has a
// different shape afterwards, and start points of children are moved.
ErrorKind TraceFacingLinkNearestChildren(double stepover, TraceNestNode_t* nest) {
  if (nest == nullptr) return ERR_OK;
  // Within this distance a child left aside is still linked to the pass it came from; for a
  // stepover of 10 it is 14.14 plus the slack.
  const double near = std::sqrt(2.0) * stepover + kPocketLinkSlack;
  // Top nodes left over from a walk, with the end the walk was at.
  struct Pending {
    TraceNestNode_t* node;
    bool linked;
    Vec3_t from;
  };
  std::vector<Pending> queue;
  for (TraceNestNode_t* top : RegionRingNodes(nest)) queue.push_back({top, false, {}});
  // The queue grows inside the loop, so it is read by index: a reference or iterator would not
  // survive the vector's reallocation.
  for (size_t q = 0; q < queue.size(); ++q) {
    TraceNestNode_t* top = queue[q].node;
    if (top->boundary == nullptr || top->boundary->nodes == nullptr) continue;
    ErrorKind rc = ERR_OK;
    bool first = true;
    // A linked node opens its group with the transition, so the cut below must join that group;
    // without a link the cut opens the group itself.
    if (queue[q].linked) {
      rc = AddLink(queue[q].from, TraceVertexPos(TraceFirstVertex(top->boundary)), true, &top->traceLists);
      first = false;
    }
    if (rc == ERR_OK) rc = AddPassCopy(first, PATH_SEG_CUT, top->boundary, &top->traceLists);
    TraceNestNode_t* cur = top;
    while (rc == ERR_OK && cur->children != nullptr) {
      const Vec3_t end = TraceVertexPos(TraceLastVertex(cur->boundary));
      Trace_t* at = nullptr;
      // A trace of a single point stands for the end position, as the start search takes a trace
      // to be near to.
      rc = TraceAddPoint(&end, &at);
      TraceNestNode_t* best = nullptr;
      double bestDistance = DBL_MAX;
      for (TraceNestNode_t* c : RegionRingNodes(cur->children)) {
        if (rc != ERR_OK) break;
        if (c->boundary == nullptr || c->boundary->nodes == nullptr) continue;
        // Done before the distance is measured, so the children are compared by the starts they
        // will really have.
        rc = TraceSetStartNearTrace(0, at, c->boundary);
        const Vec3_t s = TraceVertexPos(TraceFirstVertex(c->boundary));
        const double d = std::hypot(s.x - end.x, s.y - end.y);
        if (d < bestDistance) {
          bestDistance = d;
          best = c;
        }
      }
      RingDestroy(&at);
      // Without a child that has a trace the walk ends here and the children stay where they are.
      if (rc != ERR_OK || best == nullptr) break;
      // The other children are walked as top nodes of their own.
      for (TraceNestNode_t* c : RegionRingNodes(cur->children)) {
        if (c == best) continue;
        BsListRemoveTyped(c, &cur->children);
        // The ring is not empty, so appending leaves its head alone and the caller's pointer still
        // reaches the added nodes.
        BsListAppendTyped(c, &nest);
        const Vec3_t s = c->boundary != nullptr && c->boundary->nodes != nullptr
                             ? TraceVertexPos(TraceFirstVertex(c->boundary))
                             : end;
        // The end is stored with the node, because by the time its turn comes the walk has moved
        // on.
        queue.push_back({c, std::hypot(s.x - end.x, s.y - end.y) < near, end});
      }
      // The chosen child is linked however far away it is; the distance limit applies to the
      // others.
      rc = AddLink(end, TraceVertexPos(TraceFirstVertex(best->boundary)), false, &top->traceLists);
      if (rc == ERR_OK) rc = AddPassCopy(false, PATH_SEG_CUT, best->boundary, &top->traceLists);
      cur = best;
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Keeps traces that touch the region boundary or an island, or whose test point lies in the
// region. Kept nodes go back to the end of the list they came from, which preserves their order.
ErrorKind TraceFacingKeepInRegion(const TraceNestNode_t* region, TraceListNode_t** list) {
  if (region == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Counted beforehand, because kept nodes are appended to the same list: one turn per original
  // node and no more.
  const int count = *list == nullptr ? 0 : BsListCount(*list);
  for (int i = 0; i < count; ++i) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(list, &n);
    bool keep = false;
    auto touches = [&](const Trace_t* b) {
      if (b == nullptr || n->trace == nullptr) return false;
      // Starts at the largest value, so a distance that was not found does not count as touching.
      double d = DBL_MAX;
      TraceMinDistance(n->trace, b, &d, nullptr, nullptr);
      return d <= kMinLength;
    };
    keep = touches(region->boundary);
    if (!keep && region->children != nullptr) {
      const TraceNestNode_t* island = region->children;
      do {
        keep = touches(island->boundary);
        island = TraceNestNext(island);
      } while (!keep && island != region->children);
    }
    // Touching is asked first, so a trace along the outline is kept whatever the inside test would
    // say about it.
    if (!keep) {
      int32_t inside = 0;
      const ErrorKind rc = TraceFacingInside(n->trace, region, &inside);
      if (rc != ERR_OK) {
        // The node goes back to the list, so the caller still owns it after the error.
        BsListAppendTyped(n, list);
        return ErrorFail(rc, kSrc);
      }
      keep = inside != 0;
    }
    if (keep) BsListAppendTyped(n, list);
    else TraceFreeList(&n);
  }
  return ERR_OK;
}

// Parallel cut lines across a region and the boundary passes after them.
#include "regions/VCut.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "buffers/LevelRecord.h"
#include "regions/TAH.h"
#include "regions/RegionNodes.h"
#include "regions/internal/RegionTouch.h"
#include "trace/traceCrossings.h"
#include "trace/traceGraphClip.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"
#include "trace/traceWalk.h"

namespace {

// Covers a region with parallel cut lines and turns their inside parts into groups of passes, by
// two separate routes. VCutRegionLines does it in one call: lines over the region's box, clip,
// chaining, then boundary passes on request. The other route works on a table of crossings, in
// this order: VCutLineCrossings, VCutSortLineCrossings, VCutResolveCrossings, VCutBoundaryOrder,
// VCutLinkOneWay or VCutLinkZigzag, VCutChainPasses. The line table owns the crossings and the
// chains only point at them, so it must outlive the making of passes. Resolving marks unwanted
// crossings as dropped; linking reuses the same mark for crossings already used.
const char kSrc[] = "src/VCut";

// Pieces whose ends meet this close are chained.
constexpr double kChainTolerance = 1e-6;
// A region box with a shorter XY diagonal gets no lines.
constexpr double kMinDiagonal = 1e-6;
// Offsets this close to the last offset L make no extra line.
constexpr double kLastLineSlack = 1e-6;
// Crossing work space of the clip.
constexpr int32_t kCrossingCapacity = 50;
constexpr int32_t kCrossingGrow = 25;
// The arena of the boundary pieces of one-way passes: its first block and
// the blocks added after it.
constexpr size_t kPieceArenaFirst = 64 * 1024;
constexpr size_t kPieceArenaBlock = 64 * 1024;

// Each item is the head of a list, so the lists go before the pointer array that holds them. The
// caller's pointer is cleared at the end, which makes a second call do nothing.
void FreeArrayOfLists(ArrayPtr_t** array) {
  if (*array == nullptr) return;
  for (int32_t i = 0; i < (*array)->count; ++i) {
    auto* l = static_cast<TraceListNode_t*>((*array)->items[i]);
    TraceFreeList(&l);
  }
  ArrayPtrFree(*array);
  *array = nullptr;
}

ErrorKind AppendLine(const Vec3_t& a, const Vec3_t& b, TraceListNode_t** lines) {
  TraceListNode_t* node = nullptr;
  const ErrorKind rc = TraceListLineCreate(&a, &b, &node, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendTyped(node, lines);
  return ERR_OK;
}

}  // namespace

// The lines are gathered in a list of their own and joined to *lines only when all of them are
// made, so a failure leaves the caller's list as it was. With a region, lines ahead of the first
// one that meets its outer boundary are left out; without one, nothing is skipped.
ErrorKind VCutMakeLines(int32_t code, const Box_t* box, double angle, double stepover, const TraceNestNode_t* region,
                        TraceListNode_t** lines) {
  if (box == nullptr || lines == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(stepover) || stepover <= 0.0 || !std::isfinite(angle) || code < 0 || code > 3)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // u runs along the lines and v is u turned a quarter to the left, the way the lines step. At
  // angle 0 the lines run along x and step along y.
  const double ux = std::cos(angle), uy = std::sin(angle);
  const double vx = -uy, vy = ux;
  // The box corners projected on u and v give the extent the lines must cover. For a box from
  // (0,0) to (4,2) at 90 degrees, u runs from 0 to 2 and v from -4 to 0, so the lines are 2 long
  // and the width to step over is 4.
  double umin = HUGE_VAL, umax = -HUGE_VAL, vmin = HUGE_VAL, vmax = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    const double x = (i & 1) != 0 ? box->max[0] : box->min[0];
    const double y = (i & 2) != 0 ? box->max[1] : box->min[1];
    const double u = x * ux + y * uy, v = x * vx + y * vy;
    umin = std::min(umin, u);
    umax = std::max(umax, u);
    vmin = std::min(vmin, v);
    vmax = std::max(vmax, v);
  }
  const double width = vmax - vmin;
  // Compared as a double before any line is made, so a tiny stepover is refused instead of filling
  // memory with lines.
  if (width / stepover > static_cast<double>(kVCutMaxLines)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Start corner (u0, v0), line direction su along u, step direction sv
  // along v.
  const bool fromUmax = code == 0 || code == 3;
  const bool fromVmax = code == 2 || code == 3;
  // The code picks the corner: 0 is (umax, vmin), 1 is (umin, vmin), 2 is (umin, vmax) and 3 is
  // (umax, vmax). The signs su and sv then point from that corner into the box.
  const double u0 = fromUmax ? umax : umin, v0 = fromVmax ? vmax : vmin;
  const double su = fromUmax ? -1.0 : 1.0, sv = fromVmax ? -1.0 : 1.0;
  const double length = umax - umin;
  const double z = (box->min[2] + box->max[2]) / 2.0;
  // Offsets t are counted from the starting edge. With width 10, stepover 3 and a small inset e,
  // the lines lie at e, 3+e, 6+e and 9+e, and an extra one at 10-2e closes the remaining gap.
  const double last = width - 2.0 * kVCutEdgeInset;
  TraceListNode_t* made = nullptr;
  bool crossing = region == nullptr || region->boundary == nullptr;
  auto add = [&](double t) -> ErrorKind {
    const double u = u0, v = v0 + sv * t;
    const Vec3_t a{u * ux + v * vx, u * uy + v * vy, z};
    const double ue = u + su * length;
    const Vec3_t b{ue * ux + v * vx, ue * uy + v * vy, z};
    // Tested against the outer boundary alone and just until the first hit. From then on lines are
    // added without a test, even where they miss the region again.
    if (!crossing) {
      Trace_t* line = nullptr;
      ErrorKind rc = TraceLineCreate(&a, &b, &line);
      int32_t meet = 0;
      if (rc == ERR_OK) rc = TracesIntersect(kTraceSamePoint, line, region->boundary, &meet);
      RingDestroy(&line);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (meet == 0) return ERR_OK;
      crossing = true;
    }
    return AppendLine(a, b, &made);
  };
  ErrorKind rc = ERR_OK;
  double t = kVCutEdgeInset;
  for (int64_t k = 1; rc == ERR_OK && t < last - kLastLineSlack; ++k) {
    rc = add(t);
    // Worked out from k rather than by adding stepover to t, so rounding errors do not pile up
    // over many lines.
    t = kVCutEdgeInset + static_cast<double>(k) * stepover;
  }
  if (rc == ERR_OK && std::fabs(t - last) > kLastLineSlack) rc = add(last);
  if (rc != ERR_OK) {
    TraceFreeList(&made);
    return ErrorFail(rc, kSrc);
  }
  if (made != nullptr) BsListAppendListTyped(made, lines);
  return ERR_OK;
}

// ERR_OK with *groups null is a normal result: the box is too small, no line was made, or the clip
// left no piece of a line. In that last case the boundary passes are left out as well, since they
// are added only to groups that already exist.
ErrorKind VCutRegionLines(int32_t oneWay, int32_t code, int32_t boundaryPass, int32_t cutDirection, double angle,
                          double stepover, const TraceNestNode_t* region, TraceListListNode_t** groups) {
  if (groups == nullptr || region == nullptr || region->boundary == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *groups = nullptr;
  const ErrorKind checked = RegionCheckOutlines(region, region->children);
  if (checked != ERR_OK) return ErrorFail(checked, kSrc);
  Box_t box{};
  TraceBox(region->boundary, &box);
  if (std::hypot(box.max[0] - box.min[0], box.max[1] - box.min[1]) < kMinDiagonal) return ERR_OK;
  TraceListNode_t* lines = nullptr;
  ErrorKind rc = VCutMakeLines(code, &box, angle, stepover, region, &lines);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (lines == nullptr) return ERR_OK;
  Array_t* crossings = nullptr;
  ArrayPtr_t* boundaryPieces = nullptr;
  ArrayPtr_t* linePieces = nullptr;
  // One-way passes take no boundary vertex: the boundary pieces are made in
  // an arena and dropped with it.
  Arena_t* arena = nullptr;
  if (oneWay != 0) {
    arena = ArenaCreate("VCut boundary pieces", kPieceArenaFirst, kPieceArenaBlock);
    // The shared clean-up further down is not reached from here, so the lines are freed on the
    // spot.
    if (arena == nullptr) {
      TraceFreeList(&lines);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
  }
  rc = TraceCrossingArrayCreate(kCrossingCapacity, kCrossingGrow, &crossings);
  if (rc == ERR_OK) {
    rc = arena != nullptr
             ? TraceGraphClipToRegionInArena(region, crossings, &lines, arena, &boundaryPieces, &linePieces)
             : TraceGraphClipToRegion(region, crossings, &lines, &boundaryPieces, &linePieces);
  }
  // The lines and the crossing work space serve the clip alone, so they are released before rc is
  // looked at, on success and failure alike.
  TraceFreeList(&lines);
  ArrayFree(crossings);
  TraceListListNode_t* made = nullptr;
  if (rc == ERR_OK && linePieces != nullptr && linePieces->count > 0) {
    rc = oneWay != 0 ? TraceGraphChainTwoSets(0, kChainTolerance, linePieces, boundaryPieces, &made)
                     : TraceGraphChainTwoSetsBidirectional(kChainTolerance, linePieces, boundaryPieces, &made);
  }
  // Both arrays go before the arena: in one-way mode the boundary pieces live inside it, and
  // freeing their lists has to read them.
  FreeArrayOfLists(&linePieces);
  FreeArrayOfLists(&boundaryPieces);
  ArenaDestroy(&arena);
  if (rc == ERR_OK && made != nullptr && boundaryPass == 1)
    rc = VCutBoundaryPasses(cutDirection, region, region->children, &made);
  if (rc != ERR_OK) {
    // Also frees the boundary groups that VCutBoundaryPasses had appended before it failed.
    TraceListListFree(&made);
    return ErrorFail(rc, kSrc);
  }
  *groups = made;
  return ERR_OK;
}

// Appends one group for each outline that yields pieces, the outer boundary first and then the
// islands in ring order. Groups appended before a failure stay in *groups, so the caller has to
// free them, as VCutRegionLines does.
ErrorKind VCutBoundaryPasses(int32_t direction, const TraceNestNode_t* region, const TraceNestNode_t* islands,
                             TraceListListNode_t** groups) {
  if (groups == nullptr || (region == nullptr && islands == nullptr)) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto passesOf = [&](const Trace_t* trace) -> ErrorKind {
    if (trace == nullptr) return ERR_OK;
    TraceListNode_t* pieces = nullptr;
    int32_t whole = 0;
    ErrorKind rc = TahSplitBoundaryByKind(trace, &pieces, &whole);
    // The pieces are new traces, so the tag of the outline they come from is set on them here.
    if (rc == ERR_OK) rc = TraceListSetTag(trace->tag, pieces);
    if (rc == ERR_OK && pieces != nullptr) {
      TraceListNode_t* n = pieces;
      do {
        n->segmentCode = PATH_SEG_CUT;
        // Direction 1 turns each piece around in itself; with other values the pieces keep the
        // direction of the outline.
        if (direction == 1) RingReverse(n->trace);
        n = TraceListNext(n);
      } while (n != pieces);
      auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
      if (group == nullptr) rc = ERR_NO_MEMORY;
      if (group != nullptr) {
        group->next = group;
        group->prev = group;
        group->traces = pieces;
        // The group owns the pieces from here on. Clearing the pointer keeps the failure branch
        // below from freeing them a second time.
        pieces = nullptr;
        BsListAppendTyped(group, groups);
      }
    }
    if (rc != ERR_OK) {
      TraceFreeList(&pieces);
      return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  };
  ErrorKind rc = region != nullptr ? passesOf(region->boundary) : ERR_OK;
  if (rc == ERR_OK && islands != nullptr) {
    const TraceNestNode_t* island = islands;
    do {
      rc = passesOf(island->boundary);
      island = TraceNestNext(island);
    } while (rc == ERR_OK && island != islands);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- The crossing-list pipeline --------------------------------------------------------

namespace {

// Crossings closer than this are one point.
constexpr double kSamePoint = 1e-6;
// Consecutive crossings closer than this are one crossing (by midpoints).
constexpr double kTwinCrossing = 1e-14;
// Side tests of boundary vertices against a line.
constexpr double kSideTol = 1e-12;
// A boundary parameter this close to 0 or 1 lies on a vertex.
constexpr double kVertexParam = 1e-14;
// Edge flags of the ends of a line piece: the crossed boundary segment
// starts with edge kind 2 (open), or not.
constexpr int32_t kEndOnOpen = 4;
constexpr int32_t kEndOnWall = 3;

Vec3_t PosOf(const TracePosition_t& p) { return Vec3_t{p.x, p.y, p.z}; }

// Each crossing is first made a ring of its own, because its links still point into the old order.
// The first element becomes the head, and the head is what marks the start of a line for later
// steps.
void RelinkList(const std::vector<VCutCrossing_t*>& order, VCutCrossing_t** list) {
  *list = nullptr;
  for (VCutCrossing_t* c : order) {
    c->next = c;
    c->prev = c;
    BsListAppendTyped(c, list);
  }
}

// Frees the dropped crossings and numbers the others.
void RemoveDropped(VCutCrossing_t** list) {
  // The loop runs over a collected copy of the ring, so a node can be freed without breaking the
  // walk. Boundary links are not repaired here, so they may be set only after the last removal.
  std::vector<VCutCrossing_t*> kept;
  for (VCutCrossing_t* c : RegionCircleNodes(*list)) {
    if (c->dropped != 0) free(c);
    else kept.push_back(c);
  }
  RelinkList(kept, list);
  // VCutLinkZigzag depends on these numbers: their order tells the way along the line, and their
  // parity tells entries (0, 2, ...) from exits (1, 3, ...).
  for (size_t i = 0; i < kept.size(); ++i) kept[i]->ordinal = static_cast<int32_t>(i);
}

// -1, 0, 1: the side of q against the line through p along the unit t.
int32_t SideOf(const Vec3_t& p, const Vec3_t& t, const Vec3_t& q) {
  // As t has length 1, the cross product is the signed distance of q from the line. With p at
  // (0,0), t = (1,0) and q = (3,2) it is 2, so q lies on the left and the result is 1.
  const double cross = t.x * (q.y - p.y) - t.y * (q.x - p.x);
  if (cross > kSideTol) return 1;
  if (cross < -kSideTol) return -1;
  return 0;
}

// The side of the first vertex off the line met walking from `from` (given
// vertex included) forward or backward, stopping before `stopA`/`stopB`
// (null: no stop) and after one round.
int32_t WalkSide(const Trace_t* trace, const RingNode_t* from, bool forward, const RingNode_t* stopA,
                 const RingNode_t* stopB, const Vec3_t& p, const Vec3_t& t) {
  const int count = RingCount(trace);
  const RingNode_t* n = from;
  for (int i = 0; i < count && n != nullptr; ++i) {
    // A result of 0 therefore has two meanings: a stop vertex was reached, or every vertex visited
    // lies on the line. Callers treat both as no side found.
    if ((stopA != nullptr && n == stopA) || (stopB != nullptr && n == stopB)) return 0;
    const int32_t side = SideOf(p, t, TraceVertexPos(TraceNodeVertex(n)));
    if (side != 0) return side;
    n = forward ? RingNodeNext(n) : RingNodePrev(n);
  }
  return 0;
}

Vec3_t LineDirection(const VCutCrossing_t* c) {
  const RingNode_t* n = c->onLine.node;
  const RingNode_t* m = n != nullptr ? RingNodeNext(n) : nullptr;
  if (n == nullptr || m == nullptr) return Vec3_t{1.0, 0.0, 0.0};
  const TraceVertex_t* a = TraceNodeVertex(n);
  const TraceVertex_t* b = TraceNodeVertex(m);
  const double dx = b->x - a->x, dy = b->y - a->y, len = std::hypot(dx, dy);
  // Written as a negation so that a NaN length falls back to the x direction as well, not just a
  // zero one.
  if (!(len > 0.0)) return Vec3_t{1.0, 0.0, 0.0};
  return Vec3_t{dx / len, dy / len, 0.0};
}

bool AtVertex(const TracePosition_t& p) { return p.param <= kVertexParam || p.param >= 1.0 - kVertexParam; }

// The boundary vertices just after and just before the crossing's point.
const RingNode_t* AfterPoint(const TracePosition_t& p) {
  // Near parameter 1 the point is the segment's end vertex itself, so the vertex after it is two
  // nodes on. At 0.5 it is simply the segment's end.
  return p.param >= 1.0 - kVertexParam ? RingNodeNext(RingNodeNext(p.node)) : RingNodeNext(p.node);
}
const RingNode_t* BeforePoint(const TracePosition_t& p) {
  // Near parameter 0 the point is the segment's start vertex, so the one before it is the previous
  // node. At 0.5 the start vertex already lies before the point.
  return p.param <= kVertexParam ? RingNodePrev(p.node) : p.node;
}

ErrorKind NewChain(ArrayPtr_t* chains, VCutStep_t** chain) {
  // On success the array holds the chain and the caller's pointer is cleared, so its later
  // FreeSteps does nothing. On failure the caller still owns the steps.
  const ErrorKind rc = ArrayPtrAdd(*chain, chains);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *chain = nullptr;
  return ERR_OK;
}

ErrorKind AddStep(VCutCrossing_t* c, int32_t kind, int32_t direction, VCutStep_t** chain) {
  auto* s = static_cast<VCutStep_t*>(calloc(1, sizeof(VCutStep_t)));
  if (s == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  s->next = s;
  s->prev = s;
  // The step borrows the crossing; FreeSteps releases steps alone, and the crossing stays with the
  // line table.
  s->crossing = c;
  s->kind = kind;
  s->direction = direction;
  BsListAppendTyped(s, chain);
  return ERR_OK;
}

void FreeSteps(VCutStep_t** chain) {
  while (*chain != nullptr) {
    VCutStep_t* s = nullptr;
    BsListPopFirstTyped(chain, &s);
    free(s);
  }
}

VCutTableEntry_t* Entry(Array_t* table, int i) { return static_cast<VCutTableEntry_t*>(ArrayAt(table, i)); }

}  // namespace

int32_t VCutIsDropped(const VCutCrossing_t* crossing) { return crossing == nullptr ? 0 : crossing->dropped; }

// Every line gets an entry, even one without a trace or without crossings, so entry i belongs to
// the i-th line of the list. VCutLinkZigzag needs this to find a line's entry.
ErrorKind VCutLineCrossings(TraceListNode_t* lines, const TraceNestNode_t* region, const TraceNestNode_t* islands,
                            Array_t** table) {
  if (lines == nullptr || region == nullptr || region->boundary == nullptr || table == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *table = nullptr;
  const int count = BsListCount(lines);
  Array_t* out = nullptr;
  Array_t* found = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(VCutTableEntry_t)), std::max(count, 1), 5, &out);
  if (rc == ERR_OK) rc = TraceCrossingArrayCreate(kCrossingCapacity, kCrossingGrow, &found);
  std::vector<Trace_t*> traces{region->boundary};
  if (islands != nullptr) {
    const TraceNestNode_t* i = islands;
    do {
      if (i->boundary != nullptr) traces.push_back(i->boundary);
      i = TraceNestNext(i);
    } while (i != islands);
  }
  // Every line meets every boundary: the boundaries' segments are indexed
  // once (the records are those of TraceIntersect).
  std::vector<TraceSegmentIndex> indexes;
  indexes.reserve(traces.size());
  for (Trace_t* t : traces) indexes.emplace_back(TraceCrossingIndex(TraceCrossingSegments(t), TraceSegmentIndex::kXY));
  std::vector<int> scratch;
  TraceListNode_t* line = lines;
  for (int index = 0; rc == ERR_OK && index < count; ++index, line = TraceListNext(line)) {
    // One result array serves all lines, so it has to be emptied or the crossings of the previous
    // line would be counted again.
    ArrayClear(found);
    for (size_t k = 0; rc == ERR_OK && line->trace != nullptr && k < traces.size(); ++k) {
      std::vector<TraceBoxedSegment> segments = TraceCrossingSegments(line->trace);
      rc = TraceIntersectIndexed(line->trace, &segments, traces[k], indexes[k], found, &scratch);
    }
    VCutTableEntry_t entry{VCUT_ENTRY_LINE, index, nullptr};
    for (int k = 0; rc == ERR_OK && k < ArrayCount(found); ++k) {
      const auto* x = static_cast<const TraceCrossing_t*>(ArrayAt(found, k));
      // The zeroed memory matters: dropped 0 means still free, and null boundary links mean that
      // no neighbour along the outline is known yet.
      auto* c = static_cast<VCutCrossing_t*>(calloc(1, sizeof(VCutCrossing_t)));
      if (c == nullptr) {
        rc = ERR_NO_MEMORY;
        break;
      }
      c->next = c;
      c->prev = c;
      c->onLine = x->first;
      c->onBoundary = x->second;
      BsListAppendTyped(c, &entry.crossings);
    }
    if (rc == ERR_OK) rc = ArrayAdd(&entry, out);
    if (rc != ERR_OK) {
      // This entry may not have reached the table, so its crossings are freed here. Those of
      // earlier entries go with the table below.
      for (VCutCrossing_t* c : RegionCircleNodes(entry.crossings)) free(c);
    }
  }
  ArrayFree(found);
  if (rc != ERR_OK) {
    VCutFreeLineTable(&out);
    return ErrorFail(rc, kSrc);
  }
  *table = out;
  return ERR_OK;
}

ErrorKind VCutSortCrossingList(VCutCrossing_t** list) {
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  std::vector<VCutCrossing_t*> order = RegionCircleNodes(*list);
  std::stable_sort(order.begin(), order.end(), [](const VCutCrossing_t* a, const VCutCrossing_t* b) {
    // The segment index decides first and the parameter only within one segment: segment 0 at 0.9
    // comes before segment 1 at 0.1. Equal places keep the order in which they were found.
    if (a->onLine.index != b->onLine.index) return a->onLine.index < b->onLine.index;
    return a->onLine.param < b->onLine.param;
  });
  RelinkList(order, list);
  return ERR_OK;
}

// Must run before the crossings are resolved, because resolving compares each crossing with the
// next one in the list and takes it for the nearest along the line.
ErrorKind VCutSortLineCrossings(Array_t* table) {
  if (table == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int i = 0; i < ArrayCount(table); ++i) {
    VCutTableEntry_t* e = Entry(table, i);
    if (e->kind != VCUT_ENTRY_LINE) continue;
    const ErrorKind rc = VCutSortCrossingList(&e->crossings);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Looks at the side on which the outline arrives and the side on which it leaves. For the line y =
// 0 and a corner at (5,0), neighbours (4,1) and (6,1) both give 1, a touch; (4,-1) and (6,1) give
// -1 and 1, a real crossing. If either side is not found, it is no touch.
int VCutTouchAtPoint(const VCutCrossing_t* a) {
  if (a == nullptr || a->onBoundary.trace == nullptr || a->onBoundary.node == nullptr) return 0;
  const Vec3_t t = LineDirection(a);
  const Vec3_t p = PosOf(a->onLine);
  const int32_t after = WalkSide(a->onBoundary.trace, AfterPoint(a->onBoundary), true, nullptr, nullptr, p, t);
  const int32_t before = WalkSide(a->onBoundary.trace, BeforePoint(a->onBoundary), false, nullptr, nullptr, p, t);
  return after != 0 && after == before ? 1 : 0;
}

// The same test for a stretch of outline. The walks start on either side of the segment vertex of
// a and give 0 on meeting the segment vertex of a or b, so they do not run past the other
// crossing.
int VCutTouchAlongEdge(const VCutCrossing_t* a, const VCutCrossing_t* b) {
  if (a == nullptr || b == nullptr || a->onBoundary.node == nullptr) return 0;
  const Vec3_t t = LineDirection(a);
  const Vec3_t p = PosOf(a->onLine);
  const RingNode_t* na = a->onBoundary.node;
  const RingNode_t* nb = b->onBoundary.node;
  const int32_t after = WalkSide(a->onBoundary.trace, RingNodeNext(na), true, na, nb, p, t);
  const int32_t before = WalkSide(a->onBoundary.trace, RingNodePrev(na), false, na, nb, p, t);
  return after != 0 && after == before ? 1 : 0;
}

// Settles two neighbouring crossings of one line by marking a, b, both or neither; nothing is
// freed here. Crossings further apart than kSamePoint are left alone unless they share an outline
// and at least one lies on a vertex.
ErrorKind VCutResolvePair(VCutCrossing_t* a, VCutCrossing_t* b) {
  if (a == nullptr || b == nullptr) return ERR_OK;
  const Vec3_t pa = PosOf(a->onLine), pb = PosOf(b->onLine);
  const double d = std::sqrt((pa.x - pb.x) * (pa.x - pb.x) + (pa.y - pb.y) * (pa.y - pb.y) +
                             (pa.z - pb.z) * (pa.z - pb.z));
  const bool onVertex = AtVertex(a->onBoundary) || AtVertex(b->onBoundary);
  if (onVertex && d > kSamePoint && a->onBoundary.trace == b->onBoundary.trace) {
    // The distance test above keeps d away from zero for this division.
    const Vec3_t t{(pb.x - pa.x) / d, (pb.y - pa.y) / d, 0.0};
    const Trace_t* trace = a->onBoundary.trace;
    const int32_t back = WalkSide(trace, BeforePoint(a->onBoundary), false, nullptr, nullptr, pa, t);
    // The walk ahead stops at the segment vertex of b, so 0 here means that no vertex off the line
    // was met between the two crossings.
    const int32_t ahead = WalkSide(trace, AfterPoint(a->onBoundary), true, b->onBoundary.node, nullptr, pa, t);
    if (back != 0 && ahead != 0) {
      // The boundary leaves the line between A and B.
      if (AtVertex(a->onBoundary) && VCutTouchAlongEdge(a, b) != 0) a->dropped = 1;
      return ERR_OK;
    }
    // The boundary runs along the line from A to B.
    const int32_t afterB = WalkSide(trace, AfterPoint(b->onBoundary), true, nullptr, nullptr, pa, t);
    a->dropped = 1;
    // If back and afterB are both 1, the outline came from the left, followed the line and
    // returned to the left, so neither crossing counts. If afterB is -1 it changed sides, and b
    // alone stands for the whole stretch.
    if (afterB != 0 && afterB == back) b->dropped = 1;
    return ERR_OK;
  }
  if (d <= kSamePoint) {
    // Two crossings at one place, as when both segments at a corner report it, count once. If the
    // outline only touches the line there, the second goes too.
    a->dropped = 1;
    if (VCutTouchAtPoint(a) != 0) b->dropped = 1;
  }
  return ERR_OK;
}

// Decides anew which crossings to keep by testing the middle of each gap, so that entries and
// exits alternate. It frees the rejected ones and renumbers the rest. The last crossing has no gap
// after it and is kept without a test.
ErrorKind VCutResolveByMidpoints(const TraceNestNode_t* region, const TraceNestNode_t* islands,
                                 VCutCrossing_t** list) {
  if (list == nullptr || region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<VCutCrossing_t*> all = RegionCircleNodes(*list);
  // Clears the marks of the pair-by-pair pass: they led to an odd count, so this pass starts from
  // all crossings again.
  for (VCutCrossing_t* c : all) c->dropped = 0;
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    const Vec3_t p = PosOf(all[i]->onLine), q = PosOf(all[i + 1]->onLine);
    if (std::hypot(p.x - q.x, p.y - q.y) < kTwinCrossing) all[i]->dropped = 1;
  }
  RemoveDropped(list);
  all = RegionCircleNodes(*list);
  int32_t kept = 0;
  for (size_t k = 1; k < all.size(); ++k) {
    VCutCrossing_t* e = all[k - 1];
    VCutCrossing_t* b = all[k];
    const Vec3_t p = PosOf(e->onLine), q = PosOf(b->onLine);
    const Vec3_t mid{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
    int32_t state = TRACE_NEST_OUTSIDE;
    const ErrorKind rc = TraceNestPointInNode(&mid, region, islands, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const bool even = kept % 2 == 0;
    // With an even number kept the line is still outside, so the next crossing must lead inside;
    // with an odd number it must lead out. For crossings at 0, 4 and 10 and an inside from 0 to
    // 10, the middle 2 keeps 0, the middle 7 is still inside and drops 4, and 10 stays as the
    // exit.
    if ((state == TRACE_NEST_OUTSIDE && even) || (state != TRACE_NEST_OUTSIDE && !even)) e->dropped = 1;
    else ++kept;
  }
  RemoveDropped(list);
  return ERR_OK;
}

ErrorKind VCutResolveCrossings(const TraceNestNode_t* region, const TraceNestNode_t* islands, Array_t* table) {
  if (table == nullptr || region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int i = 0; i < ArrayCount(table); ++i) {
    VCutTableEntry_t* e = Entry(table, i);
    if (e->kind != VCUT_ENTRY_LINE) continue;
    const std::vector<VCutCrossing_t*> all = RegionCircleNodes(e->crossings);
    // A crossing already dropped as the second of a pair is not used as the first of the next one.
    for (size_t k = 0; k + 1 < all.size(); ++k)
      if (all[k]->dropped == 0) VCutResolvePair(all[k], all[k + 1]);
    int kept = 0;
    for (VCutCrossing_t* c : all) kept += c->dropped == 0 ? 1 : 0;
    // A line that begins and ends outside closed outlines enters as often as it leaves. An odd
    // count shows that the pair rules did not settle the line, so the midpoint test takes over.
    if (kept % 2 != 0) {
      const ErrorKind rc = VCutResolveByMidpoints(region, islands, &e->crossings);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    } else {
      RemoveDropped(&e->crossings);
    }
  }
  return ERR_OK;
}

// Links the crossings a second time, now in their order along each outline, while next and prev
// keep the order along the line. It must follow VCutResolveCrossings, since a crossing freed later
// would leave these links dangling.
ErrorKind VCutBoundaryOrder(const TraceNestNode_t* region, const TraceNestNode_t* islands, Array_t* table,
                            Array_t** boundaryTable) {
  if (region == nullptr || region->boundary == nullptr || table == nullptr || boundaryTable == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *boundaryTable = nullptr;
  std::vector<const Trace_t*> traces{region->boundary};
  if (islands != nullptr) {
    const TraceNestNode_t* i = islands;
    do {
      traces.push_back(i->boundary);
      i = TraceNestNext(i);
    } while (i != islands);
  }
  Array_t* out = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(VCutTableEntry_t)), static_cast<int>(traces.size()), 5, &out);
  for (size_t j = 0; rc == ERR_OK && j < traces.size(); ++j) {
    std::vector<VCutCrossing_t*> along;
    for (int i = 0; i < ArrayCount(table); ++i) {
      VCutTableEntry_t* e = Entry(table, i);
      if (e->kind != VCUT_ENTRY_LINE) continue;
      for (VCutCrossing_t* c : RegionCircleNodes(e->crossings))
        if (c->onBoundary.trace == traces[j]) along.push_back(c);
    }
    if (along.empty()) continue;
    std::stable_sort(along.begin(), along.end(), [](const VCutCrossing_t* a, const VCutCrossing_t* b) {
      if (a->onBoundary.index != b->onBoundary.index) return a->onBoundary.index < b->onBoundary.index;
      return a->onBoundary.param < b->onBoundary.param;
    });
    const size_t n = along.size();
    for (size_t k = 0; k < n; ++k) {
      // The links close into a ring because the outline does. A lone crossing becomes its own
      // neighbour on both sides.
      along[k]->boundaryNext = along[(k + 1) % n];
      along[k]->boundaryPrev = along[(k + n - 1) % n];
    }
    // The entry borrows its head from the line table, and outlines without crossings get no entry.
    // The different kind keeps VCutFreeLineTable from freeing these crossings.
    const VCutTableEntry_t entry{VCUT_ENTRY_TRACE, static_cast<int32_t>(j), along.front()};
    rc = ArrayAdd(&entry, out);
  }
  if (rc != ERR_OK) {
    ArrayFree(out);
    return ErrorFail(rc, kSrc);
  }
  *boundaryTable = out;
  return ERR_OK;
}

// Makes one chain of two steps for each inside stretch, from entry to exit, so the cuts run the
// way of their lines. It follows one area from line to line before it takes the next: in a U shape
// with upright legs and level lines, the left leg is cut on all its lines first and then the right
// one.
ErrorKind VCutLinkOneWay(Array_t* table, ArrayPtr_t** chains) {
  if (table == nullptr || chains == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ArrayPtrCreate(10, 10, chains);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int lines = ArrayCount(table);
  auto markLine = [](VCutCrossing_t* list) {
    for (VCutCrossing_t* c : RegionCircleNodes(list)) c->dropped = 1;
  };
  while (rc == ERR_OK) {
    // The first free crossing; a free one at an odd place spoils its line.
    int startLine = -1;
    VCutCrossing_t* start = nullptr;
    for (int j = 0; j < lines && start == nullptr; ++j) {
      VCutTableEntry_t* e = Entry(table, j);
      if (e->kind != VCUT_ENTRY_LINE) continue;
      const std::vector<VCutCrossing_t*> all = RegionCircleNodes(e->crossings);
      for (size_t i = 0; i < all.size(); ++i) {
        if (all[i]->dropped != 0) continue;
        // Crossings are used up in pairs, so the first free one should be an entry. If it sits at
        // an odd place the pairing is broken, and the whole line is marked used and passed over.
        if (i % 2 != 0) {
          markLine(e->crossings);
          break;
        }
        start = all[i];
        startLine = j;
        break;
      }
    }
    if (start == nullptr) break;
    VCutCrossing_t* previous = nullptr;
    for (int j = startLine; rc == ERR_OK && j < lines; ++j) {
      VCutTableEntry_t* e = Entry(table, j);
      const std::vector<VCutCrossing_t*> all = RegionCircleNodes(e->crossings);
      size_t at = all.size();
      // Only even places can be entries. After the first line, the entry must be next to the
      // previous line's entry along the outline, in either direction, which keeps the run within
      // one area.
      for (size_t i = 0; i < all.size(); i += 2) {
        if (previous == nullptr ? all[i] == start
                                : (all[i]->boundaryNext == previous || all[i]->boundaryPrev == previous)) {
          at = i;
          break;
        }
      }
      // Covers both cases: no matching entry, where at still equals the size, and an entry without
      // a partner after it.
      if (at + 1 >= all.size()) break;
      VCutCrossing_t* x = all[at];
      VCutCrossing_t* y = all[at + 1];
      const bool free = x->dropped == 0 && y->dropped == 0;
      // Marked before the check, so a pair with one end already used is used up as well and the
      // run ends there.
      x->dropped = 1;
      y->dropped = 1;
      if (!free) break;
      VCutStep_t* chain = nullptr;
      rc = AddStep(x, VCUT_STEP_LINE, 0, &chain);
      if (rc == ERR_OK) rc = AddStep(y, VCUT_STEP_LINE, 0, &chain);
      if (rc == ERR_OK) rc = NewChain(*chains, &chain);
      FreeSteps(&chain);
      previous = x;
    }
  }
  if (rc != ERR_OK) {
    VCutFreeChains(chains);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Joins the lines into long chains that run to and fro, linked along the outlines. The lines must
// be the list the table was built from, in the same order, and the boundary links must be set.
ErrorKind VCutLinkZigzag(TraceListNode_t* lines, Array_t* table, ArrayPtr_t** chains) {
  if (table == nullptr || chains == nullptr || lines == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ArrayPtrCreate(10, 10, chains);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int count = ArrayCount(table);
  // The line of each crossing: its table index, by its line trace.
  std::vector<const Trace_t*> lineTraces;
  {
    TraceListNode_t* l = lines;
    do {
      lineTraces.push_back(l->trace);
      l = TraceListNext(l);
    } while (l != lines);
  }
  std::unordered_map<const Trace_t*, int> lineIndex;
  for (size_t j = 0; j < lineTraces.size(); ++j) lineIndex.emplace(lineTraces[j], static_cast<int>(j));
  auto lineOf = [&](const VCutCrossing_t* c) {
    const auto it = lineIndex.find(c->onLine.trace);
    return it == lineIndex.end() ? -1 : it->second;
  };
  const int n = static_cast<int>(lineTraces.size());
  auto neighbour = [&](const VCutCrossing_t* c, int32_t d) -> VCutCrossing_t* {
    const int j = lineOf(c);
    if (j < 0 || j >= count) return nullptr;
    VCutCrossing_t* head = Entry(table, j)->crossings;
    // The list is a ring, so the head marks its ends. Direction 0 has no neighbour after the last
    // crossing, and direction 1 none before the first.
    if (d == 0) return c->next == head ? nullptr : static_cast<VCutCrossing_t*>(c->next);
    return c == head ? nullptr : static_cast<VCutCrossing_t*>(c->prev);
  };
  // Crossings once used stay used: the search for the first free one goes
  // on from where it stopped.
  int scanLine = 0;
  while (rc == ERR_OK) {
    VCutCrossing_t* x = nullptr;
    for (; scanLine < count && x == nullptr; ++scanLine) {
      for (VCutCrossing_t* c : RegionCircleNodes(Entry(table, scanLine)->crossings))
        if (c->dropped == 0) {
          x = c;
          break;
        }
      // Leaves before scanLine is advanced, so the same line is searched again next time for its
      // other free crossings.
      if (x != nullptr) break;
    }
    if (x == nullptr) break;
    VCutStep_t* chain = nullptr;
    // If a neighbour along the outline is already used, the new chain starts there, so its first
    // pass is the way along the outline to x. Direction 0 follows the outline's order and 1 goes
    // against it.
    if (x->boundaryPrev != nullptr && x->boundaryPrev->dropped != 0)
      rc = AddStep(x->boundaryPrev, VCUT_STEP_BOUNDARY, 0, &chain);
    else if (x->boundaryNext != nullptr && x->boundaryNext->dropped != 0)
      rc = AddStep(x->boundaryNext, VCUT_STEP_BOUNDARY, 1, &chain);
    int32_t d = 0;
    while (rc == ERR_OK) {
      VCutCrossing_t* y = neighbour(x, d);
      // Nothing is left to cut from x: the line ends, the partner is used, or the ring has wrapped
      // around. Marking x used keeps the outer search from finding it again.
      if (y == nullptr || y->dropped != 0 || (d == 0 ? y->ordinal < x->ordinal : y->ordinal > x->ordinal)) {
        x->dropped = 1;
        break;
      }
      rc = AddStep(x, VCUT_STEP_LINE, d, &chain);
      x->dropped = 1;
      if (rc != ERR_OK) break;
      const int jx = lineOf(x);
      const int jNext = (jx + 1) % n, jPrev = (jx + n - 1) % n;
      auto consider = [&](VCutCrossing_t* h, int32_t way, bool* going, bool* ending) {
        *going = false;
        *ending = false;
        if (h == nullptr) return;
        const int jh = lineOf(h);
        if (jh == jNext && h->dropped == 0 && (h->ordinal % 2) == (y->ordinal % 2)) {
          *going = true;
          d = 1 - d;
          return;
        }
        // The outline returns to the same line further on, as around an island: from crossing 1 to
        // crossing 2. The cut then goes on in the same direction, so d stays.
        if (jh == jx && h != x) {
          *going = true;
          return;
        }
        // Following the outline forward leads to a line that is neither this one nor next to it,
        // so the chain ends at y and the way back is not tried.
        if (way == 0 && jh != jNext && jh != jPrev && jh != jx) *ending = true;
      };
      bool going = false, ending = false;
      consider(y->boundaryNext, 0, &going, &ending);
      if (going || ending) {
        rc = AddStep(y, VCUT_STEP_BOUNDARY, 0, &chain);
        y->dropped = 1;
        if (ending || rc != ERR_OK) break;
        x = y->boundaryNext;
        continue;
      }
      consider(y->boundaryPrev, 1, &going, &ending);
      // Added even when there is no way on: as the last step, y then just gives the end point of
      // the cut from x.
      rc = AddStep(y, VCUT_STEP_BOUNDARY, 1, &chain);
      y->dropped = 1;
      if (!going || rc != ERR_OK) break;
      x = y->boundaryPrev;
    }
    // The chain is still null when x had neither a partner nor a used neighbour; nothing is stored
    // then.
    if (rc == ERR_OK && chain != nullptr) rc = NewChain(*chains, &chain);
    FreeSteps(&chain);
  }
  if (rc != ERR_OK) {
    VCutFreeChains(chains);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Each chain that yields passes becomes one group. A step makes the pass from its own crossing to
// that of the next step, so the last step only gives an end point and a chain of one step makes
// nothing. Groups appended before a failure stay with the caller.
ErrorKind VCutChainPasses(ArrayPtr_t* chains, TracePosition_t* first, TraceListListNode_t** groups) {
  if (chains == nullptr || groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  bool firstSet = false;
  auto endFlags = [](const VCutCrossing_t* c) {
    const RingNode_t* n = c->onBoundary.node;
    return n != nullptr && (TraceNodeVertex(n)->flags & TRACE_VF_KIND2) != 0 ? kEndOnOpen : kEndOnWall;
  };
  for (int32_t k = 0; k < chains->count; ++k) {
    auto* chain = static_cast<VCutStep_t*>(chains->items[k]);
    if (chain == nullptr) continue;
    TraceListNode_t* passes = nullptr;
    ErrorKind rc = ERR_OK;
    for (VCutStep_t* s = chain; rc == ERR_OK && s->next != chain; s = static_cast<VCutStep_t*>(s->next)) {
      const VCutStep_t* t = static_cast<const VCutStep_t*>(s->next);
      Trace_t* piece = nullptr;
      int32_t code = PATH_SEG_CUT;
      if (s->kind == VCUT_STEP_BOUNDARY) {
        code = PATH_SEG_TRANSITION_REGION;
        // The step's direction is turned into the opposite flag value for the extraction: 0 is
        // passed as 1, and 1 as 0.
        rc = TraceExtractBetween(s->direction == 1 ? 0 : 1, s->crossing->onBoundary.trace, &s->crossing->onBoundary,
                                 &t->crossing->onBoundary, &piece);
      } else {
        TraceVertex_t v{};
        // The line's own vertex serves as a template, so its other fields carry over to both ends;
        // position and flags are then replaced.
        if (s->crossing->onLine.node != nullptr) v = *TraceNodeVertex(s->crossing->onLine.node);
        rc = TraceCreate(&piece);
        TraceVertex_t a = v, b = v;
        a.x = s->crossing->onLine.x;
        a.y = s->crossing->onLine.y;
        a.z = s->crossing->onLine.z;
        a.flags = endFlags(s->crossing);
        b.x = t->crossing->onLine.x;
        b.y = t->crossing->onLine.y;
        b.z = t->crossing->onLine.z;
        b.flags = endFlags(t->crossing);
        if (rc == ERR_OK) rc = TraceAddVertex(piece, &a);
        if (rc == ERR_OK) rc = TraceAddVertex(piece, &b);
      }
      TraceListNode_t* node = nullptr;
      if (rc == ERR_OK && piece != nullptr) rc = TraceListNodeCreate(piece, &node);
      if (rc != ERR_OK) {
        RingDestroy(&piece);
        break;
      }
      if (node == nullptr) continue;
      node->segmentCode = code;
      BsListAppendTyped(node, &passes);
      // Receives the place on the outline where the very first pass of all chains begins. It is
      // left untouched when no pass is made.
      if (!firstSet && first != nullptr) *first = s->crossing->onBoundary;
      firstSet = true;
    }
    if (rc == ERR_OK && passes != nullptr) {
      auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
      if (group == nullptr) rc = ERR_NO_MEMORY;
      if (group != nullptr) {
        group->next = group;
        group->prev = group;
        group->traces = passes;
        passes = nullptr;
        BsListAppendTyped(group, groups);
      }
    }
    // Does nothing after success, as the group took the list over; after a failure it frees the
    // passes of the unfinished chain.
    TraceFreeList(&passes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Frees the crossings together with the table. Chains and boundary entries made from it point at
// the same crossings and must not be read afterwards.
ErrorKind VCutFreeLineTable(Array_t** table) {
  if (table == nullptr || *table == nullptr) return ERR_OK;
  for (int i = 0; i < ArrayCount(*table); ++i) {
    VCutTableEntry_t* e = Entry(*table, i);
    if (e->kind != VCUT_ENTRY_LINE) continue;
    for (VCutCrossing_t* c : RegionCircleNodes(e->crossings)) free(c);
    e->crossings = nullptr;
  }
  ArrayFree(*table);
  *table = nullptr;
  return ERR_OK;
}

// Frees the steps and the array but not the crossings, so it can run before or after the line
// table is freed.
void VCutFreeChains(ArrayPtr_t** chains) {
  if (chains == nullptr || *chains == nullptr) return;
  for (int32_t i = 0; i < (*chains)->count; ++i) {
    auto* chain = static_cast<VCutStep_t*>((*chains)->items[i]);
    FreeSteps(&chain);
  }
  ArrayPtrFree(*chains);
  *chains = nullptr;
}

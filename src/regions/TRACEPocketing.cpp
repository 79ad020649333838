// Offset pocketing, pass-tree start points and linking, depth-first linking.
#include "regions/TRACEPocketing.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "base/geomath.h"
#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "regions/TAHOffset.h"
#include "regions/TRACERound.h"
#include "regions/TRACEUncut.h"
#include "regions/internal/UncutLevels.h"
#include "regions/internal/RegionTouch.h"
#include "regions/RegionNodes.h"
#include "trace/VRONI/VRONIOffset.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceAppend.h"
#include "trace/traceClosest.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "trace/tracePositions.h"
#include "trace/traceRegions.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"
#include "trace/traceSegmentNav.h"
#include "trace/traceSplit.h"
#include "trace/traceWalk.h"

namespace {

const char kSrc[] = "src/TRACEPocketing";

// Chaining gap of the merged offsets and of the joined region.
constexpr double kChainGap = 1e-14;
constexpr double kJoinChainGap = 1e-6;
// Outside pieces shorter than max(tol^2, this) go.
constexpr double kMinPieceLength = 1e-6;
// ... and closed ones enclosing no more than this many tolerances.
constexpr double kOutsideAreaTols = 5.0;
// The joined region drops pieces of area up to this many w^2.
constexpr double kJoinAreaFactor = 2.5;
// Crossing arrays of one region's offset walk.
constexpr int32_t kCrossingReserve = 100;
// Segments shorter than this take no start point.
constexpr double kMinSegment = 1e-6;
// 3D gaps above this are far for the outside-in walk with the 3D flag.
constexpr double kNear3D = 1e-6;
// The depth-first linker: links within this many link distances, joins
// within this many join distances.
constexpr double kLinkCloseFactor = 3.0;
constexpr double kJoinFactor = 5.0;
// Attachments whose start lies within this of a piece end are spliced there.
constexpr double kSpliceGap = 1e-6;
// The way back from a child loop to its parent is tested for islands with
// its ends pulled in by this much (both ends lie on loops).
constexpr double kReturnEndClear = 1e-6;
// Spur starts within this of a target; parameters within this of an end.
constexpr double kSpurReach = 1e-6;
// Full circles are split into this many intervals.
constexpr int32_t kCircleIntervals = 5;
// A piece of an offset whose middle lies within this many tolerances of an
// island's outline is placed by its vertex farthest from the outlines.
constexpr double kPieceSideClearTols = 10.0;

int32_t Orientation(const Trace_t* t) {
  int32_t o = 0;
  if (TraceOrientation(t, &o) != ERR_OK) return 0;
  return o;
}

bool Finite(double v) { return std::isfinite(v); }

ErrorKind NewNode(Trace_t* trace, TraceNestNode_t** out) {
  const ErrorKind rc = TracePocketingNodeCreate(trace, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A copy carrying the tag, every vertex flags word 1.
ErrorKind WorkingCopy(const Trace_t* t, Trace_t** out) {
  const ErrorKind rc = TraceCopy(t, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  (*out)->tag = t->tag;
  TraceSetVertexFlags(1, *out);
  return ERR_OK;
}

ErrorKind ListAppend(Trace_t* t, int32_t code, TraceListNode_t** list) {
  TraceListNode_t* n = nullptr;
  const ErrorKind rc = TraceListNodeCreate(t, &n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  n->segmentCode = code;
  BsListAppendTyped(n, list);
  return ERR_OK;
}

Vec3_t StartOf(const Trace_t* t) { return TraceVertexPos(TraceFirstVertex(t)); }
Vec3_t EndOf(const Trace_t* t) { return TraceVertexPos(TraceLastVertex(t)); }

double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The point at half the trace's length.
Vec3_t MidPoint(const Trace_t* t) {
  Vec3_t p{}, d{};
  if (TraceEndTangent(2, t, &p, &d) != ERR_OK) return StartOf(t);
  return p;
}

// Moves the closed XY traces of the list into new nodes appended to *ring;
// open traces are freed.
ErrorKind ClosedToNodes(TraceListNode_t** list, TraceNestNode_t** ring) {
  while (*list != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(list, &n);
    if (n->trace != nullptr && TraceIsClosedXY(n->trace)) {
      TraceNestNode_t* node = nullptr;
      const ErrorKind rc = NewNode(n->trace, &node);
      if (rc != ERR_OK) {
        TraceFreeList(&n);
        return ErrorFail(rc, kSrc);
      }
      n->trace = nullptr;
      BsListAppendTyped(node, ring);
    }
    TraceFreeList(&n);
  }
  return ERR_OK;
}

// The z of a point at the parameter along a segment's first two vertices.
double SegmentZ(const TraceVertex_t* v0, const TraceVertex_t* v1, double t, double fallback) {
  if (v0 == nullptr) return fallback;
  if (v1 == nullptr) return v0->z;
  return v0->z + (v1->z - v0->z) * t;
}

ErrorKind AddLink(const Vec3_t& a, const Vec3_t& b, TraceListListNode_t** groups, Vec3_t* position) {
  Trace_t* link = nullptr;
  ErrorKind rc = TraceLineCreate(&a, &b, &link);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (link == nullptr) return ERR_OK;
  rc = TracePocketingAddPass(0, PATH_SEG_TRANSITION, link, position, groups);
  if (rc != ERR_OK) {
    RingDestroy(&link);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The node's loop taken out of the tree into a pass.
ErrorKind TakeInto(int32_t newGroup, TraceNestNode_t* node, Vec3_t* position, TraceListListNode_t** groups) {
  const ErrorKind rc = TracePocketingAddPass(newGroup, PATH_SEG_CUT, node->boundary, position, groups);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  node->boundary = nullptr;
  return ERR_OK;
}

// Rings of a node's children in order (null when none).
std::vector<TraceNestNode_t*> ChildrenOf(TraceNestNode_t* node) {
  std::vector<TraceNestNode_t*> out;
  if (node->children == nullptr) return out;
  TraceNestNode_t* c = node->children;
  do {
    out.push_back(c);
    c = TraceNestNext(c);
  } while (c != node->children);
  return out;
}

// The regions of the list and of every ring inside their islands.
std::vector<TraceNestNode_t*> RegionsOfTree(TraceNestNode_t* regions) {
  std::vector<TraceNestNode_t*> out;
  std::vector<TraceNestNode_t*> stack;
  if (regions != nullptr) stack.push_back(regions);
  while (!stack.empty()) {
    TraceNestNode_t* ring = stack.back();
    stack.pop_back();
    std::vector<TraceNestNode_t*> inner;
    for (TraceNestNode_t* r : RegionRingNodes(ring)) {
      out.push_back(r);
      for (TraceNestNode_t* island : ChildrenOf(r))
        if (island->children != nullptr) inner.push_back(island->children);
    }
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

ErrorKind CheckStepTol(double stepover, double tolerance) {
  if (!Finite(stepover) || !(stepover > kPocketMinStepover)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!Finite(tolerance) || tolerance < 0.0) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// One offset step of loop L (steps 1 to 9 of the walk).
// An island's outline as flattened for its clearance, with the measures
// that do not depend on the loop it is measured against. first: the
// island's first node when it was measured.
struct IslandShape {
  const RingNode_t* first = nullptr;
  std::vector<Vec3_t> pts;
  Vec3_t centre{};
  double outer = 0.0, inner = 0.0, perimeter = 0.0;
};
// The islands' shapes by trace, kept while the walk lasts: every loop that
// reads levels from a diagram measures its islands again. An island leaves
// the table when it leaves the list (crossed and freed).
using IslandShapes = std::unordered_map<const Trace_t*, IslandShape>;

struct StepContext {
  int32_t outsideIn;
  int32_t leftover;
  double toolRadius;
  double stepover;
  double tolerance;
  const double* maxDeviation;
  const double* cornerRadius;
  Array_t* crossings;
  TraceListNode_t** islands;
  IslandShapes* shapes;
  // The islands the loops have crossed (taken off the island list), kept
  // while the walk lasts; null when they are freed at once.
  TraceListNode_t** crossed = nullptr;
};

// Loops that touch themselves replaced by their simple loops. Where an
// island's corner or side lies on an offset, the pieces chain into a loop
// pinched at that point, and its next offset turns a lobe inside out.
ErrorKind SplitPinchedLoops(double tolerance, TraceListNode_t** loops) {
  TraceListNode_t* out = nullptr;
  ErrorKind rc = ERR_OK;
  while (rc == ERR_OK && *loops != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(loops, &n);
    int32_t touches = 0;
    if (n->trace != nullptr && TraceIsClosedXY(n->trace)) rc = TraceSelfIntersects(n->trace, &touches);
    if (rc != ERR_OK || touches == 0) {
      BsListAppendTyped(n, &out);
      continue;
    }
    TraceListNode_t* lobes = nullptr;
    rc = TraceResolveSelfIntersections(tolerance, &n->trace, &lobes);
    TraceFreeList(&n);
    BsListAppendListTyped(lobes, &out);
  }
  BsListAppendListTyped(out, loops);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The islands of the list whose boxes meet the box, borrowed into *near
// (nodes of their own holding the list's traces; LendFree gives them back).
ErrorKind LendNearIslands(const TraceListNode_t* islands, const Box_t& box, TraceListNode_t** near) {
  if (islands == nullptr) return ERR_OK;
  const TraceListNode_t* i = islands;
  do {
    if (i->trace != nullptr && i->trace->nodes != nullptr) {
      Box_t ib{};
      TraceBox(i->trace, &ib);
      if (!(ib.min[0] > box.max[0] || ib.max[0] < box.min[0] || ib.min[1] > box.max[1] || ib.max[1] < box.min[1])) {
        TraceListNode_t* n = nullptr;
        const ErrorKind rc = TraceListNodeCreate(i->trace, &n);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        BsListAppendTyped(n, near);
      }
    }
    i = TraceListNext(i);
  } while (i != islands);
  return ERR_OK;
}

void LendFree(TraceListNode_t** near) {
  for (TraceListNode_t* n : RegionListNodes(*near)) n->trace = nullptr;
  TraceFreeList(near);
}

// Whether the point lies inside (or on) one of the islands of the list.
bool InAnIsland(const Vec3_t& p, const TraceListNode_t* islands) {
  if (islands == nullptr) return false;
  const TraceListNode_t* i = islands;
  do {
    int32_t state = TRACE_NEST_OUTSIDE;
    if (i->trace != nullptr && TraceContainsPoint(&p, i->trace, &state) == ERR_OK && state != TRACE_NEST_OUTSIDE)
      return true;
    i = TraceListNext(i);
  } while (i != islands);
  return false;
}

// Whether the point lies strictly inside one of the islands of the list.
bool VertexlessInside(const Vec3_t& p, const TraceListNode_t* islands) {
  if (islands == nullptr) return false;
  const TraceListNode_t* i = islands;
  do {
    int32_t state = TRACE_NEST_OUTSIDE;
    if (i->trace != nullptr && TraceContainsPoint(&p, i->trace, &state) == ERR_OK && state == TRACE_NEST_INSIDE)
      return true;
    i = TraceListNext(i);
  } while (i != islands);
  return false;
}

// Whether a vertex of the trace lies strictly inside one of the islands.
bool VertexInAnIsland(const Trace_t* t, const TraceListNode_t* islands) {
  if (t == nullptr || t->nodes == nullptr || islands == nullptr) return false;
  RingNode_t* n = t->nodes;
  do {
    if (VertexlessInside(TraceVertexPos(TraceNodeVertex(n)), islands)) return true;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return false;
}

// Whether a vertex of the trace lies outside the closed trace.
bool VertexOutside(const Trace_t* t, const Trace_t* loop) {
  if (t == nullptr || t->nodes == nullptr || loop == nullptr || !TraceIsClosedXY(loop)) return false;
  RingNode_t* n = t->nodes;
  do {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
    int32_t state = TRACE_NEST_INSIDE;
    if (TraceContainsPoint(&p, loop, &state) == ERR_OK && state == TRACE_NEST_OUTSIDE) return true;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return false;
}

// The leftover loops kept to the tool-centre region: less every island,
// those still on the list and those the loops have crossed. A leftover is
// the stock between the discs of a loop and of the loops inside it; where
// that stock lies within the tool's radius of an island (inside the
// island's tool-centre outline), a tool centre there cuts the part. loop:
// the loop the leftovers lie in.
ErrorKind LeftoversOutsideIslands(const StepContext& c, const Trace_t* loop, TraceListNode_t** leftovers) {
  const TraceListNode_t* crossed = c.crossed != nullptr ? *c.crossed : nullptr;
  if (*leftovers == nullptr || (*c.islands == nullptr && crossed == nullptr)) return ERR_OK;
  TraceListNode_t* kept = nullptr;
  ErrorKind rc = ERR_OK;
  while (rc == ERR_OK && *leftovers != nullptr) {
    TraceListNode_t* l = nullptr;
    BsListPopFirstTyped(leftovers, &l);
    if (l->trace != nullptr && RingCount(l->trace) > 1 && TraceIsClosedXY(l->trace)) {
      // Only the islands near the leftover are asked: pockets hold
      // hundreds of them.
      Box_t box{};
      TraceBox(l->trace, &box);
      TraceListNode_t* near = nullptr;
      rc = LendNearIslands(*c.islands, box, &near);
      if (rc == ERR_OK) rc = LendNearIslands(crossed, box, &near);
      if (rc == ERR_OK && near != nullptr) {
        TraceListNode_t* combined = nullptr;
        rc = TraceUncutCombineIslands(1, c.maxDeviation, l->trace, near, &combined);
        TraceFreeList(&l);
        // Where the chaining went round the wrong side of an island, a
        // piece lies inside it: it goes (stock left rather than a centre
        // inside an island).
        for (TraceListNode_t* k : RegionListNodes(combined)) {
          BsListRemoveTyped(k, &combined);
          if (rc == ERR_OK && !VertexInAnIsland(k->trace, near))
            BsListAppendTyped(k, &kept);
          else
            TraceFreeList(&k);
        }
      } else {
        BsListAppendTyped(l, &kept);
      }
      LendFree(&near);
    } else {
      BsListAppendTyped(l, &kept);
    }
  }
  TraceFreeList(leftovers);
  // A leftover smaller than the tool is cut from the centre of its bounding
  // circle; a sliver curved along an island or the loop has that centre
  // inside the island or outside the loop. Such a sliver is cut along its
  // own outline instead (marked to be hung as it stands): a single point
  // there would be reached by a straight detour from the contour across the
  // island or the wall.
  for (TraceListNode_t* n : RegionListNodes(kept)) {
    if (rc != ERR_OK) break;
    double radius = 0.0;
    Vec3_t centre{};
    if (n->trace == nullptr || RingCount(n->trace) <= 1 ||
        TraceUncutBoundingCircle(n->trace, &radius, &centre) != ERR_OK || !(c.toolRadius > radius))
      continue;
    int32_t state = TRACE_NEST_INSIDE;
    if (loop != nullptr && TraceContainsPoint(&centre, loop, &state) == ERR_OK && state == TRACE_NEST_OUTSIDE)
      n->segmentCode = PATH_SEG_LEFTOVER;
    else if (InAnIsland(centre, *c.islands) || InAnIsland(centre, crossed))
      n->segmentCode = PATH_SEG_LEFTOVER;
  }
  *leftovers = kept;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A point this far (or the tolerance's half, when more) beside a piece
// tells on which side of a trace the piece lies along it.
constexpr double kSideProbe = 1e-5;

// *state of the point a hair to the left of the piece's middle against the
// closed trace: the side a clockwise island keeps free, the inside of a
// counter-clockwise offset. An island side that lies along an offset bounds
// the next level only where that side is inside the offset; where the two
// run against each other they bound nothing between them.
ErrorKind LeftOfMiddle(double tolerance, const Trace_t* piece, const Trace_t* against, int32_t* state) {
  Vec3_t p{}, d{};
  ErrorKind rc = TraceEndTangent(2, piece, &p, &d);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double len = std::hypot(d.x, d.y);
  if (!(len > 0.0)) return ERR_OK;
  const double hair = std::max(tolerance / 2.0, kSideProbe);
  const Vec3_t q{p.x - d.y / len * hair, p.y + d.x / len * hair, p.z};
  rc = TraceContainsPoint(&q, against, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A splice move's ends this near its loop or its leftover are not tested.
constexpr double kLinkEndGap = 1e-6;

// Whether the straight move between the points keeps off every island
// (those on the list and those the loops have crossed).
bool LinkOffIslands(const StepContext& c, const Vec3_t& from, const Vec3_t& to) {
  // The move's ends stay off the test: a loop runs along the islands it
  // met, so a move starting on it touches one there.
  const double len = DistXY(from, to), cut = std::max(c.tolerance, kLinkEndGap);
  if (!(len > 2.0 * cut)) return true;
  const double f = cut / len;
  const Vec3_t a{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z};
  const Vec3_t b{to.x + (from.x - to.x) * f, to.y + (from.y - to.y) * f, to.z};
  const Vec3_t mid{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, a.z};
  TraceListNode_t* crossed = c.crossed != nullptr ? *c.crossed : nullptr;
  if (VertexlessInside(mid, *c.islands) || VertexlessInside(mid, crossed)) return false;
  Trace_t* line = nullptr;
  if (TraceLineCreate(&a, &b, &line) != ERR_OK) return false;
  if (line == nullptr) return true;
  bool clear = true;
  for (TraceListNode_t* list : {*c.islands, crossed}) {
    for (TraceListNode_t* i : RegionListNodes(list)) {
      if (!clear) break;
      if (i->trace == nullptr || i->trace->nodes == nullptr) continue;
      Box_t ib{};
      TraceBox(i->trace, &ib);
      if (std::max(a.x, b.x) < ib.min[0] || std::min(a.x, b.x) > ib.max[0] || std::max(a.y, b.y) < ib.min[1] ||
          std::min(a.y, b.y) > ib.max[1])
        continue;
      int32_t meets = 0;
      if (TracesIntersect(0.0, line, i->trace, &meets) != ERR_OK || meets != 0) clear = false;
    }
  }
  RingDestroy(&line);
  return clear;
}

// Whether the move by which a leftover pass is spliced into the loop (from
// the loop's nearest point to the pass's point, or between the closest
// points of the two) keeps off the islands; *d its length.
bool MergeLinkOffIslands(const StepContext& c, const Trace_t* onto, const Trace_t* pass, double* d) {
  *d = kTraceFarDistance;
  if (onto == nullptr || onto->nodes == nullptr || pass == nullptr || pass->nodes == nullptr) return false;
  if (RingCount(pass) == 1) {
    const Vec3_t q = TraceVertexPos(TraceFirstVertex(pass));
    Vec3_t near{};
    TraceNearestPointXY(&q, onto, &near, d, nullptr, nullptr, nullptr, nullptr, nullptr);
    return LinkOffIslands(c, near, q);
  }
  TraceClosestSide_t onC{}, onP{};
  TraceMinDistance(onto, pass, d, &onC, &onP);
  return LinkOffIslands(c, onC.point, onP.point);
}

// The leftover passes hung on the loop or its children that are not in
// `had`: each goes to the node (of the loop and its children) nearest to
// it by a move that keeps off the islands; one no such move reaches is
// dropped (left uncut rather than reached across an island).
ErrorKind KeepMergesOffIslands(const StepContext& c, TraceNestNode_t* loop, const std::vector<TraceListNode_t*>& had) {
  std::vector<TraceNestNode_t*> owners{loop};
  for (TraceNestNode_t* k : ChildrenOf(loop)) owners.push_back(k);
  std::vector<std::pair<TraceListNode_t*, TraceNestNode_t*>> fresh;
  for (TraceNestNode_t* o : owners)
    for (TraceListNode_t* p : RegionListNodes(o->traceList))
      if (p->segmentCode == PATH_SEG_LEFTOVER && std::find(had.begin(), had.end(), p) == had.end())
        fresh.push_back({p, o});
  for (auto [p, owner] : fresh) {
    // A pass cut along its own outline keeps inside the loop it lies in.
    if (RingCount(p->trace) > 1 && VertexOutside(p->trace, loop->boundary)) {
      BsListRemoveTyped(p, &owner->traceList);
      TraceFreeList(&p);
      continue;
    }
    double d = 0.0;
    if (MergeLinkOffIslands(c, owner->boundary, p->trace, &d)) continue;
    TraceNestNode_t* best = nullptr;
    double bestD = kTraceFarDistance;
    for (TraceNestNode_t* o : owners) {
      if (o == owner) continue;
      double od = 0.0;
      if (MergeLinkOffIslands(c, o->boundary, p->trace, &od) && od < bestD) {
        bestD = od;
        best = o;
      }
    }
    BsListRemoveTyped(p, &owner->traceList);
    if (best != nullptr)
      BsListAppendTyped(p, &best->traceList);
    else
      TraceFreeList(&p);
  }
  return ERR_OK;
}

// Each leftover loop made the loop's leftover pass (the list is emptied);
// one marked with the leftover code is hung as it stands. An open piece
// (islands the chaining could not close around) bounds no stock and goes.
ErrorKind HangLeftoverPasses(const StepContext& c, TraceListNode_t** leftovers, TraceNestNode_t* loop) {
  std::vector<TraceListNode_t*> had = RegionListNodes(loop->traceList);
  for (TraceNestNode_t* k : ChildrenOf(loop))
    for (TraceListNode_t* p : RegionListNodes(k->traceList)) had.push_back(p);
  ErrorKind rc = ERR_OK;
  while (rc == ERR_OK && *leftovers != nullptr) {
    TraceListNode_t* l = nullptr;
    BsListPopFirstTyped(leftovers, &l);
    if (l->trace == nullptr || l->trace->nodes == nullptr || RingCount(l->trace) == 2 ||
        (RingCount(l->trace) > 2 && !TraceIsClosed(l->trace))) {
      TraceFreeList(&l);
      continue;
    }
    if (l->segmentCode == PATH_SEG_LEFTOVER) {
      rc = ListAppend(l->trace, PATH_SEG_LEFTOVER, &loop->traceList);
      if (rc == ERR_OK) l->trace = nullptr;
    } else {
      rc = TraceUncutLeftoverPass(c.outsideIn, c.toolRadius, &l->trace, loop);
    }
    TraceFreeList(&l);
  }
  if (rc == ERR_OK) rc = KeepMergesOffIslands(c, loop, had);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind LevelLeftovers(const StepContext& c, TraceNestNode_t* loop, const std::vector<TraceNestNode_t*>& kids,
                         const TraceListNode_t* inward, bool known);

// given: the loop's offsets by the stepover when they are known already
// (taken over), else null.
ErrorKind OffsetStep(const StepContext& c, TraceNestNode_t* loop, TraceListNode_t** given = nullptr) {
  TraceListNode_t* offsets = nullptr;
  TraceListNode_t* leftovers = nullptr;
  TraceListNode_t* result = nullptr;
  TraceListNode_t* crossed = nullptr;
  TraceListNode_t* outside = nullptr;
  TraceListNode_t* pieces = nullptr;
  TraceNestNode_t* made = nullptr;
  double area = 0.0;
  ErrorKind rc = ERR_OK;
  if (given != nullptr) {
    offsets = *given;
    *given = nullptr;
  } else {
    rc = TraceOffsetTrace(1, c.stepover, c.tolerance, c.maxDeviation, loop->boundary, &offsets);
  }
  if (rc == ERR_OK) rc = TraceArea(loop->boundary, &area);
  if (rc == ERR_OK && c.leftover != 0)
    rc = TraceUncutLeftoverLoops(c.toolRadius, c.maxDeviation, loop->boundary, offsets, &leftovers);
  if (rc == ERR_OK && c.leftover != 0) rc = LeftoversOutsideIslands(c, loop->boundary, &leftovers);
  if (rc == ERR_OK) rc = ArrayClear(c.crossings);
  // Islands met by an offset: split, their pieces sorted by the offset.
  if (rc == ERR_OK && offsets != nullptr) {
    TraceListNode_t* o = offsets;
    do {
      TraceListNode_t* keep = nullptr;
      while (rc == ERR_OK && *c.islands != nullptr) {
        TraceListNode_t* island = nullptr;
        BsListPopFirstTyped(c.islands, &island);
        const int32_t before = c.crossings->count;
        rc = TraceIntersect(o->trace, island->trace, c.crossings);
        // An offset that only touches an island leaves it whole: the next
        // level overlaps it.
        if (rc == ERR_OK) rc = RegionDropTouchings(c.tolerance, before, c.crossings);
        if (rc != ERR_OK || c.crossings->count == before) {
          BsListAppendTyped(island, &keep);
          continue;
        }
        TraceListNode_t* split = nullptr;
        if (c.shapes != nullptr) c.shapes->erase(island->trace);
        rc = TraceSplitAtCrossings(c.crossings, island->trace, &split);
        BsListAppendTyped(island, &crossed);
        while (rc == ERR_OK && split != nullptr) {
          TraceListNode_t* piece = nullptr;
          BsListPopFirstTyped(&split, &piece);
          const Vec3_t mid = MidPoint(piece->trace);
          int32_t state = 0;
          rc = TraceContainsPoint(&mid, o->trace, &state);
          const bool along = state == TRACE_NEST_ON_BOUNDARY;
          if (rc == ERR_OK && along) rc = LeftOfMiddle(c.tolerance, piece->trace, o->trace, &state);
          if (along && state == TRACE_NEST_OUTSIDE)
            TraceFreeList(&piece);
          else
            BsListAppendTyped(piece, state == TRACE_NEST_OUTSIDE ? &outside : &result);
        }
        TraceFreeList(&split);
      }
      BsListAppendListTyped(keep, c.islands);
      o = TraceListNext(o);
    } while (rc == ERR_OK && o != offsets);
  }
  if (rc == ERR_OK && c.crossings->count > 0) {
    // The offsets cut where islands cross them; pieces inside an island go.
    while (rc == ERR_OK && offsets != nullptr) {
      TraceListNode_t* o = nullptr;
      BsListPopFirstTyped(&offsets, &o);
      rc = TraceSplitAtCrossings(c.crossings, o->trace, &pieces);
      TraceFreeList(&o);
    }
    while (rc == ERR_OK && pieces != nullptr) {
      TraceListNode_t* piece = nullptr;
      BsListPopFirstTyped(&pieces, &piece);
      int32_t inIsland = 0;
      rc = TracePocketingPieceInIslands(c.tolerance, piece->trace, crossed, &inIsland);
      if (inIsland != 0)
        TraceFreeList(&piece);
      else
        BsListAppendTyped(piece, &result);
    }
    if (rc == ERR_OK) rc = TraceGraphChain(kChainGap, 1, &result);
    if (rc == ERR_OK) TraceListCloseGapsXY(c.tolerance, result);
    if (rc == ERR_OK) rc = SplitPinchedLoops(c.tolerance, &result);
    // Loops inside another loop of the result are islands from now on.
    if (rc == ERR_OK && result != nullptr) {
      std::vector<TraceListNode_t*> nodes;
      TraceListNode_t* n = result;
      do {
        nodes.push_back(n);
        n = TraceListNext(n);
      } while (n != result);
      std::vector<bool> inside(nodes.size(), false);
      for (size_t i = 0; i < nodes.size(); ++i) {
        for (size_t j = 0; j < nodes.size() && !inside[i]; ++j) {
          if (i == j || inside[j]) continue;
          int32_t state = 0;
          if (TraceNestTraceInTrace(nodes[i]->trace, nodes[j]->trace, &state) == ERR_OK &&
              state == TRACE_NEST_INSIDE)
            inside[i] = true;
        }
      }
      for (size_t i = 0; i < nodes.size(); ++i) {
        if (!inside[i]) continue;
        BsListRemoveTyped(nodes[i], &result);
        BsListAppendTyped(nodes[i], c.islands);
      }
    }
  } else if (rc == ERR_OK) {
    while (offsets != nullptr) {
      TraceListNode_t* o = nullptr;
      BsListPopFirstTyped(&offsets, &o);
      bool drop = false;
      if (*c.islands != nullptr) {
        const Vec3_t mid = MidPoint(o->trace);
        TraceListNode_t* i = *c.islands;
        do {
          int32_t state = 0;
          if (TraceContainsPoint(&mid, i->trace, &state) == ERR_OK && state == TRACE_NEST_ON_BOUNDARY)
            rc = LeftOfMiddle(c.tolerance, o->trace, i->trace, &state);
          if (state != TRACE_NEST_OUTSIDE) drop = true;
          i = TraceListNext(i);
        } while (!drop && i != *c.islands);
      }
      if (drop)
        TraceFreeList(&o);
      else
        BsListAppendTyped(o, &result);
    }
  }
  // Crossed islands still bound the leftovers of this loop and the loops
  // below it.
  if (c.crossed != nullptr) BsListAppendListTyped(crossed, c.crossed);
  else TraceFreeList(&crossed);
  crossed = nullptr;
  if (rc == ERR_OK && outside != nullptr && result != nullptr)
    rc = TracePocketingDropInside(c.tolerance, &outside, result, loop);
  if (rc == ERR_OK && c.maxDeviation != nullptr && result != nullptr)
    rc = TraceListRemoveVertices(*c.maxDeviation, nullptr, nullptr, &result);
  if (rc == ERR_OK && result != nullptr)
    rc = TraceListFilterArea(std::max(c.tolerance * c.tolerance, kPocketMinArea), &area, &result);
  if (rc == ERR_OK && c.cornerRadius != nullptr && result != nullptr)
    rc = TraceRoundRing(c.tolerance, *c.cornerRadius, c.crossings, &result);
  if (rc == ERR_OK) rc = ClosedToNodes(&result, &made);
  // Rounded loops cut less in their corners than the plain offsets the
  // leftovers were measured against: the leftovers are measured against
  // the loops themselves, those that follow the islands they met too (the
  // leftovers are kept off every island, crossed or not).
  const std::vector<TraceNestNode_t*> kids = RegionRingNodes(made);
  if (rc == ERR_OK && made != nullptr) BsListAppendListTyped(made, &loop->children);
  if (rc == ERR_OK && c.leftover != 0 && c.cornerRadius != nullptr) {
    TraceFreeList(&leftovers);
    rc = LevelLeftovers(c, loop, kids, nullptr, false);
  }
  if (rc == ERR_OK) rc = HangLeftoverPasses(c, &leftovers, loop);
  TraceFreeList(&offsets);
  TraceFreeList(&leftovers);
  TraceFreeList(&result);
  TraceFreeList(&outside);
  TraceFreeList(&pieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Whether the loops below this one are plain erosions of it until the
// next island is reached: no corner to round, a closed loop. Leftovers do
// not change the loops (they hang on the loops and are merged after the
// walk), so they are made from the levels too. Eroding by discs composes,
// so the level k x stepover in is the k-th successive offset within the
// tolerance.
bool ErodesPlainly(const StepContext& c, const TraceNestNode_t* loop) {
  return c.cornerRadius == nullptr && loop->boundary != nullptr && TraceIsClosedXY(loop->boundary);
}

// Islands are flattened at least this finely for their clearance.
constexpr double kClearanceFlatten = 1e-3;
// Vertices this close to the chord of their neighbours lie on a straight run.
constexpr double kCollinearDeviation = 1e-9;
// Distances closer than this are read from the diagram once.
constexpr double kSameDistance = 1e-9;
// A tool radius above this has its own levels in the diagram.
constexpr double kMinRadiusLevel = 1e-6;
// At most this many points of an island are measured for its clearance.
constexpr int32_t kClearanceSamples = 256;
// A loop asked this many times whether an island lies inside is prepared
// for the tests after (TraceContainmentCreate).
constexpr int32_t kPrepareAfterTests = 2;

double DistToTrace(const Vec3_t& p, const TracePreparedNearest_t* t) { return TracePreparedNearestDistanceXY(&p, t); }

// A lower bound of the XY distance from the island's outline to the loop's:
// the distance from the island's box centre less the island's reach from
// it, and, where the island is far from round about that centre, the bound
// of points along its outline (the distance changes by at most the length
// walked: between two points a walk of s apart with distances da and db
// nothing comes nearer than (da + db - s) / 2). spacing: the precision
// wanted of the bound.
ErrorKind MeasureIsland(double flatten, const Trace_t* island, IslandShape* shape) {
  *shape = IslandShape{};
  shape->first = island->nodes;
  Trace_t* flat = nullptr;
  ErrorKind rc = TraceToPolyline(flatten, island, &flat);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (flat == nullptr || flat->nodes == nullptr) {
    RingDestroy(&flat);
    return ERR_OK;
  }
  std::vector<Vec3_t>& pts = shape->pts;
  RingNode_t* n = flat->nodes;
  do {
    pts.push_back(TraceVertexPos(TraceNodeVertex(n)));
    n = RingNodeNext(n);
  } while (n != flat->nodes);
  RingDestroy(&flat);
  if (pts.size() > 1 && DistXY(pts.front(), pts.back()) > 0.0) pts.push_back(pts.front());
  Box_t box{};
  TraceBox(island, &box);
  const Vec3_t centre{(box.min[0] + box.max[0]) / 2.0, (box.min[1] + box.max[1]) / 2.0, 0.0};
  double outer = 0.0, inner = DBL_MAX, perimeter = 0.0;
  for (size_t i = 0; i < pts.size(); ++i) {
    outer = std::max(outer, DistXY(centre, pts[i]));
    if (i + 1 < pts.size()) {
      const Vec3_t& a = pts[i];
      const Vec3_t& b = pts[i + 1];
      const double len = DistXY(a, b);
      perimeter += len;
      double t = 0.0;
      if (len > 0.0)
        t = std::clamp(((centre.x - a.x) * (b.x - a.x) + (centre.y - a.y) * (b.y - a.y)) / (len * len), 0.0, 1.0);
      const Vec3_t foot{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 0.0};
      inner = std::min(inner, DistXY(centre, foot));
    }
  }
  shape->centre = centre;
  shape->outer = outer;
  shape->inner = inner;
  shape->perimeter = perimeter;
  return ERR_OK;
}

// loop: the loop prepared for the distances.
ErrorKind IslandClearance(double tolerance, double spacing, const Trace_t* island, const TracePreparedNearest_t* loop,
                          IslandShapes* shapes, double* clearance) {
  *clearance = 0.0;
  const double flatten = std::max(tolerance, kClearanceFlatten);
  IslandShape own;
  IslandShape* shape = &own;
  if (shapes != nullptr) {
    auto [at, added] = shapes->try_emplace(island);
    shape = &at->second;
    if (!added && shape->first != island->nodes) added = true;
    if (added) {
      const ErrorKind rc = MeasureIsland(flatten, island, shape);
      if (rc != ERR_OK) {
        shapes->erase(at);
        return ErrorFail(rc, kSrc);
      }
    }
  } else {
    const ErrorKind rc = MeasureIsland(flatten, island, shape);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const std::vector<Vec3_t>& pts = shape->pts;
  if (pts.empty()) return ERR_OK;
  const Vec3_t centre = shape->centre;
  const double outer = shape->outer, inner = shape->inner, perimeter = shape->perimeter;
  double bound = DistToTrace(centre, loop) - outer;
  if (outer - inner > spacing && perimeter > 0.0) {
    // Points along the outline, spaced by the precision wanted (at most a
    // fixed number of them).
    const double step = std::max(spacing, perimeter / kClearanceSamples);
    double walked = 0.0, last = DistToTrace(pts.front(), loop), sampled = DBL_MAX;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      const Vec3_t& a = pts[i];
      const Vec3_t& b = pts[i + 1];
      const double len = DistXY(a, b);
      const int parts = std::max(1, static_cast<int>(std::ceil(len / step)));
      for (int k = 1; k <= parts; ++k) {
        const double f = static_cast<double>(k) / parts;
        const Vec3_t q{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, 0.0};
        const double d = DistToTrace(q, loop);
        walked = len / parts;
        sampled = std::min(sampled, (last + d - walked) / 2.0);
        last = d;
      }
    }
    if (sampled != DBL_MAX) bound = std::max(bound, sampled);
  }
  *clearance = bound - flatten;
  return ERR_OK;
}

// How many levels below the loop keep off every island the single steps
// would join (an island inside the loop, or one that may cross it): the
// levels k with k x stepover short of the island's clearance by more than
// the tolerance. lb: the loop's box.
ErrorKind LevelsClearOfIslands(const StepContext& c, const TraceNestNode_t* loop, const Box_t& lb, double wanted,
                               double* levels) {
  *levels = wanted;
  if (*c.islands == nullptr) return ERR_OK;
  // The loop is prepared for the containment tests once several islands
  // ask (the prepared test gives the plain test's state).
  int32_t tests = 0;
  TraceContainment_t* prepared = nullptr;
  // The loop prepared for the clearances' distances, once an island asks.
  TracePreparedNearest_t* near = nullptr;
  ErrorKind rc = ERR_OK;
  TraceListNode_t* i = *c.islands;
  do {
    const Trace_t* island = i->trace;
    i = TraceListNext(i);
    if (island == nullptr || island->nodes == nullptr) continue;
    Box_t ib{};
    TraceBox(island, &ib);
    if (ib.min[0] > lb.max[0] || ib.max[0] < lb.min[0] || ib.min[1] > lb.max[1] || ib.max[1] < lb.min[1]) continue;
    double clearance = 0.0;
    if (near == nullptr) rc = TracePreparedNearestCreate(loop->boundary, &near);
    if (rc == ERR_OK) rc = IslandClearance(c.tolerance, c.stepover / 2.0, island, near, c.shapes, &clearance);
    if (rc != ERR_OK) break;
    if (clearance > c.tolerance) {
      // Clear of the loop's outline: only an island inside the loop counts.
      const Vec3_t p = TraceVertexPos(TraceFirstVertex(island));
      int32_t state = TRACE_NEST_OUTSIDE;
      if (prepared == nullptr && ++tests > kPrepareAfterTests) rc = TraceContainmentCreate(loop->boundary, &prepared);
      if (rc == ERR_OK && prepared != nullptr)
        rc = TraceContainmentTest(&p, prepared, &state);
      else if (rc == ERR_OK)
        rc = TraceContainsPoint(&p, loop->boundary, &state);
      if (rc != ERR_OK) break;
      if (state == TRACE_NEST_OUTSIDE) continue;
    }
    const double clear = std::ceil((clearance - c.tolerance) / c.stepover) - 1.0;
    *levels = std::min(*levels, std::max(0.0, clear));
  } while (i != *c.islands);
  TraceContainmentFree(&prepared);
  TracePreparedNearestFree(&near);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The leftovers between a loop and its offsets (its new children), hung on
// the loop as the single step hangs them. inward: the loop's offsets by the
// tool radius when they are known already (read from the diagram), else
// null and made here.
ErrorKind LevelLeftovers(const StepContext& c, TraceNestNode_t* loop, const std::vector<TraceNestNode_t*>& kids,
                         const TraceListNode_t* inward, bool known) {
  TraceListNode_t* offsets = nullptr;
  ErrorKind rc = ERR_OK;
  for (TraceNestNode_t* k : kids) {
    TraceListNode_t* n = nullptr;
    rc = TraceListNodeCreate(k->boundary, &n);
    if (rc != ERR_OK) break;
    BsListAppendTyped(n, &offsets);
  }
  TraceListNode_t* leftovers = nullptr;
  if (rc == ERR_OK && known)
    rc = TraceUncutLeftoverLoopsOf(c.toolRadius, c.maxDeviation, inward, offsets, &leftovers);
  else if (rc == ERR_OK)
    rc = TraceUncutLeftoverLoops(c.toolRadius, c.maxDeviation, loop->boundary, offsets, &leftovers);
  // The offsets are the children's loops: only the list goes.
  if (offsets != nullptr) {
    TraceListNode_t* n = offsets;
    do {
      n->trace = nullptr;
      n = TraceListNext(n);
    } while (n != offsets);
  }
  TraceFreeList(&offsets);
  if (rc == ERR_OK) rc = LeftoversOutsideIslands(c, loop->boundary, &leftovers);
  if (rc == ERR_OK) rc = HangLeftoverPasses(c, &leftovers, loop);
  TraceFreeList(&leftovers);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The distances one diagram gives for the levels below a loop: level k at
// k x stepover for k = 1..wanted and, with radius levels, each level's
// offset by the tool radius (k x stepover + radius) for k = 0..count, in
// order. The tag of a distance is k for a level, -1 - k for a radius offset.
std::vector<std::pair<double, int>> LevelDistances(const StepContext& c, double count, int wanted,
                                                   bool radiusLevels) {
  std::vector<std::pair<double, int>> wantedDistances;
  for (int k = 1; k <= wanted; ++k) wantedDistances.push_back({c.stepover * k, k});
  if (radiusLevels)
    for (int k = 0; k <= static_cast<int>(count); ++k)
      wantedDistances.push_back({c.stepover * k + c.toolRadius, -1 - k});
  std::sort(wantedDistances.begin(), wantedDistances.end());
  return wantedDistances;
}

// The sorted distances into an array, equal ones once; atLevel[k] and
// atRadius[k] receive the items of level k and of its radius offset.
ErrorKind DistanceArray(const std::vector<std::pair<double, int>>& wantedDistances, Array_t** distances,
                        std::vector<int32_t>* atLevel, std::vector<int32_t>* atRadius) {
  ErrorKind rc =
      ArrayCreate(static_cast<int>(sizeof(double)), static_cast<int>(wantedDistances.size()), 16, distances);
  double last = 0.0;
  for (const auto& [d, tag] : wantedDistances) {
    if (rc != ERR_OK) break;
    if ((*distances)->count == 0 || d - last > kSameDistance) {
      rc = ArrayAdd(&d, *distances);
      last = d;
    }
    const int32_t item = (*distances)->count - 1;
    if (tag > 0)
      (*atLevel)[static_cast<size_t>(tag)] = item;
    else
      (*atRadius)[static_cast<size_t>(-1 - tag)] = item;
  }
  return rc;
}

// The offsets of the loop at the distances, from one diagram. The diagram
// is built of the loop less its vertices on straight runs: outlines drawn as
// many short collinear lines give the same levels from far fewer sites.
ErrorKind DiagramOfLoop(const StepContext& c, const TraceNestNode_t* loop, const Array_t* distances,
                        ArrayPtr_t** levels) {
  Trace_t* source = nullptr;
  ErrorKind rc = TraceCopy(loop->boundary, &source);
  if (rc == ERR_OK) rc = TraceRemoveVertices(kCollinearDeviation, nullptr, nullptr, source);
  TraceNestNode_t alone{};
  alone.next = &alone;
  alone.prev = &alone;
  alone.boundary = source;
  if (rc == ERR_OK) rc = TraceOffsetNestLevels(nullptr, &alone, distances, c.tolerance, c.maxDeviation, levels);
  RingDestroy(&source);
  return rc;
}

// The offsets by the tool radius of each level, copied before the levels'
// loops become nodes (an item may be both).
ErrorKind CopyRadiusLevels(const ArrayPtr_t* levels, const std::vector<int32_t>& atRadius,
                           std::vector<TraceListNode_t*>* inward) {
  ErrorKind rc = ERR_OK;
  for (size_t k = 0; k < inward->size() && rc == ERR_OK && levels != nullptr; ++k) {
    const int32_t item = atRadius[k];
    if (item >= 0 && item < levels->count && levels->items[item] != nullptr)
      rc = TraceListCopy(static_cast<TraceListNode_t*>(levels->items[item]), &(*inward)[k]);
  }
  return rc;
}

// The loops of level k, taken out of the levels (null when there are none).
TraceListNode_t* TakeLevel(ArrayPtr_t* levels, const std::vector<int32_t>& atLevel, int k) {
  if (levels == nullptr || k < 1 || k >= static_cast<int>(atLevel.size())) return nullptr;
  const int32_t item = atLevel[static_cast<size_t>(k)];
  if (item < 0 || item >= levels->count) return nullptr;
  auto* list = static_cast<TraceListNode_t*>(levels->items[item]);
  levels->items[item] = nullptr;
  return list;
}

// Frees the lists the levels still hold and the array.
void FreeDiagramLevels(ArrayPtr_t* levels) {
  if (levels == nullptr) return;
  for (int32_t i = 0; i < levels->count; ++i) {
    auto* list = static_cast<TraceListNode_t*>(levels->items[i]);
    TraceFreeList(&list);
  }
  ArrayPtrFree(levels);
}

// One loop of the levels with its new children and its level.
struct LevelMember {
  TraceNestNode_t* node;
  std::vector<TraceNestNode_t*> kids;
  int level;
  bool boxed = false;
  Box_t box{};
};

// Whether trace t lies inside member m's loop; m's box is measured once, as
// every loop of the next level and the leftovers ask it again.
bool InsideMember(std::vector<LevelMember>* family, const Trace_t* t, size_t m) {
  LevelMember& member = (*family)[m];
  if (!member.boxed) {
    TraceBox(member.node->boundary, &member.box);
    member.boxed = true;
  }
  int32_t state = TRACE_NEST_OUTSIDE;
  return TraceNestTraceInTraceBoxed(t, member.node->boundary, &member.box, &state) == ERR_OK &&
         state == TRACE_NEST_INSIDE;
}

// Levels 1..levelCount hung under the loops of the level before that hold
// them, parents first, into family; *parents ends as the members of the last
// level read and *read counts the levels read.
ErrorKind HangLevels(const StepContext& c, ArrayPtr_t* levels, const std::vector<int32_t>& atLevel,
                     int32_t levelCount, std::vector<LevelMember>* family, std::vector<size_t>* parents,
                     int32_t* read) {
  ErrorKind rc = ERR_OK;
  for (int32_t i = 0; i < levelCount; ++i) {
    auto* list = TakeLevel(levels, atLevel, i + 1);
    if (rc == ERR_OK && list != nullptr)
      rc = TraceListFilterArea(std::max(c.tolerance * c.tolerance, kPocketMinArea), nullptr, &list);
    TraceNestNode_t* made = nullptr;
    if (rc == ERR_OK) rc = ClosedToNodes(&list, &made);
    TraceFreeList(&list);
    std::vector<size_t> next;
    for (TraceNestNode_t* n : RegionRingNodes(made)) {
      BsListRemoveTyped(n, &made);
      size_t parent = family->size();
      for (size_t p : *parents) {
        if (InsideMember(family, n->boundary, p)) {
          parent = p;
          break;
        }
      }
      // A loop no loop of the level before holds has left the region: it
      // cannot happen for an erosion and is not kept.
      if (parent == family->size() || rc != ERR_OK) {
        TraceNestFreeWithTraces(&n);
        continue;
      }
      BsListAppendTyped(n, &(*family)[parent].node->children);
      (*family)[parent].kids.push_back(n);
      next.push_back(family->size());
      family->push_back({n, {}, i + 1});
    }
    if (next.empty()) break;
    ++*read;
    parents->swap(next);
  }
  return rc;
}

// Levels cut short of an island: the last loops read step on with their
// offsets of the level after (each loop gets those it holds), and *leaves
// receives what the steps make.
ErrorKind StepOnFromLastLevel(const StepContext& c, TraceListNode_t* after, const std::vector<size_t>& parents,
                              std::vector<LevelMember>* family, std::vector<TraceNestNode_t*>* leaves) {
  ErrorKind rc = ERR_OK;
  std::vector<TraceListNode_t*> held(parents.size(), nullptr);
  while (after != nullptr) {
    TraceListNode_t* o = nullptr;
    BsListPopFirstTyped(&after, &o);
    size_t owner = parents.size();
    for (size_t k = 0; k < parents.size() && o->trace != nullptr; ++k) {
      if (InsideMember(family, o->trace, parents[k])) {
        owner = k;
        break;
      }
    }
    if (owner == parents.size())
      TraceFreeList(&o);
    else
      BsListAppendTyped(o, &held[owner]);
  }
  for (size_t k = 0; k < parents.size(); ++k) {
    TraceNestNode_t* leaf = (*family)[parents[k]].node;
    const int before = leaf->children == nullptr ? 0 : BsListCount(leaf->children);
    if (rc == ERR_OK) rc = OffsetStep(c, leaf, &held[k]);
    TraceFreeList(&held[k]);
    if (rc != ERR_OK) continue;
    std::vector<TraceNestNode_t*> kids = ChildrenOf(leaf);
    leaves->insert(leaves->end(), kids.begin() + before, kids.end());
  }
  return rc;
}

// The leftovers of every member but the loops that stepped on (skip); with
// radius levels each loop takes, from inward, the offsets by the radius of
// its level it holds.
ErrorKind FamilyLeftovers(const StepContext& c, bool radiusLevels, const std::vector<size_t>& skip,
                          std::vector<LevelMember>* family, std::vector<TraceListNode_t*>* inward) {
  ErrorKind rc = ERR_OK;
  for (size_t f = 0; rc == ERR_OK && c.leftover != 0 && f < family->size(); ++f) {
    if (std::find(skip.begin(), skip.end(), f) != skip.end()) continue;
    const LevelMember& m = (*family)[f];
    if (!radiusLevels) {
      rc = LevelLeftovers(c, m.node, m.kids, nullptr, false);
      continue;
    }
    TraceListNode_t* own = nullptr;
    TraceListNode_t*& pool = (*inward)[static_cast<size_t>(m.level)];
    for (TraceListNode_t* n : RegionListNodes(pool)) {
      if (n->trace != nullptr && InsideMember(family, n->trace, f)) {
        BsListRemoveTyped(n, &pool);
        BsListAppendTyped(n, &own);
      }
    }
    rc = LevelLeftovers(c, m.node, m.kids, own, true);
    TraceFreeList(&own);
  }
  return rc;
}

// The levels below the loop from one diagram, each loop hung under the loop
// of the level before that holds it (the same area filter as the single
// step), as far as no island is reached. *done false when no level can be
// read so (the loop is too large for the level count, or the next offset
// reaches an island): the single step then goes on. When the levels stop
// short of an island, the last loops read take the single step with the
// diagram's level after as their offsets, and *leaves receives the loops
// that step made: the walk goes on from them.
ErrorKind DiagramLevels(const StepContext& c, TraceNestNode_t* loop, bool* done,
                        std::vector<TraceNestNode_t*>* leaves) {
  *done = false;
  leaves->clear();
  Box_t box{};
  TraceBox(loop->boundary, &box);
  const double reach = std::min(box.max[0] - box.min[0], box.max[1] - box.min[1]) / 2.0;
  const double all = std::floor(reach / c.stepover) + 1.0;
  if (!(all <= static_cast<double>(kPocketDiagramMaxLevels))) return ERR_OK;
  double count = all;
  ErrorKind rc = LevelsClearOfIslands(c, loop, box, all, &count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (count < 1.0) return ERR_OK;
  const bool short_ = count < all;
  // Cut short of an island: one level more, the offsets of the last loops
  // read, which the single step then joins to the island.
  const int wanted = static_cast<int>(count) + (short_ ? 1 : 0);
  // With leftovers, each level's offset by the tool radius comes from the
  // same diagram.
  const bool radiusLevels = c.leftover != 0 && c.toolRadius > kMinRadiusLevel;
  const std::vector<std::pair<double, int>> wantedDistances = LevelDistances(c, count, wanted, radiusLevels);
  if (wantedDistances.size() > static_cast<size_t>(kPocketDiagramMaxLevels)) return ERR_OK;
  std::vector<int32_t> atLevel(static_cast<size_t>(wanted) + 1, -1), atRadius(static_cast<size_t>(count) + 1, -1);
  Array_t* distances = nullptr;
  rc = DistanceArray(wantedDistances, &distances, &atLevel, &atRadius);
  ArrayPtr_t* levels = nullptr;
  if (rc == ERR_OK) rc = DiagramOfLoop(c, loop, distances, &levels);
  ArrayFree(distances);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  std::vector<TraceListNode_t*> inward(radiusLevels ? atRadius.size() : 0, nullptr);
  rc = CopyRadiusLevels(levels, atRadius, &inward);
  std::vector<LevelMember> family{{loop, {}, 0, true, box}};
  std::vector<size_t> parents{0};
  const int32_t levelCount = static_cast<int32_t>(count);
  int32_t read = 0;
  if (rc == ERR_OK) rc = HangLevels(c, levels, atLevel, levelCount, &family, &parents, &read);
  const bool goOn = short_ && read == static_cast<int32_t>(count);
  if (goOn && rc == ERR_OK)
    rc = StepOnFromLastLevel(c, TakeLevel(levels, atLevel, static_cast<int>(count) + 1), parents, &family, leaves);
  FreeDiagramLevels(levels);
  if (rc == ERR_OK) rc = FamilyLeftovers(c, radiusLevels, goOn ? parents : std::vector<size_t>{}, &family, &inward);
  for (TraceListNode_t*& l : inward) TraceFreeList(&l);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *done = true;
  return ERR_OK;
}

// Loops of the tree reversed by the orientation kind (roots at depth 0), then
// every loop when reverseAll is set.
void OrientTree(int32_t kind, int32_t reverseAll, TraceNestNode_t* tree) {
  if (tree == nullptr) return;
  std::vector<std::pair<TraceNestNode_t*, int32_t>> stack{{tree, 0}};
  while (!stack.empty()) {
    auto [ring, depth] = stack.back();
    stack.pop_back();
    for (TraceNestNode_t* n : RegionRingNodes(ring)) {
      bool flip = kind == TAH_ORIENT_REVERSE || (kind == TAH_ORIENT_ALTERNATE && depth % 2 != 0);
      if (reverseAll != 0) flip = !flip;
      if (flip && n->boundary != nullptr) RingReverse(n->boundary);
      if (n->children != nullptr) stack.push_back({n->children, depth + 1});
    }
  }
}

// Where the tool left the parent loop for the next child.
struct Departure {
  bool set = false;
  TracePosition_t at{};
};

ErrorKind NearestPosition(const Vec3_t& p, Trace_t* trace, TracePosition_t* pos) {
  double d = kTraceFarDistance, param = 0.0;
  Vec3_t near{};
  RingNode_t* startNode = nullptr;
  TraceNearestPointXY(&p, trace, &near, &d, &param, nullptr, nullptr, &startNode, nullptr);
  if (startNode == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  *pos = TracePosition_t{};
  pos->trace = trace;
  pos->node = startNode;
  pos->x = near.x;
  pos->y = near.y;
  pos->z = near.z;
  pos->param = param;
  pos->index = RingIndexOfNode(startNode, trace);
  return ERR_OK;
}

TraceListNode_t* LastPass(TraceListListNode_t* groups) {
  if (groups == nullptr) return nullptr;
  auto* g = static_cast<TraceListListNode_t*>(groups->prev);
  if (g->traces == nullptr) return nullptr;
  return TraceListPrev(g->traces);
}

// Every loop of the list offset step by step, its new loops after it.
ErrorKind OffsetLoopsWalk(const StepContext& c, TraceNestNode_t* loops) {
  ErrorKind rc = ERR_OK;
  // Pre-order over the loops: a loop's new children are walked before its
  // next sibling, as a recursion would.
  std::vector<TraceNestNode_t*> stack, leaves;
  const std::vector<TraceNestNode_t*> top = RegionRingNodes(loops);
  stack.assign(top.rbegin(), top.rend());
  while (!stack.empty()) {
    TraceNestNode_t* loop = stack.back();
    stack.pop_back();
    if (loop->boundary == nullptr) continue;
    TraceNestNode_t* had = loop->children;
    const int before = had == nullptr ? 0 : BsListCount(had);
    if (ErodesPlainly(c, loop)) {
      bool done = false;
      rc = DiagramLevels(c, loop, &done, &leaves);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (done) {
        for (auto it = leaves.rbegin(); it != leaves.rend(); ++it) stack.push_back(*it);
        continue;
      }
    }
    rc = OffsetStep(c, loop);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    std::vector<TraceNestNode_t*> kids = ChildrenOf(loop);
    kids.erase(kids.begin(), kids.begin() + before);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TracePocketingNodeCreate(Trace_t* trace, TraceNestNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Freed by the nest's free routines with free().
  auto* n = static_cast<TracePassNode_t*>(calloc(1, sizeof(TracePassNode_t)));
  if (n == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  n->next = n;
  n->prev = n;
  n->boundary = trace;
  *out = n;
  return ERR_OK;
}

ErrorKind TracePocketingAddPass(int32_t newGroup, int32_t code, Trace_t* trace, Vec3_t* position,
                                TraceListListNode_t** groups) {
  if (trace == nullptr || groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* node = nullptr;
  ErrorKind rc = TraceListNodeCreate(trace, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  node->segmentCode = code;
  if (newGroup != 0 || *groups == nullptr) {
    auto* g = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    if (g == nullptr) {
      node->trace = nullptr;
      TraceFreeList(&node);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    g->next = g;
    g->prev = g;
    BsListAppendTyped(g, groups);
  }
  rc = TraceListGroupAppend(&node, groups);
  if (rc != ERR_OK) {
    node->trace = nullptr;
    TraceFreeList(&node);
    return ErrorFail(rc, kSrc);
  }
  if (position != nullptr && trace->nodes != nullptr) *position = EndOf(trace);
  return ERR_OK;
}

ErrorKind TracePocketingPieceInIslands(double tolerance, const Trace_t* piece, const TraceListNode_t* islands,
                                       int32_t* inside) {
  if (piece == nullptr || inside == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *inside = 0;
  if (islands == nullptr || piece->nodes == nullptr) return ERR_OK;
  auto clearance = [islands](const Vec3_t& p) {
    double best = kTraceFarDistance;
    const TraceListNode_t* i = islands;
    do {
      Vec3_t q{};
      double d = kTraceFarDistance;
      if (i->trace != nullptr && i->trace->nodes != nullptr)
        TraceNearestPointXY(&p, i->trace, &q, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      best = std::min(best, d);
      i = TraceListNext(i);
    } while (i != islands);
    return best;
  };
  // No crossing lies inside the piece, so every point of it is on one side
  // of each island; but where its middle falls on an outline (an offset
  // that touches the island there, the touching dropped), which side the
  // point tests on is chance.
  Vec3_t p = MidPoint(piece);
  double clear = clearance(p);
  if (!(clear > kPieceSideClearTols * tolerance)) {
    const RingNode_t* n = piece->nodes;
    do {
      const Vec3_t q = TraceVertexPos(TraceNodeVertex(n));
      const double d = clearance(q);
      if (d > clear) {
        clear = d;
        p = q;
      }
      n = RingNodeNext(n);
    } while (n != piece->nodes);
  }
  const TraceListNode_t* i = islands;
  do {
    int32_t state = 0;
    if (i->trace != nullptr) {
      const ErrorKind rc = TraceContainsPoint(&p, i->trace, &state);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (state != TRACE_NEST_OUTSIDE) *inside = 1;
    }
    i = TraceListNext(i);
  } while (*inside == 0 && i != islands);
  return ERR_OK;
}

ErrorKind TracePocketingDropInside(double tolerance, TraceListNode_t** outside, TraceListNode_t* result,
                                   TraceNestNode_t* node) {
  if (outside == nullptr || node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*outside == nullptr) return ERR_OK;
  // The length bound is the squared tolerance, the area bound five
  // tolerances.
  ErrorKind rc = TraceListDropSmallKeepLong(std::max(tolerance * tolerance, kMinPieceLength),
                                            kOutsideAreaTols * tolerance, outside);
  TraceNestNode_t* nest = nullptr;
  if (rc == ERR_OK && result != nullptr) rc = TraceNestFromList(result, &nest);
  if (rc == ERR_OK && nest != nullptr) rc = TraceNestBuild(&nest);
  while (rc == ERR_OK && *outside != nullptr) {
    TraceListNode_t* p = nullptr;
    BsListPopFirstTyped(outside, &p);
    const Vec3_t mid = MidPoint(p->trace);
    int32_t state = TRACE_NEST_OUTSIDE;
    if (nest != nullptr) rc = TraceNestClassifyPoint(&mid, nest, &state);
    if (state == TRACE_NEST_INSIDE) {
      TraceFreeList(&p);
      continue;
    }
    p->segmentCode = -1;
    BsListAppendTyped(p, &node->traceList);
  }
  TraceNestFree(&nest);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TracePocketingOffsetLoops(int32_t outsideIn, int32_t leftover, double toolRadius, int32_t orientKind,
                                    double stepover, double tolerance, const double* maxDeviation,
                                    const double* cornerRadius, Array_t* crossings, TraceListNode_t** islands,
                                    TraceNestNode_t* loops) {
  (void)orientKind;
  if (crossings == nullptr || islands == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = CheckStepTol(stepover, tolerance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  IslandShapes shapes;
  TraceListNode_t* crossed = nullptr;
  const StepContext c{outsideIn, leftover, toolRadius, stepover, tolerance, maxDeviation, cornerRadius, crossings,
                      islands, &shapes, &crossed};
  rc = OffsetLoopsWalk(c, loops);
  TraceFreeList(&crossed);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}


ErrorKind TracePocketingOffsetRegion(int32_t outsideIn, int32_t leftover, double toolRadius, int32_t islandPasses,
                                     int32_t orientKind, double stepover, double tolerance,
                                     const double* maxDeviation, const double* cornerRadius,
                                     TraceNestNode_t* region, TraceNestNode_t* islands, TraceNestNode_t** out) {
  if (region == nullptr || region->boundary == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!Finite(toolRadius) || toolRadius < 0.0) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = CheckStepTol(stepover, tolerance);
  if (rc == ERR_OK) rc = RegionCheckOutlines(region, islands);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* boundary = region->boundary;
  const bool flipped = Orientation(boundary) == -1;
  if (flipped) RingReverse(boundary);
  Array_t* crossings = nullptr;
  TraceListNode_t* working = nullptr;
  TraceListNode_t* start = nullptr;
  TraceNestNode_t* islandNodes = nullptr;
  TraceNestNode_t* tree = nullptr;
  rc = TraceCrossingArrayCreate(kCrossingReserve, kCrossingReserve, &crossings);
  for (TraceNestNode_t* island : RegionRingNodes(islands)) {
    if (rc != ERR_OK) break;
    if (island->boundary == nullptr) continue;
    if (Orientation(island->boundary) == 1) RingReverse(island->boundary);
    Trace_t* copy = nullptr;
    rc = WorkingCopy(island->boundary, &copy);
    if (rc == ERR_OK) rc = ListAppend(copy, 0, &working);
    if (rc != ERR_OK) {
      RingDestroy(&copy);
      break;
    }
    if (islandPasses != 0) {
      Trace_t* pass = nullptr;
      TraceNestNode_t* node = nullptr;
      rc = WorkingCopy(island->boundary, &pass);
      if (rc == ERR_OK) rc = NewNode(pass, &node);
      if (rc != ERR_OK) {
        RingDestroy(&pass);
        break;
      }
      TracePassFlags(node) |= TRACE_NEST_ISLAND_PASS;
      BsListAppendTyped(node, &islandNodes);
    }
  }
  if (rc == ERR_OK) {
    Trace_t* copy = nullptr;
    rc = WorkingCopy(boundary, &copy);
    if (rc == ERR_OK) rc = ListAppend(copy, 0, &start);
    if (rc != ERR_OK) RingDestroy(&copy);
  }
  if (rc == ERR_OK) rc = TraceListFilterArea(std::max(tolerance * tolerance, kPocketMinArea), nullptr, &start);
  if (rc == ERR_OK && cornerRadius != nullptr && start != nullptr)
    rc = TraceRoundRing(tolerance, *cornerRadius, crossings, &start);
  if (rc == ERR_OK) rc = ClosedToNodes(&start, &tree);
  if (rc == ERR_OK && tree != nullptr)
    rc = TracePocketingOffsetLoops(outsideIn, leftover, toolRadius, orientKind, stepover, tolerance, maxDeviation,
                                   cornerRadius, crossings, &working, tree);
  if (rc == ERR_OK) {
    OrientTree(orientKind, outsideIn == 1 ? 1 : 0, tree);
    if (orientKind == TAH_ORIENT_KEEP || orientKind == TAH_ORIENT_REVERSE) OrientTree(orientKind, 0, islandNodes);
    BsListAppendListTyped(islandNodes, &tree);
    islandNodes = nullptr;
  }
  // A call that fails hands out nothing.
  if (rc == ERR_OK)
    BsListAppendListTyped(tree, out);
  else
    TraceNestFreeAll(&tree);
  TraceNestFreeAll(&islandNodes);
  TraceFreeList(&working);
  TraceFreeList(&start);
  ArrayFree(crossings);
  if (flipped) RingReverse(boundary);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TracePocketingBridge(double halfWidth, const Vec3_t* a, const Vec3_t* b, TraceListNode_t** out) {
  if (a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!(halfWidth <= DistXY(*a, *b))) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t diff = geo::Sub(*a, *b);
  const double len = geo::Len(diff);
  if (!(len > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t d = geo::Scale(diff, 1.0 / len);
  const Vec3_t n{d.y, -d.x, 0.0};
  const double w = halfWidth;
  const Vec3_t p0 = geo::Add(geo::Add(*a, geo::Scale(d, w)), geo::Scale(n, w));
  const Vec3_t p1 = geo::Add(geo::Sub(*b, geo::Scale(d, w)), geo::Scale(n, w));
  const Vec3_t p2 = geo::Sub(geo::Sub(*b, geo::Scale(d, w)), geo::Scale(n, w));
  const Vec3_t p3 = geo::Sub(geo::Add(*a, geo::Scale(d, w)), geo::Scale(n, w));
  TraceListNode_t* quad = nullptr;
  ErrorKind rc = TraceListQuadCreate(&p0, &p1, &p2, &p3, &quad, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (quad != nullptr && quad->trace != nullptr && Orientation(quad->trace) == 1) RingReverse(quad->trace);
  BsListAppendListTyped(quad, out);
  return ERR_OK;
}

ErrorKind TracePocketingJoinIslands(TraceNestNode_t* region, TraceNestNode_t* islands, TraceNestNode_t** out) {
  if (region == nullptr || region->boundary == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double w = 0.0;
  TolGet(TOL_SLOT_CHORD, &w);
  Trace_t* boundary = nullptr;
  ErrorKind rc = TraceCopy(region->boundary, &boundary);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  boundary->tag = region->boundary->tag;
  if (Orientation(boundary) == -1) RingReverse(boundary);
  std::vector<TraceNestNode_t*> isl;
  for (TraceNestNode_t* i : RegionRingNodes(islands))
    if (i->boundary != nullptr) isl.push_back(i);
  if (isl.empty()) {
    rc = NewNode(boundary, out);
    if (rc != ERR_OK) {
      RingDestroy(&boundary);
      return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  TraceListNode_t* list = nullptr;
  rc = ListAppend(boundary, 0, &list);
  if (rc != ERR_OK) {
    RingDestroy(&boundary);
    return ErrorFail(rc, kSrc);
  }
  std::vector<Trace_t*> copies;
  for (TraceNestNode_t* i : isl) {
    Trace_t* t = nullptr;
    rc = TraceCopy(i->boundary, &t);
    if (rc == ERR_OK) {
      if (Orientation(t) == 1) RingReverse(t);
      rc = ListAppend(t, 0, &list);
    }
    if (rc != ERR_OK) {
      RingDestroy(&t);
      break;
    }
    copies.push_back(t);
  }
  // Each island bridged to the nearest of the boundary and the islands
  // after it.
  TraceListNode_t* bridges = nullptr;
  for (size_t k = 0; rc == ERR_OK && k < copies.size(); ++k) {
    double best = DBL_MAX;
    Vec3_t a{}, b{};
    auto consider = [&](const Trace_t* other) {
      double d = DBL_MAX;
      TraceClosestSide_t onI{}, onO{};
      TraceMinDistance(copies[k], other, &d, &onI, &onO);
      if (d < best) {
        best = d;
        a = onI.point;
        b = onO.point;
      }
    };
    consider(boundary);
    for (size_t j = k + 1; j < copies.size(); ++j) consider(copies[j]);
    if (best < DBL_MAX) rc = TracePocketingBridge(w, &a, &b, &bridges);
  }
  BsListAppendListTyped(bridges, &list);
  if (rc == ERR_OK) rc = TraceListSplitAtCrossings(&list);
  if (rc == ERR_OK) rc = TraceGraphChain(kJoinChainGap, 1, &list);
  if (rc == ERR_OK) rc = TraceListDropSmall(w, kJoinAreaFactor * w * w, &list);
  if (rc == ERR_OK) {
    const int count = list == nullptr ? 0 : BsListCount(list);
    if (count != 1 || !TraceIsClosedXY(list->trace)) rc = ERR_FAILED;
  }
  if (rc == ERR_OK) {
    rc = NewNode(list->trace, out);
    if (rc == ERR_OK) list->trace = nullptr;
  }
  TraceFreeList(&list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TracePocketingOffsetJoinedTree(int32_t outsideIn, int32_t leftover, double toolRadius,
                                         int32_t islandPasses, int32_t orientKind, double stepover,
                                         double tolerance, const double* maxDeviation, const double* cornerRadius,
                                         TraceNestNode_t* regions) {
  ErrorKind rc = CheckStepTol(stepover, tolerance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceNestNode_t* region : RegionsOfTree(regions)) {
    if (region->boundary == nullptr) continue;
    TraceNestNode_t* joined = nullptr;
    if (TracePocketingJoinIslands(region, region->children, &joined) == ERR_OK) {
      rc = TracePocketingOffsetRegion(outsideIn, leftover, toolRadius, islandPasses, orientKind, stepover,
                                      tolerance, maxDeviation, cornerRadius, joined, nullptr, &region->innerNest);
      TraceNestFreeAll(&joined);
    } else {
      rc = TracePocketingOffsetRegion(outsideIn, leftover, toolRadius, islandPasses, orientKind, stepover,
                                      tolerance, maxDeviation, cornerRadius, region, region->children,
                                      &region->innerNest);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// ---- Linking -------------------------------------------------------------------

ErrorKind TracePocketingLinkPass(int32_t entryOnPass, int32_t flag3D, TraceNestNode_t* node, const Trace_t* prev,
                                 double stepover, Vec3_t* position, int32_t* state, TraceListListNode_t** groups) {
  if (node == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (position == nullptr || state == nullptr || groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double reach = std::sqrt(2.0) * stepover + kPocketLinkSlack;
  struct Item {
    TraceNestNode_t* node;
    const Trace_t* prev;
  };
  std::vector<Item> stack{{node, prev}};
  bool first = true;
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    TraceNestNode_t* n = it.node;
    if (!first) *state = 0;
    first = false;
    if (n->boundary == nullptr || n->boundary->nodes == nullptr) continue;
    Trace_t* t = n->boundary;
    ErrorKind rc = ERR_OK;
    if (*state == -1 || *state == 1) {
      const int32_t newGroup = *state == 1 ? 1 : 0;
      *state = 0;
      rc = TakeInto(newGroup, n, position, groups);
    } else {
      const Vec3_t p = StartOf(t);
      const double g = DistXY(*position, p);
      const bool near = flag3D != 0 ? g <= kNear3D : g <= reach;
      if (near) {
        rc = AddLink(*position, p, groups, position);
        if (rc == ERR_OK) rc = TakeInto(0, n, position, groups);
      } else if (it.prev != nullptr && entryOnPass != 0 && n->children == nullptr && t->tag == TRACE_TAG_CUTCOM) {
        double d = DBL_MAX;
        TraceClosestSide_t onN{}, onR{};
        TraceMinDistance(t, it.prev, &d, &onN, &onR);
        if (d < reach && onN.nodes[0] != nullptr) {
          TracePosition_t pos{};
          pos.trace = t;
          pos.node = onN.nodes[0];
          pos.x = onN.point.x;
          pos.y = onN.point.y;
          pos.z = SegmentZ(onN.vertices[0], onN.vertices[1], onN.param, onN.point.z);
          pos.param = onN.param;
          rc = TraceSetStartAt(&pos, t);
          Vec3_t from = onR.point;
          from.z = SegmentZ(onR.vertices[0], onR.vertices[1], onR.param, onR.point.z);
          Vec3_t startPos = StartOf(t);
          Trace_t* link = nullptr;
          if (rc == ERR_OK) rc = TraceLineCreate(&from, &startPos, &link);
          if (rc == ERR_OK && link != nullptr) {
            rc = TracePocketingAddPass(1, PATH_SEG_TRANSITION, link, position, groups);
            if (rc != ERR_OK) RingDestroy(&link);
            if (rc == ERR_OK) rc = TakeInto(0, n, position, groups);
          } else if (rc == ERR_OK) {
            rc = TakeInto(1, n, position, groups);
          }
        } else {
          rc = TakeInto(1, n, position, groups);
        }
      } else if (it.prev != nullptr && entryOnPass != 0) {
        double d = kTraceFarDistance, param = 0.0;
        Vec3_t from{};
        TraceVertex_t* v0 = nullptr;
        TraceVertex_t* v1 = nullptr;
        TraceNearestPointXY(&p, it.prev, &from, &d, &param, &v0, &v1, nullptr, nullptr);
        if (d < reach) {
          from.z = flag3D != 0 ? SegmentZ(v0, v1, param, from.z) : p.z;
          Trace_t* link = nullptr;
          rc = TraceLineCreate(&from, &p, &link);
          if (rc == ERR_OK && link != nullptr) {
            rc = TracePocketingAddPass(1, PATH_SEG_TRANSITION, link, position, groups);
            if (rc != ERR_OK) RingDestroy(&link);
            if (rc == ERR_OK) rc = TakeInto(0, n, position, groups);
          } else if (rc == ERR_OK) {
            rc = TakeInto(1, n, position, groups);
          }
        } else {
          rc = TakeInto(1, n, position, groups);
        }
      } else {
        rc = TakeInto(1, n, position, groups);
      }
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The loop now lives in its pass; the children link from it.
    const std::vector<TraceNestNode_t*> kids = ChildrenOf(n);
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back(Item{*k, t});
  }
  return ERR_OK;
}

ErrorKind TracePocketingLinkInsideOut(int32_t ignored, int32_t flag3D, TraceNestNode_t* node, double stepover,
                                      Vec3_t* position, int32_t* state, TraceListListNode_t** groups) {
  (void)ignored;
  if (node == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (position == nullptr || state == nullptr || groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double reach = std::sqrt(2.0) * stepover + kPocketLinkSlack;
  // Post-order: a node is linked after all its children.
  std::vector<std::pair<TraceNestNode_t*, bool>> stack{{node, false}};
  while (!stack.empty()) {
    auto [n, expanded] = stack.back();
    stack.pop_back();
    if (n->boundary == nullptr || n->boundary->nodes == nullptr) continue;
    if (!expanded) {
      stack.push_back({n, true});
      const std::vector<TraceNestNode_t*> kids = ChildrenOf(n);
      for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back({*k, false});
      continue;
    }
    ErrorKind rc = ERR_OK;
    if (n->children == nullptr) {
      rc = TakeInto(*state != -1 ? 1 : 0, n, position, groups);
    } else {
      const Vec3_t p = StartOf(n->boundary);
      const double g = flag3D != 0 ? geo::Len(geo::Sub(p, *position)) : DistXY(*position, p);
      if (g <= reach) {
        rc = AddLink(*position, p, groups, position);
        if (rc == ERR_OK) rc = TakeInto(0, n, position, groups);
      } else {
        rc = TakeInto(1, n, position, groups);
      }
    }
    *state = 1;
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TracePocketingLinkRegion(int32_t entryOnPass, int32_t flag3D, double stepover, int32_t outsideIn,
                                   TraceNestNode_t* region) {
  if (region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t position{0.0, 0.0, 0.0};
  for (TraceNestNode_t* root : RegionRingNodes(region->innerNest)) {
    int32_t state = 1;
    const ErrorKind rc =
        outsideIn != 0
            ? TracePocketingLinkPass(entryOnPass, flag3D, root, nullptr, stepover, &position, &state,
                                     &region->traceLists)
            : TracePocketingLinkInsideOut(0, flag3D, root, stepover, &position, &state, &region->traceLists);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TracePocketingLinkTree(int32_t entryOnPass, int32_t flag3D, double stepover, int32_t outsideIn,
                                 TraceNestNode_t* regions) {
  for (TraceNestNode_t* region : RegionsOfTree(regions)) {
    const ErrorKind rc = TracePocketingLinkRegion(entryOnPass, flag3D, stepover, outsideIn, region);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TracePocketingLeftoverGroups(TraceNestNode_t* regions) {
  for (TraceNestNode_t* region : RegionsOfTree(regions)) {
    std::vector<TraceNestNode_t*> stack = RegionRingNodes(region->innerNest);
    while (!stack.empty()) {
      TraceNestNode_t* loop = stack.back();
      stack.pop_back();
      for (TraceListNode_t* p : RegionListNodes(loop->traceList)) {
        if (p->segmentCode != PATH_SEG_LEFTOVER || p->trace == nullptr || RingCount(p->trace) < 2) continue;
        Trace_t* copy = nullptr;
        ErrorKind rc = TraceCopy(p->trace, &copy);
        if (rc == ERR_OK) rc = TracePocketingAddPass(1, PATH_SEG_CUT, copy, nullptr, &region->traceLists);
        if (rc != ERR_OK) {
          RingDestroy(&copy);
          return ErrorFail(rc, kSrc);
        }
      }
      for (TraceNestNode_t* k : ChildrenOf(loop)) stack.push_back(k);
    }
  }
  return ERR_OK;
}

// ---- Start points --------------------------------------------------------------

ErrorKind TracePocketingNearestMidpoint(const Trace_t* trace, const Trace_t* reference, double* distance,
                                        Vec3_t* point, TracePosition_t* position) {
  if (distance != nullptr) *distance = DBL_MAX;
  if (trace == nullptr || reference == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double best = DBL_MAX;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    double len = 0.0;
    if (TraceSegmentLength(&s, &len) != ERR_OK || len < kMinSegment) continue;
    Vec3_t mid{};
    if (TraceSegmentMidPoint(&s, &mid) != ERR_OK) continue;
    double d = kTraceFarDistance;
    TraceNearestPointXY(&mid, reference, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (d < best) {
      best = d;
      if (point != nullptr) *point = mid;
      if (position != nullptr) {
        *position = TracePosition_t{};
        position->trace = const_cast<Trace_t*>(trace);
        position->node = s.startNode;
        position->x = mid.x;
        position->y = mid.y;
        position->z = mid.z;
        position->param = 0.5;
        position->index = s.index;
      }
    }
  }
  if (distance != nullptr) *distance = best;
  return ERR_OK;
}

ErrorKind TracePocketingSetStarts(int32_t flag3D, int32_t firstChild, TraceNestNode_t* reference,
                                  TraceNestNode_t* parent, TraceNestNode_t* node) {
  if (node == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  struct Frame {
    TraceNestNode_t* node;
    TraceNestNode_t* parent;
    TraceNestNode_t* reference;  // as passed
    bool expanded;
  };
  std::vector<Frame> stack{{node, parent, reference, false}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    TraceNestNode_t* x = f.reference != nullptr ? f.reference : f.parent;
    if (x != nullptr && (x->boundary == nullptr || !TraceIsClosed(x->boundary))) continue;
    if (!f.expanded) {
      f.expanded = true;
      stack.push_back(f);
      const std::vector<TraceNestNode_t*> kids = ChildrenOf(f.node);
      for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back(Frame{*k, f.node, x, false});
      continue;
    }
    TraceNestNode_t* n = f.node;
    if (n->boundary == nullptr) continue;
    ErrorKind rc = ERR_OK;
    if (n->children == nullptr && x != nullptr) {
      double d = DBL_MAX;
      TracePosition_t pos{};
      rc = TracePocketingNearestMidpoint(n->boundary, x->boundary, &d, nullptr, &pos);
      if (rc == ERR_OK && d < DBL_MAX) rc = TraceSetStartAt(&pos, n->boundary);
    }
    TraceNestNode_t* p = f.parent;
    if (rc == ERR_OK && p != nullptr && p->boundary != nullptr && p->children != nullptr) {
      TraceNestNode_t* edge = firstChild != 0 ? p->children : static_cast<TraceNestNode_t*>(p->children->prev);
      if (edge == n) rc = TraceSetStartNearTrace(flag3D, n->boundary, p->boundary);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TracePocketingOrientRegion(int32_t firstChild, TraceNestNode_t* region, TraceNestNode_t* reference) {
  if (region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (TraceNestNode_t* root : RegionRingNodes(region->innerNest)) {
    const ErrorKind rc = TracePocketingSetStarts(1, firstChild, reference, nullptr, root);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TracePocketingOrientTree(int32_t flag3D, int32_t firstChild, TraceNestNode_t* regions) {
  for (TraceNestNode_t* region : RegionsOfTree(regions)) {
    for (TraceNestNode_t* root : RegionRingNodes(region->innerNest)) {
      const ErrorKind rc = TracePocketingSetStarts(flag3D, firstChild, nullptr, nullptr, root);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind TracePocketingLastEnd(const TraceListListNode_t* groups, Vec3_t* point) {
  if (groups == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const auto* g = static_cast<const TraceListListNode_t*>(groups->prev);
  if (g->traces == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TraceListNode_t* last = TraceListPrev(g->traces);
  if (last->trace == nullptr || last->trace->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *point = EndOf(last->trace);
  return ERR_OK;
}

// ---- Depth-first linking -----------------------------------------------------------

ErrorKind TracePocketingCleanCorners(void* ignored, int32_t clean, Trace_t* trace, Trace_t** out) {
  (void)ignored;
  if (trace == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(trace, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  copy->tag = trace->tag;
  if (clean == 0 || trace->items == nullptr || trace->items->kind != 1) {
    *out = copy;
    return ERR_OK;
  }
  // The attachments leave the pass.
  // Each kind-1 item holds a list of passes; its traces are the
  // attachments.
  RingItem_t* items = trace->items;
  trace->items = nullptr;
  TraceListNode_t* lists = nullptr;
  std::vector<Trace_t*> attached;
  RingItem_t* it = items;
  do {
    RingItem_t* next = static_cast<RingItem_t*>(it->next);
    auto* list = static_cast<TraceListNode_t*>(it->object);
    if (list != nullptr) {
      TraceListNode_t* n = list;
      do {
        if (n->trace != nullptr) attached.push_back(n->trace);
        n = TraceListNext(n);
      } while (n != list);
      BsListAppendListTyped(list, &lists);
    }
    free(it);
    it = next;
  } while (it != items);
  Array_t* positions = nullptr;
  const int32_t reserve = static_cast<int32_t>(std::min<size_t>(attached.size() * 2, 1 << 20));
  rc = ArrayCreate(static_cast<int32_t>(sizeof(TracePosition_t)), std::max(reserve, 1), 10, &positions);
  for (Trace_t* a : attached) {
    if (rc != ERR_OK) break;
    if (a->nodes == nullptr) continue;
    TracePosition_t pos{};
    if (NearestPosition(StartOf(a), copy, &pos) == ERR_OK) rc = ArrayAdd(&pos, positions);
  }
  TraceListNode_t* pieces = nullptr;
  if (rc == ERR_OK) rc = TraceSplitAtPositions(0, positions, copy, &pieces);
  Trace_t* result = nullptr;
  std::vector<bool> used(attached.size(), false);
  while (rc == ERR_OK && pieces != nullptr) {
    TraceListNode_t* piece = nullptr;
    BsListPopFirstTyped(&pieces, &piece);
    const Vec3_t end = EndOf(piece->trace);
    rc = TraceAppend(&piece->trace, &result);
    TraceFreeList(&piece);
    for (size_t k = 0; rc == ERR_OK && k < attached.size(); ++k) {
      if (used[k] || attached[k]->nodes == nullptr) continue;
      if (DistXY(StartOf(attached[k]), end) > kSpliceGap) continue;
      used[k] = true;
      Trace_t* a = nullptr;
      rc = TraceCopy(attached[k], &a);
      if (rc == ERR_OK) rc = TraceAppend(&a, &result);
      RingDestroy(&a);
      break;
    }
  }
  TraceFreeList(&pieces);
  ArrayFree(positions);
  TraceFreeList(&lists);
  if (rc != ERR_OK || result == nullptr) {
    RingDestroy(&result);
    if (rc != ERR_OK) {
      RingDestroy(&copy);
      return ErrorFail(rc, kSrc);
    }
    *out = copy;
    return ERR_OK;
  }
  result->tag = trace->tag;
  RingDestroy(&copy);
  *out = result;
  return ERR_OK;
}

ErrorKind TracePocketingAddCleanPass(double joinDistance, int32_t clean, int32_t code, Trace_t* trace,
                                     TraceListListNode_t** groups) {
  if (trace == nullptr || groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* copy = nullptr;
  ErrorKind rc = TracePocketingCleanCorners(nullptr, clean, trace, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* last = LastPass(*groups);
  if (last != nullptr && last->segmentCode == code && last->trace != nullptr && last->trace->nodes != nullptr &&
      copy->nodes != nullptr && DistXY(EndOf(last->trace), StartOf(copy)) <= kJoinFactor * joinDistance) {
    rc = TraceAppend(&copy, &last->trace);
    RingDestroy(&copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  rc = TracePocketingAddPass(0, code, copy, nullptr, groups);
  if (rc != ERR_OK) {
    RingDestroy(&copy);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TracePocketingLinkClose(double linkDistance, const Trace_t* trace, TraceListListNode_t** groups) {
  if (trace == nullptr || groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* last = LastPass(*groups);
  if (last == nullptr || last->trace == nullptr || last->trace->nodes == nullptr || trace->nodes == nullptr)
    return ERR_OK;
  const Vec3_t a = EndOf(last->trace), b = StartOf(trace);
  if (!(DistXY(a, b) < kLinkCloseFactor * linkDistance)) return ERR_OK;
  const ErrorKind rc = AddLink(a, b, groups, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// 1 in *meets when the straight line from a to b crosses or touches the
// region's boundary or one of its islands: a feed along it takes the tool
// nearer a wall than the loops keep it, or through an island.
ErrorKind LineMeetsRegion(const Vec3_t& a, const Vec3_t& b, TraceNestNode_t* region, int32_t* meets) {
  *meets = 0;
  Trace_t* line = nullptr;
  ErrorKind rc = TraceLineCreate(&a, &b, &line);
  if (rc == ERR_OK && line != nullptr && region->boundary != nullptr)
    rc = TracesIntersect(0.0, line, region->boundary, meets);
  for (TraceNestNode_t* island : RegionRingNodes(region->children)) {
    if (rc != ERR_OK || *meets != 0 || line == nullptr) break;
    if (island->boundary != nullptr) rc = TracesIntersect(0.0, line, island->boundary, meets);
  }
  RingDestroy(&line);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// LineMeetsRegion for the way back from a child loop's end to its parent
// loop: both ends lie on loops that may run along the region's boundary or
// an island, so only the line between them, its ends pulled in by
// kReturnEndClear, is asked.
ErrorKind ReturnMeetsRegion(const Vec3_t& a, const Vec3_t& b, TraceNestNode_t* region, int32_t* meets) {
  *meets = 0;
  const double length = DistXY(a, b);
  if (!(length > 2.0 * kReturnEndClear)) return ERR_OK;
  const double t = kReturnEndClear / length;
  const Vec3_t from{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
  const Vec3_t to{b.x + (a.x - b.x) * t, b.y + (a.y - b.y) * t, b.z + (a.z - b.z) * t};
  const ErrorKind rc = LineMeetsRegion(from, to, region, meets);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The straight link from the end of the last pass to the start of the next
// loop, unless it would cross the region's boundary or one of its islands:
// corner moves spliced into the loops move where passes end and start, and
// a link across an island takes the tool through it. Without the link the
// loop starts a group of its own, and the groups are linked over the top.
ErrorKind LinkCloseInRegion(double linkDistance, const Trace_t* next, TraceNestNode_t* region,
                            TraceListListNode_t** groups) {
  TraceListNode_t* last = LastPass(*groups);
  if (last == nullptr || last->trace == nullptr || last->trace->nodes == nullptr || next->nodes == nullptr)
    return ERR_OK;
  const Vec3_t a = EndOf(last->trace), b = StartOf(next);
  if (!(DistXY(a, b) < kLinkCloseFactor * linkDistance)) return ERR_OK;
  int32_t meets = 0;
  ErrorKind rc = LineMeetsRegion(a, b, region, &meets);
  if (rc == ERR_OK && meets == 0) rc = TracePocketingLinkClose(linkDistance, next, groups);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TracePocketingLinkDepthFirst(double joinDistance, int32_t clean, int32_t travel, double linkDistance,
                                       TraceNestNode_t* node, TraceNestNode_t* region) {
  if (node == nullptr || region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListListNode_t** groups = &region->traceLists;
  struct Frame {
    TraceNestNode_t* node;
    std::vector<TraceNestNode_t*> kids;
    size_t next;
    bool returning;  // a child's subtree was just walked
    Departure departure;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{node, ChildrenOf(node), 0, false, {}});
  while (!stack.empty()) {
    Frame& f = stack.back();
    TraceNestNode_t* p = f.node;
    ErrorKind rc = ERR_OK;
    if (f.kids.empty()) {
      if ((TracePassFlags(p) & TRACE_NEST_LINKED) == 0 && p->boundary != nullptr) {
        rc = LinkCloseInRegion(linkDistance, p->boundary, region, groups);
        if (rc == ERR_OK) rc = TracePocketingAddCleanPass(joinDistance, clean, PATH_SEG_CUT, p->boundary, groups);
        TracePassFlags(p) |= TRACE_NEST_LINKED;
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      stack.pop_back();
      continue;
    }
    const bool several = f.kids.size() > 1;
    if (f.returning) {
      f.returning = false;
      // Back to the parent loop after every child but the last.
      if (several && f.next < f.kids.size() && p->boundary != nullptr) {
        TraceListNode_t* last = LastPass(*groups);
        if (last == nullptr || last->trace == nullptr || last->trace->nodes == nullptr)
          return ErrorFail(ERR_BAD_ARG, kSrc);
        const Vec3_t end = EndOf(last->trace);
        TracePosition_t dep{};
        rc = NearestPosition(end, p->boundary, &dep);
        // The parent loop's nearest place may lie beyond an island (the
        // loop runs round the islands it met): the way back is then no
        // straight feed, and the next child is reached over the top.
        int32_t meets = 0;
        if (rc == ERR_OK) rc = ReturnMeetsRegion(end, Vec3_t{dep.x, dep.y, dep.z}, region, &meets);
        f.departure.set = false;
        if (rc == ERR_OK && meets == 0) {
          rc = AddLink(end, Vec3_t{dep.x, dep.y, dep.z}, groups, nullptr);
          f.departure.set = true;
          f.departure.at = dep;
        }
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    if (f.next >= f.kids.size()) {
      stack.pop_back();
      continue;
    }
    TraceNestNode_t* child = f.kids[f.next];
    if (child->boundary == nullptr) {
      ++f.next;
      continue;
    }
    if (several && travel != 0 && f.next > 0 && f.departure.set && p->boundary != nullptr) {
      TracePosition_t to{};
      rc = NearestPosition(StartOf(child->boundary), p->boundary, &to);
      Trace_t* piece = nullptr;
      if (rc == ERR_OK) rc = TraceExtractBetween(1, p->boundary, &f.departure.at, &to, &piece);
      if (rc == ERR_OK && piece != nullptr && piece->nodes != nullptr)
        rc = TracePocketingAddCleanPass(joinDistance, clean, PATH_SEG_TRANSITION, piece, groups);
      RingDestroy(&piece);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    rc = LinkCloseInRegion(linkDistance, child->boundary, region, groups);
    if (rc == ERR_OK) rc = TracePocketingAddCleanPass(joinDistance, clean, PATH_SEG_CUT, child->boundary, groups);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TracePassFlags(child) |= TRACE_NEST_LINKED;
    ++f.next;
    f.returning = true;
    stack.push_back(Frame{child, ChildrenOf(child), 0, false, {}});
  }
  return ERR_OK;
}

ErrorKind TracePocketingLinkCleanRegion(int32_t clean, int32_t ignored, int32_t travel, double joinDistance,
                                        double linkDistance, TraceNestNode_t* region) {
  (void)ignored;
  if (region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (TraceNestNode_t* root : RegionRingNodes(region->innerNest)) {
    if (root->boundary == nullptr) continue;
    ErrorKind rc = TracePocketingAddCleanPass(joinDistance, clean, PATH_SEG_CUT, root->boundary, &region->traceLists);
    TracePassFlags(root) |= TRACE_NEST_LINKED;
    if (rc == ERR_OK) rc = TracePocketingLinkDepthFirst(joinDistance, clean, travel, linkDistance, root, region);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TracePocketingLinkCleanTree(int32_t clean, int32_t ignored, int32_t travel, double joinDistance,
                                      double linkDistance, TraceNestNode_t* regions) {
  for (TraceNestNode_t* region : RegionRingNodes(regions)) {
    const ErrorKind rc = TracePocketingLinkCleanRegion(clean, ignored, travel, joinDistance, linkDistance, region);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// ---- Utilities -------------------------------------------------------------------

ErrorKind TracePocketingSpliceSpurs(TraceListNode_t** spurs, TraceListNode_t* targets) {
  if (spurs == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  while (*spurs != nullptr) {
    TraceListNode_t* s = nullptr;
    BsListPopFirstTyped(spurs, &s);
    Trace_t* spur = s->trace;
    if (rc != ERR_OK || spur == nullptr || spur->nodes == nullptr || targets == nullptr) {
      TraceFreeList(&s);
      continue;
    }
    const Vec3_t start = StartOf(spur);
    Trace_t* best = nullptr;
    double bestD = kTraceFarDistance, bestParam = 0.0;
    RingNode_t* bestStart = nullptr;
    RingNode_t* bestNext = nullptr;
    TraceListNode_t* t = targets;
    do {
      if (t->trace != nullptr) {
        double d = kTraceFarDistance, param = 0.0;
        RingNode_t* sn = nullptr;
        RingNode_t* nn = nullptr;
        TraceNearestPointXY(&start, t->trace, nullptr, &d, &param, nullptr, nullptr, &sn, &nn);
        if (d < bestD) {
          bestD = d;
          best = t->trace;
          bestParam = param;
          bestStart = sn;
          bestNext = nn;
        }
      }
      t = TraceListNext(t);
    } while (t != targets);
    RingNode_t* at = nullptr;
    if (best != nullptr && bestD <= kSpurReach) {
      if (std::fabs(bestParam) <= kSpurReach)
        at = bestStart;
      else if (std::fabs(bestParam - 1.0) <= kSpurReach)
        at = bestNext;
    }
    if (at != nullptr) {
      // There and back, inserted after the vertex.
      Trace_t* back = nullptr;
      rc = TraceCopy(spur, &back);
      if (rc == ERR_OK) {
        RingReverse(back);
        rc = TraceAppend(&back, &spur);
        s->trace = spur;
      }
      RingDestroy(&back);
      RingNode_t* after = at;
      RingNode_t* n = spur->nodes;
      do {
        if (rc != ERR_OK) break;
        TraceVertex_t v{};
        TraceVertexLoad(spur, n, &v);
        rc = TraceInsertVertexAfter(after, best, &v);
        after = RingNodeNext(after);
        n = RingNodeNext(n);
      } while (n != spur->nodes);
    }
    TraceFreeList(&s);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TracePocketingSplitCircle(Trace_t* trace) {
  double radius = 0.0;
  Vec3_t centre{};
  if (trace == nullptr || TraceSegmentCount(trace) != 1 || TraceAsCircle(trace, &radius, &centre) == 0)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  if (!TraceNextSegment(trace, &cursor, &s) || s.kind != TRACE_SEG_ARC2) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t pts[kCircleIntervals + 1];
  for (int32_t i = 0; i <= kCircleIntervals; ++i) {
    const ErrorKind rc =
        TraceSegmentPointAt(&s, static_cast<double>(i) / kCircleIntervals, &pts[i], nullptr);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceVertex_t first{};
  TraceVertexLoad(trace, trace->nodes, &first);
  first.flags &= ~TRACE_VF_ARC;
  ErrorKind rc = RingClear(trace);
  const int32_t order[] = {0, 1, 2, 3, kCircleIntervals};
  for (int32_t k = 0; rc == ERR_OK && k < 5; ++k) {
    TraceVertex_t v = first;
    TraceVertexSetPos(&v, pts[order[k]]);
    if (k == 1 || k == 3) v.flags |= TRACE_VF_ARC;
    if (k == 4) TraceVertexSetPos(&v, TraceVertexPos(&first));
    rc = TraceAddVertex(trace, &v);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Link projection -------------------------------------------------------------------

namespace {

// One straight link raised over the part where the tool stands above it.
ErrorKind ProjectLink(double a, double b, ProjContext_t* context, Trace_t* link) {
  RingNode_t* lastNode = RingLastNode(link);
  TraceVertex_t first, last;
  TraceVertexLoad(link, RingFirstNode(link), &first);
  TraceVertexLoad(link, lastNode, &last);
  Vec3_t from{first.x, first.y, first.z}, to{last.x, last.y, last.z};
  ErrorKind rc = ProjContextSetSegment(&from, &to, context);
  if (rc == ERR_OK) rc = ProjContextProject(context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Array_t* positions = static_cast<const Array_t*>(context->sinkData);
  const int count = positions != nullptr ? ArrayCount(positions) : 0;
  const double length = std::hypot(last.x - first.x, last.y - first.y);
  // The last vertex comes off while the raised points go in, then back on.
  rc = RingRecycleNodeUnchecked(lastNode, link);
  for (int i = 1; i + 1 < count && rc == ERR_OK && length > kTolZero; ++i) {
    const TposResult_t* p = static_cast<const TposResult_t*>(ArrayAt(positions, i));
    if (TposIsValid(p) == 0) continue;
    const double x = p->toolPosition.x, y = p->toolPosition.y;
    const double fromStart = std::hypot(x - first.x, y - first.y);
    if (fromStart <= kPocketLinkEndShare * a || std::hypot(x - last.x, y - last.y) <= kPocketLinkEndShare * a) {
      continue;
    }
    const double t = fromStart / length;
    const double z = first.z + t * (last.z - first.z);
    TraceVertex_t v = first;
    v.x = x;
    v.y = y;
    v.z = p->toolPosition.z > z && p->contactNormal.z > b ? p->toolPosition.z : z;
    rc = TraceAddVertex(link, &v);
  }
  const ErrorKind back = TraceAddVertex(link, &last);
  if (rc == ERR_OK) rc = back;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

ErrorKind TracePocketingProjectLinks(double, ProjSetup_t* setup, ProjContext_t* context,
                                     TraceListListNode_t** groups) {
  if (setup == nullptr || context == nullptr || groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double a = (setup->insideTol + setup->outsideTol) / 2;
  double b = kPocketLinkNoToolNormalZ;
  if (setup->tool != nullptr && setup->tool->radius > 0) {
    const double r = setup->tool->radius;
    b = std::sqrt(std::max(0.0, r * r - (r - a) * (r - a))) / r;
  }
  for (TraceListListNode_t* g = *groups; g != nullptr;) {
    for (TraceListNode_t* p = g->traces; p != nullptr;) {
      if (p->segmentCode == PATH_SEG_TRANSITION && p->trace != nullptr && RingCount(p->trace) >= 2) {
        double length = 0;
        ErrorKind rc = TraceLength(p->trace, &length);
        if (rc == ERR_OK && length >= kPocketLinkEndShare * a) {
          rc = ProjectLink(a, b, context, p->trace);
          if (rc == ERR_OK) p->segmentCode = PATH_SEG_CUT;
        }
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      p = TraceListNext(p);
      if (p == g->traces) break;
    }
    g = static_cast<TraceListListNode_t*>(g->next);
    if (g == *groups) break;
  }
  return ERR_OK;
}

ErrorKind TracePocketingProjectRegion(double value, ProjSetup_t* setup, ProjContext_t* context,
                                      TraceNestNode_t* region) {
  if (region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The region, then the regions inside its islands, and so on.
  std::vector<TraceNestNode_t*> pending{region};
  while (!pending.empty()) {
    TraceNestNode_t* r = pending.back();
    pending.pop_back();
    if (r->innerNest != nullptr) {
      const ErrorKind rc = TracePocketingProjectLinks(value, setup, context, &r->traceLists);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    for (TraceNestNode_t* island = r->children; island != nullptr;) {
      for (TraceNestNode_t* inner = island->children; inner != nullptr;) {
        pending.push_back(inner);
        inner = TraceNestNext(inner);
        if (inner == island->children) break;
      }
      island = TraceNestNext(island);
      if (island == r->children) break;
    }
  }
  return ERR_OK;
}

ErrorKind TracePocketingProjectTree(double value, ProjSetup_t* setup, ProjContext_t* context,
                                    TraceNestNode_t* regions) {
  for (TraceNestNode_t* r = regions; r != nullptr;) {
    const ErrorKind rc = TracePocketingProjectRegion(value, setup, context, r);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    r = TraceNestNext(r);
    if (r == regions) break;
  }
  return ERR_OK;
}

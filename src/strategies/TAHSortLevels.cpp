// The machining orders of the regions of cut levels.
#include "strategies/TAHSortLevels.h"

#include <cmath>
#include <unordered_map>
#include <vector>

#include "base/box.h"
#include "base/bslist.h"
#include "base/tol.h"
#include "base/vec.h"
#include "regions/TAHNest.h"
#include "trace/displayHooks.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"

namespace {

const char kSrc[] = "src/TAHSortLevels";

// Outline corners, start and half-length points closer than this many
// tolerances are the same.
constexpr double kSameOutlineTols = 4.0;
// The container's box is grown by this many tolerances for the inside test.
constexpr double kInsideBoxTols = 2.0;

using Test = ErrorKind (*)(const TraceNestNode_t*, const TraceNestNode_t*, int32_t*);

// What the tests read of a region's boundary: its XY box (z bounds 0), and,
// once asked for, its start and half-length points.
struct Probe {
  // Kept flat at z 0, so regions from levels of different heights compare in XY alone.
  Box_t box{};
  // Each point may be read only once its own flag is set; a probe starts with neither, because the
  // box often settles a test on its own.
  Vec3_t start{}, mid{};
  bool haveStart = false, haveMid = false;
};

ErrorKind ReadTol(double* tol) {
  const ErrorKind rc = TolGet(TOL_SLOT_CHORD, tol);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind ProbeBox(const TraceNestNode_t* node, Probe* p) {
  // A region without a boundary has nothing to compare and ends the test with ERR_EMPTY rather
  // than counting as different or outside.
  if (node == nullptr || node->boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  TraceBox(node->boundary, &p->box);
  p->box.min[2] = p->box.max[2] = 0.0;
  return ERR_OK;
}

// Reads one point of the boundary on first request and keeps it: which 0 is the start, any other
// value goes to mid (the callers pass 2). The node must have passed ProbeBox, since the boundary
// is not checked again here.
ErrorKind ProbePoint(const TraceNestNode_t* node, int32_t which, Probe* p) {
  bool& have = which == 0 ? p->haveStart : p->haveMid;
  if (have) return ERR_OK;
  Vec3_t tangent{};
  const ErrorKind rc = TraceEndTangent(which, node->boundary, which == 0 ? &p->start : &p->mid, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Set only after the read succeeded, so a failed read is not taken for a cached point later.
  have = true;
  return ERR_OK;
}

double DistXY(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

// Compares box corners first and reads trace points only when both corners agree. All four
// distances (two corners, start, half-length point) must lie under the limit, so two equal circles
// of radius 10 started at opposite sides are different outlines: their starts are 20 apart.
ErrorKind SameOutline(const TraceNestNode_t* a, Probe* pa, const TraceNestNode_t* b, Probe* pb, int32_t* same) {
  double tol = 0.0;
  ErrorKind rc = ReadTol(&tol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // With a tolerance of 0.01 the limit is 0.04, and a distance of exactly 0.04 already counts as
  // different.
  const double limit = kSameOutlineTols * tol;
  *same = 0;
  // Written as a negated less-than so that a distance that is not a number also ends as not the
  // same.
  if (!(DistXY(pa->box.min[0], pa->box.min[1], pb->box.min[0], pb->box.min[1]) < limit)) return ERR_OK;
  if (!(DistXY(pa->box.max[0], pa->box.max[1], pb->box.max[0], pb->box.max[1]) < limit)) return ERR_OK;
  for (int32_t which : {0, 2}) {
    rc = ProbePoint(a, which, pa);
    if (rc == ERR_OK) rc = ProbePoint(b, which, pb);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const Vec3_t& p = which == 0 ? pa->start : pa->mid;
    const Vec3_t& q = which == 0 ? pb->start : pb->mid;
    if (!(DistXY(p.x, p.y, q.x, q.y) < limit)) return ERR_OK;
  }
  *same = 1;
  return ERR_OK;
}

// a inside b.
ErrorKind RegionInside(const TraceNestNode_t* a, Probe* pa, const TraceNestNode_t* b, const Probe* pb,
                       int32_t* inside) {
  // Two stages: all corners of a's box must lie in b's grown box, then a's half-length point alone
  // is tested against b's real contour. The box stage spares the contour test for regions that lie
  // apart.
  double tol = 0.0;
  ErrorKind rc = ReadTol(&tol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *inside = 0;
  // Grown on a copy, because pb is a cached probe that later tests read again.
  Box_t grown = pb->box;
  const Vec3_t margin{kInsideBoxTols * tol, kInsideBoxTols * tol, 0.0};
  BoxGrow(&grown, &margin);
  grown.min[2] = grown.max[2] = 0.0;
  for (int corner = 0; corner < 4; ++corner) {
    // Bit 0 of the corner number picks max or min x, bit 1 picks y: corner 2 is min x with max y.
    const Vec3_t c{(corner & 1) != 0 ? pa->box.max[0] : pa->box.min[0],
                   (corner & 2) != 0 ? pa->box.max[1] : pa->box.min[1], 0.0};
    int32_t in = 0;
    BoxContainsPoint(&c, &grown, &in);
    if (in == 0) return ERR_OK;
  }
  rc = ProbePoint(a, 2, pa);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t state = TRACE_NEST_OUTSIDE;
  rc = TraceContainsPoint(&pa->mid, b->boundary, &state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (state == TRACE_NEST_INSIDE || state == TRACE_NEST_ON_BOUNDARY) {
    *inside = 1;
    return ERR_OK;
  }
  // The point is neither in nor on b, but a contour that repeats b's outline can fall just beyond
  // it by rounding. Up to one tolerance away still counts as inside, so under a vertical wall each
  // contour passes against the other.
  Vec3_t nearest{};
  double distance = kTraceFarDistance, param = 0.0;
  TraceVertex_t *v0 = nullptr, *v1 = nullptr;
  RingNode_t *n0 = nullptr, *n1 = nullptr;
  TraceNearestPointXY(&pa->mid, b->boundary, &nearest, &distance, &param, &v0, &v1, &n0, &n1);
  *inside = distance <= tol ? 1 : 0;
  return ERR_OK;
}

// The first region of the list that the test accepts (*yes nonzero), or
// null; a failing test ends the walk.
template <typename Accept>
ErrorKind FirstRegion(TraceNestNode_t* ring, Accept accept, TraceNestNode_t** found) {
  *found = nullptr;
  // Walks the ring once from its first node, so list order decides between several matches. The
  // test must not relink the list; callers move the region found only after the walk has ended.
  TraceNestNode_t* s = ring;
  if (s == nullptr) return ERR_OK;
  do {
    int32_t yes = 0;
    const ErrorKind rc = accept(s, &yes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (yes != 0) {
      *found = s;
      return ERR_OK;
    }
    s = TraceNestNext(s);
  } while (s != ring);
  return ERR_OK;
}

// One ordering run: the probes of the regions are read once and kept, so the
// quadratic claim test walks boxes, not traces.
struct Sorter {
  // Picks the test for continuing a region: 0 asks for the same outline, nonzero for lying inside.
  // Nonzero also enables the second pass in Descend.
  int32_t containment = 0;
  TahLevel_t* ring = nullptr;
  // This and order may be null when only the tests are used; Take is the one member that writes
  // through them.
  TraceNestNode_t** out = nullptr;
  Array_t* order = nullptr;

  Sorter(int32_t containment_, TahLevel_t* ring_, TraceNestNode_t** out_, Array_t* order_)
      : containment(containment_), ring(ring_), out(out_), order(order_) {}
  // Keyed by node address, so no region may be freed or have its boundary changed while the sorter
  // lives. Passes holds two pointers into the map at once, which works because an insertion does
  // not move the elements of an unordered_map.
  std::unordered_map<const TraceNestNode_t*, Probe> probes;

  ErrorKind ProbeOf(const TraceNestNode_t* node, Probe** p) {
    auto [it, added] = probes.try_emplace(node);
    if (added) {
      const ErrorKind rc = ProbeBox(node, &it->second);
      if (rc != ERR_OK) {
        // Without this a later lookup would find the entry and use its unfilled box as if it had
        // been read.
        probes.erase(it);
        return ErrorFail(rc, kSrc);
      }
    }
    *p = &it->second;
    return ERR_OK;
  }

  // a inside b, or a with b's outline for the 2-axis order.
  ErrorKind Passes(int32_t inside, const TraceNestNode_t* a, const TraceNestNode_t* b, int32_t* yes) {
    Probe *pa = nullptr, *pb = nullptr;
    ErrorKind rc = ProbeOf(a, &pa);
    if (rc == ERR_OK) rc = ProbeOf(b, &pb);
    if (rc == ERR_OK) rc = inside != 0 ? RegionInside(a, pa, b, pb, yes) : SameOutline(a, pa, b, pb, yes);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }

  // A region d still waiting above lower claims the candidate when the candidate passes against d
  // but the current region does not. Example: C was just taken from the top level, D still waits
  // there, and S lies below. If S lies inside D and C does not, S is left for D's chain; if C lies
  // inside D as well, D does not block S.
  ErrorKind IsFree(int32_t inside, const TahLevel_t* lower, const TraceNestNode_t* current,
                   const TraceNestNode_t* candidate, int32_t* free) {
    *free = 1;
    const TahLevel_t* level = ring;
    // Expects the levels from highest to lowest. With levels at 30, 20 and 10 and lower at 10, the
    // regions of 30 and 20 are tested and those of 10 are not.
    while (level != lower && level->z > lower->z) {
      if (TraceNestNode_t* d = level->regions; d != nullptr) {
        do {
          int32_t candidateIn = 0, currentIn = 0;
          ErrorKind rc = Passes(inside, candidate, d, &candidateIn);
          // The current region is tested only when the candidate passes, since d has no claim
          // otherwise.
          if (rc == ERR_OK && candidateIn != 0) rc = Passes(inside, current, d, &currentIn);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          if (candidateIn != 0 && currentIn == 0) {
            *free = 0;
            return ERR_OK;
          }
          d = TraceNestNext(d);
        } while (d != level->regions);
      }
      level = TahLevelNext(level);
      // Ends the walk after one full turn when lower is not a level of this ring.
      if (level == ring) break;
    }
    return ERR_OK;
  }

  // Looks at the regions still waiting on the level; those already taken have left its list and no
  // longer count. *none has meaning only with ERR_OK.
  ErrorKind NoneInside(int32_t inside, const TahLevel_t* level, const TraceNestNode_t* region, int32_t* none) {
    TraceNestNode_t* found = nullptr;
    const ErrorKind rc = FirstRegion(
        level->regions, [&](TraceNestNode_t* r, int32_t* yes) { return Passes(inside, r, region, yes); }, &found);
    *none = found == nullptr ? 1 : 0;
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }

  // Moves the region from its level to the output list, then records it.
  ErrorKind Take(TahLevel_t* level, TraceNestNode_t* region, int32_t first) {
    // A null level means the region has already been popped from its list. Otherwise it must leave
    // the level first, because the same links then chain it into the output list.
    if (level != nullptr) BsListRemoveTyped(region, &level->regions);
    BsListAppendTyped(region, out);
    // first is 1 for a region that starts a chain from the top and 0 for one reached by
    // descending.
    const TahRegionOrder_t element{region, first};
    const ErrorKind rc = ArrayAdd(&element, order);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }

  // The first pass of both descent steps: a region continuing the current
  // one that nothing waiting above claims.
  ErrorKind FindContinuing(TahLevel_t* lower, TraceNestNode_t* current, TraceNestNode_t** found) {
    const ErrorKind rc = FirstRegion(
        lower->regions,
        [&](TraceNestNode_t* s, int32_t* yes) {
          ErrorKind r = Passes(containment, s, current, yes);
          // The claim test overwrites *yes, so a region is accepted only when it both continues
          // the current one and is free.
          if (r == ERR_OK && *yes != 0) r = IsFree(containment, lower, current, s, yes);
          return r;
        },
        found);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }

  // The second pass of the 3-axis step: a larger region containing the
  // current one, with nothing of the level just above still inside it.
  ErrorKind FindContaining(TahLevel_t* lower, TraceNestNode_t* current, TraceNestNode_t** found) {
    // Needs lower to have the level above as its predecessor. Run ensures this by never descending
    // into the ring's first level, so this is the level the current region was taken from.
    const TahLevel_t* above = static_cast<const TahLevel_t*>(lower->prev);
    const ErrorKind rc = FirstRegion(
        lower->regions,
        [&](TraceNestNode_t* s, int32_t* yes) {
          DrawCandidate(s);
          ErrorKind r = Passes(1, current, s, yes);
          // Makes a merged region wait for all its parts. If A and B lie above S and both lie
          // inside it, the chain from A stops because B is still waiting; S is taken after B, when
          // nothing inside it remains above.
          if (r == ERR_OK && *yes != 0) r = NoneInside(1, above, s, yes);
          return r;
        },
        found);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }

  static void DrawCandidate(const TraceNestNode_t* s) {
    constexpr int kCandidateColour = 4;
    // Drawing is a display aid with no effect on the order; without hooks it costs only this
    // check.
    if (DisplayHooksGet() == nullptr || s->boundary == nullptr || s->boundary->nodes == nullptr) return;
    const RingNode_t* n = s->boundary->nodes;
    // Stops at the last node, so the closing segment is not drawn: four vertices give three lines.
    while (n->next != s->boundary->nodes) {
      const TraceVertex_t* a = TraceNodeVertex(n);
      n = static_cast<const RingNode_t*>(n->next);
      const TraceVertex_t* b = TraceNodeVertex(n);
      DisplayHookLineColored(kCandidateColour, &a->x, &b->x);
    }
  }

  // Takes at most one region from the lower level. A continuing region anywhere in the list wins
  // over a containing one, since the second pass runs only when the first finds nothing.
  ErrorKind Descend(TahLevel_t* lower, TraceNestNode_t* current, TraceNestNode_t** taken) {
    *taken = nullptr;
    TraceNestNode_t* s = nullptr;
    ErrorKind rc = FindContinuing(lower, current, &s);
    if (rc == ERR_OK && s == nullptr && containment != 0) rc = FindContaining(lower, current, &s);
    if (rc == ERR_OK && s != nullptr) {
      rc = Take(lower, s, 0);
      *taken = s;
    }
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }

  ErrorKind Run() {
    ErrorKind rc = ERR_OK;
    TahLevel_t* level = ring;
    do {
      // A level without traces is passed over and keeps whatever regions it already holds.
      if (level->traces != nullptr) {
        rc = TahNestLevel(level);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        LiftInnerRegions(level);
      }
      level = TahLevelNext(level);
    } while (level != ring);
    // Each turn starts a chain at the first region left in level order and follows it down as far
    // as it goes. With A and B on the upper level and a and b below them, the order becomes A, a,
    // B, b with first flags 1, 0, 1, 0. Every turn removes at least one region, so the loop ends
    // when the pop returns null.
    for (;;) {
      TahLevel_t* lower = nullptr;
      TraceNestNode_t* current = nullptr;
      rc = TahSortPopFirstRegion(ring, &lower, &current);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (current == nullptr) return ERR_OK;
      rc = Take(nullptr, current, 1);
      // lower is the level after the current region's; when it wraps round to the ring's start,
      // the current region was on the last level and the chain is complete.
      while (rc == ERR_OK && lower != ring) {
        TraceNestNode_t* taken = nullptr;
        rc = Descend(lower, current, &taken);
        // Reached both when the chain ends and when the search fails; the check after the loop
        // tells the two apart.
        if (taken == nullptr) break;
        current = taken;
        lower = TahLevelNext(lower);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }

  // The outer regions inside islands become top-level regions of the level,
  // after all others; the walk reaches the regions it appends.
  static void LiftInnerRegions(TahLevel_t* level) {
    // The tree alternates: a region's children are islands, and an island's children are regions
    // again. Lifting those gives every region of the level its own place in the order, while
    // islands stay under their region.
    TraceNestNode_t* node = level->regions;
    if (node == nullptr) return;
    do {
      if (TraceNestNode_t* island = node->children; island != nullptr) {
        do {
          if (island->children != nullptr) {
            TraceNestNode_t* inner = island->children;
            // Cleared before the append so that the inner regions hang in one list only.
            island->children = nullptr;
            BsListAppendListTyped(inner, &level->regions);
          }
          island = TraceNestNext(island);
        } while (island != node->children);
      }
      // Read after the appends, so regions lifted from the last node are still visited and their
      // own islands emptied too, however deep the nesting.
      node = TraceNestNext(node);
    } while (node != level->regions);
  }
};

ErrorKind CheckOutputs(TraceNestNode_t** out, const Array_t* order) {
  if (out == nullptr || order == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // An array set up for another element type is refused here, before the callers move any region.
  if (order->elemSize != static_cast<int32_t>(sizeof(TahRegionOrder_t))) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

ErrorKind SortByRegion(int32_t containment, TahLevel_t* ring, TraceNestNode_t** out, Array_t* order) {
  // A null ring is an error for the region orders, whereas the level orders return ERR_OK for it.
  if (ring == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind rc = CheckOutputs(out, order);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Sorter sorter(containment, ring, out, order);
  rc = sorter.Run();
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PublicTest(int32_t inside, const TraceNestNode_t* a, const TraceNestNode_t* b, int32_t* yes) {
  if (yes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *yes = 0;
  // The probes last for this call only; repeated tests on the same regions read their boundaries
  // again, unlike those within a Sorter.
  Probe pa, pb;
  ErrorKind rc = ProbeBox(a, &pa);
  if (rc == ERR_OK) rc = ProbeBox(b, &pb);
  if (rc == ERR_OK) rc = inside != 0 ? RegionInside(a, &pa, b, &pb, yes) : SameOutline(a, &pa, b, &pb, yes);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

ErrorKind TahSortJoinLevels(TahLevel_t* ring, TraceNestNode_t** out) {
  if (ring == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = TahNestLevels(ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TahLevel_t* level = ring;
  do {
    BsListAppendListTyped(level->regions, out);
    // The nodes now belong to the list in *out; a level that kept its pointer would reach into
    // that list.
    level->regions = nullptr;
    level = TahLevelNext(level);
  } while (level != ring);
  return ERR_OK;
}

ErrorKind TahSortFlattenTree(TraceNestNode_t* ring, Array_t* order) {
  if (order == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (order->elemSize != static_cast<int32_t>(sizeof(TahRegionOrder_t))) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Region lists still being walked: the list's first node and the next node
  // to take, null when done.
  struct Cursor {
    TraceNestNode_t* first;
    TraceNestNode_t* next;
  };
  std::vector<Cursor> stack;
  if (ring != nullptr) stack.push_back({ring, ring});
  std::vector<TraceNestNode_t*> inner;
  while (!stack.empty()) {
    Cursor& top = stack.back();
    if (top.next == nullptr) {
      stack.pop_back();
      continue;
    }
    TraceNestNode_t* node = top.next;
    // The cursor moves on before anything is pushed, because push_back may reallocate the stack
    // and leave top dangling. Coming back to the list's first node marks the list as done.
    top.next = TraceNestNext(node) == top.first ? nullptr : TraceNestNext(node);
    // Nothing is descended in this order, so first is 0 throughout. Islands get no entry; only the
    // regions inside them do.
    const TahRegionOrder_t element{node, 0};
    const ErrorKind rc = ArrayAdd(&element, order);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The regions inside the node's islands come next, island by island.
    inner.clear();
    if (TraceNestNode_t* island = node->children; island != nullptr) {
      do {
        if (island->children != nullptr) inner.push_back(island->children);
        island = TraceNestNext(island);
      } while (island != node->children);
    }
    // Pushed in reverse so that the first island's regions end on top and are walked first. A
    // region R1 with r inside its island, followed by R2, gives R1, r, R2.
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) stack.push_back({*it, *it});
  }
  return ERR_OK;
}

ErrorKind TahSortLevelsByLevel(TahLevel_t* ring, TraceNestNode_t** out, Array_t* order) {
  if (ring == nullptr) return ERR_OK;
  ErrorKind rc = CheckOutputs(out, order);
  if (rc == ERR_OK) rc = TahSortJoinLevels(ring, out);
  // Walks the whole of *out, so regions the caller already had in the list get entries as well.
  // Regions inside islands stay nested here and are not lifted to the top level.
  if (rc == ERR_OK) rc = TahSortFlattenTree(*out, order);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahSortLevelsByLevel3Axis(TahLevel_t* ring, TraceNestNode_t** out, Array_t* order) {
  const ErrorKind rc = TahSortLevelsByLevel(ring, out, order);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahSortLevelsByRegion(TahLevel_t* ring, TraceNestNode_t** out, Array_t* order) {
  // With 0 a chain goes down only while the outline repeats, and ends at the first level where it
  // changes.
  const ErrorKind rc = SortByRegion(0, ring, out, order);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahSortLevelsByRegion3Axis(TahLevel_t* ring, TraceNestNode_t** out, Array_t* order) {
  // With 1 a chain continues into a region inside the current one, or else into a larger one that
  // contains it.
  const ErrorKind rc = SortByRegion(1, ring, out, order);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahSortPopFirstRegion(TahLevel_t* ring, TahLevel_t** level, TraceNestNode_t** region) {
  if (level == nullptr || region == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *level = nullptr;
  *region = nullptr;
  if (ring == nullptr) return ERR_OK;
  TahLevel_t* l = ring;
  do {
    if (l->regions != nullptr) {
      // The region leaves its level here, so the caller must put it into another list or it is
      // lost.
      BsListPopFirstTyped(&l->regions, region);
      *level = TahLevelNext(l);
      return ERR_OK;
    }
    l = TahLevelNext(l);
  } while (l != ring);
  // ERR_OK with a null region is the sign that every level is empty.
  return ERR_OK;
}

ErrorKind TahSortSameOutline(const TraceNestNode_t* a, const TraceNestNode_t* b, int32_t* same) {
  const ErrorKind rc = PublicTest(0, a, b, same);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahSortRegionInside(const TraceNestNode_t* a, const TraceNestNode_t* b, int32_t* inside) {
  const ErrorKind rc = PublicTest(1, a, b, inside);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahSortRegionIsFree(int32_t containment, TahLevel_t* ring, const TahLevel_t* lower,
                              const TraceNestNode_t* current, const TraceNestNode_t* candidate, int32_t* free) {
  if (ring == nullptr || lower == nullptr || free == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The output list and order can stay null because IsFree only reads the levels.
  Sorter sorter(containment, ring, nullptr, nullptr);
  const ErrorKind rc = sorter.IsFree(containment, lower, current, candidate, free);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahSortLevelHasNoneInside(int32_t containment, const TahLevel_t* level, const TraceNestNode_t* region,
                                    int32_t* none) {
  if (level == nullptr || none == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // No ring is needed, since NoneInside looks only at the level passed in.
  Sorter sorter(containment, nullptr, nullptr, nullptr);
  const ErrorKind rc = sorter.NoneInside(containment, level, region, none);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

ErrorKind DescendPublic(int32_t containment, TahLevel_t* ring, TahLevel_t* lower, TraceNestNode_t* current,
                        TraceNestNode_t** out, Array_t* order, TraceNestNode_t** taken) {
  if (taken == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *taken = nullptr;
  if (ring == nullptr || lower == nullptr || current == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind rc = CheckOutputs(out, order);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Performs a single step without nesting, so the levels must already hold their regions. The
  // probes start empty on each call.
  Sorter sorter(containment, ring, out, order);
  rc = sorter.Descend(lower, current, taken);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

ErrorKind TahSortDescendSame(TahLevel_t* ring, TahLevel_t* lower, TraceNestNode_t* current, TraceNestNode_t** out,
                             Array_t* order, TraceNestNode_t** taken) {
  // Follows an equal outline only; the pass for larger, containing regions stays off.
  const ErrorKind rc = DescendPublic(0, ring, lower, current, out, order, taken);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahSortDescendContained(TahLevel_t* ring, TahLevel_t* lower, TraceNestNode_t* current,
                                  TraceNestNode_t** out, Array_t* order, TraceNestNode_t** taken) {
  // Also allows the step into a larger region, which reads the level before lower, so lower should
  // not be the ring's first level.
  const ErrorKind rc = DescendPublic(1, ring, lower, current, out, order, taken);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Rest regions for remachining.
#include "regions/TRACEUncutRest.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/array.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "regions/TAHContainment.h"
#include "regions/TAHCutPattern.h"
#include "regions/TAHOffset.h"
#include "regions/TRACEUncut.h"
#include "regions/RegionNodes.h"
#include "tools/mtoolShape.h"
#include "trace/VRONI/VRONIOffset.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/VRONI/traceOffsetLevels.h"
#include "trace/traceAppend.h"
#include "trace/traceClipRegion.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceListTransform.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceOffsetClean.h"
#include "trace/tracePositions.h"
#include "trace/traceSegmentIndex.h"
#include "trace/traceSegmentNav.h"
#include "trace/traceSplit.h"
#include "trace/traceHandle.h"

namespace {

const char kSrc[] = "src/TRACEUncutRest";

// Envelopes are widened by this many chord tolerances beyond the radius.
constexpr double kEnvelopeWidening = 3.0;
// Chaining gap of the region and envelope pieces and of the tool regions.
constexpr double kExactChainGap = 1e-13;
// Piece ends this close meet (the gap the loop chaining closes).
constexpr double kPieceMeet = 1e-6;
// Rest loops shorter than this many chord tolerances go.
constexpr double kSmallLoopLengths = 5.0;
// Loops must enclose more than max(chord^2, this).
constexpr double kMinRegionArea = 1e-6;
// The envelopes of rest mode 2 reach this far beyond the previous radius.
constexpr double kEnvelopeSlack = 1e-6;
// Below this the tool has no radius at a height.
constexpr double kMinToolRadius = 1e-6;
// Loop segments whose middle lies this close to a region trace are region
// boundary.
constexpr double kOnRegion = 1e-9;
// Crossing arrays of the tool regions.
constexpr int32_t kCrossingCapacity = 100;

double ChordTol() {
  double t = 0.0;
  TolGet(TOL_SLOT_CHORD, &t);
  return t;
}

// A nest over borrowed traces, freed without them.
struct NestOwner {
  TraceNestNode_t* ring = nullptr;
  NestOwner() = default;
  NestOwner(const NestOwner&) = delete;
  NestOwner& operator=(const NestOwner&) = delete;
  ~NestOwner() { TraceNestFree(&ring); }
};

// Frees a list whose traces belong to someone else.
void FreeSharedList(TraceListNode_t** list) {
  for (TraceListNode_t* n : RegionListNodes(*list)) n->trace = nullptr;
  TraceFreeList(list);
}

ErrorKind AppendTrace(Trace_t* t, TraceListNode_t** list) {
  const ErrorKind rc = TraceListAppend(t, list);
  if (rc != ERR_OK) {
    RingDestroy(&t);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The closed there-and-back outline of an open trace.
ErrorKind ThereAndBack(const Trace_t* t, Trace_t** out) {
  Trace_t* a = nullptr;
  Trace_t* b = nullptr;
  ErrorKind rc = TraceCopy(t, &a);
  if (rc == ERR_OK) rc = TraceCopy(t, &b);
  if (rc == ERR_OK) {
    RingReverse(b);
    rc = TraceAppend(&b, &a);
  }
  RingDestroy(&b);
  if (rc != ERR_OK) {
    RingDestroy(&a);
    return ErrorFail(rc, kSrc);
  }
  *out = a;
  return ERR_OK;
}

// The offsets of a trace to the side; an open trace by its there-and-back
// outline. voronoiFirst tries TraceOffsetVoronoi before TraceOffsetTrace.
ErrorKind OffsetClosedOrOutline(bool voronoiFirst, int32_t side, double distance, const double* tolerance,
                                const Trace_t* t, TraceListNode_t** out) {
  Trace_t* loop = nullptr;
  const Trace_t* src = t;
  if (!TraceIsClosedXY(t)) {
    const ErrorKind rc = ThereAndBack(t, &loop);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    src = loop;
  }
  TraceListOwner offsets;
  ErrorKind rc = ERR_FAILED;
  if (voronoiFirst) rc = TraceOffsetVoronoi(side, distance, ChordTol(), tolerance, src, &offsets.list);
  if (rc != ERR_OK || offsets.list == nullptr) {
    TraceFreeList(&offsets.list);
    rc = TraceOffsetTrace(side, distance, ChordTol(), tolerance, src, &offsets.list);
  }
  RingDestroy(&loop);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(offsets.list, out);
  offsets.list = nullptr;
  return ERR_OK;
}

// Nests the list's traces (borrowed), orients them by depth, frees the nest.
ErrorKind OrientByNesting(TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  NestOwner nest;
  ErrorKind rc = TraceNestFromList(list, &nest.ring);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest.ring);
  if (rc == ERR_OK) rc = TraceNestOrient(nest.ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The least area a region loop keeps: max(chord^2, kMinRegionArea).
double RegionAreaFloor() {
  const double tol7 = ChordTol();
  return std::max(tol7 * tol7, kMinRegionArea);
}

// Closed loops above the chord length and area floors; smallArea is the
// area the small-loop drop asks a closed loop to exceed.
ErrorKind CleanRegions(double smallArea, TraceListNode_t** list) {
  const double tol7 = ChordTol();
  ErrorKind rc = TraceListKeepClosed(list);
  if (rc == ERR_OK) rc = TraceListDropSmall(kSmallLoopLengths * tol7, smallArea, list);
  if (rc == ERR_OK) rc = TraceListFilterArea(RegionAreaFloor(), nullptr, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The remachining rests' cleaning: the small-loop drop asks for an area
// of one chord tolerance.
ErrorKind CleanRegions(TraceListNode_t** list) { return CleanRegions(ChordTol(), list); }

// The kind of every segment of a chained loop read from where it lies:
// on a region trace (within kOnRegion) kind 1, elsewhere kind 2 (chaining
// keeps the flags of one of the two pieces at every junction, and which one
// varies). The loop is rebuilt with each junction as two vertices at one
// place, the first of the kind before, the second of the kind after, so
// that runs of one kind hold all their segments; every vertex carries only
// its kind and the arc bit.
ErrorKind SeparateKinds(const TraceListNode_t* regions, Trace_t** t) {
  if (*t == nullptr || (*t)->nodes == nullptr) return ERR_OK;
  std::vector<TraceSegment_t> segs;
  RingNode_t* cursor = nullptr;
  TraceSegment_t seg{};
  while (TraceNextSegment(*t, &cursor, &seg)) segs.push_back(seg);
  if (segs.empty()) return ERR_OK;
  std::vector<int32_t> kinds;
  for (const TraceSegment_t& s : segs) {
    Vec3_t mid{};
    ErrorKind rc = TraceSegmentPointAt(&s, 0.5, &mid, nullptr);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    double d = kTraceFarDistance;
    for (TraceListNode_t* r : RegionListNodes(const_cast<TraceListNode_t*>(regions))) {
      if (r->trace == nullptr) continue;
      double dr = kTraceFarDistance;
      TraceNearestPointXY(&mid, r->trace, nullptr, &dr, nullptr, nullptr, nullptr, nullptr, nullptr);
      d = std::min(d, dr);
    }
    kinds.push_back(d <= kOnRegion ? TRACE_VF_KIND1 : TRACE_VF_KIND2);
  }
  Trace_t* out = nullptr;
  ErrorKind rc = TraceCreateLike(*t, &out);
  auto add = [&](RingNode_t* node, int32_t flags) {
    if (rc != ERR_OK) return;
    TraceVertex_t v{};
    TraceVertexLoad(*t, node, &v);
    v.flags = flags;
    rc = TraceAddVertex(out, &v);
  };
  for (size_t i = 0; i < segs.size(); ++i) {
    const TraceSegment_t& s = segs[i];
    if (i > 0 && kinds[i] != kinds[i - 1]) add(s.startNode, kinds[i - 1]);
    add(s.startNode, kinds[i]);
    if (TraceSegmentIsArc(&s)) {
      for (RingNode_t* n = RingNodeNext(s.startNode); n != s.endNode; n = RingNodeNext(n)) add(n, kinds[i] | TRACE_VF_ARC);
    }
  }
  add(segs.back().endNode, kinds.back());
  if (rc != ERR_OK) {
    RingDestroy(&out);
    return ErrorFail(rc, kSrc);
  }
  out->tag = (*t)->tag;
  RingDestroy(t);
  *t = out;
  return ERR_OK;
}

ErrorKind SeparateListKinds(const TraceListNode_t* regions, TraceListNode_t* list) {
  for (TraceListNode_t* n : RegionListNodes(list)) {
    const ErrorKind rc = SeparateKinds(regions, &n->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Drops, until none is left, every piece with an end no other piece meets
// (within kPieceMeet): such a piece lies in no closed loop. The end caps of
// the one-sided run offsets are such pieces; left in, the right-most turn
// of the chaining could follow a cap at a crossing and leave the loop open.
void DropDeadEnds(TraceListNode_t** list) {
  for (bool dropped = true; dropped && *list != nullptr;) {
    dropped = false;
    std::vector<TraceListNode_t*> nodes = RegionListNodes(*list);
    std::vector<Vec3_t> ends;
    for (TraceListNode_t* n : nodes) {
      if (n->trace == nullptr || n->trace->nodes == nullptr) continue;
      ends.push_back(TraceVertexPos(TraceFirstVertex(n->trace)));
      ends.push_back(TraceVertexPos(TraceLastVertex(n->trace)));
    }
    auto meets = [&](const Vec3_t& p) {
      int count = 0;
      for (const Vec3_t& q : ends)
        if (std::hypot(p.x - q.x, p.y - q.y) <= kPieceMeet) ++count;
      return count >= 2;  // itself and one more
    };
    for (TraceListNode_t* n : nodes) {
      if (n->trace == nullptr || n->trace->nodes == nullptr || TraceIsClosedXY(n->trace)) continue;
      if (meets(TraceVertexPos(TraceFirstVertex(n->trace))) && meets(TraceVertexPos(TraceLastVertex(n->trace))))
        continue;
      BsListRemoveTyped(n, list);
      TraceFreeList(&n);
      dropped = true;
    }
  }
}

// The loops of one rest loop offset run by run.
ErrorKind OffsetRestLoop(int32_t side, double distance, const double* tolerance, const Trace_t* loop,
                         TraceListNode_t** out) {
  TraceListOwner runs;
  int32_t all1 = 0, all2 = 0;
  ErrorKind rc = TraceSplitRunsByKind(loop, &runs.list, &all1, &all2);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (all1 != 0 || all2 != 0 || runs.list == nullptr) return ERR_OK;
  TraceListOwner joined;
  for (TraceListNode_t* r : RegionListNodes(runs.list)) {
    if (r->trace == nullptr || TraceIsClosedXY(r->trace)) continue;
    const int32_t kind = r->segmentCode == 2 ? 2 : 1;
    TraceListOwner offs;
    rc = TraceOffsetOpenOneSide(kind == 1 ? side : 1 - side, distance, ChordTol(), tolerance, r->trace, &offs.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceListSetVertexFlags(kind == 1 ? TRACE_VF_KIND1 : TRACE_VF_KIND2, offs.list);
    BsListAppendListTyped(offs.list, &joined.list);
    offs.list = nullptr;
  }
  if (joined.list == nullptr) return ERR_OK;
  rc = TraceListSplitAtCrossings(&joined.list);
  if (rc == ERR_OK) DropDeadEnds(&joined.list);
  if (rc == ERR_OK) rc = TraceUncutChainLoops(side, 1, tolerance, &joined.list, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Steps 2 to 5 of the envelope rest loops; the lists are the caller's.
ErrorKind RestFromEnvelope(int32_t side, double distance, const double* tolerance, const TraceListNode_t* boundaries,
                           TraceListNode_t** regions, TraceListNode_t** envelopes, TraceListNode_t** out) {
  ErrorKind rc = TraceListSplitByList(regions, envelopes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(*envelopes, regions);
  *envelopes = nullptr;
  TraceListOwner loops;
  rc = TraceUncutChainLoops(side, 0, tolerance, regions, &loops.list);
  if (rc == ERR_OK) rc = SeparateListKinds(boundaries, loops.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceListNode_t* l : RegionListNodes(loops.list)) {
    rc = OffsetRestLoop(side, distance, tolerance, l->trace, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Drops the traces of *out that cross a region trace and sets z on the rest.
ErrorKind KeepClearOfRegions(double z, const TraceListNode_t* regions, TraceListNode_t** out) {
  TraceListOwner kept;
  while (*out != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(out, &n);
    if (n->trace == nullptr || (regions != nullptr && TraceIntersectsList(n->trace, regions) != 0)) {
      TraceFreeList(&n);
      continue;
    }
    TraceSetZ(z, n->trace);
    BsListAppendTyped(n, &kept.list);
  }
  *out = kept.list;
  kept.list = nullptr;
  return ERR_OK;
}

// The traces of the list lacking the bit from the first vertex: the runs
// of at least two vertices without TRACE_VF_KIND2, ended by the next vertex
// with it or by the last vertex; *covered 1 when a run's middle lies in the
// covered nest.
ErrorKind BoundaryRunCovered(const TraceNestNode_t* coveredNest, Trace_t* t, int32_t* covered) {
  *covered = 0;
  std::vector<RingNode_t*> vs;
  RingNode_t* n = t->nodes;
  do {
    vs.push_back(n);
    n = RingNodeNext(n);
  } while (n != t->nodes);
  auto plain = [&](size_t i) { return (TraceNodeVertex(vs[i])->flags & TRACE_VF_KIND2) == 0; };
  const size_t last = vs.size() - 1;
  size_t i = 0;
  while (i < last) {
    if (!plain(i) || !plain(i + 1)) {
      ++i;
      continue;
    }
    size_t e = i + 1;
    while (e < last && plain(e)) ++e;
    // An arc point ends the run at its arc's start.
    const size_t end = (TraceNodeVertex(vs[e])->flags & TRACE_VF_ARC) != 0 ? e - 1 : e;
    const Vec3_t a = TraceVertexPos(TraceNodeVertex(vs[i]));
    const Vec3_t b = TraceVertexPos(TraceNodeVertex(vs[end]));
    RingNode_t* at = nullptr;
    Vec3_t mid{}, tangent{};
    ErrorKind rc = TraceMidPointBetween(t, vs[i], &a, vs[end], &b, &at, &mid, &tangent);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    int32_t state = TRACE_NEST_OUTSIDE;
    rc = TraceNestClassifyPoint(&mid, coveredNest, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (state == TRACE_NEST_INSIDE) {
      *covered = 1;
      return ERR_OK;
    }
    i = e;
  }
  return ERR_OK;
}

bool HasBoundaryPiece(const Trace_t* t) {
  const RingNode_t* n = t->nodes;
  do {
    if ((TraceNodeVertex(n)->flags & TRACE_VF_KIND1) != 0) return true;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return false;
}

// A piece's relation to a trace by TraceOffsetPieceSide.
ErrorKind PieceSide(const Trace_t* piece, const Trace_t* closed, int32_t* side) {
  const ErrorKind rc = TraceOffsetPieceSide(piece, closed, side);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The traces inside one of the others.
ErrorKind InsideAny(const Trace_t* t, const std::vector<TraceListNode_t*>& others, bool* inside) {
  *inside = false;
  for (TraceListNode_t* o : others) {
    int32_t state = 0;
    const ErrorKind rc = TraceNestTraceInTrace(t, o->trace, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (state == TRACE_NEST_INSIDE) {
      *inside = true;
      return ERR_OK;
    }
  }
  return ERR_OK;
}

// Steps 4 to 6 of the tool region with holes: offsets list o (first k the
// region's), sources the region and hole traces; the kept traces appended
// to *out.
ErrorKind CombineWithHoles(size_t k, TraceListNode_t** o, const std::vector<const Trace_t*>& sources,
                           TraceListNode_t** out) {
  const std::vector<TraceListNode_t*> all = RegionListNodes(*o);
  const std::vector<TraceListNode_t*> outer(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k));
  const std::vector<TraceListNode_t*> holes(all.begin() + static_cast<std::ptrdiff_t>(k), all.end());
  Array_t* crossings = nullptr;
  ErrorKind rc = TraceCrossingArrayCreate(kCrossingCapacity, kCrossingCapacity, &crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (size_t i = 0; i < all.size() && rc == ERR_OK; ++i) {
    for (size_t j = i + 1; j < all.size() && rc == ERR_OK; ++j)
      rc = TraceIntersect(all[i]->trace, all[j]->trace, crossings);
    for (const Trace_t* s : sources)
      if (rc == ERR_OK) rc = TraceIntersect(all[i]->trace, const_cast<Trace_t*>(s), crossings);
  }
  if (rc != ERR_OK) {
    ArrayFree(crossings);
    return ErrorFail(rc, kSrc);
  }
  TraceListOwner kept;
  if (ArrayCount(crossings) == 0) {
    ArrayFree(crossings);
    std::vector<TraceListNode_t*> keep;
    for (TraceListNode_t* n : outer) {
      bool inside = false;
      rc = InsideAny(n->trace, holes, &inside);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (!inside) keep.push_back(n);
    }
    for (TraceListNode_t* n : holes) {
      bool inside = false;
      rc = InsideAny(n->trace, outer, &inside);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (inside) keep.push_back(n);
    }
    for (TraceListNode_t* n : keep) {
      Trace_t* t = n->trace;
      n->trace = nullptr;
      rc = AppendTrace(t, &kept.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  } else {
    for (TraceListNode_t* n : all) {
      TraceListOwner pieces;
      rc = TraceSplitAtCrossings(crossings, n->trace, &pieces.list);
      if (rc != ERR_OK) break;
      for (TraceListNode_t* p : RegionListNodes(pieces.list)) {
        if (p->trace == nullptr) continue;
        bool inOuter = false, inHole = false;
        for (TraceListNode_t* c : outer) {
          int32_t side = 0;
          rc = PieceSide(p->trace, c->trace, &side);
          if (rc != ERR_OK) break;
          if (side != 0) {
            inOuter = true;
            break;
          }
        }
        for (size_t h = 0; rc == ERR_OK && inOuter && h < holes.size(); ++h) {
          int32_t side = 0;
          rc = PieceSide(p->trace, holes[h]->trace, &side);
          if (rc == ERR_OK && side == 1) inHole = true;
        }
        if (rc != ERR_OK) break;
        if (!inOuter || inHole) continue;
        Trace_t* t = p->trace;
        p->trace = nullptr;
        rc = AppendTrace(t, &kept.list);
        if (rc != ERR_OK) break;
      }
      if (rc != ERR_OK) break;
    }
    ArrayFree(crossings);
    if (rc == ERR_OK) rc = TraceGraphChain(kExactChainGap, 1, &kept.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  BsListAppendListTyped(kept.list, out);
  kept.list = nullptr;
  return ERR_OK;
}

// Step 10: the tool regions of the nested list; *list replaced only on
// success.
ErrorKind ToolRegionsOf(double tolerance, double radius, double allowance, TraceListNode_t** list) {
  if (*list == nullptr) return ERR_OK;
  NestOwner nest;
  ErrorKind rc = TraceNestFromList(*list, &nest.ring);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest.ring);
  if (rc == ERR_OK) rc = TraceNestOrient(nest.ring);
  if (rc == ERR_OK) rc = TraceNestSplitLevels(&nest.ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner result;
  if (nest.ring != nullptr) {
    TraceNestNode_t* n = nest.ring;
    do {
      rc = TraceUncutToolRegion(tolerance, radius, allowance, n, n->children, &result.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      n = TraceNestNext(n);
    } while (n != nest.ring);
  }
  TraceNestFree(&nest.ring);
  TraceFreeList(list);
  *list = result.list;
  result.list = nullptr;
  return ERR_OK;
}

double ToleranceValue(const double* tolerance) { return tolerance != nullptr ? *tolerance : ChordTol(); }

// A line segment of a loop that its centre runs out along and back the
// same way.
struct DoubledRun {
  Vec3_t from, to;
};

using VertexRun = std::vector<TraceVertex_t>;

bool SamePlace(const TraceVertex_t& a, const TraceVertex_t& b) {
  return geo::DistXY(TraceVertexPos(&a), TraceVertexPos(&b)) <= kPieceMeet;
}

// Adds the segment to the runs unless it has no length.
void AddRun(const TraceVertex_t& from, const TraceVertex_t& to, std::vector<DoubledRun>* runs) {
  if (!SamePlace(from, to)) runs->push_back(DoubledRun{TraceVertexPos(&from), TraceVertexPos(&to)});
}

// Takes the tips out of a closed run of vertices (the first again at the
// end): a vertex whose neighbours on both sides lie at one place, none of
// the three an arc point, with the segment to it as a run; taking one away
// may make the place before it a tip in turn, and the run may turn at the
// first vertex too.
void TakeOutTips(VertexRun* loop, std::vector<DoubledRun>* runs) {
  VertexRun kept;
  kept.reserve(loop->size());
  for (const TraceVertex_t& v : *loop) {
    if (kept.size() >= 2) {
      const TraceVertex_t& tip = kept.back();
      const TraceVertex_t& before = kept[kept.size() - 2];
      if (!TraceVertexIsArc(&v) && !TraceVertexIsArc(&tip) && !TraceVertexIsArc(&before) && SamePlace(before, v)) {
        AddRun(before, tip, runs);
        kept.pop_back();
        continue;
      }
    }
    kept.push_back(v);
  }
  while (kept.size() >= 4) {
    const TraceVertex_t& start = kept.front();
    const TraceVertex_t& second = kept[1];
    const TraceVertex_t& beforeEnd = kept[kept.size() - 2];
    if (TraceVertexIsArc(&start) || TraceVertexIsArc(&second) || TraceVertexIsArc(&beforeEnd) ||
        !SamePlace(second, beforeEnd)) {
      break;
    }
    AddRun(second, start, runs);
    kept.erase(kept.begin());
    kept.back() = kept.front();
  }
  loop->swap(kept);
}

// A line segment of the closed run (from vertex i to i + 1) that the run
// later takes back the other way (from j to j + 1, j > i): true with i and
// j when there is one. The segments are sorted by the x of their lower
// end, so each is compared only with those starting within reach.
bool FindTakenBack(const VertexRun& loop, size_t* i, size_t* j) {
  struct Seg {
    double x;
    size_t k;
  };
  std::vector<Seg> segs;
  for (size_t k = 0; k + 1 < loop.size(); ++k) {
    if (TraceVertexIsArc(&loop[k]) || TraceVertexIsArc(&loop[k + 1]) || SamePlace(loop[k], loop[k + 1])) continue;
    segs.push_back(Seg{std::min(loop[k].x, loop[k + 1].x), k});
  }
  std::sort(segs.begin(), segs.end(), [](const Seg& a, const Seg& b) { return a.x < b.x; });
  for (size_t s = 0; s < segs.size(); ++s) {
    const size_t a = segs[s].k;
    for (size_t t = s + 1; t < segs.size() && segs[t].x - segs[s].x <= kPieceMeet; ++t) {
      const size_t b = segs[t].k;
      if (SamePlace(loop[a], loop[b + 1]) && SamePlace(loop[a + 1], loop[b])) {
        *i = std::min(a, b);
        *j = std::max(a, b);
        return true;
      }
    }
  }
  return false;
}

// Splits a closed loop into the loops that enclose area and the runs it
// takes out along a line and back (a channel exactly the tool's diameter
// wide leaves its centre only that line, which the loop may take at once
// or, going round a corner between, later). *runs are their segments and
// *areas the loops without them, each closed and of three places at least;
// with no runs, *areas is left empty: the loop is its own area.
void SplitDoubledRuns(const Trace_t* loop, std::vector<VertexRun>* areas, std::vector<DoubledRun>* runs) {
  areas->clear();
  runs->clear();
  VertexRun all;
  const RingNode_t* n = loop->nodes;
  do {
    all.push_back(*TraceNodeVertex(n));
    n = RingNodeNext(n);
  } while (n != loop->nodes);
  std::vector<VertexRun> work{std::move(all)};
  std::vector<VertexRun> done;
  while (!work.empty()) {
    VertexRun v = std::move(work.back());
    work.pop_back();
    TakeOutTips(&v, runs);
    size_t i = 0, j = 0;
    if (v.size() >= 4 && FindTakenBack(v, &i, &j)) {
      AddRun(v[i], v[i + 1], runs);
      // From the far end of the segment round to where it is taken back,
      // and the rest of the loop from there round to the segment.
      VertexRun inner(v.begin() + static_cast<std::ptrdiff_t>(i + 1), v.begin() + static_cast<std::ptrdiff_t>(j + 1));
      VertexRun outer(v.begin() + static_cast<std::ptrdiff_t>(j + 1), v.end());
      outer.insert(outer.end(), v.begin() + 1, v.begin() + static_cast<std::ptrdiff_t>(i + 1));
      work.push_back(std::move(inner));
      work.push_back(std::move(outer));
      continue;
    }
    if (v.size() >= 4) done.push_back(std::move(v));
  }
  if (!runs->empty()) areas->swap(done);
}

// The envelopes of the open trace's segments, each grown on its own, every
// other one by kPieceMeet more: two growths that meet at a joint would
// otherwise share the arc round it, and a chain along the outline branches
// where pieces coincide.
ErrorKind SegmentEnvelopes(double grow, const double* tolerance, const Trace_t* trace, TraceListNode_t** out) {
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  for (int32_t index = 0; TraceNextSegment(trace, &cursor, &s); ++index) {
    const int32_t count = s.kind == TRACE_SEG_ARC ? 3 : s.kind == TRACE_SEG_LINE ? 2 : 1;
    if (count < 2) continue;
    TraceOwner piece;
    ErrorKind rc = TraceCreateLike(trace, &piece.trace);
    RingNode_t* v = s.startNode;
    for (int32_t k = 0; k < count && rc == ERR_OK; ++k, v = RingNodeNext(v)) {
      TraceVertex_t vertex{};
      TraceVertexLoad(trace, v, &vertex);
      rc = TraceAddVertex(piece.trace, &vertex);
    }
    const double distance = grow + (index % 2 == 0 ? 0.0 : kPieceMeet);
    if (rc == ERR_OK) rc = OffsetClosedOrOutline(true, 0, distance, tolerance, piece.trace, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The previous tool's envelopes: every pass grown by its radius, nested,
// oriented and reversed. A closed pass that runs out along a line and back
// is grown as its area and its runs, each run as an open line: grown as one
// loop, the engines see no area along the run and drop the loop for lying
// too near it. With bands a closed pass is grown as the band it sweeps, and
// a pass of one point as its disc.
ErrorKind Envelopes(double d, bool bands, const double* tolerance, TraceListNode_t* passes, TraceListNode_t** out) {
  const double grow = kEnvelopeWidening * ChordTol() + d;
  TraceListOwner env;
  std::vector<DoubledRun> runs;
  for (TraceListNode_t* p : RegionListNodes(passes)) {
    if (p->trace == nullptr || p->trace->nodes == nullptr) continue;
    double length = 0.0;
    if (bands && TraceLengthXY(p->trace, &length) == ERR_OK && length < kTraceMinSegment) {
      // A pass that stands still (a leftover's single point) sweeps a disc.
      const Vec3_t centre = TraceVertexPos(TraceFirstVertex(p->trace));
      const Vec3_t xAxis{1, 0, 0}, normal{0, 0, 1};
      Trace_t* disc = nullptr;
      ErrorKind rc = TraceCircleCreate(&centre, grow, &xAxis, &normal, &disc);
      if (rc == ERR_OK) rc = AppendTrace(disc, &env.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      continue;
    }
    if (bands && TraceIsClosedXY(p->trace) != 0) {
      // The band a loop's pass sweeps: its offsets to both sides, the
      // inner one a hole (none when the loop is too small to have one).
      TraceListOwner band;
      ErrorKind rc = OffsetClosedOrOutline(true, 0, grow, tolerance, p->trace, &band.list);
      if (rc == ERR_OK) rc = OffsetClosedOrOutline(true, 1, grow, tolerance, p->trace, &band.list);
      if (rc == ERR_OK) rc = OrientByNesting(band.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      BsListAppendListTyped(band.list, &env.list);
      band.list = nullptr;
      continue;
    }
    // Each pass's envelope is oriented on its own, covered area to the
    // left: the envelopes of neighbouring passes overlap, and a nest of
    // them all would take one for a hole of the other. The grown hole of
    // the centre region (a clockwise pass) has the covered area outside.
    const bool closed = TraceIsClosedXY(p->trace);
    std::vector<VertexRun> areas;
    if (closed) {
      SplitDoubledRuns(p->trace, &areas, &runs);
    } else {
      runs.clear();
    }
    std::vector<TraceOwner> sources(runs.empty() ? 0 : areas.size());
    for (size_t a = 0; a < sources.size(); ++a) {
      ErrorKind rc = TraceCreateLike(p->trace, &sources[a].trace);
      for (size_t k = 0; k < areas[a].size() && rc == ERR_OK; ++k) rc = TraceAddVertex(sources[a].trace, &areas[a][k]);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    std::vector<const Trace_t*> grownFrom;
    if (runs.empty()) {
      grownFrom.push_back(p->trace);
    } else {
      for (const TraceOwner& t : sources) grownFrom.push_back(t.trace);
    }
    ErrorKind rc = ERR_OK;
    for (const Trace_t* source : grownFrom) {
      TraceListOwner grown;
      rc = OffsetClosedOrOutline(true, 0, grow, tolerance, source, &grown.list);
      if (rc != ERR_OK && bands && !closed) {
        // An open pass that runs over itself many times (a wave front's
        // laps) has no outline the offset engines take: grown segment by
        // segment.
        TraceFreeList(&grown.list);
        rc = SegmentEnvelopes(grow, tolerance, source, &grown.list);
      }
      if (rc == ERR_OK) rc = OrientByNesting(grown.list);
      int32_t orientation = 1;
      if (rc == ERR_OK && closed) rc = TraceOrientation(source, &orientation);
      if (rc == ERR_OK && orientation < 0 && grown.list != nullptr) rc = TraceListReverse(grown.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      BsListAppendListTyped(grown.list, &env.list);
      grown.list = nullptr;
    }
    for (const DoubledRun& run : runs) {
      TraceOwner line;
      rc = TraceCreateLike(p->trace, &line.trace);
      if (rc == ERR_OK) rc = TraceAddPoint(&run.from, &line.trace);
      if (rc == ERR_OK) rc = TraceAddPoint(&run.to, &line.trace);
      TraceListOwner band;
      if (rc == ERR_OK) rc = OffsetClosedOrOutline(true, 0, grow, tolerance, line.trace, &band.list);
      if (rc == ERR_OK) rc = OrientByNesting(band.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      BsListAppendListTyped(band.list, &env.list);
      band.list = nullptr;
    }
  }
  ErrorKind rc = ERR_OK;
  if (env.list != nullptr) rc = TraceListReverse(env.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = env.list;
  env.list = nullptr;
  return ERR_OK;
}

// The segments of the previous tool's centre loops, indexed by their boxes
// once for all the pieces asked about: a loop of thousands of segments (a
// spiral) is otherwise walked whole for every piece.
TraceSegmentIndex CentreSegments(const TraceListNode_t* loops) {
  std::vector<TraceBoxedSegment> segments;
  for (TraceListNode_t* n : RegionListNodes(const_cast<TraceListNode_t*>(loops))) {
    if (n->trace == nullptr || n->trace->nodes == nullptr) continue;
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    while (TraceNextSegment(n->trace, &cursor, &s)) {
      TraceBoxedSegment b{s, {}};
      TraceSegmentBox(&s, &b.box);
      segments.push_back(b);
    }
  }
  return TraceSegmentIndex(std::move(segments), 0.0, TraceSegmentIndex::kXY);
}

// Where the previous tool's centres lie: its centre loops (nested) with
// their segments indexed, and whether their inside was cut too (rest mode
// 1) or only along them.
struct PreviousCentres {
  const TraceListNode_t* loops = nullptr;
  const TraceNestNode_t* nest = nullptr;
  bool inside = false;
  const TraceSegmentIndex* segments = nullptr;
};

// Whether the point lies within `within` of the previous tool's centres
// (in XY; inside the centre region counts); near is work space a caller
// reuses over many points.
ErrorKind NearCentres(const Vec3_t& p, const PreviousCentres& centres, double within, std::vector<int>* near,
                      bool* out) {
  *out = false;
  if (centres.inside && centres.nest != nullptr) {
    int32_t state = TRACE_NEST_OUTSIDE;
    const ErrorKind rc = TraceNestClassifyPoint(&p, centres.nest, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (state != TRACE_NEST_OUTSIDE) {
      *out = true;
      return ERR_OK;
    }
  }
  const Box_t around{{p.x - within, p.y - within, p.z}, {p.x + within, p.y + within, p.z}};
  centres.segments->Near(around, near);
  for (int i : *near) {
    if (TraceSegmentDistanceXY(&p, &centres.segments->At(i).s) <= within) {
      *out = true;
      return ERR_OK;
    }
  }
  return ERR_OK;
}

// Keeps of the pieces cut at the crossings of two sets of loops only those
// on the outline of the first's region less the previous centres grown by
// reach: a piece of the first whose middle lies farther than reach from
// the previous centres, a piece of the second (the growth's loops) whose
// middle lies inside the region (nest) and inside no other growth.
// Chaining what is left cannot turn off the outline where a growth runs
// along the first's loop (it lies the widening beyond it) or where
// growths overlap.
ErrorKind KeepRestOutline(const PreviousCentres& centres, double reach, const TraceNestNode_t* region,
                          TraceListNode_t** walls, TraceListNode_t** envelopes) {
  std::vector<int> near;
  for (const bool wall : {true, false}) {
    TraceListNode_t** list = wall ? walls : envelopes;
    for (TraceListNode_t* n : RegionListNodes(*list)) {
      bool keep = n->trace != nullptr && n->trace->nodes != nullptr;
      Vec3_t mid{}, dir{};
      if (keep) {
        const ErrorKind rc = TraceEndTangent(2, n->trace, &mid, &dir);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        bool reached = false;
        const ErrorKind drc = NearCentres(mid, centres, reach, &near, &reached);
        if (drc != ERR_OK) return ErrorFail(drc, kSrc);
        keep = !reached;
      }
      if (keep && !wall) {
        int32_t state = TRACE_NEST_OUTSIDE;
        const ErrorKind rc = TraceNestClassifyPoint(&mid, region, &state);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        keep = state == TRACE_NEST_INSIDE;
      }
      if (keep) continue;
      BsListRemoveTyped(n, list);
      TraceFreeList(&n);
    }
  }
  return ERR_OK;
}

// Pieces with an end no other piece meets the right way round (their
// start no piece's end, their end no piece's start) freed, again until
// every piece left has both: a chain never turns a piece round, so such a
// piece closes no outline. Left in, a stub of one growth that the outline
// test keeps by its margin, ending just inside another growth, draws the
// chain that reaches its joint off the outline, and the outline stays open
// and is dropped with the rest it bounds.
void DropLoosePieces(TraceListNode_t** list) {
  struct Ends {
    TraceListNode_t* node;
    Vec3_t start, end;
    bool closed;
  };
  std::vector<Ends> pieces;
  for (TraceListNode_t* n : RegionListNodes(*list)) {
    if (n->trace == nullptr || n->trace->nodes == nullptr) continue;
    const Vec3_t a = TraceVertexPos(TraceFirstVertex(n->trace));
    const Vec3_t b = TraceVertexPos(TraceLastVertex(n->trace));
    pieces.push_back({n, a, b, geo::DistXY(a, b) <= kPieceMeet});
  }
  // Starts and ends by x, for the search of the ends that meet a point.
  std::vector<size_t> byStart(pieces.size()), byEnd(pieces.size());
  for (size_t k = 0; k < pieces.size(); ++k) byStart[k] = byEnd[k] = k;
  std::sort(byStart.begin(), byStart.end(), [&](size_t a, size_t b) { return pieces[a].start.x < pieces[b].start.x; });
  std::sort(byEnd.begin(), byEnd.end(), [&](size_t a, size_t b) { return pieces[a].end.x < pieces[b].end.x; });
  std::vector<char> alive(pieces.size(), 1);
  auto met = [&](const std::vector<size_t>& order, bool starts, size_t self, const Vec3_t& p) {
    auto at = [&](size_t k) -> const Vec3_t& { return starts ? pieces[k].start : pieces[k].end; };
    auto first = std::lower_bound(order.begin(), order.end(), p.x - kPieceMeet,
                                  [&](size_t k, double x) { return at(k).x < x; });
    for (auto it = first; it != order.end() && at(*it).x <= p.x + kPieceMeet; ++it)
      if (*it != self && alive[*it] != 0 && geo::DistXY(at(*it), p) <= kPieceMeet) return true;
    return false;
  };
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (size_t k = 0; k < pieces.size(); ++k) {
      if (alive[k] == 0 || pieces[k].closed) continue;
      if (met(byEnd, false, k, pieces[k].start) && met(byStart, true, k, pieces[k].end)) continue;
      alive[k] = 0;
      dropped = true;
    }
  }
  // Ends that meet but for the last digits (the pieces were cut at
  // crossings found in different traces) made one point, so that the exact
  // chaining joins them: the ends of pieces that meet one another made the
  // first one's, then the starts that meet an end made that end.
  std::vector<char> moved(pieces.size(), 0);
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (alive[k] == 0 || pieces[k].closed || moved[k] != 0) continue;
    const Vec3_t end = pieces[k].end;
    auto first = std::lower_bound(byEnd.begin(), byEnd.end(), end.x - kPieceMeet,
                                  [&](size_t j, double x) { return pieces[j].end.x < x; });
    for (auto it = first; it != byEnd.end() && pieces[*it].end.x <= end.x + kPieceMeet; ++it) {
      if (*it == k || alive[*it] == 0 || pieces[*it].closed || moved[*it] != 0 ||
          geo::DistXY(pieces[*it].end, end) > kPieceMeet)
        continue;
      TraceVertex_t* v = TraceLastVertex(pieces[*it].node->trace);
      v->x = end.x;
      v->y = end.y;
      moved[*it] = 1;
    }
  }
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (alive[k] == 0 || pieces[k].closed || moved[k] != 0) continue;
    const Vec3_t& end = pieces[k].end;
    auto first = std::lower_bound(byStart.begin(), byStart.end(), end.x - kPieceMeet,
                                  [&](size_t j, double x) { return pieces[j].start.x < x; });
    for (auto it = first; it != byStart.end() && pieces[*it].start.x <= end.x + kPieceMeet; ++it) {
      if (*it == k || alive[*it] == 0 || pieces[*it].closed || geo::DistXY(pieces[*it].start, end) > kPieceMeet)
        continue;
      TraceVertex_t* v = TraceFirstVertex(pieces[*it].node->trace);
      v->x = end.x;
      v->y = end.y;
    }
  }
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (alive[k] != 0) continue;
    TraceListNode_t* n = pieces[k].node;
    BsListRemoveTyped(n, list);
    TraceFreeList(&n);
  }
}

// Pieces that repeat an earlier one of the list (the same ends, either way
// round, and the same middle) freed: growths of passes that run over one
// another give such twins, and a chain meeting two of them branches.
ErrorKind DropTwinPieces(TraceListNode_t** list) {
  std::vector<std::pair<Vec3_t, Vec3_t>> seen;
  std::vector<Vec3_t> middles;
  for (TraceListNode_t* n : RegionListNodes(*list)) {
    if (n->trace == nullptr || n->trace->nodes == nullptr) continue;
    const Vec3_t a = TraceVertexPos(TraceFirstVertex(n->trace));
    const Vec3_t b = TraceVertexPos(TraceLastVertex(n->trace));
    Vec3_t mid{}, dir{};
    const ErrorKind rc = TraceEndTangent(2, n->trace, &mid, &dir);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    auto near = [](const Vec3_t& p, const Vec3_t& q) { return geo::DistXY(p, q) <= kPieceMeet; };
    bool twin = false;
    for (size_t k = 0; k < seen.size() && !twin; ++k)
      twin = near(mid, middles[k]) && ((near(a, seen[k].first) && near(b, seen[k].second)) ||
                                       (near(a, seen[k].second) && near(b, seen[k].first)));
    if (twin) {
      BsListRemoveTyped(n, list);
      TraceFreeList(&n);
      continue;
    }
    seen.emplace_back(a, b);
    middles.push_back(mid);
  }
  return ERR_OK;
}

// The tool-centre regions of the rest: where the new tool's centres may go
// (inner, its centre loops over the tree, nested and oriented) less where
// they would cut only what the previous tool of radius d cut, that is less
// the previous centres (passes, along their loops, and over their inside
// when insideCut) grown by d less the new tool's reach. A centre outside
// that growth reaches material the previous tool left; one inside it does
// not. The two sets of loops are cut at their crossings and the pieces on
// the outline of the difference chained: an inner piece outside the growth
// and a growth piece inside the inner region. With bands a closed pass is
// grown as the band it sweeps, not as its inside. A loop of the difference
// stays when its area exceeds smallArea (and the region floor). Appends to
// *out at height z; *inner is consumed.
ErrorKind RestFromCentres(bool insideCut, bool bands, double d, double reach, double z, double smallArea,
                          const double* tolerance, TraceListNode_t* passes, TraceListNode_t** inner,
                          TraceListNode_t** out) {
  TraceListOwner pieces;
  pieces.list = *inner;
  *inner = nullptr;
  if (!(d > reach) || pieces.list == nullptr) return ERR_OK;
  const double tol7 = ChordTol();
  TraceListOwner grown;
  ErrorKind rc = Envelopes(d - reach, bands, tolerance, passes, &grown.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner innerCopy;
  NestOwner innerNest, passNest;
  rc = TraceListCopy(pieces.list, &innerCopy.list);
  if (rc == ERR_OK) rc = TraceNestFromList(innerCopy.list, &innerNest.ring);
  if (rc == ERR_OK) rc = TraceNestBuild(&innerNest.ring);
  if (rc == ERR_OK && insideCut) rc = TraceNestFromList(passes, &passNest.ring);
  if (rc == ERR_OK && insideCut) rc = TraceNestBuild(&passNest.ring);
  // Growths of neighbouring passes overlap: cut where they cross, so that
  // the pieces of one inside another are told apart and dropped.
  if (rc == ERR_OK && grown.list != nullptr) rc = TraceListSplitAtCrossings(&grown.list);
  if (rc == ERR_OK && grown.list != nullptr) rc = TraceListSplitByList(&pieces.list, &grown.list);
  if (rc == ERR_OK) {
    const TraceSegmentIndex segments = CentreSegments(passes);
    const PreviousCentres centres{passes, passNest.ring, insideCut, &segments};
    rc = KeepRestOutline(centres, d - reach + kEnvelopeWidening * tol7 / 2, innerNest.ring, &pieces.list,
                         &grown.list);
  }
  if (rc == ERR_OK && grown.list != nullptr) rc = DropTwinPieces(&grown.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(grown.list, &pieces.list);
  grown.list = nullptr;
  DropLoosePieces(&pieces.list);
  if (pieces.list == nullptr) return ERR_OK;
  rc = TraceGraphChain(kExactChainGap, 0, &pieces.list);
  // A chain round a crossing of two pieces cut apart in different traces
  // may end where it began but for the last digits: closed.
  if (rc == ERR_OK && pieces.list != nullptr) TraceListCloseGapsXY(kPieceMeet, pieces.list);
  if (rc == ERR_OK) rc = CleanRegions(smallArea, &pieces.list);
  if (rc == ERR_OK && pieces.list != nullptr) rc = TraceListSetZ(z, pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(pieces.list, out);
  pieces.list = nullptr;
  return ERR_OK;
}

// The centre loops of a tool of radius d over every material region of the
// ring: each region with its islands offset by d, then the regions inside
// each island.
ErrorKind CentreLoopsByOffset(double tolerance, double d, TraceNestNode_t* ring, TraceListNode_t** out) {
  TraceNestNode_t* node = ring;
  do {
    if (node->boundary != nullptr && node->boundary->nodes != nullptr) {
      const ErrorKind rc = TahOffsetRegionFixed(tolerance, d, node, node->children, out);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    TraceNestNode_t* island = node->children;
    if (island != nullptr) {
      do {
        if (island->children != nullptr) {
          const ErrorKind rc = CentreLoopsByOffset(tolerance, d, island->children, out);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
        island = TraceNestNext(island);
      } while (island != node->children);
    }
    node = TraceNestNext(node);
  } while (node != ring);
  return ERR_OK;
}

// Copies of the node's trace and of its direct holes' traces at height z,
// oriented by nesting (outer counter-clockwise, holes clockwise).
ErrorKind RegionLoopCopies(double z, const TraceNestNode_t* region, TraceListNode_t** out) {
  TraceListOwner loops;
  std::vector<const Trace_t*> sources{region->boundary};
  for (TraceNestNode_t* h : RegionCircleNodes(region->children)) sources.push_back(h->boundary);
  ErrorKind rc = ERR_OK;
  for (const Trace_t* t : sources) {
    if (t == nullptr || t->nodes == nullptr) continue;
    Trace_t* copy = nullptr;
    rc = TraceCopy(t, &copy);
    if (rc == ERR_OK) rc = AppendTrace(copy, &loops.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = TraceListKeepClosed(&loops.list);
  if (rc == ERR_OK && loops.list != nullptr) rc = TraceListSetZ(z, loops.list);
  if (rc == ERR_OK) rc = OrientByNesting(loops.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = loops.list;
  loops.list = nullptr;
  return ERR_OK;
}

// The list made a group of its own, appended to the groups.
ErrorKind AppendGroup(TraceListNode_t** list, TraceListListNode_t** groups) {
  TraceListListNode_t* group = nullptr;
  const ErrorKind rc = TraceListGroupAppend(list, &group);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendTyped(group, groups);
  return ERR_OK;
}

// The region of the oriented loops (outer counter-clockwise, holes
// clockwise) grown by the distance: every loop offset to its right.
ErrorKind GrowRegion(double distance, const double* tolerance, const TraceListNode_t* loops, TraceListNode_t** out) {
  TraceListOwner grown;
  for (TraceListNode_t* n : RegionListNodes(const_cast<TraceListNode_t*>(loops))) {
    if (n->trace == nullptr) continue;
    TraceListOwner offsets;
    const ErrorKind rc = TraceOffsetTrace(0, distance, ChordTol(), tolerance, n->trace, &offsets.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    BsListAppendListTyped(offsets.list, &grown.list);
    offsets.list = nullptr;
  }
  const ErrorKind rc = OrientByNesting(grown.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = grown.list;
  grown.list = nullptr;
  return ERR_OK;
}

// The loops kept to their intersection with the region set of `within`
// (closed traces, nested here).
ErrorKind ClipToLoops(const TraceListNode_t* within, TraceListNode_t** loops) {
  if (*loops == nullptr) return ERR_OK;
  TraceListOwner copies;
  ErrorKind rc = TraceListCopy(within, &copies.list);
  NestOwner nest;
  if (rc == ERR_OK) rc = TraceNestFromList(copies.list, &nest.ring);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest.ring);
  if (rc == ERR_OK) rc = TahContainmentClip(nest.ring, loops);
  if (rc == ERR_OK && *loops != nullptr) rc = CleanRegions(loops);
  if (rc == ERR_OK && *loops != nullptr) rc = OrientByNesting(*loops);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

double TraceUncutCuttingRadius(const MTool_t* tool) {
  if (tool == nullptr) return 0.0;
  return tool->taperAngle > 0.0 ? tool->taperStartRadius : tool->radius;
}

ErrorKind TraceUncutRestRegions(const MTool_t* tool, double z, double allowance, int32_t restMode,
                                const MTool_t* previous, const double* tolerance, TraceNestNode_t* tree,
                                TraceListNode_t** out) {
  if (tree == nullptr || previous == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (tool == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double d = TraceUncutCuttingRadius(previous);
  const double r = TraceUncutCuttingRadius(tool);
  if (!(d > 0.0) || !std::isfinite(d) || !(r > 0.0) || !std::isfinite(r) || !(r + allowance > 0.0))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const double tol = ToleranceValue(tolerance);
  TraceListOwner passes;
  ErrorKind rc = TahCutPatternOffsetTree(restMode == 0 ? 2 : 0, z, tol, d, tol, 0.0, 0.0, previous, tree, nullptr,
                                         &passes.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (passes.list == nullptr) return ERR_OK;
  rc = OrientByNesting(passes.list);
  // The level's region traces take the level height.
  TraceListNode_t* shared = nullptr;
  if (rc == ERR_OK) rc = TraceNestListRegionTraces(tree, &shared);
  if (rc == ERR_OK) rc = TraceListSetZ(z, shared);
  FreeSharedList(&shared);
  // The new tool's centre loops, at its cutting radius plus the allowance
  // from every wall and island: the rest is cut at the foot of walls that
  // stand the level's whole height, so a corner radius takes nothing off
  // that clearance (the radius at the level's own height would bring a
  // bull-nose its corner radius into them).
  TraceListOwner inner;
  if (rc == ERR_OK) rc = CentreLoopsByOffset(tol, r + allowance, tree, &inner.list);
  if (rc == ERR_OK) rc = OrientByNesting(inner.list);
  TraceListOwner made;
  if (rc == ERR_OK)
    rc = RestFromCentres(restMode != 0, false, d, r + allowance, z, ChordTol(), tolerance, passes.list, &inner.list,
                         &made.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(made.list, out);
  made.list = nullptr;
  return ERR_OK;
}

ErrorKind TraceUncutRestRegionsByOffset(const MTool_t* tool, double z, double allowance, int32_t side,
                                        double previousRadius, const double* tolerance, TraceNestNode_t* ring,
                                        TraceListNode_t** out) {
  if (ring == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (tool == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!(previousRadius > 0.0) || !std::isfinite(previousRadius)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (side == 1) {
    // The material inside the boundaries: each region is offset with its
    // islands, so that the rest around an island the previous tool could
    // not pass is seen.
    const double tol = ToleranceValue(tolerance);
    TraceListOwner centres, inner;
    ErrorKind rc = CentreLoopsByOffset(tol, previousRadius, ring, &centres.list);
    if (rc == ERR_OK) rc = OrientByNesting(centres.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (centres.list == nullptr) return ERR_OK;
    // The new tool's centre loops, its cutting radius plus the allowance
    // from every wall and island, as in the other rest modes.
    const double reach = TraceUncutCuttingRadius(tool) + allowance;
    if (!(reach > 0.0) || !std::isfinite(reach)) return ErrorFail(ERR_BAD_ARG, kSrc);
    rc = CentreLoopsByOffset(tol, reach, ring, &inner.list);
    if (rc == ERR_OK) rc = OrientByNesting(inner.list);
    TraceListOwner made;
    if (rc == ERR_OK)
      rc = RestFromCentres(true, false, previousRadius, reach, z, ChordTol(), tolerance, centres.list, &inner.list,
                           &made.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    BsListAppendListTyped(made.list, out);
    made.list = nullptr;
    return ERR_OK;
  }
  TraceNestNode_t* node = ring;
  do {
    if (node->boundary != nullptr && node->boundary->nodes != nullptr) {
      TraceListOwner region;
      Trace_t* copy = nullptr;
      ErrorKind rc = TraceCopy(node->boundary, &copy);
      if (rc == ERR_OK) rc = AppendTrace(copy, &region.list);
      double radius = 0.0;
      if (rc == ERR_OK) rc = MToolRadiusAtHeight(tool, TraceFirstVertex(copy)->z - z, &radius, 0);
      TraceListOwner centres;
      if (rc == ERR_OK) rc = TraceOffsetTrace(side, previousRadius, ChordTol(), tolerance, copy, &centres.list);
      TraceListOwner env;
      for (TraceListNode_t* c : RegionListNodes(centres.list)) {
        if (rc != ERR_OK) break;
        rc = OffsetClosedOrOutline(false, 1 - side, previousRadius + kEnvelopeSlack, tolerance, c->trace, &env.list);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (env.list != nullptr) {
        TraceListSetVertexFlags(TRACE_VF_KIND2, env.list);
        rc = TraceListReverse(env.list);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        rc = TraceUncutRestFromEnvelope(z, side, allowance + radius, tolerance, &region.list, &env.list, out);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    if (node->children != nullptr) {
      const ErrorKind rc =
          TraceUncutRestRegionsByOffset(tool, z, allowance, side, previousRadius, tolerance, node->children, out);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    node = TraceNestNext(node);
  } while (node != ring);
  return ERR_OK;
}

ErrorKind TraceUncutRestFromEnvelope(double z, int32_t side, double distance, const double* tolerance,
                                     TraceListNode_t** regions, TraceListNode_t** envelopes, TraceListNode_t** out) {
  if (regions == nullptr || envelopes == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner region, env;
  region.list = *regions;
  env.list = *envelopes;
  *regions = nullptr;
  *envelopes = nullptr;
  if (region.list == nullptr || env.list == nullptr) return ERR_OK;
  TraceListOwner q0, made;
  ErrorKind rc = TraceListCopy(region.list, &q0.list);
  if (rc == ERR_OK) rc = RestFromEnvelope(side, distance, tolerance, q0.list, &region.list, &env.list, &made.list);
  // A failure is passed up with nothing handed out: half-made loops could
  // be region boundaries rather than tool-centre contours.
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(made.list, out);
  made.list = nullptr;
  KeepClearOfRegions(z, q0.list, out);
  return ERR_OK;
}

ErrorKind TraceUncutToolRegion(double tolerance, double radius, double allowance, TraceNestNode_t* node,
                               TraceNestNode_t* holes, TraceListNode_t** out) {
  if (node == nullptr || node->boundary == nullptr) return ERR_OK;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner o;
  ErrorKind rc = TraceOffsetByKind(node->boundary, tolerance, radius, allowance, &o.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const size_t k = RegionListNodes(o.list).size();
  std::vector<const Trace_t*> sources{node->boundary};
  if (holes != nullptr) {
    TraceNestNode_t* h = holes;
    do {
      if (h->boundary != nullptr) {
        TraceListOwner ho;
        rc = TraceOffsetByKind(h->boundary, tolerance, radius, allowance, &ho.list);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        BsListAppendListTyped(ho.list, &o.list);
        ho.list = nullptr;
        sources.push_back(h->boundary);
      }
      h = TraceNestNext(h);
    } while (h != holes);
    TraceListOwner combined;
    rc = CombineWithHoles(k, &o.list, sources, &combined.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceFreeList(&o.list);
    o.list = combined.list;
    combined.list = nullptr;
  }
  rc = CleanRegions(&o.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(o.list, out);
  o.list = nullptr;
  return ERR_OK;
}

ErrorKind TraceUncutToolRegions(double radius, double allowance, const double* tolerance, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = ToolRegionsOf(ToleranceValue(tolerance), radius, allowance, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceUncutDropCovered(const TraceNestNode_t* covered, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const size_t count = RegionListNodes(*list).size();
  for (size_t i = 0; i < count; ++i) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(list, &n);
    bool drop = n->trace == nullptr || n->trace->nodes == nullptr || !HasBoundaryPiece(n->trace);
    if (!drop) {
      int32_t crosses = 0;
      drop = TraceSelfIntersects(n->trace, &crosses) != ERR_OK || crosses != 0;
    }
    if (!drop && covered != nullptr) {
      int32_t inside = 0;
      const ErrorKind rc = BoundaryRunCovered(covered, n->trace, &inside);
      if (rc != ERR_OK) {
        BsListAppendTyped(n, list);
        return ErrorFail(rc, kSrc);
      }
      drop = inside != 0;
    }
    if (drop) {
      TraceFreeList(&n);
    } else {
      BsListAppendTyped(n, list);
    }
  }
  return ERR_OK;
}

ErrorKind TraceUncutOffsetByToolHeight(const MTool_t* tool, double extra, double base, double tolerance,
                                       const double* deviation, TraceListNode_t* list, TraceListNode_t** out) {
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (tool == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (TraceListNode_t* n : RegionListNodes(list)) {
    if (n->trace == nullptr || n->trace->nodes == nullptr) continue;
    double radius = 0.0;
    ErrorKind rc = MToolRadiusAtHeight(tool, TraceFirstVertex(n->trace)->z - base, &radius, 0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (radius > kMinToolRadius) {
      int32_t orientation = 0;
      TraceOrientation(n->trace, &orientation);
      TraceListOwner offs;
      rc = TraceOffsetTrace(orientation == 1 ? 1 : 0, extra + radius, tolerance, deviation, n->trace, &offs.list);
      if (rc == ERR_OK) {
        BsListAppendListTyped(offs.list, out);
        offs.list = nullptr;
      }
    } else {
      Trace_t* copy = nullptr;
      rc = TraceCopy(n->trace, &copy);
      if (rc == ERR_OK) rc = AppendTrace(copy, out);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceUncutPassRestRegions(double radius, double fin, double z, const double* tolerance, const Box_t* bounds,
                                    TraceNestNode_t* region, TraceListNode_t* passes, TraceListListNode_t** out) {
  if (region == nullptr || region->boundary == nullptr || region->boundary->nodes == nullptr || out == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  if (!(fin >= 0.0) || !(radius > fin) || !std::isfinite(radius)) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner loops;
  ErrorKind rc = RegionLoopCopies(z, region, &loops.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (loops.list == nullptr) return ERR_OK;
  if (passes == nullptr) {
    rc = AppendGroup(&loops.list, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // The material within reach, kept to the bounds.
  TraceListOwner reach;
  rc = GrowRegion(radius - fin, tolerance, loops.list, &reach.list);
  if (rc == ERR_OK && bounds != nullptr && reach.list != nullptr) {
    TraceListOwner box;
    rc = TraceListRectCreate(bounds, &box.list);
    if (rc == ERR_OK) rc = TraceListSetZ(z, box.list);
    if (rc == ERR_OK) rc = ClipToLoops(box.list, &reach.list);
  }
  // What the passes leave of it: the material farther than the radius from
  // every pass.
  TraceListOwner left;
  if (rc == ERR_OK && reach.list != nullptr)
    rc = RestFromCentres(false, true, radius, 0.0, z, RegionAreaFloor(), tolerance, passes, &reach.list, &left.list);
  if (rc == ERR_OK && left.list != nullptr) rc = OrientByNesting(left.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (left.list == nullptr) return ERR_OK;
  // Each piece of it (an outer with its holes) grown by the radius and kept
  // in the region: the centres that reach it.
  NestOwner pieces;
  rc = TraceNestFromList(left.list, &pieces.ring);
  if (rc == ERR_OK) rc = TraceNestBuild(&pieces.ring);
  if (rc == ERR_OK) rc = TraceNestSplitLevels(&pieces.ring);
  TraceListListNode_t* groups = nullptr;
  for (TraceNestNode_t* piece : RegionCircleNodes(rc == ERR_OK ? pieces.ring : nullptr)) {
    TraceListOwner pieceLoops, centres;
    rc = RegionLoopCopies(z, piece, &pieceLoops.list);
    if (rc == ERR_OK && pieceLoops.list != nullptr) rc = GrowRegion(radius, tolerance, pieceLoops.list, &centres.list);
    // Where the rest touches a pass's growth round one of its vertices, the
    // grown rest closes round that vertex on an arc of the growth's widening
    // (0.003), which no control takes: arcs become chords (inside the convex
    // arcs, the rest region a chord's sag smaller; over the small concave
    // ones, towards a pass vertex within the region).
    if (rc == ERR_OK && centres.list != nullptr) rc = TraceListToPolylineInPlace(ChordTol(), &centres.list);
    if (rc == ERR_OK) rc = ClipToLoops(loops.list, &centres.list);
    if (rc == ERR_OK && centres.list != nullptr) rc = TraceListSetZ(z, centres.list);
    if (rc == ERR_OK && centres.list != nullptr) rc = AppendGroup(&centres.list, &groups);
    if (rc != ERR_OK) break;
  }
  if (rc != ERR_OK) {
    TraceListListFree(&groups);
    return ErrorFail(rc, kSrc);
  }
  if (groups != nullptr) BsListAppendListTyped(groups, out);
  return ERR_OK;
}

#include "trace/traceCrossings.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/cv.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceSegmentIndex.h"
#include "trace/internal/traceSegmentTest.h"
#include "trace/traceSplit.h"
#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/traceCrossings";

// Segment boxes further apart than this in x or y cannot meet, and a
// meeting counts with its fractions strictly within this much of [0, 1].
constexpr double kMeetSlack = 1e-6;
// Lines whose squared length is below this are not intersected; other
// segments shorter than kTraceSamePoint are not either.
constexpr double kMinLineLengthSq = 1e-28;
// Records made by one list operation's first guess at the array size.
constexpr int32_t kListCapacity = 100;
constexpr int32_t kSmallCapacity = 10;
// Room made at first for the records of one trace of a list.
constexpr int32_t kBucketCapacity = 4;
// Up to this many segment pairs two traces are compared pair by pair.
constexpr size_t kPairLoopLimit = 256;
// A list operation keeps the segment index of a trace met by this many pairs.
constexpr int kKeptIndexPairs = 4;
// Traces are paired up by the union of their segment boxes with a wider
// slack than the segments', so that rounding never loses a segment pair.
constexpr double kPairSlack = 2.0 * kMeetSlack;

bool InSlack(double t) { return t > -kMeetSlack && t < 1.0 + kMeetSlack; }

bool TooShort(const TraceSegment_t& s) {
  if (s.kind == TRACE_SEG_POINT) return true;
  if (s.kind == TRACE_SEG_LINE) {
    double sq = 0.0;
    TraceSegmentLengthSq(&s, &sq);
    return sq < kMinLineLengthSq;
  }
  return TraceSegmentLengthAgainst(&s, kTraceSamePoint) < kTraceSamePoint;
}

bool ApartXY(const Box_t& a, const Box_t& b) { return TraceBoxesApartXY(a, b, kMeetSlack); }

using Seg = TraceBoxedSegment;

// Meets two segments and records the points that lie on both.
ErrorKind MeetPair(Trace_t* a, TraceSegment_t* sa, RingNode_t** ca, Trace_t* b, TraceSegment_t* sb, RingNode_t** cb,
                   Array_t* r) {
  Vec3_t p1{}, p2{};
  double t1 = -1.0, u1 = -1.0, t2 = -1.0, u2 = -1.0;
  int32_t count = 0;
  TraceSegmentIntersect(sa, sb, &p1, &t1, &u1, &p2, &t2, &u2, &count);
  if (count >= 1 && InSlack(t1) && InSlack(u1)) {
    const ErrorKind rc = TraceCrossingAddAtSegments(&p1, a, sa, ca, t1, b, sb, cb, u1, r);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (count == 2 && InSlack(t2) && InSlack(u2)) {
    const ErrorKind rc = TraceCrossingAddAtSegments(&p2, a, sa, ca, t2, b, sb, cb, u2, r);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The boxes of the traces of a list for pairing them up: the union of the
// boxes of their usable segments, so that two traces whose boxes are apart
// cannot have a segment pair that is not.
struct TraceBoxes {
  std::vector<Trace_t*> traces;
  std::vector<Box_t> boxes;
  std::vector<bool> usable;
};

void CollectList(TraceListNode_t* list, TraceBoxes* tb) {
  if (list == nullptr) return;
  TraceListNode_t* n = list;
  do {
    tb->traces.push_back(n->trace);
    Box_t box;
    BoxInitEmpty(&box);
    bool any = false;
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    while (n->trace != nullptr && TraceNextSegment(n->trace, &cursor, &s)) {
      if (TooShort(s)) continue;
      Box_t b;
      TraceSegmentBox(&s, &b);
      BoxUnion(&box, &b, &box);
      any = true;
    }
    tb->boxes.push_back(box);
    tb->usable.push_back(any);
    n = TraceListNext(n);
  } while (n != list);
}

// The pairs (i, j) of entries of `left` and `right` whose boxes are not apart,
// in the order of the nested loop (i outer, j inner); with `same`, the two
// are one list and only pairs i < j count.
std::vector<std::pair<int, int>> NearPairs(const TraceBoxes& left, const TraceBoxes& right, bool same) {
  struct Ev {
    double x;
    int side;
    int i;
  };
  std::vector<Ev> evs;
  for (size_t i = 0; i < left.traces.size(); ++i) {
    if (left.usable[i]) evs.push_back({left.boxes[i].min[0], 0, static_cast<int>(i)});
  }
  if (!same) {
    for (size_t i = 0; i < right.traces.size(); ++i) {
      if (right.usable[i]) evs.push_back({right.boxes[i].min[0], 1, static_cast<int>(i)});
    }
  }
  std::sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) { return a.x < b.x; });
  std::vector<std::pair<int, int>> pairs;
  for (size_t k = 0; k < evs.size(); ++k) {
    const Box_t& bk = evs[k].side == 0 ? left.boxes[evs[k].i] : right.boxes[evs[k].i];
    for (size_t m = k + 1; m < evs.size(); ++m) {
      const Box_t& bm = evs[m].side == 0 ? left.boxes[evs[m].i] : right.boxes[evs[m].i];
      if (bm.min[0] - kPairSlack > bk.max[0]) break;
      if (!same && evs[k].side == evs[m].side) continue;
      if (bk.min[1] > bm.max[1] + kPairSlack || bm.min[1] - kPairSlack > bk.max[1]) continue;
      if (same) {
        pairs.emplace_back(std::min(evs[k].i, evs[m].i), std::max(evs[k].i, evs[m].i));
      } else if (evs[k].side == 0) {
        pairs.emplace_back(evs[k].i, evs[m].i);
      } else {
        pairs.emplace_back(evs[m].i, evs[k].i);
      }
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// TraceIntersect(a, b) with a's segments (TraceCrossingSegments(a)) given:
// the same records in the same order.
ErrorKind IntersectWithSegments(Trace_t* a, std::vector<Seg>* segsA, Trace_t* b, Array_t* crossings) {
  if (a == nullptr || b == nullptr || segsA->empty()) return ERR_OK;
  std::vector<Seg> segsB = TraceCrossingSegments(b);
  if (segsB.empty()) return ERR_OK;
  // The records of a segment pair depend only on the two segments and the
  // cursor each was produced with (its end node): the pairs are the same as
  // the nested loop's, in the same order, just found faster.
  if (segsA->size() * segsB.size() <= kPairLoopLimit) {
    for (Seg& ga : *segsA) {
      RingNode_t* ca = ga.s.endNode;
      for (Seg& gb : segsB) {
        if (ApartXY(ga.box, gb.box)) continue;
        TraceSegment_t sb = gb.s;
        RingNode_t* cb = sb.endNode;
        const ErrorKind rc = MeetPair(a, &ga.s, &ca, b, &sb, &cb, crossings);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    return ERR_OK;
  }
  const TraceSegmentIndex index = TraceCrossingIndex(std::move(segsB), TraceSegmentIndex::kX);
  const ErrorKind rc = TraceIntersectIndexed(a, segsA, b, index, crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Every crossing of the near pairs, in nested-loop order; stops at the first
// failure, which the caller may ignore. A right trace met by many pairs (a
// boundary around many loops) has its segments indexed once and kept until
// its last pair; a left trace's segments are found once for its run of
// pairs (the pairs come sorted by the left trace), so that a long loop met
// by many short ones is not walked for each: the records are those of
// TraceIntersect.
ErrorKind IntersectPairs(const TraceBoxes& left, const TraceBoxes& right, bool same, Array_t* crossings) {
  const std::vector<std::pair<int, int>> pairs = NearPairs(left, right, same);
  std::vector<int> pairsLeft(right.traces.size(), 0);
  for (const auto& pair : pairs) ++pairsLeft[static_cast<size_t>(pair.second)];
  std::vector<std::unique_ptr<TraceSegmentIndex>> kept(right.traces.size());
  std::vector<bool> keep(right.traces.size());
  for (size_t j = 0; j < keep.size(); ++j) keep[j] = pairsLeft[j] >= kKeptIndexPairs;
  std::vector<int> scratch;
  std::vector<Seg> segsA;
  int segsOf = -1;  // the left trace whose segments segsA holds
  for (const auto& [i, j] : pairs) {
    Trace_t* a = left.traces[static_cast<size_t>(i)];
    Trace_t* b = right.traces[static_cast<size_t>(j)];
    const size_t jj = static_cast<size_t>(j);
    if (a == nullptr || b == nullptr) continue;
    if (segsOf != i) {
      segsA = TraceCrossingSegments(a);
      segsOf = i;
    }
    ErrorKind rc = ERR_OK;
    if (keep[jj]) {
      if (kept[jj] == nullptr) {
        kept[jj] = std::make_unique<TraceSegmentIndex>(
            TraceCrossingIndex(TraceCrossingSegments(b), TraceSegmentIndex::kXY));
      }
      rc = TraceIntersectIndexed(a, &segsA, b, *kept[jj], crossings, &scratch);
      if (--pairsLeft[jj] == 0) kept[jj].reset();
    } else {
      rc = IntersectWithSegments(a, &segsA, b, crossings);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The records of the array that concern each trace, in array order: a trace
// is cut only at its own positions, so each split reads just its share.
struct Buckets {
  std::unordered_map<const Trace_t*, Array_t*> byTrace;
  ~Buckets() {
    for (auto& kv : byTrace) ArrayFree(kv.second);
  }
  ErrorKind Fill(const Array_t* crossings) {
    const int n = ArrayCount(crossings);
    for (int i = 0; i < n; ++i) {
      const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, i));
      ErrorKind rc = Add(c->first.trace, c);
      if (rc == ERR_OK && c->second.trace != c->first.trace) rc = Add(c->second.trace, c);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  ErrorKind Add(const Trace_t* t, const TraceCrossing_t* c) {
    if (t == nullptr) return ERR_OK;
    Array_t*& a = byTrace[t];
    if (a == nullptr) {
      // Uncleared and small: only the records added are read, and most
      // traces are cut a few times.
      const ErrorKind rc = ArrayCreateUncleared(static_cast<int>(sizeof(TraceCrossing_t)), kBucketCapacity,
                                                kTraceCrossingGrowSmall, &a);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    const ErrorKind rc = ArrayAdd(c, a);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  const Array_t* Of(const Trace_t* t) const {
    auto it = byTrace.find(t);
    return it == byTrace.end() ? nullptr : it->second;
  }
};

struct ArrayOwner {
  Array_t* a = nullptr;
  ~ArrayOwner() { ArrayFree(a); }
};

// Cuts every trace of the list in place: the first `count` nodes are popped
// in turn and replaced by their pieces at the end of the list; the tag of a
// borrowed first attachment passes to the pieces when asked.
ErrorKind SplitListInPlace(const Buckets& buckets, bool keepBorrowed, TraceListNode_t** list) {
  const int count = BsListCount(*list);
  for (int i = 0; i < count; ++i) {
    TraceListNode_t* node = nullptr;
    BsListPopFirstTyped(list, &node);
    TraceListNode_t* pieces = nullptr;
    ErrorKind rc = TraceSplitAtCrossings(buckets.Of(node->trace), node->trace, &pieces);
    if (rc == ERR_OK && keepBorrowed && pieces != nullptr && node->trace != nullptr &&
        node->trace->items != nullptr && node->trace->items->kind == kRingItemBorrowed) {
      rc = TraceListAttachItem(pieces, kRingItemBorrowed, node->trace->items->object);
    }
    if (rc != ERR_OK) {
      TraceFreeList(&pieces);
      BsListNode_t* h = *list;
      BsListPrepend(node, &h);
      *list = static_cast<TraceListNode_t*>(h);
      return ErrorFail(rc, kSrc);
    }
    BsListAppendListTyped(pieces, list);
    RingDestroy(&node->trace);
    free(node);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TraceCrossingArrayCreate(int32_t capacity, int32_t growStep, Array_t** out) {
  const ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(TraceCrossing_t)), capacity, growStep, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceSegmentLengthSq(const TraceSegment_t* segment, double* lengthSq) {
  if (lengthSq != nullptr) *lengthSq = 0.0;
  if (segment == nullptr || lengthSq == nullptr) return ERR_OK;
  if (segment->kind != TRACE_SEG_LINE) return ErrorFail(ERR_FAILED, kSrc);
  const TraceVertex_t* a = segment->vertex[0];
  const TraceVertex_t* b = segment->vertex[1];
  const double dx = b->x - a->x, dy = b->y - a->y, dz = b->z - a->z;
  *lengthSq = dx * dx + dy * dy + dz * dz;
  return ERR_OK;
}

ErrorKind TraceIntersectAllPairs(Trace_t* a, Trace_t* b, Array_t* crossings) {
  if (a == nullptr || b == nullptr) return ERR_OK;
  RingNode_t* ca = nullptr;
  TraceSegment_t sa{};
  while (TraceNextSegment(a, &ca, &sa)) {
    Box_t boxA;
    TraceSegmentBox(&sa, &boxA);
    if (TooShort(sa)) continue;
    RingNode_t* cb = nullptr;
    TraceSegment_t sb{};
    while (TraceNextSegment(b, &cb, &sb)) {
      if (TooShort(sb)) continue;
      Box_t boxB;
      TraceSegmentBox(&sb, &boxB);
      if (ApartXY(boxA, boxB)) continue;
      const ErrorKind rc = MeetPair(a, &sa, &ca, b, &sb, &cb, crossings);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind TraceIntersect(Trace_t* a, Trace_t* b, Array_t* crossings) {
  if (a == nullptr || b == nullptr) return ERR_OK;
  std::vector<Seg> segsA = TraceCrossingSegments(a);
  const ErrorKind rc = IntersectWithSegments(a, &segsA, b, crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

std::vector<TraceBoxedSegment> TraceCrossingSegments(const Trace_t* t) {
  std::vector<Seg> out;
  if (t == nullptr) return out;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(t, &cursor, &s)) {
    if (TooShort(s)) continue;
    Seg g{s, {}};
    TraceSegmentBox(&s, &g.box);
    out.push_back(g);
  }
  return out;
}

TraceSegmentIndex TraceCrossingIndex(std::vector<TraceBoxedSegment> segments, TraceSegmentIndex::Axes axes) {
  return TraceSegmentIndex(std::move(segments), kMeetSlack, axes);
}

int TraceCrossingBoxesApart(const Box_t& a, const Box_t& b) { return ApartXY(a, b) ? 1 : 0; }

ErrorKind TraceIntersectIndexed(Trace_t* a, std::vector<TraceBoxedSegment>* segsA, Trace_t* b,
                                const TraceSegmentIndex& indexB, Array_t* crossings, std::vector<int>* scratch) {
  if (a == nullptr || b == nullptr || segsA == nullptr) return ERR_OK;
  std::vector<int> own;
  std::vector<int>& near = scratch != nullptr ? *scratch : own;
  for (Seg& ga : *segsA) {
    indexB.Near(ga.box, &near);
    RingNode_t* ca = ga.s.endNode;
    for (int k : near) {
      TraceSegment_t sb = indexB.At(k).s;
      RingNode_t* cb = sb.endNode;
      const ErrorKind rc = MeetPair(a, &ga.s, &ca, b, &sb, &cb, crossings);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind TraceListSplitAtCrossings(TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if ((*list)->next == *list) return ERR_OK;
  ArrayOwner crossings;
  ErrorKind rc = TraceCrossingArrayCreate(kListCapacity, kTraceCrossingGrowList, &crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceBoxes tb;
  CollectList(*list, &tb);
  // A failure to record a crossing leaves the ones found so far to cut at.
  IntersectPairs(tb, tb, true, crossings.a);
  Buckets buckets;
  rc = buckets.Fill(crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner result;
  TraceListNode_t* n = *list;
  do {
    TraceListNode_t* pieces = nullptr;
    // The list is freed after the walk: each trace is taken, not copied,
    // where nothing cuts it.
    rc = TraceSplitAtCrossingsTaking(buckets.Of(n->trace), &n->trace, &pieces);
    if (rc != ERR_OK) {
      TraceFreeList(&pieces);
      return ErrorFail(rc, kSrc);
    }
    BsListAppendListTyped(pieces, &result.list);
    n = TraceListNext(n);
  } while (n != *list);
  TraceFreeList(list);
  *list = result.Release();
  return ERR_OK;
}

ErrorKind TraceListSplitByList(TraceListNode_t** a, TraceListNode_t** b) {
  if (a == nullptr || b == nullptr || *a == nullptr || *b == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayOwner crossings;
  ErrorKind rc = TraceCrossingArrayCreate(kListCapacity, kTraceCrossingGrowList, &crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceBoxes ta, tb;
  CollectList(*a, &ta);
  CollectList(*b, &tb);
  rc = IntersectPairs(ta, tb, false, crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Buckets buckets;
  rc = buckets.Fill(crossings.a);
  if (rc == ERR_OK) rc = SplitListInPlace(buckets, false, a);
  if (rc == ERR_OK) rc = SplitListInPlace(buckets, false, b);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceListSplitByListTagged(TraceListNode_t* a, TraceListNode_t** b) {
  if (a == nullptr || b == nullptr || *b == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayOwner crossings;
  ErrorKind rc = TraceCrossingArrayCreate(kListCapacity, kTraceCrossingGrowList, &crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceBoxes ta, tb;
  CollectList(a, &ta);
  CollectList(*b, &tb);
  rc = IntersectPairs(ta, tb, false, crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Buckets buckets;
  rc = buckets.Fill(crossings.a);
  if (rc == ERR_OK) rc = SplitListInPlace(buckets, true, b);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceIntersectRegion(TraceListNode_t* node, const TraceNestNode_t* region, const TraceNestNode_t* children,
                               Array_t* crossings) {
  if (node == nullptr || region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayClear(crossings);
  ErrorKind rc = TraceIntersect(node->trace, region->boundary, crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (children == nullptr) return ERR_OK;
  const TraceNestNode_t* c = children;
  do {
    rc = TraceIntersect(node->trace, c->boundary, crossings);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    c = TraceNestNext(c);
  } while (c != children);
  return ERR_OK;
}

ErrorKind TraceIntersectList(Trace_t* trace, TraceListNode_t* list, Array_t* crossings) {
  if (trace == nullptr || list == nullptr || crossings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayClear(crossings);
  ArrayOwner work;
  ErrorKind rc = TraceCrossingArrayCreate(kSmallCapacity, kTraceCrossingGrowSmall, &work.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* n = list;
  do {
    Trace_t* other = n->trace;
    n = TraceListNext(n);
    if (other == trace) continue;
    int32_t meet = 0;
    rc = TracesIntersect(kTraceSamePoint, trace, other, &meet);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (!meet) continue;
    ArrayClear(work.a);
    rc = TraceIntersect(trace, other, work.a);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const int count = ArrayCount(work.a);
    for (int i = 0; i < count; ++i) {
      const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(work.a, i));
      bool repeated = false;
      for (int k = 0; k < i && !repeated; ++k) {
        const auto* e = static_cast<const TraceCrossing_t*>(ArrayAt(work.a, k));
        const double dx = c->first.x - e->first.x, dy = c->first.y - e->first.y, dz = c->first.z - e->first.z;
        repeated = dx * dx + dy * dy + dz * dz <= kTraceSamePoint * kTraceSamePoint;
      }
      if (repeated) continue;
      rc = ArrayAdd(c, crossings);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  } while (n != list);
  return ERR_OK;
}

ErrorKind TracePlaneCrossings(Trace_t* trace, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                              Array_t* crossings) {
  if (trace == nullptr) return ERR_OK;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (s.kind != TRACE_SEG_LINE) continue;
    Vec3_t p{}, p2{};
    double t = -1.0, t2 = -1.0;
    int32_t count = 0;
    TraceSegmentCrossPlane(&s, planePoint, planeNormal, &p, &t, &p2, &t2, &count);
    if (count < 1 || !TraceFractionValid(t)) continue;
    TraceCrossing_t c{};
    c.kind = 1;
    c.first = TracePosition_t{trace, s.startNode, p.x, p.y, p.z, t, s.index};
    const ErrorKind rc = ArrayAdd(&c, crossings);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

ErrorKind SplitByPlane(bool threeD, Trace_t* trace, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                       TraceListNode_t** out) {
  if (trace == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayOwner crossings;
  ErrorKind rc = TraceCrossingArrayCreate(kSmallCapacity, kTraceCrossingGrowSmall, &crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TracePlaneCrossings(trace, planePoint, planeNormal, crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner pieces;
  rc = threeD ? TraceSplitAtCrossings3D(crossings.a, trace, &pieces.list)
              : TraceSplitAtCrossings(crossings.a, trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = pieces.Release();
  return ERR_OK;
}

}  // namespace

ErrorKind TraceSplitByPlane(Trace_t* trace, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                            TraceListNode_t** out) {
  const ErrorKind rc = SplitByPlane(false, trace, planePoint, planeNormal, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceSplitByPlane3D(Trace_t* trace, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                              TraceListNode_t** out) {
  const ErrorKind rc = SplitByPlane(true, trace, planePoint, planeNormal, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

int TraceCrossingCompare(const void* a, const void* b) {
  const auto* x = static_cast<const TraceCrossing_t*>(a);
  const auto* y = static_cast<const TraceCrossing_t*>(b);
  if (x->first.index != y->first.index) return x->first.index < y->first.index ? -1 : 1;
  if (x->first.param != y->first.param) return x->first.param < y->first.param ? -1 : 1;
  const Vec3_t p0{x->second.x, x->second.y, x->second.z};
  const Vec3_t p1{x->first.x, x->first.y, x->first.z};
  const Vec3_t p2{y->second.x, y->second.y, y->second.z};
  int32_t turn = 0;
  CvOrientation2D(&p0, &p1, &p2, &turn);
  return turn > 0 ? -1 : (turn < 0 ? 1 : 0);
}

#include "trace/traceSelfCross.h"

#include <cmath>
#include <vector>

#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "trace/traceSegmentIndex.h"
#include "trace/traceSegmentNav.h"
#include "trace/internal/traceSegmentTest.h"
#include "trace/traceSplit.h"

namespace {

const char kSrc[] = "src/traceSelfCross";

// Segments shorter than this do not count as the first, last or next
// segment, boxes further apart than this cannot meet, and a meeting this
// close to a segment end is at that end.
constexpr double kLongSegment = 1e-6;

using Seg = TraceBoxedSegment;

bool Near(double v, double target) { return std::fabs(v - target) <= kLongSegment; }

}  // namespace

ErrorKind TraceSelfCrossings(Trace_t* trace, Array_t* crossings) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  TraceSegment_t first{}, last{};
  if (TraceFirstSegment(kLongSegment, trace, &first) != ERR_OK) return ERR_OK;
  if (TraceLastSegment(kLongSegment, trace, &last) != ERR_OK) return ERR_OK;
  std::vector<Seg> segs;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    double len = 0.0;
    TraceSegmentLength(&s, &len);
    if (len < kTraceSamePoint) continue;
    Seg g{s, {}};
    TraceSegmentBox(&s, &g.box);
    segs.push_back(g);
  }
  // Later segments near each one, found through an index of their boxes:
  // the same pairs, in the same order, as the loop over all later segments.
  const TraceSegmentIndex index(segs, kLongSegment);
  // The crossings are gathered first and the array grown once for them: a
  // trace that crosses itself many times would otherwise have the array
  // copied at every step of its growth.
  struct Found {
    Vec3_t point;
    const Seg* r;
    const Seg* q;
    double u, v;
  };
  std::vector<Found> found;
  std::vector<int> near;
  for (size_t i = 0; i < segs.size(); ++i) {
    const Seg& r = segs[i];
    index.Near(r.box, &near);
    for (int j : near) {
      if (j <= static_cast<int>(i)) continue;
      const Seg& q = segs[static_cast<size_t>(j)];
      if (q.s.index < r.s.index + 2) continue;
      Vec3_t pts[2] = {};
      double u[2] = {-1.0, -1.0}, v[2] = {-1.0, -1.0};
      int32_t count = 0;
      TraceSegmentIntersect(&r.s, &q.s, &pts[0], &u[0], &v[0], &pts[1], &u[1], &v[1], &count);
      for (int k = 0; k < count && k < 2; ++k) {
        if (Near(u[k], 1.0) && Near(v[k], 0.0)) {
          // The two only meet at their joint, across segments too short to
          // count.
          if (TraceSegmentIsNextLong(kLongSegment, trace, &r.s, &q.s)) continue;
        } else if (Near(u[k], 0.0) && Near(v[k], 1.0)) {
          // The joint that closes a closed trace.
          if (TraceSegmentSame(&r.s, &first) && TraceSegmentSame(&q.s, &last)) continue;
        }
        found.push_back({pts[k], &r, &q, u[k], v[k]});
      }
    }
  }
  if (found.empty()) return ERR_OK;
  ErrorKind rc = ArrayReserve(crossings, ArrayCount(crossings) + static_cast<int>(found.size()));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (const Found& f : found) {
    rc = TraceCrossingAdd(&f.point, trace, f.r->s.startNode, f.u, f.r->s.index, &f.point, trace, f.q->s.startNode,
                          f.v, f.q->s.index, crossings);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceSplitAtSelfCrossings(Trace_t* trace, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace->nodes == nullptr) return ERR_OK;
  Array_t* crossings = nullptr;
  ErrorKind rc = TraceCrossingArrayCreate(kTraceCrossingGrowSmall, kTraceCrossingGrowSmall, &crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceSelfCrossings(trace, crossings);
  if (rc == ERR_OK && ArrayCount(crossings) > 0) rc = TraceSplitAtCrossings(crossings, trace, out);
  ArrayFree(crossings);
  if (rc != ERR_OK) {
    TraceFreeList(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

#include "regions/internal/RegionTouch.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "trace/traceCrossings.h"
#include "trace/traceFinite.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"
#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/RegionTouch";

// Loops that only touch: two crossings of one pair of traces closer than
// this (or the tolerance, when larger) mark a touching, not an overlap.
const double kTouchGap = 1e-5;

// ERR_BAD_ARG for an outline with a vertex not finite or crossing itself.
ErrorKind CheckOutline(const Trace_t* t) {
  if (t == nullptr) return ERR_OK;
  if (!TraceVerticesFinite(t)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!TraceIsClosedXY(t)) return ERR_OK;
  int32_t crosses = 0;
  const ErrorKind rc = TraceSelfIntersects(t, &crosses);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (crosses != 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// Whether a segment of b has its middle on a's outline: two loops that
// share a stretch of outline meet in pairs of crossings at the stretch's
// ends, and those pairs are no touching (kept whole, the offset that runs
// along an island's side is lost with the island's side on it).
bool RunsAlong(const Trace_t* a, const Trace_t* b) {
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(b, &cursor, &s)) {
    Vec3_t mid{};
    if (s.kind == TRACE_SEG_LINE)
      mid = Vec3_t{(s.vertex[0]->x + s.vertex[1]->x) / 2.0, (s.vertex[0]->y + s.vertex[1]->y) / 2.0, 0.0};
    else if (s.kind == TRACE_SEG_ARC || s.kind == TRACE_SEG_ARC2)
      mid = Vec3_t{s.vertex[1]->x, s.vertex[1]->y, 0.0};
    else
      continue;
    int32_t state = TRACE_NEST_OUTSIDE;
    if (TraceContainsPoint(&mid, a, &state) == ERR_OK && state == TRACE_NEST_ON_BOUNDARY) return true;
  }
  return false;
}

}  // namespace

// Drops, from the records at `from` on (one pair of closed traces), a lone
// crossing and the crossings that come in pairs closer than the touching
// gap: loops that touch (and do not share a stretch of outline) stay
// whole (split there, they would chain into a loop pinched at one point,
// whose offset turns one lobe inside out) and merge a level later, when
// they overlap.
ErrorKind RegionDropTouchings(double tolerance, int32_t from, Array_t* crossings) {
  const double gap = std::max(tolerance, kTouchGap);
  const int32_t count = crossings->count;
  // Closed loops cross an even number of times. One crossing alone is a
  // tangent touching; any other odd count holds a crossing found twice,
  // which is no touching.
  if (count - from == 1) {
    const ErrorKind rc = ArrayRemoveAt(crossings, from);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  if ((count - from) % 2 != 0) return ERR_OK;
  std::vector<char> drop(static_cast<size_t>(std::max(count - from, 0)), 0);
  for (int32_t a = from; a < count; ++a) {
    if (drop[static_cast<size_t>(a - from)] != 0) continue;
    const auto* ca = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, a));
    for (int32_t b = a + 1; b < count; ++b) {
      if (drop[static_cast<size_t>(b - from)] != 0) continue;
      const auto* cb = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, b));
      if (std::hypot(ca->first.x - cb->first.x, ca->first.y - cb->first.y) <= gap) {
        drop[static_cast<size_t>(a - from)] = 1;
        drop[static_cast<size_t>(b - from)] = 1;
        break;
      }
    }
  }
  if (std::find(drop.begin(), drop.end(), 1) == drop.end()) return ERR_OK;
  const auto* any = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, from));
  const Trace_t* a = any->first.trace;
  const Trace_t* b = any->second.trace;
  if (a != nullptr && b != nullptr && (RunsAlong(a, b) || RunsAlong(b, a))) return ERR_OK;
  for (int32_t i = count - 1; i >= from; --i) {
    if (drop[static_cast<size_t>(i - from)] == 0) continue;
    const ErrorKind rc = ArrayRemoveAt(crossings, i);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind RegionCheckOutlines(const TraceNestNode_t* region, const TraceNestNode_t* islands) {
  if (region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = CheckOutline(region->boundary);
  const TraceNestNode_t* i = islands;
  while (rc == ERR_OK && i != nullptr) {
    rc = CheckOutline(i->boundary);
    i = TraceNestNext(i);
    if (i == islands) break;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

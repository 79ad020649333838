/*
 * Gives each boundary a slot in parallel vectors, slot 0 for the outer boundary and the following
 * ones for the holes. Creation fills the slots through Add, and both queries then only read them.
 * The crossing query walks the slots and passes over a boundary whose union box is apart from that
 * of the trace. The point query narrows down in steps: the outer box, the outer boundary's
 * containment walk, then the holes.
 */
#include "trace/traceRegionIndex.h"

#include <new>
#include <vector>

#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "trace/traceSegmentIndex.h"

namespace {

const char kSrc[] = "src/traceRegionIndex";

// The union of the segments' boxes: two traces whose unions are apart have
// no segment pair near enough to meet.
Box_t SegmentsBox(const std::vector<TraceBoxedSegment>& segments) {
  Box_t box;
  BoxInitEmpty(&box);
  for (const TraceBoxedSegment& g : segments) BoxUnion(&box, &g.box, &box);
  return box;
}

}  // namespace

// Entry i of each vector belongs to the same boundary, so Add has to push to all of them. A failed
// Add leaves containment one entry short, and such an index is deleted, not queried.
struct TraceRegionIndex_t {
  // The outer boundary first, then the holes in child order.
  std::vector<Trace_t*> traces;
  std::vector<bool> usable;  // false: no segment takes part in crossings
  std::vector<TraceSegmentIndex> segments;
  std::vector<Box_t> reach;
  std::vector<TraceContainment_t*> containment;
  // The outer boundary's own box, which the region test looks at first.
  Box_t outerBox{};

  // The containment walks are owned here; the traces are borrowed and stay with the nest.
  ~TraceRegionIndex_t() {
    for (TraceContainment_t*& c : containment) TraceContainmentFree(&c);
  }

  ErrorKind Add(Trace_t* t) {
    std::vector<TraceBoxedSegment> segs = TraceCrossingSegments(t);
    traces.push_back(t);
    // The flag and the union box are read from segs before the segment index takes its contents by
    // move.
    usable.push_back(!segs.empty());
    reach.push_back(SegmentsBox(segs));
    segments.push_back(TraceCrossingIndex(std::move(segs), TraceSegmentIndex::kXY));
    TraceContainment_t* c = nullptr;
    const ErrorKind rc = TraceContainmentCreate(t, &c);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    containment.push_back(c);
    return ERR_OK;
  }
};

ErrorKind TraceRegionIndexCreate(const TraceNestNode_t* region, const TraceNestNode_t* children,
                                 TraceRegionIndex_t** out) {
  if (region == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  auto* index = new (std::nothrow) TraceRegionIndex_t;
  if (index == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  BoxInitEmpty(&index->outerBox);
  TraceBox(region->boundary, &index->outerBox);
  ErrorKind rc = index->Add(region->boundary);
  const TraceNestNode_t* h = children;
  if (h != nullptr) {
    do {
      if (rc == ERR_OK) rc = index->Add(h->boundary);
      h = TraceNestNext(h);
    } while (h != children);
  }
  // Deleting also frees the containment walks made before the failure.
  if (rc != ERR_OK) {
    delete index;
    return ErrorFail(rc, kSrc);
  }
  *out = index;
  return ERR_OK;
}

void TraceRegionIndexFree(TraceRegionIndex_t** index) {
  if (index == nullptr) return;
  delete *index;
  *index = nullptr;
}

ErrorKind TraceRegionIndexIntersect(const TraceRegionIndex_t* index, Trace_t* trace, Array_t* crossings) {
  if (index == nullptr || crossings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace == nullptr) return ERR_OK;
  std::vector<TraceBoxedSegment> segs = TraceCrossingSegments(trace);
  if (segs.empty()) return ERR_OK;
  const Box_t box = SegmentsBox(segs);
  std::vector<int> near;
  for (size_t i = 0; i < index->traces.size(); ++i) {
    // A boundary without usable segments is ruled out by its flag, as its union box was never
    // extended and says nothing about position.
    if (!index->usable[i] || TraceCrossingBoxesApart(box, index->reach[i]) != 0) continue;
    const ErrorKind rc =
        TraceIntersectIndexed(trace, &segs, index->traces[i], index->segments[i], crossings, &near);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceRegionIndexPointIn(const TraceRegionIndex_t* index, const Vec3_t* point, int32_t* state) {
  if (point == nullptr || index == nullptr || state == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *state = TRACE_NEST_OUTSIDE;
  const Box_t& box = index->outerBox;
  // Only x and y count. The comparisons are strict, so a point on the box's edge still gets the
  // exact test: with x from 0 to 10, x = 10 goes on and x = 10.5 is outside.
  if (point->x > box.max[0] || point->x < box.min[0] || point->y > box.max[1] || point->y < box.min[1]) {
    return ERR_OK;
  }
  ErrorKind rc = TraceContainmentTest(point, index->containment[0], state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Outside or on the outer boundary is final, whatever the holes are.
  if (*state != TRACE_NEST_INSIDE) return ERR_OK;
  for (size_t i = 1; i < index->containment.size(); ++i) {
    int32_t s = TRACE_NEST_OUTSIDE;
    rc = TraceContainmentTest(point, index->containment[i], &s);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // A hole's edge is part of the region's boundary, while its interior is outside the region.
    // For a square from 0 to 10 with a hole from 4 to 6, (4, 5) is on the boundary, (5, 5) outside
    // and (2, 5) inside.
    if (s == TRACE_NEST_ON_BOUNDARY) {
      *state = TRACE_NEST_ON_BOUNDARY;
      return ERR_OK;
    }
    if (s == TRACE_NEST_INSIDE) {
      *state = TRACE_NEST_OUTSIDE;
      return ERR_OK;
    }
  }
  *state = TRACE_NEST_INSIDE;
  return ERR_OK;
}

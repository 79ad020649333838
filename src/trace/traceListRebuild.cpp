// Trace lists split into single segments and rebuilt as exact circles
// and arcs. Above the measures (TraceAsCircle, TraceAsArc) and the trace
// record.
#include "trace/traceListRebuild.h"

#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/traceListRebuild";

// The vertices of one segment: a point 1, a line 2, an arc 3, a full circle 4.
int VertexCount(const TraceSegment_t& s) {
  switch (s.kind) {
    case TRACE_SEG_POINT: return 1;
    case TRACE_SEG_ARC: return 3;
    case TRACE_SEG_ARC2: return 4;
    default: return 2;
  }
}

// The segment trace handed to a new node with the codes of the node it came from.
ErrorKind AppendSegmentTrace(const TraceListNode_t* from, TraceOwner* single, TraceListNode_t** out) {
  TraceListNode_t* node = nullptr;
  const ErrorKind rc = TraceListNodeCreate(single->trace, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  single->Release();
  node->segmentCode = from->segmentCode;
  node->entryKind = from->entryKind;
  node->regionFlags = from->regionFlags;
  BsListAppendTyped(node, out);
  return ERR_OK;
}

// The segment traces of one trace appended to *out.
ErrorKind AppendSegmentTraces(const TraceListNode_t* node, TraceListNode_t** out) {
  const Trace_t* trace = node->trace;
  if (trace == nullptr || trace->nodes == nullptr) return ERR_OK;  // nothing to keep
  if (RingCount(trace) < 2) {
    TraceOwner copy;
    ErrorKind rc = TraceCopy(trace, &copy.trace);
    if (rc == ERR_OK) rc = AppendSegmentTrace(node, &copy, out);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    TraceOwner single;
    ErrorKind rc = TraceCreateLike(trace, &single.trace);
    // The payloads are copied at the trace's own payload size.
    for (int i = 0; i < VertexCount(s) && rc == ERR_OK; ++i) rc = TraceAddVertex(single.trace, s.vertex[i]);
    if (rc == ERR_OK) rc = AppendSegmentTrace(node, &single, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TraceListSplitSegments(TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  TraceListOwner singles;
  const TraceListNode_t* node = *list;
  do {
    const ErrorKind rc = AppendSegmentTraces(node, &singles.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    node = TraceListNext(node);
  } while (node != *list);
  TraceFreeList(list);
  *list = singles.Release();
  return ERR_OK;
}

ErrorKind TraceListRebuildCirclesArcs(int32_t options, const TraceListNode_t* list, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (list == nullptr) return ERR_OK;
  TraceListOwner rebuilt;
  const TraceListNode_t* node = list;
  do {
    const Trace_t* trace = node->trace;
    double radius = 0.0;
    Vec3_t centre{}, start{}, middle{}, end{};
    TraceOwner exact;
    ErrorKind rc = ERR_OK;
    if ((options & kTraceRebuildCircles) != 0 && TraceAsCircle(trace, &radius, &centre) != 0) {
      const Vec3_t xAxis{1.0, 0.0, 0.0}, normal{0.0, 0.0, 1.0};
      rc = TraceCircleCreate(&centre, radius, &xAxis, &normal, &exact.trace);
    } else if ((options & kTraceRebuildArcs) != 0 && TraceAsArc(trace, &radius, &centre, &start, &middle, &end) != 0) {
      rc = TraceArcCreate(&start, &middle, &end, &exact.trace);
    }
    if (rc == ERR_OK && exact.trace != nullptr) {
      rc = TraceListAppend(exact.trace, &rebuilt.list);
      if (rc == ERR_OK) exact.Release();
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    node = TraceListNext(node);
  } while (node != list);
  *out = rebuilt.Release();
  return ERR_OK;
}

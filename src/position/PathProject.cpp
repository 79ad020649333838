// Passes projected onto the part: the projector's sink, the bridging of
// unreached stretches and the trace of the positions.
#include "position/PathProject.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const char kSrc[] = "src/PathProject";

TposResult_t* At(RingNode_t* node) { return static_cast<TposResult_t*>(node->payload); }

double PathStep(const TposResult_t* a, const TposResult_t* b) {
  return std::hypot(b->pathPoint.x - a->pathPoint.x, b->pathPoint.y - a->pathPoint.y);
}

// Fills the invalid positions strictly between the valid nodes p and s.
void Bridge(const std::vector<RingNode_t*>& run, const TposResult_t* p, TposResult_t* s) {
  double L = 0;
  const TposResult_t* prev = p;
  for (RingNode_t* n : run) {
    L += PathStep(prev, At(n));
    prev = At(n);
  }
  L += PathStep(prev, s);
  double t = 0;
  prev = p;
  for (RingNode_t* n : run) {
    TposResult_t* q = At(n);
    t += PathStep(prev, q);
    prev = q;
    q->toolPosition.x = q->pathPoint.x;
    q->toolPosition.y = q->pathPoint.y;
    if (L > kPathProjectMinLength) {
      const double f = t / L;
      q->toolPosition.z = p->toolPosition.z + f * (s->toolPosition.z - p->toolPosition.z);
      q->contactNormal = Vec3_t{f * s->contactNormal.x + (1 - f) * p->contactNormal.x,
                                f * s->contactNormal.y + (1 - f) * p->contactNormal.y,
                                f * s->contactNormal.z + (1 - f) * p->contactNormal.z};
    } else {
      q->toolPosition.z = (p->toolPosition.z + s->toolPosition.z) / 2;
      q->contactNormal = p->contactNormal;
    }
    q->flags |= TPOS_F_VALID;
  }
  s->toolPosition.x = s->pathPoint.x;
  s->toolPosition.y = s->pathPoint.y;
}

}  // namespace

ErrorKind PathProjectAppendPoint(void* ring, TposResult_t* position) {
  if (ring == nullptr || position == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RingAdd(static_cast<Ring_t*>(ring), position);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

void PathProjectFillGaps(Ring_t* positions) {
  RingNode_t* first = RingFirstNode(positions);
  if (first == nullptr) return;
  std::vector<RingNode_t*> nodes;
  for (RingNode_t* n = first;;) {
    nodes.push_back(n);
    n = RingNodeNext(n);
    if (n == first) break;
  }
  RingNode_t* lastValid = nullptr;
  std::vector<RingNode_t*> run;
  for (RingNode_t* n : nodes) {
    if (TposIsValid(At(n)) == 0) {
      if (lastValid != nullptr) run.push_back(n);
      continue;
    }
    if (lastValid != nullptr && !run.empty()) Bridge(run, At(lastValid), At(n));
    run.clear();
    lastValid = n;
  }
  // What is still invalid lies before the first or after the last valid one.
  for (RingNode_t* n : nodes) {
    if (TposIsValid(At(n)) == 0) RingRecycleNodeUnchecked(n, positions);
  }
}

ErrorKind PathProjectPositionsToTrace(const Ring_t* positions, Trace_t** out) {
  if (positions == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  Trace_t* t = nullptr;
  ErrorKind rc = TraceCreate(&t);
  RingNode_t* first = RingFirstNode(positions);
  for (RingNode_t* n = first; rc == ERR_OK && n != nullptr;) {
    TraceVertex_t v;
    memset(&v, 0, sizeof v);
    TraceVertexSetPos(&v, At(n)->toolPosition);
    rc = TraceAddVertex(t, &v);
    n = RingNodeNext(n) == first ? nullptr : RingNodeNext(n);
  }
  if (rc != ERR_OK) {
    RingDestroy(&t);
    return ErrorFail(rc, kSrc);
  }
  *out = t;
  return ERR_OK;
}

ErrorKind PathProjectTrace(CProgressMonitor* monitor, Trace_t* trace, ProjPolyline_t* projector, Ring_t* positions,
                           Trace_t** out) {
  if (out != nullptr) *out = nullptr;
  if (trace == nullptr || projector == nullptr || positions == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = RingClear(positions);
  TraceVertexCursor_t cursor{trace, RingFirstNode(trace), nullptr};
  if (rc == ERR_OK) {
    rc = ProjPolylineSetSource(&cursor, [](void* data, Vec3_t* point, int32_t* flag) {
      return TraceCursorNextPoint(static_cast<TraceVertexCursor_t*>(data), point, flag);
    }, projector);
  }
  if (rc == ERR_OK) rc = ProjPolylineRun(projector);
  if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
  if (rc == ERR_OK) {
    PathProjectFillGaps(positions);
    rc = PathProjectPositionsToTrace(positions, out);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

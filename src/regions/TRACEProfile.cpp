// The clearance test of a lead move against a boundary contour.
#include "regions/TRACEProfile.h"

#include <cmath>

#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePositions.h"

namespace {

// 1 when the point lies closer than d (less the tolerance) to the contour.
bool TooClose(double d, const Vec3_t& p, const Trace_t* contour) {
  double dist = kTraceFarDistance;
  TraceNearestPointXY(&p, contour, nullptr, &dist, nullptr, nullptr, nullptr, nullptr, nullptr);
  return d > dist + kTraceProfileClearTol && std::fabs(d) > kTraceProfileClearTol;
}

}  // namespace

int32_t TraceProfileIsAboveTrace(double distance, const Trace_t* move, const Trace_t* contour) {
  if (move == nullptr || contour == nullptr || RingFirstNode(move) == nullptr || RingFirstNode(contour) == nullptr) {
    return 0;
  }
  Vec3_t mid{0, 0, 0}, end{0, 0, 0}, tangent{0, 0, 0};
  if (TraceEndTangent(2, move, &mid, &tangent) == ERR_OK && TooClose(distance, mid, contour)) return 1;
  if (TraceEndTangent(1, move, &end, &tangent) == ERR_OK && TooClose(distance, end, contour)) return 1;
  if (std::fabs(distance) <= kTraceProfileClearTol) return 0;
  int32_t cross = 0;
  const ErrorKind rc = TracesCrossAwayFromEnds(kTraceProfileClearTol, move, contour, &cross);
  return rc != ERR_OK || cross != 0 ? 1 : 0;
}

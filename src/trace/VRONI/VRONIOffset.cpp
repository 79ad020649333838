#include "trace/VRONI/VRONIOffset.h"

#include <algorithm>
#include <cmath>

#include "base/tol.h"
#include "trace/VRONI/internal/VRONIInterface.h"
#include "trace/traceChain.h"
#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceOffsetClean.h"
#include "trace/traceRegions.h"
#include "trace/traceResample.h"

namespace {

const char kSrc[] = "VRONI\\VRONIOffset";

// The smaller of the maximum deviation and the tolerance; the tolerance
// without a maximum deviation.
double Deviation(double tolerance, const double* maxDeviation) {
  return maxDeviation != nullptr ? std::min(*maxDeviation, tolerance) : tolerance;
}

// A copy of the trace, simplified at the deviation and without self-loops
// when a maximum deviation is given.
ErrorKind WorkingCopy(const Trace_t* trace, double deviation, const double* maxDeviation, TraceOwner* copy) {
  ErrorKind rc = TraceCopy(trace, &copy->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (maxDeviation == nullptr) return ERR_OK;
  rc = TraceRemoveVertices(deviation, nullptr, nullptr, copy->trace);
  if (rc == ERR_OK) rc = TraceRemoveSelfLoopsInPlace(&copy->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (copy->trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TraceOffsetVoronoi(int32_t side, double distance, double tolerance, const double* maxDeviation,
                             const Trace_t* trace, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  if (!TraceIsClosedXY(trace)) {
    rc = TraceOffsetVoronoiOpen(side, distance, tolerance, maxDeviation, trace, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  double area = 0.0;
  rc = TraceArea(trace, &area);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double zeroArea = TraceOffsetZeroArea();
  if (std::fabs(area) < zeroArea) {
    rc = TraceOffsetSmallClosed(side, distance, tolerance, maxDeviation, trace, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }

  const double deviation = Deviation(tolerance, maxDeviation);
  TraceOwner copy;
  rc = WorkingCopy(trace, deviation, maxDeviation, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (side == 0) RingReverse(copy.trace);
  int32_t orientation = 0;
  rc = TraceOrientation(copy.trace, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  TraceListOwner results;
  rc = VroniOffsetTrace(1, distance, tolerance, deviation, copy.trace, &results.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (results.list == nullptr) return ERR_OK;
  rc = TraceListFilterArea(std::max(deviation * deviation, zeroArea), nullptr, &results.list);
  if (rc == ERR_OK && results.list != nullptr) {
    rc = orientation == -1 ? TraceOffsetCleanCw(&distance, tolerance, copy.trace, &results.list)
                           : TraceOffsetCleanCcw(&distance, tolerance, copy.trace, &results.list);
  }
  if (rc == ERR_OK && side == 0 && results.list != nullptr) rc = TraceListReverse(results.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = results.Release();
  return ERR_OK;
}

ErrorKind TraceOffsetVoronoiOpen(int32_t side, double distance, double tolerance, const double* maxDeviation,
                                 const Trace_t* trace, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ERR_OK;
  if (TraceIsClosedXY(trace)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double deviation = Deviation(tolerance, maxDeviation);
  TraceOwner copy;
  ErrorKind rc = WorkingCopy(trace, deviation, maxDeviation, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  TraceListOwner pieces;
  rc = VroniOffsetTraceB(side, distance, tolerance, deviation, copy.trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (pieces.list == nullptr) return ERR_OK;
  double chainGap = 0.0;
  rc = TolGet(TOL_SLOT_CHORD, &chainGap);
  if (rc == ERR_OK) {
    rc = TraceListDropSmall(std::max(deviation, TraceOffsetZeroArea()), deviation * deviation, &pieces.list);
  }
  if (rc == ERR_OK && side == 0 && pieces.list != nullptr) rc = TraceListReverse(pieces.list);
  if (rc == ERR_OK && pieces.list != nullptr) rc = TraceListChain(chainGap, &pieces.list);
  if (rc == ERR_OK && pieces.list != nullptr) rc = TraceListClean(&pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = pieces.Release();
  return ERR_OK;
}

ErrorKind TraceOffsetVoronoiList(int32_t side, double distance, double tolerance, const double* maxDeviation,
                                 const TraceListNode_t* list, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (list == nullptr) return ERR_OK;
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      TraceListNode_t* results = nullptr;
      const ErrorKind rc = TraceOffsetVoronoi(side, distance, tolerance, maxDeviation, n->trace, &results);
      BsListAppendListTyped(results, out);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

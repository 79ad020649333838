#include "surface/FaceBoundary.h"

#include <cmath>

#include "nurbs/Nlib.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsStroke.h"

namespace {

const char kSrc[] = "src/FaceBoundary";

}  // namespace

ErrorKind NlibTrimToParamTrace(double tolerance, double paramTolerance, const ShellFace_t* face,
                               const NurbsCurve_t* trim, Trace_t** target) {
  if (face == nullptr || face->surface == nullptr || face->surface->surface == nullptr || trim == nullptr ||
      target == nullptr || !(tolerance >= 0.0) || !std::isfinite(tolerance) || !(paramTolerance >= 0.0) ||
      !std::isfinite(paramTolerance)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const NlibSurface_t* surface = face->surface->surface;
  Trace_t* trace = nullptr;
  ErrorKind rc = ERR_OK;
  if (trim->trace != nullptr) {
    rc = TraceCopy(trim->trace, &trace);
  } else if (trim->curve != nullptr) {
    const double strokeTolerance = tolerance / NlibModelTolerance() * paramTolerance;
    rc = CurveOnSurfaceToTrace(U_iscurc(trim->curve) == 1 ? 1 : 0, tolerance, strokeTolerance, trim->curve, surface,
                               &trace);
    if (rc == ERR_OK && trace != nullptr) rc = NlibTraceClampToDomain(surface, trim->curve, trace);
  } else {
    rc = ERR_EMPTY;
  }
  if (rc == ERR_OK && trace != nullptr) rc = RingMoveAll(&trace, target);
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

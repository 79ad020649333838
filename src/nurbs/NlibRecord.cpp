/*
 * Fills, copies, reads, tests and releases curve and surface records whose pole and knot arrays
 * are separate context blocks. The builders check their input, allocate and fill fresh arrays, and
 * only then let InstallCurve or InstallSurface swap them in, so a failed build leaves the record
 * as it was. U_curspu and U_surspu instead write into arrays the record already holds. Because
 * installing releases the old arrays, a record must first have been emptied with U_inicur or
 * U_inisur, or hold valid arrays. Readers check only that the counts agree and hand out the
 * record's own arrays, while the values are judged separately by E_curinp and E_surinp.
 */
#include "nurbs/NlibRecord.h"

#include <cmath>
#include <cstring>

#include "nurbs/NlibMemory.h"
#include "nurbs/internal/NlibBlock.h"
#include "nurbs/internal/NlibCheck.h"

namespace {

// All counts are last indices: a cubic with 4 poles has lastPole 3, degree 3 and lastKnot 3 + 3 +
// 1 = 7. The sum is formed in 64 bits so that a huge lastPole cannot wrap around and seem to
// match. The builders rely on this test before using the counts as copy lengths.
bool CountsFit(int32_t lastPole, int32_t degree, int32_t lastKnot) {
  return degree >= 1 && degree <= kNlibMaxDegree && lastPole >= degree &&
         int64_t(lastKnot) == int64_t(lastPole) + degree + 1;
}

// Accepts null so that a failure path can pass both of its allocations without knowing which one
// failed. The poles go first because their pointer is read from the header block.
void ReleasePolygon(NlibPolygon_t* polygon) {
  if (polygon == nullptr) return;
  NlibBlockRelease(polygon->poles);
  NlibBlockRelease(polygon);
}

void ReleaseKnots(NlibKnots_t* knots) {
  if (knots == nullptr) return;
  NlibBlockRelease(knots->values);
  NlibBlockRelease(knots);
}

// Releases the row table and then the header; the rows are not released one by one.
void ReleaseNet(NlibNet_t* net) {
  if (net == nullptr) return;
  NlibBlockRelease(net->rows);
  NlibBlockRelease(net);
}

// The polygon must already be installed. The test is exact, with no tolerance: a single z of
// 1e-300 makes the curve spatial, while -0.0 counts as zero. The stored z is multiplied by the
// weight, which does not matter here, since a positive weight keeps zero at zero.
void SetDimensionFromPoles(NlibCurve_t* curve) {
  curve->dimension = 2;
  for (int32_t i = 0; i <= curve->polygon->last; ++i) {
    if (curve->polygon->poles[i].z != 0.0) {
      curve->dimension = 3;
      return;
    }
  }
}

// Installs new arrays into a curve, releasing the ones it held.
void InstallCurve(NlibCurve_t* curve, NlibPolygon_t* polygon, int16_t degree, NlibKnots_t* knots) {
  // From here on the old arrays are gone, so whatever the caller read from them must have been
  // copied already. The builders do copy first, which lets them accept poles or knots that belong
  // to this same curve.
  ReleasePolygon(curve->polygon);
  ReleaseKnots(curve->knots);
  curve->polygon = polygon;
  curve->knots = knots;
  curve->degree = degree;
  // Reads the poles through the curve, so it has to follow the assignment of the new polygon.
  SetDimensionFromPoles(curve);
}

// Takes ownership of the net and both knot blocks. Unlike a curve, a surface has no dimension to
// derive afterwards.
void InstallSurface(NlibSurface_t* surface, NlibNet_t* net, int16_t degreeU, int16_t degreeV, NlibKnots_t* knotsU,
                    NlibKnots_t* knotsV) {
  ReleaseNet(surface->net);
  ReleaseKnots(surface->knotsU);
  ReleaseKnots(surface->knotsV);
  surface->net = net;
  surface->degreeU = degreeU;
  surface->degreeV = degreeV;
  surface->knotsU = knotsU;
  surface->knotsV = knotsV;
}

// The argument is the last index, so last + 1 values are copied. Null means the allocation failed;
// the caller then owns nothing from this call, but must still release its other allocations.
NlibKnots_t* CopyKnots(const double* values, int32_t last, NlibContext* context) {
  NlibKnots_t* knots = S_getknt(last, context);
  if (knots != nullptr) std::memcpy(knots->values, values, (size_t(last) + 1) * sizeof(double));
  return knots;
}

// Copies row by row because the source is a table of row pointers, and nothing requires its rows
// to lie next to each other in memory.
NlibNet_t* CopyNet(NlibPoint_t* const* rows, int32_t lastU, int32_t lastV, NlibContext* context) {
  NlibNet_t* net = S_getnet(lastU, lastV, context);
  if (net == nullptr) return nullptr;
  for (int32_t i = 0; i <= lastU; ++i) {
    std::memcpy(net->rows[i], rows[i], (size_t(lastV) + 1) * sizeof(NlibPoint_t));
  }
  return net;
}

// The last index is included. Both NaN and the infinities are refused.
bool AllFinite(const double* v, int32_t last) {
  for (int32_t i = 0; i <= last; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

}  // namespace

// Any arrays still attached are forgotten, so a filled record has to go through U_kilcur instead.
// The block field stays because U_kilcur later reads it to decide whether the record itself must
// be released.
NlibStatus U_inicur(NlibCurve_t* curve) {
  if (curve == nullptr) return NLIB_INVALID;
  curve->polygon = nullptr;
  curve->knots = nullptr;
  curve->degree = 0;
  curve->dimension = 3;
  return NLIB_OK;
}

NlibStatus U_inisur(NlibSurface_t* surface) {
  if (surface == nullptr) return NLIB_INVALID;
  surface->net = nullptr;
  surface->knotsU = nullptr;
  surface->knotsV = nullptr;
  surface->degreeU = 0;
  surface->degreeV = 0;
  return NLIB_OK;
}

NlibStatus U_kilcur(NlibCurve_t* curve, NlibContext* /*context*/) {
  if (curve == nullptr) return NLIB_INVALID;
  ReleasePolygon(curve->polygon);
  ReleaseKnots(curve->knots);
  // The arrays were released first because their pointers live in the record. If the record is a
  // block, it must not be touched after this release; otherwise it is emptied, so that no stale
  // pointers remain and it can be filled again.
  if (curve->block != 0) {
    NlibBlockRelease(curve);
  } else {
    U_inicur(curve);
  }
  return NLIB_OK;
}

NlibStatus U_kilsur(NlibSurface_t* surface, NlibContext* /*context*/) {
  if (surface == nullptr) return NLIB_INVALID;
  ReleaseNet(surface->net);
  ReleaseKnots(surface->knotsU);
  ReleaseKnots(surface->knotsV);
  if (surface->block != 0) {
    NlibBlockRelease(surface);
  } else {
    U_inisur(surface);
  }
  return NLIB_OK;
}

NlibStatus U_curcop(const NlibCurve_t* source, NlibCurve_t* target, NlibContext* context) {
  if (target == nullptr || !NlibCurveShapeOk(source)) return NLIB_INVALID;
  if (source == target) return NLIB_OK;
  NlibPolygon_t* polygon = S_getpol(source->polygon->last, context);
  NlibKnots_t* knots = CopyKnots(source->knots->values, source->knots->last, context);
  // Both allocations are attempted before either is tested, so this one branch cleans up whichever
  // succeeded. The target has not been touched yet.
  if (polygon == nullptr || knots == nullptr) {
    ReleasePolygon(polygon);
    ReleaseKnots(knots);
    // The context is not tested at the top, so a failure with a null context is reported here as a
    // bad argument rather than as lack of memory.
    return context == nullptr ? NLIB_INVALID : NLIB_NO_MEMORY;
  }
  std::memcpy(polygon->poles, source->polygon->poles, (size_t(source->polygon->last) + 1) * sizeof(NlibPoint_t));
  // InstallCurve derives the dimension from the poles, which would lose one set by hand: a flat
  // curve raised to 3 by U_cur2t3 would come back as 2. The source's value is therefore put back
  // after the install.
  int16_t dimension = source->dimension;
  InstallCurve(target, polygon, source->degree, knots);
  target->dimension = dimension;
  return NLIB_OK;
}

// Works like U_curcop with three allocations: all are made before the target's old arrays are
// released.
NlibStatus U_surcop(const NlibSurface_t* source, NlibSurface_t* target, NlibContext* context) {
  if (target == nullptr || !NlibSurfaceShapeOk(source)) return NLIB_INVALID;
  if (source == target) return NLIB_OK;
  NlibNet_t* net = CopyNet(source->net->rows, source->net->lastU, source->net->lastV, context);
  NlibKnots_t* knotsU = CopyKnots(source->knotsU->values, source->knotsU->last, context);
  NlibKnots_t* knotsV = CopyKnots(source->knotsV->values, source->knotsV->last, context);
  if (net == nullptr || knotsU == nullptr || knotsV == nullptr) {
    ReleaseNet(net);
    ReleaseKnots(knotsU);
    ReleaseKnots(knotsV);
    return context == nullptr ? NLIB_INVALID : NLIB_NO_MEMORY;
  }
  InstallSurface(target, net, source->degreeU, source->degreeV, knotsU, knotsV);
  return NLIB_OK;
}

// The lengths come from the record, not from the caller: with a polygon last of 3 and a knot last
// of 7, the inputs must hold at least 4 poles and 8 knots. The degree is not compared with these
// counts.
NlibStatus U_curspu(NlibCurve_t* curve, const NlibPoint_t* poles, const double* knots) {
  if (curve == nullptr || poles == nullptr || knots == nullptr) return NLIB_INVALID;
  if (curve->polygon == nullptr || curve->polygon->poles == nullptr || curve->polygon->last < 0) return NLIB_INVALID;
  if (curve->knots == nullptr || curve->knots->values == nullptr || curve->knots->last < 0) return NLIB_INVALID;
  // memmove, because the caller may pass the record's own arrays, as obtained from U_curpol and
  // U_curknt.
  std::memmove(curve->polygon->poles, poles, (size_t(curve->polygon->last) + 1) * sizeof(NlibPoint_t));
  std::memmove(curve->knots->values, knots, (size_t(curve->knots->last) + 1) * sizeof(double));
  // Replaces any dimension set earlier by U_cur2t3 or U_cur3t2.
  SetDimensionFromPoles(curve);
  return NLIB_OK;
}

NlibStatus U_surspu(NlibSurface_t* surface, NlibPoint_t* const* rows, const double* knotsU, const double* knotsV) {
  if (surface == nullptr || rows == nullptr || knotsU == nullptr || knotsV == nullptr) return NLIB_INVALID;
  const NlibNet_t* net = surface->net;
  if (net == nullptr || net->rows == nullptr || net->lastU < 0 || net->lastV < 0) return NLIB_INVALID;
  if (surface->knotsU == nullptr || surface->knotsU->values == nullptr || surface->knotsU->last < 0) {
    return NLIB_INVALID;
  }
  if (surface->knotsV == nullptr || surface->knotsV->values == nullptr || surface->knotsV->last < 0) {
    return NLIB_INVALID;
  }
  // Every row pointer is tested before the first write, so a null row leaves the surface unchanged
  // instead of half overwritten.
  for (int32_t i = 0; i <= net->lastU; ++i) {
    if (rows[i] == nullptr) return NLIB_INVALID;
  }
  for (int32_t i = 0; i <= net->lastU; ++i) {
    std::memmove(net->rows[i], rows[i], (size_t(net->lastV) + 1) * sizeof(NlibPoint_t));
  }
  std::memmove(surface->knotsU->values, knotsU, (size_t(surface->knotsU->last) + 1) * sizeof(double));
  std::memmove(surface->knotsV->values, knotsV, (size_t(surface->knotsV->last) + 1) * sizeof(double));
  return NLIB_OK;
}

NlibStatus U_makcu2(NlibCurve_t* curve, const NlibPoint_t* poles, int32_t lastPole, int16_t degree,
                    const double* knots, int32_t lastKnot, NlibContext* context) {
  if (curve == nullptr || poles == nullptr || knots == nullptr || context == nullptr) return NLIB_INVALID;
  if (!CountsFit(lastPole, degree, lastKnot)) return NLIB_INVALID;
  NlibPolygon_t* polygon = S_getpol(lastPole, context);
  NlibKnots_t* copy = CopyKnots(knots, lastKnot, context);
  if (polygon == nullptr || copy == nullptr) {
    ReleasePolygon(polygon);
    ReleaseKnots(copy);
    return NLIB_NO_MEMORY;
  }
  std::memcpy(polygon->poles, poles, (size_t(lastPole) + 1) * sizeof(NlibPoint_t));
  // Installing comes last, once both copies are complete, since it releases the arrays that poles
  // and knots may point into.
  InstallCurve(curve, polygon, degree, copy);
  return NLIB_OK;
}

NlibStatus U_makcu3(NlibCurve_t* curve, const double* wx, const double* wy, const double* wz, const double* w,
                    int32_t lastPole, int16_t degree, const double* knots, int32_t lastKnot, NlibContext* context) {
  if (curve == nullptr || wx == nullptr || wy == nullptr || wz == nullptr || w == nullptr || knots == nullptr ||
      context == nullptr) {
    return NLIB_INVALID;
  }
  if (!CountsFit(lastPole, degree, lastKnot)) return NLIB_INVALID;
  NlibPolygon_t* polygon = S_getpol(lastPole, context);
  NlibKnots_t* copy = CopyKnots(knots, lastKnot, context);
  if (polygon == nullptr || copy == nullptr) {
    ReleasePolygon(polygon);
    ReleaseKnots(copy);
    return NLIB_NO_MEMORY;
  }
  // The coordinates are stored as given because they are already multiplied by the weight: x = 2
  // with weight 0.5 arrives as wx = 1. N_igs126 takes Cartesian points and does that
  // multiplication itself.
  for (int32_t i = 0; i <= lastPole; ++i) polygon->poles[i] = {wx[i], wy[i], wz[i], w[i]};
  InstallCurve(curve, polygon, degree, copy);
  return NLIB_OK;
}

NlibStatus U_maksu2(NlibSurface_t* surface, NlibPoint_t* const* rows, int16_t degreeU, int16_t degreeV,
                    int32_t lastU, int32_t lastV, const double* knotsU, const double* knotsV, int32_t lastKnotU,
                    int32_t lastKnotV, NlibContext* context) {
  if (surface == nullptr || rows == nullptr || knotsU == nullptr || knotsV == nullptr || context == nullptr) {
    return NLIB_INVALID;
  }
  // Each direction is checked on its own: a 4 by 3 net of degrees 3 and 2 needs lastKnotU 7 and
  // lastKnotV 5. This must precede the row loop, which trusts lastU.
  if (!CountsFit(lastU, degreeU, lastKnotU) || !CountsFit(lastV, degreeV, lastKnotV)) return NLIB_INVALID;
  for (int32_t i = 0; i <= lastU; ++i) {
    if (rows[i] == nullptr) return NLIB_INVALID;
  }
  NlibNet_t* net = CopyNet(rows, lastU, lastV, context);
  NlibKnots_t* ku = CopyKnots(knotsU, lastKnotU, context);
  NlibKnots_t* kv = CopyKnots(knotsV, lastKnotV, context);
  if (net == nullptr || ku == nullptr || kv == nullptr) {
    ReleaseNet(net);
    ReleaseKnots(ku);
    ReleaseKnots(kv);
    return NLIB_NO_MEMORY;
  }
  InstallSurface(surface, net, degreeU, degreeV, ku, kv);
  return NLIB_OK;
}

NlibStatus U_curdeg(const NlibCurve_t* curve, int16_t* degree) {
  if (!NlibCurveShapeOk(curve)) return NLIB_INVALID;
  if (degree != nullptr) *degree = curve->degree;
  return NLIB_OK;
}

// The returned pointer refers to the live array: writing through it changes the curve, and it
// becomes stale when the arrays are replaced or released. U_curspu keeps it valid because it
// writes in place. On failure the outputs are not written.
NlibStatus U_curknt(const NlibCurve_t* curve, int32_t* lastKnot, double** knots) {
  if (!NlibCurveShapeOk(curve)) return NLIB_INVALID;
  if (lastKnot != nullptr) *lastKnot = curve->knots->last;
  if (knots != nullptr) *knots = curve->knots->values;
  return NLIB_OK;
}

// Changing z through the returned poles does not update the curve's dimension; only the calls that
// install or copy in poles derive it again.
NlibStatus U_curpol(const NlibCurve_t* curve, int32_t* lastPole, NlibPoint_t** poles) {
  if (!NlibCurveShapeOk(curve)) return NLIB_INVALID;
  if (lastPole != nullptr) *lastPole = curve->polygon->last;
  if (poles != nullptr) *poles = curve->polygon->poles;
  return NLIB_OK;
}

NlibStatus U_surdeg(const NlibSurface_t* surface, int16_t* degreeU, int16_t* degreeV) {
  if (!NlibSurfaceShapeOk(surface)) return NLIB_INVALID;
  if (degreeU != nullptr) *degreeU = surface->degreeU;
  if (degreeV != nullptr) *degreeV = surface->degreeV;
  return NLIB_OK;
}

NlibStatus U_surknt(const NlibSurface_t* surface, int32_t* lastKnotU, double** knotsU, int32_t* lastKnotV,
                    double** knotsV) {
  // U_surpku takes each knot array before its last index, the reverse of this function's order, so
  // the arguments are swapped in pairs.
  return U_surpku(surface, nullptr, nullptr, nullptr, knotsU, lastKnotU, knotsV, lastKnotV);
}

NlibStatus U_surpku(const NlibSurface_t* surface, NlibPoint_t*** rows, int32_t* lastPoleU, int32_t* lastPoleV,
                    double** knotsU, int32_t* lastKnotU, double** knotsV, int32_t* lastKnotV) {
  if (!NlibSurfaceShapeOk(surface)) return NLIB_INVALID;
  if (rows != nullptr) *rows = surface->net->rows;
  if (lastPoleU != nullptr) *lastPoleU = surface->net->lastU;
  if (lastPoleV != nullptr) *lastPoleV = surface->net->lastV;
  if (knotsU != nullptr) *knotsU = surface->knotsU->values;
  if (lastKnotU != nullptr) *lastKnotU = surface->knotsU->last;
  if (knotsV != nullptr) *knotsV = surface->knotsV->values;
  if (lastKnotV != nullptr) *lastKnotV = surface->knotsV->last;
  return NLIB_OK;
}

// Compares each weight with 1, not the weights with each other, so equal weights of 2 still count
// as rational although they cancel out of the shape. A NaN weight fails the comparison and does
// not count.
int16_t U_iscurr(const NlibCurve_t* curve) {
  if (!NlibCurveShapeOk(curve)) return 0;
  for (int32_t i = 0; i <= curve->polygon->last; ++i) {
    if (std::fabs(curve->polygon->poles[i].w - 1.0) > kNlibWeightTol) return 1;
  }
  return 0;
}

int16_t U_issurr(const NlibSurface_t* surface) {
  if (!NlibSurfaceShapeOk(surface)) return 0;
  for (int32_t i = 0; i <= surface->net->lastU; ++i) {
    for (int32_t j = 0; j <= surface->net->lastV; ++j) {
      if (std::fabs(surface->net->rows[i][j].w - 1.0) > kNlibWeightTol) return 1;
    }
  }
  return 0;
}

// Reads the stored dimension and not the poles, so the answer follows U_cur2t3 and U_cur3t2 even
// when the z values say otherwise.
int16_t U_iscur3(const NlibCurve_t* curve) {
  if (!NlibCurveShapeOk(curve)) return 0;
  return curve->dimension == 2 ? 0 : 1;
}

NlibStatus U_cur2t3(NlibCurve_t* curve) {
  if (curve == nullptr) return NLIB_INVALID;
  curve->dimension = 3;
  return NLIB_OK;
}

// The z values stay in the poles, so going back with U_cur2t3 restores the spatial curve
// unchanged.
NlibStatus U_cur3t2(NlibCurve_t* curve) {
  if (curve == nullptr) return NLIB_INVALID;
  curve->dimension = 2;
  return NLIB_OK;
}

NlibStatus E_curdef(const NlibCurve_t* curve, const char* label) { return E_curinp(curve, label); }

// Stricter than the shape test used by the readers, since it also judges the values. A curve
// accepted by U_makcu2 can therefore still be refused here.
NlibStatus E_curinp(const NlibCurve_t* curve, const char* /*label*/) {
  return NlibCurveValid(curve) ? NLIB_OK : NLIB_INVALID;
}

NlibStatus E_surinp(const NlibSurface_t* surface, const char* /*label*/, int32_t /*argument1*/,
                    int32_t /*argument2*/) {
  return NlibSurfaceValid(surface) ? NLIB_OK : NLIB_INVALID;
}

// Runs over the points twice: first to check them and sum the chord lengths before anything is
// allocated, then to fill the arrays. Points at x = 0, 1 and 4 have a total length of 4 and give
// the knots 0, 0, 0.25, 1, 1.
NlibStatus N_igs106(int32_t lastPoint, const NlibVec_t* points, int16_t form, NlibCurve_t* curve,
                    NlibContext* context) {
  constexpr int16_t kFormCopiousData3d = 6;
  if (form != kFormCopiousData3d || lastPoint < 1 || points == nullptr || curve == nullptr || context == nullptr) {
    return NLIB_INVALID;
  }
  double total = 0.0, scale = 0.0;
  for (int32_t i = 0; i <= lastPoint; ++i) {
    const NlibVec_t& p = points[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return NLIB_INVALID;
    scale = std::fmax(scale, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
    if (i > 0) total += std::hypot(p.x - points[i - 1].x, p.y - points[i - 1].y, p.z - points[i - 1].z);
  }
  // The threshold grows with the largest coordinate, because rounding noise does too, but never
  // falls below kNlibVanish itself. Only the total counts: a repeated point among distinct ones
  // adds zero length and merely repeats a knot.
  if (!(total > kNlibVanish * std::fmax(1.0, scale))) return NLIB_DEGENERATE;
  // Last pole index + degree 1 + 1.
  int32_t lastKnot = lastPoint + 2;
  NlibPolygon_t* polygon = S_getpol(lastPoint, context);
  NlibKnots_t* knots = S_getknt(lastKnot, context);
  if (polygon == nullptr || knots == nullptr) {
    ReleasePolygon(polygon);
    ReleaseKnots(knots);
    return NLIB_NO_MEMORY;
  }
  double run = 0.0;
  double* u = knots->values;
  u[0] = u[1] = 0.0;
  for (int32_t i = 0; i <= lastPoint; ++i) {
    const NlibVec_t& p = points[i];
    polygon->poles[i] = {p.x, p.y, p.z, 1.0};
    // Point i sits at knot u[i + 1]. The first and last points are skipped because the clamped
    // ends fix their knots at exactly 0 and 1, free of rounding from the division.
    if (i > 0 && i < lastPoint) {
      run += std::hypot(p.x - points[i - 1].x, p.y - points[i - 1].y, p.z - points[i - 1].z);
      u[i + 1] = std::fmin(run / total, 1.0);
    }
  }
  u[lastKnot - 1] = u[lastKnot] = 1.0;
  InstallCurve(curve, polygon, 1, knots);
  return NLIB_OK;
}

NlibStatus N_igs126(int32_t lastPole, int16_t degree, const double* knots, const double* weights,
                    const NlibVec_t* points, double v0, double v1, NlibCurve_t* curve, NlibContext* context) {
  if (knots == nullptr || weights == nullptr || points == nullptr || curve == nullptr || context == nullptr) {
    return NLIB_INVALID;
  }
  int32_t lastKnot = lastPole + degree + 1;
  // Since lastKnot was derived from the other two, this really tests the degree range and the
  // minimum pole count. It also makes the indices degree and lastPole + 1 below valid.
  if (!CountsFit(lastPole, degree, lastKnot)) return NLIB_INVALID;
  if (!NlibKnotsOk(knots, lastKnot, degree, lastPole)) return NLIB_INVALID;
  // For lastPole 3 and degree 3 the domain runs from knots[3] to knots[4]. The negated comparisons
  // also refuse a NaN v0 or v1. The range is only compared; the knots are stored unchanged.
  if (!(std::fabs(v0 - knots[degree]) <= kNlibParamTol) || !(std::fabs(v1 - knots[lastPole + 1]) <= kNlibParamTol)) {
    return NLIB_INVALID;
  }
  for (int32_t i = 0; i <= lastPole; ++i) {
    NlibPoint_t p{points[i].x, points[i].y, points[i].z, weights[i]};
    if (!NlibPoleOk(p)) return NLIB_INVALID;
  }
  NlibPolygon_t* polygon = S_getpol(lastPole, context);
  NlibKnots_t* copy = CopyKnots(knots, lastKnot, context);
  if (polygon == nullptr || copy == nullptr) {
    ReleasePolygon(polygon);
    ReleaseKnots(copy);
    return NLIB_NO_MEMORY;
  }
  for (int32_t i = 0; i <= lastPole; ++i) {
    double w = weights[i];
    // Changes Cartesian points to the weighted form the record stores: (2, 0, 0) with weight 0.5
    // becomes (1, 0, 0, 0.5).
    polygon->poles[i] = {w * points[i].x, w * points[i].y, w * points[i].z, w};
  }
  InstallCurve(curve, polygon, degree, copy);
  return NLIB_OK;
}

// Builds nothing; its outputs have the form N_igs126 expects. With 4 points and 8 knots the degree
// is 8 - 4 - 1 = 3, the last pole 3 and the last knot 7. The smallest accepted input is 2 points
// with 4 knots, a single line segment.
NlibStatus N_igspcn(int32_t pointCount, int32_t knotCount, const double* knots, const double* weights,
                    const NlibVec_t* points, int32_t* lastPole, int16_t* degree, int32_t* lastKnot) {
  if (knots == nullptr || weights == nullptr || points == nullptr || pointCount < 2 || knotCount < 4) {
    return NLIB_INVALID;
  }
  // Kept in 64 bits until the range test below has passed, so the later narrowing to int16_t
  // cannot change the value.
  int64_t d = int64_t(knotCount) - pointCount - 1;
  if (d < 1 || d > kNlibMaxDegree || pointCount < d + 1) return NLIB_INVALID;
  if (!AllFinite(knots, knotCount - 1) || !NlibKnotsOk(knots, knotCount - 1, int32_t(d), pointCount - 1)) {
    return NLIB_INVALID;
  }
  for (int32_t i = 0; i < pointCount; ++i) {
    NlibPoint_t p{points[i].x, points[i].y, points[i].z, weights[i]};
    if (!NlibPoleOk(p)) return NLIB_INVALID;
  }
  // Outputs are written only after every check has passed, so a refused input leaves the caller's
  // variables alone.
  if (lastPole != nullptr) *lastPole = pointCount - 1;
  if (degree != nullptr) *degree = int16_t(d);
  if (lastKnot != nullptr) *lastKnot = knotCount - 1;
  return NLIB_OK;
}

#include "surface/NurbsSurfaceQuery.h"

#include <algorithm>
#include <cmath>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "trace/trace.h"

namespace {

const char kSrc[] = "src/NurbsSurfaceQuery";

const NlibSurface_t* LibSurface(const NurbsSurface_t* record) {
  return record == nullptr ? nullptr : record->surface;
}

bool NetUsable(const NlibSurface_t* s) {
  return s->net != nullptr && s->net->rows != nullptr && s->net->lastU >= 0 && s->net->lastV >= 0;
}

ErrorKind KnotAt(const NurbsSurface_t* surface, bool inU, int32_t index, double* value) {
  if (value != nullptr) *value = 0.0;
  if (surface == nullptr || value == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (surface->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const NlibKnots_t* knots = inU ? surface->surface->knotsU : surface->surface->knotsV;
  if (knots == nullptr || knots->values == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (index < 0 || index > knots->last) return ErrorFail(ERR_BAD_ARG, kSrc);
  *value = knots->values[index];
  return ERR_OK;
}

int32_t KnotCount(const NurbsSurface_t* surface, bool inU) {
  if (surface == nullptr || surface->surface == nullptr) return 0;
  const NlibKnots_t* knots = inU ? surface->surface->knotsU : surface->surface->knotsV;
  return knots == nullptr ? 0 : knots->last + 1;
}

bool Finite(const Vec3_t* p) { return std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z); }

Vec3_t Mid(const Vec3_t& a, const Vec3_t& b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (a.z + b.z) / 2.0}; }

double Dist(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

ErrorKind AppendPosition(Ring_t* trace, const Vec3_t& p) {
  TraceVertex_t vertex{};
  TraceVertexSetPos(&vertex, p);
  ErrorKind rc = TraceAddVertex(trace, &vertex);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Refine(double t, const Vec3_t& start, const Vec3_t& end, const NlibSurface_t* surface, const Vec3_t& p0,
                 const Vec3_t& p1, Ring_t* trace) {
  if (Dist(start, end) <= t || Dist(p0, p1) <= kNurbsRefineParamGap) return AppendPosition(trace, end);
  const Vec3_t m = Mid(p0, p1);
  double s[3] = {0.0, 0.0, 0.0};
  N_surevn(surface, m.x, m.y, 1, 2, s);  // inside the two parameter points: not checked
  const Vec3_t onSurface{s[0], s[1], s[2]};
  if (Dist(onSurface, Mid(start, end)) < t) return AppendPosition(trace, end);
  ErrorKind rc = Refine(t, start, onSurface, surface, p0, m, trace);
  if (rc == ERR_OK) rc = Refine(t, onSurface, end, surface, m, p1, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind NlibSurfaceGetPole(const NurbsSurface_t* surface, int32_t row, int32_t col, Vec3_t* point,
                             double* weight) {
  if (point != nullptr) *point = {0.0, 0.0, 0.0};
  if (weight != nullptr) *weight = 0.0;
  if (surface == nullptr || point == nullptr || weight == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const NlibSurface_t* s = surface->surface;
  if (s == nullptr || !NetUsable(s)) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t countU = 0, countV = 0;
  NlibSurfacePoleCounts(surface, &countU, &countV);
  if (row < 0 || col < 0 || row >= countU || col >= countV) return ErrorFail(ERR_BAD_ARG, kSrc);
  const NlibPoint_t& pole = s->net->rows[row][col];
  *point = {pole.x, pole.y, pole.z};
  *weight = pole.w;
  return ERR_OK;
}

ErrorKind NlibSurfacePoleCounts(const NurbsSurface_t* surface, int32_t* countU, int32_t* countV) {
  if (countU != nullptr) *countU = 0;
  if (countV != nullptr) *countV = 0;
  const NlibSurface_t* s = LibSurface(surface);
  if (s == nullptr || s->net == nullptr) return ERR_OK;
  if (countU != nullptr) *countU = s->net->lastU + 1;
  if (countV != nullptr) *countV = s->net->lastV + 1;
  return ERR_OK;
}

ErrorKind NlibSurfaceDegrees(const NurbsSurface_t* surface, int32_t* degreeU, int32_t* degreeV) {
  if (degreeU != nullptr) *degreeU = 0;
  if (degreeV != nullptr) *degreeV = 0;
  const NlibSurface_t* s = LibSurface(surface);
  if (s == nullptr) return ERR_OK;
  if (degreeU != nullptr) *degreeU = s->degreeU;
  if (degreeV != nullptr) *degreeV = s->degreeV;
  return ERR_OK;
}

int32_t NlibSurfaceKnotCountU(const NurbsSurface_t* surface) { return KnotCount(surface, true); }

int32_t NlibSurfaceKnotCountV(const NurbsSurface_t* surface) { return KnotCount(surface, false); }

ErrorKind NlibSurfaceKnotU(const NurbsSurface_t* surface, int32_t index, double* value) {
  ErrorKind rc = KnotAt(surface, true, index, value);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibSurfaceKnotV(const NurbsSurface_t* surface, int32_t index, double* value) {
  ErrorKind rc = KnotAt(surface, false, index, value);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibSurfaceRange(const NurbsSurface_t* surface, double* umin, double* umax, double* vmin, double* vmax) {
  double* outs[4] = {umin, umax, vmin, vmax};
  for (double* o : outs) {
    if (o != nullptr) *o = 0.0;
  }
  if (surface == nullptr || umin == nullptr || umax == nullptr || vmin == nullptr || vmax == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (surface->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (U_surpar(surface->surface, umin, umax, vmin, vmax) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  return ERR_OK;
}

ErrorKind NlibSurfaceNormalAt(const NurbsSurface_t* surface, double u, double v, Vec3_t* normal) {
  if (normal != nullptr) *normal = {0.0, 0.0, 0.0};
  if (surface == nullptr || normal == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (surface->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double point[3], n[3];
  const NlibStatus st = N_surnor(surface->surface, u, v, 1, 2, point, n);
  if (st == NLIB_DEGENERATE) return ErrorFail(ERR_DEGENERATE, kSrc);
  if (st != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  // N_surnor has already refused a normal that vanishes against the partials,
  // so the length is positive; the check keeps an overflow out.
  const double len = std::hypot(n[0], n[1], n[2]);
  if (!(len > 0.0) || !std::isfinite(len)) return ErrorFail(ERR_DEGENERATE, kSrc);
  *normal = {n[0] / len, n[1] / len, n[2] / len};
  return ERR_OK;
}

ErrorKind NlibSurfacePlaneInfo(const NurbsSurface_t* surface, NlibContext* /*context*/, int32_t* isPlanar,
                               Vec3_t* point, Vec3_t* normal) {
  if (isPlanar != nullptr) *isPlanar = 0;
  if (point != nullptr) *point = {0.0, 0.0, 0.0};
  if (normal != nullptr) *normal = {0.0, 0.0, 0.0};
  if (surface == nullptr || isPlanar == nullptr || point == nullptr || normal == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const NlibSurface_t* s = surface->surface;
  if (s == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // U_issurf answers 0 for a surface it cannot read as well: that is a
  // failure, not a curved surface.
  if (E_surinp(s, "NlibSurfacePlaneInfo", 0, 0) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  if (U_issurf(s, nullptr, nullptr) == 0) return ERR_OK;
  double umin, umax, vmin, vmax;
  if (U_surpar(s, &umin, &umax, &vmin, &vmax) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  double p[3], n[3];
  if (N_surnor(s, umin, vmin, 1, 2, p, n) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  Vec3_t unit{n[0], n[1], n[2]};
  ErrorKind rc = VecNormalize(&unit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *point = {p[0], p[1], p[2]};
  *normal = unit;
  *isPlanar = 1;
  return ERR_OK;
}

int32_t NlibSurfaceIsRational(const NlibSurface_t* surface, NlibContext* /*context*/) {
  return surface == nullptr ? 0 : U_issurr(surface);
}

ErrorKind NlibSurfaceReverse(int32_t reverseU, NurbsSurface_t* surface) {
  if (surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (surface->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (N_surrev(surface->surface, reverseU != 0 ? 1 : 2, NlibDefaultContext()) != NLIB_OK) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  return ERR_OK;
}

int32_t NlibPointWithin(const Vec3_t* a, const Vec3_t* b, double distance) {
  if (a == nullptr || b == nullptr) return 0;
  return Dist(*a, *b) < distance ? 1 : 0;
}

ErrorKind NlibSurfaceInvertPoint(const Vec3_t* point, const NurbsSurface_t* surface, double uHint, double vHint,
                                 double maxDistance, Vec3_t* found, double* u, double* v) {
  if (found != nullptr) *found = {0.0, 0.0, 0.0};
  if (u != nullptr) *u = 0.0;
  if (v != nullptr) *v = 0.0;
  if (point == nullptr || surface == nullptr || surface->surface == nullptr || found == nullptr || u == nullptr ||
      v == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const NlibSurface_t* s = surface->surface;
  double umin = 0.0, umax = 0.0, vmin = 0.0, vmax = 0.0;
  const NlibStatus range = U_surpar(s, &umin, &umax, &vmin, &vmax);
  if (range != NLIB_OK) return ErrorKind(range);
  auto clamp = [](double h, double lo, double hi) { return std::min(hi, std::max(lo, h)); };
  const double starts[5][2] = {
      {clamp(uHint, umin + kNurbsInvertInset, umax - kNurbsInvertInset),
       clamp(vHint, vmin + kNurbsInvertInset, vmax - kNurbsInvertInset)},
      {umin, vmin},
      {umin, vmax},
      {umax, vmin},
      {umax, vmax}};
  NlibStatus st = NLIB_OK;
  for (const auto& start : starts) {
    double foot[3] = {found->x, found->y, found->z};
    st = N_gprsin(s, &point->x, start[0], start[1], kNurbsInvertMove, kNurbsInvertCosine, u, v, foot);
    *found = {foot[0], foot[1], foot[2]};
    if (st == NLIB_OK && NlibPointWithin(found, point, maxDistance) != 0) return ERR_OK;
  }
  return st == NLIB_OK ? ERR_FAILED : ErrorKind(st);
}

ErrorKind NlibSurfaceProjectPoint(const Vec3_t* point, const NurbsSurface_t* surface, Vec3_t* found, double* u,
                                  double* v) {
  if (found != nullptr) *found = {0.0, 0.0, 0.0};
  if (u != nullptr) *u = 0.0;
  if (v != nullptr) *v = 0.0;
  if (point == nullptr || surface == nullptr || surface->surface == nullptr || found == nullptr || u == nullptr ||
      v == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const NlibSurface_t* s = surface->surface;
  double umin = 0.0, umax = 0.0, vmin = 0.0, vmax = 0.0;
  const NlibStatus range = U_surpar(s, &umin, &umax, &vmin, &vmax);
  if (range != NLIB_OK) return ErrorKind(range);
  const double starts[4][2] = {{umin, vmin}, {umin, vmax}, {umax, vmin}, {umax, vmax}};
  NlibStatus st = NLIB_OK;
  for (const auto& start : starts) {
    double foot[3] = {found->x, found->y, found->z};
    st = N_gprsin(s, &point->x, start[0], start[1], kNurbsProjectMove, kNurbsProjectCosine, u, v, foot);
    *found = {foot[0], foot[1], foot[2]};
    if (st == NLIB_OK) break;
  }
  return ErrorKind(st);
}

ErrorKind NlibRefineChordOnSurface(double tolerance, const void* /*unused*/, const Vec3_t* start, const Vec3_t* end,
                                   const NlibSurface_t* surface, const Vec3_t* startParam, const Vec3_t* endParam,
                                   Ring_t* trace) {
  if (start == nullptr || end == nullptr || surface == nullptr || startParam == nullptr || endParam == nullptr ||
      trace == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // A tolerance that is not positive, or a point that is not finite, would
  // halve every interval down to the parameter gap: billions of vertices, or
  // no end at all.
  if (!(tolerance > 0.0) || !std::isfinite(tolerance) || !Finite(start) || !Finite(end) || !Finite(startParam) ||
      !Finite(endParam)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = Refine(tolerance, *start, *end, surface, *startParam, *endParam, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

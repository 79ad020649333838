/*
 * Evaluates curve and surface records and answers questions about them: parameter tolerances,
 * points, tangents, ranges, boxes, shape tests and closest points. Point evaluation tries the
 * parameter as given and, only if the library refuses it, snaps it to the domain with the
 * tolerance derived from knots and box, then tries once more. Records without a library curve are
 * composites, and the functions that support them walk the child ring and recurse. The closest
 * point on a surface is searched on the triangles of a sampled grid, so it is as fine as that
 * grid. Nothing is kept between calls.
 */
#include "surface/NurbsEval.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "mesh/Tri.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"

namespace {

const char kSrc[] = "src/NurbsEval";

// Serves both as the length from which parameter tolerances are scaled and as the size up to which
// Extent takes a box for a point.
constexpr double kModelTolerance = 1e-7;
constexpr double kParamFloor = 1e-12;
constexpr double kCoarseTolerance = 0.001;
// A surface's parameter tolerance is never below this.
constexpr double kSurfaceParamFloor = 1e-7;
// A knot span at or below this does not lower the tolerance.
constexpr double kSpanIgnored = 1e-12;
// Composite children whose ranges meet within this share the parameter.
constexpr double kRangeSlack = 1e-14;
// End poles closer than this make a straight curve a closed loop, not a line.
constexpr double kLineEndGap = 1e-6;
// The stopping tolerances of the closest point on a curve.
constexpr double kFootMove = 1e-6;
constexpr double kFootCosine = 0.001;
// A grid triangle whose normal is shorter than this has no parameters of its own.
constexpr double kTriangleNormalMin = 1e-14;

NurbsCurve_t* ChildAt(const RingNode_t* node) { return *static_cast<NurbsCurve_t**>(node->payload); }

// Calls f for the children in ring order and stops at the first result that is not ERR_OK, which
// it returns; a callback can thus end the walk on purpose, as in NlibCurveTangent. A ring without
// a first node gives ERR_OK.
template <typename F>
ErrorKind ForEachChild(const NurbsCurve_t* record, F f) {
  RingNode_t* first = RingFirstNode(record->children);
  for (RingNode_t* node = first; node != nullptr;) {
    ErrorKind rc = f(ChildAt(node));
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    node = RingNodeNext(node);
    if (node == first) break;
  }
  return ERR_OK;
}

// Lowers tol to a tenth of every span shorter than it.
double LowerBySpans(double tol, const double* u, int32_t last) {
  // Each span is compared with the value as lowered so far, so the result is never above a span
  // that counts. With tol 0.01, a span of 0.005 lowers it to 0.0005, and a following span of 0.002
  // leaves it there. Repeated knots have span 0 and are passed over, or the tolerance would drop
  // to 0.
  for (int32_t i = 0; i < last; ++i) {
    double s = std::fabs(u[i] - u[i + 1]);
    if (s < tol && s > kSpanIgnored) tol = s / 10.0;
  }
  return tol;
}

// The largest extent of a library box; 1 for a curve or surface that is a
// single point (the tight box of a point still has an extent of rounding
// size, not above the model tolerance, which would make the tolerance huge).
double Extent(const double* box) {
  // The library box is stored as pairs: x low and high, then y, then z.
  double e = std::max({box[1] - box[0], box[3] - box[2], box[5] - box[4]});
  return e > kModelTolerance ? e : 1.0;
}

// Pulls t onto an end when it is within tol of it or anywhere beyond it. On 0 to 1 with tol 0.001,
// 0.9995 and 1.7 both become 1 and 0.5 stays. In a domain narrower than tol the second test has
// the last word and t ends at t1.
double Snap(double t, double t0, double t1, double tol) {
  if (t < t0 + tol) t = t0;
  if (t > t1 - tol) t = t1;
  return t;
}

// The squared distance is enough for comparisons; callers take the root only where a length is
// handed out.
double Dist2(const Vec3_t& a, const Vec3_t& b) {
  double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

double GridValue(const Array_t* a, int32_t i) { return *static_cast<const double*>(ArrayAt(a, i)); }

Vec3_t SurfacePoint(const NlibSurface_t* s, double u, double v) {
  double p[3] = {0.0, 0.0, 0.0};
  N_surevn(s, u, v, 1, 2, p);  // sampling: the status is not checked
  return {p[0], p[1], p[2]};
}

}  // namespace

double NlibModelTolerance() { return kModelTolerance; }
double NlibParamToleranceFloor() { return kParamFloor; }
double NlibCoarseTolerance() { return kCoarseTolerance; }

ErrorKind NlibCurveParamTolerance(const NlibCurve_t* curve, double* out) {
  if (curve == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t n = 0;
  double* knots = nullptr;
  int16_t d = 0;
  if (U_curknt(curve, &n, &knots) != NLIB_OK || U_curdeg(curve, &d) != NLIB_OK) return ErrorFail(ERR_FAILED, kSrc);
  // The shortest knot vector accepted has four knots, last index 3, as a single straight span of
  // degree 1 needs.
  if (d < 1 || n < 3) return ErrorFail(ERR_FAILED, kSrc);
  double box[6];
  if (N_curbox(curve, box) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  // n is the last knot index, so n - d is the number of poles. A cubic with 8 knots gives 7 - 3 =
  // 4, and with an extent of 10 the tolerance starts at 4 * 1e-8 = 4e-8. A larger curve gets a
  // smaller parameter tolerance for the same model length.
  double tol = double(n - d) * (kModelTolerance / Extent(box));
  tol = LowerBySpans(tol, knots, n);
  // Written as a negated comparison so that a NaN also ends at the floor.
  if (!(tol > kParamFloor)) tol = kParamFloor;
  *out = tol;
  return ERR_OK;
}

ErrorKind NlibSurfaceParamTolerance(const NlibSurface_t* surface, double* out) {
  if (surface == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t nu = 0, nv = 0;
  double *ku = nullptr, *kv = nullptr;
  int16_t du = 0, dv = 0;
  if (U_surknt(surface, &nu, &ku, &nv, &kv) != NLIB_OK || U_surdeg(surface, &du, &dv) != NLIB_OK) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  double box[6];
  if (N_surbox(surface, box) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  // The mean of the pole counts in the two directions, rounded down: 7 - 3 = 4 in u and 3 - 1 = 2
  // in v give 3.
  int32_t half = (nu + nv - du - dv) / 2;
  double tol = double(half) * (kModelTolerance / Extent(box));
  // One tolerance serves both directions, so a short span in u also tightens v, and the other way
  // round.
  tol = LowerBySpans(tol, ku, nu);
  tol = LowerBySpans(tol, kv, nv);
  if (!(tol > kSurfaceParamFloor)) tol = kSurfaceParamFloor;
  *out = tol;
  return ERR_OK;
}

// The parameter is both input and output and is written only on success. A null curve is caught by
// NlibCurveParamTolerance, which reports ERR_EMPTY.
ErrorKind NlibCurveClampParam(const NlibCurve_t* curve, double* t) {
  if (t == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double tol;
  ErrorKind rc = NlibCurveParamTolerance(curve, &tol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double t0, t1;
  if (U_curpar(curve, &t0, &t1) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  *t = Snap(*t, t0, t1, tol);
  return ERR_OK;
}

ErrorKind NlibSurfaceClampParams(const NlibSurface_t* surface, double* u, double* v) {
  if (u == nullptr || v == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double tol;
  ErrorKind rc = NlibSurfaceParamTolerance(surface, &tol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double u0, u1, v0, v1;
  if (U_surpar(surface, &u0, &u1, &v0, &v1) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  *u = Snap(*u, u0, u1, tol);
  *v = Snap(*v, v0, v1, tol);
  return ERR_OK;
}

ErrorKind NlibCurveEvaluate(const NurbsCurve_t* record, double t, Vec3_t* out) {
  if (record == nullptr || record->curve == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double p[3];
  // A parameter the library accepts is used exactly as given, which also spares the box and knot
  // work of the clamp. One refused for lying outside the domain is evaluated at the nearer end
  // instead of failing. t is a local copy, so the caller's value does not change.
  if (N_curevn(record->curve, t, 1, p) != NLIB_OK) {
    ErrorKind rc = NlibCurveClampParam(record->curve, &t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (N_curevn(record->curve, t, 1, p) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  }
  *out = {p[0], p[1], p[2]};
  return ERR_OK;
}

ErrorKind NlibSurfaceEvaluate(const NurbsSurface_t* record, double u, double v, Vec3_t* out) {
  if (record == nullptr || record->surface == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double p[3];
  if (N_surevn(record->surface, u, v, 1, 2, p) != NLIB_OK) {
    // Both parameters are snapped, even if only one caused the refusal. As with curves, the second
    // refusal is final.
    ErrorKind rc = NlibSurfaceClampParams(record->surface, &u, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (N_surevn(record->surface, u, v, 1, 2, p) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  }
  *out = {p[0], p[1], p[2]};
  return ERR_OK;
}

// The parameter goes to the library as it is; there is no clamp and no second try as in
// NlibCurveEvaluate.
ErrorKind NlibCurveTangent(const NurbsCurve_t* record, double t, Vec3_t* point, Vec3_t* tangent) {
  if (record == nullptr || point == nullptr || tangent == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (record->curve != nullptr) {
    double p[3], d[3];
    if (N_curtan(record->curve, t, 1, p, d) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
    *point = {p[0], p[1], p[2]};
    *tangent = {d[0], d[1], d[2]};
    return ERR_OK;
  }
  if (record->children == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const NurbsCurve_t* hit = nullptr;
  // The result is ignored because a failure here means that a child was found; hit tells the
  // outcome.
  ForEachChild(record, [&](const NurbsCurve_t* child) {
    double a, b;
    NlibCurveRange(child, &a, &b);
    // The first match in ring order wins. With children over 0 to 1 and 1 to 2, t = 1 belongs to
    // the first, so at a corner the tangent is that of the earlier child.
    if (t >= a - kRangeSlack && t <= b + kRangeSlack) {
      hit = child;
      return ERR_FAILED;  // stops the walk
    }
    return ERR_OK;
  });
  if (hit == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  ErrorKind rc = NlibCurveTangent(hit, t, point, tangent);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind NlibCurveEndPoints(const NurbsCurve_t* record, Vec3_t* start, Vec3_t* end) {
  if (record == nullptr || start == nullptr || end == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (record->curve == nullptr) {
    if (record->children == nullptr || RingIsEmpty(record->children)) return ErrorFail(ERR_EMPTY, kSrc);
    Vec3_t a, b, c, d;
    // A composite starts where its first child starts and ends where its last child ends; b and c
    // are only fetched to be dropped. Whether the children in between join up is not checked.
    ErrorKind rc = NlibCurveEndPoints(ChildAt(RingFirstNode(record->children)), &a, &b);
    if (rc == ERR_OK) rc = NlibCurveEndPoints(ChildAt(RingLastNode(record->children)), &c, &d);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *start = a;
    *end = d;
    return ERR_OK;
  }
  int32_t n = 0;
  double* u = nullptr;
  NlibStatus st = U_curknt(record->curve, &n, &u);
  double p[3], q[3];
  // Each step runs only if the one before succeeded, so u is not read unless the knots were
  // obtained. n is the last index, which makes u[n] the final knot.
  if (st == NLIB_OK) st = N_curevn(record->curve, u[0], 1, p);
  if (st == NLIB_OK) st = N_curevn(record->curve, u[n], 2, q);
  if (st != NLIB_OK) return ErrorFail(ErrorKind(st), kSrc);
  *start = {p[0], p[1], p[2]};
  *end = {q[0], q[1], q[2]};
  return ERR_OK;
}

// Returns ERR_OK in every case and only traces problems. Since the outputs start as DBL_MAX and
// -DBL_MAX, a record without curve or children leaves t0 above t1, which is how a caller can tell
// that there is no range.
ErrorKind NlibCurveRange(const NurbsCurve_t* record, double* t0, double* t1) {
  if (t0 == nullptr || t1 == nullptr) {
    ErrorTrace(ERR_BAD_ARG, kSrc, __LINE__);
    return ERR_OK;
  }
  *t0 = DBL_MAX;
  *t1 = -DBL_MAX;
  if (record == nullptr) {
    ErrorTrace(ERR_BAD_ARG, kSrc, __LINE__);
    return ERR_OK;
  }
  if (record->curve != nullptr) {
    if (U_curpar(record->curve, t0, t1) != NLIB_OK) ErrorTrace(ERR_NURBS, kSrc, __LINE__);
    return ERR_OK;
  }
  if (record->children == nullptr) {
    ErrorTrace(ERR_EMPTY, kSrc, __LINE__);
    return ERR_OK;
  }
  ForEachChild(record, [&](const NurbsCurve_t* child) {
    if (child == nullptr || (child->curve == nullptr && child->children == nullptr)) {
      // An empty child ends the walk, and the range then covers only the children before it.
      ErrorTrace(ERR_EMPTY, kSrc, __LINE__);
      return ERR_EMPTY;
    }
    double a, b;
    // A child that yields no range comes back inverted and changes neither the minimum nor the
    // maximum.
    NlibCurveRange(child, &a, &b);
    *t0 = std::min(*t0, a);
    *t1 = std::max(*t1, b);
    return ERR_OK;
  });
  return ERR_OK;
}

ErrorKind NlibCurveBox(const CvFrame_t* frame, const NurbsCurve_t* record, Box_t* out) {
  if (record == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box;
  if (record->curve != nullptr) {
    double b[6];
    NlibStatus st = N_curbox(record->curve, b);
    if (st != NLIB_OK) return ErrorFail(ErrorKind(st), kSrc);
    // Reorders the library's low and high pairs into a minimum and a maximum corner.
    box = {{b[0], b[2], b[4]}, {b[1], b[3], b[5]}};
  } else if (record->children != nullptr) {
    BoxInitEmpty(&box);
    ErrorKind rc = ForEachChild(record, [&](const NurbsCurve_t* child) {
      Box_t cb;
      // Children are boxed without the frame, so the union is formed in model coordinates.
      ErrorKind r = NlibCurveBox(nullptr, child, &cb);
      if (r == ERR_OK) BoxUnion(&box, &cb, &box);
      return r;
    });
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  if (frame != nullptr) {
    Vec3_t x, y, z;
    Mat3GetRows(&frame->axes, &x, &y, &z);
    for (double* c : {box.min, box.max}) {
      double d[3] = {c[0] - frame->origin.x, c[1] - frame->origin.y, c[2] - frame->origin.z};
      double r[3] = {d[0] * x.x + d[1] * x.y + d[2] * x.z, d[0] * y.x + d[1] * y.y + d[2] * y.z,
                     d[0] * z.x + d[1] * z.y + d[2] * z.z};
      c[0] = r[0];
      c[1] = r[1];
      c[2] = r[2];
    }
  }
  *out = box;
  return ERR_OK;
}

// Moves trace vertices, whose x and y are surface parameters u and v, into the surface's domain
// and, when a curve is given, into that curve's box as well. The vertices are changed in place.
ErrorKind NlibTraceClampToDomain(const NlibSurface_t* surface, const NlibCurve_t* curve, Trace_t* trace) {
  if (surface == nullptr || trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double umin, umax, vmin, vmax;
  if (U_surpar(surface, &umin, &umax, &vmin, &vmax) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  // Without a curve these unlimited ranges drop out below and only the surface's domain counts.
  double xr[2] = {-DBL_MAX, DBL_MAX}, yr[2] = {-DBL_MAX, DBL_MAX};
  if (curve != nullptr) {
    double box[6], zr[2];
    if (N_curbox(curve, box) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
    G_boxbre(box, xr, yr, zr);
  }
  // The overlap of the two ranges: a curve box of 0.2 to 1.3 in a domain of 0 to 1 allows 0.2 to
  // 1.
  double ur[2] = {std::max(xr[0], umin), std::min(xr[1], umax)};
  double vr[2] = {std::max(yr[0], vmin), std::min(yr[1], vmax)};
  // Without an overlap the whole domain is used instead. This also keeps the bounds in order,
  // which std::clamp requires.
  if (!(ur[0] <= ur[1])) ur[0] = umin, ur[1] = umax;
  if (!(vr[0] <= vr[1])) vr[0] = vmin, vr[1] = vmax;
  RingNode_t* first = RingFirstNode(trace);
  for (RingNode_t* node = first; node != nullptr;) {
    TraceVertex_t* v = TraceNodeVertex(node);
    v->x = std::clamp(v->x, ur[0], ur[1]);
    v->y = std::clamp(v->y, vr[0], vr[1]);
    node = RingNodeNext(node);
    if (node == first) break;
  }
  return ERR_OK;
}

// The answer is yes only when the result equals 1; a null record returns ERR_BAD_ARG through the
// same integer.
int32_t NlibCurveIsLine(const NurbsCurve_t* record, double tolerance) {
  if (record == nullptr) return ERR_BAD_ARG;
  if (record->curve == nullptr || U_iscurl(record->curve, tolerance) != 1) return 0;
  int32_t last = 0;
  NlibPoint_t* poles = nullptr;
  if (U_curpol(record->curve, &last, &poles) != NLIB_OK) return 0;
  const NlibPoint_t& a = poles[0];
  const NlibPoint_t& b = poles[last];
  // Poles are stored multiplied by their weight, so each is divided before measuring: a stored x
  // of 6 with weight 2 lies at 3.
  double d = std::hypot(a.x / a.w - b.x / b.w, a.y / a.w - b.y / b.w, a.z / a.w - b.z / b.w);
  return d > kLineEndGap ? 1 : 0;
}

int32_t NlibCurveIsCircular(double tolerance, const NurbsCurve_t* record) {
  if (record == nullptr || record->curve == nullptr) return 0;
  int16_t type = 0;
  // Only the type is wanted, so the other outputs are passed as null. A library failure counts as
  // not circular.
  if (N_curtyp(record->curve, tolerance, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &type) != NLIB_OK) {
    return 0;
  }
  return type == NLIB_CURVE_CIRCULAR ? 1 : 0;
}

ErrorKind NlibCurvePlane(const NurbsCurve_t* record, double /*tolerance*/, Vec3_t* point, Vec3_t* normal,
                         int32_t* flag) {
  if (record == nullptr || point == nullptr || normal == nullptr || flag == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (record->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  NlibContext* ctx = record->context != nullptr ? record->context : NlibDefaultContext();
  double p[3], n[3];
  int16_t f = 0;
  NlibStatus st = U_iscurf(record->curve, ctx, p, n, &f);
  // When the library fails the outputs are zeroed, whereas after a bad argument or an empty record
  // they are left untouched.
  if (st != NLIB_OK) {
    *point = {0, 0, 0};
    *normal = {0, 0, 0};
    *flag = 0;
    return ErrorFail(ErrorKind(st), kSrc);
  }
  *point = {p[0], p[1], p[2]};
  *normal = {n[0], n[1], n[2]};
  *flag = f != 0 ? 1 : 0;
  return ERR_OK;
}

ErrorKind NlibCurveClosestPoint(const Vec3_t* point, const NurbsCurve_t* record, Vec3_t* closest, double* t) {
  if (record == nullptr || record->curve == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (point == nullptr || closest == nullptr || t == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double t0, t1;
  NlibCurveRange(record, &t0, &t1);
  double tm = (t0 + t1) / 2.0;
  Vec3_t p0, pm, p1;
  double start = t0;
  // If any of the three samples cannot be evaluated, the search simply starts at t0.
  if (NlibCurveEvaluate(record, t0, &p0) == ERR_OK && NlibCurveEvaluate(record, tm, &pm) == ERR_OK &&
      NlibCurveEvaluate(record, t1, &p1) == ERR_OK) {
    double d0 = Dist2(p0, *point), dm = Dist2(pm, *point), d1 = Dist2(p1, *point);
    // The middle is chosen only when strictly nearer than both ends, otherwise the nearer end,
    // with t0 winning a tie. Squared distances 9, 4, 16 start at the middle; 9, 12, 1 start at t1.
    if (d0 > dm && dm < d1) {
      start = tm;
    } else if (d0 > d1) {
      start = t1;
    }
  }
  double q[3] = {point->x, point->y, point->z}, foot[3], param = start;
  NlibStatus st = N_gprpin(record->curve, q, start, kFootMove, kFootCosine, &param, foot);
  if (st != NLIB_OK) return ErrorFail(ErrorKind(st), kSrc);
  *closest = {foot[0], foot[1], foot[2]};
  *t = param;
  return ERR_OK;
}

// Tries every grid point and reports the indices of the nearest and its distance. An empty grid is
// no error: it gives ERR_OK with both indices -1 and the distance DBL_MAX.
ErrorKind NlibSurfaceNearestSample(const Vec3_t* point, const NurbsSurface_t* record, NlibSurfaceGrid_t* grid,
                                   int32_t* i, int32_t* j, double* distance) {
  if (grid == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (point == nullptr || record == nullptr || record->surface == nullptr || i == nullptr || j == nullptr ||
      distance == nullptr || grid->u == nullptr || grid->v == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  int32_t nu = ArrayCount(grid->u), nv = ArrayCount(grid->v);
  // The grid is also an output here: its count is refreshed from the two parameter arrays.
  grid->count = nu * nv;
  *i = -1;
  *j = -1;
  double best = DBL_MAX;
  for (int32_t b = 0; b < nv; ++b) {
    for (int32_t a = 0; a < nu; ++a) {
      Vec3_t p = SurfacePoint(record->surface, GridValue(grid->u, a), GridValue(grid->v, b));
      double d = Dist2(p, *point);
      // The strict comparison keeps the first of several equally near samples, with u running
      // fastest.
      if (d < best) best = d, *i = a, *j = b;
    }
  }
  *distance = *i >= 0 ? std::sqrt(best) : DBL_MAX;
  return ERR_OK;
}

ErrorKind NlibSurfaceGridTriangle(int32_t kind, int32_t i, int32_t j, const NurbsSurface_t* record,
                                  const NlibSurfaceGrid_t* grid, Vec3_t points[3], Vec3_t params[3]) {
  if (record == nullptr || record->surface == nullptr || grid == nullptr || grid->u == nullptr ||
      grid->v == nullptr || points == nullptr || params == nullptr || (kind != 1 && kind != 2)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  int32_t nu = ArrayCount(grid->u), nv = ArrayCount(grid->v);
  // A direction with 4 samples has 3 cells, so the valid indices are 0 to 2.
  if (i < 0 || j < 0 || i + 1 >= nu || j + 1 >= nv) return ErrorFail(ERR_NO_SAMPLE, kSrc);
  // The two kinds split a cell along the diagonal from (i, j) to (i + 1, j + 1), and both list
  // their corners counterclockwise in the parameter plane.
  const int32_t corners[2][3][2] = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
  for (int32_t k = 0; k < 3; ++k) {
    double u = GridValue(grid->u, i + corners[kind - 1][k][0]);
    double v = GridValue(grid->v, j + corners[kind - 1][k][1]);
    points[k] = SurfacePoint(record->surface, u, v);
    // u and v travel in x and y with z at 0, the layout NlibTriangleParams reads.
    params[k] = {u, v, 0.0};
  }
  return ERR_OK;
}

ErrorKind NlibSurfaceClosestPoint(const Vec3_t* point, const NurbsSurface_t* record, const NlibSurfaceGrid_t* grid,
                                  double* distance, Vec3_t* closest, Vec3_t* params) {
  if (point == nullptr || record == nullptr || record->surface == nullptr || grid == nullptr ||
      grid->u == nullptr || grid->v == nullptr || distance == nullptr || closest == nullptr || params == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  int32_t nu = ArrayCount(grid->u), nv = ArrayCount(grid->v);
  double best = DBL_MAX;
  Vec3_t bestPoints[3], bestParams[3], bestFoot{0, 0, 0};
  bool found = false;
  bool first = true;
  for (int32_t j = 0; j + 1 < nv; ++j) {
    for (int32_t i = 0; i + 1 < nu; ++i) {
      for (int32_t kind = 1; kind <= 2; ++kind) {
        Vec3_t pts[3], prm[3];
        if (NlibSurfaceGridTriangle(kind, i, j, record, grid, pts, prm) != ERR_OK) continue;
        // A triangle whose box lies more than twice the best distance away on some axis cannot
        // improve it. With best 0.5 and a box from 2 to 3 in x, a point at 0.9 is below 2 - 1 and
        // the triangle is skipped. While best is still DBL_MAX the margin is infinite and nothing
        // is skipped.
        if (!first) {
          bool skip = false;
          const double q[3] = {point->x, point->y, point->z};
          for (int32_t a = 0; a < 3 && !skip; ++a) {
            double lo = std::min({(&pts[0].x)[a], (&pts[1].x)[a], (&pts[2].x)[a]});
            double hi = std::max({(&pts[0].x)[a], (&pts[1].x)[a], (&pts[2].x)[a]});
            if (q[a] < lo - 2.0 * best || q[a] > hi + 2.0 * best) skip = true;
          }
          if (skip) continue;
        }
        first = false;
        Vec3_t normal{0, 0, 0};
        TriNormal(&pts[0], &pts[1], &pts[2], &normal);
        double d;
        Vec3_t foot;
        // A triangle that TriClosestPoint refuses is left out of the search instead of ending it.
        if (TriClosestPoint(pts, &normal, point, &d, &foot) != ERR_OK) continue;
        if (d < best) {
          best = d;
          bestFoot = foot;
          // The corners are copied because the parameters are worked out once, after the search,
          // for the winning triangle only.
          for (int32_t k = 0; k < 3; ++k) bestPoints[k] = pts[k], bestParams[k] = prm[k];
          found = true;
        }
      }
    }
  }
  // A grid with fewer than two samples in either direction has no triangles and ends here.
  if (!found) return ErrorFail(ERR_EMPTY, kSrc);
  Vec3_t uv;
  ErrorKind rc = NlibTriangleParams(&bestFoot, bestPoints, bestParams, &uv);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *distance = best;
  *closest = bestFoot;
  *params = uv;
  return ERR_OK;
}

// Expresses the point by the triangle's edges and carries the same combination over to the corner
// parameters. A point outside the triangle is extrapolated, not clamped.
ErrorKind NlibTriangleParams(const Vec3_t* point, const Vec3_t points[3], const Vec3_t params[3], Vec3_t* out) {
  if (point == nullptr || points == nullptr || params == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const Vec3_t& v0 = points[0];
  Vec3_t e1{points[1].x - v0.x, points[1].y - v0.y, points[1].z - v0.z};
  Vec3_t e2{points[2].x - v0.x, points[2].y - v0.y, points[2].z - v0.z};
  Vec3_t n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
  double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // A triangle without a usable normal answers with its first corner's parameters and ERR_OK; the
  // negated test sends NaN the same way.
  if (!(len >= kTriangleNormalMin)) {
    *out = {params[0].x, params[0].y, 0.0};
    return ERR_OK;
  }
  Mat3_t frame;
  // In axes with z along the normal the triangle is flat, so two coordinates per point suffice and
  // any height of the point above the plane is dropped.
  ErrorKind rc = Mat3FromZAxis(&n, &frame);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t x, y, z;
  Mat3GetRows(&frame, &x, &y, &z);
  auto local = [&](const Vec3_t& p, double* a, double* b) {
    Vec3_t d{p.x - v0.x, p.y - v0.y, p.z - v0.z};
    *a = d.x * x.x + d.y * x.y + d.z * x.z;
    *b = d.x * y.x + d.y * y.y + d.z * y.z;
  };
  double px, py, ax, ay, bx, by;
  local(*point, &px, &py);
  local(points[1], &ax, &ay);
  local(points[2], &bx, &by);
  // p = s V1 + t (V2 - V1) in the plane (V0 at the origin).
  double cx = bx - ax, cy = by - ay;
  // This is twice the signed area of the triangle.
  double det = ax * cy - ay * cx;
  if (det == 0.0) return ErrorFail(ERR_NO_INTERSECTION, kSrc);
  // Example: V1 = (2, 0), V2 = (2, 4) and p = (1, 1) give c = (0, 4), det = 8, s = 4 / 8 = 0.5 and
  // t = 2 / 8 = 0.25; indeed 0.5 * (2, 0) + 0.25 * (0, 4) = (1, 1).
  double s = (px * cy - py * cx) / det;
  double t = (ax * py - ay * px) / det;
  // The steps follow the same path, first corner to second and then second to third, so s and t
  // apply to the parameters unchanged.
  out->x = params[0].x + s * (params[1].x - params[0].x) + t * (params[2].x - params[1].x);
  out->y = params[0].y + s * (params[1].y - params[0].y) + t * (params[2].y - params[1].y);
  out->z = 0.0;
  return ERR_OK;
}

// Returns -1 when the point is beyond the triangle's box by more than twice the tolerance on some
// axis, else 0. A 0 therefore does not mean that the point is near the triangle itself. The
// pointers are not checked and must be valid.
int32_t NlibPointOutsideTriangleBox(double tolerance, const Vec3_t* point, const Vec3_t points[3]) {
  const double q[3] = {point->x, point->y, point->z};
  for (int32_t a = 0; a < 3; ++a) {
    double lo = std::min({(&points[0].x)[a], (&points[1].x)[a], (&points[2].x)[a]});
    double hi = std::max({(&points[0].x)[a], (&points[1].x)[a], (&points[2].x)[a]});
    if (q[a] < lo - 2.0 * tolerance || q[a] > hi + 2.0 * tolerance) return -1;
  }
  return 0;
}

ErrorKind NlibCurveGprcle(const NurbsCurve_t* record, double tolerance, double t0, double t1, double* length) {
  if (record == nullptr || record->curve == nullptr || length == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // t0 and t1 are passed on without clamping, and a library status is returned to the caller.
  const NlibStatus st = N_gprcle(record->curve, tolerance, t0, t1, kNlibLengthGauss, length);
  if (st != NLIB_OK) return ErrorFail(ErrorKind(st), kSrc);
  return ERR_OK;
}

// The point is input and output: its value goes into the library call and is replaced by the
// result.
ErrorKind NlibCurveGprpal(const NurbsCurve_t* record, double t0, double length, double* t, double tolerance,
                          Vec3_t* point) {
  if (record == nullptr || record->curve == nullptr || t == nullptr || point == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double at[3] = {point->x, point->y, point->z};
  const NlibStatus st = N_gprpal(record->curve, t0, length, length, kNlibLengthGauss, t, tolerance, at);
  // NLIB_OUTSIDE also updates the point, although the status is still returned as a failure, so a
  // caller that recognises it can use the point.
  if (st == NLIB_OK || st == NLIB_OUTSIDE) *point = {at[0], at[1], at[2]};
  if (st != NLIB_OK) return ErrorFail(ErrorKind(st), kSrc);
  return ERR_OK;
}

/*
 * Turns NURBS curves into traces: a circular curve can become a three-vertex arc or a full circle,
 * other curves polylines held to a chord tolerance. Stroking works on a list of parameters. It
 * starts with the curve's breaks, recursive halving appends midpoints until the pieces pass a
 * flatness test, and the list is then sorted and evaluated into vertices. With a surface given,
 * flatness is judged on the surface image, but the vertices stay points of the parameter curve.
 * Composite records are converted child by child and joined, and must end as one trace. The caller
 * owns the resulting trace.
 */
#include "surface/NurbsStroke.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/tol.h"
#include "trace/traceGraphJoin.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsEval.h"
#include "trace/traceChain.h"
#include "trace/tracePolyline.h"

namespace {

const char kSrc[] = "src/NurbsStroke";

// The flatness of a piece is judged at the fractions k times 0.212346 of its
// parameter interval (k = 1 .. 4) and at its eighths, each against the chord
// segment: four samples alone let a chord pass the tolerance by several per
// cent between them, and a piece whose ends turn back lies farther from its
// chord segment than from the chord's line.
constexpr double kFlatSampleStep = 0.212346;
// Also sets the sample count of the surface test, which takes a fourth of it as the index of the
// quarter point, so it must stay divisible by 4.
constexpr int32_t kFlatEighths = 8;
// Every sample that is a local maximum of the distance from the chord is
// refined to the peak between its neighbours, so that the largest distance,
// not only the largest sample, is held to the tolerance: the peak is found
// to within this fraction of the piece's parameter interval, in at most
// kPeakSteps curve evaluations.
constexpr double kPeakWidth = 1e-4;
constexpr int32_t kPeakSteps = 40;
// The golden section, 2 - (1 + sqrt 5) / 2.
constexpr double kGolden = 0.3819660112501051;
// A frame axis shorter than this is no axis.
constexpr double kAxisMin = 1e-14;
// An arc sweep within this of 360 degrees, or a chord not above kArcChordMin,
// is a full circle.
constexpr double kFullSweepDegrees = 1e-6;
constexpr double kArcChordMin = 1e-6;
// End points this close make a range a full turn; within kRangeClosedGap when
// the recognised sweep is within kRangeFullSweep of 360.
constexpr double kRangeEndsMeet = 1e-14;
constexpr double kRangeClosedGap = 1e-6;
constexpr double kRangeFullSweep = 1e-9;
constexpr double kDegreesToRadians = 3.141592653589793 / 180.0;

Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Len(const Vec3_t& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// Distance of q from the segment a b (from a when both coincide).
double SegmentDistance(const Vec3_t& q, const Vec3_t& a, const Vec3_t& b) {
  Vec3_t d = Sub(b, a), w = Sub(q, a);
  double dd = d.x * d.x + d.y * d.y + d.z * d.z;
  // The clamp makes this a distance from the segment, not from its line. For a = (0,0,0), b =
  // (10,0,0) and q = (13,4,0) the quotient 130 / 100 becomes 1 and the distance is 5, where the
  // line would give 4. The test on dd avoids dividing by zero when a and b coincide.
  double t = dd > 0.0 ? std::clamp((w.x * d.x + w.y * d.y + w.z * d.z) / dd, 0.0, 1.0) : 0.0;
  return Len({w.x - t * d.x, w.y - t * d.y, w.z - t * d.z});
}
Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Callers here pass side 1 at the start of a piece and inside it, and side 2 at its end. A library
// status is handed on unchanged as an ErrorKind, so callers can meet library codes as well as ERR_
// values.
ErrorKind CurvePoint(const NlibCurve_t* curve, double t, int16_t side, Vec3_t* out) {
  double r[3];
  NlibStatus st = N_curevn(curve, t, side, r);
  if (st != NLIB_OK) return ErrorKind(st);
  A_extpoc(r, &out->x, &out->y, &out->z);
  return ERR_OK;
}

// Resolves a tolerance of 0 to the table's chord tolerance; refuses negative
// and non-finite ones.
ErrorKind ResolveTolerance(double* tolerance) {
  // Written as a negated comparison so that a NaN, which fails any comparison, is refused too.
  if (!(*tolerance >= 0.0) || !std::isfinite(*tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*tolerance == 0.0) {
    ErrorKind rc = TolGet(TOL_SLOT_CHORD, tolerance);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // A table value of 0 is refused as well: with no tolerance a curved piece would hardly ever
    // pass as flat and would be halved until the list limit is reached.
    if (!(*tolerance > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  return ERR_OK;
}

void FreeTrace(Trace_t** trace) {
  if (*trace != nullptr) RingDestroy(trace);
}

// The surface point at (u, v), snapped onto the domain and tried again once.
ErrorKind SurfacePoint(const NlibSurface_t* surface, double u, double v, Vec3_t* out) {
  double r[3];
  // u and v are copies, so the snapped values stay in here and the caller's pair is unchanged.
  if (N_surevn(surface, u, v, 1, 2, r) != NLIB_OK) {
    ErrorKind rc = NlibSurfaceClampParams(surface, &u, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (N_surevn(surface, u, v, 1, 2, r) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  }
  *out = {r[0], r[1], r[2]};
  return ERR_OK;
}

// The frame of an arc: X the first direction, Z the axis; (1, 0, 0) and
// (0, 0, 1) when those make none.
ErrorKind ArcFrame(const Vec3_t& first, const Vec3_t& axis, Vec3_t* x, Vec3_t* y, Vec3_t* z) {
  Mat3_t m;
  if (Mat3FromXZAxes(&first, &axis, &m) != ERR_OK) {
    Vec3_t fx{1, 0, 0}, fz{0, 0, 1};
    ErrorKind rc = Mat3FromXZAxes(&fx, &fz, &m);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  Mat3GetRows(&m, x, y, z);
  return ERR_OK;
}

// Start, arc point, end.
ErrorKind ThreePointArc(const Vec3_t& s, const Vec3_t& mid, const Vec3_t& e, Trace_t** out) {
  Trace_t* trace = nullptr;
  ErrorKind rc = TraceCreate(&trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceVertex_t v{};
  const Vec3_t* pts[3] = {&s, &mid, &e};
  for (int32_t k = 0; k < 3 && rc == ERR_OK; ++k) {
    v = TraceVertex_t{};
    v.x = pts[k]->x;
    v.y = pts[k]->y;
    v.z = pts[k]->z;
    // Only the middle vertex carries the flag; it marks the point the arc passes through between
    // its two ends.
    v.flags = k == 1 ? TRACE_VF_ARC : 0;
    rc = TraceAddVertex(trace, &v);
  }
  if (rc != ERR_OK) {
    FreeTrace(&trace);
    return ErrorFail(rc, kSrc);
  }
  *out = trace;
  return ERR_OK;
}

// Steps 2 to 7 of a stroke: breaks (given), the middle of two, bisection,
// sort, points.
ErrorKind StrokeBreaks(const NlibCurve_t* curve, const NlibSurface_t* surface, double tolerance,
                       double paramTolerance, bool addMiddle, NlibParamList_t* breaks, Trace_t** out) {
  if (breaks->count < 2) return ErrorFail(ERR_FAILED, kSrc);
  ErrorKind rc = ERR_OK;
  // A piece whose chord is shorter than the tolerance passes CurveSegmentIsFlat unsampled, so a
  // closed curve with breaks only at its ends would shrink to a single point. The middle splits it
  // into two pieces with real chords: breaks 0 and 1 become 0, 0.5, 1.
  if (breaks->count == 2 && addMiddle) {
    double b0 = breaks->values[0], b1 = breaks->values[1], m = (b0 + b1) / 2.0;
    if (m != b0 && m != b1) {
      rc = ParamListAdd(m, breaks);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // The middle was appended behind both ends; the swap restores ascending order, which the
      // loop over neighbouring breaks relies on.
      std::swap(breaks->values[1], breaks->values[2]);
    }
  }
  NlibParamList_t stroke{};
  // The breaks go in first because CurveStrokeInterval adds midpoints only and leaves the ends of
  // its interval to the caller.
  for (int32_t i = 0; i < breaks->count && rc == ERR_OK; ++i) rc = ParamListAdd(breaks->values[i], &stroke);
  if (rc == ERR_OK && breaks->values[0] != breaks->values[breaks->count - 1]) {
    for (int32_t i = 0; i + 1 < breaks->count && rc == ERR_OK; ++i) {
      rc = CurveStrokeInterval(curve, surface, tolerance, paramTolerance, breaks->values[i], breaks->values[i + 1],
                               &stroke);
    }
  }
  Trace_t* trace = nullptr;
  if (rc == ERR_OK) {
    // Midpoints arrive in the order of the recursion, for example 0.5, 0.25, 0.75 behind the
    // breaks 0 and 1. Without the sort the vertices would jump back and forth along the curve.
    ParamListSortUnique(&stroke);
    rc = TraceCreate(&trace);
  }
  // The vertices come from the curve even when a surface was given, so a surface stroke yields a
  // trace in the (u, v) plane.
  if (rc == ERR_OK) rc = CurveParamsToTrace(curve, stroke.values, stroke.count, trace);
  ParamListFree(&stroke);
  if (rc != ERR_OK) {
    FreeTrace(&trace);
    return ErrorFail(rc, kSrc);
  }
  *out = trace;
  return ERR_OK;
}

// The break list of a range: t0, the breaks strictly inside, t1.
ErrorKind RangeBreaks(const NlibCurve_t* curve, const double* range, NlibParamList_t* list) {
  double* values = nullptr;
  int32_t count = 0;
  ErrorKind rc = CurveBreakParams(curve, &values, &count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (range == nullptr) {
    for (int32_t i = 0; i < count && rc == ERR_OK; ++i) rc = ParamListAdd(values[i], list);
  } else {
    rc = ParamListAdd(range[0], list);
    for (int32_t i = 0; i < count && rc == ERR_OK; ++i) {
      // Strict comparisons keep a break that equals an end of the range from entering twice. With
      // breaks 0, 0.5, 1 and the range 0.2 to 1 the list becomes 0.2, 0.5, 1.
      if (values[i] > range[0] && values[i] < range[1]) rc = ParamListAdd(values[i], list);
    }
    if (rc == ERR_OK) rc = ParamListAdd(range[1], list);
  }
  free(values);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

// The list is reset to empty after the release, so it can be freed again or filled anew.
void ParamListFree(NlibParamList_t* list) {
  if (list == nullptr) return;
  free(list->values);
  *list = NlibParamList_t{};
}

// The count limit also bounds the bisection: a tolerance too fine for the curve ends in
// ERR_TOL_TOO_SMALL instead of ever more points. Capacity starts at 16 and doubles up to that
// limit. A list must start zeroed, since its pointer goes to realloc.
ErrorKind ParamListAdd(double value, NlibParamList_t* list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (list->count >= kStrokeMaxPoints) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  if (list->count == list->capacity) {
    int32_t capacity = list->capacity < 16 ? 16 : std::min(kStrokeMaxPoints, list->capacity * 2);
    // The result is held apart from the list, so that when realloc fails the old block still
    // belongs to the list and ParamListFree can release it.
    auto* grown = static_cast<double*>(realloc(list->values, sizeof(double) * size_t(capacity)));
    if (grown == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    list->values = grown;
    list->capacity = capacity;
  }
  list->values[list->count++] = value;
  return ERR_OK;
}

// Removes exact repeats only. Parameters that differ but give nearly the same point are thinned
// out later, in CurveParamsToTrace.
void ParamListSortUnique(NlibParamList_t* list) {
  if (list == nullptr || list->count == 0) return;
  qsort(list->values, size_t(list->count), sizeof(double), CompareDoubleAscending);
  double* end = std::unique(list->values, list->values + list->count);
  list->count = int32_t(end - list->values);
}

// Comparison for qsort. The values must not include NaN, which would compare as greater from
// either side and leave no consistent order.
int CompareDoubleAscending(const void* a, const void* b) {
  double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
  if (x < y) return -1;
  if (x == y) return 0;
  return 1;
}

ErrorKind CurveCircleData(const NlibCurve_t* curve, double tolerance, NlibCircleData_t* out) {
  if (curve == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double c[3], a[3], f[3], s[3];
  *out = NlibCircleData_t{};
  NlibStatus st = N_curtyp(curve, tolerance, c, a, f, s, &out->radius, &out->sweep, &out->type);
  if (st != NLIB_OK) return ErrorFail(ErrorKind(st), kSrc);
  // The vectors are copied only for a circular curve; for other types centre, axis and directions
  // stay zero, so callers must check the type before using them.
  if (out->type == NLIB_CURVE_CIRCULAR) {
    out->centre = {c[0], c[1], c[2]};
    out->axis = {a[0], a[1], a[2]};
    out->first = {f[0], f[1], f[2]};
    out->second = {s[0], s[1], s[2]};
  }
  return ERR_OK;
}

// A NULL curve or a library failure counts as no arc, so a caller that needs to tell a failure
// from another curve type has to use CurveCircleData.
int32_t CurveIsArc(const NlibCurve_t* curve, double tolerance) {
  if (curve == nullptr) return 0;
  int16_t type = 0;
  if (N_curtyp(curve, tolerance, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &type) != NLIB_OK) return 0;
  return type == NLIB_CURVE_CIRCULAR ? 1 : 0;
}

namespace {

// The distance from the chord p0 p1 of the curve point at the fraction f of
// [a, b].
ErrorKind ChordDistance(const NlibCurve_t* curve, double a, double b, const Vec3_t& p0, const Vec3_t& p1, double f,
                        double* out) {
  Vec3_t q;
  ErrorKind rc = CurvePoint(curve, a + f * (b - a), 1, &q);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = SegmentDistance(q, p0, p1);
  return ERR_OK;
}

// The value at u of the parabola through (x, fx), (w, fw) and (v, fv).
double ParabolaAt(double x, double fx, double w, double fw, double v, double fv, double u) {
  // The three abscissas must differ, or a denominator is zero. PeakChordDistance calls this only
  // after accepting a parabolic step, which needs a non-zero q, and q is zero as soon as two of
  // its points coincide.
  return fx * (u - w) * (u - v) / ((x - w) * (x - v)) + fw * (u - x) * (u - v) / ((w - x) * (w - v)) +
         fv * (u - x) * (u - w) / ((v - x) * (v - w));
}

// The largest distance from the chord between the fractions lo and hi of
// [a, b], given the fraction x between them whose distance dx is at least
// theirs (dlo, dhi): Brent's search for a maximum, parabolic steps through
// the three best points and golden section where a parabola does not help.
// The first step is the vertex of the parabola through the three samples.
// Ends as soon as a distance above the tolerance is met, and after a
// parabolic step whose value the parabola foretold to within an eighth of
// what is left below the tolerance: the peak is then known well enough to
// lie within it. *peak is the largest distance found.
ErrorKind PeakChordDistance(const NlibCurve_t* curve, double a, double b, const Vec3_t& p0, const Vec3_t& p1,
                            double tolerance, double lo, double dlo, double x, double dx, double hi, double dhi,
                            double* peak) {
  // Minimises -distance: x the best point, w the second best, v the third.
  double w = lo, v = hi, fx = -dx, fw = -dlo, fv = -dhi;
  // Starting with the whole bracket as the step before last lets the first pass try a parabola
  // straight away.
  double step = 0.0, before = hi - lo;
  for (int32_t k = 0; k < kPeakSteps && -fx <= tolerance; ++k) {
    const double middle = (lo + hi) / 2.0;
    if (hi - lo <= 2.0 * kPeakWidth) break;
    bool golden = true;
    // A parabola is tried only while the step before last was wider than the target width; below
    // that, rounding would dominate the fit.
    if (std::fabs(before) > kPeakWidth) {
      // The vertex of the parabola through x, w and v.
      double r = (x - w) * (fx - fv), q = (x - v) * (fx - fw), p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      // The vertex is accepted only strictly inside the bracket and when it moves less than half
      // the step before last. This forces the steps to shrink, so a poor fit cannot keep the
      // search wandering. A degenerate fit has q = 0, fails the first comparison and leaves the
      // step to the golden section.
      if (std::fabs(p) < std::fabs(0.5 * q * before) && p > q * (lo - x) && p < q * (hi - x)) {
        before = step;
        step = p / q;
        golden = false;
        const double u = x + step;
        // A step ending almost on a bound would teach little, so it is replaced by the smallest
        // step, taken from x towards the middle of the bracket.
        if (u - lo < 2.0 * kPeakWidth || hi - u < 2.0 * kPeakWidth) step = x < middle ? kPeakWidth : -kPeakWidth;
      }
    }
    if (golden) {
      // The golden step goes into the larger part of the bracket. For lo = 0, x = 0.25 and hi = 1
      // that part is 0.75 wide, the step is about 0.286 and the next sample lies near 0.536.
      before = x < middle ? hi - x : lo - x;
      step = kGolden * before;
    }
    // Samples closer to x than kPeakWidth are not taken, since their distances would differ by
    // little more than rounding.
    const double u = std::fabs(step) >= kPeakWidth ? x + step : x + (step > 0.0 ? kPeakWidth : -kPeakWidth);
    const double foretold = golden ? 0.0 : -ParabolaAt(x, fx, w, fw, v, fv, u);
    double du = 0.0;
    ErrorKind rc = ChordDistance(curve, a, b, p0, p1, u, &du);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const double fu = -du;
    const double best = std::max(du, -fx);
    // With a tolerance of 0.01 and a best distance of 0.0096, 0.0004 is left, so the parabola must
    // have foretold the new distance to within 0.00005. Above the tolerance the right side is
    // negative and this cannot hold; the loop condition ends the search then.
    const bool known = !golden && std::fabs(du - foretold) * 8.0 <= tolerance - best;
    // The bracket keeps the best point inside: when u is at least as good as x, the old x becomes
    // a bound, otherwise u itself does. The displaced points move down through w and v, which feed
    // the next parabola.
    if (fu <= fx) {
      (u < x ? hi : lo) = x;
      v = w, fv = fw;
      w = x, fw = fx;
      x = u, fx = fu;
    } else {
      (u < x ? lo : hi) = u;
      if (fu <= fw || w == x) {
        v = w, fv = fw;
        w = u, fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u, fv = fu;
      }
    }
    if (known) break;
  }
  *peak = -fx;
  return ERR_OK;
}

}  // namespace

// The answer is in *flat, the status only reports failures. The work is staged by cost: chord
// length, then the fixed samples with an exit at the first one beyond the tolerance, and the peak
// search only when all samples pass.
ErrorKind CurveSegmentIsFlat(const NlibCurve_t* curve, double tolerance, double a, double b, int32_t* flat) {
  if (curve == nullptr || flat == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *flat = 1;
  Vec3_t p0, p1;
  ErrorKind rc = CurvePoint(curve, a, 1, &p0);
  if (rc == ERR_OK) rc = CurvePoint(curve, b, 2, &p1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t chord = Sub(p1, p0);
  // A chord shorter than the tolerance is taken as flat without a sample, so a loop that returns
  // to its start passes here. Callers must split such a piece beforehand, as StrokeBreaks does
  // with the middle parameter.
  if (tolerance * tolerance > chord.x * chord.x + chord.y * chord.y + chord.z * chord.z) return ERR_OK;
  // The samples by fraction, the ends (on the chord) included.
  constexpr int32_t kSamples = kFlatEighths + 3;
  // Eleven samples and the two ends, so 13 entries. The ends act as neighbours for the first and
  // last sample in the peak loop.
  double f[kSamples + 2], d[kSamples + 2];
  f[0] = 0.0, d[0] = 0.0;
  f[kSamples + 1] = 1.0, d[kSamples + 1] = 0.0;
  for (int32_t k = 1; k <= kSamples; ++k) {
    // k = 1 to 7 gives 0.125 to 0.875, and k = 8 to 11 gives 0.212346 to 0.849384.
    const double at = k < kFlatEighths ? double(k) / kFlatEighths : (k - kFlatEighths + 1) * kFlatSampleStep;
    double dk = 0.0;
    rc = ChordDistance(curve, a, b, p0, p1, at, &dk);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (dk > tolerance) {
      *flat = 0;
      return ERR_OK;
    }
    int32_t i = k;  // insertion into the fractions' order
    // The peak loop compares each sample with its neighbours along the curve, so the second series
    // has to be merged into the first: 0.212346 slides in between 0.125 and 0.25. Distances move
    // along with their fractions.
    for (; i > 1 && f[i - 1] > at; --i) f[i] = f[i - 1], d[i] = d[i - 1];
    f[i] = at, d[i] = dk;
  }
  for (int32_t i = 1; i <= kSamples; ++i) {
    // Equal neighbours still count as a maximum, so a plateau is searched too. A distance of
    // exactly 0 is skipped, which spares a straight piece the search.
    if (d[i] < d[i - 1] || d[i] < d[i + 1] || d[i] == 0.0) continue;
    double peak = d[i];
    rc = PeakChordDistance(curve, a, b, p0, p1, tolerance, f[i - 1], d[i - 1], f[i], d[i], f[i + 1], d[i + 1], &peak);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (peak > tolerance) {
      *flat = 0;
      return ERR_OK;
    }
  }
  return ERR_OK;
}

// Two tests must both pass: the parameter curve against its chord in the (u, v) plane within
// paramTolerance, then its surface image against the chord in space within tolerance. The plane
// test comes first and can reject a piece before any surface point is evaluated. Unlike
// CurveSegmentIsFlat, this judges by the eighths alone, without a peak search.
ErrorKind CurveOnSurfaceSegmentIsFlat(const NlibCurve_t* curve, const NlibSurface_t* surface, double tolerance,
                                      double paramTolerance, double a, double b, int32_t* flat) {
  if (curve == nullptr || surface == nullptr || flat == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *flat = 1;
  const double h = (b - a) / kFlatEighths;
  Vec3_t q[kFlatEighths + 1];  // the curve at a + k h
  for (int32_t k = 0; k <= kFlatEighths; ++k) {
    // The last sample uses b itself, not a + 8 h, which rounding could put beside the end of the
    // piece or outside the domain.
    ErrorKind rc = CurvePoint(curve, k == kFlatEighths ? b : a + k * h, k == kFlatEighths ? 2 : 1, &q[k]);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Only x and y matter here, as u and v; a z left in place would count in the distances.
    q[k].z = 0.0;
  }
  for (int32_t k = 1; k < kFlatEighths; ++k) {
    if (SegmentDistance(q[k], q[0], q[kFlatEighths]) > paramTolerance) {
      *flat = 0;
      return ERR_OK;
    }
  }
  Vec3_t s[kFlatEighths + 1];
  for (int32_t k = 0; k <= kFlatEighths; ++k) {
    ErrorKind rc = SurfacePoint(surface, q[k].x, q[k].y, &s[k]);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // A short chord whose quarter points stay close to its ends is flat.
  const int32_t quarter = kFlatEighths / 4;
  Vec3_t chord = Sub(s[kFlatEighths], s[0]);
  if (tolerance * tolerance > chord.x * chord.x + chord.y * chord.y + chord.z * chord.z) {
    // A short chord alone would also pass a piece that runs out and comes back, so the second and
    // sixth eighths must lie near their ends as well. If they do not, the piece is not rejected
    // but goes on to the full test below.
    if (tolerance > Len(Sub(s[quarter], s[0])) + Len(Sub(s[kFlatEighths], s[kFlatEighths - quarter]))) {
      return ERR_OK;
    }
  }
  for (int32_t k = 1; k < kFlatEighths; ++k) {
    if (SegmentDistance(s[k], s[0], s[kFlatEighths]) > tolerance) {
      *flat = 0;
      return ERR_OK;
    }
  }
  return ERR_OK;
}

// Appends the midpoints needed between a and b, depth first and therefore unsorted; the caller
// supplies a and b and sorts afterwards. If 0 to 1 is not flat but both halves are, only 0.5 is
// added. On failure the midpoints found so far stay in the list.
ErrorKind CurveStrokeInterval(const NlibCurve_t* curve, const NlibSurface_t* surface, double tolerance,
                              double paramTolerance, double a, double b, NlibParamList_t* list) {
  int32_t flat = 1;
  ErrorKind rc = surface != nullptr
                     ? CurveOnSurfaceSegmentIsFlat(curve, surface, tolerance, paramTolerance, a, b, &flat)
                     : CurveSegmentIsFlat(curve, tolerance, a, b, &flat);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (flat) return ERR_OK;
  double m = (a + b) / 2.0;
  // Between neighbouring doubles the middle rounds onto an end. Stopping there ends the recursion
  // even where the flatness test can never pass.
  if (!(m > a && m < b)) return ERR_OK;  // the interval cannot be halved any more
  rc = ParamListAdd(m, list);
  if (rc == ERR_OK) rc = CurveStrokeInterval(curve, surface, tolerance, paramTolerance, a, m, list);
  if (rc == ERR_OK) rc = CurveStrokeInterval(curve, surface, tolerance, paramTolerance, m, b, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Finds the parameters where the curve may have a corner, its ends included, so that a stroke puts
// a vertex there. The array is allocated with malloc and the caller must free it; it is NULL with
// a count of 0 after a failure.
ErrorKind CurveBreakParams(const NlibCurve_t* curve, double** values, int32_t* count) {
  if (curve == nullptr || values == nullptr || count == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *values = nullptr;
  *count = 0;
  int32_t n = 0;
  double* u = nullptr;
  int16_t d = 0;
  if (U_curknt(curve, &n, &u) != NLIB_OK || U_curdeg(curve, &d) != NLIB_OK) return ErrorFail(ERR_FAILED, kSrc);
  if (d < 1 || n < 3) return ErrorFail(ERR_FAILED, kSrc);
  auto* out = static_cast<double*>(malloc(sizeof(double) * (size_t(n) + 1)));
  if (out == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  int32_t k = 0;
  if (d == 1) {
    // A curve of degree 1 bends at any inner knot, so just the first and last knot are left out,
    // which repeat their neighbours in a clamped vector: 0, 0, 1, 2, 2 gives 0, 1, 2.
    for (int32_t i = 1; i <= n - 1; ++i) out[k++] = u[i];
  } else {
    int32_t run = 1;
    // Runs one index past the last knot so that the final run is closed and tested as well.
    for (int32_t i = 1; i <= n + 1; ++i) {
      if (i <= n && u[i] == u[i - 1]) {
        ++run;
        continue;
      }
      // A knot repeated at least as often as the degree allows a corner. For degree 3 the knots 0,
      // 0, 0, 0, 0.5, 1, 1, 1, 1 give 0 and 1; 0.5 would have to appear three times to be listed.
      if (run >= d) out[k++] = u[i - 1];
      run = 1;
    }
  }
  *values = out;
  *count = k;
  return ERR_OK;
}

// Appends to the given trace, which stays with the caller and may hold part of the points after a
// failure. The values must already be in curve order.
ErrorKind CurveParamsToTrace(const NlibCurve_t* curve, const double* values, int32_t count, Trace_t* trace) {
  if (curve == nullptr || trace == nullptr || (values == nullptr && count > 0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t prev{0, 0, 0};
  for (int32_t i = 0; i < count; ++i) {
    double r[3];
    if (N_curevn(curve, values[i], 1, r) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
    TraceVertex_t v{};
    A_extpoc(r, &v.x, &v.y, &v.z);
    Vec3_t p{v.x, v.y, v.z};
    // The distance is measured from the last vertex kept, not the last one evaluated, so many tiny
    // steps still add up to a new vertex. The first point is exempt, and the closing point of a
    // closed curve is kept because it is not compared with the start.
    if (i > 0 && !(Len(Sub(p, prev)) > kStrokeMinStep)) continue;
    ErrorKind rc = TraceAddVertex(trace, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    prev = p;
  }
  return ERR_OK;
}

ErrorKind CurveArcToTrace(const NlibCircleData_t* circle, const NlibCurve_t* curve, Trace_t** out) {
  if (circle == nullptr || curve == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The normal is built from the first and second directions, so the sweep turns from first
  // towards second in the frame made below.
  Vec3_t n = Cross(circle->first, circle->second);
  double len = Len(n);
  if (!(len > kAxisMin)) return ErrorFail(ERR_DEGENERATE, kSrc);
  n = {n.x / len, n.y / len, n.z / len};
  Vec3_t x, y, z;
  ErrorKind rc = ArcFrame(circle->first, n, &x, &y, &z);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double theta = circle->sweep * kDegreesToRadians, r = circle->radius;
  // The distance between the ends implied by radius and sweep: radius 2 and 90 degrees give
  // hypot(2, 2), about 2.83. It falls to 0 for a full turn, and also for a sweep or radius near 0,
  // which then take the circle branch too.
  double chord = std::hypot(r - r * std::cos(theta), r * std::sin(theta));
  if (std::fabs(circle->sweep - 360.0) <= kFullSweepDegrees || chord <= kArcChordMin) {
    rc = TraceCircleCreate(&circle->centre, r, &x, &z, out);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  int32_t last = 0;
  double* u = nullptr;
  if (U_curknt(curve, &last, &u) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  Vec3_t s, e;
  // The ends are evaluated on the curve instead of being computed from the circle, so they meet
  // neighbouring pieces that share these end points. Only the middle comes from the recognised
  // circle.
  rc = CurvePoint(curve, u[0], 1, &s);
  if (rc == ERR_OK) rc = CurvePoint(curve, u[last], 2, &e);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double c = std::cos(theta / 2.0), sn = std::sin(theta / 2.0);
  const Vec3_t& o = circle->centre;
  // The point at half the sweep, with the first direction as angle 0. For 90 degrees both factors
  // are cos 45 = sin 45, about 0.707.
  Vec3_t mid{o.x + r * (c * x.x + sn * y.x), o.y + r * (c * x.y + sn * y.y), o.z + r * (c * x.z + sn * y.z)};
  rc = ThreePointArc(s, mid, e, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind CurveArcRangeToTrace(const Vec3_t* centre, const NlibCurve_t* curve, const double* range, double sweep,
                               const Vec3_t* axis, double radius, Trace_t** out) {
  if (centre == nullptr || curve == nullptr || range == nullptr || axis == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Vec3_t s, e;
  ErrorKind rc = CurvePoint(curve, range[0], 1, &s);
  if (rc == ERR_OK) rc = CurvePoint(curve, range[1], 2, &e);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The recognised first direction belongs to the start of the whole curve, so the frame is set up
  // anew from the start of the range.
  Vec3_t xs = Sub(s, *centre);
  double lx = Len(xs);
  if (!(lx > kAxisMin)) return ErrorFail(ERR_DEGENERATE, kSrc);
  xs = {xs.x / lx, xs.y / lx, xs.z / lx};
  double gap = Len(Sub(s, e));
  double angle;
  // Coinciding ends could mean no turn or a full one; they are read as full. The wider gap is
  // accepted only when the whole curve was recognised as a full circle.
  if (gap <= kRangeEndsMeet || (gap <= kRangeClosedGap && std::fabs(sweep - 360.0) <= kRangeFullSweep)) {
    angle = 2.0 * kPi;
  } else if (std::fabs(gap - 2.0 * radius) <= kRangeEndsMeet) {
    angle = kPi;
  } else {
    Vec3_t xe = Sub(e, *centre);
    double le = Len(xe);
    if (!(le > kAxisMin)) return ErrorFail(ERR_DEGENERATE, kSrc);
    xe = {xe.x / le, xe.y / le, xe.z / le};
    rc = VecAngleBetween(&xs, &xe, axis, &angle);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  Vec3_t x, y, z;
  rc = ArcFrame(xs, *axis, &x, &y, &z);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (std::fabs(angle - 2.0 * kPi) <= kRangeEndsMeet) {
    rc = TraceCircleCreate(centre, radius, &x, &z, out);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  double c = std::cos(angle / 2.0), sn = std::sin(angle / 2.0);
  Vec3_t mid{centre->x + radius * (c * x.x + sn * y.x), centre->y + radius * (c * x.y + sn * y.y),
             centre->z + radius * (c * x.z + sn * y.z)};
  rc = ThreePointArc(s, mid, e, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Here a curve that is not circular is an error, ERR_FAILED; CurveRangeToArcTrace answers the same
// case with ERR_OK and a NULL trace.
ErrorKind CurveToArcTrace(const NlibCurve_t* curve, double tolerance, Trace_t** out) {
  if (curve == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  NlibCircleData_t circle;
  ErrorKind rc = CurveCircleData(curve, tolerance, &circle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (circle.type != NLIB_CURVE_CIRCULAR) return ErrorFail(ERR_FAILED, kSrc);
  rc = CurveArcToTrace(&circle, curve, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind CurveRangeToArcTrace(const NlibCurve_t* curve, double tolerance, const double* range, Trace_t** out) {
  if (curve == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  NlibCircleData_t circle;
  ErrorKind rc = CurveCircleData(curve, tolerance, &circle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Not an error: the caller tells a curve without an arc by the NULL trace and can stroke it
  // instead.
  if (circle.type != NLIB_CURVE_CIRCULAR) return ERR_OK;
  rc = range != nullptr ? CurveArcRangeToTrace(&circle.centre, curve, range, circle.sweep, &circle.axis,
                                               circle.radius, out)
                        : CurveArcToTrace(&circle, curve, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind CurveToTrace(int32_t /*closed*/, double tolerance, const NlibCurve_t* curve, Trace_t** out) {
  if (curve == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind rc = ResolveTolerance(&tolerance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NlibCircleData_t circle;
  // Recognition is only a shortcut: if it fails, or the arc cannot be built, the curve is stroked
  // by bisection below. Once an arc exists, a failure to break it into a polyline is returned.
  if (CurveCircleData(curve, tolerance, &circle) == ERR_OK && circle.type == NLIB_CURVE_CIRCULAR) {
    Trace_t* arc = nullptr;
    if (CurveArcToTrace(&circle, curve, &arc) == ERR_OK) {
      rc = TraceToPolyline(tolerance, arc, out);
      FreeTrace(&arc);
      return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
    }
  }
  NlibParamList_t breaks{};
  rc = RangeBreaks(curve, nullptr, &breaks);
  if (rc == ERR_OK) rc = StrokeBreaks(curve, nullptr, tolerance, 0.0, true, &breaks, out);
  ParamListFree(&breaks);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind CurveRangeToTrace(double tolerance, const double* range, const NlibCurve_t* curve, Trace_t** out) {
  if (curve == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *out = nullptr;
  // A range that is too short, reversed or NaN gives ERR_OK with a NULL trace, so callers must
  // check *out as well as the status.
  if (range != nullptr && !(range[1] - range[0] >= kStrokeMinStep)) return ERR_OK;
  ErrorKind rc = ResolveTolerance(&tolerance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NlibCircleData_t circle;
  if (CurveCircleData(curve, tolerance, &circle) == ERR_OK && circle.type == NLIB_CURVE_CIRCULAR) {
    Trace_t* arc = nullptr;
    ErrorKind arcRc = range != nullptr ? CurveArcRangeToTrace(&circle.centre, curve, range, circle.sweep,
                                                              &circle.axis, circle.radius, &arc)
                                       : CurveArcToTrace(&circle, curve, &arc);
    if (arcRc == ERR_OK) {
      rc = TraceToPolyline(tolerance, arc, out);
      FreeTrace(&arc);
      return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
    }
  }
  NlibParamList_t breaks{};
  rc = RangeBreaks(curve, range, &breaks);
  if (rc == ERR_OK) rc = StrokeBreaks(curve, nullptr, tolerance, 0.0, true, &breaks, out);
  ParamListFree(&breaks);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind CurveOnSurfaceToTrace(int32_t closed, double tolerance, double paramTolerance, const NlibCurve_t* curve,
                                const NlibSurface_t* surface, Trace_t** out) {
  if (curve == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (surface == nullptr || !(paramTolerance >= 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ResolveTolerance(&tolerance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NlibParamList_t breaks{};
  rc = RangeBreaks(curve, nullptr, &breaks);
  // The middle is added only for a closed curve here, so the closed argument matters, unlike in
  // CurveToTrace, which ignores it and asks for the middle regardless.
  if (rc == ERR_OK) rc = StrokeBreaks(curve, surface, tolerance, paramTolerance, closed != 0, &breaks, out);
  ParamListFree(&breaks);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The curve's own poles are overwritten with x w, y w, z w during the stroke and copied back
// afterwards, whether it succeeds or not. The curve is therefore not const and must not be used
// elsewhere during the call. A pole (2, 0, 0) with weight 0.5 is stroked as (1, 0, 0).
ErrorKind CurveToTraceCartesianPoles(int32_t closed, double tolerance, NlibCurve_t* curve, Trace_t** out) {
  if (curve == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t last = 0;
  NlibPoint_t* poles = nullptr;
  if (U_curpol(curve, &last, &poles) != NLIB_OK) return ErrorFail(ERR_EMPTY, kSrc);
  auto* saved = static_cast<NlibPoint_t*>(malloc(sizeof(NlibPoint_t) * (size_t(last) + 1)));
  if (saved == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  memcpy(saved, poles, sizeof(NlibPoint_t) * (size_t(last) + 1));
  for (int32_t i = 0; i <= last; ++i) {
    poles[i].x *= poles[i].w;
    poles[i].y *= poles[i].w;
    poles[i].z *= poles[i].w;
  }
  ErrorKind rc = CurveToTrace(closed, tolerance, curve, out);
  memcpy(poles, saved, sizeof(NlibPoint_t) * (size_t(last) + 1));
  free(saved);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// A single curve that is circular comes back as an arc or circle trace, not as a polyline; others
// are stroked. A record without its own curve is handled through its children, recursively, so
// composites may be nested.
ErrorKind NurbsCurveToTrace(const NurbsCurve_t* record, double tolerance, Trace_t** out) {
  if (record == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (record->curve != nullptr) {
    ErrorKind rc;
    if (CurveIsArc(record->curve, tolerance)) {
      rc = CurveToArcTrace(record->curve, tolerance, out);
    } else {
      int32_t closed = 0;
      rc = NlibCurveIsClosed(record, &closed);
      if (rc == ERR_OK) rc = CurveToTrace(closed, tolerance, record->curve, out);
    }
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  if (record->children == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* list = nullptr;
  ErrorKind rc = ERR_OK;
  RingNode_t* first = RingFirstNode(record->children);
  for (RingNode_t* node = first; node != nullptr && rc == ERR_OK;) {
    const NurbsCurve_t* child = *static_cast<NurbsCurve_t**>(node->payload);
    Trace_t* piece = nullptr;
    rc = NurbsCurveToTrace(child, tolerance, &piece);
    if (rc == ERR_OK) {
      rc = TraceListAppend(piece, &list);
      // After a successful append the list owns the piece and TraceFreeList releases it; only a
      // refused piece has to be freed here.
      if (rc != ERR_OK) FreeTrace(&piece);
    }
    node = RingNodeNext(node);
    // The ring has no end marker, so the walk stops when it is back at the first node.
    if (node == first) break;
  }
  if (rc == ERR_OK) rc = TraceGraphJoinList(tolerance, &list);
  // Chaining runs on the joined list with a tenth of the tolerance. If more than one trace is
  // left, the children do not form one connected curve and the call fails.
  if (rc == ERR_OK) rc = TraceListChain(tolerance / 10.0, &list);
  if (rc == ERR_OK) {
    if (list != nullptr && BsListCount(list) == 1) {
      *out = list->trace;
      // The trace is detached before the list is freed, otherwise the caller would receive a
      // released one.
      list->trace = nullptr;
    } else {
      rc = ERR_FAILED;
    }
  }
  TraceFreeList(&list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Adds the stroke to the caller's list, which owns it from then on. When the append fails the
// trace is freed here and ERR_NO_MEMORY is reported, whatever status the append gave.
ErrorKind NlibCurveToTraceNode(int32_t closed, double tolerance, const NlibCurve_t* curve, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* trace = nullptr;
  ErrorKind rc = CurveToTrace(closed, tolerance, curve, &trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceListAppend(trace, list);
  if (rc != ERR_OK) {
    FreeTrace(&trace);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  return ERR_OK;
}

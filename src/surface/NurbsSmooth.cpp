/*
 * Smooths traces by fitting a curve to their vertices and stroking it back into a trace, and
 * derives, evaluates and builds NURBS curves. The list functions prepare each trace so that
 * NlibSmoothTrace receives no arcs, either by flattening them or by smoothing only the runs
 * between them, and replace a trace only once its successor exists. Curves lying on a surface are
 * evaluated in two stages, the parameter curve giving (u, v) and the surface giving the point,
 * with a second try at clamped parameters if the surface refuses. The closest-point search builds
 * on that evaluation with a coarse scan followed by a golden-section refinement.
 */
#include "surface/NurbsSmooth.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsStroke.h"
#include "trace/traceAppend.h"
#include "trace/traceArcs.h"
#include "trace/tracePolyline.h"
#include "trace/tracePredicates.h"

namespace {

const char kSrc[] = "src/NurbsSmooth";

constexpr int16_t kFitChordLength = 2;
constexpr int16_t kFitMaxDegree = 3;
constexpr int16_t kProjectOption = 1;
// Closest point on a surface curve: the scan's steps, the nudge off a
// degenerate point (a fraction of a step), the distance that ends the
// search, and the width the golden section narrows to.
constexpr int32_t kScanSteps = 100;
// Both are divisors of the scan step: on a domain of length 1 the step is 0.01, so the start moves
// inwards by 0.0002 and the end by 0.0001.
constexpr double kNudgeStart = 50.0;
constexpr double kNudgeEnd = 100.0;
constexpr double kHitDistance = 1e-6;
constexpr double kGoldenWidth = 1e-8;

void FreeTrace(Trace_t** t) {
  if (*t != nullptr) RingDestroy(t);
}

// The ring stores pointers to curves, not curves, so the payload is read as a pointer to a
// pointer.
NurbsCurve_t* ChildAt(const RingNode_t* node) { return *static_cast<NurbsCurve_t**>(node->payload); }

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Returns false and leaves v unchanged when its length is zero, NaN or infinite; the negated
// comparison is what catches NaN.
bool Normalise(double* v) {
  double l = std::sqrt(Dot(v, v));
  if (!(l > 0.0) || !std::isfinite(l)) return false;
  v[0] /= l, v[1] /= l, v[2] /= l;
  return true;
}

// The sample of the curve's image at t: the point, the parameters and the
// unit partials; false when a partial cannot be normalised or the
// evaluation fails.
struct Sample {
  double t, u, v;
  // Holds the point in s[0..2], the U partial in s[3..5] and the V partial in s[6..8]. PointAt
  // does not provide the partials, so its samples must not be given to Signs.
  double s[9];
};

bool SampleAt(const NlibCurve_t* curve, const NlibSurface_t* surface, double t, Sample* out) {
  double c[3];
  if (N_curder(curve, t, 1, 0, c) != NLIB_OK) return false;
  out->t = t;
  out->u = c[0];
  out->v = c[1];
  // The curve may leave the surface's domain slightly, so a refused evaluation is tried once more
  // at clamped parameters. u and v then hold the clamped values, matching the point that was
  // computed.
  if (N_surder(surface, c[0], c[1], 1, 1, out->s) != NLIB_OK) {
    double u = c[0], v = c[1];
    if (NlibSurfaceClampParams(surface, &u, &v) != ERR_OK || N_surder(surface, u, v, 1, 1, out->s) != NLIB_OK) {
      return false;
    }
    out->u = u, out->v = v;
  }
  // A partial of zero length has no direction for Signs to test, so the sample is reported as
  // failed although its point is already filled in.
  return Normalise(out->s + 3) && Normalise(out->s + 6);
}

double DistanceTo(const Sample& s, const Vec3_t& p) { return std::hypot(s.s[0] - p.x, s.s[1] - p.y, s.s[2] - p.z); }

// Signs of (P - S) . Su and (P - S) . Sv.
void Signs(const Sample& s, const Vec3_t& p, int32_t* a, int32_t* b) {
  // The result of Normalise can be ignored: scaling does not alter a sign, and a zero vector gives
  // dot products of 0, which count as +1.
  double d[3] = {p.x - s.s[0], p.y - s.s[1], p.z - s.s[2]};
  Normalise(d);
  *a = Dot(d, s.s + 3) >= 0.0 ? 1 : -1;
  *b = Dot(d, s.s + 6) >= 0.0 ? 1 : -1;
}

// Image point of the curve at t, without the partials.
bool PointAt(const NlibCurve_t* curve, const NlibSurface_t* surface, double t, Sample* out) {
  double c[3];
  if (N_curder(curve, t, 1, 0, c) != NLIB_OK) return false;
  out->t = t, out->u = c[0], out->v = c[1];
  if (N_surevn(surface, c[0], c[1], 1, 1, out->s) != NLIB_OK) {
    double u = c[0], v = c[1];
    if (NlibSurfaceClampParams(surface, &u, &v) != ERR_OK || N_surevn(surface, u, v, 1, 1, out->s) != NLIB_OK) {
      return false;
    }
    out->u = u, out->v = v;
  }
  return true;
}

}  // namespace

// Only vertex positions are read, so an arc segment would be treated as its chord; callers deal
// with arcs beforehand. The work happens in a private library context, closed before returning,
// and the result is a new trace that the caller owns.
ErrorKind NlibSmoothTrace(double tolerance, const Trace_t* trace, Trace_t** out) {
  if (trace == nullptr || out == nullptr || trace->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  std::vector<Vec3_t> v;
  RingNode_t* first = RingFirstNode(trace);
  for (RingNode_t* node = first; node != nullptr;) {
    v.push_back(TraceVertexPos(TraceNodeVertex(node)));
    node = RingNodeNext(node);
    if (node == first) break;
  }
  const int32_t n = int32_t(v.size());
  std::vector<NlibVec_t> fit(v.size());
  fit[0] = {v[0].x, v[0].y, v[0].z};
  // Each inner point moves to the middle of the segment that leads to it, while both end points
  // stay. The vertices (0,0), (2,0), (2,2), (4,2) become (0,0), (1,0), (2,1), (4,2), so the count
  // is unchanged and corners are cut.
  for (int32_t i = 1; i + 1 < n; ++i) {
    fit[i] = {(v[i - 1].x + v[i].x) / 2.0, (v[i - 1].y + v[i].y) / 2.0, (v[i - 1].z + v[i].z) / 2.0};
  }
  if (n > 1) fit[n - 1] = {v[n - 1].x, v[n - 1].y, v[n - 1].z};
  NlibContext* ctx = nullptr;
  if (NlibContextCreate(&ctx) != ERR_OK) return ErrorFail(ERR_NURBS, kSrc);
  ErrorKind rc = ERR_OK;
  NlibCurve_t* curve = S_getcus(ctx);
  if (curve == nullptr) rc = ERR_NO_MEMORY;
  if (rc == ERR_OK) {
    // The degree must stay below the number of points: 2 points give degree 1, 3 give 2, and 4 or
    // more give 3.
    int16_t degree = int16_t(std::min(n - 1, int32_t(kFitMaxDegree)));
    NlibStatus st = N_fitgca(fit.data(), n - 1, n - 1, degree, kFitChordLength, curve, ctx);
    if (st == NLIB_NO_MEMORY) rc = ERR_NO_MEMORY;
    else if (st != NLIB_OK) rc = ERR_NURBS;
  }
  // The curve lives in the private context, so it must be stroked before that context is closed.
  if (rc == ERR_OK) rc = CurveToTrace(U_iscurc(curve) == 1 ? 1 : 0, tolerance, curve, out);
  NlibContextClose(ctx);
  delete ctx;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Replaces the traces of a circular list by smoothed ones; the walk ends on coming back to *list.
// A failure on one trace does not stop the walk.
ErrorKind NlibSmoothTraceList(double tolerance, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  ErrorKind status = ERR_OK;
  TraceListNode_t* node = *list;
  do {
    Trace_t* trace = node->trace;
    if (trace != nullptr) {
      // A circle or a single arc is already smooth, so it is replaced by a plain copy and keeps
      // its arc form.
      if (TraceIsCircle(trace) || TraceIsSingleArc(trace)) {
        Trace_t* copy = nullptr;
        status = TraceCopy(trace, &copy);
        if (status == ERR_OK) {
          FreeTrace(&node->trace);
          node->trace = copy;
        }
      } else {
        status = ERR_OK;
        if (TraceArcSegmentCount(trace) > 0) {
          Trace_t* poly = nullptr;
          status = TraceToPolyline(tolerance, trace, &poly);
          // The old trace is freed only after the new one exists, so the node never loses its
          // trace. If smoothing fails after this step, the node keeps the polyline.
          if (status == ERR_OK) {
            FreeTrace(&node->trace);
            node->trace = poly;
          }
        }
        if (status == ERR_OK) {
          Trace_t* smooth = nullptr;
          status = NlibSmoothTrace(tolerance, node->trace, &smooth);
          if (status == ERR_OK) {
            FreeTrace(&node->trace);
            node->trace = smooth;
          }
        }
      }
    }
    node = TraceListNext(node);
  } while (node != *list);
  return status == ERR_OK ? ERR_OK : ErrorFail(status, kSrc);
}

// Smooths only the straight runs of each trace and keeps its arcs: the trace is split at the arcs,
// suitable pieces are smoothed, and the pieces are joined again. A trace that cannot be split
// stays as it is, without an error.
ErrorKind NlibSmoothTraceRuns(double tolerance, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  TraceListNode_t* node = *list;
  do {
    TraceListNode_t* pieces = nullptr;
    if (node->trace != nullptr && TraceSplitAtArcs(node->trace, &pieces) == ERR_OK && pieces != nullptr) {
      TraceListNode_t* piece = pieces;
      do {
        // Arcs are passed over, and so is a run of one segment, which has no inner vertex to
        // smooth. A piece whose smoothing fails keeps its old form, so the join still has every
        // piece.
        if (piece->trace != nullptr && TraceArcSegmentCount(piece->trace) == 0 &&
            TraceSegmentCount(piece->trace) > 1) {
          Trace_t* smooth = nullptr;
          if (NlibSmoothTrace(tolerance, piece->trace, &smooth) == ERR_OK) {
            FreeTrace(&piece->trace);
            piece->trace = smooth;
          }
        }
        piece = TraceListNext(piece);
      } while (piece != pieces);
      ErrorKind rc = TraceListJoinAll(&pieces);
      if (rc != ERR_OK) {
        // The node still owns its original trace here, so only the pieces are released. Nodes
        // handled earlier keep their smoothed traces.
        TraceFreeList(&pieces);
        return ErrorFail(rc, kSrc);
      }
      FreeTrace(&node->trace);
      node->trace = pieces->trace;
      // The joined trace now belongs to the node; clearing the pointer keeps TraceFreeList from
      // freeing it with the pieces.
      pieces->trace = nullptr;
      TraceFreeList(&pieces);
    }
    node = TraceListNext(node);
  } while (node != *list);
  return ERR_OK;
}

// Projects a curve with the frame's origin and the third row of its axes as the normal. A simple
// curve is projected into a new library curve and wrapped; a composite is rebuilt by calling this
// function on each child. The source is not changed.
ErrorKind NlibCurveProjectToFrame(const NurbsCurve_t* curve, const CvFrame_t* frame, NurbsCurve_t** out) {
  if (curve == nullptr || frame == nullptr || out == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  *out = nullptr;
  NlibContext* ctx = NlibDefaultContext();
  Vec3_t x, y, z;
  Mat3GetRows(&frame->axes, &x, &y, &z);
  const double origin[3] = {frame->origin.x, frame->origin.y, frame->origin.z};
  const double normal[3] = {z.x, z.y, z.z};
  if (curve->curve != nullptr) {
    NlibCurve_t* projected = S_getcus(ctx);
    if (projected == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    // The normal is passed for both vector arguments, so the curve is projected along the normal
    // itself and not at a slant.
    NlibStatus st = N_curprj(curve->curve, origin, normal, normal, kProjectOption, projected, ctx);
    if (st != NLIB_OK) {
      U_kilcur(projected, ctx);
      return ErrorFail(ErrorKind(st), kSrc);
    }
    ErrorKind rc = NlibCurveWrap(projected, ctx, out);
    // The wrapping failed, so no record has taken over the curve and it must be killed here.
    if (rc != ERR_OK) {
      U_kilcur(projected, ctx);
      return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  if (curve->children == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  NurbsCurve_t* composite = new (std::nothrow) NurbsCurve_t{};
  if (composite == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  composite->dimension = curve->dimension;
  composite->rational = curve->rational;
  composite->closed = curve->closed;
  ErrorKind rc = RingCreate(sizeof(NurbsCurve_t*), &composite->children);
  RingNode_t* head = RingFirstNode(curve->children);
  // The loop stops at the first failure because rc is part of its condition; that also covers a
  // ring that could not be created.
  for (RingNode_t* node = head; node != nullptr && rc == ERR_OK;) {
    NurbsCurve_t* child = nullptr;
    rc = NlibCurveProjectToFrame(ChildAt(node), frame, &child);
    if (rc == ERR_OK) {
      rc = RingAdd(composite->children, &child);
      // A child that was not added cannot be reached from the composite, so it needs its own
      // release.
      if (rc != ERR_OK) NlibCurveFree(child);
    }
    node = RingNodeNext(node);
    if (node == head) break;
  }
  if (rc != ERR_OK) {
    NlibCurveFree(composite);
    return ErrorFail(rc, kSrc);
  }
  *out = composite;
  return ERR_OK;
}

namespace {

// A fresh curve of the default context filled by `fill`, wrapped; released
// on any failure.
template <typename Fill>
ErrorKind DeriveCurve(Fill fill, NurbsCurve_t** out) {
  // Anything `fill` makes belongs to the default context, and the same context is used to kill the
  // curve on failure. A library status is passed on as an ErrorKind of the same value.
  NlibContext* ctx = NlibDefaultContext();
  NlibCurve_t* fresh = S_getcus(ctx);
  if (fresh == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const NlibStatus st = fill(fresh, ctx);
  if (st != NLIB_OK) {
    U_kilcur(fresh, ctx);
    return ErrorFail(ErrorKind(st), kSrc);
  }
  const ErrorKind rc = NlibCurveWrap(fresh, ctx, out);
  if (rc != ERR_OK) {
    U_kilcur(fresh, ctx);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind NlibCurveSymcmc(const NurbsCurve_t* a, const NurbsCurve_t* b, double wa, double wb, NurbsCurve_t** out) {
  // Cleared before the other checks, so the caller finds null in *out after any refused argument.
  if (out != nullptr) *out = nullptr;
  if (a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (a->curve == nullptr || b->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  return DeriveCurve(
      [&](NlibCurve_t* fresh, NlibContext* ctx) { return N_symcmc(wa, wb, a->curve, b->curve, 1, fresh, ctx); }, out);
}

ErrorKind NlibCurveGprcrr(const NurbsCurve_t* curve, double t0, double t1, double tolerance, int32_t option,
                          NurbsCurve_t** out) {
  if (out != nullptr) *out = nullptr;
  if (curve == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (curve->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  return DeriveCurve(
      [&](NlibCurve_t* fresh, NlibContext*) { return N_gprcrr(curve->curve, t0, t1, tolerance, int16_t(option), fresh); },
      out);
}

ErrorKind NlibCurveOnSurfacePoint(const NlibCurve_t* curve, const NlibSurface_t* surface, double t, double* u,
                                  double* v, Vec3_t* point) {
  if (curve == nullptr || surface == nullptr || u == nullptr || v == nullptr || point == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  int32_t last = 0;
  double* knots = nullptr;
  if (U_curknt(curve, &last, &knots) != NLIB_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The negated range test also refuses a NaN parameter. Both ends of the knot range are allowed.
  if (!(t >= knots[0] && t <= knots[last])) return ErrorFail(ERR_FAILED, kSrc);
  double c[3];
  NlibStatus st = N_curder(curve, t, 1, 0, c);
  if (st != NLIB_OK) return ErrorFail(ErrorKind(st), kSrc);
  double s[3];
  // Working copies, because clamping may change them. The caller's u, v and point are written
  // together at the end, so they keep their values on failure, and u and v report the parameters
  // actually used.
  double uu = c[0], vv = c[1];
  if (N_surevn(surface, uu, vv, 1, 1, s) != NLIB_OK) {
    ErrorKind rc = NlibSurfaceClampParams(surface, &uu, &vv);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    st = N_surevn(surface, uu, vv, 1, 1, s);
    if (st != NLIB_OK) return ErrorFail(ErrorKind(st), kSrc);
  }
  *u = uu;
  *v = vv;
  *point = {s[0], s[1], s[2]};
  return ERR_OK;
}

// Scans the curve in 100 steps and watches on which side of the surface partials p lies. Where
// either sign changes between two samples, the offset to p has passed through a right angle to
// that partial, so a nearest point may lie between them and the interval is refined. The best
// refined point wins, but a sample closer than 1e-6 ends the search at once.
ErrorKind NlibCurveOnSurfaceClosestPoint(const Vec3_t* p, const NurbsSurface_t* surface, const NurbsCurve_t* curve,
                                         double* u, double* v, double* t, Vec3_t* point) {
  if (surface == nullptr || curve == nullptr || u == nullptr || v == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (surface->surface == nullptr || curve->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (p == nullptr || t == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const NlibCurve_t* c = curve->curve;
  const NlibSurface_t* s = surface->surface;
  int32_t last = 0;
  double* knots = nullptr;
  if (U_curknt(c, &last, &knots) != NLIB_OK) return ErrorFail(ERR_EMPTY, kSrc);
  const double t0 = knots[0], t1 = knots[last];
  const double step = (t1 - t0) / kScanSteps;
  auto hand = [&](const Sample& x) {
    *u = x.u;
    *v = x.v;
    *t = x.t;
    *point = {x.s[0], x.s[1], x.s[2]};
    return ERR_OK;
  };
  Sample prev;
  // At a degenerate start, such as a pole of a sphere where a partial vanishes, a point slightly
  // further along the curve takes its place.
  if (!SampleAt(c, s, t0, &prev) && !SampleAt(c, s, t0 + step / kNudgeStart, &prev)) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  if (DistanceTo(prev, *p) < kHitDistance) return hand(prev);
  int32_t sa = 0, sb = 0;
  Signs(prev, *p, &sa, &sb);
  std::vector<Sample> candidates;
  const double golden = (std::sqrt(5.0) + 1.0) / 2.0;
  for (int32_t k = 1; k <= kScanSteps; ++k) {
    // The last step uses t1 itself, as t0 + 100 * step may miss it by rounding; the minimum keeps
    // the other steps inside the knot range.
    double tk = k == kScanSteps ? t1 : std::min(t1, t0 + k * step);
    Sample cur;
    if (!SampleAt(c, s, tk, &cur)) {
      // A failed inner sample is skipped and prev stays at the last good one, so the next interval
      // spans the gap. Only the last step gets a second try, slightly before the end.
      if (k != kScanSteps || !SampleAt(c, s, t1 - step / kNudgeEnd, &cur)) continue;
    }
    if (DistanceTo(cur, *p) < kHitDistance) return hand(cur);
    int32_t ca = 0, cb = 0;
    Signs(cur, *p, &ca, &cb);
    if (ca != sa || cb != sb) {
      // Golden-section search on [prev.t, cur.t] for the nearest point.
      double a = prev.t, b = cur.t;
      Sample x1, x2;
      // The inner points split the interval by the golden ratio: on [0, 1] they are 0.382 and
      // 0.618. If the first is nearer, b becomes 0.618, the old 0.382 serves as the new c2, and
      // only c1 = 0.236 needs evaluating.
      double c1 = b - (b - a) / golden, c2 = a + (b - a) / golden;
      bool ok = PointAt(c, s, c1, &x1) && PointAt(c, s, c2, &x2);
      // The width is measured in the curve's parameter: from 0.01 down to 1e-8 takes about 29
      // rounds. A failed evaluation ends the loop and the interval yields no candidate.
      while (ok && b - a > kGoldenWidth) {
        if (DistanceTo(x1, *p) < kHitDistance) return hand(x1);
        if (DistanceTo(x2, *p) < kHitDistance) return hand(x2);
        if (DistanceTo(x1, *p) < DistanceTo(x2, *p)) {
          b = c2;
          x2 = x1;
          c2 = c1;
          c1 = b - (b - a) / golden;
          ok = PointAt(c, s, c1, &x1);
        } else {
          a = c1;
          x1 = x2;
          c1 = c2;
          c2 = a + (b - a) / golden;
          ok = PointAt(c, s, c2, &x2);
        }
      }
      Sample mid;
      if (ok && PointAt(c, s, (a + b) / 2.0, &mid)) candidates.push_back(mid);
    }
    prev = cur;
    sa = ca;
    sb = cb;
  }
  // Without a sign change during the scan there is nothing to refine, and the search ends with
  // ERR_FAILED.
  if (candidates.empty()) return ErrorFail(ERR_FAILED, kSrc);
  // Pointing into the vector is fine because it no longer grows.
  const Sample* best = &candidates[0];
  for (const Sample& x : candidates) {
    if (DistanceTo(x, *p) < DistanceTo(*best, *p)) best = &x;
  }
  return hand(*best);
}

ErrorKind NlibCurveFromKnotsPoints(NlibContext* context, int32_t degree, int32_t knotCount, const double* knots,
                                   int32_t pointCount, const Vec3_t* points, const double* weights,
                                   NlibCurve_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (context == nullptr || knots == nullptr || points == nullptr || pointCount < 1 || knotCount < 1) {
    return ErrorFail(ERR_NURBS, kSrc);
  }
  // The library's array calls take the highest index, so knotCount - 1 gives knotCount entries.
  double* k = S_getr1d(knotCount - 1, context);
  double* w = S_getr1d(pointCount - 1, context);
  NlibVec_t* pts = S_getp1d(pointCount - 1, context);
  NlibCurve_t* curve = S_getcus(context);
  auto release = [&]() {
    S_relblk(k);
    S_relblk(w);
    S_relblk(pts);
  };
  if (k == nullptr || w == nullptr || pts == nullptr || curve == nullptr) {
    release();
    if (curve != nullptr) U_kilcur(curve, context);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  std::copy(knots, knots + knotCount, k);
  for (int32_t i = 0; i < pointCount; ++i) {
    // Missing weights become 1, which makes the curve non-rational in effect.
    w[i] = weights != nullptr ? weights[i] : 1.0;
    pts[i] = {points[i].x, points[i].y, points[i].z};
  }
  int32_t lastPole = 0, lastKnot = 0;
  int16_t deg = 0;
  NlibStatus st = N_igspcn(pointCount, knotCount, k, w, pts, &lastPole, &deg, &lastKnot);
  // The caller's degree serves only as a check: N_igspcn reports the degree itself, and a mismatch
  // is refused.
  if (st == NLIB_OK && deg != degree) st = NLIB_INVALID;
  // The domain runs from k[deg] to k[lastPole + 1]. For degree 3 with 4 poles and knots 0 0 0 0 1
  // 1 1 1, that is k[3] = 0 to k[4] = 1.
  if (st == NLIB_OK) st = N_igs126(lastPole, deg, k, w, pts, k[deg], k[lastPole + 1], curve, context);
  if (st == NLIB_OK) st = E_curdef(curve, "NLIBFormulateNlibCurve");
  // The work arrays go on success and failure alike; the curve is killed only on failure and
  // otherwise passes to the caller.
  release();
  if (st != NLIB_OK) {
    U_kilcur(curve, context);
    return ErrorFail(ERR_NURBS, kSrc);
  }
  *out = curve;
  return ERR_OK;
}

ErrorKind NlibCurveFlatten(NurbsCurve_t* curve) {
  if (curve == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (curve->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (U_iscur3(curve->curve) == 0) {
    int32_t last = 0;
    NlibPoint_t* poles = nullptr;
    if (U_curpol(curve->curve, &last, &poles) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
    // U_curpol hands out the curve's own poles, so this edits the curve in place. `last` is the
    // highest index, hence the <=.
    for (int32_t i = 0; i <= last; ++i) poles[i].z = 0.0;
  }
  return ERR_OK;
}

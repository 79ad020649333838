/*
 * Creates, copies, frees and edits curve records that hold either one library curve or a ring of
 * child records. The pole, fitting and trace builders make a library curve and pass it to
 * NlibCurveWrap, which derives the flags and takes the curve over only on success, so a builder
 * whose wrap fails kills the curve itself. A library curve is killed in the context it was made
 * in, which is why the record remembers that context. Rational poles are kept multiplied by their
 * weight, and the pole accessors work on those stored values.
 */
#include "surface/NurbsCurve.h"

#include <cmath>
#include <new>
#include <vector>

#include "base/tol.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/internal/NurbsConvert.h"
#include "trace/tracePolyline.h"

namespace {

const char kSrc[] = "src/NurbsCurve";

// The empty braces zero the record, so one that is released half-built has NULL in each pointer
// FreeWith tests. An allocation failure comes back as NULL, not as an exception.
NurbsCurve_t* NewRecord() { return new (std::nothrow) NurbsCurve_t{}; }

NlibContext* Resolve(NlibContext* context) { return context != nullptr ? context : NlibDefaultContext(); }

// The payload is a slot that holds a record pointer, not the record itself, matching the
// sizeof(NurbsCurve_t*) element size given to RingCreate.
NurbsCurve_t* ChildAt(const RingNode_t* node) { return *static_cast<NurbsCurve_t**>(node->payload); }

// Releases a record and its children depth first. A non-NULL context is used for the whole tree;
// with NULL each record falls back on its own context, so children made in different contexts are
// each killed in the right one.
void FreeWith(NlibContext* context, NurbsCurve_t* record) {
  if (record == nullptr) return;
  if (record->children != nullptr) {
    RingNode_t* first = RingFirstNode(record->children);
    for (RingNode_t* node = first; node != nullptr;) {
      FreeWith(context, ChildAt(node));
      // Freeing the child does not touch its ring node, so stepping on from the node is still
      // valid here; the ring itself goes only after the loop.
      node = RingNodeNext(node);
      if (node == first) break;
    }
    RingDestroy(&record->children);
  }
  if (record->curve != nullptr) U_kilcur(record->curve, context != nullptr ? context : Resolve(record->context));
  if (record->trace != nullptr) RingDestroy(&record->trace);
  delete record;
}

bool LibCurveOk(const NurbsCurve_t* record) { return record != nullptr && record->curve != nullptr; }

}  // namespace

// A simple curve is judged by the library. A composite counts as closed when the start of its
// first child and the end of its last child are less than kNurbsClosedTol apart; the joints
// between the children are not examined.
ErrorKind NlibCurveIsClosed(const NurbsCurve_t* record, int32_t* out) {
  if (record == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = 0;
  if (record->curve != nullptr) {
    *out = U_iscurc(record->curve);
    return ERR_OK;
  }
  if (record->children == nullptr || RingCount(record->children) == 0) return ErrorFail(ERR_EMPTY, kSrc);
  const NurbsCurve_t* first = ChildAt(RingFirstNode(record->children));
  const NurbsCurve_t* last = ChildAt(RingLastNode(record->children));
  // Both end children must be simple curves with a polygon, since their poles are read directly; a
  // nested composite at either end gives ERR_EMPTY.
  if (!LibCurveOk(first) || !LibCurveOk(last) || first->curve->polygon == nullptr ||
      last->curve->polygon == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  double a[3], b[3];
  // The ends are taken from the first and last poles. A_euclid divides out the weight, so poles
  // with different weights can be compared as plain points.
  if (A_euclid(&first->curve->polygon->poles[0], a) != NLIB_OK ||
      A_euclid(&last->curve->polygon->poles[last->curve->polygon->last], b) != NLIB_OK) {
    return ErrorFail(ERR_NURBS, kSrc);
  }
  *out = G_dispop(a, b) < kNurbsClosedTol ? 1 : 0;
  return ERR_OK;
}

int32_t NlibCurveIsRational(const NlibCurve_t* libCurve) { return libCurve == nullptr ? 0 : U_iscurr(libCurve); }

// On success the record owns libCurve; on failure the caller still owns it and must kill it.
// Unlike NlibCurveRecordNew, this needs a context and fills in dimension, rational and closed.
ErrorKind NlibCurveWrap(NlibCurve_t* libCurve, NlibContext* context, NurbsCurve_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (libCurve == nullptr || context == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  NurbsCurve_t* record = NewRecord();
  if (record == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  record->curve = libCurve;
  record->context = context;
  record->dimension = U_iscur3(libCurve) != 0 ? 3 : 2;
  record->rational = NlibCurveIsRational(libCurve);
  // The result can be ignored: record and curve are both set, so the call takes the library
  // branch, which returns ERR_OK.
  NlibCurveIsClosed(record, &record->closed);
  *out = record;
  return ERR_OK;
}

// Sets nothing but the curve. The flags stay 0 and the context stays NULL, so NlibCurveFree will
// kill the curve in the default context.
ErrorKind NlibCurveRecordNew(NlibCurve_t* libCurve, NurbsCurve_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (libCurve == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  NurbsCurve_t* record = NewRecord();
  if (record == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  record->curve = libCurve;
  *out = record;
  return ERR_OK;
}

// Deep copy: the curve or, failing that, the children recursively, then the trace, then the flags.
// The flags are copied from the source, not derived again. A record that holds none of the three
// parts is refused with ERR_EMPTY.
ErrorKind NlibCurveCopy(NlibContext* context, const NurbsCurve_t* source, NurbsCurve_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (source == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (source->curve == nullptr && source->children == nullptr && source->trace == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  NlibContext* ctx = Resolve(context);
  NurbsCurve_t* copy = NewRecord();
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // The context is stored as the caller gave it, so NULL stays NULL, while the work below uses the
  // resolved ctx.
  copy->context = context;
  ErrorKind rc = ERR_OK;
  if (source->curve != nullptr) {
    rc = NlibCopyLibCurve(source->curve, &copy->curve, ctx);
  } else {
    rc = RingCreate(sizeof(NurbsCurve_t*), &copy->children);
    RingNode_t* first = source->children != nullptr ? RingFirstNode(source->children) : nullptr;
    for (RingNode_t* node = first; rc == ERR_OK && node != nullptr;) {
      NurbsCurve_t* child = nullptr;
      rc = NlibCurveCopy(context, ChildAt(node), &child);
      if (rc == ERR_OK) {
        rc = RingAdd(copy->children, &child);
        // The child is not in the ring yet, so freeing the partial copy further down would not
        // reach it.
        if (rc != ERR_OK) FreeWith(ctx, child);
      }
      node = RingNodeNext(node);
      if (node == first) break;
    }
  }
  if (rc == ERR_OK && source->trace != nullptr) rc = TraceCopy(source->trace, &copy->trace);
  if (rc != ERR_OK) {
    // Frees whatever was built so far, including the children already added to the ring.
    FreeWith(ctx, copy);
    return ErrorFail(rc, kSrc);
  }
  copy->dimension = source->dimension;
  copy->rational = source->rational;
  copy->closed = source->closed;
  copy->periodic = source->periodic;
  *out = copy;
  return ERR_OK;
}

// The NULL context lets each record in the tree choose its own.
void NlibCurveFree(NurbsCurve_t* record) { FreeWith(nullptr, record); }

// Resolving first means that NULL here stands for the default context throughout the tree,
// whatever contexts the records hold.
void NlibCurveFreeIn(NlibContext* context, NurbsCurve_t* record) { FreeWith(Resolve(context), record); }

// Frees the records behind the slots and then the ring, because RingDestroy alone knows nothing of
// what the stored pointers own. A NULL handle or ring is accepted, which lets error paths call
// this before the ring exists.
void NlibCurveListFree(Ring_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  RingNode_t* first = RingFirstNode(*handle);
  for (RingNode_t* node = first; node != nullptr;) {
    auto** slot = static_cast<NurbsCurve_t**>(node->payload);
    NlibCurveFree(*slot);
    *slot = nullptr;
    node = RingNodeNext(node);
    if (node == first) break;
  }
  RingDestroy(handle);
}

// Copies the arrays straight into a new library curve and takes the closed, periodic and rational
// flags on trust from the caller. The counts must fit the degree as knotCount = poleCount + degree
// + 1; for example 4 poles of degree 3 need 8 knots.
ErrorKind NlibCurveFromArrays(NlibContext* context, int32_t degree, int32_t knotCount, const double* knots,
                              int32_t poleCount, const double* points, const double* weights, int32_t closed,
                              int32_t periodic, int32_t rational, NurbsCurve_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (context == nullptr || degree < 1 || knotCount < 1 || poleCount < 1 || knots == nullptr ||
      points == nullptr || weights == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  NlibCurve_t* curve = S_getcus(context);
  if (curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  U_inicur(curve);
  // The library sizes its blocks by highest index, not by count, hence the - 1 here and for the
  // knots.
  curve->polygon = S_getpol(poleCount - 1, context);
  curve->knots = S_getknt(knotCount - 1, context);
  if (curve->polygon == nullptr || curve->knots == nullptr) {
    U_kilcur(curve, context);
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  for (int32_t i = 0; i < poleCount; ++i) {
    // Poles are stored in homogeneous form: the point (2, 3, 0) with weight 0.5 becomes (1, 1.5,
    // 0, 0.5). A non-rational curve gets weight 1 and keeps its coordinates.
    double w = rational != 0 ? weights[i] : 1.0;
    curve->polygon->poles[i] = {points[3 * i] * w, points[3 * i + 1] * w, points[3 * i + 2] * w, w};
  }
  curve->degree = int16_t(degree);
  for (int32_t i = 0; i < knotCount; ++i) curve->knots->values[i] = knots[i];
  NurbsCurve_t* record = NewRecord();
  if (record == nullptr) {
    U_kilcur(curve, context);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  record->curve = curve;
  record->context = context;
  record->rational = rational;
  record->closed = closed;
  record->periodic = periodic;
  // The curve starts as planar and becomes spatial as soon as one pole has a z other than exactly
  // 0. This is settled before U_iscur3 is asked for the record's own dimension.
  curve->dimension = 2;
  for (int32_t i = 0; i < poleCount; ++i) {
    if (curve->polygon->poles[i].z != 0.0) curve->dimension = 3;
  }
  record->dimension = U_iscur3(curve) != 0 ? 3 : 2;
  *out = record;
  return ERR_OK;
}

// Builds the knot vector itself: clamped on 0 to 1 for an open curve, uniform and running past
// both ends for a periodic one. The given weights are passed beside the unweighted points, and
// N_igs126 assembles the curve.
ErrorKind NlibCurveFromPoles(int32_t degree, int32_t periodic, int32_t rational, const Array_t* points,
                             const Array_t* weights, NurbsCurve_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (points == nullptr) return ERR_OK;
  *out = nullptr;
  const int32_t n = ArrayCount(points), d = degree;
  if (d < 1 || d > kNlibMaxDegree) return ErrorFail(ERR_BAD_ARG, kSrc);
  // An open curve of degree d needs at least d + 1 poles, so a cubic needs 4.
  if ((periodic == 0 && n < d + 1) || (periodic != 0 && n < 2)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (rational != 0 && (weights == nullptr || ArrayCount(weights) < n)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A periodic curve repeats poles so that it runs on smoothly over the seam. With n = 5 and d = 3
  // there are m = 7 poles and k = 11 knots; an open curve would have 5 and 9.
  const int32_t m = periodic != 0 ? n - 1 + d : n;
  const int32_t k = m + d + 1;
  std::vector<NlibVec_t> pts(static_cast<size_t>(m));
  std::vector<double> w(static_cast<size_t>(m), 1.0), u(static_cast<size_t>(k));
  for (int32_t i = 0; i < m; ++i) {
    // Wrapped poles start again at point 1, not 0, because the last given point is taken to repeat
    // the first. For n = 5, poles 5 and 6 are points 1 and 2.
    int32_t src = i < n ? i : i - n + 1;
    const auto* p = static_cast<const Vec3_t*>(ArrayAt(points, src));
    pts[i] = {p->x, p->y, p->z};
    if (rational != 0 && i < n) w[i] = *static_cast<const double*>(ArrayAt(weights, i));
  }
  if (periodic == 0) {
    // Puts d + 1 equal knots at each end, which makes the curve start and end on its outer poles.
    for (int32_t i = 0; i <= d; ++i) {
      u[i] = 0.0;
      u[k - 1 - i] = 1.0;
    }
    // Evenly spaced inner knots. With n = 5 and d = 3 there is one, u[4] = 1/2; with n = d + 1
    // there are none and the curve is a single Bezier span.
    for (int32_t i = 1; i <= n - d - 1; ++i) u[d + i] = double(i) / (n - d);
  } else {
    // Knots d to m cover 0 to 1 in n - 1 equal steps. For n = 5 and d = 3, u[3] to u[7] are 0,
    // 0.25, 0.5, 0.75 and 1.
    for (int32_t i = 0; i <= m - d; ++i) u[d + i] = double(i) / (n - 1);
    // Carries the same step outwards on both sides; in that example u[2] to u[0] are -0.25, -0.5
    // and -0.75, and u[8] to u[10] are 1.25, 1.5 and 1.75.
    for (int32_t j = 0; j < d; ++j) {
      u[d - 1 - j] = -double(j + 1) / (n - 1);
      u[m + 1 + j] = u[m] + double(j + 1) / (n - 1);
    }
  }
  NlibContext* ctx = NlibDefaultContext();
  NlibCurve_t* curve = S_getcus(ctx);
  if (curve == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  if (N_igs126(m - 1, int16_t(d), u.data(), w.data(), pts.data(), u[d], u[m], curve, ctx) != NLIB_OK) {
    U_kilcur(curve, ctx);
    return ErrorFail(ERR_NURBS, kSrc);
  }
  NurbsCurve_t* record = nullptr;
  ErrorKind rc = NlibCurveWrap(curve, ctx, &record);
  if (rc != ERR_OK) {
    U_kilcur(curve, ctx);
    return ErrorFail(rc, kSrc);
  }
  // Overrides what NlibCurveWrap derived: the flag records what the caller asked for, even if all
  // weights happen to be 1.
  record->rational = rational != 0 ? 1 : 0;
  record->periodic = periodic != 0 ? 1 : 0;
  *out = record;
  return ERR_OK;
}

// Chooses the library constructor by whether weights are given, then has E_curdef check the
// finished definition before handing it out. The caller owns the bare curve and must kill it in
// the same context.
ErrorKind NLIBFormulateNlibCurve(NlibContext* context, int32_t degree, int32_t knotCount, const double* knots,
                                 int32_t poleCount, const double* points, const double* weights, NlibCurve_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (context == nullptr || knots == nullptr || points == nullptr || poleCount < 1 || knotCount < 1) {
    return ErrorFail(ERR_NURBS, kSrc);
  }
  NlibCurve_t* curve = S_getcus(context);
  if (curve == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  U_inicur(curve);
  NlibStatus st;
  if (weights == nullptr) {
    std::vector<NlibPoint_t> poles(static_cast<size_t>(poleCount));
    for (int32_t i = 0; i < poleCount; ++i) poles[i] = {points[3 * i], points[3 * i + 1], points[3 * i + 2], 1.0};
    st = U_makcu2(curve, poles.data(), poleCount - 1, int16_t(degree), knots, knotCount - 1, context);
  } else {
    // U_makcu3 is given coordinates already multiplied by their weights, in one array per axis,
    // with the weights alongside.
    std::vector<double> wx(static_cast<size_t>(poleCount)), wy(static_cast<size_t>(poleCount)), wz(static_cast<size_t>(poleCount));
    for (int32_t i = 0; i < poleCount; ++i) {
      wx[i] = weights[i] * points[3 * i];
      wy[i] = weights[i] * points[3 * i + 1];
      wz[i] = weights[i] * points[3 * i + 2];
    }
    st = U_makcu3(curve, wx.data(), wy.data(), wz.data(), weights, poleCount - 1, int16_t(degree), knots,
                  knotCount - 1, context);
  }
  // Running out of memory is reported apart from ERR_NURBS, so a caller can tell it from bad curve
  // data.
  if (st == NLIB_NO_MEMORY) {
    U_kilcur(curve, context);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  if (st != NLIB_OK || E_curdef(curve, "NLIBFormulateNlibCurve") != NLIB_OK) {
    U_kilcur(curve, context);
    return ErrorFail(ERR_NURBS, kSrc);
  }
  *out = curve;
  return ERR_OK;
}

// Copies the points into a library work block, lets N_fitgca fill the curve and wraps the result.
// The work block is needed only for the fit.
ErrorKind NlibCurveFit(NlibContext* context, int32_t degree, int32_t pointCount, const Vec3_t* points,
                       NurbsCurve_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (points == nullptr || pointCount < 1 || degree < 1 || degree > kNlibMaxDegree) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  NlibContext* ctx = Resolve(context);
  NlibVec_t* pts = S_getp1d(pointCount - 1, ctx);
  NlibCurve_t* curve = S_getcus(ctx);
  if (pts == nullptr || curve == nullptr) {
    S_relblk(pts);
    if (curve != nullptr) U_kilcur(curve, ctx);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  for (int32_t i = 0; i < pointCount; ++i) pts[i] = {points[i].x, points[i].y, points[i].z};
  U_inicur(curve);
  NlibStatus st = N_fitgca(pts, pointCount - 1, pointCount - 1, int16_t(degree), 2, curve, ctx);
  // Released before the status is looked at, so the success and failure paths both give the block
  // back.
  S_relblk(pts);
  if (st != NLIB_OK) {
    U_kilcur(curve, ctx);
    return ErrorFail(ErrorKind(st), kSrc);
  }
  // Wrapping needs a real context, so the resolved one is passed. Afterwards the record is given
  // the caller's own value, which keeps NULL as the mark for the default context.
  ErrorKind rc = NlibCurveWrap(curve, ctx, out);
  if (rc != ERR_OK) {
    U_kilcur(curve, ctx);
    return ErrorFail(rc, kSrc);
  }
  (*out)->context = context;
  return ERR_OK;
}

ErrorKind NlibCurvePolylineFromTrace(const Trace_t* trace, NlibCurve_t** out, NlibContext* context) {
  ErrorKind rc = NlibPolylineFromTrace(trace, context, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Gives an existing record a polyline curve made from the trace, in the record's own context. A
// NULL trace is a success that leaves the record as it was, and the record's flags are not updated
// in either case.
ErrorKind NlibCurveSetPolyline(const Trace_t* trace, double tolerance, NurbsCurve_t* record) {
  if (record == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (trace == nullptr) return ERR_OK;
  Trace_t* polyline = nullptr;
  ErrorKind rc = TraceToPolyline(tolerance, trace, &polyline);
  if (rc == ERR_OK) rc = NlibCurvePolylineFromTrace(polyline, &record->curve, Resolve(record->context));
  // The polyline is only a stepping stone between the trace and the library curve, so it goes
  // whether or not the conversion worked.
  RingDestroy(&polyline);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Unlike NlibCurveSetPolyline, this makes the record too and wraps the curve, so dimension,
// rational and closed are derived. A NULL trace is an error here.
ErrorKind NlibCurveFromTrace(const Trace_t* trace, double tolerance, NurbsCurve_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  NlibContext* ctx = NlibDefaultContext();
  Trace_t* polyline = nullptr;
  NlibCurve_t* curve = nullptr;
  ErrorKind rc = TraceToPolyline(tolerance, trace, &polyline);
  if (rc == ERR_OK) rc = NlibCurvePolylineFromTrace(polyline, &curve, ctx);
  RingDestroy(&polyline);
  if (rc == ERR_OK) {
    rc = NlibCurveWrap(curve, ctx, out);
    if (rc != ERR_OK) U_kilcur(curve, ctx);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Walks the list until it returns to its head or reaches NULL, adding one record per node. A node
// without a trace still gets a record, one with no curve, so ring positions match list positions.
// Any failure discards the whole ring.
ErrorKind NlibCurvesFromTraces(const TraceListNode_t* list, Ring_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double tolerance = 0.0;
  TolGet(TOL_SLOT_CHORD, &tolerance);
  Ring_t* ring = nullptr;
  ErrorKind rc = RingCreate(sizeof(NurbsCurve_t*), &ring);
  const TraceListNode_t* node = list;
  while (rc == ERR_OK) {
    NurbsCurve_t* record = NewRecord();
    if (record == nullptr) {
      rc = ERR_NO_MEMORY;
      break;
    }
    rc = NlibCurveSetPolyline(node->trace, tolerance, record);
    if (rc == ERR_OK) rc = RingAdd(ring, &record);
    if (rc != ERR_OK) {
      // This record did not get into the ring, so freeing the ring below would miss it.
      NlibCurveFree(record);
      break;
    }
    node = static_cast<const TraceListNode_t*>(node->next);
    if (node == list || node == nullptr) break;
  }
  if (rc != ERR_OK) {
    NlibCurveListFree(&ring);
    return ErrorFail(rc, kSrc);
  }
  *out = ring;
  return ERR_OK;
}

// Clears both outputs before the checks, so a failed call leaves zeros. The point comes back still
// multiplied by its weight; divide by the weight to get its position.
ErrorKind NlibCurveGetPole(const NurbsCurve_t* record, int32_t index, Vec3_t* point, double* weight) {
  if (point != nullptr) *point = Vec3_t{0, 0, 0};
  if (weight != nullptr) *weight = 0.0;
  if (record == nullptr || point == nullptr || weight == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (record->curve == nullptr || record->curve->polygon == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (index < 0 || index > record->curve->polygon->last) return ErrorFail(ERR_BAD_ARG, kSrc);
  const NlibPoint_t& p = record->curve->polygon->poles[index];
  *point = Vec3_t{p.x, p.y, p.z};
  *weight = p.w;
  return ERR_OK;
}

// The caller must pass coordinates already multiplied by the weight. The record's rational, closed
// and dimension flags are not brought up to date.
ErrorKind NlibCurveSetPole(NurbsCurve_t* record, int32_t index, const Vec3_t* point, double weight) {
  if (record == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (record->curve == nullptr || record->curve->polygon == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (index < 0 || index > record->curve->polygon->last) return ErrorFail(ERR_BAD_ARG, kSrc);
  record->curve->polygon->poles[index] = {point->x, point->y, point->z, weight};
  return ERR_OK;
}

// Only w changes, so the position the pole stands for moves: a stored x of 4 means 4 at weight 1
// but 2 at weight 2. To keep the position, use NlibCurveSetPole with rescaled coordinates.
ErrorKind NlibCurveSetWeight(NurbsCurve_t* record, int32_t index, double weight) {
  if (record == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (record->curve == nullptr || record->curve->polygon == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (index < 0 || index > record->curve->polygon->last) return ErrorFail(ERR_BAD_ARG, kSrc);
  record->curve->polygon->poles[index].w = weight;
  return ERR_OK;
}

ErrorKind NlibCurveGetKnot(const NurbsCurve_t* record, int32_t index, double* out) {
  if (out != nullptr) *out = 0.0;
  if (record == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (record->curve == nullptr || record->curve->knots == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (index < 0 || index > record->curve->knots->last) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = record->curve->knots->values[index];
  return ERR_OK;
}

// The polygon stores its highest index, hence the + 1. A missing record, curve or polygon counts
// as 0, so a loop over the poles simply does not run.
int32_t NlibCurvePoleCount(const NurbsCurve_t* record) {
  if (record == nullptr || record->curve == nullptr || record->curve->polygon == nullptr) return 0;
  return record->curve->polygon->last + 1;
}

int32_t NlibCurveKnotCount(const NurbsCurve_t* record) {
  if (record == nullptr || record->curve == nullptr || record->curve->knots == nullptr) return 0;
  return record->curve->knots->last + 1;
}

int32_t NlibCurveDegree(const NurbsCurve_t* record) {
  if (record == nullptr || record->curve == nullptr) return 0;
  return record->curve->degree;
}

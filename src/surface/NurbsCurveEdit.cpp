/*
 * Edits a curve record in place, or derives a new record and leaves the input alone. Reversal and
 * rotation change the library curve and then the cached trace. Each derivation takes an empty
 * library curve from FreshCurve, lets the library fill it and hands it to NlibCurveWrap; until
 * that succeeds the function still owns the curve and must Release it on every way out. Library
 * calls share the default context, so edits must not run on two threads at once.
 */
#include "surface/NurbsCurveEdit.h"

#include <cmath>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "trace/traceTransform.h"

namespace {

const char kSrc[] = "src/NurbsCurveEdit";

// A weight this close to 1 is left as it is by NlibCurveSetWeighted, and one
// this close to 0 is not divided by.
constexpr double kWeightTol = 1e-14;

// The payload holds a pointer to the child record, not the record itself, hence the second
// dereference; node must not be null.
NurbsCurve_t* ChildAt(const RingNode_t* node) { return *static_cast<NurbsCurve_t**>(node->payload); }

// A fresh, empty library curve of the default context; NULL when none can be
// had.
NlibCurve_t* FreshCurve() {
  NlibContext* ctx = NlibDefaultContext();
  NlibCurve_t* curve = S_getcus(ctx);
  if (curve != nullptr) U_inicur(curve);
  return curve;
}

// Accepts null, so an error path can release both curves of a pair when only one was obtained.
void Release(NlibCurve_t* curve) {
  if (curve != nullptr) U_kilcur(curve, NlibDefaultContext());
}

}  // namespace

ErrorKind NlibCurveReverse(NurbsCurve_t* record) {
  if (record == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (record->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Source and destination are the same curve. A refusal returns before the trace is reversed, so
  // the trace turns round only together with the curve.
  if (N_currev(record->curve, record->curve, NlibDefaultContext()) != NLIB_OK) return ErrorFail(ERR_FAILED, kSrc);
  if (record->trace != nullptr) RingReverse(record->trace);
  return ERR_OK;
}

ErrorKind NlibCurveRotate(const Vec3_t* axis, const Vec3_t* point, double angle, NurbsCurve_t* record) {
  if (record == nullptr || axis == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Only an exact zero vector is rejected here; a very short axis still goes on to the library.
  if (axis->x == 0.0 && axis->y == 0.0 && axis->z == 0.0) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (record->curve == nullptr && record->children == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind rc = ERR_OK;
  // The library reads three consecutive doubles from &point->x and &axis->x, so Vec3_t must keep
  // x, y and z adjacent and in that order.
  if (record->curve != nullptr && N_currot(record->curve, &point->x, &axis->x, angle) != NLIB_OK) {
    rc = ErrorFail(ERR_FAILED, kSrc);
  }
  if (record->children != nullptr) {
    RingNode_t* first = RingFirstNode(record->children);
    for (RingNode_t* node = first; node != nullptr;) {
      // The recursion also turns each child's own children and trace. The ring is circular, so the
      // walk ends on coming back to the first node.
      if (NlibCurveRotate(axis, point, angle, ChildAt(node)) != ERR_OK) break;
      node = RingNodeNext(node);
      if (node == first) break;
    }
  }
  if (record->trace != nullptr) {
    // The trace turns about a unit axis; the library normalises its own.
    Vec3_t unit = *axis;
    if (VecNormalize(&unit) == ERR_OK) TraceRotate(record->trace, point, &unit, angle);
  }
  return rc;
}

ErrorKind NlibCurveMirror(int32_t type, const Vec3_t* point, NurbsCurve_t* record) {
  if (record == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  NlibCurve_t* curve = record->curve;
  if (curve == nullptr || curve->polygon == nullptr || curve->polygon->poles == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  // The type is looked at after the curve, so an unknown type on a record without poles still
  // gives ERR_EMPTY.
  if (type < 0 || type > 2) return ERR_OK;
  // The poles are stored weighted: the Euclidean coordinate c = s / w is
  // reflected to 2 p - c, so the stored one becomes 2 p w - s.
  const double mirror = type == 0 ? point->z : type == 1 ? point->y : point->x;
  bool lifted = false;
  // last is the index of the last pole, not a count, hence <=.
  for (int32_t i = 0; i <= curve->polygon->last; ++i) {
    NlibPoint_t& pole = curve->polygon->poles[i];
    double& s = type == 0 ? pole.z : type == 1 ? pole.y : pole.x;
    // Example: with the plane at 3, a pole at 5 with weight 2 is stored as 10 and becomes 2 * 3 *
    // 2 - 10 = 2, which is 2 / 2 = 1, the mirror image of 5. A plain 2 p - s would be right only
    // for weight 1.
    s = 2.0 * mirror * pole.w - s;
    if (pole.z != 0.0) lifted = true;
  }
  // A plane curve mirrored in z off its plane leaves it.
  if (lifted) {
    // The z test runs for every type, so a curve that already had height is marked too. The
    // dimension is only raised, in both places together so that record and library curve agree; a
    // curve mirrored into z = 0 keeps its old one.
    curve->dimension = 3;
    record->dimension = 3;
  }
  return ERR_OK;
}

// Nothing stores which form the poles are in, so the caller must know it. Weighting twice scales
// twice: x = 3 with weight 2 becomes 6, then 12.
ErrorKind NlibCurveSetWeighted(NurbsCurve_t* record, int32_t toWeighted) {
  if (record == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  NlibCurve_t* curve = record->curve;
  if (curve == nullptr || curve->polygon == nullptr || curve->polygon->poles == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  if (NlibCurveIsRational(curve) == 0) return ERR_OK;
  for (int32_t i = 0; i <= curve->polygon->last; ++i) {
    NlibPoint_t& pole = curve->polygon->poles[i];
    if (std::fabs(pole.w - 1.0) <= kWeightTol) continue;
    if (toWeighted != 0) {
      pole.x *= pole.w;
      pole.y *= pole.w;
      pole.z *= pole.w;
    } else if (std::fabs(pole.w) > kWeightTol) {
      pole.x /= pole.w;
      pole.y /= pole.w;
      pole.z /= pole.w;
    }
  }
  return ERR_OK;
}

ErrorKind NlibCurveSplit(const NurbsCurve_t* record, double t, NurbsCurve_t** first, NurbsCurve_t** second) {
  // Each output is cleared before the arguments are checked, so the caller finds NULL there after
  // any failure.
  if (first != nullptr) *first = nullptr;
  if (second != nullptr) *second = nullptr;
  if (record == nullptr || first == nullptr || second == nullptr || record->curve == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  NlibContext* ctx = NlibDefaultContext();
  NlibCurve_t* a = FreshCurve();
  NlibCurve_t* b = FreshCurve();
  if (a == nullptr || b == nullptr) {
    Release(a);
    Release(b);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  const NlibStatus st = N_toocsp(record->curve, t, a, b, ctx);
  if (st != NLIB_OK) {
    Release(a);
    Release(b);
    return ErrorFail(ErrorKind(st), kSrc);
  }
  NurbsCurve_t* ra = nullptr;
  NurbsCurve_t* rb = nullptr;
  // Ownership moves one curve at a time: once a is wrapped, ra owns it and must be freed as a
  // record. Wrapping b is the last step that can fail, so on this error path b is still unowned
  // and is released directly.
  ErrorKind rc = NlibCurveWrap(a, ctx, &ra);
  if (rc == ERR_OK) rc = NlibCurveWrap(b, ctx, &rb);
  if (rc != ERR_OK) {
    if (ra != nullptr) {
      NlibCurveFree(ra);  // releases a with it
    } else {
      Release(a);
    }
    Release(b);
    return ErrorFail(rc, kSrc);
  }
  *first = ra;
  *second = rb;
  return ERR_OK;
}

ErrorKind NlibCurveChangeDegree(const NurbsCurve_t* record, int32_t degree, NurbsCurve_t** out) {
  if (out != nullptr) *out = nullptr;
  if (record == nullptr || out == nullptr || degree < 1) return ErrorFail(ERR_FAILED, kSrc);
  if (record->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const int32_t current = record->curve->degree;
  if (degree == current) return ErrorFail(ERR_BAD_ARG, kSrc);
  NlibContext* ctx = NlibDefaultContext();
  NlibCurve_t* fresh = FreshCurve();
  if (fresh == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  NlibStatus st = NLIB_OK;
  if (degree > current) {
    // The library takes the number of degrees to add, not the target: from 3 to 5 it gets 2.
    st = N_toocde(record->curve, degree - current, fresh, ctx, ctx);
  } else {
    // One degree per call: the first from the curve, the later ones in place.
    for (int32_t d = current; d > degree && st == NLIB_OK; --d) {
      int16_t spans = -1;
      double deviation = 0.0;
      // Lowering 5 to 3 runs with d = 5, reading the record's curve and writing fresh, then with d
      // = 4, reading and writing fresh, so the input curve is only read. The tolerance applies to
      // each step by itself, not to their sum.
      st = N_toocdr(d == current ? record->curve : fresh, kNurbsDegreeReduceTol, &spans, &deviation, fresh, ctx);
    }
  }
  if (st != NLIB_OK) {
    Release(fresh);
    return ErrorFail(ErrorKind(st), kSrc);
  }
  ErrorKind rc = NlibCurveWrap(fresh, ctx, out);
  if (rc != ERR_OK) {
    Release(fresh);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind NlibCurveRemoveKnots(const NurbsCurve_t* record, double tolerance, NurbsCurve_t** out) {
  if (out != nullptr) *out = nullptr;
  if (record == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (record->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  NlibContext* ctx = NlibDefaultContext();
  NlibCurve_t* fresh = FreshCurve();
  if (fresh == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const NlibStatus st = N_toocra(record->curve, tolerance, fresh, ctx);
  if (st != NLIB_OK) {
    Release(fresh);
    return ErrorKind(st);
  }
  // These are last indices, so comparing them compares counts; a drop in either one is enough.
  // Otherwise the copy is discarded and the caller goes on using the original.
  const bool fewer = fresh->knots->last < record->curve->knots->last ||
                     fresh->polygon->last < record->curve->polygon->last;
  if (!fewer) {
    Release(fresh);
    return ERR_NOTHING_REMOVED;
  }
  ErrorKind rc = NlibCurveWrap(fresh, ctx, out);
  if (rc != ERR_OK) {
    Release(fresh);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind NlibCurveCurext(NurbsCurve_t* record, double startLength, double endLength, int32_t kind) {
  if (record == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (record->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  return ErrorKind(N_curext(record->curve, startLength, endLength, int16_t(kind)));
}

namespace {

// The arrays of a derived curve go with the record's context.
NlibContext* RecordContext(const NurbsCurve_t* record) {
  return record->context != nullptr ? record->context : NlibDefaultContext();
}

// Wraps a fresh curve a library call filled (status st), or releases it.
ErrorKind WrapDerived(NlibStatus st, NlibCurve_t* fresh, NurbsCurve_t** out) {
  // Takes over fresh in every case, by wrapping or releasing it, so a caller must not touch that
  // pointer afterwards. Status codes leave here directly, without ErrorFail.
  if (st != NLIB_OK) {
    Release(fresh);
    return ErrorKind(st);
  }
  const ErrorKind rc = NlibCurveWrap(fresh, NlibDefaultContext(), out);
  if (rc != ERR_OK) Release(fresh);
  return rc;
}

}  // namespace

ErrorKind NlibCurveOffset(const NurbsCurve_t* record, const Vec3_t* normal, double distance, double tolerance,
                          NurbsCurve_t** out) {
  if (out != nullptr) *out = nullptr;
  if (record == nullptr || normal == nullptr || out == nullptr) return ERR_BAD_ARG;
  if (record->curve == nullptr) return ERR_EMPTY;
  NlibCurve_t* fresh = FreshCurve();
  if (fresh == nullptr) return ERR_NO_MEMORY;
  const double n[3] = {normal->x, normal->y, normal->z};
  // The caller's one tolerance fills all three tolerance arguments.
  const NlibStatus st = N_appocp(record->curve, n, distance, kNlibOffsetDegree, 0, 2, 0, tolerance, tolerance,
                                 tolerance, fresh, NlibDefaultContext());
  return WrapDerived(st, fresh, out);
}

ErrorKind NlibCurveCurxcd(const NurbsCurve_t* record, double length, int32_t end, NurbsCurve_t** out) {
  if (out != nullptr) *out = nullptr;
  if (record == nullptr || out == nullptr) return ERR_BAD_ARG;
  if (record->curve == nullptr) return ERR_EMPTY;
  // Here ERR_OK comes with a NULL output, so callers have to test the pointer as well as the
  // status. The check stands before FreshCurve, so there is nothing to release.
  if (record->closed != 0) return ERR_OK;
  NlibCurve_t* fresh = FreshCurve();
  if (fresh == nullptr) return ERR_NO_MEMORY;
  const NlibStatus st = N_curxcd(record->curve, length, NLIB_EXTEND_TANGENT, end == 1 ? NLIB_END_END : NLIB_END_START,
                                 2, fresh, RecordContext(record), NlibDefaultContext());
  return WrapDerived(st, fresh, out);
}

ErrorKind NlibCurveCurxcp(const NurbsCurve_t* record, const Vec3_t* point, int32_t side, NurbsCurve_t** out) {
  if (out != nullptr) *out = nullptr;
  if (record == nullptr || point == nullptr || out == nullptr) return ERR_BAD_ARG;
  if (record->curve == nullptr) return ERR_EMPTY;
  NlibCurve_t* fresh = FreshCurve();
  if (fresh == nullptr) return ERR_NO_MEMORY;
  const double at[3] = {point->x, point->y, point->z};
  // The library counts the ends from 1: side 0, the start, is passed as 1, and side 1, the end, as
  // 2.
  const NlibStatus st =
      N_curxcp(record->curve, at, int16_t(side + 1), 2, fresh, RecordContext(record), NlibDefaultContext());
  return WrapDerived(st, fresh, out);
}

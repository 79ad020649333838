/*
 * Turns curve records into traces, moves curves and surfaces by matrices, frames or vectors, and
 * repairs lists of loop traces. NlibCurveToTrace tries the circle form first, then the line form,
 * and strokes whatever is left; for a composite it calls itself on each child and joins the pieces
 * in ring order. The transforms edit the library geometry, and the matrix and frame versions for
 * curves also move the trace kept beside it so the two stay in step. Loop repair works on copies
 * and hands out a new list.
 */
#include "surface/NurbsCurveConvert.h"

#include <cfloat>
#include <cmath>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/internal/NurbsConvert.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsStroke.h"
#include "trace/traceChain.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceMaintain.h"
#include "trace/tracePositions.h"
#include "trace/traceRegions.h"
#include "trace/traceResample.h"
#include "trace/traceTransform.h"

namespace {

const char kSrc[] = "src/NurbsCurveConvert";

// Below this length the cross product of the two circle directions is taken as zero, so they span
// no plane.
constexpr double kAxisMin = 1e-14;
constexpr double kFullSweepDegrees = 1e-6;
constexpr double kArcChordMin = 1e-6;
constexpr double kDegreesToRadians = 3.141592653589793 / 180.0;
// Loop repair: ends chained within this; traces thinned above it.
constexpr double kLoopChainGap = 1e-6;
constexpr double kLoopThinFrom = 1e-6;
// Gaps up to this many tolerances are closed before the loops are judged.
constexpr double kLoopGapFactor = 10.0;
// A loop is closed when its ends meet within this in XY.
constexpr double kLoopClosedGap = 1e-14;
// The final closing takes any gap.
constexpr double kLoopCloseAnyGap = DBL_MAX;

NurbsCurve_t* ChildAt(const RingNode_t* node) { return *static_cast<NurbsCurve_t**>(node->payload); }

// Accepts a trace that is already NULL, so clean-up code can call it on every path. Callers rely
// on RingDestroy clearing the pointer, as the loop repair tests its copy again after freeing it.
void FreeTrace(Trace_t** t) {
  if (*t != nullptr) RingDestroy(t);
}

// Compares only x and y; ends that differ in z alone still count as closed. A trace without
// vertices is not closed.
bool ClosedXY(const Trace_t* t) {
  const TraceVertex_t* a = TraceFirstVertex(t);
  const TraceVertex_t* b = TraceLastVertex(t);
  return a != nullptr && std::hypot(a->x - b->x, a->y - b->y) <= kLoopClosedGap;
}

}  // namespace

// Writes an arc as three vertices: the evaluated start, a flagged point halfway round, and the
// evaluated end. A full circle goes to TraceCircleCreate, because coinciding ends would not
// determine an arc.
ErrorKind NlibCircularCurveToTrace(double tolerance, const NurbsCurve_t* curve, Trace_t** out) {
  if (out == nullptr || curve == nullptr || curve->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  NlibCircleData_t circle;
  ErrorKind rc = CurveCircleData(curve->curve, tolerance, &circle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (circle.type != NLIB_CURVE_CIRCULAR) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t last = 0;
  double* u = nullptr;
  U_curknt(curve->curve, &last, &u);
  double s[3], e[3];
  NlibStatus st = N_curevn(curve->curve, u[0], 1, s);
  if (st == NLIB_OK) st = N_curevn(curve->curve, u[last], 2, e);
  if (st != NLIB_OK) return ErrorFail(ErrorKind(st), kSrc);
  const Vec3_t& a = circle.first;
  const Vec3_t& b = circle.second;
  // The normal of the circle's plane, from the cross product of its two directions; scaled to unit
  // length below, it serves as the z axis of the circle's frame.
  Vec3_t n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // Written as a negated comparison so that a NaN length is rejected too.
  if (!(len > kAxisMin)) return ErrorFail(ERR_DEGENERATE, kSrc);
  n = {n.x / len, n.y / len, n.z / len};
  Mat3_t m;
  if (Mat3FromXZAxes(&a, &n, &m) != ERR_OK) {
    Vec3_t fx{1, 0, 0}, fz{0, 0, 1};
    rc = Mat3FromXZAxes(&fx, &fz, &m);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  Vec3_t x, y, z;
  Mat3GetRows(&m, &x, &y, &z);
  double ang = circle.sweep * kDegreesToRadians, r = circle.radius;
  // Distance between the arc's ends, worked out in the circle's own plane. A radius of 2 and a
  // sweep of 90 degrees give hypot(2, -2), about 2.83.
  double chord = std::hypot(r - r * std::cos(ang), -r * std::sin(ang));
  if (std::fabs(circle.sweep - 360.0) <= kFullSweepDegrees || chord <= kArcChordMin) {
    rc = TraceCircleCreate(&circle.centre, r, &x, &z, out);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  Trace_t* trace = nullptr;
  rc = TraceCreate(&trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The middle vertex lies at half the sweep, measured from the x axis towards y. With radius 2
  // and 90 degrees, both offsets from the centre are 2 * 0.707, about 1.41.
  double c = std::cos(ang / 2.0), sn = std::sin(ang / 2.0);
  const Vec3_t& o = circle.centre;
  TraceVertex_t v[3]{};
  // The end vertices come from evaluating the curve, not from the circle data, so they match the
  // curve's own ends.
  v[0].x = s[0], v[0].y = s[1], v[0].z = s[2];
  v[1].x = o.x + r * (c * x.x + sn * y.x);
  v[1].y = o.y + r * (c * x.y + sn * y.y);
  v[1].z = o.z + r * (c * x.z + sn * y.z);
  v[1].flags = TRACE_VF_ARC;
  v[2].x = e[0], v[2].y = e[1], v[2].z = e[2];
  for (int32_t k = 0; k < 3 && rc == ERR_OK; ++k) rc = TraceAddVertex(trace, &v[k]);
  if (rc != ERR_OK) {
    FreeTrace(&trace);
    return ErrorFail(rc, kSrc);
  }
  *out = trace;
  return ERR_OK;
}

// Uses only the two end points and ignores whatever lies between, so the caller must already know
// that the curve is straight.
ErrorKind NlibLineCurveToTrace(const NurbsCurve_t* curve, Trace_t** out) {
  if (curve == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (curve->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t last = 0;
  double* u = nullptr;
  double s[3], e[3];
  if (U_curknt(curve->curve, &last, &u) != NLIB_OK || N_curevn(curve->curve, u[0], 1, s) != NLIB_OK ||
      N_curevn(curve->curve, u[last], 2, e) != NLIB_OK) {
    return ErrorFail(ERR_NURBS, kSrc);
  }
  Vec3_t a{s[0], s[1], s[2]}, b{e[0], e[1], e[2]};
  ErrorKind rc;
  // Ends this close give no usable direction, so the result is a single-point trace instead of a
  // line.
  if (std::hypot(a.x - b.x, a.y - b.y, a.z - b.z) < kLineCurvePointGap) {
    TraceListNode_t* node = nullptr;
    int32_t flag = 0;
    rc = TraceListPointCreate(&a, &node, &flag);
    if (rc == ERR_OK) {
      *out = node->trace;
      // Detaching the trace from its node before the list is freed keeps it alive for the caller.
      node->trace = nullptr;
      TraceFreeList(&node);
    }
  } else {
    rc = TraceLineCreate(&a, &b, out);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Tolerance governs both the shape tests and the stroking. A composite whose ring has no first
// node succeeds with out left NULL, so callers must check the pointer as well as the result.
ErrorKind NlibCurveToTrace(double tolerance, const NurbsCurve_t* curve, Trace_t** out) {
  if (curve == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  ErrorKind rc;
  if (curve->curve != nullptr || curve->children == nullptr) {
    // Only an answer of exactly 1 counts as yes; any other value from the shape tests falls
    // through to the next form.
    if (NlibCurveIsCircular(tolerance, curve) == 1) {
      rc = NlibCircularCurveToTrace(tolerance, curve, out);
    } else if (NlibCurveIsLine(curve, tolerance) == 1) {
      rc = NlibLineCurveToTrace(curve, out);
    } else {
      // The record's closed flag matters only in this general case; the circle and line forms work
      // from the geometry.
      rc = CurveToTrace(curve->closed, tolerance, curve->curve, out);
    }
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  Trace_t* result = nullptr;
  rc = ERR_OK;
  RingNode_t* first = RingFirstNode(curve->children);
  for (RingNode_t* node = first; node != nullptr && rc == ERR_OK;) {
    Trace_t* piece = nullptr;
    rc = NlibCurveToTrace(tolerance, ChildAt(node), &piece);
    if (rc == ERR_OK) {
      if (result == nullptr) {
        result = piece;
      } else {
        // Moves the vertices of the piece to the result, then frees what remains of the piece,
        // which also covers a failed move.
        rc = RingMoveAll(&piece, &result);
        FreeTrace(&piece);
      }
    }
    node = RingNodeNext(node);
    if (node == first) break;
  }
  if (rc != ERR_OK) {
    FreeTrace(&result);
    return ErrorFail(rc, kSrc);
  }
  *out = result;
  return ERR_OK;
}

// Takes simple curves only; a composite gives ERR_EMPTY. The trace is moved only after the curve
// has been transformed.
ErrorKind NlibCurveTransform(const Xform_t* x, NurbsCurve_t* curve) {
  if (x == nullptr || curve == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (curve->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind rc = NlibCurveApplyXform(x, curve->curve, NlibDefaultContext());
  if (rc == ERR_OK && curve->trace != nullptr) rc = TraceTransformMat4(x->m, curve->trace);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Carries on after a failure and reports the first error at the end, so an error does not mean
// that the other curves stayed where they were. A NULL ring is a success.
ErrorKind NlibCurvesTransform(const Xform_t* x, Ring_t* curves) {
  if (curves == nullptr) return ERR_OK;
  ErrorKind first = ERR_OK;
  RingNode_t* head = RingFirstNode(curves);
  for (RingNode_t* node = head; node != nullptr;) {
    ErrorKind rc = NlibCurveTransform(x, ChildAt(node));
    if (rc != ERR_OK && first == ERR_OK) first = rc;
    node = RingNodeNext(node);
    if (node == head) break;
  }
  return first == ERR_OK ? ERR_OK : ErrorFail(first, kSrc);
}

// Maps a simple curve, or each child of a composite, to world space when toWorld is nonzero and to
// the frame's local space otherwise. Children are handled in order and the first failure stops the
// walk, with earlier children already mapped.
ErrorKind NlibCurveTransformFrame(int32_t toWorld, const CvFrame_t* frame, NurbsCurve_t* curve, bool useWeights) {
  if (frame == nullptr || curve == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (curve->curve != nullptr) {
    // The address of the pointer is passed, so the mapping is able to put a different curve in the
    // record.
    rc = NlibCurveFrameMap(toWorld, frame, &curve->curve, useWeights);
  } else if (curve->children != nullptr) {
    RingNode_t* head = RingFirstNode(curve->children);
    for (RingNode_t* node = head; node != nullptr && rc == ERR_OK;) {
      rc = NlibCurveTransformFrame(toWorld, frame, ChildAt(node), useWeights);
      node = RingNodeNext(node);
      if (node == head) break;
    }
  } else if (curve->trace == nullptr) {
    // A record with only a trace is valid and has just its trace moved; one with nothing at all is
    // an error.
    rc = ERR_EMPTY;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (curve->trace != nullptr) TraceTransform(toWorld, frame, curve->trace);
  return ERR_OK;
}

// The poles pointer refers to the curve's own polygon, so writing through it changes the curve
// directly. Each pole's w is left as it is.
ErrorKind NlibCurvePolygonFrameMap(int32_t toWorld, const CvFrame_t* frame, NurbsCurve_t* curve) {
  if (frame == nullptr || curve == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (curve->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t last = 0;
  NlibPoint_t* poles = nullptr;
  if (U_curpol(curve->curve, &last, &poles) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  for (int32_t i = 0; i <= last; ++i) {
    Vec3_t p{poles[i].x, poles[i].y, poles[i].z}, q;
    if (toWorld != 0) {
      FrameToWorld(&p, frame, &q);
    } else {
      FrameToLocal(&p, frame, &q);
    }
    poles[i].x = q.x;
    poles[i].y = q.y;
    poles[i].z = q.z;
  }
  // A planar curve can be tilted out of its plane by the frame. One pole with a z other than 0 is
  // enough to convert it to a spatial curve, and the loop then stops because the conversion covers
  // the whole curve.
  if (curve->curve->dimension == 2) {
    for (int32_t i = 0; i <= last; ++i) {
      if (poles[i].z != 0.0) {
        U_cur2t3(curve->curve);
        break;
      }
    }
  }
  return ERR_OK;
}

ErrorKind NlibSurfaceTransform(const Xform_t* x, NurbsSurface_t* surface) {
  if (x == nullptr || surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (surface->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind rc = NlibSurfaceApplyXform(x, surface->surface, NlibDefaultContext());
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind NlibSurfaceTransformFrame(int32_t toWorld, const CvFrame_t* frame, NurbsSurface_t* surface) {
  if (frame == nullptr || surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (surface->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind rc = NlibSurfaceFrameMap(toWorld, frame, &surface->surface);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind NlibCurveTranslate(const Vec3_t* v, NurbsCurve_t* curve, int32_t argument1, int32_t argument2) {
  if (v == nullptr || curve == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A zero vector succeeds before the curve is looked at, so it is accepted even for a record
  // without a library curve.
  if (v->x == 0.0 && v->y == 0.0 && v->z == 0.0) return ERR_OK;
  if (curve->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double d[3] = {v->x, v->y, v->z};
  N_curtrl(curve->curve, d, argument1, argument2);
  return ERR_OK;
}

// Repairs each loop by itself first: clean the copy, split it where it crosses itself, chain the
// pieces and close small gaps. The combined pieces are then chained once more, forced closed and
// rid of tiny loops. The input list is not changed, and out may be NULL on success when nothing is
// left.
ErrorKind NlibRepairParamLoops(double tolerance, const TraceListNode_t* loops, TraceListNode_t** out) {
  if (loops == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  TraceListNode_t* result = nullptr;
  ErrorKind rc = ERR_OK;
  const TraceListNode_t* node = loops;
  do {
    TraceListNode_t* work = nullptr;
    Trace_t* copy = nullptr;
    if (node->trace != nullptr) rc = TraceCopy(node->trace, &copy);
    if (rc == ERR_OK && copy != nullptr) {
      // Rounding can make neighbouring vertices coincide, so the zero-length segments are removed
      // after it.
      TraceRoundCoords(copy);
      rc = TraceRemoveZeroSegments(&copy);
    }
    if (rc == ERR_OK && copy != nullptr && tolerance > kLoopThinFrom) {
      rc = TraceRemoveVertices(tolerance, nullptr, nullptr, copy);
      // Thinning may leave a single vertex, which bounds nothing; the loop is then dropped without
      // an error.
      if (rc == ERR_OK && RingCount(copy) < 2) FreeTrace(&copy);
    }
    if (rc == ERR_OK && copy != nullptr) {
      int32_t crosses = 0;
      rc = TraceSelfIntersects(copy, &crosses);
      if (rc == ERR_OK && crosses == 0) {
        rc = TraceListAppend(copy, &work);
        // The list node now owns the trace, so the pointer is cleared to keep the clean-up below
        // from freeing it.
        if (rc == ERR_OK) copy = nullptr;
      } else if (rc == ERR_OK) {
        TraceListNode_t* pieces = nullptr;
        // The trace crosses itself and is split into pieces that replace it. Any failure of the
        // split is reported as ERR_SELF_INTERSECTING, whatever error it gave.
        if (TraceResolveSelfIntersections(tolerance, &copy, &pieces) != ERR_OK) {
          rc = ERR_SELF_INTERSECTING;
        } else {
          BsListAppendList(pieces, reinterpret_cast<BsListNode_t**>(&work));
        }
      }
    }
    FreeTrace(&copy);
    if (rc == ERR_OK && work != nullptr) {
      rc = TraceGraphChain(kLoopChainGap, 0, &work);
      if (rc == ERR_OK) {
        bool allClosed = true;
        TraceListNode_t* w = work;
        do {
          if (w->trace != nullptr) {
            // Closes gaps of up to ten tolerances, 0.1 for a tolerance of 0.01, before the loop is
            // judged, so small openings do not send it to the wider chaining below.
            TraceCloseGapXY(kLoopGapFactor * tolerance, w->trace);
            allClosed = allClosed && ClosedXY(w->trace);
          }
          w = TraceListNext(w);
        } while (w != work);
        // At least one piece is still open, so the ends are joined again, now within the caller's
        // tolerance instead of kLoopChainGap.
        if (!allClosed) rc = TraceListChain(tolerance, &work);
      }
      if (rc == ERR_OK && work != nullptr) {
        BsListAppendList(work, reinterpret_cast<BsListNode_t**>(&result));
        // The nodes belong to the result now; clearing work keeps TraceFreeList from releasing
        // them.
        work = nullptr;
      }
    }
    TraceFreeList(&work);
    node = TraceListNext(node);
  } while (rc == ERR_OK && node != loops);
  if (rc == ERR_OK && result != nullptr) {
    // Pieces from different loops can meet only here, once they share a list. This has to come
    // before the forced closing, which leaves no free ends to join.
    rc = TraceGraphChain(kLoopChainGap, 0, &result);
    if (rc == ERR_OK && result != nullptr) {
      TraceListNode_t* w = result;
      do {
        if (w->trace != nullptr && !ClosedXY(w->trace)) TraceCloseGapXY(kLoopCloseAnyGap, w->trace);
        w = TraceListNext(w);
      } while (w != result);
      // Tiny loops can be judged only once everything is closed. A tolerance of 0.01 passes limits
      // of 0.1 and 0.0001.
      rc = TraceListDropSmallClosed(kLoopGapFactor * tolerance, tolerance * tolerance, &result);
    }
  }
  if (rc != ERR_OK) {
    TraceFreeList(&result);
    return ErrorFail(rc, kSrc);
  }
  *out = result;
  return ERR_OK;
}

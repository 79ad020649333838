/*
 * Turns the trims and edges of a B-rep face into traces and uses them to answer where points and
 * traces lie on the face. Trim curves are stroked on the surface into traces with x = u and y = v,
 * joined loop by loop, chained and, where a loop crosses itself, repaired. The 3D edge traces take
 * a separate path that does not use the surface. The inside test and the clipping both build a
 * nest from the parameter loops and ask it about single points. Partial traces, lists and nests
 * are held in locals, which the error paths free before handing the code back.
 */
#include "surface/internal/FaceBoundary.h"

#include <algorithm>
#include <cmath>

#include "base/tol.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsCurveConvert.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsStroke.h"
#include "surface/NurbsSurfaceQuery.h"
#include "surface/TopoEdit.h"
#include "trace/traceAppend.h"
#include "trace/traceChain.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"
#include "trace/traceSide.h"
#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/FaceBoundary";

// The chord tolerance's slot in the tolerance table.
constexpr int32_t kTolSlotChord = 7;
// Point inversion for the inside test accepts a foot at any distance.
constexpr double kFaceInsideReach = 1e300;

}  // namespace

ErrorKind NlibTrimToParamTrace(double tolerance, double paramTolerance, const ShellFace_t* face,
                               const NurbsCurve_t* trim, Trace_t** target) {
  // The comparisons are written as !(x >= 0.0) so that a NaN, for which every comparison is false,
  // is refused together with negative values; isfinite then refuses infinity.
  if (face == nullptr || face->surface == nullptr || face->surface->surface == nullptr || trim == nullptr ||
      target == nullptr || !(tolerance >= 0.0) || !std::isfinite(tolerance) || !(paramTolerance >= 0.0) ||
      !std::isfinite(paramTolerance)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const NlibSurface_t* surface = face->surface->surface;
  Trace_t* trace = nullptr;
  ErrorKind rc = ERR_OK;
  if (trim->trace != nullptr) {
    // A copy is taken because the vertices are moved into *target below, while the trim keeps its
    // own trace.
    rc = TraceCopy(trim->trace, &trace);
  } else if (trim->curve != nullptr) {
    // Scales the parameter tolerance by how coarse the chord tolerance is against the model
    // tolerance. With a chord tolerance of 0.01, a model tolerance of 0.001 and a parameter
    // tolerance of 0.0001 the stroke tolerance is 0.01 / 0.001 * 0.0001 = 0.001.
    const double strokeTolerance = tolerance / NlibModelTolerance() * paramTolerance;
    rc = CurveOnSurfaceToTrace(U_iscurc(trim->curve) == 1 ? 1 : 0, tolerance, strokeTolerance, trim->curve, surface,
                               &trace);
    if (rc == ERR_OK && trace != nullptr) rc = NlibTraceClampToDomain(surface, trim->curve, trace);
  } else {
    rc = ERR_EMPTY;
  }
  // The target is touched last, once stroking and clamping have succeeded. A stroke that gives no
  // trace without an error leaves the target alone and still returns ERR_OK.
  if (rc == ERR_OK && trace != nullptr) rc = RingMoveAll(&trace, target);
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

// The library curves of a trim curve, in order: a composite's children (and
// their children once more), or the curve itself.
template <typename F>
ErrorKind EachStrokable(const NurbsCurve_t* curve, F f) {
  if (curve == nullptr) return ERR_OK;
  // A composite is represented by its children alone: a curve or trace it holds itself is not
  // passed to f. An empty child ring falls through to the curve's own data below.
  if (curve->children != nullptr && RingCount(curve->children) > 0) {
    for (int32_t i = 0; i < RingCount(curve->children); ++i) {
      const auto* child = static_cast<const NurbsCurve_t*>(TopoListAt(curve->children, i));
      if (child == nullptr) continue;
      // A child with its own curve or trace is passed as it is and its children are not looked at.
      // The descent ends at the grandchildren; one that holds neither a curve nor a trace is
      // skipped.
      if (child->curve != nullptr || child->trace != nullptr) {
        ErrorKind rc = f(child);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      } else if (child->children != nullptr) {
        for (int32_t k = 0; k < RingCount(child->children); ++k) {
          const auto* grandchild = static_cast<const NurbsCurve_t*>(TopoListAt(child->children, k));
          if (grandchild == nullptr || (grandchild->curve == nullptr && grandchild->trace == nullptr)) continue;
          ErrorKind rc = f(grandchild);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
      }
    }
    return ERR_OK;
  }
  if (curve->curve != nullptr || curve->trace != nullptr) return f(curve);
  return ERR_OK;
}

// Steps shared by the loop traces: every trim stroked into one trace, zero
// segments removed; a null trace when nothing was stroked.
ErrorKind LoopTrace(double tolerance, double paramTolerance, const ShellLoop_t* loop, const ShellFace_t* face,
                    Trace_t** out) {
  *out = nullptr;
  Trace_t* trace = nullptr;
  ErrorKind rc = ERR_OK;
  // The trims are walked in ring order, and each stroked piece is appended to the same trace, so
  // the vertex order of the loop follows the order of its trims. The first failure ends the walk
  // through the loop condition.
  for (int32_t i = 0; loop->trims != nullptr && i < RingCount(loop->trims) && rc == ERR_OK; ++i) {
    const auto* trim = static_cast<const ShellTrim_t*>(TopoListAt(loop->trims, i));
    if (trim == nullptr) continue;
    rc = EachStrokable(trim->parCurve, [&](const NurbsCurve_t* c) {
      return NlibTrimToParamTrace(tolerance, paramTolerance, face, c, &trace);
    });
  }
  // Consecutive trims meet at a shared corner, so appending them can leave two equal vertices
  // there; the zero-length segments between them are removed once the whole loop is joined.
  if (rc == ERR_OK && trace != nullptr) rc = TraceRemoveZeroSegments(&trace);
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  *out = trace;
  return ERR_OK;
}

// Also serves as the face check for its callers: a null face, or one without a library surface,
// fails here, so they must call it before they read face->loops.
ErrorKind FaceParamTolerance(const ShellFace_t* face, double* out) {
  if (face == nullptr || face->surface == nullptr || face->surface->surface == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const ErrorKind rc = NlibSurfaceParamTolerance(face->surface->surface, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// Gives the face's loops as one list of chained parameter traces, which the caller owns. A face
// without loops, or whose loops stroke to nothing, gives ERR_OK and a null list.
ErrorKind NlibFaceParamBoundaries(double tolerance, const ShellFace_t* face, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  double ptol = 0.0;
  ErrorKind rc = FaceParamTolerance(face, &ptol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* list = nullptr;
  bool crossed = false;
  for (int32_t i = 0; face->loops != nullptr && i < RingCount(face->loops) && rc == ERR_OK; ++i) {
    const auto* loop = static_cast<const ShellLoop_t*>(TopoListAt(face->loops, i));
    if (loop == nullptr) continue;
    Trace_t* trace = nullptr;
    rc = LoopTrace(tolerance, ptol, loop, face, &trace);
    // On an error the continue leads to the loop condition, which ends the walk; an empty loop is
    // just passed over.
    if (rc != ERR_OK || trace == nullptr) continue;
    int32_t intersects = 0;
    rc = TraceSelfIntersects(trace, &intersects);
    crossed = crossed || intersects != 0;
    // From a successful append on, the list owns the trace. Before that it is still ours, so a
    // failed crossing test or a failed append destroys it here.
    if (rc == ERR_OK) rc = TraceListAppend(trace, &list);
    if (rc != ERR_OK) RingDestroy(&trace);
  }
  // Chaining runs over the whole list after the last loop, so that open traces from different
  // loops can be joined as well.
  if (rc == ERR_OK && list != nullptr) rc = TraceGraphChain(kFaceChainGap, 1, &list);
  // One self-crossing loop sends the complete list through the repair, which works on the chained
  // traces. The repair fills a new list, so the old one is freed whether it succeeded or not.
  if (rc == ERR_OK && crossed) {
    TraceListNode_t* repaired = nullptr;
    rc = NlibRepairParamLoops(ptol, list, &repaired);
    TraceFreeList(&list);
    list = repaired;
  }
  if (rc != ERR_OK) {
    TraceFreeList(&list);
    return ErrorFail(rc, kSrc);
  }
  *out = list;
  return ERR_OK;
}

// Gives a single loop as a list node, without the chaining and repair done for a whole face. *out
// stays null with ERR_OK when the loop strokes to nothing or is dropped as too small.
ErrorKind NlibLoopParamTrace(double tolerance, const ShellLoop_t* loop, const ShellFace_t* face,
                             TraceListNode_t** out) {
  if (out == nullptr || loop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  double ptol = 0.0;
  ErrorKind rc = FaceParamTolerance(face, &ptol);
  Trace_t* trace = nullptr;
  if (rc == ERR_OK) rc = LoopTrace(tolerance, ptol, loop, face, &trace);
  if (rc == ERR_OK && trace != nullptr && TraceIsClosed(trace)) {
    double area = 0.0;
    rc = TraceArea(trace, &area);
    // A closed loop must enclose more than a square of one parameter tolerance: at 0.001 an area
    // of 0.000001 or less is dropped. The absolute value makes the test independent of the loop's
    // direction, and the negated comparison drops a NaN area too. Open traces skip this test.
    if (rc == ERR_OK && !(std::fabs(area) > ptol * ptol)) RingDestroy(&trace);
  }
  if (rc == ERR_OK && trace != nullptr) rc = TraceListNodeCreate(trace, out);
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Strokes the 3D edge curves behind the trims, not the parameter curves. With perTrim set, each
// trim that yields a trace becomes its own list entry; otherwise the trims of a loop are joined
// into one entry. Trims without an edge curve are skipped.
ErrorKind NlibFaceEdgeTraces(double tolerance, const ShellFace_t* face, int32_t perTrim, TraceListNode_t** out) {
  if (out == nullptr || face == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  TraceListNode_t* list = nullptr;
  ErrorKind rc = ERR_OK;
  for (int32_t i = 0; face->loops != nullptr && i < RingCount(face->loops) && rc == ERR_OK; ++i) {
    const auto* loop = static_cast<const ShellLoop_t*>(TopoListAt(face->loops, i));
    if (loop == nullptr || loop->trims == nullptr) continue;
    Trace_t* loopTrace = nullptr;
    for (int32_t k = 0; k < RingCount(loop->trims) && rc == ERR_OK; ++k) {
      const auto* trim = static_cast<const ShellTrim_t*>(TopoListAt(loop->trims, k));
      const NurbsCurve_t* edge =
          trim != nullptr && trim->counterpartEdge != nullptr ? trim->counterpartEdge->edgeCurve : nullptr;
      if (edge == nullptr) continue;
      Trace_t* trimTrace = nullptr;
      auto add = [&](const NurbsCurve_t* c) {
        Trace_t* t = nullptr;
        ErrorKind r = NlibCurveToTrace(tolerance, c, &t);
        // The piece is turned before it is appended, so that its end meets the next piece. For
        // children A, B, C of a reversed trim the result is C, B, A with each one running
        // backwards.
        if (r == ERR_OK && t != nullptr && trim->reversed3D != 0) RingReverse(t);
        if (r == ERR_OK && t != nullptr) r = TraceAppend(&t, &trimTrace);
        RingDestroy(&t);
        return r;
      };
      if (edge->children != nullptr && RingCount(edge->children) > 0) {
        // Reversed, the children come in reverse order too.
        const int32_t n = RingCount(edge->children);
        for (int32_t c = 0; c < n && rc == ERR_OK; ++c) {
          const int32_t at = trim->reversed3D != 0 ? n - 1 - c : c;
          const auto* child = static_cast<const NurbsCurve_t*>(TopoListAt(edge->children, at));
          if (child != nullptr) rc = add(child);
        }
      } else {
        rc = add(edge);
      }
      if (rc == ERR_OK && trimTrace != nullptr) {
        // The list takes the trace over, so the local is cleared to keep the RingDestroy below
        // from freeing it. When joining into the loop, that same call clears up whatever the
        // append left in the local.
        rc = perTrim != 0 ? TraceListAppend(trimTrace, &list) : TraceAppend(&trimTrace, &loopTrace);
        if (perTrim != 0 && rc == ERR_OK) trimTrace = nullptr;
      }
      RingDestroy(&trimTrace);
    }
    // loopTrace is still null when perTrim is set, so closing the gap applies to joined loops
    // only. A tenth of the chord tolerance keeps the closing well below the stroking error.
    if (rc == ERR_OK && loopTrace != nullptr) {
      TraceCloseGap(tolerance / 10.0, loopTrace);
      rc = TraceListAppend(loopTrace, &list);
      if (rc == ERR_OK) loopTrace = nullptr;
    }
    RingDestroy(&loopTrace);
  }
  if (rc != ERR_OK) {
    TraceFreeList(&list);
    return ErrorFail(rc, kSrc);
  }
  *out = list;
  return ERR_OK;
}

// Finds the point's foot on the surface and tests its (u, v) against the face's loops. A face
// without boundary loops counts as inside everywhere. *u and *v are written only for an inside
// result, and *inside is 0 on a failure after the argument check.
ErrorKind NlibFacePointInside(const Vec3_t* point, const ShellFace_t* face, int32_t* inside, double* u, double* v) {
  if (point == nullptr || inside == nullptr || u == nullptr || v == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *inside = 1;
  double ptol = 0.0, chord = 0.0;
  ErrorKind rc = FaceParamTolerance(face, &ptol);
  if (rc == ERR_OK) rc = TolGet(kTolSlotChord, &chord);
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  if (rc == ERR_OK) rc = NlibSurfaceRange(face->surface, &u0, &u1, &v0, &v1);
  double pu = 0.0, pv = 0.0;
  Vec3_t found{};
  if (rc == ERR_OK) {
    // The search starts at the middle of the parameter range. With the huge reach a point far off
    // the surface still gets a foot, so the answer is about the foot and says nothing of the
    // distance.
    rc = NlibSurfaceInvertPoint(point, face->surface, (u0 + u1) / 2, (v0 + v1) / 2, kFaceInsideReach, &found, &pu,
                                &pv);
  }
  // The loops live in parameter space, so the chord tolerance is scaled to it as in the trim
  // stroking, but not allowed above the chord tolerance itself. With 0.01, a model tolerance of
  // 0.001 and a parameter tolerance of 0.0001 this is min(0.01, 0.001) = 0.001.
  const double stroke = std::min(chord, chord / NlibModelTolerance() * ptol);
  TraceListNode_t* loops = nullptr;
  TraceNestNode_t* nest = nullptr;
  if (rc == ERR_OK) rc = NlibFaceParamBoundaries(stroke, face, &loops);
  if (rc == ERR_OK && loops != nullptr) rc = TraceListChain(stroke, &loops);
  if (rc == ERR_OK && loops != nullptr) rc = TraceNestFromList(loops, &nest);
  if (rc == ERR_OK && nest != nullptr) rc = TraceNestBuild(&nest);
  if (rc == ERR_OK && nest != nullptr) {
    const Vec3_t at{pu, pv, 0.0};
    const TraceNestNode_t* node = nest;
    do {
      // The foot has to be on side 1 of each boundary in this ring of nodes; the first one that
      // says otherwise settles the answer and ends the walk.
      if (node->boundary != nullptr && TracePointSide(&at, node->boundary) != 1) *inside = 0;
      node = TraceNestNext(node);
    } while (node != nest && *inside == 1);
  }
  // The nest was built on the traces of the list, so it is released before they are.
  TraceNestFree(&nest);
  TraceFreeList(&loops);
  if (rc != ERR_OK) {
    *inside = 0;
    return ErrorFail(rc, kSrc);
  }
  if (*inside == 1) {
    *u = pu;
    *v = pv;
  }
  return ERR_OK;
}

// Builds the rectangle of the surface's parameter range as a closed curve of degree 1, for use
// where a face needs an outer boundary in (u, v).
ErrorKind NlibSurfaceDomainCurve(const NurbsSurface_t* surface, NurbsCurve_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (surface == nullptr || surface->surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  ErrorKind rc = NlibSurfaceRange(surface, &u0, &u1, &v0, &v1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Degree 1 with 5 points needs 5 + 1 + 1 = 7 knots, the end knots doubled so that the curve
  // starts and ends on its end points. The corners fall at 0, 0.25, 0.5, 0.75 and 1.
  const double knots[7] = {0.0, 0.0, 0.25, 0.5, 0.75, 1.0, 1.0};
  // Counter-clockwise in the (u, v) plane, with the first corner repeated to close the curve: for
  // u in 0..2 and v in 0..1 it runs (0,0), (2,0), (2,1), (0,1), (0,0).
  const double points[15] = {u0, v0, 0.0, u1, v0, 0.0, u1, v1, 0.0, u0, v1, 0.0, u0, v0, 0.0};
  const double weights[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
  // The default context holds the curve: a context of the call's own would
  // take the curve's arrays with it when closed.
  rc = NlibCurveFromArrays(NlibDefaultContext(), 1, 7, knots, 5, points, weights, 1, 0, 0, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Replaces the parameter traces in *traces by the pieces that lie on the face. With no boundary
// loops there is no nest and nothing is kept, so *traces ends up null.
ErrorKind NlibClipTracesToFace(double tolerance, const ShellFace_t* face, TraceListNode_t** traces) {
  if (face == nullptr || traces == nullptr || *traces == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* loops = nullptr;
  TraceNestNode_t* nest = nullptr;
  ErrorKind rc = NlibFaceParamBoundaries(tolerance, face, &loops);
  if (rc == ERR_OK && loops != nullptr) rc = TraceListChain(tolerance, &loops);
  if (rc == ERR_OK && loops != nullptr) rc = TraceNestFromList(loops, &nest);
  if (rc == ERR_OK && nest != nullptr) rc = TraceNestBuild(&nest);
  // After the split no piece should pass from one side of a loop to the other, which is why a
  // single point per piece can decide about all of it below.
  if (rc == ERR_OK && loops != nullptr) rc = TraceListSplitByListTagged(loops, traces);
  if (rc == ERR_OK) {
    TraceListNode_t* kept = nullptr;
    const int32_t count = BsListCount(*traces);
    for (int32_t i = 0; i < count; ++i) {
      TraceListNode_t* piece = nullptr;
      // Each piece is taken off the list before it is judged, so it belongs either to the kept
      // list or to the free call. The count was read beforehand and bounds the number of pops.
      if (BsListPopFirstTyped(traces, &piece) != ERR_OK || piece == nullptr) break;
      Vec3_t middle{}, tangent{};
      int32_t state = TRACE_NEST_OUTSIDE;
      bool keep = false;
      if (piece->trace != nullptr && TraceEndTangent(2, piece->trace, &middle, &tangent) == ERR_OK) {
        // The loops lie in the plane z = 0, so a height carried by the trace must not enter the
        // test.
        middle.z = 0.0;
        // A state other than outside is enough to keep the piece. A piece without a trace, or
        // whose test fails, is dropped without an error.
        keep = nest != nullptr && TraceNestClassifyPoint(&middle, nest, &state) == ERR_OK &&
               state != TRACE_NEST_OUTSIDE;
      }
      if (keep) {
        BsListAppendTyped(piece, &kept);
      } else {
        TraceFreeList(&piece);
      }
    }
    // Frees what is left if the loop broke off early, before the handle is given the kept pieces.
    TraceFreeList(traces);
    *traces = kept;
  }
  TraceNestFree(&nest);
  TraceFreeList(&loops);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

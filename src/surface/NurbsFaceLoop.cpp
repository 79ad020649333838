/*
 * Merges holes into the outer boundaries they touch, runs the library's input checks on trim
 * curves and surfaces, and carries trims from a surface's parameter space into model space. A
 * merge finds a shared vertex, splices the hole's ring into the outer one and only then opens the
 * touch point, because the opening needs both coincident vertices in one ring. A trim is stroked
 * into a parameter trace, clamped to the domain and evaluated on the surface with its chords
 * refined; the curve variant fits a library curve through that result. Nothing is kept between
 * calls: results travel through the rings and pointers passed in.
 */
#include "surface/NurbsFaceLoop.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/tol.h"
#include "nurbs/NlibEval.h"
#include "nurbs/NlibRecord.h"
#include "surface/internal/NurbsConvert.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsStroke.h"
#include "surface/NurbsSurfaceQuery.h"
#include "trace/traceFilters.h"
#include "trace/traceSide.h"

namespace {

constexpr const char* kSrc = "src/NurbsFaceLoop";

// The model tolerance the parameter tolerance of a trim's stroke is scaled
// by: paramTol = tolerance / kModelTolScale x the surface's parameter
// tolerance.
constexpr double kModelTolScale = 1e-7;

// Compares without a tolerance, so vertices that are merely close count as different and are not
// dropped.
bool SamePointExactly(const TraceVertex_t* a, const TraceVertex_t* b) {
  return a->x == b->x && a->y == b->y && a->z == b->z;
}

// Removes the neighbours of `node` on one side that lie exactly at `p`,
// never the two protected nodes.
void DropNeighboursAt(Trace_t* trace, RingNode_t* node, bool after, const TraceVertex_t* p, RingNode_t* keepA,
                      RingNode_t* keepB) {
  // The neighbour is fetched again on every pass because the last one was recycled. The walk ends
  // at the first vertex elsewhere, at a protected node, or at the node itself when it is alone in
  // the ring.
  for (;;) {
    RingNode_t* n = after ? RingNodeNext(node) : RingNodePrev(node);
    if (n == node || n == keepA || n == keepB || !SamePointExactly(TraceNodeVertex(n), p)) return;
    RingRecycleNodeUnchecked(n, trace);
  }
}

// The vertex half the gap from p towards q.
TraceVertex_t TowardsBy(const TraceVertex_t* p, const TraceVertex_t* q, double halfGap) {
  // With p = (0, 0, 0), q = (5, 0, 0) and halfGap 0.1, len is 5 and f is 0.02, which gives (0.1,
  // 0, 0). Coincident points have no direction: f is then 0 and the result is p, without a
  // division by zero.
  const double dx = q->x - p->x;
  const double dy = q->y - p->y;
  const double dz = q->z - p->z;
  const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
  TraceVertex_t v{};
  const double f = len > 0.0 ? halfGap / len : 0.0;
  v.x = p->x + dx * f;
  v.y = p->y + dy * f;
  v.z = p->z + dz * f;
  return v;
}

double Distance(const Vec3_t& a, const Vec3_t& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

}  // namespace

// ---- Holes touching their outer boundary --------------------------------------------

int32_t NlibFindSharedVertex(const Trace_t* a, const Trace_t* b, RingNode_t** nodeA, RingNode_t** nodeB) {
  // Both outputs are cleared first, so they are null whenever 0 is returned. The pair found is the
  // first in ring order of a, then of b; either output may be null when only the answer matters.
  if (nodeA != nullptr) *nodeA = nullptr;
  if (nodeB != nullptr) *nodeB = nullptr;
  RingNode_t* firstA = RingFirstNode(a);
  RingNode_t* firstB = RingFirstNode(b);
  if (firstA == nullptr || firstB == nullptr) return 0;
  RingNode_t* na = firstA;
  do {
    const TraceVertex_t* va = TraceNodeVertex(na);
    RingNode_t* nb = firstB;
    do {
      const TraceVertex_t* vb = TraceNodeVertex(nb);
      const double dx = va->x - vb->x;
      const double dy = va->y - vb->y;
      const double dz = va->z - vb->z;
      if (MathEqual(std::sqrt(dx * dx + dy * dy + dz * dz), 0.0) != 0) {
        if (nodeA != nullptr) *nodeA = na;
        if (nodeB != nullptr) *nodeB = nb;
        return 1;
      }
      nb = RingNodeNext(nb);
    } while (nb != firstB);
    na = RingNodeNext(na);
  } while (na != firstA);
  return 0;
}

// Replaces the two coincident vertices by four, each half the gap along one of the adjoining
// segments, so that the two passages through the point no longer meet there. Both nodes must
// belong to this trace and have exactly equal coordinates; otherwise the trace is left as it is.
void NlibOpenTouchPoint(Trace_t* trace, RingNode_t* a, RingNode_t* b, double gap) {
  if (trace == nullptr || a == nullptr || b == nullptr || a == b) return;
  const TraceVertex_t p = *TraceNodeVertex(a);
  if (!SamePointExactly(&p, TraceNodeVertex(b))) return;
  // Duplicates of the touch point must go first: a neighbour lying at p gives no direction, and
  // its new vertex would land on p again.
  DropNeighboursAt(trace, a, false, &p, a, b);
  DropNeighboursAt(trace, b, false, &p, a, b);
  DropNeighboursAt(trace, a, true, &p, a, b);
  DropNeighboursAt(trace, b, true, &p, a, b);
  RingNode_t* beforeA = RingNodePrev(a);
  RingNode_t* beforeB = RingNodePrev(b);
  RingNode_t* afterA = RingNodeNext(a);
  RingNode_t* afterB = RingNodeNext(b);
  // A trace of little more than the touch point itself has no segments to
  // open along.
  if (beforeA == a || beforeA == b || beforeB == a || beforeB == b || afterA == a || afterA == b || afterB == a ||
      afterB == b) {
    return;
  }
  const double half = 0.5 * gap;
  const TraceVertex_t vBeforeA = TowardsBy(&p, TraceNodeVertex(beforeA), half);
  const TraceVertex_t vBeforeB = TowardsBy(&p, TraceNodeVertex(beforeB), half);
  const TraceVertex_t vAfterA = TowardsBy(&p, TraceNodeVertex(afterA), half);
  const TraceVertex_t vAfterB = TowardsBy(&p, TraceNodeVertex(afterB), half);
  // All four go in before a and b are removed, because a and b are the anchors for the vertices
  // after them. Around a the ring then reads beforeA, vBeforeA, vAfterA, afterA, and likewise
  // around b.
  if (TraceInsertVertexAfter(beforeA, trace, &vBeforeA) != ERR_OK ||
      TraceInsertVertexAfter(beforeB, trace, &vBeforeB) != ERR_OK ||
      TraceInsertVertexAfter(a, trace, &vAfterA) != ERR_OK || TraceInsertVertexAfter(b, trace, &vAfterB) != ERR_OK) {
    ErrorFail(ERR_NO_MEMORY, kSrc);
    return;
  }
  RingRecycleNodeUnchecked(a, trace);
  RingRecycleNodeUnchecked(b, trace);
}

// Visits the nodes in region's own ring and tests the direct children of each; deeper levels are
// not descended into. Holes that share no vertex with their boundary stay children, in a list
// rebuilt as the old one is emptied.
ErrorKind NlibMergeTouchingHoles(TraceNestNode_t* region, double gap) {
  if (region == nullptr) return ERR_OK;
  TraceNestNode_t* node = region;
  do {
    Trace_t* outer = node->boundary;
    TraceNestNode_t* kept = nullptr;
    while (node->children != nullptr) {
      TraceNestNode_t* hole = nullptr;
      if (BsListPopFirstTyped(&node->children, &hole) != ERR_OK || hole == nullptr) break;
      RingNode_t* a = nullptr;
      RingNode_t* b = nullptr;
      if (outer == nullptr || hole->boundary == nullptr ||
          NlibFindSharedVertex(outer, hole->boundary, &a, &b) == 0) {
        BsListAppendTyped(hole, &kept);
        continue;
      }
      // The hole's walk from the vertex after b round to b goes in after a.
      Trace_t* holeTrace = hole->boundary;
      // For an outer ring A0, a, A1 and a hole b, H1, H2 the merged ring is A0, a, H1, H2, b, A1.
      // Both touch vertices survive the splice, as the opening below requires.
      holeTrace->nodes = RingNodeNext(b);
      ErrorKind rc = RingInsertRingAfter(&holeTrace, a, outer);
      if (rc != ERR_OK) {
        BsListAppendTyped(hole, &kept);
        continue;
      }
      // The vertices now belong to the outer trace, so the pointer is cleared before the node is
      // freed; otherwise the free could reach the spliced boundary.
      hole->boundary = nullptr;
      TraceNestFreeAll(&hole);
      NlibOpenTouchPoint(outer, a, b, gap);
    }
    node->children = kept;
    if (outer != nullptr) {
      ErrorKind rc = TraceRemoveZeroSegments(&node->boundary);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    node = TraceNestNext(node);
  } while (node != region);
  return ERR_OK;
}

// Climbs outwards in one pass: a candidate that encloses the current result replaces it, and later
// candidates are compared with the replacement. With A inside B inside C and start A, the result
// is C whether B or C comes first. Without an enclosing loop the result is start.
void NlibFindEnclosingLoop(const Ring_t* nodes, TraceNestNode_t* start, TraceNestNode_t** out) {
  if (out == nullptr) return;
  *out = start;
  RingNode_t* first = RingFirstNode(nodes);
  for (RingNode_t* n = first; n != nullptr;) {
    auto* candidate = *static_cast<TraceNestNode_t**>(n->payload);
    if (candidate != nullptr && *out != nullptr && candidate != *out && candidate->boundary != nullptr &&
        (*out)->boundary != nullptr) {
      Trace_t* inner = nullptr;
      if (TraceInnerOf((*out)->boundary, candidate->boundary, &inner) == ERR_OK && inner == (*out)->boundary) {
        *out = candidate;
      }
    }
    n = RingNodeNext(n);
    if (n == first) break;
  }
}

// ---- Library checks ------------------------------------------------------------------------

int32_t NlibCheckLoopCurves(Ring_t* const* loops) {
  // Stops at the first curve the library rejects and returns its status. A null loop is skipped,
  // but a missing trim or parameter curve is not: E_curinp receives null and its status decides.
  if (loops == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  RingNode_t* first = RingFirstNode(*loops);
  for (RingNode_t* n = first; n != nullptr;) {
    auto* loop = *static_cast<ShellLoop_t**>(n->payload);
    RingNode_t* firstTrim = loop == nullptr ? nullptr : RingFirstNode(loop->trims);
    for (RingNode_t* t = firstTrim; t != nullptr;) {
      auto* trim = *static_cast<ShellTrim_t**>(t->payload);
      const NlibCurve_t* curve = trim == nullptr || trim->parCurve == nullptr ? nullptr : trim->parCurve->curve;
      const int32_t status = E_curinp(curve, kFaceLoopCheckLabel);
      if (status != 0) return ErrorFail(status, kSrc);
      t = RingNodeNext(t);
      if (t == firstTrim) break;
    }
    n = RingNodeNext(n);
    if (n == first) break;
  }
  return 0;
}

// The two extra arguments reach E_surinp unchanged, and a nonzero library status is passed on
// through ErrorFail.
int32_t NlibCheckSurface(const NurbsSurface_t* surface, int32_t argument1, int32_t argument2) {
  if (surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const int32_t status = E_surinp(surface->surface, kFaceLoopCheckLabel, argument1, argument2);
  if (status != 0) return ErrorFail(status, kSrc);
  return 0;
}

// Compares start with start and end with end, so the same curve run backwards does not match
// unless its ends coincide within the tolerance. A distance equal to the tolerance still matches.
// A failure also gives 0 and differs from a mismatch only by the reported error.
int32_t NlibCurveEndsMatch(const NurbsCurve_t* a, const NurbsCurve_t* b, double tolerance) {
  if (a == nullptr || b == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return 0;
  }
  Vec3_t a0{}, a1{}, b0{}, b1{};
  ErrorKind rc = NlibCurveEndPoints(a, &a0, &a1);
  if (rc == ERR_OK) rc = NlibCurveEndPoints(b, &b0, &b1);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);
    return 0;
  }
  return Distance(a0, b0) <= tolerance && Distance(a1, b1) <= tolerance ? 1 : 0;
}

// ---- Between parameter and model space -----------------------------------------------

ErrorKind NlibTrimToModelTrace(double tolerance, const NurbsSurface_t* surface, const NurbsCurve_t* trim,
                               Trace_t** out) {
  // The caller owns the trace returned. It is null after a failure, but also with ERR_OK when the
  // stroke yields no vertices, so callers must test the pointer as well as the code.
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trim == nullptr || trim->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (surface == nullptr || surface->surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double surfaceTol = 0.0;
  ErrorKind rc = NlibSurfaceParamTolerance(surface->surface, &surfaceTol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The cap keeps the parameter tolerance from exceeding the model one: for tolerance 0.001 and
  // surfaceTol 2e-7 the scaled value is 0.002, and 0.001 is used.
  const double paramTol = std::min(tolerance, tolerance / kModelTolScale * surfaceTol);
  Trace_t* params = nullptr;
  rc = CurveOnSurfaceToTrace(U_iscurc(trim->curve) == 1 ? 1 : 0, tolerance, paramTol, trim->curve, surface->surface,
                             &params);
  // Clamping has to precede the evaluation below, which calls N_surevn directly and has no
  // snapping retry like NlibSurfaceEvaluate's.
  if (rc == ERR_OK && params != nullptr) rc = NlibTraceClampToDomain(surface->surface, trim->curve, params);
  if (rc != ERR_OK) {
    RingDestroy(&params);
    return ErrorFail(rc, kSrc);
  }
  // The walk below reads its first node without a null test, so an empty trace has to leave here.
  if (RingCount(params) == 0) {
    RingDestroy(&params);
    return ERR_OK;
  }
  Trace_t* model = nullptr;
  rc = TraceCreate(&model);
  Vec3_t prevParam{};
  Vec3_t prevPoint{};
  RingNode_t* first = RingFirstNode(params);
  RingNode_t* n = first;
  bool started = false;
  // The first point is added as it is; each later one goes to the chord refinement together with
  // its predecessor, in both model and parameter coordinates. The walk ends on returning to the
  // first node, so no chord from the last point back to the first is refined.
  while (rc == ERR_OK) {
    const TraceVertex_t* pv = TraceNodeVertex(n);
    const Vec3_t param{pv->x, pv->y, 0.0};
    double xyz[3];
    if (N_surevn(surface->surface, param.x, param.y, 1, 2, xyz) != 0) {
      rc = ERR_NURBS;
      break;
    }
    const Vec3_t point{xyz[0], xyz[1], xyz[2]};
    if (!started) {
      TraceVertex_t v{};
      v.x = point.x;
      v.y = point.y;
      v.z = point.z;
      rc = TraceAddVertex(model, &v);
      started = true;
    } else {
      rc = NlibRefineChordOnSurface(tolerance, nullptr, &prevPoint, &point, surface->surface, &prevParam, &param,
                                    model);
    }
    prevParam = param;
    prevPoint = point;
    n = RingNodeNext(n);
    if (n == first) break;
  }
  RingDestroy(&params);
  if (rc != ERR_OK) {
    RingDestroy(&model);
    return ErrorFail(rc, kSrc);
  }
  *out = model;
  return ERR_OK;
}

// Overwrites each vertex in place, reading x and y as u and v. It must run once per trace, since a
// second run would take model coordinates for parameters. After an error the vertices before the
// failing one are already converted and the others are not.
ErrorKind NlibParamTraceToModel(const NurbsSurface_t* surface, Trace_t** trace) {
  if (trace == nullptr || surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingNode_t* first = RingFirstNode(*trace);
  for (RingNode_t* n = first; n != nullptr;) {
    TraceVertex_t* v = TraceNodeVertex(n);
    Vec3_t p{};
    ErrorKind rc = NlibSurfaceEvaluate(surface, v->x, v->y, &p);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    v->x = p.x;
    v->y = p.y;
    v->z = p.z;
    n = RingNodeNext(n);
    if (n == first) break;
  }
  return ERR_OK;
}

// Entries without a trace are skipped. The first failure ends the walk, leaving earlier traces
// converted and later ones still in parameter space.
ErrorKind NlibParamTraceListToModel(const NurbsSurface_t* surface, TraceListNode_t** list) {
  if (list == nullptr || surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* first = *list;
  for (TraceListNode_t* n = first; n != nullptr;) {
    if (n->trace != nullptr) {
      ErrorKind rc = NlibParamTraceToModel(surface, &n->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
    if (n == first) break;
  }
  return ERR_OK;
}

// Approximates the trim's image by fitting a curve through the model trace, so its accuracy starts
// from the tolerance used for that trace. The trace is only an intermediate and is destroyed
// whether or not the fit succeeds; the fitted curve is then wrapped into the record returned.
ErrorKind NlibCurveOnSurface(double tolerance, const NurbsCurve_t* trim, const NurbsSurface_t* surface,
                             NlibContext* context, NurbsCurve_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trim == nullptr || surface == nullptr || context == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* trace = nullptr;
  ErrorKind rc = NlibTrimToModelTrace(tolerance, surface, trim, &trace);
  NlibCurve_t* lib = nullptr;
  if (rc == ERR_OK) rc = NlibCurveThroughTracePoints(0, trace, &lib, context);
  RingDestroy(&trace);
  if (rc == ERR_OK) rc = NlibCurveWrap(lib, context, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

/*
 * Carries model-space curves and traces into a surface's parameter plane by finding nearest points
 * on flat triangles spanned between surface points. A curve is first stroked into straight
 * segments; MapTrace then projects each vertex, joins it to the one before by a recursive
 * refinement and collects the (u, v) points in a new trace. The quadtree and grid searches plug
 * into MapTrace as lambdas, each with its own projection and refinement. The quadtree path alone
 * ends with the seam split, and it needs a candidate ring built beforehand from the tree.
 */
#include "surface/NurbsParamTrace.h"

#include <cfloat>
#include <cmath>

#include "base/bslist.h"
#include "base/cv.h"
#include "mesh/Tri.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsStroke.h"
#include "trace/tracePolyline.h"
#include "trace/tracePredicates.h"

namespace {

const char kSrc[] = "src/NurbsParamTrace";

// The three-argument hypot avoids the overflow and underflow that squaring very large or tiny
// differences by hand could bring.
double Distance(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// Comparisons with NaN are false, so distances from such a point could not be ranked; the quadtree
// projection turns it away before searching.
bool Finite(const Vec3_t& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Valid only for a ring whose elements are NlibQtreeCandidate_t. The payload carries no type, so a
// ring of another kind would be misread without an error.
const NlibQtreeCandidate_t* CandidateAt(const RingNode_t* node) {
  return static_cast<const NlibQtreeCandidate_t*>(node->payload);
}

// Appends a blank vertex at (u, v) to *trace, creating it on first use.
ErrorKind AddParam(const Vec3_t& uv, Trace_t** trace) {
  if (*trace == nullptr) {
    const ErrorKind rc = TraceCreate(trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Value-initialised so that the fields other than x and y hold no stray values; uv.z is dropped
  // because the parameter plane has no third coordinate.
  TraceVertex_t vertex{};
  vertex.x = uv.x;
  vertex.y = uv.y;
  return TraceAddVertex(*trace, &vertex);
}

// Measures one triangle against the point; takes it per the rule given.
ErrorKind MeasureTriangle(const Vec3_t* point, const Vec3_t corners[3], const Vec3_t params[3], bool takeTies,
                          double* best, NlibClosestResult_t* result) {
  Vec3_t normal{0, 0, 0};
  TriNormal(&corners[0], &corners[1], &corners[2], &normal);
  double d = DBL_MAX;
  Vec3_t foot{};
  if (TriClosestPoint(corners, &normal, point, &d, &foot) != ERR_OK) return ERR_OK;  // degenerate: skipped
  // A NaN distance fails both tests and is never taken. With takeTies a later triangle within
  // 1e-14 of the best replaces it, otherwise the first one stays; this decides which triangle's
  // corners are reported for a point on a shared edge.
  const bool take = d < *best || (takeTies && std::fabs(d - *best) <= kNlibClosestTie);
  if (!take) return ERR_OK;
  *best = d;
  result->distance = d;
  result->point = foot;
  // The corners and parameters are stored together with the foot because NlibTriangleParams later
  // needs this same triangle to turn the foot into (u, v).
  for (int32_t k = 0; k < 3; ++k) {
    result->corners[k] = corners[k];
    result->params[k] = params[k];
  }
  result->found = 1;
  // Each path returns ERR_OK, so the callers ignore the value; whether a triangle was taken shows
  // in result->found.
  return ERR_OK;
}

// Searches one leaf and its neighbours on all four sides.
ErrorKind SearchAround(const Vec3_t* point, QTree_t* leaf, const NurbsSurface_t* surface, double* best,
                       NlibClosestResult_t* result) {
  // A near centre does not imply the nearest triangle: a point close to a leaf's edge may be
  // nearer to the leaf next door. The same best and result therefore run through the leaf and its
  // neighbours.
  ErrorKind rc = NlibLeafClosestPoint(point, leaf, surface, best, result);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t direction = 0; direction < 4; ++direction) {
    QtreeListNode_t* list = nullptr;
    rc = QtreeListNeighbourLeaves(direction, leaf, &list);
    // ERR_OK with a null list means there is nothing to search on this side and is not a failure.
    if (rc == ERR_OK && list != nullptr) {
      QtreeListNode_t* node = list;
      // The list is circular, so the walk ends on reaching its first node again, not at a null
      // pointer.
      do {
        rc = NlibLeafClosestPoint(point, node->cell, surface, best, result);
        node = static_cast<QtreeListNode_t*>(node->next);
      } while (rc == ERR_OK && node != list);
    }
    // Freed before rc is examined, so a failed search releases the list nodes as well. The cells
    // they refer to stay with the tree.
    BsListNode_t* head = list;
    BsListFreeAll(&head);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

// Evaluates each leaf centre once, so that later projections can rank the leaves by plain
// distance. The ring holds pointers to the leaves, not copies: the tree must outlive it, and
// dividing a leaf afterwards would leave the ring out of date.
ErrorKind NlibQtreeCandidateRing(const NurbsSurface_t* surface, QTree_t* root, Ring_t** out) {
  if (out != nullptr) *out = nullptr;
  if (surface == nullptr || surface->surface == nullptr || root == nullptr || out == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  QtreeListNode_t* leaves = nullptr;
  ErrorKind rc = QtreeListLeaves(root, &leaves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Ring_t* ring = nullptr;
  // A failure here is caught by the loop's rc test and falls through to the shared cleanup, which
  // frees the leaf list and the ring.
  rc = RingCreate(sizeof(NlibQtreeCandidate_t), &ring);
  for (QtreeListNode_t* node = leaves; rc == ERR_OK && node != nullptr;) {
    NlibQtreeCandidate_t candidate{{0, 0, 0}, node->cell};
    rc = NlibSurfaceEvaluate(surface, node->cell->center.x, node->cell->center.y, &candidate.model);
    if (rc == ERR_OK) rc = RingAdd(ring, &candidate);
    node = static_cast<QtreeListNode_t*>(node->next);
    // The leaf list is circular too; without this break the leaves would be added again and again.
    if (node == leaves) break;
  }
  BsListNode_t* head = leaves;
  BsListFreeAll(&head);
  if (rc != ERR_OK) {
    RingDestroy(&ring);
    return ErrorFail(rc, kSrc);
  }
  *out = ring;
  return ERR_OK;
}

// Accumulates into *best and *result, so a caller can run it over many leaves and keep one nearest
// answer; it must start with *best at DBL_MAX and an empty result. All four corners are evaluated
// before anything is measured, so a failed evaluation leaves both unchanged.
ErrorKind NlibLeafClosestPoint(const Vec3_t* point, const QTree_t* leaf, const NurbsSurface_t* surface, double* best,
                               NlibClosestResult_t* result) {
  if (point == nullptr || leaf == nullptr || surface == nullptr || best == nullptr || result == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Vec3_t params[4], corners[4];
  for (int32_t k = 0; k < 4; ++k) {
    QtreeCorner(k, leaf, &params[k]);
    params[k].z = 0.0;
    const ErrorKind rc = NlibSurfaceEvaluate(surface, params[k].x, params[k].y, &corners[k]);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The two triangles share the diagonal between corners 2 and 0. A foot on that diagonal is
  // equally far in both, and as ties are taken here the second triangle is the one reported.
  const int32_t triangles[2][3] = {{0, 1, 2}, {2, 3, 0}};
  for (const auto& t : triangles) {
    const Vec3_t c[3] = {corners[t[0]], corners[t[1]], corners[t[2]]};
    const Vec3_t p[3] = {params[t[0]], params[t[1]], params[t[2]]};
    MeasureTriangle(point, c, p, true, best, result);
  }
  return ERR_OK;
}

// Works in up to two passes: the leaves with the nearest centres and their neighbours first, then
// every leaf if that answer is not within the tolerance. Model and param are written only on
// success.
ErrorKind NlibProjectPointQuadtree(double tolerance, const Vec3_t* point, const NurbsSurface_t* surface,
                                   const Ring_t* candidates, Vec3_t* model, Vec3_t* param) {
  if (surface == nullptr || candidates == nullptr || RingFirstNode(candidates) == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  if (point == nullptr || model == nullptr || param == nullptr || !Finite(*point)) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingNode_t* first = RingFirstNode(candidates);
  double nearest = DBL_MAX;
  RingNode_t* node = first;
  do {
    // fmin ignores a NaN operand, so one candidate with an undefined point cannot spoil the
    // minimum.
    nearest = std::fmin(nearest, Distance(*point, CandidateAt(node)->model));
    node = RingNodeNext(node);
  } while (node != first);
  double best = DBL_MAX;
  NlibClosestResult_t result{};
  node = first;
  do {
    const NlibQtreeCandidate_t* c = CandidateAt(node);
    // With the nearest centre at 2.0 and a tolerance of 0.1, the leaves whose centres lie up to
    // 2.1 away are searched. The nearest one always passes, since its difference is 0.
    if (Distance(*point, c->model) - nearest <= tolerance) {
      const ErrorKind rc = SearchAround(point, c->leaf, surface, &best, &result);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    node = RingNodeNext(node);
  } while (node != first);
  // Centres are only a rough guide where leaves are large or strongly curved. With a tolerance of
  // 0.01, a best of 0.008 is accepted while 0.4 triggers the full pass. Best and result carry
  // over, so that pass replaces them only by a nearer or tied triangle. Points that truly lie off
  // the surface pay for this pass every time.
  if (!(best <= tolerance)) {
    node = first;
    do {
      const ErrorKind rc = NlibLeafClosestPoint(point, CandidateAt(node)->leaf, surface, &best, &result);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      node = RingNodeNext(node);
    } while (node != first);
  }
  // Reached when no triangle could be measured, for instance when all of them are degenerate.
  if (result.found == 0) return ErrorFail(ERR_EMPTY, kSrc);
  Vec3_t uv{};
  const ErrorKind rc = NlibTriangleParams(&result.point, result.corners, result.params, &uv);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *model = result.point;
  *param = {uv.x, uv.y, 0.0};
  return ERR_OK;
}

ErrorKind NlibProjectPointGrid(double tolerance, const Vec3_t* point, int32_t i, int32_t j,
                               const NurbsSurface_t* surface, NlibSurfaceGrid_t* grid, NlibClosestResult_t* result,
                               Vec3_t* param) {
  if (point == nullptr || surface == nullptr || grid == nullptr || result == nullptr || param == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *result = NlibClosestResult_t{};
  double best = DBL_MAX;
  // Sample (i, j) is the common corner of these four cells, whose lower indices are one less or
  // equal in each direction.
  const int32_t cells[4][2] = {{i - 1, j - 1}, {i, j - 1}, {i - 1, j}, {i, j}};
  for (const auto& cell : cells) {
    for (int32_t kind = 1; kind <= 2; ++kind) {
      Vec3_t corners[3], params[3];
      // A failure merely drops that triangle. For sample (0, 0), three of the four cells have an
      // index of -1, and that must not end the search.
      if (NlibSurfaceGridTriangle(kind, cell[0], cell[1], surface, grid, corners, params) != ERR_OK) continue;
      MeasureTriangle(point, corners, params, false, &best, result);
    }
  }
  // Also taken when no local triangle was found, since best is then still DBL_MAX.
  if (!(best <= tolerance)) {
    double distance = DBL_MAX;
    Vec3_t closest{}, uv{};
    const ErrorKind rc = NlibSurfaceClosestPoint(point, surface, grid, &distance, &closest, &uv);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Only distance, point and found are replaced; corners and params keep what the local search
    // left. That is why param comes straight from uv here and not from NlibTriangleParams.
    result->distance = distance;
    result->point = closest;
    result->found = 1;
    *param = {uv.x, uv.y, 0.0};
    return ERR_OK;
  }
  Vec3_t uv{};
  const ErrorKind rc = NlibTriangleParams(&result->point, result->corners, result->params, &uv);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *param = {uv.x, uv.y, 0.0};
  return ERR_OK;
}

namespace {

ErrorKind Refine(double tolerance, const Vec3_t& s0, const Vec3_t& uv0, const Vec3_t& s1, const Vec3_t& uv1,
                 const Vec3_t& refStart, const Vec3_t& refEnd, const NurbsSurface_t* surface, const Ring_t* candidates,
                 int32_t* depth, Trace_t** trace) {
  // Both halves share the counter, so it limits the total number of calls, not the nesting.
  // Starting from 0, the 50th call still runs and the 51st fails.
  if (++*depth > kNlibRefineDepth) return ERR_REFINE;
  // Nothing is appended for so short a segment. If this is the outermost call the trace stays
  // null, and MapTrace adds the vertex itself.
  if (Distance(s0, s1) < tolerance) return ERR_OK;
  const Vec3_t mid{0.5 * (s0.x + s1.x), 0.5 * (s0.y + s1.y), 0.5 * (s0.z + s1.z)};
  Vec3_t s{}, uv{};
  ErrorKind rc = NlibProjectPointQuadtree(tolerance, &mid, surface, candidates, &s, &uv);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t foot{};
  double t = 0.0, off = 0.0;
  rc = CvProjectOnSegment3D(&s, &refStart, &refEnd, &foot, &t, &off);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Measured against the whole segment between the two trace vertices, not the current half. With
  // a tolerance of 0.1, a midpoint projected more than 1.0 away from it has landed on another part
  // of the surface.
  if (off > kNlibRefineJump * tolerance) return ERR_REFINE;
  // The chord is close enough, so only its end is added; its start is already there from the
  // preceding piece. For s0 = (0, 0, 0), s1 = (2, 0, 0) and tolerance 0.1, a midpoint projected to
  // (1, 0.05, 0) ends here, while (1, 0.3, 0) leads to halving.
  if (Distance(mid, s) < tolerance) return AddParam(uv1, trace);
  // The first half must finish before the second, because points are appended in the order they
  // are found.
  rc = Refine(tolerance, s0, uv0, s, uv, refStart, refEnd, surface, candidates, depth, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return Refine(tolerance, s, uv, s1, uv1, refStart, refEnd, surface, candidates, depth, trace);
}

ErrorKind RefineGrid(double t, const Vec3_t& start, const Vec3_t& startParam, const Vec3_t& end,
                     const Vec3_t& endParam, const Vec3_t& refStart, const Vec3_t& refEnd,
                     const NurbsSurface_t* surface, NlibSurfaceGrid_t* grid, int32_t* calls, Trace_t** trace) {
  if ((*calls)++ > kNlibRefineDepth) return ERR_REFINE;
  if (Distance(start, end) < t) return ERR_OK;
  const Vec3_t mid{0.5 * (start.x + end.x), 0.5 * (start.y + end.y), 0.5 * (start.z + end.z)};
  int32_t i = -1, j = -1;
  double a = DBL_MAX;
  ErrorKind rc = NlibSurfaceNearestSample(&mid, surface, grid, &i, &j, &a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (i == -1 && j == -1) return ErrorKind(ERR_BAD_ARG);
  NlibClosestResult_t found{};
  Vec3_t q{};
  rc = NlibProjectPointGrid(t, &mid, i, j, surface, grid, &found, &q);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t p = found.point;
  // b is a squared distance while a is a plain one, hence the squares in the comparisons that
  // follow.
  double b = Distance(mid, p) * Distance(mid, p);
  if (b > a * a) return ERR_REFINE;
  // Three tolerances in squared form: with t = 0.1 the limit is 0.09, a distance of 0.3. The
  // whole-grid search then replaces p, q and a, and b must be recomputed to match.
  if (b > 9.0 * t * t) {
    rc = NlibSurfaceClosestPoint(&mid, surface, grid, &a, &p, &q);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    b = a * a;
  }
  Vec3_t foot{};
  double along = 0.0, off = 0.0;
  rc = CvProjectOnSegment3D(&p, &refStart, &refEnd, &foot, &along, &off);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (off > kNlibRefineJump * t) return ERR_REFINE;
  if (t * t > b) return AddParam(endParam, trace);
  q.z = 0.0;
  // The split point p becomes an end of both halves, but refStart and refEnd are passed on
  // unchanged so that the jump test keeps its original reference.
  rc = RefineGrid(t, start, startParam, p, q, refStart, refEnd, surface, grid, calls, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return RefineGrid(t, p, q, end, endParam, refStart, refEnd, surface, grid, calls, trace);
}

// Takes untyped pointers so that both refinement entry points can share it. The tolerance must be
// positive because the length test that ends the halving could otherwise never succeed.
bool RefineArgsOk(double tolerance, const void* a, const void* b, const void* c, const void* d, const void* e,
                  const void* f, const void* counter, const void* trace) {
  return std::isfinite(tolerance) && tolerance > 0.0 && a != nullptr && b != nullptr && c != nullptr &&
         d != nullptr && e != nullptr && f != nullptr && counter != nullptr && trace != nullptr;
}

}  // namespace

ErrorKind NlibRefineProjection(double tolerance, const Vec3_t* s0, const Vec3_t* uv0, const Vec3_t* s1,
                               const Vec3_t* uv1, const Vec3_t* refStart, const Vec3_t* refEnd,
                               const NurbsSurface_t* surface, const Ring_t* candidates, int32_t* depth,
                               Trace_t** trace) {
  if (!RefineArgsOk(tolerance, s0, uv0, s1, uv1, refStart, refEnd, depth, trace)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const ErrorKind rc = Refine(tolerance, *s0, *uv0, *s1, *uv1, *refStart, *refEnd, surface, candidates, depth, trace);
  if (rc != ERR_OK) {
    // Destroys the whole trace, including points it held before the call. Pass a fresh null trace
    // for each segment, as MapTrace does, not one that collects earlier results.
    RingDestroy(trace);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind NlibProjectSegmentRefine(double tolerance, const Vec3_t* start, const Vec3_t* startParam, const Vec3_t* end,
                                   const Vec3_t* endParam, const Vec3_t* refStart, const Vec3_t* refEnd,
                                   const NurbsSurface_t* surface, NlibSurfaceGrid_t* grid, int32_t* calls,
                                   Trace_t** trace) {
  if (!RefineArgsOk(tolerance, start, startParam, end, endParam, refStart, refEnd, calls, trace)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const ErrorKind rc = RefineGrid(tolerance, *start, *startParam, *end, *endParam, *refStart, *refEnd, surface, grid,
                                  calls, trace);
  if (rc != ERR_OK) {
    RingDestroy(trace);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

// The projection of one trace vertex by either search.
struct Projected {
  // The projected point, not the original trace vertex; the refinement starts and ends on these
  // points.
  Vec3_t model;
  Vec3_t param;
};

// Maps every vertex with `project` and joins consecutive ones with `refine`
// (a failed or empty refinement gives the vertex alone).
template <typename Project, typename RefineSegment>
ErrorKind MapTrace(const Trace_t* trace, Project project, RefineSegment refine, Trace_t** out) {
  Trace_t* params = nullptr;
  ErrorKind rc = TraceCreate(&params);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Projected prev{};
  bool first = true;
  RingNode_t* head = RingFirstNode(trace);
  for (RingNode_t* node = head; node != nullptr && rc == ERR_OK;) {
    const TraceVertex_t* v = TraceNodeVertex(node);
    const Vec3_t p{v->x, v->y, v->z};
    Projected cur{};
    rc = project(p, &cur);
    if (rc != ERR_OK) break;
    Trace_t* refined = nullptr;
    // A refinement error is deliberately kept out of rc: the segment then becomes a straight step
    // to cur, while a projection error ends the mapping. The first vertex has no predecessor and
    // is always added alone.
    if (!first && refine(prev, cur, &refined) == ERR_OK && refined != nullptr && RingFirstNode(refined) != nullptr) {
      rc = RingMoveAll(&refined, &params);
    } else {
      RingDestroy(&refined);
      rc = AddParam(cur.param, &params);
    }
    prev = cur;
    first = false;
    node = RingNodeNext(node);
    // Stops on returning to the head, so the step from the last vertex back to the first is not
    // refined.
    if (node == head) break;
  }
  if (rc != ERR_OK) {
    RingDestroy(&params);
    return rc;
  }
  *out = params;
  return ERR_OK;
}

}  // namespace

ErrorKind NlibTraceToSurfaceParams(double tolerance, const Trace_t* trace, const NurbsSurface_t* surface,
                                   const Ring_t* candidates, TraceListNode_t** out) {
  if (out != nullptr) *out = nullptr;
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr || !std::isfinite(tolerance) || tolerance <= 0.0) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (surface == nullptr || surface->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double umin = 0, umax = 0, vmin = 0, vmax = 0;
  if (U_surpar(surface->surface, &umin, &umax, &vmin, &vmax) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  // The library numbers the directions 1 for u and 2 for v, whereas NlibSplitAtSeam uses 0 and 1.
  const bool closedU = U_issurc(surface->surface, 1) == 1, closedV = U_issurc(surface->surface, 2) == 1;
  auto project = [&](const Vec3_t& p, Projected* cur) {
    return NlibProjectPointQuadtree(tolerance, &p, surface, candidates, &cur->model, &cur->param);
  };
  auto refine = [&](const Projected& a, const Projected& b, Trace_t** refined) {
    // Reset for every segment, so a long trace does not use up the call limit.
    int32_t depth = 0;
    return NlibRefineProjection(tolerance, &a.model, &a.param, &b.model, &b.param, &a.model, &b.model, surface,
                                candidates, &depth, refined);
  };
  Trace_t* params = nullptr;
  ErrorKind rc = MapTrace(trace, project, refine, &params);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* node = nullptr;
  rc = TraceListNodeCreate(params, &node);
  if (rc != ERR_OK) {
    // Until the list node exists, the trace must be released on its own; afterwards freeing the
    // list covers it.
    RingDestroy(&params);
    return ErrorFail(rc, kSrc);
  }
  if (closedU) rc = NlibSplitAtSeam(0, umin, umax, &node);
  // Runs over all pieces left by the u split, so a trace crossing both seams is cut at each.
  if (rc == ERR_OK && closedV) rc = NlibSplitAtSeam(1, vmin, vmax, &node);
  if (rc != ERR_OK) {
    TraceFreeList(&node);
    return ErrorFail(rc, kSrc);
  }
  *out = node;
  return ERR_OK;
}

ErrorKind NlibTraceToSurfaceParamsGrid(double tolerance, const Trace_t* trace, const NurbsSurface_t* surface,
                                       NlibSurfaceGrid_t* grid, Trace_t** out) {
  if (out != nullptr) *out = nullptr;
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr || !std::isfinite(tolerance) || tolerance <= 0.0) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (surface == nullptr || surface->surface == nullptr || grid == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  auto project = [&](const Vec3_t& p, Projected* cur) {
    int32_t i = -1, j = -1;
    double distance = DBL_MAX;
    ErrorKind rc = NlibSurfaceNearestSample(&p, surface, grid, &i, &j, &distance);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (i == -1 || j == -1) return ErrorKind(ERR_BAD_ARG);
    NlibClosestResult_t found{};
    rc = NlibProjectPointGrid(tolerance, &p, i, j, surface, grid, &found, &cur->param);
    cur->model = found.point;
    return rc;
  };
  auto refine = [&](const Projected& a, const Projected& b, Trace_t** refined) {
    int32_t calls = 0;
    return NlibProjectSegmentRefine(tolerance, &a.model, &a.param, &b.model, &b.param, &a.model, &b.model, surface,
                                    grid, &calls, refined);
  };
  // MapTrace writes its output only on success, so out is still null after a failure.
  const ErrorKind rc = MapTrace(trace, project, refine, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// The trace to map: the curve stroked, arcs turned into lines.
ErrorKind StrokeCurve(double tolerance, const NurbsCurve_t* curve, Trace_t** out) {
  Trace_t* trace = nullptr;
  ErrorKind rc = CurveToTrace(U_iscurc(curve->curve) == 1 ? 1 : 0, tolerance, curve->curve, &trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // MapTrace reads only vertex positions, so an arc left in the trace would be mapped as its
  // straight chord.
  if (TraceHasArcs(trace)) {
    Trace_t* lines = nullptr;
    rc = TraceToPolyline(tolerance, trace, &lines);
    RingDestroy(&trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    trace = lines;
  }
  *out = trace;
  return ERR_OK;
}

}  // namespace

ErrorKind NlibCurveToSurfaceParams(double tolerance, const NurbsSurface_t* surface, const Ring_t* candidates,
                                   const NurbsCurve_t* curve, TraceListNode_t** list) {
  if (curve == nullptr || curve->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* trace = nullptr;
  ErrorKind rc = StrokeCurve(tolerance, curve, &trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* node = nullptr;
  rc = NlibTraceToSurfaceParams(tolerance, trace, surface, candidates, &node);
  // The stroked trace is only an intermediate and is released before the result is checked, on
  // success and failure alike.
  RingDestroy(&trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The new pieces are joined to the caller's list only now, so a failure leaves that list as it
  // was.
  BsListAppendListTyped(node, list);
  return ERR_OK;
}

ErrorKind NlibCurveToSurfaceParamsGrid(double tolerance, const NurbsSurface_t* surface, NlibSurfaceGrid_t* grid,
                                       const NurbsCurve_t* curve, TraceListNode_t** list) {
  if (curve == nullptr || curve->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* trace = nullptr;
  ErrorKind rc = StrokeCurve(tolerance, curve, &trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* params = nullptr;
  rc = NlibTraceToSurfaceParamsGrid(tolerance, trace, surface, grid, &params);
  RingDestroy(&trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* node = nullptr;
  rc = TraceListNodeCreate(params, &node);
  if (rc != ERR_OK) {
    RingDestroy(&params);
    return ErrorFail(rc, kSrc);
  }
  BsListAppendTyped(node, list);
  return ERR_OK;
}

ErrorKind NlibSplitAtSeam(int32_t direction, double lo, double hi, TraceListNode_t** list) {
  if (list == nullptr || (direction != 0 && direction != 1) || !(lo < hi)) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto coord = [direction](const TraceVertex_t* v) -> double { return direction == 0 ? v->x : v->y; };
  auto set = [direction](TraceVertex_t* v, double value) {
    if (direction == 0) {
      v->x = value;
    } else {
      v->y = value;
    }
  };
  // A value exactly in the middle counts as lo.
  auto nearer = [lo, hi](double c) { return std::fabs(c - lo) <= std::fabs(c - hi) ? lo : hi; };
  TraceListNode_t* done = nullptr;
  TraceListNode_t* node = nullptr;
  ErrorKind rc = ERR_OK;
  while (rc == ERR_OK && BsListPopFirstTyped(list, &node) == ERR_OK && node != nullptr) {
    Trace_t* trace = node->trace;
    RingNode_t* first = RingFirstNode(trace);
    RingNode_t* rest = nullptr;
    // Empty and single-vertex traces have no step to examine and pass through unchanged.
    if (first != nullptr && RingNodeNext(first) != first) {
      for (RingNode_t* r = RingNodeNext(first);; r = RingNodeNext(r)) {
        RingNode_t* q = RingNodePrev(r);
        RingNode_t* p = RingNodePrev(q);  // for the first q, the trace's last vertex
        TraceVertex_t* vq = TraceNodeVertex(q);
        TraceVertex_t* vr = TraceNodeVertex(r);
        const double cp = coord(TraceNodeVertex(p)), cq = coord(vq), cr = coord(vr);
        // Must be found before the test, which asks whether r belongs to the other seam value. A
        // turn such as 0.4, 0.55, 0.45 on [0, 1] also changes sides, but its step of 0.1 is below
        // 0.5.
        const double sq = (cq == lo || cq == hi) ? cq : nearer(cq);
        // Only a step longer than half the seam period is a jump across the
        // seam: a trace turning back near the middle of the domain has q and
        // r on either side of it as well.
        if ((cq - cp) * (cr - cq) < 0.0 && nearer(cr) != sq && std::fabs(cr - cq) > 0.5 * (hi - lo)) {
          set(vq, sq);
          set(vr, sq == lo ? hi : lo);
          rest = r;
          break;
        }
        if (r == RingLastNode(trace)) break;
      }
    }
    Ring_t* second = nullptr;
    if (rest != nullptr) rc = RingSplitAt(&rest, trace, &second);
    // The node is kept even when the split failed, so the caller can still free it through the
    // list.
    BsListAppendTyped(node, &done);
    if (rc == ERR_OK && second != nullptr) {
      TraceListNode_t* next = nullptr;
      rc = TraceListNodeCreate(second, &next);
      if (rc != ERR_OK) {
        RingDestroy(&second);
      } else {
        // The second part is processed next, before the rest of the list.
        BsListNode_t* h = *list;
        // Putting the remainder at the front keeps the pieces in order along the trace and lets
        // further crossings in it be cut.
        BsListPrepend(next, &h);
        *list = static_cast<TraceListNode_t*>(h);
      }
    }
  }
  // After an early stop the unprocessed traces are still in *list; joining them to done hands
  // everything back to the caller.
  BsListAppendListTyped(*list, &done);
  *list = done;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

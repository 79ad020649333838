// Ear clipping of closed traces.
#include "mesh/MeshPolygon.h"

#include <cmath>
#include <cstddef>

#include "base/cvX.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "trace/traceFilters.h"
#include "trace/traceMeasure.h"
#include "trace/traceRestart.h"

using namespace geo;

namespace {

const char kSrc[] = "src/MeshPolygon";

Vec3_t Pos(const RingNode_t* n) { return TraceVertexPos(TraceNodeVertex(n)); }
int32_t IndexOf(const RingNode_t* n) { return TraceNodeVertex(n)->auxIndex0; }

ErrorKind AddTriple(int32_t a, int32_t b, int32_t c, Array_t* out) {
  const int32_t v[3] = {a, b, c};
  for (int32_t x : v) {
    const ErrorKind rc = ArrayAdd(&x, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

int32_t PolygonVertexTurn(const RingNode_t* vertex) {
  if (vertex == nullptr) return POLY_TURN_DEGENERATE;
  const Vec3_t p = Pos(vertex), a = Pos(RingNodePrev(vertex)), b = Pos(RingNodeNext(vertex));
  if (Dist(p, b) < kTolZero || Dist(p, a) < kTolZero) return POLY_TURN_DEGENERATE;
  const Vec3_t u = Sub(b, p), w = Sub(a, p);
  const double c = u.x * w.y - u.y * w.x;
  if (std::fabs(c) <= kTolZero) return POLY_TURN_COLLINEAR;
  return c < 0 ? POLY_TURN_REFLEX : POLY_TURN_CONVEX;
}

int32_t PolygonIsEar(const RingNode_t* vertex, Trace_t* loop) {
  if (vertex == nullptr || loop == nullptr || loop->nodes == nullptr) return 0;
  const RingNode_t* prev = RingNodePrev(vertex);
  const RingNode_t* next = RingNodeNext(vertex);
  const Vec3_t a = Pos(prev), b = Pos(next);
  if (DistXY(a, b) < kTolZero) return 0;
  auto isCorner = [&](const RingNode_t* n) { return n == vertex || n == prev || n == next; };
  // Every edge of the loop is tested against the diagonal, the one that ends
  // at the first vertex included: the midpoint test below cannot see a
  // diagonal that crosses that edge twice.
  const RingNode_t* s = loop->nodes;
  do {
    const RingNode_t* r = RingNodePrev(s);
    if (!isCorner(s) && !isCorner(r)) {
      const Vec3_t rp = Pos(r), sp = Pos(s);
      Vec3_t x{}, x2{};
      double t = 0, u = 0, t2 = 0, u2 = 0;
      int32_t state = CVX_NONE;
      CvXLineLine(&a, &b, &rp, &sp, &x, &t, &u, &x2, &t2, &u2, &state);
      if (state == CVX_MEET && std::fabs(t) > kTolZero && std::fabs(t - 1) > kTolZero) return 0;
    }
    s = RingNodeNext(s);
  } while (s != loop->nodes);
  const Vec3_t mid = Scale(Add(a, b), 0.5);
  if (TraceClose(loop) != ERR_OK) return 0;
  int32_t state = TRACE_NEST_OUTSIDE;
  const ErrorKind rc = TraceContainsPoint(&mid, loop, &state);
  TraceDropClosingVertex(loop);
  return rc == ERR_OK && state != TRACE_NEST_OUTSIDE ? 1 : 0;
}

ErrorKind PolygonClipEar(RingNode_t* vertex, Trace_t* loop, Array_t* out, int32_t* clipped) {
  if (clipped != nullptr) *clipped = 0;
  if (vertex == nullptr || loop == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!PolygonIsEar(vertex, loop)) return ERR_OK;
  ErrorKind rc = AddTriple(IndexOf(vertex), IndexOf(RingNodeNext(vertex)), IndexOf(RingNodePrev(vertex)), out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = RingRecycleNodeUnchecked(vertex, loop);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (clipped != nullptr) *clipped = 1;
  return ERR_OK;
}

ErrorKind PolygonTriangulate(Trace_t* loop, Array_t* out) {
  if (loop == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  while (RingCount(loop) > 2) {
    ErrorKind rc = TraceDropClosingVertex(loop);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (RingCount(loop) <= 2) break;
    int32_t clipped = 0;
    RingNode_t* n = loop->nodes;
    do {
      RingNode_t* next = RingNodeNext(n);
      const int32_t turn = PolygonVertexTurn(n);
      if (turn == POLY_TURN_COLLINEAR || turn == POLY_TURN_CONVEX) {
        rc = PolygonClipEar(n, loop, out, &clipped);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (clipped) break;
      }
      n = next;
    } while (n != loop->nodes);
    if (!clipped) return ERR_OK;
  }
  return ERR_OK;
}

ErrorKind PolygonTriangulateTrace(const Trace_t* loop, Array_t** out) {
  if (loop == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (RingCount(loop) < 3) return ERR_OK;
  *out = nullptr;
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(loop, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t count = RingCount(copy);
  if (count > 2) {
    rc = ArrayCreate(sizeof(int32_t), 3 * count - 6, 3, out);
    if (rc == ERR_OK) {
      int32_t orientation = 0;
      rc = TraceOrientation(copy, &orientation);
      if (rc == ERR_OK && orientation < 0) RingReverse(copy);
    }
    if (rc == ERR_OK && TraceHasField(copy, offsetof(TraceVertex_t, auxIndex0) + sizeof(int32_t))) {
      int32_t i = 0;
      RingNode_t* n = copy->nodes;
      do {
        TraceNodeVertex(n)->auxIndex0 = i++;
        n = RingNodeNext(n);
      } while (n != copy->nodes);
      rc = PolygonTriangulate(copy, *out);
    } else if (rc == ERR_OK) {
      rc = ERR_BAD_ARG;  // payloads too short to carry the numbers
    }
  }
  RingDestroy(&copy);
  if (rc != ERR_OK) {
    ArrayFree(*out);
    *out = nullptr;
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

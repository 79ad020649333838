/*
 * Moves, turns and scales the vertices of a trace in place, one trace at a time or over a whole
 * list. Most single-trace operations work out once what the trace's payload holds, then pass a
 * lambda to ForEachVertex, which walks the ring of nodes and rewrites each vertex. The list forms
 * run the single-trace operation through ForEachTrace, and those that call Stamp do so once, after
 * the last trace. No nodes are added, removed or reordered, so the ring and its segments keep
 * their structure.
 */
#include "trace/traceTransform.h"

#include <cmath>
#include <cstddef>

#include "base/geomath.h"
#include "base/mopid.h"

namespace {

const char kSrc[] = "src/traceTransform";

using geo::Add;
using geo::Sub;

// Offsets just past the end of a field, not its start: a payload holds the field only if it
// reaches this far.
constexpr size_t kEndAuxPoint1 = offsetof(TraceVertex_t, auxPoint1) + sizeof(Vec3_t);
constexpr size_t kEndAuxDir0 = offsetof(TraceVertex_t, auxDir0) + sizeof(Vec3_t);
constexpr size_t kEndAuxDir1 = offsetof(TraceVertex_t, auxDir1) + sizeof(Vec3_t);

// The vectors of a vertex that an operation touches, as far as the trace's
// payload holds them.
struct Touch {
  bool points;  // auxPoint0, auxPoint1
  bool dir0;
  bool dir1;
};

// Combines what the operation wants with what the payload has. The test for auxPoint1 stands for
// both points, so auxPoint0 must be present whenever auxPoint1 is.
Touch Reach(const Trace_t* t, bool points, bool dir0, bool dir1) {
  return Touch{points && TraceHasField(t, kEndAuxPoint1), dir0 && TraceHasField(t, kEndAuxDir0),
               dir1 && TraceHasField(t, kEndAuxDir1)};
}

// The ring has no null end, so the walk stops on coming back to the first node. The next node is
// read after f returns, so f must not unlink the current node or change trace->nodes.
template <typename F>
void ForEachVertex(Trace_t* trace, F f) {
  if (trace == nullptr || trace->nodes == nullptr) return;
  RingNode_t* n = trace->nodes;
  do {
    f(TraceNodeVertex(n));
    n = RingNodeNext(n);
  } while (n != trace->nodes);
}

template <typename F>
void ForEachTrace(TraceListNode_t* list, F f) {
  if (list == nullptr) return;
  TraceListNode_t* n = list;
  do {
    // An entry may carry no trace; it is passed over, and the walk goes on.
    if (n->trace != nullptr) f(n->trace);
    n = TraceListNext(n);
  } while (n != list);
}

// Only the node passed in gets the new id, so callers must hand over the head of the list.
void Stamp(TraceListNode_t* list) {
  if (list != nullptr) list->changeStamp = MopNextId();
}

// The matrix is stored row by row: r[0] to r[2] give x.
Vec3_t Mul(const double r[9], const Vec3_t& v) {
  return Vec3_t{r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
                r[6] * v.x + r[7] * v.y + r[8] * v.z};
}

}  // namespace

void TraceRotate(Trace_t* trace, const Vec3_t* point, const Vec3_t* axis, double angle) {
  if (trace == nullptr || point == nullptr || axis == nullptr || angle == 0.0) return;
  const double c = std::cos(angle), s = std::sin(angle), C = 1.0 - c;
  const Vec3_t a = *axis;
  // Rodrigues' rotation matrix. The axis is used as given, so one that is not of unit length would
  // distort the trace. With axis (0,0,1) and a quarter turn, c is 0 and s is 1, and (1,0,0) goes
  // to (0,1,0).
  const double r[9] = {a.x * a.x * C + c,       a.x * a.y * C - a.z * s, a.x * a.z * C + a.y * s,
                       a.y * a.x * C + a.z * s, a.y * a.y * C + c,       a.y * a.z * C - a.x * s,
                       a.z * a.x * C - a.y * s, a.z * a.y * C + a.x * s, a.z * a.z * C + c};
  // A point this close to the origin counts as the origin, which saves the subtraction and
  // addition for each vector.
  const bool shift = geo::Len(*point) > kTraceSamePoint;
  const Vec3_t q = shift ? *point : Vec3_t{0.0, 0.0, 0.0};
  const Touch touch = Reach(trace, true, false, false);
  auto turn = [&](const Vec3_t& p) { return shift ? Add(Mul(r, Sub(p, q)), q) : Mul(r, p); };
  ForEachVertex(trace, [&](TraceVertex_t* v) {
    TraceVertexSetPos(v, turn(TraceVertexPos(v)));
    if (touch.points) {
      v->auxPoint0 = turn(v->auxPoint0);
      v->auxPoint1 = turn(v->auxPoint1);
    }
  });
}

void TraceRotateXYClockwise(double angle, Trace_t* trace) {
  if (trace == nullptr) return;
  const double c = std::cos(angle), s = std::sin(angle);
  const Touch touch = Reach(trace, false, true, false);
  ForEachVertex(trace, [&](TraceVertex_t* v) {
    // Both old values are saved first because the new y needs the old x. A quarter turn takes
    // (1,0) to (0,-1).
    const double x = v->x, y = v->y;
    v->x = x * c + y * s;
    v->y = y * c - x * s;
    if (touch.dir0) {
      const double dx = v->auxDir0.x, dy = v->auxDir0.y;
      v->auxDir0.x = dx * c + dy * s;
      v->auxDir0.y = dy * c - dx * s;
    }
  });
}

void TraceListRotate(TraceListNode_t* list, const Vec3_t* point, const Vec3_t* axis, double angle) {
  if (list == nullptr) return;
  ForEachTrace(list, [&](Trace_t* t) { TraceRotate(t, point, axis, angle); });
  Stamp(list);
}

void TraceScaleAxes(Trace_t* trace, double a, double b, double c) {
  if (trace == nullptr) return;
  const Touch touch = Reach(trace, true, true, true);
  auto scale = [&](Vec3_t* p) {
    p->x *= a;
    p->y *= b;
    p->z *= c;
  };
  ForEachVertex(trace, [&](TraceVertex_t* v) {
    v->x *= a;
    v->y *= b;
    v->z *= c;
    if (touch.points) {
      scale(&v->auxPoint0);
      scale(&v->auxPoint1);
    }
    if (touch.dir0) scale(&v->auxDir0);
    if (touch.dir1) scale(&v->auxDir1);
  });
}

void TraceListScaleAxes(TraceListNode_t* list, double a, double b, double c) {
  if (list == nullptr) return;
  ForEachTrace(list, [&](Trace_t* t) { TraceScaleAxes(t, a, b, c); });
  Stamp(list);
}

void TraceScale(Trace_t* trace, double s) { TraceScaleAxes(trace, s, s, s); }

void TraceListScale(TraceListNode_t* list, double s) {
  if (list == nullptr) return;
  // Calls the single-trace form, so the list is stamped once below and not per trace.
  ForEachTrace(list, [&](Trace_t* t) { TraceScale(t, s); });
  Stamp(list);
}

void TraceTransform(int32_t direction, const CvFrame_t* frame, Trace_t* trace) {
  if (frame == nullptr || trace == nullptr) return;
  const Touch touch = Reach(trace, false, true, false);
  ForEachVertex(trace, [&](TraceVertex_t* v) {
    // Every value other than 1 selects world to local.
    if (direction == 1) {
      TraceVertexSetPos(v, geo::FromFrame(*frame, TraceVertexPos(v)));
      if (touch.dir0) v->auxDir0 = geo::DirFromFrame(*frame, v->auxDir0);
    } else {
      TraceVertexSetPos(v, geo::ToFrame(*frame, TraceVertexPos(v)));
      // Only the axes go in, so the frame's origin cannot shift a direction.
      if (touch.dir0) v->auxDir0 = geo::MulRows(frame->axes, v->auxDir0);
    }
  });
}

void TraceListTransform(int32_t direction, const CvFrame_t* frame, TraceListNode_t* list) {
  ForEachTrace(list, [&](Trace_t* t) { TraceTransform(direction, frame, t); });
}

void TraceToFrameXY(Trace_t* trace, const Vec3_t* origin, const Vec3_t* u, const Vec3_t* v) {
  if (trace == nullptr || origin == nullptr || u == nullptr || v == nullptr) return;
  CvFrame_t f;
  // The frame is built before any vertex is touched, so axes that make no frame leave the trace
  // unchanged.
  if (Mat3FromXYAxes(u, v, &f.axes) != ERR_OK) return;
  f.origin = *origin;
  const Touch touch = Reach(trace, true, true, true);
  ForEachVertex(trace, [&](TraceVertex_t* w) {
    TraceVertexSetPos(w, geo::ToFrame(f, TraceVertexPos(w)));
    if (touch.points) {
      w->auxPoint0 = geo::ToFrame(f, w->auxPoint0);
      w->auxPoint1 = geo::ToFrame(f, w->auxPoint1);
    }
    if (touch.dir0) w->auxDir0 = geo::ToFrame(f, w->auxDir0);
    if (touch.dir1) w->auxDir1 = geo::ToFrame(f, w->auxDir1);
  });
}

void TraceListToFrameXY(TraceListNode_t* list, const Vec3_t* origin, const Vec3_t* u, const Vec3_t* v) {
  if (list == nullptr) return;
  ForEachTrace(list, [&](Trace_t* t) { TraceToFrameXY(t, origin, u, v); });
  Stamp(list);
}

ErrorKind TraceTransformMat4(const double matrix[16], Trace_t* trace) {
  if (trace == nullptr || matrix == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace->nodes == nullptr) return ERR_OK;
  RingNode_t* n = trace->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(n);
    Vec3_t p = TraceVertexPos(v);
    const ErrorKind rc = Mat4TransformPoint(matrix, &p);
    // Stops at the first point that fails; vertices earlier in the ring already have their new
    // positions.
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceVertexSetPos(v, p);
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return ERR_OK;
}

// Turns the point about the line through the origin along axis, which may have any length above
// the tolerance because it is normalised here.
void TracePointRotateAboutAxis(Vec3_t* point, const Vec3_t* axis, double angle) {
  if (point == nullptr || axis == nullptr) return;
  // No turn, or one full positive turn, leaves the point exactly as it was, without rounding.
  if (std::fabs(angle) <= kTraceSamePoint || std::fabs(angle - kTwoPi) <= kTraceSamePoint) return;
  const double len = geo::Len(*axis);
  if (len <= kTraceSamePoint) return;
  const Vec3_t u = geo::Scale(*axis, 1.0 / len);
  // Splits the point into a part along the axis, which stays, and w across it, which turns in the
  // plane of w and u x w. For point (1,0,5), axis (0,0,2) and a quarter turn, m is 5, w is (1,0,0)
  // and the result is (0,1,5).
  const double m = geo::Dot(*point, u);
  const Vec3_t w = Sub(*point, geo::Scale(u, m));
  // A point on the axis does not move.
  if (geo::Len(w) <= kTraceSamePoint) return;
  *point = Add(Add(geo::Scale(u, m), geo::Scale(w, std::cos(angle))), geo::Scale(geo::Cross(u, w), std::sin(angle)));
}

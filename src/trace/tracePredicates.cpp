/*
 * Answers questions of shape about traces: whether one is a straight line, a rectangle, a lone arc
 * or a circle, whether two match, how long one is, which flags its vertices carry, and which plane
 * a list of traces lies in. Shape tests walk the segments with a cursor that starts null; flag and
 * equality tests walk the vertex ring itself. Functions returning int fold failure into their 0 or
 * 1, while those returning ErrorKind keep "no" apart from an error by writing the answer to an out
 * parameter. Nothing is kept between calls.
 */
#include "trace/tracePredicates.h"

#include <cmath>

#include "base/cvArc.h"
#include "base/geomath.h"
#include "trace/traceMeasure.h"
#include "trace/traceSegmentNav.h"

namespace {

const char kSrc[] = "src/tracePredicates";

// Joints of a rectangle are straight or square within this, and so is the
// frame's Z axis against the rectangle's normal.
constexpr double kRectangleAngleTol = 5e-7;
// The plane of a trace is found within this.
constexpr double kPlaneTol = 1e-6;
// Two corner edges of a rectangle are equally steep within this cosine.
constexpr double kEqualSlope = 1e-8;

using geo::Sub;

Vec3_t Pos(const TraceVertex_t* v) { return TraceVertexPos(v); }
Vec3_t PosOf(const RingNode_t* n) { return TraceVertexPos(TraceNodeVertex(n)); }

// Lets a yes/no function report an error and answer 0 in one statement, so a caller reading just
// the result sees a plain "no".
int Refuse(ErrorKind code) {
  ErrorFail(code, kSrc);
  return 0;
}

// The one segment of the trace, when it has exactly one.
bool SingleSegment(const Trace_t* trace, TraceSegment_t* s) {
  RingNode_t* cursor = nullptr;
  if (!TraceNextSegment(trace, &cursor, s)) return false;
  // The second step works on a copy, so s still holds the first segment whatever the answer.
  TraceSegment_t next = *s;
  return !TraceNextSegment(trace, &cursor, &next);
}

bool IsZero(const Vec3_t& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

}  // namespace

// The first segment's unit direction is the reference for the later ones. Since the test is on the
// cosine, tolerance bounds 1 - cos: 1e-6 allows about 0.0014 radians, and a segment doubling back
// gives -1 and fails. Either out pointer may be null.
int TraceAsLine(const Trace_t* trace, double tolerance, Vec3_t* start, Vec3_t* end) {
  if (trace == nullptr) return 0;
  Vec3_t ref{0.0, 0.0, 0.0};
  bool refSet = false;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (s.kind != TRACE_SEG_LINE) return 0;
    Vec3_t u = Sub(Pos(s.vertex[1]), Pos(s.vertex[0]));
    if (VecNormalize(&u) != ERR_OK) continue;
    if (s.startNode == trace->nodes) {
      if (start != nullptr) *start = Pos(s.vertex[0]);
      if (end != nullptr) *end = Pos(s.vertex[1]);
      ref = u;
      refSet = true;
      continue;
    }
    // Written before the direction test, so start and end mean something only when 1 is returned.
    if (end != nullptr) *end = Pos(s.vertex[1]);
    if (std::fabs(geo::Dot(u, ref) - 1.0) > tolerance) return 0;
  }
  return refSet ? 1 : 0;
}

// Finds the four turns of a closed trace, then orders them by the frame. In each ordering a to b
// runs along the width, a to c along the height, and d is diagonally opposite a. A trace that
// merely isn't a rectangle is also reported through Refuse. The out pointers may be null.
int TraceAsRectangle(const CvFrame_t* frame, const Trace_t* trace, double* height, double* width, RingNode_t** a,
                     RingNode_t** b, RingNode_t** c, RingNode_t** d) {
  if (frame == nullptr || trace == nullptr) return Refuse(ERR_BAD_ARG);
  if (TraceSegmentCount(trace) <= 3 || !TraceIsClosed(trace)) return Refuse(ERR_FAILED);
  int32_t planar = 0;
  Vec3_t normal{};
  ErrorKind rc = TracePlaneNormal(kPlaneTol, trace, &planar, &normal);
  if (rc != ERR_OK) return Refuse(rc);
  TraceSegment_t prev{};
  // Seeds prev with the closing side, so the trace's first vertex is judged as a joint like the
  // others.
  rc = TraceLastSegment(kTraceMinSegment, trace, &prev);
  if (rc != ERR_OK || prev.kind != TRACE_SEG_LINE) return Refuse(ERR_FAILED);

  RingNode_t* corners[4] = {};
  int count = 0;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    Vec3_t u = Sub(Pos(prev.vertex[0]), Pos(s.vertex[0]));
    Vec3_t v = Sub(Pos(s.vertex[1]), Pos(s.vertex[0]));
    // A zero-length side has no direction; prev is left alone so the next joint is measured
    // against the last real side.
    if (IsZero(u) || IsZero(v)) continue;
    // Straight joints are passed over, so a side may be split into several segments and still
    // count as one.
    if (!VecParallelTol(&u, &v, kRectangleAngleTol)) {
      if (!VecPerpendicularTol(&u, &v, kRectangleAngleTol)) return Refuse(ERR_FAILED);
      if (count == 4) return Refuse(ERR_FAILED);
      corners[count++] = s.startNode;
    }
    prev = s;
  }
  if (count < 4) return Refuse(ERR_FAILED);

  const Vec3_t fz = geo::Row(frame->axes, 2);
  Vec3_t zAxis = fz, n = normal;
  RingNode_t* out[4];
  double w, h;
  // Seen from a tilted frame, up and right have no clear meaning, so the corners keep the trace's
  // own order.
  if (!VecParallelTol(&zAxis, &n, kRectangleAngleTol)) {
    w = geo::Dist(PosOf(corners[0]), PosOf(corners[1]));
    h = geo::Dist(PosOf(corners[0]), PosOf(corners[3]));
    out[0] = corners[0];
    out[1] = corners[1];
    out[2] = corners[3];
    out[3] = corners[2];
  } else {
    Vec3_t local[4];
    for (int i = 0; i < 4; ++i) local[i] = geo::ToFrame(*frame, PosOf(corners[i]));
    // o becomes the corner highest in the frame, the lowest index winning a tie; q and r are its
    // neighbours and p the opposite corner.
    int o = 0;
    for (int i = 1; i < 4; ++i) {
      if (local[i].y > local[o].y) o = i;
    }
    const int q = (o + 3) % 4, r = (o + 1) % 4, p = (o + 2) % 4;
    const Vec3_t yAxis = geo::Row(frame->axes, 1);
    auto cosine = [&](int k) {
      const Vec3_t e = Sub(PosOf(corners[k]), PosOf(corners[o]));
      const double len = geo::Len(e);
      return len > 0.0 ? geo::Dot(e, yAxis) / len : 0.0;
    };
    // The width runs along the edge from o that falls less steeply. With an identity frame and
    // corners (0,0), (4,0), (4,2), (0,2), o is (4,2), the cosines are -1 and 0, and the edge to
    // (0,2) wins: width 4, height 2, and a, b, c, d are (0,2), (4,2), (0,0), (4,0).
    const double cq = cosine(q), cr = cosine(r);
    const bool differ = std::fabs(cq - cr) > kEqualSlope;
    int hIdx;
    if (differ) {
      hIdx = cq > cr ? q : r;
    } else {
      // Both edges fall equally, as in a square standing on a corner, so the neighbour further
      // along the frame's X decides.
      hIdx = local[q].x > local[r].x ? q : r;
    }
    const int kIdx = hIdx == q ? r : q;
    if (differ && local[hIdx].x < local[o].x) {
      out[0] = corners[hIdx];
      out[1] = corners[o];
      out[2] = corners[p];
      out[3] = corners[kIdx];
    } else {
      out[0] = corners[o];
      out[1] = corners[hIdx];
      out[2] = corners[kIdx];
      out[3] = corners[p];
    }
    w = geo::Dist(PosOf(corners[o]), PosOf(corners[hIdx]));
    h = geo::Dist(PosOf(corners[o]), PosOf(corners[kIdx]));
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (a != nullptr) *a = out[0];
  if (b != nullptr) *b = out[1];
  if (c != nullptr) *c = out[2];
  if (d != nullptr) *d = out[3];
  return 1;
}

int TraceIsArc(const Trace_t* trace) {
  TraceSegment_t s{};
  return trace != nullptr && SingleSegment(trace, &s) && s.kind == TRACE_SEG_ARC ? 1 : 0;
}

int TraceIsCircle(const Trace_t* trace) {
  TraceSegment_t s{};
  return trace != nullptr && SingleSegment(trace, &s) && s.kind == TRACE_SEG_ARC2 ? 1 : 0;
}

// A trace that is closed or not a lone arc gives ERR_OK with found 0. found turns 1 last, so it
// stays 0 if the circle through the three points can't be built.
ErrorKind TraceSingleArcCentre(const Trace_t* trace, int32_t* found, Vec3_t* centre, double* radius) {
  if (trace == nullptr || found == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *found = 0;
  if (TraceIsClosed(trace) || !TraceIsArc(trace)) return ERR_OK;
  TraceSegment_t s{};
  SingleSegment(trace, &s);
  const Vec3_t p0 = Pos(s.vertex[0]), p1 = Pos(s.vertex[1]), p2 = Pos(s.vertex[2]);
  CvArc_t arc{};
  const ErrorKind rc = CvArcFrom3Points2D(&p0, &p1, &p2, &arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (centre != nullptr) *centre = arc.centre;
  if (radius != nullptr) *radius = arc.radius;
  *found = 1;
  return ERR_OK;
}

// The centre is taken from the centroid, and the radius is the distance from there to the first
// vertex.
ErrorKind TraceSingleCircleCentre(const Trace_t* trace, double* radius, Vec3_t* centre, int32_t* found) {
  if (trace == nullptr || found == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *found = 0;
  if (!TraceIsCircle(trace)) return ERR_OK;
  Vec3_t c{};
  const ErrorKind rc = TraceCentroidInPlane(trace, &c);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (centre != nullptr) *centre = c;
  if (radius != nullptr) *radius = geo::Dist(Pos(TraceFirstVertex(trace)), c);
  *found = 1;
  return ERR_OK;
}

// Compares vertex positions alone, in ring order. The tolerance applies per axis, so at 0.1 two
// points 0.09 apart in x, y and z match though they lie about 0.156 apart.
ErrorKind TraceEqualTol(const Trace_t* a, const Trace_t* b, double tolerance, int32_t* equal) {
  if (a == nullptr || b == nullptr || equal == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *equal = 0;
  const int n = RingCount(a);
  if (n != RingCount(b)) return ERR_OK;
  if (n == 0) {
    *equal = 1;
    return ERR_OK;
  }
  auto same = [tolerance](const RingNode_t* x, const RingNode_t* y) {
    const TraceVertex_t* p = TraceNodeVertex(x);
    const TraceVertex_t* q = TraceNodeVertex(y);
    return std::fabs(p->x - q->x) <= tolerance && std::fabs(p->y - q->y) <= tolerance &&
           std::fabs(p->z - q->z) <= tolerance;
  };
  const RingNode_t* va = a->nodes;
  const RingNode_t* vb = b->nodes;
  bool forward = true;
  // The direction is settled once, by the first vertex: A, B, C against C, B, A fails here, then
  // matches b's last node and is walked backwards.
  if (!same(va, vb)) {
    vb = RingLastNode(b);
    forward = false;
    if (!same(va, vb)) return ERR_OK;
  }
  for (int i = 1; i < n; ++i) {
    va = RingNodeNext(va);
    vb = forward ? RingNodeNext(vb) : RingNodePrev(vb);
    if (!same(va, vb)) return ERR_OK;
  }
  *equal = 1;
  return ERR_OK;
}

// A trace whose length can't be measured counts as degenerate.
int TraceIsDegenerate(const Trace_t* trace) {
  if (RingCount(trace) < 2) return 1;
  double length = 0.0;
  if (TraceLength(trace, &length) != ERR_OK) return 1;
  return std::fabs(length) <= kTraceSamePoint ? 1 : 0;
}

// The limit itself is not shorter, but a trace with under two vertices or an unmeasurable length
// is, whatever the minimum.
int TraceIsShorterThan(const Trace_t* trace, double minimum) {
  if (RingCount(trace) < 2) return 1;
  double length = 0.0;
  if (TraceLength(trace, &length) != ERR_OK) return 1;
  return length < minimum ? 1 : 0;
}

// Adds to a running total the caller must initialise.
ErrorKind TraceAddLength(const Trace_t* trace, double* sum) {
  if (trace == nullptr || sum == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  bool any = false;
  while (TraceNextSegment(trace, &cursor, &s)) {
    double len = 0.0;
    TraceSegmentLength(&s, &len);
    *sum += len;
    any = true;
  }
  // Tests the total, not this trace's share: a tiny trace passes once earlier ones have brought
  // the sum up to the limit.
  if (*sum < kTraceSamePoint) return ErrorFail(ERR_DEGENERATE, kSrc);
  return any ? ERR_OK : ERR_FAILED;
}

int TraceHasArcs(const Trace_t* trace) { return TraceArcSegmentCount(trace) > 0 ? 1 : 0; }

int TraceAnyVertexFlag(const Trace_t* trace, int32_t mask) {
  if (trace == nullptr || trace->nodes == nullptr) return 0;
  const RingNode_t* n = trace->nodes;
  do {
    if ((TraceNodeVertex(n)->flags & mask) != 0) return 1;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return 0;
}

// Each vertex needs at least one bit of mask, not all of them: with mask 6, flags of 2 pass. An
// empty trace answers 1, a null one 0.
int TraceAllVertexFlag(const Trace_t* trace, int32_t mask) {
  if (trace == nullptr) return 0;
  if (trace->nodes == nullptr) return 1;
  const RingNode_t* n = trace->nodes;
  do {
    if ((TraceNodeVertex(n)->flags & mask) == 0) return 0;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return 1;
}

// A trace without vertices gives 0.0, which can't be told from a real height of zero.
double TraceStartZ(const Trace_t* trace) {
  const TraceVertex_t* v = TraceFirstVertex(trace);
  return v == nullptr ? 0.0 : v->z;
}

// The origin comes from the first usable trace, the normal from the first that is planar or whose
// tangent at place 2 is not parallel to that first trace's start tangent; the two may be different
// traces. Without both, the frame stays the identity.
void TraceListPlaneFrame(const TraceListNode_t* list, CvFrame_t* frame) {
  if (frame == nullptr) return;
  *frame = CvFrame_t{{0.0, 0.0, 0.0}, {{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}}};
  if (list == nullptr) return;
  bool haveOrigin = false, haveNormal = false;
  Vec3_t origin{}, refTangent{}, normal{};
  const TraceListNode_t* n = list;
  do {
    const Trace_t* t = n->trace;
    // Stepped before the tests, because continue jumps to the loop condition and would otherwise
    // see the same node again.
    n = TraceListNext(n);
    if (t == nullptr || TraceIsDegenerate(t)) continue;
    if (!haveOrigin) {
      TraceEndTangent(0, t, &origin, &refTangent);
      haveOrigin = true;
    }
    int32_t planar = 0;
    Vec3_t pn{};
    if (TracePlaneNormal(kPlaneTol, t, &planar, &pn) == ERR_OK && planar) {
      normal = pn;
      haveNormal = true;
      break;
    }
    Vec3_t mid{}, midTangent{};
    TraceEndTangent(2, t, &mid, &midTangent);
    const Vec3_t cross = geo::Cross(midTangent, refTangent);
    const double len = geo::Len(cross);
    if (len > kPlaneTol) {
      normal = geo::Scale(cross, 1.0 / len);
      haveNormal = true;
      break;
    }
  } while (n != list);
  if (!haveOrigin || !haveNormal) return;
  // A normal along a negative axis is turned round, (0, 0, -1) becoming (0, 0, 1); a tilted one
  // such as (0, -0.6, -0.8) is kept.
  if (std::fabs(normal.x + 1.0) <= kPlaneTol || std::fabs(normal.y + 1.0) <= kPlaneTol ||
      std::fabs(normal.z + 1.0) <= kPlaneTol) {
    normal = geo::Scale(normal, -1.0);
  }
  // Built aside so that a failure leaves the identity frame whole.
  Mat3_t axes;
  if (Mat3FromZAxis(&normal, &axes) != ERR_OK) return;
  frame->axes = axes;
  frame->origin = origin;
}

/*
 * Replaces runs of polyline vertices by circular arcs, in place. From a start vertex the run grows
 * one vertex at a time; each step takes the circle through the start, a vertex near the middle and
 * the new end, and Accept tests the run against it. When growth stops, the accepted run is reduced
 * to its ends and one arc point, or two for a full circle, and fitting goes on from the run's end.
 * A start that fits nothing is passed over by one vertex. Circles are found in 3D, but the
 * tolerance is capped by the trace's XY extent.
 */
#include "trace/traceArcFit.h"

#include <cmath>

#include "base/box.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/traceArcFit";

using geo::Add;
using geo::Cross;
using geo::Dot;
using geo::Len;
using geo::Len2;
using geo::Scale;
using geo::Sub;

// The candidate's plane may not turn by more than this per normal component
// while the arc grows.
constexpr double kNormalDrift = 5e-7;
// Three points whose cross product is this small against their spans are
// collinear.
constexpr double kCollinear = 1e-12;

struct Circle {
  Vec3_t centre;
  Vec3_t normal;
  double radius;
};

Vec3_t P(const RingNode_t* n) { return TraceVertexPos(TraceNodeVertex(n)); }
RingNode_t* Next(const RingNode_t* n) { return RingNodeNext(n); }
RingNode_t* Prev(const RingNode_t* n) { return RingNodePrev(n); }

// Vertices from a to b inclusive, following the links from a.
int RunLength(const RingNode_t* a, const RingNode_t* b) {
  // The count includes both ends. The loop stops only at b, so b must be in the same ring as a.
  int n = 1;
  for (const RingNode_t* k = a; k != b; k = Next(k)) ++n;
  return n;
}

// The circle through three points with the normal unit((p1 - p0) x (p2 - p1));
// false for collinear points.
bool CircleThrough(const Vec3_t& p0, const Vec3_t& p1, const Vec3_t& p2, Circle* c) {
  const Vec3_t a = Sub(p0, p2), b = Sub(p1, p2);
  const Vec3_t axb = Cross(a, b);
  const double axb2 = Len2(axb);
  // The limit is relative: it compares the sine of the angle between a and b with 1e-12, whatever
  // the size of the figure. The zero test catches coincident points.
  if (axb2 <= kCollinear * kCollinear * Len2(a) * Len2(b) || axb2 == 0.0) return false;
  const Vec3_t num = Cross(Sub(Scale(b, Len2(a)), Scale(a, Len2(b))), axb);
  // Circumcentre relative to p2. For (1,0,0), (0,1,0), (-1,0,0): a = (2,0,0), b = (1,1,0), axb =
  // (0,0,2), num = (8,0,0), and dividing by 2 * 4 gives the offset (1,0,0), so the centre is the
  // origin.
  c->centre = Add(p2, Scale(num, 1.0 / (2.0 * axb2)));
  c->radius = Len(Sub(p0, c->centre));
  Vec3_t n = Cross(Sub(p1, p0), Sub(p2, p1));
  const double ln = Len(n);
  if (ln == 0.0) return false;
  c->normal = Scale(n, 1.0 / ln);
  return true;
}

// The angle from a to b about n in [0, 2pi); false when a vector is too
// short to give a direction.
bool AngleAbout(const Vec3_t& a, const Vec3_t& b, const Vec3_t& n, double* angle) {
  if (Len(a) <= kTraceMinSegment || Len(b) <= kTraceMinSegment) return false;
  double t = std::atan2(Dot(Cross(a, b), n), Dot(a, b));
  // atan2 gives negative angles for the far half turn. From +x to -y about +z it gives -pi/2,
  // which becomes 3pi/2.
  if (t < 0.0) t += kTwoPi;
  *angle = t;
  return true;
}

bool PointOnArc(double tol, const Vec3_t& p, const Circle& c) {
  const Vec3_t d = Sub(p, c.centre);
  const double len = Len(d);
  if (len <= kTraceSamePoint) return false;
  // The radial band is twice the tolerance, while the height off the plane is measured as a share
  // of the radius. With radius 10 and tol 0.01, a point may be 0.02 off the radius and 0.1 off the
  // plane.
  if (std::fabs(len - c.radius) > 2.0 * tol) return false;
  return std::fabs(Dot(d, c.normal)) / c.radius <= tol;
}

bool RunOnArc(double tol, const RingNode_t* o, const RingNode_t* t, const Circle& c) {
  for (const RingNode_t* k = o; k != t; k = Next(k)) {
    const Vec3_t a = P(k), b = P(Next(k));
    if (!PointOnArc(tol, b, c)) return false;
    // The middle of a segment lies inside the circle by the height of the arc over its chord, so
    // this test rejects long chords whose ends fit. With radius 10 and tol 0.01 a chord may be
    // about 1.26 long.
    if (!PointOnArc(tol, Scale(Add(a, b), 0.5), c)) return false;
  }
  return true;
}

bool LengthTest(double tol, const RingNode_t* o, const RingNode_t* l, const RingNode_t* t, const Circle& c) {
  const Vec3_t po = P(o), pl = P(l), pt = P(t);
  double arcLength = 0.0;
  if (CvArcLength3Pt(1, &po, &pl, &pt, &arcLength) != ERR_OK || arcLength < kTraceSamePoint) return false;
  double reach = 0.0;
  for (const RingNode_t* k = o; k != t; k = Next(k)) reach = std::fmax(reach, Len(Sub(P(k), c.centre)));
  if (reach < kTraceSamePoint) return false;
  // Moves a vertex outward from the centre by reach, which roughly doubles its distance. A vertex
  // at the centre has no direction and stays practically where it is, avoiding a division by
  // nearly zero.
  auto pushed = [&](const RingNode_t* k) {
    const Vec3_t p = P(k);
    const Vec3_t d = Sub(p, c.centre);
    const double len = Len(d);
    return len <= kTraceSamePoint ? Add(p, Scale(d, reach)) : Add(p, Scale(d, reach / len));
  };
  double sum = 0.0;
  Vec3_t prev = pushed(o);
  for (const RingNode_t* k = o; k != t;) {
    k = Next(k);
    const Vec3_t q = pushed(k);
    sum += Len(Sub(q, prev));
    prev = q;
  }
  // On a run that follows the arc the pushed polyline is about twice the arc's length, so the test
  // passes once the arc is about tol long. It fails when the three-point arc is much longer than
  // the path the vertices take.
  return arcLength + tol <= sum;
}

bool Accept(double tol, const RingNode_t* o, const RingNode_t* l, const RingNode_t* t, const Circle& c,
            const Circle* accepted) {
  // The comparison is with the circle accepted last, not the first one of the run.
  if (accepted != nullptr && (std::fabs(c.normal.x - accepted->normal.x) > kNormalDrift ||
                              std::fabs(c.normal.y - accepted->normal.y) > kNormalDrift ||
                              std::fabs(c.normal.z - accepted->normal.z) > kNormalDrift)) {
    return false;
  }
  double angle = 0.0;
  // The angle itself is not used; the call only rejects ends too close to the centre to give a
  // direction.
  if (!AngleAbout(Sub(P(o), c.centre), Sub(P(t), c.centre), c.normal, &angle)) return false;
  const RingNode_t* tp = Prev(t);
  // Rejects a last segment that turns back by more than 90 degrees. Two vertices before t are
  // needed, which holds because t starts three after o.
  if (Dot(Sub(P(t), P(tp)), Sub(P(tp), P(Prev(tp)))) < 0.0) return false;
  if (!RunOnArc(tol, o, t, c)) return false;
  return LengthTest(tol, o, l, t, c);
}

bool TooShort(double minLength, const RingNode_t* o, const RingNode_t* t, const Circle& c) {
  if (o == t || RunLength(o, t) < 4) return true;
  double angle = 0.0;
  // Ends in the same direction from the centre mean a closed run, so the length is that of the
  // full circle.
  if (!AngleAbout(Sub(P(o), c.centre), Sub(P(t), c.centre), c.normal, &angle) || angle == 0.0) angle = kTwoPi;
  return minLength > angle * c.radius;
}

ErrorKind InsertArcPoint(RingNode_t* after, Trace_t* trace, const Vec3_t& p) {
  TraceVertex_t v{};
  v.flags = TRACE_VF_ARC;
  TraceVertexSetPos(&v, p);
  return RingInsertAfter(after, trace, &v);
}

// The vertices between o and t go back to the spare nodes from t's side; the
// arc points are taken from the removed ones at their places before t.
ErrorKind Replace(Trace_t* trace, RingNode_t* o, RingNode_t* t) {
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  const Vec3_t po = P(o), pt = P(t);
  const int n = RunLength(o, t);
  const bool circle =
      std::fabs(po.x - pt.x) <= chord && std::fabs(po.y - pt.y) <= chord && std::fabs(po.z - pt.z) <= chord;
  // Places are counted from t's side. With 5 vertices 0 to 4, the second one removed is 2, the
  // middle. For a circle of 9, the third removed is 5 and the sixth is 2, about a third of the way
  // round each.
  const int first = circle ? 2 * n / 3 : n / 2;
  const int second = circle ? n / 3 : 0;
  Vec3_t firstPoint = po, secondPoint = po;
  int removed = 0;
  for (RingNode_t* k = Prev(t); k != o;) {
    // Read before the node is recycled, as its links cannot be relied on afterwards.
    RingNode_t* before = Prev(k);
    ++removed;
    if (removed == first) firstPoint = P(k);
    if (removed == second) secondPoint = P(k);
    RingRecycleNodeUnchecked(k, trace);
    k = before;
  }
  ErrorKind rc = ERR_OK;
  // Both points go in directly after o, so the later one is inserted first to end up in the order
  // o, firstPoint, secondPoint, t.
  if (circle) rc = InsertArcPoint(o, trace, secondPoint);
  if (rc == ERR_OK) rc = InsertArcPoint(o, trace, firstPoint);
  if (rc != ERR_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
  return ERR_OK;
}

ErrorKind ReplaceUnlessShort(double minLength, Trace_t* trace, RingNode_t* o, RingNode_t* t, const Circle& c) {
  if (TooShort(minLength, o, t, c)) return ERR_OK;
  return Replace(trace, o, t);
}

}  // namespace

ErrorKind TraceArcFitTrace(double tol, double minLength, Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr || Next(trace->nodes) == trace->nodes) return ERR_OK;
  Box_t box;
  TraceBoxInFrame(nullptr, trace, &box);
  const double extent = std::fmin(box.max[0] - box.min[0], box.max[1] - box.min[1]);
  // Keeps the tolerance small against the trace's narrower XY side. A trace without extent in X or
  // Y gets tolerance 0.
  if (kTraceArcFitExtentShare * extent < tol) tol = kTraceArcFitExtentShare * extent;

  RingNode_t* const last = RingLastNode(trace);
  RingNode_t* o = trace->nodes;
  if (RunLength(o, last) < 4) return ERR_OK;
  // Each run either ends the fitting or restarts at a vertex after o, so the
  // walk ends when the start reaches the end of the trace.
  for (;;) {
    RingNode_t* l = Next(o);
    RingNode_t* t = Next(l);
    int toggle = 0;
    Circle accepted{};
    bool haveAccepted = false;
    RingNode_t* start = nullptr;
    for (;;) {
      // The middle vertex moves on at every second step, so it stays near the middle of the run.
      // Counted from o, the pairs l, t are 1,3, then 2,4, then 2,5, then 3,6.
      if (toggle == 1) l = Next(l);
      t = Next(t);
      toggle ^= 1;
      const Vec3_t po = P(o), pt = P(t);
      Circle c{};
      const bool found = CircleThrough(po, P(l), pt, &c);
      const bool closed = std::fabs(po.x - pt.x) <= kTraceSamePoint && std::fabs(po.y - pt.y) <= kTraceSamePoint &&
                          std::fabs(po.z - pt.z) <= kTraceSamePoint;
      // Back at the start point, the three points no longer define a circle, so the accepted one
      // is used. Replace then finds the ends coinciding and builds a full circle.
      if ((!found || closed) && haveAccepted) {
        const ErrorKind rc = ReplaceUnlessShort(minLength, trace, o, t, accepted);
        return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
      }
      if (found && !closed && Accept(tol, o, l, t, c, haveAccepted ? &accepted : nullptr)) {
        if (t == last) {
          const ErrorKind rc = ReplaceUnlessShort(minLength, trace, o, t, c);
          return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
        }
        accepted = c;
        haveAccepted = true;
        continue;
      }
      // A failed step ends the run.
      if (l == Next(o)) {
        start = Next(o);
      } else {
        // The run ends at the vertex before the failed one, and the next run begins there, so
        // neighbouring arcs share it. If 0 to 5 fit and 6 fails, vertices 0, 2, 5 remain and
        // fitting resumes at 5.
        RingNode_t* end = Prev(t);
        const ErrorKind rc = ReplaceUnlessShort(minLength, trace, o, end, accepted);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        start = end;
      }
      break;
    }
    // A run needs four vertices. Stopping when fewer are left also keeps t from passing the last
    // vertex and wrapping round the ring.
    if (t == last || start == last || Next(start) == last || Next(Next(start)) == last) return ERR_OK;
    o = start;
  }
}

ErrorKind TraceArcFitList(double tol, double minLength, TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    // A null trace passes as nothing to fit. A failure stops the walk, with the traces before it
    // already fitted.
    const ErrorKind rc = TraceArcFitTrace(tol, minLength, n->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

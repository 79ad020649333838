// Ramps that descend along a contour into the start of a pass.
#include "regions/TAHRamp.h"

#include <cmath>
#include <vector>

#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "trace/traceHandle.h"

namespace {

const char kSrc[] = "src/TAHRamp";

// sin of a ramp angle at or below this makes no ramp.
constexpr double kRampFlatSine = 1e-14;
// The contour must be longer than this many tolerances.
constexpr double kRampMinContourTols = 3.0;
// The climb ends this close below the ramp length.
constexpr double kRampLengthSlack = 1e-14;

Vec3_t Pos(const TraceVertex_t* v) { return TraceVertexPos(v); }

// Copies of the vertices in ring order, empty for a null or empty trace. Being copies, they stay
// readable while TahCutPatternCloseLoop deletes nodes of the same trace. A closed trace stores its
// start twice, so its first and last entries coincide.
std::vector<TraceVertex_t> Vertices(const Trace_t* t) {
  std::vector<TraceVertex_t> out;
  if (t == nullptr || t->nodes == nullptr) return out;
  const RingNode_t* n = t->nodes;
  do {
    out.push_back(*TraceNodeVertex(n));
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

// The index fits the array from Vertices() of the same trace, as both count from t->nodes. The
// trace must have at least one node; -1 means the node is not in this ring.
int32_t IndexOf(const Trace_t* t, const RingNode_t* node) {
  int32_t i = 0;
  const RingNode_t* n = t->nodes;
  do {
    if (n == node) return i;
    ++i;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return -1;
}

}  // namespace

ErrorKind TahCutPatternRampStep(double slope, double length, const TraceVertex_t* next, Trace_t* ramp, double* sum,
                                int32_t* done) {
  if (next == nullptr || ramp == nullptr || ramp->nodes == nullptr || sum == nullptr || done == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *done = 0;
  // The climb goes on from the height the ramp has reached. Only x and y of the contour vertex are
  // used, so the contour's own heights never enter the ramp here.
  const Vec3_t from = Pos(TraceLastVertex(ramp));
  const Vec3_t to = Pos(next);
  const double dxy = std::hypot(to.x - from.x, to.y - from.y);
  // Written negated so that a NaN distance is refused too. The ramp's last vertex stays where it
  // is, so the next step is measured from the same place and skipped short moves add up instead of
  // getting lost.
  if (!(dxy >= kTahRampMinStep)) return ErrorFail(ERR_DEGENERATE, kSrc);
  const double rise = dxy * slope;
  const double step = std::hypot(dxy, rise);
  double f = 1.0;
  // The last step is cut to the share still needed: with length 12, *sum 10 and a step of 4, f is
  // 0.5 and the ramp ends halfway to the vertex at half the rise. The slack keeps a rounding
  // remainder from asking for one more tiny step.
  if (*sum + step >= length - kRampLengthSlack) {
    f = std::fmin(1.0, std::fmax(0.0, (length - *sum) / step));
    *sum = length;
    *done = 1;
  } else {
    *sum += step;
  }
  TraceVertex_t v = *next;
  TraceVertexSetPos(&v, Vec3_t{from.x + f * (to.x - from.x), from.y + f * (to.y - from.y), from.z + f * rise});
  // The step is a straight line, so the arc bit copied from the contour vertex must not survive.
  v.flags &= ~TRACE_VF_ARC;
  const ErrorKind e = TraceAddVertex(ramp, &v);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

ErrorKind TahCutPatternCloseLoop(double length, Trace_t* contour) {
  if (contour == nullptr || contour->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A zero tolerance from TahCutPatternRampPath is no error: the contour simply stays open.
  if (!(length > 0.0) || !std::isfinite(length)) return ERR_OK;
  const std::vector<TraceVertex_t> v = Vertices(contour);
  const Vec3_t start = Pos(&v[0]);
  double walked = 0.0;
  for (size_t k = 1; k < v.size(); ++k) {
    const Vec3_t a = Pos(&v[k - 1]), b = Pos(&v[k]);
    walked += std::hypot(b.x - a.x, b.y - a.y);
    // Both distances are in XY. The walked length keeps the vertices right after the start, which
    // are near it anyway, from counting as a return.
    if (walked < length || std::hypot(b.x - start.x, b.y - start.y) > length) continue;
    // The loop of the vertices up to k, closed back to the start.
    TraceOwner loop;
    ErrorKind e = TraceCreateLike(contour, &loop.trace);
    for (size_t i = 0; i <= k && e == ERR_OK; ++i) e = TraceAddVertex(loop.trace, &v[i]);
    if (e == ERR_OK) e = TraceAddVertex(loop.trace, &v[0]);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    double area = 0.0;
    // The first vertex that qualifies decides: when its loop is too small or cannot be measured,
    // no later vertex is tried.
    if (TraceArea(loop.trace, &area) != ERR_OK || area < length) return ERR_OK;
    // Cut the contour after vertex k and close it.
    RingNode_t* keep = contour->nodes;
    for (size_t i = 0; i < k; ++i) keep = RingNodeNext(keep);
    // Nodes are removed behind vertex k until the ring wraps round to the start. The start node
    // itself is never removed, so contour->nodes remains a valid end mark.
    while (RingNodeNext(keep) != contour->nodes) {
      e = RingRecycleNodeUnchecked(RingNodeNext(keep), contour);
      if (e != ERR_OK) return ErrorFail(e, kSrc);
    }
    e = TraceAddVertex(contour, &v[0]);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    return ERR_OK;
  }
  return ERR_OK;
}

ErrorKind TahCutPatternRampPath(double tolerance, const Vec3_t* end, const Trace_t* contour, double length,
                                double angle, Trace_t** ramp) {
  if (ramp == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *ramp = nullptr;
  if (contour == nullptr || contour->nodes == nullptr || end == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(tolerance) || tolerance < 0.0 || !std::isfinite(length) || std::isnan(angle))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // The cosine test keeps the angle below a right angle, where the tangent used as slope is
  // positive and the climb really rises.
  if (!(std::sin(angle) > kRampFlatSine) || !(std::cos(angle) > 0.0)) return ERR_OK;
  double contourLength = 0.0;
  ErrorKind e = TraceLength(contour, &contourLength);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  if (kRampMinContourTols * tolerance > contourLength) return ERR_OK;
  TraceOwner copy;
  e = TraceCopy(contour, &copy.trace);
  // The climb goes from vertex to vertex in straight steps, so arcs must first become chords
  // within the tolerance. This and the closing change the copy, never the caller's contour.
  if (e == ERR_OK && TraceArcSegmentCount(copy.trace) > 0) e = TraceArcsToLines(tolerance, copy.trace);
  if (e == ERR_OK && TraceIsClosedXY(copy.trace) == 0) e = TahCutPatternCloseLoop(tolerance, copy.trace);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  std::vector<TraceVertex_t> v = Vertices(copy.trace);
  if (v.size() < 2) return ERR_OK;
  // Tested again because TahCutPatternCloseLoop may just have closed the copy.
  const int closed = TraceIsClosedXY(copy.trace);
  Vec3_t q{};
  double distance = kTraceFarDistance;
  RingNode_t* segStart = nullptr;
  TraceNearestPointXY(end, copy.trace, &q, &distance, nullptr, nullptr, nullptr, &segStart, nullptr);
  if (segStart == nullptr) return ERR_OK;
  int32_t s = IndexOf(copy.trace, segStart);
  if (s < 0) return ErrorFail(ERR_FAILED, kSrc);
  // A closed contour walks its distinct vertices round and round.
  if (closed != 0) {
    // The repeated start is dropped so that the modulo walk meets each corner once: a square
    // stored as 5 vertices gives n = 4, and a start index of 4 becomes 0.
    v.pop_back();
    if (s >= static_cast<int32_t>(v.size())) s = 0;
  }
  const int32_t n = static_cast<int32_t>(v.size());
  TraceOwner path;
  TraceVertex_t first = v[s];
  TraceVertexSetPos(&first, Vec3_t{q.x, q.y, v[s].z});
  first.flags &= ~TRACE_VF_ARC;
  e = TraceCreateLike(copy.trace, &path.trace);
  if (e == ERR_OK) e = TraceAddVertex(path.trace, &first);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  const double slope = std::tan(angle);
  double sum = 0.0;
  int32_t done = 0;
  // Without length after this many steps in a row the walk has been round
  // the whole contour: no ramp.
  const int32_t round = closed != 0 ? n : 2 * (n - 1);
  int32_t idle = 0;
  // The first target is the start vertex of the nearest segment, so the climb leaves Q against the
  // contour's direction. If Q lies on that vertex, the step is skipped as degenerate.
  int32_t idx = s;
  int32_t dir = closed != 0 ? -1 : 1;  // open contours run forward after the first step
  int firstStep = 1;
  int32_t made = 1;
  while (done == 0) {
    // Bounds memory and time when the length is huge compared with the contour.
    if (made > kTahRampMaxVertices) return ErrorFail(ERR_BAD_ARG, kSrc);
    const ErrorKind step = TahCutPatternRampStep(slope, length, &v[idx], path.trace, &sum, &done);
    if (step == ERR_OK) {
      idle = 0;
      ++made;
    } else if (step == ERR_DEGENERATE) {
      // Only skipped steps in a row count, as a successful one resets the counter. Without this
      // exit a contour collapsed to a point would loop forever.
      if (++idle >= round) return ERR_OK;
    } else {
      return ErrorFail(step, kSrc);
    }
    if (done != 0) break;
    if (closed != 0) {
      // Walking backwards here means that the finished ramp, once reversed, runs in the contour's
      // own direction.
      idx = (idx - 1 + n) % n;
    } else if (firstStep != 0) {
      idx = idx + 1 < n ? idx + 1 : n - 2;
      if (idx + 1 >= n) dir = -1;
    } else {
      // Turns at either end of an open contour. With 3 vertices and a start at index 1, the
      // targets are 1, 2, 1, 0, 1, 2 and so on.
      if (idx + dir < 0 || idx + dir >= n) dir = -dir;
      idx += dir;
    }
    firstStep = 0;
  }
  // Built from Q upwards, the path now starts at its highest vertex and ends at Q. The cut at the
  // top in TahCutPatternRampAlongContour relies on this order.
  RingReverse(path.trace);
  const Vec3_t last = Pos(TraceLastVertex(path.trace));
  const double dx = last.x - end->x, dy = last.y - end->y, dz = last.z - end->z;
  // The distance includes z: an end point straight below Q still gets its own vertex, and the ramp
  // closes with a vertical move.
  if (std::sqrt(dx * dx + dy * dy + dz * dz) > kTahRampMinStep) {
    TraceVertex_t p = *TraceLastVertex(path.trace);
    TraceVertexSetPos(&p, *end);
    e = TraceAddVertex(path.trace, &p);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
  }
  *ramp = path.Release();
  return ERR_OK;
}

ErrorKind TahCutPatternRampAlongContour(double tolerance, double top, const Vec3_t* start, const Trace_t* contour,
                                        int32_t flag, double length, double angle, Trace_t** ramp) {
  if (ramp == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *ramp = nullptr;
  // Comes before the other checks, so a call with the ramp switched off succeeds even without a
  // contour. A NaN length or angle also ends here, with no ramp.
  if (flag == 0 || !(length > 0.0) || !(angle > 0.0)) return ERR_OK;
  // Each comparison with a NaN top would be false, and the ramp would pass uncut.
  if (std::isnan(top)) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceOwner path;
  ErrorKind e = TahCutPatternRampPath(tolerance, start, contour, length, angle, &path.trace);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  if (path.trace == nullptr) return ERR_OK;
  int32_t above = 0;
  const int32_t count = RingCount(path.trace);
  const RingNode_t* n = path.trace->nodes;
  do {
    if (TraceNodeVertex(n)->z > top) ++above;
    n = RingNodeNext(n);
  } while (n != path.trace->nodes);
  if (above == count) return ERR_OK;
  if (above > 0) {
    // Vertices are dropped from the high end while the one after them is above the top as well.
    // What remains starts with the segment that crosses the top, and at least two vertices stay.
    while (RingCount(path.trace) > 2 && TraceNodeVertex(RingNodeNext(path.trace->nodes))->z > top) {
      e = RingRecycleNodeUnchecked(path.trace->nodes, path.trace);
      if (e != ERR_OK) return ErrorFail(e, kSrc);
    }
    TraceVertex_t* a = TraceNodeVertex(path.trace->nodes);
    const TraceVertex_t* b = TraceNodeVertex(RingNodeNext(path.trace->nodes));
    if (a->z > top && a->z > b->z) {
      // Slides the first vertex down its segment to the top height. For heights 3, 2, 1, 0 and a
      // top of 1.5, the vertex at 3 is dropped, f is (2 - 1.5) / (2 - 1) = 0.5, and the ramp
      // starts midway between the vertices at 2 and 1. The test above also rules out a zero
      // divisor.
      const double f = (a->z - top) / (a->z - b->z);
      TraceVertexSetPos(a, Vec3_t{a->x + f * (b->x - a->x), a->y + f * (b->y - a->y), top});
    }
  }
  *ramp = path.Release();
  return ERR_OK;
}

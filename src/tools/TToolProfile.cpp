/*
 * Builds the XY outlines of turning inserts and of their holders from the sizes and angles in a
 * turning record. TToolBuildProfile picks a builder by kind: the straight-sided kinds become a
 * polygon which, except for the cutoff, goes through TToolRoundCorners, while the round kinds are
 * made with arcs that are broken into lines. The result replaces the record's insert outline, is
 * turned counter-clockwise and is then converted to the polyline version. TToolHolderProfile is a
 * separate step that needs a finished insert outline, of which it uses just the bounding box.
 * Owner objects hold the half-built traces, so an early return frees them.
 */
#include "tools/TToolProfile.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "base/box.h"
#include "base/tol.h"
#include "trace/traceArcFit.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/tracePolyline.h"

namespace {

const char kSrc[] = "src/TToolProfile";

constexpr double kDegToRad = M_PI / 180.0;
constexpr double kSqrt3 = 1.73205080756887729353;
// Rounding mode that rounds the convex corners of a counter-clockwise
// polygon.
constexpr int32_t kRoundConvex = 1;
// The grown pieces are chained taking the left-most continuation.
// Largest nose radius rounded, in chord tolerances.
constexpr double kMaxRadiusPerTolerance = 1e5;
// Goes to TraceGraphChain in TToolRoundCorners, where the grown pieces may offer several ways on
// from one crossing.
constexpr int32_t kChainLeftMost = 1;
// The holder edge directions used when the record gives none, degrees.
constexpr double kHolderDefaultOrientation = 45.0;
// Used when holderAngle is exactly 0.0. Since the edge direction is otherwise 90 minus the holder
// angle, this equals a holder angle of -45.
constexpr double kHolderDefaultEdge = 135.0;
// Holder sizes in insert-box widths (w) and heights (h).
constexpr double kHolderLengthH = 4.0;
constexpr double kHolderGrooveLengthW = 2.0;
constexpr double kHolderGrooveHeightH = 3.0;

struct P2 {
  double x, y;
};

P2 Polar(double r, double degrees) { return P2{r * std::cos(degrees * kDegToRad), r * std::sin(degrees * kDegToRad)}; }

ErrorKind AddPoint(Trace_t* trace, double x, double y, int32_t flags) {
  TraceVertex_t v{};
  v.x = x;
  v.y = y;
  v.flags = flags;
  return TraceAddVertex(trace, &v);
}

// A closed trace through the points (the first repeated at the end).
ErrorKind PolygonTrace(const std::vector<P2>& points, Trace_t** out) {
  // Finite sizes can still give corners that are not numbers, through a zero sine or a division of
  // zero by zero in InsertPolygon. They are caught here, before a trace exists.
  for (const P2& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return ErrorFail(ERR_DEGENERATE, kSrc);
  }
  TraceOwner trace;
  ErrorKind rc = TraceCreate(&trace.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (const P2& p : points) {
    rc = AddPoint(trace.trace, p.x, p.y, 0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The list must hold at least one point, since front() is read without a test. The repeated
  // point is what closes the trace.
  rc = AddPoint(trace.trace, points.front().x, points.front().y, 0);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = trace.Release();
  return ERR_OK;
}

void Shift(std::vector<P2>* points, double dx) {
  for (P2& p : *points) p.x += dx;
}

// The values a builder reads must be numbers: a NaN or an infinity would
// travel into the outline, the holder and every toolpath made with it.
bool FiniteSizes(const TTool_t* t) {
  const double v[] = {t->noseRadius,   t->inscribedDiameter, t->thickness,     t->insertWidth,
                      t->cuttingDepth, t->shankWidth,        t->insertLength,  t->pointDepth,
                      t->chamferAngle, t->includedAngle,     t->orientationAngle, t->holderAngle};
  for (double x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

// The polygon of a kind whose corners are rounded. false for a kind
// without one.
bool InsertPolygon(const TTool_t* t, std::vector<P2>* p) {
  // Except for the two shifted groove kinds, the first corner is the origin and the others follow
  // counter-clockwise for ordinary sizes. The first corner matters: it becomes the start of the
  // trace, from which TToolRoundCorners looks for the nose centre.
  const double r0 = t->orientationAngle;
  const double a = t->includedAngle;
  const double d = t->inscribedDiameter;
  const double w = t->insertWidth;
  const double c = t->cuttingDepth;
  const double s = t->shankWidth;
  const double l = t->insertLength;
  const P2 o{0.0, 0.0};
  switch (t->kind) {
    case TOOL_DIAMOND: {
      const double h = a / 2.0;
      const double hr = h * kDegToRad;
      // The sides of a rhombus touch its inscribed circle, so side = d / sin(a) and the long
      // diagonal = d / sin(a/2). With d = 10 and a = 90 the side is 10 and the diagonal 14.14. An
      // angle of 0 divides by zero and is refused in PolygonTrace.
      const double side = d / (2.0 * std::sin(hr) * std::cos(hr));
      const double diagonal = d / std::sin(hr);
      *p = {o, Polar(side, r0), Polar(diagonal, r0 + h), Polar(side, r0 + a)};
      return true;
    }
    case TOOL_TRIANGLE: {
      // An equilateral triangle has sides of the square root of 3 times its inscribed diameter: d
      // = 10 gives 17.32.
      const double side = d * kSqrt3;
      *p = {o, Polar(side, r0), Polar(side, r0 + 60.0)};
      return true;
    }
    case TOOL_TRIGON: {
      // A trigon is a triangle whose sides are each broken outward, dd being half of what the tip
      // angle has above 60 degrees. With a = 80 and d = 10, dd is 10, f about 6.74 and b about
      // 13.27, and the corners lie evenly about the direction r0 + 40. At a = 60 both ll and the
      // sine are zero, f is not a number, and PolygonTrace refuses the outline.
      const double dd = (a - 60.0) / 2.0;
      const double m = std::tan(dd * kDegToRad);
      const double u = std::tan(30.0 * kDegToRad);
      const double ll = (d / 2.0) * m / (u + m);
      const double f = ll / std::sin(dd * kDegToRad);
      const double b = d / (u + m);
      *p = {o,
            Polar(f, r0),
            Polar(b, r0 + dd),
            Polar(b * kSqrt3 / 2.0 + ll, r0 + dd + 30.0),
            Polar(b, r0 + dd + 60.0),
            Polar(f, r0 + a)};
      return true;
    }
    case TOOL_SQUARE:
      *p = {o, Polar(l, r0), Polar(l * std::sqrt(2.0), r0 + 45.0), Polar(l, r0 + 90.0)};
      return true;
    case TOOL_RECTANGLE:
      *p = {o, Polar(l, r0), Polar(std::hypot(l, s), r0 + std::atan(s / l) / kDegToRad), Polar(s, r0 + 90.0)};
      return true;
    case TOOL_PARALLELOGRAM: {
      // g is the height of the far corner above the base and b its angle seen from the origin, in
      // radians, so g / sin(b) is its distance. With l = 4, s = 3 and a = 90 that distance is 5.
      const double g = s * std::sin(a * kDegToRad);
      const double b = std::atan(g / (s * std::cos(a * kDegToRad) + l));
      *p = {o, Polar(l, r0), Polar(g / std::sin(b), r0 + b / kDegToRad), Polar(s, r0 + a)};
      return true;
    }
    case TOOL_LT: {
      // The tip widens to the half width hw at the height hw / m. With w = 4 and a = 90 the
      // shoulders are at (2, 2) and (-2, 2), and the far end mirrors them below l.
      const double m = std::tan(a / 2.0 * kDegToRad);
      const double hw = w / 2.0;
      *p = {o, {hw, hw / m}, {hw, l - hw / m}, {0.0, l}, {-hw, l - hw / m}, {-hw, hw / m}};
      return true;
    }
    case TOOL_K: {
      const double m = std::tan(a / 2.0 * kDegToRad);
      const double hw = s / 2.0;
      const double f = hw / m;
      // The length is raised to at least two tip heights, otherwise the shoulders of the two ends
      // would pass each other and the outline would cross itself.
      const double lk = std::fmax(2.0 * f, l);
      *p = {o, {hw, f}, {hw, lk - f}, {0.0, lk}, {-hw, lk - f}, {-hw, f}};
      return true;
    }
    case TOOL_GROOVE:
      *p = {o, {w, 0.0}, {w, c}, {s, c}, {s, l}, {0.0, l}};
      return true;
    case TOOL_GROOVE_C:
      *p = {{0.0, w * std::tan(t->chamferAngle * kDegToRad)}, {w, 0.0}, {w, c}, {s, c}, {s, l}, {0.0, l}};
      // Moves the low right corner (w, 0) to the origin; the left one stays higher by w times the
      // tangent of the chamfer angle.
      Shift(p, -w);
      return true;
    case TOOL_GROOVE_DEG: {
      const double pd = t->pointDepth;
      // Half the width of the point where it meets the flat bottom at height pd. With pd = 1 and a
      // = 90 it is 1; the shift below then puts the point itself at the origin.
      const double k = pd * std::tan(a / 2.0 * kDegToRad);
      *p = {{0.0, pd}, {w / 2.0 - k, pd}, {w / 2.0, 0.0}, {w / 2.0 + k, pd}, {w, pd},
            {w, c},    {s, c},          {s, l},         {0.0, l}};
      Shift(p, -w / 2.0);
      return true;
    }
    default: return false;
  }
}

// GROOVE_RA and GROOVE_RD: a round bottom of the nose radius, its arc as
// lines.
ErrorKind RoundBottomOutline(double tolerance, const TTool_t* t, Trace_t** out) {
  const double r = t->noseRadius;
  const double w = t->insertWidth;
  const double hw = w / 2.0;
  // A bottom wider than the circle has no real outline.
  const double under = r * r - w * w / 4.0;
  if (!(under >= 0.0) || !(r > kTolZero)) return ErrorFail(ERR_DEGENERATE, kSrc);
  // The height at which the circle about (0, r) is hw away from the axis, taken on its upper half.
  // With r = 5 and w = 8, under is 9 and f is 8, so the arc runs from (-4, 8) through (0, 0) to
  // (4, 8) and covers more than a half circle.
  const double f = r + std::sqrt(under);
  const double c = t->cuttingDepth;
  const double s = t->shankWidth;
  const double l = t->insertLength;
  const P2 rows[] = {{-hw, f}, {0.0, 0.0}, {hw, f}, {hw, c}, {s - hw, c}, {s - hw, l}, {-hw, l}, {-hw, f}};
  TraceOwner trace;
  ErrorKind rc = TraceCreate(&trace.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (size_t i = 0; i < std::size(rows); ++i) {
    // Row 1, the origin, is the point between the two arc ends, so it alone carries the arc flag.
    // The last row repeats the first to close the outline.
    rc = AddPoint(trace.trace, rows[i].x, rows[i].y, i == 1 ? TRACE_VF_ARC : 0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = TraceArcsToLines(tolerance, trace.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = trace.Release();
  return ERR_OK;
}

}  // namespace

ErrorKind TToolRoundCorners(int32_t mode, double tolerance, double radius, double* noseX, double* noseY,
                            Trace_t** trace) {
  // No outline counts as nothing to do; the nose centre is then left as the caller had it.
  if (trace == nullptr || *trace == nullptr) return ERR_OK;
  if (noseX == nullptr || noseY == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!(radius > kTolPoint)) {
    *noseX = 0.0;
    *noseY = 0.0;
    return ERR_OK;
  }
  if ((*trace)->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The offsets fill corners with points within the tolerance, as many as
  // the root of radius over tolerance: a radius out of all proportion to
  // the tolerance is refused rather than rounded for minutes.
  if (!(tolerance > 0.0) || !(radius <= kMaxRadiusPerTolerance * tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t side = mode == kRoundConvex ? 1 : 0;
  // An outline holds no circle wider than its box: shrinking it by more
  // than half its box leaves nothing. One without area (its orientation
  // undecided) has no inside to shrink into.
  int32_t orientation = 0;
  ErrorKind rc = TraceOrientation(*trace, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double area = 0.0;
  rc = TraceArea(*trace, &area);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (orientation == 0 || !(area >= TraceOffsetZeroArea())) return ErrorFail(ERR_FAILED, kSrc);
  // The box test applies only when the first offset goes to the inside of the outline. A box of 10
  // by 4 admits a radius up to 2.
  if (orientation == (side == 1 ? 1 : -1)) {
    Box_t box;
    TraceBox(*trace, &box);
    const double narrow = std::fmin(box.max[0] - box.min[0], box.max[1] - box.min[1]);
    if (!(radius <= narrow / 2.0)) return ErrorFail(ERR_FAILED, kSrc);
  }
  // Shrinking the outline by the radius to the rounding side and growing it
  // back rounds every corner that turns to that side with an arc of the
  // radius and leaves the others sharp.
  const double deviation = tolerance;
  TraceListOwner shrunk;
  rc = TraceOffsetTrace(side, radius, tolerance, &deviation, *trace, &shrunk.list, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The walks below start at this head and run round a circular list until they meet it again, so
  // an empty list must be turned away first.
  if (shrunk.list == nullptr || shrunk.list->trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  // The nose centre is the corner of the shrunk outline at the insert's
  // tip: its point nearest to the outline's start. (Where a loop of the
  // offset starts depends on the engine that made it.)
  const TraceVertex_t* tip = TraceFirstVertex(*trace);
  const Vec3_t tipPoint{tip->x, tip->y, tip->z};
  Vec3_t nose{};
  double best = kTraceFarDistance;
  for (const TraceListNode_t* n = shrunk.list;;) {
    if (n->trace != nullptr && n->trace->nodes != nullptr) {
      Vec3_t nearest{};
      double distance = kTraceFarDistance, param = 0.0;
      TraceVertex_t *v0 = nullptr, *v1 = nullptr;
      RingNode_t *startNode = nullptr, *nextNode = nullptr;
      TraceNearestPointXY(&tipPoint, n->trace, &nearest, &distance, &param, &v0, &v1, &startNode, &nextNode);
      if (distance < best) {
        best = distance;
        nose = nearest;
      }
    }
    n = TraceListNext(n);
    if (n == shrunk.list) break;
  }

  TraceListOwner pieces;
  const TraceListNode_t* n = shrunk.list;
  do {
    if (n->trace != nullptr) {
      TraceListOwner grown;
      // Grows with the same radius but to the other side. A narrow outline can fall apart into
      // several loops when shrunk, so the grown results are gathered in one list before they are
      // joined.
      rc = TraceOffsetTrace(1 - side, radius, tolerance, &deviation, n->trace, &grown.list, nullptr);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      BsListAppendListTyped(grown.Release(), &pieces.list);
    }
    n = TraceListNext(n);
  } while (n != shrunk.list);
  // Splitting must come before chaining: the chain can only change from one grown loop to another
  // at a shared end point, and a crossing becomes one by the split. The largest closed loop is
  // then the outer outline.
  rc = TraceListSplitAtCrossings(&pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceGraphChain(kTolPoint, kChainLeftMost, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner result;
  rc = TToolLargestClosedTrace(&pieces.list, &result.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Fitting turns the short corner segments left by the offsets back into arcs, so the insert
  // outline stays made of lines and arcs.
  rc = TraceArcFitTrace(tolerance, 2.0 * tolerance, result.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The chained pieces meet in repeated points, which would be segments
  // without length (and arcs through one point) in the insert outline.
  rc = TraceRemoveZeroSegments(&result.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The nose centre and the caller's outline are replaced from here on, when nothing can fail any
  // more. An earlier error leaves the old outline in place.
  if (result.trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  *noseX = nose.x;
  *noseY = nose.y;
  RingDestroy(trace);
  *trace = result.Release();
  return ERR_OK;
}

ErrorKind TToolCircleProfile(double tolerance, double radius, double* noseX, double* noseY, Trace_t** out) {
  if (noseX == nullptr || noseY == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Written as a negated comparison so that a radius that is not a number fails too; the second
  // test catches infinity.
  if (!(radius >= kTolZero) || !std::isfinite(radius)) return ErrorFail(ERR_FAILED, kSrc);
  // With the centre one radius up, the circle touches the origin from above, which keeps the tip
  // there as for the other kinds.
  const Vec3_t centre{0.0, radius, 0.0};
  const Vec3_t xAxis{1.0, 0.0, 0.0};
  const Vec3_t normal{0.0, 0.0, 1.0};
  TraceOwner trace;
  ErrorKind rc = TraceCircleCreate(&centre, radius, &xAxis, &normal, &trace.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceArcsToLines(tolerance, trace.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *noseX = 0.0;
  *noseY = radius;
  *out = trace.Release();
  return ERR_OK;
}

ErrorKind TToolBuildProfile(double tolerance, TTool_t* t) {
  if (t == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceOwner outline;
  // The nose centre is worked on in locals and stored in the record only after the builder has
  // succeeded.
  double noseX = t->noseCentreX;
  double noseY = t->noseCentreY;
  bool built = true;
  std::vector<P2> polygon;
  if (!FiniteSizes(t)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (t->kind == TOOL_CIRCLE) {
    rc = TToolCircleProfile(tolerance, t->noseRadius, &noseX, &noseY, &outline.trace);
  } else if (t->kind == TOOL_GROOVE_RA || t->kind == TOOL_GROOVE_RD) {
    rc = RoundBottomOutline(tolerance, t, &outline.trace);
    noseX = 0.0;
    noseY = t->noseRadius;
  } else if (t->kind == TOOL_CUTOFF) {
    const double s = t->shankWidth;
    const double l = t->insertLength;
    polygon = {{0.0, 0.0}, {s, 0.0}, {s, l}, {0.0, l}};
    // The orientation chooses which part of the bottom edge lies at the origin. A width of 4 spans
    // 0 to 4 by default, -4 to 0 for 2, and -2 to 2 for 1.
    if (t->grooveOrientation == 2) Shift(&polygon, -s);
    if (t->grooveOrientation == 1) Shift(&polygon, -s / 2.0);
    rc = PolygonTrace(polygon, &outline.trace);
    noseX = 0.0;
    noseY = 0.0;
  } else if (InsertPolygon(t, &polygon)) {
    rc = PolygonTrace(polygon, &outline.trace);
    if (rc == ERR_OK) rc = TToolRoundCorners(kRoundConvex, tolerance, t->noseRadius, &noseX, &noseY, &outline.trace);
    // For this kind the centre found by the rounding is replaced by the point one nose radius
    // above the tip.
    if (rc == ERR_OK && t->kind == TOOL_K) {
      noseX = 0.0;
      noseY = t->noseRadius;
    }
    if (rc == ERR_OK && t->kind == TOOL_GROOVE) {
      // The outline stays where it is and the reference point moves: left corner, middle of the
      // bottom or right corner. With a width of 6 and a radius of 0.5, x is 0.5, 3 or 5.5. Other
      // codes keep the centre that the rounding found.
      switch (t->grooveOrientation) {
        case 0:
          noseX = t->noseRadius;
          noseY = t->noseRadius;
          break;
        case 1:
          noseX = t->insertWidth / 2.0;
          noseY = t->noseRadius;
          break;
        case 2:
          noseX = t->insertWidth - t->noseRadius;
          noseY = t->noseRadius;
          break;
        default: break;
      }
    }
  } else {
    built = false;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  if (built) {
    RingDestroy(&t->insertProfile);
    t->insertProfile = outline.Release();
    t->noseCentreX = noseX;
    t->noseCentreY = noseY;
  }
  // Reached with nothing when the kind has no builder and the record brought no outline of its
  // own.
  if (t->insertProfile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t orientation = 0;
  rc = TraceOrientation(t->insertProfile, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A held outline may run clockwise, so the turn is settled here, before the polyline is derived,
  // and both then run the same way.
  if (orientation < 0) RingReverse(t->insertProfile);
  RingDestroy(&t->polylineProfile);
  rc = TraceToPolyline(tolerance, t->insertProfile, &t->polylineProfile);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TToolHolderProfile(int32_t side, const TTool_t* t, const Trace_t* insertOutline, Trace_t* out) {
  if (out == nullptr || t == nullptr || insertOutline == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The output is emptied before the insert outline is read, so the two must be different traces.
  ErrorKind rc = RingClear(out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (insertOutline->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (side < 0 || side > 2) return ERR_OK;
  Box_t box;
  TraceBox(insertOutline, &box);
  const double x0 = box.min[0], y0 = box.min[1], z0 = box.min[2];
  const double x1 = box.max[0], y1 = box.max[1], z1 = box.max[2];
  const double w = x1 - x0;
  const double h = y1 - y0;
  const double mx = (x0 + x1) / 2.0, my = (y0 + y1) / 2.0, mz = (z0 + z1) / 2.0;
  std::vector<Vec3_t> v;
  // Relies on the enum keeping the LT, K, groove and cutoff kinds together, with LT first and
  // CUTOFF last.
  if (t->kind >= TOOL_LT && t->kind <= TOOL_CUTOFF) {
    Vec3_t q{};
    if (side == 1) {
      q = t->kind == TOOL_CUTOFF ? Vec3_t{x0, y0, z0} : Vec3_t{x1, y1, 0.0};
      // A bar of height w and length 3h running left from q. A box 4 wide and 10 high with q at
      // (4, 10) gives corners at y = 10 and y = 6 and a far end at x = -26.
      v = {q, {q.x, q.y - w, q.z}, {q.x - 3.0 * h, q.y - w, q.z}, {q.x - 3.0 * h, q.y, q.z}, q};
    } else {
      if (t->kind == TOOL_LT || t->kind == TOOL_K) {
        q = Vec3_t{x0, my, 0.0};
      } else if (t->kind == TOOL_CUTOFF) {
        q = Vec3_t{x0, y1, 0.0};
      } else {
        q = Vec3_t{x0, y0 + t->cuttingDepth, 0.0};
      }
      const double gw = kHolderGrooveLengthW * w;
      const double gh = kHolderGrooveHeightH * h;
      v = {q, {q.x + gw, q.y, q.z}, {q.x + gw, q.y + gh, q.z}, {q.x, q.y + gh, q.z}, q};
    }
  } else {
    // An exact 0.0 stands for a direction not given. A holder angle of 30 gives an edge at 60
    // degrees, while 0.0 gives the default 135.
    const double td = t->orientationAngle == 0.0 ? kHolderDefaultOrientation : t->orientationAngle;
    const double ud = t->holderAngle == 0.0 ? kHolderDefaultEdge : 90.0 - t->holderAngle;
    const double tr = td * kDegToRad, ur = ud * kDegToRad;
    const Vec3_t m{mx, my, mz};
    const Vec3_t a{mx + w * std::cos(tr), my + w * std::sin(tr), mz};
    const Vec3_t e{mx + w * std::cos(ur), my + w * std::sin(ur), mz};
    // Both shapes leave the box centre along the two edge directions for one box width. Side 1
    // then runs 4h to the right and is one box width high beyond a; sides 0 and 2 run 4h upward.
    if (side == 1) {
      const Vec3_t b{a.x + kHolderLengthH * h, a.y, mz};
      const Vec3_t c{b.x, b.y + w, mz};
      v = {m, a, b, c, {e.x, c.y, mz}, e, m};
    } else {
      const Vec3_t b{a.x, a.y + kHolderLengthH * h, mz};
      v = {m, a, b, {e.x, b.y, mz}, e, m};
    }
  }
  for (const Vec3_t& p : v) {
    TraceVertex_t vertex{};
    TraceVertexSetPos(&vertex, p);
    rc = TraceAddVertex(out, &vertex);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The groove bar of side 1 goes down, left, up and right, which is clockwise, so it has to be
  // reversed; the upright bar of the other sides is already laid out counter-clockwise.
  if (side == 1) {
    int32_t orientation = 0;
    rc = TraceOrientation(out, &orientation);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (orientation < 0) RingReverse(out);
  }
  return ERR_OK;
}

ErrorKind TToolLargestClosedTrace(TraceListNode_t** list, Trace_t** out) {
  if (list == nullptr) return ERR_OK;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceOwner best;
  double bestArea = -DBL_MAX;
  TraceListNode_t* node = nullptr;
  while (*list != nullptr && BsListPopFirstTyped(list, &node) == ERR_OK) {
    // The trace moves from the node to the owner, and the node's pointer is cleared before the
    // node is freed. A trace that is open, has no area result or is smaller than the best so far
    // is freed at the end of its pass.
    TraceOwner trace(node->trace);
    node->trace = nullptr;
    std::free(node);
    if (trace.trace == nullptr || !TraceIsClosedXY(trace.trace)) continue;
    double area = 0.0;
    if (TraceArea(trace.trace, &area) != ERR_OK) continue;
    // The comparison is strict, so of two equal areas the earlier trace stays.
    if (best.trace == nullptr || area > bestArea) {
      RingDestroy(&best.trace);
      best.trace = trace.Release();
      bestArea = area;
    }
  }
  if (best.trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  *out = best.Release();
  return ERR_OK;
}

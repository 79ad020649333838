#include "turning/TurnFinish.h"

#include <cmath>
#include <vector>

#include "base/array.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceChain.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"
#include "trace/traceSegmentIndex.h"
#include "trace/traceSplit.h"
#include "turning/TurnTool.h"
#include "turning/internal/TurnTraceSteps.h"

namespace {

const char kSrc[] = "src/TurnFinish";

// Segments and normals shorter than this are not classed; pieces are
// simplified and chained within it.
constexpr double kShort = 1e-6;

bool KnownSide(int32_t side) {
  return side == TURN_SIDE_OUTSIDE || side == TURN_SIDE_INSIDE || side == TURN_SIDE_FACE;
}

Vec3_t SideD(int32_t side) {
  if (side == TURN_SIDE_OUTSIDE) return {1.0, 0.0, 0.0};
  if (side == TURN_SIDE_INSIDE) return {-1.0, 0.0, 0.0};
  return {0.0, -1.0, 0.0};
}

int32_t FacingClass(int32_t side, const Vec3_t& normal) {
  static const Vec3_t r1[3] = {{0, -1, 0}, {0, 1, 0}, {-1, 0, 0}};
  static const Vec3_t r2[3] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0}};
  const double d1 = geo::Dot(normal, r1[side]);
  if (std::fabs(d1 - 1.0) <= kTurnFacingSlack) return 1;
  if (std::fabs(d1 + 1.0) <= kTurnFacingSlack) return 2;
  return geo::Dot(normal, r2[side]) > 0.0 ? 3 : 4;
}

bool Finite3(const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The length of the diagonal of the trace's box in XY.
double BoxDiagonal(const Trace_t* trace) {
  Box_t box;
  TraceBox(trace, &box);
  return std::hypot(box.max[0] - box.min[0], box.max[1] - box.min[1]);
}

// Appends the crossings of the trace with the line from a to b; *met 1 when
// there were any.
ErrorKind CrossLine(Trace_t* trace, const Vec3_t& a, const Vec3_t& b, Array_t* crossings, bool* met) {
  TraceOwner line;
  ErrorKind rc = TurnLineTrace(a, b, &line.trace);
  const int before = ArrayCount(crossings);
  if (rc == ERR_OK) rc = TraceIntersect(trace, line.trace, crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The records keep the line's address; only the trace's side is read.
  for (int i = before; i < ArrayCount(crossings); ++i) {
    static_cast<TraceCrossing_t*>(ArrayAt(crossings, i))->second.trace = nullptr;
  }
  *met = ArrayCount(crossings) > before;
  return ERR_OK;
}

// A cut at the trace's point nearest to the point, which moves there.
ErrorKind CutAtNearest(Trace_t* trace, Vec3_t* point, Array_t* crossings) {
  Vec3_t nearest{0.0, 0.0, 0.0};
  double distance = 0.0, param = 0.0;
  RingNode_t *startNode = nullptr, *nextNode = nullptr;
  TraceNearestPointXY(point, trace, &nearest, &distance, &param, nullptr, nullptr, &startNode, &nextNode);
  if (startNode == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  TraceCrossing_t cut{};
  cut.kind = 0;
  cut.first = TurnPositionAt(trace, startNode, nearest, param);
  *point = nearest;
  const ErrorKind rc = ArrayAdd(&cut, crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The trace cut at the crossings, the kept pieces chained within the chord
// tolerance when there are two or more.
template <typename Keep>
ErrorKind CutAndKeep(Trace_t* trace, const Array_t* crossings, Keep keep, TraceListNode_t** out) {
  double chord = 0.0;
  ErrorKind rc = TurnChordTolerance(&chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner pieces, kept;
  rc = TraceSplitAtCrossings(crossings, trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TurnKeepPieces(&pieces.list, &kept.list, [&](const Trace_t* piece) { return keep(TurnHalfLengthPoint(piece)); });
  if (kept.list != nullptr && TraceListNext(kept.list) != kept.list) {
    rc = TraceListChain(chord, &kept.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceFreeList(out);
  *out = kept.Release();
  return ERR_OK;
}

}  // namespace

// ---- Facing classes ------------------------------------------------------------

ErrorKind TurnSplitByFacing(int32_t side, const Trace_t* profile, TraceListNode_t** class3,
                            TraceListNode_t** class4, TraceListNode_t** class2, TraceListNode_t** class1) {
  if (profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!KnownSide(side) || class3 == nullptr || class4 == nullptr || class2 == nullptr || class1 == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double chord = 0.0;
  ErrorKind rc = TurnChordTolerance(&chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner w, c;
  rc = TraceToPolyline(chord, profile, &w.trace);
  if (rc == ERR_OK) rc = TraceCopy(profile, &c.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // The stretches built here, by class; handed to the caller's lists at the
  // end so that a failure leaves them as they were.
  TraceListOwner lists[5];
  int32_t previous = 0;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (w.trace != nullptr && TraceNextSegment(w.trace, &cursor, &s)) {
    if (s.kind != TRACE_SEG_LINE) continue;
    const Vec3_t a = TraceVertexPos(s.vertex[0]), b = TraceVertexPos(s.vertex[1]);
    const double length = geo::DistXY(a, b);
    if (length < kShort) continue;
    const Vec3_t normal{(b.y - a.y) / length, -(b.x - a.x) / length, 0.0};
    if (std::hypot(normal.x, normal.y) < kShort) continue;
    const int32_t cls = FacingClass(side, normal);
    if (previous != 0 && cls != previous) {
      // The stretch so far ends at the point of the piece nearest to this
      // segment's start.
      Vec3_t nearest{0.0, 0.0, 0.0};
      double distance = 0.0, param = 0.0;
      RingNode_t *startNode = nullptr, *nextNode = nullptr;
      TraceNearestPointXY(&a, c.trace, &nearest, &distance, &param, nullptr, nullptr, &startNode, &nextNode);
      if (startNode == nullptr) return ErrorFail(ERR_FAILED, kSrc);
      TraceListOwner halves;
      rc = TraceSplitAt(c.trace, startNode, &nearest, param, &halves.list);
      if (rc == ERR_OK) rc = TraceListRemoveVertices(kShort, nullptr, nullptr, &halves.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (halves.list != nullptr && TraceListNext(halves.list) != halves.list) {
        TraceListNode_t* first = halves.list;
        TraceListNode_t* second = TraceListNext(first);
        Trace_t* rest = second->trace;
        second->trace = nullptr;
        BsListRemoveTyped(first, &halves.list);
        BsListAppendTyped(first, &lists[previous].list);
        RingDestroy(&c.trace);
        c.trace = rest;
      }
    }
    previous = cls;
  }
  if (previous != 0 && c.trace != nullptr) {
    rc = TraceListAppend(c.trace, &lists[previous].list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    c.Release();
  }
  for (int k = 1; k <= 4; ++k) {
    if (lists[k].list == nullptr) continue;
    rc = TraceListChain(kShort, &lists[k].list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceListNode_t** targets[5] = {nullptr, class1, class2, class3, class4};
  for (int k = 1; k <= 4; ++k) BsListAppendListTyped(lists[k].Release(), targets[k]);
  return ERR_OK;
}

// ---- Trimming and extending ------------------------------------------------------

ErrorKind TurnTrimAlong(int32_t side, const Vec3_t* start, const Vec3_t* end, const Trace_t* trace,
                        TraceListNode_t** out) {
  if (trace == nullptr || start == nullptr || end == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!Finite3(*start) || !Finite3(*end)) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceFreeList(out);
  // The kernel's crossing records hold writable pointers; the trace is only
  // read.
  Trace_t* t = const_cast<Trace_t*>(trace);
  const double g = BoxDiagonal(t);
  const Vec3_t d = KnownSide(side) ? SideD(side) : Vec3_t{1.0, 0.0, 0.0};
  Vec3_t s = *start, e = *end;
  TurnCrossings crossings;
  ErrorKind rc = crossings.Create();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  bool met = false;
  rc = CrossLine(t, geo::AddScaled(s, d, 0.1 * g), geo::AddScaled(s, d, -g), crossings.a, &met);
  if (rc == ERR_OK && !met) rc = CutAtNearest(t, &s, crossings.a);
  if (rc == ERR_OK) rc = CrossLine(t, geo::AddScaled(e, d, -0.1 * g), geo::AddScaled(e, d, g), crossings.a, &met);
  if (rc == ERR_OK && !met) rc = CutAtNearest(t, &e, crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = CutAndKeep(
      t, crossings.a,
      [&](const Vec3_t& m) {
        if (side == TURN_SIDE_OUTSIDE) return !(m.y > s.y + kShort && m.y > e.y + kShort);
        if (side == TURN_SIDE_INSIDE) return !(m.y < s.y - kShort && m.y < e.y - kShort);
        if (side == TURN_SIDE_FACE) return !(m.x > s.x + kShort && m.x > e.x + kShort);
        return true;
      },
      out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnTrimAcross(int32_t side, const Vec3_t* start, const Vec3_t* end, const Trace_t* trace,
                         TraceListNode_t** out) {
  if (trace == nullptr || start == nullptr || end == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!Finite3(*start) || !Finite3(*end)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* t = const_cast<Trace_t*>(trace);
  const double g = BoxDiagonal(t);
  const Vec3_t u = side == TURN_SIDE_OUTSIDE  ? Vec3_t{0.0, 1.0, 0.0}
                   : side == TURN_SIDE_INSIDE ? Vec3_t{0.0, -1.0, 0.0}
                                              : Vec3_t{-1.0, 0.0, 0.0};
  const Vec3_t s = *start, e = *end;
  TurnCrossings crossings;
  ErrorKind rc = crossings.Create();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  bool met = false;
  rc = CrossLine(t, geo::AddScaled(s, u, -0.1 * g), geo::AddScaled(s, u, g), crossings.a, &met);
  if (rc == ERR_OK) rc = CrossLine(t, geo::AddScaled(e, u, -0.1 * g), geo::AddScaled(e, u, g), crossings.a, &met);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool alongY = side == TURN_SIDE_FACE;
  const double lo = alongY ? std::fmin(s.y, e.y) : std::fmin(s.x, e.x);
  const double hi = alongY ? std::fmax(s.y, e.y) : std::fmax(s.x, e.x);
  rc = CutAndKeep(
      t, crossings.a,
      [&](const Vec3_t& m) {
        const double c = alongY ? m.y : m.x;
        return lo - kShort < c && c < hi + kShort;
      },
      out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnExtendAlong(const Vec3_t* direction, double length, Trace_t* trace) {
  if (trace == nullptr) return ERR_OK;
  if (direction == nullptr || !Finite3(*direction) || !std::isfinite(length) || trace->nodes == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Vec3_t middle{0.0, 0.0, 0.0}, tangent{0.0, 0.0, 0.0};
  ErrorKind rc = TraceEndTangent(2, trace, &middle, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double reach = length + kShort;
  if (std::fabs(geo::Dot(tangent, *direction) - 1.0) <= kTurnFacingSlack) {
    const Vec3_t p = geo::AddScaled(TraceVertexPos(TraceLastVertex(trace)), *direction, reach);
    rc = TurnAppendPoint(p.x, p.y, p.z, trace);
  } else {
    const Vec3_t p = geo::AddScaled(TraceVertexPos(TraceFirstVertex(trace)), *direction, reach);
    rc = TurnPrependPoint(p.x, p.y, p.z, trace);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- The finishing pass ----------------------------------------------------------

namespace {

// What the pass of one region is built with.
struct PassSetup {
  Vec3_t d;         // the insert-width direction
  double r;         // corner radius
  double a, g;      // reference point to the corners towards +D and -D
  double distance;  // R, the offset of the part-side stretches
  double tolerance;
  bool offsetting;
};

// The stretch offset to the right of travel by R (its half circles round the
// ends kept), or a copy of it, appended to the result.
ErrorKind OffsetStretch(const PassSetup& p, const Trace_t* stretch, const Vec3_t* shift, TraceListNode_t** result) {
  TraceListOwner offsets;
  ErrorKind rc = ERR_OK;
  if (p.offsetting) {
    rc = TraceOffsetOpenOneSide(0, p.distance, p.tolerance, &p.tolerance, stretch, &offsets.list);
  } else {
    rc = TurnAppendCopy(stretch, &offsets.list);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (shift != nullptr && offsets.list != nullptr) TraceListTranslate(offsets.list, shift);
  BsListAppendListTyped(offsets.Release(), result);
  return ERR_OK;
}

// Each stretch copied: appended to the result as it is when unchanged, else
// handed to the change, which appends what it makes of it.
template <typename Change>
ErrorKind EachStretch(const TraceListNode_t* stretches, bool unchanged, TraceListNode_t** result, Change change) {
  if (stretches == nullptr) return ERR_OK;
  const TraceListNode_t* n = stretches;
  do {
    TraceOwner s;
    ErrorKind rc = TraceCopy(n->trace, &s.trace);
    if (rc == ERR_OK && unchanged) {
      rc = TraceListAppend(s.trace, result);
      if (rc == ERR_OK) s.Release();
    } else if (rc == ERR_OK) {
      rc = change(s.trace);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != stretches);
  return ERR_OK;
}

// The flank stretches of one kind: extended where an end tangent runs along
// (start) or against (end) the direction, offset, and moved over by
// (corner - r) along the direction when the corner lies beyond the radius.
ErrorKind FlankStretches(const PassSetup& p, const Vec3_t& dir, double corner, const TraceListNode_t* stretches,
                         TraceListNode_t** result) {
  const bool beyond = corner > p.r + kShort;
  const bool unchanged = std::fabs(corner) <= kShort && !p.offsetting;
  return EachStretch(stretches, unchanged, result, [&](Trace_t* s) -> ErrorKind {
    ErrorKind rc = ERR_OK;
    if (beyond) {
      const double reach = corner - p.r + kShort;
      Vec3_t point{0.0, 0.0, 0.0}, t0{0.0, 0.0, 0.0}, t1{0.0, 0.0, 0.0};
      rc = TraceEndTangent(0, s, &point, &t0);
      if (rc == ERR_OK && std::fabs(geo::Dot(t0, dir) - 1.0) <= kTurnFacingSlack) {
        const Vec3_t q = geo::AddScaled(point, t0, -reach);
        rc = TurnPrependPoint(q.x, q.y, q.z, s);
      }
      if (rc == ERR_OK) rc = TraceEndTangent(1, s, &point, &t1);
      if (rc == ERR_OK && std::fabs(geo::Dot(t1, dir) + 1.0) <= kTurnFacingSlack) {
        const Vec3_t q = geo::AddScaled(point, t1, reach);
        rc = TurnAppendPoint(q.x, q.y, q.z, s);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    const Vec3_t shift = geo::Scale(dir, corner - p.r);
    return OffsetStretch(p, s, beyond ? &shift : nullptr, result);
  });
}

// The part-side stretches opposite the stock: extended towards both corners
// beyond the radius, then offset.
ErrorKind PartStretches(const PassSetup& p, const TraceListNode_t* stretches, TraceListNode_t** result) {
  const Vec3_t minusD = geo::Scale(p.d, -1.0);
  const bool unchanged = std::fabs(p.r) <= kShort && !p.offsetting;
  return EachStretch(stretches, unchanged, result, [&](Trace_t* s) -> ErrorKind {
    ErrorKind rc = ERR_OK;
    if (p.g > p.r + kShort) rc = TurnExtendAlong(&minusD, p.g - p.r, s);
    if (rc == ERR_OK && p.a > p.r + kShort) rc = TurnExtendAlong(&p.d, p.a - p.r, s);
    if (rc == ERR_OK) rc = OffsetStretch(p, s, nullptr, result);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  });
}

// Every trace of the list cut where the region crosses it, the region only
// read: its segments are indexed once for all the traces.
ErrorKind SplitAtRegion(const Trace_t* region, TraceListNode_t** list) {
  if (*list == nullptr) return ERR_OK;
  Trace_t* r = const_cast<Trace_t*>(region);
  const TraceSegmentIndex index = TraceCrossingIndex(TraceCrossingSegments(r), TraceSegmentIndex::kXY);
  TurnCrossings crossings;
  ErrorKind rc = crossings.Create();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  std::vector<int> scratch;
  TraceListOwner pieces;
  TraceListNode_t* n = *list;
  do {
    rc = ArrayClear(crossings.a);
    std::vector<TraceBoxedSegment> segments = TraceCrossingSegments(n->trace);
    if (rc == ERR_OK) rc = TraceIntersectIndexed(n->trace, &segments, r, index, crossings.a, &scratch);
    if (rc == ERR_OK) rc = TraceSplitAtCrossings(crossings.a, n->trace, &pieces.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != *list);
  TraceFreeList(list);
  *list = pieces.Release();
  return ERR_OK;
}

// The part-side stretches with their boxes, for the question whether a
// point comes nearer to one of them than a distance.
struct PartSide {
  std::vector<std::pair<Box_t, const Trace_t*>> stretches;
  PartSide(const TraceListNode_t* const* lists, int count) {
    for (int k = 0; k < count; ++k) {
      const TraceListNode_t* n = lists[k];
      if (n == nullptr) continue;
      do {
        Box_t box;
        TraceBox(n->trace, &box);
        stretches.emplace_back(box, n->trace);
        n = TraceListNext(n);
      } while (n != lists[k]);
    }
  }
  bool Nearer(const Vec3_t& point, double distance) const {
    for (const auto& [box, trace] : stretches) {
      if (point.x < box.min[0] - distance || point.x > box.max[0] + distance || point.y < box.min[1] - distance ||
          point.y > box.max[1] + distance) {
        continue;
      }
      Vec3_t nearest{0.0, 0.0, 0.0};
      double d = kTraceFarDistance;
      TraceNearestPointXY(&point, trace, &nearest, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (d < distance) return true;
    }
    return false;
  }
};

// The loop round the region from the stretches: cut at each other and at the
// region, the pieces inside or on it chained with right-most turns, closed
// where their ends nearly meet; the longest closed loop, in *loop. A piece
// whose middle comes nearer than R - tolerance to a part-side stretch is
// dropped with the outside ones: the ends of an offset beyond the corner it
// meets, and the caps round stretch ends that lie in the region, would cut
// the part, and left in they offer the chaining a dead end at the corner.
ErrorKind PassLoop(const PassSetup& p, const PartSide& partSide, const Trace_t* region,
                   TraceListNode_t** result, Trace_t** loop) {
  ErrorKind rc = TraceListSplitAtCrossings(result);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = SplitAtRegion(region, result);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceContainment_t* containment = nullptr;
  rc = TraceContainmentCreate(region, &containment);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner kept;
  ErrorKind testRc = ERR_OK;
  TurnKeepPieces(result, &kept.list, [&](const Trace_t* piece) {
    if (RingCount(piece) < 2) return false;
    double length = 0.0;
    if (TraceLength(piece, &length) != ERR_OK || !(length > 0.0)) return false;
    int32_t state = 0;
    const Vec3_t m = TurnHalfLengthPoint(piece);
    const ErrorKind t = TraceContainmentTest(&m, containment, &state);
    if (t != ERR_OK) testRc = t;
    if (t != ERR_OK || state == TRACE_NEST_OUTSIDE) return false;
    return !p.offsetting || !partSide.Nearer(m, p.distance - p.tolerance);
  });
  TraceContainmentFree(&containment);
  if (testRc != ERR_OK) return ErrorFail(testRc, kSrc);
  if (kept.list == nullptr) return ErrorFail(TURN_ERR_NOTHING, kSrc);
  rc = TraceGraphChain(kShort, 0, &kept.list);
  if (rc == ERR_OK) rc = TraceListDropDegenerate(&kept.list);
  if (rc == ERR_OK && kept.list != nullptr) rc = TraceListDropShort(kTurnPassShort, &kept.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner closed;
  TurnKeepPieces(&kept.list, &closed.list, [](const Trace_t* piece) {
    TraceCloseGapXY(kTurnPassShort, const_cast<Trace_t*>(piece));
    return TraceIsClosedXY(piece) != 0;
  });
  if (closed.list != nullptr) rc = TraceListRemoveVertices(kShort, nullptr, nullptr, &closed.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (closed.list == nullptr) return ErrorFail(TURN_ERR_NOTHING, kSrc);
  TraceListNode_t* best = nullptr;
  double bestLength = -1.0;
  TraceListNode_t* n = closed.list;
  do {
    double length = 0.0;
    rc = TraceLength(n->trace, &length);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (length > bestLength) {
      best = n;
      bestLength = length;
    }
    n = TraceListNext(n);
  } while (n != closed.list);
  *loop = best->trace;
  best->trace = nullptr;
  return ERR_OK;
}

}  // namespace

ErrorKind TurnProfilePass(int32_t side, double tolerance, double allowance, const Vec3_t* start, const Vec3_t* end,
                          const TTool_t* tool, TraceNestNode_t* node) {
  if (node == nullptr || node->boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!KnownSide(side) || !(tolerance > 0.0) || !std::isfinite(tolerance) || !std::isfinite(allowance) ||
      start == nullptr || end == nullptr || !Finite3(*start) || !Finite3(*end)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const TurnToolValues_t tv = TurnToolValuesOf(tool);
  if (tv.grooveReference < 0 || tv.grooveReference > 2 || !std::isfinite(tv.cornerRadius) ||
      !std::isfinite(tv.width)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  PassSetup p{};
  p.d = SideD(side);
  p.r = tv.cornerRadius;
  p.tolerance = tolerance;
  const double nearCorner = std::fmax(p.r, 0.1 * tolerance);
  if (tv.grooveReference == 0) {
    p.a = nearCorner;
    p.g = tv.width - p.r;
  } else if (tv.grooveReference == 1) {
    p.a = tv.width / 2.0;
    p.g = tv.width / 2.0;
  } else {
    p.a = tv.width - p.r;
    p.g = nearCorner;
  }
  p.distance = p.r + std::fmax(allowance, 0.0);
  p.offsetting = p.distance > kShort;

  Trace_t* region = node->boundary;
  int32_t orientation = 0;
  ErrorKind rc = TraceOrientation(region, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool wasCcw = orientation == 1;
  if (wasCcw) RingReverse(region);

  TraceListOwner l3, l4, l2, l1, result;
  rc = TurnSplitByFacing(side, region, &l3.list, &l4.list, &l2.list, &l1.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (l1.list == nullptr) return ErrorFail(TURN_ERR_NOTHING, kSrc);
  rc = FlankStretches(p, p.d, p.a, l3.list, &result.list);
  if (rc == ERR_OK) rc = FlankStretches(p, geo::Scale(p.d, -1.0), p.g, l4.list, &result.list);
  if (rc == ERR_OK) rc = PartStretches(p, l2.list, &result.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner stock;
  rc = TraceListCopy(l1.list, &stock.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(stock.Release(), &result.list);

  TraceOwner loop;
  const TraceListNode_t* partLists[3] = {l3.list, l4.list, l2.list};
  const PartSide partSide(partLists, 3);
  rc = PassLoop(p, partSide, region, &result.list, &loop.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (wasCcw) RingReverse(loop.trace);

  TraceListOwner passes;
  rc = TurnTrimAlong(side, start, end, loop.trace, &passes.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner kept;
  ErrorKind lengthRc = ERR_OK;
  TurnKeepPieces(&passes.list, &kept.list, [&](const Trace_t* piece) {
    double length = 0.0;
    const ErrorKind t = TraceLength(piece, &length);
    if (t != ERR_OK) lengthRc = t;
    return t == ERR_OK && length > tolerance;
  });
  if (lengthRc != ERR_OK) return ErrorFail(lengthRc, kSrc);
  if (kept.list == nullptr) return ErrorFail(TURN_ERR_NOTHING, kSrc);
  if (TraceListNext(kept.list) != kept.list) return ErrorFail(TURN_ERR_MANY, kSrc);
  TraceListNode_t* pass = kept.Release();
  rc = TurnStoreInNode(&pass, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

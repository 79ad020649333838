#include "turning/TurnFill.h"

#include <cmath>
#include <utility>
#include <vector>

#include "base/cv.h"
#include "base/ring.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"
#include "turning/TurnProfile.h"
#include "turning/TurnRegions.h"
#include "turning/TurnTool.h"
#include "turning/internal/TurnTraceSteps.h"

namespace {

const char kSrc[] = "src/TurnFill";

// A left fill whose point lies this close to the origin (squared) has no
// line to draw.
constexpr double kFillNearOriginSq = 1e-6;
// The straight-on test of the angle fills: legs whose unit directions have a
// dot product within this of 1.
constexpr double kFillStraightDot = 1e-6;
// The ring tag of a fill path's traces while they are cut and chained with
// the profile's pieces (which carry the profile's tag, 0 on a copy).
constexpr int32_t kFillPathTag = 105;
// A right fill line whose sine is this small never reaches the axis.
constexpr double kFillFlatSine = 1e-6;

enum class FillMember {
  kAngleRight,
  kAngleLeft,
  kValleys,        // TurnFillYExtrema mode 0
  kPeaks,          // TurnFillYExtrema mode 1
  kBumpsToTop,     // TurnFillXMaxima and TurnFillXMaximaInBox
  kRightToAxis,    // TurnFillXExtremaToAxis mode 0
  kLeftToAxis,     // TurnFillXExtremaToAxis mode 1
};

struct FillWalk {
  FillMember member;
  double angle = 0.0;               // the angle fills' angle in degrees
  Box_t* boxOut = nullptr;          // TurnFillXMaxima: each repetition's box
  const Box_t* boxIn = nullptr;     // TurnFillXMaximaInBox: the top to fill to
};

// The clockwise walks chain left-most, the counter-clockwise right-most.
bool WalksClockwise(FillMember m) {
  return m == FillMember::kAngleRight || m == FillMember::kValleys || m == FillMember::kRightToAxis;
}

bool IsAngleFill(FillMember m) { return m == FillMember::kAngleRight || m == FillMember::kAngleLeft; }

// a lies level with b, lies below it by more than the level tolerance, or
// above it.
bool Level(double a, double b) { return std::fabs(a - b) <= kTurnFillSimplify; }
bool Below(double a, double b) { return a < b - kTurnFillSimplify; }
bool Above(double a, double b) { return a > b + kTurnFillSimplify; }

int32_t OrientationTurn(const Vec3_t& a, const Vec3_t& v, const Vec3_t& b) {
  int32_t o = 0;
  if (CvOrientation2D(&a, &v, &b, &o) != ERR_OK) return 0;
  return o;
}

int32_t DirectionTurn(const Vec3_t& a, const Vec3_t& v, const Vec3_t& b) {
  int32_t o = 0;
  // Legs of no length (none after the clean-up) make no turn.
  if (VecTurnDirectionXY(&a, &v, &b, &o) != ERR_OK) return 0;
  return o;
}

// The direction of the leg from v to b in degrees from +x, in [0, 360);
// false when a leg is shorter than the simplification or the two run
// straight on.
bool AngleLegs(const Vec3_t& a, const Vec3_t& v, const Vec3_t& b, double* theta) {
  const Vec3_t d1{v.x - a.x, v.y - a.y, 0.0}, d2{b.x - v.x, b.y - v.y, 0.0};
  const double l1 = std::hypot(d1.x, d1.y), l2 = std::hypot(d2.x, d2.y);
  if (l1 < kTurnFillSimplify || l2 < kTurnFillSimplify) return false;
  const double dot = (d1.x * d2.x + d1.y * d2.y) / (l1 * l2);
  if (std::fabs(dot - 1.0) <= kFillStraightDot) return false;
  const Vec3_t xAxis{1.0, 0.0, 0.0};
  return VecAngleXYDeg(&xAxis, &d2, nullptr, nullptr, theta) == ERR_OK;
}

// The member's test at v between a and b.
bool IsFillVertex(const FillWalk& w, double t, const Vec3_t& a, const Vec3_t& v, const Vec3_t& b) {
  double theta = 0.0;
  switch (w.member) {
    case FillMember::kAngleRight:
      return AngleLegs(a, v, b, &theta) && theta >= kTurnFillRightFrom && theta < 360.0 - w.angle;
    case FillMember::kAngleLeft:
      return AngleLegs(a, v, b, &theta) && theta >= t + 180.0 && theta > w.angle + 180.0;
    case FillMember::kPeaks:
      return (Below(a.y, v.y) || Level(a.y, v.y)) && Below(b.y, v.y) && OrientationTurn(a, v, b) == 1;
    case FillMember::kValleys:
      return (Above(a.y, v.y) || Level(a.y, v.y)) && Above(b.y, v.y) && OrientationTurn(a, v, b) == -1;
    case FillMember::kBumpsToTop:
      return (Below(a.x, v.x) || Level(a.x, v.x)) && Below(b.x, v.x) && DirectionTurn(a, v, b) == 1;
    case FillMember::kLeftToAxis:
      return (Above(a.x, v.x) || Level(a.x, v.x)) && Above(b.x, v.x) && DirectionTurn(a, v, b) == 1;
    case FillMember::kRightToAxis:
      return (Below(a.x, v.x) || Level(a.x, v.x)) && Below(b.x, v.x) && DirectionTurn(a, v, b) == -1;
  }
  return false;
}

// Steps 1 and 2 of a repetition: the working profile started at its point
// nearest the origin and turned to the walked orientation (in place), and
// its cleaned chord polyline.
ErrorKind PrepareRepetition(double t, bool clockwise, Trace_t** p, Trace_t** w) {
  const Vec3_t origin{0.0, 0.0, 0.0};
  ErrorKind rc = TraceSetStartNearest(0, &origin, *p);
  // A start set at an existing vertex repeats it (and an arc's end gives an
  // arc of no length): the profile keeps no segment without length.
  if (rc == ERR_OK) rc = TraceRemoveZeroSegments(p);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*p == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t o = 0;
  rc = TraceOrientation(*p, &o);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (o == (clockwise ? 1 : -1)) RingReverse(*p);
  rc = TraceToPolyline(t, *p, w);
  if (rc == ERR_OK) rc = TraceRemoveZeroSegments(w);
  if (rc == ERR_OK && *w != nullptr) rc = TraceRemoveVertices(kTurnFillSimplify, nullptr, nullptr, *w);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The first vertex of the polyline past vertex 0 and the start index that
// passes the member's test (and, after an angle fill, lies farther than t
// from the last fill vertex); -1 when there is none.
int32_t FindFillVertex(const FillWalk& w, double t, const std::vector<Vec3_t>& v, int32_t startIndex,
                       const Vec3_t* lastFill) {
  const int32_t n = static_cast<int32_t>(v.size());
  for (int32_t i = startIndex < 0 ? 1 : startIndex + 1; i + 1 < n; ++i) {
    if (i < 1) continue;
    if (!IsFillVertex(w, t, v[i - 1], v[i], v[i + 1])) continue;
    if (lastFill != nullptr && std::hypot(v[i].x - lastFill->x, v[i].y - lastFill->y) <= t) continue;
    return i;
  }
  return -1;
}

// The start index of a repetition after a fill at q: the number, in the
// joined profile's polyline, of its vertex at q (the nearest within t), so
// that the walk goes on after the fill vertex. The number the fill vertex
// had is kept when no vertex lies there. Cutting an arc at q changes how many
// chord points come before it: the old number would skip fill vertices
// after it.
int32_t FollowedStart(double t, const std::vector<Vec3_t>& v, const Vec3_t& q, int32_t start) {
  int32_t best = -1;
  double bestDistance = t;
  for (size_t j = 1; j + 1 < v.size(); ++j) {
    const double d = std::hypot(v[j].x - q.x, v[j].y - q.y);
    if (d <= bestDistance) {
      best = static_cast<int32_t>(j);
      bestDistance = d;
    }
  }
  return best < 0 ? start : best;
}

// Appends a vertex with all flags 0 to the path's trace.
ErrorKind AppendToPath(const Vec3_t& p, TraceListNode_t* path) {
  const ErrorKind rc = TurnAppendPoint(p.x, p.y, p.z, path->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind LinePath(const Vec3_t& a, const Vec3_t& b, TraceListNode_t** path) {
  const ErrorKind rc = TraceListLineCreate(&a, &b, path, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The member's fill path from q on the working profile p into *path, and
// *fill false when the member's no-fill condition holds. The path of the
// peak and valley fills may come back empty with *fill true: all of it lay
// inside the profile, and the join gives the profile back.
ErrorKind BuildFillPath(const FillWalk& w, double t, const Trace_t* p, const Vec3_t& q, TraceListNode_t** path,
                        bool* fill) {
  const Vec3_t origin{0.0, 0.0, q.z};
  *fill = false;
  switch (w.member) {
    case FillMember::kAngleRight: {
      const double radians = AngleDegToRad(360.0 - w.angle);
      const double s = std::sin(radians), c = std::cos(radians);
      if (std::fabs(s) <= kFillFlatSine) return ERR_OK;
      *fill = true;
      const double length = q.y / std::fabs(s);
      // A falling line ends on the axis itself, not a rounding off it.
      const Vec3_t end{q.x + length * c, s < 0.0 ? 0.0 : q.y + length * s, q.z};
      ErrorKind rc = LinePath(q, end, path);
      if (rc == ERR_OK) rc = AppendToPath(origin, *path);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
    case FillMember::kAngleLeft: {
      const double reach = q.x * q.x + q.y * q.y;
      if (reach < kFillNearOriginSq) return ERR_OK;
      const double radians = AngleDegToRad(180.0 + w.angle), length = std::sqrt(reach);
      const Vec3_t end{q.x + length * std::cos(radians), q.y + length * std::sin(radians), q.z};
      TraceOwner line;
      ErrorKind rc = TurnLineTrace(q, end, &line.trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // A line the quadrant does not hold in one piece gives no fill.
      if (TurnClipProfile(&line.trace) != ERR_OK || line.trace == nullptr || RingCount(line.trace) < 2) return ERR_OK;
      double clipped = 0.0;
      rc = TraceLength(line.trace, &clipped);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (clipped < t) return ERR_OK;
      *fill = true;
      const TraceVertex_t* last = TraceLastVertex(line.trace);
      if (std::fabs(last->x) <= kTurnOffAxis && last->y > kTurnOffAxis) {
        rc = TurnAppendPoint(origin.x, origin.y, origin.z, line.trace);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      rc = TraceListAppend(line.trace, path);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      line.Release();
      return ERR_OK;
    }
    case FillMember::kPeaks:
    case FillMember::kValleys: {
      if (std::fabs(q.x) < kTurnFillSimplify) return ERR_OK;
      *fill = true;
      const Vec3_t face{0.0, q.y, q.z};
      ErrorKind rc = LinePath(q, face, path);
      int32_t state = TRACE_NEST_OUTSIDE;
      if (rc == ERR_OK) rc = TraceContainsPoint(&face, p, &state);
      if (rc == ERR_OK && state == TRACE_NEST_OUTSIDE) rc = AppendToPath(origin, *path);
      if (rc == ERR_OK) rc = TurnListRemoveInside(p, path);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
    case FillMember::kBumpsToTop: {
      Box_t own;
      TraceBox(p, &own);
      const double top = w.boxIn != nullptr ? w.boxIn->max[1] : own.max[1];
      if (std::fabs(top - q.y) <= kTurnFillSimplify || std::fabs(q.x) <= kTurnFillSimplify) return ERR_OK;
      *fill = true;
      const Vec3_t up{q.x, top, q.z}, face{0.0, top, q.z};
      ErrorKind rc = LinePath(q, up, path);
      if (rc == ERR_OK) rc = AppendToPath(face, *path);
      if (rc == ERR_OK) rc = AppendToPath(origin, *path);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
    case FillMember::kLeftToAxis:
    case FillMember::kRightToAxis: {
      if (std::fabs(q.y) < kTurnFillSimplify || std::fabs(q.x) <= kTurnFillSimplify) return ERR_OK;
      *fill = true;
      Box_t own;
      TraceBox(p, &own);
      const Vec3_t down{q.x, 0.0, q.z}, top{0.0, own.max[1], q.z};
      ErrorKind rc = LinePath(q, down, path);
      if (rc == ERR_OK) rc = AppendToPath(origin, *path);
      if (rc == ERR_OK && own.min[1] > kTurnFillSimplify) rc = AppendToPath(top, *path);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
  }
  return ERR_OK;
}

// 1 when an end of the piece meets no end of another piece nor its own
// other end within the gap the join closes: no loop can pass through it.
bool Dangles(const std::vector<std::pair<Vec3_t, Vec3_t>>& ends, size_t index) {
  const auto meets = [&](const Vec3_t& p, bool ownOther) {
    const Vec3_t& other = ownOther ? ends[index].second : ends[index].first;
    if (std::hypot(p.x - other.x, p.y - other.y) <= kTurnFillCloseGap) return true;
    for (size_t j = 0; j < ends.size(); ++j) {
      if (j == index) continue;
      for (const Vec3_t& e : {ends[j].first, ends[j].second}) {
        if (std::hypot(p.x - e.x, p.y - e.y) <= kTurnFillCloseGap) return true;
      }
    }
    return false;
  };
  return !meets(ends[index].first, true) || !meets(ends[index].second, false);
}

// Drops, again and again, the pieces with an end that meets no other
// piece: the stretch of a fill path that leaves a profile clear of the axis
// for good, and what only it led to.
void DropDanglingPieces(TraceListNode_t** pieces) {
  for (bool dropped = true; dropped && *pieces != nullptr;) {
    std::vector<TraceListNode_t*> nodes;
    std::vector<std::pair<Vec3_t, Vec3_t>> ends;
    TraceListNode_t* n = *pieces;
    do {
      nodes.push_back(n);
      ends.emplace_back(TraceVertexPos(TraceFirstVertex(n->trace)), TraceVertexPos(TraceLastVertex(n->trace)));
      n = TraceListNext(n);
    } while (n != *pieces);
    dropped = false;
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (!Dangles(ends, i)) continue;
      TraceListNode_t* node = nodes[i];
      BsListRemoveTyped(node, pieces);
      TraceFreeList(&node);
      dropped = true;
    }
  }
}

// 1 when a trace of the list carries the tag.
bool HoldsTag(const TraceListNode_t* list, int32_t tag) {
  if (list == nullptr) return false;
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr && n->trace->tag == tag) return true;
    n = TraceListNext(n);
  } while (n != list);
  return false;
}

// The profile's area and length, which a fill's join is measured against.
struct ProfileMeasure {
  double area = 0.0;
  double length = 0.0;
};

// Step 6: the profile cut at q joined with the fill path; the closed trace
// of largest area in *out, and *added false (and *out null) when it adds no
// more than the square of the chord tolerance to the profile. The path is
// consumed.
ErrorKind JoinFill(double t, const Trace_t* p, const ProfileMeasure& pm, RingNode_t* qNode, const Vec3_t& q,
                   double qParam, bool leftMost, TraceListNode_t** path, Trace_t** out, bool* added) {
  *added = false;
  // The path's pieces are told from the profile's by their tag.
  ErrorKind rc = TraceListSetTag(kFillPathTag, *path);
  if (rc == ERR_OK) rc = TraceSplitAt(p, qNode, &q, qParam, path);
  if (rc == ERR_OK) rc = TraceListSplitAtCrossings(path);
  if (rc == ERR_OK) rc = TraceListDropDegenerate(path);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A fill path that runs off where no loop comes back (a profile that
  // does not run along the axis to the origin) would be chained as a loose
  // end, leaving no closed trace or only a fragment of the profile.
  DropDanglingPieces(path);
  if (!HoldsTag(*path, kFillPathTag)) return ERR_OK;
  if (*path != nullptr) rc = TraceGraphChain(kTurnChainGap, leftMost ? 1 : 0, path);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListCloseGapsXY(kTurnFillCloseGap, *path);
  TraceOwner largest;
  if (*path == nullptr || TraceListTakeLargest(path, &largest.trace) != ERR_OK) return ErrorFail(ERR_FAILED, kSrc);
  double area = 0.0;
  rc = TraceArea(largest.trace, &area);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A fill only adds to the profile. A loop smaller than it is a stretch
  // the turn rule closed off against a fill line running back along the
  // walk (a profile clear of the axis), not the profile's outer loop.
  if (area < pm.area - kTurnFillCloseGap * pm.length) return ErrorFail(ERR_FAILED, kSrc);
  if (area <= pm.area + t * t) return ERR_OK;
  *added = true;
  largest.trace->tag = 0;
  *out = largest.Release();
  return ERR_OK;
}

ErrorKind RunFillWalk(const FillWalk& w, int32_t startIndex, const Vec3_t* lastFillVertex, int32_t repeat,
                      const Trace_t* profile, Trace_t** out) {
  if (profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr || (repeat != 0 && lastFillVertex == nullptr)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (IsAngleFill(w.member) && !std::isfinite(w.angle)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (TurnTraceIsFinite(profile) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  double t = 0.0;
  ErrorKind rc = TurnChordTolerance(&t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  const bool closed = TraceIsClosedXY(profile) != 0;
  const bool clockwise = WalksClockwise(w.member);
  // Each repetition fills behind one vertex past the last; a walk that takes
  // many more repetitions than the profile has vertices is going round.
  const int64_t most = 4 * (static_cast<int64_t>(RingCount(profile)) + 16);
  bool haveLast = repeat != 0;
  Vec3_t last = haveLast ? *lastFillVertex : Vec3_t{0.0, 0.0, 0.0};
  int32_t start = startIndex;
  Vec3_t q{0.0, 0.0, 0.0};  // the last fill point
  TraceOwner p;
  rc = TraceCopy(profile, &p.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int64_t repetition = 0;; ++repetition) {
    if (repetition > most) return ErrorFail(ERR_FAILED, kSrc);
    TraceOwner poly;
    rc = PrepareRepetition(t, clockwise, &p.trace, &poly.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (w.boxOut != nullptr) TraceBox(p.trace, w.boxOut);
    const std::vector<Vec3_t> v = TurnVertexPositions(poly.trace);
    if (repetition > 0) start = FollowedStart(t, v, q, start);
    ProfileMeasure pm;
    if (closed) {
      rc = TraceArea(p.trace, &pm.area);
      if (rc == ERR_OK) rc = TraceLength(p.trace, &pm.length);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // A fill that adds nothing (its path inside the profile, or running off
    // and never back) leaves the profile as it is: the walk goes on along
    // the same polyline, and only a fill that changes the profile counts as
    // a repetition.
    TraceOwner joined;
    bool ended = false;
    while (joined.trace == nullptr && !ended) {
      const int32_t i = FindFillVertex(w, t, v, start, IsAngleFill(w.member) && haveLast ? &last : nullptr);
      if (i < 0) {
        ended = true;
        break;
      }
      double distance = 0.0, param = 0.0;
      RingNode_t* qNode = nullptr;
      TraceNearestPointXY(&v[i], p.trace, &q, &distance, &param, nullptr, nullptr, &qNode, nullptr);
      if (qNode == nullptr) return ErrorFail(ERR_FAILED, kSrc);
      TraceListOwner path;
      bool fill = false;
      rc = BuildFillPath(w, t, p.trace, q, &path.list, &fill);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (!fill) {
        ended = true;
        break;
      }
      if (!closed) return ErrorFail(ERR_FAILED, kSrc);
      bool added = false;
      rc = JoinFill(t, p.trace, pm, qNode, q, param, clockwise, &path.list, &joined.trace, &added);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      start = i;
      last = v[i];
      haveLast = true;
    }
    if (ended) break;
    RingDestroy(&p.trace);
    p.trace = joined.Release();
  }
  RingDestroy(out);
  *out = p.Release();
  return ERR_OK;
}

}  // namespace

ErrorKind TurnFillAngleLeft(double angle, int32_t startIndex, const Vec3_t* lastFillVertex, int32_t repeat,
                            const Trace_t* profile, Trace_t** out) {
  FillWalk w{FillMember::kAngleLeft};
  w.angle = angle;
  const ErrorKind rc = RunFillWalk(w, startIndex, lastFillVertex, repeat, profile, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnFillAngleRight(double angle, int32_t startIndex, const Vec3_t* lastFillVertex, int32_t repeat,
                             const Trace_t* profile, Trace_t** out) {
  FillWalk w{FillMember::kAngleRight};
  w.angle = angle;
  const ErrorKind rc = RunFillWalk(w, startIndex, lastFillVertex, repeat, profile, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnFillYExtrema(int32_t mode, int32_t startIndex, const Trace_t* profile, Trace_t** out) {
  if (profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (mode != 0 && mode != 1) return ErrorFail(ERR_BAD_ARG, kSrc);
  const FillWalk w{mode == 1 ? FillMember::kPeaks : FillMember::kValleys};
  const ErrorKind rc = RunFillWalk(w, startIndex, nullptr, 0, profile, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnFillXMaxima(Box_t* box, int32_t startIndex, const Trace_t* profile, Trace_t** out) {
  if (profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  FillWalk w{FillMember::kBumpsToTop};
  w.boxOut = box;
  const ErrorKind rc = RunFillWalk(w, startIndex, nullptr, 0, profile, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnFillXMaximaInBox(const Box_t* box, int32_t startIndex, const Trace_t* profile, Trace_t** out) {
  if (profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (box == nullptr || !std::isfinite(box->max[1])) return ErrorFail(ERR_BAD_ARG, kSrc);
  FillWalk w{FillMember::kBumpsToTop};
  w.boxIn = box;
  const ErrorKind rc = RunFillWalk(w, startIndex, nullptr, 0, profile, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnFillXExtremaToAxis(int32_t mode, int32_t startIndex, const Trace_t* profile, Trace_t** out) {
  if (profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (mode != 0 && mode != 1) return ErrorFail(ERR_BAD_ARG, kSrc);
  const FillWalk w{mode == 1 ? FillMember::kLeftToAxis : FillMember::kRightToAxis};
  const ErrorKind rc = RunFillWalk(w, startIndex, nullptr, 0, profile, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnFillAngleShadow(int32_t hand, int32_t startIndex, double angle, Trace_t** profile) {
  if (profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (*profile == nullptr) return ERR_OK;
  if (!std::isfinite(angle)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (hand != TURN_HAND_FIRST && hand != TURN_HAND_SECOND) return ErrorFail(ERR_FAILED, kSrc);
  TraceOwner filled;
  ErrorKind rc = hand == TURN_HAND_FIRST ? TurnFillAngleLeft(angle, startIndex, nullptr, 0, *profile, &filled.trace)
                                         : TurnFillAngleRight(angle, startIndex, nullptr, 0, *profile, &filled.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (filled.trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  int32_t wanted = 0, got = 0;
  rc = TraceOrientation(*profile, &wanted);
  if (rc == ERR_OK) rc = TraceOrientation(filled.trace, &got);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (wanted != 0 && got == -wanted) RingReverse(filled.trace);
  rc = TraceRemoveVertices(kTurnFillSimplify, nullptr, nullptr, filled.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingDestroy(profile);
  *profile = filled.Release();
  return ERR_OK;
}

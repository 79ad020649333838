#include "turning/TurnTrim.h"

#include <cmath>
#include <vector>

#include "base/ring.h"
#include "base/vec.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "trace/traceResample.h"
#include "turning/TurnFill.h"
#include "turning/TurnRegions.h"
#include "turning/TurnTool.h"
#include "turning/internal/TurnTraceSteps.h"
#include "turning/internal/TurnTrimSplit.h"

namespace {

const char kSrc[] = "src/TurnTrim";

// The wrappers leave a tool fill alone when its angle is this close to 0.
constexpr double kTrimNoAngle = 1e-6;

enum class TrimKind { kTrail, kEdge };

// What one trim and all its repetitions share: held by the top-level call,
// so that trims on other threads, or one inside another, keep their own.
struct TrimState {
  bool profileReversed = false;
  double top = 0.0;  // I: the top of the profile's (trail) or W's (edge) box
};

// The limiting line of one segment: from a to b; the pieces whose start
// (endIsStart) or end lies exactly at p3 are the ones it replaces.
struct TrimLine {
  Vec3_t a{};
  Vec3_t b{};
  Vec3_t p3{};
  bool endIsStart = false;
};

ErrorKind KernelSplit(void*, TraceListNode_t** list) {
  const ErrorKind rc = TraceListSplitAtCrossings(list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The sign of the turn from g through f to u: 1 left, -1 right, 0 straight
// on (or a leg of no length).
int TurnSign(const Vec3_t& g, const Vec3_t& f, const Vec3_t& u) {
  Vec3_t cross{0.0, 0.0, (g.x - f.x) * (f.y - u.y) - (g.y - f.y) * (f.x - u.x)};
  if (cross.z == 0.0 || VecNormalize(&cross) != ERR_OK) return 0;
  return cross.z > 0.0 ? 1 : (cross.z < 0.0 ? -1 : 0);
}

// The vertex before f: the polyline's, or for its first segment the start
// vertex of the reference's segment nearest f (f itself when the reference
// has no segment).
Vec3_t VertexBefore(const std::vector<Vec3_t>& w, size_t j, const Trace_t* reference) {
  if (j > 0) return w[j - 1];
  TraceVertex_t* start = nullptr;
  Vec3_t nearest{};
  double distance = 0.0;
  TraceNearestPointXY(&w[0], reference, &nearest, &distance, nullptr, &start, nullptr, nullptr, nullptr);
  return start != nullptr ? TraceVertexPos(start) : w[0];
}

// The line from p down to the axis at slope k, or straight down when k is
// not finite; false when k is too flat to reach it.
bool LineToAxis(const Vec3_t& p, double k, Vec3_t* end) {
  if (!std::isfinite(k)) {
    *end = Vec3_t{p.x, 0.0, p.z};
    return true;
  }
  if (std::fabs(k) <= kTurnTrimFlatSlope) return false;
  *end = Vec3_t{p.x - p.y / k, 0.0, p.z};
  return true;
}

// The line down to p from the top at slope k, or straight down when k is
// not finite; false when k is too flat to reach it.
bool LineFromTop(const Vec3_t& p, double top, double k, Vec3_t* start) {
  if (!std::isfinite(k)) {
    *start = Vec3_t{p.x, top, p.z};
    return true;
  }
  if (std::fabs(k) <= kTurnTrimFlatSlope) return false;
  *start = Vec3_t{p.x + (top - p.y) / k, top, p.z};
  return true;
}

double TanDeg(double degrees) { return std::tan(AngleDegToRad(degrees)); }

// The first segment of the polyline that is too steep for the tool, and its
// limiting line; false when none is left.
bool NextTrimLine(TrimKind kind, double T, const std::vector<Vec3_t>& w, const Trace_t* reference, double top,
                  size_t from, TrimLine* line, size_t* found) {
  const Vec3_t direction = kind == TrimKind::kTrail ? Vec3_t{0.0, 1.0, 0.0} : Vec3_t{1.0, 0.0, 0.0};
  for (size_t j = from; j + 1 < w.size(); ++j) {
    const Vec3_t& f = w[j];
    const Vec3_t& u = w[j + 1];
    if (kind == TrimKind::kTrail ? !(f.x > u.x) : !(f.y > u.y)) continue;
    const int c = TurnSign(VertexBefore(w, j, reference), f, u);
    // Straight on: there is no turn to take a line from.
    if (c == 0) continue;
    const Vec3_t back{f.x - u.x, f.y - u.y, 0.0};
    double e = 0.0;
    if (VecAngleXYDeg(&direction, &back, nullptr, nullptr, &e) != ERR_OK) continue;
    TrimLine l;
    bool reaches = false;
    if (kind == TrimKind::kTrail && c > 0) {
      if (T > 180.0 - e) continue;
      reaches = LineFromTop(u, top, TanDeg(T + 85.0), &l.a);
      l.b = u;
      l.p3 = u;
    } else if (kind == TrimKind::kTrail) {
      if (T > 360.0 - e) continue;
      l.a = f;
      reaches = LineToAxis(f, TanDeg(95.0 - T), &l.b);
      l.p3 = f;
      l.endIsStart = true;
    } else if (c > 0) {
      if (T > e) continue;
      l.a = f;
      reaches = LineToAxis(f, TanDeg(T - 5.0), &l.b);
      l.p3 = f;
      l.endIsStart = true;
    } else {
      if (T > 180.0 - e) continue;
      reaches = LineFromTop(u, top, TanDeg(185.0 - T), &l.a);
      l.b = u;
      l.p3 = u;
    }
    // A line of no length (its anchor on the axis or at the top already)
    // adds nothing, and the trim would find the segment again.
    if (!reaches || std::hypot(l.b.x - l.a.x, l.b.y - l.a.y) < kTraceMinSegment) continue;
    *line = l;
    *found = j;
    return true;
  }
  return false;
}

bool SamePlace(const TraceVertex_t* v, const Vec3_t& p) { return v->x == p.x && v->y == p.y; }

// The XY distance of the point from the segment a-b.
double DistanceFromLine(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  double u = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  u = u < 0.0 ? 0.0 : (u > 1.0 ? 1.0 : u);
  return std::hypot(p.x - a.x - u * dx, p.y - a.y - u * dy);
}

// Step 6: a copy of the profile and the line cut at their crossings, the
// pieces sorted by the line's rule and chained into the one next profile in
// *out. *closes false (nothing in *out) when the stretch of the profile the
// line would replace does not end on the line: the line runs off past the
// profile's end instead of closing over the stretch, and keeping it would cut
// the profile off at its anchor.
ErrorKind TrimOnce(TrimKind kind, TurnTrimSplitStep split, void* context, const TrimLine& line,
                   const Trace_t* profile, Trace_t** out, bool* closes) {
  *closes = false;
  TraceListOwner pieces;
  ErrorKind rc = TurnAppendCopy(profile, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* lineNode = nullptr;
  rc = TraceListLineCreate(&line.a, &line.b, &lineNode, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  lineNode->trace->tag = kTurnTrimLineTag;
  BsListAppendTyped(lineNode, &pieces.list);
  rc = split(context, &pieces.list);
  if (rc == ERR_OK) rc = TraceListDropDegenerate(&pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (pieces.list == nullptr) return ErrorFail(ERR_FAILED, kSrc);

  TraceListOwner kept;
  bool replacedEndsOnLine = false;
  TurnKeepPieces(&pieces.list, &kept.list, [&](const Trace_t* piece) {
    const TraceVertex_t* end = line.endIsStart ? TraceFirstVertex(piece) : TraceLastVertex(piece);
    const bool isLine = piece->tag == kTurnTrimLineTag;
    if (end == nullptr) return false;
    if (!SamePlace(end, line.p3)) return !isLine;
    if (!isLine) {
      const TraceVertex_t* far = line.endIsStart ? TraceLastVertex(piece) : TraceFirstVertex(piece);
      replacedEndsOnLine = replacedEndsOnLine ||
                           DistanceFromLine(TraceVertexPos(far), line.a, line.b) <= kTurnChainGap;
    }
    return isLine;
  });
  if (!replacedEndsOnLine) return ERR_OK;
  if (kept.list != nullptr) {
    rc = TraceGraphChain(kTurnChainGap, kind == TrimKind::kTrail ? 1 : 0, &kept.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (kept.list == nullptr || TraceListNext(kept.list) != kept.list) return ErrorFail(ERR_FAILED, kSrc);
  Trace_t* joined = TurnTakeOnlyTrace(&kept.list);
  if (joined == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  joined->tag = 0;
  *out = joined;
  *closes = true;
  return ERR_OK;
}

// 1 when the two traces hold the same vertices at the same places.
bool SameVertices(const Trace_t* a, const Trace_t* b) {
  if (RingCount(a) != RingCount(b)) return false;
  if (a->nodes == nullptr) return true;
  const RingNode_t* m = a->nodes;
  const RingNode_t* n = b->nodes;
  do {
    const TraceVertex_t* va = TraceNodeVertex(m);
    const TraceVertex_t* vb = TraceNodeVertex(n);
    if (va->x != vb->x || va->y != vb->y || va->z != vb->z || va->flags != vb->flags) return false;
    m = RingNodeNext(m);
    n = RingNodeNext(n);
  } while (m != a->nodes);
  return true;
}

ErrorKind RunTrim(TrimKind kind, TurnTrimSplitStep split, void* context, const Trace_t* reference,
                  const TTool_t* tool, int32_t reverseFirst, Trace_t** profile) {
  if (profile == nullptr || *profile == nullptr || reference == nullptr || tool == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  if ((*profile)->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const TurnToolValues_t values = TurnToolValuesOf(tool);
  const double T = kind == TrimKind::kTrail ? values.trailAngle : values.edgeAngle;
  if (!std::isfinite(T) || TurnTraceIsFinite(*profile) == 0 || TurnTraceIsFinite(reference) == 0) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double t = 0.0;
  ErrorKind rc = TurnChordTolerance(&t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // Step 1, once for all repetitions: the profile and a copy of the
  // reference turned as the trim wants them.
  TrimState state;
  TraceOwner work, ref;
  rc = TraceCopy(*profile, &work.trace);
  if (rc == ERR_OK) rc = TraceCopy(reference, &ref.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (reverseFirst == (kind == TrimKind::kTrail ? 1 : -1)) {
    RingReverse(work.trace);
    state.profileReversed = true;
  }
  int32_t o = 0;
  rc = TraceOrientation(ref.trace, &o);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (o == (kind == TrimKind::kTrail ? 1 : -1)) RingReverse(ref.trace);

  // Each trim replaces one stretch; many more trims than the profile has
  // vertices means the lines keep making new steep stretches.
  const int64_t most = 4 * (static_cast<int64_t>(RingCount(*profile)) + 16);
  for (int64_t repetition = 0;; ++repetition) {
    if (repetition > most) return ErrorFail(ERR_FAILED, kSrc);
    TraceOwner w;
    rc = TraceToPolyline(t, work.trace, &w.trace);
    if (rc == ERR_OK) rc = TraceRemoveZeroSegments(&w.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (w.trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
    Box_t box;
    TraceBox(kind == TrimKind::kTrail ? work.trace : w.trace, &box);
    state.top = box.max[1];
    const std::vector<Vec3_t> vertices = TurnVertexPositions(w.trace);
    // The segments whose line closes over nothing are passed over on the
    // same polyline; only a trim that changes the profile repeats.
    TraceOwner next;
    bool done = false;
    for (size_t from = 0; next.trace == nullptr;) {
      TrimLine line;
      size_t found = 0;
      if (!NextTrimLine(kind, T, vertices, ref.trace, state.top, from, &line, &found)) {
        done = true;
        break;
      }
      bool closes = false;
      rc = TrimOnce(kind, split, context, line, work.trace, &next.trace, &closes);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      from = found + 1;
    }
    if (done) break;
    // A trim whose line changes nothing would be found again and again.
    if (SameVertices(next.trace, work.trace)) return ErrorFail(ERR_FAILED, kSrc);
    RingDestroy(&work.trace);
    work.trace = next.Release();
  }
  if (state.profileReversed) RingReverse(work.trace);
  RingDestroy(profile);
  *profile = work.Release();
  return ERR_OK;
}

// The four fill wrappers' pattern: the fills one after the other on a copy,
// the result in the profile's orientation and simplified replacing it.
template <typename Fills>
ErrorKind RunFills(Trace_t** profile, Fills fills) {
  if (profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (*profile == nullptr) return ERR_OK;
  int32_t wanted = 0;
  ErrorKind rc = TraceOrientation(*profile, &wanted);
  TraceOwner work;
  if (rc == ERR_OK) rc = TraceCopy(*profile, &work.trace);
  if (rc == ERR_OK) rc = fills(&work.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work.trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  int32_t got = 0;
  rc = TraceOrientation(work.trace, &got);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (wanted != 0 && got == -wanted) RingReverse(work.trace);
  rc = TraceRemoveVertices(kTurnFillSimplify, nullptr, nullptr, work.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingDestroy(profile);
  *profile = work.Release();
  return ERR_OK;
}

// One fill of the chain: *work replaced by the fill's result.
template <typename Fill>
ErrorKind FillStep(Trace_t** work, Fill fill) {
  TraceOwner next;
  const ErrorKind rc = fill(*work, &next.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (next.trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  RingDestroy(work);
  *work = next.Release();
  return ERR_OK;
}

ErrorKind ValleysThenPeaks(Trace_t** work) {
  ErrorKind rc = FillStep(work, [](const Trace_t* p, Trace_t** o) { return TurnFillYExtrema(0, 0, p, o); });
  if (rc == ERR_OK) rc = FillStep(work, [](const Trace_t* p, Trace_t** o) { return TurnFillYExtrema(1, 0, p, o); });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TurnTrimTrailAngleWith(TurnTrimSplitStep split, void* context, const Trace_t* reference,
                                 const TTool_t* tool, int32_t reverseFirst, Trace_t** profile) {
  if (split == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RunTrim(TrimKind::kTrail, split, context, reference, tool, reverseFirst, profile);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnTrimEdgeAngleWith(TurnTrimSplitStep split, void* context, const Trace_t* reference,
                                const TTool_t* tool, int32_t reverseFirst, Trace_t** profile) {
  if (split == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RunTrim(TrimKind::kEdge, split, context, reference, tool, reverseFirst, profile);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnTrimTrailAngle(const Trace_t* reference, const TTool_t* tool, int32_t reverseFirst,
                             Trace_t** profile) {
  const ErrorKind rc = TurnTrimTrailAngleWith(KernelSplit, nullptr, reference, tool, reverseFirst, profile);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnTrimEdgeAngle(const Trace_t* reference, const TTool_t* tool, int32_t reverseFirst, Trace_t** profile) {
  const ErrorKind rc = TurnTrimEdgeAngleWith(KernelSplit, nullptr, reference, tool, reverseFirst, profile);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnFillToolShadow(const TTool_t* tool, Trace_t** profile) {
  if (tool == nullptr || profile == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*profile == nullptr) return ERR_OK;
  const TurnToolValues_t values = TurnToolValuesOf(tool);
  if (std::fabs(values.edgeAngle) <= kTrimNoAngle) return ERR_OK;
  if (values.hand != TURN_HAND_FIRST && values.hand != TURN_HAND_SECOND) return ERR_OK;
  const ErrorKind rc = TurnFillAngleShadow(values.hand, 0, values.edgeAngle, profile);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnFillValleysPeaks(Trace_t** profile) {
  const ErrorKind rc = RunFills(profile, ValleysThenPeaks);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnFillBumpsToAxis(Trace_t** profile) {
  const ErrorKind rc = RunFills(profile, [](Trace_t** work) {
    ErrorKind r = FillStep(work, [](const Trace_t* p, Trace_t** o) { return TurnFillXExtremaToAxis(0, 0, p, o); });
    if (r == ERR_OK) r = FillStep(work, [](const Trace_t* p, Trace_t** o) { return TurnFillXExtremaToAxis(1, 0, p, o); });
    return r;
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnFillRightBumps(Box_t* box, Trace_t** profile) {
  if (profile != nullptr && *profile != nullptr && box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RunFills(profile, [box](Trace_t** work) {
    return FillStep(work, [box](const Trace_t* p, Trace_t** o) { return TurnFillXMaxima(box, 0, p, o); });
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnFillValleysPeaksRight(const Box_t* box, Trace_t** profile) {
  if (profile != nullptr && *profile != nullptr && box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RunFills(profile, [box](Trace_t** work) {
    // The valleys and peaks are filled where they can be; a failure leaves
    // the copy as it was, and the bumps are filled all the same.
    TurnFillValleysPeaks(work);
    return FillStep(work, [box](const Trace_t* p, Trace_t** o) { return TurnFillXMaximaInBox(box, 0, p, o); });
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

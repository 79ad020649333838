// Passes between two guide curves.
#include "strategies/TA2Curves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "position/ProjContext.h"
#include "position/ProjPolyline.h"
#include "trace/traceMeasure.h"
#include "trace/traceResample.h"
#include "trace/tracenest.h"

namespace {

// Builds passes between two guide curves by resampling both into equally many points and joining
// equal indices with lines, the rungs. The rungs are either the passes themselves, or are cut into
// equal intervals so that point k of every rung forms pass k. For passes on a part,
// TwoCurvesProjectRungs drops the rungs onto it and groups them, and TwoCurvesPassesFromRungs
// turns each group into passes, orients them and joins near neighbours. Pairing is by index
// throughout, so equal point counts are the rule on which the steps depend. Lists are built aside
// and appended to the caller's list on success.
const char kSrc[] = "src/TA2Curves";

using geo::Dist;
using geo::Dot;
using geo::Sub;

// Segments and side distances below this (squared) do not vote on a pass's
// direction; votes within this of zero neither.
constexpr double kTwoCurvesOrientMin = 1e-6;

using TwoCurvesPoints = std::vector<Vec3_t>;

// Walks the vertex ring once from its head. A null or empty trace gives an empty vector, so
// callers need no test of their own.
void TwoCurvesReadPoints(const Trace_t* trace, TwoCurvesPoints* out) {
  out->clear();
  if (trace == nullptr || trace->nodes == nullptr) return;
  RingNode_t* n = trace->nodes;
  do {
    out->push_back(TraceVertexPos(TraceNodeVertex(n)));
    n = RingNodeNext(n);
  } while (n != trace->nodes);
}

// Needs a trace with at least one vertex, which TwoCurvesPattern makes sure of first. Coordinates
// that are not finite must be stopped here, since comparisons with NaN are false and later tests
// would let them through.
bool TwoCurvesFinite(const Trace_t* trace) {
  RingNode_t* n = trace->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return false;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return true;
}

// Closed means that the last vertex repeats the first within the gap on each axis separately. The
// trace must not be empty.
bool TwoCurvesClosed(const Trace_t* trace) {
  const Vec3_t a = TraceVertexPos(TraceFirstVertex(trace));
  const Vec3_t b = TraceVertexPos(TraceLastVertex(trace));
  return std::fabs(a.x - b.x) <= kTwoCurvesClosedGap && std::fabs(a.y - b.y) <= kTwoCurvesClosedGap &&
         std::fabs(a.z - b.z) <= kTwoCurvesClosedGap;
}

// Appends a two-vertex line (the points may coincide).
ErrorKind TwoCurvesAddLine(const Vec3_t& a, const Vec3_t& b, TraceListNode_t** out) {
  Trace_t* line = nullptr;
  ErrorKind rc = TraceAddPoint(&a, &line);
  if (rc == ERR_OK) rc = TraceAddPoint(&b, &line);
  if (rc == ERR_OK) rc = TraceListAppend(line, out);
  if (rc != ERR_OK) {
    // The list takes the line over only when the append succeeds; until then it is freed here.
    RingDestroy(&line);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The trace resampled into `count` equal intervals; a trace of no length
// gives count + 1 copies of its first point.
ErrorKind TwoCurvesResampleCount(const Trace_t* trace, double length, int32_t count, Trace_t** out) {
  *out = nullptr;
  // A curve shrunk to a point cannot be divided by length, so it goes to the loop below. Its
  // copies keep the count equal to the other curve's, and the rungs then fan out from that point.
  if (length > kTraceSamePoint) {
    const ErrorKind rc = TraceResample(trace, nullptr, &count, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  const Vec3_t p = TraceVertexPos(TraceFirstVertex(trace));
  // Count intervals have count + 1 ends, hence the inclusive bound: 4 intervals give 5 points.
  for (int32_t i = 0; i <= count; ++i) {
    const ErrorKind rc = TraceAddPoint(&p, out);
    if (rc != ERR_OK) {
      RingDestroy(out);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// Nested when a vertex of one lies inside the other, or every vertex of one
// lies on the other.
ErrorKind TwoCurvesNested(const Trace_t* a, const Trace_t* b, bool* nested) {
  *nested = false;
  // Either curve may be the outer one, so the test is made both ways round, the second time only
  // if the first found nothing.
  for (int k = 0; k < 2 && !*nested; ++k) {
    const Trace_t* inner = k == 0 ? a : b;
    const Trace_t* outer = k == 0 ? b : a;
    int32_t state = 0;
    const ErrorKind rc = TraceNestTraceInTrace(inner, outer, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (state == TRACE_NEST_INSIDE || state == TRACE_NEST_ON_BOUNDARY) *nested = true;
  }
  return ERR_OK;
}

// Guards the divisions by stepover that follow in the callers; zero, negative values and NaN are
// refused.
ErrorKind TwoCurvesCheckStep(double stepover) {
  if (std::isnan(stepover) || !(stepover > kTwoCurvesMinStep)) return ErrorFail(ERR_TWO_CURVES_STEPOVER, kSrc);
  return ERR_OK;
}

// trunc(x) as a pass or rung count, refused above the limit.
ErrorKind TwoCurvesCount(double x, int32_t* count) {
  // Written as a negated comparison so that NaN is refused too. The test comes before the
  // conversion because converting a double outside the int32_t range is undefined.
  if (!(x <= static_cast<double>(kTwoCurvesMaxRungs))) return ErrorFail(ERR_BAD_ARG, kSrc);
  *count = static_cast<int32_t>(std::trunc(x));
  return ERR_OK;
}

void TwoCurvesFreeTraces(std::vector<Trace_t*>* traces) {
  for (Trace_t*& t : *traces) RingDestroy(&t);
}

// The passes in order onto *out; empty ones freed. The vector is emptied.
ErrorKind TwoCurvesMovePasses(std::vector<Trace_t*>* passes, TraceListNode_t** out) {
  // After a failed append the loop goes on, but only to free what is left. A slot is set to null
  // once the list owns its trace, which keeps the destroy below from touching it.
  ErrorKind rc = ERR_OK;
  for (Trace_t*& t : *passes) {
    if (t == nullptr) continue;
    if (rc == ERR_OK && t->nodes != nullptr) {
      rc = TraceListAppend(t, out);
      if (rc == ERR_OK) t = nullptr;
    }
    RingDestroy(&t);
  }
  passes->clear();
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The rungs' points, rung by rung, each rung cut into c equal intervals.
ErrorKind TwoCurvesRungPoints(const TraceListNode_t* rungs, int32_t c, std::vector<TwoCurvesPoints>* out) {
  out->clear();
  if (rungs == nullptr) return ERR_OK;
  const TraceListNode_t* n = rungs;
  TwoCurvesPoints points;
  do {
    if (n->trace != nullptr && n->trace->nodes != nullptr) {
      double length = 0.0;
      ErrorKind rc = TraceLength(n->trace, &length);
      Trace_t* sampled = nullptr;
      if (rc == ERR_OK) rc = TwoCurvesResampleCount(n->trace, length, c, &sampled);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      TwoCurvesReadPoints(sampled, &points);
      RingDestroy(&sampled);
      // Forces exactly c + 1 points whatever number the resampling returned, repeating the last
      // point if some are missing. Otherwise a pass would lack a vertex at this rung and cut
      // straight across to the next.
      points.resize(static_cast<size_t>(c) + 1, points.empty() ? Vec3_t{} : points.back());
      out->push_back(points);
    }
    n = TraceListNext(n);
  } while (n != rungs);
  return ERR_OK;
}

ErrorKind TwoCurvesLongestRung(const TraceListNode_t* rungs, double* longest) {
  *longest = 0.0;
  if (rungs == nullptr) return ERR_OK;
  const TraceListNode_t* n = rungs;
  do {
    if (n->trace != nullptr && n->trace->nodes != nullptr) {
      double length = 0.0;
      const ErrorKind rc = TraceLength(n->trace, &length);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      *longest = std::max(*longest, length);
    }
    n = TraceListNext(n);
  } while (n != rungs);
  return ERR_OK;
}

// Pass k made of point k of every rung.
ErrorKind TwoCurvesPassesOfPoints(const std::vector<TwoCurvesPoints>& rungs, int32_t passCount,
                                  std::vector<Trace_t*>* passes) {
  // The slots start as null and TraceAddPoint makes each trace at its first point. Slots beyond
  // the length of the rungs stay null, and callers have to expect that.
  passes->assign(static_cast<size_t>(passCount), nullptr);
  // The outer loop runs over the rungs, so the vertices of every pass follow the rung order.
  for (const TwoCurvesPoints& r : rungs) {
    for (size_t k = 0; k < r.size() && k < passes->size(); ++k) {
      const ErrorKind rc = TraceAddPoint(&r[k], &(*passes)[k]);
      if (rc != ERR_OK) {
        TwoCurvesFreeTraces(passes);
        return ErrorFail(rc, kSrc);
      }
    }
  }
  return ERR_OK;
}

int TwoCurvesCancelled(CProgressMonitor* progress) { return ProgressMonitorCancelled(progress); }

// Takes the first group off the list.
TraceListListNode_t* TwoCurvesPopGroup(TraceListListNode_t** groups) {
  // The caller owns the group returned, and *groups moves on to the rest of the ring, or to null
  // after the last group.
  if (*groups == nullptr) return nullptr;
  BsListNode_t* head = *groups;
  BsListNode_t* first = nullptr;
  if (BsListPopFirst(&head, &first) != ERR_OK) return nullptr;
  *groups = static_cast<TraceListListNode_t*>(head);
  return static_cast<TraceListListNode_t*>(first);
}

void TwoCurvesFreeGroup(TraceListListNode_t** group) {
  if (*group == nullptr) return;
  TraceFreeList(&(*group)->traces);
  free(*group);
  *group = nullptr;
}

}  // namespace

// ---- Flat passes --------------------------------------------------------------

ErrorKind TwoCurvesRungs(int32_t oneWay, const Trace_t* a, const Trace_t* b, TraceListNode_t** out) {
  if (a == nullptr || b == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TwoCurvesPoints pa, pb;
  TwoCurvesReadPoints(a, &pa);
  TwoCurvesReadPoints(b, &pb);
  // Rung i joins point i of both curves, so unequal counts leave points without a partner.
  if (pa.size() != pb.size()) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (pa.size() > static_cast<size_t>(kTwoCurvesMaxRungs)) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* made = nullptr;
  ErrorKind rc = ERR_OK;
  for (size_t i = 0; i < pa.size() && rc == ERR_OK; ++i) {
    // One way, each rung runs from a to b and no links are made. Otherwise the lines form one
    // connected path: three pairs give a0 to b0, b0 to b1, b1 to a1, a1 to a2 and a2 to b2, five
    // lines in all.
    if (oneWay != 0) {
      rc = TwoCurvesAddLine(pa[i], pb[i], &made);
    } else if (i % 2 == 0) {
      if (i > 0) rc = TwoCurvesAddLine(pa[i - 1], pa[i], &made);
      if (rc == ERR_OK) rc = TwoCurvesAddLine(pa[i], pb[i], &made);
    } else {
      rc = TwoCurvesAddLine(pb[i - 1], pb[i], &made);
      if (rc == ERR_OK) rc = TwoCurvesAddLine(pb[i], pa[i], &made);
    }
  }
  if (rc != ERR_OK) {
    TraceFreeList(&made);
    return ErrorFail(rc, kSrc);
  }
  if (made != nullptr) BsListAppendListTyped(made, out);
  return ERR_OK;
}

ErrorKind TwoCurvesBlend(int32_t oneWay, double stepover, const TraceListNode_t* rungs, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = TwoCurvesCheckStep(stepover);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (rungs == nullptr) return ERR_OK;
  double longest = 0.0;
  rc = TwoCurvesLongestRung(rungs, &longest);
  int32_t c = 0;
  // The count is truncated, so the spacing can exceed the stepover: a longest rung of 10 with a
  // stepover of 3 gives 3 intervals of 3.33. Shorter rungs get the same count and lie closer
  // together.
  if (rc == ERR_OK) rc = TwoCurvesCount(longest / stepover, &c);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Rungs shorter than the stepover would give no interval at all; one interval still yields a
  // pass along each curve.
  c = std::max(c, 1);
  std::vector<TwoCurvesPoints> points;
  rc = TwoCurvesRungPoints(rungs, c, &points);
  std::vector<Trace_t*> passes;
  // c + 2 passes, the last one left empty.
  if (rc == ERR_OK) rc = TwoCurvesPassesOfPoints(points, c + 2, &passes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* made = nullptr;
  if (oneWay != 0) {
    rc = TwoCurvesMovePasses(&passes, &made);
  } else {
    // Points at the last pass appended, which the new list owns by then; it is used to find where
    // a link has to start.
    const Trace_t* kept = nullptr;
    for (size_t i = 0; i < passes.size() && rc == ERR_OK; ++i) {
      Trace_t*& pass = passes[i];
      if (pass == nullptr || pass->nodes == nullptr) {
        RingDestroy(&pass);
        // Forgets the previous pass, so no link is drawn across an empty slot.
        kept = nullptr;
        continue;
      }
      // Must come before the start point is read below, since the link has to reach the end where
      // the reversed pass begins.
      if (i % 2 == 1) RingReverse(pass);
      if (kept != nullptr) {
        const Vec3_t end = TraceVertexPos(TraceLastVertex(kept));
        const Vec3_t start = TraceVertexPos(TraceFirstVertex(pass));
        // Passes whose ends lie farther apart than this stay unlinked, and the move between them
        // is left to whoever uses the list.
        if (Dist(end, start) <= kTwoCurvesBlendLinkSteps * stepover) rc = TwoCurvesAddLine(end, start, &made);
      }
      if (rc == ERR_OK) rc = TraceListAppend(pass, &made);
      if (rc == ERR_OK) {
        kept = pass;
        pass = nullptr;
      }
    }
    // Picks up what a failure left in the vector; slots already handed to the list are null.
    TwoCurvesFreeTraces(&passes);
  }
  if (rc != ERR_OK) {
    TraceFreeList(&made);
    return ErrorFail(rc, kSrc);
  }
  if (made != nullptr) BsListAppendListTyped(made, out);
  return ERR_OK;
}

ErrorKind TwoCurvesRungKind(int32_t oneWay, int32_t kind, double stepover, const Trace_t* a, const Trace_t* b,
                            TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (kind == TWO_CURVES_ACROSS) {
    const ErrorKind rc = TwoCurvesRungs(oneWay, a, b, out);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  // A kind that is neither of the two gives no passes and no error.
  if (kind != TWO_CURVES_ALONG) return ERR_OK;
  TraceListNode_t* rungs = nullptr;
  // Always built one way here, whatever oneWay says. Alternating rungs would put point k near
  // curve a on one rung and near curve b on the next, and the links between them would count as
  // rungs.
  ErrorKind rc = TwoCurvesRungs(1, a, b, &rungs);
  if (rc == ERR_OK) rc = TwoCurvesBlend(oneWay, stepover, rungs, out);
  TraceFreeList(&rungs);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TwoCurvesPattern(double tolerance, int32_t oneWay, int32_t kind, double stepover,
                           const TraceListNode_t* curves, TraceListNode_t** out) {
  (void)tolerance;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (curves == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TraceListNode_t* second = TraceListNext(curves);
  // The list is a ring: a node that is its own successor means one curve, and a second node that
  // does not lead back to the first means more than two.
  if (second == curves || TraceListNext(second) != curves) return ErrorFail(ERR_TWO_CURVES_COUNT, kSrc);
  const Trace_t* first = curves->trace;
  const Trace_t* other = second->trace;
  if (first == nullptr || other == nullptr || RingCount(first) < 2 || RingCount(other) < 2) {
    return ErrorFail(ERR_TWO_CURVES_COUNT, kSrc);
  }
  // Has to precede the tests of closure, nesting and length, whose comparisons mean nothing for
  // such values.
  if (!TwoCurvesFinite(first) || !TwoCurvesFinite(other)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = TwoCurvesCheckStep(stepover);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool closedA = TwoCurvesClosed(first), closedB = TwoCurvesClosed(other);
  if (closedA != closedB) return ErrorFail(ERR_TWO_CURVES_OPEN_CLOSED, kSrc);
  if (closedA) {
    bool nested = false;
    rc = TwoCurvesNested(first, other, &nested);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (!nested) return ErrorFail(ERR_TWO_CURVES_NOT_NESTED, kSrc);
  }
  double lengthA = 0.0, lengthB = 0.0;
  rc = TraceLength(first, &lengthA);
  if (rc == ERR_OK) rc = TraceLength(other, &lengthB);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The longer curve's step gives trunc(L / s) + 1 intervals; the shorter's
  // scaled step gives as many up to rounding: both take the larger count.
  const bool secondLonger = lengthB >= lengthA;
  const double longer = secondLonger ? lengthB : lengthA;
  const double shorter = secondLonger ? lengthA : lengthB;
  int32_t countLong = 0, countShort = 0;
  rc = TwoCurvesCount(longer / stepover + 1.0, &countLong);
  // A shorter curve without length would divide by zero, so its count stays 0 and the longer one
  // decides. For lengths 10 and 5 and a stepover of 3 both formulas give 4.33, hence 4 intervals.
  if (rc == ERR_OK && shorter > kTraceSamePoint) {
    rc = TwoCurvesCount(shorter / (stepover * (shorter / longer)) + 1.0, &countShort);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A quotient just below 1 can round up to 2 when 1 is added, so the single interval is set
  // outright.
  if (longer < stepover) countLong = 1;
  const int32_t count = std::max(countLong, countShort);
  // Equality is refused as well, because count intervals need count + 1 points and TwoCurvesRungs
  // accepts no more than the limit.
  if (count >= kTwoCurvesMaxRungs) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* sampledA = nullptr;
  Trace_t* sampledB = nullptr;
  rc = TwoCurvesResampleCount(first, lengthA, count, &sampledA);
  if (rc == ERR_OK) rc = TwoCurvesResampleCount(other, lengthB, count, &sampledB);
  if (rc == ERR_OK && RingCount(sampledA) != RingCount(sampledB)) rc = ERR_FAILED;
  if (rc == ERR_OK) {
    // The shorter resample runs the way of the longer one.
    Trace_t* longT = secondLonger ? sampledB : sampledA;
    Trace_t* shortT = secondLonger ? sampledA : sampledB;
    const Vec3_t ls = TraceVertexPos(TraceFirstVertex(longT));
    // If the start of the shorter curve is farther from the longer one's start than its end is,
    // the shorter is turned round. For open curves running in opposite directions this keeps the
    // rungs from crossing.
    if (Dist(TraceVertexPos(TraceFirstVertex(shortT)), ls) > Dist(TraceVertexPos(TraceLastVertex(shortT)), ls)) {
      RingReverse(shortT);
    }
    TraceListNode_t* passes = nullptr;
    // The curves go in as the caller listed them, not by length, so the first curve is where the
    // rungs begin.
    rc = TwoCurvesRungKind(oneWay, kind, stepover, sampledA, sampledB, &passes);
    if (rc == ERR_OK) {
      *out = passes;
    } else {
      TraceFreeList(&passes);
    }
  }
  // The samples are scratch: the rungs copied their points, so both are freed on success as well
  // as on failure.
  RingDestroy(&sampledA);
  RingDestroy(&sampledB);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// ---- Projected rungs ------------------------------------------------------------

ErrorKind TwoCurvesProjectSink(void* data, TposResult_t* position) {
  if (data == nullptr || position == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (TposIsValid(position) == 0) return ERR_OK;
  Trace_t* trace = static_cast<Trace_t*>(data);
  const ErrorKind rc = TraceAddPoint(&position->toolPosition, &trace);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

int TwoCurvesPointSource(void* data, Vec3_t* point, int32_t* flag) {
  return TraceCursorNextPoint(static_cast<TraceVertexCursor_t*>(data), point, flag);
}

// The rung projected into a new trace of the valid tool positions.
ErrorKind TwoCurvesProjectOne(ProjSetup_t* setup, Trace_t* rung, Trace_t** out) {
  *out = nullptr;
  Trace_t* projected = nullptr;
  // Made in advance, because the sink can only append to a ring that exists. If no position is
  // valid, an empty ring is returned and the callers drop it.
  ErrorKind rc = RingCreateReserved(static_cast<int>(sizeof(TraceVertex_t)), kTwoCurvesProjectReserve, &projected);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The cursor lives on the stack and the projector reads through it, so the projector is freed
  // before this function returns.
  TraceVertexCursor_t cursor{rung, rung->nodes, nullptr};
  ProjPolyline_t* projector = nullptr;
  rc = ProjPolylineCreate(setup, &cursor, TwoCurvesPointSource, projected, TwoCurvesProjectSink, &projector);
  if (rc == ERR_OK) rc = ProjPolylineSetSource(&cursor, TwoCurvesPointSource, projector);
  if (rc == ERR_OK) rc = ProjPolylineRun(projector);
  ProjPolylineFree(&projector);
  if (rc != ERR_OK) {
    RingDestroy(&projected);
    return ErrorFail(rc, kSrc);
  }
  *out = projected;
  return ERR_OK;
}

}  // namespace

ErrorKind TwoCurvesProjectRungs(CProgressMonitor* progress, ProjSetup_t* setup, TraceListNode_t** rungs,
                                TraceListListNode_t** out) {
  if (setup == nullptr || rungs == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  bool open = false;
  // Rungs are taken from the front one at a time. On a failure or a cancel the current rung and
  // those after it are still in *rungs, while finished groups are in *out, so the caller has to
  // free both.
  while (*rungs != nullptr) {
    TraceListNode_t* node = *rungs;
    Trace_t* projected = nullptr;
    ErrorKind rc = ERR_OK;
    if (node->trace != nullptr && node->trace->nodes != nullptr) rc = TwoCurvesProjectOne(setup, node->trace, &projected);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (TwoCurvesCancelled(progress) != 0) {
      RingDestroy(&projected);
      return ErrorFail(ERR_CANCELLED, kSrc);
    }
    BsListNode_t* head = *rungs;
    BsListNode_t* taken = nullptr;
    BsListPopFirst(&head, &taken);
    *rungs = static_cast<TraceListNode_t*>(head);
    TraceListNode_t* line = static_cast<TraceListNode_t*>(taken);
    RingDestroy(&line->trace);
    // A rung that misses the part also ends the current group, so later passes do not bridge the
    // hole. If the third of five rungs drops out, the groups are rungs 1 and 2, and rungs 4 and 5.
    if (projected == nullptr || RingCount(projected) < 2) {
      RingDestroy(&projected);
      free(line);
      open = false;
      continue;
    }
    line->trace = projected;
    if (!open) {
      auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
      if (group == nullptr) {
        TraceFreeList(&line);
        return ErrorFail(ERR_NO_MEMORY, kSrc);
      }
      group->traces = nullptr;
      BsListAppendTyped(group, out);
      open = true;
    }
    // In the circular list the node before the head is the last one, which is the group opened
    // most recently.
    TraceListListNode_t* last = static_cast<TraceListListNode_t*>((*out)->prev);
    BsListAppendTyped(line, &last->traces);
  }
  return ERR_OK;
}

ErrorKind TwoCurvesProjectPasses(CProgressMonitor* progress, ProjSetup_t* setup, TraceListListNode_t* groups) {
  if (setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (groups == nullptr) return ERR_OK;
  TraceListListNode_t* g = groups;
  do {
    TraceListNode_t* n = g->traces;
    while (n != nullptr) {
      if (TwoCurvesCancelled(progress) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
      // Fetched before n can be unlinked and freed. Null marks the end, since the head itself may
      // change when its node is removed.
      TraceListNode_t* next = TraceListNext(n) == g->traces ? nullptr : TraceListNext(n);
      Trace_t* projected = nullptr;
      if (n->trace != nullptr && n->trace->nodes != nullptr) {
        const ErrorKind rc = TwoCurvesProjectOne(setup, n->trace, &projected);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      RingDestroy(&n->trace);
      if (projected == nullptr || RingCount(projected) < 2) {
        RingDestroy(&projected);
        // Removal may replace the head, so it is written back to the group. A group that loses its
        // last pass stays in the ring.
        BsListNode_t* head = g->traces;
        BsListRemove(n, &head);
        g->traces = static_cast<TraceListNode_t*>(head);
        free(n);
      } else {
        n->trace = projected;
      }
      n = next;
    }
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != groups);
  return ERR_OK;
}

// ---- Passes along projected rungs ---------------------------------------------

ErrorKind TwoCurvesOrientPasses(TraceListNode_t* passes) {
  if (passes == nullptr) return ERR_OK;
  TraceListNode_t* n = passes;
  TwoCurvesPoints points;
  do {
    TwoCurvesReadPoints(n->trace, &points);
    int left = 0, right = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      const Vec3_t s = points[i];
      const Vec3_t seg = Sub(points[i + 1], s);
      const double segSq = Dot(seg, seg);
      const double sideSq = Dot(s, s);
      if (segSq < kTwoCurvesOrientMin || sideSq < kTwoCurvesOrientMin) continue;
      const double su = std::sqrt(sideSq), sv = std::sqrt(segSq);
      // The Z part of the cross product of the unit vectors towards the origin and along the
      // segment. At (1, 0) heading for +Y it is -1 * 1 - 0 = -1, a left vote, which is
      // counterclockwise. Steep segments have little XY length and so may fall under the
      // threshold.
      const double d = (-s.x / su) * (seg.y / sv) - (-s.y / su) * (seg.x / sv);
      if (std::fabs(d) <= kTwoCurvesOrientMin) continue;
      if (d < 0.0) {
        ++left;
      } else {
        ++right;
      }
    }
    if (left > right) RingReverse(n->trace);
    n = TraceListNext(n);
  } while (n != passes);
  return ERR_OK;
}

ErrorKind TwoCurvesBlendLines(int32_t linking, double stepover, const TraceListNode_t* rungs, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = TwoCurvesCheckStep(stepover);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (rungs == nullptr) return ERR_OK;
  double longest = 0.0;
  rc = TwoCurvesLongestRung(rungs, &longest);
  int32_t c = 0;
  // Adding 1 before truncating keeps the spacing within the stepover, unlike TwoCurvesBlend: 10 at
  // a stepover of 3 gives 4 intervals of 2.5 and 5 passes. It also makes the count at least 1.
  if (rc == ERR_OK) rc = TwoCurvesCount(longest / stepover + 1.0, &c);
  std::vector<TwoCurvesPoints> points;
  if (rc == ERR_OK) rc = TwoCurvesRungPoints(rungs, c, &points);
  std::vector<Trace_t*> passes;
  if (rc == ERR_OK) rc = TwoCurvesPassesOfPoints(points, c + 1, &passes);
  TraceListNode_t* made = nullptr;
  if (rc == ERR_OK) rc = TwoCurvesMovePasses(&passes, &made);
  if (rc == ERR_OK) rc = TwoCurvesOrientPasses(made);
  // Follows the orientation, which would otherwise vote the passes back again.
  if (rc == ERR_OK && linking == TWO_CURVES_LINK_REVERSED && made != nullptr) {
    TraceListNode_t* n = made;
    do {
      RingReverse(n->trace);
      n = TraceListNext(n);
    } while (n != made);
  }
  if (rc != ERR_OK) {
    TraceFreeList(&made);
    return ErrorFail(rc, kSrc);
  }
  if (made != nullptr) BsListAppendListTyped(made, out);
  return ERR_OK;
}

ErrorKind TwoCurvesZigzagGroups(TraceListListNode_t* groups) {
  if (groups == nullptr) return ERR_OK;
  TraceListListNode_t* g = groups;
  do {
    if (g->traces != nullptr) {
      TraceListNode_t* n = g->traces;
      // The count starts anew in each group, so the first pass of a group keeps its direction. A
      // node without a trace still counts.
      int i = 0;
      do {
        if (i % 2 == 1 && n->trace != nullptr) RingReverse(n->trace);
        ++i;
        n = TraceListNext(n);
      } while (n != g->traces);
    }
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != groups);
  return ERR_OK;
}

ErrorKind TwoCurvesPassesFromRungs(CProgressMonitor* progress, int32_t linking, double stepover, ProjSetup_t* setup,
                                   TraceListListNode_t** groups) {
  if (groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = TwoCurvesCheckStep(stepover);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListListNode_t* made = nullptr;
  while (*groups != nullptr) {
    if (TwoCurvesCancelled(progress) != 0) {
      TraceListListFree(&made);
      return ErrorFail(ERR_CANCELLED, kSrc);
    }
    TraceListNode_t* passes = nullptr;
    // Blended while the group is still in *groups, so after a failure the caller holds this group
    // and the ones not yet reached; those already converted are freed.
    rc = TwoCurvesBlendLines(linking, stepover, (*groups)->traces, &passes);
    if (rc != ERR_OK) {
      TraceListListFree(&made);
      return ErrorFail(rc, kSrc);
    }
    TraceListListNode_t* group = TwoCurvesPopGroup(groups);
    if (passes == nullptr) {
      TwoCurvesFreeGroup(&group);
      continue;
    }
    // The group node is used again: its rungs are freed and the passes made from them take their
    // place.
    TraceFreeList(&group->traces);
    group->traces = passes;
    BsListAppendTyped(group, &made);
  }
  *groups = made;
  // Has to come after the orientation inside TwoCurvesBlendLines, which would undo it, and before
  // the joining, which measures from the end of one pass to the start of the next.
  if (linking == TWO_CURVES_LINK_ZIGZAG) TwoCurvesZigzagGroups(*groups);
  // From here on the new passes belong to the caller through *groups, so a cancel or a failed join
  // frees nothing.
  if (TwoCurvesCancelled(progress) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  rc = TwoCurvesJoinPasses(progress, stepover, setup, *groups);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// ---- Joining ------------------------------------------------------------------------

namespace {

// Holds what is needed to project links and frees it on every return. The context goes first,
// because it was created with the positions array as its target.
struct TwoCurvesLinker {
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  ~TwoCurvesLinker() {
    ProjContextFree(&context);
    ArrayFree(positions);
  }
};

// The vertices of the link from the end of `kept` to `start` over the part
// (the first and last positions left out), appended to `kept`.
ErrorKind TwoCurvesAddLink(TwoCurvesLinker* linker, Trace_t* kept, const Vec3_t& start) {
  const Vec3_t from = TraceVertexPos(TraceLastVertex(kept));
  // Copies, because the segment call takes pointers it could write through, while from and start
  // are still needed for the heights below.
  Vec3_t s = from, e = start;
  ErrorKind rc = ProjContextSetSegment(&s, &e, linker->context);
  if (rc == ERR_OK) rc = ProjContextProject(linker->context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double span = std::hypot(start.x - from.x, start.y - from.y);
  const int count = ArrayCount(linker->positions);
  for (int i = 1; i + 1 < count; ++i) {
    const auto* p = static_cast<const TposResult_t*>(ArrayAt(linker->positions, i));
    if (TposIsValid(p) == 0) continue;
    const double along = std::hypot(p->toolPosition.x - from.x, p->toolPosition.y - from.y);
    // The share of the way covered in XY; with both ends above one another there is no way to
    // measure and 0 is taken.
    const double f = span > 0.0 ? std::clamp(along / span, 0.0, 1.0) : 0.0;
    // Keeps the link on or above the straight line between its ends. From Z 10 to Z 20 the line is
    // at 15 halfway: a projected 12 is raised to 15, while an 18 stays.
    const Vec3_t v{p->toolPosition.x, p->toolPosition.y,
                   std::max(p->toolPosition.z, from.z + (start.z - from.z) * f)};
    rc = TraceAddPoint(&v, &kept);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The pass's vertices after the kept pass's; the pass is emptied.
ErrorKind TwoCurvesAppendPass(Trace_t** pass, Trace_t* kept) {
  const ErrorKind rc = RingAppendRing(*pass, kept);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingDestroy(pass);
  return ERR_OK;
}

}  // namespace

ErrorKind TwoCurvesJoinPasses(CProgressMonitor* progress, double stepover, ProjSetup_t* setup,
                              TraceListListNode_t* groups) {
  if (groups == nullptr) return ERR_OK;
  // Without a set-up the tolerance is 0 and no context is made. Neither gap test below can then
  // succeed, and the passes stay as they are.
  const double m = setup != nullptr ? 0.5 * (setup->insideTol + setup->outsideTol) : 0.0;
  TwoCurvesLinker linker;
  ErrorKind rc = ERR_OK;
  if (setup != nullptr) {
    rc = ArrayCreate(static_cast<int>(sizeof(TposResult_t)), kProjPolylineBlock, kProjPolylineBlock,
                     &linker.positions);
    if (rc == ERR_OK) {
      rc = ProjContextCreate(setup, nullptr, nullptr, linker.positions, nullptr, nullptr, &linker.context);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceListListNode_t* g = groups;
  do {
    TraceListNode_t* list = g->traces;
    if (list != nullptr) {
      // Passes are added to this one for as long as the gaps allow. Its last vertex moves along
      // with each merge, so the next gap is measured from the pass merged last.
      TraceListNode_t* keptNode = list;
      TraceListNode_t* n = TraceListNext(list);
      while (n != list) {
        TraceListNode_t* next = TraceListNext(n);
        Trace_t* kept = keptNode->trace;
        // An empty pass cannot be joined on either side; making it the kept one starts the chain
        // afresh behind it.
        if (kept == nullptr || kept->nodes == nullptr || n->trace == nullptr || n->trace->nodes == nullptr) {
          keptNode = n;
          n = next;
          continue;
        }
        const Vec3_t end = TraceVertexPos(TraceLastVertex(kept));
        const Vec3_t start = TraceVertexPos(TraceFirstVertex(n->trace));
        // Measured in XY only, so a difference in height does not prevent a join.
        const double gap = std::hypot(start.x - end.x, start.y - end.y);
        bool merge = false;
        // Within a few tolerances the ends count as meeting, and the passes are put together
        // without projecting a link.
        if (gap < kTwoCurvesJoinMergeTols * m) {
          merge = true;
        } else if (linker.context != nullptr && gap < kTwoCurvesJoinLinkSteps * stepover) {
          rc = TwoCurvesAddLink(&linker, kept, start);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          if (TwoCurvesCancelled(progress) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
          merge = true;
        }
        if (merge) {
          rc = TwoCurvesAppendPass(&n->trace, kept);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          // The walk starts at the second node, so n is never the head. The head therefore stays
          // valid as the end mark of the loop, and the last pass is not joined to the first.
          BsListNode_t* head = g->traces;
          BsListRemove(n, &head);
          g->traces = static_cast<TraceListNode_t*>(head);
          free(n);
        } else {
          keptNode = n;
        }
        n = next;
      }
    }
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != groups);
  return ERR_OK;
}

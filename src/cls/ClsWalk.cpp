/*
 * Searches and measures the circular record list of a document, mostly through a cursor that holds
 * a first, last and current record. The static helpers step between GOTO moves inside that
 * stretch, treat coincident points as one, and measure segments along their arcs. Corner slow-down
 * builds on them: sharp corners are collected first, then the path is walked back and forward from
 * each one to find where moves are split and the feed factor changes, and a separate pass removes
 * those splits again. The remaining functions compute arc geometry, choose feeds and group equal
 * list entries.
 */
#include "cls/ClsWalk.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/UStr.h"
#include "base/cvArc.h"
#include "base/bslist.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsLinearize.h"
#include "cls/ClsMarker.h"
#include "cls/ClsOpType.h"
#include "cls/ClsQuery.h"

namespace {

const char kSrc[] = "src/CLS";

// A vertex is sharp at or below its angle limit plus this many degrees.
constexpr double kSharpSlackDeg = 0.1;
constexpr double kRadToDeg = 180.0 / kPi;

bool IsLinear(const CLSToolOp_t* r) { return ClsIsLinearType(r->type) && r->payload != nullptr; }
// The moves that walking and corner feeds step along.
bool IsStep(const CLSToolOp_t* r) {
  // Multi-axis GOTOs do not count, so step walks pass over them. The payload test lets callers
  // hand a step straight to ClsMovePoint.
  return (r->type == CLS_REC_GOTO || r->type == CLS_REC_GOTO_AXIS) && r->payload != nullptr;
}

int32_t TestLinear(const CLSToolOp_t* r, const void*) { return IsLinear(r) ? 1 : 0; }
// The context must point to an int32_t type code that lives as long as the search.
int32_t TestType(const CLSToolOp_t* r, const void* type) { return r->type == *static_cast<const int32_t*>(type); }

double Dist(const Vec3_t* a, const Vec3_t* b) {
  return std::sqrt((a->x - b->x) * (a->x - b->x) + (a->y - b->y) * (a->y - b->y) + (a->z - b->z) * (a->z - b->z));
}

// Without a document or a last record, searches treat the list as an endless ring and stop when
// they are back at the current record.
bool Bounded(const ClsCursor_t* c) { return c->document != nullptr && c->last != nullptr; }

// Path length from the step move a to the step move b after it (arcs between
// them by their sweep).
double SegmentLength(const CLSToolOp_t* a, const CLSToolOp_t* b) {
  const ClsCircle_t* arc = nullptr;
  // Stopping at a as well ends the loop when b is not in the ring. If several arcs lie between the
  // moves, the last one is measured.
  for (const CLSToolOp_t* r = ClsNext(a); r != b && r != a; r = ClsNext(r))
    if (r->type == CLS_REC_CIRCLE && r->payload != nullptr) arc = static_cast<const ClsCircle_t*>(r->payload);
  if (arc == nullptr) return Dist(ClsMovePoint(a), ClsMovePoint(b));
  return ClsArcLength(arc, ClsMovePoint(a), ClsMovePoint(b));
}

// The next (previous) step move inside the stretch, or null.
CLSToolOp_t* NextStep(const ClsCursor_t* c, const CLSToolOp_t* r) {
  // Nothing lies beyond the last record, but last itself can be returned, because the loop tests a
  // record before comparing it with the limit.
  if (r == c->last) return nullptr;
  for (CLSToolOp_t* q = ClsNext(r); q != r; q = ClsNext(q)) {
    if (IsStep(q)) return q;
    if (q == c->last) return nullptr;
  }
  return nullptr;
}

CLSToolOp_t* PrevStep(const ClsCursor_t* c, const CLSToolOp_t* r) {
  // Mirror of NextStep: the first record may be returned, and nothing before it is looked at.
  if (r == c->first) return nullptr;
  for (CLSToolOp_t* q = ClsPrev(r); q != r; q = ClsPrev(q)) {
    if (IsStep(q)) return q;
    if (q == c->first) return nullptr;
  }
  return nullptr;
}

bool Coincident(const CLSToolOp_t* a, const CLSToolOp_t* b) { return Dist(ClsMovePoint(a), ClsMovePoint(b)) <= kTolZero; }

// A run is a series of successive steps at the same point. Treating it as one vertex keeps
// zero-length segments out of the direction and corner calculations.
CLSToolOp_t* RunStart(const ClsCursor_t* c, CLSToolOp_t* r) {
  for (CLSToolOp_t* p = PrevStep(c, r); p != nullptr && Coincident(p, r); p = PrevStep(c, r)) r = p;
  return r;
}

CLSToolOp_t* RunEnd(const ClsCursor_t* c, CLSToolOp_t* r) {
  for (CLSToolOp_t* n = NextStep(c, r); n != nullptr && Coincident(n, r); n = NextStep(c, r)) r = n;
  return r;
}

// The document is not required here; functions that edit the path check for it themselves.
bool GoodCursor(const ClsCursor_t* c) {
  return c != nullptr && c->current != nullptr && c->first != nullptr && c->last != nullptr && IsStep(c->current);
}

// The CIRCLE between two step moves, or null.
const CLSToolOp_t* ArcBetween(const CLSToolOp_t* a, const CLSToolOp_t* b) {
  const CLSToolOp_t* arc = nullptr;
  for (const CLSToolOp_t* r = ClsNext(a); r != b && r != a; r = ClsNext(r))
    if (r->type == CLS_REC_CIRCLE && r->payload != nullptr) arc = r;
  return arc;
}

// Whatever code VecNormalize fails with, callers see ERR_DEGENERATE.
ErrorKind Unit(Vec3_t* v) { return VecNormalize(v) == ERR_OK ? ERR_OK : ERR_DEGENERATE; }

}  // namespace

CLSToolOp_t* ClsRangeFindFirst(CLSToolOp_t* first, const CLSToolOp_t* end, ClsRecordTest test, const void* context) {
  // The end is exclusive, so first equal to end is an empty range, not the whole ring.
  if (first == nullptr || end == nullptr || first == end || test == nullptr) return nullptr;
  for (CLSToolOp_t* r = first; r != end; r = ClsNext(r)) {
    if (test(r, context)) return r;
    // Stops after one full turn if end is not in this ring.
    if (ClsNext(r) == first) break;
  }
  return nullptr;
}

CLSToolOp_t* ClsCursorFindNext(const ClsCursor_t* cursor, ClsRecordTest test, const void* context) {
  if (cursor == nullptr || cursor->current == nullptr || test == nullptr) return nullptr;
  const CLSToolOp_t* cur = cursor->current;
  // The search starts after the current record and includes last. Unbounded, it runs past the tail
  // to the head and on to the record before current.
  if (Bounded(cursor)) {
    if (cur == cursor->last) return nullptr;
    for (CLSToolOp_t* r = ClsNext(cur); r != cur; r = ClsNext(r)) {
      if (test(r, context)) return r;
      if (r == cursor->last) break;
    }
    return nullptr;
  }
  for (CLSToolOp_t* r = ClsNext(cur); r != cur; r = ClsNext(r))
    if (test(r, context)) return r;
  return nullptr;
}

CLSToolOp_t* ClsCursorFindPrev(const ClsCursor_t* cursor, ClsRecordTest test, const void* context) {
  if (cursor == nullptr || cursor->current == nullptr || test == nullptr) return nullptr;
  const CLSToolOp_t* cur = cursor->current;
  // Bounded, the search includes first and stops there; unbounded, it passes from the head to the
  // tail.
  if (Bounded(cursor)) {
    if (cur == cursor->first) return nullptr;
    for (CLSToolOp_t* r = ClsPrev(cur); r != cur; r = ClsPrev(r)) {
      if (test(r, context)) return r;
      if (r == cursor->first) break;
    }
    return nullptr;
  }
  for (CLSToolOp_t* r = ClsPrev(cur); r != cur; r = ClsPrev(r))
    if (test(r, context)) return r;
  return nullptr;
}

CLSToolOp_t* ClsCursorNextMove(const ClsCursor_t* cursor) { return ClsCursorFindNext(cursor, TestLinear, nullptr); }
CLSToolOp_t* ClsCursorPrevMove(const ClsCursor_t* cursor) { return ClsCursorFindPrev(cursor, TestLinear, nullptr); }

CLSToolOp_t* ClsFindPrevOfType(const ClsDocument_t* doc, const CLSToolOp_t* record, int32_t type) {
  if (doc == nullptr || record == nullptr || doc->records == nullptr) return nullptr;
  // The cursor spans the whole document, so the search ends at the head and does not go round to
  // the tail. The casts only fit the cursor's field types; nothing is written through them.
  const ClsCursor_t c{const_cast<ClsDocument_t*>(doc), doc->records, ClsPrev(doc->records),
                      const_cast<CLSToolOp_t*>(record)};
  return ClsCursorFindPrev(&c, TestType, &type);
}

CLSToolOp_t* ClsFindCommand(const ClsDocument_t* doc, CLSToolOp_t* start, const char16_t* major) {
  if (doc == nullptr || doc->records == nullptr || major == nullptr) return nullptr;
  // The start record itself is tested. The search ends at the head, not back at start, so records
  // before start are not seen.
  CLSToolOp_t* r = start != nullptr ? start : doc->records;
  do {
    if (r->type == CLS_REC_COMMAND && r->payload != nullptr &&
        UStrCompare(static_cast<const ClsCommand_t*>(r->payload)->major, major) == 0)
      return r;
    r = ClsNext(r);
  } while (r != doc->records);
  return nullptr;
}

CLSToolOp_t* ClsCursorSkipAhead(const ClsCursor_t* cursor, double d) {
  if (cursor == nullptr || cursor->current == nullptr || cursor->current->type != CLS_REC_GOTO) return nullptr;
  // Keeps the furthest GOTO whose path distance is still within d. With GOTOs 3 apart and d = 7
  // the sums are 3, 6 and 9, so the second one ahead is returned; if even the first is too far,
  // the result is the current record. Other move types are passed over.
  CLSToolOp_t* best = cursor->current;
  double sum = 0.0;
  for (CLSToolOp_t* r = cursor->current; r != cursor->last;) {
    CLSToolOp_t* n = ClsNext(r);
    if (n == cursor->current) break;
    if (n->type == CLS_REC_GOTO && n->payload != nullptr) {
      sum += SegmentLength(best, n);
      if (sum > d) break;
      best = n;
    }
    r = n;
  }
  return best;
}

CLSToolOp_t* ClsCursorSkipBack(const ClsCursor_t* cursor, double d) {
  if (cursor == nullptr || cursor->current == nullptr || cursor->current->type != CLS_REC_GOTO) return nullptr;
  CLSToolOp_t* best = cursor->current;
  double sum = 0.0;
  for (CLSToolOp_t* r = cursor->current; r != cursor->first;) {
    CLSToolOp_t* p = ClsPrev(r);
    if (p == cursor->current) break;
    if (p->type == CLS_REC_GOTO && p->payload != nullptr) {
      // The arguments stay in travel order although the walk goes backward, because an arc's
      // length depends on which end is the start.
      sum += SegmentLength(p, best);
      if (sum > d) break;
      best = p;
    }
    r = p;
  }
  return best;
}

CLSToolOp_t* ClsCursorWalkDistance(const ClsCursor_t* cursor, double* d) {
  if (d == nullptr || !GoodCursor(cursor)) return nullptr;
  // The sign of *d chooses the direction, and zero walks forward.
  const bool forward = *d >= 0.0;
  const double target = std::fabs(*d);
  double sum = 0.0;
  CLSToolOp_t* at = cursor->current;
  for (;;) {
    CLSToolOp_t* n = forward ? NextStep(cursor, at) : PrevStep(cursor, at);
    // The stretch ended before the distance was passed; *d keeps the caller's value.
    if (n == nullptr) return nullptr;
    sum += forward ? SegmentLength(at, n) : SegmentLength(n, at);
    at = n;
    // The comparison is strict, so a step exactly at the distance is not enough. With steps of 4
    // and *d = -8 the walk goes on to 12 and returns *d = -12. Callers subtract their request from
    // this to find how far the walk overshot.
    if (sum > target) {
      *d = forward ? sum : -sum;
      return at;
    }
  }
}

ErrorKind ClsCursorWindow(const ClsCursor_t* cursor, double x, CLSToolOp_t** before, CLSToolOp_t** after,
                          double* length) {
  // The negated comparison also rejects a NaN window.
  if (!GoodCursor(cursor) || !(x >= kTolZero) || before == nullptr || after == nullptr || length == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  double total = 0.0;
  CLSToolOp_t* b = RunStart(cursor, cursor->current);
  for (CLSToolOp_t* p = PrevStep(cursor, b); p != nullptr; p = PrevStep(cursor, b)) {
    const double seg = SegmentLength(p, b);
    // Each segment is compared with x by itself, not the running total. With x = 0.5 and segments
    // of 0.3, 0.4 and 2, the window takes the first two and adds 0.7 to the length. The length
    // counts both sides of the corner.
    if (seg > x) break;
    total += seg;
    b = RunStart(cursor, p);
  }
  CLSToolOp_t* a = RunEnd(cursor, cursor->current);
  for (CLSToolOp_t* n = NextStep(cursor, a); n != nullptr; n = NextStep(cursor, a)) {
    const double seg = SegmentLength(a, n);
    if (seg > x) break;
    total += seg;
    // Moving to the end of the run makes the next segment start from the last of several
    // coincident steps.
    a = RunEnd(cursor, n);
  }
  *before = b;
  *after = a;
  *length = total;
  return ERR_OK;
}

ErrorKind ClsCircleTangents(const CLSToolOp_t* circle, Vec3_t* startTangent, Vec3_t* endTangent) {
  if (startTangent != nullptr) *startTangent = Vec3_t{0, 0, 0};
  if (endTangent != nullptr) *endTangent = Vec3_t{0, 0, 0};
  if (circle == nullptr || circle->payload == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (startTangent == nullptr && endTangent == nullptr) return ERR_OK;
  const CLSToolOp_t* s = ClsPrevMove(nullptr, circle);
  const CLSToolOp_t* e = ClsNextMove(nullptr, circle);
  if (s == nullptr || e == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  const ClsCircle_t* c = static_cast<const ClsCircle_t*>(circle->payload);
  const Vec3_t& a = c->axis;
  auto tangent = [&](const Vec3_t* p, Vec3_t* out) {
    if (out == nullptr) return;
    const Vec3_t r{p->x - c->centre.x, p->y - c->centre.y, p->z - c->centre.z};
    // The tangent is the axis crossed with the radius vector, so it follows right-handed travel:
    // axis (0, 0, 1) and radius (1, 0, 0) give (0, 1, 0).
    Vec3_t t{a.y * r.z - a.z * r.y, a.z * r.x - a.x * r.z, a.x * r.y - a.y * r.x};
    // If the point lies at the centre or on the axis there is no tangent; the output then keeps
    // its zero vector while the function still returns ERR_OK.
    if (VecNormalize(&t) == ERR_OK) *out = t;
  };
  tangent(ClsMovePoint(s), startTangent);
  tangent(ClsMovePoint(e), endTangent);
  return ERR_OK;
}

double ClsCircleLength(const CLSToolOp_t* circle) {
  if (circle == nullptr || circle->type != CLS_REC_CIRCLE || circle->payload == nullptr) return 0.0;
  const CLSToolOp_t* s = nullptr;
  const CLSToolOp_t* e = nullptr;
  // Both searches go round the ring and give up on returning to the circle, in which case the
  // length is 0.
  for (const CLSToolOp_t* q = ClsPrev(circle); q != circle; q = ClsPrev(q))
    if (IsStep(q)) {
      s = q;
      break;
    }
  for (const CLSToolOp_t* q = ClsNext(circle); q != circle; q = ClsNext(q))
    if (IsStep(q)) {
      e = q;
      break;
    }
  if (s == nullptr || e == nullptr) return 0.0;
  return ClsArcLength(static_cast<const ClsCircle_t*>(circle->payload), ClsMovePoint(s), ClsMovePoint(e));
}

ErrorKind ClsCursorCornerDirections(const ClsCursor_t* cursor, const ClsCornerFeedParams_t* window, Vec3_t* in,
                                    Vec3_t* out) {
  if (!GoodCursor(cursor) || window == nullptr || in == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *in = Vec3_t{0, 0, 0};
  *out = Vec3_t{0, 0, 0};
  CLSToolOp_t* runStart = RunStart(cursor, cursor->current);
  CLSToolOp_t* runEnd = RunEnd(cursor, cursor->current);
  // A side without a neighbouring step keeps its zero vector, and a point alone in the stretch
  // returns ERR_OK with both vectors zero.
  const bool noIn = PrevStep(cursor, runStart) == nullptr;
  const bool noOut = NextStep(cursor, runEnd) == nullptr;
  if (noIn && noOut) return ERR_OK;
  CLSToolOp_t* b = runStart;
  CLSToolOp_t* a = runEnd;
  double total = 0.0;
  // ClsCursorWindow refuses a smaller window, so in that case the directions come from the
  // segments next to the corner.
  if (window->window >= kTolZero) {
    const ErrorKind rc = ClsCursorWindow(cursor, window->window, &b, &a, &total);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (total > window->maxWindow) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The window may grow on one side of the corner only. Short segments on both sides leave no
  // clear vertex, and the call fails.
  if (b != runStart && a != runEnd) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!noIn) {
    // The window may have taken in every step on this side; then nothing is left to give a
    // direction, although noIn was false.
    CLSToolOp_t* p = PrevStep(cursor, b);
    if (p == nullptr) return ErrorFail(ERR_FAILED, kSrc);
    const CLSToolOp_t* arc = ArcBetween(p, b);
    if (arc != nullptr) {
      // The path reaches the corner along the arc's end tangent, and leaves it along the start
      // tangent of the arc that follows. The chord would give a wrong angle.
      ClsCircleTangents(arc, nullptr, in);
    } else {
      const Vec3_t* pb = ClsMovePoint(b);
      const Vec3_t* pp = ClsMovePoint(p);
      *in = Vec3_t{pb->x - pp->x, pb->y - pp->y, pb->z - pp->z};
    }
    if (Unit(in) != ERR_OK) return ErrorFail(ERR_FAILED, kSrc);
  }
  if (!noOut) {
    CLSToolOp_t* n = NextStep(cursor, a);
    if (n == nullptr) return ErrorFail(ERR_FAILED, kSrc);
    const CLSToolOp_t* arc = ArcBetween(a, n);
    if (arc != nullptr) {
      ClsCircleTangents(arc, out, nullptr);
    } else {
      const Vec3_t* pa = ClsMovePoint(a);
      const Vec3_t* pn = ClsMovePoint(n);
      *out = Vec3_t{pn->x - pa->x, pn->y - pa->y, pn->z - pa->z};
    }
    if (Unit(out) != ERR_OK) return ErrorFail(ERR_FAILED, kSrc);
  }
  return ERR_OK;
}

double ClsCursorCornerAngle(const ClsCursor_t* cursor, const ClsCornerFeedParams_t* window) {
  Vec3_t in{}, out{};
  // A failure reads as 0 degrees, so with an angle limit of 0 or more ClsFindSharpCorners counts
  // such a vertex as sharp.
  if (ClsCursorCornerDirections(cursor, window, &in, &out) != ERR_OK) return 0.0;
  // The negated dot product gives the angle between the two legs, not the change of direction:
  // straight travel gives 180, a square corner 90, and a full turn back 0. Smaller therefore means
  // sharper.
  double c = -(in.x * out.x + in.y * out.y + in.z * out.z);
  // Rounding can push the product of two unit vectors slightly past 1, where acos returns NaN.
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  return std::acos(c) * kRadToDeg;
}

ErrorKind ClsFindSharpCorners(const ClsCursor_t* cursor, const ClsCornerFeedParams_t* window, ArrayPtr_t* corners) {
  if (cursor == nullptr || window == nullptr || corners == nullptr || cursor->first == nullptr ||
      cursor->last == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Works on a copy, so the caller's current record does not move.
  ClsCursor_t c = *cursor;
  // The stretch may begin with a record that is no step, such as a marker or command.
  CLSToolOp_t* firstStep = IsStep(c.first) ? c.first : nullptr;
  if (firstStep == nullptr) {
    c.current = c.first;
    firstStep = ClsCursorFindNext(&c, [](const CLSToolOp_t* r, const void*) { return IsStep(r) ? 1 : 0; }, nullptr);
  }
  if (firstStep == nullptr) return ERR_OK;
  // The first and the last distinct points are never corners.
  for (CLSToolOp_t* v = NextStep(&c, RunEnd(&c, firstStep)); v != nullptr;) {
    CLSToolOp_t* end = RunEnd(&c, v);
    CLSToolOp_t* next = NextStep(&c, end);
    if (next == nullptr) break;
    c.current = end;
    if (ClsCursorCornerAngle(&c, window) <= window->angleLimit + kSharpSlackDeg) {
      // A corner is stored as the last record of its run, so a walk forward from it starts with a
      // real segment. The array holds pointers to records in the list, which must stay there while
      // it is in use.
      const ErrorKind rc = ArrayPtrAdd(end, corners);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    v = next;
  }
  return ERR_OK;
}

ErrorKind ClsCursorInsertCornerFeeds(const ClsCursor_t* cursor, const ClsCornerFeedParams_t* params) {
  if (params == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (params->enabled == 0) return ERR_OK;
  if (cursor == nullptr || cursor->document == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayPtr_t* corners = nullptr;
  ErrorKind rc = ArrayPtrCreate(16, 16, &corners);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // All corners are collected before the first split, so inserted points cannot affect the angles
  // or be taken for corners themselves.
  rc = ClsFindSharpCorners(cursor, params, corners);
  ClsCursor_t c = *cursor;
  // True while the reduced feed is in force. It carries over to the next corner, so that
  // overlapping zones open only once.
  bool zoneOpen = false;
  const int32_t n = ArrayPtrCount(corners);
  for (int32_t i = 0; rc == ERR_OK && i < n; ++i) {
    CLSToolOp_t* corner = static_cast<CLSToolOp_t*>(ArrayPtrAt(corners, i));
    c.current = corner;
    if (!zoneOpen) {
      // The walk ends on the first step beyond the distance, and the overshoot is measured forward
      // from that step. With before = 5 and steps of 4, the walk stops 8 back with d = -8, and the
      // split is asked for 3 after that step, which is 5 before the corner.
      double d = -params->before;
      CLSToolOp_t* from = ClsCursorWalkDistance(&c, &d);
      if (from != nullptr) {
        rc = ClsSplitMoveForFeedChange(from, std::fabs(std::fabs(d) - params->before), params->factor, c.document);
      } else {
        // The corner lies closer to the start than the distance: the zone
        // starts with the stretch.
        CLSToolOp_t* start = IsStep(c.first) ? c.first : NextStep(&c, c.first);
        if (start != nullptr) rc = ClsSplitMoveForFeedChange(start, 0.0, params->factor, c.document);
      }
      zoneOpen = true;
    }
    if (rc != ERR_OK) break;
    if (i + 1 < n) {
      CLSToolOp_t* nextCorner = static_cast<CLSToolOp_t*>(ArrayPtrAt(corners, i + 1));
      // The next corner is too near for the feed to recover in between, so the zone stays open and
      // that corner opens no second one.
      if (ClsPathLength(corner, nextCorner) <= params->minGap) continue;
    }
    double d = params->after;
    CLSToolOp_t* to = ClsCursorWalkDistance(&c, &d);
    if (to == nullptr) continue;  // the zone runs to the end of the stretch
    // The zone ends inside the segment that leads to this step, so the split needs the step before
    // it.
    CLSToolOp_t* p = PrevStep(&c, RunStart(&c, to));
    if (p == nullptr) continue;
    const double seg = SegmentLength(p, RunStart(&c, to));
    // The overshoot is taken off the segment to measure from its start. With after = 5 and steps
    // of 4, the walk stops at 8, overshooting by 3, and the split lands 1 into the second segment.
    // Factor 1.0 brings back the full feed.
    rc = ClsSplitMoveForFeedChange(p, seg - std::fabs(std::fabs(d) - params->after), 1.0, c.document);
    zoneOpen = false;
  }
  // The loop leaves by break or by its condition, never by return, so the array is freed on
  // failure too.
  ArrayPtrFree(corners);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsRemoveCornerFeeds(ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (doc->records == nullptr) return ERR_OK;
  CLSToolOp_t* r = doc->records;
  bool wrapped = false;
  while (!wrapped && doc->records != nullptr) {
    CLSToolOp_t* next = ClsNext(r);
    // Decided before anything is removed, because removing the head changes doc->records.
    wrapped = next == doc->records;
    if (r->type == CLS_REC_FEED_CHANGE) {
      CLSToolOp_t* split = nullptr;
      // The nearest GOTO before the feed change is taken as the point made by the split. The
      // search does not go back past the head.
      for (CLSToolOp_t* q = ClsPrev(r); q != r; q = ClsPrev(q)) {
        if (q->type == CLS_REC_GOTO) {
          split = q;
          break;
        }
        if (q == doc->records) break;
      }
      CLSToolOp_t* rest = nullptr;
      CLSToolOp_t* q = next;
      // A CIRCLE between the feed change and the next GOTO is the second part of a split arc. Once
      // it and the split point are gone, the CIRCLE before them reaches to that next GOTO again.
      for (; q != doc->records && q->type != CLS_REC_GOTO; q = ClsNext(q))
        if (q->type == CLS_REC_CIRCLE) rest = q;
      // Continues behind the records about to be freed; the old next could be one of them.
      next = q;
      wrapped = q == doc->records;
      for (CLSToolOp_t* gone : {split, r, rest}) {
        if (gone == nullptr) continue;
        BsListRemoveTyped(gone, &doc->records);
        ClsFreeRecord(doc, &gone);
      }
    }
    r = next;
  }
  return ERR_OK;
}

ErrorKind ClsCircleBox(const CvFrame_t* frame, const CLSToolOp_t* circle, double box[6]) {
  if (box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int i = 0; i < 3; ++i) {
    // The box is minimum x, y, z and then maximum x, y, z. It starts inverted, so a record that is
    // not a usable circle returns ERR_OK with an empty box, which changes nothing when merged by
    // minimum and maximum.
    box[i] = DBL_MAX;
    box[i + 3] = -DBL_MAX;
  }
  if (circle == nullptr || circle->type != CLS_REC_CIRCLE || circle->payload == nullptr) return ERR_OK;
  const CLSToolOp_t* s = ClsPrevMove(nullptr, circle);
  const CLSToolOp_t* e = ClsNextMove(nullptr, circle);
  if (s == nullptr || e == nullptr) return ERR_OK;
  Array_t* pts = nullptr;
  int32_t count = 0;
  // The box encloses the sampled points, so it fits the arc as closely as the sampling does.
  ErrorKind rc = ClsArcSamplePoints(static_cast<const ClsCircle_t*>(circle->payload), ClsMovePoint(s),
                                    ClsMovePoint(e), &count, &pts);
  if (rc != ERR_OK) {
    ArrayFree(pts);
    return ErrorFail(rc, kSrc);
  }
  for (int i = 0; i < ArrayCount(pts); ++i) {
    Vec3_t p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    // Points are mapped before they are compared, because turning a finished box would not give a
    // tight one in world axes.
    if (frame != nullptr) {
      Vec3_t w;
      FrameToWorld(&p, frame, &w);
      p = w;
    }
    const double v[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      box[k] = std::fmin(box[k], v[k]);
      box[k + 3] = std::fmax(box[k + 3], v[k]);
    }
  }
  ArrayFree(pts);
  return ERR_OK;
}

double ClsMarkerFeed(int32_t marker, const ToolFeedsSpeeds_t* feeds) {
  if (feeds == nullptr) return 0.0;
  switch (ClsMoveKindFromMarker(marker)) {
    case CLS_MOVE_ENGAGE: return feeds->engageFeed;
    case CLS_MOVE_TRANSFER: return feeds->transferFeed;
    case CLS_MOVE_RETRACT: return feeds->retractFeed;
    case CLS_MOVE_APPROACH: return feeds->approachFeed;
    case CLS_MOVE_PLUNGE: return feeds->plungeFeed;
    case CLS_MOVE_DEPART: return feeds->departFeed;
    // Markers of any other move kind run at the cutting feed.
    default: return feeds->cutFeed;
  }
}

// Each sorted element must begin with its double key. Comparing avoids returning a difference,
// which as an int would make 0.2 and 0.7 equal.
int ClsCompareSortKey(const void* a, const void* b) {
  const double ka = *static_cast<const double*>(a), kb = *static_cast<const double*>(b);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

ErrorKind ClsCircleFrom3Points(const Vec3_t* start, const Vec3_t* middle, const Vec3_t* end, Vec3_t* centre,
                               Vec3_t* normal, double* radius) {
  if (start == nullptr || middle == nullptr || end == nullptr || centre == nullptr || normal == nullptr ||
      radius == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Results are collected in locals, so the caller's outputs stay untouched on failure.
  Vec3_t c{}, n{};
  const ErrorKind rc = CvArcCentre3D(start, middle, end, &c, &n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t a{middle->x - start->x, middle->y - start->y, middle->z - start->z};
  const Vec3_t b{end->x - middle->x, end->y - middle->y, end->z - middle->z};
  // The normal comes from the two chords, not from n, so that start, middle and end run
  // right-handed about it. Points (1, 0, 0), (0, 1, 0) and (-1, 0, 0) give chords (-1, 1, 0) and
  // (-1, -1, 0), hence (0, 0, 1).
  Vec3_t axis{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  if (VecNormalize(&axis) != ERR_OK) return ErrorFail(ERR_NO_INTERSECTION, kSrc);
  *centre = c;
  *normal = axis;
  *radius = Dist(&c, start);
  return ERR_OK;
}

namespace {

// Below this a percentage factor counts as unset.
constexpr double kMinPercentFactor = 0.001;

double PercentFactor(int32_t mopType, const ToolFeedsSpeeds_t* feeds, double percent) {
  if (feeds == nullptr || MopTypeGetClass(mopType) != MOP_CLASS_MILLING) return 1.0;
  // The sign is ignored and the result never exceeds 1: 50 and -50 give 0.5, and 150 gives 1. A
  // percentage of 0.05 gives 0.0005, which counts as unset and returns 1.
  const double f = std::fabs(percent) / 100.0;
  if (!(f > kMinPercentFactor)) return 1.0;
  return f > 1.0 ? 1.0 : f;
}

}  // namespace

double ClsPercentFactorA(int32_t mopType, const ToolFeedsSpeeds_t* feeds) {
  // The null test is needed here too, as the field is read before PercentFactor can check the
  // pointer.
  return PercentFactor(mopType, feeds, feeds != nullptr ? feeds->firstCutPercent : 0.0);
}

double ClsPercentFactorB(int32_t mopType, const ToolFeedsSpeeds_t* feeds) {
  return PercentFactor(mopType, feeds, feeds != nullptr ? feeds->feedFactorPercent : 0.0);
}

ErrorKind ClsCircleMidPoint(const Vec3_t* start, const ClsCircle_t* circle, const Vec3_t* end, Vec3_t* mid) {
  if (start == nullptr || circle == nullptr || end == nullptr || mid == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t& c = circle->centre;
  Vec3_t axis = circle->axis;
  if (VecNormalize(&axis) != ERR_OK) return ErrorFail(ERR_DEGENERATE, kSrc);
  const Vec3_t u{start->x - c.x, start->y - c.y, start->z - c.z};
  // The radius is measured from the start point rather than read from the record, so the middle
  // lies as far from the centre as the start does.
  const double radius = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
  if (radius <= kTolPoint) return ErrorFail(ERR_FAILED, kSrc);
  // The arc is taken in the plane of the start; a helical end's height above
  // that plane is shared out evenly, so the half-way point gets half of it.
  const double rise = (end->x - start->x) * axis.x + (end->y - start->y) * axis.y + (end->z - start->z) * axis.z;
  // With axis (0, 0, 1), a start and centre at z 0 and an end at z 4, rise is 4, the flattened end
  // lies at z 0, and the returned middle at z 2.
  const Vec3_t flatEnd{end->x - rise * axis.x, end->y - rise * axis.y, end->z - rise * axis.z};
  const Vec3_t w{flatEnd.x - c.x, flatEnd.y - c.y, flatEnd.z - c.z};
  const Vec3_t turn{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
  // The frame's own normal is u x w; against the axis the travel runs the
  // long way round.
  const int32_t clockwise = turn.x * axis.x + turn.y * axis.y + turn.z * axis.z < 0.0 ? 1 : 0;
  CvArc_t arc{};
  CvFrame_t frame{};
  const ErrorKind rc = CvArcFrom3PointsFrame(clockwise, &c, start, &flatEnd, &arc, &frame);
  Vec3_t p{};
  if (rc == ERR_OK) {
    // Half the sweep, measured from refDir towards normal x refDir. For a quarter circle this is
    // 45 degrees, so the middle lies about 0.707 radius along each of the two directions.
    const double h = arc.endAngle / 2.0;
    const Vec3_t& x = arc.refDir;
    const Vec3_t& n = arc.normal;
    const Vec3_t y{n.y * x.z - n.z * x.y, n.z * x.x - n.x * x.z, n.x * x.y - n.y * x.x};
    const double a = radius * std::cos(h), b = radius * std::sin(h);
    p = Vec3_t{c.x + a * x.x + b * y.x, c.y + a * x.y + b * y.y, c.z + a * x.z + b * y.z};
  } else if (rc == ERR_NO_INTERSECTION) {
    // Start, centre and end in line. Ends on opposite sides make a half
    // circle, whose middle lies a quarter turn about the axis from the start;
    // ends on one side make a full turn, whose middle is opposite the start.
    const double along = u.x * w.x + u.y * w.y + u.z * w.z;
    if (along > 0.0) {
      p = Vec3_t{c.x - u.x, c.y - u.y, c.z - u.z};
    } else {
      // The axis crossed with the start radius: axis (0, 0, 1) and u = (1, 0, 0) give (0, 1, 0),
      // the side that right-handed travel passes first.
      Vec3_t q{axis.y * u.z - axis.z * u.y, axis.z * u.x - axis.x * u.z, axis.x * u.y - axis.y * u.x};
      if (VecNormalize(&q) != ERR_OK) return ErrorFail(ERR_DEGENERATE, kSrc);
      p = Vec3_t{c.x + radius * q.x, c.y + radius * q.y, c.z + radius * q.z};
    }
  } else {
    return ErrorFail(rc, kSrc);
  }
  *mid = Vec3_t{p.x + 0.5 * rise * axis.x, p.y + 0.5 * rise * axis.y, p.z + 0.5 * rise * axis.z};
  return ERR_OK;
}

namespace {

// Whether two payloads begin with the same key word (a whole word, or the
// whole payload when it is shorter).
bool SameKey(const RingNode_t* a, const RingNode_t* b, int32_t payloadSize) {
  // Raw bytes are compared, so a payload that begins with a pointer matches by address, not by
  // what it points to. Limiting n to the payload size keeps memcmp inside short payloads.
  const size_t n = payloadSize < static_cast<int32_t>(sizeof(void*)) ? static_cast<size_t>(payloadSize) : sizeof(void*);
  return std::memcmp(a->payload, b->payload, n) == 0;
}

}  // namespace

int32_t ClsListNextRun(const Ring_t* ring, RingNode_t** first, RingNode_t** last, int32_t* index) {
  if (first != nullptr) *first = nullptr;
  if (last != nullptr) *last = nullptr;
  if (ring == nullptr || ring->nodes == nullptr || first == nullptr || last == nullptr || index == nullptr ||
      *index < 0 || ring->payloadSize < 1)
    return 0;
  // The index is both input and output: start it at 0 and call again until the result is 0. For
  // keys A, A, B the first call returns the two A nodes and sets the index to 2, and the second
  // returns B and sets it to 3.
  RingNode_t* from = RingNodeAt(ring, *index);
  if (from == nullptr) return 0;
  RingNode_t* to = from;
  int32_t length = 1;
  // Stopping at the head keeps a run at the tail from joining an equal one at the front, which
  // would count nodes twice.
  for (RingNode_t* n = RingNodeNext(to); n != ring->nodes && SameKey(n, from, ring->payloadSize);
       n = RingNodeNext(n)) {
    to = n;
    ++length;
  }
  *first = from;
  *last = to;
  *index += length;
  return 1;
}

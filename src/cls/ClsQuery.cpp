/*
 * Searches and measures the motion held in a document's records, and makes a few small changes in
 * place, such as shifting points or setting status bits. The records form a ring entered at
 * doc->records, so a walk ends when it meets the head again, and an empty document has a null
 * head. ClsFirstMove, ClsLastMove, ClsNextMove and ClsPrevMove carry the point searches. The
 * stepping functions for levels and links keep their place in the caller's cursor, which starts as
 * null. What a move is for is not read from the move but from the markers before it.
 */
#include "cls/ClsQuery.h"

#include <cmath>

#include "base/UStr.h"
#include "base/bslist.h"
#include "base/cv.h"
#include "base/mopid.h"
#include "base/tol.h"
#include "cls/ClsLinearize.h"
#include "cls/ClsMarker.h"
#include "cls/ClsOpType.h"
#include "cls/ClsTransform.h"
#include "trace/trace.h"

namespace {

const char kSrc[] = "src/CLS";

// The payload is part of the test because callers go straight on to read the point through
// ClsMovePoint.
bool IsMove(const CLSToolOp_t* r) { return ClsIsLinearType(r->type) && r->payload != nullptr; }

// In the ring the record before the head is the last one. The document must have records.
CLSToolOp_t* Tail(const ClsDocument_t* doc) { return ClsPrev(doc->records); }

// Points no further apart than kTolZero count as one, so that a repeated point is not used to
// derive a direction.
bool Distinct(const Vec3_t* a, const Vec3_t* b) {
  const double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
  return std::sqrt(dx * dx + dy * dy + dz * dz) > kTolZero;
}

// Unit vector from a to b.
Vec3_t Direction(const Vec3_t* a, const Vec3_t* b) {
  Vec3_t d{b->x - a->x, b->y - a->y, b->z - a->z};
  const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // For points this close the raw difference is returned, not a unit vector. The callers test
  // Distinct first, which uses the same limit.
  if (l > kTolZero) d = Vec3_t{d.x / l, d.y / l, d.z / l};
  return d;
}

bool TextIs(const char16_t* text, const char16_t* word) { return text != nullptr && UStrCompare(text, word) == 0; }

bool IsCommand(const CLSToolOp_t* r, const char16_t* major) {
  // The type is tested before the cast, since the payload's layout depends on it.
  return r->type == CLS_REC_COMMAND && r->payload != nullptr &&
         TextIs(static_cast<const ClsCommand_t*>(r->payload)->major, major);
}

bool IsArcType(int32_t type) { return type == CLS_REC_CIRCLE || type == CLS_REC_HPARMS || type == CLS_REC_SPARMS; }

// Finds the address of the status inside the payload, so that reading and marking share one
// switch; null means the record has none. ROTAXIS takes part only on request: ClsRecordStatus asks
// for it, ClsMarkCollision does not.
int32_t* StatusSlot(CLSToolOp_t* r, bool withRotAxis) {
  if (r->payload == nullptr) return nullptr;
  switch (r->type) {
    case CLS_REC_GOTO: return &static_cast<ClsGoto_t*>(r->payload)->status;
    case CLS_REC_GOTO_AXIS: return &static_cast<ClsGotoAxis_t*>(r->payload)->status;
    case CLS_REC_GOTO_MULTIAXIS: return &static_cast<ClsGotoMultiAxis_t*>(r->payload)->status;
    case CLS_REC_CIRCLE:
    case CLS_REC_HPARMS:
    case CLS_REC_SPARMS: return &static_cast<ClsCircle_t*>(r->payload)->status;
    case CLS_REC_CYCLE: return &static_cast<ClsCycle_t*>(r->payload)->status;
    case CLS_REC_ROTAXIS: return withRotAxis ? &static_cast<ClsRotAxis_t*>(r->payload)->status : nullptr;
    default: return nullptr;
  }
}

}  // namespace

CLSToolOp_t* ClsFirstMove(const ClsDocument_t* doc) {
  if (doc == nullptr || doc->records == nullptr) return nullptr;
  CLSToolOp_t* r = doc->records;
  // The head is both start and end of the walk, so the test has to come after the first step; a
  // plain while loop would stop at once.
  do {
    if (IsMove(r)) return r;
    r = ClsNext(r);
  } while (r != doc->records);
  return nullptr;
}

CLSToolOp_t* ClsLastMove(const ClsDocument_t* doc) {
  if (doc == nullptr || doc->records == nullptr) return nullptr;
  // Walks back from the tail, so the first hit is the last move in document order.
  CLSToolOp_t* r = Tail(doc);
  do {
    if (IsMove(r)) return r;
    r = ClsPrev(r);
  } while (r != Tail(doc));
  return nullptr;
}

CLSToolOp_t* ClsNextMove(const ClsDocument_t* doc, const CLSToolOp_t* record) {
  if (record == nullptr) return nullptr;
  // With a document the walk ends at the head, so it does not wrap round to the beginning. Without
  // one it may go once round the ring until it meets record again.
  const CLSToolOp_t* stop = doc != nullptr && doc->records != nullptr ? doc->records : record;
  for (CLSToolOp_t* q = ClsNext(record); q != stop && q != record; q = ClsNext(q))
    if (IsMove(q)) return q;
  return nullptr;
}

CLSToolOp_t* ClsPrevMove(const ClsDocument_t* doc, const CLSToolOp_t* record) {
  if (record == nullptr) return nullptr;
  const CLSToolOp_t* head = doc != nullptr ? doc->records : nullptr;
  // Nothing lies before the head; stepping back from it would land on the tail and report a move
  // from the end.
  if (record == head) return nullptr;
  for (CLSToolOp_t* q = ClsPrev(record); q != record; q = ClsPrev(q)) {
    // The head is examined before the break below, since it can be the move looked for. Without a
    // document head is null, and the walk goes round to record.
    if (IsMove(q)) return q;
    if (q == head) break;
  }
  return nullptr;
}

CLSToolOp_t* ClsLastRecordOfType(int32_t type, const ClsDocument_t* doc) {
  if (doc == nullptr || doc->records == nullptr) return nullptr;
  CLSToolOp_t* r = Tail(doc);
  do {
    // Only the type is compared, so the record returned may have a null payload.
    if (r->type == type) return r;
    r = ClsPrev(r);
  } while (r != Tail(doc));
  return nullptr;
}

CLSToolOp_t* ClsLastFeedRecord(const ClsDocument_t* doc) {
  if (doc == nullptr || doc->records == nullptr) return nullptr;
  CLSToolOp_t* r = Tail(doc);
  do {
    // RAPID and FEDRAT replace each other as the current feed, so the later of the two is
    // returned. FEDSET records are passed over.
    if (r->type == CLS_REC_RAPID || r->type == CLS_REC_FEDRAT) return r;
    r = ClsPrev(r);
  } while (r != Tail(doc));
  return nullptr;
}

int32_t ClsLastMarkerCode(const ClsDocument_t* doc) {
  const CLSToolOp_t* r = ClsLastRecordOfType(CLS_REC_MARKER, doc);
  // -1 stands for a document without markers.
  return r != nullptr ? r->marker : -1;
}

int32_t ClsLastMoveKind(const ClsDocument_t* doc) {
  if (doc == nullptr || doc->records == nullptr) return -1;
  CLSToolOp_t* r = Tail(doc);
  do {
    if (r->type == CLS_REC_MARKER) {
      const int32_t kind = ClsMoveKindFromMarker(r->marker);
      // Markers that name no move kind are passed over, and the search goes on to earlier ones.
      if (kind != -1) return kind;
    }
    r = ClsPrev(r);
  } while (r != Tail(doc));
  return -1;
}

CLSToolOp_t* ClsFindMotionStart(const ClsDocument_t* doc) {
  if (doc == nullptr || doc->records == nullptr) return nullptr;
  CLSToolOp_t* r = doc->records;
  do {
    if (IsCommand(r, u"MOTION") && TextIs(static_cast<const ClsCommand_t*>(r->payload)->minor, u"START")) return r;
    r = ClsNext(r);
  } while (r != doc->records);
  return nullptr;
}

CLSToolOp_t* ClsFindBeforeMotionStart(const ClsDocument_t* doc) {
  CLSToolOp_t* r = ClsFindMotionStart(doc);
  // Null covers two cases: no MOTION/START at all, and one at the head, where stepping back would
  // wrap to the tail.
  if (r == nullptr || r == doc->records) return nullptr;
  return ClsPrev(r);
}

int32_t ClsContainsRecord(const ClsDocument_t* doc, const CLSToolOp_t* record) {
  if (doc == nullptr || record == nullptr || doc->records == nullptr) return 0;
  const CLSToolOp_t* r = doc->records;
  do {
    // Compares addresses, not contents: an equal copy of a record is not found.
    if (r == record) return 1;
    r = ClsNext(r);
  } while (r != doc->records);
  return 0;
}

int32_t ClsCoolantMode(const ClsDocument_t* doc, const CLSToolOp_t* record) {
  if (doc == nullptr) return 0;
  if (doc->records == nullptr || record == doc->records) return -1;
  static const char16_t* const kModes[] = {u"NONE", u"FLOOD", u"MIST", u"THROUGH"};
  // The search starts before the record, so a COOLANT command at the record itself does not count.
  // A null record asks for the mode at the end of the document.
  CLSToolOp_t* r = record != nullptr ? ClsPrev(record) : Tail(doc);
  for (;;) {
    if (IsCommand(r, u"COOLANT")) {
      const char16_t* minor = static_cast<const ClsCommand_t*>(r->payload)->minor;
      // The position in kModes is the result, so MIST gives 2. An unlisted word does not end the
      // search; an earlier COOLANT command may still decide.
      for (int32_t m = 0; m < 4; ++m)
        if (TextIs(minor, kModes[m])) return m;
    }
    if (r == doc->records) break;
    r = ClsPrev(r);
  }
  return -1;
}

int32_t ClsCountMoves(const ClsDocument_t* doc) {
  if (doc == nullptr || doc->records == nullptr) return 0;
  int32_t n = 0;
  const CLSToolOp_t* r = doc->records;
  do {
    // Counts by ClsIsMotionType and does not look at the payload, unlike IsMove, so the number
    // need not equal the moves that ClsNextMove visits.
    if (ClsIsMotionType(r->type)) ++n;
    r = ClsNext(r);
  } while (r != doc->records);
  return n;
}

int32_t ClsRecordStatus(const CLSToolOp_t* record) {
  // The flag overrides whatever the payload holds: such a record reports 0 without its status
  // being read.
  if (record == nullptr || (record->flags & CLS_FLAG_NO_STATUS) != 0) return 0;
  // The const is cast away only to share StatusSlot; the value is read and not written.
  const int32_t* slot = StatusSlot(const_cast<CLSToolOp_t*>(record), true);
  return slot != nullptr ? *slot : 0;
}

void ClsMarkCollision(int32_t* stamp, CLSToolOp_t* record) {
  if (stamp == nullptr || record == nullptr) return;
  int32_t* slot = StatusSlot(record, false);
  // Or-ed in, so that status bits set earlier survive. The caller's stamp is renewed below even
  // when the record has no status.
  if (slot != nullptr) *slot |= CLS_STATUS_COLLISION;
  *stamp = MopNextId();
}

void ClsSetRotaryDirection(int32_t direction, ClsDocument_t* doc) {
  // Directions other than 0 and 1 are ignored without an error.
  if (doc == nullptr || doc->records == nullptr || (direction != 0 && direction != 1)) return;
  CLSToolOp_t* r = doc->records;
  do {
    // Only the first ROTABL record with a payload is changed; later ones keep their direction.
    if (r->type == CLS_REC_ROTABL && r->payload != nullptr) {
      static_cast<ClsRotabl_t*>(r->payload)->clockwise = direction;
      return;
    }
    r = ClsNext(r);
  } while (r != doc->records);
}

ErrorKind ClsRotAxisDirection(const ClsDocument_t* doc, const CLSToolOp_t* record, Vec3_t* out) {
  if (doc == nullptr || record == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *out = Vec3_t{1.0, 0.0, 0.0};
  // The head has no earlier record, so the X axis set above stands.
  if (record == doc->records) return ERR_OK;
  for (const CLSToolOp_t* r = ClsPrev(record); r != record; r = ClsPrev(r)) {
    if (r->type == CLS_REC_ROTAXIS && r->payload != nullptr) {
      // The nearest earlier ROTAXIS decides. Its angle is in degrees and turns the X axis in the
      // XY plane: 90 gives (0, 1, 0) up to rounding.
      const double a = AngleDegToRad(static_cast<const ClsRotAxis_t*>(r->payload)->primaryAngle);
      *out = Vec3_t{std::cos(a), std::sin(a), 0.0};
      break;
    }
    if (r == doc->records) break;
  }
  return ERR_OK;
}

// Gives the document a new stamp and returns 1, or returns 0 and changes nothing when check is set
// and the document is newer than both its id and the caller. With id 5 and stamp 9, a caller stamp
// of 7 gives 0, while 9 gives a new stamp. The caller's count is cleared only along with a new
// stamp.
int32_t ClsTouch(ClsDocument_t* doc, const int32_t* callerStamp, int32_t check, int32_t* count) {
  if (doc == nullptr || callerStamp == nullptr) return 0;
  if (check != 0 && doc->stamp > doc->id && doc->stamp > *callerStamp) return 0;
  if (count != nullptr) *count = 0;
  doc->stamp = MopNextId();
  return 1;
}

int32_t ClsGetVersion() { return kClsVersion; }

ErrorKind ClsStartPointAndDirection(const ClsDocument_t* doc, const Vec3_t** pointRef, Vec3_t* point,
                                    Vec3_t* direction) {
  if (doc == nullptr || doc->records == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const CLSToolOp_t* first = ClsFirstMove(doc);
  if (first == nullptr) return ErrorFail(kClsErrNoMove, kSrc);
  const Vec3_t* p = ClsMovePoint(first);
  // Stays zero when no later move lies at a different point, which still returns ERR_OK; callers
  // have to expect a zero direction.
  Vec3_t d{0.0, 0.0, 0.0};
  for (const CLSToolOp_t* q = ClsNextMove(doc, first); q != nullptr; q = ClsNextMove(doc, q)) {
    // Moves that repeat the start point are skipped, since they give no direction.
    if (Distinct(p, ClsMovePoint(q))) {
      d = Direction(p, ClsMovePoint(q));
      break;
    }
  }
  // pointRef receives the pointer that ClsMovePoint gave, while point receives a copy. Each output
  // may be null.
  if (pointRef != nullptr) *pointRef = p;
  if (point != nullptr) *point = *p;
  if (direction != nullptr) *direction = d;
  return ERR_OK;
}

ErrorKind ClsEndPointAndDirection(const ClsDocument_t* doc, const Vec3_t** pointRef, Vec3_t* point,
                                  Vec3_t* direction) {
  if (doc == nullptr || doc->records == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const CLSToolOp_t* last = ClsLastMove(doc);
  if (last == nullptr) return ErrorFail(kClsErrNoMove, kSrc);
  const Vec3_t* p = ClsMovePoint(last);
  Vec3_t d{0.0, 0.0, 0.0};
  for (const CLSToolOp_t* q = ClsPrevMove(doc, last); q != nullptr; q = ClsPrevMove(doc, q)) {
    // Steps back over repeated end points and moves p along with them. For X positions 0, 10, 10
    // the result refers to the first 10, and the direction is +X.
    if (!Distinct(p, ClsMovePoint(q))) {
      p = ClsMovePoint(q);  // the earliest of equal end points
      continue;
    }
    // q lies before p here, so the arguments stand in travel order and the direction is that of
    // arrival.
    d = Direction(ClsMovePoint(q), p);
    break;
  }
  if (pointRef != nullptr) *pointRef = p;
  if (point != nullptr) *point = *p;
  if (direction != nullptr) *direction = d;
  return ERR_OK;
}

ErrorKind ClsArcAngle(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end, double* angle) {
  if (circle == nullptr || angle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *angle = 0.0;
  // A circle without a radius has no sweep; it succeeds with the angle 0 set above, and
  // ClsArcSweep is not called.
  if (circle->radius <= kTolZero) return ERR_OK;
  const ErrorKind rc = ClsArcSweep(circle, start, end, angle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

double ClsArcLength(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end) {
  double angle = 0.0;
  // A failure also gives 0.0, so the length alone does not tell it from an arc of no length.
  if (ClsArcAngle(circle, start, end, &angle) != ERR_OK) return 0.0;
  // The sweep is in radians, so radius 10 and a quarter turn give about 15.708.
  return circle->radius * angle;
}

int32_t ClsArcStepCount(double chordTol, const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end) {
  double sweep = 0.0;
  if (ClsArcAngle(circle, start, end, &sweep) != ERR_OK) return 0;
  // A zero sweep is taken as a full circle, for example when start and end fall together.
  if (sweep == 0.0) sweep = kTwoPi;
  const double r = circle->radius;
  // The largest step whose chord stays within chordTol of the arc, but not more than the sweep.
  // Radius 10 and tolerance 0.1 give 2 acos(0.99), about 0.2831, so a full circle yields 22.196,
  // cut to 22 below. A tolerance above twice the radius makes acos return NaN, which fmin passes
  // over, leaving a single step.
  const double m = std::fmin(sweep, 2.0 * std::acos((r - chordTol) / r));
  // Written with a negation so that NaN is caught as well as zero. A tolerance of 0 gives a step
  // of 0 and would otherwise divide by it.
  if (!(m > 0.0)) return kClsMaxArcSegments;
  const double q = sweep / m;
  // Compared as doubles before the cast, so a huge quotient cannot overflow int32_t.
  return q < static_cast<double>(kClsMaxArcSegments) ? static_cast<int32_t>(q) : kClsMaxArcSegments;
}

ErrorKind ClsArcMidPoint(const CLSToolOp_t* circleRecord, Vec3_t* out) {
  if (circleRecord == nullptr || out == nullptr || circleRecord->payload == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const CLSToolOp_t* before = nullptr;
  const CLSToolOp_t* after = nullptr;
  // There is no document to mark the head, so both searches may run round the whole ring. Only
  // GOTO records count as arc ends here.
  for (const CLSToolOp_t* q = ClsPrev(circleRecord); q != circleRecord; q = ClsPrev(q)) {
    if (q->type == CLS_REC_GOTO && q->payload != nullptr) {
      before = q;
      break;
    }
  }
  for (const CLSToolOp_t* q = ClsNext(circleRecord); q != circleRecord; q = ClsNext(q)) {
    if (q->type == CLS_REC_GOTO && q->payload != nullptr) {
      after = q;
      break;
    }
  }
  if (before == nullptr || after == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  const ClsCircle_t* c = static_cast<const ClsCircle_t*>(circleRecord->payload);
  double sweep = 0.0;
  ErrorKind rc = ClsArcAngle(c, ClsMovePoint(before), ClsMovePoint(after), &sweep);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Mat3_t m;
  // Supplies a frame for the circle's axis. The first two rows of m are used as the axes of the
  // arc's plane, and the third is not needed.
  if (Mat3FromZAxis(&c->axis, &m) != ERR_OK) return ErrorFail(ERR_DEGENERATE, kSrc);
  const Vec3_t* s = ClsMovePoint(before);
  const Vec3_t d{s->x - c->centre.x, s->y - c->centre.y, s->z - c->centre.z};
  // x and y are the start point seen from the centre in the arc's plane. Any offset along the
  // circle's axis is dropped, so the result lies in the plane through the centre.
  const double x = m.m[0] * d.x + m.m[1] * d.y + m.m[2] * d.z;
  const double y = m.m[3] * d.x + m.m[4] * d.y + m.m[5] * d.z;
  const double h = sweep / 2.0;
  // Turns the start by half the sweep: from (r, 0) with a quarter turn it arrives at about (0.707
  // r, 0.707 r).
  const double xr = x * std::cos(h) - y * std::sin(h), yr = x * std::sin(h) + y * std::cos(h);
  *out = Vec3_t{c->centre.x + m.m[0] * xr + m.m[3] * yr, c->centre.y + m.m[1] * xr + m.m[4] * yr,
                c->centre.z + m.m[2] * xr + m.m[5] * yr};
  return ERR_OK;
}

// Sums the path from first to last, both included. A circle adds nothing when it is met; it is
// held in arc until the next GOTO or GOTO_AXIS supplies its end point.
double ClsPathLength(const CLSToolOp_t* first, const CLSToolOp_t* last) {
  if (first == nullptr || last == nullptr) return 0.0;
  double length = 0.0;
  const Vec3_t* ref = nullptr;
  const ClsCircle_t* arc = nullptr;
  const CLSToolOp_t* r = first;
  for (;;) {
    if ((r->type == CLS_REC_GOTO || r->type == CLS_REC_GOTO_AXIS) && r->payload != nullptr) {
      const Vec3_t* p = ClsMovePoint(r);
      // The arc replaces the straight distance between its two ends and has to be cleared, or the
      // next straight move would be measured as an arc too.
      if (arc != nullptr) {
        length += ClsArcLength(arc, ref, p);
        arc = nullptr;
      } else if (ref != nullptr) {
        length += std::sqrt((p->x - ref->x) * (p->x - ref->x) + (p->y - ref->y) * (p->y - ref->y) +
                            (p->z - ref->z) * (p->z - ref->z));
      }
      ref = p;
    } else if (r->type == CLS_REC_CIRCLE && r->payload != nullptr) {
      // The range may begin with a circle, whose start point then lies before the range.
      if (ref == nullptr) {
        const CLSToolOp_t* before = ClsPrevMove(nullptr, r);
        if (before != nullptr) ref = ClsMovePoint(before);
      }
      // Without any start point the circle cannot be measured and is left out.
      if (ref != nullptr) arc = static_cast<const ClsCircle_t*>(r->payload);
    }
    if (r == last) break;
    r = ClsNext(r);
    // Ends after one round if last is not in the ring.
    if (r == first) break;
  }
  return length;
}

ErrorKind ClsFindLevelRange(const ClsDocument_t* doc, int32_t index, CLSToolOp_t** first, CLSToolOp_t** last) {
  if (doc == nullptr || first == nullptr || last == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (doc->records == nullptr || index < 0) return ErrorFail(kClsErrNoMove, kSrc);
  CLSToolOp_t* marker = nullptr;
  int32_t seen = 0;
  CLSToolOp_t* r = doc->records;
  do {
    // seen is raised only at ZLEVEL markers, because the && tests stand before it. Index 0 is the
    // first level, and index 2 stops at the third.
    if (r->type == CLS_REC_MARKER && r->marker == CLS_MK_ZLEVEL && seen++ == index) {
      marker = r;
      break;
    }
    r = ClsNext(r);
  } while (r != doc->records);
  if (marker == nullptr) return ErrorFail(kClsErrNoMove, kSrc);

  // The last record accepted so far. If the level has no CUT marker it stays null, and the range
  // runs to the end of the document.
  CLSToolOp_t* candidate = nullptr;
  int32_t latest = -1;
  bool haveZ = false;
  double cutZ = 0.0;
  for (r = ClsNext(marker); r != doc->records; r = ClsNext(r)) {
    if (r->type == CLS_REC_MARKER) {
      if (r->marker == CLS_MK_ZLEVEL) break;
      latest = r->marker;
    }
    // Only stretches under a CUT marker extend the range. The marker itself counts, as latest is
    // already set when it gets here.
    if (latest != CLS_MK_CUT) continue;
    if (r->type == CLS_REC_GOTO && r->payload != nullptr) {
      const double z = ClsMovePoint(r)->z;
      // The first cutting GOTO fixes the level's height; a later one at another height ends the
      // range before it. A further CUT stretch at the same height extends the range.
      if (!haveZ) {
        haveZ = true;
        cutZ = z;
      } else if (std::fabs(z - cutZ) > kTolZero) {
        break;
      }
    }
    candidate = r;
  }
  *first = marker;
  *last = candidate != nullptr ? candidate : Tail(doc);
  return ERR_OK;
}

int32_t ClsNextLevel(int32_t mopType, const ClsLine_t* line, const ClsDocument_t* doc, CLSToolOp_t** levelMarker,
                     int32_t* flag, CLSToolOp_t** cursor, double* z) {
  double lowest = kClsNoLevelZ;
  bool haveZ = false;
  // Set before any check, so a call that returns 0 leaves kClsNoLevelZ and a null marker behind.
  if (z != nullptr) *z = lowest;
  if (levelMarker != nullptr) *levelMarker = nullptr;
  if (doc == nullptr || doc->records == nullptr || cursor == nullptr) return 0;
  if (flag != nullptr) *flag = 1;

  // Search from the record after the cursor (from the head without one).
  CLSToolOp_t* r = *cursor != nullptr ? ClsNext(*cursor) : doc->records;
  // The cursor stood on the last record; going on from the head would report the first level
  // again.
  if (*cursor != nullptr && r == doc->records) return 0;
  CLSToolOp_t* marker = nullptr;
  for (;;) {
    if (r->type == CLS_REC_MARKER && r->marker == CLS_MK_ZLEVEL) {
      marker = r;
      break;
    }
    r = ClsNext(r);
    if (r == doc->records) return 0;
  }
  if (levelMarker != nullptr) *levelMarker = marker;

  // In this case heights are measured from the line. A negative mopType is not looked up.
  const bool axial = mopType >= 0 && MopTypeGroupOfType(mopType) == 1 && line != nullptr;
  // CvProjectOnLine3D is given two points, so the direction is added to the line's point to make
  // the second.
  Vec3_t lineEnd{};
  if (axial)
    lineEnd = Vec3_t{line->point.x + line->direction.x, line->point.y + line->direction.y,
                     line->point.z + line->direction.z};
  // Moves ahead of the level's first kind marker count as cutting.
  int32_t kind = CLS_MOVE_CUT;
  *cursor = marker;
  for (r = ClsNext(marker); r != doc->records; r = ClsNext(r)) {
    if (r->type == CLS_REC_MARKER && r->marker == CLS_MK_ZLEVEL) break;
    *cursor = r;
    if (r->type == CLS_REC_MARKER) {
      const int32_t k = ClsMoveKindFromMarker(r->marker);
      // Markers without a move kind leave the current kind in force.
      if (k != -1) kind = k;
    } else if (r->type == CLS_REC_PAINT && r->payload != nullptr) {
      const ClsPaint_t* p = static_cast<const ClsPaint_t*>(r->payload);
      // A COLOR paint record sets the kind as well, so colours and markers both steer which moves
      // count.
      if (TextIs(p->word, u"COLOR")) kind = ClsMoveKindFromColor(p->value);
    } else if (r->type == CLS_REC_GOTO && r->payload != nullptr) {
      if (kind == CLS_MOVE_CUT || kind == CLS_MOVE_CUT_13 || kind == CLS_MOVE_CUT_14) {
        const double v = ClsMovePoint(r)->z;
        lowest = haveZ ? std::fmin(lowest, v) : v;
        haveZ = true;
      }
    } else if ((r->type == CLS_REC_GOTO_AXIS || r->type == CLS_REC_GOTO_MULTIAXIS) && r->payload != nullptr &&
               kind == CLS_MOVE_CUT && axial) {
      const int32_t moveFlags = r->type == CLS_REC_GOTO_AXIS
                                    ? static_cast<const ClsGotoAxis_t*>(r->payload)->moveFlags
                                    : static_cast<const ClsGotoMultiAxis_t*>(r->payload)->moveFlags;
      // A multi-axis move counts only with clear moveFlags; a GOTO_AXIS move counts whatever its
      // flags are.
      if (r->type == CLS_REC_GOTO_AXIS || moveFlags == 0) {
        Vec3_t foot{};
        double t = -1.0, dist = 0.0;
        if (CvProjectOnLine3D(ClsMovePoint(r), &line->point, &lineEnd, &foot, &t, &dist) == ERR_OK) {
          // The distance from the line takes the place of Z: a point 3 away from it counts as
          // height 3. A projection that fails leaves the lowest value as it was.
          lowest = haveZ ? std::fmin(lowest, dist) : dist;
          haveZ = true;
        }
      }
    }
  }
  if (z != nullptr) *z = lowest;
  return 1;
}

ErrorKind ClsLevelZs(int32_t mopType, const ClsLine_t* line, const ClsDocument_t* doc, Array_t* zs) {
  CLSToolOp_t* cursor = nullptr;
  CLSToolOp_t* marker = nullptr;
  int32_t flag = 0;
  double z = 0.0;
  while (ClsNextLevel(mopType, line, doc, &marker, &flag, &cursor, &z) == 1) {
    // A level without a cutting move keeps kClsNoLevelZ and adds no entry, so the entries need not
    // match the level numbers of ClsFindLevelRange.
    if (z != kClsNoLevelZ) {
      const ErrorKind rc = ArrayAdd(&z, zs);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    cursor = marker;  // each level once, also an empty one
  }
  return ERR_OK;
}

// Null arguments and an empty document count as nothing to do and return ERR_OK. The cycle step
// below relies on this for cycles without nested records.
ErrorKind ClsTranslate(ClsDocument_t* doc, const Vec3_t* v) {
  if (doc == nullptr || v == nullptr || doc->records == nullptr) return ERR_OK;
  CLSToolOp_t* r = doc->records;
  do {
    if (r->payload != nullptr) {
      Vec3_t* p = nullptr;
      // The payload is read as its point, so each linear move struct has to begin with that point.
      if (ClsIsLinearType(r->type)) p = static_cast<Vec3_t*>(r->payload);
      // Moving the centre is enough, since a shift changes neither the axis nor the radius.
      if (IsArcType(r->type)) p = &static_cast<ClsCircle_t*>(r->payload)->centre;
      if (p != nullptr) {
        p->x += v->x;
        p->y += v->y;
        p->z += v->z;
      }
      if (r->type == CLS_REC_CYCLE) {
        // A cycle holds a document of its own, which has to move along with it.
        const ErrorKind rc = ClsTranslate(static_cast<ClsCycle_t*>(r->payload)->nested, v);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return ERR_OK;
}


namespace {

// The linear move nearest before r (walking back, not past the head) and
// the direction of arrival at it from the previous distinct point.
void StartOfLink(const ClsDocument_t* doc, const CLSToolOp_t* r, ClsLinkEnds_t* ends) {
  ends->startRef = nullptr;
  ends->start = Vec3_t{0, 0, 0};
  ends->startDirection = Vec3_t{0, 0, 0};
  const CLSToolOp_t* s = ClsPrevMove(doc, r);
  if (s == nullptr) return;
  ends->startRef = ClsMovePoint(s);
  ends->start = *ends->startRef;
  // If all earlier points equal the start, the direction stays zero.
  for (const CLSToolOp_t* q = ClsPrevMove(doc, s); q != nullptr; q = ClsPrevMove(doc, q)) {
    if (Distinct(ClsMovePoint(q), ends->startRef)) {
      ends->startDirection = Direction(ClsMovePoint(q), ends->startRef);
      return;
    }
  }
}

// The counterpart of StartOfLink, but e is the end move itself, not a record to search from. A
// null e leaves the end cleared, and the direction is that of leaving the point.
void EndOfLink(const ClsDocument_t* doc, const CLSToolOp_t* e, ClsLinkEnds_t* ends) {
  ends->endRef = nullptr;
  ends->end = Vec3_t{0, 0, 0};
  ends->endDirection = Vec3_t{0, 0, 0};
  if (e == nullptr) return;
  ends->endRef = ClsMovePoint(e);
  ends->end = *ends->endRef;
  for (const CLSToolOp_t* q = ClsNextMove(doc, e); q != nullptr; q = ClsNextMove(doc, q)) {
    if (Distinct(ClsMovePoint(q), ends->endRef)) {
      ends->endDirection = Direction(ends->endRef, ClsMovePoint(q));
      return;
    }
  }
}

// The record the search starts at; null at the end of the document.
CLSToolOp_t* SearchStart(const ClsDocument_t* doc, CLSToolOp_t* const* cursor) {
  if (doc == nullptr || doc->records == nullptr || cursor == nullptr) return nullptr;
  if (*cursor == nullptr) return doc->records;
  // Null already means not yet started, so a cursor at the head marks the end. A stepping function
  // that runs out stores the head here.
  return *cursor == doc->records ? nullptr : *cursor;
}

// The record after r, or the head once the walk has come round.
CLSToolOp_t* After(const ClsDocument_t* doc, const CLSToolOp_t* r) {
  return ClsNext(r) == doc->records ? doc->records : ClsNext(r);
}

}  // namespace

int32_t ClsNextTransition(const ClsDocument_t* doc, ClsLinkEnds_t* ends, CLSToolOp_t** cursor,
                          CLSToolOp_t** firstMarker, CLSToolOp_t** secondMarker) {
  CLSToolOp_t* r = SearchStart(doc, cursor);
  if (r == nullptr || ends == nullptr) return 0;
  CLSToolOp_t* first = nullptr;
  CLSToolOp_t* second = nullptr;
  for (;;) {
    if (r->type == CLS_REC_MARKER) {
      // Either transition marker opens the link; the first marker with a different code closes it.
      // CUT_TRANSITION, CUT_TRANSITION, CUT opens at the first and closes at CUT.
      if (first == nullptr && (r->marker == CLS_MK_CUT_TRANSITION || r->marker == CLS_MK_CUT_TRANSITION_REGION)) {
        first = r;
      } else if (first != nullptr && r->marker != first->marker) {
        second = r;
        break;
      }
    }
    r = ClsNext(r);
    // A link still open at the end is not reported, and the cursor stays where it was.
    if (r == doc->records) return 0;
  }
  *cursor = After(doc, second);
  if (firstMarker != nullptr) *firstMarker = first;
  if (secondMarker != nullptr) *secondMarker = second;
  // The link runs from the last move before the opening marker to the first move after the closing
  // one.
  StartOfLink(doc, first, ends);
  EndOfLink(doc, ClsNextMove(doc, second), ends);
  return 1;
}

// Finds a RETRACT marker followed by an ENGAGE marker with only TRANSFER markers between them.
// RETRACT, TRANSFER, ENGAGE, CUT is one link and leaves the cursor at CUT.
int32_t ClsNextRetractEngage(const ClsDocument_t* doc, ClsLinkEnds_t* ends, CLSToolOp_t** cursor,
                             CLSToolOp_t** firstMarker, CLSToolOp_t** secondRecord) {
  CLSToolOp_t* r = SearchStart(doc, cursor);
  if (r == nullptr || ends == nullptr) return 0;
  CLSToolOp_t* retract = nullptr;
  CLSToolOp_t* engage = nullptr;
  for (;;) {
    if (r->type == CLS_REC_MARKER) {
      const int32_t kind = ClsMoveKindFromMarker(r->marker);
      if (engage != nullptr) {
        // Once engaged, further ENGAGE and RETRACT markers belong to the same link. Any other
        // marker ends it, also one without a move kind.
        if (kind != CLS_MOVE_ENGAGE && kind != CLS_MOVE_RETRACT) break;
      } else if (retract == nullptr) {
        if (kind == CLS_MOVE_RETRACT) retract = r;
      } else if (kind == CLS_MOVE_ENGAGE) {
        engage = r;
      } else if (kind != CLS_MOVE_TRANSFER) {
        // A second RETRACT drops the opening as any other marker does.
        retract = nullptr;
      }
    }
    r = ClsNext(r);
    // A link whose ENGAGE was found is still reported when the document ends before a closing
    // marker.
    if (r == doc->records) break;
  }
  if (engage == nullptr) {
    *cursor = doc->records;
    return 0;
  }
  *cursor = r;  // the marker that ended the link, or the head at the end
  CLSToolOp_t* after = ClsNextMove(doc, engage);
  if (firstMarker != nullptr) *firstMarker = retract;
  // With no move after the ENGAGE marker, the record before that marker is returned, and the
  // link's end stays cleared.
  if (secondRecord != nullptr) *secondRecord = after != nullptr ? after : ClsPrev(engage);
  StartOfLink(doc, retract, ends);
  EndOfLink(doc, after, ends);
  return 1;
}

int32_t ClsMoveKindAfter(const ClsDocument_t* doc, const CLSToolOp_t* record) {
  if (doc == nullptr || doc->records == nullptr || record == nullptr) return -1;
  for (const CLSToolOp_t* r = record;;) {
    // The record itself is examined first, so a marker passed in can give its own kind. The walk
    // ends at the head and does not wrap.
    if (r->type == CLS_REC_MARKER) {
      const int32_t kind = ClsMoveKindFromMarker(r->marker);
      if (kind != -1) return kind;
    }
    r = ClsNext(r);
    if (r == doc->records) return -1;
  }
}

int32_t ClsNextPair(const Array_t* pairs, int32_t nonNull, Vec3_t* firstPoint, Vec3_t* secondPoint,
                    CLSToolOp_t** firstRecord, CLSToolOp_t** secondRecord, int32_t* index) {
  if (pairs == nullptr || index == nullptr || *index < 0) return 0;
  // Entries belong together two by two, and an odd last entry is never returned: a count of 5
  // gives entries 0 and 1, then 2 and 3.
  while (*index + 1 < pairs->count) {
    const auto* a = static_cast<const ClsPairEntry_t*>(ArrayAt(pairs, *index));
    const auto* b = static_cast<const ClsPairEntry_t*>(ArrayAt(pairs, *index + 1));
    *index += 2;
    // The index has already moved on, so the skip goes to the next pair and cannot loop on this
    // one.
    if (nonNull != 0 && (a->record == nullptr || b->record == nullptr)) continue;
    if (firstPoint != nullptr) *firstPoint = a->point;
    if (secondPoint != nullptr) *secondPoint = b->point;
    if (firstRecord != nullptr) *firstRecord = a->record;
    if (secondRecord != nullptr) *secondRecord = b->record;
    return 1;
  }
  return 0;
}

// Turns the motion into polylines, with a new one begun where the move kind changes. The traces
// are collected in made and reach the caller's list only on success. The lambdas report through
// the shared rc, which also ends the record loop.
ErrorKind ClsMotionToTraces(const ClsDocument_t* doc, TraceListNode_t** traces, Array_t* kinds) {
  if (doc == nullptr || traces == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* made = nullptr;
  Trace_t* open = nullptr;
  int32_t kind = -1;
  ErrorKind rc = ERR_OK;
  // The records are in the document's own coordinates; add converts each point to world
  // coordinates with this frame.
  const CvFrame_t frame{doc->origin, doc->axes};
  auto add = [&](const Vec3_t& p) {
    // A trace is made only when its first point arrives, so markers without moves between them
    // leave no empty traces.
    if (open == nullptr) {
      rc = TraceCreate(&open);
      if (rc != ERR_OK) return;
    }
    Vec3_t w;
    FrameToWorld(&p, &frame, &w);
    TraceVertex_t v{};
    v.x = w.x;
    v.y = w.y;
    v.z = w.z;
    rc = TraceAddVertex(open, &v);
  };
  auto close = [&]() {
    if (open == nullptr) return;
    rc = TraceListAppend(open, &made);
    if (rc == ERR_OK) {
      // From here on the list holds the trace. Clearing open keeps the error path from appending
      // it a second time.
      open = nullptr;
      // One kind is added for each trace, so both lists run in parallel. kind must still be that
      // of the finished trace, which is why the marker branch closes before it assigns.
      if (kinds != nullptr) rc = ArrayAdd(&kind, kinds);
    }
  };
  Array_t* pts = nullptr;
  const Vec3_t* lastStart = nullptr;
  if (doc->records != nullptr) {
    const CLSToolOp_t* r = doc->records;
    do {
      if (IsMove(r)) {
        lastStart = ClsMovePoint(r);
        add(*lastStart);
      } else if (r->type == CLS_REC_CIRCLE && r->payload != nullptr) {
        const CLSToolOp_t* before = ClsPrevMove(doc, r);
        const CLSToolOp_t* after = ClsNextMove(doc, r);
        // An arc needs its start from the move before it and its end from the move after it;
        // lacking either, it adds no points.
        const Vec3_t* s = before != nullptr ? ClsMovePoint(before) : lastStart;
        if (s != nullptr && after != nullptr) {
          int32_t count = 0;
          rc = ClsArcSamplePoints(static_cast<const ClsCircle_t*>(r->payload), s, ClsMovePoint(after), &count, &pts);
          for (int i = 0; rc == ERR_OK && i < ArrayCount(pts); ++i) add(*static_cast<const Vec3_t*>(ArrayAt(pts, i)));
        }
      } else if (r->type == CLS_REC_MARKER) {
        const int32_t k = ClsMoveKindFromMarker(r->marker);
        // A repeated marker of the same kind does not split the trace. After a split, the next
        // trace begins at the next point added, not at the last one of the trace before.
        if (open != nullptr && k != kind && k != -1) close();
        kind = k;
      }
      r = ClsNext(r);
    } while (rc == ERR_OK && r != doc->records);
  }
  // No marker follows the last trace, so it is closed here.
  if (rc == ERR_OK) close();
  ArrayFree(pts);
  if (rc != ERR_OK) {
    // The unfinished trace joins the list so that the one TraceFreeList call releases it with the
    // others.
    if (open != nullptr && TraceListAppend(open, &made) != ERR_OK) open = nullptr;
    TraceFreeList(&made);
    return ErrorFail(rc, kSrc);
  }
  BsListAppendListTyped(made, traces);
  return ERR_OK;
}

/*
 * Changes a document's geometry in place, visiting its circular record list once and writing
 * through pointers into each payload. SlotsOf picks the point and directions that a record type
 * exposes, ForEach supplies the records, and the entry points apply their own arithmetic to those
 * slots. Rotation and scaling also descend into the nested documents of cycles. Reversal works on
 * the list itself: it moves markers, then splits off and reverses the records after the motion
 * start, and last turns arcs and swaps codes, in that order.
 */
#include "cls/ClsTransform.h"

#include <cmath>

#include "base/bslist.h"
#include "base/tol.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "cls/ClsToolData.h"

namespace {

const char kSrc[] = "src/CLS";

// What a transform changes in a record: its point, and its directions.
struct Slots {
  // The pointers lead into the record's own payload, so writing through them edits the document.
  // Null means that the record has no such value or that the caller did not ask for it.
  Vec3_t* point = nullptr;
  Vec3_t* direction = nullptr;
  Vec3_t* second = nullptr;  // multi-axis second point (corner shift only)
  Vec3_t* secondDir = nullptr;
};

// The three arc-like types share the ClsCircle_t layout, so one cast serves them. For a multi-axis
// GOTO without the flag, only the point is exposed and direction stays null; a caller that reads
// its direction must pass true.
Slots SlotsOf(CLSToolOp_t* r, bool multiAxisDirections) {
  Slots s;
  if (r->payload == nullptr) return s;
  switch (r->type) {
    case CLS_REC_GOTO: s.point = &static_cast<ClsGoto_t*>(r->payload)->point; break;
    case CLS_REC_CIRCLE:
    case CLS_REC_HPARMS:
    case CLS_REC_SPARMS:
      s.point = &static_cast<ClsCircle_t*>(r->payload)->centre;
      s.direction = &static_cast<ClsCircle_t*>(r->payload)->axis;
      break;
    case CLS_REC_GOTO_AXIS:
      s.point = &static_cast<ClsGotoAxis_t*>(r->payload)->point;
      s.direction = &static_cast<ClsGotoAxis_t*>(r->payload)->axis;
      break;
    case CLS_REC_GOTO_MULTIAXIS: {
      ClsGotoMultiAxis_t* g = static_cast<ClsGotoMultiAxis_t*>(r->payload);
      s.point = &g->point;
      if (multiAxisDirections) {
        s.direction = &g->axis;
        s.second = &g->solvedPoint;
        s.secondDir = &g->solvedAxis;
      }
      break;
    }
    default: break;
  }
  return s;
}

// Each component is the dot product of v with one row of m. With the frame axes as rows, this
// turns a world direction into frame coordinates.
Vec3_t Mul(const Mat3_t& m, const Vec3_t& v) {
  return Vec3_t{m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
                m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
}

// v' = vx R0 + vy R1 + vz R2.
Vec3_t MulTransposed(const Mat3_t& m, const Vec3_t& v) {
  // For orthonormal rows this is the inverse of Mul, so no matrix has to be inverted to leave a
  // frame.
  return Vec3_t{m.m[0] * v.x + m.m[3] * v.y + m.m[6] * v.z, m.m[1] * v.x + m.m[4] * v.y + m.m[7] * v.z,
                m.m[2] * v.x + m.m[5] * v.y + m.m[8] * v.z};
}

// The list is circular, so the head is both the start and the stop mark, and the test comes after
// the first visit. The next record is read after f returns, so f may change a record but must not
// unlink or free it.
template <typename F>
void ForEach(ClsDocument_t* doc, F f) {
  if (doc == nullptr || doc->records == nullptr) return;
  CLSToolOp_t* r = doc->records;
  do {
    f(r);
    r = ClsNext(r);
  } while (r != doc->records);
}

// Example: with origin (10, 0, 0), X row (0, 1, 0) and Y row (-1, 0, 0), the point (2, 0, 0)
// becomes (10, 2, 0), while a direction (1, 0, 0) becomes (0, 1, 0) without the origin.
void MapOut(ClsDocument_t* doc, const Vec3_t& o, const Mat3_t& m) {
  ForEach(doc, [&](CLSToolOp_t* r) {
    const Slots s = SlotsOf(r, false);
    if (s.point != nullptr) {
      const Vec3_t p = MulTransposed(m, *s.point);
      *s.point = Vec3_t{o.x + p.x, o.y + p.y, o.z + p.z};
    }
    if (s.direction != nullptr) *s.direction = MulTransposed(m, *s.direction);
  });
}

// The mapping is not its own inverse: 4 and 8 both become 6, and 6 becomes 4, so a value of 8
// reversed twice ends as 4. Values not listed become 1.
int32_t ReversePaint(int32_t v) {
  switch (v) {
    case 2: return 3;
    case 3: return 2;
    case 4: return 6;
    case 8: return 6;
    case 6: return 4;
    case 7: return 9;
    case 9: return 7;
    case 5: return 5;
    case 10: return 10;
    default: return 1;
  }
}

// Several codes share a result, so the old code cannot be recovered from the new one: 98 and 99
// both give 115, and 115 gives 98. Codes not listed become 101.
int32_t ReverseMarkerCode(int32_t code) {
  switch (code) {
    case 96: return 100;
    case 100: return 100;
    case 97: return 99;
    case 98: return 115;
    case 99: return 115;
    case 115: return 98;
    case 201: return 201;
    case 10: return 10;
    default: return 101;
  }
}

// Removal goes through doc->records, so the head stays valid when r itself was the head.
void MoveToEnd(ClsDocument_t* doc, CLSToolOp_t* r) {
  BsListRemoveTyped(r, &doc->records);
  BsListAppendTyped(r, &doc->records);
}

// The anchor must be a different record from r, since r is already out of the list when the anchor
// is used. The insertion gets a local pointer, not the document's head.
void MoveAfter(ClsDocument_t* doc, CLSToolOp_t* r, CLSToolOp_t* anchor) {
  BsListRemoveTyped(r, &doc->records);
  BsListNode_t* at = anchor;
  BsListInsertAfter(r, &at);
}

}  // namespace

ErrorKind ClsTransformByFrame(int32_t outOfFrame, const CvFrame_t* frame, ClsDocument_t* doc) {
  if (doc == nullptr || frame == nullptr) return ERR_OK;
  if (outOfFrame != 0) {
    MapOut(doc, frame->origin, frame->axes);
    return ERR_OK;
  }
  const Vec3_t o = frame->origin;
  ForEach(doc, [&](CLSToolOp_t* r) {
    const Slots s = SlotsOf(r, false);
    // The origin comes off before the turn, the opposite order to MapOut. With origin (10, 0, 0),
    // X row (0, 1, 0) and Y row (-1, 0, 0), the point (10, 2, 0) first becomes (0, 2, 0) and then
    // (2, 0, 0).
    if (s.point != nullptr) *s.point = Mul(frame->axes, Vec3_t{s.point->x - o.x, s.point->y - o.y, s.point->z - o.z});
    if (s.direction != nullptr) *s.direction = Mul(frame->axes, *s.direction);
  });
  return ERR_OK;
}

ErrorKind ClsBakeFrame(ClsDocument_t* doc) {
  if (doc == nullptr) return ERR_OK;
  // MapOut reads the origin and axes by reference from the document, so they may be reset only
  // after it has finished. Leaving them set would apply the frame again at the next bake.
  MapOut(doc, doc->origin, doc->axes);
  doc->origin = Vec3_t{0.0, 0.0, 0.0};
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  return ERR_OK;
}

ErrorKind ClsRotate(ClsDocument_t* doc, const Vec3_t* point, const Vec3_t* axis, double angle) {
  if (doc == nullptr || point == nullptr || axis == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (angle == 0.0) return ERR_OK;
  // The axis goes into the matrix as given, so it must have unit length; another length would
  // distort the path as well as turn it. For axis (0, 0, 1) and a quarter turn, (1, 0, 0) becomes
  // (0, 1, 0).
  const double x = axis->x, y = axis->y, z = axis->z;
  const double c = std::cos(angle), s = std::sin(angle), m = 1.0 - c;
  const Mat3_t rot{{x * x * m + c, x * y * m - z * s, x * z * m + y * s, x * y * m + z * s, y * y * m + c,
                    y * z * m - x * s, x * z * m - y * s, y * z * m + x * s, z * z * m + c}};
  // A pivot within tolerance of the origin needs no shift there and back.
  const bool shifted = std::sqrt(point->x * point->x + point->y * point->y + point->z * point->z) > kTolZero;
  ErrorKind rc = ERR_OK;
  if (shifted) {
    const Vec3_t back{-point->x, -point->y, -point->z};
    rc = ClsTranslate(doc, &back);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const Vec3_t origin{0.0, 0.0, 0.0};
  ForEach(doc, [&](CLSToolOp_t* r) {
    const Slots sl = SlotsOf(r, false);
    if (sl.point != nullptr) *sl.point = Mul(rot, *sl.point);
    if (sl.direction != nullptr) *sl.direction = Mul(rot, *sl.direction);
    // The pivot lies at the origin by now, so nested documents turn about the origin, which also
    // makes the nested call skip its own shifts. After a first failure no further nested document
    // is turned, but the other records of this level still are.
    if (rc == ERR_OK && r->type == CLS_REC_CYCLE && r->payload != nullptr) {
      ClsDocument_t* nested = static_cast<ClsCycle_t*>(r->payload)->nested;
      if (nested != nullptr) rc = ClsRotate(nested, &origin, axis, angle);
    }
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (shifted) {
    rc = ClsTranslate(doc, point);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind ClsScale(ClsDocument_t* doc, double sx, double sy, double sz) {
  if (doc == nullptr) return ERR_OK;
  // Written as a negated comparison so that NaN also falls back to 1.
  if (!(sx > 0.0)) sx = 1.0;
  if (!(sy > 0.0)) sy = 1.0;
  if (!(sz > 0.0)) sz = 1.0;
  if (sx == 1.0 && sy == 1.0 && sz == 1.0) return ERR_OK;
  ErrorKind rc = ERR_OK;
  ForEach(doc, [&](CLSToolOp_t* r) {
    const Slots s = SlotsOf(r, false);
    if (s.point != nullptr) *s.point = Vec3_t{s.point->x * sx, s.point->y * sy, s.point->z * sz};
    // Axes are directions and stay unscaled. A cycle without a nested document is harmless here,
    // because ClsScale returns ERR_OK for null.
    if (rc == ERR_OK && r->type == CLS_REC_CYCLE && r->payload != nullptr)
      rc = ClsScale(static_cast<ClsCycle_t*>(r->payload)->nested, sx, sy, sz);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void ClsCornerRadiusOffset(int32_t negate, const MTool_t* tool, const CLSToolOp_t* record, Vec3_t* out) {
  if (out == nullptr) return;
  *out = Vec3_t{0.0, 0.0, 0.0};
  // The output is already zero here, so each early return below means no shift.
  if (tool == nullptr || record == nullptr || record->payload == nullptr) return;
  double r = tool->cornerRadius;
  if (!(r > kTolZero)) return;
  if (negate != 0) r = -r;
  switch (record->type) {
    case CLS_REC_GOTO:
    case CLS_REC_CIRCLE:
    case CLS_REC_HPARMS:
    case CLS_REC_SPARMS: *out = Vec3_t{0.0, 0.0, r}; break;
    case CLS_REC_GOTO_AXIS: {
      const Vec3_t& a = static_cast<const ClsGotoAxis_t*>(record->payload)->axis;
      *out = Vec3_t{r * a.x, r * a.y, r * a.z};
      break;
    }
    case CLS_REC_GOTO_MULTIAXIS: {
      const Vec3_t& a = static_cast<const ClsGotoMultiAxis_t*>(record->payload)->axis;
      *out = Vec3_t{r * a.x, r * a.y, r * a.z};
      break;
    }
    default: break;
  }
}

void ClsApplyToolZOffset(const Tool_t* tool, ClsDocument_t* doc) {
  if (tool == nullptr || doc == nullptr) return;
  ClsToolValues_t values{};
  if (ClsGetToolValues(tool, &values) != ERR_OK) return;
  const double d = values.zOffset;
  if (!(std::fabs(d) > kTolZero)) return;
  ForEach(doc, [&](CLSToolOp_t* rec) {
    // SlotsOf would still give a point for a multi-axis GOTO, and the else branch below would then
    // move it up Z, so it has to be left out explicitly.
    if (rec->type == CLS_REC_GOTO_MULTIAXIS) return;
    const Slots s = SlotsOf(rec, false);
    if (s.point == nullptr) return;
    // The direction is set for this type whenever the point is. An offset of 2 with axis (1, 0, 0)
    // adds 2 to x and leaves z alone.
    if (rec->type == CLS_REC_GOTO_AXIS) {
      s.point->x += d * s.direction->x;
      s.point->y += d * s.direction->y;
      s.point->z += d * s.direction->z;
    } else {
      s.point->z += d;
    }
  });
}

ErrorKind ClsShiftByCornerRadius(int32_t negate, const MTool_t* tool, ClsDocument_t* doc) {
  if (tool == nullptr || doc == nullptr) return ERR_OK;
  double r = tool->cornerRadius;
  if (!(r > kTolZero)) return ERR_OK;
  if (negate != 0) r = -r;
  ForEach(doc, [&](CLSToolOp_t* rec) {
    // The flag must be true: without it a multi-axis GOTO has a null direction, which the lines
    // below would dereference.
    const Slots s = SlotsOf(rec, true);
    if (s.point == nullptr) return;
    if (rec->type == CLS_REC_GOTO_AXIS || rec->type == CLS_REC_GOTO_MULTIAXIS) {
      s.point->x += r * s.direction->x;
      s.point->y += r * s.direction->y;
      s.point->z += r * s.direction->z;
      if (s.second != nullptr) {
        // The second point moves along the third, read as a direction.
        s.second->x += r * s.secondDir->x;
        s.second->y += r * s.secondDir->y;
        s.second->z += r * s.secondDir->z;
      }
    } else {
      s.point->z += r;
    }
  });
  return ERR_OK;
}

ErrorKind ClsReverse(ClsDocument_t* doc) {
  if (doc == nullptr || doc->records == nullptr) return ERR_OK;
  CLSToolOp_t* start = ClsFindMotionStart(doc);

  // 1. Markers move so that after the reversal each precedes the same records.
  bool zlevelMoved = false;
  // The motion start and the records before it keep their places. If it is the last record, its
  // successor is the head, and the marker pass is skipped.
  CLSToolOp_t* r = start != nullptr ? ClsNext(start) : doc->records;
  bool atEnd = start != nullptr && r == doc->records;
  while (!atEnd) {
    if (r->type != CLS_REC_MARKER || r->marker == CLS_MK_ZLEVEL) {
      r = ClsNext(r);
      atEnd = r == doc->records;
      continue;
    }
    // Each marker governs the records up to the next marker of another code, its ender; repeats of
    // its own code belong to the same stretch. Put behind the stretch, it comes out in front once
    // the list is reversed: M1 a b M2 c becomes a b M1 c M2, and then M2 c M1 b a.
    CLSToolOp_t* marker = r;
    CLSToolOp_t* last = marker;
    CLSToolOp_t* ender = nullptr;
    bool motion = false;
    CLSToolOp_t* q = ClsNext(marker);
    while (q != doc->records) {
      CLSToolOp_t* next = ClsNext(q);
      if (q->type == CLS_REC_MARKER && q->marker != marker->marker) {
        if (q->marker != CLS_MK_ZLEVEL) {
          ender = q;
          break;
        }
        // The first Z-level marker met inside a stretch goes to the end of the list, once per
        // call. Later ones stay where they are and count as ordinary records of the stretch.
        if (!zlevelMoved) {
          zlevelMoved = true;
          const bool wasTail = next == doc->records;
          MoveToEnd(doc, q);
          if (wasTail) break;
          q = next;
          continue;
        }
      }
      if (ClsIsMotionType(q->type)) motion = true;
      last = q;
      q = next;
    }
    // No other marker follows, so this one governs the rest of the list and goes to its very end.
    if (ender == nullptr) {
      MoveToEnd(doc, marker);
      break;
    }
    // A stretch without motion leaves its marker in place. With motion, last is a record other
    // than the marker, as MoveAfter requires.
    if (motion) MoveAfter(doc, marker, last);
    r = ender;
  }

  // 2. The records after MOTION/START in reverse order.
  CLSToolOp_t* body = nullptr;
  if (start == nullptr) {
    body = doc->records;
    doc->records = nullptr;
  } else if (ClsNext(start) != doc->records) {
    BsListNode_t* head = doc->records;
    BsListNode_t* split = ClsNext(start);
    ErrorKind rc = BsListSplitBefore(split, &head);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    doc->records = static_cast<CLSToolOp_t*>(head);
    body = static_cast<CLSToolOp_t*>(split);
  }
  if (body != nullptr) {
    BsListNode_t* h = body;
    BsListReverse(&h);
    body = static_cast<CLSToolOp_t*>(h);
    const ErrorKind rc = BsListAppendListTyped(body, &doc->records);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }

  // 3. Arcs turn, move kinds swap.
  ForEach(doc, [](CLSToolOp_t* rec) {
    // A marker keeps its code in the record itself, so it needs no payload.
    if (rec->payload == nullptr && rec->type != CLS_REC_MARKER) return;
    switch (rec->type) {
      case CLS_REC_CIRCLE:
      case CLS_REC_HPARMS:
      case CLS_REC_SPARMS: {
        Vec3_t& a = static_cast<ClsCircle_t*>(rec->payload)->axis;
        // An arc takes its ends from the neighbouring moves, which have now traded places;
        // negating the axis keeps the same curve, travelled the other way.
        a = Vec3_t{-a.x, -a.y, -a.z};
        break;
      }
      case CLS_REC_PAINT: {
        int32_t& v = static_cast<ClsPaint_t*>(rec->payload)->value;
        v = ReversePaint(v);
        break;
      }
      case CLS_REC_MARKER: rec->marker = ReverseMarkerCode(rec->marker); break;
      default: break;
    }
  });
  return ERR_OK;
}

ErrorKind ClsBakeFrameShifted(double d, ClsDocument_t* doc) {
  if (doc == nullptr || std::fabs(d) <= kTolPoint) return ERR_OK;
  // Copied before the bake, which resets the axes to the identity; read afterwards, the Z row
  // would be (0, 0, 1) and the final shift would go the wrong way.
  const Vec3_t z{doc->axes.m[6], doc->axes.m[7], doc->axes.m[8]};
  const Vec3_t down{0.0, 0.0, -d};
  ErrorKind rc = ClsTranslate(doc, &down);
  if (rc == ERR_OK) rc = ClsBakeFrame(doc);
  const Vec3_t up{d * z.x, d * z.y, d * z.z};
  if (rc == ERR_OK) rc = ClsTranslate(doc, &up);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

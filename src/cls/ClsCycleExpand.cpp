/*
 * Turns a drilling cycle into explicit moves, built in a scratch document that is handed over only
 * when complete. The entry points fix the hole point, the outward direction and the first and last
 * positions; HoleMoves writes the transfers around the cut and Drill writes the cut itself. The
 * single-hole calls put the result in the record's nested document, ClsCycleHoleMoves gives it to
 * the caller, and ClsCycleExpandHoles walks a whole record ring and swaps in a new list. On an
 * error the partly built document is destroyed before the code is returned.
 */
#include "cls/ClsCycleExpand.h"

#include <cmath>
#include <utility>

#include "base/cv.h"
#include "base/mopid.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsCycles.h"
#include "cls/ClsMarker.h"

namespace {

const char kSrc[] = "src/CLS";

// Where the moves of one hole go: positions at a signed distance from the
// hole point along the drilling direction (up positive), and how a move is
// made there.
struct HoleLine {
  Vec3_t hole;
  // At multiplies this by a distance, so any length other than 1 would stretch the depth and the
  // clearance.
  Vec3_t up;           // unit direction out of the hole
  bool withAxis;       // GOTO with the tool axis up
  // Null in the lines the entry points make; HoleMoves sets it in its own by-value copy before the
  // first move.
  ClsDocument_t* doc;  // the document being built

  Vec3_t At(double s) const { return Vec3_t{hole.x + s * up.x, hole.y + s * up.y, hole.z + s * up.z}; }
  ErrorKind Move(const Vec3_t& p) const {
    return withAxis ? ClsAddGotoAxis(&p, &up, doc) : ClsAddGoto(&p, nullptr, doc);
  }
};

ErrorKind Marker(int32_t code, const HoleLine& line) { return ClsAddMarker(code, line.doc); }

// The CUT part of the cycle: from the hole point down to the bottom and
// back to the R plane, in pecks when the cycle asks for them.
ErrorKind Drill(const ClsCycle_t& c, const HoleLine& line) {
  ErrorKind rc = Marker(CLS_MK_CUT, line);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Chip breaking wins over deep pecking: variant DEEP with tapKind CLS_TAP_KIND_PECK steps back
  // by one increment, not to the R plane.
  const bool chipBreak = c.variant == CLS_CYCLE_VARIANT_BREAK_CHIP || c.tapKind == CLS_TAP_KIND_PECK;
  const bool deepPeck = !chipBreak && c.variant == CLS_CYCLE_VARIANT_DEEP;
  // An increment of about zero makes the whole depth one peck. A negative one is kept and ends in
  // the single move below.
  double g = std::fabs(c.increment) <= kTolZero ? c.depth : c.increment;
  // A step that does not go down cannot reach the bottom: one move does.
  if (!(chipBreak || deepPeck) || !(g > kTolZero)) {
    rc = line.Move(line.At(-c.depth));
    if (rc == ERR_OK) rc = line.Move(line.At(c.clearance));
    return rc;
  }
  if (c.depth / g > static_cast<double>(kClsMaxPecks)) return ERR_BAD_ARG;
  // With depth 10, increment 3 and clearance 2, chip breaking visits -3, 0, -6, -3, -9, -6, -10, 2
  // and deep pecking -3, 2, -6, 2, -9, 2, -10, 2. The fourth reach, 12, passes the depth and is
  // cut back to 10.
  for (int32_t k = 1;; ++k) {
    // Multiplied out from k, not summed, so rounding does not build up over many pecks.
    const double reach = k * g;
    // The tolerance keeps a reach that rounding left just short of the depth from being followed
    // by one more, almost empty peck.
    if (reach >= c.depth - kTolPoint) {
      const double bottom = std::fabs(reach - c.depth) <= kTolPoint ? reach : c.depth;
      rc = line.Move(line.At(-bottom));
      if (rc == ERR_OK) rc = line.Move(line.At(c.clearance));
      return rc;
    }
    rc = line.Move(line.At(-reach));
    if (rc == ERR_OK && chipBreak) rc = line.Move(line.At(-reach + g));
    if (rc == ERR_OK && deepPeck) rc = line.Move(line.At(c.clearance));
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
}

// The cycle's moves at one hole in a new document.
ErrorKind HoleMoves(const CvFrame_t* frame, const ClsCycle_t& c, const Vec3_t& first, const Vec3_t& last,
                    HoleLine line, ClsDocument_t** out) {
  // A NaN depth would pass the peck limit in Drill and never satisfy its end test, so the loop
  // would not stop.
  if (!std::isfinite(c.depth) || !std::isfinite(c.increment) || !std::isfinite(c.clearance)) return ERR_BAD_ARG;
  ClsDocument_t* doc = nullptr;
  ErrorKind rc = ClsCreate(&doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (frame != nullptr) {
    doc->origin = frame->origin;
    doc->axes = frame->axes;
  }
  line.doc = doc;
  rc = Marker(CLS_MK_TRANSFER, line);
  if (rc == ERR_OK) rc = line.Move(first);
  if (rc == ERR_OK) rc = Marker(CLS_MK_TRANSFER, line);
  if (rc == ERR_OK) rc = line.Move(line.At(c.clearance));
  if (rc == ERR_OK) rc = Drill(c, line);
  if (rc == ERR_OK) rc = Marker(CLS_MK_TRANSFER, line);
  if (rc == ERR_OK) rc = line.Move(last);
  if (rc != ERR_OK) {
    ClsDestroy(&doc);
    return rc;
  }
  *out = doc;
  return ERR_OK;
}

ErrorKind Expand(const CvFrame_t* frame, const Vec3_t& first, const Vec3_t& last, HoleLine line, CLSToolOp_t* cycle) {
  if (cycle == nullptr || cycle->type != CLS_REC_CYCLE || cycle->payload == nullptr) return ERR_BAD_ARG;
  ClsCycle_t* c = static_cast<ClsCycle_t*>(cycle->payload);
  ClsDocument_t* doc = nullptr;
  const ErrorKind rc = HoleMoves(frame, *c, first, last, line, &doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ClsDestroy(&c->nested);
  c->nested = doc;
  return ERR_OK;
}

}  // namespace

ErrorKind ClsCycleExpand(const CvFrame_t* frame, const Vec3_t* clearance, const Vec3_t* hole, const Vec3_t* retract,
                         CLSToolOp_t* cycle) {
  if (clearance == nullptr || hole == nullptr || retract == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const HoleLine line{*hole, Vec3_t{0.0, 0.0, 1.0}, false, nullptr};
  // Only z is taken from the clearance and retract points, which keeps the moves on one vertical
  // line. The R plane comes from the cycle's own clearance field, not from this argument.
  const Vec3_t first{hole->x, hole->y, clearance->z};
  const Vec3_t last{hole->x, hole->y, retract->z};
  const ErrorKind rc = Expand(frame, first, last, line, cycle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsCycleExpandAxis(const Vec3_t* axisPoint, const Vec3_t* axisVector, const CvFrame_t* frame,
                             const Vec3_t* clearance, const Vec3_t* hole, const Vec3_t* retract, CLSToolOp_t* cycle) {
  if (axisPoint == nullptr || axisVector == nullptr || clearance == nullptr || hole == nullptr || retract == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t b{axisPoint->x + axisVector->x, axisPoint->y + axisVector->y, axisPoint->z + axisVector->z};
  Vec3_t foot{}, u{};
  double t = 0.0, dist = 0.0;
  CvProjectOnLine3D(hole, axisPoint, &b, &foot, &t, &dist);
  // A hole on the axis has no outward direction, and dist is the divisor below.
  if (dist <= kTolPoint) return ErrorFail(ERR_DEGENERATE, kSrc);
  u = Vec3_t{(hole->x - foot.x) / dist, (hole->y - foot.y) / dist, (hole->z - foot.z) / dist};
  // The first and last positions: on the ray along u, as far from the line
  // as the given points are.
  auto onRay = [&](const Vec3_t* p) {
    Vec3_t f{};
    double s = 0.0, d = 0.0;
    CvProjectOnLine3D(p, axisPoint, &b, &f, &s, &d);
    // Keeps the point's place along the axis and its distance from it, but turns it to the hole's
    // side. With Z as the axis and the hole at (10, 0, 5), u is (1, 0, 0) and (0, 20, 5) becomes
    // (20, 0, 5).
    return Vec3_t{f.x + d * u.x, f.y + d * u.y, f.z + d * u.z};
  };
  const HoleLine line{*hole, u, true, nullptr};
  const ErrorKind rc = Expand(frame, onRay(clearance), onRay(retract), line, cycle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// A copy of the record at the end of the document being built.
ErrorKind AppendCopy(const CLSToolOp_t* r, ClsDocument_t* doc, CLSToolOp_t** out) {
  CLSToolOp_t* copy = nullptr;
  ErrorKind rc = ClsNewRecord(r->type, doc, &copy);
  if (rc == ERR_OK) rc = ClsCopyRecord(r, copy);
  if (rc == ERR_OK) rc = ClsAppendRecord(doc, copy);
  if (rc != ERR_OK) {
    // The copy is this function's to free until ClsAppendRecord has succeeded.
    if (copy != nullptr) ClsFreeRecordAndNode(&copy);
    return rc;
  }
  *out = copy;
  return ERR_OK;
}

}  // namespace

bool ClsCycleOpensHoles(const CLSToolOp_t* record) {
  if (record == nullptr || record->type != CLS_REC_CYCLE) return false;
  const ClsCycle_t* c = static_cast<const ClsCycle_t*>(record->payload);
  return c != nullptr && c->onFlag == 1 && c->nested == nullptr;
}

ErrorKind ClsCycleHoleMoves(const CvFrame_t* frame, const ClsCycle_t* cycle, const Vec3_t* hole, ClsDocument_t** out) {
  if (cycle == nullptr || hole == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t plane{hole->x, hole->y, hole->z + cycle->clearance};
  const HoleLine line{*hole, Vec3_t{0.0, 0.0, 1.0}, false, nullptr};
  const ErrorKind rc = HoleMoves(frame, *cycle, plane, plane, line, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsCycleExpandHoles(ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (doc->records == nullptr) return ERR_OK;
  ClsDocument_t* fresh = nullptr;
  ErrorKind rc = ClsCreate(&fresh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const CvFrame_t frame{doc->origin, doc->axes};
  // Points into the old list, which stays in place until the swap, so it remains valid through the
  // loop.
  const CLSToolOp_t* active = nullptr;
  const CLSToolOp_t* r = doc->records;
  do {
    CLSToolOp_t* copy = nullptr;
    if (r->type == CLS_REC_CYCLE) {
      // A cycle with nested moves clears active, so a second run over this function's own result
      // inserts no further cycles.
      active = ClsCycleOpensHoles(r) ? r : nullptr;
    } else if (active != nullptr && ClsIsLinearType(r->type) != 0 && r->payload != nullptr) {
      ClsDocument_t* moves = nullptr;
      rc = ClsCycleHoleMoves(&frame, static_cast<const ClsCycle_t*>(active->payload), ClsMovePoint(r), &moves);
      // CYCLE, GOTO a, GOTO b, CYCLE/OFF becomes CYCLE, CYCLE with moves at a, GOTO a, CYCLE with
      // moves at b, GOTO b, CYCLE/OFF.
      if (rc == ERR_OK) rc = AppendCopy(active, fresh, &copy);
      if (rc == ERR_OK) {
        static_cast<ClsCycle_t*>(copy->payload)->nested = moves;
      } else {
        // No record holds these moves yet, so destroying fresh would not reach them.
        ClsDestroy(&moves);
      }
    }
    if (rc == ERR_OK) rc = AppendCopy(r, fresh, &copy);
    if (rc == ERR_OK && r->type != CLS_REC_CYCLE && active != nullptr && ClsIsLinearType(r->type) != 0 &&
        copy->payload != nullptr) {
      static_cast<ClsGoto_t*>(copy->payload)->moveFlags |= CLS_MOVEFLAG_CYCLE_POINT;
    }
    if (rc != ERR_OK) {
      ClsDestroy(&fresh);
      return ErrorFail(rc, kSrc);
    }
    r = ClsNext(r);
  } while (r != doc->records);
  // The new list goes to the document, the old one away with the scratch.
  std::swap(doc->records, fresh->records);
  // The new records were made against the scratch document, so its pool changes hands together
  // with its list.
  std::swap(doc->pool, fresh->pool);
  ClsDestroy(&fresh);
  doc->stamp = MopNextId();
  return ERR_OK;
}

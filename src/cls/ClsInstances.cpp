/*
 * Adds motion to a CL document in two ways: copies of its toolpath at other heights, and a link
 * that swings the tool around a rotary axis. The Z copies are collected in Chain objects, lists
 * apart from the document, and spliced in only when the last of them exists, so an error releases
 * the chains and leaves the document's list alone. The rotary link adds its records straight to
 * the document, so those added before an error stay there.
 */
#include "cls/ClsInstances.h"

#include <cmath>
#include <initializer_list>

#include "base/bslist.h"
#include "base/cv.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"

namespace {

const char kSrc[] = "src/CLS";

// Intermediate steps of a rotary link's turn.
constexpr int32_t kRotaryLinkSteps = 10;

bool IsEntryMove(const CLSToolOp_t* r) {
  return (r->type == CLS_REC_GOTO || r->type == CLS_REC_GOTO_AXIS) && r->payload != nullptr;
}

// A list of records made from doc but not linked into it. It has no destructor: a caller that
// gives up must call Release, and one that splices head into the document passes the records on.
struct Chain {
  ClsDocument_t* doc;
  CLSToolOp_t* head = nullptr;
  ErrorKind Add(int32_t type, CLSToolOp_t** out) {
    CLSToolOp_t* r = nullptr;
    const ErrorKind rc = ClsNewRecord(type, doc, &r);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    BsListAppendTyped(r, &head);
    if (out != nullptr) *out = r;
    return ERR_OK;
  }
  ErrorKind Marker(int32_t code) {
    CLSToolOp_t* r = nullptr;
    const ErrorKind rc = Add(CLS_REC_MARKER, &r);
    if (rc == ERR_OK) r->marker = code;
    return rc;
  }
  ErrorKind Move(const CLSToolOp_t* like, const Vec3_t& p) {
    CLSToolOp_t* r = nullptr;
    const ErrorKind rc = Add(like->type, &r);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (like->type == CLS_REC_GOTO_AXIS) {
      ClsGotoAxis_t* g = static_cast<ClsGotoAxis_t*>(r->payload);
      g->point = p;
      g->axis = static_cast<const ClsGotoAxis_t*>(like->payload)->axis;
    } else {
      static_cast<ClsGoto_t*>(r->payload)->point = p;
    }
    return ERR_OK;
  }
  void Release() {
    CLSToolOp_t* r = nullptr;
    while (head != nullptr && BsListPopFirstTyped(&head, &r) == ERR_OK) ClsFreeRecord(doc, &r);
  }
};

// A copy of a record raised by k: arc centres and cycle moves go up, other
// records (multi-axis moves included) are copied as they are.
ErrorKind AddRaised(Chain& c, const CLSToolOp_t* src, double k) {
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = c.Add(src->type, &r);
  if (rc == ERR_OK) rc = ClsCopyRecord(src, r);
  if (rc != ERR_OK || r->payload == nullptr) return rc;
  if (r->type == CLS_REC_GOTO || r->type == CLS_REC_GOTO_AXIS) {
    // The cast relies on the point being the first member of both payloads.
    static_cast<Vec3_t*>(r->payload)->z += k;
  } else if (r->type == CLS_REC_CIRCLE || r->type == CLS_REC_HPARMS || r->type == CLS_REC_SPARMS) {
    // HPARMS and SPARMS payloads are read as a circle too, so their centre must lie where
    // ClsCircle_t has it.
    static_cast<ClsCircle_t*>(r->payload)->centre.z += k;
  } else if (r->type == CLS_REC_CYCLE) {
    const Vec3_t up{0.0, 0.0, k};
    rc = ClsTranslate(static_cast<ClsCycle_t*>(r->payload)->nested, &up);
  }
  return rc;
}

// One copy of the template (the records of tpl, in order) raised by k.
ErrorKind AddInstance(Chain& c, const std::initializer_list<const CLSToolOp_t*>& lead, const CLSToolOp_t* from,
                      const CLSToolOp_t* end, const CLSToolOp_t* firstMove, const CLSToolOp_t* lastMove,
                      double clearance, double k) {
  ErrorKind rc = ERR_OK;
  for (const CLSToolOp_t* r : lead)
    if (rc == ERR_OK) rc = AddRaised(c, r, 0.0);
  for (const CLSToolOp_t* r = from; rc == ERR_OK && r != end; r = ClsNext(r)) {
    // The first move becomes an approach: transfer above the point, engage at it, then the same
    // point again to begin the cut. With clearance 50 and a point at z 10, k = 5 gives heights 50
    // and 15; k = 45 gives 55 for both.
    if (r == firstMove) {
      const Vec3_t* p = ClsMovePoint(r);
      const Vec3_t at{p->x, p->y, p->z + k};
      const Vec3_t above{p->x, p->y, std::fmax(clearance, p->z + k)};
      rc = c.Marker(CLS_MK_TRANSFER);
      if (rc == ERR_OK) rc = c.Move(r, above);
      if (rc == ERR_OK) rc = c.Marker(CLS_MK_ENGAGE);
      if (rc == ERR_OK) rc = c.Move(r, at);
      if (rc == ERR_OK) rc = c.Marker(CLS_MK_CUT);
      if (rc == ERR_OK) rc = c.Move(r, at);
    } else {
      rc = AddRaised(c, r, k);
    }
    // Not an else: a template with a single move has it as first and last, and still needs the
    // retract. Records after the last move are left out of the copy.
    if (rc == ERR_OK && r == lastMove) {
      const Vec3_t* q = ClsMovePoint(r);
      const Vec3_t above{q->x, q->y, std::fmax(clearance, q->z + k)};
      rc = c.Marker(CLS_MK_RETRACT);
      if (rc == ERR_OK) rc = c.Move(r, above);
      if (rc == ERR_OK) rc = c.Marker(CLS_MK_TRANSFER);
      break;
    }
  }
  return rc;
}

Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

// count includes the toolpath already there, so count - 1 copies are made; with count 1 it just
// gains the PPRINT and ZLEVEL records in front.
ErrorKind ClsAddZInstances(double clearance, int32_t count, double zStep, ClsDocument_t* doc) {
  if (doc == nullptr) return ERR_OK;
  if (ClsFirstMove(doc) == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* start = ClsFindMotionStart(doc);
  if (start == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (count < 1) return ERR_OK;
  // The template begins after the record that follows MOTION/START.
  CLSToolOp_t* anchor = ClsNext(start) != doc->records ? ClsNext(start) : start;
  CLSToolOp_t* from = ClsNext(anchor);
  const CLSToolOp_t* end = doc->records;
  if (from == end) from = nullptr;

  Chain lead{doc};
  CLSToolOp_t* pprint = nullptr;
  CLSToolOp_t* zlevel = nullptr;
  ErrorKind rc = lead.Add(CLS_REC_COMMAND, &pprint);
  if (rc == ERR_OK) rc = ClsSetCommandTexts(static_cast<ClsCommand_t*>(pprint->payload), u"PPRINT", u"Z INSTANCE");
  if (rc == ERR_OK) rc = lead.Marker(CLS_MK_ZLEVEL);
  if (rc != ERR_OK) {
    lead.Release();
    return ErrorFail(rc, kSrc);
  }
  zlevel = ClsNext(pprint);

  const CLSToolOp_t* firstMove = nullptr;
  const CLSToolOp_t* lastMove = nullptr;
  for (const CLSToolOp_t* r = from; r != nullptr && r != end; r = ClsNext(r)) {
    if (!IsEntryMove(r)) continue;
    if (firstMove == nullptr) firstMove = r;
    lastMove = r;
  }

  Chain copies{doc};
  // Either sign of the step gives an order from the top down. count 4 and zStep 2 raise the copies
  // by 6, 4, 2, and they go before the template; zStep -2 gives -2, -4, -6, and they go after it.
  for (int32_t i = 1; rc == ERR_OK && i < count; ++i) {
    const int32_t t = zStep >= 0.0 ? count - i : i;
    rc = AddInstance(copies, {pprint, zlevel}, from != nullptr ? from : end, end, firstMove, lastMove, clearance,
                     t * zStep);
  }
  if (rc != ERR_OK) {
    copies.Release();
    lead.Release();
    return ErrorFail(rc, kSrc);
  }

  // Head up to the anchor, then the template, copies before or after it.
  CLSToolOp_t* tpl = lead.head;
  if (from != nullptr) {
    // From here on no record is made. The document keeps the records up to the anchor, and the
    // rest is hung behind the lead records.
    BsListNode_t* head = doc->records;
    BsListNode_t* cut = from;
    BsListSplitBefore(cut, &head);
    doc->records = static_cast<CLSToolOp_t*>(head);
    BsListAppendListTyped(static_cast<CLSToolOp_t*>(cut), &tpl);
  }
  if (zStep >= 0.0) {
    if (copies.head != nullptr) BsListAppendListTyped(copies.head, &doc->records);
    BsListAppendListTyped(tpl, &doc->records);
  } else {
    BsListAppendListTyped(tpl, &doc->records);
    if (copies.head != nullptr) BsListAppendListTyped(copies.head, &doc->records);
  }
  return ERR_OK;
}

// The tool goes out along p's radial direction to the radius, around the axis in steps, then in to
// q. axis must have unit length, because the fallback directions subtract their part along it
// without dividing by its squared length.
ErrorKind ClsAddRotaryLink(const Vec3_t* axisPoint, const Vec3_t* axis, double radius, const Vec3_t* p,
                           const Vec3_t* q, ClsDocument_t* doc) {
  if (axisPoint == nullptr || axis == nullptr || p == nullptr || q == nullptr || doc == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t b{axisPoint->x + axis->x, axisPoint->y + axis->y, axisPoint->z + axis->z};
  Vec3_t fp{}, fq{};
  double t = 0.0;
  if (CvProjectOnLine3D(p, axisPoint, &b, &fp, &t, nullptr) != ERR_OK ||
      CvProjectOnLine3D(q, axisPoint, &b, &fq, &t, nullptr) != ERR_OK)
    return ErrorFail(ERR_DEGENERATE, kSrc);
  Vec3_t dp = Sub(*p, fp), dq = Sub(*q, fq);
  const bool pOnAxis = VecNormalize(&dp) != ERR_OK;
  const bool qOnAxis = VecNormalize(&dq) != ERR_OK;
  if (pOnAxis || qOnAxis) {
    // A point on the axis has no radial direction of its own: it takes the
    // other point's, or the frame's X axis (Y when X lies along the axis).
    Vec3_t fallback{doc->axes.m[0], doc->axes.m[1], doc->axes.m[2]};
    // Takes away the part of X that runs along the axis. For an axis equal to X, along is 1,
    // radial becomes zero and Y is tried.
    const double along = fallback.x * axis->x + fallback.y * axis->y + fallback.z * axis->z;
    Vec3_t radial{fallback.x - along * axis->x, fallback.y - along * axis->y, fallback.z - along * axis->z};
    if (VecNormalize(&radial) != ERR_OK) {
      fallback = Vec3_t{doc->axes.m[3], doc->axes.m[4], doc->axes.m[5]};
      const double a2 = fallback.x * axis->x + fallback.y * axis->y + fallback.z * axis->z;
      radial = Vec3_t{fallback.x - a2 * axis->x, fallback.y - a2 * axis->y, fallback.z - a2 * axis->z};
      VecNormalize(&radial);
    }
    if (pOnAxis && qOnAxis) {
      dp = radial;
      dq = radial;
    } else if (pOnAxis) {
      dp = dq;
    } else {
      dq = dp;
    }
  }
  const double dot = dp.x * dq.x + dp.y * dq.y + dp.z * dq.z;
  // Equal points alone are not enough: close to the axis, two points within the tolerance can lie
  // on opposite sides, and the tool still has to turn.
  if (VecDistanceWithin(kTolPoint, p, q) && std::fabs(dot - 1.0) <= kTolZero) return ERR_OK;

  ErrorKind rc = ClsAddMarker(CLS_MK_RETRACT, doc);
  const Vec3_t out{fp.x + radius * dp.x, fp.y + radius * dp.y, fp.z + radius * dp.z};
  if (rc == ERR_OK) rc = ClsAddGotoAxis(&out, &dp, doc);
  double sweep = 0.0;
  Vec3_t turnAxis = *axis;
  if (rc == ERR_OK && VecAngleBetween(&dp, &dq, axis, &sweep) == ERR_OK) {
    // Takes the shorter way round: 270 degrees about the axis become 90 about its reverse.
    if (sweep > kPi) {
      turnAxis = Vec3_t{-axis->x, -axis->y, -axis->z};
      sweep = kTwoPi - sweep;
    }
    if (sweep > kTolPoint) {
      rc = ClsAddMarker(CLS_MK_TRANSFER, doc);
      // i runs from 1 to 9, since steps 0 and 10 are the points out and in. The foot on the axis
      // advances with the turn, which makes a helix: for a sweep of 90 degrees, each step turns 9
      // and covers a tenth of the way from fp to fq.
      for (int32_t i = 1; rc == ERR_OK && i < kRotaryLinkSteps; ++i) {
        Vec3_t di{};
        VecRotate(&dp, &turnAxis, sweep * i / kRotaryLinkSteps, &di);
        const double f = static_cast<double>(i) / kRotaryLinkSteps;
        const Vec3_t pt{fp.x + (fq.x - fp.x) * f + radius * di.x, fp.y + (fq.y - fp.y) * f + radius * di.y,
                        fp.z + (fq.z - fp.z) * f + radius * di.z};
        rc = ClsAddGotoAxis(&pt, &di, doc);
      }
    }
  }
  const Vec3_t in{fq.x + radius * dq.x, fq.y + radius * dq.y, fq.z + radius * dq.z};
  if (rc == ERR_OK) rc = ClsAddGotoAxis(&in, &dq, doc);
  if (rc == ERR_OK) rc = ClsAddMarker(CLS_MK_ENGAGE, doc);
  if (rc == ERR_OK) rc = ClsAddGotoAxis(q, &dq, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

/*
 * Repeats the stretch of a CL document from its first to its last move along a line, over a grid
 * or around an axis. The records after the last move are cut off first, the copies grow in a
 * separate chain, and at the end the document is joined again as stretch, copies, trailer. Keeping
 * the copies apart means that reading the stretch does not run into records just made. Every
 * successful Open needs its Close, also after an error, or the trailer would be lost from the
 * document.
 */
#include "cls/ClsPattern.h"

#include <cstdio>

#include "base/bslist.h"
#include "base/UStr.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "cls/ClsTransform.h"

namespace {

const char kSrc[] = "src/CLS";

// The document split for copying: the stretch stays in the record list, the
// trailer is held aside, the copies gather in a chain of their own.
struct Split {
  ClsDocument_t* doc = nullptr;
  CLSToolOp_t* first = nullptr;
  CLSToolOp_t* last = nullptr;
  // Held only between Open and Close; null when the last move also ends the list.
  CLSToolOp_t* trailer = nullptr;
  CLSToolOp_t* copies = nullptr;
};

ErrorKind Open(ClsDocument_t* doc, Split* s) {
  s->doc = doc;
  s->first = ClsFirstMove(doc);
  s->last = ClsLastMove(doc);
  // Fails before anything is cut, so no Close is needed in this case.
  if (s->first == nullptr || s->last == nullptr) return ERR_BAD_ARG;
  // In the ring, the record after the end is the head again, so reaching the head means nothing
  // follows the last move.
  if (ClsNext(s->last) != doc->records) {
    BsListNode_t* head = doc->records;
    BsListNode_t* cut = ClsNext(s->last);
    BsListSplitBefore(cut, &head);
    doc->records = static_cast<CLSToolOp_t*>(head);
    s->trailer = static_cast<CLSToolOp_t*>(cut);
  }
  return ERR_OK;
}

// Joins the copies when all were made (they are released otherwise), then
// the trailer.
ErrorKind Close(Split* s, ErrorKind rc) {
  if (rc == ERR_OK && s->copies != nullptr) {
    BsListAppendListTyped(s->copies, &s->doc->records);
  } else {
    // After a failure the copies are freed one by one, and with the trailer put back the document
    // has its former records in their former order.
    CLSToolOp_t* r = nullptr;
    while (s->copies != nullptr && BsListPopFirstTyped(&s->copies, &r) == ERR_OK) ClsFreeRecord(s->doc, &r);
  }
  s->copies = nullptr;
  // Comes after the copies have been joined, so the closing records stay at the end of the
  // document.
  if (s->trailer != nullptr) BsListAppendListTyped(s->trailer, &s->doc->records);
  s->trailer = nullptr;
  return rc;
}

ErrorKind Add(Split* s, int32_t type, CLSToolOp_t** out) {
  CLSToolOp_t* r = nullptr;
  const ErrorKind rc = ClsNewRecord(type, s->doc, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Linked as soon as it exists, so Close also finds and frees a record whose filling fails later.
  BsListAppendTyped(r, &s->copies);
  if (out != nullptr) *out = r;
  return ERR_OK;
}

ErrorKind AddMarker(Split* s, int32_t code) {
  CLSToolOp_t* r = nullptr;
  const ErrorKind rc = Add(s, CLS_REC_MARKER, &r);
  if (rc == ERR_OK) r->marker = code;
  return rc;
}

// A move like the entry record (GOTO or GOTO with axis, keeping its axis).
ErrorKind AddMove(Split* s, const CLSToolOp_t* like, const Vec3_t& p) {
  // The entry record must be a GOTO or a GOTO with axis: the other branch treats the payload as a
  // ClsGoto_t without asking.
  CLSToolOp_t* r = nullptr;
  const ErrorKind rc = Add(s, like->type, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (like->type == CLS_REC_GOTO_AXIS) {
    ClsGotoAxis_t* g = static_cast<ClsGotoAxis_t*>(r->payload);
    g->axis = static_cast<const ClsGotoAxis_t*>(like->payload)->axis;
    g->point = p;
  } else {
    static_cast<ClsGoto_t*>(r->payload)->point = p;
  }
  return ERR_OK;
}

Vec3_t Plus(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x + b.x, a.y + b.y, a.z + b.z}; }

ErrorKind AddDisplaced(Split* s, const CLSToolOp_t* src, const Vec3_t& v) {
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = Add(s, src->type, &r);
  if (rc == ERR_OK) rc = ClsCopyRecord(src, r);
  // Records without a payload, such as those that carry nothing to displace, are finished once
  // copied.
  if (rc != ERR_OK || r->payload == nullptr) return rc;
  switch (r->type) {
    case CLS_REC_GOTO:
    case CLS_REC_GOTO_AXIS: {
      // One cast serves both record types, which relies on the point being the first member of
      // both payloads.
      Vec3_t* p = static_cast<Vec3_t*>(r->payload);
      *p = Plus(*p, v);
      break;
    }
    case CLS_REC_CIRCLE:
    case CLS_REC_HPARMS:
    case CLS_REC_SPARMS: {
      Vec3_t& c = static_cast<ClsCircle_t*>(r->payload)->centre;
      c = Plus(c, v);
      break;
    }
    // A cycle keeps its moves in a nested document, which has to be shifted along with the rest.
    case CLS_REC_CYCLE: rc = ClsTranslate(static_cast<ClsCycle_t*>(r->payload)->nested, &v); break;
    default: break;
  }
  return rc;
}

bool IsEntryType(int32_t type) { return type == CLS_REC_GOTO || type == CLS_REC_GOTO_AXIS; }

// One copy of the stretch at offset v, entered at the first GOTO (or GOTO
// with axis) through a transfer at transferZ (or at the offset point when
// null), an engage and a cut move.
ErrorKind AddEnteredCopy(Split* s, const Vec3_t& v, const double* transferZ) {
  bool entered = false;
  ErrorKind rc = ERR_OK;
  for (const CLSToolOp_t* r = s->first; rc == ERR_OK; r = ClsNext(r)) {
    // Only the first entry move is replaced by the sequence; later ones are copied and shifted
    // like other records. For an entry at (10, 0, -2), an offset of (50, 0, 0) and a transfer
    // height of 25, the copy transfers to (60, 0, 25), engages to (60, 0, -2) and starts cutting
    // there.
    if (!entered && IsEntryType(r->type) && r->payload != nullptr) {
      entered = true;
      const Vec3_t p = Plus(*ClsMovePoint(r), v);
      Vec3_t above = p;
      if (transferZ != nullptr) above.z = *transferZ;
      rc = AddMarker(s, CLS_MK_TRANSFER);
      if (rc == ERR_OK) rc = AddMove(s, r, above);
      if (rc == ERR_OK) rc = AddMarker(s, CLS_MK_ENGAGE);
      if (rc == ERR_OK) rc = AddMove(s, r, p);
      if (rc == ERR_OK) rc = AddMarker(s, CLS_MK_CUT);
      if (rc == ERR_OK) rc = AddMove(s, r, p);
    } else {
      rc = AddDisplaced(s, r, v);
    }
    // Tested after copying, because the last move belongs to the stretch; without it the walk
    // would go round the ring again.
    if (r == s->last) break;
  }
  return rc;
}

}  // namespace

ErrorKind ClsLinearPattern(int32_t count, const Vec3_t* offset, ClsDocument_t* doc) {
  if (doc == nullptr) return ERR_OK;
  if (offset == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (count == 0) return ERR_OK;
  Split s;
  if (Open(doc, &s) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  for (int32_t i = 1; rc == ERR_OK && i <= count; ++i) {
    // Multiplied from the original offset, not added up copy by copy, so rounding errors do not
    // build up. An offset of 10 in x and a count of 3 give copies at 10, 20 and 30 beside the
    // original.
    const Vec3_t v{offset->x * i, offset->y * i, offset->z * i};
    rc = AddEnteredCopy(&s, v, nullptr);
  }
  rc = Close(&s, rc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsGridPattern(double clearance, int32_t plain, int32_t columns, int32_t rows, double dx, double dy,
                         ClsDocument_t* doc) {
  if (doc == nullptr) return ERR_OK;
  Split s;
  if (Open(doc, &s) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (plain != 0) {
    for (int32_t i = 0; rc == ERR_OK && i < columns; ++i) {
      for (int32_t k = 0; rc == ERR_OK && k < rows; ++k) {
        // The cell at (0, 0) is the original stretch, so a grid of 3 columns and 2 rows makes 5
        // copies.
        if (i == 0 && k == 0) continue;
        const Vec3_t v{i * dx, k * dy, 0.0};
        for (const CLSToolOp_t* r = s.first; rc == ERR_OK; r = ClsNext(r)) {
          rc = AddDisplaced(&s, r, v);
          if (r == s.last) break;
        }
      }
    }
  } else {
    // Goes row by row, while the plain form goes column by column. Numbering starts at 1 with the
    // original: with 3 columns, the cell at j = 1, k = 0 is instance 3 * 1 + 0 + 1 = 4. The
    // product is formed in 64 bits so that it cannot overflow on the way.
    for (int32_t j = 0; rc == ERR_OK && j < rows; ++j) {
      for (int32_t k = 0; rc == ERR_OK && k < columns; ++k) {
        if (j == 0 && k == 0) continue;
        char text[48];
        std::snprintf(text, sizeof text, "INSTANCE # %d",
                      static_cast<int32_t>(static_cast<int64_t>(columns) * j + k + 1));
        char16_t wide[48];
        UStrFromAnsi(text, wide, 48);
        CLSToolOp_t* cmd = nullptr;
        rc = Add(&s, CLS_REC_COMMAND, &cmd);
        if (rc == ERR_OK) rc = ClsSetCommandTexts(static_cast<ClsCommand_t*>(cmd->payload), u"PPRINT", wide);
        const Vec3_t v{k * dx, j * dy, 0.0};
        if (rc == ERR_OK) rc = AddEnteredCopy(&s, v, &clearance);
      }
    }
  }
  rc = Close(&s, rc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsCircularPattern(int32_t count, const Vec3_t* point, const Vec3_t* axis, double angle,
                             ClsDocument_t* doc) {
  if (doc == nullptr) return ERR_OK;
  if (point == nullptr || axis == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  // A count of 0 turns the document itself and makes no copy; it is not split, so the records
  // after the last move are turned too.
  if (count == 0) {
    rc = ClsRotate(doc, point, axis, angle);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  Split s;
  if (Open(doc, &s) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int32_t i = 1; rc == ERR_OK && i <= count; ++i) {
    ClsDocument_t* copy = nullptr;
    // The trailer is held aside and earlier copies are in their own chain, so each copy starts
    // from the original records alone. Its angle is a multiple of the step: 72 degrees and a count
    // of 4 give 72, 144, 216 and 288.
    rc = ClsCopy(doc, &copy);
    if (rc == ERR_OK) rc = ClsRotate(copy, point, axis, angle * i);
    if (rc == ERR_OK && copy->records != nullptr) {
      BsListAppendListTyped(copy->records, &s.copies);
      // The records now belong to the chain, so the temporary document has to let go of them
      // before it is destroyed.
      copy->records = nullptr;
    }
    ClsDestroy(&copy);
  }
  rc = Close(&s, rc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

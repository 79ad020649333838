/*
 * Walks a document's ring of records and drops, converts or replaces records in place. The steps
 * share no state but the document, yet their order matters: they read only its own record list, so
 * moves nested in a cycle are cleaned only if ClsExpandCycles has copied them out first. Markers
 * made from colour records can repeat each other, and ClsRemoveRepeats thins them only when it
 * runs afterwards. Loops that unlink records fetch the successor first, because the current record
 * may be gone by the end of the turn.
 */
#include "cls/ClsClean.h"

#include <cmath>
#include <cstdlib>

#include "base/array.h"
#include "base/bslist.h"
#include "base/tol.h"
#include "cls/ClsLinearize.h"
#include "cls/ClsMarker.h"

namespace {

const char kSrc[] = "src/CLS";

constexpr int kPointArrayStep = 10;
constexpr int32_t kColourWordLength = 5;  // "COLOR"

bool IsMoveKindMarker(const CLSToolOp_t* r) {
  return r->type == CLS_REC_MARKER && ClsMoveKindFromMarker(r->marker) != -1;
}

bool IsColourPaint(const CLSToolOp_t* r) {
  if (r->type != CLS_REC_PAINT || r->payload == nullptr) return false;
  const char16_t* w = static_cast<const ClsPaint_t*>(r->payload)->word;
  static const char16_t kColor[] = u"COLOR";
  // The bound includes index 5, so the terminator is compared too: "COLORS" fails there, and a
  // shorter word fails at its own terminator before anything beyond it is read.
  for (int i = 0; i <= kColourWordLength; ++i)
    if (w[i] != kColor[i]) return false;
  return true;
}

// Takes the pointer by value, so the caller's copy dangles afterwards; the caller must have read
// the next record already.
void Drop(ClsDocument_t* doc, CLSToolOp_t* r) {
  BsListRemoveTyped(r, &doc->records);
  ClsFreeRecord(doc, &r);
}

bool AnyNan(const double* values, int n) {
  for (int i = 0; i < n; ++i)
    if (std::isnan(values[i])) return true;
  return false;
}

// Only NaN counts as invalid; an infinite coordinate passes. Records without a payload and types
// not listed here are kept.
bool IsInvalidMove(const CLSToolOp_t* r) {
  if (r->payload == nullptr) return false;
  switch (r->type) {
    case CLS_REC_GOTO:
    case CLS_REC_GOTO_MULTIAXIS: {
      const Vec3_t* p = ClsMovePoint(r);
      const double v[] = {p->x, p->y, p->z};
      return AnyNan(v, 3);
    }
    case CLS_REC_GOTO_AXIS: {
      const ClsGotoAxis_t* g = static_cast<const ClsGotoAxis_t*>(r->payload);
      const double v[] = {g->point.x, g->point.y, g->point.z, g->axis.x, g->axis.y, g->axis.z};
      return AnyNan(v, 6);
    }
    case CLS_REC_CIRCLE: {
      const ClsCircle_t* c = static_cast<const ClsCircle_t*>(r->payload);
      const double v[] = {c->radius, c->centre.x, c->centre.y, c->centre.z};
      return AnyNan(v, 4);
    }
    default: return false;
  }
}

// The first linear move after r, before the list closes at head.
CLSToolOp_t* NextLinear(CLSToolOp_t* r, CLSToolOp_t* head) {
  // Stopping at head keeps the search from wrapping round, so an arc after the last linear move
  // gets null instead of a move from the start of the list.
  for (CLSToolOp_t* q = ClsNext(r); q != head; q = ClsNext(q))
    if (ClsIsLinearType(q->type) && q->payload != nullptr) return q;
  return nullptr;
}

}  // namespace

ErrorKind ClsRemoveRepeats(ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (doc->records == nullptr) return ERR_OK;

  // First pass: repeated PAINT values and marker codes.
  int32_t lastPaint = -1, lastMarker = -1;
  CLSToolOp_t* kept = nullptr;  // the record kept last
  CLSToolOp_t* r = doc->records;
  // Fixed before the loop because drops can change the head. The end test is also made before the
  // record can be freed, so dropping the tail still ends the lap.
  CLSToolOp_t* const tail = ClsPrev(doc->records);
  for (bool done = false; !done;) {
    done = r == tail;
    CLSToolOp_t* next = ClsNext(r);
    bool drop = false;
    if (r->type == CLS_REC_PAINT && r->payload != nullptr) {
      const int32_t v = static_cast<const ClsPaint_t*>(r->payload)->value;
      // Records in between do not reset the comparison: PAINT 5, GOTO, PAINT 5 loses the second
      // PAINT.
      drop = v == lastPaint;
      lastPaint = v;
    } else if (r->type == CLS_REC_MARKER) {
      const int32_t code = r->marker;
      if (code == lastMarker) {
        // TRANSFER, GOTO, TRANSFER keeps both markers because the record kept last is the GOTO,
        // while any other code repeated across a GOTO is dropped.
        drop = code != CLS_MK_TRANSFER ||
               (kept != nullptr && kept->type == CLS_REC_MARKER && kept->marker == CLS_MK_TRANSFER);
      }
      lastMarker = code;
    }
    if (drop)
      Drop(doc, r);
    else
      kept = r;
    r = next;
  }

  // Second pass: a move-kind marker followed straight by another is dropped;
  // the list is a ring, so the last record is followed by the first.
  if (doc->records == nullptr || ClsNext(doc->records) == doc->records) return ERR_OK;
  r = doc->records;
  CLSToolOp_t* last = ClsPrev(doc->records);
  for (bool done = false; !done && doc->records != nullptr;) {
    done = r == last;
    CLSToolOp_t* next = ClsNext(r);
    // In a run of three such markers the first two go and the third stays, so the latest kind
    // wins. The test against r itself saves a marker that has become the only record left.
    if (next != r && IsMoveKindMarker(r) && IsMoveKindMarker(next)) Drop(doc, r);
    r = next;
  }
  return ERR_OK;
}

ErrorKind ClsRemoveInvalidMoves(ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (doc->records == nullptr) return ERR_OK;
  CLSToolOp_t* r = doc->records;
  CLSToolOp_t* const tail = ClsPrev(doc->records);
  for (bool done = false; !done;) {
    done = r == tail;
    CLSToolOp_t* next = ClsNext(r);
    if (IsInvalidMove(r)) {
      BsListRemoveTyped(r, &doc->records);
      ClsFreeRecordAndNode(&r);
    }
    r = next;
  }
  return ERR_OK;
}

// Arcs are cut first, while their end points still have the original heights; lowering those
// points first would move them off the arc. A failure in the first pass returns before any move is
// lowered, but arcs already replaced stay replaced.
ErrorKind ClsClampZ(double ceiling, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Array_t* points = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(Vec3_t)), kPointArrayStep, kPointArrayStep, &points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double tol = 0.0;
  TolGet(TOL_SLOT_CHORD, &tol);

  if (doc->records != nullptr) {
    // First pass: arcs rising above the ceiling become points.
    const CLSToolOp_t* lastGoto = nullptr;
    CLSToolOp_t* r = doc->records;
    do {
      CLSToolOp_t* next = ClsNext(r);
      if (r->type == CLS_REC_GOTO && r->payload != nullptr) {
        // Until a GOTO has been seen no arc can be replaced, so the head record never is, and the
        // loop's end test against doc->records stays valid.
        lastGoto = r;
      } else if (r->type == CLS_REC_CIRCLE && r->payload != nullptr && lastGoto != nullptr) {
        CLSToolOp_t* end = NextLinear(r, doc->records);
        const ClsCircle_t* c = static_cast<const ClsCircle_t*>(r->payload);
        // An arc without its end move, or one that cannot be cut into
        // points, stays.
        if (end != nullptr && ClsArcToPoints(tol, c, ClsMovePoint(lastGoto), ClsMovePoint(end), points) == ERR_OK) {
          // Starting from minus infinity means an empty point list never exceeds the ceiling, and
          // the arc stays.
          double top = -HUGE_VAL;
          for (int i = 0; i < ArrayCount(points); ++i) top = std::fmax(top, static_cast<Vec3_t*>(ArrayAt(points, i))->z);
          // With a ceiling of 50, an arc whose points reach 52 is replaced and the second pass
          // lowers the 52 to 50; one that peaks at exactly 50 remains an arc.
          if (ceiling < top) {
            CLSToolOp_t* chain = nullptr;
            for (int i = 0; rc == ERR_OK && i < ArrayCount(points); ++i) {
              CLSToolOp_t* g = nullptr;
              rc = ClsNewRecord(CLS_REC_GOTO, doc, &g);
              if (rc == ERR_OK) {
                static_cast<ClsGoto_t*>(g->payload)->point = *static_cast<Vec3_t*>(ArrayAt(points, i));
                BsListAppendTyped(g, &chain);
              }
            }
            if (rc != ERR_OK) {
              // The chain is not linked into the document yet, so it is freed here record by
              // record and the arc stays in place.
              CLSToolOp_t* g = nullptr;
              while (chain != nullptr && BsListPopFirstTyped(&chain, &g) == ERR_OK) ClsFreeRecord(doc, &g);
              ArrayFree(points);
              return ErrorFail(rc, kSrc);
            }
            // The chain takes the arc's place.
            CLSToolOp_t* anchor = r;
            BsListNode_t* at = anchor;
            BsListInsertListAfter(chain, &at);
            BsListRemoveTyped(r, &doc->records);
            ClsFreeRecordAndNode(&r);
            // The last point of the chain, now just before next, becomes the start point for a
            // following arc.
            lastGoto = ClsPrev(next);
          }
        }
      }
      r = next;
    } while (r != doc->records);

    // Second pass: every linear move lowered onto the ceiling.
    r = doc->records;
    do {
      if (ClsIsLinearType(r->type) && r->payload != nullptr) {
        // Relies on every linear payload beginning with its point, whatever the record type.
        Vec3_t* p = static_cast<Vec3_t*>(r->payload);
        if (p->z > ceiling) p->z = ceiling;
      }
      r = ClsNext(r);
    } while (r != doc->records);
  }
  ArrayFree(points);
  return ERR_OK;
}

ErrorKind ClsColorFeedsToMarkers(ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (doc->records == nullptr) return ERR_OK;
  CLSToolOp_t* r = doc->records;
  do {
    if (IsColourPaint(r)) {
      // Read before the payload is released, since the value lives in it. The record itself is
      // reused, so its place in the list does not change.
      const int32_t colour = static_cast<const ClsPaint_t*>(r->payload)->value;
      const int32_t code = ClsMarkerFromMoveKind(ClsMoveKindFromColor(colour));
      ClsReleasePayload(r);
      r->type = CLS_REC_MARKER;
      r->marker = code;
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return ERR_OK;
}

ErrorKind ClsExpandCycles(ClsDocument_t* doc) {
  if (doc == nullptr || doc->records == nullptr) return ERR_OK;
  CLSToolOp_t* r = doc->records;
  CLSToolOp_t* const tail = ClsPrev(doc->records);
  for (bool done = false; !done;) {
    done = r == tail;
    // Taken before the splice, so the copies are not visited and a CYCLE among them stays a CYCLE.
    CLSToolOp_t* next = ClsNext(r);
    if (r->type == CLS_REC_CYCLE) {
      const ClsCycle_t* cycle = static_cast<const ClsCycle_t*>(r->payload);
      CLSToolOp_t* chain = nullptr;
      ErrorKind rc = ERR_OK;
      if (cycle != nullptr && cycle->nested != nullptr && cycle->nested->records != nullptr) {
        const CLSToolOp_t* head = cycle->nested->records;
        const CLSToolOp_t* q = head;
        do {
          CLSToolOp_t* copy = nullptr;
          rc = ClsNewRecord(q->type, nullptr, &copy);
          if (rc == ERR_OK) {
            rc = ClsCopyRecord(q, copy);
            // This copy has not joined the chain yet, so freeing the chain below would miss it.
            if (rc != ERR_OK) ClsFreeRecordAndNode(&copy);
          }
          if (rc == ERR_OK) BsListAppendTyped(copy, &chain);
          q = ClsNext(q);
        } while (rc == ERR_OK && q != head);
      }
      if (rc != ERR_OK) {
        // The failing cycle is still linked and whole; cycles expanded earlier in the walk stay
        // expanded.
        ClsFreeRecordList(&chain);
        return ErrorFail(rc, kSrc);
      }
      if (chain != nullptr) {
        BsListNode_t* at = r;
        BsListInsertListAfter(chain, &at);
      }
      // Reached with an empty chain too, so a cycle without nested records simply disappears.
      ClsRecycleRecord(doc, &r);
    }
    r = next;
  }
  return ERR_OK;
}

void ClsRecycleRecord(ClsDocument_t* doc, CLSToolOp_t** record) {
  if (record == nullptr || *record == nullptr) return;
  // With a null document the unlinking is skipped, so the record must not be in a list then.
  if (doc != nullptr) BsListRemoveTyped(*record, &doc->records);
  ClsFreeRecord(doc, record);
  *record = nullptr;
}

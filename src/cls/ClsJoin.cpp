/*
 * Edits CL documents held as circular lists of records. Linked appends copy the motion record by
 * record into a scratch document that borrows the target's pool, then splice the finished chain
 * in, so the target's list changes only at the end. Mirroring rewrites points in place, and the
 * mirrored append applies it to a full copy before splicing that in. Crossing events sit in a ring
 * read two at a time, so adding or dropping one at an end regroups the pairs, and lifting raises
 * the records those pairs bound. Corner feeds are stripped first and then rebuilt level by level.
 */
#include "cls/ClsJoin.h"

#include <vector>

#include "base/bslist.h"
#include "base/tol.h"
#include "cls/ClsBoundary.h"
#include "cls/ClsBuild.h"
#include "cls/ClsInstances.h"
#include "cls/ClsMarker.h"
#include "cls/ClsMeasure.h"
#include "cls/ClsQuery.h"
#include "cls/ClsTransform.h"

namespace {

const char kSrc[] = "src/CLS";

// The payload test is needed because the lift loop goes on to read the payload as a point.
bool IsMove(const CLSToolOp_t* r) { return ClsIsLinearType(r->type) && r->payload != nullptr; }

// Records built aside for a document: a scratch document that borrows the
// owner's pool (so released nodes are reused) and its frame (which link
// builders read). Commit links the records in at the owner's tail; Abort
// releases them into the pool. Either way the pool goes back to the owner.
class Aside {
 public:
  explicit Aside(ClsDocument_t* owner) : owner_(owner) {}
  ~Aside() { Abort(); }
  ErrorKind Open() {
    const ErrorKind rc = ClsCreate(&doc_);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    doc_->origin = owner_->origin;
    doc_->axes = owner_->axes;
    doc_->pool = owner_->pool;
    // One pool must not belong to two documents, so the owner has none until Close hands it back;
    // nothing may allocate or free records through the owner in between.
    owner_->pool = nullptr;
    return ERR_OK;
  }
  ClsDocument_t* doc() const { return doc_; }
  void Commit() {
    CLSToolOp_t* chain = doc_->records;
    // Detached before Close, which destroys the scratch document and must not take the committed
    // records with it.
    doc_->records = nullptr;
    if (chain != nullptr) BsListAppendListTyped(chain, &owner_->records);
    Close();
  }
  void Abort() {
    // The destructor also comes here after Commit and then has nothing left to do, which relies on
    // ClsDestroy having reset doc_.
    if (doc_ == nullptr) return;
    // Cleared while the pool is still attached, so that the released nodes are in it when Close
    // gives it back.
    ClsClear(doc_);
    Close();
  }

 private:
  void Close() {
    owner_->pool = doc_->pool;
    // Taken off the scratch document so that destroying it cannot touch the pool the owner holds
    // again.
    doc_->pool = nullptr;
    ClsDestroy(&doc_);
  }
  ClsDocument_t* owner_;
  ClsDocument_t* doc_ = nullptr;
};

ErrorKind AppendCopy(const CLSToolOp_t* source, ClsDocument_t* doc) {
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = ClsNewRecord(source->type, doc, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsCopyRecord(source, r);
  // Linked even when a nested copy failed, so that what it holds is freed
  // with the rest.
  ClsAppendRecord(doc, r);
  return rc;
}

// Borrowed pointers to the caller's point and axis, used only for the duration of one append.
struct RotaryLink {
  const Vec3_t* point;
  const Vec3_t* axis;
  double radius;
};

ErrorKind AddLink(const Vec3_t& from, const CLSToolOp_t* to, bool first, const RotaryLink* rotary,
                  ClsDocument_t* doc) {
  const Vec3_t& p = *ClsMovePoint(to);
  // The rotary link is taken only when the very first record of the motion is a GOTO with axis.
  // One reached later, after multi-axis GOTOs, gets the plain transfer link even if rotary data
  // was given.
  if (rotary != nullptr && first && to->type == CLS_REC_GOTO_AXIS)
    return ClsAddRotaryLink(rotary->point, rotary->axis, rotary->radius, &from, &p, doc);
  return ClsAddTransferLink(&from, &p, from.z > p.z ? from.z : p.z, doc);
}

// Copies the source's motion behind the target's last move. With marker M, a motion a, b starting
// with a GOTO yields M, link, CUT, a, b; a multi-axis x followed by GOTO a yields M, x, link, CUT,
// a. A motion made of multi-axis moves alone never gets a link or a CUT marker.
ErrorKind AppendLinked(const int32_t* marker, const RotaryLink* rotary, const ClsDocument_t* source,
                       ClsDocument_t* target) {
  if (source == nullptr) return ERR_OK;
  if (target == nullptr) return ERR_BAD_ARG;
  const CLSToolOp_t* first = ClsFirstMove(source);
  const CLSToolOp_t* last = ClsLastMove(source);
  if (first == nullptr || last == nullptr) return ERR_BAD_ARG;
  const CLSToolOp_t* targetLast = ClsLastMove(target);
  const bool hasLast = targetLast != nullptr;
  // Without a move in the target there is nowhere to link from; the zero point is then only a
  // filler, since hasLast guards its use.
  const Vec3_t from = hasLast ? *ClsMovePoint(targetLast) : Vec3_t{0.0, 0.0, 0.0};

  Aside aside(target);
  ErrorKind rc = aside.Open();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ClsDocument_t* doc = aside.doc();
  bool linked = false;
  // The exit test sits at the bottom so that the last move is copied too, and a motion of a single
  // record (first equal to last) runs exactly once.
  for (const CLSToolOp_t* r = first;; r = ClsNext(r)) {
    if (!linked) {
      if (r->type == CLS_REC_GOTO || r->type == CLS_REC_GOTO_AXIS) {
        if (r == first && marker != nullptr) rc = ClsAddMarker(*marker, doc);
        if (rc == ERR_OK && hasLast) rc = AddLink(from, r, r == first, rotary, doc);
        if (rc == ERR_OK) rc = ClsAddMarker(CLS_MK_CUT, doc);
        linked = true;
      } else if (marker != nullptr) {
        rc = ClsAddMarker(*marker, doc);
      }
    }
    if (rc == ERR_OK) rc = AppendCopy(r, doc);
    // Returning here runs the destructor of aside, which drops the partial chain and gives the
    // pool back.
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (r == last) break;
  }
  aside.Commit();
  return ERR_OK;
}

// Reflects one coordinate about the plane through o: with o.z = 10, a height of 4 becomes 2 * 10 -
// 4 = 16. The callers have checked the kind, so the default case stands for X.
void MirrorPoint(Vec3_t* p, int32_t kind, const Vec3_t& o) {
  switch (kind) {
    case CLS_MIRROR_Z: p->z = 2.0 * o.z - p->z; break;
    case CLS_MIRROR_Y: p->y = 2.0 * o.y - p->y; break;
    default: p->x = 2.0 * o.x - p->x; break;
  }
}

ErrorKind MirrorRecords(ClsDocument_t* doc, int32_t kind, const Vec3_t& o) {
  if (doc->records == nullptr) return ERR_OK;
  CLSToolOp_t* r = doc->records;
  do {
    if (r->payload != nullptr) {
      if (ClsIsLinearType(r->type)) {
        // The cast needs the point to be the first member of the payload of each linear move type.
        MirrorPoint(static_cast<Vec3_t*>(r->payload), kind, o);
      } else if (r->type == CLS_REC_CIRCLE || r->type == CLS_REC_HPARMS || r->type == CLS_REC_SPARMS) {
        ClsCircle_t* c = static_cast<ClsCircle_t*>(r->payload);
        MirrorPoint(&c->centre, kind, o);
        c->axis = Vec3_t{-c->axis.x, -c->axis.y, -c->axis.z};
      } else if (r->type == CLS_REC_CYCLE) {
        ClsDocument_t* nested = static_cast<ClsCycle_t*>(r->payload)->nested;
        if (nested != nullptr) {
          // A nested document goes through the whole of ClsMirror, so its own frame is looked up,
          // applied and undone separately from the outer one.
          const ErrorKind rc = ClsMirror(nested, kind, &o);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
      }
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return ERR_OK;
}

// Compares within kTolZero, so rounding noise in an event's point does not hide a match.
bool PointsEqual(const Vec3_t& a, const Vec3_t& b) { return VecDistanceWithin(kTolZero, &a, &b) != 0; }

// Inserts a detached record right after the anchor.
void LinkAfter(CLSToolOp_t* record, CLSToolOp_t* anchor) {
  // The list call wants the address of an anchor pointer; a local one keeps the caller's pointer
  // out of its reach.
  BsListNode_t* a = anchor;
  BsListInsertAfter(record, &a);
}

void LinkChainAfter(CLSToolOp_t* chain, CLSToolOp_t* anchor) {
  BsListNode_t* a = anchor;
  BsListInsertListAfter(chain, &a);
}

// 1 when the walk from start reaches end without passing the end of the
// document's list or coming round to start again.
bool Reaches(const ClsDocument_t* doc, const CLSToolOp_t* start, const CLSToolOp_t* end) {
  for (const CLSToolOp_t* r = start;;) {
    if (r == end) return true;
    r = ClsNext(r);
    // The second test ends the walk when start lies on a chain that does not contain the
    // document's head, which would otherwise circle for ever.
    if (r == doc->records || r == start) return false;
  }
}

ErrorKind NewCopy(const CLSToolOp_t* source, ClsDocument_t* doc, CLSToolOp_t** out) {
  ErrorKind rc = ClsNewRecord(source->type, doc, out);
  if (rc == ERR_OK) rc = ClsCopyRecord(source, *out);
  // The copy is still detached here, so it must be freed at once, unlike in AppendCopy, where the
  // scratch document cleans up.
  if (rc != ERR_OK && *out != nullptr) ClsFreeRecord(doc, out);
  return rc;
}

}  // namespace

ErrorKind ClsAppendLinked(const int32_t* marker, const ClsDocument_t* source, ClsDocument_t* target) {
  const ErrorKind rc = AppendLinked(marker, nullptr, source, target);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsAppendLinkedAxis(const int32_t* marker, const Vec3_t* axisPoint, const Vec3_t* axis, double radius,
                              const ClsDocument_t* source, ClsDocument_t* target) {
  if (axisPoint == nullptr || axis == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const RotaryLink rotary{axisPoint, axis, radius};
  const ErrorKind rc = AppendLinked(marker, &rotary, source, target);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsMirror(ClsDocument_t* doc, int32_t kind, const Vec3_t* point) {
  if (doc == nullptr || point == nullptr || kind < CLS_MIRROR_Z || kind > CLS_MIRROR_X)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const CvFrame_t frame = ClsWorldFrame(doc);
  const bool mapped = FrameIsIdentity(&frame) == 0;
  if (mapped) ClsTransformByFrame(1, &frame, doc);
  const ErrorKind rc = MirrorRecords(doc, kind, *point);
  // Undone before rc is examined, so that a failed mirror still leaves the coordinates in the
  // document's own frame.
  if (mapped) ClsTransformByFrame(0, &frame, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsAppendMirror(ClsDocument_t* doc, int32_t kind, const Vec3_t* point) {
  if (doc == nullptr || point == nullptr || kind < CLS_MIRROR_Z || kind > CLS_MIRROR_X)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* last = ClsLastMove(doc);
  if (ClsFirstMove(doc) == nullptr || last == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ClsDocument_t* copy = nullptr;
  ErrorKind rc = ClsCopy(doc, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The copy's own trailer goes; the document keeps its one at the end.
  CLSToolOp_t* copyLast = ClsLastMove(copy);
  // The list is circular, so the record before the head is the tail; tails are dropped until the
  // last linear move is the tail.
  while (ClsPrev(copy->records) != copyLast) {
    CLSToolOp_t* tail = ClsPrev(copy->records);
    BsListRemoveTyped(tail, &copy->records);
    ClsFreeRecord(copy, &tail);
  }
  rc = ClsMirror(copy, kind, point);
  if (rc != ERR_OK) {
    ClsDestroy(&copy);
    return ErrorFail(rc, kSrc);
  }
  CLSToolOp_t* chain = copy->records;
  // The chain now belongs to the document, so the copy must be empty before it is destroyed.
  copy->records = nullptr;
  if (last == ClsPrev(doc->records))
    BsListAppendListTyped(chain, &doc->records);
  else
    LinkChainAfter(chain, last);
  ClsDestroy(&copy);
  return ERR_OK;
}

// Swaps which stretches the pairs cover. Events A, B become first, A, B, last, so the pair A-B
// turns into first-A and B-last; events first, B, C, last shrink to B, C.
ErrorKind ClsCrossingToggleEnds(const ClsDocument_t* doc, Ring_t* ring) {
  if (doc == nullptr || ring == nullptr || RingIsEmpty(ring)) return ErrorFail(ERR_EMPTY, kSrc);
  CLSToolOp_t* first = ClsFirstMove(doc);
  CLSToolOp_t* last = ClsLastMove(doc);
  if (first == nullptr || last == nullptr) return ERR_OK;

  RingNode_t* head = RingFirstNode(ring);
  const ClsCrossing_t* e = static_cast<const ClsCrossing_t*>(head->payload);
  ErrorKind rc = ERR_OK;
  // Both record and point must match: an event on the first move's record but at another point
  // counts as a separate crossing.
  if (e->record == first && PointsEqual(e->point, *ClsMovePoint(first))) {
    RingRecycleNodeUnchecked(head, ring);
  } else {
    const ClsCrossing_t event{first, *ClsMovePoint(first)};
    rc = RingAddFirst(ring, &event);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  RingNode_t* tail = RingLastNode(ring);
  // The tail is read only after the head was changed, since removing the sole event leaves the
  // ring empty; the last move is then added.
  e = tail != nullptr ? static_cast<const ClsCrossing_t*>(tail->payload) : nullptr;
  if (e != nullptr && e->record == last && PointsEqual(e->point, *ClsMovePoint(last))) {
    RingRecycleNodeUnchecked(tail, ring);
  } else {
    const ClsCrossing_t event{last, *ClsMovePoint(last)};
    rc = RingAdd(ring, &event);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

int32_t ClsCrossingNextPair(const Ring_t* ring, int32_t enable, Vec3_t* firstPoint, Vec3_t* secondPoint,
                            CLSToolOp_t** firstRecord, CLSToolOp_t** secondRecord, int32_t* index) {
  if (enable == 0 || ring == nullptr || index == nullptr) return 0;
  const int32_t count = RingCount(ring);
  // Rounds up to an even index so that a pair never straddles two others: 3 gives 4, 4 stays 4,
  // and zero or less gives 0.
  int32_t k = *index <= 0 ? 0 : *index + (*index & 1);
  // An odd event at the end has no partner and is not delivered: with 5 events, k = 4 stops here.
  // The index is left unchanged.
  if (k + 1 >= count) return 0;
  const ClsCrossing_t* a = static_cast<const ClsCrossing_t*>(RingDataAt(ring, k));
  const ClsCrossing_t* b = static_cast<const ClsCrossing_t*>(RingDataAt(ring, k + 1));
  if (firstPoint != nullptr) *firstPoint = a->point;
  if (secondPoint != nullptr) *secondPoint = b->point;
  if (firstRecord != nullptr) *firstRecord = a->record;
  if (secondRecord != nullptr) *secondRecord = b->record;
  *index = k + 2;
  return 1;
}

// Works in two passes, first copying the end records, then linking and lifting. For A s B t D with
// s and t inside the motion, the result is A s s' B t t' D, where s' through t are lifted while s
// and t' stay at the old height.
ErrorKind ClsLiftCrossingPairs(int32_t absolute, const Ring_t* ring, ClsDocument_t* doc, double offset, double z,
                               int32_t* changed) {
  if (changed != nullptr) *changed = 0;
  if (ring == nullptr || doc == nullptr) return ERR_OK;
  CLSToolOp_t* first = ClsFirstMove(doc);
  CLSToolOp_t* last = ClsLastMove(doc);
  if (first == nullptr) return ERR_OK;

  // Every copy is made before the document changes, so a failure leaves it
  // as it was. A pair whose end does not follow its start in the document
  // (both on one record included) bounds no stretch and is passed over.
  struct Stretch {
    CLSToolOp_t* start;
    CLSToolOp_t* end;
    CLSToolOp_t* startCopy;
    CLSToolOp_t* endCopy;
  };
  std::vector<Stretch> stretches;
  const int32_t count = RingCount(ring);
  RingNode_t* node = RingFirstNode(ring);
  ErrorKind rc = ERR_OK;
  for (int32_t i = 0; i + 1 < count && rc == ERR_OK; i += 2) {
    CLSToolOp_t* s = static_cast<const ClsCrossing_t*>(node->payload)->record;
    node = RingNodeNext(node);
    CLSToolOp_t* t = static_cast<const ClsCrossing_t*>(node->payload)->record;
    node = RingNodeNext(node);
    // The node has already moved past both events, so skipping a pair keeps the following ones
    // aligned.
    if (s == nullptr || t == nullptr || s == t || !Reaches(doc, s, t)) continue;
    Stretch st{s, t, nullptr, nullptr};
    if (s != first) rc = NewCopy(s, doc, &st.startCopy);
    if (rc == ERR_OK && t != last) rc = NewCopy(t, doc, &st.endCopy);
    // Stored even when a copy failed, so that the cleanup below finds a start copy already made.
    stretches.push_back(st);
    // No stretch can follow the last linear move, so later pairs are not looked at.
    if (t == last) break;
  }
  if (rc != ERR_OK) {
    for (Stretch& st : stretches) {
      if (st.startCopy != nullptr) ClsFreeRecord(doc, &st.startCopy);
      if (st.endCopy != nullptr) ClsFreeRecord(doc, &st.endCopy);
    }
    return ErrorFail(rc, kSrc);
  }

  for (Stretch& st : stretches) {
    CLSToolOp_t* start = st.start;
    if (st.startCopy != nullptr) {
      LinkAfter(st.startCopy, st.start);
      st.start->flags &= ~CLS_FLAG_LIFTED;
      // Lifting starts at the copy, which leaves the original start record down.
      start = st.startCopy;
    }
    if (st.endCopy != nullptr) {
      LinkAfter(st.endCopy, st.end);
      st.endCopy->flags &= ~CLS_FLAG_LIFTED;
    }
    for (CLSToolOp_t* r = start;; r = ClsNext(r)) {
      if (IsMove(r)) {
        Vec3_t* p = static_cast<Vec3_t*>(r->payload);
        p->z = absolute != 0 ? z : p->z + offset;
        if (changed != nullptr) *changed = 1;
      }
      // Stops on the original end record, so the copy linked behind it is not lifted.
      if (r == st.end) break;
    }
  }
  return ERR_OK;
}

ErrorKind ClsApplyCornerFeeds(ClsDocument_t* doc, const ClsCornerFeedParams_t* params) {
  if (doc == nullptr || params == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Runs even when the parameters are disabled, so such a call strips existing splits; it also
  // keeps repeated calls from splitting already split moves.
  ErrorKind rc = ClsRemoveCornerFeeds(doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (doc->records == nullptr || params->enabled == 0) return ERR_OK;
  // The levels are counted first: asking the level search past the last
  // one would report a failure for a run that went well.
  int32_t levels = 0;
  const CLSToolOp_t* r = doc->records;
  do {
    if (r->type == CLS_REC_MARKER && r->marker == CLS_MK_ZLEVEL) ++levels;
    r = ClsNext(r);
  } while (r != doc->records);
  for (int32_t level = 0; level < levels; ++level) {
    CLSToolOp_t* levelFirst = nullptr;
    CLSToolOp_t* levelLast = nullptr;
    // The range is looked up anew for each level, because the work on earlier levels may have
    // added records. If a level fails, the ones before it keep their new feeds.
    rc = ClsFindLevelRange(doc, level, &levelFirst, &levelLast);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const ClsCursor_t cursor{doc, levelFirst, levelLast, levelFirst};
    rc = ClsCursorInsertCornerFeeds(&cursor, params);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

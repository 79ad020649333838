/*
 * Finds where a toolpath crosses boundary traces, a nest of boundaries or whatever a callback
 * reports, and cuts the path there. Given a document, a search clears the caller's ring and fills
 * it with events, each a record and a point in document coordinates. The record is the move that
 * starts the crossed step, the CIRCLE when the step lies on an arc, or an end move of the path.
 * ClsSplitAtCrossings turns such events into records and points the events at them, and
 * ClsCrossingPairsToTraces reads the ring two by two and builds a trace for each stretch. Both
 * rely on the events standing in path order. ClsSplitAtTrace searches and cuts in one go, without
 * a ring.
 */
#include "cls/ClsBoundary.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "cls/ClsLinearize.h"
#include "cls/ClsMeasure.h"
#include "cls/ClsQuery.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"
#include "trace/traceTransform.h"
#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/CLS";

// Room of the sample array: arc sampling gives at most this many points.
constexpr int kSamplePointRoom = 101;

bool IsMove(const CLSToolOp_t* r) { return r != nullptr && ClsIsLinearType(r->type) && r->payload != nullptr; }
// Unlike IsMove this needs a non-null record.
bool IsCircle(const CLSToolOp_t* r) { return r->type == CLS_REC_CIRCLE && r->payload != nullptr; }

// With t 0.25 between x 10 and x 30 the result is 10 + 0.25 * 20 = 15. t 0 gives a exactly, t 1
// gives b up to rounding.
Vec3_t Lerp(const Vec3_t& a, const Vec3_t& b, double t) {
  return Vec3_t{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// The pointer leads into the ring itself, so writing through it changes the event for later
// readers.
ClsCrossing_t* EventOf(RingNode_t* node) { return static_cast<ClsCrossing_t*>(node->payload); }

// The arrays and the two-vertex trace one crossing search works with.
class Scratch {
 public:
  // The object owns all three members, so it is handed on by pointer; a copy would free them a
  // second time.
  ~Scratch() {
    ArrayFree(crossings_);
    ArrayFree(samples_);
    RingDestroy(&segment_);
  }
  // Must succeed before any other method is used. It stops at the first failure, and the
  // destructor releases what was made until then.
  ErrorKind Open() {
    ErrorKind rc = TraceCrossingArrayCreate(kTraceCrossingGrowSmall, kTraceCrossingGrowSmall, &crossings_);
    if (rc == ERR_OK) rc = ArrayCreate(static_cast<int>(sizeof(Vec3_t)), kSamplePointRoom, kSamplePointRoom, &samples_);
    if (rc == ERR_OK) rc = TraceCreate(&segment_);
    // Segment only moves existing vertices, so the trace gets its two here, both at the origin for
    // now.
    const TraceVertex_t zero{};
    if (rc == ERR_OK) rc = TraceAddVertex(segment_, &zero);
    if (rc == ERR_OK) rc = TraceAddVertex(segment_, &zero);
    return rc;
  }
  // The working trace from a to b.
  Trace_t* Segment(const Vec3_t& a, const Vec3_t& b) {
    // Each call overwrites the same two vertices, so an earlier result is no longer valid after
    // the next call.
    TraceVertexSetPos(TraceNodeVertex(segment_->nodes), a);
    TraceVertexSetPos(TraceNodeVertex(RingNodeNext(segment_->nodes)), b);
    return segment_;
  }
  Array_t* crossings() const { return crossings_; }
  // The sample points of a CIRCLE between the linear moves around it; 0
  // points when either is missing.
  ErrorKind Sample(const ClsDocument_t* doc, const CLSToolOp_t* circle, int32_t* count) {
    *count = 0;
    // A CIRCLE record stores no end points; they come from the linear moves on either side.
    const CLSToolOp_t* before = ClsPrevMove(doc, circle);
    const CLSToolOp_t* after = ClsNextMove(doc, circle);
    if (before == nullptr || after == nullptr) return ERR_OK;
    // The points replace those of the previous call, so one arc must be finished before the next
    // is sampled.
    return ClsArcSamplePoints(static_cast<const ClsCircle_t*>(circle->payload), ClsMovePoint(before),
                              ClsMovePoint(after), count, &samples_);
  }
  const Vec3_t& SampleAt(int32_t i) const { return *static_cast<const Vec3_t*>(ArrayAt(samples_, i)); }
  // The parameters along the working trace of the crossings found, sorted;
  // onFirst tells which position of a crossing lies on the working trace.
  // A crossing at the very end of the step (the kernel puts it at param 0
  // on the segment past the last) is left out: the step that starts there
  // finds it again, or the end of the path is tested on its own. With
  // startToo, one at the very start is left out as well.
  std::vector<double> Params(bool onFirst, bool startToo) const {
    std::vector<double> ts;
    for (int i = 0; i < ArrayCount(crossings_); ++i) {
      const TraceCrossing_t* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings_, i));
      // A crossing holds one position per trace, in the order the two traces were passed to the
      // intersection call. The wrong choice would give a parameter along the boundary instead of
      // the step.
      const TracePosition_t& p = onFirst ? c->first : c->second;
      if (p.index >= 1) continue;
      // Keeps the interpolated point between the ends of the step even if the parameter lies
      // slightly outside 0 to 1.
      const double t = std::clamp(p.param, 0.0, 1.0);
      if (startToo && t <= 0.0) continue;
      ts.push_back(t);
    }
    // Crossings need not come in order along the step, but events and split records must.
    std::sort(ts.begin(), ts.end());
    return ts;
  }

 private:
  Array_t* crossings_ = nullptr;
  Array_t* samples_ = nullptr;
  Trace_t* segment_ = nullptr;
};

// The crossing search against one boundary trace.
struct TraceSearch {
  Trace_t* boundary;
  void* data;
  ClsProjectFn project;
  CvFrame_t world;
  Scratch* scratch;
  Ring_t* ring;

  Vec3_t Project(const Vec3_t& p) const {
    // Record points are in the document's frame; the projection expects world coordinates.
    const Vec3_t w = geo::FromFrame(world, p);
    // Without a projection the boundary is compared with the world point itself.
    if (project == nullptr) return w;
    TraceVertex_t v{};
    project(&w, data, &v);
    return TraceVertexPos(&v);
  }
  // Adds an event when the point lies inside or on the boundary.
  ErrorKind End(CLSToolOp_t* move) const {
    const Vec3_t q = Project(*ClsMovePoint(move));
    int32_t state = TRACE_NEST_OUTSIDE;
    const ErrorKind rc = TraceContainsPoint(&q, boundary, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The event takes the move's own point, not the projected one, which served for the test only.
    return state != TRACE_NEST_OUTSIDE ? ClsCrossingAdd(move, ClsMovePoint(move), ring) : ERR_OK;
  }
  // Events at the crossings of the step a-b, in order along it.
  ErrorKind Step(const Vec3_t& a, const Vec3_t& b, CLSToolOp_t* record) const {
    // The array is shared by all steps; results left from the step before would become events
    // again.
    ArrayClear(scratch->crossings());
    ErrorKind rc = TraceIntersect(boundary, scratch->Segment(Project(a), Project(b)), scratch->crossings());
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The boundary is passed first to TraceIntersect, so the step's position is the second one.
    for (double t : scratch->Params(false, false)) {
      // The parameter is found on the projected step but applied to the unprojected one, so the
      // event stays in document coordinates and its z runs between those of a and b.
      const Vec3_t p = Lerp(a, b, t);
      rc = ClsCrossingAdd(record, &p, ring);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
};

ErrorKind CrossingsWithTrace(const TraceSearch& s, const ClsDocument_t* doc) {
  CLSToolOp_t* first = ClsFirstMove(doc);
  if (first == nullptr) return ERR_OK;
  // A path that starts inside opens its stretch with an event at the first move, as no crossing
  // marks that entry. Starting inside and leaving once thus gives two events, one pair. The
  // closing call for the last move does the same at the other end.
  ErrorKind rc = s.End(first);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  CLSToolOp_t* previous = nullptr;
  CLSToolOp_t* r = doc->records;
  do {
    if (IsMove(r)) {
      // The event belongs to the move that starts the step, since a split point is later linked
      // after that record.
      if (previous != nullptr) rc = s.Step(*ClsMovePoint(previous), *ClsMovePoint(r), previous);
      previous = r;
    } else if (IsCircle(r)) {
      int32_t n = 0;
      rc = s.scratch->Sample(doc, r, &n);
      // Consecutive samples are the chords of the arc. Their events name the CIRCLE, which tells
      // the split to cut the arc. With no samples the loop does nothing.
      for (int32_t i = 1; i < n && rc == ERR_OK; ++i)
        rc = s.Step(s.scratch->SampleAt(i - 1), s.scratch->SampleAt(i), r);
      previous = nullptr;  // the arc covered its end move
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    r = ClsNext(r);
  } while (r != doc->records);
  return s.End(ClsLastMove(doc));
}

// The crossing search against a nest of boundaries in a frame.
struct NestSearch {
  TraceListNode_t* boundaries;
  TraceNestNode_t* nest;
  const CvFrame_t* frame;
  CvFrame_t world;
  Scratch* scratch;
  Ring_t* ring;

  Vec3_t ToFrame(const Vec3_t& p) const {
    const Vec3_t w = geo::FromFrame(world, p);
    // Without a frame the test runs in world coordinates.
    return frame != nullptr ? geo::ToFrame(*frame, w) : w;
  }
  ErrorKind End(CLSToolOp_t* move) const {
    const Vec3_t q = ToFrame(*ClsMovePoint(move));
    int32_t state = TRACE_NEST_OUTSIDE;
    const ErrorKind rc = TraceNestClassifyPoint(&q, nest, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return state != TRACE_NEST_OUTSIDE ? ClsCrossingAdd(move, ClsMovePoint(move), ring) : ERR_OK;
  }
};

ErrorKind CrossingsWithNest(const NestSearch& s, const ClsDocument_t* doc, int32_t* firstIndex) {
  CLSToolOp_t* first = ClsFirstMove(doc);
  if (first == nullptr) return ERR_OK;
  ErrorKind rc = s.End(first);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  CLSToolOp_t* previous = nullptr;
  // Position in the record list of the move that starts the current step. All records count, not
  // only moves: in RAPID, GOTO, FEDRAT, GOTO a crossing between the two GOTOs gives 1.
  int32_t previousIndex = 0;
  bool found = false;
  int32_t index = 0;
  CLSToolOp_t* r = doc->records;
  do {
    // Arcs are passed over: the move that ends one is tested from its start.
    if (IsMove(r)) {
      if (previous != nullptr) {
        const Vec3_t& a = *ClsMovePoint(previous);
        const Vec3_t& b = *ClsMovePoint(r);
        // Here the step is passed first, so its position is the first one of each crossing, the
        // reverse of TraceSearch::Step.
        rc = TraceIntersectList(s.scratch->Segment(s.ToFrame(a), s.ToFrame(b)), s.boundaries, s.scratch->crossings());
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        for (double t : s.scratch->Params(true, false)) {
          // Only the first crossing may set the index, and only if the caller passed 0. The found
          // flag is needed because 0 is also a valid result, which a later crossing would
          // otherwise replace.
          if (!found && firstIndex != nullptr && *firstIndex == 0) *firstIndex = previousIndex;
          found = true;
          const Vec3_t p = Lerp(a, b, t);
          rc = ClsCrossingAdd(previous, &p, s.ring);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
      }
      previous = r;
      previousIndex = index;
    }
    ++index;
    r = ClsNext(r);
  } while (r != doc->records);
  return s.End(ClsLastMove(doc));
}

struct HitSearch {
  void* data;
  ClsHitFn hit;
  CvFrame_t world;
  Ring_t* ring;

  // The hit on a-b (document coordinates) in document coordinates.
  bool Test(const Vec3_t& a, const Vec3_t& b, Vec3_t* at, double* value) const {
    // The callback works in world coordinates, so both ends go out and the hit comes back through
    // the same frame.
    const Vec3_t wa = geo::FromFrame(world, a), wb = geo::FromFrame(world, b);
    Vec3_t h{};
    double v = 0.0;
    // Without a hit the outputs stay untouched.
    if (hit(&wa, &wb, &h, &v, data) == 0) return false;
    *at = geo::ToFrame(world, h);
    *value = v;
    return true;
  }
  // A hit counts as two events at one point, so it keeps the number of events even, and a later
  // split can give each its own record.
  ErrorKind AddTwice(CLSToolOp_t* record, const Vec3_t& p) const {
    const ErrorKind rc = ClsCrossingAdd(record, &p, ring);
    return rc != ERR_OK ? rc : ClsCrossingAdd(record, &p, ring);
  }
};

ErrorKind CrossingsByCallback(const HitSearch& s, Scratch* scratch, const ClsDocument_t* doc) {
  CLSToolOp_t* previous = nullptr;
  CLSToolOp_t* r = doc->records;
  ErrorKind rc = ERR_OK;
  do {
    if (IsMove(r)) {
      Vec3_t p{};
      double v = 0.0;
      // A straight step has one hit at most, so its value is not needed for a choice.
      if (previous != nullptr && s.Test(*ClsMovePoint(previous), *ClsMovePoint(r), &p, &v))
        rc = s.AddTwice(previous, p);
      previous = r;
    } else if (IsCircle(r)) {
      int32_t n = 0;
      rc = scratch->Sample(doc, r, &n);
      bool any = false;
      Vec3_t best{};
      double bestValue = 0.0;
      for (int32_t i = 1; i < n && rc == ERR_OK; ++i) {
        Vec3_t p{};
        double v = 0.0;
        // Of all chords hit, the one with the smallest value wins, the earlier one on a tie.
        // Values 0.8 on chord 3 and 0.2 on chord 7 leave the point on chord 7 as the arc's only
        // hit.
        if (s.Test(scratch->SampleAt(i - 1), scratch->SampleAt(i), &p, &v) && (!any || v < bestValue)) {
          best = p;
          bestValue = v;
          any = true;
        }
      }
      if (rc == ERR_OK && any) rc = s.AddTwice(r, best);
      previous = nullptr;  // the arc covered its end move
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    r = ClsNext(r);
  } while (r != doc->records);
  return ERR_OK;
}

// Releases records made for a split that is not going ahead.
void FreeAll(ClsDocument_t* doc, std::vector<CLSToolOp_t*>* records) {
  for (CLSToolOp_t*& r : *records)
    if (r != nullptr) ClsFreeRecord(doc, &r);
  records->clear();
}

ErrorKind NewCopy(const CLSToolOp_t* source, ClsDocument_t* doc, std::vector<CLSToolOp_t*>* made,
                  CLSToolOp_t** out) {
  *out = nullptr;
  ErrorKind rc = ClsNewRecord(source->type, doc, out);
  // Noted before the payload is copied, so that FreeAll also releases a record whose copying
  // failed.
  if (*out != nullptr) made->push_back(*out);
  if (rc == ERR_OK) rc = ClsCopyRecord(source, *out);
  // Set after ClsCopyRecord, which overwrites the flags with those of the source.
  if (rc == ERR_OK) (*out)->flags |= CLS_FLAG_SPLIT;
  return rc;
}

// The fresh payload is zero-filled, so moveFlags and status stay 0 and only the point is set.
ErrorKind NewSplitGoto(const Vec3_t& p, ClsDocument_t* doc, std::vector<CLSToolOp_t*>* made, CLSToolOp_t** out) {
  *out = nullptr;
  const ErrorKind rc = ClsNewRecord(CLS_REC_GOTO, doc, out);
  if (*out != nullptr) made->push_back(*out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  static_cast<ClsGoto_t*>((*out)->payload)->point = p;
  (*out)->flags |= CLS_FLAG_SPLIT;
  return ERR_OK;
}

void LinkAfter(CLSToolOp_t* record, CLSToolOp_t* anchor) {
  // The list call takes the address of a base pointer, which a CLSToolOp_t* variable cannot
  // supply, hence the local one. The head of the record list does not change.
  BsListNode_t* a = anchor;
  BsListInsertAfter(record, &a);
}

}  // namespace

// The point is in document coordinates. A null argument gives ERR_BAD_ARG and adds nothing.
ErrorKind ClsCrossingAdd(CLSToolOp_t* record, const Vec3_t* point, Ring_t* ring) {
  if (ring == nullptr || record == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ClsCrossing_t event{record, *point};
  const ErrorKind rc = RingAdd(ring, &event);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Adds to the ring without clearing it. A document with a single move gives two events on that
// move, one without moves gives none and is no error.
ErrorKind ClsCrossingAddEnds(const ClsDocument_t* doc, Ring_t* ring) {
  if (doc == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  CLSToolOp_t* first = ClsFirstMove(doc);
  CLSToolOp_t* last = ClsLastMove(doc);
  if (first == nullptr) return ERR_OK;
  ErrorKind rc = ClsCrossingAdd(first, ClsMovePoint(first), ring);
  if (rc == ERR_OK) rc = ClsCrossingAdd(last, ClsMovePoint(last), ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsCrossingAddRangeEnds(const ClsDocument_t* doc, int32_t first, int32_t count, Ring_t* ring) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (first < 0 || count <= 0 || doc->records == nullptr) return ERR_OK;
  // Widened to 64 bits, as first + count may exceed the 32-bit range.
  const int64_t end = static_cast<int64_t>(first) + count;
  CLSToolOp_t* r = doc->records;
  int64_t index = 0;
  CLSToolOp_t* head = nullptr;
  CLSToolOp_t* tail = nullptr;
  do {
    if (index >= first) {
      if (r->payload != nullptr &&
          (r->type == CLS_REC_GOTO || r->type == CLS_REC_CIRCLE || r->type == CLS_REC_GOTO_AXIS)) {
        if (head == nullptr) head = r;
        tail = r;
      }
    }
    ++index;
    r = ClsNext(r);
  } while (r != doc->records && index < end);
  // With first 2 and count 3, end is 5: a document of five records leaves the loop with index 5
  // and goes on, one of four stops at 4 and adds nothing.
  if (index < end || head == nullptr) return ERR_OK;  // the document is shorter than the range
  // An arc has no point of its own to offer, so the range grows to the move where the arc starts,
  // and below to the one where it ends. Either may lie outside the range asked for.
  if (head->type == CLS_REC_CIRCLE) head = ClsPrevMove(doc, head);
  if (tail->type == CLS_REC_CIRCLE) tail = ClsNextMove(doc, tail);
  if (head == nullptr || tail == nullptr) return ERR_OK;
  ErrorKind rc = ClsCrossingAdd(head, ClsMovePoint(head), ring);
  if (rc == ERR_OK) rc = ClsCrossingAdd(tail, ClsMovePoint(tail), ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Stretches or shortens the one pair in the ring. It first tries to keep the start and end at
// recordB, then to keep the end and start at recordA. If neither gives a start that precedes its
// end, the ring stays as it was and the result is ERR_BAD_ARG.
ErrorKind ClsCrossingAddPair(const ClsDocument_t* doc, Ring_t* ring, CLSToolOp_t* recordA, CLSToolOp_t* recordB) {
  if (doc == nullptr || doc->records == nullptr || ring == nullptr || RingCount(ring) != 2)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  ClsCrossing_t* s = EventOf(RingFirstNode(ring));
  ClsCrossing_t* e = EventOf(RingLastNode(ring));
  // 1 when `later` follows `earlier` in the document.
  auto follows = [doc](const CLSToolOp_t* earlier, const CLSToolOp_t* later) {
    if (earlier == nullptr || later == nullptr) return false;
    // The list is circular; stopping at its head keeps a record before `earlier` from counting as
    // a later one.
    for (const CLSToolOp_t* r = ClsNext(earlier); r != doc->records && r != earlier; r = ClsNext(r))
      if (r == later) return true;
    return false;
  };
  if (IsMove(s->record) && IsMove(recordB) && follows(s->record, recordB)) {
    // The kept event may lie partway along its step; it is moved to the point of its record.
    s->point = *ClsMovePoint(s->record);
    *e = ClsCrossing_t{recordB, *ClsMovePoint(recordB)};
    return ERR_OK;
  }
  if (IsMove(e->record) && IsMove(recordA) && follows(recordA, e->record)) {
    *s = ClsCrossing_t{recordA, *ClsMovePoint(recordA)};
    e->point = *ClsMovePoint(e->record);
    return ERR_OK;
  }
  return ErrorFail(ERR_BAD_ARG, kSrc);
}

ErrorKind ClsCrossingsWithTrace(Trace_t* boundary, const ClsDocument_t* doc, void* data, ClsProjectFn project,
                                Ring_t* ring) {
  // A null document is no error, and the ring then keeps its former events.
  if (doc == nullptr) return ERR_OK;
  if (boundary == nullptr || ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingClear(ring);
  Scratch scratch;
  ErrorKind rc = scratch.Open();
  if (rc == ERR_OK) {
    const TraceSearch s{boundary, data, project, ClsWorldFrame(doc), &scratch, ring};
    rc = CrossingsWithTrace(s, doc);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsCrossingsWithNest(const CvFrame_t* frame, TraceListNode_t* boundaries, const ClsDocument_t* doc,
                               Ring_t* ring, int32_t* firstIndex) {
  if (doc == nullptr) return ERR_OK;
  if (ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingClear(ring);
  if (boundaries == nullptr) return ERR_OK;
  Scratch scratch;
  ErrorKind rc = scratch.Open();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The boundaries themselves are moved into the frame, so every path from here on must reach the
  // call that moves them back. The nest is built afterwards, from the moved traces.
  if (frame != nullptr) TraceListTransform(0, frame, boundaries);
  TraceNestNode_t* nest = nullptr;
  rc = TraceNestFromList(boundaries, &nest);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest);
  if (rc == ERR_OK) {
    const NestSearch s{boundaries, nest, frame, ClsWorldFrame(doc), &scratch, ring};
    rc = CrossingsWithNest(s, doc, firstIndex);
  }
  // Runs on failure too, as does the transform that restores the caller's boundaries.
  TraceNestFree(&nest);
  if (frame != nullptr) TraceListTransform(1, frame, boundaries);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsCrossingsByCallback(const ClsDocument_t* doc, void* data, ClsHitFn hit, Ring_t* ring) {
  if (doc == nullptr) return ERR_OK;
  if (hit == nullptr || ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingClear(ring);
  if (doc->records == nullptr) return ERR_OK;
  Scratch scratch;
  ErrorKind rc = scratch.Open();
  if (rc == ERR_OK) {
    const HitSearch s{data, hit, ClsWorldFrame(doc), ring};
    rc = CrossingsByCallback(s, &scratch, doc);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsSplitAtCrossings(Ring_t* ring, ClsDocument_t* doc) {
  if (ring == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The events of each record, in ring order; a record whose events are not
  // all next to each other is split once for all of them.
  std::vector<CLSToolOp_t*> order;
  std::unordered_map<CLSToolOp_t*, std::vector<RingNode_t*>> events;
  RingNode_t* node = RingFirstNode(ring);
  // The ring is circular, so the count ends the loop, not a null node.
  for (int32_t i = 0, n = RingCount(ring); i < n; ++i, node = RingNodeNext(node)) {
    CLSToolOp_t* r = EventOf(node)->record;
    if (r == nullptr || !(IsMove(r) || IsCircle(r))) continue;
    std::vector<RingNode_t*>& list = events[r];
    if (list.empty()) order.push_back(r);
    list.push_back(node);
  }

  // Every new record is made first; (event, record) pairs say where each
  // event moves to.
  struct Piece {
    CLSToolOp_t* record;
    RingNode_t* event;  // null for the arc pieces
  };
  std::vector<std::vector<Piece>> pieces(order.size());
  std::vector<CLSToolOp_t*> made;
  ErrorKind rc = ERR_OK;
  for (size_t k = 0; k < order.size() && rc == ERR_OK; ++k) {
    CLSToolOp_t* r = order[k];
    for (RingNode_t* e : events[r]) {
      const Vec3_t& p = EventOf(e)->point;
      CLSToolOp_t* copy = nullptr;
      if (IsMove(r)) {
        // An event at the move's own point needs no new record and keeps the one it has.
        if (VecDistanceWithin(kTolZero, &p, ClsMovePoint(r))) continue;
        // The copy keeps the move's type and further payload, such as a tool axis; only its point
        // changes. A move at x 0 with events at 4 and 7 is followed by copies at 4 and 7.
        rc = NewCopy(r, doc, &made, &copy);
        if (rc == ERR_OK) *static_cast<Vec3_t*>(copy->payload) = p;
        pieces[k].push_back(Piece{copy, e});
      } else {
        CLSToolOp_t* split = nullptr;
        // Every event on an arc gives a copy of the arc and a GOTO that ends it. The copies share
        // centre, axis and radius; the linear moves around each one limit its span.
        rc = NewCopy(r, doc, &made, &copy);
        if (rc == ERR_OK) rc = NewSplitGoto(p, doc, &made, &split);
        pieces[k].push_back(Piece{copy, nullptr});
        pieces[k].push_back(Piece{split, e});
      }
      if (rc != ERR_OK) break;
    }
    // One more copy runs from the last split point to the arc's old end move. Two events thus
    // replace the CIRCLE by five records: arc, GOTO, arc, GOTO, arc.
    if (rc == ERR_OK && IsCircle(r)) {
      CLSToolOp_t* copy = nullptr;
      rc = NewCopy(r, doc, &made, &copy);
      pieces[k].push_back(Piece{copy, nullptr});
    }
  }
  // Nothing is linked and no event changed so far, so a failure leaves path and ring as they were.
  if (rc != ERR_OK) {
    FreeAll(doc, &made);
    return ErrorFail(rc, kSrc);
  }

  for (size_t k = 0; k < order.size(); ++k) {
    CLSToolOp_t* r = order[k];
    CLSToolOp_t* anchor = r;
    for (const Piece& piece : pieces[k]) {
      LinkAfter(piece.record, anchor);
      // The next piece goes behind this one, which keeps the pieces in ring order. The events of
      // one record must therefore stand in path order.
      anchor = piece.record;
      // From here on the event names the record that sits at its point, not the start of the step.
      if (piece.event != nullptr) EventOf(piece.event)->record = piece.record;
    }
    if (IsCircle(r)) {
      // The pieces take the arc's place; when it headed the list the first
      // piece now does.
      BsListRemoveTyped(r, &doc->records);
      // Only an unlinked record may go to the pool. Its events have already moved to the split
      // GOTOs, so none refers to it any more.
      ClsFreeRecord(doc, &r);
    }
  }
  return ERR_OK;
}

ErrorKind ClsSplitAtTrace(const CvFrame_t* frame, Trace_t* boundary, ClsDocument_t* doc) {
  if (doc == nullptr) return ERR_OK;
  if (boundary == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (doc->records == nullptr) return ERR_OK;
  Scratch scratch;
  ErrorKind rc = scratch.Open();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Moves the caller's boundary in place; it is moved back once the search is done.
  if (frame != nullptr) TraceTransform(0, frame, boundary);
  auto toFrame = [frame](const Vec3_t& p) { return frame != nullptr ? geo::ToFrame(*frame, p) : p; };

  // The new GOTOs are made before any is linked: (move, its split points).
  std::vector<CLSToolOp_t*> made;
  std::vector<std::pair<CLSToolOp_t*, size_t>> splits;  // move, count of GOTOs after it
  CLSToolOp_t* previous = nullptr;
  CLSToolOp_t* r = doc->records;
  do {
    if (IsMove(r)) {
      if (previous != nullptr) {
        const Vec3_t& a = *ClsMovePoint(previous);
        const Vec3_t& b = *ClsMovePoint(r);
        ArrayClear(scratch.crossings());
        rc = TraceIntersect(boundary, scratch.Segment(toFrame(a), toFrame(b)), scratch.crossings());
        size_t n = 0;
        // Crossings at the very start are left out, as a GOTO there would only repeat the move's
        // own point.
        for (double t : scratch.Params(false, true)) {
          if (rc != ERR_OK) break;
          CLSToolOp_t* g = nullptr;
          rc = NewSplitGoto(Lerp(a, b, t), doc, &made, &g);
          ++n;
        }
        // The new records stand in one flat list, so a count per move is enough to hand them out:
        // counts 2 and 1 give records 0 and 1 to the first move and record 2 to the second.
        if (n > 0) splits.emplace_back(previous, n);
      }
      previous = r;
    } else if (IsCircle(r)) {
      previous = nullptr;  // a GOTO inside an arc's span would move its start
    }
    if (rc != ERR_OK) break;
    r = ClsNext(r);
  } while (r != doc->records);
  // Comes before the error check, so the boundary is restored on failure as well.
  if (frame != nullptr) TraceTransform(1, frame, boundary);
  if (rc != ERR_OK) {
    FreeAll(doc, &made);
    return ErrorFail(rc, kSrc);
  }
  size_t next = 0;
  for (const auto& [move, n] : splits) {
    CLSToolOp_t* anchor = move;
    for (size_t i = 0; i < n; ++i) {
      // The GOTOs follow the move directly, ahead of any other records that stand before the next
      // move. Linking waits until now so that the search never walks over its own split points.
      LinkAfter(made[next], anchor);
      anchor = made[next++];
    }
  }
  return ERR_OK;
}

ErrorKind ClsCrossingPairsToTraces(const CvFrame_t* frame, const Ring_t* ring, TraceListNode_t** traces) {
  if (ring == nullptr || traces == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* made = nullptr;
  ErrorKind rc = ERR_OK;
  const int32_t count = RingCount(ring);
  RingNode_t* node = RingFirstNode(ring);
  // Events are taken in twos and a last one without a partner is ignored: five events give the
  // pairs 0-1 and 2-3.
  for (int32_t i = 0; i + 1 < count && rc == ERR_OK; i += 2) {
    const ClsCrossing_t* a = EventOf(node);
    const ClsCrossing_t* b = EventOf(RingNodeNext(node));
    node = RingNodeNext(RingNodeNext(node));
    if (a->record == nullptr) continue;
    TraceListNode_t* piece = nullptr;
    // Both events lie on the step of one record, so no move comes between them and a line is
    // enough.
    if (a->record == b->record) {
      rc = TraceListLineCreate(&a->point, &b->point, &piece, nullptr);
    } else {
      Trace_t* trace = nullptr;
      rc = TraceCreate(&trace);
      auto add = [&](const Vec3_t& p, int32_t flags) {
        TraceVertex_t v{};
        v.flags = flags;
        TraceVertexSetPos(&v, p);
        // Does nothing after a failure, so the calls below need no checks of their own, even when
        // the trace could not be made.
        if (rc == ERR_OK) rc = TraceAddVertex(trace, &v);
      };
      add(a->point, 0);
      // Starts behind a's record, whose own point lies before the stretch, and includes b's
      // record, since b lies on the step that leaves it. Should b's record not turn up, the walk
      // ends after one round.
      for (const CLSToolOp_t* r = ClsNext(a->record); r != a->record && rc == ERR_OK; r = ClsNext(r)) {
        Vec3_t mid{};
        if (IsMove(r))
          add(*ClsMovePoint(r), 0);
        else if (IsCircle(r) && ClsArcMidPoint(r, &mid) == ERR_OK)
          add(mid, TRACE_VF_ARC);
        if (r == b->record) break;
      }
      add(b->point, 0);
      if (rc == ERR_OK) rc = TraceListNodeCreate(trace, &piece);
      // No list node holds the trace in this case, so it must be released here.
      if (rc != ERR_OK) RingDestroy(&trace);
    }
    if (rc == ERR_OK && piece != nullptr) {
      // The same direction as the restoring call in ClsCrossingsWithNest, which leads out of the
      // frame.
      if (frame != nullptr) TraceTransform(1, frame, piece->trace);
      BsListAppendTyped(piece, &made);
    }
  }
  if (rc != ERR_OK) {
    TraceFreeList(&made);
    return ErrorFail(rc, kSrc);
  }
  // The caller's list is touched only after every pair succeeded; the new traces go behind those
  // it already holds.
  if (made != nullptr) BsListAppendListTyped(made, traces);
  return ERR_OK;
}

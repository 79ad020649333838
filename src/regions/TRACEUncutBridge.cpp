// V-carve bridges.
#include "regions/TRACEUncutBridge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/box.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"
#include "trace/traceSegmentIndex.h"
#include "trace/traceSegmentNav.h"

namespace {

// Cuts edge traces where offset traces cross them and stores the pieces as bridge records.
// TraceUncutIntersectRings gathers the crossings first; the split then takes one edge at a time,
// picks the crossings that name it by address, sorts them along the edge and builds a piece for
// each gap. Pieces that touch a crossing are attached to an offset's item list, while an uncrossed
// edge is copied into the caller's array. The offsets must therefore outlive the split, and a
// piece changes owner only after its record has been stored.
const char kSrc[] = "src/TRACEUncutBridge";

// Places this close count as one.
constexpr double kSamePlace = 1e-14;
// Pieces must be longer than this; offsets this close in height are level;
// a tip whose start lies farther than this from its crossing is turned.
constexpr double kMinPiece = 1e-6;
// Growth of the loose-bridge array.
constexpr int32_t kBridgeArrayGrowth = 10;

// One crossing seen from the edge trace: its own place and the offset's.
struct Half {
  TracePosition_t self;
  TracePosition_t other;
};

Vec3_t At(const TracePosition_t& p) { return Vec3_t{p.x, p.y, p.z}; }

double Dist(const Vec3_t& a, const Vec3_t& b) { return std::hypot(std::hypot(a.x - b.x, a.y - b.y), a.z - b.z); }

// Leaves z out, so that Tip can match a piece's start to its crossing whatever height either has.
double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The segments point at the trace's own nodes and vertices, so the trace must outlive the returned
// vector.
std::vector<TraceSegment_t> Segments(const Trace_t* t) {
  std::vector<TraceSegment_t> out;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(t, &cursor, &s)) out.push_back(s);
  return out;
}

// A piece of the edge trace under construction.
struct Piece {
  // Freed by the destructor unless the caller has handed the pointer on and set it to null, which
  // is why the early returns below need no cleanup.
  Trace_t* trace = nullptr;
  ~Piece() { RingDestroy(&trace); }
  // The model supplies all vertex fields except position and the two flags replaced here. The
  // trace is created with the first vertex, so a null trace means that nothing has been added.
  ErrorKind Add(const TraceVertex_t& model, const Vec3_t& p, bool arc) {
    TraceVertex_t v = model;
    // Both flags are cleared first because the model may itself be an arc point or carry a break;
    // the new vertex's role depends on the argument alone.
    v.flags = (model.flags & ~(TRACE_VF_ARC | TRACE_VF_BREAK)) | (arc ? TRACE_VF_ARC : 0);
    TraceVertexSetPos(&v, p);
    if (trace == nullptr) {
      const ErrorKind rc = TraceCreate(&trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    const ErrorKind rc = TraceAddVertex(trace, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  Vec3_t Last() const { return TraceVertexPos(TraceLastVertex(trace)); }
  // Ends the piece at the place: added, or the last vertex moved onto it.
  ErrorKind EndAt(const TraceVertex_t& model, const TracePosition_t& p) {
    // Either test means the cut falls on the vertex written last. A cut at parameter 0 of segment
    // 3, for example, is the end of segment 2, which the loop in BuildPiece has just added;
    // another vertex there would make a segment of no length.
    if (trace != nullptr && (Dist(Last(), At(p)) <= kSamePlace || p.param <= kSamePlace)) {
      TraceVertexSetPos(TraceLastVertex(trace), At(p));
      return ERR_OK;
    }
    return Add(model, At(p), false);
  }
  // Zero also stands for a missing trace or a failed measurement, which the callers'
  // minimum-length tests then treat as too short to keep.
  double Length() const {
    double l = 0.0;
    if (trace == nullptr || TraceLength(trace, &l) != ERR_OK) return 0.0;
    return l;
  }
};

ErrorKind PointAt(const TraceSegment_t& s, double t, Vec3_t* p) {
  const ErrorKind rc = TraceSegmentPointAt(&s, t, p, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The whole segment after its start: its arc point and end vertex.
ErrorKind AddRest(const TraceSegment_t& s, Piece* piece) {
  // An arc takes two vertices, its arc point and its end, a line just the end. The start is left
  // out because the step before has already written it.
  if (TraceSegmentIsArc(&s)) {
    ErrorKind rc = piece->Add(*s.vertex[1], TraceVertexPos(s.vertex[1]), true);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const TraceVertex_t* end = TraceNodeVertex(s.endNode);
  const ErrorKind rc = piece->Add(*end, TraceVertexPos(end), false);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The piece of the edge between two places (null: the edge's ends).
ErrorKind BuildPiece(const std::vector<TraceSegment_t>& segs, const TracePosition_t* from, const TracePosition_t* to,
                     Piece* piece) {
  ErrorKind rc = ERR_OK;
  const int first = from != nullptr ? from->index : 0;
  const int last = to != nullptr ? to->index : static_cast<int>(segs.size()) - 1;
  // This also covers an edge without segments: last is then -1, or the given index is past the
  // end, and segs[first] is not read.
  if (first < 0 || last >= static_cast<int>(segs.size()) || first > last) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TraceVertex_t& model = *segs[first].vertex[0];
  if (from == nullptr) {
    rc = piece->Add(model, TraceVertexPos(segs[0].vertex[0]), false);
  } else {
    rc = piece->Add(model, At(*from), false);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int i = first; i <= last; ++i) {
    const TraceSegment_t& s = segs[i];
    const bool arc = TraceSegmentIsArc(&s) != 0;
    // Cutting from segment 2 at 0.25 to segment 4 at 0.5 takes 0.25 to 1 of segment 2, all of
    // segment 3 and 0 to 0.5 of segment 4.
    const double t0 = from != nullptr && i == first ? from->param : 0.0;
    const bool partialEnd = to != nullptr && i == last;
    const double t1 = partialEnd ? to->param : 1.0;
    if (!partialEnd && t0 <= kSamePlace) {
      rc = AddRest(s, piece);
    } else {
      // The original arc point may lie outside a shortened arc, so a new one is taken midway:
      // 0.625 for the range 0.25 to 1. A range of practically no length gets none and ends as a
      // line.
      if (arc && t1 > kSamePlace && t1 - t0 > kSamePlace) {
        Vec3_t m{};
        rc = PointAt(s, (t0 + t1) / 2.0, &m);
        if (rc == ERR_OK) rc = piece->Add(*s.vertex[0], m, true);
      }
      // A segment cut short gets no end vertex here; EndAt writes the cut place after the loop.
      if (rc == ERR_OK && !partialEnd) {
        const TraceVertex_t* end = TraceNodeVertex(s.endNode);
        rc = piece->Add(*end, TraceVertexPos(end), false);
      }
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (to != nullptr) {
    rc = piece->EndAt(*segs[last].vertex[0], *to);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Gives 0 for a missing or empty trace, because TraceUncutMaxZ returns its error before writing
// the result.
double HighestZ(const Trace_t* t) {
  double z = 0.0;
  TraceUncutMaxZ(t, &z);
  return z;
}

// Stores a heap copy of the record on the trace. On success the copy owns the piece and b->piece
// becomes null; on failure b is unchanged, so the caller's Piece still frees the trace.
ErrorKind Attach(TraceUncutBridge* b, Trace_t* to) {
  auto* rec = static_cast<TraceUncutBridge*>(calloc(1, sizeof(TraceUncutBridge)));
  if (rec == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  *rec = *b;
  const ErrorKind rc = TraceAttachItem(to, kUncutBridgeItem, rec);
  if (rc != ERR_OK) {
    free(rec);
    return ErrorFail(rc, kSrc);
  }
  b->piece = nullptr;
  return ERR_OK;
}

// The point takes x and y from the crossing but z from the trace's highest vertex: a crossing at z
// -2 on an offset reaching -1.5 is recorded at -1.5.
void SetLower(const TracePosition_t& other, TraceUncutBridge* b) {
  b->lowerTrace = other.trace;
  b->lowerVertex = other.node;
  b->lowerParam = other.param;
  b->lowerZ = HighestZ(other.trace);
  b->lowerPoint = Vec3_t{other.x, other.y, b->lowerZ};
}

void SetUpper(const TracePosition_t& other, TraceUncutBridge* b) {
  b->upperTrace = other.trace;
  b->upperVertex = other.node;
  b->upperParam = other.param;
  b->upperZ = HighestZ(other.trace);
  b->upperPoint = Vec3_t{other.x, other.y, b->upperZ};
}

// A tip piece (taken over) from the crossing's offset to the free end.
ErrorKind Tip(Piece* piece, const Half& h) {
  // A piece this short is no error; it stays with the caller's Piece and is freed there.
  if (piece->Length() <= kMinPiece) return ERR_OK;
  // The tip before the first crossing is built from the edge's start and so ends at the crossing;
  // turning it makes both kinds of tip run from the offset outwards.
  if (DistXY(TraceVertexPos(TraceFirstVertex(piece->trace)), At(h.self)) > kMinPiece) RingReverse(piece->trace);
  TraceUncutBridge b{};
  b.kind = UNCUT_BRIDGE_TIP;
  b.piece = piece->trace;
  SetLower(h.other, &b);
  const ErrorKind rc = Attach(&b, h.other.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Cleared only after the attach, since the record now owns the trace and the destructor would
  // free it a second time.
  piece->trace = nullptr;
  return ERR_OK;
}

}  // namespace

ErrorKind TraceUncutMaxZ(const Trace_t* trace, double* z) {
  if (trace == nullptr || trace->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (z == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Starting below every finite height lets negative depths count: vertices at -3 and -1 give -1,
  // where a start of 0 would give 0.
  double best = -HUGE_VAL;
  const RingNode_t* n = trace->nodes;
  do {
    best = std::max(best, TraceNodeVertex(n)->z);
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  *z = best;
  return ERR_OK;
}

namespace {

// A trace's segments as the crossing search reads them, and their box.
struct RingSegments {
  Trace_t* trace = nullptr;
  std::vector<TraceBoxedSegment> segments;
  Box_t box{};
};

// A trace without segments keeps the empty box, so callers test for segments before they compare
// boxes.
RingSegments SegmentsOfRing(Trace_t* trace) {
  RingSegments out;
  out.trace = trace;
  out.segments = TraceCrossingSegments(trace);
  BoxInitEmpty(&out.box);
  for (const TraceBoxedSegment& s : out.segments) BoxUnion(&out.box, &s.box, &out.box);
  return out;
}

}  // namespace

// Every pair as TraceIntersect meets it, in the same order, with each trace's
// segments gathered once: a level's offsets each meet every edge, and
// gathering an edge's segments again for each offset cost more than the
// meetings (fine teeth). A pair whose boxes are apart adds no record. The
// first trace's segments are handed over afresh for each pair (copied into
// one buffer), as TraceIntersect gathers them for each call: a meeting at a
// segment's end may step the segment it is given.
ErrorKind TraceUncutIntersectRings(TraceListNode_t* a, TraceListNode_t* b, Array_t* crossings) {
  if (a == nullptr || b == nullptr) return ERR_OK;
  if (crossings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<RingSegments> right;
  std::vector<TraceSegmentIndex> indexes;
  TraceListNode_t* q = b;
  do {
    right.push_back(SegmentsOfRing(q->trace));
    // Entry j of the indexes belongs to entry j of right, and the pair loop below relies on both
    // lists having the same order.
    indexes.push_back(TraceCrossingIndex(right.back().segments, TraceSegmentIndex::kXY));
    q = TraceListNext(q);
  } while (q != b);
  std::vector<int> scratch;
  std::vector<TraceBoxedSegment> segs;
  TraceListNode_t* p = a;
  do {
    const RingSegments left = SegmentsOfRing(p->trace);
    for (size_t j = 0; j < right.size() && !left.segments.empty(); ++j) {
      if (right[j].segments.empty() || TraceCrossingBoxesApart(left.box, right[j].box)) continue;
      segs.assign(left.segments.begin(), left.segments.end());
      const ErrorKind rc = TraceIntersectIndexed(left.trace, &segs, right[j].trace, indexes[j], crossings, &scratch);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    p = TraceListNext(p);
  } while (p != a);
  return ERR_OK;
}

ErrorKind TraceUncutSplitRing(const Array_t* crossings, TraceListNode_t** edges, Array_t* loose) {
  if (crossings == nullptr || edges == nullptr) return ERR_OK;
  while (*edges != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(edges, &n);
    // The result is held until the popped node is freed, so a failure leaves just the edges not
    // yet popped in *edges.
    const ErrorKind rc = n->trace != nullptr ? TraceUncutSplitAtCrossings(crossings, n->trace, loose) : ERR_OK;
    TraceFreeList(&n);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceUncutSplitAtCrossings(const Array_t* crossings, const Trace_t* edge, Array_t* loose) {
  if (edge == nullptr || edge->nodes == nullptr) return ERR_OK;
  std::vector<Half> halves;
  const int count = crossings != nullptr ? ArrayCount(crossings) : 0;
  for (int i = 0; i < count; ++i) {
    const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, i));
    // Two separate tests, not an else: an edge that crosses itself yields two halves, one for each
    // place along it.
    if (c->first.trace == edge) halves.push_back({c->first, c->second});
    if (c->second.trace == edge) halves.push_back({c->second, c->first});
  }
  const std::vector<TraceSegment_t> segs = Segments(edge);
  // A place at the very end of the edge is named by the start of a segment
  // that does not exist: it is the end of the last one.
  for (Half& h : halves) {
    // On an edge of four segments, index 4 becomes index 3 at parameter 1. Without this BuildPiece
    // would reject the place as out of range.
    if (!segs.empty() && h.self.index >= static_cast<int32_t>(segs.size())) {
      h.self.index = static_cast<int32_t>(segs.size()) - 1;
      h.self.node = segs.back().startNode;
      h.self.param = 1.0;
    }
  }
  // Once sorted, neighbouring halves are neighbouring crossings along the edge, so the piece
  // between them holds no other crossing.
  std::sort(halves.begin(), halves.end(), [](const Half& a, const Half& b) {
    return TracePositionCompare(&a.self, &b.self) < 0;
  });
  double length = 0.0;
  ErrorKind rc = TraceLength(edge, &length);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (halves.empty()) {
    if (length < kMinPiece || loose == nullptr) return ERR_OK;
    TraceUncutBridge b{};
    b.kind = UNCUT_BRIDGE_LOOSE;
    // A copy is needed because the edge is const here and TraceUncutSplitRing frees it right after
    // this call.
    rc = TraceCopy(edge, &b.piece);
    if (rc == ERR_OK) rc = ArrayAdd(&b, loose);
    if (rc != ERR_OK) {
      RingDestroy(&b.piece);
      return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  if (segs.empty()) return ERR_OK;
  const Vec3_t s = TraceVertexPos(TraceFirstVertex(edge));
  const Vec3_t t = TraceVertexPos(TraceLastVertex(edge));
  // The tip before the first crossing.
  const Half& h1 = halves.front();
  // A crossing on the edge's first point leaves no tip; it is recognised by distance or by
  // parameter 0 of segment 0.
  if (Dist(s, At(h1.self)) > kSamePlace && !(h1.self.index == 0 && h1.self.param <= kSamePlace)) {
    Piece piece;
    rc = BuildPiece(segs, nullptr, &h1.self, &piece);
    if (rc == ERR_OK) rc = Tip(&piece, h1);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Spans and level bridges between consecutive crossings.
  for (size_t k = 0; k + 1 < halves.size(); ++k) {
    const Half& u = halves[k];
    const Half& j = halves[k + 1];
    Piece piece;
    rc = BuildPiece(segs, &u.self, &j.self, &piece);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (piece.Length() < kMinPiece) continue;
    const double x = HighestZ(u.other.trace), y = HighestZ(j.other.trace);
    TraceUncutBridge b{};
    // Heights -1 and -3 differ by 2 and make a span; equal heights make a level bridge, which
    // keeps the edge's direction and goes to the first crossing's offset.
    b.kind = std::fabs(x - y) <= kMinPiece ? UNCUT_BRIDGE_LEVEL : UNCUT_BRIDGE_SPAN;
    Trace_t* owner = u.other.trace;
    // Going from -1 down to -3, the piece is reversed and the offset at -3 becomes lower end and
    // owner, so that a span runs upwards. From -3 to -1 nothing is turned.
    if (x > y + kMinPiece) {
      RingReverse(piece.trace);
      SetLower(j.other, &b);
      SetUpper(u.other, &b);
      owner = j.other.trace;
    } else {
      SetLower(u.other, &b);
      SetUpper(j.other, &b);
    }
    b.piece = piece.trace;
    rc = Attach(&b, owner);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    piece.trace = nullptr;
  }
  // The tip after the last crossing.
  const Half& hn = halves.back();
  const int lastIndex = static_cast<int>(segs.size()) - 1;
  // The edge's end has two names: parameter 1 of the last segment, or parameter 0 at the last
  // node, which is the one before the first in the ring.
  const bool atEnd = (hn.self.index == lastIndex && hn.self.param >= 1.0 - kSamePlace) ||
                     (hn.self.node == edge->nodes->prev && hn.self.param <= kSamePlace);
  if (Dist(t, At(hn.self)) > kSamePlace && !atEnd) {
    Piece piece;
    rc = BuildPiece(segs, &hn.self, nullptr, &piece);
    if (rc == ERR_OK) rc = Tip(&piece, hn);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceUncutHasBridgeAt(const RingNode_t* node, const Trace_t* trace, int32_t* found) {
  if (found == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *found = 0;
  if (trace == nullptr || trace->items == nullptr) return ERR_OK;
  const RingItem_t* it = trace->items;
  do {
    // The kind is tested before the cast because other items may share the list. The node is
    // matched by address, not by position.
    if (it->kind == kUncutBridgeItem && static_cast<const TraceUncutBridge*>(it->object)->lowerVertex == node) {
      *found = 1;
      return ERR_OK;
    }
    it = static_cast<const RingItem_t*>(it->next);
  } while (it != trace->items);
  return ERR_OK;
}

ErrorKind TraceUncutBridgeArrayCreate(Array_t** out) {
  const ErrorKind rc =
      ArrayCreate(static_cast<int>(sizeof(TraceUncutBridge)), kBridgeArrayGrowth, kBridgeArrayGrowth, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void TraceUncutBridgeArrayFree(Array_t** array) {
  if (array == nullptr || *array == nullptr) return;
  // The array was created with just an element size and growth, so the pieces have to be destroyed
  // here while their records can still be read.
  for (int i = 0; i < ArrayCount(*array); ++i) RingDestroy(&static_cast<TraceUncutBridge*>(ArrayAt(*array, i))->piece);
  ArrayFree(*array);
  *array = nullptr;
}

void TraceUncutFreeBridges(Trace_t* trace) {
  if (trace == nullptr || trace->items == nullptr) return;
  // The count is fixed beforehand because kept items go back to the end of the same list. With
  // items A, bridge, B, three pops free the bridge and leave A, B in order; looping until the list
  // is empty would not end.
  const int n = BsListCount(trace->items);
  for (int i = 0; i < n; ++i) {
    RingItem_t* it = nullptr;
    BsListPopFirstTyped(&trace->items, &it);
    if (it->kind != kUncutBridgeItem) {
      BsListAppendTyped(it, &trace->items);
      continue;
    }
    auto* b = static_cast<TraceUncutBridge*>(it->object);
    RingDestroy(&b->piece);
    free(b);
    free(it);
  }
}

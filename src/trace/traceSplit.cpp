#include "trace/traceSplit.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/cvArc.h"
#include "base/tol.h"
#include "trace/traceAppend.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/traceSplit";

// Position arrays made here grow by this many records.
constexpr int32_t kPositionGrowStep = 10;
// Cut positions closer than this are one cut, and a piece holds no two
// consecutive plain vertices closer than this: crossings found on two
// segments that meet at a vertex, or on several traces through one point,
// cut once, so that no piece is made of one place.
constexpr double kSplitSamePlace = kTolPoint;

// The segment that starts at a node of the trace: kind 0 when the node is the
// last vertex (a position at the very end) or the arc runs off the end.
struct SegAt {
  int32_t kind = 0;
  RingNode_t* node[3] = {nullptr, nullptr, nullptr};
  RingNode_t* end = nullptr;
};

SegAt SegmentAt(const Trace_t* t, RingNode_t* start) {
  SegAt s;
  RingNode_t* last = RingLastNode(t);
  if (start == nullptr || start == last) return s;
  RingNode_t* n = RingNodeNext(start);
  s.node[0] = start;
  if (!TraceVertexIsArc(TraceNodeVertex(n))) {
    s.kind = TRACE_SEG_LINE;
    s.end = n;
    return s;
  }
  if (n == last) return SegAt{};
  RingNode_t* m = RingNodeNext(n);
  s.node[1] = n;
  s.node[2] = m;
  if (!TraceVertexIsArc(TraceNodeVertex(m))) {
    s.kind = TRACE_SEG_ARC;
    s.end = m;
    return s;
  }
  if (m == last) return SegAt{};
  s.kind = TRACE_SEG_ARC2;
  s.end = RingNodeNext(m);
  return s;
}

bool IsArc(const SegAt& s) { return s.kind == TRACE_SEG_ARC || s.kind == TRACE_SEG_ARC2; }

Vec3_t PosOf(const TracePosition_t& p) { return Vec3_t{p.x, p.y, p.z}; }

struct Cutter {
  int32_t mode;
  Trace_t* trace;
  // The arena the pieces' rings are made in; null: heap rings.
  Arena_t* arena = nullptr;

  bool Same(const Vec3_t& a, const Vec3_t& b) const {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = mode == TRACE_SPLIT_3D ? a.z - b.z : 0.0;
    return dx * dx + dy * dy + dz * dz <= kSplitSamePlace * kSplitSamePlace;
  }

  // 1 when every source vertex from `from` up to `to` (inclusive, stopping
  // at the last vertex) lies at p: a run that makes no length.
  bool RunAt(RingNode_t* from, RingNode_t* to, const Vec3_t& p) const {
    RingNode_t* last = RingLastNode(trace);
    for (RingNode_t* n = from; n != nullptr; n = RingNodeNext(n)) {
      if (!Same(TraceVertexPos(TraceNodeVertex(n)), p)) return false;
      if (n == to || n == last) break;
    }
    return true;
  }

  // 1 when the part of the trace between two sorted positions has no
  // length: both at one place, with nothing but that place between them.
  bool NoLengthBetween(const TracePosition_t& a, const TracePosition_t& b) const {
    const Vec3_t pa = PosOf(a);
    if (!Same(pa, PosOf(b))) return false;
    if (a.node == b.node) {
      const SegAt s = SegmentAt(trace, a.node);
      if (!IsArc(s)) return true;
      // An arc may leave its place and come back to it within one segment.
      const Vec3_t p0 = TraceVertexPos(TraceNodeVertex(s.node[0]));
      const Vec3_t p1 = TraceVertexPos(TraceNodeVertex(s.node[1]));
      const Vec3_t p2 = TraceVertexPos(TraceNodeVertex(s.node[2]));
      Vec3_t mid{}, tangent{};
      if (CvArcPointAtFraction3D(s.kind == TRACE_SEG_ARC ? 1 : 0, &p0, &p1, &p2, (a.param + b.param) / 2.0, &mid,
                                 &tangent) != ERR_OK) {
        return true;
      }
      return Same(mid, pa);
    }
    return RunAt(RingNodeNext(a.node), b.node, pa);
  }

  // 1 when the vertex would repeat the piece's last one: plain vertices at
  // one place make a segment of no length. Arc points are kept, as dropping
  // one would change the arc.
  bool Repeats(const Trace_t* piece, const TraceVertex_t& v) const {
    if (piece->nodes == nullptr || TraceVertexIsArc(&v)) return false;
    const TraceVertex_t* last = TraceLastVertex(piece);
    return !TraceVertexIsArc(last) && Same(TraceVertexPos(last), TraceVertexPos(&v));
  }

  // A copy of the vertex at the node with the break mark cleared, on the
  // source too.
  TraceVertex_t Take(RingNode_t* node) const {
    TraceNodeVertex(node)->flags &= ~TRACE_VF_BREAK;
    TraceVertex_t v;
    TraceVertexLoad(trace, node, &v);
    return v;
  }

  ErrorKind NewPiece(Trace_t** out) const {
    const ErrorKind rc = arena != nullptr ? RingCreateInArena(trace->payloadSize, arena, out)
                                          : TraceCreateLike(trace, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }

  // Copies the source vertices from `from` up to `to` (inclusive), stopping at
  // the last vertex.
  // Repeated vertices are dropped unless `every` asks for all of them.
  ErrorKind CopyRun(RingNode_t* from, RingNode_t* to, Trace_t* piece, bool every = false) const {
    RingNode_t* last = RingLastNode(trace);
    RingNode_t* n = from;
    while (n != nullptr) {
      const TraceVertex_t v = Take(n);
      if (every || !Repeats(piece, v)) {
        const ErrorKind rc = TraceAddVertex(piece, &v);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      if (n == to || n == last) break;
      n = RingNodeNext(n);
    }
    return ERR_OK;
  }

  // The arc point of the part of an arc segment between two fractions, made
  // from the template vertex; nothing for a part of no length, whose arc
  // point would leave a dangling arc.
  ErrorKind AddArcVertex(const SegAt& s, double f0, double f1, const TraceVertex_t& templ, Trace_t* piece,
                         bool* added) const {
    *added = false;
    if (!IsArc(s) || !(f1 - f0 > kTraceSamePoint)) return ERR_OK;
    const Vec3_t p0 = TraceVertexPos(TraceNodeVertex(s.node[0]));
    const Vec3_t p1 = TraceVertexPos(TraceNodeVertex(s.node[1]));
    const Vec3_t p2 = TraceVertexPos(TraceNodeVertex(s.node[2]));
    Vec3_t p{}, tangent{};
    if (CvArcPointAtFraction3D(s.kind == TRACE_SEG_ARC ? 1 : 0, &p0, &p1, &p2, (f0 + f1) / 2.0, &p, &tangent) !=
        ERR_OK) {
      p = p0;
    }
    TraceVertex_t v = templ;
    TraceVertexSetPos(&v, p);
    v.flags = (v.flags | TRACE_VF_ARC) & ~TRACE_VF_BREAK;
    const ErrorKind rc = TraceAddVertex(piece, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *added = true;
    return ERR_OK;
  }

  // Ends the piece at the position: a new vertex there, or the last vertex
  // moved onto it when it already lies there.
  ErrorKind Close(const TracePosition_t& q, bool arcAdded, Trace_t* piece) const {
    RingNode_t* lastNode = RingLastNode(piece);
    RingNode_t* templNode = arcAdded ? RingNodePrev(lastNode) : lastNode;
    TraceVertex_t f;
    TraceVertexLoad(piece, templNode, &f);
    const Vec3_t qp = PosOf(q);
    if (arcAdded || (!Same(TraceVertexPos(&f), qp) && q.param > kTraceSamePoint)) {
      TraceVertexSetPos(&f, qp);
      f.flags = (f.flags & ~TRACE_VF_ARC) | TRACE_VF_BREAK;
      const ErrorKind rc = TraceAddVertex(piece, &f);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
    TraceVertex_t* v = TraceNodeVertex(templNode);
    TraceVertexSetPos(v, qp);
    v->flags |= TRACE_VF_BREAK;
    return ERR_OK;
  }

  // The first vertex of a piece that starts at the position.
  ErrorKind StartAt(const TracePosition_t& p, Trace_t* piece) const {
    TraceVertex_t v = Take(p.node);
    TraceVertexSetPos(&v, PosOf(p));
    v.flags |= TRACE_VF_BREAK;
    const ErrorKind rc = TraceAddVertex(piece, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
};

// Appends the piece to the list unless it holds fewer than two vertices
// (all it met was one place); *node is the new list node or null.
ErrorKind Append(TraceOwner* piece, TraceListNode_t** out, TraceListNode_t** node) {
  *node = nullptr;
  if (RingCount(piece->trace) < 2) return ERR_OK;
  const ErrorKind rc = TraceListNodeCreate(piece->trace, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  piece->Release();
  BsListAppendTyped(*node, out);
  return ERR_OK;
}

ErrorKind CopyWhole(const Cutter& c, TraceListNode_t** out) {
  TraceOwner piece;
  ErrorKind rc = c.NewPiece(&piece.trace);
  if (rc == ERR_OK && c.trace->nodes != nullptr) rc = c.CopyRun(c.trace->nodes, RingLastNode(c.trace), piece.trace);
  // A trace that lies all at one place is copied as it is, not reduced to a
  // single vertex.
  if (rc == ERR_OK && RingCount(piece.trace) < 2 && RingCount(c.trace) > 1) {
    RingDestroy(&piece.trace);
    rc = c.NewPiece(&piece.trace);
    if (rc == ERR_OK) rc = c.CopyRun(c.trace->nodes, RingLastNode(c.trace), piece.trace, true);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  piece.trace->tag = c.trace->tag;
  TraceListNode_t* node = nullptr;
  rc = TraceListNodeCreate(piece.trace, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  piece.Release();
  BsListAppendTyped(node, out);
  return ERR_OK;
}

// 1 when a record of the array has a position on the trace.
bool CrossesOwn(const Array_t* crossings, const Trace_t* trace) {
  const int n = ArrayCount(crossings);
  for (int i = 0; i < n; ++i) {
    const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, i));
    if (c->first.trace == trace || c->second.trace == trace) return true;
  }
  return false;
}

// 1 when CopyWhole would give the trace's very vertices once their break
// marks are cleared (as CopyWhole clears them on the source too): plain
// vertex records with no plain vertex repeating the one before it, on a heap
// trace with nothing attached.
bool CopiesAsItIs(const Cutter& c) {
  const Trace_t* t = c.trace;
  if (t->nodes == nullptr || t->items != nullptr || t->arena != nullptr ||
      static_cast<size_t>(t->payloadSize) != sizeof(TraceVertex_t)) {
    return false;
  }
  const TraceVertex_t* before = nullptr;
  const RingNode_t* n = t->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    if (before != nullptr && !TraceVertexIsArc(v) && !TraceVertexIsArc(before) &&
        c.Same(TraceVertexPos(before), TraceVertexPos(v))) {
      return false;
    }
    before = v;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return true;
}

ErrorKind SplitCore(const Cutter& c, int32_t join, Array_t* positions, TraceListNode_t** out);

ErrorKind SplitAtCrossings(int32_t mode, const Array_t* crossings, Trace_t* trace, TraceListNode_t** out,
                           Arena_t* arena = nullptr) {
  if (trace == nullptr) return ERR_OK;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A trace without vertices has nothing to cut.
  if (trace->nodes == nullptr) return ErrorFail(ERR_NO_VERTICES, kSrc);
  ErrorKind rc = ERR_OK;
  const int n = ArrayCount(crossings);
  if (n > 0) {
    Array_t* positions = nullptr;
    // Uncleared: only the positions added are read, and zeroing room for
    // both sides of every crossing cost more than the split.
    rc = ArrayCreateUncleared(static_cast<int>(sizeof(TracePosition_t)), 2 * n, kPositionGrowStep, &positions);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    for (int i = 0; i < n && rc == ERR_OK; ++i) {
      const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, i));
      if (c->first.trace == trace) rc = ArrayAdd(&c->first, positions);
      if (rc == ERR_OK && c->second.trace == trace) rc = ArrayAdd(&c->second, positions);
    }
    if (rc == ERR_OK && ArrayCount(positions) > 0) {
      rc = SplitCore(Cutter{mode, trace, arena}, 1, positions, out);
      ArrayFree(positions);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
    ArrayFree(positions);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = CopyWhole(Cutter{mode, trace, arena}, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Runs of a kind not longer than this are dropped.
constexpr double kMinRunLength = 1e-6;

int32_t RunKind(int32_t flags) {
  if ((flags & TRACE_VF_KIND1) != 0) return 1;
  if ((flags & TRACE_VF_KIND2) != 0) return 2;
  return 0;
}

// Ends the run: kept with its kind when long enough, else freed.
ErrorKind EndRun(TraceOwner* run, int32_t flags, TraceListNode_t** runs) {
  if (run->trace == nullptr) return ERR_OK;
  double length = 0.0;
  ErrorKind rc = TraceLength(run->trace, &length);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (length > kMinRunLength) {
    TraceListNode_t* node = nullptr;
    rc = TraceListNodeCreate(run->trace, &node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    run->trace = nullptr;
    node->segmentCode = RunKind(flags);
    BsListAppendTyped(node, runs);
  }
  RingDestroy(&run->trace);
  return ERR_OK;
}

// The working copy of a mixed trace: a break between a kind-1 and a kind-2
// edge becomes two vertices, one of each kind; other breaks lose their bit.
ErrorKind KindCopy(const Trace_t* trace, TraceOwner* copy) {
  ErrorKind rc = TraceCreateLike(trace, &copy->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const RingNode_t* n = trace->nodes;
  do {
    TraceVertex_t v;
    TraceVertexLoad(trace, n, &v);
    if ((v.flags & TRACE_VF_BREAK) != 0) {
      const int32_t prev = TraceNodeVertex(RingNodePrev(n))->flags;
      const int32_t next = TraceNodeVertex(RingNodeNext(n))->flags;
      int32_t firstKind = 0, secondKind = 0;
      if ((prev & TRACE_VF_KIND1) != 0 && (next & TRACE_VF_KIND2) != 0) {
        firstKind = TRACE_VF_KIND1;
        secondKind = TRACE_VF_KIND2;
      } else if ((prev & TRACE_VF_KIND2) != 0 && (next & TRACE_VF_KIND1) != 0) {
        firstKind = TRACE_VF_KIND2;
        secondKind = TRACE_VF_KIND1;
      }
      if (firstKind != 0) {
        v.flags = firstKind;
        rc = TraceAddVertex(copy->trace, &v);
        v.flags = secondKind;
      } else {
        v.flags &= ~TRACE_VF_BREAK;
      }
    }
    if (rc == ERR_OK) rc = TraceAddVertex(copy->trace, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return ERR_OK;
}

ErrorKind SplitCore(const Cutter& c, int32_t join, Array_t* positions, TraceListNode_t** out) {
  Trace_t* const trace = c.trace;
  if (trace == nullptr) return ERR_OK;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int n = ArrayCount(positions);
  if (n == 0 || trace->nodes == nullptr) {
    const ErrorKind rc = CopyWhole(c, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  const bool closed = TraceIsClosed(trace) != 0;
  RingNode_t* const firstNode = trace->nodes;
  RingNode_t* const lastNode = RingLastNode(trace);
  ArraySort(positions, TracePositionCompare);
  // Positions at one place with no length between them cut once.
  std::vector<TracePosition_t> cuts;
  cuts.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto& p = *static_cast<const TracePosition_t*>(ArrayAt(positions, i));
    if (cuts.empty() || !c.NoLengthBetween(cuts.back(), p)) cuts.push_back(p);
  }
  const TracePosition_t* const p0 = &cuts.front();
  const TracePosition_t* const pl = &cuts.back();
  const Vec3_t startPos = TraceVertexPos(TraceFirstVertex(trace));
  const Vec3_t endPos = TraceVertexPos(TraceLastVertex(trace));
  const TracePosition_t atStart{trace, firstNode, startPos.x, startPos.y, startPos.z, 0.0, 0};
  const TracePosition_t atEnd{trace, lastNode, endPos.x, endPos.y, endPos.z, 0.0, pl->index + 1};

  std::vector<TraceListNode_t*> made;
  TraceListNode_t* head = nullptr;  // the piece from the trace's start
  TraceListNode_t* tail = nullptr;  // the piece to the trace's end
  ErrorKind rc = ERR_OK;

  // From the trace's start to the first position.
  if (!c.NoLengthBetween(atStart, *p0)) {
    TraceOwner piece;
    rc = c.NewPiece(&piece.trace);
    if (rc == ERR_OK) rc = c.CopyRun(firstNode, p0->node, piece.trace);
    bool arc = false;
    if (rc == ERR_OK) {
      TraceVertex_t templ;
      TraceVertexLoad(trace, firstNode, &templ);
      rc = c.AddArcVertex(SegmentAt(trace, p0->node), 0.0, p0->param, templ, piece.trace, &arc);
    }
    if (rc == ERR_OK) rc = c.Close(*p0, arc, piece.trace);
    if (rc == ERR_OK) rc = Append(&piece, out, &head);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (head != nullptr) made.push_back(head);
  }

  // Between consecutive positions.
  for (size_t k = 1; k < cuts.size(); ++k) {
    const TracePosition_t& pp = cuts[k - 1];
    const TracePosition_t& pk = cuts[k];
    TraceOwner piece;
    rc = c.NewPiece(&piece.trace);
    if (rc == ERR_OK) rc = c.StartAt(pp, piece.trace);
    bool arc = false;
    if (rc == ERR_OK) {
      TraceVertex_t templ;
      TraceVertexLoad(trace, pp.node, &templ);
      const SegAt sp = SegmentAt(trace, pp.node);
      if (pk.node == pp.node) {
        rc = c.AddArcVertex(sp, pp.param, pk.param, templ, piece.trace, &arc);
      } else {
        bool spanArc = false;
        rc = c.AddArcVertex(sp, pp.param, 1.0, templ, piece.trace, &spanArc);
        if (rc == ERR_OK && sp.end != nullptr) rc = c.CopyRun(sp.end, pk.node, piece.trace);
        if (rc == ERR_OK) rc = c.AddArcVertex(SegmentAt(trace, pk.node), 0.0, pk.param, templ, piece.trace, &arc);
      }
    }
    if (rc == ERR_OK) rc = c.Close(pk, arc, piece.trace);
    TraceListNode_t* node = nullptr;
    if (rc == ERR_OK) rc = Append(&piece, out, &node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (node != nullptr) made.push_back(node);
  }

  // From the last position to the trace's end.
  if (!c.NoLengthBetween(*pl, atEnd)) {
    TraceOwner piece;
    rc = c.NewPiece(&piece.trace);
    if (rc == ERR_OK) rc = c.StartAt(*pl, piece.trace);
    const SegAt sl = SegmentAt(trace, pl->node);
    if (rc == ERR_OK) {
      TraceVertex_t templ;
      TraceVertexLoad(trace, pl->node, &templ);
      bool arc = false;
      rc = c.AddArcVertex(sl, pl->param, 1.0, templ, piece.trace, &arc);
    }
    if (rc == ERR_OK && sl.end != nullptr) rc = c.CopyRun(sl.end, lastNode, piece.trace);
    if (rc == ERR_OK) rc = Append(&piece, out, &tail);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (tail != nullptr) made.push_back(tail);
  }

  // The pieces across the start of a closed trace become one: the head's
  // vertices follow the tail's, the shared start vertex once.
  if (join != 0 && closed && cuts.size() > 1 && head != nullptr && tail != nullptr && head != tail) {
    const Vec3_t tailEnd = TraceVertexPos(TraceLastVertex(tail->trace));
    const Vec3_t headStart = TraceVertexPos(TraceFirstVertex(head->trace));
    if (c.Same(tailEnd, headStart)) {
      Trace_t* first = head->trace;
      RingNode_t* v = first->nodes;
      do {
        TraceVertex_t copy;
        TraceVertexLoad(first, v, &copy);
        if (!c.Repeats(tail->trace, copy)) {
          rc = TraceAddVertex(tail->trace, &copy);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
        v = RingNodeNext(v);
      } while (v != first->nodes);
      BsListRemoveTyped(head, out);
      RingDestroy(&head->trace);
      free(head);
      made.erase(made.begin());
    }
  }

  // A trace that is all one place is no cut at all: it comes whole.
  if (made.empty()) {
    rc = CopyWhole(c, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }

  // The pieces carry the source's caller code.
  for (TraceListNode_t* piece : made) piece->trace->tag = trace->tag;
  return ERR_OK;
}

}  // namespace

ErrorKind TraceSplitCore(int32_t mode, int32_t join, Array_t* positions, Trace_t* trace, TraceListNode_t** out) {
  const ErrorKind rc = SplitCore(Cutter{mode, trace}, join, positions, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceSplitAtPositions(int32_t join, Array_t* positions, Trace_t* trace, TraceListNode_t** out) {
  const ErrorKind rc = TraceSplitCore(TRACE_SPLIT_XY, join, positions, trace, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceSplitAtPositions3D(int32_t join, Array_t* positions, Trace_t* trace, TraceListNode_t** out) {
  const ErrorKind rc = TraceSplitCore(TRACE_SPLIT_3D, join, positions, trace, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceSplitAtCrossings(const Array_t* crossings, Trace_t* trace, TraceListNode_t** out) {
  const ErrorKind rc = SplitAtCrossings(TRACE_SPLIT_XY, crossings, trace, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceSplitAtCrossingsInArena(const Array_t* crossings, Trace_t* trace, Arena_t* arena,
                                       TraceListNode_t** out) {
  if (arena == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = SplitAtCrossings(TRACE_SPLIT_XY, crossings, trace, out, arena);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceSplitAtCrossingsTaking(const Array_t* crossings, Trace_t** trace, TraceListNode_t** out) {
  if (trace == nullptr || *trace == nullptr) return ERR_OK;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Cutter c{TRACE_SPLIT_XY, *trace};
  if (!CrossesOwn(crossings, *trace) && CopiesAsItIs(c)) {
    // The break marks go, as they would from a copy.
    RingNode_t* n = (*trace)->nodes;
    do {
      TraceNodeVertex(n)->flags &= ~TRACE_VF_BREAK;
      n = RingNodeNext(n);
    } while (n != (*trace)->nodes);
    TraceListNode_t* node = nullptr;
    const ErrorKind rc = TraceListNodeCreate(*trace, &node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *trace = nullptr;
    BsListAppendTyped(node, out);
    return ERR_OK;
  }
  const ErrorKind rc = SplitAtCrossings(TRACE_SPLIT_XY, crossings, *trace, out);
  RingDestroy(trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceSplitAtCrossings3D(const Array_t* crossings, Trace_t* trace, TraceListNode_t** out) {
  const ErrorKind rc = SplitAtCrossings(TRACE_SPLIT_3D, crossings, trace, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceSplitRunsByKind(const Trace_t* trace, TraceListNode_t** runs, int32_t* allKind1, int32_t* allKind2) {
  if (runs == nullptr || allKind1 == nullptr || allKind2 == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *runs = nullptr;
  *allKind1 = 0;
  *allKind2 = 0;
  if (trace == nullptr || trace->nodes == nullptr) return ERR_OK;
  bool kind1 = false, kind2 = false, breaks = false;
  const RingNode_t* n = trace->nodes;
  do {
    const int32_t k = TraceNodeVertex(n)->flags & ~TRACE_VF_ARC;
    if (k == TRACE_VF_KIND1) {
      kind1 = true;
    } else if (k == TRACE_VF_KIND2) {
      kind2 = true;
    } else if ((k & TRACE_VF_BREAK) != 0) {
      breaks = true;
    }
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  if (!(kind1 && kind2) && !breaks) {
    if (kind1) {
      *allKind1 = 1;
    } else if (kind2) {
      *allKind2 = 1;
    }
    return ERR_OK;
  }

  TraceOwner copy;
  ErrorKind rc = KindCopy(trace, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner out;
  TraceOwner run;
  int32_t f = TraceFirstVertex(copy.trace)->flags;
  n = copy.trace->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    if ((f & v->flags) == 0) {
      rc = EndRun(&run, f, &out.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (run.trace == nullptr) rc = TraceCreateLike(copy.trace, &run.trace);
    if (rc == ERR_OK) rc = RingAdd(run.trace, n->payload);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    f = v->flags;
    n = RingNodeNext(n);
  } while (n != copy.trace->nodes);

  // The last run continues the first when they are of one kind: the trace's
  // start is no change of kind.
  if (out.list != nullptr && (out.list->segmentCode & f & (TRACE_VF_KIND1 | TRACE_VF_KIND2)) != 0) {
    TraceListNode_t* firstRun = out.list;
    TraceFirstVertex(firstRun->trace)->flags &= ~TRACE_VF_ARC;
    rc = TraceAppend(&firstRun->trace, &run.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    firstRun->trace = run.trace;
    run.trace = nullptr;
  } else {
    rc = EndRun(&run, f, &out.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *runs = out.Release();
  return ERR_OK;
}

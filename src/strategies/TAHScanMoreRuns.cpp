// Further level and contour operations on the runs of one edge kind of a
// contour: the runs offset and joined again, and level by level where the
// offset stays clear of the other contours and inside the containment.
#include <cmath>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "base/ring.h"
#include "strategies/TAHScanMore.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"

namespace {

// Offsets only those stretches of a contour whose segments carry a given kind flag, and joins them
// with the untouched stretches into one closed contour. TahScanOffsetRuns splits the vertices into
// runs of like segments, sends the marked ones through RunOffset and copies the others.
// TahScanOffsetLevelRuns applies this to the contours of a ring of levels and swaps in a result
// only when RunRejected finds no conflict. Small owner structs free half-made traces, lists and
// arrays on every early return, so a finished trace must be detached from its owner when it is
// handed on.
const char kSrc[] = "src/TAHScanMore";

// Crossing arrays start with room for this many.
constexpr int32_t kRunCrossingRoom = 8;

struct RunTrace {
  Trace_t* t = nullptr;
  ~RunTrace() { RingDestroy(&t); }
};

struct RunList {
  TraceListNode_t* l = nullptr;
  ~RunList() { TraceFreeList(&l); }
};

// The comparison is exact and looks at the position alone: a vertex dropped here loses its flags,
// and the one already stored keeps its own.
ErrorKind RunAddVertex(const TraceVertex_t& v, Trace_t* out) {
  // Consecutive equal points make segments of no length.
  const TraceVertex_t* last = TraceLastVertex(out);
  if (last != nullptr && last->x == v.x && last->y == v.y && last->z == v.z) return ERR_OK;
  return TraceAddVertex(out, &v);
}

TraceVertex_t RunPlainVertex(const Trace_t* t, const RingNode_t* n) {
  TraceVertex_t v{};
  TraceVertexLoad(t, n, &v);
  return v;
}

// The offset pieces of one run, in order, their vertices carrying the kind.
ErrorKind RunOffset(int32_t kind, int32_t side, double distance, double tolerance,
                    const std::vector<TraceVertex_t>& run, Trace_t* out) {
  RunTrace piece;
  ErrorKind rc = TraceCreate(&piece.t);
  for (const TraceVertex_t& v : run) {
    if (rc != ERR_OK) break;
    TraceVertex_t plain = v;
    // The arc flag is cleared on a copy, so the caller's run keeps its flags.
    plain.flags &= ~TRACE_VF_ARC;
    rc = RunAddVertex(plain, piece.t);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A run that shrinks to a single point has no segment to offset. It adds nothing and is not an
  // error.
  if (RingCount(piece.t) < 2) return ERR_OK;
  RunList offsets;
  rc = TraceOffsetTrace(side, distance, tolerance, nullptr, piece.t, &offsets.l);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const TraceListNode_t* n = offsets.l;
  while (n != nullptr) {
    const Trace_t* o = n->trace;
    if (o != nullptr && o->nodes != nullptr) {
      const RingNode_t* v = o->nodes;
      do {
        TraceVertex_t w = RunPlainVertex(o, v);
        // Only the arc bit of the offset's own flags survives. The kind is set again so that a
        // later search by flag still finds these segments.
        w.flags = (w.flags & TRACE_VF_ARC) | kind;
        rc = RunAddVertex(w, out);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        v = RingNodeNext(v);
      } while (v != o->nodes);
    }
    n = TraceListNext(n);
    // The list is walked as a ring, but a null next also ends the loop.
    if (n == offsets.l) break;
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TahScanOffsetRuns(int32_t kind, int32_t side, double distance, double tolerance, const Trace_t* trace,
                            Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr || trace->nodes == nullptr || RingCount(trace) < 2 || kind == 0 ||
      !std::isfinite(distance) || !std::isfinite(tolerance) || !(tolerance > 0.0))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<TraceVertex_t> v;
  const RingNode_t* n = trace->nodes;
  do {
    v.push_back(RunPlainVertex(trace, n));
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  const bool closed = v.size() >= 3 && TraceIsClosedXY(trace) != 0;
  // Segments: i from v[i] to v[i + 1]; a closed trace's last vertex repeats
  // its first, so its segments wrap.
  const size_t m = v.size() - 1;
  std::vector<char> ofKind(m);
  bool any = false, all = true;
  for (size_t i = 0; i < m; ++i) {
    // The flag of a segment's first vertex decides its kind, so the flags of the trace's last
    // vertex are not consulted.
    ofKind[i] = (v[i].flags & kind) != 0 ? 1 : 0;
    any = any || ofKind[i] != 0;
    all = all && ofKind[i] != 0;
  }
  RunTrace made;
  ErrorKind rc = TraceCreate(&made.t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // With nothing to offset the trace is copied vertex by vertex, repeated points included, and an
  // open trace stays open.
  if (!any) {
    for (const TraceVertex_t& w : v) {
      rc = TraceAddVertex(made.t, &w);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    *out = made.t;
    made.t = nullptr;
    return ERR_OK;
  }
  // A closed trace is walked from a change of kind, so that no run wraps.
  size_t first = 0;
  // The search ends because both kinds are known to occur here. For segment kinds 1, 1, 0, 1 it
  // stops at index 2, which gives one run of segment 2 and one of segments 3, 0, 1.
  if (closed && !all) {
    while (ofKind[first] == ofKind[(first + m - 1) % m]) ++first;
  }
  size_t k = 0;
  // The counter k tells how many segments are used up, not where the walk stands; the position
  // comes from adding first and wrapping at m.
  while (k < m) {
    const size_t start = (first + k) % m;
    std::vector<TraceVertex_t> run{v[start]};
    const char runKind = ofKind[start];
    while (k < m && ofKind[(first + k) % m] == runKind) {
      // The wrap comes before the 1 is added, so the index can reach v[m], the closing vertex, but
      // never pass it. A run of three segments holds four vertices.
      run.push_back(v[(first + k) % m + 1]);
      ++k;
    }
    if (runKind != 0) {
      rc = RunOffset(kind, side, distance, tolerance, run, made.t);
    } else {
      for (const TraceVertex_t& w : run) {
        if (rc != ERR_OK) break;
        rc = RunAddVertex(w, made.t);
      }
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Joined and closed: the last piece runs back to the first by a line.
  if (made.t->nodes != nullptr) {
    const TraceVertex_t start = *TraceFirstVertex(made.t);
    TraceVertex_t back = start;
    // The closing segment is a straight line, whatever the start vertex was. If the trace already
    // ends at its start, RunAddVertex adds nothing.
    back.flags &= ~TRACE_VF_ARC;
    rc = RunAddVertex(back, made.t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The closing vertex is counted, so fewer than three means there is no way out and back.
  // TahScanOffsetLevelRuns takes this error code as a sign to keep the old contour.
  if (RingCount(made.t) < 3) return ErrorFail(ERR_FAILED, kSrc);
  *out = made.t;
  made.t = nullptr;
  return ERR_OK;
}

namespace {

struct RunArray {
  Array_t* a = nullptr;
  ~RunArray() { ArrayFree(a); }
};

// 1 when the offset meets another contour of the level, or leaves the
// containment's material.
ErrorKind RunRejected(const Trace_t* offset, const TraceNestNode_t* containment, const TraceListNode_t* level,
                      const TraceListNode_t* own, bool* rejected) {
  *rejected = false;
  RunArray crossings;
  ErrorKind rc = TraceCrossingArrayCreate(kRunCrossingRoom, kRunCrossingRoom, &crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const TraceListNode_t* n = level;
  do {
    // The contour being replaced is left out, since its offset may well touch or cross it.
    if (n != own && n->trace != nullptr) {
      ArrayClear(crossings.a);
      rc = TraceIntersect(const_cast<Trace_t*>(offset), n->trace, crossings.a);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (ArrayCount(crossings.a) > 0) {
        *rejected = true;
        return ERR_OK;
      }
    }
    n = TraceListNext(n);
  } while (n != level);
  // Without a containment only the other contours of the level can reject the offset.
  if (containment == nullptr) return ERR_OK;
  const RingNode_t* v = offset->nodes;
  do {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(v));
    int32_t state = TRACE_NEST_OUTSIDE;
    rc = TraceNestClassifyPoint(&p, containment, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // A single vertex classed as outside is enough to reject; every other state passes.
    if (state == TRACE_NEST_OUTSIDE) {
      *rejected = true;
      return ERR_OK;
    }
    v = RingNodeNext(v);
  } while (v != offset->nodes);
  return ERR_OK;
}

bool RunHasKind(int32_t kind, const Trace_t* t) {
  if (t == nullptr || t->nodes == nullptr) return false;
  const RingNode_t* v = t->nodes;
  do {
    if ((TraceNodeVertex(v)->flags & kind) != 0) return true;
    v = RingNodeNext(v);
  } while (v != t->nodes);
  return false;
}

}  // namespace

// Works in place. When a contour fails, the replacements made before it stay, and the count tells
// how many there were.
ErrorKind TahScanOffsetLevelRuns(int32_t kind, int32_t side, double distance, double tolerance,
                                 const TraceNestNode_t* containment, TahLevel_t* levels, int32_t* replaced) {
  if (replaced != nullptr) *replaced = 0;
  if (levels == nullptr || kind == 0 || !std::isfinite(distance) || !std::isfinite(tolerance) ||
      !(tolerance > 0.0))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TahLevel_t* level = levels;
  do {
    TraceListNode_t* n = level->traces;
    while (n != nullptr) {
      if (RunHasKind(kind, n->trace) && RingCount(n->trace) >= 2) {
        RunTrace offset;
        ErrorKind rc = TahScanOffsetRuns(kind, side, distance, tolerance, n->trace, &offset.t);
        // Rejection is the default, so a contour for which no offset was made is left alone.
        bool rejected = true;
        // A contour whose runs leave nothing to close keeps its place.
        if (rc == ERR_FAILED) rc = ERR_OK;
        if (rc == ERR_OK && offset.t != nullptr) rc = RunRejected(offset.t, containment, level->traces, n, &rejected);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (!rejected) {
          // The list node takes over the new trace. Contours handled later in this level are
          // tested against it and not against the old one, so the result depends on list order.
          RingDestroy(&n->trace);
          n->trace = offset.t;
          offset.t = nullptr;
          if (replaced != nullptr) ++*replaced;
        }
      }
      n = TraceListNext(n);
      if (n == level->traces) break;
    }
    level = TahLevelNext(level);
  } while (level != levels);
  return ERR_OK;
}

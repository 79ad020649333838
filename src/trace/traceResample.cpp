#include "trace/traceResample.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/cv.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracePredicates.h"

namespace {

const char kSrc[] = "src/traceResample";

using geo::Dist;
using geo::Sub;

// A segment counts as vertical for the projected measure above this share of
// z in its direction, and the direction itself above kNearVerticalDirection.
constexpr double kNearVerticalSegment = 0.999;
constexpr double kNearVerticalDirection = 0.98;

// A growing array of plain records. Growth goes through realloc, which
// moves a large block by remapping its pages instead of copying them: the
// vertex tables of a million-vertex trace are built in one pass without
// knowing the count first.
template <typename T>
struct PodBuffer {
  T* data = nullptr;
  int32_t size = 0;
  int32_t capacity = 0;
  PodBuffer() = default;
  PodBuffer(const PodBuffer&) = delete;
  PodBuffer& operator=(const PodBuffer&) = delete;
  ~PodBuffer() { free(data); }
  bool Push(const T& value) {
    if (size == capacity) {
      const int32_t grown = capacity < 1024 ? 1024 : capacity * 2;
      void* moved = realloc(data, static_cast<size_t>(grown) * sizeof(T));
      if (moved == nullptr) return false;
      data = static_cast<T*>(moved);
      capacity = grown;
    }
    data[size++] = value;
    return true;
  }
  T& operator[](int32_t i) { return data[i]; }
  const T& operator[](int32_t i) const { return data[i]; }
};

// The positions of a trace's vertices in ring order; false when memory fails.
bool ReadPositions(const Trace_t* trace, PodBuffer<Vec3_t>* out) {
  out->size = 0;
  const RingNode_t* n = trace->nodes;
  do {
    if (!out->Push(TraceVertexPos(TraceNodeVertex(n)))) return false;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return true;
}

struct Measure {
  const Vec3_t* across = nullptr;  // null: plain 3D length

  double Of(const Vec3_t& a, const Vec3_t& b) const {
    const Vec3_t d = Sub(b, a);
    if (across == nullptr) return geo::Len(d);
    const double len = geo::Len(d);
    if (len > 0.0 && std::fabs(d.z) / len >= kNearVerticalSegment && std::fabs(across->z) >= kNearVerticalDirection) {
      return 0.0;
    }
    return geo::Len(geo::AddScaled(d, *across, -geo::Dot(d, *across)));
  }
};

ErrorKind Resample(const Trace_t* trace, const double* step, const int32_t* count, const Vec3_t* direction,
                   Trace_t** out) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (count != nullptr && *count < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (step != nullptr && !(*step > kTraceSamePoint)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace->nodes == nullptr) return ErrorFail(ERR_NO_VERTICES, kSrc);

  double chord = 0.0;
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // One pass over the ring reads the positions, finds the length of a trace
  // of lines and whether it has an arc point inside; the placing walk then
  // reads the positions in order instead of chasing the ring again. Only a
  // trace with arcs is converted and read a second time.
  PodBuffer<Vec3_t> points;
  double lineLength = 0.0;
  bool arcPoint = false;
  RingNode_t* const last0 = RingLastNode(trace);
  Vec3_t previous = TraceVertexPos(TraceNodeVertex(trace->nodes));
  if (!points.Push(previous)) return ErrorFail(ERR_NO_MEMORY, kSrc);
  for (RingNode_t* n = trace->nodes; n != last0; n = RingNodeNext(n)) {
    const RingNode_t* m = RingNodeNext(n);
    // Ask for the vertex and the node after m while m's vertex is read.
    const RingNode_t* ahead = RingNodeNext(m);
    __builtin_prefetch(ahead->payload);
    __builtin_prefetch(ahead->next);
    const TraceVertex_t* mv = TraceNodeVertex(m);
    if (m != last0 && TraceVertexIsArc(mv)) arcPoint = true;
    const Vec3_t p = TraceVertexPos(mv);
    lineLength += Dist(previous, p);
    if (!points.Push(p)) return ErrorFail(ERR_NO_MEMORY, kSrc);
    previous = p;
  }
  Trace_t* polyline = nullptr;
  if (arcPoint && TraceHasArcs(trace)) {
    rc = TraceToPolyline(chord, trace, &polyline);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (!ReadPositions(polyline, &points)) {
      RingDestroy(&polyline);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
  }
  const Trace_t* worked = polyline != nullptr ? polyline : trace;
  const Measure measure{direction};

  double length = lineLength;
  rc = ERR_OK;
  if (direction != nullptr) {
    rc = TraceLengthAcross(worked, direction, &length);
  } else if (polyline != nullptr) {
    rc = TraceLength(worked, &length);
  }
  if (rc != ERR_OK) {
    RingDestroy(&polyline);
    return ErrorFail(rc, kSrc);
  }

  double interior = 0.0, spacing = 0.0;
  const bool endsOnly = (step != nullptr && length < *step) || (step == nullptr && count != nullptr && *count <= 1);
  if (!endsOnly) {
    if (step != nullptr) {
      interior = std::trunc(length / *step);
      spacing = length / (interior + 1.0);
    } else if (count != nullptr) {
      interior = *count - 1.0;
      spacing = length / *count;
    }
  }
  if (!(interior <= kTraceResampleMaxPoints)) {
    RingDestroy(&polyline);
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const int64_t wanted = static_cast<int64_t>(interior);

  Trace_t* result = nullptr;
  rc = TraceCreateLike(worked, &result);
  RingNode_t* const first = worked->nodes;
  RingNode_t* const last = RingLastNode(worked);
  if (rc == ERR_OK) rc = RingAdd(result, TraceNodeVertex(first));
  if (rc == ERR_OK && wanted > 0 && first != last) {
    const TraceVertex_t* model = TraceNodeVertex(RingNodeNext(first));
    TraceVertex_t v = *model;
    int64_t placed = 0;
    double walked = 0.0;
    Vec3_t a = points[0];
    const int32_t lastIndex = points.size - 1;
    int32_t n = 0;
    while (placed < wanted && n != lastIndex && rc == ERR_OK) {
      const Vec3_t b = points[n + 1];
      const double w = measure.Of(a, b);
      if (w <= kTraceSamePoint) {
        a = b;
        ++n;
        continue;
      }
      if (walked + w > spacing + kTraceMinSegment) {
        const double f = (spacing - walked) / w;
        const Vec3_t at = geo::AddScaled(a, Sub(b, a), f);
        TraceVertexSetPos(&v, at);
        rc = RingAdd(result, &v);
        ++placed;
        a = at;
        walked = 0.0;
      } else if (std::fabs(walked + w - spacing) <= kTraceMinSegment) {
        TraceVertexSetPos(&v, b);
        rc = RingAdd(result, &v);
        ++placed;
        a = b;
        walked = 0.0;
        ++n;
      } else {
        walked += w;
        a = b;
        ++n;
      }
    }
  }
  if (rc == ERR_OK) rc = RingAdd(result, TraceNodeVertex(last));
  RingDestroy(&polyline);
  if (rc != ERR_OK) {
    RingDestroy(&result);
    return ErrorFail(rc, kSrc);
  }
  *out = result;
  return ERR_OK;
}

}  // namespace

ErrorKind TraceResample(const Trace_t* trace, const double* step, const int32_t* count, Trace_t** out) {
  const ErrorKind rc = Resample(trace, step, count, nullptr, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceResampleProjected(const Trace_t* trace, const double* step, const int32_t* count,
                                 const Vec3_t* direction, Trace_t** out) {
  if (direction == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = Resample(trace, step, count, direction, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// ---- Vertex removal --------------------------------------------------------------

namespace {

// The scan's view of the ring: the nodes, positions and arc flags by index,
// a removal mark for each, and links between the unmarked ones (marked
// vertices keep their index, so the run between two kept vertices is a range
// of indices). One pass over the ring fills one table, so that the scan does
// not chase the ring's nodes.
struct LiveEntry {
  RingNode_t* node;
  Vec3_t pos;
  int32_t next, prev;
  uint8_t arc, marked;
};

struct LiveRing {
  PodBuffer<LiveEntry> v;
  bool ok = true;

  explicit LiveRing(const Trace_t* trace) {
    RingNode_t* n = trace->nodes;
    int32_t i = 0;
    do {
      // The ring's nodes lie wherever the heap put them: ask for the next
      // node's vertex and the node after it while this one is read.
      const RingNode_t* ahead = RingNodeNext(n);
      __builtin_prefetch(ahead->payload);
      __builtin_prefetch(ahead->next);
      const TraceVertex_t* vertex = TraceNodeVertex(n);
      if (!v.Push(LiveEntry{n, TraceVertexPos(vertex), i + 1, i - 1,
                            static_cast<uint8_t>(TraceVertexIsArc(vertex)), 0})) {
        ok = false;
        return;
      }
      ++i;
      n = RingNodeNext(n);
    } while (n != trace->nodes);
    v[0].prev = v.size - 1;
    v[v.size - 1].next = 0;
  }
  int32_t Last() const { return v.size - 1; }
  const TraceVertex_t* Vertex(int32_t i) const { return TraceNodeVertex(v[i].node); }
  const Vec3_t& Pos(int32_t i) const { return v[i].pos; }
  int IsArc(int32_t i) const { return v[i].arc; }
  int32_t Next(int32_t i) const { return v[i].next; }
  int32_t Prev(int32_t i) const { return v[i].prev; }
  // The kind of the segment starting at i as TraceNextSegment reads it (ring
  // order, marks ignored); 0 when none starts there.
  int32_t SegmentKind(int32_t i) const {
    const int32_t last = Last();
    if (i == last) return 0;
    const int32_t n = i + 1;
    if (!v[n].arc) return TRACE_SEG_LINE;
    if (n == last) return 0;
    if (!v[n + 1].arc) return TRACE_SEG_ARC;
    return n + 1 == last ? 0 : TRACE_SEG_ARC2;
  }
  void Mark(int32_t i) {
    if (v[i].marked) return;
    v[i].marked = 1;
    v[v[i].prev].next = v[i].next;
    v[v[i].next].prev = v[i].prev;
  }
};

// The 3D distance from p to the segment a-b (to a when the segment has no
// length) within the tolerance.
inline bool WithinOfChord(double tolerance, const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const Vec3_t d = Sub(b, a), v = Sub(p, a);
  const double len2 = geo::Len2(d);
  double t = len2 > 0.0 ? geo::Dot(v, d) / len2 : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  return geo::Len2(geo::AddScaled(v, d, -t)) <= tolerance * tolerance;
}

// How far p stands above or below the chord a-b over p's place along it in
// XY within the tolerance; true over a chord no longer in XY than the
// tolerance, which the distance in space judges alone.
inline bool WithinInHeight(double tolerance, const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  if (!(len2 > tolerance * tolerance)) return true;
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  return std::fabs(p.z - (a.z + t * (b.z - a.z))) <= tolerance;
}

// The factor by which a height off the chord a-b exceeds the distance in
// space of a point beside it: sqrt(1 + slope^2), 1 over a chord no longer
// in XY than the tolerance.
inline double SteepnessOf(double tolerance, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double len2 = dx * dx + dy * dy;
  if (!(len2 > tolerance * tolerance)) return 1.0;
  return std::sqrt(1.0 + dz * dz / len2);
}

// The relative rounding a run summary allows for, per unit of coordinate
// difference.
constexpr double kRunRounding = 1e-13;

// An arc whose middle lies within the tolerance of its chord loses its arc
// point; c is the arc's start.
void FlattenArc(double tolerance, LiveRing* ring, int32_t start) {
  const int32_t arcPoint = start + 1;
  const Vec3_t p0 = ring->Pos(start);
  const Vec3_t p1 = ring->Pos(start + 1);
  const Vec3_t p2 = ring->Pos(start + 2);
  CvArc_t arc{};
  CvFrame_t frame;
  if (CvArcFrom3Points3D(&p0, &p1, &p2, &arc, &frame) != ERR_OK) {
    ring->Mark(arcPoint);
    return;
  }
  const Vec3_t centre = geo::FromFrame(frame, arc.centre);
  const Vec3_t mid = geo::Scale(geo::Add(p0, p2), 0.5);
  if (std::fabs(arc.radius - Dist(mid, centre)) > tolerance) return;
  Vec3_t at, tangent;
  if (CvArcPointAtFraction3D(1, &p0, &p1, &p2, 0.5, &at, &tangent) != ERR_OK || WithinOfChord(tolerance, at, p0, p2)) {
    ring->Mark(arcPoint);
  }
}

}  // namespace

namespace {

// What the scan knows of the vertices after a kept vertex r, so that a long
// run of vertices along one line is not measured again against every new
// chord (which made the scan quadratic in the run's length). The vertices
// r + 1 .. covered - 1 are summarised against the line from r along the
// first chord's direction w: their largest distance from that line and the
// range of their positions along it. A chord from r to b whose own end lies
// near the line and beyond every summarised vertex has every one of them
// within twice the larger distance: such a chord passes the check without
// measuring them. A chord the summary cannot vouch for is measured vertex by
// vertex as before, so the vertices dropped are the same.
struct RunSummary {
  int32_t r = -1;
  int32_t covered = 0;
  bool usable = false;
  Vec3_t a{}, w{};
  double off = 0.0;  // largest distance from the line
  double along0 = 0.0, along1 = 0.0;  // range along it
  double reach = 0.0;  // largest coordinate difference from a, for the rounding

  // Vertex p's position along the line and its distance from it; false for
  // a coordinate that is not finite.
  bool Place(const Vec3_t& p, double* along, double* dist) {
    const Vec3_t v = Sub(p, a);
    *along = geo::Dot(v, w);
    *dist = std::sqrt(geo::Len2(geo::AddScaled(v, w, -*along)));
    reach = std::max(reach, std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))));
    return std::isfinite(*along) && std::isfinite(*dist);
  }

  // Whether every vertex strictly between r and p lies within the tolerance
  // of the chord from r to p (in height too when asked: a point at a
  // distance d in space from a chord of slope s stands at most
  // d sqrt(1 + s^2) above or below it), vouched for by the summary; false
  // when it cannot tell.
  bool Vouches(double tolerance, bool height, const LiveRing& ring, int32_t rIndex, int32_t p) {
    if (rIndex != r) {
      r = rIndex;
      covered = r + 1;
      a = ring.Pos(r);
      const Vec3_t d = Sub(ring.Pos(p), a);
      const double len = std::sqrt(geo::Len2(d));
      usable = len > 0.0 && std::isfinite(len);
      if (usable) w = geo::Scale(d, 1.0 / len);
      off = 0.0;
      along0 = DBL_MAX;
      along1 = -DBL_MAX;
      reach = 0.0;
    }
    if (!usable) return false;
    for (; covered < p; ++covered) {
      double s = 0.0, h = 0.0;
      if (!Place(ring.Pos(covered), &s, &h)) {
        usable = false;
        return false;
      }
      off = std::max(off, h);
      along0 = std::min(along0, s);
      along1 = std::max(along1, s);
    }
    if (covered == r + 1) return false;
    double sb = 0.0, hb = 0.0;
    if (!Place(ring.Pos(p), &sb, &hb)) return false;
    // Far above the rounding of the distances and positions measured here
    // and in the vertex-by-vertex check, which grows with the differences
    // of the coordinates.
    const double rounding = kRunRounding * (1.0 + reach);
    if (along0 < rounding || along1 > sb - rounding) return false;
    const double steepness = height ? SteepnessOf(tolerance, a, ring.Pos(p)) : 1.0;
    return steepness * (2.0 * std::max(off, hb) + 4.0 * rounding) <= 0.5 * tolerance;
  }
};

// Marks in the table the vertices the removal drops; with height, only
// those within the tolerance of the chord in height as well.
void Scan(double tolerance, void* context, TraceRemoveVertexTest test, bool height, LiveRing* ringp) {
  LiveRing& ring = *ringp;
  const int32_t last = ring.Last();
  RunSummary run;
  int32_t r = 0;
  int32_t c = ring.Next(r);
  // Every pass either marks c or moves r on; both only go forward, so the
  // scan ends within twice the vertex count.
  while (c != 0) {
    const int32_t kind = ring.IsArc(c) ? 0 : ring.SegmentKind(c);
    if (test == nullptr && kind == TRACE_SEG_ARC2) {
      const Vec3_t p0 = ring.Pos(c);
      const Vec3_t p1 = ring.Pos(c + 1);
      const Vec3_t p2 = ring.Pos(c + 2);
      CvArc_t arc{};
      CvFrame_t frame;
      if (CvCircleFrom3Points3D(&p0, &p1, &p2, &arc, &frame) != ERR_OK || arc.radius <= kTraceSamePoint) {
        ring.Mark(c + 1);
        ring.Mark(c + 2);
      }
      r = c + 3;
    } else if (test == nullptr && kind == TRACE_SEG_ARC) {
      FlattenArc(tolerance, &ring, c);
      r = c + 2;
    } else {
      const int32_t p = ring.Next(c);
      if (p == 0) break;
      if (ring.IsArc(r) || ring.IsArc(c) || ring.IsArc(p)) {
        r = ring.Next(r);
        if (r == 0) break;
      } else {
        const Vec3_t a = ring.Pos(r), b = ring.Pos(p);
        bool remove = run.Vouches(tolerance, height, ring, r, p);
        if (!remove) {
          remove = true;
          for (int32_t i = r + 1; i < p && remove; ++i)
            remove = WithinOfChord(tolerance, ring.Pos(i), a, b) && (!height || WithinInHeight(tolerance, ring.Pos(i), a, b));
        }
        if (remove && test != nullptr) remove = test(context, ring.Vertex(c), ring.Vertex(r), ring.Vertex(p)) != 0;
        if (remove) {
          ring.Mark(c);
          r = ring.Prev(c);
          if (r == last) break;
        } else {
          r = ring.Next(r);
          if (r == 0) break;
        }
      }
    }
    c = ring.Next(r);
  }
}

// Two vertices or fewer: nothing lies between.
bool TooShortToThin(const Trace_t* trace) {
  const RingNode_t* second = trace->nodes == nullptr ? nullptr : RingNodeNext(trace->nodes);
  return second == nullptr || second == trace->nodes || RingNodeNext(second) == trace->nodes;
}

// The removal, in height too when asked.
ErrorKind RemoveVertices(double tolerance, void* context, TraceRemoveVertexTest test, bool height, Trace_t* trace) {
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (TooShortToThin(trace)) return ERR_OK;
  LiveRing ring(trace);
  if (!ring.ok) return ErrorFail(ERR_NO_MEMORY, kSrc);
  Scan(tolerance, context, test, height, &ring);
  for (int32_t i = 0; i <= ring.Last(); ++i) {
    if (ring.v[i].marked) RingRecycleNodeUnchecked(ring.v[i].node, trace);
  }
  return ERR_OK;
}

// Every trace of the list through the removal; traces left without
// vertices go with their nodes.
ErrorKind RemoveListVertices(double tolerance, void* context, TraceRemoveVertexTest test, bool height,
                             TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr) return ERR_OK;
  TraceListNode_t* kept = nullptr;
  ErrorKind failure = ERR_OK;
  while (*list != nullptr) {
    BsListNode_t* popped = nullptr;
    BsListNode_t* head = *list;
    BsListPopFirst(&head, &popped);
    *list = static_cast<TraceListNode_t*>(head);
    TraceListNode_t* node = static_cast<TraceListNode_t*>(popped);
    if (failure == ERR_OK && node->trace != nullptr) {
      const ErrorKind rc = RemoveVertices(tolerance, context, test, height, node->trace);
      if (rc != ERR_OK) failure = ErrorFail(rc, kSrc);
    }
    if (node->trace != nullptr && node->trace->nodes == nullptr) {
      RingDestroy(&node->trace);
      free(node);
      continue;
    }
    BsListAppendTyped(node, &kept);
  }
  *list = kept;
  return failure;
}

}  // namespace

ErrorKind TraceRemoveVertices(double tolerance, void* context, TraceRemoveVertexTest test, Trace_t* trace) {
  return RemoveVertices(tolerance, context, test, false, trace);
}

ErrorKind TraceMarkRemovableVertices(double tolerance, void* context, TraceRemoveVertexTest test,
                                     const Trace_t* trace, TraceVertexMarks_t* marks) {
  if (trace == nullptr || marks == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *marks = TraceVertexMarks_t{};
  marks->trace = trace;
  if (trace->nodes == nullptr) return ERR_OK;
  LiveRing ring(trace);
  if (!ring.ok) return ErrorFail(ERR_NO_MEMORY, kSrc);
  if (!TooShortToThin(trace)) Scan(tolerance, context, test, false, &ring);
  marks->nodes.reserve(ring.v.size);
  marks->marked.reserve(ring.v.size);
  for (int32_t i = 0; i <= ring.Last(); ++i) {
    marks->nodes.push_back(ring.v[i].node);
    marks->marked.push_back(ring.v[i].marked);
  }
  return ERR_OK;
}

namespace {

// The node's place in the marked ring, -1 when it is not one of its nodes.
int32_t IndexOf(const TraceVertexMarks_t* marks, const RingNode_t* node) {
  if (marks->index.empty()) {
    for (size_t i = 0; i < marks->nodes.size(); ++i) marks->index.emplace(marks->nodes[i], static_cast<int32_t>(i));
  }
  const auto it = marks->index.find(node);
  return it == marks->index.end() ? -1 : it->second;
}

}  // namespace

ErrorKind TraceNextLiveVertex(const TraceVertexMarks_t* marks, const RingNode_t* node, RingNode_t** out) {
  if (marks == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  const int32_t count = static_cast<int32_t>(marks->nodes.size());
  if (count == 0) return ErrorFail(ERR_NO_VERTICES, kSrc);
  if (node == nullptr) {
    *out = marks->nodes[0];
    return ERR_OK;
  }
  const int32_t i = IndexOf(marks, node);
  if (i < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t j = i + 1 < count ? i + 1 : 0;
  while (j != 0 && marks->marked[j]) j = j + 1 < count ? j + 1 : 0;
  *out = marks->nodes[j];
  return ERR_OK;
}

ErrorKind TracePrevLiveVertex(const TraceVertexMarks_t* marks, const RingNode_t* node, RingNode_t** out) {
  if (marks == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  const int32_t count = static_cast<int32_t>(marks->nodes.size());
  if (count == 0) return ErrorFail(ERR_NO_VERTICES, kSrc);
  const int32_t last = count - 1;
  if (node == nullptr) {
    *out = marks->nodes[last];
    return ERR_OK;
  }
  const int32_t i = IndexOf(marks, node);
  if (i < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t j = i > 0 ? i - 1 : last;
  while (j != last && marks->marked[j]) j = j > 0 ? j - 1 : last;
  *out = marks->nodes[j];
  return ERR_OK;
}

ErrorKind TraceListRemoveVertices(double tolerance, void* context, TraceRemoveVertexTest test,
                                  TraceListNode_t** list) {
  return RemoveListVertices(tolerance, context, test, false, list);
}

ErrorKind TraceListRemoveVerticesInHeight(double tolerance, TraceListNode_t** list) {
  return RemoveListVertices(tolerance, nullptr, nullptr, true, list);
}

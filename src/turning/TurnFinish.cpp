#include "turning/TurnFinish.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "spatial/BoxIndex.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceChain.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"
#include "trace/traceSegmentIndex.h"
#include "trace/traceSplit.h"
#include "turning/TurnTool.h"
#include "turning/internal/TurnFinishRuns.h"
#include "turning/internal/TurnTraceSteps.h"

namespace {

const char kSrc[] = "src/TurnFinish";

// Segments and normals shorter than this are not classed; pieces are
// simplified and chained within it.
constexpr double kShort = 1e-6;

bool KnownSide(int32_t side) {
  return side == TURN_SIDE_OUTSIDE || side == TURN_SIDE_INSIDE || side == TURN_SIDE_FACE;
}

Vec3_t SideD(int32_t side) {
  if (side == TURN_SIDE_OUTSIDE) return {1.0, 0.0, 0.0};
  if (side == TURN_SIDE_INSIDE) return {-1.0, 0.0, 0.0};
  return {0.0, -1.0, 0.0};
}

int32_t FacingClass(int32_t side, const Vec3_t& normal) {
  static const Vec3_t r1[3] = {{0, -1, 0}, {0, 1, 0}, {-1, 0, 0}};
  static const Vec3_t r2[3] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0}};
  const double d1 = geo::Dot(normal, r1[side]);
  if (std::fabs(d1 - 1.0) <= kTurnFacingSlack) return 1;
  if (std::fabs(d1 + 1.0) <= kTurnFacingSlack) return 2;
  return geo::Dot(normal, r2[side]) > 0.0 ? 3 : 4;
}

bool Finite3(const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The length of the diagonal of the trace's box in XY.
double BoxDiagonal(const Trace_t* trace) {
  Box_t box;
  TraceBox(trace, &box);
  return std::hypot(box.max[0] - box.min[0], box.max[1] - box.min[1]);
}

// A cut at the trace's point nearest to the point, which moves there.
ErrorKind CutAtNearest(Trace_t* trace, Vec3_t* point, Array_t* crossings) {
  Vec3_t nearest{0.0, 0.0, 0.0};
  double distance = 0.0, param = 0.0;
  RingNode_t *startNode = nullptr, *nextNode = nullptr;
  TraceNearestPointXY(point, trace, &nearest, &distance, &param, nullptr, nullptr, &startNode, &nextNode);
  if (startNode == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  TraceCrossing_t cut{};
  cut.kind = 0;
  cut.first = TurnPositionAt(trace, startNode, nearest, param);
  *point = nearest;
  const ErrorKind rc = ArrayAdd(&cut, crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The trace cut at the crossings, the kept pieces chained within the chord
// tolerance when there are two or more.
template <typename Keep>
ErrorKind CutAndKeep(Trace_t* trace, const Array_t* crossings, Keep keep, TraceListNode_t** out) {
  double chord = 0.0;
  ErrorKind rc = TurnChordTolerance(&chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner pieces, kept;
  rc = TraceSplitAtCrossings(crossings, trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TurnKeepPieces(&pieces.list, &kept.list, [&](const Trace_t* piece) { return keep(TurnHalfLengthPoint(piece)); });
  if (kept.list != nullptr && TraceListNext(kept.list) != kept.list) {
    rc = TraceListChain(chord, &kept.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceFreeList(out);
  *out = kept.Release();
  return ERR_OK;
}

}  // namespace

// ---- Facing classes ------------------------------------------------------------

namespace {

// The class of a flattened segment from a to b, 0 when it is too short to
// have one.
int32_t SegmentClass(int32_t side, const Vec3_t& a, const Vec3_t& b) {
  const double length = geo::DistXY(a, b);
  if (length < kShort) return 0;
  const Vec3_t normal{(b.y - a.y) / length, -(b.x - a.x) / length, 0.0};
  if (std::hypot(normal.x, normal.y) < kShort) return 0;
  return FacingClass(side, normal);
}

// The trace's vertices in order, loaded whole.
std::vector<TraceVertex_t> LoadVertices(const Trace_t* trace) {
  std::vector<TraceVertex_t> vs;
  vs.reserve(static_cast<size_t>(RingCount(trace)));
  for (RingNode_t* n = trace->nodes; n != nullptr;) {
    TraceVertex_t v{};
    TraceVertexLoad(trace, n, &v);
    vs.push_back(v);
    n = RingNodeNext(n);
    if (n == trace->nodes) break;
  }
  return vs;
}

// The trace has two vertices or more.
bool HasSegment(const Trace_t* trace) {
  return trace != nullptr && trace->nodes != nullptr && RingNodeNext(trace->nodes) != trace->nodes;
}

// The part-side runs of one walk, built from copies of the stretches as the
// walk finishes them, in walk order.
struct RunWalk {
  TurnPartRuns* out = nullptr;  // null when the caller wants no runs
  TraceListOwner run;           // the stretches of the run being built
  bool stretchSeen = false;     // a stretch of any class came before
  bool firstAtStart = false;    // the first run began with the walk's first stretch

  void End() {
    if (run.list != nullptr) out->runs.push_back(run.Release());
  }
  ErrorKind Add(int32_t cls, const Trace_t* stretch) {
    if (out == nullptr || !HasSegment(stretch)) return ERR_OK;
    const bool first = !stretchSeen;
    stretchSeen = true;
    if (cls == 1) {
      End();
      return ERR_OK;
    }
    if (run.list != nullptr) {
      const Trace_t* last = TraceListPrev(run.list)->trace;
      if (geo::DistXY(TraceVertexPos(TraceLastVertex(last)), TraceVertexPos(TraceFirstVertex(stretch))) > kShort) {
        End();
      }
    }
    if (run.list == nullptr && first) firstAtStart = true;
    TraceOwner copy;
    ErrorKind rc = TraceCopy(stretch, &copy.trace);
    if (rc == ERR_OK) rc = TraceListAppend(copy.trace, &run.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    copy.Release();
    return ERR_OK;
  }
  // The walk is over: a run reaching the ring's end continues with the
  // first run when that one began at the ring's start.
  void Finish() {
    if (out == nullptr || run.list == nullptr) return;
    if (firstAtStart && !out->runs.empty()) {
      const Trace_t* last = TraceListPrev(run.list)->trace;
      const Trace_t* first = out->runs.front()->trace;
      if (geo::DistXY(TraceVertexPos(TraceLastVertex(last)), TraceVertexPos(TraceFirstVertex(first))) <= kShort) {
        BsListAppendListTyped(out->runs.front(), &run.list);
        out->runs.front() = run.Release();
        return;
      }
    }
    End();
  }
};

// The stretches of one walk: the vertices of the stretch being built, and
// the finished ones by class.
struct FacingWalk {
  const Trace_t* model;  // the profile, whose vertex layout the stretches take
  TraceListOwner lists[5];
  TraceOwner current;
  int32_t previous = 0;
  RunWalk runs;

  ErrorKind Add(const TraceVertex_t* v) {
    ErrorKind rc = ERR_OK;
    if (current.trace == nullptr) rc = TraceCreateLike(model, &current.trace);
    if (rc == ERR_OK) rc = TraceAddVertex(current.trace, v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // The vertices of a piece after its first (which the stretch ends on).
  ErrorKind AddAfterFirst(const Trace_t* piece) {
    for (RingNode_t* n = RingNodeNext(piece->nodes); n != piece->nodes; n = RingNodeNext(n)) {
      const ErrorKind rc = Add(TraceNodeVertex(n));
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  // The stretch so far, simplified, to the list of its class; the next one
  // starts at its last vertex.
  ErrorKind Close() {
    if (current.trace == nullptr) return ERR_OK;
    const TraceVertex_t last = *TraceLastVertex(current.trace);
    TraceListOwner one;
    ErrorKind rc = TraceListAppend(current.trace, &one.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    current.Release();
    rc = TraceListRemoveVertices(kShort, nullptr, nullptr, &one.list);
    if (rc == ERR_OK && one.list != nullptr) rc = runs.Add(previous, one.list->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    BsListAppendListTyped(one.Release(), &lists[previous].list);
    rc = Add(&last);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
};

}  // namespace

ErrorKind TurnSplitByFacing(int32_t side, const Trace_t* profile, TraceListNode_t** class3,
                            TraceListNode_t** class4, TraceListNode_t** class2, TraceListNode_t** class1) {
  const ErrorKind rc = TurnSplitByFacingRuns(side, profile, class3, class4, class2, class1, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnSplitByFacingRuns(int32_t side, const Trace_t* profile, TraceListNode_t** class3,
                                TraceListNode_t** class4, TraceListNode_t** class2, TraceListNode_t** class1,
                                TurnPartRuns* runs) {
  if (profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!KnownSide(side) || class3 == nullptr || class4 == nullptr || class2 == nullptr || class1 == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double chord = 0.0;
  ErrorKind rc = TurnChordTolerance(&chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Segment by segment: a line is classed as it stands; an arc is classed
  // by its chords within the chord tolerance and cut at the point nearest
  // to a chord's start where the class changes. A stretch ends where a
  // classed segment's class differs from the class before it; unclassed
  // segments go with the stretch they lie in.
  FacingWalk walk{profile, {}, {}, 0, {}};
  walk.runs.out = runs;
  TurnChordPoints chordPoints;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(profile, &cursor, &s)) {
    if (walk.current.trace == nullptr) {
      rc = walk.Add(s.vertex[0]);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (s.kind == TRACE_SEG_LINE) {
      const int32_t cls = SegmentClass(side, TraceVertexPos(s.vertex[0]), TraceVertexPos(s.vertex[1]));
      if (cls != 0 && walk.previous != 0 && cls != walk.previous) rc = walk.Close();
      if (rc == ERR_OK) rc = walk.Add(s.vertex[1]);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (cls != 0) walk.previous = cls;
      continue;
    }
    if (s.kind != TRACE_SEG_ARC && s.kind != TRACE_SEG_ARC2) continue;
    // The arc alone, and its chords: the segments of its flattening. An
    // open arc whose start is no arc point flattens to its chord points
    // joined in order, walked here without building the flattened trace.
    TraceOwner arc, chords;
    rc = TraceCreateLike(profile, &arc.trace);
    for (int k = 0; k < (s.kind == TRACE_SEG_ARC ? 3 : 4) && rc == ERR_OK; ++k) rc = TraceAddVertex(arc.trace, s.vertex[k]);
    const bool direct = rc == ERR_OK && s.kind == TRACE_SEG_ARC && !TraceVertexIsArc(s.vertex[0]) &&
                        !TraceIsClosed(arc.trace);
    if (rc == ERR_OK && direct) {
      rc = chordPoints.Of(chord, &s);
    } else if (rc == ERR_OK) {
      rc = TraceToPolyline(chord, arc.trace, &chords.trace);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const int32_t directChords = direct ? std::max(ArrayCount(chordPoints.a) - 1, 0) : 0;
    int32_t nextChord = 0;
    RingNode_t* chordCursor = nullptr;
    TraceSegment_t c{};
    auto chordAt = [&](Vec3_t* from, Vec3_t* to) {
      if (direct) {
        if (nextChord >= directChords) return false;
        *from = *static_cast<const Vec3_t*>(ArrayAt(chordPoints.a, nextChord));
        *to = *static_cast<const Vec3_t*>(ArrayAt(chordPoints.a, nextChord + 1));
        ++nextChord;
        return true;
      }
      while (chords.trace != nullptr && TraceNextSegment(chords.trace, &chordCursor, &c)) {
        if (c.kind != TRACE_SEG_LINE) continue;
        *from = TraceVertexPos(c.vertex[0]);
        *to = TraceVertexPos(c.vertex[1]);
        return true;
      }
      return false;
    };
    Vec3_t a{}, b{};
    while (chordAt(&a, &b)) {
      const int32_t cls = SegmentClass(side, a, b);
      if (cls == 0) continue;
      if (walk.previous != 0 && cls != walk.previous) {
        Vec3_t nearest{0.0, 0.0, 0.0};
        double distance = 0.0, param = 0.0;
        RingNode_t *startNode = nullptr, *nextNode = nullptr;
        TraceNearestPointXY(&a, arc.trace, &nearest, &distance, &param, nullptr, nullptr, &startNode, &nextNode);
        if (startNode == nullptr) return ErrorFail(ERR_FAILED, kSrc);
        TraceListOwner halves;
        rc = TraceSplitAt(arc.trace, startNode, &nearest, param, &halves.list);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        TraceListNode_t* second = TraceListNext(halves.list);
        rc = walk.AddAfterFirst(halves.list->trace);
        if (rc == ERR_OK) rc = walk.Close();
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        RingDestroy(&arc.trace);
        arc.trace = second->trace;
        second->trace = nullptr;
      }
      walk.previous = cls;
    }
    rc = walk.AddAfterFirst(arc.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (walk.previous != 0 && walk.current.trace != nullptr && RingCount(walk.current.trace) >= 2) {
    rc = walk.Close();
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  walk.runs.Finish();
  for (int k = 1; k <= 4; ++k) {
    if (walk.lists[k].list == nullptr) continue;
    rc = TraceListChain(kShort, &walk.lists[k].list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceListNode_t** targets[5] = {nullptr, class1, class2, class3, class4};
  for (int k = 1; k <= 4; ++k) BsListAppendListTyped(walk.lists[k].Release(), targets[k]);
  return ERR_OK;
}

ErrorKind TurnJoinRun(const TraceListNode_t* stretches, Trace_t** out) {
  if (stretches == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceOwner run;
  ErrorKind rc = TraceCopy(stretches->trace, &run.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (const TraceListNode_t* n = TraceListNext(stretches); n != stretches; n = TraceListNext(n)) {
    const Trace_t* t = n->trace;
    for (RingNode_t* v = RingNodeNext(t->nodes); v != t->nodes && rc == ERR_OK; v = RingNodeNext(v)) {
      rc = TraceAddVertex(run.trace, TraceNodeVertex(v));
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  RingDestroy(out);
  *out = run.Release();
  return ERR_OK;
}

// ---- Trimming and extending ------------------------------------------------------

ErrorKind TurnTrimAlong(int32_t side, const Vec3_t* start, const Vec3_t* end, const Trace_t* trace,
                        TraceListNode_t** out) {
  if (trace == nullptr || start == nullptr || end == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!Finite3(*start) || !Finite3(*end)) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceFreeList(out);
  // The kernel's crossing records hold writable pointers; the trace is only
  // read.
  Trace_t* t = const_cast<Trace_t*>(trace);
  const double g = BoxDiagonal(t);
  const Vec3_t d = KnownSide(side) ? SideD(side) : Vec3_t{1.0, 0.0, 0.0};
  Vec3_t s = *start, e = *end;
  TurnCrossings crossings;
  ErrorKind rc = crossings.Create();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  bool met = false;
  rc = TurnCrossLine(t, geo::AddScaled(s, d, 0.1 * g), geo::AddScaled(s, d, -g), crossings.a, &met);
  if (rc == ERR_OK && !met) rc = CutAtNearest(t, &s, crossings.a);
  if (rc == ERR_OK) rc = TurnCrossLine(t, geo::AddScaled(e, d, -0.1 * g), geo::AddScaled(e, d, g), crossings.a, &met);
  if (rc == ERR_OK && !met) rc = CutAtNearest(t, &e, crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = CutAndKeep(
      t, crossings.a,
      [&](const Vec3_t& m) {
        if (side == TURN_SIDE_OUTSIDE) return !(m.y > s.y + kShort && m.y > e.y + kShort);
        if (side == TURN_SIDE_INSIDE) return !(m.y < s.y - kShort && m.y < e.y - kShort);
        if (side == TURN_SIDE_FACE) return !(m.x > s.x + kShort && m.x > e.x + kShort);
        return true;
      },
      out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnTrimAcross(int32_t side, const Vec3_t* start, const Vec3_t* end, const Trace_t* trace,
                         TraceListNode_t** out) {
  if (trace == nullptr || start == nullptr || end == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!Finite3(*start) || !Finite3(*end)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* t = const_cast<Trace_t*>(trace);
  const double g = BoxDiagonal(t);
  const Vec3_t u = side == TURN_SIDE_OUTSIDE  ? Vec3_t{0.0, 1.0, 0.0}
                   : side == TURN_SIDE_INSIDE ? Vec3_t{0.0, -1.0, 0.0}
                                              : Vec3_t{-1.0, 0.0, 0.0};
  const Vec3_t s = *start, e = *end;
  TurnCrossings crossings;
  ErrorKind rc = crossings.Create();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  bool met = false;
  rc = TurnCrossLine(t, geo::AddScaled(s, u, -0.1 * g), geo::AddScaled(s, u, g), crossings.a, &met);
  if (rc == ERR_OK) rc = TurnCrossLine(t, geo::AddScaled(e, u, -0.1 * g), geo::AddScaled(e, u, g), crossings.a, &met);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool alongY = side == TURN_SIDE_FACE;
  const double lo = alongY ? std::fmin(s.y, e.y) : std::fmin(s.x, e.x);
  const double hi = alongY ? std::fmax(s.y, e.y) : std::fmax(s.x, e.x);
  rc = CutAndKeep(
      t, crossings.a,
      [&](const Vec3_t& m) {
        const double c = alongY ? m.y : m.x;
        return lo - kShort < c && c < hi + kShort;
      },
      out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnExtendAlong(const Vec3_t* direction, double length, Trace_t* trace) {
  if (trace == nullptr) return ERR_OK;
  if (direction == nullptr || !Finite3(*direction) || !std::isfinite(length) || trace->nodes == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Vec3_t middle{0.0, 0.0, 0.0}, tangent{0.0, 0.0, 0.0};
  ErrorKind rc = TraceEndTangent(2, trace, &middle, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double reach = length + kShort;
  if (std::fabs(geo::Dot(tangent, *direction) - 1.0) <= kTurnFacingSlack) {
    const Vec3_t p = geo::AddScaled(TraceVertexPos(TraceLastVertex(trace)), *direction, reach);
    rc = TurnAppendPoint(p.x, p.y, p.z, trace);
  } else {
    const Vec3_t p = geo::AddScaled(TraceVertexPos(TraceFirstVertex(trace)), *direction, reach);
    rc = TurnPrependPoint(p.x, p.y, p.z, trace);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Carrying the pass past the stock's ends ---------------------------------------

namespace {

bool StockMarked(const TraceVertex_t& v) { return (v.flags & kTurnMarkBits) == kTurnMarkStock; }

void SetMark(int32_t mark, TraceVertex_t* v) { v->flags = (v->flags & ~kTurnMarkBits) | mark; }

// The side's frame: u along D, v from the part towards the stock side (the
// stock-side stretches face -v). Both frames are rotations of the outside
// one (u = +x, v = +y).
struct SideFrame {
  Vec3_t u, v;
  explicit SideFrame(int32_t side)
      : u(SideD(side)),
        v(side == TURN_SIDE_OUTSIDE ? Vec3_t{0.0, 1.0, 0.0}
          : side == TURN_SIDE_INSIDE ? Vec3_t{0.0, -1.0, 0.0}
                                     : Vec3_t{1.0, 0.0, 0.0}) {}
  double U(const TraceVertex_t& p) const { return p.x * u.x + p.y * u.y; }
  double V(const TraceVertex_t& p) const { return p.x * v.x + p.y * v.y; }
  // A copy of the template vertex moved to (U, V), a plain line vertex.
  TraceVertex_t At(const TraceVertex_t& templ, double uc, double vc, int32_t mark) const {
    TraceVertex_t out = templ;
    out.x = uc * u.x + vc * v.x;
    out.y = uc * u.y + vc * v.y;
    out.flags &= ~(TRACE_VF_ARC | TRACE_VF_BREAK);
    SetMark(mark, &out);
    return out;
  }
};

// One segment of a closed region in ring order: its start, the vertices
// after it (the end of a line; an arc's point and end), whether it lies on
// the stock (every vertex of it carries the stock's mark), its facing class
// and whether it is a line across D (a face of the part).
struct RegionSegment {
  TraceVertex_t start;
  std::vector<TraceVertex_t> rest;
  bool stock = false;
  int32_t cls = 0;
  bool across = false;
};

// The region's segments; false for a full circle or fewer than three.
bool RegionSegments(int32_t side, const Trace_t* region, std::vector<RegionSegment>* out) {
  const std::vector<TraceVertex_t> vs = LoadVertices(region);
  const Vec3_t d = SideD(side);
  for (size_t i = 0; i + 1 < vs.size();) {
    RegionSegment s;
    s.start = vs[i];
    const bool arc = TraceVertexIsArc(&vs[i + 1]) != 0;
    if (arc && (i + 2 >= vs.size() || TraceVertexIsArc(&vs[i + 2]) != 0)) return false;
    s.rest.push_back(vs[i + 1]);
    if (arc) s.rest.push_back(vs[i + 2]);
    s.stock = StockMarked(s.start);
    for (const TraceVertex_t& r : s.rest) s.stock = s.stock && StockMarked(r);
    const Vec3_t a = TraceVertexPos(&s.start), b = TraceVertexPos(&s.rest.back());
    s.cls = SegmentClass(side, a, b);
    const double length = geo::DistXY(a, b);
    s.across = !arc && length >= kShort && std::fabs(geo::Dot(geo::Sub(b, a), d)) <= kTurnFacingSlack * length;
    out->push_back(std::move(s));
    i += arc ? 2 : 1;
  }
  return out->size() >= 3;
}

// The region (clockwise) with the pass carried past the stock's ends, in
// *out; *out stays null where the region gives no reason or no safe way to.
// Where the part side meets the stock anywhere but on its stock-side
// stretches (class 1), that is on an end face of the stock or on the axis
// beyond the part's end, the stock there is replaced: the part side's faces
// at that end (lines across D, which lie behind stock beyond the part's end
// and are the facing or parting operation's to cut) are left out, a lead in
// the part's mark runs from the last of the rest along D out to `reach`
// beyond the region's box (first `down` along the face, away from the
// stock side, where the part rises off a face: the stock's end face it lies
// on or its own face left out), and
// stock-marked lines join it to the stock-side stretches there. The pass offsets the leads with the part and the new
// lines beyond the stock as walls: the nose comes in and goes out beyond the
// stock, and nothing of the stock's own ends is offset.
// The segment runs along D (either way).
bool AlongD(int32_t side, const RegionSegment& s) {
  const Vec3_t a = TraceVertexPos(&s.start), b = TraceVertexPos(&s.rest.back());
  const double length = geo::DistXY(a, b);
  return length >= kShort && std::fabs(geo::Dot(geo::Sub(b, a), SideD(side))) >= (1.0 - kTurnFacingSlack) * length;
}

ErrorKind CarryPastStock(int32_t side, double reach, double down, const Trace_t* region, Trace_t** out) {
  *out = nullptr;
  std::vector<RegionSegment> segs;
  if (!RegionSegments(side, region, &segs)) return ERR_OK;
  const size_t n = segs.size();
  // Start the walk at the first segment of a part run.
  size_t first = n;
  for (size_t i = 0; i < n; ++i) {
    if (!segs[i].stock && segs[(i + n - 1) % n].stock) {
      first = i;
      break;
    }
  }
  if (first == n) return ERR_OK;  // no stock, or nothing but stock
  std::rotate(segs.begin(), segs.begin() + static_cast<std::ptrdiff_t>(first), segs.end());
  struct Run {
    size_t begin, end;  // segments [begin, end)
    bool stock;
    size_t top0 = 0, top1 = 0;  // stock runs: the first and one past the last class-1 segment
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && segs[j].stock == segs[i].stock) ++j;
    runs.push_back({i, j, segs[i].stock});
    i = j;
  }
  const SideFrame f(side);
  double lo = kTraceFarDistance, hi = -kTraceFarDistance;
  for (const RegionSegment& s : segs) {
    lo = std::fmin(lo, f.U(s.start));
    hi = std::fmax(hi, f.U(s.start));
    for (const TraceVertex_t& r : s.rest) {
      lo = std::fmin(lo, f.U(r));
      hi = std::fmax(hi, f.U(r));
    }
  }
  bool carried = false;
  for (Run& r : runs) {
    if (!r.stock) continue;
    size_t k = r.begin;
    while (k < r.end && segs[k].cls != 1) ++k;
    if (k == r.end) return ERR_OK;  // a stock run without a stock side
    r.top0 = k;
    k = r.end;
    while (k > r.top0 && segs[k - 1].cls != 1) --k;
    r.top1 = k;
    carried = carried || r.top0 > r.begin || r.top1 < r.end;
  }
  if (!carried) return ERR_OK;

  std::vector<TraceVertex_t> vs;
  const size_t count = runs.size();
  for (size_t ri = 0; ri < count; ++ri) {
    const Run& r = runs[ri];
    if (r.stock) {
      const bool prefix = r.top0 > r.begin, suffix = r.top1 < r.end;
      const size_t from = prefix ? r.top0 : r.begin, to = suffix ? r.top1 : r.end;
      if (prefix) {
        const TraceVertex_t& c = segs[from].start;
        const TraceVertex_t& b = vs.back();
        if (!(f.V(b) < f.V(c) - kShort)) return ERR_OK;
        vs.push_back(f.At(b, lo - reach, f.V(b), kTurnMarkStock));
        vs.push_back(f.At(c, lo - reach, f.V(c), kTurnMarkStock));
        vs.push_back(c);
      }
      for (size_t i = from; i < to; ++i) {
        for (const TraceVertex_t& v : segs[i].rest) vs.push_back(v);
      }
      if (suffix) {
        const TraceVertex_t& d = vs.back();
        vs.push_back(f.At(d, hi + reach, f.V(d), kTurnMarkStock));
      }
      continue;
    }
    const Run& before = runs[(ri + count - 1) % count];
    const Run& after = runs[(ri + 1) % count];
    const bool leadIn = before.top1 < before.end, leadOut = after.top0 > after.begin;
    size_t s = r.begin, e = r.end;
    if (leadIn) {
      while (s < e && segs[s].across) ++s;
    }
    if (leadOut) {
      while (e > s && segs[e - 1].across) --e;
    }
    if (s == e) return ERR_OK;
    // Where the part rises off a face, a stock end face it lies on or one of
    // its own faces left out above, the lead first runs down that face by the
    // offset, so that the nose rolls round the corner onto the part from
    // below its first point (a lead level with that point would leave the
    // start of a round or a chamfer beyond the nose).
    const bool downIn = leadIn && (s > r.begin || segs[before.end - 1].across) && !AlongD(side, segs[s]);
    const bool downOut = leadOut && (e < r.end || segs[after.begin].across) && !AlongD(side, segs[e - 1]);
    TraceVertex_t a = segs[s].start;
    if (leadIn) {
      // The lead starts where the stock lines before it end: beyond the
      // stock, at the height of the part where the lead meets it.
      SetMark(kTurnMarkPart, &a);
      const double top = ri == 0 ? f.V(segs[runs[count - 1].top1 - 1].rest.back()) : f.V(vs.back());
      const double low = f.V(a) - (downIn ? down : 0.0);
      if (!(f.V(a) < top - kShort)) return ERR_OK;
      vs.push_back(f.At(a, hi + reach, low, kTurnMarkStock));
      if (downIn) vs.push_back(f.At(a, f.U(a), low, kTurnMarkPart));
    }
    // Without a lead the run starts where the stock run before it ended.
    if (leadIn || ri == 0) vs.push_back(a);
    for (size_t i = s; i < e; ++i) {
      for (const TraceVertex_t& v : segs[i].rest) vs.push_back(v);
    }
    if (leadOut) SetMark(kTurnMarkPart, &vs.back());
    if (downOut) {
      const TraceVertex_t b = vs.back();
      vs.push_back(f.At(b, f.U(b), f.V(b) - down, kTurnMarkPart));
    }
  }
  // The first run is a part run: with a lead in, the walk began with the
  // lead's outer end, which the last stock run's lines also reach.
  if (runs.front().stock || vs.size() < 3) return ERR_OK;
  if (geo::DistXY(TraceVertexPos(&vs.back()), TraceVertexPos(&vs.front())) <= kShort) vs.pop_back();
  // A lead runs on along a part line that runs along D: the vertex between
  // them goes, so that no two lines of the boundary continue each other.
  std::vector<TraceVertex_t> kept;
  for (size_t i = 0; i < vs.size(); ++i) {
    const TraceVertex_t& prev = kept.empty() ? vs.back() : kept.back();
    const TraceVertex_t& next = vs[(i + 1) % vs.size()];
    const bool plain = TraceVertexIsArc(&vs[i]) == 0 && TraceVertexIsArc(&next) == 0;
    const double turn = (vs[i].x - prev.x) * (next.y - vs[i].y) - (vs[i].y - prev.y) * (next.x - vs[i].x);
    const double along = (vs[i].x - prev.x) * (next.x - vs[i].x) + (vs[i].y - prev.y) * (next.y - vs[i].y);
    if (i > 0 && plain && std::fabs(turn) <= kShort * kShort && along > 0.0 &&
        (vs[i].flags & kTurnMarkBits) == kTurnMarkPart && (prev.flags & kTurnMarkBits) != (next.flags & kTurnMarkBits)) {
      continue;
    }
    kept.push_back(vs[i]);
  }
  vs.swap(kept);
  TraceVertex_t close = vs.front();
  TraceOwner carriedRegion;
  ErrorKind rc = TraceCreateLike(region, &carriedRegion.trace);
  for (size_t i = 0; i < vs.size() && rc == ERR_OK; ++i) rc = TraceAddVertex(carriedRegion.trace, &vs[i]);
  if (rc == ERR_OK) rc = TraceAddVertex(carriedRegion.trace, &close);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = carriedRegion.Release();
  return ERR_OK;
}

}  // namespace

// ---- The finishing pass ----------------------------------------------------------

namespace {

// What the pass of one region is built with.
struct PassSetup {
  Vec3_t d;         // the insert-width direction
  double r;         // corner radius
  double a, g;      // reference point to the corners towards +D and -D
  double distance;  // R, the offset of the part-side stretches
  double tolerance;
  bool offsetting;
};

// The stretch offset to the right of travel by R (its half circles round the
// ends kept), or a copy of it, appended to the result.
ErrorKind OffsetStretch(const PassSetup& p, const Trace_t* stretch, const Vec3_t* shift, TraceListNode_t** result) {
  TraceListOwner offsets;
  ErrorKind rc = ERR_OK;
  if (p.offsetting) {
    rc = TraceOffsetOpenOneSide(0, p.distance, p.tolerance, &p.tolerance, stretch, &offsets.list);
  } else {
    rc = TurnAppendCopy(stretch, &offsets.list);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (shift != nullptr && offsets.list != nullptr) TraceListTranslate(offsets.list, shift);
  BsListAppendListTyped(offsets.Release(), result);
  return ERR_OK;
}

// The part side offset run by run: each run joined into one trace and
// offset to the right of travel by R; where that fails (or the mode refuses
// it), the run's stretches offset alone.
ErrorKind RunOffsets(const PassSetup& p, TurnPassOffsets mode, const TurnPartRuns& runs, TraceListNode_t** result) {
  for (const TraceListNode_t* stretches : runs.runs) {
    TraceOwner run;
    TraceListOwner offsets;
    ErrorKind rc = TurnJoinRun(stretches, &run.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (mode != TurnPassOffsets::kRunsRefused &&
        TraceOffsetOpenOneSide(0, p.distance, p.tolerance, &p.tolerance, run.trace, &offsets.list) == ERR_OK) {
      BsListAppendListTyped(offsets.Release(), result);
      continue;
    }
    const TraceListNode_t* n = stretches;
    do {
      rc = OffsetStretch(p, n->trace, nullptr, result);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      n = TraceListNext(n);
    } while (n != stretches);
  }
  return ERR_OK;
}

// Each stretch appended to the result as a copy when unchanged, else handed
// to the change, which appends what it makes of it (copying it first when it
// lengthens it: the stretches are the region's).
template <typename Change>
ErrorKind EachStretch(const TraceListNode_t* stretches, bool unchanged, TraceListNode_t** result, Change change) {
  if (stretches == nullptr) return ERR_OK;
  const TraceListNode_t* n = stretches;
  do {
    ErrorKind rc = ERR_OK;
    if (unchanged) {
      TraceOwner s;
      rc = TraceCopy(n->trace, &s.trace);
      if (rc == ERR_OK) rc = TraceListAppend(s.trace, result);
      if (rc == ERR_OK) s.Release();
    } else {
      rc = change(n->trace);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != stretches);
  return ERR_OK;
}

// The flank stretches of one kind: extended where an end tangent runs along
// (start) or against (end) the direction, offset, and moved over by
// (corner - r) along the direction when the corner lies beyond the radius.
ErrorKind FlankStretches(const PassSetup& p, const Vec3_t& dir, double corner, const TraceListNode_t* stretches,
                         TraceListNode_t** result) {
  const bool beyond = corner > p.r + kShort;
  const bool unchanged = std::fabs(corner) <= kShort && !p.offsetting;
  return EachStretch(stretches, unchanged, result, [&](const Trace_t* stretch) -> ErrorKind {
    if (!beyond) return OffsetStretch(p, stretch, nullptr, result);
    TraceOwner s;
    ErrorKind rc = TraceCopy(stretch, &s.trace);
    const double reach = corner - p.r + kShort;
    Vec3_t point{0.0, 0.0, 0.0}, t0{0.0, 0.0, 0.0}, t1{0.0, 0.0, 0.0};
    if (rc == ERR_OK) rc = TraceEndTangent(0, s.trace, &point, &t0);
    if (rc == ERR_OK && std::fabs(geo::Dot(t0, dir) - 1.0) <= kTurnFacingSlack) {
      const Vec3_t q = geo::AddScaled(point, t0, -reach);
      rc = TurnPrependPoint(q.x, q.y, q.z, s.trace);
    }
    if (rc == ERR_OK) rc = TraceEndTangent(1, s.trace, &point, &t1);
    if (rc == ERR_OK && std::fabs(geo::Dot(t1, dir) + 1.0) <= kTurnFacingSlack) {
      const Vec3_t q = geo::AddScaled(point, t1, reach);
      rc = TurnAppendPoint(q.x, q.y, q.z, s.trace);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const Vec3_t shift = geo::Scale(dir, corner - p.r);
    return OffsetStretch(p, s.trace, &shift, result);
  });
}

// The part-side stretches opposite the stock: extended towards both corners
// beyond the radius, then offset.
ErrorKind PartStretches(const PassSetup& p, const TraceListNode_t* stretches, TraceListNode_t** result) {
  const Vec3_t minusD = geo::Scale(p.d, -1.0);
  // A sharp insert wider than its point still reaches past both ends of the
  // stretch: only without a corner beyond the radius is it left as it is.
  const bool unchanged =
      std::fabs(p.r) <= kShort && !p.offsetting && p.g <= p.r + kShort && p.a <= p.r + kShort;
  const bool extendBack = p.g > p.r + kShort, extendOn = p.a > p.r + kShort;
  return EachStretch(stretches, unchanged, result, [&](const Trace_t* stretch) -> ErrorKind {
    if (!extendBack && !extendOn) return OffsetStretch(p, stretch, nullptr, result);
    TraceOwner s;
    ErrorKind rc = TraceCopy(stretch, &s.trace);
    if (rc == ERR_OK && extendBack) rc = TurnExtendAlong(&minusD, p.g - p.r, s.trace);
    if (rc == ERR_OK && extendOn) rc = TurnExtendAlong(&p.d, p.a - p.r, s.trace);
    if (rc == ERR_OK) rc = OffsetStretch(p, s.trace, nullptr, result);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  });
}

// Every trace of the list cut where the region crosses it, the region only
// read: its segments are indexed once for all the traces.
ErrorKind SplitAtRegion(const Trace_t* region, TraceListNode_t** list) {
  if (*list == nullptr) return ERR_OK;
  Trace_t* r = const_cast<Trace_t*>(region);
  const TraceSegmentIndex index = TraceCrossingIndex(TraceCrossingSegments(r), TraceSegmentIndex::kXY);
  TurnCrossings crossings;
  ErrorKind rc = crossings.Create();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  std::vector<int> scratch;
  TraceListOwner pieces;
  TraceListNode_t* n = *list;
  do {
    rc = ArrayClear(crossings.a);
    std::vector<TraceBoxedSegment> segments = TraceCrossingSegments(n->trace);
    if (rc == ERR_OK) rc = TraceIntersectIndexed(n->trace, &segments, r, index, crossings.a, &scratch);
    if (rc == ERR_OK) rc = TraceSplitAtCrossingsTaking(crossings.a, &n->trace, &pieces.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != *list);
  TraceFreeList(list);
  *list = pieces.Release();
  return ERR_OK;
}

// Distance in XY from p to the segment from a to b.
double PointSegmentDistXY(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double u = l2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
  u = std::fmin(1.0, std::fmax(0.0, u));
  return std::hypot(p.x - a.x - u * dx, p.y - a.y - u * dy);
}

double Orient(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// 1 when the segments cross at a point inside both, neither touching the
// other's line at an end nor running along it.
bool CrossProperly(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, const Vec3_t& d) {
  const double scale = std::fmax(geo::DistXY(a, b), geo::DistXY(c, d));
  const double eps = 1e-12 * scale * scale;
  const double o1 = Orient(a, b, c), o2 = Orient(a, b, d), o3 = Orient(c, d, a), o4 = Orient(c, d, b);
  return ((o1 > eps && o2 < -eps) || (o1 < -eps && o2 > eps)) && ((o3 > eps && o4 < -eps) || (o3 < -eps && o4 > eps));
}

// Distance in XY between the segments ab and cd.
double SegmentSegmentDistXY(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, const Vec3_t& d) {
  if (CrossProperly(a, b, c, d)) return 0.0;
  return std::fmin(std::fmin(PointSegmentDistXY(a, c, d), PointSegmentDistXY(b, c, d)),
                   std::fmin(PointSegmentDistXY(c, a, b), PointSegmentDistXY(d, a, b)));
}

// The trace's interior vertex within kTurnPassShort of the point, not an
// arc's middle point; NULL when none.
RingNode_t* VertexNear(const Trace_t* trace, const Vec3_t& point) {
  RingNode_t* last = RingLastNode(trace);
  for (RingNode_t* n = RingNodeNext(trace->nodes); n != last; n = RingNodeNext(n)) {
    const TraceVertex_t* v = TraceNodeVertex(n);
    if (TraceVertexIsArc(v) == 0 && geo::DistXY(TraceVertexPos(v), point) <= kTurnPassShort) return n;
  }
  return nullptr;
}

// The trace cut at one of its interior vertices (not an arc's middle point):
// the two pieces, sharing that vertex, appended to the list.
ErrorKind SplitAtVertex(const Trace_t* trace, const RingNode_t* at, TraceListNode_t** list) {
  TraceOwner first, second;
  ErrorKind rc = TraceCreateLike(trace, &first.trace);
  if (rc == ERR_OK) rc = TraceCreateLike(trace, &second.trace);
  Trace_t* into = first.trace;
  for (RingNode_t* n = trace->nodes; rc == ERR_OK; n = RingNodeNext(n)) {
    rc = TraceAddVertex(into, TraceNodeVertex(n));
    if (rc == ERR_OK && n == at) {
      into = second.trace;
      rc = TraceAddVertex(into, TraceNodeVertex(n));
    }
    if (n == RingLastNode(trace)) break;
  }
  if (rc == ERR_OK) rc = TraceListAppend(first.trace, list);
  if (rc == ERR_OK) first.Release();
  if (rc == ERR_OK) rc = TraceListAppend(second.trace, list);
  if (rc == ERR_OK) second.Release();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The trace cut at every point of the list that lies on it within
// kTurnPassShort away from its ends (at its own vertex where one lies
// there), the pieces appended to *out.
ErrorKind SplitAtPoints(Trace_t* trace, const std::vector<Vec3_t>& points, TraceListNode_t** out) {
  ErrorKind rc = ERR_OK;
  if (points.empty()) {
    // Nothing to cut at: the trace goes over as it is.
    TraceOwner t(trace);
    rc = TraceListAppend(t.trace, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    t.Release();
    return ERR_OK;
  }
  std::vector<Trace_t*> work{trace};
  while (!work.empty() && rc == ERR_OK) {
    TraceOwner t(work.back());
    work.pop_back();
    const Vec3_t first = TraceVertexPos(TraceFirstVertex(t.trace)), last = TraceVertexPos(TraceLastVertex(t.trace));
    bool split = false;
    for (const Vec3_t& e : points) {
      if (geo::DistXY(e, first) <= kTurnPassShort || geo::DistXY(e, last) <= kTurnPassShort) continue;
      Vec3_t nearest{0.0, 0.0, 0.0};
      double distance = kTraceFarDistance, param = 0.0;
      RingNode_t *startNode = nullptr, *nextNode = nullptr;
      TraceNearestPointXY(&e, t.trace, &nearest, &distance, &param, nullptr, nullptr, &startNode, &nextNode);
      if (startNode == nullptr || distance > kTurnPassShort) continue;
      if (geo::DistXY(nearest, first) <= kTurnPassShort || geo::DistXY(nearest, last) <= kTurnPassShort) continue;
      TraceListOwner halves;
      RingNode_t* vertex = VertexNear(t.trace, nearest);
      rc = vertex != nullptr ? SplitAtVertex(t.trace, vertex, &halves.list)
                             : TraceSplitAt(t.trace, startNode, &nearest, param, &halves.list);
      if (rc != ERR_OK) break;
      TraceListNode_t* h = halves.list;
      do {
        work.push_back(h->trace);
        h->trace = nullptr;
        h = TraceListNext(h);
      } while (h != halves.list);
      split = true;
      break;
    }
    if (rc == ERR_OK && !split) {
      rc = TraceListAppend(t.trace, out);
      if (rc == ERR_OK) t.Release();
    }
  }
  for (Trace_t*& w : work) RingDestroy(&w);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The boxes of the trace's segments, an empty box for a segment that has
// none (which NearSomeBox then never rules out).
void SegmentBoxes(const Trace_t* trace, std::vector<Box_t>* boxes) {
  boxes->clear();
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    Box_t box;
    BoxInitEmpty(&box);
    if (s.kind == TRACE_SEG_LINE || TraceSegmentIsArc(&s)) TraceSegmentBox(&s, &box);
    boxes->push_back(box);
  }
}

// False only when the point lies farther than the margin in x or y from
// every box: then no segment comes that near to it.
bool NearSomeBox(const std::vector<Box_t>& boxes, const Vec3_t& p, double margin) {
  for (const Box_t& b : boxes) {
    if (!(b.min[0] <= b.max[0] && b.min[1] <= b.max[1])) return true;
    if (p.x >= b.min[0] - margin && p.x <= b.max[0] + margin && p.y >= b.min[1] - margin && p.y <= b.max[1] + margin) {
      return true;
    }
  }
  return false;
}

// Every trace of the list cut where a vertex of another one touches it
// within kTurnPassShort, and at that vertex in its own trace. Two offsets
// meet so at a convex corner: the half circle round the end of one stretch
// and the one round the start of the next lie on the same circle, each
// touching the other's offset where that offset leaves its half circle, and
// no crossing is found there. Cut at both places, the arc they share comes
// out as two copies of one piece.
ErrorKind SplitAtTouchingVertices(TraceListNode_t** list) {
  if (*list == nullptr) return ERR_OK;
  struct Mark {
    Vec3_t p;
    int owner;
  };
  std::vector<const Trace_t*> traces;
  std::vector<Mark> marks;
  const TraceListNode_t* n = *list;
  do {
    const int owner = static_cast<int>(traces.size());
    traces.push_back(n->trace);
    for (RingNode_t* v = n->trace->nodes; v != nullptr;) {
      marks.push_back({TraceVertexPos(TraceNodeVertex(v)), owner});
      v = RingNodeNext(v);
      if (v == n->trace->nodes) break;
    }
    n = TraceListNext(n);
  } while (n != *list);
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.p.x < b.p.x; });
  std::vector<std::vector<Vec3_t>> cuts(traces.size());
  std::vector<Box_t> segmentBoxes;
  for (size_t i = 0; i < traces.size(); ++i) {
    const Trace_t* t = traces[i];
    Box_t box;
    TraceBox(t, &box);
    // The segments' boxes only once a vertex comes that near.
    bool segmentBoxesTaken = false;
    const Vec3_t first = TraceVertexPos(TraceFirstVertex(t)), last = TraceVertexPos(TraceLastVertex(t));
    auto it = std::lower_bound(marks.begin(), marks.end(), box.min[0] - kTurnPassShort,
                               [](const Mark& m, double v) { return m.p.x < v; });
    for (; it != marks.end() && it->p.x <= box.max[0] + kTurnPassShort; ++it) {
      const Vec3_t e = it->p;
      if (it->owner == static_cast<int>(i) || e.y < box.min[1] - kTurnPassShort ||
          e.y > box.max[1] + kTurnPassShort) {
        continue;
      }
      if (geo::DistXY(e, first) <= kTurnPassShort || geo::DistXY(e, last) <= kTurnPassShort) continue;
      if (!segmentBoxesTaken) {
        SegmentBoxes(t, &segmentBoxes);
        segmentBoxesTaken = true;
      }
      if (!NearSomeBox(segmentBoxes, e, 2.0 * kTurnPassShort)) continue;
      Vec3_t nearest{0.0, 0.0, 0.0};
      double distance = kTraceFarDistance;
      TraceNearestPointXY(&e, t, &nearest, &distance, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (distance > kTurnPassShort) continue;
      cuts[i].push_back(nearest);
      cuts[static_cast<size_t>(it->owner)].push_back(e);
    }
  }
  TraceListOwner all, done;
  all.list = *list;
  *list = nullptr;
  TraceListNode_t* node = all.list;
  for (size_t i = 0; i < traces.size(); ++i, node = TraceListNext(node)) {
    Trace_t* t = node->trace;
    node->trace = nullptr;
    const ErrorKind rc = SplitAtPoints(t, cuts[i], &done.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *list = done.Release();
  return ERR_OK;
}

// The part-side stretches with their boxes, for the question whether the
// insert with its reference point at a point comes nearer to one of them
// than a distance. The insert's corner centres run from the point less
// (a - r) x D to the point plus (g - r) x D; where that run is longer than
// twice the tolerance (a grooving insert) it is judged against the stretches
// flattened at the tolerance, shortened by the tolerance at both ends so that
// corners touching a wall at R = 0 do not count.
struct PartSide {
  struct Stretch {
    Box_t box;
    const Trace_t* trace;
    std::vector<Vec3_t> flat;
  };
  // A stretch's box in the index of the stretches near a point.
  struct Boxed {
    Box_t box;
    int stretch;
  };
  std::vector<Stretch> stretches;
  std::optional<BoxSweepIndex<Boxed>> index;  // slack: the largest distance asked about
  mutable std::vector<int> near;
  Vec3_t back{0.0, 0.0, 0.0}, ahead{0.0, 0.0, 0.0};  // the run's ends from the point
  bool wide = false;

  ErrorKind Build(const PassSetup& p, const TraceListNode_t* const* lists, int count) {
    const double behind = std::fmax(p.a - p.r, 0.0), before = std::fmax(p.g - p.r, 0.0);
    wide = behind + before > 2.0 * p.tolerance;
    if (wide) {
      back = geo::Scale(p.d, -(behind - p.tolerance));
      ahead = geo::Scale(p.d, before - p.tolerance);
    }
    for (int k = 0; k < count; ++k) {
      const TraceListNode_t* n = lists[k];
      if (n == nullptr) continue;
      do {
        Stretch s{};
        TraceBox(n->trace, &s.box);
        s.trace = n->trace;
        if (wide) {
          Array_t* points = nullptr;
          const ErrorKind rc = TracePolylinePoints(p.tolerance, n->trace, &points);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          for (int i = 0; i < ArrayCount(points); ++i) s.flat.push_back(*static_cast<const Vec3_t*>(ArrayAt(points, i)));
          ArrayFree(points);
        }
        stretches.push_back(std::move(s));
        n = TraceListNext(n);
      } while (n != lists[k]);
    }
    // The pass asks about R less the tolerance and R less twice the
    // tolerance, never more than R: a stretch the index leaves out lies
    // beyond every distance asked about, and each one it finds is tested as
    // before.
    const double slack = std::fmax(p.distance, 0.0);
    if (std::isfinite(slack)) {
      std::vector<Boxed> boxed(stretches.size());
      for (size_t i = 0; i < stretches.size(); ++i) boxed[i] = Boxed{stretches[i].box, static_cast<int>(i)};
      index.emplace(std::move(boxed), slack, BoxSweepIndex<Boxed>::kXY);
    }
    return ERR_OK;
  }

  static bool Beyond(const Box_t& box, const Vec3_t& lo, const Vec3_t& hi, double distance) {
    return hi.x < box.min[0] - distance || lo.x > box.max[0] + distance || hi.y < box.min[1] - distance ||
           lo.y > box.max[1] + distance;
  }

  // Calls visit(stretch) for the stretches not beyond the distance from the
  // box lo to hi, in order, until it returns true; true then.
  template <typename Visit>
  bool AnyNear(const Vec3_t& lo, const Vec3_t& hi, double distance, Visit visit) const {
    const bool finite = std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(hi.x) && std::isfinite(hi.y);
    if (!index.has_value() || !finite) {
      for (const Stretch& s : stretches) {
        if (!Beyond(s.box, lo, hi, distance) && visit(s)) return true;
      }
      return false;
    }
    Box_t query;
    BoxInitEmpty(&query);
    BoxAddPoint(&lo, &query);
    BoxAddPoint(&hi, &query);
    index->Near(query, &near);
    for (int k : near) {
      const Stretch& s = stretches[static_cast<size_t>(index->At(k).stretch)];
      if (!Beyond(s.box, lo, hi, distance) && visit(s)) return true;
    }
    return false;
  }

  // The reference point nearer than the distance to a stretch.
  bool Nearer(const Vec3_t& point, double distance) const {
    return AnyNear(point, point, distance, [&](const Stretch& s) {
      Vec3_t nearest{0.0, 0.0, 0.0};
      double d = kTraceFarDistance;
      TraceNearestPointXY(&point, s.trace, &nearest, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      return d < distance;
    });
  }

  // The insert's corner run at the point crossing a stretch, or nearer to
  // one than the distance (not tested when not above 0).
  bool InsertMeets(const Vec3_t& point, double distance) const {
    if (!wide) return false;
    const Vec3_t a = geo::Add(point, back), b = geo::Add(point, ahead);
    const Vec3_t lo{std::fmin(a.x, b.x), std::fmin(a.y, b.y), 0.0}, hi{std::fmax(a.x, b.x), std::fmax(a.y, b.y), 0.0};
    const double reach = std::fmax(distance, 0.0);
    return AnyNear(lo, hi, reach, [&](const Stretch& s) {
      for (size_t i = 1; i < s.flat.size(); ++i) {
        if (distance > 0.0 ? SegmentSegmentDistXY(a, b, s.flat[i - 1], s.flat[i]) < distance
                           : CrossProperly(a, b, s.flat[i - 1], s.flat[i])) {
          return true;
        }
      }
      return false;
    });
  }
};

// The pieces' ends, sorted by x, for the pieces that start or end within
// kShort of a point.
class PieceEnds {
 public:
  struct End {
    double x, y;
    int piece;
    bool start;
  };
  explicit PieceEnds(const std::vector<const Trace_t*>& pieces) {
    for (int i = 0; i < static_cast<int>(pieces.size()); ++i) {
      const TraceVertex_t* f = TraceFirstVertex(pieces[i]);
      const TraceVertex_t* l = TraceLastVertex(pieces[i]);
      ends_.push_back({f->x, f->y, i, true});
      ends_.push_back({l->x, l->y, i, false});
    }
    std::sort(ends_.begin(), ends_.end(), [](const End& a, const End& b) { return a.x < b.x; });
  }
  template <typename Visit>
  void Near(double x, double y, Visit visit) const {
    auto it = std::lower_bound(ends_.begin(), ends_.end(), x - kTurnPassShort,
                               [](const End& e, double v) { return e.x < v; });
    for (; it != ends_.end() && it->x <= x + kTurnPassShort; ++it) {
      if (std::fabs(it->y - y) <= kTurnPassShort) visit(*it);
    }
  }

 private:
  std::vector<End> ends_;
};

// The kept pieces made ready for the right-most walk: closed specks (a
// piece whose ends meet and that is no longer than kTurnPassShort, left
// where an offset touches another), second copies of one piece (where two
// stretches lengthened towards each other over a groove the insert bridges
// run along the same line) and, repeatedly, every piece that no piece
// continues or none leads into: no loop passes along those, and left in they
// let the walk run into a dead end or take a copy's continuation.
// The pieces' lengths and half-length points come with them, in list order,
// as the test that kept them measured them.
ErrorKind PruneDeadEnds(const std::vector<double>& lengths, const std::vector<Vec3_t>& middles,
                        TraceListNode_t** list) {
  if (*list == nullptr) return ERR_OK;
  std::vector<const Trace_t*> pieces;
  std::vector<char> dropped;
  const TraceListNode_t* n = *list;
  do {
    pieces.push_back(n->trace);
    n = TraceListNext(n);
  } while (n != *list);
  if (lengths.size() != pieces.size() || middles.size() != pieces.size()) return ErrorFail(ERR_BAD_ARG, kSrc);
  dropped.assign(pieces.size(), 0);
  const PieceEnds ends(pieces);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Vec3_t a = TraceVertexPos(TraceFirstVertex(pieces[i])), b = TraceVertexPos(TraceLastVertex(pieces[i]));
    if (lengths[i] <= kTurnPassShort) dropped[i] = 1;
    if (dropped[i] != 0) continue;
    ends.Near(a.x, a.y, [&](const PieceEnds::End& e) {
      const size_t j = static_cast<size_t>(e.piece);
      if (!e.start || j <= i || dropped[j] != 0) return;
      if (geo::DistXY(TraceVertexPos(TraceLastVertex(pieces[j])), b) <= kTurnPassShort &&
          geo::DistXY(middles[j], middles[i]) <= kTurnPassShort) {
        dropped[j] = 1;
      }
    });
  }
  // Pieces arriving at each piece's start and leaving from its end.
  std::vector<int> in(pieces.size(), 0), out(pieces.size(), 0);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (dropped[i] != 0) continue;
    const TraceVertex_t* f = TraceFirstVertex(pieces[i]);
    const TraceVertex_t* l = TraceLastVertex(pieces[i]);
    ends.Near(f->x, f->y, [&](const PieceEnds::End& e) { in[i] += !e.start && dropped[e.piece] == 0; });
    ends.Near(l->x, l->y, [&](const PieceEnds::End& e) { out[i] += e.start && dropped[e.piece] == 0; });
  }
  std::vector<int> work;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (dropped[i] == 0 && (in[i] == 0 || out[i] == 0)) work.push_back(static_cast<int>(i));
  }
  while (!work.empty()) {
    const int i = work.back();
    work.pop_back();
    if (dropped[i] != 0) continue;
    dropped[i] = 1;
    // The pieces it led into lose an arrival, those leading into it an exit.
    const TraceVertex_t* f = TraceFirstVertex(pieces[i]);
    const TraceVertex_t* l = TraceLastVertex(pieces[i]);
    ends.Near(l->x, l->y, [&](const PieceEnds::End& e) {
      if (e.start && dropped[e.piece] == 0 && --in[e.piece] == 0) work.push_back(e.piece);
    });
    ends.Near(f->x, f->y, [&](const PieceEnds::End& e) {
      if (!e.start && dropped[e.piece] == 0 && --out[e.piece] == 0) work.push_back(e.piece);
    });
  }
  TraceListOwner kept;
  size_t k = 0;
  TurnKeepPieces(list, &kept.list, [&](const Trace_t*) { return dropped[k++] == 0; });
  *list = kept.Release();
  return ERR_OK;
}

// The centre of the circle through three points in XY; false when they
// lie on a line.
bool CircleCentreXY(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, Vec3_t* centre) {
  const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
  const double d = 2.0 * (bx * cy - by * cx);
  if (std::fabs(d) < 1e-300) return false;
  const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  *centre = Vec3_t{a.x + (cy * b2 - by * c2) / d, a.y + (bx * c2 - cx * b2) / d, a.z};
  return std::isfinite(centre->x) && std::isfinite(centre->y);
}

// An arc of the trace by its three points: centre, radius, the turn (+1
// counter-clockwise) and the signed sweep.
struct ArcSpan {
  Vec3_t centre;
  double radius, sweep;
  int turn;
  bool Of(const Vec3_t& s, const Vec3_t& m, const Vec3_t& e) {
    if (!CircleCentreXY(s, m, e, &centre)) return false;
    radius = geo::DistXY(s, centre);
    turn = (m.x - s.x) * (e.y - m.y) - (m.y - s.y) * (e.x - m.x) > 0.0 ? 1 : -1;
    const double as = std::atan2(s.y - centre.y, s.x - centre.x), ae = std::atan2(e.y - centre.y, e.x - centre.x);
    double d = turn > 0 ? ae - as : as - ae;
    while (d <= 0.0) d += 2.0 * M_PI;
    sweep = turn * d;
    return std::isfinite(radius);
  }
};

// Consecutive arcs of the trace on one circle, turning the same way and
// together below a full turn, made one arc. Where the half circles of two
// stretches meet at a convex corner the loop is cut at both offsets' ends,
// and the arc round the corner arrives in pieces.
ErrorKind MergeArcRuns(Trace_t** handle) {
  Trace_t* trace = *handle;
  const std::vector<TraceVertex_t> v = LoadVertices(trace);
  std::vector<TraceVertex_t> out;
  out.reserve(v.size());
  bool merged = false;
  size_t i = 0;
  if (!v.empty()) out.push_back(v[0]);
  while (i + 1 < v.size()) {
    ArcSpan first{};
    if (TraceVertexIsArc(&v[i + 1]) == 0 || i + 2 >= v.size() ||
        !first.Of(TraceVertexPos(&v[i]), TraceVertexPos(&v[i + 1]), TraceVertexPos(&v[i + 2]))) {
      out.push_back(v[i + 1]);
      ++i;
      continue;
    }
    size_t j = i + 2;
    double sweep = first.sweep;
    ArcSpan next{};
    while (j + 2 < v.size() && TraceVertexIsArc(&v[j + 1]) != 0 &&
           next.Of(TraceVertexPos(&v[j]), TraceVertexPos(&v[j + 1]), TraceVertexPos(&v[j + 2])) &&
           next.turn == first.turn && geo::DistXY(next.centre, first.centre) <= kShort &&
           std::fabs(next.radius - first.radius) <= kShort && std::fabs(sweep + next.sweep) < 2.0 * M_PI - 1e-3) {
      sweep += next.sweep;
      j += 2;
    }
    if (j == i + 2) {
      out.push_back(v[i + 1]);
      out.push_back(v[i + 2]);
    } else {
      const Vec3_t s = TraceVertexPos(&v[i]);
      const double half = std::atan2(s.y - first.centre.y, s.x - first.centre.x) + sweep / 2.0;
      TraceVertex_t middle = v[i + 1];
      middle.x = first.centre.x + first.radius * std::cos(half);
      middle.y = first.centre.y + first.radius * std::sin(half);
      out.push_back(middle);
      out.push_back(v[j]);
      merged = true;
    }
    i = j;
  }
  if (!merged) return ERR_OK;
  TraceOwner rebuilt;
  ErrorKind rc = TraceCreateLike(trace, &rebuilt.trace);
  for (size_t k = 0; k < out.size() && rc == ERR_OK; ++k) rc = TraceAddVertex(rebuilt.trace, &out[k]);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingDestroy(handle);
  *handle = rebuilt.Release();
  return ERR_OK;
}

// The loop round the region from the stretches: cut at each other and at the
// region, the pieces inside or on it chained with right-most turns, closed
// where their ends nearly meet; the longest closed loop, in *loop. A piece
// whose middle comes nearer than R - tolerance to a part-side stretch is
// dropped with the outside ones: the ends of an offset beyond the corner it
// meets, and the caps round stretch ends that lie in the region, would cut
// the part, and left in they offer the chaining a dead end at the corner.
ErrorKind PassLoop(const PassSetup& p, const PartSide& partSide, const Trace_t* region,
                   TraceListNode_t** result, Trace_t** loop) {
  ErrorKind rc = TraceListSplitAtCrossings(result);
  if (rc == ERR_OK) rc = SplitAtTouchingVertices(result);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = SplitAtRegion(region, result);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceContainment_t* containment = nullptr;
  rc = TraceContainmentCreate(region, &containment);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner kept;
  ErrorKind testRc = ERR_OK;
  // Each kept piece's length and half-length point, measured once here for
  // the pruning after.
  std::vector<double> keptLengths;
  std::vector<Vec3_t> keptMiddles;
  TurnKeepPieces(result, &kept.list, [&](const Trace_t* piece) {
    // Fewer than two vertices, told without counting them.
    if (piece->nodes == nullptr || RingNodeNext(piece->nodes) == piece->nodes) return false;
    double length = 0.0;
    Vec3_t m{0.0, 0.0, 0.0};
    if (TraceLengthAndMiddle(piece, &length, &m) != ERR_OK || !(length > 0.0)) return false;
    // The part-side tests first: they drop many pieces more cheaply than the
    // containment test, which only reads (and fails only without a region).
    if (p.offsetting && partSide.Nearer(m, p.distance - p.tolerance)) return false;
    if (partSide.InsertMeets(m, p.distance - 2.0 * p.tolerance)) return false;
    int32_t state = 0;
    const ErrorKind t = TraceContainmentTest(&m, containment, &state);
    if (t != ERR_OK) testRc = t;
    if (t != ERR_OK || state == TRACE_NEST_OUTSIDE) return false;
    keptLengths.push_back(length);
    keptMiddles.push_back(m);
    return true;
  });
  TraceContainmentFree(&containment);
  if (testRc != ERR_OK) return ErrorFail(testRc, kSrc);
  if (kept.list == nullptr) return ErrorFail(TURN_ERR_NOTHING, kSrc);
  rc = PruneDeadEnds(keptLengths, keptMiddles, &kept.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (kept.list == nullptr) return ErrorFail(TURN_ERR_NOTHING, kSrc);
  rc = TraceGraphChain(kTurnPassShort, 0, &kept.list);
  // Degenerate chains are no longer than kTurnPassShort either.
  if (rc == ERR_OK && kept.list != nullptr) rc = TraceListDropShort(kTurnPassShort, &kept.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner closed;
  TurnKeepPieces(&kept.list, &closed.list, [](const Trace_t* piece) {
    TraceCloseGapXY(kTurnPassShort, const_cast<Trace_t*>(piece));
    return TraceIsClosedXY(piece) != 0;
  });
  if (closed.list != nullptr) rc = TraceListRemoveVertices(kShort, nullptr, nullptr, &closed.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (closed.list == nullptr) return ErrorFail(TURN_ERR_NOTHING, kSrc);
  // The longest, the first of equal ones: measured only when there is a
  // choice.
  TraceListNode_t* best = closed.list;
  if (TraceListNext(closed.list) != closed.list) rc = TurnLongestTrace(closed.list, &best);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *loop = best->trace;
  best->trace = nullptr;
  return ERR_OK;
}

}  // namespace

ErrorKind TurnProfilePass(int32_t side, double tolerance, double allowance, const Vec3_t* start, const Vec3_t* end,
                          const TTool_t* tool, TraceNestNode_t* node) {
  const ErrorKind rc = TurnProfilePassWith(TurnPassOffsets::kRuns, side, tolerance, allowance, start, end, tool, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnProfilePassWith(TurnPassOffsets mode, int32_t side, double tolerance, double allowance,
                              const Vec3_t* start, const Vec3_t* end, const TTool_t* tool, TraceNestNode_t* node) {
  if (node == nullptr || node->boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!KnownSide(side) || !(tolerance > 0.0) || !std::isfinite(tolerance) || !std::isfinite(allowance) ||
      start == nullptr || end == nullptr || !Finite3(*start) || !Finite3(*end)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const TurnToolValues_t tv = TurnToolValuesOf(tool);
  if (tv.grooveReference < 0 || tv.grooveReference > 2 || !std::isfinite(tv.cornerRadius) ||
      !std::isfinite(tv.width)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  PassSetup p{};
  p.d = SideD(side);
  p.r = tv.cornerRadius;
  p.tolerance = tolerance;
  const double nearCorner = std::fmax(p.r, 0.1 * tolerance);
  if (tv.grooveReference == 0) {
    p.a = nearCorner;
    p.g = tv.width - p.r;
  } else if (tv.grooveReference == 1) {
    p.a = tv.width / 2.0;
    p.g = tv.width / 2.0;
  } else {
    p.a = tv.width - p.r;
    p.g = nearCorner;
  }
  p.distance = p.r + std::fmax(allowance, 0.0);
  p.offsetting = p.distance > kShort;

  Trace_t* region = node->boundary;
  int32_t orientation = 0;
  ErrorKind rc = TraceOrientation(region, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool wasCcw = orientation == 1;
  if (wasCcw) RingReverse(region);
  // The pass is built round the region carried past the stock's ends where
  // the region's marks show them. The lines beyond the stock lie out by the
  // offset, the corners beyond the radius and the offset again: offset as
  // walls, they keep the insert clear of the stock's ends by R.
  TraceOwner carried;
  const double reach = 3.0 * std::fmax(p.distance, 0.0) + std::fmax(p.a - p.r, 0.0) + std::fmax(p.g - p.r, 0.0) +
                       10.0 * tolerance;
  rc = CarryPastStock(side, reach, std::fmax(p.distance, 0.0), region, &carried.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Trace_t* passRegion = carried.trace != nullptr ? carried.trace : region;

  // Offsets alone lengthen and move nothing: then the offsets of
  // consecutive part-side stretches unite into the offset of their run.
  const bool byRuns = mode != TurnPassOffsets::kPerStretch && p.offsetting && !(p.a > p.r + kShort) &&
                      !(p.g > p.r + kShort);
  TraceListOwner l3, l4, l2, l1, result;
  TurnPartRuns runs;
  rc = TurnSplitByFacingRuns(side, passRegion, &l3.list, &l4.list, &l2.list, &l1.list, byRuns ? &runs : nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (l1.list == nullptr) return ErrorFail(TURN_ERR_NOTHING, kSrc);
  if (byRuns) {
    rc = RunOffsets(p, mode, runs, &result.list);
  } else {
    rc = FlankStretches(p, p.d, p.a, l3.list, &result.list);
    if (rc == ERR_OK) rc = FlankStretches(p, geo::Scale(p.d, -1.0), p.g, l4.list, &result.list);
    if (rc == ERR_OK) rc = PartStretches(p, l2.list, &result.list);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner stock;
  rc = TraceListCopy(l1.list, &stock.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(stock.Release(), &result.list);

  TraceOwner loop;
  const TraceListNode_t* partLists[3] = {l3.list, l4.list, l2.list};
  PartSide partSide;
  rc = partSide.Build(p, partLists, 3);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = PassLoop(p, partSide, passRegion, &result.list, &loop.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = MergeArcRuns(&loop.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (wasCcw) RingReverse(loop.trace);

  TraceListOwner passes;
  rc = TurnTrimAlong(side, start, end, loop.trace, &passes.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (passes.list != nullptr) rc = TraceListDropShort(tolerance, &passes.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (passes.list == nullptr) return ErrorFail(TURN_ERR_NOTHING, kSrc);
  if (TraceListNext(passes.list) != passes.list) return ErrorFail(TURN_ERR_MANY, kSrc);
  TraceListNode_t* pass = passes.Release();
  rc = TurnStoreInNode(&pass, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

#include "trace/traceOffsetClean.h"
#include "trace/internal/traceOffsetClean.h"
#include "trace/internal/tracePolyline.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/cv.h"
#include "base/cvArc.h"
#include "base/box.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "trace/tracePredicates.h"
#include "trace/traceRestart.h"
#include "trace/traceSelfCross.h"
#include "trace/traceSplit.h"
#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/traceOffsetClean";

// Arcs of a smaller sweep are flattened when their result has other pieces.
constexpr double kSmallArcSweep = 15.0 * kPi / 180.0;
// A level arc's sweep read from the angle at its middle vertex settles the
// small-arc test when it lies this far (radians) from the limit, and is not
// below the least sweep, and the arc's points lie within the reach of the
// origin, no nearer each other than the share of the reach and the count
// of length tolerances: there the sweep of the arc built through its mid
// point differs from it by far less.
constexpr double kQuickSweepMargin = 1e-6;
constexpr double kQuickLeastSweep = 0.01;
constexpr double kQuickReach = 1e5;
constexpr double kQuickLegShare = 1e-4;
constexpr double kQuickLegTolerances = 1e3;
// Pieces of a self-crossing trace are chained across gaps this small.
constexpr double kSelfLoopGap = 1e-6;
// A kept loop starting further than this from the source's start is moved.
constexpr double kStartMoveDistance = 0.001;
// The middle of a piece this close to the trace lies on it.
constexpr double kOnTrace = 1e-14;

void FreeNode(TraceListNode_t* n) {
  RingDestroy(&n->trace);
  free(n);
}

// Holds a result taken from the list; frees it unless it is put back.
struct Taken {
  TraceListNode_t* node = nullptr;
  Taken() = default;
  Taken(const Taken&) = delete;
  Taken& operator=(const Taken&) = delete;
  ~Taken() {
    if (node != nullptr) FreeNode(node);
  }
  void PutBack(TraceListNode_t** list) {
    BsListAppendTyped(node, list);
    node = nullptr;
  }
};

ErrorKind State(const Trace_t* a, const Trace_t* b, int32_t* state) {
  *state = 0;
  const ErrorKind rc = TraceNestTraceInTrace(a, b, state);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind Orientation(const Trace_t* t, int32_t* orientation) {
  *orientation = 0;
  const ErrorKind rc = TraceOrientation(t, orientation);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Calls f(a, b) for every straight edge of the trace.
template <typename F>
void ForEachEdge(const Trace_t* t, F f) {
  if (t == nullptr || t->nodes == nullptr) return;
  const RingNode_t* n = t->nodes;
  while (RingNodeNext(n) != t->nodes) {
    const RingNode_t* next = RingNodeNext(n);
    f(TraceVertexPos(TraceNodeVertex(n)), TraceVertexPos(TraceNodeVertex(next)));
    n = next;
  }
}

// Calls f(vertex) for every vertex of the trace.
template <typename F>
void ForEachVertex(const Trace_t* t, F f) {
  if (t == nullptr || t->nodes == nullptr) return;
  const RingNode_t* n = t->nodes;
  do {
    f(TraceNodeVertex(n));
    n = RingNodeNext(n);
  } while (n != t->nodes);
}

double EdgeDistance(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  Vec3_t foot{};
  double t = 0.0, d = DBL_MAX;
  CvProjectOnSegment2D(&p, &a, &b, &foot, &t, &d);
  return geo::DistXY(p, foot);
}

// The smallest distance from the point to an edge of the trace, DBL_MAX
// without edges.
double NearestEdge(const Vec3_t& p, const Trace_t* t) {
  double best = DBL_MAX;
  ForEachEdge(t, [&](const Vec3_t& a, const Vec3_t& b) { best = std::min(best, EdgeDistance(p, a, b)); });
  return best;
}

// A polyline copy within the tolerance when the trace holds arcs, else the
// trace itself (the owner then stays empty).
ErrorKind Flattened(double tolerance, const Trace_t* t, TraceOwner* owner, const Trace_t** out) {
  *out = t;
  if (!TraceHasArcs(t)) return ERR_OK;
  const ErrorKind rc = TraceToPolyline(tolerance, t, &owner->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = owner->trace;
  return ERR_OK;
}

ErrorKind CheckArgs(const Trace_t* source, const Trace_t* piece, int32_t* ok) {
  if (ok == nullptr || source == nullptr || piece == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

int Count(const TraceListNode_t* list) { return BsListCount(list); }

// The sweep of an arc segment through its start, its middle and its end;
// false when the three points make no arc (a full circle among them).
bool ArcSweep(const TraceSegment_t* s, double* sweep) {
  Vec3_t mid{};
  TraceSegmentMidPoint(s, &mid);
  const Vec3_t p0 = TraceVertexPos(s->vertex[0]), p2 = TraceVertexPos(TraceSegmentEnd(s));
  CvArc_t arc{};
  if (CvArcFrom3Points2D(&p0, &mid, &p2, &arc) != ERR_OK) return false;
  *sweep = arc.endAngle > arc.startAngle ? arc.endAngle - arc.startAngle : kTwoPi - arc.startAngle + arc.endAngle;
  return true;
}

// The small-arc test of a level arc from its own three points: the arc
// through the middle vertex sweeps a full turn less twice the angle there.
// 1 small, 0 not, -1 when the points leave it to ArcSweep (a rising arc,
// points far out or close together, a sweep near the limit or nearly none).
int QuickSmallArc(const TraceSegment_t* s) {
  const TraceVertex_t* a = s->vertex[0];
  const TraceVertex_t* m = s->vertex[1];
  const TraceVertex_t* b = TraceSegmentEnd(s);
  if (!(a->z == m->z && m->z == b->z)) return -1;
  const double reach = std::max({std::fabs(a->x), std::fabs(a->y), std::fabs(m->x), std::fabs(m->y),
                                 std::fabs(b->x), std::fabs(b->y), 1.0});
  if (!(reach <= kQuickReach)) return -1;
  double lengthTolerance = 0.0;
  TolGet(TOL_SLOT_LENGTH, &lengthTolerance);
  const double least = std::max(kQuickLegShare * reach, kQuickLegTolerances * lengthTolerance);
  const double ax = a->x - m->x, ay = a->y - m->y, bx = b->x - m->x, by = b->y - m->y;
  if (!(std::hypot(ax, ay) >= least && std::hypot(bx, by) >= least &&
        std::hypot(b->x - a->x, b->y - a->y) >= least)) {
    return -1;
  }
  const double sweep = kTwoPi - 2.0 * std::atan2(std::fabs(ax * by - ay * bx), ax * bx + ay * by);
  if (!(sweep >= kQuickLeastSweep)) return -1;
  if (sweep <= kSmallArcSweep - kQuickSweepMargin) return 1;
  if (sweep >= kSmallArcSweep + kQuickSweepMargin) return 0;
  return -1;
}

bool IsSmallArc(const TraceSegment_t* s) {
  if (s->kind != TRACE_SEG_ARC) return false;
  const int quick = QuickSmallArc(s);
  if (quick >= 0) return quick == 1;
  double sweep = 0.0;
  return ArcSweep(s, &sweep) && sweep < kSmallArcSweep;
}

// A vertex written over a node's payload as TraceAddVertex writes a new
// one: a payload longer than a vertex gets zeros after it.
void StoreVertex(const Trace_t* t, RingNode_t* node, const TraceVertex_t& v) {
  const size_t size = static_cast<size_t>(t->payloadSize);
  if (size == sizeof(TraceVertex_t)) {
    // The usual payload, copied by a copy of known size.
    memcpy(node->payload, &v, sizeof(TraceVertex_t));
    return;
  }
  if (size < sizeof(TraceVertex_t)) {
    memcpy(node->payload, &v, size);
    return;
  }
  memset(node->payload, 0, size);
  memcpy(node->payload, &v, sizeof(TraceVertex_t));
}

// One result with its arcs of small sweep replaced by polylines within the
// tolerance, when it has more than one piece (an arc, or a run of lines);
// the same as cutting it into those pieces, flattening the small arcs and
// joining the pieces again, without the cutting and joining. Done in place:
// a small arc's middle and end vertex give way to its chord points (the last
// of them, the arc's end, carrying the arc start's attributes as every chord
// point does); all other vertices keep their nodes. The nodes of the chord
// points between are made and filled before the trace is changed, so a
// failure leaves it as it was (the nodes made go to its spare nodes).
ErrorKind FlattenSmallArcsOf(double tolerance, Trace_t* t) {
  const int arcCount = TraceArcSegmentCount(t);
  if (arcCount == 0 || TraceSegmentCount(t) <= 1) return ERR_OK;
  // A small arc: its start and end nodes, the first and last of the
  // vertices that take the place of its middle and end, and the nodes made
  // for those between (`made`, from `firstMade` on).
  struct SmallArc {
    RingNode_t* start;
    RingNode_t* end;
    TraceVertex_t first, last;
    size_t count, firstMade;
  };
  std::vector<SmallArc> arcs;
  // Most level arcs are small: room for all of them saves copying the list
  // of large records as it grows.
  arcs.reserve(static_cast<size_t>(arcCount));
  struct Made {
    Trace_t* t;
    std::vector<RingNode_t*> nodes;
    bool linked = false;
    ~Made() {
      if (linked) return;
      for (RingNode_t* n : nodes) BsListAppendTyped(n, &t->freeNodes);
    }
  } made{t, {}};
  // The run of `count` vertices of one small arc, vertex(i, &v) giving the
  // i-th, place(i, node) writing it over a new node's payload.
  auto take = [&](const TraceSegment_t& s, size_t count, auto vertex, auto place) -> ErrorKind {
    if (count == 0 || RingNodeNext(RingNodeNext(s.startNode)) != s.endNode) return ErrorFail(ERR_DEGENERATE, kSrc);
    SmallArc a{s.startNode, s.endNode, {}, {}, count, made.nodes.size()};
    vertex(0, &a.first);
    vertex(count - 1, &a.last);
    for (size_t i = 1; i + 1 < count; ++i) {
      RingNode_t* node = RingNewNode(t);
      if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
      made.nodes.push_back(node);
      place(i, node);
    }
    arcs.push_back(a);
    return ERR_OK;
  };
  // A place for `take` that makes the vertex on the stack first.
  auto placeVertex = [&](auto vertex) {
    return [&t, vertex](size_t i, RingNode_t* node) {
      TraceVertex_t v;
      vertex(i, &v);
      StoreVertex(t, node, v);
    };
  };
  // Payloads that hold a whole vertex take a chord point in place: the
  // arc start's vertex copied over, then the point's position written.
  const bool wholeVertex = static_cast<size_t>(t->payloadSize) >= sizeof(TraceVertex_t);
  // The chord points of the small arcs, one buffer for all of them.
  std::vector<Vec3_t> chords;
  ErrorKind rc = ERR_OK;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(t, &cursor, &s)) {
    if (!IsSmallArc(&s)) continue;
    const TraceVertex_t* a0 = s.vertex[0];
    const TraceVertex_t* a2 = TraceSegmentEnd(&s);
    const double gx = a0->x - a2->x, gy = a0->y - a2->y, gz = a0->z - a2->z;
    const bool closedArc = gx * gx + gy * gy + gz * gz <= kTraceSamePoint * kTraceSamePoint;
    if (!closedArc) {
      // The arc's polyline as TraceToPolyline gives it for the arc alone:
      // every chord point carries the attributes of the arc's start.
      rc = TraceArcChordPoints(tolerance, &s, &chords);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      TraceVertex_t start;
      TraceVertexLoad(t, s.startNode, &start);
      const size_t count = chords.size() > 1 ? chords.size() - 1 : 0;
      auto vertex = [&](size_t i, TraceVertex_t* v) {
        *v = start;
        TraceVertexSetPos(v, chords[i + 1]);
      };
      if (wholeVertex) {
        rc = take(s, count, vertex, [&](size_t i, RingNode_t* node) {
          StoreVertex(t, node, start);
          TraceVertexSetPos(TraceNodeVertex(node), chords[i + 1]);
        });
      } else {
        rc = take(s, count, vertex, placeVertex(vertex));
      }
    } else {
      TraceOwner alone, poly;
      rc = TraceCreateLike(t, &alone.trace);
      for (int i = 0; i < 3 && rc == ERR_OK; ++i) rc = RingAdd(alone.trace, s.vertex[i]);
      if (rc == ERR_OK) rc = TraceToPolyline(tolerance, alone.trace, &poly.trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      std::vector<RingNode_t*> after;
      for (RingNode_t* n = RingNodeNext(poly.trace->nodes); n != poly.trace->nodes; n = RingNodeNext(n)) {
        after.push_back(n);
      }
      auto vertex = [&](size_t i, TraceVertex_t* v) { TraceVertexLoad(poly.trace, after[i], v); };
      rc = take(s, after.size(), vertex, placeVertex(vertex));
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  made.linked = true;
  for (const SmallArc& a : arcs) {
    RingNode_t* middle = RingNodeNext(a.start);
    StoreVertex(t, a.end, a.last);
    if (a.count == 1) {
      rc = RingRecycleNodeUnchecked(middle, t);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      continue;
    }
    StoreVertex(t, middle, a.first);
    RingNode_t* anchor = middle;
    for (size_t i = 0; i + 2 < a.count; ++i) {
      RingNode_t* node = made.nodes[a.firstMade + i];
      rc = RingLinkAfter(node, anchor);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      anchor = node;
    }
  }
  return ERR_OK;
}

// The segments of a trace (lines and arcs) in a uniform grid of their XY
// boxes, for the nearest segment to many points: the search widens ring by
// ring around the point's cell and stops once no segment left unexamined can
// be nearer than the best found.
class SegmentGrid {
 public:
  // The grid has about density x the square root of the segment count
  // cells along its longer side. With `tree` the segments also get a tree
  // of boxes over runs of them (see NearestDistance).
  ErrorKind Build(const Trace_t* t, double density = 1.0, bool tree = false) {
    Box_t all;
    BoxInitEmpty(&all);
    // No more segments than vertices.
    segments_.reserve(static_cast<size_t>(RingCount(t)));
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    while (TraceNextSegment(t, &cursor, &s)) {
      Segment g{};
      g.p0 = TraceVertexPos(s.vertex[0]);
      g.p1 = TraceVertexPos(s.vertex[1]);
      if (s.kind == TRACE_SEG_LINE) {
        BoxInitEmpty(&g.box);
        BoxAddPoint(&g.p0, &g.box);
        BoxAddPoint(&g.p1, &g.box);
      } else if (TraceSegmentIsArc(&s)) {
        g.arc = true;
        g.arcFlag = TraceSegmentArcFlag(&s);
        g.p2 = TraceVertexPos(s.vertex[2]);
        if (CvArcBox3Pt(g.arcFlag, &g.p0, &g.p1, &g.p2, &g.box) != ERR_OK) {
          // No arc through the points: it cannot be measured either.
          continue;
        }
        // The arc in its own frame, made once for every query (as the
        // three-point nearest-point query makes it each time).
        const ErrorKind made = g.arcFlag != 0 ? CvArcFrom3Points3D(&g.p0, &g.p1, &g.p2, &g.circle, &g.frame)
                                              : CvCircleFrom3Points3D(&g.p0, &g.p1, &g.p2, &g.circle, &g.frame);
        g.chordOnly = made != ERR_OK;
        if (!g.chordOnly && g.p0.z == g.p1.z && g.p1.z == g.p2.z) {
          // A level arc: measured in XY by its centre and ends, without
          // angles.
          const Vec3_t c = geo::FromFrame(g.frame, g.circle.centre);
          g.level = true;
          g.cx = c.x;
          g.cy = c.y;
          g.r = g.circle.radius;
          // Three points on a circle turn the way the circle runs.
          g.ccw = (g.p1.x - g.p0.x) * (g.p2.y - g.p0.y) - (g.p1.y - g.p0.y) * (g.p2.x - g.p0.x) > 0.0;
        }
      } else {
        continue;
      }
      SetMeasureSlack(&g);
      BoxUnion(&all, &g.box, &all);
      segments_.push_back(g);
    }
    if (segments_.empty()) return ERR_OK;
    TolGet(TOL_SLOT_CHORD, &slack_);
    x0_ = all.min[0];
    y0_ = all.min[1];
    const double w = all.max[0] - all.min[0], h = all.max[1] - all.min[1];
    const double across = density * std::sqrt(static_cast<double>(segments_.size()));
    const int side = std::clamp(static_cast<int>(across), 1, kMaxCells);
    cell_ = std::max(w, h) / side;
    if (!(cell_ > kTraceSamePoint)) cell_ = 1.0;
    nx_ = std::clamp(static_cast<int>(w / cell_) + 1, 1, kMaxCells);
    ny_ = std::clamp(static_cast<int>(h / cell_) + 1, 1, kMaxCells);
    // Every cell's segments, ascending, packed one cell after the other:
    // counted first, then placed.
    const size_t cellCount = static_cast<size_t>(nx_) * ny_;
    cellFirst_.assign(cellCount + 1, 0);
    auto forCells = [&](const Box_t& b, auto f) {
      for (int cy = CellY(b.min[1]); cy <= CellY(b.max[1]); ++cy) {
        for (int cx = CellX(b.min[0]); cx <= CellX(b.max[0]); ++cx) f(static_cast<size_t>(cy) * nx_ + cx);
      }
    };
    for (const Segment& g : segments_) forCells(g.box, [&](size_t c) { ++cellFirst_[c + 1]; });
    for (size_t c = 0; c < cellCount; ++c) cellFirst_[c + 1] += cellFirst_[c];
    cellEntries_.resize(static_cast<size_t>(cellFirst_[cellCount]));
    {
      std::vector<int> fill(cellFirst_.begin(), cellFirst_.end() - 1);
      for (size_t i = 0; i < segments_.size(); ++i) {
        const Box_t& b = segments_[i].box;
        const CellEntry e{b.min[0], b.min[1], b.max[0], b.max[1], static_cast<int>(i)};
        forCells(b, [&](size_t c) { cellEntries_[static_cast<size_t>(fill[c]++)] = e; });
      }
    }
    seen_.assign(segments_.size(), 0);
    MeasureEmptyRings();
    if (tree) BuildTree();
    return ERR_OK;
  }

  // The distance from the query to the nearest segment when one lies nearer
  // than `bound` (else false, `bound` given back), as Nearest gives it: the
  // least of the same measures over every segment whose box lies within
  // reach, so the same distance to the bit, though of equally near segments
  // another's foot may be met first (which is why no foot is handed out).
  // The search runs down the tree of boxes over runs of the segments, not
  // through the cells: a query far from the segments crosses many empty
  // cells, and each cell it does meet holds segments from far along the
  // trace.
  bool NearestDistance(const Vec3_t& q, double bound, double* distance) {
    if (tree_.empty()) {
      Vec3_t unused{};
      return Nearest(q, bound, distance, &unused);
    }
    double best = bound;
    bool found = false;
    const double reach = best + slack_;
    if (NodeDistance2(tree_.back()[0], q) <= reach * reach) Descend(tree_.size() - 1, 0, q, &best, &found);
    *distance = best;
    return found;
  }

  // NearestDistance for queries that follow one another closely, as the
  // vertices of an offset loop do: the segments within reach of an anchor
  // (a recent query, or a place ahead of it) are kept in order of a lower
  // bound of their distance from it (AnchorEntry; their boxes' distance
  // with OrderByBoxes), and a query within kNearbyShare of the anchor reads
  // only those, up to the first too far for it. A segment's distance from the query is no less
  // than its bound less the query's shift from the anchor, so no segment
  // that could be nearer than the best is missed, and the distance is the
  // same to the bit.
  // A bound above the anchor's, or a query farther away, makes a new
  // anchor; without a bound the tree answers alone. `Forget` ends a run of
  // queries (the kept segments stay valid, but a new run starts elsewhere).
  bool NearestDistanceNearby(const Vec3_t& q, double bound, double* distance) {
    const Vec3_t previous = lastQuery_;
    const bool hasPrevious = lastQueryMade_;
    lastQuery_ = q;
    lastQueryMade_ = true;
    if (tree_.empty() || !(bound < DBL_MAX) || !(bound >= 0.0)) return NearestDistance(q, bound, distance);
    double shift = geo::DistXY(q, anchor_);
    if (!anchorMade_ || !(shift <= nearby_) || bound > anchorBound_) {
      // The run's next queries most likely follow on from the last step:
      // an anchor ahead of the query on that line answers them over nearly
      // twice the way that one at the query would. (Ordered by boxes, the
      // anchor stays at the query.)
      Gather(hasPrevious && !boxOrder_ ? AheadOf(previous, q) : q, bound);
      shift = geo::DistXY(q, anchor_);
      if (!(shift <= nearby_)) {
        Gather(q, bound);
        shift = 0.0;
      }
    }
    double best = bound;
    bool found = false;
    // The bounds of the tests below, made again only when the best changes.
    double listReach = 0.0, boxReach2 = 0.0, lineReach = 0.0;
    const double lineScale = 1.0 + std::fabs(q.x) + std::fabs(q.y);
    auto bounds = [&]() {
      listReach = (best + slack_ + shift) * kReachRounding;
      const double boxReach = best + slack_;
      boxReach2 = boxReach * boxReach;
      lineReach = LineReach(lineScale, best);
    };
    bounds();
    auto measure = [&](int i) {
      double d = 0.0;
      if (MeasureDistance(segments_[i], q, &d) && d < best) {
        best = d;
        found = true;
        bounds();
      }
    };
    if (boxOrder_) {
      for (const NearbySegment& c : near_) {
        if (c.reach > listReach) break;
        if (NodeDistance2(boxes_[c.segment], q) > boxReach2) continue;
        if (FartherThanReach(lines_[c.segment], q, lineReach)) continue;
        measure(c.segment);
      }
    } else {
      // Each entry's reach less the shift, and its plane bound, are lower
      // bounds of its measure at the query (AnchorEntry). A line's own
      // bound is never below its box's, which is not tested; a level arc's
      // measure is bounded by plain roots first (LevelArcBeyond).
      const double dx = q.x - anchor_.x, dy = q.y - anchor_.y;
      for (const NearbySegment& c : near_) {
        if (c.reach - shift > best) break;
        if (c.plane + dx * c.nx + dy * c.ny > best) continue;
        const LineBound& l = lines_[c.segment];
        if (l.length > 0.0) {
          if (FartherThanReach(l, q, lineReach)) continue;
        } else {
          if (NodeDistance2(boxes_[c.segment], q) > boxReach2) continue;
          const Segment& g = segments_[c.segment];
          if (g.level && g.measureSlack >= 0.0 && LevelArcBeyond(g, q, best)) continue;
        }
        measure(c.segment);
      }
    }
    *distance = best;
    return found;
  }
  void Forget() {
    anchorMade_ = false;
    lastQueryMade_ = false;
  }
  // The anchor's segments are kept in order of their boxes' distance alone
  // (true) or of the lower bounds of their measures (false, the default):
  // the same distances, the first kept as the judge of the second.
  void OrderByBoxes(bool boxes) {
    boxOrder_ = boxes;
    anchorMade_ = false;
  }

  // The nearest point of a segment to the query when one lies nearer than
  // `bound`; false when none does.
  bool Nearest(const Vec3_t& q, double bound, double* distance, Vec3_t* nearest) {
    if (segments_.empty()) return false;
    ++stamp_;
    double best = bound;
    bool found = false;
    const int qx = CellX(q.x), qy = CellY(q.y);
    // The rings nearer than this hold no segment: only their end test runs.
    const int firstFull = emptyRings_[static_cast<size_t>(qy) * nx_ + qx];
    for (int r = 0;; ++r) {
      const int xa = qx - r, xb = qx + r, ya = qy - r, yb = qy + r;
      // Only the ring's border cells are new: whole rows at its top and
      // bottom, the two end cells of the rows between. Of those, only the
      // cells within the reach of the best so far are looked at: the rows
      // and the stretch of each row that the reach's square meets (one
      // cell wider on every side than the bounds say, against rounding),
      // every cell still tested on its own below.
      if (r >= firstFull) {
        const double ringReach = Reach(best);
        const int rowLo = std::max(std::max(ya, 0), CellY(q.y - ringReach) - 1);
        const int rowHi = std::min(std::min(yb, ny_ - 1), CellY(q.y + ringReach) + 1);
        const int colLo = std::max(std::max(xa, 0), CellX(q.x - ringReach) - 1);
        const int colHi = std::min(std::min(xb, nx_ - 1), CellX(q.x + ringReach) + 1);
        // Without a side cell in reach only the top and bottom rows remain.
        const bool sides = xa >= colLo || xb <= colHi;
        for (int cy = rowLo; cy <= rowHi; ++cy) {
          if (cy == ya || cy == yb || r == 0) {
            for (int cx = colLo; cx <= colHi; ++cx) Examine(cx, cy, q, &best, nearest, &found);
          } else if (!sides) {
            cy = yb - 1;
          } else {
            if (xa >= colLo) Examine(xa, cy, q, &best, nearest, &found);
            if (xb <= colHi) Examine(xb, cy, q, &best, nearest, &found);
          }
        }
      }
      // Segments not yet examined lie wholly outside the searched square.
      if (xa <= 0 && ya <= 0 && xb >= nx_ - 1 && yb >= ny_ - 1) break;
      double clear = DBL_MAX;
      if (xa > 0) clear = std::min(clear, q.x - (x0_ + xa * cell_));
      if (xb < nx_ - 1) clear = std::min(clear, x0_ + (xb + 1) * cell_ - q.x);
      if (ya > 0) clear = std::min(clear, q.y - (y0_ + ya * cell_));
      if (yb < ny_ - 1) clear = std::min(clear, y0_ + (yb + 1) * cell_ - q.y);
      if (clear >= best) break;
    }
    *distance = best;
    return found;
  }

 private:
  // How far from the query a cell or box may lie and still hold a point
  // nearer than `best`: the arcs' boxes hold their arcs within the chord
  // slack; the cell margin covers the rounding of the cell bounds.
  double Reach(double best) const { return best + slack_ + kCellMargin * cell_; }

  // Measures the segments of one cell that may lie nearer than the best.
  void Examine(int cx, int cy, const Vec3_t& q, double* best, Vec3_t* nearest, bool* found) {
    const size_t cell = static_cast<size_t>(cy) * nx_ + cx;
    if (cellFirst_[cell] == cellFirst_[cell + 1]) return;
    // A cell farther than the best holds no nearer box: a box that reaches
    // nearer also lies in the cell of that nearer place, which is searched.
    const double cellReach = Reach(*best);
    if (CellDistance2(cx, cy, q) > cellReach * cellReach) return;
    for (int k = cellFirst_[cell]; k < cellFirst_[cell + 1]; ++k) {
      // The box holds its segment (an arc's within its chord polyline's
      // slack), so a box farther than the best cannot hold a nearer point;
      // measuring an arc is costly. The boxes are read one after the other
      // beside the cell's list; a box too far stays too far as the best
      // shrinks, so a segment met again in another cell is tested again
      // rather than marked.
      const CellEntry& e = cellEntries_[static_cast<size_t>(k)];
      const double boxReach = *best + slack_;
      if (EntryDistance2(e, q) > boxReach * boxReach) continue;
      const int i = e.segment;
      if (seen_[i] == stamp_) continue;
      seen_[i] = stamp_;
      Vec3_t foot{};
      double d = 0.0;
      if (Measure(segments_[i], q, &foot, &d) && d < *best) {
        *best = d;
        *nearest = foot;
        *found = true;
      }
    }
  }

  // A node of the tree over the segments in trace order: the XY box of its
  // segments' boxes.
  struct Node {
    double x0, y0, x1, y1;
  };

  // Level 0 has a node for each run of kLeafRun segments, each level above
  // one for each pair below it, up to a single root. Runs of a trace's
  // segments lie close together, so the boxes stay small.
  void BuildTree() {
    tree_.clear();
    boxes_.clear();
    boxes_.reserve(segments_.size());
    double diagonals = 0.0;
    lines_.clear();
    lines_.reserve(segments_.size());
    for (const Segment& g : segments_) {
      boxes_.push_back(Node{g.box.min[0], g.box.min[1], g.box.max[0], g.box.max[1]});
      diagonals += std::hypot(g.box.max[0] - g.box.min[0], g.box.max[1] - g.box.min[1]);
      LineBound l{0.0, 0.0, 0.0, 0.0, 0.0};
      const double len = std::hypot(g.p1.x - g.p0.x, g.p1.y - g.p0.y);
      if (!g.arc && len > kLineBoundLength) {
        l.nx = -(g.p1.y - g.p0.y) / len;
        l.ny = (g.p1.x - g.p0.x) / len;
        l.c = l.nx * g.p0.x + l.ny * g.p0.y;
        l.c0 = l.ny * g.p0.x - l.nx * g.p0.y;
        l.length = len;
      }
      lines_.push_back(l);
    }
    nearby_ = segments_.empty() ? 0.0 : kNearbyShare * diagonals / static_cast<double>(segments_.size());
    anchorMade_ = false;
    std::vector<Node> level;
    for (size_t first = 0; first < segments_.size(); first += kLeafRun) {
      const size_t last = std::min(segments_.size(), first + kLeafRun);
      Box_t b = segments_[first].box;
      for (size_t i = first + 1; i < last; ++i) BoxUnion(&b, &segments_[i].box, &b);
      level.push_back(Node{b.min[0], b.min[1], b.max[0], b.max[1]});
    }
    tree_.push_back(std::move(level));
    while (tree_.back().size() > 1) {
      const std::vector<Node>& below = tree_.back();
      std::vector<Node> up;
      for (size_t i = 0; i < below.size(); i += 2) {
        Node n = below[i];
        if (i + 1 < below.size()) {
          const Node& f = below[i + 1];
          n.x0 = std::min(n.x0, f.x0);
          n.y0 = std::min(n.y0, f.y0);
          n.x1 = std::max(n.x1, f.x1);
          n.y1 = std::max(n.y1, f.y1);
        }
        up.push_back(n);
      }
      tree_.push_back(std::move(up));
    }
  }

  // Squared XY distance from the query to the node's box, zero inside it:
  // no segment under the node lies nearer than its square root less the
  // slack.
  static double NodeDistance2(const Node& n, const Vec3_t& q) {
    const double dx = std::max(std::max(n.x0 - q.x, 0.0), q.x - n.x1);
    const double dy = std::max(std::max(n.y0 - q.y, 0.0), q.y - n.y1);
    return dx * dx + dy * dy;
  }

  // Measures the segments under node `index` of tree level `level` whose
  // boxes may lie nearer than the best, the nearer child first.
  void Descend(size_t level, size_t index, const Vec3_t& q, double* best, bool* found) const {
    if (level == 0) {
      const size_t first = index * kLeafRun, last = std::min(segments_.size(), first + kLeafRun);
      for (size_t i = first; i < last; ++i) {
        const double boxReach = *best + slack_;
        if (NodeDistance2(boxes_[i], q) > boxReach * boxReach) continue;
        Vec3_t foot{};
        double d = 0.0;
        if (Measure(segments_[i], q, &foot, &d) && d < *best) {
          *best = d;
          *found = true;
        }
      }
      return;
    }
    const std::vector<Node>& below = tree_[level - 1];
    size_t a = 2 * index, b = a + 1;
    double da = NodeDistance2(below[a], q);
    double db = b < below.size() ? NodeDistance2(below[b], q) : DBL_MAX;
    if (db < da) {
      std::swap(a, b);
      std::swap(da, db);
    }
    double reach = *best + slack_;
    if (da > reach * reach) return;
    Descend(level - 1, a, q, best, found);
    reach = *best + slack_;
    if (db != DBL_MAX && db <= reach * reach) Descend(level - 1, b, q, best, found);
  }

  // A segment near the anchor with a lower bound of its distance from it
  // (its box's distance when ordered by boxes).
  struct NearbySegment {
    double reach;
    // The plane bound (AnchorEntry): no measure at q lies below
    // plane + (q - a).(nx, ny); -DBL_MAX when there is none.
    double plane, nx, ny;
    int segment;
  };

  // The place kAheadShare of the nearby share beyond q on the line from
  // `from` through q (q itself when the two coincide in XY or the step or
  // the place is not finite).
  Vec3_t AheadOf(const Vec3_t& from, const Vec3_t& q) const {
    const double dx = q.x - from.x, dy = q.y - from.y;
    const double step = std::sqrt(dx * dx + dy * dy);
    if (!(step > 0.0 && step < DBL_MAX)) return q;
    const double ahead = kAheadShare * nearby_ / step;
    const Vec3_t a{q.x + dx * ahead, q.y + dy * ahead, q.z};
    if (!(std::fabs(a.x) < DBL_MAX && std::fabs(a.y) < DBL_MAX)) return q;
    return a;
  }
  // Makes q the anchor for queries within `bound`: every segment whose box
  // lies within the bound, the slack and the nearby share of the anchor,
  // nearest box first.
  void Gather(const Vec3_t& q, double bound) {
    anchor_ = q;
    anchorBound_ = bound;
    anchorRounding_ = kBoundRounding * (1.0 + std::fabs(q.x) + std::fabs(q.y) + nearby_);
    anchorMade_ = true;
    near_.clear();
    const double reach = (bound + slack_ + nearby_) * kReachRounding;
    GatherUnder(tree_.size() - 1, q, reach * reach);
    std::sort(near_.begin(), near_.end(),
              [](const NearbySegment& a, const NearbySegment& b) { return a.reach < b.reach; });
  }
  // The tree's nodes within reach, depth first, the first child before the
  // second, through a stack of nodes still to visit.
  void GatherUnder(size_t top, const Vec3_t& q, double reach2) {
    pending_.clear();
    pending_.push_back(PendingNode{top, 0});
    while (!pending_.empty()) {
      const PendingNode p = pending_.back();
      pending_.pop_back();
      if (p.level == 0) {
        GatherLeaf(p.index, q, reach2);
        continue;
      }
      const std::vector<Node>& below = tree_[p.level - 1];
      const size_t first = 2 * p.index, last = std::min(below.size(), first + 2);
      for (size_t c = last; c-- > first;) {
        if (NodeDistance2(below[c], q) <= reach2) pending_.push_back(PendingNode{p.level - 1, c});
      }
    }
  }
  void GatherLeaf(size_t index, const Vec3_t& q, double reach2) {
    const size_t first = index * kLeafRun, last = std::min(segments_.size(), first + kLeafRun);
    for (size_t i = first; i < last; ++i) {
      const double d2 = NodeDistance2(boxes_[i], q);
      if (!(d2 <= reach2)) continue;
      const double box = std::sqrt(d2);
      if (boxOrder_) {
        near_.push_back(NearbySegment{box, -DBL_MAX, 0.0, 0.0, static_cast<int>(i)});
        continue;
      }
      // An entry whose reach lies beyond the bound by more than the
      // nearby share is passed over by every query the anchor answers.
      const NearbySegment e = AnchorEntry(segments_[i], lines_[i], q, box, static_cast<int>(i));
      if (!(e.reach - nearby_ > anchorBound_)) near_.push_back(e);
    }
  }

  static constexpr int kMaxCells = 1024;
  // How far a query may lie from the anchor and still read its segments,
  // in mean diagonals of the segments' boxes (see NearestDistanceNearby).
  static constexpr double kNearbyShare = 2.0;
  // How far ahead of the query that makes it an anchor is put, in nearby
  // shares (below one, so that the query itself is answered).
  static constexpr double kAheadShare = 0.75;
  // Widens the anchor's reach and its comparisons by far more than the
  // rounding of the box distances and their sums.
  static constexpr double kReachRounding = 1.0 + 1e-9;
  // Share of the magnitudes (coordinates, distances, shifts) by which the
  // lower bounds of the anchor's segments lie below their measures: far
  // above the rounding of a measure, the shift and the bound's sums.
  static constexpr double kBoundRounding = 1e-9;
  // A direction of the plane bound is used when its squared length lies
  // this near one: its bound then differs from the unit direction's by far
  // less than kBoundRounding of the magnitudes.
  static constexpr double kUnitRounding = 1e-12;
  // A line's distance from a query's side of it is compared with the best
  // measured distance beyond this share of the magnitudes involved, far
  // above the rounding of the foot point the measure takes.
  static constexpr double kAcrossRounding = 1e-9;
  // Lines shorter than this (in XY) get no normal: always measured.
  static constexpr double kLineBoundLength = 1e-9;
  // A line segment in XY by its unit normal (nx, ny) and offset from the
  // origin, so that |nx x + ny y - c| is the distance from the line through
  // it, its direction (ny, -nx), the start's place along it c0, and its
  // length; a zero length for arcs and for lines too short to have a
  // normal.
  struct LineBound {
    double nx, ny, c, c0, length;
  };
  // The reach of FartherThanReach for the best distance so far: the best
  // widened by a share of the magnitudes (`scale` is 1 + |q.x| + |q.y|) far
  // above the rounding of the measure.
  static double LineReach(double scale, double best) { return best + kAcrossRounding * (scale + best); }
  // The line lies farther than the reach from the query: no nearer than
  // the distance across it and, beyond its nearer end, along it. So
  // measuring it cannot give less than the best the reach was made from.
  static bool FartherThanReach(const LineBound& l, const Vec3_t& q, double reach) {
    if (!(l.length > 0.0)) return false;
    const double across = l.nx * q.x + l.ny * q.y - l.c;
    const double along = l.ny * q.x - l.nx * q.y - l.c0;
    const double beyond = along < 0.0 ? -along : along > l.length ? along - l.length : 0.0;
    return across * across + beyond * beyond > reach * reach;
  }
  static constexpr size_t kLeafRun = 8;
  // Share of a cell's side by which a cell may lie beyond the best distance
  // and still be searched (far above the rounding of its bounds).
  static constexpr double kCellMargin = 1e-6;
  // A segment in a cell's list with its XY box.
  struct CellEntry {
    double x0, y0, x1, y1;
    int segment;
  };
  struct Segment {
    Vec3_t p0, p1, p2;
    Box_t box;
    bool arc;
    bool chordOnly;  // an arc whose frame could not be made: measured on its chord p0-p2
    bool level;      // an arc in a plane of constant z, measured by cx, cy, r and ccw
    bool ccw;        // a level arc runs counter-clockwise in XY from p0 to p2
    int32_t arcFlag;
    double cx, cy, r;  // a level arc's centre and radius in XY
    CvArc_t circle;  // an arc's record in `frame`
    CvFrame_t frame;
    // Lines and level arcs: how far MeasureDistance may lie below the
    // distance to the figure it measures (SetMeasureSlack), with the
    // rounding of the figure's magnitudes. Negative for the other arcs,
    // whose foot is found in the arc's plane, not nearest in XY.
    double measureSlack;
  };

  // A line's measure is the distance in XY to a foot on its segment (up to
  // the rounding of the foot): never less than the distance to the segment
  // less that rounding. A level arc's is the distance to a foot on its
  // circle within its sweep (the arc of the circle between the directions
  // of its ends), or to the nearer end beside the sweep: never less than
  // the distance to that arc together with its two ends, less rounding and
  // less the most its ends lie off the circle (where the sweep test rounds
  // the other way at the sweep's edge).
  static void SetMeasureSlack(Segment* g) {
    if (!g->arc) {
      g->measureSlack =
          kBoundRounding * (1.0 + std::fabs(g->p0.x) + std::fabs(g->p0.y) + std::fabs(g->p1.x) + std::fabs(g->p1.y));
    } else if (g->level) {
      const double off0 = std::fabs(std::hypot(g->p0.x - g->cx, g->p0.y - g->cy) - g->r);
      const double off2 = std::fabs(std::hypot(g->p2.x - g->cx, g->p2.y - g->cy) - g->r);
      const double scale = 1.0 + std::fabs(g->cx) + std::fabs(g->cy) + g->r + std::fabs(g->p0.x) +
                           std::fabs(g->p0.y) + std::fabs(g->p2.x) + std::fabs(g->p2.y);
      g->measureSlack = std::max(off0, off2) + kBoundRounding * scale;
    } else {
      g->measureSlack = -1.0;
    }
    if (!(g->measureSlack >= 0.0 && g->measureSlack < DBL_MAX)) g->measureSlack = -1.0;
  }

  // The anchor's entry for a segment whose box lies `box` from the anchor
  // a. Its reach is a lower bound of the segment's measure at any query q
  // within nearby_ of a, less the shift |q - a|: the box's distance less
  // the chord slack, or the plane bound below where it is larger.
  //
  // The plane bound: for a unit direction n, no point x of the segment has
  // x.n above its support h(n), so every point lies at least q.n - h(n)
  // from q, that is plane + (q - a).n with plane = a.n - h(n). The
  // direction is the one from the segment's foot to the anchor, for which
  // the plane bound at the anchor is its distance when the foot is the
  // nearest point of the segment's hull. The support is taken of the figure
  // the measure measures (SetMeasureSlack): a line's ends; a level arc's
  // two ends and, where n lies in its sweep, its circle's farthest point
  // c.n + r; less the measure slack (the ends off the circle, and the
  // measure's rounding) and the rounding of the products, far above it.
  // Queries along an offset loop move across the directions of the
  // segments near them, where the plane bound grows little less than the
  // distance, so their entries are passed over without measuring.
  NearbySegment AnchorEntry(const Segment& g, const LineBound& l, const Vec3_t& a, double box, int i) const {
    NearbySegment e{box / kReachRounding - slack_, -DBL_MAX, 0.0, 0.0, i};
    double nx = 0.0, ny = 0.0;
    if (g.measureSlack >= 0.0 && FootDirection(g, l, a, &nx, &ny)) {
      double support = std::max(g.p0.x * nx + g.p0.y * ny, g.p1.x * nx + g.p1.y * ny);
      if (g.arc) {
        support = std::max(g.p0.x * nx + g.p0.y * ny, g.p2.x * nx + g.p2.y * ny);
        if (LevelArcInSweep(g, nx, ny)) support = std::max(support, g.cx * nx + g.cy * ny + g.r);
      }
      const double plane = a.x * nx + a.y * ny - support - g.measureSlack - anchorRounding_;
      if (plane == plane) {
        e.plane = plane;
        e.nx = nx;
        e.ny = ny;
        e.reach = std::max(e.reach, plane);
      }
    }
    if (!(e.reach == e.reach)) e.reach = -DBL_MAX;
    return e;
  }

  // The unit direction from the segment's nearest point to the query (for
  // a level arc, as its measure picks it), by plain roots: false when the
  // query lies on the segment or the direction is not a unit one within
  // kUnitRounding. Any direction makes a valid plane bound; this one makes
  // it the distance where it can.
  static bool FootDirection(const Segment& g, const LineBound& l, const Vec3_t& a, double* nx, double* ny) {
    double vx = 0.0, vy = 0.0;
    if (l.length > 0.0) {
      // The line's own normal where the anchor lies beside the segment,
      // else the direction from the nearer end.
      const double along = l.ny * a.x - l.nx * a.y - l.c0;
      if (along >= 0.0 && along <= l.length) {
        const double side = l.nx * a.x + l.ny * a.y - l.c >= 0.0 ? 1.0 : -1.0;
        *nx = side * l.nx;
        *ny = side * l.ny;
        return std::fabs(*nx * *nx + *ny * *ny - 1.0) < kUnitRounding;
      }
      const Vec3_t& end = along < 0.0 ? g.p0 : g.p1;
      vx = a.x - end.x;
      vy = a.y - end.y;
    } else if (!g.arc) {
      const double ex = g.p1.x - g.p0.x, ey = g.p1.y - g.p0.y;
      const double wx = a.x - g.p0.x, wy = a.y - g.p0.y;
      const double len2 = ex * ex + ey * ey;
      const double t = len2 > 0.0 ? std::clamp((wx * ex + wy * ey) / len2, 0.0, 1.0) : 0.0;
      vx = wx - t * ex;
      vy = wy - t * ey;
    } else {
      const double ux = a.x - g.cx, uy = a.y - g.cy;
      if (LevelArcInSweep(g, ux, uy)) {
        const double len = std::sqrt(ux * ux + uy * uy);
        const double away = len >= g.r ? 1.0 : -1.0;
        vx = away * ux;
        vy = away * uy;
      } else {
        const double x0 = a.x - g.p0.x, y0 = a.y - g.p0.y, x2 = a.x - g.p2.x, y2 = a.y - g.p2.y;
        const bool first = x0 * x0 + y0 * y0 <= x2 * x2 + y2 * y2;
        vx = first ? x0 : x2;
        vy = first ? y0 : y2;
      }
    }
    const double v = std::sqrt(vx * vx + vy * vy);
    if (!(v > 0.0 && v < DBL_MAX)) return false;
    *nx = vx / v;
    *ny = vy / v;
    return std::fabs(*nx * *nx + *ny * *ny - 1.0) < kUnitRounding;
  }

  // The nearest point of a level arc (a full circle when arcFlag is 0): on
  // the circle where the query's direction from the centre lies in the
  // arc's sweep, else the nearer end. The sweep test runs on cross
  // products: from a to b counter-clockwise, a sweep up to a half turn holds
  // the directions left of a and right of b, a longer one all but those
  // right of a and left of b.
  static bool LevelArcInSweep(const Segment& g, double ux, double uy) {
    if (g.arcFlag == 0) return true;
    const Vec3_t& from = g.ccw ? g.p0 : g.p2;
    const Vec3_t& to = g.ccw ? g.p2 : g.p0;
    const double ax = from.x - g.cx, ay = from.y - g.cy, bx = to.x - g.cx, by = to.y - g.cy;
    const double ab = ax * by - ay * bx, au = ax * uy - ay * ux, ub = ux * by - uy * bx;
    return ab >= 0.0 ? au >= 0.0 && ub >= 0.0 : au >= 0.0 || ub >= 0.0;
  }
  static void MeasureLevelArc(const Segment& g, const Vec3_t& q, Vec3_t* foot, double* d) {
    const double ux = q.x - g.cx, uy = q.y - g.cy;
    if (LevelArcInSweep(g, ux, uy)) {
      const double len = std::hypot(ux, uy);
      if (len > 0.0) {
        *foot = Vec3_t{g.cx + ux * g.r / len, g.cy + uy * g.r / len, g.p0.z};
      } else {
        *foot = Vec3_t{g.cx + g.r, g.cy, g.p0.z};
      }
    } else {
      *foot = geo::DistXY(q, g.p2) < geo::DistXY(q, g.p0) ? g.p2 : g.p0;
    }
    *d = geo::DistXY(q, *foot);
  }

  // The distance Measure gives, without the foot: a level arc whose query
  // lies beside its sweep is measured to its nearer end, the same roots
  // compared and kept.
  static bool MeasureDistance(const Segment& g, const Vec3_t& q, double* d) {
    if (g.level && g.arcFlag != 0 && !LevelArcInSweep(g, q.x - g.cx, q.y - g.cy)) {
      const double to2 = geo::DistXY(q, g.p2), to0 = geo::DistXY(q, g.p0);
      *d = to2 < to0 ? to2 : to0;
      return true;
    }
    Vec3_t foot{};
    return Measure(g, q, &foot, d);
  }

  // MeasureDistance of the level arc at the query lies beyond the best: the
  // same sweep test picks the same branch, whose distance (from the circle
  // inside the sweep, from the nearer end beside it) is taken here without
  // the foot and by plain roots, which differ from the measure's by a few
  // rounding steps of the magnitudes; the best is widened far beyond
  // those. Squares that overflow are never beyond.
  static bool LevelArcBeyond(const Segment& g, const Vec3_t& q, double best) {
    const double ux = q.x - g.cx, uy = q.y - g.cy;
    const double scale = 1.0 + std::fabs(q.x) + std::fabs(q.y) + std::fabs(g.cx) + std::fabs(g.cy) + g.r + best;
    const double reach = best + g.measureSlack + kBoundRounding * scale;
    if (LevelArcInSweep(g, ux, uy)) {
      const double len2 = ux * ux + uy * uy;
      return len2 < DBL_MAX && std::fabs(std::sqrt(len2) - g.r) > reach;
    }
    const double x0 = q.x - g.p0.x, y0 = q.y - g.p0.y, x2 = q.x - g.p2.x, y2 = q.y - g.p2.y;
    const double near2 = std::min(x0 * x0 + y0 * y0, x2 * x2 + y2 * y2);
    return near2 < DBL_MAX && near2 > reach * reach;
  }

  // The nearest point of the segment, as CvArcNearestPoint3D gives it for
  // arcs (the same steps, the arc's frame made once in Build).
  static bool Measure(const Segment& g, const Vec3_t& q, Vec3_t* foot, double* d) {
    double f = 0.0, unused = 0.0;
    if (!g.arc) {
      CvProjectOnSegment2D(&q, &g.p0, &g.p1, foot, &f, &unused);
    } else if (g.level) {
      MeasureLevelArc(g, q, foot, d);
      return true;
    } else if (g.chordOnly) {
      CvProjectOnSegment3D(&q, &g.p0, &g.p2, foot, &f, &unused);
    } else {
      const Vec3_t lq = geo::ToFrame(g.frame, q);
      Vec3_t ln{0.0, 0.0, 0.0};
      if (CvArcNearestPointOnArc(&lq, &g.circle, &ln, &f, &unused) != ERR_OK) return false;
      ln.z = 0.0;
      *foot = geo::FromFrame(g.frame, ln);
    }
    *d = geo::DistXY(q, *foot);
    return true;
  }
  // Squared distance in XY from the point to a cell's square, zero inside
  // it. The squares only prune (against a squared reach whose slack is far
  // above their rounding), so no root is taken.
  double CellDistance2(int cx, int cy, const Vec3_t& q) const {
    const double x0 = x0_ + cx * cell_, y0 = y0_ + cy * cell_;
    const double dx = std::max(std::max(x0 - q.x, 0.0), q.x - (x0 + cell_));
    const double dy = std::max(std::max(y0 - q.y, 0.0), q.y - (y0 + cell_));
    return dx * dx + dy * dy;
  }
  // Squared distance in XY from the point to a cell entry's box, zero
  // inside it.
  static double EntryDistance2(const CellEntry& e, const Vec3_t& q) {
    const double dx = std::max(std::max(e.x0 - q.x, 0.0), q.x - e.x1);
    const double dy = std::max(std::max(e.y0 - q.y, 0.0), q.y - e.y1);
    return dx * dx + dy * dy;
  }
  // For every cell the chessboard distance (in cells) to the nearest cell
  // holding a segment: the rings of cells around it nearer than that are
  // empty. Two passes of the 3 x 3 neighbourhood give it exactly.
  void MeasureEmptyRings() {
    const int far = nx_ + ny_;
    emptyRings_.assign(static_cast<size_t>(nx_) * ny_, far);
    auto at = [&](int x, int y) -> int& { return emptyRings_[static_cast<size_t>(y) * nx_ + x]; };
    for (int y = 0; y < ny_; ++y) {
      for (int x = 0; x < nx_; ++x) {
        const size_t c = static_cast<size_t>(y) * nx_ + x;
        if (cellFirst_[c] != cellFirst_[c + 1]) emptyRings_[c] = 0;
      }
    }
    for (int y = 0; y < ny_; ++y) {
      for (int x = 0; x < nx_; ++x) {
        int& d = at(x, y);
        if (x > 0) d = std::min(d, at(x - 1, y) + 1);
        if (y > 0) {
          for (int dx = -1; dx <= 1; ++dx) {
            if (x + dx >= 0 && x + dx < nx_) d = std::min(d, at(x + dx, y - 1) + 1);
          }
        }
      }
    }
    for (int y = ny_ - 1; y >= 0; --y) {
      for (int x = nx_ - 1; x >= 0; --x) {
        int& d = at(x, y);
        if (x + 1 < nx_) d = std::min(d, at(x + 1, y) + 1);
        if (y + 1 < ny_) {
          for (int dx = -1; dx <= 1; ++dx) {
            if (x + dx >= 0 && x + dx < nx_) d = std::min(d, at(x + dx, y + 1) + 1);
          }
        }
      }
    }
  }
  // The cell of a coordinate, clamped to the grid (not-a-number to cell 0).
  static int Cell(double c, int n) {
    if (!(c > 0.0)) return 0;
    if (c >= n - 1) return n - 1;
    return static_cast<int>(c);
  }
  int CellX(double x) const { return Cell(std::floor((x - x0_) / cell_), nx_); }
  int CellY(double y) const { return Cell(std::floor((y - y0_) / cell_), ny_); }

  std::vector<Segment> segments_;
  std::vector<int> cellFirst_;     // cell c holds cellEntries_[cellFirst_[c]] to [cellFirst_[c + 1] - 1]
  std::vector<CellEntry> cellEntries_;
  std::vector<int> emptyRings_;    // per cell: the rings of cells around it nearer than this are empty
  std::vector<uint32_t> seen_;
  uint32_t stamp_ = 0;
  double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
  double slack_ = 0.0;  // chord tolerance the arc boxes were built with
  int nx_ = 1, ny_ = 1;
  // The tree's levels, level 0 over runs of segments (empty unless asked
  // for).
  std::vector<std::vector<Node>> tree_;
  std::vector<Node> boxes_;  // the segments' boxes, read apart from the rest of their records
  // The anchor of NearestDistanceNearby and the segments within its reach.
  double nearby_ = 0.0;  // kNearbyShare mean box diagonals
  Vec3_t anchor_{};
  double anchorBound_ = 0.0;
  // The rounding of the anchor's plane bounds beside their segments' own
  // (AnchorEntry).
  double anchorRounding_ = 0.0;
  bool anchorMade_ = false;
  // The last query of the run (NearestDistanceNearby), from which the next
  // anchor is put ahead.
  Vec3_t lastQuery_{};
  bool lastQueryMade_ = false;
  bool boxOrder_ = false;
  std::vector<NearbySegment> near_;
  struct PendingNode {
    size_t level, index;
  };
  std::vector<PendingNode> pending_;  // GatherUnder's stack
  std::vector<LineBound> lines_;  // beside boxes_, for NearestDistanceNearby
};

// The smallest distance from a vertex of q to a segment in the grid (DBL_MAX
// when there is no pair), with the foot point and the vertex.
void GridMinDistance(SegmentGrid* grid, const Trace_t* q, double* distance, Vec3_t* foot, Vec3_t* vertex) {
  ForEachVertex(q, [&](const TraceVertex_t* v) {
    const Vec3_t query = TraceVertexPos(v);
    Vec3_t nearest{};
    double d = DBL_MAX;
    if (grid->Nearest(query, *distance, &d, &nearest) && d < *distance) {
      *distance = d;
      if (foot != nullptr) *foot = nearest;
      if (vertex != nullptr) *vertex = query;
    }
  });
}

// The smallest distance from a vertex of q to a segment in the grid as
// GridMinDistance gives it, by NearestDistance (NearestDistanceNearby with
// `nearby`), the vertices in order; it stops once `enough` holds for the
// smallest distance so far (which then is what is given).
template <typename F>
void GridMinDistanceUntil(SegmentGrid* grid, bool nearby, const Trace_t* q, double* distance, F enough) {
  if (q == nullptr || q->nodes == nullptr) return;
  grid->Forget();
  const RingNode_t* n = q->nodes;
  do {
    double d = DBL_MAX;
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
    const bool nearer =
        nearby ? grid->NearestDistanceNearby(p, *distance, &d) : grid->NearestDistance(p, *distance, &d);
    if (nearer && d < *distance) {
      *distance = d;
      if (enough(d)) return;
    }
    n = RingNodeNext(n);
  } while (n != q->nodes);
}

}  // namespace

// Density of the prepared source's grid. Its queries come from offset
// loops, each reaching out to the offset distance through cells that are
// mostly empty; half the cells along each side (a quarter in all) visit
// fewer of them for a few more boxes tested. Only the distance is read from
// this grid, never which foot of equally near ones was met first, so the
// density changes nothing but the work.
constexpr double kPreparedGridDensity = 0.5;
// Share of the magnitudes by which the bound of the too-near search lies
// above the distance less the tolerance (see AtDistanceOk).
constexpr double kNearBoundRounding = 1e-9;

// What the clean-ups measure of the source, made when first needed and kept
// for every result (and, prepared, for every offset of the source).
struct TraceOffsetSource_t {
  const Trace_t* source = nullptr;
  SegmentGrid grid;
  bool gridMade = false;
  double area = 0.0;
  bool areaMade = false;
  // The distance checks read each vertex's nearby segments from those
  // gathered for an earlier vertex of the piece (else each searches the
  // tree alone).
  bool nearby = true;
  // The nearby segments are read in order of their boxes' distance alone
  // (SegmentGrid::OrderByBoxes).
  bool boxOrder = false;

  ErrorKind Grid(SegmentGrid** out) {
    if (!gridMade) {
      const ErrorKind rc = grid.Build(source, kPreparedGridDensity, true);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      grid.OrderByBoxes(boxOrder);
      gridMade = true;
    }
    *out = &grid;
    return ERR_OK;
  }
  ErrorKind Area(double* out) {
    if (!areaMade) {
      const ErrorKind rc = TraceArea(source, &area);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      areaMade = true;
    }
    *out = area;
    return ERR_OK;
  }
  // TraceVertexMinDistance of the piece from the source.
  ErrorKind MinDistance(const Trace_t* piece, double* distance) {
    SegmentGrid* g = nullptr;
    const ErrorKind rc = Grid(&g);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *distance = DBL_MAX;
    GridMinDistanceUntil(g, nearby, piece, distance, [](double) { return false; });
    return ERR_OK;
  }
  // TraceOffsetAtDistanceOk of the piece against the source. A vertex
  // nearer than the distance by more than the tolerance decides it: the
  // smallest distance lies no higher, and the rounded difference to the
  // distance grows no smaller as it falls.
  ErrorKind AtDistanceOk(double distance, double tolerance, const Trace_t* piece, int32_t* ok) {
    *ok = 0;
    SegmentGrid* g = nullptr;
    const ErrorKind rc = Grid(&g);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    auto tooNear = [&](double m) { return m < distance && std::fabs(m - distance) > tolerance; };
    if (!nearby) {
      double m = DBL_MAX;
      GridMinDistanceUntil(g, false, piece, &m, tooNear);
      *ok = m != DBL_MAX && std::fabs(m - distance) <= tolerance ? 1 : 0;
      return ERR_OK;
    }
    // The smallest distance over the vertices decides, and both tests on it
    // are monotone in it (the rounded difference from the distance grows as
    // the smallest distance moves away): the piece is kept when no vertex
    // is too near and some vertex lies within the tolerance, whichever
    // vertices those are. The vertices are measured in full until one lies
    // within the tolerance; after that each is only asked whether a segment
    // lies nearer than every too-near distance can be (the distance less the
    // tolerance, widened by far more than the rounding of the test), which
    // reaches far fewer segments of a loop at the distance.
    if (piece == nullptr || piece->nodes == nullptr) return ERR_OK;
    const double nearBound =
        distance - tolerance + kNearBoundRounding * (1.0 + std::fabs(distance) + std::fabs(tolerance));
    bool reached = false;
    g->Forget();
    const RingNode_t* n = piece->nodes;
    do {
      const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
      double d = DBL_MAX;
      if (g->NearestDistanceNearby(p, reached ? nearBound : DBL_MAX, &d)) {
        if (tooNear(d)) return ERR_OK;
        if (std::fabs(d - distance) <= tolerance) reached = true;
      }
      n = RingNodeNext(n);
    } while (n != piece->nodes);
    *ok = reached ? 1 : 0;
    return ERR_OK;
  }
};

namespace {

ErrorKind KeepAtDistance(double distance, double tolerance, TraceOffsetSource_t* prepared,
                         TraceListNode_t** results) {
  TraceListNode_t* kept = nullptr;
  while (*results != nullptr) {
    Taken r;
    BsListPopFirstTyped(results, &r.node);
    if (r.node->trace == nullptr || !TraceIsClosedXY(r.node->trace)) continue;
    int32_t ok = 0;
    const ErrorKind rc = prepared->AtDistanceOk(distance, tolerance, r.node->trace, &ok);
    if (rc != ERR_OK) {
      if (kept != nullptr) BsListAppendListTyped(kept, results);
      return ErrorFail(rc, kSrc);
    }
    if (ok != 0) r.PutBack(&kept);
  }
  *results = kept;
  return ERR_OK;
}

// Orientations noted for some of the results (none when notes is null) are
// used as they are; the others are measured.
ErrorKind CleanCcw(const double* distance, double tolerance, TraceOffsetSource_t* prepared,
                   const TraceOrientationNote_t* notes, int32_t noted, TraceListNode_t** results) {
  const Trace_t* source = prepared->source;
  if (*results == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  if (distance != nullptr) {
    rc = KeepAtDistance(*distance, tolerance, prepared, results);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (*results == nullptr) return ERR_OK;
  }
  double sourceArea = 0.0;
  rc = prepared->Area(&sourceArea);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // Pass 1: counter-clockwise results smaller than the source.
  for (int i = Count(*results); i > 0; --i) {
    Taken r;
    BsListPopFirstTyped(results, &r.node);
    if (r.node->trace == nullptr) continue;
    int32_t orientation = 0;
    const TraceOrientationNote_t* note = notes;
    while (note != notes + noted && note->trace != r.node->trace) ++note;
    if (notes != nullptr && note != notes + noted) {
      orientation = note->orientation;
    } else {
      rc = Orientation(r.node->trace, &orientation);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (orientation == -1) continue;
    double area = 0.0;
    rc = TraceArea(r.node->trace, &area);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (area >= sourceArea) continue;
    r.PutBack(results);
  }
  if (Count(*results) < 2) return ERR_OK;

  // Pass 2: a result that holds another, or lies on another without being
  // inside it, goes; the rest must lie inside the source.
  for (int i = Count(*results); i > 0; --i) {
    Taken r;
    BsListPopFirstTyped(results, &r.node);
    bool dropped = false;
    TraceListNode_t* o = *results;
    for (int j = Count(*results); j > 0 && !dropped; --j, o = TraceListNext(o)) {
      if (o->trace == nullptr) continue;
      int32_t oInR = 0;
      rc = State(o->trace, r.node->trace, &oInR);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (oInR == TRACE_NEST_INSIDE) {
        dropped = true;
      } else if (oInR == TRACE_NEST_ON_BOUNDARY) {
        int32_t rInO = 0;
        rc = State(r.node->trace, o->trace, &rInO);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        dropped = rInO != TRACE_NEST_INSIDE;
      }
    }
    if (dropped) continue;
    int32_t rInSource = 0;
    rc = State(r.node->trace, source, &rInSource);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (rInSource == TRACE_NEST_INSIDE) r.PutBack(results);
  }
  return ERR_OK;
}

ErrorKind CleanCw(const double* distance, double tolerance, TraceOffsetSource_t* prepared,
                  TraceListNode_t** results) {
  const Trace_t* source = prepared->source;
  if (*results == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;

  // Pass 1: clockwise results must hold the source and lie in no other.
  for (int i = Count(*results); i > 0; --i) {
    Taken r;
    BsListPopFirstTyped(results, &r.node);
    if (r.node->trace == nullptr) continue;
    int32_t orientation = 0;
    rc = Orientation(r.node->trace, &orientation);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (orientation == 1) {
      r.PutBack(results);
      continue;
    }
    int32_t sourceInR = 0;
    rc = State(source, r.node->trace, &sourceInR);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (sourceInR == TRACE_NEST_OUTSIDE) continue;
    bool dropped = false;
    TraceListNode_t* o = *results;
    for (int j = Count(*results); j > 0 && !dropped; --j, o = TraceListNext(o)) {
      if (o->trace == nullptr) continue;
      int32_t rInO = 0;
      rc = State(r.node->trace, o->trace, &rInO);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (rInO == TRACE_NEST_INSIDE) {
        dropped = true;
      } else if (rInO == TRACE_NEST_ON_BOUNDARY) {
        int32_t oInR = 0;
        rc = State(o->trace, r.node->trace, &oInR);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        dropped = oInR != TRACE_NEST_INSIDE;
      }
    }
    if (!dropped) r.PutBack(results);
  }
  if (Count(*results) < 2) return ERR_OK;

  // Pass 2: a hole must lie inside a clockwise result (at the distance, when
  // one is given) and hold no other hole.
  for (int i = Count(*results); i > 0; --i) {
    Taken r;
    BsListPopFirstTyped(results, &r.node);
    int32_t orientation = 0;
    rc = Orientation(r.node->trace, &orientation);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (orientation == -1) {
      r.PutBack(results);
      continue;
    }
    bool done = false;
    TraceListNode_t* o = *results;
    for (int j = Count(*results); j > 0 && !done; --j, o = TraceListNext(o)) {
      if (o->trace == nullptr) continue;
      int32_t other = 0;
      rc = Orientation(o->trace, &other);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (other == orientation) {
        int32_t oInR = 0;
        rc = State(o->trace, r.node->trace, &oInR);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (oInR == TRACE_NEST_INSIDE) done = true;
      } else {
        int32_t rInO = 0;
        rc = State(r.node->trace, o->trace, &rInO);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (rInO != TRACE_NEST_INSIDE) continue;
        done = true;
        int32_t atDistance = 1;
        if (distance != nullptr) {
          rc = prepared->AtDistanceOk(*distance, tolerance, r.node->trace, &atDistance);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
        if (atDistance != 0) r.PutBack(results);
      }
    }
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TraceOffsetKeepAtDistance(double distance, double tolerance, const Trace_t* source,
                                    TraceListNode_t** results) {
  if (results == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (source == nullptr || *results == nullptr) return ERR_OK;
  TraceOffsetSource_t prepared;
  prepared.source = source;
  const ErrorKind rc = KeepAtDistance(distance, tolerance, &prepared, results);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceOffsetCleanCcw(const double* distance, double tolerance, const Trace_t* source,
                              TraceListNode_t** results) {
  if (results == nullptr || source == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceOffsetSource_t prepared;
  prepared.source = source;
  const ErrorKind rc = CleanCcw(distance, tolerance, &prepared, nullptr, 0, results);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceOffsetCleanCw(const double* distance, double tolerance, const Trace_t* source,
                             TraceListNode_t** results) {
  if (results == nullptr || source == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceOffsetSource_t prepared;
  prepared.source = source;
  const ErrorKind rc = CleanCw(distance, tolerance, &prepared, results);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceOffsetSourceCreate(const Trace_t* source, TraceOffsetSource_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (source == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceOffsetSource_t* p = new (std::nothrow) TraceOffsetSource_t;
  if (p == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  p->source = source;
  *out = p;
  return ERR_OK;
}

void TraceOffsetSourceReadNearby(TraceOffsetSource_t* prepared, bool nearby) {
  if (prepared != nullptr) prepared->nearby = nearby;
}

void TraceOffsetSourceOrderNearbyByBoxes(TraceOffsetSource_t* prepared, bool boxes) {
  if (prepared == nullptr) return;
  prepared->boxOrder = boxes;
  if (prepared->gridMade) prepared->grid.OrderByBoxes(boxes);
}

ErrorKind TraceOffsetSourceAtDistanceOk(TraceOffsetSource_t* prepared, double distance, double tolerance,
                                        const Trace_t* piece, int32_t* ok) {
  if (prepared == nullptr || piece == nullptr || ok == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = prepared->AtDistanceOk(distance, tolerance, piece, ok);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

void TraceOffsetSourceFree(TraceOffsetSource_t** prepared) {
  if (prepared == nullptr) return;
  delete *prepared;
  *prepared = nullptr;
}

ErrorKind TraceOffsetSourceMinDistance(TraceOffsetSource_t* prepared, const Trace_t* piece, double* distance) {
  if (distance == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *distance = DBL_MAX;
  if (prepared == nullptr || piece == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = prepared->MinDistance(piece, distance);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceOffsetSourceCleanCcw(const double* distance, double tolerance, TraceOffsetSource_t* prepared,
                                    TraceListNode_t** results) {
  if (results == nullptr || prepared == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = CleanCcw(distance, tolerance, prepared, nullptr, 0, results);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceOffsetSourceCleanCcwNoted(const double* distance, double tolerance, TraceOffsetSource_t* prepared,
                                         const TraceOrientationNote_t* notes, int32_t noted,
                                         TraceListNode_t** results) {
  if (results == nullptr || prepared == nullptr || noted < 0 || (notes == nullptr && noted > 0)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const ErrorKind rc = CleanCcw(distance, tolerance, prepared, notes, noted, results);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceOffsetSourceCleanCw(const double* distance, double tolerance, TraceOffsetSource_t* prepared,
                                   TraceListNode_t** results) {
  if (results == nullptr || prepared == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = CleanCw(distance, tolerance, prepared, results);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceOffsetFlattenSmallArcs(double tolerance, TraceListNode_t** results) {
  if (results == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*results == nullptr) return ERR_OK;
  TraceListNode_t* n = *results;
  do {
    if (n->trace != nullptr && n->trace->nodes != nullptr) {
      const ErrorKind rc = FlattenSmallArcsOf(tolerance, n->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != *results);
  return ERR_OK;
}

ErrorKind TraceRemoveSelfLoops(Trace_t* trace, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (trace->nodes != nullptr) {
    Array_t* crossings = nullptr;
    rc = TraceCrossingArrayCreate(kTraceCrossingGrowSmall, kTraceCrossingGrowSmall, &crossings);
    if (rc == ERR_OK) rc = TraceSelfCrossings(trace, crossings);
    TraceListOwner pieces;
    if (rc == ERR_OK && ArrayCount(crossings) > 0) rc = TraceSplitAtCrossings(crossings, trace, &pieces.list);
    ArrayFree(crossings);
    if (rc == ERR_OK && pieces.list != nullptr) rc = TraceGraphChain(kSelfLoopGap, 1, &pieces.list);
    if (rc == ERR_OK && pieces.list != nullptr) {
      TraceListNode_t* longest = nullptr;
      double best = 0.0;
      TraceListNode_t* n = pieces.list;
      do {
        double length = 0.0;
        if (n->trace != nullptr && TraceLength(n->trace, &length) == ERR_OK && (longest == nullptr || length > best)) {
          longest = n;
          best = length;
        }
        n = TraceListNext(n);
      } while (n != pieces.list);
      if (longest != nullptr) {
        TraceOwner kept(longest->trace);
        longest->trace = nullptr;
        if (!TraceIsClosedXY(kept.trace)) {
          TraceCloseGapXY(kSelfLoopGap, kept.trace);
        } else if (geo::DistXY(TraceVertexPos(TraceFirstVertex(kept.trace)), TraceVertexPos(TraceFirstVertex(trace))) >
                   kStartMoveDistance) {
          rc = TraceSetStartNearTrace(1, trace, kept.trace);
        }
        // Moving the start leaves the lobe's old start and end together,
        // and a start on a vertex repeats it: each place is kept once.
        if (rc == ERR_OK) rc = TraceRemoveZeroSegments(&kept.trace);
        if (rc == ERR_OK && kept.trace != nullptr) *out = kept.Release();
      }
    }
  }
  if (*out == nullptr) {
    const ErrorKind copied = TraceCopy(trace, out);
    if (rc == ERR_OK) rc = copied;
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceVertexMinDistance(const Trace_t* p, const Trace_t* q, double* distance, Vec3_t* foot,
                                 Vec3_t* vertex) {
  if (distance == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *distance = DBL_MAX;
  if (p == nullptr || q == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SegmentGrid grid;
  const ErrorKind rc = grid.Build(p);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  GridMinDistance(&grid, q, distance, foot, vertex);
  return ERR_OK;
}

ErrorKind TraceOffsetAtDistanceOk(double distance, double tolerance, const Trace_t* source, const Trace_t* piece,
                                  int32_t* ok) {
  ErrorKind rc = CheckArgs(source, piece, ok);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *ok = 0;
  double m = DBL_MAX;
  rc = TraceVertexMinDistance(source, piece, &m, nullptr, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *ok = m != DBL_MAX && std::fabs(m - distance) <= tolerance ? 1 : 0;
  return ERR_OK;
}

ErrorKind TraceOffsetMinClearanceOk(double distance, double tolerance, const Trace_t* source, const Trace_t* piece,
                                    int32_t* ok) {
  ErrorKind rc = CheckArgs(source, piece, ok);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *ok = 0;
  double m = DBL_MAX;
  rc = TraceVertexMinDistance(source, piece, &m, nullptr, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *ok = m != DBL_MAX && m >= distance - tolerance ? 1 : 0;
  return ERR_OK;
}

ErrorKind TraceOffsetFarOk(double distance, double tolerance, const Trace_t* source, const Trace_t* piece,
                           int32_t* ok) {
  const ErrorKind rc = CheckArgs(source, piece, ok);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  bool measured = false;
  double largest = 0.0;
  ForEachVertex(piece, [&](const TraceVertex_t* v) {
    const Vec3_t p = TraceVertexPos(v);
    ForEachEdge(source, [&](const Vec3_t& a, const Vec3_t& b) {
      const double d = EdgeDistance(p, a, b);
      if (!measured || d > largest) largest = d;
      measured = true;
    });
  });
  *ok = measured && largest >= distance + tolerance ? 1 : 0;
  return ERR_OK;
}

ErrorKind TraceOffsetMidClearanceOk(double distance, double tolerance, const Trace_t* source, const Trace_t* piece,
                                    int32_t* ok) {
  const ErrorKind rc = CheckArgs(source, piece, ok);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (RingCount(piece) < 2) {
    *ok = 0;
    return ERR_OK;
  }
  const Vec3_t a = TraceVertexPos(TraceFirstVertex(piece)), b = TraceVertexPos(TraceLastVertex(piece));
  const Vec3_t mid{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
  const double m = NearestEdge(mid, source);
  *ok = m < distance - tolerance ? 0 : 1;
  return ERR_OK;
}

ErrorKind TraceOffsetPieceClearanceOk(double distance, double tolerance, const Trace_t* source,
                                      const Trace_t* piece, int32_t* ok) {
  ErrorKind rc = CheckArgs(source, piece, ok);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *ok = 0;
  TraceOwner flatSource, flatPiece;
  const Trace_t* s = nullptr;
  const Trace_t* p = nullptr;
  rc = Flattened(tolerance, source, &flatSource, &s);
  if (rc == ERR_OK) rc = Flattened(tolerance, piece, &flatPiece, &p);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int count = RingCount(p);
  if (count < 2) return ERR_OK;
  double m = DBL_MAX;
  if (count == 2) {
    const Vec3_t a = TraceVertexPos(TraceFirstVertex(p)), b = TraceVertexPos(TraceLastVertex(p));
    m = NearestEdge(Vec3_t{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}, s);
  } else {
    ForEachVertex(p, [&](const TraceVertex_t* v) {
      if ((v->flags & TRACE_VF_BREAK) == 0) m = std::min(m, NearestEdge(TraceVertexPos(v), s));
    });
  }
  *ok = m < distance - tolerance ? 0 : 1;
  return ERR_OK;
}

ErrorKind TraceOffsetClearanceOk(double distance, double tolerance, const Trace_t* source, const Trace_t* offset,
                                 int32_t* ok) {
  ErrorKind rc = CheckArgs(source, offset, ok);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *ok = 0;
  TraceOwner flat;
  const Trace_t* p = nullptr;
  rc = Flattened(tolerance, offset, &flat, &p);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double m = DBL_MAX;
  ForEachVertex(p, [&](const TraceVertex_t* v) {
    const Vec3_t q = TraceVertexPos(v);
    double d = DBL_MAX;
    TraceNearestPointXY(&q, source, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    m = std::min(m, d);
  });
  *ok = m < distance - tolerance ? 0 : 1;
  return ERR_OK;
}

ErrorKind TraceOffsetVertexClearanceOk(double clearance, const Trace_t* source, const Trace_t* piece, int32_t* ok) {
  const ErrorKind rc = CheckArgs(source, piece, ok);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *ok = 1;
  if (piece->nodes == nullptr) return ERR_OK;
  const RingNode_t* n = piece->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    const double need = (v->flags & TRACE_VF_BREAK) != 0 ? clearance / 2 : clearance;
    const Vec3_t p = TraceVertexPos(v);
    if (NearestEdge(p, source) < need) {
      *ok = 0;
      return ERR_OK;
    }
    n = RingNodeNext(n);
  } while (n != piece->nodes);
  return ERR_OK;
}

ErrorKind TraceOffsetPieceSide(const Trace_t* piece, const Trace_t* closed, int32_t* side) {
  if (side == nullptr || piece == nullptr || closed == nullptr || piece->nodes == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *side = 0;
  RingNode_t* node = nullptr;
  Vec3_t mid{}, tangent{};
  ErrorKind rc = TraceMidPointBetween(piece, piece->nodes, nullptr, RingLastNode(piece), nullptr, &node, &mid, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double d = DBL_MAX;
  TraceNearestPointXY(&mid, closed, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (d <= kOnTrace) {
    *side = -1;
    return ERR_OK;
  }
  int32_t state = 0;
  rc = TraceContainsPoint(&mid, closed, &state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *side = state;
  return ERR_OK;
}

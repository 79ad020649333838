// Leftover loops around islands, their passes and merges, corner spikes.
#include "regions/TRACEUncut.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/tol.h"
#include "base/geomath.h"
#include "buffers/LevelRecord.h"
#include "regions/RegionNodes.h"
#include "regions/internal/UncutLevels.h"
#include "tools/mtoolShape.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceAppend.h"
#include "trace/traceClosest.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePositions.h"
#include "trace/traceResample.h"
#include "trace/traceSegmentNav.h"
#include "trace/traceSplit.h"

namespace {

// Finds the loops of material left between a region and its islands, turns them into passes and
// works these into the contours. Region and islands are offset, TraceUncutCombineIslands joins or
// cuts the offsets, and TraceUncutChainLoops closes the cut pieces into loops.
// TraceUncutLeftoverPass hangs the resulting passes on the nesting tree with the leftover code;
// the merge functions later insert them into the node traces and set the code to 0. Merging
// changes contours in place, so closest points are searched again for each insertion. Corner
// spikes are a separate step on finished traces.
const char kSrc[] = "src/TRACEUncut";

// Chaining gap of the leftover loops.
constexpr double kChainGap = 1e-6;
// Loops must enclose more than max(chord^2, this).
constexpr double kMinLoopArea = 1e-6;
// Line segments shorter than this take no keyhole; segments shorter than
// this are skipped by the corner spikes.
constexpr double kMinSegment = 1e-6;
// Leftovers farther than the larger merge distance plus this stay alone.
constexpr double kReachSlack = 1e-6;
// Corner spikes: tangents' cross product components and angle margins.
constexpr double kSpikeFlat = 1e-14;
constexpr double kSpikeAngleSlack = 1e-14;
// Crossing arrays of the island combination.
constexpr int32_t kCrossingReserve = 10;
// Nodes whose trace starts this far below b still get spikes.
constexpr double kSpikeHeightSlack = 1e-6;

// Gives 0 when TolGet writes nothing.
double ChordTol() {
  double t = 0.0;
  TolGet(TOL_SLOT_CHORD, &t);
  return t;
}

// 1 is counter-clockwise and -1 clockwise. A failed test gives 0, which matches neither, so
// callers then turn nothing round.
int32_t Orientation(const Trace_t* t) {
  int32_t o = 0;
  if (TraceOrientation(t, &o) != ERR_OK) return 0;
  return o;
}

ErrorKind CopyWithTag(const Trace_t* t, Trace_t** out) {
  const ErrorKind rc = TraceCopy(t, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  (*out)->tag = t->tag;
  return ERR_OK;
}

// On success the list owns the trace; on failure it stays with the caller.
ErrorKind AppendToList(Trace_t* t, TraceListNode_t** list, int32_t code) {
  TraceListNode_t* node = nullptr;
  const ErrorKind rc = TraceListNodeCreate(t, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  node->segmentCode = code;
  BsListAppendTyped(node, list);
  return ERR_OK;
}

// The closed there-and-back outline of an open trace: the trace with its
// reversed copy appended.
ErrorKind ThereAndBack(const Trace_t* t, Trace_t** out) {
  Trace_t* a = nullptr;
  Trace_t* b = nullptr;
  ErrorKind rc = TraceCopy(t, &a);
  if (rc == ERR_OK) rc = TraceCopy(t, &b);
  if (rc == ERR_OK) {
    // The reversed copy begins where the first ends, so the outline closes without a gap: A, B, C
    // runs on back through B to A.
    RingReverse(b);
    rc = TraceAppend(&b, &a);
  }
  RingDestroy(&b);
  if (rc != ERR_OK) {
    RingDestroy(&a);
    return ErrorFail(rc, kSrc);
  }
  *out = a;
  return ERR_OK;
}

// The offsets of one trace: a closed one made counter-clockwise (ccw 1) or
// clockwise (ccw 0) for the call and restored, to the side; an open one by
// its there-and-back outline to side 0 (*side becomes 0).
ErrorKind OffsetOne(int32_t ccw, int32_t* side, double distance, const double* tolerance, Trace_t* t,
                    TraceListNode_t** out) {
  TraceListNode_t* offsets = nullptr;
  ErrorKind rc = ERR_OK;
  if (TraceIsClosedXY(t)) {
    const int32_t o = Orientation(t);
    // A trace of unknown orientation (0) is not turned.
    const bool flip = ccw != 0 ? o == -1 : o == 1;
    if (flip) RingReverse(t);
    rc = TraceOffsetTrace(*side, distance, ChordTol(), tolerance, t, &offsets);
    // Turned back before the result is checked, so the caller's trace has its old direction even
    // when the offset failed.
    if (flip) RingReverse(t);
  } else {
    Trace_t* loop = nullptr;
    rc = ThereAndBack(t, &loop);
    if (rc == ERR_OK) rc = TraceOffsetTrace(0, distance, ChordTol(), tolerance, loop, &offsets);
    RingDestroy(&loop);
    *side = 0;
  }
  if (rc != ERR_OK) {
    TraceFreeList(&offsets);
    return ErrorFail(rc, kSrc);
  }
  // Appended rather than assigned, so the offsets of several islands gather in one list.
  BsListAppendListTyped(offsets, out);
  return ERR_OK;
}

// The segment of the trace that starts at the node.
bool SegmentStartingAt(const Trace_t* trace, RingNode_t* node, TraceSegment_t* seg) {
  if (trace == nullptr || node == nullptr) return false;
  // The cursor names the node to go on from, and null stands for the start of the trace; the first
  // node is therefore passed as null.
  RingNode_t* cursor = node == trace->nodes ? nullptr : node;
  // The comparison rejects a node at which no segment starts, such as a point inside an arc.
  return TraceNextSegment(trace, &cursor, seg) != 0 && seg->startNode == node;
}

TraceVertex_t PlainVertex(const TraceVertex_t& model, const Vec3_t& p, int32_t arc) {
  TraceVertex_t v = model;
  // The arc flag must be right for the new place: left set on a line's vertex, it would make that
  // vertex part of an arc. The other fields come from the model.
  v.flags = arc != 0 ? (model.flags | TRACE_VF_ARC) : (model.flags & ~TRACE_VF_ARC);
  TraceVertexSetPos(&v, p);
  return v;
}

// Inserts the vertices in order after the node.
ErrorKind InsertSequence(RingNode_t* after, Trace_t* trace, const std::vector<TraceVertex_t>& vs) {
  RingNode_t* at = after;
  for (const TraceVertex_t& v : vs) {
    const ErrorKind rc = TraceInsertVertexAfter(at, trace, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Moving on to the vertex just inserted keeps the order; inserting all of them after the same
    // node would reverse it.
    at = RingNodeNext(at);
  }
  return ERR_OK;
}

// The contour split at t on the segment with the middle sequence put in:
// V, middle, V at an end; start, M1, Q, middle, Q, M2, end on an arc;
// start, Q, middle, Q, end on a line longer than the minimum.
ErrorKind SplitWith(double t, const TraceSegment_t* seg, Trace_t* contour, const std::vector<TraceVertex_t>& middle) {
  // A split very near an end is moved onto the vertex, which avoids leaving a tiny segment beside
  // it.
  if (t < kUncutParamSnap) t = 0.0;
  if (t > 1.0 - kUncutParamSnap) t = 1.0;
  if (t == 0.0 || t == 1.0) {
    RingNode_t* vn = t == 0.0 ? seg->startNode : seg->endNode;
    if (vn == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
    TraceVertex_t v{};
    TraceVertexLoad(contour, vn, &v);
    v.flags &= ~TRACE_VF_ARC;
    std::vector<TraceVertex_t> seq = middle;
    // The old V leads into the middle sequence, and this second V takes over as the start of the
    // segment that followed. It carries no arc flag, being an end of segments and not a point
    // within one.
    seq.push_back(v);
    const ErrorKind rc = InsertSequence(vn, contour, seq);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  TraceVertex_t start{};
  TraceVertexLoad(contour, seg->startNode, &start);
  Vec3_t q{};
  ErrorKind rc = TraceSegmentPointAt(seg, t, &q, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  std::vector<TraceVertex_t> seq;
  if (TraceSegmentIsArc(seg)) {
    Vec3_t m1{}, m2{};
    // The halves need arc points of their own, at the middle of each: for t = 0.4 these lie at 0.2
    // and 0.7. They are computed before the old arc points are removed, while the segment still
    // matches the contour.
    rc = TraceSegmentPointAt(seg, t / 2.0, &m1, nullptr);
    if (rc == ERR_OK) rc = TraceSegmentPointAt(seg, (t + 1.0) / 2.0, &m2, nullptr);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The old arc points go; the halves get their own.
    const int arcPoints = seg->kind == TRACE_SEG_ARC2 ? 2 : 1;
    // Each round removes the vertex next after the start, so that the start is followed directly
    // by the segment's end.
    for (int i = 0; i < arcPoints; ++i) {
      Trace_t* c = contour;
      rc = TraceRemoveNextVertex(seg->startNode, &c);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    seq.push_back(PlainVertex(start, m1, 1));
    // Q goes in twice, once as the point where the contour leaves for the middle sequence and once
    // as the point where it returns.
    seq.push_back(PlainVertex(start, q, 0));
    seq.insert(seq.end(), middle.begin(), middle.end());
    seq.push_back(PlainVertex(start, q, 0));
    seq.push_back(PlainVertex(start, m2, 1));
  } else {
    double len = 0.0;
    TraceSegmentLength(seg, &len);
    if (seg->kind != TRACE_SEG_LINE || len <= kMinSegment) return ERR_OK;
    seq.push_back(PlainVertex(start, q, 0));
    seq.insert(seq.end(), middle.begin(), middle.end());
    seq.push_back(PlainVertex(start, q, 0));
  }
  rc = InsertSequence(seg->startNode, contour, seq);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The vertices a loop insertion puts in: A, the loop restarted at A in its
// stored direction, A.
ErrorKind LoopSequence(double loopParam, const Vec3_t* loopPoint, RingNode_t* loopVertex, Trace_t* loop,
                       std::vector<TraceVertex_t>* seq) {
  if (loop == nullptr || loop->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // An open loop, or one without a given vertex, is not restarted and runs from its stored first
  // vertex.
  if (loopVertex != nullptr && TraceIsClosedXY(loop)) {
    TracePosition_t pos{};
    pos.trace = loop;
    pos.node = loopVertex;
    pos.x = loopPoint->x;
    pos.y = loopPoint->y;
    pos.z = loopPoint->z;
    pos.param = loopParam;
    // This moves the start of the loop itself, so a caller that must keep the stored start has to
    // pass a copy.
    const ErrorKind rc = TraceSetStartAt(&pos, loop);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceVertex_t a{};
  TraceVertexLoad(loop, loop->nodes, &a);
  a.flags &= ~TRACE_VF_ARC;
  // A takes its other data from the loop's first vertex but lies exactly at the link point, so the
  // links in and out share one end.
  TraceVertexSetPos(&a, *loopPoint);
  seq->push_back(a);
  RingNode_t* n = loop->nodes;
  do {
    TraceVertex_t v{};
    // Loop vertices go in with their flags, so arcs within the loop stay arcs.
    TraceVertexLoad(loop, n, &v);
    seq->push_back(v);
    n = RingNodeNext(n);
  } while (n != loop->nodes);
  seq->push_back(a);
  return ERR_OK;
}

// Ritter's circle of the vertices.
void Ritter(const Trace_t* trace, double* radius, Vec3_t* centre) {
  // The XY circle starts on the wider of two extreme pairs and is then grown over the vertices
  // outside it. It need not be the smallest circle. Heights are dropped, so the centre has z 0.
  std::vector<Vec3_t> pts;
  RingNode_t* n = trace->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    pts.push_back(Vec3_t{v->x, v->y, 0.0});
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  size_t ix0 = 0, ix1 = 0, iy0 = 0, iy1 = 0;
  for (size_t i = 1; i < pts.size(); ++i) {
    if (pts[i].x < pts[ix0].x) ix0 = i;
    if (pts[i].x > pts[ix1].x) ix1 = i;
    if (pts[i].y < pts[iy0].y) iy0 = i;
    if (pts[i].y > pts[iy1].y) iy1 = i;
  }
  auto d2 = [](const Vec3_t& a, const Vec3_t& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
  };
  Vec3_t a = pts[ix0], b = pts[ix1];
  if (d2(pts[iy0], pts[iy1]) > d2(a, b)) {
    a = pts[iy0];
    b = pts[iy1];
  }
  Vec3_t c{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, 0.0};
  double r = std::sqrt(d2(a, b)) / 2.0;
  for (const Vec3_t& p : pts) {
    const double dd = d2(p, c);
    // The grown circle just touches the point and the far side of the old circle, which it
    // contains, so one pass over the points is enough. With centre 0, radius 5 and a point at x =
    // 9, the new radius is 7 and the centre x = 2, reaching from -5 to 9.
    if (dd > r * r) {
      const double d = std::sqrt(dd);
      const double nr = (d + r) / 2.0;
      c.x = (p.x * (d - nr) + c.x * nr) / d;
      c.y = (p.y * (d - nr) + c.y * nr) / d;
      r = nr;
    }
  }
  *radius = r;
  *centre = c;
}

// The child of the node nearest to the pass trace.
TraceNestNode_t* NearestChild(TraceNestNode_t* node, const Trace_t* pass) {
  TraceNestNode_t* best = nullptr;
  double bestD = DBL_MAX;
  TraceNestNode_t* c = node->children;
  do {
    double d = DBL_MAX;
    if (c->boundary != nullptr) {
      // A pass of one vertex has no segment, so its distance is measured from the point.
      if (RingCount(pass) == 1) {
        const Vec3_t p = TraceVertexPos(TraceFirstVertex(pass));
        double dist = kTraceFarDistance;
        TraceNearestPointXY(&p, c->boundary, nullptr, &dist, nullptr, nullptr, nullptr, nullptr, nullptr);
        d = dist;
      } else {
        TraceMinDistance(pass, c->boundary, &d, nullptr, nullptr);
      }
    }
    if (best == nullptr || d < bestD) {
      best = c;
      bestD = d;
    }
    c = TraceNestNext(c);
  } while (c != node->children);
  return best;
}

// Merges every pass of the node's pass list into its trace; the result of
// the last merge.
ErrorKind MergeNodePasses(double a, double b, TraceNestNode_t* node) {
  ErrorKind last = ERR_OK;
  if (node->boundary == nullptr || node->traceList == nullptr) return ERR_OK;
  TraceListNode_t* p = node->traceList;
  do {
    if (p->trace != nullptr) {
      last = TraceUncutMergeLeftover(a, b, p->trace, node->boundary);
      // Code 0 marks the pass as worked into the trace; a pass that could not be merged keeps its
      // code and stays a pass of its own. The node remains in the list either way.
      if (last == ERR_OK) p->segmentCode = 0;
    }
    p = TraceListNext(p);
  } while (p != node->traceList);
  return last;
}

// Every node of the ring and of its children's rings, parents first.
template <typename F>
ErrorKind WalkTree(TraceNestNode_t* ring, F&& visit) {
  // The stack holds whole rings. A ring is visited completely before its children's rings, and an
  // error is remembered without ending the walk, so a visitor that wants to stop must skip the
  // rest itself.
  std::vector<TraceNestNode_t*> stack;
  if (ring != nullptr) stack.push_back(ring);
  ErrorKind last = ERR_OK;
  while (!stack.empty()) {
    TraceNestNode_t* r = stack.back();
    stack.pop_back();
    std::vector<TraceNestNode_t*> rings;
    TraceNestNode_t* n = r;
    do {
      const ErrorKind rc = visit(n);
      if (rc != ERR_OK) last = rc;
      // Children are read after the visit, so the walk follows what the visitor left there.
      if (n->children != nullptr) rings.push_back(n->children);
      n = TraceNestNext(n);
    } while (n != r);
    // Pushed in reverse because the last one pushed is taken first; the ring under the first node
    // is thus walked first.
    for (auto it = rings.rbegin(); it != rings.rend(); ++it) stack.push_back(*it);
  }
  return last;
}

}  // namespace

// Uses up the pieces: the list is empty on return, after a failure as well, unless an argument was
// missing.
ErrorKind TraceUncutChainLoops(int32_t mode, int32_t reverse, const double* tolerance, TraceListNode_t** pieces,
                               TraceListNode_t** out) {
  if (pieces == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (*pieces == nullptr) return ERR_OK;
  ErrorKind rc = TraceGraphChain(kChainGap, 0, pieces);
  if (rc == ERR_OK && tolerance != nullptr && *tolerance != 0.0)
    rc = TraceListRemoveVertices(*tolerance, nullptr, nullptr, pieces);
  const double tol7 = ChordTol();
  // A chord tolerance of 0.01 sets the limit at 1e-4; one of 0.0001 would give 1e-8, so the fixed
  // 1e-6 applies.
  if (rc == ERR_OK) rc = TraceListFilterArea(std::max(tol7 * tol7, kMinLoopArea), nullptr, pieces);
  if (rc != ERR_OK) {
    TraceFreeList(pieces);
    return ErrorFail(rc, kSrc);
  }
  while (*pieces != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(pieces, &n);
    const int32_t o = Orientation(n->trace);
    // Mode 1 drops clockwise loops, mode 0 counter-clockwise ones. A loop of unknown orientation
    // is kept in both.
    if ((mode == 1 && o == -1) || (mode == 0 && o == 1)) {
      TraceFreeList(&n);
      continue;
    }
    // The loops mode 0 keeps run clockwise, so turning them hands both modes' loops on
    // counter-clockwise.
    if (reverse != 0 && mode == 0) RingReverse(n->trace);
    BsListAppendTyped(n, out);
  }
  return ERR_OK;
}

namespace {

// The leftover loops of region offsets: each combined with the islands'
// offsets by the distance to the side (*side may turn 0 for open islands).
ErrorKind CombineWithIslandOffsets(int32_t* side, double distance, const double* tolerance,
                                   const TraceListNode_t* regionOffsets, TraceListNode_t* islands,
                                   TraceListNode_t** out) {
  TraceListNode_t* islandOffsets = nullptr;
  ErrorKind rc = ERR_OK;
  if (islands != nullptr) {
    TraceListNode_t* n = islands;
    do {
      if (n->trace != nullptr) {
        // Islands are offset clockwise, against the region's counter-clockwise. All of them are
        // done before anything is combined, because an open island may still turn the side to 0.
        rc = OffsetOne(0, side, distance, tolerance, n->trace, &islandOffsets);
        if (rc != ERR_OK) break;
      }
      n = TraceListNext(n);
    } while (n != islands);
  }
  if (rc == ERR_OK && regionOffsets != nullptr) {
    const TraceListNode_t* n = regionOffsets;
    do {
      // The same island offsets serve every region offset in turn.
      rc = TraceUncutCombineIslands(*side, tolerance, n->trace, islandOffsets, out);
      if (rc != ERR_OK) break;
      n = TraceListNext(n);
    } while (n != regionOffsets);
  }
  TraceFreeList(&islandOffsets);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TraceUncutLeftoverLoops(double distance, const double* tolerance, Trace_t* region, TraceListNode_t* islands,
                                  TraceListNode_t** out) {
  if (region == nullptr) return ERR_OK;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Side 1 holds unless the region itself lies inside a closed island, in which case the loop
  // below sets 0.
  int32_t side = 1;
  if (islands != nullptr) {
    const TraceListNode_t* n = islands;
    do {
      int32_t state = 0;
      if (n->trace != nullptr && TraceIsClosedXY(n->trace) &&
          TraceNestTraceInTrace(region, n->trace, &state) == ERR_OK && state == TRACE_NEST_INSIDE)
        side = 0;
      n = TraceListNext(n);
    } while (n != islands);
  }
  TraceListNode_t* regionOffsets = nullptr;
  // An open region turns the side to 0 here, and the islands are then offset with that value.
  ErrorKind rc = OffsetOne(1, &side, distance, tolerance, region, &regionOffsets);
  if (rc == ERR_OK) rc = CombineWithIslandOffsets(&side, distance, tolerance, regionOffsets, islands, out);
  TraceFreeList(&regionOffsets);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceUncutLeftoverLoopsOf(double distance, const double* tolerance, const TraceListNode_t* regionOffsets,
                                    TraceListNode_t* islands, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (regionOffsets == nullptr) return ERR_OK;
  // There is no region trace to compare with the islands here, so just an open island can change
  // the side.
  int32_t side = 1;
  const ErrorKind rc = CombineWithIslandOffsets(&side, distance, tolerance, regionOffsets, islands, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceUncutTraceRelation(const Trace_t* trace, const TraceListNode_t* list, int32_t* relation) {
  if (relation == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *relation = 0;
  if (trace == nullptr || list == nullptr) return ERR_OK;
  const TraceListNode_t* n = list;
  // Lying in an island outranks holding one, so all islands are asked this before the second
  // question is put. A failed test counts as no relation.
  do {
    int32_t state = 0;
    if (n->trace != nullptr && TraceNestTraceInTrace(trace, n->trace, &state) == ERR_OK && state != 0) return ERR_OK;
    n = TraceListNext(n);
  } while (n != list);
  n = list;
  do {
    int32_t state = 0;
    if (n->trace != nullptr && TraceNestTraceInTrace(n->trace, trace, &state) == ERR_OK && state != 0) {
      *relation = 1;
      return ERR_OK;
    }
    n = TraceListNext(n);
  } while (n != list);
  *relation = 2;
  return ERR_OK;
}

namespace {

// Every island of the list lying inside the region trace joined by a
// keyhole at their closest points into the loop (the region or a copy of
// it): the loop's offsets then keep off the island.
ErrorKind KeyholeIslandsInside(const Trace_t* region, TraceListNode_t* islands, Trace_t* loop) {
  ErrorKind rc = ERR_OK;
  TraceListNode_t* n = islands;
  do {
    int32_t state = 0;
    // The question is put to the region and not to the loop: where the two differ, the region
    // still has its outline without keyholes.
    if (n->trace != nullptr && TraceNestTraceInTrace(n->trace, region, &state) == ERR_OK &&
        state == TRACE_NEST_INSIDE) {
      Trace_t* island = nullptr;
      // Joining may restart the island in place, so a copy is used and the caller's island stays
      // as it is.
      rc = TraceCopy(n->trace, &island);
      if (rc != ERR_OK) break;
      double d = DBL_MAX;
      TraceClosestSide_t onC{}, onI{};
      // Measured to the loop as it now stands, islands already joined included, so a later island
      // may be linked to an earlier one instead of the outline.
      TraceMinDistance(loop, island, &d, &onC, &onI);
      TraceSegment_t seg{};
      // An island without a measured distance or a usable segment is passed over without an error.
      if (d < DBL_MAX && SegmentStartingAt(loop, onC.nodes[0], &seg))
        rc = TraceUncutKeyhole(onC.param, onI.param, &onI.point, &seg, onI.nodes[0], island, loop);
      RingDestroy(&island);
      if (rc != ERR_OK) break;
    }
    n = TraceListNext(n);
  } while (n != islands);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Points tested along a keyhole's or detour's straight link.
constexpr int kLinkSamples = 8;

// Whether the straight link from a to b stays inside the closed contour it
// is merged into (ends and points on the outline count as inside). A loop
// that runs around an island leaves it outside: a link between two places
// near a round island, each on the island's edge, would cut its chord.
bool LinkInside(const Trace_t* contour, const Vec3_t& a, const Vec3_t& b) {
  // An open contour has no inside, so any link is accepted.
  if (!TraceIsClosedXY(contour)) return true;
  // The ends lie on the traces and are left out. A link from x = 0 to x = 8 is tested at 1, 2 and
  // so on to 7.
  for (int k = 1; k < kLinkSamples; ++k) {
    const double t = static_cast<double>(k) / kLinkSamples;
    const Vec3_t p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 0.0};
    int32_t state = TRACE_NEST_INSIDE;
    if (TraceContainsPoint(&p, contour, &state) == ERR_OK && state == TRACE_NEST_OUTSIDE) return false;
  }
  return true;
}

}  // namespace

ErrorKind TraceUncutCombineIslands(int32_t side, const double* tolerance, Trace_t* contour, TraceListNode_t* islands,
                                   TraceListNode_t** out) {
  if (contour == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* copy = nullptr;
  ErrorKind rc = ERR_OK;
  if (islands == nullptr) {
    // Without islands, side 0 leaves nothing and any other side leaves the whole contour.
    if (side == 0) return ERR_OK;
    rc = CopyWithTag(contour, &copy);
    if (rc == ERR_OK) rc = AppendToList(copy, out, 0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  if (TraceIntersectsList(contour, islands) != 0) {
    TraceListNode_t* pieces = nullptr;
    TraceListNode_t* result = nullptr;
    Array_t* crossings = nullptr;
    rc = TraceListCopy(islands, &pieces);
    // The island offsets are first cut where they cross one another, so overlapping islands can
    // chain into a common outline.
    if (rc == ERR_OK) rc = TraceListSplitAtCrossings(&pieces);
    if (rc == ERR_OK) rc = TraceCrossingArrayCreate(kCrossingReserve, kCrossingReserve, &crossings);
    if (rc == ERR_OK && pieces != nullptr) {
      TraceListNode_t* n = pieces;
      do {
        // All crossings are gathered before anything in this pair is cut: the one array then
        // splits both the contour and the island pieces, and their parts meet at the same points.
        rc = TraceIntersect(contour, n->trace, crossings);
        n = TraceListNext(n);
      } while (rc == ERR_OK && n != pieces);
    }
    if (rc == ERR_OK) rc = TraceSplitAtCrossings(crossings, contour, &result);
    while (rc == ERR_OK && pieces != nullptr) {
      TraceListNode_t* n = nullptr;
      BsListPopFirstTyped(&pieces, &n);
      rc = TraceSplitAtCrossings(crossings, n->trace, &result);
      TraceFreeList(&n);
    }
    ArrayFree(crossings);
    TraceFreeList(&pieces);
    // The loops the crossed islands' pieces close; an island inside one of
    // them that it does not cross is chained into no loop (its lone loop
    // runs the other way and goes): it is keyholed in as below.
    std::vector<TraceListNode_t*> had = RegionCircleNodes(*out);
    if (rc == ERR_OK) rc = TraceUncutChainLoops(side, 1, tolerance, &result, out);
    for (TraceListNode_t* l : RegionCircleNodes(*out)) {
      if (rc != ERR_OK) break;
      // *out may hold loops from earlier calls that already have their islands; joining these
      // again would insert the island a second time.
      if (std::find(had.begin(), had.end(), l) != had.end() || l->trace == nullptr) continue;
      rc = KeyholeIslandsInside(l->trace, islands, l->trace);
    }
    TraceFreeList(&result);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  int32_t relation = 0;
  rc = TraceUncutTraceRelation(contour, islands, &relation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The contour lies in an island, so nothing is left over.
  if (relation == 0) return ERR_OK;
  if (relation == 2) {
    // A contour apart from all islands is a leftover just when it runs counter-clockwise.
    if (Orientation(contour) != 1) return ERR_OK;
    rc = CopyWithTag(contour, &copy);
    if (rc == ERR_OK) rc = AppendToList(copy, out, 0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  rc = CopyWithTag(contour, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The copy takes the keyholes while the contour stays whole as the outline the islands are
  // tested against.
  rc = KeyholeIslandsInside(contour, islands, copy);
  TraceListNode_t* single = nullptr;
  if (rc == ERR_OK) rc = TraceListNodeCreate(contour, &single);
  // A copy still equal to the contour means that no island was joined, and it is then not added.
  // The node exists just to give the comparison a list.
  const int same = rc == ERR_OK ? TraceListHasEqual(copy, single) : 0;
  if (single != nullptr) {
    // The contour belongs to the caller, so it is taken out of the node before the node is freed.
    single->trace = nullptr;
    TraceFreeList(&single);
  }
  if (rc != ERR_OK || same != 0) {
    RingDestroy(&copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // Turned after the joining, so that outline, links and island loops change direction together.
  if (Orientation(copy) == -1) RingReverse(copy);
  rc = AppendToList(copy, out, 0);
  if (rc != ERR_OK) {
    RingDestroy(&copy);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceUncutKeyhole(double t, double loopParam, const Vec3_t* loopPoint, const TraceSegment_t* cursor,
                            RingNode_t* loopVertex, Trace_t* loop, Trace_t* contour) {
  if (contour == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (cursor == nullptr || loopPoint == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<TraceVertex_t> middle;
  // The sequence is built before the contour is touched, so an error in the loop leaves the
  // contour as it was. On a segment from (0,0) to (10,0) with t = 0.5 and loop point (5,2), the
  // contour then runs (0,0), (5,0), (5,2), round the loop, (5,2), (5,0), (10,0).
  ErrorKind rc = LoopSequence(loopParam, loopPoint, loopVertex, loop, &middle);
  if (rc == ERR_OK) rc = SplitWith(t, cursor, contour, middle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceUncutInsertLoop(RingNode_t* contourVertex, double loopParam, const Vec3_t* loopPoint,
                               RingNode_t* loopVertex, Trace_t* loop, Trace_t* contour) {
  if (contour == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (contourVertex == nullptr || loopPoint == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<TraceVertex_t> seq;
  ErrorKind rc = LoopSequence(loopParam, loopPoint, loopVertex, loop, &seq);
  // Unlike a keyhole, this does not return to the contour vertex: after the loop the contour goes
  // from A straight to the vertex that followed.
  if (rc == ERR_OK) rc = InsertSequence(contourVertex, contour, seq);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceUncutBoundingCircle(const Trace_t* trace, double* radius, Vec3_t* centre) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (radius == nullptr || centre == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Two vertices or fewer are no error, but radius and centre are not written, so the caller must
  // set them beforehand.
  if (RingCount(trace) <= 2) return ERR_OK;
  if (!TraceIsClosed(trace)) return ErrorFail(kUncutOpenTrace, kSrc);
  Ritter(trace, radius, centre);
  return ERR_OK;
}

ErrorKind TraceUncutLeftoverPass(int32_t islandFlag, double toolRadius, Trace_t** contour, TraceNestNode_t* node) {
  if (node == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (contour == nullptr || *contour == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double r = 0.0;
  Vec3_t c{0.0, 0.0, 0.0};
  ErrorKind rc = TraceUncutBoundingCircle(*contour, &r, &c);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* pass = nullptr;
  // A tool larger than the circle covers the loop from its centre, so a single point replaces it:
  // radius 5 over a circle of 3. With a tool of radius 2 the loop itself becomes the pass.
  if (toolRadius > r) {
    // The circle's centre has no height of its own, so it takes that of the loop.
    c.z = TraceFirstVertex(*contour)->z;
    rc = TraceAddPoint(&c, &pass);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    pass->tag = (*contour)->tag;
    RingDestroy(contour);
  } else if (toolRadius < r) {
    // The trace moves to the pass, and the caller's pointer is cleared so that it is not freed
    // twice.
    pass = *contour;
    *contour = nullptr;
  } else {
    RingDestroy(contour);
    return ERR_OK;
  }
  TraceNestNode_t* owner = node;
  // Merging joins a node's passes to that node's own trace, so the choice of owner decides which
  // trace the pass is later merged into.
  if (islandFlag != 0 && node->children != nullptr) owner = NearestChild(node, pass);
  rc = AppendToList(pass, &owner->traceList, PATH_SEG_LEFTOVER);
  if (rc != ERR_OK) {
    RingDestroy(&pass);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

// The leftover's offsets by the reach are passes that sweep it from inside:
// one that lies outside it (a sliver whose offset came out on the far side,
// a loop round it) runs the tool round the leftover, into what surrounds it
// (an island's corner), and is dropped. An offset lies inside when it
// encloses no more area than the leftover and its first point is not
// outside it.
void DropOffsetsOutside(const Trace_t* leftover, TraceListNode_t** offsets) {
  double whole = 0.0;
  // Without an area to compare with, all offsets are kept.
  if (TraceArea(leftover, &whole) != ERR_OK) return;
  TraceListNode_t* kept = nullptr;
  while (*offsets != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(offsets, &n);
    double x = 0.0;
    int32_t state = TRACE_NEST_OUTSIDE;
    // Sizes are compared without sign, so the direction of the traces does not matter.
    bool inside = n->trace != nullptr && n->trace->nodes != nullptr && TraceArea(n->trace, &x) == ERR_OK &&
                  std::fabs(x) <= std::fabs(whole);
    if (inside) {
      const Vec3_t first = TraceVertexPos(TraceFirstVertex(n->trace));
      // A first point on the leftover's outline still counts as inside.
      inside = TraceContainsPoint(&first, leftover, &state) == ERR_OK && state != TRACE_NEST_OUTSIDE;
    }
    if (inside) {
      BsListAppendTyped(n, &kept);
    } else {
      TraceFreeList(&n);
    }
  }
  *offsets = kept;
}

}  // namespace

ErrorKind TraceUncutMergeLeftover(double a, double b, Trace_t* leftover, Trace_t* contour) {
  if (leftover == nullptr || contour == nullptr || leftover->nodes == nullptr || contour->nodes == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  TraceListNode_t* offsets = nullptr;
  ErrorKind rc = ERR_OK;
  // A single point needs no offset and is merged as it is.
  if (RingCount(leftover) > 1 && TraceIsClosedXY(leftover)) {
    rc = TraceOffsetTrace(1, a, ChordTol(), nullptr, leftover, &offsets);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    DropOffsetsOutside(leftover, &offsets);
  }
  std::vector<Trace_t*> targets;
  // Empty when the leftover is a point, when its offset vanished or when all offsets were dropped;
  // a closed leftover or a point is then merged itself.
  if (offsets != nullptr) {
    double area = 0.0, sum = 0.0;
    TraceArea(contour, &area);
    TraceListNode_t* n = offsets;
    do {
      double x = 0.0;
      TraceArea(n->trace, &x);
      sum += x;
      targets.push_back(n->trace);
      n = TraceListNext(n);
    } while (n != offsets);
    // The offsets take up practically the whole contour, so there is nothing to gain by inserting
    // them. The result is ERR_OK, and callers set the pass's code to 0.
    if (area - sum < kUncutMinArea) {
      TraceFreeList(&offsets);
      return ERR_OK;
    }
  } else if (RingCount(leftover) > 1 && !TraceIsClosedXY(leftover)) {
    // An open piece (a pass along an island's outline) is no loop: a keyhole
    // would close it from its last vertex straight to its first, across the
    // island the piece runs around. It stays a pass of its own.
    return ErrorFail(ERR_FAILED, kSrc);
  } else {
    targets.push_back(leftover);
  }
  // With a = 2 and b = 3 a leftover up to 3.000001 away is still linked.
  const double reach = std::max(a, b) + kReachSlack;
  // Each insertion changes the contour, so the closest place is searched anew for every target.
  for (Trace_t* p : targets) {
    if (RingCount(p) == 1) {
      const Vec3_t q = TraceVertexPos(TraceFirstVertex(p));
      double d = kTraceFarDistance, param = 0.0;
      RingNode_t* startNode = nullptr;
      Vec3_t near{};
      TraceNearestPointXY(&q, contour, &near, &d, &param, nullptr, nullptr, &startNode, nullptr);
      TraceSegment_t seg{};
      // The link must be short enough, start on a real segment and not leave the contour;
      // otherwise the pass stays separate.
      if (d > reach || startNode == nullptr || !SegmentStartingAt(contour, startNode, &seg) ||
          !LinkInside(contour, near, q)) {
        rc = ERR_FAILED;
        break;
      }
      TraceVertex_t v{};
      TraceVertexLoad(p, p->nodes, &v);
      v.flags &= ~TRACE_VF_ARC;
      // The point goes in as a there-and-back detour: the contour runs to Q, to the point, and
      // back to Q.
      rc = SplitWith(param, &seg, contour, std::vector<TraceVertex_t>{v});
    } else {
      double d = DBL_MAX;
      TraceClosestSide_t onC{}, onP{};
      TraceMinDistance(contour, p, &d, &onC, &onP);
      TraceSegment_t seg{};
      if (d > reach || !SegmentStartingAt(contour, onC.nodes[0], &seg) ||
          !LinkInside(contour, onC.point, onP.point)) {
        rc = ERR_FAILED;
        break;
      }
      rc = TraceUncutKeyhole(onC.param, onP.param, &onP.point, &seg, onP.nodes[0], p, contour);
    }
    if (rc != ERR_OK) break;
  }
  // The contour received copies of the vertices, so the offsets can go.
  TraceFreeList(&offsets);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceUncutFacingLeftovers(int32_t islandFlag, double toolRadius, const double* tolerance,
                                    TraceNestNode_t* ring) {
  if (ring == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind failed = ERR_OK;
  const ErrorKind rc = WalkTree(ring, [&](TraceNestNode_t* node) -> ErrorKind {
    // WalkTree does not stop at an error, so after the first one the remaining nodes are skipped
    // here.
    if (failed != ERR_OK || node->children == nullptr) return ERR_OK;
    // Copies of the direct children's traces.
    TraceListNode_t* copies = nullptr;
    ErrorKind e = ERR_OK;
    TraceNestNode_t* c = node->children;
    do {
      Trace_t* t = nullptr;
      if (c->boundary != nullptr) {
        // Offsetting may turn a trace round for a moment and the islands go in as a list, so the
        // children's traces are copied.
        e = CopyWithTag(c->boundary, &t);
        if (e == ERR_OK) e = AppendToList(t, &copies, 0);
        // A trace that did not get into the list has no other owner.
        if (e != ERR_OK) RingDestroy(&t);
      }
      c = TraceNestNext(c);
    } while (e == ERR_OK && c != node->children);
    TraceListNode_t* loops = nullptr;
    if (e == ERR_OK) e = TraceUncutLeftoverLoops(toolRadius, tolerance, node->boundary, copies, &loops);
    while (e == ERR_OK && loops != nullptr) {
      TraceListNode_t* n = nullptr;
      BsListPopFirstTyped(&loops, &n);
      // The pass takes the trace out of the node, so freeing the node next does not free the pass.
      e = TraceUncutLeftoverPass(islandFlag, toolRadius, &n->trace, node);
      TraceFreeList(&n);
    }
    // Holds loops just after an error; otherwise the list has been emptied.
    TraceFreeList(&loops);
    TraceFreeList(&copies);
    if (e != ERR_OK) failed = e;
    return e;
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceUncutMergeTreeLeftovers(double a, double b, TraceNestNode_t* ring) {
  if (ring == nullptr) return ERR_OK;
  const ErrorKind rc = WalkTree(ring, [&](TraceNestNode_t* node) { return MergeNodePasses(a, b, node); });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceUncutMergeLevelLeftovers(double a, double b, TraceNestNode_t* ring) {
  if (ring == nullptr) return ERR_OK;
  const ErrorKind rc = WalkTree(ring, [&](TraceNestNode_t* node) -> ErrorKind {
    if (node->innerNest == nullptr) return ERR_OK;
    ErrorKind last = ERR_OK;
    TraceNestNode_t* s = node->innerNest;
    do {
      const ErrorKind e = MergeNodePasses(a, b, s);
      // A node without passes reports ERR_OK, which must not wipe out an earlier failure, so it is
      // not recorded.
      if (s->boundary != nullptr && s->traceList != nullptr) last = e;
      if (s->children != nullptr) {
        // The rings below a level's nodes are walked separately, because the outer walk follows
        // the children of the outer ring.
        const ErrorKind e2 = TraceUncutMergeTreeLeftovers(a, b, s->children);
        if (e2 != ERR_OK) last = e2;
      }
      s = TraceNestNext(s);
    } while (s != node->innerNest);
    return last;
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceUncutMergePassLeftovers(double a, double b, TraceListListNode_t* groups) {
  if (groups == nullptr) return ERR_OK;
  ErrorKind last = ERR_OK;
  TraceListListNode_t* g = groups;
  do {
    TraceListNode_t* p = g->traces;
    if (p != nullptr) {
      do {
        Trace_t* t = p->trace;
        // Leftovers hang on the cut pass itself. Just the first item is looked at, and kind 1 is
        // the sole sign that its object is a trace list, which the cast below relies on.
        if (p->segmentCode == PATH_SEG_CUT && t != nullptr && t->items != nullptr && t->items->kind == 1 &&
            t->items->object != nullptr) {
          auto* list = static_cast<TraceListNode_t*>(t->items->object);
          TraceListNode_t* l = list;
          do {
            if (l->segmentCode == PATH_SEG_LEFTOVER && l->trace != nullptr) {
              last = TraceUncutMergeLeftover(a, b, l->trace, t);
              // A merged leftover loses its code, so a second call does not insert it again.
              if (last == ERR_OK) l->segmentCode = 0;
            }
            l = TraceListNext(l);
          } while (l != list);
        }
        p = TraceListNext(p);
      } while (p != g->traces);
    }
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != groups);
  if (last != ERR_OK) return ErrorFail(last, kSrc);
  return ERR_OK;
}

ErrorKind TraceUncutCornerSpikes(double z, double factor, double minAngle, double maxAngle, Trace_t* trace) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (trace->nodes == nullptr) return ERR_OK;
  // The segments longer than the minimum, in order.
  std::vector<TraceSegment_t> segs;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  // The segments are collected first because the trace is changed at the end.
  while (TraceNextSegment(trace, &cursor, &s)) {
    double len = 0.0;
    TraceSegmentLength(&s, &len);
    if (s.kind == TRACE_SEG_POINT || len < kMinSegment) continue;
    segs.push_back(s);
  }
  const size_t n = segs.size();
  if (n == 0) return ERR_OK;
  const bool closed = TraceIsClosed(trace) != 0 && n > 1;
  struct Spike {
    RingNode_t* at;
    TraceVertex_t e, v;
  };
  std::vector<Spike> spikes;
  // A closed trace has a corner between its last and first segment too: four segments give four
  // corners when closed and three when open.
  for (size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
    const TraceSegment_t& a = segs[i];
    const TraceSegment_t& b = segs[(i + 1) % n];
    // The tangent at the end of the first segment and the one at the start of the second are used;
    // the other results are thrown away.
    Vec3_t tIn{}, tOut{}, dummy{};
    TraceSegmentTangents(&a, &dummy, &dummy, &dummy, &tIn);
    TraceSegmentTangents(&b, &dummy, &dummy, &tOut, &dummy);
    const Vec3_t cr = geo::Cross(tIn, tOut);
    // An x or y part means that the corner does not lie in a horizontal plane, and it gets no
    // spike.
    if (std::fabs(cr.x) > kSpikeFlat || std::fabs(cr.y) > kSpikeFlat) continue;
    // With the incoming tangent turned back, the angle is the one enclosed by the corner: 180
    // degrees straight on, 90 at a square corner, near 0 at a sharp tip.
    const Vec3_t back = geo::Scale(tIn, -1.0);
    double angle = 0.0;
    if (VecAngleBetween(&back, &tOut, nullptr, &angle) != ERR_OK) continue;
    if (!(angle > minAngle - kSpikeAngleSlack && angle < maxAngle + kSpikeAngleSlack)) continue;
    RingNode_t* vn = b.startNode;
    const TraceVertex_t* v = TraceNodeVertex(vn);
    const Vec3_t vp = TraceVertexPos(v);
    const Vec3_t pa = geo::Add(vp, back);
    const Vec3_t pb = geo::Add(vp, tOut);
    // M lies on the corner's bisector, on the inner side. With unit tangents its distance from the
    // vertex is cos(angle / 2), so sharper corners get longer spikes.
    const Vec3_t m = geo::Scale(geo::Add(pa, pb), 0.5);
    Spike sp{};
    sp.at = vn;
    TraceVertexLoad(trace, vn, &sp.v);
    sp.v.flags &= ~TRACE_VF_ARC;
    sp.e = sp.v;
    // The end lies opposite M. At a square corner arriving along +X and leaving along +Y, M is at
    // (-0.5, 0.5) from the vertex, and factor 2 puts the end at (1, -1).
    sp.e.x = vp.x + (vp.x - m.x) * factor;
    sp.e.y = vp.y + (vp.y - m.y) * factor;
    sp.e.z = z;
    spikes.push_back(sp);
  }
  for (const Spike& sp : spikes) {
    // Inserted after V, this gives V, E, V, and the second V starts the following segment.
    // Existing nodes stay in place, so the node pointers of the other spikes remain good.
    const ErrorKind rc = InsertSequence(sp.at, trace, std::vector<TraceVertex_t>{sp.e, sp.v});
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceUncutTreeCornerSpikes(const MTool_t* tool, double a, double b, double c, TraceNestNode_t* ring) {
  if (ring == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceNestNode_t* node = ring;
  do {
    const TraceVertex_t* first = TraceFirstVertex(node->boundary);
    // The height comes from the node's own trace, while the spikes go on the traces of its inner
    // nest.
    if (first != nullptr && first->z >= b - kSpikeHeightSlack) {
      double rb = 0.0, ra = 0.0;
      ErrorKind rc = MToolRadiusAtHeight(tool, first->z - b, &rb, 0);
      if (rc == ERR_OK) rc = MToolRadiusAtHeight(tool, first->z - a, &ra, 0);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // How much wider the tool is at the first height than at the second. If its radius equals
      // the height above the tip, a trace at z 0 with b = -3 and a = -1 gives 3 - 1 = 2, and the
      // factor becomes c + 2.
      const double g = rb - ra;
      TraceNestNode_t* s = node->innerNest;
      if (s != nullptr) {
        do {
          if (s->boundary != nullptr) {
            // Spikes end at z = a and are put on corners of up to a right angle.
            rc = TraceUncutCornerSpikes(a, c + g, 0.0, M_PI / 2.0, s->boundary);
            if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          }
          s = TraceNestNext(s);
        } while (s != node->innerNest);
      }
    }
    node = TraceNestNext(node);
  } while (node != ring);
  return ERR_OK;
}

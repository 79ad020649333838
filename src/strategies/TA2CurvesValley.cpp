// Valley passes cut from a strip mesh spun through the valley traces.
#include "strategies/TA2CurvesValley.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/bslist.h"
#include "base/cvX.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "mesh/MeshSection.h"
#include "mesh/Tri.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "strategies/TA2Curves.h"
#include "strategies/TAHScanNest.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphClip.h"
#include "trace/traceListTransform.h"
#include "trace/traceNearest.h"
#include "trace/tracePositions.h"
#include "trace/traceSplit.h"

namespace {

const char kSrcValley[] = "src/TA2CurvesValley";

// Walks the ring once and collects borrowed node pointers. They hold only as long as no node is
// removed from the trace, so callers read the nodes after the folding and splitting is done.
void ValleyReadNodes(const Trace_t* trace, std::vector<RingNode_t*>* out) {
  out->clear();
  if (trace == nullptr || trace->nodes == nullptr) return;
  RingNode_t* n = trace->nodes;
  do {
    out->push_back(n);
    n = RingNodeNext(n);
  } while (n != trace->nodes);
}

double ValleyDistXY(const TraceVertex_t* a, const TraceVertex_t* b) { return std::hypot(a->x - b->x, a->y - b->y); }

// 1 when the XY chords a0-a1 and b0-b1 meet (ends included) or overlap.
ErrorKind ValleyChordsMeet(const TraceVertex_t* a0, const TraceVertex_t* a1, const TraceVertex_t* b0,
                           const TraceVertex_t* b1, bool* meet) {
  // Heights are set to zero so that the chords are tested in plan: two traces that pass over each
  // other at different heights still count as meeting.
  const Vec3_t p0{a0->x, a0->y, 0.0}, p1{a1->x, a1->y, 0.0}, q0{b0->x, b0->y, 0.0}, q1{b1->x, b1->y, 0.0};
  Vec3_t x{}, x2{};
  double t = 0.0, u = 0.0, t2 = 0.0, u2 = 0.0;
  int32_t state = CVX_NONE;
  const ErrorKind rc = CvXLineLine(&p0, &p1, &q0, &q1, &x, &t, &u, &x2, &t2, &u2, &state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrcValley);
  *meet = state == CVX_MEET || state == CVX_OVERLAP;
  return ERR_OK;
}

// A steep end segment of at most 0.01 x m: the end vertex takes its
// neighbour's height and the neighbour goes. atEnd: the last segment.
ErrorKind ValleyFoldSteepEnd(double m, bool atEnd, Trace_t* trace) {
  // One vertex may be removed below, so three are needed to leave a trace that still has two ends.
  if (RingCount(trace) < 3) return ERR_OK;
  RingNode_t* endNode = atEnd ? RingLastNode(trace) : trace->nodes;
  RingNode_t* nextNode = atEnd ? RingNodePrev(endNode) : RingNodeNext(endNode);
  TraceVertex_t* e = TraceNodeVertex(endNode);
  const TraceVertex_t* n = TraceNodeVertex(nextNode);
  // The quotient of height difference and 3D length further down is the sine of the slope, between
  // 0 and 1. The test for a positive length also keeps coincident vertices out of that division.
  const double length = geo::Dist(TraceVertexPos(e), TraceVertexPos(n));
  if (!(length > 0.0) || length > kValleyShortEndTols * m) return ERR_OK;
  if (std::fabs(n->z - e->z) / length < kValleySteepEnd) return ERR_OK;
  // The end keeps its XY position and takes over the neighbour's height, so the band keeps its
  // outline in plan while the small step in height disappears.
  e->z = n->z;
  const ErrorKind rc = RingRecycleNodeUnchecked(nextNode, trace);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrcValley);
}

// A vertex d along the end segment (first or last) when it is longer than
// `longer` (3D).
ErrorKind ValleySplitEnd(double d, double longer, bool atEnd, Trace_t* trace) {
  if (RingCount(trace) < 2) return ERR_OK;
  RingNode_t* endNode = atEnd ? RingLastNode(trace) : trace->nodes;
  RingNode_t* nextNode = atEnd ? RingNodePrev(endNode) : RingNodeNext(endNode);
  const TraceVertex_t* e = TraceNodeVertex(endNode);
  const TraceVertex_t* n = TraceNodeVertex(nextNode);
  const Vec3_t a = TraceVertexPos(e), b = TraceVertexPos(n);
  const double length = geo::Dist(a, b);
  if (!(length > longer)) return ERR_OK;
  // The new vertex is a copy of the later vertex of the segment in trace order, whichever end is
  // being split. It thus carries the same attributes as the vertex the segment leads to. The arc
  // flag is cleared because the point is placed on the straight line.
  TraceVertex_t v = *(atEnd ? e : n);
  v.flags &= ~TRACE_VF_ARC;
  // The fraction is measured from the trace's end towards its neighbour. With a segment of length
  // 4 and d = 1 the point lies a quarter of the way in from the end. It stays inside the segment
  // as long as longer is not below d.
  TraceVertexSetPos(&v, geo::AddScaled(a, geo::Sub(b, a), d / length));
  // Insertion is always after a node, so at the last segment the vertex goes behind the last but
  // one node and at the first segment behind the first. Both place it between the two.
  const ErrorKind rc = TraceInsertVertexAfter(atEnd ? nextNode : endNode, trace, &v);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrcValley);
}

// Works in two passes over one group: first traces that cannot border a strip are removed, then
// the ends of the kept ones are tidied and neighbouring ends that nearly coincide are given an
// extra vertex. The traces are changed in place, so a failure leaves the group partly prepared.
ErrorKind ValleyPrepareGroup(double m, TraceListListNode_t* group) {
  // Chords: drop a trace whose chord meets the previous kept one's.
  std::vector<TraceListNode_t*> nodes;
  // The nodes are gathered first because the next loop unlinks and frees some of them, which would
  // break a walk along the ring itself.
  if (group->traces != nullptr) {
    TraceListNode_t* n = group->traces;
    do {
      nodes.push_back(n);
      n = TraceListNext(n);
    } while (n != group->traces);
  }
  const TraceListNode_t* previous = nullptr;
  std::vector<TraceListNode_t*> kept;
  for (TraceListNode_t* n : nodes) {
    bool drop = n->trace == nullptr || RingCount(n->trace) < 2;
    if (!drop && previous != nullptr) {
      // The comparison is with the last kept trace, not the last one seen. If the second trace
      // crosses the first and is dropped, the third is tested against the first, since those two
      // will border the same strip.
      const ErrorKind rc = ValleyChordsMeet(TraceFirstVertex(previous->trace), TraceLastVertex(previous->trace),
                                            TraceFirstVertex(n->trace), TraceLastVertex(n->trace), &drop);
      if (rc != ERR_OK) return ErrorFail(rc, kSrcValley);
    }
    if (drop) {
      // The removal works on a base pointer and may move the head, so the head is copied out and
      // written back before the node is freed.
      BsListNode_t* head = group->traces;
      BsListRemove(n, &head);
      group->traces = static_cast<TraceListNode_t*>(head);
      RingDestroy(&n->trace);
      free(n);
      continue;
    }
    previous = n;
    kept.push_back(n);
  }
  // The trace before, p, was folded in the previous turn, so both traces have their final end
  // heights when the distances are measured. The splits must come after the folds, otherwise a
  // fold could take away a vertex just inserted.
  for (size_t i = 0; i < kept.size(); ++i) {
    Trace_t* t = kept[i]->trace;
    ErrorKind rc = ValleyFoldSteepEnd(m, false, t);
    if (rc == ERR_OK) rc = ValleyFoldSteepEnd(m, true, t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrcValley);
    if (i == 0) continue;
    Trace_t* p = kept[i - 1]->trace;
    const double d = kValleyNearEndsTols * m, longer = kValleySplitLongerTols * m;
    // The distance is taken in plan. Both traces get a vertex at the same distance d from their
    // ends, so the row matching finds partners close to a shared tip. A trace split for the pair
    // before now has an end segment of length d and is not split again while longer is at least d.
    if (ValleyDistXY(TraceFirstVertex(p), TraceFirstVertex(t)) < d) {
      rc = ValleySplitEnd(d, longer, false, p);
      if (rc == ERR_OK) rc = ValleySplitEnd(d, longer, false, t);
    }
    if (rc == ERR_OK && ValleyDistXY(TraceLastVertex(p), TraceLastVertex(t)) < d) {
      rc = ValleySplitEnd(d, longer, true, p);
      if (rc == ERR_OK) rc = ValleySplitEnd(d, longer, true, t);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrcValley);
  }
  return ERR_OK;
}

// The copies of the vertices of `from` nearest to each vertex of `to`,
// then every vertex of `from`, each with its index in `from`.
ErrorKind ValleyFillRow(const std::vector<RingNode_t*>& from, const std::vector<RingNode_t*>& to, Array_t* row) {
  // The result has as many entries as both traces together, whichever of the two is `from`. That
  // is why the two rows of a strip have equal length. The flags field is reused as the index and
  // sort key, so an entry no longer carries the flags of its vertex.
  std::vector<TraceVertex_t> entries;
  entries.reserve(from.size() + to.size());
  for (RingNode_t* t : to) {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(t));
    size_t best = 0;
    double bestDist = INFINITY;
    for (size_t j = 0; j < from.size(); ++j) {
      const double d = geo::Len2(geo::Sub(TraceVertexPos(TraceNodeVertex(from[j])), p));
      // The strict comparison keeps the earliest of equally near vertices, so a tie gives the same
      // row every time.
      if (d < bestDist) {
        bestDist = d;
        best = j;
      }
    }
    TraceVertex_t v = *TraceNodeVertex(from[best]);
    v.flags = static_cast<int32_t>(best);
    entries.push_back(v);
  }
  for (size_t j = 0; j < from.size(); ++j) {
    TraceVertex_t v = *TraceNodeVertex(from[j]);
    v.flags = static_cast<int32_t>(j);
    entries.push_back(v);
  }
  // Sorting by index puts the copies next to their original and keeps the trace's direction. With
  // `from` at x = 0 and 10 and `to` at 0, 4 and 10, the nearest indices are 0, 0, 1. Adding 0 and
  // 1 and sorting gives 0, 0, 0, 1, 1.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TraceVertex_t& a, const TraceVertex_t& b) { return a.flags < b.flags; });
  for (const TraceVertex_t& v : entries) {
    const ErrorKind rc = ArrayAdd(&v, row);
    if (rc != ERR_OK) return ErrorFail(rc, kSrcValley);
  }
  return ERR_OK;
}

int ValleyCancelled(CProgressMonitor* progress) { return ProgressMonitorCancelled(progress); }

// Unlinks the first group and hands it to the caller, who then owns the node and its traces. Null
// means that nothing could be taken and *groups is unchanged; the callers ask only while the list
// is not empty.
TraceListListNode_t* ValleyPopGroup(TraceListListNode_t** groups) {
  BsListNode_t* head = *groups;
  BsListNode_t* first = nullptr;
  if (BsListPopFirst(&head, &first) != ERR_OK) return nullptr;
  *groups = static_cast<TraceListListNode_t*>(head);
  return static_cast<TraceListListNode_t*>(first);
}

// Trace copies whose payloads reach the direction fields: vertices shorter
// than a whole vertex read as zero there.
Vec3_t ValleyPlaneNormal(const Trace_t* trace) {
  TraceVertex_t first{}, last{};
  TraceVertexLoad(trace, trace->nodes, &first);
  TraceVertexLoad(trace, RingLastNode(trace), &last);
  // The product is zero when either direction is missing or the two are parallel. ValleyCutOfTrace
  // takes that as a trace without a plane.
  return geo::Cross(first.auxDir0, last.auxDir1);
}

// The cut of the mesh in the trace's plane, or null when the plane is
// undefined or the section gives other than one cut.
ErrorKind ValleyCutOfTrace(double m, const Trace_t* trace, Mesh_t* mesh, Trace_t** out) {
  *out = nullptr;
  Vec3_t normal = ValleyPlaneNormal(trace);
  const double length = geo::Len(normal);
  // Written as a negated comparison so that a NaN length is also treated as no plane. This is not
  // an error: the trace just gives no cut.
  if (!(length > kValleyMinNormal)) return ERR_OK;
  normal = geo::Scale(normal, 1.0 / length);
  const Vec3_t a = TraceVertexPos(TraceFirstVertex(trace));
  const Vec3_t b = TraceVertexPos(TraceLastVertex(trace));
  TraceListNode_t* cuts = nullptr;
  const ErrorKind rc = MeshPlaneSection(&a, &b, &normal, mesh, m, 1, 0, &cuts);
  if (rc != ERR_OK) {
    TraceFreeList(&cuts);
    return ErrorFail(rc, kSrcValley);
  }
  // A list node that is its own successor is the sole one. Several cuts would leave open which of
  // them stands for the trace, so they are discarded with the list.
  if (cuts != nullptr && TraceListNext(cuts) == cuts && cuts->trace != nullptr && cuts->trace->nodes != nullptr) {
    Trace_t* cut = cuts->trace;
    // The trace is detached before the list is freed, otherwise the free would take the returned
    // cut with it.
    cuts->trace = nullptr;
    const Vec3_t s = TraceVertexPos(TraceFirstVertex(cut));
    // The section may run either way. The cut is turned to start at the end nearer the start of
    // the trace, so that neighbouring cuts run alike and can be blended point by point.
    if (geo::Dist(s, a) > geo::Dist(s, b)) RingReverse(cut);
    *out = cut;
  }
  TraceFreeList(&cuts);
  return ERR_OK;
}

// Frees the mesh on every return path of the function that holds it. One mesh serves all groups of
// a run and is cleared before each, so the owner must not be copied.
struct ValleyMeshOwner {
  Mesh_t* mesh = nullptr;
  ~ValleyMeshOwner() { MeshFree(&mesh); }
};

}  // namespace

// The monitor is asked once, before anything is changed. Groups are then prepared in place, so
// after a failure those already handled keep their changes.
ErrorKind ValleyMeshPrepare(CProgressMonitor* progress, double m, TraceListListNode_t* groups) {
  if (ValleyCancelled(progress) != 0) return ErrorFail(ERR_CANCELLED, kSrcValley);
  if (groups == nullptr) return ERR_OK;
  TraceListListNode_t* g = groups;
  do {
    const ErrorKind rc = ValleyPrepareGroup(m, g);
    if (rc != ERR_OK) return ErrorFail(rc, kSrcValley);
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != groups);
  return ERR_OK;
}

// An upper bound for the strips of the largest group, as the mesh is refilled per group. Between
// traces of 5 and 3 vertices the rows advance 4 and 2 times, each advance giving at most one
// triangle, so 6. A trace borders at most two strips, hence the doubling: here 2 x (4 + 2) = 12.
int32_t ValleyMeshTriangleEstimate(const TraceListListNode_t* groups) {
  int64_t best = 0;
  if (groups == nullptr) return 0;
  const TraceListListNode_t* g = groups;
  do {
    int64_t sum = 0;
    if (g->traces != nullptr) {
      const TraceListNode_t* n = g->traces;
      do {
        if (n->trace != nullptr) sum += std::max(0, RingCount(n->trace) - 1);
        n = TraceListNext(n);
      } while (n != g->traces);
    }
    best = std::max(best, 2 * sum);
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != groups);
  // The sum is kept in 64 bits and cut off at the largest 32-bit value, so a huge input cannot
  // turn into a negative capacity.
  return static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
}

// Pairs two traces of different vertex counts by giving each row one entry per vertex of either
// trace. With p at x = 0, 10 and q at 0, 4, 10 the rows are 0, 0, 0, 10, 10 and 0, 0, 4, 10, 10,
// so entry i of one faces entry i of the other. The caller owns both arrays; on a failure neither
// is handed out.
ErrorKind ValleyMeshMatchRows(const Trace_t* p, const Trace_t* q, Array_t** rowA, Array_t** rowB) {
  if (p == nullptr || q == nullptr || rowA == nullptr || rowB == nullptr) return ErrorFail(ERR_BAD_ARG, kSrcValley);
  *rowA = nullptr;
  *rowB = nullptr;
  std::vector<RingNode_t*> pn, qn;
  ValleyReadNodes(p, &pn);
  ValleyReadNodes(q, &qn);
  if (pn.empty() || qn.empty()) return ErrorFail(ERR_NO_VERTICES, kSrcValley);
  const int total = static_cast<int>(pn.size() + qn.size());
  Array_t* a = nullptr;
  Array_t* b = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(TraceVertex_t)), total, total, &a);
  if (rc == ERR_OK) rc = ArrayCreate(static_cast<int>(sizeof(TraceVertex_t)), total, total, &b);
  if (rc == ERR_OK) rc = ValleyFillRow(pn, qn, a);
  if (rc == ERR_OK) rc = ValleyFillRow(qn, pn, b);
  if (rc != ERR_OK) {
    ArrayFree(a);
    ArrayFree(b);
    return ErrorFail(rc, kSrcValley);
  }
  *rowA = a;
  *rowB = b;
  return ERR_OK;
}

// Turns two equally long rows into a ladder of triangles, two between neighbouring entry pairs.
// Rows of unequal length are refused because entry i of one must face entry i of the other.
ErrorKind ValleyMeshStrip(const Array_t* rowA, const Array_t* rowB, Mesh_t* mesh) {
  if (rowA == nullptr || rowB == nullptr || mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrcValley);
  const int count = ArrayCount(rowA);
  if (count != ArrayCount(rowB)) return ErrorFail(ERR_BAD_ARG, kSrcValley);
  const auto at = [](const Array_t* row, int i) {
    return TraceVertexPos(static_cast<const TraceVertex_t*>(ArrayAt(row, i)));
  };
  for (int i = 1; i < count; ++i) {
    // The four-sided cell is cut along the diagonal from B[i - 1] to A[i]. Both triangles list
    // their corners in the same turning sense, so their normals agree across the strip.
    const Vec3_t t0[3] = {at(rowA, i - 1), at(rowB, i - 1), at(rowA, i)};
    const Vec3_t t1[3] = {at(rowB, i - 1), at(rowB, i), at(rowA, i)};
    for (const Vec3_t* t : {t0, t1}) {
      Vec3_t normal{};
      // Repeated row entries make triangles with two equal corners. These have no normal and are
      // left out, which turns the cell into a single triangle or into nothing.
      if (TriNormal(&t[0], &t[1], &t[2], &normal) == 0) continue;
      const ErrorKind rc = MeshAddTriangle(t, &normal, mesh);
      if (rc != ERR_OK) return ErrorFail(rc, kSrcValley);
    }
  }
  return ERR_OK;
}

// Refills the mesh for one group: the old content goes first, then a strip is added for each pair
// of neighbouring traces, and the topology is built last because it needs the complete set of
// triangles.
ErrorKind ValleyMeshBuild(CProgressMonitor* progress, const TraceListNode_t* traces, Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrcValley);
  if (ValleyCancelled(progress) != 0) return ErrorFail(ERR_CANCELLED, kSrcValley);
  MeshClear(mesh);
  if (traces != nullptr) {
    const TraceListNode_t* p = traces;
    // The loop ends when q is back at the head, so the last trace is not joined to the first. A
    // band that closes on itself needs its first trace repeated at the end. A single trace gives
    // no strip.
    for (const TraceListNode_t* q = TraceListNext(p); q != traces; p = q, q = TraceListNext(q)) {
      // An empty trace still becomes p in the next turn, so it leaves a gap in the mesh instead of
      // having its two neighbours joined across it.
      if (p->trace == nullptr || q->trace == nullptr || p->trace->nodes == nullptr || q->trace->nodes == nullptr) {
        continue;
      }
      Array_t* a = nullptr;
      Array_t* b = nullptr;
      ErrorKind rc = ValleyMeshMatchRows(p->trace, q->trace, &a, &b);
      if (rc == ERR_OK) rc = ValleyMeshStrip(a, b, mesh);
      ArrayFree(a);
      ArrayFree(b);
      if (rc != ERR_OK) return ErrorFail(rc, kSrcValley);
    }
  }
  const ErrorKind rc = MeshBuildTopology(mesh);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrcValley);
}

// Cuts the strip mesh of each group in the plane of each of its traces and blends these cuts, used
// as rungs, into passes along the band. The input groups are consumed one at a time and replaced
// by groups of passes, which are joined at the end.
ErrorKind ValleyMeshAlong(CProgressMonitor* progress, int32_t linking, double stepover, ProjSetup_t* setup,
                          TraceListListNode_t** groups) {
  if (groups == nullptr || setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrcValley);
  if (std::isnan(stepover) || !(stepover > kTwoCurvesMinStep)) return ErrorFail(ERR_TWO_CURVES_STEPOVER, kSrcValley);
  const double m = 0.5 * (setup->insideTol + setup->outsideTol);
  ErrorKind rc = ValleyMeshPrepare(progress, m, *groups);
  if (rc != ERR_OK) return ErrorFail(rc, kSrcValley);
  ValleyMeshOwner owner;
  // Counted after the preparation, since that drops traces and adds vertices. An empty list still
  // asks for room for one triangle.
  const int32_t capacity = std::max<int32_t>(1, ValleyMeshTriangleEstimate(*groups));
  rc = MeshCreate(kValleyMeshName, &capacity, &owner.mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrcValley);
  TraceListListNode_t* made = nullptr;
  // On a failure the finished pass groups are freed, while the group in work and those after it
  // stay in *groups, already prepared.
  const auto fail = [&](ErrorKind code) {
    TraceListListFree(&made);
    return ErrorFail(code, kSrcValley);
  };
  while (*groups != nullptr) {
    if (ValleyCancelled(progress) != 0) return fail(ERR_CANCELLED);
    TraceListNode_t* traces = (*groups)->traces;
    // The monitor was asked just above for this group, so the build gets none.
    rc = ValleyMeshBuild(nullptr, traces, owner.mesh);
    if (rc != ERR_OK) return fail(rc);
    TraceListNode_t* cuts = nullptr;
    if (traces != nullptr) {
      const TraceListNode_t* n = traces;
      do {
        Trace_t* cut = nullptr;
        if (n->trace != nullptr && n->trace->nodes != nullptr) rc = ValleyCutOfTrace(m, n->trace, owner.mesh, &cut);
        if (rc == ERR_OK && cut != nullptr) {
          // After a successful append the list owns the cut. Only when the append fails is it
          // still ours to destroy.
          rc = TraceListAppend(cut, &cuts);
          if (rc != ERR_OK) RingDestroy(&cut);
        }
        if (rc != ERR_OK) {
          TraceFreeList(&cuts);
          return fail(rc);
        }
        n = TraceListNext(n);
      } while (n != traces);
    }
    TraceListNode_t* passes = nullptr;
    // The cuts keep the order of the traces, and that becomes the order of the points along a
    // pass. For a longest cut of 10 and a stepover of 3, trunc(10 / 3 + 1) = 4 intervals give 5
    // passes, 2.5 apart on that cut.
    rc = TwoCurvesBlendLines(linking, stepover, cuts, &passes);
    TraceFreeList(&cuts);
    if (rc != ERR_OK) return fail(rc);
    // The group is taken off the list only once its passes exist, so a failure above leaves it
    // with the caller. Its node is used again for the passes, or freed when there are none.
    TraceListListNode_t* group = ValleyPopGroup(groups);
    TraceFreeList(&group->traces);
    if (passes == nullptr) {
      free(group);
      continue;
    }
    group->traces = passes;
    BsListAppendTyped(group, &made);
  }
  *groups = made;
  // The blending has already reversed the passes for linking kind 1, so only the zig-zag is left
  // to do. It has to come before the joining, which compares the end of one pass with the start of
  // the next.
  if (linking == TWO_CURVES_LINK_ZIGZAG) TwoCurvesZigzagGroups(*groups);
  // From here on *groups holds the new passes, so a cancel at this point leaves them with the
  // caller, not yet joined.
  if (ValleyCancelled(progress) != 0) return ErrorFail(ERR_CANCELLED, kSrcValley);
  rc = TwoCurvesJoinPasses(progress, stepover, setup, *groups);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrcValley);
}

// ---- Level and plane cuts chained through the band's sides ----------------------

namespace {

// The segment index of the node in its trace.
int32_t ValleyNodeIndex(const Trace_t* trace, const RingNode_t* node) {
  // Counts steps from the first node, which has index 0. The test inside the loop ends the walk
  // after one round; a node from another trace would then give the vertex count.
  int32_t i = 0;
  for (const RingNode_t* n = trace->nodes; n != node; n = RingNodeNext(n)) {
    ++i;
    if (RingNodeNext(n) == trace->nodes) break;
  }
  return i;
}

// One cut end against every side trace.
ErrorKind ValleyCrossEnd(double m, Trace_t* cut, bool atEnd, TraceListNode_t* sides, Array_t* crossings) {
  // Records where one end of a cut touches the band's outline: the nearest point over all sides is
  // found in 3D, and a crossing is added if its height agrees. The chaining uses these crossings
  // to get from a cut onto a side.
  const Vec3_t end = TraceVertexPos(atEnd ? TraceLastVertex(cut) : TraceFirstVertex(cut));
  double best = INFINITY;
  Trace_t* bestTrace = nullptr;
  RingNode_t* bestNode = nullptr;
  RingNode_t* bestNext = nullptr;
  double bestParam = 0.0;
  Vec3_t bestPoint{};
  TraceListNode_t* s = sides;
  do {
    if (s->trace != nullptr && RingCount(s->trace) >= 2) {
      Vec3_t nearest{};
      double distance = INFINITY, param = 0.0;
      TraceVertex_t* v0 = nullptr;
      TraceVertex_t* v1 = nullptr;
      RingNode_t* start = nullptr;
      RingNode_t* next = nullptr;
      TraceNearestPoint3D(&end, s->trace, &nearest, &distance, &param, &v0, &v1, &start, &next);
      if (start != nullptr && distance < best) {
        best = distance;
        bestTrace = s->trace;
        bestNode = start;
        bestNext = next;
        bestParam = param;
        bestPoint = nearest;
      }
    }
    s = TraceListNext(s);
  } while (s != sides);
  if (bestTrace == nullptr) return ERR_OK;
  // A point at the far end of a segment is rewritten as parameter 0 of the next node. A vertex of
  // the side thus has one description, no matter which of its two segments was found nearest.
  if (bestParam >= 1.0 - kTraceSamePoint && bestNext != nullptr) {
    bestNode = bestNext;
    bestParam = 0.0;
  }
  // Only the height difference is limited, to m; an end that is farther off in height gets no
  // crossing, which is not an error. Within the limit the side point takes over the height of the
  // cut's end, so the two points of the crossing are level.
  if (std::fabs(bestPoint.z - end.z) > m) return ERR_OK;
  bestPoint.z = end.z;
  RingNode_t* cutNode = atEnd ? RingLastNode(cut) : cut->nodes;
  // The end is given as parameter 0 at its own vertex. The last vertex of a cut with 5 vertices is
  // therefore index 4, not parameter 1 of segment 3.
  const int32_t cutIndex = atEnd ? RingCount(cut) - 1 : 0;
  const ErrorKind rc = TraceCrossingAdd(&end, cut, cutNode, 0.0, cutIndex, &bestPoint, bestTrace, bestNode, bestParam,
                                        ValleyNodeIndex(bestTrace, bestNode), crossings);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrcValley);
}

// Builds one side as a new trace. The list owns it once it is appended; until then any failure
// destroys it here.
ErrorKind ValleyAddSide(const std::vector<Vec3_t>& points, TraceListNode_t** sides) {
  Trace_t* t = nullptr;
  for (const Vec3_t& p : points) {
    const ErrorKind rc = TraceAddPoint(&p, &t);
    if (rc != ERR_OK) {
      RingDestroy(&t);
      return ErrorFail(rc, kSrcValley);
    }
  }
  const ErrorKind rc = TraceListAppend(t, sides);
  if (rc != ERR_OK) {
    RingDestroy(&t);
    return ErrorFail(rc, kSrcValley);
  }
  return ERR_OK;
}

// The array holds the lists only as plain pointers, so each list is freed before the array. A null
// set is accepted because the callers' cleanup also runs when the set was never created.
void ValleyFreeSets(ArrayPtr_t* set) {
  if (set == nullptr) return;
  for (int i = 0; i < set->count; ++i) {
    auto* l = static_cast<TraceListNode_t*>(set->items[i]);
    TraceFreeList(&l);
  }
  ArrayPtrFree(set);
}

// The level or plane cuts (set 0, consumed) chained through the pieces of
// the band's sides into pass groups appended to *out.
ErrorKind ValleyChainCuts(double m, int32_t linking, bool splitAll, const TraceListNode_t* traces, ArrayPtr_t* levels,
                          TraceListListNode_t** out) {
  // All four are released at the end whether or not a step failed, so they start as null and each
  // step runs only while rc is still good. The level sets remain the caller's to free.
  TraceListNode_t* sides = nullptr;
  Array_t* crossings = nullptr;
  ArrayPtr_t* pieces = nullptr;
  TraceListListNode_t* chained = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(TraceCrossing_t)), 64, 64, &crossings);
  if (rc == ERR_OK) rc = ArrayPtrCreate(4, 4, &pieces);
  if (rc == ERR_OK) rc = ValleyMeshSides(m, traces, levels, &sides, crossings);
  if (rc == ERR_OK && sides != nullptr) {
    // The pieces of the sides get the tag of the group's first trace, or 0 if there is none.
    const int32_t tag = traces != nullptr && traces->trace != nullptr ? traces->trace->tag : 0;
    TraceListNode_t* s = sides;
    do {
      double zlo = INFINITY, zhi = -INFINITY;
      RingNode_t* n = s->trace->nodes;
      do {
        zlo = std::min(zlo, TraceNodeVertex(n)->z);
        zhi = std::max(zhi, TraceNodeVertex(n)->z);
        n = RingNodeNext(n);
      } while (n != s->trace->nodes);
      // For level cuts, a side whose heights stay within m is left out, so it offers no pieces to
      // chain through. For plane cuts splitAll is set and all sides take part.
      if (splitAll || zhi - zlo > m) {
        TraceListNode_t* split = nullptr;
        rc = TraceSplitAtCrossings(crossings, s->trace, &split);
        if (rc == ERR_OK) TraceListSetTag(tag, split);
        // Once added, the pieces belong to the array. If the splitting or the adding fails, they
        // are still held here and are freed on the next line.
        if (rc == ERR_OK && split != nullptr) rc = ArrayPtrAdd(split, pieces);
        if (rc != ERR_OK) TraceFreeList(&split);
      }
      s = TraceListNext(s);
    } while (rc == ERR_OK && s != sides);
  }
  if (rc == ERR_OK) {
    // Zig-zag needs the chaining that may run through the cuts in both directions; the other
    // linking kinds keep the direction the cuts were given.
    rc = linking == TWO_CURVES_LINK_ZIGZAG ? TraceGraphChainTwoSetsBidirectional(m, levels, pieces, &chained)
                                           : TraceGraphChainTwoSets(0, m, levels, pieces, &chained);
  }
  // Each chained pass with vertices becomes a group of its pieces.
  while (rc == ERR_OK && chained != nullptr) {
    BsListNode_t* head = chained;
    BsListNode_t* first = nullptr;
    BsListPopFirst(&head, &first);
    chained = static_cast<TraceListListNode_t*>(head);
    auto* pass = static_cast<TraceListListNode_t*>(first);
    // Cleaning can leave a chain without traces. Its group node is then freed instead of being
    // passed on empty.
    TraceListClean(&pass->traces);
    if (pass->traces == nullptr) {
      free(pass);
      continue;
    }
    BsListAppendTyped(pass, out);
  }
  TraceListListFree(&chained);
  TraceFreeList(&sides);
  ArrayFree(crossings);
  ValleyFreeSets(pieces);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrcValley);
}

// The driver loop shared by the level and plane variants: per group the
// mesh, the cuts (by `cutGroup`), the chaining; then the joining.
template <typename CutGroup>
ErrorKind ValleyMeshCutAndChain(CProgressMonitor* progress, int32_t linking, double stepover, ProjSetup_t* setup,
                                bool splitAll, TraceListListNode_t** groups, CutGroup cutGroup) {
  // Both callers rely on these checks: their cutGroup divides by the stepover and is first called
  // after it is known to be above the minimum.
  if (groups == nullptr || setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrcValley);
  if (std::isnan(stepover) || !(stepover > kTwoCurvesMinStep)) return ErrorFail(ERR_TWO_CURVES_STEPOVER, kSrcValley);
  const double m = 0.5 * (setup->insideTol + setup->outsideTol);
  ErrorKind rc = ValleyMeshPrepare(progress, m, *groups);
  if (rc != ERR_OK) return ErrorFail(rc, kSrcValley);
  ValleyMeshOwner owner;
  const int32_t capacity = std::max<int32_t>(1, ValleyMeshTriangleEstimate(*groups));
  rc = MeshCreate(kValleyMeshName, &capacity, &owner.mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrcValley);
  TraceListListNode_t* made = nullptr;
  while (*groups != nullptr) {
    // The steps of one group are chained through rc, so after a cancel or a failure the rest is
    // skipped and a single place frees the level sets and the finished passes.
    if (ValleyCancelled(progress) != 0) rc = ERR_CANCELLED;
    if (rc == ERR_OK) rc = ValleyMeshBuild(nullptr, (*groups)->traces, owner.mesh);
    ArrayPtr_t* levels = nullptr;
    if (rc == ERR_OK) rc = ArrayPtrCreate(16, 16, &levels);
    bool any = false;
    if (rc == ERR_OK) rc = cutGroup(m, (*groups)->traces, owner.mesh, levels, &any);
    // A group that was not cut at all adds no passes, yet it is removed below like the others.
    if (rc == ERR_OK && any) rc = ValleyChainCuts(m, linking, splitAll, (*groups)->traces, levels, &made);
    ValleyFreeSets(levels);
    if (rc != ERR_OK) {
      TraceListListFree(&made);
      return ErrorFail(rc, kSrcValley);
    }
    // Taken off only after its cuts are chained, so on a failure the unfinished group is still in
    // *groups.
    TraceListListNode_t* group = ValleyPopGroup(groups);
    TraceFreeList(&group->traces);
    free(group);
  }
  *groups = made;
  if (ValleyCancelled(progress) != 0) return ErrorFail(ERR_CANCELLED, kSrcValley);
  rc = TwoCurvesJoinPasses(progress, stepover, setup, *groups);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrcValley);
}

// Moves a cut list into the level sets. Afterwards *cuts is null, so the caller's own cleanup
// cannot free it a second time. An empty list makes no entry and leaves *any as it was.
ErrorKind ValleyAddCutList(TraceListNode_t** cuts, ArrayPtr_t* levels, bool* any) {
  if (*cuts == nullptr) return ERR_OK;
  const ErrorKind rc = ArrayPtrAdd(*cuts, levels);
  if (rc != ERR_OK) {
    TraceFreeList(cuts);
    return ErrorFail(rc, kSrcValley);
  }
  *cuts = nullptr;
  *any = true;
  return ERR_OK;
}

}  // namespace

// Builds the outline of the band from the ends of its traces, then ties both ends of each cut to
// it. New sides are added to the list the caller passes; with null cuts only the sides are made.
ErrorKind ValleyMeshSides(double m, const TraceListNode_t* traces, ArrayPtr_t* cuts, TraceListNode_t** sides,
                          Array_t* crossings) {
  if (sides == nullptr || crossings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrcValley);
  if (traces == nullptr) return ERR_OK;
  std::vector<const Trace_t*> t;
  const TraceListNode_t* n = traces;
  do {
    if (n->trace != nullptr && n->trace->nodes != nullptr) t.push_back(n->trace);
    n = TraceListNext(n);
  } while (n != traces);
  if (t.empty()) return ERR_OK;
  const auto first = [](const Trace_t* x) { return TraceVertexPos(TraceFirstVertex(x)); };
  const auto last = [](const Trace_t* x) { return TraceVertexPos(TraceLastVertex(x)); };
  // The band closes on itself when the first and last trace coincide at both ends, measured in 3D.
  // It then has two separate borders instead of one outline around it. A single trace would match
  // itself, so it is excluded.
  const bool closed = t.size() > 1 && geo::Dist(first(t.front()), first(t.back())) <= kValleyNearEndsTols * m &&
                      geo::Dist(last(t.front()), last(t.back())) <= kValleyNearEndsTols * m;
  std::vector<Vec3_t> a, b;
  ErrorKind rc = ERR_OK;
  if (closed) {
    // One border follows the last vertices in list order, the other the first vertices in reverse.
    // They run in opposite directions, just as the two long sides do in the open outline below.
    for (const Trace_t* x : t) a.push_back(last(x));
    for (size_t i = t.size(); i-- > 0;) b.push_back(first(t[i]));
    rc = ValleyAddSide(a, sides);
    if (rc == ERR_OK) rc = ValleyAddSide(b, sides);
  } else {
    std::vector<RingNode_t*> nodes;
    ValleyReadNodes(t.front(), &nodes);
    // The open outline goes along the first trace, over the last vertices, back along the final
    // trace and home over the first vertices. Three traces from F0, F1, F2 to L0, L1, L2 give F0
    // L0 L1 L2 F2 F1 F0, so the outline ends where it began.
    for (RingNode_t* x : nodes) a.push_back(TraceVertexPos(TraceNodeVertex(x)));
    for (size_t i = 1; i < t.size(); ++i) a.push_back(last(t[i]));
    if (t.size() > 1) {
      ValleyReadNodes(t.back(), &nodes);
      // Starts at the last but one vertex because the loop above has already added the final
      // trace's last vertex. It runs down to and includes its first vertex.
      for (size_t i = nodes.size() - 1; i-- > 0;) a.push_back(TraceVertexPos(TraceNodeVertex(nodes[i])));
    }
    // Starts at the last but one trace, since the final trace's first vertex is already in. With
    // one trace the loop does nothing and the side is that trace itself.
    for (size_t i = t.size() - 1; i-- > 0;) a.push_back(first(t[i]));
    rc = ValleyAddSide(a, sides);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrcValley);
  if (cuts == nullptr || *sides == nullptr) return ERR_OK;
  for (int i = 0; i < cuts->count; ++i) {
    TraceListNode_t* list = static_cast<TraceListNode_t*>(cuts->items[i]);
    if (list == nullptr) continue;
    TraceListNode_t* c = list;
    do {
      if (c->trace != nullptr && RingCount(c->trace) >= 2) {
        rc = ValleyCrossEnd(m, c->trace, false, *sides, crossings);
        if (rc == ERR_OK) rc = ValleyCrossEnd(m, c->trace, true, *sides, crossings);
        if (rc != ERR_OK) return ErrorFail(rc, kSrcValley);
      }
      c = TraceListNext(c);
    } while (c != list);
  }
  return ERR_OK;
}

// Cuts each group at evenly spaced heights from top to bottom. The projection context and its
// position buffer are made once and shared by the orienting of all levels, so they must outlive
// the driver call.
ErrorKind ValleyMeshHorizontal(CProgressMonitor* progress, int32_t linking, int32_t unused, double stepover,
                               ProjSetup_t* setup, TraceListListNode_t** groups) {
  (void)unused;
  if (setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrcValley);
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(TposResult_t)), 500, 500, &positions);
  if (rc == ERR_OK) rc = ProjContextCreate(setup, nullptr, nullptr, positions, nullptr, nullptr, &context);
  if (rc != ERR_OK) {
    ArrayFree(positions);
    return ErrorFail(rc, kSrcValley);
  }
  const auto cutGroup = [&](double m, const TraceListNode_t* traces, Mesh_t* mesh, ArrayPtr_t* levels,
                            bool* any) -> ErrorKind {
    double zlo = INFINITY, zhi = -INFINITY;
    const TraceListNode_t* n = traces;
    if (n != nullptr) {
      do {
        // No test for missing traces is needed here: the preparation, which runs before this, has
        // dropped those with fewer than two vertices.
        RingNode_t* v = n->trace->nodes;
        do {
          zlo = std::min(zlo, TraceNodeVertex(v)->z);
          zhi = std::max(zhi, TraceNodeVertex(v)->z);
          v = RingNodeNext(v);
        } while (v != n->trace->nodes);
        n = TraceListNext(n);
      } while (n != traces);
    }
    // With no traces the limits are still infinite the wrong way round, and the group is left
    // without cuts.
    if (!(zhi >= zlo)) return ERR_OK;
    // Half of m is kept off at the top and at the bottom, so the outermost planes cut just inside
    // the band instead of grazing its edge.
    const double h = zhi - zlo - m;
    int32_t count = 0;
    // Checked in floating point before the conversion, because a quotient too large for 32 bits
    // must not be cast.
    if (h / stepover + 1.0 > kTwoCurvesMaxRungs) return ErrorFail(ERR_BAD_ARG, kSrcValley);
    // For heights 0 to 10, m = 0.1 and a stepover of 3, h = 9.9 and count = trunc(3.3) + 1 = 4.
    // The levels are 9.95, 7.475, 5, 2.525 and 0.05, so the spacing does not exceed the stepover.
    // A band lower than m has a negative h and uses 1, so the division by count below is always
    // defined.
    count = h >= 0.0 ? static_cast<int32_t>(std::trunc(h / stepover)) + 1 : 1;
    for (int32_t i = 0; i <= count; ++i) {
      const Vec3_t point{0.0, 0.0, zhi - 0.5 * m - i * h / count};
      const Vec3_t normal{0.0, 0.0, 1.0};
      TraceListNode_t* cuts = nullptr;
      ErrorKind r = MeshPlaneSection(&point, nullptr, &normal, mesh, m, 0, 0, &cuts);
      // Small pieces are dropped before the orienting, which then has no work with them. The
      // reversal for linking kind 1 must follow the orienting, as that sets the direction to be
      // reversed.
      if (r == ERR_OK) r = TraceListDropSmall(stepover, stepover * stepover, &cuts);
      if (r == ERR_OK && cuts != nullptr) r = TahScanOrientTraces(0, m, positions, context, cuts);
      if (r == ERR_OK && linking == TWO_CURVES_LINK_REVERSED && cuts != nullptr) r = TraceListReverse(cuts);
      if (r == ERR_OK) r = TraceListClean(&cuts);
      if (r == ERR_OK) r = ValleyAddCutList(&cuts, levels, any);
      if (r != ERR_OK) {
        TraceFreeList(&cuts);
        return ErrorFail(r, kSrcValley);
      }
    }
    return ERR_OK;
  };
  rc = ValleyMeshCutAndChain(progress, linking, stepover, setup, false, groups, cutGroup);
  // The context was created on the position buffer, so it is freed before the buffer.
  ProjContextFree(&context);
  ArrayFree(positions);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrcValley);
}

// Cuts each group with upright parallel planes. d is the direction of the cuts in plan and e the
// direction in which the planes advance, to the left of d for side 0 and to the right otherwise.
// At angle 0 and side 0, d is +x and e is +y.
ErrorKind ValleyMeshParallel(CProgressMonitor* progress, int32_t linking, double stepover, double angle, int32_t side,
                             ProjSetup_t* setup, TraceListListNode_t** groups) {
  const double alpha = angle * kPi / 180.0;
  const Vec3_t d{std::cos(alpha), std::sin(alpha), 0.0};
  const double beta = side == 0 ? alpha + kPi / 2.0 : alpha - kPi / 2.0;
  const Vec3_t e{std::cos(beta), std::sin(beta), 0.0};
  const Vec3_t normal{-e.x, -e.y, -0.0};
  const auto cutGroup = [&](double m, const TraceListNode_t* traces, Mesh_t* mesh, ArrayPtr_t* levels,
                            bool* any) -> ErrorKind {
    // s is the position along d and g the offset to the left of d; at angle 0 they are x and y.
    // Only the end vertices are measured, so a trace that bulges beyond its ends does not widen
    // the range.
    double smin = INFINITY, smax = -INFINITY, gmin = INFINITY, gmax = -INFINITY;
    const TraceListNode_t* n = traces;
    if (n == nullptr) return ERR_OK;
    do {
      for (const TraceVertex_t* v : {TraceFirstVertex(n->trace), TraceLastVertex(n->trace)}) {
        const double s = v->x * d.x + v->y * d.y;
        const double g = d.x * v->y - d.y * v->x;
        smin = std::min(smin, s);
        smax = std::max(smax, s);
        gmin = std::min(gmin, g);
        gmax = std::max(gmax, g);
      }
      n = TraceListNext(n);
    } while (n != traces);
    // Chooses the end of the band at which the cuts start. Side 0 starts at the largest s and side
    // 1 at the smallest; linking kind 1 swaps the two.
    const bool fromMax = (linking == TWO_CURVES_LINK_REVERSED && side != 0) ||
                         (linking != TWO_CURVES_LINK_REVERSED && side != 1);
    // The reference station lies one unit outside the band, so it is beyond the ends of all traces
    // and the nearer end of a cut is the one on that side.
    const double f = fromMax ? smax + 1.0 : smin - 1.0;
    const double q = (gmax - gmin - m) / stepover;
    // The negated comparison also refuses a quotient that is not a number, and it comes before the
    // conversion to 32 bits.
    if (!(q < kTwoCurvesMaxRungs)) return ErrorFail(ERR_BAD_ARG, kSrcValley);
    const int32_t count = std::max(0, static_cast<int32_t>(std::trunc(q)));
    // Half of what the whole steps leave over goes to either side, which centres the planes. For
    // offsets 0 to 10, m = 0.1 and a stepover of 3, q = 3.3, count = 3 and o = 0.5. Side 0 cuts at
    // 0.5, 3.5, 6.5 and 9.5.
    const double o = std::fabs(gmax - gmin - count * stepover) / 2.0;
    // On the other side e points the opposite way, so offsets along it are negated. The same
    // example starts at -9.5 and ends at -0.5, which are the same planes taken in reverse order.
    const double g0 = side == 0 ? gmin + o : -gmax + o;
    for (int32_t i = 0; i <= count; ++i) {
      const double g = g0 + i * stepover;
      const Vec3_t point{f * d.x + g * e.x, f * d.y + g * e.y, 0.0};
      // The point one stepover further along e at the reference station. Each cut is turned to
      // start at its end nearer this point, so the cuts of a group all leave from the same side of
      // the band.
      const Vec3_t ahead{point.x + stepover * e.x, point.y + stepover * e.y, 0.0};
      TraceListNode_t* cuts = nullptr;
      ErrorKind r = MeshPlaneSection(&point, nullptr, &normal, mesh, m, 0, 0, &cuts);
      // The monitor is asked for each plane, after the section, so a cancel goes through the
      // common cleanup that frees the cuts just made.
      if (r == ERR_OK && ValleyCancelled(progress) != 0) r = ERR_CANCELLED;
      if (r == ERR_OK) r = TraceListClean(&cuts);
      if (r == ERR_OK && cuts != nullptr) {
        TraceListNode_t* c = cuts;
        do {
          const TraceVertex_t* a = TraceFirstVertex(c->trace);
          const TraceVertex_t* b = TraceLastVertex(c->trace);
          if (std::hypot(a->x - ahead.x, a->y - ahead.y) > std::hypot(b->x - ahead.x, b->y - ahead.y)) {
            RingReverse(c->trace);
          }
          c = TraceListNext(c);
        } while (c != cuts);
      }
      if (r == ERR_OK) r = ValleyAddCutList(&cuts, levels, any);
      if (r != ERR_OK) {
        TraceFreeList(&cuts);
        return ErrorFail(r, kSrcValley);
      }
    }
    return ERR_OK;
  };
  const ErrorKind rc = ValleyMeshCutAndChain(progress, linking, stepover, setup, true, groups, cutGroup);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrcValley);
}

// Passes projected onto the part: the projector's sink, the bridging of
// unreached stretches, the simplification, the trace of the positions and
// the writers of passes, lists, chains, region trees and region boundaries.
#include "position/PathProject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/cv.h"
#include "base/tol.h"
#include "position/PathOutput.h"
#include "position/Proj.h"
#include "trace/tracePolyline.h"

namespace {

// Feeds the vertices of a trace to a projector whose sink appends tool positions to a ring, then
// works on that ring in place and hands the result on. PathProjectTrace turns the bridged ring
// into a new trace, while the writers go through PathProjectOutputPass, which also thins the ring
// and writes it to the CL document. The list, chain, tree and region writers differ in the order
// they visit traces and in who holds the state carried between passes. The sink appends, so the
// ring must be empty before each run, and gaps must be filled before thinning, which compares tool
// points without looking at the valid flag.
const char kSrc[] = "src/PathProject";

// The payload is reinterpreted without a check, so a ring read through this must hold TposResult_t
// payloads.
TposResult_t* At(RingNode_t* node) { return static_cast<TposResult_t*>(node->payload); }

// A position the gap filling keeps as it is: valid with a finite tool point
// (the projector's solvers never give another, but a bridge from a NaN
// height would spread it over the whole gap).
bool Reached(const TposResult_t* p) {
  return TposIsValid(p) != 0 && std::isfinite(p->toolPosition.x) && std::isfinite(p->toolPosition.y) &&
         std::isfinite(p->toolPosition.z);
}

// Takes a snapshot of the node pointers from first to last. The ring is circular, so the walk ends
// on coming back to the first node. Callers can then recycle nodes while looping over the snapshot
// without following links that have just changed.
std::vector<RingNode_t*> Nodes(const Ring_t* ring) {
  std::vector<RingNode_t*> nodes;
  RingNode_t* first = RingFirstNode(ring);
  if (first == nullptr) return nodes;
  for (RingNode_t* n = first;;) {
    nodes.push_back(n);
    n = RingNodeNext(n);
    if (n == first) break;
  }
  return nodes;
}

double PointToChord(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  Vec3_t foot{};
  double t = -1, d = 0;
  // A failed projection counts as infinitely far, so no tolerance test passes on it and the
  // position is not dropped on its account.
  if (CvProjectOnSegment3D(&p, &a, &b, &foot, &t, &d) != ERR_OK) return HUGE_VAL;
  return d;
}

// How far p stands above or below the chord a-b over p's place along it in
// XY: the depth a tool moved along the chord comes under a dropped position
// on a steep slope, where the distance in space is shorter by the slope's
// steepness. 0 over a chord shorter in XY than the tolerance (a plunge or a
// step between two bracketing positions), which the distance in space
// judges alone.
double HeightOffChord(double tolerance, const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  // Example: for the chord (0,0,0) to (10,0,100) and p at (5,0,51), the chord's height at p is 50
  // and the result is 1, although p is only about 0.0995 from the chord in space. At a tolerance
  // of 0.1 the distance alone would let p go.
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double L2 = dx * dx + dy * dy;
  if (!(L2 > tolerance * tolerance)) return 0.0;
  // The clamp keeps the foot on the chord: a p beyond an end in XY is compared with the height of
  // that end, not with the chord extended.
  const double t = std::min(1.0, std::max(0.0, ((p.x - a.x) * dx + (p.y - a.y) * dy) / L2));
  return std::fabs(p.z - (a.z + t * (b.z - a.z)));
}

// Whether p lies within tolerance of the chord a-b in space and in height.
bool NearChord(double tolerance, const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  return PointToChord(p, a, b) <= tolerance && HeightOffChord(tolerance, p, a, b) <= tolerance;
}

double PathStep(const TposResult_t* a, const TposResult_t* b) {
  return std::hypot(b->pathPoint.x - a->pathPoint.x, b->pathPoint.y - a->pathPoint.y);
}

// Fills the invalid positions strictly between the valid nodes p and s.
void Bridge(const std::vector<RingNode_t*>& run, const TposResult_t* p, TposResult_t* s) {
  // A first pass over the run sums the XY path length from p through every invalid position to s,
  // since the fractions below need the total. The path points are used because the invalid
  // positions have no usable tool point.
  double L = 0;
  const TposResult_t* prev = p;
  for (RingNode_t* n : run) {
    L += PathStep(prev, At(n));
    prev = At(n);
  }
  L += PathStep(prev, s);
  double t = 0;
  prev = p;
  for (RingNode_t* n : run) {
    TposResult_t* q = At(n);
    t += PathStep(prev, q);
    prev = q;
    q->toolPosition.x = q->pathPoint.x;
    q->toolPosition.y = q->pathPoint.y;
    // Example: with path points at x = 0 (p, height 10), 2, 5 and 10 (s, height 20), L is 10, the
    // fractions are 0.2 and 0.5, and the bridged heights are 12 and 15.
    if (L > kPathProjectMinLength) {
      const double f = t / L;
      q->toolPosition.z = p->toolPosition.z + f * (s->toolPosition.z - p->toolPosition.z);
      q->contactNormal = Vec3_t{f * s->contactNormal.x + (1 - f) * p->contactNormal.x,
                                f * s->contactNormal.y + (1 - f) * p->contactNormal.y,
                                f * s->contactNormal.z + (1 - f) * p->contactNormal.z};
    } else {
      // All path points practically coincide, so t / L would divide by almost nothing. The mean
      // height and the normal of p stand in for the interpolation.
      q->toolPosition.z = (p->toolPosition.z + s->toolPosition.z) / 2;
      q->contactNormal = p->contactNormal;
    }
    // Marks the position as filled; without the flag the last loop of PathProjectFillGaps would
    // remove it again.
    q->flags |= TPOS_F_VALID;
  }
  // Only XY moves; s keeps its own height and normal. As s is the start of the next bridge, that
  // one interpolates from the same height.
  s->toolPosition.x = s->pathPoint.x;
  s->toolPosition.y = s->pathPoint.y;
}

}  // namespace

// The void pointer matches the projector's sink signature; it must be the positions ring. A failed
// RingAdd is returned to the projector instead of being swallowed.
ErrorKind PathProjectAppendPoint(void* ring, TposResult_t* position) {
  if (ring == nullptr || position == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RingAdd(static_cast<Ring_t*>(ring), position);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

void PathProjectFillGaps(Ring_t* positions) {
  const std::vector<RingNode_t*> nodes = Nodes(positions);
  if (nodes.empty()) return;
  RingNode_t* lastValid = nullptr;
  std::vector<RingNode_t*> run;
  for (RingNode_t* n : nodes) {
    if (!Reached(At(n))) {
      // Clears the flag of a position that claims to be valid but has a tool point that is not
      // finite. The removal below tests the flag alone and would otherwise keep it.
      At(n)->flags &= ~static_cast<uint32_t>(TPOS_F_VALID);
      // Invalid positions before the first valid one are not collected, as there is no height to
      // start a bridge from. Those after the last valid one are collected but never bridged.
      // Example: for invalid, valid, invalid, valid, invalid, only the middle one is filled and
      // the two outer ones are removed.
      if (lastValid != nullptr) run.push_back(n);
      continue;
    }
    if (lastValid != nullptr && !run.empty()) Bridge(run, At(lastValid), At(n));
    run.clear();
    lastValid = n;
  }
  // What is still invalid lies before the first or after the last valid one.
  for (RingNode_t* n : nodes) {
    if (TposIsValid(At(n)) == 0) RingRecycleNodeUnchecked(n, positions);
  }
}

void PathProjectSimplify(double tolerance, Ring_t* positions) {
  std::vector<RingNode_t*> nodes = Nodes(positions);
  const size_t count = nodes.size();
  // With fewer than three positions there is none between two others, and the ends are always
  // kept.
  if (count < 3) return;
  std::vector<uint8_t> dropped(count, 0);
  // Every position strictly between the anchor and the candidate B has been
  // dropped, and all of them lie within tolerance of the chord from the
  // anchor to B: dropping B moves the chord to A-C, against which they are
  // measured again.
  size_t a = 0;
  // The candidate b runs from the second to the last but one position. The anchor a stays put
  // while positions are dropped and moves to b when b is kept. Example at tolerance 0.1: heights
  // 0, 0, 0, 5 at x = 0, 1, 2, 3 drop x = 1, but x = 2 stays, because the chord from 0 to 3 passes
  // 3.33 above it.
  for (size_t b = 1; b + 1 < count; ++b) {
    const Vec3_t& A = At(nodes[a])->toolPosition;
    const Vec3_t& B = At(nodes[b])->toolPosition;
    const Vec3_t& C = At(nodes[b + 1])->toolPosition;
    // The height test applies to every way of dropping B, also when B is close to A or C. The
    // reach limit bounds the loop below to 255 positions measured again per candidate.
    bool drop = b - a <= static_cast<size_t>(kPathProjectAnchorReach) &&
                HeightOffChord(tolerance, B, A, C) <= tolerance &&
                (VecDistanceWithin(tolerance, &B, &A) != 0 || VecDistanceWithin(tolerance, &C, &B) != 0 ||
                 PointToChord(B, A, C) <= tolerance);
    // Goes back over the positions dropped since the anchor, nearest first, and stops at the first
    // that the new chord misses. Right after the anchor, k starts at a and the loop does not run.
    for (size_t k = b - 1; drop && k > a; --k) {
      drop = NearChord(tolerance, At(nodes[k])->toolPosition, A, C);
    }
    if (drop) {
      At(nodes[b])->status = kPathProjectDropped;
      dropped[b] = 1;
    } else {
      a = b;
    }
  }
  // Recycling waits until the scan is over, because the loop above still reads the tool points of
  // dropped nodes.
  for (size_t i = 0; i < count; ++i) {
    if (dropped[i] != 0) RingRecycleNodeUnchecked(nodes[i], positions);
  }
}

ErrorKind PathProjectPositionsToTrace(const Ring_t* positions, Trace_t** out) {
  if (positions == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  Trace_t* t = nullptr;
  ErrorKind rc = TraceCreate(&t);
  RingNode_t* first = RingFirstNode(positions);
  for (RingNode_t* n = first; rc == ERR_OK && n != nullptr;) {
    TraceVertex_t v;
    memset(&v, 0, sizeof v);
    // Only the position is set; the memset before it leaves no stale stack bytes in the other
    // vertex fields.
    TraceVertexSetPos(&v, At(n)->toolPosition);
    rc = TraceAddVertex(t, &v);
    n = RingNodeNext(n) == first ? nullptr : RingNodeNext(n);
  }
  if (rc != ERR_OK) {
    // A trace is itself a ring, so RingDestroy releases the partly filled one. The caller's out
    // stays null on failure.
    RingDestroy(&t);
    return ErrorFail(rc, kSrc);
  }
  *out = t;
  return ERR_OK;
}

double PathProjectThinTolerance(const ProjSetup_t* setup) {
  // Example: tolerances of 0.01 inside and 0.03 outside have a mean of 0.02, so the writers thin
  // at 0.002.
  return kPathProjectThinShare * 0.5 * (setup->insideTol + setup->outsideTol);
}

ErrorKind PathProjectRunTrace(Trace_t* trace, ProjPolyline_t* projector) {
  if (trace == nullptr || projector == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The cursor lives on the stack and remembers how far the projector has read, so each run starts
  // again at the first vertex of the trace.
  TraceVertexCursor_t cursor{trace, RingFirstNode(trace), nullptr};
  ErrorKind rc = ProjPolylineSetSource(&cursor, [](void* data, Vec3_t* point, int32_t* flag) {
    return TraceCursorNextPoint(static_cast<TraceVertexCursor_t*>(data), point, flag);
  }, projector);
  if (rc == ERR_OK) rc = ProjPolylineRun(projector);
  // The cursor dies with this frame: the projector keeps no source.
  ProjPolylineSetSource(nullptr, nullptr, projector);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PathProjectNodePasses(const TraceNestNode_t* node, PathProjectPassVisit_t visit, void* data) {
  if (node == nullptr || visit == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double chord = 0;
  // Read once for the whole node; if the table cannot be read, no pass is visited.
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &chord);
  for (TraceListListNode_t* group = node->traceLists; rc == ERR_OK && group != nullptr;) {
    for (TraceListNode_t* n = group->traces; rc == ERR_OK && n != nullptr;) {
      if (n->trace != nullptr) {
        Trace_t* polyline = nullptr;
        // Only a pass with arcs is copied to a polyline; others go to the visitor as they are, so
        // a visitor that changes the trace would change the caller's pass.
        if (TraceArcSegmentCount(n->trace) > 0) rc = TraceToPolyline(chord, n->trace, &polyline);
        if (rc == ERR_OK) rc = visit(data, n, polyline != nullptr ? polyline : n->trace);
        // Runs after a failed visit as well, so the polyline does not leak. A visitor must not
        // keep the trace pointer beyond its call.
        RingDestroy(&polyline);
      }
      n = TraceListNext(n) == group->traces ? nullptr : TraceListNext(n);
    }
    // Both lists are circular, so coming back to the head marks the end and is turned into null to
    // stop the loop.
    group = group->next == node->traceLists ? nullptr : static_cast<TraceListListNode_t*>(group->next);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PathProjectWalkTree(TraceNestNode_t* tree, PathProjectNodeVisit_t visit, void* data) {
  if (visit == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  for (TraceNestNode_t* node = tree; rc == ERR_OK && node != nullptr;) {
    // The node's children and next link are read after the visit, so a visitor must not free or
    // unlink the node it is given. Example: siblings A and D, where A has children B and C, are
    // visited as A, B, C, D.
    rc = visit(data, node);
    if (rc == ERR_OK && node->children != nullptr) rc = PathProjectWalkTree(node->children, visit, data);
    node = TraceNestNext(node) == tree ? nullptr : TraceNestNext(node);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PathProjectTrace(CProgressMonitor* monitor, Trace_t* trace, ProjPolyline_t* projector, Ring_t* positions,
                           Trace_t** out) {
  // Cleared before the argument check, so a caller that passes a valid out finds null there after
  // any failure.
  if (out != nullptr) *out = nullptr;
  if (trace == nullptr || projector == nullptr || positions == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = RingClear(positions);
  if (rc == ERR_OK) rc = PathProjectRunTrace(trace, projector);
  // The monitor is asked before the gaps are filled, so a cancelled run yields no trace; the
  // positions collected so far stay in the ring.
  if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
  if (rc == ERR_OK) {
    PathProjectFillGaps(positions);
    rc = PathProjectPositionsToTrace(positions, out);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// Owns a projector over a set-up with PathProjectAppendPoint into a
// positions ring of its own.
struct PassProjection {
  Ring_t* positions = nullptr;
  ProjPolyline_t* projector = nullptr;
  ~PassProjection() {
    // The projector goes first, since its sink points at the positions ring. Both handles start
    // null, so this also runs after a Create that failed halfway.
    ProjPolylineFree(&projector);
    RingDestroy(&positions);
  }
  ErrorKind Create(ProjSetup_t* setup) {
    ErrorKind rc = RingCreateReserved(sizeof(TposResult_t), kPathProjectReserve, &positions);
    if (rc == ERR_OK) rc = ProjPolylineCreate(setup, nullptr, nullptr, positions, PathProjectAppendPoint, &projector);
    return rc;
  }
};

}  // namespace

ErrorKind PathProjectOutputPass(CProgressMonitor* monitor, Trace_t* trace, ProjPolyline_t* projector,
                                double clearanceZ, TposResult_t* lastPosition, int32_t* newPass, Vec3_t* direction,
                                Ring_t* positions, ClsDocument_t* cl) {
  // The set-up behind the projector is needed for the thinning tolerance, and the payload size is
  // checked because the ring is read as TposResult_t.
  if (trace == nullptr || projector == nullptr || projector->context == nullptr ||
      projector->context->setup == nullptr || lastPosition == nullptr || newPass == nullptr ||
      direction == nullptr || positions == nullptr || positions->payloadSize < static_cast<int>(sizeof(TposResult_t)) ||
      cl == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = RingClear(positions);
  if (rc == ERR_OK) rc = PathProjectRunTrace(trace, projector);
  if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
  if (rc == ERR_OK) {
    PathProjectFillGaps(positions);
    // Bridged positions often lie on a straight line between two reached ones, so thinning after
    // the bridging can remove many of them again.
    PathProjectSimplify(PathProjectThinTolerance(projector->context->setup), positions);
    *newPass = 1;
    rc = PathOutputPositionRing(clearanceZ, lastPosition, newPass, direction, positions, cl);
  }
  // Empties the ring on failure and cancel too. An earlier error takes precedence over one from
  // the clearing.
  const ErrorKind cleared = RingClear(positions);
  if (rc == ERR_OK) rc = cleared;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PathProjectOutputTraces(CProgressMonitor* monitor, ProjSetup_t* setup, double clearanceZ,
                                  TraceListNode_t* traces, TposResult_t* lastPosition, int32_t* newPass,
                                  ClsDocument_t* cl) {
  if (setup == nullptr || traces == nullptr || lastPosition == nullptr || newPass == nullptr || cl == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  PassProjection work;
  ErrorKind rc = work.Create(setup);
  // Starts at zero for each call and is then carried from trace to trace, while lastPosition and
  // newPass belong to the caller and carry on into its next call.
  Vec3_t direction{0, 0, 0};
  for (TraceListNode_t* n = traces; rc == ERR_OK;) {
    if (n->trace != nullptr) {
      rc = PathProjectOutputPass(monitor, n->trace, work.projector, clearanceZ, lastPosition, newPass, &direction,
                                 work.positions, cl);
    }
    // Asked after every list entry, also one without a trace. Passes already written stay in the
    // document after a cancel.
    if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
    n = TraceListNext(n);
    if (n == traces) break;
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PathProjectChains(CProgressMonitor* monitor, ProjSetup_t* setup, double clearanceZ,
                            TraceListListNode_t* chains, ClsDocument_t* cl) {
  if (setup == nullptr || chains == nullptr || cl == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  PassProjection work;
  ErrorKind rc = work.Create(setup);
  TposResult_t last;
  // There is no earlier position to link from, so the writer state starts as all zeros; from the
  // first written pass on, it is shared by all groups.
  memset(&last, 0, sizeof last);
  Vec3_t direction{0, 0, 0};
  for (TraceListListNode_t* group = chains; rc == ERR_OK;) {
    for (TraceListNode_t* n = group->traces; rc == ERR_OK && n != nullptr;) {
      int32_t newPass = 1;
      if (n->trace != nullptr) {
        rc = PathProjectOutputPass(monitor, n->trace, work.projector, clearanceZ, &last, &newPass, &direction,
                                   work.positions, cl);
      }
      if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
      n = TraceListNext(n) == group->traces ? nullptr : TraceListNext(n);
    }
    group = static_cast<TraceListListNode_t*>(group->next);
    if (group == chains) break;
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// The writer state of a region-tree walk.
struct FlatWalk {
  // Everything here is borrowed from the caller of PathProjectRegionTreeFlat. The struct lives on
  // that function's stack and passes through both visitors as their data pointer.
  CProgressMonitor* monitor;
  ProjPolyline_t* projector;
  Ring_t* positions;
  double clearanceZ;
  TposResult_t* lastPosition;
  int32_t* newPass;
  Vec3_t* direction;
  ClsDocument_t* cl;
};

// The list node is ignored because the trace argument already is the one to write, with arcs
// replaced by chords where there were any.
ErrorKind WriteFlatPass(void* data, const TraceListNode_t* /*pass*/, Trace_t* trace) {
  FlatWalk* w = static_cast<FlatWalk*>(data);
  ErrorKind rc = PathProjectOutputPass(w->monitor, trace, w->projector, w->clearanceZ, w->lastPosition, w->newPass,
                                       w->direction, w->positions, w->cl);
  if (rc == ERR_OK && ProgressMonitorCancelled(w->monitor) != 0) rc = ERR_CANCELLED;
  return rc;
}

// Joins the two walks: the tree walk calls this for each node, and it starts the pass walk with
// the same state.
ErrorKind WriteFlatNode(void* data, TraceNestNode_t* node) { return PathProjectNodePasses(node, WriteFlatPass, data); }

}  // namespace

ErrorKind PathProjectRegionTreeFlat(CProgressMonitor* monitor, TraceNestNode_t* tree, ProjPolyline_t* projector,
                                    Ring_t* positions, double clearanceZ, TposResult_t* lastPosition,
                                    int32_t* newPass, Vec3_t* direction, ClsDocument_t* cl) {
  if (projector == nullptr || positions == nullptr || lastPosition == nullptr || newPass == nullptr ||
      direction == nullptr || cl == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  FlatWalk walk{monitor, projector, positions, clearanceZ, lastPosition, newPass, direction, cl};
  // The projector must have been created with positions as its sink ring; otherwise the passes
  // would be collected elsewhere and the ring read here would stay empty.
  const ErrorKind rc = PathProjectWalkTree(tree, WriteFlatNode, &walk);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PathProjectRegionBoundaries(CProgressMonitor* monitor, ProjSetup_t* setup, double clearanceZ,
                                      const void* /*reserved*/, PathProjectRegion_t* regions,
                                      TposResult_t* lastPosition, int32_t* newPass, ClsDocument_t* cl) {
  if (setup == nullptr || regions == nullptr || lastPosition == nullptr || newPass == nullptr || cl == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  PassProjection work;
  ErrorKind rc = work.Create(setup);
  Vec3_t direction{0, 0, 0};
  // Shares rc by reference and does nothing once it holds an error, so the calls below need no
  // check between them. A region without a trace of its own is skipped.
  auto write = [&](Trace_t* trace) {
    if (rc == ERR_OK && trace != nullptr) {
      rc = PathProjectOutputPass(monitor, trace, work.projector, clearanceZ, lastPosition, newPass, &direction,
                                 work.positions, cl);
      if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
    }
  };
  auto writeList = [&](TraceListNode_t* list) {
    for (TraceListNode_t* n = list; rc == ERR_OK && n != nullptr;) {
      write(n->trace);
      n = TraceListNext(n) == list ? nullptr : TraceListNext(n);
    }
  };
  // Example: a region with first list a, b, own trace c and second list d is written as a, b, c,
  // d. The ring of regions is circular and known not to be null, so the end test comes after the
  // step.
  for (PathProjectRegion_t* r = regions; rc == ERR_OK;) {
    writeList(r->first);
    write(r->trace);
    writeList(r->second);
    r = static_cast<PathProjectRegion_t*>(r->next);
    if (r == regions) break;
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

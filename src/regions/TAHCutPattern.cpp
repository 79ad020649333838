// The walks that fill every material region of a level's region tree with
// passes, and the nearest region of a point.
#include "regions/TAHCutPattern.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/bslist.h"
#include "regions/TAH.h"
#include "regions/TAHOffset.h"
#include "regions/TAHRamp.h"
#include "regions/TRACEFacing.h"
#include "regions/TRACEPocketing.h"
#include "regions/TRACERound.h"
#include "regions/VCut.h"
#include "position/PathOutputClearance.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceTextFile.h"

namespace {

// Fills the material regions of a level's region tree with passes and then prepares how those
// passes are entered. The tree alternates: a node is material, its children are islands, and an
// island's children are material again, so the walks go down two levels at a time. Line passes go
// into a node's traceLists, a ring of groups that each hold a ring of passes. The ramp, lead-in
// and open-start steps edit those groups in place and so have to run after the fill. A failure
// stops a walk at once and leaves the regions already handled as they are.
const char kSrc[] = "src/TAHCutPattern";

// Pocketing and facing do nothing below this stepover.
constexpr double kMinStepover = 1e-6;
// The straight start of a pass: segments longer than this in XY whose
// direction agrees with the start tangent this closely in the dot product.
constexpr double kStraightMinSegment = 1e-6;
constexpr double kStraightDot = 1e-14;
// The zig-zag ramp needs a straight start no shorter than the leg less this.
constexpr double kZigzagLegSlack = 0.01;
// cos(angle) at or below this makes no zig-zag ramp.
constexpr double kZigzagFlatCos = 1e-14;
// The side point of TahCutPatternOutwardSide.
constexpr double kSideStep = 0.001;

// The material regions of the tree in walk order: each node of a ring, then
// the regions inside each of its islands, then the next node.
std::vector<TraceNestNode_t*> MaterialRegions(TraceNestNode_t* ring) {
  // Depth first with an explicit stack instead of recursion. The result is a snapshot of node
  // pointers, so callers may change a node's pass lists while they loop over it but must not free
  // nodes. A null ring gives an empty vector.
  std::vector<TraceNestNode_t*> out, stack, next;
  auto ringNodes = [](TraceNestNode_t* first, std::vector<TraceNestNode_t*>* nodes) {
    if (first == nullptr) return;
    TraceNestNode_t* n = first;
    do {
      nodes->push_back(n);
      n = TraceNestNext(n);
    } while (n != first);
  };
  ringNodes(ring, &next);
  // Pushed in reverse so that the first node of the ring is popped first. With ring A, B and a
  // region C inside an island of A, the order is A, C, B.
  stack.assign(next.rbegin(), next.rend());
  while (!stack.empty()) {
    TraceNestNode_t* n = stack.back();
    stack.pop_back();
    out.push_back(n);
    next.clear();
    if (n->children != nullptr) {
      TraceNestNode_t* island = n->children;
      do {
        ringNodes(island->children, &next);
        island = TraceNestNext(island);
      } while (island != n->children);
    }
    // On top of the siblings still waiting, again reversed, so the regions inside this node's
    // islands come out before the next node of its own ring.
    stack.insert(stack.end(), next.rbegin(), next.rend());
  }
  return out;
}

struct LineSettings {
  int32_t code;
  int32_t oneWay;
};

LineSettings DeriveLineSettings(int32_t pattern, int32_t cutDirection, int32_t givenOneWay) {
  // Patterns other than 0 and 1 pass through with the caller's one-way setting; for 0 and 1 that
  // setting is ignored and derived from the cut direction.
  if (pattern != 0 && pattern != 1) return {pattern, givenOneWay};
  // Two codes per pattern, the lower one for cut direction 0. Pattern 1 with direction 0 gives {2,
  // 1}, with direction 1 {3, 1}, and with direction 2 {3, 0}.
  const int32_t code = pattern == 0 ? (cutDirection == 0 ? 0 : 1) : (cutDirection == 0 ? 2 : 3);
  return {code, cutDirection == 0 || cutDirection == 1 ? 1 : 0};
}

// The node's group list replaced by the line groups of the region.
ErrorKind LinesOfNode(double tolerance, const LineSettings& line, int32_t boundaryPass, int32_t cutDirection,
                      double angle, double stepover, const double* radius, bool roundAlways, TraceNestNode_t* node) {
  // The former groups go first, so filling a region again also drops ramps and lead-ins put into
  // them, and a failure below does not bring the old passes back.
  TraceListListFree(&node->traceLists);
  TraceListListNode_t* groups = nullptr;
  ErrorKind rc =
      VCutRegionLines(line.oneWay, line.code, boundaryPass, cutDirection, angle, stepover, node, &groups);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool made = groups != nullptr;
  if (made) BsListAppendListTyped(groups, &node->traceLists);
  // The rounding is handed the node, not the new groups, so it has to follow the append. A null
  // radius turns it off; when no lines were made it runs only with roundAlways.
  if (radius != nullptr && (made || roundAlways)) rc = TraceRoundPasses(nullptr, 0, tolerance, stepover, *radius, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The contour a pass starting at p ramps along, or null.
const Trace_t* RampContour(const Vec3_t& p, const TraceNestNode_t* node) {
  // Reports two things: through near, whether the trace lies within kTahRampOnBoundary of p in XY,
  // and as result, whether the nearest segment is also a wall. A trace that is near but no wall
  // still ends the search below.
  auto wallWithin = [&](const Trace_t* t, bool* near) {
    *near = false;
    if (t == nullptr || t->nodes == nullptr) return false;
    Vec3_t q{};
    double d = kTraceFarDistance;
    TraceVertex_t* v0 = nullptr;
    TraceVertex_t* v1 = nullptr;
    TraceNearestPointXY(&p, t, &q, &d, nullptr, &v0, &v1, nullptr, nullptr);
    *near = d <= kTahRampOnBoundary;
    // Compared for equality, not by bit: a vertex that carries any flag besides TRACE_VF_KIND1
    // does not count, and both ends of the segment must pass.
    return *near && v0 != nullptr && v1 != nullptr && v0->flags == TRACE_VF_KIND1 && v1->flags == TRACE_VF_KIND1;
  };
  bool near = false;
  if (wallWithin(node->boundary, &near)) return node->boundary;
  // p sits on the outer boundary but not on a wall piece of it, so the islands are not asked.
  if (near || node->children == nullptr) return nullptr;
  const TraceNestNode_t* island = node->children;
  do {
    const bool wall = wallWithin(island->boundary, &near);
    if (near) return wall ? island->boundary : nullptr;
    island = TraceNestNext(island);
  } while (island != node->children);
  return nullptr;
}

}  // namespace

// Compares XY distances to the boundaries, not containment, so a point deep inside a large region
// can be given to a small one whose boundary is closer. Without others the answer is node,
// whatever the distance.
ErrorKind TahCutPatternNearestRegion(const Vec3_t* point, TraceNestNode_t* node, TraceNestNode_t* others,
                                     TraceNestNode_t** out) {
  if (out == nullptr || point == nullptr || node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = node;
  if (others == nullptr) return ERR_OK;
  Vec3_t nearest{};
  double best = kTraceFarDistance;
  if (node->boundary != nullptr)
    TraceNearestPointXY(point, node->boundary, &nearest, &best, nullptr, nullptr, nullptr, nullptr, nullptr);
  TraceNestNode_t* r = others;
  do {
    if (r->boundary != nullptr) {
      double d = kTraceFarDistance;
      TraceNearestPointXY(point, r->boundary, &nearest, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      // Strictly smaller, so on equal distances node wins over the others, and an earlier region
      // over a later one. A region without a boundary cannot be chosen here.
      if (d < best) {
        best = d;
        *out = r;
      }
    }
    r = TraceNestNext(r);
  } while (r != others);
  return ERR_OK;
}

// Recursive walk that offsets each material region together with its islands and then descends
// into the regions inside those islands. All calls share the same outDistance and loops, and loops
// gathered before a failure are not taken back here.
ErrorKind TahCutPatternOffsetTree(int32_t mode, double levelZ, double tolerance, double overlap,
                                  double simplifyTolerance, double allowance, double ignored, const MTool_t* tool,
                                  TraceNestNode_t* ring, double* outDistance, TraceListNode_t** loops) {
  if (ring == nullptr) return ERR_OK;
  TraceNestNode_t* n = ring;
  do {
    ErrorKind e = TahOffsetRegion(mode, levelZ, tolerance, overlap, simplifyTolerance, allowance, ignored, tool, n,
                                  n->children, outDistance, loops);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    if (n->children != nullptr) {
      TraceNestNode_t* island = n->children;
      do {
        // Mode and the ignored value apply to the top ring alone; regions inside islands run with
        // mode 0 and 0.0. An island with nothing inside passes a null ring, which ends the
        // recursion.
        e = TahCutPatternOffsetTree(0, levelZ, tolerance, overlap, simplifyTolerance, allowance, 0.0, tool,
                                    island->children, outDistance, loops);
        if (e != ERR_OK) return ErrorFail(e, kSrc);
        island = TraceNestNext(island);
      } while (island != n->children);
    }
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

ErrorKind TahCutPatternLines(double tolerance, int32_t oneWay, int32_t pattern, double passedOn, int32_t boundaryPass,
                             int32_t cutDirection, double angle, double stepover, double secondStepover,
                             const double* radius, double unused1, double unused2, TraceNestNode_t* ring) {
  (void)passedOn;
  (void)secondStepover;
  (void)unused1;
  (void)unused2;
  if (ring == nullptr) return ERR_OK;
  // Derived once: regions inside islands get the top regions' code.
  const LineSettings line = DeriveLineSettings(pattern, cutDirection, oneWay);
  for (TraceNestNode_t* n : MaterialRegions(ring)) {
    const ErrorKind rc = LinesOfNode(tolerance, line, boundaryPass, cutDirection, angle, stepover, radius, false, n);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The one-region counterpart of TahCutPatternLines: nested regions are not visited, and rounding
// runs even when the region yields no lines.
ErrorKind TahCutPatternLinesRegion(double tolerance, int32_t boundaryPass, int32_t pattern, int32_t cutDirection,
                                   double angle, double stepover, double secondStepover, const double* radius,
                                   double unused1, double unused2, TraceNestNode_t* node) {
  (void)secondStepover;
  (void)unused1;
  (void)unused2;
  if (node == nullptr) return ERR_OK;
  // There is no one-way argument here, so patterns other than 0 and 1 run with one-way 0.
  const LineSettings line = DeriveLineSettings(pattern, cutDirection, 0);
  const ErrorKind rc = LinesOfNode(tolerance, line, boundaryPass, cutDirection, angle, stepover, radius, true, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahCutPatternPocketTree(int32_t outsideIn, int32_t leftover, double toolRadius, int32_t islandPasses,
                                  int32_t orientKind, double stepover, double tolerance, const double* maxDeviation,
                                  const double* cornerRadius, TraceNestNode_t* ring) {
  // Written as a negated comparison so that a NaN stepover also ends here, with ERR_OK and the
  // regions untouched.
  if (ring == nullptr || !(stepover >= kMinStepover)) return ERR_OK;
  for (TraceNestNode_t* n : MaterialRegions(ring)) {
    // The result goes to the node's innerNest, not to its traceLists, so the ramp and lead-in
    // steps of this file do not see it through this call.
    const ErrorKind rc = TracePocketingOffsetRegion(outsideIn, leftover, toolRadius, islandPasses, orientKind, stepover,
                                                    tolerance, maxDeviation, cornerRadius, n, n->children,
                                                    &n->innerNest);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Same walk and stepover limit as TahCutPatternPocketTree, but TraceFacingRegion gets no separate
// output argument, just the node and its islands.
ErrorKind TahCutPatternFacingTree(int32_t outsideIn, int32_t leftover, double toolRadius, int32_t entryOnPass,
                                  int32_t orientKind, double stepover, double tolerance, const double* maxDeviation,
                                  const double* cornerRadius, TraceNestNode_t* ring) {
  if (ring == nullptr || !(stepover >= kMinStepover)) return ERR_OK;
  for (TraceNestNode_t* n : MaterialRegions(ring)) {
    const ErrorKind rc = TraceFacingRegion(nullptr, entryOnPass, outsideIn, leftover, toolRadius, orientKind, stepover,
                                           tolerance, maxDeviation, cornerRadius, n, n->children);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Puts a ramp in front of the first pass of each group, provided that pass starts on a wall of the
// region. The ramp becomes the group's first trace, so a second call would take the ramp for the
// pass to be entered.
ErrorKind TahCutPatternRampEntries(double tolerance, double top, int32_t zigzag, double leg, double angle,
                                   double height, TraceNestNode_t* node) {
  if (node == nullptr || node->traceLists == nullptr) return ERR_OK;
  const double sine = std::sin(angle);
  // Both tests are needed: the sine alone would let some negative angles through, as sin(-4) is
  // about 0.76, and it guards the division below. The angle is in radians.
  const bool contourRamp = sine > kTahRampMinAngle && angle > kTahRampMinAngle;
  // Length of the ramp along the contour: a height of 2 at 30 degrees gives 2 / 0.5 = 4.
  const double length = contourRamp ? height / sine : 0.0;
  TraceListListNode_t* g = node->traceLists;
  do {
    TraceListNode_t* first = g->traces;
    if (first != nullptr && first->trace != nullptr && first->trace->nodes != nullptr) {
      const Vec3_t p = TraceVertexPos(TraceFirstVertex(first->trace));
      const Trace_t* contour = RampContour(p, node);
      if (contour != nullptr) {
        Trace_t* ramp = nullptr;
        int32_t code = PATH_SEG_RAMP_LINEAR;
        // The zig-zag is tried first and reports "does not fit" as a null ramp with ERR_OK, which
        // lets the contour ramp take over. A real error skips that fallback.
        ErrorKind rc = zigzag != 0 ? TahCutPatternZigzagRamp(top, first->trace, height, leg, angle, &ramp) : ERR_OK;
        if (rc == ERR_OK && ramp == nullptr && contourRamp) {
          code = PATH_SEG_RAMP_CONTOUR;
          rc = TahCutPatternRampAlongContour(tolerance, top, &p, contour, 1, length, angle, &ramp);
        }
        TraceListNode_t* rampNode = nullptr;
        if (rc == ERR_OK && ramp != nullptr) rc = TraceListNodeCreate(ramp, &rampNode);
        if (rc != ERR_OK) {
          // Reached with the ramp still owned here, because no list node was made for it.
          RingDestroy(&ramp);
          return ErrorFail(rc, kSrc);
        }
        if (rampNode != nullptr) {
          rampNode->segmentCode = code;
          // The prepend works on a base-class head pointer, so the new head comes back through
          // this local and has to be stored in the group again.
          BsListNode_t* head = g->traces;
          BsListPrepend(rampNode, &head);
          g->traces = static_cast<TraceListNode_t*>(head);
        }
      }
    }
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != node->traceLists);
  return ERR_OK;
}

ErrorKind TahCutPatternRampEntriesTree(double tolerance, double top, int32_t zigzag, double leg, double angle,
                                       double height, TraceNestNode_t* ring) {
  for (TraceNestNode_t* n : MaterialRegions(ring)) {
    const ErrorKind rc = TahCutPatternRampEntries(tolerance, top, zigzag, leg, angle, height, n);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Builds legs to and fro along the pass's straight start, climbing from the pass start, then
// reverses the trace so that it descends to that start. A null *ramp with ERR_OK means that no
// zig-zag fits.
ErrorKind TahCutPatternZigzagRamp(double top, const Trace_t* pass, double height, double leg, double angle,
                                  Trace_t** ramp) {
  if (ramp == nullptr || pass == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *ramp = nullptr;
  const double c = std::cos(angle);
  if (!(c > kZigzagFlatCos) || !(leg > 0.0) || pass->nodes == nullptr || RingCount(pass) < 2) return ERR_OK;
  // Climb of one leg: a leg of 10 at 60 degrees gives 5. A height smaller than this makes no
  // zig-zag.
  const double rise = leg * c;
  if (!(height >= rise)) return ERR_OK;
  // The straight start: the first segment, then those running the same way.
  Vec3_t start{}, tangent{};
  ErrorKind rc = TraceEndTangent(0, pass, &start, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double tl = std::sqrt(tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z);
  if (!(tl > 0.0)) return ERR_OK;
  const Vec3_t t{tangent.x / tl, tangent.y / tl, tangent.z / tl};
  const double txy = std::hypot(t.x, t.y);
  double straight = 0.0;
  // Starts at the second vertex and stops at the first, so the segment that would close the ring
  // is not measured.
  for (RingNode_t* n = RingNodeNext(pass->nodes); n != pass->nodes; n = RingNodeNext(n)) {
    const TraceVertex_t* a = TraceNodeVertex(RingNodePrev(n));
    const TraceVertex_t* b = TraceNodeVertex(n);
    const double dx = b->x - a->x, dy = b->y - a->y, dz = b->z - a->z;
    const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double lxy = std::hypot(dx, dy);
    if (lxy <= kStraightMinSegment) {
      // A very short first segment is passed over without adding length; a later one ends the
      // straight start.
      if (RingNodePrev(n) == pass->nodes) continue;
      break;
    }
    const bool first = RingNodePrev(n) == pass->nodes;
    // Directions are compared in XY, while the length summed is the 3D one. With a vertical
    // tangent the dot is 0, so nothing after the first segment counts.
    const double dot = txy > 0.0 ? (dx * t.x + dy * t.y) / (lxy * txy) : 0.0;
    if (!first && dot < 1.0 - kStraightDot) break;
    straight += len;
  }
  // A leg of 10 needs at least 9.99 of straight start, since every leg runs over this same
  // stretch.
  if (straight < leg - kZigzagLegSlack) return ERR_OK;
  Trace_t* out = nullptr;
  rc = TraceCreate(&out);
  TraceVertex_t v{};
  v.x = start.x;
  v.y = start.y;
  v.z = start.z;
  if (rc == ERR_OK) rc = TraceAddVertex(out, &v);
  double risen = 0.0;
  // Whole legs are added until the height is reached, so the climb may pass it. Height 5 with a
  // rise of 2 makes three legs, climbing 6 on a level pass. The rise is positive here, so the
  // count grows toward the height.
  for (int k = 0; rc == ERR_OK && risen < height; ++k) {
    const double sign = k % 2 == 0 ? 1.0 : -1.0;
    const Vec3_t step{sign * leg * t.x, sign * leg * t.y, sign * leg * t.z + rise};
    double fraction = 1.0;
    const bool capped = v.z + step.z > top;
    // A leg that would pass top is shortened in all three coordinates, which keeps its slope. From
    // z 4 with a step of 2 and top 5 the fraction is 0.5. At or above top it is 0 or less and no
    // vertex is added.
    if (capped) fraction = step.z > 0.0 ? (top - v.z) / step.z : 0.0;
    if (fraction <= 0.0) break;
    v.x += fraction * step.x;
    v.y += fraction * step.y;
    v.z += fraction * step.z;
    rc = TraceAddVertex(out, &v);
    risen += rise;
    if (capped) break;
  }
  if (rc != ERR_OK) {
    RingDestroy(&out);
    return ErrorFail(rc, kSrc);
  }
  // Just the start vertex was set because the pass already starts at or above top; that is no
  // ramp, and no error.
  if (RingCount(out) < 2) {
    RingDestroy(&out);
    return ERR_OK;
  }
  RingReverse(out);
  *ramp = out;
  return ERR_OK;
}

// Finds which side of the direction points away from the trace's inside by testing a point
// kSideStep to the left. With *found 0 the normal is not written, so callers must check it first.
ErrorKind TahCutPatternOutwardSide(const Trace_t* trace, const Vec3_t* point, const Vec3_t* direction, Vec3_t* normal,
                                   int32_t* found) {
  if (found == nullptr || normal == nullptr || trace == nullptr || point == nullptr || direction == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *found = 0;
  const double len = std::hypot(direction->x, direction->y);
  // A zero or purely vertical direction has no side in XY; this returns ERR_OK with *found 0.
  if (!(len > 0.0)) return ERR_OK;
  const Vec3_t left{-direction->y / len, direction->x / len, 0.0};
  const Vec3_t probe{point->x + kSideStep * left.x, point->y + kSideStep * left.y, point->z};
  int32_t state = TRACE_NEST_OUTSIDE;
  const ErrorKind rc = TraceContainsPoint(&probe, trace, &state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The probe cannot tell the sides apart. Otherwise outside gives the left normal and inside its
  // opposite: direction (0, 2) has left (-1, 0), so a probe found inside gives (1, 0).
  if (state == TRACE_NEST_ON_BOUNDARY) return ERR_OK;
  *normal = state == TRACE_NEST_OUTSIDE ? left : Vec3_t{-left.x, -left.y, 0.0};
  *found = 1;
  return ERR_OK;
}

// Gathers the split pieces of the outer boundary and then of each island in one list. Either
// argument may be null, but not both; nodes without a boundary are skipped.
ErrorKind TahCutPatternSplitRegionByKind(const TraceNestNode_t* region, const TraceNestNode_t* islands,
                                         TraceListNode_t** list) {
  if (list == nullptr || (region == nullptr && islands == nullptr)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Required by TahSplitBoundaryByKind and overwritten by each call; its value is not passed on.
  int32_t whole = 0;
  ErrorKind rc = region != nullptr && region->boundary != nullptr
                     ? TahSplitBoundaryByKind(region->boundary, list, &whole)
                     : ERR_OK;
  if (rc == ERR_OK && islands != nullptr) {
    const TraceNestNode_t* island = islands;
    do {
      if (island->boundary != nullptr) rc = TahSplitBoundaryByKind(island->boundary, list, &whole);
      island = TraceNestNext(island);
    } while (rc == ERR_OK && island != islands);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Copies the stretch of the trace that leads up to the point nearest to the given one, beginning
// at an open run. The trace itself is not changed, and the caller owns the copy.
ErrorKind TahCutPatternCopyToOpenRun(const Vec3_t* point, const Trace_t* trace, Trace_t** out) {
  if (out == nullptr || point == nullptr || trace == nullptr || trace->nodes == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  Vec3_t nearest{};
  double distance = kTraceFarDistance;
  RingNode_t* segStart = nullptr;
  TraceNearestPointXY(point, trace, &nearest, &distance, nullptr, nullptr, nullptr, &segStart, nullptr);
  if (segStart == nullptr) segStart = trace->nodes;
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCreate(&copy);
  // Starts as a copy of the segment's first vertex, so its remaining fields carry over; the
  // position and the arc bit are replaced.
  TraceVertex_t first = *TraceNodeVertex(segStart);
  first.x = nearest.x;
  first.y = nearest.y;
  first.z = nearest.z;
  first.flags &= ~TRACE_VF_ARC;
  if (rc == ERR_OK) rc = TraceAddVertex(copy, &first);
  const int count = RingCount(trace);
  int32_t previousFlags = 0;
  RingNode_t* n = segStart;
  // Walks backward from the nearest segment, wrapping around the ring, and takes each vertex at
  // most once. Without an open run the copy holds the whole ring plus the nearest point.
  for (int i = 0; rc == ERR_OK && i < count; ++i, n = RingNodePrev(n)) {
    const TraceVertex_t* v = TraceNodeVertex(n);
    rc = TraceAddVertex(copy, v);
    // Two KIND2 vertices in a row mark the open run, and both are kept. With V1 and V2 so marked
    // and the nearest point N after V4, the walk collects N, V4, V3, V2, V1.
    if (i > 0 && (v->flags & TRACE_VF_KIND2) != 0 && (previousFlags & TRACE_VF_KIND2) != 0) break;
    previousFlags = v->flags;
  }
  if (rc != ERR_OK) {
    RingDestroy(&copy);
    return ErrorFail(rc, kSrc);
  }
  // Turns the backward walk into the trace's own direction: V1, V2, V3, V4, N in that example.
  RingReverse(copy);
  *out = copy;
  return ERR_OK;
}

// Writes the traces in ring order with nothing between levels; levels without traces leave no mark
// in the file. The file stays open for the caller, and text written before a failure remains.
ErrorKind TahCutPatternWriteLevels(FILE* file, const TahLevel_t* levels) {
  if (file == nullptr || levels == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const TahLevel_t* level = levels;
  do {
    const TraceListNode_t* n = level->traces;
    if (n != nullptr) {
      do {
        const ErrorKind rc = TraceWriteTextTrace(file, n->trace);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        n = TraceListNext(n);
      } while (n != level->traces);
    }
    level = TahLevelNext(level);
  } while (level != levels);
  return ERR_OK;
}

// ---- Lead-ins and open starts ----------------------------------------------------------

namespace {

bool OpenOrCut(const TraceVertex_t* v) {
  return v != nullptr && (v->flags & (TRACE_VF_KIND2 | TRACE_VF_BREAK)) != 0;
}

// Whether a pass starting at p starts on an open or cut piece of the region
// boundary: the outer trace when within reach, else the first island within
// reach decides.
bool StartsOnOpenBoundary(const Vec3_t& p, const TraceNestNode_t* node) {
  // Same search as in RampContour with a looser test: one end of the nearest segment is enough,
  // and the flags are tested by bit, so other flags do not matter.
  auto within = [&](const Trace_t* t, bool* near) {
    *near = false;
    if (t == nullptr || t->nodes == nullptr) return false;
    Vec3_t q{};
    double d = kTraceFarDistance;
    TraceVertex_t* v0 = nullptr;
    TraceVertex_t* v1 = nullptr;
    TraceNearestPointXY(&p, t, &q, &d, nullptr, &v0, &v1, nullptr, nullptr);
    *near = d <= kTahLeadInOnBoundary;
    return *near && (OpenOrCut(v0) || OpenOrCut(v1));
  };
  bool near = false;
  const bool outer = within(node->boundary, &near);
  if (near) return outer;
  if (node->children == nullptr) return false;
  const TraceNestNode_t* island = node->children;
  do {
    const bool open = within(island->boundary, &near);
    if (near) return open;
    island = TraceNestNext(island);
  } while (island != node->children);
  return false;
}

Vec3_t Unit2(double x, double y) {
  const double l = std::hypot(x, y);
  // A zero vector comes back as zero rather than as a division by zero; LeadInsOfGroup relies on
  // this to detect a vertical tangent.
  return l > 0 ? Vec3_t{x / l, y / l, 0} : Vec3_t{0, 0, 0};
}

// Whether the straight link from s to e is clear of the part (always without
// a context).
ErrorKind LinkClear(ProjContext_t* context, Array_t* positions, Array_t* polyline, const Vec3_t& s, const Vec3_t& e,
                    bool* clear) {
  *clear = true;
  if (context == nullptr) return ERR_OK;
  Vec3_t a = s, b = e;
  // The array is scratch space shared by all links tested, so the points of the former link have
  // to go first.
  ErrorKind rc = ArrayClear(polyline);
  if (rc == ERR_OK) rc = ArrayAdd(&a, polyline);
  if (rc == ERR_OK) rc = ArrayAdd(&b, polyline);
  // Preset to blocked, so a link counts as clear only when the test says so. On an error *clear is
  // still true, and callers must look at the return code first.
  int32_t blocked = 1;
  if (rc == ERR_OK) rc = PathOutputLinkBlocked(1, polyline, context, positions, &blocked);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *clear = blocked == 0;
  return ERR_OK;
}

// The lead-in of a pass starting at s with unit tangent t: the first of
// straight back, back-right, back-left, right and left whose link is clear.
ErrorKind LeadInFor(ProjContext_t* context, Array_t* positions, double length, Array_t* polyline, const Vec3_t& s,
                    const Vec3_t& t, Trace_t** out) {
  *out = nullptr;
  // For a tangent of (1, 0) these are back (-1, 0), right (0, -1) and left (0, 1); back-right
  // becomes about (-0.71, -0.71).
  const Vec3_t back{-t.x, -t.y, 0}, right{t.y, -t.x, 0}, left{-t.y, t.x, 0};
  const Vec3_t directions[5] = {back, Unit2(back.x + right.x, back.y + right.y),
                                Unit2(back.x + left.x, back.y + left.y), right, left};
  for (const Vec3_t& d : directions) {
    const Vec3_t e{s.x + length * d.x, s.y + length * d.y, s.z};
    bool clear = false;
    const ErrorKind rc = LinkClear(context, positions, polyline, s, e, &clear);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (!clear) continue;
    // Tested from the pass start outward but created the other way round, so the lead-in ends
    // where the pass begins. When no direction is clear, *out stays null with ERR_OK.
    const ErrorKind made = TraceLineCreate(&e, &s, out);
    return made == ERR_OK ? ERR_OK : ErrorFail(made, kSrc);
  }
  return ERR_OK;
}

ErrorKind LeadInsOfGroup(ProjContext_t* context, Array_t* positions, double length, Array_t* polyline,
                         const TraceNestNode_t* node, TraceListListNode_t* group) {
  // Taken before anything is inserted, so new lead-ins are neither visited as passes nor seen as
  // the trace before one.
  std::vector<TraceListNode_t*> passes;
  for (TraceListNode_t* p = group->traces; p != nullptr;) {
    passes.push_back(p);
    p = TraceListNext(p);
    if (p == group->traces) break;
  }
  for (size_t i = 0; i < passes.size(); ++i) {
    TraceListNode_t* pass = passes[i];
    // Cyclic, with the size added first so that index 0 does not wrap below zero: with three
    // passes the first is compared with the third. A lone pass is compared with itself, so one
    // that ends at its own start gets no lead-in.
    const TraceListNode_t* before = passes[(i + passes.size() - 1) % passes.size()];
    if (pass->trace == nullptr || RingCount(pass->trace) < 2) continue;
    Vec3_t s{}, t{};
    ErrorKind rc = TraceEndTangent(0, pass->trace, &s, &t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // A pass that continues the one before it needs no lead-in.
    if (before->trace != nullptr && before->trace->nodes != nullptr) {
      const TraceVertex_t* end = TraceLastVertex(before->trace);
      // In XY only. This also covers a pass behind a zig-zag ramp, which ends exactly at the pass
      // start.
      if (std::hypot(end->x - s.x, end->y - s.y) <= kTahLeadInOnBoundary) continue;
    }
    if (!StartsOnOpenBoundary(s, node)) continue;
    const Vec3_t tangent = Unit2(t.x, t.y);
    if (tangent.x == 0 && tangent.y == 0) continue;
    Trace_t* lead = nullptr;
    rc = LeadInFor(context, positions, length, polyline, s, tangent, &lead);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (lead == nullptr) continue;
    TraceListNode_t* leadNode = nullptr;
    rc = TraceListNodeCreate(lead, &leadNode);
    if (rc != ERR_OK) {
      // Until the node exists the trace is freed by itself; after that, freeing the node's list,
      // as below, takes the trace with it.
      RingDestroy(&lead);
      return ErrorFail(rc, kSrc);
    }
    leadNode->segmentCode = PATH_SEG_LEADIN;
    // Right before its pass; a lead-in before the first pass heads the group.
    BsListNode_t* anchor = pass->prev;
    rc = BsListInsertAfter(leadNode, &anchor);
    if (rc != ERR_OK) {
      TraceListNode_t* lost = leadNode;
      TraceFreeList(&lost);
      return ErrorFail(rc, kSrc);
    }
    // The list is circular, so inserting after the last node puts the lead-in before the first
    // pass only once the group's head moves to it; otherwise it would be the group's last trace.
    if (pass == group->traces) group->traces = leadNode;
  }
  return ERR_OK;
}

}  // namespace

// Works on one node, not on the tree, and the caller supplies the scratch array. Without a context
// no link is tested and lead-ins go straight back. Groups done before a failure keep their
// lead-ins.
ErrorKind TahCutPatternLeadIns(ProjContext_t* context, Array_t* positions, double length, Array_t* polyline,
                               TraceNestNode_t* node) {
  if (node == nullptr) return ERR_OK;
  if (polyline == nullptr || (context != nullptr && positions == nullptr) || !std::isfinite(length)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = ArrayClear(polyline);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceListListNode_t* g = node->traceLists; g != nullptr;) {
    rc = LeadInsOfGroup(context, positions, length, polyline, node, g);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    g = static_cast<TraceListListNode_t*>(g->next);
    if (g == node->traceLists) break;
  }
  return ERR_OK;
}

// Lengthens passes that start in the open by moving their first vertex back along the start
// tangent, without adding a trace. Run after TahCutPatternLeadIns, it would pull such a start away
// from the end of its lead-in.
ErrorKind TahCutPatternExtendOpenStarts(ProjContext_t* context, Array_t* positions, double length,
                                        TraceNestNode_t* ring) {
  if ((context != nullptr && positions == nullptr) || !std::isfinite(length)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Array_t* polyline = nullptr;
  ErrorKind rc = ArrayCreate(sizeof(Vec3_t), 2, 2, &polyline);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceNestNode_t* n : MaterialRegions(ring)) {
    // The loops carry rc instead of returning, so that the scratch array is freed at the single
    // exit below.
    for (TraceListListNode_t* g = n->traceLists; g != nullptr && rc == ERR_OK;) {
      for (TraceListNode_t* p = g->traces; p != nullptr && rc == ERR_OK;) {
        Trace_t* t = p->trace;
        // The flags must equal kTahOpenStartFlags exactly; a start with any further flag stays
        // where it is.
        if (t != nullptr && RingCount(t) >= 2 && TraceFirstVertex(t)->flags == kTahOpenStartFlags) {
          Vec3_t s{}, d{};
          rc = TraceEndTangent(0, t, &s, &d);
          const Vec3_t back{s.x - length * d.x, s.y - length * d.y, s.z - length * d.z};
          bool clear = false;
          if (rc == ERR_OK) rc = LinkClear(context, positions, polyline, s, back, &clear);
          // A blocked link is no error: the pass keeps its start, and no shorter move is tried.
          if (rc == ERR_OK && clear) {
            TraceVertex_t* v = TraceFirstVertex(t);
            v->x = back.x;
            v->y = back.y;
            v->z = back.z;
          }
        }
        p = TraceListNext(p);
        if (p == g->traces) break;
      }
      g = static_cast<TraceListListNode_t*>(g->next);
      if (g == n->traceLists) break;
    }
    if (rc != ERR_OK) break;
  }
  ArrayFree(polyline);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

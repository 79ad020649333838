/*
 * Writes regions, their pass lists and trees of nested traces as moves into a CL document. The
 * exported region functions check the shared pointers, pack their arguments into a RegionOutput
 * and call a worker of the anonymous namespace. Forest goes down to Node, Node to PassList or one
 * of the tree walks, and these meet in WritePass, which adds the link, ramp and pass moves. The
 * link state decides whether the next pass is linked or ramped, so successive calls need the same
 * state, current point and direction, in output order. The ramp before a contour and the
 * alternating level nests bypass these workers.
 */
#include "regions/PathOutputRegions.h"

#include <cmath>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "regions/TAHCutPattern.h"
#include "regions/TAHRamp.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"

namespace {

constexpr const char* kSrc = "src\\PathOutputRegions";

// Passes of a tree further apart than this many distances (plus the point
// tolerance) are linked.
const double kTreeLinkFactor = std::sqrt(2.0);

// Height is left out, so a pass that differs from the current point in z alone does not count as
// far away.
double DistanceXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// What the region outputs share over one call.
struct RegionOutput {
  double toolValue;
  double height;
  int32_t rampMode;
  double rampLength;
  double rampAngle;
  // These four pointers are borrowed from the caller. The struct travels as const, yet the workers
  // write through them, and that is how the state reaches the next pass and the next call.
  TposResult_t* current;
  int32_t* linkState;
  Vec3_t* direction;
  ClsDocument_t* doc;
};

// One pass: the ramp along the contour nearest to its start when asked (the
// pass then starts at the ramp's start), the link there when asked, a CUT
// marker, the ramp's moves and the pass's moves.
ErrorKind WritePass(const RegionOutput& out, TraceNestNode_t* region, const Trace_t* trace, bool link, bool ramp) {
  // Without a ramp these stay the pass's own start and tangent, and a link then leads straight
  // there.
  Vec3_t start{}, tangent{};
  TraceEndTangent(0, trace, &start, &tangent);
  TraceOwner rampTrace;
  ErrorKind rc = ERR_OK;
  if (ramp && out.rampMode != 0 && region != nullptr) {
    TraceNestNode_t* nearest = nullptr;
    rc = TahCutPatternNearestRegion(&start, region, region->children, &nearest);
    // No nearest region, or one without boundary, is no failure: the pass is then written without
    // a ramp.
    if (rc == ERR_OK && nearest != nullptr && nearest->boundary != nullptr)
      rc = TahCutPatternRampAlongContour(out.toolValue, out.height, &start, nearest->boundary, out.rampMode,
                                         out.rampLength, out.rampAngle, &rampTrace.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (rampTrace.trace != nullptr && rampTrace.trace->nodes != nullptr) {
      // The link further down aims at this point, so it has to become the ramp's start before the
      // link is written.
      TraceEndTangent(0, rampTrace.trace, &start, &tangent);
    } else {
      // An empty ramp is dropped here, so the null test before the ramp's moves is enough and the
      // start stays that of the pass.
      RingDestroy(&rampTrace.trace);
    }
  }
  Vec3_t* current = &out.current->toolPosition;
  // The order matters: the link comes before the CUT marker, so the marker stands directly before
  // the ramp and the pass. The first failure stops the steps after it.
  if (link) rc = PathOutputRetractTransferEngage(current, out.direction, &start, &tangent, out.height, out.doc);
  if (rc == ERR_OK) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, out.doc);
  if (rc == ERR_OK && rampTrace.trace != nullptr) rc = PathOutputTraceMoves(rampTrace.trace, current, out.direction, out.doc);
  if (rc == ERR_OK) rc = PathOutputTraceMoves(trace, current, out.direction, out.doc);
  return rc;
}

// With a distance of 2 the limit is about 2.828: a pass starting at offset (2, 2) is still reached
// without a link, one at (3, 0) is not. The square root of 2 allows for the diagonal step between
// corners of neighbouring passes.
bool FarFrom(const RegionOutput& out, const Trace_t* trace, double distance) {
  Vec3_t start{}, tangent{};
  TraceEndTangent(0, trace, &start, &tangent);
  return DistanceXY(out.current->toolPosition, start) > kTreeLinkFactor * distance + kPathOutputSamePoint;
}

bool HasTrace(const TraceNestNode_t* node) { return node->boundary != nullptr && node->boundary->nodes != nullptr; }

ErrorKind TreeTopDown(const RegionOutput& out, TraceNestNode_t* node, double distance) {
  if (node == nullptr) return ERR_EMPTY;
  // A node without trace ends its branch: its children are not visited either, and the link state
  // stays as it was.
  if (!HasTrace(node)) return ERR_OK;
  bool link = false;
  if (*out.linkState == PATH_LINK_NEEDED) {
    link = true;
  } else if (*out.linkState == PATH_LINK_WRITTEN) {
    link = FarFrom(out, node->boundary, distance);
  }
  // A state of PATH_LINK_NONE means that nothing has been cut yet, so the pass ramps in but has no
  // link. In the other states ramp and link go together.
  const bool ramp = link || *out.linkState == PATH_LINK_NONE;
  ErrorKind rc = WritePass(out, node, node->boundary, link, ramp);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out.linkState = PATH_LINK_WRITTEN;
  TraceNestNode_t* child = node->children;
  if (child == nullptr) return ERR_OK;
  do {
    // The first child follows its parent directly and is linked only when far. Later siblings
    // start after another branch has ended, so they are linked whatever the distance. For a node A
    // with children B and C, B may join on, C is linked.
    if (child != node->children) *out.linkState = PATH_LINK_NEEDED;
    rc = TreeTopDown(out, child, distance);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    child = TraceNestNext(child);
  } while (child != node->children);
  return ERR_OK;
}

ErrorKind TreeBottomUp(const RegionOutput& out, TraceNestNode_t* node, double distance) {
  if (node == nullptr) return ERR_EMPTY;
  if (!HasTrace(node)) return ERR_OK;
  int32_t children = 0;
  TraceNestNode_t* child = node->children;
  if (child != nullptr) {
    do {
      // Children without a trace count too, although they write nothing.
      ++children;
      const ErrorKind rc = TreeBottomUp(out, child, distance);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      child = TraceNestNext(child);
    } while (child != node->children);
  }
  if (children > 0) {
    // After a single child the tool stands at the end of that child's pass, so distance decides.
    // After two or more a link is written regardless. The same answer decides the ramp.
    const bool link = children >= 2 || FarFrom(out, node->boundary, distance);
    // The link state is not touched here; a leaf written below has already left it at
    // PATH_LINK_NEEDED.
    return WritePass(out, node, node->boundary, link, link);
  }
  // Read before the state changes, because the first leaf has no earlier position to link from. It
  // still ramps, as other leaves do.
  const bool first = *out.linkState == PATH_LINK_NONE;
  *out.linkState = PATH_LINK_WRITTEN;
  const ErrorKind rc = WritePass(out, node, node->boundary, !first, true);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out.linkState = PATH_LINK_NEEDED;
  return ERR_OK;
}

ErrorKind PassList(const RegionOutput& out, TraceListNode_t* passes, TraceNestNode_t* node) {
  if (passes == nullptr) return ERR_OK;
  TraceListNode_t* pass = passes;
  do {
    if (pass->trace == nullptr) return ERR_PATH_OUTPUT_NO_TRACE;
    const int32_t state = *out.linkState;
    if (state == PATH_LINK_NONE) *out.linkState = PATH_LINK_WRITTEN;
    // The state on entry gives three cases: NONE ramps without a link, NEEDED links and ramps,
    // WRITTEN does neither. After the first pass the state is NEEDED, so the rest of the list is
    // linked and ramped.
    const ErrorKind rc = WritePass(out, node, pass->trace, state == PATH_LINK_NEEDED, state != PATH_LINK_WRITTEN);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *out.linkState = PATH_LINK_NEEDED;
    pass = TraceListNext(pass);
  } while (pass != passes);
  return ERR_OK;
}

ErrorKind Node(const RegionOutput& out, double distance, int32_t mode, int32_t topDown, TraceNestNode_t* node) {
  if (node == nullptr) return ERR_OK;
  if (mode == 0) {
    TraceListListNode_t* holder = node->traceLists;
    if (holder == nullptr) return ERR_OK;
    do {
      const ErrorKind rc = PassList(out, holder->traces, node);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      holder = static_cast<TraceListListNode_t*>(holder->next);
    } while (holder != node->traceLists);
  } else if (mode == 1) {
    TraceNestNode_t* inner = node->innerNest;
    if (inner == nullptr) return ERR_OK;
    do {
      const ErrorKind rc = topDown != 0 ? TreeTopDown(out, inner, distance) : TreeBottomUp(out, inner, distance);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      *out.linkState = PATH_LINK_NEEDED;
      // The state was set to NEEDED after the nest just written, so the next inner nest starts
      // with a link even when it lies close by.
      inner = TraceNestNext(inner);
    } while (inner != node->innerNest);
  }
  return ERR_OK;
}

ErrorKind Forest(const RegionOutput& out, double distance, int32_t mode, int32_t topDown, TraceNestNode_t* nodes) {
  if (nodes == nullptr) return ERR_OK;
  TraceNestNode_t* node = nodes;
  do {
    const ErrorKind rc = Node(out, distance, mode, topDown, node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    node = TraceNestNext(node);
  } while (node != nodes);
  // The second walk starts after the whole ring is written. With regions A and B, and a region C
  // inside a hole of A, the order is A, B, C. The holes themselves are stepped over, and a hole
  // without children ends the recursion at the null check.
  node = nodes;
  do {
    TraceNestNode_t* child = node->children;
    if (child != nullptr) {
      do {
        const ErrorKind rc = Forest(out, distance, mode, topDown, child->children);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        child = TraceNestNext(child);
      } while (child != node->children);
    }
    node = TraceNestNext(node);
  } while (node != nodes);
  return ERR_OK;
}

bool ValidState(const TposResult_t* current, const int32_t* linkState, const Vec3_t* direction,
                const ClsDocument_t* doc) {
  return current != nullptr && linkState != nullptr && direction != nullptr && doc != nullptr;
}

}  // namespace

ErrorKind PathOutputRampThenContour(double toolValue, double angle, double rampHeight, double height,
                                    const Vec3_t* start, const Trace_t* contour, ClsDocument_t* doc) {
  // The negated comparisons also turn away NaN, which a plain "less or equal" test would let
  // through to the sine below.
  if (!(angle > kPathOutputRampMinimum) || !(rampHeight > kPathOutputRampMinimum)) return ErrorFail(ERR_FAILED, kSrc);
  if (start == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (contour == nullptr) return ErrorFail(ERR_PATH_OUTPUT_NO_TRACE, kSrc);
  const double radians = angle * kPi / 180.0;
  TraceOwner ramp;
  // The ramp length is measured along the slope: a height of 5 at 30 degrees gives 5 / 0.5 = 10.
  ErrorKind rc = TahCutPatternRampAlongContour(toolValue, height, start, contour, 1, rampHeight / std::sin(radians),
                                               radians, &ramp.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ramp.trace == nullptr) return ERR_OK;
  TraceListNode_t* node = nullptr;
  rc = TraceListNodeCreate(ramp.trace, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The list node holds the trace from here on. Releasing it only after the node exists leaves one
  // owner on both the failing and the succeeding path.
  ramp.Release();
  TraceListOwner pass(node);
  node->segmentCode = kPathOutputRampCode;
  rc = PathOutputTraceRing(height, node, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathOutputRegionForest(double toolValue, double distance, int32_t mode, int32_t topDown,
                                 TraceNestNode_t* nodes, double height, int32_t rampMode, double rampLength,
                                 double rampAngle, TposResult_t* current, int32_t* linkState, Vec3_t* direction,
                                 ClsDocument_t* doc) {
  if (!ValidState(current, linkState, direction, doc)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const RegionOutput out{toolValue, height, rampMode, rampLength, rampAngle, current, linkState, direction, doc};
  const ErrorKind rc = Forest(out, distance, mode, topDown, nodes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathOutputRegionNode(double toolValue, double distance, int32_t mode, int32_t topDown,
                               TraceNestNode_t* node, double height, int32_t rampMode, double rampLength,
                               double rampAngle, TposResult_t* current, int32_t* linkState, Vec3_t* direction,
                               ClsDocument_t* doc) {
  if (!ValidState(current, linkState, direction, doc)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const RegionOutput out{toolValue, height, rampMode, rampLength, rampAngle, current, linkState, direction, doc};
  const ErrorKind rc = Node(out, distance, mode, topDown, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathOutputRegionPassList(double toolValue, TraceListNode_t* passes, TraceNestNode_t* node, double height,
                                   int32_t rampMode, double rampLength, double rampAngle, TposResult_t* current,
                                   int32_t* linkState, Vec3_t* direction, ClsDocument_t* doc) {
  if (!ValidState(current, linkState, direction, doc)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const RegionOutput out{toolValue, height, rampMode, rampLength, rampAngle, current, linkState, direction, doc};
  const ErrorKind rc = PassList(out, passes, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathOutputRegionTreeTopDown(double toolValue, TraceNestNode_t* node, double distance, double height,
                                      int32_t rampMode, double rampLength, double rampAngle, TposResult_t* current,
                                      int32_t* linkState, Vec3_t* direction, ClsDocument_t* doc) {
  // The null node is tested before the shared pointers, so it gives ERR_EMPTY even when those are
  // null as well.
  if (node == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!ValidState(current, linkState, direction, doc)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const RegionOutput out{toolValue, height, rampMode, rampLength, rampAngle, current, linkState, direction, doc};
  const ErrorKind rc = TreeTopDown(out, node, distance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathOutputRegionTreeBottomUp(double toolValue, TraceNestNode_t* node, double distance, double height,
                                       int32_t rampMode, double rampLength, double rampAngle, TposResult_t* current,
                                       int32_t* linkState, Vec3_t* direction, ClsDocument_t* doc) {
  if (node == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!ValidState(current, linkState, direction, doc)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const RegionOutput out{toolValue, height, rampMode, rampLength, rampAngle, current, linkState, direction, doc};
  const ErrorKind rc = TreeBottomUp(out, node, distance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathOutputLevelNestsAlternating(TahLevel_t* levels, int32_t keepDirection, double distance, double height,
                                          TposResult_t* current, int32_t* linkState, Vec3_t* direction,
                                          ClsDocument_t* doc) {
  if (!ValidState(current, linkState, direction, doc)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (levels == nullptr) return ERR_OK;
  TahLevel_t* level = levels;
  do {
    // A level without regions is passed over and leaves the current point and link state to the
    // next level.
    TraceNestNode_t* region = level->regions;
    if (region != nullptr) {
      do {
        // The two direction flags are opposites: keepDirection 0 passes 1 as the later flag, and a
        // nonzero value passes 0.
        const ErrorKind rc = PathOutputNestAlternating(region, keepDirection, distance, keepDirection == 0 ? 1 : 0,
                                                       height, current, linkState, direction, doc);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        region = TraceNestNext(region);
      } while (region != level->regions);
    }
    level = TahLevelNext(level);
  } while (level != levels);
  return ERR_OK;
}

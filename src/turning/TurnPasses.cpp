#include "turning/TurnPasses.h"

#include <cmath>
#include <vector>

#include "base/geomath.h"
#include "base/ring.h"
#include "regions/TAH.h"
#include "regions/TAHCutPattern.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "turning/TurnLocate.h"
#include "turning/TurnNest.h"
#include "turning/TurnTool.h"

namespace {

const char kSrc[] = "src/TurnPasses";
const char kCutPatternSrc[] = "src/TurnCutPattern";

// Steps at or below this make no progress.
constexpr double kMinStep = 1e-6;

// The step by distance, or the extent divided by the count; TURN_ERR_STEP
// for a count below 1 or a step that cannot end.
ErrorKind StepOf(bool byDistance, double distance, double extent, int32_t count, double* step) {
  if (!byDistance && count < 1) return TURN_ERR_STEP;
  const double s = byDistance ? distance : extent / count;
  if (!std::isfinite(s) || !(s > kMinStep)) return TURN_ERR_STEP;
  *step = s;
  return ERR_OK;
}

// The extent of the region boundary's box along x (axis 0) or y (axis 1);
// 0 without a boundary.
double BoundaryExtent(const Trace_t* boundary, int axis) {
  if (boundary == nullptr) return 0.0;
  Box_t box;
  BoxInitEmpty(&box);
  TraceBox(boundary, &box);
  const double e = box.max[axis] - box.min[axis];
  return std::isfinite(e) ? e : 0.0;
}

// Cross products within this of 0 decide no side.
constexpr double kSideSlack = 1e-6;

// The prepared part for the link tests, released with the record.
struct PreparedPart {
  TurnLinkPrepared_t* p = nullptr;
  PreparedPart() = default;
  PreparedPart(const PreparedPart&) = delete;
  PreparedPart& operator=(const PreparedPart&) = delete;
  ~PreparedPart() { TurnLinkPreparedFree(&p); }
};

bool Joins(const PreparedPart& part, double maxLink, const TraceListNode_t* kept, const TraceListNode_t* next) {
  if (part.p == nullptr || kept->trace == nullptr || next->trace == nullptr) return false;
  if (kept->trace->tag != next->trace->tag) return false;
  return TurnLinkIsClearPrepared(part.p, maxLink, kept->trace, next->trace) != 0;
}

// The next pass's vertices appended to the kept pass's trace; its node
// freed.
ErrorKind Join(TraceListNode_t* kept, TraceListNode_t* next) {
  Trace_t* moved = next->trace;
  next->trace = nullptr;
  const ErrorKind rc = RingMoveAll(&moved, &kept->trace);
  if (rc != ERR_OK) {
    next->trace = moved;
    return ErrorFail(rc, kSrc);
  }
  TraceListNode_t* single = next;
  TraceFreeList(&single);
  return ERR_OK;
}

}  // namespace

ErrorKind TurnShiftPasses(const MopTurnParams_t* params, double distance, TraceListNode_t* list) {
  if (params == nullptr || !std::isfinite(distance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (list == nullptr) return ERR_OK;
  Vec3_t shift{0.0, 0.0, 0.0};
  if (params->side == TURN_SIDE_OUTSIDE) shift.y = -distance;
  if (params->side == TURN_SIDE_INSIDE) shift.y = distance;
  if (params->side == TURN_SIDE_FACE) shift.x = -distance;
  if (shift.x != 0.0 || shift.y != 0.0) TraceListTranslate(list, &shift);
  return ERR_OK;
}

ErrorKind TurnMergePasses(const Trace_t* part, double maxLink, TraceListListNode_t** groups) {
  if (groups == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (*groups == nullptr) return ERR_OK;
  PreparedPart prepared;
  if (part != nullptr) {
    const ErrorKind rc = TurnLinkPrepare(part, &prepared.p);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Within each group.
  TraceListListNode_t* g = *groups;
  do {
    if (g->traces != nullptr) {
      TraceListNode_t* kept = g->traces;
      TraceListNode_t* next = TraceListNext(kept);
      while (next != g->traces) {
        TraceListNode_t* after = TraceListNext(next);
        if (Joins(prepared, maxLink, kept, next)) {
          BsListRemoveTyped(next, &g->traces);
          const ErrorKind rc = Join(kept, next);
          if (rc != ERR_OK) {
            BsListAppendTyped(next, &g->traces);
            return ErrorFail(rc, kSrc);
          }
        } else {
          kept = next;
        }
        next = after;
      }
    }
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != *groups);
  // Across groups: the last pass of each group onto the last kept pass of
  // the group before.
  std::vector<TraceListListNode_t*> order;
  g = *groups;
  do {
    order.push_back(g);
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != *groups);
  TraceListNode_t* kept = nullptr;
  for (TraceListListNode_t* group : order) {
    if (group->traces == nullptr) continue;
    TraceListNode_t* last = TraceListPrev(group->traces);
    if (kept != nullptr && Joins(prepared, maxLink, kept, last)) {
      BsListRemoveTyped(last, &group->traces);
      const ErrorKind rc = Join(kept, last);
      if (rc != ERR_OK) {
        BsListAppendTyped(last, &group->traces);
        return ErrorFail(rc, kSrc);
      }
    } else {
      kept = last;
    }
  }
  // Groups left empty go.
  for (TraceListListNode_t* group : order) {
    if (group->traces != nullptr) continue;
    BsListRemoveTyped(group, groups);
    TraceListListNode_t* single = group;
    TraceListListFree(&single);
  }
  return ERR_OK;
}

ErrorKind TurnCollectNestPasses(TraceNestNode_t* node) {
  if (node == nullptr || node->innerNest == nullptr) return ERR_OK;
  TraceNestNode_t* n = node->innerNest;
  do {
    const ErrorKind rc = TurnNestToPassList(n, &n->traceLists);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceNestNext(n);
  } while (n != node->innerNest);
  n = node->innerNest;
  do {
    TraceListListNode_t* moved = n->traceLists;
    n->traceLists = nullptr;
    if (moved != nullptr) BsListAppendListTyped(moved, &node->traceLists);
    n = TraceNestNext(n);
  } while (n != node->innerNest);
  return ERR_OK;
}

ErrorKind TurnPassEntrySide(const Trace_t* part, TraceNestNode_t* node) {
  if (node == nullptr || part == nullptr || node->traceLists == nullptr) return ERR_OK;
  TraceListListNode_t* g = node->traceLists;
  do {
    TraceListNode_t* previous = nullptr;
    TraceListNode_t* p = g->traces;
    while (p != nullptr) {
      if (p->trace != nullptr) {
        if (previous != nullptr && p->trace->tag == kTurnDecidingTag) {
          Vec3_t m{0.0, 0.0, 0.0}, tangent{0.0, 0.0, 0.0}, nearest{0.0, 0.0, 0.0};
          ErrorKind rc = TraceEndTangent(2, p->trace, &m, &tangent);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          double distance = kTraceFarDistance;
          TraceNearestPointXY(&m, part, &nearest, &distance, nullptr, nullptr, nullptr, nullptr, nullptr);
          const double vx = nearest.x - m.x, vy = nearest.y - m.y, vl = std::hypot(vx, vy);
          const double tl = std::hypot(tangent.x, tangent.y);
          if (vl > 0.0 && tl > 0.0) {
            const double c = (tangent.x * vy - tangent.y * vx) / (vl * tl);
            if (c > kSideSlack) previous->entryKind = kTurnEntryRight;
            if (c < -kSideSlack) previous->entryKind = kTurnEntryLeft;
          }
          break;
        }
        previous = p;
      }
      p = TraceListNext(p);
      if (p == g->traces) break;
    }
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != node->traceLists);
  return ERR_OK;
}

ErrorKind TurnCutPatternLines(double cornerDistance, int32_t modeA, int32_t modeB, double passThrough, int32_t linkMode,
                              int32_t modeC, double angle, double step, double step2, const void* /*unused1*/,
                              const void* /*unused2*/, TraceNestNode_t* tree) {
  if (tree == nullptr) return ERR_OK;
  const ErrorKind rc = TahCutPatternLines(cornerDistance, modeA, modeB, passThrough, linkMode, modeC, angle, step,
                                          step2, nullptr, 0.0, 0.0, tree);
  if (rc != ERR_OK) return ErrorFail(rc, kCutPatternSrc);
  return ERR_OK;
}

ErrorKind TurnLinePasses(const MopTurnParams_t* params, const void* /*unused*/, TraceNestNode_t* tree) {
  if (params == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (tree == nullptr) return ERR_OK;
  // Angle and pattern by side and direction; every row chains one way.
  struct Row {
    double angle;
    int32_t modeB;
    int32_t modeC;
  };
  const bool positive = params->cutDirection == 1;
  Row row{};
  int axis = 1;  // the lines step across y outside and inside
  switch (params->side) {
    case TURN_SIDE_OUTSIDE:
      row = positive ? Row{0.0, 1, 0} : Row{kPi, 0, 1};
      break;
    case TURN_SIDE_INSIDE:
      row = positive ? Row{0.0, 0, 1} : Row{kPi, 1, 0};
      break;
    case TURN_SIDE_FACE:
      row = positive ? Row{kPi / 2, 0, 1} : Row{4.71238898038469, 1, 0};
      axis = 0;
      break;
    default:
      return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double step = 0.0;
  ErrorKind rc = StepOf(params->stepMode == 1, params->stepDistance, BoundaryExtent(tree->boundary, axis),
                        params->stepCount, &step);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TurnCutPatternLines(params->cornerDistance, params->lineModeA, row.modeB, 0.0, params->linkMode, row.modeC,
                           row.angle, step, step, nullptr, nullptr, tree);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnPlungeLinePasses(MopTurnParams_t* params, const TTool_t* tool, int32_t startFlag, TraceNestNode_t* tree) {
  if (params == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (tree == nullptr) return ERR_OK;
  int axis = 0;  // radial plunges step along x
  switch (params->side) {
    case TURN_SIDE_OUTSIDE:
      params->patternAngle = 90.0;
      break;
    case TURN_SIDE_INSIDE:
      params->patternAngle = 270.0;
      break;
    case TURN_SIDE_FACE:
      params->patternAngle = 0.0;
      axis = 1;
      break;
    default:
      return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double step = 0.0;
  ErrorKind rc = ERR_OK;
  if (params->grooveStepMode == 2) {
    rc = StepOf(false, 0.0, BoundaryExtent(tree->boundary, axis), params->grooveCount, &step);
  } else if (params->grooveStepMode == 0) {
    rc = StepOf(true, params->grooveStepPercent / 100.0 * TurnToolValuesOf(tool).width, 0.0, 0, &step);
  } else {
    rc = StepOf(true, params->grooveStepDistance, 0.0, 0, &step);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t mode = startFlag == 0 ? 1 : 0;
  rc = TahCutPatternLines(params->cornerDistance, params->lineModeA, mode, 0.0, 0, mode,
                          params->patternAngle * kPi / 180.0, step, step, nullptr, 0.0, 0.0, tree);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnFacingPasses(double tolerance, const void* /*unused*/, const MopTurnParams_t* params,
                           TraceNestNode_t* node) {
  if (params == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (node == nullptr) return ERR_OK;
  const int side = params->side;
  const bool lengthwise = side == TURN_SIDE_OUTSIDE || side == TURN_SIDE_INSIDE;
  const int axis = lengthwise ? 0 : 1;  // the coordinate the direction is read from
  int32_t code = 0;
  if (params->facingZigzag != 0) {
    code = 2;
  } else if ((lengthwise || side == TURN_SIDE_FACE) && node->boundary != nullptr) {
    TraceListNode_t* runs = nullptr;
    int32_t whole = 0;
    const ErrorKind rc = TahSplitBoundaryByKind(node->boundary, &runs, &whole);
    if (rc != ERR_OK) {
      TraceFreeList(&runs);
      return ErrorFail(rc, kSrc);
    }
    if (runs != nullptr && runs->trace != nullptr && TraceFirstVertex(runs->trace) != nullptr) {
      const TraceVertex_t* s = TraceFirstVertex(runs->trace);
      const TraceVertex_t* e = TraceLastVertex(runs->trace);
      const double sv = axis == 0 ? s->x : s->y;
      const double ev = axis == 0 ? e->x : e->y;
      if (params->cutDirection == 0) code = ev > sv ? 1 : 0;
      if (params->cutDirection == 1) code = ev <= sv ? 1 : 0;
    }
    TraceFreeList(&runs);
  }
  double step = 0.0;
  ErrorKind rc = ERR_OK;
  if (params->stepMode == 1) {
    rc = StepOf(true, params->stepDistance, 0.0, 0, &step);
  } else if (lengthwise || side == TURN_SIDE_FACE) {
    rc = StepOf(false, 0.0, BoundaryExtent(node->boundary, lengthwise ? 1 : 0), params->stepCount, &step);
  } else {
    rc = StepOf(true, tolerance, 0.0, 0, &step);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (code == 1 && node->boundary != nullptr) RingReverse(node->boundary);
  double tol = tolerance;
  rc = TahCutPatternFacingTree(1, 0, 0.0, 0, code, step, tolerance, &tol, nullptr, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

#include "turning/TurnPasses.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "regions/TAH.h"
#include "regions/TAHCutPattern.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "turning/TurnLocate.h"
#include "turning/TurnNest.h"
#include "turning/TurnTool.h"
#include "turning/internal/TurnTraceSteps.h"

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

// The step refused, as a step too small is, when it would lay more than
// kTurnMaxPassLines lines across the extent (a count given as such
// included).
ErrorKind CheckLineCount(double extent, int32_t count, double step) {
  if (count > kTurnMaxPassLines) return TURN_ERR_STEP;
  if (std::isfinite(extent) && extent / step > static_cast<double>(kTurnMaxPassLines)) return TURN_ERR_STEP;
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

// The extent along x (axis 0) or y (axis 1) of the boxes of every region of
// the tree's top ring and their children; 0 without one.
double TreeExtent(const TraceNestNode_t* tree, int axis) {
  Box_t box;
  BoxInitEmpty(&box);
  std::vector<const TraceNestNode_t*> work{tree};
  while (!work.empty()) {
    const TraceNestNode_t* ring = work.back();
    work.pop_back();
    const TraceNestNode_t* n = ring;
    do {
      if (n->boundary != nullptr) {
        Box_t one;
        TraceBox(n->boundary, &one);
        BoxUnion(&box, &one, &box);
      }
      if (n->children != nullptr) work.push_back(n->children);
      n = TraceNestNext(n);
    } while (n != ring);
  }
  const double e = box.max[axis] - box.min[axis];
  return std::isfinite(e) && e > 0.0 ? e : 0.0;
}

// The frame of a side's lines: u along them, v towards the stock side,
// where a line's approach comes from and its exit goes.
struct LineFrame {
  Vec3_t u, v;
  double U(const Vec3_t& p) const { return p.x * u.x + p.y * u.y; }
  double V(const Vec3_t& p) const { return p.x * v.x + p.y * v.y; }
};

LineFrame LineFrameOf(int32_t side) {
  if (side == TURN_SIDE_INSIDE) return {{1.0, 0.0, 0.0}, {0.0, -1.0, 0.0}};
  if (side == TURN_SIDE_FACE) return {{0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}};
  return {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};
}

// The straight segments (arcs at the chord tolerance) of a region's
// boundaries that an exit may not cross: all but those on the stock (every
// vertex stock-marked), in the frame, with the highest v of the boundary.
struct ExitWalls {
  struct Wall {
    double u0, v0, u1, v1;
  };
  std::vector<Wall> walls;
  double top = -kTraceFarDistance;

  ErrorKind Add(const LineFrame& f, double chord, const Trace_t* boundary) {
    if (boundary == nullptr || boundary->nodes == nullptr) return ERR_OK;
    RingNode_t* cursor = nullptr;
    TraceSegment_t seg{};
    while (TraceNextSegment(boundary, &cursor, &seg)) {
      const int k = seg.kind == TRACE_SEG_LINE ? 2 : seg.kind == TRACE_SEG_ARC ? 3 : seg.kind == TRACE_SEG_ARC2 ? 4 : 0;
      if (k == 0) continue;
      bool onStock = true;
      for (int i = 0; i < k; ++i) onStock = onStock && (seg.vertex[i]->flags & kTurnMarkBits) == kTurnMarkStock;
      std::vector<Vec3_t> points;
      if (seg.kind == TRACE_SEG_LINE) {
        points = {TraceVertexPos(seg.vertex[0]), TraceVertexPos(seg.vertex[1])};
      } else {
        TraceOwner arc;
        Array_t* flat = nullptr;
        ErrorKind rc = TraceCreateLike(boundary, &arc.trace);
        for (int i = 0; i < k && rc == ERR_OK; ++i) rc = TraceAddVertex(arc.trace, seg.vertex[i]);
        if (rc == ERR_OK) rc = TracePolylinePoints(chord, arc.trace, &flat);
        if (rc != ERR_OK) {
          ArrayFree(flat);
          return ErrorFail(rc, kSrc);
        }
        for (int i = 0; i < ArrayCount(flat); ++i) points.push_back(*static_cast<const Vec3_t*>(ArrayAt(flat, i)));
        ArrayFree(flat);
      }
      for (size_t i = 0; i < points.size(); ++i) {
        top = std::fmax(top, f.V(points[i]));
        if (i == 0 || onStock) continue;
        walls.push_back({f.U(points[i - 1]), f.V(points[i - 1]), f.U(points[i]), f.V(points[i])});
      }
    }
    return ERR_OK;
  }

  // The open intervals of u over which a straight exit from height h up to
  // the top would cross a wall; walls across the lines (a single u) only
  // touch an exit.
  std::vector<std::pair<double, double>> Blocked(double h) const {
    std::vector<std::pair<double, double>> out;
    const double lo = h + kMinStep, hi = top - kMinStep;
    for (const Wall& w : walls) {
      double t0 = 0.0, t1 = 1.0;
      const double dv = w.v1 - w.v0;
      if (std::fabs(dv) <= 0.0) {
        if (w.v0 <= lo || w.v0 >= hi) continue;
      } else {
        double a = (lo - w.v0) / dv, b = (hi - w.v0) / dv;
        if (a > b) std::swap(a, b);
        t0 = std::fmax(t0, a);
        t1 = std::fmin(t1, b);
        if (!(t0 < t1)) continue;
      }
      const double ua = w.u0 + (w.u1 - w.u0) * t0, ub = w.u0 + (w.u1 - w.u0) * t1;
      if (std::fabs(ub - ua) > kMinStep) out.emplace_back(std::fmin(ua, ub), std::fmax(ua, ub));
    }
    return out;
  }
};

// The blocked intervals of a line's height merged, lowest first.
std::vector<std::pair<double, double>> MergedBlocked(const ExitWalls& walls, double h) {
  std::vector<std::pair<double, double>> blocked = walls.Blocked(h);
  std::sort(blocked.begin(), blocked.end());
  std::vector<std::pair<double, double>> merged;
  for (const auto& b : blocked) {
    if (!merged.empty() && b.first <= merged.back().second) {
      merged.back().second = std::fmax(merged.back().second, b.second);
    } else {
      merged.push_back(b);
    }
  }
  return merged;
}

// The pass with its end cut back, and its start moved on, to where the
// straight exit (approach) towards the stock side crosses no wall: each end
// is judged a chord tolerance inside the line, since an end lies on the
// region's boundary and a wall leaning back starts there. A pass that is not
// one straight line along the frame's u is left alone; a pass with less
// than the chord tolerance left is freed, else appended to *out.
ErrorKind CutLineToClearExits(const LineFrame& f, double chord, const ExitWalls& walls, TraceListNode_t* pass,
                              TraceListNode_t** out) {
  Trace_t* t = pass->trace;
  const bool line = t != nullptr && t->nodes != nullptr && RingNodeNext(t->nodes) != t->nodes &&
                    RingNodeNext(RingNodeNext(t->nodes)) == t->nodes && TraceVertexIsArc(TraceLastVertex(t)) == 0;
  Vec3_t a{0.0, 0.0, 0.0}, b{0.0, 0.0, 0.0};
  if (line) {
    a = TraceVertexPos(TraceFirstVertex(t));
    b = TraceVertexPos(TraceLastVertex(t));
  }
  const double ua = f.U(a), ub = f.U(b);
  if (line && std::fabs(f.V(a) - f.V(b)) <= kMinStep && std::fabs(ub - ua) > 2.0 * chord) {
    const double dir = ub > ua ? 1.0 : -1.0;
    double s = ua, e = ub;
    for (const auto& [m0, m1] : MergedBlocked(walls, f.V(a))) {
      const double endProbe = ub - dir * chord, startProbe = ua + dir * chord;
      if (endProbe > m0 && endProbe < m1) e = dir > 0 ? m0 : m1;
      if (startProbe > m0 && startProbe < m1) s = dir > 0 ? m1 : m0;
    }
    if (!((e - s) * dir > chord)) {
      TraceListNode_t* single = pass;
      TraceFreeList(&single);
      return ERR_OK;
    }
    TraceVertexSetPos(TraceNodeVertex(t->nodes), geo::AddScaled(a, f.u, s - ua));
    TraceVertexSetPos(TraceNodeVertex(RingLastNode(t)), geo::AddScaled(a, f.u, e - ua));
  }
  const ErrorKind rc = BsListAppendTyped(pass, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Every line of the pass groups of the tree's regions cut back to where its
// exit and its approach, straight towards the stock side, stay clear of the
// part: each region's walls with those of its children.
ErrorKind ClearLineExits(int32_t side, TraceNestNode_t* tree) {
  double chord = 0.0;
  ErrorKind rc = TurnChordTolerance(&chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const LineFrame f = LineFrameOf(side);
  std::vector<TraceNestNode_t*> work{tree};
  while (!work.empty()) {
    TraceNestNode_t* ring = work.back();
    work.pop_back();
    TraceNestNode_t* n = ring;
    do {
      if (n->children != nullptr) work.push_back(n->children);
      if (n->traceLists != nullptr && n->boundary != nullptr) {
        ExitWalls walls;
        rc = walls.Add(f, chord, n->boundary);
        for (TraceNestNode_t* c = n->children; c != nullptr && rc == ERR_OK;) {
          rc = walls.Add(f, chord, c->boundary);
          c = TraceNestNext(c);
          if (c == n->children) break;
        }
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        TraceListListNode_t* g = n->traceLists;
        do {
          TraceListNode_t* cut = nullptr;
          TraceListNode_t* pass = nullptr;
          while (g->traces != nullptr && BsListPopFirstTyped(&g->traces, &pass) == ERR_OK) {
            rc = CutLineToClearExits(f, chord, walls, pass, &cut);
            if (rc != ERR_OK) {
              BsListAppendListTyped(cut, &g->traces);
              return ErrorFail(rc, kSrc);
            }
          }
          g->traces = cut;
          g = static_cast<TraceListListNode_t*>(g->next);
        } while (g != n->traceLists);
      }
      n = TraceNestNext(n);
    } while (n != ring);
  }
  return ERR_OK;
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
  if (rc == ERR_OK) rc = CheckLineCount(TreeExtent(tree, axis), params->stepMode == 1 ? 0 : params->stepCount, step);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TurnCutPatternLines(params->cornerDistance, params->lineModeA, row.modeB, 0.0, params->linkMode, row.modeC,
                           row.angle, step, step, nullptr, nullptr, tree);
  if (rc == ERR_OK) rc = ClearLineExits(params->side, tree);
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
  if (rc == ERR_OK) rc = CheckLineCount(TreeExtent(tree, axis), params->grooveStepMode == 2 ? params->grooveCount : 0, step);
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
  if (rc == ERR_OK) {
    rc = CheckLineCount(TreeExtent(node, lengthwise ? 1 : 0), params->stepMode == 1 ? 0 : params->stepCount, step);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (code == 1 && node->boundary != nullptr) RingReverse(node->boundary);
  double tol = tolerance;
  rc = TahCutPatternFacingTree(1, 0, 0.0, 0, code, step, tolerance, &tol, nullptr, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Slope regions on scan-line buffers: the scan over tiles, the crossing
// callbacks, the refinement callbacks, the side test and the entry.
#include "strategies/TAOScan.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/bslist.h"
#include "base/tol.h"
#include "buffers/GBUFFTrace.h"
#include "buffers/SbuffFill.h"
#include "buffers/SbuffScan.h"
#include "buffers/SbuffTrace.h"
#include "regions/TAHContainment.h"
#include "tools/mtoolShape.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceChain.h"
#include "trace/traceFilters.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceRegions.h"
#include "trace/traceResample.h"

namespace {

const char kSrc[] = "src/TAOScan";

// The tool's largest cutting radius: the top of a tapered tool's flutes.
double TaoScanCutRadius(const MTool_t* tool) { return tool->taperAngle > 0 ? tool->topRadius : tool->radius; }

// The radius small regions are measured against: where a tapered tool's
// corner arc meets the taper, else the radius.
double TaoScanAreaRadius(const MTool_t* tool) {
  return tool->taperAngle > 0 ? tool->taperStartRadius : tool->radius;
}

// Does no range check of its own. The callers here ask for index 0 or count - 1 and for steps
// below the count, and only after finding at least two positions.
const TposResult_t* TaoScanPositionAt(const Array_t* positions, int i) {
  return static_cast<const TposResult_t*>(ArrayAt(positions, i));
}

// The boundary point between two consecutive positions of different
// classes (class of prev given): the side rule.
const TposResult_t* TaoScanSidePick(const TaoSettings_t* s, const TposResult_t* prev, int32_t prevClass,
                                    const TposResult_t* cur) {
  // The call is made only where the classes differ, so the class of prev alone tells which of the
  // two is the region side: with prevClass 1 the region is cur and the other is prev.
  const TposResult_t* region = prevClass == 0 ? prev : cur;
  const TposResult_t* other = prevClass == 0 ? cur : prev;
  // The hill mode takes this branch too, because TaoScanRegions stores it in the settings as
  // TAO_SCAN_FLAT. In the other modes a class-1 position can lack contact and then gives no usable
  // boundary point, so the region side is taken.
  if (s->mode == TAO_SCAN_FLAT || TposIsValid(other) == 0) return region;
  return other;
}

// Gives the slope test the signature of TaoScanClassifyFn, so the settings versions of the side
// test and the orientation share the code of the general ones.
int32_t TaoScanSettingsClass(void* data, const TposResult_t* pos) {
  return TaoClassifyPosition(static_cast<const TaoSettings_t*>(data), pos);
}

// The context goes first because it was created with the positions array as the target of its
// sink. The function also runs after a failed creation, so the array may still be null here.
void TaoScanFreeWork(TaoSettings_t* s) {
  ProjContextFree(&s->context);
  if (s->positions != nullptr) ArrayFree(s->positions);
  s->positions = nullptr;
}

// Whole-box cell indices of every contour point.
void TaoScanIndexPoints(const Box_t* box, double g, TraceListNode_t* list) {
  if (list == nullptr) return;
  TraceListNode_t* n = list;
  do {
    Trace_t* t = n->trace;
    if (t != nullptr && t->nodes != nullptr) {
      RingNode_t* node = t->nodes;
      do {
        TraceVertex_t* v = TraceNodeVertex(node);
        // Counted from the corner of the whole box, so points from different tiles share one
        // numbering. With min 10 and g 0.5, x 12.2 gives 2.2 / 0.5 = 4.4, hence index 4.
        v->auxIndex0 = static_cast<int32_t>(MathRoundNearest((v->x - box->min[0]) / g));
        v->auxIndex1 = static_cast<int32_t>(MathRoundNearest((v->y - box->min[1]) / g));
        node = RingNodeNext(node);
      } while (node != t->nodes);
    }
    n = TraceListNext(n);
  } while (n != list);
}

// Smoothing, refinement across the class boundary and flags 1, contour by
// contour, with a cancel query before each.
ErrorKind TaoScanRefineAll(CProgressMonitor* progress, double refineTol, double h, TaoSettings_t* s,
                           TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceVertex_t scratch;
  // TaoScanRefinePoint sets only x, y and z of the vertex it is given, so the remaining fields of
  // this scratch vertex need defined values beforehand.
  memset(&scratch, 0, sizeof scratch);
  TraceListNode_t* n = list;
  do {
    // Contours already refined stay changed in the list when a cancel ends the loop; the list
    // remains whole and the caller frees it.
    if (ProgressMonitorCancelled(progress) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    if (n->trace != nullptr) {
      // Smoothing and refinement both get the address of the trace pointer, so n->trace is read
      // again afterwards instead of being kept in a local.
      ErrorKind rc = TraceSmoothTwice(&n->trace);
      if (rc == ERR_OK)
        rc = GbuffTraceRefine(refineTol, h, s, TaoScanRefinePoint, s, TaoScanRefineInsert, s, TaoScanRefineTest,
                              &scratch, &n->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      TraceSetVertexFlags(1, n->trace);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

// Mode 256: the flat regions grown by R and shrunk by s + R (narrow gaps
// between them close, thin ones vanish), inside the grown box's rectangle.
ErrorKind TaoScanHillArea(double R, double s, double tol, const Box_t* box, TraceListNode_t** list) {
  // The traced loops end within a cell of their start; an offset of an
  // open trace gives open pieces on one side, not a grown region, so the
  // loops are closed first.
  if (*list != nullptr) TraceListCloseGapsXY(kTaoScanGapSpacings * s, *list);
  TraceListNode_t* grown = nullptr;
  // With R 5 and s 0.1 the regions grow by 5 and then shrink by 5.1. Two regions 8 apart merge,
  // since together they grow by 10, while a strip thinner than 0.2 disappears in the second step.
  ErrorKind rc = TraceOffsetList(0, R, kTaoScanOffsetTols * tol, nullptr, *list, &grown);
  if (rc != ERR_OK) {
    TraceFreeList(&grown);
    return ErrorFail(rc, kSrc);
  }
  // The input is released only once its offset exists. After a failed offset *list still holds the
  // previous stage, and the caller frees it.
  TraceFreeList(list);
  *list = grown;
  // *list is already null here, so the caller has nothing left to free on this error.
  if (grown == nullptr) return ErrorFail(ERR_TAO_SCAN_NO_FLAT, kSrc);
  TraceListNode_t* shrunk = nullptr;
  rc = TraceOffsetList(1, s + R, kTaoScanOffsetTols * tol, nullptr, *list, &shrunk);
  if (rc != ERR_OK) {
    TraceFreeList(&shrunk);
    return ErrorFail(rc, kSrc);
  }
  TraceFreeList(list);
  *list = shrunk;
  if (shrunk == nullptr) return ErrorFail(ERR_TAO_SCAN_NO_FLAT, kSrc);
  rc = TraceListRemoveVertices(kTaoScanHillCleanShare * tol, nullptr, nullptr, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The corners run counterclockwise seen from above, which puts the inside of the rectangle on
  // its left. They lie at z 0 like the traces, which TaoScanRegions flattened before this step.
  const Vec3_t p0{box->min[0], box->min[1], 0}, p1{box->max[0], box->min[1], 0};
  const Vec3_t p2{box->max[0], box->max[1], 0}, p3{box->min[0], box->max[1], 0};
  TraceListNode_t* rect = nullptr;
  rc = TraceListQuadCreate(&p0, &p1, &p2, &p3, &rect, nullptr);
  if (rc == ERR_OK) rc = BsListAppendListTyped(rect, list);
  // Until the append succeeds the rectangle belongs to this function, so it is freed here and not
  // with the list.
  if (rc != ERR_OK) {
    TraceFreeList(&rect);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

// ---- Crossings ------------------------------------------------------------------

int32_t TaoScanFindCrossing(TaoSettings_t* s, Vec3_t* a, Vec3_t* b, Vec3_t* out) {
  // TaoFindCrossing delivers its own point type, so the result goes through a local. Without a
  // crossing *out is left untouched, and callers must look at the return value before using it.
  TaoPoint_t p{};
  if (TaoFindCrossing(s, a, b, &p) == 0) return 0;
  *out = Vec3_t{p.x, p.y, p.z};
  return 1;
}

// Uses the same classification as TaoScanAddCrossing. The two have to agree, or the fill would
// pick edges on which the handler finds nothing to record.
int32_t TaoScanPairDiffers(const TposResult_t* a, const TposResult_t* b, void* settings) {
  const TaoSettings_t* s = static_cast<const TaoSettings_t*>(settings);
  return TaoClassifyPosition(s, a) != TaoClassifyPosition(s, b) ? 1 : 0;
}

ErrorKind TaoScanAddCrossing(int32_t column, int32_t row, const Array_t* positions, void* settings, Ring_t* line) {
  const TaoSettings_t* s = static_cast<const TaoSettings_t*>(settings);
  const int count = positions != nullptr ? ArrayCount(positions) : 0;
  // A class change needs a pair of positions, so an empty or single-position edge succeeds without
  // a record.
  if (count < 2) return ERR_OK;
  const TposResult_t* prev = TaoScanPositionAt(positions, 0);
  int32_t prevClass = TaoClassifyPosition(s, prev);
  for (int i = 1; i < count; ++i) {
    const TposResult_t* cur = TaoScanPositionAt(positions, i);
    const int32_t curClass = TaoClassifyPosition(s, cur);
    // Each change gives its own record: the classes 0, 0, 1, 1, 0 give two, one between the second
    // and third position and one between the fourth and fifth.
    if (curClass != prevClass) {
      const TposResult_t* pick = TaoScanSidePick(s, prev, prevClass, cur);
      // Starting from zero keeps the flags at 0 while the record sits in the scan line;
      // TaoScanMoveContourPoint sets them to 1 when the point enters a contour.
      SbuffPoint_t rec{};
      rec.v.x = pick->toolPosition.x;
      rec.v.y = pick->toolPosition.y;
      rec.v.z = pick->toolPosition.z;
      SbuffIx(&rec) = column;
      SbuffIy(&rec) = row;
      const ErrorKind rc = SbuffLineAdd(line, &rec);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // Moves on at every position, changed or not, so that the side rule compares direct neighbours
    // and not the position of the last change.
    prev = cur;
    prevClass = curClass;
  }
  return ERR_OK;
}

ErrorKind TaoScanMoveContourPoint(void*, Ring_t* line, RingNode_t* node, Ring_t** contour) {
  if (line == nullptr || node == nullptr || contour == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceVertex_t v;
  // Relies on the payload of a line node beginning with a TraceVertex_t.
  memcpy(&v, node->payload, sizeof v);
  v.flags = 1;
  ErrorKind rc = ERR_OK;
  if (*contour == nullptr) rc = RingCreate(sizeof(TraceVertex_t), contour);
  // The point is added before its node leaves the line, so a failed add leaves the record in the
  // line and loses nothing.
  if (rc == ERR_OK) rc = RingAdd(*contour, &v);
  // The record is copied whole into the contour's own payload, so the line's
  // node goes back to the line in either case.
  if (rc == ERR_OK) rc = line->arena != nullptr ? RingRecycleNodeUnchecked(node, line) : RingRemoveNode(node, line);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Refinement --------------------------------------------------------------------

ErrorKind TaoScanRefineTest(void* settings, const void* a, const void* b, int32_t* out) {
  if (settings == nullptr || a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TraceVertex_t* va = static_cast<const TraceVertex_t*>(a);
  const TraceVertex_t* vb = static_cast<const TraceVertex_t*>(b);
  // The end points are copied because the crossing search writes heights into its arguments, while
  // the vertices given here are const. Only the yes or no is used; the point found is dropped.
  Vec3_t s{va->x, va->y, va->z}, e{vb->x, vb->y, vb->z}, p{};
  *out = TaoScanFindCrossing(static_cast<TaoSettings_t*>(settings), &s, &e, &p);
  return ERR_OK;
}

int32_t TaoScanRefinePoint(void* settings, const Vec3_t*, const Vec3_t*, const Vec3_t* probeStart,
                           const Vec3_t* probeEnd, void* vertex) {
  Vec3_t s = *probeStart, e = *probeEnd, p{};
  // Without a class change on the probe the new vertex becomes the middle of the probe, using the
  // heights s and e hold after the search. The function therefore returns 1 in either case. The
  // chord ends are not used.
  if (TaoScanFindCrossing(static_cast<TaoSettings_t*>(settings), &s, &e, &p) == 0)
    p = Vec3_t{(s.x + e.x) / 2, (s.y + e.y) / 2, (s.z + e.z) / 2};
  TraceVertex_t* v = static_cast<TraceVertex_t*>(vertex);
  v->x = p.x;
  v->y = p.y;
  v->z = p.z;
  return 1;
}

ErrorKind TaoScanRefineInsert(void*, Ring_t** trace, const void* vertex, RingNode_t* node) {
  if (trace == nullptr || *trace == nullptr || vertex == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The vertex arrives const, so the flag is set on a copy. Inserting after node keeps the order
  // of the contour.
  TraceVertex_t v;
  memcpy(&v, vertex, sizeof v);
  v.flags = 1;
  const ErrorKind rc = RingInsertAfter(node, *trace, &v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Side test and orientation ---------------------------------------------------------

ErrorKind TaoScanTraceSideBy(double h, ProjContext_t* context, Array_t* positions, TaoScanClassifyFn classify,
                             void* classData, const Trace_t* trace, int32_t* side) {
  if (context == nullptr || positions == nullptr || classify == nullptr || side == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *side = 0;
  // An empty trace stays undecided, and TaoScanOrientTracesBy then frees it.
  if (trace == nullptr || trace->nodes == nullptr) return ERR_OK;
  const RingNode_t* first = trace->nodes;
  // Begins at the second node and looks back to its predecessor, so the step from the last node to
  // the first is not probed. Nodes P0 to P3 give the segments P0P1, P1P2 and P2P3; a single node
  // gives none.
  for (const RingNode_t* node = RingNodeNext(first); node != first; node = RingNodeNext(node)) {
    const TraceVertex_t* a = TraceNodeVertex(RingNodePrev(node));
    const TraceVertex_t* b = TraceNodeVertex(node);
    const double dx = b->x - a->x, dy = b->y - a->y, dz = b->z - a->z;
    // The limit is a squared length, so it stands for 0.001: a segment of length 0.0005 has the
    // square 2.5e-7 and is skipped. The direction of so short a step says little about the course
    // of the boundary.
    if (dx * dx + dy * dy + dz * dz < kTaoScanMinSegment2) continue;
    const double len = std::hypot(dx, dy);
    // A vertical segment has no horizontal normal, and the division below would fail on it. The
    // negated comparison also turns away a length that is not a number.
    if (!(len > 0.0)) continue;
    // (0, 0, 1) x the direction of travel: the horizontal left normal.
    const double nx = -dy / len, ny = dx / len;
    // For travel from (0, 0) to (2, 0) the normal is (0, 1), and with h 0.5 the probe runs from
    // (1, 0.5) on the left to (1, -0.5) on the right.
    const double mx = (a->x + b->x) / 2, my = (a->y + b->y) / 2, mz = (a->z + b->z) / 2;
    Vec3_t left{mx + h * nx, my + h * ny, mz}, right{mx - h * nx, my - h * ny, mz};
    // The context has to be one whose sink appends to this same array. Without the clearing, the
    // first position read below would still be that of an earlier segment's probe.
    ErrorKind rc = ArrayClear(positions);
    if (rc == ERR_OK) rc = ProjContextSetSegment(&left, &right, context);
    if (rc == ERR_OK) rc = ProjContextProject(context);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const int count = ArrayCount(positions);
    // With fewer than two positions there is no separate left and right end to compare, so the
    // next segment is tried.
    if (count < 2) continue;
    // The segment was set from left to right, so the first position stands for the left side and
    // the last for the right. Positions between them do not count: a probe with the classes 0, 1,
    // 0 decides nothing.
    const int32_t cl = classify(classData, TaoScanPositionAt(positions, 0));
    const int32_t cr = classify(classData, TaoScanPositionAt(positions, count - 1));
    if (cl == 0 && cr == 1) {
      *side = 1;
      return ERR_OK;
    }
    if (cl == 1 && cr == 0) {
      *side = -1;
      return ERR_OK;
    }
  }
  return ERR_OK;
}

ErrorKind TaoScanTraceSide(double h, ProjContext_t* context, Array_t* positions, TaoSettings_t* settings,
                           const Trace_t* trace, int32_t* side) {
  const ErrorKind rc = TaoScanTraceSideBy(h, context, positions, TaoScanSettingsClass, settings, trace, side);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaoScanOrientTracesBy(double h, TaoScanClassifyFn classify, void* classData, Array_t* positions,
                                ProjContext_t* context, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* kept = nullptr;
  ErrorKind rc = ERR_OK;
  // Nodes leave *list one at a time and go to kept or are freed, so at any moment each remaining
  // trace is in exactly one place.
  while (*list != nullptr) {
    TraceListNode_t* node = nullptr;
    rc = BsListPopFirstTyped(list, &node);
    if (rc != ERR_OK) break;
    int32_t side = 0;
    rc = TaoScanTraceSideBy(h, context, positions, classify, classData, node->trace, &side);
    if (rc != ERR_OK) {
      // The node is in neither list at this point, so it is put back unturned; otherwise the
      // caller could no longer free it.
      BsListAppendTyped(node, &kept);
      break;
    }
    if (side == 0) {
      // An undecided trace has no known region side and would give an outline of unknown
      // orientation, so it is dropped along with its node.
      TraceFreeList(&node);
      continue;
    }
    if (side < 0) RingReverse(node->trace);
    BsListAppendTyped(node, &kept);
  }
  // What is still to be examined follows what was kept: the list stays whole.
  if (kept != nullptr) {
    // After a full pass *list is null and kept alone is the result. If nothing was kept, *list is
    // already right: null, or the part that was never examined.
    BsListAppendListTyped(*list, &kept);
    *list = kept;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaoScanOrientTraces(double h, TaoSettings_t* settings, Array_t* positions, ProjContext_t* context,
                              TraceListNode_t** list) {
  const ErrorKind rc = TaoScanOrientTracesBy(h, TaoScanSettingsClass, settings, positions, context, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- The scan ------------------------------------------------------------------------

ErrorKind TaoScanTraceBoundaries(CProgressMonitor* progress, double maxSpacing, const Box_t* box, ProjSetup_t* setup,
                                 Sbuff_t* sbuff, TaoSettings_t* settings, double* spacing, TraceListNode_t** out) {
  if (setup == nullptr || setup->tool == nullptr || sbuff == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (box == nullptr || settings == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double tol = (setup->insideTol + setup->outsideTol) / 2.0;
  double w = 0.0;
  ErrorKind rc = MToolBallCutWidth(setup->tool, tol / 2.0, &w);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The tolerance is the lower bound and wins over maxSpacing. With w 0.8 and tol 0.01, a
  // maxSpacing of 0.5 gives 0.5, and one of 0.005 gives 0.01.
  double g = std::max(tol, std::min(w, maxSpacing));
  const double L = std::max(box->max[0] - box->min[0], box->max[1] - box->min[1]);
  // A box without extent has no spacing: the lines would not advance.
  if (!std::isfinite(L) || !(L > 0.0) || !std::isfinite(g) || !(g > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A longer side of 20 at g 0.5 would get only 40 lines, so g becomes 20 / 100 = 0.2. This step
  // comes last and may take g below the tolerance.
  if (L / g < kTaoScanMinLines) g = L / kTaoScanMinLines;
  int32_t nx = 1, ny = 1;
  double wx = 0.0, wy = 0.0;
  rc = SbuffScanTiles(box, g, &nx, &ny, &wx, &wy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* list = nullptr;
  for (int32_t i = 0; i < nx && rc == ERR_OK; ++i) {
    for (int32_t j = 0; j < ny && rc == ERR_OK; ++j) {
      Box_t tile{};
      tile.min[0] = box->min[0] + i * wx;
      // A single tile takes the box edge itself, free of rounding. Several tiles meet edge to
      // edge: with a box from 0 and wx 50 they cover 0 to 50, 50 to 100 and so on.
      tile.max[0] = nx == 1 ? box->max[0] : tile.min[0] + wx;
      tile.min[1] = box->min[1] + j * wy;
      tile.max[1] = ny == 1 ? box->max[1] : tile.min[1] + wy;
      // One buffer serves all tiles in turn, so the contours of a tile must be moved to the list
      // before the next set-up. TaoScanRegions later reads the spacings of the last one.
      rc = SbuffSetup(0, setup, g, &tile, sbuff);
      // TaoScanPairDiffers selects the edges and TaoScanAddCrossing records the boundary points on
      // them, both with the same settings.
      if (rc == ERR_OK) rc = SbuffFill(progress, setup, sbuff, TaoScanPairDiffers, settings, TaoScanAddCrossing, settings);
      if (rc == ERR_OK)
        rc = SbuffTraceContours(0, sbuff, sbuff->colLines, sbuff->rowLines, settings, TaoScanMoveContourPoint, nullptr,
                                &list);
    }
  }
  if (rc == ERR_OK && list != nullptr) {
    TaoScanIndexPoints(box, g, list);
    // The reach is the diagonal of a square cell, 0.71 for g 0.5, so that ends lying in the same
    // or a touching cell on both sides of a tile border can meet.
    rc = TraceListChain(std::sqrt(2.0) * g, &list);
    if (rc == ERR_OK && list != nullptr) rc = TraceListClean(&list);
  }
  // The hand-over is the last step that can fail, so an error before it leaves *out as it was and
  // the working list is freed here.
  if (rc == ERR_OK && list != nullptr) rc = BsListAppendListTyped(list, out);
  if (rc != ERR_OK) {
    TraceFreeList(&list);
    return ErrorFail(rc, kSrc);
  }
  if (spacing != nullptr) *spacing = g;
  return ERR_OK;
}

// ---- The entry ---------------------------------------------------------------------------

ErrorKind TaoScanRegions(CProgressMonitor* progress, int32_t mode, double angle, double zMin, double zMax,
                         const Vec3_t* direction, TahLevel_t* levels, ProjSetup_t* setup, double maxSpacing,
                         Sbuff_t* sbuff, TraceNestNode_t* containment, TraceListNode_t** out) {
  if (setup == nullptr || setup->tool == nullptr || setup->part == nullptr || sbuff == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr || std::isnan(angle)) return ErrorFail(ERR_BAD_ARG, kSrc);
  TaoSettings_t s{};
  // The slope test sees the hill mode as the flat mode. The mode argument itself stays unchanged
  // and selects TaoScanHillArea further down.
  s.mode = mode == TAO_SCAN_HILL ? TAO_SCAN_FLAT : mode;
  s.tolerance = sbuff->tolerance;
  s.cosAngle = std::cos(angle);
  s.angle = angle;
  s.direction = direction != nullptr ? *direction : Vec3_t{0, 0, 0};
  s.levels = levels;
  s.zMin = zMin;
  s.zMax = zMax;
  ErrorKind rc = ERR_OK;
  if (containment != nullptr) rc = TraceNestOrient(containment);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  const double tol = (setup->insideTol + setup->outsideTol) / 2.0;
  const double R = TaoScanCutRadius(setup->tool);
  Box_t box = setup->part->box;
  // The box is a copy, so the part keeps its own. Outside the two wall modes it grows by the
  // cutting radius to take in tool centres beside the part: with R 5, a side from 0 to 100 becomes
  // -5 to 105.
  if (mode != TAO_SCAN_WALL_ALONG && mode != TAO_SCAN_WALL_ACROSS) {
    box.min[0] -= R;
    box.min[1] -= R;
    box.max[0] += R;
    box.max[1] += R;
  }
  // Fails only when both extents are missing; a box with extent in just one direction goes on.
  if (!(box.max[0] - box.min[0] > 0.0) && !(box.max[1] - box.min[1] > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);

  TraceListNode_t* list = nullptr;
  double g = 0.0;
  rc = TaoScanTraceBoundaries(progress, maxSpacing, &box, setup, sbuff, &s, &g, &list);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(TposResult_t), kTaoPositionsBlock, kTaoPositionsBlock, &s.positions);
  // The sink appends to s.positions, the same array that the side test clears and reads. The scan
  // above classes positions from the buffer and does without the context, but refinement and
  // orientation need it.
  if (rc == ERR_OK) rc = ProjContextCreate(setup, nullptr, nullptr, s.positions, ProjSinkAppend, nullptr, &s.context);
  // The spacing of the buffer as set up (the mean of its two spacings).
  const double sp = (sbuff->spacingX + sbuff->spacingY) / 2.0;
  if (rc == ERR_OK) rc = TaoScanRefineAll(progress, sbuff->tolerance / 2.0, sp / 2.0, &s, list);
  // Refinement writes vertices with the heights of the crossings, so flattening has to follow it.
  // The side probes below then start from z 0.
  if (rc == ERR_OK && list != nullptr) rc = TraceListSetHeight(0.0, list);
  if (rc == ERR_OK && list != nullptr) rc = TaoScanOrientTraces(sp / 2.0, &s, s.positions, s.context, &list);
  // Simplifying waits until the sides are known, so the probes cross the segments left by the
  // refinement and not the longer ones that replace them.
  if (rc == ERR_OK && list != nullptr) rc = TraceListRemoveVertices(tol, nullptr, nullptr, &list);
  if (rc == ERR_OK && mode == TAO_SCAN_HILL) rc = TaoScanHillArea(R, sp, tol, &box, &list);
  if (rc == ERR_OK && list != nullptr) {
    TraceListCloseGapsXY(kTaoScanGapSpacings * sp, list);
    if (containment != nullptr) {
      rc = TahContainmentClip(containment, &list);
      // The clip can cut traces open or leave none, hence the new test of the list and the second
      // closing.
      if (rc == ERR_OK && list != nullptr) TraceListCloseGapsXY(kTaoScanGapSpacings * sp, list);
    }
  }
  // An empty list here means no region of the class: success, nothing added.
  if (rc == ERR_OK && list != nullptr) rc = TraceListChain(sp, &list);
  // A refined boundary can fold over itself where a probe found the class
  // change beyond a neighbouring point: the small loop it makes is no area,
  // and the regions' users (nesting, pass patterns) refuse an outline that
  // crosses itself. The loop goes, the boundary keeps its orientation.
  if (rc == ERR_OK && list != nullptr) rc = TraceListRemoveSelfLoops(&list);
  if (rc == ERR_OK && list != nullptr) {
    const double r = TaoScanAreaRadius(setup->tool);
    // The larger of the two limits counts: one grows with the square of the tool radius, the other
    // is a number of cells of sp by sp, so that regions near the resolution of the scan go even
    // with a small tool.
    const double minArea = std::max(std::pow(kTaoAreaRadiusShare * r, 2), kTaoAreaSteps * sp * sp);
    rc = TraceListFilterArea(minArea, nullptr, &list);
  }
  if (rc == ERR_OK && list != nullptr) rc = BsListAppendListTyped(list, out);
  // Runs on success and failure alike, before the result is looked at. The traces do not depend on
  // the settings and outlive them.
  TaoScanFreeWork(&s);
  if (rc != ERR_OK) {
    TraceFreeList(&list);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

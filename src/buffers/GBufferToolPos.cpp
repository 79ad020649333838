// The tool-position grid: preparation with its floor mesh, the grid of tool
// heights over the whole part or a region, and the placement of contour
// points where the tool tip reaches a level.
#include "buffers/GBufferToolPos.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/pln.h"
#include "base/tol.h"
#include "mesh/mesh.h"
#include "tools/mtoolShape.h"
#include "trace/displayHooks.h"
#include "trace/traceHandle.h"
#include "trace/traceListUtil.h"
#include "trace/traceSplit.h"

namespace {

// Computes the height of the tool tip over a part by projecting segments onto it, then uses the
// same projection to move contour points to where the tip reaches a level. Prepare chooses the
// cell size, adds a floor mesh to the borrowed setup, lays out the grid and creates the projection
// context. Every projection goes through ProjectSegment, which refills the shared positions array,
// so results must be used before the next projection. The region and the requested cell size must
// be set before the first successful Prepare, since later calls return at once. The setup must
// outlive the grid, because the destructor takes the floor out of it again.
const char kSrc[] = "src/GBufferToolPos";

// A requested cell size at or below this is no request.
constexpr double kNoCellRequest = 1e-6;
// The floor lies this many cells below the part; the margin counts them too.
constexpr double kFloorCells = 5.0;
constexpr double kMarginFactor = 1.25;
// Capacity and growth of the position scratch array.
constexpr int32_t kPositionsCapacity = 500;
// Slack of the inside and empty markers read back as floats.
constexpr double kMarkerSlack = 0.001;
// A position on the level, and the parameter range of the level crossing.
constexpr double kOnLevel = 1e-14;
// The crossing parameter may pass either end by a millionth, so rounding does not reject a
// crossing that lies on an end point.
constexpr double kCrossLow = -1e-6;
constexpr double kCrossHigh = 1.000001;
// Missing positions count as lying this far below the level.
constexpr double kBelowLevel = 1.0;
// Traces whose neighbours are closer than tolerance/kPositionTraceDivisor are not moved.
constexpr double kPositionTraceDivisor = 100.0;

// The slack is relative, a millionth of the marker, because a fixed small offset would vanish in
// the rounding of a very large number.
bool Unplaced(double z) { return z <= kGbufUnplaced * (1 - 1e-6); }

}  // namespace

CGBufferToolPos::CGBufferToolPos(ProjSetup_t* projSetup)
    : setup(projSetup),
      prepared(false),
      positions(nullptr),
      context(nullptr),
      region(nullptr),
      regionClip(nullptr),
      floorMesh(nullptr) {
  BoxInitEmpty(&partBox);
}

// Undoes the change Prepare made to the part and does nothing when no floor is held, so it can be
// called repeatedly. The saved box goes back only once the removal has cleared floorMesh; a floor
// that is still present keeps the current box.
void CGBufferToolPos::RemoveFloor() {
  if (floorMesh == nullptr || setup == nullptr || setup->part == nullptr) return;
  ProjSetupRemoveMesh(&floorMesh, setup);
  if (floorMesh == nullptr) BoxCopy(&partBox, &setup->part->box);
  ProjSetupRefresh(setup);
}

// The projection context is freed before the floor is removed from the setup it was created with.
// The setup pointer is cleared only afterwards, because RemoveFloor needs it.
CGBufferToolPos::~CGBufferToolPos() {
  ArrayFree(positions);
  positions = nullptr;
  ProjContextFree(&context);
  // The floor was added for this grid's drops only: the part gets back
  // exactly its own meshes.
  RemoveFloor();
  setup = nullptr;
  region = nullptr;
  prepared = false;
}

// The midpoint of the two setup tolerances: 0.02 and 0.04 give 0.03. The setup must not be null.
double CGBufferToolPos::MeanTolerance() const { return (setup->insideTol + setup->outsideTol) / 2; }

// MarkRegions asks for this value at nodes inside the region, and ComputeGridInRegion then
// recognises them by it. It is a marker, not a tool height.
double CGBufferToolPos::EvaluateNode(void*, int32_t, int32_t) { return -emptyValue; }

// Does its work once and returns at once after a success. Arguments are checked before the part is
// touched; from the moment the floor is added, a failure takes it out again.
ErrorKind CGBufferToolPos::Prepare() {
  if (setup == nullptr || setup->tool == nullptr || setup->part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (prepared) return ERR_OK;
  const double t = MeanTolerance();
  double w = 0;
  ErrorKind rc = MToolBallCutWidth(setup->tool, t, &w);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A request can make the grid finer than the ball's cut width but not coarser. With a width of
  // 0.8, a request of 0.5 gives 0.5, a request of 2 gives 0.8 and no request gives 0.8.
  const double c = dx > kNoCellRequest ? std::min(dx, w) : w;
  // Written as a negation so that a width that is not a number is refused along with zero and
  // negative ones.
  if (!(c > 0) || !std::isfinite(c)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const MTool_t* tool = setup->tool;
  const double r = tool->taperAngle > 0 ? tool->topRadius : tool->radius;
  // The margin lets the tool hang over the edge of the part. Radius 5, stock 1 and cells of 0.4
  // give (5 + 1 + 2) * 1.25 = 10.
  const double a = (r + setup->stock + kFloorCells * c) * kMarginFactor;
  Box_t b;
  if (region != nullptr) {
    BoxInitEmpty(&b);
    TraceNestNode_t* n = region;
    do {
      Box_t nb;
      rc = TraceNestNodeBox(n, &nb);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      BoxUnion(&b, &nb, &b);
      n = TraceNestNext(n);
    } while (n != region);
    // The regions supply only the XY extent; the height range is the part's, whatever z their
    // curves lie at.
    b.min[2] = setup->part->box.min[2];
    b.max[2] = setup->part->box.max[2];
  } else {
    BoxCopy(&setup->part->box, &b);
  }
  // Both ends move down together, so the box keeps its height. With cells of 0.4, a part from 0 to
  // 30 gives -2 to 28.
  b.min[2] -= kFloorCells * c;
  b.max[2] -= kFloorCells * c;
  // Tested before the floor is added, so this return has nothing to undo. It also catches a box
  // whose minimum lies above its maximum.
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(b.min[k]) || !std::isfinite(b.max[k]) || b.min[k] > b.max[k]) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Must be saved before the floor joins the part, since RemoveFloor writes this copy back.
  BoxCopy(&setup->part->box, &partBox);
  floorMesh = ProjSetupAddBoxMesh(&b, a, 0, setup);
  if (floorMesh == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  const Vec3_t margin{a, a, a};
  // From here dx and dy hold the cell size in use, no longer the caller's request. The grid takes
  // the same box and margin as the floor, so the two cover the same area.
  rc = GbufSetup(&b, &margin, t, c, c);
  if (rc == ERR_OK && positions == nullptr) {
    rc = ArrayCreate(sizeof(TposResult_t), kPositionsCapacity, kPositionsCapacity, &positions);
  }
  if (rc == ERR_OK) rc = ArrayClear(positions);
  if (rc == ERR_OK && context == nullptr) {
    // The context keeps the positions array as the target of its sink, so that array must be
    // cleared and reused, not replaced, while the context lives.
    rc = ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context);
  }
  if (rc != ERR_OK) {
    // The part gets its own meshes back.
    RemoveFloor();
    return ErrorFail(rc, kSrc);
  }
  // Set last, so that a failed attempt is repeated in full by the next call.
  prepared = true;
  return ERR_OK;
}

// Clears the previous results first, as callers index positions from 0. A positive step projects
// at that spacing; zero or less uses the projection without a step.
ErrorKind CGBufferToolPos::ProjectSegment(Vec3_t* a, Vec3_t* b, double step) {
  ErrorKind rc = ArrayClear(positions);
  if (rc == ERR_OK) rc = ProjContextSetSegment(a, b, context);
  if (rc == ERR_OK) rc = step > 0 ? ProjContextProjectStep(step, context) : ProjContextProject(context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Projects along column i from row d to row e. Prepare asks for square cells, so stepping by dx
// moves one row at a time. Cancellation is checked after each segment, so a cancelled run stops
// before the next one starts.
ErrorKind CGBufferToolPos::ProjectColumn(int32_t i, int32_t d, int32_t e) {
  Vec3_t a = NodePoint(i, d), b = NodePoint(i, e);
  a.z = b.z = 0;
  ErrorKind rc = ProjectSegment(&a, &b, dx);
  if (rc == ERR_OK) rc = CheckCancel();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

int32_t CGBufferToolPos::RowOf(const TposResult_t* p) const {
  const double r = (p->toolPosition.y - box.min[1]) / dy;
  // Refuses values that are not numbers or are too large before the conversion to a 32-bit
  // integer, where they would be undefined.
  if (!(std::fabs(r) < 1e9)) return -1;
  // With the grid starting at y = 10 and rows 0.5 apart, y = 12.2 gives 4.4 and so row 4.
  const double k = MathRoundNearest(r);
  return k < 0 || k > ny - 1 ? -1 : static_cast<int32_t>(k);
}

// Fills the grid column by column, or hands over to the region version when a region is set. A
// node without a valid position keeps its empty value. A failure in Prepare is reported as a bad
// argument whatever its cause.
ErrorKind CGBufferToolPos::ComputeGrid() {
  if (setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (Prepare() != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (region != nullptr) {
    const ErrorKind rc = ComputeGridInRegion();
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  for (int32_t i = 0; i < nx; ++i) {
    const ErrorKind rc = ProjectColumn(i, 0, ny - 1);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The k-th position is taken as row k, which relies on the column being projected from row 0
    // in steps of one row. Positions beyond the last row are dropped.
    const int32_t n = std::min(ArrayCount(positions), ny);
    for (int32_t k = 0; k < n; ++k) {
      const auto* p = static_cast<const TposResult_t*>(ArrayAt(positions, k));
      if (TposIsValid(p) != 0) SetHeight(i, k, static_cast<float>(p->toolPosition.z));
    }
  }
  return ERR_OK;
}

// Marks the nodes inside the region first, then projects each run of marked nodes in a column as
// one segment and overwrites the marks with tool heights. Nodes outside the runs are not
// projected.
ErrorKind CGBufferToolPos::ComputeGridInRegion() {
  if (setup == nullptr || region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (Prepare() != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = MarkRegions(region);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const float inside = static_cast<float>(-emptyValue - kMarkerSlack);
  const float empty = static_cast<float>(emptyValue + kMarkerSlack);
  for (int32_t i = 0; i < nx; ++i) {
    int32_t j = 0;
    while (j < ny) {
      while (j < ny && !(Height(i, j) >= inside)) ++j;
      if (j >= ny) break;
      const int32_t d = j;
      int32_t e = ny - 1;
      // Looks for the end of the run that starts at d. With d = 2 and the first empty node at row
      // 6, e becomes 5 and the scan resumes at row 6; without an empty node the run reaches the
      // last row.
      for (int32_t k = d + 1; k < ny; ++k) {
        if (Height(i, k) <= empty) {
          e = k - 1;
          break;
        }
      }
      j = e + 1;
      // Both ends of the segment would be the same point, leaving nothing to project along, so the
      // node keeps its mark.
      if (e <= d) continue;  // a run of one node
      rc = ProjectColumn(i, d, e);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      for (int32_t k = 0; k < ArrayCount(positions); ++k) {
        const auto* p = static_cast<const TposResult_t*>(ArrayAt(positions, k));
        // The row comes from the position's y, not from its place in the array, so an extra or
        // absent position does not shift the heights after it.
        const int32_t row = RowOf(p);
        if (TposIsValid(p) != 0 && row >= 0) SetHeight(i, row, static_cast<float>(p->toolPosition.z));
      }
    }
  }
  for (int32_t k = 0; k < count; ++k) {
    if (std::fabs(heights[k] - emptyValue) <= kTolPoint) heights[k] = kGbufInsideMarker;
  }
  return ERR_OK;
}

// Projects the tool along a-b and puts the vertex at the first place where its tip reaches the
// level, interpolating the contact point as well. Returns 0 only when the projection fails,
// leaving the vertex untouched. A segment without a crossing still returns 1, with the unplaced
// marker in z and the old XY, so callers must test z. The z of both end points is reset to 0.
int32_t CGBufferToolPos::PositionSegment(double level, Vec3_t* a, Vec3_t* b, TraceVertex_t* v) {
  a->z = b->z = 0;
  if (ProjectSegment(a, b, 0) != ERR_OK) return 0;
  const int32_t n = ArrayCount(positions);
  for (int32_t k = 0; k < n; ++k) {
    auto* p = static_cast<TposResult_t*>(ArrayAt(positions, k));
    if (TposIsValid(p) == 0) {
      // A miss is given a height just under the level, so the step from it to a position above the
      // level counts as a crossing. At level 10 it becomes 9, and a neighbour at 12 then brackets
      // the level.
      p->toolPosition = Vec3_t{p->pathPoint.x, p->pathPoint.y, level - kBelowLevel};
      p->flags |= TPOS_F_VALID;
    }
  }
  for (int32_t k = 0; k + 1 < n; ++k) {
    const auto* P = static_cast<const TposResult_t*>(ArrayAt(positions, k));
    const auto* Q = static_cast<const TposResult_t*>(ArrayAt(positions, k + 1));
    const double pz = P->toolPosition.z, qz = Q->toolPosition.z;
    // Positions exactly on the level need their own case, because the strict comparisons below
    // match neither side for them.
    const TposResult_t* on = std::fabs(pz - level) <= kOnLevel ? P : std::fabs(qz - level) <= kOnLevel ? Q : nullptr;
    if (on != nullptr) {
      v->x = on->toolPosition.x;
      v->y = on->toolPosition.y;
      v->z = level;
      v->auxPoint0 = on->contactPoint;
      return 1;
    }
    if ((pz < level && level < qz) || (qz < level && level < pz)) {
      const Vec3_t plane{0, 0, level}, normal{0, 0, 1};
      Vec3_t x{0, 0, 0};
      double t = 0;
      int32_t found = 0;
      PlnIntersectLine(&P->toolPosition, &Q->toolPosition, &plane, &normal, &x, &t, &found);
      if (found != 0) {
        if (t >= kCrossLow && t <= kCrossHigh) {
          v->x = x.x;
          v->y = x.y;
        }
      } else {
        // No intersection was reported although the heights bracket the level, as can happen when
        // they are nearly equal; the midpoint then serves as the crossing.
        v->x = (P->toolPosition.x + Q->toolPosition.x) / 2;
        v->y = (P->toolPosition.y + Q->toolPosition.y) / 2;
      }
      v->z = level;
      // The weight of P, 1 at P and 0 at Q. With P at 14, Q at 8 and level 10 it is (10 - 8) / (14
      // - 8) = 1/3, so the contact point lies a third of the way from Q to P. The strict
      // bracketing above keeps the divisor from being zero.
      const double f = (level - qz) / (pz - qz);
      const Vec3_t& pc = P->contactPoint;
      const Vec3_t& qc = Q->contactPoint;
      v->auxPoint0 = Vec3_t{qc.x + f * (pc.x - qc.x), qc.y + f * (pc.y - qc.y), qc.z + f * (pc.z - qc.z)};
      return 1;
    }
  }
  v->z = kGbufUnplaced;
  v->auxPoint0 = Vec3_t{v->x, v->y, kGbufUnplaced};
  return 1;
}

// Replaces the base bisection with direct projection along the cell edge each vertex was found on.
// Up to three segments are tried: the edge, a longer one and a turned one, each only if the one
// before found no crossing. Vertices without a valid edge number stay as they are.
ErrorKind CGBufferToolPos::PlaceContourPoints(void*, double level, Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return ERR_OK;
  RingNode_t* n = trace->nodes;
  do {
    auto* v = static_cast<TraceVertex_t*>(n->payload);
    n = RingNodeNext(n);
    int32_t ia, ja, ib, jb;
    if (!EdgeCorners(v->auxIndex0, v->auxIndex1, GbufVertexEdge(v), &ia, &ja, &ib, &jb)) continue;
    Vec3_t A = NodePoint(ia, ja), B = NodePoint(ib, jb);
    PositionSegment(level, &A, &B, v);
    if (!Unplaced(v->z)) continue;
    // A quarter cell longer at both ends.
    Vec3_t d{B.x - A.x, B.y - A.y, 0};
    VecNormalize(&d);
    // For cells of 1, the edge from (0,0) to (1,0) becomes (-0.25,0) to (1.25,0).
    Vec3_t A1{A.x - dx / 4 * d.x, A.y - dx / 4 * d.y, 0}, B1{B.x + dx / 4 * d.x, B.y + dx / 4 * d.y, 0};
    PositionSegment(level, &A1, &B1, v);
    if (!Unplaced(v->z)) continue;
    // Across the edge, turned by a sideways shift of one cell.
    Vec3_t s{-d.y, d.x, 0};
    VecNormalize(&s);
    // Continuing that example, the ends move in opposite directions to (-0.25,1) and (1.25,-1), so
    // the segment still passes through the middle of the edge.
    Vec3_t A2{A1.x + dx * s.x, A1.y + dx * s.y, 0}, B2{B1.x - dx * s.x, B1.y - dx * s.y, 0};
    PositionSegment(level, &A2, &B2, v);
    // After three misses the vertex keeps the tracer's XY and takes the level as its height, while
    // its contact point keeps the unplaced marker.
    if (Unplaced(v->z)) v->z = level;
  } while (n != trace->nodes);
  return ERR_OK;
}

// Moves each vertex sideways, along a short segment perpendicular to the line through its
// neighbours. Changes are made in place, so a vertex sees the new position of the one before it.
// Neighbours are taken round the ring, so the ends of an open trace use each other.
ErrorKind CGBufferToolPos::PositionTrace(double level, Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return ERR_OK;
  RingNode_t* n = trace->nodes;
  do {
    auto* v = static_cast<TraceVertex_t*>(n->payload);
    const TraceVertex_t* p = TraceNodeVertex(RingNodePrev(n));
    const TraceVertex_t* q = TraceNodeVertex(RingNodeNext(n));
    n = RingNodeNext(n);
    const double ux = p->x - q->x, uy = p->y - q->y;
    const double c = std::hypot(ux, uy);
    // Neighbours this close give no dependable direction. The separate zero test protects the
    // division when the tolerance is 0, and it also skips traces of one or two vertices, whose
    // neighbours coincide.
    if (!(c >= tolerance / kPositionTraceDivisor) || c == 0) continue;
    const Vec3_t nrm{-uy / c, ux / c, 0};
    // A quarter of dx + dy is half a cell on each side: cells of 1 give 0.5 each way and a segment
    // of length 1.
    const double h = (dx + dy) / 4;
    Vec3_t A{v->x + h * nrm.x, v->y + h * nrm.y, v->z}, B{v->x - h * nrm.x, v->y - h * nrm.y, v->z};
    PositionSegment(level, &A, &B, v);
    if (Unplaced(v->z)) v->z = level;
  } while (n != trace->nodes);
  return ERR_OK;
}

// Gives all vertices the first kind, then the second to those whose cell edge has a node at or
// above the level. At level 10, node heights 8 and 9 leave the first kind, while 9 and 12 give the
// second.
void CGBufferToolPos::MarkEdgeKinds(double level, Trace_t* trace) const {
  if (trace == nullptr || trace->nodes == nullptr) return;
  TraceSetVertexFlags(TRACE_VF_KIND1, trace);
  RingNode_t* n = trace->nodes;
  do {
    auto* v = static_cast<TraceVertex_t*>(n->payload);
    n = RingNodeNext(n);
    int32_t ia, ja, ib, jb;
    if (!EdgeCorners(v->auxIndex0, v->auxIndex1, GbufVertexEdge(v), &ia, &ja, &ib, &jb)) continue;
    // Only the arc flag survives the change of kind; the other flag bits are cleared.
    if (Height(ia, ja) >= level || Height(ib, jb) >= level) v->flags = (v->flags & TRACE_VF_ARC) | TRACE_VF_KIND2;
  } while (n != trace->nodes);
}

// Cuts each trace where the vertex kind changes and keeps the stretches of the first kind. On
// failure the trace in hand is freed, and the list holds the results so far together with the
// traces not yet handled.
ErrorKind CGBufferToolPos::PositionAndSplitTraces(double level, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Traces are taken from the head and results appended at the tail, so counting beforehand keeps
  // the loop from processing its own results.
  const int32_t initial = BsListCount(*list);
  for (int32_t k = 0; k < initial && *list != nullptr; ++k) {
    TraceListNode_t* node = *list;
    BsListRemove(node, reinterpret_cast<BsListNode_t**>(list));
    MarkEdgeKinds(level, node->trace);
    TraceListOwner runs;
    int32_t all1 = 0, all2 = 0;
    const ErrorKind rc = TraceSplitRunsByKind(node->trace, &runs.list, &all1, &all2);
    if (rc != ERR_OK) {
      TraceFreeList(&node);
      return ErrorFail(rc, kSrc);
    }
    // The runs take the place of the original trace, which is freed once they are sorted out.
    // Without runs, a trace wholly of the first kind goes back uncut and the rest are dropped.
    if (runs.list != nullptr) {
      while (runs.list != nullptr) {
        TraceListNode_t* run = runs.list;
        BsListRemove(run, reinterpret_cast<BsListNode_t**>(&runs.list));
        if (run->segmentCode == 1) {  // the run's kind
          BsListAppend(run, reinterpret_cast<BsListNode_t**>(list));
        } else {
          TraceFreeList(&run);
        }
      }
      TraceFreeList(&node);
    } else if (all1 != 0) {
      BsListAppend(node, reinterpret_cast<BsListNode_t**>(list));
    } else {
      TraceFreeList(&node);
    }
  }
  return ERR_OK;
}

ErrorKind CGBufferToolPos::ClipToRegion(double level, TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr || region == nullptr) return ERR_OK;
  // Checked only when there are both contours and a region, so a grid without a region needs no
  // clipping callback.
  if (regionClip == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = regionClip(level, region, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Joins neighbouring valid positions with lines. An invalid one resets the previous point so that
// no line bridges the gap: valid, valid, miss, valid, valid draws two lines.
void CGBufferToolPos::DrawPositions(const Array_t* toolPositions) {
  const TposResult_t* prev = nullptr;
  for (int32_t k = 0; k < ArrayCount(toolPositions); ++k) {
    const auto* p = static_cast<const TposResult_t*>(ArrayAt(toolPositions, k));
    if (TposIsValid(p) == 0) {
      prev = nullptr;
      continue;
    }
    if (prev != nullptr) {
      const double a[3] = {prev->toolPosition.x, prev->toolPosition.y, prev->toolPosition.z};
      const double b[3] = {p->toolPosition.x, p->toolPosition.y, p->toolPosition.z};
      DisplayLine(a, b);
    }
    prev = p;
  }
  DisplayFlush();
}

// Slope areas and check-surface regions of the contour finishing drivers on
// a height buffer of tool positions dropped node by node.
#include "strategies/internal/ContourAreas.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/array.h"
#include "base/bslist.h"
#include "buffers/GBUFF.h"
#include "buffers/GBUFFTrace.h"
#include "buffers/GbuffFill.h"
#include "buffers/TAO.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "position/TposDrop.h"
#include "regions/TAHContainment.h"
#include "surface/Geom.h"
#include "tools/mtoolShape.h"
#include "trace/traceFilters.h"
#include "trace/traceMaintain.h"
#include "trace/traceRegions.h"

namespace {

const char kSrc[] = "src/ContourAreas";

// Halvings of a cell side when a check boundary is placed on it: 1/64 of
// the cell.
constexpr int32_t kAreaSideHalvings = 6;
// The buffer reaches this many cells beyond the tool's reach over the part.
constexpr double kAreaMarginCells = 2.0;
// Drops start this far above the part's top.
constexpr double kAreaDropLift = 1.0;

struct AreaWork {
  Gbuff_t* gb = nullptr;
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  TraceListNode_t* list = nullptr;
  double dropZ = 0.0;  // drops start at this height
  AreaWork() = default;
  AreaWork(const AreaWork&) = delete;
  AreaWork& operator=(const AreaWork&) = delete;
  ~AreaWork() {
    ProjContextFree(&context);
    if (positions != nullptr) ArrayFree(positions);
    GbuffFree(&gb);
    TraceFreeList(&list);
  }
};

bool SetupUsable(const ProjSetup_t* setup) {
  return setup != nullptr && setup->tool != nullptr && setup->part != nullptr;
}

double AreaToolRadius(const MTool_t* tool) { return tool->taperAngle > 0 ? tool->topRadius : tool->radius; }

// The part's box grown by the tool's reach and the margin cells.
Box_t AreaBox(const Box_t& partBox, double reach, double cell) {
  Box_t b = partBox;
  const double grow = reach + kAreaMarginCells * cell;
  for (int i = 0; i < 2; ++i) {
    b.min[i] -= grow;
    b.max[i] += grow;
  }
  return b;
}

// The buffer over the box with every node dropped: heights and contact
// normals of the positions, GBUFF_CELL_VALID where the tool touches the part
// (and, with skipCheck, not on a check element).
ErrorKind FillAreaBuffer(CProgressMonitor* monitor, ProjSetup_t* setup, const Box_t& box, double cell,
                         int32_t skipCheck, AreaWork* work) {
  work->gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  if (work->gb == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = GbuffInit(work->gb);
  const double tol = (setup->insideTol + setup->outsideTol) / 2.0;
  const GbuffRange_t rect{box.min[0], box.max[0], box.min[1], box.max[1], 0.0, 0.0};
  if (rc == ERR_OK)
    rc = GbuffSetup(GBUFF_LAYER_HEIGHTS | GBUFF_LAYER_CELLS, nullptr, &rect, -DBL_MAX, cell, tol, work->gb);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(TposResult_t), kTaoPositionsBlock, kTaoPositionsBlock, &work->positions);
  if (rc == ERR_OK)
    rc = ProjContextCreate(setup, nullptr, nullptr, work->positions, ProjSinkAppend, nullptr, &work->context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Gbuff_t* gb = work->gb;
  if (gb->nx < 2 || gb->ny < 2 || gb->cellFlags == nullptr || gb->normals == nullptr || gb->heights == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t partBox{};
  rc = GeomGetBox(setup->part, &partBox);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double z = partBox.max[2] + kAreaDropLift;
  work->dropZ = z;
  for (int32_t iy = 0; iy < gb->ny; ++iy) {
    const double y = GbuffNodeY(gb, iy);
    Vec3_t a{GbuffNodeX(gb, 0), y, z}, b{GbuffNodeX(gb, gb->nx - 1), y, z};
    rc = ProjContextSetSegment(&a, &b, work->context);
    if (rc == ERR_OK) rc = ProjContextPrepare(work->context);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    for (int32_t ix = 0; ix < gb->nx; ++ix) {
      TposResult_t pos;
      TposReset(&pos);
      pos.pathPoint = Vec3_t{GbuffNodeX(gb, ix), y, z};
      rc = ProjContextPositionPoint(work->context, &pos);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      const bool valid = TposIsValid(&pos) != 0 && (skipCheck == 0 || TposContactOnCheck(&pos) == 0);
      const int64_t k = GbuffIndex(gb, ix, iy);
      gb->cellFlags[k] = valid ? GBUFF_CELL_VALID : 0;
      gb->heights[k] = valid ? GbuffToFloat(pos.toolPosition.z) : GbuffToFloat(gb->floorValue);
      gb->normals[k] = valid ? GbuffNormalCell_t{static_cast<float>(pos.contactNormal.x),
                                                 static_cast<float>(pos.contactNormal.y),
                                                 static_cast<float>(pos.contactNormal.z)}
                             : GbuffNormalCell_t{0, 0, 1};
    }
    if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  }
  return ERR_OK;
}

// ---- Check regions: class 1 where the tool misses the part or rests on a
// check element.

int32_t CheckAreaClass(void*, Gbuff_t* gb, int32_t ix, int32_t iy) {
  return (gb->cellFlags[GbuffIndex(gb, ix, iy)] & GBUFF_CELL_VALID) != 0 ? 0 : 1;
}

int32_t CheckAreaPointClass(ProjContext_t* context, double x, double y, double z, int32_t* cls) {
  TposResult_t pos;
  TposReset(&pos);
  pos.pathPoint = Vec3_t{x, y, z};
  if (ProjContextPositionPoint(context, &pos) != ERR_OK) return 0;
  *cls = TposIsValid(&pos) != 0 && TposContactOnCheck(&pos) == 0 ? 0 : 1;
  return 1;
}

// The crossing on the cell side by halving between its two nodes; the point
// kept is the last one on the region side, so a boundary never reaches into
// what the tool must not touch.
int32_t CheckAreaCrossing(void* data, Gbuff_t* gb, int32_t ix, int32_t iy, int32_t side, Ring_t** ring) {
  if (side < 1 || side > 4 || ring == nullptr) return 0;
  auto* work = static_cast<AreaWork*>(data);
  const int32_t corner[5][2] = {{ix, iy}, {ix + 1, iy}, {ix + 1, iy + 1}, {ix, iy + 1}, {ix, iy}};
  const int32_t* na = corner[side - 1];
  const int32_t* nb = corner[side];
  const int32_t ca = CheckAreaClass(nullptr, gb, na[0], na[1]);
  const double z = work->dropZ;
  double in[2] = {GbuffNodeX(gb, na[0]), GbuffNodeY(gb, na[1])};
  double out[2] = {GbuffNodeX(gb, nb[0]), GbuffNodeY(gb, nb[1])};
  if (ca != 0) std::swap(in, out);
  Vec3_t a{in[0], in[1], z}, b{out[0], out[1], z};
  bool located = ProjContextSetSegment(&a, &b, work->context) == ERR_OK &&
                 ProjContextPrepare(work->context) == ERR_OK;
  for (int32_t i = 0; located && i < kAreaSideHalvings; ++i) {
    const double mx = (in[0] + out[0]) / 2, my = (in[1] + out[1]) / 2;
    int32_t cls = 0;
    if (CheckAreaPointClass(work->context, mx, my, z, &cls) == 0) {
      located = false;
      break;
    }
    double* moved = cls == 0 ? in : out;
    moved[0] = mx;
    moved[1] = my;
  }
  TraceVertex_t v;
  memset(&v, 0, sizeof v);
  v.flags = 1;
  v.x = located ? in[0] : (in[0] + out[0]) / 2;
  v.y = located ? in[1] : (in[1] + out[1]) / 2;
  if (*ring == nullptr && RingCreate(sizeof(TraceVertex_t), ring) != ERR_OK) return 0;
  return TraceAddVertex(*ring, &v) == ERR_OK ? 1 : 0;
}

ErrorKind CloseAreaTraces(TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    Trace_t* t = n->trace;
    if (t != nullptr && RingFirstNode(t) != nullptr && TraceIsClosedXY(t) == 0) {
      TraceVertex_t v;
      TraceVertexLoad(t, RingFirstNode(t), &v);
      const ErrorKind rc = TraceAddVertex(t, &v);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

double AreaMinimum(const MTool_t* tool, double cell) {
  const double r = tool->taperAngle > 0 ? tool->taperStartRadius : tool->radius;
  return std::max(std::pow(kTaoAreaRadiusShare * r, 2), kTaoAreaSteps * cell * cell);
}

// The traces of a class boundary oriented in place as regions: outer
// boundaries counter-clockwise, holes clockwise, by their nesting.
ErrorKind OrientAreas(TraceListNode_t** list) {
  if (*list == nullptr) return ERR_OK;
  // A refined boundary can fold over itself where a probe found the class
  // change beyond a neighbouring point; the small loops it makes are no
  // area, and the pass patterns refuse self-crossing outlines.
  ErrorKind rc = TraceListRemoveSelfLoops(list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceNestNode_t* nest = nullptr;
  rc = TraceNestFromList(*list, &nest);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest);
  if (rc == ERR_OK) rc = TraceNestOrient(nest);
  TraceNestFree(&nest);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The found traces handed to the caller's list.
ErrorKind HandOver(AreaWork* work, TraceListNode_t** out) {
  if (work->list == nullptr) return ERR_OK;
  TraceListNode_t* list = work->list;
  work->list = nullptr;
  if (*out == nullptr) {
    *out = list;
    return ERR_OK;
  }
  const ErrorKind rc = BsListAppendListTyped(list, out);
  if (rc != ERR_OK) {
    TraceFreeList(&list);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

double Path3AxisContourAreaCell(const ProjSetup_t* setup, const Box_t* partBox, double spacing) {
  if (!SetupUsable(setup) || partBox == nullptr) return 0.0;
  const double tol = (setup->insideTol + setup->outsideTol) / 2.0;
  double w = 0.0;
  if (MToolBallCutWidth(setup->tool, tol / 2.0, &w) != ERR_OK || !(w > 0.0)) w = AreaToolRadius(setup->tool);
  double cell = spacing > 0.0 && std::isfinite(spacing) ? std::min(w, spacing) : w;
  cell = std::max(cell, tol);
  const Box_t box = AreaBox(*partBox, AreaToolRadius(setup->tool), 0.0);
  const double side = std::max(box.max[0] - box.min[0], box.max[1] - box.min[1]);
  if (!(side > 0.0) || !std::isfinite(side)) return cell;
  cell = std::min(cell, side / kPath3AxisAreaMinNodes);
  cell = std::max(cell, side / kPath3AxisAreaMaxNodes);
  return cell;
}

ErrorKind Path3AxisContourSlopeAreas(CProgressMonitor* monitor, int32_t areaClass, double slopeAngle, double bottomZ,
                                     double topZ, const Vec3_t* direction, int32_t /*reserved*/, ProjSetup_t* setup,
                                     double spacing, Sbuff_t* scanBuffer, TraceNestNode_t* regionTree,
                                     TraceListNode_t** out) {
  if (!SetupUsable(setup) || scanBuffer == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr || direction == nullptr || std::isnan(slopeAngle) || std::isnan(bottomZ) || std::isnan(topZ))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t mode = 0;
  switch (areaClass) {
    case PATH3AXIS_AREA_FLAT: mode = TAO_MODE_STEEP; break;
    case PATH3AXIS_AREA_STEEP_ALONG: mode = TAO_MODE_WALL_ALONG; break;
    case PATH3AXIS_AREA_STEEP_ACROSS: mode = TAO_MODE_WALL_ACROSS; break;
    default: return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Box_t partBox{};
  ErrorKind rc = GeomGetBox(setup->part, &partBox);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double cell = Path3AxisContourAreaCell(setup, &partBox, spacing);
  AreaWork work;
  rc = FillAreaBuffer(monitor, setup, AreaBox(partBox, AreaToolRadius(setup->tool), cell), cell, 0, &work);
  // The slope test of the buffer's classes keeps the region of the class
  // as class 0 and traces its boundaries.
  const Vec3_t dir{direction->x, direction->y, 0.0};
  if (rc == ERR_OK)
    rc = TaoBoundariesRefinedInRange(mode, slopeAngle, &dir, bottomZ, topZ, setup, work.gb, &work.list);
  if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
  if (rc == ERR_OK) rc = OrientAreas(&work.list);
  if (rc == ERR_OK && regionTree != nullptr && work.list != nullptr) {
    rc = TraceNestOrient(regionTree);
    if (rc == ERR_OK) rc = TahContainmentClip(regionTree, &work.list);
    if (rc == ERR_OK && work.list != nullptr)
      rc = TraceListFilterArea(AreaMinimum(setup->tool, cell), nullptr, &work.list);
  }
  if (rc == ERR_OK) rc = HandOver(&work, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path3AxisContourCheckAreas(CProgressMonitor* monitor, ProjSetup_t* setup, const Box_t* box,
                                     int32_t /*flaggedEdgeMode*/, TraceListNode_t** out) {
  if (!SetupUsable(setup)) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t partBox{};
  ErrorKind rc = GeomGetBox(setup->part, &partBox);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (box != nullptr) partBox = *box;
  const double cell = Path3AxisContourAreaCell(setup, &partBox, 0.0);
  AreaWork work;
  rc = FillAreaBuffer(monitor, setup, AreaBox(partBox, AreaToolRadius(setup->tool), cell), cell, 1, &work);
  if (rc == ERR_OK) rc = GbuffTraceClassBoundary(work.gb, &work, CheckAreaClass, &work, CheckAreaCrossing, &work.list);
  if (rc == ERR_OK) rc = CloseAreaTraces(work.list);
  if (rc == ERR_OK && work.list != nullptr) rc = TraceListSetHeight(0.0, work.list);
  if (rc == ERR_OK && work.list != nullptr)
    rc = TraceListFilterArea(AreaMinimum(setup->tool, cell), nullptr, &work.list);
  if (rc == ERR_OK) rc = OrientAreas(&work.list);
  if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
  if (rc == ERR_OK) rc = HandOver(&work, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

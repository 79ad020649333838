#include "position/Proj.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/mopid.h"
#include "base/tol.h"
#include "mesh/MeshEdgeClass.h"
#include "mesh/MeshFlatAreas.h"
#include "mesh/MeshStock.h"
#include "mesh/MeshXform.h"
#include "trace/traceGraphJoin.h"
#include "mesh/Moff.h"
#include "mesh/Tri.h"
#include "position/MoffForMill.h"
#include "position/TposShape.h"
#include "surface/Geom.h"
#include "surface/GeomOutput.h"
#include "tools/mtoolShape.h"
#include "trace/traceArcFit.h"
#include "trace/traceChain.h"
#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/traceListRebuild.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"

namespace {

constexpr const char* kSrc = "Proj";

constexpr int32_t kPieceKinds = MESH_GRID_TRIANGLE_OFFSETS | MESH_GRID_EDGE_OFFSETS | MESH_GRID_VERTEX_OFFSETS;

bool TolerancesUsable(double insideTol, double outsideTol, double stock) {
  return std::isfinite(insideTol) && std::isfinite(outsideTol) && std::isfinite(stock) &&
         (insideTol + outsideTol) / 2.0 >= kProjMinTolerance;
}

double MeanTolerance(const ProjSetup_t* s) { return (s->insideTol + s->outsideTol) / 2.0; }

Mesh_t* PayloadMesh(const RingNode_t* node) {
  Mesh_t* mesh = nullptr;
  memcpy(&mesh, node->payload, sizeof(mesh));
  return mesh;
}

template <class F>
ErrorKind ForEachPartMesh(const Geom_t* part, F f) {
  const RingNode_t* first = part != nullptr ? RingFirstNode(part->meshes) : nullptr;
  for (const RingNode_t* node = first; node != nullptr;) {
    Mesh_t* mesh = PayloadMesh(node);
    if (mesh != nullptr) {
      const ErrorKind rc = f(mesh);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    node = RingNodeNext(node) == first ? nullptr : RingNodeNext(node);
  }
  return ERR_OK;
}

// The offset record of one mesh, hung in the mesh's slot and listed in the
// set-up's ring (listed even when the build failed, so that the free
// releases it).
ErrorKind AddMeshOffsets(double tolerance, const MTool_t* tool, Mesh_t* mesh, ProjSetup_t* s) {
  mesh->offsetData = nullptr;
  MoffMesh_t* record = nullptr;
  const ErrorKind rc = MoffBuildMesh(tolerance, tool, mesh, &record);
  if (record != nullptr) {
    const ErrorKind add = RingAdd(s->offsets, &record);
    if (add != ERR_OK) {
      MoffMeshFree(&record);
      return ErrorFail(add, kSrc);
    }
    mesh->offsetData = record;
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// One offset record per mesh of the part, hung in the mesh's slot and
// listed in the set-up's ring.
ErrorKind BuildOffsets(ProjSetup_t* s, const MTool_t* tool) {
  if (s->offsets == nullptr) {
    const ErrorKind rc = RingCreate(sizeof(MoffMesh_t*), &s->offsets);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const double tolerance = MeanTolerance(s);
  const ErrorKind rc = ForEachPartMesh(s->part, [&](Mesh_t* mesh) -> ErrorKind {
    const ErrorKind r = AddMeshOffsets(tolerance, tool, mesh, s);
    return r == ERR_OK ? ERR_OK : ErrorFail(r, kSrc);
  });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind BuildBoxModel(ProjSetup_t* s) {
  const ErrorKind rc = GridObbUpdate(s->part, &s->boxModel);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

void Renew(ProjSetup_t* s) {
  s->part->changeStamp = MopNextId();
  s->stamp = MopNextId();
}

// Unlinks the node holding the mesh and frees the mesh; false when absent.
bool TakeOut(Geom_t* part, Mesh_t* mesh, bool fromLast) {
  if (part == nullptr || part->meshes == nullptr || mesh == nullptr) return false;
  RingNode_t* start = fromLast ? RingLastNode(part->meshes) : RingFirstNode(part->meshes);
  for (RingNode_t* node = start; node != nullptr;) {
    if (PayloadMesh(node) == mesh) {
      RingRecycleNodeUnchecked(node, part->meshes);
      part->changeStamp = MopNextId();
      return true;
    }
    RingNode_t* next = fromLast ? RingNodePrev(node) : RingNodeNext(node);
    node = next == start ? nullptr : next;
  }
  return false;
}

}  // namespace

void ProjSetupFreeOffsets(ProjSetup_t* setup) {
  if (setup == nullptr || setup->offsets == nullptr) return;
  // No mesh keeps a pointer to a released record.
  ForEachPartMesh(setup->part, [&](Mesh_t* mesh) -> ErrorKind {
    const RingNode_t* first = RingFirstNode(setup->offsets);
    for (const RingNode_t* node = first; node != nullptr;) {
      MoffMesh_t* record = nullptr;
      memcpy(&record, node->payload, sizeof(record));
      if (record != nullptr && mesh->offsetData == record) mesh->offsetData = nullptr;
      node = RingNodeNext(node) == first ? nullptr : RingNodeNext(node);
    }
    return ERR_OK;
  });
  const RingNode_t* first = RingFirstNode(setup->offsets);
  for (const RingNode_t* node = first; node != nullptr;) {
    MoffMesh_t* record = nullptr;
    memcpy(&record, node->payload, sizeof(record));
    MoffMeshFree(&record);
    node = RingNodeNext(node) == first ? nullptr : RingNodeNext(node);
  }
  RingDestroy(&setup->offsets);
}

void ProjSetupFree(ProjSetup_t** setupHandle) {
  if (setupHandle == nullptr || *setupHandle == nullptr) return;
  ProjSetup_t* s = *setupHandle;
  GridFree(&s->grid);
  GridObbFree(&s->boxModel);
  ProjSetupFreeOffsets(s);
  MToolFree(&s->tool);
  free(s->frame);
  free(s);
  *setupHandle = nullptr;
}

void ProjMarkSilhouetteEdges(CProgressMonitor* progress, double tolerance, Geom_t* part) {
  if (part == nullptr) return;
  int64_t counter = 0;
  const ErrorKind rc = ForEachPartMesh(part, [&](Mesh_t* mesh) -> ErrorKind {
    for (int32_t i = 0; i < mesh->edgeCount; ++i, ++counter) {
      if (counter % kProjSilhouettePoll == 0 && ProgressMonitorCancelled(progress) != 0)
        return ErrorFail(ERR_CANCELLED, kSrc);
      MeshEdge_t* edge = &mesh->edges[i];
      if (edge->end0 == nullptr || edge->end1 == nullptr) continue;
      if (GeomEdgeIsSilhouette(tolerance, edge) != 0) edge->flags |= MESH_F_SILHOUETTE;
    }
    return ERR_OK;
  });
  if (rc == ERR_OK) part->flags |= GEOM_F_EDGES_MARKED;
}

namespace {

// The grid of the offset pieces, with cells of the tool's reach: over the
// part's box grown by that reach, the farthest a piece reaches beyond the
// part, so that a segment outside the box but within the reach still meets
// the cells that hold the pieces.
ErrorKind PieceGridUpdate(int32_t kinds, Geom_t* part, double reach, MeshGrid_t** grid) {
  Box_t box = part->box;
  for (int k = 0; k < 2; ++k) {
    box.min[k] -= reach;
    box.max[k] += reach;
  }
  return GridUpdate(kinds, part, &box, reach, grid);
}

}  // namespace

ErrorKind ProjSetupCreate(CProgressMonitor* progress, int32_t mode, double insideTol, double outsideTol, double stock,
                          MTool_t* tool, Geom_t* part, ProjSetup_t** out) {
  if (part == nullptr || tool == nullptr || out == nullptr || !TolerancesUsable(insideTol, outsideTol, stock) ||
      TposShapeCheck(tool) != ERR_OK)
    return ERR_BAD_ARG;
  ProjSetup_t* s = static_cast<ProjSetup_t*>(calloc(1, sizeof(ProjSetup_t)));
  if (s == nullptr) {
    MToolFree(&tool);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  s->mode = mode;
  s->insideTol = insideTol;
  s->outsideTol = outsideTol;
  s->stock = stock;
  s->tool = tool;
  s->part = part;
  ErrorKind rc = RingCreate(sizeof(MoffMesh_t*), &s->offsets);
  if (rc == ERR_OK) {
    s->frame = static_cast<CvFrame_t*>(calloc(1, sizeof(CvFrame_t)));
    if (s->frame == nullptr) {
      rc = ERR_NO_MEMORY;
    } else {
      s->frame->axes.m[0] = s->frame->axes.m[4] = s->frame->axes.m[8] = 1.0;
    }
  }
  if (rc == ERR_OK && mode != PROJ_MODE_GRID) {
    rc = BuildBoxModel(s);
    if (rc == ERR_OK) GeomBoundingSphere(part, &s->sphereCentre, &s->sphereRadius);
  } else if (rc == ERR_OK && MToolShankWithinCutter(tool) != 0) {
    rc = BuildOffsets(s, tool);
    if (rc == ERR_OK) {
      const double R = MToolMaxRadius(0.0, tool);
      rc = PieceGridUpdate(kPieceKinds, part, std::max(R, R + tool->allowance), &s->grid);
    }
    if (rc == ERR_OK && (part->flags & GEOM_F_EDGES_MARKED) == 0)
      ProjMarkSilhouetteEdges(progress, std::max(insideTol, outsideTol), part);
  } else if (rc == ERR_OK) {
    rc = BuildBoxModel(s);
    if (rc == ERR_OK) ProjMarkSilhouetteEdges(progress, std::max(insideTol, outsideTol), part);
  }
  if (rc != ERR_OK) {
    ProjSetupFree(&s);
    return ErrorFail(rc, kSrc);
  }
  Renew(s);
  *out = s;
  return ERR_OK;
}

ErrorKind ProjSetupUpdate(CProgressMonitor* progress, int32_t mode, double insideTol, double outsideTol, double stock,
                          const MTool_t* tool, Geom_t* part, ProjSetup_t** setupHandle) {
  if (part == nullptr || tool == nullptr || setupHandle == nullptr || BoxIsSet(&part->box) == 0 ||
      !TolerancesUsable(insideTol, outsideTol, stock) || TposShapeCheck(tool) != ERR_OK)
    return ERR_BAD_ARG;
  MTool_t* copy = nullptr;
  ErrorKind rc = MToolOffsetCopy(tool, (outsideTol - insideTol) / 2.0 + stock, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*setupHandle == nullptr) {
    rc = ProjSetupCreate(progress, mode, insideTol, outsideTol, stock, copy, part, setupHandle);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  ProjSetup_t* s = *setupHandle;
  if (s->mode == mode && s->part == part && s->stamp > part->changeStamp && MToolEqual(copy, s->tool) != 0 &&
      s->insideTol == insideTol && s->outsideTol == outsideTol && s->stock == stock) {
    MToolFree(&copy);
    return ERR_OK;
  }
  s->part = part;
  if (mode != PROJ_MODE_GRID) {
    ProjSetupFreeOffsets(s);
    GridFree(&s->grid);
    rc = BuildBoxModel(s);
    if (rc == ERR_OK) GeomBoundingSphere(part, &s->sphereCentre, &s->sphereRadius);
  } else if (MToolShankWithinCutter(tool) != 0) {
    ProjSetupFreeOffsets(s);
    GridObbFree(&s->boxModel);  // a set-up of another mode held one
    const double inside = s->insideTol, outside = s->outsideTol;
    s->insideTol = insideTol;
    s->outsideTol = outsideTol;
    rc = BuildOffsets(s, copy);
    if (rc == ERR_OK) {
      const double cell = std::max(MToolMaxRadius(0.0, copy), MToolMaxRadius(0.0, tool));
      rc = PieceGridUpdate(kPieceKinds, part, cell, &s->grid);
    }
    if (rc == ERR_OK) {
      ProjMarkSilhouetteEdges(progress, std::max(insideTol, outsideTol), part);
    } else {
      s->insideTol = inside;
      s->outsideTol = outside;
    }
  } else {
    // A wider shank: the box model and the silhouette marks.
    ProjSetupFreeOffsets(s);
    GridFree(&s->grid);
    rc = BuildBoxModel(s);
    if (rc == ERR_OK) ProjMarkSilhouetteEdges(progress, std::max(insideTol, outsideTol), part);
  }
  if (rc != ERR_OK) {
    MToolFree(&copy);
    return ErrorFail(rc, kSrc);
  }
  s->mode = mode;
  s->insideTol = insideTol;
  s->outsideTol = outsideTol;
  s->stock = stock;
  MToolFree(&s->tool);
  s->tool = copy;
  Renew(s);
  return ERR_OK;
}

namespace {

bool SetupCurrent(const ProjSetup_t* s) { return s->part->changeStamp < s->stamp; }

// The piece grid a refresh builds, over the part as it is now.
ErrorKind RefreshPieceGrid(ProjSetup_t* s) {
  const int32_t kinds = s->grid != nullptr ? s->grid->kinds : kPieceKinds;
  const ErrorKind rc = PieceGridUpdate(kinds, s->part, MToolMaxRadius(0.0, s->tool), &s->grid);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Brings the set-up up to date after one mesh joined its part. When the
// set-up was current before (wasCurrent) and keeps offsets, only the new
// mesh gets its offset record: the others were built for the same tool and
// tolerance from meshes that have not changed, so they equal what a full
// rebuild would make. The piece grid is built again over the grown part as
// a refresh builds it, so that every search reads the same cells. Otherwise
// a full refresh.
ErrorKind RefreshAfterAdding(bool wasCurrent, Mesh_t* mesh, ProjSetup_t* s) {
  if (!wasCurrent || s->mode != PROJ_MODE_GRID || MToolShankWithinCutter(s->tool) == 0 || s->offsets == nullptr ||
      s->grid == nullptr) {
    const ErrorKind rc = ProjSetupRefresh(s);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  ErrorKind rc = AddMeshOffsets(MeanTolerance(s), s->tool, mesh, s);
  if (rc == ERR_OK) rc = RefreshPieceGrid(s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Renew(s);
  return ERR_OK;
}

}  // namespace

ErrorKind ProjSetupRefresh(ProjSetup_t* setup) {
  if (setup == nullptr || setup->part == nullptr || setup->tool == nullptr) return ERR_BAD_ARG;
  if (SetupCurrent(setup)) return ERR_OK;
  ErrorKind rc = ERR_OK;
  if (setup->mode != PROJ_MODE_GRID || MToolShankWithinCutter(setup->tool) == 0) {
    rc = BuildBoxModel(setup);
  } else {
    ProjSetupFreeOffsets(setup);
    rc = BuildOffsets(setup, setup->tool);
    if (rc == ERR_OK) rc = RefreshPieceGrid(setup);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Renew(setup);
  return ERR_OK;
}

Mesh_t* ProjSetupAddBoxMesh(const Box_t* box, double margin, double drop, ProjSetup_t* setup) {
  if (box == nullptr || setup == nullptr || setup->part == nullptr) {
    ErrorTrace(ERR_BAD_ARG, kSrc, __LINE__);
    return nullptr;
  }
  const double corners[6] = {box->min[0], box->min[1], box->min[2] - drop, box->max[0], box->max[1], box->max[2]};
  const double margins[2] = {margin, margin};
  const bool wasCurrent = SetupCurrent(setup);
  Mesh_t* mesh = nullptr;
  ErrorKind rc = MeshCreateStockBox(corners, margins, &mesh);
  if (rc == ERR_OK) rc = GeomAddMesh(mesh, setup->part);
  if (rc != ERR_OK) {
    MeshFree(&mesh);
    ErrorTrace(rc, kSrc, __LINE__);
    return nullptr;
  }
  setup->part->changeStamp = MopNextId();
  RefreshAfterAdding(wasCurrent, mesh, setup);  // a failure leaves the set-up stale; the next refresh tries again
  return mesh;
}

namespace {

// Before a mesh taken out of the part is freed: its offset record leaves
// the set-up's ring, and the piece grid and the box model, which name its
// triangles, edges and vertices, are released. The part's stamp is already
// renewed, so the next refresh or update builds them again; until then the
// set-up has no search structure that could reach the freed mesh.
void ForgetMesh(ProjSetup_t* setup, Mesh_t* mesh) {
  if (setup->offsets != nullptr && mesh->offsetData != nullptr) {
    const RingNode_t* first = RingFirstNode(setup->offsets);
    for (const RingNode_t* node = first; node != nullptr;) {
      MoffMesh_t* record = nullptr;
      memcpy(&record, node->payload, sizeof(record));
      if (record == mesh->offsetData) {
        RingRecycleNodeUnchecked(const_cast<RingNode_t*>(node), setup->offsets);
        MoffMeshFree(&record);
        break;
      }
      node = RingNodeNext(node) == first ? nullptr : RingNodeNext(node);
    }
    mesh->offsetData = nullptr;
  }
  GridFree(&setup->grid);
  GridObbFree(&setup->boxModel);
}

}  // namespace

void ProjSetupRemoveMesh(Mesh_t** meshHandle, ProjSetup_t* setup) {
  if (meshHandle == nullptr || *meshHandle == nullptr || setup == nullptr || setup->part == nullptr) return;
  if (!TakeOut(setup->part, *meshHandle, false)) return;
  ForgetMesh(setup, *meshHandle);
  MeshFree(meshHandle);
  *meshHandle = nullptr;
}

namespace {

// The boundaries of the part's horizontal areas made circles where they are
// or approximate circles: joined within t, arcs fitted (2t, 4t), split into
// single segments, rebuilt as exact circles and arcs, joined again, gaps up
// to 5t closed, traces shorter than t dropped, only closed traces kept.
ErrorKind CircularBoundaries(double t, Geom_t* part, TraceListNode_t** out) {
  TraceListOwner boundaries;
  ErrorKind rc = ForEachPartMesh(part, [&](Mesh_t* mesh) {
    ErrorKind step = MeshNormalizeNormals(mesh);
    TraceListNode_t* traces = nullptr;
    if (step == ERR_OK) step = MeshFlatAreaBoundaries(nullptr, nullptr, mesh, &traces);
    BsListAppendListTyped(traces, &boundaries.list);
    return step;
  });
  if (rc != ERR_OK || boundaries.list == nullptr) return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  rc = TraceGraphJoinList(t, &boundaries.list);
  if (rc == ERR_OK) rc = TraceArcFitList(2 * t, 4 * t, boundaries.list);
  if (rc == ERR_OK) rc = TraceListSplitSegments(&boundaries.list);
  TraceListOwner circles;
  if (rc == ERR_OK) rc = TraceListRebuildCirclesArcs(kTraceRebuildCircles | kTraceRebuildArcs, boundaries.list,
                                                     &circles.list);
  if (rc == ERR_OK && circles.list != nullptr) {
    rc = TraceListJoinNearEnds(t, &circles.list);
    if (rc == ERR_OK) TraceListCloseGapsXY(5 * t, circles.list);
    if (rc == ERR_OK) rc = TraceListDropShorterThan(&circles.list, t);
    if (rc == ERR_OK) rc = TraceListKeepClosed(&circles.list);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = circles.Release();
  return ERR_OK;
}

}  // namespace

Ring_t* ProjSetupCoverCircularHoles(double tolerance, ProjSetup_t* setup) {
  if (setup == nullptr || setup->part == nullptr || RingFirstNode(setup->part->meshes) == nullptr) return nullptr;
  TraceListOwner circles;
  if (ErrorKind rc = CircularBoundaries(tolerance, setup->part, &circles.list); rc != ERR_OK) {
    ErrorTrace(rc, kSrc, __LINE__);
    return nullptr;
  }
  Ring_t* discs = nullptr;
  TraceListNode_t* node = nullptr;
  while (circles.list != nullptr) {
    BsListPopFirstTyped(&circles.list, &node);
    TraceOwner trace;
    trace.trace = node->trace;
    std::free(node);
    double radius = 0.0;
    Vec3_t centre{};
    if (TraceAsCircle(trace.trace, &radius, &centre) == 0) continue;
    Mesh_t* disc = nullptr;
    ErrorKind rc = MeshCreateDisk(tolerance, &centre, radius, &disc);
    if (rc == ERR_OK && discs == nullptr) rc = RingCreate(sizeof(Mesh_t*), &discs);
    if (rc == ERR_OK) rc = GeomAddMesh(disc, setup->part);
    if (rc != ERR_OK) {
      MeshFree(&disc);
      ErrorTrace(rc, kSrc, __LINE__);
      break;
    }
    // The part owns the disc now; the ring only names it.
    if (RingAdd(discs, &disc) != ERR_OK) ErrorTrace(ERR_NO_MEMORY, kSrc, __LINE__);
    setup->part->changeStamp = MopNextId();
    ProjSetupRefresh(setup);  // a failed refresh leaves the set-up stale; the next one tries again
  }
  return discs;
}

void ProjSetupRemoveMeshes(Ring_t** ringHandle, ProjSetup_t* setup) {
  if (ringHandle == nullptr || *ringHandle == nullptr) return;
  const RingNode_t* first = RingFirstNode(*ringHandle);
  for (const RingNode_t* node = first; node != nullptr;) {
    Mesh_t* mesh = PayloadMesh(node);
    if (setup != nullptr && TakeOut(setup->part, mesh, true)) {
      ForgetMesh(setup, mesh);
      MeshFree(&mesh);
    }
    node = RingNodeNext(node) == first ? nullptr : RingNodeNext(node);
  }
  RingDestroy(ringHandle);
}

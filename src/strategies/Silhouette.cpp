// The part's outline seen from above.
#include "strategies/Silhouette.h"

#include <memory>
#include <new>

#include "buffers/GBuffer.h"
#include "buffers/GBufferGeom.h"
#include "trace/traceListTransform.h"
#include "trace/tracenest.h"

namespace {

// Finds the outline by way of two grids laid over the same box: a height grid of the part, and an
// indicator grid copied from it that is contoured halfway between its lowest and highest value.
// The raw contour is only as fine as the cells, so its points are then placed against the geometry
// through the link from the indicator grid to the height grid. Owners hold every intermediate,
// which lets each failure return directly.
const char kSrc[] = "src/Silhouette";

struct SilhouetteNestFree {
  void operator()(TraceNestNode_t* n) const { TraceNestFree(&n); }
};
struct SilhouetteListFree {
  void operator()(TraceListNode_t* l) const { TraceFreeList(&l); }
};

}  // namespace

ErrorKind SilhouetteBoundary(double tol, Geom_t* part, double c, TraceListNode_t** out) {
  if (part == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A part without triangles has no box to lay a grid over.
  if (part->meshes == nullptr || !(part->box.min[0] <= part->box.max[0]) || !(part->box.min[1] <= part->box.max[1]))
    return ErrorFail(ERR_FAILED, kSrc);
  // With c = 0.5 the box grows by 1.5 on each side in X and Y, and not at all in Z.
  const Vec3_t margin{kSilhouetteMarginCells * c, kSilhouetteMarginCells * c, 0};
  std::unique_ptr<CGBufferGeom> geom(new (std::nothrow) CGBufferGeom(part));
  if (geom == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  if (geom->GbufSetup(&part->box, &margin, tol, c, c) != ERR_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = geom->ComputeGrid();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  std::unique_ptr<CGBufferSilhoutte> sil(new (std::nothrow) CGBufferSilhoutte());
  if (sil == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // Box, margin, tolerance and cells must equal those of the height grid, so that the nodes copied
  // next correspond one to one.
  rc = sil->GbufSetup(&part->box, &margin, tol, c, c);
  if (rc == ERR_OK) rc = sil->CopyFrom(geom.get());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A borrowed pointer: geom is declared before sil and therefore destroyed after it.
  sil->source = geom.get();

  // One region over the whole grid: every node gets its indicator value.
  const Box_t rect = geom->box;
  TraceListNode_t* rawRect = nullptr;
  rc = TraceListRectCreate(&rect, &rawRect);
  // Taken over before rc is tested, so a list handed back by a failing call is freed as well.
  std::unique_ptr<TraceListNode_t, SilhouetteListFree> rectList(rawRect);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceNestNode_t* rawRegion = nullptr;
  if (TraceNestFromList(rectList.get(), &rawRegion) != ERR_OK || rawRegion == nullptr)
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  std::unique_ptr<TraceNestNode_t, SilhouetteNestFree> region(rawRegion);
  rc = sil->MarkRegions(region.get());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  const double level = (sil->box.min[2] + sil->box.max[2]) / 2;
  TraceListNode_t* rawContours = nullptr;
  rc = sil->ContourAtLevel(level, nullptr, &rawContours);
  std::unique_ptr<TraceListNode_t, SilhouetteListFree> contours(rawContours);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (contours == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  if (sil->PlaceContourPointsList(region.get(), level, contours.get()) != ERR_OK || contours == nullptr)
    return ErrorFail(ERR_FAILED, kSrc);
  // Done last, so the placing of the points cannot leave them at differing heights.
  TraceListAssignZ(geom->box.max[2], contours.get());
  *out = contours.release();
  return ERR_OK;
}

// Grid sessions and comparison bands: the cells laid over the material's box,
// the columns read through the stock's top heights and cut marks, and the
// design's level set read at a point (internal/CsStore.h).
#include "cutsim/CsGrid.h"

#include <algorithm>
#include <cmath>

#include "base/box.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/internal/CsStore.h"

namespace {

const char kSrc[] = "src/CsGrid";

bool DefinitionUsable(const CsGridDefinition_t &d) {
  return CsCoordUsable(d.x0) && CsCoordUsable(d.y0) && std::isfinite(d.dx) &&
         std::isfinite(d.dy) && d.dx > 0 && d.dy > 0 && d.nx >= 1 &&
         d.ny >= 1 && d.nx <= kCsGridCellsMax && d.ny <= kCsGridCellsMax &&
         CsCoordUsable(d.x0 + d.dx * (d.nx - 1)) && CsCoordUsable(d.y0 + d.dy * (d.ny - 1));
}

} // namespace

ErrorKind CsGridDefinition(CsStock_t *stock, int32_t cellCount,
                           CsGridDefinition_t *out) {
  if (stock == nullptr || out == nullptr || cellCount < 1 ||
      cellCount > kCsGridCellsMax) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Box_t box;
  ErrorKind rc = CsStockBox(stock, &box);
  if (rc != ERR_OK)
    return ErrorFail(rc, kSrc);
  const double sx = box.max[0] - box.min[0], sy = box.max[1] - box.min[1];
  const double cell = std::max(sx, sy) / cellCount;
  if (!(cell > 0))
    return ErrorFail(ERR_EMPTY, kSrc);
  CsGridDefinition_t d;
  d.dx = d.dy = cell;
  // The sides rounded up to whole cells (a side a hair over a whole number
  // of cells, from the box's interpolation, keeps that number).
  d.nx = std::clamp(static_cast<int32_t>(std::ceil(sx / cell - 1e-6)), 1,
                    kCsGridCellsMax);
  d.ny = std::clamp(static_cast<int32_t>(std::ceil(sy / cell - 1e-6)), 1,
                    kCsGridCellsMax);
  d.x0 = box.min[0] + cell / 2;
  d.y0 = box.min[1] + cell / 2;
  *out = d;
  return ERR_OK;
}

ErrorKind CsGridQuery(CsStock_t *stock, const CsGridDefinition_t *def,
                      int32_t column, double *heights, uint8_t *flags) {
  if (stock == nullptr || def == nullptr || heights == nullptr ||
      flags == nullptr || !DefinitionUsable(*def) || column < 0 ||
      column >= def->nx) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double x = def->x0 + def->dx * column;
  for (int32_t j = 0; j < def->ny; ++j) {
    const double y = def->y0 + def->dy * j;
    double z = 0;
    ErrorKind rc = CsStockTopHeight(stock, x, y, &z);
    if (rc != ERR_OK)
      return ErrorFail(rc, kSrc);
    heights[j] = z;
    // The ray met nothing: the column is bare, cut through when a cut
    // marked any of its voxels.
    const bool bare = z <= CsStockFloor(stock);
    flags[j] =
        (bare ? CsStockColumnCut(stock, x, y) : CsStockCutAt(stock, x, y, z))
            ? 1
            : 0;
  }
  return ERR_OK;
}

ErrorKind CsCompareBand(CsStock_t *design, const Vec3_t *point,
                        const double *limits, int32_t *band) {
  if (design == nullptr || point == nullptr || limits == nullptr ||
      band == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!CsCoordUsable(point->x) || !CsCoordUsable(point->y) || !CsCoordUsable(point->z))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int k = 0; k < 4; ++k) {
    if (!std::isfinite(limits[k]) || (k > 0 && !(limits[k] >= limits[k - 1])))
      return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double d = CsStockSample(design, point->x, point->y, point->z);
  int32_t b = 0;
  while (b < 4 && d >= limits[b])
    ++b;
  *band = b;
  return ERR_OK;
}

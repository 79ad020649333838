/*
 * Sorts triangles into a flat grid of square cells laid over the first two axes of a frame, so
 * that those near a point are found without going through all of them. A grid is created or
 * updated for a box in the frame's own coordinates, then filled with triangles, then asked for the
 * cells around a point. Filling and asking must use the same frame, because the grid does not
 * record it. Cells hold pointers only, and a triangle is listed in each cell its bounding
 * rectangle may touch, so a reader can meet it more than once.
 */
#include "position/internal/Grid4Ax.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/mopid.h"
#include "base/tol.h"

namespace {

constexpr const char* kSrc = "Grid4Ax";
// A remainder above this adds a cell; a box reaching beyond the old one by
// more than this makes the grid again.
constexpr double kGrid4AxSlack = 1e-14;
// The border slack of the cell ranges when the tolerance table cannot be read.
constexpr double kGrid4AxDefaultSlack = 1e-6;

double LocalU(const CvFrame_t* f, const Vec3_t& p) {
  return f->axes.m[0] * (p.x - f->origin.x) + f->axes.m[1] * (p.y - f->origin.y) + f->axes.m[2] * (p.z - f->origin.z);
}
double LocalV(const CvFrame_t* f, const Vec3_t& p) {
  return f->axes.m[3] * (p.x - f->origin.x) + f->axes.m[4] * (p.y - f->origin.y) + f->axes.m[5] * (p.z - f->origin.z);
}

double BorderSlack() {
  double e = 0.0;
  return TolGet(TOL_SLOT_CHORD, &e) == ERR_OK ? e : kGrid4AxDefaultSlack;
}

// A range of 10 with cell 4 has 2 whole cells and a remainder of 2, giving 3; a range of 8 gives
// exactly 2. The slack keeps a rounding remainder from adding an empty cell.
int32_t CellCount(double range, double cell) {
  const double q = range / cell;
  const double whole = std::floor(q);
  return static_cast<int32_t>(range - whole * cell > kGrid4AxSlack ? whole + 1 : whole);
}

// Indices off the grid move to the border cells instead of being dropped: with n = 10, -3 becomes
// 0 and 12 becomes 9. n must be at least 1.
int32_t Clamp(int64_t k, int32_t n) { return static_cast<int32_t>(std::clamp<int64_t>(k, 0, n - 1)); }

// Equal ends pass, since the box of a segment has no depth and may have no width.
bool BoxFinite(const Box_t* b) {
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(b->min[k]) || !std::isfinite(b->max[k]) || b->min[k] > b->max[k]) return false;
  return true;
}

}  // namespace

ErrorKind Grid4AxCreate(const DArrayPtr_t* candidates, const Box_t* box, double cell, MeshGrid_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Without a box this succeeds but leaves *out untouched, so the caller must set it beforehand.
  if (box == nullptr) return ERR_OK;
  // The negated comparison also refuses a NaN cell size.
  if (!(cell > 0.0) || !std::isfinite(cell) || !BoxFinite(box)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double wu = box->max[0] - box->min[0], wv = box->max[1] - box->min[1];
  // Long boxes get larger cells rather than more of them. The second step can only enlarge the
  // cell again, so the limit set by the first still holds. The border cells added below come on
  // top of this limit.
  if (wu / cell > kGrid4AxMaxCells) cell = wu / kGrid4AxMaxCells;
  if (wv / cell > kGrid4AxMaxCells) cell = wv / kGrid4AxMaxCells;
  MeshGrid_t* g = static_cast<MeshGrid_t*>(calloc(1, sizeof(MeshGrid_t)));
  if (g == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  g->kinds = MESH_GRID_TRIANGLES;
  g->cellSize = cell;
  // The box is kept without its margin, as Grid4AxUpdate compares new boxes with it.
  g->buildBox = *box;
  // One spare cell goes on each side: a box from 0 to 10 with cell 5 spans -5 to 15 and gets 4
  // cells. The third axis is not divided and needs none.
  g->xMin = box->min[0] - cell;
  g->xMax = box->max[0] + cell;
  g->yMin = box->min[1] - cell;
  g->yMax = box->max[1] + cell;
  g->zMin = box->min[2];
  g->zMax = box->max[2];
  g->nx = std::max(1, CellCount(g->xMax - g->xMin, cell));
  g->ny = std::max(1, CellCount(g->yMax - g->yMin, cell));
  const int64_t cells = static_cast<int64_t>(g->nx) * g->ny;
  g->cells = static_cast<MeshGridCell_t*>(calloc(static_cast<size_t>(cells), sizeof(MeshGridCell_t)));
  if (g->cells == nullptr) {
    free(g);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  int32_t block = kGrid4AxBlock;
  // The candidates serve only to estimate the average list length per cell; they are not added to
  // the grid here.
  if (candidates != nullptr)
    block = static_cast<int32_t>(std::clamp<int64_t>(candidates->count / cells, kGrid4AxMinBlock, kGrid4AxBlock));
  for (int64_t c = 0; c < cells; ++c) {
    const ErrorKind rc = DArrayPtrCreate(block, &g->cells[c].triangles);
    if (rc != ERR_OK) {
      GridFree(&g);
      return ErrorFail(rc, kSrc);
    }
  }
  g->stamp = MopNextId();
  *out = g;
  return ERR_OK;
}

ErrorKind Grid4AxUpdate(const DArrayPtr_t* candidates, const Box_t* box, double cell, MeshGrid_t** gridHandle) {
  if (gridHandle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MeshGrid_t* g = *gridHandle;
  // The old grid serves again only when no candidates are given, the box still fits and the cell
  // asked for is no larger. A smaller cell size therefore keeps the coarser grid.
  bool again = g == nullptr || candidates != nullptr || cell > g->cellSize;
  for (int k = 0; !again && box != nullptr && k < 3; ++k)
    again = box->min[k] < g->buildBox.min[k] - kGrid4AxSlack || box->max[k] > g->buildBox.max[k] + kGrid4AxSlack;
  ErrorKind rc = ERR_OK;
  // The new grid is made before the old one is freed, so a failure leaves the caller's grid in
  // place. Either way the triangles have to be added afterwards.
  if (again) {
    MeshGrid_t* fresh = nullptr;
    rc = Grid4AxCreate(candidates, box, cell, &fresh);
    if (rc == ERR_OK) {
      GridFree(gridHandle);
      *gridHandle = fresh;
    }
  } else {
    rc = GridClearLists(MESH_GRID_TRIANGLES, g);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind Grid4AxUpdateForSegment(const CvFrame_t* frame, const DArrayPtr_t* candidates, const Vec3_t* a,
                                  const Vec3_t* b, double cell, MeshGrid_t** gridHandle) {
  if (frame == nullptr || a == nullptr || b == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double ua = LocalU(frame, *a), ub = LocalU(frame, *b), va = LocalV(frame, *a), vb = LocalV(frame, *b);
  Box_t box{};
  box.min[0] = std::min(ua, ub);
  box.max[0] = std::max(ua, ub);
  box.min[1] = std::min(va, vb);
  box.max[1] = std::max(va, vb);
  // With zero depth in each segment's box, the third axis cannot force a new grid between one
  // segment and the next.
  box.min[2] = box.max[2] = 0.0;
  const ErrorKind rc = Grid4AxUpdate(candidates, &box, cell, gridHandle);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind Grid4AxAddTriangle(const CvFrame_t* frame, MeshGrid_t* grid, MeshTriangle_t* triangle) {
  if (frame == nullptr || grid == nullptr || grid->cells == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Null and hidden triangles count as success, so they do not stop the loop in
  // Grid4AxAddTriangles.
  if (triangle == nullptr || MeshIsHidden(triangle->flags)) return ERR_OK;
  MeshVertex_t* v[3];
  if (MeshTriangleVertices(triangle, v) != ERR_OK) return ERR_OK;
  double umin = HUGE_VAL, umax = -HUGE_VAL, vmin = HUGE_VAL, vmax = -HUGE_VAL;
  for (MeshVertex_t* p : v) {
    const Vec3_t q = MeshVertexPoint(p);
    const double u = LocalU(frame, q), w = LocalV(frame, q);
    umin = std::min(umin, u), umax = std::max(umax, u), vmin = std::min(vmin, w), vmax = std::max(vmax, w);
  }
  if (!std::isfinite(umin + umax + vmin + vmax)) return ERR_OK;
  const double e = BorderSlack(), c = grid->cellSize;
  // Limiting the value first keeps the conversion to an integer defined for huge quotients.
  auto trunc = [](double x) { return static_cast<int64_t>(std::trunc(std::clamp(x, -1e9, 1e9))); };
  // The range is widened by a whole cell on both sides. With xMin = -5, cell 5 and 4 cells, a
  // triangle from 1 to 6 gives quotients 1.2 and 2.2, truncated to 1 and 2, then widened to cells
  // 0 to 3.
  const int32_t i0 = Clamp(std::max<int64_t>(trunc((umin - grid->xMin) / c - e) - 1, 0), grid->nx);
  const int32_t i1 = Clamp(trunc((umax - grid->xMin) / c + e) + 1, grid->nx);
  const int32_t j0 = Clamp(std::max<int64_t>(trunc((vmin - grid->yMin) / c - e) - 1, 0), grid->ny);
  const int32_t j1 = Clamp(trunc((vmax - grid->yMin) / c + e) + 1, grid->ny);
  for (int32_t i = i0; i <= i1; ++i)
    for (int32_t j = j0; j <= j1; ++j) {
      // Cells are stored column by column, i * ny + j, and Grid4AxCellsNear relies on the same
      // order. The triangle must outlive its entry in the list. If an append fails, the cells
      // already visited keep theirs.
      const ErrorKind rc = DArrayPtrAppend(triangle, grid->cells[static_cast<int64_t>(i) * grid->ny + j].triangles);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  return ERR_OK;
}

ErrorKind Grid4AxAddTriangles(const CvFrame_t* frame, const DArrayPtr_t* candidates, MeshGrid_t* grid) {
  if (candidates == nullptr || grid == nullptr) return ERR_OK;
  for (int32_t k = 0; k < candidates->count; ++k) {
    auto* t = static_cast<MeshTriangle_t*>(DArrayPtrGet(candidates, k));
    const ErrorKind rc = Grid4AxAddTriangle(frame, grid, t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Collects the cells of a square around the point, not of a circle, so the triangles found are
// only candidates and their distance is still to be tested.
ErrorKind Grid4AxCellsNear(const Vec3_t* point, double radius, const CvFrame_t* frame, const MeshGrid_t* grid,
                           Ring_t* cellRing) {
  if (point == nullptr || frame == nullptr || grid == nullptr || grid->cells == nullptr || cellRing == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const double u = LocalU(frame, *point), w = LocalV(frame, *point);
  if (!std::isfinite(u) || !std::isfinite(w) || !std::isfinite(radius)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double e = BorderSlack(), c = grid->cellSize;
  auto trunc = [](double x) { return static_cast<int64_t>(std::trunc(std::clamp(x, -1e9, 1e9))); };
  // With xMin = -5 and cell 5, a point at 1 with radius 2 gives quotients of about 0.8 and 1.6,
  // hence cells 0 to 2. A point far outside still yields border cells.
  const int32_t i0 = Clamp(trunc((u - radius - e - grid->xMin) / c) - 1, grid->nx);
  const int32_t i1 = Clamp(trunc((u + radius + e - grid->xMin) / c) + 1, grid->nx);
  const int32_t j0 = Clamp(trunc((w - radius - e - grid->yMin) / c) - 1, grid->ny);
  const int32_t j1 = Clamp(trunc((w + radius + e - grid->yMin) / c) + 1, grid->ny);
  for (int32_t i = i0; i <= i1; ++i)
    for (int32_t j = j0; j <= j1; ++j) {
      // The pointer leads into the grid's own cell array, so it is no longer valid once
      // Grid4AxUpdate replaces the grid.
      MeshGridCell_t* cell = &grid->cells[static_cast<int64_t>(i) * grid->ny + j];
      const ErrorKind rc = RingAdd(cellRing, &cell);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  return ERR_OK;
}

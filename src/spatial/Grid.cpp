// Cell grid: cells and their lists, cell queries, point buckets.
#include "spatial/Grid.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/geomath.h"
#include "base/log.h"
#include "base/mopid.h"

namespace {

// Builds uniform XY cell grids and one-row bucket tables, releases them, and finds the cells near
// a point, box, segment or line. The three creators allocate a zeroed record, fix nx and ny, and
// write the caller's handle last, so a failure leaves it untouched. After that nx times ny is the
// length of the cell array for the clearing, dropping and freeing loops, so neither may change.
// The point and range queries turn coordinates into clamped indices, while the segment and line
// queries test cell centres against the coverage radius. Bucket grids keep cell size 0, which the
// coordinate queries take as having no geometry.
const char kSrc[] = "src/Grid";

// Slack of the cell index of a point and of the filing ranges, and the
// tolerance of the extent and of a coordinate taken as zero by the hash.
constexpr double kIndexSlack = 1e-6;
constexpr double kBandTol = kTolZero;
// The cell floor divisor of (w + h).
constexpr double kCellFloorDivisor = 1500;

// The calloc matters: lists, geometry and flat copies start null, and kinds and stamp stay 0 until
// the creator sets them. Returns null with nothing left allocated when memory runs out or the cell
// count is not positive, and cellCount is then not written.
MeshGrid_t* NewGridCells(const Box_t* box, double size, int64_t* cellCount) {
  MeshGrid_t* grid = static_cast<MeshGrid_t*>(calloc(1, sizeof(MeshGrid_t)));
  if (grid == nullptr) return nullptr;
  grid->cellSize = size;
  grid->buildBox = *box;
  GridExtent(box->min[0], box->max[0], size, &grid->xMin, &grid->xMax, &grid->nx);
  GridExtent(box->min[1], box->max[1], size, &grid->yMin, &grid->yMax, &grid->ny);
  // Widened before the multiplication, so the product is formed in 64 bits.
  const int64_t cells = static_cast<int64_t>(grid->nx) * grid->ny;
  grid->cells = cells > 0 ? static_cast<MeshGridCell_t*>(calloc(static_cast<size_t>(cells), sizeof(MeshGridCell_t)))
                          : nullptr;
  if (grid->cells == nullptr) {
    free(grid);
    return nullptr;
  }
  *cellCount = cells;
  return grid;
}

// Out-of-range doubles are mapped to infinity by hand because converting them to float is
// undefined. A NaN fails both comparisons and goes through the cast.
uint32_t FloatBits(double v) {
  float f;
  if (v > FLT_MAX) {
    f = INFINITY;
  } else if (v < -FLT_MAX) {
    f = -INFINITY;
  } else {
    f = static_cast<float>(v);
  }
  if (std::fabs(static_cast<double>(f)) <= kBandTol) f = 0.0f;  // also turns -0 into +0
  uint32_t bits;
  // Copying the bytes reads the bit pattern without breaking the aliasing rules.
  memcpy(&bits, &f, sizeof(bits));
  return bits;
}

// The unslacked index range of a segment's XY box.
void SegmentRange(const MeshGrid_t* grid, const Vec3_t* p0, const Vec3_t* p1, int32_t* i0, int32_t* i1, int32_t* j0,
                  int32_t* j1) {
  // Ordered as GridCellRange reads it, whichever end of the segment comes first.
  const double range[4] = {std::fmin(p0->x, p1->x), std::fmax(p0->x, p1->x), std::fmin(p0->y, p1->y),
                           std::fmax(p0->y, p1->y)};
  GridCellRange(grid, range, i0, i1, j0, j1);
}

}  // namespace

// ---- Cell arithmetic ----------------------------------------------------------------

double GridCoverRadius(double cellSize) { return std::sqrt(2.1) * cellSize / 2 + kTolPoint; }

int32_t GridClampIndex(double v, int32_t n) {
  const double t = std::trunc(v);
  // The negated test also catches NaN, and both bounds are checked before the cast, so a huge
  // value cannot overflow the integer.
  if (!(t > 0)) return 0;
  if (t >= n - 1) return n - 1;
  return static_cast<int32_t>(t);
}

bool GridFilingRange(double a, double b, double origin, double size, int32_t n, int32_t* lo, int32_t* hi) {
  // The slack pulls in the neighbour when an end lies on a cell border: with origin 0, size 1 and
  // n 10, the interval [2, 3] gives trunc(1.999999) = 1 and trunc(3.000001) = 3, so cells 1 to 3.
  const double l = std::fmax(0.0, std::trunc((a - origin) / size - kIndexSlack));
  const double h = std::fmin(std::trunc((b - origin) / size + kIndexSlack), n - 1.0);
  // An interval past the far end gives l above n - 1, and lo and hi then keep their old values.
  if (!(l <= h)) return false;
  *lo = static_cast<int32_t>(l);
  *hi = static_cast<int32_t>(h);
  return true;
}

// Projects q on the line and clamps the parameter to the segment. For a = (0, 0), b = (4, 0), q =
// (6, 3), t is 24 / 16 = 1.5, clamped to 1, and the result is 4 + 9 = 13.
double GridSegmentDist2XY(const Vec3_t& q, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = 0;
  // A segment without XY length keeps t = 0 and is measured as the point a, which avoids dividing
  // by zero.
  if (len2 > 0) {
    t = ((q.x - a.x) * dx + (q.y - a.y) * dy) / len2;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
  }
  const double fx = a.x + t * dx - q.x, fy = a.y + t * dy - q.y;
  return fx * fx + fy * fy;
}

// Equal bounds pass, so a flat box or a single point is usable.
bool GridBoxUsable(const Box_t* box) {
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(box->min[k]) || !std::isfinite(box->max[k]) || box->min[k] > box->max[k]) return false;
  return true;
}

double GridFitCellSize(const Box_t* box, double request, double maxCells, bool floor) {
  const double w = box->max[0] - box->min[0], h = box->max[1] - box->min[1];
  double size = request;
  // A zero, negative or NaN request means no request, and the size then comes from the box alone.
  if (!(size > 0)) size = 0;
  // For w = 1000, h = 10, request 1 and maxCells 500, the width needs 1000 cells, so the size
  // becomes 2. The height then fits, and the floor of 2 * 1010 / 1500, about 1.35, changes
  // nothing. The limit applies before GridExtent adds its border, so this side ends with 502
  // cells.
  if (size == 0 || w / size > maxCells) size = w / maxCells;
  if (size == 0 || h / size > maxCells) size = std::fmax(size, h / maxCells);
  if (floor) size = std::fmax(size, 2 * (w + h) / kCellFloorDivisor);
  // Size 0 remains when the box has no XY extent and there was no request; callers treat it as
  // failure.
  return std::isfinite(size) && size > 0 ? size : 0;
}

void GridExtent(double lo, double hi, double size, double* min, double* max, int32_t* n) {
  *min = lo - size;
  *max = hi + size;
  const double q = (*max - *min) / size;
  double cells = std::trunc(q);
  // A remainder within the tolerance is rounding and adds no cell. For lo = 0, hi = 10, size = 3,
  // the extent is -3 to 13; 16 / 3 truncates to 5, 1 is left over, and n becomes 6. The cells then
  // reach 15, past max.
  if ((*max - *min) - cells * size > kBandTol) cells += 1;
  *n = static_cast<int32_t>(cells);
}

int32_t GridListBlock(int64_t load, const MeshGrid_t* grid) {
  int64_t cells = static_cast<int64_t>(grid->nx) * grid->ny;
  // Guards the division below.
  if (cells < 1) cells = 1;
  // With 6024 cells, a load of 1000000 gives 166, cut to 100, and a load of 50000 gives 8, raised
  // to 20.
  int64_t b = load / cells;
  if (b < kGridMinBlock) b = kGridMinBlock;
  if (b > kGridMaxBlock) b = kGridMaxBlock;
  return static_cast<int32_t>(b);
}

// ---- Building and releasing ----------------------------------------------------

ErrorKind GridCreateLists(int32_t kinds, const Box_t* box, double cellSize, const double* zRange, int64_t load,
                          MeshGrid_t** out) {
  if (box == nullptr || out == nullptr || !GridBoxUsable(box)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double size = GridFitCellSize(box, cellSize, kGridMaxCellsPerSide, true);
  if (size == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  int64_t cells = 0;
  MeshGrid_t* grid = NewGridCells(box, size, &cells);
  if (grid == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  grid->kinds = kinds;
  if (zRange != nullptr) {
    grid->zMin = zRange[0];
    grid->zMax = zRange[1];
  } else {
    grid->zMin = box->min[2] - 2 * size;
    grid->zMax = box->max[2] + 2 * size;
  }
  const int32_t block = GridListBlock(load, grid);
  for (int64_t c = 0; c < cells; ++c) {
    for (const GridKindList_t& k : kGridKindLists) {
      if (!(kinds & k.kind)) continue;
      const ErrorKind rc = DArrayPtrCreate(block, &(grid->cells[c].*k.list));
      if (rc != ERR_OK) {
        // Releases the cells and the lists made so far; the lists not yet reached are still null.
        GridFree(&grid);
        return ErrorFail(rc, kSrc);
      }
    }
  }
  grid->stamp = MopNextId();
  *out = grid;
  return ERR_OK;
}

ErrorKind GridCreateForBox(const Box_t* box, double cellSize, MeshGrid_t** out) {
  if (box == nullptr || out == nullptr || !GridBoxUsable(box)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Without the floor, a small request is enlarged only by the limit on cells a side. Kinds and
  // the z band stay 0.
  const double size = GridFitCellSize(box, cellSize, kGridMaxCellsPerSideSmall, false);
  if (size == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  int64_t cells = 0;
  MeshGrid_t* grid = NewGridCells(box, size, &cells);
  if (grid == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  grid->stamp = MopNextId();
  *out = grid;
  return ERR_OK;
}

ErrorKind GridCreateBuckets(int32_t count, MeshGrid_t** out) {
  if (out == nullptr || count < 1) return ErrorFail(ERR_BAD_ARG, kSrc);
  MeshGrid_t* grid = static_cast<MeshGrid_t*>(calloc(1, sizeof(MeshGrid_t)));
  if (grid == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  grid->cells = static_cast<MeshGridCell_t*>(calloc(static_cast<size_t>(count), sizeof(MeshGridCell_t)));
  if (grid->cells == nullptr) {
    free(grid);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  // With nx = 1, cell (0, b) is cells[b], so a result of GridHashPoint for this count indexes the
  // array directly.
  grid->nx = 1;
  grid->ny = count;
  BoxInitEmpty(&grid->buildBox);
  grid->stamp = MopNextId();
  *out = grid;
  return ERR_OK;
}

void GridDropTriangleBoxes(MeshGrid_t* grid) {
  if (grid == nullptr || grid->triangleBoxes == nullptr) return;
  free(grid->triangleBoxes->start);
  free(grid->triangleBoxes->entries);
  free(grid->triangleBoxes);
  grid->triangleBoxes = nullptr;
}

void GridDropPieceBoxes(MeshGrid_t* grid) {
  if (grid == nullptr || grid->pieceBoxes == nullptr) return;
  const int64_t cells = static_cast<int64_t>(grid->nx) * grid->ny;
  // Each cell owns its entries, so they go before the array that holds their pointers.
  for (int64_t c = 0; c < cells; ++c) free(grid->pieceBoxes[c].entries);
  free(grid->pieceBoxes);
  grid->pieceBoxes = nullptr;
}

void GridFree(MeshGrid_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  MeshGrid_t* grid = *handle;
  if (grid->cells != nullptr) {
    const int64_t cells = static_cast<int64_t>(grid->nx) * grid->ny;
    for (int64_t c = 0; c < cells; ++c) {
      MeshGridCell_t& cell = grid->cells[c];
      DArrayPtrFree(cell.vertices);
      DArrayPtrFree(cell.edges);
      DArrayPtrFree(cell.triangles);
      DArrayPtrFree(cell.triangleOffsets);
      DArrayPtrFree(cell.edgeOffsets);
      DArrayPtrFree(cell.vertexOffsets);
    }
    free(grid->cells);
  }
  // Both drops must come before the record is freed, since they read its fields, nx and ny among
  // them.
  GridDropTriangleBoxes(grid);
  GridDropPieceBoxes(grid);
  free(grid);
  *handle = nullptr;
}

ErrorKind GridClearLists(int32_t kinds, MeshGrid_t* grid) {
  if (grid == nullptr) return ERR_OK;
  // The flat copies mirror the lists about to be emptied, so they are dropped with them.
  if (kinds & MESH_GRID_TRIANGLES) GridDropTriangleBoxes(grid);
  if (kinds & kGridOffsetKinds) GridDropPieceBoxes(grid);
  const int64_t cells = static_cast<int64_t>(grid->nx) * grid->ny;
  for (int64_t c = 0; c < cells; ++c)
    for (const GridKindList_t& k : kGridKindLists)
      if (kinds & k.kind) DArrayPtrClear(grid->cells[c].*k.list);
  grid->stamp = MopNextId();
  return ERR_OK;
}

// ---- Queries ----------------------------------------------------------------------

ErrorKind GridCellOfPoint(const MeshGrid_t* grid, const Vec3_t* point, int32_t* i, int32_t* j) {
  // The slack subtracted below sends a point on a border to the lower cell: with xMin 0 and size
  // 1, x = 3 gives index 2. Points outside the grid get the nearest border cell.
  if (grid == nullptr || point == nullptr || i == nullptr || j == nullptr || !(grid->cellSize > 0))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *i = GridClampIndex((point->x - grid->xMin) / grid->cellSize - kIndexSlack, grid->nx);
  *j = GridClampIndex((point->y - grid->yMin) / grid->cellSize - kIndexSlack, grid->ny);
  return ERR_OK;
}

ErrorKind GridCellRange(const MeshGrid_t* grid, const double range[4], int32_t* i0, int32_t* i1, int32_t* j0,
                        int32_t* j1) {
  // Reports success but leaves the indices unset, so callers must preset them. No slack is used
  // here: x = 3 in the same grid gives 3.
  if (grid == nullptr || range == nullptr || !(grid->cellSize > 0)) return ERR_OK;
  *i0 = GridClampIndex((range[0] - grid->xMin) / grid->cellSize, grid->nx);
  *i1 = GridClampIndex((range[1] - grid->xMin) / grid->cellSize, grid->nx);
  *j0 = GridClampIndex((range[2] - grid->yMin) / grid->cellSize, grid->ny);
  *j1 = GridClampIndex((range[3] - grid->yMin) / grid->cellSize, grid->ny);
  return ERR_OK;
}

ErrorKind GridCellsNearSegment(const Vec3_t* p0, const Vec3_t* p1, double extra, const MeshGrid_t* grid,
                               Ring_t* ring) {
  if (p0 == nullptr || p1 == nullptr || grid == nullptr || ring == nullptr || grid->cells == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // An empty range, so the loops do nothing if GridCellRange sets no indices.
  int32_t i0 = 0, i1 = -1, j0 = 0, j1 = -1;
  SegmentRange(grid, p0, p1, &i0, &i1, &j0, &j1);
  // For size 2 the coverage radius is about 1.449, just over the half diagonal of 1.414. The extra
  // loosens the distance test only; the candidates remain the cells of the segment's box.
  const double r = GridCoverRadius(grid->cellSize) + extra;
  for (int32_t i = i0; i <= i1; ++i) {
    for (int32_t j = j0; j <= j1; ++j) {
      if (GridSegmentDist2XY(GridCellCentre(grid, i, j), *p0, *p1) > r * r) continue;
      MeshGridCell_t* cell = GridCellAt(grid, i, j);
      const ErrorKind rc = RingAdd(ring, &cell);
      // Cells added before the failure stay in the ring.
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind GridCellsNearLine(const Vec3_t* point, const Vec3_t* direction, double extra, const MeshGrid_t* grid,
                            Ring_t* ring) {
  if (point == nullptr || direction == nullptr || grid == nullptr || ring == nullptr || grid->cells == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const double r = GridCoverRadius(grid->cellSize) + extra;
  // The XY normal of the direction, which need not be of unit length because the distance is
  // divided by nlen.
  const double nx = direction->y, ny = -direction->x;
  const double nlen = std::sqrt(nx * nx + ny * ny);
  for (int32_t i = 0; i < grid->nx; ++i) {
    for (int32_t j = 0; j < grid->ny; ++j) {
      const Vec3_t c = GridCellCentre(grid, i, j);
      // A direction nearly along z has no usable normal, so the line counts as a point in XY.
      const double d = nlen < kIndexSlack ? geo::DistXY(c, *point)
                                          : std::fabs((c.x - point->x) * nx + (c.y - point->y) * ny) / nlen;
      if (d > r) continue;
      MeshGridCell_t* cell = GridCellAt(grid, i, j);
      const ErrorKind rc = RingAdd(ring, &cell);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

void GridLogStatistics(const MeshGrid_t* grid) {
  if (grid == nullptr) return;
  int32_t maxT = 0, maxE = 0, maxV = 0;
  int32_t minT = 1000000, minE = 1000000, minV = 1000000;
  uint64_t bytes = sizeof(MeshGridCell_t) * static_cast<uint64_t>(grid->nx) * static_cast<uint64_t>(grid->ny);
  const int64_t cells = grid->cells == nullptr ? 0 : static_cast<int64_t>(grid->nx) * grid->ny;
  auto count = [](const DArrayPtr_t* l, int32_t* mx, int32_t* mn) {
    const int32_t c = l == nullptr ? 0 : l->count;
    if (c > *mx) *mx = c;
    // Empty lists do not count towards the minimum, which stays at 1000000 when all lists of a
    // kind are empty.
    if (c > 0 && c < *mn) *mn = c;
  };
  for (int64_t c = 0; c < cells; ++c) {
    const MeshGridCell_t& cell = grid->cells[c];
    count(cell.triangleOffsets, &maxT, &minT);
    count(cell.edgeOffsets, &maxE, &minE);
    count(cell.vertexOffsets, &maxV, &minV);
    bytes += DArrayPtrMemorySize(cell.triangleOffsets) + DArrayPtrMemorySize(cell.edgeOffsets) +
             DArrayPtrMemorySize(cell.vertexOffsets);
  }
  char line[160];
  char16_t wide[160];
  auto write = [&]() {
    size_t k = 0;
    // Widens one character at a time and leaves room for the terminator.
    for (; line[k] != 0 && k + 1 < sizeof(wide) / sizeof(wide[0]); ++k) wide[k] = static_cast<char16_t>(line[k]);
    wide[k] = 0;
    LogWrite(wide);
  };
  snprintf(line, sizeof(line), "Grid Statistics: %d X %d ", grid->nx, grid->ny);
  write();
  snprintf(line, sizeof(line), "Maxtcount: %d, Maxecount: %d, Maxvcount: %d", maxT, maxE, maxV);
  write();
  snprintf(line, sizeof(line), "Mintcount: %d, Minecount: %d, Minvcount: %d", minT, minE, minV);
  write();
  snprintf(line, sizeof(line), "Memory for Grid Cells:  %d  Kb", static_cast<int32_t>(bytes / 1024));
  write();
}

// ---- Point buckets ------------------------------------------------------------------

int32_t GridHashPoint(int32_t n, const Vec3_t* point) {
  if (n < 1 || point == nullptr) return 0;
  // The divisors differ so that swapped coordinates can part: among 100 buckets, (1, 0, 0) gives
  // 81950247 and bucket 47, (0, 1, 0) gives 96850292 and bucket 92. The unsigned sum may wrap
  // harmlessly, and the remainder is taken before the cast to stay within 0 to n - 1.
  const uint32_t h = FloatBits(point->x) / 13u + FloatBits(point->y) / 11u + FloatBits(point->z) / 7u;
  return static_cast<int32_t>(h % static_cast<uint32_t>(n));
}

/*
 * Finds the highest point of the meshes on a vertical line by testing the triangles filed in the
 * grid cells around it. SposHighestPoint draws a new visit stamp, turns a tiny query box into a
 * cell range and passes both to SposScanCells, which raises the best height triangle by triangle.
 * The stamp travels in a file-wide variable, so it must be drawn before the scan starts.
 */
#include "position/Spos.h"

#include <cfloat>

#include "mesh/MeshMeasure.h"
#include "mesh/Tri.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"

namespace {

constexpr const char* kSrc = "src/Spos";

// Half the side of the query box around the position.
constexpr double kQueryHalfSide = 1e-6;
// A triangle whose top lies this far below the best height cannot raise it.
constexpr double kBelowBest = 1e-6;
// Triangles of less area carry no height.
constexpr double kMinArea = 1e-6;

// The key of the search in progress.
int32_t gSearchKey = 0;

// The intervals are closed: boxes that just share a border overlap, so a position exactly on a
// triangle's edge is kept.
bool OverlapsXY(const Box_t& a, const Box_t& b) {
  return a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] <= b.max[1] && b.min[1] <= a.max[1];
}

}  // namespace

// The cell indices are used unchecked and must lie inside the grid. Triangles already carrying
// gSearchKey are passed over, so the key must be new for each search.
ErrorKind SposScanCells(MeshGrid_t* grid, int32_t i0, int32_t i1, int32_t j0, int32_t j1, const Vec3_t* position,
                        const Box_t* queryBox, Vec3_t* out, double* best) {
  for (int32_t i = i0; i <= i1; ++i) {
    for (int32_t j = j0; j <= j1; ++j) {
      // The cells are stored with j running fastest: with ny 4, the cell i 2, j 3 is entry 11.
      const DArrayPtr_t* list = grid->cells[i * grid->ny + j].triangles;
      if (list == nullptr) continue;
      for (int32_t k = 0; k < list->count; ++k) {
        auto* tri = static_cast<MeshTriangle_t*>(DArrayPtrGet(list, k));
        if (tri == nullptr || tri->visit == static_cast<uint16_t>(gSearchKey)) continue;
        // Stamped before the tests, so a triangle filed in several cells is measured or rejected
        // once.
        tri->visit = static_cast<uint16_t>(gSearchKey);
        Box_t box;
        if (MeshTriangleBox(tri, &box) != ERR_OK) continue;
        if (box.max[2] < *best - kBelowBest || !OverlapsXY(box, *queryBox)) continue;
        MeshVertex_t* v[3];
        if (MeshTriangleVertices(tri, v) != ERR_OK) continue;
        const Vec3_t corners[3] = {{v[0]->x, v[0]->y, v[0]->z}, {v[1]->x, v[1]->y, v[1]->z},
                                   {v[2]->x, v[2]->y, v[2]->z}};
        if (TriArea(&corners[0], &corners[1], &corners[2]) < kMinArea) continue;
        Box_t cornerBox;
        BoxInitEmpty(&cornerBox);
        for (const Vec3_t& c : corners) BoxAddPoint(&c, &cornerBox);
        if (!OverlapsXY(cornerBox, *queryBox)) continue;
        const double xy[2] = {position->x, position->y};
        int32_t inside = 0;
        ErrorKind rc = TriContainsPointXY(xy, corners, &inside);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (inside == 0) continue;
        Vec3_t hit{};
        int32_t found = 0;
        rc = TriPlaneZAtXY(position->x, position->y, &corners[0], &tri->normal, &hit, &found);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (found != 0 && hit.z > *best) {
          *out = Vec3_t{position->x, position->y, hit.z};
          *best = hit.z;
        }
      }
    }
  }
  return ERR_OK;
}

ErrorKind SposHighestPoint(const Vec3_t* position, MeshGrid_t* grid, Vec3_t* out, int32_t* found) {
  if (found != nullptr) *found = 0;
  if (grid == nullptr || position == nullptr || out == nullptr || found == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double best = -DBL_MAX;
  Box_t query{{position->x - kQueryHalfSide, position->y - kQueryHalfSide, -DBL_MAX},
              {position->x + kQueryHalfSide, position->y + kQueryHalfSide, DBL_MAX}};
  // The search marks the part's triangles: the grid's part is written to.
  gSearchKey = GeomNextVisitStamp(const_cast<Geom_t*>(grid->geometry));
  // The x pair comes first, then the y pair, whereas Box_t groups by minimum and maximum.
  const double range[4] = {query.min[0], query.max[0], query.min[1], query.max[1]};
  int32_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;
  ErrorKind rc = GridCellRange(grid, range, &i0, &i1, &j0, &j1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t point{};
  rc = SposScanCells(grid, i0, i1, j0, j1, position, &query, &point, &best);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A best still at its start value means that no triangle was hit. The point is handed out here
  // at the end, so a scan that fails midway leaves out untouched.
  if (best != -DBL_MAX) {
    *out = point;
    *found = 1;
  }
  return ERR_OK;
}

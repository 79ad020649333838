// Mesh cell grid: grids over a part geometry, filing mesh elements and
// offset pieces in the cells of spatial/Grid.h, queries that read them,
// banded grids, and the point welding that uses grids as hash tables and as
// cell indexes.
#include "mesh/MeshGridFiling.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "base/cv.h"
#include "base/geomath.h"
#include "base/mopid.h"
#include "base/ring.h"
#include "mesh/MeshCheck.h"
#include "mesh/MeshMeasure.h"
#include "mesh/MeshVisit.h"
#include "mesh/Moff.h"
#include "mesh/Tri.h"
#include "mesh/GeomRecord.h"
#include "mesh/internal/GridWeld.h"

using namespace geo;

namespace {

// Failures keep the trace name the failure log has always given the mesh grid.
const char kSrc[] = "src/Grid";

// The band tolerance of the z tests.
constexpr double kBandTol = kTolZero;
// Growth step of the list of pieces a walk along a segment passed over.
constexpr int32_t kPassedOverBlock = 1024;
// Pointers per block of a vertex list and of a weld bucket, and the most
// bands of a banded grid.
constexpr int32_t kVertexListBlock = 10;
constexpr int32_t kMaxBands = 25;
// Cell counts of the mesh weld: cells of 10 mm or 0.5 in, 25 to 100 a side.
constexpr double kWeldCellMetric = 10.0;
constexpr double kWeldCellInch = 0.5;
constexpr double kWeldMaxCells = 100;
constexpr double kWeldMinCells = 25;

// Calls f on the meshes of the geometry's ring in ring order. The ring is circular, so the walk
// ends when it comes back to its first node. A null geometry or an empty ring counts as success
// without a call, null mesh pointers are passed over, and the first failure from f ends the walk
// and is returned.
template <typename F>
ErrorKind ForEachMesh(const Geom_t* geometry, F f) {
  if (geometry == nullptr) return ERR_OK;
  const RingNode_t* first = RingFirstNode(geometry->meshes);
  if (first == nullptr) return ERR_OK;
  const RingNode_t* node = first;
  do {
    Mesh_t* mesh = nullptr;
    // The payload holds the mesh pointer itself as bytes. Copying it out makes no assumption about
    // the payload's alignment or type.
    memcpy(&mesh, node->payload, sizeof(mesh));
    if (mesh != nullptr) {
      const ErrorKind rc = f(mesh);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    node = RingNodeNext(node);
  } while (node != first);
  return ERR_OK;
}

// Adds up in 64 bits, so that many large meshes cannot overflow the sum. Hidden triangles are
// counted too. The callback cannot fail, which is why the result of the walk is not looked at.
int64_t TriangleLoad(const Geom_t* geometry) {
  int64_t sum = 0;
  ForEachMesh(geometry, [&](Mesh_t* mesh) -> ErrorKind {
    sum += mesh->triangleCount;
    return ERR_OK;
  });
  return sum;
}

// GridCreate with the triangle load that sizes the list blocks given apart
// from the geometry, so that a grid over a single mesh needs no geometry.
// Without a z range the grid takes the geometry's; the failure is traced
// once, by the cell grid.
ErrorKind CreateGrid(int32_t kinds, const Geom_t* geometry, const Box_t* box, double cellSize, const double* zRange,
                     int64_t load, MeshGrid_t** out) {
  // Declared at function scope because zRange may be pointed at it below and must still be valid
  // when the cell grid is created.
  double z[2];
  if (zRange == nullptr && geometry != nullptr) {
    z[0] = geometry->box.min[2];
    z[1] = geometry->box.max[2];
    zRange = z;
  }
  const ErrorKind rc = GridCreateLists(kinds, box, cellSize, zRange, load, out);
  // Set only after success, since there is no grid to write to otherwise. GridChanged compares
  // this pointer later, and it stays null for the single-mesh weld grid.
  if (rc == ERR_OK) (*out)->geometry = geometry;
  return rc;
}

// v rounded to a float no larger (down) or no smaller (up) than v.
float FloatDown(double v) {
  // The cast rounds to the nearest float, which can lie above v; one step down then corrects it.
  // For example 0.1 becomes 0.1000000015 as a float, which is too large, so the result is
  // 0.0999999940.
  float f = static_cast<float>(v);
  if (static_cast<double>(f) > v) f = std::nextafter(f, -INFINITY);
  return f;
}
float FloatUp(double v) {
  // The mirror of FloatDown. 0.7 becomes 0.6999999881 as a float, which is too small, so one step
  // up gives 0.7000000477, while 0.3 already rounds upward and is kept.
  float f = static_cast<float>(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, INFINITY);
  return f;
}

// The band is widened by kBandTol at both ends, so an element that just touches a band limit is
// filed. With stacked bands, an element on their common limit therefore belongs to both.
bool OutsideBand(const MeshGrid_t* grid, double lo, double hi) {
  return lo > grid->zMax + kBandTol || hi < grid->zMin - kBandTol;
}

// Whether the cell centre q lies within the coverage radius of a side of the
// triangle c or inside it.
bool TriangleCoversCentre(const Vec3_t& q, const Vec3_t c[3], double R2) {
  // The sides are tested first. They catch a triangle so small or thin that it contains no cell
  // centre at all, and a centre just outside the outline. The distances are squared, hence the
  // comparison with R2.
  if (GridSegmentDist2XY(q, c[0], c[1]) <= R2 || GridSegmentDist2XY(q, c[1], c[2]) <= R2 ||
      GridSegmentDist2XY(q, c[2], c[0]) <= R2)
    return true;
  // Reached by centres farther than the radius from all three sides. In a triangle much larger
  // than a cell the inner cells are such cases, and without this test the middle of the triangle
  // would be missing from the grid.
  const double p[2] = {q.x, q.y};
  int32_t inside = 0;
  TriContainsPointXY(p, c, &inside);
  return inside != 0;
}

// The member pointer picks which list of the cell receives the element. The list must already
// exist: unlike vertex lists, which GridAddVertex makes on demand, a missing one is an error here.
ErrorKind AppendToCell(MeshGrid_t* grid, int32_t i, int32_t j, DArrayPtr_t* MeshGridCell_t::*kind, void* element) {
  DArrayPtr_t* list = GridCellAt(grid, i, j)->*kind;
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = DArrayPtrAppend(element, list);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

// The filing range of the XY box of n points; false when it holds no cell.
bool PointsRange(const MeshGrid_t* grid, const Vec3_t* c, int n, int32_t* i0, int32_t* i1, int32_t* j0,
                 int32_t* j1) {
  double xlo = c[0].x, xhi = c[0].x, ylo = c[0].y, yhi = c[0].y;
  for (int k = 1; k < n; ++k) {
    xlo = std::fmin(xlo, c[k].x), xhi = std::fmax(xhi, c[k].x);
    ylo = std::fmin(ylo, c[k].y), yhi = std::fmax(yhi, c[k].y);
  }
  // The y range is worked out only when the x range holds a cell. On false the index outputs may
  // be unset, so callers must return before reading them.
  return GridFilingRange(xlo, xhi, grid->xMin, grid->cellSize, grid->nx, i0, i1) &&
         GridFilingRange(ylo, yhi, grid->yMin, grid->cellSize, grid->ny, j0, j1);
}

// Files a triangle given by its corners in the given list of every cell whose
// centre lies within the coverage radius of a side or inside it.
ErrorKind FileTriangle(MeshGrid_t* grid, const Vec3_t c[3], DArrayPtr_t* MeshGridCell_t::*kind, void* element) {
  int32_t i0, i1, j0, j1;
  // A triangle beside the grid is not an error; it is simply filed nowhere.
  if (!PointsRange(grid, c, 3, &i0, &i1, &j0, &j1)) return ERR_OK;
  const double R = GridCoverRadius(grid->cellSize);
  const double R2 = R * R;
  for (int32_t i = i0; i <= i1; ++i) {
    for (int32_t j = j0; j <= j1; ++j) {
      // The index range comes from the bounding box, which for a slanted sliver is mostly empty. A
      // thin diagonal triangle over 10 by 10 cells is filed along the diagonal instead of in all
      // 100 cells.
      if (!TriangleCoversCentre(GridCellCentre(grid, i, j), c, R2)) continue;
      const ErrorKind rc = AppendToCell(grid, i, j, kind, element);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// The piece array of one kind of a mesh's offset record; null without one.
DArray_t* PieceArray(const Mesh_t* mesh, DArray_t* MoffMesh_t::*kind) {
  // The cast is unchecked, so offsetData must be either null or a MoffMesh_t record.
  const MoffMesh_t* record = static_cast<const MoffMesh_t*>(mesh->offsetData);
  return record == nullptr ? nullptr : record->*kind;
}

// Calls f on every piece of an array, in order; the first failure ends it.
template <typename T, typename F>
ErrorKind ForEachPiece(const DArray_t* array, F f) {
  if (array == nullptr) return ERR_OK;
  void* slot = nullptr;
  for (int32_t k = 0; k < array->count; ++k) {
    // The slot just returned goes back in with the next index, so the elements are asked for in
    // rising order. A null slot ends the walk without an error, even if the count promised more.
    slot = DArrayNextElement(array, k, slot);
    if (slot == nullptr) break;
    const ErrorKind rc = f(static_cast<T*>(slot));
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Whether all points lie strictly on one side of the XY line through a and b.
bool OneSideOfLine(const Vec3_t* a, const Vec3_t* b, const Vec3_t* points, int n) {
  // A side of 0 means the point is on the line or cannot be decided, and the answer is then false.
  // Sides +1, +1, +1 give true, while +1, +1, -1 and +1, 0, +1 both give false, so a doubtful
  // piece is kept by the walk rather than dropped.
  int32_t first = 0;
  for (int k = 0; k < n; ++k) {
    int32_t side = 0;
    CvOrientation2D(a, b, &points[k], &side);
    if (side == 0) return false;
    if (k == 0) first = side;
    else if (side != first) return false;
  }
  return true;
}

// The XY line through a segment's ends, set up once per walk for the box
// tests of its pieces.
struct WalkLine {
  double ax, ay, ux, uy;
  double scale;  // |ux| + |uy|
  bool usable;   // the ends are apart
};

// The squared length is compared with the tolerance. For ends that nearly coincide the direction
// means nothing, so usable turns false and the box test lets everything through to the exact test.
WalkLine LineThrough(const Vec3_t* a, const Vec3_t* b) {
  const double ux = b->x - a->x, uy = b->y - a->y;
  return WalkLine{a->x, a->y, ux, uy, std::fabs(ux) + std::fabs(uy), ux * ux + uy * uy > kTolZero};
}

// True when every point of the XY box lies strictly on one side of the line
// as OneSideOfLine judges points: the cross product is linear in the point,
// so the box's corners bound it, and a margin covers the rounding. Boxes that
// come within the coincidence distance of the line's first point are left to
// the exact test, which calls such points undecided.
bool BoxOneSideOfLine(const WalkLine& l, const float box[4]) {
  // Returning false means undecided, not crossed: the caller goes on to test the exact corners. A
  // wrong true would lose a hit, a wrong false only costs time.
  if (!l.usable) return false;
  const double x0 = box[0] - l.ax, y0 = box[1] - l.ay, x1 = box[2] - l.ax, y1 = box[3] - l.ay;
  // The gap along x between the line's first point and the box, 0 when the box spans it. Relative
  // ends 3 and 5 give 3, -5 and -2 give 2, -1 and 4 give 0. Together gx and gy give the distance
  // to the nearest point of the box.
  const double gx = x0 > 0.0 ? x0 : (x1 < 0.0 ? -x1 : 0.0);
  const double gy = y0 > 0.0 ? y0 : (y1 < 0.0 ? -y1 : 0.0);
  if (gx * gx + gy * gy <= 2.0 * kTolZero) return false;
  // The largest distance of the box from the line's first point along each axis. It bounds the
  // products in the cross products below, so the margin grows with the size of the rounding they
  // can carry.
  const double rx = -x0 > x1 ? -x0 : x1, ry = -y0 > y1 ? -y0 : y1;
  const double margin = kTolZero + 1e-12 * l.scale * (std::fabs(rx) + std::fabs(ry));
  const double c00 = l.ux * y0 - l.uy * x0, c01 = l.ux * y1 - l.uy * x0;
  const double c10 = l.ux * y0 - l.uy * x1, c11 = l.ux * y1 - l.uy * x1;
  // For a line along x with ux 10 and uy 0, a box with y from 1 to 3 gives corner values 10 and
  // 30, all above the margin, so it lies on one side. With y from -1 to 3 the values are -10 and
  // 30, the signs differ and the box is left to the exact test.
  if (c00 > margin) return c01 > margin && c10 > margin && c11 > margin;
  if (c00 < -margin) return c01 < -margin && c10 < -margin && c11 < -margin;
  return false;
}

template <typename F>
ErrorKind ForEachElement(const Geom_t* geometry, F f) {
  return ForEachMesh(geometry, f);
}

}  // namespace

// ---- Building and keeping a grid ---------------------------------------------

ErrorKind GridCreate(int32_t kinds, const Geom_t* geometry, const Box_t* box, double cellSize, const double* zRange,
                     MeshGrid_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A null box is accepted as nothing to do, and *out is left as the caller had it.
  if (box == nullptr) return ERR_OK;
  const ErrorKind rc = CreateGrid(kinds, geometry, box, cellSize, zRange, kGridMinBlock + TriangleLoad(geometry), out);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

// Brings a grid up to date in place: it is created when missing, rebuilt when GridChanged says so,
// and otherwise its cells are kept and only the lists of the given kinds are emptied. In all three
// cases the elements are then filed again, so the lists must be empty before GridFill runs.
ErrorKind GridUpdate(int32_t kinds, const Geom_t* geometry, const Box_t* box, double cellSize, MeshGrid_t** handle) {
  if (box == nullptr) return ERR_OK;
  if (handle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (*handle == nullptr) {
    rc = GridCreate(kinds, geometry, box, cellSize, nullptr, handle);
  } else if (GridChanged(kinds, geometry, box, cellSize, *handle)) {
    GridFree(handle);
    rc = GridCreate(kinds, geometry, box, cellSize, nullptr, handle);
  } else {
    rc = GridClearLists(kinds, *handle);
  }
  if (rc == ERR_OK) rc = GridFill(kinds, geometry, *handle);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind GridCreateForPoints(int32_t kinds, const Geom_t* geometry, const Vec3_t* p0, const Vec3_t* p1,
                              double cellSize, MeshGrid_t** out) {
  if (geometry == nullptr || p0 == nullptr || p1 == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box;
  CvBoxOfPoints(p0, p1, &box);
  // The heights of the two points are thrown away; the z range comes from the geometry's box
  // instead, which is why a geometry is required here.
  box.min[2] = box.max[2] = 0;
  const double z[2] = {geometry->box.min[2], geometry->box.max[2]};
  const ErrorKind rc = GridCreate(kinds, geometry, &box, cellSize, z, out);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind GridUpdateForPoints(int32_t kinds, const Geom_t* geometry, const Vec3_t* p0, const Vec3_t* p1,
                              double cellSize, MeshGrid_t** handle) {
  if (p0 == nullptr || p1 == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box;
  CvBoxOfPoints(p0, p1, &box);
  // With z flattened to 0, moving the two points up or down does not by itself make GridChanged
  // see a different box, and so does not force a rebuild.
  box.min[2] = box.max[2] = 0;
  const ErrorKind rc = GridUpdate(kinds, geometry, &box, cellSize, handle);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind GridResetLists(int32_t kinds, const Geom_t* geometry, MeshGrid_t* grid) {
  if (grid == nullptr) return ERR_OK;
  if (geometry == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The flat copies hold pointers taken from the lists that are emptied below. They are dropped
  // first, so that no query reads entries of the old filing.
  if (kinds & MESH_GRID_TRIANGLES) GridDropTriangleBoxes(grid);
  if (kinds & kGridOffsetKinds) GridDropPieceBoxes(grid);
  const int32_t block = GridListBlock(TriangleLoad(geometry), grid);
  ErrorKind result = ERR_OK;
  const int64_t cells = static_cast<int64_t>(grid->nx) * grid->ny;
  for (int64_t c = 0; c < cells; ++c) {
    for (const GridKindList_t& k : kGridKindLists) {
      if (!(kinds & k.kind)) continue;
      // A reference to the cell's own pointer, so that a list created here is stored in the cell.
      DArrayPtr_t*& list = grid->cells[c].*k.list;
      if (list != nullptr) {
        DArrayPtrClear(list);
      } else {
        result = DArrayPtrCreate(block, &list);
        if (result != ERR_OK) ErrorTrace(result, kSrc, __LINE__);
      }
    }
  }
  // A fresh stamp marks the lists as newer than the geometry. GridChanged reports a change once
  // the geometry's changeStamp exceeds it.
  grid->stamp = MopNextId();
  return result;
}

// Files the asked kinds one after the other and skips the remaining ones after the first failure.
// It appends without clearing: a second call on the same lists would file every element twice, so
// the callers that refresh a grid clear or recreate it first.
ErrorKind GridFill(int32_t kinds, const Geom_t* geometry, MeshGrid_t* grid) {
  if (grid == nullptr) return ERR_OK;
  if (!(kinds & grid->kinds)) grid->kinds |= kinds;
  ErrorKind rc = ERR_OK;
  if (kinds & MESH_GRID_VERTICES) rc = GridAddMeshVertices(geometry, grid);
  if (rc == ERR_OK && (kinds & MESH_GRID_EDGES)) rc = GridAddMeshEdges(geometry, grid);
  if (rc == ERR_OK && (kinds & MESH_GRID_TRIANGLES)) rc = GridAddMeshTriangles(geometry, grid);
  if (rc == ERR_OK && (kinds & MESH_GRID_TRIANGLE_OFFSETS)) rc = GridAddMeshTriangleOffsets(geometry, grid);
  if (rc == ERR_OK && (kinds & MESH_GRID_EDGE_OFFSETS)) rc = GridAddMeshEdgeOffsets(geometry, grid);
  if (rc == ERR_OK && (kinds & MESH_GRID_VERTEX_OFFSETS)) rc = GridAddMeshVertexOffsets(geometry, grid);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

// Tells whether a grid has to be rebuilt for the given request. Only a larger cell size counts as
// a change: a grid with cells of 5 is kept when 3 is asked for and rebuilt when 8 is asked for.
int32_t GridChanged(int32_t kinds, const Geom_t* geometry, const Box_t* box, double cellSize, const MeshGrid_t* grid) {
  if (grid == nullptr || grid->geometry != geometry || grid->kinds != kinds || cellSize > grid->cellSize) return 1;
  // Compared with the box recorded at creation, within the band tolerance. A null box leaves this
  // test out.
  if (box != nullptr && !BoxEqual(box, &grid->buildBox, kBandTol)) return 1;
  if (geometry != nullptr && geometry->changeStamp > grid->stamp) return 1;
  return 0;
}

// ---- Filing single elements -----------------------------------------------------

ErrorKind GridAddVertex(MeshGrid_t* grid, MeshVertex_t* vertex) {
  if (grid == nullptr || vertex == nullptr || grid->cells == nullptr) return ERR_OK;
  // Hidden vertices and those outside the z band are left out silently, so success does not mean
  // that the vertex was filed.
  if ((vertex->flags & MESH_F_HIDDEN) || vertex->z < grid->zMin - kBandTol || vertex->z > grid->zMax + kBandTol)
    return ERR_OK;
  int32_t i = 0, j = 0;
  const Vec3_t p = MeshVertexPoint(vertex);
  // A vertex goes into exactly one cell, whereas edges, triangles and offset pieces go into every
  // cell they cover.
  GridCellOfPoint(grid, &p, &i, &j);
  DArrayPtr_t*& list = GridCellAt(grid, i, j)->vertices;
  if (list == nullptr) {
    const ErrorKind rc = DArrayPtrCreate(kVertexListBlock, &list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const ErrorKind rc = DArrayPtrAppend(vertex, list);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind GridAddVertex(MeshVertex_t* vertex, MeshGrid_t* grid) {
  const ErrorKind rc = GridAddVertex(grid, vertex);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind GridAddEdge(MeshGrid_t* grid, MeshEdge_t* edge) {
  if (grid == nullptr || edge == nullptr || grid->cells == nullptr) return ERR_OK;
  // Only edges carrying the offset flag are filed. An edge that gains the flag later is missing
  // from the grid until the edges are filed again.
  if ((edge->flags & MESH_F_HIDDEN) || !(edge->flags & MESH_F_EDGE_OFFSET)) return ERR_OK;
  if (edge->end0 == nullptr || edge->end1 == nullptr) return ERR_OK;
  const Vec3_t a = MeshVertexPoint(edge->end0), b = MeshVertexPoint(edge->end1);
  if (OutsideBand(grid, std::fmin(a.z, b.z), std::fmax(a.z, b.z))) return ERR_OK;
  int32_t i0, i1, j0, j1;
  if (!GridFilingRange(std::fmin(a.x, b.x), std::fmax(a.x, b.x), grid->xMin, grid->cellSize, grid->nx, &i0, &i1))
    return ERR_OK;
  if (!GridFilingRange(std::fmin(a.y, b.y), std::fmax(a.y, b.y), grid->yMin, grid->cellSize, grid->ny, &j0, &j1))
    return ERR_OK;
  const double R = GridCoverRadius(grid->cellSize);
  for (int32_t i = i0; i <= i1; ++i) {
    for (int32_t j = j0; j <= j1; ++j) {
      // The distance is squared, so it is compared with the squared coverage radius. Cells of the
      // bounding range that the edge passes by at a distance are skipped.
      if (GridSegmentDist2XY(GridCellCentre(grid, i, j), a, b) > R * R) continue;
      DArrayPtr_t* list = GridCellAt(grid, i, j)->edges;
      if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
      const ErrorKind rc = DArrayPtrAppend(edge, list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind GridAddTriangle(MeshGrid_t* grid, MeshTriangle_t* triangle) {
  if (grid == nullptr || triangle == nullptr || grid->cells == nullptr) return ERR_OK;
  // Dropped before any of the tests below, so that even a triangle that ends up unfiled costs the
  // cached boxes. GridTriangleBoxes builds them anew at the next request.
  GridDropTriangleBoxes(grid);
  if (triangle->flags & MESH_F_HIDDEN) return ERR_OK;
  MeshVertex_t* v[3];
  // The triangle can land in several cells, so code that reads the lists cell by cell meets it
  // more than once and has to filter repeats itself.
  const ErrorKind rc = MeshTriangleVertices(triangle, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t c[3] = {MeshVertexPoint(v[0]), MeshVertexPoint(v[1]), MeshVertexPoint(v[2])};
  if (OutsideBand(grid, std::fmin(c[0].z, std::fmin(c[1].z, c[2].z)), std::fmax(c[0].z, std::fmax(c[1].z, c[2].z))))
    return ERR_OK;
  const ErrorKind frc = FileTriangle(grid, c, &MeshGridCell_t::triangles, triangle);
  return frc == ERR_OK ? frc : ErrorFail(frc, kSrc);
}

ErrorKind GridAddTriangles(const DArrayPtr_t* list, MeshGrid_t* grid) {
  if (grid == nullptr || !(grid->kinds & MESH_GRID_TRIANGLES)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  // The loop over the list has no early end, so after a failure the remaining pointers are visited
  // but do nothing, and rc keeps the first error.
  GridForEachPointer(list, [&](void* p) {
    if (rc == ERR_OK) rc = GridAddTriangle(grid, static_cast<MeshTriangle_t*>(p));
  });
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind GridAddMeshVertices(const Geom_t* geometry, MeshGrid_t* grid) {
  const ErrorKind rc = ForEachElement(geometry, [&](Mesh_t* mesh) -> ErrorKind {
    for (int32_t i = 0; i < mesh->vertexCount; ++i) {
      const ErrorKind r = GridAddVertex(grid, &mesh->vertices[i]);
      if (r != ERR_OK) return ErrorFail(r, kSrc);
    }
    return ERR_OK;
  });
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind GridAddMeshEdges(const Geom_t* geometry, MeshGrid_t* grid) {
  const ErrorKind rc = ForEachElement(geometry, [&](Mesh_t* mesh) -> ErrorKind {
    for (int32_t i = 0; i < mesh->edgeCount; ++i) {
      const ErrorKind r = GridAddEdge(grid, &mesh->edges[i]);
      if (r != ERR_OK) return ErrorFail(r, kSrc);
    }
    return ERR_OK;
  });
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind GridAddMeshTriangles(const Geom_t* geometry, MeshGrid_t* grid) {
  const ErrorKind rc = ForEachElement(geometry, [&](Mesh_t* mesh) -> ErrorKind {
    for (int32_t i = 0; i < mesh->triangleCount; ++i) {
      const ErrorKind r = GridAddTriangle(grid, &mesh->triangles[i]);
      if (r != ERR_OK) return ErrorFail(r, kSrc);
    }
    return ERR_OK;
  });
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind GridAddTriangleOffset(MeshGrid_t* grid, MoffTriangle_t* piece) {
  // A piece without its triangle is passed over as success here, whereas the edge and vertex
  // versions below report a bad argument.
  if (grid == nullptr || piece == nullptr || piece->triangle == nullptr || grid->cells == nullptr) return ERR_OK;
  // The cells' flat piece copies would no longer match the lists once this piece is added, so they
  // are thrown away; CellPieces makes them again when a walk needs them.
  GridDropPieceBoxes(grid);
  if (piece->triangle->flags & MESH_F_HIDDEN) return ERR_OK;
  Vec3_t v[3], c[3];
  // Filing uses the shifted corners c, for the z band as well as for the cells. The triangle's own
  // corners v are not used further.
  const ErrorKind rc = MoffTriangleCorners(piece, v, c);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (OutsideBand(grid, std::fmin(c[0].z, std::fmin(c[1].z, c[2].z)), std::fmax(c[0].z, std::fmax(c[1].z, c[2].z))))
    return ERR_OK;
  const ErrorKind frc = FileTriangle(grid, c, &MeshGridCell_t::triangleOffsets, piece);
  return frc == ERR_OK ? frc : ErrorFail(frc, kSrc);
}

ErrorKind GridAddEdgeOffset(MeshGrid_t* grid, MoffEdge_t* piece) {
  if (grid == nullptr || piece == nullptr || piece->edge == nullptr || grid->cells == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  GridDropPieceBoxes(grid);
  if (piece->edge->flags & MESH_F_HIDDEN) return ERR_OK;
  double dx, dy, length;
  // An edge without a frame is left out quietly; the corners must not be asked for in that case.
  if (MoffEdgeFrame(piece->edge, &dx, &dy, &length) == 0) return ERR_OK;  // no frame, no corners
  Vec3_t c[4];
  MoffEdgeCorners(piece, c);
  int32_t i0, i1, j0, j1;
  // No z test is made for edge and vertex pieces. In a banded grid such a piece is therefore filed
  // in each band whose cells it covers in XY, whatever its height.
  if (!PointsRange(grid, c, 4, &i0, &i1, &j0, &j1)) return ERR_OK;
  // The quadrilateral split along C0-C3.
  const Vec3_t first[3] = {c[0], c[1], c[3]};
  // The two triangles share the side c0-c3, so the outline runs c0, c1, c3, c2 and not in index
  // order.
  const Vec3_t second[3] = {c[2], c[3], c[0]};
  const double R = GridCoverRadius(grid->cellSize);
  const double R2 = R * R;
  for (int32_t i = i0; i <= i1; ++i) {
    for (int32_t j = j0; j <= j1; ++j) {
      const Vec3_t q = GridCellCentre(grid, i, j);
      // Both halves are judged before the single append, so a cell touched by both still gets the
      // piece once.
      if (!TriangleCoversCentre(q, first, R2) && !TriangleCoversCentre(q, second, R2)) continue;
      const ErrorKind rc = AppendToCell(grid, i, j, &MeshGridCell_t::edgeOffsets, piece);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind GridAddVertexOffset(MeshGrid_t* grid, MoffVertex_t* piece) {
  if (grid == nullptr || piece == nullptr || piece->vertex == nullptr || grid->cells == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  GridDropPieceBoxes(grid);
  if (piece->vertex->flags & MESH_F_HIDDEN) return ERR_OK;
  const double x = piece->centreX, y = piece->centreY, r = piece->radius;
  int32_t i0, i1, j0, j1;
  if (!GridFilingRange(x - r, x + r, grid->xMin, grid->cellSize, grid->nx, &i0, &i1)) return ERR_OK;
  if (!GridFilingRange(y - r, y + r, grid->yMin, grid->cellSize, grid->ny, &j0, &j1)) return ERR_OK;
  // A disc covers a cell when the centres are closer than the coverage radius plus the disc's
  // radius. With 3 and 2 the reach is 5; a cell centre 3 across and 4 up has squared distance 25,
  // and the small tolerance added to reach2 lets this touching case in.
  const double reach = GridCoverRadius(grid->cellSize) + r;
  const double reach2 = reach * reach + kBandTol;
  for (int32_t i = i0; i <= i1; ++i) {
    for (int32_t j = j0; j <= j1; ++j) {
      const Vec3_t q = GridCellCentre(grid, i, j);
      const double ex = q.x - x, ey = q.y - y;
      // Written as a negated comparison so that a NaN distance also skips the cell.
      if (!(ex * ex + ey * ey < reach2)) continue;
      const ErrorKind rc = AppendToCell(grid, i, j, &MeshGridCell_t::vertexOffsets, piece);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind GridAddMeshTriangleOffsets(const Geom_t* geometry, MeshGrid_t* grid) {
  const ErrorKind rc = ForEachElement(geometry, [&](Mesh_t* mesh) -> ErrorKind {
    // A mesh without an offset record gives a null array, which ForEachPiece treats as empty.
    return ForEachPiece<MoffTriangle_t>(PieceArray(mesh, &MoffMesh_t::triangles),
                                        [&](MoffTriangle_t* piece) { return GridAddTriangleOffset(grid, piece); });
  });
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind GridAddMeshEdgeOffsets(const Geom_t* geometry, MeshGrid_t* grid) {
  const ErrorKind rc = ForEachElement(geometry, [&](Mesh_t* mesh) -> ErrorKind {
    return ForEachPiece<MoffEdge_t>(PieceArray(mesh, &MoffMesh_t::edges),
                                    [&](MoffEdge_t* piece) { return GridAddEdgeOffset(grid, piece); });
  });
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind GridAddMeshVertexOffsets(const Geom_t* geometry, MeshGrid_t* grid) {
  const ErrorKind rc = ForEachElement(geometry, [&](Mesh_t* mesh) -> ErrorKind {
    return ForEachPiece<MoffVertex_t>(PieceArray(mesh, &MoffMesh_t::vertices),
                                      [&](MoffVertex_t* piece) { return GridAddVertexOffset(grid, piece); });
  });
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

namespace {

// The XY box of the points, rounded outward to float.
void BoxOfPoints(const Vec3_t* c, int n, float box[4]) {
  double x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (int k = 1; k < n; ++k) {
    x0 = std::fmin(x0, c[k].x), x1 = std::fmax(x1, c[k].x);
    y0 = std::fmin(y0, c[k].y), y1 = std::fmax(y1, c[k].y);
  }
  // The order is x low, y low, x high, y high, which BoxOneSideOfLine relies on. The entries of
  // GridTriangleBoxes use a different order. Outward rounding keeps the float box at least as
  // large as the exact one, so it cannot rule out a piece that the line crosses.
  box[0] = FloatDown(x0), box[1] = FloatDown(y0), box[2] = FloatUp(x1), box[3] = FloatUp(y1);
}

// The XY box of a triangle or edge piece as the walk along a segment tests it
// (the shifted corners, the quadrilateral), or a vertex piece's disc (centre
// x, centre y, radius); false for a piece whose corners cannot be had, which
// the walk never takes.
bool PieceBox(int32_t kind, void* p, float box[4]) {
  // The kind is the position in the list array of CellPieces (0 triangle, 1 edge, otherwise
  // vertex), not one of the MESH_GRID flags.
  if (kind == 0) {
    const MoffTriangle_t* piece = static_cast<const MoffTriangle_t*>(p);
    // A piece flagged as boxed carries its own box, which is copied instead of computing the
    // corners. It must have the same order of values as BoxOfPoints writes.
    if (piece->flags & MOFF_F_BOXED) {
      memcpy(box, piece->boxXY, sizeof(piece->boxXY));
      return true;
    }
    Vec3_t v[3], c[3];
    if (MoffTriangleCorners(piece, v, c) != ERR_OK) return false;
    BoxOfPoints(c, 3, box);
    return true;
  }
  if (kind == 1) {
    const MoffEdge_t* piece = static_cast<const MoffEdge_t*>(p);
    double dx, dy, length;
    // The frame is checked before the stored box is used, because a piece without a frame must
    // stay out of the copy even if it carries a box.
    if (piece->edge == nullptr || MoffEdgeFrame(piece->edge, &dx, &dy, &length) == 0) return false;
    if (piece->flags & MOFF_F_BOXED) {
      memcpy(box, piece->boxXY, sizeof(piece->boxXY));
      return true;
    }
    Vec3_t c[4];
    MoffEdgeCorners(piece, c);
    BoxOfPoints(c, 4, box);
    return true;
  }
  const MoffVertex_t* piece = static_cast<const MoffVertex_t*>(p);
  // A disc is stored as centre and radius in the same four floats, so these entries must not be
  // given to the box test; the walk measures their distance to the segment instead.
  box[0] = piece->centreX, box[1] = piece->centreY, box[2] = piece->radius, box[3] = 0;
  return true;
}

// The flat copy of cell c's offset lists, made when missing: a walk then
// tests each piece's box from one contiguous array and reaches into the
// piece (and its mesh) only for the few whose box the segment's line
// crosses.
ErrorKind CellPieces(MeshGrid_t* grid, int64_t c, const MeshGridPieceCell_t** out) {
  if (grid->pieceBoxes == nullptr) {
    const int64_t cells = static_cast<int64_t>(grid->nx) * grid->ny;
    // Zeroed memory means that no cell has been copied yet. The cells are then filled one at a
    // time, when a walk first reaches them.
    grid->pieceBoxes = static_cast<MeshGridPieceCell_t*>(calloc(static_cast<size_t>(cells), sizeof(MeshGridPieceCell_t)));
    if (grid->pieceBoxes == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  MeshGridPieceCell_t* copy = &grid->pieceBoxes[c];
  if (copy->copied == 0) {
    const MeshGridCell_t& cell = grid->cells[c];
    const DArrayPtr_t* lists[3] = {cell.triangleOffsets, cell.edgeOffsets, cell.vertexOffsets};
    int64_t total = 0;
    for (const DArrayPtr_t* list : lists)
      if (list != nullptr) total += list->count;
    // The end positions are 32-bit, so a longer combined list cannot be indexed and is refused.
    if (total > INT32_MAX) return ErrorFail(ERR_NO_MEMORY, kSrc);
    copy->entries =
        static_cast<MeshGridPieceBox_t*>(malloc(sizeof(MeshGridPieceBox_t) * static_cast<size_t>(total > 0 ? total : 1)));
    if (copy->entries == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    int32_t next = 0;
    for (int32_t k = 0; k < 3; ++k) {
      // The entry is written first and counted only when its box can be had, so the slot of a
      // rejected piece is reused by the next one.
      GridForEachPointer(lists[k], [&](void* p) {
        if (p == nullptr || next >= total) return;
        MeshGridPieceBox_t& entry = copy->entries[next];
        entry.piece = p;
        if (PieceBox(k, p, entry.box)) ++next;
      });
      // The three kinds lie one after the other, and end[k] is where kind k stops. With 5 triangle
      // pieces, 2 edge pieces of which one has no frame, and 3 vertex pieces, the ends are 5, 6
      // and 9: edges are at place 5 and vertices at 6 to 8.
      copy->end[k] = next;
    }
    // Set last, so a copy that failed for lack of memory is not taken for a finished one.
    copy->copied = 1;
  }
  *out = copy;
  return ERR_OK;
}


// What a walk along a segment has taken or passed over: the elements' own
// mark flags, each cleared again before the walk returns (one walk per mesh
// at a time), ...
class FlagMarks {
 public:
  // Holds the caller's hit list without owning it. Finish reads that list to find the elements
  // whose marks have to be cleared.
  explicit FlagMarks(Array_t* hits) : hits_(hits) {}
  ~FlagMarks() { ArrayFree(passed_); }
  bool Seen(const void*, int32_t flags, int32_t marks) const { return (flags & marks) != 0; }
  ErrorKind Take(const void*, int32_t* flags, int32_t mark) {
    *flags |= mark;
    return ERR_OK;
  }
  // Flags of the pieces marked as passed over, made at the first such piece:
  // most walks pass over none.
  ErrorKind PassOver(const void*, int32_t* flags) {
    ErrorKind rc = ERR_OK;
    if (passed_ == nullptr) rc = ArrayCreateUncleared(sizeof(int32_t*), kPassedOverBlock, kPassedOverBlock, &passed_);
    // What is stored is the address of the piece's flags. It is recorded before the flag is set,
    // so a failed add cannot leave a mark that Finish does not know about.
    if (rc == ERR_OK) rc = ArrayAdd(&flags, passed_);
    if (rc == ERR_OK) *flags |= MOFF_F_PASSED_OVER;
    return rc;
  }
  // No element stays marked for the next walk, whatever happened.
  ErrorKind Finish() {
    if (passed_ != nullptr) {
      // Each entry is a pointer to a flags word, hence the double dereference.
      for (int32_t k = 0; k < passed_->count; ++k) **static_cast<int32_t**>(ArrayAt(passed_, k)) &= ~MOFF_F_PASSED_OVER;
    }
    return MeshListClearMarks(hits_);
  }

 private:
  Array_t* hits_;
  Array_t* passed_ = nullptr;
};

// ... or a caller's visit set, which leaves the elements untouched.
class SetMarks {
 public:
  // The set is emptied at the start of a walk, so elements seen by an earlier walk with the same
  // set are found again.
  explicit SetMarks(MeshVisitSet_t* set) : set_(set) { MeshVisitSetClear(set); }
  // Membership in the set stands for both taken and passed over; the flag arguments are there to
  // match FlagMarks and are ignored.
  bool Seen(const void* element, int32_t, int32_t) const { return MeshVisitSetHas(set_, element) != 0; }
  ErrorKind Take(const void* element, int32_t*, int32_t) { return Add(element); }
  ErrorKind PassOver(const void* element, int32_t*) { return Add(element); }
  ErrorKind Finish() { return ERR_OK; }

 private:
  ErrorKind Add(const void* element) {
    MeshVisitSetAdd(set_, element);
    // Adding returns nothing, so running out of memory has to be read from the set's failed field
    // after each add.
    return set_->failed != 0 ? ERR_NO_MEMORY : ERR_OK;
  }
  MeshVisitSet_t* set_;
};

template <class Marks>
ErrorKind CollectAlongSegment(int32_t kinds, const Vec3_t* p0, const Vec3_t* p1, MeshGrid_t* grid, Array_t* hits,
                              Marks& marks) {
  // An empty range to begin with, so the loops do nothing if no cell range gets written.
  int32_t i0 = 0, i1 = -1, j0 = 0, j1 = -1;
  const double range[4] = {std::fmin(p0->x, p1->x), std::fmax(p0->x, p1->x), std::fmin(p0->y, p1->y),
                           std::fmax(p0->y, p1->y)};
  GridCellRange(grid, range, &i0, &i1, &j0, &j1);
  const double R = GridCoverRadius(grid->cellSize);
  const WalkLine line = LineThrough(p0, p1);
  ErrorKind rc = ERR_OK;
  // After a failure these two helpers do nothing, so the callbacks of GridForEachPointer, which
  // cannot stop their loop, leave the state as it was when the error occurred.
  auto passOver = [&](void* piece, int32_t* flags) {
    if (rc == ERR_OK) rc = marks.PassOver(piece, flags);
  };
  auto take = [&](int32_t kind, void* element, int32_t* flags, int32_t mark) {
    if (rc != ERR_OK) return;
    const GridHit_t hit{0, kind, element};
    // The hit is listed before the element is marked. Finish clears marks through the hit list, so
    // a mark set first could be left behind if the append failed.
    rc = ArrayAdd(&hit, hits);
    if (rc == ERR_OK) rc = marks.Take(element, flags, mark);
  };
  // Triangle and edge pieces are filed in several cells. Testing both marks at once spares a
  // repeat of the exact corner test, whatever its first result was.
  constexpr int32_t kPieceMarks = MOFF_F_COLLECTED | MOFF_F_PASSED_OVER;
  for (int32_t i = i0; i <= i1 && rc == ERR_OK; ++i) {
    for (int32_t j = j0; j <= j1 && rc == ERR_OK; ++j) {
      // The same coverage radius decides which cells an element is filed in and which cells the
      // segment visits, so the two must be changed together.
      if (GridSegmentDist2XY(GridCellCentre(grid, i, j), *p0, *p1) > R * R) continue;
      const MeshGridCell_t* cell = GridCellAt(grid, i, j);
      if (kinds & MESH_GRID_VERTICES) {
        GridForEachPointer(cell->vertices, [&](void* p) {
          MeshVertex_t* v = static_cast<MeshVertex_t*>(p);
          if ((v->flags & MESH_F_VERTEX_OFFSET) && !marks.Seen(v, v->flags, MESH_F_MARK))
            take(MESH_GRID_VERTICES, v, &v->flags, MESH_F_MARK);
        });
      }
      if (kinds & MESH_GRID_EDGES) {
        GridForEachPointer(cell->edges, [&](void* p) {
          MeshEdge_t* e = static_cast<MeshEdge_t*>(p);
          if (!(e->flags & MESH_F_HIDDEN) && (e->flags & MESH_F_EDGE_OFFSET) && !marks.Seen(e, e->flags, MESH_F_MARK))
            take(MESH_GRID_EDGES, e, &e->flags, MESH_F_MARK);
        });
      }
      if (kinds & MESH_GRID_TRIANGLES) {
        GridForEachPointer(cell->triangles, [&](void* p) {
          MeshTriangle_t* t = static_cast<MeshTriangle_t*>(p);
          if (!(t->flags & MESH_F_HIDDEN) && !marks.Seen(t, t->flags, MESH_F_MARK))
            take(MESH_GRID_TRIANGLES, t, &t->flags, MESH_F_MARK);
        });
      }
      if (kinds & kGridOffsetKinds) {
        const MeshGridPieceCell_t* copy = nullptr;
        // The copies are indexed like the cells, row i times ny plus j. The call builds the copy
        // on first use, so even a query can write to the grid.
        rc = CellPieces(grid, static_cast<int64_t>(i) * grid->ny + j, &copy);
        if (rc != ERR_OK) break;
        const MeshGridPieceBox_t* entry = copy->entries;
        if (kinds & MESH_GRID_TRIANGLE_OFFSETS) {
          for (int32_t n = 0; n < copy->end[0] && rc == ERR_OK; ++n) {
            // The box test comes before the mark test because it needs nothing but the flat array.
            // A piece it rejects is not marked and may be tested again in the next cell, which is
            // cheaper than touching the piece.
            if (BoxOneSideOfLine(line, entry[n].box)) continue;
            MoffTriangle_t* piece = static_cast<MoffTriangle_t*>(entry[n].piece);
            if (marks.Seen(piece, piece->flags, kPieceMarks)) continue;
            Vec3_t v[3], c[3];
            // This compares with the endless line through p0 and p1, not with the segment itself.
            // A piece beyond an end of the segment can thus be a hit when it shares a visited
            // cell, and callers have to do the final intersection test.
            if (MoffTriangleCorners(piece, v, c) != ERR_OK || OneSideOfLine(p0, p1, c, 3)) {
              passOver(piece, &piece->flags);
              continue;
            }
            take(MESH_GRID_TRIANGLE_OFFSETS, piece, &piece->flags, MOFF_F_COLLECTED);
          }
        }
        if (kinds & MESH_GRID_EDGE_OFFSETS) {
          for (int32_t n = copy->end[0]; n < copy->end[1] && rc == ERR_OK; ++n) {
            if (BoxOneSideOfLine(line, entry[n].box)) continue;
            MoffEdge_t* piece = static_cast<MoffEdge_t*>(entry[n].piece);
            if (marks.Seen(piece, piece->flags, kPieceMarks)) continue;
            double dx, dy, length;
            Vec3_t c[4];
            // The corners are computed only with a frame. Without one c stays unset, which is why
            // the test below asks for the frame first.
            const bool framed = MoffEdgeFrame(piece->edge, &dx, &dy, &length) != 0;
            if (framed) MoffEdgeCorners(piece, c);
            if (!framed || OneSideOfLine(p0, p1, c, 4)) {
              passOver(piece, &piece->flags);
              continue;
            }
            take(MESH_GRID_EDGE_OFFSETS, piece, &piece->flags, MOFF_F_COLLECTED);
          }
        }
        if (kinds & MESH_GRID_VERTEX_OFFSETS) {
          for (int32_t n = copy->end[1]; n < copy->end[2] && rc == ERR_OK; ++n) {
            // Discs are measured against the segment itself, ends included. A radius of 2 takes
            // centres up to 2 plus the point tolerance away, compared as squares.
            const Vec3_t centre{entry[n].box[0], entry[n].box[1], 0};
            const double reach = static_cast<double>(entry[n].box[2]) + kTolPoint;
            if (GridSegmentDist2XY(centre, *p0, *p1) > reach * reach) continue;
            MoffVertex_t* piece = static_cast<MoffVertex_t*>(entry[n].piece);
            // Discs that are too far away are skipped without a mark, so only the collected mark
            // can be present here.
            if (marks.Seen(piece, piece->flags, MOFF_F_COLLECTED)) continue;
            take(MESH_GRID_VERTEX_OFFSETS, piece, &piece->flags, MOFF_F_COLLECTED);
          }
        }
      }
    }
  }
  // Runs after a failure too. Marks left on the elements would make the next walk skip them as
  // already seen. The error of the walk itself takes precedence over one from the clearing.
  const ErrorKind finished = marks.Finish();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return finished;
}

}  // namespace

// ---- Queries ----------------------------------------------------------------------

ErrorKind GridCollectAlongSegment(int32_t kinds, const Vec3_t* p0, const Vec3_t* p1, MeshGrid_t* grid,
                                  Array_t* hits) {
  if (p0 == nullptr || p1 == nullptr || grid == nullptr || hits == nullptr || grid->cells == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // This form marks the elements themselves while it runs, so two such walks over the same mesh
  // must not overlap. Hits are appended to the caller's list.
  FlagMarks marks(hits);
  const ErrorKind rc = CollectAlongSegment(kinds, p0, p1, grid, hits, marks);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind GridCollectAlongSegmentInSet(int32_t kinds, const Vec3_t* p0, const Vec3_t* p1, MeshGrid_t* grid,
                                       MeshVisitSet_t* seen, Array_t* hits) {
  if (p0 == nullptr || p1 == nullptr || grid == nullptr || seen == nullptr || hits == nullptr ||
      grid->cells == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Uses the caller's set instead of flags, so the elements are not written to. The grid may still
  // be, when a cell's piece copy is missing; GridMakePieceCopies takes care of that beforehand.
  SetMarks marks(seen);
  const ErrorKind rc = CollectAlongSegment(kinds, p0, p1, grid, hits, marks);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Makes the flat piece copies of every cell ahead of time. Later walks then find them ready and
// only read them, until filing another offset piece drops them. A grid without offset kinds needs
// none and succeeds at once.
ErrorKind GridMakePieceCopies(MeshGrid_t* grid) {
  if (grid == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (grid->cells == nullptr || !(grid->kinds & kGridOffsetKinds)) return ERR_OK;
  const int64_t cells = static_cast<int64_t>(grid->nx) * grid->ny;
  for (int64_t c = 0; c < cells; ++c) {
    const MeshGridPieceCell_t* copy = nullptr;
    const ErrorKind rc = CellPieces(grid, c, &copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Returns the XY boxes and top heights of the filed triangles in one array, ordered by cell. The
// result is kept in the grid and belongs to it: callers must not free it, nor hold on to it when a
// triangle is added, since that drops it.
ErrorKind GridTriangleBoxes(MeshGrid_t* grid, const MeshGridBoxes_t** out) {
  if (grid == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (grid->triangleBoxes != nullptr) {
    *out = grid->triangleBoxes;
    return ERR_OK;
  }
  // Success with *out null: a grid that holds no triangles has no boxes, so callers have to check
  // the pointer as well as the return code.
  if (grid->cells == nullptr || !(grid->kinds & MESH_GRID_TRIANGLES)) return ERR_OK;
  const int64_t cells = static_cast<int64_t>(grid->nx) * grid->ny;
  int64_t total = 0;
  for (int64_t c = 0; c < cells; ++c)
    if (grid->cells[c].triangles != nullptr) total += grid->cells[c].triangles->count;
  MeshGridBoxes_t* boxes = static_cast<MeshGridBoxes_t*>(calloc(1, sizeof(MeshGridBoxes_t)));
  if (boxes == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // One more start than there are cells, so that the end of the last cell can be read like that of
  // any other.
  boxes->start = static_cast<int64_t*>(malloc(sizeof(int64_t) * static_cast<size_t>(cells + 1)));
  boxes->entries = static_cast<MeshGridBoxEntry_t*>(
      malloc(sizeof(MeshGridBoxEntry_t) * static_cast<size_t>(total > 0 ? total : 1)));
  // Either of the two may have failed; freeing a null pointer does nothing, so both are released
  // without asking which.
  if (boxes->start == nullptr || boxes->entries == nullptr) {
    free(boxes->start);
    free(boxes->entries);
    free(boxes);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  int64_t next = 0;
  for (int64_t c = 0; c < cells; ++c) {
    // The entries of cell c run from start[c] up to start[c + 1]. Cells holding 2, 0 and 3
    // triangles give starts 0, 2, 2 and 5, and an empty cell has equal starts.
    boxes->start[c] = next;
    GridForEachPointer(grid->cells[c].triangles, [&](void* p) {
      MeshTriangle_t* t = static_cast<MeshTriangle_t*>(p);
      MeshVertex_t* v[3];
      // Triangles whose corners cannot be had are left out, so the final count may be smaller than
      // the total allocated for.
      if (t == nullptr || next >= total || MeshTriangleVertices(t, v) != ERR_OK) return;
      double xlo = v[0]->x, xhi = v[0]->x, ylo = v[0]->y, yhi = v[0]->y, top = v[0]->z;
      for (int k = 1; k < 3; ++k) {
        xlo = std::fmin(xlo, v[k]->x), xhi = std::fmax(xhi, v[k]->x);
        ylo = std::fmin(ylo, v[k]->y), yhi = std::fmax(yhi, v[k]->y);
        top = std::fmax(top, v[k]->z);
      }
      // The box is rounded outward to float so that it still contains the triangle, while the top
      // height keeps its full double value.
      boxes->entries[next++] = MeshGridBoxEntry_t{FloatDown(xlo), FloatUp(xhi), FloatDown(ylo), FloatUp(yhi), top, t};
    });
  }
  boxes->start[cells] = next;
  boxes->count = next;
  // Handed to the grid only when complete, so a failed build leaves no half-filled cache.
  grid->triangleBoxes = boxes;
  *out = boxes;
  return ERR_OK;
}

// ---- Banded grids -------------------------------------------------------------------

ErrorKind GridBandsCreate(int32_t kinds, const Geom_t* geometry, const Box_t* box, double cellSize,
                          double bandHeight, MeshGridBands_t** out) {
  // The negated comparison turns away NaN as well as zero and negative heights, all of which would
  // spoil the division below.
  if (box == nullptr || out == nullptr || !GridBoxUsable(box) || !(bandHeight > 0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double size = GridFitCellSize(box, cellSize, kGridMaxCellsPerSideSmall, false);
  if (size == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double Z = box->max[2] - box->min[2];
  // Thin bands over a tall box would need too many grids, so the height is raised instead. A box
  // 100 high with bands of 1 gets bands of 4.
  if (Z / bandHeight > kMaxBands) bandHeight = Z / kMaxBands;
  // The extra band covers the remainder and the top itself. A height of 10 with bands of 4 gives 3
  // bands, 0 to 4, 4 to 8 and 8 to 12; a height of 8 also gives 3, the last one starting at the
  // top.
  const int64_t count = static_cast<int64_t>(std::trunc(Z / bandHeight)) + 1;
  MeshGridBands_t* bands = static_cast<MeshGridBands_t*>(calloc(1, sizeof(MeshGridBands_t)));
  if (bands == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  bands->bands = static_cast<MeshGrid_t**>(calloc(static_cast<size_t>(count), sizeof(MeshGrid_t*)));
  if (bands->bands == nullptr) {
    free(bands);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  bands->kinds = kinds;
  bands->geometry = geometry;
  bands->cellSize = size;
  bands->bandHeight = bandHeight;
  GridExtent(box->min[0], box->max[0], size, &bands->xMin, &bands->xMax, &bands->nx);
  GridExtent(box->min[1], box->max[1], size, &bands->yMin, &bands->yMax, &bands->ny);
  bands->zMin = box->min[2];
  bands->zMax = box->max[2];
  // Set before the grids are made, because GridBandsFree uses it on failure. The grids not yet
  // created are null pointers from calloc at that point.
  bands->bandCount = static_cast<int32_t>(count);
  for (int32_t k = 0; k < bands->bandCount; ++k) {
    // The limits are computed from k rather than added up, so the upper limit of one band is
    // exactly the lower limit of the next and no gap can open between them.
    const double z[2] = {box->min[2] + k * bandHeight, box->min[2] + (k + 1) * bandHeight};
    const ErrorKind rc = GridCreate(kinds, geometry, box, cellSize, z, &bands->bands[k]);
    if (rc != ERR_OK) {
      GridBandsFree(&bands);
      return ErrorFail(rc, kSrc);
    }
  }
  bands->stamp = MopNextId();
  *out = bands;
  return ERR_OK;
}

// Frees the grids before the array that holds them and clears the caller's pointer, so a second
// call does nothing.
void GridBandsFree(MeshGridBands_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  MeshGridBands_t* bands = *handle;
  if (bands->bands != nullptr)
    for (int32_t k = 0; k < bands->bandCount; ++k) GridFree(&bands->bands[k]);
  free(bands->bands);
  free(bands);
  *handle = nullptr;
}

// A larger band height or cell size than the stored one asks for a rebuild, a smaller one does
// not. This matters where GridBandsCreate raised the height: bands asked for at 1 and stored at 4
// are kept when 1 is asked for again, whereas a test for inequality would rebuild them at each
// update.
int32_t GridBandsChanged(int32_t kinds, const Geom_t* geometry, double cellSize, double bandHeight,
                         const MeshGridBands_t* bands) {
  if (bands == nullptr || bands->geometry != geometry || bands->kinds != kinds || cellSize > bands->cellSize ||
      bandHeight > bands->bandHeight)
    return 1;
  return geometry != nullptr && geometry->changeStamp > bands->stamp ? 1 : 0;
}

// Runs the whole geometry through each band, so the cost grows with the number of bands. The z
// tests of the single filing functions decide what stays in a band.
ErrorKind GridBandsFill(int32_t kinds, const Geom_t* geometry, MeshGridBands_t* bands) {
  if (bands == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int32_t k = 0; k < bands->bandCount; ++k) {
    const ErrorKind rc = GridFill(kinds, geometry, bands->bands[k]);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

void GridBandsClearLists(int32_t kinds, MeshGridBands_t* bands) {
  if (bands == nullptr) return;
  for (int32_t k = 0; k < bands->bandCount; ++k) GridClearLists(kinds, bands->bands[k]);
}

ErrorKind GridBandsUpdate(int32_t kinds, const Geom_t* geometry, const Box_t* box, double cellSize,
                          double bandHeight, MeshGridBands_t** handle) {
  if (box == nullptr) return ERR_OK;
  if (handle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (*handle == nullptr) {
    rc = GridBandsCreate(kinds, geometry, box, cellSize, bandHeight, handle);
  } else if (GridBandsChanged(kinds, geometry, cellSize, bandHeight, *handle)) {
    GridBandsFree(handle);
    rc = GridBandsCreate(kinds, geometry, box, cellSize, bandHeight, handle);
  } else {
    // Keeps the cells and empties the lists. The band set has a stamp of its own, which is renewed
    // along with this, because GridBandsChanged looks at that one and not at the stamps of the
    // grids inside.
    GridBandsClearLists(kinds, *handle);
    (*handle)->stamp = MopNextId();
  }
  if (rc == ERR_OK) rc = GridBandsFill(kinds, geometry, *handle);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

// ---- Point welding ---------------------------------------------------------------

namespace {

// The tolerance applies to each axis separately, not to the distance. Two points that differ by
// the full tolerance on all three axes are still the same, although they are about 1.73 tolerances
// apart.
bool SamePoint(const MeshVertex_t* s, const Vec3_t* p) {
  return std::fabs(s->x - p->x) <= kGridPointTol && std::fabs(s->y - p->y) <= kGridPointTol &&
         std::fabs(s->z - p->z) <= kGridPointTol;
}

// Finds the point in a bucket list, or stores it as a new record.
ErrorKind FindOrAddInList(DArrayPtr_t*& list, int32_t blockSize, MeshVertex_t* points, int32_t* count,
                          const Vec3_t* point, MeshVertex_t** out) {
  if (list != nullptr) {
    MeshVertex_t* found = nullptr;
    GridForEachPointer(list, [&](void* p) {
      MeshVertex_t* s = static_cast<MeshVertex_t*>(p);
      // The first match in list order wins, and later ones are ignored.
      if (found == nullptr && SamePoint(s, point)) found = s;
    });
    if (found != nullptr) {
      *out = found;
      return ERR_OK;
    }
  } else {
    const ErrorKind rc = DArrayPtrCreate(blockSize, &list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The array belongs to the caller and must have room for one more record, which is not checked.
  // The lists keep pointers into it, so it must not be moved while the grid is in use.
  MeshVertex_t* record = &points[*count];
  // Only the coordinates are written. The other fields of the record stay as the caller prepared
  // them.
  record->x = point->x;
  record->y = point->y;
  record->z = point->z;
  *count += 1;
  const ErrorKind rc = DArrayPtrAppend(record, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = record;
  return ERR_OK;
}

// The sorted items are vertex pointers, so the arguments are pointers to pointers. The heights are
// compared and not subtracted, since a difference of 0.5 would turn into 0 as an int.
int CompareZ(const void* a, const void* b) {
  const MeshVertex_t* va = *static_cast<MeshVertex_t* const*>(a);
  const MeshVertex_t* vb = *static_cast<MeshVertex_t* const*>(b);
  return va->z > vb->z ? 1 : (va->z < vb->z ? -1 : 0);
}

// The index of a vertex in its mesh's array, or -1 for a foreign pointer.
int64_t VertexIndex(const Mesh_t* mesh, const MeshVertex_t* v) {
  // Works on integer addresses, because ordering pointers from different arrays is not defined in
  // C++. An address three records past the start gives 3; one before the array, between two
  // records or past the end gives -1.
  const uintptr_t base = reinterpret_cast<uintptr_t>(mesh->vertices);
  const uintptr_t at = reinterpret_cast<uintptr_t>(v);
  if (at < base) return -1;
  const uintptr_t off = at - base;
  if (off % sizeof(MeshVertex_t) != 0) return -1;
  const uint64_t k = off / sizeof(MeshVertex_t);
  return k < static_cast<uint64_t>(mesh->vertexCount) ? static_cast<int64_t>(k) : -1;
}

}  // namespace

ErrorKind GridFindOrAddPoint(MeshGrid_t* grid, int32_t n, MeshVertex_t* points, int32_t* count, const Vec3_t* point,
                             MeshVertex_t** out) {
  if (out != nullptr) *out = nullptr;
  if (grid == nullptr || points == nullptr || count == nullptr || point == nullptr || out == nullptr ||
      grid->cells == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // The hash picks a cell by number, so n must not exceed the number of cells. The product is
  // taken in 64 bits to avoid overflow.
  if (n < 1 || n > static_cast<int64_t>(grid->nx) * grid->ny) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Here the cells serve as n plain hash buckets and their place in the plane has no meaning. The
  // same n has to be used for all points of a grid, or a known point would be looked for in the
  // wrong bucket.
  const ErrorKind rc = FindOrAddInList(grid->cells[GridHashPoint(n, point)].vertices, kVertexListBlock, points, count,
                                       point, out);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind GridFindOrAddPointInCell(MeshGrid_t* grid, int32_t blockSize, MeshVertex_t* points, int32_t* count,
                                   const Vec3_t* point, MeshVertex_t** out) {
  if (out != nullptr) *out = nullptr;
  if (grid == nullptr || points == nullptr || count == nullptr || point == nullptr || out == nullptr ||
      grid->cells == nullptr || !(grid->cellSize > 0) || blockSize < 1)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // A point outside the grid is clamped into a border cell instead of being refused. Only this one
  // cell is searched, so two nearly equal points on either side of a cell limit remain two
  // records.
  const int32_t i = GridClampIndex((point->x - grid->xMin) / grid->cellSize, grid->nx);
  const int32_t j = GridClampIndex((point->y - grid->yMin) / grid->cellSize, grid->ny);
  const ErrorKind rc = FindOrAddInList(GridCellAt(grid, i, j)->vertices, blockSize, points, count, point, out);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

// Sorts a cell's vertices by rising z in the scratch array and puts them back into the same
// blocks, stamping each with its place. The scratch array is emptied first and can be reused from
// cell to cell.
ErrorKind GridSortCellVerticesByZ(ArrayPtr_t* scratch, DArrayPtr_t* list) {
  if (scratch == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayPtrClear(scratch);
  ErrorKind rc = ArrayPtrReserve(scratch, list->count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  GridForEachPointer(list, [&](void* p) {
    if (rc == ERR_OK) rc = ArrayPtrAdd(p, scratch);
  });
  if (rc == ERR_OK) rc = ArrayPtrSort(scratch, CompareZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Written back block by block: appending after a clear would find each
  // slot's block from the list's head, quadratic in a long list.
  int32_t k = 0;
  for (DArrayBlockNode_t* block = list->blocks; block != nullptr && k < scratch->count;) {
    void** slots = static_cast<void**>(block->data);
    for (int32_t i = 0; i < list->perBlock && k < scratch->count; ++i, ++k) {
      MeshVertex_t* v = static_cast<MeshVertex_t*>(scratch->items[k]);
      v->visit = static_cast<uint16_t>(k);
      slots[i] = v;
    }
    block = static_cast<DArrayBlockNode_t*>(block->next);
    // Ends the loop if the block chain leads back to its head.
    if (block == list->blocks) break;
  }
  // Fewer slots than pointers means that the list does not agree with its own count, and some
  // vertices were not written back.
  if (k != scratch->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The pointers now fill the slots from the first one without gaps, so the used range equals the
  // count.
  list->highWater = list->count;
  return ERR_OK;
}

namespace {

// The weld proper over flat, z-sorted copies of the cell lists: position[v]
// is vertex v's place in `order`, start[c] the first place of cell c.
// Positions are kept here rather than in the 16-bit visit stamps, which a
// cell of more than 65535 vertices would overflow.
ErrorKind WeldSorted(double tolerance, Mesh_t* mesh, const MeshGrid_t* grid, MeshVertex_t** order,
                     const int64_t* start, const int64_t* position) {
  for (int32_t idx = 0; idx < mesh->vertexCount; ++idx) {
    MeshVertex_t* p = &mesh->vertices[idx];
    // Hidden vertices and those that are not filed in the grid, with position -1, are not taken as
    // p. The flag is read when a vertex's turn comes, so one hidden by an earlier merge is skipped
    // too.
    if ((p->flags & MESH_F_HIDDEN) || position[idx] < 0) continue;
    int32_t i = 0, j = 0;
    const Vec3_t pp = MeshVertexPoint(p);
    GridCellOfPoint(grid, &pp, &i, &j);
    const int64_t c = static_cast<int64_t>(i) * grid->ny + j;
    // The search stays between the limits of p's own cell, so vertices in different cells are not
    // compared, however close they are.
    const int64_t lo = start[c], hi = start[c + 1];
    const int64_t at = position[idx];
    if (at < lo || at >= hi || order[at] != p) continue;  // filed elsewhere: nothing to compare with
    // First down the sorted cell from p, then up. WeldHashed repeats this order, and a change here
    // has to be made there as well.
    for (int dir = -1; dir <= 1; dir += 2) {
      for (int64_t m = at + dir; m >= lo && m < hi; m += dir) {
        MeshVertex_t* q = order[m];
        if (q == nullptr) break;
        if (q == p || (q->flags & MESH_F_HIDDEN)) continue;
        // The cell is sorted by z, so once the gap is this large no vertex farther along this
        // direction can be within the tolerance. It only ends the scan; the distance test below
        // decides.
        if (std::fabs(p->z - q->z) > 2 * tolerance) break;
        const double dx = q->x - p->x, dy = q->y - p->y, dz = q->z - p->z;
        if (std::fabs(dx) > tolerance || std::fabs(dy) > tolerance) continue;
        // The axis tests admit a square, this one the sphere. With a tolerance of 0.1, offsets of
        // 0.08 in x and y pass the axis tests, but 0.0128 is more than 0.01, so the vertices stay
        // apart.
        if (dx * dx + dy * dy + dz * dz > tolerance * tolerance) continue;
        const ErrorKind rc = MeshMergeVertexInto(mesh, p, q);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
  }
  return ERR_OK;
}

// The same weld with the candidates of each vertex found through a table of
// boxes of at least twice the tolerance (the vertex's own box and the
// neighbours on its side of the box middles, within its cell) instead of the
// walk along the z-sorted cell, which scans a whole cell whose vertices
// share one z (a flat fan: quadratic in the cell's size). The candidates that pass the same tests are merged in the
// order the walk meets them (down the sorted cell from the vertex, then
// up), so the result is the walk's. Taken only when every visible vertex is
// finite.
struct WeldKey {
  // The grid cell is part of the key. Without it the table would pair vertices of different cells,
  // which the walk does not do.
  int64_t cell, x, y, z;
  bool operator==(const WeldKey& o) const { return cell == o.cell && x == o.x && y == o.y && z == o.z; }
};
bool WeldKeyLess(const WeldKey& a, const WeldKey& b) {
  if (a.cell != b.cell) return a.cell < b.cell;
  if (a.x != b.x) return a.x < b.x;
  if (a.y != b.y) return a.y < b.y;
  return a.z < b.z;
}

// Negative box numbers wrap in unsigned arithmetic, which is well defined. The hash only chooses
// where probing starts and the full key is compared afterwards, so changing the mixing affects the
// speed and not the result.
uint64_t WeldKeyHash(const WeldKey& k) {
  uint64_t h = static_cast<uint64_t>(k.cell) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint64_t>(k.x) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
  h ^= static_cast<uint64_t>(k.y) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
  h ^= static_cast<uint64_t>(k.z) + 0xBF58476D1CE4E5B9ull + (h << 6) + (h >> 2);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

// The filed vertices by box: entries sorted by key, then by place in the
// cell order, and an open-addressed index from a key to its first entry.
struct WeldEntry {
  WeldKey key;
  // The vertex's place in the cell order, which gives both the vertex and its turn in the merging.
  int64_t m;
};
struct WeldTable {
  std::vector<WeldEntry> entries;
  std::vector<int64_t> slots;  // first entry of a key, -1 for a free slot
  uint64_t mask = 0;

  // Has to run after the last entry is added and before the first Find. Sorting brings equal keys
  // together, so a key needs a single slot pointing at the first entry of its run.
  void Index() {
    std::sort(entries.begin(), entries.end(), [](const WeldEntry& a, const WeldEntry& b) {
      return WeldKeyLess(a.key, b.key) || (a.key == b.key && a.m < b.m);
    });
    // A power of two, so that the mask can replace a division, and at least twice the number of
    // entries. 20 entries get 64 slots. Some slots thus stay free, and every probe comes to an
    // end.
    size_t n = 16;
    while (n < 2 * entries.size()) n *= 2;
    slots.assign(n, -1);
    mask = n - 1;
    for (size_t e = 0; e < entries.size(); ++e) {
      if (e > 0 && entries[e].key == entries[e - 1].key) continue;
      uint64_t at = WeldKeyHash(entries[e].key) & mask;
      while (slots[at] >= 0) at = (at + 1) & mask;
      slots[at] = static_cast<int64_t>(e);
    }
  }
  // The entries [*from, *to) of key k (empty when none).
  void Find(const WeldKey& k, size_t* from, size_t* to) const {
    *from = *to = 0;
    // Probes from the hashed slot onward until the key or a free slot turns up. A free slot proves
    // that the key is absent, because Index would have used it.
    for (uint64_t at = WeldKeyHash(k) & mask; slots[at] >= 0; at = (at + 1) & mask) {
      const size_t e = static_cast<size_t>(slots[at]);
      if (!(entries[e].key == k)) continue;
      size_t end = e + 1;
      while (end < entries.size() && entries[end].key == k) ++end;
      *from = e;
      *to = end;
      return;
    }
  }
};

// Box coordinates of a point; false for a non-finite one.
bool WeldBox(const MeshVertex_t* v, double box, int64_t out[3]) {
  const double c[3] = {v->x / box, v->y / box, v->z / box};
  for (int k = 0; k < 3; ++k) {
    // Must come before the conversion, since turning NaN or infinity into an integer is undefined.
    if (!std::isfinite(c[k])) return false;
    // Floor and not truncation: 0.3 goes to box 0 and -0.3 to box -1. Truncation would put both in
    // box 0, making that box twice as wide as the others.
    out[k] = static_cast<int64_t>(std::floor(c[k]));
  }
  return true;
}

// Box numbers stay below 2^40, where a quotient's rounding (2^-12) is far
// below the margin of the neighbour choice.
constexpr double kWeldBoxSpan = 0x1p-40;
// A point this close to the middle of its box (in box units) probes both
// neighbours along the axis.
constexpr double kWeldBoxMargin = 0.01;

// *done false when the table cannot be used (the walk must run).
ErrorKind WeldHashed(double tolerance, Mesh_t* mesh, const MeshGrid_t* grid, MeshVertex_t** order,
                     const int64_t* start, const int64_t* position, bool* done) {
  *done = false;
  // A tolerance of zero, a negative one, NaN or infinity gives no usable box size, so the walk has
  // to do the work.
  if (!(tolerance > 0) || !std::isfinite(tolerance)) return ERR_OK;
  const int64_t cells = static_cast<int64_t>(grid->nx) * grid->ny;
  // Boxes of at least twice the tolerance, and large enough against the
  // coordinates that box numbers are exact enough to find neighbours by.
  double largest = 0;
  for (int64_t m = 0; m < start[cells]; ++m) {
    const MeshVertex_t* v = order[m];
    if (v == nullptr) return ERR_OK;
    if (v->flags & MESH_F_HIDDEN) continue;
    // fmax passes over a NaN when its other argument is a number. Infinite coordinates are
    // therefore caught right below, and a single NaN is caught later by WeldBox.
    const double a = std::fmax(std::fabs(v->x), std::fmax(std::fabs(v->y), std::fabs(v->z)));
    if (!std::isfinite(a)) return ERR_OK;
    largest = std::fmax(largest, a);
  }
  // With a tolerance of 0.001 and coordinates up to 1000 the box is 0.002. With a tolerance of
  // 1e-12 the second term wins and gives about 9.1e-10, which keeps the box numbers within 2^40.
  const double box = std::fmax(2 * tolerance, largest * kWeldBoxSpan);
  WeldTable table;
  table.entries.reserve(static_cast<size_t>(start[cells]));
  for (int64_t c = 0; c < cells; ++c) {
    for (int64_t m = start[c]; m < start[c + 1]; ++m) {
      const MeshVertex_t* v = order[m];
      if (v == nullptr) return ERR_OK;
      int64_t b[3];
      if (!WeldBox(v, box, b)) {
        // Giving up here, like the returns above, happens before any merge, so the walk that takes
        // over starts from an untouched mesh.
        if (!(v->flags & MESH_F_HIDDEN)) return ERR_OK;
        continue;  // a hidden vertex is never merged
      }
      table.entries.push_back(WeldEntry{WeldKey{c, b[0], b[1], b[2]}, m});
    }
  }
  table.Index();
  std::vector<int64_t> below, above;
  for (int32_t idx = 0; idx < mesh->vertexCount; ++idx) {
    MeshVertex_t* p = &mesh->vertices[idx];
    if ((p->flags & MESH_F_HIDDEN) || position[idx] < 0) continue;
    int32_t i = 0, j = 0;
    const Vec3_t pp = MeshVertexPoint(p);
    GridCellOfPoint(grid, &pp, &i, &j);
    const int64_t c = static_cast<int64_t>(i) * grid->ny + j;
    const int64_t lo = start[c], hi = start[c + 1];
    const int64_t at = position[idx];
    // The same conditions as in WeldSorted; they must stay alike for both searches to give the
    // same result.
    if (at < lo || at >= hi || order[at] != p) continue;
    int64_t b[3];
    if (!WeldBox(p, box, b)) return ERR_OK;  // not reached: every visible vertex is finite
    below.clear();
    above.clear();
    // A candidate lies within half a box of p on every axis: in p's box or
    // in the neighbour on the side of p's box middle that p is on.
    int64_t from[3], to[3];
    const double pc[3] = {p->x / box, p->y / box, p->z / box};
    for (int k = 0; k < 3; ++k) {
      // The place of p within its box, from 0 to 1. At 0.2 the box below and the own one are
      // probed, at 0.8 the own one and the box above, at 0.5 all three. That makes 8 boxes in the
      // usual case and 27 at most.
      const double f = pc[k] - static_cast<double>(b[k]);
      from[k] = f < 0.5 + kWeldBoxMargin ? b[k] - 1 : b[k];
      to[k] = f > 0.5 - kWeldBoxMargin ? b[k] + 1 : b[k];
    }
    for (int64_t dx = from[0]; dx <= to[0]; ++dx) {
      for (int64_t dy = from[1]; dy <= to[1]; ++dy) {
        for (int64_t dz = from[2]; dz <= to[2]; ++dz) {
          size_t e0 = 0, e1 = 0;
          table.Find(WeldKey{c, dx, dy, dz}, &e0, &e1);
          for (size_t e = e0; e < e1; ++e) {
            const int64_t m = table.entries[e].m;
            if (m == at) continue;
            const MeshVertex_t* q = order[m];
            if (q->flags & MESH_F_HIDDEN) continue;
            const double ex = q->x - p->x, ey = q->y - p->y, ez = q->z - p->z;
            // The z limit of the walk is not needed here, because the distance test below already
            // bounds the z difference by the tolerance.
            if (std::fabs(ex) > tolerance || std::fabs(ey) > tolerance) continue;
            if (ex * ex + ey * ey + ez * ez > tolerance * tolerance) continue;
            (m < at ? below : above).push_back(m);
          }
        }
      }
    }
    // Places below p go from near to far, then those above it likewise. For p at place 10 with
    // candidates 7, 9, 12 and 14, the merging order is 9, 7, 12, 14, as in the walk.
    std::sort(below.begin(), below.end(), [](int64_t a, int64_t b2) { return a > b2; });
    std::sort(above.begin(), above.end());
    for (const std::vector<int64_t>* list : {&below, &above}) {
      for (const int64_t m : *list) {
        // The candidates were gathered before the first merge for p, and their flags are not read
        // again between merges.
        const ErrorKind rc = MeshMergeVertexInto(mesh, p, order[m]);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
  }
  *done = true;
  return ERR_OK;
}

}  // namespace

namespace {

// Lays the cell lists out as one sorted array, runs the chosen search over it and cleans up. The
// grid must already hold the mesh's vertices; sorting changes the order inside its lists.
ErrorKind WeldVertices(double tolerance, Mesh_t* mesh, MeshGrid_t* grid, GridWeldSearch search) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (grid == nullptr || grid->nx < 1 || grid->ny < 1 || grid->cells == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int64_t cells = static_cast<int64_t>(grid->nx) * grid->ny;
  int64_t filed = 0;
  int32_t longest = 0;
  for (int64_t c = 0; c < cells; ++c) {
    const DArrayPtr_t* l = grid->cells[c].vertices;
    if (l == nullptr) continue;
    filed += l->count;
    if (l->count > longest) longest = l->count;
  }
  // A grid without filed vertices is an error here, not a weld with nothing to do.
  if (filed == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayPtr_t* scratch = nullptr;
  MeshVertex_t** order = static_cast<MeshVertex_t**>(calloc(static_cast<size_t>(filed), sizeof(MeshVertex_t*)));
  int64_t* start = static_cast<int64_t*>(calloc(static_cast<size_t>(cells + 1), sizeof(int64_t)));
  int64_t* position =
      static_cast<int64_t*>(malloc(sizeof(int64_t) * static_cast<size_t>(mesh->vertexCount < 1 ? 1 : mesh->vertexCount)));
  ErrorKind rc = ArrayPtrCreate(longest, 10, &scratch);
  // The allocations are checked together, and everything after this depends on rc, so that the
  // single exit below releases whatever was obtained.
  if (rc == ERR_OK && (order == nullptr || start == nullptr || position == nullptr)) rc = ERR_NO_MEMORY;
  if (rc == ERR_OK) {
    // -1 marks a vertex that is not filed, and both searches skip it.
    for (int32_t k = 0; k < mesh->vertexCount; ++k) position[k] = -1;
    int64_t next = 0;
    for (int64_t c = 0; c < cells && rc == ERR_OK; ++c) {
      start[c] = next;
      DArrayPtr_t* l = grid->cells[c].vertices;
      if (l == nullptr) continue;
      // A list of one vertex is already in order and is left alone.
      if (l->count > 1) rc = GridSortCellVerticesByZ(scratch, l);
      GridForEachPointer(l, [&](void* ptr) {
        MeshVertex_t* v = static_cast<MeshVertex_t*>(ptr);
        // A vertex of another mesh still takes a place in the order but gets no position, so it
        // can be met as a neighbour but does not start a search.
        const int64_t vi = VertexIndex(mesh, v);
        if (vi >= 0) position[vi] = next;
        order[next++] = v;
      });
    }
    // Closes the last cell: the searches read start[c + 1] as the end of cell c.
    start[cells] = next;
  }
  bool hashed = false;
  if (rc == ERR_OK && search == GridWeldSearch::kTable) {
    rc = WeldHashed(tolerance, mesh, grid, order, start, position, &hashed);
  }
  // The walk runs when it was asked for, or when the table could not be used.
  if (rc == ERR_OK && !hashed) rc = WeldSorted(tolerance, mesh, grid, order, start, position);
  ArrayPtrFree(scratch);
  free(order);
  free(start);
  free(position);
  // Sorting left its places in the vertices' visit fields, so they are reset, after a failure as
  // well.
  MeshResetVisitStamps(mesh);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

}  // namespace

ErrorKind GridWeldVertices(double tolerance, Mesh_t* mesh, MeshGrid_t* grid) {
  const ErrorKind rc = WeldVertices(tolerance, mesh, grid, GridWeldSearch::kTable);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind GridWeldMeshVertices(double tolerance, Mesh_t* mesh) {
  const ErrorKind rc = GridWeldMeshVerticesWith(GridWeldSearch::kTable, tolerance, mesh);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind GridWeldMeshVerticesWith(GridWeldSearch search, double tolerance, Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The box of the vertices themselves: a stale stored box would leave
  // vertices outside the grid's z band unwelded.
  Box_t box;
  BoxInitEmpty(&box);
  for (int32_t k = 0; k < mesh->vertexCount; ++k) {
    if (mesh->vertices[k].flags & MESH_F_HIDDEN) continue;
    const Vec3_t p = MeshVertexPoint(&mesh->vertices[k]);
    BoxAddPoint(&p, &box);
  }
  // Hidden vertices did not enter the box, so a mesh in which nothing is visible ends here as
  // success.
  if (!GridBoxUsable(&box)) return ERR_OK;  // no visible vertex
  double size = mesh->metric ? kWeldCellMetric : kWeldCellInch;
  const double s = std::fmax(box.max[0] - box.min[0], box.max[1] - box.min[1]);
  // In metric, 500 mm across gives 50 cells, and the size stays 10. 2000 mm would give 200 cells,
  // so the size becomes 20; 100 mm would give 10, so it becomes 4. When all points share one XY
  // position, s is 0 and the base size is kept, which avoids a size of zero.
  const double cellsAcross = std::trunc(s / size);
  if (cellsAcross > kWeldMaxCells) {
    size = s / kWeldMaxCells;
  } else if (cellsAcross < kWeldMinCells && s > 0) {
    size = s / kWeldMinCells;
  }
  const double z[2] = {box.min[2], box.max[2]};
  MeshGrid_t* grid = nullptr;
  ErrorKind rc = CreateGrid(MESH_GRID_VERTICES, nullptr, &box, size, z, kGridMinBlock + mesh->triangleCount, &grid);
  // Hidden vertices are sorted out by GridAddVertex itself. The loop stops at the first failure.
  for (int32_t k = 0; rc == ERR_OK && k < mesh->vertexCount; ++k) rc = GridAddVertex(grid, &mesh->vertices[k]);
  if (rc == ERR_OK) rc = WeldVertices(tolerance, mesh, grid, search);
  // Reached after a failure too, when the pointer may still be null.
  GridFree(&grid);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

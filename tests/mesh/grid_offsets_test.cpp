// The grid's offset-piece kinds: the lists made with a grid, the filing rules
// of shifted triangles, edge quadrilaterals and vertex discs, their
// collection along a segment and the piece counts of the statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/array.h"
#include "base/log.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/Moff.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

// unique_ptr hands the deleter its pointer by value, while GridFree wants the address of a pointer
// that it can set to null. Passing the address of the parameter therefore clears only this local
// copy, which is enough because the owner is letting go of the grid anyway.
struct GridDeleter {
  void operator()(MeshGrid_t* g) const { GridFree(&g); }
};
using GridPtr = std::unique_ptr<MeshGrid_t, GridDeleter>;

// The three offset kinds as one bit mask. Plain triangles, edges and vertices are left out, so
// grids made with it have null lists for those.
constexpr int32_t kAllPieces = MESH_GRID_TRIANGLE_OFFSETS | MESH_GRID_EDGE_OFFSETS | MESH_GRID_VERTEX_OFFSETS;

// An offset record made by hand and hung on the mesh; freed with the fixture.
struct Pieces {
  // The constructor hangs the record on the mesh and the destructor takes it off again, so the
  // geometry that holds the mesh must outlive this object. Declaring it after the geometry gives
  // that order, since C++ destroys locals in reverse.
  MoffMesh_t* record = nullptr;
  Mesh_t* mesh = nullptr;
  explicit Pieces(Mesh_t* m) : mesh(m) {
    // Zeroed memory, so a field of the record that is not set below starts as null or 0.
    record = static_cast<MoffMesh_t*>(calloc(1, sizeof(MoffMesh_t)));
    DArrayCreate(sizeof(MoffTriangle_t), 8, &record->triangles);
    DArrayCreate(sizeof(MoffEdge_t), 8, &record->edges);
    DArrayCreate(sizeof(MoffVertex_t), 8, &record->vertices);
    mesh->offsetData = record;
  }
  ~Pieces() {
    // The mesh lets go of the record before it is freed, so its offsetData is at no moment a
    // pointer to freed memory. The free goes through the fixture's own pointer and so still works
    // when a test has set mesh->offsetData to null in between.
    mesh->offsetData = nullptr;
    MoffMeshFree(&record);
  }
  // Appends a piece and returns the address of the stored element, not of the local p. The grid's
  // lists are later searched for exactly this address, so the pieces must stay where they are when
  // more are appended.
  MoffTriangle_t* Triangle(MeshTriangle_t* t, Vec3_t offset) {
    const MoffTriangle_t p{t, offset, 0, {}};
    DArrayAppend(&p, record->triangles);
    return static_cast<MoffTriangle_t*>(DArrayGetElement(record->triangles, record->triangles->count - 1));
  }
  // a0 to a1 is the stretch along the edge and c0 to c1 the stretch across it, positive to the
  // left of the direction from end0 to end1. Both are lengths in XY and may reach beyond the
  // edge's ends.
  MoffEdge_t* Edge(MeshEdge_t* e, float a0, float a1, float c0, float c1) {
    const MoffEdge_t p{e, a0, a1, c0, c1, 0, {}};
    DArrayAppend(&p, record->edges);
    return static_cast<MoffEdge_t*>(DArrayGetElement(record->edges, record->edges->count - 1));
  }
  // x and y are the disc's centre in absolute coordinates and need not match v. The vertex only
  // has to be there: a piece with a null vertex is refused when it is filed.
  MoffVertex_t* Vertex(MeshVertex_t* v, float x, float y, float r) {
    const MoffVertex_t p{v, x, y, r, 0};
    DArrayAppend(&p, record->vertices);
    return static_cast<MoffVertex_t*>(DArrayGetElement(record->vertices, record->vertices->count - 1));
  }
};

// Radius of a circle a little larger than the one around a cell. The half diagonal of a cell of
// size 1 is 0.7071 and this gives 0.7246, so a shape that touches the cell, even at a corner, is
// within the radius of its centre.
double CoverRadius(const MeshGrid_t* g) { return std::sqrt(2.1) * g->cellSize / 2 + 1e-6; }

// Cell (i, j) is stored at cells[i * ny + j], so i counts along x and j along y. The half added to
// each index moves from the cell's lower corner to its middle.
void Centre(const MeshGrid_t* g, int i, int j, double* x, double* y) {
  *x = g->xMin + (i + 0.5) * g->cellSize;
  *y = g->yMin + (j + 0.5) * g->cellSize;
}

// Projects the point on the segment's line and holds the parameter t within 0 and 1, so beyond an
// end the distance is to that end. For the point (5, 4) and the segment (0, 0) to (2, 0), t is 10
// / 4 = 2.5, held at 1, and the distance is hypot(-3, -4) = 5. A segment of length 0 keeps t at 0
// and gives the distance to its start.
double SegDist(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
  t = std::max(0.0, std::min(1.0, t));
  return std::hypot(ax + t * dx - px, ay + t * dy - py);
}

// Inside a triangle in XY (either winding, border included).
bool InsideXY(double px, double py, const Vec3_t c[3]) {
  // Cross product of each side with the point: the sign tells on which side of it the point lies.
  // For (0,0), (4,0), (0,4) and the point (1,1) the values are 4, 8 and 4, so it is inside. The
  // other winding turns all three negative, which is why both signs are accepted.
  double s[3];
  for (int k = 0; k < 3; ++k) {
    const Vec3_t& a = c[k];
    const Vec3_t& b = c[(k + 1) % 3];
    s[k] = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
  }
  return (s[0] >= 0 && s[1] >= 0 && s[2] >= 0) || (s[0] <= 0 && s[1] <= 0 && s[2] <= 0);
}

// The judge of the triangle rule: a side within R of the centre, or the centre inside.
bool TriangleJudge(double x, double y, const Vec3_t c[3], double R) {
  // The sides alone are not enough. In a triangle much larger than a cell, a centre deep inside is
  // farther than R from each side, and only the inside test finds it.
  for (int k = 0; k < 3; ++k)
    if (SegDist(x, y, c[k].x, c[k].y, c[(k + 1) % 3].x, c[(k + 1) % 3].y) <= R) return true;
  return InsideXY(x, y, c);
}

// The filing index range of an XY interval: the cells the interval touches,
// with a slack of 1e-6 cell, clamped to the grid.
void FilingRange(double a, double b, double origin, double size, int n, int* lo, int* hi) {
  *lo = std::max(0, static_cast<int>(std::trunc((a - origin) / size - 1e-6)));
  *hi = std::min(n - 1, static_cast<int>(std::trunc((b - origin) / size + 1e-6)));
}

// Whether cell (i, j) lies in the filing range of the points' XY box.
bool InRange(const MeshGrid_t* g, const Vec3_t* c, int n, int i, int j) {
  // Box of the n points in XY, started from the first point, so n must be at least 1. It serves
  // three triangle corners, four corners of an edge piece and the two opposite corners of a disc's
  // box.
  double xlo = c[0].x, xhi = c[0].x, ylo = c[0].y, yhi = c[0].y;
  for (int k = 1; k < n; ++k) {
    xlo = std::min(xlo, c[k].x), xhi = std::max(xhi, c[k].x);
    ylo = std::min(ylo, c[k].y), yhi = std::max(yhi, c[k].y);
  }
  int i0, i1, j0, j1;
  // The slack pulls in the cell below when the interval starts on a border. With origin 0 and cell
  // size 1, the interval 2.0 to 3.5 gives trunc(1.999999) = 1 up to trunc(3.500001) = 3, so cell 1
  // belongs to the range although it is only touched.
  FilingRange(xlo, xhi, g->xMin, g->cellSize, g->nx, &i0, &i1);
  FilingRange(ylo, yhi, g->yMin, g->cellSize, g->ny, &j0, &j1);
  return i >= i0 && i <= i1 && j >= j0 && j <= j1;
}

// Searches one kind of list, picked by the member pointer, in each cell and returns the flat
// indices i * ny + j of the cells that hold the piece. Cells without that list are passed over. As
// the result is a set, a piece filed twice in one cell still shows up once.
std::set<int> CellsHolding(const MeshGrid_t* g, DArrayPtr_t* MeshGridCell_t::*list, const void* piece) {
  std::set<int> cells;
  for (int c = 0; c < g->nx * g->ny; ++c) {
    const DArrayPtr_t* l = g->cells[c].*list;
    if (l == nullptr) continue;
    for (int k = 0; k < l->count; ++k)
      if (DArrayPtrGet(l, k) == piece) cells.insert(c);
  }
  return cells;
}

GridPtr PieceGrid(Geom_t* geom, const Box_t& box, double cell) {
  MeshGrid_t* g = nullptr;
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. After
  // a failure the returned pointer may be empty.
  EXPECT_EQ(GridCreate(kAllPieces, geom, &box, cell, nullptr, &g), ERR_OK);
  return GridPtr(g);
}

// Follows the lists of the offset kinds through their life: made on creation, added later by a
// reset, filled from the mesh's record and emptied again.
TEST(GridOffsetLists, MadeClearedAndResetPerKind) {
  GeomPtr geom = GeomOf(BuiltBox({0, 0, 0}, {4, 4, 1}));
  GridPtr g = PieceGrid(geom.get(), geom->box, 1.0);
  ASSERT_TRUE(g);
  for (int c = 0; c < g->nx * g->ny; ++c) {
    EXPECT_NE(g->cells[c].triangleOffsets, nullptr);
    EXPECT_NE(g->cells[c].edgeOffsets, nullptr);
    EXPECT_NE(g->cells[c].vertexOffsets, nullptr);
    // A kind that was not asked for has a null list, not an empty one, so code that walks the
    // cells has to know the grid's kinds or test for null.
    EXPECT_EQ(g->cells[c].triangles, nullptr);
  }
  // Only the requested kinds: triangle and edge pieces.
  const Box_t box = geom->box;
  MeshGrid_t* two = nullptr;
  ASSERT_EQ(GridCreate(MESH_GRID_TRIANGLE_OFFSETS | MESH_GRID_EDGE_OFFSETS, geom.get(), &box, 1.0, nullptr, &two),
            ERR_OK);
  GridPtr twoOwner(two);
  EXPECT_NE(two->cells[0].edgeOffsets, nullptr);
  EXPECT_EQ(two->cells[0].vertexOffsets, nullptr);
  // The reset brings in a kind the grid was made without, so the set of lists is not fixed at
  // creation.
  ASSERT_EQ(GridResetLists(MESH_GRID_VERTEX_OFFSETS, geom.get(), two), ERR_OK);
  EXPECT_NE(two->cells[0].vertexOffsets, nullptr);

  Mesh_t* mesh = FirstMesh(geom.get());
  Pieces pieces(mesh);
  // With an offset of zero each piece covers the same place as its triangle.
  for (int k = 0; k < mesh->triangleCount; ++k) pieces.Triangle(&mesh->triangles[k], {0, 0, 0});
  ASSERT_EQ(GridFill(MESH_GRID_TRIANGLE_OFFSETS, geom.get(), g.get()), ERR_OK);
  int filed = 0;
  for (int c = 0; c < g->nx * g->ny; ++c) filed += g->cells[c].triangleOffsets->count;
  // More entries than pieces, because a piece is entered in each cell it reaches and the sides of
  // this box are several cells long.
  EXPECT_GT(filed, mesh->triangleCount);
  // Clearing counts as a change of the grid, so the stamp must grow even though the lists
  // themselves stay allocated, as the read of count further down relies on.
  const int32_t stamp = g->stamp;
  ASSERT_EQ(GridClearLists(MESH_GRID_TRIANGLE_OFFSETS, g.get()), ERR_OK);
  EXPECT_GT(g->stamp, stamp);
  for (int c = 0; c < g->nx * g->ny; ++c) EXPECT_EQ(g->cells[c].triangleOffsets->count, 0);
  // A mesh without offset record is skipped.
  mesh->offsetData = nullptr;
  EXPECT_EQ(GridFill(kAllPieces, geom.get(), g.get()), ERR_OK);
  // Hung back on the mesh, so that the refusal tested next comes from the missing lists and not
  // from a mesh that has no record to file.
  mesh->offsetData = pieces.record;
  // A grid without the piece lists refuses the filing.
  MeshGrid_t* plain = nullptr;
  ASSERT_EQ(GridCreate(MESH_GRID_TRIANGLES, geom.get(), &box, 1.0, nullptr, &plain), ERR_OK);
  GridPtr plainOwner(plain);
  EXPECT_EQ(GridFill(MESH_GRID_TRIANGLE_OFFSETS, geom.get(), plain), ERR_BAD_ARG);
}

TEST(GridAddTriangleOffset, FiledAsTheShiftedTriangleWithItsZBand) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {1, 1, 0}, {3, 1, 0}, {1, 4, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr geom = GeomOf(std::move(m));
  Mesh_t* mesh = FirstMesh(geom.get());
  Pieces pieces(mesh);
  // The shift moves the corners to (3.3, 1.4), (5.3, 1.4) and (3.3, 4.4). 2.3 is 4.6 cells of 0.5,
  // so the piece does not sit in its cells the way the unshifted triangle does.
  const Vec3_t offset{2.3, 0.4, 0};
  MoffTriangle_t* piece = pieces.Triangle(&mesh->triangles[0], offset);
  const Box_t box{{0, 0, -1}, {10, 10, 1}};
  GridPtr g = PieceGrid(geom.get(), box, 0.5);
  ASSERT_TRUE(g);
  ASSERT_EQ(GridAddTriangleOffset(g.get(), piece), ERR_OK);
  Vec3_t v[3], c[3];
  // c receives the shifted corners, the ones the filing goes by.
  ASSERT_EQ(MoffTriangleCorners(piece, v, c), ERR_OK);
  const std::set<int> filed = CellsHolding(g.get(), &MeshGridCell_t::triangleOffsets, piece);
  const double R = CoverRadius(g.get());
  int expected = 0;
  for (int i = 0; i < g->nx; ++i) {
    for (int j = 0; j < g->ny; ++j) {
      double x, y;
      Centre(g.get(), i, j, &x, &y);
      // Both conditions are needed: the index range of the piece's box and the distance of the
      // cell's centre. Each cell of the grid is compared, so a cell filed too much fails the test
      // just as a missing one does.
      const bool want = InRange(g.get(), c, 3, i, j) && TriangleJudge(x, y, c, R);
      expected += want;
      EXPECT_EQ(filed.count(i * g->ny + j) == 1, want) << i << "," << j;
    }
  }
  EXPECT_EQ(static_cast<int>(filed.size()), expected);
  // Cells near the unshifted first corner only are not filed.
  int32_t i = 0, j = 0;
  // The shifted piece starts at x = 3.3, so this point is 2.8 away from it, while the cover radius
  // for a cell of 0.5 is only about 0.36.
  const Vec3_t far{0.5, 4.0, 0};
  GridCellOfPoint(g.get(), &far, &i, &j);
  EXPECT_EQ(filed.count(i * g->ny + j), 0u);

  // Outside the z band, hidden, null: nothing.
  MoffTriangle_t high = *piece;
  // The corners have z = 0, so the offset lifts the whole piece to z = 5, well above the box's top
  // of 1. The grid is asked for the address of this copy, not of the original piece.
  high.offset.z = 5;
  GridPtr g2 = PieceGrid(geom.get(), box, 0.5);
  EXPECT_EQ(GridAddTriangleOffset(g2.get(), &high), ERR_OK);
  EXPECT_TRUE(CellsHolding(g2.get(), &MeshGridCell_t::triangleOffsets, &high).empty());
  // The hidden flag sits on the source triangle, not on the piece, and is read when the piece is
  // filed. The call still succeeds and files nothing.
  mesh->triangles[0].flags |= MESH_F_HIDDEN;
  EXPECT_EQ(GridAddTriangleOffset(g2.get(), piece), ERR_OK);
  EXPECT_TRUE(CellsHolding(g2.get(), &MeshGridCell_t::triangleOffsets, piece).empty());
  // A null grid or piece is accepted here and does nothing, unlike the edge and vertex versions,
  // which answer the same with ERR_BAD_ARG.
  EXPECT_EQ(GridAddTriangleOffset(nullptr, piece), ERR_OK);
  EXPECT_EQ(GridAddTriangleOffset(g2.get(), nullptr), ERR_OK);
}

TEST(GridAddEdgeOffset, QuadrilateralSplitAlongC0C3) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {2, 2, 0.5}, {7, 4, 0.5}, {2, 6, 0.5});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr geom = GeomOf(std::move(m));
  Mesh_t* mesh = FirstMesh(geom.get());
  Pieces pieces(mesh);
  const Box_t box{{0, 0, 0}, {10, 10, 1}};
  // A skewed piece: along -0.3 .. L + 0.6, across -0.8 .. 1.7 (wider on the left).
  MeshEdge_t* edge = nullptr;
  // Both slanting sides of the triangle qualify, with 5 in x and 2 in y, and the last one found is
  // used. The upright side from (2, 6) to (2, 2) fails on x. Either slanting side does, since the
  // expected cells are worked out from the piece's own corners.
  for (int k = 0; k < mesh->edgeCount; ++k)
    if (std::fabs(mesh->edges[k].end0->z - 0.5) < 1e-9 &&
        std::fabs(mesh->edges[k].end0->y - mesh->edges[k].end1->y) > 1.5 &&
        std::fabs(mesh->edges[k].end0->x - mesh->edges[k].end1->x) > 4)
      edge = &mesh->edges[k];
  ASSERT_NE(edge, nullptr);
  const double L = std::hypot(edge->end1->x - edge->end0->x, edge->end1->y - edge->end0->y);
  MoffEdge_t* piece = pieces.Edge(edge, -0.3f, static_cast<float>(L + 0.6), -0.8f, 1.7f);
  // Three cell sizes, so that the piece is tried when it is many cells wide and when it is only
  // two or three.
  for (double cell : {0.25, 0.5, 1.0}) {
    GridPtr g = PieceGrid(geom.get(), box, cell);
    ASSERT_EQ(GridAddEdgeOffset(g.get(), piece), ERR_OK);
    Vec3_t c[4];
    MoffEdgeCorners(piece, c);
    // The two halves share the side from c[0] to c[3]. A cell reached by both is expected only
    // once, because the piece is entered once per cell and not once per half.
    const Vec3_t first[3] = {c[0], c[1], c[3]};
    const Vec3_t second[3] = {c[2], c[3], c[0]};
    const double R = CoverRadius(g.get());
    const std::set<int> filed = CellsHolding(g.get(), &MeshGridCell_t::edgeOffsets, piece);
    int expected = 0;
    for (int i = 0; i < g->nx; ++i) {
      for (int j = 0; j < g->ny; ++j) {
        double x, y;
        Centre(g.get(), i, j, &x, &y);
        // The index range comes from the box of all four corners, while the distance is judged for
        // each half on its own. A range taken per half could leave out border cells that are
        // filed.
        const bool want =
            InRange(g.get(), c, 4, i, j) && (TriangleJudge(x, y, first, R) || TriangleJudge(x, y, second, R));
        expected += want;
        EXPECT_EQ(filed.count(i * g->ny + j) == 1, want) << cell << ": " << i << "," << j;
      }
    }
    EXPECT_EQ(static_cast<int>(filed.size()), expected);
    // The piece lies left of its edge by more than right: the cell under
    // the left offset's middle holds it, one as far on the right does not.
    const double dx = (edge->end1->x - edge->end0->x) / L, dy = (edge->end1->y - edge->end0->y) / L;
    const double mx = (edge->end0->x + edge->end1->x) / 2, my = (edge->end0->y + edge->end1->y) / 2;
    // The left point is 1.5 from the edge, inside the piece's reach of 1.7. The right one is 1.5
    // plus two cells away, where the piece ends at 0.8: with a cell of 0.25 that is 2.0, leaving a
    // gap of 1.2 against a cover radius of about 0.18.
    const Vec3_t left{mx - dy * 1.5, my + dx * 1.5, 0}, right{mx + dy * (1.5 + 2 * cell), my - dx * (1.5 + 2 * cell), 0};
    int32_t i = 0, j = 0;
    GridCellOfPoint(g.get(), &left, &i, &j);
    EXPECT_EQ(filed.count(i * g->ny + j), 1u) << cell;
    GridCellOfPoint(g.get(), &right, &i, &j);
    EXPECT_EQ(filed.count(i * g->ny + j), 0u) << cell;
  }
  // No z band for edge pieces: a grid whose band misses the edge still files it.
  MeshGrid_t* low = nullptr;
  // The edge lies at z = 0.5, far above this band. A triangle piece so far outside its band would
  // be dropped.
  const double band[2] = {-5, -4};
  ASSERT_EQ(GridCreate(kAllPieces, geom.get(), &box, 1.0, band, &low), ERR_OK);
  GridPtr lowOwner(low);
  ASSERT_EQ(GridAddEdgeOffset(low, piece), ERR_OK);
  EXPECT_FALSE(CellsHolding(low, &MeshGridCell_t::edgeOffsets, piece).empty());
  // Bad arguments and skipped pieces.
  EXPECT_EQ(GridAddEdgeOffset(nullptr, piece), ERR_BAD_ARG);
  EXPECT_EQ(GridAddEdgeOffset(low, nullptr), ERR_BAD_ARG);
  // A piece without an edge has nothing to take its corners from and is an error, while a piece on
  // a hidden edge is passed over with ERR_OK.
  MoffEdge_t orphan{nullptr, 0, 1, 0, 1, 0, {}};
  EXPECT_EQ(GridAddEdgeOffset(low, &orphan), ERR_BAD_ARG);
  GridPtr g = PieceGrid(geom.get(), box, 1.0);
  edge->flags |= MESH_F_HIDDEN;
  EXPECT_EQ(GridAddEdgeOffset(g.get(), piece), ERR_OK);
  EXPECT_TRUE(CellsHolding(g.get(), &MeshGridCell_t::edgeOffsets, piece).empty());
}

// Seen from above, an upright edge is a single point, so it gives no direction for along and
// across and no quadrilateral can be laid out. The piece is skipped without an error, so one such
// edge does not stop a larger filing.
TEST(GridAddEdgeOffset, VerticalEdgeHasNoFrameAndIsNotFiled) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {1, 1, 0}, {1, 1, 1}, {2, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr geom = GeomOf(std::move(m));
  Mesh_t* mesh = FirstMesh(geom.get());
  Pieces pieces(mesh);
  MeshEdge_t* vertical = nullptr;
  // Exact comparison is fine here: both ends have the same literal 1 for x and y, and nothing has
  // been computed from it.
  for (int k = 0; k < mesh->edgeCount; ++k)
    if (mesh->edges[k].end0->x == mesh->edges[k].end1->x && mesh->edges[k].end0->y == mesh->edges[k].end1->y)
      vertical = &mesh->edges[k];
  ASSERT_NE(vertical, nullptr);
  MoffEdge_t* piece = pieces.Edge(vertical, -1, 1, -1, 1);
  const Box_t box{{0, 0, 0}, {3, 3, 1}};
  GridPtr g = PieceGrid(geom.get(), box, 0.5);
  ASSERT_EQ(GridAddEdgeOffset(g.get(), piece), ERR_OK);
  EXPECT_TRUE(CellsHolding(g.get(), &MeshGridCell_t::edgeOffsets, piece).empty());
}

// A disc is filed by its distance to the cell's centre, with the cover radius added to its own.
// Each expected set is worked out again from the centre and radius and compared over the whole
// grid.
TEST(GridAddVertexOffset, DiscReachAndCellBorders) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {1, 1, 0}, {3, 1, 0}, {1, 4, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr geom = GeomOf(std::move(m));
  Mesh_t* mesh = FirstMesh(geom.get());
  Pieces pieces(mesh);
  const Box_t box{{0, 0, 0}, {10, 10, 1}};
  GridPtr g = PieceGrid(geom.get(), box, 1.0);
  // Centres on a cell border, in a cell's middle, and a disc of radius 0.
  const struct {
    // With a cell of 1, the disc of radius 0 at (3, 3) sits where four cells meet. Their centres
    // are 0.7071 away and the cover radius is 0.7246, so all four hold it. A radius of exactly
    // half the diagonal would leave this to rounding.
    float x, y, r;
  } discs[] = {{4.0f, 5.0f, 1.3f}, {5.5f, 5.5f, 0.2f}, {3.0f, 3.0f, 0.0f}, {7.25f, 2.5f, 2.75f}};
  for (const auto& d : discs) {
    // The border cases are relative to the grid's origin (the box grown by one cell).
    const float x = static_cast<float>(g->xMin) + d.x, y = static_cast<float>(g->yMin) + d.y;
    MoffVertex_t* piece = pieces.Vertex(&mesh->vertices[0], x, y, d.r);
    ASSERT_EQ(GridAddVertexOffset(g.get(), piece), ERR_OK);
    const std::set<int> filed = CellsHolding(g.get(), &MeshGridCell_t::vertexOffsets, piece);
    // For the disc at (4, 5) with radius 1.3 this is 2.0246. The range of its box takes in cells 2
    // to 5 in x and 3 to 6 in y. The centre of cell (2, 3) is at (2.5, 3.5), with a squared
    // distance of 4.5 against 4.099, so that corner is left out, while cell (2, 4) with 2.5 is
    // kept.
    const double reach = CoverRadius(g.get()) + d.r;
    int expected = 0;
    for (int i = 0; i < g->nx; ++i) {
      for (int j = 0; j < g->ny; ++j) {
        double cx, cy;
        Centre(g.get(), i, j, &cx, &cy);
        const double dist2 = (cx - x) * (cx - x) + (cy - y) * (cy - y);
        const Vec3_t span[2] = {{x - d.r, y - d.r, 0}, {x + d.r, y + d.r, 0}};
        const bool want = InRange(g.get(), span, 2, i, j) && dist2 < reach * reach + 1e-14;
        expected += want;
        EXPECT_EQ(filed.count(i * g->ny + j) == 1, want) << d.x << "," << d.y << ": " << i << "," << j;
      }
    }
    EXPECT_EQ(static_cast<int>(filed.size()), expected);
    // Without this, a disc that fell outside the grid would pass with nothing expected and nothing
    // filed.
    EXPECT_GE(expected, 1);
  }
  EXPECT_EQ(GridAddVertexOffset(nullptr, nullptr), ERR_BAD_ARG);
  MoffVertex_t orphan{nullptr, 1, 1, 1, 0};
  EXPECT_EQ(GridAddVertexOffset(g.get(), &orphan), ERR_BAD_ARG);
}

// Random pieces over a small mesh: each collected once along random
// segments, exactly those the judge keeps, and no mark left behind.
TEST(GridCollectAlongSegment, OffsetPiecesOnceUnmarkedAndJudged) {
  MeshPtr m = NewMesh(256);
  // A fixed seed, so each run draws the same pieces and a failing trial can be repeated. Adding,
  // dropping or reordering a draw changes the numbers after it.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0.0, 10.0), small(-0.6, 0.6);
  for (int k = 0; k < 60; ++k) {
    const double x = u(rng), y = u(rng);
    // Drawn last corner first, as the triangles were first drawn.
    const double x2 = x + small(rng), x1 = x + 0.8 + small(rng), y1 = y + small(rng);
    AddTri(m.get(), {x, y, 0.2}, {x1, y1, 0.3}, {x2, y + 0.9, 0.4});
  }
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr geom = GeomOf(std::move(m));
  Mesh_t* mesh = FirstMesh(geom.get());
  Pieces pieces(mesh);
  for (int k = 0; k < mesh->triangleCount; ++k)
    pieces.Triangle(&mesh->triangles[k], {small(rng), small(rng), 0});
  // The pieces' numbers are drawn last argument first, as first generated.
  for (int k = 0; k < mesh->edgeCount; ++k) {
    // Drawn into named values first, because C++ leaves open in which order the arguments of a
    // call are evaluated. The ranges also keep each pair in order: t0 lies between -1.0 and -0.4
    // and t1 between 0.4 and 1.0, lo is at most 0 and hi at least 0.4.
    const float t1 = static_cast<float>(0.7 + small(rng) / 2), t0 = static_cast<float>(-0.7 + small(rng) / 2);
    const float hi = static_cast<float>(1.0 + small(rng)), lo = static_cast<float>(small(rng) - 0.6);
    pieces.Edge(&mesh->edges[k], lo, hi, t0, t1);
  }
  for (int k = 0; k < mesh->vertexCount; ++k) {
    // Used as the disc's radius despite its name. It lies between 0.2 and 0.8, so no disc is
    // empty.
    const float z = static_cast<float>(0.5 + small(rng) / 2);
    const float y = static_cast<float>(mesh->vertices[k].y + small(rng));
    const float x = static_cast<float>(mesh->vertices[k].x + small(rng));
    pieces.Vertex(&mesh->vertices[k], x, y, z);
  }
  const Box_t box = geom->box;
  MeshGrid_t* g = nullptr;
  // Starting from a null grid, the update both makes the grid and files the pieces, so the whole
  // record has to be complete before this call.
  ASSERT_EQ(GridUpdate(kAllPieces, geom.get(), &box, 0.7, &g), ERR_OK);
  GridPtr owner(g);
  Array_t* hits = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(GridHit_t), 64, 64, &hits), ERR_OK);
  const double R = CoverRadius(g);
  // 1, -1 or 0 for a point left of, right of or on the line through a and b. When a and b are the
  // same point the result is 0 for any p.
  auto side = [](const Vec3_t& a, const Vec3_t& b, const Vec3_t& p) {
    const double s = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return s > 0 ? 1 : (s < 0 ? -1 : 0);
  };
  // True when all corners lie strictly on the same side of the whole line, not just of the
  // segment. A first corner on the line gives false at once, so a piece that only touches the line
  // is kept. How far along the line a piece may lie is limited by the cells that are visited, not
  // here.
  auto oneSide = [&](const Vec3_t& a, const Vec3_t& b, const Vec3_t* c, int n) {
    const int s0 = side(a, b, c[0]);
    if (s0 == 0) return false;
    for (int k = 1; k < n; ++k)
      if (side(a, b, c[k]) != s0) return false;
    return true;
  };
  for (int trial = 0; trial < 40; ++trial) {
    Vec3_t p0{u(rng), u(rng), 0}, p1{u(rng), u(rng), 0};
    // With no direction to judge by, triangle and edge pieces cannot be ruled out by side. Each
    // one in a cell near the point is then expected, while the discs are still judged by distance.
    if (trial == 0) p1 = p0;  // a point
    ArrayClear(hits);
    ASSERT_EQ(GridCollectAlongSegment(kAllPieces, &p0, &p1, g, hits), ERR_OK);
    std::set<const void*> got;
    for (int k = 0; k < hits->count; ++k) {
      const GridHit_t* h = static_cast<const GridHit_t*>(ArrayAt(hits, k));
      // A piece usually lies in several cells along the segment, so without some guard it would be
      // reported once per cell.
      EXPECT_TRUE(got.insert(h->element).second) << "duplicate at trial " << trial;
      EXPECT_TRUE(h->kind == MESH_GRID_TRIANGLE_OFFSETS || h->kind == MESH_GRID_EDGE_OFFSETS ||
                  h->kind == MESH_GRID_VERTEX_OFFSETS);
    }
    // The judge: a piece filed in a cell near the segment (the cells of the
    // segment's index box whose centre lies within R) that passes its test.
    std::set<const void*> want;
    int32_t i0, i1, j0, j1;
    const double range[4] = {std::min(p0.x, p1.x), std::max(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.y, p1.y)};
    GridCellRange(g, range, &i0, &i1, &j0, &j1);
    for (int i = i0; i <= i1; ++i) {
      for (int j = j0; j <= j1; ++j) {
        double cx, cy;
        Centre(g, i, j, &cx, &cy);
        // The same radius as for the filing. Cells of the index box that lie away from a slanting
        // segment are left out, and pieces found only there are not expected.
        if (SegDist(cx, cy, p0.x, p0.y, p1.x, p1.y) > R) continue;
        const MeshGridCell_t& cell = g->cells[i * g->ny + j];
        for (int k = 0; k < cell.triangleOffsets->count; ++k) {
          auto* piece = static_cast<MoffTriangle_t*>(DArrayPtrGet(cell.triangleOffsets, k));
          Vec3_t v[3], c[3];
          ASSERT_EQ(MoffTriangleCorners(piece, v, c), ERR_OK);
          if (!oneSide(p0, p1, c, 3)) want.insert(piece);
        }
        for (int k = 0; k < cell.edgeOffsets->count; ++k) {
          auto* piece = static_cast<MoffEdge_t*>(DArrayPtrGet(cell.edgeOffsets, k));
          Vec3_t c[4];
          MoffEdgeCorners(piece, c);
          if (!oneSide(p0, p1, c, 4)) want.insert(piece);
        }
        for (int k = 0; k < cell.vertexOffsets->count; ++k) {
          auto* piece = static_cast<MoffVertex_t*>(DArrayPtrGet(cell.vertexOffsets, k));
          // Unlike the other two kinds, a disc is measured against the segment itself, ends
          // included, with a slack of 1e-6 for discs that just touch it.
          if (SegDist(piece->centreX, piece->centreY, p0.x, p0.y, p1.x, p1.y) <= piece->radius + 1e-6)
            want.insert(piece);
        }
      }
    }
    EXPECT_EQ(got, want) << "trial " << trial;
    // A mark left on a piece would make a later walk take it for one already reported. The check
    // runs after each trial, so the trial that left it is the one that fails.
    for (int k = 0; k < pieces.record->triangles->count; ++k)
      EXPECT_EQ(static_cast<MoffTriangle_t*>(DArrayGetElement(pieces.record->triangles, k))->flags, 0);
    for (int k = 0; k < pieces.record->edges->count; ++k)
      EXPECT_EQ(static_cast<MoffEdge_t*>(DArrayGetElement(pieces.record->edges, k))->flags, 0);
    for (int k = 0; k < pieces.record->vertices->count; ++k)
      EXPECT_EQ(static_cast<MoffVertex_t*>(DArrayGetElement(pieces.record->vertices, k))->flags, 0);
  }
  // Only the kinds asked for.
  ArrayClear(hits);
  const Vec3_t a{0, 5, 0}, b{10, 5, 0};
  ASSERT_EQ(GridCollectAlongSegment(MESH_GRID_VERTEX_OFFSETS, &a, &b, g, hits), ERR_OK);
  for (int k = 0; k < hits->count; ++k)
    EXPECT_EQ(static_cast<const GridHit_t*>(ArrayAt(hits, k))->kind, MESH_GRID_VERTEX_OFFSETS);
  ArrayFree(hits);
}

// A walk keeps a copy of the cells' piece lists; a piece filed after a walk,
// of every kind, is found by the next walk, and emptied lists give nothing.
TEST(GridCollectAlongSegment, PiecesFiledAfterAWalkAreFound) {
  // Two triangles far apart: the near one gives the grid a piece from the start, and the pieces of
  // the far one are filed by hand after the first walk.
  MeshPtr m = NewMesh();
  AddTri(m.get(), {1, 1, 0}, {2, 1, 0}, {1, 2, 0});
  AddTri(m.get(), {6, 6, 0}, {7, 6, 0}, {6, 7, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr geom = GeomOf(std::move(m));
  Mesh_t* mesh = FirstMesh(geom.get());
  Pieces pieces(mesh);
  MeshTriangle_t* near = &mesh->triangles[0];
  MeshTriangle_t* far = &mesh->triangles[1];
  // The test depends on which triangle is which, so this stops it if building the topology has put
  // them in another order.
  ASSERT_LT(near->e0->end0->x, 3.0);
  ASSERT_GT(far->e0->end0->x, 5.0);
  pieces.Triangle(near, {0, 0, 0});
  const Box_t box = geom->box;
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridUpdate(kAllPieces, geom.get(), &box, 0.5, &g), ERR_OK);
  GridPtr owner(g);
  Array_t* hits = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(GridHit_t), 16, 16, &hits), ERR_OK);
  // Through the far triangle, across it in x at y = 6.3.
  const Vec3_t a{5.5, 6.3, 0}, b{7.5, 6.3, 0};
  auto collect = [&]() {
    ArrayClear(hits);
    EXPECT_EQ(GridCollectAlongSegment(kAllPieces, &a, &b, g, hits), ERR_OK);
    std::set<const void*> got;
    for (int k = 0; k < hits->count; ++k) got.insert(static_cast<const GridHit_t*>(ArrayAt(hits, k))->element);
    return got;
  };
  // This first walk finds nothing but makes the grid's copy of the piece lists. A stale copy would
  // then hide the pieces filed next.
  EXPECT_TRUE(collect().empty());
  ASSERT_NE(g->pieceBoxes, nullptr);  // the walk copied its cells
  struct Case {
    const char* kind;
    // Files the piece when it is called and not when the table is built, so the walks between the
    // cases see the pieces arrive one at a time.
    std::function<const void*()> file;
  };
  MeshEdge_t* edge = far->e0;
  MeshVertex_t* vertex = edge->end0;
  const Case cases[] = {
      {"triangle", [&]() -> const void* {
         // Adding to the record alone does not reach a grid that is already filled, so the piece
         // is also filed by hand.
         MoffTriangle_t* p = pieces.Triangle(far, {0, 0, 0});
         EXPECT_EQ(GridAddTriangleOffset(g, p), ERR_OK);
         return p;
       }},
      {"edge", [&]() -> const void* {
         MoffEdge_t* p = pieces.Edge(edge, -0.2f, 1.2f, -0.4f, 0.4f);
         EXPECT_EQ(GridAddEdgeOffset(g, p), ERR_OK);
         return p;
       }},
      {"vertex", [&]() -> const void* {
         // The centre is at y = 6.5 and the segment at 6.3. The distance of 0.2 is within the
         // radius of 0.4, so the walk has to report the disc.
         MoffVertex_t* p = pieces.Vertex(vertex, static_cast<float>(vertex->x), 6.5f, 0.4f);
         EXPECT_EQ(GridAddVertexOffset(g, p), ERR_OK);
         return p;
       }},
  };
  std::set<const void*> filed;
  for (const Case& c : cases) {
    // The set grows with each case, so a new piece must be found and the earlier ones must still
    // be there. The first walk after the filing needs a new copy and the second one can use it
    // again.
    filed.insert(c.file());
    EXPECT_EQ(collect(), filed) << c.kind;
    EXPECT_EQ(collect(), filed) << c.kind << ", the copy reused";
  }
  // Clearing one kind drops the copy for all three, because it is shared. The next walk has to
  // make it anew from the lists that are still filled.
  ASSERT_EQ(GridClearLists(MESH_GRID_EDGE_OFFSETS, g), ERR_OK);
  EXPECT_EQ(g->pieceBoxes, nullptr);
  EXPECT_EQ(collect().size(), 2u);  // the triangle and the vertex piece
  ASSERT_EQ(GridResetLists(kAllPieces, geom.get(), g), ERR_OK);
  EXPECT_TRUE(collect().empty());
  ArrayFree(hits);
}

// The counts are per cell: the largest and smallest number of pieces of a kind in one cell, not
// the totals for the grid.
TEST(GridLogStatistics, PieceCountsAndMemory) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {1, 1, 0}, {3, 1, 0}, {1, 3, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr geom = GeomOf(std::move(m));
  Mesh_t* mesh = FirstMesh(geom.get());
  Pieces pieces(mesh);
  // Two triangle pieces over the same place, one edge piece, no vertex piece.
  pieces.Triangle(&mesh->triangles[0], {0, 0, 0});
  pieces.Triangle(&mesh->triangles[0], {0, 0, 0});
  pieces.Edge(&mesh->edges[0], 0, 1, -0.1f, 0.1f);
  const Box_t box{{0, 0, 0}, {4, 4, 1}};
  GridPtr g = PieceGrid(geom.get(), box, 1.0);
  ASSERT_EQ(GridFill(kAllPieces, geom.get(), g.get()), ERR_OK);
  // Taken from the cells first, so a wrong log line can be told from a wrong filing.
  int maxT = 0, maxE = 0;
  for (int c = 0; c < g->nx * g->ny; ++c) {
    maxT = std::max(maxT, g->cells[c].triangleOffsets->count);
    maxE = std::max(maxE, g->cells[c].edgeOffsets->count);
  }
  EXPECT_EQ(maxT, 2);
  EXPECT_EQ(maxE, 1);
  // The process number in the name keeps test runs at the same time from writing to each other's
  // log.
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("quenlow_grid_piece_statistics_" + std::to_string(getpid()) + ".log");
  const std::u16string name = path.u16string();
  LogSetFile(name.c_str());
  GridLogStatistics(g.get());
  LogResetForTests();
  std::ifstream in(path);
  std::vector<std::string> lines;
  // Cuts off what the log puts before the message, up to and including the first colon and space.
  // Later colons belong to the message and stay.
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(": ") + 2));
  std::filesystem::remove(path);
  // ASSERT, because the lines are indexed below and reading past a shorter log would be undefined.
  ASSERT_EQ(lines.size(), 4u);
  char expect[64];
  snprintf(expect, sizeof(expect), "Grid Statistics: %d X %d ", g->nx, g->ny);
  EXPECT_EQ(lines[0], expect);
  EXPECT_EQ(lines[1], "Maxtcount: 2, Maxecount: 1, Maxvcount: 0");
  // Empty cells do not count for the minimum, or the first number would be 0 in a grid with cells
  // far from the triangle. A kind with no pieces at all keeps the starting value of 1000000.
  EXPECT_EQ(lines[2], "Mintcount: 2, Minecount: 1, Minvcount: 1000000");
  // Memory: the cell array plus every piece list's blocks.
  uint64_t bytes = sizeof(MeshGridCell_t) * static_cast<uint64_t>(g->nx * g->ny);
  for (int c = 0; c < g->nx * g->ny; ++c)
    bytes += DArrayPtrMemorySize(g->cells[c].triangleOffsets) + DArrayPtrMemorySize(g->cells[c].edgeOffsets) +
             DArrayPtrMemorySize(g->cells[c].vertexOffsets);
  // The division drops the remainder, so the log shows whole units: 2047 bytes would be given as
  // 1.
  EXPECT_EQ(lines[3], "Memory for Grid Cells:  " + std::to_string(bytes / 1024) + "  Kb");
}

}  // namespace

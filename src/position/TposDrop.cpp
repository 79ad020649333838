/*
 * Finds how far a vertical tool can come down at a query x, y before it touches the mesh. Elements
 * near the query become candidates with an upper bound for the tip; they are tried from the
 * highest bound down, and the search ends once a bound cannot beat the best tip. Visit marks keep
 * an element filed in several grid cells from being tried again within one drop. The marks live in
 * the mesh under a fresh stamp, or in a separate set, which is how the batch drop shares one mesh
 * between threads. FinishDrop comes last, since the search works without the allowance.
 */
#include "position/TposDrop.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "base/cv.h"
#include "base/ring.h"
#include "base/tol.h"
#include "mesh/MeshMeasure.h"
#include "mesh/Tri.h"
#include "position/MoffForMill.h"
#include "position/TposCont.h"
#include "position/internal/TposMarks.h"
#include "position/internal/TposPlane.h"
#include "position/internal/TposSegment.h"
#include "position/internal/TposSolvers.h"
#include "position/TposShape.h"
#include "position/TposStrip.h"
#include "surface/Geom.h"
#include "tools/mtoolShape.h"

namespace {

constexpr const char* kSrc = "TposDrop";

// A candidate bound must beat the best height by this to be evaluated.
constexpr double kBoundMargin = 1e-14;
// Edge bit of a silhouette edge (marked by the part's silhouette marking).
constexpr int32_t kEdgeSilhouette = 0x4;
// Threshold of TposCollectAll.
constexpr double kCollectAllThreshold = -1e10;
// A candidate whose highest possible tip lies this far below the best is
// skipped: the bound and the contact come from different solvers.
constexpr double kTightSlack = 1e-9;
// Points a batch worker takes at a time: neighbours share cells.
constexpr int64_t kBatchBlock = 64;

// The triangles under the tool's square, per thread, kept between drops.
std::vector<const MeshGridBoxEntry_t*>& TriangleScratch() {
  // The buffer keeps its capacity between drops, and a thread has its own, so batch workers do not
  // meet in it. The next grid drop on the same thread empties it, so a reference must not be held
  // beyond one drop.
  thread_local std::vector<const MeshGridBoxEntry_t*> scratch;
  return scratch;
}

bool Finite2(const double q[2]) { return std::isfinite(q[0]) && std::isfinite(q[1]); }

// A triangle's stored normal may point down, while a contact normal has to point towards the tool
// above.
Vec3_t Upward(const Vec3_t& n) { return n.z < 0.0 ? Vec3_t{-n.x, -n.y, -n.z} : n; }

// The bit is cleared first: a contact of the cutting part may replace an earlier one of the shank
// in the same record.
void SetShank(TposResult_t* result, int32_t shank) {
  result->flags = (result->flags & ~TPOS_F_SHANK) | (shank != 0 ? TPOS_F_SHANK : 0u);
}

// The square is ordered x min, x max, y min, y max. Boxes that only touch it count as overlapping.
bool OverlapsXY(const Box_t& box, const double square[4]) {
  return !(box.max[0] < square[0] || box.min[0] > square[1] || box.max[1] < square[2] || box.min[1] > square[3]);
}

// Cells with the same i lie side by side: with ny = 10, cell (3, 4) is at 3 * 10 + 4 = 34. The
// product is taken in 64 bits, and i and j must already be inside the grid.
MeshGridCell_t* Cell(MeshGrid_t* grid, int32_t i, int32_t j) {
  return &grid->cells[static_cast<int64_t>(i) * grid->ny + j];
}

// Calls f on every element of one list of the cells in the range.
template <class F>
void ForCells(MeshGrid_t* grid, int32_t i0, int32_t i1, int32_t j0, int32_t j1, DArrayPtr_t* MeshGridCell_t::*list,
              F f) {
  // The range is cut to the grid, so an empty or outlying range calls f for nothing. f cannot stop
  // the walk; the collectors keep their first failure in rc and let the remaining calls pass.
  if (grid == nullptr || grid->cells == nullptr) return;
  i0 = std::max(i0, 0), j0 = std::max(j0, 0);
  i1 = std::min(i1, grid->nx - 1), j1 = std::min(j1, grid->ny - 1);
  for (int32_t i = i0; i <= i1; ++i) {
    for (int32_t j = j0; j <= j1; ++j) {
      const DArrayPtr_t* a = Cell(grid, i, j)->*list;
      if (a == nullptr) continue;
      // The slot found last is handed back for the next step, so it must start at null for a new
      // list.
      void** slot = nullptr;
      for (int32_t k = 0; k < a->count; ++k) {
        slot = DArrayPtrNextSlot(a, k, slot);
        if (slot != nullptr && *slot != nullptr) f(*slot);
      }
    }
  }
}

ErrorKind AddCandidate(double bound, int32_t kind, void* element, Array_t* candidates) {
  const TposCandidate_t c{bound, kind, element};
  const ErrorKind rc = ArrayAdd(&c, candidates);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The tip is the lowest point of the tool, so a vertex cannot push it above its own z, and that z
// serves as the bound. The vertex is marked before the height test: one that is too low is not
// looked at again from another cell.
ErrorKind CollectVertices(TposMarks& marks, MeshGrid_t* grid, const double query[2], const MTool_t* tool,
                          double threshold, int32_t i0, int32_t i1, int32_t j0, int32_t j1, Array_t* candidates) {
  const double R = TposSearchReach(MToolMaxRadius(0.0, tool));
  ErrorKind rc = ERR_OK;
  ForCells(grid, i0, i1, j0, j1, &MeshGridCell_t::vertices, [&](void* e) {
    auto* v = static_cast<MeshVertex_t*>(e);
    if (rc != ERR_OK || marks.Seen(&v->visit, v) || v->z < threshold) return;
    const double dx = v->x - query[0], dy = v->y - query[1];
    if (dx > R || dy > R) return;
    // The square of cells reaches into corners that the round tool does not; this keeps the circle
    // only.
    if (dx * dx + dy * dy <= R * R) rc = AddCandidate(v->z, MESH_GRID_VERTICES, v, candidates);
  });
  return rc;
}

// XY distance from the query to the edge, its end for a vertical edge.
double EdgeDistXY(const double query[2], const MeshEdge_t* e) {
  const Vec3_t q{query[0], query[1], 0.0};
  const Vec3_t a = MeshVertexPoint(e->end0), b = MeshVertexPoint(e->end1);
  // A vertical edge is a single point in XY and gives no direction to project on, so the distance
  // to its end is used.
  if ((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) <= kTolZero * kTolZero)
    return std::sqrt((a.x - q.x) * (a.x - q.x) + (a.y - q.y) * (a.y - q.y));
  Vec3_t foot;
  double t, d;
  // A failed projection counts as out of reach, and the edge is left out without ending the drop.
  if (CvProjectOnSegment2D(&q, &a, &b, &foot, &t, &d) != ERR_OK) return DBL_MAX;
  return d;
}

// No point of an edge is higher than its higher end, so that end gives the bound. An edge whose
// ends both lie outside the circle is still taken when its middle passes within R of the query.
ErrorKind CollectEdges(TposMarks& marks, MeshGrid_t* grid, const double query[2], const MTool_t* tool, double threshold,
                       int32_t i0, int32_t i1, int32_t j0, int32_t j1, Array_t* candidates) {
  const double R = TposSearchReach(MToolMaxRadius(0.0, tool));
  ErrorKind rc = ERR_OK;
  ForCells(grid, i0, i1, j0, j1, &MeshGridCell_t::edges, [&](void* el) {
    auto* e = static_cast<MeshEdge_t*>(el);
    if (rc != ERR_OK || marks.Seen(&e->visit, e) || e->end0 == nullptr || e->end1 == nullptr) return;
    const double bound = std::max(e->end0->z, e->end1->z);
    if (bound < threshold) return;
    if (EdgeDistXY(query, e) <= R) rc = AddCandidate(bound, MESH_GRID_EDGES, e, candidates);
  });
  return rc;
}

// With offsetTest the list keeps just the triangles whose own face can carry the tool at the
// query. Without it the overlap of box and square is enough, which suits a caller that also tries
// the triangle's edges.
ErrorKind CollectTriangles(TposMarks& marks, bool offsetTest, MeshGrid_t* grid, const double query[2],
                           const MTool_t* tool, const double square[4], double threshold, int32_t i0, int32_t i1,
                           int32_t j0, int32_t j1, Array_t* candidates) {
  ErrorKind rc = ERR_OK;
  ForCells(grid, i0, i1, j0, j1, &MeshGridCell_t::triangles, [&](void* el) {
    auto* t = static_cast<MeshTriangle_t*>(el);
    if (rc != ERR_OK || marks.Seen(&t->visit, t)) return;
    Box_t box;
    // A triangle without a box is passed over, while a failed tip offset further down ends the
    // collection.
    if (MeshTriangleBox(t, &box) != ERR_OK) return;
    const double bound = box.max[2];
    if (bound < threshold - kTposAcceptTol || !OverlapsXY(box, square)) return;
    if (offsetTest) {
      MeshVertex_t* v[3];
      Vec3_t off{0, 0, 0};
      if (MeshTriangleVertices(t, v) != ERR_OK) return;
      // On a plane the tip keeps one offset from the contact wherever the contact lies. The tips
      // that rest on the triangle therefore fill the same triangle shifted by that offset, and the
      // face matters only if the query lies inside the shifted copy.
      const ErrorKind orc = MoffTriangleTipOffset(tool, t, &off);
      if (orc != ERR_OK) {
        rc = ErrorFail(orc, kSrc);
        return;
      }
      Vec3_t shifted[3];
      Box_t sbox;
      BoxInitEmpty(&sbox);
      for (int k = 0; k < 3; ++k) {
        shifted[k] = Vec3_t{v[k]->x + off.x, v[k]->y + off.y, v[k]->z + off.z};
        BoxAddPoint(&shifted[k], &sbox);
      }
      // The box of the shifted copy is the cheaper test and goes before the exact one.
      if (!OverlapsXY(sbox, square)) return;
      int32_t inside = 0;
      TriContainsPointXY(query, shifted, &inside);
      if (inside == 0) return;
    }
    // The bound is the top of the triangle where it lies, not of the shifted copy: the tip cannot
    // be above the point it touches.
    rc = AddCandidate(bound, MESH_GRID_TRIANGLES, t, candidates);
  });
  return rc;
}

// Accepts a contact into the result.
void Accept(const Vec3_t& position, const Vec3_t& contact, const Vec3_t& normal, int16_t kind, const void* element,
            int32_t shank, double* best, TposResult_t* result) {
  *best = position.z;
  // best and the record move together, so the record belongs to the height in best after each
  // candidate. The normal is provisional in a full drop, where FinishDrop replaces it with the
  // tool's own. The path point, direction and status are left to the caller.
  result->toolPosition = position;
  result->contactPoint = contact;
  result->contactNormal = normal;
  result->contactKind = kind;
  result->contactElement = element;
  result->flags |= TPOS_F_VALID;
  SetShank(result, shank);
}

// top: the triangle's highest z when the caller knows it, else null.
ErrorKind CandidateFace(TposMarks& marks, const MTool_t* tool, const double query[2], MeshTriangle_t* triangle,
                        double* best, double tolerance, TposResult_t* result, int32_t* accepted,
                        const double* top = nullptr) {
  *accepted = 0;
  // Tries the face first and, if its plane contact does not fall inside the triangle, the three
  // edges with their ends. Hidden triangles and those without a first edge are no candidates,
  // which is not an error.
  if (triangle == nullptr || MeshIsHidden(triangle->flags) || triangle->e0 == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  if (top == nullptr) {
    Box_t box;
    rc = MeshTriangleBox(triangle, &box);
    if (rc != ERR_OK || box.max[2] < *best + kBoundMargin) return ERR_OK;
  } else if (*top < *best + kBoundMargin) {
    return ERR_OK;
  }
  // One corner and the normal fix the plane; which corner does not matter.
  const Vec3_t p = MeshVertexPoint(triangle->e0->end0);
  Vec3_t c, pos;
  int32_t found = 0, shank = 0;
  rc = TposPlane(query, tool, &p, &triangle->normal, &c, &pos, &found, &shank);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (found != 0 && pos.z > *best) {
    MeshEdge_t* on = nullptr;
    int32_t inside = 0;
    rc = TriContainsPoint(&c, triangle, &on, &inside);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // A contact on the triangle's border is not taken here but left to the edges below, so that it
    // is recorded as an edge or vertex.
    if (inside != 0 && on == nullptr && pos.z > *best - tolerance) {
      Accept(pos, c, Upward(triangle->normal), TPOS_CONTACT_FACE, triangle, shank, best, result);
      *accepted = 1;
      // The tool now rests on the triangle's plane and lies wholly above it, so the edges of this
      // triangle cannot lift it further. They stay unmarked for the neighbours that share them.
      return ERR_OK;
    }
  }
  MeshEdge_t* edges[3] = {triangle->e0, triangle->e1, triangle->e2};
  for (MeshEdge_t* e : edges) {
    // The neighbour across an edge brings the same edge again. One try per drop is enough, because
    // best does not fall in this function and an edge that failed once would fail again.
    if (e == nullptr || e->end0 == nullptr || e->end1 == nullptr || marks.Seen(&e->visit, e)) continue;
    const Vec3_t a = MeshVertexPoint(e->end0), b = MeshVertexPoint(e->end1);
    int32_t code = 0;
    rc = TposSegment(query, tool, &a, &b, &c, &pos, &code, &shank);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // best may rise from edge to edge, so the highest of the three stays in the record. Code 1 is
    // a contact at the first end, 2 at the second, and other codes but 0 lie between them.
    if (code == 0 || !(pos.z > *best)) continue;
    if (code == 1) Accept(pos, c, Vec3_t{0, 0, 1}, TPOS_CONTACT_VERTEX, e->end0, shank, best, result);
    else if (code == 2) Accept(pos, c, Vec3_t{0, 0, 1}, TPOS_CONTACT_VERTEX, e->end1, shank, best, result);
    else Accept(pos, c, Vec3_t{0, 0, 1}, TPOS_CONTACT_EDGE, e, shank, best, result);
    *accepted = 1;
  }
  return ERR_OK;
}

// A contact is recorded as an edge contact even when it lies at an end. The tolerance lets a later
// candidate win a near tie: with best 10 and a tolerance of 0.01, a tip at 9.995 is taken and best
// becomes 9.995.
ErrorKind CandidateEdge(TposMarks* marks, const MTool_t* tool, const double query[2], MeshEdge_t* e, double* best,
                        double tolerance, TposResult_t* result, int32_t* accepted) {
  *accepted = 0;
  if (e == nullptr || e->end0 == nullptr || e->end1 == nullptr) return ERR_OK;
  const Vec3_t a = MeshVertexPoint(e->end0), b = MeshVertexPoint(e->end1);
  Vec3_t c, pos;
  int32_t code = 0, shank = 0;
  const ErrorKind rc = TposSegment(query, tool, &a, &b, &c, &pos, &code, &shank);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (code == 0 || !(pos.z > *best - tolerance)) return ERR_OK;
  Accept(pos, c, Vec3_t{0, 0, 1}, TPOS_CONTACT_EDGE, e, shank, best, result);
  *accepted = 1;
  // The ends are covered by the accepted edge, so a later collection of vertices under the same
  // marks passes over them. Callers without marks pass null.
  if (marks != nullptr) {
    marks->Mark(&e->end0->visit, e->end0);
    marks->Mark(&e->end1->visit, e->end1);
  }
  return ERR_OK;
}

// The contact point is the vertex itself and only the tip has to be solved for. The vertical
// normal is a placeholder, since a vertex has no surface of its own.
ErrorKind CandidateVertex(const MTool_t* tool, const double query[2], MeshVertex_t* v, double* best,
                          double tolerance, TposResult_t* result, int32_t* accepted) {
  *accepted = 0;
  if (v == nullptr) return ERR_OK;
  const Vec3_t p = MeshVertexPoint(v);
  Vec3_t pos;
  int32_t found = 0, shank = 0;
  const ErrorKind rc = TposVertexContact(query, tool, &p, &pos, &found, &shank);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (found == 0 || !(pos.z > *best - tolerance)) return ERR_OK;
  Accept(pos, p, Vec3_t{0, 0, 1}, TPOS_CONTACT_VERTEX, v, shank, best, result);
  *accepted = 1;
  return ERR_OK;
}

// The list must be sorted by falling bound, because the first bound that cannot beat best ends the
// loop. With bounds 10, 8 and 7 and a tip of 7.5 found on the first, the second is tried and,
// unless best falls below 7, the third is not. An empty list succeeds and changes nothing.
ErrorKind ProcessCandidates(TposMarks& marks, Array_t* candidates, const MTool_t* tool, const double query[2],
                            TposResult_t* result, double* best) {
  if (candidates == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const int n = ArrayCount(candidates);
  for (int k = 0; k < n; ++k) {
    const auto* c = static_cast<const TposCandidate_t*>(ArrayAt(candidates, k));
    // The margin also ends the loop on a bound equal to best, which could at most repeat the
    // height.
    if (c->bound < *best + kBoundMargin) break;
    int32_t accepted = 0;
    ErrorKind rc = ERR_OK;
    switch (c->kind) {
      case MESH_GRID_TRIANGLES:
        rc = TposCandidateTriangle(tool, query, static_cast<MeshTriangle_t*>(c->element), best, kTposAcceptTol,
                                   result, &accepted);
        break;
      case MESH_GRID_EDGES:
        rc = CandidateEdge(&marks, tool, query, static_cast<MeshEdge_t*>(c->element), best, kTposAcceptTol, result,
                           &accepted);
        break;
      case MESH_GRID_VERTICES:
        rc = CandidateVertex(tool, query, static_cast<MeshVertex_t*>(c->element), best, kTposAcceptTol, result,
                             &accepted);
        break;
      default: break;
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The counterpart of ProcessCandidates for lists that hold triangles only: the kind is not looked
// at, and another element would be cast wrongly. CandidateFace tries the edges too, so no edge or
// vertex candidates are needed beside the triangles.
ErrorKind ProcessTriangleCandidates(TposMarks& marks, Array_t* candidates, const MTool_t* tool, const double query[2],
                                    TposResult_t* result, double* best) {
  if (candidates == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const int n = ArrayCount(candidates);
  for (int k = 0; k < n; ++k) {
    const auto* c = static_cast<const TposCandidate_t*>(ArrayAt(candidates, k));
    if (c->bound < *best + kBoundMargin) break;
    int32_t accepted = 0;
    const ErrorKind rc = CandidateFace(marks, tool, query, static_cast<MeshTriangle_t*>(c->element), best,
                                       kTposAcceptTol, result, &accepted);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Frees the array on each way out of the function that holds it. It must not be copied, as both
// copies would free the same array.
struct ArrayOwner {
  Array_t* a = nullptr;
  ~ArrayOwner() { ArrayFree(a); }
};

ErrorKind SortCandidates(Array_t* candidates) {
  if (ArrayCount(candidates) < 2) return ERR_OK;
  const ErrorKind rc = ArraySort(candidates, TposCompareCandidates);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The grid search with the given marks; scratch holds the candidate array
// between drops of one worker (created on first use).
ErrorKind DropOnGrid(TposMarks& marks, const MTool_t* tool, const double query[2], MeshGrid_t* grid,
                     TposResult_t* result, Array_t** scratch) {
  // The record starts as no contact, so the early returns below need no clean-up. A query that is
  // not finite ends that way with ERR_OK.
  result->flags &= ~TPOS_F_VALID;
  result->toolPosition = Vec3_t{query[0], query[1], DBL_MAX};
  // The lowest double lets the first candidate through the bound test, whatever its height.
  double best = -DBL_MAX;
  if (!Finite2(query)) return ERR_OK;
  const double R = TposSearchReach(MToolMaxRadius(0.0, tool));
  // The order is x min, x max, y min, y max: query (10, 20) with R = 5 gives 5, 15, 15, 25.
  const double square[4] = {query[0] - R, query[0] + R, query[1] - R, query[1] + R};
  int32_t i0 = 0, i1 = -1, j0 = 0, j1 = -1;
  ErrorKind rc = GridCellRange(grid, square, &i0, &i1, &j0, &j1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The array stays with the caller's scratch, also after a failure, and the next drop of the same
  // worker empties and reuses it.
  if (*scratch == nullptr) {
    rc = ArrayCreate(sizeof(TposCandidate_t), kTposCandidateBlock, kTposCandidateBlock, scratch);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  Array_t* candidates = *scratch;
  ArrayClear(candidates);
  // A grid that files triangles alone takes this path, where CandidateFace reaches edges and
  // vertices through the triangles. Other grids go through the sorted lists further down, one kind
  // at a time.
  if (grid->kinds == MESH_GRID_TRIANGLES) {
    // The flat copy of the lists holds each triangle's XY box and top, so
    // that only the triangles under the tool's square are touched.
    const MeshGridBoxes_t* boxes = nullptr;
    rc = GridTriangleBoxes(grid, &boxes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (boxes == nullptr || i0 > i1 || j0 > j1) return ERR_OK;
    // Conversion to float rounds to the nearest value, which may lie inside the square and lose a
    // triangle at its border. A lower limit of 0.1 becomes 0.1000000015 and is therefore moved to
    // the next float below, 0.0999999940.
    const float sx0 = static_cast<float>(square[0]), sx1 = static_cast<float>(square[1]);
    const float sy0 = static_cast<float>(square[2]), sy1 = static_cast<float>(square[3]);
    // The square rounded outward as the boxes are.
    const float qx0 = static_cast<double>(sx0) > square[0] ? std::nextafter(sx0, -INFINITY) : sx0;
    const float qx1 = static_cast<double>(sx1) < square[1] ? std::nextafter(sx1, INFINITY) : sx1;
    const float qy0 = static_cast<double>(sy0) > square[2] ? std::nextafter(sy0, -INFINITY) : sy0;
    const float qy1 = static_cast<double>(sy1) < square[3] ? std::nextafter(sy1, INFINITY) : sy1;
    std::vector<const MeshGridBoxEntry_t*>& found = TriangleScratch();
    found.clear();
    for (int32_t i = i0; i <= i1; ++i) {
      // The entries of cells with the same i follow one another, so a run of j is a single
      // stretch. With ny = 10, i = 2 and j from 3 to 5 it goes from start[23] up to start[26]. The
      // range is used as GridCellRange gave it, without the clamping of ForCells.
      const int64_t row = static_cast<int64_t>(i) * grid->ny;
      const MeshGridBoxEntry_t* e = boxes->entries + boxes->start[row + j0];
      const MeshGridBoxEntry_t* end = boxes->entries + boxes->start[row + j1 + 1];
      for (; e < end; ++e)
        if (!(e->xMax < qx0 || e->xMin > qx1 || e->yMax < qy0 || e->yMin > qy1)) found.push_back(e);
    }
    // Highest top first, as the sorted loop of the Part, but through a heap:
    // the loop ends long before the last candidate, so most are never
    // ordered. A triangle filed in several cells comes several times; the
    // marks let it be examined once. Equal tops keep the order of the scan
    // (the entries lie in cell order), so that ties resolve the same way
    // on every run.
    auto lower = [](const MeshGridBoxEntry_t* a, const MeshGridBoxEntry_t* b) {
      // The heap hands out its greatest element, so of two equal tops the later address counts as
      // lower and the earlier entry comes first.
      return a->top < b->top || (a->top == b->top && a > b);
    };
    auto first = found.begin(), last = found.end();
    std::make_heap(first, last, lower);
    while (first != last) {
      // pop_heap moves the highest entry to the end of the range; stepping last back takes it out
      // of the heap.
      std::pop_heap(first, last, lower);
      --last;
      const MeshGridBoxEntry_t* c = *last;
      // What remains in the heap is no higher, so nothing after this entry can raise the tip.
      if (c->top < best + kBoundMargin) break;
      // The highest tip the triangle can give: its top carried to the
      // nearest point of its box (the tool's underside rises outwards).
      const double gx = std::fmax(0.0, std::fmax(c->xMin - query[0], query[0] - c->xMax));
      const double gy = std::fmax(0.0, std::fmax(c->yMin - query[1], query[1] - c->yMax));
      // Only the distance from the axis matters for a round tool, so the point may be put straight
      // along x. Gaps of 3 and 4 put it 5 away.
      const Vec3_t near{query[0] + std::sqrt(gx * gx + gy * gy), query[1], c->top};
      Vec3_t tip;
      int32_t reach = 0, shank = 0;
      rc = TposVertexContact(query, tool, &near, &tip, &reach, &shank);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // This goes on to the next entry instead of ending the loop: the heap is ordered by top
      // alone, and a lower triangle closer to the axis may still give a higher tip.
      if (reach == 0 || tip.z + kTightSlack < best) continue;
      MeshTriangle_t* t = c->triangle;
      // Marked only once the cheap bounds are passed. A copy from another cell that was turned
      // down before is turned down again, since best only rises on this path.
      if (marks.Seen(&t->visit, t)) continue;
      int32_t accepted = 0;
      rc = CandidateFace(marks, tool, query, t, &best, kTposAcceptTol, result, &accepted, &c->top);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  bool first = true;
  const int32_t order[3] = {MESH_GRID_VERTICES, MESH_GRID_TRIANGLES, MESH_GRID_EDGES};
  for (int32_t kind : order) {
    if ((grid->kinds & kind) == 0) continue;
    ArrayClear(candidates);
    // The first kind present is collected without a lower limit. Later kinds start from the tip
    // found so far: with best at 12, an edge whose higher end is at 11 is not collected.
    const double threshold = first ? -DBL_MAX : best;
    first = false;
    if (kind == MESH_GRID_VERTICES)
      rc = CollectVertices(marks, grid, query, tool, threshold, i0, i1, j0, j1, candidates);
    else if (kind == MESH_GRID_TRIANGLES)
      rc = CollectTriangles(marks, true, grid, query, tool, square, threshold, i0, i1, j0, j1, candidates);
    else
      rc = CollectEdges(marks, grid, query, tool, threshold, i0, i1, j0, j1, candidates);
    if (rc == ERR_OK) rc = SortCandidates(candidates);
    // best is carried from kind to kind, so each one has to beat the contacts of those before it.
    if (rc == ERR_OK) rc = ProcessCandidates(marks, candidates, tool, query, result, &best);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Steps 5 to 7 of a drop after the search: the normal and the allowance.
ErrorKind FinishDrop(const MTool_t* tool, TposResult_t* result) {
  // A finite height without the valid flag still counts as a contact here and is flagged below. A
  // height of DBL_MAX without the flag means that nothing was found, and the record stays as it
  // is.
  if ((result->flags & TPOS_F_VALID) == 0 && !(result->toolPosition.z < DBL_MAX)) return ERR_OK;
  if (!std::isfinite(result->toolPosition.z)) {
    // Never a valid result at an infinite height.
    result->flags &= ~TPOS_F_VALID;
    result->toolPosition.z = DBL_MAX;
    return ERR_OK;
  }
  Vec3_t n;
  // The normal must be worked out before the allowance is added, because the contact point fits
  // the tip as the search left it. A raised tip would tilt the normal of a ball or a rounded
  // corner.
  const ErrorKind rc = TposContNormal(tool, &result->toolPosition, &result->contactPoint, &n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  result->contactNormal = n.z < 0.0 ? Vec3_t{-n.x, -n.y, -n.z} : n;
  result->flags |= TPOS_F_VALID;
  result->toolPosition.z += tool->allowance;
  return ERR_OK;
}

}  // namespace

// Puts the highest bound first, as the processing loops need it. Among equal bounds the rank
// decides: the numeric order of the kinds would place edges before triangles.
int TposCompareCandidates(const void* a, const void* b) {
  const auto* x = static_cast<const TposCandidate_t*>(a);
  const auto* y = static_cast<const TposCandidate_t*>(b);
  if (x->bound > y->bound) return -1;
  if (x->bound < y->bound) return 1;
  // Equal bounds: vertex (0x1), triangle (0x100), edge (0x10).
  auto rank = [](int32_t kind) { return kind == MESH_GRID_VERTICES ? 0 : (kind == MESH_GRID_TRIANGLES ? 1 : 2); };
  return rank(x->kind) - rank(y->kind);
}

// The key is the visit stamp. Vertices already marked under it are passed over, so calls for one
// drop share a key and a new drop needs a fresh one. New candidates join those already in the
// list, which is left unsorted.
ErrorKind TposCollectVertices(int32_t key, MeshGrid_t* grid, const double query[2], const MTool_t* tool,
                              const double /*square*/[4], double threshold, int32_t i0, int32_t i1, int32_t j0,
                              int32_t j1, Array_t* candidates) {
  if (grid == nullptr || query == nullptr || tool == nullptr || candidates == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TposMarks marks = TposStampMarks(key);
  const ErrorKind rc = CollectVertices(marks, grid, query, tool, threshold, i0, i1, j0, j1, candidates);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Works under the same key rules as the vertices. The square is not used, since the distance to
// the query decides.
ErrorKind TposCollectEdges(int32_t key, MeshGrid_t* grid, const double query[2], const MTool_t* tool,
                           const double /*square*/[4], double threshold, int32_t i0, int32_t i1, int32_t j0, int32_t j1,
                           Array_t* candidates) {
  if (grid == nullptr || query == nullptr || tool == nullptr || candidates == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TposMarks marks = TposStampMarks(key);
  const ErrorKind rc = CollectEdges(marks, grid, query, tool, threshold, i0, i1, j0, j1, candidates);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Keeps only triangles whose face can carry the tool at the query. One that touches the tool just
// with its border has to come in through the edge or vertex lists.
ErrorKind TposCollectTriangles(int32_t key, MeshGrid_t* grid, const double query[2], const MTool_t* tool,
                               const double square[4], double threshold, int32_t i0, int32_t i1, int32_t j0,
                               int32_t j1, Array_t* candidates) {
  if (grid == nullptr || query == nullptr || tool == nullptr || square == nullptr || candidates == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TposMarks marks = TposStampMarks(key);
  const ErrorKind rc = CollectTriangles(marks, true, grid, query, tool, square, threshold, i0, i1, j0, j1, candidates);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Keeps triangles by their box alone. That suits TposProcessTriangleCandidates, which also tries
// the edges, so a triangle must not be dropped because its face misses the query.
ErrorKind TposCollectTrianglesInBox(int32_t key, MeshGrid_t* grid, const double query[2], const MTool_t* tool,
                                    const double square[4], double threshold, int32_t i0, int32_t i1, int32_t j0,
                                    int32_t j1, Array_t* candidates) {
  if (grid == nullptr || query == nullptr || tool == nullptr || square == nullptr || candidates == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TposMarks marks = TposStampMarks(key);
  const ErrorKind rc =
      CollectTriangles(marks, false, grid, query, tool, square, threshold, i0, i1, j0, j1, candidates);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Puts the three kinds in one list with a fixed low threshold in place of a best height. The list
// comes out in order of collection and has to be sorted with TposCompareCandidates before it is
// processed. A failure stops the later kinds and leaves what was collected so far in the list.
ErrorKind TposCollectAll(int32_t key, MeshGrid_t* grid, const double query[2], const MTool_t* tool,
                         const double square[4], int32_t i0, int32_t i1, int32_t j0, int32_t j1,
                         Array_t* candidates) {
  ErrorKind rc =
      TposCollectTriangles(key, grid, query, tool, square, kCollectAllThreshold, i0, i1, j0, j1, candidates);
  if (rc == ERR_OK)
    rc = TposCollectEdges(key, grid, query, tool, square, kCollectAllThreshold, i0, i1, j0, j1, candidates);
  if (rc == ERR_OK)
    rc = TposCollectVertices(key, grid, query, tool, square, kCollectAllThreshold, i0, i1, j0, j1, candidates);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// best goes in as the height to beat, -DBL_MAX when there is none, and comes out as the best tip.
// The record is written only on an accepted contact, and neither the allowance nor the tool's own
// normal is applied. The list must be sorted.
ErrorKind TposProcessCandidates(int32_t key, Array_t* candidates, const MTool_t* tool, const double query[2],
                                TposResult_t* result, double* best) {
  if (candidates == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (tool == nullptr || query == nullptr || result == nullptr || best == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TposMarks marks = TposStampMarks(key);
  const ErrorKind rc = ProcessCandidates(marks, candidates, tool, query, result, best);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Takes a sorted list of triangles only. The key also covers the edges tried on the way, so an
// edge marked earlier under it is not tried again.
ErrorKind TposProcessTriangleCandidates(int32_t key, Array_t* candidates, const MTool_t* tool, const double query[2],
                                        TposResult_t* result, double* best) {
  if (candidates == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (tool == nullptr || query == nullptr || result == nullptr || best == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TposMarks marks = TposStampMarks(key);
  const ErrorKind rc = ProcessTriangleCandidates(marks, candidates, tool, query, result, best);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Tries the triangle's plane alone, unlike TposCandidateFace. A contact on the border is accepted
// here and recorded as an edge contact with that edge as its element. The normal is the triangle's
// as stored, not turned upwards.
ErrorKind TposCandidateTriangle(const MTool_t* tool, const double query[2], MeshTriangle_t* triangle, double* best,
                                double tolerance, TposResult_t* result, int32_t* accepted) {
  if (tool == nullptr || query == nullptr || best == nullptr || result == nullptr || accepted == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *accepted = 0;
  if (triangle == nullptr || MeshIsHidden(triangle->flags) || triangle->e0 == nullptr) return ERR_OK;
  Box_t box;
  ErrorKind rc = MeshTriangleBox(triangle, &box);
  if (rc != ERR_OK || box.max[2] < *best + kBoundMargin) return ERR_OK;
  const Vec3_t p = MeshVertexPoint(triangle->e0->end0);
  Vec3_t c, pos;
  int32_t found = 0, shank = 0;
  rc = TposPlane(query, tool, &p, &triangle->normal, &c, &pos, &found, &shank);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (found == 0 || pos.z < *best - tolerance) return ERR_OK;
  // The contact lies on the endless plane and may be far from the triangle. Its height against the
  // box is a cheap test before the exact one.
  if (c.z < box.min[2] - tolerance || c.z > box.max[2] + tolerance) return ERR_OK;
  MeshEdge_t* on = nullptr;
  int32_t inside = 0;
  rc = TriContainsPoint(&c, triangle, &on, &inside);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (inside == 0) return ERR_OK;
  if (on != nullptr) Accept(pos, c, triangle->normal, TPOS_CONTACT_EDGE, on, shank, best, result);
  else Accept(pos, c, triangle->normal, TPOS_CONTACT_FACE, triangle, shank, best, result);
  *accepted = 1;
  return ERR_OK;
}

// Edges already marked under the key are not tried, so a triangle given again with the same key
// may get only its face tested.
ErrorKind TposCandidateFace(int32_t key, const MTool_t* tool, const double query[2], MeshTriangle_t* triangle,
                            double* best, double tolerance, TposResult_t* result, int32_t* accepted) {
  if (tool == nullptr || query == nullptr || best == nullptr || result == nullptr || accepted == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TposMarks marks = TposStampMarks(key);
  const ErrorKind rc = CandidateFace(marks, tool, query, triangle, best, tolerance, result, accepted);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Works without marks, so the same edge may be given repeatedly and its ends are not marked as
// covered.
ErrorKind TposCandidateEdge(const MTool_t* tool, const double query[2], MeshEdge_t* edge, double* best,
                            double tolerance, TposResult_t* result, int32_t* accepted) {
  if (tool == nullptr || query == nullptr || best == nullptr || result == nullptr || accepted == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = CandidateEdge(nullptr, tool, query, edge, best, tolerance, result, accepted);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TposCandidateVertex(const MTool_t* tool, const double query[2], MeshVertex_t* vertex, double* best,
                              double tolerance, TposResult_t* result, int32_t* accepted) {
  if (tool == nullptr || query == nullptr || best == nullptr || result == nullptr || accepted == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = CandidateVertex(tool, query, vertex, best, tolerance, result, accepted);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Runs the search alone: the tip is without the allowance, and an edge or vertex contact carries
// the vertical placeholder as its normal. The key must be fresh, or elements marked by an earlier
// drop would be missed.
ErrorKind TposDropOnGrid(int32_t key, const MTool_t* tool, const double query[2], MeshGrid_t* grid,
                         TposResult_t* result) {
  if (tool == nullptr || grid == nullptr || query == nullptr || result == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TposMarks marks = TposStampMarks(key);
  ArrayOwner scratch;
  const ErrorKind rc = DropOnGrid(marks, tool, query, grid, result, &scratch.a);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// One drop after the arguments are checked, through the strip when one is
// given, else through the grid.
ErrorKind DropWithMarks(TposMarks& marks, const MTool_t* tool, const double query[2], MeshGrid_t* grid,
                        TposStrip_t* strip, TposResult_t* result) {
  // Set here as well, because the strip path does not pass through DropOnGrid.
  result->flags &= ~TPOS_F_VALID;
  result->toolPosition = Vec3_t{query[0], query[1], DBL_MAX};
  // A strip takes precedence when both are given; the grid is then not used.
  if (strip != nullptr) {
    int32_t found = 0;
    ErrorKind rc = TposDropOnStripMarked(marks, tool, query, strip, result, &found);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (found == 0) {
      // The strip search may have changed the height, so it is put back to the value that means no
      // contact.
      result->toolPosition.z = DBL_MAX;
      return ERR_OK;
    }
    rc = FinishDrop(tool, result);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  ArrayOwner scratch;
  ErrorKind rc = DropOnGrid(marks, tool, query, grid, result, &scratch.a);
  // Seen answers only yes or no, so a failure inside the marks is asked for here, before the
  // result is finished as valid.
  if (rc == ERR_OK) rc = marks.Status();
  if (rc == ERR_OK) rc = FinishDrop(tool, result);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

// Draws a new stamp from the part for each call and writes it into the mesh elements it visits.
// Two such drops on the same part must therefore not run at the same time. Either grid or strip
// may be null, not both.
ErrorKind TposDropAtXY(const MTool_t* tool, const double query[2], Geom_t* geom, MeshGrid_t* grid,
                       TposStrip_t* strip, TposResult_t* result) {
  if (tool == nullptr || query == nullptr || geom == nullptr || result == nullptr ||
      (grid == nullptr && strip == nullptr) || TposShapeCheck(tool) != ERR_OK)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TposMarks marks = TposStampMarks(GeomNextVisitStamp(geom));
  const ErrorKind rc = DropWithMarks(marks, tool, query, grid, strip, result);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Does the same drop with the marks in the caller's set, so no stamp is drawn from a part. A set
// serves one drop at a time.
ErrorKind TposDropAtXYInSet(MeshVisitSet_t* seen, const MTool_t* tool, const double query[2], MeshGrid_t* grid,
                            TposStrip_t* strip, TposResult_t* result) {
  if (seen == nullptr || tool == nullptr || query == nullptr || result == nullptr ||
      (grid == nullptr && strip == nullptr) || TposShapeCheck(tool) != ERR_OK)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Without this the elements seen by the previous drop would be skipped, and their contacts lost.
  MeshVisitSetClear(seen);
  TposMarks marks{0, seen};
  const ErrorKind rc = DropWithMarks(marks, tool, query, grid, strip, result);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Drops at count points, x and y in turn in xy, and writes the result of pair k to results[k],
// whichever worker takes it. A failure stops the batch, and results not reached by then keep their
// old contents.
ErrorKind TposDropAtPoints(const MTool_t* tool, const double* xy, int64_t count, Geom_t* geom, MeshGrid_t* grid,
                           int32_t threads, TposResult_t* results) {
  if (tool == nullptr || xy == nullptr || geom == nullptr || grid == nullptr || results == nullptr || count < 0 ||
      threads < 0 || TposShapeCheck(tool) != ERR_OK)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  int64_t workers = threads > 0 ? threads : static_cast<int64_t>(std::thread::hardware_concurrency());
  // There are no more workers than blocks: 200 points make (200 + 63) / 64 = 4. The lower limit of
  // 1 covers an empty batch and a hardware count reported as 0.
  workers = std::max<int64_t>(1, std::min<int64_t>(workers, (count + kBatchBlock - 1) / kBatchBlock));
  std::atomic<int64_t> next{0};
  std::atomic<int32_t> failure{ERR_OK};
  if (grid->kinds == MESH_GRID_TRIANGLES) {
    // Made here, before the workers read it.
    const MeshGridBoxes_t* boxes = nullptr;
    const ErrorKind rc = GridTriangleBoxes(grid, &boxes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  auto fail = [&](ErrorKind rc) {
    int32_t expected = ERR_OK;
    // The exchange succeeds only while failure still holds ERR_OK, so the first failure is kept.
    failure.compare_exchange_strong(expected, rc);
  };
  auto work = [&]() {
    // Each worker's own marks: the mesh is not written.
    MeshVisitSet_t* seen = nullptr;
    ErrorKind made = MeshVisitSetCreate(&seen);
    if (made != ERR_OK) {
      fail(made);
      return;
    }
    // Lives outside the loop so that the candidate array is reused from point to point.
    ArrayOwner scratch;
    for (;;) {
      // Looked at between blocks: a worker still ends its current block after another one has
      // failed.
      if (failure.load() != ERR_OK) break;
      // The atomic step gives each block to one worker. next runs past count at the end, which is
      // why start is tested before it is used.
      const int64_t start = next.fetch_add(kBatchBlock);
      if (start >= count) break;
      const int64_t end = std::min(count, start + kBatchBlock);
      ErrorKind rc = ERR_OK;
      for (int64_t k = start; k < end && rc == ERR_OK; ++k) {
        TposResult_t* r = &results[k];
        const double q[2] = {xy[2 * k], xy[2 * k + 1]};
        // The set is cleared for each point, since the marks hold for a single drop.
        MeshVisitSetClear(seen);
        TposMarks marks{0, seen};
        rc = DropOnGrid(marks, tool, q, grid, r, &scratch.a);
        if (rc == ERR_OK) rc = marks.Status();
        if (rc == ERR_OK) rc = FinishDrop(tool, r);
      }
      if (rc != ERR_OK) {
        fail(rc);
        break;
      }
    }
    // The loop is left by break only, so this is reached after a failure as well.
    MeshVisitSetFree(&seen);
  };
  if (workers == 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(workers));
    for (int64_t w = 0; w < workers; ++w) pool.emplace_back(work);
    // The workers use this function's locals by reference, so they must have ended before it
    // returns.
    for (std::thread& t : pool) t.join();
  }
  const int32_t rc = failure.load();
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The kind decides the type the element is cast to, so the two must have been written together, as
// Accept does. A record without a contact gives 0.
int32_t TposContactOnCheck(const TposResult_t* result) {
  if (result == nullptr || (result->flags & TPOS_F_VALID) == 0 || result->contactElement == nullptr) return 0;
  switch (result->contactKind) {
    case TPOS_CONTACT_FACE:
      return (static_cast<const MeshTriangle_t*>(result->contactElement)->flags & MESH_F_CHECK) != 0 ? 1 : 0;
    case TPOS_CONTACT_EDGE:
      return (static_cast<const MeshEdge_t*>(result->contactElement)->flags & MESH_F_CHECK) != 0 ? 1 : 0;
    case TPOS_CONTACT_VERTEX: {
      const auto* v = static_cast<const MeshVertex_t*>(result->contactElement);
      if ((v->flags & MESH_F_VERTEX_CHECK) != 0) return 1;
      // A vertex also counts when one of the edges in its list has the flag, even if its own flag
      // is clear.
      for (int32_t k = 0; k < v->edgeListCount; ++k)
        if (v->edgeList[k] != nullptr && (v->edgeList[k]->flags & MESH_F_CHECK) != 0) return 1;
      return 0;
    }
    default: return 0;
  }
}

// Answers for edges marked as silhouette. A face contact gives 0, and a vertex counts as soon as
// one of its edges is marked.
int32_t TposContactOnFlaggedEdge(const TposResult_t* result) {
  if (result == nullptr || (result->flags & TPOS_F_VALID) == 0 || result->contactElement == nullptr) return 0;
  if (result->contactKind == TPOS_CONTACT_EDGE)
    return (static_cast<const MeshEdge_t*>(result->contactElement)->flags & kEdgeSilhouette) != 0 ? 1 : 0;
  if (result->contactKind == TPOS_CONTACT_VERTEX) {
    const auto* v = static_cast<const MeshVertex_t*>(result->contactElement);
    for (int32_t k = 0; k < v->edgeListCount; ++k)
      if (v->edgeList[k] != nullptr && (v->edgeList[k]->flags & kEdgeSilhouette) != 0) return 1;
  }
  return 0;
}

// Works in XY on the endless line through a and b, so a point beyond the ends is measured to the
// line and not to the nearer end. The result is the squared distance.
ErrorKind TposPointLineDistanceSq(const Vec3_t* point, const Vec3_t* a, const Vec3_t* b, double* out) {
  if (point == nullptr || a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double zero = kTolZero;
  // A failure here does not stop the calculation; its code is returned along with the result.
  const ErrorKind rc = TolGet(1, &zero);
  const double dx = b->x - a->x, dy = b->y - a->y;
  const double len = std::sqrt(dx * dx + dy * dy);
  // Points this close together give no direction and would lead to a division by almost nothing.
  // The distance is then reported as 0, however far the point is.
  if (len < zero) {
    *out = 0.0;
    return rc;
  }
  // The cross product is the distance times len. With a = (0, 0), b = (3, 4) and the point (5, 0)
  // it is 5 * 4 - 0 * 3 = 20, and 400 / 25 = 16, the square of the distance 4.
  const double cross = (point->x - a->x) * dy - (point->y - a->y) * dx;
  *out = cross * cross / (len * len);
  return rc;
}

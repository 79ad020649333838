/*
 * Builds, links, unlinks and frees the records of a B-rep shell and joins separately made faces to
 * it. Records name each other in both directions and are listed by the shell too, so links have to
 * be undone before a record is freed. Registration walks a face through its loops, edges and trims
 * and enters them in the shell's lists, merging vertices that lie close together. Sewing first
 * looks for a shell edge with matching ends and puts it in place of the face's own. A batch of
 * faces shares one SewRun, whose sets and grids stand in for the list searches and must pick the
 * same records.
 */
#include "surface/TopoEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "surface/NurbsContext.h"
#include "surface/NurbsCurveEdit.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsFaceLoop.h"
#include "surface/internal/RingItems.h"

namespace {

constexpr const char* kSrc = "src/TopoEdit";

// Two edge curves are sewing candidates when their boxes agree within this
// many tolerances.
constexpr double kSewBoxFactor = 20.0;

// The add family's one routine: the list is made when absent, the item
// appended unless present; *added says whether it was.
ErrorKind ListAdd(void* item, Ring_t** list, int32_t* added) {
  *added = 0;
  if (*list == nullptr) {
    ErrorKind rc = RingCreate(sizeof(void*), list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  int found = 0;
  // This test keeps a record from entering a list twice. FreeShellContents relies on that, since
  // it frees once per entry.
  ErrorKind rc = RingHasPointer(item, *list, &found);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (found != 0) return ERR_OK;
  rc = RingAdd(*list, &item);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *added = 1;
  return ERR_OK;
}

ErrorKind AddItem(void* item, void* container, Ring_t** list, int32_t* added) {
  *added = 0;
  // The item is judged before the container, so a null item gives ERR_EMPTY even when the
  // container is null too. After both tests the list address is valid, because callers pass null
  // for it only with a null container.
  if (item == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (container == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ListAdd(item, list, added);
}

// ---- Sewing runs -------------------------------------------------------------------

// The state a batch of sewn faces shares: which records each list of the
// shell holds, the shell's vertices in a grid of their positions and its edges
// in a grid of their curve boxes' low corners, each with its place in the
// list. It lives for one call; while it does, nothing but the run itself
// changes the shell's lists, and records leave them never (sewing only frees
// records that never entered the shell).
class SewRun {
 public:
  // Cells are sized from the matching distances. With a tolerance of 0.001 two boxes may differ by
  // 20 * 0.001 = 0.02, and an edge cell is 1.5 * 0.02 = 0.03 wide, so matching corners lie at most
  // one cell apart on each axis.
  SewRun(Shell_t* shell, double tolerance)
      : shell_(shell),
        vertexCell_(kCellMargin * std::sqrt(SHELL_VERTEX_MERGE_DIST2)),
        edgeCell_(std::max(kCellMargin * kSewBoxFactor * tolerance, kMinEdgeCell)) {}

  // Indexes what the shell already holds, in list order.
  ErrorKind Start() {
    // Has to run before the first Add. With empty sets, Add would take records the shell already
    // lists for new ones and append them again.
    Ring_t** const lists[] = {&shell_->surfaces, &shell_->parCurves, &shell_->edgeCurves, &shell_->trims,
                              &shell_->edges,    &shell_->vertices,  &shell_->loops,      &shell_->faces};
    for (Ring_t** list : lists) {
      for (void* item : RingItems<void>(*list)) {
        // Null and repeated entries are passed over without taking an order number. The numbers
        // can therefore differ from list positions, but they rise in the same sequence, and only
        // comparisons between them are made.
        if (item == nullptr || !SetOf(list).insert(item).second) continue;
        Index(item, list);
      }
    }
    return ERR_OK;
  }

  bool Has(const void* item, Ring_t** list) { return SetOf(list).count(item) != 0; }

  // The add family on the shell's lists, with the membership test in the set.
  ErrorKind Add(void* item, Ring_t** list, int32_t* added) {
    *added = 0;
    if (item == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
    if (*list == nullptr) {
      ErrorKind rc = RingCreate(sizeof(void*), list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (Has(item, list)) return ERR_OK;
    ErrorKind rc = RingAdd(*list, &item);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Set and index are updated only once the ring has taken the item, so they never name a record
    // the shell does not list.
    SetOf(list).insert(item);
    Index(item, list);
    *added = 1;
    return ERR_OK;
  }

  // As TopoShellFindVertex: the first vertex in list order closer than
  // SHELL_VERTEX_MERGE_DIST2.
  ShellVertex_t* FindVertex(const Vec3_t& point) const {
    Cell centre{};
    if (!CellOf(point.x, point.y, point.z, vertexCell_, &centre)) return nullptr;
    const Slot<ShellVertex_t>* best = nullptr;
    ForNeighbours(vertexGrid_, centre, [&](const Slot<ShellVertex_t>& slot) {
      const Vec3_t& p = slot.item->position;
      const double dx = p.x - point.x;
      const double dy = p.y - point.y;
      const double dz = p.z - point.z;
      // Cells are not visited in list order, so the lowest order among all hits is kept. This
      // returns the vertex the list walk would meet first, which need not be the nearest.
      if (dx * dx + dy * dy + dz * dz < SHELL_VERTEX_MERGE_DIST2 && (best == nullptr || slot.order < best->order)) {
        best = &slot;
      }
    });
    return best == nullptr ? nullptr : best->item;
  }

  // As TopoShellFindMatchingEdge over the indexed edges.
  int32_t FindMatchingEdge(ShellEdge_t* edge, ShellEdge_t** match, int32_t* sameDirection, double tolerance) const {
    *match = nullptr;
    *sameDirection = 0;
    if (shell_->edges == nullptr) return 0;
    Box_t box{};
    if (NlibCurveBox(nullptr, edge->edgeCurve, &box) != ERR_OK) {
      ErrorFail(ERR_FAILED, kSrc);
      return 0;
    }
    // The list-order walk stops at the first candidate whose box cannot be
    // made; so does this one.
    int64_t stop = std::numeric_limits<int64_t>::max();
    for (const Slot<ShellEdge_t>& slot : unboxedEdges_) {
      // With an edge at order 5 that has no box, a match at order 3 is still accepted, while one
      // at order 8 is not, because the list walk would have given up at 5.
      if (slot.item != edge) stop = std::min(stop, slot.order);
    }
    std::vector<const Slot<ShellEdge_t>*> candidates;
    Cell centre{};
    if (CellOf(box.min[0], box.min[1], box.min[2], edgeCell_, &centre)) {
      ForNeighbours(edgeGrid_, centre, [&](const Slot<ShellEdge_t>& slot) {
        // The neighbour cells only narrow the search; the box comparison decides. The edge itself
        // is left out, so an edge already in the shell is not matched with itself.
        if (slot.item != edge && slot.order < stop && BoxEqual(&box, &slot.box, kSewBoxFactor * tolerance) != 0) {
          candidates.push_back(&slot);
        }
      });
    }
    // The grid yields candidates in no useful order. Sorting restores list order, so the first one
    // whose ends match is also the one the list walk would take.
    std::sort(candidates.begin(), candidates.end(),
              [](const Slot<ShellEdge_t>* a, const Slot<ShellEdge_t>* b) { return a->order < b->order; });
    for (const Slot<ShellEdge_t>* slot : candidates) {
      int32_t same = 0;
      const int32_t found = EndsMatch(slot->item, edge, tolerance, &same);
      // The curve that failed to reverse is the searched edge's own, so the search ends as
      // unmatched, just as the list walk does.
      if (found < 0) return 0;
      if (found != 0) {
        *match = slot->item;
        *sameDirection = same;
        return 1;
      }
    }
    // Nothing matched ahead of the edge without a box, so the error the list walk would report
    // there is reported here.
    if (stop != std::numeric_limits<int64_t>::max()) ErrorFail(ERR_FAILED, kSrc);
    return 0;
  }

 private:
  // Grid cells are this many times the widest distance that still matches,
  // so that a match lies in the same or a neighbouring cell.
  static constexpr double kCellMargin = 1.5;
  // Cells of edge boxes at a zero tolerance, where only equal boxes match.
  static constexpr double kMinEdgeCell = 1e-9;
  // Cell numbers are clamped here; cells far out merge, which keeps
  // neighbours neighbours.
  static constexpr double kCellLimit = 1e15;

  struct Cell {
    int64_t i[3];
    bool operator==(const Cell& o) const { return i[0] == o.i[0] && i[1] == o.i[1] && i[2] == o.i[2]; }
  };
  struct CellHash {
    // Each coordinate has its own multiplier, so swapping two of them normally changes the hash.
    // Unsigned arithmetic wraps by definition, which makes negative cell numbers harmless, and a
    // collision costs time only, because operator== decides.
    size_t operator()(const Cell& c) const {
      uint64_t h = static_cast<uint64_t>(c.i[0]) * 0x9E3779B97F4A7C15ULL;
      h ^= static_cast<uint64_t>(c.i[1]) * 0xC2B2AE3D27D4EB4FULL + (h << 6) + (h >> 2);
      h ^= static_cast<uint64_t>(c.i[2]) * 0x165667B19E3779F9ULL + (h << 6) + (h >> 2);
      return static_cast<size_t>(h);
    }
  };
  template <typename T>
  struct Slot {
    int64_t order;  // place in the shell's list
    T* item;
    // Taken once, when the edge is indexed, so the curve of a listed edge must keep its shape for
    // as long as the run lives.
    Box_t box;  // edges only
  };
  template <typename T>
  using Grid = std::unordered_map<Cell, std::vector<Slot<T>>, CellHash>;

  // False for a point that matches nothing (not finite).
  static bool CellOf(double x, double y, double z, double size, Cell* out) {
    const double c[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(c[k])) return false;
      // With cells 0.03 wide, 0.1 falls in cell 3 and -0.01 in cell -1. Clamping comes before the
      // cast because converting a double outside the int64_t range is undefined, and the limit
      // leaves room for the step of one in ForNeighbours.
      out->i[k] = static_cast<int64_t>(std::clamp(std::floor(c[k] / size), -kCellLimit, kCellLimit));
    }
    return true;
  }

  template <typename T, typename Visit>
  static void ForNeighbours(const Grid<T>& grid, const Cell& centre, Visit visit) {
    // Looks at the centre cell and the 26 around it. A slot is stored in one cell only, so it is
    // visited at most once.
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          const auto it = grid.find(Cell{{centre.i[0] + dx, centre.i[1] + dy, centre.i[2] + dz}});
          if (it == grid.end()) continue;
          for (const Slot<T>& slot : it->second) visit(slot);
        }
      }
    }
  }

  // 1 when the candidate's ends meet the edge's (same says in which
  // direction), 0 when not, -1 when the edge's curve cannot be reversed.
  static int32_t EndsMatch(ShellEdge_t* candidate, ShellEdge_t* edge, double tolerance, int32_t* same) {
    *same = 1;
    if (NlibCurveEndsMatch(candidate->edgeCurve, edge->edgeCurve, tolerance) != 0) return 1;
    // The edge's own curve is reversed in place for the second comparison, so the edge must not be
    // in use elsewhere during a search.
    if (NlibCurveReverse(edge->edgeCurve) != ERR_OK) {
      ErrorFail(ERR_FAILED, kSrc);
      return -1;
    }
    int32_t found = 0;
    if (NlibCurveEndsMatch(candidate->edgeCurve, edge->edgeCurve, tolerance) != 0) {
      found = 1;
      *same = 0;
    }
    // Puts the curve back in its first direction whether or not the ends met. SewEdge sets
    // reversed3D from the reported direction and counts on the curve being unchanged.
    NlibCurveReverse(edge->edgeCurve);
    return found;
  }

  std::unordered_set<const void*>& SetOf(Ring_t** list) {
    Ring_t** const lists[] = {&shell_->surfaces, &shell_->parCurves, &shell_->edgeCurves, &shell_->trims,
                              &shell_->edges,    &shell_->vertices,  &shell_->loops,      &shell_->faces};
    // Lists are told apart by the address of the shell's own field, so a caller has to pass
    // &shell->edges and not a copy of that pointer. An address that is none of the first seven
    // ends at the last set, the one for faces.
    size_t k = 0;
    while (k + 1 < std::size(lists) && lists[k] != list) ++k;
    return sets_[k];
  }

  void Index(void* item, Ring_t** list) {
    if (list == &shell_->vertices) {
      auto* vertex = static_cast<ShellVertex_t*>(item);
      Cell cell{};
      // The order number is used up even when the position is not finite and the vertex stays out
      // of the grid, so later vertices keep their place in the sequence.
      const int64_t order = vertexCount_++;
      if (CellOf(vertex->position.x, vertex->position.y, vertex->position.z, vertexCell_, &cell)) {
        vertexGrid_[cell].push_back(Slot<ShellVertex_t>{order, vertex, Box_t{}});
      }
    } else if (list == &shell_->edges) {
      auto* edge = static_cast<ShellEdge_t*>(item);
      Slot<ShellEdge_t> slot{edgeCount_++, edge, Box_t{}};
      if (NlibCurveBox(nullptr, edge->edgeCurve, &slot.box) != ERR_OK) {
        // Kept apart and not dropped, because FindMatchingEdge has to know where in the order a
        // search must stop.
        unboxedEdges_.push_back(slot);
        return;
      }
      Cell cell{};
      // An edge whose box has a corner that is not finite is in the shell's list but in no cell,
      // so it is never offered as a candidate.
      if (CellOf(slot.box.min[0], slot.box.min[1], slot.box.min[2], edgeCell_, &cell)) edgeGrid_[cell].push_back(slot);
    }
  }

  Shell_t* shell_;
  double vertexCell_;
  double edgeCell_;
  // One set per list, in the order of the lists in Shell_t from surfaces to faces.
  std::unordered_set<const void*> sets_[8];
  Grid<ShellVertex_t> vertexGrid_;
  Grid<ShellEdge_t> edgeGrid_;
  std::vector<Slot<ShellEdge_t>> unboxedEdges_;
  int64_t vertexCount_ = 0;
  int64_t edgeCount_ = 0;
};

// Adds to one of the shell's lists, through the run when there is one.
ErrorKind ShellAdd(void* item, Shell_t* shell, Ring_t** list, SewRun* run, int32_t* added) {
  // Both ways append only what is missing. With a run, the list must belong to the shell the run
  // was made for, and additions have to go through it, or its sets would fall behind the list.
  ErrorKind rc = run != nullptr ? run->Add(item, list, added) : AddItem(item, shell, list, added);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Frees the records of a shell's lists; the context is left to the caller.
void FreeShellContents(Shell_t* shell) {
  // Each record is freed through the shell list that holds it, and links between records are not
  // followed. Faces and loops therefore give up only their own rings here, while surfaces and
  // curves go with the lists that name them. The context has to be open still, since the geometry
  // is freed through it.
  for (ShellFace_t* face : RingItems<ShellFace_t>(shell->faces)) {
    RingDestroy(&face->loops);
    MeshFree(&face->mesh);
    std::free(face);
  }
  RingDestroy(&shell->faces);
  for (ShellVertex_t* vertex : RingItems<ShellVertex_t>(shell->vertices)) TopoVertexFree(&vertex);
  RingDestroy(&shell->vertices);
  for (NurbsCurve_t* curve : RingItems<NurbsCurve_t>(shell->edgeCurves)) NlibCurveFreeIn(shell->context, curve);
  RingDestroy(&shell->edgeCurves);
  for (ShellEdge_t* edge : RingItems<ShellEdge_t>(shell->edges)) {
    RingDestroy(&edge->trims);
    std::free(edge);
  }
  RingDestroy(&shell->edges);
  for (NurbsCurve_t* curve : RingItems<NurbsCurve_t>(shell->parCurves)) NlibCurveFreeIn(shell->context, curve);
  RingDestroy(&shell->parCurves);
  for (ShellTrim_t* trim : RingItems<ShellTrim_t>(shell->trims)) std::free(trim);
  RingDestroy(&shell->trims);
  for (ShellLoop_t* loop : RingItems<ShellLoop_t>(shell->loops)) {
    RingDestroy(&loop->trims);
    RingDestroy(&loop->edges);
    std::free(loop);
  }
  RingDestroy(&shell->loops);
  for (NurbsSurface_t* surface : RingItems<NurbsSurface_t>(shell->surfaces)) NlibSurfaceFree(shell->context, surface);
  RingDestroy(&shell->surfaces);
}

Shell_t* ShellOfLoop(const ShellLoop_t* loop) {
  return loop == nullptr || loop->face == nullptr ? nullptr : loop->face->shell;
}

// Out of the loop, its vertices and its trims, and with a shell out of
// every loop and list of the shell.
void EdgeDetachIn(ShellEdge_t* edge, ShellLoop_t* loop, Shell_t* shell) {
  // Only unlinks; the record, its curve and its vertices are all still there afterwards. With a
  // null shell the work ends at the edge's direct neighbours.
  if (loop != nullptr) TopoListRemove(edge, loop->edges);
  if (edge->vertex1 != nullptr) TopoListRemove(edge, edge->vertex1->incidentEdges);
  if (edge->vertex2 != nullptr) TopoListRemove(edge, edge->vertex2->incidentEdges);
  for (ShellTrim_t* trim : RingItems<ShellTrim_t>(edge->trims)) {
    // The trims may outlive the edge, and TrimDetachIn follows counterpartEdge, so a link left
    // here would lead it into freed memory. A trim that has moved on to another edge keeps its
    // link.
    if (trim != nullptr && trim->counterpartEdge == edge) trim->counterpartEdge = nullptr;
  }
  if (shell == nullptr) return;
  for (ShellLoop_t* other : RingItems<ShellLoop_t>(shell->loops)) {
    if (other != nullptr) TopoListRemove(edge, other->edges);
  }
  TopoListRemove(edge->edgeCurve, shell->edgeCurves);
  for (ShellEdge_t* other : RingItems<ShellEdge_t>(shell->edges)) {
    // Partner links are held by other edges and are not reachable from this one's rings, so the
    // whole edge list has to be searched.
    if (other != nullptr && other->partner == edge) other->partner = nullptr;
  }
  TopoListRemove(edge, shell->edges);
}

void TrimDetachIn(ShellTrim_t* trim, ShellLoop_t* loop, Shell_t* shell) {
  if (loop != nullptr) TopoListRemove(trim, loop->trims);
  // Reads the edge, so counterpartEdge must be null or name a live record. EdgeDetachIn sees to
  // that when the edge goes first.
  if (trim->counterpartEdge != nullptr) TopoListRemove(trim, trim->counterpartEdge->trims);
  if (loop != nullptr && loop->face != nullptr) {
    for (ShellLoop_t* other : RingItems<ShellLoop_t>(loop->face->loops)) {
      if (other != nullptr) TopoListRemove(trim, other->trims);
    }
  }
  if (shell == nullptr) return;
  TopoListRemove(trim->parCurve, shell->parCurves);
  TopoListRemove(trim, shell->trims);
}

void FreeTrimRecord(ShellTrim_t** trim) {
  // The curve goes with its trim. A registered trim has to be detached first, otherwise the
  // shell's parCurves would still name the curve and free it again.
  NlibCurveFreeIn(nullptr, (*trim)->parCurve);
  std::free(*trim);
  *trim = nullptr;
}

void FreeEdgeRecord(ShellEdge_t** edge) {
  // The curve goes with the edge, but the two vertices do not; whoever owns them has to release
  // them.
  NlibCurveFreeIn(nullptr, (*edge)->edgeCurve);
  RingDestroy(&(*edge)->trims);
  std::free(*edge);
  *edge = nullptr;
}

// Frees a loop with its edges and trims, which leave the shell's lists when
// a shell is given. Without a shell the loop owns the vertices of its edges:
// those left without an incident edge go with it.
void LoopFreeIn(ShellLoop_t* loop, Shell_t* shell) {
  if (loop->face != nullptr) TopoListRemove(loop, loop->face->loops);
  if (shell != nullptr) TopoListRemove(loop, shell->loops);
  for (ShellEdge_t* edge : RingItems<ShellEdge_t>(loop->edges)) {
    if (edge == nullptr) continue;
    // Noted before the edge is freed, because its record is the only way to them from here.
    ShellVertex_t* ends[2] = {edge->vertex1, edge->vertex2};
    EdgeDetachIn(edge, loop, shell);
    FreeEdgeRecord(&edge);
    if (shell != nullptr) continue;
    // A closed edge names one vertex twice; clearing the second entry prevents a double free.
    if (ends[1] == ends[0]) ends[1] = nullptr;
    for (ShellVertex_t* end : ends) {
      // A vertex between two edges goes with the last of them. In a ring of edges v0-v1, v1-v2,
      // v2-v3, v3-v0, freeing the first releases nothing, the second releases v1, the third v2,
      // and the fourth v3 and v0.
      if (end != nullptr && RingCount(end->incidentEdges) == 0) TopoVertexFree(&end);
    }
  }
  // Trims come after the edges. By now EdgeDetachIn has cleared their counterpartEdge links, so
  // TrimDetachIn does not reach into freed edges.
  for (ShellTrim_t* trim : RingItems<ShellTrim_t>(loop->trims)) {
    if (trim == nullptr) continue;
    TrimDetachIn(trim, loop, shell);
    FreeTrimRecord(&trim);
  }
  RingDestroy(&loop->trims);
  RingDestroy(&loop->edges);
  std::free(loop);
}

// TopoShellMergeVertex through the run's index.
ErrorKind MergeVertexIn(ShellVertex_t* vertex, Shell_t* shell, SewRun* run, ShellVertex_t** out) {
  if (run == nullptr) {
    ErrorKind rc = TopoShellMergeVertex(vertex, shell, out);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  *out = nullptr;
  // A null *out with ERR_OK means that the vertex itself is in the shell, whether before this call
  // or through it. A non-null one means that the caller has to replace its vertex with that one.
  if (run->Has(vertex, &shell->vertices)) return ERR_OK;
  *out = run->FindVertex(vertex->position);
  if (*out != nullptr) return ERR_OK;
  int32_t added = 0;
  ErrorKind rc = run->Add(vertex, &shell->vertices, &added);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The edge step of registration without sewing.
ErrorKind RegisterEdge(ShellEdge_t* edge, Shell_t* shell, SewRun* run) {
  int32_t added = 0;
  // The edge is entered before its vertices are merged, and a failure further down leaves it in
  // the shell's list; nothing is rolled back.
  ErrorKind rc = ShellAdd(edge, shell, &shell->edges, run, &added);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (edge->edgeCurve != nullptr) {
    rc = ShellAdd(edge->edgeCurve, shell, &shell->edgeCurves, run, &added);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  for (int32_t end = 0; end < 2; ++end) {
    // Read afresh: merging vertex1 of a closed edge changes vertex2 too.
    ShellVertex_t* vertex = end == 0 ? edge->vertex1 : edge->vertex2;
    if (vertex == nullptr) continue;
    ShellVertex_t* existing = nullptr;
    rc = MergeVertexIn(vertex, shell, run, &existing);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // MergeVertexIn names an existing vertex only when this one is not in the shell's list, so
    // after the replacement has moved its edges over, the record can be freed without leaving an
    // entry behind.
    if (existing != nullptr && existing != vertex) {
      rc = TopoVertexReplace(vertex, existing, shell);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      TopoVertexFree(&vertex);
    }
  }
  return ERR_OK;
}

}  // namespace

// ---- List helpers -----------------------------------------------------------------

void* TopoListAt(const Ring_t* list, int32_t index) {
  void* slot = RingDataAt(list, index);
  // The ring stores pointers, so the slot's content is one step further. A null result can mean a
  // missing slot or a stored null.
  return slot == nullptr ? nullptr : *static_cast<void**>(slot);
}

int32_t TopoListRemove(const void* item, Ring_t* list) {
  if (item == nullptr || list == nullptr) return 0;
  RingNode_t* node = RingFindPointer(item, list);
  if (node == nullptr) return 0;
  // Takes out a single node and leaves the record alone. The return value lets
  // TopoShellRemoveVertex free a vertex only when it really was listed.
  RingRecycleNodeUnchecked(node, list);
  return 1;
}

// ---- Creation ---------------------------------------------------------------------

ErrorKind TopoShellCreate(Shell_t** out) {
  // A new shell has null lists and no context; rings are made by the first add. The memory comes
  // from calloc, so it has to be released with std::free and not with delete.
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = static_cast<Shell_t*>(std::calloc(1, sizeof(Shell_t)));
  if (*out == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  return ERR_OK;
}

ErrorKind TopoFaceCreate(NurbsSurface_t* surface, ShellFace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* face = static_cast<ShellFace_t*>(std::calloc(1, sizeof(ShellFace_t)));
  if (face == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // A face without loops counts as natural; TopoFaceAddLoop resets this when it adds the first
  // loop.
  face->natural = 1;
  // The face refers to the surface without owning it until it has a shell: TopoFaceFree releases
  // the surface only for a face in a shell.
  face->surface = surface;
  *out = face;
  return ERR_OK;
}

ErrorKind TopoTrimCreate(NurbsCurve_t* parCurve, ShellTrim_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (parCurve == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* trim = static_cast<ShellTrim_t*>(std::calloc(1, sizeof(ShellTrim_t)));
  if (trim == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // From here the curve belongs to the trim and is freed with it. On the error returns above it
  // stays the caller's.
  trim->parCurve = parCurve;
  *out = trim;
  return ERR_OK;
}

ErrorKind TopoVertexCreate(const Vec3_t* point, Shell_t* shell, ShellVertex_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* vertex = static_cast<ShellVertex_t*>(std::calloc(1, sizeof(ShellVertex_t)));
  if (vertex == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  vertex->position = *point;
  if (shell != nullptr) {
    // Registers by pointer only. A vertex at the same position is not looked for, which is the job
    // of TopoShellMergeVertex.
    ErrorKind rc = TopoShellAddVertex(vertex, shell);
    if (rc != ERR_OK) {
      std::free(vertex);
      return ErrorFail(rc, kSrc);
    }
  }
  *out = vertex;
  return ERR_OK;
}

ErrorKind TopoEdgeCreate(NurbsCurve_t* edgeCurve, ShellVertex_t* vertex1, ShellVertex_t* vertex2, ShellEdge_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (edgeCurve == nullptr || vertex1 == nullptr || vertex2 == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* edge = static_cast<ShellEdge_t*>(std::calloc(1, sizeof(ShellEdge_t)));
  if (edge == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  edge->edgeCurve = edgeCurve;
  edge->vertex1 = vertex1;
  edge->vertex2 = vertex2;
  ErrorKind rc = TopoVertexAddEdge(edge, vertex1);
  // For a closed edge both calls name the same vertex, and the membership test makes the second
  // one a no-op, so the edge is incident once.
  if (rc == ERR_OK) rc = TopoVertexAddEdge(edge, vertex2);
  if (rc != ERR_OK) {
    // Dropping an edge that a vertex does not list does nothing, so both calls are right whichever
    // of the two adds failed.
    TopoVertexDropEdge(edge, vertex1);
    TopoVertexDropEdge(edge, vertex2);
    std::free(edge);
    return ErrorFail(rc, kSrc);
  }
  *out = edge;
  return ERR_OK;
}

ErrorKind TopoLoopCreate(Ring_t* edgeList, Ring_t* trimList, ShellLoop_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  const int count = RingCount(edgeList);
  // Pairing goes by position, so the lists must be equally long and not empty. Returning here
  // leaves both rings with the caller.
  if (count < 1 || count != RingCount(trimList)) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* loop = static_cast<ShellLoop_t*>(std::calloc(1, sizeof(ShellLoop_t)));
  if (loop == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // The loop takes over the two rings themselves, not copies of them, so the caller must not
  // destroy them after success.
  loop->edges = edgeList;
  loop->trims = trimList;
  const std::vector<ShellEdge_t*> edges = RingItems<ShellEdge_t>(edgeList);
  const std::vector<ShellTrim_t*> trims = RingItems<ShellTrim_t>(trimList);
  for (int i = 0; i < count; ++i) {
    ShellTrim_t* trim = trims[static_cast<size_t>(i)];
    ShellEdge_t* edge = edges[static_cast<size_t>(i)];
    ErrorKind rc = trim == nullptr || edge == nullptr ? ERR_EMPTY : ERR_OK;
    if (rc == ERR_OK) {
      trim->counterpartEdge = edge;
      trim->parentLoop = loop;
      // The trim is assumed to run along its edge from vertex1 to vertex2; reversed3D is not
      // consulted or changed.
      trim->startVertex = edge->vertex1;
      trim->endVertex = edge->vertex2;
      rc = TopoEdgeAddTrim(trim, edge);
    }
    if (rc != ERR_OK) {
      // Once the rings are attached, a failure frees them together with the edges and trims they
      // hold, including pairs not reached yet. The caller must not free any of them again.
      TopoLoopFree(&loop);
      return ErrorFail(rc, kSrc);
    }
  }
  *out = loop;
  return ERR_OK;
}

// ---- The add family ---------------------------------------------------------------

ErrorKind TopoShellAddSurface(NurbsSurface_t* surface, Shell_t* shell) {
  int32_t added = 0;
  // The field's address is formed only for a non-null shell; AddItem then turns a null shell into
  // ERR_BAD_ARG. The other add functions follow the same pattern.
  ErrorKind rc = AddItem(surface, shell, shell == nullptr ? nullptr : &shell->surfaces, &added);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoShellAddParCurve(NurbsCurve_t* curve, Shell_t* shell) {
  int32_t added = 0;
  ErrorKind rc = AddItem(curve, shell, shell == nullptr ? nullptr : &shell->parCurves, &added);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoShellAddEdgeCurve(NurbsCurve_t* curve, Shell_t* shell) {
  int32_t added = 0;
  ErrorKind rc = AddItem(curve, shell, shell == nullptr ? nullptr : &shell->edgeCurves, &added);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoShellAddTrim(ShellTrim_t* trim, Shell_t* shell) {
  int32_t added = 0;
  ErrorKind rc = AddItem(trim, shell, shell == nullptr ? nullptr : &shell->trims, &added);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoShellAddEdge(ShellEdge_t* edge, Shell_t* shell) {
  int32_t added = 0;
  ErrorKind rc = AddItem(edge, shell, shell == nullptr ? nullptr : &shell->edges, &added);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoShellAddVertex(ShellVertex_t* vertex, Shell_t* shell) {
  int32_t added = 0;
  ErrorKind rc = AddItem(vertex, shell, shell == nullptr ? nullptr : &shell->vertices, &added);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoShellAddLoop(ShellLoop_t* loop, Shell_t* shell) {
  int32_t added = 0;
  ErrorKind rc = AddItem(loop, shell, shell == nullptr ? nullptr : &shell->loops, &added);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoShellMergeVertex(ShellVertex_t* vertex, Shell_t* shell, ShellVertex_t** out) {
  if (out != nullptr) *out = nullptr;
  if (vertex == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (shell == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Tested before the search by position, which would otherwise find the vertex itself, or a close
  // neighbour listed earlier, and report it as a replacement.
  if (shell->vertices != nullptr && RingFindPointer(vertex, shell->vertices) != nullptr) return ERR_OK;
  ShellVertex_t* existing = nullptr;
  ErrorKind rc = TopoShellFindVertex(&vertex->position, shell, &existing);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (existing != nullptr) {
    // The passed vertex is not added in this case and stays the caller's, who has to redirect its
    // edges and free it, as RegisterEdge does.
    if (out != nullptr) *out = existing;
    return ERR_OK;
  }
  int32_t added = 0;
  rc = ListAdd(vertex, &shell->vertices, &added);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoFaceAddLoop(ShellLoop_t* loop, ShellFace_t* face) {
  int32_t added = 0;
  ErrorKind rc = AddItem(loop, face, face == nullptr ? nullptr : &face->loops, &added);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Only a real addition sets the back link and ends the natural state; adding a loop the face
  // already lists changes nothing.
  if (added != 0) {
    loop->face = face;
    face->natural = 0;
  }
  return ERR_OK;
}

ErrorKind TopoLoopAddTrim(ShellTrim_t* trim, ShellLoop_t* loop) {
  int32_t added = 0;
  ErrorKind rc = AddItem(trim, loop, loop == nullptr ? nullptr : &loop->trims, &added);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The back link follows the latest loop that took the trim in; the ring of an earlier loop is
  // not cleared here.
  if (added != 0) trim->parentLoop = loop;
  return ERR_OK;
}

ErrorKind TopoLoopAddEdge(ShellEdge_t* edge, ShellLoop_t* loop) {
  int32_t added = 0;
  // No back link is set, because after sewing one edge can be in the loops of several faces.
  ErrorKind rc = AddItem(edge, loop, loop == nullptr ? nullptr : &loop->edges, &added);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoEdgeAddTrim(ShellTrim_t* trim, ShellEdge_t* edge) {
  int32_t added = 0;
  // Only the edge's side of the link is made. Callers set counterpartEdge themselves, as
  // TopoLoopCreate and SewEdge do.
  ErrorKind rc = AddItem(trim, edge, edge == nullptr ? nullptr : &edge->trims, &added);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoVertexAddEdge(ShellEdge_t* edge, ShellVertex_t* vertex) {
  int32_t added = 0;
  ErrorKind rc = AddItem(edge, vertex, vertex == nullptr ? nullptr : &vertex->incidentEdges, &added);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// ---- Lookups and vertex merging ----------------------------------------------------

ErrorKind TopoShellFindVertex(const Vec3_t* point, const Shell_t* shell, ShellVertex_t** out) {
  if (out != nullptr) *out = nullptr;
  if (shell == nullptr || point == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (ShellVertex_t* vertex : RingItems<ShellVertex_t>(shell->vertices)) {
    if (vertex == nullptr) continue;
    const double dx = vertex->position.x - point->x;
    const double dy = vertex->position.y - point->y;
    const double dz = vertex->position.z - point->z;
    // Squared distances avoid a square root, and the bound itself is excluded. The first vertex
    // within it is taken even if a later one is closer; finding none is ERR_OK with a null *out.
    if (dx * dx + dy * dy + dz * dz < SHELL_VERTEX_MERGE_DIST2) {
      *out = vertex;
      return ERR_OK;
    }
  }
  return ERR_OK;
}

ErrorKind TopoVertexCommonEdge(const ShellVertex_t* a, const ShellVertex_t* b, ShellEdge_t** out) {
  if (out != nullptr) *out = nullptr;
  if (a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (b->incidentEdges == nullptr) return ERR_OK;
  for (ShellEdge_t* edge : RingItems<ShellEdge_t>(a->incidentEdges)) {
    if (RingFindPointer(edge, b->incidentEdges) != nullptr) {
      *out = edge;
      return ERR_OK;
    }
  }
  return ERR_OK;
}

ErrorKind TopoVertexReplace(ShellVertex_t* oldVertex, ShellVertex_t* newVertex, Shell_t* shell) {
  if (oldVertex == nullptr || newVertex == nullptr || shell == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (oldVertex == newVertex) return ERR_OK;
  // The ring is read into a vector once, since both loops below need the same edges and the ring
  // is emptied at the end.
  const std::vector<ShellEdge_t*> edges = RingItems<ShellEdge_t>(oldVertex->incidentEdges);
  for (ShellEdge_t* edge : edges) {
    if (edge == nullptr) continue;
    if (edge->vertex1 == oldVertex) edge->vertex1 = newVertex;
    if (edge->vertex2 == oldVertex) edge->vertex2 = newVertex;
    // Trims name vertices too, and they are reached only through the edge's ring, so a trim
    // missing from that ring would keep the old vertex.
    for (ShellTrim_t* trim : RingItems<ShellTrim_t>(edge->trims)) {
      if (trim == nullptr) continue;
      if (trim->startVertex == oldVertex) trim->startVertex = newVertex;
      if (trim->endVertex == oldVertex) trim->endVertex = newVertex;
    }
  }
  // Each edge once in the new list, old's list left empty.
  for (ShellEdge_t* edge : edges) {
    // An edge that already touched the new vertex is not listed twice. With an edge from old to
    // new, both ends now name the new vertex and its ring holds the edge once.
    ErrorKind rc = TopoVertexAddEdge(edge, newVertex);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The old vertex is neither freed nor taken out of a shell list here; that is left to the
  // caller.
  RingClear(oldVertex->incidentEdges);
  return ERR_OK;
}

// ---- Detaching ------------------------------------------------------------------------

ErrorKind TopoVertexDropEdge(ShellEdge_t* edge, ShellVertex_t* vertex) {
  if (edge == nullptr || vertex == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TopoListRemove(edge, vertex->incidentEdges);
  return ERR_OK;
}

ErrorKind TopoEdgeDetach(ShellEdge_t* edge, ShellLoop_t* loop) {
  if (edge == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // With a null loop, or a loop outside a shell, only the edge's vertices and trims, and the loop
  // if given, let go of it.
  EdgeDetachIn(edge, loop, ShellOfLoop(loop));
  return ERR_OK;
}

ErrorKind TopoTrimDetach(ShellTrim_t* trim, ShellLoop_t* loop) {
  if (trim == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Without a loop nothing is undone, not even the entry in the counterpart edge's ring.
  // TopoEdgeDetach differs here and does unlink.
  if (loop == nullptr) return ERR_OK;
  TrimDetachIn(trim, loop, ShellOfLoop(loop));
  return ERR_OK;
}

// ---- Freeing ----------------------------------------------------------------------------

void TopoVertexFree(ShellVertex_t** vertex) {
  if (vertex == nullptr || *vertex == nullptr) return;
  // The ring goes but the edges in it do not, and they are not told; they must have let go of the
  // vertex before.
  RingDestroy(&(*vertex)->incidentEdges);
  std::free(*vertex);
  *vertex = nullptr;
}

void TopoTrimFree(ShellTrim_t** trim, ShellLoop_t* owningLoop) {
  if (trim == nullptr || *trim == nullptr) return;
  // With a null owningLoop no links are undone, so the caller has to know that no edge, loop or
  // shell still lists the trim. TopoEdgeFree works on the same terms.
  if (owningLoop != nullptr) TrimDetachIn(*trim, owningLoop, ShellOfLoop(owningLoop));
  FreeTrimRecord(trim);
}

void TopoEdgeFree(ShellEdge_t** edge, ShellLoop_t* owningLoop) {
  if (edge == nullptr || *edge == nullptr) return;
  if (owningLoop != nullptr) EdgeDetachIn(*edge, owningLoop, ShellOfLoop(owningLoop));
  FreeEdgeRecord(edge);
}

void TopoLoopFree(ShellLoop_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  ShellLoop_t* loop = *handle;
  *handle = nullptr;
  // The shell is looked up through the loop's face before anything is unlinked. Whether one is
  // found also decides if vertices left without edges are freed.
  LoopFreeIn(loop, ShellOfLoop(loop));
}

void TopoLoopFreeInShell(ShellLoop_t** handle, Shell_t* shell) {
  if (handle == nullptr || *handle == nullptr) return;
  ShellLoop_t* loop = *handle;
  *handle = nullptr;
  // Naming the shell serves a loop that is listed there but whose face link does not lead to it.
  // Without a shell argument this behaves like TopoLoopFree.
  LoopFreeIn(loop, shell != nullptr ? shell : ShellOfLoop(loop));
}

void TopoEdgeFreeInShell(ShellEdge_t** edge, Shell_t* shell) {
  if (edge == nullptr || *edge == nullptr) return;
  // No loop needs naming, because with a shell EdgeDetachIn searches every loop the shell lists.
  // The vertices stay, even if this was their last edge.
  EdgeDetachIn(*edge, nullptr, shell);
  FreeEdgeRecord(edge);
}

void TopoTrimFreeInShell(ShellTrim_t** trim, Shell_t* shell) {
  if (trim == nullptr || *trim == nullptr) return;
  // The trim's own parentLoop is used, through which the other loops of the same face are searched
  // as well.
  TrimDetachIn(*trim, (*trim)->parentLoop, shell);
  FreeTrimRecord(trim);
}

void TopoLoopListFree(Ring_t** list) {
  if (list == nullptr || *list == nullptr) return;
  // Freeing a loop may take it out of this very ring when the list is its face's. The walk goes
  // over the vector from RingItems, so that does not disturb it.
  for (ShellLoop_t* loop : RingItems<ShellLoop_t>(*list)) TopoLoopFree(&loop);
  RingDestroy(list);
}

void TopoFaceFree(ShellFace_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  ShellFace_t* face = *handle;
  *handle = nullptr;
  if (face->shell == nullptr) {
    // Outside a shell nothing else owns the face's loops.
    for (ShellLoop_t* loop : RingItems<ShellLoop_t>(face->loops)) {
      // A loop whose face link names another face, or none, is not this face's to free; only its
      // entry goes with the ring below.
      if (loop != nullptr && loop->face == face) TopoLoopFree(&loop);
    }
  }
  RingDestroy(&face->loops);
  if (face->surface != nullptr && face->shell != nullptr) {
    // The surface has to leave the shell's list before it is freed, or TopoShellFree would free it
    // a second time.
    TopoListRemove(face->surface, face->shell->surfaces);
    NlibSurfaceFree(face->shell->context, face->surface);
  }
  face->surface = nullptr;
  MeshFree(&face->mesh);
  std::free(face);
}

void TopoShellFree(Shell_t** shell) {
  if (shell == nullptr || *shell == nullptr) return;
  // The contents go first, because curves and surfaces are released through the context that is
  // closed and deleted next.
  FreeShellContents(*shell);
  if ((*shell)->context != nullptr) {
    NlibContextClose((*shell)->context);
    delete (*shell)->context;
  }
  std::free(*shell);
  *shell = nullptr;
}

ErrorKind TopoShellDestroy(Shell_t** shell) {
  if (shell == nullptr || *shell == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The shell's context is neither closed nor deleted, unlike in TopoShellFree, so the caller has
  // to hold its own pointer to it.
  FreeShellContents(*shell);
  std::free(*shell);
  *shell = nullptr;
  return ERR_OK;
}

void TopoFreeBlock(void** block) {
  if (block == nullptr) return;
  std::free(*block);
  *block = nullptr;
}

// ---- A face's loop list ------------------------------------------------------------------

ErrorKind TopoFaceSetOuterLoop(ShellLoop_t* loop, ShellFace_t* face) {
  if (loop == nullptr || face == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Ring_t* list = nullptr;
  int32_t added = 0;
  // The new ring is built beside the old one, so a failure while building leaves the face as it
  // was. The given loop goes in first and is passed over in the walk, which keeps it from
  // appearing twice.
  ErrorKind rc = ListAdd(loop, &list, &added);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  std::vector<ShellLoop_t*> dropped;
  for (ShellLoop_t* other : RingItems<ShellLoop_t>(face->loops)) {
    if (other == loop || other == nullptr) continue;
    if (other->type == SHELL_LOOP_OUTER) {
      // Loops marked outer give way, and other types stay in their order. A face with outer A and
      // an inner B that is given C ends up with C, B, and A is freed.
      dropped.push_back(other);
      continue;
    }
    rc = ListAdd(other, &list, &added);
    if (rc != ERR_OK) {
      RingDestroy(&list);
      return ErrorFail(rc, kSrc);
    }
  }
  loop->type = SHELL_LOOP_OUTER;
  loop->face = face;
  RingDestroy(&face->loops);
  face->loops = list;
  // Freed only after the swap, when nothing can fail any more and the face's ring no longer names
  // these loops.
  for (ShellLoop_t* other : dropped) TopoLoopFree(&other);
  return ERR_OK;
}

ErrorKind TopoFaceReplaceLoop(ShellLoop_t* newLoop, ShellFace_t* face, ShellLoop_t** oldLoop) {
  if (newLoop == nullptr || face == nullptr || oldLoop == nullptr || *oldLoop == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Freeing a registered loop's record would leave the shell's list naming it.
  if (face->shell != nullptr && RingFindPointer(*oldLoop, face->shell->loops) != nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Ring_t* list = nullptr;
  ErrorKind rc = RingCreate(sizeof(void*), &list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t added = 0;
  for (ShellLoop_t* other : RingItems<ShellLoop_t>(face->loops)) {
    if (other == *oldLoop || other == newLoop || other == nullptr) continue;
    rc = ListAdd(other, &list, &added);
    if (rc != ERR_OK) break;
  }
  // The new loop goes to the end and does not take the old one's position. If the face already
  // listed it, the walk above passed over it, so it is there once.
  if (rc == ERR_OK) rc = ListAdd(newLoop, &list, &added);
  if (rc != ERR_OK) {
    RingDestroy(&list);
    return ErrorFail(rc, kSrc);
  }
  newLoop->type = SHELL_LOOP_UNKNOWN;
  newLoop->face = face;
  // Only the record is freed. The rings of edges and trims it named, and what they hold, are left
  // to the caller.
  std::free(*oldLoop);
  *oldLoop = nullptr;
  RingDestroy(&face->loops);
  face->loops = list;
  return ERR_OK;
}

ErrorKind TopoShellRemoveVertex(ShellVertex_t* vertex, Shell_t* shell) {
  if (vertex == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (shell == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A vertex the shell does not list is neither freed nor reported. After a removal the caller's
  // pointer is stale, and edges that named the vertex are not redirected.
  if (TopoListRemove(vertex, shell->vertices) != 0) TopoVertexFree(&vertex);
  return ERR_OK;
}

// ---- Registering a face ---------------------------------------------------------------

ErrorKind TopoShellAddFace(ShellFace_t* face, Shell_t* shell) {
  int32_t added = 0;
  ErrorKind rc = AddItem(face, shell, shell == nullptr ? nullptr : &shell->faces, &added);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (added != 0) face->shell = shell;
  // Runs for a face that was listed already too; registration then adds only the records that are
  // still missing.
  rc = TopoShellRegisterFace(face, shell);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// The edge step with sewing for the edge in the loop's slot.
ErrorKind SewEdge(RingNode_t* slot, Shell_t* shell, double tolerance, SewRun* run) {
  auto* edge = *static_cast<ShellEdge_t**>(slot->payload);
  ShellEdge_t* match = nullptr;
  int32_t same = 0;
  const int32_t found = run != nullptr ? run->FindMatchingEdge(edge, &match, &same, tolerance)
                                       : TopoShellFindMatchingEdge(edge, shell, &match, &same, tolerance);
  // A failed search also returns 0, so an edge that cannot be compared is registered as a new one
  // and does not stop the face.
  if (found == 0) {
    ErrorKind rc = RegisterEdge(edge, shell, run);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  *static_cast<ShellEdge_t**>(slot->payload) = match;
  // The trims take the shell edge's vertices, so that none is left naming a
  // vertex record of the dropped edge.
  ShellVertex_t* to1 = same != 0 ? match->vertex1 : match->vertex2;
  // Ends are matched by direction. If the shell edge runs from p to q and this one from q to p,
  // same is 0 and this edge's vertex1 corresponds to the shell edge's vertex2.
  ShellVertex_t* to2 = same != 0 ? match->vertex2 : match->vertex1;
  for (ShellTrim_t* trim : RingItems<ShellTrim_t>(edge->trims)) {
    if (trim == nullptr) continue;
    trim->counterpartEdge = match;
    // The start is compared with vertex1 first and the end with vertex2 first. On a closed edge,
    // where both are one vertex, the start thus becomes to1 and the end to2. An end that is
    // neither vertex keeps its value.
    ShellVertex_t* start = trim->startVertex == edge->vertex1 ? to1 : trim->startVertex == edge->vertex2 ? to2 : nullptr;
    ShellVertex_t* end = trim->endVertex == edge->vertex2 ? to2 : trim->endVertex == edge->vertex1 ? to1 : nullptr;
    if (start != nullptr) trim->startVertex = start;
    if (end != nullptr) trim->endVertex = end;
    // The trim itself has not turned, but the edge curve it is now measured against runs the other
    // way.
    if (same == 0) trim->reversed3D = trim->reversed3D == 0 ? 1 : 0;
    ErrorKind rc = TopoEdgeAddTrim(trim, match);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The ends are noted while the edge still exists, and a closed edge's single vertex is entered
  // once.
  ShellVertex_t* ends[2] = {edge->vertex1, edge->vertex2 == edge->vertex1 ? nullptr : edge->vertex2};
  for (ShellVertex_t* v : ends) {
    // The free below gets no loop and so undoes no links; without this step the vertices would go
    // on listing a freed edge.
    if (v != nullptr) TopoListRemove(edge, v->incidentEdges);
  }
  TopoEdgeFree(&edge, nullptr);
  for (ShellVertex_t* v : ends) {
    // A vertex that still has edges belongs to neighbours in the loop waiting for their turn, and
    // is released with the last of them.
    if (v == nullptr || RingCount(v->incidentEdges) != 0) continue;
    // A vertex the shell lists stays even without edges, since freeing it would leave a stale
    // entry in that list.
    if (run != nullptr ? !run->Has(v, &shell->vertices) : RingFindPointer(v, shell->vertices) == nullptr) {
      TopoVertexFree(&v);
    }
  }
  return ERR_OK;
}

// Enters the face's surface, loops, edges, trims and trim curves in the shell, but not the face
// itself, which the callers add beforehand. It stops at the first error, and what was entered
// until then stays.
ErrorKind RegisterFaceWith(ShellFace_t* face, Shell_t* shell, bool sew, double tolerance, SewRun* run) {
  if (face == nullptr || shell == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  face->shell = shell;
  ErrorKind rc = ERR_OK;
  int32_t added = 0;
  if (face->surface != nullptr) {
    rc = ShellAdd(face->surface, shell, &shell->surfaces, run, &added);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  for (ShellLoop_t* loop : RingItems<ShellLoop_t>(face->loops)) {
    rc = ShellAdd(loop, shell, &shell->loops, run, &added);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    loop->face = face;
    // The nodes are gathered, not the edges in them, because SewEdge writes the matched shell edge
    // into the node.
    std::vector<RingNode_t*> slots;
    RingNode_t* first = RingFirstNode(loop->edges);
    for (RingNode_t* n = first; n != nullptr;) {
      slots.push_back(n);
      n = RingNodeNext(n);
      // The walk ends at a null node or on coming back to the first one, so it works for a closed
      // chain as well as an open one.
      if (n == first) break;
    }
    for (RingNode_t* slot : slots) {
      auto* edge = *static_cast<ShellEdge_t**>(slot->payload);
      if (edge == nullptr) continue;
      // Edges are settled one at a time, so an edge registered a moment ago from this same loop
      // can be the match for a later one.
      rc = sew ? SewEdge(slot, shell, tolerance, run) : RegisterEdge(edge, shell, run);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    for (ShellTrim_t* trim : RingItems<ShellTrim_t>(loop->trims)) {
      // A null trim ends the registration with ERR_EMPTY, while a null edge in the loop above is
      // passed over.
      rc = ShellAdd(trim, shell, &shell->trims, run, &added);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      trim->parentLoop = loop;
      if (trim->parCurve != nullptr) {
        rc = ShellAdd(trim->parCurve, shell, &shell->parCurves, run, &added);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TopoShellRegisterFace(ShellFace_t* face, Shell_t* shell) {
  ErrorKind rc = RegisterFaceWith(face, shell, false, 0.0, nullptr);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoShellRegisterFaceSewn(ShellFace_t* face, Shell_t* shell, double tolerance) {
  // Written as a negated comparison so that NaN is refused along with negative values; isfinite
  // then refuses infinity. Zero is allowed.
  if (!(tolerance >= 0.0) || !std::isfinite(tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = RegisterFaceWith(face, shell, true, tolerance, nullptr);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoShellSewFace(ShellFace_t* face, Shell_t* shell, double tolerance) {
  if (!(tolerance >= 0.0) || !std::isfinite(tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t added = 0;
  ErrorKind rc = AddItem(face, shell, shell == nullptr ? nullptr : &shell->faces, &added);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (added != 0) face->shell = shell;
  rc = TopoShellRegisterFaceSewn(face, shell, tolerance);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoShellSewFaces(ShellFace_t* const* faces, int32_t count, Shell_t* shell, double tolerance) {
  if (!(tolerance >= 0.0) || !std::isfinite(tolerance) || count < 0 || (faces == nullptr && count > 0)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (shell == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Indexing the shell once for the whole batch spares a walk over its lists for each record of
  // each face. Nothing else may change those lists until the run ends.
  SewRun run(shell, tolerance);
  ErrorKind rc = run.Start();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t i = 0; i < count; ++i) {
    ShellFace_t* face = faces[i];
    int32_t added = 0;
    // A null face fails with ERR_EMPTY. Faces before it are already sewn in and stay so.
    rc = run.Add(face, &shell->faces, &added);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (added != 0) face->shell = shell;
    rc = RegisterFaceWith(face, shell, true, tolerance, &run);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

int32_t TopoShellFindMatchingEdge(ShellEdge_t* edge, const Shell_t* shell, ShellEdge_t** match,
                                  int32_t* sameDirection, double tolerance) {
  if (match != nullptr) *match = nullptr;
  if (sameDirection != nullptr) *sameDirection = 0;
  if (edge == nullptr || shell == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return 0;
  }
  if (shell->edges == nullptr) return 0;
  Box_t box{};
  if (NlibCurveBox(nullptr, edge->edgeCurve, &box) != ERR_OK) {
    // Failures are reported through ErrorFail but return 0, the same as no match, so a caller
    // cannot tell them apart from the result.
    ErrorFail(ERR_FAILED, kSrc);
    return 0;
  }
  for (ShellEdge_t* candidate : RingItems<ShellEdge_t>(shell->edges)) {
    if (candidate == nullptr || candidate == edge) continue;
    Box_t other{};
    // One candidate without a box ends the whole search. SewRun::FindMatchingEdge reproduces this,
    // and the two have to be changed together.
    if (NlibCurveBox(nullptr, candidate->edgeCurve, &other) != ERR_OK) {
      ErrorFail(ERR_FAILED, kSrc);
      return 0;
    }
    // The box comparison weeds out distant edges before the comparison of ends, which may need the
    // curve reversed.
    if (BoxEqual(&box, &other, kSewBoxFactor * tolerance) == 0) continue;
    int32_t found = 0;
    int32_t same = 1;
    if (NlibCurveEndsMatch(candidate->edgeCurve, edge->edgeCurve, tolerance) != 0) {
      found = 1;
    } else if (NlibCurveReverse(edge->edgeCurve) == ERR_OK) {
      if (NlibCurveEndsMatch(candidate->edgeCurve, edge->edgeCurve, tolerance) != 0) {
        found = 1;
        same = 0;
      }
      // The second reversal undoes the first, so the edge leaves the search with its curve in the
      // direction it came with.
      NlibCurveReverse(edge->edgeCurve);
    } else {
      ErrorFail(ERR_FAILED, kSrc);
      return 0;
    }
    if (found != 0) {
      if (match != nullptr) *match = candidate;
      if (sameDirection != nullptr) *sameDirection = same;
      return 1;
    }
  }
  return 0;
}

/*
 * Builds and queries a tree of rectangular (u, v) cells and turns its leaves into index triples
 * over shared vertices. A split is recorded purely by which child slots share a pointer, and the
 * neighbour search, side walks and counts read that pattern. Refinement, balancing and seam
 * matching split leaves in place; balancing brings the leaves facing a side down to two, which is
 * what the triangle patterns can take. Numbering then writes vertex indices into the leaves and
 * triangulation reads them back, so a split made after numbering calls for numbering again. Work
 * lists borrow cells, while the tree is freed from its root.
 */
#include "surface/Qtree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/box.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/Qtree";

// The leaf triangulations by mid-side mask: codes 0..3 are corners c0..c3,
// 4..7 mid-side vertices m0..m3; all counter-clockwise in (u, v).
struct LeafPattern {
  int32_t count;
  int8_t v[6][3];
};
// The row index is the mask itself, with bit k set when side k has a mid-side vertex. A row holds
// two triangles plus one per set bit: mask 5 (m0 and m2) has 2 + 2 = 4, mask 15 has 6. The tail of
// a shorter row is zero-filled and has to be cut off by count.
constexpr LeafPattern kPatterns[16] = {
    {2, {{0, 1, 2}, {2, 3, 0}}},
    {3, {{0, 4, 3}, {3, 4, 2}, {2, 4, 1}}},
    {3, {{1, 5, 0}, {0, 5, 3}, {3, 5, 2}}},
    {4, {{0, 4, 3}, {5, 3, 4}, {4, 1, 5}, {3, 5, 2}}},
    {3, {{2, 6, 1}, {1, 6, 0}, {0, 6, 3}}},
    {4, {{0, 6, 3}, {6, 0, 4}, {4, 2, 6}, {2, 4, 1}}},
    {4, {{1, 5, 0}, {6, 0, 5}, {5, 2, 6}, {0, 6, 3}}},
    {5, {{0, 6, 3}, {6, 0, 4}, {4, 5, 6}, {4, 1, 5}, {5, 2, 6}}},
    {3, {{3, 7, 2}, {2, 7, 1}, {1, 7, 0}}},
    {4, {{3, 7, 2}, {4, 2, 7}, {7, 0, 4}, {2, 4, 1}}},
    {4, {{1, 7, 0}, {7, 1, 5}, {5, 3, 7}, {3, 5, 2}}},
    {5, {{3, 5, 2}, {5, 3, 7}, {7, 4, 5}, {7, 0, 4}, {4, 1, 5}}},
    {4, {{2, 6, 1}, {7, 1, 6}, {6, 3, 7}, {1, 7, 0}}},
    {5, {{2, 4, 1}, {4, 2, 6}, {6, 7, 4}, {6, 3, 7}, {7, 0, 4}}},
    {5, {{1, 7, 0}, {7, 1, 5}, {5, 6, 7}, {5, 2, 6}, {6, 3, 7}}},
    {6, {{7, 0, 4}, {6, 7, 4}, {6, 3, 7}, {4, 1, 5}, {4, 5, 6}, {5, 2, 6}}},
};

ErrorKind Append(QTree_t* cell, QtreeListNode_t** list) {
  auto* node = static_cast<QtreeListNode_t*>(calloc(1, sizeof(QtreeListNode_t)));
  if (node == nullptr) return ERR_NO_MEMORY;
  node->cell = cell;
  return BsListAppend(node, reinterpret_cast<BsListNode_t**>(list));
}

void FreeList(QtreeListNode_t** list) { BsListFreeAll(reinterpret_cast<BsListNode_t**>(list)); }

QTree_t* First(const QtreeListNode_t* list) { return list != nullptr ? list->cell : nullptr; }
// The lists are circular, so the prev link of the first node is the last node and no walk is
// needed.
QTree_t* Last(const QtreeListNode_t* list) {
  return list != nullptr ? static_cast<const QtreeListNode_t*>(list->prev)->cell : nullptr;
}

bool SplitAcross(const QTree_t* cell, int32_t direction) {
  // Across the direction: across v for 0 and 2, across u for 1 and 3.
  return direction % 2 == 0 ? QtreeIsSplitV(cell) != 0 : QtreeIsSplitU(cell) != 0;
}
// True when the cell has two children side by side along the side that direction crosses: a u
// split for bottom and top, a v split for right and left.
bool SplitAlong(const QTree_t* cell, int32_t direction) {
  return direction % 2 == 0 ? QtreeIsSplitU(cell) != 0 : QtreeIsSplitV(cell) != 0;
}

// Visits the leaves on side a + 2 of the cell, the side seen by a neighbour looking in direction
// a. For a = 0 the children there are in slots 3 and 2, the top ones, taken with u rising. The
// order thus follows side a of the cell that looks across, from its corner a to its corner a + 1;
// NumberVertices and QtreeLeafMidSideVertices depend on this when they take the first or last
// leaf.
template <typename F>
void VisitSide(int32_t a, QTree_t* cell, F f) {
  if (QtreeIsLeaf(cell)) {
    f(cell);
    return;
  }
  VisitSide(a, cell->child[(a + 3) % 4], f);
  // Without a split along the side both slots hold the same child, and a second visit would report
  // its leaves twice.
  bool along = a % 2 == 0 ? QtreeIsSplitU(cell) != 0 : QtreeIsSplitV(cell) != 0;
  if (along) VisitSide(a, cell->child[(a + 2) % 4], f);
}

// Reaches every leaf once by picking slots that hold distinct children: 0 and 1 for a u split, 1
// and 2 for a v split, where slot 0 repeats slot 1.
template <typename F>
void VisitLeaves(QTree_t* cell, F f) {
  if (QtreeIsLeaf(cell)) {
    f(cell);
    return;
  }
  if (QtreeIsSplitU(cell) && QtreeIsSplitV(cell)) {
    for (int32_t k = 0; k < 4; ++k) VisitLeaves(cell->child[k], f);
  } else if (QtreeIsSplitU(cell)) {
    VisitLeaves(cell->child[0], f);
    VisitLeaves(cell->child[1], f);
  } else {
    VisitLeaves(cell->child[1], f);
    VisitLeaves(cell->child[2], f);
  }
}

const QTree_t* Root(const QTree_t* cell) {
  while (cell->parent != nullptr) cell = cell->parent;
  return cell;
}

// Splits a leaf across u (acrossU) or v at its split point; halves as the
// Part's refinement makes them (each half's split point in its middle).
bool SplitHalves(QTree_t* c, bool acrossU) {
  double cu = c->center.x, cv = c->center.y;
  QTree_t *a, *b;
  // A centre of 0.5 with extents 0.5 and 0.5 in u gives halves centred at 0.25 and 0.75 with
  // extents of 0.25. The other direction keeps its centre and extents, so a split point that is
  // off the middle in v survives a u split.
  if (acrossU) {
    a = QtreeNewCell(c, cu - c->extentMinusU / 2, cv, c->extentMinusU / 2, c->extentMinusU / 2, c->extentMinusV,
                     c->extentPlusV);
    b = QtreeNewCell(c, cu + c->extentPlusU / 2, cv, c->extentPlusU / 2, c->extentPlusU / 2, c->extentMinusV,
                     c->extentPlusV);
  } else {
    a = QtreeNewCell(c, cu, cv - c->extentMinusV / 2, c->extentMinusU, c->extentPlusU, c->extentMinusV / 2,
                     c->extentMinusV / 2);
    b = QtreeNewCell(c, cu, cv + c->extentPlusV / 2, c->extentMinusU, c->extentPlusU, c->extentPlusV / 2,
                     c->extentPlusV / 2);
  }
  // Either allocation can fail alone; free accepts null, so the half that did succeed is released.
  // No slot has been written yet, and the cell is still a leaf.
  if (a == nullptr || b == nullptr) {
    free(a);
    free(b);
    return false;
  }
  // Each half fills two slots. This is how the split tests recognise the direction, and why walks
  // over all four slots must skip repeats.
  if (acrossU) {
    c->child[0] = c->child[3] = a;
    c->child[1] = c->child[2] = b;
  } else {
    c->child[0] = c->child[1] = a;
    c->child[2] = c->child[3] = b;
  }
  return true;
}

bool SplitFour(QTree_t* c) {
  double cu = c->center.x, cv = c->center.y;
  double mu = c->extentMinusU / 2, pu = c->extentPlusU / 2, mv = c->extentMinusV / 2, pv = c->extentPlusV / 2;
  QTree_t* k[4];
  for (int32_t i = 0; i < 4; ++i) {
    double u = (i == 1 || i == 2) ? cu + pu : cu - mu;
    double v = (i == 2 || i == 3) ? cv + pv : cv - mv;
    k[i] = QtreeNewCell(c, u, v, mu, pu, mv, pv);
  }
  // As in SplitHalves, the slots are filled once all the cells exist, so a failed split changes
  // nothing in the tree.
  if (k[0] == nullptr || k[1] == nullptr || k[2] == nullptr || k[3] == nullptr) {
    for (QTree_t* x : k) free(x);
    return false;
  }
  for (int32_t i = 0; i < 4; ++i) c->child[i] = k[i];
  return true;
}

// Hands out vertex indices to the leaf corners, sharing one between corners that the neighbour
// lookups find to be the same point, and stores the coordinates when an index is first used. Index
// i is therefore vertex i of the array. The caller owns the array on success; on failure *out
// stays null and *count is not written, though leaves may hold partial numbers.
ErrorKind NumberVertices(QTree_t* root, bool uv, int32_t* count, Array_t** out) {
  if (count == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (QtreeCheckRoot(root) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  QtreeListNode_t* leaves = nullptr;
  ErrorKind rc = QtreeListLeaves(root, &leaves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t n = BsListCount(leaves);
  for (QtreeListNode_t* node = leaves; node != nullptr;) {
    // Old numbers must go first: any value other than -1 counts as assigned below, so leftovers
    // from an earlier numbering would be reused.
    for (int32_t& c : node->cell->cornerIndex) c = -1;
    node = static_cast<QtreeListNode_t*>(node->next);
    if (node == leaves) break;
  }
  Array_t* array = nullptr;
  rc = uv ? ArrayCreate(sizeof(double), 2 * n, 2 * n, &array) : ArrayCreate(sizeof(Vec3_t), n, n, &array);
  int32_t next = 0;
  for (QtreeListNode_t* node = leaves; node != nullptr && rc == ERR_OK;) {
    QTree_t* leaf = node->cell;
    QtreeListNode_t* sides[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int32_t s = 0; s < 4 && rc == ERR_OK; ++s) rc = QtreeListNeighbourLeaves(s, leaf, &sides[s]);
    for (int32_t k = 0; k < 4 && rc == ERR_OK; ++k) {
      // Side k - 1 ends and side k starts at corner k, so the last leaf across the one and the
      // first across the other touch it. For k = 0 these are the lowest leaf on the left, whose
      // corner 1 is the same point, and the leftmost leaf below, whose corner 3 is.
      QTree_t* p = Last(sides[(k + 3) % 4]);
      QTree_t* f = First(sides[k]);
      int32_t& mine = leaf->cornerIndex[k];
      if (mine == -1) {
        if (p != nullptr && p->cornerIndex[(k + 1) % 4] != -1) {
          mine = p->cornerIndex[(k + 1) % 4];
        } else if (f != nullptr && f->cornerIndex[(k + 3) % 4] != -1) {
          mine = f->cornerIndex[(k + 3) % 4];
        } else {
          Vec3_t c;
          QtreeCorner(k, leaf, &c);
          if (uv) {
            rc = ArrayAdd(&c.x, array);
            if (rc == ERR_OK) rc = ArrayAdd(&c.y, array);
          } else {
            rc = ArrayAdd(&c, array);
          }
          mine = next++;
        }
      }
      // The leaf diagonally across the corner is not looked up directly; it can pick the number up
      // from these two. A null here is the root's border or a coarser leaf, and the coarser leaf
      // sees this one when its own corners are handled.
      if (p != nullptr) p->cornerIndex[(k + 1) % 4] = mine;
      if (f != nullptr) f->cornerIndex[(k + 3) % 4] = mine;
    }
    for (QtreeListNode_t*& s : sides) FreeList(&s);
    node = static_cast<QtreeListNode_t*>(node->next);
    if (node == leaves) break;
  }
  FreeList(&leaves);
  if (rc != ERR_OK) {
    ArrayFree(array);
    return ErrorFail(rc, kSrc);
  }
  *count = next;
  *out = array;
  return ERR_OK;
}

}  // namespace

// The zeroed child slots make the new cell a leaf. The parent's slots are not touched: the caller
// has to hook the cell in or free it.
QTree_t* QtreeNewCell(QTree_t* parent, double cu, double cv, double minusU, double plusU, double minusV,
                      double plusV) {
  auto* c = static_cast<QTree_t*>(calloc(1, sizeof(QTree_t)));
  if (c == nullptr) return nullptr;
  c->center = {cu, cv, 0.0};
  c->extentMinusU = minusU;
  c->extentPlusU = plusU;
  c->extentMinusV = minusV;
  c->extentPlusV = plusV;
  for (int32_t& k : c->cornerIndex) k = -1;
  c->parent = parent;
  return c;
}

ErrorKind QtreeCreateRoot(double u0, double u1, double v0, double v1, QTree_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  // The form !(u1 >= u0) also rejects a NaN bound, and the finite tests catch infinities. Equal
  // bounds pass and give a root of zero width.
  if (!(u1 >= u0) || !(v1 >= v0) || !std::isfinite(u0) || !std::isfinite(u1) || !std::isfinite(v0) ||
      !std::isfinite(v1)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double hu = (u1 - u0) / 2, hv = (v1 - v0) / 2;
  QTree_t* root = QtreeNewCell(nullptr, u0 + hu, v0 + hv, hu, hu, hv, hv);
  if (root == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  *out = root;
  return ERR_OK;
}

// Null is not a leaf, so callers that test with !QtreeIsLeaf reject null and inner cells alike.
int32_t QtreeIsLeaf(const QTree_t* cell) {
  if (cell == nullptr) return 0;
  for (QTree_t* c : cell->child) {
    if (c != nullptr) return 0;
  }
  return 1;
}

// A u split has slots A, B, B, A, which differ between 0 and 1 and between 2 and 3; a v split has
// A, A, B, B and fails both comparisons. A four-way split passes here and in QtreeIsSplitV.
int32_t QtreeIsSplitU(const QTree_t* cell) {
  if (cell == nullptr || QtreeIsLeaf(cell)) return 0;
  return cell->child[0] != cell->child[1] && cell->child[2] != cell->child[3] ? 1 : 0;
}

int32_t QtreeIsSplitV(const QTree_t* cell) {
  if (cell == nullptr || QtreeIsLeaf(cell)) return 0;
  return cell->child[3] != cell->child[0] && cell->child[1] != cell->child[2] ? 1 : 0;
}

QTree_t* QtreeChild(int32_t slot, const QTree_t* cell) {
  if (cell == nullptr || slot < 0 || slot > 3) return nullptr;
  return cell->child[slot];
}

void QtreeCorner(int32_t corner, const QTree_t* cell, Vec3_t* out) {
  if (cell == nullptr || out == nullptr || corner < 0 || corner > 3) return;
  double u = (corner == 1 || corner == 2) ? cell->center.x + cell->extentPlusU : cell->center.x - cell->extentMinusU;
  double v = (corner == 2 || corner == 3) ? cell->center.y + cell->extentPlusV : cell->center.y - cell->extentMinusV;
  *out = {u, v, 0.0};
}

ErrorKind QtreeCheckRoot(const QTree_t* cell) {
  if (cell == nullptr || cell->parent != nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// Counts distinct children: a root halved once in u holds A, B, B, A and gives 3 cells, 1 inner
// and 2 leaves, not 5 cells. Each of the three outputs may be null.
ErrorKind QtreeCountCells(const QTree_t* root, int32_t* cells, int32_t* inner, int32_t* leaves) {
  if (QtreeCheckRoot(root) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t c = 0, i = 0, l = 0;
  struct Walk {
    static void Go(const QTree_t* q, int32_t* c, int32_t* i, int32_t* l) {
      ++*c;
      if (QtreeIsLeaf(q)) {
        ++*l;
        return;
      }
      ++*i;
      for (int32_t k = 0; k < 4; ++k) {
        bool seen = false;
        for (int32_t j = 0; j < k; ++j) seen = seen || q->child[j] == q->child[k];
        if (!seen && q->child[k] != nullptr) Go(q->child[k], c, i, l);
      }
    }
  };
  Walk::Go(root, &c, &i, &l);
  if (cells != nullptr) *cells = c;
  if (inner != nullptr) *inner = i;
  if (leaves != nullptr) *leaves = l;
  return ERR_OK;
}

// Appends to *list, which may already hold nodes. After a failed append the walk runs on without
// adding, and the nodes gathered so far stay in the list for the caller to free.
ErrorKind QtreeListLeaves(QTree_t* root, QtreeListNode_t** list) {
  if (list == nullptr || QtreeCheckRoot(root) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  VisitLeaves(root, [&](QTree_t* leaf) {
    if (rc == ERR_OK) rc = Append(leaf, list);
  });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Climbs until an ancestor is split across the direction, steps over to its other half and mirrors
// the climb on the way down. The result may be an inner cell; null means either the root's border
// or a coarser leaf across the side. Cells are matched by slot and not by coordinates, so the two
// sides of a line are expected to be cut at the same values.
QTree_t* QtreeNeighbour(int32_t a, const QTree_t* q) {
  if (q == nullptr || q->parent == nullptr || a < 0 || a > 3) return nullptr;
  const QTree_t* p = q->parent;
  // For a = 0 a top child (slot 2 or 3) has its neighbour in the same parent, in slot 1 or 0. A
  // bottom child falls through and asks for the parent's neighbour.
  if (SplitAcross(p, a)) {
    if (q == p->child[(a + 2) % 4]) return p->child[(a + 1) % 4];
    if (q == p->child[(a + 3) % 4]) return p->child[a];
  }
  QTree_t* n = QtreeNeighbour(a, p);
  if (n == nullptr) return nullptr;
  // The cell spans the parent's full side here, so whatever faces the parent faces it too.
  if (!SplitAlong(p, a)) return n;
  // Looks for the first cell split along the side, taking the half nearest to p (slot a + 2) at
  // each cut across the direction. Meeting a leaf first means that it faces p's whole side, so q
  // has no counterpart of its own size.
  for (;;) {
    if (QtreeIsLeaf(n)) return nullptr;
    if (SplitAlong(n, a)) {
      if (q == p->child[a]) return n->child[(a + 3) % 4];
      if (q == p->child[(a + 1) % 4]) return n->child[(a + 2) % 4];
      return nullptr;
    }
    n = n->child[(a + 2) % 4];
  }
}

// Adds to *count instead of setting it, so the caller clears it first, as
// QtreeCountNeighbourLeaves does. The direction is the one looked along to reach the cell: the
// leaves counted lie on its side a + 2.
ErrorKind QtreeCountSideLeaves(int32_t a, const QTree_t* cell, int32_t* count) {
  if (cell == nullptr || count == nullptr || a < 0 || a > 3) return ErrorFail(ERR_BAD_ARG, kSrc);
  VisitSide(a, const_cast<QTree_t*>(cell), [&](QTree_t*) { ++*count; });
  return ERR_OK;
}

ErrorKind QtreeListSideLeaves(int32_t a, QTree_t* cell, QtreeListNode_t** list) {
  if (cell == nullptr || list == nullptr || a < 0 || a > 3) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  VisitSide(a, cell, [&](QTree_t* leaf) {
    if (rc == ERR_OK) rc = Append(leaf, list);
  });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// A count of zero does not tell the root's border from a coarser leaf across the side. A direction
// outside 0 to 3 also gives zero with ERR_OK.
ErrorKind QtreeCountNeighbourLeaves(int32_t a, const QTree_t* cell, int32_t* count) {
  if (cell == nullptr || count == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *count = 0;
  QTree_t* n = QtreeNeighbour(a, cell);
  if (n == nullptr) return ERR_OK;
  return QtreeCountSideLeaves(a, n, count);
}

ErrorKind QtreeListNeighbourLeaves(int32_t a, const QTree_t* cell, QtreeListNode_t** list) {
  if (cell == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  QTree_t* n = QtreeNeighbour(a, cell);
  if (n == nullptr) return ERR_OK;
  // Collected apart and joined at the end, so that a failure while listing leaves the caller's
  // list as it was.
  QtreeListNode_t* mine = nullptr;
  ErrorKind rc = QtreeListSideLeaves(a, n, &mine);
  if (rc != ERR_OK) {
    FreeList(&mine);
    return ErrorFail(rc, kSrc);
  }
  BsListAppendList(mine, reinterpret_cast<BsListNode_t**>(list));
  return ERR_OK;
}

// Corners 0 and 2 are the low and high ends of the cell, so four comparisons settle it. The slack
// makes adjacent cells overlap a little: a box from 0.2 to 0.5000005 still fits a cell ending at
// 0.5, since 0.5000005 < 0.500001.
int32_t QtreeCellContainsBox(const QTree_t* cell, const Trace_t* trace) {
  if (cell == nullptr || trace == nullptr || trace->nodes == nullptr) return 0;
  Box_t b;
  TraceBox(trace, &b);
  Vec3_t c0, c2;
  QtreeCorner(0, cell, &c0);
  QtreeCorner(2, cell, &c2);
  return b.min[0] > c0.x - kQtreeBoxSlack && b.min[1] > c0.y - kQtreeBoxSlack && b.max[0] < c2.x + kQtreeBoxSlack &&
                 b.max[1] < c2.y + kQtreeBoxSlack
             ? 1
             : 0;
}

// *leaf stays null with ERR_OK when no single leaf holds the trace, because its box reaches out of
// the root or straddles a cut on the way down. Callers therefore have to test the pointer as well
// as the code.
ErrorKind QtreeLeafForTrace(QTree_t* root, const Trace_t* trace, QTree_t** leaf) {
  if (leaf == nullptr || QtreeCheckRoot(root) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  *leaf = nullptr;
  if (!QtreeCellContainsBox(root, trace)) return ERR_OK;
  QTree_t* c = root;
  while (!QtreeIsLeaf(c)) {
    int32_t slots[4], n = 0;
    if (QtreeIsSplitU(c) && QtreeIsSplitV(c)) {
      slots[0] = 0, slots[1] = 1, slots[2] = 2, slots[3] = 3, n = 4;
    } else if (QtreeIsSplitU(c)) {
      slots[0] = 0, slots[1] = 1, n = 2;
    } else {
      slots[0] = 1, slots[1] = 2, n = 2;
    }
    QTree_t* next = nullptr;
    // The first child that fits wins, so a box lying within the slack of two children goes to the
    // one listed first.
    for (int32_t k = 0; k < n && next == nullptr; ++k) {
      if (QtreeCellContainsBox(c->child[slots[k]], trace)) next = c->child[slots[k]];
    }
    if (next == nullptr) return ERR_OK;
    c = next;
  }
  *leaf = c;
  return ERR_OK;
}

// A leaf is appended once per trace it holds, so two traces in one leaf give two nodes. Traces
// without a leaf are passed over.
ErrorKind QtreeLeavesHoldingTraces(QTree_t* root, const TraceListNode_t* traces, QtreeListNode_t** list) {
  if (traces == nullptr || list == nullptr || QtreeCheckRoot(root) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TraceListNode_t* node = traces;
  do {
    QTree_t* leaf = nullptr;
    ErrorKind rc = QtreeLeafForTrace(root, node->trace, &leaf);
    if (rc == ERR_OK && leaf != nullptr) rc = Append(leaf, list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    node = TraceListNext(node);
  } while (node != traces);
  return ERR_OK;
}

// A side is open at the root's border and also where a coarser leaf faces it, since QtreeNeighbour
// returns null for both. An unsplit root gives mask 15. With no open side the result is 0 and
// *mask keeps its old value.
int32_t QtreeOpenSides(const QTree_t* cell, int32_t* mask) {
  if (cell == nullptr || mask == nullptr) return 0;
  int32_t m = 0;
  for (int32_t k = 0; k < 4; ++k) {
    if (QtreeNeighbour(k, cell) == nullptr) m |= 1 << k;
  }
  if (m == 0) return 0;
  *mask = m;
  return 1;
}

// Halves the leaf repeatedly, following the half that holds the trace's box, until the split point
// lies within the box in both directions; one last split then ends the work. In the unit square
// with a box of u 0.1 to 0.2 and v 0.4 to 0.6, the centres 0.5 and 0.25 lie past 0.2 and cause two
// u splits, then (0.125, 0.5) is inside and the final split follows.
ErrorKind QtreeRefine(QTree_t* leaf, const Trace_t* trace) {
  if (leaf == nullptr || !QtreeIsLeaf(leaf) || trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t b;
  TraceBox(trace, &b);
  const QTree_t* root = Root(leaf);
  const double minU = (root->extentMinusU + root->extentPlusU) * kQtreeRefineMinFraction;
  const double minV = (root->extentMinusV + root->extentPlusV) * kQtreeRefineMinFraction;
  QTree_t* l = leaf;
  for (int32_t splits = 0; splits < kQtreeRefineMaxSplits; ++splits) {
    double cu = l->center.x, cv = l->center.y;
    bool outU = cu < b.min[0] || cu > b.max[0];
    bool outV = cv < b.min[1] || cv > b.max[1];
    bool acrossU;
    // If the split point misses the box in one direction, the cut goes there to close in on it.
    // Otherwise the neighbours decide: a u split cuts the bottom and top sides, so it is taken
    // when more leaves face those than face left and right. A tie gives a v split.
    if (outU != outV) {
      acrossU = outU;
    } else {
      int32_t s = 0, e = 0, n = 0, w = 0;
      QtreeCountNeighbourLeaves(0, l, &s);
      QtreeCountNeighbourLeaves(1, l, &e);
      QtreeCountNeighbourLeaves(2, l, &n);
      QtreeCountNeighbourLeaves(3, l, &w);
      acrossU = w + e < s + n;
    }
    // This is the extent that the narrower of the two halves would get; the split point need not
    // be in the middle of the cell, so both sides are compared.
    double halfWidth = acrossU ? std::min(l->extentMinusU, l->extentPlusU) / 2
                               : std::min(l->extentMinusV, l->extentPlusV) / 2;
    if (halfWidth < (acrossU ? minU : minV)) return ERR_OK;  // too small to split again
    if (!SplitHalves(l, acrossU)) return ErrorFail(ERR_NO_MEMORY, kSrc);
    if (!outU && !outV) return ERR_OK;
    // The cut missed the box in this direction, so the box lies wholly on one side of it: the low
    // one when the cut is past its maximum, otherwise the high one.
    if (acrossU) {
      l = cu > b.max[0] ? l->child[0] : l->child[1];
    } else {
      l = cv > b.max[1] ? l->child[0] : l->child[2];
    }
  }
  return ERR_OK;
}

ErrorKind QtreeRefineForTraces(QTree_t* root, const TraceListNode_t* traces) {
  if (traces == nullptr || QtreeCheckRoot(root) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TraceListNode_t* node = traces;
  do {
    // Looked up anew for every trace, because refining for an earlier one may have split the leaf
    // that would have held this one.
    QTree_t* leaf = nullptr;
    ErrorKind rc = QtreeLeafForTrace(root, node->trace, &leaf);
    if (rc == ERR_OK && leaf != nullptr) {
      double area = 0.0;
      if (TraceArea(node->trace, &area) != ERR_OK || !(std::fabs(area) < kQtreeSmallLoopArea)) {
        rc = QtreeRefine(leaf, node->trace);
      }
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    node = TraceListNext(node);
  } while (node != traces);
  return ERR_OK;
}

namespace {

// One balancing walk over the work list. A popped leaf with at least
// `limit` neighbour leaves across a side is split (across v when only its
// east or west sides exceed, across u when only its south or north sides
// do, four ways when both) and its children join the list; *splits counts
// the splits.
ErrorKind BalanceWalk(QtreeListNode_t** work, int32_t limit, int32_t* splits) {
  ErrorKind rc = ERR_OK;
  while (rc == ERR_OK && *work != nullptr) {
    BsListNode_t* popped = nullptr;
    BsListPopFirst(reinterpret_cast<BsListNode_t**>(work), &popped);
    QTree_t* c = static_cast<QtreeListNode_t*>(popped)->cell;
    free(popped);
    if (!QtreeIsLeaf(c)) continue;
    // The counts come from the tree as it is now, including splits made earlier in this walk.
    int32_t s = 0, e = 0, n = 0, w = 0;
    QtreeCountNeighbourLeaves(0, c, &s);
    QtreeCountNeighbourLeaves(1, c, &e);
    QtreeCountNeighbourLeaves(2, c, &n);
    QtreeCountNeighbourLeaves(3, c, &w);
    // A side facing a coarser leaf counts zero and fits, so it is the coarser leaf that gets
    // split. With limit 2 and counts s 1, e 2, n 0, w 1, south and north fit, and a v split cuts
    // the right side in two.
    bool fitsSN = s < limit && n < limit, fitsEW = e < limit && w < limit;
    if (fitsSN && fitsEW) continue;
    ++*splits;
    bool ok = true;
    {
      if (fitsSN) {
        ok = SplitHalves(c, false);
      } else if (fitsEW) {
        ok = SplitHalves(c, true);
      } else {
        ok = SplitFour(c);
      }
      if (!ok) rc = ERR_NO_MEMORY;
    }
    if (rc == ERR_OK) {
      if (fitsSN || fitsEW) {
        // Slots 0 and 2 hold different halves whichever way the cell was split, so the same pair
        // serves both cases.
        rc = Append(c->child[0], work);
        if (rc == ERR_OK) rc = Append(c->child[2], work);
      } else {
        for (int32_t k = 0; k < 4 && rc == ERR_OK; ++k) rc = Append(c->child[k], work);
      }
    }
  }
  return rc;
}

// Walks over all leaves split those facing more than two leaves across a
// side until one splits nothing (each walk refines only, towards the finest
// leaf, so the walks end). A tree already balanced is left as it is.
ErrorKind RepairBalance(QTree_t* root) {
  ErrorKind rc = ERR_OK;
  QtreeListNode_t* work = nullptr;
  int32_t splits = 0;
  do {
    splits = 0;
    // Listed afresh each round, because a split can push a leaf that was already examined over the
    // limit.
    rc = QtreeListLeaves(root, &work);
    if (rc == ERR_OK) rc = BalanceWalk(&work, 3, &splits);
    FreeList(&work);
  } while (rc == ERR_OK && splits > 0);
  return rc;
}

}  // namespace

ErrorKind QtreeBalance(QTree_t* root) {
  if (QtreeCheckRoot(root) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The walk over the leaves: a leaf facing two or more leaves across a side
  // is split once; a leaf is examined once, when it is popped.
  QtreeListNode_t* work = nullptr;
  int32_t splits = 0;
  ErrorKind rc = QtreeListLeaves(root, &work);
  if (rc == ERR_OK) rc = BalanceWalk(&work, 2, &splits);
  FreeList(&work);
  // That walk leaves a leaf facing more than two leaves where a neighbour
  // examined before it was split again later, and such a side has no
  // triangulation.
  if (rc == ERR_OK) rc = RepairBalance(root);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// The ends of the leaves along one side of the root, in the direction the
// side runs (v for the sides at u low and high, u for the others).
std::vector<double> SideBreaks(QTree_t* root, int32_t a, bool alongV) {
  // Adjacent leaves both report their common end, so inner values occur twice, which does not
  // disturb the search in SplitAtBreaks. That search is binary and needs sorted values, while the
  // walk runs backwards for directions 2 and 3.
  std::vector<double> out;
  VisitSide(a, root, [&](QTree_t* leaf) {
    out.push_back(alongV ? leaf->center.y - leaf->extentMinusV : leaf->center.x - leaf->extentMinusU);
    out.push_back(alongV ? leaf->center.y + leaf->extentPlusV : leaf->center.x + leaf->extentPlusU);
  });
  std::sort(out.begin(), out.end());
  return out;
}

// Splits the leaves along side a of the root that hold a break strictly
// inside (by more than `slack`) in halves; *splits counts the splits.
bool SplitAtBreaks(QTree_t* root, int32_t a, bool alongV, const std::vector<double>& breaks, double slack,
                   int32_t* splits) {
  // The set of leaves is fixed before the first split: halves made here wait for the next round.
  std::vector<QTree_t*> leaves;
  VisitSide(a, root, [&](QTree_t* leaf) { leaves.push_back(leaf); });
  for (QTree_t* c : leaves) {
    const double lo = alongV ? c->center.y - c->extentMinusV : c->center.x - c->extentMinusU;
    const double hi = alongV ? c->center.y + c->extentPlusV : c->center.x + c->extentPlusU;
    // Finds the first break past the low end; if that one is not short of the high end, none lies
    // inside. A leaf from 0 to 1 with breaks 0, 0.25, 0.25, 1 finds 0.25 and is halved at 0.5, and
    // the next round halves 0 to 0.5 at 0.25.
    const auto inside = std::upper_bound(breaks.begin(), breaks.end(), lo + slack);
    if (inside == breaks.end() || !(*inside < hi - slack)) continue;
    // Halved at its split point (its middle, as every cut of the builder
    // and the balancing but a knot's, which both sides share): the halves
    // reach the other side's ends in a few rounds.
    if (!SplitHalves(c, !alongV)) return false;
    ++*splits;
  }
  return true;
}

}  // namespace

ErrorKind QtreeMatchSeam(QTree_t* root, int32_t direction) {
  if (QtreeCheckRoot(root) != ERR_OK || (direction != 1 && direction != 2)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The leaves along side 3 (u low) are those a neighbour across direction
  // 1 sees, and so on: VisitSide(a) walks the side facing direction a + 2.
  const bool alongV = direction == 1;
  const int32_t low = alongV ? 1 : 2, high = alongV ? 3 : 0;
  const double extent = alongV ? root->extentMinusV + root->extentPlusV : root->extentMinusU + root->extentPlusU;
  const double slack = extent * kQtreeRefineMinFraction;
  ErrorKind rc = ERR_OK;
  for (int32_t round = 0; round < kQtreeSeamRounds && rc == ERR_OK; ++round) {
    int32_t splits = 0;
    // The second call reads the low side after the first has cut it, so new ends reach the high
    // side within the same round.
    if (!SplitAtBreaks(root, low, alongV, SideBreaks(root, high, alongV), slack, &splits) ||
        !SplitAtBreaks(root, high, alongV, SideBreaks(root, low, alongV), slack, &splits)) {
      rc = ERR_NO_MEMORY;
    }
    // No split means that the ends agree within the slack. After a round with splits the repair
    // may cut these sides again, so another round has to check them.
    if (rc != ERR_OK || splits == 0) break;
    // The first walk of QtreeBalance splits every leaf facing two leaves
    // again: only the repair of sides facing more than two follows.
    rc = RepairBalance(root);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Repeated slots are skipped because a half sits in two of them and would be freed twice. The
// parent's slots are not cleared, so the cell passed in should be a root.
void QtreeFree(QTree_t** cell) {
  if (cell == nullptr || *cell == nullptr) return;
  QTree_t* c = *cell;
  for (int32_t k = 0; k < 4; ++k) {
    bool seen = false;
    for (int32_t j = 0; j < k; ++j) seen = seen || c->child[j] == c->child[k];
    if (!seen && c->child[k] != nullptr) {
      QTree_t* ch = c->child[k];
      QtreeFree(&ch);
    }
  }
  free(c);
  *cell = nullptr;
}

ErrorKind QtreeVertexArrayUV(QTree_t* root, int32_t* count, Array_t** out) {
  ErrorKind rc = NumberVertices(root, true, count, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind QtreeVertexArrayXYZ(QTree_t* root, int32_t* count, Array_t** out) {
  ErrorKind rc = NumberVertices(root, false, count, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Needs a balanced and numbered tree: more than two leaves across a side is an error, and the
// indices are read from the facing leaves' corners, which are -1 before numbering.
ErrorKind QtreeLeafMidSideVertices(const QTree_t* leaf, int32_t* mask, int32_t indices[4]) {
  if (leaf == nullptr || !QtreeIsLeaf(leaf) || mask == nullptr || indices == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *mask = 0;
  for (int32_t i = 0; i < 4; ++i) {
    indices[i] = -1;
    QtreeListNode_t* list = nullptr;
    ErrorKind rc = QtreeListNeighbourLeaves(i, leaf, &list);
    if (rc != ERR_OK) {
      FreeList(&list);
      return ErrorFail(rc, kSrc);
    }
    int32_t n = list != nullptr ? BsListCount(list) : 0;
    if (n == 2) {
      // The first facing leaf starts at corner i, so its far end is the middle vertex. For i = 0
      // that is the left leaf below, and its corner 2, the top right one.
      indices[i] = First(list)->cornerIndex[(i + 2) % 4];
      *mask |= 1 << i;
    }
    FreeList(&list);
    if (n > 2) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  return ERR_OK;
}

// Gives the coordinates of the vertex whose index QtreeLeafMidSideVertices returns, from the same
// corner of the same facing leaf. It does not need the numbering. A side without exactly two
// facing leaves is an error, and *out is then not written.
ErrorKind QtreeLeafMidSidePoint(int32_t direction, const QTree_t* leaf, Vec3_t* out) {
  if (leaf == nullptr || !QtreeIsLeaf(leaf) || out == nullptr || direction < 0 || direction > 3) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  QtreeListNode_t* list = nullptr;
  ErrorKind rc = QtreeListNeighbourLeaves(direction, leaf, &list);
  int32_t n = list != nullptr ? BsListCount(list) : 0;
  if (rc == ERR_OK && n == 2) QtreeCorner((direction + 2) % 4, First(list), out);
  FreeList(&list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (n != 2) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// The mask picks the pattern, and codes turns its entries into mesh indices. With mask 1, corners
// 10, 11, 12, 13 and m0 = 20, the triples are (10, 20, 13), (13, 20, 12) and (12, 20, 11). A
// failed append leaves earlier triples in the array and *count unwritten.
ErrorKind QtreeTriangulateLeaf(const QTree_t* leaf, int32_t* count, Array_t* indices) {
  if (leaf == nullptr || !QtreeIsLeaf(leaf) || count == nullptr || indices == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  int32_t mask = 0, mid[4];
  ErrorKind rc = QtreeLeafMidSideVertices(leaf, &mask, mid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t codes[8] = {leaf->cornerIndex[0], leaf->cornerIndex[1], leaf->cornerIndex[2], leaf->cornerIndex[3],
                            mid[0],               mid[1],               mid[2],               mid[3]};
  const LeafPattern& pattern = kPatterns[mask];
  for (int32_t t = 0; t < pattern.count; ++t) {
    for (int32_t k = 0; k < 3; ++k) {
      rc = ArrayAdd(&codes[pattern.v[t][k]], indices);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  *count = pattern.count;
  return ERR_OK;
}

// Copies the indices stored in the leaves, so QtreeVertexArrayUV or QtreeVertexArrayXYZ has to run
// before it. *count is in triangles, a third of the entries added.
ErrorKind QtreeTriangleIndices(QTree_t* root, int32_t* count, Array_t** out) {
  if (count == nullptr || out == nullptr || QtreeCheckRoot(root) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  int32_t cells = 0;
  QtreeCountCells(root, &cells, nullptr, nullptr);
  Array_t* array = nullptr;
  ErrorKind rc = ArrayCreate(sizeof(int32_t), 6 * cells, cells, &array);
  QtreeListNode_t* leaves = nullptr;
  if (rc == ERR_OK) rc = QtreeListLeaves(root, &leaves);
  int32_t total = 0;
  for (QtreeListNode_t* node = leaves; node != nullptr && rc == ERR_OK;) {
    int32_t n = 0;
    rc = QtreeTriangulateLeaf(node->cell, &n, array);
    total += n;
    node = static_cast<QtreeListNode_t*>(node->next);
    if (node == leaves) break;
  }
  FreeList(&leaves);
  if (rc != ERR_OK) {
    ArrayFree(array);
    return ErrorFail(rc, kSrc);
  }
  *count = total;
  *out = array;
  return ERR_OK;
}

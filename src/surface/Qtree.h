// The parameter quadtree: a subdivision of a surface's parameter rectangle
// into cells split four ways or in two halves, with neighbour search, leaf
// lists along sides, refinement towards small trimming loops, balancing so
// that neighbouring leaves differ by at most one split, numbering of the leaf
// corners as shared mesh vertices and a fixed triangulation of every leaf
// that uses the mid-side vertices of finer neighbours. The tree never
// evaluates a surface: all coordinates are (u, v).
//
// Numbering: corner k is 0 (umin, vmin), 1 (umax, vmin), 2 (umax, vmax),
// 3 (umin, vmax); slot k holds the child containing corner k; side k runs
// from corner k to corner k + 1 (0 bottom, 1 right, 2 top, 3 left) and
// direction k points across side k. A cell split across u keeps its -u half
// in slots 0 and 3 and its +u half in slots 1 and 2; across v its -v half in
// slots 0 and 1 and its +v half in slots 2 and 3.
//
// Cell lists are BsList records of QtreeListNode_t (malloc'ed, freed with
// BsListFreeAll), each borrowing one cell.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/bslist.h"
#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"

struct QTree_t {
  Vec3_t center;  // the split point (u, v, 0)
  double extentPlusV;
  double extentMinusV;
  double extentMinusU;
  double extentPlusU;
  int32_t cornerIndex[4];  // mesh-vertex indices, -1 when unassigned
  QTree_t* parent;
  QTree_t* child[4];
};

struct QtreeListNode_t : BsListNode_t {
  QTree_t* cell;  // borrowed
};

// Refinement stops where a split would make a cell narrower than this
// fraction of the root's extent in that direction, or after
// kQtreeRefineMaxSplits splits (a box of no width that no split point meets).
constexpr double kQtreeRefineMinFraction = 1e-9;
constexpr int32_t kQtreeRefineMaxSplits = 60;
// A trimming trace whose area is below this is refined towards.
constexpr double kQtreeSmallLoopArea = 1e-6;
// The slack of QtreeCellContainsBox.
constexpr double kQtreeBoxSlack = 1e-6;

// A new root leaf covering [u0, u1] x [v0, v1] with its split point in the
// middle; corner indices -1.
ErrorKind QtreeCreateRoot(double u0, double u1, double v0, double v1, QTree_t** out);
// A new cell (no children, corner indices -1) with the parent set.
QTree_t* QtreeNewCell(QTree_t* parent, double cu, double cv, double minusU, double plusU, double minusV,
                      double plusV);

int32_t QtreeIsLeaf(const QTree_t* cell);
int32_t QtreeIsSplitU(const QTree_t* cell);
int32_t QtreeIsSplitV(const QTree_t* cell);
QTree_t* QtreeChild(int32_t slot, const QTree_t* cell);
void QtreeCorner(int32_t corner, const QTree_t* cell, Vec3_t* out);

// cells, inner cells, leaves.
ErrorKind QtreeCountCells(const QTree_t* root, int32_t* cells, int32_t* inner, int32_t* leaves);
ErrorKind QtreeListLeaves(QTree_t* root, QtreeListNode_t** list);
QTree_t* QtreeNeighbour(int32_t direction, const QTree_t* cell);
ErrorKind QtreeCountSideLeaves(int32_t direction, const QTree_t* cell, int32_t* count);
ErrorKind QtreeListSideLeaves(int32_t direction, QTree_t* cell, QtreeListNode_t** list);
ErrorKind QtreeCountNeighbourLeaves(int32_t direction, const QTree_t* cell, int32_t* count);
ErrorKind QtreeListNeighbourLeaves(int32_t direction, const QTree_t* cell, QtreeListNode_t** list);
int32_t QtreeCellContainsBox(const QTree_t* cell, const Trace_t* trace);
ErrorKind QtreeLeafForTrace(QTree_t* root, const Trace_t* trace, QTree_t** leaf);
ErrorKind QtreeLeavesHoldingTraces(QTree_t* root, const TraceListNode_t* traces, QtreeListNode_t** list);
int32_t QtreeOpenSides(const QTree_t* cell, int32_t* mask);
ErrorKind QtreeCheckRoot(const QTree_t* cell);

ErrorKind QtreeRefine(QTree_t* leaf, const Trace_t* trace);
ErrorKind QtreeRefineForTraces(QTree_t* root, const TraceListNode_t* traces);
ErrorKind QtreeBalance(QTree_t* root);
// For a rectangle whose two sides across direction 1 (u low and high) or 2
// (v low and high) meet on the surface (a seam): halves the leaves along
// each side inside which a leaf of the other side ends, and the leaves then
// facing more than two across a side, until both sides end their leaves at
// the same values (at most kQtreeSeamRounds rounds), so that the mesh
// closes along the seam. The tree is balanced before.
constexpr int32_t kQtreeSeamRounds = 64;
ErrorKind QtreeMatchSeam(QTree_t* root, int32_t direction);
void QtreeFree(QTree_t** cell);

// Doubles u, v per vertex.
ErrorKind QtreeVertexArrayUV(QTree_t* root, int32_t* count, Array_t** out);
// Vec3_t (u, v, 0) per vertex.
ErrorKind QtreeVertexArrayXYZ(QTree_t* root, int32_t* count, Array_t** out);
ErrorKind QtreeLeafMidSideVertices(const QTree_t* leaf, int32_t* mask, int32_t indices[4]);
ErrorKind QtreeLeafMidSidePoint(int32_t direction, const QTree_t* leaf, Vec3_t* out);
// Appends int32 index triples to the array (Array_t of int32).
ErrorKind QtreeTriangulateLeaf(const QTree_t* leaf, int32_t* count, Array_t* indices);
ErrorKind QtreeTriangleIndices(QTree_t* root, int32_t* count, Array_t** out);

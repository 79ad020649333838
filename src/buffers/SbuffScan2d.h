// Scan conversion of 2D regions onto the grid of a scan-line buffer, and the
// capsule intersections of the trace tubes.
//
// The row scan turns a region (outer boundary and islands, or a list of
// traces) into, for each grid row, the spans of grid columns inside it: an
// edge table snapped to the grid, advanced row by row from the column of an
// edge's lower vertex by whole-row steps, so spans approximate the true
// crossings within the grid. The column scan is its twin with rows and
// columns exchanged. Every trace counts as a closed polygon of its vertices.
//
// Capsule: the points within r of the segment from A to A + D (a cylinder
// closed by two half-spheres). Crossing parameters are along the segment
// P to Q (0 at P, 1 at Q).
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "buffers/Sbuff.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

struct SbuffScanEdge_t {
  int32_t first, last;  // first and last grid row (column scan: column)
  int32_t startCol;     // grid column of the lower vertex (column scan: row of the left vertex)
  double step;          // x advance per row (column scan: y per column)
  double x;             // current x (column scan: y)
  int32_t col;          // current column (column scan: row)
};

struct SbuffScan2D_t {
  int32_t firstRow, lastRow;
  int32_t firstCol, lastCol;
  Array_t* edges;       // SbuffScanEdge_t
  ArrayPtr_t* active;   // SbuffScanEdge_t*, sorted by current column
  int32_t spanCursor;
};

// Crossings and surfaces closer than this count as one.
constexpr double kSbuffCapsuleSnap = 1e-11;
// Crossing parameters closer than this to each other or to an end merge.
constexpr double kSbuffCrossingTol = 1e-6;

// Grid index of a value along axis 0 (x) or 1 (y): rounded to the nearest
// line, clamped to the grid (0 for a value that is not a number).
void SbuffGridIndex(int32_t axis, const Sbuff_t* buf, double value, int32_t* index);

ErrorKind SbuffScan2DCreate(SbuffScan2D_t** out);
void SbuffScan2DFree(SbuffScan2D_t** handle);
// Edges of the node's boundary and of its direct children's (islands).
// A node without boundary vertices returns 0 and sets nothing.
ErrorKind SbuffScan2DBuildRegion(const TraceNestNode_t* region, const Sbuff_t* buf, SbuffScan2D_t* state,
                                 int32_t* firstRow, int32_t* lastRow);
// The same for every trace of a list.
ErrorKind SbuffScan2DBuildTraces(const TraceListNode_t* list, const Sbuff_t* buf, SbuffScan2D_t* state,
                                 int32_t* firstRow, int32_t* lastRow);
// The active edges of row r; rows must come in increasing order.
ErrorKind SbuffScan2DBeginRow(const Sbuff_t* buf, int32_t row, SbuffScan2D_t* state);
// 1 with the next span [first, last] (inclusive), 0 when the row has no
// more (the cursor returns to the first span).
int32_t SbuffScan2DNextSpan(SbuffScan2D_t* state, int32_t* firstCol, int32_t* lastCol);

// Column twins: spans of rows per column.
ErrorKind SbuffScan2DBuildRegionColumns(const TraceNestNode_t* region, const Sbuff_t* buf, SbuffScan2D_t* state,
                                        int32_t* firstCol, int32_t* lastCol);
ErrorKind SbuffScan2DBeginColumn(const Sbuff_t* buf, int32_t column, SbuffScan2D_t* state);
int32_t SbuffScan2DNextRowSpan(SbuffScan2D_t* state, int32_t* firstRow, int32_t* lastRow);
// Advance per row of an edge from L (lower) to U, and per column of an edge
// from L (left) to U: ((spacingX + spacingY) / 2) times the slope, 0 for an
// edge without extent across.
double SbuffScanRowStep(const Sbuff_t* buf, const Vec3_t* lower, const Vec3_t* upper);
double SbuffScanColumnStep(const Sbuff_t* buf, const Vec3_t* left, const Vec3_t* right);

// ---- Capsules ---------------------------------------------------------------

// state 0 outside, 1 on the surface (within 1e-11), 2 inside; distance from
// P to the segment, -DBL_MAX when outside or when P cannot be projected.
void SbuffPointInCapsule(const Vec3_t* p, const Vec3_t* a, const Vec3_t* b, double r, double* distance,
                         int32_t* state);
// 0, 1 or 2 crossings of the segment P to Q with the capsule's surface.
int32_t SbuffCapsuleCrossing(const Vec3_t* p, const Vec3_t* q, const Vec3_t* a, const Vec3_t* d, double r,
                             double* t0, double* t1);
// Parameter interval of the line through P and Q inside the capsule.
int32_t SbuffCapsuleInterval(const Vec3_t* p, const Vec3_t* q, const Vec3_t* a, const Vec3_t* d, double r,
                             double* t0, double* t1);
// Crossings with the side of the finite cylinder of axis A to A + D.
int32_t SbuffSegmentCylinder(const Vec3_t* p, const Vec3_t* q, const Vec3_t* a, const Vec3_t* d, double r,
                             double* t0, double* t1);
// Crossings with the sphere (C, r) on the side (X - C) . N >= 0.
int32_t SbuffSegmentSphere(const Vec3_t* p, const Vec3_t* q, const Vec3_t* c, const Vec3_t* n, double r, double* t0,
                           double* t1);

// Boundary tracing over the cell flags of a height buffer: a marching-squares
// walk over the grid cells that turns a classification of the nodes into
// boundary contours. The caller decides what lies inside through callbacks:
// a classifier that marks nodes (GBUFF_CELL_CLASS), an optional skip test for
// start cells, a side-crossing test and a point callback that computes and
// stores the crossing point of a cell side.
//
// Cell (ix, iy) has the corner nodes (ix, iy), (ix+1, iy), (ix+1, iy+1),
// (ix, iy+1); its sides are numbered counter-clockwise: 1 bottom, 2 right,
// 3 top, 4 left, each running from its first corner in that order. The walk
// state of a cell lives in the GBUFF_CELL_VISITS bits of its lower-left
// node's flag word. Contour rings belong to the caller; the module reads only
// the point (x, y, z) of their elements, which are laid out as a trace vertex
// (TraceVertex_t) or a prefix of one.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/ring.h"
#include "buffers/GBUFF.h"
#include "trace/trace.h"

// Non-zero puts GBUFF_CELL_CLASS on node (ix, iy).
using GbuffClassifyFn = int32_t (*)(void* ctx, Gbuff_t* gb, int32_t ix, int32_t iy);
// Non-zero excludes cell (ix, iy) from starting a contour.
using GbuffSkipFn = int32_t (*)(int64_t value, Gbuff_t* gb, int32_t ix, int32_t iy);
// Non-zero when the boundary crosses the side from node A to node B.
using GbuffCrossFn = int32_t (*)(void* ctx, Gbuff_t* gb, int32_t ixA, int32_t iyA, int32_t ixB, int32_t iyB);
// Appends the crossing point of the side of cell (ix, iy) to *ring (created
// when null); 0 stops the walk in this direction.
using GbuffPointFn = int32_t (*)(void* ctx, Gbuff_t* gb, int32_t ix, int32_t iy, int32_t side, Ring_t** ring);

// Contour refinement. Elements of the caller's contour rings are laid out as
// a trace vertex (or a prefix of one); records are the caller's elements.
// Finds a better contour point from a chord along the piece and a cross
// segment through its midpoint; writes the record and returns non-zero.
using GbuffProbeFn = int32_t (*)(void* ctx, const Vec3_t* chordStart, const Vec3_t* chordEnd,
                                 const Vec3_t* crossStart, const Vec3_t* crossEnd, void* record);
// *out 1 when the piece between the neighbours A and B needs a point; a
// result other than 0 is an error.
using GbuffPairTestFn = ErrorKind (*)(void* ctx, const void* a, const void* b, int32_t* out);
// The same for the element B lying between A and C.
using GbuffTripleTestFn = ErrorKind (*)(void* ctx, const void* a, const void* c, const void* b, int32_t* out);
// Inserts a copy of the record after the node.
using GbuffInsertFn = ErrorKind (*)(void* ctx, Ring_t** ring, const void* record, RingNode_t* after);

// Refinement limits: pieces shorter than kGbuffRefineMinStep x tolerance in
// x and y are not refined, points nearer than kGbuffRefineMinGap x tolerance
// to either end are not inserted, and the new point must keep the piece's
// direction within the cosines below.
constexpr double kGbuffRefineMinStep = 0.01;
constexpr double kGbuffRefineMinGap = 0.1;
constexpr double kGbuffRefinePairCos = 0.71;
constexpr double kGbuffRefineTripleCos = 0.866;
constexpr double kGbuffRefineTripleGap = 1e-6;
// A cell traced again is resolved this many times finer.
constexpr double kGbuffCellRefineFactor = 10.0;

// With M the midpoint of A and B, u the unit vector from A to B and n =
// u x (0, 0, 1): the probe with the chord (M - w u, M + w u) and the cross
// segment (M + w n, M - w n). 0 without a call for a piece of no length or a
// vertical one.
int32_t GbuffProbeAcross(double w, const void* a, const void* b, void* probeCtx, GbuffProbeFn probe, void* record);
// Probe points inserted between neighbouring elements (the closing pair
// excluded) that the pair test asks for, within the limits above; an element
// is examined again with its new neighbour.
ErrorKind GbuffTraceRefine(double tolerance, double w, void* probeCtx, GbuffProbeFn probe, void* insertCtx,
                           GbuffInsertFn insert, void* testCtx, GbuffPairTestFn test, void* record, Ring_t** ring);
// The same over triples (A, B, C), the point inserted between A and B; the
// triple that wraps round the end is refined without asking and ends the
// walk.
ErrorKind GbuffContourRefineTriples(double w, void* probeCtx, GbuffProbeFn probe, void* insertCtx,
                                    GbuffInsertFn insert, void* testCtx, GbuffTripleTestFn test, void* record,
                                    Ring_t** ring);

// Walk states of a cell (bits 5..12 of the lower-left node's word, as a
// number).
enum : int32_t {
  GBUFF_WALK_DEAD_END = 1,
  GBUFF_WALK_PASSED = 2,
  GBUFF_WALK_CLOSED = 3,
  GBUFF_WALK_SADDLE_FLAGS = 4,    // saddle passed once, buffer without heights
  GBUFF_WALK_SADDLE_HEIGHTS = 5,  // saddle passed once, buffer with heights
};

// The default crossing test: from the flag words of the two nodes (valid,
// mark and class bits).
int32_t GbuffCrossClassMark(void* ctx, Gbuff_t* gb, int32_t ixA, int32_t iyA, int32_t ixB, int32_t iyB);

// The walk: classify (when a classifier is given), then every cell inside
// the window (rows and columns of the box grown by two nodes; the whole grid
// without) that is unvisited, not skipped and crossed on exactly two sides
// starts a contour, walked forward and backward from its higher crossing
// side and joined. The traces of *list are emptied and reused as a pool; the
// contours found are appended after the unused pool nodes. An abort request
// (polled once per row) returns 0 with no new contours.
ErrorKind GbuffTraceBoundary(Gbuff_t* gb, const Box_t* window, void* classifyCtx, GbuffClassifyFn classify,
                             int64_t skipValue, GbuffSkipFn skip, void* crossCtx, GbuffCrossFn cross, void* pointCtx,
                             GbuffPointFn point, TraceListNode_t** list);
ErrorKind GbuffTraceBoundaryInWindow(Gbuff_t* gb, const Box_t* window, void* classifyCtx, GbuffClassifyFn classify,
                                     void* crossCtx, GbuffCrossFn cross, void* pointCtx, GbuffPointFn point,
                                     TraceListNode_t** list);
// The whole grid with GbuffCrossClassMark and no skip test.
ErrorKind GbuffTraceClassBoundary(Gbuff_t* gb, void* classifyCtx, GbuffClassifyFn classify, void* pointCtx,
                                  GbuffPointFn point, TraceListNode_t** list);

// The walk inside cell (ix, iy) at ten times the resolution: a temporary
// buffer of 11 x 11 nodes over the cell (GbuffSetupHighestPoints with the
// buffer's layers, grid, tool and tolerance), traced whole with the given
// callbacks into the list and freed. ERR_BAD_ARG for a cell outside the grid.
ErrorKind GbuffTraceCellRefined(const Gbuff_t* gb, int32_t ix, int32_t iy, void* classifyCtx, GbuffClassifyFn classify,
                                void* crossCtx, GbuffCrossFn cross, void* pointCtx, GbuffPointFn point,
                                TraceListNode_t** list);

// GbuffClearClass, then GBUFF_CELL_CLASS on every node the classifier
// accepts. Always 0.
ErrorKind GbuffClassifyNodes(Gbuff_t* gb, void* ctx, GbuffClassifyFn classify);
// GBUFF_CELL_SKIP set on every cell the function accepts, cleared on the
// others. Always 0.
ErrorKind GbuffMarkSkipCells(Gbuff_t* gb, int64_t value, GbuffSkipFn skip);
// One cell of the walk entered by *side: 1 with the exit side written, 0 when
// the walk ends here. trace: the contour so far (its last two points choose
// the exit of a saddle in a buffer without heights).
int32_t GbuffTraceStep(Gbuff_t* gb, int32_t ix, int32_t iy, const Ring_t* trace, void* crossCtx, GbuffCrossFn cross,
                       int32_t* side);
// The start test of one cell: 0 for a visited or skipped cell (setting
// GBUFF_CELL_SKIP when the skip function accepts it); otherwise *side is the
// highest crossing side and the result 1 exactly when two sides cross.
int32_t GbuffCellStartSide(Gbuff_t* gb, int32_t ix, int32_t iy, int64_t skipValue, GbuffSkipFn skip, void* crossCtx,
                           GbuffCrossFn cross, int32_t* side);
// Moves across the side to the neighbour cell and makes *side its entry
// side: 1 when the new cell lies inside the grid, else 0 (moved all the
// same); 0 with nothing moved for a cell outside the grid or a side not 1..4.
int32_t GbuffStepToNeighbour(const Gbuff_t* gb, int32_t* ix, int32_t* iy, int32_t* side);

// CGBuffer: the height field as a class. A regular XY grid of nodes over a
// box, one single-precision height per node, with optional per-node flag
// words, a per-cell visit mask that lives only while contouring, and virtual
// operations through which the subclasses decide what a node's value is (a
// tool-tip height, a flat-level indicator, a distance, a part-or-no-part
// value). It is a different record from the layered height buffer Gbuff_t
// and shares no code with it.
//
// Grid geometry: node (i, j), 0 <= i < nx, 0 <= j < ny, lies at
// (x0 + i*dx, y0 + j*dy) with x0, y0 the box's minimum; per-node arrays are
// indexed i*ny + j. Cell (i, j) is the square between nodes (i, j) and
// (i+1, j+1); its edges are numbered counter-clockwise seen from above:
// 1 (i,j)-(i+1,j), 2 (i+1,j)-(i+1,j+1), 3 (i+1,j+1)-(i,j+1), 4 (i,j+1)-(i,j).
// A node outside the grid reads height 0 and ignores writes unless an
// operation says otherwise.
//
// Life: construct (empty), lay out with GbufSetup or CopyFrom (every node
// emptyValue, or the source's heights), fill (RasteriseMeshes, MarkRegions,
// a subclass's own grid computation), contour (ContourAtLevel) and refine the
// contours (PlaceContourPointsList, PositionTraceList), destroy through the
// virtual destructor. The owner writes the public inputs (tolerance, the
// requested cell size of the tool grids in dx, monitor) directly. Nothing is
// locked: one grid belongs to one caller on one thread.
//
// Contour vertices are whole TraceVertex_t records: x, y, z of the crossing,
// the cell's column and row in auxIndex0 and auxIndex1, the edge number and
// the XY and 3D edge ratios in auxDir0 (x, y, z), and, once a tool grid has
// placed them, the contact point in auxPoint0.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Marker of an empty node or an unplaced contour vertex (single precision).
constexpr float kGbufEmptyValue = -3.4e38f;
// Marker of a node inside a marked region that has no value yet.
constexpr float kGbufInsideMarker = 3.4e38f;

// Visit mark of a cell, written by the contour tracer.
enum GbufVisitMark : int16_t {
  GBUF_VISIT_NONE = 0,    // not visited
  GBUF_VISIT_FEW = 1,     // fewer than two edges crossed
  GBUF_VISIT_PASSED = 2,  // a contour passed through
  GBUF_VISIT_THREE = 3,   // three edges crossed
  GBUF_VISIT_FLAT = 4,    // three or four edges lie on the level
};

// The per-triangle-corner value cache: count*6 slots of (u, v), three per
// processed triangle, and the grid stamp they were computed for.
struct GbufCornerCache_t {
  float (*slots)[2];
  int32_t stamp;
};

// Corner callback of ComputeCornerValues: the corner, its triangle's normal,
// the grid's box (x0, y0, minHeight)-(x1, y1, maxHeight), its centre, half its
// diagonal, its largest extent and 1 for a triangle's first corner. A non-zero
// answer stores (u, v).
using GbufCornerFn = int (*)(const Vec3_t* corner, const Vec3_t* normal, const Box_t* box, const Vec3_t* centre,
                             double radius, double extent, int first, double* u, double* v);

// One polygon edge spanning node rows, for the region filler.
struct GbufEdgeCrossing_t {
  int32_t lowRow;         // row of the lower end
  int32_t highRow;        // row of the upper end (> lowRow)
  int32_t startColumn;    // column of the lower end
  double slope;           // change of x per row step
  double currentX;        // x at the row being filled
  int32_t currentColumn;  // column of currentX
};

class CGBuffer {
 public:
  CGBuffer();
  virtual ~CGBuffer();
  CGBuffer(const CGBuffer&) = delete;
  CGBuffer& operator=(const CGBuffer&) = delete;

  // ---- Virtual operations ---------------------------------------------------

  // The value of the field at a point (base: 0).
  virtual double EvaluateAt(void* context, const Vec3_t* point);
  // The value at a node (base: emptyValue without a context, else EvaluateAt
  // at the node point with its height).
  virtual double EvaluateNode(void* context, int32_t i, int32_t j);
  // Bit 0 of the flag words of the last region made from the curves cleared
  // inside it; OnRegionMarked once per marked region.
  virtual ErrorKind MarkRegionsFromCurves(const TraceListNode_t* curves, const TraceListNode_t* islands);
  // All heights 0, then EvaluateNode at every node inside each region node of
  // the ring (or bit 0 cleared there when the grid has flag words).
  virtual ErrorKind MarkRegions(TraceNestNode_t* ring);
  // Where the level crosses the segment a-b: an end within 1e-6 of the level
  // itself, else a point at the level's height; always 1 in the base.
  virtual int32_t LevelCrossing(double level, const Vec3_t* a, const Vec3_t* b, Vec3_t* out);
  // Removes vertices within tolerance/10 of their neighbours' line.
  virtual ErrorKind ApproximatePaths(TraceListNode_t** list);
  // Refines every contour vertex on its cell edge (base: bisection with
  // EvaluateAt down to tolerance/2).
  virtual ErrorKind PlaceContourPoints(void* context, double level, Trace_t* trace);
  virtual ErrorKind PlaceContourPointsList(void* context, double level, TraceListNode_t* list);
  // Moves the vertices of a trace to the level across it (base: nothing).
  virtual ErrorKind PositionTrace(double level, Trace_t* trace);
  virtual ErrorKind PositionTraceList(double level, TraceListNode_t* list);
  // Hook called once per region marked by MarkRegionsFromCurves (empty).
  virtual void OnRegionMarked(TraceNestNode_t* region, TraceListNode_t* islands);

  // ---- Life cycle -------------------------------------------------------------

  void Init();
  void Release();
  // Lays the grid over the box grown by the margin, every node emptyValue.
  // -2 for a cell size <= 1e-14 or not finite, a box or margin that is not
  // finite or whose minimum lies above its maximum, or a grid whose node
  // count exceeds the 32-bit counts; the grid is then unchanged. -7 when the
  // heights cannot be allocated (the grid is then released).
  ErrorKind GbufSetup(const Box_t* box, const Vec3_t* margin, double tolerance, double cellDx, double cellDy);
  // Becomes a copy of the source's layout, empty value and heights (not its
  // flags, marks or cache).
  ErrorKind CopyFrom(const CGBuffer* source);

  // ---- Nodes --------------------------------------------------------------------

  Vec3_t NodePoint(int32_t i, int32_t j) const;
  float Height(int32_t i, int32_t j) const;  // 0 outside the grid
  void SetHeight(int32_t i, int32_t j, float value);  // ignored outside
  // Nearest node index on an axis (0 x, 1 y), clamped to the grid.
  int32_t NodeIndex(int32_t axis, double value) const;
  void NodeIndexRange(int32_t axis, double a, double b, int32_t* first, int32_t* last) const;
  bool ContainsXY(const Vec3_t* point) const;
  bool IsFlat() const;
  // 1 with the grid's surface point above or below (x, y), 0 outside.
  int32_t HeightAtPoint(const Vec3_t* point, Vec3_t* out) const;
  // The grid's section along the XY segment a-b, sorted by t (TracePosition_t).
  ErrorKind ProfileAlongSegment(const Vec3_t* a, const Vec3_t* b, Array_t* out) const;
  // +1 when the grid rises to the right of the trace, -1 to the left, 0 undecided.
  int32_t RisingSide(const Trace_t* trace) const;

  // ---- Whole grid -----------------------------------------------------------------

  void ResetHeights(float value, float borderValue);
  void SetBorder(float value);
  void FillHeights(float value);
  void ReplaceEmpty(float value);
  void ComputeHeightRange();
  void FitZRange();
  void SetHeights(const float* values);
  ErrorKind GetHeightsCopy(float** out) const;
  ErrorKind AllocFlags();
  void FreeFlags();
  void ClearFlags();
  void SetFlagBit(int32_t value);
  int16_t VisitMark(int32_t i, int32_t j) const;
  bool IsVisited(int32_t i, int32_t j) const;
  void SetVisitMark(int32_t i, int32_t j, int16_t mark);
  ErrorKind CheckCancel() const;

  // ---- Meshes and export ------------------------------------------------------------

  // Raises the grid to the triangles of a ring of Mesh_t pointers; nodes no
  // triangle covers keep emptyValue.
  ErrorKind RasteriseMeshes(const Ring_t* meshes);
  // Entry and exit of the triangle on the scan segment s-e, with their scan
  // parameters (tmin +DBL_MAX and tmax -DBL_MAX when it is missed).
  static ErrorKind TriangleSpan(const Vec3_t corners[3], const Vec3_t* s, const Vec3_t* e, Vec3_t* entry,
                                double* tmin, Vec3_t* exit, double* tmax);
  // One triangle of that scan: raises the nodes under it (the nodes nearest
  // to each span's ends, or with spanOnly only the nodes within the span) and
  // widens [*lowest, *highest] by every height written.
  ErrorKind ScanTriangle(const Vec3_t corners[3], bool spanOnly, double* lowest, double* highest);
  // The node indices covered by the coordinates between a and b on an axis
  // (last < first when none is).
  static void SpanNodes(double origin, double spacing, int32_t n, double a, double b, int32_t* first, int32_t* last);
  // The grid as a triangle mesh: Vec3_t vertices, int32 indices (two
  // triangles per cell). Both arrays are the caller's.
  ErrorKind ToMeshArrays(Array_t** vertices, Array_t** indices) const;
  ErrorKind ComputeCornerValues(int32_t skipZero, GbufCornerFn callback);
  void DrawGrid() const;

  // ---- Level contours -------------------------------------------------------------------

  // The contours at the level over the grid, or over the part under the
  // window (two cells of slack). *out is set to null first and receives the
  // list only on success. -2 for a level that is not a number.
  ErrorKind ContourAtLevel(double level, const Box_t* window, TraceListNode_t** out);
  // z of every contour vertex from its edge's node heights and XY ratio.
  void InterpolateContourHeights(Trace_t* trace) const;
  void InterpolateContourHeightsList(TraceListNode_t* list) const;
  // Tracer steps.
  int32_t EdgeCrossing(double level, int32_t ia, int32_t ja, int32_t ib, int32_t jb) const;
  bool StartCell(double level, int32_t i, int32_t j, int32_t* side) const;
  int32_t StepCell(double level, int32_t i, int32_t j, int32_t entry);
  bool MoveToNeighbour(int32_t* i, int32_t* j, int32_t side, int32_t* entry) const;
  bool EmitCrossing(double level, int32_t i, int32_t j, int32_t edge, Trace_t** trace);
  // The first and second corner of a cell edge (1 to 4); false for another number.
  static bool EdgeCorners(int32_t i, int32_t j, int32_t edge, int32_t* ia, int32_t* ja, int32_t* ib, int32_t* jb);

  // ---- Region marking ---------------------------------------------------------------------

  ErrorKind MarkRegion(TraceNestNode_t* node);
  ErrorKind CollectRowCrossings(const Trace_t* trace, Array_t* crossings, int32_t* lowest, int32_t* highest) const;
  ErrorKind FillRegionRows(TraceNestNode_t* node, Array_t* crossings, int32_t lowest, int32_t highest);
  bool AdvanceCrossing(int32_t row, GbufEdgeCrossing_t* crossing) const;
  static int CompareCrossings(const void* a, const void* b);
  double RowSlope(const Vec3_t* lower, const Vec3_t* upper) const;

  // ---- Members -------------------------------------------------------------------------------

  GbufCornerCache_t* cornerCache;
  int32_t stamp;  // -1 after Init, a fresh MopNextId after every set-up or copy
  double dx, dy;
  int32_t nx, ny;
  int32_t count;  // nx*ny
  double tolerance;
  float emptyValue;
  Box_t box;  // min: first node; max: last node after snapping; z: kept range
  int16_t* visitMarks;  // only during ContourAtLevel
  float* heights;
  int32_t* flags;  // bit 0: node outside the marked region
  double minHeight;
  double maxHeight;
  CProgressMonitor* monitor;  // borrowed, optional
};

// Contour vertex fields.
inline int32_t GbufVertexEdge(const TraceVertex_t* v) { return static_cast<int32_t>(v->auxDir0.x); }

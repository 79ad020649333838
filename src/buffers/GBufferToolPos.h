// CGBufferToolPos: a height field of tool-tip heights. Each node holds the
// height at which the operation's tool, dropped vertically at the node,
// touches the part (stock allowance included). Z-level finishing takes its
// contours at every level and places each contour point where the tool tip
// reaches the level by positioning the tool along short segments; with a
// machining region the grid is computed only inside it.
//
// Use: construct over a projection set-up (borrowed; it and its part must
// outlive the grid); write the requested cell size into dx (at most 1e-6:
// none), the working tolerance into tolerance, and region (and regionClip)
// when there is one; Prepare; ComputeGrid; then per level z:
// ContourAtLevel(z, no window), with a region PositionAndSplitTraces(3.4e37),
// and PlaceContourPointsList(no context, z). Prepare adds a floor mesh
// ("Stock Mesh", five cells below the part) to the set-up's part so that
// drops off the part land on it; the grid takes it out again when it is
// destroyed or when Prepare fails after adding it.
//
// The region clip belongs to the region operations above this module: the
// owner sets regionClip beside the region. ClipToRegion without it, given a
// region and a non-empty list, answers -2.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "buffers/GBuffer.h"
#include "buffers/LevelRecord.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"

// A contour vertex without a placement keeps this height.
constexpr double kGbufUnplaced = -3.4e38;

class CGBufferToolPos : public CGBuffer {
 public:
  explicit CGBufferToolPos(ProjSetup_t* projSetup = nullptr);
  ~CGBufferToolPos() override;

  // +3.4e38 at every node: inside the region, no tool height yet.
  double EvaluateNode(void* context, int32_t i, int32_t j) override;
  // Every contour vertex placed by positioning the tool along its cell edge.
  ErrorKind PlaceContourPoints(void* context, double level, Trace_t* trace) override;
  // Every vertex moved across the trace to where the tool tip reaches the level.
  ErrorKind PositionTrace(double level, Trace_t* trace) override;

  // The point between a and b where the tool tip reaches the level, into the
  // vertex (its contact point in auxPoint0). a and b get z 0. 0 when the
  // projection fails (the vertex unchanged), else 1; a vertex that no pair of
  // positions decides gets z kGbufUnplaced.
  virtual int32_t PositionSegment(double level, Vec3_t* a, Vec3_t* b, TraceVertex_t* vertex);
  // Tool heights at all nodes (ComputeGridInRegion when a region is set).
  virtual ErrorKind ComputeGrid();
  virtual ErrorKind ComputeGridInRegion();
  // The traces clipped to the region through regionClip.
  virtual ErrorKind ClipToRegion(double level, TraceListNode_t** list);
  // Diagnostic lines between consecutive valid tool points.
  virtual void DrawPositions(const Array_t* toolPositions);

  ErrorKind Prepare();
  // Keeps the pieces of the traces whose cell edges lie wholly below the level.
  ErrorKind PositionAndSplitTraces(double level, TraceListNode_t** list);
  // Vertex kinds for the split: 1 below the level, 2 on an edge touching a
  // node at or above it.
  void MarkEdgeKinds(double level, Trace_t* trace) const;

  // Positions of the current segment into `positions` (cleared first): with
  // step > 0 every step, else adaptively to the tolerance.
  ErrorKind ProjectSegment(Vec3_t* a, Vec3_t* b, double step);
  // Positions the tool every dx along node column i from row d to row e
  // into `positions`, then asks the monitor.
  ErrorKind ProjectColumn(int32_t i, int32_t d, int32_t e);
  // The row of a position's tool y, or -1 outside the grid.
  int32_t RowOf(const TposResult_t* position) const;
  // The mean of the set-up's inside and outside tolerances.
  double MeanTolerance() const;

  ProjSetup_t* setup;         // borrowed
  bool prepared;
  Array_t* positions;         // TposResult_t scratch, owned
  ProjContext_t* context;     // owned
  TraceNestNode_t* region;    // borrowed, optional
  GBufferRegionClip_t regionClip;  // set by the owner beside the region
  Mesh_t* floorMesh;          // the floor added to the part, removed again
  Box_t partBox;              // the part's box before the floor widened it

 private:
  // Takes the floor out of the part, gives the part its box back and
  // refreshes the set-up.
  void RemoveFloor();
};

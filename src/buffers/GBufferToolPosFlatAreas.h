// CGBufferToolPosFlatAreas: a tool-position grid that finds the flat areas
// of a part level by level. Each node holds the z of the first flat level
// (in ring order) within the working tolerance of the tool-tip height there,
// or emptyValue. Per flat level, SelectLevel turns the grid into a two-valued
// indicator whose contour at that level is the outline of the flat area;
// the outline points are then placed where the tool tip leaves the level and
// flagged 1 at a wall (the tool rises beyond the point) or 2 at a drop.
//
// Use: construct; set setup, tolerance, the requested cell size in dx and
// flatLevels (borrowed; it must outlive the grid's use); Prepare;
// ComputeGrid; with several levels save the heights (GetHeightsCopy); per
// level z: SelectLevel(z, tolerance), ContourAtLevel(z), restore the heights
// (SetHeights), PlaceContourPointsList(no context, z) and
// PositionTraceList(z). With keepNodes set before ComputeGrid, the grid
// also keeps every node's tool-tip height and contact (nodes), which the
// flat areas' contours cannot show between nodes: a patch of centres on a
// level narrower than a cell.
#pragma once

#include <cstdint>
#include <vector>

#include "buffers/GBufferToolPos.h"
#include "buffers/LevelRecord.h"

class CGBufferToolPosFlatAreas : public CGBufferToolPos {
 public:
  CGBufferToolPosFlatAreas();
  ~CGBufferToolPosFlatAreas() override;

  // Places the vertex at the last tool position on the level with the wall
  // or drop flag; never leaves the unplaced marker (answers 0 and puts the
  // vertex on the level with flag 2 when no pair decides).
  int32_t PositionSegment(double level, Vec3_t* a, Vec3_t* b, TraceVertex_t* vertex) override;
  // Flat-level values at all nodes (or ComputeGridInRegion). -2 without
  // flatLevels.
  ErrorKind ComputeGrid() override;
  ErrorKind ComputeGridInRegion() override;

  // The z of the first flat level within the tolerance of z; emptyValue when none.
  double SnapToFlatLevel(double z, double tol) const;
  // The part's top + 10*dx at the nodes within the tolerance of the level,
  // emptyValue elsewhere.
  void SelectLevel(double level, double tol);
  // The next run of inside-marked nodes of column i from *row on.
  bool NextRunInColumn(int32_t i, int32_t* row, int32_t* first, int32_t* last) const;

  // A node's tool-tip height and contact; the height is -infinity where the
  // tool meets nothing there.
  struct ToolNode {
    double z;
    Vec3_t contact;
  };

  TahLevel_t* flatLevels;  // borrowed
  // Set before ComputeGrid: nodes then holds every node, indexed i*ny + j
  // (over the whole grid only: a grid in a region keeps none).
  bool keepNodes;
  std::vector<ToolNode> nodes;
};

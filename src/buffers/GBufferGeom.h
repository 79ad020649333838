// Three small height fields over a part geometry, for the part silhouette of
// 3-axis machining and related queries:
// - CGBufferGeom rasterises the visible, non-vertical triangles of a Geom_t
//   without a tool (every node: the highest surface point above it), measures
//   the surface length along a segment, drapes a 2D trace over the surface
//   and builds a minimum-distance grid.
// - CGBuffer3DMinDist gives every node inside a region the least 3D
//   distance to the region's curves.
// - CGBufferSilhoutte turns a rasterised part into a part-or-no-part
//   indicator whose contour at its middle height is the part's silhouette,
//   and places the silhouette points by dropping test points onto the part.
//
// Use for a silhouette with part geometry G, cell size c and tolerance t: a
// CGBufferGeom over G, GbufSetup(G's box, margin (3c, 3c, 0), t, c, c),
// ComputeGrid; a CGBufferSilhoutte laid out the same way, CopyFrom the
// geometry grid, source = the geometry grid; MarkRegions with a one-node
// region over the grid's rectangle; ContourAtLevel((z0 + z1)/2); then
// PlaceContourPointsList with the region node as context. The geometry, the
// source grids and the traces are borrowed.
#pragma once

#include <cstdint>

#include "buffers/GBuffer.h"
#include "mesh/GeomRecord.h"
#include "mesh/MeshGridFiling.h"

class CGBufferGeom : public CGBuffer {
 public:
  explicit CGBufferGeom(Geom_t* geometry);
  ~CGBufferGeom() override;

  // Rasterises the part: emptyValue = z0 - 20*max(dx, dy) at every node, then
  // the triangle scan over the nodes within each span; z0 and z1 become the
  // lowest and highest heights written (+DBL_MAX and -DBL_MAX when none).
  // -2 without geometry or without a layout.
  virtual ErrorKind ComputeGrid();
  // The 3D length of the grid's section from a to b.
  virtual ErrorKind SurfaceLength(const Vec3_t* a, const Vec3_t* b, double* length);
  // Builds a minimum-distance grid over the trace's region and discards it;
  // only the status is kept.
  virtual ErrorKind BuildMinDistance(Trace_t* trace);
  // The trace laid onto the surface, one piece per stretch over the part;
  // *out is set to the new list on success. -2 before ComputeGrid.
  virtual ErrorKind DrapeTrace(const Trace_t* trace, TraceListNode_t** out);

  void SpanIndexRange(int32_t axis, double a, double b, int32_t* first, int32_t* last) const;

  Geom_t* geom;        // borrowed
  bool rasterised;
  Array_t* profile;    // TracePosition_t scratch, owned
};

class CGBuffer3DMinDist : public CGBuffer {
 public:
  CGBuffer3DMinDist();
  // The least 3D distance from the point to the context region node's trace
  // and its children's traces; emptyValue without a node or a distance.
  double EvaluateAt(void* context, const Vec3_t* point) override;
  // EvaluateAt at the source grid's node point; emptyValue without a context
  // or a source.
  double EvaluateNode(void* context, int32_t i, int32_t j) override;

  CGBuffer* source;  // borrowed
};

class CGBufferSilhoutte : public CGBuffer {
 public:
  CGBufferSilhoutte();
  ~CGBufferSilhoutte() override;
  // z1 + 10*max(dx, dy) where the part lies under the point, else
  // z0 - 10*max(dx, dy); emptyValue without a context, source or cell grid.
  double EvaluateAt(void* context, const Vec3_t* point) override;
  // The same indicator from the source's height at the node.
  double EvaluateNode(void* context, int32_t i, int32_t j) override;
  // The base bisection with EvaluateAt through a triangle cell grid of the
  // source's geometry made for the call.
  ErrorKind PlaceContourPointsList(void* context, double level, TraceListNode_t* list) override;

  CGBufferGeom* source;  // borrowed
  MeshGrid_t* meshGrid;  // owned, only during PlaceContourPointsList
};

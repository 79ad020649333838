// The prismatic pocket: walls parallel to its axis, an outer boundary at the
// top, a depth along the axis, and islands standing on the floor, each up to
// its own height (its boundary's depth value when above 0) or up to the top.
// The 2-axis strategies ask it for the traces that bound it at a height (the
// boundary counter-clockwise about the axis, the islands present there
// clockwise), for the heights at which islands end and for the wall pieces of
// its boundary.
//
// Record: int32 class version, the base record, then
//   version 1: int32 boundary flag and the boundary trace (trace-archive
//     version 8); int32 island flag and the island traces as a trace list
//   version 2: int32 boundary flag and the boundary's record; int32 island
//     count and each island's record
// then double depth and the axis as 3 doubles.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/vec.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachiningFeature.h"
#include "trace/trace.h"

constexpr int32_t kMachPrismaticPocketVersion = 2;
// Heights within this of the top still lie in the pocket; island heights
// within it of each other (or of the depth) are one level.
constexpr double kMachPocketLevelTolerance = 1e-6;

class CMachPrismaticPocketFeature : public CMachFeature {
 public:
  // No boundary, depth 0, axis (0, 0, 0), no islands.
  CMachPrismaticPocketFeature();
  // Takes the boundary over.
  CMachPrismaticPocketFeature(CPocketFeatureBoundary* boundary, double depth, const Vec3_t& axis);
  ~CMachPrismaticPocketFeature() override;

  // ERR_FAILED for a class version other than 1 and 2.
  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;
  double GetDepth() override { return depth; }
  // Top: the height of the boundary trace's start in the frame; bottom: top
  // minus the depth. ERR_EMPTY without boundary.
  ErrorKind GetZRange(const CvFrame_t* frame, double* bottom, double* top) override;
  void GetAxis(Vec3_t* direction) override;
  MachFeatureType GetType() override { return MACHFEATURE_PRISMATIC_POCKET; }
  // The top outline, then the floor outline (the oriented boundary moved down
  // by the depth); islands are not drawn.
  ErrorKind BuildCurves(double tolerance) override;

  // Takes the island over; ERR_BAD_ARG for null.
  ErrorKind AddIsland(CPocketFeatureBoundary* island);
  // Takes every island over, in order.
  ErrorKind AddIslands(const std::vector<CPocketFeatureBoundary*>& list);
  // The boundary trace turned counter-clockwise about the axis (in the frame
  // when one is given). ERR_BAD_ARG for a null out, ERR_EMPTY without boundary.
  ErrorKind GetOrientedBoundary(const CvFrame_t* frame, Trace_t** out, bool markClasses);
  // The traces bounding the pocket at the height: the oriented boundary, then
  // the islands present there at their tops, clockwise; null and 0 for a
  // height outside the Z range (1e-6 kept at either end).
  ErrorKind GetTracesAtHeight(const CvFrame_t* frame, double height, TraceListNode_t** out, bool markClasses);
  ErrorKind GetTopTraces(const CvFrame_t* frame, TraceListNode_t** out, bool markClasses);
  // The heights where islands with a height of their own end (but at the
  // pocket's depth), highest first, one per 1e-6.
  std::vector<double> GetIslandLevels(const CvFrame_t* frame);
  // The wall pieces of the boundary, each running the way the oriented
  // boundary runs.
  ErrorKind GetBoundaryPieces(const CvFrame_t* frame, TraceListNode_t** out);
  int HasPartialIsland() const;
  // The pocket volume's faces at the tolerance, merged into one new mesh:
  // the top (the boundary less the islands that reach it), the walls of the
  // boundary over the depth and of each island over min(its height, depth),
  // and the floor (the boundary less every island and every extra floor
  // trace) with a cap on each lower island. Every trace is made a polyline
  // once, so faces and walls share their vertices; normals face out of the
  // volume. ERR_BAD_ARG for a null output, a tolerance, depth or axis that is
  // not finite and positive; ERR_EMPTY without boundary; *mesh only on success.
  ErrorKind BuildPocketMesh(double tolerance, bool withTop, bool withWalls, bool withFloor,
                            const TraceListNode_t* extraFloorTraces, Mesh_t** mesh);
  Mesh_t* GetBodyMesh(double tolerance) override;
  ErrorKind BuildMesh(double tolerance, Mesh_t** mesh) override;
  ErrorKind BuildClosedMesh(double tolerance, Mesh_t** mesh) override;
  int BoundaryHasClass1Part();
  int BoundaryHasClass2Part();

  Vec3_t axis;
  double depth;
  CPocketFeatureBoundary* boundary;             // owned, may be null
  std::vector<CPocketFeatureBoundary*> islands;  // owned

 private:
  // The axis in the frame (by rotation only), or as it is.
  Vec3_t AxisIn(const CvFrame_t* frame) const;
};

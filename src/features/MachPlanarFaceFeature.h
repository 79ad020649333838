// The planar face: a flat face of the part, normal to its axis, that a
// facing operation clears. It has a boundary, islands inside it and the
// region they enclose. Its outline grows by the features that open onto it
// (its sub-features): a prismatic pocket with an open side, a fillet or
// chamfer along its edge whose parts leave the upper side free, a 3D pocket
// marked `widensFace` and a prismatic slot with exactly one open end. Their
// outlines are merged with the face's own into one outer outline whose
// vertices say which stretches are walls (TRACE_VF_KIND1, where the face's
// own boundary had a wall) and which are open (TRACE_VF_KIND2), so that the
// facing passes run out over the open stretches and stop at the walls.
//
// The region (`regionTraces`: the outline, then the islands that have a part
// of kind 2, clockwise) is built once on demand or read from the record, and
// kept: later changes of the sub-features do not rebuild it.
//
// Record: int32 class version, the base record, then
//   version 1: int32 boundary flag and the boundary trace (trace-archive
//     version 8); int32 island flag and the island traces as a trace list
//   versions 2 and 3: int32 boundary flag and the boundary's record; int32
//     island count and each island's record
// then the axis as 3 doubles and, in version 3 only, int32 region flag and
// the region traces as a trace list (trace-archive version 8) when 1.
// Versions 1 and 2 build the region from the face's own boundary on reading.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/vec.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachiningFeature.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

constexpr int32_t kMachPlanarFaceVersion = 3;
// Vertices of the face boundary and of the merged outline within this of
// each other (every component) are one position for the wall marks.
constexpr double kMachFaceMarkTolerance = 9.999999999999999e-6;

// The merge step of the face outline: copies of the traces are taken into a
// frame at the first trace's start with Z along the axis and flattened there,
// turned counter-clockwise, split at their mutual crossings, cleaned of
// degenerate pieces, of pieces inside the union of the traces and of all
// but the first of pieces equal within tolerance / 10 (sides that run along
// each other overlap without crossing: internal/FaceOutlineUnion.h),
// chained through their ends (1e-6) taking the left-most turn at every
// branch, closed over gaps up to the tolerance; the closed trace with the
// largest XY box, taken back to world, is the result. One trace alone is copied when closed.
// ERR_BAD_ARG for a null list or output; ERR_FAILED when a single trace is
// open or nothing closed remains. The caller's traces are not changed; *out
// is set only on success.
ErrorKind FaceOutlineMerge(const TraceListNode_t* traces, double tolerance, const Vec3_t* axis, Trace_t** out);

class CMachPlanarFaceFeature : public CMachFeature {
 public:
  // No boundary, axis (0, 0, 0), no islands, no region.
  CMachPlanarFaceFeature();
  // Takes the boundary over.
  CMachPlanarFaceFeature(CPlanarFaceFeatureBoundary* boundary, const Vec3_t& axis);
  ~CMachPlanarFaceFeature() override;

  // A class version other than 1 to 3 writes only its word (ERR_OK); reading
  // one gives ERR_FAILED.
  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;
  // Bottom and top are equal.
  double GetDepth() override { return 0.0; }
  // The flat mesh of the region normal to the axis, built once (the region
  // first when missing) and then served whatever the tolerance; null when the
  // region cannot be built.
  Mesh_t* GetBodyMesh(double tolerance) override;
  // Bottom = top = the height of the boundary trace's start in the frame.
  // ERR_EMPTY without boundary.
  ErrorKind GetZRange(const CvFrame_t* frame, double* bottom, double* top) override;
  void GetAxis(Vec3_t* direction) override;
  MachFeatureType GetType() override { return MACHFEATURE_PLANAR_FACE; }
  // The region traces (the tolerance is not used).
  ErrorKind BuildCurves(double tolerance) override;

  // Takes the island over; ERR_BAD_ARG for null.
  ErrorKind AddIsland(CPlanarFaceFeatureBoundary* island);
  // Takes every (non-null) island over, in order.
  ErrorKind AddIslands(const std::vector<CPlanarFaceFeatureBoundary*>& list);
  // The boundary trace turned counter-clockwise about the axis (in the frame
  // when one is given). ERR_BAD_ARG for a null out, ERR_EMPTY without
  // boundary.
  ErrorKind GetOrientedBoundary(const CvFrame_t* frame, Trace_t** out, bool markClasses);
  // The face outline widened by its sub-features, its vertices marked as
  // walls or open stretches (see the header comment). The first failure of a
  // sub-feature's call passes up; *out is set only on success.
  ErrorKind GetOutline(Trace_t** out);
  // `regionTraces` from GetOutline and the islands; on a failure the region
  // stays as it was.
  ErrorKind BuildRegion();
  // `regionTraces` from the face's own boundary and the islands; a class-1
  // face marks every vertex as a wall.
  ErrorKind BuildRegionFromBoundary();
  // A copy of the region (built first when missing), in the frame (world to
  // local) when one is given. ERR_BAD_ARG for a null out or a region (built
  // or read) with a coordinate that is not finite; *out only on success.
  ErrorKind GetRegionTraces(const CvFrame_t* frame, TraceListNode_t** out);
  int BoundaryHasClass1Part();
  int BoundaryHasClass2Part();
  // True, with the centre (world) and radius, when the boundary is a circle.
  bool IsCircular(Vec3_t* centre, double* radius);

  TraceListNode_t* regionTraces;  // owned cache, may be null
  Vec3_t axis;
  CPlanarFaceFeatureBoundary* boundary;             // owned, may be null
  std::vector<CPlanarFaceFeatureBoundary*> islands;  // owned

 private:
  // The region list starting with `outline` (taken over), then the islands.
  ErrorKind RegionWith(Trace_t* outline, TraceListNode_t** out);
  // Replaces the region.
  void SetRegion(TraceListNode_t* list);
};

// The prismatic slot: a straight-walled groove with a flat floor at the slot
// depth. Its outline is the boundary's machining trace, or without boundary
// the rectangle around the straight slot; top, walls and floor are made from
// that outline's one polyline (features/internal/FeatureFaceMesh.h), so the
// closed body is watertight and faces outwards.
//
// Record (after the typed header): int32 class version (1 and 2 read alike,
// 2 written by new slots), the slot record (features/MachSlotFeature.h), the
// extra value (double).
#pragma once

#include <cstdint>
#include <cstdio>

#include "features/MachSlotFeature.h"

constexpr int32_t kMachPrismaticSlotVersion = 2;

class CMachPrismaticSlotFeature : public CMachSlotFeature {
 public:
  // Extra value 0.
  CMachPrismaticSlotFeature();
  // Takes the curve and the boundary over.
  CMachPrismaticSlotFeature(const Vec3_t& axis, Trace_t* centreCurve, CSlotFeatureBoundary* boundary, double width,
                            double depth, double extraValue, bool startFlag, bool endFlag);

  ErrorKind Write(FILE* stream) override;
  // ERR_FAILED for a class version other than 1 and 2.
  ErrorKind Read(FILE* stream) override;
  // The walls; built once and kept whatever the tolerance; null when they
  // cannot be built.
  Mesh_t* GetBodyMesh(double tolerance) override;
  // The top face.
  ErrorKind BuildMesh(double tolerance, Mesh_t** mesh) override;
  // Top, walls and floor.
  ErrorKind BuildClosedMesh(double tolerance, Mesh_t** mesh) override;
  MachFeatureType GetType() override { return MACHFEATURE_PRISMATIC_SLOT; }
  int GetCategory() override { return 2; }
  // The outline, then the outline moved by -depth A.
  ErrorKind BuildCurves(double tolerance) override;
  // Another prismatic slot of the same extra value that CanMerge allows; a
  // join or boundary merge that fails gives status 0 and no feature.
  ErrorKind MergeWith(CMachSlotFeature* other, CMachSlotFeature** merged) override;

  // The boundary's machining trace; without boundary the closed rectangle
  // S + w Nr, E + w Nr, E + w Nl, S + w Nl, S + w Nr with the tangent at the
  // end (counter-clockwise for a slot along +X with axis +Z). ERR_BAD_ARG for
  // a null out or a width or depth that is not finite and positive.
  ErrorKind GetOutline(Trace_t** out);
  // The faces asked for, merged into one new mesh: the top facing along the
  // axis, the walls outwards, the floor against the axis, all from the
  // outline's polyline within the tolerance. ERR_BAD_ARG for a null out, a
  // tolerance, size or axis that is not finite and positive.
  ErrorKind BuildMeshParts(double tolerance, bool top, bool walls, bool floor, Mesh_t** mesh);

  // A further size: stored, compared when merging and copied into a merged
  // slot; nothing else reads it.
  double extraValue;

 protected:
  CMachSlotFeature* MakeMerged(Trace_t* curve, CSlotFeatureBoundary* mergedBoundary, bool joinedStart,
                               bool joinedEnd) override;
};

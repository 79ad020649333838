// The V-slot: a V-shaped groove of the slot width at the top and the slot
// depth at its bottom line. The slot operation takes its outline rectangle.
//
// Record (after the typed header): int32 class version (1 only), the slot
// record (features/MachSlotFeature.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "features/MachSlotFeature.h"

constexpr int32_t kMachVSlotVersion = 1;

class CMachVSlotFeature : public CMachSlotFeature {
 public:
  CMachVSlotFeature();
  // Takes the curve and the boundary over.
  CMachVSlotFeature(const Vec3_t& axis, Trace_t* centreCurve, CSlotFeatureBoundary* boundary, double width,
                    double depth, bool startFlag, bool endFlag);

  ErrorKind Write(FILE* stream) override;
  // ERR_FAILED for a class version other than 1.
  ErrorKind Read(FILE* stream) override;
  // The section extruded along the start tangent by the curve length; built
  // once and kept whatever the tolerance; null when it cannot be built.
  Mesh_t* GetBodyMesh(double tolerance) override;
  MachFeatureType GetType() override { return MACHFEATURE_VSLOT; }
  int GetCategory() override { return 1; }
  // The section at both ends, then the side lines.
  ErrorKind BuildCurves(double tolerance) override;
  // Another V-slot that CanMerge allows; failures of the join are returned.
  ErrorKind MergeWith(CMachSlotFeature* other, CMachSlotFeature** merged) override;
  // S + w Nr, S - depth A, S + w Nl (open). ERR_BAD_ARG for a null out or a
  // width or depth that is not finite and positive, ERR_EMPTY without curve
  // or for a curve of zero length.
  ErrorKind GetSideCurves(Trace_t** out) override;

  // The closed rectangle around the straight slot: S + w Nl, the same moved
  // by L T, S + w Nr moved by L T, S + w Nr, S + w Nl (clockwise for a slot
  // along +X with axis +Z).
  ErrorKind GetOutline(Trace_t** out);
  // The centre curve moved by w Nl, then by w Nr (the caller's list).
  ErrorKind GetSideLines(TraceListNode_t** out);

 protected:
  CMachSlotFeature* MakeMerged(Trace_t* curve, CSlotFeatureBoundary* mergedBoundary, bool joinedStart,
                               bool joinedEnd) override;
};

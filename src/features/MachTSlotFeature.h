// The T-slot: a neck of the slot width down to the slot depth, then a wider
// foot below it. The T-slot operation reads the foot height and half of foot
// width minus width as the undercut on each side.
//
// Record (after the typed header): int32 class version (1 only), the slot
// record (features/MachSlotFeature.h), foot height and foot width (doubles).
#pragma once

#include <cstdint>
#include <cstdio>

#include "features/MachSlotFeature.h"

constexpr int32_t kMachTSlotVersion = 1;

class CMachTSlotFeature : public CMachSlotFeature {
 public:
  // Foot sizes 0.
  CMachTSlotFeature();
  // Takes the curve and the boundary over.
  CMachTSlotFeature(const Vec3_t& axis, Trace_t* centreCurve, CSlotFeatureBoundary* boundary, double width,
                    double depth, double footWidth, double footHeight, bool startFlag, bool endFlag);

  ErrorKind Write(FILE* stream) override;
  // ERR_FAILED for a class version other than 1.
  ErrorKind Read(FILE* stream) override;
  // The section extruded along the start tangent by the curve length; built
  // once and kept whatever the tolerance; null when it cannot be built.
  Mesh_t* GetBodyMesh(double tolerance) override;
  MachFeatureType GetType() override { return MACHFEATURE_TSLOT; }
  int GetCategory() override { return 1; }
  // The section at both ends, then the side lines.
  ErrorKind BuildCurves(double tolerance) override;
  // Another T-slot of the same foot height and width that CanMerge allows;
  // failures of the join are returned.
  ErrorKind MergeWith(CMachSlotFeature* other, CMachSlotFeature** merged) override;
  // The eight points of the T at the start of the centre curve, from the
  // right top edge down the neck, out and down the foot, across, up the
  // foot, in and up the neck (open). ERR_BAD_ARG for a null out or a size
  // that is not finite and positive, ERR_EMPTY without curve or for a curve
  // of zero length.
  ErrorKind GetSideCurves(Trace_t** out) override;

  // The centre curve moved by w Nl, then by w Nr (the caller's list).
  ErrorKind GetSideLines(TraceListNode_t** out);

  double footWidth;
  double footHeight;

 protected:
  CMachSlotFeature* MakeMerged(Trace_t* curve, CSlotFeatureBoundary* mergedBoundary, bool joinedStart,
                               bool joinedEnd) override;

 private:
  bool FootUsable() const;
};

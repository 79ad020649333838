// The chamfer: a corner whose parts carry a straight cross-section from
// lineStart to lineEnd. With d = lineStart - lineEnd, a part's height is
// d . axis and its width tan(angle between d and the axis) x height; a part
// whose two points coincide has height, width and angle 0.
//
// Record (after the typed header): int32 class version (1 and 2 alike), the
// corner record (features/MachCornerFeature.h). Part record: int32 version
// 2, the corner part record, lineStart and lineEnd (3 doubles each); version
// 1 has three discarded doubles in their place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "features/MachCornerFeature.h"

constexpr int32_t kMachChamferVersion = 2;
constexpr int32_t kMachChamferPartVersion = 2;

class CMachChamferFeaturePart : public CMachCornerFeaturePart {
 public:
  // Points zero.
  CMachChamferFeaturePart();
  CMachChamferFeaturePart(Trace_t* lower, bool lowerSide, Trace_t* upper, bool upperSide, Trace_t* start,
                          Trace_t* end, const std::vector<CMachFeature3DBoundaryPart*>& boundary,
                          const Vec3_t& lineStart, const Vec3_t& lineEnd);

  double GetHeight(const Vec3_t& axis) override;
  double GetMinWidth(const Vec3_t& axis) override;
  double GetWidth(const Vec3_t& axis) override;
  // From the lower curve, or the upper curve without one (as a fillet part).
  ErrorKind GetZRange(const CvFrame_t* frame, const Vec3_t& axis, double* bottom, double* top) override;
  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;

  // The angle between d and the axis in degrees.
  double GetAngle(const Vec3_t& axis) const;

  Vec3_t lineStart;
  Vec3_t lineEnd;
};

class CMachChamferFeature : public CMachCornerFeature {
 public:
  CMachChamferFeature();
  CMachChamferFeature(const Vec3_t& axis, double chainGap);
  // Takes every part of the list over and nulls the list's entries.
  CMachChamferFeature(std::vector<CMachCornerFeaturePart*>* parts, const Vec3_t& axis, double chainGap);

  ErrorKind Write(FILE* stream) override;
  // ERR_READ for a class version other than 1 and 2.
  ErrorKind Read(FILE* stream) override;
  MachFeatureType GetType() override { return MACHFEATURE_CHAMFER; }
  int GetCategory() override { return 2; }

  // The first part's angle at the axis (the feature's when null); 0 without
  // parts.
  double GetAngle(const Vec3_t* axisIn) const;
  // The chamfer's own largest height and width, from -DBL_MAX, and smallest
  // minimum width, from DBL_MAX (the corner's queries start from 0).
  double GetMaxHeight();
  double GetMaxWidth();
  double GetMinWidth();

 protected:
  CMachCornerFeaturePart* NewPart() override;
};

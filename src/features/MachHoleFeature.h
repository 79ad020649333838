// The hole feature: one hole shape, a profile curve in the hole's own frame
// from the top down, standing at one or more placements.
//
// The hole profile lies in the hole's local XZ plane: x is the distance from
// the axis, z the height along it, y 0; it runs from the top downwards and its
// depth is the height of its box. A placement's origin o and axis rows M map a
// local point q to the part as M^T (o + q).
//
// Record (after the typed header): the base record, then int32 class version
// (1), int32 has-profile flag, and when 1 the profile as a trace record of
// trace-archive version 8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>

#include "base/vec.h"
#include "features/MachiningFeature.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

// The hole's record version, and the trace version of its profile.
constexpr int32_t kMachHoleRecordVersion = 1;
constexpr double kMachHoleProfileTraceVersion = 8.0;

// The no-radius values of CMachHoleFeature::GetRadiusAtDepth: where the
// smallest (largest) radius was asked and none was found.
constexpr double kMachHoleNoRadiusSmallest = 3.4e38;
constexpr double kMachHoleNoRadiusLargest = -3.4e38;

class CMachHoleFeature : public CMachFeature {
 public:
  CMachHoleFeature();
  // Takes the profile over, moves it by -origin and places the hole once with
  // the frame's axes at the origin.
  CMachHoleFeature(Trace_t* profile, const CvFrame_t* frame, const Vec3_t* origin);
  ~CMachHoleFeature() override;

  // The base record and the hole's own fields; a class version other than 1
  // is ERR_READ. A profile read replaces the one the hole had.
  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;

  MachFeatureType GetType() override { return MACHFEATURE_HOLE; }
  // zmax - zmin of the profile's box; 0 without a profile.
  double GetDepth() override;
  // The profile's radius at height z (clamped into the profile's height
  // range): the smallest (largest = 0) or largest (largest = 1) distance of
  // the profile from the axis there; the no-radius value when none is found.
  double GetRadiusAtDepth(int32_t largest, double z);
  // True when the profile's first segment changes radius by more than the
  // tolerance.
  bool HasRadius(double tolerance);
  double GetTopRadius();
  double GetBottomRadius();

  Trace_t* profile;  // owned, may be null
  // The revolved wall mesh per placement, filled on request.
  std::map<const MachFeaturePlacement*, Mesh_t*> placementMeshes;
};

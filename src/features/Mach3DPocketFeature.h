// The 3D pocket feature: a pocket with free-form walls and floor, given by the
// faces or meshes of the part that bound it (a 3D boundary), the closed trace
// of its opening and its axis, the normal of the opening's plane. When
// `widensFace` is set, a planar face holding the pocket takes the opening into
// its outline. It has no Z range and no body mesh.
//
// Record (after the typed header): int32 class version (1 or 2), the base
// record, int32 boundary flag and the 3D boundary record when 1, int32 trace
// flag and the opening (trace-archive version 8) when 1, the axis (3
// doubles) and, in version 2 only, int32 widensFace.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/vec.h"
#include "features/MachFeature3DBoundary.h"
#include "features/MachiningFeature.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

constexpr int32_t kMach3DPocketRecordVersion = 2;

class CMach3DPocketFeature : public CMachFeature {
 public:
  CMach3DPocketFeature();
  // Takes the opening and the boundary over.
  CMach3DPocketFeature(Trace_t* opening, CMachFeature3DBoundary* boundary, const Vec3_t* axis, bool widensFace);
  ~CMach3DPocketFeature() override;

  // A class version other than 1 and 2 writes only the version word and
  // gives ERR_FAILED; reading one gives ERR_FAILED.
  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;
  // The flat mesh of the opening normal to the axis, arcs as chords within
  // the tolerance. ERR_BAD_ARG for a null output or an axis that is not
  // finite or has no length, ERR_EMPTY without opening.
  ErrorKind BuildMesh(double tolerance, Mesh_t** mesh) override;
  // Always ERR_FAILED: a free-form pocket has no Z range.
  ErrorKind GetZRange(const CvFrame_t* frame, double* bottom, double* top) override;
  void GetAxis(Vec3_t* direction) override;
  MachFeatureType GetType() override { return MACHFEATURE_3D_POCKET; }

  Vec3_t axis;
  CMachFeature3DBoundary* boundary;  // owned, may be null
  bool widensFace;
  Trace_t* openingTrace;  // owned, may be null
};

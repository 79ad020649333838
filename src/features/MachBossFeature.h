// The boss feature: a closed boundary at the foot of a boss, swept along the
// unit axis by the height to its top.
//
// Record (after the typed header): int32 class version (1), the base record,
// int32 has-boundary flag (1 when the boundary has a vertex), the boundary as
// a trace record of trace-archive version 8 when the flag is 1, the height
// (double) and the axis (3 doubles). Another class version is ERR_FAILED
// before the base record is read.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/vec.h"
#include "features/MachiningFeature.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

class CMachBossFeature : public CMachFeature {
 public:
  CMachBossFeature();
  // Takes the boundary over.
  CMachBossFeature(Trace_t* boundary, double height, const Vec3_t* axis);
  ~CMachBossFeature() override;

  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;
  // The walls: the boundary (a polyline within the tolerance when it has
  // arcs) swept along the axis by the height; built once, then kept whatever
  // the tolerance. Null when it cannot be built.
  Mesh_t* GetBodyMesh(double tolerance) override;
  // bottom: z of the boundary's start (in the frame when one is given), top:
  // bottom + height. ERR_EMPTY without a boundary.
  ErrorKind GetZRange(const CvFrame_t* frame, double* bottom, double* top) override;
  void GetAxis(Vec3_t* direction) override;
  MachFeatureType GetType() override { return MACHFEATURE_BOSS; }
  // Appends the foot boundary and the top boundary (counter-clockwise).
  ErrorKind BuildCurves(double tolerance) override;

  // A new trace (the caller's): the boundary moved to the top, taken into the
  // frame when one is given and turned counter-clockwise in its XY plane.
  // ERR_BAD_ARG for a null output or a height or axis that is not finite or
  // an axis of no length; ERR_EMPTY without a boundary.
  ErrorKind GetTopBoundary(const CvFrame_t* frame, Trace_t** out);
  // True when the boundary lies in a plane within the angular tolerance and
  // is a circle there: its radius and the boss height are given. The
  // boundary itself is not touched (a copy is tested).
  bool GetCylinder(double tolerance, double* radius, double* height);

  Trace_t* boundary;  // owned, may be null
  double height;
  Vec3_t axis;

 private:
  bool SweepValid() const;
};

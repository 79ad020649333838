// The silhouette feature: the outline of a shape seen along its axis, given
// as a list of closed traces at its top; the shape reaches `height` below
// them along -axis. Its outline is the outer trace of their nest.
//
// Record (after the typed header): int32 class version (1), the base record,
// int32 has-traces flag, the trace list (trace-archive version 8) when the
// flag is 1, the height (double) and the axis (3 doubles). Another class
// version is ERR_FAILED before the base record is read.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/vec.h"
#include "features/MachiningFeature.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

class CMachSilhouetteFeature : public CMachFeature {
 public:
  CMachSilhouetteFeature();
  // Takes the list over.
  CMachSilhouetteFeature(TraceListNode_t* traces, double height, const Vec3_t* axis);
  ~CMachSilhouetteFeature() override;

  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;
  // The walls: the outline simplified at the tolerance, moved down by the
  // height and swept up along the axis; built once, then kept whatever the
  // tolerance. Null when it cannot be built.
  Mesh_t* GetBodyMesh(double tolerance) override;
  // top: z of the first trace's start (in the frame when one is given),
  // bottom: top - height. ERR_EMPTY without traces.
  ErrorKind GetZRange(const CvFrame_t* frame, double* bottom, double* top) override;
  void GetAxis(Vec3_t* direction) override;
  MachFeatureType GetType() override { return MACHFEATURE_SILHOUETTE; }
  // Replaces the curves by the outline and the outline moved down by the
  // height.
  ErrorKind BuildCurves(double tolerance) override;

  // A new trace (the caller's): the outer trace of the traces' nest, counter-
  // clockwise about the axis, taken into the frame when one is given. With
  // several disjoint outer traces the first in nest order. ERR_BAD_ARG for a
  // null output or an axis that is not finite or has no length, ERR_EMPTY
  // without traces, ERR_FAILED when no trace is closed.
  ErrorKind GetOutline(const CvFrame_t* frame, Trace_t** out);

  TraceListNode_t* traces;  // owned, may be null
  Vec3_t axis;
  double height;
};

// Orientation of a feature's traces about its axis, shared by the features
// whose outlines are turned counter-clockwise about the axis and whose inner
// boundaries clockwise (prismatic pockets, planar faces).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "features/MachFeatureBoundary.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceTransform.h"

namespace feature_orient {

// The axis in the frame (by rotation only), or as it is without a frame.
inline Vec3_t AxisInFrame(const Vec3_t& axis, const CvFrame_t* frame) {
  if (frame == nullptr) return axis;
  const double* m = frame->axes.m;
  return Vec3_t{axis.x * m[0] + axis.y * m[1] + axis.z * m[2], axis.x * m[3] + axis.y * m[4] + axis.z * m[5],
                axis.x * m[6] + axis.y * m[7] + axis.z * m[8]};
}

// The orientation of the trace seen down the axes' Z (1 counter-clockwise,
// -1 clockwise), measured on a copy taken into those axes at the origin.
// The trace's own failure code is returned untraced.
inline ErrorKind OrientationAbout(const Mat3_t& axes, const Vec3_t& origin, const Trace_t* trace,
                                  int32_t* orientation) {
  // Axes whose Z is the world's turn the plane about Z only, which keeps
  // every orientation: no copy is needed.
  if (axes.m[6] == 0.0 && axes.m[7] == 0.0 && axes.m[8] == 1.0) return TraceOrientation(trace, orientation);
  TraceOwner copy;
  ErrorKind rc = TraceCopy(trace, &copy.trace);
  if (rc == ERR_OK) {
    const CvFrame_t local{origin, axes};
    TraceTransform(0, &local, copy.trace);
    rc = TraceOrientation(copy.trace, orientation);
  }
  return rc;
}

// The boundary's trace (in the frame when one is given) turned
// counter-clockwise about the axis (taken into the frame by rotation), seen
// from a frame at its first vertex; *out only on success. The failing
// call's code is returned untraced.
inline ErrorKind OrientedBoundary(C2DMachFeatureBoundary* boundary, const Vec3_t& axis, const CvFrame_t* frame,
                                  bool markClasses, Trace_t** out) {
  TraceOwner trace;
  ErrorKind rc = boundary->BuildBoundaryTrace(frame, &trace.trace, markClasses);
  const Vec3_t a = AxisInFrame(axis, frame);
  Mat3_t axes{};
  if (rc == ERR_OK) rc = Mat3FromZAxis(&a, &axes);
  int32_t orientation = 0;
  if (rc == ERR_OK) {
    const TraceVertex_t* first = TraceFirstVertex(trace.trace);
    rc = OrientationAbout(axes, Vec3_t{first->x, first->y, first->z}, trace.trace, &orientation);
  }
  if (rc == ERR_OK) {
    if (orientation == -1) RingReverse(trace.trace);
    *out = trace.Release();
  }
  return rc;
}

}  // namespace feature_orient

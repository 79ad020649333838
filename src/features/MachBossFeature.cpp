/*
 * Answers geometry queries for a boss from its foot trace, height and axis, and stores those
 * three. The top outline is a moved copy of the foot, BuildCurves lists a copy of the foot
 * together with that top, and the circle test runs on a copy as well, so the boundary stays as it
 * was. The body mesh is built on first demand and kept in the feature. Write and Read leave the
 * record layout to shared sweep helpers and supply the trace step as a lambda.
 */
#include "features/MachBossFeature.h"

#include <cmath>

#include "base/error.h"
#include "features/internal/FeatureSweepRecord.h"
#include "mesh/MeshStock.h"
#include "trace/TraceArchive.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracePredicates.h"
#include "trace/traceTransform.h"

namespace {

constexpr const char* kSrc = "src/MachBossFeature";
constexpr double kTraceVersion = 8.0;

// A null trace and a ring without vertices both count as no boundary.
bool HasVertex(const Trace_t* trace) { return trace != nullptr && RingCount(trace) > 0; }

}  // namespace

CMachBossFeature::CMachBossFeature() : boundary(nullptr), height(0.0), axis{0.0, 0.0, 0.0} { classVersion = 1; }

CMachBossFeature::CMachBossFeature(Trace_t* boundaryIn, double heightIn, const Vec3_t* axisIn)
    : boundary(boundaryIn), height(heightIn), axis(axisIn != nullptr ? *axisIn : Vec3_t{0.0, 0.0, 0.0}) {
  classVersion = 1;
}

CMachBossFeature::~CMachBossFeature() {
  if (boundary != nullptr) RingDestroy(&boundary);
}

// Unit length is not required, and a zero or negative height passes. A NaN or overflowing axis
// component makes len2 not finite and fails.
bool CMachBossFeature::SweepValid() const {
  const double len2 = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
  return std::isfinite(height) && std::isfinite(len2) && len2 > 0.0;
}

void CMachBossFeature::GetAxis(Vec3_t* direction) {
  if (direction != nullptr) *direction = axis;
}

ErrorKind CMachBossFeature::GetTopBoundary(const CvFrame_t* frame, Trace_t** out) {
  if (out == nullptr || !SweepValid()) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!HasVertex(boundary)) return ErrorFail(ERR_EMPTY, kSrc);
  TraceOwner top;
  ErrorKind rc = TraceCopy(boundary, &top.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The axis is scaled as it stands: height 3 moves the copy by 3 along (0,0,1) but by 6 along
  // (0,0,2).
  const Vec3_t up{height * axis.x, height * axis.y, height * axis.z};
  TraceTranslate(top.trace, &up);
  // The frame comes before the orientation test, because a frame that turns the plane over also
  // reverses the direction seen in XY.
  if (frame != nullptr) TraceTransform(0, frame, top.trace);
  int32_t orientation = 0;
  rc = TraceOrientation(top.trace, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (orientation == -1) RingReverse(top.trace);
  *out = top.Release();
  return ERR_OK;
}

bool CMachBossFeature::GetCylinder(double tolerance, double* radius, double* heightOut) {
  if (radius == nullptr || heightOut == nullptr || !HasVertex(boundary)) return false;
  int32_t planar = 0;
  Vec3_t normal{};
  if (TracePlaneNormal(tolerance, boundary, &planar, &normal) != ERR_OK || planar == 0) return false;
  CvFrame_t frame{};
  if (Mat3FromZAxis(&normal, &frame.axes) != ERR_OK) return false;
  Vec3_t tangent{};
  // A point of the boundary serves as origin, so its plane falls on z = 0 of the frame; the
  // tangent is not used.
  if (TraceEndTangent(0, boundary, &frame.origin, &tangent) != ERR_OK) return false;
  // The test works on a copy: mapping the boundary there and back would
  // leave rounding drift in a feature that a query should not change.
  TraceOwner local;
  if (TraceCopy(boundary, &local.trace) != ERR_OK) return false;
  TraceTransform(0, &frame, local.trace);
  double r = 0.0;
  Vec3_t centre{};
  if (TraceAsCircle(local.trace, &r, &centre) == 0) return false;
  *radius = r;
  *heightOut = height;
  return true;
}

ErrorKind CMachBossFeature::GetZRange(const CvFrame_t* frame, double* bottom, double* top) {
  if (bottom == nullptr || top == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!HasVertex(boundary)) return ErrorFail(ERR_EMPTY, kSrc);
  // One vertex stands for the whole foot, so the foot has to lie at one z. The height is added to
  // z without the axis: start 5 and height 10 give 5 to 15.
  Vec3_t start = TraceVertexPos(TraceFirstVertex(boundary));
  if (frame != nullptr) {
    const Vec3_t world = start;
    FrameToLocal(&world, frame, &start);
  }
  *bottom = start.z;
  *top = start.z + height;
  return ERR_OK;
}

ErrorKind CMachBossFeature::BuildCurves(double) {
  if (!HasVertex(boundary)) return ErrorFail(ERR_EMPTY, kSrc);
  TraceOwner foot;
  ErrorKind rc = TraceCopy(boundary, &foot.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Both traces exist before the list is touched, so a failed copy or move adds nothing. Each is
  // released after its own append, since until then its owner has to free it.
  TraceOwner top;
  rc = GetTopBoundary(nullptr, &top.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceListAppend(foot.trace, &curves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  foot.Release();
  rc = TraceListAppend(top.trace, &curves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  top.Release();
  return ERR_OK;
}

Mesh_t* CMachBossFeature::GetBodyMesh(double tolerance) {
  // The feature goes on returning this pointer, so a caller that freed it would break later calls.
  if (bodyMesh != nullptr) return bodyMesh;
  if (!HasVertex(boundary)) {
    ErrorFail(ERR_EMPTY, kSrc);
    return nullptr;
  }
  if (!SweepValid()) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return nullptr;
  }
  // Declared outside the branch because swept borrows its trace until the extrusion is built.
  TraceOwner polyline;
  const Trace_t* swept = boundary;
  if (TraceIsCircle(boundary) != 0 || TraceHasArcs(boundary) != 0) {
    const ErrorKind rc = TraceToPolyline(tolerance, boundary, &polyline.trace);
    if (rc != ERR_OK) {
      ErrorFail(rc, kSrc);
      return nullptr;
    }
    swept = polyline.trace;
  }
  Mesh_t* built = nullptr;
  const ErrorKind rc = MeshCreateExtrusion(swept, &axis, height, &built);
  if (rc != ERR_OK) {
    MeshFree(&built);
    ErrorFail(rc, kSrc);
    return nullptr;
  }
  bodyMesh = built;
  bodyMeshTolerance = tolerance;
  return bodyMesh;
}

ErrorKind CMachBossFeature::Write(FILE* stream) {
  const ErrorKind rc = feature_records::SweptRecordWrite(
      this, stream, HasVertex(boundary), {height, axis},
      [&] { return TraceArchiveWrite(kTraceVersion, stream, boundary); }, kSrc);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind CMachBossFeature::Read(FILE* stream) {
  // Starts from the present values and is copied back after success, so a failed read leaves
  // height and axis alone.
  feature_records::SweepTail tail{height, axis};
  const ErrorKind rc = feature_records::SweptRecordRead(
      this, stream, &tail,
      [&]() -> ErrorKind {
        Trace_t* read = nullptr;
        const ErrorKind traceRc = TraceArchiveRead(kTraceVersion, stream, &read);
        if (traceRc != ERR_OK) return ErrorFail(traceRc, kSrc);
        // Freed after the new trace has been read, so a failed trace read keeps the old boundary.
        if (boundary != nullptr) RingDestroy(&boundary);
        boundary = read;
        return ERR_OK;
      },
      kSrc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  height = tail.height;
  axis = tail.axis;
  return ERR_OK;
}

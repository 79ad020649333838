#include "features/MachHoleFeature.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/geomath.h"
#include "base/record.h"
#include "base/stream.h"
#include "trace/TraceArchive.h"
#include "trace/traceHandle.h"
#include "trace/traceCrossings.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"

namespace {

constexpr const char* kSrc = "src/MachHoleFeature";

// Crossing records of the radius query: room for two, growing by two.
constexpr int32_t kRadiusCrossingCapacity = 2;

// The hole's fields after the base record.
struct HoleFields {
  int32_t classVersion;
  int32_t hasProfile;
};
constexpr RecordField_t kHoleFields[] = {
    RECORD_I32(HoleFields, classVersion),
    RECORD_I32(HoleFields, hasProfile),
};
constexpr RecordDesc_t kHoleDesc = {"CMachHoleFeature", kHoleFields, 2, sizeof(HoleFields)};
static_assert(RecordDescValid(kHoleDesc));
// One layout; the class version is its first field.
constexpr double kHoleLayout = 0.0;

// The degrees of a radian, as the first-segment angle converts them.
constexpr double kHolePi = 3.141592653589793;

// A placement's local point q in the part: M^T (o + q).
Vec3_t PlacementPoint(const MachFeaturePlacement& placement, const Vec3_t& local) {
  return geo::MulTransposed(placement.frame.axes, geo::Add(placement.frame.origin, local));
}

// A part point in the frame when one is given.
Vec3_t IntoFrame(const CvFrame_t* frame, const Vec3_t& p) { return frame != nullptr ? geo::ToFrame(*frame, p) : p; }

}  // namespace

CMachHoleFeature::CMachHoleFeature() : profile(nullptr) {
  classVersion = 1;
  tag = 1;
}

CMachHoleFeature::CMachHoleFeature(Trace_t* profileIn, const CvFrame_t* frame, const Vec3_t* origin)
    : profile(profileIn) {
  classVersion = 1;
  tag = 1;
  if (origin != nullptr) {
    const Vec3_t back{-origin->x, -origin->y, -origin->z};
    if (profile != nullptr) TraceTranslate(profile, &back);
    AddPlacement(frame, origin);
  }
}

CMachHoleFeature::CMachHoleFeature(const Vec3_t* centre, const Vec3_t* axis, double radius, double depth)
    : profile(nullptr) {
  classVersion = 1;
  tag = 1;
  if (centre == nullptr || axis == nullptr) return;
  if (std::isfinite(radius) && std::isfinite(depth) && radius > 0.0 && depth > 0.0) {
    const Vec3_t top{radius, 0.0, 0.0};
    const Vec3_t bottom{radius, 0.0, -depth};
    if (TraceLineCreate(&top, &bottom, &profile) != ERR_OK) profile = nullptr;
  }
  CvFrame_t frame{};
  if (Mat3FromZAxis(axis, &frame.axes) != ERR_OK) return;
  const Vec3_t origin = geo::MulRows(frame.axes, *centre);
  if (AddPlacement(&frame, &origin) != ERR_OK) ErrorFail(ERR_FAILED, kSrc);
}

CMachHoleFeature::~CMachHoleFeature() {
  if (profile != nullptr) RingDestroy(&profile);
  for (auto& entry : placementMeshes) MeshFree(&entry.second);
  placementMeshes.clear();
}

double CMachHoleFeature::GetDepth() {
  if (profile == nullptr || RingCount(profile) == 0) return 0.0;
  Box_t box;
  TraceBox(profile, &box);
  return box.max[2] - box.min[2];
}

double CMachHoleFeature::GetRadiusAtDepth(int32_t largest, double z) {
  double result = largest != 0 ? kMachHoleNoRadiusLargest : kMachHoleNoRadiusSmallest;
  if (profile == nullptr || RingCount(profile) == 0) return result;
  Box_t box;
  TraceBox(profile, &box);
  z = z > box.max[2] ? box.max[2] : std::max(box.min[2], z);

  // The profile's height becomes the plane's y: (x, y, z) -> (x, z, -y).
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(profile, &copy);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);
    return result;
  }
  double xmax = 0.0;
  RingNode_t* node = copy->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(node);
    const double y = v->y;
    v->y = v->z;
    v->z = -y;
    xmax = std::max(xmax, v->x);
    node = RingNodeNext(node);
  } while (node != copy->nodes);

  const Vec3_t from{0.0, z, 0.0};
  const Vec3_t to{2.0 * xmax, z, 0.0};
  Trace_t* line = nullptr;
  Array_t* crossings = nullptr;
  rc = TraceLineCreate(&from, &to, &line);
  if (rc == ERR_OK) rc = TraceCrossingArrayCreate(kRadiusCrossingCapacity, kRadiusCrossingCapacity, &crossings);
  if (rc == ERR_OK && line != nullptr) rc = TraceIntersect(copy, line, crossings);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);
  } else if (ArrayCount(crossings) == 0) {
    ErrorFail(ERR_FAILED, kSrc);
  } else {
    for (int i = 0; i < ArrayCount(crossings); ++i) {
      const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, i));
      const double d = std::hypot(c->first.x - from.x, c->first.y - from.y);
      result = largest != 0 ? std::max(result, d) : std::min(result, d);
    }
  }
  ArrayFree(crossings);
  if (line != nullptr) RingDestroy(&line);
  RingDestroy(&copy);
  return result;
}

bool CMachHoleFeature::HasRadius(double tolerance) {
  if (profile == nullptr || RingCount(profile) < 2) return false;
  const TraceVertex_t* v0 = TraceNodeVertex(profile->nodes);
  const TraceVertex_t* v1 = TraceNodeVertex(RingNodeNext(profile->nodes));
  return std::fabs(v0->x - v1->x) > tolerance;
}

bool CMachHoleFeature::GetFirstSegment(double tolerance, double* lowerZ, double* upperRadius, double* lowerRadius) {
  if (!HasRadius(tolerance)) return false;
  const TraceVertex_t* v0 = TraceNodeVertex(profile->nodes);
  const TraceVertex_t* v1 = TraceNodeVertex(RingNodeNext(profile->nodes));
  if (lowerZ != nullptr) *lowerZ = v1->z;
  if (upperRadius != nullptr) *upperRadius = v0->x;
  if (lowerRadius != nullptr) *lowerRadius = v1->x;
  return true;
}

bool CMachHoleFeature::GetFirstSegmentAngle(double tolerance, double* degrees) {
  if (!HasRadius(tolerance)) return false;
  const TraceVertex_t* v0 = TraceNodeVertex(profile->nodes);
  const TraceVertex_t* v1 = TraceNodeVertex(RingNodeNext(profile->nodes));
  if (degrees != nullptr) *degrees = std::atan((v0->x - v1->x) / v1->z) * 180.0 / kHolePi;
  return true;
}

ErrorKind CMachHoleFeature::GetFirstPlacementPoint(Vec3_t* point) {
  if (point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const MachFeaturePlacement* first = GetFirstPlacement();
  if (first == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *point = PlacementPoint(*first, Vec3_t{0.0, 0.0, 0.0});
  return ERR_OK;
}

TraceListNode_t* CMachHoleFeature::GetTracesAtDepth(const CvFrame_t* frame, double d) {
  if (!std::isfinite(d)) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return nullptr;
  }
  if (profile == nullptr) return nullptr;
  const double r = GetRadiusAtDepth(0, d);
  if (r == kMachHoleNoRadiusSmallest) return nullptr;
  TraceListOwner circles;
  for (const MachFeaturePlacement* placement : placements) {
    const Vec3_t centre = IntoFrame(frame, PlacementPoint(*placement, Vec3_t{0.0, 0.0, -std::fabs(d)}));
    const Vec3_t xAxis = geo::Row(placement->frame.axes, 0);
    const Vec3_t normal = geo::Row(placement->frame.axes, 2);
    Trace_t* circle = nullptr;
    ErrorKind rc = TraceCircleCreate(&centre, r, &xAxis, &normal, &circle);
    if (rc == ERR_OK) {
      rc = TraceListAppend(circle, &circles.list);
      if (rc != ERR_OK) RingDestroy(&circle);
    }
    if (rc != ERR_OK) {
      ErrorFail(rc, kSrc);
      return nullptr;
    }
  }
  return circles.Release();
}

TraceListNode_t* CMachHoleFeature::GetCenterPointsAtDepth(const CvFrame_t* frame, double d) {
  if (!std::isfinite(d)) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return nullptr;
  }
  if (profile == nullptr || placements.empty()) return nullptr;
  TraceListOwner points;
  for (const MachFeaturePlacement* placement : placements) {
    const Vec3_t point = IntoFrame(frame, PlacementPoint(*placement, Vec3_t{0.0, 0.0, -d}));
    TraceListNode_t* node = nullptr;
    ErrorKind rc = TraceListPointCreate(&point, &node, nullptr);
    if (rc == ERR_OK) rc = BsListAppendListTyped(node, &points.list);
    if (rc != ERR_OK) {
      TraceFreeList(&node);
      ErrorFail(rc, kSrc);
      return nullptr;
    }
  }
  return points.Release();
}

ErrorKind CMachHoleFeature::GetZRange(const CvFrame_t* frame, double* bottom, double* top) {
  if (bottom == nullptr || top == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const MachFeaturePlacement* first = GetFirstPlacement();
  if (profile == nullptr || first == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *top = IntoFrame(frame, PlacementPoint(*first, Vec3_t{0.0, 0.0, 0.0})).z;
  *bottom = *top - GetDepth();
  return ERR_OK;
}

void CMachHoleFeature::GetAxis(Vec3_t* direction) {
  if (direction == nullptr) return;
  const MachFeaturePlacement* first = GetFirstPlacement();
  *direction = first != nullptr ? geo::Row(first->frame.axes, 2) : Vec3_t{0.0, 0.0, 0.0};
}

ErrorKind CMachHoleFeature::BuildCurves(double) {
  if (profile == nullptr || placements.empty()) return ErrorFail(ERR_EMPTY, kSrc);
  for (const double d : {0.0, -GetDepth()}) {
    TraceListNode_t* circles = GetTracesAtDepth(nullptr, d);
    if (circles == nullptr) return ErrorFail(ERR_FAILED, kSrc);
    const ErrorKind rc = BsListAppendListTyped(circles, &curves);
    if (rc != ERR_OK) {
      TraceFreeList(&circles);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

double CMachHoleFeature::GetTopRadius() { return GetRadiusAtDepth(1, 0.0); }

double CMachHoleFeature::GetBottomRadius() { return GetRadiusAtDepth(0, -GetDepth()); }

ErrorKind CMachHoleFeature::Write(FILE* stream) {
  ErrorKind rc = CMachFeature::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const HoleFields fields{kMachHoleRecordVersion, profile != nullptr && RingCount(profile) > 0 ? 1 : 0};
  rc = RecordWrite(&kHoleDesc, kHoleLayout, stream, &fields);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (fields.hasProfile != 0) {
    rc = TraceArchiveWrite(kMachHoleProfileTraceVersion, stream, profile);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind CMachHoleFeature::Read(FILE* stream) {
  ErrorKind rc = CMachFeature::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  HoleFields fields{};
  rc = RecordRead(&kHoleDesc, kHoleLayout, RECORD_FORM_WIDE, stream, &fields);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Another class version cannot be skipped: what follows is unknown.
  if (fields.classVersion != kMachHoleRecordVersion) return ErrorFail(ERR_READ, kSrc);
  classVersion = fields.classVersion;
  if (fields.hasProfile != 0) {
    Trace_t* read = nullptr;
    rc = TraceArchiveRead(kMachHoleProfileTraceVersion, stream, &read);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (profile != nullptr) RingDestroy(&profile);
    profile = read;
  }
  return ERR_OK;
}

#include "features/MachHoleFeature.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/record.h"
#include "base/stream.h"
#include "trace/TraceArchive.h"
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

#include "features/MachiningFeature.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/mopid.h"
#include "trace/traceCrossings.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"

namespace {

constexpr const char* kSrc = "src/MachiningFeature";

// Crossing records of the radius query: room for two, growing by two.
constexpr int32_t kRadiusCrossingCapacity = 2;

void IdentityAxes(Mat3_t* axes) {
  std::memset(axes, 0, sizeof(*axes));
  axes->m[0] = axes->m[4] = axes->m[8] = 1.0;
}

}  // namespace

CMachFeature::CMachFeature()
    : name{},
      tag(0),
      serialId(MopNextId()),
      guid{},
      sourceId{},
      bodyMesh(nullptr),
      bodyMeshTolerance(0.0),
      curves(nullptr),
      curveTolerance(0.0),
      parent(nullptr),
      classVersion(-1) {
  PlatformNewGuid(&guid);
  sourceId.kind = -1;
}

CMachFeature::~CMachFeature() {
  MeshFree(&bodyMesh);
  TraceFreeList(&curves);
  for (CMachFeature* sub : subFeatures) delete sub;
  subFeatures.clear();
  BsPersistentIdClear(&sourceId);
  for (BsPersistentId_t* id : sourceIds) BsPersistentIdDestroy(&id);
  sourceIds.clear();
  for (MachFeaturePlacement* p : placements) delete p;
  placements.clear();
  serialId = MopNextId();
}

double CMachFeature::GetDepth() {
  double bottom = 0.0;
  double top = 0.0;
  if (GetZRange(nullptr, &bottom, &top) != ERR_OK) return 0.0;
  return top - bottom;
}

ErrorKind CMachFeature::GetZRange(const CvFrame_t*, double*, double*) { return kMachFeatureNotProvided; }

void CMachFeature::GetAxis(Vec3_t* direction) {
  if (direction != nullptr) *direction = Vec3_t{0.0, 0.0, 1.0};
}

ErrorKind CMachFeature::AddPlacement(const CvFrame_t* frame, const Vec3_t* origin) {
  if (origin == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* placement = new (std::nothrow) MachFeaturePlacement{};
  if (placement == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  if (frame != nullptr) {
    placement->frame.axes = frame->axes;
  } else {
    IdentityAxes(&placement->frame.axes);
  }
  placement->frame.origin = *origin;
  placement->owner = this;
  placements.push_back(placement);
  serialId = MopNextId();
  return ERR_OK;
}

MachFeaturePlacement* CMachFeature::GetFirstPlacement() const {
  return placements.empty() ? nullptr : placements.front();
}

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

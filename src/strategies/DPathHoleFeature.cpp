/*
 * Builds drill-hole records from a hole feature's placements and puts those placements in drilling
 * order. The ordering function takes its records from the point function, has the drilling driver
 * sort them, then replays that order on the feature's list. The records are temporary and refer to
 * placements the feature still owns.
 */
#include "strategies/DPathHoleFeature.h"

#include <cmath>

#include "cls/MopRecord.h"
#include "strategies/DPath.h"

namespace {

constexpr const char* kSrc = "src/DPathHoleFeature";

// The order of hole features: nearest neighbour from start corner 1, the
// corner of highest x and lowest y.
constexpr int32_t kHoleFeatureStartCorner = 1;

bool FinitePoint(const Vec3_t& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

ErrorKind HoleFeatureGetDrillPoints(CMachHoleFeature* hole, Array_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (hole == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (hole->placements.empty()) return ErrorFail(ERR_FAILED, kSrc);
  Array_t* points = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(DPathHole_t)), static_cast<int>(hole->placements.size()), 1,
                             &points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = DPathHolesFromFeature(hole, nullptr, 0.0, points);
  // A point that is not finite ends the scan through rc and shares the cleanup of a failed build,
  // so no partial array reaches the caller.
  for (int i = 0; rc == ERR_OK && i < ArrayCount(points); ++i) {
    if (!FinitePoint(static_cast<const DPathHole_t*>(ArrayAt(points, i))->point)) rc = ERR_BAD_ARG;
  }
  if (rc != ERR_OK) {
    ArrayFree(points);
    return ErrorFail(rc, kSrc);
  }
  *out = points;
  return ERR_OK;
}

ErrorKind HoleFeatureOrderPlacements(CMachHoleFeature* hole) {
  if (hole == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Tested first because the point function reports an empty list as a failure.
  if (hole->placements.empty()) return ERR_OK;
  Array_t* points = nullptr;
  ErrorKind rc = HoleFeatureGetDrillPoints(hole, &points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  DPathOrderOptions_t options{};
  options.orderKind = kDPathOrderNearest;
  options.startCorner = kHoleFeatureStartCorner;
  rc = DPathOrderHoles(&options, &points);
  if (rc != ERR_OK) {
    ArrayFree(points);
    return ErrorFail(rc, kSrc);
  }
  for (int i = 0; i < ArrayCount(points); ++i) {
    // The record's placement is one of the hole's own: the list owns it.
    auto* placement = const_cast<MachFeaturePlacement*>(static_cast<const DPathHole_t*>(ArrayAt(points, i))->placement);
    // Moving the placements to the end in sorted order sorts the list: A B C with order C A B goes
    // through A B C and B C A to C A B.
    if (hole->RemovePlacement(placement)) hole->AppendPlacement(placement);
  }
  ArrayFree(points);
  return ERR_OK;
}

/*
 * Measures chamfers from the sloping line of their parts and stores them. A part works out height,
 * width and angle on demand from its two points and an axis handed in; the feature runs over its
 * parts with its own axis and keeps the largest or smallest value. Records nest: feature and part
 * each put a version word ahead of the record of their corner base class. NewPart supplies parts
 * of the chamfer type, which GetAngle counts on when it casts.
 */
#include "features/MachChamferFeature.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <new>

#include "base/geomath.h"
#include "base/record.h"
#include "base/stream.h"

namespace {

constexpr const char* kSrc = "src/MachChamferFeature";

constexpr int32_t kOldestChamferVersion = 1;
constexpr double kLayout = 0.0;

bool NoStream(FILE* stream) { return stream == nullptr && StreamGetOverride() == nullptr; }

// Holds the two points in a struct without virtual methods, where offsetof is well defined.
struct LineFields {
  Vec3_t lineStart;
  Vec3_t lineEnd;
};
constexpr RecordField_t kLineFields[] = {
    RecordF64("lineStart", offsetof(LineFields, lineStart), sizeof(Vec3_t), 3),
    RecordF64("lineEnd", offsetof(LineFields, lineEnd), sizeof(Vec3_t), 3),
};
constexpr RecordDesc_t kLineDesc = {"CMachChamferFeaturePart", kLineFields, 2, sizeof(LineFields)};
static_assert(RecordDescValid(kLineDesc));
// Names no point of LineFields, so a version 1 record moves the stream on without supplying any.
constexpr RecordField_t kOldLineFields[] = {RecordReserved("unused doubles", 24)};
constexpr RecordDesc_t kOldLineDesc = {"CMachChamferFeaturePart version 1", kOldLineFields, 1, sizeof(LineFields)};
static_assert(RecordDescValid(kOldLineDesc));

}  // namespace

CMachChamferFeaturePart::CMachChamferFeaturePart() : lineStart{0, 0, 0}, lineEnd{0, 0, 0} {}

CMachChamferFeaturePart::CMachChamferFeaturePart(Trace_t* lower, bool lowerSide, Trace_t* upper, bool upperSide,
                                                 Trace_t* start, Trace_t* end,
                                                 const std::vector<CMachFeature3DBoundaryPart*>& boundary,
                                                 const Vec3_t& lineStartIn, const Vec3_t& lineEndIn)
    : CMachCornerFeaturePart(lower, lowerSide, upper, upperSide, start, end, boundary),
      lineStart(lineStartIn),
      lineEnd(lineEndIn) {}

// The axis has to be of unit length, or the height scales with it. Start (0,0,5) and end (2,0,3)
// along (0,0,1) give d = (-2,0,2) and height 2; a start below the end gives a negative height.
double CMachChamferFeaturePart::GetHeight(const Vec3_t& axis) {
  return geo::Dot(geo::Sub(lineStart, lineEnd), axis);
}

double CMachChamferFeaturePart::GetMinWidth(const Vec3_t& axis) { return GetWidth(axis); }

// For d = (-2,0,2) and axis (0,0,1) the angle is 45 degrees, its tangent 1 and the width 2. With d
// = (2,0,-2) the height is -2 and the tangent of 135 degrees is -1, so the width is again 2.
double CMachChamferFeaturePart::GetWidth(const Vec3_t& axis) {
  Vec3_t u = geo::Sub(lineStart, lineEnd);
  // Coinciding points give no direction, and no width.
  if (VecNormalize(&u) != ERR_OK) return 0;
  // Rounding can push the product just past 1, where acos gives NaN.
  const double c = std::clamp(geo::Dot(u, axis), -1.0, 1.0);
  return std::tan(std::acos(c)) * GetHeight(axis);
}

// Runs from 0 to 180: along (0,0,1) it is 45 for d = (-2,0,2) and 135 for (2,0,-2).
double CMachChamferFeaturePart::GetAngle(const Vec3_t& axis) const {
  Vec3_t u = geo::Sub(lineStart, lineEnd);
  if (VecNormalize(&u) != ERR_OK) return 0;
  const double c = std::clamp(geo::Dot(u, axis), -1.0, 1.0);
  return std::acos(c) * 180.0 / M_PI;
}

ErrorKind CMachChamferFeaturePart::GetZRange(const CvFrame_t* frame, const Vec3_t& axis, double* bottom,
                                             double* top) {
  const ErrorKind rc = RangeFromCurves(frame, axis, GetHeight(axis), bottom, top);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachChamferFeaturePart::Write(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Parts go out in the current part version, even when they were read from version 1 or the
  // feature itself is written as version 1.
  if (!StreamPutI32(stream, kMachChamferPartVersion)) return ErrorFail(ERR_WRITE, kSrc);
  ErrorKind rc = CMachCornerFeaturePart::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const LineFields line{lineStart, lineEnd};
  rc = RecordWrite(&kLineDesc, kLayout, stream, &line);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachChamferFeaturePart::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  if (version != 1 && version != kMachChamferPartVersion) return ErrorFail(ERR_READ, kSrc);
  ErrorKind rc = CMachCornerFeaturePart::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Starts with the present points, so reading version 1 hands them back unchanged.
  LineFields line{lineStart, lineEnd};
  rc = RecordRead(version == 1 ? &kOldLineDesc : &kLineDesc, kLayout, RECORD_FORM_WIDE, stream, &line);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  lineStart = line.lineStart;
  lineEnd = line.lineEnd;
  return ERR_OK;
}

CMachChamferFeature::CMachChamferFeature() { classVersion = kMachChamferVersion; }

CMachChamferFeature::CMachChamferFeature(const Vec3_t& axisIn, double chainGapIn)
    : CMachCornerFeature(axisIn, chainGapIn) {
  classVersion = kMachChamferVersion;
}

CMachChamferFeature::CMachChamferFeature(std::vector<CMachCornerFeaturePart*>* list, const Vec3_t& axisIn,
                                         double chainGapIn)
    : CMachCornerFeature(list, axisIn, chainGapIn) {
  classVersion = kMachChamferVersion;
}

// Gives null when memory for the part runs out, instead of throwing, so the caller has to test the
// result.
CMachCornerFeaturePart* CMachChamferFeature::NewPart() { return new (std::nothrow) CMachChamferFeaturePart(); }

ErrorKind CMachChamferFeature::Write(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Version 1 is kept as it is; another value, such as 7, is written as the current version.
  const int32_t version = classVersion == kOldestChamferVersion ? kOldestChamferVersion : kMachChamferVersion;
  if (!StreamPutI32(stream, version)) return ErrorFail(ERR_WRITE, kSrc);
  const ErrorKind rc = CMachCornerFeature::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachChamferFeature::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  if (version != kOldestChamferVersion && version != kMachChamferVersion) return ErrorFail(ERR_READ, kSrc);
  classVersion = version;
  const ErrorKind rc = CMachCornerFeature::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The first part stands for the whole chamfer. The cast is unchecked, so a list given to the
// constructor must hold chamfer parts.
double CMachChamferFeature::GetAngle(const Vec3_t* axisIn) const {
  if (parts.empty()) return 0;
  return static_cast<const CMachChamferFeaturePart*>(parts[0])->GetAngle(axisIn != nullptr ? *axisIn : axis);
}

double CMachChamferFeature::GetMaxHeight() {
  // This is the lowest double, so heights of -2 and -5 give -2, where a start at 0 would give 0.
  // Without parts the start value itself comes back, so callers should look for parts first.
  double most = -DBL_MAX;
  for (CMachCornerFeaturePart* part : parts) most = std::max(most, part->GetHeight(axis));
  return most;
}

double CMachChamferFeature::GetMaxWidth() {
  double most = -DBL_MAX;
  for (CMachCornerFeaturePart* part : parts) most = std::max(most, part->GetWidth(axis));
  return most;
}

double CMachChamferFeature::GetMinWidth() {
  // With no parts this value is returned as the width.
  double least = DBL_MAX;
  for (CMachCornerFeaturePart* part : parts) least = std::min(least, part->GetMinWidth(axis));
  return least;
}

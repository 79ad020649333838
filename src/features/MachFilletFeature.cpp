/*
 * Models a fillet as corner parts that each carry a three-point arc, from which height, width and
 * radius are measured. Merging two parts joins copies of their bounding curves through the trace
 * functions here, which match curves at their nearest ends. Archive records nest: feature and part
 * each put their own version first, then the corner class's record, then their own fields, and
 * reading must keep that order.
 */
#include "features/MachFilletFeature.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "base/cvArc.h"
#include "base/geomath.h"
#include "base/pln.h"
#include "base/record.h"
#include "base/ring.h"
#include "base/stream.h"
#include "trace/traceAppend.h"
#include "trace/traceChain.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"

namespace {

constexpr const char* kSrc = "src/MachFilletFeature";

constexpr int32_t kOldestFilletVersion = 1;
constexpr double kLayout = 0.0;

bool NoStream(FILE* stream) { return stream == nullptr && StreamGetOverride() == nullptr; }

// The arc after the corner part record; version 1 holds two unused doubles.
struct ArcFields {
  Vec3_t arcStart;
  Vec3_t arcMid;
  Vec3_t arcEnd;
};
constexpr RecordField_t kArcFields[] = {
    RecordF64("arcStart", offsetof(ArcFields, arcStart), sizeof(Vec3_t), 3),
    RecordF64("arcMid", offsetof(ArcFields, arcMid), sizeof(Vec3_t), 3),
    RecordF64("arcEnd", offsetof(ArcFields, arcEnd), sizeof(Vec3_t), 3),
};
constexpr RecordDesc_t kArcDesc = {"CMachFilletFeaturePart", kArcFields, 3, sizeof(ArcFields)};
static_assert(RecordDescValid(kArcDesc));
// Steps over 16 bytes, two doubles of 8, without a target field; the struct size matches the
// current layout because both descriptions read into the same ArcFields.
constexpr RecordField_t kOldArcFields[] = {RecordReserved("unused doubles", 16)};
constexpr RecordDesc_t kOldArcDesc = {"CMachFilletFeaturePart version 1", kOldArcFields, 1, sizeof(ArcFields)};
static_assert(RecordDescValid(kOldArcDesc));

struct FlagField {
  int32_t filletFlag;
};
constexpr RecordField_t kFlagFields[] = {RECORD_I32(FlagField, filletFlag)};
constexpr RecordDesc_t kFlagDesc = {"CMachFilletFeature", kFlagFields, 1, sizeof(FlagField)};
static_assert(RecordDescValid(kFlagDesc));

// The piece without its first vertex behind the target's last.
ErrorKind AppendSkipFirst(Trace_t** piece, Trace_t** target) {
  const ErrorKind rc = TraceAppendSkipFirst(piece, target);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Copies of the two curves joined at their nearest ends when these lie
// within the gap; *joined null (and 0) when they lie farther apart. *distance
// is the ends' distance.
ErrorKind JoinCopiesWithin(const Trace_t* a, const Trace_t* b, double gap, bool strictlyWithin, Trace_t** joined,
                           double* distance) {
  *joined = nullptr;
  if (a == nullptr || b == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The join consumes its inputs and may reverse one, so it works on copies owned here and the
  // caller's curves stay as they are.
  TraceOwner first, second;
  ErrorKind rc = RingCopy(a, &first.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = RingCopy(b, &second.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t kind = -1;
  *distance = INFINITY;
  rc = TraceNearestEnds(first.trace, second.trace, &kind, distance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The two modes differ at equality: with gap 0.01 and distance 0.01 the strict one leaves the
  // curves apart and the other joins them. Too far apart is no error, so the caller must look at
  // *joined.
  if (strictlyWithin ? !(gap > *distance) : gap < *distance) return ERR_OK;
  rc = TraceJoinAtEnds(kind, &first.trace, &second.trace, joined);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// ---- Trace functions ----

ErrorKind TraceJoinAtEnds(int32_t kind, Trace_t** first, Trace_t** second, Trace_t** out) {
  if (first == nullptr || second == nullptr || out == nullptr || *first == nullptr || *second == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = ERR_OK;
  // With first running A to B and second C to D, kind 0 meets at B and C and gives A-B-D, kind 1
  // meets at B and D and gives A-B-C, kind 2 meets at A and C and gives D-C-B, kind 3 meets at A
  // and D and gives C-D-B.
  switch (kind) {
    case 0: rc = AppendSkipFirst(second, first); break;
    case 1:
      RingReverse(*second);
      rc = AppendSkipFirst(second, first);
      break;
    case 2:
      RingReverse(*second);
      rc = AppendSkipFirst(first, second);
      // The result grew in second; the swap puts it in first, from where it is handed out below.
      if (rc == ERR_OK) std::swap(*first, *second);
      break;
    case 3:
      rc = AppendSkipFirst(first, second);
      if (rc == ERR_OK) std::swap(*first, *second);
      break;
    default: break;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = *first;
  *first = nullptr;
  return ERR_OK;
}

// Measures from each end of second to the nearest point anywhere on first, not just to first's
// ends. Equal distances count as the end being nearer. The tangents are by-products and go unused.
ErrorKind TraceEndIsNearer(const Trace_t* first, const Trace_t* second, int* endIsNearer) {
  if (first == nullptr || second == nullptr || endIsNearer == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t start{}, end{}, tangent{}, nearest{};
  ErrorKind rc = TraceEndTangent(0, second, &start, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceEndTangent(1, second, &end, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double fromStart = 0, fromEnd = 0;
  TraceNearestPoint3D(&start, first, &nearest, &fromStart, nullptr, nullptr, nullptr, nullptr, nullptr);
  TraceNearestPoint3D(&end, first, &nearest, &fromEnd, nullptr, nullptr, nullptr, nullptr, nullptr);
  *endIsNearer = fromEnd <= fromStart ? 1 : 0;
  return ERR_OK;
}

// Takes the end of second that lies away from first: if its start is 12 from first and its end 2,
// the end is nearer and the start point comes out.
ErrorKind TraceFarEndPoint(const Trace_t* first, const Trace_t* second, Vec3_t* point) {
  if (first == nullptr || second == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int endIsNearer = 0;
  ErrorKind rc = TraceEndIsNearer(first, second, &endIsNearer);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t tangent{};
  rc = TraceEndTangent(endIsNearer == 1 ? 0 : 1, second, point, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Parts ----

CMachFilletFeaturePart::CMachFilletFeaturePart() : arcStart{0, 0, 0}, arcMid{0, 0, 0}, arcEnd{0, 0, 0} {}

CMachFilletFeaturePart::CMachFilletFeaturePart(Trace_t* lower, bool lowerSide, Trace_t* upper, bool upperSide,
                                               Trace_t* start, Trace_t* end,
                                               const std::vector<CMachFeature3DBoundaryPart*>& boundary,
                                               const Vec3_t& arcStartIn, const Vec3_t& arcMidIn,
                                               const Vec3_t& arcEndIn)
    : CMachCornerFeaturePart(lower, lowerSide, upper, upperSide, start, end, boundary),
      arcStart(arcStartIn),
      arcMid(arcMidIn),
      arcEnd(arcEndIn) {}

// Projects the chord from arc start to arc end on the axis: start (0,0,5), end (5,0,0) and axis
// (0,0,1) give a product of -5 and a height of 5. Nothing divides by the axis length, so the axis
// must be a unit vector.
double CMachFilletFeaturePart::GetHeight(const Vec3_t& axis) {
  const Vec3_t rise = geo::Sub(arcEnd, arcStart);
  if (geo::Len(rise) <= kMachFilletSamePoint) return 0;
  return std::fabs(geo::Dot(rise, axis));
}

double CMachFilletFeaturePart::GetMinWidth(const Vec3_t& axis) { return GetWidth(axis); }

double CMachFilletFeaturePart::GetWidth(const Vec3_t& axis) {
  // arcStart is taken onto the line up the axis from arcEnd, and not below
  // arcEnd: an arc start at or below its end is as wide as their distance.
  // The line is not cut at a unit length above arcEnd, or every fillet
  // higher than one unit would measure the slant to that point.
  const double axisLength2 = geo::Dot(axis, axis);
  if (!(axisLength2 > 0) || !std::isfinite(axisLength2)) return 0;
  // Counts in axis lengths, so the axis need not be a unit vector here. Start (0,0,5), end (5,0,0)
  // and axis (0,0,2) give 10 / 4 = 2.5, a foot at (5,0,5) and a width of 5. With the start at
  // (0,0,-5) the foot is arcEnd and the width about 7.07.
  const double t = geo::Dot(geo::Sub(arcStart, arcEnd), axis) / axisLength2;
  const Vec3_t foot = t <= kMachFilletSnapParameter ? arcEnd : geo::AddScaled(arcEnd, axis, t);
  return geo::Dist(arcStart, foot);
}

ErrorKind CMachFilletFeaturePart::GetZRange(const CvFrame_t* frame, const Vec3_t& axis, double* bottom, double* top) {
  const ErrorKind rc = RangeFromCurves(frame, axis, GetHeight(axis), bottom, top);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Fits a circle through the three arc points. Points that give no circle, or one of infinite
// radius, yield 0, which cannot raise the maximum in GetMaxRadius.
double CMachFilletFeaturePart::GetRadius() const {
  CvArc_t arc{};
  CvFrame_t frame{};
  if (CvArcFrom3Points3D(&arcStart, &arcMid, &arcEnd, &arc, &frame) != ERR_OK) return 0;
  return std::isfinite(arc.radius) ? arc.radius : 0;
}

ErrorKind CMachFilletFeaturePart::Write(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!StreamPutI32(stream, kMachFilletPartVersion)) return ErrorFail(ERR_WRITE, kSrc);
  ErrorKind rc = CMachCornerFeaturePart::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const ArcFields arc{arcStart, arcMid, arcEnd};
  rc = RecordWrite(&kArcDesc, kLayout, stream, &arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachFilletFeaturePart::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  if (version != 1 && version != kMachFilletPartVersion) return ErrorFail(ERR_READ, kSrc);
  ErrorKind rc = CMachCornerFeaturePart::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Starts from the present arc because a version 1 record has no fields for it: the part then
  // keeps the arc it had.
  ArcFields arc{arcStart, arcMid, arcEnd};
  rc = RecordRead(version == 1 ? &kOldArcDesc : &kArcDesc, kLayout, RECORD_FORM_WIDE, stream, &arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  arcStart = arc.arcStart;
  arcMid = arc.arcMid;
  arcEnd = arc.arcEnd;
  return ERR_OK;
}

ErrorKind CMachFilletFeaturePart::Merge(CMachFilletFeaturePart* other, double gap) {
  if (other == nullptr || startCurve == nullptr || endCurve == nullptr || other->startCurve == nullptr ||
      other->endCurve == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Everything is made on copies first; this part changes only at the end.
  TraceOwner newStart, newEnd;
  double distance = 0;
  // The start curves decide the pairing. The test is strict, so a distance equal to the gap goes
  // on to the crosswise pairing, where equality is enough.
  ErrorKind rc = JoinCopiesWithin(startCurve, other->startCurve, gap, true, &newStart.trace, &distance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (newStart.trace != nullptr) {
    // Start with start, then end with end.
    rc = JoinCopiesWithin(endCurve, other->endCurve, gap, false, &newEnd.trace, &distance);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (newEnd.trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  } else {
    // Crosswise: start with the other's end, end with the other's start.
    rc = JoinCopiesWithin(startCurve, other->endCurve, gap, false, &newStart.trace, &distance);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (newStart.trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
    rc = JoinCopiesWithin(endCurve, other->startCurve, gap, false, &newEnd.trace, &distance);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (newEnd.trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  }
  Plane_t plane{};
  rc = PlnFromPoints(&arcStart, &arcMid, &arcEnd, &plane);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t projected{};
  double offPlane = 0;
  // Brings the other's arc end into the plane of this arc, so that start, mid and new end still
  // share it: for an arc in the plane y = 0 an end at (5,2,0) becomes (5,0,0).
  rc = PlnProjectPoint(&arcStart, &plane.normal, &other->arcEnd, &offPlane, &projected);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner newLower;
  // If the other has no lower curve, newLower stays null and the merged part has none either.
  if (other->lowerCurve != nullptr) {
    rc = TraceCopy(other->lowerCurve, &newLower.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Room is made while this part is still unchanged: the push_back calls below then need not
  // reallocate, so they cannot throw with half the boundary parts moved.
  boundaryParts.reserve(boundaryParts.size() + other->boundaryParts.size());
  // Nothing fails from here on.
  RingDestroy(&startCurve);
  startCurve = newStart.Release();
  RingDestroy(&endCurve);
  endCurve = newEnd.Release();
  arcEnd = projected;
  // The merged part reaches from its own upper curve to the other's lower one, so the lower curve
  // and its side flag change together.
  RingDestroy(&lowerCurve);
  lowerCurve = newLower.Release();
  lowerSideFlag = other->lowerSideFlag;
  // Walks by reference so that clearing part empties the other's slot and the two lists do not
  // share a boundary part. The other's list keeps its length, now filled with nulls.
  for (CMachFeature3DBoundaryPart*& part : other->boundaryParts) {
    if (part != nullptr) boundaryParts.push_back(part);
    part = nullptr;
  }
  return ERR_OK;
}

// ---- The feature ----

CMachFilletFeature::CMachFilletFeature() : filletFlag(1) { classVersion = kMachFilletVersion; }

CMachFilletFeature::CMachFilletFeature(int32_t flag, const Vec3_t& axisIn, double chainGapIn)
    : CMachCornerFeature(axisIn, chainGapIn), filletFlag(flag) {
  classVersion = kMachFilletVersion;
}

CMachFilletFeature::CMachFilletFeature(int32_t flag, std::vector<CMachCornerFeaturePart*>* list,
                                       const Vec3_t& axisIn, double chainGapIn)
    : CMachCornerFeature(list, axisIn, chainGapIn), filletFlag(flag) {
  classVersion = kMachFilletVersion;
}

CMachCornerFeaturePart* CMachFilletFeature::NewPart() { return new (std::nothrow) CMachFilletFeaturePart(); }

ErrorKind CMachFilletFeature::Write(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A feature of version 1 keeps that version and is written without the flag; other values of
  // classVersion give the current one.
  const int32_t version = classVersion == kOldestFilletVersion ? kOldestFilletVersion : kMachFilletVersion;
  if (!StreamPutI32(stream, version)) return ErrorFail(ERR_WRITE, kSrc);
  ErrorKind rc = CMachCornerFeature::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (version == kMachFilletVersion) {
    // Any nonzero flag is stored as 1, since the reader takes 1 alone as set: a 5 in memory goes
    // out as 1 and comes back as 1.
    const FlagField flag{filletFlag != 0 ? 1 : 0};
    rc = RecordWrite(&kFlagDesc, kLayout, stream, &flag);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind CMachFilletFeature::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  if (version != kOldestFilletVersion && version != kMachFilletVersion) return ErrorFail(ERR_READ, kSrc);
  // Kept so that a later Write uses the version that was read. For version 1, which does not store
  // the flag, filletFlag stays as it was.
  classVersion = version;
  ErrorKind rc = CMachCornerFeature::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (version == kMachFilletVersion) {
    FlagField flag{};
    rc = RecordRead(&kFlagDesc, kLayout, RECORD_FORM_WIDE, stream, &flag);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    filletFlag = flag.filletFlag == 1 ? 1 : 0;
  }
  return ERR_OK;
}

double CMachFilletFeature::GetMaxRadius() {
  double most = 0;
  for (CMachCornerFeaturePart* part : parts) {
    // The cast is unchecked, so the list must hold fillet parts and no nulls, also when it came in
    // through the constructor. Without parts the result is 0.
    most = std::max(most, static_cast<CMachFilletFeaturePart*>(part)->GetRadius());
  }
  return most;
}

/*
 * Gives a straight-walled slot its outline, curves, meshes, record and merge. GetOutline is the
 * common source: BuildCurves and BuildMeshParts both start from it, and the other mesh calls are
 * BuildMeshParts with different faces switched on. Reading and writing go through the base class's
 * kind record, which puts one further double after the shared slot data. MergeWith sorts out
 * unsuitable partners and leaves the joining to MergeSkeleton, which comes back through MakeMerged
 * for the new object. Of the meshes, only the walls are kept between calls.
 */
#include "features/MachPrismaticSlotFeature.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "base/geomath.h"
#include "base/record.h"
#include "base/ring.h"
#include "features/internal/FeatureFaceMesh.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"

namespace {

constexpr const char* kSrc = "src/MachPrismaticSlotFeature";

constexpr int32_t kOldestPrismaticSlotVersion = 1;

struct ExtraFields {
  double extraValue;
};
constexpr RecordField_t kExtraFields[] = {
    RECORD_F64(ExtraFields, extraValue),
};
// The 1 is the length of kExtraFields, so a further field must change both; it also changes the
// record, which then needs a class version of its own.
constexpr RecordDesc_t kExtraDesc = {"CMachPrismaticSlotFeature", kExtraFields, 1, sizeof(ExtraFields)};
static_assert(RecordDescValid(kExtraDesc));

}  // namespace

CMachPrismaticSlotFeature::CMachPrismaticSlotFeature() : extraValue(0) { classVersion = kMachPrismaticSlotVersion; }

CMachPrismaticSlotFeature::CMachPrismaticSlotFeature(const Vec3_t& axisIn, Trace_t* curve,
                                                     CSlotFeatureBoundary* boundaryIn, double widthIn, double depthIn,
                                                     double extraValueIn, bool startFlagIn, bool endFlagIn)
    : CMachSlotFeature(axisIn, curve, boundaryIn, widthIn, depthIn, startFlagIn, endFlagIn), extraValue(extraValueIn) {
  classVersion = kMachPrismaticSlotVersion;
}

ErrorKind CMachPrismaticSlotFeature::Write(FILE* stream) {
  // A slot read from a version-1 record is written back as version 1: both
  // versions hold the same fields.
  const int32_t version = classVersion == kOldestPrismaticSlotVersion ? classVersion : kMachPrismaticSlotVersion;
  const ExtraFields extra{extraValue};
  const ErrorKind rc = WriteKindRecord(stream, version, &kExtraDesc, &extra);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The value goes through a local, so a read that fails leaves extraValue as it was.
ErrorKind CMachPrismaticSlotFeature::Read(FILE* stream) {
  ExtraFields extra{extraValue};
  const ErrorKind rc =
      ReadKindRecord(stream, kOldestPrismaticSlotVersion, kMachPrismaticSlotVersion, &kExtraDesc, &extra);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  extraValue = extra.extraValue;
  return ERR_OK;
}

ErrorKind CMachPrismaticSlotFeature::GetOutline(Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  // Tested even when the boundary supplies the outline: BuildCurves shifts by the depth without a
  // check of its own and relies on this one.
  if (!SizesUsable()) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (boundary != nullptr) {
    rc = GetBoundaryTrace(nullptr, out, false);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  MachSlotFrame f{};
  rc = GetStartFrame(&f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t end{}, tangent{};
  rc = TraceEndTangent(1, centreCurve, &end, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Both sides come from the tangent at the end and serve the start as well. With start (0,0,0),
  // end (10,0,0), axis +Z and width 4, right is -Y and left is +Y, so the corners run (0,-2),
  // (10,-2), (10,2), (0,2) and back to (0,-2), which closes the trace. An axis parallel to the
  // tangent gives a zero cross product and is refused.
  Vec3_t right = geo::Cross(tangent, axis), left = geo::Cross(axis, tangent);
  if (VecNormalize(&right) != ERR_OK || VecNormalize(&left) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double w = f.halfWidth;
  const Vec3_t corners[] = {geo::AddScaled(f.start, right, w), geo::AddScaled(end, right, w),
                            geo::AddScaled(end, left, w), geo::AddScaled(f.start, left, w),
                            geo::AddScaled(f.start, right, w)};
  TraceOwner outline;
  for (const Vec3_t& p : corners) {
    rc = TraceAddPoint(&p, &outline.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = outline.Release();
  return ERR_OK;
}

ErrorKind CMachPrismaticSlotFeature::BuildCurves(double) {
  Trace_t* top = nullptr;
  ErrorKind rc = GetOutline(&top);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The raw outline is not freed here on success or failure: the call is relied on to take it
  // over.
  rc = FeatureAppendOutlineAndMoved(top, geo::Scale(axis, -depth), &curves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachPrismaticSlotFeature::BuildMeshParts(double tolerance, bool top, bool walls, bool floor,
                                                    Mesh_t** mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double axisLength = geo::Len(axis);
  if (!std::isfinite(tolerance) || !(tolerance > 0) || !SizesUsable() || !std::isfinite(axisLength) ||
      !(axisLength > 0)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Scaling to unit length keeps the depth a true distance: axis (0,0,2) with depth 5 still gives
  // walls 5 high.
  const Vec3_t u = geo::Scale(axis, 1 / axisLength);
  Mat3_t axes{};
  ErrorKind rc = Mat3FromZAxis(&u, &axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner outline;
  rc = GetOutline(&outline.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The floor's position along the axis, taken from the outline's first vertex. An outline at z 20
  // with axis +Z and depth 5 gives 15; the faces below are then placed relative to it, the top at
  // 5 and the floor at 0.
  const double floorLevel = geo::Dot(TraceVertexPos(TraceFirstVertex(outline.trace)), u) - depth;
  FeatureMeshLoop loop;
  rc = FeatureMeshLoopOf(outline.trace, tolerance, axes, floorLevel, true, &loop);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The walls reach from the floor up by this amount, so it must equal the offset given to the top
  // face or the body would not close.
  loop.lift = depth;
  std::vector<FeatureMeshTriangle> triangles;
  if (top) {
    rc = FeatureMeshAddFace(axes, {&loop}, depth, true, &triangles);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (walls) FeatureMeshAddWalls(u, loop, &triangles);
  if (floor) {
    rc = FeatureMeshAddFace(axes, {&loop}, 0, false, &triangles);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = FeatureMeshFromTriangles(u"SlotMesh", triangles, mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A failed build stores nothing, so the next call tries again. After a success bodyMeshTolerance
// holds the tolerance of that first build, not of later calls.
Mesh_t* CMachPrismaticSlotFeature::GetBodyMesh(double tolerance) {
  if (bodyMesh != nullptr) return bodyMesh;
  Mesh_t* built = nullptr;
  if (BuildMeshParts(tolerance, false, true, false, &built) != ERR_OK) return nullptr;
  bodyMesh = built;
  bodyMeshTolerance = tolerance;
  return bodyMesh;
}

ErrorKind CMachPrismaticSlotFeature::BuildMesh(double tolerance, Mesh_t** mesh) {
  const ErrorKind rc = BuildMeshParts(tolerance, true, false, false, mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachPrismaticSlotFeature::BuildClosedMesh(double tolerance, Mesh_t** mesh) {
  const ErrorKind rc = BuildMeshParts(tolerance, true, true, true, mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ERR_OK with a null *merged means that the two do not merge, so callers must test the pointer as
// well as the status. Slots without a boundary end up there too, because MergeBoundaries fails for
// them.
ErrorKind CMachPrismaticSlotFeature::MergeWith(CMachSlotFeature* other, CMachSlotFeature** merged) {
  if (other == nullptr || merged == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *merged = nullptr;
  // A slot does not merge with itself: its curve would be joined to its own
  // reverse.
  if (other == this || other->GetType() != MACHFEATURE_PRISMATIC_SLOT || !CanMerge(other)) return ERR_OK;
  // The cast holds because GetType was compared just above.
  const auto* p = static_cast<const CMachPrismaticSlotFeature*>(other);
  if (std::fabs(extraValue - p->extraValue) > kMachSlotSizeTolerance) return ERR_OK;
  // The prismatic slot answers a join or boundary merge that fails with no
  // merge rather than a failure.
  if (MergeSkeleton(other, merged) != ERR_OK) *merged = nullptr;
  return ERR_OK;
}

// Owns the curve and the boundary from the call on, even when allocation fails, since
// MergeSkeleton does not free them after a null result. Sizes and axis are this slot's; the
// partner's differ by no more than the merge tolerances.
CMachSlotFeature* CMachPrismaticSlotFeature::MakeMerged(Trace_t* curve, CSlotFeatureBoundary* mergedBoundary,
                                                        bool joinedStart, bool joinedEnd) {
  auto* made = new (std::nothrow) CMachPrismaticSlotFeature(axis, curve, mergedBoundary, width, depth, extraValue,
                                                            joinedStart, joinedEnd);
  if (made == nullptr) {
    RingDestroy(&curve);
    delete mergedBoundary;
  }
  return made;
}

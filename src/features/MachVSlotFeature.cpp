/*
 * Gives the slot feature a three-point V section and a closed outline rectangle. Both are laid out
 * from the start frame of the centre curve, which supplies the start point, the directions, the
 * half width and the length. The mesh, the display curves, the side lines and the join come from
 * inherited methods, and a merge asks for no more than the type and CanMerge, as a V has no sizes
 * beyond those of the slot.
 */
#include "features/MachVSlotFeature.h"

#include <new>

#include "base/geomath.h"
#include "base/ring.h"
#include "trace/traceHandle.h"

namespace {

constexpr const char* kSrc = "src/MachVSlotFeature";

}  // namespace

CMachVSlotFeature::CMachVSlotFeature() { classVersion = kMachVSlotVersion; }

CMachVSlotFeature::CMachVSlotFeature(const Vec3_t& axisIn, Trace_t* curve, CSlotFeatureBoundary* boundaryIn,
                                     double widthIn, double depthIn, bool startFlagIn, bool endFlagIn)
    : CMachSlotFeature(axisIn, curve, boundaryIn, widthIn, depthIn, startFlagIn, endFlagIn) {
  classVersion = kMachVSlotVersion;
}

ErrorKind CMachVSlotFeature::Write(FILE* stream) {
  // The two nulls stand for a description and data of its own: a V-slot adds no fields to the slot
  // record.
  const ErrorKind rc = WriteKindRecord(stream, kMachVSlotVersion, nullptr, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachVSlotFeature::Read(FILE* stream) {
  const ErrorKind rc = ReadKindRecord(stream, kMachVSlotVersion, kMachVSlotVersion, nullptr, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

Mesh_t* CMachVSlotFeature::GetBodyMesh(double) { return SweptSectionMesh(); }

ErrorKind CMachVSlotFeature::BuildCurves(double) {
  const ErrorKind rc = SweptSectionCurves();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachVSlotFeature::GetSideCurves(Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (!SizesUsable()) return ErrorFail(ERR_BAD_ARG, kSrc);
  MachSlotFrame f{};
  ErrorKind rc = GetStartFrame(&f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // With half width 4 and depth 3 the points are (4, 0), (0, -3) and (-4, 0), as (offset to the
  // right, height along the axis). The top stays open because the first point is not repeated.
  const Vec3_t points[] = {geo::AddScaled(f.start, f.right, f.halfWidth), geo::AddScaled(f.start, f.axis, -depth),
                           geo::AddScaled(f.start, f.left, f.halfWidth)};
  TraceOwner section;
  for (const Vec3_t& p : points) {
    rc = TraceAddPoint(&p, &section.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = section.Release();
  return ERR_OK;
}

ErrorKind CMachVSlotFeature::GetOutline(Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (!SizesUsable()) return ErrorFail(ERR_BAD_ARG, kSrc);
  MachSlotFrame f{};
  ErrorKind rc = GetStartFrame(&f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The far corners are the near ones moved along the start tangent by the curve length. For a
  // slot from the origin along +X with axis +Z, half width 4 and length 20, the walk is (0, 4),
  // (20, 4), (20, -4), (0, -4), (0, 4).
  const Vec3_t q1 = geo::AddScaled(f.start, f.right, f.halfWidth);
  const Vec3_t q2 = geo::AddScaled(q1, f.tangent, f.length);
  const Vec3_t q4 = geo::AddScaled(f.start, f.left, f.halfWidth);
  const Vec3_t q3 = geo::AddScaled(q4, f.tangent, f.length);
  TraceOwner outline;
  // q4 stands at both ends of the list: the repeated point is what closes the rectangle.
  for (const Vec3_t& p : {q4, q3, q2, q1, q4}) {
    rc = TraceAddPoint(&p, &outline.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = outline.Release();
  return ERR_OK;
}

ErrorKind CMachVSlotFeature::GetSideLines(TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (!SizesUsable()) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = SideLines(out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A pair that does not fit gives ERR_OK with *merged null, so the caller must look at *merged and
// not only at the result.
ErrorKind CMachVSlotFeature::MergeWith(CMachSlotFeature* other, CMachSlotFeature** merged) {
  if (other == nullptr || merged == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *merged = nullptr;
  // A slot does not merge with itself: its curve would be joined to its own
  // reverse.
  if (other == this || other->GetType() != MACHFEATURE_VSLOT || !CanMerge(other)) return ERR_OK;
  const ErrorKind rc = MergeSkeleton(other, merged);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Owns the curve and the boundary from the call on: they pass to the new slot, or are freed here
// when it cannot be allocated, so the caller must not free them after a null.
CMachSlotFeature* CMachVSlotFeature::MakeMerged(Trace_t* curve, CSlotFeatureBoundary* mergedBoundary,
                                                bool joinedStart, bool joinedEnd) {
  auto* made = new (std::nothrow)
      CMachVSlotFeature(axis, curve, mergedBoundary, width, depth, joinedStart, joinedEnd);
  if (made == nullptr) {
    RingDestroy(&curve);
    delete mergedBoundary;
  }
  return made;
}

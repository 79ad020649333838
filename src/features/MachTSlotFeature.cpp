/*
 * Gives the slot feature a foot: two more sizes in its record, an eight-point T section and a
 * merge that also compares the feet. The swept mesh, the display curves, the side lines and the
 * join itself come from inherited methods, while the code here checks its arguments and passes
 * errors on. Methods with an out pointer set it to null before any further check, so the caller's
 * old pointer does not survive a failed call.
 */
#include "features/MachTSlotFeature.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "base/geomath.h"
#include "base/record.h"
#include "base/ring.h"
#include "trace/traceHandle.h"

namespace {

constexpr const char* kSrc = "src/MachTSlotFeature";

struct FootFields {
  double footHeight;
  double footWidth;
};
// The order of the rows is the order in the record: height before width, the reverse of the class
// members.
constexpr RecordField_t kFootFields[] = {
    RECORD_F64(FootFields, footHeight),
    RECORD_F64(FootFields, footWidth),
};
constexpr RecordDesc_t kFootDesc = {"CMachTSlotFeature", kFootFields, 2, sizeof(FootFields)};
static_assert(RecordDescValid(kFootDesc));

}  // namespace

CMachTSlotFeature::CMachTSlotFeature() : footWidth(0), footHeight(0) { classVersion = kMachTSlotVersion; }

CMachTSlotFeature::CMachTSlotFeature(const Vec3_t& axisIn, Trace_t* curve, CSlotFeatureBoundary* boundaryIn,
                                     double widthIn, double depthIn, double footWidthIn, double footHeightIn,
                                     bool startFlagIn, bool endFlagIn)
    : CMachSlotFeature(axisIn, curve, boundaryIn, widthIn, depthIn, startFlagIn, endFlagIn),
      footWidth(footWidthIn),
      footHeight(footHeightIn) {
  classVersion = kMachTSlotVersion;
}

ErrorKind CMachTSlotFeature::Write(FILE* stream) {
  const FootFields foot{footHeight, footWidth};
  const ErrorKind rc = WriteKindRecord(stream, kMachTSlotVersion, &kFootDesc, &foot);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachTSlotFeature::Read(FILE* stream) {
  // The values go into a local first and reach the members only after the whole read has
  // succeeded, so a failed read leaves the foot sizes as they were.
  FootFields foot{footHeight, footWidth};
  const ErrorKind rc = ReadKindRecord(stream, kMachTSlotVersion, kMachTSlotVersion, &kFootDesc, &foot);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  footHeight = foot.footHeight;
  footWidth = foot.footWidth;
  return ERR_OK;
}

Mesh_t* CMachTSlotFeature::GetBodyMesh(double) { return SweptSectionMesh(); }

ErrorKind CMachTSlotFeature::BuildCurves(double) {
  const ErrorKind rc = SweptSectionCurves();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

bool CMachTSlotFeature::FootUsable() const {
  return SizesUsable() && std::isfinite(footWidth) && footWidth > 0 && std::isfinite(footHeight) && footHeight > 0;
}

ErrorKind CMachTSlotFeature::GetSideCurves(Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (!FootUsable()) return ErrorFail(ERR_BAD_ARG, kSrc);
  MachSlotFrame f{};
  ErrorKind rc = GetStartFrame(&f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The overhang o is what the foot adds on each side. With half width 5, width 10, depth 6, foot
  // width 18 and foot height 4, o is 4: the right side runs (5, 0), (5, -6), (9, -6), (9, -10),
  // and the left side mirrors it, as (offset from the centre, height along the axis).
  const double w = f.halfWidth, g = depth, o = (footWidth - width) / 2, r = footHeight;
  const Vec3_t& a = f.axis;
  Vec3_t p[8];
  p[0] = geo::AddScaled(f.start, f.right, w);
  p[1] = geo::AddScaled(p[0], a, -g);
  p[2] = geo::AddScaled(p[1], f.right, o);
  p[3] = geo::AddScaled(p[2], a, -r);
  // The left side is built from the top down as well, but numbered backwards, so that p[0] to p[7]
  // is one walk around the section.
  p[7] = geo::AddScaled(f.start, f.left, w);
  p[6] = geo::AddScaled(p[7], a, -g);
  p[5] = geo::AddScaled(p[6], f.left, o);
  p[4] = geo::AddScaled(p[5], a, -r);
  TraceOwner section;
  for (const Vec3_t& q : p) {
    rc = TraceAddPoint(&q, &section.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = section.Release();
  return ERR_OK;
}

ErrorKind CMachTSlotFeature::GetSideLines(TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  // The foot is not tested: the lines depend on the slot's half width only, so a slot whose foot
  // sizes are still 0 has them too.
  if (!SizesUsable()) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = SideLines(out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachTSlotFeature::MergeWith(CMachSlotFeature* other, CMachSlotFeature** merged) {
  if (other == nullptr || merged == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *merged = nullptr;
  // A slot does not merge with itself: its curve would be joined to its own
  // reverse.
  if (other == this || other->GetType() != MACHFEATURE_TSLOT || !CanMerge(other)) return ERR_OK;
  const auto* t = static_cast<const CMachTSlotFeature*>(other);
  // Unequal feet are no error: ERR_OK with *merged null tells the caller that nothing was joined.
  if (std::fabs(footHeight - t->footHeight) > kMachSlotSizeTolerance ||
      std::fabs(footWidth - t->footWidth) > kMachSlotSizeTolerance) {
    return ERR_OK;
  }
  const ErrorKind rc = MergeSkeleton(other, merged);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Takes the curve and the boundary over in either case: the new slot owns them, or they are freed
// here when the allocation fails. The sizes are this slot's own, so a partner whose foot differs
// within the tolerance takes on this one's.
CMachSlotFeature* CMachTSlotFeature::MakeMerged(Trace_t* curve, CSlotFeatureBoundary* mergedBoundary,
                                                bool joinedStart, bool joinedEnd) {
  auto* made = new (std::nothrow) CMachTSlotFeature(axis, curve, mergedBoundary, width, depth, footWidth,
                                                    footHeight, joinedStart, joinedEnd);
  if (made == nullptr) {
    RingDestroy(&curve);
    delete mergedBoundary;
  }
  return made;
}

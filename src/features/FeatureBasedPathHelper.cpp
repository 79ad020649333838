/*
 * Turns machining features into boundary traces, cut depths and per-level regions, with the
 * feature reference travelling on the trace itself. The boundary builders ask each feature for its
 * curves and hang an attachment on them; the level and region functions later read that attachment
 * back through ReferenceOf, so they depend on the builders having run first. Every geometry query
 * uses the frame stored in the reference. Owner objects hold partial results until a step
 * succeeds, and Release then passes them on. The attachments belong to the caller's list and must
 * outlive the traces that borrow them.
 */
#include "features/FeatureBasedPathHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "base/tol.h"
#include "base/vec.h"
#include "features/MachCornerFeature.h"
#include "features/MachPlanarFaceFeature.h"
#include "features/MachPrismaticSlotFeature.h"
#include "regions/TAH.h"
#include "trace/traceHandle.h"
#include "trace/traceListUtil.h"

namespace {

constexpr const char* kSrc = "src/FeatureBasedPathHelper";

// Decimals the level depths are rounded to: the pocket depth, the chamfer
// cut depth.
constexpr int32_t kDepthDecimals = 10;
constexpr int32_t kChamferDepthDecimals = 12;

// The trace's reference: the attachment of its first item.
CMopMachFeature* ReferenceOf(const Trace_t* trace) {
  if (trace == nullptr || trace->items == nullptr) return nullptr;
  // The cast is unchecked: the first item's object must be a FeaturePathAttachment. An item of
  // another kind placed ahead of it on the trace would be read as one.
  const auto* attachment = static_cast<const FeaturePathAttachment*>(trace->items->object);
  return attachment == nullptr ? nullptr : attachment->reference;
}

// Tests only that an item exists, not that it leads to a reference, so it can be true where
// ReferenceOf gives null.
bool CarriesItem(const Trace_t* trace) { return trace != nullptr && trace->items != nullptr; }

const Trace_t* FirstTraceOf(const TahLevel_t* level) {
  return level == nullptr || level->traces == nullptr ? nullptr : level->traces->trace;
}

// A one-trace list of the trace (taken over).
ErrorKind ListOfOne(TraceOwner* trace, TraceListNode_t** out) {
  const ErrorKind rc = TraceListAppend(trace->trace, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Ownership is dropped only after the append has worked; on a failure the owner still holds the
  // trace.
  trace->Release();
  return ERR_OK;
}

// A new attachment of the reference, added to the caller's list and
// attached as a borrowed item to every trace of the list.
ErrorKind Attach(CMopMachFeature* reference, TraceListNode_t* list, FeaturePathAttachments* attachments) {
  auto* attachment = new (std::nothrow) FeaturePathAttachment{reference};
  if (attachment == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // push_back can throw when it has to grow. The attachment is in no list at that point, so it is
  // deleted here and the exception becomes an error code.
  try {
    attachments->push_back(attachment);
  } catch (...) {
    delete attachment;
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  // If this fails the attachment is not deleted, because it is already in the caller's list, which
  // frees it.
  const ErrorKind rc = TraceListAttachItem(list, kRingItemBorrowed, attachment);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Top and bottom of the feature in the reference's frame.
ErrorKind RangeOf(CMopMachFeature* reference, double* bottom, double* top) {
  // The feature pointer is used untested; the level functions check it before they come here.
  const ErrorKind rc = reference->feature->GetZRange(&reference->frame, bottom, top);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A stepped pocket's regions at the height, laid at its top when asked.
ErrorKind SteppedRegions(CMopMachFeature* reference, CMachSteppedPocketFeature* stepped, const double* height,
                         bool atTop, TraceListNode_t** out) {
  // The range is read even when a height is given, since the top serves both as the default height
  // and as the height the traces are laid at.
  double bottom = 0.0, top = 0.0;
  ErrorKind rc = RangeOf(reference, &bottom, &top);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner list;
  rc = stepped->GetRegionsAtLevel(&reference->frame, height != nullptr ? *height : top, &list.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The regions are still those of the requested height; only their Z changes. With a height of -4
  // and a top of 0, the outline found at -4 is laid at 0.
  if (atTop && list.list != nullptr) {
    rc = TraceListSetZ(top, list.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = list.Release();
  return ERR_OK;
}

// Levels from the top down over the depth less the finish depth, rough and
// finish steps as the parameters say.
ErrorKind FeatureLevels(double bottom, double top, const MopGlobalParams_t* params, TahLevel_t** out) {
  const double finishDepth = params->finishDepth;
  // With top 0, bottom -10 and finish depth 0.5 the depth is 9.5. A finish depth larger than the
  // feature gives 0 instead of a negative depth, and the rounding drops binary noise from the
  // subtraction.
  const double depth = MathRoundDecimals(std::max(0.0, top - bottom - finishDepth), kDepthDecimals);
  const ErrorKind rc = TahCutLevels(kFeaturePathLevelOffset, top, depth, params->stepDownDist, finishDepth,
                                    MopFinishStepDown(params), nullptr, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Guards the level arithmetic: a NaN or infinite step would otherwise go straight into
// TahCutLevels.
bool StepsFinite(const MopGlobalParams_t* params) {
  return std::isfinite(params->stepDownDist) && std::isfinite(params->finishDepth) &&
         std::isfinite(MopFinishStepDown(params));
}

// A ring of zero-filled levels at the heights (highest first); *out only on
// success.
ErrorKind LevelsAt(const std::vector<double>& heights, TahLevel_t** out) {
  // The ring is built locally, so a failed allocation frees the levels made so far and leaves the
  // caller's pointer alone. No heights give a null ring.
  TahLevel_t* ring = nullptr;
  for (double h : heights) {
    TahLevel_t* level = TahLevelCreate(h);
    if (level == nullptr) {
      TahFreeLevels(&ring);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    BsListAppendTyped(level, &ring);
  }
  *out = ring;
  return ERR_OK;
}

// The ring's heights with the extra heights raised by 1e-6, highest first,
// one per 1e-6; the ring is replaced.
ErrorKind MergeExtraHeights(std::vector<double> extra, TahLevel_t** ring) {
  // Only the extra heights are raised; the ring's own heights are added afterwards unchanged.
  for (double& h : extra) h += kFeaturePathLevelRaise;
  const TahLevel_t* level = *ring;
  // The loop tests at its end because the ring closes on its first level. It needs a ring with at
  // least one level, which the caller checks.
  do {
    extra.push_back(level->z);
    level = TahLevelNext(level);
  } while (level != *ring);
  std::sort(extra.begin(), extra.end(), [](double a, double b) { return a > b; });
  std::vector<double> kept;
  for (double h : extra) {
    // Each height is compared with the last one kept, not with its neighbour. For 0, -0.0000008
    // and -0.0000016 the second is dropped and the third kept, as it lies 0.0000016 below the
    // first. Of two close heights the higher one survives.
    if (kept.empty() || std::fabs(kept.back() - h) > kFeaturePathLevelRaise) kept.push_back(h);
  }
  TahLevel_t* merged = nullptr;
  // The new ring is complete before the old one is freed, so on a failure *ring is still valid and
  // still the caller's to free. Only the heights are carried over from the old levels.
  const ErrorKind rc = LevelsAt(kept, &merged);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TahFreeLevels(ring);
  *ring = merged;
  return ERR_OK;
}

// The levels of an edge cut from the top over the cut depth, in steps of the
// step-down (one step when it is 0 or deeper than the cut).
ErrorKind EdgeLevels(double top, double depth, double stepDown, TahLevel_t** out) {
  // For a depth of 5, a step-down of 3 stays 3, while 8 or 0 gives a single step of 5.
  const double roughStep = std::fabs(stepDown) <= kFeaturePathZeroStep ? depth : std::min(stepDown, depth);
  const ErrorKind rc = TahCutLevels(kFeaturePathLevelOffset, top, depth, roughStep, 0.0, 0.0, nullptr, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

bool IsEdgeOperation(int32_t type) {
  return type == kFeaturePathChamferOperation || type == kFeaturePathRoundingOperation;
}

}  // namespace

// ---- Boundaries ----

ErrorKind FeaturePathBuildPocketBoundaries(const std::vector<CMopMachFeature*>* features, double,
                                           const MopGlobalParams_t*, TraceListNode_t** traces,
                                           FeaturePathAttachments* attachments) {
  if (features == nullptr || traces == nullptr || attachments == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (CMopMachFeature* reference : *features) {
    if (reference == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
    const CvFrame_t* frame = &reference->frame;
    // A feature fills either the list or the single trace; the single trace is wrapped into a list
    // below so that both take the same path.
    TraceListOwner list;
    TraceOwner one;
    ErrorKind rc = ERR_OK;
    if (CMachPrismaticPocketFeature* pocket = reference->GetPrismaticPocketFeature()) {
      rc = pocket->GetTopTraces(frame, &list.list, true);
    } else if (CMachPlanarFaceFeature* face = reference->GetPlanarFaceFeature()) {
      rc = face->GetRegionTraces(frame, &list.list);
    } else if (CMachSteppedPocketFeature* stepped = reference->GetSteppedPocketFeature()) {
      rc = SteppedRegions(reference, stepped, nullptr, false, &list.list);
    } else if (CMachPrismaticSlotFeature* slot = reference->GetPrismaticSlotFeature()) {
      rc = slot->GetBoundaryTrace(frame, &one.trace, true);
    }
    // Other features give nothing.
    if (rc == ERR_OK && one.trace != nullptr) rc = ListOfOne(&one, &list.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (list.list == nullptr) continue;
    // Must come before the append: Attach marks every trace of the list it gets, so the list may
    // hold this feature's traces only. Done on the joined list, it would also mark the traces of
    // earlier features.
    rc = Attach(reference, list.list, attachments);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Goes directly into the caller's list, so traces of earlier features remain there when a
    // later feature fails.
    BsListAppendListTyped(list.Release(), traces);
  }
  return ERR_OK;
}

ErrorKind FeaturePathGetPocketBoundaries(const std::vector<CMopMachFeature*>* features, double tolerance,
                                         const MopGlobalParams_t* params, TraceListNode_t** traces,
                                         FeaturePathAttachments* attachments) {
  const ErrorKind rc = FeaturePathBuildPocketBoundaries(features, tolerance, params, traces, attachments);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind FeaturePathBuildProfileBoundaries(const std::vector<CMopMachFeature*>* features, int32_t type,
                                            double tolerance, const MopGlobalParams_t* params,
                                            TraceListNode_t** out, FeaturePathAttachments* attachments) {
  if (features == nullptr || out == nullptr || attachments == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The parameters are read only for the hole depth of an edge operation, so other types may pass
  // null.
  if (IsEdgeOperation(type) && params == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Collects the traces of all features apart from *out, which is written only after the last one
  // has succeeded. Attachments already added stay in the caller's list even on a failure.
  TraceListOwner result;
  for (CMopMachFeature* reference : *features) {
    if (reference == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
    const CvFrame_t* frame = &reference->frame;
    TraceListOwner list;
    TraceOwner one;
    ErrorKind rc = ERR_OK;
    if (CMachPrismaticPocketFeature* pocket = reference->GetPrismaticPocketFeature()) {
      rc = pocket->GetBoundaryPieces(frame, &list.list);
    } else if (CMachBossFeature* boss = reference->GetBossFeature()) {
      rc = boss->GetTopBoundary(frame, &one.trace);
    } else if (CMachPlanarFaceFeature* face = reference->GetPlanarFaceFeature()) {
      rc = face->GetOrientedBoundary(frame, &one.trace, true);
    } else if (CMachSteppedPocketFeature* stepped = reference->GetSteppedPocketFeature()) {
      rc = SteppedRegions(reference, stepped, nullptr, false, &list.list);
    } else if (CMachSilhouetteFeature* silhouette = reference->GetSilhouetteFeature()) {
      rc = silhouette->GetOutline(frame, &one.trace);
    } else if (IsEdgeOperation(type)) {
      // Holes and corners count only for edge operations. With another type they match no branch,
      // leave the list null and are skipped below.
      if (CMachHoleFeature* hole = reference->GetHoleFeature()) {
        double lowerZ = 0.0, upperRadius = 0.0, lowerRadius = 0.0;
        if (hole->GetFirstSegment(tolerance, &lowerZ, &upperRadius, &lowerRadius)) {
          // With a lower z of 2, a hole depth of 5 takes the circles at 2 and a hole depth of 1
          // takes them at 1. Once a segment exists, getting no traces counts as a failure, not as
          // an empty result.
          list.list = hole->GetTracesAtDepth(frame, std::min(lowerZ, MopHoleOperationDepth(params)));
          if (list.list == nullptr) rc = ERR_FAILED;
        }
      } else if (CMachCornerFeature* corner = reference->GetCornerFeature()) {
        // The raised lower edge curve, run the other way; the upper one is
        // not wanted.
        TraceOwner upper;
        rc = corner->GetEdgeCurves(frame, &one.trace, &upper.trace, true);
        if (rc == ERR_OK) RingReverse(one.trace);
      }
    }
    if (rc == ERR_OK && one.trace != nullptr) rc = ListOfOne(&one, &list.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (list.list == nullptr) continue;
    rc = Attach(reference, list.list, attachments);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    BsListAppendListTyped(list.Release(), &result.list);
  }
  *out = result.Release();
  return ERR_OK;
}

// ---- Levels ----

ErrorKind FeaturePathBuildLevels(const TraceNestNode_t* node, const MopGlobalParams_t* params, TahLevel_t** out) {
  if (node == nullptr || params == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CMopMachFeature* reference = ReferenceOf(node->boundary);
  if (reference == nullptr || reference->feature == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  if (!StepsFinite(params)) return ErrorFail(ERR_BAD_ARG, kSrc);
  double bottom = 0.0, top = 0.0;
  ErrorKind rc = RangeOf(reference, &bottom, &top);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Written as a negated comparison so that a NaN bound is refused too. Equal bounds pass and give
  // a depth of 0.
  if (!(bottom <= top)) return ErrorFail(ERR_EMPTY, kSrc);
  TahLevel_t* ring = nullptr;
  rc = FeatureLevels(bottom, top, params, &ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Merging needs at least one level to start from, so a null ring is handed out as it is, without
  // extra heights.
  if (params->flatLevels != 0 && ring != nullptr) {
    const CvFrame_t* frame = &reference->frame;
    std::vector<double> extra;
    if (CMachSteppedPocketFeature* stepped = reference->GetSteppedPocketFeature()) {
      extra = stepped->GetNestedTopLevels(frame);
      const std::vector<double> steps = stepped->GetStepLevels(frame);
      extra.insert(extra.end(), steps.begin(), steps.end());
    } else if (CMachPrismaticPocketFeature* pocket = reference->GetPrismaticPocketFeature()) {
      extra = pocket->GetIslandLevels(frame);
    }
    if (!extra.empty()) {
      rc = MergeExtraHeights(std::move(extra), &ring);
      if (rc != ERR_OK) {
        // MergeExtraHeights leaves the old ring in place when it fails, so it is freed here.
        TahFreeLevels(&ring);
        return ErrorFail(rc, kSrc);
      }
    }
  }
  *out = ring;
  return ERR_OK;
}

ErrorKind FeaturePathGetLevels(const TraceNestNode_t* node, const MopGlobalParams_t* params, TahLevel_t** out) {
  const ErrorKind rc = FeaturePathBuildLevels(node, params, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind FeaturePathBuildProfileLevels(int32_t type, const TahLevel_t* level, MopGlobalParams_t* params,
                                        double tolerance, const MTool_t* tool, int32_t* flagA, int32_t* flagB,
                                        double* edgeHeight, double* cutDepth, double* filletHeight,
                                        TahLevel_t** out) {
  if (level == nullptr || params == nullptr || tool == nullptr || out == nullptr || flagA == nullptr ||
      flagB == nullptr || edgeHeight == nullptr || cutDepth == nullptr || filletHeight == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *out = nullptr;
  const Trace_t* first = FirstTraceOf(level);
  // A trace without items is a normal case and ends with *out null and ERR_OK. An item that leads
  // to no reference is an error, caught just below.
  if (!CarriesItem(first)) return ERR_OK;
  CMopMachFeature* reference = ReferenceOf(first);
  if (reference == nullptr || reference->feature == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  if (!StepsFinite(params)) return ErrorFail(ERR_BAD_ARG, kSrc);
  double bottom = 0.0, top = 0.0;

  // This branch sets the two flags and the levels only; the edge height, cut depth, fillet height
  // and edge width keep the values the caller had.
  if (!IsEdgeOperation(type)) {
    ErrorKind rc = RangeOf(reference, &bottom, &top);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (!(bottom <= top)) return ErrorFail(ERR_EMPTY, kSrc);
    const MachFeatureType kind = reference->feature->GetType();
    const bool raised = kind == MACHFEATURE_BOSS || kind == MACHFEATURE_PLANAR_FACE || kind == MACHFEATURE_SILHOUETTE;
    *flagA = *flagB = raised ? 0 : 1;
    rc = FeatureLevels(bottom, top, params, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }

  // For a hole the cut depth is an input, while the corner branch below writes it. The flags, edge
  // height and fillet height are left untouched.
  if (CMachHoleFeature* hole = reference->GetHoleFeature()) {
    const double holeDepth = MopHoleOperationDepth(params);
    if (!std::isfinite(holeDepth) || !std::isfinite(*cutDepth)) return ErrorFail(ERR_BAD_ARG, kSrc);
    ErrorKind rc = RangeOf(reference, &bottom, &top);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The cut starts below the hole's top: with top 0, hole depth 3 and cut depth 2, the levels
    // run from -3 down over 2.
    top -= std::fabs(holeDepth);
    double lowerZ = 0.0, upperRadius = 0.0, lowerRadius = 0.0;
    // Leaves before anything is written to the parameters, so the edge width keeps its old value
    // when there is nothing to cut.
    if (!hole->GetFirstSegment(tolerance, &lowerZ, &upperRadius, &lowerRadius) || !(holeDepth > lowerZ)) {
      return ERR_OK;
    }
    // The width is the radial difference over the segment: radii 6 and 5 give 1.
    MopSetEdgeWidth(params, upperRadius - lowerRadius);
    rc = EdgeLevels(top, *cutDepth, params->stepDownDist, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }

  CMachCornerFeature* corner = reference->GetCornerFeature();
  if (corner == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  const double extraDepth = MopChamferWidth(params);
  if (!std::isfinite(extraDepth)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = RangeOf(reference, &bottom, &top);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!(bottom <= top)) return ErrorFail(ERR_EMPTY, kSrc);
  const double width = corner->GetMaxWidth();
  double height = 0.0, depth = 0.0;
  if (corner->GetType() == MACHFEATURE_CHAMFER) {
    // The bevel the tool's flank leaves over the edge width. An untapered
    // tool (or one tapered past square) leaves no bevel to cut.
    const double taper = tool->taperAngle;
    // The negated test also refuses a NaN taper. A taper near 0 would send the tangent below
    // towards infinity, while exactly 90 is allowed and gives a height of 0.
    if (!(taper > 0.0 && taper <= kFeaturePathSquareTaper)) return ErrorFail(ERR_BAD_ARG, kSrc);
    // A taper of 45 degrees and a width of 2 give a height of 2; with an extra depth of 0.5 the
    // cut depth is 2.5.
    height = std::tan(AngleDegToRad(kFeaturePathSquareTaper - taper)) * width;
    // The tangent is inexact in doubles (that of 45 degrees comes out just below 1), and the
    // rounding removes this from the depth. The edge height is handed out unrounded.
    depth = MathRoundDecimals(height + extraDepth, kChamferDepthDecimals);
  } else {
    // The height is measured on the feature, so the tool's taper plays no part. A height of 3 and
    // an extra depth of 0.5 give a cut depth of 3.5. Only this branch writes the fillet height.
    height = corner->GetMaxHeight();
    depth = extraDepth + height;
    *filletHeight = height;
  }
  // Written after all the checks, so a refused tool or range changes neither the parameters nor
  // the outputs.
  MopSetEdgeWidth(params, width);
  *flagA = *flagB = 1;
  *edgeHeight = height;
  *cutDepth = depth;
  // The depth comes from the edge and the extra depth, not from the feature's bottom, which served
  // only the range check.
  rc = EdgeLevels(top, depth, params->stepDownDist, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Regions at a level ----

ErrorKind FeaturePathSteppedRegionsForFace(const TraceNestNode_t* node, TahLevel_t* level) {
  if (node == nullptr || level == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CMopMachFeature* reference = ReferenceOf(node->boundary);
  if (reference == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  ErrorKind rc = ERR_OK;
  if (CMachSteppedPocketFeature* stepped = reference->GetSteppedPocketFeature()) {
    TraceListNode_t* list = nullptr;
    rc = SteppedRegions(reference, stepped, &level->z, true, &list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    BsListAppendListTyped(list, &level->traces);
    return ERR_OK;
  }
  // Any feature other than a stepped pocket has its region taken from the node's traces, not asked
  // from the feature again.
  rc = TahFlattenRegion(level->z, node, &level->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind FeaturePathPocketLevelRegions(const TraceNestNode_t* node, TahLevel_t* level) {
  if (node == nullptr || level == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CMopMachFeature* reference = ReferenceOf(node->boundary);
  if (reference == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  TraceListNode_t* list = nullptr;
  ErrorKind rc = ERR_OK;
  // A stepped pocket is tested first and the partial island only after it. The last branch writes
  // to the level's list itself and leaves the local list null, which is why the append below is
  // conditional.
  CMachPrismaticPocketFeature* pocket = reference->GetPrismaticPocketFeature();
  if (CMachSteppedPocketFeature* stepped = reference->GetSteppedPocketFeature()) {
    rc = SteppedRegions(reference, stepped, &level->z, false, &list);
  } else if (pocket != nullptr && pocket->HasPartialIsland()) {
    rc = pocket->GetTracesAtHeight(&reference->frame, level->z, &list, true);
  } else {
    rc = TahFlattenRegion(level->z, node, &level->traces);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (list != nullptr) BsListAppendListTyped(list, &level->traces);
  return ERR_OK;
}

ErrorKind FeaturePathSteppedRegionsForProfile(const TahLevel_t* profileLevel, int32_t type, TahLevel_t* level) {
  if (profileLevel == nullptr || level == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* copies = nullptr;
  ErrorKind rc = ERR_OK;
  CMachSteppedPocketFeature* stepped = nullptr;
  CMopMachFeature* reference = nullptr;
  // Only a profile operation needs the reference. Chamfer and rounding skip the lookup and copy
  // the profile level's traces even when these carry no attachment.
  if (type == kFeaturePathProfileOperation) {
    reference = ReferenceOf(FirstTraceOf(profileLevel));
    if (reference == nullptr) return ErrorFail(ERR_FAILED, kSrc);
    stepped = reference->GetSteppedPocketFeature();
  }
  if (stepped != nullptr) {
    TraceListOwner regions;
    rc = SteppedRegions(reference, stepped, &level->z, true, &regions.list);
    // The regions belong to the local owner, so the level receives copies of its own.
    if (rc == ERR_OK && regions.list != nullptr) rc = TahCopyTraceRing(regions.list, nullptr, &copies);
  } else if (profileLevel->traces != nullptr) {
    rc = TahCopyTraceRing(profileLevel->traces, nullptr, &copies);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The old list is freed only once the copies exist. This keeps it intact on a failure and also
  // allows both arguments to be the same level. With nothing to copy, the level ends up with an
  // empty list.
  TraceFreeList(&level->traces);
  level->traces = copies;
  return ERR_OK;
}

// ---- Links back to the feature ----

bool FeaturePathNodeHasFeature(const TraceNestNode_t* node) {
  // True means an item is present; FeaturePathNodeFeature can still return null for the same node,
  // so its result needs its own test.
  return node != nullptr && CarriesItem(node->boundary);
}

bool FeaturePathLevelHasFeature(const TahLevel_t* level) { return CarriesItem(FirstTraceOf(level)); }

CMopMachFeature* FeaturePathNodeFeature(const TraceNestNode_t* node) {
  return node == nullptr ? nullptr : ReferenceOf(node->boundary);
}

// Looks at the first trace only; the references of further traces in the level's list are not
// consulted.
CMopMachFeature* FeaturePathLevelFeature(const TahLevel_t* level) { return ReferenceOf(FirstTraceOf(level)); }

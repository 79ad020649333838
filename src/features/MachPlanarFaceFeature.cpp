/*
 * Builds the region of a flat face, a list holding one outerline loop followed by its island
 * loops, and derives display curves, a mesh and the stored record from it. The outline starts as
 * the face's oriented boundary; sub-features that widen the face contribute loops of their own,
 * and the loops are cut where they cross, reduced to the pieces on the edge of their union and
 * chained into one closed trace. The region is cached in regionTraces, made on demand by the
 * queries and replaced as a whole through SetRegion. Traces and lists travel in owner objects
 * until they are released, so an early return on an error leaves nothing behind.
 */
#include "features/MachPlanarFaceFeature.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/record.h"
#include "base/ring.h"
#include "base/box.h"
#include "base/bslist.h"
#include "base/stream.h"
#include "base/vec.h"
#include "features/Mach3DPocketFeature.h"
#include "features/MachCornerFeature.h"
#include "features/MachPrismaticPocketFeature.h"
#include "features/MachSlotFeature.h"
#include "features/internal/FaceOutlineUnion.h"
#include "features/internal/FeatureBoundaryRecords.h"
#include "features/internal/FeatureOrientation.h"
#include "surface/MeshPlanarRegion.h"
#include "trace/TraceArchive.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceFinite.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracePredicates.h"
#include "trace/traceTransform.h"

namespace {

constexpr const char* kSrc = "src/MachPlanarFaceFeature";

// Write and Read both pass this one version for the region list, so the two cannot be changed
// apart.
constexpr double kTraceVersion = 8.0;
// Ends of the merged pieces within this of each other chain.
constexpr double kMergeChainTolerance = 1e-6;
// Left-most turn at every branch of the chaining.
constexpr int32_t kChainLeftMost = 1;
// Duplicates of the merge lie within the tolerance divided by this.
constexpr double kMergeDuplicateDivisor = 10.0;
// The flag bits of the face boundary that mark the merged outline.
constexpr int32_t kWallMarkBits = TRACE_VF_KIND1 | TRACE_VF_KIND2 | TRACE_VF_BREAK;

// After the boundary and the islands: the axis.
struct FaceTail {
  // Goes to the record as one field of three doubles, which is why the descriptor counts a single
  // field.
  Vec3_t axis;
};
constexpr RecordField_t kTailFields[] = {
    RecordF64("axis", offsetof(FaceTail, axis), sizeof(Vec3_t), 3),
};
constexpr RecordDesc_t kTailDesc = {"CMachPlanarFaceFeature", kTailFields, 1, sizeof(FaceTail)};
static_assert(RecordDescValid(kTailDesc));
constexpr double kTailLayout = 0.0;

// A null FILE is acceptable while a stream override is set, because the records then go through
// the override.
bool NoStream(FILE* stream) { return stream == nullptr && StreamGetOverride() == nullptr; }

// Keeps the position only and drops the vertex's flags; v must not be null.
Vec3_t PointOf(const TraceVertex_t* v) { return Vec3_t{v->x, v->y, v->z}; }

// Appends the trace (taken over) to the list; on failure it is destroyed.
ErrorKind AppendOwned(TraceOwner* trace, TraceListNode_t** list) {
  // Ownership passes only once the append has succeeded. Until Release the owner still holds the
  // trace, so the failure path needs no cleanup of its own.
  const ErrorKind rc = TraceListAppend(trace->trace, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  trace->Release();
  return ERR_OK;
}

// Copies the trace with every vertex's flags set to the value (arcs kept)
// onto the list.
ErrorKind AppendCopyFlagged(const Trace_t* trace, int32_t flags, TraceListNode_t** list) {
  // The source stays with its feature and keeps its flags; only the copy is marked and handed to
  // the list.
  TraceOwner copy;
  const ErrorKind rc = TraceCopy(trace, &copy.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceSetVertexFlags(flags, copy.trace);
  return AppendOwned(&copy, list);
}

// Whether the outline's box across the axis holds the face's, within the
// tolerance: a widened outline holds the face it widens.
bool CoversInPlan(const Trace_t* outline, const Trace_t* face, const Vec3_t& axis, double tolerance) {
  // The frame's origin stays zero. Both boxes are taken in this same frame, so its position does
  // not affect the comparison.
  CvFrame_t plan{};
  if (Mat3FromZAxis(&axis, &plan.axes) != ERR_OK) return true;  // no plan to judge in
  Box_t outer{}, inner{};
  TraceBoxInFrame(&plan, outline, &outer);
  TraceBoxInFrame(&plan, face, &inner);
  // Only the two directions across the axis count; height is ignored. With tolerance 0.01 and a
  // face starting at 0, an outline starting at 0.005 still covers it (0 is not below -0.005),
  // while one starting at 0.02 does not (0 is below 0.01).
  for (int i = 0; i < 2; ++i) {
    if (inner.min[i] < outer.min[i] - tolerance || inner.max[i] > outer.max[i] + tolerance) return false;
  }
  return true;
}

// Step by step the merge of FaceOutlineMerge on the list it owns.
ErrorKind MergeOwnedList(TraceListNode_t** list, double tolerance, const Vec3_t* axis, Trace_t** out) {
  // Filled by the next call and needed again at the end: every step between works in the XY plane
  // of this frame, and the result is mapped back with it.
  CvFrame_t local{};
  ErrorKind rc = TraceListToLocalFrame(*list, axis, &local);
  // Flattening puts all the outlines in one plane, which the crossings, the side probes and the XY
  // gap closing rely on.
  if (rc == ERR_OK) rc = TraceListSetZ(0.0, *list);
  // All outlines must run the same way round, with their inside on the left, because
  // OnUnionBoundary takes the right-hand side of a piece as its outer side.
  if (rc == ERR_OK) rc = TraceListOrientTo(1, *list);
  // The outlines as they are before the cut: the regions whose union the
  // pieces are sorted by.
  TraceListOwner outlines;
  if (rc == ERR_OK) rc = TraceListCopy(*list, &outlines.list);
  // From here the list holds pieces rather than loops, which is why the copy has to be taken
  // first.
  if (rc == ERR_OK) rc = TraceListSplitAtCrossings(list);
  if (rc == ERR_OK) rc = TraceListDropDegenerate(list);
  if (rc == ERR_OK && *list != nullptr) {
    // Two pieces count as duplicates at a tenth of the merge tolerance: a tolerance of 0.01 gives
    // 0.001. Where two outlines share an edge, both copies lie on the union's boundary and one of
    // them has to go before chaining.
    rc = FaceOutlineKeepUnionBoundary(outlines.list, tolerance / kMergeDuplicateDivisor, list);
  }
  if (rc == ERR_OK) rc = TraceGraphChain(kMergeChainTolerance, kChainLeftMost, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Gaps are closed before the filter that follows, so that a chain whose ends nearly meet is not
  // thrown away as open.
  TraceListCloseGapsXY(tolerance, *list);
  rc = TraceListKeepClosed(list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner largest;
  // The union can leave several closed loops, for example around a gap enclosed by the outlines.
  // The one with the largest box is taken; the others stay in the caller's list and go with it.
  if (*list == nullptr || TraceListTakeLargestBox(list, &largest.trace) != ERR_OK || largest.trace == nullptr) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  TraceTransform(1, &local, largest.trace);
  *out = largest.Release();
  return ERR_OK;
}

// The regions a piece's side is probed against: closed copies of the
// outlines (an open one closed by its ends), each with its XY box.
struct ProbeRegions {
  // Owns the traces that the pointers below refer to, so those pointers are good only as long as
  // this object lives.
  TraceListOwner copies;
  std::vector<const Trace_t*> traces;
  std::vector<Box_t> boxes;
};

ErrorKind ProbeRegionsOf(const TraceListNode_t* outlines, ProbeRegions* regions) {
  ErrorKind rc = TraceListCopy(outlines, &regions->copies.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (regions->copies.list == nullptr) return ERR_OK;
  TraceListNode_t* n = regions->copies.list;
  do {
    Trace_t* t = n->trace;
    // Outlines without vertices are left out of both vectors, which keeps a trace and its box at
    // the same index.
    if (TraceFirstVertex(t) != nullptr) {
      if (TraceIsClosed(t) == 0) {
        const TraceVertex_t start = *TraceFirstVertex(t);
        rc = TraceAddVertex(t, &start);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      Box_t box;
      BoxInitEmpty(&box);
      TraceBox(t, &box);
      regions->traces.push_back(t);
      regions->boxes.push_back(box);
    }
    n = TraceListNext(n);
  } while (n != regions->copies.list);
  return ERR_OK;
}

// Whether the point lies inside one of the regions (on a boundary is not).
ErrorKind InsideSomeRegion(const Vec3_t& p, const ProbeRegions& regions, bool* inside) {
  *inside = false;
  for (size_t i = 0; i < regions.traces.size(); ++i) {
    const Box_t& b = regions.boxes[i];
    // The box test spares the full containment test for regions that cannot hold the point. A
    // point exactly on the box's edge still goes on to the full test.
    if (p.x < b.min[0] || p.x > b.max[0] || p.y < b.min[1] || p.y > b.max[1]) continue;
    int32_t state = TRACE_NEST_OUTSIDE;
    const ErrorKind rc = TraceContainsPoint(&p, regions.traces[i], &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (state == TRACE_NEST_INSIDE) {
      *inside = true;
      return ERR_OK;
    }
  }
  return ERR_OK;
}

// What a kept piece is compared by before its vertices are.
struct KeptPiece {
  // Borrowed from the list being sorted, so the list must not change while these entries are in
  // use.
  const Trace_t* trace;
  Vec3_t start, end;
  int32_t count;
};

// Compares each coordinate by itself, so the tolerance is a square around the point: offsets of
// (0.9, 0.9) pass at tolerance 1 although the distance is about 1.27.
bool WithinXY(const Vec3_t& a, const Vec3_t& b, double tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

// Whether the piece equals (within the tolerance, either way round) one
// kept before it.
ErrorKind EqualsKept(const Trace_t* piece, const std::vector<KeptPiece>& kept, double tolerance, bool* equal) {
  *equal = false;
  // The piece needs at least one vertex, since both ends are read without a check.
  const Vec3_t start = PointOf(TraceFirstVertex(piece)), end = PointOf(TraceLastVertex(piece));
  const int32_t count = RingCount(piece);
  for (const KeptPiece& k : kept) {
    // The cheap tests come first: a different vertex count or ends that do not match rule a pair
    // out before the vertex comparison. Two pieces along the same course with different vertex
    // counts are therefore both kept.
    if (k.count != count) continue;
    const bool along = WithinXY(start, k.start, tolerance) && WithinXY(end, k.end, tolerance);
    const bool back = WithinXY(start, k.end, tolerance) && WithinXY(end, k.start, tolerance);
    if (!along && !back) continue;
    int32_t same = 0;
    const ErrorKind rc = TraceEqualTol(piece, k.trace, tolerance, &same);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (same != 0) {
      *equal = true;
      return ERR_OK;
    }
  }
  return ERR_OK;
}

// Whether the piece lies on the union's boundary: nothing of the outlines
// on its right-hand side.
ErrorKind OnUnionBoundary(const Trace_t* piece, const ProbeRegions& regions, bool* on) {
  *on = true;
  Vec3_t middle{}, tangent{};
  const ErrorKind rc = TraceEndTangent(2, piece, &middle, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double length = std::hypot(tangent.x, tangent.y);
  // Written as a negation so that a length that is not a number is caught here as well as zero,
  // before the division below.
  if (!(length > 0.0)) return ERR_OK;  // no side to probe: kept for the chaining to judge
  const double k = kFaceOutlineSideProbe / length;
  // Turning the tangent (tx, ty) into (ty, -tx) points to its right. For a tangent (3, 4) of
  // length 5 and a probe distance P, the probe lies at the middle plus (0.8 P, -0.6 P).
  const Vec3_t probe{middle.x + k * tangent.y, middle.y - k * tangent.x, 0.0};
  bool inside = false;
  const ErrorKind probed = InsideSomeRegion(probe, regions, &inside);
  if (probed != ERR_OK) return ErrorFail(probed, kSrc);
  *on = !inside;
  return ERR_OK;
}

}  // namespace

ErrorKind FaceOutlineKeepUnionBoundary(const TraceListNode_t* outlines, double duplicateTolerance,
                                       TraceListNode_t** pieces) {
  if (pieces == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*pieces == nullptr || outlines == nullptr) return ERR_OK;
  ProbeRegions regions;
  const ErrorKind made = ProbeRegionsOf(outlines, &regions);
  if (made != ERR_OK) return ErrorFail(made, kSrc);
  // Which pieces stay is decided before the list is touched, so that a
  // failure leaves it whole.
  std::vector<bool> keep;
  std::vector<KeptPiece> kept;
  const TraceListNode_t* p = *pieces;
  do {
    bool on = false;
    // A node without a trace leaves on false and is dropped in the second pass.
    ErrorKind rc = p->trace == nullptr ? ERR_OK : OnUnionBoundary(p->trace, regions, &on);
    bool repeated = false;
    // Only pieces already kept are compared against, so the first of several equal pieces survives
    // and the later ones go.
    if (rc == ERR_OK && on) rc = EqualsKept(p->trace, kept, duplicateTolerance, &repeated);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    keep.push_back(on && !repeated);
    if (keep.back()) {
      kept.push_back(KeptPiece{p->trace, PointOf(TraceFirstVertex(p->trace)), PointOf(TraceLastVertex(p->trace)),
                               RingCount(p->trace)});
    }
    p = TraceListNext(p);
  } while (p != *pieces);
  TraceListOwner result;
  // The keep entries were made in list order, one per node, so popping from the front pairs each
  // node with its own decision. Kept nodes move over unchanged and in the same order.
  for (bool k : keep) {
    TraceListNode_t* node = nullptr;
    BsListPopFirstTyped(pieces, &node);
    if (k) {
      BsListAppendTyped(node, &result.list);
    } else {
      RingDestroy(&node->trace);
      std::free(node);
    }
  }
  *pieces = result.Release();
  return ERR_OK;
}

ErrorKind FaceOutlineMerge(const TraceListNode_t* traces, double tolerance, const Vec3_t* axis, Trace_t** out) {
  if (traces == nullptr || out == nullptr || axis == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner list;
  ErrorKind rc = TraceListCopy(traces, &list.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (list.list == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  // The list is a ring, so a node that is its own successor is the only one.
  if (TraceListNext(list.list) == list.list) {
    // One trace: it is the outline when closed.
    if (list.list->trace == nullptr || !TraceIsClosed(list.list->trace)) return ErrorFail(ERR_FAILED, kSrc);
    *out = list.list->trace;
    // Clearing the node's pointer hands the trace to the caller; otherwise the list owner would
    // free what was just returned. This path neither reorients nor flattens the trace.
    list.list->trace = nullptr;
    return ERR_OK;
  }
  rc = MergeOwnedList(&list.list, tolerance, axis, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

CMachPlanarFaceFeature::CMachPlanarFaceFeature() : regionTraces(nullptr), axis{0.0, 0.0, 0.0}, boundary(nullptr) {
  classVersion = kMachPlanarFaceVersion;
}

// Takes the boundary over; the destructor deletes it.
CMachPlanarFaceFeature::CMachPlanarFaceFeature(CPlanarFaceFeatureBoundary* boundaryIn, const Vec3_t& axisIn)
    : regionTraces(nullptr), axis(axisIn), boundary(boundaryIn) {
  classVersion = kMachPlanarFaceVersion;
}

CMachPlanarFaceFeature::~CMachPlanarFaceFeature() {
  delete boundary;
  for (CPlanarFaceFeatureBoundary* island : islands) delete island;
  islands.clear();
  TraceFreeList(&regionTraces);
}

void CMachPlanarFaceFeature::GetAxis(Vec3_t* direction) {
  if (direction != nullptr) *direction = axis;
}

// The feature owns the island from here on. Null is refused because RegionWith calls each island
// without checking it.
ErrorKind CMachPlanarFaceFeature::AddIsland(CPlanarFaceFeatureBoundary* island) {
  if (island == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  islands.push_back(island);
  return ERR_OK;
}

// Null entries are skipped rather than refused, so the call always succeeds; the islands taken
// become the feature's own.
ErrorKind CMachPlanarFaceFeature::AddIslands(const std::vector<CPlanarFaceFeatureBoundary*>& list) {
  for (CPlanarFaceFeatureBoundary* island : list) {
    if (island != nullptr) islands.push_back(island);
  }
  return ERR_OK;
}

int CMachPlanarFaceFeature::BoundaryHasClass1Part() {
  return boundary != nullptr && boundary->HasClass1Part() ? 1 : 0;
}

int CMachPlanarFaceFeature::BoundaryHasClass2Part() {
  return boundary != nullptr && boundary->HasClass2Part() ? 1 : 0;
}

ErrorKind CMachPlanarFaceFeature::GetZRange(const CvFrame_t* frame, double* bottom, double* top) {
  if (bottom == nullptr || top == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  TraceOwner trace;
  const ErrorKind rc = boundary->BuildBoundaryTrace(frame, &trace.trace, false);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *top = TraceStartZ(trace.trace);
  *bottom = *top;
  return ERR_OK;
}

ErrorKind CMachPlanarFaceFeature::GetOrientedBoundary(const CvFrame_t* frame, Trace_t** out, bool markClasses) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = feature_orient::OrientedBoundary(boundary, axis, frame, markClasses, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachPlanarFaceFeature::GetOutline(Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceOwner face;
  // The marked boundary is kept aside from the working list, because it is still needed as the
  // result when nothing widens the face, as the fallback when the merge fails and as the source of
  // the marks.
  ErrorKind rc = GetOrientedBoundary(nullptr, &face.trace, true);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner working;
  {
    TraceOwner copy;
    rc = TraceCopy(face.trace, &copy.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = AppendOwned(&copy, &working.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Set as soon as one sub-feature adds a loop. While it stays false, the merge is skipped and the
  // face's boundary goes out with its own marks.
  bool widened = false;
  for (CMachFeature* sub : subFeatures) {
    if (sub == nullptr) continue;
    switch (sub->GetType()) {
      case MACHFEATURE_PRISMATIC_POCKET: {
        auto* pocket = static_cast<CMachPrismaticPocketFeature*>(sub);
        // Only a pocket with a class 2 part in its boundary takes part; any other leaves the
        // outline alone.
        if (pocket->BoundaryHasClass2Part() == 0) break;
        TraceOwner side;
        rc = pocket->GetOrientedBoundary(nullptr, &side.trace, true);
        if (rc == ERR_OK) rc = AppendOwned(&side, &working.list);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        widened = true;
        break;
      }
      case MACHFEATURE_3D_POCKET: {
        auto* pocket = static_cast<CMach3DPocketFeature*>(sub);
        if (!pocket->widensFace) break;
        rc = AppendCopyFlagged(pocket->openingTrace, TRACE_VF_KIND2, &working.list);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        widened = true;
        break;
      }
      case MACHFEATURE_FILLET:
      case MACHFEATURE_CHAMFER: {
        // A corner whose parts all leave the upper side free rounds or
        // bevels the face's own edge; a corner without parts has no strip.
        auto* corner = static_cast<CMachCornerFeature*>(sub);
        if (corner->parts.empty() || corner->NoPartUpperSideFlag() == 0) break;
        TraceOwner plan;
        rc = corner->GetPlanOutline(nullptr, &plan.trace);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        TraceSetVertexFlags(TRACE_VF_KIND2, plan.trace);
        rc = AppendOwned(&plan, &working.list);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        widened = true;
        break;
      }
      case MACHFEATURE_PRISMATIC_SLOT: {
        // A slot open at one end runs out over the face's edge; open at both
        // or neither it lies across or inside the face.
        auto* slot = static_cast<CMachSlotFeature*>(sub);
        if (slot->startFlag == slot->endFlag) break;
        TraceOwner outline;
        rc = slot->GetBoundaryTrace(nullptr, &outline.trace, false);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        TraceSetVertexFlags(TRACE_VF_KIND2, outline.trace);
        rc = AppendOwned(&outline, &working.list);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        widened = true;
        break;
      }
      default: break;
    }
  }
  if (!widened) {
    *out = face.Release();
    return ERR_OK;
  }
  TraceOwner outline;
  rc = FaceOutlineMerge(working.list, boundary->tolerance, &axis, &outline.trace);
  // Running out of memory is reported, while other merge failures fall through to the face's own
  // outline below.
  if (rc == ERR_NO_MEMORY) return ErrorFail(rc, kSrc);
  if (rc == ERR_OK && !CoversInPlan(outline.trace, face.trace, axis, boundary->tolerance)) {
    // A loop of sub-features apart from the face (a widening outline that
    // does not reach it, larger than the face) is no outline of the face.
    RingDestroy(&outline.trace);
    rc = ERR_FAILED;
  }
  if (rc != ERR_OK) {
    // Nothing closed came out of the merge: the face's own outline stands.
    rc = TraceCopy(face.trace, &outline.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Every vertex starts as KIND2, whether it came from the merge or the fallback; the loop below
  // then puts back the differing marks of the face's vertices.
  TraceSetVertexFlags(TRACE_VF_KIND2, outline.trace);
  if (boundary->HasClass1Part()) {
    const int fn = RingCount(face.trace);
    const int on = RingCount(outline.trace);
    RingNode_t* v = RingFirstNode(face.trace);
    for (int i = 0; i < fn; ++i, v = RingNodeNext(v)) {
      const TraceVertex_t* fv = TraceNodeVertex(v);
      // Vertices without any of the three marks have nothing to carry over.
      if ((fv->flags & kWallMarkBits) == 0) continue;
      const Vec3_t p = PointOf(fv);
      RingNode_t* w = RingFirstNode(outline.trace);
      for (int j = 0; j < on; ++j, w = RingNodeNext(w)) {
        TraceVertex_t* ov = TraceNodeVertex(w);
        const Vec3_t q = PointOf(ov);
        // Vertices are matched by position, since cutting and chaining have changed their order
        // and number. A face vertex that the widening has swallowed finds no partner and its mark
        // is dropped.
        if (!VecEqualTol(&p, &q, kMachFaceMarkTolerance)) continue;
        // KIND2 or BREAK on the face adds BREAK and leaves KIND2 standing; a face vertex with
        // KIND1 alone turns its partner from KIND2 into KIND1.
        if ((fv->flags & (TRACE_VF_KIND2 | TRACE_VF_BREAK)) != 0) {
          ov->flags |= TRACE_VF_BREAK;
        } else {
          ov->flags = (ov->flags & ~TRACE_VF_KIND2) | TRACE_VF_KIND1;
        }
        // The first outline vertex in reach takes the mark; further ones at the same place stay as
        // they are.
        break;
      }
    }
  }
  *out = outline.Release();
  return ERR_OK;
}

ErrorKind CMachPlanarFaceFeature::RegionWith(Trace_t* outlineIn, TraceListNode_t** out) {
  // Takes the outline over at once, so it is freed on each failure below and the callers must not
  // free it themselves.
  TraceOwner outline(outlineIn);
  const TraceVertex_t* first = TraceFirstVertex(outline.trace);
  if (first == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Mat3_t axes{};
  ErrorKind rc = Mat3FromZAxis(&axis, &axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Copied by value because the outline leaves this owner in the next step; the islands'
  // orientation is judged about this point.
  const Vec3_t origin = PointOf(first);
  TraceListOwner list;
  rc = AppendOwned(&outline, &list.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (CPlanarFaceFeatureBoundary* island : islands) {
    if (!island->HasKind2Part()) continue;
    TraceOwner trace;
    rc = island->BuildBoundaryTrace(nullptr, &trace.trace, true);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    int32_t orientation = 0;
    rc = feature_orient::OrientationAbout(axes, origin, trace.trace, &orientation);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // An island that runs in direction 1 about the face's axis is reversed, so that after this
    // step no island loop runs that way.
    if (orientation == 1) RingReverse(trace.trace);
    rc = AppendOwned(&trace, &list.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = list.Release();
  return ERR_OK;
}

void CMachPlanarFaceFeature::SetRegion(TraceListNode_t* list) {
  // The old region is freed first, so the list passed in must not be the one already held.
  TraceFreeList(&regionTraces);
  regionTraces = list;
}

ErrorKind CMachPlanarFaceFeature::BuildRegion() {
  Trace_t* outline = nullptr;
  ErrorKind rc = GetOutline(&outline);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* list = nullptr;
  // The outline now belongs to RegionWith, even when it fails. The cached region is replaced only
  // after the whole new list exists.
  rc = RegionWith(outline, &list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  SetRegion(list);
  return ERR_OK;
}

ErrorKind CMachPlanarFaceFeature::BuildRegionFromBoundary() {
  Trace_t* outline = nullptr;
  // Sub-features are not consulted here, unlike in BuildRegion: the face's own boundary is the
  // outline.
  ErrorKind rc = GetOrientedBoundary(nullptr, &outline, true);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* list = nullptr;
  rc = RegionWith(outline, &list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Version 1 records hold traces instead of boundary records, and their whole region, islands
  // included, is marked KIND1.
  if (classVersion == 1) TraceListSetVertexFlags(TRACE_VF_KIND1, list);
  SetRegion(list);
  return ERR_OK;
}

ErrorKind CMachPlanarFaceFeature::GetRegionTraces(const CvFrame_t* frame, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (regionTraces == nullptr) {
    rc = BuildRegion();
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // A region read from a damaged record is built from no boundary: its own
  // coordinates are checked, as the boundary's are when it is built.
  const TraceListNode_t* n = regionTraces;
  // The loop reads the first node before testing, which holds because a region built successfully
  // has at least the outline in it.
  do {
    if (!TraceVerticesFinite(n->trace)) return ErrorFail(ERR_BAD_ARG, kSrc);
    n = TraceListNext(n);
  } while (n != regionTraces);
  TraceListNode_t* copy = nullptr;
  // The caller gets its own copy, so the transform below does not move the cached region.
  rc = TraceListCopy(regionTraces, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (frame != nullptr) TraceListTransform(0, frame, copy);
  *out = copy;
  return ERR_OK;
}

ErrorKind CMachPlanarFaceFeature::BuildCurves(double) {
  TraceListNode_t* list = nullptr;
  const ErrorKind rc = GetRegionTraces(nullptr, &list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The old curves are freed only after the new ones have been made, so a failure leaves the
  // display as it was.
  TraceFreeList(&curves);
  curves = list;
  return ERR_OK;
}

Mesh_t* CMachPlanarFaceFeature::GetBodyMesh(double tolerance) {
  if (bodyMesh != nullptr) return bodyMesh;
  // The mesh is made from the cached region itself rather than from a copy, and the result stays
  // with the feature.
  if (regionTraces == nullptr && BuildRegion() != ERR_OK) return nullptr;
  Mesh_t* mesh = nullptr;
  if (MeshFromPlanarRegion(regionTraces, &axis, tolerance, &mesh) != ERR_OK) {
    ErrorFail(ERR_FAILED, kSrc);
    return nullptr;
  }
  bodyMesh = mesh;
  bodyMeshTolerance = tolerance;
  return bodyMesh;
}

// Centre and radius are written only when the answer is true.
bool CMachPlanarFaceFeature::IsCircular(Vec3_t* centre, double* radius) {
  if (boundary == nullptr || centre == nullptr || radius == nullptr) return false;
  TraceOwner trace;
  if (boundary->BuildBoundaryTrace(nullptr, &trace.trace, false) != ERR_OK) return false;
  CvFrame_t local{};
  // Moves the trace into a frame whose Z is the face's axis, since the circle is looked for in
  // that plane; local keeps the way back.
  if (TraceToLocalFrame(trace.trace, &axis, &local) != ERR_OK) return false;
  double r = 0.0;
  Vec3_t c{};
  if (!TraceAsCircle(trace.trace, &r, &c)) return false;
  // The rows of the matrix are the frame's axes, so the centre is the origin plus each coordinate
  // times its row. A local centre (2, 0, 0) gives the origin plus twice (m[0], m[1], m[2]).
  const double* m = local.axes.m;
  *centre = Vec3_t{local.origin.x + c.x * m[0] + c.y * m[3] + c.z * m[6],
                   local.origin.y + c.x * m[1] + c.y * m[4] + c.z * m[7],
                   local.origin.z + c.x * m[2] + c.y * m[5] + c.z * m[8]};
  *radius = r;
  return true;
}

ErrorKind CMachPlanarFaceFeature::Write(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The version goes out ahead of the base record because Read needs it to choose the layout of
  // what follows.
  if (!StreamPutI32(stream, classVersion)) return ErrorFail(ERR_WRITE, kSrc);
  if (classVersion < 1 || classVersion > 3) return ERR_OK;
  ErrorKind rc = CMachFeature::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Version 1 keeps traces instead of boundary records.
  rc = classVersion == 1 ? feature_records::WriteTraces(stream, boundary, islands, kSrc)
                         : feature_records::WriteRecords(stream, boundary, islands, kSrc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const FaceTail tail{axis};
  rc = RecordWrite(&kTailDesc, kTailLayout, stream, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Only version 3 stores the region. The flag tells Read whether a list follows, so a face whose
  // region has not been built yet can be written without building it.
  if (classVersion == 3) {
    if (!StreamPutI32(stream, regionTraces != nullptr ? 1 : 0)) return ErrorFail(ERR_WRITE, kSrc);
    if (regionTraces != nullptr) {
      rc = TraceArchiveWriteList(kTraceVersion, stream, regionTraces);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind CMachPlanarFaceFeature::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  // Checked before anything is stored, so an unknown version leaves the feature unchanged.
  if (version < 1 || version > 3) return ErrorFail(ERR_FAILED, kSrc);
  classVersion = version;
  ErrorKind rc = CMachFeature::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = version == 1 ? feature_records::ReadTraces(stream, &boundary, &islands, kSrc)
                    : feature_records::ReadRecords(stream, &boundary, &islands, kSrc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  FaceTail tail{};
  rc = RecordRead(&kTailDesc, kTailLayout, RECORD_FORM_WIDE, stream, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Has to be set before the region is rebuilt below, because the orientation of the outline and
  // the islands is judged about this axis.
  axis = tail.axis;
  if (version < 3) {
    // The older records keep no region: it is the face's own. A face
    // without boundary has none and builds it on demand.
    if (boundary == nullptr) return ERR_OK;
    rc = BuildRegionFromBoundary();
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  int32_t flag = 0;
  if (!StreamGetI32(stream, &flag)) return ErrorFail(ERR_READ, kSrc);
  if (flag == 0) return ERR_OK;
  TraceListNode_t* list = nullptr;
  rc = TraceArchiveReadList(kTraceVersion, stream, &list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Reached only after the list has been read completely; the feature then owns it.
  SetRegion(list);
  return ERR_OK;
}

/*
 * Holds what the slot kinds share: the record, the centre curve's geometry, the merge of two slots
 * in line, and curves and meshes swept from a cross-section. GetStartFrame supplies the tangent,
 * sides, length and half width that SideLines and the swept builders work from. A merge starts
 * with CanMerge; MergeSkeleton then joins the centre curves, makes a hull of both boundaries, asks
 * the kind for the new object through MakeMerged and moves the sub-features over. The kind's
 * record wraps this class's record, with the kind's version in front and its own fields behind.
 */
#include "features/MachSlotFeature.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "base/cv.h"
#include "base/geomath.h"
#include "base/record.h"
#include "base/ring.h"
#include "base/stream.h"
#include "base/tol.h"
#include "features/internal/FeatureFaceMesh.h"
#include "regions/TraceConvexHull.h"
#include "mesh/MeshStock.h"
#include "trace/TraceArchive.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/tracePredicates.h"
#include "trace/traceTransform.h"

namespace {

constexpr const char* kSrc = "src/MachSlotFeature";

constexpr double kTraceVersion = 8.0;
constexpr int32_t kOldestSlotRecordVersion = 1;
// The part kind of a merged or version-1 boundary.
constexpr int32_t kSlotBoundaryPartKind = 2;

// What follows the centre curve: sizes, axis, flags and the boundary flag.
struct SlotTail {
  double width;
  double depth;
  Vec3_t axis;
  int32_t startFlag;
  int32_t endFlag;
  int32_t hasBoundary;
};
// The order here is the order in the stream, and the 6 in kSlotTailDesc counts these entries. The
// axis is one entry of three doubles.
constexpr RecordField_t kSlotTailFields[] = {
    RECORD_F64(SlotTail, width),
    RECORD_F64(SlotTail, depth),
    RecordF64("axis", offsetof(SlotTail, axis), sizeof(Vec3_t), 3),
    RECORD_I32(SlotTail, startFlag),
    RECORD_I32(SlotTail, endFlag),
    RECORD_I32(SlotTail, hasBoundary),
};
constexpr RecordDesc_t kSlotTailDesc = {"CMachSlotFeature", kSlotTailFields, 6, sizeof(SlotTail)};
static_assert(RecordDescValid(kSlotTailDesc));
// Shared by RecordWrite and RecordRead for the slot's tail and for the kinds' tails, so both
// directions use the same form.
constexpr double kSlotTailLayout = 0.0;

// A null stream is accepted while a stream override is set.
bool NoStream(FILE* stream) { return stream == nullptr && StreamGetOverride() == nullptr; }

// The usual test here before a curve is used: a trace that exists but has no vertices counts as no
// curve.
bool HasVertex(const Trace_t* trace) { return trace != nullptr && RingCount(trace) > 0; }

// True when the node lies inside the trace between two line segments that run
// the same way (within the straightness tolerance).
bool JointIsStraight(const Trace_t* trace, const RingNode_t* node) {
  // The first and last node have a neighbour on one side only, so they are ends and not joints.
  if (node == RingFirstNode(trace) || node == RingLastNode(trace)) return false;
  const TraceVertex_t* before = TraceNodeVertex(RingNodePrev(node));
  const TraceVertex_t* at = TraceNodeVertex(node);
  const TraceVertex_t* after = TraceNodeVertex(RingNodeNext(node));
  // An arc at any of the three vertices leaves the joint in place, since directions between
  // vertices describe straight segments only.
  if (TraceVertexIsArc(before) || TraceVertexIsArc(at) || TraceVertexIsArc(after)) return false;
  Vec3_t u = geo::Sub(TraceVertexPos(at), TraceVertexPos(before));
  Vec3_t v = geo::Sub(TraceVertexPos(after), TraceVertexPos(at));
  // Two equal vertices give no direction; the joint then stays.
  if (VecNormalize(&u) != ERR_OK || VecNormalize(&v) != ERR_OK) return false;
  // Segments along (1,0,0) and (1,0,0) give 1 and count as straight; a segment that doubles back
  // gives -1 and keeps its joint.
  return geo::Dot(u, v) >= 1 - kMachSlotStraightTolerance;
}

bool FiniteVec(const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

CMachSlotFeature::CMachSlotFeature()
    : centreCurve(nullptr),
      width(0),
      depth(0),
      startFlag(false),
      endFlag(false),
      axis{0, 0, 0},
      boundary(nullptr),
      slotRecordVersion(kMachSlotRecordVersion) {}

// Takes over the curve and the boundary, which the destructor frees; axis and sizes are stored
// unchecked, and the methods that need them usable test them first.
CMachSlotFeature::CMachSlotFeature(const Vec3_t& axisIn, Trace_t* curve, CSlotFeatureBoundary* boundaryIn,
                                   double widthIn, double depthIn, bool startFlagIn, bool endFlagIn)
    : centreCurve(curve),
      width(widthIn),
      depth(depthIn),
      startFlag(startFlagIn),
      endFlag(endFlagIn),
      axis(axisIn),
      boundary(boundaryIn),
      slotRecordVersion(kMachSlotRecordVersion) {}

CMachSlotFeature::~CMachSlotFeature() {
  RingDestroy(&centreCurve);
  delete boundary;
  boundary = nullptr;
}

// ---- Record ----

ErrorKind CMachSlotFeature::Write(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!StreamPutI32(stream, kMachSlotRecordVersion)) return ErrorFail(ERR_WRITE, kSrc);
  ErrorKind rc = CMachFeature::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool hasCurve = HasVertex(centreCurve);
  if (!StreamPutI32(stream, hasCurve ? 1 : 0)) return ErrorFail(ERR_WRITE, kSrc);
  if (hasCurve) {
    rc = TraceArchiveWrite(kTraceVersion, stream, centreCurve);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const SlotTail tail{width, depth, axis, startFlag ? 1 : 0, endFlag ? 1 : 0, boundary != nullptr ? 1 : 0};
  rc = RecordWrite(&kSlotTailDesc, kSlotTailLayout, stream, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (boundary != nullptr) {
    rc = boundary->Write(stream);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Each part is read in the order Write puts it. The version read here decides at the end how the
// boundary is stored, and it is kept in slotRecordVersion.
ErrorKind CMachSlotFeature::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  if (version < kOldestSlotRecordVersion || version > kMachSlotRecordVersion) return ErrorFail(ERR_FAILED, kSrc);
  slotRecordVersion = version;
  ErrorKind rc = CMachFeature::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t hasCurve = 0;
  if (!StreamGetI32(stream, &hasCurve)) return ErrorFail(ERR_READ, kSrc);
  if (hasCurve == 1) {
    Trace_t* read = nullptr;
    rc = TraceArchiveRead(kTraceVersion, stream, &read);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The old curve goes only after the new one has been read, so a failing archive leaves it in
    // place.
    RingDestroy(&centreCurve);
    centreCurve = read;
  }
  SlotTail tail{};
  rc = RecordRead(&kSlotTailDesc, kSlotTailLayout, RECORD_FORM_WIDE, stream, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  width = tail.width;
  depth = tail.depth;
  axis = tail.axis;
  startFlag = tail.startFlag == 1;
  endFlag = tail.endFlag == 1;
  if (tail.hasBoundary == 0) return ERR_OK;
  CSlotFeatureBoundary* read = nullptr;
  if (version == kOldestSlotRecordVersion) {
    // The older form stores the boundary as its one trace.
    Trace_t* trace = nullptr;
    rc = TraceArchiveRead(kTraceVersion, stream, &trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The single trace becomes a full boundary, with the tolerance, depth and part kind that the
    // older form does not store given here.
    read = new (std::nothrow) CSlotFeatureBoundary(kMachSlotV1BoundaryTolerance, 0.0, trace, kSlotBoundaryPartKind);
    if (read == nullptr) {
      RingDestroy(&trace);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
  } else {
    read = new (std::nothrow) CSlotFeatureBoundary();
    if (read == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    rc = read->Read(stream);
    if (rc != ERR_OK) {
      delete read;
      return ErrorFail(rc, kSrc);
    }
  }
  // Replaced last, once the new boundary is complete; on the failures above the old one stays.
  delete boundary;
  boundary = read;
  return ERR_OK;
}

// ---- Geometry ----

ErrorKind CMachSlotFeature::GetBoundaryTrace(const CvFrame_t* frame, Trace_t** out, bool mark) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  TraceOwner trace;
  const ErrorKind rc = boundary->BuildBoundaryTrace(nullptr, &trace.trace, mark);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (frame != nullptr) TraceTransform(0, frame, trace.trace);
  *out = trace.Release();
  return ERR_OK;
}

ErrorKind CMachSlotFeature::GetStartPoint(Vec3_t* point) {
  if (point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!HasVertex(centreCurve)) return ErrorFail(ERR_EMPTY, kSrc);
  Vec3_t tangent{};
  // The first argument picks the end: 0 for the start, 1 for the end as in GetEndPoint. The
  // tangent comes along and is not used.
  const ErrorKind rc = TraceEndTangent(0, centreCurve, point, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachSlotFeature::GetEndPoint(Vec3_t* point) {
  if (point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!HasVertex(centreCurve)) return ErrorFail(ERR_EMPTY, kSrc);
  Vec3_t tangent{};
  const ErrorKind rc = TraceEndTangent(1, centreCurve, point, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Returns 1 for a straight curve and 0 otherwise, leaving both outputs untouched on 0. The vector
// is the whole way from start to end, not a unit direction: a line from (2,0,0) to (12,0,0) gives
// (10,0,0).
int CMachSlotFeature::GetLine(Vec3_t* start, Vec3_t* vector) {
  if (start == nullptr || vector == nullptr || !HasVertex(centreCurve)) return 0;
  Vec3_t s{}, e{};
  if (TraceAsLine(centreCurve, kMachSlotStraightTolerance, &s, &e) != 1) return 0;
  *start = s;
  *vector = geo::Sub(e, s);
  return 1;
}

ErrorKind CMachSlotFeature::BuildMesh(double tolerance, Mesh_t** mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Trace_t* trace = nullptr;
  ErrorKind rc = boundary->BuildBoundaryTrace(nullptr, &trace, false);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The trace is not freed here in either case: the call is relied on to take it over.
  rc = FeatureFlatMeshOfTrace(trace, axis, tolerance, mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The curve's first vertex gives the top, so the slot is taken to lie level. Both values are
// rounded, the bottom from the unrounded height, so that the top's rounding does not enter it.
ErrorKind CMachSlotFeature::GetZRange(const CvFrame_t* frame, double* bottom, double* top) {
  if (bottom == nullptr || top == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!HasVertex(centreCurve)) return ErrorFail(ERR_EMPTY, kSrc);
  double z = TraceStartZ(centreCurve);
  if (frame != nullptr) {
    Vec3_t local{};
    const Vec3_t world = TraceVertexPos(TraceFirstVertex(centreCurve));
    FrameToLocal(&world, frame, &local);
    z = local.z;
  }
  *top = MathRoundDecimals(z, kMachSlotZDecimals);
  *bottom = MathRoundDecimals(z - depth, kMachSlotZDecimals);
  return ERR_OK;
}

void CMachSlotFeature::GetAxis(Vec3_t* direction) {
  if (direction != nullptr) *direction = axis;
}

// A kind that can merge overrides this; otherwise the caller gets the status for a service that is
// not provided.
ErrorKind CMachSlotFeature::MergeWith(CMachSlotFeature*, CMachSlotFeature**) {
  return ErrorFail(kMachFeatureNotProvided, kSrc);
}

// SweptSectionCurves and SweptSectionMesh call this for the cross-section, so a kind that uses
// either must override it.
ErrorKind CMachSlotFeature::GetSideCurves(Trace_t**) { return ErrorFail(kMachFeatureNotProvided, kSrc); }

// Written so that NaN and infinity fail as well as zero and negative sizes.
bool CMachSlotFeature::SizesUsable() const {
  return std::isfinite(width) && width > 0 && std::isfinite(depth) && depth > 0;
}

// The depth is not tested here; a caller that needs it calls SizesUsable. For a curve along +X,
// axis +Z and width 4, the tangent is (1,0,0), right is (0,-1,0), left is (0,1,0) and halfWidth is
// 2. The frame is assembled in a local, so *frame is untouched after a failure.
ErrorKind CMachSlotFeature::GetStartFrame(MachSlotFrame* frame) {
  if (frame == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!HasVertex(centreCurve)) return ErrorFail(ERR_EMPTY, kSrc);
  if (!std::isfinite(width) || !(width > 0) || !FiniteVec(axis)) return ErrorFail(ERR_BAD_ARG, kSrc);
  MachSlotFrame f{};
  double length = 0;
  // A curve without length has no tangent to build across.
  if (TraceAddLength(centreCurve, &length) != ERR_OK || !(length > 0)) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind rc = TraceEndTangent(0, centreCurve, &f.start, &f.tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = VecNormalize(&f.tangent);
  if (rc != ERR_OK) return ErrorFail(ERR_EMPTY, kSrc);
  // The axis is passed on at its stored length; tangent, right and left are unit vectors.
  f.axis = axis;
  f.right = geo::Cross(f.tangent, axis);
  rc = VecNormalize(&f.right);
  // The cross product vanishes when the axis is zero or runs along the curve, and then there is no
  // side direction.
  if (rc != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  f.left = geo::Cross(axis, f.tangent);
  rc = VecNormalize(&f.left);
  if (rc != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  f.length = length;
  f.halfWidth = width / 2;
  *frame = f;
  return ERR_OK;
}

// ---- Merging ----

bool CMachSlotFeature::CanMerge(CMachSlotFeature* other) {
  if (other == nullptr) return false;
  if (std::fabs(width - other->width) > kMachSlotSizeTolerance ||
      std::fabs(depth - other->depth) > kMachSlotSizeTolerance) {
    return false;
  }
  if (!(startFlag || endFlag) || !(other->startFlag || other->endFlag)) return false;
  // The axes must point the same way: opposite unit axes give a product of -1, a difference of 2,
  // and are refused. The negated comparison also refuses NaN.
  if (!(std::fabs(geo::Dot(axis, other->axis) - 1) <= kMachFeatureAxisTolerance)) return false;
  if (!HasVertex(centreCurve) || !HasVertex(other->centreCurve)) return false;
  Vec3_t s1{}, e1{}, s2{}, e2{};
  if (TraceAsLine(centreCurve, kMachSlotStraightTolerance, &s1, &e1) != 1 ||
      TraceAsLine(other->centreCurve, kMachSlotStraightTolerance, &s2, &e2) != 1) {
    return false;
  }
  Vec3_t u = geo::Sub(e1, s1), v = geo::Sub(e2, s2);
  if (VecNormalize(&u) != ERR_OK || VecNormalize(&v) != ERR_OK) return false;
  // Here the inner fabs accepts lines that run in opposite directions, because JoinCentreCurves
  // can reverse a curve.
  if (!(std::fabs(std::fabs(geo::Dot(u, v)) - 1) <= kMachSlotStraightTolerance)) return false;
  Vec3_t foot{};
  double t = 0, dist = 0;
  // Parallel lines may still lie side by side, so the distance of this slot's start from the
  // other's line decides. Lines along X at y 0 and y 3 give 3.
  if (CvProjectOnLine3D(&s1, &s2, &e2, &foot, &t, &dist) != ERR_OK) return false;
  return dist <= kMachSlotLineTolerance;
}

// Works on copies, so a and b stay as they are and the caller owns the result. Example: A from 0
// to 10 and B from 15 to 25 on one line first give 0, 10, 15, 25; both inner joints are straight
// and are removed, which leaves 0 and 25.
ErrorKind CMachSlotFeature::JoinCurves(const Trace_t* a, const Trace_t* b, bool reverseA, bool reverseB,
                                       Trace_t** out) {
  if (a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (!HasVertex(a) || !HasVertex(b)) return ErrorFail(ERR_EMPTY, kSrc);
  TraceOwner first, second;
  ErrorKind rc = TraceCopy(a, &first.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceCopy(b, &second.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Reversing comes before the end points are read, since it decides which ends meet.
  if (reverseA) RingReverse(first.trace);
  if (reverseB) RingReverse(second.trace);
  const Vec3_t end = TraceVertexPos(TraceLastVertex(first.trace));
  const Vec3_t start = TraceVertexPos(TraceFirstVertex(second.trace));
  // The nodes where the pieces meet, kept to be tested at the end. The second entry stays null
  // when the ends touch, as there is then one joint only.
  RingNode_t* joints[2] = {RingLastNode(first.trace), nullptr};
  if (geo::Dist(end, start) >= kMachSlotTouchingEnds) {
    // The connecting line from A's end to B's start.
    TraceVertex_t joint{};
    TraceVertexSetPos(&joint, start);
    rc = TraceAddVertex(first.trace, &joint);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    joints[1] = RingLastNode(first.trace);
  }
  // Touching ends meet at A's end; otherwise B's start is the line's end.
  // Vertex by vertex, so that curves made with different payloads join.
  const int32_t count = RingCount(second.trace);
  const RingNode_t* node = RingFirstNode(second.trace);
  // Starts at 1 because B's first vertex is already present, either as A's end or as the end of
  // the connecting line.
  for (int32_t i = 1; i < count; ++i) {
    node = RingNodeNext(node);
    TraceVertex_t v{};
    TraceVertexLoad(second.trace, node, &v);
    rc = TraceAddVertex(first.trace, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // A joint inside a straight run is no corner: pieces of one line joined
  // stay a line of two vertices, however many pieces a chain of merges adds.
  for (RingNode_t* joint : {joints[1], joints[0]}) {
    if (joint != nullptr && JointIsStraight(first.trace, joint)) {
      rc = RingRecycleNodeUnchecked(joint, first.trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  *out = first.Release();
  return ERR_OK;
}

// Picks the pair of ends that lie closest and orders the curves so that those ends meet in the
// middle. A null *curve with ERR_OK means that the flags do not allow the join; the two joined
// flags are then left unset. For this slot from 0 to 10 and the other from 12 to 20, the distances
// are dSS 12, dSE 2, dES 20 and dEE 10, so the other's start follows this slot's end.
ErrorKind CMachSlotFeature::JoinCentreCurves(CMachSlotFeature* other, Trace_t** curve, bool* joinedStart,
                                             bool* joinedEnd) {
  if (other == nullptr || curve == nullptr || joinedStart == nullptr || joinedEnd == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *curve = nullptr;
  if (!HasVertex(centreCurve) || !HasVertex(other->centreCurve)) return ErrorFail(ERR_EMPTY, kSrc);
  const Vec3_t s1 = TraceVertexPos(TraceFirstVertex(centreCurve));
  const Vec3_t e1 = TraceVertexPos(TraceLastVertex(centreCurve));
  const Vec3_t s2 = TraceVertexPos(TraceFirstVertex(other->centreCurve));
  const Vec3_t e2 = TraceVertexPos(TraceLastVertex(other->centreCurve));
  const double dSS = geo::Dist(s2, s1), dSE = geo::Dist(s2, e1), dES = geo::Dist(e2, s1), dEE = geo::Dist(e2, e1);
  // A case holds when its distance is strictly the smallest; every tie goes
  // to the ends-meet case.
  const Trace_t* a = nullptr;
  const Trace_t* b = nullptr;
  bool reverseA = false, reverseB = false, start = true, end = false;
  // The starts meet, so one curve has to be reversed. The branches choose which, so that an end
  // whose flag is set becomes the joined start where there is one.
  if (dSS < dSE && dSS < dES && dSS < dEE) {
    if (other->endFlag) {
      a = other->centreCurve, b = centreCurve, reverseA = true, end = endFlag;
    } else if (endFlag) {
      a = centreCurve, b = other->centreCurve, reverseA = true, end = false;
    } else {
      a = other->centreCurve, b = centreCurve, reverseA = true, start = false, end = false;
    }
  } else if (dSE < dSS && dSE < dES && dSE < dEE) {
    if (!endFlag) return ERR_OK;
    a = centreCurve, b = other->centreCurve, end = other->endFlag;
  } else if (dES < dSS && dES < dSE && dES < dEE) {
    if (!other->endFlag) return ERR_OK;
    a = other->centreCurve, b = centreCurve, end = endFlag;
  } else {
    if (!endFlag || !other->endFlag) return ERR_OK;
    // The ends meet: this slot's curve is reversed, and its former start becomes the last point of
    // the joined curve.
    a = other->centreCurve, b = centreCurve, reverseB = true, end = true;
  }
  const ErrorKind rc = JoinCurves(a, b, reverseA, reverseB, curve);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *joinedStart = start;
  *joinedEnd = end;
  return ERR_OK;
}

// The merged boundary is the convex hull of both, so the space between two separated slots is
// covered too. Tolerance and depth come from this slot's boundary. Both slots need one; otherwise
// the result is ERR_EMPTY.
ErrorKind CMachSlotFeature::MergeBoundaries(CMachSlotFeature* other, CSlotFeatureBoundary** out) {
  if (other == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (boundary == nullptr || other->boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  TraceListOwner list;
  for (CMachSlotFeature* slot : {other, this}) {
    TraceOwner trace;
    ErrorKind rc = slot->boundary->BuildBoundaryTrace(nullptr, &trace.trace, false);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = TraceListAppend(trace.trace, &list.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The list owns the trace only after a successful append; until then the local owner frees it.
    trace.Release();
  }
  CvFrame_t plane{};
  // The hull is computed in the common plane of the two traces and taken back to world coordinates
  // with the same frame, so the two transforms must stay paired.
  TraceListPlaneFrame(list.list, &plane);
  TraceListTransform(0, &plane, list.list);
  TraceOwner hull;
  ErrorKind rc = TraceConvexHull(nullptr, list.list, &hull.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (hull.trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  TraceTransform(1, &plane, hull.trace);
  auto* merged = new (std::nothrow)
      CSlotFeatureBoundary(boundary->tolerance, boundary->depth, hull.trace, kSlotBoundaryPartKind);
  if (merged == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // Released only once the boundary exists, so a failed allocation still frees the hull.
  hull.Release();
  *out = merged;
  return ERR_OK;
}

ErrorKind CMachSlotFeature::HandOverSubFeatures(CMachFeature* newFeature) {
  if (newFeature == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The loop runs over a copy because RemoveSubFeature changes subFeatures along the way.
  const std::vector<CMachFeature*> moving = subFeatures;
  for (CMachFeature* feature : moving) {
    RemoveSubFeature(feature);
    // A feature the new one refuses (it is the new feature or above it)
    // stays with this slot rather than being lost.
    if (!newFeature->AddSubFeature(feature)) {
      AddSubFeature(feature);
      return ErrorFail(ERR_FAILED, kSrc);
    }
  }
  return ERR_OK;
}

// Expects *merged to be null on entry, since it is written only on success: ERR_OK without a curve
// means no merge and leaves it untouched. Neither slot is deleted here, and sub-features move from
// this slot only, not from the other.
ErrorKind CMachSlotFeature::MergeSkeleton(CMachSlotFeature* other, CMachSlotFeature** merged) {
  Trace_t* curve = nullptr;
  bool joinedStart = false, joinedEnd = false;
  ErrorKind rc = JoinCentreCurves(other, &curve, &joinedStart, &joinedEnd);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (curve == nullptr) return ERR_OK;
  CSlotFeatureBoundary* mergedBoundary = nullptr;
  rc = MergeBoundaries(other, &mergedBoundary);
  if (rc != ERR_OK) {
    // MakeMerged has not been reached, so the curve still belongs to this method.
    RingDestroy(&curve);
    return ErrorFail(rc, kSrc);
  }
  CMachSlotFeature* made = MakeMerged(curve, mergedBoundary, joinedStart, joinedEnd);
  // Nothing is freed here: MakeMerged must dispose of the curve and the boundary itself when it
  // returns null.
  if (made == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // Replaces the newest version set by the constructor, so merging from a slot read as an older
  // class version gives a slot that is written as that version.
  made->classVersion = classVersion;
  rc = HandOverSubFeatures(made);
  if (rc != ERR_OK) {
    // What moved comes back before the new feature goes.
    made->HandOverSubFeatures(this);
    delete made;
    return ErrorFail(rc, kSrc);
  }
  *merged = made;
  return ERR_OK;
}

// ---- What the kinds share ----

ErrorKind CMachSlotFeature::WriteKindRecord(FILE* stream, int32_t version, const RecordDesc_t* tail,
                                            const void* values) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!StreamPutI32(stream, version)) return ErrorFail(ERR_WRITE, kSrc);
  // The qualified name matters: a plain Write would dispatch to the kind's override, which calls
  // this method again without end.
  ErrorKind rc = CMachSlotFeature::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (tail != nullptr) {
    rc = RecordWrite(tail, kSlotTailLayout, stream, values);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Counterpart of WriteKindRecord, with the version checked against the range that the kind
// accepts. The tail is optional in both: a null description means the kind adds no fields. Values
// are read straight into the caller's struct, which should be copied into the slot only on ERR_OK.
ErrorKind CMachSlotFeature::ReadKindRecord(FILE* stream, int32_t oldest, int32_t newest, const RecordDesc_t* tail,
                                           void* values) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  // Another class version cannot be read: what follows is unknown.
  if (version < oldest || version > newest) return ErrorFail(ERR_FAILED, kSrc);
  classVersion = version;
  ErrorKind rc = CMachSlotFeature::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (tail != nullptr) {
    rc = RecordRead(tail, kSlotTailLayout, RECORD_FORM_WIDE, stream, values);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Gives two copies of the centre curve, the left one first, each moved sideways by half the width.
// A slot along +X with axis +Z and width 4 gets them at y +2 and y -2.
ErrorKind CMachSlotFeature::SideLines(TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  MachSlotFrame f{};
  ErrorKind rc = GetStartFrame(&f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner list;
  for (const Vec3_t& side : {f.left, f.right}) {
    TraceOwner copy;
    rc = TraceCopy(centreCurve, &copy.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const Vec3_t move = geo::Scale(side, f.halfWidth);
    TraceTranslate(copy.trace, &move);
    rc = TraceListAppend(copy.trace, &list.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    copy.Release();
  }
  *out = list.Release();
  return ERR_OK;
}

// Adds four traces to the curves: the section at the start, the same section moved by the curve's
// length along the start tangent, and the two side lines. Nothing is cleared first, so they follow
// whatever the list already holds.
ErrorKind CMachSlotFeature::SweptSectionCurves() {
  MachSlotFrame f{};
  ErrorKind rc = GetStartFrame(&f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner section, moved;
  rc = GetSideCurves(&section.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceCopy(section.trace, &moved.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t along = geo::Scale(f.tangent, f.length);
  TraceTranslate(moved.trace, &along);
  TraceListOwner sides;
  rc = SideLines(&sides.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Everything is made before the cache takes any of it.
  rc = TraceListAppend(section.trace, &curves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  section.Release();
  rc = TraceListAppend(moved.trace, &curves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  moved.Release();
  TraceListNode_t* node = sides.list;
  do {
    rc = TraceListAppend(node->trace, &curves);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Now owned by the curves; clearing the pointer stops the sides list from freeing the trace
    // when it goes out of scope.
    node->trace = nullptr;
    node = TraceListNext(node);
  } while (node != sides.list);
  return ERR_OK;
}

// Extrudes the kind's section in one straight sweep along the start tangent over the curve's
// length. The result is kept in bodyMesh and returned by later calls, while a failure gives null
// and is tried again next time.
Mesh_t* CMachSlotFeature::SweptSectionMesh() {
  if (bodyMesh != nullptr) return bodyMesh;
  MachSlotFrame f{};
  ErrorKind rc = GetStartFrame(&f);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);
    return nullptr;
  }
  TraceOwner section;
  rc = GetSideCurves(&section.trace);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);
    return nullptr;
  }
  Mesh_t* built = nullptr;
  rc = MeshCreateExtrusion(section.trace, &f.tangent, f.length, &built);
  if (rc != ERR_OK || built == nullptr) {
    // A call that reports success but gives no mesh is turned into ERR_EMPTY, so a null result is
    // recorded as an error either way.
    ErrorFail(rc != ERR_OK ? rc : ERR_EMPTY, kSrc);
    return nullptr;
  }
  bodyMesh = built;
  return bodyMesh;
}

/*
 * Stores, measures and outlines a feature made of parts that carry a lower and an upper curve. For
 * an outline, the parts' curves are copied and chained into one lower and one upper curve, the
 * pair is made to run alike, and the two are then joined into a strip or kept as two loops. The
 * feature's axis sets the direction of heights and orientation, and its chain gap decides which
 * curve ends count as meeting. Work on curves is done on copies held by owner objects, which give
 * a trace up by Release once something else has taken it.
 */
#include "features/MachCornerFeature.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <new>

#include "base/bslist.h"
#include "base/geomath.h"
#include "base/record.h"
#include "base/ring.h"
#include "base/stream.h"
#include "trace/TraceArchive.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceAppend.h"
#include "trace/traceChain.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePredicates.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"
#include "trace/traceSide.h"
#include "trace/traceTransform.h"

namespace {

constexpr const char* kSrc = "src/MachCornerFeature";

// WriteCurve and ReadCurve both pass this value, so the two sides of a curve record agree on the
// archive version.
constexpr double kTraceVersion = 8.0;
// The oldest part record that Read accepts: a lower curve and one boundary part, with no other
// curves, no count and no side flags.
constexpr int32_t kPartVersionCurveOnly = 1;

bool NoStream(FILE* stream) { return stream == nullptr && StreamGetOverride() == nullptr; }

// A null curve and one without vertices count as the same thing, so callers need one test before
// they ask for a first vertex or a box.
bool HasVertex(const Trace_t* trace) { return trace != nullptr && RingIsEmpty(trace) == 0; }

// The side flags after the boundary parts.
struct PartFlags {
  // Written as 0 or 1. On reading, exactly 1 means true, so a stored 2 comes back as false.
  int32_t lowerSide;
  int32_t upperSide;
};
constexpr RecordField_t kPartFlagFields[] = {
    RECORD_I32(PartFlags, lowerSide),
    RECORD_I32(PartFlags, upperSide),
};
// The field count must follow the table above when a field is added. A new field also changes the
// stored record, so older part versions would then need their own description.
constexpr RecordDesc_t kPartFlagDesc = {"CMachCornerFeaturePart", kPartFlagFields, 2, sizeof(PartFlags)};
static_assert(RecordDescValid(kPartFlagDesc));

// The part count after the base record, and the axis and gap after the parts.
struct CornerCount {
  // Kept signed for the record, but Read takes it as unsigned: a stored -1 becomes the largest
  // 64-bit count, not a loop that runs zero times.
  int64_t count;
};
constexpr RecordField_t kCornerCountFields[] = {RECORD_INT(CornerCount, count, 8)};
constexpr RecordDesc_t kCornerCountDesc = {"corner part count", kCornerCountFields, 1, sizeof(CornerCount)};
static_assert(RecordDescValid(kCornerCountDesc));

// These values come after the parts in the stream, so Read can set the axis and gap only once the
// last part has been read.
struct CornerTail {
  Vec3_t axis;
  double chainGap;
};
constexpr RecordField_t kCornerTailFields[] = {
    RecordF64("axis", offsetof(CornerTail, axis), sizeof(Vec3_t), 3),
    RECORD_F64(CornerTail, chainGap),
};
constexpr RecordDesc_t kCornerTailDesc = {"CMachCornerFeature", kCornerTailFields, 2, sizeof(CornerTail)};
static_assert(RecordDescValid(kCornerTailDesc));
// Passed to every record write and read here; the two sides must use the same value or the fields
// would not line up.
constexpr double kLayout = 0.0;

// A null or empty curve is stored as the flag 0 alone. It therefore comes back as no curve at all,
// and an empty trace does not survive a round trip as an object.
ErrorKind WriteCurve(FILE* stream, const Trace_t* curve) {
  const bool has = HasVertex(curve);
  if (!StreamPutI32(stream, has ? 1 : 0)) return ErrorFail(ERR_WRITE, kSrc);
  if (!has) return ERR_OK;
  const ErrorKind rc = TraceArchiveWrite(kTraceVersion, stream, curve);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A flag and, when it is not 0, a trace that replaces the curve.
ErrorKind ReadCurve(FILE* stream, Trace_t** curve) {
  int32_t flag = 0;
  if (!StreamGetI32(stream, &flag)) return ErrorFail(ERR_READ, kSrc);
  // The curve is left as it was, not cleared. For a newly made part that means null.
  if (flag == 0) return ERR_OK;
  // The trace is read into a local first, and the old curve is destroyed only after that has
  // worked, so a failed read leaves the part with the curve it had.
  Trace_t* read = nullptr;
  const ErrorKind rc = TraceArchiveRead(kTraceVersion, stream, &read);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingDestroy(curve);
  *curve = read;
  return ERR_OK;
}

// One boundary part: its type word, then its record; appended when it reads.
ErrorKind ReadBoundaryPart(FILE* stream, std::vector<CMachFeature3DBoundaryPart*>* parts) {
  // The type word stands outside the part's own record because the class has to be chosen before
  // its Read can be called.
  int32_t type = 0;
  if (!StreamGetI32(stream, &type)) return ErrorFail(ERR_READ, kSrc);
  CMachFeature3DBoundaryPart* part = nullptr;
  if (type == MACHFEATURE_3DPART_MESH) {
    part = new (std::nothrow) CMachFeatureMeshBoundaryPart();
  } else if (type == MACHFEATURE_3DPART_FACE) {
    part = new (std::nothrow) CMachFeatureFaceBoundaryPart();
  } else {
    // The length of an unknown part's record cannot be told from here, so it cannot be skipped and
    // the whole read ends.
    return ErrorFail(ERR_READ, kSrc);
  }
  if (part == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  parts->push_back(part);
  // The list already holds the part at this point. On failure it must leave the list before it is
  // deleted, or the owner's destructor would delete it a second time.
  const ErrorKind rc = part->Read(stream);
  if (rc != ERR_OK) {
    parts->pop_back();
    delete part;
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The piece put behind the run when one of its ends lies within the gap of
// the run's end (the run is turned round first when the piece meets its
// start instead, which happens once for a run of pieces in order): the
// piece is then consumed. A piece that meets neither end, or whose vertices
// are of another size, stays in *piece; an empty run takes the piece.
ErrorKind JoinBehindRun(double gap, TraceOwner* run, TraceOwner* piece) {
  if (run->trace == nullptr) {
    run->trace = piece->Release();
    return ERR_OK;
  }
  // A closed run has no free end to extend. Success is returned with the piece still held, and
  // ChainedCurve takes that as the sign to start a new run.
  if (RingIsEmpty(run->trace) != 0 || RingIsEmpty(piece->trace) != 0 ||
      run->trace->payloadSize != piece->trace->payloadSize || TraceIsClosed(run->trace) != 0) {
    return ERR_OK;
  }
  int32_t pairing = -1;
  double distance = INFINITY;
  ErrorKind rc = TraceNearestEnds(run->trace, piece->trace, &pairing, &distance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The limit is strict: ends exactly one gap apart do not join, and a gap of 0 joins nothing, not
  // even ends that touch. The negated test also turns away a distance that is not a number.
  if (pairing < 0 || !(distance < gap)) return ERR_OK;
  // The append needs the run's end to meet the piece's start. Pairing 0 already does so; 1 turns
  // the piece, 2 turns the run and 3 turns both. With the run A to B and the piece C to B, pairing
  // 1 makes the piece B to C, and the result runs A, B, C.
  if (pairing >= 2) RingReverse(run->trace);
  if (pairing == 1 || pairing == 3) RingReverse(piece->trace);
  rc = TraceAppendSkipFirst(&piece->trace, &run->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The frame a part range is taken in: the given one, else Z along the axis.
ErrorKind RangeFrame(const CvFrame_t* frame, const Vec3_t& axis, CvFrame_t* out) {
  if (frame != nullptr) {
    *out = *frame;
    return ERR_OK;
  }
  // Without a frame, heights are measured along the axis from the zero point, so ranges of
  // different parts can be compared with each other.
  out->origin = Vec3_t{0, 0, 0};
  const ErrorKind rc = Mat3FromZAxis(&axis, &out->axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The closed outline of two open curves: the lower one, the upper one
// reversed behind it and the lower start to close it; the upper is consumed.
ErrorKind CloseStrip(Trace_t* lower, Trace_t** upper) {
  const Vec3_t start = TraceVertexPos(TraceFirstVertex(lower));
  // The two curves must run alike on entry, as GetEdgeCurves leaves them. With the lower A to B
  // and the upper C to D, the reversed upper gives A, B, D, C and then A again; without the
  // reversal the sides would cross.
  RingReverse(*upper);
  ErrorKind rc = RingInsertRingAfter(upper, RingLastNode(lower), lower);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceAddPoint(&start, &lower);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The two curves as the outline list: both closed, both loops; both open,
// one closed strip. Both are consumed.
ErrorKind OutlineOfCurves(TraceOwner* lower, TraceOwner* upper, TraceListNode_t** out) {
  TraceListOwner list;
  ErrorKind rc = ERR_OK;
  // GetEdgeCurves already refuses a mixed pair, but offsetting may change a curve afterwards, so
  // the test is made again here. The lower loop goes on the list first, and GetPlanOutline depends
  // on that order.
  if (TraceIsClosed(lower->trace) != 0 && TraceIsClosed(upper->trace) != 0) {
    rc = TraceListAppend(lower->trace, &list.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Released only after the append has worked: on a failure the holder still owns the trace and
    // frees it, and on success the list is its one owner.
    lower->Release();
    rc = TraceListAppend(upper->trace, &list.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    upper->Release();
  } else if (TraceIsClosed(lower->trace) != 0 || TraceIsClosed(upper->trace) != 0) {
    return ErrorFail(ERR_FAILED, kSrc);
  } else {
    // The upper curve's vertices are moved into the lower curve, so a single trace goes on the
    // list.
    rc = CloseStrip(lower->trace, &upper->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = TraceListAppend(lower->trace, &list.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    lower->Release();
  }
  *out = list.Release();
  return ERR_OK;
}

// The trace offset by the distance on its right, about the normal: exactly
// one trace, which replaces it.
ErrorKind OffsetOne(TraceOwner* curve, const Vec3_t& normal, double distance, double tolerance) {
  CvFrame_t local{};
  // This moves the curve itself into the local frame as well as giving the frame back. If a later
  // step fails the curve stays there, so the caller must drop it, as GetOffsetEdgeCurves does.
  ErrorKind rc = TraceToLocalFrame(curve->trace, &normal, &local);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner offsets;
  rc = TraceOffsetTrace(0, distance, tolerance, &tolerance, curve->trace, &offsets.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // An offset may vanish or fall into several pieces. The holder has room for one trace, so any
  // other count is a failure and not a silent choice of one piece.
  if (offsets.list == nullptr || BsListCount(offsets.list) != 1) return ErrorFail(ERR_FAILED, kSrc);
  // The offset was made in local coordinates; this takes it back to where the curve came from.
  TraceListTransform(1, &local, offsets.list);
  RingDestroy(&curve->trace);
  curve->trace = offsets.list->trace;
  // The node lets go of the trace, so the list's cleanup does not free what the curve now owns.
  offsets.list->trace = nullptr;
  return ERR_OK;
}

}  // namespace

// ---- Parts ----

CMachCornerFeaturePart::CMachCornerFeaturePart()
    : lowerCurve(nullptr),
      upperCurve(nullptr),
      startCurve(nullptr),
      endCurve(nullptr),
      upperSideFlag(false),
      lowerSideFlag(false) {}

// The part takes over the four traces and the boundary parts and frees them in its destructor. The
// vector is copied but the objects in it are not, so the caller must not delete them afterwards.
CMachCornerFeaturePart::CMachCornerFeaturePart(Trace_t* lower, bool lowerSide, Trace_t* upper, bool upperSide,
                                               Trace_t* start, Trace_t* end,
                                               const std::vector<CMachFeature3DBoundaryPart*>& boundary)
    : lowerCurve(lower),
      upperCurve(upper),
      startCurve(start),
      endCurve(end),
      boundaryParts(boundary),
      upperSideFlag(upperSide),
      lowerSideFlag(lowerSide) {}

CMachCornerFeaturePart::~CMachCornerFeaturePart() {
  RingDestroy(&lowerCurve);
  RingDestroy(&upperCurve);
  RingDestroy(&startCurve);
  RingDestroy(&endCurve);
  for (CMachFeature3DBoundaryPart* part : boundaryParts) delete part;
}

ErrorKind CMachCornerFeaturePart::Write(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!StreamPutI32(stream, kMachCornerPartVersion)) return ErrorFail(ERR_WRITE, kSrc);
  // The stored order is upper, lower, start, end, which is not the order of the constructor's
  // arguments. Read walks the same order, and since a curve record does not say which curve it is,
  // a change on one side would swap curves unnoticed.
  for (const Trace_t* curve : {upperCurve, lowerCurve, startCurve, endCurve}) {
    const ErrorKind rc = WriteCurve(stream, curve);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (!StreamPutI32(stream, static_cast<int32_t>(boundaryParts.size()))) return ErrorFail(ERR_WRITE, kSrc);
  for (CMachFeature3DBoundaryPart* part : boundaryParts) {
    if (part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
    if (!StreamPutI32(stream, part->GetPartType())) return ErrorFail(ERR_WRITE, kSrc);
    const ErrorKind rc = part->Write(stream);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Filled by position, so the order must stay that of PartFlags: lower first, then upper.
  const PartFlags flags{lowerSideFlag ? 1 : 0, upperSideFlag ? 1 : 0};
  const ErrorKind rc = RecordWrite(&kPartFlagDesc, kLayout, stream, &flags);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachCornerFeaturePart::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  if (version < kPartVersionCurveOnly || version > kMachCornerPartVersion) return ErrorFail(ERR_READ, kSrc);
  ErrorKind rc = ERR_OK;
  // A record of version 1 ends after its one boundary part. The other curves and both side flags
  // keep the values they had, which are null and false in a newly made part.
  if (version == kPartVersionCurveOnly) {
    rc = ReadCurve(stream, &lowerCurve);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = ReadBoundaryPart(stream, &boundaryParts);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  for (Trace_t** curve : {&upperCurve, &lowerCurve, &startCurve, &endCurve}) {
    rc = ReadCurve(stream, curve);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // A record newer than version 1 but older than the current one has no count word and holds
  // exactly one boundary part, hence the starting value. A count of 0 is accepted in the current
  // version.
  int32_t count = 1;
  if (version == kMachCornerPartVersion && (!StreamGetI32(stream, &count) || count < 0)) {
    return ErrorFail(ERR_READ, kSrc);
  }
  // Each boundary part is made as its record arrives: a count the data
  // cannot satisfy ends at the first short read.
  for (int32_t i = 0; i < count; ++i) {
    rc = ReadBoundaryPart(stream, &boundaryParts);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  PartFlags flags{};
  rc = RecordRead(&kPartFlagDesc, kLayout, RECORD_FORM_WIDE, stream, &flags);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  lowerSideFlag = flags.lowerSide == 1;
  upperSideFlag = flags.upperSide == 1;
  return ERR_OK;
}

// The box passed in is grown, not reset, so the caller must start it as empty or with what it
// wants to add to. Boundary parts do not count towards it.
ErrorKind CMachCornerFeaturePart::GetBox(const CvFrame_t* frame, Box_t* box) const {
  if (box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (const Trace_t* curve : {upperCurve, startCurve, lowerCurve, endCurve}) {
    if (!HasVertex(curve)) continue;
    Box_t one{};
    BoxInitEmpty(&one);
    TraceBoxInFrame(frame, curve, &one);
    BoxUnion(box, &one, box);
  }
  return ERR_OK;
}

// Takes the range from one curve and the height. A lower curve at 2 to 3 with height 10 gives 2 to
// 13, and an upper curve at 12 to 13 gives the same 2 to 13 when there is no lower one. If both
// exist, the upper curve is not looked at.
ErrorKind CMachCornerFeaturePart::RangeFromCurves(const CvFrame_t* frame, const Vec3_t& axis, double height,
                                                  double* bottom, double* top) const {
  if (bottom == nullptr || top == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *bottom = DBL_MAX;
  *top = -DBL_MAX;
  const bool lower = HasVertex(lowerCurve);
  // Success with an inverted range: its limits drop out of a later min and max, so such a result
  // does not disturb a union.
  if (!lower && !HasVertex(upperCurve)) return ERR_OK;
  CvFrame_t f{};
  const ErrorKind rc = RangeFrame(frame, axis, &f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t box{};
  BoxInitEmpty(&box);
  TraceBoxInFrame(&f, lower ? lowerCurve : upperCurve, &box);
  if (lower) {
    *bottom = box.min[2];
    *top = box.max[2] + height;
  } else {
    *top = box.max[2];
    *bottom = box.min[2] - height;
  }
  return ERR_OK;
}

// ---- The corner feature ----

CMachCornerFeature::CMachCornerFeature() : axis{0, 0, 0}, chainGap(kMachCornerDefaultChainGap) {}

CMachCornerFeature::CMachCornerFeature(const Vec3_t& axisIn, double chainGapIn) : axis(axisIn), chainGap(chainGapIn) {}

// Takes over the parts and sets the caller's entries to null, so the two sides cannot both delete
// them. The caller's vector keeps its length, and entries that were null are left out here.
CMachCornerFeature::CMachCornerFeature(std::vector<CMachCornerFeaturePart*>* list, const Vec3_t& axisIn,
                                       double chainGapIn)
    : axis(axisIn), chainGap(chainGapIn) {
  if (list == nullptr) return;
  for (CMachCornerFeaturePart*& part : *list) {
    if (part != nullptr) parts.push_back(part);
    part = nullptr;
  }
}

CMachCornerFeature::~CMachCornerFeature() {
  for (CMachCornerFeaturePart* part : parts) delete part;
}

// The feature owns the part from here on and deletes it in its destructor. The result is the
// number of parts after the call, also when null was passed and nothing was added.
size_t CMachCornerFeature::AddPart(CMachCornerFeaturePart* part) {
  if (part != nullptr) parts.push_back(part);
  return parts.size();
}

ErrorKind CMachCornerFeature::Write(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!StreamPutI32(stream, kMachCornerRecordVersion)) return ErrorFail(ERR_WRITE, kSrc);
  ErrorKind rc = CMachFeature::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const CornerCount count{static_cast<int64_t>(parts.size())};
  rc = RecordWrite(&kCornerCountDesc, kLayout, stream, &count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The parts' order is kept in the stream. It matters after reading too, because ChainedCurve
  // joins curves in that order.
  for (CMachCornerFeaturePart* part : parts) {
    rc = WritePart(stream, part);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const CornerTail tail{axis, chainGap};
  rc = RecordWrite(&kCornerTailDesc, kLayout, stream, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Parts are added behind those already held. After a failure the feature keeps and owns the parts
// read so far, while the axis and gap still have their old values.
ErrorKind CMachCornerFeature::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  if (version != kMachCornerRecordVersion) return ErrorFail(ERR_READ, kSrc);
  ErrorKind rc = CMachFeature::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  CornerCount count{};
  rc = RecordRead(&kCornerCountDesc, kLayout, RECORD_FORM_WIDE, stream, &count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The count is unsigned; parts are made as their records arrive, so an
  // absurd count ends at the first short read.
  const uint64_t total = static_cast<uint64_t>(count.count);
  for (uint64_t i = 0; i < total; ++i) {
    CMachCornerFeaturePart* part = nullptr;
    rc = ReadPart(stream, &part);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    parts.push_back(part);
  }
  CornerTail tail{};
  rc = RecordRead(&kCornerTailDesc, kLayout, RECORD_FORM_WIDE, stream, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  axis = tail.axis;
  chainGap = tail.chainGap;
  return ERR_OK;
}

// Puts the kind word in front of the part's record; ReadPart checks that word before it makes an
// object.
ErrorKind CMachCornerFeature::WritePart(FILE* stream, CMachCornerFeaturePart* part) {
  if (NoStream(stream) || part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!StreamPutI32(stream, kMachCornerPartKind)) return ErrorFail(ERR_WRITE, kSrc);
  const ErrorKind rc = part->Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachCornerFeature::ReadPart(FILE* stream, CMachCornerFeaturePart** part) {
  if (NoStream(stream) || part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *part = nullptr;
  int32_t kind = 0;
  if (!StreamGetI32(stream, &kind)) return ErrorFail(ERR_READ, kSrc);
  if (kind != kMachCornerPartKind) return ErrorFail(ERR_READ, kSrc);
  CMachCornerFeaturePart* made = NewPart();
  if (made == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = made->Read(stream);
  if (rc != ERR_OK) {
    // The output is still null here, so the caller has nothing to free after a failure.
    delete made;
    return ErrorFail(rc, kSrc);
  }
  *part = made;
  return ERR_OK;
}

ErrorKind CMachCornerFeature::GetBodyBox(double, const CvFrame_t* frame, Box_t* box) {
  if (box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  BoxInitEmpty(box);
  for (const CMachCornerFeaturePart* part : parts) {
    Box_t one{};
    BoxInitEmpty(&one);
    // The result can be ignored, since GetBox fails only for a null box. A part without curves
    // leaves the box empty.
    part->GetBox(frame, &one);
    BoxUnion(box, &one, box);
  }
  return ERR_OK;
}

// Without parts the result is DBL_MAX and -DBL_MAX with success, so callers must not take the
// difference as a height before they know that there are parts.
ErrorKind CMachCornerFeature::GetZRange(const CvFrame_t* frame, double* bottom, double* top) {
  if (bottom == nullptr || top == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *bottom = DBL_MAX;
  *top = -DBL_MAX;
  for (CMachCornerFeaturePart* part : parts) {
    double low = 0, high = 0;
    const ErrorKind rc = part->GetZRange(frame, axis, &low, &high);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *bottom = std::min(*bottom, low);
    *top = std::max(*top, high);
  }
  return ERR_OK;
}

void CMachCornerFeature::GetAxis(Vec3_t* direction) {
  if (direction != nullptr) *direction = axis;
}

ErrorKind CMachCornerFeature::BuildCurves(double) {
  TraceListOwner outline;
  ErrorKind rc = GetOutlineTraces(nullptr, &outline.list, false);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* node = outline.list;
  // The list is a ring, so the walk ends on coming back to its head. A successful outline has at
  // least one node, which is why the test may stand at the end.
  do {
    rc = TraceListAppend(node->trace, &curves);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The trace now belongs to the feature's curves. Clearing the node keeps the outline's cleanup
    // from freeing it, also when a later append fails.
    node->trace = nullptr;
    node = TraceListNext(node);
  } while (node != outline.list);
  return ERR_OK;
}

double CMachCornerFeature::GetMaxHeight() {
  double most = 0;
  for (CMachCornerFeaturePart* part : parts) most = std::max(most, part->GetHeight(axis));
  return most;
}

double CMachCornerFeature::GetMaxWidth() {
  double most = 0;
  for (CMachCornerFeaturePart* part : parts) most = std::max(most, part->GetWidth(axis));
  return most;
}

// Without parts this gives DBL_MAX, whereas the two maximum queries above give 0.
double CMachCornerFeature::GetMinWidth() {
  double least = DBL_MAX;
  for (CMachCornerFeaturePart* part : parts) least = std::min(least, part->GetMinWidth(axis));
  return least;
}

// A feature without parts answers 1 here and also 1 in NoPartUpperSideFlag, so the two answers are
// not opposites. With mixed parts both give 0.
int CMachCornerFeature::AllPartsUpperSideFlag() const {
  return std::all_of(parts.begin(), parts.end(), [](const CMachCornerFeaturePart* p) { return p->upperSideFlag; })
             ? 1
             : 0;
}

int CMachCornerFeature::NoPartUpperSideFlag() const {
  return std::none_of(parts.begin(), parts.end(), [](const CMachCornerFeaturePart* p) { return p->upperSideFlag; })
             ? 1
             : 0;
}

// ---- Curves ----

ErrorKind CMachCornerFeature::ChainedCurve(Chained which, const CvFrame_t* frame, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  Vec3_t shift{0, 0, 0};
  if (which == Chained::kRaisedLower) {
    double bottom = 0, top = 0;
    const ErrorKind rc = GetZRange(nullptr, &bottom, &top);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The shift is the height times the axis, so the axis must have length 1: height 5 along (0,
    // 0, 1) gives (0, 0, 5). Without parts the range is inverted and its difference would overflow
    // to infinity, hence the test.
    if (!parts.empty()) shift = geo::Scale(axis, std::fabs(top - bottom));
  }
  // Parts come in edge order, so each copy is first put behind the run of
  // the parts before it when the two meet within the gap (in linear time);
  // what is left apart is chained by nearest ends.
  TraceListOwner list;
  TraceOwner run;
  for (const CMachCornerFeaturePart* part : parts) {
    const Trace_t* curve = which == Chained::kUpper ? part->upperCurve : part->lowerCurve;
    if (curve == nullptr) continue;
    TraceOwner copy;
    ErrorKind rc = TraceCopy(curve, &copy.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The shift is in the feature's own coordinates, so it has to come before the change into the
    // frame.
    if (which == Chained::kRaisedLower) TraceTranslate(copy.trace, &shift);
    if (frame != nullptr) TraceTransform(0, frame, copy.trace);
    rc = JoinBehindRun(chainGap, &run, &copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // An empty holder means that the run took the copy. Otherwise the finished run goes on the
    // list and the copy starts the next run.
    if (copy.trace == nullptr) continue;
    rc = TraceListAppend(run.trace, &list.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Overwriting the run's pointer loses nothing, because the list took the old trace in the
    // append above.
    run.trace = copy.Release();
  }
  if (run.trace != nullptr) {
    const ErrorKind rc = TraceListAppend(run.trace, &list.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    run.Release();
  }
  // Reached when no part has the wanted curve; a feature without parts ends here too.
  if (list.list == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  ErrorKind rc = TraceListChain(chainGap, &list.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The callers need one connected curve. Pieces still further apart than the gap leave more than
  // one node, and that is a failure.
  if (list.list == nullptr || BsListCount(list.list) != 1 || list.list->trace == nullptr) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  *out = list.list->trace;
  list.list->trace = nullptr;
  return ERR_OK;
}

ErrorKind CMachCornerFeature::GetLowerCurve(const CvFrame_t* frame, Trace_t** out) {
  const ErrorKind rc = ChainedCurve(Chained::kLower, frame, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachCornerFeature::GetUpperCurve(const CvFrame_t* frame, Trace_t** out) {
  const ErrorKind rc = ChainedCurve(Chained::kUpper, frame, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachCornerFeature::GetRaisedLowerCurve(const CvFrame_t* frame, Trace_t** out) {
  const ErrorKind rc = ChainedCurve(Chained::kRaisedLower, frame, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Gives the chained lower and upper curves running alike, both closed or both open. The work is
// done in the feature's own coordinates, where the axis is valid, and the frame is applied at the
// end. The outputs stay null unless every step works.
ErrorKind CMachCornerFeature::GetEdgeCurves(const CvFrame_t* frame, Trace_t** lowerOut, Trace_t** upperOut,
                                            bool raised) {
  if (lowerOut == nullptr || upperOut == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *lowerOut = nullptr;
  *upperOut = nullptr;
  TraceOwner lower, upper;
  ErrorKind rc = raised ? GetRaisedLowerCurve(nullptr, &lower.trace) : GetLowerCurve(nullptr, &lower.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = GetUpperCurve(nullptr, &upper.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t start = TraceVertexPos(TraceFirstVertex(lower.trace));
  const bool lowerClosed = TraceIsClosed(lower.trace) != 0, upperClosed = TraceIsClosed(upper.trace) != 0;
  if (lowerClosed && upperClosed) {
    double lowerLength = 0, upperLength = 0;
    rc = TraceLength(lower.trace, &lowerLength);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = TraceLength(upper.trace, &upperLength);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Both loops get the same sign, chosen by length: lower 40 and upper 30 give 1, lower 30 and
    // upper 40 give -1, and equal lengths also give -1.
    const int32_t sign = lowerLength > upperLength ? 1 : -1;
    rc = TraceOrientAboutAxis(lower.trace, sign, axis);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = TraceOrientAboutAxis(upper.trace, sign, axis);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = TraceSetStartNearest(1, &start, upper.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else if (lowerClosed || upperClosed) {
    return ErrorFail(ERR_FAILED, kSrc);
  } else {
    Vec3_t lift{0, 0, 0};
    // The lower curve is lifted to the upper one's level for the comparison, so the distances
    // between ends show the gap seen along the axis and not the height. A raised curve is already
    // there.
    if (!raised) {
      double bottom = 0, top = 0;
      rc = GetZRange(nullptr, &bottom, &top);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      lift = geo::Scale(axis, std::fabs(top - bottom));
      TraceTranslate(lower.trace, &lift);
    }
    CvFrame_t local{};
    rc = TraceToLocalFrame(lower.trace, &axis, &local);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The upper curve goes into the frame taken from the lower one, so that ends and sides are
    // compared in the same coordinates.
    TraceTransform(0, &local, upper.trace);
    // Numbers for the pairing test below: a lower curve (0,0) to (1,0) and an upper one (1,5) to
    // (3,5) give about 10.83 crosswise and 10.48 straight, so the upper is not turned, although
    // the lower end lies nearer to the upper start than to the upper end.
    const Vec3_t ls = TraceVertexPos(TraceFirstVertex(lower.trace));
    const Vec3_t le = TraceVertexPos(TraceLastVertex(lower.trace));
    const Vec3_t us = TraceVertexPos(TraceFirstVertex(upper.trace));
    const Vec3_t ue = TraceVertexPos(TraceLastVertex(upper.trace));
    // The upper curve runs the other way when its ends pair crosswise with
    // the lower curve's more closely. Both ends count: on a strip wider than
    // it is long the lower end alone can lie nearer the upper start of a
    // curve that already runs alike, and the outline would cross itself.
    if (geo::Dist(ls, ue) + geo::Dist(le, us) < geo::Dist(ls, us) + geo::Dist(le, ue)) RingReverse(upper.trace);
    // The point was read before the upper curve may have been reversed, but it is still one of
    // that curve's ends. Both curves are turned together, so they go on running alike while the
    // upper one changes to the other side of the lower.
    if (TracePointSide(&us, lower.trace) == -1) {
      RingReverse(lower.trace);
      RingReverse(upper.trace);
    }
    TraceTransform(1, &local, lower.trace);
    TraceTransform(1, &local, upper.trace);
    if (!raised) {
      // Undoes the lift, so that a curve not asked for as raised comes back at its own height.
      const Vec3_t back = geo::Scale(lift, -1);
      TraceTranslate(lower.trace, &back);
    }
  }
  if (frame != nullptr) {
    TraceTransform(0, frame, lower.trace);
    TraceTransform(0, frame, upper.trace);
  }
  rc = TraceRemoveVertices(kMachCornerRemoveTolerance, nullptr, nullptr, lower.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceRemoveVertices(kMachCornerRemoveTolerance, nullptr, nullptr, upper.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *lowerOut = lower.Release();
  *upperOut = upper.Release();
  return ERR_OK;
}

ErrorKind CMachCornerFeature::GetOutlineTraces(const CvFrame_t* frame, TraceListNode_t** out, bool raised) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  TraceOwner lower, upper;
  ErrorKind rc = GetEdgeCurves(frame, &lower.trace, &upper.trace, raised);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // GetEdgeCurves fails on a mixed pair, so when this is false both curves are closed and the
  // outline is two loops.
  const bool open = TraceIsClosed(lower.trace) == 0 && TraceIsClosed(upper.trace) == 0;
  if (raised || !open) {
    rc = OutlineOfCurves(&lower, &upper, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // Not raised: at most two end curves join the lower curve, then the upper
  // curve must.
  int joined = 0;
  // The start curves of all parts are tried before any end curve, and the count of two covers both
  // kinds together.
  for (bool starts : {true, false}) {
    for (const CMachCornerFeaturePart* part : parts) {
      if (joined >= 2) break;
      const Trace_t* end = starts ? part->startCurve : part->endCurve;
      if (!HasVertex(end)) continue;
      TraceOwner copy;
      rc = TraceCopy(end, &copy.trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (frame != nullptr) TraceTransform(0, frame, copy.trace);
      // An end curve that does not meet the lower curve is passed over without an error, as it may
      // belong to a joint between parts. Only a successful join counts towards the two.
      if (TraceJoinNearEnds(&lower.trace, &copy.trace, chainGap) == ERR_OK) ++joined;
    }
  }
  rc = TraceJoinNearEnds(&lower.trace, &upper.trace, chainGap);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner list;
  rc = TraceListAppend(lower.trace, &list.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  lower.Release();
  *out = list.Release();
  return ERR_OK;
}

// The raised form brings both edges to the same level. Two closed loops give two traces, of which
// the longer is returned; an open pair gives its one strip.
ErrorKind CMachCornerFeature::GetPlanOutline(const CvFrame_t* frame, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  TraceListOwner list;
  ErrorKind rc = GetOutlineTraces(frame, &list.list, true);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t count = BsListCount(list.list);
  TraceListNode_t* chosen = list.list;
  if (count == 2) {
    double first = 0, second = 0;
    rc = TraceLength(list.list->trace, &first);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = TraceLength(TraceListNext(list.list)->trace, &second);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The list holds the lower loop first, so lengths 50 and 40 choose the lower one, while 40 and
    // 40 choose the upper.
    if (!(first > second)) chosen = TraceListNext(list.list);
  } else if (count != 1) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  *out = chosen->trace;
  // Taken off its node, so the list's cleanup frees the loop not chosen and leaves this one to the
  // caller.
  chosen->trace = nullptr;
  return ERR_OK;
}

ErrorKind CMachCornerFeature::GetOffsetEdgeCurves(const CvFrame_t* frame, Trace_t** lowerOut, Trace_t** upperOut,
                                                  double distance, double tolerance) {
  if (lowerOut == nullptr || upperOut == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *lowerOut = nullptr;
  *upperOut = nullptr;
  // Zero, negative, infinite and not-a-number values are all turned away before any curve is
  // built.
  if (!std::isfinite(distance) || !(distance > 0) || !std::isfinite(tolerance) || !(tolerance > 0)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  TraceOwner lower, upper;
  ErrorKind rc = GetEdgeCurves(frame, &lower.trace, &upper.trace, false);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t normal = axis;
  // The edge curves are already in the frame, so the axis has to be turned into it as well. It is
  // a direction, so the frame's origin plays no part.
  if (frame != nullptr) normal = geo::MulRows(frame->axes, axis);
  rc = OffsetOne(&lower, normal, distance, tolerance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The lower curve is offset in every case, the upper one when at least one part has its upper
  // side flag set. If none has, the upper curve is returned where it was.
  if (NoPartUpperSideFlag() == 0) {
    rc = OffsetOne(&upper, normal, distance, tolerance);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *lowerOut = lower.Release();
  *upperOut = upper.Release();
  return ERR_OK;
}

ErrorKind CMachCornerFeature::GetOffsetOutline(const CvFrame_t* frame, TraceListNode_t** out, double distance,
                                               double tolerance) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  TraceOwner lower, upper;
  ErrorKind rc = GetOffsetEdgeCurves(frame, &lower.trace, &upper.trace, distance, tolerance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The offset curves must still be both closed or both open, or this fails. The open pair becomes
  // a strip that relies on the curves running alike.
  rc = OutlineOfCurves(&lower, &upper, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachCornerFeature::UpperCurveNotLonger(int* notLonger) {
  if (notLonger == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceOwner lower, upper;
  // The raised curve is as long as the lower one, since a shift does not change lengths. Equal
  // lengths answer 1, and after a failure the caller's value is untouched.
  ErrorKind rc = GetRaisedLowerCurve(nullptr, &lower.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = GetUpperCurve(nullptr, &upper.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double lowerLength = 0, upperLength = 0;
  rc = TraceLength(lower.trace, &lowerLength);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceLength(upper.trace, &upperLength);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *notLonger = upperLength <= lowerLength ? 1 : 0;
  return ERR_OK;
}

ErrorKind TraceOrientAboutAxis(Trace_t* trace, int32_t sign, const Vec3_t& axis) {
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The frame below takes its origin from the first vertex, so an empty trace has to leave here.
  if (RingIsEmpty(trace) != 0) return ERR_OK;
  CvFrame_t frame{};
  frame.origin = TraceVertexPos(TraceFirstVertex(trace));
  ErrorKind rc = Mat3FromZAxis(&axis, &frame.axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The orientation is judged in a frame whose Z runs along the axis, so the sign means the same
  // however the axis is tilted.
  TraceTransform(0, &frame, trace);
  int32_t orientation = 0;
  rc = TraceOrientation(trace, &orientation);
  // An orientation of 0 differs from both 1 and -1, so a trace that reports it is reversed too.
  if (rc == ERR_OK && orientation != sign) RingReverse(trace);
  // Done before the error is looked at, so that the trace is back in its own coordinates even when
  // its orientation could not be found.
  TraceTransform(1, &frame, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

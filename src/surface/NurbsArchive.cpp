// Curve and surface records in the part archive.
#include "surface/NurbsArchive.h"

#include <new>

#include "base/record.h"
#include "base/ring.h"
#include "base/stream.h"
#include "nurbs/NlibRecord.h"
#include "surface/NurbsContext.h"
#include "surface/internal/NurbsConvert.h"
#include "trace/TraceArchive.h"

namespace {

const char kSrc[] = "src/NurbsArchive";

// The fewest bytes a curve record can take: three flags, a polygon of one
// pole, the degree, the knot count and the has-trace flag.
constexpr int64_t kMinCurveRecordBytes = 3 * 4 + 4 + 32 + 2 + 4 + 4;

// For returns that end in another call's result: success goes through unchanged, a failure is
// reported under this source's name as well.
ErrorKind Passed(ErrorKind rc) { return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc); }

// The bytes left in the stream, or -1 when it cannot tell.
int64_t BytesLeft(FILE* stream) {
  // The position is noted first and restored before the answer, so that the next read goes on
  // where the stream stood. -1 means an unknown size and must not be taken for an empty stream.
  const int32_t here = StreamTell(stream);
  if (here < 0 || StreamSeek(stream, 0, SEEK_END) != 0) return -1;
  const int32_t end = StreamTell(stream);
  if (StreamSeek(stream, here, SEEK_SET) != 0) return -1;
  return end < here ? -1 : int64_t{end} - here;
}

// The flags ahead of a curve's library payload, and those ahead of a
// surface's. The has-trace flag behind a curve's payload follows what the
// record holds and is written and read beside the trace.
using C = NurbsCurve_t;
// One table serves both RecordWrite and RecordRead, so a change here alters both sides together,
// and with them the record's layout. The count of 3 in the descriptor has to follow.
constexpr RecordField_t kCurveFlagFields[] = {
    RECORD_I32(C, rational),
    RECORD_I32(C, closed),
    RECORD_I32(C, periodic),
};
constexpr RecordDesc_t kCurveFlagsDesc = {"NurbsCurve_t flags", kCurveFlagFields, 3, sizeof(C)};
static_assert(RecordDescValid(kCurveFlagsDesc));

using S = NurbsSurface_t;
constexpr RecordField_t kSurfaceFlagFields[] = {
    RECORD_I32(S, rational), RECORD_I32(S, closedU), RECORD_I32(S, closedV),
    RECORD_I32(S, periodicU), RECORD_I32(S, periodicV),
};
constexpr RecordDesc_t kSurfaceFlagsDesc = {"NurbsSurface_t flags", kSurfaceFlagFields, 5, sizeof(S)};
static_assert(RecordDescValid(kSurfaceFlagsDesc));

// The one version of these records.
constexpr double kFlagsVersion = 0.0;

}  // namespace

// Writes flags, library curve, has-trace flag and then the trace, if there is one;
// NlibCurveRecordRead relies on this order. A composite without a library curve is refused here,
// as NlibCurveWrite writes it child by child.
ErrorKind NlibCurveRecordWrite(const NurbsCurve_t* record, FILE* stream) {
  if (record == nullptr || stream == nullptr || record->curve == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = RecordWrite(&kCurveFlagsDesc, kFlagsVersion, stream, record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = NlibWriteCurve(record->curve, stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t hasTrace = record->trace != nullptr ? 1 : 0;
  if (!StreamPutI32(stream, hasTrace)) return ErrorFail(ERR_WRITE, kSrc);
  if (hasTrace) rc = TraceArchiveWrite(kNurbsCurveTraceVersion, stream, record->trace);
  // Without a trace rc still holds the ERR_OK of the library curve's write.
  return Passed(rc);
}

ErrorKind NlibCurveRecordRead(FILE* stream, NurbsCurve_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (stream == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The flags come first in the stream, before there is a record to put them in, so they wait in a
  // local one.
  NurbsCurve_t flags{};
  ErrorKind rc = RecordRead(&kCurveFlagsDesc, kFlagsVersion, RECORD_FORM_WIDE, stream, &flags);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NlibContext* context = NlibDefaultContext();
  NlibCurve_t* curve = nullptr;
  rc = NlibReadCurve(stream, &curve, context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NurbsCurve_t* record = nullptr;
  rc = NlibCurveRecordNew(curve, &record);
  if (rc != ERR_OK) {
    // No record holds the curve yet, so it is released directly; after this point freeing the
    // record is enough.
    U_kilcur(curve, context);
    return ErrorFail(rc, kSrc);
  }
  // The record's context stays null: the default context.
  record->dimension = U_iscur3(curve) != 0 ? 3 : 2;
  // The dimension is worked out from the curve itself, while these three are taken over as
  // archived.
  record->rational = flags.rational;
  record->closed = flags.closed;
  record->periodic = flags.periodic;
  int32_t hasTrace = 0;
  // From here on a failure only sets rc, so that the common exit below frees the record.
  if (!StreamGetI32(stream, &hasTrace)) {
    rc = ERR_READ;
  } else if (hasTrace != 0) {
    rc = TraceArchiveRead(kNurbsCurveTraceVersion, stream, &record->trace);
  }
  if (rc != ERR_OK) {
    NlibCurveFree(record);
    return ErrorFail(rc, kSrc);
  }
  *out = record;
  return ERR_OK;
}

// Reads what NlibCurveWrite writes: a count of 0 announces one plain curve record, a positive
// count n a composite of n child records.
ErrorKind NlibCurveRecordListRead(FILE* stream, NurbsCurve_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (stream == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t count = 0;
  if (!StreamGetI32(stream, &count)) return ErrorFail(ERR_READ, kSrc);
  if (count == 0) return Passed(NlibCurveRecordRead(stream, out));
  const int64_t left = BytesLeft(stream);
  // A record takes at least 58 bytes, so with 580 bytes left a count of 10 passes and 11 is
  // refused before anything is allocated. With an unknown size only the sign is checked, and a
  // stream that is too short fails at the child it cannot supply.
  if (count < 0 || (left >= 0 && int64_t{count} > left / kMinCurveRecordBytes)) return ErrorFail(ERR_READ, kSrc);
  NurbsCurve_t* composite = new (std::nothrow) NurbsCurve_t{};
  if (composite == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // If the ring cannot be created, rc keeps the loop from running and the composite is freed
  // below.
  ErrorKind rc = RingCreate(sizeof(NurbsCurve_t*), &composite->children);
  for (int32_t k = 0; k < count && rc == ERR_OK; ++k) {
    NurbsCurve_t* child = nullptr;
    rc = NlibCurveRecordRead(stream, &child);
    if (rc == ERR_OK) {
      rc = RingAdd(composite->children, &child);
      // This child is not in the ring, so freeing the composite would not reach it.
      if (rc != ERR_OK) NlibCurveFree(child);
    }
  }
  if (rc != ERR_OK) {
    NlibCurveFree(composite);
    return ErrorFail(rc, kSrc);
  }
  *out = composite;
  return ERR_OK;
}

// The library curve decides the form: a record that has one is written as a plain curve, even if
// it has children too.
ErrorKind NlibCurveWrite(const NurbsCurve_t* curve, FILE* stream) {
  if (curve == nullptr || stream == nullptr || (curve->curve == nullptr && curve->children == nullptr)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (curve->curve != nullptr) {
    if (!StreamPutI32(stream, 0)) return ErrorFail(ERR_WRITE, kSrc);
    return Passed(NlibCurveRecordWrite(curve, stream));
  }
  if (!StreamPutI32(stream, RingCount(curve->children))) return ErrorFail(ERR_WRITE, kSrc);
  const RingNode_t* first = RingFirstNode(curve->children);
  for (const RingNode_t* node = first; node != nullptr;) {
    // Children are written without a count of their own, so composites do not nest: a child
    // without a library curve ends the write with ERR_BAD_ARG.
    const ErrorKind rc = NlibCurveRecordWrite(*static_cast<NurbsCurve_t* const*>(node->payload), stream);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    node = RingNodeNext(node);
    // The ring's nodes form a circle, so the walk ends on coming back to the first.
    if (node == first) break;
  }
  return ERR_OK;
}

// Five flags and then the library surface; unlike a curve record, nothing follows the payload.
ErrorKind NlibSurfaceWrite(const NurbsSurface_t* surface, FILE* stream) {
  if (surface == nullptr || stream == nullptr || surface->surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RecordWrite(&kSurfaceFlagsDesc, kFlagsVersion, stream, surface);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return Passed(NlibWriteSurface(surface->surface, stream));
}

ErrorKind NlibSurfaceRecordRead(FILE* stream, NurbsSurface_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (stream == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  NurbsSurface_t flags{};
  ErrorKind rc = RecordRead(&kSurfaceFlagsDesc, kFlagsVersion, RECORD_FORM_WIDE, stream, &flags);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NlibSurface_t* surface = nullptr;
  rc = NlibReadSurface(stream, &surface);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NurbsSurface_t* record = nullptr;
  rc = NlibSurfaceRecordNew(surface, &record);
  if (rc != ERR_OK) {
    // NlibReadSurface takes no context, and a surface that no record took over is released in the
    // default one.
    U_kilsur(surface, NlibDefaultContext());
    return ErrorFail(rc, kSrc);
  }
  // Taken over as archived, not worked out again from the surface.
  record->rational = flags.rational;
  record->closedU = flags.closedU;
  record->closedV = flags.closedV;
  record->periodicU = flags.periodicU;
  record->periodicV = flags.periodicV;
  *out = record;
  return ERR_OK;
}

#include "trace/TraceArchive.h"

#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/record.h"
#include "base/stream.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"

namespace {

const char kSrc[] = "src/TraceArchive";

// A stored vertex: its point, and from the flags version on its flags.
using V = TraceVertex_t;
constexpr RecordField_t kVertexFields[] = {
    RECORD_F64(V, x),
    RECORD_F64(V, y),
    RECORD_F64(V, z),
    RECORD_I32(V, flags).From(kTraceArchiveFlagsVersion),
};
constexpr RecordDesc_t kVertexDesc = {"TraceVertex_t", kVertexFields, 4, sizeof(V)};
static_assert(RecordDescValid(kVertexDesc));

// The layout a version stores: a version that is not a number reads as an
// old one.
double VertexLayout(double version) { return version >= kTraceArchiveFlagsVersion ? kTraceArchiveFlagsVersion : 0.0; }

// With a replacement stream installed the FILE* is not used and may be null.
bool NoStream(FILE* stream) { return stream == nullptr && StreamGetOverride() == nullptr; }

}  // namespace

ErrorKind TraceArchiveWrite(double version, FILE* stream, const Trace_t* trace) {
  const int32_t n = trace == nullptr ? 0 : RingCount(trace);
  if (!StreamPutI32(stream, n)) return ErrorFail(ERR_WRITE, kSrc);
  if (n == 0) return ERR_OK;
  const RingNode_t* node = trace->nodes;
  do {
    TraceVertex_t v;
    TraceVertexLoad(trace, node, &v);
    const ErrorKind rc = RecordWrite(&kVertexDesc, VertexLayout(version), stream, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    node = RingNodeNext(node);
  } while (node != trace->nodes);
  return ERR_OK;
}

ErrorKind TraceArchiveWriteList(double version, FILE* stream, const TraceListNode_t* list) {
  const int32_t c = BsListCount(list);
  if (!StreamPutI32(stream, c)) return ErrorFail(ERR_WRITE, kSrc);
  if (c == 0) return ERR_OK;
  const TraceListNode_t* n = list;
  do {
    const ErrorKind rc = TraceArchiveWrite(version, stream, n->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind TraceArchiveRead(double version, FILE* stream, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (NoStream(stream)) return ERR_OK;
  int32_t n = 0;
  if (!StreamGetI32(stream, &n)) return ErrorFail(ERR_READ, kSrc);
  if (n <= 0) return ERR_OK;
  // Vertices are appended as they arrive, so a count that the stream cannot
  // back allocates no more than the data that is really there.
  TraceOwner t;
  ErrorKind rc = TraceCreate(&t.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t i = 0; i < n; ++i) {
    TraceVertex_t v{};
    rc = RecordRead(&kVertexDesc, VertexLayout(version), RECORD_FORM_WIDE, stream, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The lowest double marks a vertex without a height.
    if (v.z <= -DBL_MAX) v.z = 0.0;
    rc = TraceAddVertex(t.trace, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = t.Release();
  return ERR_OK;
}

ErrorKind TraceArchiveReadList(double version, FILE* stream, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (NoStream(stream)) return ERR_OK;
  int32_t c = 0;
  if (!StreamGetI32(stream, &c)) return ErrorFail(ERR_READ, kSrc);
  if (c <= 0) return ERR_OK;
  TraceListOwner list;
  for (int32_t i = 0; i < c; ++i) {
    Trace_t* trace = nullptr;
    ErrorKind rc = TraceArchiveRead(version, stream, &trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (trace == nullptr) continue;
    TraceCloseGapXY(kTraceArchiveCloseGap, trace);
    rc = TraceListAppend(trace, &list.list);
    if (rc != ERR_OK) {
      RingDestroy(&trace);
      return ErrorFail(rc, kSrc);
    }
  }
  *out = list.Release();
  return ERR_OK;
}

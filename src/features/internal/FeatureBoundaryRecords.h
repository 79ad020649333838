// The boundary and island parts of the records of the features whose shape
// is a 2D boundary with islands (prismatic pockets, planar faces), in their
// two forms:
//   traces:  int32 boundary flag and the boundary trace (trace-archive
//            version 8); int32 island flag and the island traces as a list
//   records: int32 boundary flag and the boundary's record; int32 island
//            count and each island's record
// A boundary read replaces the feature's; islands read are appended.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "features/MachFeatureBoundary.h"
#include "trace/TraceArchive.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"

namespace feature_records {

constexpr double kBoundaryTraceVersion = 8.0;

// The trace form's trace of a boundary: its boundary trace, or, for one that
// gives none (a point read from an older record), its first trace as it
// came. False when it has neither.
inline bool TraceOfBoundary(C2DMachFeatureBoundary* boundary, TraceOwner* out) {
  if (boundary->BuildBoundaryTrace(nullptr, &out->trace, false) == ERR_OK) return true;
  const auto part = std::find_if(boundary->parts.begin(), boundary->parts.end(),
                                 [](const MachFeatureBoundaryPart* q) { return q->trace != nullptr; });
  return part != boundary->parts.end() && TraceCopy((*part)->trace, &out->trace) == ERR_OK;
}

template <class Boundary>
ErrorKind WriteTraces(FILE* stream, Boundary* boundary, const std::vector<Boundary*>& islands, const char* src) {
  TraceOwner outer;
  const bool hasOuter = boundary != nullptr && boundary->BuildBoundaryTrace(nullptr, &outer.trace, false) == ERR_OK;
  if (!StreamPutI32(stream, hasOuter ? 1 : 0)) return ErrorFail(ERR_WRITE, src);
  ErrorKind rc = ERR_OK;
  if (hasOuter) {
    rc = TraceArchiveWrite(kBoundaryTraceVersion, stream, outer.trace);
    if (rc != ERR_OK) return ErrorFail(rc, src);
  }
  TraceListOwner list;
  for (Boundary* island : islands) {
    TraceOwner trace;
    if (!TraceOfBoundary(island, &trace)) continue;
    rc = TraceListAppend(trace.trace, &list.list);
    if (rc != ERR_OK) return ErrorFail(rc, src);
    trace.Release();
  }
  if (!StreamPutI32(stream, list.list == nullptr ? 0 : 1)) return ErrorFail(ERR_WRITE, src);
  if (list.list != nullptr) {
    rc = TraceArchiveWriteList(kBoundaryTraceVersion, stream, list.list);
    if (rc != ERR_OK) return ErrorFail(rc, src);
  }
  return ERR_OK;
}

template <class Boundary>
ErrorKind WriteRecords(FILE* stream, Boundary* boundary, const std::vector<Boundary*>& islands, const char* src) {
  if (!StreamPutI32(stream, boundary != nullptr ? 1 : 0)) return ErrorFail(ERR_WRITE, src);
  ErrorKind rc = ERR_OK;
  if (boundary != nullptr) {
    rc = boundary->Write(stream);
    if (rc != ERR_OK) return ErrorFail(rc, src);
  }
  if (!StreamPutI32(stream, static_cast<int32_t>(islands.size()))) return ErrorFail(ERR_WRITE, src);
  for (Boundary* island : islands) {
    rc = island->Write(stream);
    if (rc != ERR_OK) return ErrorFail(rc, src);
  }
  return ERR_OK;
}

// A boundary of one kind-1 part with the default tolerance and depth: the
// shape the trace form stores. The trace is destroyed when memory runs out.
template <class Boundary>
Boundary* BoundaryOfTrace(Trace_t* trace) {
  auto* b = new (std::nothrow) Boundary(kMachFeatureBoundaryTolerance, kMachFeatureBoundaryDepth, trace, 1);
  if (b == nullptr && trace != nullptr) RingDestroy(&trace);
  return b;
}

template <class Boundary>
ErrorKind ReadTraces(FILE* stream, Boundary** boundary, std::vector<Boundary*>* islands, const char* src) {
  int32_t flag = 0;
  if (!StreamGetI32(stream, &flag)) return ErrorFail(ERR_READ, src);
  if (flag != 0) {
    Trace_t* trace = nullptr;
    const ErrorKind rc = TraceArchiveRead(kBoundaryTraceVersion, stream, &trace);
    if (rc != ERR_OK) return ErrorFail(rc, src);
    Boundary* read = BoundaryOfTrace<Boundary>(trace);
    if (read == nullptr) return ErrorFail(ERR_NO_MEMORY, src);
    delete *boundary;
    *boundary = read;
  }
  if (!StreamGetI32(stream, &flag)) return ErrorFail(ERR_READ, src);
  if (flag == 0) return ERR_OK;
  TraceListOwner list;
  const ErrorKind rc = TraceArchiveReadList(kBoundaryTraceVersion, stream, &list.list);
  if (rc != ERR_OK) return ErrorFail(rc, src);
  if (list.list == nullptr) return ERR_OK;
  TraceListNode_t* node = list.list;
  do {
    Trace_t* trace = node->trace;
    node->trace = nullptr;
    Boundary* island = BoundaryOfTrace<Boundary>(trace);
    if (island == nullptr) return ErrorFail(ERR_NO_MEMORY, src);
    islands->push_back(island);
    node = TraceListNext(node);
  } while (node != list.list);
  return ERR_OK;
}

template <class Boundary>
ErrorKind ReadRecords(FILE* stream, Boundary** boundary, std::vector<Boundary*>* islands, const char* src) {
  int32_t flag = 0;
  if (!StreamGetI32(stream, &flag)) return ErrorFail(ERR_READ, src);
  if (flag != 0) {
    auto* read = new (std::nothrow) Boundary();
    if (read == nullptr) return ErrorFail(ERR_NO_MEMORY, src);
    const ErrorKind rc = read->Read(stream);
    if (rc != ERR_OK) {
      delete read;
      return ErrorFail(rc, src);
    }
    delete *boundary;
    *boundary = read;
  }
  int32_t count = 0;
  if (!StreamGetI32(stream, &count) || count < 0) return ErrorFail(ERR_READ, src);
  for (int32_t i = 0; i < count; ++i) {
    auto* island = new (std::nothrow) Boundary();
    if (island == nullptr) return ErrorFail(ERR_NO_MEMORY, src);
    const ErrorKind rc = island->Read(stream);
    if (rc != ERR_OK) {
      delete island;
      return ErrorFail(rc, src);
    }
    islands->push_back(island);
  }
  return ERR_OK;
}

}  // namespace feature_records

// Trace archive records: one trace, or one trace list, in the part archive,
// written and read field by field (little-endian, no tags, no padding)
// through the archive stream wrappers.
//
// A trace record is an int32 vertex count n (0 or less: no trace, nothing
// follows) and n vertex records: x, y, z as doubles and, from archive version
// 4 on, the int32 flags. A list record is an int32 count and that many trace
// records; a node without a trace is written as an empty trace record.
#pragma once

#include <cstdio>

#include "trace/trace.h"

// Archive versions from this one on carry the vertex flags.
constexpr double kTraceArchiveFlagsVersion = 4.0;
// Ends of a trace read from a list that lie this close in XY are joined.
constexpr double kTraceArchiveCloseGap = 1e-12;

ErrorKind TraceArchiveWrite(double version, FILE* stream, const Trace_t* trace);
ErrorKind TraceArchiveWriteList(double version, FILE* stream, const TraceListNode_t* list);
// *out receives a new trace only when the record holds at least one vertex.
ErrorKind TraceArchiveRead(double version, FILE* stream, Trace_t** out);
// *out receives a new list, null when every record was empty.
ErrorKind TraceArchiveReadList(double version, FILE* stream, TraceListNode_t** out);

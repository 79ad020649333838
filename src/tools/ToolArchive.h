// Archive records of milling and hole-making tools: one fixed binary record
// per tool, described by a field table (base/record.h) that the reader and
// the writer walk (little-endian, no tags, through the archive stream
// wrappers), and lists as an int32 count followed by records.
//
// Two text forms exist: UTF-16 (written and read) and 8-bit Windows-1252
// (read only, from older files and tool lists). Which fields a record holds
// depends on the archive version the caller passes: the writer always
// writes every field, the readers read what the version carries, rebuild the
// derived values and outlines through the record's refill and then put the
// stored change stamp back. A version that is not a number reads the oldest
// layout.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "tools/DTool.h"
#include "tools/mtool.h"

// Bytes of the records in the UTF-16 form (the milling record without the
// user-defined extension).
enum : int32_t {
  MTOOL_ARCHIVE_RECORD_SIZE = 3234,
  DTOOL_ARCHIVE_RECORD_SIZE = 3250,
};

// Archive version of the trace record that carries a user-defined outline.
constexpr double kMToolOutlineTraceVersion = 5.0;

// A null record writes nothing and returns 0.
ErrorKind MToolArchiveWrite(FILE* stream, const MTool_t* tool);
// A null stream gives 0 and no record. ERR_READ on a short read; nothing is
// handed out on failure.
ErrorKind MToolArchiveRead(double version, FILE* stream, MTool_t** out);
ErrorKind MToolArchiveReadNarrow(double version, FILE* stream, MTool_t** out);
// Records written by version 6 kept some radii at other places.
void MToolArchiveUpgradeV6(MTool_t* tool);

ErrorKind DToolArchiveWrite(FILE* stream, const DTool_t* tool);
ErrorKind DToolArchiveRead(double version, FILE* stream, DTool_t** out);
ErrorKind DToolArchiveReadNarrow(double version, FILE* stream, DTool_t** out);

// Count and records; nodes without a tool are not counted or written.
ErrorKind MToolListArchiveWrite(FILE* stream, const MToolListNode_t* list);
// ERR_BAD_ARG for a null stream, ERR_READ when the count cannot be read. A
// count below 1 gives 0 and leaves *out as it was; otherwise *out receives a
// new list, or nothing on failure. Records are read one at a time, so a
// count larger than the data allocates nothing ahead of it.
ErrorKind MToolListArchiveRead(double version, FILE* stream, MToolListNode_t** out);
ErrorKind MToolListArchiveReadNarrow(double version, FILE* stream, MToolListNode_t** out);
ErrorKind DToolListArchiveWrite(FILE* stream, const DToolListNode_t* list);
ErrorKind DToolListArchiveRead(double version, FILE* stream, DToolListNode_t** out);

// The plain-text trace file and the points file: the kernel's text exchange
// form of a trace list.
//
// A text trace file is an optional "VERSION 2.0" line followed by one block
// per trace: "REGION START", one "x,y,z" line per vertex (six decimals, ", 1"
// appended to an arc point) and "REGION END". Only positions and the arc bit
// travel. The reader also takes lower-case block words and POLYLINE blocks;
// it drops a block whose positions repeat those of a trace already in the
// list. A points file holds one "x,y,z" point per line and reads as one
// single-vertex trace per point.
//
// Paths are UTF-16; numbers are written and read independently of the process
// locale. The readers append new traces after those the list already holds;
// the list owns them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "trace/trace.h"

// A text trace file that could not be opened for reading or writing.
enum : ErrorKind { ERR_TEXT_OPEN = -8 };
// A write into a text trace file that fell short.
enum : ErrorKind { ERR_TEXT_WRITE = -16 };

// Lines longer than this many bytes are cut; the rest of such a line is
// skipped, not read as a line of its own.
constexpr int kTraceTextLineMax = 1023;

// Appends the traces of the file to *list. *droppedCount receives the number
// of blocks dropped as duplicates (set only on success). A version line other
// than "VERSION 2.0" fails with ERR_READ and leaves the list unchanged.
ErrorKind TraceReadTextFile(const char16_t* fileName, TraceListNode_t** list, int32_t* droppedCount);
// Appends one single-vertex trace per non-blank line of the file to *list; a
// line that does not start with a number holds no point and is skipped (their
// count goes to the log, base/log.h); past the first, a coordinate that is
// missing or does not parse is 0. On failure the list is not touched.
// ERR_EMPTY when the name is null or the file cannot be opened.
ErrorKind TraceReadPointsFile(const char16_t* fileName, TraceListNode_t** list);
// Creates or truncates the file: the version line, then one block per trace
// of the list that has vertices, in list order.
ErrorKind TraceWriteTextFile(const char16_t* fileName, const TraceListNode_t* list);
// Appends one block to the file (no version line). A null trace writes
// nothing and does not open the file.
ErrorKind TraceAppendTextFile(const char16_t* fileName, const Trace_t* trace);
// Writes one block into an open stream; a null trace writes nothing.
ErrorKind TraceWriteTextTrace(FILE* stream, const Trace_t* trace);

// The header of a CL document and the split of a document by operation.
//
// A CL document begins with command records that tell the posting engine and
// the text CL file which unit system and which tool are in use (MODE,
// CUTTER, LOADTL, PPRINT lines of the tool's comment, TLDATA); the motion
// follows a MOTION/START command. This module builds such a header from a
// tool, replaces the header of a document, splits a document that holds
// several operations at its MOPNM commands, and holds the small copy and move
// operations these use.
//
// Failures leave the documents as they were: a split that runs out of memory
// has taken no record off its source, a header that cannot be built leaves
// the old one in place.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "cls/CLS.h"

struct Tool_t;

// A new document named docName in the frame (origin, nine axis values by
// rows; null gives the zero origin and identity axes) holding the header:
// MODE/UNIT,4 (metric) or UNIT,1, then with a tool CUTTER, LOADTL, one
// PPRINT per line of its comment and TLDATA, then MOTION/START. With a tool
// the document also takes the tool name and the cutter slots. An existing
// *out is destroyed first; on failure *out is null and nothing is left.
ErrorKind ClsCreateWithHeader(int32_t metric, const char16_t* docName, const char16_t* toolName,
                              const Tool_t* tool, const Vec3_t* origin, const double* axes, ClsDocument_t** out);
// A new, empty document for part of an operation's toolpath: blank name and
// tool name, no tool, and the frame (origin and axes) of the operation's
// document. An existing *out is destroyed first. -2 for a null operation
// document or out, -7 out of memory (*out null).
ErrorKind ClsCreateForOperation(const ClsDocument_t* operation, ClsDocument_t** out);
// Replaces the records before the first MOTION/START by the header of the
// tool, in the unit of the document's first MODE command (metric for
// "UNIT,4"); without MOTION/START the new header goes before every record.
// The document takes the tool name and cutter slots. -9 for a null tool, -2
// for a null document; when the header cannot be built the document keeps
// its old one and the code is returned.
ErrorKind ClsReplaceHeader(const char16_t* toolName, const Tool_t* tool, ClsDocument_t* doc);

// The operation documents of a document that holds several operations, each
// starting at its MOPNM command; records before the first MOPNM are
// released. Document i gets the source's id and stamp, the source's name
// followed by i, and the frame of its first MSYS command (identity without
// one). The source is destroyed (*doc becomes null); *out receives a new
// pointer array, and the caller owns it and its documents. -2 for a null
// address, -9 for a null document, -7 out of memory (the source untouched).
ErrorKind ClsSplitByOperation(ClsDocument_t** doc, ArrayPtr_t** out);

// ClsSplitByOperation, then consecutive operations of one name (the text of
// their MOPNM command) joined into the first of them: the motion of each
// following one is appended with a transfer link (ClsAppendLinked) and the
// rest of it released. *docs receives the joined documents and *names, in
// the same order, each one's operation name (pointers into the document's
// MOPNM record; empty for none). The caller owns both arrays and the
// documents. A join that fails keeps the operation as a document of its own
// and its code is returned after the rest is done, so no motion is lost.
ErrorKind ClsSplitAndGroupByName(ClsDocument_t** doc, ArrayPtr_t** docs, ArrayPtr_t** names);

// The frame of the document's first MSYS command (origin, then the nine axis
// values by rows, comma-separated): 1, or 0 without such a command or when
// its text holds fewer than twelve numbers (origin and axes untouched).
int32_t ClsMsysFrame(const ClsDocument_t* doc, Vec3_t* origin, Mat3_t* axes);

// A new document with every header field of the source and no records (the
// same id). -7 out of memory (*copy null).
ErrorKind ClsCopyHeader(const ClsDocument_t* source, ClsDocument_t** copy);
// A detached copy of a record, made from the document's pool first.
ErrorKind ClsDuplicateRecord(const CLSToolOp_t* record, ClsDocument_t* doc, CLSToolOp_t** out);
// Appends every record of the source after the target's and empties the
// source; nothing for null documents or an empty source.
ErrorKind ClsMoveRecords(ClsDocument_t* source, ClsDocument_t* target);

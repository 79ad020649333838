// The binary toolpath stream: a CL document as kept inside the part archive.
//
// A plain little-endian sequence without tags or padding: the document
// header (724 bytes in the wide layouts, 436 in the 8-bit ones), a record
// count and the records, each its type code and the fields of its payload.
// Version 3 is written and read; versions 2 and 1, the 8-bit layout and the
// legacy 8-bit layout are read only. All fields go through the archive
// stream wrappers of base/stream.h, so a replacement stream installed by the
// host receives them; the FILE* is passed through (and may be null while a
// replacement is installed).
//
// Reading builds a new document record by record from the data itself: a
// count allocates nothing ahead, a short stream, a negative count, an
// unknown record code or a counted text running past the stream gives -18,
// and on any failure everything read is released and *out is untouched.
// Texts read back always end inside their field.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "cls/CLS.h"

// Bytes of the version-3 header including the record count.
constexpr int32_t kClsStreamHeaderBytes = 724;
// Units of a command's minor text that the stream keeps.
constexpr int32_t kClsStreamMinorUnits = 257;

// Writes the document in the version-3 layout. -17 when a write, tell or
// seek fails or the position leaves the 32-bit range; 0 without writing
// for a null document or stream.
ErrorKind ClsWriteStream(const ClsDocument_t* doc, FILE* stream);
// A cycle's nested block: the count and the records of codes 3, 10, 23, 8.
ErrorKind ClsWriteStreamCycle(FILE* stream, const ClsDocument_t* nested);

// Version 3 or 2 by the number, version 1 for any other value.
ErrorKind ClsReadStream(FILE* stream, int32_t version, ClsDocument_t** out);
ErrorKind ClsReadStreamV3(FILE* stream, ClsDocument_t** out);
ErrorKind ClsReadStreamV2(FILE* stream, ClsDocument_t** out);
ErrorKind ClsReadStreamV1(FILE* stream, ClsDocument_t** out);
ErrorKind ClsReadStreamNarrow(FILE* stream, ClsDocument_t** out);
ErrorKind ClsReadStreamNarrowRaw(FILE* stream, ClsDocument_t** out);
ErrorKind ClsReadStreamLegacy(FILE* stream, ClsDocument_t** out);
// A nested block; *out is null for the count 0. The new document takes the
// owner's frame.
ErrorKind ClsReadStreamCycle(FILE* stream, const ClsDocument_t* owner, ClsDocument_t** out);

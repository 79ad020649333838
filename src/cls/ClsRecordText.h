// Short text forms of CL records for inspecting an operation's CL data:
// ClsRecordText gives one record as a keyword and a parameter text, the two
// columns of a listing of the operation's records; ClsDumpText writes a whole
// document as plain APT-like lines. Both only read the document. Numbers are
// "%f" (six decimals) unless a format is named, whatever the process locale.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"

constexpr int kClsRecordKeywordCapacity = 32;
constexpr int kClsRecordParamsCapacity = 1024;

// The record's keyword and parameter text, cut to the buffers' capacities
// (32 and 1024 units, terminator included). Both are emptied first. Returns
// 1 when the record has a text form, 0 for a null record, a move with a
// coordinate that is not a number, and a type without text. The operation
// (may be null) gives the feeds and the spindle of the listing.
int32_t ClsRecordText(const Mop_t* mop, const CLSToolOp_t* record, char16_t* keyword, char16_t* params);

// One line per record, in list order; nothing for a null document or
// stream. ERR_WRITE when the stream reports a failed write.
ErrorKind ClsDumpText(const ClsDocument_t* doc, FILE* file);

// Archive records of machining operations and operation groups.
//
// Operation group record, current layout (little-endian): int32 id, name as
// 259 UTF-16 units, int32 setup type, notes as 1025 UTF-16 units, the nine
// axis values, the three origin values, int32 rotary direction, double angle,
// int32 auto-angle flag, int32 extra setting, int32 change mark as stored
// (id + 1 for a group marked changed), 576 pad bytes of '0'. Short layout of
// older archives: int32 id, name (259 UTF-16 units, or 259 bytes of
// Windows-1252 text in the narrow form), int32 setup type, 600 pad bytes.
// Flag block: int32 count (2), then bits 0x4 and 0x2 of the flags as int32
// 0 or 1. The reader takes as many values as the count gives, at most two
// (count 1 sets bit 0x4 only; values beyond the second stay in the stream),
// each value's lowest bit; the other bits of the flags stay.
//
// The operations of a group are stored by the caller as operation records;
// the group record does not hold them. Every byte goes through the archive
// stream wrappers (base/stream.h): with a replacement stream installed the
// file may be null.
//
// Writers: ERR_BAD_ARG (nothing written) without a stream or group, ERR_WRITE
// on a short write. Readers: ERR_BAD_ARG without a stream or out, ERR_NO_MEMORY,
// ERR_READ on a short read (pad included); a new group goes to out only on
// success. Flag blocks: ERR_EMPTY without a stream or group.
#pragma once

#include <cstdio>

#include "base/error.h"
#include "base/ring.h"
#include "cls/MopRecord.h"

class CSelectionRuleSet;

// Bytes of the pads of the group records.
constexpr int kMopGroupPadBytes = 576;
constexpr int kMopGroupShortPadBytes = 600;
// The byte the pads are filled with.
constexpr unsigned char kMopArchivePadByte = 0x30;

// A zero-filled group with the identity frame and a temporary simulation-state
// file record.
ErrorKind MopGroupCreate(MopGroup_t** out);
// Frees the temporary-file record, the operations ring (not the operations)
// and the group; nulls the handle.
void MopGroupFree(MopGroup_t** group);

ErrorKind MopGroupArchiveWrite(FILE* file, const MopGroup_t* group);
// A frame that is not right-handed reads as the identity frame; a stored
// change mark above id + 1 reads as id (unchanged).
ErrorKind MopGroupArchiveRead(FILE* file, MopGroup_t** out);
ErrorKind MopGroupArchiveWriteShort(FILE* file, const MopGroup_t* group);
ErrorKind MopGroupArchiveWriteShortCopy(FILE* file, const MopGroup_t* group);
ErrorKind MopGroupArchiveReadShort(FILE* file, MopGroup_t** out);
ErrorKind MopGroupArchiveReadShortCopy(FILE* file, MopGroup_t** out);
ErrorKind MopGroupArchiveReadShortNarrow(FILE* file, MopGroup_t** out);
ErrorKind MopGroupArchiveWriteFlags(FILE* file, const MopGroup_t* group);
ErrorKind MopGroupArchiveReadFlags(FILE* file, MopGroup_t* group);

// 1 when the change mark is above the id; 0 otherwise and for null.
int32_t MopGroupIsChanged(const MopGroup_t* group);

// Every operation of every group (and every child of those) gets its own
// copy of the rule set, replacing the set it had. ERR_BAD_ARG for a null ring
// or rules, or an empty set (nothing changed); the failure of a copy is
// returned, the operations handled before keep their new sets.
ErrorKind MopGroupsSetSelectionRules(const Ring_t* groups, const CSelectionRuleSet* rules);

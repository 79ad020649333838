// Archive records of machining operations and operation groups.
//
// Operation record of archive version 7 (little-endian): int32 id, name (259
// UTF-16 units), int32 type, notes (1025), part name (259), label (257),
// code (33) -- 3,674 bytes -- then the class section of the type's class,
// int32 toolpath flag and, when it is 1, the toolpath in the binary toolpath
// stream layout (ClsWriteStream). Class sections:
//   milling: int32 tool reference, int32 tool stamp, global parameters
//     (1288 bytes), pad 300, engage and retract (992), pad 600, then the
//     common tail;
//   hole making: tool reference, tool stamp, hole parameters (416), pad 300,
//     hole cycle (328), pad 300, then the common tail;
//   common tail: clearance (440), pad 300, feeds and speeds (the whole
//     632-byte record), pad 300, regions chunk (version 6.1), surfaces chunk
//     (version 7);
//   101: stamp, reverse flag, angle (double), indexing flag, indexing steps,
//     pad 288;
//   151, 152: origin block (3 + 9 doubles), fixture on, start, step, count of
//     the milling block's global parameters, pad 284;
//   300: id again, the four fixture values, pad 300, int32 child count;
//   301, 303, 304: int32 child count; other types nothing.
// Blocks are stored as laid out in memory; the surface sets of the milling
// block are not stored (they read back zero). Child counts are read and not
// kept: the children are records of their own.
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

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "cls/MopRecord.h"

class CSelectionRuleSet;

// Bytes of items 1 to 7 of the operation record.
constexpr int kMopRecordHeadBytes = 3674;
// A record the operation writers refuse: it holds blocks that the layout has
// no place for, which a save would lose.
constexpr ErrorKind ERR_MOP_NOT_STORED = -62;

// ---- Operation records -----------------------------------------------------------
// includeToolpath 0 stores no toolpath; otherwise the operation's, when it has
// one. ERR_BAD_ARG, nothing written, without a stream or operation or when a
// block the class section takes is missing (a missing surfaces holder is
// stored as an empty chunk); ERR_MOP_NOT_STORED, nothing written, for a
// turning record that holds any of its blocks (turning parameters or
// clearance, feeds, geometry list), which no section stores yet: the log
// names the operation and the blocks; ERR_WRITE on a short write (the file
// then holds a partial record); the sub-record writers' codes. A record of
// the legacy origin code 150 with a milling block is written as type 151
// with its origin block (a plain frame without one) and fixture values.
ErrorKind MopArchiveWrite(FILE* file, int32_t includeToolpath, const Mop_t* mop, int32_t toolRef);
// *toolRef (may be null) is -1 once the stream is known, then the stored tool
// reference of a milling or hole-making record. keepToolpath 0 reads the
// toolpath over and frees it. A type-101 toolpath takes the rotate block's
// reverse flag as its table direction; type 40 with the pattern kind set
// reads as 41. ERR_BAD_ARG without a stream or out; ERR_NO_MEMORY; ERR_READ on
// a short read, pads included; the sub-record readers' codes. On failure
// nothing is handed out.
ErrorKind MopArchiveRead(FILE* file, int32_t keepToolpath, int32_t* toolRef, Mop_t** out);
// Records of archive versions 6.1 and 6: as version 7 with these changes.
// Version 6.1: the feeds and speeds in the 352-byte earlier layout (converted
// as MopFeedsFromLegacy does), no surfaces chunk, no class-4 sections (types
// 300-304 are head and toolpath flag only). Version 6 in addition: global
// parameters 1192 bytes, engage and retract 912 bytes followed by one pad of
// 300, clearance 352 bytes (the rest of each block zero), the regions chunk of
// version 6, no origin section for types 151 and 152; the narrow form has
// Windows-1252 texts of as many bytes as the fields have units, the feeds in
// the 256-byte 8-bit layout and an 8-bit toolpath stream. Type 104 reads as
// 102 in these versions. Toolpaths of 6.1 are read in the layout
// ClsWriteStream writes; those of 6 with the version-1 readers.
ErrorKind MopArchiveWriteV61(FILE* file, int32_t includeToolpath, const Mop_t* mop, int32_t toolRef);
ErrorKind MopArchiveReadV61(FILE* file, int32_t keepToolpath, int32_t* toolRef, Mop_t** out);
ErrorKind MopArchiveReadV6(FILE* file, int32_t keepToolpath, int32_t* toolRef, Mop_t** out);
ErrorKind MopArchiveReadV6Narrow(FILE* file, int32_t keepToolpath, int32_t* toolRef, Mop_t** out);
// Records of the oldest layouts 1 to 4, read only: field by field with 8-bit
// texts (Windows-1252; at most the stored bytes up to the first zero byte, the
// field terminated), value lists into the blocks' offsets, spare runs read
// and discarded, an id list appended to the caller's array of 4-byte elements
// (cleared first; a negative count reads none) and a regions stamp. Layouts 1
// and 2 read every record as milling (the global double at byte 40 becomes
// 1.0); layouts 3 and 4 go by the class, and in classes 1 and 2 by the stored
// block kind (1 milling, 2 hole making, else neither); layout 3 starts the
// milling block from the metric defaults. Blocks of the record's class that
// the layout does not hold are given as a new operation of the class has
// them (metric milling defaults, the tool family's feeds, an origin block
// with the plain axes, the rest zero) and marked changed, so that every
// record read can be saved in the current layout. *toolRef receives the stored tool
// reference where the record holds one and is left alone otherwise. No type
// fix-up, no rotary direction. Toolpaths: 8-bit stream (layouts 1, 3, 4),
// version-1 stream (layout 2). ERR_BAD_ARG, nothing read, without a stream,
// toolRef, ids or out, or for ids of another element size; ERR_READ on a
// short read; the toolpath reader's code.
ErrorKind MopArchiveReadLegacy1(FILE* file, int32_t keepToolpath, int32_t* toolRef, Array_t* ids, Mop_t** out);
ErrorKind MopArchiveReadLegacy2(FILE* file, int32_t keepToolpath, int32_t* toolRef, Array_t* ids, Mop_t** out);
ErrorKind MopArchiveReadLegacy3(FILE* file, int32_t keepToolpath, int32_t* toolRef, Array_t* ids, Mop_t** out);
ErrorKind MopArchiveReadLegacy4(FILE* file, int32_t keepToolpath, int32_t* toolRef, Array_t* ids, Mop_t** out);
// Layout 5: the blocks as images of their older, shorter forms (global
// 1096 bytes, or 840 in the narrow form; engage and retract 392; hole
// parameters 112; hole cycle 24; clearance 56), each followed by 25 doubles
// and 25 int32 values read and discarded; class 3 as layout 4. The raw form
// copies its text bytes and the 352 feeds bytes unconverted (callers convert
// the feeds with MopFeedsFromLegacy), its ids are 16 bytes wide and its
// toolpath raw text; the narrow form converts its texts and the 256-byte
// feeds, its ids are 4 bytes wide up to archive version 5.0 and 16 above,
// its toolpath an 8-bit stream. A type-101 toolpath takes the rotate block's
// reverse flag; missing blocks of the record's class as in layouts 1 to 4.
// The id array's element size must be the layout's
// (ERR_BAD_ARG, nothing read, otherwise). The raw reader's second argument
// is not read.
ErrorKind MopArchiveReadLegacy5(FILE* file, int32_t unused, int32_t keepToolpath, int32_t* toolRef, Array_t* ids,
                                Mop_t** out);
ErrorKind MopArchiveReadLegacy5Narrow(FILE* file, double archiveVersion, int32_t keepToolpath, int32_t* toolRef,
                                      Array_t* ids, Mop_t** out);
// The layout with old type codes: 104-109 become 404-409, 111-114 become 100,
// 110, 120, 130, and 201 becomes 401, before anything else. Hole making:
// images as layout 5, topMode (holeParams byte 116) 1, the 560-byte 8-bit
// feeds; turning: the 928- and 312-byte parameter images, three 56-byte
// clearance parts whose code pairs are normalised by
// MopEngageRetractSwapTypes, the feeds with the two turning values; types 150
// and 151: an origin block whose stored point moves, as (z, x, y), into the
// origin point of a new milling block (fixture start 54, step 1), the type
// 150; milling types hold no blocks in the file and get the metric default
// blocks (the other classes as in layouts 1 to 4). *toolRef is -1 first; the toolpath (8-bit stream) is always kept.
// The id array has 4-byte elements.
ErrorKind MopArchiveReadOldCodes(FILE* file, int32_t* toolRef, Array_t* ids, Mop_t** out);
// The operation's flag block, as the group's.
ErrorKind MopArchiveWriteFlags(FILE* file, const Mop_t* mop);
ErrorKind MopArchiveReadFlags(FILE* file, Mop_t* mop);
// The list head: the number of operations of the ring (0 for null). The
// first and third arguments are not read.
ErrorKind MopListArchiveWrite(int32_t unused, FILE* file, int32_t unusedToo, const Ring_t* operations);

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

// The cutting-simulation engine's state written to a file and read back, so
// that each operation's state can be restored: the stock (its level set, cut
// marks, floor and clash tolerance), the tools it is cut with (bodies of
// revolution by their profiles, polygon tools by their soups and voxel
// sizes, turning tools by their inserts, each with its cutting mark) and the
// lathe (its axes and spindle angle).
//
// The block delimits itself: the 8 bytes "QLWCSENV", an int32 format version
// (kCsEnvFormat), a uint64 byte length of the whole block header included,
// then sections, each an int32 kind and an int64 byte length of what
// follows: the stock's own fields (kind 1), the level set (kind 2) and the
// cut marks (kind 3), one of each; then a tool section (kind 4) for each
// tool in the record's order and at most one lathe section (kind 5). A grid
// section holds the voxel size, the world place of index (0, 0, 0), the
// background, the tile and leaf counts, then each tile (origin, level,
// value, active) and each leaf (origin, the 512 bits of its active voxels
// and, for the level set, its 512 float values), little-endian. The cut
// marks hold no values. A tool section holds its kind, cutting mark, item
// count, a soup's voxel size and an insert's depth range, then the items:
// spans (start, centre, arc), triangles (three corners) or insert corners
// (axial, radial). Blocks of format 1 hold no tool or lathe section.
//
// CsEnvironmentRead reads one block from the stream's current position and
// never past its end, so a block can sit inside a part archive (the
// archive stream wrappers of base/stream.h are used). The block is checked
// before the stock is touched: magic, version, lengths, section kinds, the
// counts against the bytes left, the voxel size and background finite and
// above zero, the active voxels the counts imply within the engine's cap,
// tile levels 1 to 3, origins aligned to their node and inside the index
// range, no place given twice, every value finite and within the engine's
// coordinates; a tool is then made by its maker and the lathe from its
// values, and anything either refuses is a corrupt block. The stock takes
// the new state, and the record the new tools and lathe, only when the
// whole block has read and every object is made.
//
// A snapshot is a deep copy of the state held in memory; a restore puts a
// copy of it back (the snapshot stays usable).
//
// Ownership: the caller owns the stock, the tools and the lathe a record
// points at. A read or a restore that succeeds puts new tools and a new
// lathe (null when the block has none) in the record and frees nothing: the
// caller owns those too, and still owns what the record held before.
//
// Failures: ERR_BAD_ARG for a null handle or a record without a stock or
// with a null tool; ERR_READ (-18) for a short or corrupt block; ERR_WRITE
// (-17) on a short write; ERR_NO_MEMORY when memory runs out. Nothing
// changes on a failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/error.h"
#include "base/record.h"

struct CsLathe_t;
struct CsStock_t;
struct CsTool_t;
struct CsEnvironmentSnapshot_t;

inline constexpr char kCsEnvMagic[9] = "QLWCSENV";
constexpr int32_t kCsEnvFormat = 2;

// The engine's state one block carries.
struct CsEnvironment_t {
  CsStock_t *stock = nullptr;      // needed
  std::vector<CsTool_t *> tools;   // none or more
  CsLathe_t *lathe = nullptr;      // null: none
};

// The block's header after its magic, the same at every format: also the framing a
// session record of a part archive reads around a block.
struct CsEnvHead_t {
  int32_t format;
  int64_t length;
};
inline constexpr RecordField_t kCsEnvHeadFields[] = {
    RECORD_I32(CsEnvHead_t, format), RECORD_INT(CsEnvHead_t, length, 8)};
inline constexpr RecordDesc_t kCsEnvHeadDesc = {
    "environment block head", kCsEnvHeadFields, 2, sizeof(CsEnvHead_t)};
static_assert(RecordDescValid(kCsEnvHeadDesc));
constexpr int64_t kCsEnvHeaderBytes = 8 + 4 + 8;

ErrorKind CsEnvironmentWrite(const CsEnvironment_t *env, FILE *stream);
ErrorKind CsEnvironmentRead(FILE *stream, CsEnvironment_t *env);
ErrorKind CsEnvironmentSnapshot(const CsEnvironment_t *env,
                                CsEnvironmentSnapshot_t **out);
ErrorKind CsEnvironmentRestore(const CsEnvironmentSnapshot_t *snapshot,
                               CsEnvironment_t *env);
// Nulls the handle; null is nothing to do.
void CsEnvironmentSnapshotFree(CsEnvironmentSnapshot_t **snapshot);
// Frees the record's tools and lathe and empties them; the stock stays.
void CsEnvironmentFreeTools(CsEnvironment_t *env);

// The cutting-simulation engine's state of a stock written to a file and read
// back, so that each operation's stock can be restored: the level set, the
// cut marks, the floor and the clash tolerance.
//
// The block delimits itself: the 8 bytes "QLWCSENV", an int32 format version
// (kCsEnvFormat), a uint64 byte length of the whole block header included,
// then sections, each an int32 kind and an int64 byte length of what
// follows: the stock's own fields (kind 1), the level set (kind 2) and the
// cut marks (kind 3), one of each. A grid section holds the voxel size, the
// world place of index (0, 0, 0), the background, the tile and leaf counts,
// then each tile (origin, level, value, active) and each leaf (origin, the
// 512 bits of its active voxels and, for the level set, its 512 float
// values), little-endian. The cut marks hold no values.
//
// CsEnvironmentRead reads one block from the stream's current position and
// never past its end, so a block can sit inside a part archive (the
// archive stream wrappers of base/stream.h are used). The block is checked
// before the stock is touched: magic, version, lengths, section kinds, the
// counts against the bytes left, the voxel size and background finite and
// above zero, the active voxels the counts imply within the engine's cap,
// tile levels 1 to 3, origins aligned to their node and inside the index
// range, no place given twice, every value finite. The stock takes the new
// state only when the whole block has read.
//
// A snapshot is a deep copy of the state held in memory; a restore puts a
// copy of it back (the snapshot stays usable).
//
// Failures: ERR_BAD_ARG for a null handle; ERR_READ (-18) for a short or
// corrupt block; ERR_WRITE (-17) on a short write; ERR_NO_MEMORY when memory
// runs out. Nothing changes on a failure.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "base/record.h"

struct CsStock_t;
struct CsEnvironmentSnapshot_t;

inline constexpr char kCsEnvMagic[9] = "QLWCSENV";
constexpr int32_t kCsEnvFormat = 1;

// The block's header after its magic, at layout 1: also the framing a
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

ErrorKind CsEnvironmentWrite(CsStock_t *stock, FILE *stream);
ErrorKind CsEnvironmentRead(FILE *stream, CsStock_t *stock);
ErrorKind CsEnvironmentSnapshot(CsStock_t *stock,
                                CsEnvironmentSnapshot_t **out);
ErrorKind CsEnvironmentRestore(const CsEnvironmentSnapshot_t *snapshot,
                               CsStock_t *stock);
// Nulls the handle; null is nothing to do.
void CsEnvironmentSnapshotFree(CsEnvironmentSnapshot_t **snapshot);

// Operation records as a run of parts: each part a field table (base/record.h)
// walked over one block of the operation, or over the values the record holds
// outside it (the caller's record of values). The readers of every layout
// share the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "base/record.h"
#include "cls/MopRecord.h"

// A description of the record type from its table.
template <typename Rec, size_t N>
constexpr RecordDesc_t MopDesc(const char* name, const RecordField_t (&fields)[N]) {
  return RecordDesc_t{name, fields, static_cast<int32_t>(N), sizeof(Rec)};
}

// The first `bytes` bytes of a block stored as they lie in memory (the
// blocks of the operation records are stored so, or as images of their
// older, shorter forms).
constexpr RecordField_t MopImage(const char* name, size_t offset, size_t bytes) {
  return RecordInt(name, offset, bytes, 1, static_cast<int32_t>(bytes));
}

// One int32 value standing alone in a record: a count, a flag.
struct MopStoredInt {
  int32_t value;
};
inline constexpr RecordField_t kMopStoredIntFields[] = {RECORD_I32(MopStoredInt, value)};
inline constexpr RecordDesc_t kMopStoredIntDesc = MopDesc<MopStoredInt>("int32 value", kMopStoredIntFields);
static_assert(RecordDescValid(kMopStoredIntDesc));

// Reads one such value; the record reader's codes.
inline ErrorKind MopReadStoredInt(FILE* file, int32_t* value) {
  MopStoredInt v{0};
  const ErrorKind rc = RecordRead(&kMopStoredIntDesc, 0.0, RECORD_FORM_WIDE, file, &v);
  if (rc == ERR_OK) *value = v.value;
  return rc;
}

// Where the fields of a part live.
enum class MopBlock {
  kOperation,
  kValues,
  kMill,
  kGlobal,
  kEngage,
  kHoleParams,
  kHoleCycle,
  kClearance,
  kFeeds,
  kRotate,
  kOrigin,
  kRegions,
  kTurnParams,
  kTurnClearance,
};

struct MopPart {
  const RecordDesc_t* desc;
  MopBlock block;
};

// The block of the part; null when the operation has none.
const void* MopPartBlock(const Mop_t* mop, const void* values, MopBlock block);
// Reads the parts in order at the version and form, each block made
// zero-filled when the operation has none. ERR_NO_MEMORY; the record
// reader's codes.
ErrorKind MopPartsRead(const MopPart* parts, int count, double version, int32_t form, FILE* file, Mop_t* mop,
                       void* values);

template <size_t N>
ErrorKind MopPartsRead(const MopPart (&parts)[N], double version, int32_t form, FILE* file, Mop_t* mop,
                       void* values) {
  return MopPartsRead(parts, static_cast<int>(N), version, form, file, mop, values);
}

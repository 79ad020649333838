/*
 * Moves the size limits between the rule's members and the stream through SizesStored, a plain
 * struct described field by field in a record table. Write fills the struct and hands it to the
 * record writer; Read fills it from the members first, lets the record reader overwrite what the
 * version holds, then copies it back.
 */
#include "operations/internal/SelectionGeometrySizesRule.h"

#include "base/record.h"
#include "operations/internal/MopChunk.h"

namespace {

constexpr const char* kSrc = "src/SelectionGeometrySizesRule";

// The record version from which maxSideLength is stored.
constexpr int32_t kMaxSideLengthVersion = 2;

// The stored rule: the two switches a byte each, then the ranges.
struct SizesStored {
  uint8_t useDiameterRange, useBoxSideRange;
  double minDiameter, maxDiameter, minSideLength, maxSideLength;
};
using S = SizesStored;
// The rows stand in stored order. Version 1 takes 1 + 1 + 3 * 8 = 26 bytes, and the last row adds
// 8 from version 2, giving 34.
constexpr RecordField_t kSizesFields[] = {
    RECORD_INT(S, useDiameterRange, 1), RECORD_INT(S, useBoxSideRange, 1),
    RECORD_F64(S, minDiameter),         RECORD_F64(S, maxDiameter),
    RECORD_F64(S, minSideLength),       RECORD_F64(S, maxSideLength).From(kMaxSideLengthVersion),
};
// The 6 is the number of rows above and has to change with them.
constexpr RecordDesc_t kSizesDesc = {"CSelectionGeometrySizesRule", kSizesFields, 6, sizeof(S)};
static_assert(RecordDescValid(kSizesDesc));

}  // namespace

ErrorKind CSelectionGeometrySizesRule::Write(FILE* file) const {
  if (!MopChunkHasStream(file)) return ERR_WRITE;
  // The values are matched by position, so their order must follow the members of SizesStored;
  // true is stored as 1 and false as 0.
  const SizesStored stored{useDiameterRange_, useBoxSideRange_, minDiameter_, maxDiameter_, minSideLength_,
                           maxSideLength_};
  // Writing at the version of the newest field means maxSideLength is stored too, whatever version
  // the rule was read from.
  if (RecordWrite(&kSizesDesc, kMaxSideLengthVersion, file, &stored) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind CSelectionGeometrySizesRule::Read(int32_t version, FILE* file) {
  if (!MopChunkHasStream(file)) return ERR_READ;
  if (version < 1) return ERR_OK;
  // A version before the last field keeps the value it has.
  SizesStored stored{useDiameterRange_, useBoxSideRange_, minDiameter_, maxDiameter_, minSideLength_, maxSideLength_};
  // Reading into the local struct leaves the members untouched when the record breaks off.
  if (RecordRead(&kSizesDesc, version, RECORD_FORM_WIDE, file, &stored) != ERR_OK) return ErrorFail(ERR_READ, kSrc);
  // Any nonzero byte counts as true.
  useDiameterRange_ = stored.useDiameterRange != 0;
  useBoxSideRange_ = stored.useBoxSideRange != 0;
  minDiameter_ = stored.minDiameter;
  maxDiameter_ = stored.maxDiameter;
  minSideLength_ = stored.minSideLength;
  maxSideLength_ = stored.maxSideLength;
  return ERR_OK;
}

ErrorKind CSelectionGeometrySizesRule::CopyFrom(const CSelectionRuleBase* source) {
  if (source == nullptr || source->GetType() != GetType()) return ERR_FAILED;
  if (source == this) return ERR_OK;
  const auto* s = static_cast<const CSelectionGeometrySizesRule*>(source);
  useDiameterRange_ = s->useDiameterRange_;
  useBoxSideRange_ = s->useBoxSideRange_;
  minDiameter_ = s->minDiameter_;
  maxDiameter_ = s->maxDiameter_;
  minSideLength_ = s->minSideLength_;
  maxSideLength_ = s->maxSideLength_;
  return ERR_OK;
}

#include "operations/internal/SelectionGeometrySizesRule.h"

#include "operations/internal/MopChunk.h"
#include "operations/internal/SelectionRuleIo.h"

namespace {

constexpr const char* kSrc = "src/SelectionGeometrySizesRule";

// The record version from which maxSideLength is stored.
constexpr int32_t kMaxSideLengthVersion = 2;

}  // namespace

ErrorKind CSelectionGeometrySizesRule::Write(FILE* file) const {
  if (!MopChunkHasStream(file)) return ERR_WRITE;
  if (!SelectionPutBool(file, useDiameterRange_) || !SelectionPutBool(file, useBoxSideRange_) ||
      !StreamPutF64(file, minDiameter_) || !StreamPutF64(file, maxDiameter_) || !StreamPutF64(file, minSideLength_) ||
      !StreamPutF64(file, maxSideLength_)) {
    return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

ErrorKind CSelectionGeometrySizesRule::Read(int32_t version, FILE* file) {
  if (!MopChunkHasStream(file)) return ERR_READ;
  if (version < 1) return ERR_OK;
  if (!SelectionGetBool(file, &useDiameterRange_) || !SelectionGetBool(file, &useBoxSideRange_) ||
      !StreamGetF64(file, &minDiameter_) || !StreamGetF64(file, &maxDiameter_) || !StreamGetF64(file, &minSideLength_)) {
    return ErrorFail(ERR_READ, kSrc);
  }
  if (version >= kMaxSideLengthVersion && !StreamGetF64(file, &maxSideLength_)) return ErrorFail(ERR_READ, kSrc);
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

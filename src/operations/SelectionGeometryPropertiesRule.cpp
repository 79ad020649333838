/*
 * Stores the two shape switches in the operation's record, restores them, and copies them between
 * rules of equal type. Write and Read name the switches in the same order, open first, and that
 * order alone ties a stored byte to its member.
 */
#include "operations/internal/SelectionGeometryPropertiesRule.h"

#include "operations/internal/MopChunk.h"
#include "operations/internal/SelectionRuleIo.h"

namespace {

constexpr const char* kSrc = "src/SelectionGeometryPropertiesRule";

}  // namespace

ErrorKind CSelectionGeometryPropertiesRule::Write(FILE* file) const {
  if (!MopChunkHasStream(file)) return ERR_WRITE;
  if (!SelectionPutSwitches(file, std::array<bool, 2>{open_, closed_})) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind CSelectionGeometryPropertiesRule::Read(int32_t version, FILE* file) {
  if (!MopChunkHasStream(file)) return ERR_READ;
  // A version below 1 consumes nothing from the stream and leaves both switches as they were.
  if (version < 1) return ERR_OK;
  if (!SelectionGetSwitches(file, std::array<bool*, 2>{&open_, &closed_})) return ErrorFail(ERR_READ, kSrc);
  return ERR_OK;
}

ErrorKind CSelectionGeometryPropertiesRule::CopyFrom(const CSelectionRuleBase* source) {
  // Equal types are what make the cast below valid.
  if (source == nullptr || source->GetType() != GetType()) return ERR_FAILED;
  if (source == this) return ERR_OK;
  const auto* s = static_cast<const CSelectionGeometryPropertiesRule*>(source);
  open_ = s->open_;
  closed_ = s->closed_;
  return ERR_OK;
}

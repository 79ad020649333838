/*
 * Stores the two outermost-boundary switches, restores them and copies them between rules of equal
 * type. Nothing here relates the two, so both may be set at once.
 */
#include "operations/internal/SelectionGeometryTopologyRule.h"

#include "operations/internal/MopChunk.h"
#include "operations/internal/SelectionRuleIo.h"

namespace {

constexpr const char* kSrc = "src/SelectionGeometryTopologyRule";

}  // namespace

ErrorKind CSelectionGeometryTopologyRule::Write(FILE* file) const {
  if (!MopChunkHasStream(file)) return ERR_WRITE;
  // The order here must match the pointer list in Read, or the two switches would change places on
  // loading.
  if (!SelectionPutSwitches(file, std::array<bool, 2>{onlyOutermost_, ignoreOutermost_})) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind CSelectionGeometryTopologyRule::Read(int32_t version, FILE* file) {
  if (!MopChunkHasStream(file)) return ERR_READ;
  // Nothing is consumed below version 1, and the switches keep their values.
  if (version < 1) return ERR_OK;
  if (!SelectionGetSwitches(file, std::array<bool*, 2>{&onlyOutermost_, &ignoreOutermost_})) {
    return ErrorFail(ERR_READ, kSrc);
  }
  return ERR_OK;
}

ErrorKind CSelectionGeometryTopologyRule::CopyFrom(const CSelectionRuleBase* source) {
  // A null source or one of another type is refused before any member changes.
  if (source == nullptr || source->GetType() != GetType()) return ERR_FAILED;
  if (source == this) return ERR_OK;
  const auto* s = static_cast<const CSelectionGeometryTopologyRule*>(source);
  onlyOutermost_ = s->onlyOutermost_;
  ignoreOutermost_ = s->ignoreOutermost_;
  return ERR_OK;
}

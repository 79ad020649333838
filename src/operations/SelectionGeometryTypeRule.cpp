/*
 * Stores one switch for each of seven kinds of geometry, restores them and copies them between
 * rules of equal type. The stored row has no names or count, so position alone identifies a kind.
 */
#include "operations/internal/SelectionGeometryTypeRule.h"

#include "operations/internal/MopChunk.h"
#include "operations/internal/SelectionRuleIo.h"

namespace {

constexpr const char* kSrc = "src/SelectionGeometryTypeRule";

}  // namespace

ErrorKind CSelectionGeometryTypeRule::Write(FILE* file) const {
  if (!MopChunkHasStream(file)) return ERR_WRITE;
  // Points come first and curves last; Read lists the same members in the same order, and a new
  // kind needs a place in both rows.
  const std::array<bool, 7> row{points_, lines_, rectangles_, polylines_, arcs_, circles_, curves_};
  if (!SelectionPutSwitches(file, row)) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind CSelectionGeometryTypeRule::Read(int32_t version, FILE* file) {
  if (!MopChunkHasStream(file)) return ERR_READ;
  if (version < 1) return ERR_OK;
  // Pointers let the reader set the members directly.
  const std::array<bool*, 7> row{&points_, &lines_, &rectangles_, &polylines_, &arcs_, &circles_, &curves_};
  if (!SelectionGetSwitches(file, row)) return ErrorFail(ERR_READ, kSrc);
  return ERR_OK;
}

ErrorKind CSelectionGeometryTypeRule::CopyFrom(const CSelectionRuleBase* source) {
  // The type check guards the cast below.
  if (source == nullptr || source->GetType() != GetType()) return ERR_FAILED;
  if (source == this) return ERR_OK;
  const auto* s = static_cast<const CSelectionGeometryTypeRule*>(source);
  points_ = s->points_;
  lines_ = s->lines_;
  rectangles_ = s->rectangles_;
  polylines_ = s->polylines_;
  arcs_ = s->arcs_;
  circles_ = s->circles_;
  curves_ = s->curves_;
  return ERR_OK;
}

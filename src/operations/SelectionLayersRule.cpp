/*
 * Keeps a list of layer names and stores it as an int32 count followed by one fixed-width record
 * per name. Names are cut to what the field holds both when added and when written. Reading and
 * copying append to the list, and neither looks for duplicates.
 */
#include "operations/internal/SelectionLayersRule.h"

#include <algorithm>
#include <cstring>

#include "base/record.h"
#include "operations/internal/MopChunk.h"

namespace {

constexpr const char* kSrc = "src/SelectionLayersRule";

// The longest name a field holds, without its terminator.
constexpr size_t kNameUnits = kSelectionLayerNameField - 1;

// A stored layer: its name in a field of fixed width.
struct LayerStored {
  char16_t name[kSelectionLayerNameField];
};
constexpr RecordField_t kLayerFields[] = {RECORD_TEXT16(LayerStored, name, kSelectionLayerNameField)};
constexpr RecordDesc_t kLayerDesc = {"selection layer", kLayerFields, 1, sizeof(LayerStored)};
static_assert(RecordDescValid(kLayerDesc));
// No field of the layer table depends on a version, so writer and reader share this one value.
constexpr double kLayerLayout = 0.0;

// Cuts at the first zero unit, then at kNameUnits. A name of a, b, zero, c becomes ab; one of
// kNameUnits + 1 units loses its last.
std::u16string Bounded(const std::u16string& name) {
  const size_t end = name.find(u'\0');
  std::u16string cut = name.substr(0, end == std::u16string::npos ? name.size() : end);
  if (cut.size() > kNameUnits) cut.resize(kNameUnits);
  return cut;
}

}  // namespace

ErrorKind CSelectionLayersRule::AddLayer(const std::u16string& name) {
  layers_.push_back(Bounded(name));
  return ERR_OK;
}

ErrorKind CSelectionLayersRule::Write(FILE* file) const {
  if (!MopChunkHasStream(file)) return ERR_WRITE;
  if (!StreamPutI32(file, static_cast<int32_t>(layers_.size()))) return ErrorFail(ERR_WRITE, kSrc);
  for (const std::u16string& name : layers_) {
    // The zero fill supplies the terminator and the padding: the cut name leaves at least one unit
    // of the field free.
    LayerStored stored{};
    const std::u16string cut = Bounded(name);
    std::copy(cut.begin(), cut.end(), stored.name);
    if (RecordWrite(&kLayerDesc, kLayerLayout, file, &stored) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

ErrorKind CSelectionLayersRule::Read(int32_t version, FILE* file) {
  if (!MopChunkHasStream(file)) return ERR_READ;
  if (version < 1) return ERR_OK;
  int32_t count = 0;
  // A negative count fails before any layer is read.
  if (!StreamGetI32(file, &count) || count < 0) return ErrorFail(ERR_READ, kSrc);
  for (int32_t i = 0; i < count; ++i) {
    LayerStored stored{};
    if (RecordRead(&kLayerDesc, kLayerLayout, RECORD_FORM_WIDE, file, &stored) != ERR_OK) {
      return ErrorFail(ERR_READ, kSrc);
    }
    // Appended at once, so names read before a later failure stay in the list.
    layers_.push_back(std::u16string(stored.name));
  }
  return ERR_OK;
}

ErrorKind CSelectionLayersRule::CopyFrom(const CSelectionRuleBase* source) {
  if (source == nullptr || source->GetType() != GetType()) return ERR_FAILED;
  // Besides saving work, this keeps the insert below from being given a range of the very vector
  // it grows, which std::vector does not allow.
  if (source == this) return ERR_OK;
  const auto* s = static_cast<const CSelectionLayersRule*>(source);
  // Copying a list holding A onto one that already holds A gives A twice.
  layers_.insert(layers_.end(), s->layers_.begin(), s->layers_.end());
  return ERR_OK;
}

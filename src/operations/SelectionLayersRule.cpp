#include "operations/internal/SelectionLayersRule.h"

#include <cstring>

#include "operations/internal/MopChunk.h"

namespace {

constexpr const char* kSrc = "src/SelectionLayersRule";

// The longest name a field holds, without its terminator.
constexpr size_t kNameUnits = kSelectionLayerNameField - 1;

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
    uint8_t field[kSelectionLayerNameField * 2] = {};
    const std::u16string cut = Bounded(name);
    for (size_t i = 0; i < cut.size(); ++i) {
      field[2 * i] = static_cast<uint8_t>(cut[i] & 0xFFu);
      field[2 * i + 1] = static_cast<uint8_t>(cut[i] >> 8);
    }
    if (StreamWrite(field, 1, sizeof(field), file) != sizeof(field)) return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

ErrorKind CSelectionLayersRule::Read(int32_t version, FILE* file) {
  if (!MopChunkHasStream(file)) return ERR_READ;
  if (version < 1) return ERR_OK;
  int32_t count = 0;
  if (!StreamGetI32(file, &count) || count < 0) return ErrorFail(ERR_READ, kSrc);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t field[kSelectionLayerNameField * 2];
    if (StreamRead(field, 1, sizeof(field), file) != sizeof(field)) return ErrorFail(ERR_READ, kSrc);
    std::u16string name;
    for (size_t u = 0; u < kNameUnits; ++u) {
      const char16_t c = static_cast<char16_t>(field[2 * u] | (field[2 * u + 1] << 8));
      if (c == u'\0') break;
      name.push_back(c);
    }
    layers_.push_back(name);
  }
  return ERR_OK;
}

ErrorKind CSelectionLayersRule::CopyFrom(const CSelectionRuleBase* source) {
  if (source == nullptr || source->GetType() != GetType()) return ERR_FAILED;
  if (source == this) return ERR_OK;
  const auto* s = static_cast<const CSelectionLayersRule*>(source);
  layers_.insert(layers_.end(), s->layers_.begin(), s->layers_.end());
  return ERR_OK;
}

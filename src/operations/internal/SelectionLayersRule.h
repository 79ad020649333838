// Selection rule 5: the layers whose geometry is selected, in order,
// duplicates allowed. Settings record: int32 count, then per name a field of
// 129 UTF-16 units holding at most 128 units and the terminating zero, zero
// past it.
#pragma once

#include <string>
#include <vector>

#include "operations/SelectionRules.h"

// Units of a stored layer-name field, the terminator included.
constexpr int kSelectionLayerNameField = 129;

class CSelectionLayersRule : public CSelectionRuleBase {
 public:
  SelectionRuleType GetType() const override { return SELECTION_RULE_LAYERS; }
  ErrorKind Write(FILE* file) const override;
  ErrorKind Read(int32_t version, FILE* file) override;
  ErrorKind CopyFrom(const CSelectionRuleBase* source) override;

  // Appends a copy of the name (cut to 128 units); 0.
  ErrorKind AddLayer(const std::u16string& name);
  void ClearLayers() { layers_.clear(); }
  const std::vector<std::u16string>& GetLayers() const { return layers_; }

 private:
  std::vector<std::u16string> layers_;
};

// Selection rule 6: the colours whose geometry is selected, no two equal,
// and a colour option kept with them. Settings record (from version 2):
// int32 option, int32 count, three bytes per colour.
#pragma once

#include <vector>

#include "base/colour.h"
#include "operations/SelectionRules.h"

class CSelectionColorsRule : public CSelectionRuleBase {
 public:
  SelectionRuleType GetType() const override { return SELECTION_RULE_COLORS; }
  ErrorKind Write(FILE* file) const override;
  ErrorKind Read(int32_t version, FILE* file) override;
  ErrorKind CopyFrom(const CSelectionRuleBase* source) override;

  int32_t GetColorOption() const { return colorOption_; }
  void SetColorOption(int32_t v) { colorOption_ = v; }
  // 0 after appending; -1 when an equal colour is present.
  ErrorKind AddColor(uint8_t red, uint8_t green, uint8_t blue);
  // -1 for an empty list, else removes every equal colour and gives 0.
  ErrorKind DeleteColor(uint8_t red, uint8_t green, uint8_t blue);
  void ClearColors() { colors_.clear(); }
  const std::vector<Rgb_t>& GetColors() const { return colors_; }

 private:
  int32_t colorOption_ = 0;
  std::vector<Rgb_t> colors_;
};

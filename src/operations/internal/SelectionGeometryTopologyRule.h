// Selection rule 4: only the outermost boundaries, or all but them (both
// off: no topology filter). Settings record: two bytes.
#pragma once

#include "operations/SelectionRules.h"

class CSelectionGeometryTopologyRule : public CSelectionRuleBase {
 public:
  SelectionRuleType GetType() const override { return SELECTION_RULE_GEOMETRY_TOPOLOGY; }
  ErrorKind Write(FILE* file) const override;
  ErrorKind Read(int32_t version, FILE* file) override;
  ErrorKind CopyFrom(const CSelectionRuleBase* source) override;

  bool GetOnlyOutermost() const { return onlyOutermost_; }
  void SetOnlyOutermost(bool v) { onlyOutermost_ = v; }
  bool GetIgnoreOutermost() const { return ignoreOutermost_; }
  void SetIgnoreOutermost(bool v) { ignoreOutermost_ = v; }

 private:
  bool onlyOutermost_ = false;
  bool ignoreOutermost_ = false;
};

// Selection rule 3: open and closed shapes. Settings record: two bytes.
#pragma once

#include "operations/SelectionRules.h"

// Two independent switches, both off in a new rule. The set reaches them through the base class,
// where GetType picks the stored code and allows a copy only between rules of this type.
class CSelectionGeometryPropertiesRule : public CSelectionRuleBase {
 public:
  SelectionRuleType GetType() const override { return SELECTION_RULE_GEOMETRY_PROPERTIES; }
  ErrorKind Write(FILE* file) const override;
  ErrorKind Read(int32_t version, FILE* file) override;
  ErrorKind CopyFrom(const CSelectionRuleBase* source) override;

  bool GetOpen() const { return open_; }
  void SetOpen(bool v) { open_ = v; }
  bool GetClosed() const { return closed_; }
  void SetClosed(bool v) { closed_ = v; }

 private:
  bool open_ = false;
  bool closed_ = false;
};

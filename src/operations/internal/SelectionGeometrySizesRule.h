// Selection rule 2: a diameter range for arcs and circles and a range of the
// side lengths of the bounding box. Settings record: two bytes and three
// doubles, and from version 2 maxSideLength (34 bytes).
#pragma once

#include "operations/SelectionRules.h"

class CSelectionGeometrySizesRule : public CSelectionRuleBase {
 public:
  SelectionRuleType GetType() const override { return SELECTION_RULE_GEOMETRY_SIZES; }
  ErrorKind Write(FILE* file) const override;
  ErrorKind Read(int32_t version, FILE* file) override;
  ErrorKind CopyFrom(const CSelectionRuleBase* source) override;

  bool GetUseDiameterRange() const { return useDiameterRange_; }
  void SetUseDiameterRange(bool v) { useDiameterRange_ = v; }
  bool GetUseBoxSideRange() const { return useBoxSideRange_; }
  void SetUseBoxSideRange(bool v) { useBoxSideRange_ = v; }
  double GetMinDiameter() const { return minDiameter_; }
  void SetMinDiameter(double v) { minDiameter_ = v; }
  double GetMaxDiameter() const { return maxDiameter_; }
  void SetMaxDiameter(double v) { maxDiameter_ = v; }
  double GetMinSideLength() const { return minSideLength_; }
  void SetMinSideLength(double v) { minSideLength_ = v; }
  double GetMaxSideLength() const { return maxSideLength_; }
  void SetMaxSideLength(double v) { maxSideLength_ = v; }

 private:
  bool useDiameterRange_ = false;
  bool useBoxSideRange_ = false;
  double minDiameter_ = 0.0;
  double maxDiameter_ = 0.0;
  double minSideLength_ = 0.0;
  double maxSideLength_ = 0.0;
};

// The "Multi Axis Motion" page of the property sheet (dialog 172): rotary
// axis letters, rotation-direction codes, the angle's scale factor, decimal
// places and trailing zeros, and the block templates of rotary linear and
// rapid moves with their samples.
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PP4AxisMotionModel.h"

class CPP4AxisMotion : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPP4AxisMotion();
  ~CPP4AxisMotion() override;

  bool UpdateData(bool saveAndValidate) override;
  void OnInitDialog() override;
  void OnSetActive() override;
  // Counts the change, rebuilds both samples and the trailing-zero enabling.
  void NotifySheetChanged() override;

  // "Standard" buttons 1193 (linear) and 1143 (rapid).
  void OnDefaultLinear();
  void OnDefaultRapid();
  // An arrow of the scale factor (1188).
  void StepScaleFactor(bool up);
  void UpdateSample();

  PP4AxisMotionModel m_model;

 private:
  void TakeTemplates();
};

// The "Motion" page of the property sheet (dialog 108): G codes and block
// templates of linear and rapid moves, the coordinate scale factors, decimal
// places and trailing zeros, and the cut macro before the plunge. Two samples
// show the templates expanded with their own G code.
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPMotionModel.h"

class CPPMotion : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPMotion();
  ~CPPMotion() override;

  bool UpdateData(bool saveAndValidate) override;
  void OnInitDialog() override;
  void OnSetActive() override;
  // Counts the change, rebuilds both samples and the trailing-zero enabling.
  void NotifySheetChanged() override;

  // "Standard" buttons 1141 (linear) and 1143 (rapid).
  void OnDefaultLinear();
  void OnDefaultRapid();
  // An arrow of the X (0), Y (1) or Z (2) scale factor.
  void StepScaleFactor(int axis, bool up);
  // Rebuilds both samples; `exchange` takes the controls into the model first.
  void UpdateSample(bool exchange = true);

  PPMotionModel m_model;

 private:
  void OnTemplateChanged();
  void OnRealChanged(int id);
  void TakeTemplates();
};

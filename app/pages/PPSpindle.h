// The "Spindle" page of the property sheet (dialog 109): spindle codes, the
// spindle block with its "Standard" button and sample, speed limits, scale
// factor and decimals. The rules live in PPSpindleModel; the page binds the
// dialog's controls to it.
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPSpindleModel.h"

class CPPSpindle : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPSpindle();

  PPSpindleModel m_model;

  bool UpdateData(bool saveAndValidate) override;
  void OnInitDialog() override;
  // The base change notification, then the record and the variables are
  // refreshed, the sample rebuilt and the trailing zeros switch enabled.
  void NotifySheetChanged() override;

  // "Standard": the default spindle block into the template edit (a counted
  // change), then the sample.
  void OnStandard();
  // Expands the template into the sample edit, after copying the sheet into
  // the record.
  void UpdateSample();
  void OnSetActive() override;
  // One step of the scale factor arrows (delta below zero: up).
  void OnScaleFactorSpin(int delta);

 private:
  // limits: false while the user types: every control that holds a value is
  // taken, one that does not (an emptied number) is left for later. With
  // limits, lengths and ranges are checked too and the first refusal stops
  // the exchange, as when the page is left or saved.
  bool Exchange(bool save, bool limits);
  // Takes the controls while the user types: quietly, without limits; a
  // refused value waits, in its control, for the page to be left or saved.
  void TakeTyped();
  void OnBlockChanged();
  void OnFilteredNumberChanged(int id);
  void EnableTrailingZeros();

  bool m_bTyping = false;
};

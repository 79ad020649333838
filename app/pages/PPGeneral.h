// The "General" page of the property sheet (dialog 107): reading start and
// stop characters, sequence numbers, absolute or incremental mode, units,
// delimiters, plus sign, comments, modal output and leading zeros. A change
// of units converts the Feed rate page's feed limits.
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPGeneralModel.h"

class CPPGeneral : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPGeneral();

  bool UpdateData(bool saveAndValidate) override;
  void OnInitDialog() override;
  void OnSetActive() override;
  void NotifySheetChanged() override;

  PPGeneralModel m_model;

 private:
  // The enabling steps; each takes the controls into the model first.
  void EnableSequence();
  void EnableLeadingZeros();
  void EnableMode();
  void EnableUnits();
  void EnableDelimiter();
  void EnableComment();
  // A radio group's click: counts only a changed choice.
  void OnModeClicked();
  void OnUnitsClicked();
  void OnDelimiterClicked();
};

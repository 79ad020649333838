// The "Helical/Spiral" page of the property sheet (dialog 174): arc codes of
// helical and spiral interpolation and one block template per type and
// plane. Two lists choose the combination that the code edits, the template
// edit and the sample show.
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPHelixSpiralModel.h"

class CPPHelixSpiral : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPHelixSpiral();
  ~CPPHelixSpiral() override;

  bool UpdateData(bool saveAndValidate) override;
  void OnInitDialog() override;
  void OnSetActive() override;
  // Counts the change and stores the shown codes and template into the
  // chosen combination; the sample stays until the choice is shown again.
  void NotifySheetChanged() override;

  // "Standard" (1141).
  void OnDefaultTemplates();
  // Shows the combination the lists choose, with its sample.
  void UpdateSample();

  PPHelixSpiralModel m_model;
};

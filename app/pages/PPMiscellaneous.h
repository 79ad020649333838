// The "Misc" page of the property sheet (dialog 133): coolant codes, the
// cutter compensation codes (shown greyed, carried back unchanged) and the
// work offset code. No sample.
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPMiscellaneousModel.h"

class CPPMiscellaneous : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPMiscellaneous();

  PPMiscellaneousModel m_model;

  bool UpdateData(bool saveAndValidate) override;
  void OnInitDialog() override;
  // Typing: the controls go into the model (lengths are checked when the
  // page is left or saved) and the change is counted.
  void NotifySheetChanged() override;

 private:
  // limits: false while the user types (lengths are checked when the page
  // is left or saved).
  bool Exchange(bool save, bool limits);
};

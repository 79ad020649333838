// The "Circle" page of the property sheet (dialog 159): arc codes, plane
// codes, output format, arc-centre convention, modal output, signed radius,
// arc-angle limit and one block template per plane, chosen in a list. The
// sample shows every arc code and plane code the settings allow.
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPCircleModel.h"

class CPPCircle : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPCircle();
  ~CPPCircle() override;

  bool UpdateData(bool saveAndValidate) override;
  void OnInitDialog() override;
  void OnSetActive() override;
  // Counts the change, takes the template edit into the selected plane's
  // template and rebuilds the sample.
  void NotifySheetChanged() override;

  // "Standard" (1141) and every change of the output format.
  void OnDefaultTemplates();
  // A click or key in the plane list.
  void OnPlaneSelected();
  void UpdateSample();
  // Takes the page's values and rebuilds the sample, counting no change.
  void TakeAndRefresh();

  PPCircleModel m_model;

 private:
  void EnableCenter();
  void OnFormatClicked();
  void OnCenterClicked();
};

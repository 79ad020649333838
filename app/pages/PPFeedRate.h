// The "Feed Rate" page of the property sheet (dialog 110): the feed code and
// its place, the feed block template with its sample, the feed limits, scale
// factors, decimal places and trailing zeros of linear and angular feeds, the
// feed-mode codes and inverse-time feed output.
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPFeedRateModel.h"

class CPPFeedRate : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPFeedRate();
  ~CPPFeedRate() override;

  bool UpdateData(bool saveAndValidate) override;
  void OnInitDialog() override;
  // Shows the model, which the General page's unit conversion may have
  // changed meanwhile; the sample is not rebuilt.
  void OnSetActive() override;
  // Counts the change, rebuilds the sample and the enabling.
  void NotifySheetChanged() override;

  // "Standard" (1141).
  void OnDefaultTemplate();
  // An arrow of FEEDRATE_ScaleFactor (1050), FEEDRATE_FeedScaleFactor (1158)
  // or FEEDRATE_ZScaleFactor (1056).
  void StepScaleFactor(int spinId, bool up);
  void UpdateSample();

  PPFeedRateModel m_model;

 private:
  void UpdateEnabling();
};

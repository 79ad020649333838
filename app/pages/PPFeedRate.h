// The "Feed Rate" page of the property sheet (dialog 110).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPFeedRateModel.h"

class CPPFeedRate : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPFeedRate();

  PPFeedRateModel m_model;
};

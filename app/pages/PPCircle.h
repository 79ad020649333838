// The "Circle" page of the property sheet (dialog 159).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPCircleModel.h"

class CPPCircle : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPCircle();

  PPCircleModel m_model;
};

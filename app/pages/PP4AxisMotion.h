// The "Multi Axis Motion" page of the property sheet (dialog 172).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PP4AxisMotionModel.h"

class CPP4AxisMotion : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPP4AxisMotion();

  PP4AxisMotionModel m_model;
};

// The "Motion" page of the property sheet (dialog 108).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPMotionModel.h"

class CPPMotion : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPMotion();

  PPMotionModel m_model;
};

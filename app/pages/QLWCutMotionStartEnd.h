// The "Cut Motion Start/End" page of the property sheet (dialog 181).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/QLWCutMotionStartEndModel.h"

class CQLWCutMotionStartEnd : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CQLWCutMotionStartEnd();

  QLWCutMotionStartEndModel m_model;
};

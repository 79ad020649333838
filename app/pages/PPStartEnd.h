// The "Start/End" page of the property sheet (dialog 160).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPStartEndModel.h"

class CPPStartEnd : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPStartEnd();

  PPStartEndModel m_model;
};

// The "Setup" page of the property sheet (dialog 175).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPSetupModel.h"

class CPPSetup : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPSetup();

  PPSetupModel m_model;
};

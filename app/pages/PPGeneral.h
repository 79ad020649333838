// The "General" page of the property sheet (dialog 107).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPGeneralModel.h"

class CPPGeneral : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPGeneral();

  PPGeneralModel m_model;
};

// The "Misc" page of the property sheet (dialog 133).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPMiscellaneousModel.h"

class CPPMiscellaneous : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPMiscellaneous();

  PPMiscellaneousModel m_model;
};

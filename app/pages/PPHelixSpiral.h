// The "Helical/Spiral" page of the property sheet (dialog 174).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPHelixSpiralModel.h"

class CPPHelixSpiral : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPHelixSpiral();

  PPHelixSpiralModel m_model;
};

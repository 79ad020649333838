// The "Spindle" page of the property sheet (dialog 109).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPSpindleModel.h"

class CPPSpindle : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPSpindle();

  PPSpindleModel m_model;
};

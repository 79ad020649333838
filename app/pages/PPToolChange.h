// The "Tool Change" page of the property sheet (dialog 112).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPToolChangeModel.h"

class CPPToolChange : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPToolChange();

  PPToolChangeModel m_model;
};

// The "Variables" page of the property sheet (dialog 136).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPVariableModel.h"

class CPPVariable : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPVariable();

  PPVariableModel m_model;
};

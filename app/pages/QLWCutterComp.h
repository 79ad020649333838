// The "Cutter Compensation" page of the property sheet (dialog 180).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/QLWCutterCompModel.h"

class CQLWCutterComp : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CQLWCutterComp();

  QLWCutterCompModel m_model;
};

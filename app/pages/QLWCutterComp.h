// The "Cutter Compensation" page of the property sheet (dialog 180): the
// blocks that switch cutter compensation left, right and off.
#pragma once

#include "app/pages/MacroBlockPage.h"
#include "app/pages/QLWCutterCompModel.h"

class CQLWCutterComp : public CMacroBlockPage {
  Q_OBJECT

 public:
  CQLWCutterComp();

  QLWCutterCompModel m_model;
};

// The "Setup" page of the property sheet (dialog 175): the macros of setup 0
// (change of coordinate system) and setup 1 (rotary table).
#pragma once

#include "app/pages/MacroBlockPage.h"
#include "app/pages/PPSetupModel.h"

class CPPSetup : public CMacroBlockPage {
  Q_OBJECT

 public:
  CPPSetup();

  PPSetupModel m_model;
};

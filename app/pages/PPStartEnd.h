// The "Start/End" page of the property sheet (dialog 160): the program start and end code.
#pragma once

#include "app/pages/MacroBlockPage.h"
#include "app/pages/PPStartEndModel.h"

class CPPStartEnd : public CMacroBlockPage {
  Q_OBJECT

 public:
  CPPStartEnd();

  PPStartEndModel m_model;
};

// The "Cut Motion Start/End" page of the property sheet (dialog 181): the
// code written when cutting motion starts and when it ends.
#pragma once

#include "app/pages/MacroBlockPage.h"
#include "app/pages/QLWCutMotionStartEndModel.h"

class CQLWCutMotionStartEnd : public CMacroBlockPage {
  Q_OBJECT

 public:
  CQLWCutMotionStartEnd();

  QLWCutMotionStartEndModel m_model;
};

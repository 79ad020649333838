// The "Tool Change" page of the property sheet (dialog 112): the macros of
// the first tool and of every tool change, and the two tool number switches.
#pragma once

#include "app/pages/MacroBlockPage.h"
#include "app/pages/PPToolChangeModel.h"

class CPPToolChange : public CMacroBlockPage {
  Q_OBJECT

 public:
  CPPToolChange();

  PPToolChangeModel m_model;

  void OnInitDialog() override;
  void ExchangeValues(bool save) override;
};

// The "Cycles" page of the property sheet (dialog 135).
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPCyclesModel.h"

class CPPCycles : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPCycles();

  PPCyclesModel m_model;

  // The 41 cycle names as the page tree shows them, in the tree's order.
  QStringList CycleNames() const;
  // Makes the cycle named `name` current and shows it (the page tree calls
  // this when one of the Cycles children, or the Cycles item, is selected).
  void SelectCycle(const QString& name);
  // Puts the current cycle into the controls.
  virtual void ShowCycle();
};

// The "Cycles" page of the property sheet (dialog 135): the code and block of
// one of the 41 canned cycles at a time, chosen in the sheet's page tree,
// and the options of optimized cycle output, dwell and first thread depth.
// The rules live in PPCyclesModel; the page binds the dialog's controls to it.
#pragma once

#include <QStringList>
#include <string>

#include "app/QLWPropertyPage.h"
#include "app/pages/PPCyclesModel.h"

class CPPCycles : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPCycles();

  PPCyclesModel m_model;

  // The 41 cycle names as the page tree shows them, in the tree's order.
  QStringList CycleNames() const;
  // Makes the cycle named `name` current and shows it (the later of two equal
  // names wins; a name of no cycle shows the current cycle again).
  void SelectCycle(const QString& name);
  // Makes cycle `index` (0 to 40) current and shows it; another index shows
  // the current cycle again. The page tree selects its Cycles children by
  // position, since two cycle names read alike.
  void SelectCycleIndex(int index);
  // Puts the current cycle into the controls; not counted as a change.
  virtual void ShowCycle();

  bool UpdateData(bool saveAndValidate) override;
  void OnInitDialog() override;
  // The change routine: the controls go into the model, the shown cycle
  // keeps its code and block, the change is counted.
  void NotifySheetChanged() override;
  // "Optimierte Zyklusausgabe" clicked.
  void OnOptimize();

 private:
  // limits: false while the user types: every control that holds a value is
  // taken, one that does not (an emptied number) is left for later. With
  // limits, lengths and ranges are checked too and the first refusal stops
  // the exchange, as when the page is left or saved.
  bool Exchange(bool save, bool limits);
  // Takes the controls while the user types: quietly, without limits; a
  // refused value waits, in its control, for the page to be left or saved.
  void TakeTyped();
  void EnableCoordinateBlock();
  void OnSpin(int delta, bool firstDepth);

  bool m_bTyping = false;
};

// The "Variables" page of the property sheet (dialog 136): every post
// variable with the value the editor currently gives it, so that the user
// sees what each bracketed name in a block template expands to. Rebuilt on
// every activation from the sheet's refreshed variable table.
#pragma once

#include "app/QLWPropertyPage.h"
#include "app/pages/PPVariableModel.h"

class QTableWidget;

class CPPVariable : public CQLWPropertyPage {
  Q_OBJECT

 public:
  CPPVariable();

  PPVariableModel m_model;

  void OnInitDialog() override;
  // Copies the sheet into the record (which refreshes the variables), then
  // rebuilds the list.
  void OnSetActive() override;
  void FillList();
  QTableWidget* List() const;
};

// The variables list (dialog 158, "Variablen Liste"): every post variable of
// a table with its value text (in the sheet's description table: its
// description), sorted by name. Clicking a row puts the variable's name,
// brackets included, into the target edit at the caret (replacing a
// selection, undoable) and closes the list; the row under the mouse is
// always the selected one. Neither the table nor the edit is owned.
#pragma once

#include <QDialog>

struct Tab_t;
class QTableWidget;

class CVariablesListDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CVariablesListDlg(QWidget* parent = nullptr);
  ~CVariablesListDlg() override;

  void SetVariableTable(Tab_t* table) { m_pTable = table; }
  void SetTargetEdit(QWidget* edit) { m_pTargetEdit = edit; }
  QTableWidget* List() const { return m_pList; }

  int exec() override;

  // A click or double click in the list: insert the selected row's name.
  void OnClickList();

 private:
  void OnInitDialog();
  void FillList();

  Tab_t* m_pTable = nullptr;
  QWidget* m_pTargetEdit = nullptr;
  QTableWidget* m_pList = nullptr;
};

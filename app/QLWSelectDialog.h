// The definition-file browser (dialog 132): lists the definition files
// (*.spm) of one folder by name, lets the user pick one from the list or
// through a file dialog, and opens the picked file in a property sheet, as
// often as the user likes. Closing it ends the program.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QListWidget;

class CQLWSelectDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CQLWSelectDialog(QWidget* parent = nullptr);
  ~CQLWSelectDialog() override;

  // Controls and members: true takes the path shown into m_strPath; false
  // shows m_strPath.
  bool UpdateData(bool saveAndValidate);
  // Refills the list from m_strFolder; negative when the folder is empty or
  // nothing was found.
  int FillList();
  void ClearList();

  void OnEdit();
  void OnSearch();
  void OnSelChange();
  void OnHelp();
  void OnOK();

  int DoModal() { return exec(); }
  QListWidget* List() const { return m_pList; }

  QString m_strPath;
  QString m_strFileName;
  QString m_strFolder;
  QString m_strName;
  QString m_strExtension;
  QString m_strProgramFolder;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  void OnInitDialog();
  QString JoinFolder(const QString& name) const;

  QLineEdit* m_pPathEdit = nullptr;
  QListWidget* m_pList = nullptr;
  bool m_bInitDone = false;
};

// A folder picker made from the file dialog: only folders are listed, the
// accept button reads "Select", the title "Choose folder", and accepting
// returns the folder the dialog is showing (not a selected entry in it). A
// double click opens a folder without ending the dialog.
#pragma once

#include <QFileDialog>

class QString;

class CFolderDialog : public QFileDialog {
  Q_OBJECT

 public:
  // `folder` receives the chosen folder when the dialog is accepted; it is
  // left as it was on Cancel. Not owned.
  explicit CFolderDialog(QString* folder, QWidget* parent = nullptr);
  ~CFolderDialog() override;

  // QDialog::Accepted when a folder was chosen.
  int DoModal() { return exec(); }

 public slots:
  void accept() override;

 private:
  QString* m_pFolder;
};

// A folder picker made from the file dialog.
#include "app/FolderDialog.h"

#include <QDir>

CFolderDialog::CFolderDialog(QString* folder, QWidget* parent) : QFileDialog(parent), m_pFolder(folder) {
  setObjectName(QStringLiteral("CFolderDialog"));
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly);
  setAcceptMode(QFileDialog::AcceptOpen);
  setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
  setWindowTitle(QStringLiteral("Choose folder"));
  if (folder && !folder->isEmpty()) setDirectory(*folder);
}

CFolderDialog::~CFolderDialog() = default;

void CFolderDialog::accept() {
  // The folder being shown, as the process's current folder would name it:
  // no trailing separator except for the root.
  if (m_pFolder) *m_pFolder = QDir::cleanPath(directory().absolutePath());
  QDialog::accept();
}

#include "moc_FolderDialog.cpp"

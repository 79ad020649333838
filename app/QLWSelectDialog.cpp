// The definition-file browser.
#include "app/QLWSelectDialog.h"

#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "app/Help.h"
#include "app/MessageBox.h"
#include "app/QLWPropertySheet.h"
#include "app/QLWTreeNavigator.h"
#include "app/Resources.h"
#include "app/SplashWnd.h"
#include "app/StringIds.h"
#include "platform/platform.h"

// Runs a modal window in which the definition files of one folder are picked and opened one after
// another. FillList builds the list from m_strFolder, OnSelChange derives name, file name and path
// from the selected row, and UpdateData carries the path between m_strPath and its edit field. A
// search or a Save As sets folder and name first and then refills the list, which selects the
// matching row again. A caller that wants another start folder sets m_strFolder before DoModal.
CQLWSelectDialog::CQLWSelectDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CQLWSelectDialog"));
  setWindowFlag(Qt::WindowMinimizeButtonHint, true);
  m_strExtension = QlwString(QLW_STR_DEFINITION_EXTENSION);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (QWidget* dialog = QlwLoadDialog(132, this)) {
    layout->addWidget(dialog);
    setWindowTitle(dialog->windowTitle());
    resize(dialog->size());
    m_pPathEdit = QlwControl<QLineEdit>(dialog, 1106);
    m_pList = QlwControl<QListWidget>(dialog, 1110);
    if (auto* b = QlwControl<QPushButton>(dialog, 1104)) connect(b, &QPushButton::clicked, this, &CQLWSelectDialog::OnEdit);
    if (auto* b = QlwControl<QPushButton>(dialog, 1107)) connect(b, &QPushButton::clicked, this, &CQLWSelectDialog::OnSearch);
    if (auto* b = QlwControl<QPushButton>(dialog, 1)) connect(b, &QPushButton::clicked, this, &CQLWSelectDialog::OnOK);
    if (auto* b = QlwControl<QPushButton>(dialog, 9)) connect(b, &QPushButton::clicked, this, &CQLWSelectDialog::OnHelp);
    if (m_pList) {
      // Selection, not the current row: the row that takes the focus first
      // is current without being selected, and a click on it selects it.
      connect(m_pList, &QListWidget::itemSelectionChanged, this, [this] { OnSelChange(); });
      connect(m_pList, &QListWidget::itemDoubleClicked, this, [this] { OnEdit(); });
    }
  }
}

CQLWSelectDialog::~CQLWSelectDialog() = default;

// Checks nothing in either direction and returns true even without a path field; m_strPath then
// keeps its value.
bool CQLWSelectDialog::UpdateData(bool saveAndValidate) {
  if (!m_pPathEdit) return true;
  if (saveAndValidate) m_strPath = m_pPathEdit->text();
  else m_pPathEdit->setText(m_strPath);
  return true;
}

void CQLWSelectDialog::showEvent(QShowEvent* event) {
  // A window can be shown more than once, for instance after being minimized, but the splash and
  // the first fill must run once. The flag is set before the call so that a nested show event
  // cannot start them again.
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CQLWSelectDialog::OnInitDialog() {
  // The splash picture stays up while the browser gets ready.
  bool ok = false;
  const int displayTime = QlwString(QLW_STR_SPLASH_TIME).toInt(&ok);
  CSplashWnd::Enable(1);
  CSplashWnd::SetDisplayTime(ok ? displayTime : 0);
  CSplashWnd::Show(this);
  // Blocks the user-interface thread for that many milliseconds; no events are handled meanwhile.
  if (ok && displayTime > 0) QThread::msleep(static_cast<unsigned long>(displayTime));

  m_strProgramFolder = QString::fromStdString(PlatformProgramFolder());
  if (m_strFolder.isEmpty()) m_strFolder = m_strProgramFolder;
  m_strPath = m_strFolder;
  // Has to come before OnSelChange, which begins by reading the field back and would otherwise
  // replace m_strPath with the field's old text.
  UpdateData(false);
  FillList();
  OnSelChange();
}

QString CQLWSelectDialog::JoinFolder(const QString& name) const {
  // Either separator counts as an ending: "/data" and "/data/" both give "/data/Part.spm" for
  // "Part.spm".
  if (m_strFolder.endsWith(u'/') || m_strFolder.endsWith(u'\\')) return m_strFolder + name;
  return m_strFolder + u'/' + name;
}

void CQLWSelectDialog::ClearList() {
  if (m_pList) m_pList->clear();
}

int CQLWSelectDialog::FillList() {
  // Refilling is no selection change: the chosen name must survive it so
  // that it can be selected again.
  const QSignalBlocker quiet(m_pList);
  ClearList();
  if (m_strFolder.isEmpty() || !m_pList) return -1;
  // The files that "*" + extension names, in any letter case as the pattern
  // matched them on the original platform; a name without the extension
  // (the program itself, a README) is no definition. The list keeps the
  // order in which the folder gives them.
  QDir dir(m_strFolder);
  const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const QFileInfo& file : files) {
    const QString name = file.fileName();
    if (m_strExtension.isEmpty() || !name.endsWith(m_strExtension, Qt::CaseInsensitive)) continue;
    const qsizetype dot = name.lastIndexOf(u'.');
    // Compares the lower-cased ending, so m_strExtension must itself be lower case and begin with
    // its dot. With ".spm", "Part.SPM" is listed as "Part" and "a.b.spm" as "a.b".
    if (dot >= 0 && name.mid(dot).toLower() != m_strExtension) continue;
    m_pList->addItem(dot >= 0 ? name.left(dot) : name);
  }
  if (m_pList->count() == 0) return -1;
  for (int i = 0; i < m_pList->count(); ++i) {
    // The first row with the chosen name wins. If none matches, m_strName stays set although no
    // row is selected.
    if (m_pList->item(i)->text() == m_strName) {
      m_pList->setCurrentRow(i);
      break;
    }
  }
  return 0;
}

void CQLWSelectDialog::OnSelChange() {
  UpdateData(true);
  QListWidgetItem* item = m_pList ? m_pList->currentItem() : nullptr;
  // With no row selected the name is emptied, which is how OnEdit knows that nothing was picked;
  // the path read from the field stays as it was.
  if (!item || !item->isSelected()) {
    m_strName.clear();
    m_strFileName.clear();
  } else {
    m_strName = item->text();
    m_strFileName = m_strName + m_strExtension;
    m_strPath = JoinFolder(m_strFileName);
  }
  UpdateData(false);
}

void CQLWSelectDialog::OnEdit() {
  UpdateData(true);
  if (m_strName.isEmpty()) {
    QlwMessageBox(this, QlwString(QLW_STR_ENTER_FILE_NAME), QlwString(QLW_STR_EDIT_FILE_CAPTION), QLW_BOX_OK,
                  QMessageBox::Warning);
    return;
  }
  QListWidgetItem* item = m_pList ? m_pList->currentItem() : nullptr;
  // A name may be set without a selected row, when the last refill did not find it; nothing is
  // opened then.
  if (!item || !item->isSelected()) return;
  // The file opened is built from m_strFolder and m_strFileName; text typed into the path field
  // has no part in it. The sheet lives until this method returns.
  const std::unique_ptr<CQLWPropertySheet> sheet = CQLWPropertySheet::Open(JoinFolder(m_strFileName), this, m_strFileName);
  if (sheet) {
    // A Save As moves the browser to the folder and name written.
    connect(sheet.get(), &CQLWPropertySheet::SavedAs, this, [this](const QString& path) {
      const QFileInfo info(path);
      m_strName = info.completeBaseName();
      m_strFileName = info.fileName();
      m_strFolder = info.absolutePath();
      m_strPath = QDir(m_strFolder).filePath(m_strFileName);
      UpdateData(false);
    });
    sheet->DoModal();
    // Reads the folder again, because a Save As may have moved m_strFolder or added a file.
    FillList();
  }
}

void CQLWSelectDialog::OnSearch() {
  UpdateData(true);
  QString filter = QlwString(QLW_STR_DEFINITION_FILTER);
  // The resource filter has the form "Text|pattern||"; a text that names its
  // pattern already is shown as it stands.
  const QStringList parts = filter.split(u'|');
  if (parts.size() >= 2) {
    // Qt takes the pattern from the parentheses: "Text|*.spm||" becomes "Text (*.spm)", while
    // "Text (*.spm)|*.spm||" keeps its text without a second pattern.
    const QString named = u'(' + parts[1] + u')';
    filter = parts[0].trimmed().endsWith(named) ? parts[0].trimmed() : parts[0] + u' ' + named;
  }
  QFileDialog dialog(this, QlwString(QLW_STR_OPEN_TITLE), m_strFolder, filter);
  dialog.setObjectName(QStringLiteral("SearchDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QlwString(QLW_STR_DEFINITION_SUFFIX));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QFileInfo chosen(dialog.selectedFiles().front());
  // Cuts at the last dot as FillList does, so "a.b.spm" gives "a.b" and the refill can find its
  // row.
  m_strName = chosen.completeBaseName();
  m_strFileName = chosen.fileName();
  m_strFolder = chosen.absolutePath();
  m_strPath = JoinFolder(m_strFileName);
  // The field must show the new path before OnEdit runs, since OnEdit reads it back into
  // m_strPath.
  UpdateData(false);
  FillList();
  OnEdit();
}

void CQLWSelectDialog::OnHelp() { QlwShowHelp(this, QlwProgramHelpFilePath(), 132); }

void CQLWSelectDialog::OnOK() {
  ClearList();
  done(QDialog::Accepted);
}

// Escape and the window's close button arrive here, so they clear the list and end with Accepted
// just as the OK button does.
void CQLWSelectDialog::reject() { OnOK(); }

void CQLWSelectDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    OnHelp();
    return;
  }
  QDialog::keyPressEvent(event);
}

#include "moc_QLWSelectDialog.cpp"

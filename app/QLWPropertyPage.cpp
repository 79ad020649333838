// The base of the property sheet's fifteen pages.
#include "app/QLWPropertyPage.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/MyEdit.h"
#include "app/PageHost.h"
#include "app/Resources.h"
#include "app/pages/PPExchange.h"

// Builds a page from its dialog template on demand and ties its controls to the sheet.
// EnsureCreated loads the template and runs OnInitDialog, which fills the controls before it
// raises m_bInitialized; until then NotifySheetChanged ignores what the controls report. After
// that, an edit runs UpdateData(true) and CountChange, which raises the sheet's shared
// m_nModified. Without a sheet attached, counting, help and the topic change do nothing.
CQLWPropertyPage::CQLWPropertyPage(int dialogId, const QString& caption)
    : m_nDialogId(dialogId), m_strCaption(caption) {}

CQLWPropertyPage::~CQLWPropertyPage() = default;

bool CQLWPropertyPage::EnsureCreated() {
  if (m_pDialog) return true;
  m_pDialog = QlwLoadDialog(m_nDialogId, this);
  if (!m_pDialog) return false;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_pDialog);
  // Tab moves on in every multi-line edit, as in the single-line ones: a tab
  // character typed into a block template would reach the posted program.
  for (QPlainTextEdit* edit : m_pDialog->findChildren<QPlainTextEdit*>()) edit->setTabChangesFocus(true);
  OnInitDialog();
  return true;
}

QWidget* CQLWPropertyPage::Control(int id) const {
  return QlwControl<QWidget>(m_pDialog, id);
}

bool CQLWPropertyPage::UpdateData(bool) { return true; }

// The flag is raised after the fill, so change signals that the fill itself sets off are not
// counted as edits.
void CQLWPropertyPage::OnInitDialog() {
  UpdateData(false);
  m_bInitialized = 1;
}

void CQLWPropertyPage::OnSetActive() {
  if (m_pSheet) m_pSheet->m_nHelpId = m_nDialogId;
}

// The length check comes first: when a line is too long, UpdateData does not run and the page
// stays active.
bool CQLWPropertyPage::OnKillActive() { return BlockLinesFit() && UpdateData(true); }

bool CQLWPropertyPage::BlockLinesFit() {
  // A page that was never built has no edits to measure, so it passes.
  if (!m_pDialog) return true;
  for (QWidget* edit : m_pDialog->findChildren<QWidget*>()) {
    if (!qobject_cast<CMyEdit*>(edit) && !qobject_cast<CMyLineEdit*>(edit)) continue;
    if (!ppx::LinesFit(edit, kBlockLineMax)) return false;
  }
  return true;
}

void CQLWPropertyPage::NotifySheetChanged() {
  if (!m_bInitialized) return;
  UpdateData(true);
  CountChange();
}

void CQLWPropertyPage::CountChange() {
  if (!m_pSheet) return;
  m_pSheet->m_nModified += 1;
  m_pSheet->EnableSaveButton(true);
}

void CQLWPropertyPage::MakeSampleField(QWidget* edit) {
  if (!edit) return;
  if (auto* text = qobject_cast<QPlainTextEdit*>(edit)) text->setReadOnly(true);
  if (auto* line = qobject_cast<QLineEdit*>(edit)) line->setReadOnly(true);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, QColor(229, 229, 229));
  edit->setPalette(palette);
  edit->setAutoFillBackground(true);
}

bool CQLWPropertyPage::event(QEvent* e) {
  // F1 on a page opens that page's topic, whichever page was active last.
  if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    // Qt sends ShortcutOverride ahead of the KeyPress for the same stroke; acting on the KeyPress
    // alone opens the help once.
    if (key->key() == Qt::Key_F1 && e->type() == QEvent::KeyPress) {
      if (m_pSheet) m_pSheet->ShowHelp(m_nDialogId);
      return true;
    }
  }
  return QWidget::event(e);
}

#include "moc_QLWPropertyPage.cpp"

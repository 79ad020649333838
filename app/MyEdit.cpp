// The edit controls of the pages' block-template fields.
#include "app/MyEdit.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

#include "app/QLWPropertyPage.h"
#include "app/PageHost.h"

bool QlwOpenVariablesList(QWidget* edit) {
  // The sheet is the page's, or the first window up the parents that is one.
  CQLWPageHost* sheet = nullptr;
  for (QWidget* up = edit ? edit->parentWidget() : nullptr; up && !sheet; up = up->parentWidget()) {
    if (up->inherits("CQLWPropertyPage")) sheet = static_cast<CQLWPropertyPage*>(up)->Sheet();
    if (!sheet) sheet = dynamic_cast<CQLWPageHost*>(up);
  }
  if (!sheet) return false;
  sheet->HostWindow()->activateWindow();
  edit->setFocus(Qt::MouseFocusReason);
  sheet->ShowVariablesList(edit);
  return true;
}

CMyEdit::CMyEdit(QWidget* parent) : QPlainTextEdit(parent) {}
CMyEdit::~CMyEdit() = default;

void CMyEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    QlwOpenVariablesList(this);
    event->accept();
    return;
  }
  QPlainTextEdit::mousePressEvent(event);
}

// The right button belongs to the variables list; the edit's own menu
// would cover it.
void CMyEdit::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

CMyLineEdit::CMyLineEdit(QWidget* parent) : QLineEdit(parent) {}
CMyLineEdit::~CMyLineEdit() = default;

void CMyLineEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    QlwOpenVariablesList(this);
    event->accept();
    return;
  }
  QLineEdit::mousePressEvent(event);
}

void CMyLineEdit::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

#include "moc_MyEdit.cpp"

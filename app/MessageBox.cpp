// The editor's message boxes.
#include "app/MessageBox.h"

// Supplies the program's caption and shows a modal message box whose answer is Ok or Cancel.
QString QlwProgramCaption() { return QStringLiteral("Quenlow"); }

int QlwMessageBox(QWidget* parent, const QString& text, const QString& caption, QlwBoxButtons buttons,
                  QMessageBox::Icon icon) {
  QMessageBox box(icon, caption, text,
                  buttons == QLW_BOX_OKCANCEL ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok,
                  parent);
  box.setObjectName(QStringLiteral("QuenlowMessageBox"));
  box.setDefaultButton(QMessageBox::Ok);
  // Escape or closing an Ok-only box therefore counts as Ok; with two buttons it counts as Cancel.
  box.setEscapeButton(buttons == QLW_BOX_OKCANCEL ? QMessageBox::Cancel : QMessageBox::Ok);
  const int result = box.exec();
  return result == QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Cancel;
}

// The editor's message boxes: a text, a caption of their own, OK or OK and
// Cancel, and an icon (stop for failures, question for the version prompt,
// exclamation for warnings).
#pragma once

#include <QMessageBox>
#include <QString>

enum QlwBoxButtons { QLW_BOX_OK, QLW_BOX_OKCANCEL };

// Runs the box modally over `parent`; returns QMessageBox::Ok or
// QMessageBox::Cancel.
int QlwMessageBox(QWidget* parent, const QString& text, const QString& caption, QlwBoxButtons buttons,
                  QMessageBox::Icon icon);

// The editor's message boxes: a text, a caption of their own, OK or OK and
// Cancel, and an icon (stop for failures, question for the version prompt,
// exclamation for warnings).
#pragma once

#include <QMessageBox>
#include <QString>

enum QlwBoxButtons { QLW_BOX_OK, QLW_BOX_OKCANCEL };

// The caption of the boxes that have none of their own (the range checks,
// the start-up's file messages): the program's name.
QString QlwProgramCaption();

// Runs the box modally over `parent`; returns QMessageBox::Ok or
// QMessageBox::Cancel.
int QlwMessageBox(QWidget* parent, const QString& text, const QString& caption, QlwBoxButtons buttons,
                  QMessageBox::Icon icon);

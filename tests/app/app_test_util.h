// Helpers of the editor's tests: a QApplication for the whole run (offscreen),
// actions on the next modal window, and definition files in a temporary
// folder.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace apptest {

// Runs `action` once on the next modal window that is not open now. Pending
// actions that never ran are dropped by CancelPendingModals.
void OnNextModal(std::function<void(QWidget*)> action);
void CancelPendingModals();

// Presses a message box's button.
void PressBox(QWidget* box, QMessageBox::StandardButton button);
QString BoxText(QWidget* box);

QByteArray ReadAll(const QString& path);
bool WriteAll(const QString& path, const QByteArray& bytes);

// The default definition file of the test data (version 12).
QString DefaultDefinitionPath();
// A copy of it in `folder`, its version line replaced when `version` is not
// empty ("11.500").
QString CopyDefinition(const QString& folder, const QString& name, const QByteArray& version = QByteArray());

}  // namespace apptest

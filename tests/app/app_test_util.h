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
#include <ostream>

class CQLWPropertyPage;
class CQLWPropertySheet;

// Failure messages show a QString as its text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace apptest {

// Runs `action` once on the next modal window that opens, inside that
// window's event loop; actions wait in the order they were given. Pending
// actions that never ran are dropped by CancelPendingModals (at every test's
// end). A modal window that opens with no action for it fails the test and
// is closed, instead of waiting for a user who never comes.
void OnNextModal(std::function<void(QWidget*)> action);
void CancelPendingModals();

// While it lives, every modal window that opens with no OnNextModal action
// for it gets `action`.
class ModalAnswer {
 public:
  explicit ModalAnswer(std::function<void(QWidget*)> action);
  ~ModalAnswer();
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;

 private:
  std::function<void(QWidget*)> m_action;
};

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

// The sheet's page with the caption (the last one when several have it);
// null when none has.
CQLWPropertyPage* PageCaptioned(const CQLWPropertySheet* sheet, const char* caption);

}  // namespace apptest

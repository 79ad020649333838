// Helpers of the editor's tests.
#include "app_test_util.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <vector>

#include "app/Resources.h"
#include "app/SplashWnd.h"

namespace apptest {
namespace {

std::vector<QPointer<QTimer>>& Pending() {
  static std::vector<QPointer<QTimer>> pending;
  return pending;
}

// One QApplication for the whole test run; widgets need it.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    CancelPendingModals();
    CSplashWnd::Reset();
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// An action that a test scheduled but never needed must not run in a later
// test, where what it refers to is gone.
class DropPendingModals : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { CancelPendingModals(); }
};

[[maybe_unused]] const bool kListenerAdded = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new DropPendingModals);
  return true;
}();

}  // namespace

void OnNextModal(std::function<void(QWidget*)> action) {
  QWidget* before = QApplication::activeModalWidget();
  auto* timer = new QTimer();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, before, action] {
    QWidget* now = QApplication::activeModalWidget();
    if (!now || now == before || !now->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    action(now);
  });
  Pending().push_back(timer);
  timer->start();
}

void CancelPendingModals() {
  for (QPointer<QTimer>& timer : Pending())
    if (timer) delete timer.data();
  Pending().clear();
}

void PressBox(QWidget* box, QMessageBox::StandardButton button) {
  auto* message = qobject_cast<QMessageBox*>(box);
  ASSERT_NE(message, nullptr);
  QAbstractButton* b = message->button(button);
  ASSERT_NE(b, nullptr);
  b->click();
}

QString BoxText(QWidget* box) {
  auto* message = qobject_cast<QMessageBox*>(box);
  return message ? message->text() : QString();
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(bytes) == bytes.size();
}

QString DefaultDefinitionPath() { return QStringLiteral(QUENLOW_TEST_DATA "/spm/default_v12.spm"); }

QString CopyDefinition(const QString& folder, const QString& name, const QByteArray& version) {
  QByteArray bytes = ReadAll(DefaultDefinitionPath());
  if (!version.isEmpty()) bytes.replace("INFORMATION_Version = 12.000", "INFORMATION_Version = " + version);
  const QString path = QDir(folder).filePath(name);
  WriteAll(path, bytes);
  return path;
}

}  // namespace apptest

// Helpers of the editor's tests.
#include "app_test_util.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QThread>
#include <deque>
#include <vector>

#include "app/QLWPropertyPage.h"
#include "app/QLWPropertySheet.h"
#include "app/Resources.h"
#include "app/SplashWnd.h"

namespace apptest {
namespace {

using ModalAction = std::function<void(QWidget*)>;

// Answers modal windows when their own event loop runs, never by polling: a
// window's Show event picks the action (the oldest one-shot action, else the
// innermost standing answer), and the action is posted to run only once the
// thread's event-loop level is deeper than it was at the show, that is inside
// the window's exec(). An answer given while show() itself is still under way
// (by anything that processes events there) would close the dialog before its
// loop starts, and exec() would then wait for ever.
class ModalDriver : public QObject {
 public:
  std::deque<ModalAction> pending;
  std::vector<const ModalAction*> standing;
  unsigned generation = 0;

  void Cancel() {
    pending.clear();
    ++generation;  // posted answers of the test that ends never run
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow() || !window->isModal()) return false;
    ModalAction action;
    if (!pending.empty()) {
      action = std::move(pending.front());
      pending.pop_front();
    } else if (!standing.empty()) {
      action = *standing.back();
    } else {
      action = [](QWidget* modal) {
        ADD_FAILURE() << "a modal window opened that the test does not answer: "
                      << modal->metaObject()->className() << " \"" << BoxText(modal).toStdString() << "\"";
        if (auto* dialog = qobject_cast<QDialog*>(modal))
          dialog->reject();
        else
          modal->close();
      };
    }
    Post(window, QThread::currentThread()->loopLevel(), generation, std::move(action));
    return false;
  }

 private:
  void Post(QPointer<QWidget> window, int shownAtLevel, unsigned gen, ModalAction action) {
    QMetaObject::invokeMethod(
        this,
        [this, window, shownAtLevel, gen, action = std::move(action)]() mutable {
          if (gen != generation || !window || !window->isVisible()) return;
          if (QThread::currentThread()->loopLevel() <= shownAtLevel) {
            Post(window, shownAtLevel, gen, std::move(action));
            return;
          }
          action(window);
        },
        Qt::QueuedConnection);
  }
};

// The driver of the run's QApplication, made and deleted with it.
ModalDriver*& DriverSlot() {
  static ModalDriver* driver = nullptr;
  return driver;
}

ModalDriver* Driver() { return DriverSlot(); }

// One QApplication for the whole test run; widgets need it.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = new QApplication(argc, argv);
    DriverSlot() = new ModalDriver();
    app_->installEventFilter(DriverSlot());
  }
  void TearDown() override {
    CancelPendingModals();
    CSplashWnd::Reset();
    delete DriverSlot();
    DriverSlot() = nullptr;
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
  if (ModalDriver* driver = Driver()) driver->pending.push_back(std::move(action));
}

void CancelPendingModals() {
  if (ModalDriver* driver = Driver()) driver->Cancel();
}

ModalAnswer::ModalAnswer(std::function<void(QWidget*)> action) : m_action(std::move(action)) {
  if (ModalDriver* driver = Driver()) driver->standing.push_back(&m_action);
}

ModalAnswer::~ModalAnswer() {
  if (ModalDriver* driver = Driver()) std::erase(driver->standing, &m_action);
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

QString DefaultDefinitionPath() { return QString::fromUtf8(QUENLOW_TEST_DATA) + QStringLiteral("/spm/default_v12.spm"); }

QString CopyDefinition(const QString& folder, const QString& name, const QByteArray& version) {
  QByteArray bytes = ReadAll(DefaultDefinitionPath());
  if (!version.isEmpty()) bytes.replace("INFORMATION_Version = 12.000", "INFORMATION_Version = " + version);
  const QString path = QDir(folder).filePath(name);
  WriteAll(path, bytes);
  return path;
}

CQLWPropertyPage* PageCaptioned(const CQLWPropertySheet* sheet, const char* caption) {
  CQLWPropertyPage* page = nullptr;
  for (int i = 0; i < sheet->GetPageCount(); ++i)
    if (sheet->GetPage(i)->Caption() == QLatin1String(caption)) page = sheet->GetPage(i);
  return page;
}

}  // namespace apptest

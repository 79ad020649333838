// The splash window.
#include "app/SplashWnd.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "app/Resources.h"

namespace {

struct SplashState {
  CSplashWnd* current = nullptr;
  int enabled = 0;
  int displayTime = 0;  // 0: the default
};

SplashState& State() {
  static SplashState state;
  return state;
}

constexpr int kDefaultDisplayTime = 3000;
constexpr int kSplashBitmap = 133;
// At most this long for the window system to expose the splash, in steps.
constexpr int kExposeWaitMs = 500;
constexpr int kExposeStepMs = 10;

}  // namespace

void CSplashWnd::Enable(int enable) { State().enabled = enable; }

void CSplashWnd::SetDisplayTime(int milliseconds) { State().displayTime = milliseconds; }

CSplashWnd* CSplashWnd::Current() { return State().current; }

void CSplashWnd::Reset() {
  delete State().current;
  State() = SplashState();
}

CSplashWnd::CSplashWnd() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("CSplashWnd"));
  setAttribute(Qt::WA_DeleteOnClose);
  State().current = this;
}

CSplashWnd::~CSplashWnd() {
  if (State().current == this) State().current = nullptr;
}

void CSplashWnd::Show(QWidget* owner) {
  if (State().enabled == 0 || State().current) return;
  auto* splash = new CSplashWnd();
  if (!splash->CreateSplash(owner)) {
    delete splash;
    return;
  }
  // The window system exposes a new window only through the event loop, and
  // a window that is not exposed is not drawn: the browser sleeps right
  // after this, so the picture must be on the screen before returning.
  // The events handled while waiting may include the splash's own timer on a
  // slow machine: the window then closes and deletes itself, so it is held by
  // a guarded pointer.
  QPointer<CSplashWnd> shown(splash);
  QDeadlineTimer exposing(kExposeWaitMs);
  while (shown && shown->windowHandle() && !shown->windowHandle()->isExposed() && !exposing.hasExpired())
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, kExposeStepMs);
  if (shown) shown->repaint();
}

bool CSplashWnd::CreateSplash(QWidget* owner) {
  m_bitmap = QlwLoadBitmap(kSplashBitmap);
  if (m_bitmap.isNull()) return false;
  setFixedSize(m_bitmap.size());
  // Centred over an owner that is on the screen, else on the screen's work
  // area. The browser shows the splash while it gets ready: it counts as
  // visible then, but its window is neither on the screen nor in its place.
  QRect area;
  const QWindow* ownerWindow = owner ? owner->window()->windowHandle() : nullptr;
  if (owner && owner->isVisible() && ownerWindow && ownerWindow->isVisible()) area = owner->frameGeometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
  if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
  const int time = State().displayTime > 0 ? State().displayTime : kDefaultDisplayTime;
  m_nTimer = startTimer(time);
  show();
  return true;
}

void CSplashWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, m_bitmap);
}

void CSplashWnd::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_nTimer) Hide();
}

void CSplashWnd::Hide() {
  if (m_nTimer) killTimer(m_nTimer);
  m_nTimer = 0;
  if (State().current == this) State().current = nullptr;
  close();  // deletes the window (WA_DeleteOnClose)
  if (QWidget* active = QApplication::activeWindow()) active->repaint();
}

bool CSplashWnd::HideOnInput(const QEvent* event) {
  CSplashWnd* splash = State().current;
  if (!splash || !event) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
      splash->Hide();
      return true;
    default:
      return false;
  }
}

#include "moc_SplashWnd.cpp"

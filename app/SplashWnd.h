// The splash window: bitmap 133 of the resource chain in a borderless window
// centred on the screen, removed by its timer after the display time. At most
// one exists at a time; the class keeps it and its settings process-wide.
#pragma once

#include <QPixmap>
#include <QWidget>

class QEvent;

class CSplashWnd : public QWidget {
  Q_OBJECT

 public:
  static void Enable(int enable);
  static void SetDisplayTime(int milliseconds);
  // Shows the splash over `owner` (may be null) unless showing is disabled
  // or a splash is already up.
  static void Show(QWidget* owner);
  // Hides the splash on a key press or a mouse button press; true when the
  // event was used up that way.
  static bool HideOnInput(const QEvent* event);
  // The splash window now up, or null.
  static CSplashWnd* Current();
  // Back to the start state (disabled, default time, no window), for tests.
  static void Reset();

  ~CSplashWnd() override;
  void Hide();
  const QPixmap& Picture() const { return m_bitmap; }
  // The id of the display timer, 0 once the splash is hidden.
  int DisplayTimerId() const { return m_nTimer; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  CSplashWnd();
  bool CreateSplash(QWidget* owner);

  QPixmap m_bitmap;
  int m_nTimer = 0;
};

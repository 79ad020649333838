// The splash window as it reaches the screen: bitmap 133 is on the screen as
// soon as the splash is shown, before any further turn of the event loop
// (the browser keeps the splash up while it sleeps and gets ready).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include "app/Resources.h"
#include "app/SplashWnd.h"
#include "app_test_util.h"

namespace {

TEST(SplashScreen, ShowsBitmap133AtOnce) {
  CSplashWnd::Reset();
  QlwResReset();
  CSplashWnd::Enable(1);
  CSplashWnd::SetDisplayTime(3600 * 1000);  // up for the whole test, however slow the machine
  CSplashWnd::Show(nullptr);
  CSplashWnd* splash = CSplashWnd::Current();
  ASSERT_NE(splash, nullptr);
  ASSERT_NE(splash->windowHandle(), nullptr);
  EXPECT_TRUE(splash->windowHandle()->isExposed());
  const QImage expected = QlwLoadBitmap(133).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(expected.isNull());
  // What the window system holds for the splash's window right now.
  const QImage shown = QGuiApplication::primaryScreen()
                           ->grabWindow(splash->winId(), 0, 0, expected.width(), expected.height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), expected.size());
  int differing = 0;
  for (int y = 0; y < expected.height(); y += 7)
    for (int x = 0; x < expected.width(); x += 7)
      if (shown.pixel(x, y) != expected.pixel(x, y)) ++differing;
  EXPECT_EQ(differing, 0);
  CSplashWnd::Reset();
}

}  // namespace

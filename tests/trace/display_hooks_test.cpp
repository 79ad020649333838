/*
 * Checks that the display functions pass their calls on to the one installed hooks object and do
 * nothing without it. A recording object writes each call it receives as a line of text, and the
 * tests compare that log. The installed object is state shared between tests, so each test leaves
 * none behind.
 */
#include "trace/displayHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recording_display_hooks.h"

namespace {

// The points differ from one another, so swapped or dropped arguments show in the log. The order
// of calls here must match the expected list line by line.
void CallEveryForwarder() {
  const double a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, c[3] = {7, 8, 9};
  const double a2[2] = {1, 2}, b2[2] = {3, 4};
  DisplayFlush();
  DisplayForward3(99, 1, 2, 3);
  DisplayPoint(a);
  DisplayPointColored(2, b);
  DisplayLine(a, b);
  DisplayLineColored(5, b, c);
  DisplayArc3(1, a, b, c);
  DisplayArc4(6, c, b, a);
  DisplayHookFlush();
  DisplayHookPoint(c);
  DisplayHookPointColored(3, a);
  DisplayHookLine(c, a);
  DisplayHookLineColored(4, a, c);
  // Two-dimensional points reach the hooks with z = 0, logged as 1,2,0 and 3,4,0.
  DisplayHookLine2D(a2, b2);
}

TEST(DisplayHooks, InstalledHooksReceiveExactlyTheForwardedCalls) {
  std::vector<std::string> log;
  RecordingHooks hooks(&log);
  DisplayHooksSet(&hooks);
  EXPECT_EQ(DisplayHooksGet(), &hooks);
  CallEveryForwarder();
  // Detaches the hooks while they still exist, as they live on this test's stack.
  DisplayHooksResetForTests();
  const std::vector<std::string> expect = {
      "flush",
      "forward 1 2 3",
      "point 1,2,3",
      "point 2 4,5,6",
      "line 1,2,3 4,5,6",
      "line 5 4,5,6 7,8,9",
      "arc 1 1,2,3 4,5,6 7,8,9",
      "circle 6 7,8,9 4,5,6 1,2,3",
      "flush",
      "point 7,8,9",
      "point 3 1,2,3",
      "line 7,8,9 1,2,3",
      "line 4 1,2,3 7,8,9",
      "line 1,2,0 3,4,0",
  };
  EXPECT_EQ(log, expect);
}

TEST(DisplayHooks, NothingHappensWithoutHooks) {
  DisplayHooksResetForTests();
  EXPECT_EQ(DisplayHooksGet(), nullptr);
  std::vector<std::string> log;
  RecordingHooks unused(&log);
  CallEveryForwarder();
  EXPECT_TRUE(log.empty());
  // Values set beforehand show that a projection without hooks returns 0 and leaves its outputs
  // alone.
  int x = 5, y = 6;
  const double p[3] = {0, 0, 0};
  EXPECT_EQ(DisplayProjectToScreen(p, &x, &y), 0);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
}

TEST(DisplayHooks, ReleaseDestroysTheInstalledObject) {
  std::vector<std::string> log;
  bool destroyed = false;
  // Release deletes the object, so it must come from new.
  DisplayHooksSet(new RecordingHooks(&log, &destroyed));
  DisplayHooksRelease();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(DisplayHooksGet(), nullptr);
  EXPECT_TRUE(log.empty());
  DisplayHooksRelease();  // nothing installed: nothing to do
}

}  // namespace

/*
 * Checks a global id counter that hands out its value and then advances. The fixture resets it
 * around each test, so ids start at 0.
 */
#include "base/mopid.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

class MopIdTest : public ::testing::Test {
 protected:
  void SetUp() override { MopResetIdForTests(); }
  void TearDown() override { MopResetIdForTests(); }
};

TEST_F(MopIdTest, CountsFromZero) {
  EXPECT_EQ(MopNextId(), 0);
  EXPECT_EQ(MopNextId(), 1);
  EXPECT_EQ(MopNextId(), 2);
}

TEST_F(MopIdTest, RaiseOnlyGrows) {
  MopSetNextId(3);
  EXPECT_EQ(MopRaiseNextId(10), 10);
  EXPECT_EQ(MopNextId(), 10);
  // After 10 was handed out the counter stands at 11, and a lower request leaves it there.
  EXPECT_EQ(MopRaiseNextId(2), 11);
  EXPECT_EQ(MopNextId(), 11);
  EXPECT_EQ(MopRaiseNextId(-5), 12);
}

TEST_F(MopIdTest, SetGoesBack) {
  MopSetNextId(100);
  EXPECT_EQ(MopSetNextId(5), 5);
  EXPECT_EQ(MopNextId(), 5);
}

TEST_F(MopIdTest, NeverWrapsToNegative) {
  MopSetNextId(INT32_MAX - 1);
  EXPECT_EQ(MopNextId(), INT32_MAX - 1);
  // The largest value is repeated from here on, so ids are no longer unique.
  EXPECT_EQ(MopNextId(), INT32_MAX);
  EXPECT_EQ(MopNextId(), INT32_MAX);
}

}  // namespace

/*
 * Checks what the two path display calls send to the installed drawing hooks, by comparing a text
 * log of the draws with the expected entries. A case fills an array with positions whose flags
 * decide what is drawn, and the recording hooks must be installed before the display call for its
 * draws to be logged.
 */
#include "display/TposDisplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recording_display_hooks.h"

namespace {

using Log = std::vector<std::string>;

struct Positions {
  Array_t* a = nullptr;
  Positions() { EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 4, 4, &a), ERR_OK); }
  ~Positions() { ArrayFree(a); }
  void Add(double x, double y, double z, uint32_t flags) {
    TposResult_t r;
    TposReset(&r);
    r.toolPosition = {x, y, z};
    // The contact lies one below the tool, so a logged z of 4 comes from contact points and a z of
    // 5 from tool positions.
    r.contactPoint = {x, y, z - 1};
    r.flags = flags;
    EXPECT_EQ(ArrayAdd(&r, a), ERR_OK);
  }
};

TEST(TposResult, ResetLeavesNoContact) {
  TposResult_t r;
  r.flags = TPOS_F_VALID | 0x2;
  TposReset(&r);
  EXPECT_EQ(TposIsValid(&r), 0);
  EXPECT_EQ(r.toolPosition.z, kTposNoContact);
}

TEST(DisplayPathPoints, ShankPositionsAsPointsAndValidNeighboursLinked) {
  InstalledRecordingHooks rec;
  Positions p;
  p.Add(0, 0, 5, TPOS_F_VALID | TPOS_F_SHANK);
  p.Add(1, 0, 5, TPOS_F_VALID);
  p.Add(2, 0, 5, 0);
  p.Add(3, 0, 5, TPOS_F_SHANK);
  // The last position carries the shank flag but is not valid, so it gives no point.
  DisplayPathPoints(p.a);
  EXPECT_EQ(rec.log, (Log{"point 6 0,0,5", "line 0,0,5 1,0,5"}));
}

TEST(DisplayPathLinks, ContactPointsOfValidNeighbours) {
  InstalledRecordingHooks rec;
  Positions p;
  p.Add(0, 0, 5, TPOS_F_VALID);
  p.Add(1, 0, 5, TPOS_F_VALID);
  p.Add(2, 0, 5, 0);
  DisplayPathLinks(p.a);
  EXPECT_EQ(rec.log, (Log{"line 6 0,0,4 1,0,4"}));
}

TEST(DisplayPathPoints, NothingWithoutHooksOrWithAnotherRecord) {
  Positions p;
  p.Add(0, 0, 5, TPOS_F_VALID | TPOS_F_SHANK);
  DisplayPathPoints(p.a);
  InstalledRecordingHooks rec;
  Array_t* other = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(double) * 3, 4, 4, &other), ERR_OK);
  const double v[3] = {1, 2, 3};
  ASSERT_EQ(ArrayAdd(v, other), ERR_OK);
  DisplayPathPoints(other);
  DisplayPathLinks(nullptr);
  EXPECT_TRUE(rec.log.empty());
  ArrayFree(other);
}

}  // namespace

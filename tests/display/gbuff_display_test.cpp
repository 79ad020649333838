// Debug drawing of height buffers through recording display hooks.
#include "display/GbuffDisplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recording_display_hooks.h"

namespace {

// A 3 x 2 buffer by hand (step 10): heights 10 * (ix + iy), the node (1, 0)
// not valid.
struct SmallBuffer {
  Gbuff_t gb{};
  std::vector<float> heights;
  std::vector<int32_t> flags;
  SmallBuffer() {
    gb.nx = 3;
    gb.ny = 2;
    gb.dx = gb.dy = 10;
    gb.floorValue = 0;
    for (int32_t ix = 0; ix < 3; ++ix)
      for (int32_t iy = 0; iy < 2; ++iy) {
        heights.push_back(static_cast<float>(10 * (ix + iy)));
        flags.push_back(ix == 1 && iy == 0 ? 0 : GBUFF_CELL_VALID);
      }
    gb.heights = heights.data();
    gb.cellFlags = flags.data();
  }
};

TEST(GbuffDisplay, RowsColumnsAndNodes) {
  SmallBuffer b;
  {
    InstalledRecordingHooks rec;
    GbuffDrawRows(2, &b.gb);
    // Row 0 is broken at the invalid node; row 1 is whole.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"line 2 0,10,10 10,10,20", "line 2 10,10,20 20,10,30"}));
  }
  {
    InstalledRecordingHooks rec;
    GbuffDrawRow(5, 1, &b.gb);
    GbuffDrawRow(5, 2, &b.gb);
    GbuffDrawRow(5, -1, &b.gb);
    EXPECT_EQ(rec.log.size(), 2u);
  }
  {
    InstalledRecordingHooks rec;
    GbuffDrawColumns(1, &b.gb);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"line 1 0,0,0 0,10,10", "line 1 20,0,20 20,10,30"}));
  }
  {
    InstalledRecordingHooks rec;
    GbuffDrawNodes(&b.gb);
    ASSERT_EQ(rec.log.size(), 6u);
    EXPECT_EQ(rec.log[0], "point 4 0,0,0");
    EXPECT_EQ(rec.log[1], "point 3 0,10,10");
  }
  {
    // Nothing without a buffer or its layers, and nothing without hooks.
    InstalledRecordingHooks rec;
    GbuffDrawRows(1, nullptr);
    GbuffDrawNodes(nullptr);
    Gbuff_t empty{};
    GbuffDrawColumns(1, &empty);
    EXPECT_TRUE(rec.log.empty());
  }
  GbuffDrawNodes(&b.gb);
}

TEST(GbuffDisplay, FloorThresholdScalesWithTheFloor) {
  SmallBuffer b;
  b.gb.floorValue = -1000;
  b.heights[0] = static_cast<float>(-1000 + 0.0005);  // within 1000 x 1e-6 of the floor
  b.heights[1] = static_cast<float>(-1000 + 0.01);
  InstalledRecordingHooks rec;
  GbuffDrawNodes(&b.gb);
  ASSERT_EQ(rec.log.size(), 6u);
  EXPECT_EQ(rec.log[0].substr(0, 7), "point 4");
  EXPECT_EQ(rec.log[1].substr(0, 7), "point 3");
}

}  // namespace

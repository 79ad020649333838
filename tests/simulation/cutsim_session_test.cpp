// The session record's stamps, visit marks and axis modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/mopid.h"
#include "base/ring.h"
#include "buffers/GBUFF.h"
#include "cls/MopRecord.h"
#include "simulation/CutSim.h"
#include "tests/support/gbuff_grid.h"

namespace {

// Exercises the session record without running a cut. The stamp tests compare the session's stamp
// with the one on its Z-map, where a difference means the grid was cut since the last reset, and
// check which cell flag bits a reset wipes. The axis mode tests derive the mode from a ring of
// operations or from a numeric code, presetting the field first so that an untouched value shows.
TEST(CutSimStamps, ResetStampClearsVisitsAndStampsTheZmap) {
  CutSim_t session{};
  auto grid = gbufftest::MakeGrid(8, 6, 1, 0, 0.01, [](int32_t, int32_t) { return 5.0; });
  // Bits 0x1fe0 are the visit marks; 0x8 and 0x10 lie outside that mask and must survive, so each
  // of the 8 x 6 cells ends at 0x18.
  for (int i = 0; i < 48; ++i) grid->cellFlags[i] = 0x1fe0 | 0x8 | 0x10;
  session.zmap = grid.get();
  const int32_t before = MopNextId();
  ASSERT_EQ(CutSimResetStamp(&session), ERR_OK);
  EXPECT_GT(session.stamp, before);
  EXPECT_EQ(grid->stamp, session.stamp);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(grid->cellFlags[i], 0x8 | 0x10);
  EXPECT_EQ(CutSimZmapChanged(&session), 0);
  grid->stamp = MopNextId();  // a cut
  EXPECT_EQ(CutSimZmapChanged(&session), 1);
  // Visits cleared again by the back end's own call.
  grid->cellFlags[3] = 0x40 | 0x20 | 0x1;
  CutSimClearVisits(&session);
  EXPECT_EQ(grid->cellFlags[3], 0x1);
  session.zmap = nullptr;
  EXPECT_EQ(CutSimZmapChanged(&session), 0);
  EXPECT_EQ(CutSimZmapChanged(nullptr), 0);
  EXPECT_EQ(CutSimResetStamp(nullptr), ERR_EMPTY);
  ASSERT_EQ(CutSimResetStamp(&session), ERR_OK);  // no Z-map: the stamp only
}

TEST(CutSimStamps, InitClearsTheBackEndStateWithoutFreeing) {
  CutSim_t session{};
  // Points at the session itself, not a grid, so an init that freed or read it would go wrong.
  Gbuff_t* z = reinterpret_cast<Gbuff_t*>(&session);  // never touched
  session.zmap = z;
  session.kind = CUTSIM_ZMAP;
  session.stamp = 17;
  ASSERT_EQ(CutSimInit(&session), ERR_OK);
  EXPECT_EQ(session.zmap, nullptr);
  EXPECT_EQ(session.motion, nullptr);
  EXPECT_EQ(session.mwObject, nullptr);
  EXPECT_EQ(session.stamp, 17);
  EXPECT_EQ(CutSimInit(nullptr), ERR_EMPTY);
}

struct CutSimRingDeleter {
  void operator()(Ring_t* r) const { RingDestroy(&r); }
};

TEST(CutSimAxisMode, FromOperationsAndCodes) {
  struct Row {
    std::vector<int32_t> types;
    int32_t want;
  };
  // The highest mode wins whatever the order: 122 gives 2 and a following 101 does not lower it.
  // Types 100 and 123 fall just outside the ranges and count as 0.
  const Row rows[] = {
      {{}, 0},           {{1, 2, 3}, 0},       {{1, 101, 110}, 1}, {{5, 102}, 2},
      {{122, 101}, 2},   {{123, 100}, 0},      {{-1, 121}, 2},
  };
  for (const Row& r : rows) {
    std::vector<Mop_t*> ops;
    Ring_t* raw = nullptr;
    ASSERT_EQ(RingCreate(sizeof(Mop_t*), &raw), ERR_OK);
    std::unique_ptr<Ring_t, CutSimRingDeleter> ring(raw);
    // The ring's elements are pointers, so the operations need their own owner; calloc pairs with
    // free.
    std::vector<std::unique_ptr<Mop_t, decltype(&std::free)>> owned;
    for (int32_t type : r.types) {
      Mop_t* op = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
      ASSERT_NE(op, nullptr);
      owned.emplace_back(op, &std::free);
      op->type = type;
      ASSERT_EQ(RingAdd(raw, &op), ERR_OK);
    }
    CutSim_t session{};
    session.axisMode = 7;
    ASSERT_EQ(CutSimAxisModeFromOperations(raw, &session), ERR_OK);
    EXPECT_EQ(session.axisMode, r.want);
  }
  CutSim_t session{};
  session.axisMode = 2;
  ASSERT_EQ(CutSimAxisModeFromOperations(nullptr, &session), ERR_OK);
  EXPECT_EQ(session.axisMode, 0);
  EXPECT_EQ(CutSimAxisModeFromOperations(nullptr, nullptr), ERR_OK);
  struct CodeRow {
    int32_t code, want;
  };
  // Codes 301 to 303 give code - 301; others leave the preset 9 alone.
  const CodeRow codes[] = {{301, 0}, {302, 1}, {303, 2}, {300, 9}, {304, 9}, {0, 9}};
  for (const CodeRow& c : codes) {
    session.axisMode = 9;
    CutSimAxisModeFromCode(c.code, &session);
    EXPECT_EQ(session.axisMode, c.want) << c.code;
  }
  CutSimAxisModeFromCode(301, nullptr);
}

}  // namespace

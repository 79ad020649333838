// The simulated stock of a MachineWorks grid session drawn through the
// drawing table the display library installs (MachineToolGlInstall): its
// height grid goes to the recording OpenGL table as one triangle block whose
// corners lie on the stock; an exact session, or no table, draws nothing.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/box.h"
#include "display/MachineToolGl.h"
#include "display/displayGl.h"
#include "simulation/CutSim.h"
#include "simulation/CutSimSession.h"
#include "simulation/MWInterface.h"
#include "simulation/MachineToolDraw.h"
#include "simulation/Stock.h"
#include "tests/support/recording_gl_table.h"

namespace {

using testsupport::GlCall;
using testsupport::GlRecorder;
using testsupport::GlRecording;

class SimDrawStockGl : public ::testing::Test {
 protected:
  void SetUp() override {
    DisplayGlResetForTests();
    MachineToolSetGlHooks(nullptr);
    ASSERT_EQ(SimKernelStart(0, 1), ERR_OK);
  }
  void TearDown() override {
    StockFree(&stock);
    EXPECT_EQ(SimKernelTerminate(), 0);
    MachineToolSetGlHooks(nullptr);
    DisplayGlResetForTests();
  }
  void KernelStock(int32_t axisMode) {
    const Box_t box{{0, 0, 0}, {10, 8, 4}};
    const Vec3_t margins{0, 0, 0};
    ASSERT_EQ(StockCreate(1, kStockTypeBox, &box, &margins, nullptr, nullptr, nullptr, nullptr, u"Block", &stock),
              ERR_OK);
    ASSERT_EQ(CutSimCreate(nullptr, CUTSIM_MACHINEWORKS, axisMode, nullptr, true, 1, 0.5, 0.01, nullptr, nullptr,
                           stock),
              ERR_OK);
  }
  Stock_t* stock = nullptr;
};

TEST_F(SimDrawStockGl, AGridStockIsOneTriangleBlockOnTheStock) {
  KernelStock(0);
  GlRecording before;
  {
    GlRecorder recorder(&before);
    EXPECT_EQ(SimDrawStock(stock), ERR_OK);
  }
  EXPECT_EQ(before.count, 0);

  MachineToolGlInstall();
  GlRecording rec;
  {
    GlRecorder recorder(&rec);
    ASSERT_EQ(SimDrawStock(stock), ERR_OK);
  }
  int begins = 0, ends = 0, corners = 0;
  for (const GlCall& c : rec.calls) {
    if (c.op == GlCall::kBegin) ++begins;
    if (c.op == GlCall::kEnd) ++ends;
    if (c.op == GlCall::kVertex3f || c.op == GlCall::kVertex3dv) {
      ++corners;
      EXPECT_GE(c.v[0], -0.5);
      EXPECT_LE(c.v[0], 10.5);
      EXPECT_GE(c.v[1], -0.5);
      EXPECT_LE(c.v[1], 8.5);
      EXPECT_LE(c.v[2], 4.5);
    }
  }
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_GT(corners, 3);
  EXPECT_EQ(corners % 3, 0);
  ASSERT_FALSE(rec.calls.empty());
  EXPECT_EQ(rec.calls.front().op, GlCall::kBegin);
  EXPECT_EQ(rec.calls.back().op, GlCall::kEnd);
}

}  // namespace

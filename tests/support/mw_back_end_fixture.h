// Shared set-up of the MachineWorks back end's tests (simulation/MWInterface.h):
// the kernel started through the back end for each test and ended after it,
// a state with its styles in a kernel session of a given type, the tear-down
// a session does, and the volume and box of a solid in a session.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/box.h"
#include "cutsim/MwKernel.h"
#include "simulation/CutSim.h"
#include "simulation/MWInterface.h"

namespace mwback {

class BackEndTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SimKernelStart(0, 1), ERR_OK); }
  void TearDown() override {
    FreeAll();
    EXPECT_EQ(SimKernelTerminate(), 0);
  }

  // A state with styles and a kernel session of the type, held by a
  // session record as the set-ups hold it.
  void Open(int32_t sessionType) {
    cs = static_cast<CutSim_t*>(std::calloc(1, sizeof(CutSim_t)));
    ASSERT_NE(cs, nullptr);
    cs->frame.axes.m[0] = cs->frame.axes.m[4] = cs->frame.axes.m[8] = 1;
    cs->kind = CUTSIM_MACHINEWORKS;
    cs->axisMode = sessionType == MW_SESSION_GRID ? 0 : 2;
    state = static_cast<MwState_t*>(std::calloc(1, sizeof(MwState_t)));
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(SimStateInit(state), ERR_OK);
    ASSERT_EQ(SimCreateStyles(state), ERR_OK);
    state->session = LiSessionCreate(sessionType);
    ASSERT_NE(state->session, nullptr);
    cs->mwState = state;
  }

  // The session's tear-down: the state, then both tool lists.
  void FreeAll() {
    SimStateFree(&state);
    if (cs != nullptr) {
      cs->mwState = nullptr;
      SimToolListFree(&cs->toolEntries);
      SimToolListFree(&cs->spareToolEntries);
      std::free(cs);
      cs = nullptr;
    }
  }

  CutSim_t* cs = nullptr;
  MwState_t* state = nullptr;
};

inline int32_t SetInt(int32_t id, int32_t v) {
  const MwValue_t value = MwValueInt(v);
  return MwControlSet(id, &value);
}

// The volume of a session primitive's solid; -1 when it cannot be read.
inline double SolidVolume(MwSessionPrim_t sp) {
  double v = -1;
  return LiViSolidGetVolume(sp, &v) == 0 ? v : -1;
}

// The box of a session primitive's solid; unset when it cannot be read.
inline Box_t SolidBox(MwSessionPrim_t sp) {
  double b[6];
  Box_t box;
  BoxInitEmpty(&box);
  if (LiSessionPrimGetProperty(sp, MW_PROP_BOX, b) == 0) {
    box = Box_t{{b[0], b[2], b[4]}, {b[1], b[3], b[5]}};
  }
  return box;
}

inline void ExpectBoxNear(const Box_t& got, const Box_t& want, double eps) {
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(got.min[k], want.min[k], eps) << "axis " << k;
    EXPECT_NEAR(got.max[k], want.max[k], eps) << "axis " << k;
  }
}

}  // namespace mwback

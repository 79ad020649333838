// Shared set-up of the kernel interface's tests (cutsim/MwKernel.h): a kernel
// started for each test and terminated after it, the check that a test's
// tear-down left no handle, and small builders of the calls a back end makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "cutsim/MwKernel.h"

namespace mwfix {

// A started kernel; the test ends with none of its handles live.
class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(MwSystemStart(0, 0), 0); }
  void TearDown() override { EXPECT_EQ(MwSystemTerminate(), 0); }
  // Every handle the test made is gone.
  static void ExpectNoHandles() { EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), 0); }
};

inline int32_t SetInt(int32_t id, int32_t v) {
  const MwValue_t value = MwValueInt(v);
  return MwControlSet(id, &value);
}
inline int32_t SetReal(int32_t id, double v) {
  const MwValue_t value = MwValueReal(v);
  return MwControlSet(id, &value);
}

// A block stock in kernel box order.
inline MwPrimitive_t Block(double x0, double x1, double y0, double y1, double z0, double z1) {
  const double box[6] = {x0, x1, y0, y1, z0, z1};
  return LiPrimitiveCreateBoxSolid(box, 1);
}

// A holder over a tool of the given length: radius h from z = c up by l.
inline MwPrimitive_t Holder(double h, double c, double l) {
  MwProfile_t p = LiProfileCreate(0, c);
  LiProfileAddLine(p, h, c);
  LiProfileAddLine(p, h, c + l);
  const MwPrimitive_t holder = LiPrimitiveCreateToolHolder(p, 0, 0, 0);
  LiProfileDestroy(p);
  return holder;
}

inline double Volume(MwSessionPrim_t sp) {
  double v = -1;
  return LiViSolidGetVolume(sp, &v) == 0 ? v : -1;
}

}  // namespace mwfix

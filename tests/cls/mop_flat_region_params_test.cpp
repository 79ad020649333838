// The flat-region parameter set read out of a global block whose bytes were
// written at the offsets the stored block gives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "cls/MopRecord.h"

namespace {

template <typename T>
void PutAt(MopGlobalParams_t* g, size_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(g) + offset, &value, sizeof(T));
}

TEST(MopFlatRegionParams, FieldsComeFromTheirStoredBytes) {
  MopGlobalParams_t g{};
  PutAt<int32_t>(&g, 1072, 2);
  PutAt<int32_t>(&g, 1076, 1);
  PutAt<int32_t>(&g, 1080, 77);  // not a field of the set
  PutAt<int32_t>(&g, 1084, 3);
  PutAt<int32_t>(&g, 1088, 4);
  PutAt<int32_t>(&g, 1092, 5);
  PutAt<double>(&g, 1152, 37.5);
  PutAt<double>(&g, 1160, 1.25);
  PutAt<double>(&g, 1168, 42.0);
  const MopFlatRegionParams_t f = MopFlatRegionParams(&g);
  EXPECT_EQ(f.pattern, 2);
  EXPECT_EQ(f.cutDirection, 1);
  EXPECT_EQ(f.passMode, 3);
  EXPECT_EQ(f.lineMode, 4);
  EXPECT_EQ(f.stepType, 5);
  EXPECT_EQ(f.angle, 37.5);
  EXPECT_EQ(f.stepDistance, 1.25);
  EXPECT_EQ(MopFlatStepPercent(&g), 42.0);
  // The neighbours of the set are other settings.
  PutAt<int32_t>(&g, 1068, 9);
  EXPECT_EQ(g.cornerCleanupKind, 9);
  EXPECT_EQ(MopFlatRegionParams(&g).pattern, 2);
}

}  // namespace

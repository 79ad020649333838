// Visit sets against std::unordered_set on random runs of adds and clears
// over the addresses of element arrays (neighbours differ in their low bits
// only) and over scattered ones, through growth and an epoch wrap.
#include "mesh/MeshVisit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

namespace {

struct SetRelease {
  void operator()(MeshVisitSet_t* s) const { MeshVisitSetFree(&s); }
};
using SetPtr = std::unique_ptr<MeshVisitSet_t, SetRelease>;

SetPtr NewSet() {
  MeshVisitSet_t* s = nullptr;
  EXPECT_EQ(MeshVisitSetCreate(&s), ERR_OK);
  return SetPtr(s);
}

TEST(MeshVisitSet, AgreesWithAHashSetThroughGrowthAndClears) {
  std::vector<int64_t> elements(50000);  // an element array
  std::mt19937_64 rng(7);
  for (int scattered = 0; scattered < 2; ++scattered) {
    SetPtr set = NewSet();
    std::unordered_set<const void*> judge;
    for (int run = 0; run < 40; ++run) {
      // Runs of a few elements (a drop) and of thousands (a collection).
      const int adds = run % 4 == 0 ? 20000 : 1 + static_cast<int>(rng() % 30);
      for (int k = 0; k < adds; ++k) {
        const size_t i = static_cast<size_t>(rng() % (run % 4 == 0 ? elements.size() : 64));
        const void* e = scattered != 0 ? reinterpret_cast<const void*>((rng() % 100000) * 4096 + 8)
                                       : static_cast<const void*>(&elements[i]);
        const bool had = judge.count(e) != 0;
        ASSERT_EQ(MeshVisitSetHas(set.get(), e), had ? 1 : 0);
        ASSERT_EQ(MeshVisitSetAdd(set.get(), e), had ? 1 : 0);
        judge.insert(e);
        ASSERT_EQ(MeshVisitSetHas(set.get(), e), 1);
      }
      EXPECT_EQ(set->count, judge.size());
      EXPECT_EQ(set->failed, 0);
      EXPECT_LE(2 * set->count, set->capacity);
      MeshVisitSetClear(set.get());
      judge.clear();
      EXPECT_EQ(MeshVisitSetHas(set.get(), &elements[0]), 0);
    }
  }
}

TEST(MeshVisitSet, AnEpochWrapForgetsEveryEntry) {
  SetPtr set = NewSet();
  std::vector<int64_t> elements(300);
  for (int64_t& e : elements) EXPECT_EQ(MeshVisitSetAdd(set.get(), &e), 0);
  // The last epoch before the counter wraps: the entries of epoch 1 above
  // would read as current again after it unless the epochs are wiped.
  MeshVisitSetClear(set.get());
  set->epoch = UINT32_MAX;
  for (int64_t& e : elements) EXPECT_EQ(MeshVisitSetAdd(set.get(), &e), 0);
  MeshVisitSetClear(set.get());
  EXPECT_EQ(set->epoch, 1u);
  for (int64_t& e : elements) EXPECT_EQ(MeshVisitSetHas(set.get(), &e), 0);
  EXPECT_EQ(MeshVisitSetCreate(nullptr), ERR_BAD_ARG);
  MeshVisitSet_t* none = nullptr;
  MeshVisitSetFree(&none);
  MeshVisitSetClear(nullptr);
}

}  // namespace

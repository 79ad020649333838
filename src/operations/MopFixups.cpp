/*
 * Converts operations and feed data from older forms into the current structures. Type upgrades
 * change the operation in place, choosing by its type number and mill settings. Legacy feeds come
 * from a raw byte block read at fixed offsets, then pass through a finishing step that derives the
 * values still needed. That step and the post-load pass share one rule for percentages.
 */
#include "operations/internal/MopFixups.h"

#include <cstdlib>
#include <cstring>

#include "operations/MopMachSurfaces.h"

namespace {

// Feeds percentages below this are taken as not set.
constexpr double kPercentFloor = 1.0;
constexpr double kPercentDefault = 100.0;
constexpr int32_t kFixtureStartDefault = 54;

void ReplaceMill(Mop_t* mop) {
  auto* block = static_cast<MopMillParams_t*>(std::calloc(1, sizeof(MopMillParams_t)));
  // On a failed allocation the operation keeps its old mill block.
  if (block == nullptr) return;
  block->global.fixtureOn = 0;
  block->global.fixtureStart = kFixtureStartDefault;
  block->global.fixtureStep = 1;
  block->global.fixtureCount = 0;
  if (mop->mill != nullptr) {
    // The surface lists are owned by the block and must go before it, or they would leak.
    MopSurfaceSetsFreeLists(&mop->mill->surfaceSets);
    std::free(mop->mill);
  }
  mop->mill = block;
}

void RaisePercentages(ToolFeedsSpeeds_t* f) {
  // A value of 0.5 becomes 100, while exactly 1 stays.
  if (f->feedFactorPercent < kPercentFloor) f->feedFactorPercent = kPercentDefault;
  if (f->firstCutPercent < kPercentFloor) f->firstCutPercent = kPercentDefault;
}

// A UTF-16 text of the older record copied up to its terminator into a
// field of the same size; a text that fills its field is cut at its end.
void CopyText(const unsigned char* from, size_t units, char16_t* to) {
  for (size_t i = 0; i < units; ++i) {
    char16_t c = 0;
    // Copying bytes avoids an unaligned read, as the source has no guaranteed alignment.
    std::memcpy(&c, from + 2 * i, sizeof c);
    to[i] = c;
    if (c == 0) return;
  }
  to[units - 1] = 0;
}

template <typename T>
void Take(const unsigned char* from, size_t at, T* to) {
  // The destination's type sets how many bytes are read, so changing a field's width breaks the
  // layout.
  std::memcpy(to, from + at, sizeof *to);
}

}  // namespace

void MopUpgradeType(int32_t /*unused*/, Mop_t* mop) {
  if (mop == nullptr) return;
  if (mop->type == 102 && mop->mill != nullptr) {
    const MopGlobalParams_t& g = mop->mill->global;
    if ((g.useBottom != 0 || g.useTop != 0) && g.stepDownType != 0) mop->type = 104;
  } else if (mop->type == 150) {
    // Old mill settings are discarded, and a block is created even where none existed.
    ReplaceMill(mop);
  } else if (mop->type == 40 && mop->mill != nullptr && mop->mill->global.machineControl != 0) {
    mop->type = 41;
  }
}

void MopUpgradeAfterLoad(int32_t /*unused*/, Mop_t* mop) {
  if (mop == nullptr) return;
  // Reverses the 102 to 104 change of MopUpgradeType, without checking the settings that led to
  // it.
  if (mop->type == 104 && mop->mill != nullptr) mop->type = 102;
  if (mop->feeds == nullptr) return;
  RaisePercentages(mop->feeds);
  mop->feeds->coolant = ToolGetCoolant(mop->tool);
}

void MopFeedsFromLegacy(const void* legacy, ToolFeedsSpeeds_t* out) {
  if (legacy == nullptr || out == nullptr) return;
  const auto* b = static_cast<const unsigned char*>(legacy);
  Take(b, 0, &out->changeStamp);
  Take(b, 8, &out->auxValue1);
  CopyText(b + 16, sizeof out->auxText1 / sizeof(char16_t), out->auxText1);
  Take(b, 80, &out->auxValue2);
  CopyText(b + 88, sizeof out->auxText2 / sizeof(char16_t), out->auxText2);
  Take(b, 152, &out->spindleSpeed);
  double* const seven[] = {&out->plungeFeed, &out->approachFeed, &out->engageFeed, &out->cutFeed,
                           &out->retractFeed, &out->departFeed, &out->transferFeed};
  // Seven consecutive doubles: index 6 reads at 160 + 48 = 208, ending where rapidTransfer starts
  // at 216.
  for (int i = 0; i < 7; ++i) Take(b, 160 + 8 * static_cast<size_t>(i), seven[i]);
  Take(b, 216, &out->rapidTransfer);
  double* const four[] = {&out->auxFactor2, &out->auxFactor3, &out->auxFactor4, &out->auxValue3};
  for (int i = 0; i < 4; ++i) Take(b, 224 + 8 * static_cast<size_t>(i), four[i]);
  CopyText(b + 256, sizeof out->auxText3 / sizeof(char16_t), out->auxText3);
  Take(b, 320, &out->auxValue4);
  Take(b, 328, &out->auxValue5);
  Take(b, 336, &out->auxValue6);
  Take(b, 344, &out->auxInt);
  MopFeedsFinishLegacy(out);
}

void MopFeedsFinishLegacy(ToolFeedsSpeeds_t* out) {
  if (out == nullptr) return;
  out->maxSpindleSpeed = out->spindleSpeed;
  out->spindleDirection = 0;
  // The legacy block supplies neither percentage, so zeros already in the target become 100 here.
  RaisePercentages(out);
}

void MopFeedsFromLegacyCopy(const void* legacy, ToolFeedsSpeeds_t* out) { MopFeedsFromLegacy(legacy, out); }

void MopEngageRetractSwapTypes(int32_t* pair) {
  if (pair == nullptr || pair[1] < 4) return;
  // Acts only when the second entry is at least 4: {2, 5} becomes {5, 2}, and {6, 5} becomes {6,
  // 0}.
  if (pair[0] <= 3) {
    const int32_t first = pair[0];
    pair[0] = pair[1];
    pair[1] = first;
  } else {
    pair[1] = 0;
  }
}

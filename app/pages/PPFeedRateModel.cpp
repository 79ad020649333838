// The Feed rate page's default, step, sample and unit conversion.
#include "app/pages/PPFeedRateModel.h"

#include "app/SampleOutput.h"

namespace {

constexpr double kInchToMillimetre = 25.4;
constexpr double kScaleStep = 0.1;
constexpr double kScaleFloor = 0.1;

}  // namespace

std::u16string PPFeedRateModel::DefaultTemplate() const {
  return BlockPrefix + u"[FEEDRATE_CODE][FEEDRATE]" + BlockPostfix;
}

void PPFeedRateModel::BuildSample(Tab_t* tab) {
  Sample = Block.empty() ? std::u16string() : ExpandTemplateSingle(Block, tab);
}

namespace {

// One limit into the new units. A limit switched there and back is the value
// it was, not one that differs in its last digit (which the page would show,
// since it shows every digit a value needs): when the limit still holds what
// the last switch made of it and goes back to the units it came from, it
// takes its former value again.
void ConvertLimit(double* value, PPFeedRateModel::ConvertedLimit* last, int newUnits) {
  if (last->valid && last->units == newUnits && last->after == *value) {
    *value = last->before;
    last->valid = false;
    return;
  }
  last->valid = true;
  last->units = newUnits == 1 ? 0 : 1;
  last->before = *value;
  *value = newUnits == 1 ? *value * kInchToMillimetre : *value / kInchToMillimetre;
  last->after = *value;
}

}  // namespace

void PPFeedRateModel::ConvertFeedLimits(int newUnits) {
  ConvertLimit(&HighValue, &ConvertedHigh, newUnits);
  ConvertLimit(&LowValue, &ConvertedLow, newUnits);
}

double FeedStepScaleFactor(double value, bool up) {
  const double next = up ? value + kScaleStep : value - kScaleStep;
  return next <= kScaleFloor ? kScaleFloor : next;
}

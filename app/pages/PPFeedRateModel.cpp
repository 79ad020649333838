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

void PPFeedRateModel::ConvertFeedLimits(int newUnits) {
  // Back to inch by dividing by the same factor: a limit switched there and
  // back is the value it was, not one that differs in its last digit (which
  // the page would show, since it shows every digit a value needs).
  if (newUnits == 1) {
    HighValue *= kInchToMillimetre;
    LowValue *= kInchToMillimetre;
  } else {
    HighValue /= kInchToMillimetre;
    LowValue /= kInchToMillimetre;
  }
}

double FeedStepScaleFactor(double value, bool up) {
  const double next = up ? value + kScaleStep : value - kScaleStep;
  return next <= kScaleFloor ? kScaleFloor : next;
}

// The Multi-axis motion page's defaults, step and samples.
#include "app/pages/PP4AxisMotionModel.h"

#include "app/SampleOutput.h"

namespace {

// Both default templates share this tail and differ only in the motion word put before it.
constexpr char16_t kAxisPart[] =
    u"[NEXT_X][NEXT_Y][NEXT_Z][ROTATION_AXIS][ROTATION_DIR][ANGLE][FEEDRATE_CODE][ROTATION_FEEDVALUE]";
constexpr double kScaleStep = 1.0;
constexpr double kScaleFloor = 1.0;

}  // namespace

std::u16string PP4AxisMotionModel::DefaultLinearTemplate() { return u"[LINEAR]" + std::u16string(kAxisPart); }

std::u16string PP4AxisMotionModel::DefaultRapidTemplate() { return u"[RAPID]" + std::u16string(kAxisPart); }

// An empty template gives an empty sample without expanding anything, so one may be empty while
// the other is built.
void PP4AxisMotionModel::BuildSamples(Tab_t* tab) {
  LinearSample = LinearBlock.empty() ? std::u16string() : ExpandTemplateLines(LinearBlock, tab);
  RapidSample = RapidBlock.empty() ? std::u16string() : ExpandTemplateLines(RapidBlock, tab);
}

double AxisMotionStepScaleFactor(double value, bool up) {
  const double next = up ? value + kScaleStep : value - kScaleStep;
  // The floor applies to both directions: 1.5 down would be 0.5 and becomes 1, and 0 up gives
  // exactly 1.
  return next <= kScaleFloor ? kScaleFloor : next;
}

// The rules of the Spindle page.
#include "app/pages/PPSpindleModel.h"

#include "app/SampleOutput.h"

// Composes the default block from the model's own prefix and postfix, steps the scale factor and
// expands the sample.
std::u16string PPSpindleModel::StandardTemplate() const {
  return BlockPrefix + u"[SPINDLE_CODE]" + u"[SPINDLE_SPD]" + u"[SPINDLE_ARC]" + BlockPostfix;
}

void PPSpindleModel::StepScaleFactor(int delta) {
  ScaleFactor += delta < 0 ? kScaleFactorStep : -kScaleFactorStep;
  // A step down from 0.1 gives 0.0999 and returns to 0.1; from 0 either direction lands on 0.1.
  if (ScaleFactor <= kScaleFactorFloor) ScaleFactor = kScaleFactorFloor;
}

const std::u16string& PPSpindleModel::BuildSample(Tab_t* tab) {
  Sample = Block.empty() ? std::u16string() : ExpandTemplateSingle(Block, tab);
  return Sample;
}

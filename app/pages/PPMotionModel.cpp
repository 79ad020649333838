// The Motion page's defaults, steps and samples.
#include "app/pages/PPMotionModel.h"

#include "app/SampleOutput.h"
#include "post/Tab.h"

namespace {

// Supplies the default motion templates, the scale factor steps and the two samples. Both samples
// share one variable table, so BuildSamples sets "[G_CODE]" immediately before each expansion.
constexpr double kScaleStep = 0.0001;
constexpr double kScaleFloor = 0.1;

}  // namespace

std::u16string MotionCoordinateOrder(int order) {
  switch (order) {
    case 0: return u"[NEXT_X][NEXT_Y][NEXT_Z]";
    case 1: return u"[NEXT_X][NEXT_Z][NEXT_Y]";
    case 2: return u"[NEXT_Y][NEXT_X][NEXT_Z]";
    case 3: return u"[NEXT_Y][NEXT_Z][NEXT_X]";
    case 4: return u"[NEXT_Z][NEXT_X][NEXT_Y]";
    case 5: return u"[NEXT_Z][NEXT_Y][NEXT_X]";
    default: return std::u16string();
  }
}

double MotionStepScaleFactor(double value, bool up) {
  const double next = up ? value + kScaleStep : value - kScaleStep;
  // Stepping down from 0.1 gives 0.0999 and is held at 0.1; stepping up from 0.0 gives 0.0001 and
  // also lands on 0.1.
  return next <= kScaleFloor ? kScaleFloor : next;
}

void PageSetVariableText(Tab_t* tab, const char16_t* name, const std::u16string& text) {
  TabEntry_t* entry = nullptr;
  if (TabFind(tab, name, &entry) && entry) TabSetText(entry, text.c_str());
}

std::u16string PPMotionModel::DefaultLinearTemplate() const {
  return BlockPrefix + u"[G_CODE]" + MotionCoordinateOrder(Order) + BlockPostfix;
}

std::u16string PPMotionModel::DefaultRapidTemplate(int modalGCode) {
  std::u16string text = u"[G_CODE][NEXT_Z]\r\n";
  // With modal 0 the second line reads "[G_CODE][NEXT_X][NEXT_Y]", otherwise "[NEXT_X][NEXT_Y]".
  if (modalGCode == 0) text += u"[G_CODE]";
  text += u"[NEXT_X][NEXT_Y]";
  return text;
}

void PPMotionModel::BuildSamples(Tab_t* tab) {
  LinearSample.clear();
  if (!LinearBlock.empty()) {
    PageSetVariableText(tab, u"[G_CODE]", LinearMotionCode);
    LinearSample = ExpandTemplateSingle(LinearBlock, tab);
  }
  RapidSample.clear();
  if (!RapidBlock.empty()) {
    // Replaces the linear code that the first expansion may have left in the table.
    PageSetVariableText(tab, u"[G_CODE]", RapidMotionCode);
    RapidSample = ExpandTemplateLines(RapidBlock, tab);
  }
}

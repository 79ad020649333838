// The Helix and spiral page's selection, templates and sample.
#include "app/pages/PPHelixSpiralModel.h"

#include "app/SampleOutput.h"
#include "app/pages/PPCircleModel.h"
#include "app/pages/PPMotionModel.h"

// Keeps arc codes per type and templates per type and plane, and hands out pointers to its own
// members, so that one lookup serves both reading in ShowSelection and writing in StoreShown. The
// codes are shared by the three planes of a type: changing one under XY changes it for ZX and YZ
// too. The default templates extend those of the circle page, and BuildSample sets two table
// variables before it expands the shown template.
std::u16string* PPHelixSpiralModel::ClockwiseCode(int type) {
  if (type == HELIX_TYPE_HELIX) return &ClockwiseArcCodeHelix;
  if (type == HELIX_TYPE_SPIRAL) return &ClockwiseArcCodeSpiral;
  return nullptr;
}

std::u16string* PPHelixSpiralModel::CClockwiseCode(int type) {
  if (type == HELIX_TYPE_HELIX) return &CClockwiseArcCodeHelix;
  if (type == HELIX_TYPE_SPIRAL) return &CClockwiseArcCodeSpiral;
  return nullptr;
}

// The plane is checked before it indexes the arrays; type 1 with plane 2 gives BlockYZSpiral,
// plane 3 gives null.
std::u16string* PPHelixSpiralModel::Template(int type, int plane) {
  std::u16string* const helix[3] = {&BlockXYHelix, &BlockZXHelix, &BlockYZHelix};
  std::u16string* const spiral[3] = {&BlockXYSpiral, &BlockZXSpiral, &BlockYZSpiral};
  if (plane < 0 || plane > 2) return nullptr;
  if (type == HELIX_TYPE_HELIX) return helix[plane];
  if (type == HELIX_TYPE_SPIRAL) return spiral[plane];
  return nullptr;
}

void PPHelixSpiralModel::ShowSelection() {
  if (std::u16string* cw = ClockwiseCode(SelectedType)) ShownClockwise = *cw;
  if (std::u16string* ccw = CClockwiseCode(SelectedType)) ShownCClockwise = *ccw;
  if (std::u16string* tmpl = Template(SelectedType, SelectedPlane)) ShownTemplate = *tmpl;
}

void PPHelixSpiralModel::StoreShown() {
  if (std::u16string* cw = ClockwiseCode(SelectedType)) *cw = ShownClockwise;
  if (std::u16string* ccw = CClockwiseCode(SelectedType)) *ccw = ShownCClockwise;
  if (std::u16string* tmpl = Template(SelectedType, SelectedPlane)) *tmpl = ShownTemplate;
}

// Any type other than spiral gets the helix ending.
std::u16string HelixDefaultTemplate(int type, int plane, int circleFormat) {
  // The helix and spiral blocks keep X Y Z in this order whatever the
  // coordinate order of linear moves is.
  const std::u16string base = CircleDefaultTemplate(plane, circleFormat, MotionCoordinateOrder(0));
  return type == HELIX_TYPE_SPIRAL ? base + u"Q[SPIRAL_LEAD]" : base + u"K[HELIX_LEAD]";
}

void PPHelixSpiralModel::SetDefaultTemplates(int circleFormat) {
  // The result of Template is dereferenced unchecked, which holds because both loops stay within
  // its ranges.
  for (int type : {HELIX_TYPE_HELIX, HELIX_TYPE_SPIRAL})
    for (int plane = 0; plane < 3; ++plane) *Template(type, plane) = HelixDefaultTemplate(type, plane, circleFormat);
  // Without this the Shown template would still be the old one, and the next StoreShown would
  // write it back over the new default.
  ShowSelection();
}

void PPHelixSpiralModel::BuildSample(Tab_t* tab, const std::u16string& recordClockwise,
                                     const std::u16string& recordCClockwise, const std::u16string& planeXY,
                                     const std::u16string& planeZX, const std::u16string& planeYZ) {
  // Returns before the table is touched, so its variables keep their values.
  if (ShownTemplate.empty()) {
    Sample.clear();
    return;
  }
  const bool knownType = SelectedType == HELIX_TYPE_HELIX || SelectedType == HELIX_TYPE_SPIRAL;
  // Both variables must be set before the expansion below reads the table; an unknown type leaves
  // the G code empty.
  PageSetVariableText(tab, u"[G_CODE]",
                      knownType ? ArcCodeAlternatives(recordClockwise, recordCClockwise) : std::u16string());
  PageSetVariableText(tab, u"[CIR_PLANE]", PlaneAlternatives(planeXY, planeZX, planeYZ));
  Sample = ExpandTemplateLines(ShownTemplate, tab);
}

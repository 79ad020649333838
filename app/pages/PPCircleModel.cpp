// The Circle page's templates, enabling and sample.
#include "app/pages/PPCircleModel.h"

#include "app/SampleOutput.h"
#include "app/pages/PPMotionModel.h"

std::u16string* PPCircleModel::Template(int plane) {
  // The const overload holds the only row-to-member mapping. Casting const away is allowed because
  // this overload is called on a non-const model.
  return const_cast<std::u16string*>(static_cast<const PPCircleModel*>(this)->Template(plane));
}

const std::u16string* PPCircleModel::Template(int plane) const {
  switch (plane) {
    case CIRCLE_PLANE_XY: return &BlockXY;
    case CIRCLE_PLANE_ZX: return &BlockZX;
    case CIRCLE_PLANE_YZ: return &BlockYZ;
    default: return nullptr;
  }
}

// For format 1 and the ZX plane, the coordinates are followed by "[NEXT_K][NEXT_I]" and no radius.
// Format 2 adds only "[NEXT_R]", and format 0 adds both. Any other format, such as -1, ends after
// the coordinates.
std::u16string CircleDefaultTemplate(int plane, int format, const std::u16string& coordinates) {
  std::u16string text = u"[CIR_PLANE]\r\n[G_CODE]" + coordinates;
  if (format == 0 || format == 1) {
    switch (plane) {
      case CIRCLE_PLANE_XY: text += u"[NEXT_I][NEXT_J]"; break;
      case CIRCLE_PLANE_ZX: text += u"[NEXT_K][NEXT_I]"; break;
      case CIRCLE_PLANE_YZ: text += u"[NEXT_J][NEXT_K]"; break;
      default: break;
    }
  }
  if (format == 0 || format == 2) text += u"[NEXT_R]";
  return text;
}

// All three templates are overwritten, not just the selected one. The pointer needs no null test
// because the loop passes only the three known planes.
void PPCircleModel::SetDefaultTemplates(int motionOrder, int format) {
  const std::u16string coordinates = MotionCoordinateOrder(motionOrder);
  for (int plane : {CIRCLE_PLANE_XY, CIRCLE_PLANE_ZX, CIRCLE_PLANE_YZ})
    *Template(plane) = CircleDefaultTemplate(plane, format, coordinates);
}

std::u16string ArcCodeAlternatives(const std::u16string& clockwise, const std::u16string& counterClockwise) {
  if (clockwise.empty()) return counterClockwise;
  if (clockwise == counterClockwise) return clockwise;
  return u"{" + clockwise + u"/" + counterClockwise + u"}";
}

// Each code is compared with those already kept, so G17, G18, G17 gives "{G17/G18}". A single
// distinct code stands without braces, and three empty codes give an empty text.
std::u16string PlaneAlternatives(const std::u16string& xy, const std::u16string& zx, const std::u16string& yz) {
  const std::u16string* taken[3] = {};
  int count = 0;
  std::u16string text;
  for (const std::u16string* code : {&xy, &zx, &yz}) {
    if (code->empty()) continue;
    bool seen = false;
    for (int i = 0; i < count; ++i) seen = seen || *taken[i] == *code;
    if (seen) continue;
    if (count > 0) text += u"/";
    text += *code;
    taken[count++] = code;
  }
  return count >= 2 ? u"{" + text + u"}" : text;
}

void PPCircleModel::BuildSample(Tab_t* tab) {
  const std::u16string* tmpl = SelectedTemplate();
  if (!tmpl || tmpl->empty()) {
    Sample.clear();
    return;
  }
  // Both variables must be set before the expansion, which takes their texts from the table.
  PageSetVariableText(tab, u"[G_CODE]", ArcCodeAlternatives(ClockwiseArcCode, CClockwiseArcCode));
  PageSetVariableText(tab, u"[CIR_PLANE]", PlaneAlternatives(XYPlaneCode, ZXPlaneCode, YZPlaneCode));
  Sample = ExpandTemplateLines(*tmpl, tab);
}

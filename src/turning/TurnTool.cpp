#include "turning/TurnTool.h"

#include <cmath>

#include "tools/Tool.h"

namespace {

// The included angles that the outline builder draws for the kinds whose
// outline does not take the record's included angle.
constexpr double kTriangleCorner = 60.0;
constexpr double kRightCorner = 90.0;

// An angle in degrees brought into [0, 360).
double Turn360(double degrees) {
  double a = std::fmod(degrees, 360.0);
  if (a < 0.0) a += 360.0;
  // fmod of a value just below a multiple of 360 may round up to 360.
  return a >= 360.0 ? 0.0 : a;
}

// The angle the outline builder puts between the two edges leaving the nose
// of a polygon insert: the record's included angle, except where the kind
// fixes its corner.
double NoseCorner(const TTool_t* tool) {
  switch (tool->kind) {
    case TOOL_TRIANGLE: return kTriangleCorner;
    case TOOL_SQUARE:
    case TOOL_RECTANGLE: return kRightCorner;
    default: return tool->includedAngle;
  }
}

}  // namespace

TurnToolValues_t TurnToolValuesOf(const TTool_t* tool) {
  TurnToolValues_t v{};
  v.hand = TURN_HAND_NONE;
  if (tool == nullptr) return v;
  v.cornerRadius = tool->noseRadius;
  v.insertLength = tool->insertLength;
  v.grooveReference = tool->grooveOrientation;
  if (TToolIsGroove(tool) != 0) {
    v.width = tool->insertWidth;
  } else if (TToolIsCutoff(tool) != 0) {
    // The cut-off outline is drawn as wide as the shank.
    v.width = tool->shankWidth;
  }
  if (TToolIsThreading(tool) != 0) {
    // A threading outline is not turned: its two flanks leave the tip
    // symmetric about +y, half the included angle to either side.
    v.edgeAngle = 90.0 - tool->includedAngle / 2.0;
    v.trailAngle = Turn360(90.0 + tool->includedAngle / 2.0);
  } else {
    v.edgeAngle = tool->orientationAngle;
    v.trailAngle = Turn360(tool->orientationAngle + NoseCorner(tool));
  }
  if (tool->kind >= TOOL_CIRCLE && tool->kind <= TOOL_OCTAGON) v.hand = tool->orientationCode & 1;
  return v;
}

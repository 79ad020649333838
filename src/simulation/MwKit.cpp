/*
 * Builds and checks the cutters, holders and arbors of the kit, and gives the kit's error text and
 * two small angle functions. Each cutter constructor passes its sizes to the shared mwTool
 * constructor, filling in the corner and taper values its shape fixes, so the size rules stand in
 * one place. Holder and arbor cylinders check themselves and so must exist before the cutter that
 * copies them. A refused size throws from the constructor, leaving no half-made object. Units are
 * stored as given, with no conversion.
 */
#include "simulation/MwKit.h"

#include <cmath>
#include <string>

namespace {

bool MwkFinite(double v) { return std::isfinite(v); }

// Zero passes for either size, so an arbor of length 0 is accepted.
void MwkCheckCylinder(double diameter, double length) {
  if (!MwkFinite(diameter) || !MwkFinite(length) || diameter < 0 || length < 0) {
    throw misc::mwException(kMwErrBadTool, "Holder or arbor sizes are not valid");
  }
}

}  // namespace

// Code 3 with the text "Bad" gives "Error 3: Bad".
std::string misc::mwException::GetCompleteErrorMessage() const {
  return "Error " + std::to_string(code_) + ": " + text_;
}

mwcadcamException::mwcadcamException(int32_t errorCode)
    : misc::mwException(errorCode, errorCode == kZeroVector ? "Vector length is zero" : "Geometry error") {}

cadcam::mwCylinderDefinition::mwCylinderDefinition(double diameter, double length,
                                                   measures::mwUnitsFactory::Units units)
    : diameter_(diameter), length_(length), units_(units) {
  MwkCheckCylinder(diameter, length);
}

cadcam::mwTool::mwTool(Kind kind, double diameter, const mwHolderDefinition& holder, double fluteLength,
                       double cuttingLength, const mwArborDefinition& arbor, double cornerRadius, double taperAngle,
                       int32_t cornerType, measures::mwUnitsFactory::Units units)
    : kind_(kind),
      diameter_(diameter),
      holder_(holder),
      fluteLength_(fluteLength),
      cuttingLength_(cuttingLength),
      arbor_(arbor),
      cornerRadius_(cornerRadius),
      taperAngle_(taperAngle),
      cornerType_(cornerType),
      units_(units) {
  // This test has to stand beside the range checks: a NaN compares false with everything, so the
  // comparisons below would let it through.
  const bool sizes = MwkFinite(diameter) && MwkFinite(fluteLength) && MwkFinite(cuttingLength) &&
                     MwkFinite(cornerRadius) && MwkFinite(taperAngle);
  // A taper mill may come to a point; every other cutter has a width.
  const bool pointed = kind == TAPER_MILL && taperAngle > 0 && diameter == 0;
  // The corner limit is inclusive, which a sphere mill relies on. A pointed taper mill has
  // diameter 0, so its corner radius must be 0 too.
  if (!sizes || (diameter <= 0 && !pointed) || fluteLength < 0 || cuttingLength < 0 || cornerRadius < 0 ||
      cornerRadius > diameter / 2 || taperAngle < 0 || taperAngle >= 90) {
    throw misc::mwException(kMwErrBadTool, "Tool parameters are not valid");
  }
}

cadcam::mwEndMill::mwEndMill(double diameter, const mwHolderDefinition& holder, double fluteLength,
                             double cuttingLength, const mwArborDefinition& arbor,
                             measures::mwUnitsFactory::Units units)
    : mwTool(END_MILL, diameter, holder, fluteLength, cuttingLength, arbor, 0, 0, 0, units) {}

// The corner radius is half the diameter: 10 gives 5, exactly the largest the base constructor
// accepts.
cadcam::mwSpherMill::mwSpherMill(double diameter, const mwHolderDefinition& holder, double fluteLength,
                                 double cuttingLength, const mwArborDefinition& arbor,
                                 measures::mwUnitsFactory::Units units)
    : mwTool(SPHERE_MILL, diameter, holder, fluteLength, cuttingLength, arbor, diameter / 2, 0, 0, units) {}

cadcam::mwBullMill::mwBullMill(double diameter, const mwHolderDefinition& holder, double fluteLength,
                               double cuttingLength, const mwArborDefinition& arbor, double cornerRadius,
                               measures::mwUnitsFactory::Units units)
    : mwTool(BULL_MILL, diameter, holder, fluteLength, cuttingLength, arbor, cornerRadius, 0, 0, units) {}

cadcam::mwTaperMill::mwTaperMill(double diameter, const mwHolderDefinition& holder, double fluteLength,
                                 double cuttingLength, const mwArborDefinition& arbor, double cornerRadius,
                                 double taperAngle, int32_t cornerType, measures::mwUnitsFactory::Units units)
    : mwTool(TAPER_MILL, diameter, holder, fluteLength, cuttingLength, arbor, cornerRadius, taperAngle, cornerType,
             units) {}

cadcam::mwHolderDefinition mwToolHelper::CreateHolderAsCylinder(double diameter, double length,
                                                               measures::mwUnitsFactory::Units units) {
  return cadcam::mwHolderDefinition(diameter, length, units);
}

// Holder and arbor definitions are aliases of one type, so the compiler does not notice the two
// being swapped in a cutter's arguments.
cadcam::mwArborDefinition mwToolHelper::CreateArborAsCylinder(double diameter, double length,
                                                             measures::mwUnitsFactory::Units units) {
  return cadcam::mwArborDefinition(diameter, length, units);
}

double SnappingAcos(double x, double tolerance) {
  if (x > 1 && x <= 1 + tolerance) x = 1;
  if (x < -1 && x >= -1 - tolerance) x = -1;
  return std::acos(x);
}

// Both results are written unconditionally, so neither pointer may be null.
void SinCos(float angle, float* sine, float* cosine) {
  *sine = std::sin(angle);
  *cosine = std::cos(angle);
}

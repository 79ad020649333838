/*
 * Scales geometry in place by handing library curves and surfaces to the library and multiplying
 * plain points directly; a shell is scaled by walking its rings and applying the single-item
 * functions to the entries. The functions without a return value ignore null records and discard
 * the library's status. Two further helpers fill a face's display attributes and duplicate a text
 * attribute record.
 */
#include "surface/NurbsScale.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "nurbs/NlibXform.h"
#include "surface/internal/RingItems.h"

namespace {

constexpr const char* kSrc = "src/NlibScale";

// Copying stops after 254 characters at the latest, so the terminator lands at index 254 at most,
// the last element of a 255-character array.
void CopyText(const char16_t* source, char16_t* target) {
  int32_t i = 0;
  for (; i < kAttrTextMax && source[i] != u'\0'; ++i) target[i] = source[i];
  target[i] = u'\0';
}

}  // namespace

void NlibCurveScale(double factor, NurbsCurve_t* curve) {
  if (curve == nullptr) return;
  // A composite is scaled through its children alone, recursively; a library curve on the same
  // record is not touched.
  if (curve->children != nullptr) {
    for (NurbsCurve_t* child : RingItems<NurbsCurve_t>(curve->children)) NlibCurveScale(factor, child);
    return;
  }
  if (curve->curve == nullptr) return;
  const double centre[3] = {0.0, 0.0, 0.0};
  const double factors[3] = {factor, factor, factor};
  (void)N_cursca(curve->curve, centre, factors);
}

ErrorKind NlibCurveScaleXYZ(double fx, double fy, double fz, const Vec3_t* centre, NurbsCurve_t* curve) {
  if (curve == nullptr || centre == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Children are not visited here, so a composite without a curve of its own ends with ERR_EMPTY.
  if (curve->curve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // One factor at or above the limit is enough to go on: (0, 0, 1) is accepted and squeezes the
  // curve onto a line.
  if (fx < kNlibScaleMinFactor && fy < kNlibScaleMinFactor && fz < kNlibScaleMinFactor) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double c[3] = {centre->x, centre->y, centre->z};
  const double factors[3] = {fx, fy, fz};
  (void)N_cursca(curve->curve, c, factors);
  return ERR_OK;
}

void NlibSurfaceScale(double factor, NurbsSurface_t* surface) {
  if (surface == nullptr || surface->surface == nullptr) return;
  const double centre[3] = {0.0, 0.0, 0.0};
  const double factors[3] = {factor, factor, factor};
  (void)N_sursca(surface->surface, centre, factors);
}

void NlibPointScale(double factor, Vec3_t* point) {
  if (point == nullptr) return;
  point->x *= factor;
  point->y *= factor;
  point->z *= factor;
}

void NlibShellScale(double factor, Shell_t* shell) {
  if (shell == nullptr) return;
  // A record listed twice would be scaled twice, so the rings must hold distinct records.
  for (NurbsSurface_t* s : RingItems<NurbsSurface_t>(shell->surfaces)) NlibSurfaceScale(factor, s);
  for (ShellVertex_t* v : RingItems<ShellVertex_t>(shell->vertices)) {
    // The surface and curve scalers test for null themselves, but here the address is taken inside
    // the vertex, so the test comes first.
    if (v != nullptr) NlibPointScale(factor, &v->position);
  }
  for (NurbsCurve_t* c : RingItems<NurbsCurve_t>(shell->edgeCurves)) NlibCurveScale(factor, c);
}

void NlibFaceAttrSet(const uint8_t rgb[3], const double colours[4][4], int32_t shininess, double opacity,
                     ShellFaceAttr_t* out) {
  if (out == nullptr) return;
  if (rgb != nullptr) {
    out->red = rgb[0];
    out->green = rgb[1];
    out->blue = rgb[2];
  }
  // `colours` is a pointer in this function, so the size has to come from the destination array.
  if (colours != nullptr) std::memcpy(out->colours, colours, sizeof(out->colours));
  if (shininess < kFaceShininessMin) shininess = kFaceShininessMin;
  if (shininess > kFaceShininessMax) shininess = kFaceShininessMax;
  out->shininess = shininess;
  // NaN fails both comparisons and so keeps the old opacity too.
  if (opacity >= 0.0 && opacity <= 1.0) out->opacity = opacity;
}

ErrorKind NlibAttrRecordCopy(const NlibAttrRecord_t* source, NlibAttrRecord_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (source == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The record is calloc memory, to be released with std::free. Zeroing also clears the part of
  // each text behind its terminator.
  auto* copy = static_cast<NlibAttrRecord_t*>(std::calloc(1, sizeof(NlibAttrRecord_t)));
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  copy->kind = source->kind;
  copy->flag = source->flag;
  copy->value = source->value;
  CopyText(source->name, copy->name);
  CopyText(source->text, copy->text);
  copy->extra = source->extra;
  *out = copy;
  return ERR_OK;
}

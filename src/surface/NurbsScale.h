// Scaling of curves, surfaces, points and whole shells in the NURBS library,
// the setter of a face's display attributes, and the copy of a text attribute
// record.
//
// Scaling changes 3D geometry only: the parameter curves of a shell's trims
// are left alone (a scaled surface keeps its parameters), and so are face
// meshes (ShellScale in surface/ShellTransform.h scales those too).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsSurface.h"
#include "surface/TopoRecords.h"

// Per-axis factors all below this leave nothing to scale.
constexpr double kNlibScaleMinFactor = 1e-14;
// Face shininess is clamped to this range.
constexpr int32_t kFaceShininessMin = 1;
constexpr int32_t kFaceShininessMax = 128;
// Characters of one text of an attribute record, without the terminator.
constexpr int32_t kAttrTextMax = 254;

// A text attribute carried with a record.
struct NlibAttrRecord_t {
  int16_t kind;
  uint8_t flag;
  int32_t value;
  char16_t name[kAttrTextMax + 1];
  char16_t text[kAttrTextMax + 1];
  int32_t extra;
};

// About the origin; a composite scales every child. A null record does
// nothing.
void NlibCurveScale(double factor, NurbsCurve_t* curve);
// About the centre by (fx, fy, fz). ERR_BAD_ARG for a null record or when all
// three factors are below kNlibScaleMinFactor (the curve unchanged), ERR_EMPTY
// without a library curve.
ErrorKind NlibCurveScaleXYZ(double fx, double fy, double fz, const Vec3_t* centre, NurbsCurve_t* curve);
// About the origin; a null record does nothing.
void NlibSurfaceScale(double factor, NurbsSurface_t* surface);
void NlibPointScale(double factor, Vec3_t* point);
// Every surface, vertex position and edge curve about the origin; a null
// shell does nothing.
void NlibShellScale(double factor, Shell_t* shell);
// The colour bytes and the four colours copied; the shininess clamped to
// kFaceShininessMin .. kFaceShininessMax; the opacity stored only when it
// lies in [0, 1] (otherwise the block keeps its own).
void NlibFaceAttrSet(const uint8_t rgb[3], const double colours[4][4], int32_t shininess, double opacity,
                     ShellFaceAttr_t* out);
// A new record with the fields of the source; each text copied up to its
// terminator and at most kAttrTextMax characters, always terminated.
// ERR_BAD_ARG for a null source or output, ERR_NO_MEMORY.
ErrorKind NlibAttrRecordCopy(const NlibAttrRecord_t* source, NlibAttrRecord_t** out);

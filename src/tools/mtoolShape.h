// Shape queries of milling tools: the radius at a height above the tip, the
// height at which the cutting part reaches a radius, the width cut at a
// depth, the largest and the effective radius. The plain and tapered shapes
// answer from closed formulas over the record's fields; the form and
// user-defined tools from their polyline outline.
//
// Heights are measured from the tip along the axis, radii from the axis.
// A height or depth outside the cutting part gives the formulas a negative
// radicand; it is read as 0 rather than NaN.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "tools/mtool.h"

// Radius at height h. With shankOnly set, heights at or above the shoulder
// give the shank radius; otherwise the larger of the shank radius and the
// radius just below the shoulder. ERR_BAD_ARG for a null tool, a kind
// without a shape (the thread mill among them), a missing outline or an
// outline the height does not meet.
ErrorKind MToolRadiusAtHeight(const MTool_t* tool, double height, double* radius, int32_t shankOnly);
// The formulas of the tapered and pointed kinds only (vee, chamfer, tapered
// ball and tapered corner radius), without the shoulder; the V-carving
// drivers take it as a function pointer.
ErrorKind MToolTaperRadiusAtHeight(const MTool_t* tool, double height, double* radius);
using MToolRadiusFunction = ErrorKind (*)(const MTool_t* tool, double height, double* radius);
// Height at which the cutting part of the plain and tapered kinds reaches q.
ErrorKind MToolHeightAtRadius(const MTool_t* tool, double q, double* height);
// Width of the groove cut at depth d; ERR_BAD_ARG, width unwritten, for a
// kind without a formula.
ErrorKind MToolCutWidthAtDepth(double depth, const MTool_t* tool, double* width);
// Width cut at depth d by a ball of the tool's radius (at least the chord
// tolerance); ERR_EMPTY for a null tool.
ErrorKind MToolBallCutWidth(const MTool_t* tool, double depth, double* width);
// Ball cut width raised to a tenth of the chord tolerance at least: the
// stepover from a scallop height.
ErrorKind MToolBallCutWidthFloor(double depth, const MTool_t* tool, double* width);
// Largest radius of the tool plus the clearance (the clearance alone for a
// null tool).
double MToolMaxRadius(double clearance, const MTool_t* tool);
// The longest step of the adaptive projection walk: the cutting radius, for
// a tapered tool the larger of it and a quarter of the top radius; 0 for a
// null tool.
double MToolWalkStep(const MTool_t* tool);
// Radius the projection walk uses.
double MToolEffectiveRadius(const MTool_t* tool);
// 1 when the shank is no wider than the cutter.
int MToolShankWithinCutter(const MTool_t* tool);
// Diameter at the flute top of a tapered tool (angle in degrees).
double MToolTaperTopDiameter(double radius, double cornerRadius, double angleDeg, double fluteLength);

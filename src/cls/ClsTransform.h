// Whole-document geometry changes made record by record, without adding or
// removing records: mapping into and out of a frame, folding the document's
// MSYS frame into its records, rotation, scaling per axis, the shift between
// the tool tip and the corner centre, and reversal of the direction of
// travel.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

// outOfFrame 1: p' = o + x R0 + y R1 + z R2; 0: p' = R (p - o). Directions
// without the origin. CYCLE records are not touched.
ErrorKind ClsTransformByFrame(int32_t outOfFrame, const CvFrame_t* frame, ClsDocument_t* doc);
// Maps the records out of the document's own frame, which becomes the
// identity at the origin.
ErrorKind ClsBakeFrame(ClsDocument_t* doc);
// Right-handed rotation by the angle (radians) about the unit axis through
// the point; nested cycle documents rotate with it. -2 for a null document.
ErrorKind ClsRotate(ClsDocument_t* doc, const Vec3_t* point, const Vec3_t* axis, double angle);
// Scales points and centres; a factor of 0 or less counts as 1.
ErrorKind ClsScale(ClsDocument_t* doc, double sx, double sy, double sz);
// Moves the path by the tool's Z offset (its family record's): up Z for GOTO
// points and arc centres, along the tool axis for GOTOs with one; multi-axis
// GOTOs and cycles stay. Nothing for an offset of at most 1e-14.
void ClsApplyToolZOffset(const Tool_t* tool, ClsDocument_t* doc);
// The shift from the tool tip to the corner centre: the tool's corner radius
// (negated with the flag) up Z, or along the tool axis of moves that carry one.
ErrorKind ClsShiftByCornerRadius(int32_t negate, const MTool_t* tool, ClsDocument_t* doc);
// That shift for one record: (0, 0, r) for GOTO and arcs, r x tool axis for
// moves with an axis, zero otherwise and for r at most 1e-14.
void ClsCornerRadiusOffset(int32_t negate, const MTool_t* tool, const CLSToolOp_t* record, Vec3_t* out);
// Reverses the travel after the MOTION/START command (of every record
// without one), each marker kept before the records it preceded, arcs turned
// and move kinds swapped.
ErrorKind ClsReverse(ClsDocument_t* doc);

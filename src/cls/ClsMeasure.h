// Read-only measures of a CL document: its extent box, the ranges of two
// projections of its world points, a value over the distance to its last
// move, its machining time at an operation's feeds, and the single-bit status
// code a record carries.
//
// Arcs count through their sample points (ClsArcSamplePoints) between the
// linear move before the CIRCLE and the one after it, so a box can fall short
// of the exact arc by up to the sampling's chord error. World points are
// document points mapped by the document's own frame.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"

// The document's own frame (origin and MSYS axes) that maps its points to
// world coordinates; a document whose axes were never set (all zero, as
// ClsCreate leaves them) has the identity axes.
CvFrame_t ClsWorldFrame(const ClsDocument_t* doc);

// Bounds of an empty box: min is this, max its negation.
constexpr double kClsBoxEmpty = 1.7976931348623157e308;

// Box order: min x, min y, min z, max x, max y, max z. The box is written in
// every case (empty when nothing widens it). A null frame leaves the points
// in document coordinates. Returns 0 or the code of arc sampling.
ErrorKind ClsBoxInFrame(const ClsDocument_t* doc, const CvFrame_t* frame, double box[6]);
// world 1 maps by the document's own frame, 0 not at all. A null document
// gives 0 and an empty box.
ErrorKind ClsBox(int32_t world, const ClsDocument_t* doc, double box[6]);

// Gives every linear-move point and arc sample point, in world coordinates,
// to the callback; its u widens [*min1, *max1] and its v [*min2, *max2]. The
// caller sets the starting values.
using ClsWorldPointFn = void (*)(const Vec3_t* world, double* u, double* v);
ErrorKind ClsWalkWorldPoints(const ClsDocument_t* doc, ClsWorldPointFn fn, double* min1, double* min2,
                             double* max1, double* max2);

// a over the distance from the last linear move to the point; b when that
// distance or a is at most 1e-6, and (traced) for a null document or one
// without a linear move.
double ClsRatioToLastMove(const ClsDocument_t* doc, const Vec3_t* point, double a, double b);

// The time (in the feeds' time unit, minutes for feeds per minute) the
// document takes at the operation's feeds: each move at the feed of the move
// kind its markers and COLOR records announce, FEDRAT values converted into
// the document's unit (metric 1: millimetres). Feeds per revolution of a
// turning operation are multiplied by the spindle speed. -2 for a null
// operation, document or time and an operation without a feeds block.
ErrorKind ClsMachiningTime(int32_t metric, const Mop_t* mop, const ClsDocument_t* doc, double* time);

// false with *code written when the record holds one of the nine single-bit
// codes 1 ... 256; true when it holds none (flag CLS_FLAG_NO_STATUS, a type
// without a status, another value, or no record at all).
bool ClsRecordBitCode(const CLSToolOp_t* record, int32_t* code);

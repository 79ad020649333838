// Pattern copies of a document's motion inside the same document: along a
// line, on a grid and around an axis. The stretch from the first to the last
// linear move is copied; the records after the last move (the trailer) are
// cut off first and come back after the copies. The copies are built aside
// and joined on only when all of them are made, so a failure leaves the
// document as it was.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"

// count copies at i x offset, each entered by TRANSFER, ENGAGE and CUT moves
// to its first point. -2 without a linear move.
ErrorKind ClsLinearPattern(int32_t count, const Vec3_t* offset, ClsDocument_t* doc);
// Copies on a columns x rows grid. plain 1: bare displaced copies, column by
// column; plain 0: row by row, each headed by PPRINT "INSTANCE # n" and
// entered from the clearance height.
ErrorKind ClsGridPattern(double clearance, int32_t plain, int32_t columns, int32_t rows, double dx, double dy,
                         ClsDocument_t* doc);
// count copies of everything before the trailer, rotated by i x angle about
// the unit axis through the point; count 0 rotates the document itself.
ErrorKind ClsCircularPattern(int32_t count, const Vec3_t* point, const Vec3_t* axis, double angle,
                             ClsDocument_t* doc);

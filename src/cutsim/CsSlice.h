// Planar slices of a cut stock: where the plane through a point square to a
// normal (any length but zero) meets the stock's surface, as closed loops.
//
// The stock's surface is extracted (CsExtractMesh, a tenth of a voxel) and
// cut by the mesh module's plane section. Each loop is stored once round,
// its first point not repeated, points closer than a millionth of a voxel to
// the one before dropped, and oriented so that the material lies on its left
// seen against the normal (looking down the normal onto the plane, an outer
// boundary runs counter-clockwise, a hole clockwise). Loops stay within
// about a voxel of the exact section. A plane missing the stock gives no
// loops and ERR_OK.
//
// Failures: ERR_BAD_ARG for a null handle, a zero normal or a value not
// finite or beyond kCsCoordLimit; ERR_NO_MEMORY when memory runs out. *out
// stays null on a failure; the caller frees the loops with CsSliceFree.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"

struct CsStock_t;

struct CsSliceLoops_t {
  int32_t loopCount;
  int32_t *counts; // the points of each loop, at least 3
  Vec3_t *points;  // the loops one after the other
};

ErrorKind CsStockSlice(CsStock_t *stock, const Vec3_t *point,
                       const Vec3_t *normal, CsSliceLoops_t **out);
// Nulls the handle; null is nothing to do.
void CsSliceFree(CsSliceLoops_t **loops);

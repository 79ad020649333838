// Loose parts of a stock: a cut that severs the stock leaves pieces a
// machine would see fall away (chips, a part parted off). CsStockSplit
// divides the stock's level set into its connected parts, numbered from 0;
// each part has its volume and can be asked whether it still holds a face
// of the stock as it was built (no cut has changed its voxels) whose outward
// normal runs along a direction, the usual test of which part stays clamped.
// Removing a part takes its material from the stock at once; unsplitting
// merges the parts left back into the stock's one grid and ends the split.
// Any cut, move or turn of the stock ends the split too.
//
// The grid work lives with the stock's records (CsStock).
//
// Failures: ERR_BAD_ARG for a null handle, a part number out of range or of
// a removed part, a stock not split, a direction zero or not finite;
// ERR_EMPTY for the split of a stock with no material; ERR_NO_MEMORY when
// memory runs out. Nothing changes on a failure.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"

struct CsStock_t;

// A face's outward normal runs along a direction within this angle
// (degrees).
constexpr double kCsFaceAngle = 8;

ErrorKind CsStockSplit(CsStock_t* stock, int32_t* partCount);
ErrorKind CsPartVolume(CsStock_t* stock, int32_t part, double* volume);
ErrorKind CsPartHasUncutFace(CsStock_t* stock, int32_t part, const Vec3_t* direction, bool* has);
ErrorKind CsStockRemovePart(CsStock_t* stock, int32_t part);
ErrorKind CsStockUnsplit(CsStock_t* stock);

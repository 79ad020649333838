// Cuts of the cutting-simulation engine: the stock loses what a tool sweeps.
//
// CsCutLinear moves the tool in a straight line from one pose to the other
// with the axis (and a polygon tool's spin) held: any fixed axis, vertical for
// 3-axis work. Each voxel of the stock's band within the sweep's box takes
// max(stock, -sweep), the sweep's signed distance being the least over the
// move of the posed tool's distance (a bracketing search per convex band of a
// profile tool, samples half a voxel apart for a polygon tool). Whole 8^3
// tiles the sweep's distance bound puts far outside are skipped, those it puts
// deep inside become empty; interior tiles the cut reaches become voxels. A
// zero-length move stamps the tool. The result does not depend on the thread
// count.
//
// Failures: ERR_BAD_ARG for a null handle, a point that is not finite or
// beyond kCsCoordLimit, a zero axis, or an axis or spin that changes along
// the move; ERR_NO_MEMORY when memory runs out (the stock is then only part
// cut). Nothing changes on ERR_BAD_ARG.
#pragma once

#include "base/error.h"
#include "cutsim/CsTool.h"

struct CsStock_t;

ErrorKind CsCutLinear(CsStock_t* stock, const CsTool_t* tool, const CsPose_t* from, const CsPose_t* to);

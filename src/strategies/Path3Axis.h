// Routines of the 3-axis driver frame that other drivers call: the clearance
// plane of an operation and raising it above a height found later.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "cls/MopRecord.h"

struct Stock_t;
struct Geom_t;
struct GeomSet_t;

// A clearance mode outside 0 to 3.
constexpr ErrorKind ERR_CLEARANCE_MODE = -60;
// The clearance plane when nothing gives a box.
constexpr double kPath3AxisDefaultClearance = 10.0;

// The clearance plane by the clearance block's mode: 0 the highest of part,
// curves and stock plus the larger offset, 1 the part (and curves) plus the
// part offset, 2 the stock plus the stock offset, 3 the absolute Z. frame:
// the operation frame (optional); reserved is not read. -60 for another
// mode, z then the top of part and curves.
ErrorKind Path3AxisComputeClearanceZ(const CvFrame_t* frame, const Stock_t* stock, const Geom_t* part,
                                     const void* reserved, const GeomSet_t* curves, const MopClearance_t* clearance,
                                     double* z);
// Raises clearanceZ to z plus the offset of the mode; never lowers it.
void Path3AxisRaiseClearance(const MopClearance_t* clearance, double z, double* clearanceZ);

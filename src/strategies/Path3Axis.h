// Routines of the 3-axis driver frame that other drivers call: the clearance
// plane of an operation and raising it above a height found later.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "cls/MopRecord.h"

struct MTool_t;
struct Stock_t;
struct Geom_t;
struct GeomSet_t;

// An unusable stepover setting or a stepover below 1e-6.
constexpr ErrorKind ERR_STEPOVER = -61;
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
// The stepover of the global parameters' step type: 0 a count of passes over
// the box's Y extent widened by the tool's diameter (the box is required), 1
// the distance, 2 a percentage of the tool diameter, 3 the width of cut at
// the scallop height (ballFormula nonzero: as by a ball; 0: by the tool's
// kind, the stepover kept for a kind without a width). -61 for an unusable
// setting or a stepover below 1e-6.
ErrorKind Path3AxisComputeStepover(const MopGlobalParams_t* global, const MTool_t* tool, const Box_t* box,
                                   int32_t ballFormula, double* stepover);

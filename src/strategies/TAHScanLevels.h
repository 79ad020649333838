// The heights of the Z-level strategies' cuts: regular levels from just
// below the top of the part (or of a bounding geometry) down to its bottom by
// the operation's step-down, and on request the levels at the part's flat
// areas, each holding the boundaries of its flat areas; and the shift of a
// level list by a constant height.
//
// Level lists are rings of TahLevel_t, highest first (buffers/LevelRecord.h),
// made with TahLevelCreate and released with TahFreeLevels; the caller owns
// what it receives.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "buffers/LevelRecord.h"
#include "cls/MopRecord.h"
#include "tools/mtool.h"

struct Geom_t;

// The bottom of the height range lies above its top.
constexpr ErrorKind ERR_BOTTOM_ABOVE_TOP = -23;

// Levels and flat levels within this of a limit count as at it; a level this
// close to the bottom is put at the bottom.
constexpr double kTahScanLevelSnap = 1e-6;

// The regular levels into *levelsOut (never the top itself; the last at the
// bottom), the step between them into *stepOut when given (0 when the level
// count is 0), and, when flatLevelsOut is given and the parameters ask for
// flat levels, the flat levels (flatLevel 1) into *flatLevelsOut. The range
// is boundsGeom's box when given, else partGeom's; topAllowance (negative
// counts as 0) raises its top unless the user's top is used. The context is
// not read. ERR_BAD_ARG for a missing geometry, tool, parameter block or
// output, an unknown step-down kind, a level count that is negative, 0
// without flat levels, above kTahMaxLevels or not a number, and any height,
// distance or percentage that is not a finite number; ERR_BOTTOM_ABOVE_TOP.
// On failure both outputs are null and nothing is left allocated.
ErrorKind TahScanBuildZLevels(void* context, double tolerance, const MopGlobalParams_t* globalParams,
                              const Geom_t* boundsGeom, const Geom_t* partGeom, const MTool_t* tool,
                              double topAllowance, TahLevel_t** levelsOut, double* stepOut,
                              TahLevel_t** flatLevelsOut);

// The steps of TahScanBuildZLevels, for the level makers that share its
// rules. The range of the geometry's box: *top its top raised by
// topAllowance (negative counts as 0) or the user's top, *bottom its bottom
// or the user's bottom; ERR_BAD_ARG for a missing input and a topAllowance,
// top or bottom that is not a finite number, ERR_BOTTOM_ABOVE_TOP.
ErrorKind TahScanLevelRange(const MopGlobalParams_t* globalParams, const Geom_t* geom, double topAllowance,
                            double* top, double* bottom);
// 1 when the user's top and bottom are both set and equal: one level there.
int TahScanSingleLevel(const MopGlobalParams_t* globalParams, double top, double bottom);
// The (real) level count the step-down asks for over the range; ERR_BAD_ARG
// for an unknown step-down kind and a count that is negative, above
// kTahMaxLevels or not a number.
ErrorKind TahScanStepDownCount(const MopGlobalParams_t* globalParams, const MTool_t* tool, double range,
                               double* count);

// Adds delta to the height of every level of the ring; ERR_BAD_ARG for a
// null ring.
ErrorKind TahScanShiftLevels(double delta, TahLevel_t* levels);

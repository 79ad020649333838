// The codes of the turning library: the side code that selects how a pass
// meets the part, and the result codes the turning operations return beyond
// the kernel's own (base/error.h). Every turning module takes its codes from
// here; -42 is the foundation's ERR_OUTSIDE_BOX (base/box.h).
//
// The turning plane: a profile is a trace in XY, x the axial coordinate along
// the spindle, y the radial one; the axis is the line y = 0, the reference
// face the line x = 0, and a valid profile lies in the closed positive
// quadrant. z is carried along and decides nothing.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"

// How a pass meets the part (named `type` where a pass generator takes it).
// Only these three values are used; every operation that takes a side code
// treats any other value as none of them.
enum TurnSide : int32_t {
  TURN_SIDE_OUTSIDE = 0,  // passes along x, material above the part surface
  TURN_SIDE_INSIDE = 1,   // passes along x, material below the surface (bore)
  TURN_SIDE_FACE = 2,     // passes along y, material at +x of the part's face
};

// The marks a region's vertices carry in their flags (TurnRegions.h): on the
// part, on the stock or a bounding region; the two bits of a vertex's flags
// that hold them.
constexpr int32_t kTurnMarkPart = 1;
constexpr int32_t kTurnMarkStock = 2;
constexpr int32_t kTurnMarkBits = kTurnMarkPart | kTurnMarkStock;

enum : ErrorKind {
  TURN_ERR_NOTHING = -52,         // nothing to work on, or nothing produced
  TURN_ERR_CLEARANCE_MODE = -60,  // a clearance record of an unknown mode
  TURN_ERR_STEP = -61,            // a step too small to make progress
  TURN_ERR_MANY = -100,           // more pieces or passes than can be handled
  TURN_ERR_PROFILE = -1003,       // not in the positive quadrant, or not one piece
  TURN_ERR_PLANE = -1310,         // neither in a plane y = constant nor starting on the axis
};

// Turning on a lathe: the stock spins about the lathe's axis while an insert
// cuts it.
//
// A lathe is an axis line: its origin, its axial direction and its radial
// direction (made square to the axial one; the third direction, axial x
// radial, is the insert's depth). It keeps the spindle's angle, in degrees
// by the right-hand rule about the axial direction, which cuts with a
// spindle angle advance.
//
// A turning tool is an insert: a simple polygon in the (axial, radial) plane
// of the tool's reference point, extruded over a depth range [low, high]
// along the third direction. A holder is a second such tool, marked
// non-cutting (CsBodySetCutting). A move takes the reference point from
// (axial0, radial0) to (axial1, radial1) in the lathe's coordinates.
//
// CsCutTurning with no spindle angle is a smooth cut (the spindle turning
// fast against the feed): the stock loses the insert's polygon swept along
// the move and revolved about the axis; its distance is the 2D distance in
// (axial, radial) coordinates, exact, and a polygon reaching past the axis
// cuts both sides of it. With a spindle angle the spindle turns by that many
// degrees over the move while the insert feeds: the posed insert is sampled
// so that no point of it travels more than kCsSampleTravel voxels between
// two poses and each pose is stamped, so the stock loses its rotational
// symmetry (a thread's helix). A non-cutting tool reports clashes (CsClash)
// instead of cutting, in either kind.
//
// Failures: ERR_BAD_ARG for a null handle, a value not finite or beyond
// kCsCoordLimit, a zero axial direction, a radial direction parallel to it,
// an insert CsInsertShapeMake refuses (fewer than 3 corners, a depth range
// not above zero, a polygon crossing itself or of no area), a tool that is
// not an insert, or a spindle angle not finite or needing kCsSampleCap poses
// or more. Nothing changes on a failure. The caller owns lathes and tools.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"

struct CsLathe_t;
struct CsStock_t;
struct CsTool_t;

struct CsInsert_t {
  const double* points;  // count (axial, radial) pairs
  int32_t count;         // at least 3
  double low, high;      // the depth range, high > low
};

struct CsTurnMove_t {
  double axial0, radial0;  // the reference point at the start
  double axial1, radial1;  // and at the end
};

ErrorKind CsLatheCreate(const Vec3_t* origin, const Vec3_t* axial, const Vec3_t* radial, CsLathe_t** out);
// Nulls the handle; a null lathe is nothing to do.
void CsLatheFree(CsLathe_t** lathe);
// The spindle's angle in degrees, in [0, 360).
ErrorKind CsLatheSpindleAngle(const CsLathe_t* lathe, double* degrees);

// A turning tool (or holder) of an insert; freed with CsToolFree.
ErrorKind CsToolFromInsert(const CsInsert_t* insert, CsTool_t** out);

// spindleDegrees: null for a smooth cut, else the spindle's turn over the
// move (either sense, any number of turns the sample cap allows).
ErrorKind CsCutTurning(CsStock_t* stock, CsLathe_t* lathe, const CsTool_t* tool, const CsTurnMove_t* move,
                       const double* spindleDegrees);

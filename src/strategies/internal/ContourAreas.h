// The areas the contour finishing drivers machine: the slope areas of the
// part (flatter than an angle, or steeper and facing along or across a
// direction within a height range) and the regions where the dropped tool
// rests on ordinary part geometry rather than on a check surface.
//
// Both are found on a height buffer of tool positions laid over the part's
// box grown by the tool's radius and two cells, the tool dropped node by
// node through the caller's set-up; the class boundaries are traced through
// the buffer's cells (GBUFFTrace.h) and placed on the cell sides by further
// drops. Nodes beside the part have no contact and count as outside, so
// every boundary closes and the traces nest as regions with holes (outer
// boundary, holes, islands in holes ...) at height 0, oriented with the
// region on their left (outer boundaries counter-clockwise). The trace lists are
// the caller's (TraceFreeList); nothing else outlives a call.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/vec.h"
#include "buffers/Sbuff.h"
#include "position/Proj.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The slope classes of the area search: the flat areas (slope below the
// angle), and the steep areas within the height range whose horizontal
// normal lies within 45 degrees of the direction (the slope faces along it)
// or 45 degrees or more off it (the slope faces across it).
enum Path3AxisContourAreaClass : int32_t {
  PATH3AXIS_AREA_FLAT = 0,
  PATH3AXIS_AREA_STEEP_ALONG = 1,
  PATH3AXIS_AREA_STEEP_ACROSS = 16,
};

// No buffer has more nodes than this along its longer side: the cell grows
// with the part instead.
constexpr int32_t kPath3AxisAreaMaxNodes = 1000;
// And at least this many.
constexpr int32_t kPath3AxisAreaMinNodes = 100;

// The cell of the area buffers over the part box for the set-up's tool:
// the ball cut width at half the mean tolerance, capped by spacing when
// spacing is above 0, at least the tolerance, then kept between the two node
// counts above along the grown box's longer side. 0 without tool or part.
double Path3AxisContourAreaCell(const ProjSetup_t* setup, const Box_t* partBox, double spacing);

// The closed region traces of the part whose tool positions fall in the
// class, appended to *out (which becomes the list when null), clipped to the
// region tree when one is given. slopeAngle in radians (0 .. pi/2); the
// height range is read by the steep classes only. The scan buffer is the
// caller's record and is not needed by this search. -9 for a set-up without
// tool or part geometry or a missing scan buffer; -2 for another class, a
// null out or direction, or an angle or a bound that is not a number; -20
// when the monitor cancels. *out is unchanged on failure.
ErrorKind Path3AxisContourSlopeAreas(CProgressMonitor* monitor, int32_t areaClass, double slopeAngle, double bottomZ,
                                     double topZ, const Vec3_t* direction, int32_t reserved, ProjSetup_t* setup,
                                     double spacing, Sbuff_t* scanBuffer, TraceNestNode_t* regionTree,
                                     TraceListNode_t** out);

// The closed region traces over the box (null: the part's box) where the
// tool rests on the part and not on an element carrying the check mark
// (MESH_F_CHECK), appended to *out. flaggedEdgeMode is not read. Nothing is
// appended when the tool rests on check geometry wherever it touches the
// part. -9 for a set-up without tool or part geometry, -2 for a null out, -20
// on a cancel. *out is unchanged on failure.
ErrorKind Path3AxisContourCheckAreas(CProgressMonitor* monitor, ProjSetup_t* setup, const Box_t* box,
                                     int32_t flaggedEdgeMode, TraceListNode_t** out);

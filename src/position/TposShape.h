// Contact of a vertical tool with one point of the part: the tip height at
// which the tool, lowered along its axis through a query point (x, y), first
// touches the point. Flat, ball, corner-radius, tapered and pointed cutters
// and a shank wider than the cutter are handled; the kinds without a
// cutting-part shape (thread, face, dovetail, lollipop, user-defined,
// fillet) touch only with the shank.
//
// The position output is (query x, query y, tip height); without a contact
// found is 0 and the height -DBL_MAX. Input with a non-finite coordinate is
// no contact. Failures: ERR_BAD_ARG for a null argument.
//
// Order of the folder: TposShape (shape model, points), TposPlane, TposSegment
// (calls both), TposCont (conversions; calls all three).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "tools/mtool.h"

// The shape of a tool record as the solvers read it, checked: ERR_BAD_ARG
// (untraced) for a null tool, a radius the kind cuts with that is not a
// positive finite number, a corner radius that is negative, not finite or
// larger than the radius it rounds, a cone or shank that is not finite, or
// no positive reach at all. A record changed after MToolCreate would
// otherwise drop with finite heights that mean nothing.
ErrorKind TposShapeCheck(const MTool_t* tool);
ErrorKind TposVertexContact(const double query[2], const MTool_t* tool, const Vec3_t* p, Vec3_t* position,
                            int32_t* found, int32_t* shank);
// TposVertexContact with the point's own XY as the query point; the third
// argument is not read.
ErrorKind TposVertexContactAtPoint(const Vec3_t* point, const MTool_t* tool, const void* unused, Vec3_t* position,
                                   int32_t* found, int32_t* shank);

// Contact of a vertical tool with a straight segment p0-p1 (a mesh edge):
// the tip height at which the tool, lowered through the query point, first
// touches the segment, the contact point on it and where it lies: end code
// 0 no contact, 1 the end p0, 2 the end p1, 3 a point strictly inside.
//
// A vertical segment under a corner-radius tool gives no contact of the
// corner (its ends are the callers' vertex contacts). Non-finite input is no
// contact. Failures: ERR_BAD_ARG for a null argument, a point solver's
// failure passed up.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "tools/mtool.h"

ErrorKind TposSegment(const double query[2], const MTool_t* tool, const Vec3_t* p0, const Vec3_t* p1,
                      Vec3_t* contact, Vec3_t* position, int32_t* endCode, int32_t* shank);
// The same call, the two ends passed separately by the caller.
ErrorKind TposSegmentPoints(const double query[2], const MTool_t* tool, const Vec3_t* p0, const Vec3_t* p1,
                            Vec3_t* contact, Vec3_t* position, int32_t* endCode, int32_t* shank);
// The cone flank of a tapered or pointed tool against the segment, found by
// the azimuths at which the flank is tangent to the segment's line; the
// rims and ends as TposSegment's cone. Kinds without a cone: end code 0.
// ERR_DEGENERATE for a segment shorter than 1e-14.
ErrorKind TposSegmentAngular(const double query[2], const MTool_t* tool, const Vec3_t* p0, const Vec3_t* p1,
                             Vec3_t* contact, Vec3_t* position, int32_t* endCode);

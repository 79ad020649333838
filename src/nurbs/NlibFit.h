// Global interpolation: a non-rational curve through given points.
#pragma once

#include <cstdint>

#include "nurbs/NlibTypes.h"

// A curve of the given degree through points[0 .. lastPoint], with as many
// poles as points (a lastPole other than lastPoint is status 2) and
// 1 <= degree <= lastPoint. Option 2: chord-length parameters on [0, 1] and
// knots by averaging degree consecutive parameters (clamped); other options
// are status 2. The system is banded and solved in time linear in the number
// of points. Consecutive coincident points, or all points coinciding, give
// status 4; non-finite coordinates status 2. The curve's arrays come from the
// context (arrays it held are released).
NlibStatus N_fitgca(const NlibVec_t* points, int32_t lastPoint, int32_t lastPole, int16_t degree, int16_t option,
                    NlibCurve_t* curve, NlibContext* context);

// Rasterisation of a part's triangles into the heights of a height buffer:
// the surface seen from above, along grid lines through the nodes.
//
// Heights are single precision; nodes no triangle covers keep the floor
// value. Rasterised nodes do not get GBUFF_CELL_VALID (flags are left as they
// are).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"

struct Geom_t;

// A triangle whose normal has |z| below this is vertical and skipped.
constexpr double kGbuffVerticalNormal = 1e-14;
// Slack of the line range of a triangle's box in GbuffScanMeshes.
constexpr double kGbuffLineSlack = 1e-6;

// Every height becomes the floor value, then every visible, non-vertical
// triangle of every mesh is rasterised; zMin / zMax become the least and
// greatest height written (+DBL_MAX / -DBL_MAX when none), the base height
// the part's lowest z. layers is not read. A null part rasterises nothing.
ErrorKind GbuffScanMeshes(uint32_t layers, const Geom_t* part, Gbuff_t* gb);
// One triangle, the crossings from GbuffTriCrossSpan; zMin / zMax are not
// updated.
ErrorKind GbuffScanTriangle(const Vec3_t* a, const Vec3_t* b, const Vec3_t* c, Gbuff_t* gb);

// The surface of a stock as plain triangles, for the extraction of its mesh
// (CsExtract), which does not compile OpenVDB's headers: the level set's zero
// crossing meshed by CsStock, quads split into two triangles, each outward
// by the right-hand rule.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/error.h"
#include "base/vec.h"

struct CsStock_t;

// adaptivity in [0, 1]: 0 keeps every voxel's polygon, more merges flat
// stretches. An empty stock gives no triangles.
ErrorKind CsStockSurface(CsStock_t* stock, double adaptivity, std::vector<Vec3_t>* points,
                         std::vector<std::array<uint32_t, 3>>* triangles);

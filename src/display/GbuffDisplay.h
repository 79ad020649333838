// Debug drawing of height buffers through the display hooks
// (trace/displayHooks.h): polylines along the node rows and columns between
// consecutive valid nodes (GBUFF_CELL_VALID), at (x, y, height), and every
// node as a point. Nothing is drawn while no hooks are installed.
//
// A row runs along x (nodes (0..nx-1, iy)), a column along y (nodes
// (ix, 0..ny-1)). A buffer without heights or flags, or a null buffer, draws
// nothing.
#pragma once

#include <cstdint>

#include "buffers/GBUFF.h"

// Colours of the node points: above the floor, and at it.
constexpr int kGbuffDrawAboveFloor = 3;
constexpr int kGbuffDrawAtFloor = 4;

// Every row of the buffer.
void GbuffDrawRows(int colour, const Gbuff_t* gb);
// Row iy only (nothing for an index outside the buffer).
void GbuffDrawRow(int colour, int32_t iy, const Gbuff_t* gb);
// Every column of the buffer.
void GbuffDrawColumns(int colour, const Gbuff_t* gb);
// Every node as a point: colour 3 when its height exceeds floor value +
// max(1, |floor value|) x 1e-6, else 4.
void GbuffDrawNodes(const Gbuff_t* gb);

// Offset curves read from the kit's Voronoi diagram.
//
// Along every Voronoi edge the distance to the two sites is known in closed
// form and has at most one minimum, so the places where it equals the offset
// distance follow from the signs of the end nodes (at or above the distance,
// or below) and, where both are above, the edge's lowest point: none, one or
// two crossings per edge. Going counter-clockwise around a cell, the
// distance along the boundary rises through the offset distance at one
// crossing and falls at the next; the offset piece of the cell joins each
// falling crossing to the rising one before it, clockwise about the cell's
// site, and continues in the neighbouring cell at that crossing. The pieces
// close into curves that keep their sites on the right.
#pragma once

#include <vector>

#include "base/error.h"
#include "voronoi/VroniKit.h"

// Appends the closed curves at `distance` (kit units) to the vertex and curve
// tables, with the side selection and the folding of chord runs into arcs that
// CVroniKit::API_ComputeOff describes. A diagram whose crossings do not pair
// up adds nothing and answers ERR_DEGENERATE.
ErrorKind VroniTraceOffsets(const VroniDiagram_t& diagram, double distance, bool left, bool right,
                            std::vector<VroniOffsetVertex_t>* vertices, std::vector<VroniOffsetCurve_t>* curves);

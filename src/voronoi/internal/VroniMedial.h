// The weighted medial axis mark and the maximum inscribed circle of the kit's
// diagram (the rules are those of CVroniKit::API_ComputeWMAT and
// CVroniKit::API_ComputeOutputMIC).
#pragma once

#include <cstdint>

#include "voronoi/VroniKit.h"

// Sets the medial mark of every real edge by the rules, with the corner angle
// (radians) and the least clearance (kit units) given.
void VroniMarkMedialAxis(VroniDiagram_t* diagram, double cornerAngle, double minClearance, bool left, bool right);

// Index of the node of largest clearance on the left of the sites or of no
// side; 0 when there is none.
int32_t VroniMaxInscribedNode(const VroniDiagram_t& diagram);

// The maximum inscribed circle (kit units): centred on that node, or, where
// the largest clearance runs along edges (a channel of parallel sides), on
// the point of that run nearest to its nodes' centre. Answers the node, 0
// with nothing written when there is none.
int32_t VroniMaxInscribedCircle(const VroniDiagram_t& diagram, double* x, double* y, double* radius);

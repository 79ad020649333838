// The drilling points of a hole feature's placements, and the placements
// put in drilling order. They build and order the drilling driver's hole
// records (DPathHole_t, DPathOrderHoles), so they live here, above the
// feature, and change the hole only through its placement list's own
// operations.
#pragma once

#include "base/array.h"
#include "base/error.h"
#include "features/MachHoleFeature.h"

// *out receives a new array of DPathHole_t, owned by the caller: one record
// per placement in list order, both positions the placement's position M^T o,
// no row keys (DBL_MAX), not visited, the placement as payload. *out is null
// on a failure: ERR_FAILED without placements, ERR_BAD_ARG for a null hole
// or a position that is not finite.
ErrorKind HoleFeatureGetDrillPoints(CMachHoleFeature* hole, Array_t** out);

// Puts the placements in nearest-neighbour order in XY from the corner of
// highest x and lowest y, ties to the earlier placement: each one, in that
// order, is taken out of the list and appended at its end, and every such
// change draws a new serial id. Nothing to do (ERR_OK) without placements;
// on a failure the list stays as it was.
ErrorKind HoleFeatureOrderPlacements(CMachHoleFeature* hole);

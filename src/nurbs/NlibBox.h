// Tight boxes of curves and surfaces.
//
// The box is never inside the true box of the curve or surface and each of
// its sides lies within kNlibModelTol of the true extreme: every span is
// turned into its Bezier form and halved (de Casteljau) until the box of its
// Euclidean control points (which holds the piece, weights being positive)
// lies within half that tolerance of points known to be on the curve or
// surface. Boxes are in the library order (xmin, xmax, ymin, ymax, zmin,
// zmax); a 2D curve's z range is [0, 0].
#pragma once

#include "nurbs/NlibTypes.h"

// Status 2 for a record E_curinp or E_surinp refuses or a NULL box.
NlibStatus N_curbox(const NlibCurve_t* curve, double* box);
NlibStatus N_surbox(const NlibSurface_t* surface, double* box);

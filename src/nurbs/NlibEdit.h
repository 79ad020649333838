// Curve edits by knot insertion: the split of a curve at a parameter.
#pragma once

#include "nurbs/NlibTypes.h"

// Splits the curve at t by inserting t until its multiplicity is the degree
// (The NURBS Book, A5.1): `first` receives the curve on [t0, t] and `second`
// the curve on [t, t1], both clamped at t, their union the curve (the pole at
// t is shared; where the curve breaks at t, each half ends at its own side's
// limit). Arrays come from the context. Status 1 when t is not strictly
// inside the domain (nothing built), 2 for an invalid curve, NULL records or
// a non-finite t.
NlibStatus N_toocsp(const NlibCurve_t* curve, double t, NlibCurve_t* first, NlibCurve_t* second,
                    NlibContext* context);

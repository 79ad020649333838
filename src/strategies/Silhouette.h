// The part's outline seen from above: closed traces around every area where
// part geometry lies under the tool axis, at the height of the top of the
// part's box.
//
// The part is rasterised into a height grid of the caller's cell size (the
// part box grown by three cells in X and Y, so that empty nodes surround
// it), turned into a part-or-no-part indicator whose contour at its middle
// height runs between part and non-part nodes, and only the contour points
// are then placed exactly against the part's meshes. Both grids live for
// the call; the traces handed out are the caller's (TraceFreeList), and a
// failure leaves *out untouched. Failures are traced with the module name
// "Silhouette".
#pragma once

#include "base/error.h"
#include "mesh/GeomRecord.h"
#include "trace/trace.h"

// Cells of margin around the part box.
constexpr double kSilhouetteMarginCells = 3.0;

// The outline of the part's meshes with cell size c, the grids' tolerance
// tol. ERR_BAD_ARG for a null part or out; ERR_FAILED for a part without
// triangles or an outline that cannot be traced or placed; ERR_NO_MEMORY
// when a grid or the region cannot be made or laid out.
ErrorKind SilhouetteBoundary(double tol, Geom_t* part, double c, TraceListNode_t** out);

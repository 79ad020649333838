// The step of the face outline merge that keeps, of the pieces the outlines
// were cut into at their crossings, those on the boundary of the outlines'
// union. Outlines whose sides run along each other (a pocket flush with the
// face's edge, a strip along it, a rebate in its corner) overlap there
// without crossing: each overlap leaves two pieces on one line. A piece
// whose right-hand side lies inside some outline is inside the union and
// goes (both pieces of an overlap where the outlines lie on either side);
// of pieces equal within the tolerance that remain (an overlap where the
// outlines lie on the same side) the first stays. Chained by left-most
// turns, what is left gives the union's outer contour and its holes.
#pragma once

#include "base/error.h"
#include "trace/trace.h"

// A piece's right-hand side is probed this far off its middle: outlines
// closer than this beside it count as on it. Not above the merge's chaining
// gap, so that the ends around a piece that goes still meet.
constexpr double kFaceOutlineSideProbe = 1e-6;

// outlines: the outlines before the cut, counter-clockwise in the XY plane
// (an open one counts as closed by its ends); pieces: the cut pieces in the
// same plane, replaced by those kept, in their order. ERR_BAD_ARG for a null
// pieces handle; the failure of a measure is passed up with the pieces as
// they were.
ErrorKind FaceOutlineKeepUnionBoundary(const TraceListNode_t* outlines, double duplicateTolerance,
                                       TraceListNode_t** pieces);

// The opening stage the 2-axis drivers share: the heights of the boundaries
// by the top mode, the top level nested from them and the cut levels of one
// region of it.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "buffers/GBUFF.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Where a boundary of top mode 1 rests when the drop through the set-up
// finds the part: at the tool's position or at its contact point.
constexpr int32_t kPath2AxisDropToolPosition = 0;
constexpr int32_t kPath2AxisDropContact = 1;

// Boundary heights by the top mode: 1 at the point half along each trace,
// raised by the top offset, or (with the projection flag and a set-up, when
// the drop finds the part) at the height dropAt names there; 2 all at the
// absolute top. Other modes and an empty list leave the heights alone.
ErrorKind Path2AxisSetTopHeights(const MopGlobalParams_t* global, ProjSetup_t* setup, int32_t dropAt,
                                 TraceListNode_t* boundaries);

// The top level at z: the boundaries wrapped, nested and split depth first
// into a ring of regions, each an outline with its islands. Once *top is
// made (the caller's to free, also on failure) the tree owns the
// boundaries and *boundaries is null.
ErrorKind Path2AxisMakeTopLevel(double z, TraceListNode_t** boundaries, TahLevel_t** top);

// The cut levels of one region from top down into *ring: with the region
// tree's flat levels added (the work array extraLevels cleared and filled)
// when the flat-levels flag is on; through a height buffer of the region
// (*heights, made when there is a set-up) when projected, else at the rough
// and finish steps.
ErrorKind Path2AxisRegionCutLevels(const MopGlobalParams_t* global, double top, bool projected, ProjSetup_t* setup,
                                   TraceNestNode_t* node, Array_t* extraLevels, Gbuff_t** heights, TahLevel_t** ring);

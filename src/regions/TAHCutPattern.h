// Per-level cut patterns: the walks that apply one pattern to every material
// region of a level's region tree (the top ring and, at any depth, the
// regions inside islands), and the choice of the region whose boundary lies
// nearest to a point. The toolpath output reaches the nearest-region choice
// through a function table of its own and keeps its argument list.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The tool-centre loops (TahOffsetRegion) of every material region of the
// tree: each region of the ring with its islands, then, inside each
// island, the regions of its children ring (these with mode 0 and ignored
// value 0), appended to *loops in walk order.
ErrorKind TahCutPatternOffsetTree(int32_t mode, double levelZ, double tolerance, double overlap,
                                  double simplifyTolerance, double allowance, double ignored, const MTool_t* tool,
                                  TraceNestNode_t* ring, double* outDistance, TraceListNode_t** loops);

// Of the node and the nodes of the ring others (may be null), the one whose
// trace passes nearest (XY) to the point; the first of equals. ERR_BAD_ARG
// without node.
ErrorKind TahCutPatternNearestRegion(const Vec3_t* point, TraceNestNode_t* node, TraceNestNode_t* others,
                                     TraceNestNode_t** out);

// Height buffers built from tool positions over a part: the stock Z-map of
// a part offset by a distance (a ball of that radius rolled over the part)
// and the tool-tip heights around a trace for the 2-axis face and rest
// machining. Each builder allocates a new buffer (GbuffInit) and hands it
// out through its last argument; on failure it frees it and hands out
// nothing.
//
// The offset stock leaves the part as it found it: every mesh's own offset
// record (the projection set-up's, say) is kept aside while private records
// for the temporary ball serve a temporary grid, and is put back before
// returning; the private records, the grid and the ball are freed and the
// buffer keeps no grid or tool. The part's change stamp is not touched.
#pragma once

#include "base/error.h"
#include "buffers/GBUFF.h"
#include "trace/trace.h"

struct Geom_t;
struct ProjSetup_t;

// The heights of the part offset by offset (a ball of that radius, its
// centre heights), nodes it does not reach at the part's lowest z, the node
// beyond the outermost reached node of every row and column a wall node at
// that height. The grid covers the part's box grown by offset + 10 steps.
// ERR_BAD_ARG for a null part or out, a step not above kGbuffMinStep or an
// offset or tolerance that is not a positive finite number.
ErrorKind GbuffCreateOffsetStock(Geom_t* part, double offset, double tolerance, double step, Gbuff_t** out);
// The same, then flag words and the triangulation parameters (block 1,
// mode 3).
ErrorKind GbuffCreateOffsetStockTri(Geom_t* part, double offset, double tolerance, double step, Gbuff_t** out);
// Tool-tip heights of the set-up's tool over the trace's XY box grown by
// R + 10 s (R the cutting radius), s = max(a, sqrt(R^2 - (R - a)^2)) for the
// set-up's mean tolerance a; base height the part's lowest z, floor value
// 10 s below it. ERR_BAD_ARG for an empty trace or a set-up without part,
// tool or grid.
ErrorKind GbuffCreateForTrace(const Trace_t* trace, ProjSetup_t* setup, Gbuff_t** out);

// The part-side runs of a turning region and the finishing pass's choice of
// how it offsets the part side.
//
// A run is a maximal sequence of consecutive part-side stretches (facing
// classes 2, 3 and 4) in the ring order of the region, ended at both sides
// by a stock-side stretch (class 1). Where the pass neither lengthens nor
// moves a stretch, the one-sided offsets of the stretches of a run, each
// with its half circles, unite into the one-sided offset of the run: the
// pass then offsets each run as one trace.
#pragma once

#include <cstdint>
#include <vector>

#include "base/vec.h"
#include "tools/TTool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"

// The runs of one region, each as the list of its stretches (copies, in
// ring order, each starting where the one before ends).
class TurnPartRuns {
 public:
  TurnPartRuns() = default;
  TurnPartRuns(const TurnPartRuns&) = delete;
  TurnPartRuns& operator=(const TurnPartRuns&) = delete;
  ~TurnPartRuns() {
    for (TraceListNode_t*& l : runs) TraceFreeList(&l);
  }
  std::vector<TraceListNode_t*> runs;
};

// TurnSplitByFacing, and, when runs is not null, the part-side runs of the
// profile appended to it. A run that reaches the profile's last vertex
// continues with the run that starts at its first vertex.
ErrorKind TurnSplitByFacingRuns(int32_t side, const Trace_t* profile, TraceListNode_t** class3,
                                TraceListNode_t** class4, TraceListNode_t** class2, TraceListNode_t** class1,
                                TurnPartRuns* runs);

// The stretches of one run joined end to end into one new trace in *out.
// ERR_BAD_ARG for a null list or out.
ErrorKind TurnJoinRun(const TraceListNode_t* stretches, Trace_t** out);

// How TurnProfilePassWith offsets the part side.
enum class TurnPassOffsets {
  kRuns,         // each run as one trace where no stretch is lengthened or moved
  kPerStretch,   // every stretch alone
  kRunsRefused,  // as kRuns, each run's offset taken as failed: its stretches alone
};

// TurnProfilePass with the part side offset as the mode says. Where a
// stretch is lengthened or moved (a grooving reference with a corner beyond
// the radius), where nothing is offset, and for the stretches of a run whose
// offset fails, the stretches are offset alone whatever the mode.
ErrorKind TurnProfilePassWith(TurnPassOffsets mode, int32_t side, double tolerance, double allowance,
                              const Vec3_t* start, const Vec3_t* end, const TTool_t* tool, TraceNestNode_t* node);

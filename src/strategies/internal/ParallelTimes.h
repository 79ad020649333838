// The parallel finishing engine with its time split by phase, for the
// benchmark that weighs the engine against its projection floor. The engine
// reads the steady clock at each change of phase only when handed a record;
// Path3AxisParallelPasses hands none. The record is the caller's and
// nothing else keeps the figures.
#pragma once

#include "base/error.h"
#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"

struct Stock_t;
struct ProjSetup_t;
struct Gbuff_t;
struct TraceNestNode_t;

// Seconds of one engine call, added to what the record holds.
struct Path3AxisParallelTimes_t {
  double setup;       // checks, box mesh and hole caps added (set-up refreshed), contexts made, all taken out again
  double projection;  // the passes dropped onto the part through the pass context
  double filters;     // the dropped passes cleaned: check-mesh stretches, clipping or trimming, thinning
  double links;       // the links projected and written
  double output;      // the passes written by level, the lead moves and the finished document
};

// Path3AxisParallelPasses with the split added to times (null: not measured).
ErrorKind Path3AxisParallelPassesTimed(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                       const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                       const MopClearance_t* clearance, const void* checkMeshes,
                                       const TraceNestNode_t* regionNest, const Gbuff_t* heightBuffer,
                                       ClsDocument_t* cl, Path3AxisParallelTimes_t* times);

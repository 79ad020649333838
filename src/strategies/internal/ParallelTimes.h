// The parallel finishing engine with its time split by phase and its thread
// settings, for the benchmarks that weigh the engine against its projection
// floor and its thread counts against one thread, and for the tests of the
// workers. The engine reads the steady clock at each change of phase only
// when handed a record; Path3AxisParallelPasses hands none. The records are
// the caller's and nothing else keeps the figures.
#pragma once

#include "base/error.h"
#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"

struct Stock_t;
struct ProjSetup_t;
struct Gbuff_t;
struct TraceNestNode_t;

// Seconds of one engine call, added to what the record holds. With worker
// threads, projection and filters are the workers' times summed over the
// workers (they overlap each other and the writer), plus the writer's own
// re-projections counted as projection; wait is the calling thread's time
// waiting for the workers' next pass. On one thread wait stays 0.
struct Path3AxisParallelTimes_t {
  double setup;       // checks, box mesh and hole caps added (set-up refreshed), contexts made, all taken out again
  double projection;  // the passes dropped onto the part through the pass contexts
  double filters;     // the dropped passes cleaned: check-mesh stretches, clipping or trimming, thinning
  double links;       // the links projected and written
  double output;      // the passes written by level, the lead moves and the finished document
  double wait;        // the writer waiting for the workers
};

// How one engine call runs on threads; the zeroed record (failPass -1 aside)
// is the default.
struct Path3AxisParallelWorkers_t {
  int32_t threads;       // 0: Path3AxisParallelThreadCount(); 1: the sequential loop
  int32_t visitStores;   // non-zero: the sequential loop's contexts keep visit stores too
  int64_t failPass;      // -1: none; else the worker taking this pass fails with ERR_NO_MEMORY
  int64_t peakInFlight;  // out, raised: the most passes workers had taken and the writer not yet written
};

// Path3AxisParallelPasses with the split added to times (null: not measured)
// and the thread settings of workers (null: the defaults).
ErrorKind Path3AxisParallelPassesTimed(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                       const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                       const MopClearance_t* clearance, const void* checkMeshes,
                                       const TraceNestNode_t* regionNest, const Gbuff_t* heightBuffer,
                                       ClsDocument_t* cl, Path3AxisParallelTimes_t* times,
                                       Path3AxisParallelWorkers_t* workers);

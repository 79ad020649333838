// Passes projected onto the part: the points of a trace are fed to the
// polyline projector (ProjPolyline.h), whose sink collects the tool
// positions into a ring of TposResult_t; stretches the tool could not reach
// between two reached positions are bridged by interpolation along the
// path, unreached ends are dropped, and the positions become a trace.
//
// The positions ring is the caller's (payload sizeof(TposResult_t), made for
// example with RingCreateReserved(sizeof(TposResult_t), 500)); the projector
// must have been created with PathProjectAppendPoint and that ring as its
// sink. Output traces are new and the caller's; a pass of which nothing can
// be reached gives an empty trace, not a failure. PathProjectTrace
// simplifies nothing (its callers thin the result themselves); the writers
// thin the positions (PathProjectSimplify) before PathOutputPositionRing
// writes them into a CL document.
//
// The writers carry, from pass to pass, the writer state of
// PathOutputPositionRing: the last written position, the new-pass word (1:
// the next position is linked from the last one at the clearance Z) and the
// last direction. Rings are emptied between passes with their nodes kept,
// so memory stays bounded by the longest pass. A cancel answer of the
// monitor gives ERR_CANCELLED; a failed write is passed up.
#pragma once

#include <cstdint>

#include "base/bslist.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "position/Proj.h"
#include "position/ProjPolyline.h"
#include "position/Tpos.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Capacity of a positions ring made for one pass.
constexpr int kPathProjectReserve = 500;
// Path lengths at or below this make a bridge without length.
constexpr double kPathProjectMinLength = 1e-14;
// The writers thin the positions at this share of the set-up's mean
// tolerance.
constexpr double kPathProjectThinShare = 0.1;
// The most positions one anchor of the simplification absorbs: past it the
// next position is kept, so that re-measuring the dropped ones stays linear
// in the pass length.
constexpr int kPathProjectAnchorReach = 256;
// The status word of a position the simplification drops.
constexpr int32_t kPathProjectDropped = -1;

// A region whose boundaries PathProjectRegionBoundaries writes: the traces of
// its first list, its own trace, then the traces of its second list. The
// traces stay the caller's.
struct PathProjectRegion_t : BsListNode_t {
  TraceListNode_t* first;
  Trace_t* trace;
  TraceListNode_t* second;
};

// The projector's sink: appends a copy of the position to the ring (data).
ErrorKind PathProjectAppendPoint(void* ring, TposResult_t* position);
// Bridges every run of invalid positions (a position whose tool point is not
// finite counts as invalid) between two valid ones: tool XY at
// the path point, height and normal by the fraction of path length from
// the valid position before; the valid position after the run takes its
// path point's XY too. Invalid positions before the first and after the
// last valid one are removed; a ring without a valid position ends empty.
void PathProjectFillGaps(Ring_t* positions);
// Thins a ring of at least 3 positions, comparing tool positions in 3D: from
// an anchor A, the next kept position B is dropped while it lies within
// tolerance of A or of the position C after it, or of the chord A-C, and
// every position dropped since A lies within tolerance of A-C as well; else
// B becomes the anchor, as it does once A has absorbed
// kPathProjectAnchorReach positions. The kept polyline thus stays within
// tolerance of every position. Dropped positions are marked
// (kPathProjectDropped) and then go back to the ring's free nodes.
void PathProjectSimplify(double tolerance, Ring_t* positions);
// A new trace with one vertex per position at its tool position, all other
// vertex fields zero. ERR_BAD_ARG for a null ring or out.
ErrorKind PathProjectPositionsToTrace(const Ring_t* positions, Trace_t** out);
// Projects the trace's vertices with the projector into the emptied
// positions, fills the gaps and makes the trace of the result.
// ERR_BAD_ARG for a null trace, projector, positions or out; ERR_CANCELLED
// when the monitor's cancel query answers after the run.
ErrorKind PathProjectTrace(CProgressMonitor* monitor, Trace_t* trace, ProjPolyline_t* projector, Ring_t* positions,
                           Trace_t** out);

// kPathProjectThinShare of the set-up's mean tolerance: the thinning of the
// writers.
double PathProjectThinTolerance(const ProjSetup_t* setup);
// Runs the projector once over the trace's vertices (a trace cursor as its
// point source); the positions go to the projector's sink.
ErrorKind PathProjectRunTrace(Trace_t* trace, ProjPolyline_t* projector);
// Called for every pass with a trace of every pass group of one region-tree
// node, in order: pass is the list node, trace the pass or, for a pass with
// arcs, its chord polyline at the tolerance table's chord tolerance (slot
// 7), freed after the call. A non-zero result stops the walk and is
// returned.
typedef ErrorKind (*PathProjectPassVisit_t)(void* data, const TraceListNode_t* pass, Trace_t* trace);
ErrorKind PathProjectNodePasses(const TraceNestNode_t* node, PathProjectPassVisit_t visit, void* data);
// Called for every node of a region tree in the order the writers take
// them: a node, then its children (recursively), then its next sibling. A
// non-zero result stops the walk and is returned; a null tree visits
// nothing.
typedef ErrorKind (*PathProjectNodeVisit_t)(void* data, TraceNestNode_t* node);
ErrorKind PathProjectWalkTree(TraceNestNode_t* tree, PathProjectNodeVisit_t visit, void* data);

// ---- Writers ------------------------------------------------------------------
//
// Each pass is projected into the emptied positions, bridged, thinned at
// kPathProjectThinShare of the set-up's mean tolerance and written starting a
// new pass. A pass of which nothing is reached writes nothing.

// One pass with the caller's projector and positions. ERR_BAD_ARG for a null
// argument.
ErrorKind PathProjectOutputPass(CProgressMonitor* monitor, Trace_t* trace, ProjPolyline_t* projector,
                                double clearanceZ, TposResult_t* lastPosition, int32_t* newPass, Vec3_t* direction,
                                Ring_t* positions, ClsDocument_t* cl);
// Every trace of the list in order, with a projector and positions of the
// call's own. ERR_BAD_ARG for a null setup, list, lastPosition, newPass or cl.
ErrorKind PathProjectOutputTraces(CProgressMonitor* monitor, ProjSetup_t* setup, double clearanceZ,
                                  TraceListNode_t* traces, TposResult_t* lastPosition, int32_t* newPass,
                                  ClsDocument_t* cl);
// Every pass of every group of the list of trace lists, the writer state
// local to the call. ERR_BAD_ARG for a null setup, chains or cl.
ErrorKind PathProjectChains(CProgressMonitor* monitor, ProjSetup_t* setup, double clearanceZ,
                            TraceListListNode_t* chains, ClsDocument_t* cl);
// Every pass of every pass group (the node's traceLists) of a region tree:
// a node's passes, then its children, then the next sibling. Passes with
// arcs are written as their chord polylines (tolerance table slot 7).
// ERR_BAD_ARG for a null projector, positions, writer state or cl; a null
// tree writes nothing.
ErrorKind PathProjectRegionTreeFlat(CProgressMonitor* monitor, TraceNestNode_t* tree, ProjPolyline_t* projector,
                                    Ring_t* positions, double clearanceZ, TposResult_t* lastPosition,
                                    int32_t* newPass, Vec3_t* direction, ClsDocument_t* cl);
// The boundaries of every region of the ring in order (PathProjectRegion_t).
// reserved is not read. ERR_BAD_ARG for a null setup, regions,
// lastPosition, newPass or cl.
ErrorKind PathProjectRegionBoundaries(CProgressMonitor* monitor, ProjSetup_t* setup, double clearanceZ,
                                      const void* reserved, PathProjectRegion_t* regions,
                                      TposResult_t* lastPosition, int32_t* newPass, ClsDocument_t* cl);

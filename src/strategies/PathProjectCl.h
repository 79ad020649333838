// Passes projected onto the part for the drivers: the passes of a region
// tree collected by the caller's projector into a pass list and written as
// traces, and the motion of an existing CL document dropped onto the part
// and written as a new pass. They complete position/PathProject.h with what
// needs the pass list of the 3-axis frame and the CL stepper of simulation.
//
// Failures are traced once here and returned; a cancel answer of the
// monitor gives ERR_CANCELLED. Everything the calls make is freed on every
// path; what was written before a failure stays in the document.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "position/PathProject.h"
#include "position/ProjPolyline.h"
#include "position/Tpos.h"
#include "strategies/Path3Axis.h"
#include "trace/tracenest.h"

// The projector's sink that feeds a Path3AxisPassList_t (data) through
// Path3AxisPassListAddPoint.
ErrorKind PathProjectPassListSink(void* passList, TposResult_t* position);
// Runs the projector over one pass as a new pass of passList (the list's
// open pass is closed first, so two passes never join into one trace).
ErrorKind PathProjectPassIntoList(Trace_t* trace, ProjPolyline_t* projector, Path3AxisPassList_t* passList);

// The passes of one region-tree node (PathProjectNodePasses) collected
// into passList, emptied first: each run as a new pass, with codeOf given
// the list's segment code set to codeOf(the pass's code) before it; a
// cancel answer after a pass gives ERR_CANCELLED. Then the collected passes
// are thinned at PathProjectThinTolerance of the projector's set-up and
// cleaned (TraceListRemoveVertices, TraceListClean).
ErrorKind PathProjectCollectNode(CProgressMonitor* monitor, const TraceNestNode_t* node, ProjPolyline_t* projector,
                                 Path3AxisPassList_t* passList, int32_t (*codeOf)(int32_t));

// Every pass of every pass group of the region tree, node by node (a node's
// passes, then its children, then the next sibling): the projector, whose
// sink fills passList (Path3AxisPassListAddPoint), runs over each pass
// (arcs as their chord polylines, tolerance table slot 7), each starting a
// new pass of the list; a node's passes are thinned at
// kPathProjectThinShare of the set-up's mean tolerance, cleaned, with lift
// non-zero split at floorZ (vertices below it lifted onto it), and written
// with PathOutputTraceRing at clearanceZ. *outputDone becomes 1 once
// something was written. The list is emptied first and after each node; its
// segment code is left alone. The reserved arguments are not read.
// ERR_BAD_ARG for a null projector, passList or cl; a null tree writes
// nothing.
ErrorKind PathProjectOutputRegionTree(CProgressMonitor* monitor, int32_t lift, double floorZ, TraceNestNode_t* tree,
                                      ProjPolyline_t* projector, double clearanceZ, const void* reserved1,
                                      int32_t* outputDone, const void* reserved2, Path3AxisPassList_t* passList,
                                      ClsDocument_t* cl);
// The motion of source (linear moves, arcs and helices stepped by the CL
// stepper) projected onto the part of setup as one pass: bridged, thinned
// at kPathProjectThinShare of the set-up's mean tolerance and written
// starting a new pass (PathOutputPositionRing with *lastPosition and
// *newPass). A source without motion writes nothing. reserved is not read.
// ERR_BAD_ARG for a null source, setup, lastPosition, newPass or cl.
ErrorKind PathProjectToolpath(CProgressMonitor* monitor, ClsDocument_t* source, ProjSetup_t* setup, double clearanceZ,
                              const void* reserved, TposResult_t* lastPosition, int32_t* newPass, ClsDocument_t* cl);

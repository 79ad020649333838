// Outlines of turning inserts and holders. TToolBuildProfile turns a
// turning record's sizes and angles into its exact insert outline (lines
// and arcs, counter-clockwise, in the XY plane), the same outline with its
// arcs as lines, and the nose centre, by one builder per insert kind; the
// polygon kinds have their corners rounded by the nose radius.
// TToolHolderProfile makes a holder outline from the box of an insert
// outline.
//
// The insert tip, the corner the nose radius rounds, lies at the origin.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "tools/TTool.h"
#include "trace/trace.h"

// Builds insertProfile, polylineProfile and the nose centre of the record
// at the chord tolerance. A kind without a builder keeps the insert outline
// it holds (ERR_EMPTY when it has none). The outline it replaces is
// released; on failure the record holds no new outline.
ErrorKind TToolBuildProfile(double tolerance, TTool_t* tool);
// Replaces the outline in *trace by the same outline with every corner that
// turns to the side given by mode rounded by the radius (mode 1: the left
// turns, the convex corners of a counter-clockwise outline; other modes the
// right turns): the outline is offset by the radius to that side and the
// result back, and arcs are fitted to it within the tolerance. The nose
// centre is the point of the first offset nearest to the outline's start.
// A radius up to kTolPoint leaves the outline and gives the centre (0, 0).
// ERR_FAILED when the first offset is empty or no closed piece results.
ErrorKind TToolRoundCorners(int32_t mode, double tolerance, double radius, double* noseX, double* noseY,
                            Trace_t** trace);
// Clears the output and fills it with the holder outline for the side code
// (0, 1, 2); another side code leaves it empty.
ErrorKind TToolHolderProfile(int32_t side, const TTool_t* tool, const Trace_t* insertOutline, Trace_t* out);
// Takes every node of the list; hands out the closed trace of largest area
// and frees everything else. ERR_FAILED when none is closed.
ErrorKind TToolLargestClosedTrace(TraceListNode_t** list, Trace_t** out);
// The outline of a round insert of the radius about (0, radius), its arcs as
// lines within the tolerance.
ErrorKind TToolCircleProfile(double tolerance, double radius, double* noseX, double* noseY, Trace_t** out);

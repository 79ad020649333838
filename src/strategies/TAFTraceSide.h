// Side probe passes: a valley followed along both of its sides. The contact
// chain is walked at a step, both contacts carried along with the walked
// point; the set-up tool's tip touching each contact is taken, raised by
// the allowance the set-up's tool copy was grown by, and where a side is
// steep its tip is probed sideways across the valley for the level of the
// tip on the projected part. The two tip rows are smoothed into the two
// sides. The probe step and its level-crossing probe are exposed for other
// probing walks; the rails of a contact chain can be drawn through the
// display hooks.
//
// Chains are contact chains (strategies/TAFTrace.h, records of
// strategies/TAFScan.h). Failures are traced once with the module name
// "TAFTraceSide".
#pragma once

#include <cstdint>

#include "base/error.h"
#include "position/Proj.h"
#include "strategies/TAFScan.h"
#include "trace/trace.h"

// A side whose normal has |n . Z| below this (more than 60 degrees from
// vertical) is steep and gets its tip probed.
constexpr double kTafSideSteepCos = 0.5;
// Offsets and tip gaps in XY not above this are none.
constexpr double kTafSideSame = 1e-14;
// The tip rows' position array: initial capacity and growth.
constexpr int32_t kTafSideRowCapacity = 10;
constexpr int32_t kTafSideRowGrowth = 100;

// Probe callback: the segment start - end probed; non-zero with the result
// vertex's x, y and z set when it gives a point.
using TafTraceProbeFn = int32_t (*)(TafScanContext_t* context, const Vec3_t* start, const Vec3_t* end,
                                    TraceVertex_t* result);

// The chain walked at the step (TraceStepPoint), each walked point p taking
// the contacts of the chain vertex v starting its segment moved by p - v's
// tool point, and v's normals. Tips A and B of the set-up's tool for the
// two contacts (z raised by setup->tool->allowance); where they lie apart
// in XY, a tip whose normal is steep (kTafSideSteepCos) is probed by the
// distance towards the other tip (TafTraceProbeStep with
// TafTraceProbeMidpoint). *sides gets a list of two traces, the tips of
// side A then of side B in walking order, each smoothed at the set-up's
// mean tolerance (NlibSmoothTrace) where the smoothing succeeds and left
// as walked otherwise. The result is the second side's smoothing status:
// ERR_OK, or its failure with the list handed out all the same. A null
// chain gives ERR_OK and no list; -2 for a null set-up, set-up tool or
// out, a chain of other records, a distance that is not finite and a step
// that is not finite or not above kTafScanMinLength. Other failures are
// traced and free both traces.
ErrorKind TafTraceSideProbePasses(double distance, Trace_t* chain, ProjSetup_t* setup, double step,
                                  TraceListNode_t** sides);
// Probes from the vertex's tool point by the distance along the direction:
// the segment is kept as the context's last one (linkStart, linkEnd) and
// handed to the probe; when the probe gives a point, the vertex's x, y and z
// become it and its grid words (auxIndex0, auxIndex1) are cleared. Returns
// the probe's answer; 0 for null arguments.
int32_t TafTraceProbeStep(double distance, TraceVertex_t* vertex, const Vec3_t* direction, TafScanContext_t* context,
                          TafTraceProbeFn probe);
// The probe of the side passes: the level crossing of the segment
// (TafTraceLevelCrossing, the level of the context's last segment), or the
// midpoint of start and end when it has none. Always 1 (0 only for null
// arguments).
int32_t TafTraceProbeMidpoint(TafScanContext_t* context, const Vec3_t* start, const Vec3_t* end,
                              TraceVertex_t* result);
// Draws, through the display hooks, the two rails of a contact chain: a
// line from contact A of each vertex to contact A of the next, and the
// same for contact B. Nothing else; a null chain draws nothing.
void DisplayTafTraceRails(const Trace_t* chain);

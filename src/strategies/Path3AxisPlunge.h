// Plunge Roughing: material taken out by vertical plunges, the way a drill
// would, so that the side of a long-reach tool is never loaded.
//
// Straight passes are laid over the machining regions (or the stock's
// footprint) one stepover apart; along each pass, one stepover apart, the
// tool is positioned twice: over the upper set-up (the material top, whose
// tool tip gives the plunge's top) and over the part set-up (the part grown
// by its allowance, whose tool tip gives the plunge's bottom). Each plunge
// starts the start height over its top, goes straight down to its bottom and
// back up; plunges are joined by retract, transfer and engage moves that the
// toolpath output then turns into links, with vertical entry and exit.
//
// Path3AxisPlungeRoughing is the driver; the three routines below it are its
// steps, public so that each can be judged alone. The two set-ups belong to
// the caller and are refreshed by the driver; the part set-up's tool and part
// are the operation's. The caller's engage block is rewritten in one place
// only: engageType and retractType read 1 (vertical) after the call. Every
// failure leaves the CL document empty. The "Starting" and "Ending" banners
// are written on every path of the driver.
//
// Answers of the driver: ERR_OK with the plunges appended; ERR_BAD_ARG for a
// missing set-up, stock, block or document, a part set-up without tool or
// part, no box from either the stock or the part, a first engage value that
// is negative or not a number, or two set-ups whose positions do not pair up
// pass by pass and point by point; ERR_TOL_TOO_SMALL; ERR_STEPOVER for an
// unusable stepover or more than kPath3AxisPlungeMaxPlunges plunges;
// ERR_NOTHING_TO_CUT when the avoid regions leave nothing or no plunge was
// made (an upper surface under the part everywhere); ERR_CANCELLED;
// ERR_NO_MEMORY; the codes of the clearance, pattern, projection and output
// steps passed up unchanged.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "simulation/Stock.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The most plunges one run makes (pass length over stepover, summed over
// every pass): more is an unusable stepover.
constexpr double kPath3AxisPlungeMaxPlunges = 1e7;
// A sample within this of a pass's end is its end: no extra plunge there.
constexpr double kPath3AxisPlungeEndSnap = 1e-6;

// One sample of a pass, the payload of a plunge-point ring.
enum Path3AxisPlungeStatus : int32_t {
  PATH3AXIS_PLUNGE_VALID = 0,
  PATH3AXIS_PLUNGE_NO_POSITION = -1,
};
struct Path3AxisPlungePoint_t {
  int32_t status;  // Path3AxisPlungeStatus
  Vec3_t point;    // the tool tip when valid, else the sample point
};

ErrorKind Path3AxisPlungeRoughing(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* upperSetup,
                                  ProjSetup_t* partSetup, const MopGlobalParams_t* globals,
                                  MopEngageRetract_t* engage, const MopClearance_t* clearance,
                                  const TraceListNode_t* regions, ClsDocument_t* cl);

// The plunges of the passes of one sibling ring of region nodes (the pass
// groups TahCutPatternLines left on each node), then, for every hole of
// every region of the ring, of the regions nested in that hole by one call
// on their ring. Each pass is sampled over the part set-up and then over the
// upper set-up; a pair whose top is valid is plunged (Path3AxisPlungeMove),
// unless its bottom lies over its top; a bottom without a position is the
// top less the upper tool's flute length, never under floorZ. relinkFlag and
// clearanceZ are handed on and not read. ERR_BAD_ARG when the two samplings
// do not pair up; ERR_CANCELLED after a pass when the monitor asks.
ErrorKind Path3AxisPlungeRegionTree(CProgressMonitor* monitor, double floorZ, ProjSetup_t* upperSetup,
                                    ProjSetup_t* partSetup, TraceNestNode_t* regionRing, double step,
                                    double startHeight, int32_t relinkFlag, double retractMargin,
                                    double clearanceZ, ClsDocument_t* cl);

// Samples one pass from its start A towards its end B at 0, s, 2s, ... while
// below |B - A| (3D) + 1e-14, and at B unless the last sample lies within
// kPath3AxisPlungeEndSnap of it; each sample positioned through the context
// (its segment set to A-B). *points receives a new ring of
// Path3AxisPlungePoint_t owned by the caller. ERR_BAD_ARG for a missing pass,
// context or out and for a step that is not a positive number;
// ERR_STEPOVER for more than kPath3AxisPlungeMaxPlunges samples.
ErrorKind Path3AxisPlungePoints(const TraceListNode_t* pass, ProjContext_t* context, double step, Ring_t** points);

// One plunge along the tool axis (0, 0, 1): from the document's last point a
// retract, transfer and engage through max(last Z, top + startHeight +
// retractMargin) to the start over the top (a CUT marker and a GOTO there
// into a document without linear moves), then a CUT marker, down to the
// bottom and back up to the start.
ErrorKind Path3AxisPlungeMove(const Path3AxisPlungePoint_t* top, const Path3AxisPlungePoint_t* bottom,
                              double startHeight, double retractMargin, ClsDocument_t* cl);

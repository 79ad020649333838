// The closing stage the 2-axis drivers share: the projection context the
// links are checked through, and the written passes linked through the
// clearance plane, given their entry and exit moves and cleaned.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "surface/Geom.h"
#include "tools/mtool.h"
#include "trace/trace.h"

struct Stock_t;

// What a link check builds, freed with it.
struct Path2AxisLinkCheck {
  Geom_t* part = nullptr;  // made from the contours when no part was given
  ProjSetup_t* setup = nullptr;
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  Path2AxisLinkCheck() = default;
  Path2AxisLinkCheck(const Path2AxisLinkCheck&) = delete;
  Path2AxisLinkCheck& operator=(const Path2AxisLinkCheck&) = delete;
  ~Path2AxisLinkCheck() {
    ProjContextFree(&context);
    ArrayFree(positions);
    ProjSetupFree(&setup);
    GeomFree(&part);
  }
};

// A projection context over the part (made from the contours extruded when
// the part is null) with the tool a quarter tolerance smaller. What cannot
// be made leaves check->context null, the links unchecked; only a failed
// tool copy or short memory fails.
ErrorKind Path2AxisLinkCheckMake(CProgressMonitor* monitor, double tolerance, const MTool_t* tool,
                                 const MopGlobalParams_t* global, Geom_t* part, const TraceListNode_t* contours,
                                 Path2AxisLinkCheck* check);
// A context over a set-up the caller made (check->context null when it
// cannot be made).
void Path2AxisLinkContextOn(ProjSetup_t* setup, Path2AxisLinkCheck* check);

// The written passes linked through the clearance plane (checked through
// the context when there is one), given their entry and exit moves (the
// side word *sideWord), their arcs made lines and their void and repeated
// moves removed. The caller's engage and retract types are -1 while the
// passes are linked and restored on every way out.
ErrorKind Path2AxisLinkWrittenPasses(double tolerance, const int32_t* sideWord, const Stock_t* stock,
                                     MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                                     double clearanceZ, ProjContext_t* context, ClsDocument_t* doc);

// "CUTDIR" "LEFT" (cut side 1) or "RIGHT" just before the document's
// MOTION/START command (at its end when it has none).
ErrorKind Path2AxisInsertCutDirection(int32_t cutSide, ClsDocument_t* doc);
// The tool's reach beside its axis: the top radius of a tapered tool, else
// its radius, less its allowance.
double Path2AxisToolReach(const MTool_t* tool);
// The contours' direction: by the part side test through the context with
// the part-orientation flag and a set-up, else by the cut side.
ErrorKind Path2AxisOrientContours(const MopGlobalParams_t* global, ProjSetup_t* setup, Array_t* positions,
                                  ProjContext_t* context, TraceListNode_t* contours);

// The 2-axis face operation: flat faces cleared level by level. The regions
// to face come from the machining regions (closed or open curves), from
// pocket-like features, or from the outline of the stock's geometry; every
// level of a region is first offset inward once and then filled with lines
// or facing passes, which may run over the region's open edges (vertices of
// edge kind 2); the levels are written with entry and exit moves and linked
// into the CL document.
//
// An open curve is closed by its closing segment, which is an open edge; a
// region whose outline has no open edge is open all round (the face of a
// region is flattened whole, the tool may overrun its outline); islands
// stay closed. The stock outline is open all round.
//
// The driver owns what it builds between its start and end banners (the
// contours, level rings, pass trees, the height buffer, the link-check
// part, set-up and context), all freed on every way out; the caller's
// projection set-up is freed and its pointer cleared; on failure the CL
// document is cleared. The caller's region list is never changed: its
// avoid regions are taken out of a copy. While the passes are linked the
// engage and retract types of the caller's record are -1; they are
// restored before the driver returns.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "surface/Geom.h"
#include "tools/mtool.h"
#include "trace/trace.h"

struct Stock_t;
struct GeomSet_t;
struct ProjSetup_t;
class CMopMachFeatures;

// The operation type of the face entry record and its output.
constexpr int32_t kPath2AxisFaceType = 36;
// Face patterns (MopFacePattern): lines, or facing passes; any other code
// cuts the first offset pass of every level alone.
enum : int32_t {
  kFacePatternLines = 0,
  kFacePatternFacing = 1,
  kFacePatternFacingToo = 2,
};

// The face operation. Settings: MopFaceTheStock (without regions and
// features the outline of the stock's geometry is the region, at the
// part's top when the part has a box), MopFacePattern, MopLineDirection,
// MopLineAngle (degrees), the top mode, the level settings, the corner
// rounding (its radius at most half the stepover), the pass-link mode,
// entry option, residual pass flag and cut side; a straight lead (kind 6)
// of the engage block keeps the first offset pass its length further in.
// ERR_BAD_ARG (traced) for a missing tool, block, record or document, or an
// angle, allowance or lead that is not a number; ERR_TOL_TOO_SMALL for an
// inside tolerance below 1e-6 (or not a number); ERR_NOTHING_TO_CUT for
// neither regions nor features nor a stock geometry to face, or nothing
// left after the avoid regions; ERR_STEPOVER from the stepover;
// ERR_CANCELLED when the monitor cancels after a level or (with the
// cancel-after-output flag) after the output. `unused` is not read.
ErrorKind Path2AxisFace(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                        const MTool_t* tool, MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                        const MopClearance_t* clearance, ProjSetup_t** projSetupSlot, const void* unused,
                        TraceListNode_t** regions, const CMopMachFeatures* features, ClsDocument_t* cls);

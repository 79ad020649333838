// The 2-axis remachining operation: level by level, the material a larger
// previous tool left in closed regions (what a tool of its diameter cannot
// reach, or for the profile-like pattern the rest along the walls) is
// cleared with the current tool by facing passes, then everything is linked
// into the operation's CL document.
//
// The previous tool is one number of the global block, its diameter
// (MopPreviousToolDiameter); a flat tool "Temporary" of that diameter stands
// in for it while the rest regions of a level are found.
//
// The driver owns what it builds between its start and end banners (the
// level rings, the boundaries, the link-check set-up and context), all
// freed on every way out; the caller's projection set-up is freed and its
// pointer cleared; on failure the CL document is cleared. The caller's
// region list is never changed. While the passes are linked the engage and
// retract types of the caller's record are -1; they are restored before the
// driver returns.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "strategies/PathEntryExit.h"
#include "surface/Geom.h"
#include "tools/mtool.h"
#include "trace/trace.h"

struct Stock_t;
struct GeomSet_t;
struct ProjSetup_t;

// The operation type of the remachining entry record.
constexpr int32_t kPath2AxisReMachiningType = 36;
// The current tool is wider than the previous one: nothing it could reach
// that the previous tool could not.
constexpr ErrorKind ERR_REMACHINING_TOOL_LARGER = -1000;

// The remachining operation. Regions flagged 1 are avoid regions. The
// pocket pattern code chooses the rest: 2 the rest passes along the
// boundaries (half the previous diameter), 0 and 1 the rest regions
// against the stand-in tool, any other code none (the run succeeds with
// only links). Top mode 2 puts the boundaries at the absolute top, mode 1
// at their middle point's height (projected with the projection flag and a
// set-up) plus the top offset; with any nonzero top mode every region's
// levels start at that top, else at the top of the region's box.
// ERR_BAD_ARG (not traced) for a missing tool, block or record; a previous
// diameter that is not a positive number; ERR_REMACHINING_TOOL_LARGER (not
// traced, the document cleared) when twice the tool's radius exceeds the
// previous diameter (an equal diameter runs); ERR_BAD_ARG for no region
// list or an empty one or a missing document; ERR_TOL_TOO_SMALL for a mean
// tolerance below 1e-6; ERR_NOTHING_TO_CUT when the avoid regions leave
// nothing; ERR_CANCELLED when the monitor cancels after a level, a facing
// region, a region's output or (with the cancel-after-output flag) the
// output. Regions the previous tool cleared completely get no passes
// (success).
ErrorKind Path2AxisReMachining(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                               const GeomSet_t* curves, const MTool_t* tool, MopGlobalParams_t* global,
                               MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                               ProjSetup_t** projSetupSlot, const TraceListNode_t* regions, ClsDocument_t* cls);

// The output step: per region's level ring (in array order) the rest
// traces nested and ordered (region ordering 0 level by level, else region
// by region), each region faced with the tool (its effective radius),
// given entry and exit moves when entryKind is not 0 (the outline of the
// level the region starts at as boundaries), and written under the ZLEVEL
// marker with cutter compensation; then repeated moves removed. stock is
// not read. ERR_BAD_ARG without the ring array; ERR_BAD_ARG (document
// cleared) without the tool, block, entry record or clearance block;
// ERR_CANCELLED when the monitor cancels after a facing region or a
// region's output. The rings stay the caller's.
ErrorKind Path2AxisReMachiningOutput(CProgressMonitor* monitor, double stepover, double clearanceZ,
                                     const Stock_t* stock, const MTool_t* tool, const MopGlobalParams_t* global,
                                     int32_t entryKind, const EntryExit_t* entryExit, const MopClearance_t* clearance,
                                     ArrayPtr_t* levelRings, ClsDocument_t* cls);

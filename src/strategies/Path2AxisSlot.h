// The slot operation (type 55): slots given as outlines (a closed curve, or
// an open one closed across its two ends, that segment being the open side)
// or as prismatic and V-slot features, each cut from the top down in levels
// along its centre curve, by one pass or by wave fronts (TASlot.h). Open
// ends are cut first and entered from outside the slot.
//
// The driver owns what it builds between its start and end banners; the
// caller's curves, features and engage block are left as they were (the
// engage and retract types are -1 while the passes are linked and restored
// on every way out). On failure the CL document is cleared.
//
// Feature outlines and centre curves are taken in the frame of their feature
// reference and the passes written in that frame, as the pocket and profile
// drivers do with their features.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "strategies/PathEntryExit.h"
#include "surface/Geom.h"
#include "tools/Tool.h"
#include "trace/trace.h"

struct Stock_t;
struct GeomSet_t;
class CMopMachFeatures;

constexpr int32_t kPath2AxisSlotType = 55;
// Entry types of the lead moves: a single centre pass enters as an
// engraving does, wave fronts as the wave-front pocket.
constexpr int32_t kSlotSingleEntryType = 40;
constexpr int32_t kSlotWaveEntryType = 62;

// The slot driver. Curves (closed or open outlines, avoid and start-point
// curves set aside) or features (prismatic and V-slots; other kinds are
// skipped) must be given. ERR_BAD_ARG for a missing tool (or one that is no
// milling tool), block or document, or neither curves nor features;
// ERR_NOTHING_TO_CUT when only avoid or start-point curves are given;
// ERR_SLOT_NO_REGION when no outline has a centre curve; ERR_SLOT_TOOL_TOO_WIDE;
// ERR_FAILED for a feature region without its reference; ERR_CANCELLED when
// the monitor cancels after a region. `unused` is not read.
ErrorKind Path2AxisSlot(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                        const Tool_t* tool, const MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                        const MopClearance_t* clearance, const void* unused, const TraceListNode_t* curves,
                        const CMopMachFeatures* features, ClsDocument_t* doc);

// Writes every level of every region of *levelSets (one ring of TahLevel_t
// per region, the passes on the single node of each level's first pass
// tree) into the document under the ZLEVEL marker with its lead moves:
// entry moves of kSlotSingleEntryType for a single-pass node (no exit
// moves), of kSlotWaveEntryType with exit moves otherwise; on every level
// with the record's every-level flag, else the entry on a region's first
// level and the exit on its last. The sets are freed on every way out.
// ERR_EMPTY for a missing or empty array; ERR_BAD_ARG for a missing block,
// record or document.
ErrorKind Path2AxisSlotOutputLevels(const MopGlobalParams_t* global, const EntryExit_t* record, double clearanceZ,
                                    ArrayPtr_t** levelSets, ClsDocument_t* doc);

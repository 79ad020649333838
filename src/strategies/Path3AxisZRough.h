// Z-level roughing engines: the regions of every cut level turned into passes
// of the operation's roughing pattern and written into the operation's CL
// document, each region's passes under one ZLEVEL marker (201) and linked at
// the clearance Z.
//
//   - Path3AxisRoughLevelsFromHeightBuffer: the flat-area regions of a
//     tool-position height buffer (TahScanRegionsFromHeightBuffer);
//   - Path3AxisRoughLevelsFromScanBuffer: the regions from scan-line
//     contours (TahScanRegionsFromScanBuffer);
//   - Path3AxisRoughLevelsPatterned: stock less part at every level
//     (TahScanRoughLevelsPatterned), ordered level by level or region by
//     region, with the full choice of patterns (see below).
//
// Both run the same loop: levels from the top down, each level's regions
// nested into outer boundaries with their holes and taken off one at a time;
// per region the pattern of the global parameters' pattern word (0 parallel
// lines, 1 offset pocketing, 2 facing; 3 to 5 make no passes here), ramps
// when the pocket entry kind is 2, 7 or 8, straight lead-ins for lead-in kind
// 6, link rounding for patterns other than 0 when the region-rounding switch
// is on; then, where the pattern may leave material at the level (lines
// without the boundary pass, offset loops without their leftover passes,
// facing), offset passes over what it leaves, so that the flat is cleared
// whole (a rest whose measure fails as degenerate or refused geometry stays
// as the pattern left it); then the passes are written and the region node
// freed. The region
// traces stay in the levels' trace lists (the caller frees them); the levels'
// region trees are empty afterwards, on every path.
//
// Working values: tol the set-up's mean tolerance; r' the cutting radius of
// the set-up's tool (its top radius when tapered) less the allowance it was
// grown by; step from Path3AxisComputeStepover over the stock's box (ball
// formula); the corner radius min(limit, step / 2) only with round corners
// on; linkFlag 1 only for link choice 0 with cut direction 1.
//
// Answers: 0 and an untouched CL document when no level holds a region;
// ERR_BAD_ARG for null levels, set-up (or one without tool), stock, global or
// engage block, CL document or buffer, a pattern word outside 0 to 5, a
// spacing factor negative or not finite, a ramp angle not finite; ERR_TOL_TOO_SMALL
// for a mean tolerance below 1e-6; ERR_STEPOVER from the stepover. These
// come before anything is built and leave the CL document as it was. A
// failure after that (region builders, patterns, output, ERR_CANCELLED for a
// cancel of the monitor or an abort of the progress pump) clears the CL
// document. ProgressReset is called on every way out.
//
// The patterned engine orders the regions of all levels first
// (TahSortLevelsByRegion3Axis with the ordering switch on, else
// TahSortLevelsByLevel3Axis), builds the passes of every region, rounds
// their links (region-rounding switch, patterns other than 0), then writes
// them in that order. Whatever the pattern, a region's passes are followed
// by passes of its rest: the material the tool can reach at the level that
// they leave (TraceUncutPassRestRegions; the sliver the stepover leaves
// between neighbouring pass ends aside), each piece pocketed by offsets
// with the leftovers merged, so that no level leaves a deeper one more
// than its own step-down to take. A region cut without its boundary or
// leftover passes (line and pocket mode 0) then has its walls followed
// (TraceUncutBoundaryPasses: its outline's wall runs after its passes,
// each island's outline as a group of its own, the stock's free edges
// not), which take that sliver at the level that leaves it rather than
// leave the stack of slivers to the first level that runs along the wall.
// Its pattern words: 0 lines, 1 offset pocketing with
// corner clean-up (kind 1 arc pieces, 2 corner points) and the island pieces
// spliced in, 2 a spiral and 3 radial rays about a centre found per region,
// 4 offset loops joined into a spiral run (the radial/spiral word says
// whether a lap walks back along its parent), 5 wave fronts. With the
// flat-region switch on, a region whose boundary carries a free-edge vertex
// (kind 2: an edge of the stock, open to the tool) is cut by the flat-region
// set instead: facing (1 or 2) or lines (0) at the flat stepover (step type
// 1 a distance, 2 a percentage of the cutting diameter; another type or a
// refused setting is traced as ERR_STEPOVER and the main stepover used).
// Start points (optional): a region's first pass begins at the first one
// inside the region (Path2AxisPocketRegionStart, with the pass mode of the
// set in use); the wave fronts' opening is reached from it. It refuses as
// the other two (and a null part set-up, a pattern centre not finite for
// patterns 2 and 3, a flat angle not finite with the flat switch on),
// answers 0 when no level holds a region, and leaves
// clearing the CL document and resetting progress to its caller; a cancel of
// the monitor, asked once more at the end, gives ERR_CANCELLED. The level
// traces stay with the levels; the region trees are freed on every path.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "buffers/LevelRecord.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "simulation/Stock.h"
#include "trace/tracenest.h"

// The marker written in front of each region's passes.
constexpr int32_t kPath3AxisZLevelMarker = 201;
// The roughing pattern words: 0 lines, 1 offset pocketing, 2 facing (spiral
// in the patterned engine), 3 radial, 4 offset spiral, 5 wave front.
constexpr int32_t kPath3AxisRoughPatternLast = 5;

// cellSize as TahScanRegionsFromHeightBuffer wants it (positive, finite).
// above, when given, holds levels already roughed (Horizontal Roughing's
// regular levels): the patches of centres between the grid's nodes are
// then not searched, since a patch those levels lack would be taken in one
// feed; null for none (Clear Flats).
ErrorKind Path3AxisRoughLevelsFromHeightBuffer(CProgressMonitor* monitor, TraceNestNode_t* containment,
                                               double cellSize, const MopGlobalParams_t* global,
                                               const MopEngageRetract_t* engageRetract, const Stock_t* stock,
                                               ProjSetup_t* setup, double clearanceZ, const TahLevel_t* above,
                                               TahLevel_t* levels, ClsDocument_t* cl);
// With shiftByAllowance set and the set-up tool's allowance above 1e-6, every
// non-empty level's regions are lowered by the allowance before the passes
// are built. maxSpacing as TahScanRegionsFromScanBuffer wants it. above,
// when given, holds levels already roughed whose regions (their trace
// lists) bound these: each level's regions are kept within the regions of
// the lowest of them over it (TahScanKeepWithinLevelAbove, to the summed
// tolerances), so that no level takes what those left in one feed.
ErrorKind Path3AxisRoughLevelsFromScanBuffer(CProgressMonitor* monitor, TraceNestNode_t* containment,
                                             int32_t shiftByAllowance, double maxSpacing,
                                             const MopGlobalParams_t* global, const MopEngageRetract_t* engageRetract,
                                             const Stock_t* stock, ProjSetup_t* setup, Sbuff_t* sbuff,
                                             double clearanceZ, const TahLevel_t* above, TahLevel_t* levels,
                                             ClsDocument_t* cl);
// removeVertices is handed to the region builder; the stock set-up and
// buffer scan the material, the part set-up (tolerance, tool, lead-ins) and
// buffer the part. startPoints may be null.
ErrorKind Path3AxisRoughLevelsPatterned(CProgressMonitor* monitor, TraceNestNode_t* containment,
                                        int32_t removeVertices, double maxSpacing, const MopGlobalParams_t* global,
                                        const MopEngageRetract_t* engageRetract, const Stock_t* stock,
                                        ProjSetup_t* stockSetup, Sbuff_t* stockSbuff, ProjSetup_t* partSetup,
                                        Sbuff_t* partSbuff, double clearanceZ, TraceListNode_t* startPoints,
                                        TahLevel_t* levels, ClsDocument_t* cl);

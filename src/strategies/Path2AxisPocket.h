// The 2-axis pocket operation: closed regions (or the boundaries of pocket
// features, or the circles of one hole feature) cut level by level, every
// level filled with passes of one of six patterns, entered at the user's
// start points, and for the finishing driver followed by profile passes that
// take the finishing allowance off the walls.
//
// Pattern codes (the block's pocket pattern code): 0 lines, 1 offset loops
// (with corner clean-up), 2 spiral about the pattern centre, 3 radial about
// it, 4 spiral laps joining the offset loops, 5 wave fronts; operation type
// 62 always cuts wave fronts and leaves 5 in the caller's block.
//
// A driver owns what it builds between its start and end banners (levels,
// pass trees, the link-check part and projection context), all freed on
// every way out; the caller's projection set-up is freed and its pointer
// cleared; on failure the CL document is cleared. The caller's region list
// is never changed: avoid regions and start points are taken out of a copy.
// The engage and retract types of the caller's record change while the
// passes are linked and are restored before a driver returns.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "buffers/LevelRecord.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "strategies/PathEntryExit.h"
#include "surface/Geom.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

struct Stock_t;
struct GeomSet_t;
struct ProjSetup_t;
class CMopMachFeatures;

// Operation types of the pocket drivers: the plain pocket and the pocket
// always cut in wave fronts.
constexpr int32_t kPath2AxisPocketType = 34;
constexpr int32_t kPath2AxisPocketWaveType = 62;
// Pocket pattern codes.
enum : int32_t {
  kPocketPatternLines = 0,
  kPocketPatternOffset = 1,
  kPocketPatternSpiral = 2,
  kPocketPatternRadial = 3,
  kPocketPatternSpiralLaps = 4,
  kPocketPatternWaveFront = 5,
};
// A start point this near (XY) to the first pass's start gets no link.
constexpr double kPocketStartNear = 1e-6;

// ---- Start points ----------------------------------------------------------
// The first start point of the list (the first vertex of a start-point
// trace) that lies in the node's region, at the height of the start of the
// node's trace, linked to the node's first pass (Path2AxisPocketLinkStart).
// 0 and nothing done when the node has no trace or no start point lies in
// its region.
ErrorKind Path2AxisPocketRegionStart(int32_t passLinkMode, const TraceListNode_t* startPoints,
                                     TraceNestNode_t* regionNode);
// Every node of the ring, then the first region node inside each of its
// islands (one level down, not deeper); the first failure ends the walk.
ErrorKind Path2AxisPocketRegionStartRing(int32_t passLinkMode, const TraceListNode_t* startPoints,
                                         TraceNestNode_t* ring);
// The ring walk for the region tree of every level of the level ring.
ErrorKind Path2AxisPocketRegionStartTree(int32_t passLinkMode, const TraceListNode_t* startPoints,
                                         TahLevel_t* levelRing);
// A link from the point to the start of the node's first pass, put in front
// of the first group's passes: the straight line when it meets neither the
// node's boundary nor an island, otherwise a path inside the region that
// follows the walls where the line leaves it; none when no such path is
// found or the point lies within kPocketStartNear of the pass start.
ErrorKind Path2AxisPocketLinkStart(int32_t passLinkMode, const Vec3_t* point, TraceNestNode_t* regionNode);

// ---- One level --------------------------------------------------------------
// The passes of one cut level: the level's regions are offset by the tool
// (the tool-centre boundaries, which become the level's trace list; the
// offset distance goes to *offsetResult), and the pattern of the block's
// pocket pattern code fills the rebuilt region tree's pass groups; then,
// unless the pattern is 5, the regions start at the start points. A
// pattern code outside 0 to 5 leaves the level without passes (success,
// one log line). entryKind, engageRetract, clearance and levelBoundaries
// are not read. ERR_EMPTY without a level; ERR_BAD_ARG without the block or
// tool. A level whose tool-centre region is empty (the tool fits nowhere)
// gets no passes in any pattern.
ErrorKind Path2AxisPocketLevelPasses(CProgressMonitor* monitor, int32_t mopType, int32_t entryKind,
                                     double halfTolerance, double levelZ, double effectiveRadius, double stepover,
                                     double clearanceZ, double cutAngle, double stockAllowance,
                                     MopGlobalParams_t* global, const MopEngageRetract_t* engageRetract,
                                     const MopClearance_t* clearance, const MTool_t* tool, const EntryExit_t* entryExit,
                                     const TraceListNode_t* levelBoundaries, double* offsetResult,
                                     const TraceListNode_t* startPoints, TahLevel_t* level);

// ---- Drivers -----------------------------------------------------------------
// The pocket operation (type 34, or 62 for wave fronts): regions flagged 1
// are avoid regions, flagged 2 start points; feature boundaries take the
// place of the regions (their avoid regions and start points still apply).
// ERR_BAD_ARG for a missing tool, block, record, document or both inputs,
// and, before any level is built, for a cut angle or stock allowance that
// is not a number; ERR_TOL_TOO_SMALL for a tolerance below 1e-6 (or not a
// number); ERR_NOTHING_TO_CUT when nothing is left to machine;
// ERR_STEPOVER for a stepover below 1e-6 or wider than the tool's diameter
// (ridges would stand between the passes); ERR_SELF_INTERSECTING for a
// region that crosses itself (a bow tie); ERR_NOTHING_TO_CUT also when the
// tool fits nowhere in the pocket (no level gets a pass); ERR_CANCELLED
// when the monitor cancels. Nothing is written on a refusal.
ErrorKind Path2AxisPocketMachine(CProgressMonitor* monitor, int32_t mopType, const Stock_t* stock, Geom_t* part,
                                 const GeomSet_t* curves, const MTool_t* tool, MopGlobalParams_t* global,
                                 MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                                 ProjSetup_t** projSetupSlot, const TraceListNode_t* const* regions,
                                 const CMopMachFeatures* features, ClsDocument_t* cls);
// The pocket followed by finishing profile passes that take the stock
// allowance less the finishing allowance off the walls (the block's step
// count becomes the finishing pass count + 1). Regions, or the circles of a
// single hole feature at the hole depth. No avoid regions and no start
// links: start points (flagged 2) are set aside from a copy of the list
// (ERR_NOTHING_TO_CUT when nothing else is left). Codes as the plain driver, ERR_FAILED when the hole gives
// no circle, ERR_STEPOVER for a finishing step that is not usable,
// ERR_BAD_ARG for a finishing allowance that is not a number.
ErrorKind Path2AxisPocketFinishMachine(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                                       const GeomSet_t* curves, const MTool_t* tool, MopGlobalParams_t* global,
                                       MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                                       ProjSetup_t** projSetupSlot, const TraceListNode_t* regions,
                                       const CMopMachFeatures* features, ClsDocument_t* cls);

// The finishing step: type 1 the finishing step distance, type 2 its
// percent of the tool's diameter less twice its allowance. ERR_STEPOVER for
// another type or a step at or below 1e-14; ERR_BAD_ARG for a missing input.
ErrorKind Path2AxisFinishStepover(const MopGlobalParams_t* global, const MTool_t* tool, double* stepover);
// A part for link checks from the region traces of the tree, which are
// taken out of it (the nodes keep no trace afterwards). ERR_BAD_ARG without
// a tree or output.
ErrorKind Path2AxisGeomFromRegionTree(TraceNestNode_t* regionTree, Geom_t** geometry);

// The level rings of the regions written and freed, without lead moves:
// the first pass tree of each level and, for codes 60 and 61 with
// withFinish, its finishing tree (second tree) right after it or, with
// finishAfterAll, all finishing trees of the run after its last level. By
// region: each region through all its levels; by level: the ring whose
// next level is strictly highest first (the earlier ring on a tie), the
// rest of that ring back at the front. ERR_EMPTY without rings.
ErrorKind Path2AxisOutputPocketLevels(int32_t code, int32_t orderByRegion, int32_t withFinish, int32_t finishAfterAll,
                                      double clearanceZ, ArrayPtr_t** levelRings, ClsDocument_t* cls);
// The level rings written with entry and exit moves and no finishing
// trees, as the 2-axis pass-list output writes pocket levels. The second
// argument is not read.
ErrorKind Path2AxisPocketOutputLevels(int32_t byRegion, int32_t unused, const MopGlobalParams_t* global,
                                      const EntryExit_t* entryExit, double clearanceZ, ArrayPtr_t** levelRings,
                                      ClsDocument_t* cls);

// How far from its centre a tool of the given radius and corner radius
// cuts the floor to within the scallop a stepover leaves between two
// passes, and the tolerance: its flat and as far round the corner as the
// corner rises that high. The whole radius without a corner, or where the
// scallop and the tolerance reach the corner's top.
double ToolFloorReach(double radius, double corner, double stepover, double tolerance);

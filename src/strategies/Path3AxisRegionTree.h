// The projection of the passes that finishing drivers lay into the pass
// groups of a region tree (a node's traceLists): each pass is dropped onto
// the part by a polyline projector whose sink is a pass list, the collected
// passes are thinned, cleaned and handed to the pass writer of the
// step-down record (Path3AxisOutputTracePass), or written straight into a
// CL document (PathProjectOutputRegionTree).
//
// A node's passes are written before its children's; the first failure
// stops the walk and is returned (ERR_CANCELLED on a cancel answer of the
// monitor). The projector and the pass list are freed on every path. The
// reserved arguments are passed on and not read.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "position/Proj.h"
#include "position/ProjPolyline.h"
#include "strategies/Path3Axis.h"
#include "trace/tracenest.h"

// The passes coded 102 or 103 (links) are written with this code, all
// others with kPath3AxisRegionCutCode.
constexpr int32_t kPath3AxisRegionLinkCode = 102;
constexpr int32_t kPath3AxisRegionCutCode = 101;
constexpr int32_t kPath3AxisRegionLinkCodeAlt = 103;

// The passes of the tree projected through setup into stepDown. *outputDone
// becomes 1 once a node handed passes to the writer. ERR_BAD_ARG for a null
// setup.
ErrorKind Path3AxisProjectRegionPasses(CProgressMonitor* monitor, ProjSetup_t* setup, double clearanceZ,
                                       const void* reserved1, TraceNestNode_t* tree, const void* reserved2,
                                       int32_t* outputDone, Path3AxisStepDown_t* stepDown);
// The worker of the previous over one sibling ring (node and its siblings,
// with their children): for each node the pass list is emptied, every pass
// with a trace run through the projector (sink: passList) with the list's
// segment code set to the pass's, the node's passes thinned at
// kPathProjectThinShare of the set-up's mean tolerance, cleaned and written
// with the link or cut code. ERR_BAD_ARG for a null projector or passList.
ErrorKind Path3AxisProjectRegionTree(CProgressMonitor* monitor, TraceNestNode_t* node, ProjPolyline_t* projector,
                                     double clearanceZ, const void* reserved1, int32_t* outputDone,
                                     const void* reserved2, Path3AxisPassList_t* passList,
                                     Path3AxisStepDown_t* stepDown);
// Where a pass runs along a wall at a glancing angle, the tool reaches the
// floor at the wall's foot only from centres within a strip narrower than
// the step (on the one side the wall's edge holds it up, on the other its
// reach ends), and passes laid at the step may all miss it. The probe tells
// where each pass's next neighbour lies, so that the gap between the two
// can be examined and a pass added where the tool would take the stock left
// in it lower than the step's scallop allows. An offset loop's neighbour
// lies on the side where the distance to the node's boundary and holes
// grows; where the two sides do not tell (the middle of the region) the
// loop's gap is not examined.
enum Path3AxisGapProbeKind : int32_t {
  kPath3AxisGapNone = 0,
  kPath3AxisGapAcross = 1,   // parallel lines: the next one `spacing` along `across`
  kPath3AxisGapOutward = 2,  // turns about `centre`: the next one `spacing` farther out
  kPath3AxisGapAround = 3,   // rays from `centre`: the next one `angle` counter-clockwise
  kPath3AxisGapInward = 4,   // offset loops: the next one `spacing` farther from the node's outline
};
struct Path3AxisGapProbe_t {
  int32_t kind;
  Vec3_t centre;
  Vec3_t across;  // unit, in XY
  double spacing;
  double angle;
};

// Path3AxisProjectRegionPasses with the gaps between neighbouring passes
// filled: before a node's passes are projected, the tool is dropped across
// each gap at stations along the passes; where a position inside the gap
// would bring the stock the two passes leave (their tools' surfaces) down
// by more than twice the scallop of the gap's width and the tolerance
// (where the tool's height neither breaks nor dips across the gap: by more
// than twice what it would over a plane through the two passes' positions,
// as beside a fold where a floor meets a steep flank), the best such
// position (the one that lowers the most of the gap) joins
// those of the neighbouring stations into a pass, clipped to the node and
// projected with the node's own. A null probe, one of kind
// kPath3AxisGapNone or a tool other than flat, ball and corner radius
// fills nothing.
ErrorKind Path3AxisProjectRegionPassesFilled(CProgressMonitor* monitor, ProjSetup_t* setup, double clearanceZ,
                                             const void* reserved1, TraceNestNode_t* tree,
                                             const Path3AxisGapProbe_t* probe, int32_t* outputDone,
                                             Path3AxisStepDown_t* stepDown);
// The passes that fill the gaps of a node's passes, as above, appended to
// *fill (2D traces at the height of the node's passes). ERR_BAD_ARG for a
// null setup, node or fill.
ErrorKind Path3AxisGapFillPasses(ProjSetup_t* setup, const Path3AxisGapProbe_t* probe, TraceNestNode_t* node,
                                 TraceListNode_t** fill);
// The passes that fill the gaps of an ordered list of passes, each pass's
// neighbour the next one (met at the same share of its XY length), examined
// as above at closer stations; a position found at one station alone
// becomes a pass a station long along the pass. Appended to *fill (2D
// traces at the height of the passes). ERR_BAD_ARG for a null setup or
// fill.
ErrorKind Path3AxisGapFillOrderedPasses(ProjSetup_t* setup, const TraceListNode_t* passes, TraceListNode_t** fill);
// The projection of Path3AxisProjectRegionPasses written straight into cl by
// PathProjectOutputRegionTree
// (lift non-zero: split at floorZ). ERR_BAD_ARG for a null setup.
ErrorKind Path3AxisOutputRegionTree(CProgressMonitor* monitor, int32_t lift, double floorZ, ProjSetup_t* setup,
                                    double clearanceZ, const void* reserved1, TraceNestNode_t* tree,
                                    const void* reserved2, int32_t* outputDone, ClsDocument_t* cl);

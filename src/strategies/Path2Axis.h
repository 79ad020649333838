// The frame shared by the 2-axis drivers: contours wrapped into one pass
// region, the step-count rule of the profile passes, the extrusion part
// made from contours for link checks, and the ring sink handed to the
// V-carving drivers.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "strategies/PathEntryExit.h"
#include "tools/mtool.h"
#include "surface/Geom.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Depth of the extrusion wall made below each contour for link checks.
constexpr double kPath2AxisExtrusionDepth = 1.0;
// Geometry made for link checks: metric 0, source kind 99.
constexpr int32_t kPath2AxisGeomMetric = 0;
constexpr int32_t kPath2AxisGeomSource = 99;

// Marker of the passes of one cut level ("ZLEVEL").
constexpr int32_t kPath2AxisLevelMarker = 201;
// Two levels are at one height within this.
constexpr double kPath2AxisLevelTie = 1e-14;

// The level sets of a 2-axis driver written into the CL document and freed:
// *levelSets holds, per region in region order, a ring of TahLevel_t from
// the top level down, each carrying its passes as groups on the nodes of
// its first pass tree (regions) and, for types 60 and 61, of its second
// (regionCopies). Per level the lead moves are added (PathEntryExit, with
// the level's trace list as boundaries and its offset distance as
// clearance), then its trees are written under the ZLEVEL marker. byRegion:
// each region through all its levels before the next; else level by level,
// the highest next level first (ties within kPath2AxisLevelTie to the
// region earlier in the array; pass-link mode 2 keeps the region just
// taken at the front). keepSecond and secondLast: whether and where the
// second trees are written. The array and the rings are freed on every way
// out. ERR_EMPTY for a missing or empty array (nothing appended);
// ERR_BAD_ARG for a missing tool, block or record or document.
ErrorKind Path2AxisOutputPassLists(int32_t type, int32_t byRegion, const MTool_t* tool,
                                   const MopGlobalParams_t* global, const EntryExit_t* record, int32_t keepSecond,
                                   int32_t secondLast, double clearanceZ, ArrayPtr_t** levelSets,
                                   ClsDocument_t* doc);

// One new node (zeroed, self-linked) whose group list holds the contours:
// with perTrace, one group per contour in list order, each a new list node
// pointing at the contour's trace; without, one group that takes over the
// whole list. The traces stay borrowed: the node is freed with
// Path2AxisFreeWrap, which leaves them alone (TraceNestFree would free the
// group lists with their traces), and the caller frees the list's nodes (not
// their traces); without perTrace the list's nodes go with the node.
// ERR_EMPTY without a list; ERR_NO_MEMORY (nothing left built) when short
// of memory.
ErrorKind Path2AxisWrapTraceList(int32_t perTrace, TraceListNode_t* list, TraceNestNode_t** out);
// Frees a wrap node and its groups, not the traces they borrow.
void Path2AxisFreeWrap(TraceNestNode_t** node);

// RingAdd of the item, its failure traced.
ErrorKind Path2AxisRingSink(Ring_t* ring, const void* item);

// The step rule of the profile passes of one level (rough width w and step
// s, finish width v and step t). With combine set and not the last level,
// the combined rule: n = ceil(w / s), m = ceil((w + v) / (w / n)); rough
// count m at the step (w + v) / m, no finish set (all 0 when s, n, w / n or
// m is 0). Otherwise the separate rule: count ceil(w / s) at the step w /
// count, and the same for v and t. Then each count whose step is not 0 is
// raised by 1 (n steps make n + 1 passes) when either count is not 0.
// Outputs start at 0. ERR_BAD_ARG for a missing output or a value that is
// not finite.
ErrorKind Path2AxisProfileStepCounts(int32_t combine, int32_t lastLevel, double roughWidth, double roughStep,
                                     double finishWidth, double finishStep, int32_t* roughCount,
                                     double* roughStepOut, int32_t* finishCount, double* finishStepOut);

// Level tolerances of the cut levels: the 2-axis drivers' (one unit in the
// last place below 1e-5) and the T-slot finishing levels'.
constexpr double kPath2AxisLevelTol = 9.999999999999999e-6;
constexpr double kPath2AxisFluteLevelTol = 1e-6;

// The finishing levels of a T-slot cutter of flute length f under a wall
// top a, neck depth b and T height c: from a - b - f down to a - b - c in
// steps of at most s (TahCutLevels with kPath2AxisFluteLevelTol), both ends
// also given as extra levels. ERR_BAD_ARG without the tool or the output or
// for a value that is not finite.
ErrorKind Path2AxisFluteLevels(double wallTop, double neckDepth, double tHeight, const MTool_t* tool, double step,
                               TahLevel_t** levels);
// The roughing levels of the same cutter, kept the top allowance d below
// the top and the bottom allowance e above the bottom: from a - b - d - f
// down to a - b - c + e (kPath2AxisLevelTol).
ErrorKind Path2AxisFluteLevelsMargins(double wallTop, double neckDepth, double tHeight, double topAllowance,
                                      double bottomAllowance, const MTool_t* tool, double step, TahLevel_t** levels);

// Every contour of the list flattened at the chord tolerance and extruded
// kPath2AxisExtrusionDepth down (0, 0, -1); each mesh added to *geom, which
// is created on the first mesh when null. ERR_BAD_ARG without a list or
// geometry address; the first failure stops the walk.
ErrorKind Path2AxisGeomFromCurves(const TraceListNode_t* list, Geom_t** geom);

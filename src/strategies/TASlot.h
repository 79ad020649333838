// Slot passes: a slot is a channel about as wide as the tool or a little
// wider, cut along its centre curve. Its outline becomes a slot region (a
// closed boundary whose open side, where an open outline was closed, carries
// kind 2 with the break bit on its two vertices), the centre curve comes
// from the medial axis of the region with the largest inscribed circle as
// half width, open ends are found by probing past the centre curve's ends
// towards the open side, and every cut level gets either one pass along the
// centre curve (the tool fills the slot) or wave fronts advancing along it.
//
// All work is planar except the heights the callers set. Results are new
// traces owned by the caller.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

struct ProjSetup_t;

// The tool is wider than the slot (its radius at the slot's height beyond
// the half width by more than the tolerance).
constexpr ErrorKind ERR_SLOT_TOOL_TOO_WIDE = -1300;
// No piece of the medial axis has the full half width at both its ends.
constexpr ErrorKind ERR_SLOT_NO_CENTRE = -1301;
// No slot region of a list has a centre curve.
constexpr ErrorKind ERR_SLOT_NO_REGION = -52;
// A slot boundary that is not closed.
constexpr ErrorKind ERR_SLOT_NOT_CLOSED = -26;

// Attachments of a slot region: the trace list node of its island (owned by
// the region; TaSlotFreeRegions frees it) and the borrowed cell holding the
// feature reference of a feature slot.
constexpr int32_t kSlotIslandItem = 1;
constexpr int32_t kSlotFeatureItem = 4;
// Vertex flags of the two ends of the open side: kind 2 with the break bit.
constexpr int32_t kSlotOpenSideFlags = TRACE_VF_KIND2 | TRACE_VF_BREAK;
// Bit of the tag of a level node's boundary marking a single-pass node.
constexpr int32_t kSlotSinglePassBit = 2;
// Pieces of the medial axis are cut at corners this sharp or sharper.
constexpr double kSlotCornerDegrees = 120.0;

// Closes every open trace of the list: its last vertex and an appended copy
// of its first vertex carry kSlotOpenSideFlags (the appended segment is the
// open side); the first vertex keeps its flags.
ErrorKind TaSlotCloseOpenTraces(TraceListNode_t* list);
// The region's first attachment of the kind, or null.
const RingItem_t* TaSlotRegionItem(const Trace_t* boundary, int32_t kind);
// Frees the list with the island lists attached to its traces.
void TaSlotFreeRegions(TraceListNode_t** list);

// Rewrites a list of slot outlines in place into slot regions: traces not
// closed in XY dropped, nested; an outer boundary with no hole is a region,
// with one hole a ring-shaped region (the hole attached as its island), with
// more holes the outer and every hole are regions of their own, in that
// order. Regions without a centre curve are dropped. An empty list is left
// alone (0); ERR_SLOT_NO_REGION when nothing remains.
ErrorKind TaSlotPrepareRegions(double tolerance, TraceListNode_t** list);

// The centre curve of a slot region (at the z of the boundary's start; a
// closed one starts nearest the boundary's start) and the half width (the
// radius of the largest inscribed circle). ERR_EMPTY for a null boundary or
// output, ERR_SLOT_NOT_CLOSED, ERR_SLOT_NO_CENTRE.
ErrorKind TaSlotCentreCurve(double tolerance, const Trace_t* boundary, Trace_t** centre, double* halfWidth);

// Whether the ends of an open centre curve lie at an open side: by the
// boundary's runs of vertex kind (no set-up) or by dropping the tool
// (set-up). An open end found by the runs extends the centre curve to the
// middle of the open side.
ErrorKind TaSlotOpenEnds(double tolerance, ProjSetup_t* setup, const Trace_t* boundary, Trace_t* centre,
                         double halfWidth, double bottomZ, int32_t* startOpen, int32_t* endOpen);
// For the start and then the end: the probe past the end (sqrt 2 x half
// width + 10 x tolerance) crossing a run that is not a wall marks the end
// open and extends the curve to the middle of that run. A probe that cannot
// be made ends the test; the result is always 0.
ErrorKind TaSlotOpenEndsByRuns(double tolerance, double halfWidth, const TraceListNode_t* runs, Trace_t* centre,
                               int32_t* startOpen, int32_t* endOpen);
// *hit set when the line from the point of length 10 x tolerance + length
// along the direction crosses a run whose kind is not 1; *run, when asked
// for, the first such run.
ErrorKind TaSlotProbeRuns(double tolerance, double length, const Vec3_t* point, const Vec3_t* direction,
                          const TraceListNode_t* runs, int32_t* hit, const Trace_t** run = nullptr);
// An open trace lengthened in place by a straight piece along its end
// tangents: with kSlotExtendStart the point start - length x start tangent
// becomes its first vertex, with kSlotExtendEnd end + length x end tangent
// its last (new vertices with flags 0). A closed or empty trace is left
// alone. ERR_BAD_ARG without a trace or for a length that is not finite.
constexpr int32_t kSlotExtendStart = 1;
constexpr int32_t kSlotExtendEnd = 2;
ErrorKind TaSlotExtendEnds(int32_t flags, double length, Trace_t* trace);
// With the flag set: the point at half the run's length added to the centre
// curve (flags 0), first for end 0, last for end 1.
ErrorKind TaSlotExtendToRunMiddle(int32_t end, const Trace_t* run, int32_t flag, Trace_t* centre);
// The ends of an open centre curve probed by dropping the set-up's tool
// along a segment past each end: open unless the part stands at or above the
// bottom there.
ErrorKind TaSlotOpenEndsByProjection(double tolerance, ProjSetup_t* setup, const Trace_t* centre, double length,
                                     double bottomZ, int32_t* startOpen, int32_t* endOpen);

// The bit of the closing word of TaSlotLevelPasses and TaSlotWavePasses
// that asks the wave fronts to follow, after the fronts, the wall they only
// touch at their contacts (TaWaveFrontAlongCurve's kWaveFrontCloseTrailing);
// any other bit asks for the closing pass along the fronts' region.
constexpr int32_t kSlotCloseTrailing = 2;

// The passes of one region at one level on the level node's pass groups:
// one pass along the centre curve when the single-pass flag is set or the
// tool radius at the slot's height equals the half width within the
// tolerance (the node's boundary tag gets kSlotSinglePassBit), else wave
// fronts (the bit cleared). ERR_EMPTY without centre curve or node,
// ERR_SLOT_TOOL_TOO_WIDE.
ErrorKind TaSlotLevelPasses(double tolerance, const MTool_t* tool, int32_t passLinkMode, int32_t closingPass,
                            double z, double halfWidth, double stepover, double extension, const double* entryRadius,
                            const Trace_t* centre, int32_t startOpen, int32_t endOpen, TraceNestNode_t* node,
                            int32_t singlePass);
// The centre curve at the level, extended by the extension length past an
// open start and an open end, added as one pass.
ErrorKind TaSlotSinglePass(double tolerance, double z, const Trace_t* centre, double extension, int32_t startOpen,
                           int32_t endOpen, TraceNestNode_t* node);
// Wave fronts of radius half width - tool radius along the centre curve
// (extended past an open start by extension - 2 x stepover), in the region
// that distance around the curve; an open start is entered by an arc, a
// closed one by a spiral.
ErrorKind TaSlotWavePasses(double tolerance, double z, int32_t passLinkMode, int32_t closingPass, double halfWidth,
                           double toolRadius, double stepover, double extension, const double* entryRadius,
                           const Trace_t* centre, int32_t startOpen, int32_t endOpen, TraceNestNode_t* node);

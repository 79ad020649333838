// Rest regions for remachining: what a smaller tool still has to cut on a
// cut level after a larger one, as closed tool-centre contours of the
// smaller tool.
//
// A centre of the new tool (radius r plus the allowance) cuts rest material
// exactly when it lies farther than d - r from every centre of the previous
// tool (radius d): the rest contours are the new tool's centre region (the
// region with its islands offset by r plus the allowance) less the previous
// tool's centres grown by d - r. Both sets of loops are cut at their
// crossings and the pieces on the outline of that difference chained, so
// the contours keep the new tool's clearance from walls and islands.
//
// The by-kind steps below (rest loops whose vertices carry kind 1, a piece
// of the region boundary, or kind 2, a piece of an envelope, each stretch
// offset by its kind) serve rest mode 2 to the other side.
//
// Every result list owns its traces. Above TAHCutPattern in the folder's
// order (it calls TahCutPatternOffsetTree for the previous tool's passes).
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The cutting radius: the radius, or where the corner meets the taper.
double TraceUncutCuttingRadius(const MTool_t* tool);

// Rest modes 0 and 1: the previous tool's passes over the region tree
// (TahCutPatternOffsetTree mode 2 for rest mode 0, mode 0 for rest mode 1:
// its centre region, whose inside was cut too), grown by the difference of
// the radii, taken from the current tool's centre loops over the tree (the
// walls and islands offset by its cutting radius plus the allowance). The
// region traces of the tree get z. *out receives the result only on success (it is
// left alone otherwise); nothing when the previous tool has no pass.
// ERR_EMPTY without tree or previous tool; ERR_BAD_ARG when either cutting
// radius, or the current one plus the allowance, is no positive length.
ErrorKind TraceUncutRestRegions(const MTool_t* tool, double z, double allowance, int32_t restMode,
                                const MTool_t* previous, const double* tolerance, TraceNestNode_t* tree,
                                TraceListNode_t** out);
// Rest mode 2. Side 1 (the material inside the boundaries): every region of
// the ring offset with its islands by the previous radius (and the regions
// inside islands likewise) as the previous centres, taken as in rest mode 1
// from the current tool's centre loops at its cutting radius plus the
// allowance; appends to *out only on success. Other sides
// node by node of the ring and recursively over the hole rings: each
// region offset to the side by the previous radius, those centres grown
// back by the radius as the envelope, the rest loops offset by the
// allowance plus the current tool's radius at the region's height; what
// earlier nodes gave stays on a failure. ERR_EMPTY without a ring;
// ERR_BAD_ARG (side 1) when the cutting radius plus the allowance is no
// positive length.
ErrorKind TraceUncutRestRegionsByOffset(const MTool_t* tool, double z, double allowance, int32_t side,
                                        double previousRadius, const double* tolerance, TraceNestNode_t* ring,
                                        TraceListNode_t** out);
// The rest loops of one region (its traces in *regions) against the
// envelope pieces (*envelopes, kind 2), each run offset by the distance by
// its kind and the loops appended to *out; every trace of *out that crosses
// a region trace is dropped, the others get z. Both lists are consumed.
// On a failure the code is returned and *out is left as it was.
ErrorKind TraceUncutRestFromEnvelope(double z, int32_t side, double distance, const double* tolerance,
                                     TraceListNode_t** regions, TraceListNode_t** envelopes, TraceListNode_t** out);
// The tool-centre region of one rest region (the node's trace with its
// holes): kind-1 stretches into the material by radius + allowance, kind-2
// stretches away from the covered area by the radius, combined with the
// holes' offsets and cleaned. Appends to *out; nothing without a node.
ErrorKind TraceUncutToolRegion(double tolerance, double radius, double allowance, TraceNestNode_t* node,
                               TraceNestNode_t* holes, TraceListNode_t** out);
// TraceUncutToolRegion for every top region of the nested list, whose
// traces the result replaces. On a failure the code is returned and *list
// is left as it was. ERR_EMPTY without a list address.
ErrorKind TraceUncutToolRegions(double radius, double allowance, const double* tolerance, TraceListNode_t** list);
// Drops the rest-loop candidates that hold no region-boundary piece, cross
// themselves, or have a region-boundary stretch whose middle lies in the
// covered nest. ERR_BAD_ARG without a list address.
ErrorKind TraceUncutDropCovered(const TraceNestNode_t* covered, TraceListNode_t** list);
// Every trace offset by extra + the tool's radius at its start height above
// base (counter-clockwise ones to the left, others to the right), appended
// to *out; a trace where the tool has no radius is copied to *out.
// ERR_EMPTY without a list.
ErrorKind TraceUncutOffsetByToolHeight(const MTool_t* tool, double extra, double base, double tolerance,
                                       const double* deviation, TraceListNode_t* list, TraceListNode_t** out);

// The rest of a region's own passes at its level: the tool-centre regions
// from which a tool of the radius reaches material the passes leave. The
// material within reach is the region (an outer trace with its direct
// holes, tool centres) grown by the radius less the fin (the sliver the
// stepover leaves between the discs of neighbouring pass ends, which no
// pass need take) and, with bounds, kept within their XY box (the stock);
// what lies farther than the radius from every pass is left (every piece
// of area above max(chord^2, 1e-6): a hole between the passes' reaches is a
// column of the level's whole step however small across), and each piece
// of it grown by the radius and clipped to the region gives one rest
// region. One group a rest region, its closed traces at height z (outer
// counter-clockwise, holes clockwise); rest regions of different groups
// may overlap. A region without passes is all rest. Appends to *out only
// on success. ERR_EMPTY without a region trace or an output; ERR_BAD_ARG
// for a radius not above the fin or a fin below 0.
ErrorKind TraceUncutPassRestRegions(double radius, double fin, double z, const double* tolerance, const Box_t* bounds,
                                    TraceNestNode_t* region, TraceListNode_t* passes, TraceListListNode_t** out);

// Bridges (tabs) of the profile operations: short webs of material left
// standing under a profile cut so that the cut-out part stays attached.
// Spans are placed along each level boundary, centred at picked points or
// evenly spaced, and the pass groups of the levels near the bottom are
// rebuilt so that the tool rises over every span: each pass becomes plain
// pieces (PATH_SEG_TAB_CUT) and tab pieces made by TraceTabsRamp or
// TraceTabsFlat (the second piece of a separate tab PATH_SEG_TAB).
//
// A span is as wide as the bridge plus twice the pass distance of its level
// (the tool must clear the bridge on both sides). Spans are placed on a
// polyline copy of the boundary (arcs at the chord tolerance); on each pass
// that runs along a span the tab is centred on the pass's point nearest the
// span's middle and is the span's width long measured along the pass (on
// fine teeth the boundary is several times longer than the pass that
// bridges them). Pieces of passes that met a span are lines.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "buffers/LevelRecord.h"
#include "cls/MopRecord.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// One element of a span array (Array_t): its start, middle and end, and
// the contour it was measured on (borrowed): the boundary, or the pass
// piece it was spaced along.
struct TraceProfileBridgeSpan_t {
  Vec3_t start;
  Vec3_t middle;
  Vec3_t end;
  Trace_t* trace;
};

// Bits of the bridge option word.
constexpr int32_t kBridgeAsk = 0x3;
constexpr int32_t kBridgeSeparate = 0x1000;
constexpr int32_t kBridgeShapeRamp = 1;
constexpr int32_t kBridgeShapeFlat = 2;
// A level whose z lies above bottom + height - this gets no bridges.
constexpr double kBridgeLevelTol = 1e-6;
// Picked points further than this times the chord tolerance from a contour
// give no span on it; two taken points nearer than the width + this slack
// along the contour are one.
constexpr double kBridgePickReach = 10.0;
constexpr double kBridgeFitSlack = 2e-6;

// Evenly placed spans of the given width: spacingMode 0 (or a spacing below
// 1e-6) places max(count, 1) spans, else as many as the spacing gives (at
// least two). Closed contours spread them round the ring, open ones keep
// them off both ends; spans that would pass the end of an open contour are
// dropped. *out is created (or cleared) and left empty when no span fits (a
// contour shorter than the width, a width that is not a number).
// ERR_BAD_ARG for a missing contour or out address.
ErrorKind TraceProfileBridgeSpansEven(const Trace_t* contour, int32_t spacingMode, int32_t count, double spacing,
                                      double width, Array_t** out);
// One span centred at every vertex of the point list lying within
// kBridgePickReach x chord tolerance of the contour, in order along it; a
// point whose place lies less than the width from the first taken place is
// skipped. *out as above.
ErrorKind TraceProfileBridgeSpansAtPoints(const Trace_t* contour, const TraceListNode_t* points, double width,
                                          Array_t** out);

// Applies one span to the element *element (a polyline pass or link at
// passZ): the element is cut at its points nearest the span's ends; unless
// that gives three pieces nothing changes. Otherwise the piece before the
// span goes to *out (PATH_SEG_TAB_CUT), then the tab made from the spanned
// piece by the shape (raised by tabHeight; shapes other than ramp and flat
// drop it), and *element becomes the piece after the span (the element is
// replaced). A span over a closed element's start takes the tab across the
// start and leaves the element running from the span's end to its start.
ErrorKind Path2AxisBridgesApplySpan(int32_t separate, const TraceProfileBridgeSpan_t* span, double passZ,
                                    double tabHeight, int32_t shape, Trace_t** element, TraceListNode_t** out);

// Rebuilds the pass groups (traceLists) of the region node with tabs over
// the spans of its boundary: spans at the picked points, else evenly placed
// ones, of width bridgeLength + 2 passDistance (along each pass); tabs rise
// to bottomZ + bridgeHeight. Where the first passes of a closed boundary
// (those nearest it, in one group or several) were cut into open pieces (a
// neighbour nearer than the tool), the even spans are spaced along those
// pieces, so that each carries a tab: on each piece with equal stretches at
// the pass's level between the spans and at the piece's ends, the count
// shared among the pieces and what a short piece cannot hold given to the
// others. Such a span lifts its own piece and, in the further passes, the
// element of each group nearest its middle; other spans go to the element
// of each group nearest their middle. Every element of a group comes out as
// pieces (one joined trace unless separate). Nothing changes without node,
// groups or boundary.
ErrorKind Path2AxisBridgesAddToNode(int32_t shape, int32_t separate, double bottomZ, double passDistance,
                                    int32_t spacingMode, int32_t count, double spacing, double bridgeLength,
                                    double bridgeHeight, const TraceListNode_t* points, TraceNestNode_t* node);

// Bridges on every level of the ring within the bridge height of its lowest
// (last) level, by the bridge settings of the block. ERR_EMPTY without the
// ring; ERR_BAD_ARG without block or tool.
ErrorKind Path2AxisBridgesAdd(const MopGlobalParams_t* global, const MTool_t* tool, const TraceListNode_t* points,
                              TahLevel_t* levels);

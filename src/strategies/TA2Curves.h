// Passes between two guide curves: straight cross lines ("rungs") from each
// point of the first curve to the matching point of the second, or passes
// along the band that blend step by step from the first curve into the
// second; rungs projected onto the part, grouped where the projection holds,
// blended into passes along the band and joined where passes meet. The
// valley meshes (strategies/TA2CurvesValley.h) reuse the blending and the
// joining.
//
// Both curves are resampled into the same number of equal intervals (the
// larger of the counts their steps give), so rung i always joins point i of
// the first curve to point i of the second. Pass vertices made here are
// zeroed vertices with x, y, z set.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "position/Proj.h"
#include "position/Tpos.h"
#include "trace/trace.h"

enum : ErrorKind {
  ERR_TWO_CURVES_STEPOVER = -61,    // stepover not a number or at most kTwoCurvesMinStep
  ERR_TWO_CURVES_COUNT = -64,       // the list does not hold two curves of two vertices or more
  ERR_TWO_CURVES_OPEN_CLOSED = -76, // one curve closed, the other open
  ERR_TWO_CURVES_NOT_NESTED = -78,  // two closed curves, neither inside the other
};

// Stepovers at or below this are refused.
constexpr double kTwoCurvesMinStep = 1e-9;
// More rungs (or blended passes) than this are refused (ERR_BAD_ARG).
constexpr int32_t kTwoCurvesMaxRungs = 1000000;
// Trace ends within this are one point (a closed curve).
constexpr double kTwoCurvesClosedGap = 1e-14;
// Zig-zag blended passes are linked when the gap is at most this many
// stepovers.
constexpr double kTwoCurvesBlendLinkSteps = 3.0;
// Joining: passes whose ends lie closer than this many mean tolerances (XY)
// are merged without a link ...
constexpr double kTwoCurvesJoinMergeTols = 5.0;
// ... and linked over the part when closer than this many stepovers.
constexpr double kTwoCurvesJoinLinkSteps = 1.25;
// Positions reserved in a projected rung.
constexpr int32_t kTwoCurvesProjectReserve = 500;

// Pass kinds of TwoCurvesPattern.
enum : int32_t {
  TWO_CURVES_ALONG = 1,   // passes along the band, blended from curve to curve
  TWO_CURVES_ACROSS = 2,  // passes across the band: the rungs themselves
};

// Linking kinds of TwoCurvesPassesFromRungs and the valley meshes.
enum : int32_t {
  TWO_CURVES_LINK_AS_IS = 0,
  TWO_CURVES_LINK_REVERSED = 1,
  TWO_CURVES_LINK_ZIGZAG = 2,
};

// The flat passes between the two curves of the list (list order: the first
// curve, then the second). oneWay non-zero: every pass runs from the first
// curve towards the second (across) or in the first curve's direction
// (along); 0 zig-zag with connecting lines. The longer curve (the second on
// a tie) is resampled at the stepover, the shorter into as many intervals;
// the shorter is reversed when its start lies nearer the longer's end. The
// tolerance is kept for the callers' symmetry with the other patterns. A
// kind other than 1 or 2 gives no passes and 0. *out is cleared first and
// stays null on a failure. ERR_BAD_ARG null list or out, non-finite
// vertices or too many rungs; the codes above.
ErrorKind TwoCurvesPattern(double tolerance, int32_t oneWay, int32_t kind, double stepover,
                           const TraceListNode_t* curves, TraceListNode_t** out);
// Rungs between two resamples of equal vertex count, appended to *out:
// one-way A[i] -> B[i]; zig-zag alternately A[i] -> B[i] and B[i] -> A[i],
// each preceded (i > 0) by the connecting line along the curve it starts
// on. Every line a two-vertex trace. ERR_EMPTY null resample, ERR_BAD_ARG
// unequal vertex counts.
ErrorKind TwoCurvesRungs(int32_t oneWay, const Trace_t* a, const Trace_t* b, TraceListNode_t** out);
// Passes along the band from rungs: c = max(1, trunc(Lmax / stepover)),
// every rung cut into c equal intervals, point k of every rung (rung order)
// into pass k; zig-zag reverses every second pass and puts a connecting
// line before a pass that starts within 3 stepovers of the previous pass's
// end. Appended to *out (empty passes are not).
ErrorKind TwoCurvesBlend(int32_t oneWay, double stepover, const TraceListNode_t* rungs, TraceListNode_t** out);
// Kind 1: one-way rungs blended with the one-way flag; kind 2: rungs with
// the one-way flag; other kinds nothing.
ErrorKind TwoCurvesRungKind(int32_t oneWay, int32_t kind, double stepover, const Trace_t* a, const Trace_t* b,
                            TraceListNode_t** out);

// The projection sink: a vertex at the tool position of every valid
// position, appended to the Trace_t given as data.
ErrorKind TwoCurvesProjectSink(void* data, TposResult_t* position);
// Takes the rungs off the front of *rungs one by one (the list is emptied)
// and projects each onto the part; rungs of two or more valid positions are
// appended to the current group of *out, a rung that misses ends the group.
// ERR_CANCELLED when the monitor asks; rungs not yet taken stay in *rungs.
ErrorKind TwoCurvesProjectRungs(CProgressMonitor* progress, ProjSetup_t* setup, TraceListNode_t** rungs,
                                TraceListListNode_t** out);
// Every group of projected rungs replaced by its passes along the band:
// c = trunc(Lmax / stepover + 1) intervals, point k of every rung into pass
// k, the passes oriented (TwoCurvesOrientPasses), reversed all for linking
// kind 1, every second one reversed for kind 2; then joined
// (TwoCurvesJoinPasses). On a failure the groups not yet taken stay in
// *groups and the pass groups made are freed.
ErrorKind TwoCurvesPassesFromRungs(CProgressMonitor* progress, int32_t linking, double stepover, ProjSetup_t* setup,
                                   TraceListListNode_t** groups);
// Every pass of every group replaced by its projection onto the part (the
// tool dropped along each of its segments, the walk refined as the
// projection context refines it), so that a pass laid between tool
// positions, as on a mesh spun through them, never takes the tool into the
// part between them. A pass with fewer than two valid positions is removed;
// a group left without passes stays, empty. ERR_CANCELLED when the monitor
// asks (the passes not yet projected stay as they were).
ErrorKind TwoCurvesProjectPasses(CProgressMonitor* progress, ProjSetup_t* setup, TraceListListNode_t* groups);
// Within each group, a pass starting less than 5 mean tolerances (XY) from
// the end of the last kept pass is appended to it; one less than 1.25
// stepovers away is appended behind a link projected onto the part (never
// below the straight line between the two ends); a farther pass is kept on
// its own. A null setup joins only the near passes.
ErrorKind TwoCurvesJoinPasses(CProgressMonitor* progress, double stepover, ProjSetup_t* setup,
                              TraceListListNode_t* groups);
// c + 1 passes blended from the rungs of a list (c = trunc(Lmax / stepover +
// 1), Lmax the longest rung in 3D), oriented, and all reversed for linking
// kind 1, appended to *out. The rungs are left alone. ERR_BAD_ARG for too
// many passes.
ErrorKind TwoCurvesBlendLines(int32_t linking, double stepover, const TraceListNode_t* rungs, TraceListNode_t** out);
// Every pass reversed whose segments have the origin on their left more
// often than on their right (passes without side points: the side point of
// every vertex is the origin). Segments shorter than 1e-3, starting within
// 1e-3 of the origin, or nearly pointing at it do not count.
ErrorKind TwoCurvesOrientPasses(TraceListNode_t* passes);
// Linking kind 2 on a group list: every second pass of each group
// reversed.
ErrorKind TwoCurvesZigzagGroups(TraceListListNode_t* groups);

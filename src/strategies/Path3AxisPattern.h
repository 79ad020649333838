// Pattern finishing drivers: a 2D or guide-curve pattern laid over the part
// and projected onto it. Radial Finish (rays about a centre), Spiral Finish
// (a spiral about a centre), Between 2 Curves (passes interpolated between
// two guide curves), Curve Finish (the curves themselves, strokes across
// them or offsets of them) and Toolpath Project (an existing toolpath
// dropped onto the part).
//
// Each driver writes its start and end banners, checks its blocks (-2), its
// tolerances (-33: both intol and outol below 1e-6), computes its clearance
// plane and its step, builds the pattern, projects and writes it with links,
// entry and exit into cl, and clears cl on every failure. A cancel answer
// of the monitor gives -20. The caller's records are not changed, except
// Radial Finish's stepCount (see below).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "trace/trace.h"

struct MTool_t;
struct ProjSetup_t;
struct Stock_t;

// Curve Finish without a curve.
constexpr ErrorKind ERR_PATTERN_NO_CURVES = -63;

// The drivers whose step the step table gives, one column each.
enum Path3AxisPatternStepKind : int32_t {
  PATH3AXIS_PATTERN_RADIAL = 0,
  PATH3AXIS_PATTERN_SPIRAL = 1,
  PATH3AXIS_PATTERN_BETWEEN_CURVES = 2,
  PATH3AXIS_PATTERN_CURVE = 3,
};

// A step at or below this after the table (or not finite) is refused with
// the code the table gives for a negative value of its type.
constexpr double kPath3AxisPatternMinStep = 1e-6;
// More passes than this (a pass count, or the turns of Spiral Finish) is a
// setting error (-61).
constexpr int32_t kPath3AxisPatternMaxPasses = 100000;
// More rays or spiral turns than this over the region is a setting error
// (-61), found before the pattern is built.
constexpr double kPath3AxisPatternMaxRays = 1000000.0;

// The step of a driver by the global parameters' step type: the pass count,
// angular step or step length the driver hands its pattern.
struct Path3AxisPatternStep_t {
  int32_t hasAngle;  // Radial Finish with the pass-count type: angle set
  double angle;      // radians between neighbouring rays
  int32_t hasCount;  // Spiral Finish with the pass-count type: count set
  int32_t count;
  double step;  // the step length otherwise
};

// The step table. Type 0 (pass count): Radial an angular step of pi for a
// count of 1 (a count below 1 is set to 1 in *globals, the one change a
// driver makes to the caller's record) and 2 pi / (count - 1) above; Spiral
// the count max(count, 1); Between 2 Curves and Curve Finish depth / count
// (-2 for a count below 1). Type 1 stepDist, type 2 stepPercentDia of the
// cutting diameter 2 x cuttingRadius, type 3 the width cut at scallopHeight
// (MToolCutWidthAtDepth; Curve Finish refuses it with -2). The codes of a
// refused value by column (Radial, Spiral, Between, Curve): type 1 -61,
// -61, -2, -2; type 2 -2, -61, -2, -2; type 3 -61 (-2 for Curve); another
// type -61, -61, -2, -2. A value not above kPath3AxisPatternMinStep or not
// finite is refused as a negative one; a pass count of Radial or Spiral
// above kPath3AxisPatternMaxPasses gives -61. globals is written only as
// said.
ErrorKind Path3AxisPatternStep(Path3AxisPatternStepKind kind, MopGlobalParams_t* globals, const MTool_t* tool,
                               double cuttingRadius, Path3AxisPatternStep_t* out);

// Radial Finish: rays about the pattern centre (TaRadialPattern) over the
// machining regions (their avoid regions taken out; -79 when nothing is
// left), or without regions over a circle about the centre of twice the
// part box's 3D diagonal; the centre circle is finishDepth, the pattern
// option says whether the given centre is used. Projected into the
// step-down levels, with lead moves, links, entry and exit. A pattern
// centre that is not finite: -2.
ErrorKind Path3AxisRadialFinish(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                const MopClearance_t* clearance, const TraceListNode_t* regions, ClsDocument_t* cl);
// Spiral Finish: an Archimedean spiral about the pattern centre
// (TaSprialPattern), winding inward when cutDirection is non-zero, over the
// regions as for Radial Finish; no lead moves. With the cancel-check flag
// the monitor is asked once more after the output.
ErrorKind Path3AxisSpiralFinish(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                const MopClearance_t* clearance, const TraceListNode_t* regions, ClsDocument_t* cl);
// Between 2 Curves: the curves (avoid curves taken out, chained at a tenth
// of the tolerance) must be exactly two (-64 otherwise, and for a null
// list); pattern kind 2 projects the passes interpolated between them at the
// step, any other kind projects dense rungs, orders them into passes
// along the band and drops those passes onto the part again (a pass's
// points are taken from neighbouring rungs, which lie apart across a
// wall's edge where one rung climbs the wall and the next does not). The pattern's -76 (one curve open, one closed) and -78
// (two closed curves, neither inside the other) pass up.
ErrorKind Path3AxisBetween2Curves(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                  const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                  const MopClearance_t* clearance, const TraceListNode_t* curves, ClsDocument_t* cl);
// Curve Finish: the curves of the machining regions (-63 for none; -79 when
// the avoid regions leave nothing) by the pattern kind: 0 the curves
// projected, 2 cross strokes of width depth at the step
// (TafTraceCurveCrossStrokes), 1 offsets of the curves up to depth at the
// step (TraceListOffsetPasses); kinds 1 and 2 need depth above 0 and, for
// kind 1, a step not above depth (-61). Other kinds write nothing.
ErrorKind Path3AxisCurveFinish(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                               const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                               const MopClearance_t* clearance, const TraceListNode_t* curves, ClsDocument_t* cl);
// Toolpath Project: the motion of source dropped onto the part
// (PathProjectToolpath) and written with links, entry and exit; the
// clearance plane counts the part and the clearance block, no stock, and no
// repeated moves are removed. A null cl returns 0 with nothing done.
// reserved is not read.
ErrorKind Path3AxisToolpathProject(CProgressMonitor* monitor, ClsDocument_t* source, ProjSetup_t* setup,
                                   const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                   const MopClearance_t* clearance, const void* reserved, ClsDocument_t* cl);

/*
 * Turns a pattern of curves (rays or turns about a centre, rungs between two guides, offsets or
 * strokes of a curve, or an earlier tool path) into finishing passes lying on the part, written to
 * a CLS document. A public entry writes a banner, runs its driver and hands the result code to the
 * common exit. The drivers check their input, work out the clearance height, build the pattern,
 * project it and finish the document, and a failing stage skips those after it. The pattern
 * finishes also derive a step first, and keep their intermediate lists in one PatternRun, which
 * frees them however the driver ends.
 */
#include "strategies/Path3AxisPattern.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/box.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/ClsLinearize.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/PathProject.h"
#include "position/Proj.h"
#include "position/Tpos.h"
#include "regions/TAH.h"
#include "regions/TAHNest.h"
#include "regions/TAvoid.h"
#include "regions/TMREGTrace.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisRegionTree.h"
#include "strategies/PathProjectCl.h"
#include "strategies/TA2Curves.h"
#include "strategies/TAFTrace.h"
#include "strategies/TARadial.h"
#include "strategies/TASprial.h"
#include "strategies/internal/Path3AxisFrame.h"
#include "surface/Geom.h"
#include "tools/mtool.h"
#include "tools/mtoolShape.h"
#include "trace/VRONI/traceOffsetLevels.h"
#include "trace/trace.h"
#include "trace/traceChain.h"
#include "trace/traceClipRegion.h"
#include "trace/traceFilters.h"
#include "trace/traceMaintain.h"
#include "trace/traceRegions.h"
#include "trace/tracenest.h"

namespace {

const char kPatternSrc[] = "src/Path3AxisPattern";

constexpr double kPatternPi = 3.141592653589793;
// Arcs of the finished document become chords within this.
constexpr double kPatternArcChord = 1e-6;
// A scallop height at or below this gives no width.
constexpr double kPatternMinScallop = 1e-14;
// The covering circle without regions: this many part diagonals in radius.
constexpr double kPatternCoverDiagonals = 2.0;
// The pattern kinds of Between 2 Curves and Curve Finish.
constexpr int32_t kPatternCurvesThemselves = 0;
constexpr int32_t kPatternCurveOffsets = 1;
constexpr int32_t kPatternCurveStrokes = 2;
// Shares the value 2 with kPatternCurveStrokes: the same pattern kind number is read differently
// by BetweenCurves and CurveFinish, so it means nothing without the operation.
constexpr int32_t kPatternInterpolated = 2;
// The dense rungs of Between 2 Curves' ordered passes lie at most this many
// tolerances apart.
constexpr double kPatternDenseRungTols = 10.0;

// What a run makes, freed on every path.
struct PatternRun {
  // Private copy of the caller's curves, so that preparing or splitting them leaves the caller's
  // list alone.
  TraceListNode_t* regionCopy = nullptr;
  // The working curves or region outlines. CentreRegionLevel moves them into regionLevel and
  // leaves null here, so that they have one owner.
  TraceListNode_t* traces = nullptr;
  // Curves flagged as avoid, split off the working list and later used to trim it.
  TraceListNode_t* avoid = nullptr;
  TraceListNode_t* passes = nullptr;
  // One-way copy of the rungs between two curves, made only to look for gaps; the passes that are
  // cut are in passes.
  TraceListNode_t* rungs = nullptr;
  TraceListNode_t* fill = nullptr;
  // Passes in groups: the projected rungs and then the passes along them for two curves, or the
  // offset chains for Curve Finish.
  TraceListListNode_t* groups = nullptr;
  TahLevel_t* regionLevel = nullptr;
  Path3AxisStepDown_t* stepDown = nullptr;
  PatternRun() = default;
  // Copying is forbidden because two objects would free the same lists.
  PatternRun(const PatternRun&) = delete;
  PatternRun& operator=(const PatternRun&) = delete;
  ~PatternRun() {
    Path3AxisStepDownFree(&stepDown);
    TahFreeLevels(&regionLevel);
    TraceListListFree(&groups);
    TraceFreeList(&fill);
    TraceFreeList(&rungs);
    TraceFreeList(&passes);
    TraceFreeList(&avoid);
    TraceFreeList(&traces);
    TraceFreeList(&regionCopy);
  }
};

// Polled between stages. The error it returns stops the chain of rc tests, so a cancelled run
// skips the output that would follow.
ErrorKind PatternCancelled(CProgressMonitor* monitor) {
  return ProgressMonitorCancelled(monitor) != 0 ? ErrorFail(ERR_CANCELLED, kPatternSrc) : ERR_OK;
}

// The cutting radius of the set-up's tool copy (its largest when tapered)
// less the allowance it was grown by.
double PatternToolRadius(const MTool_t* tool) {
  // An untapered tool copy of radius 5.5 grown by an allowance of 0.5 gives 5.0, the radius that
  // steps given as a percentage are measured against.
  const double r = tool->taperAngle > 0.0 ? MToolMaxRadius(0.0, tool) : tool->radius;
  return r - tool->allowance;
}

// The blocks every driver needs, then the monitor, the set-up's tool and
// part, the tolerances.
ErrorKind PatternCheckBlocks(const ProjSetup_t* setup, const MopGlobalParams_t* g, const MopEngageRetract_t* engage,
                             const MopClearance_t* clearance) {
  if (setup == nullptr || g == nullptr || engage == nullptr || clearance == nullptr)
    return ErrorFail(ERR_BAD_ARG, kPatternSrc);
  return ERR_OK;
}

// Reads setup without a null test, so PatternCheckBlocks has to pass first. The monitor is started
// before the tool and part are tested, and so is running even when this refuses.
ErrorKind PatternCheckSetup(CProgressMonitor* monitor, const ProjSetup_t* setup) {
  Path3AxisStartMonitor(monitor);
  if (setup->tool == nullptr || setup->part == nullptr) return ErrorFail(ERR_BAD_ARG, kPatternSrc);
  return ERR_OK;
}

// Runs before the tolerance is used: the drivers take half of intol plus outol as their working
// tolerance and derive chaining and trimming distances from it.
ErrorKind PatternCheckTolerance(const MopGlobalParams_t* g) {
  const ErrorKind rc = Path3AxisCheckTolerance(PATH3AXIS_TOL_GLOBAL, g, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  return ERR_OK;
}

// The refusal codes of the step table by column: Radial, Spiral, Between 2
// Curves, Curve Finish.
struct StepCodes {
  ErrorKind distance, percent, scallop, other;
};
// Indexed directly by the Path3AxisPatternStepKind value, so the rows must stay in the order of
// that enum.
constexpr StepCodes kStepCodes[4] = {
    {ERR_STEPOVER, ERR_BAD_ARG, ERR_STEPOVER, ERR_STEPOVER},
    {ERR_STEPOVER, ERR_STEPOVER, ERR_STEPOVER, ERR_STEPOVER},
    {ERR_BAD_ARG, ERR_BAD_ARG, ERR_STEPOVER, ERR_BAD_ARG},
    {ERR_BAD_ARG, ERR_BAD_ARG, ERR_BAD_ARG, ERR_BAD_ARG},
};

// The result is used as a divisor when rays and turns are counted, so NaN, infinity and anything
// not above the minimum are refused here.
bool StepUsable(double step) { return std::isfinite(step) && step > kPath3AxisPatternMinStep; }

// The farthest any region vertex lies from the centre in XY (useCentre),
// else the XY diagonal of the regions' box: the reach of the pattern.
double PatternRegionReach(const TraceListNode_t* traces, const Vec3_t& centre, int32_t useCentre) {
  double reach = 0.0;
  // The box starts inside out. If no vertex is met x1 stays below x0, and the test at the end
  // returns the zero reach instead of a huge diagonal.
  double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
  const TraceListNode_t* node = traces;
  if (node == nullptr) return 0.0;
  do {
    const Trace_t* t = node->trace;
    RingNode_t* head = t != nullptr ? t->nodes : nullptr;
    for (RingNode_t* n = head; n != nullptr;) {
      const TraceVertex_t* v = TraceNodeVertex(n);
      reach = std::max(reach, std::hypot(v->x - centre.x, v->y - centre.y));
      x0 = std::min(x0, v->x);
      y0 = std::min(y0, v->y);
      x1 = std::max(x1, v->x);
      y1 = std::max(y1, v->y);
      // The vertices form a closed ring with no null at its end, so coming back to head is what
      // ends the loop.
      n = RingNodeNext(n) == head ? nullptr : RingNodeNext(n);
    }
    node = TraceListNext(node);
  } while (node != traces);
  // For a box from (0,0) to (30,40) with the centre at (15,20), the corners give a reach of 25
  // with useCentre set and 50, the full diagonal, without it.
  if (useCentre != 0 || x1 < x0) return reach;
  return std::hypot(x1 - x0, y1 - y0);
}

}  // namespace

// Reduces the step settings to one of three answers: an angle (hasAngle), a number of turns
// (hasCount), or a distance in step when both flags are zero. Callers must test the flags first,
// because step stays 0 in the other two cases. A radial count below 1 is written back to g as 1,
// so callers holding a const block pass a copy.
ErrorKind Path3AxisPatternStep(Path3AxisPatternStepKind kind, MopGlobalParams_t* g, const MTool_t* tool,
                               double cuttingRadius, Path3AxisPatternStep_t* out) {
  if (g == nullptr || out == nullptr || kind < PATH3AXIS_PATTERN_RADIAL || kind > PATH3AXIS_PATTERN_CURVE)
    return ErrorFail(ERR_BAD_ARG, kPatternSrc);
  std::memset(out, 0, sizeof *out);
  const StepCodes& codes = kStepCodes[kind];
  double step = 0.0;
  ErrorKind refused = codes.other;
  switch (g->stepType) {
    case 0:
      // The upper limit on the count applies to rays and turns only; the curve kinds divide a
      // depth by it and are checked through the resulting step.
      if ((kind == PATH3AXIS_PATTERN_RADIAL || kind == PATH3AXIS_PATTERN_SPIRAL) &&
          g->stepCount > kPath3AxisPatternMaxPasses)
        return ErrorFail(ERR_STEPOVER, kPatternSrc);
      if (kind == PATH3AXIS_PATTERN_RADIAL) {
        if (g->stepCount < 1) g->stepCount = 1;
        out->hasAngle = 1;
        // A full turn is split into one part fewer than the count: 5 gives 2π/4, a quarter turn. A
        // count of 1 would divide by zero and takes half a turn instead.
        out->angle = g->stepCount == 1 ? kPatternPi : 2.0 * kPatternPi / (g->stepCount - 1);
        return ERR_OK;
      }
      if (kind == PATH3AXIS_PATTERN_SPIRAL) {
        out->hasCount = 1;
        // A count of zero or less becomes one turn, in the result only; g keeps its value.
        out->count = std::max(g->stepCount, 1);
        return ERR_OK;
      }
      // Only the two curve kinds get here. The depth is shared out over the count, so a depth of
      // 12 with 4 passes gives a step of 3; a count below 1 is refused before the division.
      if (g->stepCount < 1) return ErrorFail(ERR_BAD_ARG, kPatternSrc);
      step = g->depth / g->stepCount;
      refused = ERR_BAD_ARG;
      break;
    case 1:
      step = g->stepDist;
      refused = codes.distance;
      break;
    case 2:
      // The percentage is of the cutting diameter: 20 percent with a radius of 5 gives 20 * 2 * 5
      // / 100 = 2.
      step = g->stepPercentDia * 2.0 * cuttingRadius / 100.0;
      refused = codes.percent;
      break;
    case 3: {
      refused = codes.scallop;
      // Written as a negated comparison so that a NaN height is refused too. Curve Finish takes no
      // scallop height at all, and without a tool there is no profile to measure a width on.
      if (kind == PATH3AXIS_PATTERN_CURVE || tool == nullptr || !(g->scallopHeight > kPatternMinScallop) ||
          !std::isfinite(g->scallopHeight))
        return ErrorFail(refused, kPatternSrc);
      if (MToolCutWidthAtDepth(g->scallopHeight, tool, &step) != ERR_OK) return ErrorFail(refused, kPatternSrc);
      break;
    }
    default:
      return ErrorFail(codes.other, kPatternSrc);
  }
  // One gate for every case that yields a distance, reporting the code chosen by its case. A zero
  // depth divided by a count is caught here.
  if (!StepUsable(step)) return ErrorFail(refused, kPatternSrc);
  out->step = step;
  return ERR_OK;
}

namespace {

// ---- Radial and Spiral Finish -----------------------------------------------------

// The region traces of Radial and Spiral Finish: the caller's regions
// prepared, or the circle about the centre covering the part.
ErrorKind CentreRegionTraces(const TraceListNode_t* regions, double e, const Box_t& partBox, const Vec3_t& centre,
                             PatternRun* run) {
  ErrorKind rc = ERR_OK;
  if (regions != nullptr) {
    rc = TraceListCopy(regions, &run->regionCopy);
    if (rc == ERR_OK) rc = Path3AxisPrepareRegions(&run->regionCopy, e, kPath3AxisRegionModeDefault, &run->traces);
    if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
    return ERR_OK;
  }
  // The diagonal is taken in all three axes, so it is at least as long as the one in XY. A 30 by
  // 40 by 0 box gives 50, and so a circle of radius 100.
  const double diagonal = std::sqrt((partBox.max[0] - partBox.min[0]) * (partBox.max[0] - partBox.min[0]) +
                                    (partBox.max[1] - partBox.min[1]) * (partBox.max[1] - partBox.min[1]) +
                                    (partBox.max[2] - partBox.min[2]) * (partBox.max[2] - partBox.min[2]));
  // The height of the centre is dropped: the covering circle lies in the plane z = 0.
  const Vec3_t middle{centre.x, centre.y, 0.0};
  const Vec3_t xAxis{1.0, 0.0, 0.0}, normal{0.0, 0.0, 1.0};
  Trace_t* circle = nullptr;
  rc = TraceCircleCreate(&middle, kPatternCoverDiagonals * diagonal, &xAxis, &normal, &circle);
  if (rc == ERR_OK) rc = TraceListAppend(circle, &run->traces);
  if (rc != ERR_OK) {
    // The list owns the circle only once the append has succeeded; until then it has to be
    // destroyed here.
    RingDestroy(&circle);
    return ErrorFail(rc, kPatternSrc);
  }
  return ERR_OK;
}

// The region level of the traces (taken over), nested unless the
// unnested-regions flag is set.
ErrorKind CentreRegionLevel(const MopGlobalParams_t* g, PatternRun* run) {
  run->regionLevel = TahLevelCreate(0.0);
  if (run->regionLevel == nullptr) return ErrorFail(ERR_NO_MEMORY, kPatternSrc);
  // Ownership moves to the level. Without the null below, PatternRun would free the same traces
  // twice.
  run->regionLevel->traces = run->traces;
  run->traces = nullptr;
  ErrorKind rc = TahNestWrapLevel(run->regionLevel);
  if (rc == ERR_OK && MopUnnestedRegions(g) == 0) rc = TraceNestBuild(&run->regionLevel->regions);
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  return ERR_OK;
}

enum class CentreKind { kRadial, kSpiral };

// Shared driver of Radial and Spiral Finish. The order matters: the step is worked out and the
// number of rays or turns bounded before a pattern is built, and the reach is measured while
// run->traces still holds the outlines. The pattern is then laid into the region tree, projected
// with its gaps filled, and output through the step-down object.
ErrorKind CentreFinish(CentreKind which, CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                       MopGlobalParams_t* g, const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                       const TraceListNode_t* regions, PatternRun* run, ClsDocument_t* cl) {
  ErrorKind rc = PatternCheckBlocks(setup, g, engage, clearance);
  if (rc == ERR_OK && cl == nullptr) rc = ErrorFail(ERR_BAD_ARG, kPatternSrc);
  if (rc == ERR_OK) rc = PatternCheckSetup(monitor, setup);
  if (rc == ERR_OK) rc = PatternCheckTolerance(g);
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  Vec3_t centre = g->patternCentre;
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z))
    return ErrorFail(ERR_BAD_ARG, kPatternSrc);
  // The working tolerance is the mean of the two: 0.02 and 0.04 give 0.03.
  const double e = (g->intol + g->outol) / 2.0;
  const double rt = PatternToolRadius(setup->tool);
  Box_t partBox{};
  double clearanceZ = 0.0;
  Path3AxisPatternStep_t step{};
  rc = GeomGetBox(setup->part, &partBox);
  if (rc == ERR_OK) rc = CentreRegionTraces(regions, e, partBox, centre, run);
  if (rc == ERR_OK)
    rc = Path3AxisComputeClearanceZ(nullptr, stock, setup->part, nullptr, nullptr, clearance, &clearanceZ);
  if (rc == ERR_OK)
    rc = Path3AxisPatternStep(which == CentreKind::kRadial ? PATH3AXIS_PATTERN_RADIAL : PATH3AXIS_PATTERN_SPIRAL, g,
                              setup->tool, rt, &step);
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  // The rays or turns the step gives over the regions, before any is made.
  const double reach = PatternRegionReach(run->traces, centre, g->patternOption);
  // With a reach of 50 and a step of 2, a radial pattern has about 157 rays, the outer
  // circumference over the step, and a spiral 25 turns. An angle of a quarter turn gives 4 rays
  // whatever the reach.
  const double count = step.hasAngle != 0   ? 2.0 * kPatternPi / step.angle
                       : step.hasCount != 0 ? static_cast<double>(step.count)
                       : which == CentreKind::kRadial ? 2.0 * kPatternPi * reach / step.step
                                                      : reach / step.step;
  // Negated so that a NaN count is refused as well as one that is too large.
  if (!(count <= kPath3AxisPatternMaxRays)) return ErrorFail(ERR_STEPOVER, kPatternSrc);
  rc = Path3AxisStepDownCreate(g, partBox.max[2], partBox.min[2], rt, cl, &run->stepDown);
  if (rc == ERR_OK) rc = CentreRegionLevel(g, run);
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  TraceNestNode_t* tree = run->regionLevel->regions;
  if (which == CentreKind::kRadial) {
    // Exactly one of the angle and distance pointers is set, and the null one tells which was not
    // given. The rays have no output list of their own: they go into tree, which the projection
    // below reads.
    rc = TaRadialPattern(0.0, g->finishDepth, &centre, g->patternOption, g->cutType == 1 ? 1 : 0,
                         g->cutDirection == 0 ? 1 : 0, g->passMode, 0, step.hasAngle != 0 ? &step.angle : nullptr,
                         step.hasAngle != 0 ? nullptr : &step.step, tree);
    if (rc == ERR_OK) rc = PatternCancelled(monitor);
  } else {
    // When a count is given, step.step is still 0 and the count pointer carries the spacing.
    rc = TaSprialPattern(e, 0.0, g->finishDepth, &centre, g->patternOption, g->cutDirection, g->passMode, 0,
                         step.hasCount != 0 ? &step.count : nullptr, step.step, tree);
  }
  // The gaps between neighbouring rays or turns are examined for walls
  // the passes run along (Path3AxisRegionTree.h).
  Path3AxisGapProbe_t probe{};
  probe.centre = centre;
  if (which == CentreKind::kRadial) {
    probe.kind = kPath3AxisGapAround;
    // Turns a distance along the outermost circle into the angle between rays: a step of 2 at a
    // reach of 50 is 0.04 radians.
    probe.angle = step.hasAngle != 0 ? step.angle : step.step / reach;
  } else {
    probe.kind = kPath3AxisGapOutward;
    // The spacing between turns. With a count the reach is shared out, so 50 over 25 turns gives
    // 2.
    probe.spacing = step.hasCount != 0 ? reach / step.count : step.step;
  }
  int32_t outputDone = 1;
  if (rc == ERR_OK)
    rc = Path3AxisProjectRegionPassesFilled(monitor, setup, clearanceZ, clearance, tree, &probe, &outputDone,
                                            run->stepDown);
  if (rc == ERR_OK) rc = Path3AxisStepDownOutput(run->stepDown);
  // Lead moves are added at this point for rays only, before the arcs of the document are turned
  // into chords.
  if (rc == ERR_OK && which == CentreKind::kRadial) rc = PathOutputAddLeadMoves(stock, setup, engage, clearanceZ, cl);
  // The call takes the address of a document pointer; a local one is passed so that cl keeps its
  // value for the finishing step.
  ClsDocument_t* doc = cl;
  if (rc == ERR_OK) rc = ClsLinearizeAllArcs(kPatternArcChord, &doc);
  // The radial branch polls right after building its pattern; the spiral polls here, and only when
  // cancelCheck asks for it.
  if (rc == ERR_OK && which == CentreKind::kSpiral && g->cancelCheck != 0) rc = PatternCancelled(monitor);
  if (rc == ERR_OK) rc = Path3AxisFinishDocument(stock, setup, engage, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  return ERR_OK;
}

// ---- Between 2 Curves -----------------------------------------------------------------

// The two guide curves: copied, degenerate ones dropped, avoid curves taken
// out, chained and trimmed by the avoid curves; exactly two must be left.
ErrorKind TwoGuideCurves(const TraceListNode_t* curves, double e, PatternRun* run) {
  ErrorKind rc = TraceListCopy(curves, &run->traces);
  if (rc == ERR_OK) rc = TraceListDropDegenerate(&run->traces);
  if (rc == ERR_OK) rc = TAvoidSplitFlagged(&run->traces, &run->avoid);
  // Tested before chaining: if every curve was flagged as avoid, none is left to act as a guide.
  if (rc == ERR_OK && run->traces == nullptr) rc = ERR_TWO_CURVES_COUNT;
  // Pieces within a tenth of the tolerance are joined first, so that a guide drawn as several
  // segments counts as one curve.
  if (rc == ERR_OK) rc = TraceListChain(e / 10.0, &run->traces);
  if (rc == ERR_OK && run->avoid != nullptr) rc = TAvoidTrimTraces(0, e, run->avoid, &run->traces, 0, 0.0);
  // Counted last because both chaining and trimming change the number: an avoid curve crossing a
  // guide can cut it in two, and a guide lying wholly inside one can vanish.
  if (rc == ERR_OK && TraceListCount(run->traces) != 2) rc = ERR_TWO_CURVES_COUNT;
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  return ERR_OK;
}

// Driver for two guide curves. The interpolated kind cuts the rungs that run across from one guide
// to the other. Any other kind uses dense projected rungs only as a scaffold, and cuts passes that
// run along the guides through matching points of the rungs.
ErrorKind BetweenCurves(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                        const MopGlobalParams_t* g, const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                        const TraceListNode_t* curves, PatternRun* run, ClsDocument_t* cl) {
  ErrorKind rc = PatternCheckBlocks(setup, g, engage, clearance);
  if (rc == ERR_OK && cl == nullptr) rc = ERR_BAD_ARG;
  if (rc == ERR_OK && curves == nullptr) rc = ERR_TWO_CURVES_COUNT;
  if (rc == ERR_OK) rc = PatternCheckTolerance(g);
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  const double e = (g->intol + g->outol) / 2.0;
  rc = TwoGuideCurves(curves, e, run);
  if (rc == ERR_OK) rc = PatternCheckSetup(monitor, setup);
  double clearanceZ = 0.0;
  if (rc == ERR_OK)
    rc = Path3AxisComputeClearanceZ(nullptr, stock, setup->part, nullptr, nullptr, clearance, &clearanceZ);
  // The step table takes a block it may write to, while g is const here, so it works on a copy.
  MopGlobalParams_t local = *g;
  Path3AxisPatternStep_t step{};
  // The rc test also protects the tool: PatternToolRadius reads setup->tool, which
  // PatternCheckSetup has by now shown to be set.
  if (rc == ERR_OK)
    rc = Path3AxisPatternStep(PATH3AXIS_PATTERN_BETWEEN_CURVES, &local, setup->tool, PatternToolRadius(setup->tool),
                              &step);
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  if (MopPatternKind(g) == kPatternInterpolated) {
    rc = TwoCurvesPattern(e, g->cutType == 1 ? 1 : 0, TWO_CURVES_ACROSS, step.step, run->traces, &run->passes);
    // Carried from the first output call to the second, so that the gap passes start with the
    // state the rungs left behind.
    TposResult_t last;
    std::memset(&last, 0, sizeof last);
    int32_t newPass = 1;
    if (rc == ERR_OK && run->passes != nullptr)
      rc = PathProjectOutputTraces(monitor, setup, clearanceZ, run->passes, &last, &newPass, cl);
    // Where a wall's corner comes within a tool's radius of the foot of
    // another between two rungs, the tool reaches the floor there only from
    // centres in a window narrower than the step, which both rungs may miss:
    // the gaps between neighbouring rungs (taken one way, in order) are
    // examined and filled.
    if (rc == ERR_OK && run->passes != nullptr)
      rc = TwoCurvesPattern(e, 1, TWO_CURVES_ACROSS, step.step, run->traces, &run->rungs);
    if (rc == ERR_OK) rc = Path3AxisGapFillOrderedPasses(setup, run->rungs, &run->fill);
    if (rc == ERR_OK && run->fill != nullptr) {
      // Raised again so that the gap passes begin a new pass and do not run on from the last rung.
      newPass = 1;
      rc = PathProjectOutputTraces(monitor, setup, clearanceZ, run->fill, &last, &newPass, cl);
    }
  } else {
    // The scaffold is finer than the cut: with a tolerance of 0.03 and a step of 2 the rungs lie
    // 0.3 apart. A step smaller than that is used as it is.
    rc = TwoCurvesPattern(e, 1, TWO_CURVES_ACROSS, std::min(kPatternDenseRungTols * e, step.step), run->traces,
                          &run->passes);
    if (rc == ERR_OK) rc = TwoCurvesProjectRungs(monitor, setup, &run->passes, &run->groups);
    // The real step comes in here, as the spacing of the passes along the guides; cutType decides
    // whether they are linked as they are or in a zigzag.
    if (rc == ERR_OK)
      rc = TwoCurvesPassesFromRungs(monitor, g->cutType == 1 ? TWO_CURVES_LINK_AS_IS : TWO_CURVES_LINK_ZIGZAG,
                                    step.step, setup, &run->groups);
    // A pass runs from point k of one projected rung to point k of the
    // next; where a rung crosses a wall's edge the two lie apart across it
    // and the straight move between them (and a point resampled on a rung's
    // drop) goes into the part: the passes are dropped onto the part again.
    if (rc == ERR_OK && run->groups != nullptr) rc = TwoCurvesProjectPasses(monitor, setup, run->groups);
    if (rc == ERR_OK && run->groups != nullptr)
      rc = PathOutputTraceCutcom(-1, 0, clearanceZ, run->groups, nullptr, cl);
  }
  if (rc == ERR_OK) rc = Path3AxisFinishDocument(stock, setup, engage, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  return ERR_OK;
}

// ---- Curve Finish ---------------------------------------------------------------------

// The curve traces of the machining regions at a tenth of the tolerance,
// trimmed by the avoid regions.
ErrorKind CurveTraces(const TraceListNode_t* curves, double e, PatternRun* run) {
  ErrorKind rc = TraceListCopy(curves, &run->regionCopy);
  if (rc == ERR_OK) rc = TAvoidSplitFlagged(&run->regionCopy, &run->avoid);
  // If all the curves were avoid curves, nothing remains to follow.
  if (rc == ERR_OK && run->regionCopy == nullptr) rc = ERR_NOTHING_TO_CUT;
  // A curve to be followed need not close, so open traces are accepted, and heights are kept.
  const int32_t mode = TRACE_REGIONS_ACCEPT_OPEN | TRACE_REGIONS_NO_SELF_CROSS | TRACE_REGIONS_KEEP_HEIGHTS |
                       TRACE_REGIONS_KEEP_ZERO_SEGS;
  if (rc == ERR_OK) rc = TmregTraceToTraces(mode, e / 10.0, run->regionCopy, &run->traces);
  if (rc == ERR_OK) rc = TraceListToPolylineInPlace(e / 10.0, &run->traces);
  if (rc == ERR_OK && run->avoid != nullptr) rc = TAvoidTrimTraces(0, e / 10.0, run->avoid, &run->traces, 0, 0.0);
  // Trimming may have removed everything, so the list is tested a second time.
  if (rc == ERR_OK && run->traces == nullptr) rc = ERR_NOTHING_TO_CUT;
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  return ERR_OK;
}

// Driver for following curves: the curves themselves, strokes across them, or offsets beside them,
// chosen by the pattern kind. A null list and a list with nothing left after trimming are reported
// with different codes.
ErrorKind CurveFinish(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                      const MopGlobalParams_t* g, const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                      const TraceListNode_t* curves, PatternRun* run, ClsDocument_t* cl) {
  ErrorKind rc = PatternCheckBlocks(setup, g, engage, clearance);
  if (rc == ERR_OK && cl == nullptr) rc = ERR_BAD_ARG;
  if (rc == ERR_OK && curves == nullptr) rc = ERR_PATTERN_NO_CURVES;
  if (rc == ERR_OK) rc = PatternCheckSetup(monitor, setup);
  if (rc == ERR_OK) rc = PatternCheckTolerance(g);
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  const double e = (g->intol + g->outol) / 2.0;
  rc = CurveTraces(curves, e, run);
  double clearanceZ = 0.0;
  if (rc == ERR_OK)
    rc = Path3AxisComputeClearanceZ(nullptr, stock, setup->part, nullptr, nullptr, clearance, &clearanceZ);
  MopGlobalParams_t local = *g;
  Path3AxisPatternStep_t step{};
  // Runs for all the kinds, so an unusable step setting is refused even when the curves themselves
  // are cut and no step is needed.
  if (rc == ERR_OK)
    rc = Path3AxisPatternStep(PATH3AXIS_PATTERN_CURVE, &local, setup->tool, PatternToolRadius(setup->tool), &step);
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  const int32_t kind = MopPatternKind(g);
  TposResult_t last;
  std::memset(&last, 0, sizeof last);
  int32_t newPass = 1;
  if (kind == kPatternCurvesThemselves) {
    rc = PathProjectOutputTraces(monitor, setup, clearanceZ, run->traces, &last, &newPass, cl);
  } else if (kind == kPatternCurveStrokes) {
    // Here depth is the extent of the strokes, not a cutting depth; the negated test refuses NaN
    // along with zero and negative values.
    if (!(g->depth > 0.0)) return ErrorFail(ERR_STEPOVER, kPatternSrc);
    rc = TafTraceCurveCrossStrokes(g->cutType == 0 ? 1 : 0, g->cutDirection == 1 ? 1 : 0, g->parallelOptions,
                                   g->depth, step.step, run->traces, &run->passes);
    if (rc == ERR_OK && run->passes != nullptr)
      rc = PathProjectOutputTraces(monitor, setup, clearanceZ, run->passes, &last, &newPass, cl);
  } else if (kind == kPatternCurveOffsets) {
    // The offsets fill a band as wide as depth, so a step wider than the band is refused. Equality
    // passes: a depth of 10 with a count of 1 gives a step of 10.
    if (!(g->depth > 0.0) || step.step > g->depth) return ErrorFail(ERR_STEPOVER, kPatternSrc);
    const double deviation = e / 2.0;
    rc = TraceListOffsetPasses(g->cutType == 0 ? 1 : 0, g->cutDirection == 1 ? 1 : 0, g->parallelOptions, g->depth,
                               step.step, e / 2.0, &deviation, run->traces, &run->groups);
    if (rc == ERR_OK && run->groups != nullptr) rc = PathProjectChains(monitor, setup, clearanceZ, run->groups, cl);
  }
  // Polled before the document is finished, so a cancelled run leaves without its closing stage.
  if (rc == ERR_OK) rc = PatternCancelled(monitor);
  if (rc == ERR_OK) rc = Path3AxisFinishDocument(stock, setup, engage, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  return ERR_OK;
}

// ---- Toolpath Project ------------------------------------------------------------------

// The blocks are checked by the caller.
ErrorKind ToolpathProject(CProgressMonitor* monitor, ClsDocument_t* source, ProjSetup_t* setup,
                          const MopGlobalParams_t* g, const MopEngageRetract_t* engage,
                          const MopClearance_t* clearance, ClsDocument_t* cl) {
  ErrorKind rc = PatternCheckSetup(monitor, setup);
  if (rc == ERR_OK) rc = PatternCheckTolerance(g);
  double clearanceZ = 0.0;
  if (rc == ERR_OK)
    rc = Path3AxisComputeClearanceZ(nullptr, nullptr, setup->part, nullptr, nullptr, clearance, &clearanceZ);
  TposResult_t last;
  std::memset(&last, 0, sizeof last);
  int32_t newPass = 1;
  if (rc == ERR_OK) rc = PathProjectToolpath(monitor, source, setup, clearanceZ, clearance, &last, &newPass, cl);
  if (rc == ERR_OK) rc = PatternCancelled(monitor);
  if (rc == ERR_OK) rc = PathOutputOperation(nullptr, setup, engage, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kPatternSrc);
  return ERR_OK;
}

}  // namespace

// Takes the globals as writable because the step table may raise a radial pass count below 1 to 1
// in the caller's own block.
ErrorKind Path3AxisRadialFinish(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                const MopClearance_t* clearance, const TraceListNode_t* regions, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_RADIAL_FINISH, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  {
    // The inner block ends the life of run before Path3AxisExit is called, so the intermediate
    // lists are gone by then, on failure too.
    PatternRun run;
    rc = CentreFinish(CentreKind::kRadial, monitor, stock, setup, globals, engage, clearance, regions, &run, cl);
  }
  return Path3AxisExit(PATH3AXIS_RADIAL_FINISH, monitor, 1, rc, cl);
}

ErrorKind Path3AxisSpiralFinish(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                const MopClearance_t* clearance, const TraceListNode_t* regions, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_SPIRAL_FINISH, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  {
    PatternRun run;
    // The spiral's step table writes nothing back: a copy serves.
    MopGlobalParams_t local{};
    if (globals != nullptr) local = *globals;
    // A null block is passed on as null, not as the zeroed copy, so that CentreFinish refuses it
    // as a bad argument.
    rc = CentreFinish(CentreKind::kSpiral, monitor, stock, setup, globals != nullptr ? &local : nullptr, engage,
                      clearance, regions, &run, cl);
  }
  return Path3AxisExit(PATH3AXIS_SPIRAL_FINISH, monitor, 1, rc, cl);
}

ErrorKind Path3AxisBetween2Curves(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                  const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                  const MopClearance_t* clearance, const TraceListNode_t* curves, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_BETWEEN_CURVES, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  {
    PatternRun run;
    // A null curve list is not tested here; the driver reports it as a wrong number of curves.
    rc = BetweenCurves(monitor, stock, setup, globals, engage, clearance, curves, &run, cl);
  }
  return Path3AxisExit(PATH3AXIS_BETWEEN_CURVES, monitor, 0, rc, cl);
}

ErrorKind Path3AxisCurveFinish(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                               const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                               const MopClearance_t* clearance, const TraceListNode_t* curves, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_CURVE_FINISH, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  {
    PatternRun run;
    rc = CurveFinish(monitor, stock, setup, globals, engage, clearance, curves, &run, cl);
  }
  return Path3AxisExit(PATH3AXIS_CURVE_FINISH, monitor, 0, rc, cl);
}

ErrorKind Path3AxisToolpathProject(CProgressMonitor* monitor, ClsDocument_t* source, ProjSetup_t* setup,
                                   const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                   const MopClearance_t* clearance, const void* /*reserved*/, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_TOOLPATH_PROJECT, PATH3AXIS_STARTING);
  ErrorKind rc = PatternCheckBlocks(setup, globals, engage, clearance);
  // Unlike the other entries, a null document counts as success: the ending banner is written and
  // the common exit is skipped. The blocks are checked first, so a null setup is still an error.
  if (rc == ERR_OK && cl == nullptr) {
    Path3AxisWriteBanner(PATH3AXIS_TOOLPATH_PROJECT, PATH3AXIS_ENDING);
    return ERR_OK;
  }
  if (rc == ERR_OK) rc = ToolpathProject(monitor, source, setup, globals, engage, clearance, cl);
  return Path3AxisExit(PATH3AXIS_TOOLPATH_PROJECT, monitor, 1, rc, cl);
}

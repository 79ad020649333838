/*
 * Roughs a part by vertical plunges: a line pattern is laid over the regions, each pass is sampled
 * at the step under the part set-up and again under the upper set-up, and each pair of samples
 * gives one plunge from the upper surface down to the part. The two samplings are matched by index
 * alone, so both must walk the region tree in the same order. The driver checks its input, builds
 * box, regions, step and tree in that order, plunges ring by ring, and adds links, entry and exit
 * last. What a run owns sits in structs whose destructors free it on success and failure alike.
 */
#include "strategies/Path3AxisPlunge.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "buffers/GbuffFill.h"
#include "buffers/LevelRecord.h"
#include "cls/ClsBuild.h"
#include "cls/ClsClean.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "regions/RegionNodes.h"
#include "regions/TAH.h"
#include "regions/TAHCutPattern.h"
#include "strategies/Path3Axis.h"
#include "strategies/internal/Path3AxisFrame.h"
#include "strategies/internal/ZLevelDrivers.h"
#include "surface/Geom.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/Path3AxisPlunge";

constexpr double kDegreesToRadians = 3.141592653589793 / 180.0;
// Samples run while their distance is below the pass length plus this, so
// that a pass of a whole number of steps gets its end sample.
constexpr double kSampleSlack = 1e-14;
// Passes of this code are not plunged.
constexpr int32_t kSkippedPassCode = 103;
// Capacity and growth of the position array under a projection context.
constexpr int kPositionBlock = 500;

// The pass groups of a node: its trace lists, each a list of passes.
std::vector<TraceListListNode_t*> Groups(TraceNestNode_t* node) { return RegionCircleNodes(node->traceLists); }

// Each plunged pass of a ring, in the walk order of the region tree (the
// ring's passes, then those of the regions nested in its holes).
template <typename Fn>
ErrorKind ForEachPassInRing(TraceNestNode_t* ring, Fn&& fn) {
  // Stops at the first failure of fn. This order gives a pass its index in SetupSamples, so a
  // change here must hold for both set-ups.
  for (TraceNestNode_t* node : RegionRingNodes(ring))
    for (TraceListListNode_t* group : Groups(node))
      for (TraceListNode_t* pass : RegionListNodes(group->traces)) {
        // Skipped here rather than in fn, so that the count and both samplings leave out the same
        // passes.
        if (pass->segmentCode == kSkippedPassCode) continue;
        const ErrorKind rc = fn(pass);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
  return ERR_OK;
}
template <typename Fn>
ErrorKind ForEachPassInTree(TraceNestNode_t* ring, Fn&& fn) {
  // Takes the whole ring before going down into any hole, as Path3AxisPlungeRegionTree does. After
  // a failure the loops run on, but fn is not called again.
  ErrorKind rc = ForEachPassInRing(ring, fn);
  for (TraceNestNode_t* node : RegionRingNodes(ring))
    for (TraceNestNode_t* hole : RegionRingNodes(node->children))
      if (rc == ERR_OK) rc = ForEachPassInTree(hole->children, fn);
  return rc;
}

// Only the two ends of the trace are read, so the callers treat a pass as the straight segment
// from a to b. The tangent is a by-product of the call and is dropped.
ErrorKind PassEnds(const TraceListNode_t* pass, Vec3_t* a, Vec3_t* b) {
  if (pass == nullptr || pass->trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t tangent{};
  ErrorKind rc = TraceEndTangent(0, pass->trace, a, &tangent);
  if (rc == ERR_OK) rc = TraceEndTangent(1, pass->trace, b, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

double Distance(const Vec3_t& a, const Vec3_t& b) { return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z)); }

// The plunges of every pass of the tree, refused before any is written when
// there are too many.
ErrorKind CheckPlungeCount(TraceNestNode_t* tree, double step) {
  // Kept as a double, so a tiny step gives a huge sum and not an integer overflow.
  double plunges = 0.0;
  const ErrorKind rc = ForEachPassInTree(tree, [&](TraceListNode_t* pass) -> ErrorKind {
    Vec3_t a{}, b{};
    const ErrorKind ends = PassEnds(pass, &a, &b);
    if (ends != ERR_OK) return ErrorFail(ends, kSrc);
    // Adds length over step, an estimate and not the exact sample count: a pass of length 10 at
    // step 4 adds 2.5, though its samples lie at 0, 4, 8 and the end.
    plunges += Distance(a, b) / step;
    return ERR_OK;
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Written as a negated comparison so that a NaN sum is refused as well.
  if (!(plunges <= kPath3AxisPlungeMaxPlunges)) return ErrorFail(ERR_STEPOVER, kSrc);
  return ERR_OK;
}

// Positions the tool at one sample. Finding no valid position is not an error: the point is still
// added, with the no-position status and the sample's own coordinates, so both set-ups get the
// same number of points.
ErrorKind AddSample(ProjContext_t* context, const Vec3_t& at, Ring_t* points) {
  TposResult_t position{};
  TposReset(&position);
  position.pathPoint = at;
  position.direction = TOOL_AXIS;
  const ErrorKind rc = ProjContextPositionPoint(context, &position);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Path3AxisPlungePoint_t p{PATH3AXIS_PLUNGE_NO_POSITION, at};
  if (TposIsValid(&position) != 0) {
    p.status = PATH3AXIS_PLUNGE_VALID;
    p.point = position.toolPosition;
  }
  return RingAdd(points, &p);
}

// The sampled passes of one set-up over one ring, in walk order; the rings
// are owned.
struct SetupSamples {
  // One ring for each plunged pass; index i is the same pass in the samples of both set-ups.
  std::vector<Ring_t*> passes;
  SetupSamples() = default;
  // A copy would hold the same ring pointers, and the two destructors would free them twice.
  SetupSamples(const SetupSamples&) = delete;
  SetupSamples& operator=(const SetupSamples&) = delete;
  ~SetupSamples() {
    for (Ring_t*& r : passes) RingDestroy(&r);
  }
};

// Builds a projection context for this set-up, samples the passes of one ring through it and frees
// it again on both outcomes, the context before the position array it was given. Passes sampled
// before a failure stay in out, whose destructor frees them.
ErrorKind SampleRing(CProgressMonitor* monitor, ProjSetup_t* setup, TraceNestNode_t* ring, double step,
                     SetupSamples* out) {
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  ErrorKind rc = ProjSetupRefresh(setup);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(TposResult_t), kPositionBlock, kPositionBlock, &positions);
  if (rc == ERR_OK) rc = ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context);
  if (rc == ERR_OK) {
    rc = ForEachPassInRing(ring, [&](TraceListNode_t* pass) -> ErrorKind {
      Ring_t* points = nullptr;
      ErrorKind sampled = Path3AxisPlungePoints(pass, context, step, &points);
      if (sampled != ERR_OK) return ErrorFail(sampled, kSrc);
      // Handed to out before the cancel check, so a cancelled run does not leak this ring.
      out->passes.push_back(points);
      if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
      return ERR_OK;
    });
  }
  ProjContextFree(&context);
  ArrayFree(positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

struct PlungeArgs {
  // Limits only the plunges that have no part under them; where the part was found, its own height
  // is the bottom.
  double floorZ;
  double toolLength;  // the upper tool's flute length
  // Added to the top point's Z to get the height where a plunge starts and to which it returns.
  double startHeight;
  // Least rise above the start height when moving over from the previous plunge.
  double retractMargin;
  ClsDocument_t* cl;
};

// A top and a bottom are of one place: the same XY (a valid point is the tool
// tip straight under its sample).
bool SamePlace(const Path3AxisPlungePoint_t& t, const Path3AxisPlungePoint_t& b) {
  // Compares each axis by itself. A point without a position keeps its sample's XY, so it can be
  // compared too.
  return std::fabs(t.point.x - b.point.x) <= kPath3AxisPlungeEndSnap &&
         std::fabs(t.point.y - b.point.y) <= kPath3AxisPlungeEndSnap;
}

// Returns ERR_OK with nothing written when the upper set-up has no position here or the part lies
// above the upper surface. The bottom comes by value because it may be replaced below.
ErrorKind PlungePair(const PlungeArgs& a, const Path3AxisPlungePoint_t& top, Path3AxisPlungePoint_t bottom) {
  if (top.status != PATH3AXIS_PLUNGE_VALID) return ERR_OK;
  // With the top at Z 10, a flute length of 25 and the floor at -8, the bottom is max(-15, -8) =
  // -8; with the floor at -20 the flute length decides and it is -15.
  if (bottom.status != PATH3AXIS_PLUNGE_VALID) {
    // No part under the tool: as deep as the upper tool reaches, never
    // through the stock's bottom.
    bottom.point = Vec3_t{top.point.x, top.point.y, std::max(top.point.z - a.toolLength, a.floorZ)};
  } else if (bottom.point.z > top.point.z) {
    // Only a bottom strictly higher than the top is left out; equal heights still give a plunge.
    return ERR_OK;
  }
  const ErrorKind rc = Path3AxisPlungeMove(&top, &bottom, a.startHeight, a.retractMargin, a.cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The two samplings walked in parallel; a pass or a point that has no
// partner is refused before anything of the pass is written.
ErrorKind PlungePasses(const PlungeArgs& a, const SetupSamples& bottoms, const SetupSamples& tops) {
  if (bottoms.passes.size() != tops.passes.size()) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (size_t i = 0; i < tops.passes.size(); ++i) {
    const Ring_t* t = tops.passes[i];
    const Ring_t* b = bottoms.passes[i];
    if (RingCount(t) != RingCount(b)) return ErrorFail(ERR_BAD_ARG, kSrc);
    // Compares the whole pass before the second loop writes any of it. Plunges of earlier passes
    // are already in cl when a later one is refused.
    for (int32_t k = 0; k < RingCount(t); ++k) {
      const auto* tp = static_cast<const Path3AxisPlungePoint_t*>(RingDataAt(t, k));
      const auto* bp = static_cast<const Path3AxisPlungePoint_t*>(RingDataAt(b, k));
      if (!SamePlace(*tp, *bp)) return ErrorFail(ERR_BAD_ARG, kSrc);
    }
    for (int32_t k = 0; k < RingCount(t); ++k) {
      const ErrorKind rc = PlungePair(a, *static_cast<const Path3AxisPlungePoint_t*>(RingDataAt(t, k)),
                                      *static_cast<const Path3AxisPlungePoint_t*>(RingDataAt(b, k)));
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// What one driver call owns; everything is freed on the way out.
struct PlungeRun {
  TraceListNode_t* regionCopy = nullptr;
  TraceListNode_t* traces = nullptr;  // region traces until a level takes them
  TahLevel_t* firstLevel = nullptr;
  TahLevel_t* regionLevel = nullptr;
  Array_t* linkPositions = nullptr;
  Array_t* leadPoints = nullptr;
  Array_t* entryLift = nullptr;
  Array_t* exitLift = nullptr;
  Array_t* relinkPositions = nullptr;
  ProjContext_t* relinkContext = nullptr;
  PlungeRun() = default;
  PlungeRun(const PlungeRun&) = delete;
  PlungeRun& operator=(const PlungeRun&) = delete;
  // The relink context goes before the position array it was created on.
  ~PlungeRun() {
    ProjContextFree(&relinkContext);
    ArrayFree(relinkPositions);
    PathOutputLinkArraysFree(&linkPositions, &leadPoints, &entryLift, &exitLift);
    TahFreeLevels(&regionLevel);
    TahFreeLevels(&firstLevel);
    TraceFreeList(&traces);
    TraceFreeList(&regionCopy);
  }
};

// Step 2: the stock's box, else the part's in the document's frame.
ErrorKind WorkBox(const Stock_t* stock, const Geom_t* part, const ClsDocument_t* cl, Box_t* box) {
  BoxInitEmpty(box);
  // A stock without a usable box is no failure here; it only means that the part's box is taken.
  // The box is emptied again first, so nothing the stock call left in it is mixed in.
  if (StockGetBox(nullptr, nullptr, stock, box) != ERR_OK || BoxIsSet(box) == 0) {
    const CvFrame_t frame{cl->origin, cl->axes};
    BoxInitEmpty(box);
    const ErrorKind rc = GeomBoxInFrame(&frame, part, box);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // An empty box is refused because both the floor height and the default region are read from it.
  if (BoxIsSet(box) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// Step 3: the regions as boundary traces, or the box's footprint.
ErrorKind RegionTraces(const TraceListNode_t* regions, double e, const Box_t& box, PlungeRun* run) {
  ErrorKind rc = ERR_OK;
  if (regions != nullptr) {
    // The preparation works on the list through a pointer it may change, so it gets a copy and the
    // caller's regions stay as they are.
    rc = TraceListCopy(regions, &run->regionCopy);
    if (rc == ERR_OK) rc = Path3AxisPrepareRegions(&run->regionCopy, e, 0, &run->traces);
  } else {
    // The corners run round the box's XY outline at Z 0; the box's own heights play no part in the
    // region.
    const Vec3_t p0{box.min[0], box.min[1], 0.0}, p1{box.max[0], box.min[1], 0.0}, p2{box.max[0], box.max[1], 0.0},
        p3{box.min[0], box.max[1], 0.0};
    int32_t flag = 0;
    rc = TraceListQuadCreate(&p0, &p1, &p2, &p3, &run->traces, &flag);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Step 5: the region tree, flattened at the level under the regions by the
// tool's radius and nested again.
ErrorKind RegionTree(const ProjSetup_t* partSetup, PlungeRun* run) {
  Box_t box;
  BoxInitEmpty(&box);
  ErrorKind rc = TraceListBox(run->traces, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // With a cutting radius of 5.5, an allowance of 0.5 and the lowest trace at Z 0, rt is 5 and the
  // flattening height z0 is -5.
  const double rt = GbuffToolCuttingRadius(partSetup->tool) - partSetup->tool->allowance;
  const double z0 = box.min[2] - rt;
  TraceListNode_t* traces = run->traces;
  // Cleared before the call, since the level takes the list over; otherwise the destructor of
  // PlungeRun would free it a second time.
  run->traces = nullptr;
  rc = Path3AxisRegionLevel(traces, 0, &run->firstLevel);
  TraceListNode_t* flat = nullptr;
  if (rc == ERR_OK) rc = TahFlattenRegionRing(z0, run->firstLevel->regions, &flat);
  if (rc != ERR_OK) {
    TraceFreeList(&flat);
    return ErrorFail(rc, kSrc);
  }
  // From here flat belongs to the new level and is not freed by this function. The tree in
  // regionLevel is the one that the pattern is laid in and the plunges are read from.
  rc = Path3AxisRegionLevel(flat, 0, &run->regionLevel);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Cancelled(CProgressMonitor* monitor) {
  return ProgressMonitorCancelled(monitor) != 0 ? ErrorFail(ERR_CANCELLED, kSrc) : ERR_OK;
}

// Steps 8 and 9: links, vertical entry and exit.
ErrorKind FinishPlunges(CProgressMonitor* monitor, ProjSetup_t* upperSetup, const MopGlobalParams_t* g, double e,
                        MopEngageRetract_t* engage, const MopClearance_t* clearance, double clearanceZ,
                        PlungeRun* run, ClsDocument_t* cl) {
  ErrorKind rc = ERR_OK;
  // Without the relink flag the context stays null, and the links are made without one.
  if (clearance->relinkFlag == 1) {
    rc = ProjSetupRefresh(upperSetup);
    if (rc == ERR_OK) rc = ArrayCreate(sizeof(TposResult_t), kPositionBlock, kPositionBlock, &run->relinkPositions);
    if (rc == ERR_OK)
      rc = ProjContextCreate(upperSetup, nullptr, nullptr, run->relinkPositions, ProjSinkAppend, nullptr,
                             &run->relinkContext);
  }
  if (rc == ERR_OK)
    rc = PathOutputLinkPasses(e, nullptr, run->relinkContext, engage, clearance, clearanceZ, 0, cl);
  if (rc == ERR_OK) rc = Cancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // This writes to the caller's record, and the value remains after the return. It comes after the
  // linking, which has therefore run with the caller's own engage type.
  engage->engageType = 1;
  rc = PathOutputAddEntryMoves(e, nullptr, &g->passMode, engage, clearanceZ, cl);
  if (rc == ERR_OK) {
    // Also stays in the caller's record, but is set only when the entry moves have succeeded.
    engage->retractType = 1;
    rc = PathOutputAddExitMoves(e, nullptr, &g->passMode, engage, clearanceZ, cl);
  }
  // Comes last, so that repeats arising where links, entry and exit meet the plunges are covered
  // too.
  if (rc == ERR_OK) rc = ClsRemoveRepeats(cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Steps 2 to 9 after the pointer checks.
ErrorKind Plunge(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* upperSetup, ProjSetup_t* partSetup,
                 const MopGlobalParams_t* g, MopEngageRetract_t* engage, const MopClearance_t* clearance,
                 const TraceListNode_t* regions, PlungeRun* run, ClsDocument_t* cl) {
  // The mean of the two tolerances: 0.02 and 0.04 give 0.03.
  const double e = (g->intol + g->outol) / 2.0;
  // 2.
  Box_t box;
  ErrorKind rc = WorkBox(stock, partSetup->part, cl, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double floorZ = box.min[2];
  // 3.
  rc = RegionTraces(regions, e, box, run);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 4. The pass-count step type counts its passes over the regions' box.
  double clearanceZ = 0.0;
  rc = Path3AxisComputeClearanceZ(nullptr, stock, partSetup->part, nullptr, nullptr, clearance, &clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t regionBox;
  BoxInitEmpty(&regionBox);
  // Has to be measured before RegionTree, which gives the traces away and leaves run->traces null.
  rc = TraceListBox(run->traces, &regionBox);
  double s = 0.0;
  if (rc == ERR_OK) rc = Path3AxisComputeStepover(g, partSetup->tool, &regionBox, 1, &s);
  // The negated form also refuses NaN. The step later divides pass lengths, so a zero or tiny one
  // must not get through.
  if (rc == ERR_OK && !(s >= 1e-6 && std::isfinite(s))) rc = ErrorFail(ERR_STEPOVER, kSrc);
  if (rc == ERR_OK)
    rc = PathOutputLinkArraysCreate(&run->linkPositions, &run->leadPoints, &run->entryLift, &run->exitLift);
  if (rc == ERR_OK) rc = Cancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 5.
  rc = RegionTree(partSetup, run);
  if (rc == ERR_OK) rc = Cancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 6.
  TraceNestNode_t* tree = run->regionLevel->regions;
  // Lays the passes into the tree itself, where the following calls find them. The cut angle is
  // turned into radians, 90 becoming about 1.571. The same s later spaces the samples along each
  // pass.
  rc = TahCutPatternLines(e, g->passMode == 2 ? 1 : 0, g->cutDirection, 0.0, 0, g->passMode,
                          g->cutAngle * kDegreesToRadians, s, s, nullptr, 0.0, 0.0, tree);
  if (rc == ERR_OK) rc = Cancelled(monitor);
  // Needs the passes just laid, and must come before the first plunge is written.
  if (rc == ERR_OK) rc = CheckPlungeCount(tree, s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 7.
  rc = Path3AxisPlungeRegionTree(monitor, floorZ, upperSetup, partSetup, tree, s, engage->engageDistance,
                                 clearance->relinkFlag, clearance->retractMargin, clearanceZ, cl);
  if (rc == ERR_OK) rc = Cancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // An upper surface under the part everywhere leaves nothing to plunge.
  if (ClsLastMove(cl) == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  // 8 and 9.
  rc = FinishPlunges(monitor, upperSetup, g, e, engage, clearance, clearanceZ, run, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// Gives the points at 0, step, 2 x step and so on from the pass's start, plus its end. *points is
// null on every failure and otherwise a ring that the caller must destroy.
ErrorKind Path3AxisPlungePoints(const TraceListNode_t* pass, ProjContext_t* context, double step, Ring_t** points) {
  if (points != nullptr) *points = nullptr;
  if (pass == nullptr || context == nullptr || points == nullptr || !(step > 0.0) || !std::isfinite(step))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t a{}, b{};
  ErrorKind rc = PassEnds(pass, &a, &b);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double h = Distance(a, b);
  // Bounds the loop below for callers that have not been through CheckPlungeCount; a NaN quotient
  // is refused too.
  if (!(h / step <= kPath3AxisPlungeMaxPlunges)) return ErrorFail(ERR_STEPOVER, kSrc);
  Vec3_t segA = a, segB = b;
  // The context needs its segment and start position before any sample is positioned on it.
  rc = ProjContextSetSegment(&segA, &segB, context);
  if (rc == ERR_OK) rc = ProjContextPositionStart(context);
  Ring_t* ring = nullptr;
  if (rc == ERR_OK) rc = RingCreate(sizeof(Path3AxisPlungePoint_t), &ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t last = a;
  // A pass of zero length would divide by zero. With a zero direction the loop runs once, for k =
  // 0, and the pass gets a single point.
  const Vec3_t u = h > 0.0 ? Vec3_t{(b.x - a.x) / h, (b.y - a.y) / h, (b.z - a.z) / h} : Vec3_t{0.0, 0.0, 0.0};
  // Each distance is k times the step and not a running sum, so rounding does not build up. A
  // length of 10 gives 0, 5 and 10 at step 5, but 0, 4 and 8 at step 4.
  for (int64_t k = 0; rc == ERR_OK && static_cast<double>(k) * step < h + kSampleSlack; ++k) {
    const double d = static_cast<double>(k) * step;
    last = Vec3_t{a.x + d * u.x, a.y + d * u.y, a.z + d * u.z};
    rc = AddSample(context, last, ring);
  }
  // Adds the end when the last step fell short of it, also where rounding swallowed the slack on a
  // long pass. An end within the snap distance is not sampled twice.
  if (rc == ERR_OK && Distance(last, b) > kPath3AxisPlungeEndSnap) rc = AddSample(context, b, ring);
  if (rc != ERR_OK) {
    RingDestroy(&ring);
    return ErrorFail(rc, kSrc);
  }
  *points = ring;
  return ERR_OK;
}

// Writes one plunge: to the start above the top point, down to the bottom and back up to the
// start. The tool thus ends at the start, from where the next call moves on.
ErrorKind Path3AxisPlungeMove(const Path3AxisPlungePoint_t* top, const Path3AxisPlungePoint_t* bottom,
                              double startHeight, double retractMargin, ClsDocument_t* cl) {
  if (top == nullptr || bottom == nullptr || cl == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t start{top->point.x, top->point.y, top->point.z + startHeight};
  ErrorKind rc = ERR_OK;
  const CLSToolOp_t* lastMove = ClsLastMove(cl);
  // The first plunge has no move to link from, so it simply begins at its start point; the entry
  // is put before it later.
  if (lastMove == nullptr) {
    rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, cl);
    if (rc == ERR_OK) rc = ClsAddGoto(&start, &TOOL_AXIS, cl);
  } else {
    const Vec3_t from = *ClsMovePoint(lastMove);
    // With the last move at Z 12, the start at Z 15 and a margin of 2, the transfer runs at 17;
    // coming from Z 20 it stays at 20.
    const double height = std::max(from.z, start.z + retractMargin);
    rc = PathOutputRetractTransferEngage(&from, &TOOL_AXIS, &start, &TOOL_AXIS, height, cl);
  }
  if (rc == ERR_OK) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, cl);
  if (rc == ERR_OK) rc = ClsAddGoto(&bottom->point, &TOOL_AXIS, cl);
  if (rc == ERR_OK) rc = ClsAddGoto(&start, &TOOL_AXIS, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Finishes one ring, both samplings and all its plunges, before it calls itself for the regions
// inside the holes. A null ring is an empty tree and succeeds.
ErrorKind Path3AxisPlungeRegionTree(CProgressMonitor* monitor, double floorZ, ProjSetup_t* upperSetup,
                                    ProjSetup_t* partSetup, TraceNestNode_t* regionRing, double step,
                                    double startHeight, int32_t /*relinkFlag*/, double retractMargin,
                                    double /*clearanceZ*/, ClsDocument_t* cl) {
  if (upperSetup == nullptr || partSetup == nullptr || cl == nullptr || upperSetup->tool == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (regionRing == nullptr) return ERR_OK;
  {
    // The inner scope frees this ring's samples before the recursion, so nested regions do not
    // pile them up.
    SetupSamples bottoms, tops;
    ErrorKind rc = SampleRing(monitor, partSetup, regionRing, step, &bottoms);
    if (rc == ERR_OK) rc = SampleRing(monitor, upperSetup, regionRing, step, &tops);
    const PlungeArgs a{floorZ, upperSetup->tool->fluteLength, startHeight, retractMargin, cl};
    if (rc == ERR_OK) rc = PlungePasses(a, bottoms, tops);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  for (TraceNestNode_t* node : RegionRingNodes(regionRing))
    for (TraceNestNode_t* hole : RegionRingNodes(node->children)) {
      if (hole->children == nullptr) continue;
      const ErrorKind rc = Path3AxisPlungeRegionTree(monitor, floorZ, upperSetup, partSetup, hole->children, step,
                                                     startHeight, 0, retractMargin, 0.0, cl);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  return ERR_OK;
}

// Each path, a refused argument included, leaves through Path3AxisExit, so the starting banner is
// always followed by that call. Null regions are allowed and stand for the footprint of the work
// box.
ErrorKind Path3AxisPlungeRoughing(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* upperSetup,
                                  ProjSetup_t* partSetup, const MopGlobalParams_t* globals,
                                  MopEngageRetract_t* engage, const MopClearance_t* clearance,
                                  const TraceListNode_t* regions, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_PLUNGE_ROUGHING, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  if (partSetup == nullptr || upperSetup == nullptr || stock == nullptr || globals == nullptr || engage == nullptr ||
      clearance == nullptr || cl == nullptr) {
    rc = ErrorFail(ERR_BAD_ARG, kSrc);
  } else {
    Path3AxisStartMonitor(monitor);
    // Read only after the pointer checks above. The negated comparison refuses a NaN engage
    // distance along with a negative one; zero is accepted.
    if (partSetup->tool == nullptr || partSetup->part == nullptr || upperSetup->tool == nullptr ||
        upperSetup->part == nullptr || !(engage->engageDistance >= 0.0) || !std::isfinite(engage->engageDistance))
      rc = ErrorFail(ERR_BAD_ARG, kSrc);
    if (rc == ERR_OK) rc = Path3AxisCheckTolerance(PATH3AXIS_TOL_GLOBAL, globals, partSetup);
    if (rc == ERR_OK) {
      // Lives in this block only, so everything the run owns is freed before Path3AxisExit is
      // called.
      PlungeRun run;
      rc = Plunge(monitor, stock, upperSetup, partSetup, globals, engage, clearance, regions, &run, cl);
    }
  }
  return Path3AxisExit(PATH3AXIS_PLUNGE_ROUGHING, monitor, 0, rc, cl);
}

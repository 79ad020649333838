// Round holes milled rather than drilled: hole pocketing (per level a helix
// down from the level above, a spiral out to the wall, an optional finish
// circle) and hole profiling (a helix along the wall to the bottom and a
// full circle there, with profile leads). The passes come from the
// TAHHolePocket builders; every helix and spiral pass is written between
// "HELIX"/"SPIRAL" "START" and "END" commands with its HELIX/HPARMS or
// SPIRAL/SPARMS records, so that the CL text can keep it as one helical or
// spiral move. Above the frame (Path2Axis.cpp).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "base/bslist.h"
#include "base/log.h"
#include "base/progress.h"
#include "buffers/LevelRecord.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "features/MachHoleFeature.h"
#include "features/MopMachFeature.h"
#include "operations/Mop.h"
#include "operations/MopMachFeatures.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "regions/TAH.h"
#include "regions/TMREGTrace.h"
#include "regions/TRACESort.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path3Axis.h"
#include "strategies/PathEntryExit.h"
#include "strategies/TAHHolePocket.h"
#include "strategies/internal/Path2AxisLinks.h"
#include "surface/Geom.h"
#include "trace/trace.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceRegions.h"
#include "trace/tracePredicates.h"

namespace {

const char kSrc[] = "src/Path2AxisHoles";

constexpr char16_t kPocketStartBanner[] = u"Starting Hole Pocketing        ***********************************";
constexpr char16_t kPocketEndBanner[] = u"Ending Hole Pocketing     ***********************************";
constexpr char16_t kProfileStartBanner[] = u"Starting Hole Profiling        ***********************************";
constexpr char16_t kProfileEndBanner[] = u"Ending Hole Profiling     ***********************************";

constexpr double kMinTolerance = 1e-6;
// A cut diameter at or below this is no diameter; a helix diameter is
// lowered to a cut diameter smaller than it by more than this.
constexpr double kHoleTiny = 1e-6;
// Region mode of the hole list: single points (holes given by their
// centre) and open curves (arcs, or a start point to pocket about) are
// kept as they are.
constexpr int32_t kHoleRegionMode = TRACE_REGIONS_ACCEPT_OPEN | TRACE_REGIONS_KEEP_ZERO_SEGS;
// Below this area a closed curve gives no diameter of its own.
constexpr double kHoleMinArea = 0.001;
// A pass start this far (XY) from the end of the motion is reached through
// the clearance plane.
constexpr double kHoleLinkGap = 1e-6;
constexpr int32_t kTopFromCurve = 1;
constexpr int32_t kTopAbsolute = 2;
constexpr int32_t kLinkCheckOn = 1;
// Step-down kinds of the level count.
constexpr int32_t kStepDownCount = 0;
constexpr int32_t kStepDownDistance = 1;
constexpr int32_t kStepDownPercent = 2;
constexpr double kStepDownMin = 1e-14;
// No hole is cut at more levels than this: a step-down far below any
// machine's resolution is a setting gone wrong, not a job.
constexpr double kHoleMaxLevels = 100000.0;
// Step types of the spiral's stepover.
constexpr int32_t kStepCount = 0;
constexpr int32_t kStepDistance = 1;
constexpr int32_t kStepPercent = 2;

static_assert(sizeof(TraceSortOptions) == sizeof(MopGlobalParams_t::orderingOptions));

int32_t LowWord(int32_t packed) { return static_cast<int32_t>(static_cast<uint32_t>(packed) & 0xffffu); }

// Everything a hole run builds, freed on every way out.
struct HoleWork {
  TraceListNode_t* holes = nullptr;
  // The feature reference a hole trace came from (borrowed from the
  // operation's features); curve holes have none.
  std::unordered_map<const Trace_t*, const CMopMachFeature*> featureOf;
  TahLevel_t* levels = nullptr;
  Path2AxisLinkCheck link;
  HoleWork() = default;
  HoleWork(const HoleWork&) = delete;
  HoleWork& operator=(const HoleWork&) = delete;
  ~HoleWork() {
    FreeLevels();
    TraceFreeList(&holes);
  }
  void FreeLevels() {
    while (levels != nullptr) {
      TahLevel_t* level = nullptr;
      BsListPopFirstTyped(&levels, &level);
      Path2AxisFreeLevel(&level);
    }
  }
};

enum class HoleKind { Pocket, Profile };

// The settings both drivers read once.
struct HoleRun {
  HoleKind kind;
  double tol = 0.0;
  double toolRadius = 0.0;
  double openingCut = 0.0;  // the hole diameter field less the tool diameter
  double stepover = 0.0;
  double clearanceZ = 0.0;
  bool sameDepth = false;
  ProjSetup_t* setup = nullptr;
};

// One hole ready to be cut.
struct Hole {
  Vec3_t centre{};
  double top = 0.0, bottom = 0.0, cut = 0.0;
  Trace_t* trace = nullptr;  // the hole list's
  bool usable = false;
};

// The opening checks that read the parameter blocks, in the order the
// drivers make them.
ErrorKind CheckSettings(const MTool_t* tool, const MopGlobalParams_t* global, const MopEngageRetract_t* engage,
                        HoleRun* run) {
  if (!(global->intol >= kMinTolerance) && !(global->outol >= kMinTolerance))
    return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  run->tol = (global->intol + global->outol) / 2.0;
  if (!std::isfinite(run->tol)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  run->toolRadius = tool->radius;
  if (MopDiameterFromGeometry(global) == 0) {
    if (!std::isfinite(MopHoleDiameter(global))) return ErrorFail(ERR_BAD_ARG, kSrc);
    run->openingCut = MopHoleDiameter(global) - 2.0 * run->toolRadius;
    if (run->openingCut <= kHoleTiny) return ErrorFail(ERR_HOLE_DIAMETER, kSrc);
  }
  if (run->kind == HoleKind::Pocket) {
    const int32_t stepType = LowWord(global->stepType);
    // A count of passes needs a region's extent, which a round hole does
    // not give: the spiral's step must be a distance, a share of the tool
    // or a scallop height.
    const double value = stepType == kStepPercent    ? global->stepPercentDia
                         : stepType == kStepDistance ? global->stepDist
                                                     : global->scallopHeight;
    if (stepType == kStepCount || value == 0.0) return ErrorFail(ERR_STEPOVER, kSrc);
  }
  const double depth = MopHoleOperationDepth(global);
  if (std::isnan(depth)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (depth <= 0.0 && MopProjectionFlag(global) == 0) return ErrorFail(ERR_HOLE_DEPTH, kSrc);
  const double pitch = MopHelixPitch(engage), ramp = MopHelixRampAngle(engage);
  if (MopHelixPitchGiven(engage) != 0) {
    if (std::isnan(pitch)) return ErrorFail(ERR_BAD_ARG, kSrc);
    if (pitch == 0.0) return ErrorFail(ERR_HOLE_PITCH, kSrc);
  } else {
    if (std::isnan(ramp)) return ErrorFail(ERR_BAD_ARG, kSrc);
    if (ramp <= 0.0 || ramp > 90.0) return ErrorFail(ERR_HOLE_PITCH, kSrc);
  }
  if (!std::isfinite(MopHelixDiameter(engage))) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// Curve heights by the top mode: 1 the middle point's height plus the
// depth (with the projection flag and a set-up, the tool's height found
// over the middle point), 2 the absolute top.
ErrorKind SetCurveHeights(const MopGlobalParams_t* global, ProjSetup_t* setup, TraceListNode_t* holes) {
  const int32_t mode = MopTopMode(global);
  if (holes == nullptr || (mode != kTopFromCurve && mode != kTopAbsolute)) return ERR_OK;
  TraceListNode_t* n = holes;
  do {
    if (mode == kTopAbsolute) {
      TraceSetZ(MopAbsoluteTop(global), n->trace);
    } else if (n->trace != nullptr && n->trace->nodes != nullptr) {
      Vec3_t mid{}, tangent{};
      if (TraceEndTangent(2, n->trace, &mid, &tangent) != ERR_OK) mid = TraceVertexPos(TraceFirstVertex(n->trace));
      if (MopProjectionFlag(global) != 0 && setup != nullptr) {
        TposResult_t at{};
        const ErrorKind rc = Path2AxisPositionAtPoint(setup, &mid, &at);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (TposIsValid(&at) != 0) TraceSetZ(at.toolPosition.z, n->trace);
      } else {
        TraceSetZ(mid.z + MopHoleOperationDepth(global), n->trace);
      }
    }
    n = TraceListNext(n);
  } while (n != holes);
  return ERR_OK;
}

// The circles of every hole feature of the first list at the feature depth
// offset, in the frame of its reference, appended to the hole list.
ErrorKind AddFeatureHoles(const MopGlobalParams_t* global, const CMopMachFeatures* features, HoleWork* work) {
  for (const CMopMachFeature* ref : features->firstList) {
    CMachHoleFeature* hole = ref != nullptr ? ref->GetHoleFeature() : nullptr;
    if (hole == nullptr) continue;
    const CvFrame_t frame = ref->frame;
    TraceListNode_t* circles = hole->GetTracesAtDepth(&frame, MopHoleDepth(global));
    if (circles == nullptr) continue;
    // The circles move into the hole list; their list nodes go.
    TraceListNode_t* n = circles;
    ErrorKind rc = ERR_OK;
    do {
      if (rc == ERR_OK && n->trace != nullptr) {
        rc = TraceListAppend(n->trace, &work->holes);
        if (rc == ERR_OK) {
          work->featureOf[n->trace] = ref;
          n->trace = nullptr;
        }
      }
      n = TraceListNext(n);
    } while (n != circles);
    TraceFreeList(&circles);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The helix diameter lowered for this hole when the cut is narrower.
void LowerHelix(double cut, MopEngageRetract_t* engage) {
  if (cut <= MopHelixDiameter(engage) - kHoleTiny) MopSetHelixDiameter(engage, cut);
}

ErrorKind FeatureHole(const HoleRun& run, const MopGlobalParams_t* global, const CMopMachFeature* ref,
                      MopEngageRetract_t* engage, Hole* hole) {
  CMachHoleFeature* feature = ref->GetHoleFeature();
  if (feature == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  double bottom = 0.0, top = 0.0;
  const CvFrame_t frame = ref->frame;
  ErrorKind rc = feature->GetZRange(&frame, &bottom, &top);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  top -= std::fabs(MopHoleDepth(global));
  if (run.sameDepth) bottom = top - MopHoleOperationDepth(global);
  double radius = 0.0;
  Vec3_t centre{};
  if (TraceAsCircle(hole->trace, &radius, &centre) == 0) return ERR_OK;
  hole->centre = centre;
  hole->cut = 2.0 * radius - 2.0 * run.toolRadius;
  if (!(hole->cut > kHoleTiny)) return ERR_OK;
  LowerHelix(hole->cut, engage);
  hole->top = top;
  hole->bottom = bottom;
  hole->usable = true;
  return ERR_OK;
}

// A curve hole: its centre from an arc (profiling a circle first), a closed
// curve's centroid, or else its start point (pocketing only); its diameter
// from the curve or the diameter field.
ErrorKind CurveHole(const HoleRun& run, const MopGlobalParams_t* global, MopEngageRetract_t* engage, Hole* hole) {
  Trace_t* trace = hole->trace;
  const TraceVertex_t* first = trace != nullptr ? TraceFirstVertex(trace) : nullptr;
  if (first == nullptr) return ERR_OK;
  const Vec3_t start = TraceVertexPos(first);
  TraceCloseGapXY(run.tol / 2.0, trace);
  double radius = 0.0, diameter = MopHoleDiameter(global);
  Vec3_t centre{}, a{}, b{}, c{};
  bool round = false;
  if (run.kind == HoleKind::Profile && TraceAsCircle(trace, &radius, &centre) != 0) {
    round = true;
  } else if (TraceAsArc(trace, &radius, &centre, &a, &b, &c) != 0) {
    round = true;
  }
  const bool closed = TraceIsClosedXY(trace) != 0;
  if (!round) {
    if (closed) {
      const ErrorKind rc = TraceCentroid(trace, &centre);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    } else if (run.kind == HoleKind::Profile && TraceIsDegenerate(trace) == 0) {
      return ERR_OK;  // an open curve that is no arc has no wall to follow
    } else {
      centre = start;
    }
  }
  centre.z = start.z;
  if (MopDiameterFromGeometry(global) != 0) {
    if (round) {
      diameter = 2.0 * radius;
    } else if (closed) {
      double area = 0.0;
      const ErrorKind rc = TraceArea(trace, &area);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (std::fabs(area) > kHoleMinArea) diameter = 2.0 * std::sqrt(std::fabs(area) / kPi);
    }
    if (!std::isfinite(diameter)) return ErrorFail(ERR_BAD_ARG, kSrc);
    hole->cut = diameter - 2.0 * run.toolRadius;
    if (!(hole->cut > kHoleTiny)) return ERR_OK;
    LowerHelix(hole->cut, engage);
  } else {
    hole->cut = run.openingCut;
    LowerHelix(hole->cut, engage);
  }
  if (run.kind == HoleKind::Profile && TraceIsDegenerate(trace) != 0) {
    // A point (or a curve of no length) is the centre of a hole of the
    // diameter: its wall a counter-clockwise circle about it.
    const Vec3_t xAxis{1.0, 0.0, 0.0}, normal{0.0, 0.0, 1.0};
    Trace_t* circle = nullptr;
    const double wallRadius = (hole->cut + 2.0 * run.toolRadius) / 2.0;
    const ErrorKind rc = TraceCircleCreate(&centre, wallRadius, &xAxis, &normal, &circle);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    RingDestroy(&hole->trace);
    hole->trace = circle;
  }
  hole->centre = centre;
  hole->top = centre.z;
  hole->bottom = hole->top - MopHoleOperationDepth(global);
  if (MopProjectionFlag(global) != 0 && run.setup != nullptr) {
    if (run.kind == HoleKind::Pocket && closed) {
      const ErrorKind rc = TahRegionFloorProbe(hole->trace, run.setup, &hole->bottom);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    } else {
      TposResult_t at{};
      const ErrorKind rc = Path2AxisPositionAtPoint(run.setup, &centre, &at);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (TposIsValid(&at) != 0) {
        hole->bottom = at.toolPosition.z;
      } else {
        Box_t box{};
        if (run.setup->part != nullptr && GeomBoxInFrame(nullptr, run.setup->part, &box) == ERR_OK &&
            box.min[2] <= box.max[2])
          hole->bottom = box.min[2];
      }
    }
  }
  hole->usable = true;
  return ERR_OK;
}

// The hole's geometry; hole->usable false for a hole that is skipped.
ErrorKind HoleGeometry(const HoleRun& run, const MopGlobalParams_t* global, const HoleWork& work,
                       MopEngageRetract_t* engage, Hole* hole) {
  const auto it = work.featureOf.find(hole->trace);
  ErrorKind rc = it != work.featureOf.end() ? FeatureHole(run, global, it->second, engage, hole)
                                            : CurveHole(run, global, engage, hole);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (hole->usable && !(std::isfinite(hole->top) && std::isfinite(hole->bottom))) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (hole->usable && hole->bottom >= hole->top - kHoleTiny) hole->bottom = hole->top;
  return ERR_OK;
}

// The cut levels of a pocketed hole, from the top down.
ErrorKind PocketLevels(const HoleRun& run, const MopGlobalParams_t* global, const Hole& hole, TahLevel_t** ring) {
  const double depth = hole.top - hole.bottom;
  double count = 0.0;
  switch (LowWord(global->stepDownType)) {
    case kStepDownCount: count = global->stepDownCount; break;
    case kStepDownDistance:
      if (!(global->stepDownDist >= kStepDownMin)) return ErrorFail(ERR_BAD_ARG, kSrc);
      count = depth / global->stepDownDist;
      break;
    case kStepDownPercent:
      if (!(global->stepDownPercentDia >= kStepDownMin)) return ErrorFail(ERR_BAD_ARG, kSrc);
      count = depth / (2.0 * global->stepDownPercentDia * run.toolRadius / 100.0);
      break;
    default: break;
  }
  if (!(count >= 0.0) || count > kHoleMaxLevels) return ErrorFail(ERR_BAD_ARG, kSrc);
  Array_t* zs = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(double)), 16, 16, &zs);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (depth > 0.0 && count > 0.0) {
    rc = TahEvenLevels(hole.top, hole.bottom, depth / count, nullptr, zs);
  } else {
    // No steps, or a hole of no depth: one level at the bottom.
    const double z = hole.bottom;
    rc = ArrayAdd(&z, zs);
  }
  for (int i = 0; rc == ERR_OK && i < ArrayCount(zs); ++i) {
    const double z = *static_cast<const double*>(ArrayAt(zs, i));
    if (z < hole.bottom || z > hole.top) continue;
    TahLevel_t* level = TahLevelCreate(z);
    if (level == nullptr) {
      rc = ERR_NO_MEMORY;
      break;
    }
    BsListAppendTyped(level, ring);
  }
  ArrayFree(zs);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The single level of a profiled hole at its bottom, its trace list a copy
// of the wall; the profile builder's helix and circle, and the profile
// leads measured against the wall.
ErrorKind ProfileLevel(const HoleRun& run, const MopGlobalParams_t* global, const MopEngageRetract_t* engage,
                       const Hole& hole, double* pitchCell, TahLevel_t** ring) {
  TahLevel_t* level = TahLevelCreate(hole.bottom);
  if (level == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  BsListAppendTyped(level, ring);
  Trace_t* wall = nullptr;
  ErrorKind rc = TraceCopy(hole.trace, &wall);
  if (rc == ERR_OK) rc = TraceListAppend(wall, &level->traces);
  if (rc != ERR_OK) {
    RingDestroy(&wall);
    return ErrorFail(rc, kSrc);
  }
  const Vec3_t top{hole.centre.x, hole.centre.y, hole.top};
  rc = TahHolePocketProfile(run.tol, global, engage, &top, hole.cut, pitchCell, level);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceNestNode_t* node = level->regions;
  if (node == nullptr) return ERR_OK;
  node->boundary = level->traces->trace;
  EntryExit_t record{};
  rc = PathEntryExitFromParams(kEntryExitProfile, engage, &record);
  int32_t entryState = 0;
  const int32_t direction = MopDirectionCode(global);
  if (rc == ERR_OK)
    rc = PathEntryExitAddEntryMoves(run.tol, &entryState, kEntryExitProfile, direction, global->cutDirection,
                                    MopCompensationFlag(global), 1, run.clearanceZ, 0.0, &record, level->traces,
                                    run.toolRadius, node);
  if (rc == ERR_OK)
    rc = PathEntryExitAddExitMoves(&entryState, kEntryExitProfile, direction, global->cutDirection,
                                   MopCompensationFlag(global), 1, run.clearanceZ, 0.0, &record, level->traces,
                                   run.toolRadius, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The axis of the HELIX and SPIRAL records: down the tool for a clockwise
// pass.
Vec3_t RecordAxis(const MopGlobalParams_t* global) {
  return Vec3_t{0.0, 0.0, MopDirectionCode(global) != 0 ? -1.0 : 1.0};
}

// Two vertices or more: at least one segment.
bool HasTwoVertices(const Trace_t* trace) { return trace != nullptr && TraceSegmentCount(trace) > 0; }

// One pass of a hole written after the document's motion.
ErrorKind WritePass(const HoleRun& run, const MopGlobalParams_t* global, const Hole& hole, double helixRadius,
                    double pitch, const TraceListNode_t* pass, ClsDocument_t* doc) {
  const Trace_t* trace = pass->trace;
  if (trace == nullptr || trace->nodes == nullptr) return ERR_OK;
  const bool keep = MopParamsGetRoundCorners(global) == 0;
  const bool helix = pass->segmentCode == PATH_SEG_HELIX && keep;
  const bool spiral = pass->segmentCode == PATH_SEG_SPIRAL && keep && run.kind == HoleKind::Pocket;
  if ((helix || spiral) && !HasTwoVertices(trace)) return ERR_OK;
  const Vec3_t start = TraceVertexPos(TraceFirstVertex(trace));
  const Vec3_t end = TraceVertexPos(TraceLastVertex(trace));
  Vec3_t last{}, lastDir{};
  ErrorKind rc = ERR_OK;
  if (ClsEndPointAndDirection(doc, nullptr, &last, &lastDir) == ERR_OK) {
    if (std::hypot(start.x - last.x, start.y - last.y) > kHoleLinkGap) {
      const Vec3_t startDir{0.0, 0.0, 0.0};
      rc = PathOutputRetractTransferEngage(&last, &lastDir, &start, &startDir, run.clearanceZ, doc);
      if (rc == ERR_OK) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  if (pass->segmentCode == PATH_SEG_APPROACH && run.kind == HoleKind::Pocket) {
    Vec3_t current = start, direction{};
    rc = ClsAddMoveKindMarker(CLS_MOVE_APPROACH, doc);
    if (rc == ERR_OK) rc = PathOutputTraceMoves(trace, &current, &direction, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  const Vec3_t axis = RecordAxis(global);
  const Vec3_t centre{hole.centre.x, hole.centre.y, start.z};
  if (helix) {
    rc = ClsAddCommand(u"HELIX", u"START", doc);
    if (rc == ERR_OK) rc = ClsAddHelix(pitch, start.z - end.z, doc);
    if (rc == ERR_OK) rc = ClsAddHelixParams(&centre, &axis, helixRadius, doc);
  } else if (spiral) {
    rc = ClsAddCommand(u"SPIRAL", u"START", doc);
    if (rc == ERR_OK) rc = ClsAddSpiral(run.stepover, (hole.cut - 2.0 * helixRadius) / 2.0, doc);
    if (rc == ERR_OK) rc = ClsAddSpiralParams(&centre, &axis, hole.cut / 2.0, doc);
  }
  if (rc == ERR_OK) rc = PathOutputTrace(run.clearanceZ, trace, doc);
  if (rc == ERR_OK && (helix || spiral)) {
    const Vec3_t up{0.0, 0.0, 1.0};
    rc = ClsAddCommand(helix ? u"HELIX" : u"SPIRAL", u"END", doc);
    if (rc == ERR_OK) rc = ClsAddGoto(&end, &up, doc);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The levels of one hole written from the top down.
ErrorKind WriteHole(CProgressMonitor* monitor, const HoleRun& run, const MopGlobalParams_t* global,
                    const Hole& hole, double helixRadius, double pitch, TahLevel_t* levels, ClsDocument_t* doc) {
  if (levels == nullptr) return ERR_OK;
  TahLevel_t* level = levels;
  do {
    const TraceNestNode_t* node = level->regions;
    const TraceListNode_t* passes =
        node != nullptr && node->traceLists != nullptr ? node->traceLists->traces : nullptr;
    if (passes != nullptr) {
      ErrorKind rc = ClsAddMarker(kPath2AxisLevelMarker, doc);
      if (rc == ERR_OK) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      const TraceListNode_t* pass = passes;
      do {
        rc = WritePass(run, global, hole, helixRadius, pitch, pass, doc);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        pass = TraceListNext(pass);
      } while (pass != passes);
    }
    if (run.kind == HoleKind::Pocket && ProgressMonitorCancelled(monitor) != 0)
      return ErrorFail(ERR_CANCELLED, kSrc);
    level = TahLevelNext(level);
  } while (level != levels);
  return ERR_OK;
}

// The clearance plane by the clearance block with the tool's reach, raised
// to the top of the hole list.
ErrorKind HoleClearance(const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet, const MTool_t* tool,
                        const MopClearance_t* clearance, const TraceListNode_t* holes, const ClsDocument_t* doc,
                        double* clearanceZ) {
  (void)tool;
  const CvFrame_t frame{doc->origin, doc->axes};
  ErrorKind rc = Path3AxisComputeClearanceZ(&frame, stock, part, nullptr, curveSet, clearance, clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t box{};
  rc = TraceListBox(holes, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Path3AxisRaiseClearance(clearance, box.max[2], clearanceZ);
  return ERR_OK;
}

// The engage fields the linking stage changes, restored once it was
// reached.
class EngageFieldsKept {
 public:
  explicit EngageFieldsKept(MopEngageRetract_t* block)
      : block_(block), approach_(block->engageLiftHeight), depart_(block->retractLiftHeight) {}
  ~EngageFieldsKept() {
    block_->engageLiftHeight = approach_;
    block_->retractLiftHeight = depart_;
  }
  EngageFieldsKept(const EngageFieldsKept&) = delete;
  EngageFieldsKept& operator=(const EngageFieldsKept&) = delete;

 private:
  MopEngageRetract_t* block_;
  double approach_, depart_;
};

ErrorKind Holes(HoleKind kind, CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                const GeomSet_t* curveSet, const MTool_t* tool, MopGlobalParams_t* global,
                MopEngageRetract_t* engage, const MopClearance_t* clearance, ProjSetup_t* setup,
                const TraceListNode_t* curves, const CMopMachFeatures* features, ClsDocument_t* doc) {
  // The missing blocks the operation always hands over are refused without
  // a trace; a missing engage block or document is the caller's fault.
  if (tool == nullptr || global == nullptr || clearance == nullptr) return ERR_BAD_ARG;
  if (engage == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const bool haveFeatures = features != nullptr && features->GetCount() > 0;
  if (curves == nullptr && !haveFeatures) return ERR_BAD_ARG;
  if (monitor != nullptr) monitor->Start();
  HoleRun run{};
  run.kind = kind;
  run.setup = setup;
  ErrorKind rc = CheckSettings(tool, global, engage, &run);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  HoleWork work;
  if (curves != nullptr) {
    rc = TmregTraceToTraces(kHoleRegionMode, run.tol / 4.0, curves, &work.holes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (work.holes == nullptr) return ErrorFail(ERR_NO_HOLE, kSrc);
    if (kind == HoleKind::Profile && ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    rc = SetCurveHeights(global, setup, work.holes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (haveFeatures) {
    rc = AddFeatureHoles(global, features, &work);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    run.sameDepth = features->HaveSameDepth(run.tol);
    if (work.holes == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  }
  TraceSortOptions order{};
  __builtin_memcpy(&order, global->orderingOptions, sizeof order);
  rc = TraceSort(&order, &work.holes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = HoleClearance(stock, part, curveSet, tool, clearance, work.holes, doc, &run.clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (kind == HoleKind::Pocket) {
    rc = Path3AxisComputeStepover(global, tool, nullptr, 1, &run.stepover);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The helix diameter lowered for a narrow hole holds for that hole only:
  // each hole reads a copy of the caller's block.
  int usable = 0;
  TraceListNode_t* n = work.holes;
  do {
    if (kind == HoleKind::Profile && ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    MopEngageRetract_t local = *engage;
    Hole hole{};
    hole.trace = n->trace;
    rc = HoleGeometry(run, global, work, &local, &hole);
    n->trace = hole.trace;
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (hole.usable) {
      ++usable;
      double pitch = MopHelixPitch(&local);
      if (kind == HoleKind::Pocket) {
        rc = PocketLevels(run, global, hole, &work.levels);
        if (rc == ERR_OK) {
          const Vec3_t top{hole.centre.x, hole.centre.y, hole.top};
          rc = TahHolePocketLevels(run.tol, run.stepover, global, &local, &top, hole.cut, &pitch, work.levels);
        }
      } else {
        rc = ProfileLevel(run, global, &local, hole, &pitch, &work.levels);
      }
      const double helixRadius = kind == HoleKind::Pocket ? MopHelixDiameter(&local) / 2.0 : hole.cut / 2.0;
      if (rc == ERR_OK) rc = WriteHole(monitor, run, global, hole, helixRadius, pitch, work.levels, doc);
      work.FreeLevels();
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != work.holes);
  if (usable == 0) return ErrorFail(ERR_NO_HOLE, kSrc);
  if (kind == HoleKind::Profile && ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  if (clearance->relinkFlag == kLinkCheckOn) {
    if (setup != nullptr) {
      Path2AxisLinkContextOn(setup, &work.link);
    } else {
      Geom_t* against = part != nullptr && GeomHasContent(part) != 0 ? part : nullptr;
      rc = Path2AxisLinkCheckMake(monitor, run.tol, tool, global, against, work.holes, &work.link);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  const EngageFieldsKept kept(engage);
  rc = Path2AxisLinkWrittenPasses(run.tol, &global->passMode, stock, engage, clearance, run.clearanceZ,
                                  work.link.context, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind HolesFramed(HoleKind kind, CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                      const GeomSet_t* curveSet, const MTool_t* tool, MopGlobalParams_t* global,
                      MopEngageRetract_t* engage, const MopClearance_t* clearance, ProjSetup_t** setup,
                      const TraceListNode_t* curves, const CMopMachFeatures* features, ClsDocument_t* doc) {
  LogWrite(kind == HoleKind::Pocket ? kPocketStartBanner : kProfileStartBanner);
  const ErrorKind rc = Holes(kind, monitor, stock, part, curveSet, tool, global, engage, clearance,
                             setup != nullptr ? *setup : nullptr, curves, features, doc);
  if (setup != nullptr) ProjSetupFree(setup);
  if (rc != ERR_OK && doc != nullptr) ClsClear(doc);
  ProgressReset();
  LogWrite(kind == HoleKind::Pocket ? kPocketEndBanner : kProfileEndBanner);
  return rc;
}

}  // namespace

ErrorKind Path2AxisHolePocket(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                              const GeomSet_t* curveSet, const MTool_t* tool, MopGlobalParams_t* global,
                              MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                              ProjSetup_t** setup, const TraceListNode_t* curves, const CMopMachFeatures* features,
                              ClsDocument_t* doc) {
  return HolesFramed(HoleKind::Pocket, monitor, stock, part, curveSet, tool, global, engageRetract, clearance, setup,
                     curves, features, doc);
}

ErrorKind Path2AxisHoleProfile(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                               const GeomSet_t* curveSet, const MTool_t* tool, MopGlobalParams_t* global,
                               MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                               ProjSetup_t** setup, const TraceListNode_t* curves, const CMopMachFeatures* features,
                               ClsDocument_t* doc) {
  return HolesFramed(HoleKind::Profile, monitor, stock, part, curveSet, tool, global, engageRetract, clearance,
                     setup, curves, features, doc);
}

// Round holes milled rather than drilled: hole pocketing (per level a helix
// down from the level above, a spiral out to the wall, an optional finish
// circle) and hole profiling (a helix along the wall to the bottom and a
// full turn of its polygon there, with profile leads). The passes come from
// the TAHHolePocket builders; every helix and spiral pass is written between
// "HELIX"/"SPIRAL" "START" and "END" commands with its HELIX/HPARMS or
// SPIRAL/SPARMS records, so that the CL text can keep it as one helical or
// spiral move. Above the frame (Path2Axis.cpp).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "base/bslist.h"
#include "base/log.h"
#include "base/progress.h"
#include "buffers/LevelRecord.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "features/MachBossFeature.h"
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
#include "regions/TRACEPocketing.h"
#include "regions/TRACEProfile.h"
#include "regions/TRACESort.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path3Axis.h"
#include "strategies/PathEntryExit.h"
#include "strategies/TAHHolePocket.h"
#include "strategies/internal/Path2AxisLinks.h"
#include "surface/Geom.h"
#include "tools/Tool.h"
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
// kept as they are, and every curve at its own height: holes whose tops
// differ are each cut from their own top down their own depth.
constexpr int32_t kHoleRegionMode =
    TRACE_REGIONS_ACCEPT_OPEN | TRACE_REGIONS_KEEP_HEIGHTS | TRACE_REGIONS_KEEP_ZERO_SEGS;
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
// of the wall; the profile builder's helix and bottom turn, and the profile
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

namespace {

constexpr char16_t kThreadStartBanner[] = u"Starting Thread Milling        ***********************************";
constexpr char16_t kThreadEndBanner[] = u"Ending Thread Milling     ***********************************";
// A count within this of whole is that whole number.
constexpr double kThreadWhole = 1e-14;
// Step type of the radial passes from a percentage of the radial depth.
constexpr int32_t kThreadStepPercent = 4;
constexpr int32_t kThreadStepCount = 0;
constexpr int32_t kThreadExtension = 3;
constexpr double kThreadLinkGap = 1e-14;

// One thread: its centre, wall, depth, pitch and sides.
struct Thread {
  Vec3_t centre{};
  double wallRadius = 0.0, depth = 0.0, pitch = 0.0, passRadius = 0.0;
  bool outside = false;
  Trace_t* wall = nullptr;  // owned
  ~Thread() { RingDestroy(&wall); }
};

// The arc radii of the engage block for a pass at the radius.
void SetArcRadii(bool outside, double passRadius, MopEngageRetract_t* engage) {
  const double r = outside ? passRadius + engage->engageDistance : passRadius - engage->engageDistance;
  engage->engageRadius = r;
  engage->retractRadius = r;
}

// The pitch of a thread of the depth: the given pitch with the depth
// rounded down to whole pitches, else the depth over the turn count.
void ThreadPitch(const MopGlobalParams_t* global, double* depth, double* pitch) {
  if (MopThreadPitchGiven(global) != 0) {
    *pitch = MopThreadPitch(global);
    const double turns = *depth / *pitch;
    if (std::fabs(turns - std::nearbyint(turns)) > kThreadWhole) *depth = std::floor(turns) * *pitch;
  } else {
    *pitch = *depth / MopThreadTurns(global);
  }
}

// The radii of the radial passes, the last at the thread's pass radius.
std::vector<double> RadialPasses(const MopGlobalParams_t* global, const Thread& th) {
  int n = 1;
  if (MopThreadMultiPass(global) != 0) {
    const int32_t stepType = LowWord(global->stepType);
    if (stepType == kThreadStepPercent) {
      const double q = 100.0 / global->stepPercentDia;
      const double whole = std::nearbyint(q);
      const double c = std::fabs(q - whole) <= kThreadWhole ? whole : std::ceil(q);
      n = std::isfinite(c) && c < kHoleMaxTurns ? static_cast<int>(c) : 1;
    } else if (stepType == kThreadStepCount) {
      n = global->stepCount;
    }
    if (n < 1) n = 1;
  }
  std::vector<double> radii;
  const double step = MopThreadMultiPass(global) != 0 ? MopThreadRadialDepth(global) / n : 0.0;
  for (int k = n - 1; k >= 0; --k) radii.push_back(th.outside ? th.passRadius + k * step : th.passRadius - k * step);
  return radii;
}

// The helix of one radial pass with its leads, in a new pass-tree node on
// the level.
ErrorKind RadialPass(double tol, const MopGlobalParams_t* global, MopEngageRetract_t* engage, const Thread& th,
                     double radius, double* pitchCell, TahLevel_t* level) {
  TraceNestNode_t* node = nullptr;
  ErrorKind rc = TracePocketingNodeCreate(nullptr, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendTyped(node, &level->regions);
  const int32_t sense = MopThreadSense(global);
  const int32_t direction = sense == 0 ? 1 : 0;
  Vec3_t first{}, last{};
  *pitchCell = th.pitch;
  rc = TahHolePocketHelix(tol, th.centre.z - th.depth, direction, MopThreadStartAngle(global), &th.centre,
                          MopHelixMode(engage), 1, radius, pitchCell, 0.0, &first, &last, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The helix is built from the top down; a thread of the other hand (for
  // the cutter's turning) is run from the bottom up.
  const int32_t dirFlag = MopDirectionCode(global) != 0 ? 1 : 0;
  const int32_t senseFlag = sense != 0 ? 1 : 0;
  const bool upward = th.outside ? (senseFlag ^ dirFlag) != 0 : senseFlag == dirFlag;
  if (upward && node->traceLists != nullptr && node->traceLists->traces != nullptr) {
    TraceListNode_t* p = node->traceLists->traces;
    do {
      if (p->segmentCode == PATH_SEG_HELIX && p->trace != nullptr) {
        RingReverse(p->trace);
        break;
      }
      p = TraceListNext(p);
    } while (p != node->traceLists->traces);
  }
  SetArcRadii(th.outside, radius, engage);
  node->boundary = th.wall;
  rc = TraceProfileLeadMoves(0, engage, node);
  node->boundary = nullptr;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The axis of a helix pass: up for a counter-clockwise turn about the
// centre, down for a clockwise one.
ErrorKind TurnAxis(const Trace_t* pass, const Vec3_t& centre, Vec3_t* axis) {
  if (pass == nullptr || pass->nodes == nullptr || pass->nodes->next == pass->nodes)
    return ErrorFail(ERR_FAILED, kSrc);
  const TraceVertex_t* a = TraceNodeVertex(pass->nodes);
  const TraceVertex_t* b = TraceNodeVertex(static_cast<const RingNode_t*>(pass->nodes->next));
  const double z = (a->x - centre.x) * (b->y - centre.y) - (a->y - centre.y) * (b->x - centre.x);
  if (z == 0.0) return ErrorFail(ERR_FAILED, kSrc);
  *axis = Vec3_t{0.0, 0.0, z > 0.0 ? 1.0 : -1.0};
  return ERR_OK;
}

ErrorKind WriteRadialPass(const MopGlobalParams_t* global, const Thread& th, double radius, double pitch,
                          double clearanceZ, const TraceNestNode_t* node, ClsDocument_t* doc) {
  const TraceListNode_t* passes =
      node != nullptr && node->traceLists != nullptr ? node->traceLists->traces : nullptr;
  if (passes == nullptr) return ERR_OK;
  ErrorKind rc = ClsAddMarker(kPath2AxisLevelMarker, doc);
  if (rc == ERR_OK) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool keep = MopParamsGetRoundCorners(global) == 0;
  const TraceListNode_t* pass = passes;
  do {
    const Trace_t* trace = pass->trace;
    const bool helix = pass->segmentCode == PATH_SEG_HELIX;
    if (trace != nullptr && trace->nodes != nullptr && !(helix && !HasTwoVertices(trace))) {
      const Vec3_t start = TraceVertexPos(TraceFirstVertex(trace));
      const Vec3_t end = TraceVertexPos(TraceLastVertex(trace));
      Vec3_t last{}, lastDir{};
      if (ClsEndPointAndDirection(doc, nullptr, &last, &lastDir) == ERR_OK) {
        if (std::hypot(start.x - last.x, start.y - last.y) > kThreadLinkGap) {
          const Vec3_t startDir{};
          rc = PathOutputRetractTransferEngage(&last, &lastDir, &start, &startDir, clearanceZ, doc);
        }
        if (rc == ERR_OK) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
      }
      const bool wrap = helix && keep;
      if (rc == ERR_OK && wrap) {
        Vec3_t axis{};
        rc = TurnAxis(trace, th.centre, &axis);
        const Vec3_t centre{th.centre.x, th.centre.y, start.z};
        if (rc == ERR_OK) rc = ClsAddCommand(u"HELIX", u"START", doc);
        if (rc == ERR_OK) rc = ClsAddHelix(pitch, th.depth, doc);
        if (rc == ERR_OK) rc = ClsAddHelixParams(&centre, &axis, radius, doc);
      }
      if (rc == ERR_OK) rc = PathOutputTrace(clearanceZ, trace, doc);
      if (rc == ERR_OK && wrap) {
        const Vec3_t up{0.0, 0.0, 1.0};
        rc = ClsAddCommand(u"HELIX", u"END", doc);
        if (rc == ERR_OK) rc = ClsAddGoto(&end, &up, doc);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    pass = TraceListNext(pass);
  } while (pass != passes);
  return ERR_OK;
}

// A feature thread's wall, depth and side into th; false for a feature
// that is neither hole nor boss (ERR_FAILED by the caller).
ErrorKind FeatureThread(double tol, MopGlobalParams_t* global, const CMopMachFeature* ref, Thread* th,
                        bool* known) {
  *known = true;
  if (CMachHoleFeature* hole = ref->GetHoleFeature()) {
    th->depth = MopHoleOperationDepth(global);
    th->wallRadius = hole->GetRadiusAtDepth(1, -std::fabs(MopHoleDepth(global)));
    th->outside = false;
    MopWriteAt<int32_t>(global, kMopThreadOutsideAt, 0);
    return ERR_OK;
  }
  if (CMachBossFeature* boss = ref->GetBossFeature()) {
    double radius = 0.0, height = 0.0;
    if (boss->GetCylinder(tol, &radius, &height)) {
      th->wallRadius = radius;
      th->depth = height;
      th->outside = true;
      MopWriteAt<int32_t>(global, kMopThreadOutsideAt, 1);
      return ERR_OK;
    }
  }
  *known = false;
  return ERR_OK;
}

ErrorKind ThreadMill(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                     const MTool_t* tool, MopGlobalParams_t* global, MopEngageRetract_t* engage,
                     const MopClearance_t* clearance, const TraceListNode_t* curves,
                     const CMopMachFeatures* features, ClsDocument_t* doc) {
  if (tool == nullptr || global == nullptr || engage == nullptr || clearance == nullptr) return ERR_BAD_ARG;
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const bool haveFeatures = features != nullptr && features->GetCount() > 0;
  if (curves == nullptr && !haveFeatures) return ERR_BAD_ARG;
  if (monitor != nullptr) monitor->Start();
  if (!(global->intol >= kMinTolerance) && !(global->outol >= kMinTolerance))
    return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  const double tol = (global->intol + global->outol) / 2.0;
  if (!std::isfinite(tol)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  const int32_t outsideFlag = MopThreadOutside(global);
  // An outside flag other than 0 and 1 gives no cut diameter.
  if (outsideFlag != 0 && outsideFlag != 1) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double r = tool->radius;
  const double diameter = MopThreadDiameter(global);
  const double depthField = MopHoleOperationDepth(global);
  const double pitchField = MopThreadPitch(global);
  if (std::isnan(diameter) || std::isnan(depthField) || std::isnan(MopThreadRadialDepth(global)) ||
      (MopThreadPitchGiven(global) != 0 && std::isnan(pitchField)))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const double q = outsideFlag == 1 ? diameter + 2.0 * r : diameter - 2.0 * r;
  if (!(q > kHoleTiny)) return ErrorFail(ERR_HOLE_DIAMETER, kSrc);
  if (MopThreadTurns(global) < 1) return ErrorFail(ERR_HOLE_DIAMETER, kSrc);
  if (!haveFeatures && depthField <= 0.0) return ErrorFail(ERR_HOLE_DEPTH, kSrc);
  if (MopThreadPitchGiven(global) != 0 && pitchField == 0.0) return ErrorFail(ERR_HOLE_PITCH, kSrc);
  if (MopThreadPitchGiven(global) != 0 && !(pitchField > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  double openingDepth = depthField, openingPitch = 0.0;
  ThreadPitch(global, &openingDepth, &openingPitch);
  if (MopThreadPitchGiven(global) != 0) MopSetHoleOperationDepth(global, openingDepth);
  if (outsideFlag == 0) {
    if (MopThreadMultiPass(global) != 0 && MopThreadRadialDepth(global) - kHoleTiny > q)
      return ErrorFail(ERR_HOLE_DIAMETER, kSrc);
    if (MopApproachKind(engage) == kThreadExtension) {
      MopSetApproachAngle(engage, 90.0);
      MopSetDepartAngle(engage, 90.0);
    }
    SetArcRadii(false, q / 2.0, engage);
  } else {
    if (MopApproachKind(engage) == kThreadExtension) {
      MopSetApproachAngle(engage, 0.0);
      MopSetDepartAngle(engage, 0.0);
    }
    SetArcRadii(true, q / 2.0, engage);
  }
  HoleWork work;
  if (curves != nullptr) {
    ErrorKind rc = TmregTraceToTraces(kHoleRegionMode, tol / 2.0, curves, &work.holes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (work.holes == nullptr) return ErrorFail(ERR_NO_HOLE, kSrc);
    const int32_t mode = MopTopMode(global);
    TraceListNode_t* n = work.holes;
    do {
      const TraceVertex_t* v = n->trace != nullptr ? TraceFirstVertex(n->trace) : nullptr;
      if (mode == kTopFromCurve && v != nullptr) {
        TraceSetZ(v->z + (MopProjectionFlag(global) != 0 ? 0.0 : MopHoleOperationDepth(global)), n->trace);
      } else if (mode == kTopAbsolute) {
        TraceSetZ(MopAbsoluteTop(global), n->trace);
      }
      n = TraceListNext(n);
    } while (n != work.holes);
  }
  if (haveFeatures) {
    for (const CMopMachFeature* ref : features->firstList) {
      if (ref == nullptr) continue;
      const CvFrame_t frame = ref->frame;
      if (CMachHoleFeature* hole = ref->GetHoleFeature()) {
        TraceListNode_t* circles = hole->GetTracesAtDepth(&frame, MopHoleDepth(global));
        if (circles == nullptr) continue;
        TraceListNode_t* c = circles;
        ErrorKind rc = ERR_OK;
        do {
          if (rc == ERR_OK && c->trace != nullptr) {
            rc = TraceListAppend(c->trace, &work.holes);
            if (rc == ERR_OK) {
              work.featureOf[c->trace] = ref;
              c->trace = nullptr;
            }
          }
          c = TraceListNext(c);
        } while (c != circles);
        TraceFreeList(&circles);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      } else if (CMachBossFeature* boss = ref->GetBossFeature()) {
        double radius = 0.0, height = 0.0;
        if (!boss->GetCylinder(tol, &radius, &height)) continue;
        Trace_t* top = nullptr;
        ErrorKind rc = boss->GetTopBoundary(&frame, &top);
        if (rc == ERR_OK && top != nullptr) {
          rc = TraceListAppend(top, &work.holes);
          if (rc == ERR_OK) {
            work.featureOf[top] = ref;
          } else {
            RingDestroy(&top);
          }
        }
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    if (work.holes == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  }
  double clearanceZ = 0.0;
  ErrorKind rc = HoleClearance(stock, part, curveSet, tool, clearance, work.holes, doc, &clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* n = work.holes;
  do {
    Thread th;
    const auto it = work.featureOf.find(n->trace);
    if (it != work.featureOf.end()) {
      bool known = false;
      rc = FeatureThread(tol, global, it->second, &th, &known);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (!known) return ErrorFail(ERR_FAILED, kSrc);
      if (MopThreadPitchGiven(global) != 0) {
        th.pitch = pitchField;
        th.depth = std::floor(th.depth / th.pitch + kThreadWhole) * th.pitch;
      } else {
        th.pitch = th.depth / MopThreadTurns(global);
      }
    } else {
      th.depth = MopHoleOperationDepth(global);
      th.wallRadius = diameter / 2.0;
      th.outside = outsideFlag == 1;
      th.pitch = openingPitch;
    }
    th.passRadius = th.outside ? th.wallRadius + r : th.wallRadius - r;
    if (!(th.passRadius > kHoleTiny / 2.0) || !(th.depth > 0.0) || !(th.pitch > 0.0) ||
        !std::isfinite(th.depth / th.pitch)) {
      return ErrorFail(th.passRadius > kHoleTiny / 2.0 ? ERR_HOLE_DEPTH : ERR_HOLE_DIAMETER, kSrc);
    }
    const TraceVertex_t* v = TraceFirstVertex(n->trace);
    if (v == nullptr) return ErrorFail(ERR_FAILED, kSrc);
    th.centre = TraceVertexPos(v);
    if (TraceIsClosedXY(n->trace) != 0) {
      Vec3_t c{};
      rc = TraceCentroid(n->trace, &c);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      th.centre.x = c.x;
      th.centre.y = c.y;
    }
    const Vec3_t xAxis{1.0, 0.0, 0.0}, normal{0.0, 0.0, 1.0};
    rc = TraceCircleCreate(&th.centre, th.wallRadius, &xAxis, &normal, &th.wall);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const std::vector<double> radii = RadialPasses(global, th);
    std::vector<double> pitches;
    for (const double radius : radii) {
      TahLevel_t* level = TahLevelCreate(radius);
      if (level == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
      BsListAppendTyped(level, &work.levels);
      double pitch = th.pitch;
      rc = RadialPass(tol, global, engage, th, radius, &pitch, level);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      pitches.push_back(pitch);
    }
    TahLevel_t* level = work.levels;
    for (size_t k = 0; k < radii.size(); ++k) {
      rc = WriteRadialPass(global, th, radii[k], pitches[k], clearanceZ, level->regions, doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
      level = TahLevelNext(level);
    }
    work.FreeLevels();
    n = TraceListNext(n);
  } while (n != work.holes);
  // The links are checked with a plain mill of the tool's own radius:
  // a check at half of it would pass links that gouge.
  MToolPtr checkTool;
  if (clearance->relinkFlag == kLinkCheckOn && part != nullptr && GeomHasContent(part) != 0) {
    const double R = std::fmax(r, tol);
    MTool_t* made = nullptr;
    rc = MToolCreate(u"Temporary", 1, 2.0 * R, 0.0, 5.0 * R, 10.0 * R, 0.0, 0.0, 0, 0.0, 1, 0.0, 2.0 * R, 5.0 * R,
                     0.0, nullptr, &made);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    checkTool.reset(made);
    rc = Path2AxisLinkCheckMake(monitor, tol, checkTool.get(), global, part, nullptr, &work.link);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const int32_t one = 1;
  rc = Path2AxisLinkWrittenPasses(tol, &one, stock, engage, clearance, clearanceZ, work.link.context, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind Path2AxisThreadMill(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                              const GeomSet_t* curveSet, const MTool_t* tool, MopGlobalParams_t* global,
                              MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                              const TraceListNode_t* curves, const CMopMachFeatures* features, ClsDocument_t* doc) {
  LogWrite(kThreadStartBanner);
  const ErrorKind rc =
      ThreadMill(monitor, stock, part, curveSet, tool, global, engageRetract, clearance, curves, features, doc);
  if (rc != ERR_OK && doc != nullptr) ClsClear(doc);
  ProgressReset();
  LogWrite(kThreadEndBanner);
  return rc;
}

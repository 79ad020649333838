// Engraving: the tool centre follows the curves themselves, level by level
// from each curve's top down, before the next curve; and the drag-knife
// entry, which engraves with a milling stand-in for the knife and then
// turns the document into the knife's moves. Above the frame (Path2Axis.cpp).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/log.h"
#include "base/progress.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsClean.h"
#include "cls/ClsDragKnife.h"
#include "cls/ClsLinearize.h"
#include "cls/ClsMarker.h"
#include "features/MachHoleFeature.h"
#include "mesh/GeomRecord.h"
#include "operations/MopMachFeatures.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "regions/PathOutputRegions.h"
#include "regions/TAH.h"
#include "regions/TAvoid.h"
#include "regions/TRACESort.h"
#include "simulation/Stock.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path3Axis.h"
#include "tools/DTool.h"
#include "tools/KnifeTool.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "trace/traceChain.h"
#include "trace/traceClipRegion.h"
#include "trace/traceFinite.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/Path2AxisEngrave";

constexpr char16_t kEngraveStartBanner[] = u"Starting Engrave Machine        ***********************************";
constexpr char16_t kEngraveEndBanner[] = u"Ending Engrave Machine      ***********************************";

// Below this inside tolerance engraving works to the chord tolerance.
constexpr double kEngraveMinTolerance = 1e-6;
// Curve ends closer than this are chained into one curve.
constexpr double kEngraveChainGap = 0.001;
// Entry mode of a ramp along the curve, and the least ramp angle (degrees).
constexpr int32_t kEngraveRampEntry = 2;
constexpr double kEngraveMinRampAngle = 1e-6;
// The link-check tool is never thinner than this many tolerances.
constexpr double kEngraveLinkToolTolerances = 20.0;
// Top modes: 1 raised by the top offset, 2 the start at the absolute top.
constexpr int32_t kEngraveTopOffset = 1;
constexpr int32_t kEngraveTopAbsolute = 2;
// Cut type 0 reverses a curve after each of its levels.
constexpr int32_t kEngraveAlternate = 0;
// The link check of the clearance block: 1 tests the links against a part.
constexpr int32_t kEngraveLinkCheckOn = 1;
constexpr int kEngraveLinkPositionChunk = 500;
// The knife stand-in: its taper (degrees) and tool kind; the two limits the
// knife record carries after the knife value.
constexpr double kKnifeStandInTaper = 0.5;
constexpr int32_t kKnifeStandInKind = TOOL_VEE;
constexpr double kKnifeReserved1 = 0.035;
constexpr double kKnifeReserved2 = 0.07;

static_assert(sizeof(TraceSortOptions) == sizeof(MopGlobalParams_t::orderingOptions));

// The radius the link check of a tool uses, by family.
double LinkRadiusOf(const Tool_t* tool) {
  if (const MTool_t* m = ToolMillRecord(tool)) return m->taperAngle > 0.0 ? m->topRadius : m->radius;
  if (const DTool_t* d = ToolDrillRecord(tool)) return d->radius;
  if (const TTool_t* t = ToolTurnRecord(tool)) return t->noseRadius;
  return 0.0;
}

bool CurvesFinite(const TraceListNode_t* list) {
  const TraceListNode_t* n = list;
  do {
    if (!TraceVerticesFinite(n->trace)) return false;
    n = TraceListNext(n);
  } while (n != list);
  return true;
}

// Everything an engraving run builds, freed on every way out.
struct EngraveWork {
  TraceListNode_t* curves = nullptr;
  TraceListNode_t* avoid = nullptr;
  TraceListNode_t* kept = nullptr;
  TahLevel_t* levels = nullptr;
  Geom_t* linkPart = nullptr;
  ProjSetup_t* linkSetup = nullptr;
  Array_t* linkPositions = nullptr;
  ProjContext_t* linkContext = nullptr;
  EngraveWork() = default;
  EngraveWork(const EngraveWork&) = delete;
  EngraveWork& operator=(const EngraveWork&) = delete;
  ~EngraveWork() {
    ProjContextFree(&linkContext);
    ArrayFree(linkPositions);
    ProjSetupFree(&linkSetup);
    GeomFree(&linkPart);
    TahFreeLevels(&levels);
    TraceFreeList(&kept);
    TraceFreeList(&avoid);
    TraceFreeList(&curves);
  }
};

// The engage type of the caller's block, set for the link step and put
// back on every way out.
class EngageTypeHeld {
 public:
  EngageTypeHeld(MopEngageRetract_t* block, bool set, int32_t value) : block_(block), saved_(block->engageType) {
    if (set) block_->engageType = value;
  }
  ~EngageTypeHeld() { block_->engageType = saved_; }
  EngageTypeHeld(const EngageTypeHeld&) = delete;
  EngageTypeHeld& operator=(const EngageTypeHeld&) = delete;

 private:
  MopEngageRetract_t* block_;
  int32_t saved_;
};

const CLSToolOp_t* LastRecord(const ClsDocument_t* doc) {
  return doc->records == nullptr ? nullptr : static_cast<const CLSToolOp_t*>(doc->records->prev);
}

// The ramp down along the curve into its start; *made is false when no ramp
// is possible there (the ramp's own -1, or a curve that gives none).
ErrorKind RampEntry(double tol, const MopEngageRetract_t* er, double clearanceZ, const Vec3_t& start,
                    const Trace_t* curve, ClsDocument_t* doc, bool* made) {
  *made = false;
  const CLSToolOp_t* before = LastRecord(doc);
  const ErrorKind rc =
      PathOutputRampThenContour(tol, er->rampAngle, er->rampHeight, clearanceZ, &start, curve, doc);
  if (rc == ERR_FAILED) return ERR_OK;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *made = LastRecord(doc) != before;
  return ERR_OK;
}

// The curve's moves at each of its levels, with the links or step-downs
// before them. *written tells whether a position has been written; *last
// and *lastDir are the last position and direction.
ErrorKind EngraveCurve(double tol, const MopGlobalParams_t* global, const MopEngageRetract_t* er, double clearanceZ,
                       bool firstCurve, Trace_t* curve, EngraveWork* work, bool* written, Vec3_t* last,
                       Vec3_t* lastDir, ClsDocument_t* doc) {
  Box_t box{};
  TraceBox(curve, &box);
  ErrorKind rc = TahCutLevels(kPath2AxisLevelTol, box.max[2], global->roughDepth, MopRoughStepDown(global),
                              global->finishDepth, MopFinishStepDown(global), nullptr, &work->levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool ramp = er->entryMode == kEngraveRampEntry && er->rampAngle > kEngraveMinRampAngle;
  double top = box.max[2];
  bool firstLevel = true;
  TahLevel_t* level = work->levels;
  if (level != nullptr) {
    do {
      TraceShiftZ(level->z - top, curve);
      top = level->z;
      Vec3_t start{}, tangent{};
      rc = TraceEndTangent(0, curve, &start, &tangent);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      bool linked = false;
      if (!*written) {
        // Nothing written yet: a ramp or nothing; the first entry comes later.
        if (firstCurve && ramp) {
          rc = RampEntry(tol, er, clearanceZ, start, curve, doc, &linked);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
      } else if (MopEveryLevel(er) != 0 || std::hypot(start.x - last->x, start.y - last->y) > tol) {
        if (ramp) {
          rc = RampEntry(tol, er, clearanceZ, start, curve, doc, &linked);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
        if (!linked) {
          rc = PathOutputRetractTransferEngage(last, lastDir, &start, &tangent, clearanceZ, doc);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          linked = true;
        }
      }
      if (!linked && !firstLevel) {
        rc = ClsAddMoveKindMarker(CLS_MOVE_FEEDFACTOR_CUT, doc);
        if (rc == ERR_OK) rc = ClsAddGoto(&start, &TOOL_AXIS, doc);
        if (rc == ERR_OK) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
      if (rc == ERR_OK) rc = PathOutputTraceMoves(curve, last, lastDir, doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      *written = true;
      if (global->cutType == kEngraveAlternate) RingReverse(curve);
      firstLevel = false;
      level = TahLevelNext(level);
    } while (level != work->levels);
  }
  TahFreeLevels(&work->levels);
  return ERR_OK;
}

// The curves to engrave: flattened where tilted, avoid regions moved out,
// chained, trimmed against the avoid regions, reversed for cut side 1; or
// the hole's centre points at the hole depth.
ErrorKind EngraveCurves(double tol, const MopGlobalParams_t* global, const TraceListNode_t* curves,
                        const CMopMachFeatures* features, CMachHoleFeature* hole, EngraveWork* work) {
  if (curves != nullptr) {
    if (!CurvesFinite(curves)) return ErrorFail(ERR_BAD_ARG, kSrc);
    ErrorKind rc = TraceListFlattenTiltedArcs(tol * 0.5, curves, &work->curves);
    if (rc == ERR_OK) rc = TAvoidSplitFlagged(&work->curves, &work->avoid);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (work->curves == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
    rc = TraceListChain(kEngraveChainGap, &work->curves);
    if (rc == ERR_OK && work->avoid != nullptr) {
      rc = TAvoidTrimTraces(0, tol * 0.5, work->avoid, &work->curves, 0, 0.0);
      TraceFreeList(&work->avoid);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (work->curves == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
    if (global->cutDirection != 0) {
      rc = TraceListReverse(work->curves);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  // A hole: the part-orientation flag goes on a copy of the block only (the
  // points need no orientation; the caller's block stays as it was).
  MopGlobalParams_t local = *global;
  local.flatRegionSwitch = 1;
  const CvFrame_t frame = features->GetSingleFeature()->frame;
  work->curves = hole->GetCenterPointsAtDepth(&frame, MopHoleDepth(&local));
  if (work->curves == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  return ERR_OK;
}

ErrorKind Engrave(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                  const Tool_t* tool, const MopGlobalParams_t* global, MopEngageRetract_t* er,
                  const MopClearance_t* clearance, const TraceListNode_t* curves, const CMopMachFeatures* features,
                  ClsDocument_t* doc) {
  // 1.
  if (tool == nullptr || global == nullptr || er == nullptr || clearance == nullptr || doc == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CMachHoleFeature* hole = features != nullptr ? features->GetSingleHoleFeature() : nullptr;
  if (curves == nullptr && hole == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // 2.
  double tol = global->intol;
  if (!(tol > kEngraveMinTolerance)) TolGet(TOL_SLOT_CHORD, &tol);
  if (!(tol > 0.0) || !std::isfinite(tol)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  // 3.
  if (monitor != nullptr) monitor->Start();
  EntryExit_t record{};
  ErrorKind rc = PathEntryExitFromParams(kEntryExitEngrave, er, &record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 4.
  const CvFrame_t frame{doc->origin, doc->axes};
  double clearanceZ = 0.0;
  rc = Path3AxisComputeClearanceZ(&frame, stock, part, nullptr, curveSet, clearance, &clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 5. and 6.
  EngraveWork work;
  rc = EngraveCurves(tol, global, curves, features, hole, &work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 7.
  TraceListNode_t* n = work.curves;
  do {
    const int32_t mode = MopTopMode(global);
    if (mode == kEngraveTopOffset) {
      TraceShiftZ(MopTopOffset(global), n->trace);
    } else if (mode == kEngraveTopAbsolute && TraceFirstVertex(n->trace) != nullptr) {
      TraceShiftZ(MopAbsoluteTop(global) - TraceFirstVertex(n->trace)->z, n->trace);
    }
    n = TraceListNext(n);
  } while (n != work.curves);
  // 8.
  Box_t box{};
  rc = TraceListBox(work.curves, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Path3AxisRaiseClearance(clearance, box.max[2], &clearanceZ);
  TraceSortOptions order{};
  __builtin_memcpy(&order, global->orderingOptions, sizeof order);
  rc = TraceSort(&order, &work.curves);
  if (rc == ERR_OK && clearance->relinkFlag == kEngraveLinkCheckOn) rc = TraceListCopy(work.curves, &work.kept);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 9.
  bool written = false;
  Vec3_t last{}, lastDir{};
  n = work.curves;
  do {
    if (n->trace != nullptr && TraceFirstVertex(n->trace) != nullptr) {
      rc = EngraveCurve(tol, global, er, clearanceZ, n == work.curves, n->trace, &work, &written, &last, &lastDir,
                        doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != work.curves);
  // 10.
  if (clearance->relinkFlag == kEngraveLinkCheckOn && work.kept != nullptr)
    Path2AxisCurveLinkContext(monitor, tol, tool, part, work.kept, &work.linkPart, &work.linkSetup,
                              &work.linkPositions, &work.linkContext);
  // 11.
  {
    const bool ramp = er->entryMode == kEngraveRampEntry && er->rampAngle > kEngraveMinRampAngle;
    const EngageTypeHeld held(er, ramp, 0);
    rc = PathOutputLinkPasses(tol, stock, work.linkContext, er, clearance, clearanceZ, 1, doc);
    if (rc == ERR_OK) rc = PathOutputAddEntryMoves(tol, nullptr, nullptr, er, clearanceZ, doc);
    if (rc == ERR_OK) rc = PathOutputAddExitMoves(tol, nullptr, nullptr, er, clearanceZ, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = ClsLinearizeArcs(1, tol, 2.0 * tol, doc);
  if (rc == ERR_OK) rc = ClsRemoveInvalidMoves(doc);
  if (rc == ERR_OK) rc = ClsRemoveRepeats(doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The height the knife lifts to for a swivel above the part: the stock's
// top less the rough depth, else the clearance block's height by its mode.
double KnifeLiftHeight(const Stock_t* stock, const MopGlobalParams_t* global, const MopClearance_t* clearance,
                       const ClsDocument_t* doc) {
  if (stock != nullptr) {
    const CvFrame_t frame{doc->origin, doc->axes};
    Box_t box{};
    if (StockGetBox(&frame, nullptr, stock, &box) == ERR_OK) return box.max[2] - global->roughDepth;
  }
  switch (clearance->mode) {
    case 0:
      return std::max(clearance->partOffset, clearance->stockOffset);
    case 1:
      return clearance->partOffset;
    case 2:
      return clearance->stockOffset;
    default:
      return clearance->absoluteZ;
  }
}

}  // namespace

void Path2AxisCurveLinkContext(CProgressMonitor* monitor, double tol, const Tool_t* tool, Geom_t* part,
                               const TraceListNode_t* curves, Geom_t** madePart, ProjSetup_t** setup,
                               Array_t** positions, ProjContext_t** context) {
  Geom_t* linkPart = part;
  const bool partHasBody = part != nullptr && ((part->meshes != nullptr && RingCount(part->meshes) > 0) ||
                                               (part->shells != nullptr && RingCount(part->shells) > 0));
  if (!partHasBody) {
    if (Path2AxisGeomFromCurves(curves, madePart) != ERR_OK || *madePart == nullptr) return;
    linkPart = *madePart;
  }
  const double r = std::max(LinkRadiusOf(tool), kEngraveLinkToolTolerances * tol);
  MTool_t* temp = nullptr;
  if (MToolCreate(u"Temp", 0, 2.0 * r, 0.0, 2.0 * r, 2.5 * r, 0.0, 0.0, 0, 0.0, TOOL_FLAT, 0.0, 2.0 * r, 2.0 * r, 0.0,
                  nullptr, &temp) != ERR_OK)
    return;
  // The set-up takes the tool, also when it fails after its first step.
  if (ProjSetupCreate(monitor, 0, tol, tol, 0.0, temp, linkPart, setup) != ERR_OK) return;
  if (ArrayCreate(static_cast<int>(sizeof(TposResult_t)), kEngraveLinkPositionChunk, kEngraveLinkPositionChunk,
                  positions) != ERR_OK)
    return;
  if (ProjContextCreate(*setup, nullptr, nullptr, *positions, ProjSinkAppend, nullptr,
                        context) != ERR_OK)
    *context = nullptr;
}

ErrorKind Path2AxisEngrave(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                           const Tool_t* tool, const MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                           const MopClearance_t* clearance, const TraceListNode_t* curves,
                           const CMopMachFeatures* features, ClsDocument_t* doc) {
  LogWrite(kEngraveStartBanner);
  const ErrorKind rc =
      Engrave(monitor, stock, part, curveSet, tool, global, engageRetract, clearance, curves, features, doc);
  if (rc != ERR_OK && doc != nullptr) ClsClear(doc);
  ProgressReset();
  LogWrite(kEngraveEndBanner);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisKnifeStandIn(const Tool_t* knifeTool, Tool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (knifeTool == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (knifeTool->family != TOOL_FAMILY_SPECIFIC) return ErrorFail(ERR_BAD_ARG, kSrc);
  const CSpecificTool* specific = ToolSpecificRecord(knifeTool);
  if (specific == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const auto* knife = dynamic_cast<const CKnifeTool*>(specific);
  if (knife == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double width = knife->GetBladeWidth(), length = knife->GetBladeLength();
  if (!std::isfinite(width) || !std::isfinite(length) || !(width > 0.0) || !(length > 0.0))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  MTool_t* mill = nullptr;
  ErrorKind rc = MToolCreate(u"Temporary", 0, width, width, length * 0.5, length, kKnifeStandInTaper, 0.0, 0, 0.0,
                             kKnifeStandInKind, 0.0, width, length * 0.5, 0.0, nullptr, &mill);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ToolCreate(TOOL_FAMILY_MILL, mill, knifeTool->holderDiameter, knifeTool->holderLength, out);
  if (rc != ERR_OK) {
    MToolFree(&mill);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind Path2AxisKnifeEngrave(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                                const GeomSet_t* curveSet, const Tool_t* tool, const MopGlobalParams_t* global,
                                MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                                const TraceListNode_t* curves, const CMopMachFeatures* features, ClsDocument_t* doc) {
  Tool_t* standIn = nullptr;
  ErrorKind rc = Path2AxisKnifeStandIn(tool, &standIn);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const ToolPtr standInOwner(standIn);
  if (global == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The knife cuts at the top offset: it stands in for the rough depth.
  MopGlobalParams_t copy = *global;
  copy.roughDepth = MopTopOffset(global);
  rc = Path2AxisEngrave(monitor, stock, part, curveSet, standIn, &copy, engageRetract, clearance, curves, features,
                        doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const auto* knife = static_cast<const CKnifeTool*>(ToolSpecificRecord(tool));
  const ClsKnifeParams_t params{knife->GetOffset(), KnifeLiftHeight(stock, global, clearance, doc),
                                MopKnifeValue(global), kKnifeReserved1, kKnifeReserved2};
  rc = ClsKnifeCompensate(doc, &params);
  if (rc != ERR_OK) {
    ClsClear(doc);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}
